#include "tests/peers/streamer/stream_peer.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <numeric>

namespace peers {

namespace {
constexpr int kBlock = 512;

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
void Put16(std::vector<uint8_t>& v, size_t at, uint16_t x) {
    v[at] = static_cast<uint8_t>(x);
    v[at + 1] = static_cast<uint8_t>(x >> 8);
}
void Put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
    for (int i = 0; i < 4; ++i)
        v[at + static_cast<size_t>(i)] = static_cast<uint8_t>(x >> (8 * i));
}

// A long-header packet: flags, ID, block field, length in words, payload padded to words.
std::vector<uint8_t> Packet(uint8_t flags, uint8_t id, uint32_t block, const uint8_t* data, size_t n) {
    std::vector<uint8_t> p(8 + n + (n & 1), 0);
    p[0] = flags;
    p[1] = id;
    Put32(p, 2, block);
    Put16(p, 6, static_cast<uint16_t>((n + 1) / 2));
    if (n)
        std::memcpy(p.data() + 8, data, n);
    return p;
}

int BindUdp(const std::string& addr, uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    ::inet_pton(AF_INET, addr.c_str(), &sa.sin_addr);
    ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    return fd;
}
}  // namespace

TStreamPeer::TStreamPeer(const std::string& addr, uint16_t port, std::vector<uint8_t> content, TStreamPeerOptions o)
    : content_(std::move(content)), o_(o), rng_(o.seed) {
    fd_ = BindUdp(addr, port);
    if (o_.foreignGarbage)
        foreignFd_ = BindUdp(addr, 0);
    thread_ = std::thread([this] { Loop(); });
}

TStreamPeer::~TStreamPeer() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
    if (foreignFd_ >= 0)
        ::close(foreignFd_);
}

TStreamPeer::TSeen TStreamPeer::Seen() const {
    std::lock_guard l(lock_);
    return seen_;
}

uint32_t TStreamPeer::BlockCount() const { return static_cast<uint32_t>((content_.size() + kBlock - 1) / kBlock); }

void TStreamPeer::Send(const std::vector<uint8_t>& packet, int fd) {
    ::sendto(fd, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&pc_), sizeof pc_);
}

void TStreamPeer::SendBlock(uint32_t index) {
    if (index >= BlockCount())
        return;
    const size_t off = static_cast<size_t>(index) * kBlock;
    const size_t n = std::min<size_t>(kBlock, content_.size() - off);
    const bool last = index + 1 == BlockCount();
    const uint32_t number = unknown_ && last ? 0xFFFFFFFFu : index;
    if (foreignFd_ >= 0) {
        std::vector<uint8_t> junk(n, 0xEE);
        Send(Packet(0x40, ++id_, number, junk.data(), n), foreignFd_);
    }
    if (std::uniform_real_distribution<double>(0, 1)(rng_) < o_.loss)
        return;
    Send(Packet(0x40, ++id_, number, content_.data() + off, n), fd_);
    std::lock_guard l(lock_);
    ++seen_.blocksSent;
}

void TStreamPeer::SendWindow(uint32_t window) {
    const uint32_t first = window * static_cast<uint32_t>(window_);
    if (first >= BlockCount())
        return;
    const uint32_t end = std::min<uint32_t>(BlockCount(), first + static_cast<uint32_t>(window_));
    std::vector<uint32_t> order(end - first);
    std::iota(order.begin(), order.end(), first);
    if (o_.reorder)
        std::shuffle(order.begin(), order.end(), rng_);
    if (o_.outsideBlock && window == 0) {
        std::vector<uint8_t> b(kBlock, 0x55);
        Send(Packet(0x40, ++id_, first + static_cast<uint32_t>(window_) + 5, b.data(), b.size()), fd_);
    }
    for (uint32_t i : order)
        SendBlock(i);
}

std::vector<uint8_t> TStreamPeer::ContentFor(const uint8_t* payload, size_t len) const {
    if (o_.files.empty() || len < 2)
        return content_;
    const uint16_t command = U16(payload);
    if (command == 0x12)
        return o_.listing;
    if (command == 0x14 && len >= 20) {
        auto it = o_.files.find(std::string(reinterpret_cast<const char*>(payload + 8), 11));
        if (it != o_.files.end())
            return it->second;
    }
    return {};
}

// A short-form answer: the request's flags with receipt and answer bits, u16 code, u16
// length, data.
void TStreamPeer::Reply(uint8_t flags, uint8_t id, uint16_t code, const std::vector<uint8_t>& data) {
    const size_t body = 4 + data.size() + (data.size() & 1);
    std::vector<uint8_t> p(4 + body, 0);
    p[0] = static_cast<uint8_t>((flags | 6) & ~1);
    p[1] = id;
    Put16(p, 2, static_cast<uint16_t>(body / 2));
    Put16(p, 4, code);
    Put16(p, 6, static_cast<uint16_t>(data.size()));
    for (size_t i = 0; i < data.size(); ++i)
        p[8 + i] = data[i];
    Send(p, fd_);
}

void TStreamPeer::Plain(uint8_t flags, uint8_t id, const uint8_t* payload, size_t len) {
    if (len < 6)
        return;
    const uint16_t command = U16(payload);
    const uint8_t* params = payload + 6;
    const size_t plen = std::min<size_t>(U16(payload + 2), len - 6);
    {
        std::lock_guard l(lock_);
        seen_.commands.push_back(command);
    }
    switch (command) {
    case 0x12:
    case 0x1C: {
        if (command == 0x12)
            listed_ = 0;
        const size_t n = std::min<size_t>(512, o_.listing.size() - listed_);
        std::vector<uint8_t> part(o_.listing.begin() + static_cast<ptrdiff_t>(listed_),
                                  o_.listing.begin() + static_cast<ptrdiff_t>(listed_ + n));
        listed_ += n;
        Reply(flags, id, listed_ < o_.listing.size() ? 31 : 0, part);
        break;
    }
    case 0x14: {
        if (o_.busyOnce && !refused_) {
            refused_ = true;
            Reply(flags, id, 27, {});
            break;
        }
        auto it = plen >= 14 ? o_.files.find(std::string(reinterpret_cast<const char*>(params + 2), 11)) : o_.files.end();
        if (it == o_.files.end()) {
            Reply(flags, id, 17, {});
            break;
        }
        open_ = &it->second;
        std::vector<uint8_t> d(6, 0);
        Put16(d, 0, 3);
        Put32(d, 2, static_cast<uint32_t>(open_->size()));
        Reply(flags, id, 0, d);
        break;
    }
    case 0x17: {
        const uint32_t block = plen >= 6 ? U32(params + 2) : 0;
        const size_t off = static_cast<size_t>(block) * kBlock;
        if (!open_ || off >= open_->size()) {
            Reply(flags, id, 29, {});
            break;
        }
        const size_t n = std::min<size_t>(kBlock, open_->size() - off);
        Reply(flags, id, off + n >= open_->size() ? 29 : 0,
              std::vector<uint8_t>(open_->begin() + static_cast<ptrdiff_t>(off),
                                   open_->begin() + static_cast<ptrdiff_t>(off + n)));
        break;
    }
    case 0x15: {
        const uint16_t handle = plen >= 2 ? U16(params) : 0;
        {
            std::lock_guard l(lock_);
            seen_.closed.push_back(handle);
        }
        if (o_.busyOnce && handle == 6) {
            std::vector<uint8_t> handles(12, 0);
            Put16(handles, 0, 2);
            Put16(handles, 2, 5);
            Reply(flags, id, 28, handles);
            break;
        }
        Reply(flags, id, 0, {});
        break;
    }
    case 0x44:
        Reply(flags, id, 0, std::vector<uint8_t>(64, 0));
        break;
    default:
        Reply(flags, id, 15, {});
        break;
    }
}

void TStreamPeer::Loop() {
    uint32_t window = 0;
    std::vector<uint8_t> buf(2048);
    while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0)
            continue;
        sockaddr_in from{};
        socklen_t fl = sizeof from;
        const ssize_t got = ::recvfrom(fd_, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &fl);
        if (got < 8)
            continue;
        const uint8_t flags = buf[0];
        const uint8_t id = buf[1];
        const uint32_t block = U32(buf.data() + 2);
        const size_t len = std::min<size_t>(2u * U16(buf.data() + 6), static_cast<size_t>(got) - 8);
        const uint8_t* payload = buf.data() + 8;
        pc_ = from;
        if (!(flags & 0xF0)) {
            const size_t plainLen = std::min<size_t>(2u * U16(buf.data() + 2), static_cast<size_t>(got) - 4);
            Plain(flags, id, buf.data() + 4, plainLen);
            continue;
        }
        if ((flags & 0x30) == 0x10) {
            content_ = ContentFor(payload, len);
            const uint16_t offered = static_cast<uint16_t>(block & 0xFFFF);
            const uint16_t high = static_cast<uint16_t>(block >> 16);
            {
                std::lock_guard l(lock_);
                ++seen_.starts;
                seen_.offered = offered;
                seen_.offeredHigh = high;
                seen_.command.assign(payload, payload + len);
            }
            unknown_ = high == 0xFFFF;
            window_ = std::min<int>(offered, o_.grant);
            window = 0;
            if (window_ <= 1) {
                // The whole content travels in the receipt.
                const size_t n = std::min<size_t>(kBlock, content_.size());
                Send(Packet(0x16, id, 1, content_.data(), n), fd_);
            } else {
                Send(Packet(0x16, id, static_cast<uint32_t>(window_), nullptr, 0), fd_);
                SendWindow(window);
            }
        } else if ((flags & 0x30) == 0x30) {
            {
                std::lock_guard l(lock_);
                ++seen_.ends;
                seen_.endStatus = len >= 4 ? U16(payload + 2) : -1;
            }
            Send(Packet(0x36, id, 0, nullptr, 0), fd_);
        } else if (flags & 0x80) {
            const uint16_t n = static_cast<uint16_t>(block >> 16);
            if (n == 0) {
                {
                    std::lock_guard l(lock_);
                    ++seen_.acks;
                }
                if (o_.endMidway) {
                    Send(Packet(0x30, ++id_, 0, nullptr, 0), fd_);
                    continue;
                }
                SendWindow(++window);
            } else {
                {
                    std::lock_guard l(lock_);
                    ++seen_.repeatRequests;
                }
                if (o_.neverRepeat)
                    continue;
                for (size_t i = 0; i < n && 4 * i + 4 <= len; ++i)
                    SendBlock(U32(payload + 4 * i));
            }
        }
    }
}

}  // namespace peers
