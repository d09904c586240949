// Writes the record-file MIME package and the viewer's desktop entry for an installed
// program: desktop_files MIMEDIR DESKTOPDIR PROGRAM. The same texts the program writes for its user when
// it registers the record files itself, in English.
#include "core/lang.h"
#include "settings/names_recorder.h"
#include "settings/names_texts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdio>

namespace {

bool WriteFile(const QString& path, const QString& text) {
    QFile f(path);
    const QByteArray bytes = text.toUtf8();
    // A short count is not an error to QFile; the flush shows a write that stayed in the buffer.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size() || !f.flush()) {
        std::fprintf(stderr, "desktop_files: cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication qapp(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: desktop_files MIMEDIR DESKTOPDIR PROGRAM\n");
        return 2;
    }
    const QString mimeDir = QString::fromLocal8Bit(argv[1]);
    const QString desktopDir = QString::fromLocal8Bit(argv[2]);
    const QString program = QString::fromLocal8Bit(argv[3]);
    app::GlbTexts().Select(core::kLangEnglish);
    const auto types = app::RecordFileTypes();
    if (!QDir().mkpath(mimeDir) || !QDir().mkpath(desktopDir))
        return 1;
    const bool ok =
        WriteFile(mimeDir + '/' + platform::kMimePackageName, platform::MimePackageText(types)) &&
        WriteFile(desktopDir + '/' + platform::kViewerDesktopName,
                  platform::ViewerDesktopEntryText(types, program, app::GlbText(app::txtOpen)));
    return ok ? 0 : 1;
}
