// The record tools' windows driven offscreen: the channel converter's tiles, dividers and
// toggles, the batch converter's selection and stop, the repair grid and the CSS dialog with
// its station questions. Their files are checked as written.

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QDropEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QToolButton>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include "app/batch_conv_dialog.h"
#include "app/channel_conv_window.h"
#include "app/css_conv_dialog.h"
#include "app/repair_dialog.h"
#include "records/dat_export.h"
#include "records/zdb_file.h"
#include "settings/settings_overwrite.h"
#include "tests/records/convert_fixture.h"
#include "tests/records/settings_scope.h"
#include "tests/support/modal_answer.h"
#include "tests/support/qt_app_env.h"

using namespace app;
using namespace records;
using namespace rectest;

namespace {

[[maybe_unused]] ::testing::Environment* const g_env = testsupport::AddQtAppEnv();

Channels Counts(int channels, int samples) {
    Channels c(static_cast<size_t>(channels));
    for (int k = 0; k < channels; ++k)
        for (int i = 0; i < samples; ++i) c[static_cast<size_t>(k)].push_back(k * 100 + i);
    return c;
}

QStringList Items(const QListWidget* l) {
    QStringList out;
    for (int i = 0; i < l->count(); ++i) out << l->item(i)->text();
    return out;
}

// A drop of input tile `input` on a tile, as a drag from the input row delivers it.
void Drop(QWidget* target, int input) {
    QMimeData mime;
    mime.setData(QStringLiteral("application/x-zelvo-input-channel"), QByteArray::number(input));
    const QPointF at(target->width() / 2.0, target->height() / 2.0);
    QDragEnterEvent enter(at.toPoint(), Qt::LinkAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(at, Qt::LinkAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
}

class ToolWindows : public ::testing::Test {
protected:
    void SetUp() override { SettingsScope::ClearStore(); }
    void TearDown() override {
        app::SetOverwriteQuestion({});
        SettingsScope::ClearStore();
    }
};

}  // namespace

TEST_F(ToolWindows, ChannelConverterTilesDividersAndToggles) {
    const QString dir = FreshDir("tools-cconv");
    WriteQdb(dir + "rec.qdb", MakeHeader(1, 8, 0), Counts(8, 7));
    TQDBHeader h;
    ReadFileHeader(dir + "rec.qdb", h);
    {
        TRSSFileConvertor w;
        w.SetSources({{dir + "rec.qdb", h}});
        w.show();
        EXPECT_EQ(w.windowTitle(), "File converter");
        EXPECT_EQ(w.DestList->count(), 8);  // one slot per file at first
        // The first divider dragged to three slots and a little: files of 3, 1, 1, 1, 1, 1 channels.
        w.SplittingHeader->resizeSection(0, 3 * kConvSlot + 30);
        EXPECT_EQ(w.SplittingHeader->sectionSize(0), 3 * kConvSlot);
        EXPECT_EQ(w.DestList->count(), 6);
        EXPECT_EQ(w.DestList->item(0)->text(), dir + "rec_1_2_3.qdb");
        EXPECT_EQ(w.OutChannel[2]->text(), "3");
        EXPECT_EQ(w.OutChannel[3]->text(), "1");
        // Input tile 8 dropped on output tile 2.
        Drop(w.OutChannel[1], 8);
        EXPECT_EQ(w.DestList->item(0)->text(), dir + "rec_1_8_3.qdb");
        // The mean toggle of the file's second channel alone is undone at once; the first's
        // carries the others.
        w.Toggle[ctMid][1]->click();
        EXPECT_FALSE(w.Toggle[ctMid][1]->isChecked());
        w.Toggle[ctMid][0]->click();
        EXPECT_TRUE(w.Toggle[ctMid][1]->isChecked());
        EXPECT_TRUE(w.Toggle[ctMid][2]->isChecked());
        EXPECT_FALSE(w.Toggle[ctMid][3]->isChecked());  // another file
        w.Toggle[ctSinCos][4]->click();
        EXPECT_EQ(w.Toggle[ctSinCos][4]->text(), "S");
        w.Toggle[ctInt][5]->click();
        w.Toggle[ctDiff][5]->click();  // releases integrate
        EXPECT_FALSE(w.Toggle[ctInt][5]->isChecked());

        w.RunBtn->click();
        EXPECT_EQ(w.ProgressBar->value(), 0);  // stepped down from full
        EXPECT_TRUE(w.RunBtn->isEnabled());
        TQDBFile out(dir + "rec_1_8_3.qdb", fmOpenRead);
        EXPECT_EQ(out.Header().ChannelCount, 3);
        const QByteArray bytes = ReadFile(dir + "rec_1_8_3.qdb");
        for (size_t c = 0; c < 3; ++c)
            EXPECT_EQ(QdbCounts(bytes, c), (std::vector<int32_t>{-3, -2, -1, 0, 1, 2, 3})) << c;
        EXPECT_EQ(QdbCounts(ReadFile(dir + "rec_4.qdb"), 0), Counts(8, 7)[3]);
    }
    // The window's state comes back with the next one.
    TRSSFileConvertor again;
    EXPECT_EQ(again.SplittingHeader->sectionSize(0), 3 * kConvSlot);
    EXPECT_EQ(again.Model().InputOf(2), 8);
    EXPECT_TRUE(again.Toggle[ctMid][0]->isChecked());
    EXPECT_EQ(again.Toggle[ctSinCos][4]->text(), "S");
}

TEST_F(ToolWindows, BatchConverterConvertsTheSelectionAndStopsBetweenFiles) {
    const QString dir = FreshDir("tools-batch");
    QDir().mkpath(dir + "sub");
    for (const char* n : {"00170001.qdb", "00170002.qdb", "sub/00170003.qdb"})
        WriteQdb(dir + n, MakeHeader(1, 2, 0), Counts(2, 4));
    WriteZdb(dir + "00170004.zdb", MakeHeader(1, 1, 0), Counts(1, 4));
    WriteFile(dir + "00170001.dat", {'o', 'l', 'd'});
    WriteFile(dir + "00170002.dat", {'o', 'l', 'd'});
    int questions = 0;
    app::SetOverwriteQuestion([&](const QString&) {
        ++questions;
        return int(app::oaYesToAll);
    });

    EXPECT_FALSE(ExecuteMSeedConvertDlg(dir + "absent", 0, 2));
    TMSeedConvertDlg d(dir, 0, 2);
    d.show();
    EXPECT_EQ(d.windowTitle(), "QDB and ZDB to DAT converter");
    EXPECT_FALSE(d.MiniSEEDFormatSltr->isVisible());
    EXPECT_EQ(Items(d.QDBListBox), QStringList({dir + "00170001.qdb", dir + "00170002.qdb", dir + "sub/00170003.qdb"}));
    EXPECT_EQ(Items(d.MiniSEEDListBox), QStringList({dir + "00170001.dat", dir + "00170002.dat"}));
    EXPECT_FALSE(d.ConvertBtn->isEnabled());
    d.QDBListBox->selectAll();
    EXPECT_TRUE(d.ConvertBtn->isEnabled());
    // Yes to all at the first existing output: the rest without questions.
    d.ConvertBtn->click();
    EXPECT_EQ(questions, 1);
    EXPECT_TRUE(d.QDBListBox->selectedItems().isEmpty());
    EXPECT_EQ(Items(d.MiniSEEDListBox).size(), 3);
    EXPECT_NE(ReadFile(dir + "00170002.dat"), QByteArray("old"));
    EXPECT_FALSE(d.BreakBtn->isEnabled());

    // Stop pressed while the first file converts: it finishes, the others stay selected.
    d.SourceExtSltr->setCurrentIndex(3);
    emit d.SourceExtSltr->activated(3);
    EXPECT_EQ(d.QDBListBox->count(), 4);
    d.QDBListBox->selectAll();
    int converted = 0;
    d.converters.dat = [&](const QString& s, const QString& dest) {
        ++converted;
        EXPECT_TRUE(d.BreakBtn->isEnabled());
        EXPECT_FALSE(d.OKBtn->isEnabled());
        d.BreakBtn->click();
        return ConvertToDAT(s, dest);
    };
    d.ConvertBtn->click();
    EXPECT_EQ(converted, 1);
    EXPECT_EQ(d.QDBListBox->selectedItems().size(), 3);
    EXPECT_FALSE(d.QDBListBox->item(0)->isSelected());
    EXPECT_TRUE(d.OKBtn->isEnabled());
}

TEST_F(ToolWindows, RepairGridCyclesCandidatesAndRepairs) {
    const QString dir = FreshDir("tools-repair");
    WriteQdb(dir + "a.qdb", MakeHeader(1, 8, 0), Counts(8, 10));
    const QByteArray good = ReadFile(dir + "a.qdb");
    {
        QFile f(dir + "a.qdb");
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.seek(64);
        f.write("\x09\x00", 2);  // nine channels
    }
    WriteZdb(dir + "b.zdb", MakeHeader(1, 2, 0), Counts(2, 20));
    {
        QFile f(dir + "b.zdb");
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write("xyz");
    }
    const QByteArray longer = ReadFile(dir + "b.zdb");

    EXPECT_FALSE(ExecuteFileRepairDlg({}));
    TRSSFileRepairDlg d({dir + "a.qdb", dir + "b.zdb"});
    d.show();
    EXPECT_EQ(d.windowTitle(), "Repair files");
    EXPECT_EQ(d.FileGrid->item(0, 2)->text(), "Wrong channel count (9)");
    EXPECT_EQ(d.FileGrid->item(0, 1)->text(), "1, 9, 10");
    EXPECT_EQ(d.FileGrid->item(1, 3)->text(), "1, 2, 20 (<-)");
    // Each click on the row moves to the next candidate, also on a row already selected.
    const int n = static_cast<int>(d.Model().Rows()[0].Candidates.size());
    const QString first = d.FileGrid->item(0, 3)->text();
    const QRect cell = d.FileGrid->visualItemRect(d.FileGrid->item(0, 0));
    QTest::mouseClick(d.FileGrid->viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_NE(d.FileGrid->item(0, 3)->text(), first);
    for (int i = 1; i < n; ++i) QTest::mouseClick(d.FileGrid->viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_EQ(d.FileGrid->item(0, 3)->text(), first);
    while (d.FileGrid->item(0, 3)->text() != "1, 8, 10")
        QTest::mouseClick(d.FileGrid->viewport(), Qt::LeftButton, {}, cell.center());

    // Repair all: one question for the cut; No leaves b whole and still repairs a.
    QStringList asked;
    d.askCut = [&](const QString& text) {
        asked << text;
        return int(QMessageBox::No);
    };
    d.RepairAllBtn->click();
    EXPECT_EQ(asked.size(), 1);
    EXPECT_EQ(ReadFile(dir + "a.qdb"), good);
    EXPECT_EQ(ReadFile(dir + "b.zdb"), longer);
    EXPECT_EQ(d.FileGrid->item(0, 2)->text(), "");
    // Repair on the selected row with Yes: b is cut by its three bytes.
    d.askCut = [](const QString&) { return int(QMessageBox::Yes); };
    // (Moving the selection to the row is a selection too: it moves the candidate on.)
    d.FileGrid->selectRow(1);
    EXPECT_NE(d.FileGrid->item(1, 3)->text(), "1, 2, 20 (<-)");
    const QRect b = d.FileGrid->visualItemRect(d.FileGrid->item(1, 0));
    while (d.FileGrid->item(1, 3)->text() != "1, 2, 20 (<-)")
        QTest::mouseClick(d.FileGrid->viewport(), Qt::LeftButton, {}, b.center());
    d.RepairBtn->click();
    EXPECT_EQ(ReadFile(dir + "b.zdb"), longer.left(longer.size() - 3));
    EXPECT_TRUE(d.Model().Repaired());
}

TEST_F(ToolWindows, CssConverterAsksForUnknownRecordersAndAppendsLaterFiles) {
    const QString dir = FreshDir("tools-css");
    auto record = [&](const char* name, int recorder) {
        TQDBHeader h = MakeHeader(1, 2, 0);
        h.StationNum = static_cast<uint16_t>(recorder);
        WriteQdb(dir + name, h, Counts(2, 5));
        return dir + name;
    };
    const QStringList files = {record("a.qdb", 12), record("b.qdb", 12), record("c.qdb", 15)};
    TCSSConverterForm f(dir);
    f.show();
    EXPECT_EQ(f.windowTitle(), "File converter QDB/ZDB -> CSS");
    EXPECT_FALSE(f.StartBtn->isEnabled());
    EXPECT_FALSE(f.AddSourceBtn->isVisible());
    EXPECT_EQ(Items(f.SourceBox), QStringList({"Select files to be converted"}));
    QList<int> asked;
    f.askCode = [&](int number, QString&, QString& code) {
        asked << number;
        code = "S" + QString::number(number);
        return true;
    };
    QStringList reports;
    f.report = [&](const QString& text, bool) { reports << text; };
    f.chooseSources = [&](const QString& folder) {
        EXPECT_EQ(folder, dir);
        return files;
    };
    f.SelSourceBtn->click();
    EXPECT_EQ(asked, QList<int>({12, 15}));
    EXPECT_TRUE(f.StartBtn->isEnabled());
    EXPECT_TRUE(f.AddSourceBtn->isVisible());
    EXPECT_EQ(f.SourceBox->count(), 3);
    EXPECT_EQ(f.DestBox->currentText(), dir + "a.wfd");
    EXPECT_FALSE(f.DecisionGroup->isVisible());
    f.StartBtn->click();
    EXPECT_EQ(reports, QStringList({"Convert completed!"}));
    const QList<QByteArray> lines = ReadFile(dir + "a.wfd").split('\n');
    ASSERT_EQ(lines.size(), 7);  // two channels of each of three files, the last line end
    EXPECT_TRUE(lines[0].startsWith("   S12 Z")) << lines[0].toStdString();
    EXPECT_TRUE(lines[4].startsWith("   S15 Z")) << lines[4].toStdString();
    EXPECT_TRUE(f.DecisionGroup->isVisible());  // the descriptor exists now
    EXPECT_TRUE(f.RewriteBtn->isChecked());
}

TEST_F(ToolWindows, StationQuestionRefusesBlanks) {
    testsupport::WhenModal<QDialog>([](QDialog* d) {
        auto* code = d->findChild<QLineEdit*>("CodeEdit");
        auto* ok = d->findChild<QPushButton*>("OkBtn");
        EXPECT_EQ(d->windowTitle(), "ID definition for Station #12");
        EXPECT_EQ(code->text(), "12");
        code->setText("AB C");
        EXPECT_FALSE(ok->isEnabled());
        code->setText("ABC");
        EXPECT_TRUE(ok->isEnabled());
        ok->click();
    });
    QString number = "12", code;
    ASSERT_TRUE(AskStationCode(12, number, code));
    EXPECT_EQ(code, "ABC");

    TStationTable table;
    ASSERT_TRUE(table.Set("12", "ABC"));
    TCorrTable t(table);
    t.Editor->item(0, 1)->setText("X Y");  // refused: back to what the table holds
    EXPECT_EQ(t.Editor->item(0, 1)->text(), "ABC");
    t.Editor->item(0, 1)->setText("XYZ");
    EXPECT_EQ(table.Rows()[0].second, "XYZ");
    t.askNew = [](QString& n, QString& c) {
        n = "15";
        c = "S15";
        return true;
    };
    t.InsertRow();
    EXPECT_EQ(t.Editor->rowCount(), 2);
    t.Editor->setCurrentCell(0, 0);
    t.DeleteRow();
    EXPECT_EQ(table.Rows(), (TCssTable{{"15", "S15"}}));
}
