#pragma once
// The program block: module start-up, control or viewer mode, the hand-off of file names to
// a running viewer, the restart as a viewer, and the module end.

#include <QString>
#include <QStringList>

#include <functional>

namespace app {

inline const QString kMainWindowClass = QStringLiteral("TZelvo41Form");

// True in the one instance per caption that owns the recorder links.
bool ControlMode();

// The captions, in the language stored under the application key, with the version suffix.
QString ControlCaption();
QString ViewerCaption();
QString ProgramVersionSuffix();

// Called when the transport cannot start: flags the restart as a viewer and ends the message
// loop at once, without the main window's close query.
void RestartAsViewer(const QString& error);
bool RestartAsViewerRequested();

// The new process's arguments: every argument but a one-character "1" to "6", then
// "RunAsViewer". The program path is passed apart, never joined into one command string.
QStringList BuildRestartArguments(const QStringList& args);

// The program's arguments with their bytes kept (see platform::FileNameFromBytes).
QStringList ProgramArguments(int argc, char** argv);

// The arguments that name existing files, in order, made absolute against the current
// folder.
QStringList ExistingFileArguments(const QStringList& args);

// Loads Qt's own translations (the texts of standard buttons and dialogs) for Russian or
// English from Qt's translations folder; false when there are none to load.
bool InstallQtTranslations(bool russian);

struct TMainOptions;

// The windows of the layers above the main window plug in here: the program's entry fills
// these before the program block runs, so nothing in this layer names them.
struct TProgramParts {
    // Fills the main window's services (alarm window, graph windows, pages, dialogs).
    std::function<void(TMainOptions&)> mainOptions;
    // After the modules have started, before the main window is made.
    std::function<void()> start;
    // After the main window is gone, before the modules end.
    std::function<void()> end;
};

int RunProgram(int argc, char** argv, const TProgramParts& parts = {});

}  // namespace app
