// The recorder page's form offscreen, over the simulated recorder through the real command
// layer: what the operator sees after the first contact, and the controls he uses.
#include "pages/rss_tab_form.h"
#include "pages/rss_page_texts.h"
#include "link/conn/conn_texts.h"
#include "tests/pages/pages_layer_test.h"
#include "tests/support/rss_fixture.h"
#include "tests/support/qt_app_env.h"

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

using namespace testsupport;

namespace {

[[maybe_unused]] ::testing::Environment* const g_env = testsupport::AddQtAppEnv();

class RSSTabForm : public pagestest::PagesLayerTest {
protected:
    RSSTabForm() : PagesLayerTest({{17, "10.0.0.5"}, {65500, "10.0.0.5"}}) {}
    void SetUp() override {
        PagesLayerTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(Create());
        udp = std::make_unique<simrec::SimRecorder>("10.0.0.5", 32794);
        ASSERT_TRUE(udp->Start());
    }
    void TearDown() override {
        form_.reset();
        PumpFor(20);
        udp->Stop();
        set.reset();
        EndLayer();
    }
    void Page(uint16_t rss) {
        set = std::make_unique<simrec::SimCommandSet>(root / "rec", rss);
        set->Drives().AddDrive(0, 4096, 1000);
        set->Drives().AddDrive(3, 8192, 1000);
        const fs::path d = set->Drives().DrivePath(3);
        fs::create_directories(d / "DATA");
        WriteFile(d / "A1.ZDB", Pattern(1000, 2));
        WriteFile(d / "NOTE.TXT", Pattern(20, 3));
        set->Attach(*udp);
        form_ = std::make_unique<pages::TRSSTabForm>();
        form_->resize(700, 400);
        app::TRSSPageCallbacks cb;
        cb.onIdleChange = [this](app::IRSSTabPage* p, bool idle) {
            EXPECT_EQ(p, form_.get());
            idle ? ++idles : ++busies;
            // Taken as the page turns busy: on a loaded machine the whole chain may be over
            // before a test looks.
            if (!idle && busies == 1)
                firstBusy = {form_->DiskList()->isEnabled(), form_->CancelBtn()->isEnabled(),
                             form_->HasCancelHandler(), form_->FileList()->viewport()->cursor().shape(),
                             form_->CancelBtn()->cursor().shape()};
        };
        cb.onFileListLoaded = [this](bool) { ++loads; };
        cb.onFileSelect = [this](const QString& name, bool openable, bool) { selected.push_back({name, openable}); };
        form_->SetCallbacks(cb);
        form_->SetRSSNum(rss);
        form_->show();
    }
    bool WaitIdle(int n) {
        const int target = idles + n;
        return Pump([&] { return idles >= target && form_->IsIdle(); }, 10000);
    }
    QStringList Column(int c) const {
        QStringList out;
        for (int i = 0; i < form_->FileList()->topLevelItemCount(); ++i)
            out << form_->FileList()->topLevelItem(i)->text(c);
        return out;
    }

    std::unique_ptr<simrec::SimRecorder> udp;
    std::unique_ptr<simrec::SimCommandSet> set;
    std::unique_ptr<pages::TRSSTabForm> form_;
    int idles = 0, busies = 0, loads = 0;
    struct {
        bool diskList = true, cancelBtn = false, cancelHandler = false;
        Qt::CursorShape listCursor = Qt::ArrowCursor, cancelCursor = Qt::WaitCursor;
    } firstBusy;
    std::vector<std::pair<QString, bool>> selected;
};

}  // namespace

TEST_F(RSSTabForm, FirstContactShowsDrivesAndFiles) {
    Page(17);
    EXPECT_EQ(form_->windowTitle(), "17");
    EXPECT_EQ(form_->FileFilter()->currentIndex(), 2);
    EXPECT_TRUE(form_->RunBtn()->isEnabled());
    form_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));
    form_->FileFilter()->setFocus();
    ASSERT_TRUE(form_->FileFilter()->hasFocus());
    const int idlesBefore = idles;
    form_->InitConnection(true);
    // While the chain runs the drive list is off and Break is on.
    ASSERT_TRUE(Pump([&] { return busies > 0; }));
    EXPECT_FALSE(firstBusy.diskList);
    EXPECT_TRUE(firstBusy.cancelBtn);
    EXPECT_TRUE(firstBusy.cancelHandler);
    // The hourglass over the page's controls, but not over Break.
    EXPECT_EQ(firstBusy.listCursor, Qt::WaitCursor);
    EXPECT_EQ(firstBusy.cancelCursor, Qt::ArrowCursor);
    ASSERT_TRUE(Pump([&] { return idles > idlesBefore && form_->IsIdle(); }, 10000));
    EXPECT_TRUE(form_->DiskList()->isEnabled());
    EXPECT_FALSE(form_->CancelBtn()->isEnabled());
    EXPECT_EQ(form_->FileList()->viewport()->cursor().shape(), Qt::ArrowCursor);
    // The control the operator had is his again, though the chain went busy four times.
    EXPECT_TRUE(form_->FileFilter()->hasFocus());
    // The first drive (RAM) is not kept: the parameter and data drives are the last one too.
    EXPECT_EQ(form_->ParamDiskSltr()->currentText(), "3");
    EXPECT_EQ(form_->DataDiskSltr()->currentText(), "3");
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(form_->Drives(), (QStringList{"RAM", "3"}));
    EXPECT_EQ(form_->DiskList()->currentText(), "3");
    EXPECT_EQ(Column(0), (QStringList{"DATA", "A1.ZDB", "NOTE.TXT"}));
    EXPECT_EQ(Column(2), (QStringList{"<DIR>", "1000", "20"}));
    const QTreeWidgetItem* head = form_->FileList()->headerItem();
    EXPECT_EQ((QStringList{head->text(0), head->text(1), head->text(2)}), (QStringList{"File", "Record time", "Size"}));
    EXPECT_EQ(form_->DiskSizeLbl()->text(), "Total 4096 K");
    EXPECT_EQ(form_->StatusLbl()->text(), "Success");

    // The size column sorts by size, directories still first.
    QTest::mouseClick(form_->FileList()->header()->viewport(), Qt::LeftButton, {},
                      QPoint(form_->FileList()->header()->sectionViewportPosition(2) + 5, 5));
    EXPECT_EQ(Column(0), (QStringList{"DATA", "NOTE.TXT", "A1.ZDB"}));

    // The records filter from its list.
    form_->FileFilter()->setCurrentIndex(0);
    ASSERT_TRUE(WaitIdle(1));
    EXPECT_EQ(Column(0), (QStringList{"DATA", "A1.ZDB"}));

    // Selecting a record reads its header; the main window hears of the row.
    set->ClearHistory();
    selected.clear();
    form_->FileList()->setCurrentItem(form_->FileList()->topLevelItem(1));
    ASSERT_TRUE(WaitIdle(1));
    EXPECT_GE(set->Executed(0x17), 1);
    ASSERT_FALSE(selected.empty());
    EXPECT_EQ(selected.front(), (std::pair<QString, bool>{"", false}));  // busy at once: no row

    // Into DATA by a double click, and the Refresh button.
    const QRect r = form_->FileList()->visualItemRect(form_->FileList()->topLevelItem(0));
    QTest::mouseClick(form_->FileList()->viewport(), Qt::LeftButton, {}, r.center());
    QTest::mouseDClick(form_->FileList()->viewport(), Qt::LeftButton, {}, r.center());
    ASSERT_TRUE(WaitIdle(1));
    EXPECT_EQ(form_->CurrentDir(), "DATA");
    EXPECT_EQ(Column(0), (QStringList{".."}));
    QTest::mouseClick(form_->RefreshBtn(), Qt::LeftButton);
    ASSERT_TRUE(WaitIdle(1));
    EXPECT_EQ(set->Executed(0x46), 2);  // the first contact's and this one

    // The column widths go to the shared values when the page is hidden.
    form_->FileList()->setColumnWidth(0, 123);
    form_->hide();
    EXPECT_EQ(app::RSSFileColumnWidths().file, 123);
}

TEST_F(RSSTabForm, TheModeSheetNeedsDrives) {
    Page(65500);
    EXPECT_EQ(form_->windowTitle(), "SCD");
    EXPECT_FALSE(form_->RunBtn()->isEnabled());
    form_->NextModePage();
    EXPECT_EQ(form_->ModeSelector()->currentIndex(), 0);
    form_->InitConnection(true);
    ASSERT_TRUE(WaitIdle(1));
    form_->NextModePage();
    EXPECT_EQ(form_->ModeSelector()->currentIndex(), 1);
    EXPECT_TRUE(form_->RecordMode());
    ASSERT_TRUE(Pump([&] { return form_->DateTimeLbl()->text().startsWith("SSR time: "); }));
}

// A recorder directory of ten thousand files: the page takes the listing in one update of
// its view (an update per entry redrew the whole list each time and froze the page for
// minutes), and every name is there, in order.
TEST_F(RSSTabForm, TenThousandFilesListInOneUpdate) {
    Page(17);
    const fs::path d = set->Drives().DrivePath(3);
    constexpr int kFiles = 10000;
    for (int i = 0; i < kFiles; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "F%07d.ZDB", i);
        WriteFile(d / name, Pattern(600, uint8_t(i)));
    }
    int inserts = 0;
    QObject::connect(form_->FileList()->model(), &QAbstractItemModel::rowsInserted, form_.get(),
                     [&](const QModelIndex& parent) {
                         if (!parent.isValid())
                             ++inserts;
                     });
    form_->InitConnection(true);
    ASSERT_TRUE(Pump([&] { return loads >= 1 && form_->IsIdle(); }, 120000));
    const QStringList names = Column(0);
    ASSERT_EQ(names.size(), kFiles + 3);
    EXPECT_EQ(names.mid(0, 3), (QStringList{"DATA", "A1.ZDB", "F0000000.ZDB"}));
    EXPECT_EQ(names.back(), "NOTE.TXT");
    EXPECT_EQ(names[kFiles + 1], "F0009999.ZDB");
    EXPECT_LE(inserts, 2);
}

// The progress windows of a page open at (X, X) on it, X five times its sheet's index.
TEST_F(RSSTabForm, ProgressWindowsStepWithTheSheet) {
    QTabWidget tabs;
    tabs.resize(600, 400);
    for (int i = 0; i < 2; ++i)
        tabs.addTab(new QWidget, QString::number(i));
    auto* sheet = new QWidget;
    tabs.addTab(sheet, "17");
    auto* page = new pages::TRSSTabForm(sheet);
    tabs.setCurrentIndex(2);
    tabs.show();
    EXPECT_EQ(page->ProgressOrigin(), page->mapToGlobal(QPoint(10, 10)));
    EXPECT_EQ(page->Model().ProgressOrigin(), page->mapToGlobal(QPoint(10, 10)));
}
