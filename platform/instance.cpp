#include "platform/instance.h"

#include "platform/paths.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QFile>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {

namespace {

// Longest socket path the address can hold, without its NUL.
constexpr size_t kMaxSocketPath = sizeof(sockaddr_un::sun_path) - 1;
// "/TZelvo41Form-" and 32 hex digits: what a folder must leave room for.
constexpr size_t kSocketNameRoom = 46;

uint32_t Le32(const char* p) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return uint32_t(u[0]) | uint32_t(u[1]) << 8 | uint32_t(u[2]) << 16 | uint32_t(u[3]) << 24;
}

QByteArray Le32Bytes(uint32_t v) {
    QByteArray out(4, '\0');
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return out;
}

bool PeerUid(int fd, uid_t& uid) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (fd < 0 || ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return false;
    uid = cred.uid;
    return true;
}

bool PeerIsSameUser(int fd) {
    uid_t uid = 0;
    return PeerUid(fd, uid) && uid == ::getuid();
}

bool MakeAddress(const QByteArray& path, sockaddr_un& addr) {
    if (path.isEmpty() || static_cast<size_t>(path.size()) > kMaxSocketPath)
        return false;
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.constData(), static_cast<size_t>(path.size()));
    return true;
}

// A lock file of ours beside the socket; never a FIFO or another user's file.
int OpenLockFile(const QByteArray& path, bool create) {
    const int fd = ::open(path.constData(),
                          (create ? O_RDWR | O_CREAT : O_RDONLY) | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid()) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int FlockRetrying(int fd, int op) {
    int r;
    do
        r = ::flock(fd, op);
    while (r != 0 && errno == EINTR);
    return r;
}

// True when a live instance holds the name.
bool LiveLockHeld(const QByteArray& socketPath) {
    const int fd = OpenLockFile(socketPath + ".live", false);
    if (fd < 0)
        return false;
    const bool held = FlockRetrying(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

// True when something listens on the socket (a full queue counts: it listens).
bool SocketAnswers(const QByteArray& socketPath) {
    sockaddr_un addr{};
    if (!MakeAddress(socketPath, addr))
        return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    const int r = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    const bool answers = r == 0 || errno == EAGAIN || errno == EINPROGRESS;
    ::close(fd);
    return answers;
}

bool FolderFits(const QString& folder) {
    return static_cast<size_t>(FileNameBytes(folder).size()) + kSocketNameRoom <= kMaxSocketPath;
}

// Makes the folder (mode 0700) when missing and says whether it may hold our sockets.
bool UsableFolder(const QString& folder) {
    if (folder.isEmpty() || !FolderFits(folder))
        return false;
    ::mkdir(FileNameBytes(folder).constData(), 0700);
    return IsPrivateFolder(folder);
}

QString TempBase() {
    QString base = FileNameFromBytes(qgetenv("TMPDIR"));
    while (base.size() > 1 && base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base.isEmpty() ? QStringLiteral("/tmp") : base;
}

// Poll for one event on fd until the deadline; false on time-out or error.
bool WaitFor(int fd, short events, const QDeadlineTimer& deadline) {
    for (;;) {
        const qint64 left = deadline.remainingTime();
        if (left == 0)
            return false;
        pollfd p{fd, events, 0};
        const int r = ::poll(&p, 1, left < 0 ? -1 : static_cast<int>(std::min<qint64>(left, 1000)));
        if (r > 0)
            return true;
        if (r < 0 && errno != EINTR)
            return false;
    }
}

enum class Attempt { Answered, Retry, Refused };

// One connection, one record, one answer.
Attempt SendOnce(const QByteArray& socketPath, const QByteArray& record, const QDeadlineTimer& deadline,
                 int& answer, HandOffError& why) {
    sockaddr_un addr{};
    if (!MakeAddress(socketPath, addr)) {
        why = HandOffError::NoServer;
        return Attempt::Refused;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        why = HandOffError::NoAnswer;
        return Attempt::Retry;
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        const int err = errno;
        why = HandOffError::NoAnswer;
        if (err == EAGAIN)
            return Attempt::Retry;  // its queue is full
        // The owner may still be taking its name; nobody at all: nothing to wait for.
        if (LiveLockHeld(socketPath))
            return Attempt::Retry;
        why = HandOffError::NoServer;
        return Attempt::Refused;
    }
    uid_t uid = 0;
    if (!PeerUid(fd, uid) || uid != ::getuid()) {
        why = HandOffError::ForeignServer;
        return Attempt::Refused;
    }
    qsizetype sent = 0;
    while (sent < record.size()) {
        if (!WaitFor(fd, POLLOUT, deadline)) {
            why = HandOffError::NoAnswer;
            return Attempt::Retry;
        }
        const ssize_t w = ::send(fd, record.constData() + sent, static_cast<size_t>(record.size() - sent),
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (w < 0) {
            if (errno == EAGAIN || errno == EINTR)
                continue;
            why = HandOffError::NoAnswer;
            return Attempt::Retry;  // dropped (the receiver was full): try again
        }
        sent += w;
    }
    char ans[4];
    size_t got = 0;
    while (got < 4) {
        if (!WaitFor(fd, POLLIN, deadline)) {
            why = HandOffError::NoAnswer;
            return Attempt::Retry;
        }
        const ssize_t r = ::recv(fd, ans + got, 4 - got, MSG_DONTWAIT);
        if (r == 0) {
            why = HandOffError::NoAnswer;
            return Attempt::Retry;
        }
        if (r < 0) {
            if (errno == EAGAIN || errno == EINTR)
                continue;
            why = HandOffError::NoAnswer;
            return Attempt::Retry;
        }
        got += static_cast<size_t>(r);
    }
    answer = static_cast<int>(static_cast<int32_t>(Le32(ans)));
    return Attempt::Answered;
}

}  // namespace

bool IsPrivateFolder(const QString& folder) {
    struct stat st {};
    if (::lstat(FileNameBytes(folder).constData(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

QString InstanceSocketFolder() {
    const QString runtime = FileNameFromBytes(qgetenv("XDG_RUNTIME_DIR"));
    if (!runtime.isEmpty() && FolderFits(runtime) && IsPrivateFolder(runtime))
        return runtime;
    const QString base = TempBase();
    const QString shared = base + QStringLiteral("/zelvo41-%1").arg(::getuid());
    if (UsableFolder(shared))
        return shared;
    // Someone else holds that name: a folder nobody else can make, so every start of this
    // user still meets the others.
    QString own = UserStateDir() + QStringLiteral("run");
    if (UsableFolder(own))
        return own;
    static std::mutex mutex;
    static QString fresh;
    std::lock_guard lock(mutex);
    if (fresh.isEmpty()) {
        QByteArray tmpl = FileNameBytes(base + QStringLiteral("/zelvo41-%1-XXXXXX").arg(::getuid()));
        if (::mkdtemp(tmpl.data()) != nullptr)
            fresh = FileNameFromBytes(tmpl);
    }
    return fresh;
}

QString InstanceSocketPath(const QString& windowClass, const QString& caption) {
    // Captions carry blanks, parentheses and Cyrillic; the socket is named by a digest.
    const QByteArray id =
        QCryptographicHash::hash((windowClass + QLatin1Char('\n') + caption).toUtf8(), QCryptographicHash::Md5)
            .toHex();
    return InstanceSocketFolder() + QLatin1Char('/') + windowClass + QLatin1Char('-') + QString::fromLatin1(id);
}

bool FindInstanceWindow(const QString& windowClass, const QString& caption) {
    const QByteArray path = FileNameBytes(InstanceSocketPath(windowClass, caption));
    return LiveLockHeld(path) || SocketAnswers(path);
}

int SendCopyDataTo(const QString& socketPath, uint32_t tag, const QByteArray& data, int timeoutMs,
                   HandOffError* error) {
    const QByteArray path = FileNameBytes(socketPath);
    const QByteArray record = Le32Bytes(tag) + Le32Bytes(static_cast<uint32_t>(data.size())) + data;
    const QDeadlineTimer deadline(timeoutMs);
    HandOffError why = HandOffError::NoAnswer;
    if (error)
        *error = HandOffError::None;
    for (int pause = 10;; pause = std::min(pause * 2, 200)) {
        int answer = -1;
        switch (SendOnce(path, record, deadline, answer, why)) {
        case Attempt::Answered:
            return answer;
        case Attempt::Refused:
            if (error)
                *error = why;
            return -1;
        case Attempt::Retry:
            break;
        }
        if (deadline.remainingTime() <= pause) {
            if (error)
                *error = why;
            return -1;
        }
        QThread::msleep(static_cast<unsigned long>(pause));
    }
}

int SendCopyData(const QString& windowClass, const QString& caption, uint32_t tag, const QByteArray& data,
                 HandOffError* error) {
    return SendCopyDataTo(InstanceSocketPath(windowClass, caption), tag, data, kHandOffMs, error);
}

struct InstanceServer::Client {
    int fd = -1;
    QSocketNotifier* notifier = nullptr;
    QByteArray buf;
    QDeadlineTimer deadline;
    bool busy = false;
};

InstanceServer::InstanceServer(const QString& windowClass, const QString& caption, FileHandler handler,
                               QObject* parent)
    : QObject(parent), path_(InstanceSocketPath(windowClass, caption)), handler_(std::move(handler)) {}

InstanceServer::~InstanceServer() {
    while (!clients_.empty())
        Drop(clients_.back().get());
    if (listenFd_ >= 0) {
        CloseListener();
        // Ours until the live lock goes: nobody else can have bound the name meanwhile.
        ::unlink(FileNameBytes(path_).constData());
    }
    if (liveFd_ >= 0)
        ::close(liveFd_);
}

InstanceServer::ListenResult InstanceServer::Listen() {
    if (liveFd_ >= 0)
        return ListenResult::Listening;
    const QByteArray path = FileNameBytes(path_);
    if (static_cast<size_t>(path.size()) > kMaxSocketPath || !path.startsWith('/')) {
        error_ = QStringLiteral("no usable socket folder");
        return ListenResult::Failed;
    }
    // Starts that race for the name take turns: the probe, the removal of a stale socket
    // and the listen are one step.
    const int lockFd = OpenLockFile(path + ".lock", true);
    if (lockFd < 0 || FlockRetrying(lockFd, LOCK_EX) != 0) {
        error_ = QStringLiteral("cannot lock %1.lock: %2").arg(path_, QString::fromLocal8Bit(std::strerror(errno)));
        if (lockFd >= 0)
            ::close(lockFd);
        return ListenResult::Failed;
    }
    struct Unlock {
        int fd;
        ~Unlock() { ::close(fd); }
    } unlock{lockFd};

    const int live = OpenLockFile(path + ".live", true);
    if (live < 0) {
        error_ = QStringLiteral("cannot open %1.live").arg(path_);
        return ListenResult::Failed;
    }
    if (FlockRetrying(live, LOCK_EX | LOCK_NB) != 0) {
        ::close(live);
        error_ = QStringLiteral("another instance listens");
        return ListenResult::OtherInstance;
    }
    // Nobody holds the name; a socket that still answers belongs to a program that keeps
    // no live lock and is left alone all the same.
    if (SocketAnswers(path)) {
        ::close(live);
        error_ = QStringLiteral("another instance listens");
        return ListenResult::OtherInstance;
    }
    liveFd_ = live;
    if (!OpenListener()) {
        ::close(liveFd_);
        liveFd_ = -1;
        return ListenResult::Failed;
    }
    return ListenResult::Listening;
}

bool InstanceServer::OpenListener() {
    const QByteArray path = FileNameBytes(path_);
    sockaddr_un addr{};
    MakeAddress(path, addr);
    // Left over from a crash (the live lock is ours, so nobody listens there).
    ::unlink(path.constData());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
        ::chmod(path.constData(), 0600) != 0 || ::listen(fd, 128) != 0) {
        error_ = QString::fromLocal8Bit(std::strerror(errno));
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    struct stat st {};
    boundIno_ = ::lstat(path.constData(), &st) == 0 ? static_cast<unsigned long long>(st.st_ino) : 0;
    listenFd_ = fd;
    if (serving_) {
        acceptNotifier_ = new QSocketNotifier(listenFd_, QSocketNotifier::Read, this);
        connect(acceptNotifier_, &QSocketNotifier::activated, this, &InstanceServer::OnAcceptable);
    }
    return true;
}

void InstanceServer::CloseListener() {
    if (acceptNotifier_) {
        acceptNotifier_->setEnabled(false);
        acceptNotifier_->deleteLater();
        acceptNotifier_ = nullptr;
    }
    if (listenFd_ >= 0)
        ::close(listenFd_);
    listenFd_ = -1;
}

void InstanceServer::Serve() {
    if (serving_ || listenFd_ < 0)
        return;
    serving_ = true;
    acceptNotifier_ = new QSocketNotifier(listenFd_, QSocketNotifier::Read, this);
    connect(acceptNotifier_, &QSocketNotifier::activated, this, &InstanceServer::OnAcceptable);
    tick_ = new QTimer(this);
    connect(tick_, &QTimer::timeout, this, &InstanceServer::OnTick);
    tick_->start(250);
}

void InstanceServer::OnAcceptable() {
    // A bounded batch per wake-up, so a flood cannot hold the thread.
    for (int i = 0; i < 64 && listenFd_ >= 0; ++i) {
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            switch (errno) {
            case EAGAIN:
#if EAGAIN != EWOULDBLOCK
            case EWOULDBLOCK:
#endif
                return;
            case EINTR:
            case ECONNABORTED:
            case EPROTO:
                continue;
            case EMFILE:
            case ENFILE:
            case ENOBUFS:
            case ENOMEM:
                // Out of descriptors: keep listening, and look again on the next tick.
                ++acceptPauses_;
                if (acceptNotifier_)
                    acceptNotifier_->setEnabled(false);
                return;
            default:
                // The listening socket itself failed: listen again under the same name.
                CloseListener();
                OpenListener();
                return;
            }
        }
        if (!PeerIsSameUser(fd) || static_cast<int>(clients_.size()) >= kMaxConnections) {
            ::close(fd);
            continue;
        }
        auto c = std::make_unique<Client>();
        c->fd = fd;
        c->deadline = QDeadlineTimer(kRecordMs);
        c->notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        Client* raw = c.get();
        connect(c->notifier, &QSocketNotifier::activated, this, [this, raw] { OnReadable(raw); });
        clients_.push_back(std::move(c));
    }
}

void InstanceServer::Drop(Client* c) {
    for (auto it = clients_.begin(); it != clients_.end(); ++it) {
        if (it->get() != c)
            continue;
        c->notifier->setEnabled(false);
        c->notifier->deleteLater();
        ::close(c->fd);
        clients_.erase(it);
        return;
    }
}

void InstanceServer::OnTick() {
    for (size_t i = clients_.size(); i-- > 0;)
        if (!clients_[i]->busy && clients_[i]->deadline.hasExpired())
            Drop(clients_[i].get());
    if (acceptNotifier_ && !acceptNotifier_->isEnabled())
        acceptNotifier_->setEnabled(true);
    // A socket file that was removed or replaced under us: take the name again.
    struct stat st {};
    if (listenFd_ >= 0 && (::lstat(FileNameBytes(path_).constData(), &st) != 0 ||
                           static_cast<unsigned long long>(st.st_ino) != boundIno_)) {
        CloseListener();
        OpenListener();
    }
}

HandOffCut CutHandOffRecord(const QByteArray& gathered) {
    HandOffCut cut;
    if (gathered.size() < 8) {
        cut.need = 8 - gathered.size();
        return cut;
    }
    const uint32_t len = Le32(gathered.constData() + 4);
    if (len > static_cast<uint32_t>(kMaxHandOffPath + 1)) {
        cut.kind = HandOffCut::Refused;
        return cut;
    }
    const int64_t whole = 8 + static_cast<int64_t>(len);
    if (gathered.size() < whole) {
        cut.need = whole - gathered.size();
        return cut;
    }
    cut.kind = HandOffCut::Whole;
    cut.tag = Le32(gathered.constData());
    cut.data = gathered.mid(8, static_cast<qsizetype>(len));
    return cut;
}

QString InstanceServer::CheckRecord(uint32_t tag, const QByteArray& data) {
    if (tag != 0 || data.size() < 2 || data.size() > kMaxHandOffPath + 1 || data.back() != '\0')
        return {};
    const QByteArray bytes = data.left(data.size() - 1);
    // A relative name would be taken against this program's folder, not the sender's.
    if (bytes.contains('\0') || !bytes.startsWith('/') || !IsRegularFile(bytes))
        return {};
    return FileNameFromBytes(bytes);
}

void InstanceServer::OnReadable(Client* c) {
    for (;;) {
        const HandOffCut cut = CutHandOffRecord(c->buf);
        if (cut.kind == HandOffCut::Refused) {
            // Not a record of ours: answer and drop the connection rather than wait for it.
            const QByteArray no = Le32Bytes(0);
            [[maybe_unused]] const ssize_t w = ::send(c->fd, no.constData(), 4, MSG_NOSIGNAL | MSG_DONTWAIT);
            Drop(c);
            return;
        }
        if (cut.kind == HandOffCut::More) {
            char tmp[kMaxHandOffPath + 16];
            const ssize_t r = ::recv(c->fd, tmp, static_cast<size_t>(std::min<int64_t>(cut.need, sizeof tmp)), 0);
            if (r == 0) {
                Drop(c);
                return;
            }
            if (r < 0) {
                if (errno == EINTR)
                    continue;
                if (errno != EAGAIN && errno != EWOULDBLOCK)
                    Drop(c);
                return;
            }
            c->buf.append(tmp, r);
            continue;
        }
        int result = 0;
        const QString path = CheckRecord(cut.tag, cut.data);
        c->buf.clear();
        if (!path.isEmpty() && handler_) {
            // The handler may show a window and run a loop of its own: this connection waits.
            c->busy = true;
            c->notifier->setEnabled(false);
            result = handler_(path);
            c->busy = false;
            c->notifier->setEnabled(true);
        }
        const QByteArray answer = Le32Bytes(static_cast<uint32_t>(result));
        if (::send(c->fd, answer.constData(), 4, MSG_NOSIGNAL | MSG_DONTWAIT) != 4) {
            Drop(c);
            return;
        }
        c->deadline = QDeadlineTimer(kRecordMs);
    }
}

}  // namespace platform
