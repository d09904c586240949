// Settings load and save with a full store, name records, progress texts and the chunked
// copy. The store lives in a temporary config folder, never the user's.
#include "settings/names_recorder.h"
#include "settings/settings_glb.h"
#include "core/progress_copy.h"
#include "core/progress_state.h"
#include "platform/registry.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

QTemporaryDir& Tmp() {
    static QTemporaryDir dir;
    return dir;
}

void FillStore() {
    static bool done = false;
    if (done)
        return;
    done = true;
    qputenv("XDG_CONFIG_HOME", (Tmp().path() + "/config").toUtf8());
    QDir().mkpath(Tmp().path() + "/prog");
    app::SetProgramFolderOverride(Tmp().path() + "/prog/");
    platform::RegistryKey k(app::GetAppRegistryKey());
    k.WriteString("COM", "UDP_DEV_COUNT", "256");
    for (int i = 0; i < 256; ++i) {
        k.WriteString("COM", QString("UDP_DEV_NUM%1").arg(i), QString::number(1000 + i));
        k.WriteString("COM", QString("UDP_DEV_ADDR%1").arg(i), QString("10.0.%1.%2").arg(i / 200).arg(i % 200));
    }
    k.WriteString("FilterList", "FilterListCount", "10");
    for (int f = 0; f < 10; ++f) {
        const QString s = QString("FilterList\\Filter%1").arg(f);
        k.WriteString(s, "FilterCount", "100");
        for (int b = 0; b < 100; ++b) {
            const QString bs = s + QString("\\FilterParams%1").arg(b);
            k.WriteString(bs, "FilterLoFreq", "0,5");
            k.WriteString(bs, "FilterHiFreq", "12.25");
            k.WriteString(bs, "FilterAmp", "1");
        }
    }
    k.Flush();
}

void BM_SettingsLoadFullStore(benchmark::State& state) {
    FillStore();
    for (auto _ : state) {
        app::TGlbDlg g;  // ends without changes: nothing is written back
        benchmark::DoNotOptimize(g.GetStaticStationCount());
    }
}
BENCHMARK(BM_SettingsLoadFullStore)->Unit(benchmark::kMillisecond);

void BM_SettingsSaveOneChange(benchmark::State& state) {
    FillStore();
    app::TGlbDlg g;
    int n = 0;
    for (auto _ : state) {
        app::TGlbValues v = g.Values();
        v.Overwrite = (++n) % 3;
        benchmark::DoNotOptimize(g.Apply(v));
    }
}
BENCHMARK(BM_SettingsSaveOneChange)->Unit(benchmark::kMillisecond);

void BM_StationAddressLookup(benchmark::State& state) {
    FillStore();
    app::TGlbDlg g;
    int n = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(g.GetStationAddress(1000 + (n++ % 256)));
}
BENCHMARK(BM_StationAddressLookup);

void BM_DosRecordRoundTrip(benchmark::State& state) {
    const QString name = QStringLiteral("RECORD01.ZDB");
    for (auto _ : state) {
        const app::TDosRecord r = app::FileNameToDosRecord(name, app::kDosAttrFile);
        benchmark::DoNotOptimize(app::DosRecordToFileName(r));
    }
}
BENCHMARK(BM_DosRecordRoundTrip);

void BM_ProgressTimeText(benchmark::State& state) {
    int64_t p = 1;
    for (auto _ : state)
        benchmark::DoNotOptimize(core::BuildProgressTimeText(p++ % 1000 + 1, 1000, 1 << 30, 12345));
}
BENCHMARK(BM_ProgressTimeText);

void BM_ChunkedCopy(benchmark::State& state) {
    const QString src = Tmp().path() + "/src.bin";
    if (!QFile::exists(src)) {
        QFile f(src);
        if (f.open(QIODevice::WriteOnly))
            f.write(QByteArray(8 << 20, 'x'));
    }
    core::TCopyOptions o;
    o.chunkBytes = state.range(0);
    for (auto _ : state)
        benchmark::DoNotOptimize(core::CopyFileWithProgress(src, Tmp().path() + "/dst.bin", o));
    state.SetBytesProcessed(int64_t(state.iterations()) * (8 << 20));
}
BENCHMARK(BM_ChunkedCopy)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
