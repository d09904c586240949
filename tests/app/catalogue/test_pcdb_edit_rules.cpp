// The catalogue editor's rules on real catalogues and record files: roots and their drives,
// the points page, assignments, drive descriptions, OK and Cancel, and its sizes.
#include "tests/catalogue/catalogue_fixture.h"

#include "app/pcdb_edit_rules.h"

#include <QDir>

using namespace catalogue;
using app::TPCDBEditModel;

[[maybe_unused]] ::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new cattest::CoreAppEnv);

namespace {

// Folders under "other" lie on another volume (serial 0x87654321, negative as a signed
// number); the rest on serial 1. Those whose name holds "net" are network drives.
constexpr int32_t kOther = static_cast<int32_t>(0x87654321u);
TDriveFacts TwoVolumes(const QString& path) {
    const int type = path.contains("net") ? 4 : 3;
    return {type, path.contains("/other") ? kOther : 1};
}

class EditRules : public ::testing::Test {
protected:
    void SetUp() override {
        dir = pctest::Scratch(::testing::UnitTest::GetInstance()->current_test_info()->name());
        db = TPCDatabase::Create(dir + "/cat.rdb", false);
        db->SetDriveInfoReader(TwoVolumes);
    }
    // A root of n records whose headers name the given points; built and catalogued.
    QString Root(const QString& name, const std::vector<uint16_t>& headerPoints) {
        const QString r = dir + "/" + name + "/";
        QDir().mkpath(r);
        for (size_t i = 0; i < headerPoints.size(); ++i)
            cattest::WriteRecord(r + QStringLiteral("f%1.qdb").arg(i), pctest::TRecord{}, headerPoints[i]);
        return r;
    }
    QString dir;
    std::shared_ptr<TPCDatabase> db;
};

}  // namespace

TEST_F(EditRules, NestedRootRefusedOnTheSameVolumeAcceptedOnAnother) {
    TPCDBEditModel m(*db, false);
    ASSERT_TRUE(m.AddRoot(dir + "/Rec"));
    EXPECT_EQ(m.RootRows().size(), 1u);  // the single empty row was used
    EXPECT_EQ(m.RootRows()[0].marker, "?");
    EXPECT_EQ(m.RootRows()[0].path, dir + "/Rec/");
    EXPECT_EQ(m.RootRows()[0].bits, 0);  // not monitored until "No monitoring" is cleared
    EXPECT_FALSE(m.AddRoot(dir + "/Rec/Day1"));
    EXPECT_FALSE(m.AddRoot(dir));  // holds the root
    EXPECT_TRUE(m.AddRoot(dir + "/Record"));  // a longer name, not a sub-folder
    EXPECT_TRUE(m.AddRoot(dir + "/other/Rec/Day1"));
    EXPECT_EQ(m.RootRows().size(), 3u);
    EXPECT_EQ(m.RootRows()[2].serialText, "87654321");
}

TEST_F(EditRules, TheSixtyFourthRootDisablesAdding) {
    TPCDBEditModel m(*db, false);
    for (int i = 0; i < 63; ++i)
        ASSERT_TRUE(m.AddRoot(dir + QStringLiteral("/r%1").arg(i)));
    EXPECT_TRUE(m.CanAddRoot());
    ASSERT_TRUE(m.AddRoot(dir + "/r63"));
    EXPECT_FALSE(m.CanAddRoot());
    EXPECT_FALSE(m.AddRoot(dir + "/r64"));
    m.DeleteRoots({5, 6});
    EXPECT_EQ(m.RootRows().size(), 62u);
    EXPECT_TRUE(m.CanAddRoot());
}

TEST_F(EditRules, OptionsFollowTheRowAndNetworkRootsAreNeverMonitored) {
    const QString fixed = Root("fixed", {1}), net = Root("net", {1});
    TPCDBEditModel m(*db, false);
    ASSERT_TRUE(m.AddRoot(fixed));
    ASSERT_TRUE(m.AddRoot(net));
    m.SelectRoot(0);
    EXPECT_TRUE(m.Options().noMonitoringEnabled);
    EXPECT_TRUE(m.Options().noMonitoring);  // bit 1 clear
    m.SetNoMonitoring(false);
    m.SetUseSubdir(true);
    EXPECT_EQ(m.RootRows()[0].bits, rfMonitor | rfUseSubdir);
    m.SelectRoot(1);
    EXPECT_TRUE(m.Options().noMonitoring);
    EXPECT_FALSE(m.Options().noMonitoringEnabled);
    m.SetNoMonitoring(false);  // disabled: no effect
    EXPECT_EQ(m.RootRows()[1].bits & rfMonitor, 0);
    EXPECT_FALSE(m.FilesCollected());  // not built yet
    EXPECT_EQ(m.Build(true), "");
    EXPECT_TRUE(m.RootRows()[0].marker.isEmpty());
    EXPECT_TRUE(db->Roots()[0].desc->Monitor);
    EXPECT_FALSE(db->Roots()[1].desc->Monitor);
    m.SelectRoot(1);
    EXPECT_TRUE(m.FilesCollected());
    EXPECT_EQ(m.FileRows().size(), 1u);
}

TEST_F(EditRules, PointsPageAndAssignments) {
    const QString r = Root("r", {3, 3, 9, 3, 3});
    {
        TPCDBEditModel setup(*db, false);
        setup.AddRoot(r);
        setup.Build(true);
    }
    TPCDBEditModel m(*db, false);
    m.SetPointCell(0, 0, "3");
    m.SetPointCell(0, 1, "Hill");
    EXPECT_EQ(m.PointRows().size(), 2u);  // a new empty row under the edited last one
    m.SetPointCell(1, 0, "x");
    m.SetPointCell(1, 1, "Ridge");
    EXPECT_FALSE(m.CanLeavePointsPage());
    m.SetPointCell(1, 0, "7");
    EXPECT_TRUE(m.CanLeavePointsPage());
    m.EnterFilesPage();
    ASSERT_EQ(m.Selector().size(), 2u);

    // By the headers: 3 is a point, 9 is not.
    m.SelectFiles({0, 1, 2, 3, 4});
    m.ApplyByHeaders();
    EXPECT_EQ(m.FileRows()[0].dbPoint, "Hill");
    EXPECT_EQ(m.FileRows()[2].desc->PointNum, -1);
    EXPECT_EQ(m.FileRows()[2].dbPoint, "");
    // Five files of which four belong to point 3: no point shown; Apply assigns all five.
    m.SelectFiles({0, 1, 2, 3, 4});
    EXPECT_EQ(m.SelectedPoint(), -1);
    m.SelectPoint(0);
    m.Apply();
    for (const auto& row : m.FileRows())
        EXPECT_EQ(row.desc->PointNum, 3);
    m.SelectFiles({1});
    EXPECT_EQ(m.SelectedPoint(), 0);
    // The menu's point item and "Use file".
    m.ApplyPointItem("&Ridge");
    EXPECT_EQ(m.FileRows()[1].desc->PointNum, 7);
    EXPECT_TRUE(m.FirstSelectedUsed());
    m.SetFilesUsed(false);
    EXPECT_TRUE(m.FileRows()[1].excluded);
    EXPECT_EQ(m.Ok(false), "");
    TPCDatabase back(dir + "/cat.rdb", false);
    EXPECT_EQ(back.Points().size(), 2u);
    EXPECT_TRUE(cattest::FindFile(back, r + "f1.qdb")->Excluded);
}

TEST_F(EditRules, DriveDescriptionsKeepAnotherDrivesText) {
    const QString a = Root("a", {1}), b = Root("other/b", {1});
    TPCDBEditModel m(*db, false);
    m.AddRoot(a);
    m.Build(true);
    m.SelectRoot(0);
    QStringList prompts;
    m.DescribeDrives([&](const QString& prompt, const QString&) -> std::optional<QString> {
        prompts << prompt;
        return QString("Field disk 1");
    });
    ASSERT_EQ(prompts.size(), 1);
    EXPECT_TRUE(prompts[0].endsWith("(S/N 0x00000001)")) << prompts[0].toStdString();
    EXPECT_EQ(m.RootRows()[0].description, "Field disk 1");
    // A root on another drive, described in turn: the first text stays.
    m.AddRoot(b);
    m.DescribeDrives([](const QString&, const QString&) -> std::optional<QString> { return QString("Field disk 2"); });
    EXPECT_EQ(db->GetDriveDescription(1), "Field disk 1");
    EXPECT_EQ(db->GetDriveDescription(kOther), "Field disk 2");
    EXPECT_EQ(m.RootRows()[0].description, "Field disk 1");
}

TEST_F(EditRules, CancelOnTheLiveCatalogueDropsTheEditsAndTheWatcherWaits) {
    const QString r = Root("r", {1, 2});
    {
        TPCDBEditModel setup(*db, false);
        setup.SetPointCell(0, 0, "1");
        setup.SetPointCell(0, 1, "Hill");
        setup.EnterFilesPage();
        setup.AddRoot(r);
        setup.SetNoMonitoring(false);
        setup.Build(true);
        ASSERT_EQ(setup.Ok(false), "");
    }
    auto live = TPCDatabase::Create(dir + "/cat.rdb", true);
    ASSERT_TRUE(live->WatcherRunning());
    {
        TPCDBEditModel m(*live, true);
        EXPECT_FALSE(live->Watcher());  // no rescan frees what the table shows
        EXPECT_FALSE(m.CanAddRoot());
        m.SelectFiles({0, 1});
        m.SelectPoint(0);
        m.Apply();
        m.SetFilesUsed(false);
        live->DriveDescriptions().push_back({"Typed", 1});
        m.Cancel();
    }
    EXPECT_TRUE(live->WatcherRunning());
    EXPECT_EQ(cattest::FindFile(*live, r + "f1.qdb")->PointNum, 0);
    EXPECT_FALSE(cattest::FindFile(*live, r + "f0.qdb")->Excluded);
    EXPECT_TRUE(live->DriveDescriptions().empty());
}

TEST_F(EditRules, AFailedSaveIsReportedAndLosesNothing) {
    const QString r = Root("r", {1});
    cattest::WriteText(dir + "/file", "x");
    auto blocked = TPCDatabase::Create(dir + "/file/cat.rdb", false);  // its folder is a file
    blocked->SetDriveInfoReader(TwoVolumes);
    TPCDBEditModel m(*blocked, false);
    m.AddRoot(r);
    m.Build(true);
    EXPECT_FALSE(m.Ok(false).isEmpty());
    EXPECT_EQ(blocked->Roots().size(), 1u);
}

TEST(EditSizes, DialogAndColumns) {
    EXPECT_EQ(TPCDBEditModel::DialogGeometry({1600, 1000}), QRect(40, 25, 1520, 950));
    EXPECT_EQ(TPCDBEditModel::DialogGeometry({800, 600}), QRect(0, 0, 800, 600));
    // (1000 - 17 - 1) / 51 = 19.25; / 22 = 44.6
    EXPECT_EQ(TPCDBEditModel::RootColumnWidths(1000, 17), (std::vector<int>{19, 570, 95, 95, 190}));
    EXPECT_EQ(TPCDBEditModel::FileColumnWidths(1000, 17), (std::vector<int>{45, 450, 203, 293}));
    EXPECT_EQ(TPCDBEditModel::PointColumnWidths(1000, 17), (std::vector<int>{45, 945}));
}
