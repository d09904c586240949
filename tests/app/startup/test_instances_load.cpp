// Many starts at once and a flood of local connections: still one control instance, and
// every file named on a command line arrives.
#include "instances_fixture.h"

#include <QCryptographicHash>

#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>

namespace {

int ConnectTo(const QString& path) {
    const QByteArray p = QFile::encodeName(path);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::memcpy(a.sun_path, p.constData(), static_cast<size_t>(p.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool PeerClosed(int fd) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0)
        return false;
    char b[8];
    const ssize_t r = ::recv(fd, b, sizeof b, MSG_DONTWAIT);
    return r == 0 || (r < 0 && errno != EAGAIN);
}

QString SocketOf(const QString& caption) {
    return platform::InstanceSocketPath(QStringLiteral("TZelvo41Form"), caption);
}

const QString kControl = QStringLiteral("SSR Zelvo-41 control program (3.0.0.0)");
const QString kViewer = QStringLiteral("QDB and ZDB files viewer (3.0.0.0)");

TEST_F(Instances, FiveStartsAtOnceMakeOneControlInstanceAndLoseNoFile) {
    constexpr int kRounds = 20, kStarts = 5;
    for (int round = 0; round < kRounds; ++round) {
        QStringList files;
        for (int i = 0; i < kStarts; ++i)
            files << MakeFile(QStringLiteral("round %1 start %2.qdb").arg(round).arg(i));
        QList<QProcess*> starts;
        for (int i = 0; i < kStarts; ++i) {
            auto* p = new QProcess;
            p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            p->setWorkingDirectory(tmp_);
            p->start(exe_, {"1", files[i]});
            procs_ << p;
            starts << p;
        }
        for (QProcess* p : starts)
            ASSERT_TRUE(p->waitForStarted(5000));
        // Three of the five hand their file over and end; the other two keep running.
        QElapsedTimer t;
        t.start();
        QList<QProcess*> running;
        int ended = 0;
        while (t.elapsed() < 30000) {
            ended = 0;
            running.clear();
            for (QProcess* p : starts) {
                p->waitForFinished(0);
                if (p->state() == QProcess::NotRunning) {
                    ++ended;
                    EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
                    EXPECT_EQ(p->exitCode(), 0);
                } else {
                    running << p;
                }
            }
            QString trace = TraceOf("Zelvo41Win");
            int arrived = 0;
            for (const QString& f : files)
                arrived += trace.contains("Open file " + f) ? 1 : 0;
            if (ended == kStarts - 2 && arrived == kStarts)
                break;
            QThread::msleep(20);
        }
        ASSERT_EQ(ended, kStarts - 2) << "round " << round;
        for (QProcess* p : running)
            EXPECT_EQ(Stop(p), 0);
        const QString trace = TraceOf("Zelvo41Win");
        EXPECT_EQ(trace.count("started in control mode"), 1) << "round " << round << "\n" << trace.toStdString();
        EXPECT_EQ(trace.count("started in viewer mode"), 1) << "round " << round;
        for (const QString& f : files)
            EXPECT_EQ(trace.count("Open file " + f), 1) << "round " << round << ": " << f.toStdString();
        ASSERT_FALSE(HasFailure()) << "round " << round;
        for (const QString& f : QDir(logs_).entryList({"*.log"}, QDir::Files))
            QFile::remove(logs_ + "/" + f);
    }
}

TEST_F(Instances, AFloodOfIdleConnectionsTakesNoInstanceDown) {
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
    const int flood = static_cast<int>(std::min<rlim_t>(1500, (old.rlim_max - 256) / 2));
    // The instances get the usual limit of 1024 descriptors, the test room for the flood.
    rlimit usual = old;
    usual.rlim_cur = std::min<rlim_t>(1024, old.rlim_max);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &usual), 0);
    QProcess* control = Start({"1"});
    ASSERT_TRUE(WaitSockets(1));
    QProcess* viewer = Start({"1"});
    ASSERT_TRUE(WaitSockets(2));
    rlimit room = old;
    room.rlim_cur = old.rlim_max;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &room), 0);

    std::vector<int> idle;
    for (const QString& socket : {SocketOf(kControl), SocketOf(kViewer)})
        for (int i = 0; i < flood; ++i) {
            const int fd = ConnectTo(socket);
            ASSERT_GE(fd, 0) << i;
            idle.push_back(fd);
        }
    const QString file = MakeFile("after the flood.zdb");
    QProcess* third = Start({"1", file});
    EXPECT_EQ(Finish(third), 0);
    QProcess* fourth = Start({"1"});  // finds both instances: no window of its own
    EXPECT_EQ(Finish(fourth), 0);
    EXPECT_EQ(Sockets(), 2);
    // Every idle connection is closed by the instances in the end.
    QElapsedTimer t;
    t.start();
    size_t closed = 0;
    while (t.elapsed() < platform::kRecordMs + 10000) {
        closed = 0;
        for (int fd : idle)
            closed += PeerClosed(fd) ? 1 : 0;
        if (closed == idle.size())
            break;
        QThread::msleep(50);
    }
    EXPECT_EQ(closed, idle.size());
    for (int fd : idle)
        ::close(fd);
    EXPECT_EQ(Stop(viewer), 0);
    EXPECT_EQ(Stop(control), 0);
    ::setrlimit(RLIMIT_NOFILE, &old);
    const QString trace = TraceOf("Zelvo41Win");
    EXPECT_EQ(trace.count("started in control mode"), 1) << trace.toStdString();
    EXPECT_EQ(trace.count("started in viewer mode"), 1);
    EXPECT_TRUE(trace.contains("WMCopyData: " + file)) << trace.toStdString();
}

}  // namespace
