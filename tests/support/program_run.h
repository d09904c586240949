#pragma once
// Shared by the tests that run the built program itself: a copy of it beside its measuring
// library in the test's folder, its start and its end by signal, its trace (in the user's state
// folder) read back, and what /proc tells of the running process.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <unistd.h>

namespace testsupport {

// The trace files "<channel>_*.log" of the program's folder, oldest first, as one text.
inline QString ProgramTrace(const QString& folder, const QString& channel = QStringLiteral("Zelvo41Win")) {
    QString all;
    for (const QString& f : QDir(folder).entryList({channel + "_*.log"}, QDir::Files, QDir::Name)) {
        QFile in(folder + "/" + f);
        if (in.open(QIODevice::ReadOnly))
            all += QString::fromUtf8(in.readAll());
    }
    return all;
}

// Polls the condition every 20 ms (without an event loop) until it holds or the time is up.
inline bool WaitFor(const std::function<bool()>& pred, int ms) {
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > ms)
            return false;
        QThread::msleep(20);
    }
    return true;
}

// The program's trace folder: the per-user state folder the test's environment names.
inline QString TraceDir() { return QString::fromLocal8Bit(qgetenv("XDG_STATE_HOME")) + "/Zelvo41"; }

// A copy of the program (exe: its built path) in tmp/prog beside its measuring library; its
// trace starts anew.
inline QString CopyProgram(const QString& tmp, const QString& exe) {
    QDir(TraceDir()).removeRecursively();
    const QString prog = tmp + "/prog";
    QDir().mkpath(prog);
    QFile::copy(exe, prog + "/zelvo41");
    QFile(prog + "/zelvo41").setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString libDir = QFileInfo(exe).absolutePath() + "/../lib";
    for (const QString& f : QDir(libDir).entryList({"libGaugix.so*"}))
        QFile::copy(libDir + "/" + f, prog + "/" + f);
    return prog;
}

// Starts the program from the test's folder with the given arguments.
inline void Launch(QProcess& program, const QString& tmp, const QString& prog, const QStringList& args) {
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.setWorkingDirectory(tmp);
    program.start(prog + "/zelvo41", args);
    ASSERT_TRUE(program.waitForStarted(5000));
}

// Ends the program as a session's end does (SIGTERM); it must close normally within ms.
inline void Terminate(QProcess& program, int ms = 15000) {
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(ms));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
}

// The resident memory of a process in KiB (VmRSS), -1 when it cannot be read.
inline long ResidentKb(qint64 pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

// The processor time a process (or, with tid, one of its threads; the process's own id is
// its GUI thread) has used, user and system, in ms; -1 when unknown.
inline long CpuMs(qint64 pid, qint64 tid = -1) {
    std::ifstream in("/proc/" + std::to_string(pid) +
                     (tid < 0 ? std::string() : "/task/" + std::to_string(tid)) + "/stat");
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = all.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream rest(all.substr(close + 2));
    std::string field;
    long utime = 0, stime = 0;
    // Fields after the name: state is the 3rd field of the line; utime and stime the 14th and
    // 15th.
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14)
            utime = std::stol(field);
        if (i == 15)
            stime = std::stol(field);
    }
    return (utime + stime) * 1000 / ::sysconf(_SC_CLK_TCK);
}

}  // namespace testsupport
