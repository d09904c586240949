// The transport engine over real UDP sockets, with the retry schedule and adaptive waits on
// a clock the tests move by hand.
#include "link/transport/port_ip.h"
#include "link/transport/transport_engine.h"
#include "tests/link/transport/udp_peer.h"

#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>

using namespace zlink;

namespace {

struct Recorder {
    std::mutex m;
    int answers = 0;
    std::vector<TPacketRecord> reports;
    std::vector<TPacketRecord> messages;
    void Wire(TUDPTransport& t) {
        THandlerSet s;
        s.recAns = [this](TWaitPortThread*, const TPacketRecord&, int) {
            std::lock_guard l(m);
            ++answers;
        };
        s.transp = [this](TUDPTransport*, TUDPTransport*, const TPacketRecord& r, int) {
            std::lock_guard l(m);
            reports.push_back(r);
        };
        s.recMsg = [this](TMsgHandler*, bool, const TPacketRecord& r, int) {
            std::lock_guard l(m);
            messages.push_back(r);
        };
        t.SetMessageSet(s);
        t.SetStreamSet(s);
    }
    size_t Reports() {
        std::lock_guard l(m);
        return reports.size();
    }
    size_t Messages() {
        std::lock_guard l(m);
        return messages.size();
    }
};

std::unique_ptr<TUDPTransport> MakeUdp(std::shared_ptr<TTransportClock> clock, const char* addr = "127.0.0.1",
                                       bool bcFlag = false, uint32_t bcPort = 0) {
    TIPPortParams p;
    p.localAddr = UdpPeer::Addr(addr);
    const auto params = p.Encode();
    return std::make_unique<TUDPTransport>(nullptr, pkUDP, 0, bcFlag, bcPort, params.data(), 20, clock);
}

uint16_t PortOf(TUDPTransport& t) { return static_cast<uint16_t>(t.Port()->Port()); }

std::vector<uint8_t> Receipt(const std::vector<uint8_t>& request) { return {static_cast<uint8_t>((request[0] & ~3) | 2), request[1], 0, 0}; }

// Sends a message that wants no receipt from the socket of the datagrams under test and waits
// until it is delivered: the port reads its datagrams in order, so by then everything sent
// before it has been handled, and any receipt for it already sent.
void Barrier(const UdpPeer& from, uint16_t to, Recorder& rec) {
    static uint8_t id = 0xC0;
    const size_t before = rec.Messages();
    from.SendTo(to, {kFlagNoReceipt, id++, 1, 0, 0x7B, 0});
    ASSERT_TRUE(WaitUntil([&] { return rec.Messages() == before + 1; }));
}

}  // namespace

TEST(Engine, RetryScheduleAndFailureReport) {
    auto clock = std::make_shared<TFakeClock>();
    auto t = MakeUdp(clock);
    Recorder rec;
    rec.Wire(*t);
    t->Resume();
    UdpPeer peer;
    EXPECT_EQ(t->BaseWait(), 150);
    ASSERT_TRUE(t->TransportUDP(UdpPeer::Addr("127.0.0.1"), peer.port, 0x25, 0, 0, nullptr, 0));
    EXPECT_FALSE(t->TransportUDP(UdpPeer::Addr("127.0.0.1"), peer.port, 0x26, 0, 0, nullptr, 0));
    const int expected[] = {150, 300, 600, 1200, 1200, 1200};
    uint8_t id = 0;
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const auto pkt = peer.Recv();
        ASSERT_EQ(pkt.size(), 6u);
        EXPECT_EQ(pkt[0], i == 0 ? 0x00 : 0x01);
        if (i == 0)
            id = pkt[1];
        EXPECT_EQ(pkt[1], id);
        EXPECT_EQ(clock->NextWait(), expected[i]);
        clock->Advance(expected[i]);
    }
    ASSERT_TRUE(WaitUntil([&] { return rec.Reports() == 1; }));
    EXPECT_TRUE(rec.reports[0].IsFailure());
    EXPECT_DOUBLE_EQ(t->LossAverage(), 5 * 0.125);
    EXPECT_LT(t->LinkQuality(), 100);
    EXPECT_EQ(t->Counters().repeatsSent.load(), 5u);
    // The next message is the next thing the peer sees: no sixth repeat came in between.
    ASSERT_TRUE(t->TransportUDP(UdpPeer::Addr("127.0.0.1"), peer.port, 0x27, 0, 0, nullptr, 0));
    const auto next = peer.Recv();
    ASSERT_EQ(next.size(), 6u);
    EXPECT_EQ(next[0], 0x00);
    EXPECT_NE(next[1], id);
    EXPECT_EQ(t->Counters().repeatsSent.load(), 5u);
}

TEST(Engine, ExtraWaitIsNotDoubled) {
    auto clock = std::make_shared<TFakeClock>();
    auto t = MakeUdp(clock);
    t->Resume();
    UdpPeer peer;
    ASSERT_TRUE(t->TransportUDP(UdpPeer::Addr("127.0.0.1"), peer.port, 1, 0, 0, nullptr, 600000));
    const int expected[] = {600150, 600300, 600600, 601200, 601200, 601200};
    for (int w : expected) {
        EXPECT_EQ(clock->NextWait(), w);
        clock->Advance(w);
    }
    EXPECT_TRUE(t->WaitIdleFor(2000));
}

TEST(Engine, AdaptiveTimeMult) {
    auto clock = std::make_shared<TFakeClock>();
    auto t = MakeUdp(clock);
    t->SetAdaptive(true);
    t->Resume();
    UdpPeer peer;
    ASSERT_TRUE(t->TransportUDP(UdpPeer::Addr("127.0.0.1"), peer.port, 1, 0, 0, nullptr, 0));
    const auto pkt = peer.Recv();
    ASSERT_FALSE(pkt.empty());
    EXPECT_EQ(clock->NextWait(), 1500);  // ten times the wait of a fixed link
    clock->Advance(40);
    peer.SendTo(PortOf(*t), Receipt(pkt));
    ASSERT_TRUE(t->WaitIdleFor(2000));
    const double fresh = 40.0 / 150.0 + 0.5;
    EXPECT_NEAR(t->TimeMult(), 0.99 * 10 + 0.01 * fresh, 1e-9);
    EXPECT_DOUBLE_EQ(t->LossAverage(), 0.0);
}

TEST(Engine, WaitFactorBoundsAndRounding) {
    auto t = MakeUdp(std::make_shared<TFakeClock>());
    for (int bad : {0, 100, -3})
        t->SetWaitFactor(bad);
    EXPECT_EQ(t->WaitFactor(), 1);
    t->SetWaitFactor(3);
    EXPECT_EQ(t->BaseWait(), 450);
    t->SetTimeMult(0.01);  // 1.5 ms: halves round to even
    t->SetWaitFactor(1);
    EXPECT_EQ(t->BaseWait(), 2);
}

TEST(Engine, DuplicateReceiptReleasesOnceAndSameIdLaterIsConfirmed) {
    auto clock = std::make_shared<TFakeClock>();
    auto t = MakeUdp(clock);
    Recorder rec;
    rec.Wire(*t);
    t->Resume();
    UdpPeer peer;
    const uint32_t to = UdpPeer::Addr("127.0.0.1");
    ASSERT_TRUE(t->TransportUDP(to, peer.port, 1, 1, 0, nullptr, 0));
    auto pkt = peer.Recv();
    ASSERT_EQ(pkt[0], 0x04);
    const std::vector<uint8_t> answer = {0x06, pkt[1], 1, 0, 0xAA, 0xBB};
    peer.SendTo(PortOf(*t), answer);
    peer.SendTo(PortOf(*t), answer);
    ASSERT_TRUE(WaitUntil([&] { return rec.Reports() == 1; }));
    Barrier(peer, PortOf(*t), rec);  // the second copy has been handled too
    EXPECT_EQ(rec.answers, 1);
    EXPECT_FALSE(rec.reports[0].IsFailure());

    // The next message happens to get the same ID: its genuine receipt still counts.
    t->SetCurrentID(static_cast<uint8_t>(pkt[1] - 1));
    ASSERT_TRUE(t->TransportUDP(to, peer.port, 2, 1, 0, nullptr, 0));
    auto again = peer.Recv();
    ASSERT_EQ(again[1], pkt[1]);
    EXPECT_EQ(clock->NextWait(), 150);
    peer.SendTo(PortOf(*t), answer);
    ASSERT_TRUE(WaitUntil([&] { return rec.Reports() == 2; }));
    EXPECT_FALSE(rec.reports[1].IsFailure());
    EXPECT_EQ(rec.answers, 2);
    EXPECT_EQ(t->Counters().repeatsSent.load(), 0u);
}

TEST(Engine, OnlyTheDestinationWithTheSameFormConfirms) {
    auto clock = std::make_shared<TFakeClock>();
    auto t = MakeUdp(clock, "0.0.0.0");
    Recorder rec;
    rec.Wire(*t);
    t->Resume();
    UdpPeer peer("127.0.0.2");
    UdpPeer stranger("127.0.0.3");
    ASSERT_TRUE(t->TransportUDP(UdpPeer::Addr("127.0.0.2"), peer.port, 1, 0, 0, nullptr, 0));
    auto pkt = peer.Recv();
    ASSERT_FALSE(pkt.empty());
    EXPECT_EQ(clock->NextWait(), 150);
    stranger.SendTo(PortOf(*t), Receipt(pkt));
    // A stream-form receipt with the same ID is not this short-form message's receipt.
    peer.SendTo(PortOf(*t), {0x12, pkt[1], 0, 0, 0, 0, 0, 0});
    Barrier(stranger, PortOf(*t), rec);
    Barrier(peer, PortOf(*t), rec);
    EXPECT_EQ(rec.answers, 0);
    EXPECT_TRUE(t->Busy());
    // The right address from any port confirms.
    UdpPeer otherPort("127.0.0.2");
    otherPort.SendTo(PortOf(*t), Receipt(pkt));
    ASSERT_TRUE(WaitUntil([&] { return rec.Reports() == 1; }));
    EXPECT_FALSE(rec.reports[0].IsFailure());
}

TEST(Engine, AutomaticReceiptsAndRepeatFilter) {
    auto clock = std::make_shared<TFakeClock>();
    const uint16_t bcPort = 32540;
    auto t = MakeUdp(clock, "127.0.0.1", true, bcPort);
    Recorder rec;
    rec.Wire(*t);
    t->Resume();
    UdpPeer a, b, bc("127.0.0.1", bcPort);
    const uint16_t me = PortOf(*t);
    // Kind 0 gets a receipt, also when repeated; kind 1 and the broadcast port get none.
    a.SendTo(me, {0x00, 5, 1, 0, 0x25, 0});
    auto r = a.Recv();
    ASSERT_EQ(r, (std::vector<uint8_t>{0x02, 5, 0, 0}));
    a.SendTo(me, {0x01, 5, 1, 0, 0x25, 0});
    EXPECT_EQ(a.Recv(), (std::vector<uint8_t>{0x02, 5, 0, 0}));
    a.SendTo(me, {0x04, 6, 1, 0, 0x25, 0});
    bc.SendTo(me, {0x00, 7, 1, 0, 0x25, 0});
    ASSERT_TRUE(WaitUntil([&] { return rec.Messages() == 3; }));  // the repeat of 5 was dropped
    // A receipt goes out before its message is handed on: had there been one, it would be here.
    EXPECT_TRUE(a.Recv(0).empty());
    EXPECT_TRUE(bc.Recv(0).empty());

    // A repeat within 5 s is delivered once even with another peer's message in between; the
    // same flags and ID from another peer are a message of their own.
    a.SendTo(me, {0x00, 9, 1, 0, 0x30, 0});
    b.SendTo(me, {0x00, 9, 1, 0, 0x30, 0});
    a.SendTo(me, {0x01, 9, 1, 0, 0x30, 0});
    ASSERT_TRUE(WaitUntil([&] { return rec.Messages() == 5; }));
    Barrier(a, me, rec);  // the repeat has been handled: only the barrier came on top
    EXPECT_EQ(rec.Messages(), 6u);
    // The same message without the repeat bit is new; a repeat after the memory has lapsed too.
    a.SendTo(me, {0x00, 9, 1, 0, 0x30, 0});
    ASSERT_TRUE(WaitUntil([&] { return rec.Messages() == 7; }));
    b.SendTo(me, {0x00, 10, 1, 0, 0x31, 0});
    ASSERT_TRUE(WaitUntil([&] { return rec.Messages() == 8; }));
    clock->Advance(6000);
    a.SendTo(me, {0x01, 9, 1, 0, 0x30, 0});
    ASSERT_TRUE(WaitUntil([&] { return rec.Messages() == 9; }));
}

TEST(Engine, MalformedAndOversizedDatagramsAreDropped) {
    auto t = MakeUdp(std::make_shared<TFakeClock>());
    Recorder rec;
    rec.Wire(*t);
    t->Resume();
    UdpPeer a;
    const uint16_t me = PortOf(*t);
    a.SendTo(me, {0x00, 1, 200, 0, 1, 2});   // Length beyond the datagram
    a.SendTo(me, {0x10, 2, 0, 0});            // stream header cut short
    a.SendTo(me, std::vector<uint8_t>(20000, 0));  // larger than one read
    // The last one is well formed and sent from the same socket: once it is delivered, the
    // others have been handled, and a receipt for any of them would already be here.
    a.SendTo(me, {0x08, 3, 1, 0, 0x44, 0});
    ASSERT_TRUE(WaitUntil([&] {
        std::lock_guard l(rec.m);
        return !rec.messages.empty() && rec.messages.back().ID() == 3;
    }));
    EXPECT_EQ(rec.Messages(), 1u);
    EXPECT_TRUE(a.Recv(0).empty());
}

TEST(Engine, FailedSendCountsAsLost) {
    auto t = MakeUdp(std::make_shared<TFakeClock>(), "0.0.0.0");
    Recorder rec;
    rec.Wire(*t);
    t->Resume();
    // No route to this address inside the test's namespace: the send fails at once.
    ASSERT_TRUE(t->TransportUDP(UdpPeer::Addr("10.255.255.1"), 32794, 1, 0, 0, nullptr, 0));
    ASSERT_TRUE(WaitUntil([&] { return rec.Reports() == 1; }));
    EXPECT_TRUE(rec.reports[0].IsFailure());
    EXPECT_DOUBLE_EQ(t->LossAverage(), 5 * 0.125);
}

TEST(Engine, CancelEndsTheMessageInFlight) {
    auto clock = std::make_shared<TFakeClock>();
    auto t = MakeUdp(clock);
    Recorder rec;
    rec.Wire(*t);
    t->Resume();
    UdpPeer peer;
    ASSERT_TRUE(t->TransportUDP(UdpPeer::Addr("127.0.0.1"), peer.port, 1, 0, 0, nullptr, 0));
    EXPECT_EQ(clock->NextWait(), 150);
    t->CancelTransport(0, 0);
    ASSERT_TRUE(WaitUntil([&] { return rec.Reports() == 1; }));
    EXPECT_TRUE(rec.reports[0].IsFailure());
    EXPECT_FALSE(t->Busy());
}

TEST(Engine, NoReceiptKindsAreSentOnce) {
    auto clock = std::make_shared<TFakeClock>();
    auto t = MakeUdp(clock);
    Recorder rec;
    rec.Wire(*t);
    t->Resume();
    UdpPeer peer;
    // The sender sends in order: a repeat of one message would arrive before the next one.
    int lastId = -1;
    auto receiveNew = [&] {
        const auto pkt = peer.Recv();
        ASSERT_GE(pkt.size(), 4u);
        EXPECT_EQ(pkt[0] & kFlagRepeat, 0);
        EXPECT_NE(pkt[1], lastId);
        lastId = pkt[1];
    };
    for (int kind : {2, 5, 6}) {
        SCOPED_TRACE(kind);
        const size_t before = rec.Reports();
        ASSERT_TRUE(t->TransportUDP(UdpPeer::Addr("127.0.0.1"), peer.port, 1, kind, 0, nullptr, 0));
        receiveNew();
        ASSERT_TRUE(WaitUntil([&] { return rec.Reports() == before + 1; }));
        EXPECT_FALSE(rec.reports.back().IsFailure());
    }
    // A negative extra wait also means no receipt.
    ASSERT_TRUE(t->TransportUDP(UdpPeer::Addr("127.0.0.1"), peer.port, 1, 0, 0, nullptr, -1));
    receiveNew();
    ASSERT_TRUE(WaitUntil([&] { return rec.Reports() == 4; }));
    EXPECT_FALSE(rec.reports.back().IsFailure());
    EXPECT_EQ(clock->PendingWaits(), 0);
    // A last message, which takes its receipt: nothing was repeated in between.
    ASSERT_TRUE(t->TransportUDP(UdpPeer::Addr("127.0.0.1"), peer.port, 1, 0, 0, nullptr, 0));
    const auto last = peer.Recv();
    ASSERT_EQ(last.size(), 6u);
    EXPECT_NE(last[1], lastId);
    peer.SendTo(PortOf(*t), Receipt(last));
    ASSERT_TRUE(WaitUntil([&] { return rec.Reports() == 5; }));
    EXPECT_EQ(t->Counters().repeatsSent.load(), 0u);
}

// The sender's events watch their flag for a while before they sleep; a release in either
// phase is taken exactly once, and a wait that is not released still ends on time.
TEST(Engine, SpinningSignalTakesEachReleaseOnce) {
    for (int spinUs : {0, 300, 20000}) {
        SCOPED_TRACE(spinUs);
        TSignal s(spinUs);
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_FALSE(s.Wait(5));
        const double waited = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        EXPECT_GE(waited, 4.5);
        EXPECT_LT(waited, 500.0);
        s.Release();
        EXPECT_TRUE(s.Wait(0));
        EXPECT_FALSE(s.TryTake());
        for (int delayUs : {50, 40000}) {  // inside and after the spin phase
            std::thread r([&] {
                ::usleep(static_cast<useconds_t>(delayUs));
                s.Release();
            });
            EXPECT_TRUE(s.Wait(-1));
            r.join();
            EXPECT_FALSE(s.TryTake());
        }
    }
}

// Without time moving on, the message handler still forgets its oldest messages once it
// remembers the most it may.
TEST(Engine, MessageMemoryIsBounded) {
    auto clock = std::make_shared<TFakeClock>();
    TMsgHandler h(nullptr, clock);
    std::atomic<size_t> delivered{0};
    auto count = [&](TMsgHandler*, bool, const TPacketRecord&, int) { ++delivered; };
    const size_t n = TMsgHandler::kMaxRemembered + 5000;
    const uint8_t packet[] = {0x00, 7, 1, 0, 0x25, 0};
    for (size_t i = 0; i < n; ++i)
        ASSERT_TRUE(h.AddMessage(static_cast<uint32_t>(i + 1), 1000, count, false, sizeof packet, packet));
    ASSERT_TRUE(WaitUntil([&] { return delivered.load() == n; }, 20000));
    EXPECT_LE(h.Remembered(), TMsgHandler::kMaxRemembered);
    // A repeat of a recent one is still known; a repeat of the oldest is not.
    const uint8_t repeat[] = {0x01, 7, 1, 0, 0x25, 0};
    EXPECT_FALSE(h.AddMessage(static_cast<uint32_t>(n), 1000, count, false, sizeof repeat, repeat));
    EXPECT_TRUE(h.AddMessage(1, 1000, count, false, sizeof repeat, repeat));
}

TEST(Engine, FollowOnFromTheReaderKeepsOneMessageInFlightWithItsRepeats) {
    // A block loop's shape: each answer is followed at once, from the reader thread, by the
    // next request. The sender stays asleep meanwhile and still owns the time-outs: an
    // unanswered follow-on is repeated with the repeat bit after the first wait, then waited
    // for twice as long.
    auto clock = std::make_shared<TFakeClock>();
    auto t = MakeUdp(clock);
    Recorder rec;
    rec.Wire(*t);
    std::atomic<int> chained{0};
    THandlerSet s = t->MessageSet();
    s.chain = [&](TWaitPortThread*, const TPacketRecord&, int, TFollowOn& next) {
        if (chained.load() >= 2)
            return false;
        const uint8_t data[2] = {static_cast<uint8_t>(chained.load() + 1), 0};
        if (!next.Send(0x17, 1, 2, data, 0))
            return false;
        ++chained;
        return true;
    };
    t->SetMessageSet(s);
    t->Resume();
    UdpPeer peer;
    const uint8_t first[2] = {0, 0};
    ASSERT_TRUE(t->TransportUDP(UdpPeer::Addr("127.0.0.1"), peer.port, 0x17, 1, 2, first, 0));
    const auto p1 = peer.Recv();
    ASSERT_EQ(p1.size(), 8u);
    EXPECT_EQ(clock->NextWait(), 150);
    auto answer = [&](uint8_t id) { peer.SendTo(PortOf(*t), {0x06, id, 1, 0, 0xAA, 0xBB}); };

    answer(p1[1]);
    const auto p2 = peer.Recv();
    const std::vector<uint8_t> want2 = {0x04, static_cast<uint8_t>(p1[1] + 1), 2, 0, 0x17, 0, 1, 0};
    EXPECT_EQ(p2, want2);
    // Taken by the chain: no answer, no report, the sender still in its first wait.
    EXPECT_EQ(rec.answers, 0);
    EXPECT_EQ(rec.Reports(), 0u);
    EXPECT_EQ(clock->PendingWaits(), 1);
    EXPECT_TRUE(t->Busy());

    // The follow-on's time runs from its own send: lost, it is repeated once the wait ends.
    clock->Advance(150);
    const auto p2r = peer.Recv();
    ASSERT_EQ(p2r.size(), 8u);
    EXPECT_EQ(p2r[0], 0x05);
    EXPECT_EQ(p2r[1], p2[1]);
    EXPECT_EQ(clock->NextWait(), 300);

    answer(p2[1]);
    const auto p3 = peer.Recv();
    ASSERT_EQ(p3.size(), 8u);
    EXPECT_EQ(p3[0], 0x04);
    EXPECT_EQ(p3[1], static_cast<uint8_t>(p2[1] + 1));
    EXPECT_EQ(p3[6], 2);

    // The chain lets this answer go: the answer handler has it, and one report ends all.
    answer(p3[1]);
    ASSERT_TRUE(WaitUntil([&] { return rec.Reports() == 1; }));
    EXPECT_TRUE(t->WaitIdleFor(2000));
    EXPECT_EQ(rec.answers, 1);
    EXPECT_FALSE(rec.reports[0].IsFailure());
    EXPECT_EQ(rec.reports[0].ID(), p3[1]);
    // Sent: p1, p2, its repeat, p3; one loss (p2's first send) in the average:
    // 0, then 0 + (1 - 0) x 0.125, then 0.125 + (0 - 0.125) x 0.125.
    EXPECT_EQ(t->Counters().messagesSent.load(), 4u);
    EXPECT_EQ(t->Counters().repeatsSent.load(), 1u);
    EXPECT_DOUBLE_EQ(t->LossAverage(), 0.109375);
    EXPECT_TRUE(peer.Recv(100).empty());
}
