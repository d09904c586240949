#pragma once
// Record-file types for the desktop: a shared-mime-info package with case-insensitive globs
// and a viewer .desktop entry under the user's data folder, then the MIME and desktop
// databases are refreshed. Everything lives below $XDG_DATA_HOME (default ~/.local/share).

#include <QString>
#include <QStringList>

#include <vector>

namespace platform {

struct TFileTypeInfo {
    QString extension;    // ".QDB"
    QString className;    // "QDBFile"
    QString description;  // in the current language
};

struct TFileTypeResult {
    bool ok = false;           // every file was written
    QString error;             // first failure, when not ok
    QString mimeFile;          // the package file written
    QString desktopFile;       // the .desktop entry written
    QStringList toolsRun;      // database tools that were found and run
    QStringList toolFailures;  // tools that ran but failed (registration still stands)
};

// $XDG_DATA_HOME, or ~/.local/share; no trailing '/'.
QString UserDataHome();

// The MIME type name of a class: "application/x-zelvo-qdbfile".
QString MimeTypeOf(const TFileTypeInfo& type);

// The file names of the two files, in mime/packages and applications of a data folder.
inline const QString kMimePackageName = QStringLiteral("zelvo41-records.xml");
inline const QString kViewerDesktopName = QStringLiteral("zelvo41-viewer.desktop");

// The shared-mime-info package of the types, and the viewer's .desktop entry for them.
QString MimePackageText(const std::vector<TFileTypeInfo>& types);
QString ViewerDesktopEntryText(const std::vector<TFileTypeInfo>& types, const QString& programPath,
                               const QString& openCaption);

// Writes both files (each whole, every time), then runs update-mime-database and
// update-desktop-database with argument lists when they are installed. The program path is
// quoted in the Exec line, which passes "RunAsViewer" before the file.
TFileTypeResult RegisterFileTypes(const std::vector<TFileTypeInfo>& types, const QString& programPath,
                                  const QString& openCaption);

// Quoting of one argument of a .desktop Exec line.
QString DesktopExecQuote(const QString& arg);

}  // namespace platform
