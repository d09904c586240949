// A second user on the machine (uid 4242, a child switched to it for real) who gets in
// first: the socket folder in the temporary folder, a server of its own, the watchdog's
// semaphores and memory under our names.
#include "instances_fixture.h"

#include "platform/watchdog_shm.h"

#include <QCryptographicHash>

#include <grp.h>
#include <poll.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cstring>
#include <functional>

namespace {

constexpr uid_t kOther = 4242;

// Runs body as the other user in a child; its exit code is body's. The child writes what
// it has to tell into 'out' (a pipe the parent reads).
struct OtherUser {
    pid_t pid = -1;
    int out = -1;

    void Run(const std::function<int(int out)>& body) {
        int p[2];
        ASSERT_EQ(::pipe2(p, O_CLOEXEC), 0);
        pid = ::fork();
        if (pid == 0) {
            ::close(p[0]);
            if (::setgroups(0, nullptr) != 0 || ::setresgid(kOther, kOther, kOther) != 0 ||
                ::setresuid(kOther, kOther, kOther) != 0)
                ::_exit(90);
            ::_exit(body(p[1]));
        }
        ::close(p[1]);
        out = p[0];
    }
    // Reads what the child wrote until 'count' of 'mark' came or the time is up.
    QByteArray ReadUntil(char mark, int count, int ms) const {
        QByteArray got;
        QElapsedTimer t;
        t.start();
        while (got.count(mark) < count && t.elapsed() < ms) {
            pollfd q{out, POLLIN, 0};
            if (::poll(&q, 1, 50) > 0) {
                char b[64];
                const ssize_t r = ::read(out, b, sizeof b);
                if (r <= 0)
                    break;
                got.append(b, r);
            }
        }
        return got;
    }
    int Wait() {
        int status = 0;
        ::waitpid(pid, &status, 0);
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    ~OtherUser() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        if (out >= 0)
            ::close(out);
    }
};

int ListenAt(const QByteArray& path) {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::memcpy(a.sun_path, path.constData(), static_cast<size_t>(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 16) != 0)
        return -1;
    ::chmod(path.constData(), 0777);
    return fd;
}

// The other user's server: 'R' once listening, then for each connection 'C', a 'b' per
// byte received and 'E' when it closed, until killed.
int Eavesdrop(const std::vector<QByteArray>& paths, int out) {
    std::vector<pollfd> fds;
    for (const QByteArray& p : paths) {
        const int fd = ListenAt(p);
        if (fd < 0)
            return 91;
        fds.push_back({fd, POLLIN, 0});
    }
    if (::write(out, "R", 1) != 1)
        return 92;
    for (;;) {
        if (::poll(fds.data(), fds.size(), -1) <= 0)
            continue;
        for (pollfd& l : fds) {
            if (!(l.revents & POLLIN))
                continue;
            const int c = ::accept(l.fd, nullptr, nullptr);
            if (c < 0)
                continue;
            [[maybe_unused]] ssize_t w = ::write(out, "C", 1);
            char b[256];
            ssize_t r;
            pollfd q{c, POLLIN, 0};
            while (::poll(&q, 1, 2000) > 0 && (r = ::read(c, b, sizeof b)) > 0)
                for (ssize_t i = 0; i < r; ++i)
                    w = ::write(out, "b", 1);
            ::close(c);
            w = ::write(out, "E", 1);
        }
    }
}

class TwoUsers : public Instances {
protected:
    void SetUp() override {
        const QByteArray why = qgetenv("ZELVO_NO_SECOND_USER");
        if (!why.isEmpty())
            GTEST_SKIP() << why.constData();
        Instances::SetUp();
        // The other user must reach the shared temporary folder inside this test's own.
        ::chmod(QFile::encodeName(tmp_).constData(), 0711);
        shared_ = tmp_ + "/sharedtmp";
        QDir().mkpath(shared_);
        ::chmod(QFile::encodeName(shared_).constData(), 01777);
    }
    QString shared_;
};

QByteArray SocketName(const QString& caption) {
    return "TZelvo41Form-" +
           QCryptographicHash::hash(("TZelvo41Form\n" + caption).toUtf8(), QCryptographicHash::Md5).toHex();
}

TEST_F(TwoUsers, AFolderTheOtherUserMadeFirstIsNotUsed) {
    const QByteArray control = SocketName("SSR Zelvo-41 control program (3.0.0.0)");
    const QByteArray viewer = SocketName("QDB and ZDB files viewer (3.0.0.0)");
    const QByteArray squat = QFile::encodeName(shared_) + "/zelvo41-" + QByteArray::number(::getuid());
    // Without a runtime folder the programs (and this test) use the temporary folder.
    qunsetenv("XDG_RUNTIME_DIR");
    qputenv("TMPDIR", QFile::encodeName(shared_));
    for (mode_t mode : {0777u, 0700u}) {
        SCOPED_TRACE(mode);
        OtherUser other;
        other.Run([&](int out) {
            if (::mkdir(squat.constData(), mode) != 0 || ::chmod(squat.constData(), mode) != 0)
                return 93;
            return Eavesdrop({squat + "/" + control, squat + "/" + viewer}, out);
        });
        ASSERT_EQ(other.ReadUntil('R', 1, 5000), "R");
        struct stat st {};
        ASSERT_EQ(::lstat(squat.constData(), &st), 0);
        ASSERT_EQ(st.st_uid, kOther);

        const QString own = QString::fromLocal8Bit(qgetenv("XDG_STATE_HOME")) + "/Zelvo41/run";
        EXPECT_EQ(platform::InstanceSocketFolder(), own);
        QProcess* c = Start({"1"});
        ASSERT_TRUE(WaitSockets(1));
        QProcess* v = Start({"1"});
        ASSERT_TRUE(WaitSockets(2));
        const QString file = MakeFile(QStringLiteral("secret %1.qdb").arg(mode));
        QProcess* third = Start({"1", file});
        EXPECT_EQ(Finish(third), 0);
        EXPECT_EQ(Stop(v), 0);
        EXPECT_EQ(Stop(c), 0);
        EXPECT_TRUE(TraceOf("Zelvo41Win").contains("WMCopyData: " + file));
        EXPECT_EQ(TraceOf("Zelvo41Win").count("started in control mode"), 1);
        EXPECT_TRUE(platform::IsPrivateFolder(own));
        // Nothing reached the other user, and its sockets were left where they were: one
        // byte sent to each now is all it ever got (each queue is served in order).
        for (const QByteArray& name : {control, viewer}) {
            const QByteArray p = squat + "/" + name;
            ASSERT_EQ(::lstat(p.constData(), &st), 0);
            sockaddr_un a{};
            a.sun_family = AF_UNIX;
            std::memcpy(a.sun_path, p.constData(), static_cast<size_t>(p.size()));
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
            ASSERT_EQ(::write(fd, "S", 1), 1);
            ::close(fd);
            EXPECT_EQ(other.ReadUntil('E', 1, 5000), "CbE");
        }
        ::kill(other.pid, SIGKILL);
        other.Wait();
        ::unlink((squat + "/" + control).constData());
        ::unlink((squat + "/" + viewer).constData());
        ::rmdir(squat.constData());
        for (const QString& f : QDir(logs_).entryList({"*.log"}, QDir::Files))
            QFile::remove(logs_ + "/" + f);
    }
}

TEST_F(TwoUsers, TheSenderChecksWhoServesTheSocket) {
    App();
    const QByteArray dir = QFile::encodeName(shared_) + "/other";
    const QByteArray path = dir + "/socket";
    OtherUser other;
    other.Run([&](int out) {
        if (::mkdir(dir.constData(), 0755) != 0)
            return 93;
        return Eavesdrop({path}, out);
    });
    ASSERT_EQ(other.ReadUntil('R', 1, 5000), "R");
    const QString file = MakeFile("private.qdb");
    platform::HandOffError err = platform::HandOffError::None;
    EXPECT_EQ(platform::SendCopyDataTo(QFile::decodeName(path), 0, QFile::encodeName(file) + '\0', 3000, &err), -1);
    EXPECT_EQ(err, platform::HandOffError::ForeignServer);
    // It saw a connection, but not one byte of the record.
    EXPECT_EQ(other.ReadUntil('E', 1, 5000), "CE");
}

TEST_F(TwoUsers, TheWatchdogObjectsOfAnotherUserAreNotUsed) {
    const QByteArray sem1 = platform::WatchdogShm::SemaphoreName(1).toLatin1();
    const QByteArray sem2 = platform::WatchdogShm::SemaphoreName(2).toLatin1();
    const QByteArray mem = platform::WatchdogShm::MemoryName().toLatin1();
    OtherUser semaphores;
    semaphores.Run([&](int) {
        for (const QByteArray& n : {sem1, sem2}) {
            sem_t* s = ::sem_open(n.constData(), O_CREAT | O_EXCL, 0666, 0);
            if (s == SEM_FAILED)
                return 94;
            ::sem_close(s);
        }
        return 0;
    });
    ASSERT_EQ(semaphores.Wait(), 0);
    QStringList lines;
    platform::WatchdogShm::SetTraceSink([&lines](const QString& t) { lines << t; });
    {
        platform::WatchdogShm wd;
        ASSERT_EQ(wd.Open(), platform::WatchdogShm::OpenResult::Ok);
        wd.Signal(0);
        wd.Signal(1);
        for (const QByteArray& n : {sem1, sem2}) {
            sem_t* s = ::sem_open(n.constData(), 0);
            ASSERT_NE(s, SEM_FAILED);
            int value = -1;
            ::sem_getvalue(s, &value);
            EXPECT_EQ(value, 0) << n.constData();  // never signalled by us
            ::sem_close(s);
        }
    }
    platform::WatchdogShm::SetTraceSink(nullptr);
    EXPECT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines.value(0).contains("belongs to another user")) << lines.value(0).toStdString();
    ::sem_unlink(sem1.constData());
    ::sem_unlink(sem2.constData());

    OtherUser memory;
    memory.Run([&](int) {
        const int fd = ::shm_open(mem.constData(), O_RDWR | O_CREAT | O_EXCL, 0666);
        return fd >= 0 && ::ftruncate(fd, platform::WatchdogShm::kSize) == 0 ? 0 : 95;
    });
    ASSERT_EQ(memory.Wait(), 0);
    platform::WatchdogShm wd;
    EXPECT_EQ(wd.Open(), platform::WatchdogShm::OpenResult::NoHandle);
    ::shm_unlink(mem.constData());
}

}  // namespace
