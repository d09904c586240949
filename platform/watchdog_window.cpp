#include "platform/watchdog_window.h"

#include "platform/instance.h"
#include "platform/paths.h"

#include <QFileInfo>
#include <QProcess>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform {

QString WatchdogPresencePath() { return InstanceSocketFolder() + QLatin1Char('/') + kWatchdogWindowClass + ".live"; }

bool FindWatchdogWindow() {
    const QByteArray path = FileNameBytes(WatchdogPresencePath());
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return false;
    int r;
    do {
        r = ::flock(fd, LOCK_SH | LOCK_NB);
    } while (r != 0 && errno == EINTR);
    const bool held = r != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

QString WatchdogProgramPath() { return ProgramDir() + QStringLiteral("Zelvo41WD"); }

bool WatchdogProgramExists() {
    const QFileInfo f(WatchdogProgramPath());
    return f.isFile() && f.isExecutable();
}

bool StartWatchdogProgram(const QStringList& args, QString* error) {
    QProcess p;
    p.setProgram(WatchdogProgramPath());
    p.setArguments(args);
    p.setWorkingDirectory(ProgramDir());
    p.setStandardInputFile(QProcess::nullDevice());
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    if (p.startDetached())
        return true;
    if (error)
        *error = p.errorString();
    return false;
}

}  // namespace platform
