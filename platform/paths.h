#pragma once
#include <QString>

namespace platform {

// Folder of the running program file, with a trailing '/'.
QString ProgramDir();

// True when a file can be created in the folder.
bool IsFolderWritable(const QString& folder);

// $XDG_STATE_HOME/Zelvo41/ (default ~/.local/state/Zelvo41/), created when missing.
QString UserStateDir();

// The folder for files the program keeps beside itself (trace logs and the like): the
// program's folder when it is writable, otherwise the per-user state folder. Both end in '/'.
QString WritableProgramDir();

}  // namespace platform
