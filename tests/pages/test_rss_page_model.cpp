// The recorder page without its widgets: the tables of its texts and file classes, and its
// chains against the simulated recorder through the real command layer.
#include "pages/rss_page_model.h"
#include "pages/rss_page_texts.h"
#include "link/conn/conn_texts.h"
#include "link/transfer/rss_queries.h"
#include "tests/peers/recorder_tcp/sim_tcp_server.h"
#include "tests/pages/pages_layer_test.h"
#include "tests/records/settings_scope.h"
#include "tests/support/rss_fixture.h"

#include <gtest/gtest.h>

using namespace testsupport;
using namespace zlink;
using pages::TFileRow;
using pages::TRSSFileObject;
using pages::TRSSPageModel;

namespace {

// A 32-byte directory entry as a recorder keeps it.
std::array<uint8_t, 32> Entry(const char* name8, const char* ext3, uint8_t attr, uint16_t date, uint16_t time,
                              uint32_t size) {
    std::array<uint8_t, 32> e{};
    std::memset(e.data(), ' ', 11);
    std::memcpy(e.data(), name8, std::strlen(name8));
    std::memcpy(e.data() + 8, ext3, std::strlen(ext3));
    e[11] = attr;
    e[22] = uint8_t(time);
    e[23] = uint8_t(time >> 8);
    e[24] = uint8_t(date);
    e[25] = uint8_t(date >> 8);
    for (int i = 0; i < 4; ++i)
        e[size_t(28 + i)] = uint8_t(size >> (8 * i));
    return e;
}
// 2024-03-05 12:34:56 as DOS date and time.
constexpr uint16_t kDate = (44 << 9) | (3 << 5) | 5, kTime = (12 << 11) | (34 << 5) | 28;

}  // namespace

TEST(RSSPageTables, VoltageLabel) {
    pages::PageTexts().Select(core::kLangEnglish);
    const records::TDateTime t = records::EncodeDateTime(2024, 3, 5, 12, 34, 56, 0);
    const QString base = "SSR time: " + records::DateTimeToText(t);
    const QString tail = " (updated " + records::DateTimeToText(t) + ")";
    const std::pair<int, QString> table[] = {{55, ": Up = off"}, {-1, ""}, {123, ": Up = 12.3 V"}, {54, ": Up =  5.4 V"}};
    for (const auto& [word, part] : table)
        EXPECT_EQ(pages::TimeLabelText(t, word, t), base + part + tail) << word;
}

TEST(RSSPageTables, Classification) {
    struct Case {
        QString name;
        std::array<uint8_t, 32> e;
        bool record, sys, sensor, modem, log, dir;
    };
    const Case table[] = {
        {"A.ZDB", Entry("A", "ZDB", 0x20, kDate, kTime, 512), false, false, false, false, false, false},
        {"A.ZDB", Entry("A", "ZDB", 0x20, kDate, kTime, 513), true, false, false, false, false, false},
        {"b.cdb", Entry("B", "CDB", 0x20, kDate, kTime, 9000), true, false, false, false, false, false},
        {"system.CFG", Entry("SYSTEM", "CFG", 0x20, kDate, kTime, 600), false, true, false, false, false, false},
        {"SENSOR.cfg", Entry("SENSOR", "CFG", 0x20, kDate, kTime, 60), false, false, true, false, false, false},
        {"modem.cfg", Entry("MODEM", "CFG", 0x20, kDate, kTime, 60), false, false, false, true, false, false},
        {"RUN.LOG", Entry("RUN", "LOG", 0x20, kDate, kTime, 60), false, false, false, false, true, false},
        {"..", Entry("..", "", 0, kDate, kTime, 0), false, false, false, false, false, true},
        {"DATA.ZDB", Entry("DATA", "ZDB", 0x10, kDate, kTime, 4096), false, false, false, false, false, true},
    };
    for (const Case& c : table) {
        TRSSFileObject o;
        pages::ClassifyFile(o, c.name, c.e.data(), 0, false);
        EXPECT_EQ(o.IsRecord, c.record) << c.name.toStdString() << " " << o.FileSize;
        EXPECT_EQ(o.IsSystemCfg, c.sys) << c.name.toStdString();
        EXPECT_EQ(o.IsSensorCfg, c.sensor) << c.name.toStdString();
        EXPECT_EQ(o.IsModemCfg, c.modem) << c.name.toStdString();
        EXPECT_EQ(o.IsLog, c.log) << c.name.toStdString();
        EXPECT_EQ(o.IsDir, c.dir) << c.name.toStdString();
    }
    // Dates: a sound one, and month 13 which shows "???".
    TRSSFileObject good, bad;
    pages::ClassifyFile(good, "A.ZDB", Entry("A", "ZDB", 0x20, kDate, kTime, 600).data(), 0, false);
    pages::ClassifyFile(bad, "A.ZDB", Entry("A", "ZDB", 0x20, (44 << 9) | (13 << 5) | 5, kTime, 600).data(), 0, false);
    EXPECT_EQ(TFileRow({"A.ZDB", &good}).DateText(), records::DateTimeToText(records::EncodeDateTime(2024, 3, 5, 12, 34, 56, 0)));
    EXPECT_EQ(TFileRow({"A.ZDB", &bad}).DateText(), "???");
    EXPECT_EQ(TFileRow({"A.ZDB", &good}).SizeText(), "600");
}

TEST(RSSPageTables, DriveSize) {
    EXPECT_EQ(pages::FormatDriveSize("Total %d K", 0x40000000LL), "Total 1048576 K");
    EXPECT_EQ(pages::FormatDriveSize("Total %d K", 0x40000001LL), "Total 1024 M");
    EXPECT_EQ(pages::FormatDriveSize("Free %d K", 3LL * 1024 * 1024 * 1024), "Free 3072 M");
}

TEST(RSSPageTables, Sorting) {
    TRSSFileObject dir, big, small, up;
    pages::ClassifyFile(dir, "ZZZ", Entry("ZZZ", "", 0x10, kDate, kTime, 0).data(), 0, false);
    pages::ClassifyFile(up, "..", Entry("..", "", 0, kDate, kTime, 0).data(), 0, false);
    // Past 2^31 the size must still sort as unsigned.
    pages::ClassifyFile(big, "A.ZDB", Entry("A", "ZDB", 0x20, kDate, kTime, 0x80000010u).data(), 0, false);
    pages::ClassifyFile(small, "b.zdb", Entry("B", "ZDB", 0x20, kDate - 1, kTime, 600).data(), 0, false);
    const TFileRow rDir{"ZZZ", &dir}, rUp{"..", &up}, rBig{"A.ZDB", &big}, rSmall{"b.zdb", &small}, bare{"x", nullptr};
    EXPECT_LT(pages::CompareRows(rDir, rBig, 2), 0);
    EXPECT_LT(pages::CompareRows(rDir, rSmall, 0), 0);
    EXPECT_LT(pages::CompareRows(rUp, rDir, 0), 0);
    EXPECT_LT(pages::CompareRows(rSmall, rBig, 2), 0);
    EXPECT_LT(pages::CompareRows(rSmall, rBig, 1), 0);
    EXPECT_LT(pages::CompareRows(rBig, rSmall, 0), 0);
    EXPECT_GT(pages::CompareRows(bare, rBig, 0), 0);
}

TEST(RSSPageTables, FreedObjectClosesItsViewersBounded) {
    int calls = 0;
    pages::SetViewerCloser([&](const QString&) { return ++calls < 1000; });  // never runs out
    { TRSSFileObject o; o.GraphCaption = "x"; }
    EXPECT_GT(calls, 0);
    EXPECT_LT(calls, 1000);
    calls = 0;
    { TRSSFileObject o; }
    EXPECT_EQ(calls, 0);
    pages::SetViewerCloser({});
}

namespace {

class RSSPage : public pagestest::PagesLayerTest {
protected:
    RSSPage() : PagesLayerTest({{17, "10.0.0.5"}, {65500, "10.0.0.5"}, {21, "10.0.0.6"}, {44, "10.0.0.200"}}) {}

    void SetUp() override {
        PagesLayerTest::SetUp();
    }
    void TearDown() override {
        page.reset();
        PumpFor(20);
        if (udp)
            udp->Stop();
        server.reset();
        tcp.reset();
        set.reset();
        EndLayer();
    }
    // Recorder rss at 10.0.0.5 over UDP (its broadcasts heard too): RAM, drive 3 with
    // files, a subdirectory and DATA as the second directory.
    void Start(uint16_t rss, int64_t freeSectors = 1000, const char* address = "10.0.0.5") {
        ASSERT_NO_FATAL_FAILURE(Create());
        udp = std::make_unique<simrec::SimRecorder>(address, 32794);
        ASSERT_TRUE(udp->Start());
        MakeRecorder(rss, freeSectors);
        set->Attach(*udp);
        ASSERT_TRUE(set->StartBroadcastListener(*udp));
        MakePage(rss);
    }
    void StartTcp(uint16_t rss) {
        ASSERT_NO_FATAL_FAILURE(Create());
        tcp = std::make_unique<simrec::SimRecorderTcp>("10.0.0.6", rss);
        MakeRecorder(rss, 1000);
        server = std::make_unique<simrec::SimTcpCommandServer>(*tcp, *set);
        ASSERT_NO_FATAL_FAILURE(ConnectTcp(*tcp));
        MakePage(rss);
    }
    void MakeRecorder(uint16_t rss, int64_t freeSectors) {
        set = std::make_unique<simrec::SimCommandSet>(root / std::to_string(rss), rss);
        set->Drives().AddDrive(0, 4096, 1000);
        set->Drives().AddDrive(3, 8192, freeSectors);
        const fs::path d = set->Drives().DrivePath(3);
        fs::create_directories(d / "ALPHA");
        fs::create_directories(d / "DATA");
        WriteFile(d / "DATA" / "R1.ZDB", Pattern(2000, 1));
        WriteFile(d / "A1.ZDB", Pattern(1000, 2));
        WriteFile(d / "SHORT.ZDB", Pattern(512, 3));
        WriteFile(d / "SYSTEM.CFG", Pattern(300, 4));
    }
    void MakePage(int rss) {
        page = std::make_unique<TRSSPageModel>();
        TRSSPageModel::Hooks h;
        h.onIdleChange = [this](bool idle) {
            idle ? ++idles : ++busies;
            // What the page had done when it reported, taken in the report itself: a loaded
            // machine may run a whole chain between two looks of a test.
            if (idle && page)
                restartsAtIdle.push_back(page->StepsRun(14));
        };
        h.onRSSNumDetected = [this](int n) { detected.push_back(n); };
        h.onFileListLoaded = [this] { ++loads; };
        page->SetHooks(h);
        page->SetRSSNum(rss);
    }
    std::vector<uint16_t> Commands() const {
        std::vector<uint16_t> out;
        for (const auto& c : set->History())
            out.push_back(c.cmd);
        return out;
    }
    // Idle again after n more idle reports.
    bool WaitIdle(int n, int ms = 10000) {
        const int target = idles + n;
        return Pump([&] { return idles >= target && page->IsIdle(); }, ms);
    }
    int Count(uint16_t cmd) const {
        const auto c = Commands();
        return int(std::count(c.begin(), c.end(), cmd));
    }
    std::vector<QString> Names() const {
        std::vector<QString> out;
        for (const auto& r : page->Rows())
            out.push_back(r.caption);
        return out;
    }

    std::unique_ptr<simrec::SimRecorder> udp;
    std::unique_ptr<simrec::SimRecorderTcp> tcp;
    std::unique_ptr<simrec::SimTcpCommandServer> server;
    std::unique_ptr<simrec::SimCommandSet> set;
    std::unique_ptr<TRSSPageModel> page;
    int idles = 0, busies = 0, loads = 0;
    std::vector<int> restartsAtIdle;  // first-contact steps run, at each idle report
    std::vector<int> detected;
};

}  // namespace

TEST_F(RSSPage, UdpFirstContactSetsTheAddressThenRefreshes) {
    ASSERT_NO_FATAL_FAILURE(Start(17));
    EXPECT_EQ(page->Caption(), "17");
    const int seen = set->BroadcastsSeen();
    page->InitConnection(false);
    ASSERT_TRUE(WaitIdle(1));
    EXPECT_EQ(set->BroadcastsSeen(), seen + 1);  // the 0xFFFF
    EXPECT_EQ(Commands(), (std::vector<uint16_t>{0x46, 0x1D, 0x1B, 0x12}));
    EXPECT_EQ(idles, 1);
    EXPECT_EQ(loads, 1);
    // The last drive is selected; the directories first, the 512-byte record shown by the
    // all-files filter.
    EXPECT_EQ(page->Drives(), (QStringList{"RAM", "3"}));
    EXPECT_EQ(page->CurrentDrive(), "3");
    EXPECT_EQ(Names(), (std::vector<QString>{"ALPHA", "DATA", "A1.ZDB", "SHORT.ZDB", "SYSTEM.CFG"}));
    EXPECT_TRUE(page->HasSystemCfg());
    EXPECT_EQ(page->DiskSizeText(), "Total 4096 K");
    EXPECT_EQ(page->FreeSizeText(), "Free 500 K");
    EXPECT_EQ(page->StatusText(), "Success");
    EXPECT_TRUE(page->InfoHint().contains("Connection: UDP"));

    // The records filter hides the files that are no records.
    page->SetFilter(0);
    ASSERT_TRUE(WaitIdle(1));
    EXPECT_EQ(Names(), (std::vector<QString>{"ALPHA", "DATA", "A1.ZDB"}));
    EXPECT_EQ(idles, 2);

    // Kept address: no 0xFFFF.
    set->ClearHistory();
    page->InitConnection(true);
    ASSERT_TRUE(WaitIdle(1));
    EXPECT_EQ(set->BroadcastsSeen(), seen + 1);
    EXPECT_EQ(Commands(), (std::vector<uint16_t>{0x46, 0x1D, 0x1B, 0x12}));
}

TEST_F(RSSPage, TcpNeverSetsTheAddress) {
    ASSERT_NO_FATAL_FAILURE(StartTcp(21));
    page->InitConnection(false);
    ASSERT_TRUE(WaitIdle(1));
    EXPECT_EQ(Commands(), (std::vector<uint16_t>{0x46, 0x1D, 0x1B, 0x12}));
    EXPECT_EQ(page->Rows().size(), 5u);
    EXPECT_TRUE(page->InfoHint().contains("Connection: TCP"));
}

// The information hint names the rate in Hz (code 31 is 31.25 Hz) and each channel by the
// name the settings give it.
TEST_F(RSSPage, InfoHintShowsTheRateInHzAndTheChannelNames) {
    rectest::SettingsScope settings([](app::TGlbValues& v) { v.Channels = {"N", "E", "Z"}; });
    ASSERT_NO_FATAL_FAILURE(Start(17));
    set->SetSoftwareVersion(5, 7);
    set->SetChannelCount(3);
    set->SetSampleRateCode(31);
    page->InitConnection(true);
    ASSERT_TRUE(WaitIdle(1));
    const QString hint = page->InfoHint();
    EXPECT_TRUE(hint.contains("Sample frequency, Hz:  31.25\r\n")) << hint.toStdString();
    EXPECT_TRUE(hint.contains("Channel count: 3\r\n")) << hint.toStdString();
    const QString channels = hint.section("\r\n", -1);
    EXPECT_TRUE(channels.startsWith("(N: ") && channels.contains(")(E: ") && channels.contains(")(Z: "))
        << channels.toStdString();
}

// The Mode sheet's poll: time, then the application status, except for the SCD.
TEST_F(RSSPage, TimePollAndApplicationStatus) {
    ASSERT_NO_FATAL_FAILURE(Start(17));
    EXPECT_TRUE(page->RunEnabled());
    set->SetVoltageDecivolts(55);
    page->InitConnection(true);
    ASSERT_TRUE(WaitIdle(1));
    set->ClearHistory();
    ASSERT_TRUE(page->SetModeSheet(true));
    ASSERT_TRUE(Pump([&] { return page->StatusTimerActive() && set->Executed(0x44) == 1; }));
    EXPECT_EQ(Commands(), (std::vector<uint16_t>{0x25, 0x44}));
    EXPECT_TRUE(page->DateTimeText().contains(": Up = off")) << page->DateTimeText().toStdString();
}

TEST_F(RSSPage, TheSCDGetsNoApplicationStatus) {
    ASSERT_NO_FATAL_FAILURE(Start(65500));
    EXPECT_EQ(page->Caption(), "SCD");
    EXPECT_FALSE(page->RunEnabled());
    page->InitConnection(true);
    ASSERT_TRUE(WaitIdle(1));
    set->ClearHistory();
    // A status answer without the voltage word: the clock alone.
    set->SetStatusLength(14);
    ASSERT_TRUE(page->SetModeSheet(true));
    ASSERT_TRUE(Pump([&] { return page->StatusTimerActive() && set->Executed(0x25) == 1; }));
    EXPECT_EQ(Commands(), (std::vector<uint16_t>{0x25}));
    EXPECT_TRUE(page->DateTimeText().startsWith("SSR time: ")) << page->DateTimeText().toStdString();
    EXPECT_FALSE(page->DateTimeText().contains("Up =")) << page->DateTimeText().toStdString();
    EXPECT_TRUE(page->RSSTime() > 0);
}

TEST_F(RSSPage, DetectionAnsweringZeroLeavesThePageIdle) {
    // A recorder at the factory address that knows no number of its own.
    ASSERT_NO_FATAL_FAILURE(Start(0, 1000, "10.0.0.200"));
    page->SetRSSNum(0);
    EXPECT_EQ(page->Caption(), "0");
    page->Refresh();  // number 0: detection
    ASSERT_TRUE(WaitIdle(1));
    EXPECT_EQ(page->RSSNum(), 0);
    EXPECT_EQ(page->Caption(), "0");
    EXPECT_TRUE(detected.empty());
    EXPECT_TRUE(page->Drives().isEmpty());
}

TEST_F(RSSPage, DetectionFindsTheNumberAndRefreshes) {
    ASSERT_NO_FATAL_FAILURE(Start(44, 1000, "10.0.0.200"));
    page->SetRSSNum(0);
    page->DetectRSSNumber();
    ASSERT_TRUE(WaitIdle(1));
    EXPECT_EQ(detected, (std::vector<int>{44}));
    EXPECT_EQ(page->Caption(), "44");
    EXPECT_EQ(page->Rows().size(), 5u);
}

TEST_F(RSSPage, ResetOfARecorderThatRestarts) {
    ASSERT_NO_FATAL_FAILURE(Start(17));
    page->InitConnection(true);
    ASSERT_TRUE(WaitIdle(1));
    // The reset itself is answered: the page is idle again with the result.
    page->ResetRSS();
    EXPECT_FALSE(page->IsIdle());
    ASSERT_TRUE(WaitIdle(1));
    EXPECT_EQ(set->Resets(), 1);
    EXPECT_EQ(page->StatusText(), "Success");

    // "No answer": the recorder restarts, the page stays busy on the first contact, which
    // then refreshes it.
    const int before = idles;
    page->ResetRSS();
    ASSERT_TRUE(WaitIdle(1));
    TRSSAnswer none{};
    none.FAnsCode = -9;
    set->ClearHistory();
    page->ResetAnswered(none);
    EXPECT_EQ(idles, before + 1);
    ASSERT_TRUE(Pump([&] { return Count(0x12) == 1 && page->IsIdle(); }));
    // No idle report from the reset's end to the end of the refresh that follows: one
    // report, made after the first contact had run.
    EXPECT_EQ(idles, before + 2);
    EXPECT_EQ(restartsAtIdle.back(), 1);
    EXPECT_EQ(page->StepsRun(14), 1);
    EXPECT_EQ(Commands(), (std::vector<uint16_t>{0x46, 0x1D, 0x1B, 0x12}));

    // Silence on this link ends as "Wait error": idle with the error.
    udp->Stop();
    page->ResetRSS();
    ASSERT_TRUE(Pump([&] {
        clock->Advance(500);
        return page->IsIdle();
    }, 30000));
    EXPECT_EQ(page->StatusText(), RouterErrorStr(17, -4));
}

TEST_F(RSSPage, ListingInPagesAndEmptyDirectories) {
    ASSERT_NO_FATAL_FAILURE(Start(17));
    set->SetListPageEntries(2);  // 5 entries: answered 31, 31, 0
    page->InitConnection(true);
    ASSERT_TRUE(WaitIdle(1));
    EXPECT_EQ(page->Rows().size(), 5u);
    EXPECT_EQ(set->Executed(0x1C), 2);

    // An empty subdirectory (26) still lists "..".
    set->FailNext(0x12, 26);
    page->EnterDir(page->RowOf("ALPHA"));
    ASSERT_TRUE(WaitIdle(1));
    EXPECT_EQ(page->CurrentDir(), "ALPHA");
    EXPECT_EQ(Names(), (std::vector<QString>{".."}));
    EXPECT_EQ(page->StatusText(), RSSErrorStr(17, 26));

    // Back at the root, an empty root (26) lists nothing.
    page->EnterDir(0);
    ASSERT_TRUE(WaitIdle(1));
    EXPECT_EQ(page->CurrentDir(), "");
    set->FailNext(0x12, 26);
    page->PostStep(2);
    ASSERT_TRUE(WaitIdle(1));
    EXPECT_TRUE(page->Rows().empty());
}

TEST_F(RSSPage, FreeSpaceEstimatedFromTheListedSizes) {
    ASSERT_NO_FATAL_FAILURE(Start(17, -1));
    page->InitConnection(true);
    ASSERT_TRUE(WaitIdle(1));
    // 4 MiB less the three files (1000 + 512 + 300 bytes); the directories count 0.
    const int64_t free = 8192LL * 512 - 1812;
    EXPECT_TRUE(page->Disks().back().estimated);
    EXPECT_EQ(page->Disks().back().free, free);
    EXPECT_EQ(page->FreeSizeText(), QString("Free %1 K").arg(free / 1024));
}

TEST_F(RSSPage, ChangeDirEntersTheNamedDirectory) {
    ASSERT_NO_FATAL_FAILURE(Start(17));
    page->InitConnection(true);
    ASSERT_TRUE(WaitIdle(1));
    // DATA is the second directory: the walk enters it, not ALPHA.
    int moves = 0;
    while (!page->ChangeDir(3, "data") && moves < 5) {
        ++moves;
        ASSERT_TRUE(WaitIdle(1));
    }
    EXPECT_EQ(moves, 1);
    EXPECT_EQ(page->CurrentDir(), "DATA");
    EXPECT_EQ(Names(), (std::vector<QString>{"..", "R1.ZDB"}));
    // From DATA towards ALPHA: up first, then in.
    moves = 0;
    while (!page->ChangeDir(3, "ALPHA") && moves < 5) {
        ++moves;
        ASSERT_TRUE(WaitIdle(1));
    }
    EXPECT_EQ(moves, 2);
    EXPECT_EQ(page->CurrentDir(), "ALPHA");
    page->EnterDir(0);
    ASSERT_TRUE(WaitIdle(1));

    // No such directory: reported, nothing sent.
    set->ClearHistory();
    EXPECT_FALSE(page->ChangeDir(3, "NONE"));
    EXPECT_TRUE(page->IsIdle());
    EXPECT_EQ(Count(0x4A), 0);
    ASSERT_FALSE(log.events.empty());
    EXPECT_TRUE(log.events.back().contains("NONE"));
}

TEST_F(RSSPage, HeaderOfASelectedRecord) {
    ASSERT_NO_FATAL_FAILURE(Start(17));
    page->InitConnection(true);
    ASSERT_TRUE(WaitIdle(1));
    set->ClearHistory();
    page->SelectRow(page->RowOf("A1.ZDB"));
    EXPECT_FALSE(page->IsIdle());
    ASSERT_TRUE(WaitIdle(1));
    EXPECT_EQ(set->Executed(0x14), 1);
    EXPECT_EQ(set->Executed(0x17), 1);
    // A pattern is no valid header, so it stays absent; the bytes came anyway.
    const auto& h = page->Rows()[size_t(page->RowOf("A1.ZDB"))].obj->Header;
    EXPECT_NE(std::count(h.begin(), h.end(), 0), 256);
}

TEST_F(RSSPage, BusyGateGivingUpEndsIdle) {
    ASSERT_NO_FATAL_FAILURE(Start(17));
    page->InitConnection(true);
    ASSERT_TRUE(WaitIdle(1));
    // The list commands stay busy: the listing step after the drive size is given up.
    layer->SetListReaderActive(17, true);
    set->ClearHistory();
    page->SelectDrive(0);
    ASSERT_TRUE(WaitIdle(1, 20000));
    layer->SetListReaderActive(17, false);
    // (the status poll's 0x25 may come between)
    EXPECT_EQ(Count(0x1B), 1);
    EXPECT_EQ(Count(0x12), 0);
    EXPECT_EQ(page->StatusText(), ConnectorStatusStr(17, 2));
}

TEST_F(RSSPage, NothingReachesAPageThatIsGoing) {
    ASSERT_NO_FATAL_FAILURE(Start(17));
    page->InitConnection(true);
    ASSERT_TRUE(Pump([&] { return busies > 0; }));
    // The chain is under way: the page goes, its answers and steps find nobody.
    page.reset();
    ASSERT_TRUE(Pump([&] { return set->Executed(0x46) == 1; }));
    EXPECT_EQ(idles, 0);

    // A step the busy gate keeps re-posting outlives its page: the re-posts find nobody.
    MakePage(17);
    page->InitConnection(true);
    ASSERT_TRUE(WaitIdle(1));
    layer->SetListReaderActive(17, true);
    const int before = idles;
    page->PostStep(2);
    ASSERT_TRUE(Pump([&] { return page->StepsRun(2) == 1 || core::LiveDelayedThreads() > 0; }));
    page.reset();
    EXPECT_TRUE(Pump([&] { return core::LiveDelayedThreads() == 0; }, 8000));
    layer->SetListReaderActive(17, false);
    EXPECT_EQ(idles, before);
}

TEST_F(RSSPage, CameraSwitch) {
    ASSERT_NO_FATAL_FAILURE(Start(17));
    page->SwitchCam(true);
    EXPECT_FALSE(page->IsIdle());
    EXPECT_EQ(page->StatusText(), "Camera ON");
    ASSERT_TRUE(WaitIdle(1));
    // A plain message: the recorder takes it from its delivered list.
    EXPECT_TRUE(Pump([&] { return set->Camera() == 1; }));
    page->SwitchCam(false);
    ASSERT_TRUE(WaitIdle(1));
    EXPECT_TRUE(Pump([&] { return set->Camera() == 0; }));
    EXPECT_EQ(page->StatusText(), "Success");
}
