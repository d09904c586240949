// The recorder page's file commands and the backup dialog offscreen, over the simulated
// recorder through the real command layer: the operator's selection in the list drives the
// batch, and the dialog's lists and buttons follow its run.
#include "pages/rss_backup_dlg.h"
#include "pages/rss_page_files.h"
#include "pages/rss_page_texts.h"
#include "pages/rss_tab_form.h"
#include "link/conn/conn_texts.h"
#include "tests/pages/pages_layer_test.h"
#include "tests/support/rss_fixture.h"
#include "tests/support/qt_app_env.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QImage>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

using namespace testsupport;

namespace {

[[maybe_unused]] ::testing::Environment* const g_env = testsupport::AddQtAppEnv();

class RSSPageFilesGui : public pagestest::PagesLayerTest {
protected:
    RSSPageFilesGui() : PagesLayerTest({{17, "10.0.0.5"}}) {}
    void SetUp() override {
        PagesLayerTest::SetUp();
        pages::BackupTexts().Select(core::kLangEnglish);
        ASSERT_NO_FATAL_FAILURE(Create());
        udp = std::make_unique<simrec::SimRecorder>("10.0.0.5", 32794);
        ASSERT_TRUE(udp->Start());
        set = std::make_unique<simrec::SimCommandSet>(root / "rec", 17);
        set->Drives().AddDrive(0, 4096, 1000);
        set->Drives().AddDrive(3, 8192, 1000);
        for (const char* n : {"A.DAT", "B.DAT", "C.ZDB"})
            WriteFile(set->Drives().DrivePath(3) / n, Pattern(700, 1));
        set->Attach(*udp);
    }
    void TearDown() override {
        form_.reset();
        PumpFor(20);
        udp->Stop();
        set.reset();
        EndLayer();
    }
    QStringList Items(const QListWidget* l) const {
        QStringList out;
        for (int i = 0; i < l->count(); ++i)
            out << l->item(i)->text();
        return out;
    }

    std::unique_ptr<simrec::SimRecorder> udp;
    std::unique_ptr<simrec::SimCommandSet> set;
    std::unique_ptr<pages::TRSSTabForm> form_;
};

}  // namespace

// Rows the operator selects in the list are the batch's: both go, the third stays.
TEST_F(RSSPageFilesGui, SelectedRowsAreDeleted) {
    form_ = std::make_unique<pages::TRSSTabForm>();
    form_->resize(700, 400);
    form_->SetRSSNum(17);
    form_->show();
    form_->InitConnection(true);
    ASSERT_TRUE(Pump([&] { return form_->IsIdle() && form_->FileList()->topLevelItemCount() == 3; }, 15000));
    QTreeWidget* list = form_->FileList();
    list->topLevelItem(0)->setSelected(true);
    list->topLevelItem(1)->setSelected(true);
    form_->DeleteSelectedFiles();
    // Busy from the first item to the end.
    ASSERT_TRUE(Pump([&] { return !form_->DiskList()->isEnabled(); }, 10000));
    ASSERT_TRUE(Pump([&] { return form_->IsIdle() && !form_->Model().Batch(); }, 15000));
    ASSERT_EQ(list->topLevelItemCount(), 1);
    EXPECT_EQ(list->topLevelItem(0)->text(0), "C.ZDB");
    EXPECT_FALSE(fs::exists(set->Drives().DrivePath(3) / "A.DAT"));
    EXPECT_FALSE(fs::exists(set->Drives().DrivePath(3) / "B.DAT"));
    EXPECT_TRUE(fs::exists(set->Drives().DrivePath(3) / "C.ZDB"));
}

// The backup dialog: its caption, the filter, the buttons while a run goes, the copied names.
TEST_F(RSSPageFilesGui, BackupDialogRunsAndShowsTheCopies) {
    pages::TRSSBackUpDlg dlg(nullptr, 17, 3, {"A.DAT", "B.DAT", "C.ZDB"}, {"Records (*.ZDB)", "All files (*.*)"},
                             {"RAM", "3"});
    dlg.show();
    EXPECT_EQ(dlg.windowTitle(), "SSR 17: Backup");
    EXPECT_EQ(Items(dlg.SourceFileList()), (QStringList{"C.ZDB"}));
    auto* ext = dlg.findChild<QComboBox*>("SourceExtSltr");
    ASSERT_NE(ext, nullptr);
    ext->setCurrentIndex(1);
    EXPECT_EQ(Items(dlg.SourceFileList()), (QStringList{"A.DAT", "B.DAT", "C.ZDB"}));
    EXPECT_EQ(dlg.findChild<QComboBox*>("DestDiskSltr")->currentText(), "RAM");
    EXPECT_TRUE(dlg.BackUpBtn()->isEnabled());
    QTest::mouseClick(dlg.BackUpAllBtn(), Qt::LeftButton);
    EXPECT_FALSE(dlg.BackUpAllBtn()->isEnabled());
    EXPECT_FALSE(dlg.SourceFileList()->isEnabled());
    ASSERT_TRUE(Pump([&] { return !dlg.Model().Running(); }, 20000));
    EXPECT_EQ(Items(dlg.DestFileList()), (QStringList{"A.DAT", "B.DAT", "C.ZDB"}));
    EXPECT_TRUE(dlg.BackUpAllBtn()->isEnabled());
    EXPECT_TRUE(dlg.SourceFileList()->isEnabled());
    EXPECT_EQ(dlg.StatusLbl()->text(), "");
    EXPECT_TRUE(fs::exists(set->Drives().DrivePath(0) / "C.ZDB"));
}

// Drive entries: RAM with the chip, the card drives with the card, the others text alone.
TEST(RSSDiskItem, PicturesByDrive) {
    auto pixel = [](const QString& text) {
        QImage img(100, 20, QImage::Format_RGB32);
        QPainter p(&img);
        QPalette pal;
        pal.setColor(QPalette::Base, Qt::white);
        pal.setColor(QPalette::Text, Qt::black);
        pages::DrawRSSDiskItem(p, text, img.rect(), false, pal);
        p.end();
        return img.pixelColor(8, 9);
    };
    EXPECT_EQ(pixel("RAM"), QColor(40, 40, 40));
    EXPECT_EQ(pixel("PCMCIA 1"), QColor(70, 110, 190));
    EXPECT_EQ(pixel("PCMCIA 2"), QColor(70, 110, 190));
    EXPECT_NE(pixel("3"), QColor(40, 40, 40));
    EXPECT_NE(pixel("3"), QColor(70, 110, 190));
}
