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

using namespace records;

namespace {

constexpr int kChannels = 8;

struct Files {
    QString zdb, qdb;
    int64_t samples = 0;
    int64_t zdbSize = 0;
};

QString Folder() {
    for (const char* var : {"ZELVO_BENCH_DIR", "ZELVO_TEST_TMP"})
        if (const char* v = std::getenv(var); v && *v) return QString::fromLocal8Bit(v);
    return QDir::tempPath();
}

TQDBHeader Header(int64_t samples) {
    TQDBHeader h;
    SetHeaderIdText(h, 5, 7);
    h.StartTime = {24, 1, 1, 0, 0, 0, 0};
    h.DiscrFreq = 100;
    h.Att = 100;
    h.Mul = 1;
    h.ChannelCount = kChannels;
    h.Length = static_cast<int32_t>(samples);
    h.DataType = 1;
    h.ChannelAtt.fill(100);
    return h;
}

inline void Put32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}
inline int32_t Sample(int64_t i, int ch) { return static_cast<int32_t>((i * 7 + ch * 1000) % 8000000) - 4000000; }

void WriteAll(int fd, const std::vector<uint8_t>& b) {
    size_t done = 0;
    while (done < b.size()) {
        const ssize_t r = ::write(fd, b.data() + done, b.size() - done);
        if (r <= 0) std::abort();
        done += static_cast<size_t>(r);
    }
}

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
        Files f;
        int64_t mb = 1024;
        if (const char* v = std::getenv("ZELVO_BENCH_RECORDS_MB")) mb = std::max<int64_t>(1, std::atoll(v));
        if (std::getenv("ZELVO_BENCH_SMOKE")) mb = 16;
        f.samples = ((mb << 20) - kZdbPreamble) / (kChannels * 4);
        f.zdbSize = ZDBFileSize(1, kChannels, f.samples);
        const QString dir = Folder();
        f.zdb = dir + QStringLiteral("/bench_records.zdb");
        f.qdb = dir + QStringLiteral("/bench_records.qdb");
        const TQDBHeader h = Header(f.samples);

        // Both files written directly in their layouts, in large pieces.
        const int64_t rowsPerPiece = (8 << 20) / (kChannels * 4);
        {
            const int fd = ::open(QFile::encodeName(f.zdb).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            std::vector<uint8_t> b(512, 0);
            EncodeHeader(h, b.data());
            WriteAll(fd, b);
            for (int64_t r = 0; r < f.samples; r += rowsPerPiece) {
                const int64_t n = std::min(rowsPerPiece, f.samples - r);
                b.resize(static_cast<size_t>(n * kChannels * 4));
                for (int64_t i = 0; i < n; ++i)
                    for (int ch = 0; ch < kChannels; ++ch)
                        Put32(b.data() + (i * kChannels + ch) * 4, static_cast<uint32_t>(Sample(r + i, ch)));
                WriteAll(fd, b);
            }
            ::close(fd);
        }
        {
            const int fd = ::open(QFile::encodeName(f.qdb).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            std::vector<uint8_t> b(256, 0);
            EncodeHeader(h, b.data());
            WriteAll(fd, b);
            const int64_t perPiece = (8 << 20) / 4;
            for (int ch = 0; ch < kChannels; ++ch) {
                b.assign(4, 0);
                WriteAll(fd, b);
                for (int64_t s = 0; s < f.samples; s += perPiece) {
                    const int64_t n = std::min(perPiece, f.samples - s);
                    b.resize(static_cast<size_t>(n * 4));
                    for (int64_t i = 0; i < n; ++i) Put32(b.data() + i * 4, static_cast<uint32_t>(Sample(s + i, ch)));
                    WriteAll(fd, b);
                }
            }
            ::close(fd);
        }
        return f;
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
