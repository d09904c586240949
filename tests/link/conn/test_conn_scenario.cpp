// The scenario test panel without its window: the parsing of the grid, the scenario files,
// and runs against the simulated recorder over real sockets (in the test's own namespace).
#include "link/conn/conn_scenario.h"
#include "link/transport/port_ip.h"
#include "tests/peers/recorder/sim_commands.h"
#include "tests/support/link_fixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>

using namespace zlink;
using testsupport::Pump;

namespace {

uint32_t Addr(const char* dotted) { return ParseIPv4(dotted); }

// A UDP host on loopback with one client of its own, as a UDP page holds them.
struct Host {
    QObject key;
    std::unique_ptr<TUDPDebugWin> host;
    TClientDescription* client = nullptr;
    std::atomic<int> ownMessages{0};
    Host() {
        testsupport::App();
        TIPPortParams p;
        p.localAddr = Addr("127.0.0.1");
        const auto params = p.Encode();
        host = std::make_unique<TUDPDebugWin>(nullptr, pkUDP, 0, false, 0, params.data(), 20);
        THandlerSet own;
        own.recMsg = [this](TMsgHandler*, bool, const TPacketRecord&, int) { ++ownMessages; };
        client = host->RegisterClient(&key, 0, own, 0xFFFF, "route");
    }
    TScenarioModel::TTarget Target() {
        return [this] { return host->GetClient(host->GetClientCount() - 1); };
    }
};

void Fill(TScenarioModel& m, const std::vector<std::array<const char*, 5>>& rows) {
    for (size_t i = 0; i < rows.size(); ++i) {
        const int r = static_cast<int>(i);
        for (int c = scDest; c <= scWords; ++c)
            m.SetCell(r, c, QString::fromUtf8(rows[i][static_cast<size_t>(c)]));
        if (*rows[i][scAnswer])
            m.ToggleFlag(r, scAnswer);
        if (*rows[i][scBroadcast])
            m.ToggleFlag(r, scBroadcast);
    }
}

}  // namespace

TEST(ScenarioParse, WordsAndCommands) {
    struct Row {
        const char* typed;
        const char* rewritten;
        int paramBytes, dataBytes;
    } rows[] = {
        {"1, 2;0x3 $4", "0001 0002 0003 0004", 8, 0},
        {"", "", 0, 0},
        {"zz 0XfFfF", "0000 ffff", 4, 0},
        {"1 2 3 4 5 6 7 8 9 a b c d e f 10 11 12 13 14", "0001 0002 0003 0004 0005 0006 0007 0008 0009 000a 000b "
                                                         "000c 000d 000e 000f 0010 0011 0012 0013 0014",
         32, 8},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.typed);
        const TScenarioWords w = ScenarioWords(QString::fromLatin1(r.typed));
        EXPECT_EQ(w.Text(), QString::fromLatin1(r.rewritten));
        EXPECT_EQ(w.ParamBytes(), r.paramBytes);
        EXPECT_EQ(w.DataBytes(), r.dataBytes);
    }
    // 300 words: 16 parameters, 256 data words, the rest dropped.
    QStringList many;
    for (int i = 0; i < 300; ++i)
        many << QString::number(i, 16);
    const TScenarioWords w = ScenarioWords(many.join(' '));
    EXPECT_EQ(w.ParamBytes(), 32);
    EXPECT_EQ(w.DataBytes(), 512);
    EXPECT_EQ(w.data.back(), 271);
    // The buffer: parameter length, data length, then the words, little-endian.
    const auto buf = ScenarioBuffer(ScenarioWords("1, 2;0x3 $4"));
    EXPECT_EQ(buf, (std::vector<uint8_t>{8, 0, 0, 0, 1, 0, 2, 0, 3, 0, 4, 0}));

    EXPECT_EQ(ScenarioWord("0X1a"), 0x001a);
    EXPECT_EQ(ScenarioWord(" $00fF "), 0x00ff);
    EXPECT_EQ(ScenarioWord("zz"), 0);
}

TEST(ScenarioParse, Destinations) {
    struct Row {
        const char* text;
        bool broadcast;
        bool valid;
        const char* addr;
        int port;  // -1 not set
    } rows[] = {
        {"10.0.0.200:32794", false, true, "10.0.0.200", 32794},
        {"10.0.0.200:abc", false, true, "10.0.0.200", -1},
        {" 10.0.0.7 ", false, true, "10.0.0.7", -1},
        {"10.0.0.200:32794", true, true, "255.255.255.255", 32794},
        {"nonsense", true, true, "255.255.255.255", -1},
        // What does not parse is refused, never sent to everyone.
        {"", false, false, "", -1},
        {"10.0.0", false, false, "", -1},
        {"10.0.0.300", false, false, "", -1},
        {"recorder:32794", false, false, "", -1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        const auto d = ScenarioDest(QString::fromLatin1(r.text), r.broadcast);
        ASSERT_EQ(d.has_value(), r.valid);
        if (!r.valid)
            continue;
        EXPECT_EQ(d->addr, Addr(r.addr));
        EXPECT_EQ(d->port.has_value() ? static_cast<int>(*d->port) : -1, r.port);
    }
}

TEST(ScenarioGrid, EmptyRowRuleAndFlags) {
    TScenarioModel m(nullptr);
    EXPECT_EQ(m.RowCount(), 1);
    m.SetCell(0, scCommand, "25");
    EXPECT_EQ(m.RowCount(), 2);
    m.SetCell(1, scDest, "10.0.0.1");  // the destination alone does not fill a row
    EXPECT_EQ(m.RowCount(), 2);
    m.SetCell(1, scWords, "1");
    EXPECT_EQ(m.RowCount(), 3);
    m.SetCell(1, scWords, "");
    EXPECT_EQ(m.RowCount(), 2);
    m.ToggleFlag(0, scAnswer);
    m.ToggleFlag(0, scBroadcast);
    EXPECT_EQ(m.Cell(0, scAnswer), "D");
    EXPECT_EQ(m.Cell(0, scBroadcast), "B");
    m.ToggleFlag(0, scBroadcast);
    EXPECT_EQ(m.Cell(0, scBroadcast), "");
    m.ToggleFlag(0, scDest);  // not a flag column
    EXPECT_EQ(m.Cell(0, scDest), "");
}

TEST(ScenarioFile, SaveAndLoadRoundTrip) {
    QTemporaryDir dir;
    TScenarioModel m(nullptr);
    Fill(m, {{"127.0.0.2:32794", "0025", "", "", ""},
             {"127.0.0.2", "46", "1 2", "D", ""},
             {"", "4f", "", "", "B"},
             {"10.0.0.200:abc", "1", "ffff", "D", "B"}});
    ASSERT_EQ(m.RowCount(), 5);
    const QString path = dir.filePath("s.txt");
    ASSERT_TRUE(m.Save(path));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_EQ(bytes, QByteArray("127.0.0.2:32794\t0025\t\t\t\r\n127.0.0.2\t46\t1 2\tD\t\r\n\t4f\t\t\tB\r\n"
                                "10.0.0.200:abc\t1\tffff\tD\tB\r\n\t\t\t\t\r\n"));
    TScenarioModel back(nullptr);
    ASSERT_TRUE(back.Load(path));
    ASSERT_EQ(back.RowCount(), 5);
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < scColumns; ++c)
            EXPECT_EQ(back.Cell(r, c), m.Cell(r, c)) << r << "," << c;
    // A file of 4 lines without the empty one gives 5 rows, the last empty; fields are
    // trimmed, and a sixth field is dropped.
    QFile g(dir.filePath("four.txt"));
    ASSERT_TRUE(g.open(QIODevice::WriteOnly));
    g.write("a\t1\nb\t2\r\n c \t 3 \t\t\t\textra\r\n\t4\r\n");
    g.close();
    ASSERT_TRUE(back.Load(g.fileName()));
    EXPECT_EQ(back.RowCount(), 5);
    EXPECT_EQ(back.Cell(2, scDest), "c");
    EXPECT_EQ(back.Cell(2, scCommand), "3");
    EXPECT_TRUE(back.RowEmpty(4));
}

TEST(ScenarioRun, RowsAgainstTheSimulatedRecorder) {
    simrec::SimRecorder rec("127.0.0.2", 32794);
    ASSERT_TRUE(rec.Start());
    QTemporaryDir dir;
    simrec::SimCommandSet set(dir.path().toStdString(), 17);
    set.Drives().AddDrive(0, 4096, 1000);
    set.Attach(rec);
    Host h;
    TScenarioModel m(h.Target());
    QFile f(dir.filePath("scenario.txt"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // A plain message with the recorder's receipt, the system parameters answered by the
    // recorder (0x46), a drive list (0x1D) answered.
    f.write("127.0.0.2:32794\t0x25\t\t\t\r\n127.0.0.2\t$46\t\tD\t\r\n127.0.0.2\t1d\t0\tD\t\r\n");
    f.close();
    ASSERT_TRUE(m.Load(f.fileName()));
    ASSERT_EQ(m.RowCount(), 4);
    QStringList statuses;
    QObject::connect(&m, &TScenarioModel::StatusChanged, [&](const QString& s) { statuses << s; });
    ASSERT_TRUE(m.RunAll());
    ASSERT_TRUE(Pump([&] { return !m.Running(); }, 8000));
    EXPECT_FALSE(m.LastRunFailed());
    const auto got = rec.Messages();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].command, 0x25);
    EXPECT_EQ(got[0].flags, 0x00);
    EXPECT_EQ(got[1].command, 0x46);
    EXPECT_EQ(got[1].flags, 0x04);
    EXPECT_EQ(got[2].command, 0x1D);
    EXPECT_EQ(got[2].data, (std::vector<uint8_t>{2, 0, 0, 0, 0, 0}));
    // The cells as rewritten, and the statuses in order.
    EXPECT_EQ(m.Cell(0, scCommand), "0025");
    EXPECT_EQ(m.Cell(1, scCommand), "0046");
    EXPECT_EQ(m.Cell(2, scWords), "0000");
    EXPECT_EQ(statuses.front(), "Scenario thread started");
    EXPECT_EQ(statuses.back(), "Scenario thread finished");
    EXPECT_EQ(statuses.count("Delivery successful"), 3);
    EXPECT_TRUE(m.ButtonsEnabled());
    // The client has its own handlers back.
    EXPECT_FALSE(h.client->PopHandlers());
}

TEST(ScenarioRun, ARowThatCannotBeSentOrIsNotDeliveredEndsTheRun) {
    simrec::SimRecorder rec("127.0.0.2", 32794);
    ASSERT_TRUE(rec.Start());
    Host h;
    struct Case {
        const char* what;
        const char* second;  // destination of row 2
        const char* status;  // the status that ended it
    } cases[] = {
        {"an address that does not parse", "10.0.0.999", "Wrong address: 10.0.0.999"},
        {"nobody answers", "127.0.0.2:40000", "Delivery error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rec.ClearMessages();
        TScenarioModel m(h.Target());
        Fill(m, {{"127.0.0.2:32794", "25", "", "", ""}, {c.second, "26", "", "", ""}, {"127.0.0.2:32794", "27", "", "", ""}});
        QStringList statuses;
        QObject::connect(&m, &TScenarioModel::StatusChanged, [&](const QString& s) { statuses << s; });
        ASSERT_TRUE(m.RunAll());
        ASSERT_TRUE(Pump([&] { return !m.Running(); }, 10000));
        EXPECT_TRUE(m.LastRunFailed());
        const auto got = rec.Messages();
        ASSERT_EQ(got.size(), 1u) << "row 3 must not go out";
        EXPECT_EQ(got[0].command, 0x25);
        EXPECT_TRUE(statuses.contains(QString::fromLatin1(c.status))) << statuses.join(" | ").toStdString();
        EXPECT_EQ(statuses.back(), "Scenario thread finished");
        EXPECT_FALSE(h.client->PopHandlers()) << "the client got its handlers back";
    }
}

TEST(ScenarioRun, ClosingThePanelEndsTheRun) {
    Host h;
    auto m = std::make_unique<TScenarioModel>(h.Target());
    // Nobody listens: the first message waits for its receipt.
    Fill(*m, {{"127.0.0.2:40001", "25", "", "", ""}, {"127.0.0.2:40001", "26", "", "", ""}});
    ASSERT_TRUE(m->RunAll());
    ASSERT_TRUE(Pump([&] { return h.client->Transport()->Busy(); }));
    const auto start = std::chrono::steady_clock::now();
    m.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
    // The late delivery result finds the panel gone and only gives the client its handlers.
    ASSERT_TRUE(Pump([&] { return !h.client->Transport()->Busy(); }, 8000));
    testsupport::PumpFor(50);
    EXPECT_FALSE(h.client->PopHandlers());
    EXPECT_FALSE(h.client->Transport()->Busy());
}
