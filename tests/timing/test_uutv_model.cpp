// The time-service window's dialogue without its widgets, against the UUTV peer over real
// sockets in the test's namespace (broadcasts routed to loopback): search, connection with
// the save step, recorder list, set and check with their results, the time limit for lost
// results, a recorder standing in for the device through 0x47, and the schedule.
#include "core/lang.h"
#include "link/conn/conn_texts.h"
#include "platform/registry.h"
#include "settings/settings_glb.h"
#include "tests/peers/uutv/sim_uutv.h"
#include "tests/support/rss_fixture.h"
#include "timing/gps_texts.h"
#include "timing/uutv_model.h"
#include "timing/uutv_schedule.h"

#include <gtest/gtest.h>

#include <memory>

using namespace testsupport;
using namespace timing;

namespace {

struct Alarm {
    QString station, event, params;
};

class UUTVModel : public CommandLayerTest {
protected:
    void SetUp() override {
        CommandLayerTest::SetUp();
        UUTVTexts().Select(core::kLangEnglish);
        GPSTexts().Select(core::kLangEnglish);
        zlink::LoadConnTexts();
        key = QStringLiteral("Software\\Test\\UUTV%1").arg(host);
        Settings({});
        SetTimingAlarmSink([this](const QString& s, const QString& e, const QString& p, bool) {
            alarms.push_back({s, e, p});
        });
        Create();
    }
    void TearDown() override {
        model.reset();
        for (auto& d : devices)
            d->Stop();
        SetTimingAlarmSink({});
        app::SetGlbDlg(nullptr);
        glb.reset();
        CommandLayerTest::TearDown();
    }
    // The settings with the given "COM" values.
    void Settings(std::vector<std::pair<QString, QString>> com) {
        {
            platform::RegistryKey k(key);
            k.EraseSection("COM");
            for (const auto& [n, v] : com)
                k.WriteString("COM", n, v);
            k.Flush();
        }
        app::SetGlbDlg(nullptr);
        glb = std::make_unique<app::TGlbDlg>(app::TSettingsVariant::Program, key);
        app::SetGlbDlg(glb.get());
    }
    simuutv::SimUUTV& Device(const std::string& addr, uint16_t number) {
        devices.push_back(std::make_unique<simuutv::SimUUTV>(addr, number));
        std::string err;
        EXPECT_TRUE(devices.back()->Start(&err)) << err;
        return *devices.back();
    }
    // The window's model, visible (its reports are message boxes, collected here).
    TUUTVMainModel& Model(bool asDevice = false, int resultBaseMs = 60000) {
        TUUTVOptions o;
        o.conn = form.get();
        o.resultBaseMs = resultBaseMs;
        o.resultPerRowMs = 0;
        o.scheduleTimer = false;
        model = std::make_unique<TUUTVMainModel>(asDevice, o);
        model->onMessage = [this](const QString& t) { messages << t; };
        model->SetVisible(true);
        return *model;
    }
    // Search and connect the device at 10.0.0.197: back once the recorder functions are on.
    void Connect(TUUTVMainModel& m) {
        m.FormCreate();
        m.FormShow();
        ASSERT_TRUE(m.Client());
        m.SearchBtnClick();
        ASSERT_TRUE(Pump([&] { return m.EffectivelyEnabled(ucSendOptions) && m.StatusGroupVisible(); }, 8000))
            << messages.join("|").toStdString();
    }
    // Table rows with these numbers; the list sent and the time buttons on.
    void SendList(TUUTVMainModel& m, const QStringList& numbers) {
        m.SetRSSCount(int(numbers.size()));
        for (int r = 1; r <= numbers.size(); ++r)
            m.SetCell(r, 0, numbers[r - 1]);
        const int before = devices[0]->Count(1);
        m.ButtonSendOptionsClick();
        ASSERT_TRUE(Pump([&] { return devices[0]->Count(1) > before && m.EffectivelyEnabled(ucSetTime); }, 8000))
            << messages.join("|").toStdString();
    }

    QString key;
    std::unique_ptr<app::TGlbDlg> glb;
    std::vector<std::unique_ptr<simuutv::SimUUTV>> devices;
    std::unique_ptr<TUUTVMainModel> model;
    QStringList messages;
    std::vector<Alarm> alarms;
};

}  // namespace

TEST_F(UUTVModel, SearchConnectListAndSet) {
    simuutv::SimUUTV& dev = Device("10.0.0.197", 9);
    TUUTVMainModel& m = Model();
    ASSERT_NO_FATAL_FAILURE(Connect(m));
    ASSERT_EQ(m.Devices().size(), 1u);
    EXPECT_EQ(m.DevNumText(), "9");
    EXPECT_EQ(m.VersionText(), "2.5");
    EXPECT_EQ(m.MaskText(), "255.255.255.0");
    // Address, its answer, then the save (the device sits at 10.0.0.197) before the test.
    ASSERT_TRUE(Pump([&] { return dev.Count(0) == 1; }, 2000));
    const std::vector<uint16_t> steps = dev.Requests();
    const std::vector<uint16_t> expected = {0x81, 0xFFFF, 5, 6, 0};
    ASSERT_GE(steps.size(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), steps.begin()));
    EXPECT_TRUE(dev.Saved());
    EXPECT_EQ(dev.AssignedAddress(), 0x0A0000C5u);

    // The status poll: GPS time, position and the device clock.
    ASSERT_TRUE(Pump([&] { return !m.RTCTime().isEmpty(); }, 4000));
    EXPECT_EQ(m.LabelTime(), "2018.05.07 1:00:43");
    EXPECT_EQ(m.RTCDate(), "2018.05.07");
    EXPECT_EQ(m.RTCTime(), "1:00:44");
    EXPECT_EQ(m.LabelStatus().text, "Fixing position");
    EXPECT_EQ(m.LabelStatus().colour, kColGreen);
    EXPECT_TRUE(m.LabelCoord().startsWith("GPS position:"));

    ASSERT_NO_FATAL_FAILURE(SendList(m, {"17", "18", "19"}));
    const auto list = dev.List();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[1].first, 18);
    EXPECT_EQ(list[1].second >> 8, 0x0A0000u);

    // While status 1 reports come the count of outstanding rows stays.
    std::vector<int> whileConnecting;
    m.onChanged = [&] {
        for (int r = 1; r <= m.RowCount(); ++r)
            if (m.Row(r)[2] == "Connection")
                whileConnecting.push_back(m.TimeSetting());
    };
    alarms.clear();
    m.ButtonSetTimeClick();
    ASSERT_TRUE(Pump([&] { return dev.Count(3) == 1 && m.TimeSetting() == 0 && m.RSSCount() == 3; }, 8000));
    ASSERT_FALSE(whileConnecting.empty());
    EXPECT_EQ(whileConnecting.front(), 3);
    for (int r = 1; r <= 3; ++r) {
        EXPECT_EQ(m.Row(r)[2], "Set time OK") << r;
        EXPECT_EQ(m.Row(r)[3], "3 msec") << r;
    }
    ASSERT_EQ(alarms.size(), 3u);
    EXPECT_EQ(alarms[2].station, "19");
    EXPECT_EQ(alarms[2].event, "Set time OK");
    EXPECT_FALSE(m.ResultTimerRunning());
    // The next status answer gives the controls back.
    ASSERT_TRUE(Pump([&] { return m.EffectivelyEnabled(ucTestTime); }, 4000));
    EXPECT_TRUE(messages.isEmpty()) << messages.join("|").toStdString();
}

TEST_F(UUTVModel, LostResultsEndByTheTimeLimitAndStrayPortsAndBadRowsAreLeftOut) {
    simuutv::SimUUTV& dev = Device("10.0.0.197", 9);
    simuutv::Outcome lost;
    lost.final = false;
    dev.SetOutcome(18, lost);
    simuutv::Outcome stray;
    stray.fromWrongPort = true;  // a status 3 from port 6913 first
    dev.SetOutcome(19, stray);
    TUUTVMainModel& m = Model(false, 1500);
    ASSERT_NO_FATAL_FAILURE(Connect(m));
    ASSERT_NO_FATAL_FAILURE(SendList(m, {"17", "1x", "18", "19"}));
    // The row that names no recorder never reaches the device.
    const auto list = dev.List();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].first, 17);
    EXPECT_EQ(list[1].first, 18);
    EXPECT_EQ(list[2].first, 19);
    EXPECT_EQ(m.Row(2)[2], "Not sent: wrong number or IP address");

    alarms.clear();
    m.ButtonTestTimeClick();
    ASSERT_TRUE(Pump([&] { return dev.Count(4) == 1; }, 4000));
    EXPECT_EQ(m.TimeSetting(), 3);
    ASSERT_TRUE(Pump([&] { return m.TimeSetting() == 0; }, 6000));
    EXPECT_EQ(m.Row(1)[2], "Check time OK");
    EXPECT_EQ(m.Row(3)[2], "No result");
    EXPECT_EQ(m.Row(4)[2], "Check time OK");
    EXPECT_EQ(messages, QStringList{"No final result from SSR 18"});
    for (const Alarm& a : alarms)
        EXPECT_NE(a.event, "Check time error");
    // Enabled again, and polling again.
    EXPECT_TRUE(m.EffectivelyEnabled(ucSendOptions));
    const int polls = m.Sent(cGetUUTVStatus);
    ASSERT_TRUE(Pump([&] { return m.Sent(cGetUUTVStatus) > polls; }, 3000));
}

TEST_F(UUTVModel, TwoDevicesAnswerOneSearch) {
    Device("10.0.0.197", 9);
    Device("10.0.0.199", 11);
    TUUTVMainModel& m = Model();
    ASSERT_NO_FATAL_FAILURE(Connect(m));
    ASSERT_EQ(m.Devices().size(), 2u);
    EXPECT_EQ(m.SelectedDevice(), 0);
    // The devices' answers to the search may come in either order: the first listed is the
    // one selected, whichever it is.
    const bool first9 = m.DevNumText() == "9";
    ASSERT_TRUE(first9 || m.DevNumText() == "11") << m.DevNumText().toStdString();
    simuutv::SimUUTV& chosen = *devices[first9 ? 0 : 1];
    simuutv::SimUUTV& other = *devices[first9 ? 1 : 0];
    // Both queued connect steps ran for the device selected (the second may go while the
    // first is between its steps); the address setting is a broadcast both devices see.
    ASSERT_TRUE(Pump([&] { return chosen.Count(0xFFFF) == 2 && chosen.Count(0) >= 1 && m.CurAction() == aIdle; }, 6000))
        << chosen.Count(0xFFFF) << " address settings, " << chosen.Count(0) << " tests, action " << int(m.CurAction());
    EXPECT_EQ(other.Count(0), 0);
    EXPECT_EQ(other.AssignedAddress(), 0u);
    EXPECT_NE(chosen.AssignedAddress(), 0u);
}

TEST_F(UUTVModel, NoDeviceIsReportedAndTheControlsComeBack) {
    TUUTVMainModel& m = Model();
    m.FormCreate();
    m.SearchBtnClick();
    EXPECT_FALSE(m.EffectivelyEnabled(ucSearchBtn));
    ASSERT_TRUE(Pump([&] { return !messages.isEmpty(); }, 4000));
    EXPECT_EQ(messages, QStringList{"Can't find UUTV"});
    EXPECT_TRUE(m.EffectivelyEnabled(ucSearchBtn));
    EXPECT_EQ(m.MaskText(), "N/A");
}

TEST_F(UUTVModel, ARecorderStandsInForTheDevice) {
    simrec::SimRecorder udp("10.0.0.5", 32794);
    ASSERT_TRUE(udp.Start());
    simrec::SimCommandSet set(root / "rec17", 17);
    set.Attach(udp);
    set.SetRunningApp(12);
    simuutv::SimDeviceRecorder rec(udp, set);
    zlink::SetRecorderAddressLookup([](int rss) { return rss == 17 ? std::string("10.0.0.5") : std::string(); });
    // The command layer has used the route already: its handlers are on the route's client.
    Calls calls;
    ASSERT_EQ(zlink::AskRSSSysParams(17, calls.Cb()), zlink::rsOk);
    ASSERT_TRUE(calls.Wait(1));

    TUUTVMainModel& m = Model(true);
    m.FormCreate();
    const auto claim = ClaimRecorderClient(m, form.get(), 17, 4, 2);
    ASSERT_TRUE(claim);
    EXPECT_EQ(m.IPText(), "10.0.0.5");
    EXPECT_EQ(m.VersionText(), "4.2");
    EXPECT_FALSE(m.Shown(ucSearchBtn));
    EXPECT_TRUE(m.EffectivelyEnabled(ucSendOptions));
    m.FormShow();
    ASSERT_TRUE(Pump([&] { return !m.RTCTime().isEmpty(); }, 4000));

    m.SetRSSCount(2);
    m.SetCell(1, 0, "21");
    m.SetCell(2, 0, "22");
    m.ButtonSendOptionsClick();
    ASSERT_TRUE(Pump([&] { return rec.List().size() == 2 && m.EffectivelyEnabled(ucSetTime); }, 6000));
    m.ButtonSetTimeClick();
    ASSERT_TRUE(Pump([&] { return m.Sent(cSetTime) == 1 && m.TimeSetting() == 0; }, 6000))
        << m.Sent(cSetTime) << " " << m.TimeSetting() << " " << m.Row(1)[2].toStdString() << " "
        << m.Row(2)[2].toStdString() << " " << messages.join("|").toStdString();
    EXPECT_EQ(m.Row(1)[2], "Set time OK");
    EXPECT_EQ(m.Row(2)[2], "Set time OK");
    const auto codes = rec.DeviceRequests();
    EXPECT_NE(std::find(codes.begin(), codes.end(), cGetUUTVStatus), codes.end());
    EXPECT_NE(std::find(codes.begin(), codes.end(), cSetTime), codes.end());

    // The command layer's set is back once the window has gone.
    m.FormClose();
    ReleaseRecorderClient(*claim);
    model.reset();
    Calls again;
    ASSERT_EQ(zlink::AskRSSSysParams(17, again.Cb()), zlink::rsOk);
    ASSERT_TRUE(again.Wait(1));
    EXPECT_EQ(again.Last().ans.FAnsCode, 0);
    set.Detach();
}

TEST_F(UUTVModel, TheScheduleRunsListCheckSetCheckPerStation) {
    Settings({{"UDP_DEV_COUNT", "3"},
              {"UDP_DEV_NUM0", "17"}, {"UDP_DEV_ADDR0", "10.0.0.5"},
              {"UDP_DEV_NUM1", "18"}, {"UDP_DEV_ADDR1", "10.0.0.6"},
              {"UDP_DEV_NUM2", "19"}, {"UDP_DEV_ADDR2", "10.0.0.7"}});
    simuutv::SimUUTV& dev = Device("10.0.0.197", 9);
    TUUTVMainModel& m = Model();
    m.FormCreate();
    m.FormShow();
    m.SetCheckTimerTick(true);  // the emulation button
    ASSERT_TRUE(m.ScheduleRunning());
    // A second start while it runs is refused.
    m.SetCheckTimerTick(true);
    EXPECT_EQ(messages, QStringList{"Scheduling is in progress"});
    ASSERT_TRUE(Pump([&] { return !m.ScheduleRunning(); }, 60000)) << messages.join("|").toStdString();
    EXPECT_EQ(dev.Count(1), 3);
    EXPECT_EQ(dev.Count(3), 3);
    ASSERT_TRUE(Pump([&] { return dev.Count(4) == 6; }, 4000));
    // Each round one row: the station with its configured address.
    EXPECT_EQ(dev.List(), (std::vector<std::pair<uint16_t, uint32_t>>{{19, 0x0A000007}}));
    EXPECT_EQ(messages, QStringList{"Scheduling is in progress"});
}

TEST_F(UUTVModel, ClosingDuringAScheduleWaitReportsTheStepAndJoinsTheThread) {
    Settings({{"UDP_DEV_COUNT", "1"}, {"UDP_DEV_NUM0", "17"}, {"UDP_DEV_ADDR0", "10.0.0.5"}});
    TUUTVMainModel& m = Model();
    m.FormCreate();
    m.FormShow();
    m.SetCheckTimerTick(true);
    // No device: the search finds none, and the run waits for the list button.
    ASSERT_TRUE(Pump([&] { return messages.contains("Can't find UUTV"); }, 4000));
    PumpFor(300);
    EXPECT_TRUE(m.ScheduleRunning());
    m.FormClose();
    EXPECT_FALSE(m.ScheduleRunning());
    EXPECT_TRUE(messages.contains("Scheduler: Can't send SSR list")) << messages.join("|").toStdString();
}

TEST_F(UUTVModel, AHiddenWindowReportsAsAlarmRows) {
    TUUTVMainModel& m = Model();
    m.SetVisible(false);
    m.FormCreate();
    m.SearchBtnClick();
    ASSERT_TRUE(Pump([&] { return !alarms.empty(); }, 4000));
    EXPECT_EQ(alarms[0].station, "1");
    EXPECT_EQ(alarms[0].event, "Scheduler sets time");
    EXPECT_EQ(alarms[0].params, "Can't find UUTV");
    EXPECT_TRUE(messages.isEmpty());
}
