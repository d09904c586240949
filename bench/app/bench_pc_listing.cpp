// Listing a folder of 10,000 record files with their header columns, as the PC panel does
// it, beside reading their 256-byte headers with a plain loop in the same run. The listing
// runs twice: the rules alone (what the panel's worker does for each file) and the whole
// panel on the offscreen platform, from Rebuild until the last row is in. Each reports its
// time as a multiple of the plain loop's ("vs_plain", measured first in the same run).
//
// ZELVO_BENCH_SMOKE makes it 300 files. The files go to ZELVO_BENCH_DIR, else ZELVO_TEST_TMP,
// else the system's temp folder, and are kept between runs.

#include <benchmark/benchmark.h>

#include "app/main_rules.h"
#include "app/main_texts.h"
#include "app/pc_panel.h"
#include "bench/support/small_records.h"
#include "records/qdb_header.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

int FileCount() { return std::getenv("ZELVO_BENCH_SMOKE") ? 300 : 10000; }

QString Folder() {
    for (const char* v : {"ZELVO_BENCH_DIR", "ZELVO_TEST_TMP"})
        if (const char* d = std::getenv(v); d && *d)
            return QString::fromLocal8Bit(d) + QStringLiteral("/pc-listing-%1").arg(FileCount());
    return QDir::tempPath() + QStringLiteral("/zelvo-pc-listing-%1").arg(FileCount());
}

// Small QDB records (one channel of 200 32-bit samples) with differing start times.
QString MakeFolder() {
    const QString dir = Folder();
    QDir().mkpath(dir);
    records::TQDBHeader h = benchsupport::SmallRecordHeader();
    std::vector<uint8_t> bytes(benchsupport::kSmallRecordSize, 0);
    for (int i = 0; i < FileCount(); ++i) {
        const QString path = dir + QStringLiteral("/r%1.qdb").arg(i, 5, 10, QLatin1Char('0'));
        if (QFileInfo(path).size() == static_cast<qint64>(bytes.size()))
            continue;
        h.StartTime = {24, 3, 15, static_cast<uint16_t>(i / 3600 % 24), static_cast<uint16_t>(i / 60 % 60),
                       static_cast<uint16_t>(i % 60), 0};
        records::EncodeHeader(h, bytes.data());
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
    }
    return dir;
}

const QString& Dir() {
    static const QString d = MakeFolder();
    return d;
}

double& PlainSeconds() {
    static double s = 0;
    return s;
}

// The names and a read of each file's first 256 bytes: no parsing, no items.
void BM_PlainHeaderLoop(benchmark::State& state) {
    const QString dir = Dir();
    double total = 0;
    int64_t runs = 0, sum = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const QStringList names = QDir(dir).entryList({QStringLiteral("*.qdb")}, QDir::Files, QDir::Name);
        uint8_t buf[256];
        for (const QString& n : names) {
            const int fd = ::open(QFile::encodeName(dir + QLatin1Char('/') + n).constData(), O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                std::abort();
            if (::read(fd, buf, sizeof buf) == static_cast<ssize_t>(sizeof buf))
                sum += buf[66];
            ::close(fd);
        }
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        ++runs;
        if (names.size() != FileCount())
            state.SkipWithError("files missing");
    }
    benchmark::DoNotOptimize(sum);
    PlainSeconds() = total / static_cast<double>(runs);
    state.counters["files"] = FileCount();
}
BENCHMARK(BM_PlainHeaderLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

// The figures of the closing ratios summary, in the order they were measured.
std::vector<std::pair<std::string, double>>& Ratios() {
    static std::vector<std::pair<std::string, double>> r;
    return r;
}

void Report(benchmark::State& state, const char* name, double total, int64_t runs) {
    const double each = total / static_cast<double>(runs);
    state.counters["files"] = FileCount();
    if (PlainSeconds() > 0) {
        state.counters["vs_plain"] = each / PlainSeconds();
        Ratios().emplace_back(std::string(name) + "/plain", each / PlainSeconds());
    }
}

// What the panel's worker does: the folder's names by the filter, then each item with its
// header columns and the interval decision.
void BM_ListingRules(benchmark::State& state) {
    const QString dir = Dir() + QLatin1Char('/');
    double total = 0;
    int64_t runs = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        int listed = 0;
        for (const app::TListedFile& f : app::ListFolder(dir, QStringLiteral("*.qdb"))) {
            bool keep = true;
            const app::TPCListItem item = app::ReadPCListItem(dir, f.name, 0, &keep);
            listed += keep && item.header ? 1 : 0;
        }
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        ++runs;
        if (listed != FileCount())
            state.SkipWithError("headers not read");
    }
    Report(state, "listing_rules", total, runs);
}
BENCHMARK(BM_ListingRules)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole panel: Rebuild returns at once, the rows arrive from the worker, the run ends
// when the last one is in.
void BM_PanelListing(benchmark::State& state) {
    const QString dir = Dir() + QLatin1Char('/');
    app::TMainServices services;
    app::TPCPanel panel(app::TPCPanelHost{}, &services);
    panel.SetFilterIndex(0);  // QDB files
    double total = 0, longestGap = 0;
    int64_t runs = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        panel.Rebuild(dir);
        auto last = std::chrono::steady_clock::now();
        while (panel.Listing()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            const auto now = std::chrono::steady_clock::now();
            longestGap = std::max(longestGap, std::chrono::duration<double>(now - last).count());
            last = now;
            if (panel.Listing())
                std::this_thread::yield();
        }
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        ++runs;
        int withHeader = 0;
        for (const app::TPCListItem* item : panel.Items())
            withHeader += item->header ? 1 : 0;
        if (withHeader != FileCount())
            state.SkipWithError("rows or headers missing");
    }
    Report(state, "panel_listing", total, runs);
    // The longest the GUI thread was away from its event loop while the list filled.
    state.counters["gui_gap_ms"] = longestGap * 1000;
    Ratios().emplace_back("panel_gui_gap_ms", longestGap * 1000);
}
BENCHMARK(BM_PanelListing)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    app::MainTexts().Select(core::kLangEnglish);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\nratios\n");
    for (const auto& [name, value] : Ratios())
        std::printf("%s %.3f\n", name.c_str(), value);
    return 0;
}
