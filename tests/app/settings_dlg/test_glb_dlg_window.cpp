// The settings window offscreen, driven through its controls.

#include "app/glb_dlg_window.h"
#include "platform/registry.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QMenu>
#include <QTabWidget>
#include <QTreeWidget>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include "tests/support/fsize_limit.h"

using namespace app;

namespace {

const QString kKey = QStringLiteral("Software\\Varko\\ZELVO_41");

class GlbDlgWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "test_glb_dlg_window";
        static char* argv[] = {name, nullptr};
        if (!QApplication::instance())
            new QApplication(argc, argv);
    }
    void SetUp() override {
        tmp_ = qEnvironmentVariable("ZELVO_TEST_TMP");
        ASSERT_FALSE(tmp_.isEmpty());
        prog_ = tmp_ + "/prog/";
        QDir().mkpath(prog_);
        SetProgramFolderOverride(prog_);
        QFile::remove(platform::RegistryKey(kKey).FileName());
        GlbDlgTexts().Select(core::kLangEnglish);
        GlbGrpTexts().Select(core::kLangEnglish);
    }
    void TearDown() override { SetProgramFolderOverride(QString()); }
    static QString Stored(const QString& section, const QString& ident) {
        platform::RegistryKey k(kKey);
        return k.ReadString(section, ident, QStringLiteral("<missing>"));
    }
    static QStringList Items(QListWidget* l) {
        QStringList out;
        for (int i = 0; i < l->count(); ++i)
            out << l->item(i)->text();
        return out;
    }
    static void Type(QLineEdit* e, const QString& text) {
        e->clear();
        QTest::keyClicks(e, text);
    }
    QString tmp_, prog_;
};

}  // namespace

TEST_F(GlbDlgWindow, ExtensionMasksThroughTheControls) {
    TGlbDlg g;
    TGlbDlgWindow w(g);
    w.show();
    const QStringList start = Items(w.ExtList());
    Type(w.ExtStr(), "abc");
    w.ExtAdd()->click();
    EXPECT_EQ(Items(w.ExtList()), start);
    EXPECT_TRUE(w.ExtStr()->text().isEmpty());  // emptied in any case
    Type(w.ExtStr(), "*.zdbx");
    QTest::keyClick(w.ExtStr(), Qt::Key_Return);
    ASSERT_EQ(Items(w.ExtList()).size(), start.size() + 1);
    EXPECT_EQ(Items(w.ExtList()).back(), QStringLiteral("*.zdb"));
    while (w.ExtList()->count() > 1) {
        w.ExtList()->setCurrentRow(0);
        w.ExtDelete()->click();
    }
    w.ExtList()->setCurrentRow(0);
    w.ExtDelete()->click();
    EXPECT_EQ(w.ExtList()->count(), 1);
}

TEST_F(GlbDlgWindow, CountFiltersAndBadNumbers) {
    {
        TGlbDlg g;
        TGlbDlgModel m(g);
        m.Values().Stations = {{"7", "10.0.0.7", {}}, {"9", "10.0.0.9", {}}};
        ASSERT_TRUE(m.Save());
    }
    TGlbDlg g;
    g.SetDynamicStations({{"33", "10.0.0.33", "", "", "+"}});
    TGlbDlgWindow w(g);
    QStringList shown;
    w.SetMessageSink([&](const QString& t) { shown << t; });
    w.show();
    ASSERT_EQ(w.DynIPAddrGrid()->rowCount(), 1);
    EXPECT_EQ(w.DynIPAddrGrid()->item(0, 1)->text(), QStringLiteral("10.0.0.33"));
    ASSERT_EQ(w.IPAddrGrid()->rowCount(), 2);
    w.DeviceCountStr()->setValue(4);
    ASSERT_EQ(w.IPAddrGrid()->rowCount(), 4);
    EXPECT_EQ(w.IPAddrGrid()->item(0, 0)->text(), QStringLiteral("7"));
    EXPECT_EQ(w.IPAddrGrid()->item(1, 0)->text(), QStringLiteral("9"));
    EXPECT_EQ(w.IPAddrGrid()->item(2, 0)->text(), QStringLiteral("10"));
    EXPECT_EQ(w.IPAddrGrid()->item(3, 0)->text(), QStringLiteral("11"));
    EXPECT_TRUE(w.IPAddrGrid()->item(3, 1)->text().isEmpty());

    EXPECT_FALSE(w.FilterMinus()->isEnabled());
    for (int i = 1; i < 10; ++i) {
        Type(w.FilterStr(), QStringLiteral("F%1").arg(i));
        w.FilterPlus()->click();
    }
    EXPECT_EQ(w.FilterList()->count(), 10);
    EXPECT_FALSE(w.FilterPlus()->isEnabled());
    w.FilterList()->setCurrentRow(4);
    w.FilterMinus()->click();
    EXPECT_TRUE(w.FilterPlus()->isEnabled());
    EXPECT_EQ(w.FilterList()->count(), 9);

    w.IPAddrGrid()->item(2, 0)->setText(QStringLiteral("12a"));
    w.SaveButton()->click();
    EXPECT_EQ(shown, QStringList{QStringLiteral("Wrong device name: 12a")});
    EXPECT_TRUE(w.isVisible());
    EXPECT_NE(w.result(), QDialog::Accepted);
    EXPECT_EQ(Stored("COM", "UDP_DEV_COUNT"), QStringLiteral("2"));
    EXPECT_EQ(Stored("FilterList", "FilterListCount"), QStringLiteral("1"));  // as the first save left it

    w.IPAddrGrid()->item(2, 0)->setText(QStringLiteral("12"));
    w.SaveButton()->click();
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(w.result(), QDialog::Accepted);
    EXPECT_EQ(Stored("COM", "UDP_DEV_COUNT"), QStringLiteral("4"));
    EXPECT_EQ(Stored("COM", "UDP_DEV_NUM2"), QStringLiteral("12"));
    EXPECT_EQ(Stored("FilterList", "FilterListCount"), QStringLiteral("9"));
}

TEST_F(GlbDlgWindow, CancelReloadsEveryList) {
    TGlbDlg g;
    TGlbDlgWindow w(g);
    w.show();
    const QStringList ext = Items(w.ExtList()), chans = Items(w.ChannelList()), filters = Items(w.FilterList());
    const int fragment = w.FragmentLengthSpin()->value();
    Type(w.ExtStr(), "*.abc");
    w.ExtAdd()->click();
    Type(w.ChanStr(), "X");
    QTest::keyClick(w.ChanStr(), Qt::Key_Return);
    Type(w.FilterStr(), "low");
    w.FilterPlus()->click();
    w.DeviceCountStr()->setValue(3);
    w.FragmentLengthSpin()->setValue(fragment == 5 ? 6 : 5);
    Type(w.DataStr(), tmp_ + "/elsewhere/");
    w.CancelButton()->click();
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(Items(w.ExtList()), ext);
    EXPECT_EQ(Items(w.ChannelList()), chans);
    EXPECT_EQ(Items(w.FilterList()), filters);
    EXPECT_EQ(w.IPAddrGrid()->rowCount(), 1);
    EXPECT_EQ(w.FragmentLengthSpin()->value(), fragment);
    EXPECT_EQ(w.DataStr()->text(), prog_);
    EXPECT_EQ(Stored("Extensions", "Ext0"), QStringLiteral("<missing>"));
}

TEST_F(GlbDlgWindow, HooksAndTheHiddenGroupSwitch) {
    TGlbDlg g;
    TGlbDlgWindow w(g);
    w.show();
    EXPECT_FALSE(w.UseRSSGrpFlag()->isVisible());
    EXPECT_FALSE(w.UseRSSGrpFlag()->isChecked());
    // Without a handler the buttons of other windows' dialogs are disabled.
    for (auto h : {TGlbDlgWindow::THook::Graphics, TGlbDlgWindow::THook::Spectrums, TGlbDlgWindow::THook::Windows,
                   TGlbDlgWindow::THook::Filters, TGlbDlgWindow::THook::TcpUdp, TGlbDlgWindow::THook::Sensors,
                   TGlbDlgWindow::THook::Coordinates})
        EXPECT_FALSE(w.HookButton(h)->isEnabled());
    EXPECT_TRUE(w.isVisible());
    int filters = 0, coords = 0;
    w.SetHook(TGlbDlgWindow::THook::Filters, [&](TGlbDlgWindow&) { ++filters; });
    w.SetHook(TGlbDlgWindow::THook::Coordinates, [&](TGlbDlgWindow&) { ++coords; });
    EXPECT_TRUE(w.HookButton(TGlbDlgWindow::THook::Filters)->isEnabled());
    w.HookButton(TGlbDlgWindow::THook::Filters)->click();
    EXPECT_EQ(filters, 1);
    // The coordinates window follows a successful save only; the dialog stays open.
    w.IPAddrGrid()->item(0, 0)->setText(QStringLiteral("x"));
    w.SetMessageSink([](const QString&) {});
    w.HookButton(TGlbDlgWindow::THook::Coordinates)->click();
    EXPECT_EQ(coords, 0);
    w.IPAddrGrid()->item(0, 0)->setText(QStringLiteral("5"));
    w.HookButton(TGlbDlgWindow::THook::Coordinates)->click();
    EXPECT_EQ(coords, 1);
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(Stored("COM", "UDP_DEV_NUM0"), QStringLiteral("5"));
}

TEST_F(GlbDlgWindow, BackupCopierWaitsWhileShownAndCopiesInTheGUIThread) {
    const QString data = prog_;
    QDir(data + "Backup").removeRecursively();
    QFile f(data + "R.ZDB");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("record");
    f.close();
    TGlbDlg g;  // empty store: backup folder = data folder = the program's folder
    TGlbDlgWindow w(g);
    w.show();
    w.QueueBackup(data + "R.ZDB");
    EXPECT_EQ(w.Copier()->Pending(), 1);
    w.CancelButton()->click();
    // The copy is handed to this thread: let it run until the copier is idle.
    for (int i = 0; i < 2000 && !w.Copier()->WaitIdle(5); ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(w.Copier()->Counts().copied, 1);
    QFile b(data + "Backup/R.ZDB");
    ASSERT_TRUE(b.open(QIODevice::ReadOnly));
    EXPECT_EQ(b.readAll(), "record");
    QFile r(data + "R.ZDB");
    ASSERT_TRUE(r.open(QIODevice::ReadOnly));
    EXPECT_EQ(r.readAll(), "record");
}

TEST_F(GlbDlgWindow, DefaultHooksReachEveryNewWindow) {
    int graphs = 0, sensors = 0;
    TGlbDlgWindow::SetDefaultHook(TGlbDlgWindow::THook::Graphics, [&](TGlbDlgWindow&) { ++graphs; });
    TGlbDlgWindow::SetDefaultHook(TGlbDlgWindow::THook::Sensors, [&](TGlbDlgWindow&) { ++sensors; });
    {
        TGlbDlg g;
        TGlbDlgWindow w(g);
        w.show();
        w.HookButton(TGlbDlgWindow::THook::Graphics)->click();
        EXPECT_EQ(graphs, 1);
        // The sensor button also follows its box.
        auto* box = w.findChild<QCheckBox*>();
        for (QCheckBox* b : w.findChildren<QCheckBox*>())
            if (b->text() == GlbDlgText(tgdUseSensors))
                box = b;
        box->setChecked(false);
        EXPECT_FALSE(w.HookButton(TGlbDlgWindow::THook::Sensors)->isEnabled());
        box->setChecked(true);
        w.HookButton(TGlbDlgWindow::THook::Sensors)->click();
        EXPECT_EQ(sensors, 1);
        EXPECT_FALSE(w.HookButton(TGlbDlgWindow::THook::Windows)->isEnabled());
    }
    TGlbDlgWindow::SetDefaultHook(TGlbDlgWindow::THook::Graphics, {});
    TGlbDlgWindow::SetDefaultHook(TGlbDlgWindow::THook::Sensors, {});
}

TEST_F(GlbDlgWindow, GroupLayerHiddenAndInertAtEveryLoad) {
    TGlbDlg g;
    TGlbDlgWindow w(g);
    int asked = 0;
    w.SetTextQuery([&](const QString&, const QString&, QString& v) {
        ++asked;
        v = "North";
        return true;
    });
    w.show();
    for (QWidget* c : std::initializer_list<QWidget*>{w.UseRSSGrpFlag(), w.GroupPages(), w.GroupPlus(), w.GroupMinus(),
                                                      w.GroupExport(), w.LSSVoltage(), w.ASSKVoltage()})
        EXPECT_TRUE(c->isHidden());
    EXPECT_FALSE(w.HTTPPageShown());
    EXPECT_EQ(w.IPAddrGrid()->contextMenuPolicy(), Qt::NoContextMenu);
    // The commands test the switch first.
    EXPECT_FALSE(w.AddGroup());
    w.GroupPlus()->click();
    EXPECT_EQ(w.GroupPages()->count(), 0);
    EXPECT_EQ(asked, 0);
    w.HTTPServerStr()->setText("host");
    w.HTTPStr()->setText("x");
    w.HTTPPlus()->click();
    EXPECT_EQ(w.HTTPList()->count(), 0);
    // The event list holds the five events.
    EXPECT_EQ(Items(w.HTTPEvents()), (QStringList{"SMAC-", "SLAC-", "SMCO-", "SLCO-", "SMLV-"}));
    EXPECT_DOUBLE_EQ(w.LSSVoltage()->minimum(), 9.0);
    EXPECT_DOUBLE_EQ(w.ASSKVoltage()->maximum(), 15.0);

    // Turned on (only a test does), the controls show; Cancel's reload turns it off again.
    w.UseRSSGrpFlag()->setChecked(true);
    EXPECT_FALSE(w.GroupPages()->isHidden());
    EXPECT_FALSE(w.LSSVoltage()->isHidden());
    EXPECT_TRUE(w.HTTPPageShown());
    EXPECT_EQ(w.IPAddrGrid()->contextMenuPolicy(), Qt::CustomContextMenu);
    EXPECT_TRUE(w.AddGroup());
    w.CancelButton()->click();
    w.show();
    EXPECT_FALSE(w.UseRSSGrpFlag()->isChecked());
    EXPECT_TRUE(w.UseRSSGrpFlag()->isHidden());
    EXPECT_TRUE(w.GroupPages()->isHidden());
    EXPECT_FALSE(w.HTTPPageShown());
    EXPECT_FALSE(w.DeleteGroup());
    EXPECT_EQ(w.IPAddrGrid()->contextMenuPolicy(), Qt::NoContextMenu);
}

TEST_F(GlbDlgWindow, GroupPagesMembersReportAndFolders) {
    {
        TGlbDlg g;
        TGlbDlgModel m(g);
        m.Values().Stations = {{"7", "10.0.0.7", {}}, {"9", "10.0.0.9", {}}};
        m.Values().DataFolder = tmp_ + "/data/";
        m.Values().BackupFolder = tmp_ + "/backup/";
        ASSERT_TRUE(m.Save());
    }
    TGlbDlg g;
    TGlbDlgWindow w(g);
    QStringList answers;
    w.SetTextQuery([&](const QString&, const QString&, QString& v) {
        if (answers.isEmpty())
            return false;
        v = answers.takeFirst();
        return true;
    });
    w.show();
    w.UseRSSGrpFlag()->setChecked(true);
    EXPECT_FALSE(w.GroupMinus()->isEnabled());
    answers = QStringList{"", "group 1", "../up", "South"};
    EXPECT_TRUE(w.AddGroup());
    EXPECT_TRUE(w.AddGroup());
    EXPECT_FALSE(w.AddGroup());  // no folder name
    EXPECT_TRUE(w.AddGroup());
    ASSERT_EQ(w.GroupPages()->count(), 3);
    EXPECT_EQ(w.GroupPages()->tabText(0), "Group 1");
    EXPECT_EQ(w.GroupPages()->tabText(1), "group 1 (1)");
    EXPECT_TRUE(w.GroupMinus()->isEnabled());
    // "-" deletes the active page and activates the one before it.
    w.GroupPages()->setCurrentIndex(1);
    w.GroupMinus()->click();
    ASSERT_EQ(w.GroupPages()->count(), 2);
    EXPECT_EQ(w.GroupPages()->currentIndex(), 0);
    EXPECT_EQ(w.GroupPages()->tabText(1), "South");
    answers = QStringList{"SOUTH"};
    EXPECT_TRUE(w.RenameGroup());  // the other page's name: " (1)" appended
    EXPECT_EQ(w.GroupPages()->tabText(0), "SOUTH (1)");

    // A recorder of the static grid into the active group, once.
    w.IPAddrGrid()->setCurrentCell(1, 0);
    EXPECT_EQ(w.GridToGroupCaption(w.IPAddrGrid()), "9->SOUTH (1)");
    EXPECT_TRUE(w.AddGridRecorderToGroup(w.IPAddrGrid()));
    EXPECT_FALSE(w.AddGridRecorderToGroup(w.IPAddrGrid()));
    w.IPAddrGrid()->setCurrentCell(0, 0);
    EXPECT_TRUE(w.AddGridRecorderToGroup(w.IPAddrGrid()));
    QTreeWidget* members = w.ActiveMembers();
    ASSERT_NE(members, nullptr);
    ASSERT_EQ(members->topLevelItemCount(), 2);
    EXPECT_EQ(members->topLevelItem(0)->text(8), "C00");
    EXPECT_EQ(members->topLevelItem(1)->text(8), "C01");
    EXPECT_EQ(w.GridMenu(w.IPAddrGrid())->actions().at(0)->text(), "7->SOUTH (1)");

    members->setCurrentItem(members->topLevelItem(0));
    members->topLevelItem(0)->setSelected(true);
    EXPECT_TRUE(w.ToggleMemberKey());
    EXPECT_TRUE(w.ToggleMemberATS());
    EXPECT_TRUE(w.SetMemberColour(3));
    EXPECT_EQ(members->topLevelItem(0)->data(0, Qt::UserRole).toString(), "0x00800020");
    answers = QStringList{"0,5"};
    EXPECT_TRUE(w.EditMemberThreshold(2));
    answers = QStringList{"abc"};
    EXPECT_FALSE(w.EditMemberThreshold(1));
    // The member popup: the recorder as a disabled caption, then its commands; without
    // the sensor dialog the factor items are disabled.
    {
        const auto menu = w.MemberMenu();
        const QList<QAction*> a = menu->actions();
        QStringList texts;
        for (QAction* x : a)
            texts << x->text();
        EXPECT_EQ(texts, (QStringList{"9", "X", "Key", "Transmission factor 1", "Transmission factor 2",
                                      "Transmission factor 3", "Threshold 1", "Threshold 2", "Threshold 3", "Point",
                                      "ATS", "Color"}));
        EXPECT_FALSE(a[0]->isEnabled());
        EXPECT_FALSE(a[3]->isEnabled());
        EXPECT_TRUE(a[6]->isEnabled());
        ASSERT_NE(a.back()->menu(), nullptr);
        EXPECT_EQ(a.back()->menu()->actions().size(), 30);
    }
    EXPECT_FALSE(w.EditMemberFactors());
    w.SetFactorEditor([](std::array<int32_t, 8>& types, std::array<float, 8>& scales) {
        types[0] = 1;
        scales[0] = 2.5f;
        return true;
    });
    EXPECT_TRUE(w.EditMemberFactors());
    const QString s = QString::fromUtf8("\u0441");
    EXPECT_EQ(members->topLevelItem(0)->text(2), "2.5 V/m/" + s);
    EXPECT_EQ(members->topLevelItem(0)->text(6), "0.5");  // K2 had no unit when it was typed
    members->topLevelItem(1)->setSelected(false);

    QString file = tmp_ + "/groups.txt";
    w.SetFileQuery([&] { return file; });
    EXPECT_TRUE(w.ExportGroups());
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray report = f.readAll();
    const QByteArray head = "--- SOUTH (1) ---\r\n|\r\n9:\t\"Key\"=*\t\"K1\"=2.5 V/m/";
    EXPECT_TRUE(report.startsWith(head)) << report.constData();
    EXPECT_TRUE(report.contains("\r\n7:\t\t\t\t\t\t\t\t\"Point\"=C01\t\t\r\n\r\n|\r\n--- SOUTH (1) ---\r\n\r\n"))
        << report.constData();
    EXPECT_TRUE(report.endsWith("--- South ---\r\n|\r\n\r\n|\r\n--- South ---\r\n\r\n")) << report.constData();
    // A report the disk cannot take (16-byte file-size limit) is a failure, not a short file.
    file = tmp_ + "/groups-full.txt";
    EXPECT_EQ(ztest::WithFileSizeLimit(16, [&]() -> std::string { return w.ExportGroups() ? "reported success" : ""; }),
              "");
    EXPECT_FALSE(QFile::exists(file));

    // Save makes a folder per group page under the data folder.
    EXPECT_TRUE(w.SaveCommand());
    EXPECT_TRUE(QFileInfo(tmp_ + "/data/South").isDir());
    EXPECT_TRUE(QFileInfo(tmp_ + "/data/SOUTH (1)").isDir());
}

TEST_F(GlbDlgWindow, HTTPPageThroughItsControls) {
    TGlbDlg g;
    TGlbDlgWindow w(g);
    w.show();
    w.UseRSSGrpFlag()->setChecked(true);
    w.HTTPServerStr()->setText("alarm.local:8080");
    auto clickItem = [](QListWidget* l, int row, bool twice = false) {
        QTest::mouseClick(l->viewport(), Qt::LeftButton, {}, l->visualItemRect(l->item(row)).center());
        // The view takes a synthetic double click only after a real press; its signal then.
        if (twice)
            emit l->itemDoubleClicked(l->item(row));
    };
    for (QTabWidget* t : w.findChildren<QTabWidget*>())
        if (t->indexOf(w.HTTPPage()) >= 0)
            t->setCurrentWidget(w.HTTPPage());
    ASSERT_TRUE(w.HTTPEvents()->isVisible());
    clickItem(w.HTTPEvents(), 1);
    EXPECT_EQ(w.HTTPStr()->text(), "monitoring?Name=SLAC-&Value=&Description=&Place=");
    clickItem(w.HTTPEvents(), 4, true);
    EXPECT_EQ(w.HTTPStr()->text(), "monitoring?Name=SMLV-&Value=&Description=&Place=");
    w.HTTPPlus()->click();
    ASSERT_EQ(w.HTTPList()->count(), 1);
    EXPECT_EQ(w.HTTPList()->item(0)->text(), "http://alarm.local:8080/monitoring?Name=SMLV-&Value=&Description=&Place=");
    w.HTTPStr()->clear();
    w.HTTPPlus()->click();  // an empty field adds nothing
    EXPECT_EQ(w.HTTPList()->count(), 1);
    clickItem(w.HTTPList(), 0);
    EXPECT_EQ(w.HTTPStr()->text(), "monitoring?Name=SMLV-&Value=&Description=&Place=");
    w.HTTPList()->setCurrentRow(0);
    w.HTTPMinus()->click();
    EXPECT_EQ(w.HTTPList()->count(), 0);
}
