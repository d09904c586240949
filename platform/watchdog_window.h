#pragma once
// The watchdog program as this program sees it: whether its window runs, and starting it.
//
// The watchdog shows that it runs by holding an exclusive lock on the file
// "TZelvo41WDForm.live" in the per-user instance folder (InstanceSocketFolder(), mode 0700):
// the lock goes with the process, so a watchdog that crashed is never taken for a live one.
// The file is the watchdog's, made by it with mode 0600.

#include <QString>
#include <QStringList>

namespace platform {

// The watchdog's window class, after which its presence file is named.
inline const QString kWatchdogWindowClass = QStringLiteral("TZelvo41WDForm");

// The presence file's path for this user.
QString WatchdogPresencePath();

// True while a watchdog of this user runs.
bool FindWatchdogWindow();

// The watchdog program: "Zelvo41WD" in the program's folder.
QString WatchdogProgramPath();
bool WatchdogProgramExists();

// Starts the watchdog with the given arguments in the program's folder, detached from this
// process; false with the reason in error.
bool StartWatchdogProgram(const QStringList& args, QString* error);

}  // namespace platform
