// Stepping a record viewer through every navigator position of a 1 GiB, 8-channel record
// (ZDB: interleaved rows; QDB: one block per channel): each step reads every channel of
// its block in one pass, as the viewer does, into the viewer's double arrays. Beside it, at
// every step, a plain pread of the same byte ranges into one buffer of their size (the rows
// for ZDB, each channel's range to its own part for QDB); the two take turns at going
// first, as the second finds the bytes in the processor's cache. "vs_pread" is the ratio
// of their times (target: at most 2). "summary_us" is what the viewer adds to a step for
// its statistics: the block summaries of the eight arrays, for blocks long enough to have
// them (not in vs_pread; "with_summary" is the ratio with them). The run ends
// with the "ratios" summary of the vs_pread figures.
//
// ZELVO_BENCH_VIEWER_MB sets the ZDB size (default 1024); ZELVO_BENCH_SMOKE makes it 4.
// The files go to ZELVO_BENCH_DIR, else ZELVO_TEST_TMP, else the system's temp folder, and
// are removed at the end unless ZELVO_BENCH_KEEP is set (then a later run uses them again).

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>

#include "core/arr_classes.h"
#include "graphs/trace_summary.h"
#include "graphs/viewer_rules.h"
#include "records/qdb_header.h"
#include "records/zdb_file.h"
#include "bench/support/big_records.h"
#include "bench/support/ratios.h"

using namespace records;

namespace {

constexpr int kChannels = benchsupport::kBigChannels;
using Files = benchsupport::TBigRecords;

bool gFilesMade = false;

const Files& GetFiles() {
    static const Files files = [] {
        gFilesMade = true;
        int64_t mb = 1024;
        if (const char* v = std::getenv("ZELVO_BENCH_VIEWER_MB")) mb = std::max<int64_t>(1, std::atoll(v));
        if (std::getenv("ZELVO_BENCH_SMOKE")) mb = 4;
        return benchsupport::MakeBigRecords(QStringLiteral("bench_viewer"), mb, 2);
    }();
    return files;
}

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// Every position in turn: the viewer's block read, then the plain read of its bytes.
void Steps(benchmark::State& state, bool qdb) {
    const Files& f = GetFiles();
    const QString path = qdb ? f.qdb : f.zdb;
    const graphs::TBlockGeometry g = graphs::ComputeBlockGeometry(f.samples, state.range(0));
    std::vector<std::unique_ptr<core::TArr_r_d>> arrays;
    std::vector<core::TArray*> ptrs;
    for (int c = 0; c < kChannels; ++c) {
        arrays.push_back(std::make_unique<core::TArr_r_d>(static_cast<size_t>(g.blockLength)));
        ptrs.push_back(arrays.back().get());
    }
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    std::vector<uint8_t> buf(static_cast<size_t>(g.blockLength * kChannels * 4));
    double viewer = 0, plain = 0, summaries = 0;
    int64_t steps = 0;
    std::vector<graphs::TTraceSummary> sums;
    const std::vector<const core::TArray*> cptrs(ptrs.begin(), ptrs.end());
    for (auto _ : state) {
        TZDBFile* file = nullptr;
        std::unique_ptr<TZDBFile> holder;
        if (qdb)
            holder = std::make_unique<TQDBFile>(path, fmOpenRead);
        else
            holder = std::make_unique<TZDBFile>(path, fmOpenRead);
        file = holder.get();
        double tv = 0, tp = 0;
        for (int64_t p = 0; p < g.positionCount; ++p) {
            const int64_t start = g.BlockStart(p);
            auto plainRead = [&] {
                if (qdb) {
                    const int64_t block = static_cast<int64_t>(kQDBHeaderSize) + 4;
                    for (int c = 0; c < kChannels; ++c)
                        if (::pread(fd, buf.data() + c * g.blockLength * 4, static_cast<size_t>(g.blockLength * 4),
                                    block + c * (f.samples * 4 + 4) + start * 4) < 0)
                            std::abort();
                } else if (::pread(fd, buf.data(), buf.size(), kZdbPreamble + start * kChannels * 4) < 0) {
                    std::abort();
                }
            };
            // Whichever reads second finds the bytes in the processor's cache: the two take
            // turns at going first.
            const bool viewerFirst = (p & 1) == 0;
            double t0 = Now(), t1 = 0, t2 = 0;
            if (viewerFirst) {
                file->ReadChannels(ptrs, false, start);
                t1 = Now();
                plainRead();
                t2 = Now();
                tv += t1 - t0;
                tp += t2 - t1;
            } else {
                plainRead();
                t1 = Now();
                file->ReadChannels(ptrs, false, start);
                t2 = Now();
                tp += t1 - t0;
                tv += t2 - t1;
            }
            benchmark::DoNotOptimize(arrays[7]->Data());
            benchmark::DoNotOptimize(buf.data());
            const double t3 = Now();
            if (g.blockLength >= graphs::kSummaryMinSamples) graphs::TTraceSummary::BuildAll(sums, cptrs);
            summaries += Now() - t3;
        }
        viewer += tv;
        plain += tp;
        steps += g.positionCount;
        state.SetIterationTime(tv);
    }
    ::close(fd);
    state.counters["positions"] = static_cast<double>(g.positionCount);
    state.counters["step_us"] = steps ? viewer / static_cast<double>(steps) * 1e6 : 0;
    state.counters["pread_us"] = steps ? plain / static_cast<double>(steps) * 1e6 : 0;
    state.counters["summary_us"] = steps ? summaries / static_cast<double>(steps) * 1e6 : 0;
    state.counters["vs_pread"] = plain > 0 ? viewer / plain : 0;
    state.counters["with_summary"] = plain > 0 ? (viewer + summaries) / plain : 0;
}

void BM_ZdbViewerSteps(benchmark::State& state) { Steps(state, false); }
void BM_QdbViewerSteps(benchmark::State& state) { Steps(state, true); }

// 8192 points per graph is the settings' default, 2^20 a long block.
BENCHMARK(BM_ZdbViewerSteps)->Arg(8192)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_QdbViewerSteps)->Arg(8192)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchsupport::TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::vector<benchsupport::TFigure> figures;
    for (const char* kind : {"zdb", "qdb"})
        for (int points : {8192, 1 << 20}) {
            benchsupport::TFigure f{std::string(kind) + "_steps_" + std::to_string(points) + "/pread"};
            const std::string bench = std::string(kind[0] == 'z' ? "BM_ZdbViewerSteps/" : "BM_QdbViewerSteps/") +
                                      std::to_string(points);
            f.ok = reporter.MedianCounter(bench, "vs_pread", f.value);
            figures.push_back(f);
        }
    benchsupport::PrintRatios(figures);
    // Two files of a gigabyte each do not stay behind on a shared disk unless asked for.
    if (gFilesMade && !std::getenv("ZELVO_BENCH_KEEP")) {
        QFile::remove(GetFiles().zdb);
        QFile::remove(GetFiles().qdb);
    }
    return 0;
}
