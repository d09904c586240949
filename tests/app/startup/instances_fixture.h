#pragma once
// Runs copies of the program as separate processes, each test in its own folders.
#include "core/lang.h"
#include "platform/instance.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#ifndef ZELVO41_EXE
#error ZELVO41_EXE must name the program
#endif

namespace {

QCoreApplication& App() {
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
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
        // The program's trace files, in the per-user state folder, start anew with each test.
        logs_ = QString::fromLocal8Bit(qgetenv("XDG_STATE_HOME")) + "/Zelvo41";
        QDir(logs_).removeRecursively();
        exe_ = prog_ + "/zelvo41";
        QFile::remove(exe_);
        ASSERT_TRUE(QFile::copy(QStringLiteral(ZELVO41_EXE), exe_));
        QFile(exe_).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QString lib = QFileInfo(QStringLiteral(ZELVO41_EXE)).absolutePath() + "/../lib/libGaugix.so";
        for (const QString& side : QDir(QFileInfo(lib).absolutePath()).entryList({"libGaugix.so*"}))
            QFile::copy(QFileInfo(lib).absolutePath() + "/" + side, prog_ + "/" + side);
    }
    void TearDown() override {
        KillStrays();
        for (pid_t pid : raw_) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        for (QProcess* p : procs_) {
            if (p->state() != QProcess::NotRunning) {
                ::kill(static_cast<pid_t>(p->processId()), SIGKILL);
                p->waitForFinished(5000);
            }
            delete p;
        }
    }
    // A control instance whose recorder ports are taken restarts itself as a viewer, detached:
    // such restarts of this test's own copy of the program are ended here.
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
    // captureErrors: standard error is kept for Errors() instead of passed on.
    QProcess* Start(const QStringList& args, bool captureErrors = false, const QStringList& env = {}) {
        auto* p = new QProcess;
        p->setProcessChannelMode(captureErrors ? QProcess::SeparateChannels : QProcess::ForwardedErrorChannel);
        p->setWorkingDirectory(tmp_);
        if (!env.isEmpty()) {
            QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
            for (const QString& kv : env)
                e.insert(kv.section('=', 0, 0), kv.section('=', 1));
            p->setProcessEnvironment(e);
        }
        p->start(exe_, args);
        EXPECT_TRUE(p->waitForStarted(5000));
        procs_ << p;
        return p;
    }
    static QString Errors(QProcess* p) { return QString::fromUtf8(p->readAllStandardError()); }
    // Waits for the end of a start that should end by itself; its exit code, -1 otherwise.
    static int Finish(QProcess* p, int ms = 20000) {
        if (!p->waitForFinished(ms))
            return -1;
        return p->exitStatus() == QProcess::NormalExit ? p->exitCode() : -1;
    }
    // A start whose arguments are bytes (QProcess would re-encode them), from a folder.
    pid_t StartRaw(const std::vector<QByteArray>& args, const QString& cwd) {
        const QByteArray exe = QFile::encodeName(exe_);
        const QByteArray dir = QFile::encodeName(cwd);
        std::vector<QByteArray> keep = args;
        std::vector<char*> argv{const_cast<char*>(exe.constData())};
        for (QByteArray& a : keep)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        const pid_t pid = ::fork();
        if (pid == 0) {
            if (::chdir(dir.constData()) != 0)
                ::_exit(126);
            ::execv(exe.constData(), argv.data());
            ::_exit(127);
        }
        raw_.push_back(pid);
        return pid;
    }
    int FinishRaw(pid_t pid, int ms = 20000) {
        QElapsedTimer t;
        t.start();
        int status = 0;
        while (::waitpid(pid, &status, WNOHANG) == 0) {
            if (t.elapsed() > ms)
                return -1;
            QThread::msleep(10);
        }
        raw_.erase(std::remove(raw_.begin(), raw_.end(), pid), raw_.end());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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
        for (const QString& f : QDir(logs_).entryList({channel + "_*.log"}, QDir::Files, QDir::Name)) {
            QFile in(logs_ + "/" + f);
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

    QString tmp_, prog_, exe_, logs_;
    QList<QProcess*> procs_;
    std::vector<pid_t> raw_;
};

}  // namespace
