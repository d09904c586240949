// The program as a user starts it, with no settings file yet, inside the test's namespace:
// a simulated recorder calls it over TCP, announces itself and sends keepalives; the program
// answers them and opens the recorder's page.
#include "tests/peers/recorder/sim_commands.h"
#include "tests/peers/recorder_tcp/sim_recorder_tcp.h"
#include "tests/peers/recorder_tcp/sim_tcp_server.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>

namespace {

QString TraceOf(const QString& folder) {
    QString all;
    for (const QString& f : QDir(folder).entryList({"Zelvo41Win_*.log"}, QDir::Files, QDir::Name)) {
        QFile in(folder + "/" + f);
        if (in.open(QIODevice::ReadOnly))
            all += QString::fromUtf8(in.readAll());
    }
    return all;
}

bool WaitFor(const std::function<bool()>& pred, int ms) {
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > ms)
            return false;
        QThread::msleep(20);
    }
    return true;
}

// A copy of the program beside its library in the test's folder (so its trace lands there).
QString CopyProgram(const QString& tmp) {
    const QString prog = tmp + "/prog";
    QDir().mkpath(prog);
    QFile::copy(QStringLiteral(ZELVO41_EXE), prog + "/zelvo41");
    QFile(prog + "/zelvo41").setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString libDir = QFileInfo(QStringLiteral(ZELVO41_EXE)).absolutePath() + "/../lib";
    for (const QString& f : QDir(libDir).entryList({"libGaugix.so*"}))
        QFile::copy(libDir + "/" + f, prog + "/" + f);
    return prog;
}

TEST(ProgramCallIn, AcceptsAnswersKeepalivesAndOpensThePage) {
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    const QString tmp = QString::fromLocal8Bit(qgetenv("ZELVO_TEST_TMP"));
    const QString prog = tmp + "/prog";
    QDir().mkpath(prog);
    // A copy beside its library, so its trace lands in a folder of the test's own.
    ASSERT_TRUE(QFile::copy(QStringLiteral(ZELVO41_EXE), prog + "/zelvo41"));
    QFile(prog + "/zelvo41").setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString libDir = QFileInfo(QStringLiteral(ZELVO41_EXE)).absolutePath() + "/../lib";
    for (const QString& f : QDir(libDir).entryList({"libGaugix.so*"}))
        QFile::copy(libDir + "/" + f, prog + "/" + f);
    EXPECT_TRUE(QDir(QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")) + "/Varko").entryList(QDir::Files).isEmpty());

    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.setWorkingDirectory(tmp);
    p.start(prog + "/zelvo41", {"1"});
    ASSERT_TRUE(p.waitForStarted(5000));

    simrec::SimRecorderTcp rec("10.0.0.6", 21);
    EXPECT_TRUE(WaitFor([&] { return rec.Connect("10.0.0.1"); }, 15000)) << "no listening command port";
    ASSERT_TRUE(rec.Announce());
    ASSERT_TRUE(rec.SendKeepalive());
    EXPECT_TRUE(rec.WaitKeepaliveReply(10000));
    ASSERT_TRUE(rec.SendKeepalive());
    EXPECT_TRUE(WaitFor([&] { return rec.KeepaliveReplies() >= 2; }, 10000));
    EXPECT_TRUE(WaitFor([&] { return TraceOf(prog).contains("TZelvo41Form.CreatePage: страница РСС 21"); }, 10000))
        << TraceOf(prog).toStdString();
    rec.Drop();
    // The dropped connection reaches the page.
    EXPECT_TRUE(WaitFor([&] { return TraceOf(prog).contains("РСС 21, сокет команд не соединен"); }, 10000));

    ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(15000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
    EXPECT_TRUE(TraceOf(prog).contains("TZelvo41Form.FormDestroy exits normal"));
}

// The page the program opens for the calling recorder refreshes itself: system parameters,
// drives, the last drive's size and its files, with nobody touching it.
TEST(ProgramCallIn, ThePageListsTheRecordersFiles) {
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    const QString tmp = QString::fromLocal8Bit(qgetenv("ZELVO_TEST_TMP")) + "/list";
    QDir().mkpath(tmp);
    const QString prog = CopyProgram(tmp);
    ASSERT_TRUE(QFile::exists(prog + "/zelvo41"));

    simrec::SimCommandSet set(std::filesystem::path(tmp.toStdString()) / "rec", 22);
    set.Drives().AddDrive(0, 4096, 1000);
    set.Drives().AddDrive(3, 8192, 1000);
    const auto d3 = set.Drives().DrivePath(3);
    std::filesystem::create_directories(d3 / "DATA");
    {
        QFile f(QString::fromStdString((d3 / "A1.ZDB").string()));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(1000, 'x'));
    }
    simrec::SimRecorderTcp rec("10.0.0.7", 22);
    simrec::SimTcpCommandServer server(rec, set);

    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.setWorkingDirectory(tmp);
    p.start(prog + "/zelvo41", {"1"});
    ASSERT_TRUE(p.waitForStarted(5000));
    EXPECT_TRUE(WaitFor([&] { return rec.Connect("10.0.0.1"); }, 15000)) << "no listening command port";
    ASSERT_TRUE(rec.Announce());
    EXPECT_TRUE(WaitFor([&] { return set.Executed(0x12) >= 1; }, 20000)) << TraceOf(prog).toStdString();
    std::vector<uint16_t> cmds;
    for (const auto& c : set.History())
        cmds.push_back(c.cmd);
    const std::vector<uint16_t> chain{0x46, 0x1D, 0x1B, 0x12};
    EXPECT_TRUE(std::search(cmds.begin(), cmds.end(), chain.begin(), chain.end()) != cmds.end());
    EXPECT_EQ(std::count(cmds.begin(), cmds.end(), uint16_t(0xFFFF)), 0);
    // The drive of the listing is the last one.
    for (const auto& c : set.History()) {
        if (c.cmd == 0x12) {
            EXPECT_EQ(c.word0, 3);
        }
    }
    EXPECT_TRUE(WaitFor([&] { return TraceOf(prog).contains("RSS 22: 2 names listed"); }, 10000));

    ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(15000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
}

}  // namespace
