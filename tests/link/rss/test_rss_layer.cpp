// The recorder command layer over real sockets in its own network namespace, against the
// simulated recorder's command set: over UDP (recorder 17 at 10.0.0.5), over TCP (recorder
// 21 calling in from 10.0.0.6), detection at the factory address 10.0.0.200 and the
// broadcasts of the address commands. Each test takes its own adapter address 10.0.0.n.
#include "link/cache/answer_cache.h"
#include "link/rss/rss_command_layer.h"
#include "platform/hublix.h"
#include "tests/peers/recorder/sim_commands.h"
#include "tests/peers/recorder_tcp/sim_recorder_tcp.h"
#include "tests/peers/recorder_tcp/sim_tcp_server.h"
#include "tests/support/rss_fixture.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <sys/stat.h>
#include <thread>

using namespace zlink;
using namespace testsupport;

namespace {

using TcpServer = simrec::SimTcpCommandServer;

class RssLayer : public CommandLayerTest {
protected:
    RssLayer()
        : CommandLayerTest({{17, "10.0.0.5"}, {21, "10.0.0.6"}, {44, "10.0.0.200"}, {12, "10.0.0.12"}}) {}

    void Create(bool usePages = true) {
        ASSERT_NO_FATAL_FAILURE(CreateForm());
        if (!usePages)
            for (int p = 0; p < form->PageCount(); ++p)
                if (form->PageInUse(p))
                    form->ApplyPage(p);
        layer = std::make_unique<TRSSCommandLayer>(*form);
    }
    // A UDP recorder with drives 0 and 1 and a few files.
    std::unique_ptr<simrec::SimCommandSet> MakeSet(uint16_t rss) {
        auto s = std::make_unique<simrec::SimCommandSet>(root / std::to_string(rss), rss);
        s->Drives().AddDrive(0, 4096, 1000);
        s->Drives().AddDrive(1, 0xFFFFFFFFu, -1);
        return s;
    }
    TRSSTableTCPItem* TcpRoute() {
        return static_cast<TRSSTableTCPItem*>(form->PageTransport(0)->FindRSSTableItem(21).get());
    }
};

}  // namespace

TEST(RssWaitInterval, ByLinkQuality) {
    const std::pair<int, int> table[] = {{100, 1000}, {76, 1000}, {75, 2000}, {51, 2000}, {50, 4000},
                                         {25, 8000},  {1, 8000},  {0, 16000}, {-5, 16000}, {130, 1000}};
    for (auto [q, ms] : table)
        EXPECT_EQ(WaitIntervalForQuality(q), ms) << q;
}

TEST(RssNoWindow, EveryOperationSaysSo) {
    ASSERT_EQ(RSSCommands(), nullptr);
    Calls c;
    EXPECT_EQ(AskRSSTime(17, c.Cb()), rsNoWindow);
    EXPECT_EQ(AskRSSConnectorStatus(17, 0x25), rsNoWindow);
    std::array<uint16_t, 8> clk{};
    EXPECT_EQ(GetRSSTime(17, clk), rsNoWindow);
    EXPECT_EQ(GetRSSWaitInterval(17), 1000);
    // Detection and addresses without window: nothing can be sent.
    EXPECT_EQ(AskRSSDetectNum(c.Cb()), rsNoRoute);
    EXPECT_EQ(AskRSSAddresses(), rsNoRoute);
    EXPECT_TRUE(c.list.empty());
}

TEST_F(RssLayer, UdpDrivesAndDirectories) {
    Create();
    simrec::SimRecorder udp("10.0.0.5", 32794);
    ASSERT_TRUE(udp.Start());
    auto set = MakeSet(17);
    set->Attach(udp);
    set->SetListPageEntries(4);
    const fs::path d0 = set->Drives().DrivePath(0);
    for (int i = 0; i < 6; ++i)
        WriteFile(d0 / ("F" + std::to_string(i) + ".ZDB"), Pattern(100 + size_t(i), i));
    fs::create_directories(d0 / "SUB");
    WriteFile(d0 / "SUB" / "IN.QDB", Pattern(10, 9));
    Calls c;

    EXPECT_EQ(AskRSSConnectorStatus(17, 0x1D), rsOk);
    ASSERT_EQ(AskRSSDrives(17, c.Cb()), rsOk);
    ASSERT_TRUE(c.Wait(1));
    EXPECT_EQ(c.Last().cmd, 0x1D);
    EXPECT_EQ(c.Last().ans.FAnsLen, 22);
    QStringList drives;
    EXPECT_EQ(GetRSSDrives(17, drives), rsOk);
    EXPECT_EQ(drives, (QStringList{"RAM", "PCMCIA 1"}));

    // Sizes are unsigned; the second drive's answer has no free size.
    int64_t total = 0, free = 0;
    ASSERT_EQ(AskRSSDriveSize(17, 0, c.Cb()), rsOk);
    ASSERT_TRUE(c.Wait(2));
    EXPECT_EQ(GetRSSDriveSize(17, total, free), rsOk);
    EXPECT_EQ(total, 4096 * 512);
    EXPECT_EQ(free, 1000 * 512);
    ASSERT_EQ(AskRSSDriveSize(17, 1, c.Cb()), rsOk);
    ASSERT_TRUE(c.Wait(3));
    EXPECT_EQ(GetRSSDriveSize(17, total, free), rsOk);
    EXPECT_EQ(total, int64_t(0xFFFFFFFFu) * 512);
    EXPECT_EQ(free, -1);
    // A drive that is not there: code 16, and the size reader reports the short answer.
    ASSERT_EQ(AskRSSDriveSize(17, 5, c.Cb()), rsOk);
    ASSERT_TRUE(c.Wait(4));
    EXPECT_EQ(c.Last().ans.FAnsCode, 16);
    EXPECT_EQ(GetRSSDriveSize(17, total, free), rsNoRoute);

    // Listing pages: 7 entries, 4 a page, code 31 while more follow.
    std::vector<std::array<uint8_t, 32>> entries, all;
    ASSERT_EQ(AskRSSDirPage(17, 0, true, c.Cb()), rsOk);
    ASSERT_TRUE(c.Wait(5));
    EXPECT_EQ(c.Last().ans.FAnsCode, 31);
    GetRSSDirPage(17, entries);
    EXPECT_EQ(entries.size(), 4u);
    all = entries;
    ASSERT_EQ(AskRSSDirPage(17, 0, false, c.Cb()), rsOk);
    ASSERT_TRUE(c.Wait(6));
    EXPECT_EQ(c.Last().ans.FAnsCode, 0);
    GetRSSDirPage(17, entries);
    EXPECT_EQ(entries.size(), 3u);
    all.insert(all.end(), entries.begin(), entries.end());
    EXPECT_EQ(std::string(all[0].begin(), all[0].begin() + 11), "F0      ZDB");
    EXPECT_EQ(all[0][28], 100);
    EXPECT_EQ(std::string(all[6].begin(), all[6].begin() + 11), "SUB        ");
    EXPECT_EQ(all[6][11], 0x10);

    // Change directory and check files there.
    ASSERT_EQ(AskRSSChangeDir(17, 0, "sub", c.Cb()), rsOk);
    ASSERT_TRUE(c.Wait(7));
    EXPECT_EQ(c.Last().ans.FAnsCode, 0);
    bool exists = false;
    ASSERT_EQ(AskRSSFileCheck(17, 0, "in.qdb", false, c.Cb()), rsOk);
    ASSERT_TRUE(c.Wait(8));
    EXPECT_EQ(GetRSSFileCheck(17, exists), rsOk);
    EXPECT_TRUE(exists);
    ASSERT_EQ(AskRSSFileCheck(17, 0, "F0.ZDB", false, c.Cb()), rsOk);
    ASSERT_TRUE(c.Wait(9));
    EXPECT_EQ(GetRSSFileCheck(17, exists), rsOk);
    EXPECT_FALSE(exists);
    ASSERT_EQ(AskRSSDirPage(17, 0, true, c.Cb()), rsOk);
    ASSERT_TRUE(c.Wait(10));
    GetRSSDirPage(17, entries);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0][0], '.');
    ASSERT_EQ(AskRSSChangeDir(17, 0, "..", c.Cb()), rsOk);
    ASSERT_TRUE(c.Wait(11));
    EXPECT_EQ(set->Drives().CurrentDirText(0), "\\");
    ASSERT_EQ(AskRSSChangeDir(17, 0, "NONE", c.Cb()), rsOk);
    ASSERT_TRUE(c.Wait(12));
    EXPECT_EQ(c.Last().ans.FAnsCode, 17);
    // Names that are no 8.3 name are refused before anything is sent.
    const size_t sent = udp.DeliveredCount();
    EXPECT_EQ(AskRSSChangeDir(17, 0, "a/b", c.Cb()), rsNoRoute);
    EXPECT_EQ(AskRSSFileCheck(17, 0, "much_too_long.zdb", false, c.Cb()), rsNoRoute);
    PumpFor(50);
    EXPECT_EQ(udp.DeliveredCount(), sent);
    EXPECT_EQ(c.list.size(), 12u);
    udp.Stop();
}

TEST_F(RssLayer, UdpFilesByteExact) {
    Create();
    simrec::SimRecorder udp("10.0.0.5", 32794);
    ASSERT_TRUE(udp.Start());
    auto set = MakeSet(17);
    set->Attach(udp);
    const fs::path d0 = set->Drives().DrivePath(0);
    const Bytes content = Pattern(1300, 3);
    WriteFile(d0 / "DATA.ZDB", content);
    TRSSAbstractTransport* t = form->GetTransport(17);
    ASSERT_NE(t, nullptr);
    Calls c;
    size_t n = 0;
    auto step = [&](int status) {
        EXPECT_EQ(status, 0);
        return c.Wait(++n);
    };

    // Open, read the blocks, seek, close.
    ASSERT_TRUE(step(AskRSSOpenFileStep(17, 0, "data.zdb", 0, c.Cb())));
    uint16_t h = 0;
    uint32_t size = 0;
    ASSERT_EQ(GetRSSOpenFile(17, h, size), rsOk);
    EXPECT_EQ(size, 1300u);
    EXPECT_GE(h, 1);
    Bytes got, block;
    for (uint32_t b = 0;; ++b) {
        ASSERT_TRUE(step(AskRSSReadBlock(17, h, b, c.Cb())));
        if (c.Last().ans.FAnsCode == 29)
            break;
        ASSERT_EQ(c.Last().ans.FAnsCode, 0);
        GetRSSReadBlock(17, block);
        got.insert(got.end(), block.begin(), block.end());
    }
    EXPECT_EQ(got, content);
    ASSERT_TRUE(step(AskRSSSeekFile(17, h, 2, t, c.Cb())));
    EXPECT_EQ(c.Last().ans.FAnsCode, 0);
    ASSERT_TRUE(step(AskRSSSeekFile(17, h, 3, t, c.Cb())));
    EXPECT_EQ(c.Last().ans.FAnsCode, 23);
    ASSERT_TRUE(step(AskRSSCloseFile(17, h, t, c.Cb())));
    EXPECT_EQ(c.Last().ans.FAnsCode, 0);
    // Closing again: code 28 with the handles still open (none).
    uint8_t open[28];
    ASSERT_TRUE(step(AskRSSOpenFileStep(17, 0, "data.zdb", 0, c.Cb())));
    uint16_t h2 = 0;
    GetRSSOpenFile(17, h2, size);
    ASSERT_TRUE(step(AskRSSCloseFile(17, h, t, c.Cb())));
    if (h2 != h) {
        EXPECT_EQ(c.Last().ans.FAnsCode, 28);
        EXPECT_EQ(GetRSSCloseFile(17, open), rsOk);
        EXPECT_EQ(open[0], h2);
        EXPECT_EQ(open[2], 0);
    }

    // Create, write two blocks (the second odd-sized), close: the peer's file is exact.
    const Bytes up = Pattern(700, 8);
    ASSERT_TRUE(step(AskRSSOpenFileStep(17, 0, "new.qdb", 0xFFFF, c.Cb())));
    ASSERT_EQ(GetRSSOpenFile(17, h, size), rsOk);
    EXPECT_EQ(size, 0u);
    ASSERT_TRUE(step(AskRSSWriteBlock(17, h, 0, std::span(up).first(512), c.Cb())));
    ASSERT_TRUE(step(AskRSSWriteBlock(17, h, 1, std::span(up).subspan(512), c.Cb())));
    EXPECT_EQ(c.Last().ans.FAnsCode, 0);
    ASSERT_TRUE(step(AskRSSCloseFile(17, h, t, c.Cb())));
    EXPECT_EQ(ReadFile(d0 / "NEW.QDB"), up);

    // Open of a missing file: code 17, and the reader hands out nothing of the last answer.
    ASSERT_TRUE(step(AskRSSOpenFileStep(17, 0, "nofile.zdb", 0, c.Cb())));
    EXPECT_EQ(c.Last().ans.FAnsCode, 17);
    h = 77;
    size = 77;
    EXPECT_EQ(GetRSSOpenFile(17, h, size), rsNoRoute);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(size, 0u);

    // Delete a file; a directory that is not empty is refused.
    fs::create_directories(d0 / "FULL");
    WriteFile(d0 / "FULL" / "X.DAT", Bytes(3, 1));
    ASSERT_TRUE(step(AskRSSDeleteStep(17, 0, "new.qdb", false, 700, c.Cb())));
    EXPECT_EQ(c.Last().ans.FAnsCode, 0);
    EXPECT_FALSE(fs::exists(d0 / "NEW.QDB"));
    ASSERT_TRUE(step(AskRSSDeleteStep(17, 0, "full", true, 0, c.Cb())));
    EXPECT_EQ(c.Last().ans.FAnsCode, 27);
    EXPECT_TRUE(fs::exists(d0 / "FULL"));

    // While a recording application runs, the drives are not changed (code 27).
    ASSERT_TRUE(step(AskRSSStartApp(17, 2, 0, 0, nullptr, c.Cb())));
    ASSERT_TRUE(step(AskRSSOpenFileStep(17, 0, "other.qdb", 0xFFFF, c.Cb())));
    EXPECT_EQ(c.Last().ans.FAnsCode, 27);
    ASSERT_TRUE(step(AskRSSClearDrive(17, 0, c.Cb())));
    EXPECT_EQ(c.Last().ans.FAnsCode, 27);
    EXPECT_TRUE(fs::exists(d0 / "DATA.ZDB"));
    ASSERT_TRUE(step(AskRSSStartApp(17, 0, 0, 0, nullptr, c.Cb())));
    ASSERT_TRUE(step(AskRSSClearDrive(17, 0, c.Cb())));
    EXPECT_EQ(c.Last().ans.FAnsCode, 0);
    EXPECT_TRUE(fs::is_empty(d0));
    udp.Stop();
}

TEST_F(RssLayer, UdpTimeStatusAndApplications) {
    Create();
    simrec::SimRecorder udp("10.0.0.5", 32794);
    ASSERT_TRUE(udp.Start());
    auto set = MakeSet(17);
    set->Attach(udp);
    Calls c;
    size_t n = 0;
    auto step = [&](int status) {
        EXPECT_EQ(status, 0);
        return c.Wait(++n);
    };
    // Set the clock for Friday 10 January 2025 14:05:09, then read it back.
    const auto words = SetTimeWords(TRSSClock{2025, 1, 10, 14, 5, 9});
    ASSERT_TRUE(step(AskRSSSetTime(17, words, c.Cb())));
    EXPECT_EQ(set->LastSetTime(), (std::vector<uint16_t>{25, 1, 10, 6, 14, 5, 9}));
    EXPECT_EQ(GetRSSSetTime(17), rsOk);

    // The status answer of 16 bytes carries the voltage; 14 bytes leave it unknown.
    set->SetVoltageDecivolts(118);
    ASSERT_TRUE(step(AskRSSTime(17, c.Cb())));
    EXPECT_EQ(c.Last().ans.FAnsLen, 16);
    std::array<uint16_t, 8> clk{};
    ASSERT_EQ(GetRSSTime(17, clk), rsOk);
    EXPECT_EQ(clk[0], 2025);
    EXPECT_EQ(clk[1], 1);
    EXPECT_EQ(clk[2], 10);
    EXPECT_EQ(clk[3], 14);
    double volt = 0, when = 0;
    ASSERT_EQ(GetRSSLastStatus(17, volt, when), rsOk);
    EXPECT_DOUBLE_EQ(volt, 11.8);
    EXPECT_NEAR(when, 45667.0 + 14.0 / 24, 0.01);
    set->SetStatusLength(14);
    ASSERT_TRUE(step(AskRSSTime(17, c.Cb())));
    EXPECT_EQ(c.Last().ans.FAnsLen, 14);
    ASSERT_EQ(GetRSSTime(17, clk), rsOk);
    GetRSSLastStatus(17, volt, when);
    EXPECT_EQ(volt, -1);
    EXPECT_EQ(when, -1);

    // The clock check answers slowly; the layer waits for it.
    set->SetCheckTimeDelayMs(1500);
    set->SetCheckTimeResult(1234);
    ASSERT_EQ(AskRSSCheckTime(17, req::CheckTimeValue(14, 6), c.Cb()), rsOk);
    EXPECT_EQ(AskRSSConnectorStatus(17, 0x25), rsBusy);
    ASSERT_TRUE(c.Wait(++n, 8000));
    EXPECT_EQ(c.Last().cmd, 0x22);
    uint32_t ticks = 0;
    EXPECT_EQ(GetRSSCheckTime(17, ticks), rsOk);
    EXPECT_EQ(ticks, 1234u);
    set->SetTimeStateCode(36);
    ASSERT_TRUE(step(AskRSSTimeState(17, c.Cb())));
    bool waiting = false;
    EXPECT_EQ(GetRSSTimeState(17, waiting), rsOk);
    EXPECT_TRUE(waiting);
    ASSERT_TRUE(step(AskRSSStopTime(17, c.Cb())));

    // Applications, parameters, backup, reset.
    uint8_t app[64], sys[42], bk[512];
    ASSERT_TRUE(step(AskRSSStartApp(17, 3, 0, 1, nullptr, c.Cb())));
    ASSERT_TRUE(step(AskRSSStartApp(17, 1, 0, 1, nullptr, c.Cb())));
    EXPECT_EQ(c.Last().ans.FAnsCode, 70);
    ASSERT_TRUE(step(AskRSSAppStatus(17, c.Cb())));
    EXPECT_EQ(GetRSSAppStatus(17, app), rsOk);
    EXPECT_EQ(app[0], 3);
    ASSERT_TRUE(step(AskRSSSysParams(17, c.Cb())));
    EXPECT_EQ(GetRSSSysParams(17, sys), rsOk);
    EXPECT_EQ(sys[0], 17);
    const Bytes blk = Pattern(540, 2);
    ASSERT_TRUE(step(AskRSSBackup(17, 1, 540, blk.data(), c.Cb())));
    EXPECT_EQ(GetRSSBackup(17, bk), rsOk);
    EXPECT_TRUE(std::equal(blk.begin(), blk.begin() + 512, bk));
    EXPECT_EQ(AskRSSBackup(17, 1, 541, blk.data(), c.Cb()), rsNoRoute);
    ASSERT_TRUE(step(AskRSSReset(17, c.Cb())));
    EXPECT_EQ(set->Resets(), 1);
    EXPECT_EQ(set->RunningApp(), 0);
    // An error answer without data: the 64-byte reader reports it and shows none of the
    // earlier answer's bytes.
    ASSERT_TRUE(step(AskRSSStartApp(17, 1, 0, 1, nullptr, c.Cb())));
    std::memset(app, 0x55, sizeof app);
    EXPECT_EQ(GetRSSAppStatus(17, app), rsNoRoute);
    EXPECT_TRUE(std::all_of(app, app + 64, [](uint8_t b) { return b == 0; }));

    // Plain messages: the callback comes with the transport receipt, code 0.
    const std::array<uint8_t, 12> start{25, 0, 1, 0, 10, 0, 14, 0, 5, 0, 9, 0};
    ASSERT_TRUE(step(AskRSSDirectData(17, 7, &start, nullptr, c.Cb())));
    EXPECT_EQ(c.Last().ans.FAnsCode, 0);
    EXPECT_TRUE(Pump([&] { return set->DirectMode() == 2; }));
    ASSERT_TRUE(step(AskRSSSwitchCam(17, true, c.Cb())));
    EXPECT_TRUE(Pump([&] { return set->Camera() == 1; }));
    ASSERT_TRUE(step(AskRSSTCPConnTime(17, 90, c.Cb())));
    EXPECT_EQ(set->ConnMinutes(), 90u);

    // The answer reaches its callback after the transport has ended the message, yet inside
    // the callback the route is still busy; a step posted from there sends at once and its
    // answer is the next command's, not a copy of the first.
    int inside = -1, posted = -1;
    ASSERT_EQ(AskRSSTime(17,
                         [&](int, int, const TRSSAnswer&) {
                             inside = AskRSSConnectorStatus(17, cAppStatus);
                             QMetaObject::invokeMethod(
                                 QCoreApplication::instance(), [&] { posted = AskRSSAppStatus(17, c.Cb()); },
                                 Qt::QueuedConnection);
                         }), rsOk);
    ASSERT_TRUE(Pump([&] { return posted != -1; }));
    EXPECT_EQ(inside, 2);
    EXPECT_EQ(posted, 0);
    ASSERT_TRUE(c.Wait(++n));
    EXPECT_EQ(c.Last().cmd, cAppStatus);
    EXPECT_EQ(c.Last().ans.FAnsLen, 64);
    udp.Stop();
}

TEST_F(RssLayer, UdpNoAnswerGivesMinusFour) {
    Create();
    simrec::SimRecorder udp("10.0.0.5", 32794);
    ASSERT_TRUE(udp.Start());
    auto set = MakeSet(17);
    set->Attach(udp);
    simrec::Faults f;
    f.dropOut = 1;
    udp.SetFaults(f);
    Calls c;
    ASSERT_EQ(AskRSSTime(17, c.Cb()), rsOk);
    // The engine's receipt waits run on the fake clock.
    for (int i = 0; i < 2000 && c.list.empty(); ++i) {
        clock->Advance(200);
        PumpFor(2);
    }
    ASSERT_EQ(c.list.size(), 1u);
    EXPECT_EQ(c.Last().ans.FAnsCode, -4);
    EXPECT_EQ(c.Last().ans.FAnsLen, 0);
    EXPECT_EQ(AskRSSConnectorStatus(17, 0x25), rsOk);
    udp.Stop();
}

TEST_F(RssLayer, TcpCommandsBusyAndReset) {
    Create();
    simrec::SimRecorderTcp rec("10.0.0.6", 21);
    auto set = MakeSet(21);
    TcpServer server(rec, *set);
    ConnectTcp(rec);
    Calls c;
    ASSERT_EQ(AskRSSDrives(21, c.Cb()), rsOk);
    ASSERT_TRUE(c.Wait(1));
    EXPECT_EQ(c.Last().ans.FAnsCode, 0);
    EXPECT_EQ(c.Last().ans.FAnsLen, 22);
    QStringList drives;
    EXPECT_EQ(GetRSSDrives(21, drives), rsOk);
    EXPECT_EQ(drives, (QStringList{"RAM", "PCMCIA 1"}));
    EXPECT_EQ(GetRSSWaitInterval(21), 1000);

    // A file read over TCP, byte-exact.
    const Bytes content = Pattern(600, 4);
    WriteFile(set->Drives().DrivePath(1) / "T.ZDB", content);
    ASSERT_EQ(AskRSSOpenFileStep(21, 1, "t.zdb", 0, c.Cb()), rsOk);
    ASSERT_TRUE(c.Wait(2));
    uint16_t h = 0;
    uint32_t size = 0;
    ASSERT_EQ(GetRSSOpenFile(21, h, size), rsOk);
    EXPECT_EQ(size, 600u);
    Bytes got, block;
    for (uint32_t b = 0; b < 2; ++b) {
        ASSERT_EQ(AskRSSReadBlock(21, h, b, c.Cb()), rsOk);
        ASSERT_TRUE(c.Wait(3 + b));
        GetRSSReadBlock(21, block);
        got.insert(got.end(), block.begin(), block.end());
    }
    EXPECT_EQ(got, content);

    // The address command cannot go over TCP.
    EXPECT_EQ(layer->SendData(form->PageTransport(0), *req::SetIPAddr(21, "10.0.0.7"), 1, c.Cb()), rsNotOverTCP);

    // A command the recorder does not answer keeps the route busy; a second one gets 2.
    server.SetSilent(true);
    const size_t before = c.list.size();
    ASSERT_EQ(AskRSSTime(21, c.Cb()), rsOk);
    EXPECT_EQ(AskRSSAppStatus(21, c.Cb()), rsBusy);
    EXPECT_EQ(AskRSSConnectorStatus(21, 0x44), rsBusy);
    clock->Advance(29000);
    EXPECT_EQ(AskRSSConnectorStatus(21, 0x44), rsBusy);
    EXPECT_EQ(c.list.size(), before);
    // After 30 s the busy test ends the command: its callback gets -4 and the link is free.
    clock->Advance(1500);
    EXPECT_EQ(AskRSSConnectorStatus(21, 0x44), rsOk);
    ASSERT_EQ(c.list.size(), before + 1);
    EXPECT_EQ(c.Last().cmd, 0x25);
    EXPECT_EQ(c.Last().ans.FAnsCode, -4);
    EXPECT_FALSE(TcpRoute()->FBusy);

    // A clock check may run its 600 s: 30 s later the poll does not cancel it.
    ASSERT_EQ(AskRSSCheckTime(21, 5, c.Cb()), rsOk);
    clock->Advance(31000);
    EXPECT_EQ(AskRSSConnectorStatus(21, 0x25), rsBusy);
    clock->Advance(600000);
    EXPECT_EQ(AskRSSConnectorStatus(21, 0x25), rsOk);
    EXPECT_EQ(c.Last().ans.FAnsCode, -4);

    // A command sent from inside a callback finds the route still busy.
    server.SetSilent(false);
    int inner = -1;
    ASSERT_EQ(AskRSSTime(21, [&](int, int, const TRSSAnswer&) { inner = AskRSSTime(21, {}); }), rsOk);
    ASSERT_TRUE(Pump([&] { return inner != -1; }));
    EXPECT_EQ(inner, 2);
    EXPECT_TRUE(Pump([&] { return !TcpRoute()->FBusy; }));
    // A plain message over TCP: the route is free at once and the callback comes with the
    // delivery report (on a busy machine that may be a moment after the send returned).
    const size_t k = c.list.size();
    ASSERT_EQ(AskRSSSwitchCam(21, true, c.Cb()), rsOk);
    ASSERT_TRUE(Pump([&] { return c.list.size() == k + 1; }));
    EXPECT_EQ(c.Last().ans.FAnsCode, 0);
    EXPECT_FALSE(TcpRoute()->FBusy);
    EXPECT_TRUE(Pump([&] { return set->Camera() == 1; }));
}

namespace {
// A window whose step message re-runs WaitConnector_msg, as a multi-step query does.
class StepWindow : public QObject {
    Q_OBJECT
public:
    bool event(QEvent* e) override {
        if (e->type() != core::TWindowMessageEvent::EventType())
            return QObject::event(e);
        auto* m = static_cast<core::TWindowMessageEvent*>(e);
        attempts.push_back(int(m->WParam() >> 16));
        EXPECT_EQ(m->WParam() & 0xFFFF, 7u);
        last = WaitConnector_msg(21, 0x25, this, m->Msg(), m->WParam(), 0, false, &gaveUp);
        return true;
    }
    std::vector<int> attempts;
    int last = -1;
    bool gaveUp = false;
};
}  // namespace

TEST_F(RssLayer, WaitConnectorRepostsAHundredTimes) {
    Create();
    simrec::SimRecorderTcp rec("10.0.0.6", 21);
    auto set = MakeSet(21);
    TcpServer server(rec, *set);
    server.SetSilent(true);
    ConnectTcp(rec);
    Calls c;
    ASSERT_EQ(AskRSSTime(21, c.Cb()), rsOk);
    StepWindow w;
    bool gaveUp = false;
    EXPECT_EQ(WaitConnector_msg(21, 0x25, nullptr, core::WM_USER + 110, 7, 0), rsOk);
    EXPECT_EQ(WaitConnector_msg(21, 0x25, &w, core::WM_USER + 110, 7, 0, false, &gaveUp), rsBusy);
    EXPECT_FALSE(gaveUp);
    ASSERT_TRUE(Pump([&] { return w.gaveUp; }, 60000));
    PumpFor(100);
    ASSERT_EQ(w.attempts.size(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(w.attempts[size_t(i)], i + 1);
    EXPECT_EQ(w.last, 2);
    // Once free, the step goes on.
    clock->Advance(31000);
    EXPECT_EQ(WaitConnector_msg(21, 0x25, &w, core::WM_USER + 110, 7, 0), rsOk);
    ASSERT_EQ(c.list.size(), 1u);
    EXPECT_EQ(c.Last().ans.FAnsCode, -4);
}

TEST_F(RssLayer, DetectionBorrowsTheFactoryAddress) {
    Create();
    // Recorder 44 is configured at the factory address and answers there.
    simrec::SimRecorder factory("10.0.0.200", 32794);
    ASSERT_TRUE(factory.Start());
    auto set = MakeSet(44);
    set->Attach(factory);
    Calls c;
    TRSSAbstractTransport* udpPage = form->GetTransport(44);
    ASSERT_FALSE(udpPage->IsTcp());
    auto r44 = udpPage->FindRSSTableItem(44);
    ASSERT_EQ(r44->FIP, ParseIPv4("10.0.0.200"));

    ASSERT_EQ(AskRSSDetectNum(c.Cb()), rsOk);
    // While detection runs, the recorder's route has its address parked.
    EXPECT_EQ(r44->FIP, 0u);
    ASSERT_TRUE(c.Wait(1));
    EXPECT_EQ(c.Last().rss, 0);
    EXPECT_EQ(c.Last().cmd, 0x49);
    uint16_t num = 0;
    EXPECT_EQ(GetRSSDetectNum(num), rsOk);
    EXPECT_EQ(num, 44);
    // Route 0 parks the address again once answered; recorder 44 takes it back at its next
    // command and still gets its answer.
    EXPECT_EQ(udpPage->FindRSSTableItem(0)->FIP, 0u);
    ASSERT_EQ(AskRSSTime(44, c.Cb()), rsOk);
    EXPECT_EQ(r44->FIP, ParseIPv4("10.0.0.200"));
    ASSERT_TRUE(c.Wait(2));
    EXPECT_EQ(c.Last().ans.FAnsCode, 0);
    EXPECT_EQ(c.Last().ans.FAnsLen, 16);
    // And again: the broadcast route keeps out of its way.
    ASSERT_EQ(AskRSSTime(44, c.Cb()), rsOk);
    ASSERT_TRUE(c.Wait(3));
    EXPECT_EQ(c.Last().ans.FAnsLen, 16);
    factory.Stop();
}

TEST_F(RssLayer, AddressPollAndSetAddressBroadcast) {
    Create();
    simrec::SimRecorder udp("10.0.0.12", 32794);
    ASSERT_TRUE(udp.Start());
    auto set = MakeSet(12);
    set->Attach(udp);
    ASSERT_TRUE(set->StartBroadcastListener(udp));
    std::vector<int> polled;
    form->Dispatch().SetAddressHandler([&](int rss, const TRSSMessage&) { polled.push_back(rss); });
    // Recorder 12 has a route at its configured address.
    ASSERT_NE(form->GetTransport(12), nullptr);
    auto r12 = form->GetTransport(12)->FindRSSTableItem(12);
    ASSERT_TRUE(r12);

    ASSERT_EQ(AskRSSAddresses(), rsOk);
    ASSERT_TRUE(Pump([&] { return !polled.empty(); }));
    EXPECT_EQ(polled[0], 12);
    EXPECT_EQ(set->BroadcastsSeen(), 1);

    // Refused before anything is sent.
    Calls c;
    for (const char* a : {"0.0.0.0", "255.255.255.255", "224.1.1.1", "127.0.0.1", "10.0.0", "x"})
        EXPECT_EQ(AskRSSSetIPAddr(12, a, c.Cb()), rsNoRoute) << a;
    EXPECT_EQ(AskRSSSetIPAddr(0, "10.0.0.55", c.Cb()), rsNoRoute);
    PumpFor(100);
    EXPECT_EQ(set->BroadcastsSeen(), 1);
    EXPECT_TRUE(c.list.empty());

    ASSERT_EQ(AskRSSSetIPAddr(12, "10.0.0.55", c.Cb()), rsOk);
    ASSERT_TRUE(c.Wait(1));
    EXPECT_EQ(c.Last().cmd, 0xFFFF);
    EXPECT_EQ(c.Last().ans.FAnsCode, 0);
    ASSERT_TRUE(Pump([&] { return set->AssignedAddress() != 0; }));
    EXPECT_EQ(set->AssignedAddress(), ParseIPv4("10.0.0.55"));
    EXPECT_EQ(set->BroadcastsSeen(), 2);
    EXPECT_EQ(r12->FIP, ParseIPv4("10.0.0.55"));
    EXPECT_EQ(r12->FPort, 32794u);
    udp.Stop();
}

TEST_F(RssLayer, NoUdpPageInUse) {
    Create(false);
    Calls c;
    EXPECT_EQ(AskRSSDetectNum(c.Cb()), rsNoRoute);
    EXPECT_EQ(AskRSSAddresses(), rsNoRoute);
    EXPECT_EQ(AskRSSSetIPAddr(12, "10.0.0.55", c.Cb()), rsNoRoute);
    EXPECT_TRUE(c.list.empty());
}

namespace {
struct FakeDownload : ITCPDownload {
    void FileCloseHandler(int, const TRSSMessage&) override {}
    void FileReconnectHandler() override {}
    void FileWriteHandler(int, core::TThreadPublicSync*, uint64_t, const uint8_t*, int) override {}
    void SetChangeDirFirst(bool) override {}
    double LastDataBlockTime() const override { return -1; }
    void SetLastDataBlockTime(double) override {}
    bool LastDataWaitRunning() const override { return false; }
    bool LocalFileOpen() const override { return prepared >= 0; }
    int64_t FilePos() const override { return 0; }
    int64_t ExpectedSize() const override { return prepared; }
    bool KeepReconnectCall(std::shared_ptr<IResumeCall>) override { return false; }
    int PrepareLocalFile(int64_t size) override {
        prepared = size;
        return prepareError;
    }
    TRSSStatus StartDownload(TRSSAnswerCallback) override { return startResult; }
    int64_t prepared = -1;
    int prepareError = 0;
    zlink::TRSSStatus startResult = zlink::rsOk;
};
}  // namespace

TEST_F(RssLayer, TcpDownloadRefusalsAndStart) {
    Create();
    simrec::SimRecorderTcp rec("10.0.0.6", 21);
    auto set = MakeSet(21);
    TcpServer server(rec, *set);
    ConnectTcp(rec);
    fs::create_directories(root);
    const fs::path localPath = root / "down.zdb";
    const QString local = QString::fromStdString(localPath.string());
    // The user's copy: the layer never touches it, the download owns its own file.
    WriteFile(localPath, Bytes(10, 7));
    std::shared_ptr<FakeDownload> made;
    int prepareError = 0;
    zlink::TRSSStatus startResult = zlink::rsOk;
    auto make = [&]() -> std::shared_ptr<ITCPDownload> {
        made = std::make_shared<FakeDownload>();
        made->prepareError = prepareError;
        made->startResult = startResult;
        return made;
    };
    TTCPReadRefusal why;
    // A recorder on UDP: refused with a status, not 0.
    EXPECT_EQ(AskTCPReadFileFromRSS(17, 0, "A.ZDB", local, 100, make, {}, &why), rsNoRoute);
    EXPECT_EQ(why, TTCPReadRefusal::noRoute);
    EXPECT_EQ(AskTCPReadFileFromRSS(21, 0, "A.ZDB", local, -1, make, {}, &why), rsNoRoute);
    EXPECT_EQ(why, TTCPReadRefusal::sizeUnknown);
    EXPECT_EQ(AskTCPReadFileFromRSS(21, 0, "A.ZDB", local, int64_t(1) << 60, make, {}, &why), rsNoRoute);
    EXPECT_EQ(why, TTCPReadRefusal::noSpace);
    EXPECT_FALSE(made);
    EXPECT_EQ(AskTCPReadFileFromRSS(21, 0, "A.ZDB", local, 100, {}, {}, &why), rsNoRoute);
    EXPECT_EQ(why, TTCPReadRefusal::cannotSize);
    // The download cannot size its file: refused, and the route holds nothing.
    prepareError = ENOSPC;
    EXPECT_EQ(AskTCPReadFileFromRSS(21, 0, "A.ZDB", local, 123457, make, {}, &why), rsNoRoute);
    EXPECT_EQ(why, TTCPReadRefusal::cannotSize);
    EXPECT_FALSE(TcpRoute()->FTCPFileReader.Get());
    // A start that fails returns its status and leaves the route free.
    prepareError = 0;
    startResult = zlink::rsBusy;
    EXPECT_EQ(AskTCPReadFileFromRSS(21, 0, "A.ZDB", local, 123457, make, {}, &why), rsBusy);
    EXPECT_FALSE(TcpRoute()->FTCPFileReader.Get());
    // Started: the download sized its file to the expected size and the route knows it.
    startResult = zlink::rsOk;
    EXPECT_EQ(AskTCPReadFileFromRSS(21, 0, "A.ZDB", local, 123457, make, {}, &why), rsOk);
    EXPECT_EQ(why, TTCPReadRefusal::none);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->prepared, 123457);
    EXPECT_EQ(TcpRoute()->FTCPFileReader.Get(), made);
    EXPECT_EQ(ReadFile(localPath), Bytes(10, 7));
    TcpRoute()->FTCPFileReader.Reset();
}

TEST_F(RssLayer, CacheAnswersDrivesAndSizes) {
    UseAnswerCache();
    Create();
    simrec::SimRecorder udp("10.0.0.5", 32794);
    ASSERT_TRUE(udp.Start());
    auto set = MakeSet(17);
    set->Attach(udp);
    Calls c;
    QStringList drives;
    ASSERT_EQ(AskRSSDrives(17, [&](int, int, const TRSSAnswer&) { GetRSSDrives(17, drives); }), rsOk);
    ASSERT_TRUE(Pump([&] { return !drives.isEmpty(); }));
    EXPECT_EQ(set->Executed(0x1D), 1);
    // Now from the cache: the callback runs before the ask returns, nothing is sent.
    drives.clear();
    ASSERT_EQ(AskRSSDrives(17, [&](int, int cmd, const TRSSAnswer& a) {
                  EXPECT_EQ(cmd, 0x1D);
                  EXPECT_EQ(a.FAnsLen, 22);
                  GetRSSDrives(17, drives);
              }), rsOk);
    EXPECT_EQ(drives, (QStringList{"RAM", "PCMCIA 1"}));
    EXPECT_EQ(set->Executed(0x1D), 1);

    // Sizes with the free size are cached; a size answer without it is not taken as known.
    int64_t total = 0, free = 0;
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(AskRSSDriveSize(17, 0, c.Cb()), rsOk);
        ASSERT_TRUE(c.Wait(size_t(2 * round + 1)));
        EXPECT_EQ(GetRSSDriveSize(17, total, free), rsOk);
        EXPECT_EQ(free, 1000 * 512);
        ASSERT_EQ(AskRSSDriveSize(17, 1, c.Cb()), rsOk);
        ASSERT_TRUE(c.Wait(size_t(2 * round + 2)));
        EXPECT_EQ(GetRSSDriveSize(17, total, free), rsOk);
        EXPECT_EQ(free, -1);
    }
    EXPECT_EQ(set->Executed(0x1B), 3);
    SetRSSCacheProvider({});
    udp.Stop();
}

#include "test_rss_layer.moc"

// Ending a command in flight and dropping the route with it (a page that goes while it
// waits): the callback ends the command once, the route is gone, and nothing else happens.
TEST_F(RssLayer, TerminateWithDropWhileACommandIsInFlight) {
    Create();
    simrec::SimRecorder udp("10.0.0.5", 32794);
    ASSERT_TRUE(udp.Start());
    auto set = MakeSet(17);
    set->Attach(udp);
    simrec::Faults f;
    f.dropOut = 1;
    udp.SetFaults(f);
    Calls c;
    ASSERT_EQ(AskRSSTime(17, c.Cb()), zlink::rsOk);
    PumpFor(20);
    EXPECT_EQ(TerminateRSSConnector(17, true), zlink::rsOk);
    // Exactly one end, an error, and no second one after it.
    ASSERT_TRUE(Pump([&] { return !c.list.empty(); }, 5000));
    PumpFor(50);
    ASSERT_EQ(c.list.size(), 1u);
    EXPECT_LT(c.Last().ans.FAnsCode, 0);
    EXPECT_EQ(form->PageTransport(1)->FindRSSTableItem(17), nullptr);

    simrec::SimRecorderTcp rec("10.0.0.6", 21);
    auto tset = MakeSet(21);
    TcpServer server(rec, *tset);
    ConnectTcp(rec);
    server.SetSilent(true);
    Calls t;
    ASSERT_EQ(AskRSSTime(21, t.Cb()), zlink::rsOk);
    PumpFor(20);
    EXPECT_EQ(TerminateRSSConnector(21, true), zlink::rsOk);
    ASSERT_TRUE(Pump([&] { return !t.list.empty(); }, 5000));
    PumpFor(50);
    ASSERT_EQ(t.list.size(), 1u);
    EXPECT_LT(t.Last().ans.FAnsCode, 0);
    udp.Stop();
}
