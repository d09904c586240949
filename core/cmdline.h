#pragma once
#include <QString>
#include <QStringList>

namespace core {

// The program's arguments (without the program path), set once at start by main().
void SetCommandLine(int argc, char** argv);
void SetCommandLine(const QStringList& args);
QStringList CommandLineArgs();

// True when any argument equals the text, ignoring the case of Latin letters only
// (other characters must match exactly).
bool IsCmdLineParam(const QString& text);

// True when the first argument is spelled exactly so (the "UseAllWindows" rule).
bool IsFirstCmdLineParam(const QString& text);

// Latin-only case-insensitive comparison used by IsCmdLineParam.
bool SameIgnoringLatinCase(const QString& a, const QString& b);

}  // namespace core
