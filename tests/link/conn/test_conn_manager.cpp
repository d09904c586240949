// The connection manager over real sockets in its own network namespace, against the
// simulated recorder (TCP and UDP sides). The namespace's loopback holds 10.0.0.0/24 and
// 10.1.0.0/24; each test takes adapter addresses of its own (10.0.0.n and 10.1.0.n, so a
// connection left in TIME_WAIT by one test never blocks the next one's ports); recorders are
// 10.0.0.5 and 10.0.0.9.
#include "core/cmdline.h"
#include "core/threads.h"
#include "link/conn/conn_manager.h"
#include "platform/hublix.h"
#include "tests/peers/recorder_tcp/sim_recorder_tcp.h"
#include "tests/support/rss_fixture.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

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

// A caller that connects from addr and then says nothing.
class Silent {
public:
    Silent(const char* addr, const std::string& pc, uint16_t port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in me{};
        me.sin_family = AF_INET;
        me.sin_addr.s_addr = ParseIPv4(addr);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&me), sizeof me);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = ParseIPv4(pc);
        to.sin_port = htons(port);
        ok_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
    }
    ~Silent() { ::close(fd_); }
    bool Ok() const { return ok_; }
    // The PC closed it: the end of the stream (or a reset) is readable.
    bool Closed(int ms) const {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, ms) <= 0)
            return false;
        char c;
        return ::recv(fd_, &c, 1, MSG_DONTWAIT) <= 0;
    }

private:
    int fd_ = -1;
    bool ok_ = false;
};

int ThreadCount() {
    int n = 0;
    if (DIR* d = ::opendir("/proc/self/task")) {
        while (dirent* e = ::readdir(d))
            n += e->d_name[0] != '.';
        ::closedir(d);
    }
    return n;
}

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
    // The last message is the barrier: once it is here, everything before it has been read.
    ASSERT_TRUE(Pump([&] {
        std::lock_guard lock(m);
        return !other.empty() && other.back().second == 6;
    }));
    EXPECT_EQ(other.size(), 3u);
    EXPECT_EQ(Announced(), 1u);
}

TEST_F(ConnManager, ReannouncementClosesOlderConnections) {
    Create();
    simrec::SimRecorderTcp first("10.0.0.5", 17);
    ASSERT_TRUE(Dial(first)) << first.LastError() << " " << form->PageInUse(0);
    ASSERT_TRUE(first.Announce());
    ASSERT_TRUE(Pump([&] { return Announced() == 1; }));
    // Same address and port, bit 0 clear: no handler. A message on the same connection after
    // it is the barrier.
    ASSERT_TRUE(first.Announce());
    ASSERT_TRUE(first.Send(Message(5)));
    ASSERT_TRUE(Pump([&] {
        std::lock_guard lock(m);
        return other.size() == 1;
    }));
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

// Connections that never announce a recorder are closed after the bound and free their
// slaves; a recorder that calls in behind 40 of them is heard, and stays connected.
TEST_F(ConnManager, StrangersCannotHoldTheListeners) {
    // Long enough that a loaded machine accepts all 25 strangers before the first is closed.
    vettingLimitMs = 2000;
    Create();
    TTCPIPServerSocket* cmd = form->PageTransport(0)->CommandSocket();
    TTCPIPServerSocket* data = form->PageTransport(0)->DataSocket();
    ASSERT_TRUE(Retry([&] { return cmd->Listening() && data->Listening(); }));
    ASSERT_EQ(cmd->SlaveCount(), 25);
    std::vector<std::unique_ptr<Silent>> strangers;
    for (int i = 0; i < 40; ++i) {
        strangers.push_back(std::make_unique<Silent>("10.0.0.9", pcA, 32540));
        ASSERT_TRUE(strangers.back()->Ok());
    }
    ASSERT_TRUE(Pump([&] { return cmd->ConnectedCount() == 25; }));
    simrec::SimRecorderTcp rec("10.0.0.5", 17);
    ASSERT_TRUE(Dial(rec));
    ASSERT_TRUE(rec.Announce());
    const auto t0 = std::chrono::steady_clock::now();
    // Every slave is held now; the first 25 strangers go at the bound and the recorder's
    // call, queued behind them, is taken at once.
    ASSERT_TRUE(Pump([&] { return Announced() == 1; }, 10000));
    const auto heard = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
    EXPECT_LT(heard.count(), vettingLimitMs + 1500);
    for (int i = 0; i < 25; ++i)
        EXPECT_TRUE(strangers[size_t(i)]->Closed(0)) << i;
    // A stranger that calls after the recorder goes too; by then the recorder's own
    // connection would have been closed as well, had its announcement not counted.
    Silent late("10.0.0.9", pcA, 32540);
    ASSERT_TRUE(late.Ok());
    EXPECT_TRUE(late.Closed(3 * vettingLimitMs + 2000));
    EXPECT_FALSE(rec.ClosedByPeer());
    ASSERT_TRUE(rec.SendKeepalive());
    EXPECT_TRUE(Pump([&] { return rec.KeepaliveReplies() == 1; }));
    // Each stranger went, by its silence or to make room for a waiting call.
    EXPECT_GE(cmd->VettingCloses() + cmd->RoomCloses(), 41);

    // The data port: the recorder's data connection stays, a stranger's goes.
    ASSERT_TRUE(DialData(rec));
    Silent dataStranger("10.0.0.9", pcA, 32539);
    ASSERT_TRUE(dataStranger.Ok());
    EXPECT_TRUE(dataStranger.Closed(3 * vettingLimitMs + 2000));
    EXPECT_EQ(data->VettingCloses(), 1);
    EXPECT_FALSE(rec.DataClosedByPeer());
    EXPECT_TRUE(form->DataSocketConnected(form->PageTransport(0), 17));
}

// Every command slot held, by strangers that announced numbers the settings do not know and
// stay, and by one configured recorder: a second configured recorder's call is taken at once
// in place of one stranger's connection, and the configured recorder already in keeps its.
TEST_F(ConnManager, AConfiguredRecorderAlwaysGetsACommandSlot) {
    Create();
    TTCPIPServerSocket* cmd = form->PageTransport(0)->CommandSocket();
    ASSERT_TRUE(Retry([&] { return cmd->Listening(); }));
    ASSERT_EQ(cmd->SlaveCount(), 25);
    simrec::SimRecorderTcp first("10.0.0.5", 17);
    ASSERT_TRUE(Dial(first));
    ASSERT_TRUE(first.Announce());
    std::vector<std::unique_ptr<simrec::SimRecorderTcp>> strangers;
    for (int i = 0; i < 24; ++i) {
        strangers.push_back(
            std::make_unique<simrec::SimRecorderTcp>("10.0.0." + std::to_string(100 + i), uint16_t(3000 + i)));
        ASSERT_TRUE(Dial(*strangers.back())) << i;
        ASSERT_TRUE(strangers.back()->Announce());
    }
    ASSERT_TRUE(Pump([&] { return Announced() == 25 && cmd->ConnectedCount() == 25; }, 10000));
    // Past the grace a new connection has to say whose it is.
    Pump([] { return false; }, 1200);
    ASSERT_EQ(cmd->RoomCloses(), 0);

    simrec::SimRecorderTcp second("10.0.0.50", 21);
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(Dial(second));
    ASSERT_TRUE(second.Announce());
    ASSERT_TRUE(Pump([&] { return Announced() == 26; }, 5000));
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count(),
              1500);
    EXPECT_EQ(cmd->RoomCloses(), 1);
    auto closed = [&] {
        int n = 0;
        for (auto& s : strangers)
            n += s->ClosedByPeer();
        return n;
    };
    Pump([&] { return closed() > 0; }, 2000);
    EXPECT_EQ(closed(), 1);
    EXPECT_FALSE(first.ClosedByPeer());
    for (simrec::SimRecorderTcp* r : {&first, &second}) {
        ASSERT_TRUE(r->SendKeepalive());
        EXPECT_TRUE(Pump([&] { return r->KeepaliveReplies() == 1; })) << r;
    }
}

// A connection speaks for one recorder: each new number on it replaces its route, and the
// routes made for them hold no threads; numbers the settings do not know are bounded.
TEST_F(ConnManager, AnnouncedNumbersCostNoThreadsAndAreBounded) {
    Create();
    simrec::SimRecorderTcp rec("10.0.0.5", 17);
    ASSERT_TRUE(Dial(rec));
    ASSERT_TRUE(rec.Send(simrec::tcpwire::Announce(1000)));
    ASSERT_TRUE(Pump([&] { return Announced() == 1; }));
    const int threads = ThreadCount();
    for (uint16_t n = 1001; n < 1200; ++n)
        ASSERT_TRUE(rec.Send(simrec::tcpwire::Announce(n)));
    ASSERT_TRUE(Pump([&] { return Announced() == 200; }, 20000));
    // A message's handler thread ends just after the message is handled: on a loaded machine
    // (or under a sanitizer) the last few may still be winding down. The routes hold none.
    EXPECT_TRUE(Pump([&] { return ThreadCount() <= threads; }, 5000)) << ThreadCount() << " > " << threads;
    TRSSPageTransport* tcp = form->PageTransport(0);
    EXPECT_EQ(tcp->Routes().Size(), 1u);
    ASSERT_NE(tcp->FindRSSTableItem(1199), nullptr);
    EXPECT_EQ(tcp->FindRSSTableItem(1199)->FPort, rec.LocalPort());
    EXPECT_EQ(tcp->FindRSSTableItem(1000), nullptr);
    // Each announcement also gave its number a UDP route on the adapter (no threads).
    TRSSPageTransport* udp = form->PageTransport(1);
    EXPECT_EQ(udp->Routes().PeerRoutes(), 200u);

    // Past the bound a new unknown number is refused; a number the settings know is not.
    udp->Routes().SetPeerRouteLimit(200);
    tcp->Routes().SetPeerRouteLimit(1);
    simrec::SimRecorderTcp other("10.0.0.9", 30);
    ASSERT_TRUE(Dial(other));
    ASSERT_TRUE(other.Send(simrec::tcpwire::Announce(1500)));
    simrec::SimRecorderTcp known("10.0.0.50", 21);
    ASSERT_TRUE(Dial(known));
    ASSERT_TRUE(known.Announce());
    ASSERT_TRUE(Pump([&] { return Announced() == 201; }));
    {
        std::lock_guard lock(m);
        EXPECT_EQ(announced.back(), 21);
    }
    EXPECT_EQ(tcp->FindRSSTableItem(1500), nullptr);
    EXPECT_NE(tcp->FindRSSTableItem(21), nullptr);
    EXPECT_EQ(udp->FindRSSTableItem(1500), nullptr);
    // The recorder on the first connection may still change its number within the bound.
    ASSERT_TRUE(rec.Send(simrec::tcpwire::Announce(1300)));
    ASSERT_TRUE(Pump([&] { return Announced() == 202; }));
    EXPECT_NE(tcp->FindRSSTableItem(1300), nullptr);
    EXPECT_EQ(tcp->FindRSSTableItem(1199), nullptr);
}

TEST_F(ConnManager, StoppingAPageWhileItsMessageWaitsForTheGuiThread) {
    Create();
    simrec::SimRecorderTcp rec("10.0.0.5", 17);
    ASSERT_TRUE(Dial(rec));
    ASSERT_TRUE(rec.Announce());
    ASSERT_TRUE(Pump([&] { return Announced() == 1; }));
    // The message's hand-off waits for this thread, which does not run events meanwhile.
    ASSERT_TRUE(Pump([] { return core::HandOffsWaiting() == 0; }));  // the announcement's steps are done
    ASSERT_TRUE(rec.Send(Message(5)));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (core::HandOffsWaiting() == 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(core::HandOffsWaiting(), 1);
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
    // Still open: a keepalive sent after the tick is answered (and renews the alive time).
    ASSERT_TRUE(rec.SendKeepalive());
    ASSERT_TRUE(Pump([&] { return rec.KeepaliveReplies() == 1; }));
    ASSERT_TRUE(Pump([&] { return TcpRoute(17)->FLastAliveTime == clock->NowMs(); }));
    EXPECT_FALSE(rec.ClosedByPeer());
    EXPECT_FALSE(rec.DataClosedByPeer());
    clock->Advance(210001);  // just over 3.5 minutes since the keepalive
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
    // A keepalive after the last tick is answered: the connection is open.
    ASSERT_TRUE(rec.SendKeepalive());
    ASSERT_TRUE(Pump([&] { return rec.KeepaliveReplies() == 6; }));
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
    ASSERT_TRUE(rec.SendKeepalive());  // the command connection still answers
    ASSERT_TRUE(Pump([&] { return rec.KeepaliveReplies() == 2; }));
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
    const int64_t strangerAddr = ParseIPv4("10.0.0.9");
    ASSERT_TRUE(DialData(stranger));
    ASSERT_TRUE(Pump([&] { return form->DataSocketConnected(form->PageTransport(0), 30, strangerAddr); }));
    ASSERT_TRUE(stranger.SendData(Bytes(100, 0xEE)));
    // The connection's reader sees the close only after the bytes before it: a barrier.
    stranger.DropData();
    ASSERT_TRUE(Pump([&] { return !form->DataSocketConnected(form->PageTransport(0), 30, strangerAddr); }));
    EXPECT_EQ(reader->Size(), 0u);
    ASSERT_TRUE(DialData(rec));
    ASSERT_TRUE(Pump([&] { return reader->last.load() == -1 && form->DataSocketConnected(form->PageTransport(0), 17); }));
    ASSERT_TRUE(rec.SendData(Bytes(10, 0x11)));
    ASSERT_TRUE(Pump([&] { return reader->Size() >= 10; }));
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
    // A valid announcement from the same socket after them is the barrier.
    ASSERT_TRUE(simrec::SendUdpMessage(udp, pcA, 0x1049, Words({17, 0, 0, 0}), {}, 32538, 5));
    ASSERT_TRUE(Pump([&] {
        std::lock_guard lock(m);
        return announced.size() >= 2 && announced.back() == 17;
    }));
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
