// The message dispatch over a transport double: what each recorder message does to the
// routes, which handler it reaches and what goes back to the recorder.
#include "link/conn/conn_dispatch.h"
#include "link/conn/conn_interfaces.h"
#include "link/transport/port_ip.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace zlink;
using Bytes = std::vector<uint8_t>;

namespace {

QCoreApplication* App() {
    static int argc = 1;
    static char name[] = "test_conn_dispatch";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    return app;
}

struct Sent {
    uint32_t addr, port;
    uint16_t command;
    Bytes bytes;
};

class FakeTransport : public TRSSAbstractTransport {
public:
    FakeTransport(bool tcp, uint32_t addr = ParseIPv4("10.0.0.1"))
        : TRSSAbstractTransport(tcp, tcp ? 0 : 1, addr, ParseIPv4("255.255.255.0")) {}
    ~FakeTransport() override { Routes().Clear(); }
    bool SendAnswer(uint32_t addr, uint32_t port, const uint8_t* data, int len) override {
        answers.push_back({addr, port, 0, Bytes(data, data + len)});
        return true;
    }
    bool SendCommand(TRSSTableAbstractItem& r, uint16_t command, int, const uint8_t* data, int len) override {
        commands.push_back({r.FIP, r.FPort, command, Bytes(data, data + len)});
        return true;
    }
    int CloseCommandClients(uint32_t addr, uint32_t port, bool all) override {
        closedCmd.push_back({addr, port, static_cast<uint16_t>(all), {}});
        return 1;
    }
    int CloseDataClients(uint32_t addr) override {
        closedData.push_back(addr);
        return 0;
    }
    std::vector<Sent> answers, commands, closedCmd;
    std::vector<uint32_t> closedData;
};

class FakeRouter : public IConnRouter {
public:
    TRSSAbstractTransport* TCPTransportByAddr(uint32_t addr) override {
        return tcp && tcp->InSubnet(addr) ? tcp : nullptr;
    }
    TRSSAbstractTransport* GetUDPTransport(uint32_t rss) override {
        return udp && udp->FindRSSTableItem(rss) ? udp : nullptr;
    }
    TRSSAbstractTransport* GetTCPTransport(uint32_t rss) override {
        return tcp && tcp->FindRSSTableItem(rss) ? tcp : nullptr;
    }
    QObject* SyncControl() override { return App(); }
    FakeTransport* tcp = nullptr;
    FakeTransport* udp = nullptr;
};

struct Commands : IRecorderCommands {
    int TerminateRSSConnector(int rss, bool drop) override {
        terminated.push_back(rss);
        EXPECT_FALSE(drop);
        return 0;
    }
    int AskRSSDirectDataStop(int) override { return 0; }
    std::vector<int> terminated;
};

struct Log : IAlarmLog {
    void AddLogEvent(const QString& text, bool) override { lines.push_back(text); }
    void NotifyStationState(int, const std::string&, bool) override {}
    std::vector<QString> lines;
};

// The page of one recorder number, as the activity handler reaches it.
struct Page {
    void ReportConnectionRestored() { ++restored; }
    int rss = 0;
    int restored = 0;
};

Bytes Msg(uint16_t code, Bytes params, Bytes data = {}) {
    Bytes b{static_cast<uint8_t>(code), static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(params.size()),
            static_cast<uint8_t>(params.size() >> 8), static_cast<uint8_t>(data.size()),
            static_cast<uint8_t>(data.size() >> 8)};
    b.insert(b.end(), params.begin(), params.end());
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// 0x1049 parameters: number, two spare words, flags.
Bytes Announce(uint16_t rss, uint16_t flags = 0) {
    return Msg(0x1049, {static_cast<uint8_t>(rss), static_cast<uint8_t>(rss >> 8), 0, 0, 0, 0,
                        static_cast<uint8_t>(flags), static_cast<uint8_t>(flags >> 8)});
}

class Dispatch : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        router.tcp = &tcp;
        router.udp = &udp;
        clock = std::make_shared<TFakeClock>();
        d = std::make_unique<TRSSConnDispatch>(router, clock);
        SetRecorderCommands(&cmds);
        SetAlarmLog(&log);
        d->SetActivityHandler([this](int rss) {
            if (rss == page.rss)
                page.ReportConnectionRestored();
        });
        d->SetDeviceNumHandler([this](int rss, const TRSSMessage& m) { got.push_back({rss, m.Code()}); });
        d->SetAnyMsgHandler([this](int rss, const TRSSMessage& m) { got.push_back({rss, m.Code()}); });
        d->SetAlarmHandler([this](int rss, const TRSSMessage& m) { got.push_back({rss, m.Code()}); });
    }
    void TearDown() override {
        SetRecorderCommands(nullptr);
        SetAlarmLog(nullptr);
        SetRecorderAddressLookup({});
    }
    void Tcp(const Bytes& bytes, uint32_t addr, uint32_t port) {
        TPacketRecord rec;
        rec.peerAddr = addr;
        rec.peerPort = port;
        const int n = BuildTcpChunk(rec, bytes.data(), static_cast<int>(bytes.size()));
        d->MsgHandlerTCP(nullptr, nullptr, rec, n);
    }
    // A UDP message record; claimed lets a test declare more bytes than were received.
    void Udp(const Bytes& bytes, uint32_t addr, uint32_t port, int cutTo = -1) {
        TPacketRecord rec;
        rec.peerAddr = addr;
        rec.peerPort = port;
        const uint16_t code = static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
        const int size = BuildMessage(rec.packet.data(), 0, 9, code,
                                      std::span<const uint8_t>(bytes.data() + 2, bytes.size() - 2));
        int recLen = kRecordHeaderSize + size;
        if (cutTo >= 0)
            recLen = kRecordHeaderSize + kShortHeaderSize + cutTo;
        d->MsgHandlerUDP(nullptr, &udp, rec, recLen);
    }
    FakeTransport tcp{true};
    FakeTransport udp{false};
    FakeRouter router;
    std::shared_ptr<TFakeClock> clock;
    std::unique_ptr<TRSSConnDispatch> d;
    Commands cmds;
    Log log;
    Page page;
    std::vector<std::pair<int, uint16_t>> got;
    const uint32_t rec1 = ParseIPv4("10.0.0.5");
};

}  // namespace

TEST_F(Dispatch, TcpAnnouncementCreatesRouteAndReachesHandler) {
    Tcp(Announce(17), rec1, 40001);
    auto r = tcp.FindRSSTableItem(17);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->FIP, rec1);
    EXPECT_EQ(r->FPort, 40001u);
    EXPECT_EQ(got, (std::vector<std::pair<int, uint16_t>>{{17, 0x1049}}));
    EXPECT_EQ(cmds.terminated, std::vector<int>{17});
    EXPECT_TRUE(tcp.closedCmd.empty());
}

TEST_F(Dispatch, TcpReannouncementRules) {
    Tcp(Announce(17), rec1, 40001);
    got.clear();
    cmds.terminated.clear();
    // Same address and port, bit 0 clear: nothing new.
    Tcp(Announce(17), rec1, 40001);
    EXPECT_TRUE(got.empty());
    EXPECT_TRUE(cmds.terminated.empty());
    EXPECT_TRUE(tcp.closedCmd.empty());
    EXPECT_EQ(static_cast<TRSSTableTCPItem&>(*tcp.FindRSSTableItem(17)).FLastAliveTime, -1);
    // Bit 0 set: older connections of that address and port closed, all but the newest.
    Tcp(Announce(17, 1), rec1, 40001);
    ASSERT_EQ(tcp.closedCmd.size(), 1u);
    EXPECT_EQ(tcp.closedCmd[0].addr, rec1);
    EXPECT_EQ(tcp.closedCmd[0].port, 40001u);
    EXPECT_EQ(tcp.closedCmd[0].command, 0);  // not all
    EXPECT_EQ(tcp.closedData, std::vector<uint32_t>{rec1});
    EXPECT_EQ(got.size(), 1u);
    EXPECT_EQ(cmds.terminated, std::vector<int>{17});
    // A new port: every connection of the old address and port closed, the route follows.
    Tcp(Announce(17), rec1, 40002);
    ASSERT_EQ(tcp.closedCmd.size(), 2u);
    EXPECT_EQ(tcp.closedCmd[1].port, 40001u);
    EXPECT_EQ(tcp.closedCmd[1].command, 1);
    EXPECT_EQ(tcp.FindRSSTableItem(17)->FPort, 40002u);
    EXPECT_EQ(got.size(), 2u);
}

TEST_F(Dispatch, KeepaliveAnsweredOnTcpOnly) {
    Tcp(Announce(17), rec1, 40001);
    clock->Advance(5000);
    Tcp(Msg(0, {}), rec1, 40001);
    ASSERT_EQ(tcp.answers.size(), 1u);
    EXPECT_EQ(tcp.answers[0].bytes, (Bytes{0x00, 0x80, 0x00, 0x00}));
    EXPECT_EQ(tcp.answers[0].addr, rec1);
    EXPECT_EQ(tcp.answers[0].port, 40001u);
    EXPECT_EQ(static_cast<TRSSTableTCPItem&>(*tcp.FindRSSTableItem(17)).FLastAliveTime, clock->NowMs());
    // A route of number 0 and a UDP route get no answer.
    tcp.AddRoute(0, ParseIPv4("10.0.0.6"), 40003);
    Tcp(Msg(0, {}), ParseIPv4("10.0.0.6"), 40003);
    udp.AddRoute(18, rec1, 32794);
    Udp(Msg(0, {}), rec1, 32794);
    EXPECT_EQ(tcp.answers.size(), 1u);
    EXPECT_TRUE(udp.answers.empty());
}

TEST_F(Dispatch, FramesOfOneChunkAndUnknownPeers) {
    // From an unknown peer: the answer is dropped, the message ends the walk.
    const Bytes answer{0x19, 0x80, 0x01, 0x00, 0x42};
    int answers = 0;
    d->SetTCPAnswerHandler([&](core::TThreadPublicSync*, TRSSAbstractTransport&, const TRoutePtr& r, const uint8_t* f,
                               int size) {
        ++answers;
        EXPECT_EQ(r->FRSSNum, 17u);
        EXPECT_EQ(f[1], 0x00);  // bit 15 cleared in place
        EXPECT_EQ(size, 5);
        EXPECT_EQ(f[4], 0x42);  // the odd last byte is kept
    });
    Bytes chunk = answer;
    const Bytes alarm = Msg(2, {1, 0});
    chunk.insert(chunk.end(), alarm.begin(), alarm.end());
    Tcp(chunk, rec1, 40001);
    EXPECT_EQ(answers, 0);
    EXPECT_TRUE(got.empty());
    // Announcement, answer and alarm in one chunk: all three handled in order.
    Bytes all = Announce(17);
    all.insert(all.end(), chunk.begin(), chunk.end());
    Tcp(all, rec1, 40001);
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(got, (std::vector<std::pair<int, uint16_t>>{{17, 0x1049}, {17, 2}}));
    // A chunk record claiming more than its packet holds is cut to the packet.
    TPacketRecord rec;
    rec.peerAddr = rec1;
    rec.peerPort = 40001;
    BuildTcpChunk(rec, alarm.data(), static_cast<int>(alarm.size()));
    d->MsgHandlerTCP(nullptr, &tcp, rec, 100000);
    EXPECT_EQ(got.size(), 3u);
}

TEST_F(Dispatch, RecorderNumbersOutOfRangeAreIgnored) {
    auto broadcast = udp.AddRoute(0, ParseIPv4("10.0.0.200"), 32794);
    for (uint16_t bad : {uint16_t{0}, uint16_t{65502}, uint16_t{65535}}) {
        Tcp(Announce(bad), rec1, 40001);
        for (uint16_t code : {uint16_t{0x1049}, uint16_t{0x104D}, uint16_t{0x104F}})
            Udp(Msg(code, {static_cast<uint8_t>(bad), static_cast<uint8_t>(bad >> 8)}), rec1, 32794);
    }
    EXPECT_EQ(tcp.Routes().Size(), 0u);
    EXPECT_EQ(udp.Routes().Size(), 1u);
    EXPECT_EQ(broadcast->FIP, ParseIPv4("10.0.0.200"));
    EXPECT_TRUE(got.empty());
    // The edges of the range are fine.
    Udp(Msg(0x1049, {0xDD, 0xFF}), rec1, 32794);  // 65501
    Tcp(Announce(1), rec1, 40001);
    EXPECT_TRUE(udp.FindRSSTableItem(65501));
    EXPECT_TRUE(tcp.FindRSSTableItem(1));
}

TEST_F(Dispatch, UdpLengthsCheckedBeforeUse) {
    struct Case {
        const char* what;
        int plen, dlen, cutTo;
        bool delivered;
    };
    const Case cases[] = {
        {"32 parameters", 32, 0, -1, true},
        {"33 parameters", 33, 0, -1, false},
        {"512 data", 2, 512, -1, true},
        {"513 data", 2, 513, -1, false},
        {"declared more than received", 2, 100, 6 + 2 + 50, false},
        {"shorter than a header", 0, 0, 4, false},
    };
    udp.AddRoute(18, rec1, 32794);
    for (const auto& c : cases) {
        got.clear();
        Udp(Msg(5, Bytes(static_cast<size_t>(c.plen), 1), Bytes(static_cast<size_t>(c.dlen), 2)), rec1, 32794, c.cutTo);
        EXPECT_EQ(got.size(), c.delivered ? 1u : 0u) << c.what;
    }
}

TEST_F(Dispatch, UdpSendersAndPages) {
    page.rss = 18;
    // Unknown sender: dropped silently.
    Udp(Msg(2, {}), rec1, 32794);
    EXPECT_TRUE(got.empty());
    // 0x104F makes the sender the route of the number it names.
    int addressed = 0;
    d->SetAddressHandler([&](int rss, const TRSSMessage& m) {
        EXPECT_EQ(rss, 18);
        EXPECT_EQ(m.flags, 0x00);
        EXPECT_EQ(m.id, 9);
        ++addressed;
    });
    Udp(Msg(0x104F, {18, 0}), rec1, 32794);
    EXPECT_EQ(addressed, 1);
    EXPECT_EQ(page.restored, 1);
    Udp(Msg(2, {}), rec1, 32794);
    EXPECT_EQ(got, (std::vector<std::pair<int, uint16_t>>{{18, 2}}));
    EXPECT_EQ(page.restored, 2);
    // TCP routes do not report to the page.
    Tcp(Announce(18), rec1, 40001);
    EXPECT_EQ(page.restored, 2);
}

TEST_F(Dispatch, DirectDataStopsWithoutHandler) {
    SetRecorderCommands(nullptr);
    Tcp(Announce(17), rec1, 40001);
    const Bytes block = Msg(0x104D, {17, 0}, Bytes(100, 7));
    Tcp(block, rec1, 40001);
    ASSERT_EQ(tcp.commands.size(), 1u);
    EXPECT_EQ(tcp.commands[0].command, 0x4D);
    EXPECT_EQ(tcp.commands[0].bytes, (Bytes{2, 0, 0, 0, 0, 0}));
    EXPECT_EQ(tcp.commands[0].port, 40001u);
    uint32_t seenBacklog = 99;
    int blocks = 0;
    d->SetDirectDataHandler([&](int rss, const TRSSMessage& m, uint32_t backlog) {
        EXPECT_EQ(rss, 17);
        EXPECT_EQ(m.DataLen(), 100);
        seenBacklog = backlog;
        ++blocks;
    });
    Tcp(block, rec1, 40001);
    EXPECT_EQ(blocks, 1);
    EXPECT_EQ(seenBacklog, 0u);
    EXPECT_EQ(tcp.commands.size(), 1u);
    // The slot cleared again: back to the stop command, over UDP as well.
    d->SetDirectDataHandler({});
    Udp(Msg(0x104D, {19, 0}), rec1, 32794);
    ASSERT_EQ(udp.commands.size(), 1u);
    EXPECT_EQ(udp.commands[0].command, 0x4D);
}

TEST_F(Dispatch, FileReadyNamesMustBePlain) {
    struct Got {
        int rss, drive;
        QString dir, file;
        uint32_t size;
    };
    std::vector<Got> files;
    d->SetFileReadyHandler([&](int rss, int drive, const QString& dir, const QString& file, uint32_t size,
                               TRSSTableAbstractItem* route) {
        ASSERT_NE(route, nullptr);
        files.push_back({rss, drive, dir, file, size});
    });
    Tcp(Announce(17), rec1, 40001);
    auto params = [](const char* dir12, const char* file12) {
        Bytes p{17, 0, 1, 0};
        p.insert(p.end(), dir12, dir12 + 12);
        p.insert(p.end(), file12, file12 + 12);
        p.insert(p.end(), {0x10, 0x27, 0x00, 0x00});
        return p;
    };
    Tcp(Msg(0x112, params("DATA       \x10", "REC00001QDB ")), rec1, 40001);
    Tcp(Msg(0x112, params("           \x10", "A       TXT ")), rec1, 40001);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].rss, 17);
    EXPECT_EQ(files[0].drive, 1);
    EXPECT_EQ(files[0].dir, "DATA");
    EXPECT_EQ(files[0].file, "REC00001.QDB");
    EXPECT_EQ(files[0].size, 10000u);
    EXPECT_EQ(files[1].dir, "");
    EXPECT_EQ(files[1].file, "A.TXT");
    static const char kNul[12] = {'A', 0, 'B', ' ', ' ', ' ', ' ', ' ', 'T', 'X', 'T', ' '};
    const char* bad[][2] = {
        {"..         \x10", "A       TXT "}, {"DATA       \x10", "..\\X    TXT "}, {"DA/A       \x10", "A       TXT "},
        {"DATA       \x10", kNul}, {"DATA       \x10", "A\nB     TXT "},
        {"DATA       \x10", "        TXT "},
    };
    for (const auto& b : bad) {
        Bytes p{17, 0, 1, 0};
        p.insert(p.end(), b[0], b[0] + 12);
        p.insert(p.end(), b[1], b[1] + 12);
        p.insert(p.end(), {1, 0, 0, 0});
        Tcp(Msg(0x112, p), rec1, 40001);
    }
    EXPECT_EQ(files.size(), 2u);
}

TEST_F(Dispatch, ForeignAddressAcceptedButLogged) {
    SetRecorderAddressLookup([](int rss) { return rss == 17 ? std::string("10.0.0.77") : std::string(); });
    Tcp(Announce(17), rec1, 40001);
    EXPECT_TRUE(tcp.FindRSSTableItem(17));
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_TRUE(log.lines[0].contains("10.0.0.5")) << log.lines[0].toStdString();
    EXPECT_TRUE(log.lines[0].contains("10.0.0.77"));
    SetRecorderAddressLookup([](int) { return std::string("10.0.0.5"); });
    Udp(Msg(0x1049, {18, 0}), rec1, 32794);
    EXPECT_EQ(log.lines.size(), 1u);
}

TEST_F(Dispatch, RouteOutlivesTableWhileHandlerRuns) {
    Tcp(Announce(17), rec1, 40001);
    d->SetAnyMsgHandler([&](int rss, const TRSSMessage& m) {
        // The route vanishes from its table during the call; the message stays readable.
        EXPECT_TRUE(tcp.Routes().Remove(static_cast<uint32_t>(rss)));
        EXPECT_EQ(m.Code(), 5);
        EXPECT_EQ(m.ParamWord(0), 0xBEEF);
        got.push_back({rss, m.Code()});
    });
    Tcp(Msg(5, {0xEF, 0xBE}), rec1, 40001);
    EXPECT_EQ(got.size(), 2u);
    EXPECT_FALSE(tcp.FindRSSTableItem(17));
}

TEST(ConnRoutes, OneRoutePerRecorderUnderConcurrentAdds) {
    FakeTransport t(false);
    std::vector<std::thread> threads;
    std::atomic<int> created{0};
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            for (uint32_t n = 1; n <= 200; ++n) {
                bool fresh = false;
                t.AddRoute(n, static_cast<uint32_t>(i), -1, &fresh);
                created += fresh;
            }
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(t.Routes().Size(), 200u);
    EXPECT_EQ(created.load(), 200);
    // Port -1 leaves the port as it was.
    t.AddRoute(5, 0x1234, 777);
    t.AddRoute(5, 0x5678, -1);
    EXPECT_EQ(t.FindRSSTableItem(5)->FPort, 777u);
    EXPECT_EQ(t.FindRSSTableItemByAddr(0x5678, 0)->FRSSNum, 5u);
    EXPECT_FALSE(t.FindRSSTableItemByAddr(0x5678, 778));
}
