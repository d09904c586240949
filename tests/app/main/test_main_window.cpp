// The main window over real sockets: the connection window on an adapter address of the
// test's own, the simulated recorders calling in over TCP or reporting over UDP, and the
// page double in place of the recorder pages.
#include "app/about_box.h"
#include "app/file_monitor.h"
#include "app/main_texts.h"
#include "app/main_window.h"
#include "app/pc_panel.h"
#include "app/rss_connector.h"
#include "core/cmdline.h"
#include "core/progress_forms.h"
#include "core/threads.h"
#include "core/trace.h"
#include "core/watchdog_link.h"
#include "link/rss/rss_command_layer.h"
#include "network/registry_link.h"
#include "platform/registry.h"
#include "platform/watchdog_shm.h"
#include "settings/settings_glb.h"
#include "tests/app/main/page_double.h"
#include "tests/peers/recorder/sim_commands.h"
#include "tests/peers/recorder/sim_recorder.h"
#include "tests/peers/recorder_tcp/sim_recorder_tcp.h"
#include "tests/peers/recorder_tcp/sim_tcp_server.h"
#include "tests/support/link_fixture.h"
#include "tests/support/modal_answer.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPixmap>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QTableWidget>
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

namespace {

using testsupport::Pump;
using testsupport::PumpFor;
using testsupport::TPageDouble;

QApplication* GuiApp() {
    static int argc = 1;
    static char name[] = "zelvo-main-test";
    static char* argv[] = {name, nullptr};
    static auto* a = new app::TZelvo41Application(argc, argv);
    return a;
}

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        GuiApp();
        core::SetCommandLine(QStringList{});
        app::MainTexts().Select(core::kLangEnglish);
        platform::RegistryKey reg(core::kKeyZelvo);
        reg.EraseSection("COM");
        reg.Flush();
        static int n = 10;
        pc = "10.0.0." + std::to_string(++n);
        tmp = QString::fromLocal8Bit(qgetenv("ZELVO_TEST_TMP")) + "/t" + QString::number(n);
        QDir().mkpath(tmp);
        testsupport::PageLog().clear();
        opts.pageFactory = [](QWidget* parent) { return new TPageDouble(parent); };
        opts.conn.enumAdapters = testsupport::Adapters({{pc, "255.255.255.0"}});
        opts.conn.startTimer = false;
        opts.question = [this](const QString& text) {
            questions << text;
            return false;
        };
        opts.nowMs = [this] { return now; };
        opts.startTimer = false;
        opts.startMonitor = false;
        // Registration asked once (No) is asked again next time; Yes is never asked again.
    }
    void TearDown() override {
        form.reset();
        PumpFor(20);
        core::FreeLoaderForm();
        core::ShutdownThreads();
        core::ResetThreadsAfterShutdown();
    }
    void Create(bool control = true) {
        form = std::make_unique<app::TZelvo41Form>(control, opts);
        form->FormCreate({});
        form->SetPCDir(tmp);
    }
    TPageDouble* PageOf(int rss) { return dynamic_cast<TPageDouble*>(form->FindPage(rss)); }
    void CallIn(simrec::SimRecorderTcp& rec, uint16_t flags = 0) {
        bool ok = false;
        for (int i = 0; i < 40 && !ok; ++i)
            if (!(ok = rec.Connect(pc)))
                PumpFor(50);
        ASSERT_TRUE(ok);
        ASSERT_TRUE(rec.Announce(flags));
        ASSERT_TRUE(Pump([&] { return PageOf(rec.Number()) != nullptr; })) << "no page for " << rec.Number();
    }
    // One tick of the one-second timer a second later, with what it posts handled.
    void Tick() {
        now += 1000;
        form->RSSTimerTick();
        PumpFor(10);
    }

    std::string pc;
    QString tmp;
    double now = 1000;
    QStringList questions;
    app::TMainOptions opts;
    std::unique_ptr<app::TZelvo41Form> form;
};

TEST_F(MainWindowTest, ControlAndViewerModesAndWhatTheyWriteAtExit) {
    platform::RegistryKey(core::kKeyZelvo).DeleteValue(QString(), "WindowPos_Left");
    Create(false);
    EXPECT_EQ(form->ConnForm(), nullptr);
    EXPECT_TRUE(form->findChild<QWidget*>("RSSPanel")->isHidden());
    EXPECT_FALSE(form->SSRMenu()->menuAction()->isVisible());
    form.reset();
    EXPECT_FALSE(platform::RegistryKey(core::kKeyZelvo).ValueExists(QString(), "WindowPos_Left"));  // a viewer writes nothing

    Create(true);
    ASSERT_NE(form->ConnForm(), nullptr);
    EXPECT_NE(form->CommandLayer(), nullptr);
    EXPECT_EQ(questions.size(), 2);  // the registration question, asked again because No was the answer
    form.reset();
    EXPECT_TRUE(platform::RegistryKey(core::kKeyZelvo).ValueExists(QString(), "WindowPos_Left"));
}

// A first start (no settings) lists the user's data folder, made for it, never the folder of
// the program itself, whose files the PC panel would otherwise offer to delete.
TEST_F(MainWindowTest, FirstStartListsTheUserDataFolderNotTheProgramsOwn) {
    ASSERT_EQ(app::GlbDlg(), nullptr);
    const QString data = QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME")) + "/Zelvo41/";
    QDir(data).removeRecursively();
    platform::RegistryKey reg(core::kKeyZelvo);
    reg.EraseSection("Data");
    reg.Flush();
    form = std::make_unique<app::TZelvo41Form>(true, opts);
    form->FormCreate({});
    EXPECT_EQ(form->PCDir(), data);
    EXPECT_TRUE(QDir(data).exists());
    ASSERT_TRUE(Pump([&] { return !form->PCPanel()->Listing(); }));
    const QString self = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    for (const app::TPCListItem* it : form->PCPanel()->Items())
        EXPECT_NE(it->name, self);
    EXPECT_EQ(app::GlbDlg()->GetBackupFolder(), data);
    form.reset();
    // The settings written at the end name that folder.
    EXPECT_EQ(platform::RegistryKey(core::kKeyZelvo).ReadString("Data", "Folder", QString()), data);
}

TEST_F(MainWindowTest, MenusAsLaidOut) {
    Create();
    QStringList top;
    for (QAction* a : form->menuBar()->actions())
        top << a->text();
    EXPECT_EQ(top, (QStringList{"&File", "SSR", "Connections", "View", "Help"}));
    QStringList help;
    for (QAction* a : form->HelpMenu()->actions())
        if (a->isVisible())
            help << (a->isSeparator() ? "-" : a->text());
    EXPECT_EQ(help, (QStringList{"Русский (Russian)", "Английский (English)", "-", "About"}));
}

TEST_F(MainWindowTest, FileMenuIsThePCPanelsAndSetupFollowsTheRecorderMenu) {
    for (bool control : {false, true}) {
        Create(control);
        QMenu* file = form->menuBar()->actions().first()->menu();
        ASSERT_NE(file, nullptr);
        QStringList names;
        for (QAction* a : file->actions())
            if (!a->isSeparator())
                names << a->objectName();
        EXPECT_EQ(names.first(), "mmPCFileOpen");
        EXPECT_EQ(names.last(), "mmFileExit");
        for (const char* n : {"mmPCFileCopyAll", "mmPCFileSensors", "mmCreateSensorFile", "mmPCFileZDBFragment",
                              "mmFileSetup", "mmFileRegister", "mmFileResetLog"})
            EXPECT_TRUE(names.contains(n)) << n;
        emit file->aboutToShow();
        EXPECT_EQ(form->Action("mmFileSetup")->isEnabled(), control);
        // Record commands without their hooks stay off.
        EXPECT_FALSE(form->Action("mmPCFileCSSConvert")->isEnabled());
        form.reset();
    }
}

// "PC panel" in the View menu takes the File menu's items of the panel with it; the file
// list's height over the parameters grid comes back from the stored value; the catalogue
// view, not part of this build, cannot be chosen.
TEST_F(MainWindowTest, PCPanelItemsGoWithThePanelAndItsListHeightIsKept) {
    platform::RegistryKey reg(core::kKeyZelvo);
    reg.WriteInteger(QString(), "WindowPos_Width", 1000);
    reg.WriteInteger(QString(), "WindowPos_Height", 700);
    reg.WriteBool(QString(), "WindowPos_Maximize", false);
    reg.WriteInteger(QString(), "WindowPos_PCFilePanel_Height", 300);
    reg.WriteBool(QString(), "WindowPos_PCPanel_Explorer", false);
    reg.Flush();
    Create();
    form->show();
    form->ReadLayout(1280, 1024);
    PumpFor(20);
    EXPECT_EQ(form->PCPanel()->ViewHeight(), 300);
    // The stored view is the catalogue page.
    EXPECT_TRUE(form->Action("miDatabase")->isChecked());
    EXPECT_TRUE(form->Action("miDatabase")->isEnabled());
    EXPECT_TRUE(form->PCPanel()->CatalogueShown());
    for (const char* b : {"btnPCFileOpen", "btnPCFileCopy", "btnPCFileDelete", "btnFileConvert", "btnFileInt",
                          "btnFileDiff", "btnFileDelMean", "btnSelectTimeFreqInt"})
        EXPECT_NE(form->findChild<QWidget*>(b), nullptr) << b;

    form->Action("miPCPanel")->trigger();
    EXPECT_TRUE(form->findChild<QWidget*>("PCPanel")->isHidden());
    for (const char* n : {"mmPCFileOpen", "mmPCFileConvert", "mmPCFileSensors", "mmPCFileZDBFragment", "miPCFiles"})
        EXPECT_FALSE(form->Action(n)->isVisible()) << n;
    for (const char* n : {"mmCreateConfigFile", "mmCreateSensorFile", "mmFileSetup", "mmFileResetLog", "mmFileExit"})
        EXPECT_TRUE(form->Action(n)->isVisible()) << n;
    form->Action("miPCPanel")->trigger();
    EXPECT_FALSE(form->findChild<QWidget*>("PCPanel")->isHidden());
    EXPECT_TRUE(form->Action("mmPCFileOpen")->isVisible());
    EXPECT_FALSE(form->Action("mmPCFileAnalize")->isVisible());  // only with the groups' check box

    form->PCPanel()->SetViewHeight(250);
    form.reset();
    EXPECT_EQ(platform::RegistryKey(core::kKeyZelvo).ReadInteger(QString(), "WindowPos_PCFilePanel_Height", 0), 250);
    EXPECT_FALSE(platform::RegistryKey(core::kKeyZelvo).ReadBool(QString(), "WindowPos_PCPanel_Explorer", true));
}

TEST_F(MainWindowTest, LayoutBoundsFromTheStoredValues) {
    Create();
    platform::RegistryKey reg(core::kKeyZelvo);
    reg.WriteInteger(QString(), "WindowPos_Left", -10);
    reg.WriteInteger(QString(), "WindowPos_Width", 1280);
    reg.WriteInteger(QString(), "WindowPos_PCPanel_Width", 5);
    reg.Flush();
    form->ReadLayout(1280, 1024);
    EXPECT_EQ(form->StoredRect().left, 0);
    EXPECT_EQ(form->PCPanelWidth(), 50);
    reg.WriteInteger(QString(), "WindowPos_Width", 800);
    reg.WriteInteger(QString(), "WindowPos_PCPanel_Width", 5000);
    reg.WriteInteger(QString(), "WindowPos_RSSFile_ColWidth_Time", 77);
    reg.Flush();
    form->ReadLayout(1280, 1024);
    EXPECT_EQ(form->StoredRect().left, 480);
    EXPECT_EQ(form->PCPanelWidth(), 750);  // the client width less 50
    EXPECT_EQ(app::RSSFileColumnWidths().time, 77);

}

// The menu items whose windows are not built yet say so, as the record commands do.
TEST_F(MainWindowTest, CommandsWhoseWindowsAreNotBuiltSaySo) {
    core::SetCommandLine(QStringList{"Camera"});
    Create();
    form->Selector()->setEditText("17");
    form->Connect(app::TConnectSender::ConnectItem);
    ASSERT_NE(PageOf(17), nullptr);
    form->UpdateSSRMenu();
    emit form->ViewMenu()->aboutToShow();
    for (const char* item : {"miTimeSetup", "miTimeGPS", "miUUTVDetect", "miUUTVUse", "miDirectView",
                             "miDirectRecord", "miCamera"}) {
        ASSERT_TRUE(form->Action(item)->isEnabled()) << item;
        QString said;
        testsupport::WhenModal<QMessageBox>([&](QMessageBox* box) {
            said = box->text();
            box->button(QMessageBox::Ok)->click();
        });
        form->Action(item)->trigger();
        EXPECT_EQ(said, "This command is not available in this build") << item;
    }
    core::SetCommandLine(QStringList{});
}

TEST_F(MainWindowTest, ConnectTwiceOnePageAndCloseRefusedWhileBusy) {
    Create();
    form->Selector()->setEditText("12345");
    form->Connect(app::TConnectSender::ConnectItem);
    form->Selector()->setEditText("12345");
    form->Connect(app::TConnectSender::ConnectItem);
    ASSERT_EQ(form->PageCount(), 1);
    EXPECT_EQ(PageOf(12345)->initCalls, 2);
    int items = 0;
    for (int i = 0; i < form->Selector()->count(); ++i)
        items += form->Selector()->itemText(i) == "12345";
    EXPECT_EQ(items, 1);

    form->show();
    PageOf(12345)->SetIdle(false);
    questions.clear();
    EXPECT_FALSE(form->close());
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(questions.isEmpty());  // refused silently
    PageOf(12345)->SetIdle(true);
    EXPECT_TRUE(form->close());
}

TEST_F(MainWindowTest, InvalidAnnouncedNumbersOpenNoPage) {
    Create();
    zlink::TRSSMessage m;
    for (int rss : {0, 65502, 65535})
        form->RegistryLink()->OnDeviceNum(rss, m);
    EXPECT_EQ(form->PageCount(), 0);
}

TEST_F(MainWindowTest, TcpCallInOpensThePageAndItsLightsFollowBothSockets) {
    Create();
    simrec::SimRecorderTcp rec("10.0.0.6", 21);
    ASSERT_NO_FATAL_FAILURE(CallIn(rec));
    TPageDouble* p = PageOf(21);
    EXPECT_TRUE(p->initByProgram);
    EXPECT_TRUE(p->highlight);
    ASSERT_TRUE(Pump([&] { return p->cmdLed; }));
    EXPECT_TRUE(p->cmdHint.startsWith("10.0.0.6:")) << p->cmdHint.toStdString();
    EXPECT_FALSE(p->dataLed);
    ASSERT_TRUE(rec.SendKeepalive());
    EXPECT_TRUE(Pump([&] { return rec.KeepaliveReplies() > 0; }));
    ASSERT_TRUE(rec.ConnectData(pc));
    EXPECT_TRUE(Pump([&] { return p->dataLed; }));
    rec.DropData();
    EXPECT_TRUE(Pump([&] { return !p->dataLed; }));
    now += 1500;
    form->RSSTimerTick();
    EXPECT_FALSE(p->highlight);  // a second after the announcement
    rec.Drop();
    EXPECT_TRUE(Pump([&] { return !p->cmdLed; }));
    EXPECT_EQ(form->PageCount(), 1);
}

TEST_F(MainWindowTest, DropOfTheCommandSocketWhileListingCancelsThePage) {
    Create();
    simrec::SimRecorderTcp rec("10.0.0.6", 22);
    simrec::SimCommandSet set(std::filesystem::path(tmp.toStdString()) / "rec22", 22);
    set.Drives().AddDrive(0, 4096, 1000);
    simrec::SimTcpCommandServer server(rec, set);
    server.SetSilent(true);
    ASSERT_NO_FATAL_FAILURE(CallIn(rec));
    TPageDouble* p = PageOf(22);
    ASSERT_EQ(p->StartListing(), 0);
    EXPECT_FALSE(p->IsIdle());
    rec.Drop();
    ASSERT_TRUE(Pump([&] { return p->cancels > 0; }));
    EXPECT_TRUE(p->IsIdle());
    EXPECT_FALSE(p->cmdLed);
}

TEST_F(MainWindowTest, DisconnectOfABusyPageCancelsAndUnregistersBeforeFreeing) {
    Create();
    simrec::SimRecorderTcp rec("10.0.0.6", 23);
    simrec::SimCommandSet set(std::filesystem::path(tmp.toStdString()) / "rec23", 23);
    set.Drives().AddDrive(0, 4096, 1000);
    simrec::SimTcpCommandServer server(rec, set);
    server.SetSilent(true);
    ASSERT_NO_FATAL_FAILURE(CallIn(rec));
    ASSERT_EQ(PageOf(23)->StartListing(), 0);
    form->Disconnect();
    EXPECT_EQ(form->PageCount(), 0);
    EXPECT_EQ(testsupport::PageLog(), (std::vector<std::string>{"cancel 23", "clear 23", "deleted 23"}));
    // The command in flight was ended: the route takes a command again.
    EXPECT_EQ(zlink::AskRSSConnectorStatus(23, 0x25), zlink::rsOk);
    PumpFor(100);
}

TEST_F(MainWindowTest, AddressPollWithoutReplyAsksAtTheTenthTick) {
    Create();
    form->Autoconnect41();
    ASSERT_TRUE(form->AddressPoll().Running()) << "the broadcast was refused";
    EXPECT_FALSE(form->AutoconnectEnabled());
    questions.clear();
    for (int i = 1; i <= 9; ++i)
        Tick();
    EXPECT_TRUE(questions.isEmpty());
    Tick();
    ASSERT_EQ(questions.size(), 1);
    EXPECT_TRUE(questions[0].contains("there are no any messages with SSR address info")) << questions[0].toStdString();
    EXPECT_TRUE(form->AutoconnectEnabled());
    // A second poll waits its own ten ticks.
    form->Autoconnect41();
    for (int i = 1; i <= 9; ++i)
        Tick();
    EXPECT_EQ(questions.size(), 1);
    Tick();
    EXPECT_EQ(questions.size(), 2);
}

TEST_F(MainWindowTest, SameRecorderReplyingTwiceGivesOneRow) {
    Create();
    form->Autoconnect41();
    ASSERT_TRUE(form->AddressPoll().Running());
    simrec::SimRecorder udp("10.0.0.7", 32794);
    ASSERT_TRUE(udp.Start());
    auto report = [&](uint8_t last, uint8_t flags) {
        ASSERT_TRUE(simrec::SendUdpMessage(udp, pc, 0x104F, {33, 0, 10, 0, 0, last, 255, 255, 255, 0, flags}));
    };
    report(7, 1);
    QTableWidget* g = form->AddressGrid();
    ASSERT_TRUE(Pump([&] { return g->item(0, 1) && g->item(0, 1)->text() == "10.0.0.7"; }));
    EXPECT_EQ(g->item(0, 3)->text(), "X");
    report(9, 0);
    ASSERT_TRUE(Pump([&] { return g->item(0, 1)->text() == "10.0.0.9"; }));
    EXPECT_EQ(g->rowCount(), 1);
    EXPECT_EQ(g->item(0, 0)->text(), "33");
    EXPECT_EQ(g->item(0, 3)->text(), "");
    EXPECT_GT(form->AddressPoll().ReplyTime(), 0);
}

TEST_F(MainWindowTest, AnnouncedFilesDownloadInOrderWhenThePageIsFree) {
    Create();
    simrec::SimRecorderTcp rec("10.0.0.6", 24);
    ASSERT_NO_FATAL_FAILURE(CallIn(rec));
    form->Selector()->setEditText("25");
    form->Connect(app::TConnectSender::ConnectItem);  // another page, now active
    TPageDouble* p = PageOf(24);
    p->SetIdle(false);
    ASSERT_TRUE(rec.Send(simrec::tcpwire::FileReady(24, 0, "", "A0000001ZDB", 4096)));
    core::TLoaderForm* lf = nullptr;
    ASSERT_TRUE(Pump([&] { return (lf = core::LoaderForm()) && lf->Queue().Count() == 1; }));
    lf->QueueTimer->stop();  // the test works the queue
    EXPECT_EQ(form->ActivePage(), p);  // brought forward by the first announcement
    form->PageControl()->setCurrentIndex(form->PageIndexOf(form->FindPage(25)));
    ASSERT_TRUE(rec.Send(simrec::tcpwire::FileReady(24, 0, "", "A0000002ZDB", 8192)));
    ASSERT_TRUE(Pump([&] { return lf->Queue().Count() == 2; }));
    EXPECT_EQ(form->ActivePage(), form->FindPage(25));  // not a second time
    EXPECT_TRUE(lf->Queue().Name(0).startsWith("24://RAM/A0000001.ZDB (")) << lf->Queue().Name(0).toStdString();

    for (int i = 0; i < 4; ++i)
        lf->QueueTimerTick();
    EXPECT_TRUE(p->copies.empty());  // busy page: nothing starts
    p->SetIdle(true);
    for (int i = 0; i < 4 && p->copies.empty(); ++i)
        lf->QueueTimerTick();
    ASSERT_EQ(p->copies.size(), 1u);
    EXPECT_EQ(p->copies[0].name, "A0000001.ZDB");
    EXPECT_EQ(p->copies[0].folder, form->PCDir());
    for (int i = 0; i < 4; ++i)
        lf->QueueTimerTick();
    EXPECT_EQ(p->copies.size(), 1u);  // the first copy still runs
    p->SetIdle(true);
    for (int i = 0; i < 4 && p->copies.size() < 2; ++i)
        lf->QueueTimerTick();
    ASSERT_EQ(p->copies.size(), 2u);
    EXPECT_EQ(p->copies[1].name, "A0000002.ZDB");
    EXPECT_EQ(lf->Queue().Count(), 0);
}

TEST_F(MainWindowTest, AnnouncementWithAPathInItsNameIsDropped) {
    Create();
    simrec::SimRecorderTcp rec("10.0.0.6", 26);
    ASSERT_NO_FATAL_FAILURE(CallIn(rec));
    form->RegistryLink()->OnFileReady(26, 0, "", "../EVIL.ZDB", 10, true);
    form->RegistryLink()->OnFileReady(26, 0, "A/B", "X.ZDB", 10, true);
    EXPECT_TRUE(!core::LoaderForm() || core::LoaderForm()->Queue().Count() == 0);
}

TEST_F(MainWindowTest, ConnectAllOfFiveRecordersAtLeast100msApart) {
    Create();
    form->Selector()->clear();  // the settings' station table brings its own rows
    form->Selector()->addItems({"31", "32", "33", "34", "35"});
    form->ConnectAll(app::TConnectSender::Other);
    ASSERT_TRUE(Pump([&] { return form->Connector() == nullptr && form->PageCount() == 5; }, 5000))
        << form->PageCount() << " pages, connector " << (form->Connector() ? "left" : "gone");
    std::vector<TPageDouble*> pages;
    for (int i = 0; i < 5; ++i)
        pages.push_back(dynamic_cast<TPageDouble*>(form->Page(i)));
    for (int i = 1; i < 5; ++i)
        EXPECT_GE(pages[size_t(i)]->madeAt - pages[size_t(i) - 1]->madeAt, 100) << i;
    for (auto* p : pages)
        EXPECT_TRUE(p->initByProgram);
    EXPECT_EQ(form->Selector()->count(), 5);
}

TEST_F(MainWindowTest, ClosingCancelsARunningConnector) {
    Create();
    form->Selector()->clear();
    form->Selector()->addItems({"41", "42", "43", "44", "45"});
    form->ConnectAll(app::TConnectSender::Other);
    ASSERT_TRUE(Pump([&] { return form->PageCount() >= 1; }));
    form->FormClose();
    const int pages = static_cast<int>(TPageDouble::All().size());
    PumpFor(300);
    EXPECT_EQ(static_cast<int>(TPageDouble::All().size()), pages);  // nothing connected after the close
}

TEST_F(MainWindowTest, FolderMonitorSeesACopyWithinASecondAndIgnoresSubfolders) {
    opts.startMonitor = true;
    QDir().mkpath(tmp + "/sub");
    Create();
    ASSERT_NE(form->FileMonitor(), nullptr);
    ASSERT_TRUE(Pump([&] { return form->FileMonitor()->Running(); }));
    auto listed = [&](const QString& name) {
        for (const auto& f : form->PCFiles())
            if (f.name == name)
                return true;
        return false;
    };
    QElapsedTimer t;
    t.start();
    ASSERT_TRUE(QFile::copy(QStringLiteral(ZELVO_TEST_COPY_SOURCE), tmp + "/copied.bin"));
    ASSERT_TRUE(Pump([&] { return listed("copied.bin"); }, 3000));
    EXPECT_LT(t.elapsed(), 1000);
    {
        QFile f(tmp + "/sub/inner.qdb");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    {
        QFile f(tmp + "/barrier.qdb");  // after the change below: its event comes later
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(Pump([&] { return listed("barrier.qdb"); }));
    EXPECT_FALSE(form->FileMonitor()->WakeNames().contains("inner.qdb"));
    EXPECT_FALSE(listed("inner.qdb"));
    // A size that changes with the same name is seen too.
    {
        QFile f(tmp + "/barrier.qdb");
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write("more");
    }
    EXPECT_TRUE(Pump([&] {
        for (const auto& f : form->PCFiles())
            if (f.name == "barrier.qdb")
                return f.size == 4;
        return false;
    }));
}

TEST_F(MainWindowTest, RegistrationAskedUntilAcceptedThenSilent) {
    opts.question = [this](const QString& text) {
        questions << text;
        return true;
    };
    Create();
    form.reset();
    EXPECT_EQ(questions.size(), 1);
    Create();
    form.reset();
    EXPECT_EQ(questions.size(), 1);  // registered again without asking
}

TEST_F(MainWindowTest, ConnectNotificationsNeverWaitForTheGuiThread) {
    Create();
    zlink::TRSSPageTransport* t = form->ConnForm()->PageTransport(0);
    ASSERT_TRUE(t && t->ConnectHook());
    const int before = form->TCPConnectSyncRuns();
    // The GUI thread is held here, in join(): a hook that waited for it would never return.
    std::thread th([&] {
        for (int i = 0; i < 5; ++i)
            t->ConnectHook()(nullptr, 0, 0, 0, 0, true);
    });
    th.join();
    EXPECT_TRUE(Pump([&] { return form->TCPConnectSyncRuns() > before; }));
    PumpFor(50);
    EXPECT_EQ(form->TCPConnectSyncRuns(), before + 1);  // five reports, one refresh
}

TEST_F(MainWindowTest, StaleRestoreStateStartsNoCountdown) {
    platform::WatchdogShm wd;
    ASSERT_EQ(wd.Open(), platform::WatchdogShm::OpenResult::Ok);
    wd.WriteInt(platform::WatchdogShm::kOffStateSaved, -1);  // an earlier run's state
    Create();
    EXPECT_FALSE(form->RestoreCountdownRunning());
    EXPECT_EQ(form->Connector(), nullptr);
}

// The watchdog link with the group layer forced on: what an earlier run saved is restored,
// the UDP recorders one after another with the selector's own items kept aside meanwhile,
// and every Connect and Disconnect saves the page list again.
TEST_F(MainWindowTest, WatchdogRestoreReopensTheSavedUDPPages) {
    using Shm = platform::WatchdogShm;
    Shm wd;
    ASSERT_EQ(wd.Open(), Shm::OpenResult::Ok);
    wd.WriteInt(Shm::kOffStateSaved, -1);
    wd.WriteInt(Shm::kOffPageCount, 3);
    const int32_t saved[3][2] = {{17, 0}, {21, 1}, {18, 0}};  // 21 was on TCP
    for (int i = 0; i < 3; ++i) {
        wd.WriteInt(Shm::kOffPages + i * Shm::kPageEntrySize, saved[i][0]);
        wd.WriteInt(Shm::kOffPages + i * Shm::kPageEntrySize + 4, saved[i][1]);
    }
    core::TWatchdogEnv env;
    env.memory = &wd;
    env.controlMode = true;
    env.isActive = [] { return true; };
    env.programExists = [] { return false; };  // no watchdog to start or to tell
    env.pages = [this] { return form ? form->WDPages() : std::vector<core::TWDPage>{}; };
    core::SetWatchdogEnv(env);
    struct TEnd {
        ~TEnd() { core::SetWatchdogEnv({}); }
    } end;
    Create();
    // The TCP recorder is awaited (it calls back), the UDP ones are connected after the delay.
    EXPECT_TRUE(form->RestoreCountdownRunning());
    EXPECT_TRUE(form->RestorePending());
    const QStringList own = [&] {
        QStringList l;
        for (int i = 0; i < form->Selector()->count(); ++i)
            l << form->Selector()->itemText(i);
        return l;
    }();
    PumpFor(1500);
    EXPECT_EQ(form->PageCount(), 0) << "the UDP restore waits for the TCP recorder";
    // The TCP recorder calls back: the count reaches 0 and the UDP restore starts at once.
    simrec::SimRecorderTcp rec("10.0.0.6", 21);
    ASSERT_NO_FATAL_FAILURE(CallIn(rec));
    EXPECT_FALSE(form->RestorePending());
    ASSERT_TRUE(Pump([&] { return form->PageCount() == 3 && !form->Connector(); }, 8000))
        << form->PageCount() << " pages, connector " << (form->Connector() != nullptr);
    EXPECT_NE(form->FindPage(17), nullptr);
    EXPECT_NE(form->FindPage(18), nullptr);
    EXPECT_NE(form->FindPage(21), nullptr);
    QStringList after;
    for (int i = 0; i < form->Selector()->count(); ++i)
        after << form->Selector()->itemText(i);
    // The selector has its own items back, with the TCP recorder that came in before.
    EXPECT_EQ(after, own + QStringList{"21"});
    // The page list as the connects saved it, in page order, 21 on TCP.
    EXPECT_EQ(wd.ReadInt(Shm::kOffPageCount), 3);
    const std::vector<int> order = {wd.ReadInt(Shm::kOffPages), wd.ReadInt(Shm::kOffPages + Shm::kPageEntrySize),
                                    wd.ReadInt(Shm::kOffPages + 2 * Shm::kPageEntrySize)};
    EXPECT_EQ(order, (std::vector<int>{21, 17, 18}));
    EXPECT_EQ(wd.ReadInt(Shm::kOffPages + 4), 1);
    EXPECT_EQ(wd.ReadInt(Shm::kOffPages + Shm::kPageEntrySize + 4), 0);
    form->PageControl()->setCurrentIndex(0);
    form->Disconnect();
    EXPECT_EQ(wd.ReadInt(Shm::kOffPageCount), 2);
    EXPECT_EQ(wd.ReadInt(Shm::kOffPages), 17);
    form.reset();
    EXPECT_EQ(wd.ReadInt(Shm::kOffWatchFlag), 0) << "a normal end stops the watch";
}

TEST_F(MainWindowTest, GraphWindowsInTheViewMenuAndTheirCloseRefreshesTheList) {
    QWidget* graph = nullptr;
    opts.services.showFileGraph = [&graph](const QString& path) {
        graph = new QWidget;
        graph->setObjectName("TQDBGraphForm");
        graph->setWindowTitle(path);
        return graph;
    };
    Create();
    const QString file = tmp + "/rec.qdb";
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    form->SetPCDir(tmp);
    form->OpenRecordFile(file);
    ASSERT_NE(graph, nullptr);
    bool listed = false;
    for (QAction* a : form->ViewMenu()->actions())
        listed = listed || a->text() == file;
    EXPECT_TRUE(listed);
    const int rebuilds = form->FileListRebuilds();
    core::TWindowMessageEvent destroyed(app::WM_GRAPH_DESTROYED, 0, reinterpret_cast<intptr_t>(graph));
    QCoreApplication::sendEvent(form.get(), &destroyed);
    EXPECT_EQ(form->FileListRebuilds(), rebuilds + 1);  // forced, though nothing changed
    delete graph;
}

TEST_F(MainWindowTest, ConfirmedSettingsRedrawTheGraphWindowsOfTheViewMenu) {
    std::vector<std::unique_ptr<QWidget>> graphs;
    opts.services.showFileGraph = [&graphs](const QString& path) {
        graphs.push_back(std::make_unique<QWidget>());
        graphs.back()->setWindowTitle(path);
        return graphs.back().get();
    };
    QStringList redrawn;
    opts.services.redrawGraphWindows = [&redrawn](const QString& caption) { redrawn << caption; };
    Create();
    QStringList files;
    for (const char* n : {"/a.qdb", "/b.zdb"}) {
        files << tmp + n;
        QFile f(files.back());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    for (const QString& f : files)
        form->OpenRecordFile(f);
    ASSERT_EQ(graphs.size(), 2u);
    form->SettingsApplied(app::GlbDlg()->GetDataFolder());
    EXPECT_EQ(redrawn, files);
}

TEST_F(MainWindowTest, ForcedRefreshComesWithTheNextWaitWithoutAChange) {
    opts.startMonitor = true;
    Create();
    ASSERT_TRUE(Pump([&] { return form->FileMonitor() && form->FileMonitor()->Running(); }));
    PumpFor(50);
    const int rebuilds = form->FileListRebuilds();
    form->FileMonitor()->SetForce();
    EXPECT_TRUE(Pump([&] { return form->FileListRebuilds() > rebuilds; }, 3000));
    EXPECT_EQ(form->FileMonitor()->Wakes(), 1);  // the wait that found the flag, no event
}

TEST_F(MainWindowTest, AnExceptionInAHandlerIsTracedAndTheWindowStaysUsable) {
    Create();
    const uint32_t before = core::GetExceptionCount();
    QTimer::singleShot(0, form.get(), [] { throw std::runtime_error("boom"); });
    PumpFor(20);
    EXPECT_EQ(core::GetExceptionCount(), before + 1);
    form->Selector()->setEditText("17");
    form->Connect(app::TConnectSender::ConnectItem);
    EXPECT_EQ(form->PageCount(), 1);
}

TEST(AboutBox, VersionLines) {
    GuiApp();
    app::AboutTexts().Select(core::kLangEnglish);
    app::TRSSAboutBox box({3, 2, 0, 693}, app::LibraryVersion("/lib/libGaugix.so"));
    EXPECT_EQ(box.Version->text(), "Version 3.2.0.693");
    EXPECT_EQ(box.LibraryVersionLbl->text(), "Version 0.0.0.0");
    EXPECT_EQ(box.LibraryName->text(), "Measurement library Gaugix.dll");
    EXPECT_EQ(box.windowTitle(), "About");
    EXPECT_EQ(app::LibraryVersion("/lib/libGaugix.so.1.4.2"), (std::array<int, 4>{1, 4, 2, 0}));
    EXPECT_EQ(app::ParseVersion("3.0.x.7"), (std::array<int, 4>{3, 0, 0, 7}));
}

// With ZELVO_SCREENSHOT_DIR set: the main window with a page, in both languages, as PNG
// files there (the offscreen platform draws the widgets as a screen would).
TEST_F(MainWindowTest, ScreenshotsWhenAsked) {
    const QString dir = QString::fromLocal8Bit(qgetenv("ZELVO_SCREENSHOT_DIR"));
    if (dir.isEmpty())
        GTEST_SKIP() << "ZELVO_SCREENSHOT_DIR not set";
    for (int lang : {core::kLangRussian, core::kLangEnglish}) {
        app::MainTexts().Select(lang);
        Create();
        form->resize(1200, 700);
        form->Selector()->setEditText("17");
        form->Connect(app::TConnectSender::ConnectItem);
        form->RSSTimerTick();
        form->show();
        PumpFor(100);
        form->grab().save(dir + (lang == core::kLangRussian ? "/main_ru.png" : "/main_en.png"));
        for (QMenu* m : {form->SSRMenu(), form->ViewMenu(), form->HelpMenu()}) {
            m->popup(QPoint(0, 0));
            PumpFor(50);
            m->grab().save(dir + "/menu_" + m->title().remove('&') + (lang == core::kLangRussian ? "_ru" : "_en") + ".png");
            m->hide();
        }
        form.reset();
    }
    app::MainTexts().Select(core::kLangEnglish);
}

}  // namespace

// The close query hands the connection-time dialog the recorders on TCP and the program's
// next connection time; what the dialog sets is what the program keeps for its next start.
TEST_F(MainWindowTest, CloseQueryHandsTheTcpRecordersTheirConnectionTime) {
    const QDateTime next = QDateTime::currentDateTime().addSecs(3600);
    std::vector<QStringList> asked;
    std::vector<double> given;
    opts.services.executeTCPConnTimeDlg = [&](const QStringList& recorders, double& connTime) {
        asked.push_back(recorders);
        given.push_back(connTime);
        connTime = double(next.toMSecsSinceEpoch());
        return true;
    };
    Create();
    simrec::SimRecorderTcp rec("10.0.0.6", 21);
    ASSERT_NO_FATAL_FAILURE(CallIn(rec));
    ASSERT_TRUE(Pump([&] { return PageOf(21)->IsIdle(); }));
    EXPECT_TRUE(form->FormCloseQuery());
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], QStringList{"21"});
    EXPECT_EQ(given[0], 0);
    form.reset();
    EXPECT_EQ(platform::RegistryKey(core::kKeyZelvo).ReadString("TCPConn", "TCPConnTime", QString()),
              QLocale().toString(next, QLocale::ShortFormat));
}
