#include "link/transport/port_ip.h"

#include "core/cmdline.h"
#include "core/format.h"
#include "core/trace.h"
#include "link/transport/packet_record.h"
#include "link/transport/transport_clock.h"
#include "link/transport/transport_texts.h"

#include <QDateTime>
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace zlink {

namespace {
std::atomic<uint64_t> g_connectSeq{0};

double NowMs() {
    using namespace std::chrono;
    return duration<double, std::milli>(system_clock::now().time_since_epoch()).count();
}

sockaddr_in MakeAddr(uint32_t addr, uint32_t port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = addr;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    return sa;
}

void SetNonBlocking(int fd, bool on) {
    const int fl = ::fcntl(fd, F_GETFL, 0);
    if (fl >= 0)
        ::fcntl(fd, F_SETFL, on ? (fl | O_NONBLOCK) : (fl & ~O_NONBLOCK));
}
}  // namespace

std::vector<uint8_t> TIPPortParams::Encode() const {
    std::vector<uint8_t> out(20);
    PutU32(out.data(), localAddr);
    PutU32(out.data() + 4, localPort);
    PutU32(out.data() + 8, peerAddr);
    PutU32(out.data() + 12, peerPort);
    PutU32(out.data() + 16, backlog);
    return out;
}

uint32_t ParseIPv4(const std::string& dotted) {
    in_addr a{};
    if (::inet_pton(AF_INET, dotted.c_str(), &a) != 1)
        return 0;
    return a.s_addr;
}

std::string IPv4Text(uint32_t addr) {
    in_addr a{};
    a.s_addr = addr;
    char buf[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &a, buf, sizeof buf);
    return buf;
}

// No SO_DONTROUTE: Linux honours it, and recorders behind a gateway would become unreachable.
int ApplySocketOptions(int fd, bool udp) {
    int on = 1;
    if (udp && ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0)
        return -1;
    int rcv = udp ? 4194304 : 1048576;
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcv, sizeof rcv) != 0)
        return -1;
    int snd = 16384;
    if (::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &snd, sizeof snd) != 0)
        return -1;
    if (!udp) {
        const bool soft = core::IsCmdLineParam(QStringLiteral("SoftCloseSocket"));
        if (soft || core::IsCmdLineParam(QStringLiteral("HardCloseSocket"))) {
            linger l{};
            l.l_onoff = 1;
            l.l_linger = soft ? 1 : 0;
            if (::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l) != 0)
                return -1;
        }
    }
    SetNonBlocking(fd, false);
    return 0;
}

// ---- UDP ----

void TUDPIPSocket::SetParams(const uint8_t* params, int size) {
    if (params && size > 7) {
        localAddr_ = GetU32(params);
        localPort_ = GetU32(params + 4);
    }
}

int TUDPIPSocket::CreateSocket(const uint8_t*, int) {
    handle_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (handle_ == 0) {
        // Descriptor 0 reads as "none": keep the socket elsewhere.
        const int again = ::fcntl(handle_, F_DUPFD_CLOEXEC, 3);
        ::close(handle_);
        handle_ = again;
    }
    return handle_ < 0 ? -1 : 0;
}

int TUDPIPSocket::Bind() {
    const uint32_t p = port_ ? port_ : localPort_;
    sockaddr_in sa = MakeAddr(localAddr_, p);
    if (::bind(handle_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0)
        return -1;
    socklen_t len = sizeof sa;
    if (::getsockname(handle_, reinterpret_cast<sockaddr*>(&sa), &len) == 0) {
        localAddr_ = sa.sin_addr.s_addr;
        port_ = ntohs(sa.sin_port);
        localPort_ = port_;
    }
    return 0;
}

int TUDPIPSocket::Connect() { return 0; }

TRecvResult TUDPIPSocket::Receive(uint8_t* buf, int max) {
    TRecvResult r;
    r.bytes = -1;
    // One blocking call per datagram: the reader sleeps in recvfrom until the answer is
    // there, as a plain lock-step client does. A stop shuts the socket down for reading,
    // which ends the call at once.
    for (;;) {
        if (stopping_.load())
            return r;
        sockaddr_in from{};
        socklen_t len = sizeof from;
        // MSG_TRUNC reports the datagram's true size, so an oversized one is seen and
        // dropped instead of being handed on cut.
        const ssize_t n =
            ::recvfrom(handle_, buf, static_cast<size_t>(max), MSG_TRUNC, reinterpret_cast<sockaddr*>(&from), &len);
        if (stopping_.load())
            return r;
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
                continue;
            r.error = WsaCodeOf(errno);
            return r;
        }
        if (n > max) {
            r.error = 10040;  // message too long: not a restart error, the datagram is dropped
            return r;
        }
        r.bytes = static_cast<int>(n);
        r.addr = from.sin_addr.s_addr;
        r.port = ntohs(from.sin_port);
        return r;
    }
}

void TUDPIPSocket::StopThread() {
    TUDPAbstractSocket::StopThread();
    // Wakes a datagram reader out of its blocking recvfrom (the socket is closed next
    // anyway); stream sockets wait in poll() and are woken there.
    if (!IsTcp() && handle_ > 0)
        ::shutdown(handle_, SHUT_RD);
}

int TUDPIPSocket::SendTo(uint32_t addr, uint32_t port, const uint8_t* data, int len) {
    if (handle_ <= 0)
        return -1;
    sockaddr_in sa = MakeAddr(addr, port);
    const ssize_t n = ::sendto(handle_, data, static_cast<size_t>(len), MSG_NOSIGNAL,
                               reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    return n < 0 ? -1 : static_cast<int>(n);
}

std::string TUDPIPSocket::GetCreateErrorText(int code) const {
    return SocketErrorText(TSocketStep::Create, IPv4Text(localAddr_), static_cast<int>(port_), code);
}
std::string TUDPIPSocket::GetSetupErrorText(int code) const {
    return SocketErrorText(TSocketStep::Setup, IPv4Text(localAddr_), static_cast<int>(port_), code);
}
std::string TUDPIPSocket::GetBufferErrorText(int code) const {
    return SocketErrorText(TSocketStep::Get, IPv4Text(localAddr_), static_cast<int>(port_), code);
}
std::string TUDPIPSocket::GetBindErrorText(int code) const {
    return SocketErrorText(TSocketStep::Bind, IPv4Text(localAddr_), static_cast<int>(port_), code);
}

// ---- TCP common ----

void TTCPIPAbstractSocket::SetParams(const uint8_t* params, int size) {
    TUDPIPSocket::SetParams(params, size);
    if (params && size > 15) {
        peerAddr_ = GetU32(params + 8);
        peerPort_ = GetU32(params + 12);
    }
}

int TTCPIPAbstractSocket::CreateSocket(const uint8_t*, int) {
    handle_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (handle_ == 0) {
        const int again = ::fcntl(handle_, F_DUPFD_CLOEXEC, 3);
        ::close(handle_);
        handle_ = again;
    }
    if (handle_ < 0)
        return -1;
    // Before the bind, so a restarted program gets its fixed ports back while the old
    // connections linger in TIME_WAIT.
    const int on = 1;
    ::setsockopt(handle_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    return 0;
}

void TTCPIPAbstractSocket::SetOnReceive(TReceiveHandler h) {
    {
        std::lock_guard lock(userLock_);
        userReceive_ = std::move(h);
    }
    TUDPAbstractSocket::SetOnReceive(
        [this](TWaitPortThread* t, uint32_t a, uint32_t p, uint8_t* b, int l, int& c) { DoReceive(t, a, p, b, l, c); });
}

void TTCPIPAbstractSocket::SetOnConnect(TConnectHandler h) {
    {
        std::lock_guard lock(userLock_);
        userConnect_ = std::move(h);
    }
    TUDPAbstractSocket::SetOnConnect(
        [this](TWaitPortThread* t, uint32_t la, uint32_t lp, uint32_t pa, uint32_t pp, bool c) {
            DoConnect(t, la, lp, pa, pp, c);
        });
}

void TTCPIPAbstractSocket::SetFramingHook(TFramingHook h) {
    std::lock_guard lock(userLock_);
    framing_ = std::move(h);
}

int TTCPIPAbstractSocket::MaxRead() const {
    std::lock_guard lock(userLock_);
    return framing_ ? kMaxRead : kMsgBufSize;
}

int TTCPIPSlaveServerSocket::MaxRead() const { return server_->MaxRead(); }

void TTCPIPAbstractSocket::DoReceive(TWaitPortThread* t, uint32_t addr, uint32_t port, uint8_t* buf, int len,
                                     int& consumed) {
    TReceiveHandler user;
    TFramingHook hook;
    {
        std::lock_guard lock(userLock_);
        user = userReceive_;
        hook = framing_;
    }
    int msgLen = len;
    if (hook) {
        msgLen = 0;
        consumed = 0;
        hook(buf, len, msgLen, consumed);
    } else {
        consumed = len;
    }
    if (msgLen > 0 && user) {
        int dummy = msgLen;
        user(t, addr, port, buf, std::min(msgLen, len), dummy);
    }
}

void TTCPIPAbstractSocket::DoConnect(TWaitPortThread* t, uint32_t la, uint32_t lp, uint32_t pa, uint32_t pp,
                                     bool connected) {
    TConnectHandler user;
    {
        std::lock_guard lock(userLock_);
        user = userConnect_;
    }
    if (user)
        user(t, la, lp, pa, pp, connected);
}

void TTCPIPAbstractSocket::NotifyConnect(TWaitPortThread* t, bool connected) {
    if (connected)
        CallConnect(t, localAddr_, port_, peerAddr_.load(), peerPort_.load(), true);
    else
        CallConnect(t, localAddr_, port_, lastPeerAddr_.load(), lastPeerPort_.load(), false);
}

void TTCPIPAbstractSocket::MarkConnected(uint32_t addr, uint32_t port) {
    peerAddr_ = addr;
    peerPort_ = port;
    connectTime_ = NowMs();
    connectNs_ = SteadyNs();
    activityNs_ = connectNs_.load();
    connectSeq_ = ++g_connectSeq;
    ++connectCount_;
    connected_ = true;
}

void TTCPIPAbstractSocket::OnDisconnected() {
    lastPeerAddr_ = peerAddr_.load();
    lastPeerPort_ = peerPort_.load();
    connected_ = false;
}

TRecvResult TTCPIPAbstractSocket::ReceiveFor(uint8_t* buf, int max, int timeoutMs) {
    TRecvResult r;
    r.bytes = -1;
    const int fd = connFd_.load();
    if (fd < 0) {
        r.error = 10057;
        return r;
    }
    if (!WaitReadable(fd, timeoutMs))
        return r;
    const ssize_t n = ::recv(fd, buf, static_cast<size_t>(max), MSG_DONTWAIT);
    if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
            return r;
        r.error = WsaCodeOf(errno);
        return r;
    }
    r.bytes = static_cast<int>(n);
    r.addr = peerAddr_.load();
    r.port = peerPort_.load();
    if (n > 0)
        activityNs_.store(SteadyNs(), std::memory_order_relaxed);
    return r;
}

int TTCPIPAbstractSocket::SendOn(int fd, const uint8_t* data, int len) {
    if (fd < 0)
        return -1;
    int sent = 0;
    while (sent < len) {
        const ssize_t n = ::send(fd, data + sent, static_cast<size_t>(len - sent), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        sent += static_cast<int>(n);
    }
    return sent;
}

void TTCPIPAbstractSocket::DropConnection() {
    const int fd = connFd_.load();
    if (fd >= 0)
        ::shutdown(fd, SHUT_RDWR);
}

void TTCPIPAbstractSocket::CloseConnection() {
    const int fd = connFd_.load();
    if (fd < 0)
        return;
    ::shutdown(fd, SHUT_WR);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The reader owns the descriptor: it sees the end of the stream and closes it itself.
    ::shutdown(fd, SHUT_RD);
}

// ---- TCP server ----

int TTCPIPServerSocket::ClampBacklog(int backlog) {
    if (backlog < 2)
        return 1;
    if (backlog > 24)
        return 25;
    return backlog;
}

void TTCPIPServerSocket::SetParams(const uint8_t* params, int size) {
    TTCPIPAbstractSocket::SetParams(params, size);
    if (params && size >= 20) {
        backlog_ = ClampBacklog(static_cast<int>(GetU32(params + 16)));
        peerAddr_ = 0;
        peerPort_ = 0;
    } else {
        backlog_ = 1;
    }
}

int TTCPIPServerSocket::Connect() {
    if (::listen(handle_, backlog_) != 0)
        return -1;
    // Several slaves wait on the one listening socket; the ones that lose the race for a
    // connection must not block in accept.
    SetNonBlocking(handle_, true);
    std::lock_guard lock(slavesLock_);
    for (int i = 0; i < backlog_; ++i) {
        auto s = std::make_unique<TTCPIPSlaveServerSocket>(control_, this);
        TTCPIPSlaveServerSocket* raw = s.get();
        s->TUDPAbstractSocket::SetOnReceive(
            [this, raw](TWaitPortThread* t, uint32_t a, uint32_t p, uint8_t* b, int l, int& c) {
                SlaveReceive(raw, t, a, p, b, l, c);
            });
        s->TUDPAbstractSocket::SetOnConnect(
            [this, raw](TWaitPortThread* t, uint32_t la, uint32_t lp, uint32_t pa, uint32_t pp, bool c) {
                SlaveConnect(raw, t, la, lp, pa, pp, c);
            });
        s->Open(port_, nullptr, 0);
        slaves_.push_back(std::move(s));
    }
    listening_ = true;
    return 0;
}

void TTCPIPServerSocket::RunReader(TWaitPortThread* thread) {
    thread->SetState(TPortState::Connecting);
    while (!thread->Terminated()) {
        int rc = -1;
        try {
            rc = Connect();
        } catch (const std::exception& e) {
            core::DebugWriteLn(core::DebugFile(), -1, core::Format("TCP server: %s", e.what()), true, true);
        }
        if (rc == 0)
            break;
        Pause(100);
    }
    thread->SetState(TPortState::Waiting);
    // The listening thread keeps a slave free for a waiting connection.
    while (!thread->Terminated())
        if (!MakeRoom())
            Pause(100);
}

void TTCPIPServerSocket::SetSlotKeeper(TKeepCheck keep) {
    std::lock_guard lock(keepLock_);
    keep_ = std::move(keep);
}

bool TTCPIPServerSocket::MakeRoom() {
    TKeepCheck keep;
    {
        std::lock_guard lock(keepLock_);
        keep = keep_;
    }
    if (!keep || !listening_.load())
        return false;
    struct TCandidate {
        uint64_t seq;
        uint32_t addr, port;
        int64_t activity;
    };
    std::vector<TCandidate> candidates;
    const int64_t now = SteadyNs();
    {
        std::lock_guard lock(slavesLock_);
        for (auto& s : slaves_) {
            if (!s->Connected())
                return false;  // a slave is free: it takes the next connection itself
            if (now - s->ConnectNs() > int64_t(kRoomGraceMs) * 1'000'000)
                candidates.push_back({s->ConnectSeq(), s->PeerAddr(), s->PeerPort(), s->ActivityNs()});
        }
    }
    // Does a connection wait? The listening socket is readable then.
    pollfd p{handle_, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN))
        return false;
    std::sort(candidates.begin(), candidates.end(),
              [](const TCandidate& a, const TCandidate& b) { return a.activity < b.activity; });
    for (const TCandidate& c : candidates) {
        if (keep(c.addr, c.port))
            continue;
        bool dropped = false;
        {
            std::lock_guard lock(slavesLock_);
            for (auto& s : slaves_)
                if (s->Connected() && s->ConnectSeq() == c.seq) {
                    s->DropConnection();
                    dropped = true;
                }
        }
        if (!dropped)
            return false;  // it went by itself meanwhile
        ++roomCloses_;
        core::DebugWriteLn(core::DebugFile(), core::TraceLevelFor("4", 4),
                           core::Format("%s %d: все %d соединений заняты, закрыто соединение с %s:%u, молчавшее %lld мс",
                                        GetPortName().c_str(), int(port_), backlog_, IPv4Text(c.addr).c_str(),
                                        unsigned(c.port), static_cast<long long>((now - c.activity) / 1'000'000)));
        // The slave takes the waiting connection before the next look.
        for (int i = 0; i < 50 && !Stopping(); ++i) {
            {
                std::lock_guard lock(slavesLock_);
                bool gone = true;
                for (auto& s : slaves_)
                    gone = gone && !(s->Connected() && s->ConnectSeq() == c.seq);
                if (gone)
                    break;
            }
            Pause(10);
        }
        return true;
    }
    return false;
}

void TTCPIPServerSocket::StopThread() {
    std::vector<std::unique_ptr<TTCPIPSlaveServerSocket>> slaves;
    {
        std::lock_guard lock(slavesLock_);
        slaves.swap(slaves_);
    }
    slaves.clear();  // each stops its reader and closes its connection
    TTCPIPAbstractSocket::StopThread();
}

void TTCPIPServerSocket::CloseSocket() {
    {
        std::lock_guard lock(slavesLock_);
        slaves_.clear();
    }
    TTCPIPAbstractSocket::CloseSocket();
    listening_ = false;
}

int TTCPIPServerSocket::SlaveCount() const {
    std::lock_guard lock(slavesLock_);
    return static_cast<int>(slaves_.size());
}

int TTCPIPServerSocket::ConnectedCount() const {
    std::lock_guard lock(slavesLock_);
    return static_cast<int>(std::count_if(slaves_.begin(), slaves_.end(), [](auto& s) { return s->Connected(); }));
}

void TTCPIPServerSocket::SetVetting(int limitMs, TAdmitCheck admits) {
    std::lock_guard lock(vetLock_);
    admits_ = std::move(admits);
    vettingMs_ = std::max(limitMs, 0);
}

bool TTCPIPServerSocket::AdmitsPeer(uint32_t addr, uint32_t port) const {
    TAdmitCheck check;
    {
        std::lock_guard lock(vetLock_);
        check = admits_;
    }
    return check && check(addr, port);
}

bool TTCPIPServerSocket::AdmitClient(uint32_t addr, uint32_t port) {
    std::lock_guard lock(slavesLock_);
    for (auto& s : slaves_)
        if (s->Connected() && s->PeerAddr() == addr && s->PeerPort() == port) {
            s->Admit();
            return true;
        }
    return false;
}

int TTCPIPServerSocket::SendTo(uint32_t addr, uint32_t port, const uint8_t* data, int len) {
    TTCPIPSlaveServerSocket* target = nullptr;
    {
        std::lock_guard lock(slavesLock_);
        for (auto& s : slaves_) {
            if (!s->Connected())
                continue;
            if ((addr == 0 && port == 0) ||
                (s->PeerAddr() == addr && (port == 0 || s->PeerPort() == port))) {
                target = s.get();
                break;
            }
        }
        if (target)
            return target->SendTo(addr, port, data, len);
    }
    return -1;
}

bool TTCPIPServerSocket::OwnsThread(const core::TThreadPublicSync* thread) const {
    if (thread == reader_.get())
        return true;
    return FindSlave(thread) != nullptr;
}

bool TTCPIPServerSocket::IsClientConnected(uint32_t addr, uint32_t port) const {
    std::lock_guard lock(slavesLock_);
    for (auto& s : slaves_)
        if (s->Connected() && s->PeerAddr() == addr && (port == 0 || s->PeerPort() == port))
            return true;
    return false;
}

bool TTCPIPServerSocket::FindClientPort(uint32_t addr, uint32_t port, uint32_t& peerPort) const {
    std::lock_guard lock(slavesLock_);
    for (auto& s : slaves_)
        if (s->Connected() && s->PeerAddr() == addr && (port == 0 || s->PeerPort() == port)) {
            peerPort = s->PeerPort();
            return true;
        }
    return false;
}

TTCPIPSlaveServerSocket* TTCPIPServerSocket::FindSlave(const core::TThreadPublicSync* reader) const {
    std::lock_guard lock(slavesLock_);
    for (auto& s : slaves_)
        if (s->Reader() == reader)
            return s.get();
    return nullptr;
}

int TTCPIPServerSocket::CloseClients(uint32_t addr, uint32_t port, bool all) {
    std::vector<TTCPIPSlaveServerSocket*> hits;
    {
        std::lock_guard lock(slavesLock_);
        for (auto& s : slaves_)
            if (s->Connected() && s->PeerAddr() == addr && (port == 0 || s->PeerPort() == port))
                hits.push_back(s.get());
    }
    std::sort(hits.begin(), hits.end(), [](auto* a, auto* b) { return a->ConnectSeq() > b->ConnectSeq(); });
    const size_t from = all ? 0 : 1;
    int closed = 0;
    for (size_t i = from; i < hits.size(); ++i) {
        hits[i]->CloseConnection();
        ++closed;
    }
    return closed;
}

void TTCPIPServerSocket::SlaveReceive(TTCPIPSlaveServerSocket*, TWaitPortThread* t, uint32_t addr, uint32_t port,
                                      uint8_t* buf, int len, int& consumed) {
    TReceiveHandler user;
    TFramingHook hook;
    {
        std::lock_guard lock(userLock_);
        user = userReceive_;
        hook = framing_;
    }
    std::lock_guard lock(recvLock_);
    int msgLen = len;
    consumed = len;
    if (hook)
        hook(buf, len, msgLen, consumed);
    if (msgLen > 0 && user) {
        int dummy = msgLen;
        user(t, addr, port, buf, std::min(msgLen, len), dummy);
    }
}

void TTCPIPServerSocket::SlaveConnect(TTCPIPSlaveServerSocket*, TWaitPortThread* t, uint32_t la, uint32_t lp,
                                      uint32_t pa, uint32_t pp, bool connected) {
    TConnectHandler user;
    {
        std::lock_guard lock(userLock_);
        user = userConnect_;
    }
    {
        std::lock_guard lock(recvLock_);
        if (user)
            user(t, la, lp, pa, pp, connected);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// ---- TCP slave ----

TTCPIPSlaveServerSocket::TTCPIPSlaveServerSocket(QObject* control, TTCPIPServerSocket* server)
    : TTCPIPAbstractSocket(control), server_(server) {}

int TTCPIPSlaveServerSocket::CreateSocket(const uint8_t*, int) {
    handle_ = server_->Handle();
    return handle_ < 0 ? -1 : 0;
}

void TTCPIPSlaveServerSocket::CloseSocket() {
    const int fd = connFd_.exchange(-1);
    if (fd >= 0)
        ::close(fd);
    handle_ = 0;  // the listening handle belongs to the server
}

int TTCPIPSlaveServerSocket::Connect() {
    const int old = connFd_.exchange(-1);
    if (old >= 0) {
        std::lock_guard lock(sendLock_);
        ::close(old);
    }
    while (!Stopping()) {
        if (!WaitReadable(handle_, 250))
            continue;
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const int fd = ::accept4(handle_, reinterpret_cast<sockaddr*>(&from), &len, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED)
                continue;
            return -1;
        }
        connFd_ = fd;
        MarkConnected(from.sin_addr.s_addr, ntohs(from.sin_port));
        BeginVetting();
        return 0;
    }
    return -1;
}

void TTCPIPSlaveServerSocket::BeginVetting() {
    const int limit = server_->VettingLimitMs();
    admitted_ = limit <= 0;
    vetDeadlineNs_ = SteadyNs() + int64_t(limit) * 1'000'000;
}

TRecvResult TTCPIPSlaveServerSocket::Receive(uint8_t* buf, int max) {
    if (!admitted_.load()) {
        const int64_t left = vetDeadlineNs_.load() - SteadyNs();
        if (left > 0)
            return ReceiveFor(buf, max, int((left + 999'999) / 1'000'000));
        if (server_->AdmitsPeer(peerAddr_.load(), peerPort_.load())) {
            admitted_ = true;
        } else {
            core::DebugWriteLn(core::DebugFile(), core::TraceLevelFor("4", 4),
                               core::Format("%s %d: соединение с %s:%u без объявления РСС закрыто через %d мс",
                                            GetPortName().c_str(), int(server_->Port()),
                                            IPv4Text(peerAddr_.load()).c_str(), unsigned(peerPort_.load()),
                                            server_->VettingLimitMs()));
            server_->CountVettingClose();
            const int fd = connFd_.load();
            if (fd >= 0)
                ::shutdown(fd, SHUT_RDWR);
            TRecvResult r;
            r.bytes = -1;
            r.error = 10060;  // timed out: the reader drops the connection and accepts again
            return r;
        }
    }
    return TTCPIPAbstractSocket::Receive(buf, max);
}

void TTCPIPSlaveServerSocket::OnDisconnected() {
    TTCPIPAbstractSocket::OnDisconnected();
    peerAddr_ = 0;
    peerPort_ = 0;
    const int fd = connFd_.exchange(-1);
    if (fd >= 0) {
        std::lock_guard lock(server_->SendLock());
        ::close(fd);
    }
}

int TTCPIPSlaveServerSocket::SendTo(uint32_t, uint32_t, const uint8_t* data, int len) {
    return SendOn(connFd_.load(), data, len);
}

// ---- TCP client ----

int TTCPIPClientSocket::Bind() {
    if (localAddr_ == 0 && port_ == 0 && localPort_ == 0)
        return 0;
    return TUDPIPSocket::Bind();
}

int TTCPIPClientSocket::Connect() {
    {
        std::lock_guard lock(sendLock_);
        if (everConnected_ && !connected_.load()) {
            // A stream socket cannot connect twice: make a new one, with its options again.
            connFd_ = -1;
            if (handle_ > 0)
                ::close(handle_);
            handle_ = -1;
            if (CreateSocket(nullptr, 0) != 0 || ApplySocketOptions(handle_, false) != 0)
                return -1;
        }
    }
    everConnected_ = true;  // from here on a failed attempt also needs a fresh socket
    const uint32_t addr = peerAddr_.load();
    const uint32_t port = peerPort_.load();
    sockaddr_in sa = MakeAddr(addr, port);
    SetNonBlocking(handle_, true);
    int rc = ::connect(handle_, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    if (rc != 0 && errno == EINPROGRESS) {
        pollfd fds[1] = {{handle_, POLLOUT, 0}};
        for (;;) {
            if (Stopping())
                return -1;
            const int p = ::poll(fds, 1, 100);
            if (p > 0)
                break;
            if (p < 0 && errno != EINTR)
                return -1;
        }
        int err = 0;
        socklen_t len = sizeof err;
        ::getsockopt(handle_, SOL_SOCKET, SO_ERROR, &err, &len);
        rc = err == 0 ? 0 : -1;
    }
    SetNonBlocking(handle_, false);
    if (rc != 0)
        return -1;
    connFd_ = handle_;
    MarkConnected(addr, port);
    return 0;
}

int TTCPIPClientSocket::SendTo(uint32_t, uint32_t, const uint8_t* data, int len) {
    if (!connected_.load())
        return -1;
    return SendOn(connFd_.load(), data, len);
}

}  // namespace zlink
