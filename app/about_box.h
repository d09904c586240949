#pragma once
// The about box: the program and the measuring library with their file versions.

#include "core/lang.h"

#include <QDialog>

#include <array>

class QLabel;

namespace app {

enum AboutText : size_t { atCaption, atProduct, atLibrary, atVersion, AboutTextCount };
core::TTextTable& AboutTexts();

// The four numbers of a version text "a.b.c.d" (missing or unreadable parts 0).
std::array<int, 4> ParseVersion(const QString& text);
// The version of the loaded measuring library, read from its file name's numbers after
// ".so."; four zeros when it has none.
std::array<int, 4> LibraryVersion(const QString& libraryFile);
// The version line filled with the four numbers.
QString VersionLine(const std::array<int, 4>& v);

class TRSSAboutBox : public QDialog {
    Q_OBJECT
public:
    TRSSAboutBox(const std::array<int, 4>& programVersion, const std::array<int, 4>& libraryVersion,
                 QWidget* parent = nullptr);

    QLabel* ProductName;
    QLabel* Version;
    QLabel* LibraryName;
    QLabel* LibraryVersionLbl;
};

// The program's own version and the loaded library's, as the box shows them.
std::array<int, 4> ProgramFileVersion();
std::array<int, 4> LoadedLibraryVersion();

}  // namespace app
