// The link to the watchdog over the real shared memory and semaphores, with the watchdog
// stand-in (tests/peers/watchdog) as the other side: started by the link, it logs what it
// takes. Each test program runs in a namespace of its own, with a private /dev/shm.
#include "core/watchdog_link.h"
#include "platform/instance.h"
#include "platform/watchdog_shm.h"
#include "platform/watchdog_window.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QStringList>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>

using namespace core;
using Shm = platform::WatchdogShm;

namespace {

template <class F>
bool Until(F f, int ms = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!f()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The memory, the link as the program installs it (with the group layer forced on or off)
// and the stand-in's log.
class Watchdog : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(shm.Open(), Shm::OpenResult::Ok);
        log = QString::fromLocal8Bit(std::getenv("ZELVO_TEST_TMP")) + QStringLiteral("/wd%1.log").arg(++n);
        ::setenv("ZELVO_WD_LOG", log.toLocal8Bit().constData(), 1);
        ASSERT_TRUE(platform::WatchdogProgramExists()) << platform::WatchdogProgramPath().toStdString();
    }
    void TearDown() override {
        StopStandIn();
        SetWatchdogEnv({});
        SetWatchdogLink({});
        ::unsetenv("ZELVO_WD_PAGES");
        ::unsetenv("ZELVO_WD_PARAMS");
        shm.Close();
    }
    void Install(bool active) {
        TWatchdogEnv e;
        e.memory = &shm;
        e.controlMode = true;
        e.isActive = [active] { return active; };
        e.programExists = [] { return platform::WatchdogProgramExists(); };
        e.windowFound = [] { return platform::FindWatchdogWindow(); };
        e.start = [this](QString* why) {
            ++starts;
            return failStart ? false : platform::StartWatchdogProgram({"RunAsViewer", "1"}, why);
        };
        e.message = [this](const QString& t) { messages << t; };
        e.pages = [this] { return pages; };
        SetWatchdogEnv(e);
        TWatchdogLink l;
        l.setWatchFlag = [this](bool watch) { shm.WriteInt(Shm::kOffWatchFlag, watch ? -1 : 0); };
        l.notify = [](const QString& note) { NotifyWD(1, 3, note); };
        l.clock = [] { return QStringLiteral("10:20:30"); };
        SetWatchdogLink(l);
    }
    QList<QByteArray> Lines() {
        QFile f(log);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QList<QByteArray> lines = f.readAll().split('\n');
        if (!lines.isEmpty() && lines.back().isEmpty())
            lines.pop_back();
        return lines;
    }
    QList<QByteArray> Messages() {
        QList<QByteArray> m;
        for (const QByteArray& l : Lines())
            if (l.startsWith("message "))
                m << l;
        return m;
    }
    // The first message starts the stand-in and is dropped; back once it shows its window.
    void StartStandIn() {
        const int before = starts;
        NotifyWD(0, 0, QStringLiteral(" first"));
        ASSERT_TRUE(Until([] { return platform::FindWatchdogWindow(); })) << Lines().join('|').toStdString();
        ASSERT_EQ(starts, before + 1);
        EXPECT_TRUE(Messages().isEmpty());
    }
    // One message and the wait until the stand-in took it (its semaphore holds one).
    void Send(int channel, int code, const QString& text) {
        const auto before = Messages().size();
        NotifyWD(channel, code, text);
        ASSERT_TRUE(Until([&] { return Messages().size() == before + 1; })) << Lines().join('|').toStdString();
    }
    void StopStandIn() {
        for (const QByteArray& l : Lines())
            if (l.startsWith("pid "))
                ::kill(static_cast<pid_t>(l.mid(4).toInt()), SIGTERM);
        Until([] { return !platform::FindWatchdogWindow(); });
    }
    // Offsets in the block whose bytes are not 0.
    std::vector<size_t> Written() {
        std::vector<uint8_t> all(Shm::kSize);
        shm.ReadBytes(0, all.data(), all.size());
        std::vector<size_t> at;
        for (size_t i = 0; i < all.size(); i += 4)
            if (all[i] | all[i + 1] | all[i + 2] | all[i + 3])
                at.push_back(i);
        return at;
    }

    static inline int n = 0;
    Shm shm;
    QString log;
    int starts = 0;
    bool failStart = false;
    QStringList messages;
    std::vector<TWDPage> pages;
};

}  // namespace

TEST_F(Watchdog, InactiveLinkWritesOnlyTheStartWords) {
    Install(false);
    EXPECT_FALSE(IsWDActive());
    NotifyWD(0, 0, QStringLiteral(" a b"));
    NotifyWD(0, 1, QStringLiteral("time"));
    pages = {{0, 17, false}};
    SaveWDState();
    const std::array<int32_t, 4> p{1, 2, 3, 4};
    SaveWDState(&p);
    SuspendWD();
    EXPECT_EQ(shm.ReadInt(Shm::kOffWatchFlag), 0) << "the brackets still move the watch flag";
    SuspendWD();
    ResumeWD();
    ResumeWD();
    EXPECT_EQ(Written(), (std::vector<size_t>{Shm::kOffMagic, Shm::kOffWatchFlag, Shm::kOffRestartPermission}));
    EXPECT_EQ(static_cast<uint32_t>(shm.ReadInt(0)), Shm::kMagic);
    EXPECT_EQ(shm.ReadInt(Shm::kOffWatchFlag), -1);
    EXPECT_EQ(shm.ReadInt(Shm::kOffRestartPermission), -1);
    EXPECT_EQ(starts, 0);
    EXPECT_FALSE(platform::FindWatchdogWindow());
    EndWDWatch();
    EXPECT_EQ(shm.ReadInt(Shm::kOffWatchFlag), 0);
}

TEST_F(Watchdog, MessagesReachTheStandIn) {
    Install(true);
    ASSERT_NO_FATAL_FAILURE(StartStandIn());
    // It was started with the program's own arguments.
    EXPECT_EQ(Lines().front(), "args RunAsViewer 1");
    Send(0, 0, QStringLiteral(" RunAsViewer 1"));
    for (int i = 0; i < 3; ++i)
        Send(0, 1, QStringLiteral("01.02.2025 10:20:3%1").arg(i));
    auto m = Messages();
    EXPECT_EQ(m[0], "message 0 0  RunAsViewer 1");
    EXPECT_EQ(m[3], "message 0 1 01.02.2025 10:20:32 [heartbeat 3]");
    // Nested long operations: two suspends and a resume leave the flag at 0 with the note
    // of count 1; the second resume watches again.
    SuspendWD();
    ASSERT_TRUE(Until([&] { return Messages().size() == 5; }));
    SuspendWD();
    ASSERT_TRUE(Until([&] { return Messages().size() == 6; }));
    ResumeWD();
    ASSERT_TRUE(Until([&] { return Messages().size() == 7; }));
    EXPECT_EQ(shm.ReadInt(Shm::kOffWatchFlag), 0);
    m = Messages();
    EXPECT_EQ(m[4], "message 1 3 10:20:30 - Suspend WD (1)");
    EXPECT_EQ(m[5], "message 1 3 10:20:30 - Suspend WD (2)");
    EXPECT_EQ(m[6], "message 1 3 10:20:30 - Suspend WD (1)");
    ResumeWD();
    ASSERT_TRUE(Until([&] { return Messages().size() == 8; }));
    EXPECT_EQ(Messages()[7], "message 1 3 10:20:30 - Resume WD");
    EXPECT_EQ(shm.ReadInt(Shm::kOffWatchFlag), -1);
    // A text of 2000 characters: 1023 code-page bytes, then NUL.
    Send(1, 2, QString(2000, QChar(0x0416)));  // Cyrillic capital Zhe, 0xC6 in code page 1251
    std::vector<uint8_t> text(1025);
    shm.ReadBytes(Shm::kOffMessageText, text.data(), text.size());
    EXPECT_EQ(std::count(text.begin(), text.begin() + 1023, 0xC6), 1023);
    EXPECT_EQ(text[1023], 0);
    EXPECT_EQ(shm.ReadInt(Shm::kOffMessageCode), 2);
    EXPECT_EQ(Messages().back(), "message 1 2 " + QByteArray(1023, '\xC6'));
    EXPECT_EQ(starts, 1);
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(Watchdog, RestartPermissionAndAFailedStart) {
    Install(true);
    failStart = true;
    for (int i = 0; i < 3; ++i)
        NotifyWD(0, 1, QStringLiteral("t"));
    EXPECT_EQ(starts, 3) << "tried again with each message";
    EXPECT_EQ(messages, QStringList{"Can't create ZELVO41 WD process"}) << "reported once";
    failStart = false;
    ASSERT_NO_FATAL_FAILURE(StartStandIn());
    StopStandIn();
    // Gone, with the restart permission at 0: the messages go to the memory unread.
    shm.WriteInt(Shm::kOffRestartPermission, 0);
    NotifyWD(0, 1, QStringLiteral("after"));
    EXPECT_EQ(starts, 4);
    EXPECT_EQ(shm.ReadInt(Shm::kOffMessageCode), 1);
    // Non-zero again: a missing watchdog is started again (after the grace of its start).
    shm.WriteInt(Shm::kOffRestartPermission, -1);
    std::this_thread::sleep_for(std::chrono::milliseconds(kWDStartGraceMs + 100));
    NotifyWD(0, 1, QStringLiteral("again"));
    EXPECT_EQ(starts, 5);
    ASSERT_TRUE(Until([] { return platform::FindWatchdogWindow(); }));
}

TEST_F(Watchdog, RestoreStateSavedAndReadBack) {
    Install(true);
    // The stand-in pre-fills the page list and the parameters, as a crashed run left them;
    // the count and numbers read back are bounded.
    ::setenv("ZELVO_WD_PAGES", "17:udp,21:tcp,0:udp,65502:udp,23:udp", 1);
    ::setenv("ZELVO_WD_PARAMS", "11,12,13,14", 1);
    ASSERT_NO_FATAL_FAILURE(StartStandIn());
    TWDSavedState st = ReadWDState();
    EXPECT_TRUE(st.saved);
    ASSERT_EQ(st.pages.size(), 3u);
    EXPECT_EQ(st.pages[0].rss, 17u);
    EXPECT_FALSE(st.pages[0].tcp);
    EXPECT_EQ(st.pages[1].rss, 21u);
    EXPECT_TRUE(st.pages[1].tcp);
    EXPECT_EQ(st.pages[2].rss, 23u);
    EXPECT_EQ(st.pages[2].index, 4);
    EXPECT_EQ(st.params, (std::array<int32_t, 4>{11, 12, 13, 14}));
    // Parameters (-1, 5, -1, 7): only the second and the fourth change.
    const std::array<int32_t, 4> p{-1, 5, -1, 7};
    SaveWDState(&p);
    EXPECT_EQ(ReadWDState().params, (std::array<int32_t, 4>{11, 5, 13, 7}));
    // Direct-recording state goes into the first entry of its recorder.
    TWDDirectEntry d;
    d.rss = 21;
    d.state.fill(0x5A);
    SaveWDState(nullptr, {d});
    std::array<uint8_t, 32> got{};
    shm.ReadBytes(Shm::kOffPages + 1 * Shm::kPageEntrySize + 8, got.data(), got.size());
    EXPECT_EQ(got, d.state);
    // The page list of the window replaces the count; entry states stay.
    pages = {{0, 30, true}, {1, 21, false}};
    SaveWDState();
    st = ReadWDState();
    ASSERT_EQ(st.pages.size(), 2u);
    EXPECT_EQ(st.pages[0].rss, 30u);
    EXPECT_TRUE(st.pages[0].tcp);
    EXPECT_FALSE(st.pages[1].tcp);
    shm.ReadBytes(Shm::kOffPages + 1 * Shm::kPageEntrySize + 8, got.data(), got.size());
    EXPECT_EQ(got, d.state);
    // A count beyond the list is refused whole.
    for (int32_t bad : {-1, 65537, 0x7FFFFFFF}) {
        shm.WriteInt(Shm::kOffPageCount, bad);
        EXPECT_TRUE(ReadWDState().pages.empty()) << bad;
    }
    // The largest count reads the whole list: the two pages and the old entry 4 (23), the
    // entries without a recorder skipped.
    shm.WriteInt(Shm::kOffPageCount, 65536);
    EXPECT_EQ(ReadWDState().pages.size(), 3u);
}
