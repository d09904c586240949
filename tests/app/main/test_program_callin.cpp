// The program as a user starts it, with no settings file yet, inside the test's namespace:
// a simulated recorder calls it over TCP, announces itself and sends keepalives; the program
// answers them and opens the recorder's page.
#include "tests/peers/recorder_tcp/sim_recorder_tcp.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>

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

}  // namespace
