// The program's own wiring of the PC panel, without starting the program: the main window
// is made with the very parts the entry hands to the program block, so its File menu holds
// the real record commands, the sensor-file editor and the recorder page's upload. A
// simulated recorder calls in over TCP for the upload.
#include "app/main_texts.h"
#include "app/main_window.h"
#include "app/pc_panel.h"
#include "app/record_commands_texts.h"
#include "core/cmdline.h"
#include "core/progress_forms.h"
#include "core/threads.h"
#include "core/trace.h"
#include "graphs/record_viewer.h"
#include "link/rss/rss_command_layer.h"
#include "monitor/geo_form.h"
#include "monitor/rss_alarm_form.h"
#include "pages/rss_tab_form.h"
#include "pages/sensor_dlg.h"
#include "program/zelvo41.h"
#include "tests/peers/recorder/sim_commands.h"
#include "tests/peers/recorder_tcp/sim_recorder_tcp.h"
#include "tests/peers/recorder_tcp/sim_tcp_server.h"
#include "tests/records/convert_fixture.h"
#include "tests/records/settings_scope.h"
#include "tests/support/link_fixture.h"
#include "timing/gps_dlg_model.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QLabel>
#include <QTableWidget>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <filesystem>

namespace {

using testsupport::Pump;
using testsupport::PumpFor;

QApplication* GuiApp() {
    static int argc = 1;
    static char name[] = "zelvo-wiring-test";
    static char* argv[] = {name, nullptr};
    static auto* a = new app::TZelvo41Application(argc, argv);
    return a;
}

// Runs click on the next modal window of type W as soon as it is up.
template <class W>
void OnNextModal(std::function<void(W*)> click) {
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, click] {
        auto* w = qobject_cast<W*>(QApplication::activeModalWidget());
        if (!w)
            return;
        timer->stop();
        timer->deleteLater();
        click(w);
    });
    timer->start(1);
}

// While it lives, every modal dialog that comes up is noted (class and caption) and closed.
class TModalCloser {
public:
    TModalCloser() {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!d)
                return;
            seen << QString::fromLatin1(d->metaObject()->className()) + " " + d->windowTitle();
            d->done(QDialog::Rejected);
        });
        timer_.start(1);
    }
    QStringList seen;

private:
    QTimer timer_;
};

class ProgramWiring : public ::testing::Test {
protected:
    void SetUp() override {
        GuiApp();
        core::SetCommandLine(QStringList{});
        app::MainTexts().Select(core::kLangEnglish);
        app::RecordCommandTexts().Select(core::kLangEnglish);
        static int n = 0;
        tmp = QString::fromLocal8Bit(qgetenv("ZELVO_TEST_TMP")) + "/wiring" + QString::number(++n) + "/";
        QDir(tmp).removeRecursively();
        pc = tmp + "pc/";
        data = tmp + "data/";
        QDir().mkpath(pc);
        QDir().mkpath(data);
        settings = std::make_unique<rectest::SettingsScope>([this](app::TGlbValues& v) {
            v.DataFolder = data;
            v.Overwrite = 0;
            v.UseVelAksSensors = false;
        });
        parts = app::Zelvo41ProgramParts();
        parts.start();
        parts.mainOptions(opts);
        opts.conn.enumAdapters = testsupport::Adapters({{"10.0.0.1", "255.255.255.0"}});
        opts.conn.startTimer = false;
        opts.question = [](const QString&) { return false; };
        opts.startTimer = false;
        opts.startMonitor = false;
    }
    void TearDown() override {
        form.reset();
        PumpFor(20);
        parts.end();
        core::FreeLoaderForm();
        core::ShutdownThreads();
        core::ResetThreadsAfterShutdown();
        settings.reset();
    }
    void Create() {
        form = std::make_unique<app::TZelvo41Form>(true, opts);
        form->FormCreate({});
        form->SetPCDir(pc);
        ASSERT_TRUE(Pump([&] { return !Panel()->Listing(); }, 10000));
    }
    // The recorder calls the program, announces itself and gets its page.
    void CallIn(simrec::SimRecorderTcp& rec, int rss) {
        bool connected = false;
        for (int i = 0; i < 40 && !connected; ++i)
            if (!(connected = rec.Connect("10.0.0.1")))
                PumpFor(50);
        ASSERT_TRUE(connected);
        ASSERT_TRUE(rec.Announce());
        ASSERT_TRUE(Pump([&] { return form->FindPage(rss) != nullptr; }, 10000));
    }
    app::TPCPanel* Panel() const { return form->PCPanel(); }
    QMenu* FileMenu() const { return form->menuBar()->actions().first()->menu(); }
    void Select(const QString& name) {
        ASSERT_TRUE(Pump([&] { return !Panel()->Listing() && Row(name) >= 0; }, 10000)) << name.toStdString();
        Panel()->SelectRows({Row(name)});
        emit FileMenu()->aboutToShow();
    }
    int Row(const QString& name) const {
        QTreeWidget* l = Panel()->FileList();
        for (int i = 0; i < l->topLevelItemCount(); ++i)
            if (l->topLevelItem(i)->text(0) == name)
                return i;
        return -1;
    }
    bool Enabled(const char* name) const { return form->Action(name)->isEnabled(); }

    QString tmp, pc, data;
    std::unique_ptr<rectest::SettingsScope> settings;
    app::TProgramParts parts;
    app::TMainOptions opts;
    std::unique_ptr<app::TZelvo41Form> form;
};

TEST_F(ProgramWiring, FileMenuRunsTheRecordCommandsAndTheSensorFileEditor) {
    rectest::WriteZdb(pc + "a.zdb", rectest::MakeHeader(1, 1, 3), rectest::Channels{{5, -6, 7}});
    QFile damaged(pc + "damaged.qdb");
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write(QByteArray(100, 'x'));
    damaged.close();
    ASSERT_NO_FATAL_FAILURE(Create());

    ASSERT_NO_FATAL_FAILURE(Select("a.zdb"));
    for (const char* n :
         {"mmPCFileOpen", "mmPCFileDelete", "mmPCFileConvert", "mmPCFileInt", "mmPCFileDiff", "mmPCFileDelMean",
          "mmPCFileAdvanced", "mmPCFileSensors", "mmPCFileSensorsAdd", "mmPCFileSensorsDel", "mmPCFileCoords",
          "mmPCFileCoordsAdd", "mmPCFileCoordsDel", "mmPCFileZDBFragment", "mmPCFileSort", "mmCreateConfigFile",
          "mmCreateSensorFile", "mmCreateCommonSensorFile", "mmPCFileCSSConvert", "mmPCFileSeedFloatConvert",
          "mmPCFileSeedSTEIM1Convert", "mmPCFileDatConvert", "mmFileSetup", "mmFileRegister", "mmFileResetLog",
          "mmFileExit"})
        EXPECT_TRUE(Enabled(n)) << n;
    EXPECT_FALSE(Enabled("mmPCFileRepair"));
    EXPECT_FALSE(Enabled("mmPCFileCopy"));  // no recorder page
    ASSERT_NO_FATAL_FAILURE(Select("damaged.qdb"));
    EXPECT_TRUE(Enabled("mmPCFileRepair"));
    EXPECT_FALSE(Enabled("mmPCFileInt"));

    // The record tools open their windows: the repair dialog on the damaged file, the CSS
    // converter and the batch converters on the listed folder, the channel converter on the
    // selected record.
    {
        TModalCloser closer;
        form->Action("mmPCFileRepair")->trigger();
        form->Action("mmPCFileCSSConvert")->trigger();
        form->Action("mmPCFileSeedSTEIM1Convert")->trigger();
        form->Action("mmPCFileDatConvert")->trigger();
        ASSERT_NO_FATAL_FAILURE(Select("a.zdb"));
        form->Action("mmPCFileAdvanced")->trigger();
        EXPECT_EQ(closer.seen, (QStringList{"app::TRSSFileRepairDlg Repair files",
                                            "app::TCSSConverterForm File converter QDB/ZDB -> CSS",
                                            "app::TMSeedConvertDlg QDB and ZDB to MiniSEED converter",
                                            "app::TMSeedConvertDlg QDB and ZDB to DAT converter",
                                            "app::TRSSFileConvertor File converter"}));
    }

    // Convert: the ZDB record becomes a QDB file beside it, and the list follows.
    ASSERT_NO_FATAL_FAILURE(Select("a.zdb"));
    form->Action("mmPCFileConvert")->trigger();
    EXPECT_EQ(rectest::FilesIn(pc), (QStringList{"0017a.qdb", "damaged.qdb"}));
    EXPECT_EQ(rectest::QdbCounts(rectest::ReadFile(pc + "0017a.qdb"), 0), (std::vector<int32_t>{5, -6, 7}));
    EXPECT_TRUE(Pump([&] { return !Panel()->Listing() && Row("0017a.qdb") >= 0 && Row("a.zdb") < 0; }, 10000));

    // Convert from the folder tree's popup: the ZDB records of the folder and its subfolders.
    QDir().mkpath(pc + "sub");
    rectest::WriteZdb(pc + "sub/b.zdb", rectest::MakeHeader(1, 1, 3), rectest::Channels{{1, 2, 3}});
    emit Panel()->DirTree()->customContextMenuRequested(QPoint(-10, -10));  // on the shown folder
    ASSERT_TRUE(Enabled("mmPCFileConvert"));
    form->Action("mmPCFileConvert")->trigger();
    Panel()->Popup()->hide();
    EXPECT_EQ(rectest::FilesIn(pc + "sub/"), QStringList{"0017b.qdb"});

    // "Create SSR sensors file", "Common": the sensor dialog, and on Yes the data folder's
    // common file in its written form.
    OnNextModal<pages::TQDBSenDlg>([](pages::TQDBSenDlg* d) { d->YesBtn->click(); });
    form->Action("mmCreateCommonSensorFile")->trigger();
    QFile written(data + "sensor.cfg");
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    QByteArray expected = "[CHANNELS]\r\n";
    for (int i = 0; i < 8; ++i)
        expected += "0\t1.0E+000\r\n";
    expected += "[SENSOR_NUM]\r\n1\r\n";
    EXPECT_EQ(written.readAll(), expected);

    // Open on a sensor file in the list reaches the same editor; Cancel leaves it as it was.
    QFile::copy(data + "sensor.cfg", pc + "SENSOR00012.cfg");
    form->SetPCDir(pc);
    ASSERT_NO_FATAL_FAILURE(Select("SENSOR00012.cfg"));
    ASSERT_TRUE(Enabled("mmPCFileOpen"));
    bool shown = false;
    OnNextModal<pages::TQDBSenDlg>([&](pages::TQDBSenDlg* d) {
        shown = true;
        d->CancelBtn->click();
    });
    form->Action("mmPCFileOpen")->trigger();
    EXPECT_TRUE(shown);

    // The rest of Open's dispatch by name: the parameter-file dialog, the text viewer with
    // the full path as caption, and nothing for other files (each dialog is modal, so it
    // has come and gone when Open returns).
    for (const char* n : {"system00012.cfg", "MODEM.CFG", "readme.txt"}) {
        QFile f(pc + n);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x\r\n");
    }
    form->SetPCDir(pc);
    TModalCloser closer;
    for (const char* n : {"system00012.cfg", "MODEM.CFG", "readme.txt"}) {
        ASSERT_NO_FATAL_FAILURE(Select(n));
        Panel()->OpenCommand();
    }
    // (The parameter dialog first says what it makes of a file that is no parameter file.)
    closer.seen.removeIf([](const QString& t) { return t.startsWith("QMessageBox "); });
    ASSERT_EQ(closer.seen.size(), 2) << closer.seen.join(" | ").toStdString();
    EXPECT_TRUE(closer.seen[0].startsWith("pages::TExtParamsDlg")) << closer.seen[0].toStdString();
    EXPECT_EQ(closer.seen[1], "core::TFileViewForm " + pc + "MODEM.CFG");
}

TEST_F(ProgramWiring, CopyUploadsTheFileThroughTheRecordersPage) {
    QFile cfg(pc + "NEW.CFG");
    ASSERT_TRUE(cfg.open(QIODevice::WriteOnly));
    cfg.write("[X]\r\n1\r\n");
    cfg.close();
    ASSERT_NO_FATAL_FAILURE(Create());

    simrec::SimCommandSet set(std::filesystem::path(tmp.toStdString()) / "rec", 31);
    set.Drives().AddDrive(0, 4096, 1000);
    set.Drives().AddDrive(3, 8192, 1000);
    simrec::SimRecorderTcp rec("10.0.0.6", 31);
    simrec::SimTcpCommandServer server(rec, set);
    ASSERT_NO_FATAL_FAILURE(CallIn(rec, 31));
    app::IRSSTabPage* page = form->FindPage(31);
    // The page's first contact lists the last drive's files.
    ASSERT_TRUE(Pump([&] { return set.Executed(0x12) >= 1 && page->IsIdle(); }, 20000));

    ASSERT_NO_FATAL_FAILURE(Select("NEW.CFG"));
    ASSERT_TRUE(Enabled("mmPCFileCopy"));
    EXPECT_TRUE(Enabled("mmPCFileCopyAll"));  // one page: Copy to all is Copy
    form->Action("mmPCFileCopy")->trigger();
    const std::filesystem::path target = set.Drives().DrivePath(3) / "NEW.CFG";
    ASSERT_TRUE(Pump([&] { return std::filesystem::exists(target) && page->IsIdle(); }, 20000));
    QFile got(QString::fromStdString(target.string()));
    ASSERT_TRUE(got.open(QIODevice::ReadOnly));
    EXPECT_EQ(got.readAll(), QByteArray("[X]\r\n1\r\n"));
    rec.Drop();
}

// Files named on the command line, a damaged one first: every record opens in its viewer
// before the error about the damaged one is shown (a box for it kept the others waiting),
// and the error names the file.
TEST_F(ProgramWiring, CommandLineFilesAllOpenBeforeAnErrorIsShown) {
    core::SetTraceFolder(tmp.toStdString());
    core::OpenDebugFile("CmdLine");
    QFile bad(pc + "bad.zdb");
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write(QByteArray(700, 'x'));
    bad.close();
    for (const char* n : {"good1.zdb", "good2.zdb"})
        rectest::WriteZdb(pc + n, rectest::MakeHeader(1, 1, 3), rectest::Channels{{5, -6, 7}});
    form = std::make_unique<app::TZelvo41Form>(true, opts);
    form->FormCreate({pc + "bad.zdb", pc + "good1.zdb", pc + "good2.zdb"});
    QString trace;
    for (const QString& f : QDir(tmp).entryList({"CmdLine*.log"}, QDir::Files)) {
        QFile in(tmp + f);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        trace += QString::fromUtf8(in.readAll());
    }
    const qsizetype error = trace.indexOf("ShowFileGraph: " + pc + "bad.zdb:\r\nWrong file format");
    const qsizetype good1 = trace.indexOf("ShowFileGraph: " + pc + "good1.zdb opened in the viewer");
    const qsizetype good2 = trace.indexOf("ShowFileGraph: " + pc + "good2.zdb opened in the viewer");
    ASSERT_GE(good1, 0) << trace.toStdString();
    ASSERT_GE(good2, 0) << trace.toStdString();
    ASSERT_GE(error, 0) << trace.toStdString();
    EXPECT_GT(error, good2) << trace.toStdString();
    for (QWidget* top : QApplication::topLevelWidgets())
        if (qobject_cast<graphs::TQDBGraphForm*>(top))
            top->close();
    PumpFor(50);
}

// File > Exit with a record open in its viewer: the viewer closes with the main window, so
// no window is left to keep the program running with no main window.
TEST_F(ProgramWiring, ExitWithAViewerOpenEndsTheProgram) {
    rectest::WriteZdb(pc + "open.zdb", rectest::MakeHeader(1, 1, 3), rectest::Channels{{5, -6, 7}});
    form = std::make_unique<app::TZelvo41Form>(true, opts);
    form->FormCreate({pc + "open.zdb"});
    form->show();
    auto viewers = [] {
        int n = 0;
        for (QWidget* top : QApplication::topLevelWidgets())
            n += qobject_cast<graphs::TQDBGraphForm*>(top) && top->isVisible();
        return n;
    };
    ASSERT_TRUE(Pump([&] { return viewers() == 1; }, 10000));
    EXPECT_TRUE(form->close());
    PumpFor(50);
    EXPECT_EQ(viewers(), 0);
    // The application quits when no window that ends it is left visible.
    for (QWidget* top : QApplication::topLevelWidgets())
        EXPECT_FALSE(top->isVisible() && top->testAttribute(Qt::WA_QuitOnClose)) << top->metaObject()->className();
}

// The recorder panel as the operator meets it: the autoload item named after the selector,
// the header of a record selected on a page in the header grid, and the file commands back
// once a copy from the recorder has ended.
TEST_F(ProgramWiring, RecorderPanelShowsTheSelectedRecordsHeader) {
    ASSERT_NO_FATAL_FAILURE(Create());
    EXPECT_EQ(form->Action("miAutoload")->text(), "Autoload");
    EXPECT_EQ(form->Action("miAutoload")->statusTip(), "Autoload files from SSR");
    ASSERT_EQ(form->ParamGrid()->rowCount(), 39);
    EXPECT_EQ(form->ParamGrid()->item(1, 0)->text(), "SSR number");

    simrec::SimCommandSet set(std::filesystem::path(tmp.toStdString()) / "rec", 31);
    set.Drives().AddDrive(0, 4096, 1000);
    set.Drives().AddDrive(3, 8192, 1000);
    const std::filesystem::path drive = set.Drives().DrivePath(3);
    rectest::WriteZdb(QString::fromStdString((drive / "A1.ZDB").string()), rectest::MakeHeader(1, 1, 300),
                      rectest::Channels{std::vector<int32_t>(300, 4)});
    simrec::SimRecorderTcp rec("10.0.0.6", 31);
    simrec::SimTcpCommandServer server(rec, set);
    ASSERT_NO_FATAL_FAILURE(CallIn(rec, 31));
    auto* page = dynamic_cast<pages::TRSSTabForm*>(form->FindPage(31));
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(Pump([&] { return set.Executed(0x12) >= 1 && page->IsIdle(); }, 20000));

    // Selecting the record reads its header from the recorder into the grid.
    QTreeWidget* files = page->FileList();
    QTreeWidgetItem* row = nullptr;
    for (int i = 0; i < files->topLevelItemCount(); ++i)
        if (files->topLevelItem(i)->text(0) == "A1.ZDB")
            row = files->topLevelItem(i);
    ASSERT_NE(row, nullptr);
    files->setCurrentItem(row);
    ASSERT_TRUE(Pump([&] { return page->IsIdle() && form->ParamGrid()->item(1, 1) &&
                                  form->ParamGrid()->item(1, 1)->text() == "17"; }, 20000));
    EXPECT_EQ(form->ParamGrid()->item(7, 1)->text(), "100");   // Sample frequency, Hz
    EXPECT_EQ(form->ParamGrid()->item(11, 1)->text(), "300");  // Record length, samples
    EXPECT_TRUE(form->Action("miOpenFile")->isEnabled());

    // Copy file: the page is busy meanwhile, and the commands come back when it is idle.
    // (After the page's first clock poll, the next comes a minute later: the copy does not
    // meet the link busy with it.)
    ASSERT_TRUE(Pump([&] { return set.Executed(0x25) >= 1 && zlink::AskRSSConnectorStatus(31, 0) != zlink::rsBusy; },
                     20000));
    ASSERT_TRUE(form->Action("miCopyFile")->isEnabled());
    form->Action("miCopyFile")->trigger();
    EXPECT_FALSE(page->IsIdle());
    ASSERT_TRUE(Pump([&] { return QFile::exists(pc + "0017a1.zdb") && page->IsIdle(); }, 20000))
        << QDir(pc).entryList(QDir::Files).join(" ").toStdString() << " idle " << page->IsIdle() << " "
        << page->StatusLbl()->text().toStdString();
    EXPECT_TRUE(form->Action("miCopyFile")->isEnabled());
    EXPECT_TRUE(form->Action("miDeleteFile")->isEnabled());
    rec.Drop();
}

// View, "SSR messages": the alarm window exists only in control mode; Open and Close show
// and hide it, and "Restore on alarm" is the window's own choice, both ways.
TEST_F(ProgramWiring, ViewMenuShowsTheAlarmWindow) {
    {
        app::TZelvo41Form viewer(false, opts);
        viewer.FormCreate({});
        emit viewer.ViewMenu()->aboutToShow();
        EXPECT_FALSE(viewer.Action("miSSRMessages")->isEnabled());
    }
    ASSERT_NO_FATAL_FAILURE(Create());
    monitor::TRSSAlarmForm* alarms = monitor::RSSAlarmForm();
    ASSERT_NE(alarms, nullptr);
    emit form->ViewMenu()->aboutToShow();
    ASSERT_TRUE(form->Action("miSSRMessages")->isEnabled());
    form->Action("miMsgOpen")->trigger();
    EXPECT_TRUE(alarms->isVisible());
    form->Action("miMsgClose")->trigger();
    EXPECT_FALSE(alarms->isVisible());
    EXPECT_TRUE(alarms->Model().Acknowledged());

    const bool was = alarms->RestoreOnAlarm();
    form->Action("miMsgRestore")->trigger();
    EXPECT_EQ(alarms->RestoreOnAlarm(), !was);
    alarms->SetRestoreOnAlarm(was);  // as its own popup item does
    emit form->ViewMenu()->aboutToShow();
    EXPECT_EQ(form->Action("miMsgRestore")->isChecked(), was);
}

// A GPS clock dialog's fix reaches the coordinates table through the routine the entry
// installs in the timing layer (each dialog takes it when made).
TEST_F(ProgramWiring, GPSFixReachesTheCoordinatesTable) {
    ASSERT_TRUE(timing::GPSPositionRoutine());
    struct Free {
        ~Free() { monitor::FreeRSSGeoForm(); }
    } free;
    monitor::TRSSGeoForm* g = monitor::ShowGeoForm();
    ASSERT_NE(g, nullptr);
    g->Fill({"SSR", "17"}, {"", ""});
    g->Table().AcceptAuto = true;
    timing::GPSPositionRoutine()(17, 0.5f, -0.6f, 150.5f);
    ASSERT_EQ(g->Table().Rows().size(), 2u);
    EXPECT_EQ(g->Table().Rows()[1][monitor::gcAltitude], QStringLiteral("150.50"));
    EXPECT_EQ(g->Table().Rows()[1][monitor::gcSource], QStringLiteral("A"));
}

}  // namespace
