// The thin Qt form over the transport host, offscreen: it opens over a live host, follows the
// client list and the trace lines, stops the array test on a double click of the port name,
// and closes cleanly.
#include "link/transport/port_ip.h"
#include "link/transport/com_setup_dialog.h"
#include "link/transport/transport_host_window.h"
#include "tests/support/pty_pair.h"
#include "tests/link/transport/udp_peer.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTest>
#include <gtest/gtest.h>

using namespace zlink;

namespace {
QApplication* App() {
    static int argc = 1;
    static char name[] = "test_transport_window";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return app;
}

template <class F>
bool Pump(F f, int ms = 3000) {
    return WaitUntil([&] {
        QApplication::processEvents();
        return f();
    }, ms);
}

std::unique_ptr<TUDPDebugWin> MakeHost() {
    App();
    TIPPortParams p;
    p.localAddr = UdpPeer::Addr("127.0.0.1");
    const auto params = p.Encode();
    return std::make_unique<TUDPDebugWin>(nullptr, pkUDP, 0, false, 0, params.data(), 20);
}
}  // namespace

TEST(HostWindow, ShowsClientsAndTraceLinesAndClosesCleanly) {
    auto host = MakeHost();
    ASSERT_TRUE(host->Transport());
    UdpPeer peer;
    host->DefaultClient()->SetPort(peer.port);
    auto* form = new TUDPDebugWinForm(host.get());
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    EXPECT_FALSE(form->PortNameLabel()->text().isEmpty());

    ASSERT_EQ(form->ClientList()->count(), 1);  // the default client
    QObject probe;
    host->RegisterClient(&probe, 0, {}, 0xFFFF, "probe");
    ASSERT_TRUE(Pump([&] { return form->ClientList()->count() == 2; }));
    EXPECT_TRUE(form->ClientList()->item(1)->text().endsWith(" (probe)"));

    // A real packet out makes a packet line in the form's out memo.
    TTraceOptions o;
    o.packetTrace = true;
    host->SetTraceOptions(o);
    ASSERT_TRUE(host->SendTest0(false));
    ASSERT_FALSE(peer.Recv().empty());
    const QString line = QString::asprintf("%4.4x 08 ", peer.port);  // peer port, then the flags of kind 2
    ASSERT_TRUE(Pump([&] { return form->Memo(mPacketOut)->toPlainText().contains(line); }))
        << form->Memo(mPacketOut)->toPlainText().toStdString();

    host->UnregisterClient(&probe);
    ASSERT_TRUE(Pump([&] { return form->ClientList()->count() == 1; }));
    form->close();
    delete form;
    host.reset();
}

TEST(HostWindow, DoubleClickOnThePortNameStopsTheArrayTest) {
    auto host = MakeHost();
    ASSERT_TRUE(host->Transport());
    UdpPeer peer;
    host->DefaultClient()->SetPort(peer.port);
    TUDPDebugWinForm form(host.get());
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

    form.StartTestArray(false);
    ASSERT_TRUE(form.TestArrayRunning());
    // The array goes out again and again while the test runs.
    int arrays = 0;
    ASSERT_TRUE(Pump([&] {
        while (!peer.Recv(0).empty())
            ++arrays;
        return arrays >= 3;
    }));
    QTest::mouseDClick(form.PortNameLabel(), Qt::LeftButton);
    EXPECT_FALSE(form.TestArrayRunning());

    // Nothing more is queued once it stopped.
    ASSERT_TRUE(host->Transport()->WaitIdleFor(2000));
    const uint32_t sent = host->Transport()->Counters().messagesSent.load();
    Pump([] { return false; }, 100);
    EXPECT_EQ(host->Transport()->Counters().messagesSent.load(), sent);
    while (!peer.Recv(0).empty()) {
    }
    EXPECT_TRUE(peer.Recv(50).empty());
}

TEST(HostWindow, SerialPortsShowTheirSetupAndModemsTheirConsole) {
    App();
    testsupport::PtyPair pty;
    ASSERT_TRUE(pty.Ok());
    TComPortParams p;
    p.name = pty.Path();
    p.dcb.baudRate = 115200;
    const auto params = p.Encode();
    TUDPDebugWin host(nullptr, pkModem, 65502, false, 0, params.data(), static_cast<int>(params.size()));
    ASSERT_TRUE(host.Transport());
    host.SetDialNumber("5551234", 0);
    TUDPDebugWinForm form(&host);
    EXPECT_EQ(form.PortNameLabel()->text(), "MODEM");
    bool setupShown = false;
    for (auto* b : form.findChildren<QPushButton*>())
        setupShown = setupShown || (b->text() == "Setup" && !b->isHidden());
    EXPECT_TRUE(setupShown);
    ASSERT_NE(form.ModemCommand(), nullptr);
    EXPECT_EQ(form.ModemCommand()->currentText(), "DT5551234");  // the dial command, not sent
    EXPECT_TRUE(pty.Read(0, 100).empty());
    // Enter sends the text as one AT command and keeps it in the history.
    form.ModemCommand()->setEditText("i4");
    QTest::keyClick(form.ModemCommand()->lineEdit(), Qt::Key_Return);
    const auto written = pty.Read(5);
    EXPECT_EQ(std::string(written.begin(), written.end()), "ATI4\r");
    EXPECT_GE(form.ModemCommand()->findText("i4"), 0);
    // What the modem says shows on the console.
    pty.Write(std::string("\r\nOK\r\n"));
    ASSERT_TRUE(Pump([&] { return form.Memo(mModem)->toPlainText().contains("OK"); }));
}

TEST(ComSetupDialog, RefusesWhatTheLineCannotTake) {
    App();
    TComPortParams p;
    p.name = "COM2";
    p.dcb.baudRate = 14400;  // kept from an old record: shown, refused on OK
    TComSetupDialog d(p, true);
    EXPECT_EQ(d.Rate()->currentText(), "14400");
    EXPECT_EQ(d.Device()->currentText(), "COM2");
    d.accept();
    EXPECT_EQ(d.result(), QDialog::Rejected);
    EXPECT_FALSE(d.Error()->isHidden());
    d.Rate()->setCurrentText("19200");
    d.Parity()->setCurrentIndex(parOdd);
    d.Flow()->setCurrentIndex(flowXonXoff);
    d.accept();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    const TComPortParams out = d.Result();
    EXPECT_EQ(out.dcb.baudRate, 19200u);
    EXPECT_EQ(out.dcb.parity, parOdd);
    EXPECT_TRUE(out.dcb.flags & dcbOutX);
}
