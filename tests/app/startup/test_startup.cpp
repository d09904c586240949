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
#include <unistd.h>

namespace {

QCoreApplication& App() {
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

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

// The program itself, several instances of it.
class Instances : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        core::SetLocalLang(core::kKeyZelvo, core::kLangEnglish);
        core::SetLocalLang(core::kKeyCommon, core::kLangEnglish);
        tmp_ = QString::fromLocal8Bit(qgetenv("ZELVO_TEST_TMP"));
        prog_ = tmp_ + "/prog";
        QDir(prog_).removeRecursively();
        QDir().mkpath(prog_);
        exe_ = prog_ + "/zelvo41";
        QFile::remove(exe_);
        // A copy, so trace files land in a folder of this test's own.
        ASSERT_TRUE(QFile::copy(QStringLiteral(ZELVO41_EXE), exe_));
        QFile(exe_).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QString lib = QFileInfo(QStringLiteral(ZELVO41_EXE)).absolutePath() + "/../lib/libGaugix.so";
        for (const QString& side : QDir(QFileInfo(lib).absolutePath()).entryList({"libGaugix.so*"}))
            QFile::copy(QFileInfo(lib).absolutePath() + "/" + side, prog_ + "/" + side);
    }
    void TearDown() override {
        KillStrays();
        for (QProcess* p : procs_) {
            if (p->state() != QProcess::NotRunning) {
                ::kill(static_cast<pid_t>(p->processId()), SIGKILL);
                p->waitForFinished(5000);
            }
            delete p;
        }
    }
    // A control instance whose ports are taken restarts itself as a viewer, detached: such
    // restarts of this test's own copy of the program are ended here.
    void KillStrays() const {
        const QString exe = QFileInfo(exe_).canonicalFilePath();
        for (const QString& pid : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            bool ok = false;
            const pid_t n = static_cast<pid_t>(pid.toInt(&ok));
            if (!ok || n == ::getpid())
                continue;
            if (QFileInfo("/proc/" + pid + "/exe").canonicalFilePath() != exe)
                continue;
            bool ours = true;
            for (QProcess* p : procs_)
                ours = ours && p->processId() != n;
            if (!ours)
                continue;
            // Its normal end takes its instance socket away; a killed one would leave it for
            // the next test to find.
            ::kill(n, SIGTERM);
            QElapsedTimer t;
            t.start();
            while (QFileInfo::exists("/proc/" + pid + "/exe") && t.elapsed() < 10000)
                QThread::msleep(20);
            if (QFileInfo::exists("/proc/" + pid + "/exe"))
                ::kill(n, SIGKILL);
        }
    }
    QProcess* Start(const QStringList& args) {
        auto* p = new QProcess;
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->setWorkingDirectory(tmp_);
        p->start(exe_, args);
        EXPECT_TRUE(p->waitForStarted(5000));
        procs_ << p;
        return p;
    }
    int Sockets() const {
        return static_cast<int>(QDir(platform::InstanceSocketFolder()).entryList({"TZelvo41Form-*"}, QDir::System).size());
    }
    bool WaitSockets(int n) const {
        QElapsedTimer t;
        t.start();
        while (Sockets() < n)
            if (t.elapsed() > 15000)
                return false;
            else
                QThread::msleep(20);
        return true;
    }
    static int Stop(QProcess* p) {
        ::kill(static_cast<pid_t>(p->processId()), SIGTERM);
        EXPECT_TRUE(p->waitForFinished(15000));
        return p->exitStatus() == QProcess::NormalExit ? p->exitCode() : -1;
    }
    QString TraceOf(const QString& channel) const {
        QString all;
        for (const QString& f : QDir(prog_).entryList({channel + "_*.log"}, QDir::Files, QDir::Name)) {
            QFile in(prog_ + "/" + f);
            in.open(QIODevice::ReadOnly);
            all += QString::fromUtf8(in.readAll());
        }
        return all;
    }
    QString MakeFile(const QString& name) const {
        QFile f(tmp_ + "/" + name);
        f.open(QIODevice::WriteOnly);
        return f.fileName();
    }

    QString tmp_, prog_, exe_;
    QList<QProcess*> procs_;
};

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
    EXPECT_FALSE(QDir(prog_).entryList({"Loader_*.log"}).isEmpty());
    EXPECT_TRUE(QFileInfo::exists(prog_ + "/TCPDefrag.log"));
}

}  // namespace
