// Reading the channels of large 8-channel records, beside a plain read of the same bytes
// in the same run:
//   BM_{Zdb,Qdb,Cdb}Blocks/B   every channel of each block of B samples in one call
//                              (ReadChannels, as the viewer reads a block), block after
//                              block through the record; the peer is a plain pread of the
//                              block's bytes (the rows for ZDB and CDB, the eight channel
//                              ranges for QDB) into one buffer of their size. The two take
//                              turns at going first at every block, as the second finds the
//                              bytes in the processor's cache.
//   BM_ZdbWhole                every channel whole in one call (one pass over the file);
//                              the peer is a plain read() of the whole file in 8 MiB pieces.
//   BM_{Zdb,Qdb}PerChannel/B   each block channel by channel (ReadChannel), for comparison.
//   BM_{Zdb,Qdb}BlocksCold     as the blocks, the files first dropped from the page cache.
// "vs_plain" is the plain read's time over the channel reads' (1: as fast as the plain
// read). The ZDB and QDB hold 32-bit samples, the CDB 16-bit ones (data type 3). The run
// ends with the "ratios" summary: each block figure is the lowest of its block sizes.
//
// ZELVO_BENCH_RECORDS_MB sets the file sizes (default 1024); ZELVO_BENCH_SMOKE makes them 16.
// The files go to ZELVO_BENCH_DIR, else ZELVO_TEST_TMP, else the system's temp folder, and
// are removed at the end unless ZELVO_BENCH_KEEP is set (then a later run uses them again).

#include <benchmark/benchmark.h>

#include <QFile>
#include <QString>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>

#include "core/arr_classes.h"
#include "records/qdb_header.h"
#include "records/zdb_file.h"
#include "bench/support/big_records.h"
#include "bench/support/ratios.h"

using namespace records;

namespace {

constexpr int kChannels = benchsupport::kBigChannels;

struct TFiles {
    benchsupport::TBigRecords big;  // 32-bit ZDB and QDB
    QString cdb;                    // 16-bit, ZDB layout
    int64_t cdbSamples = 0;
};

const TFiles& GetFiles() {
    static const TFiles files = [] {
        int64_t mb = 1024;
        if (const char* v = std::getenv("ZELVO_BENCH_RECORDS_MB")) mb = std::max<int64_t>(1, std::atoll(v));
        if (std::getenv("ZELVO_BENCH_SMOKE")) mb = 16;
        TFiles f;
        f.big = benchsupport::MakeBigRecords(QStringLiteral("bench_records"), mb, 1);
        f.cdbSamples = benchsupport::MakeBigRows(QStringLiteral("bench_records.cdb"), mb, 3, f.cdb);
        return f;
    }();
    return files;
}

enum class TKind { Zdb, Qdb, Cdb };

struct TSubject {
    QString path;
    int64_t samples;
    int64_t item;
    bool qdb;
};

TSubject Subject(TKind k) {
    const TFiles& f = GetFiles();
    switch (k) {
    case TKind::Zdb: return {f.big.zdb, f.big.samples, 4, false};
    case TKind::Qdb: return {f.big.qdb, f.big.samples, 4, true};
    default: return {f.cdb, f.cdbSamples, 2, false};
    }
}

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

int OpenPlain(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) std::abort();
    return fd;
}

void PreadAll(int fd, uint8_t* buf, size_t n, int64_t pos) {
    size_t done = 0;
    while (done < n) {
        const ssize_t r = ::pread(fd, buf + done, n - done, pos + static_cast<int64_t>(done));
        if (r <= 0) std::abort();
        done += static_cast<size_t>(r);
    }
}

// Drops the file's pages from the page cache, so the next read comes from the disk.
void Evict(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

std::unique_ptr<TZDBFile> OpenRecord(const TSubject& s) {
    if (s.qdb) return std::make_unique<TQDBFile>(s.path, fmOpenRead);
    return std::make_unique<TZDBFile>(s.path, fmOpenRead);
}

struct TArrays {
    std::vector<std::unique_ptr<core::TArr_r_s>> owned;
    std::vector<core::TArray*> ptrs;
    explicit TArrays(int64_t n) {
        for (int c = 0; c < kChannels; ++c) {
            owned.push_back(std::make_unique<core::TArr_r_s>(static_cast<size_t>(n)));
            ptrs.push_back(owned.back().get());
        }
    }
};

// The plain read of the bytes of samples [first, first + k) of every channel.
void PlainBlock(int fd, const TSubject& s, int64_t first, int64_t k, std::vector<uint8_t>& buf) {
    const size_t bytes = static_cast<size_t>(k * s.item);
    if (s.qdb) {
        for (int c = 0; c < kChannels; ++c)
            PreadAll(fd, buf.data() + c * bytes, bytes,
                     static_cast<int64_t>(kQDBHeaderSize) + c * (s.samples * s.item + 4) + 4 + first * s.item);
    } else {
        PreadAll(fd, buf.data(), bytes * kChannels, kZdbPreamble + first * kChannels * s.item);
    }
}

// Block after block, the channel reads (all channels in one call, or one by one) and the
// plain read of the same bytes, taking turns at going first.
void Blocks(benchmark::State& state, TKind kind, bool perChannel, bool cold) {
    const TSubject s = Subject(kind);
    const int64_t block = state.range(0);
    TArrays arrays(block);
    std::vector<uint8_t> buf(static_cast<size_t>(block * s.item * kChannels));
    const int fd = OpenPlain(s.path);
    double ours = 0, plain = 0;
    for (auto _ : state) {
        auto file = OpenRecord(s);
        if (cold) Evict(s.path);
        double to = 0, tp = 0;
        int64_t turn = 0;
        for (int64_t first = 0; first < s.samples; first += block, ++turn) {
            const int64_t k = std::min(block, s.samples - first);
            auto read = [&] {
                if (perChannel)
                    for (int c = 0; c < kChannels; ++c) file->ReadChannel(arrays.ptrs[c], c, false, first);
                else
                    file->ReadChannels(arrays.ptrs, false, first);
            };
            // Cold: both read from the disk, so each reads the bytes the other has not read.
            const bool oursFirst = cold || (turn & 1) == 0;
            const double t0 = Now();
            if (oursFirst) read(); else PlainBlock(fd, s, first, k, buf);
            const double t1 = Now();
            if (cold) {
                to += t1 - t0;
                continue;
            }
            if (oursFirst) PlainBlock(fd, s, first, k, buf); else read();
            const double t2 = Now();
            to += oursFirst ? t1 - t0 : t2 - t1;
            tp += oursFirst ? t2 - t1 : t1 - t0;
        }
        if (cold) {
            Evict(s.path);
            const double t0 = Now();
            for (int64_t first = 0; first < s.samples; first += block)
                PlainBlock(fd, s, first, std::min(block, s.samples - first), buf);
            tp = Now() - t0;
        }
        ours += to;
        plain += tp;
        state.SetIterationTime(to);
        benchmark::DoNotOptimize(arrays.ptrs[7]->Data());
        benchmark::DoNotOptimize(buf.data());
    }
    ::close(fd);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * s.samples * s.item * kChannels);
    state.counters["vs_plain"] = ours > 0 ? plain / ours : 0;
    state.counters["plain_ms"] = plain / static_cast<double>(state.iterations()) * 1e3;
}

// Every channel whole in one call, beside a plain read() of the whole file in 8 MiB pieces.
void Whole(benchmark::State& state) {
    const TSubject s = Subject(TKind::Zdb);
    TArrays arrays(s.samples);
    std::vector<uint8_t> buf(8 << 20);
    double ours = 0, plain = 0;
    int64_t turn = 0;
    for (auto _ : state) {
        auto file = OpenRecord(s);
        auto plainRead = [&] {
            const int fd = OpenPlain(s.path);
            while (::read(fd, buf.data(), buf.size()) > 0) {
            }
            ::close(fd);
        };
        const bool oursFirst = (turn++ & 1) == 0;
        const double t0 = Now();
        if (oursFirst) file->ReadChannels(arrays.ptrs, false, 0); else plainRead();
        const double t1 = Now();
        if (oursFirst) plainRead(); else file->ReadChannels(arrays.ptrs, false, 0);
        const double t2 = Now();
        const double to = oursFirst ? t1 - t0 : t2 - t1;
        ours += to;
        plain += oursFirst ? t2 - t1 : t1 - t0;
        state.SetIterationTime(to);
        benchmark::DoNotOptimize(arrays.ptrs[7]->Data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * s.samples * s.item * kChannels);
    state.counters["vs_plain"] = ours > 0 ? plain / ours : 0;
    state.counters["plain_ms"] = plain / static_cast<double>(state.iterations()) * 1e3;
}

void BM_ZdbBlocks(benchmark::State& state) { Blocks(state, TKind::Zdb, false, false); }
void BM_QdbBlocks(benchmark::State& state) { Blocks(state, TKind::Qdb, false, false); }
void BM_CdbBlocks(benchmark::State& state) { Blocks(state, TKind::Cdb, false, false); }
void BM_ZdbWhole(benchmark::State& state) { Whole(state); }
void BM_ZdbPerChannel(benchmark::State& state) { Blocks(state, TKind::Zdb, true, false); }
void BM_QdbPerChannel(benchmark::State& state) { Blocks(state, TKind::Qdb, true, false); }
void BM_ZdbBlocksCold(benchmark::State& state) { Blocks(state, TKind::Zdb, false, true); }
void BM_QdbBlocksCold(benchmark::State& state) { Blocks(state, TKind::Qdb, false, true); }

const int64_t kBlockSizes[] = {16384, 65536, 262144};

void BlockArgs(benchmark::internal::Benchmark* b) {
    for (int64_t n : kBlockSizes) b->Arg(n);
    b->Unit(benchmark::kMillisecond)->UseManualTime();
}

BENCHMARK(BM_ZdbBlocks)->Apply(BlockArgs);
BENCHMARK(BM_QdbBlocks)->Apply(BlockArgs);
BENCHMARK(BM_CdbBlocks)->Apply(BlockArgs);
BENCHMARK(BM_ZdbWhole)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_ZdbPerChannel)->Arg(65536)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_QdbPerChannel)->Arg(65536)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_ZdbBlocksCold)->Arg(65536)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);
BENCHMARK(BM_QdbBlocksCold)->Arg(65536)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

// The lowest over the block sizes of each size's median.
benchsupport::TFigure LowestBlocks(const benchsupport::TRatioReporter& r, const char* bench, const char* name) {
    benchsupport::TFigure f{name};
    for (int64_t n : kBlockSizes) {
        double v;
        if (!r.MedianCounter(std::string(bench) + "/" + std::to_string(n), "vs_plain", v)) continue;
        f.value = f.ok ? std::min(f.value, v) : v;
        f.ok = true;
    }
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    GetFiles();
    benchsupport::TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    benchsupport::TFigure whole{"zdb_whole/plain"};
    whole.ok = reporter.MedianCounter("BM_ZdbWhole", "vs_plain", whole.value);
    benchsupport::PrintRatios({LowestBlocks(reporter, "BM_QdbBlocks", "qdb_blocks/plain"),
                               LowestBlocks(reporter, "BM_ZdbBlocks", "zdb_blocks/plain"),
                               LowestBlocks(reporter, "BM_CdbBlocks", "cdb_blocks/plain"), whole});
    if (!std::getenv("ZELVO_BENCH_KEEP")) {
        QFile::remove(GetFiles().big.zdb);
        QFile::remove(GetFiles().big.qdb);
        QFile::remove(GetFiles().cdb);
    }
    return 0;
}
