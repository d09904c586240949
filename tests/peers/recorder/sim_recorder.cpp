#include "tests/peers/recorder/sim_recorder.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace simrec {

namespace wire {
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] + 256 * p[1]); }
void Put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v & 0xFF);
    p[1] = static_cast<uint8_t>(v >> 8);
}

bool Decode(const uint8_t* data, size_t size, Packet& out) {
    if (size < 4)
        return false;
    out.flags = data[0];
    out.id = data[1];
    const size_t header = static_cast<size_t>(Header(out.flags));
    if (size < header)
        return false;
    out.block = header == 8 ? (static_cast<uint32_t>(U16(data + 2)) | (static_cast<uint32_t>(U16(data + 4)) << 16)) : 0;
    const size_t words = U16(data + header - 2);
    if (header + 2 * words > size)
        return false;
    out.payload.assign(data + header, data + header + 2 * words);
    return true;
}

std::vector<uint8_t> Encode(const Packet& p) {
    const size_t header = static_cast<size_t>(Header(p.flags));
    const size_t words = (p.payload.size() + 1) / 2;
    std::vector<uint8_t> b(header + 2 * words, 0);
    b[0] = p.flags;
    b[1] = p.id;
    if (header == 8) {
        Put16(b.data() + 2, static_cast<uint16_t>(p.block & 0xFFFF));
        Put16(b.data() + 4, static_cast<uint16_t>(p.block >> 16));
    }
    Put16(b.data() + header - 2, static_cast<uint16_t>(words));
    std::copy(p.payload.begin(), p.payload.end(), b.begin() + static_cast<long>(header));
    return b;
}

uint16_t SerialSum(uint16_t dest, uint16_t src, const uint8_t* data, size_t len) {
    uint32_t s = static_cast<uint32_t>(dest) + src + static_cast<uint32_t>(len);
    for (size_t i = 0; i + 1 < len; i += 2)
        s += U16(data + i);
    while (s > 0xFFFF)
        s = (s & 0xFFFF) + (s >> 16);
    return static_cast<uint16_t>(~s & 0xFFFF);
}

std::vector<uint8_t> SerialFrame(uint16_t dest, uint16_t src, const std::vector<uint8_t>& data, int lengthField,
                                 int sum) {
    const uint16_t len = static_cast<uint16_t>(lengthField < 0 ? data.size() : static_cast<size_t>(lengthField));
    const uint16_t cs =
        static_cast<uint16_t>(sum < 0 ? SerialSum(dest, src, data.data(), data.size()) : static_cast<uint16_t>(sum));
    std::vector<uint8_t> f(8 + data.size() + 2);
    Put16(f.data(), 0xABAA);
    Put16(f.data() + 2, dest);
    Put16(f.data() + 4, src);
    Put16(f.data() + 6, len);
    std::copy(data.begin(), data.end(), f.begin() + 8);
    Put16(f.data() + 8 + data.size(), cs);
    return f;
}

bool SerialReader::Next(SerialParsed& out) {
    for (;;) {
        size_t i = 0;
        while (i + 1 < buf_.size() && !(buf_[i] == 0xAA && buf_[i + 1] == 0xAB))
            ++i;
        buf_.erase(buf_.begin(), buf_.begin() + static_cast<long>(i));
        if (buf_.size() < 8)
            return false;
        const size_t len = U16(buf_.data() + 6);
        if (len > kSerialMaxData) {
            ++bad_;
            buf_.erase(buf_.begin(), buf_.begin() + 2);
            continue;
        }
        if (buf_.size() < 8 + len + 2)
            return false;
        SerialParsed p;
        p.dest = U16(buf_.data() + 2);
        p.src = U16(buf_.data() + 4);
        p.data.assign(buf_.begin() + 8, buf_.begin() + 8 + static_cast<long>(len));
        const bool good = U16(buf_.data() + 8 + len) == SerialSum(p.dest, p.src, p.data.data(), len);
        if (!good) {
            // Not a frame after all: hunt on from the byte after this sync word.
            ++bad_;
            buf_.erase(buf_.begin(), buf_.begin() + 2);
            continue;
        }
        buf_.erase(buf_.begin(), buf_.begin() + static_cast<long>(8 + len + 2));
        out = std::move(p);
        return true;
    }
}
}  // namespace wire

namespace {
double NowMs() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}
std::condition_variable g_outCv;

int OpenUdp(const std::string& addr, uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    if (::inet_pton(AF_INET, addr.c_str(), &sa.sin_addr) != 1 ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        ::close(fd);
        return -1;
    }
    int big = 4 << 20;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
    return fd;
}

std::string NextAddress(const std::string& addr) {
    in_addr a{};
    if (::inet_pton(AF_INET, addr.c_str(), &a) != 1)
        return "127.0.0.254";
    a.s_addr = htonl(ntohl(a.s_addr) + 1);
    char buf[INET_ADDRSTRLEN];
    ::inet_ntop(AF_INET, &a, buf, sizeof buf);
    return buf;
}
}  // namespace

SimRecorder::SimRecorder(std::string addr, uint16_t port) : addr_(std::move(addr)), port_(port) {}

SimRecorder::~SimRecorder() { Stop(); }

uint32_t SimRecorder::AddressN() const {
    in_addr a{};
    ::inet_pton(AF_INET, addr_.c_str(), &a);
    return a.s_addr;
}

bool SimRecorder::Start(std::string* error) {
    fd_ = OpenUdp(addr_, port_);
    if (fd_ < 0) {
        if (error)
            *error = std::string("bind ") + addr_ + ": " + std::strerror(errno);
        return false;
    }
    if (port_ == 0) {
        sockaddr_in sa{};
        socklen_t len = sizeof sa;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len);
        port_ = ntohs(sa.sin_port);
    }
    altFd_ = OpenUdp(NextAddress(addr_), port_);
    if (wakeFd_ < 0)
        wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    stop_ = false;
    reader_ = std::thread([this] { ReadLoop(); });
    if (!sender_.joinable())
        sender_ = std::thread([this] { SendLoop(); });
    return true;
}

bool SimRecorder::StartSerial(const std::string& device, uint16_t ownAddress, std::string* error) {
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (error)
            *error = "open " + device + ": " + std::strerror(errno);
        return false;
    }
    return StartSerialFd(fd, ownAddress);
}

bool SimRecorder::StartSerialFd(int fd, uint16_t ownAddress) {
    if (fd < 0)
        return false;
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    termios t{};
    if (::tcgetattr(fd, &t) == 0) {
        ::cfmakeraw(&t);
        t.c_cflag |= CLOCAL | CREAD;
        ::tcsetattr(fd, TCSANOW, &t);
    }
    serialFd_ = fd;
    serialAddr_ = ownAddress;
    if (wakeFd_ < 0)
        wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    stop_ = false;
    serialReader_ = std::thread([this] { SerialLoop(); });
    if (!sender_.joinable())
        sender_ = std::thread([this] { SendLoop(); });
    return true;
}

void SimRecorder::Stop() {
    if (fd_ < 0 && serialFd_ < 0)
        return;
    stop_ = true;
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t w = ::write(wakeFd_, &one, sizeof one);
    ::shutdown(fd_, SHUT_RD);
    {
        std::lock_guard lock(outLock_);
        g_outCv.notify_all();
    }
    for (std::thread* t : {&reader_, &sender_, &serialReader_})
        if (t->joinable())
            t->join();
    for (int* fd : {&fd_, &altFd_, &serialFd_, &wakeFd_}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

void SimRecorder::SerialLoop() {
    std::vector<uint8_t> buf(4096);
    wire::SerialReader frames;
    pollfd fds[2] = {{serialFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    while (!stop_) {
        if (::poll(fds, 2, 500) <= 0)
            continue;
        if (fds[1].revents)
            break;
        const ssize_t n = ::read(serialFd_, buf.data(), buf.size());
        if (n <= 0) {
            // The far side closed (a pseudo-terminal master that went): do not spin on it.
            if (n == 0 || (errno != EAGAIN && errno != EINTR))
                ::usleep(20000);
            continue;
        }
        frames.Add(buf.data(), static_cast<size_t>(n));
        wire::SerialParsed f;
        while (frames.Next(f)) {
            if (f.dest != serialAddr_ && f.dest != 0)
                continue;  // another recorder's, or garbage
            ++serialIn_;
            ++datagramsIn_;
            Handle(f.data.data(), f.data.size(), 0, f.src);
        }
    }
}

void SimRecorder::Transmit(const Out& o) {
    if (o.addr == 0 && serialFd_ >= 0) {
        const auto f = wire::SerialFrame(o.port, serialAddr_, o.bytes);
        std::lock_guard lock(serialWrite_);
        size_t done = 0;
        for (int tries = 0; done < f.size() && tries < 1000; ++tries) {
            const ssize_t w = ::write(serialFd_, f.data() + done, f.size() - done);
            if (w > 0) {
                done += static_cast<size_t>(w);
                continue;
            }
            pollfd p{serialFd_, POLLOUT, 0};
            ::poll(&p, 1, 10);
        }
        return;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = o.addr;
    to.sin_port = htons(o.port);
    const int fd = o.wrongSource && altFd_ >= 0 ? altFd_ : fd_;
    ::sendto(fd, o.bytes.data(), o.bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

void SimRecorder::SetFaults(const Faults& f) {
    std::lock_guard lock(lock_);
    faults_ = f;
    rng_ = f.seed ? f.seed : 1;
}

void SimRecorder::SetResponder(Responder r) {
    std::lock_guard lock(lock_);
    responder_ = std::move(r);
}

std::vector<Delivered> SimRecorder::Messages() const {
    std::lock_guard lock(lock_);
    return delivered_;
}

size_t SimRecorder::DeliveredCount() const {
    std::lock_guard lock(lock_);
    return delivered_.size();
}

std::vector<Delivered> SimRecorder::MessagesSince(size_t& next, uint64_t& clears) const {
    std::lock_guard lock(lock_);
    if (clears != clears_) {
        clears = clears_;
        next = 0;
    }
    std::vector<Delivered> fresh;
    if (next < delivered_.size())
        fresh.assign(delivered_.begin() + static_cast<std::ptrdiff_t>(next), delivered_.end());
    next = delivered_.size();
    return fresh;
}

void SimRecorder::ClearMessages() {
    std::lock_guard lock(lock_);
    delivered_.clear();
    ++clears_;
}

bool SimRecorder::Chance(double p) {
    if (p <= 0)
        return false;
    // xorshift: reproducible runs for one seed
    rng_ ^= rng_ << 13;
    rng_ ^= rng_ >> 7;
    rng_ ^= rng_ << 17;
    return static_cast<double>(rng_ % 1000000) / 1000000.0 < p;
}

void SimRecorder::ReadLoop() {
    std::vector<uint8_t> buf(65536);
    // One blocking call per datagram, as a recorder's lock-step loop has; Stop shuts the
    // socket down for reading, which ends the call.
    while (!stop_) {
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const ssize_t n = ::recvfrom(fd_, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (stop_)
            break;
        if (n <= 0)
            continue;
        ++datagramsIn_;
        Handle(buf.data(), static_cast<size_t>(n), from.sin_addr.s_addr, ntohs(from.sin_port));
    }
}

void SimRecorder::SendLoop() {
    std::unique_lock lock(outLock_);
    while (!stop_) {
        if (out_.empty()) {
            g_outCv.wait_for(lock, std::chrono::milliseconds(50));
            continue;
        }
        auto it = std::min_element(out_.begin(), out_.end(),
                                   [](const Out& a, const Out& b) { return a.at < b.at || (a.at == b.at && a.seq < b.seq); });
        const double wait = it->at - NowMs();
        if (wait > 0) {
            g_outCv.wait_for(lock, std::chrono::microseconds(static_cast<int64_t>(wait * 1000)));
            continue;
        }
        Out o = std::move(*it);
        out_.erase(it);
        lock.unlock();
        Transmit(o);
        lock.lock();
    }
}

bool SimRecorder::SendRaw(uint32_t addr, uint16_t port, const std::vector<uint8_t>& bytes) {
    if (addr == 0 && serialFd_ >= 0) {
        Transmit(Out{0, 0, bytes, 0, port, false});
        return true;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = addr;
    to.sin_port = htons(port);
    return ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
           static_cast<ssize_t>(bytes.size());
}

bool SimRecorder::SendMessage(uint32_t addr, uint16_t port, uint8_t flags, uint8_t id, uint16_t command,
                              const std::vector<uint8_t>& data) {
    wire::Packet p;
    p.flags = flags;
    p.id = id;
    p.payload.resize(2);
    wire::Put16(p.payload.data(), command);
    p.payload.insert(p.payload.end(), data.begin(), data.end());
    return SendRaw(addr, port, wire::Encode(p));
}

void SimRecorder::Reply(const wire::Packet& p, uint32_t addr, uint16_t port, bool allowFaults) {
    std::vector<Out> outs;
    {
        std::lock_guard lock(lock_);
        wire::Packet q = p;
        bool wrongSource = false;
        if (allowFaults) {
            if (Chance(faults_.dropOut))
                return;
            if (Chance(faults_.wrongId))
                q.id = static_cast<uint8_t>(q.id + 128);
            if (Chance(faults_.wrongForm))
                q.flags = static_cast<uint8_t>(wire::Stream(q.flags) ? (q.flags & 0x0F) : (q.flags | 0x10));
            wrongSource = Chance(faults_.wrongSource);
        }
        double at = NowMs() + faults_.delayMs;
        if (allowFaults && Chance(faults_.reorder))
            at += 3;
        const auto bytes = wire::Encode(q);
        outs.push_back({at, 0, bytes, addr, port, wrongSource});
        if (allowFaults && Chance(faults_.duplicate))
            outs.push_back({at + 0.5, 0, bytes, addr, port, wrongSource});
    }
    std::lock_guard lock(outLock_);
    // Nothing held back and nothing to delay: send at once, without the scheduler's hop.
    if (out_.empty() && outs.size() == 1 && outs[0].at <= NowMs()) {
        Transmit(outs[0]);
        return;
    }
    for (auto& o : outs) {
        o.seq = ++outSeq_;
        out_.push_back(std::move(o));
    }
    g_outCv.notify_all();
}

void SimRecorder::Handle(const uint8_t* data, size_t size, uint32_t addr, uint16_t port) {
    wire::Packet p;
    if (!wire::Decode(data, size, p)) {
        ++malformed_;
        return;
    }
    {
        std::lock_guard lock(lock_);
        if (Chance(faults_.dropIn))
            return;
    }
    if (p.flags & wire::kReceipt)
        return;  // receipts of the recorder's own messages are not tracked here
    const uint64_t key = static_cast<uint64_t>(addr) | (static_cast<uint64_t>(port) << 32) |
                         (static_cast<uint64_t>(p.flags & ~wire::kRepeat) << 48) | (static_cast<uint64_t>(p.id) << 56);
    const uint64_t peerKey = static_cast<uint64_t>(addr) | (static_cast<uint64_t>(port) << 32);
    const bool repeat = p.flags & wire::kRepeat;
    const bool needsAnswer = (p.flags & wire::kAppAnswer) || (wire::Stream(p.flags) && (p.flags & 0x30));
    const bool autoReceipt = !wire::Stream(p.flags) && !(p.flags & (wire::kAppAnswer | wire::kNoReceipt));
    std::vector<uint8_t> cached;
    bool fromCache = false;
    {
        std::lock_guard lock(lock_);
        // Only the peer's last message is answered from the cache: IDs come round again
        // every 256 messages.
        auto it = cache_.find(peerKey);
        if (repeat && it != cache_.end() && lastKey_[peerKey] == key) {
            cached = it->second;
            fromCache = true;
        }
    }
    if (fromCache) {
        ++cacheAnswers_;
        wire::Packet a;
        wire::Decode(cached.data(), cached.size(), a);
        Reply(a, addr, port, true);
        return;
    }
    Delivered d;
    d.addr = addr;
    d.port = port;
    d.flags = p.flags;
    d.id = p.id;
    if (p.payload.size() >= 2) {
        d.command = wire::U16(p.payload.data());
        d.data.assign(p.payload.begin() + 2, p.payload.end());
    }
    Responder responder;
    {
        std::lock_guard lock(lock_);
        delivered_.push_back(d);
        responder = responder_;
    }
    wire::Packet a;
    a.id = p.id;
    if (autoReceipt) {
        a.flags = static_cast<uint8_t>((p.flags & ~(wire::kRepeat | wire::kReceipt)) | wire::kReceipt);
    } else if (needsAnswer) {
        a.flags = static_cast<uint8_t>((p.flags | wire::kReceipt | wire::kAppAnswer) & ~wire::kRepeat);
        a.block = p.block;
        if (responder) {
            a.payload = responder(d);
        } else {
            a.payload.resize(2);
            wire::Put16(a.payload.data(), d.command);
            a.payload.insert(a.payload.end(), d.data.begin(), d.data.end());
        }
    } else {
        return;
    }
    {
        std::lock_guard lock(lock_);
        cache_[peerKey] = wire::Encode(a);
        lastKey_[peerKey] = key;
    }
    Reply(a, addr, port, true);
}

}  // namespace simrec
