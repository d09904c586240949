// Every command of the recorder command set over the real TCP side: recorder 21 calls in
// from 10.0.0.6 and its commands are served by the simulated recorder's command set; each
// Ask goes out on the command connection, its answer must reach the callback and the
// matching Get must read it. The time unit (65500) calls in from 10.0.0.7 for its own
// commands. Commands that cannot go over TCP give 4 and send nothing.
#include "link/rss/rss_command_layer.h"
#include "tests/peers/recorder/sim_commands.h"
#include "tests/peers/recorder_tcp/sim_recorder_tcp.h"
#include "tests/peers/recorder_tcp/sim_tcp_server.h"
#include "tests/support/rss_fixture.h"

#include <gtest/gtest.h>

#include <functional>

using namespace zlink;
using namespace testsupport;

namespace {

// One recorder calling in over TCP with its command set and server.
struct TcpRecorder {
    TcpRecorder(const std::string& addr, uint16_t rss, const fs::path& root)
        : rec(addr, rss), set(root / std::to_string(rss), rss), server(rec, set) {
        set.Drives().AddDrive(0, 4096, 1000);
        set.Drives().AddDrive(1, 2048, 300);
        set.SetCheckTimeDelayMs(10);
    }
    simrec::SimRecorderTcp rec;
    simrec::SimCommandSet set;
    simrec::SimTcpCommandServer server;
};

class RssTcpCommands : public CommandLayerTest {
protected:
    void SetUp() override {
        CommandLayerTest::SetUp();
        Create();
    }
};

// An Ask, the answer code its callback must see, and the Get with its checks.
struct Case {
    const char* what;
    std::function<TRSSStatus(TRSSAnswerCallback)> ask;
    int code;
    std::function<void()> get;
};

}  // namespace

TEST_F(RssTcpCommands, EveryAskReachesItsGet) {
    TcpRecorder r21("10.0.0.6", 21, root);
    TcpRecorder unit("10.0.0.7", kBPTVNumber, root);
    // The time-service unit's state record (big-endian on the wire).
    r21.server.SetHook([](uint16_t code, const Bytes&) -> std::optional<simrec::SimAnswer> {
        if (code != cUUTVTimeState)
            return std::nullopt;
        simrec::SimAnswer a;
        a.data.assign(46, 0);
        a.data[3] = 7;  // the first 32-bit field, big-endian
        return a;
    });
    ConnectTcp(r21.rec);
    ConnectTcp(unit.rec);
    const fs::path d0 = r21.set.Drives().DrivePath(0);
    const Bytes content = Pattern(700, 1);
    WriteFile(d0 / "T.ZDB", content);
    fs::create_directories(d0 / "SUB");
    WriteFile(d0 / "SUB" / "IN.QDB", Pattern(10, 2));
    WriteFile(r21.set.Drives().DrivePath(1) / "OLD.DAT", Pattern(5, 3));
    TRSSAbstractTransport* t = form->GetTransport(21);
    ASSERT_TRUE(t && t->IsTcp());

    uint16_t h = 0;
    uint32_t size = 0;
    const Bytes up = Pattern(300, 4);
    const std::array<uint16_t, 7> words{25, 1, 10, 6, 14, 5, 9};
    const std::array<uint8_t, 12> start{25, 0, 1, 0, 10, 0, 14, 0, 5, 0, 9, 0};
    const Bytes backup = Pattern(40, 5);
    const Case cases[] = {
        {"drives", [](auto cb) { return AskRSSDrives(21, cb); }, 0,
         [] {
             QStringList l;
             EXPECT_EQ(GetRSSDrives(21, l), rsOk);
             EXPECT_EQ(l, (QStringList{"RAM", "PCMCIA 1"}));
         }},
        {"drive size", [](auto cb) { return AskRSSDriveSize(21, 1, cb); }, 0,
         [] {
             int64_t total = 0, free = 0;
             EXPECT_EQ(GetRSSDriveSize(21, total, free), rsOk);
             EXPECT_EQ(total, 2048 * 512);
             EXPECT_EQ(free, 300 * 512);
         }},
        {"clear drive", [](auto cb) { return AskRSSClearDrive(21, 1, cb); }, 0,
         [&] {
             EXPECT_EQ(GetRSSClearDrive(21), rsOk);
             EXPECT_FALSE(fs::exists(r21.set.Drives().DrivePath(1) / "OLD.DAT"));
         }},
        {"file check", [](auto cb) { return AskRSSFileCheck(21, 0, "t.zdb", false, cb); }, 0,
         [] {
             bool exists = false;
             EXPECT_EQ(GetRSSFileCheck(21, exists), rsOk);
             EXPECT_TRUE(exists);
         }},
        {"change directory", [](auto cb) { return AskRSSChangeDir(21, 0, "sub", cb); }, 0,
         [&] {
             EXPECT_EQ(GetRSSChangeDir(21), rsOk);
             EXPECT_EQ(r21.set.Drives().CurrentDirText(0), "\\SUB");
         }},
        {"first directory page", [](auto cb) { return AskRSSDirPage(21, 0, true, cb); }, 0,
         [] {
             std::vector<std::array<uint8_t, 32>> e;
             EXPECT_EQ(GetRSSDirPage(21, e), rsOk);
             ASSERT_EQ(e.size(), 2u);
             EXPECT_EQ(e[0][0], '.');
             EXPECT_EQ(std::string(e[1].begin(), e[1].begin() + 11), "IN      QDB");
         }},
        {"next directory page", [](auto cb) { return AskRSSDirPage(21, 0, false, cb); }, 0,
         [] {
             std::vector<std::array<uint8_t, 32>> e;
             EXPECT_EQ(GetRSSDirPage(21, e), rsOk);
             EXPECT_TRUE(e.empty());
         }},
        {"change directory up", [](auto cb) { return AskRSSChangeDir(21, 0, "..", cb); }, 0,
         [&] { EXPECT_EQ(r21.set.Drives().CurrentDirText(0), "\\"); }},
        {"open", [](auto cb) { return AskRSSOpenFileStep(21, 0, "t.zdb", 0, cb); }, 0,
         [&] {
             EXPECT_EQ(GetRSSOpenFile(21, h, size), rsOk);
             EXPECT_EQ(size, 700u);
         }},
        {"read block", [&](auto cb) { return AskRSSReadBlock(21, h, 1, cb); }, 0,
         [&] {
             Bytes b;
             EXPECT_EQ(GetRSSReadBlock(21, b), rsOk);
             EXPECT_EQ(b, Bytes(content.begin() + 512, content.end()));
         }},
        {"seek", [&](auto cb) { return AskRSSSeekFile(21, h, 1, t, cb); }, 0, [] { EXPECT_EQ(GetRSSSeekFile(21), rsOk); }},
        {"seek beyond the end", [&](auto cb) { return AskRSSSeekFile(21, h, 2, t, cb); }, 23,
         [] { EXPECT_EQ(GetRSSSeekFile(21), rsOk); }},
        {"close", [&](auto cb) { return AskRSSCloseFile(21, h, t, cb); }, 0,
         [] {
             uint8_t open[28];
             EXPECT_EQ(GetRSSCloseFile(21, open), rsOk);
         }},
        {"close a closed handle", [&](auto cb) { return AskRSSCloseFile(21, h, t, cb); }, 28,
         [] {
             uint8_t open[28];
             std::memset(open, 0x55, sizeof open);
             EXPECT_EQ(GetRSSCloseFile(21, open), rsOk);
             EXPECT_EQ(open[0], 0);
         }},
        {"create", [](auto cb) { return AskRSSOpenFileStep(21, 0, "new.qdb", 0xFFFF, cb); }, 0,
         [&] {
             EXPECT_EQ(GetRSSOpenFile(21, h, size), rsOk);
             EXPECT_EQ(size, 0u);
         }},
        {"write block", [&](auto cb) { return AskRSSWriteBlock(21, h, 0, up, cb); }, 0, [] {}},
        {"close the new file", [&](auto cb) { return AskRSSCloseFile(21, h, t, cb); }, 0,
         [&] { EXPECT_EQ(ReadFile(d0 / "NEW.QDB"), up); }},
        {"delete", [](auto cb) { return AskRSSDeleteStep(21, 0, "new.qdb", false, 300, cb); }, 0,
         [&] { EXPECT_FALSE(fs::exists(d0 / "NEW.QDB")); }},
        {"clock and status", [](auto cb) { return AskRSSTime(21, cb); }, 0,
         [] {
             std::array<uint16_t, 8> clk{};
             EXPECT_EQ(GetRSSTime(21, clk), rsOk);
             EXPECT_GE(clk[0], 25);
             double volts = 0, time = 0;
             EXPECT_EQ(GetRSSLastStatus(21, volts, time), rsOk);
             EXPECT_NEAR(volts, 12.4, 1e-9);
         }},
        {"set time", [&](auto cb) { return AskRSSSetTime(21, words, cb); }, 0,
         [&] {
             EXPECT_EQ(GetRSSSetTime(21), rsOk);
             EXPECT_EQ(r21.set.LastSetTime(), std::vector<uint16_t>(words.begin(), words.end()));
         }},
        {"check time", [](auto cb) { return AskRSSCheckTime(21, req::CheckTimeValue(14, 6), cb); }, 0,
         [] {
             uint32_t v = 0;
             EXPECT_EQ(GetRSSCheckTime(21, v), rsOk);
             EXPECT_EQ(v, 5u);
         }},
        {"time state", [](auto cb) { return AskRSSTimeState(21, cb); }, 0,
         [] {
             bool waiting = true;
             EXPECT_EQ(GetRSSTimeState(21, waiting), rsOk);
             EXPECT_FALSE(waiting);
         }},
        {"stop time", [](auto cb) { return AskRSSStopTime(21, cb); }, 0, [] { EXPECT_EQ(GetRSSStopTime(21), rsOk); }},
        {"start application", [](auto cb) { return AskRSSStartApp(21, 3, 0, 1, nullptr, cb); }, 0,
         [] { EXPECT_EQ(GetRSSStartApp(21), rsOk); }},
        {"application status", [](auto cb) { return AskRSSAppStatus(21, cb); }, 0,
         [] {
             uint8_t app[64];
             EXPECT_EQ(GetRSSAppStatus(21, app), rsOk);
             EXPECT_EQ(app[0], 3);
         }},
        {"system parameters", [](auto cb) { return AskRSSSysParams(21, cb); }, 0,
         [] {
             uint8_t sys[42];
             EXPECT_EQ(GetRSSSysParams(21, sys), rsOk);
             EXPECT_EQ(sys[0], 21);
         }},
        {"backup", [&](auto cb) { return AskRSSBackup(21, 1, int(backup.size()), backup.data(), cb); }, 0,
         [&] {
             uint8_t bk[512];
             EXPECT_EQ(GetRSSBackup(21, bk), rsOk);
             EXPECT_TRUE(std::equal(backup.begin(), backup.end(), bk));
         }},
        {"reset", [](auto cb) { return AskRSSReset(21, cb); }, 0,
         [&] {
             EXPECT_EQ(GetRSSReset(21), rsOk);
             EXPECT_EQ(r21.set.Resets(), 1);
         }},
        {"direct data (plain)", [&](auto cb) { return AskRSSDirectData(21, 2, &start, nullptr, cb); }, 0,
         [&] {
             EXPECT_EQ(GetRSSDirectData(21), rsOk);
             EXPECT_TRUE(Pump([&] { return r21.set.DirectMode() == 2; }));
         }},
        {"camera (plain)", [](auto cb) { return AskRSSSwitchCam(21, true, cb); }, 0,
         [&] {
             EXPECT_EQ(GetRSSSwitchCam(21), rsOk);
             EXPECT_TRUE(Pump([&] { return r21.set.Camera() == 1; }));
         }},
        {"connection time", [](auto cb) { return AskRSSTCPConnTime(21, 90, cb); }, 0,
         [&] {
             EXPECT_EQ(GetRSSTCPConnTime(21), rsOk);
             EXPECT_EQ(r21.set.ConnMinutes(), 90u);
         }},
        {"TCP close", [&](auto cb) { return AskRSSTCPCloseFile(21, t, cb); }, 0, [] {}},
        {"unit set time (plain)", [](auto cb) { return AskUUTVSetTime(21, cb); }, 0,
         [] { EXPECT_EQ(GetUUTVSetTime(21), rsOk); }},
        {"unit check time (plain)", [](auto cb) { return AskUUTVCheckTime(21, cb); }, 0,
         [] { EXPECT_EQ(GetUUTVCheckTime(21), rsOk); }},
        {"unit time state", [](auto cb) { return AskUUTVTimeState(21, cb); }, 0,
         [] {
             std::array<uint8_t, 46> rec{};
             EXPECT_EQ(GetUUTVTimeState(21, rec), rsOk);
             EXPECT_EQ(rec[0], 7);
         }},
        {"unit stop time (not in the command set: 15)", [](auto cb) { return AskUUTVStopTime(21, cb); }, 15,
         [] { EXPECT_EQ(GetUUTVStopTime(21), rsOk); }},
        {"time unit set time", [](auto cb) { return AskBPTVSetTime(1, cb); }, 0,
         [] { EXPECT_EQ(GetBPTVSetTime(), rsOk); }},
        {"time unit state", [](auto cb) { return AskBPTVTimeState(cb); }, 0,
         [] {
             uint8_t r8[8];
             EXPECT_EQ(GetBPTVTimeState(r8), rsOk);
             EXPECT_EQ(r8[0], 1);
         }},
        {"time unit stop", [](auto cb) { return AskBPTVStopTime(cb); }, 0, [] { EXPECT_EQ(GetBPTVStopTime(), rsOk); }},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::pair<int, TRSSAnswer>> got;
        ASSERT_TRUE(Pump([&] { return AskRSSConnectorStatus(21, 0) == rsOk && AskRSSConnectorStatus(kBPTVNumber, 0) == rsOk; }));
        ASSERT_EQ(c.ask([&](int, int cmd, const TRSSAnswer& a) { got.emplace_back(cmd, a); }), rsOk);
        ASSERT_TRUE(Pump([&] { return !got.empty(); }));
        EXPECT_EQ(got[0].second.FAnsCode, c.code);
        c.get();
        PumpFor(5);
        EXPECT_EQ(got.size(), 1u);
    }
    // Each answered command was served over TCP exactly once.
    EXPECT_EQ(r21.server.Served(cOpenFile), 1);
    EXPECT_EQ(r21.server.Served(cReadBlock), 1);
    EXPECT_EQ(unit.server.Served(cTimeState), 1);
}

TEST_F(RssTcpCommands, WhatCannotGoOverTcpGivesFour) {
    TcpRecorder r21("10.0.0.6", 21, root);
    ConnectTcp(r21.rec);
    TRSSAbstractTransport* t = form->GetTransport(21);
    ASSERT_TRUE(t && t->IsTcp());
    int calls = 0;
    auto cb = [&](int, int, const TRSSAnswer&) { ++calls; };
    const size_t before = r21.rec.Received().size();
    // The address command addressed to recorder 21 itself, and handed to its TCP page.
    TRSSRequest r = *req::SetIPAddr(21, "10.0.0.55");
    r.rss = 21;
    EXPECT_EQ(layer->Ask(r, cb), rsNotOverTCP);
    EXPECT_EQ(layer->SendData(t, r, rkAnswers, cb), rsNotOverTCP);
    PumpFor(100);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(r21.rec.Received().size(), before);
    // The route stays free for the next command.
    EXPECT_EQ(AskRSSConnectorStatus(21, cStatus), rsOk);
}
