// The parameter file's marker search over bytes without a marker (its worst case: every
// position is tried) in memory and through a file, and a whole strict read and write.

#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>
#include <string>

#include "pages/conf_file.h"

using namespace pages;

namespace {

bool Smoke() { return std::getenv("ZELVO_BENCH_SMOKE") != nullptr; }

// Bytes that almost hold the marker everywhere, so the search never skips ahead.
std::string NearMisses(size_t n) {
    std::string s;
    s.reserve(n);
    while (s.size() < n) s += "GPRS     x";
    s.resize(n);
    return s;
}

void BM_MarkerSearchMemory(benchmark::State& state) {
    const std::string data = NearMisses(size_t(state.range(0)));
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(data.data()), data.size());
    for (auto _ : state) {
        int64_t pos = 0;
        benchmark::DoNotOptimize(FindConfMarker(bytes, pos, kMarkerLink));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
    state.SetComplexityN(state.range(0));
}

void BM_MarkerSearchFile(benchmark::State& state) {
    QTemporaryDir dir;
    QFile f(dir.filePath("big.cfg"));
    if (!f.open(QIODevice::ReadWrite)) {
        state.SkipWithError("no temporary file");
        return;
    }
    const std::string data = NearMisses(size_t(state.range(0)));
    f.write(data.data(), qint64(data.size()));
    for (auto _ : state) {
        f.seek(0);
        benchmark::DoNotOptimize(FindConfMarker(f, kMarkerLink));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
    state.SetComplexityN(state.range(0));
}

void BM_ReadWriteImage(benchmark::State& state) {
    TRSSConfImage im = DefaultImage();
    im.TimeFreq.resize(kMaxTimeFreq, im.TimeFreq[0]);
    im.Alarms.resize(kMaxAlarms, im.Alarms[0]);
    const QByteArray bytes = SaveToBytes(im);
    for (auto _ : state) {
        TRSSConfImage back = DefaultImage();
        LoadFromBytes(back, bytes, true);
        benchmark::DoNotOptimize(SaveToBytes(back));
    }
}

const int64_t kTop = Smoke() ? (1 << 16) : (1 << 24);

}  // namespace

BENCHMARK(BM_MarkerSearchMemory)->RangeMultiplier(4)->Range(1 << 12, kTop)->Complexity(benchmark::oN);
BENCHMARK(BM_MarkerSearchFile)->RangeMultiplier(4)->Range(1 << 12, kTop)->Complexity(benchmark::oN);
BENCHMARK(BM_ReadWriteImage);
BENCHMARK_MAIN();
