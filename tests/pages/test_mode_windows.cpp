// The Mode sheet of the recorder page's form, the synchronous-start window and the TCP
// connection-time window offscreen, over simulated recorders through the real command layer.
#include "pages/rss_tab_form.h"
#include "pages/rss_page_texts.h"
#include "pages/sync_start_dlg.h"
#include "pages/tcp_conn_time_dlg.h"
#include "link/conn/conn_texts.h"
#include "tests/pages/pages_layer_test.h"
#include "tests/support/rss_fixture.h"
#include "tests/support/qt_app_env.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

using namespace testsupport;

namespace {

[[maybe_unused]] ::testing::Environment* const g_env = testsupport::AddQtAppEnv();

// Answers the modal windows that come up while it lives: handler gets each new one and
// returns true once it has dealt with it.
class ModalWatcher {
public:
    explicit ModalWatcher(std::function<bool(QWidget*)> handler) : handler_(std::move(handler)) {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (QWidget* w = QApplication::activeModalWidget())
                handler_(w);
        });
        timer_.start(20);
    }

private:
    std::function<bool(QWidget*)> handler_;
    QTimer timer_;
};

struct Station {
    std::unique_ptr<simrec::SimRecorder> udp;
    std::unique_ptr<simrec::SimCommandSet> set;
    std::unique_ptr<QWidget> sheet;  // the recorder panel's tab sheet
    pages::TRSSTabForm* form = nullptr;
    int idles = 0;
};

class ModeWindows : public pagestest::PagesLayerTest {
protected:
    ModeWindows() : PagesLayerTest({{17, "10.0.0.5"}, {18, "10.0.0.7"}, {19, "10.0.0.3"}}) {}
    void SetUp() override {
        PagesLayerTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(Create());
    }
    void TearDown() override {
        for (auto& s : stations)
            s->sheet.reset();
        PumpFor(20);
        for (auto& s : stations)
            s->udp->Stop();
        stations.clear();
        EndLayer();
    }
    Station& Add(uint16_t rss, const char* address) {
        auto s = std::make_unique<Station>();
        s->udp = std::make_unique<simrec::SimRecorder>(address, 32794);
        EXPECT_TRUE(s->udp->Start());
        s->set = std::make_unique<simrec::SimCommandSet>(root / std::to_string(rss), rss);
        s->set->Drives().AddDrive(0, 4096, 1000);
        s->set->Drives().AddDrive(3, 8192, 1000);
        WriteFile(s->set->Drives().DrivePath(3) / "A1.ZDB", Pattern(1000, 2));
        s->set->Attach(*s->udp);
        s->sheet = std::make_unique<QWidget>();
        s->sheet->resize(700, 400);
        s->form = new pages::TRSSTabForm(s->sheet.get());
        s->form->resize(700, 400);
        app::TRSSPageCallbacks cb;
        Station* sp = s.get();
        cb.onIdleChange = [sp](app::IRSSTabPage*, bool idle) { sp->idles += idle ? 1 : 0; };
        s->form->SetCallbacks(cb);
        s->form->SetRSSNum(rss);
        s->sheet->show();
        // Showing reports the idle state once: the refresh's own end comes after that.
        const int before = sp->idles;
        s->form->InitConnection(true);
        EXPECT_TRUE(Pump([&] { return sp->idles > before && s->form->IsIdle() && !s->form->Drives().isEmpty(); }));
        stations.push_back(std::move(s));
        return *stations.back();
    }

    std::vector<std::unique_ptr<Station>> stations;
};

}  // namespace

TEST_F(ModeWindows, TheModeSheetStartsAndStops) {
    Station& s = Add(17, "10.0.0.5");
    pages::TRSSTabForm& f = *s.form;
    f.ModeSelector()->setCurrentIndex(1);
    EXPECT_EQ(f.AppSltr()->count(), 6);
    EXPECT_EQ(f.ParamDiskSltr()->count(), 2);
    EXPECT_EQ(f.DataDiskSltr()->itemText(1), "3");
    // Both drive selectors start on the last drive; the operator takes RAM for the parameters.
    EXPECT_EQ(f.ParamDiskSltr()->currentText(), "3");
    EXPECT_EQ(f.DataDiskSltr()->currentText(), "3");
    f.AppSltr()->setCurrentIndex(1);
    f.ParamDiskSltr()->setCurrentIndex(0);
    QTest::mouseClick(f.RunBtn(), Qt::LeftButton);
    ASSERT_TRUE(Pump([&] { return f.AppNameLbl()->text() == "Detection record"; }));
    EXPECT_EQ(s.set->Starts(), (std::vector<std::array<uint16_t, 3>>{{2, 0, 3}}));
    EXPECT_TRUE(f.RunBtn()->isChecked());
    EXPECT_EQ(f.RunBtn()->text(), "Stop");
    EXPECT_EQ(f.RunBtn()->toolTip(), "Stop application");
    EXPECT_TRUE(f.AppGrid()->isVisible());
    EXPECT_EQ(f.AppGrid()->item(0, 4)->text(), "Det.");
    EXPECT_EQ(f.GetSelectedApp(), 2);
    EXPECT_TRUE(f.RunButtonDown());

    QTest::mouseClick(f.RunBtn(), Qt::LeftButton);
    ASSERT_TRUE(Pump([&] { return f.AppNameLbl()->text() == "Not recording"; }));
    EXPECT_FALSE(f.RunBtn()->isChecked());
    EXPECT_EQ(f.RunBtn()->text(), "Start");
    EXPECT_FALSE(f.AppGrid()->isVisible());
    EXPECT_EQ(s.set->Starts().back(), (std::array<uint16_t, 3>{0, 0, 3}));

    // The main window's "apply" runs through the same page.
    s.set->ClearHistory();
    const int idles = s.idles;
    f.ApplySystemParams();
    ASSERT_TRUE(Pump([&] { return s.idles > idles && f.IsIdle(); }));
    EXPECT_EQ(s.set->Starts().back(), (std::array<uint16_t, 3>{5, 3, 3}));
}

TEST_F(ModeWindows, SynchronousStartWindowOverThreeRecorders) {
    Station& a = Add(17, "10.0.0.5");
    Station& b = Add(18, "10.0.0.7");
    Station& c = Add(19, "10.0.0.3");
    c.set->SetStartIgnored(true);
    pages::TRSSTabForm& f = *a.form;
    f.ModeSelector()->setCurrentIndex(1);
    QTest::mouseClick(f.SynchroFlag(), Qt::LeftButton);
    ASSERT_TRUE(f.SynchroFlag()->isChecked());
    f.AppSltr()->setCurrentIndex(0);  // forced record
    EXPECT_TRUE(b.form->SynchroFlag()->isChecked());

    QString closing, lastStatus;
    bool sawProgress = false, closed = false;
    ModalWatcher watch([&](QWidget* w) {
        if (w->objectName() == "SyncStartClosing") {
            closing = static_cast<QMessageBox*>(w)->text();
            static_cast<QMessageBox*>(w)->accept();
            return true;
        }
        if (auto* dlg = qobject_cast<pages::TSyncStartDlg*>(w)) {
            sawProgress = sawProgress || dlg->StatusProgress()->isVisible();
            lastStatus = dlg->StatusLbl()->text();
            if (!closing.isEmpty() && !closed) {
                EXPECT_FALSE(dlg->StatusProgress()->isVisible());
                EXPECT_FALSE(dlg->StartBtn()->isEnabled());
                EXPECT_EQ(dlg->windowTitle(), "Synchronous start");
                closed = true;
                QTest::mouseClick(dlg->OKBtn(), Qt::LeftButton);
            }
            return true;
        }
        return false;
    });
    QTest::mouseClick(f.RunBtn(), Qt::LeftButton);  // returns when the window has closed
    EXPECT_TRUE(closed);
    EXPECT_TRUE(sawProgress);
    EXPECT_EQ(closing, "Application started in 2 SSR");
    EXPECT_EQ(lastStatus, "SSR 19: application not started.");
    EXPECT_FALSE(pages::SyncStartRunning());
    for (Station* s : {&a, &b, &c})
        EXPECT_EQ(s->set->Starts(), (std::vector<std::array<uint16_t, 3>>{{1, 3, 3}})) << s->set->Number();
    ASSERT_TRUE(Pump([&] { return c.form->AppNameLbl()->text() == "Not recording"; }));
    EXPECT_EQ(b.form->AppNameLbl()->text(), "Forced record");
    EXPECT_TRUE(b.form->RunBtn()->isChecked());
}

TEST_F(ModeWindows, ConnectionTimeWindow) {
    Station& s = Add(17, "10.0.0.5");
    const QDateTime now(QDate(2026, 12, 29), QTime(8, 0, 0));
    double connTime = 0;
    pages::TTCPConnTimeDlg dlg({"17"}, connTime, [&] { return now; });
    dlg.show();
    EXPECT_EQ(dlg.TCPConnTimeStr()->text(), "29/12/2026 09:00:00");
    EXPECT_EQ(dlg.SetTCPConnTimeBtn()->text(), "Set");
    EXPECT_EQ(dlg.RSSList()->topLevelItemCount(), 1);

    // An impossible date: the message, nothing sent.
    std::vector<QString> errors;
    ModalWatcher watch([&](QWidget* w) {
        if (w->objectName() != "ConnTimeError")
            return false;
        errors.push_back(static_cast<QMessageBox*>(w)->text());
        static_cast<QMessageBox*>(w)->accept();
        return true;
    });
    dlg.TCPConnTimeStr()->selectAll();
    QTest::keyClicks(dlg.TCPConnTimeStr(), "31022027080000");
    EXPECT_EQ(dlg.TCPConnTimeStr()->text(), "31/02/2027 08:00:00");
    QTest::mouseClick(dlg.SetTCPConnTimeBtn(), Qt::LeftButton);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].contains("31/02/2027 08:00:00"));
    EXPECT_TRUE(dlg.OKBtn()->isEnabled());
    PumpFor(50);
    EXPECT_EQ(s.set->Executed(0x1101), 0);

    // A time in the past goes as 2 minutes.
    dlg.TCPConnTimeStr()->selectAll();
    QTest::keyClicks(dlg.TCPConnTimeStr(), "29122026070000");
    QTest::mouseClick(dlg.SetTCPConnTimeBtn(), Qt::LeftButton);
    EXPECT_EQ(dlg.SetTCPConnTimeBtn()->text(), "Break");
    EXPECT_FALSE(dlg.OKBtn()->isEnabled());
    ASSERT_TRUE(Pump([&] { return dlg.OKBtn()->isEnabled(); }));
    EXPECT_EQ(s.set->ConnMinutes(), 2u);
    EXPECT_EQ(dlg.TCPConnTimeStr()->text(), "29/12/2026 08:02:00");
    EXPECT_EQ(dlg.RSSList()->topLevelItem(0)->text(1), "Success");
    EXPECT_EQ(dlg.StatusLbl()->text(), "Success");
    EXPECT_EQ(errors.size(), 1u);
    EXPECT_EQ(connTime, double(now.addSecs(120).toMSecsSinceEpoch()));
    QTest::mouseClick(dlg.OKBtn(), Qt::LeftButton);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
}
