// The main window's rules without widgets: layout bounds, menu enabling, file commands,
// status colours, the address poll's clock, announced-file labels, the folder comparison.
#include "app/main_rules.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

using app::TWindowRect;

TEST(MainLayout, WindowBoundsTable) {
    struct Case {
        TWindowRect stored;
        TWindowRect want;
    } cases[] = {
        {{-10, 0, 1280, 900}, {0, 0, 1280, 900}},      // as wide as the screen: left 0
        {{-10, 0, 800, 600}, {480, 0, 800, 600}},      // narrower: to the right edge
        {{700, 0, 800, 600}, {480, 0, 800, 600}},      // right edge beyond the screen
        {{0, 0, 1500, 600}, {0, 0, 1280, 600}},        // wider than the screen
        {{100, -5, 800, 600}, {100, 424, 800, 600}},   // top negative: to the bottom edge
        {{100, 50, 800, 600}, {100, 50, 800, 600}},    // fully on the screen: as stored
        {{0, 0, 1280, 1100}, {0, 0, 1280, 1024}},      // taller than the screen
    };
    for (const auto& c : cases)
        EXPECT_EQ(app::ClampWindowToScreen(c.stored, 1280, 1024), c.want)
            << c.stored.left << "," << c.stored.top << " " << c.stored.width << "x" << c.stored.height;
}

TEST(MainLayout, PanelBounds) {
    EXPECT_EQ(app::ClampPCPanelWidth(5, 1280), 50);
    EXPECT_EQ(app::ClampPCPanelWidth(1270, 1280), 1230);
    EXPECT_EQ(app::ClampPCPanelWidth(640, 1280), 640);
    EXPECT_EQ(app::ClampPanelHeight(10, 900), 50);
    EXPECT_EQ(app::ClampPanelHeight(880, 900), 850);
    EXPECT_EQ(app::ClampDiskPanelWidth(10, 600), 30);
    EXPECT_EQ(app::ClampDiskPanelWidth(400, 600), 300);
    // Half of 900 against 900 - 30 - 4 - 10 x (18 + 2) = 666.
    EXPECT_EQ(app::DefaultPanelHeight(900, 30, 4, 10, 18), 666);
    EXPECT_EQ(app::DefaultPanelHeight(400, 30, 4, 10, 18), 200);
    EXPECT_TRUE(app::SplitterAccepts(100, 400, 30));
    EXPECT_FALSE(app::SplitterAccepts(30, 400, 30));
    EXPECT_FALSE(app::SplitterAccepts(370, 400, 30));
}

TEST(RecorderMenus, ConnectFollowsTheSelectorText) {
    struct Case {
        const char* text;
        int items;
        bool connect, connectAll;
    } cases[] = {
        {"", 0, true, true},          {"12345", 0, true, true}, {"65501", 0, true, true},
        {"65502", 3, false, true},    {"65502", 0, false, false}, {"0", 0, false, false},
        {"ABC", 1, false, true},      {"SCD", 0, true, true},   {"SD", 0, true, true},
    };
    for (const auto& c : cases) {
        app::TRSSPanelState s;
        s.selectorText = QString::fromLatin1(c.text);
        s.selectorItems = c.items;
        const auto e = app::RSSMenuState(s);
        EXPECT_EQ(e.connect, c.connect) << c.text;
        EXPECT_EQ(e.connectAll, c.connectAll) << c.text;
    }
}

TEST(RecorderMenus, ActivePageDecides) {
    app::TRSSPanelState s;
    auto e = app::RSSMenuState(s);
    EXPECT_FALSE(e.disconnect);
    EXPECT_FALSE(e.timeSetup);
    EXPECT_FALSE(e.clearDrive);
    EXPECT_TRUE(e.cacheAll);
    EXPECT_TRUE(e.autoconnect41);

    s.pageCount = 1;
    s.pageIdle = true;
    s.pageDriveCount = 2;
    s.pageHasSystemCfg = true;
    e = app::RSSMenuState(s);
    EXPECT_TRUE(e.disconnect && e.parameters && e.backup && e.timeSetup && e.gpsTime && e.directView &&
                e.directRecord && e.recordMode && e.reset && e.clearDrive && e.cacheDriveList && e.cacheFileList &&
                e.cacheFile);

    s.pageDirectMode = true;  // SCD, or application 12 running
    e = app::RSSMenuState(s);
    EXPECT_FALSE(e.backup);
    EXPECT_FALSE(e.directView);
    EXPECT_FALSE(e.directRecord);
    EXPECT_TRUE(e.timeSetup);

    s.pageDirectMode = false;
    s.pageDriveCount = 1;
    e = app::RSSMenuState(s);
    EXPECT_FALSE(e.backup);  // backup needs two drives
    EXPECT_TRUE(e.clearDrive);

    s.pageIdle = false;  // busy: everything on the page is off, Disconnect stays
    e = app::RSSMenuState(s);
    EXPECT_TRUE(e.disconnect);
    EXPECT_FALSE(e.parameters || e.timeSetup || e.reset || e.clearDrive || e.cacheFile || e.directRecord);

    s.pageIdle = true;
    s.pageRecordMode = true;
    e = app::RSSMenuState(s);
    EXPECT_TRUE(e.recordModeHides);
    EXPECT_TRUE(e.recordModeChecked);

    s.addressPollRunning = true;
    EXPECT_FALSE(app::RSSMenuState(s).autoconnect41);

    EXPECT_TRUE(app::PageInDirectMode(65500, 0, false));
    EXPECT_TRUE(app::PageInDirectMode(17, 12, true));
    EXPECT_FALSE(app::PageInDirectMode(17, 12, false));
    EXPECT_FALSE(app::PageInDirectMode(17, 3, true));
}

TEST(RecorderMenus, FileCommands) {
    app::TFileSelection s;
    EXPECT_EQ(app::FileCommandState(s), app::TFileCommands{});  // no page: all off, grid emptied
    s.pageCount = 1;
    s.pageHasFiles = true;
    s.pageIdle = true;
    auto c = app::FileCommandState(s);  // no item: copy and delete, the rest as it was
    EXPECT_TRUE(c.copy && c.del);
    EXPECT_FALSE(c.changed);
    s.pcPanelVisible = false;
    EXPECT_FALSE(app::FileCommandState(s).copy);
    s.pcPanelVisible = true;
    s.itemGiven = true;
    s.itemOpenable = true;
    s.itemHasHeader = true;
    c = app::FileCommandState(s);
    EXPECT_TRUE(c.open && c.showHeader && c.changed);
    s.itemOpenable = false;
    c = app::FileCommandState(s);
    EXPECT_FALSE(c.open || c.showHeader);
    s.itemGiven = false;
    s.pageIdle = false;  // busy without an item: nothing possible
    EXPECT_EQ(app::FileCommandState(s), app::TFileCommands{});

    EXPECT_TRUE(app::IsOpenableRecorderFile("A.ZDB", true, false));
    EXPECT_FALSE(app::IsOpenableRecorderFile("A.ZDB", false, false));
    EXPECT_TRUE(app::IsOpenableRecorderFile("SYSTEM.cfg", false, false));
    EXPECT_TRUE(app::IsOpenableRecorderFile("X.LOG", false, false));
    EXPECT_FALSE(app::IsOpenableRecorderFile("X.BIN", false, false));
    EXPECT_TRUE(app::IsOpenableRecorderFile("X.BIN", false, true));
}

TEST(StatusBar, Colours) {
    using C = app::TStatusColour;
    EXPECT_EQ(app::LinkQualityColour(true, 75), C::Yellow);
    EXPECT_EQ(app::LinkQualityColour(true, 59), C::Red);
    EXPECT_EQ(app::LinkQualityColour(true, 60), C::Yellow);
    EXPECT_EQ(app::LinkQualityColour(true, 89), C::Yellow);
    EXPECT_EQ(app::LinkQualityColour(true, 90), C::Normal);
    EXPECT_EQ(app::LinkQualityColour(false, 10), C::Normal);
    EXPECT_EQ(app::ExceptionColour(0), C::Normal);
    EXPECT_EQ(app::ExceptionColour(3), C::Yellow);
}

TEST(AddressPoll, NoReplyAtTheTenthTickOfEachPoll) {
    app::TAddressPoll p;
    EXPECT_EQ(p.Tick(0), app::TAddressPoll::TAction::None);  // idle
    p.Start();
    for (int i = 1; i <= 9; ++i)
        EXPECT_EQ(p.Tick(i * 1000.0), app::TAddressPoll::TAction::None) << i;
    EXPECT_EQ(p.Tick(10000), app::TAddressPoll::TAction::NoReply);
    // A poll that got replies, then a new poll: its wait starts from nothing.
    p.Start();
    for (int i = 1; i <= 5; ++i)
        p.Tick(i * 1000.0);
    p.Reply(20000);
    EXPECT_EQ(p.Tick(20500), app::TAddressPoll::TAction::None);
    EXPECT_EQ(p.Tick(21001), app::TAddressPoll::TAction::Collected);
    p.Stop();
    p.Start();
    for (int i = 1; i <= 9; ++i)
        EXPECT_EQ(p.Tick(30000 + i * 1000.0), app::TAddressPoll::TAction::None) << i;
    EXPECT_EQ(p.Tick(40000), app::TAddressPoll::TAction::NoReply);
}

TEST(AnnouncedFiles, Label) {
    EXPECT_EQ(app::AnnouncedPath("17", "RAM", "", "A0000001.ZDB"), "17://RAM/A0000001.ZDB");
    EXPECT_EQ(app::AnnouncedPath("17", "PCMCIA 1", "DATA", "A0000001.ZDB"), "17://PCMCIA 1/DATA/A0000001.ZDB");
    EXPECT_EQ(app::AnnouncedLabel("17://RAM/A.ZDB", QDateTime(), "local"), "17://RAM/A.ZDB");
    const QString l = app::AnnouncedLabel("17://RAM/A.ZDB", QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)), "local");
    EXPECT_TRUE(l.startsWith("17://RAM/A.ZDB (")) << l.toStdString();
    EXPECT_TRUE(l.endsWith(" local)")) << l.toStdString();
    EXPECT_TRUE(l.contains("  ")) << l.toStdString();  // date, two blanks, time
}

TEST(FolderMonitor, ListsDifferInNamesSizesAndTimes) {
    using L = std::vector<app::TListedFile>;
    const L a{{"A.QDB", 10, 100}, {"B.QDB", 20, 200}};
    EXPECT_FALSE(app::ListsDiffer(a, a));
    EXPECT_FALSE(app::ListsDiffer(a, L{{"a.qdb", 10, 100}, {"B.QDB", 20, 200}}));  // case alone
    EXPECT_TRUE(app::ListsDiffer(a, L{{"A.QDB", 10, 100}}));
    EXPECT_TRUE(app::ListsDiffer(a, L{{"A.QDB", 11, 100}, {"B.QDB", 20, 200}}));  // size
    EXPECT_TRUE(app::ListsDiffer(a, L{{"A.QDB", 10, 100}, {"B.QDB", 20, 201}}));  // time
    EXPECT_TRUE(app::ListsDiffer(a, L{{"A.QDB", 10, 100}, {"C.QDB", 20, 200}}));
}

TEST(FolderMonitor, ListsPlainFilesByMask) {
    const QString dir = QString::fromLocal8Bit(qgetenv("ZELVO_TEST_TMP")) + "/list";
    QDir().mkpath(dir + "/SUB.QDB");
    for (const char* n : {"b.qdb", "A.QDB", "c.zdb"}) {
        QFile f(dir + "/" + n);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const auto all = app::ListFolder(dir, "*.*");
    ASSERT_EQ(all.size(), 3u);  // the folder named like a record is no file
    EXPECT_EQ(all[0].name, "A.QDB");
    EXPECT_EQ(all[1].name, "b.qdb");
    const auto qdb = app::ListFolder(dir, "*.qdb");
    ASSERT_EQ(qdb.size(), 2u);
}

TEST(Folders, GroupNameIsOneSafeComponent) {
    EXPECT_EQ(app::SafePathComponent("Group 1"), "Group 1");
    EXPECT_EQ(app::SafePathComponent("../../etc"), "_.._etc");
    EXPECT_EQ(app::SafePathComponent(".."), "");
    EXPECT_EQ(app::SafePathComponent("a/b\\c"), "a_b_c");
    EXPECT_EQ(app::SafePathComponent(QString("x") + QChar(1) + "y"), "x_y");
    EXPECT_EQ(app::SafePathComponent("  "), "");
    EXPECT_EQ(app::SafePathComponent(".hidden"), "hidden");
}

}  // namespace
