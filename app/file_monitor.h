#pragma once
// The folder monitor: watches one folder (not its subfolders) for names, sizes and write
// times that change, and hands each change to the GUI thread. It never waits for the GUI
// thread, so stopping it from the GUI thread cannot deadlock: a change is posted, and
// changes that arrive while one is still queued are folded into it.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

namespace app {

class TFileMonitor {
public:
    // onChange runs in receiver's thread with the force flag as it was taken.
    TFileMonitor(QObject* receiver, QString folder, std::function<void(bool force)> onChange);
    ~TFileMonitor();
    TFileMonitor(const TFileMonitor&) = delete;
    TFileMonitor& operator=(const TFileMonitor&) = delete;

    // Starts watching; false when the folder cannot be watched (nothing runs then).
    bool Start();
    // Wakes the thread and joins it.
    void Stop();
    bool Running() const { return running_.load(); }
    const QString& Folder() const { return folder_; }
    // The next wake-up (at the latest after the 1 s wait) refreshes even without a change.
    void SetForce() { force_.store(true); }

    // Names of the entries whose events woke the monitor, oldest first (for the trace).
    QStringList WakeNames() const;
    int Wakes() const { return wakes_.load(); }

    static constexpr int kWaitMs = 1000;

private:
    void Execute();
    void Post(bool force);

    QPointer<QObject> receiver_;
    QString folder_;
    std::function<void(bool)> onChange_;
    int inotify_ = -1;
    int watch_ = -1;
    int wake_ = -1;
    std::thread thread_;
    std::atomic<bool> running_{false};
    std::atomic<bool> force_{false};
    std::atomic<int> wakes_{0};
    std::shared_ptr<std::atomic<bool>> queued_ = std::make_shared<std::atomic<bool>>(false);
    mutable std::mutex namesLock_;
    QStringList names_;
};

}  // namespace app
