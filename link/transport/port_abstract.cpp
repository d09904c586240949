#include "link/transport/port_abstract.h"

#include "core/format.h"
#include "core/trace.h"
#include "link/transport/transport_clock.h"
#include "link/transport/transport_texts.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

namespace zlink {

int WsaCodeOf(int err) {
    switch (err) {
    case EFAULT: return 10014;
    case EINVAL: return 10022;
    case EMFILE:
    case ENFILE: return 10024;
    case EALREADY:
    case EINPROGRESS: return 10036;
    case ENOTSOCK:
    case EBADF: return 10038;
    case EMSGSIZE: return 10040;
    case EPROTOTYPE: return 10041;
    case ENOPROTOOPT: return 10042;
    case EPROTONOSUPPORT: return 10043;
    case ESOCKTNOSUPPORT: return 10044;
    case EOPNOTSUPP: return 10045;
    case EAFNOSUPPORT: return 10047;
    case EADDRINUSE: return 10048;
    case EADDRNOTAVAIL: return 10049;
    case ENETDOWN: return 10050;
    case ENETUNREACH: return 10051;
    case ENETRESET: return 10052;
    case ECONNABORTED: return 10053;
    case ECONNRESET:
    case EPIPE: return 10054;
    case ENOBUFS:
    case ENOMEM: return 10055;
    case EISCONN: return 10056;
    case ENOTCONN: return 10057;
    case ESHUTDOWN: return 10058;
    case ETIMEDOUT: return 10060;
    case ECONNREFUSED: return 10061;
    case EHOSTDOWN: return 10064;
    case EHOSTUNREACH: return 10065;
    case EACCES: return 10013;
    default: return err;
    }
}

bool IsRestartError(int code) {
    switch (code) {
    case 10050: case 10052: case 10057: case 10058: case 10053:
    case 10060: case 10054: case 10038: case 10064: case 10065:
        return true;
    default:
        return false;
    }
}

TWaitPortThread::TWaitPortThread(QObject* control, TUDPAbstractSocket* port)
    : core::TThreadPublicSync(control), port_(port) {}

TWaitPortThread::~TWaitPortThread() {
    Terminate();
    if (port_)
        port_->Wake();
    WaitFor();
}

void TWaitPortThread::Execute() { port_->RunReader(this); }

TUDPAbstractSocket::TUDPAbstractSocket(QObject* control) : control_(control) {
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

TUDPAbstractSocket::~TUDPAbstractSocket() {
    Shutdown();
    if (wakeFd_ >= 0)
        ::close(wakeFd_);
}

void TUDPAbstractSocket::Open(uint32_t port, const uint8_t* params, int size) {
    try {
        SetParams(params, size);
        const int created = CreateSocket(params, size);
        if (created == -1 || handle_ <= 0)
            throw EUDPSocketError(GetCreateErrorText(WsaCodeOf(errno)));
        if (SetOptions() == -1)
            throw EUDPSocketError(GetSetupErrorText(WsaCodeOf(errno)));
        if (CreateMsgBuf() == -1)
            throw EUDPSocketError(GetBufferErrorText(WsaCodeOf(errno)));
        port_ = port;
        if (Bind() == -1)
            throw EUDPSocketError(GetBindErrorText(WsaCodeOf(errno)));
        reader_ = CreateReaderThread();
        if (!reader_)
            throw EUDPSocketError(TTextStd(txNoReaderThread));
        reader_->SetPriority(core::tpHighest);
        reader_->Start();
    } catch (...) {
        Shutdown();
        throw;
    }
}

void TUDPAbstractSocket::Shutdown() {
    if (shutDown_)
        return;
    shutDown_ = true;
    StopThread();
    reader_.reset();
    CloseSocket();
}

void TUDPAbstractSocket::StopThread() {
    stopping_.store(true);
    if (reader_ && !reader_->Terminated())
        reader_->Terminate();
    Wake();
}

void TUDPAbstractSocket::CloseSocket() {
    if (handle_ > 0)
        ::close(handle_);
    handle_ = 0;
}

void TUDPAbstractSocket::Wake() {
    if (wakeFd_ >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t r = ::write(wakeFd_, &one, sizeof one);
    }
}

int TUDPAbstractSocket::CreateMsgBuf() {
    buf_.assign(kMsgBufSize, 0);
    return 0;
}

std::unique_ptr<TWaitPortThread> TUDPAbstractSocket::CreateReaderThread() {
    return std::make_unique<TWaitPortThread>(control_, this);
}

void TUDPAbstractSocket::SetOnReceive(TReceiveHandler h) {
    std::lock_guard lock(handlerLock_);
    onReceive_ = std::move(h);
}

void TUDPAbstractSocket::SetOnConnect(TConnectHandler h) {
    std::lock_guard lock(handlerLock_);
    onConnect_ = std::move(h);
}

void TUDPAbstractSocket::CallReceive(TWaitPortThread* t, uint32_t addr, uint32_t port, uint8_t* buf, int len,
                                     int& consumed) {
    TReceiveHandler h;
    {
        std::lock_guard lock(handlerLock_);
        h = onReceive_;
    }
    if (h)
        h(t, addr, port, buf, len, consumed);
    else
        consumed = len;
}

void TUDPAbstractSocket::CallConnect(TWaitPortThread* t, uint32_t la, uint32_t lp, uint32_t pa, uint32_t pp,
                                     bool connected) {
    TConnectHandler h;
    {
        std::lock_guard lock(handlerLock_);
        h = onConnect_;
    }
    if (h)
        h(t, la, lp, pa, pp, connected);
}

void TUDPAbstractSocket::CallTextHook(const std::string& text) {
    TTextHook h;
    {
        std::lock_guard lock(handlerLock_);
        h = textHook_;
    }
    if (h)
        h(text);
}

int TUDPAbstractSocket::LockedSendTo(uint32_t addr, uint32_t port, const uint8_t* data, int len) {
    std::lock_guard lock(sendLock_);
    ++counters_.sendCalls;
    const int r = SendTo(addr, port, data, len);
    if (r >= 0)
        ++counters_.sendsOk;
    return r;
}

bool TUDPAbstractSocket::WaitReadable(int fd, int timeoutMs) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    for (;;) {
        if (stopping_.load())
            return false;
        const int r = ::poll(fds, 2, timeoutMs);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        if (fds[1].revents & POLLIN) {
            uint64_t v;
            [[maybe_unused]] ssize_t n = ::read(wakeFd_, &v, sizeof v);
            if (stopping_.load())
                return false;
        }
        if (fds[0].revents & (POLLIN | POLLERR | POLLHUP))
            return true;
        if (fds[1].revents & POLLIN)
            return false;
    }
}

bool TUDPAbstractSocket::Pause(int ms) {
    // The wake-up may already have been taken by the wait that noticed the stop.
    if (stopping_.load())
        return false;
    pollfd fd{wakeFd_, POLLIN, 0};
    const int r = ::poll(&fd, 1, ms);
    if (r > 0) {
        uint64_t v;
        [[maybe_unused]] ssize_t n = ::read(wakeFd_, &v, sizeof v);
        return false;
    }
    return !stopping_.load();
}

// The reader loop of sockets, TCP slaves and TCP clients.
void TUDPAbstractSocket::RunReader(TWaitPortThread* thread) {
    while (!thread->Terminated()) {
        thread->SetState(TPortState::Connecting);
        if (Connect() != 0) {
            Pause(100);
            continue;
        }
        if (thread->Terminated())
            break;
        NotifyConnect(thread, true);
        fill_ = 0;
        skip_ = 0;
        bool restart = false;
        while (!thread->Terminated() && !restart) {
            thread->SetState(TPortState::Waiting);
            // Never read past the buffer: a peer that sends a message the framing cannot
            // place would otherwise fill it; then the kept bytes are dropped to resynchronise.
            int space = static_cast<int>(buf_.size()) - fill_;
            if (space <= 0) {
                core::DebugWriteLn(core::DebugFile(), core::TraceLevelFor("4", 4),
                                   core::Format("%s: receive buffer full, %d bytes dropped", GetPortName().c_str(),
                                                fill_));
                fill_ = 0;
                space = static_cast<int>(buf_.size());
            }
            TRecvResult r = Receive(buf_.data() + fill_, std::min(MaxRead(), space));
            // The pause after a receive is for serial lines; on a socket it only delays the
            // answer a block download waits for (about a microsecond per yield).
            if (!ipFlag_)
                ZeroSleep();
            thread->SetState(TPortState::Handling);
            if (r.bytes < 0 && r.error == 0)
                continue;  // woken
            ++counters_.recvCalls;
            if (r.bytes > 0) {
                ++counters_.packetsReceived;
                fill_ += r.bytes;
                if (skip_ > 0) {
                    // The rest of a frame the framing dropped whole.
                    const int n = static_cast<int>(std::min<int64_t>(skip_, fill_));
                    std::memmove(buf_.data(), buf_.data() + n, static_cast<size_t>(fill_ - n));
                    fill_ -= n;
                    skip_ -= n;
                }
                while (fill_ > 0) {
                    int consumed = 0;
                    CallReceive(thread, r.addr, r.port, buf_.data(), fill_, consumed);
                    if (consumed <= 0)
                        break;
                    if (consumed >= fill_) {
                        // A frame dropped whole may go on past what has come so far.
                        skip_ = consumed - fill_;
                        fill_ = 0;
                        break;
                    }
                    std::memmove(buf_.data(), buf_.data() + consumed, static_cast<size_t>(fill_ - consumed));
                    fill_ -= consumed;
                    if (fill_ > kMaxKept)
                        fill_ = kMaxKept;
                }
            } else if (r.bytes == 0 || IsRestartError(r.error)) {
                OnDisconnected();
                NotifyConnect(thread, false);
                restart = true;
            } else {
                fill_ = 0;
            }
        }
    }
}

void TUDPAbstractSocket::NotifyConnect(TWaitPortThread* t, bool connected) {
    CallConnect(t, LocalAddr(), port_, 0, 0, connected);
}

std::string TUDPAbstractSocket::GetCreateErrorText(int code) const {
    return SocketErrorText(TSocketStep::Create, "0.0.0.0", static_cast<int>(port_), code);
}
std::string TUDPAbstractSocket::GetSetupErrorText(int code) const {
    return SocketErrorText(TSocketStep::Setup, "0.0.0.0", static_cast<int>(port_), code);
}
std::string TUDPAbstractSocket::GetBufferErrorText(int code) const {
    return SocketErrorText(TSocketStep::Get, "0.0.0.0", static_cast<int>(port_), code);
}
std::string TUDPAbstractSocket::GetBindErrorText(int code) const {
    return SocketErrorText(TSocketStep::Bind, "0.0.0.0", static_cast<int>(port_), code);
}

}  // namespace zlink
