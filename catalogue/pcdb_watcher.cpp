#include "catalogue/pcdb_watcher.h"

#include "core/trace.h"
#include "platform/paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <unordered_map>

namespace catalogue {
namespace {

// Names, sizes and write times (and what renames a folder away): what the rescan looks at.
constexpr uint32_t kMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY | IN_ATTRIB |
                           IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// Folder nesting deeper than this is not followed (a bind mount can make a loop).
constexpr int kMaxDepth = 64;

void Trace(const std::string& s) { core::DebugWriteLn(core::DebugFile(), 1, "TPCDBWatcher: " + s); }

void Signal(int fd) {
    const uint64_t one = 1;
    while (::write(fd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void Clear(int fd) {
    uint64_t v;
    while (::read(fd, &v, sizeof v) < 0 && errno == EINTR) {
    }
}

bool IsSubdir(int dirFd, const struct dirent* e) {
    if (e->d_type == DT_DIR)
        return true;
    if (e->d_type != DT_UNKNOWN)
        return false;  // links to folders are not followed
    struct stat st {};
    return ::fstatat(dirFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

struct TPCDBWatcher::TSlot {
    int fd = -1;
    int rootWd = -1;
    std::unordered_map<int, QByteArray> dirs;  // watch -> folder, ending in '/'
    bool warnedLimit = false;

    void Close() {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
        rootWd = -1;
        dirs.clear();
    }
};

TPCDBWatcher::TPCDBWatcher(std::vector<TWatchRoot> roots, TRescanRequest request, int waitMs)
    : roots_(std::move(roots)), request_(std::move(request)), waitMs_(waitMs) {}

TPCDBWatcher::~TPCDBWatcher() {
    Stop();
    for (int fd : {wakeFd_, doneFd_})
        if (fd >= 0)
            ::close(fd);
}

bool TPCDBWatcher::Start() {
    if (thread_.joinable())
        return true;
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    doneFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0 || doneFd_ < 0) {
        Trace(std::string("no wake descriptor: ") + std::strerror(errno));
        return false;
    }
    running_.store(true);
    thread_ = std::thread([this, exit = exit_] { Execute(*exit); });
    return true;
}

void TPCDBWatcher::Stop() {
    stop_.store(true);
    if (wakeFd_ >= 0)
        Signal(wakeFd_);
    if (!thread_.joinable() || thread_.get_id() == std::this_thread::get_id())
        return;
    std::unique_lock lock(exit_->m);
    exit_->cv.wait(lock, [this] { return exit_->done; });
    lock.unlock();
    thread_.detach();  // it only closes its own descriptors from here on
}

void TPCDBWatcher::RescanDone() {
    if (doneFd_ >= 0)
        Signal(doneFd_);
}

void TPCDBWatcher::AddTree(TSlot& slot, const QByteArray& dir, int depth) {
    if (depth >= kMaxDepth || stop_.load())
        return;
    DIR* d = ::opendir(dir.constData());
    if (!d)
        return;
    const int dfd = ::dirfd(d);
    while (const struct dirent* e = ::readdir(d)) {
        if (stop_.load())
            break;
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0 || !IsSubdir(dfd, e))
            continue;
        const QByteArray sub = dir + e->d_name + '/';
        const int wd = ::inotify_add_watch(slot.fd, sub.constData(), kMask | IN_DONT_FOLLOW);
        if (wd < 0) {
            if (errno == ENOSPC && !slot.warnedLimit) {
                slot.warnedLimit = true;
                Trace("the system's limit of folder watches is reached below " + dir.toStdString());
            }
            continue;
        }
        slot.dirs[wd] = sub;
        AddTree(slot, sub, depth + 1);
    }
    ::closedir(d);
}

bool TPCDBWatcher::Arm(TSlot& slot, const TWatchRoot& root) {
    slot.Close();
    const QByteArray path = platform::FileNameBytes(root.path);
    slot.fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (slot.fd < 0)
        return false;
    slot.rootWd = ::inotify_add_watch(slot.fd, path.constData(), kMask);
    if (slot.rootWd < 0) {
        slot.Close();
        return false;
    }
    slot.dirs[slot.rootWd] = path.endsWith('/') ? path : path + '/';
    if (root.subtree)
        AddTree(slot, slot.dirs[slot.rootWd], 0);
    return true;
}

// Takes what has arrived so far; new folders of a sub-tree get their watches. False when the
// root itself went away or the descriptor failed.
bool TPCDBWatcher::Drain(TSlot& slot, const TWatchRoot& root) {
    alignas(struct inotify_event) char buf[16384];
    for (;;) {
        const ssize_t n = ::read(slot.fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno == EAGAIN;
        }
        if (n == 0)
            return true;
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(struct inotify_event)) <= n;) {
            const auto* ev = reinterpret_cast<const struct inotify_event*>(buf + at);
            at += static_cast<ssize_t>(sizeof(struct inotify_event) + ev->len);
            if (ev->mask & IN_IGNORED) {
                if (ev->wd == slot.rootWd)
                    return false;
                slot.dirs.erase(ev->wd);
                continue;
            }
            if ((ev->mask & (IN_DELETE_SELF | IN_MOVE_SELF)) && ev->wd == slot.rootWd)
                return false;
            if (root.subtree && (ev->mask & IN_ISDIR) && (ev->mask & (IN_CREATE | IN_MOVED_TO)) && ev->len > 0) {
                auto it = slot.dirs.find(ev->wd);
                if (it == slot.dirs.end())
                    continue;
                const QByteArray sub = it->second + ev->name + '/';
                const int wd = ::inotify_add_watch(slot.fd, sub.constData(), kMask | IN_DONT_FOLLOW);
                if (wd >= 0) {
                    slot.dirs[wd] = sub;
                    AddTree(slot, sub, 1);
                }
            }
        }
    }
}

bool TPCDBWatcher::WaitDone() {
    for (;;) {
        struct pollfd p[2] = {{doneFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        const int r = ::poll(p, 2, -1);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (p[1].revents || stop_.load())
            return false;
        if (p[0].revents & POLLIN) {
            Clear(doneFd_);
            return true;
        }
    }
}

void TPCDBWatcher::Execute(TExit& exit) {
    // The lowest priority a thread can give itself: a higher nice value.
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), 19);
    const int n = static_cast<int>(std::min<size_t>(roots_.size(), kSlots));
    if (roots_.size() > static_cast<size_t>(kSlots))
        Trace("the catalogue has " + std::to_string(roots_.size()) + " roots; the first 64 are watched");
    std::vector<TSlot> watches(static_cast<size_t>(n));
    for (int i = 0; i < n && !stop_.load(); ++i) {
        if (Arm(watches[i], roots_[i]))
            armed_.fetch_add(1);
        else
            Trace("cannot watch " + roots_[i].path.toStdString() + ": " + std::strerror(errno) +
                  "; the other roots are watched");
    }
    int i = 0;
    while (n > 0 && !stop_.load()) {
        TSlot& s = watches[i];
        if (s.fd < 0) {
            // An empty slot is tried again at its turn; while no root at all can be watched
            // the thread only waits to be stopped.
            if (Arm(s, roots_[i])) {
                armed_.fetch_add(1);
                Trace("now watching " + roots_[i].path.toStdString());
            } else {
                if (armed_.load() == 0) {
                    struct pollfd w = {wakeFd_, POLLIN, 0};
                    if (::poll(&w, 1, waitMs_) > 0)
                        break;
                }
                i = (i + 1) % n;
                continue;
            }
        }
        struct pollfd p[2] = {{s.fd, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        const int r = ::poll(p, 2, waitMs_);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0) {
            Trace(std::string("wait failed: ") + std::strerror(errno));
            break;
        }
        if (p[1].revents || stop_.load())
            break;
        // Changes that arrive during the rescan must fire the next turn: take the ones seen
        // so far before asking for it.
        if ((p[0].revents & POLLIN) && !Drain(s, roots_[i])) {
            Trace(roots_[i].path.toStdString() + " is gone; its slot waits for it to come back");
            s.Close();
            armed_.fetch_sub(1);
        }
        turns_.fetch_add(1);
        if (request_)
            request_(i);
        if (!WaitDone())
            break;
        i = (i + 1) % n;
    }
    running_.store(false);
    {
        std::lock_guard g(exit.m);
        exit.done = true;
    }
    exit.cv.notify_all();
    // The watcher may be gone from here on: only what this thread owns is touched.
    for (TSlot& s : watches)
        s.Close();
}

}  // namespace catalogue
