// The instance hand-off's own pieces: the socket folder, the ownership of a name, the
// receiving server under odd and hostile peers, and the byte-keeping file names.
#include "platform/instance.h"
#include "platform/paths.h"
#include "platform/registry.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <future>
#include <thread>

using platform::InstanceServer;

namespace {

QCoreApplication& App() {
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

QString TestTmp() { return QString::fromLocal8Bit(qgetenv("ZELVO_TEST_TMP")); }

// Runs the event loop until the condition holds or the time is up.
bool PumpUntil(const std::function<bool()>& done, int ms) {
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// A sender in its own thread (it blocks), while this thread serves.
int SendWhileServing(const QString& socket, const QByteArray& data, int ms = platform::kHandOffMs,
                     platform::HandOffError* error = nullptr) {
    std::atomic<bool> finished{false};
    int answer = -2;
    std::thread t([&] {
        answer = platform::SendCopyDataTo(socket, 0, data, ms, error);
        finished = true;
    });
    PumpUntil([&] { return finished.load(); }, ms + 5000);
    t.join();
    return answer;
}

QByteArray Record(uint32_t tag, const QByteArray& data, int64_t claimedLen = -1) {
    QByteArray r;
    const uint32_t len = claimedLen < 0 ? static_cast<uint32_t>(data.size()) : static_cast<uint32_t>(claimedLen);
    for (uint32_t v : {tag, len})
        for (int i = 0; i < 4; ++i)
            r += static_cast<char>((v >> (8 * i)) & 0xFF);
    return r + data;
}

int ConnectRaw(const QString& path) {
    const QByteArray p = QFile::encodeName(path);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::memcpy(a.sun_path, p.constData(), static_cast<size_t>(p.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// True once the peer closed (EOF or reset); non-blocking.
bool PeerClosed(int fd, QByteArray* got = nullptr) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0)
        return false;
    char b[16];
    const ssize_t r = ::recv(fd, b, sizeof b, MSG_DONTWAIT);
    if (r > 0) {
        if (got)
            got->append(b, r);
        return PeerClosed(fd, got);
    }
    return r == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
}

QString MakeFile(const QString& name) {
    QFile f(TestTmp() + "/" + name);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    return f.fileName();
}

// Sets an environment variable for one test and restores it after.
class EnvGuard {
public:
    explicit EnvGuard(const char* name) : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {}
    ~EnvGuard() {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }

private:
    const char* name_;
    bool had_;
    QByteArray old_;
};

TEST(FileNames, BytesSurviveAndValidUtf8IsPlainText) {
    const QByteArray cases[] = {
        "/data/plain.qdb",
        "/data/\xd0\xb8\xd0\xbc\xd1\x8f.zdb",       // Cyrillic
        "/data/\xf0\x9f\x98\x80.qdb",               // outside the basic plane
        "/data/\xff\xfe.qdb",                       // not UTF-8 at all
        "/data/\xe9t\xe9.qdb",                      // Latin-1
        "/data/\xc0\xaf.qdb",                       // overlong '/'
        "/data/\xed\xa0\x80.qdb",                   // an encoded surrogate
        "/data/\xe2\x82.qdb",                       // cut short
        "/data/\xf4\x90\x80\x80.qdb",               // above U+10FFFF
    };
    for (const QByteArray& b : cases) {
        const QString name = platform::FileNameFromBytes(b);
        EXPECT_EQ(platform::FileNameBytes(name), b) << b.toHex().constData();
        EXPECT_TRUE(name.endsWith(".qdb") || name.endsWith(".zdb"));
        if (QString::fromUtf8(b).toUtf8() == b)
            EXPECT_EQ(name, QFile::decodeName(b)) << b.toHex().constData();
        else
            EXPECT_NE(name, QFile::decodeName(b)) << b.toHex().constData();
    }
}

// A FIFO must be refused, not waited on: a guard opens its other end when the call hangs.
TEST(OddFiles, FifoFolderAndMissingFileAreNotOpened) {
    const QByteArray fifo = QFile::encodeName(TestTmp() + "/settings.fifo");
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    auto call = std::async(std::launch::async, [&] {
        const int fd = platform::OpenRegularFileForReading(fifo);
        return std::make_pair(fd, errno);
    });
    if (call.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        ::close(::open(fifo.constData(), O_WRONLY | O_NONBLOCK));
        FAIL() << "the open of a FIFO waited";
    }
    const auto [fd, err] = call.get();
    EXPECT_EQ(fd, -1);
    EXPECT_EQ(err, EINVAL);

    EXPECT_EQ(platform::OpenRegularFileForReading(QFile::encodeName(TestTmp())), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(platform::OpenRegularFileForReading("/no/such/file"), -1);
    EXPECT_EQ(errno, ENOENT);
    const int good = platform::OpenRegularFileForReading(QFile::encodeName(MakeFile("plain.ini")));
    EXPECT_GE(good, 0);
    EXPECT_EQ(::fcntl(good, F_GETFL) & O_NONBLOCK, 0);
    ::close(good);
}

TEST(OddFiles, SettingsFifoIsLeftAloneAndDefaultsAreUsed) {
    const QString dir = platform::RegistryFolder();
    QDir().mkpath(dir);
    const QByteArray fifo = QFile::encodeName(dir + "/FifoKey.ini");
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    auto use = std::async(std::launch::async, [] {
        platform::RegistryKey key(QStringLiteral("Software\\Varko\\FifoKey"));
        const bool refused = key.Refused();
        const int v = key.ReadInteger("Localization", "LocalLang", 7);
        key.WriteInteger("Localization", "LocalLang", 1);
        return std::make_tuple(refused, v, key.Flush());
    });
    if (use.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        ::close(::open(fifo.constData(), O_WRONLY | O_NONBLOCK));
        FAIL() << "the settings store waited on a FIFO";
    }
    const auto [refused, value, flushed] = use.get();
    EXPECT_TRUE(refused);
    EXPECT_EQ(value, 7);
    EXPECT_FALSE(flushed);
    struct stat st {};
    ASSERT_EQ(::lstat(fifo.constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));  // not replaced by a file
    ::unlink(fifo.constData());
}

TEST(SocketFolder, OnlyAPrivateFolderOfOursIsUsed) {
    EnvGuard runtime("XDG_RUNTIME_DIR"), tmpdir("TMPDIR");
    const QString base = TestTmp() + "/sharedtmp";
    QDir().mkpath(base);
    ::chmod(QFile::encodeName(base).constData(), 01777);
    qputenv("TMPDIR", QFile::encodeName(base));
    qunsetenv("XDG_RUNTIME_DIR");
    const QString shared = base + QStringLiteral("/zelvo41-%1").arg(::getuid());
    const QString own = QString::fromLocal8Bit(qgetenv("XDG_STATE_HOME")) + "/Zelvo41/run";

    EXPECT_EQ(platform::InstanceSocketFolder(), shared);
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(shared).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);

    ::chmod(QFile::encodeName(shared).constData(), 0755);  // readable by others
    EXPECT_EQ(platform::InstanceSocketFolder(), own);
    EXPECT_TRUE(platform::IsPrivateFolder(own));

    ::rmdir(QFile::encodeName(shared).constData());
    const QString target = TestTmp() + "/elsewhere";
    ASSERT_TRUE(QDir().mkpath(target));
    ::chmod(QFile::encodeName(target).constData(), 0700);
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(shared).constData()), 0);
    EXPECT_EQ(platform::InstanceSocketFolder(), own);  // a link is not the folder itself
    ::unlink(QFile::encodeName(shared).constData());

    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(target));
    EXPECT_EQ(platform::InstanceSocketFolder(), target);
    ::chmod(QFile::encodeName(target).constData(), 0711);
    EXPECT_EQ(platform::InstanceSocketFolder(), shared);
}

TEST(InstanceName, OneOwnerAndStaleSocketsTakenOver) {
    App();
    auto a = std::make_unique<InstanceServer>("TTest", "caption one", nullptr);
    ASSERT_EQ(a->Listen(), InstanceServer::ListenResult::Listening) << a->LastError().toStdString();
    const QString path = a->Path();
    InstanceServer b("TTest", "caption one", nullptr);
    EXPECT_EQ(b.Listen(), InstanceServer::ListenResult::OtherInstance);
    EXPECT_TRUE(platform::FindInstanceWindow("TTest", "caption one"));
    EXPECT_FALSE(platform::FindInstanceWindow("TTest", "caption two"));
    a.reset();
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_FALSE(platform::FindInstanceWindow("TTest", "caption one"));

    // A socket file left by a crash: bound, nobody listening, nobody holding the name.
    {
        const QByteArray p = QFile::encodeName(path);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path, p.constData(), static_cast<size_t>(p.size()));
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ::close(fd);
    }
    ASSERT_TRUE(QFileInfo::exists(path));
    EXPECT_EQ(b.Listen(), InstanceServer::ListenResult::Listening) << b.LastError().toStdString();
    const int probe = ConnectRaw(path);
    EXPECT_GE(probe, 0);
    ::close(probe);
}

TEST(InstanceName, ASocketThatAnswersIsNeverRemoved) {
    App();
    const QString path = platform::InstanceSocketPath("TTest", "answering");
    const QByteArray p = QFile::encodeName(path);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, p.constData(), static_cast<size_t>(p.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(fd, 4), 0);
    struct stat before {};
    ::lstat(p.constData(), &before);
    InstanceServer s("TTest", "answering", nullptr);
    EXPECT_EQ(s.Listen(), InstanceServer::ListenResult::OtherInstance);
    struct stat after {};
    ASSERT_EQ(::lstat(p.constData(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    ::close(fd);
    ::unlink(p.constData());
}

class Server : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        server_ = std::make_unique<InstanceServer>("TTest", "served", [this](const QString& p) {
            got_ << p;
            return 1;
        });
        ASSERT_EQ(server_->Listen(), InstanceServer::ListenResult::Listening);
        server_->Serve();
    }
    QStringList got_;
    std::unique_ptr<InstanceServer> server_;
};

TEST_F(Server, TakesAbsoluteNamesOfRegularFilesByTheirBytes) {
    const QString good = MakeFile("a record.qdb");
    const QByteArray odd = QFile::encodeName(TestTmp()) + "/\xff\xfe odd.qdb";
    ::close(::open(odd.constData(), O_WRONLY | O_CREAT, 0600));
    const QString cwdName = "relative.qdb";
    MakeFile(cwdName);
    struct Case {
        QByteArray data;
        int answer;
    } cases[] = {
        {QFile::encodeName(good) + '\0', 1},
        {odd + '\0', 1},
        {cwdName.toUtf8() + '\0', 0},                         // relative: whose folder?
        {QFile::encodeName(TestTmp()) + '\0', 0},              // a folder
        {QByteArray("/no/such.qdb") + '\0', 0},
        {QFile::encodeName(good), 0},                         // no NUL
    };
    for (const Case& c : cases)
        EXPECT_EQ(SendWhileServing(server_->Path(), c.data), c.answer) << c.data.constData();
    ASSERT_EQ(got_.size(), 2);
    EXPECT_EQ(got_[0], good);
    EXPECT_EQ(platform::FileNameBytes(got_[1]), odd);
}

TEST_F(Server, SilentAndOversizedRecordsAreDropped) {
    // A header promising the longest record, then silence.
    const int silent = ConnectRaw(server_->Path());
    ASSERT_GE(silent, 0);
    const QByteArray head = Record(0, {}, platform::kMaxHandOffPath + 1);
    ASSERT_EQ(::send(silent, head.constData(), static_cast<size_t>(head.size()), 0), head.size());
    // One byte over the limit: answered 0 and closed at once.
    const int big = ConnectRaw(server_->Path());
    const QByteArray over = Record(0, {}, platform::kMaxHandOffPath + 2);
    ASSERT_EQ(::send(big, over.constData(), static_cast<size_t>(over.size()), 0), over.size());
    QByteArray bigAnswer;
    EXPECT_TRUE(PumpUntil([&] { return PeerClosed(big, &bigAnswer); }, 2000));
    EXPECT_EQ(bigAnswer, QByteArray(4, '\0'));
    EXPECT_TRUE(PumpUntil([&] { return PeerClosed(silent); }, platform::kRecordMs + 3000));
    EXPECT_EQ(server_->Connections(), 0);
    ::close(silent);
    ::close(big);
    EXPECT_TRUE(got_.isEmpty());
}

TEST_F(Server, ConnectionsAreBoundedAndAHandOffWaitsForASlot) {
    const int n = platform::kMaxConnections + 8;
    std::vector<int> idle;
    for (int i = 0; i < n; ++i) {
        idle.push_back(ConnectRaw(server_->Path()));
        ASSERT_GE(idle.back(), 0);
    }
    auto closedCount = [&] {
        int c = 0;
        for (int fd : idle)
            c += PeerClosed(fd) ? 1 : 0;
        return c;
    };
    // The ones over the bound are closed at once, the others stay until their time is up.
    ASSERT_TRUE(PumpUntil([&] { return server_->Connections() == platform::kMaxConnections && closedCount() >= 8; },
                          2000));
    const QString file = MakeFile("waited.zdb");
    EXPECT_EQ(SendWhileServing(server_->Path(), QFile::encodeName(file) + '\0'), 1);
    EXPECT_EQ(got_, QStringList{file});
    EXPECT_TRUE(PumpUntil([&] { return closedCount() == n; }, platform::kRecordMs + 3000));
    for (int fd : idle)
        ::close(fd);
}

TEST_F(Server, ASocketFileRemovedUnderTheServerIsMadeAgain) {
    ASSERT_EQ(::unlink(QFile::encodeName(server_->Path()).constData()), 0);
    EXPECT_TRUE(PumpUntil([&] { return QFileInfo::exists(server_->Path()); }, 3000));
    const QString file = MakeFile("found again.qdb");
    EXPECT_EQ(SendWhileServing(server_->Path(), QFile::encodeName(file) + '\0'), 1);
    EXPECT_EQ(got_, QStringList{file});
}

TEST_F(Server, OutOfDescriptorsTheServerKeepsListening) {
    // Sockets made first; then the limit leaves no descriptor for the server to accept with.
    const QString file = MakeFile("after the squeeze.qdb");
    std::vector<int> clients;
    for (int i = 0; i < 4; ++i)
        clients.push_back(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    rlimit old{};
    ::getrlimit(RLIMIT_NOFILE, &old);
    int highest = 0;
    for (const QString& e : QDir("/proc/self/fd").entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
        highest = std::max(highest, e.toInt());
    rlimit tight = old;
    tight.rlim_cur = static_cast<rlim_t>(highest + 1);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    std::vector<int> fillers;  // the holes below the limit too
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
        fillers.push_back(fd);
    const QByteArray p = QFile::encodeName(server_->Path());
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, p.constData(), static_cast<size_t>(p.size()));
    const QByteArray rec = Record(0, QFile::encodeName(file) + '\0');
    for (int fd : clients) {
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ASSERT_EQ(::send(fd, rec.constData(), static_cast<size_t>(rec.size()), 0), rec.size());
    }
    EXPECT_TRUE(PumpUntil([&] { return server_->AcceptPauses() > 0; }, 3000));
    EXPECT_TRUE(got_.isEmpty());
    for (int fd : fillers)
        ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &old);
    std::vector<QByteArray> answers(clients.size());
    EXPECT_TRUE(PumpUntil(
        [&] {
            for (size_t i = 0; i < clients.size(); ++i)
                if (answers[i].size() < 4)
                    PeerClosed(clients[i], &answers[i]);
            return std::all_of(answers.begin(), answers.end(), [](const QByteArray& a) { return a.size() >= 4; });
        },
        5000));
    EXPECT_EQ(got_.size(), 4);
    EXPECT_TRUE(QFileInfo::exists(server_->Path()));
    for (int fd : clients)
        ::close(fd);
}

}  // namespace
