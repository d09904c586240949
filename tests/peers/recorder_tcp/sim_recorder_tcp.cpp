#include "tests/peers/recorder_tcp/sim_recorder_tcp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace simrec {
namespace tcpwire {

namespace {
void Put(Bytes& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
uint16_t Get(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
}  // namespace

Bytes Words(std::initializer_list<uint16_t> words) {
    Bytes b;
    for (uint16_t w : words)
        Put(b, w);
    return b;
}

Bytes Message(uint16_t code, const Bytes& params, const Bytes& data) {
    Bytes b;
    Put(b, code);
    Put(b, static_cast<uint16_t>(params.size()));
    Put(b, static_cast<uint16_t>(data.size()));
    b.insert(b.end(), params.begin(), params.end());
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

Bytes Answer(uint16_t code, const Bytes& data) {
    Bytes b;
    Put(b, static_cast<uint16_t>(code | 0x8000));
    Put(b, static_cast<uint16_t>(data.size()));
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

Bytes Announce(uint16_t rss, uint16_t flags) { return Message(0x1049, Words({rss, 0, 0, flags})); }

Bytes FileReady(uint16_t rss, uint16_t drive, const std::string& dir12, const std::string& file12, uint32_t size) {
    Bytes p = Words({rss, drive});
    auto rec = [&](const std::string& s) {
        std::string r = s;
        r.resize(12, ' ');
        p.insert(p.end(), r.begin(), r.end());
    };
    rec(dir12);
    rec(file12);
    for (int i = 0; i < 4; ++i)
        p.push_back(static_cast<uint8_t>(size >> (8 * i)));
    return Message(0x112, p);
}

std::vector<Frame> Cut(Bytes& buf) {
    std::vector<Frame> out;
    size_t at = 0;
    while (buf.size() - at >= 4) {
        const uint8_t* p = buf.data() + at;
        const uint16_t first = Get(p);
        Frame f;
        size_t size;
        if (first & 0x8000) {
            const uint16_t len = Get(p + 2);
            size = 4u + len;
            if (buf.size() - at < size)
                break;
            f.answer = true;
            f.code = first & 0x7FFF;
            f.body.assign(p + 4, p + size);
        } else {
            if (buf.size() - at < 6)
                break;
            const uint16_t pl = Get(p + 2), dl = Get(p + 4);
            size = 6u + pl + dl;
            if (buf.size() - at < size)
                break;
            f.code = first;
            f.paramLen = pl;
            f.body.assign(p + 6, p + size);
        }
        out.push_back(std::move(f));
        at += size;
    }
    buf.erase(buf.begin(), buf.begin() + static_cast<long>(at));
    return out;
}

}  // namespace tcpwire

SimRecorderTcp::SimRecorderTcp(std::string addr, uint16_t rss) : addr_(std::move(addr)), rss_(rss) {}

SimRecorderTcp::~SimRecorderTcp() {
    Drop();
    DropData();
}

int SimRecorderTcp::Open(const std::string& pcAddr, uint16_t port, uint16_t localPort) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(localPort);
    ::inet_pton(AF_INET, addr_.c_str(), &local.sin_addr);
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    ::inet_pton(AF_INET, pcAddr.c_str(), &peer.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0) {
        lastError_ = errno;
        ::close(fd);
        return -1;
    }
    return fd;
}

bool SimRecorderTcp::Connect(const std::string& pcAddr, uint16_t port, uint16_t localPort) {
    std::lock_guard conn(connLock_);
    StopReader(cmdReader_, cmdFd_);
    {
        std::lock_guard lock(lock_);
        pcAddr_ = pcAddr;
    }
    pcPort_ = port;
    const int fd = Open(pcAddr, port, localPort);
    if (fd < 0)
        return false;
    sockaddr_in local{};
    socklen_t len = sizeof local;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len);
    localPort_ = ntohs(local.sin_port);
    peerClosed_ = false;
    {
        std::lock_guard lock(lock_);
        inbuf_.clear();
    }
    cmdFd_ = fd;
    cmdReader_ = std::thread([this, fd] { ReadLoop(fd, false); });
    return true;
}

bool SimRecorderTcp::ConnectData(const std::string& pcAddr, uint16_t port) {
    // The stream thread calls again while the test may drop the connection.
    std::lock_guard conn(connLock_);
    StopReader(dataReader_, dataFd_);
    const int fd = Open(pcAddr, port, 0);
    if (fd < 0)
        return false;
    dataPeerClosed_ = false;
    dataFd_ = fd;
    dataReader_ = std::thread([this, fd] { ReadLoop(fd, true); });
    return true;
}

void SimRecorderTcp::StopReader(std::thread& t, std::atomic<int>& fd) {
    const int f = fd.exchange(-1);
    if (f >= 0)
        ::shutdown(f, SHUT_RDWR);
    if (t.joinable())
        t.join();
    if (f >= 0)
        ::close(f);
}

void SimRecorderTcp::Drop() {
    std::lock_guard conn(connLock_);
    StopReader(cmdReader_, cmdFd_);
}
void SimRecorderTcp::DropData() {
    std::lock_guard conn(connLock_);
    StopReader(dataReader_, dataFd_);
}

bool SimRecorderTcp::Reconnect() {
    const uint16_t old = localPort_;
    Drop();
    for (int i = 0; i < 10; ++i) {
        if (!Connect(PcAddress(), pcPort_, 0))
            return false;
        if (localPort_ != old)
            return true;
    }
    return false;
}

void SimRecorderTcp::ReadLoop(int fd, bool data) {
    uint8_t buf[4096];
    for (;;) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) {
            (data ? dataPeerClosed_ : peerClosed_) = true;
            cv_.notify_all();
            return;
        }
        if (data)
            continue;
        std::lock_guard lock(lock_);
        inbuf_.insert(inbuf_.end(), buf, buf + n);
        for (auto& f : tcpwire::Cut(inbuf_)) {
            if (f.answer && f.code == 0 && f.body.empty())
                ++keepaliveReplies_;
            frames_.push_back(std::move(f));
        }
        cv_.notify_all();
    }
}

bool SimRecorderTcp::WaitClosedByPeer(int ms) {
    std::unique_lock lock(lock_);
    return cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return peerClosed_.load(); });
}

bool SimRecorderTcp::WaitDataClosedByPeer(int ms) {
    std::unique_lock lock(lock_);
    return cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return dataPeerClosed_.load(); });
}

namespace {
// The whole buffer, through partial writes; false when the connection is gone.
bool SendAll(int fd, const tcpwire::Bytes& bytes) {
    if (fd < 0)
        return false;
    size_t off = 0;
    while (off < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        off += static_cast<size_t>(n);
    }
    return true;
}
}  // namespace

bool SimRecorderTcp::Send(const tcpwire::Bytes& bytes) { return SendAll(cmdFd_.load(), bytes); }

bool SimRecorderTcp::SendSplit(const tcpwire::Bytes& bytes, const std::vector<size_t>& cuts, int pauseMs) {
    size_t from = 0;
    for (size_t c : cuts) {
        c = std::min(c, bytes.size());
        if (c > from && !Send(tcpwire::Bytes(bytes.begin() + static_cast<long>(from), bytes.begin() + static_cast<long>(c))))
            return false;
        from = std::max(from, c);
        std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    }
    return from >= bytes.size() || Send(tcpwire::Bytes(bytes.begin() + static_cast<long>(from), bytes.end()));
}

bool SimRecorderTcp::SendData(const tcpwire::Bytes& bytes) { return SendAll(dataFd_.load(), bytes); }

std::string SimRecorderTcp::PcAddress() const {
    std::lock_guard lock(lock_);
    return pcAddr_;
}

bool SimRecorderTcp::Announce(uint16_t flags) { return Send(tcpwire::Announce(rss_, flags)); }
bool SimRecorderTcp::SendKeepalive() { return Send(tcpwire::Message(0)); }

bool SimRecorderTcp::WaitKeepaliveReply(int ms) {
    std::unique_lock lock(lock_);
    const bool ok =
        cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return keepaliveReplies_ > keepaliveSeen_; });
    if (ok)
        ++keepaliveSeen_;
    return ok;
}

int SimRecorderTcp::KeepaliveReplies() const {
    std::lock_guard lock(lock_);
    return keepaliveReplies_;
}

std::vector<tcpwire::Frame> SimRecorderTcp::Received() const {
    std::lock_guard lock(lock_);
    return frames_;
}

bool SimRecorderTcp::WaitReceived(size_t count, int ms) const {
    std::unique_lock lock(lock_);
    return cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return frames_.size() >= count; });
}

bool SendUdpMessage(SimRecorder& rec, const std::string& pcAddr, uint16_t code, const tcpwire::Bytes& params,
                    const tcpwire::Bytes& data, uint16_t pcPort, uint8_t id) {
    // The message data after the command word: the two lengths, parameters, data.
    tcpwire::Bytes body = tcpwire::Message(code, params, data);
    body.erase(body.begin(), body.begin() + 2);
    in_addr a{};
    ::inet_pton(AF_INET, pcAddr.c_str(), &a);
    return rec.SendMessage(a.s_addr, pcPort, 0, id, code, body);
}

}  // namespace simrec
