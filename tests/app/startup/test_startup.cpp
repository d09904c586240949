#include "app/main_model.h"
#include "app/main_texts.h"
#include "app/startup.h"
#include "core/lang.h"
#include "platform/instance.h"
#include "platform/registry.h"
#include "platform/watchdog_shm.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/mman.h>

#include "instances_fixture.h"

namespace {

TEST(Startup, RestartArguments) {
    struct Case {
        QStringList in;
        QStringList out;
    } cases[] = {
        {{}, {"RunAsViewer"}},
        {{"1", "/data/my records/a.qdb", "ShortSplit"}, {"/data/my records/a.qdb", "ShortSplit", "RunAsViewer"}},
        {{"6", "7", "12", "3"}, {"7", "12", "RunAsViewer"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(app::BuildRestartArguments(c.in), c.out) << c.in.join(' ').toStdString();
}

TEST(Startup, HandOffRecordChecks) {
    const QString dir = QString::fromLocal8Bit(qgetenv("ZELVO_TEST_TMP"));
    const QString file = dir + "/имя с пробелом.QDB";
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    QByteArray good = QFile::encodeName(file) + '\0';
    EXPECT_EQ(platform::InstanceServer::CheckRecord(0, good), file);
    EXPECT_EQ(platform::InstanceServer::CheckRecord(1, good), "");                              // other tag
    EXPECT_EQ(platform::InstanceServer::CheckRecord(0, QFile::encodeName(file)), "");           // no NUL
    EXPECT_EQ(platform::InstanceServer::CheckRecord(0, QFile::encodeName(dir) + '\0'), "");     // a folder
    EXPECT_EQ(platform::InstanceServer::CheckRecord(0, QByteArray("/no/such\0", 9)), "");
    EXPECT_EQ(platform::InstanceServer::CheckRecord(0, QByteArray(5000, 'a') + '\0'), "");      // too long
    EXPECT_EQ(platform::InstanceServer::CheckRecord(0, QFile::encodeName(file) + '\0' + "x" + '\0'), "");
}

TEST(Startup, ModelHandOffAndLanguage) {
    const QString dir = QString::fromLocal8Bit(qgetenv("ZELVO_TEST_TMP"));
    app::TZelvo41Model m(false);
    EXPECT_EQ(m.AcceptHandOff(dir + "/a.ZDB"), 1);
    EXPECT_EQ(m.AcceptHandOff(dir + "/b.txt"), 1);  // accepted and ignored
    EXPECT_EQ(m.OpenedFiles(), QStringList{dir + "/a.ZDB"});
    app::MainTexts().Select(core::kLangEnglish);
    EXPECT_EQ(m.ChangeLanguage(core::kLangRussian), QStringLiteral("Restart program to complete change language"));
    EXPECT_EQ(core::GetLocalLang(core::kKeyZelvo), 1);
    EXPECT_EQ(core::GetLocalLang(core::kKeyCommon), 1);
}

TEST(Startup, WatchdogMemoryStartWrites) {
    platform::WatchdogShm a;
    ASSERT_EQ(a.Open(), platform::WatchdogShm::OpenResult::Ok);
    EXPECT_EQ(static_cast<uint32_t>(a.ReadInt(0)), 0xA64141A6u);
    EXPECT_EQ(a.ReadInt(8), -1);
    EXPECT_EQ(a.ReadInt(12), -1);
    EXPECT_EQ(a.ReadInt(1044), 0);
    a.WriteInt(1044, -1);
    {
        platform::WatchdogShm b;  // a second holder sees the same block, magic kept
        ASSERT_EQ(b.Open(), platform::WatchdogShm::OpenResult::Ok);
        EXPECT_EQ(b.ReadInt(1044), -1);
    }
    EXPECT_EQ(a.ReadInt(8), 0);  // the other instance's end cleared the watch flag
    a.Close();
    platform::WatchdogShm c;  // nobody held it: a new, zero-filled block
    ASSERT_EQ(c.Open(), platform::WatchdogShm::OpenResult::Ok);
    EXPECT_EQ(c.ReadInt(1044), 0);
    EXPECT_EQ(c.ReadInt(1048), 0);
}

// Another process cuts the block short: its pages past the end are gone, and touching them
// would kill the program.
TEST(Startup, WatchdogMemoryCutShortIsLetGoOf) {
    QStringList lines;
    platform::WatchdogShm::SetTraceSink([&lines](const QString& t) { lines << t; });
    {
        platform::WatchdogShm wd;
        ASSERT_EQ(wd.Open(), platform::WatchdogShm::OpenResult::Ok);
        EXPECT_EQ(wd.ReadInt(8), -1);
        const int fd = ::shm_open(platform::WatchdogShm::MemoryName().toLatin1().constData(), O_RDWR, 0);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, 4096), 0);  // the watch flag's page stays, the rest goes
        ::close(fd);
        EXPECT_EQ(wd.ReadInt(1052 + 40 * 65536), 0);
        EXPECT_FALSE(wd.IsOpen());
        wd.WriteInt(8, 5);
        wd.Close();
    }
    platform::WatchdogShm::SetTraceSink(nullptr);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0], "Zelvo 41 WD memory was cut to 4096 bytes by another process; it is no longer used");
}

TEST_F(Instances, SecondStartIsViewerThirdHandsItsFiles) {
    QProcess* control = Start({"1"});
    ASSERT_TRUE(WaitSockets(1));
    QThread::msleep(300);  // two instances in the same second must keep apart trace files
    QProcess* viewer = Start({"1"});
    ASSERT_TRUE(WaitSockets(2));
    const QString rec = MakeFile("my record.qdb");
    const QString other = MakeFile("notes.txt");
    QProcess* third = Start({rec, "ShortSplit", other, "/no/such/file.zdb"});
    ASSERT_TRUE(third->waitForFinished(15000));
    EXPECT_EQ(third->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(third->exitCode(), 0);
    EXPECT_EQ(Sockets(), 2);  // the third made no window of its own
    EXPECT_EQ(Stop(viewer), 0);
    EXPECT_EQ(Stop(control), 0);
    const QString trace = TraceOf("Zelvo41Win");
    EXPECT_EQ(trace.count("started in control mode"), 1) << trace.toStdString();
    EXPECT_EQ(trace.count("started in viewer mode"), 1) << trace.toStdString();
    const qsizetype a = trace.indexOf("WMCopyData: " + rec);
    const qsizetype b = trace.indexOf("WMCopyData: " + other);
    EXPECT_GE(a, 0) << trace.toStdString();
    EXPECT_GT(b, a);  // in argument order
    EXPECT_FALSE(trace.contains("ShortSplit"));
    EXPECT_FALSE(trace.contains("/no/such"));
    EXPECT_TRUE(trace.contains("Open file " + rec));
    EXPECT_FALSE(trace.contains("Open file " + other));
}

TEST_F(Instances, RunAsViewerInAnyCaseAndLanguagesApart) {
    QProcess* v = Start({"1", "runasviewer"});
    ASSERT_TRUE(WaitSockets(1));
    QProcess* c1 = Start({"1"});  // no control instance yet: control mode
    ASSERT_TRUE(WaitSockets(2));
    core::SetLocalLang(core::kKeyZelvo, core::kLangRussian);
    QProcess* c2 = Start({"1"});  // the English control instance is not found
    ASSERT_TRUE(WaitSockets(3));
    // The second control instance finds the recorder ports taken and may already be
    // restarting itself as a viewer.
    for (QProcess* p : {v, c1, c2})
        EXPECT_EQ(Stop(p), 0);
    KillStrays();
    const QString trace = TraceOf("Zelvo41Win");
    EXPECT_GE(trace.count("started in viewer mode"), 1) << trace.toStdString();
    EXPECT_EQ(trace.count("started in control mode"), 2) << trace.toStdString();
}

TEST_F(Instances, FirstModuleWithItsSwitchNamesTheTraceFile) {
    QProcess* p = Start({"1", "3"});
    ASSERT_TRUE(WaitSockets(1));
    EXPECT_EQ(Stop(p), 0);
    EXPECT_TRUE(TraceOf("Zelvo41Win").isEmpty());
    const QString trace = TraceOf("TransportWin");
    // The main window writes at its level 1: one tab, then the time.
    EXPECT_TRUE(trace.startsWith("\t")) << trace.toStdString();
    EXPECT_TRUE(trace.contains(": TZelvo41Form: started in control mode")) << trace.toStdString();
    QProcess* q = Start({"2", "TCPDefrag"});
    ASSERT_TRUE(WaitSockets(1));
    EXPECT_EQ(Stop(q), 0);
    EXPECT_FALSE(QDir(logs_).entryList({"Loader_*.log"}).isEmpty());
    EXPECT_TRUE(QFileInfo::exists(logs_ + "/TCPDefrag.log"));
    EXPECT_TRUE(QDir(prog_).entryList({"*.log"}).isEmpty());  // nothing beside the program
}

}  // namespace
