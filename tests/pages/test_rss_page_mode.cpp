// The Mode sheet of the recorder page, the synchronous start and the TCP connection times
// without their windows: their tables, and their chains against simulated recorders through
// the real command layer.
#include "pages/rss_page_mode.h"
#include "pages/rss_page_model.h"
#include "pages/rss_page_texts.h"
#include "pages/sync_start.h"
#include "pages/tcp_conn_times.h"
#include "link/conn/conn_texts.h"
#include "tests/peers/recorder_tcp/sim_tcp_server.h"
#include "tests/pages/pages_layer_test.h"
#include "tests/support/rss_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace testsupport;
using namespace zlink;
using pages::TRSSModeSheet;
using pages::TRSSPageModel;

namespace {

// A 48-bit level counter as the recorder packs it.
void Counter(std::vector<uint8_t>& rec, int k, uint64_t v) {
    // rec holds bytes 1..63 of the record: offset o of the record is rec[o - 1].
    for (int i = 0; i < 6; ++i)
        rec[size_t(16 + 6 * k + i - 1)] = uint8_t(v >> (8 * i));
}
std::vector<uint8_t> Record() { return std::vector<uint8_t>(63, 0); }
void Put16(std::vector<uint8_t>& rec, int off, uint16_t v) {
    rec[size_t(off - 1)] = uint8_t(v);
    rec[size_t(off)] = uint8_t(v >> 8);
}
std::string Printf(const char* f, double v) {
    char b[64];
    std::snprintf(b, sizeof b, f, v);
    return b;
}

}  // namespace

TEST(ModeSheetTables, SelectedApplication) {
    pages::PageTexts().Select(core::kLangEnglish);
    LoadConnTexts();
    QStringList six;
    for (int t : {1, 2, 3, 4, 9, 11})
        six << RSSAppTypeStr(t);
    QStringList seven = six;
    seven << RSSAppTypeStr(12);
    const std::pair<int, int> withoutEmulator[] = {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 9}, {5, 11}};
    for (const auto& [index, type] : withoutEmulator)
        EXPECT_EQ(pages::SelectedAppOf(index, six), type) << index;
    const std::pair<int, int> withEmulator[] = {{3, 4}, {4, 9}, {5, 11}, {6, 12}};
    for (const auto& [index, type] : withEmulator)
        EXPECT_EQ(pages::SelectedAppOf(index, seven), type) << index;
}

TEST(ModeSheetTables, LevelsOfTheDetectionView) {
    pages::PageTexts().Select(core::kLangEnglish);
    uint8_t b[64] = {};
    b[0] = 2;
    b[12] = 0x0D;  // channels 1, 3, 4 ...
    b[14] = 3;     // ... of three channels
    auto counter = [&](int k, uint64_t v) {
        for (int i = 0; i < 6; ++i)
            b[16 + 6 * k + i] = uint8_t(v >> (8 * i));
    };
    const uint64_t bit47 = 1ULL << 47;
    counter(0, 200);                  // channel 1 noise
    counter(1, 5000 | bit47);         // channel 1 signal, detected
    counter(2, 0);                    // channel 2 noise zero
    counter(3, 77);                   // its signal is not shown
    counter(4, 3);                    // channel 3 noise
    counter(5, bit47);                // signal with only the flag: 0, "yes"
    counter(6, 0x100000000ULL);       // channel 4 noise past 32 bits
    counter(7, 0x300000000ULL);       // signal 3 x that, not detected
    const pages::TAppStatus s = pages::DecodeAppStatus(b);
    const auto rows = pages::DetectionRows(s);
    using Row = std::array<QString, 5>;
    const QString noise4 = QString::fromStdString(Printf("%5.4g", 4294967296.0));
    const QString signal4 = QString::fromStdString(Printf("%5.4g", 12884901888.0));
    EXPECT_EQ(rows[0], (Row{"1", " 5000", "  200", "25.00", "yes"}));
    EXPECT_EQ(rows[1], (Row{"2", "", "Not defined", "", ""}));
    EXPECT_EQ(rows[2], (Row{"3", "    0", "    3", "0.00", "yes"}));
    EXPECT_EQ(rows[3], (Row{"4", signal4, noise4, "3.00", "no"}));
    // Channel 4 lies beyond the channel count.
    EXPECT_EQ(pages::DetectedChannels(s), "1, 3");
}

namespace {

// One simulated recorder over UDP and its page, docked as in the recorder panel.
struct Station {
    std::unique_ptr<simrec::SimRecorder> udp;
    std::unique_ptr<simrec::SimCommandSet> set;
    std::unique_ptr<TRSSPageModel> page;
    int idles = 0;
};

class ModeSheet : public pagestest::PagesLayerTest {
protected:
    ModeSheet()
        : PagesLayerTest({{17, "10.0.0.5"}, {18, "10.0.0.7"}, {19, "10.0.0.3"}, {65500, "10.0.0.8"}, {21, "10.0.0.9"}}) {}

    void SetUp() override {
        PagesLayerTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(Create());
    }
    void TearDown() override {
        pages::SetUUTVEmulationRunner({});
        for (auto& s : stations)
            s->page.reset();
        PumpFor(20);
        for (auto& s : stations)
            if (s->udp)
                s->udp->Stop();
        server.reset();
        tcp.reset();
        stations.clear();
        EndLayer();
    }
    std::unique_ptr<simrec::SimCommandSet> MakeSet(uint16_t rss) {
        auto set = std::make_unique<simrec::SimCommandSet>(root / std::to_string(rss), rss);
        set->Drives().AddDrive(0, 4096, 1000);
        set->Drives().AddDrive(3, 8192, 1000);
        WriteFile(set->Drives().DrivePath(3) / "A1.ZDB", Pattern(1000, 2));
        return set;
    }
    // The page made, docked, bound and refreshed.
    Station& Add(uint16_t rss, const char* address, uint8_t hwFlags = 0) {
        auto s = std::make_unique<Station>();
        s->udp = std::make_unique<simrec::SimRecorder>(address, 32794);
        EXPECT_TRUE(s->udp->Start());
        s->set = MakeSet(rss);
        s->set->SetHardwareFlags(hwFlags);
        s->set->Attach(*s->udp);
        MakePage(*s, rss);
        stations.push_back(std::move(s));
        return *stations.back();
    }
    void MakePage(Station& s, int rss) {
        s.page = std::make_unique<TRSSPageModel>();
        TRSSPageModel::Hooks h;
        Station* sp = &s;
        h.onIdleChange = [sp](bool idle) { sp->idles += idle ? 1 : 0; };
        s.page->SetHooks(h);
        s.page->SetDocked(true);
        s.page->SetRSSNum(rss);
        const int target = s.idles + 1;
        s.page->InitConnection(true);
        EXPECT_TRUE(Pump([&] { return s.idles >= target && s.page->IsIdle(); }));
    }
    // Status answers of the sheet up to n.
    bool Statuses(Station& s, int n) {
        return Pump([&] { return s.page->Mode().StatusAnswers() >= n; });
    }
    std::vector<uint16_t> Commands(const Station& s) const {
        std::vector<uint16_t> out;
        for (const auto& c : s.set->History())
            out.push_back(c.cmd);
        return out;
    }
    bool Logged(const QString& text) const {
        return std::find(log.events.begin(), log.events.end(), text) != log.events.end();
    }

    std::vector<std::unique_ptr<Station>> stations;
    std::unique_ptr<simrec::SimRecorderTcp> tcp;
    std::unique_ptr<simrec::SimTcpCommandServer> server;
};

using Starts = std::vector<std::array<uint16_t, 3>>;

}  // namespace

TEST_F(ModeSheet, StartAndStopWithTheChosenDrives) {
    Station& s = Add(17, "10.0.0.5");
    TRSSModeSheet& m = s.page->Mode();
    EXPECT_EQ(m.AppItems().size(), 6);
    EXPECT_EQ(m.DriveItems(), (QStringList{"RAM", "3"}));
    m.SelectApp(1);  // detection
    m.SelectParamDrive(0);
    m.SelectDataDrive(1);
    m.RunClick(true);
    ASSERT_TRUE(Statuses(s, 1));
    EXPECT_EQ(s.set->Starts(), (Starts{{2, 0, 3}}));
    EXPECT_EQ(s.set->RunningApp(), 2);
    EXPECT_TRUE(m.RunDown());
    EXPECT_EQ(m.RunText(), "Stop");
    EXPECT_EQ(m.RunHint(), "Stop application");
    EXPECT_EQ(m.AppName().text, "Detection record");
    EXPECT_EQ(m.AppName().colour, pages::kClrGreen);
    EXPECT_EQ(m.LastAppType(), 2);
    EXPECT_TRUE(m.GridVisible());
    EXPECT_EQ(m.Grid()[0][1], "Signal");

    // The stop sends type 0 with the same drives.
    m.RunClick(false);
    ASSERT_TRUE(Statuses(s, 2));
    EXPECT_EQ(s.set->Starts(), (Starts{{2, 0, 3}, {0, 0, 3}}));
    EXPECT_FALSE(m.RunDown());
    EXPECT_EQ(m.RunText(), "Start");
    EXPECT_EQ(m.AppName().text, "Not recording");
    EXPECT_EQ(m.AppName().colour, pages::kClrRed);
    EXPECT_FALSE(m.GridVisible());
    EXPECT_TRUE(m.AppTime().text.isEmpty());
    // The Mode-sheet requests never made the page busy.
    EXPECT_TRUE(s.page->IsIdle());
}

// Back on the Files sheet the list is read again only when an application ran or was started.
TEST_F(ModeSheet, LeavingTheSheetAfterAStartListsTheFiles) {
    Station& s = Add(17, "10.0.0.5");
    TRSSModeSheet& m = s.page->Mode();
    ASSERT_TRUE(s.page->SetModeSheet(true));
    ASSERT_TRUE(Statuses(s, 1));  // the poll on entering: time, then status
    EXPECT_FALSE(m.RunWasDown());
    s.set->ClearHistory();
    ASSERT_TRUE(s.page->SetModeSheet(false));
    EXPECT_TRUE(s.page->AsskTimerActive());
    // A barrier: the time (and the status after it) asked after leaving comes after any
    // listing that leaving asked for.
    s.page->PostStep(15);
    ASSERT_TRUE(Statuses(s, 2));
    EXPECT_EQ(Commands(s), (std::vector<uint16_t>{0x25, 0x44}));

    ASSERT_TRUE(s.page->SetModeSheet(true));
    ASSERT_TRUE(Statuses(s, 3));
    m.RunClick(true);
    ASSERT_TRUE(Statuses(s, 4));
    EXPECT_TRUE(m.RunWasDown());
    s.set->ClearHistory();
    ASSERT_TRUE(s.page->SetModeSheet(false));
    ASSERT_TRUE(Pump([&] { return s.set->Executed(0x12) >= 2 && s.page->IsIdle(); }));
    EXPECT_EQ(Commands(s).front(), 0x12);
}

TEST_F(ModeSheet, ARefusedStartPutsTheButtonUp) {
    Station& s = Add(17, "10.0.0.5");
    TRSSModeSheet& m = s.page->Mode();
    s.set->FailNext(0x43, 70);
    m.RunClick(true);
    ASSERT_TRUE(Statuses(s, 1));
    EXPECT_EQ(m.Failures(), 1);
    EXPECT_FALSE(m.RunDown());
    EXPECT_TRUE(Logged(RSSErrorStr(17, 70)));
    EXPECT_EQ(m.AppName().text, "Not recording");

    // A refused stop puts it down again while the application still runs.
    s.set->SetRunningApp(1);
    s.set->FailNext(0x43, 70);
    m.RunClick(false);
    ASSERT_TRUE(Pump([&] { return m.Failures() == 2; }));
    EXPECT_TRUE(m.RunDown());
    ASSERT_TRUE(Statuses(s, 2));
    EXPECT_EQ(m.AppName().text, "Forced record");
    EXPECT_TRUE(m.RunDown());
}

TEST_F(ModeSheet, StatusViews) {
    Station& s = Add(17, "10.0.0.5");
    TRSSModeSheet& m = s.page->Mode();
    // Detection: channels 1 and 3 detected, the detection file being written, the clock not set,
    // started 2024-03-05 12:34:56 (DOS fields, year written with two digits).
    auto rec = Record();
    Put16(rec, 6, 1);
    Put16(rec, 8, uint16_t((12 << 11) | (34 << 5) | 28));
    Put16(rec, 10, uint16_t((24 << 9) | (3 << 5) | 5));
    rec[11] = 0x05;  // offset 12: mask
    rec[12] = 0x01;  // offset 13: writing a detection file
    Put16(rec, 14, 4);
    Counter(rec, 0, 10);
    Counter(rec, 1, 40 | (1ULL << 47));
    s.set->SetRunningApp(2);
    s.set->SetStatusRecord(rec);
    s.page->PostStep(11);
    ASSERT_TRUE(Statuses(s, 1));
    const records::TDateTime start = records::EncodeDateTime(2024, 3, 5, 12, 34, 56, 0);
    const QString date = records::DateTimeToDateText(start);
    EXPECT_EQ(m.AppTime().text, "Started " + date + " at " + records::DateTimeToText(start).mid(date.size() + 2));
    EXPECT_EQ(m.AppErrCode().text, "SSR time not set");
    EXPECT_EQ(m.AppStatus().text, "Writing file");
    EXPECT_EQ(m.AppStatus().colour, pages::kClrGreen);
    EXPECT_EQ(m.Grid()[1][3], "4.00");
    EXPECT_EQ(m.Grid()[1][4], "yes");
    ASSERT_FALSE(log.events.empty());
    EXPECT_TRUE(std::any_of(log.events.begin(), log.events.end(),
                            [](const QString& e) { return e.startsWith("Detect ") && e.endsWith(": 1, 3"); }));

    // The file is written: the label says so once, then the detection text comes back.
    rec[12] = 0;
    rec[11] = 0;
    Put16(rec, 6, 0);
    s.set->SetStatusRecord(rec);
    s.page->PostStep(11);
    ASSERT_TRUE(Statuses(s, 2));
    EXPECT_EQ(m.AppStatus().text, "File write OK");
    EXPECT_EQ(m.AppStatus().colour, pages::kClrBlue);
    EXPECT_TRUE(m.AppErrCode().text.isEmpty());
    s.page->PostStep(11);
    ASSERT_TRUE(Statuses(s, 3));
    EXPECT_EQ(m.AppStatus().text, "No detection");

    // Pulse record: only its own file flag counts; the plain view for the rest.
    s.set->SetRunningApp(9);
    rec[12] = 0x02;
    s.set->SetStatusRecord(rec);
    s.page->PostStep(11);
    ASSERT_TRUE(Statuses(s, 4));
    EXPECT_EQ(m.AppStatus().text, "Writing file");
    s.set->SetRunningApp(3);
    s.page->PostStep(11);
    ASSERT_TRUE(Statuses(s, 5));
    EXPECT_TRUE(m.AppStatus().text.isEmpty());
    EXPECT_FALSE(m.GridVisible());
    EXPECT_EQ(m.AppName().text, "Calendar record");

    // A short answer is a failure and changes nothing shown.
    s.set->SetStatusRecord(std::vector<uint8_t>(20, 0));
    s.page->PostStep(11);
    ASSERT_TRUE(Statuses(s, 6));
    EXPECT_EQ(m.Failures(), 1);
    EXPECT_EQ(m.AppName().text, "Calendar record");
}

TEST_F(ModeSheet, TheSCDRunsNoApplication) {
    Station& s = Add(65500, "10.0.0.8");
    EXPECT_FALSE(s.page->RunEnabled());
    s.set->ClearHistory();
    s.page->PostStep(11);
    ASSERT_TRUE(Pump([&] { return s.page->StepsRun(11) == 1; }));
    EXPECT_EQ(s.page->Mode().AppName().text, "SCD can't run application");
    EXPECT_EQ(s.page->Mode().AppName().colour, pages::kClrRed);
    EXPECT_EQ(s.set->Executed(0x44), 0);
    // Nor does it join a synchronous start.
    s.page->Mode().SetSynchro(true);
    EXPECT_FALSE(s.page->Mode().Synchro());
}

TEST_F(ModeSheet, ApplySystemParamsReadsThemBackAndStops) {
    Station& s = Add(17, "10.0.0.5");
    s.set->ClearHistory();
    const int idles = s.idles;
    s.page->PostStep(10);
    ASSERT_TRUE(Pump([&] { return s.idles > idles && s.page->IsIdle(); }));
    // Type 5 on the current drive ("3") as both drives; the parameters read back, and nothing
    // after them.
    EXPECT_EQ(s.set->Starts(), (Starts{{5, 3, 3}}));
    EXPECT_EQ(Commands(s), (std::vector<uint16_t>{0x43, 0x46}));
    EXPECT_EQ(s.page->StatusText(), "Success");

    // A refused apply: the error, idle, no read-back.
    s.set->ClearHistory();
    s.set->FailNext(0x43, 70);
    const int again = s.idles;
    s.page->PostStep(10);
    ASSERT_TRUE(Pump([&] { return s.idles > again && s.page->IsIdle(); }));
    EXPECT_EQ(Commands(s), (std::vector<uint16_t>{0x43}));
    EXPECT_EQ(s.page->StatusText(), RSSErrorStr(17, 70));
}

TEST_F(ModeSheet, TheTimeUnitEmulator) {
    Station& other = Add(18, "10.0.0.7");
    Station& s = Add(17, "10.0.0.5", 0x02);
    TRSSModeSheet& m = s.page->Mode();
    ASSERT_EQ(m.AppItems().size(), 7);
    EXPECT_EQ(m.AppItems().back(), "Emulator UUTV");
    EXPECT_EQ(other.page->Mode().AppItems().size(), 6);
    // "Synchronously" does not survive the emulator's choice.
    m.SetSynchro(true);
    EXPECT_TRUE(m.Synchro());
    EXPECT_TRUE(other.page->Mode().Synchro());
    m.SelectApp(6);
    EXPECT_EQ(m.GetSelectedApp(), 12);
    EXPECT_FALSE(m.Synchro());

    // Started: the time-service window gets the recorder, then the emulator is stopped.
    std::vector<std::pair<int, QStringList>> runs;
    bool pollsHeld = false;
    pages::SetUUTVEmulationRunner([&](int rss, const QStringList& others) {
        runs.push_back({rss, others});
        pollsHeld = m.UUTVRunning();
    });
    m.RunClick(true);
    ASSERT_TRUE(Statuses(s, 1));
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].first, 17);
    EXPECT_EQ(runs[0].second, QStringList{"18"});
    EXPECT_TRUE(pollsHeld);
    EXPECT_FALSE(m.UUTVRunning());
    // The drives of a new drive list: the last one for parameters and data.
    EXPECT_EQ(s.set->Starts(), (Starts{{12, 3, 3}, {0, 3, 3}}));
    EXPECT_FALSE(m.RunDown());

    // The flag withdrawn: the item goes, the index stays inside the list.
    s.set->SetHardwareFlags(0);
    s.page->Refresh();
    ASSERT_TRUE(Pump([&] { return m.AppItems().size() == 6 && s.page->IsIdle(); }));
    EXPECT_EQ(m.AppIndex(), 5);
}

TEST_F(ModeSheet, NoEmulatorOverTCP) {
    tcp = std::make_unique<simrec::SimRecorderTcp>("10.0.0.9", 21);
    auto st = std::make_unique<Station>();
    st->set = MakeSet(21);
    st->set->SetHardwareFlags(0x02);
    server = std::make_unique<simrec::SimTcpCommandServer>(*tcp, *st->set);
    ASSERT_NO_FATAL_FAILURE(ConnectTcp(*tcp));
    MakePage(*st, 21);
    stations.push_back(std::move(st));
    EXPECT_EQ(stations.back()->page->Mode().AppItems().size(), 6);
}

// Three recorders; the third takes the start and then runs nothing.
TEST_F(ModeSheet, SynchronousStartOverThreeRecorders) {
    Station& a = Add(17, "10.0.0.5");
    Station& b = Add(18, "10.0.0.7");
    Station& c = Add(19, "10.0.0.3");
    c.set->SetStartIgnored(true);
    TRSSModeSheet& m = a.page->Mode();
    m.SetSynchro(true);
    m.SelectApp(2);  // calendar
    m.SelectParamDrive(1);
    m.SelectDataDrive(0);
    // Every page shows the same choice.
    for (Station* s : {&b, &c}) {
        EXPECT_EQ(s->page->Mode().AppIndex(), 2);
        EXPECT_EQ(s->page->Mode().ParamIndex(), 1);
        EXPECT_TRUE(s->page->Mode().Synchro());
    }
    m.RunClick(true);  // returns when the run is over
    EXPECT_FALSE(pages::SyncStartRunning());
    EXPECT_EQ(pages::LastSyncStartClosing(), "Application started in 2 SSR");
    for (Station* s : {&a, &b, &c})
        EXPECT_EQ(s->set->Starts(), (Starts{{3, 3, 0}})) << s->set->Number();
    // Each page shows what its recorder said.
    ASSERT_TRUE(Pump([&] { return c.page->Mode().StatusAnswers() >= 1 && a.page->Mode().StatusAnswers() >= 1; }));
    EXPECT_EQ(a.page->Mode().AppName().text, "Calendar record");
    EXPECT_EQ(b.page->Mode().AppName().text, "Calendar record");
    EXPECT_EQ(c.page->Mode().AppName().text, "Not recording");
    EXPECT_TRUE(a.page->StatusTimerActive());

    // The stop: type 0 with each recorder's drives; two stopped, the third ran nothing.
    m.RunClick(false);
    EXPECT_EQ(pages::LastSyncStartClosing(), "Application stoped in 3 SSR");
    for (Station* s : {&a, &b, &c})
        EXPECT_EQ(s->set->Starts().back(), (std::array<uint16_t, 3>{0, 3, 0}));
}

TEST_F(ModeSheet, SynchronousStartStopsAtARefusal) {
    Station& a = Add(17, "10.0.0.5");
    Station& b = Add(18, "10.0.0.7");
    Station& c = Add(19, "10.0.0.3");
    b.set->FailNext(0x43, 70);
    auto item = [](int rss) {
        pages::TSyncStartItem it;
        it.rss = rss;
        it.app = 1;
        return it;
    };
    pages::TSyncStart run({item(17), item(18), item(19)}, true);
    std::vector<QString> closing;
    run.onMessage = [&](const QString& t) { closing.push_back(t); };
    run.StartPass();
    ASSERT_TRUE(Pump([&] { return run.Stopped(); }));
    EXPECT_EQ(run.StatusText(), "SSR error: " + RSSErrorStr(18, 70) + ". Click START/STOP again.");
    EXPECT_TRUE(run.StartEnabled());
    EXPECT_EQ(run.ProgressPos(), 1);
    EXPECT_EQ(c.set->Executed(0x43), 0);
    EXPECT_EQ(a.set->RunningApp(), 1);

    // Start again from the first: the one already running refuses in turn.
    run.StartPass();
    ASSERT_TRUE(Pump([&] { return run.Stopped(); }));
    EXPECT_EQ(a.set->Executed(0x43), 2);
    EXPECT_TRUE(closing.empty());

    // A status request that fails leaves the Status button to continue with that recorder.
    a.set->SetRunningApp(0);
    pages::TSyncStart status({item(17), item(18)}, false);
    status.onMessage = [&](const QString& t) { closing.push_back(t); };
    b.set->FailNext(0x44, 70);
    status.StartPass();
    ASSERT_TRUE(Pump([&] { return status.Stopped() && status.StatusEnabled(); }));
    EXPECT_EQ(status.StatusText(), "Get status error: " + RSSErrorStr(18, 70) + ". Click STATUS again.");
    status.AskStatusAgain();
    ASSERT_TRUE(Pump([&] { return status.Finished(); }));
    EXPECT_EQ(closing, (std::vector<QString>{"Application stoped in 2 SSR"}));
    EXPECT_EQ(status.StatusText(), "SSR 18: application stoped.");
}

TEST(ConnTimeTables, MinutesClamp) {
    const QDateTime now(QDate(2026, 12, 29), QTime(8, 0, 0));
    struct Case {
        QDateTime t;
        int64_t between;
        int sent;
        bool changed;
    };
    const Case table[] = {
        {now.addSecs(-3600), -60, 2, true},         // the past
        {now.addSecs(90), 1, 2, true},               // under 2 minutes
        {now.addSecs(120), 2, 2, false},
        {now.addSecs(3600 + 59), 60, 60, false},     // whole minutes
        {now.addSecs(-119), -1, 2, true},            // cut toward zero
        {now.addDays(20).addSecs(-60), 28799, 28799, false},
        {now.addDays(20), 28800, 28800, false},
        {now.addDays(30), 43200, 28800, true},       // 30 days
    };
    for (const Case& c : table) {
        EXPECT_EQ(pages::MinutesBetween(c.t, now), c.between) << c.t.toString().toStdString();
        bool changed = false;
        EXPECT_EQ(pages::ClampConnMinutes(c.between, &changed), c.sent) << c.between;
        EXPECT_EQ(changed, c.changed) << c.between;
    }
    EXPECT_EQ(pages::ConnTimeText(now), "29/12/2026 08:00:00");
    EXPECT_EQ(pages::ParseConnTime("29/12/2026 08:00:00"), now);
    EXPECT_FALSE(pages::ParseConnTime("31/02/2026 08:00:00").isValid());
    EXPECT_FALSE(pages::ParseConnTime("__/__/____ __:__:__").isValid());
}

TEST_F(ModeSheet, ConnectionTimesToEachRecorder) {
    tcp = std::make_unique<simrec::SimRecorderTcp>("10.0.0.9", 21);
    auto set21 = MakeSet(21);
    server = std::make_unique<simrec::SimTcpCommandServer>(*tcp, *set21);
    ASSERT_NO_FATAL_FAILURE(ConnectTcp(*tcp));
    Station& u = Add(17, "10.0.0.5");

    QDateTime now(QDate(2026, 12, 29), QTime(8, 0, 0));
    double connTime = 0;
    pages::TTCPConnTimeModel dlg({"21", "17"}, connTime, [&] { return now; });
    std::vector<QString> errors;
    dlg.onError = [&](const QString& t) { errors.push_back(t); };
    EXPECT_TRUE(dlg.SetEnabled());
    EXPECT_EQ(dlg.EditText(), "29/12/2026 09:00:00");
    EXPECT_EQ(dlg.ButtonText(), "Set");

    // In the past: 2 minutes to each, the edit corrected to now + 2 minutes.
    dlg.SetEditText("29/12/2026 07:00:00");
    dlg.SetClick();
    EXPECT_FALSE(dlg.Editing());
    EXPECT_EQ(dlg.ButtonText(), "Break");
    EXPECT_EQ(dlg.Rows()[0].state, "Send time to SSR 21");
    ASSERT_TRUE(Pump([&] { return dlg.Editing(); }));
    EXPECT_EQ(set21->ConnMinutes(), 2u);
    EXPECT_EQ(u.set->ConnMinutes(), 2u);
    EXPECT_EQ(dlg.EditText(), "29/12/2026 08:02:00");
    EXPECT_EQ(dlg.Rows()[0].state, "Success");
    EXPECT_EQ(dlg.Rows()[1].state, "Success");
    EXPECT_EQ(connTime, double(now.addSecs(120).toMSecsSinceEpoch()));
    EXPECT_TRUE(errors.empty());

    // 30 days ahead: 20 days; a recorder error does not stop the next recorder.
    set21->FailNext(0x1101, 70);
    dlg.SetEditText("28/01/2027 08:00:00");
    dlg.SetClick();
    ASSERT_TRUE(Pump([&] { return dlg.Editing() && u.set->ConnMinutes() == 28800u; }));
    EXPECT_EQ(dlg.EditText(), "18/01/2027 08:00:00");
    EXPECT_EQ(dlg.Rows()[0].state, RSSErrorStr(21, 70));
    EXPECT_EQ(dlg.Rows()[1].state, "Success");
    EXPECT_EQ(errors, (std::vector<QString>{RSSErrorStr(21, 70)}));

    // OK moves the time set on by what passed since it was computed.
    now = now.addSecs(30);
    dlg.Accept();
    EXPECT_EQ(connTime, double(QDateTime(QDate(2027, 1, 18), QTime(8, 0, 30)).toMSecsSinceEpoch()));
}

TEST_F(ModeSheet, AnInvalidConnectionTimeSendsNothing) {
    Station& u = Add(17, "10.0.0.5");
    double connTime = 5;
    pages::TTCPConnTimeModel dlg({"17"}, connTime);
    std::vector<QString> errors;
    dlg.onError = [&](const QString& t) { errors.push_back(t); };
    for (const char* bad : {"31/02/2027 08:00:00", "__/__/____ __:__:__"}) {
        errors.clear();
        dlg.SetEditText(bad);
        dlg.SetClick();
        ASSERT_EQ(errors.size(), 1u) << bad;
        EXPECT_TRUE(errors[0].contains(bad));
        EXPECT_TRUE(dlg.Editing());
    }
    PumpFor(50);
    EXPECT_EQ(u.set->Executed(0x1101), 0);
    EXPECT_EQ(connTime, 5);
    EXPECT_TRUE(dlg.Rows()[0].state.isEmpty());
    // OK without a time sent leaves the program's time as it was.
    dlg.Accept();
    EXPECT_EQ(connTime, 5);

    // No recorders: nothing to set.
    double none = 0;
    pages::TTCPConnTimeModel empty({}, none);
    EXPECT_FALSE(empty.SetEnabled());
}
