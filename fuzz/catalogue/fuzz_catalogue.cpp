// Arbitrary catalogue files through the INI reader and the catalogue's load and save. The
// first byte picks the path: the INI text alone (its text read back must be itself), or the
// catalogue (a save of what was loaded, loaded and saved again, must give the same bytes).
#include "catalogue/ini_file.h"
#include "catalogue/pc_database.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

namespace {
QString g_dir;

void Check(bool ok) {
    if (!ok)
        __builtin_trap();
}

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char tmpl[] = "/tmp/fuzz_catalogue.XXXXXX";
    const char* dir = mkdtemp(tmpl);
    if (!dir)
        std::abort();
    qputenv("XDG_CONFIG_HOME", QByteArray(dir) + "/config");
    g_dir = QString::fromUtf8(dir);
    std::atexit([] { QDir(g_dir).removeRecursively(); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);
    if (data[0] % 2 == 0) {
        catalogue::TIniFile ini;
        ini.Parse(body);
        const std::string text = ini.Serialize();
        catalogue::TIniFile back;
        back.Parse(text);
        Check(back.Serialize() == text);
        Check(back.SectionCount() <= ini.SectionCount());
        // Every line of a section that is the first of its spelling reads back.
        std::set<std::string> seen;
        for (const auto* s : back.Sections())
            if (seen.insert(s->name).second)
                for (const auto& l : s->lines)
                    Check(back.ValueExists(s->name, l.key));
        return 0;
    }
    const QString file = g_dir + "/cat.rdb";
    {
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        f.write(body.data(), static_cast<qint64>(body.size()));
    }
    try {
        {
            catalogue::TPCDatabase db(file, false);
            db.GetPointFiles(QString(), true);
            db.Save(false);
        }
        const QByteArray first = ReadAll(file);
        {
            catalogue::TPCDatabase db(file, false);
            db.Save(false);
        }
        Check(ReadAll(file) == first);
    } catch (const catalogue::ECatalogueError&) {
        // a file that cannot be written or read is reported, not a fault
    }
    return 0;
}
