// TCP server with its backlog of slaves, CloseClients, the client's reconnection and the
// transport's pass-through on TCP.
#include "link/transport/port_ip.h"
#include "link/transport/transport_engine.h"
#include "tests/link/transport/udp_peer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <cstring>
#include <mutex>

using namespace zlink;

namespace {
int Dial(uint16_t port, const char* from = "127.0.0.1") {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &local.sin_addr);
    ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    ::inet_pton(AF_INET, "127.0.0.1", &sa.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool Closed(int fd, int ms = 2000) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0)
        return false;
    char c;
    return ::recv(fd, &c, 1, MSG_DONTWAIT) == 0;
}

std::unique_ptr<TTCPIPServerSocket> Server(uint32_t backlog) {
    TIPPortParams p;
    p.localAddr = UdpPeer::Addr("127.0.0.1");
    p.backlog = backlog;
    const auto params = p.Encode();
    auto s = std::make_unique<TTCPIPServerSocket>(nullptr);
    s->Open(0, params.data(), 20);
    EXPECT_TRUE(WaitUntil([&] { return s->Listening(); }));
    return s;
}
}  // namespace

TEST(Tcp, BacklogClamp) {
    struct Case {
        uint32_t backlog;
        int slaves;
    };
    for (const Case& c : {Case{0, 1}, Case{1, 1}, Case{2, 2}, Case{24, 24}, Case{25, 25}, Case{30, 25}}) {
        SCOPED_TRACE(c.backlog);
        EXPECT_EQ(TTCPIPServerSocket::ClampBacklog(static_cast<int>(c.backlog)), c.slaves);
    }
    auto s = Server(30);
    EXPECT_EQ(s->SlaveCount(), 25);
}

TEST(Tcp, CloseClientsKeepsTheNewest) {
    auto s = Server(4);
    const uint16_t port = static_cast<uint16_t>(s->Port());
    const int older = Dial(port, "127.0.0.5");
    ASSERT_TRUE(WaitUntil([&] { return s->ConnectedCount() == 1; }));
    const int newer = Dial(port, "127.0.0.5");
    const int other = Dial(port, "127.0.0.6");
    ASSERT_TRUE(WaitUntil([&] { return s->ConnectedCount() == 3; }));
    EXPECT_TRUE(s->IsClientConnected(UdpPeer::Addr("127.0.0.5"), 0));
    EXPECT_EQ(s->CloseClients(UdpPeer::Addr("127.0.0.5"), 0, false), 1);
    EXPECT_TRUE(Closed(older));
    EXPECT_FALSE(Closed(newer, 100));
    ASSERT_TRUE(WaitUntil([&] { return s->ConnectedCount() == 2; }));
    // The freed slave accepts again.
    const int again = Dial(port, "127.0.0.7");
    ASSERT_TRUE(WaitUntil([&] { return s->ConnectedCount() == 3; }));
    EXPECT_EQ(s->CloseClients(UdpPeer::Addr("127.0.0.5"), 0, true), 1);
    EXPECT_TRUE(Closed(newer));
    EXPECT_FALSE(Closed(other, 100));
    for (int fd : {older, newer, other, again})
        ::close(fd);
}

TEST(Tcp, ServerTransportPassesChunksThroughWhole) {
    TIPPortParams p;
    p.localAddr = UdpPeer::Addr("127.0.0.1");
    p.backlog = 2;
    const auto params = p.Encode();
    TUDPTransport t(nullptr, pkTCPServer, 0, false, 0, params.data(), 20);
    std::mutex m;
    std::vector<uint8_t> got;
    int reports = 0;
    THandlerSet s;
    s.recMsg = [&](TMsgHandler*, bool, const TPacketRecord& r, int len) {
        std::lock_guard l(m);
        EXPECT_EQ(r.Flags(), 0x08);
        const int bytes = len - 8 - 4;  // the record length carries the chunk's true size
        got.insert(got.end(), r.Payload(), r.Payload() + bytes);
    };
    s.transp = [&](TUDPTransport*, TUDPTransport*, const TPacketRecord& r, int) {
        std::lock_guard l(m);
        EXPECT_FALSE(r.IsFailure());
        ++reports;
    };
    t.SetMessageSet(s);
    t.Resume();
    auto* server = static_cast<TTCPIPServerSocket*>(t.Port());
    ASSERT_TRUE(WaitUntil([&] { return server->Listening(); }));
    const int fd = Dial(static_cast<uint16_t>(server->Port()));
    ASSERT_GE(fd, 0);
    // An odd-sized chunk longer than one packet arrives complete.
    std::vector<uint8_t> sent(3001);
    for (size_t i = 0; i < sent.size(); ++i)
        sent[i] = static_cast<uint8_t>(i * 7);
    ASSERT_EQ(::send(fd, sent.data(), sent.size(), 0), static_cast<ssize_t>(sent.size()));
    ASSERT_TRUE(WaitUntil([&] {
        std::lock_guard l(m);
        return got.size() >= sent.size();
    }));
    EXPECT_EQ(got, sent);
    // Sends go out unchanged; kind 0 reports delivery at once.
    ASSERT_TRUE(WaitUntil([&] { return server->ConnectedCount() == 1; }));
    const uint8_t bytes[] = {1, 2, 3};
    EXPECT_TRUE(t.TransportUDP(0, 0, 0, 0, 3, bytes, 0));
    uint8_t back[3] = {};
    ASSERT_EQ(::recv(fd, back, 3, MSG_WAITALL), 3);
    EXPECT_EQ(back[2], 3);
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(t.LinkQuality(), 100);
    ::close(fd);
}

TEST(Tcp, ClientReconnectsWithAFreshSocket) {
    const int lfd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    ::inet_pton(AF_INET, "127.0.0.1", &sa.sin_addr);
    ASSERT_EQ(::bind(lfd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    ::listen(lfd, 4);
    socklen_t len = sizeof sa;
    ::getsockname(lfd, reinterpret_cast<sockaddr*>(&sa), &len);
    TIPPortParams p;
    p.peerAddr = UdpPeer::Addr("127.0.0.1");
    p.peerPort = ntohs(sa.sin_port);
    const auto params = p.Encode();
    // Declared before the port: its reader may still report the final drop while the port
    // is being destroyed.
    std::mutex m;
    std::vector<bool> events;
    TTCPIPClientSocket c(nullptr);
    c.SetOnConnect([&](TWaitPortThread*, uint32_t, uint32_t, uint32_t, uint32_t, bool up) {
        std::lock_guard l(m);
        events.push_back(up);
    });
    c.Open(0, params.data(), 20);
    int a = ::accept(lfd, nullptr, nullptr);
    ASSERT_GE(a, 0);
    ASSERT_TRUE(WaitUntil([&] { return c.Connected(); }));
    ::close(a);  // the peer drops the connection
    a = ::accept(lfd, nullptr, nullptr);
    ASSERT_GE(a, 0);
    ASSERT_TRUE(WaitUntil([&] { return c.ConnectCount() == 2 && c.Connected(); }));
    // The fresh socket has the port's options again and stays close-on-exec.
    int snd = 0;
    socklen_t sl = sizeof snd;
    ASSERT_EQ(::getsockopt(c.Handle(), SOL_SOCKET, SO_SNDBUF, &snd, &sl), 0);
    EXPECT_EQ(snd, 2 * 16384);  // the kernel reports twice what was asked
    EXPECT_TRUE(::fcntl(c.Handle(), F_GETFD) & FD_CLOEXEC);
    const uint8_t x[] = {9};
    EXPECT_EQ(c.LockedSendTo(0, 0, x, 1), 1);
    uint8_t y = 0;
    EXPECT_EQ(::recv(a, &y, 1, MSG_WAITALL), 1);
    EXPECT_EQ(y, 9);
    {
        std::lock_guard l(m);
        EXPECT_EQ(events, (std::vector<bool>{true, false, true}));
    }
    ::close(a);
    ::close(lfd);
}

// A peer whose bytes the framing never places fills the receive buffer: the reader never
// reads past it, drops what it kept and reads on from the next bytes.
TEST(Tcp, FullReceiveBufferResynchronises) {
    const int lfd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    ::inet_pton(AF_INET, "127.0.0.1", &sa.sin_addr);
    ASSERT_EQ(::bind(lfd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    ::listen(lfd, 4);
    socklen_t len = sizeof sa;
    ::getsockname(lfd, reinterpret_cast<sockaddr*>(&sa), &len);
    TIPPortParams p;
    p.peerAddr = UdpPeer::Addr("127.0.0.1");
    p.peerPort = ntohs(sa.sin_port);
    const auto params = p.Encode();
    std::mutex m;
    int longest = 0;
    bool sawFull = false, sawHelloFirst = false;
    TTCPIPClientSocket c(nullptr);
    c.SetFramingHook([&](const uint8_t* buf, int n, int& msgLen, int& consumed) {
        std::lock_guard l(m);
        longest = std::max(longest, n);
        sawFull = sawFull || n == TUDPAbstractSocket::kMsgBufSize;
        if (sawFull && n >= 5 && std::memcmp(buf, "HELLO", 5) == 0)
            sawHelloFirst = true;
        msgLen = 0;
        consumed = 0;  // never a whole message
    });
    c.SetOnReceive([](TWaitPortThread*, uint32_t, uint32_t, uint8_t*, int, int&) {});
    c.Open(0, params.data(), 20);
    const int a = ::accept(lfd, nullptr, nullptr);
    ASSERT_GE(a, 0);
    const std::vector<uint8_t> junk(TUDPAbstractSocket::kMsgBufSize, 'x');
    ASSERT_EQ(::send(a, junk.data(), junk.size(), MSG_NOSIGNAL), static_cast<ssize_t>(junk.size()));
    ASSERT_TRUE(WaitUntil([&] {
        std::lock_guard l(m);
        return sawFull;
    }));
    ASSERT_EQ(::send(a, "HELLO", 5, MSG_NOSIGNAL), 5);
    ASSERT_TRUE(WaitUntil([&] {
        std::lock_guard l(m);
        return sawHelloFirst;
    }));
    {
        std::lock_guard l(m);
        EXPECT_EQ(longest, TUDPAbstractSocket::kMsgBufSize);
    }
    ::close(a);
    ::close(lfd);
}

TEST(Tcp, ClosingAPortWakesItsReaderAtOnce) {
    const auto start = std::chrono::steady_clock::now();
    {
        auto s = Server(3);
    }
    {
        TIPPortParams p;
        const auto params = p.Encode();
        TUDPIPSocket u(nullptr);
        u.Open(0, params.data(), 20);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
}
