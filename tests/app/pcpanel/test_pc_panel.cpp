// The PC panel as a window on the offscreen platform, over real folders: the listing fills
// from a worker thread, the interval filter, damaged headers, the hooks of the record
// commands, sorting from the header, the Open dispatch, Copy to all and Delete.
#include "app/main_texts.h"
#include "app/pc_panel.h"
#include "tests/app/main/page_double.h"
#include "tests/app/pcpanel/pc_fixture.h"
#include "tests/support/link_fixture.h"
#include "tests/support/modal_answer.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFileSystemModel>
#include <QTreeView>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using testsupport::Pump;
using testsupport::TPageDouble;

QApplication* GuiApp() {
    static int argc = 1;
    static char name[] = "zelvo-pcpanel-test";
    static char* argv[] = {name, nullptr};
    static auto* a = new QApplication(argc, argv);
    return a;
}

class PCPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        GuiApp();
        app::MainTexts().Select(core::kLangEnglish);
        host.filterChanged = [this] { panel->Rebuild(panel->Folder()); };
        host.suspendMonitor = [this](bool on) { held += on ? 1 : -1; };
        host.openRecordFile = [this](const QString& p) { opened << "graph " + QFileInfo(p).fileName(); };
        host.ask = [this](const QString& q) {
            questions << q;
            return true;
        };
        host.inform = [this](const QString& t) { informed << t; };
        host.rssPanelVisible = [] { return true; };
        host.pages = [this] {
            std::vector<app::IRSSTabPage*> v;
            for (auto& p : pages)
                v.push_back(p.get());
            return v;
        };
        host.activePage = [this]() -> app::IRSSTabPage* { return active < 0 ? nullptr : pages[size_t(active)].get(); };
        host.activatePage = [this](app::IRSSTabPage* p) {
            for (size_t i = 0; i < pages.size(); ++i)
                if (pages[i].get() == p)
                    active = int(i);
        };
        services.openParamFile = [this](const QString& p) { opened << "params " + QFileInfo(p).fileName(); };
        services.editSensorFile = [this](const QString& p) { opened << "sensor " + QFileInfo(p).fileName(); };
        services.showTextFile = [this](const QString& p) { opened << "text " + QFileInfo(p).fileName(); };
    }
    void TearDown() override {
        panel.reset();
        pages.clear();
    }
    void Make() {
        panel = std::make_unique<app::TPCPanel>(host, &services);
        QMenu* m = new QMenu(panel.get());
        panel->FillFileMenu(m);
        panel->SetFilterIndex(panel->FilterSelector()->count() - 1);  // all files
        panel->resize(800, 600);
        panel->show();
    }
    void List(const QString& dir) {
        panel->Rebuild(dir + "/");
        ASSERT_TRUE(Pump([&] { return !panel->Listing(); }, 20000));
    }
    int RowOf(const QString& name) {
        for (int i = 0; i < panel->FileList()->topLevelItemCount(); ++i)
            if (panel->FileList()->topLevelItem(i)->text(0) == name)
                return i;
        return -1;
    }
    QStringList Names() {
        QStringList l;
        for (const app::TPCListItem* it : panel->Items())
            l << it->name;
        return l;
    }
    bool Enabled(const char* name) { return panel->Action(name)->isEnabled(); }
    void AddPage(int rss) {
        pages.push_back(std::make_unique<TPageDouble>(nullptr));
        pages.back()->SetRSSNum(rss);
        if (active < 0)
            active = 0;
    }

    app::TPCPanelHost host;
    app::TMainServices services;
    std::unique_ptr<app::TPCPanel> panel;
    std::vector<std::unique_ptr<TPageDouble>> pages;
    int active = -1;
    int held = 0;
    QStringList opened, questions, informed;
};

TEST_F(PCPanelTest, TwoHundredFiftyFilesFillFromTheWorkerWithTheInfoTexts) {
    const QString dir = pctest::Scratch("list250");
    pctest::TRecord r;
    for (int i = 0; i < 250; ++i) {
        r.length = 100 + i;
        pctest::WriteRecord(dir + QString::asprintf("/r%03d.qdb", i), r);
    }
    Make();
    panel->Rebuild(dir + "/");
    EXPECT_TRUE(panel->Listing());  // returned before the headers were read
    EXPECT_EQ(held, 1);             // the folder monitor is held meanwhile
    EXPECT_FALSE(Enabled("mmPCFileDelete"));
    ASSERT_TRUE(Pump([&] { return !panel->Listing(); }, 20000));
    EXPECT_EQ(held, 0);
    EXPECT_EQ(panel->InfoTexts(),
              (QStringList{"r000.qdb (0 from 250)", "r100.qdb (100 from 250)", "r200.qdb (200 from 250)"}));
    ASSERT_EQ(panel->FileList()->topLevelItemCount(), 250);
    EXPECT_EQ(panel->CountLabel()->text(), "250");
    QTreeWidgetItem* row = panel->FileList()->topLevelItem(7);
    EXPECT_EQ(row->text(0), "r007.qdb");
    EXPECT_EQ(row->text(2), "107");
    EXPECT_EQ(row->text(3), QString::number(256 + 4 + 4 * 107));
    EXPECT_FALSE(row->text(1).isEmpty());
    // The first item is focused, its header in the grid.
    EXPECT_EQ(panel->FileList()->currentItem()->text(0), "r000.qdb");
    EXPECT_EQ(panel->ParamsGrid()->item(1, 1)->text(), "17");

    // The focused caption is kept over a rebuild.
    panel->SelectRows({42});
    List(dir);
    EXPECT_EQ(panel->FileList()->currentItem()->text(0), "r042.qdb");

    // Up to 100 names show no information texts.
    for (int i = 100; i < 250; ++i)
        QFile::remove(dir + QString::asprintf("/r%03d.qdb", i));
    List(dir);
    EXPECT_TRUE(panel->InfoTexts().isEmpty());
    EXPECT_EQ(panel->FileList()->topLevelItemCount(), 100);
}

// FIFOs in the folder, one named as a record: the listing is not held by them (an open of
// a FIFO waits for a writer), they are listed with an unknown size, and the record beside
// them gets its header. Changing folder and closing the panel do not wait for the worker.
TEST_F(PCPanelTest, FifosInTheFolderHoldNothingUp) {
    const QString dir = pctest::Scratch("fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir + "/pipe.txt").constData(), 0600), 0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir + "/pipe.zdb").constData(), 0600), 0);
    pctest::TRecord r;
    r.length = 321;
    pctest::WriteRecord(dir + "/rec.qdb", r);
    Make();
    List(dir);
    EXPECT_EQ(Names(), (QStringList{"pipe.txt", "pipe.zdb", "rec.qdb"}));
    EXPECT_EQ(panel->FileList()->topLevelItem(0)->text(3), "???");
    EXPECT_EQ(panel->FileList()->topLevelItem(1)->text(3), "???");
    EXPECT_EQ(panel->FileList()->topLevelItem(2)->text(2), "321");
    EXPECT_EQ(held, 0);

    // A large folder, left at once for another one, and the panel closed while it lists.
    const QString many = pctest::Scratch("fifo-many");
    for (int i = 0; i < 1500; ++i)
        pctest::WriteRecord(many + QString::asprintf("/m%04d.qdb", i), r);
    panel->Rebuild(many + "/");
    List(dir);
    EXPECT_EQ(Names(), (QStringList{"pipe.txt", "pipe.zdb", "rec.qdb"}));
    EXPECT_EQ(held, 0);
    panel->Rebuild(many + "/");
    EXPECT_TRUE(panel->Listing());
    panel.reset();
    EXPECT_EQ(held, 0);
}

TEST_F(PCPanelTest, IntervalTagThreeAndAnUnreadableHeaderWithRepair) {
    const QString dir = pctest::Scratch("tag3");
    pctest::TRecord r;
    r.tfMask = 0x0004;
    pctest::WriteRecord(dir + "/in.qdb", r);
    r.tfMask = 0x0003;
    pctest::WriteRecord(dir + "/mask3.qdb", r);
    r.tfMask = 0x0004;
    r.kind = 1;
    pctest::WriteRecord(dir + "/kind1.zdb", r);
    std::vector<uint8_t> cut = pctest::RecordBytes(r);
    cut.resize(200);
    pctest::Write(dir + "/damaged.qdb", cut);
    pctest::Write(dir + "/notes.txt", QByteArray("x"));
    int repairs = 0;
    QStringList repaired;
    services.pcRecordCommands["mmPCFileRepair"] = [&](const QStringList& paths, const QString& folder) {
        ++repairs;
        repaired = paths;
        EXPECT_EQ(folder, dir + "/");
    };
    Make();
    List(dir);
    EXPECT_EQ(Names(), (QStringList{"damaged.qdb", "in.qdb", "kind1.zdb", "mask3.qdb", "notes.txt"}));
    panel->SetTimeFreqTag(3);
    ASSERT_TRUE(Pump([&] { return !panel->Listing(); }, 5000));
    EXPECT_EQ(Names(), (QStringList{"damaged.qdb", "in.qdb", "notes.txt"}));

    // The damaged file: listed without header columns, Repair enabled and calling its hook.
    const int row = RowOf("damaged.qdb");
    QTreeWidgetItem* it = panel->FileList()->topLevelItem(row);
    EXPECT_TRUE(it->text(1).isEmpty());
    EXPECT_TRUE(it->text(2).isEmpty());
    EXPECT_EQ(it->text(3), "200");
    panel->SelectRows({row});
    EXPECT_TRUE(Enabled("mmPCFileRepair"));
    EXPECT_FALSE(Enabled("mmPCFileInt"));
    // The grid keeps its captions; their values are emptied.
    ASSERT_EQ(panel->ParamsGrid()->rowCount(), 39);
    EXPECT_EQ(panel->ParamsGrid()->item(1, 0)->text(), "SSR number");
    EXPECT_EQ(panel->ParamsGrid()->item(1, 1)->text(), "");
    panel->Action("mmPCFileRepair")->trigger();
    EXPECT_EQ(repairs, 1);
    EXPECT_EQ(repaired, QStringList{dir + "/damaged.qdb"});

    // A record with a header: Repair off; Integrate allowed by the rules but without a hook.
    panel->SelectRows({RowOf("in.qdb")});
    EXPECT_FALSE(Enabled("mmPCFileRepair"));
    EXPECT_TRUE(panel->Commands().integrate);
    EXPECT_FALSE(Enabled("mmPCFileInt"));
    EXPECT_EQ(panel->ParamsGrid()->item(1, 1)->text(), "17");

    // The filter's masks take names in any case.
    QFile::rename(dir + "/in.qdb", dir + "/IN.QDB");
    panel->SetTimeFreqTag(0);
    panel->SetFilterIndex(0);  // QDB files
    ASSERT_TRUE(Pump([&] { return !panel->Listing(); }, 5000));
    EXPECT_EQ(Names(), (QStringList{"damaged.qdb", "IN.QDB", "mask3.qdb"}));
}

TEST_F(PCPanelTest, HeaderClickSortsAndSizeKeepsUnknownLast) {
    const QString dir = pctest::Scratch("sort");
    pctest::TRecord r;
    r.length = 30;
    pctest::WriteRecord(dir + "/b.qdb", r);
    r.length = 10;
    pctest::WriteRecord(dir + "/c.qdb", r);
    pctest::Write(dir + "/a.txt", QByteArray(5000, 'x'));
    ASSERT_TRUE(QFile::link(dir + "/nowhere", dir + "/d.cfg"));  // cannot be opened: "???"
    Make();
    List(dir);
    auto click = [&](int section) {
        QHeaderView* h = panel->FileList()->header();
        const QPoint at(h->sectionViewportPosition(section) + h->sectionSize(section) / 2, h->height() / 2);
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, at);
    };
    click(3);
    EXPECT_EQ(Names(), (QStringList{"c.qdb", "b.qdb", "a.txt", "d.cfg"}));
    click(2);  // no header follows, equal among themselves (kept in their order)
    EXPECT_EQ(Names(), (QStringList{"c.qdb", "b.qdb", "a.txt", "d.cfg"}));
    click(0);
    EXPECT_EQ(Names().first(), "a.txt");
    click(3);
    click(3);  // a second click does not reverse
    EXPECT_EQ(Names().last(), "d.cfg");
}

TEST_F(PCPanelTest, OpenDispatchByNameAndDoubleClick) {
    const QString dir = pctest::Scratch("open");
    for (const char* n : {"system00012.cfg", "Sensor.cfg", "MODEM.CFG", "trace.log", "readme.txt"})
        pctest::Write(dir + "/" + n, QByteArray("x"));
    pctest::TRecord r;
    pctest::WriteRecord(dir + "/rec.zdb", r);
    pctest::WriteRecord(dir + "/rec2.qdb", r);
    Make();
    List(dir);
    for (const char* n : {"system00012.cfg", "Sensor.cfg", "MODEM.CFG", "readme.txt", "rec.zdb"}) {
        panel->SelectRows({RowOf(n)});
        panel->OpenCommand();
    }
    EXPECT_EQ(opened, (QStringList{"params system00012.cfg", "sensor Sensor.cfg", "text MODEM.CFG", "graph rec.zdb"}));

    // ".log": Open disabled, a double-click opens the viewer all the same.
    opened.clear();
    panel->SelectRows({RowOf("trace.log")});
    EXPECT_FALSE(Enabled("mmPCFileOpen"));
    QTreeWidget* list = panel->FileList();
    const QRect rect = list->visualItemRect(list->topLevelItem(RowOf("trace.log")));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, rect.center());
    EXPECT_EQ(opened, QStringList{"text trace.log"});

    // Several: each record with a header in its own graph window, nothing else.
    opened.clear();
    panel->SelectRows({RowOf("rec.zdb"), RowOf("Sensor.cfg"), RowOf("rec2.qdb")});
    panel->OpenCommand();
    EXPECT_EQ(opened, (QStringList{"graph rec.zdb", "graph rec2.qdb"}));
}

TEST_F(PCPanelTest, CopyToAllRunsPageAfterPageWithoutWaitingAndCancels) {
    const QString dir = pctest::Scratch("copyall");
    pctest::Write(dir + "/SYSTEM.cfg", QByteArray("x"));
    pctest::TRecord r;
    pctest::WriteRecord(dir + "/rec.qdb", r);
    AddPage(12);
    AddPage(13);
    AddPage(14);
    Make();
    List(dir);

    panel->SelectRows({RowOf("rec.qdb")});
    EXPECT_TRUE(Enabled("mmPCFileCopy"));
    EXPECT_FALSE(Enabled("mmPCFileCopyAll"));  // never for a record file

    panel->SelectRows({RowOf("SYSTEM.cfg")});
    ASSERT_TRUE(Enabled("mmPCFileCopyAll"));
    panel->Action("mmPCFileCopyAll")->trigger();  // returns at once
    ASSERT_NE(panel->CopyToAllWindow(), nullptr);
    const QStringList file{dir + "/SYSTEM.cfg"};
    EXPECT_EQ(pages[0]->uploads, std::vector<QStringList>{file});
    EXPECT_TRUE(pages[1]->uploads.empty());
    EXPECT_FALSE(Enabled("mmPCFileCopyAll"));  // not twice at once
    EXPECT_EQ(panel->CopyToAllWindow()->findChild<QLabel*>()->text(), "SYSTEM.cfg -> 12");
    pages[0]->SetIdle(true);
    ASSERT_TRUE(Pump([&] { return !pages[1]->uploads.empty(); }));
    EXPECT_EQ(active, 1);
    EXPECT_EQ(panel->CopyToAllWindow()->findChild<QLabel*>()->text(), "SYSTEM.cfg -> 13");
    // Cancel: the running upload ends on its page, no further page gets the file.
    QTest::mouseClick(panel->CopyToAllWindow()->findChild<QPushButton*>("CancelBtn"), Qt::LeftButton);
    pages[1]->SetIdle(true);
    ASSERT_TRUE(Pump([&] { return panel->CopyToAllWindow() == nullptr; }));
    testsupport::PumpFor(250);  // two ticks of the sequence's timer, had it stayed
    EXPECT_TRUE(pages[2]->uploads.empty());

    // A run to its end.
    for (auto& p : pages)
        p->uploads.clear();
    panel->UpdateCommands();
    ASSERT_TRUE(Enabled("mmPCFileCopyAll"));
    panel->CopyToAllCommand();
    for (size_t i = 0; i < pages.size(); ++i) {
        ASSERT_TRUE(Pump([&] { return pages[i]->uploads.size() == 1; })) << i;
        pages[i]->SetIdle(true);
    }
    ASSERT_TRUE(Pump([&] { return panel->CopyToAllWindow() == nullptr; }));
    for (auto& p : pages)
        EXPECT_EQ(p->uploads, std::vector<QStringList>{file});
}

TEST_F(PCPanelTest, DeleteAsksThenListsWhatCouldNotBeDeleted) {
    const QString dir = pctest::Scratch("del");
    pctest::Write(dir + "/a.qdb", QByteArray("a"));
    pctest::Write(dir + "/b.qdb", QByteArray("b"));
    pctest::Write(dir + "/c.qdb", QByteArray("c"));
    Make();
    List(dir);
    // After the listing b.qdb becomes a folder with content: it cannot go as a file.
    QFile::remove(dir + "/b.qdb");
    QDir().mkpath(dir + "/b.qdb/inner");
    panel->SelectRows({RowOf("a.qdb"), RowOf("b.qdb")});
    panel->DeleteCommand();
    EXPECT_EQ(questions, QStringList{"Delete selected files?\r\n\r\na.qdb\r\nb.qdb\r\n\r\nFiles: 2"});
    EXPECT_FALSE(QFile::exists(dir + "/a.qdb"));
    EXPECT_TRUE(QFile::exists(dir + "/c.qdb"));
    ASSERT_EQ(informed.size(), 1);
    EXPECT_EQ(informed[0], "These files could not be deleted:\r\nb.qdb");
    EXPECT_EQ(held, 0);

    // No answer: nothing goes.
    host.ask = [](const QString&) { return false; };
    Make();
    List(dir);
    panel->SelectRows({RowOf("c.qdb")});
    panel->DeleteCommand();
    EXPECT_TRUE(QFile::exists(dir + "/c.qdb"));
}

// The box itself: it names the files and No is its default, so that Enter keeps them.
TEST_F(PCPanelTest, DeleteQuestionNamesTheFilesAndDefaultsToNo) {
    const QString dir = pctest::Scratch("delbox");
    for (int i = 1; i <= 7; ++i)
        pctest::Write(dir + QString("/f%1.qdb").arg(i), QByteArray("x"));
    host.ask = {};
    Make();
    List(dir);
    std::vector<int> rows;
    for (int i = 1; i <= 7; ++i)
        rows.push_back(RowOf(QString("f%1.qdb").arg(i)));
    panel->SelectRows(rows);
    QString text;
    bool defaultNo = false;
    testsupport::WhenModal<QMessageBox>([&](QMessageBox* box) {
        text = box->text();
        defaultNo = box->defaultButton() == box->button(QMessageBox::No);
        QTest::keyClick(box, Qt::Key_Return);
    });
    panel->DeleteCommand();
    EXPECT_EQ(text, "Delete selected files?\r\n\r\nf1.qdb\r\nf2.qdb\r\nf3.qdb\r\nf4.qdb\r\nf5.qdb\r\n"
                    "... and 2 more\r\n\r\nFiles: 7");
    EXPECT_TRUE(defaultNo);
    for (int i = 1; i <= 7; ++i)
        EXPECT_TRUE(QFile::exists(dir + QString("/f%1.qdb").arg(i))) << i;

    // Yes deletes them.
    testsupport::WhenModal<QMessageBox>([](QMessageBox* box) { box->button(QMessageBox::Yes)->click(); });
    panel->DeleteCommand();
    for (int i = 1; i <= 7; ++i)
        EXPECT_FALSE(QFile::exists(dir + QString("/f%1.qdb").arg(i))) << i;
}

TEST_F(PCPanelTest, RecordCommandsCallTheirHooksWithTheSelection) {
    const QString dir = pctest::Scratch("hooks");
    pctest::TRecord r;
    pctest::WriteRecord(dir + "/a.zdb", r);
    pctest::WriteRecord(dir + "/b.zdb", r);
    std::vector<std::pair<QString, QStringList>> calls;
    for (const char* n : app::TPCPanel::RecordCommandNames())
        services.pcRecordCommands[n] = [&calls, n](const QStringList& paths, const QString&) {
            calls.emplace_back(n, paths);
        };
    int sensorFiles = -1;
    services.createSensorFile = [&](int rss) { sensorFiles = rss; };
    Make();
    List(dir);
    panel->SelectRows({0, 1});
    for (const char* n : {"mmPCFileConvert", "mmPCFileInt", "mmPCFileSensorsAdd", "mmPCFileZDBFragment"})
        EXPECT_EQ(Enabled(n), std::string(n) != "mmPCFileZDBFragment") << n;  // fragments one file at a time
    panel->Action("mmPCFileConvert")->trigger();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].second, (QStringList{dir + "/a.zdb", dir + "/b.zdb"}));
    // The commands of the focused file get it first, whatever its place in the list; Convert
    // keeps the list's order.
    panel->SelectRows({1, 0});
    panel->Action("mmPCFileInt")->trigger();
    panel->Action("mmPCFileConvert")->trigger();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[1], (std::pair<QString, QStringList>{"mmPCFileInt", {dir + "/b.zdb", dir + "/a.zdb"}}));
    EXPECT_EQ(calls[2].second, (QStringList{dir + "/a.zdb", dir + "/b.zdb"}));
    EXPECT_TRUE(Enabled("mmPCFileCSSConvert"));  // the folder-wide ones need no selection
    panel->Action("mmCreateCommonSensorFile")->trigger();
    EXPECT_EQ(sensorFiles, 0);

    // "Create SSR sensors file": one sub-item per recorder page, made when the menu opens,
    // never twice.
    AddPage(12);
    QMenu* sensors = panel->Action("mmCreateSensorFile")->menu();
    ASSERT_NE(sensors, nullptr);
    emit sensors->aboutToShow();
    emit sensors->aboutToShow();
    ASSERT_EQ(sensors->actions().size(), 2);
    EXPECT_EQ(sensors->actions()[1]->text(), "12");
    sensors->actions()[1]->trigger();
    EXPECT_EQ(sensorFiles, 12);

    // "Select files": the record-file selector on the folder, only when it is installed.
    EXPECT_FALSE(Enabled("mmPCFileSort"));
    QString sorted;
    services.showFileSorter = [&](const QString& folder) { sorted = folder; };
    panel->UpdateCommands();
    EXPECT_TRUE(Enabled("mmPCFileSort"));
    panel->Action("mmPCFileSort")->trigger();
    EXPECT_EQ(QDir(sorted).absolutePath(), QDir(dir).absolutePath());
}

TEST_F(PCPanelTest, TreeShowsTheFolderAndItsPopupConvertsTheSubtree) {
    const QString dir = pctest::Scratch("tree");
    QDir().mkpath(dir + "/sub/deeper");
    pctest::TRecord r;
    pctest::WriteRecord(dir + "/a.qdb", r);
    std::vector<std::pair<QStringList, QString>> calls;
    int listConverts = 0;
    services.pcRecordCommands["mmPCFileConvert"] = [&](const QStringList&, const QString&) { ++listConverts; };
    services.pcRecordCommands["pmPCFileConvertTree"] = [&](const QStringList& paths, const QString& folder) {
        calls.emplace_back(paths, folder);
    };
    Make();
    panel->ShowFolder(dir + "/sub");
    const QString shown = panel->DirModel()->filePath(panel->DirTree()->currentIndex());
    EXPECT_EQ(QDir(shown).absolutePath(), QDir(dir + "/sub").absolutePath());
    const QString drive = panel->DriveSelector()->currentText();
    EXPECT_FALSE(drive.isEmpty());
    EXPECT_TRUE(QDir(dir).absolutePath().startsWith(drive));

    List(dir);
    panel->SelectRows({0});
    EXPECT_FALSE(Enabled("mmPCFileConvert"));  // a QDB file is converted already
    // The popup on the tree: Convert for the folder, the file commands off.
    emit panel->DirTree()->customContextMenuRequested(QPoint(-10, -10));
    EXPECT_TRUE(Enabled("mmPCFileConvert"));
    EXPECT_FALSE(Enabled("mmPCFileOpen"));
    EXPECT_FALSE(Enabled("mmPCFileDelete"));
    panel->Action("mmPCFileConvert")->trigger();
    panel->Popup()->hide();
    // The subtree's conversion, not the list's.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(listConverts, 0);
    EXPECT_TRUE(calls[0].first.isEmpty());
    EXPECT_EQ(QDir(calls[0].second).absolutePath(), QDir(dir + "/sub").absolutePath());
    EXPECT_TRUE(calls[0].second.endsWith('/'));
    ASSERT_TRUE(Pump([&] { return Enabled("mmPCFileDelete"); }));  // back to the list's rules
    EXPECT_FALSE(Enabled("mmPCFileConvert"));
}

}  // namespace
