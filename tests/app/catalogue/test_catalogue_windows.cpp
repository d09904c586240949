// The catalogue's windows on the offscreen platform, driven as an operator would: the
// editor dialog, the timeline page with the mouse, its change reports, and the page in the
// main window with the PC panel's header grid and Open.
#include "tests/catalogue/catalogue_fixture.h"

#include "app/main_texts.h"
#include "app/main_window.h"
#include "app/pc_panel.h"
#include "app/pcdb_edit_dialog.h"
#include "app/timeline_view.h"
#include "catalogue/catalogue_texts.h"
#include "core/cmdline.h"
#include "core/progress_forms.h"
#include "core/threads.h"
#include "platform/registry.h"
#include "tests/support/qt_app_env.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using namespace catalogue;

[[maybe_unused]] ::testing::Environment* const g_env = testsupport::AddQtAppEnv([] {
    app::TimelineTexts().Select(core::kLangEnglish);
    CatalogueTexts().Select(core::kLangEnglish);
    app::MainTexts().Select(core::kLangEnglish);
});

namespace {

void Pump(int ms) { cattest::RunUntil([] { return false; }, ms); }

// Records of one day's timeline: point 1 has a.qdb (06:00-12:00), point 2 b.qdb
// (09:36-10:48) in a sub-folder; both files' point numbers in their headers.
QString WriteCatalogue(const QString& dir, bool monitor) {
    const QString root = dir + "/r/";
    QDir().mkpath(root + "sub");
    cattest::WriteRecord(root + "a.qdb", pctest::TRecord{}, 1);
    cattest::WriteRecord(root + "sub/b.qdb", pctest::TRecord{}, 2);
    const std::string R = root.toStdString();
    cattest::WriteText(dir + "/cat.rdb",
                       "[PointsList]\n1=Hill\n2=Ridge\n3=Vale\n[DirList]\nDir0_1=" + R + "\n[1 " + R +
                           "]\nUseSubdir=1\nMonitor=" + (monitor ? "1" : "0") + "\nDriveType=3\nSerialNum=1\n[1 " + R +
                           " * DirList]\nDir0=" + R + "sub/\n[1 " + R + " * FileList]\nFile0=" + R + "a.qdb\n[1 " + R +
                           "sub/ * FileList]\nFile0=" + R + "sub/b.qdb\n[1 " + R +
                           "a.qdb * FileProps]\nPointNum=1\nFileStartTime=45000.25\nFileStopTime=45000.5\n[1 " + R +
                           "sub/b.qdb * FileProps]\nPointNum=2\nFileStartTime=45000.4\nFileStopTime=45000.45\n");
    return root;
}

}  // namespace

TEST(CatalogueEditor, BuildsAssignsAndSavesThroughItsControls) {
    const QString dir = pctest::Scratch("win-editor");
    const QString root = dir + "/Rec/";
    QDir().mkpath(root);
    cattest::WriteRecord(root + "a.qdb", pctest::TRecord{}, 3);
    cattest::WriteRecord(root + "b.qdb", pctest::TRecord{}, 3);
    auto db = TPCDatabase::Create(dir + "/cat.rdb", false);
    db->SetDriveInfoReader(cattest::FixedDisk(1));
    app::TPCDBEditModel model(*db, false);
    app::TPCDBEditDlg dlg(model);
    dlg.chooseFolder = [&](const QString&) { return root; };
    dlg.show();

    // The points page: a row with no integer number keeps the operator there.
    QTableWidget* points = dlg.PointsList();
    points->item(0, 0)->setText("x");
    points->item(0, 1)->setText("Hill");
    ASSERT_EQ(points->rowCount(), 2);
    dlg.PageControl()->setCurrentIndex(1);
    EXPECT_EQ(dlg.PageControl()->currentIndex(), 0);
    points->item(0, 0)->setText("3");
    dlg.PageControl()->setCurrentIndex(1);
    ASSERT_EQ(dlg.PageControl()->currentIndex(), 1);
    ASSERT_EQ(dlg.PointsSelector()->count(), 1);

    QTest::mouseClick(dlg.AddFolderBtn(), Qt::LeftButton);
    ASSERT_EQ(dlg.FolderList()->rowCount(), 1);
    EXPECT_EQ(dlg.FolderList()->item(0, 0)->text(), "?");
    EXPECT_EQ(dlg.FileList()->item(0, 1)->text(), "File list is not collected");
    dlg.UseOnlyFlag()->setChecked(false);  // monitored
    QTest::mouseClick(dlg.findChild<QPushButton*>("BuildAllDBBtn"), Qt::LeftButton);
    EXPECT_EQ(dlg.FolderList()->item(0, 0)->text(), "");
    ASSERT_EQ(dlg.FileList()->rowCount(), 2);
    EXPECT_EQ(dlg.FileList()->item(1, 2)->text(), "3");  // the header's point

    dlg.pmFileSelectAllClick();
    QTest::mouseClick(dlg.findChild<QPushButton*>("PointsByHeaderApplyBtn"), Qt::LeftButton);
    EXPECT_EQ(dlg.FileList()->item(0, 3)->text(), "Hill");
    dlg.FileList()->clearSelection();
    dlg.FileList()->selectRow(1);
    dlg.FileListPopupMenuPopup();
    QAction* use = dlg.FilePopup()->findChild<QAction*>("pmFileUse");
    ASSERT_NE(use, nullptr);
    EXPECT_TRUE(use->isChecked());
    use->trigger();
    EXPECT_TRUE(dlg.FileList()->item(1, 1)->data(Qt::UserRole + 1).toBool());  // drawn grey

    dlg.AutoUpdateFlag()->setChecked(true);
    ASSERT_TRUE(dlg.OkClick()) << dlg.LastError().toStdString();
    const auto s = cattest::ReadSections(dir + "/cat.rdb");
    EXPECT_EQ(s.at("PointsList").at("3"), "Hill");
    EXPECT_EQ(s.at("1 " + root.toStdString()).at("Monitor"), "1");
    EXPECT_EQ(s.at("1 " + root.toStdString() + "b.qdb * FileProps").at("FileUse"), "0");
}

TEST(CatalogueEditor, OnTheLiveCatalogueOnlyTheFilePageAndCancelPutsBack) {
    const QString dir = pctest::Scratch("win-live");
    const QString root = WriteCatalogue(dir, true);
    auto db = TPCDatabase::Create(dir + "/cat.rdb", true);
    {
        app::TPCDBEditModel model(*db, true);
        app::TPCDBEditDlg dlg(model);
        dlg.show();
        EXPECT_EQ(dlg.PageControl()->count(), 1);
        EXPECT_TRUE(dlg.AddFolderBtn()->isHidden());
        EXPECT_TRUE(dlg.UseSubDirFlag()->isHidden());
        ASSERT_EQ(dlg.FileList()->rowCount(), 2);
        dlg.pmFileSelectAllClick();
        dlg.pmFileUseClick();
        EXPECT_TRUE(cattest::FindFile(*db, root + "a.qdb")->Excluded);
        dlg.CancelClick();
    }
    EXPECT_FALSE(cattest::FindFile(*db, root + "a.qdb")->Excluded);
    EXPECT_TRUE(db->WatcherRunning());
}

class SheetTest : public ::testing::Test {
protected:
    void Make() {
        host.openRecordFile = [this](const QString& p) { opened << p; };
        host.showHeader = [this](const QStringList& l) { header = l; };
        host.askOkCancel = [this](const QString& q) {
            questions << q;
            return answer;
        };
        host.editFile = [this](const QString& f) {
            edited << f;
            return true;
        };
        host.editLive = [this](TPCDatabase*) {
            edited << "live";
            return true;
        };
        sheet = std::make_unique<app::TPCDBSheet>(host);
        sheet->resize(240 + 20, 400);
        sheet->show();
        sheet->SetShown(true);
        Pump(20);
    }
    int XOf(double t) { return sheet->Model().XAtTime(t); }

    app::TPCDBSheetHost host;
    std::unique_ptr<app::TPCDBSheet> sheet;
    QStringList opened, questions, edited, header;
    bool answer = true;
};

TEST_F(SheetTest, TheMouseZoomsPlacesTheCursorAndOpensWhatIsUnderIt) {
    const QString dir = pctest::Scratch("win-sheet");
    const QString root = WriteCatalogue(dir, false);
    Make();
    sheet->SelectFile(dir + "/cat.rdb");
    Pump(20);
    QWidget* graph = sheet->Graph();
    EXPECT_EQ(graph->height(), 35);  // three points
    EXPECT_EQ(sheet->StartLabel()->text(), "15/03/2023 06:00:00");
    EXPECT_EQ(sheet->StopLabel()->text(), "15/03/2023 12:00:00");
    EXPECT_TRUE(sheet->ConfigButton()->isEnabled());

    // A click inside b's bar lists both files (point by point) and shows the first header.
    QTest::mouseClick(graph, Qt::LeftButton, {}, QPoint(XOf(45000.42), 15));
    ASSERT_EQ(sheet->ListGrid()->rowCount(), 2);
    EXPECT_EQ(sheet->ListGrid()->item(0, 0)->text(), root + "a.qdb");
    EXPECT_EQ(header.size(), 39);
    double at = 0;
    EXPECT_TRUE(app::TTimelineModel::ParseTime(sheet->CursorField()->text(), at)) << sheet->CursorField()->text().toStdString();
    EXPECT_NEAR(at, 45000.42, 0.5 / 24 / 60 * 6);  // within a pixel of six minutes
    QTest::mouseDClick(graph, Qt::LeftButton, {}, QPoint(XOf(45000.42), 15));
    EXPECT_EQ(opened, (QStringList{root + "a.qdb", root + "sub/b.qdb"}));
    opened.clear();
    sheet->PCDBGraphGridDblClick(1);
    EXPECT_EQ(opened, QStringList{root + "sub/b.qdb"});

    // A right-button drag zooms to the marks; the buttons zoom out and pan.
    const double span = sheet->Model().ViewStop - sheet->Model().ViewStart;
    QTest::mousePress(graph, Qt::RightButton, {}, QPoint(40, 5));
    QTest::mouseRelease(graph, Qt::RightButton, {}, QPoint(160, 5));
    EXPECT_NEAR(sheet->Model().ViewStop - sheet->Model().ViewStart, span * 120 / graph->width(), 1e-9);
    const double before = sheet->Model().ViewStart;
    sheet->ToolActions()[1]->trigger();  // zoom out
    sheet->ToolActions()[3]->trigger();  // right
    EXPECT_GT(sheet->Model().ViewStart, before - span);
    EXPECT_FALSE(graph->grab().isNull());

    // A missing file asks for its disk first; Cancel opens nothing.
    QFile::remove(root + "a.qdb");
    opened.clear();
    sheet->CursorField()->setText(app::TTimelineModel::FormatTime(45000.3));
    sheet->PCDBSCurTimeLblChange(sheet->CursorField()->text());
    answer = false;
    sheet->PCDBGraphDblClick();
    ASSERT_EQ(questions.size(), 1);
    EXPECT_TRUE(questions[0].startsWith("Please insert disks:\nHDD "));
    EXPECT_TRUE(opened.isEmpty());

    sheet->PCDBConfigBtnClick();
    EXPECT_EQ(edited, QStringList{dir + "/cat.rdb"});
    EXPECT_NE(sheet->Catalogue(), nullptr);  // opened again after editing
}

TEST_F(SheetTest, EmptyAndOneInstantCataloguesPaintWithoutHarm) {
    const QString dir = pctest::Scratch("win-empty");
    Make();
    sheet->SelectFile(dir + "/new.rdb");  // a new name: an empty catalogue
    Pump(20);
    EXPECT_EQ(sheet->Graph()->height(), 0);
    EXPECT_EQ(sheet->StartLabel()->text(), "???");
    QTest::mouseClick(sheet->ListGrid()->viewport(), Qt::LeftButton);
    sheet->ZoomIn();
    sheet->PCDBGraphDblClick();
    EXPECT_TRUE(opened.isEmpty());
    cattest::WriteText(dir + "/one.rdb", "[PointsList]\n1=P\n");
    sheet->SelectFile(dir + "/one.rdb");
    Pump(20);
    EXPECT_EQ(sheet->Graph()->height(), 11);
    EXPECT_FALSE(sheet->grab().isNull());
    EXPECT_EQ(sheet->Files(), (QStringList{dir + "/new.rdb", dir + "/one.rdb"}));
}

TEST_F(SheetTest, WatcherReportsBringUpTheEditor) {
    const QString dir = pctest::Scratch("win-reports");
    const QString root = WriteCatalogue(dir, true);
    Make();
    sheet->SelectFile(dir + "/cat.rdb");
    ASSERT_TRUE(sheet->Catalogue()->WatcherRunning());
    cattest::WriteRecord(root + "c.qdb", pctest::TRecord{});
    ASSERT_TRUE(cattest::RunUntil([&] { return sheet->Timer()->isActive(); }, 3000));  // a few files: 10 s later
    EXPECT_TRUE(edited.isEmpty());
    sheet->PCDBTimerTick();
    EXPECT_EQ(edited, QStringList{"live"});
    EXPECT_FALSE(sheet->Timer()->isActive());
    // More than ten changed files since the last save: at once. They come in one move.
    QDir().mkpath(dir + "/batch");
    for (int i = 0; i < 11; ++i)
        cattest::WriteRecord(dir + QStringLiteral("/batch/n%1.qdb").arg(i), pctest::TRecord{});
    ASSERT_TRUE(QDir().rename(dir + "/batch", root + "batch"));
    ASSERT_TRUE(cattest::RunUntil([&] { return edited.size() == 2; }, 5000));
    // Not while the page is hidden.
    sheet->SetShown(false);
    cattest::WriteRecord(root + "d.qdb", pctest::TRecord{});
    Pump(1500);
    EXPECT_EQ(edited.size(), 2);
    EXPECT_FALSE(sheet->Timer()->isActive());
}

TEST(CatalogueInTheMainWindow, TheStoredCatalogueShowsAndOpenReadsFromIt) {
    const QString dir = pctest::Scratch("win-main");
    const QString root = WriteCatalogue(dir, false);
    core::SetCommandLine(QStringList{});
    {
        platform::RegistryKey reg(core::kKeyZelvo);
        reg.WriteString("PCDB_Files", "PCDB_File0", dir + "/missing.rdb");  // dropped: no such file
        reg.WriteString("PCDB_Files", "PCDB_File1", dir + "/cat.rdb");
        reg.WriteString(QString(), "WindowPos_PCDB_FileUsed", dir + "/cat.rdb");
        reg.WriteBool(QString(), "WindowPos_PCPanel_Explorer", false);
        reg.Flush();
    }
    QStringList viewed;
    app::TMainOptions opts;
    opts.question = [](const QString&) { return false; };
    opts.startTimer = false;
    opts.startMonitor = false;
    opts.services.showFileGraph = [&](const QString& p) -> QWidget* {
        viewed << p;
        return nullptr;
    };
    {
        app::TZelvo41Form form(false, opts);
        form.FormCreate({});
        form.resize(1200, 800);
        form.show();
        Pump(50);
        app::TPCDBSheet* sheet = form.CatalogueSheet();
        ASSERT_NE(sheet->Catalogue(), nullptr);
        EXPECT_EQ(sheet->Files(), QStringList{dir + "/cat.rdb"});
        EXPECT_TRUE(form.PCPanel()->CatalogueShown());
        EXPECT_TRUE(form.Action("miDatabase")->isChecked());
        EXPECT_TRUE(sheet->ToolActions()[0]->isVisible());

        QTest::mouseClick(sheet->Graph(), Qt::LeftButton, {}, QPoint(sheet->Model().XAtTime(45000.3), 3));
        EXPECT_EQ(form.PCPanel()->ParamsGrid()->rowCount(), 39);  // a.qdb's header
        form.PCPanel()->Action("mmPCFileOpen")->trigger();  // Open on the catalogue page
        EXPECT_EQ(viewed, QStringList{root + "a.qdb"});

        form.Action("miPCFiles")->trigger();
        EXPECT_FALSE(form.PCPanel()->CatalogueShown());
        EXPECT_FALSE(sheet->ToolActions()[0]->isVisible());
        form.Action("miDatabase")->trigger();
        EXPECT_TRUE(form.PCPanel()->CatalogueShown());
    }
    core::FreeLoaderForm();
    core::ShutdownThreads();
    core::ResetThreadsAfterShutdown();
}
