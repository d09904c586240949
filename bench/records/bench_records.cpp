// Reading every channel of a large 8-channel record, ZDB (interleaved rows) and QDB (one
// block per channel), beside a plain sequential read of the ZDB file. Each benchmark
// reports its throughput as a fraction of the plain read's ("vs_plain"); the Cold ones
// first drop the files from the page cache.
//
// ZELVO_BENCH_RECORDS_MB sets the ZDB size (default 1024); ZELVO_BENCH_SMOKE makes it 16.
// The files go to ZELVO_BENCH_DIR, else ZELVO_TEST_TMP, else the system's temp folder.

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QString>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/arr_classes.h"
#include "records/qdb_header.h"
#include "records/zdb_file.h"
#include "bench/support/big_records.h"

using namespace records;

namespace {

constexpr int kChannels = benchsupport::kBigChannels;
using Files = benchsupport::TBigRecords;

// Reads the whole file front to back in 8 MiB pieces; returns bytes per second.
double PlainRead(const QString& path, int64_t& checksum) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) std::abort();
    std::vector<uint8_t> buf(8 << 20);
    int64_t total = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (;;) {
        const ssize_t r = ::read(fd, buf.data(), buf.size());
        if (r <= 0) break;
        total += r;
        checksum += buf[static_cast<size_t>(r) - 1];
    }
    const double sec = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ::close(fd);
    return static_cast<double>(total) / sec;
}

const Files& GetFiles() {
    static const Files files = [] {
        int64_t mb = 1024;
        if (const char* v = std::getenv("ZELVO_BENCH_RECORDS_MB")) mb = std::max<int64_t>(1, std::atoll(v));
        if (std::getenv("ZELVO_BENCH_SMOKE")) mb = 16;
        return benchsupport::MakeBigRecords(QStringLiteral("bench_records"), mb, 1);
    }();
    return files;
}

// Drops the file's pages from the page cache, so the next read comes from the disk.
void Evict(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

template <class F>
double Seconds(F&& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Each iteration times a plain read of the ZDB file and then the channel reads, one right
// after the other, so both see the same machine; vs_plain is the ratio of the throughputs
// (the same number of file bytes delivered), and the reported time is the channel reads'.
template <class ReadChannels>
void Paired(benchmark::State& state, const QString& path, bool cold, ReadChannels&& readChannels) {
    const Files& f = GetFiles();
    double plain = 0, channels = 0;
    int64_t sum = 0;
    for (auto _ : state) {
        if (cold) Evict(f.zdb);
        plain += Seconds([&] { PlainRead(f.zdb, sum); });
        if (cold) Evict(path);
        const double t = Seconds([&] { readChannels(path); });
        channels += t;
        state.SetIterationTime(t);
    }
    benchmark::DoNotOptimize(sum);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * f.zdbSize);
    state.counters["vs_plain"] = channels > 0 ? plain / channels : 0;
}

std::unique_ptr<TZDBFile> OpenRecord(const QString& path, bool qdb) {
    if (qdb) return std::make_unique<TQDBFile>(path, fmOpenRead);
    return std::make_unique<TZDBFile>(path, fmOpenRead);
}

// Every channel, block after block, as a viewer reads a record.
void Blockwise(benchmark::State& state, bool qdb, bool cold) {
    const Files& f = GetFiles();
    const int64_t block = state.range(0);
    core::TArr_r_s arr(static_cast<size_t>(block));
    Paired(state, qdb ? f.qdb : f.zdb, cold, [&](const QString& path) {
        auto file = OpenRecord(path, qdb);
        for (int64_t first = 0; first < f.samples; first += block)
            for (int ch = 0; ch < kChannels; ++ch) file->ReadChannel(&arr, ch, false, first);
        benchmark::DoNotOptimize(arr.Data());
    });
}

// Every channel of each block in one call, which reads the block's rows once.
void OnePass(benchmark::State& state, bool qdb) {
    const Files& f = GetFiles();
    const int64_t block = state.range(0);
    std::vector<std::unique_ptr<core::TArr_r_s>> arrays;
    std::vector<core::TArray*> ptrs;
    for (int ch = 0; ch < kChannels; ++ch) {
        arrays.push_back(std::make_unique<core::TArr_r_s>(static_cast<size_t>(block)));
        ptrs.push_back(arrays.back().get());
    }
    Paired(state, qdb ? f.qdb : f.zdb, false, [&](const QString& path) {
        auto file = OpenRecord(path, qdb);
        for (int64_t first = 0; first < f.samples; first += block) file->ReadChannels(ptrs, false, first);
        benchmark::DoNotOptimize(ptrs.data());
    });
}

// Every channel whole, one after the other.
void Whole(benchmark::State& state, bool qdb) {
    const Files& f = GetFiles();
    core::TArr_r_s arr(static_cast<size_t>(f.samples));
    Paired(state, qdb ? f.qdb : f.zdb, false, [&](const QString& path) {
        auto file = OpenRecord(path, qdb);
        for (int ch = 0; ch < kChannels; ++ch) file->ReadChannel(&arr, ch, false, 0);
        benchmark::DoNotOptimize(arr.Data());
    });
}

void BM_ZdbChannelsBlockwise(benchmark::State& state) { Blockwise(state, false, false); }
void BM_QdbChannelsBlockwise(benchmark::State& state) { Blockwise(state, true, false); }
void BM_ZdbChannelsBlockwiseCold(benchmark::State& state) { Blockwise(state, false, true); }
void BM_QdbChannelsBlockwiseCold(benchmark::State& state) { Blockwise(state, true, true); }
void BM_ZdbChannelsOnePass(benchmark::State& state) { OnePass(state, false); }
void BM_QdbChannelsOnePass(benchmark::State& state) { OnePass(state, true); }
void BM_ZdbChannelsWhole(benchmark::State& state) { Whole(state, false); }
void BM_QdbChannelsWhole(benchmark::State& state) { Whole(state, true); }

BENCHMARK(BM_ZdbChannelsBlockwise)->Arg(16384)->Arg(65536)->Arg(262144)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_QdbChannelsBlockwise)->Arg(16384)->Arg(65536)->Arg(262144)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_ZdbChannelsOnePass)->Arg(65536)->Arg(1 << 20)->Arg(1 << 24)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_QdbChannelsOnePass)->Arg(65536)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_ZdbChannelsWhole)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_QdbChannelsWhole)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_ZdbChannelsBlockwiseCold)->Arg(65536)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);
BENCHMARK(BM_QdbChannelsBlockwiseCold)->Arg(65536)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    GetFiles();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    QFile::remove(GetFiles().zdb);
    QFile::remove(GetFiles().qdb);
    return 0;
}
