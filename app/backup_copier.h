#pragma once
// The backup copier: finished record files are queued here and copied, one after the
// other on a worker thread, below the backup folder. The folders it uses are a snapshot
// taken under its lock (the settings window hands them over when it closes), never the
// window's fields read from the worker.

#include <QString>
#include <QStringList>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace app {

// Where a backup copy of file goes; empty when there is no place that is not the file
// itself. data and backup are folders. A file below the data folder keeps its place below
// it, any other lands by its name. When the backup folder is the data folder (compared as
// canonical paths) the copies go below its own "Backup" folder instead.
QString BackupTarget(const QString& file, const QString& data, const QString& backup);

class TBackupCopier {
public:
    // The copy itself: the record routines' copy with progress, or the GUI's hand-off of it.
    using TCopyRoutine = std::function<bool(const QString& src, const QString& dest, QString* error)>;

    explicit TBackupCopier(TCopyRoutine copy = {});
    // Stops after the copy in progress; entries still queued are lost.
    ~TBackupCopier();
    TBackupCopier(const TBackupCopier&) = delete;
    TBackupCopier& operator=(const TBackupCopier&) = delete;

    void SetFolders(const QString& data, const QString& backup);
    // While paused (the settings window is open) nothing is copied.
    void SetPaused(bool paused);
    void SetRetryDelayMs(int ms);
    void Queue(const QString& fileName);

    struct TCounts {
        int64_t copied = 0;
        int64_t dropped = 0;   // vanished files, copies that failed, files that would be overwritten by themselves
        int64_t requeued = 0;  // target folders that could not be created
    };
    TCounts Counts() const;
    int Pending() const;
    // True when the queue drained (nothing pending or running) within ms.
    bool WaitIdle(int ms);

private:
    void Run();
    bool CopyOne(const QString& file, const QString& data, const QString& backup);

    TCopyRoutine copy_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    QStringList queue_;
    QString data_, backup_;
    bool paused_ = false;
    bool stop_ = false;
    bool busy_ = false;
    int retryMs_ = 1000;
    TCounts counts_;
    std::thread thread_;  // started on the first entry
};

}  // namespace app
