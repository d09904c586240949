// The settings window offscreen, driven through its controls.

#include "app/glb_dlg_window.h"
#include "platform/registry.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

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
    EXPECT_EQ(Stored("FilterList", "FilterListCount"), QStringLiteral("<missing>"));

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
    // Without a handler the dialogs of other windows' buttons do nothing.
    for (auto h : {TGlbDlgWindow::THook::Graphics, TGlbDlgWindow::THook::Spectrums, TGlbDlgWindow::THook::Windows,
                   TGlbDlgWindow::THook::Filters, TGlbDlgWindow::THook::TcpUdp})
        w.HookButton(h)->click();
    EXPECT_TRUE(w.isVisible());
    int filters = 0, coords = 0;
    w.SetHook(TGlbDlgWindow::THook::Filters, [&](TGlbDlgWindow&) { ++filters; });
    w.SetHook(TGlbDlgWindow::THook::Coordinates, [&](TGlbDlgWindow&) { ++coords; });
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
