// Arbitrary registry contents through the settings load (both program variants) and
// arbitrary bytes through the 8.3 name records. The first byte picks the path.
#include "settings/names_recorder.h"
#include "settings/settings_glb.h"
#include "core/codepage.h"
#include "platform/registry.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {
QString g_keyFile;
QString g_dir;

void Check(bool ok) {
    if (!ok)
        __builtin_trap();
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char tmpl[] = "/tmp/fuzz_settings.XXXXXX";
    const char* dir = mkdtemp(tmpl);
    if (!dir)
        std::abort();
    qputenv("XDG_CONFIG_HOME", QByteArray(dir) + "/config");
    QDir().mkpath(QString::fromUtf8(dir) + "/prog");
    app::SetProgramFolderOverride(QString::fromUtf8(dir) + "/prog/");
    g_dir = QString::fromUtf8(dir);
    std::atexit([] { QDir(g_dir).removeRecursively(); });
    g_keyFile = platform::RegistryKey(app::GetAppRegistryKey()).FileName();
    QDir().mkpath(QFileInfo(g_keyFile).absolutePath());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const uint8_t mode = data[0] % 3;
    const char* body = reinterpret_cast<const char*>(data + 1);
    const size_t n = size - 1;
    if (mode == 0) {
        char rec[12] = {};
        std::memcpy(rec, body, n < 12 ? n : 12);
        const QString name = app::DosRecordToFileName(rec);
        const app::TDosRecord back = app::FileNameToDosRecord(name, 0x20);
        for (int i = 0; i < 11; ++i)
            Check(!(back[i] >= 'a' && back[i] <= 'z'));
        Check(back[11] == 0x20);
        Check(!name.contains(' '));
    } else if (mode == 1) {
        const app::TDosRecord r = app::FileNameToDosRecord(core::Decode8Bit(std::string_view(body, n)), 0x10);
        Check(r[11] == 0x10);
        for (int i = 0; i < 11; ++i)
            Check(!(r[i] >= 'a' && r[i] <= 'z'));
        Check(!app::DosRecordToFileName(r).contains(' '));
    } else {
        {
            QFile f(g_keyFile);
            if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
                return 0;
            f.write(body, static_cast<qint64>(n));
        }
        const bool companion = n > 0 && (body[0] & 1);
        app::TGlbDlg g(companion ? app::TSettingsVariant::Companion : app::TSettingsVariant::Program);
        const app::TGlbValues v = g.Values();
        Check(v.Stations.size() >= 1 && v.Stations.size() <= (companion ? 8u : 256u));
        Check(v.FilterCount >= 1 && v.FilterCount <= 10);
        Check(v.MaxGraphPointCount >= 8192 && v.MaxGraphPointCount <= 33554432);
        Check(v.SubFolder >= 0 && v.SubFolder <= 2 && v.Overwrite >= 0 && v.Overwrite <= 2);
        Check(v.ZDBAutoConvert >= 0 && v.ZDBAutoConvert <= 4);
        for (int i = 0; i < v.FilterCount; ++i)
            Check(v.Filters[static_cast<size_t>(i)].BandCount >= 1 && v.Filters[static_cast<size_t>(i)].BandCount <= 100);
        g.LimitFilterFreqs(100);
        (void)g.GetStationAddress(65500);
        (void)g.GetOpenDialogFilter();
    }
    return 0;
}
