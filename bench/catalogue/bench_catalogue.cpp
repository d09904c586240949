// Cataloguing a tree of 100,000 record files (100 folders of 1,000 small QDB records) beside
// a plain walk of the same tree that opens each file and reads its 256-byte header, in the
// same run: the build of the root (every file listed, opened, checked as a record, its
// header copied and its times computed) and the rescan of the unchanged tree (a listing
// and a file time per file, no file opened). Both report their time as a multiple of the
// plain walk's ("vs_plain"); the run ends with the ratios (targets: scan within 1.5 times
// the walk, the rescan far below it). A walk that only stats each file shows the floor a
// rescan stands on.
//
// ZELVO_BENCH_SMOKE makes it 5 folders of 100 files. The tree goes to ZELVO_BENCH_DIR,
// else ZELVO_TEST_TMP, else the system's temp folder, and is kept between runs.

#include <benchmark/benchmark.h>

#include "bench/support/small_records.h"
#include "catalogue/pc_database.h"
#include "records/qdb_header.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <dirent.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

bool Smoke() { return std::getenv("ZELVO_BENCH_SMOKE") != nullptr; }
int Folders() { return Smoke() ? 5 : 100; }
int FilesPerFolder() { return Smoke() ? 100 : 1000; }
int FileCount() { return Folders() * FilesPerFolder(); }

QString Root() {
    QString base = QDir::tempPath();
    for (const char* v : {"ZELVO_BENCH_DIR", "ZELVO_TEST_TMP"})
        if (const char* d = std::getenv(v); d && *d) {
            base = QString::fromLocal8Bit(d);
            break;
        }
    return base + QStringLiteral("/zelvo-catalogue-%1/").arg(FileCount());
}

// One-channel QDB records of 200 32-bit samples with differing start times.
QString MakeTree() {
    const QString root = Root();
    records::TQDBHeader h = benchsupport::SmallRecordHeader();
    std::vector<uint8_t> bytes(benchsupport::kSmallRecordSize, 0);
    for (int d = 0; d < Folders(); ++d) {
        const QString dir = root + QStringLiteral("d%1/").arg(d, 3, 10, QLatin1Char('0'));
        QDir().mkpath(dir);
        for (int i = 0; i < FilesPerFolder(); ++i) {
            const QString path = dir + QStringLiteral("r%1.qdb").arg(i, 5, 10, QLatin1Char('0'));
            if (QFileInfo(path).size() == static_cast<qint64>(bytes.size()))
                continue;
            const int n = d * FilesPerFolder() + i;
            h.StartTime = {24, static_cast<uint16_t>(1 + n / 40000 % 12), static_cast<uint16_t>(1 + n / 1440 % 28),
                           static_cast<uint16_t>(n / 60 % 24), static_cast<uint16_t>(n % 60), 0, 0};
            records::EncodeHeader(h, bytes.data());
            QFile f(path);
            if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
                std::abort();
            f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
        }
    }
    return root;
}

const QString& Tree() {
    static const QString t = MakeTree();
    return t;
}

std::map<std::string, double>& Seconds() {
    static std::map<std::string, double> s;
    return s;
}

// The tree's folders and files with readdir, each file opened and its header read.
int64_t PlainWalk(const std::string& dir, int64_t& sum) {
    DIR* d = ::opendir(dir.c_str());
    if (!d)
        std::abort();
    int64_t files = 0;
    uint8_t buf[256];
    while (const struct dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.')
            continue;
        const std::string path = dir + e->d_name;
        if (e->d_type == DT_DIR) {
            files += PlainWalk(path + '/', sum);
            continue;
        }
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            std::abort();
        if (::read(fd, buf, sizeof buf) == static_cast<ssize_t>(sizeof buf)) {
            sum += buf[66];
            ++files;
        }
        ::close(fd);
    }
    ::closedir(d);
    return files;
}

// The same walk with one stat per file and no file opened: what a rescan cannot go below.
int64_t StatWalk(const std::string& dir, int64_t& sum) {
    DIR* d = ::opendir(dir.c_str());
    if (!d)
        std::abort();
    int64_t files = 0;
    const int dfd = ::dirfd(d);
    while (const struct dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.')
            continue;
        if (e->d_type == DT_DIR) {
            files += StatWalk(dir + e->d_name + '/', sum);
            continue;
        }
        struct stat st {};
        if (::fstatat(dfd, e->d_name, &st, 0) == 0) {
            sum += st.st_mtime;
            ++files;
        }
    }
    ::closedir(d);
    return files;
}

template <class F>
void Timed(benchmark::State& state, const char* name, F&& run) {
    double total = 0;
    int64_t runs = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        run(state);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        ++runs;
    }
    const double each = total / static_cast<double>(runs);
    Seconds()[name] = each;
    state.counters["files"] = FileCount();
    if (const double plain = Seconds()["plain"]; plain > 0 && std::strcmp(name, "plain") != 0)
        state.counters["vs_plain"] = each / plain;
}

void BM_PlainHeaderWalk(benchmark::State& state) {
    const std::string root = QFile::encodeName(Tree()).toStdString();
    int64_t sum = 0;
    Timed(state, "plain", [&](benchmark::State& s) {
        if (PlainWalk(root, sum) != FileCount())
            s.SkipWithError("files missing");
    });
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_PlainHeaderWalk)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_PlainStatWalk(benchmark::State& state) {
    const std::string root = QFile::encodeName(Tree()).toStdString();
    int64_t sum = 0;
    Timed(state, "statwalk", [&](benchmark::State& s) {
        if (StatWalk(root, sum) != FileCount())
            s.SkipWithError("files missing");
    });
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_PlainStatWalk)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// A new catalogue builds its one root with sub-folders: every file is catalogued.
void BM_CatalogueScan(benchmark::State& state) {
    const QString root = Tree();
    Timed(state, "scan", [&](benchmark::State& s) {
        catalogue::TPCDatabase db(QString(), false);
        db.SetDriveInfoReader([](const QString&) { return catalogue::TDriveFacts{3, 1}; });
        db.Rebuild({}, {{root, catalogue::rfUseSubdir | catalogue::rfMonitor}}, -1, {"00000001"});
        const catalogue::TFileRefs* files = db.GetPointFiles(QString(), true);
        if (!files || static_cast<int>(files->size()) != FileCount())
            s.SkipWithError("files not catalogued");
    });
}
BENCHMARK(BM_CatalogueScan)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// A rescan of the unchanged tree, as the watcher has one done each turn.
void BM_CatalogueRescan(benchmark::State& state) {
    const QString root = Tree();
    catalogue::TPCDatabase db(QString(), false);
    db.SetDriveInfoReader([](const QString&) { return catalogue::TDriveFacts{3, 1}; });
    db.Rebuild({}, {{root, catalogue::rfUseSubdir | catalogue::rfMonitor}}, -1, {"00000001"});
    Timed(state, "rescan", [&](benchmark::State& s) {
        db.RescanRoot(0, true);
        if (db.GetChangedFileCount() != 0)
            s.SkipWithError("an unchanged tree was found changed");
    });
}
BENCHMARK(BM_CatalogueRescan)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    Tree();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\nratios (targets: scan/plain <= 1.5, rescan/plain far below 1; statwalk: one stat per file,\n"
                "the floor of a rescan):\n");
    auto ratio = [](const char* a, const char* b) {
        const double x = Seconds()[a], y = Seconds()[b];
        if (x > 0 && y > 0)
            std::printf("  %s/%s %.3f\n", a, b, x / y);
        else
            std::printf("  %s/%s n/a\n", a, b);
    };
    ratio("scan", "plain");
    ratio("rescan", "plain");
    ratio("rescan", "statwalk");
    return 0;
}
