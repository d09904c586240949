// The GPS, SCD and minute-pulse clock dialogs without their widgets, through the real
// command layer against simulated recorders (one with its own GPS receiver, the SCD unit)
// in the test's namespace; the minute-pulse dialog on a clock of the test's own.
#include "link/conn/conn_texts.h"
#include "records/qdb_time.h"
#include "tests/peers/uutv/sim_uutv.h"
#include "tests/support/rss_fixture.h"
#include "timing/gps_dlg_model.h"
#include "timing/gps_texts.h"
#include "timing/pulse_dlg_model.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

using namespace testsupport;
using namespace timing;

namespace {

class ClockDialogs : public CommandLayerTest {
protected:
    ClockDialogs() : CommandLayerTest({{17, "10.0.0.5"}, {65500, "10.0.0.6"}}) {}
    void SetUp() override {
        CommandLayerTest::SetUp();
        GPSTexts().Select(core::kLangEnglish);
        zlink::LoadConnTexts();
        Create();
    }
    void TearDown() override {
        gps.reset();
        if (set)
            set->Detach();
        if (udp)
            udp->Stop();
        CommandLayerTest::TearDown();
    }
    void Recorder(uint16_t rss, const std::string& addr, int delayMs = 0) {
        udp = std::make_unique<simrec::SimRecorder>(addr, 32794);
        ASSERT_TRUE(udp->Start());
        if (delayMs) {
            simrec::Faults f;
            f.delayMs = delayMs;
            udp->SetFaults(f);
        }
        set = std::make_unique<simrec::SimCommandSet>(root / std::to_string(rss), rss);
        set->Attach(*udp);
        gps = std::make_unique<simuutv::SimDeviceRecorder>(*udp, *set);
    }
    int Executed(uint16_t cmd) const { return set->Executed(cmd); }

    std::unique_ptr<simrec::SimRecorder> udp;
    std::unique_ptr<simrec::SimCommandSet> set;
    std::unique_ptr<simuutv::SimDeviceRecorder> gps;
    QStringList errors, infos;
};

QString Day(int y, int m, int d) { return DayText(*DaysOf(y, m, d, 0, 0, 0)); }

}  // namespace

TEST_F(ClockDialogs, GPSDialogShowsTheReceiverAndSetsTheClock) {
    ASSERT_NO_FATAL_FAILURE(Recorder(17, "10.0.0.5"));
    // The fixed position goes to the routine installed before the dialog was made.
    std::vector<std::array<float, 4>> fixes;
    SetGPSPositionRoutine([&](int rss, float lat, float lon, float h) { fixes.push_back({float(rss), lat, lon, h}); });
    TUUTVTimeDlgModel m(17);
    SetGPSPositionRoutine({});
    m.onError = [&](const QString& t) { errors << t; };
    m.onInfo = [&](const QString& t) { infos << t; };
    ASSERT_TRUE(Pump([&] { return m.View().setEnabled; }, 4000));
    ASSERT_FALSE(fixes.empty());
    const simuutv::GPSState sent = gps->GPS();
    EXPECT_EQ(fixes[0], (std::array<float, 4>{17.0f, sent.latitude, sent.longitude, sent.height}));
    EXPECT_EQ(m.View().extDate, Day(2018, 5, 7));  // week 2000, 90061 s less 18 s
    EXPECT_EQ(m.View().extTime, ClockText(*DaysOf(2018, 5, 7, 1, 0, 43)));
    EXPECT_EQ(m.View().rssTime, ClockText(*DaysOf(2018, 5, 7, 1, 0, 44)));
    EXPECT_EQ(m.View().gpsStatus, "Fixing position");
    EXPECT_TRUE(m.View().coord.startsWith("GPS position:"));
    EXPECT_EQ(m.RSSTimeCaption(), "SSR time 17");

    m.SetClick(false);
    EXPECT_EQ(m.Pending(), 1);
    EXPECT_FALSE(m.View().okEnabled);
    EXPECT_TRUE(m.View().cancelEnabled);
    // The recorder sets for two state queries, then the dialog reports it done.
    ASSERT_TRUE(Pump([&] { return !infos.isEmpty(); }, 12000));
    EXPECT_EQ(infos, QStringList{"Set time with GPS successfully done"});
    EXPECT_EQ(m.Pending(), 0);
    EXPECT_TRUE(m.Result());
    EXPECT_TRUE(m.View().okEnabled);
    EXPECT_TRUE(errors.isEmpty());
    const auto cmds = gps->GPSCommands();
    EXPECT_NE(std::find(cmds.begin(), cmds.end(), 0x1021), cmds.end());
}

TEST_F(ClockDialogs, GPSDialogOpenedOnARunningSetShowsItPending) {
    ASSERT_NO_FATAL_FAILURE(Recorder(17, "10.0.0.5"));
    simuutv::GPSState s = gps->GPS();
    s.setTimeStatus = 0x40;  // checking
    s.state = 0x83;          // UTC time, satellites badly placed
    gps->SetGPS(s);
    gps->SetOperationPolls(100);
    TUUTVTimeDlgModel m(17);
    int fixes = 0;
    m.onPosition = [&](int, float, float, float) { ++fixes; };  // no fix: the table keeps its row
    ASSERT_TRUE(Pump([&] { return m.Pending() != 0; }, 4000));
    EXPECT_EQ(fixes, 0);
    EXPECT_EQ(m.Pending(), 2);
    EXPECT_FALSE(m.View().setEnabled);
    EXPECT_FALSE(m.View().checkEnabled);
    EXPECT_EQ(m.View().gpsStatus, "Unsuccessful satellites position (UTC)");
    EXPECT_EQ(m.View().coord, "Unknown GPS position");
    EXPECT_EQ(m.View().extTime, ClockText(*DaysOf(2018, 5, 7, 1, 0, 44)));
    // Closing asks; "No" leaves the recorder checking.
    int asked = 0;
    m.onAsk = [&](const QString&) { return ++asked, 2; };
    EXPECT_TRUE(m.CloseQuery());
    m.Close();
    EXPECT_EQ(asked, 1);
    PumpFor(200);
    const auto cmds = gps->GPSCommands();
    EXPECT_EQ(std::find(cmds.begin(), cmds.end(), 0x1027), cmds.end());
}

TEST_F(ClockDialogs, SCDDialogAllowsCheckOnlyAfterASet) {
    ASSERT_NO_FATAL_FAILURE(Recorder(65500, "10.0.0.6"));
    TBPTVTimeDlgModel m;
    m.onInfo = [&](const QString& t) { infos << t; };
    m.onError = [&](const QString& t) { errors << t; };
    ASSERT_TRUE(Pump([&] { return !m.View().extTime.isEmpty() && !m.View().gpsStatus.isEmpty(); }, 6000));
    EXPECT_TRUE(m.View().setEnabled);
    EXPECT_FALSE(m.View().checkEnabled);
    m.SetClick(false);
    EXPECT_EQ(m.Pending(), 1);
    ASSERT_TRUE(Pump([&] { return !infos.isEmpty(); }, 12000));
    EXPECT_EQ(infos, QStringList{"Set SCD time successfully done"});
    // The unit is told to stop, and then the check is allowed.
    ASSERT_TRUE(Pump([&] { return m.View().checkEnabled; }, 6000));
    EXPECT_GE(Executed(0x27), 1);
    EXPECT_TRUE(errors.isEmpty()) << errors.join("|").toStdString();
}

TEST(MinutePulse, OnCurrentAtTheYearsEnd) {
    QDateTime now(QDate(2024, 12, 31), QTime(23, 59, 30));
    TPulseDlgOptions o;
    o.now = [&] { return now; };
    o.timer = false;
    TTimeDlgModel m(17, o);
    m.SetNowClick();
    EXPECT_EQ(m.DateText(), "01/01/25");
    EXPECT_EQ(m.TimeText(), "00:00");
    EXPECT_EQ(ParsePulseDate("29/02/24"), QDate(2024, 2, 29));
    EXPECT_FALSE(ParsePulseDate("30/02/24"));
    EXPECT_FALSE(ParsePulseTime("24:00"));
}

TEST_F(ClockDialogs, MinutePulseSetWaitsForThePulseAndGivesUpAfterTenMinutes) {
    ASSERT_NO_FATAL_FAILURE(Recorder(17, "10.0.0.5"));
    QDateTime now = QDateTime::currentDateTime();
    TPulseDlgOptions o;
    o.now = [&] { return now; };
    o.timer = false;
    TTimeDlgModel m(17, o);
    m.onError = [&](const QString& t) { errors << t; };
    ASSERT_TRUE(Pump([&] { return m.Status() == "Get SSR time OK"; }, 4000));
    m.SetDateText("15/03/25");
    m.SetTimeText("10:20");
    m.SetClick();
    EXPECT_EQ(m.TimeOp(), toSet);
    EXPECT_TRUE(m.CancelEnabled());
    ASSERT_TRUE(Pump([&] { return m.Result(); }, 4000));
    // Year mod 100, month, day, day of the week (Saturday 7), hour, minute, second.
    EXPECT_EQ(set->LastSetTime(), (std::vector<uint16_t>{25, 3, 15, 7, 10, 20, 0}));
    // No pulse yet: the set stays running.
    set->SetTimeStateCode(36);
    now = now.addSecs(60);
    m.Tick();
    ASSERT_TRUE(Pump([&] { return m.Status() == zlink::RSSErrorStr(17, 36); }, 4000));
    EXPECT_EQ(m.TimeOp(), toSet);
    // More than ten minutes after the set: cancelled, and the stop goes out.
    now = now.addSecs(10 * 60);
    m.Tick();
    ASSERT_TRUE(Pump([&] { return !errors.isEmpty() && m.TimeOp() == toIdle; }, 4000));
    EXPECT_EQ(errors.front(), "Set time with minute pulse canceled by operator or no minute pulse while wait 10 min");
    ASSERT_TRUE(Pump([&] { return Executed(0x27) == 1; }, 4000));
    EXPECT_TRUE(m.SetEnabled());
}

TEST_F(ClockDialogs, MinutePulseCheckQueuedOnABusyLinkAsksOnceAndBreakStaysOn) {
    // Every answer takes 400 ms: the clock read keeps the link busy for a while.
    ASSERT_NO_FATAL_FAILURE(Recorder(17, "10.0.0.5", 400));
    set->SetCheckTimeDelayMs(100);
    set->SetCheckTimeResult(2048);
    TPulseDlgOptions o;
    o.timer = false;
    TTimeDlgModel m(17, o);  // its first tick asks the clock
    int asked = 0;
    m.onConfirm = [&](const QString&) { return ++asked, true; };
    m.onInfo = [&](const QString& t) { infos << t; };
    m.onError = [&](const QString& t) { errors << t; };
    m.SetTimeText("10:21");
    m.CheckClick();
    EXPECT_EQ(m.TimeOp(), toCheckQueued);
    EXPECT_FALSE(m.SetEnabled());
    EXPECT_TRUE(m.CancelEnabled());
    // The timer's retries send it once the link is free, without asking again.
    ASSERT_TRUE(Pump([&] {
        if (m.TimeOp() == toCheckQueued && zlink::AskRSSConnectorStatus(17, zlink::cCheckTime) == zlink::rsOk)
            m.Tick();
        return m.TimeOp() == toCheck;
    }, 4000));
    ASSERT_TRUE(Pump([&] { return !infos.isEmpty(); }, 4000));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(m.ErrorText(), "Error: 2000 msec");
    EXPECT_EQ(infos, QStringList{"Check with minute pulse successfully done: Error: 2000 msec"});
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(ClockDialogs, MinutePulseCancelledCheckSendsNoStop) {
    ASSERT_NO_FATAL_FAILURE(Recorder(17, "10.0.0.5"));
    set->SetCheckTimeDelayMs(3000);
    TPulseDlgOptions o;
    o.timer = false;
    TTimeDlgModel m(17, o);
    m.onConfirm = [](const QString&) { return true; };
    m.onError = [&](const QString& t) { errors << t; };
    ASSERT_TRUE(Pump([&] { return m.Status() == "Get SSR time OK"; }, 4000));
    m.CheckClick();
    ASSERT_EQ(m.TimeOp(), toCheck);
    EXPECT_FALSE(m.TimerActive());
    PumpFor(100);
    m.CancelClick();
    PumpFor(300);
    EXPECT_EQ(m.TimeOp(), toIdle);
    EXPECT_EQ(errors, QStringList{"Check time with minute pulse canceled by operator. You mast reset SSR with \"Reset\" button"});
    EXPECT_EQ(Executed(0x27), 0);
    EXPECT_TRUE(m.TimerActive());
}
