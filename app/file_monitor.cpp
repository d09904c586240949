#include "app/file_monitor.h"

#include "core/trace.h"

#include <QFile>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>

namespace app {

TFileMonitor::TFileMonitor(QObject* receiver, QString folder, std::function<void(bool)> onChange)
    : receiver_(receiver), folder_(std::move(folder)), onChange_(std::move(onChange)) {}

TFileMonitor::~TFileMonitor() { Stop(); }

bool TFileMonitor::Start() {
    if (running_.load())
        return true;
    inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    wake_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    // Completed writes, not every write: a file kept open and growing in the folder (the
    // trace file the user pointed there) would otherwise wake the monitor with each line.
    if (inotify_ >= 0)
        watch_ = ::inotify_add_watch(inotify_, QFile::encodeName(folder_).constData(),
                                     IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE |
                                         IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR);
    if (inotify_ < 0 || wake_ < 0 || watch_ < 0) {
        core::DebugWriteLn(core::DebugFile(), 1,
                           "TFileMonitor.Execute: folder not watched: " + folder_.toStdString());
        Stop();
        return false;
    }
    running_ = true;
    thread_ = std::thread([this] { Execute(); });
    return true;
}

void TFileMonitor::Stop() {
    if (wake_ >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wake_, &one, sizeof one);
    }
    if (thread_.joinable())
        thread_.join();
    running_ = false;
    if (inotify_ >= 0)
        ::close(inotify_);
    if (wake_ >= 0)
        ::close(wake_);
    inotify_ = wake_ = watch_ = -1;
}

QStringList TFileMonitor::WakeNames() const {
    std::lock_guard lock(namesLock_);
    return names_;
}

void TFileMonitor::Post(bool force) {
    ++wakes_;
    // One refresh queued at a time: it reads the folder as it is when it runs.
    if (queued_->exchange(true))
        return;
    auto queued = queued_;
    auto fn = onChange_;
    QObject* r = receiver_.data();
    if (!r) {
        queued->store(false);
        return;
    }
    QMetaObject::invokeMethod(
        r,
        [queued, fn, force] {
            queued->store(false);
            if (fn)
                fn(force);
        },
        Qt::QueuedConnection);
}

void TFileMonitor::Execute() {
    alignas(struct inotify_event) char buf[8192];
    for (;;) {
        pollfd fds[2] = {{wake_, POLLIN, 0}, {inotify_, POLLIN, 0}};
        const int rc = ::poll(fds, 2, kWaitMs);
        if (rc < 0 && errno == EINTR)
            continue;
        if (rc < 0 || (fds[0].revents & POLLIN))
            break;
        if (rc == 0) {
            if (force_.exchange(false))
                Post(true);
            continue;
        }
        bool gone = false;
        for (;;) {
            const ssize_t n = ::read(inotify_, buf, sizeof buf);
            if (n <= 0)
                break;
            for (ssize_t off = 0; off < n;) {
                const auto* ev = reinterpret_cast<const struct inotify_event*>(buf + off);
                if (ev->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED))
                    gone = true;
                if (ev->len > 0) {
                    std::lock_guard lock(namesLock_);
                    names_ << QFile::decodeName(ev->name);
                    if (names_.size() > 1000)
                        names_.removeFirst();
                }
                off += static_cast<ssize_t>(sizeof(struct inotify_event) + ev->len);
            }
        }
        Post(force_.exchange(false));
        if (gone)
            break;  // the folder itself went: nothing more to watch
    }
    running_ = false;
}

}  // namespace app
