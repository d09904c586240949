// The transport host: client registration, slave transports and their selection, command
// ranges, handler push/pop, test sends and the trace line queue.
#include "link/transport/port_ip.h"
#include "link/transport/transport_host.h"
#include "tests/link/transport/udp_peer.h"

#include <QCoreApplication>
#include <gtest/gtest.h>
#include <atomic>

using namespace zlink;

namespace {
QCoreApplication* App() {
    static int argc = 1;
    static char name[] = "test_transport_host";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    return app;
}

template <class F>
bool Pump(F f, int ms = 3000) {
    return WaitUntil([&] {
        QCoreApplication::processEvents();
        return f();
    }, ms);
}

std::unique_ptr<TUDPDebugWin> MakeHost(std::shared_ptr<TTransportClock> clock = nullptr) {
    App();
    TIPPortParams p;
    p.localAddr = UdpPeer::Addr("127.0.0.1");
    const auto params = p.Encode();
    return std::make_unique<TUDPDebugWin>(nullptr, pkUDP, 0, false, 0, params.data(), 20, clock);
}

uint16_t HostPort(TUDPDebugWin& h) { return static_cast<uint16_t>(h.Transport()->Port()->Port()); }
}  // namespace

TEST(Host, RegistrationAndSlaves) {
    auto host = MakeHost();
    ASSERT_TRUE(host->Transport());
    ASSERT_EQ(host->GetClientCount(), 1);  // the default client
    TClientDescription* def = host->DefaultClient();
    EXPECT_EQ(def->Transport(), host->Transport());
    EXPECT_EQ(def->GetIPText(), "127.0.0.1");
    EXPECT_EQ(def->PeerPort(), 32794u);
    QObject formA, formB;
    TClientDescription* a = host->RegisterClient(&formA, 0x2000, {}, 0x1000, "a");
    EXPECT_EQ(a->Current().rangeLow, 0x1000);
    EXPECT_EQ(a->Current().rangeHigh, 0x2000);
    EXPECT_EQ(host->RegisterClient(&formA, 0, {}, 5, "again"), a);
    TClientDescription* b = host->RegisterClient(&formB, 0, {}, 0xFFFF, "b");
    EXPECT_EQ(host->GetClientCount(), 3);
    EXPECT_TRUE(a->OwnsSlave());
    EXPECT_TRUE(b->OwnsSlave());
    EXPECT_NE(a->Transport(), b->Transport());
    EXPECT_EQ(host->GetClient(3), nullptr);
    EXPECT_EQ(host->FindClient(&formB), b);
    EXPECT_NE(host->ClientLines()[1].find(" (a)"), std::string::npos);
    host->UnregisterClient(&formA);
    EXPECT_EQ(host->GetClientCount(), 2);
    EXPECT_EQ(host->GetClient(1), b);
}

TEST(Host, PacketOfAClientsPeerIsHandledByItsSlave) {
    auto host = MakeHost();
    UdpPeer peerA("127.0.0.2"), peerB("127.0.0.3");
    QObject formA, formB;
    std::atomic<int> gotA{0}, gotB{0};
    THandlerSet ha, hb;
    ha.recMsg = [&](TMsgHandler*, bool, const TPacketRecord&, int) { ++gotA; };
    hb.recMsg = [&](TMsgHandler*, bool, const TPacketRecord&, int) { ++gotB; };
    TClientDescription* a = host->RegisterClient(&formA, 0, ha, 0xFFFF, "a");
    TClientDescription* b = host->RegisterClient(&formB, 0, hb, 0xFFFF, "b");
    a->SetIPText("127.0.0.2");
    a->SetPort(peerA.port);
    b->SetIPText("127.0.0.3");
    b->SetPort(peerB.port);
    peerB.SendTo(HostPort(*host), {0x00, 1, 1, 0, 0x10, 0});
    ASSERT_TRUE(WaitUntil([&] { return gotB.load() == 1; }));
    EXPECT_EQ(peerB.Recv(), (std::vector<uint8_t>{0x02, 1, 0, 0}));  // the slave's receipt
    EXPECT_EQ(b->Transport()->Counters().messagesReceived.load(), 1u);
    EXPECT_EQ(host->Transport()->Counters().messagesReceived.load(), 0u);
    EXPECT_EQ(gotA.load(), 0);
    // Each slave keeps its own message in flight: both clients send at once.
    EXPECT_TRUE(a->SendMsg(0x25, 0, 0, nullptr, 0));
    EXPECT_TRUE(b->SendMsg(0x25, 0, 0, nullptr, 0));
    auto ra = peerA.Recv(), rb = peerB.Recv();
    ASSERT_FALSE(ra.empty());
    ASSERT_FALSE(rb.empty());
    peerA.SendTo(HostPort(*host), {0x02, ra[1], 0, 0});
    peerB.SendTo(HostPort(*host), {0x02, rb[1], 0, 0});
    EXPECT_TRUE(a->Transport()->WaitIdleFor(2000));
    EXPECT_TRUE(b->Transport()->WaitIdleFor(2000));
    EXPECT_EQ(a->Transport()->Counters().repeatsSent.load() + b->Transport()->Counters().repeatsSent.load(), 0u);
}

TEST(Host, MessagesOfTheDefaultClientGoToTheFirstHandlerInRange) {
    auto host = MakeHost();
    QObject formA, formB;
    std::atomic<int> gotA{0}, gotB{0}, lastIdA{0};
    THandlerSet ha, hb;
    ha.recMsg = [&](TMsgHandler*, bool, const TPacketRecord& r, int) {
        lastIdA = r.ID();
        ++gotA;
    };
    hb.recMsg = [&](TMsgHandler*, bool, const TPacketRecord&, int) { ++gotB; };
    host->RegisterClient(&formA, 0x1000, ha, 0x1FFF, "a");
    host->RegisterClient(&formB, 0, hb, 0xFFFF, "b");
    UdpPeer stranger("127.0.0.9");
    stranger.SendTo(HostPort(*host), {0x08, 1, 1, 0, 0x00, 0x15});  // 0x1500: in a's range
    ASSERT_TRUE(WaitUntil([&] { return gotA.load() == 1; }));
    stranger.SendTo(HostPort(*host), {0x08, 2, 1, 0, 0x00, 0x30});  // 0x3000: outside, nobody
    // A barrier from the same socket: once a has it, the one before has been handled.
    stranger.SendTo(HostPort(*host), {0x08, 3, 1, 0, 0x00, 0x16});
    ASSERT_TRUE(WaitUntil([&] { return lastIdA.load() == 3; }));
    EXPECT_EQ(gotA.load(), 2);
    EXPECT_EQ(gotB.load(), 0);
}

TEST(Host, PushAndPopHandlers) {
    auto host = MakeHost();
    QObject form, other;
    THandlerSet h;
    h.recMsg = [](TMsgHandler*, bool, const TPacketRecord&, int) {};
    TClientDescription* c = host->RegisterClient(&form, 1, h, 2, "c");
    EXPECT_FALSE(c->PopHandlers());
    TClientHandlers next;
    next.rangeLow = 7;
    next.rangeHigh = 9;
    EXPECT_TRUE(c->PushHandlers(next, &form));
    EXPECT_EQ(c->Current().rangeLow, 7);
    EXPECT_FALSE(c->PushHandlers(next, &form));
    EXPECT_FALSE(c->PushHandlers(next, &other));
    EXPECT_TRUE(c->PopHandlers());
    EXPECT_EQ(c->Current().rangeLow, 1);
    EXPECT_TRUE(static_cast<bool>(c->Current().handlers.recMsg));
    EXPECT_FALSE(c->PopHandlers());
}

TEST(Host, TestSendSwitchesForwardingBackOn) {
    auto clock = std::make_shared<TFakeClock>();
    auto host = MakeHost(clock);
    UdpPeer peer;
    TClientDescription* def = host->DefaultClient();
    def->SetPort(peer.port);
    std::atomic<int> notices{0};
    TClientHandlers withNotice = def->Current();
    withNotice.handlers.beforeSend = [&](TUDPTransport*, bool) { ++notices; };
    ASSERT_TRUE(def->PushHandlers(withNotice, host.get()));
    ASSERT_TRUE(host->SendTest0(false));
    ASSERT_FALSE(peer.Recv().empty());
    ASSERT_TRUE(host->Transport()->WaitIdleFor(2000));
    EXPECT_EQ(notices.load(), 0);  // the test message itself is not forwarded
    EXPECT_TRUE(host->Forwarding());
    ASSERT_TRUE(def->SendMsg(1, 2, 0, nullptr, 0));
    ASSERT_TRUE(host->Transport()->WaitIdleFor(2000));
    EXPECT_EQ(notices.load(), 1);
}

TEST(Host, TraceLinesAreBounded) {
    auto host = MakeHost();
    TTraceOptions o;
    o.packetTrace = true;
    host->SetTraceOptions(o);
    EXPECT_TRUE(host->TraceOptions().packetBoxes[0]);  // turning it on ticks every box
    EXPECT_TRUE(host->Transport()->Tracing());
    // The queue drops its oldest lines while the GUI thread is busy elsewhere.
    for (int i = 0; i < 2000; ++i)
        host->AddLine("line " + std::to_string(i), mPacketOut);
    EXPECT_LE(host->LineThread()->Queued(), 512u);
    ASSERT_TRUE(Pump([&] { return host->LineThread()->Queued() == 0; }));
    Pump([] { return false; }, 50);
    const auto lines = host->MemoLines(mPacketOut);
    EXPECT_LE(lines.size(), 513u);
    EXPECT_EQ(lines.back(), "line 1999");
    // A real packet makes a packet line.
    UdpPeer peer;
    peer.SendTo(HostPort(*host), {0x08, 0x11, 1, 0, 0x34, 0x12});
    ASSERT_TRUE(Pump([&] {
        const auto in = host->MemoLines(mPacketIn);
        return !in.empty() && in.back().find("08 11 0001 1234") != std::string::npos;
    }));
}

TEST(Host, StartFailureIsReported) {
    App();
    UdpPeer taken("127.0.0.1");
    QString reported;
    SetTransportStartFailedHandler([&](const QString& e) { reported = e; });
    TIPPortParams p;
    p.localAddr = UdpPeer::Addr("127.0.0.1");
    const auto params = p.Encode();
    TUDPDebugWin host(nullptr, pkUDP, taken.port, false, 0, params.data(), 20);
    SetTransportStartFailedHandler(nullptr);
    EXPECT_EQ(host.Transport(), nullptr);
    EXPECT_TRUE(reported.contains("bind error"));
    EXPECT_TRUE(reported.contains("Address alredy in use"));
    EXPECT_EQ(host.StartError(), reported);
}
