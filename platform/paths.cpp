#include "platform/paths.h"

#include <QDir>
#include <QFileInfo>
#include <unistd.h>

#include <climits>

namespace platform {

QString ProgramDir() {
    char buf[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return QDir::currentPath() + QLatin1Char('/');
    return QFileInfo(QString::fromLocal8Bit(buf, static_cast<int>(n))).absolutePath() + QLatin1Char('/');
}

bool IsFolderWritable(const QString& folder) {
    return ::access(QFile::encodeName(folder).constData(), W_OK | X_OK) == 0;
}

QString UserStateDir() {
    QString base = QString::fromLocal8Bit(qgetenv("XDG_STATE_HOME"));
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.local/state");
    const QString dir = base + QStringLiteral("/Zelvo41/");
    QDir().mkpath(dir);
    return dir;
}

QString WritableProgramDir() {
    const QString dir = ProgramDir();
    return IsFolderWritable(dir) ? dir : UserStateDir();
}

}  // namespace platform
