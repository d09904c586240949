// The selector's window offscreen: the local run through its buttons, the recorder rows,
// the header grid's captions, the criteria kept in the store and which controls each mode shows.

#include "app/autoloader_window.h"
#include "platform/registry.h"
#include "records/zdb_file.h"
#include "settings/names_recorder.h"
#include "tests/records/record_fixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace app;

namespace {

class AutoLoaderWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "test_autoloader_window";
        static char* argv[] = {name, nullptr};
        if (!QApplication::instance())
            new QApplication(argc, argv);
    }
};

void WriteRecord(const QString& path, int rec, int mm) {
    records::TQDBHeader h = rectest::MakeHeader(1, 1, 100 * 60);
    h.StationNum = uint16_t(rec);
    h.StartTime = {24, 3, 15, 10, uint16_t(mm), 0, 0};
    QDir().mkpath(QFileInfo(path).absolutePath());
    rectest::WriteFile(path, rectest::HeaderFile(h, size_t(records::QDBFileSize(1, 1, h.Length))));
}

QPushButton* Button(const TRSSAutoLoaderForm& w, const char* en, const char* ru) {
    for (QPushButton* b : w.findChildren<QPushButton*>())
        if (b->text() == QLatin1String(en) || b->text() == QString::fromUtf8(ru))
            return b;
    return nullptr;
}

}  // namespace

// The local mode (the PC panel's sorter and the companion program) must offer nothing that
// talks to a recorder, yet keep the recorder list and "Ask all file lists": the local scan
// runs from that button and fills that list with the recorders found in the folder.
TEST_F(AutoLoaderWindow, EachModeShowsItsOwnControls) {
    for (const bool local : {true, false}) {
        SCOPED_TRACE(local ? "local" : "recorders");
        TRSSAutoLoaderForm w(local ? TRSSAutoLoaderForm::TMode::Local : TRSSAutoLoaderForm::TMode::Recorders,
                             QString());
        w.show();
        QSpinBox* number = nullptr;
        for (QSpinBox* s : w.findChildren<QSpinBox*>())
            if (s->maximum() == 65500)
                number = s;
        QPushButton* add = Button(w, "Add", "Добавить");
        QPushButton* del = Button(w, "Delete", "Удалить");
        QPushButton* refresh = Button(w, "Refresh file list", "Обновить список файлов");
        QPushButton* askAll = Button(w, "Ask all file lists", "Загрузить списки файлов");
        ASSERT_TRUE(number && add && del && refresh && askAll);
        for (QWidget* recorderSide : {static_cast<QWidget*>(number), static_cast<QWidget*>(add),
                                      static_cast<QWidget*>(del), static_cast<QWidget*>(refresh)})
            EXPECT_EQ(recorderSide->isVisible(), !local) << recorderSide->metaObject()->className();
        EXPECT_EQ(w.RSSList()->contextMenuPolicy() == Qt::CustomContextMenu, !local);
        EXPECT_EQ(w.RSSList()->columnCount(), local ? 1 : 3);
        EXPECT_EQ(w.FileList()->columnCount(), local ? 1 : 3);
        EXPECT_EQ(w.UseSubfolders()->isVisible(), local);
        EXPECT_EQ(w.UseZDB()->isVisible(), local);
        EXPECT_TRUE(w.RSSList()->isVisible());
        EXPECT_TRUE(askAll->isVisible());
    }
}

TEST_F(AutoLoaderWindow, LocalRunCopiesGroupsAndKeepsTheCriteria) {
    const QString dir = rectest::ScratchDir() + "/alw/";
    QDir(dir).removeRecursively();
    WriteRecord(dir + "A.qdb", 12, 0);
    WriteRecord(dir + "B.qdb", 345, 0);
    WriteRecord(dir + "C.qdb", 7, 30);  // alone: dropped with criterion 2 = 2
    {
        TRSSAutoLoaderForm w(TRSSAutoLoaderForm::TMode::Local, dir);
        w.show();
        EXPECT_FALSE(w.UseZDB()->isHidden());
        w.Criterion1()->setValue(10);
        w.Criterion2()->setValue(2);
        EXPECT_FALSE(w.LoadButton()->isEnabled());
        w.AskAllFileLists();
        EXPECT_EQ(w.RSSList()->topLevelItemCount(), 3);
        w.ChooseFiles();
        ASSERT_EQ(w.SelectedFileList()->count(), 2);
        EXPECT_EQ(w.SelectedFileList()->item(0)->foreground().color(), QColor(128, 0, 0));
        EXPECT_TRUE(w.LoadButton()->isEnabled());
        bool ended = false, ok = false;
        QObject::connect(&w, &TRSSAutoLoaderForm::RunEnded, [&](bool r) { ended = true; ok = r; });
        QStringList info;
        w.SetMessageRoutine([&](const QString& text, bool error) {
            if (!error)
                info << text;
        });
        w.LoadButton()->click();
        EXPECT_TRUE(ended);
        EXPECT_TRUE(ok);
        EXPECT_EQ(info, QStringList{"Files copied to folder " + dir});
        EXPECT_EQ(QDir(dir + "2024-03-15_10-00-00").entryList(QDir::Files, QDir::Name),
                  (QStringList{"A.qdb", "B.qdb"}));
        EXPECT_FALSE(w.Busy());
    }
    platform::RegistryKey k(GetAppRegistryKey());
    EXPECT_EQ(k.ReadString("Data", "Criterion1", ""), QStringLiteral("10"));
    EXPECT_EQ(k.ReadString("Data", "Criterion2", ""), QStringLiteral("2"));
    TRSSAutoLoaderForm again(TRSSAutoLoaderForm::TMode::Local, dir);
    EXPECT_EQ(again.Criterion2()->value(), 2);
}

TEST_F(AutoLoaderWindow, RecorderRowsAndHeaderCaptions) {
    TRSSAutoLoaderForm w(TRSSAutoLoaderForm::TMode::Recorders, QString());
    w.AddRecorder("345");
    w.AddRecorder("12");
    w.AddRecorder("12");
    EXPECT_EQ(w.RSSList()->topLevelItemCount(), 2);
    // Sorted ascending by text.
    EXPECT_EQ(w.RSSList()->topLevelItem(0)->text(0), QStringLiteral("12"));
    EXPECT_EQ(w.RSSList()->topLevelItem(1)->text(0), QStringLiteral("345"));
    EXPECT_EQ(w.RSSList()->topLevelItem(0)->text(1), QStringLiteral("PCMCIA 1"));
    EXPECT_EQ(w.RSSList()->topLevelItem(0)->text(2), QStringLiteral("DATA"));
    QPushButton* del = nullptr;
    for (QPushButton* b : w.findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("Delete") || b->text() == QStringLiteral("Удалить"))
            del = b;
    ASSERT_NE(del, nullptr);
    w.show();
    w.RSSList()->setCurrentItem(w.RSSList()->topLevelItem(0));
    del->click();
    w.RSSList()->setCurrentItem(w.RSSList()->topLevelItem(0));
    del->click();  // never the last row
    EXPECT_EQ(w.RSSList()->topLevelItemCount(), 1);
    EXPECT_EQ(w.Chain().Rows().size(), 1u);

    ASSERT_EQ(w.RSSList()->topLevelItem(0)->text(0), QStringLiteral("345"));
    w.SetRowDrive("345", "RAM");
    w.SetRowFolder("345", "");
    EXPECT_EQ(w.RSSList()->topLevelItem(0)->text(1), QStringLiteral("RAM"));
    EXPECT_EQ(w.Chain().Rows()[0].drive, QStringLiteral("RAM"));
    EXPECT_EQ(w.Chain().Rows()[0].folder, QString());

    ASSERT_EQ(w.HeaderGrid()->rowCount(), 39);
    QTableWidget companion;
    InitHeaderGrid(&companion, true);
    EXPECT_EQ(companion.rowCount(), 17);
}
