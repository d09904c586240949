// The connection manager over real sockets in its own network namespace, against the
// simulated recorder (TCP and UDP sides). The namespace's loopback holds 10.0.0.0/24 and
// 10.1.0.0/24; each test takes adapter addresses of its own (10.0.0.n and 10.1.0.n, so a
// connection left in TIME_WAIT by one test never blocks the next one's ports); recorders are
// 10.0.0.5 and 10.0.0.9.
#include "core/cmdline.h"
#include "link/conn/conn_manager.h"
#include "platform/hublix.h"
#include "tests/peers/recorder_tcp/sim_recorder_tcp.h"
#include "tests/support/rss_fixture.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

using namespace zlink;
using namespace simrec::tcpwire;
using namespace testsupport;

namespace {

struct Reader : ITCPFileReader {
    void FileCloseHandler(int, const TRSSMessage&) override {}
    void FileReconnectHandler() override {}
    void FileWriteHandler(int rss, core::TThreadPublicSync*, uint64_t, const uint8_t* b, int len) override {
        std::lock_guard lock(m);
        this->rss = rss;
        bytes.insert(bytes.end(), b, b + len);
    }
    void SetChangeDirFirst(bool) override {}
    double LastDataBlockTime() const override { return last; }
    void SetLastDataBlockTime(double ms) override { last = ms; }
    bool LastDataWaitRunning() const override { return waiting.load(); }
    bool LocalFileOpen() const override { return false; }
    int64_t FilePos() const override { return 0; }
    int64_t ExpectedSize() const override { return 0; }
    bool KeepReconnectCall(std::shared_ptr<IResumeCall>) override { return false; }
    size_t Size() {
        std::lock_guard lock(m);
        return bytes.size();
    }
    std::mutex m;
    Bytes bytes;
    int rss = 0;
    std::atomic<double> last{-1};
    std::atomic<bool> waiting{false};
};

class ConnManager : public ConnFormTest {
protected:
    ConnManager()
        : ConnFormTest({{17, "10.0.0.5"}, {21, "10.0.0.50"}, {22, "10.1.0.50"}, {23, "192.168.5.5"}},
                       "ZELVO_CONN_TRACE") {}

    void SetUp() override {
        ConnFormTest::SetUp();
        pcB = "10.1.0." + std::to_string(host);
        twoAdapters = Adapters({{pcB, "255.255.255.0"}, {pcA, "255.255.255.0"}});
    }
    void Create(TEnumAdaptersFn fn = {}) {
        ASSERT_NO_FATAL_FAILURE(CreateForm(fn ? std::move(fn) : twoAdapters));
        form->Dispatch().SetDeviceNumHandler([this](int rss, const TRSSMessage&) {
            std::lock_guard lock(m);
            announced.push_back(rss);
        });
        form->Dispatch().SetAnyMsgHandler([this](int rss, const TRSSMessage& msg) {
            std::lock_guard lock(m);
            other.push_back({rss, msg.Code()});
        });
    }
    // The servers start listening on their own reader threads; a busy machine may call in
    // before they do, as a real recorder would, and try again.
    template <typename Fn>
    static bool Retry(Fn&& connect) {
        for (int i = 0; i < 250; ++i) {
            if (connect())
                return true;
            PumpFor(20);
        }
        return false;
    }
    bool Dial(simrec::SimRecorderTcp& r) { return Retry([&] { return r.Connect(pcA); }); }
    bool DialData(simrec::SimRecorderTcp& r) { return Retry([&] { return r.ConnectData(pcA); }); }
    size_t Announced() {
        std::lock_guard lock(m);
        return announced.size();
    }
    TRSSTableTCPItem* TcpRoute(uint32_t rss) {
        auto r = form->PageTransport(0)->FindRSSTableItem(rss);
        return static_cast<TRSSTableTCPItem*>(r.get());
    }
    const std::string& pcA = pc;  // the test's addresses on the two adapters
    std::string pcB;
    TEnumAdaptersFn twoAdapters;
    std::mutex m;
    std::vector<int> announced;
    std::vector<std::pair<int, uint16_t>> other;
};

}  // namespace

TEST_F(ConnManager, AdapterFiltering) {
    struct Case {
        const char* what;
        TEnumAdaptersFn fn;
        QStringList args;
        int shown;
    };
    const Case cases[] = {
        {"only the loopback entry", Adapters({}), {}, 1},
        {"one real adapter: shown alone", Adapters({{pcA, "255.255.255.0"}}), {}, 1},
        {"two adapters", twoAdapters, {}, 2},
        {"localhost keeps the loopback entry", twoAdapters, {"LOCALHOST"}, 3},
    };
    for (const auto& c : cases) {
        core::SetCommandLine(c.args);
        Create(c.fn);
        EXPECT_EQ(form->AdapterCount(), c.shown) << c.what;
        form.reset();
    }
    core::SetCommandLine(QStringList{});
    Create(Adapters({{pcA, "255.255.255.0"}}));
    EXPECT_EQ(form->AdapterText(0), QString::fromStdString(pcA + ":255.255.255.0 - eth0"));
    EXPECT_EQ(form->GetAdapterIP(0), pcA);
    EXPECT_EQ(form->GetAdapterIP(5), "0.0.0.0");
    EXPECT_EQ(form->GetAdapterMask(5), "255.255.255.0");
}

TEST_F(ConnManager, FirstStartUsesTheFirstAdapter) {
    Create();
    ASSERT_EQ(form->PageCount(), 4);
    EXPECT_TRUE(form->AdapterText(0).startsWith(QString::fromStdString(pcA)));  // sorted
    EXPECT_TRUE(form->PageInUse(0));
    EXPECT_TRUE(form->PageInUse(1));
    EXPECT_FALSE(form->PageInUse(2));
    EXPECT_FALSE(form->PageInUse(3));
    EXPECT_EQ(form->PageCaption(0), QString::fromStdString("TCP: " + pcA));
    EXPECT_EQ(form->PageCaption(1), QString::fromStdString("UDP: " + pcA));
    EXPECT_EQ(form->PageCaption(2), "-");
    EXPECT_EQ(form->ButtonCaption(0), "Not use TCP");
    EXPECT_EQ(form->ButtonCaption(3), "Use UDP");
    EXPECT_TRUE(form->ZeroMsgTimerActive());
    EXPECT_EQ(form->GetMinLinkQuality(), form->PageTransport(1)->LinkQuality());
    // The UDP page starts with the broadcast route.
    auto r0 = form->PageTransport(1)->FindRSSTableItem(0);
    ASSERT_TRUE(r0);
    EXPECT_EQ(r0->FIP, ParseIPv4("10.0.0.200"));
}

TEST_F(ConnManager, OldFirmwarePagesExcludeEachOther) {
    Create();
    form->PageOptions(2).RSSOldVerFlag = true;
    ASSERT_TRUE(form->ApplyPage(2));
    EXPECT_EQ(form->PageTransport(2)->OwnPort(), kPCUdpPort);
    ASSERT_TRUE(form->ApplyPage(3));  // needs its own flag; without it both may run
    form->PageOptions(3).RSSOldVerFlag = true;
    form->ApplyPage(3);  // stops it
    EXPECT_FALSE(form->PageInUse(3));
    ASSERT_TRUE(form->ApplyPage(3));
    EXPECT_FALSE(form->PageInUse(2));
    EXPECT_EQ(form->PageOptions(3).RSSOldVerTag, 1);
}

TEST_F(ConnManager, RouteChoiceBySubnetAndExternalPage) {
    Create();
    TRSSAbstractTransport* udpA = form->PageTransport(1);
    EXPECT_EQ(form->GetUDPTransport(21), udpA);
    auto r = udpA->FindRSSTableItem(21);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->FIP, ParseIPv4("10.0.0.50"));
    EXPECT_EQ(r->FPort, kRecorderUdpPort);
    // Adapter B's subnet decides although its UDP page is not in use; nothing else fits 23.
    EXPECT_EQ(form->GetUDPTransport(22), nullptr);
    EXPECT_EQ(form->GetUDPTransport(23), nullptr);
    EXPECT_EQ(form->GetTransport(23), nullptr);
    // An external-connection page takes what no subnet holds.
    form->PageOptions(3).RSSUseExtConnFlag = true;
    ASSERT_TRUE(form->ApplyPage(3));
    EXPECT_EQ(form->GetUDPTransport(22), form->PageTransport(3));
    EXPECT_EQ(form->GetUDPTransport(23), form->PageTransport(3));
    EXPECT_EQ(form->RSSTransportName(21), "UDP");
    EXPECT_EQ(form->UseAdapterUDP(7), -1);
}

TEST_F(ConnManager, RecorderCallsInOverTcp) {
    Create();
    simrec::SimRecorderTcp rec("10.0.0.5", 17);
    // A lookup before the call gives the recorder a UDP route on its adapter.
    EXPECT_EQ(form->GetTransport(17), form->PageTransport(1));
    ASSERT_TRUE(Dial(rec));
    ASSERT_TRUE(rec.Announce());
    ASSERT_TRUE(Pump([&] { return Announced() == 1; }));
    EXPECT_EQ(announced[0], 17);
    TRSSTableTCPItem* route = TcpRoute(17);
    ASSERT_NE(route, nullptr);
    EXPECT_EQ(route->FIP, ParseIPv4("10.0.0.5"));
    EXPECT_EQ(route->FPort, rec.LocalPort());
    EXPECT_TRUE(form->TCPTransportConnected(form->PageTransport(0), 17));
    // Served over TCP from now on; the UDP route on the same adapter is dropped.
    EXPECT_EQ(form->GetTransport(17), form->PageTransport(0));
    EXPECT_FALSE(form->PageTransport(1)->FindRSSTableItem(17));
    EXPECT_TRUE(IsRSSOverTCP(17));
    // Keepalive: answered 00 80 00 00, alive time renewed.
    clock->Advance(1234);
    ASSERT_TRUE(rec.SendKeepalive());
    ASSERT_TRUE(Pump([&] { return rec.KeepaliveReplies() == 1; }));
    EXPECT_EQ(route->FLastAliveTime, clock->NowMs());
}

TEST_F(ConnManager, SplitFramesAndGarbageOnTheWire) {
    Create();
    simrec::SimRecorderTcp rec("10.0.0.5", 17);
    ASSERT_TRUE(Dial(rec));
    // The announcement split over three reads is delivered once.
    ASSERT_TRUE(rec.SendSplit(Announce(17), {1, 5}));
    ASSERT_TRUE(Pump([&] { return Announced() == 1; }));
    // A stray byte, then a message: the message arrives.
    Bytes b{0x5A};
    const Bytes msg = Message(5, Words({1, 2}));
    b.insert(b.end(), msg.begin(), msg.end());
    ASSERT_TRUE(rec.Send(b));
    ASSERT_TRUE(Pump([&] {
        std::lock_guard lock(m);
        return other.size() == 1;
    }));
    EXPECT_EQ(other[0], (std::pair<int, uint16_t>{17, 5}));
    // The largest frame whole; one more parameter byte is garbage.
    ASSERT_TRUE(rec.Send(Message(5, Bytes(32, 1), Bytes(512, 2))));
    ASSERT_TRUE(rec.Send(Message(5, Bytes(33, 1))));
    ASSERT_TRUE(rec.Send(Message(6)));
    ASSERT_TRUE(Pump([&] {
        std::lock_guard lock(m);
        return other.size() == 3;
    }));
    PumpFor(50);
    EXPECT_EQ(other.size(), 3u);
    EXPECT_EQ(other[2].second, 6);
    EXPECT_EQ(Announced(), 1u);
}

TEST_F(ConnManager, ReannouncementClosesOlderConnections) {
    Create();
    simrec::SimRecorderTcp first("10.0.0.5", 17);
    ASSERT_TRUE(Dial(first)) << first.LastError() << " " << form->PageInUse(0);
    ASSERT_TRUE(first.Announce());
    ASSERT_TRUE(Pump([&] { return Announced() == 1; }));
    // Same address and port, bit 0 clear: no handler.
    ASSERT_TRUE(first.Announce());
    PumpFor(100);
    EXPECT_EQ(Announced(), 1u);
    // Bit 0 set: a new connection, the handler again; the only connection stays.
    ASSERT_TRUE(first.Announce(1));
    ASSERT_TRUE(Pump([&] { return Announced() == 2; }));
    EXPECT_FALSE(first.ClosedByPeer());
    // Calling again from a new port: the old connection is closed and the route follows.
    simrec::SimRecorderTcp second("10.0.0.5", 17);
    ASSERT_TRUE(Dial(second));
    ASSERT_TRUE(second.Announce());
    ASSERT_TRUE(Pump([&] { return Announced() == 3; }));
    EXPECT_TRUE(first.WaitClosedByPeer(3000));
    EXPECT_EQ(TcpRoute(17)->FPort, second.LocalPort());
    EXPECT_FALSE(second.ClosedByPeer());
    // The new connection works.
    ASSERT_TRUE(second.SendKeepalive());
    EXPECT_TRUE(Pump([&] { return second.KeepaliveReplies() == 1; }));
}

TEST_F(ConnManager, StoppingAPageWhileItsMessageWaitsForTheGuiThread) {
    Create();
    simrec::SimRecorderTcp rec("10.0.0.5", 17);
    ASSERT_TRUE(Dial(rec));
    ASSERT_TRUE(rec.Announce());
    ASSERT_TRUE(Pump([&] { return Announced() == 1; }));
    // The message's hand-off waits for this thread, which does not run events meanwhile.
    ASSERT_TRUE(rec.Send(Message(5)));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(form->ApplyPage(0));
    EXPECT_FALSE(form->PageInUse(0));
    std::lock_guard lock(m);
    EXPECT_EQ(other.size(), 1u);
}

TEST_F(ConnManager, SilenceClosesBothConnections) {
    Create();
    simrec::SimRecorderTcp rec("10.0.0.5", 17);
    ASSERT_TRUE(Dial(rec));
    ASSERT_TRUE(DialData(rec));
    ASSERT_TRUE(rec.Announce());
    ASSERT_TRUE(Pump([&] { return Announced() == 1; }));
    form->ZeroMsgTimerTick();  // starts the count
    EXPECT_EQ(TcpRoute(17)->FLastAliveTime, clock->NowMs());
    clock->Advance(200000);
    form->ZeroMsgTimerTick();
    PumpFor(100);
    EXPECT_FALSE(rec.ClosedByPeer());
    clock->Advance(15000);  // 3.5 minutes passed
    form->ZeroMsgTimerTick();
    EXPECT_TRUE(rec.WaitClosedByPeer(3000));
    EXPECT_TRUE(rec.WaitDataClosedByPeer(3000));
}

TEST_F(ConnManager, KeepaliveHoldsTheConnection) {
    Create();
    simrec::SimRecorderTcp rec("10.0.0.5", 17);
    ASSERT_TRUE(Dial(rec));
    ASSERT_TRUE(rec.Announce());
    ASSERT_TRUE(Pump([&] { return Announced() == 1; }));
    for (int i = 0; i < 5; ++i) {
        clock->Advance(60000);
        ASSERT_TRUE(rec.SendKeepalive());
        ASSERT_TRUE(Pump([&] { return rec.KeepaliveReplies() == i + 1; }));
        ASSERT_TRUE(Pump([&] { return TcpRoute(17)->FLastAliveTime == clock->NowMs(); }));
        form->ZeroMsgTimerTick();
    }
    PumpFor(50);
    EXPECT_FALSE(rec.ClosedByPeer());
}

TEST_F(ConnManager, TransferWithoutDataLosesItsDataConnection) {
    Create();
    simrec::SimRecorderTcp rec("10.0.0.5", 17);
    ASSERT_TRUE(Dial(rec));
    ASSERT_TRUE(rec.Announce());
    ASSERT_TRUE(Pump([&] { return Announced() == 1; }));
    auto reader = std::make_shared<Reader>();
    reader->waiting = true;  // waiting for the last data after the close message
    reader->last = 5;
    form->PageTransport(0)->FindRSSTableItem(17)->FTCPFileReader.Set(reader);
    ASSERT_TRUE(DialData(rec));
    // The data connection's report resets the reader's data time.
    ASSERT_TRUE(Pump([&] { return reader->last.load() == -1 && form->DataSocketConnected(form->PageTransport(0), 17); }));
    form->ZeroMsgTimerTick();
    clock->Advance(150000);
    form->ZeroMsgTimerTick();
    EXPECT_EQ(reader->last.load(), -1);
    reader->waiting = false;
    form->ZeroMsgTimerTick();  // the data wait starts now
    EXPECT_EQ(reader->last.load(), clock->NowMs());
    clock->Advance(101000);
    // The command connection stays alive by its keepalive.
    ASSERT_TRUE(rec.SendKeepalive());
    ASSERT_TRUE(Pump([&] { return rec.KeepaliveReplies() == 1; }));
    form->ZeroMsgTimerTick();
    EXPECT_TRUE(rec.WaitDataClosedByPeer(3000));
    PumpFor(50);
    EXPECT_FALSE(rec.ClosedByPeer());
    form->PageTransport(0)->FindRSSTableItem(17)->FTCPFileReader.Reset();
}

TEST_F(ConnManager, DataWithoutRouteIsDropped) {
    Create();
    simrec::SimRecorderTcp rec("10.0.0.5", 17);
    ASSERT_TRUE(Dial(rec));
    ASSERT_TRUE(rec.Announce());
    ASSERT_TRUE(Pump([&] { return Announced() == 1; }));
    auto reader = std::make_shared<Reader>();
    form->PageTransport(0)->FindRSSTableItem(17)->FTCPFileReader.Set(reader);
    simrec::SimRecorderTcp stranger("10.0.0.9", 30);
    ASSERT_TRUE(DialData(stranger));
    ASSERT_TRUE(stranger.SendData(Bytes(100, 0xEE)));
    ASSERT_TRUE(DialData(rec));
    ASSERT_TRUE(Pump([&] { return reader->last.load() == -1 && form->DataSocketConnected(form->PageTransport(0), 17); }));
    ASSERT_TRUE(rec.SendData(Bytes(10, 0x11)));
    ASSERT_TRUE(Pump([&] { return reader->Size() >= 10; }));
    PumpFor(50);
    EXPECT_EQ(reader->Size(), 10u);
    EXPECT_EQ(reader->bytes[0], 0x11);
    EXPECT_EQ(reader->rss, 17);
    form->PageTransport(0)->FindRSSTableItem(17)->FTCPFileReader.Reset();
}

TEST_F(ConnManager, UdpMessagesFromTheRecorder) {
    Create();
    simrec::SimRecorder udp("10.0.0.5", 32794);
    ASSERT_TRUE(udp.Start());
    // Announcement: the sender becomes the route of its number.
    ASSERT_TRUE(simrec::SendUdpMessage(udp, pcA, 0x1049, Words({17, 0, 0, 0})));
    ASSERT_TRUE(Pump([&] { return Announced() == 1; }));
    auto r = form->PageTransport(1)->FindRSSTableItem(17);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->FIP, ParseIPv4("10.0.0.5"));
    EXPECT_TRUE(static_cast<TRSSTableUDPItem&>(*r).FAdaptiveWait);
    // Direct data nobody takes: the recorder is told to stop the stream.
    ASSERT_TRUE(simrec::SendUdpMessage(udp, pcA, 0x104D, Words({17}), Bytes(64, 3), 32538, 2));
    ASSERT_TRUE(Pump([&] {
        for (const auto& d : udp.Messages())
            if (d.command == 0x4D)
                return true;
        return false;
    }));
    for (const auto& d : udp.Messages()) {
        if (d.command == 0x4D) {
            EXPECT_EQ(d.data, (Bytes{2, 0, 0, 0, 0, 0}));
        }
    }
    // Numbers outside the range never move the broadcast route.
    ASSERT_TRUE(simrec::SendUdpMessage(udp, pcA, 0x104F, Words({0}), {}, 32538, 3));
    ASSERT_TRUE(simrec::SendUdpMessage(udp, pcA, 0x1049, Words({65502, 0, 0, 0}), {}, 32538, 4));
    PumpFor(150);
    EXPECT_EQ(form->PageTransport(1)->FindRSSTableItem(0)->FIP, ParseIPv4("10.0.0.200"));
    EXPECT_FALSE(form->PageTransport(1)->FindRSSTableItem(65502));
    udp.Stop();
}

TEST_F(ConnManager, SavedFlagsAndOptionsStartThePages) {
    Create();
    form->PageOptions(0).RSSUseTimeoutFlag = true;
    form->PageOptions(0).SetTimeout(4000);
    form->ApplyPage(1);  // UDP off
    ASSERT_TRUE(form->ApplyPage(3));
    form->FinalizeTranspotrs();
    for (int p = 0; p < 4; ++p)
        EXPECT_FALSE(form->PageInUse(p)) << p;
    form.reset();
    Create();
    EXPECT_TRUE(form->PageInUse(0));
    EXPECT_FALSE(form->PageInUse(1));
    EXPECT_FALSE(form->PageInUse(2));
    EXPECT_TRUE(form->PageInUse(3));
    EXPECT_EQ(form->PageOptions(0).EffectiveTimeout(), 4000);
}

TEST(ConnWindowRect, PulledBackIntoTheScreen) {
    const QSize screen(1920, 1080);
    EXPECT_EQ(TRSSConnForm::ClampToScreen(QRect(5000, 3000, 400, 300), screen), QRect(1520, 780, 400, 300));
    EXPECT_EQ(TRSSConnForm::ClampToScreen(QRect(-50, -10, 400, 300), screen), QRect(0, 0, 400, 300));
    EXPECT_EQ(TRSSConnForm::ClampToScreen(QRect(100, 100, 3000, 2000), screen), QRect(0, 0, 1920, 1080));
}
