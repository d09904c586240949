// The timeline's rules over catalogues written by hand: bands, bars, zoom and pan, the
// marks, the files under the cursor, degenerate spans and what change reports lead to.
#include "tests/catalogue/catalogue_fixture.h"

#include "app/timeline_rules.h"
#include "platform/drive_info.h"

#include <QDir>

using namespace catalogue;
using app::TChangeAction;
using app::TTimelineModel;

[[maybe_unused]] ::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new cattest::CoreAppEnv);

namespace {

struct TFileSpec {
    const char* name;  // below the root, may name a sub-folder
    int point;
    double start, stop;
    bool present = true;
};

// A catalogue of one root on a fixed disk (serial 1, "Field disk"), points 1..n named P1..,
// the files with their times in their FileProps.
QString Catalogue(const QString& dir, int points, const std::vector<TFileSpec>& files) {
    const QString root = dir + "/r/";
    QDir().mkpath(root + "sub");
    const std::string R = root.toStdString();
    std::string text = "[DriveDescription]\n1=Field disk\n[PointsList]\n";
    for (int i = 1; i <= points; ++i)
        text += std::to_string(i) + "=P" + std::to_string(i) + "\n";
    text += "[DirList]\nDir0_1=" + R + "\n[1 " + R + "]\nUseSubdir=1\nMonitor=1\nDriveType=3\nSerialNum=1\n[1 " + R +
            " * DirList]\nDir0=" + R + "sub/\n";
    std::string top, sub;
    int nt = 0, ns = 0;
    for (const TFileSpec& f : files) {
        const QString path = root + f.name;
        if (f.present)
            cattest::WriteRecord(path, pctest::TRecord{});
        const bool inSub = QString(f.name).startsWith("sub/");
        (inSub ? sub : top) += "File" + std::to_string(inSub ? ns++ : nt++) + "=" + path.toStdString() + "\n";
        text += "[1 " + path.toStdString() + " * FileProps]\nPointNum=" + std::to_string(f.point) +
                "\nFileStartTime=" + std::to_string(f.start) + "\nFileStopTime=" + std::to_string(f.stop) + "\n";
    }
    text += "[1 " + R + " * FileList]\n" + top + "[1 " + R + "sub/ * FileList]\n" + sub;
    cattest::WriteText(dir + "/cat.rdb", text);
    return root;
}

// One day over 240 pixels: six minutes a pixel.
void DayView(TTimelineModel& m) {
    m.SetWidth(240);
    m.ViewStart = 45000;
    m.ViewStop = 45001;
    m.Refresh();
}

}  // namespace

TEST(Timeline, ThreePointsGiveThreeBandsAndBarsOfTheirFiles) {
    const QString dir = pctest::Scratch("tl-bands");
    Catalogue(dir, 3, {{"a.qdb", 1, 45000.25, 45000.5}, {"b.qdb", 2, 45000.5, 45000.75}, {"c.qdb", 3, 45000.1, 45000.1}});
    TPCDatabase db(dir + "/cat.rdb", false);
    TTimelineModel m;
    m.SetCatalogue(&db);
    EXPECT_DOUBLE_EQ(m.ViewStart, 45000.1);
    EXPECT_DOUBLE_EQ(m.ViewStop, 45000.75);
    DayView(m);
    EXPECT_EQ(m.GraphHeight(), 35);
    EXPECT_EQ(m.SeparatorRows(), (std::vector<int>{11, 23, 35}));
    const auto bars = m.Bars();
    ASSERT_EQ(bars.size(), 3u);
    EXPECT_EQ(std::vector<int>({bars[0].x1, bars[0].x2, bars[0].y1, bars[0].y2}), std::vector<int>({60, 120, 0, 11}));
    EXPECT_EQ(std::vector<int>({bars[1].x1, bars[1].x2, bars[1].y1, bars[1].y2}), std::vector<int>({120, 180, 12, 23}));
    // Shorter than a pixel: one pixel wide (0.1 day is pixel 24).
    EXPECT_EQ(std::vector<int>({bars[2].x1, bars[2].x2, bars[2].y1}), std::vector<int>({24, 25, 24}));
    EXPECT_EQ(TTimelineModel::BandColour(2), 0xFF00FFu);
    EXPECT_EQ(TTimelineModel::BandColour(16), 0xFF00FFu);
}

TEST(Timeline, ZoomPanAndTheRightButtonMarks) {
    const QString dir = pctest::Scratch("tl-zoom");
    Catalogue(dir, 1, {{"a.qdb", 1, 45000.25, 45000.5}});
    TPCDatabase db(dir + "/cat.rdb", false);
    TTimelineModel m;
    m.SetCatalogue(&db);
    m.SetWidth(100);
    m.ViewStart = 0;
    m.ViewStop = 8;
    m.ZoomIn();  // the middle half
    EXPECT_DOUBLE_EQ(m.ViewStart, 2);
    EXPECT_DOUBLE_EQ(m.ViewStop, 6);
    m.ZoomOut();  // the middle three quarters of where it started
    EXPECT_DOUBLE_EQ(m.ViewStart, 1);
    EXPECT_DOUBLE_EQ(m.ViewStop, 7);
    m.PanLeft();
    EXPECT_DOUBLE_EQ(m.ViewStart, -0.5);
    m.PanRight();
    EXPECT_DOUBLE_EQ(m.ViewStop, 7);
    EXPECT_EQ(m.RightMarkX, 99);
    EXPECT_EQ(m.LeftMarkX, 0);

    m.RightDown(10);
    EXPECT_EQ(m.LeftMarkX, 10);
    EXPECT_FALSE(m.RightUp(11));  // closer than two pixels to the left mark
    EXPECT_DOUBLE_EQ(m.ViewStart, 1);
    m.RightMove(60);
    EXPECT_EQ(m.RightMarkX, 60);
    ASSERT_TRUE(m.RightUp(60));
    EXPECT_DOUBLE_EQ(m.ViewStart, 1 + 6 * 0.10);
    EXPECT_DOUBLE_EQ(m.ViewStop, 1 + 6 * 0.60);
    EXPECT_EQ(m.LeftMarkX, 0);  // the marks go back to the edges
    m.RightDown(99);  // not left of the right mark
    EXPECT_EQ(m.LeftMarkX, 0);
}

TEST(Timeline, TheCursorListsItsFilesOnePixelEitherSide) {
    const QString dir = pctest::Scratch("tl-cursor");
    Catalogue(dir, 2, {{"a.qdb", 1, 45000.25, 45000.5}, {"sub/b.qdb", 2, 45000.4, 45000.45}});
    TPCDatabase db(dir + "/cat.rdb", false);
    TTimelineModel m;
    m.SetCatalogue(&db);
    DayView(m);
    struct Case {
        int x;
        QStringList files;
    } cases[] = {{59, {"a.qdb"}}, {58, {}}, {100, {"a.qdb", "b.qdb"}}, {121, {"a.qdb"}}, {122, {}}};
    for (const Case& c : cases) {
        m.MoveCursor(c.x);
        m.ListUnderCursor();
        QStringList names;
        for (const QString& p : m.ListedPaths())
            names << QFileInfo(p).fileName();
        EXPECT_EQ(names, c.files) << c.x;
    }
    m.MoveCursor(121);
    EXPECT_EQ(m.CursorText, "15/03/2023 12:06:00");  // day 45000, 121 pixels of six minutes
    // A typed time moves the cursor; one that is no time moves nothing.
    EXPECT_TRUE(m.TypeCursorTime(TTimelineModel::FormatTime(45000.45)));
    EXPECT_EQ(m.CursorX, 108);
    EXPECT_EQ(m.ListedPaths().size(), 2);
    EXPECT_FALSE(m.TypeCursorTime("99/99/2024 10:00:00"));
    EXPECT_EQ(m.CursorX, 108);
    EXPECT_EQ(m.ListedPaths().size(), 2);
    EXPECT_FALSE(m.HeaderLines(0).isEmpty());
    EXPECT_TRUE(m.CanOpen(0));
}

TEST(Timeline, TimeTextsBothWays) {
    const double t = cattest::DateTime(2024, 3, 15, 10, 20, 30, 999);
    EXPECT_EQ(TTimelineModel::FormatTime(t), "15/03/2024 10:20:30");  // the C locale's separator
    EXPECT_EQ(TTimelineModel::CursorMask(), "99/99/9999 99:99:99;_");
    double back = 0;
    ASSERT_TRUE(TTimelineModel::ParseTime("15/03/2024 10:20:30", back));
    EXPECT_NEAR(back, cattest::DateTime(2024, 3, 15, 10, 20, 30), 1e-9);
    for (double bad : {1.7e308, -1.7e308, std::nan("")})
        EXPECT_EQ(TTimelineModel::FormatTime(bad), "???");
    for (const char* bad : {"", "__/__/____ __:__:__", "31/02/2024 10:00:00", "15/03/2024 25:00:00"})
        EXPECT_FALSE(TTimelineModel::ParseTime(bad, back)) << bad;
}

TEST(Timeline, DegenerateSpansAndFarTimesDrawNothingWrong) {
    const QString dir = pctest::Scratch("tl-degenerate");
    // Empty: the span is the catalogue's "no span".
    TPCDatabase empty(dir + "/none.rdb", false);
    TTimelineModel m;
    m.SetCatalogue(&empty);
    m.SetWidth(300);
    EXPECT_FALSE(m.ViewValid());
    m.Refresh();
    m.ZoomIn();
    m.PanRight();
    EXPECT_EQ(m.ViewStart, kNoStart);
    EXPECT_TRUE(m.Bars().empty());
    EXPECT_EQ(m.GraphHeight(), 0);
    EXPECT_EQ(m.TimeAtX(10), kNoStart);
    EXPECT_EQ(m.XAtTime(45000), 0);
    EXPECT_TRUE(m.CursorText.isEmpty());
    m.MoveCursor(5);
    m.ListUnderCursor();
    EXPECT_TRUE(m.ListedPaths().isEmpty());
    EXPECT_FALSE(m.RightUp(200));

    // One instant: a span of one second, drawn; at width 0 nothing is.
    Catalogue(dir, 1, {{"a.qdb", 1, 45000.5, 45000.5}, {"far.qdb", 1, 1e300, 1e300}, {"past.qdb", 1, -1e300, -1e300}});
    TPCDatabase one(dir + "/cat.rdb", false);
    TTimelineModel n;
    n.SetCatalogue(&one);
    n.ViewStart = 45000.5;
    n.ViewStop = 45000.5 + 1.0 / 86400;
    n.SetWidth(0);
    EXPECT_FALSE(n.ViewValid());
    EXPECT_TRUE(n.Bars().empty());
    n.SetWidth(100);
    const auto bars = n.Bars();
    ASSERT_EQ(bars.size(), 3u);
    EXPECT_EQ(std::vector<int>({bars[0].x1, bars[0].x2}), std::vector<int>({0, 1}));
    EXPECT_EQ(std::vector<int>({bars[1].x1, bars[1].x2}), std::vector<int>({101, 102}));  // past the right edge
    EXPECT_EQ(std::vector<int>({bars[2].x1, bars[2].x2}), std::vector<int>({-2, -1}));
    n.ViewStop = n.ViewStart;  // zero span
    EXPECT_FALSE(n.ViewValid());
    EXPECT_TRUE(n.Bars().empty());
}

TEST(Timeline, MissingFilesAskForTheirRootsDisks) {
    const QString dir = pctest::Scratch("tl-disks");
    const QString root = Catalogue(dir, 1, {{"a.qdb", 1, 45000.25, 45000.5}, {"sub/gone.qdb", 1, 45000.3, 45000.4, false}});
    TPCDatabase db(dir + "/cat.rdb", false);
    TTimelineModel m;
    m.SetCatalogue(&db);
    DayView(m);
    m.MoveCursor(84);
    m.ListUnderCursor();
    ASSERT_EQ(m.ListedPaths().size(), 2);
    EXPECT_EQ(m.InsertDisksQuestion(),
              "Please insert disks:\nHDD " + platform::DriveRootOf(root) + " S/N 0x00000001 (Field disk)");
    EXPECT_EQ(m.OpenableFiles(), QStringList{root + "a.qdb"});
    const int gone = static_cast<int>(m.ListedPaths().indexOf(root + "sub/gone.qdb"));  // sub-folders come first
    ASSERT_GE(gone, 0);
    EXPECT_TRUE(m.HeaderLines(gone).isEmpty());  // missing: no header
    EXPECT_FALSE(m.CanOpen(gone));
    EXPECT_TRUE(m.CanOpen(1 - gone));
    m.MoveCursor(66);
    m.ListUnderCursor();
    EXPECT_EQ(m.InsertDisksQuestion(), "");
}

TEST(Timeline, TheListFollowsARescanThatFreedItsFiles) {
    const QString dir = pctest::Scratch("tl-rescan");
    const QString root = Catalogue(dir, 1, {{"a.qdb", 1, 45000.25, 45000.5}, {"b.qdb", 1, 45000.25, 45000.5}});
    TPCDatabase db(dir + "/cat.rdb", false);
    TTimelineModel m;
    m.SetCatalogue(&db);
    DayView(m);
    m.MoveCursor(80);
    m.ListUnderCursor();
    ASSERT_EQ(m.ListedPaths().size(), 2);
    QFile::remove(root + "a.qdb");
    db.RescanRoot(0, true);
    EXPECT_EQ(m.ListedPaths(), QStringList{root + "b.qdb"});
    EXPECT_FALSE(m.HeaderLines(0).isEmpty());
}

TEST(Timeline, ChangeReportsOpenTheEditorOrWait) {
    struct Case {
        bool shown;
        int changed;
        const char *root, *point;
        TChangeAction action;
    } cases[] = {
        {false, 50, "", "", TChangeAction::None},       {true, 11, "/r/", "", TChangeAction::OpenEditor},
        {true, 3, "/r/", "", TChangeAction::StartTimer}, {true, 10, "/r/", "P", TChangeAction::StartTimer},
        {true, 0, "", "", TChangeAction::OpenEditor},   // the timer's call
    };
    for (const Case& c : cases)
        EXPECT_EQ(TTimelineModel::OnChange(c.shown, c.changed, c.root, c.point), c.action) << c.changed;
}
