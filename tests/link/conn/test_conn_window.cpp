// The thin connection window over the manager: pages and captions follow the manager, the
// selector and the tabs stay in step, the apply button switches the current page.
#include "core/cmdline.h"
#include "link/conn/conn_scenario_form.h"
#include "link/conn/conn_serial_line_form.h"
#include "link/conn/conn_window.h"
#include "platform/hublix.h"
#include "platform/registry.h"
#include "tests/peers/recorder/sim_recorder.h"
#include "tests/support/pty_pair.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QTableWidget>
#include <QToolButton>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

using namespace zlink;

namespace {

QApplication* App() {
    static int argc = 1;
    static char name[] = "test_conn_window";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return app;
}

TEnumAdaptersFn TwoAdapters() {
    return [](uint8_t* buf, uint32_t* size) {
        const char* ips[] = {"10.0.0.1", "10.1.0.1"};
        const uint32_t need = 2 * kAdapterRecordSize;
        if (*size < need) {
            *size = need;
            return kHublixBufferOverflow;
        }
        std::memset(buf, 0, *size);
        for (int i = 0; i < 2; ++i) {
            uint8_t* r = buf + i * kAdapterRecordSize;
            PutU32(r, i == 0 ? kAdapterRecordSize : 0);
            std::memcpy(r + 432, ips[i], std::strlen(ips[i]));
            std::memcpy(r + 448, "255.255.255.0", 13);
        }
        *size = need;
        return 0;
    };
}

}  // namespace

TEST(ConnWindow, FollowsTheManager) {
    App();
    core::SetCommandLine(QStringList{});
    platform::RegistryKey(core::kKeyZelvo).EraseSection("COM");
    TConnFormOptions o;
    o.enumAdapters = TwoAdapters();
    o.startTimer = false;
    TRSSConnForm form(o);
    ASSERT_TRUE(form.FormCreate());
    TRSSConnWindow w(&form);
    SetRSSConnWindow(&w);
    EXPECT_EQ(w.windowTitle(), "SSR distributor");
    ASSERT_EQ(w.Pages()->count(), 4);
    EXPECT_EQ(w.Pages()->tabText(0), "TCP: 10.0.0.1");
    EXPECT_EQ(w.Pages()->tabText(3), "-");
    EXPECT_EQ(w.AdapterSelector()->count(), 2);
    EXPECT_EQ(w.ApplyButton()->text(), "Not use TCP");
    // The selector moves the tabs to the adapter's TCP page, and back.
    w.AdapterSelector()->setCurrentIndex(1);
    EXPECT_EQ(w.Pages()->currentIndex(), 2);
    EXPECT_EQ(w.ApplyButton()->text(), "Use TCP");
    w.Pages()->setCurrentIndex(1);
    EXPECT_EQ(w.AdapterSelector()->currentIndex(), 0);
    // Apply on the UDP page of adapter 0 stops it.
    QTest::mouseClick(w.ApplyButton(), Qt::LeftButton);
    EXPECT_FALSE(form.PageInUse(1));
    EXPECT_EQ(w.Pages()->tabText(1), "-");
    EXPECT_EQ(w.ApplyButton()->text(), "Use UDP");
    EXPECT_TRUE(ShowRSSConnForm(true));
    EXPECT_FALSE(ShowRSSConnForm(false));
    SetRSSConnWindow(nullptr);
    EXPECT_FALSE(ShowRSSConnForm(true));
    // Closing writes the window's position.
    w.move(40, 50);
    const QRect at = w.geometry();
    form.FinalizeTranspotrs();
    EXPECT_EQ(form.LoadWindowRect(QRect(), QSize(10000, 10000)), at);
}

namespace {
template <class F>
bool PumpUntil(F f, int ms = 4000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        if (f())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return f();
}
}  // namespace

TEST(ConnWindow, ScenarioPanelWithItsSwitchSendsThroughTheUDPPage) {
    App();
    platform::RegistryKey(core::kKeyZelvo).EraseSection("COM");
    TConnFormOptions o;
    o.enumAdapters = TwoAdapters();
    o.startTimer = false;
    {
        // Without the switch there is no panel.
        core::SetCommandLine(QStringList{});
        TRSSConnForm form(o);
        ASSERT_TRUE(form.FormCreate());
        TRSSConnWindow w(&form);
        EXPECT_EQ(w.Scenario(), nullptr);
        EXPECT_EQ(w.SerialTab(), -1);
    }
    core::SetCommandLine(QStringList{"Scenario"});
    simrec::SimRecorder rec("127.0.0.2", 32794);
    ASSERT_TRUE(rec.Start());
    TRSSConnForm form(o);
    ASSERT_TRUE(form.FormCreate());
    TRSSConnWindow w(&form);
    w.show();
    TScenarioPanel* panel = w.Scenario();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->ShowButton()->text(), "v");
    EXPECT_FALSE(panel->Grid()->isVisible());
    QTest::mouseClick(panel->ShowButton(), Qt::LeftButton);
    EXPECT_EQ(panel->ShowButton()->text(), "^");
    EXPECT_TRUE(panel->Grid()->isVisible());
    // Typed into the grid: the empty-row rule follows.
    QTableWidget* g = panel->Grid();
    g->item(0, scDest)->setText("127.0.0.2:32794");
    g->item(0, scCommand)->setText("$46");
    g->item(0, scWords)->setText("1,2");
    EXPECT_EQ(g->rowCount(), 2);
    // The flags are switched by a double click, not typed.
    EXPECT_FALSE(g->item(0, scAnswer)->flags() & Qt::ItemIsEditable);
    emit g->cellDoubleClicked(0, scAnswer);
    EXPECT_EQ(g->item(0, scAnswer)->text(), "D");
    // On a TCP page nothing goes out.
    w.Pages()->setCurrentIndex(0);
    g->setCurrentCell(0, 0);
    QTest::mouseClick(panel->RunRowButton(), Qt::LeftButton);
    EXPECT_EQ(panel->StatusLine()->text(), "Messages are sent through a UDP page only");
    w.Pages()->setCurrentIndex(1);
    g->setCurrentCell(0, 0);
    QTest::mouseClick(panel->RunRowButton(), Qt::LeftButton);
    ASSERT_TRUE(PumpUntil([&] { return panel->StatusLine()->text() == "Delivery successful"; }));
    ASSERT_EQ(rec.Messages().size(), 1u);
    EXPECT_EQ(rec.Messages()[0].command, 0x46);
    EXPECT_EQ(rec.Messages()[0].flags, 0x04);
    EXPECT_EQ(g->item(0, scCommand)->text(), "0046");
    EXPECT_EQ(g->item(0, scWords)->text(), "0001 0002");
    // Closing the window while a run waits ends the run.
    g->item(0, scDest)->setText("127.0.0.2:40002");
    QTest::mouseClick(panel->RunAllButton(), Qt::LeftButton);
    ASSERT_TRUE(PumpUntil([&] { return panel->Model().Running(); }));
    w.close();
    EXPECT_FALSE(panel->Model().Running());
    core::SetCommandLine(QStringList{});
}

TEST(ConnWindow, SerialLineTabOpensAndClosesTheLine) {
    App();
    platform::RegistryKey(core::kKeyZelvo).EraseSection("COM");
    core::SetCommandLine(QStringList{"SerialLine"});
    testsupport::PtyPair pty;
    ASSERT_TRUE(pty.Ok());
    TConnFormOptions o;
    o.enumAdapters = TwoAdapters();
    o.startTimer = false;
    QStringList messages;
    o.message = [&](const QString& m) { messages << m; };
    TRSSConnForm form(o);
    ASSERT_TRUE(form.FormCreate());
    EXPECT_EQ(form.SerialLine(), nullptr) << "not in use until asked";
    TRSSConnWindow w(&form);
    ASSERT_EQ(w.SerialTab(), 4);
    EXPECT_EQ(w.Pages()->tabText(4), "-");
    w.Pages()->setCurrentIndex(4);
    EXPECT_EQ(w.ApplyButton()->text(), "Use COM");
    w.SerialLinePanel()->Device()->setCurrentText(QString::fromStdString(pty.Path()));
    QTest::mouseClick(w.ApplyButton(), Qt::LeftButton);
    ASSERT_NE(form.SerialLine(), nullptr) << messages.join("|").toStdString();
    EXPECT_EQ(w.Pages()->currentIndex(), 4);
    EXPECT_EQ(w.Pages()->tabText(4), "COM: " + QString::fromStdString(pty.Path()));
    EXPECT_EQ(w.ApplyButton()->text(), "Not use COM");
    EXPECT_FALSE(w.SerialLinePanel()->Device()->isEnabled());
    // The line is saved in use, and the next start opens it again.
    form.FinalizeTranspotrs();
    EXPECT_EQ(form.SerialLine(), nullptr);
    {
        TRSSConnForm again(o);
        ASSERT_TRUE(again.FormCreate());
        ASSERT_NE(again.SerialLine(), nullptr);
        EXPECT_EQ(again.SerialLineOptions().port.name, pty.Path());
        again.StopSerialLine();
    }
    // A line that cannot be opened is told and leaves the tab unused.
    w.Pages()->setCurrentIndex(4);
    w.SerialLinePanel()->Device()->setCurrentText("/dev/zelvo-no-line");
    QTest::mouseClick(w.ApplyButton(), Qt::LeftButton);
    EXPECT_EQ(form.SerialLine(), nullptr);
    ASSERT_FALSE(messages.isEmpty());
    EXPECT_TRUE(messages.back().startsWith("Port create error: /dev/zelvo-no-line")) << messages.back().toStdString();
    EXPECT_EQ(w.Pages()->tabText(4), "-");
    core::SetCommandLine(QStringList{});
}
