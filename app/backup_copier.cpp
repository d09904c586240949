#include "app/backup_copier.h"

#include "core/trace.h"
#include "records/record_convert.h"

#include <QDir>
#include <QFileInfo>

#include <chrono>
#include <exception>

namespace app {

namespace {

void Trace(const QString& text) { core::DebugWriteLn(core::DebugFile(), 1, "TBackupThread: " + text.toStdString()); }

// The canonical form of a folder that may not exist yet: its nearest existing ancestor
// resolved, the rest appended.
QString CanonicalFolder(const QString& folder) {
    QString abs = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    QString tail;
    while (!abs.isEmpty()) {
        const QFileInfo fi(abs);
        if (fi.exists()) {
            const QString c = fi.canonicalFilePath();
            return QDir::cleanPath(tail.isEmpty() ? c : c + '/' + tail);
        }
        const int slash = abs.lastIndexOf('/');
        if (slash <= 0)
            break;
        tail = tail.isEmpty() ? abs.mid(slash + 1) : abs.mid(slash + 1) + '/' + tail;
        abs = abs.left(slash);
    }
    return QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
}

}  // namespace

QString BackupTarget(const QString& file, const QString& data, const QString& backup) {
    if (backup.isEmpty())
        return QString();
    const QString src = QFileInfo(file).canonicalFilePath();
    if (src.isEmpty())
        return QString();
    const QString d = data.isEmpty() ? QString() : CanonicalFolder(data);
    QString b = CanonicalFolder(backup);
    // A backup that is the data folder would copy every record onto itself.
    if (!d.isEmpty() && b == d)
        b += QStringLiteral("/Backup");
    QString target;
    if (!d.isEmpty() && src.startsWith(d + '/'))
        target = b + '/' + src.mid(d.size() + 1);
    else
        target = b + '/' + QFileInfo(src).fileName();
    if (CanonicalFolder(target) == src)
        return QString();
    return target;
}

TBackupCopier::TBackupCopier(TCopyRoutine copy) : copy_(std::move(copy)) {
    if (!copy_)
        copy_ = [](const QString& s, const QString& d, QString* e) { return records::CopyFileWithProgress(s, d, e); };
}

TBackupCopier::~TBackupCopier() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void TBackupCopier::SetFolders(const QString& data, const QString& backup) {
    std::lock_guard lock(mutex_);
    data_ = data;
    backup_ = backup;
}

void TBackupCopier::SetPaused(bool paused) {
    {
        std::lock_guard lock(mutex_);
        paused_ = paused;
    }
    wake_.notify_all();
}

void TBackupCopier::SetRetryDelayMs(int ms) {
    std::lock_guard lock(mutex_);
    retryMs_ = std::max(ms, 0);
}

void TBackupCopier::Queue(const QString& fileName) {
    {
        std::lock_guard lock(mutex_);
        if (stop_)
            return;
        queue_ << fileName;
        if (!thread_.joinable())
            thread_ = std::thread([this] { Run(); });
    }
    wake_.notify_all();
}

TBackupCopier::TCounts TBackupCopier::Counts() const {
    std::lock_guard lock(mutex_);
    return counts_;
}

int TBackupCopier::Pending() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(queue_.size()) + (busy_ ? 1 : 0);
}

bool TBackupCopier::WaitIdle(int ms) {
    std::unique_lock lock(mutex_);
    return idle_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return queue_.isEmpty() && !busy_; });
}

void TBackupCopier::Run() {
    std::unique_lock lock(mutex_);
    while (!stop_) {
        wake_.wait(lock, [this] { return stop_ || (!paused_ && !queue_.isEmpty()); });
        if (stop_)
            break;
        const QString file = queue_.takeFirst();
        const QString data = data_, backup = backup_;
        busy_ = true;
        lock.unlock();
        bool requeue = false, failed = false;
        // A failure drops this entry only; the copier goes on with the next.
        try {
            requeue = !CopyOne(file, data, backup);
        } catch (const std::exception& e) {
            Trace(QStringLiteral("%1: %2").arg(file, QString::fromUtf8(e.what())));
            failed = true;
        } catch (...) {
            Trace(file + QStringLiteral(": unknown failure"));
            failed = true;
        }
        lock.lock();
        if (failed)
            ++counts_.dropped;
        busy_ = false;
        if (requeue) {
            ++counts_.requeued;
            queue_ << file;
            // The folder may become creatable later: try again after the delay, unless stopped.
            wake_.wait_for(lock, std::chrono::milliseconds(retryMs_), [this] { return stop_; });
        }
        if (queue_.isEmpty())
            idle_.notify_all();
    }
    busy_ = false;
    idle_.notify_all();
}

// False when the entry goes back to the queue.
bool TBackupCopier::CopyOne(const QString& file, const QString& data, const QString& backup) {
    auto drop = [this](const QString& why) {
        Trace(why);
        std::lock_guard lock(mutex_);
        ++counts_.dropped;
        return true;
    };
    if (!QFileInfo(file).isFile())
        return drop(file + QStringLiteral(": no longer exists"));
    const QString target = BackupTarget(file, data, backup);
    if (target.isEmpty())
        return drop(file + QStringLiteral(": no backup place apart from the file itself"));
    const QString folder = QFileInfo(target).absolutePath();
    if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder)) {
        Trace(folder + QStringLiteral(": cannot be created, ") + file + QStringLiteral(" queued again"));
        return false;
    }
    if (records::SameFile(file, target))
        return drop(file + QStringLiteral(": the backup target is the file itself"));
    QString error;
    if (!copy_(file, target, &error))
        return drop(file + QStringLiteral(" -> ") + target + QStringLiteral(": ") + error);
    std::lock_guard lock(mutex_);
    ++counts_.copied;
    return true;
}

}  // namespace app
