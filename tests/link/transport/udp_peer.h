#pragma once
// A plain UDP socket for the tests: the far end of a transport.
#include <arpa/inet.h>
#include <chrono>
#include <cstdint>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

struct UdpPeer {
    int fd = -1;
    uint16_t port = 0;
    explicit UdpPeer(const char* addr = "127.0.0.1", uint16_t p = 0) {
        fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(p);
        ::inet_pton(AF_INET, addr, &sa.sin_addr);
        ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        socklen_t len = sizeof sa;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
        port = ntohs(sa.sin_port);
    }
    ~UdpPeer() { ::close(fd); }
    static uint32_t Addr(const char* dotted) {
        in_addr a{};
        ::inet_pton(AF_INET, dotted, &a);
        return a.s_addr;
    }
    void SendTo(uint16_t p, const std::vector<uint8_t>& b, const char* addr = "127.0.0.1") const {
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(p);
        ::inet_pton(AF_INET, addr, &sa.sin_addr);
        ::sendto(fd, b.data(), b.size(), 0, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    }
    // Empty on time-out.
    std::vector<uint8_t> Recv(int ms = 2000, uint16_t* fromPort = nullptr) const {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, ms) <= 0)
            return {};
        std::vector<uint8_t> b(70000);
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const ssize_t n = ::recvfrom(fd, b.data(), b.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
        b.resize(n > 0 ? static_cast<size_t>(n) : 0);
        if (fromPort)
            *fromPort = ntohs(from.sin_port);
        return b;
    }
};

template <class F>
bool WaitUntil(F f, int ms = 3000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!f()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        ::usleep(1000);
    }
    return true;
}
