// The router's file readers against a recorder serving files written here by hand: plain and
// streamed listings, a plain copy through the busy-file recovery, a streamed copy over a lossy
// link, and a missing file that leaves nothing under its name.
#include "settings/names_recorder.h"
#include "sorvik/file_readers.h"
#include "sorvik/router_commands.h"
#include "tests/peers/streamer/stream_peer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <optional>
#include <random>

using namespace sorvik;

namespace {

QCoreApplication& App() {
    static int argc = 1;
    static char name[] = "test_sorvik_readers";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

QString Tmp() { return QString::fromLocal8Bit(qgetenv("ZELVO_TEST_TMP")); }

uint32_t Ip(const char* dotted) {
    in_addr a{};
    ::inet_pton(AF_INET, dotted, &a);
    return a.s_addr;
}

// A directory record by hand: 8 name and 3 extension characters, blank padded, attribute,
// then 20 bytes of size and dates (a running number here).
std::vector<uint8_t> Record(const std::string& name, const std::string& ext, uint8_t attr, uint8_t n) {
    std::vector<uint8_t> r(32, 0);
    for (size_t i = 0; i < 11; ++i)
        r[i] = ' ';
    std::copy(name.begin(), name.end(), r.begin());
    std::copy(ext.begin(), ext.end(), r.begin() + 8);
    r[11] = attr;
    r[28] = n;
    return r;
}

// A record file by hand on disk: a 256-byte header (station number, channel count, a text
// field) and 16-bit samples of a slow ramp; read back as the recorder's copy.
std::vector<uint8_t> WriteFixture(const QString& path, size_t samples) {
    std::vector<uint8_t> bytes(256, 0);
    bytes[0] = 'Q';
    bytes[1] = 'D';
    bytes[2] = 'B';
    bytes[4] = 5;   // station
    bytes[6] = 3;   // channels
    const char text[] = "hand-built fixture";
    std::copy(text, text + sizeof text, bytes.begin() + 32);
    for (size_t i = 0; i < samples; ++i) {
        const int16_t v = static_cast<int16_t>((i * 37) % 4000 - 2000);
        bytes.push_back(static_cast<uint8_t>(v));
        bytes.push_back(static_cast<uint8_t>(v >> 8));
    }
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
    f.close();
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray back = f.readAll();
    return std::vector<uint8_t>(back.begin(), back.end());
}

struct Env {
    TTransportCallbackOwner router;
    std::optional<std::pair<int, TRouterAnswer>> end;

    Env() {
        App();
        app::SetCompanionBuild(true);
        PortChoice() = TPortChoice{};
        TRouterEnvironment e;
        e.stationAddress = [](int r) { return QStringLiteral("10.0.0.%1").arg(r); };
        e.stationByAddress = [](const QString&) { return 5; };
        router.SetEnvironment(e);
        router.SetAddressTable(true);
        EXPECT_TRUE(router.Start(Ip("10.0.0.1")));
        router.Streamer()->SetBlockWait(150);
        SetRouter(&router);
    }
    ~Env() { SetRouter(nullptr); }
    TRouterCallback Callback() {
        return [this](int, int command, const TRouterAnswer& a) { end = std::make_pair(command, a); };
    }
    bool Wait(int ms = 30000) {
        QElapsedTimer t;
        t.start();
        while (!end && t.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return end.has_value();
    }
};

std::vector<uint8_t> Listing(int n) {
    std::vector<uint8_t> all;
    auto dotdot = Record("..", "", 0x10, 0);
    all.insert(all.end(), dotdot.begin(), dotdot.end());
    for (int i = 1; i < n; ++i) {
        char name[9];
        std::snprintf(name, sizeof name, "EV%06d", i);
        auto r = Record(name, "QDB", 0x20, static_cast<uint8_t>(i));
        all.insert(all.end(), r.begin(), r.end());
    }
    return all;
}

QByteArray Read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

TEST(FileReaders, NothingStartsWithoutARouter) {
    App();
    SetRouter(nullptr);
    EXPECT_EQ(RouterReadDirList(5, 0, {}), rrNoRouter);
    EXPECT_EQ(RouterStrmReadDirList(5, 0, {}), rrNoRouter);
    EXPECT_EQ(RouterOpenFile(5, 0, "A.QDB", 0, {}), rrNoRouter);
    EXPECT_EQ(RouterReadFile(5, 0, Tmp() + "/a", "A.QDB", {}), rrNoRouter);
    EXPECT_EQ(RouterStrmReadFile(5, 0, 10, Tmp() + "/a", "A.QDB", {}), rrNoRouter);
    EXPECT_FALSE(QFile::exists(Tmp() + "/a"));
}

TEST(FileReaders, ListingsPlainAndStreamed) {
    peers::TStreamPeerOptions o;
    o.listing = Listing(40);  // three parts of at most 16 records
    o.files["EV000001QDB"] = {1, 2, 3};
    o.loss = 0.10;
    o.seed = 3;
    peers::TStreamPeer peer("10.0.0.5", kRouterRecorderPort, {}, o);
    for (bool streamed : {false, true}) {
        SCOPED_TRACE(streamed);
        Env env;
        ASSERT_EQ(streamed ? RouterStrmReadDirList(5, 1, env.Callback()) : RouterReadDirList(5, 1, env.Callback()),
                  rrSent);
        ASSERT_TRUE(env.Wait());
        EXPECT_EQ(env.end->second.Status(), 0);
        TDirList list;
        ASSERT_EQ(RouterGetCollectedDirList(5, list), rrSent);
        ASSERT_EQ(list.size(), 40u);
        EXPECT_EQ(list[0].name, "..");
        EXPECT_EQ(list[39].name, "EV000039.QDB");
        EXPECT_EQ(list[39].record[28], 39);
        // The collected list is moved out: a second call gives nothing.
        TDirList again;
        RouterGetCollectedDirList(5, again);
        EXPECT_TRUE(again.empty());
    }
    const auto cmds = peer.Seen().commands;
    EXPECT_EQ(cmds, (std::vector<uint16_t>{0x12, 0x1C, 0x1C}));
}

TEST(FileReaders, PlainCopyRecoversABusyFile) {
    const auto fixture = WriteFixture(Tmp() + "/fixture.qdb", 1500);  // 3256 bytes: seven blocks
    peers::TStreamPeerOptions o;
    o.files["EVENT01 QDB"] = fixture;
    o.busyOnce = true;
    peers::TStreamPeer peer("10.0.0.5", kRouterRecorderPort, {}, o);
    Env env;
    const QString local = Tmp() + "/EVENT01.QDB";
    ASSERT_EQ(RouterReadFile(5, 0, local, "EVENT01.QDB", env.Callback()), rrSent);
    ASSERT_TRUE(env.Wait());
    EXPECT_EQ(env.end->second.Status(), 0);
    EXPECT_EQ(Read(local), Read(Tmp() + "/fixture.qdb"));
    const auto seen = peer.Seen();
    // Refused open, status, the blind close of 6 answered 28, then exactly the listed handles
    // from the last to the first, the open again, seven reads and the close of the copy.
    std::vector<uint16_t> want = {0x14, 0x44, 0x15, 0x15, 0x15, 0x14};
    want.insert(want.end(), 7, 0x17);
    want.push_back(0x15);
    EXPECT_EQ(seen.commands, want);
    EXPECT_EQ(seen.closed, (std::vector<uint16_t>{6, 5, 2, 3}));
}

TEST(FileReaders, StreamedCopyOverALossyLink) {
    const auto fixture = WriteFixture(Tmp() + "/big.qdb", 51300);  // 102856 bytes, 201 blocks
    peers::TStreamPeerOptions o;
    o.files["BIG     QDB"] = fixture;
    o.loss = 0.10;
    o.reorder = true;
    o.seed = 17;
    peers::TStreamPeer peer("10.0.0.5", kRouterRecorderPort, {}, o);
    Env env;
    const QString local = Tmp() + "/BIG.QDB";
    auto* reader = new TRSSStrmFileReader(5, 0, static_cast<uint32_t>(fixture.size()), local, "BIG.QDB", env.Callback());
    ASSERT_EQ(reader->Start(), rrSent);
    ASSERT_TRUE(env.Wait());
    EXPECT_EQ(env.end->second.Status(), 0);
    EXPECT_EQ(Read(local), Read(Tmp() + "/big.qdb"));
    EXPECT_EQ(peer.Seen().endStatus, 0);
}

TEST(FileReaders, MissingFileLeavesNothingUnderItsName) {
    peers::TStreamPeerOptions o;
    o.files["OTHER   QDB"] = {1};
    peers::TStreamPeer peer("10.0.0.5", kRouterRecorderPort, {}, o);
    Env env;
    const QString local = Tmp() + "/GONE.QDB";
    ASSERT_EQ(RouterReadFile(5, 0, local, "GONE.QDB", env.Callback()), rrSent);
    ASSERT_TRUE(env.Wait());
    EXPECT_EQ(env.end->second.Status(), 17);
    EXPECT_FALSE(QFile::exists(local));
    EXPECT_TRUE(QDir(Tmp()).entryList({"GONE*"}).isEmpty());
}

TEST(FileReaders, HeaderThroughTheStreamer) {
    const auto fixture = WriteFixture(Tmp() + "/head.qdb", 900);
    peers::TStreamPeerOptions o;
    o.files["HEAD    QDB"] = fixture;
    peers::TStreamPeer peer("10.0.0.5", kRouterRecorderPort, {}, o);
    Env env;
    ASSERT_EQ(RouterReadZDBHeader(5, 0, "HEAD.QDB", env.Callback()), rrSent);
    ASSERT_TRUE(env.Wait());
    const TRouterAnswer& a = env.end->second;
    EXPECT_EQ(a.Status(), 0);
    ASSERT_EQ(a.length, 256);
    EXPECT_TRUE(std::equal(a.data.begin(), a.data.begin() + 256, fixture.begin()));
    EXPECT_EQ(peer.Seen().offered, 1);  // a header fits one block
}
