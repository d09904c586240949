#include "core/cmdline.h"
#include "core/trace.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

class TraceTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = QString::fromLocal8Bit(qgetenv("ZELVO_TEST_TMP")) + "/trace-" +
               QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name());
        QDir().mkpath(dir_);
        core::SetTraceFolder(dir_.toStdString());
        core::SetSplitLimit(0x8000000);
    }
    void TearDown() override { core::FinalizeTrace(); }

    QStringList Files(const QString& prefix) const {
        return QDir(dir_).entryList({prefix + "*"}, QDir::Files, QDir::Name);
    }
    QByteArray Read(const std::string& path) const {
        QFile f(QString::fromStdString(path));
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }
    QString dir_;
};

TEST_F(TraceTest, LinePrefixesByLevelAndTime) {
    core::TDebugFile f("Prefix", true);
    core::DebugWriteLn(&f, 3, "three", false);
    core::DebugWriteLn(&f, 1, "one", false);
    core::DebugWriteLn(&f, -1, "neg", false);
    core::DebugWriteLn(&f, 0, "timed", true);
    core::DebugWriteValue(&f, 0, "Error", -1, false);
    const QList<QByteArray> lines = Read(f.CurrentPath()).split('\n');
    ASSERT_GE(lines.size(), 5);
    EXPECT_EQ(lines[0], "\t\t\tthree\r");
    EXPECT_EQ(lines[1], "\tone\r");
    EXPECT_EQ(lines[2], "!--- neg\r");
    EXPECT_TRUE(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d: timed\\r$").match(QString::fromLatin1(lines[3])).hasMatch())
        << lines[3].constData();
    EXPECT_EQ(lines[4], "Error: -1 (-1) 0xFFFFFFFF\r");
    EXPECT_TRUE(QRegularExpression("^Prefix_\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d\\.log$")
                    .match(QFileInfo(QString::fromStdString(f.CurrentPath())).fileName())
                    .hasMatch());
}

TEST_F(TraceTest, ShortSplitBoundary) {
    core::SetCommandLine(QStringList{QStringLiteral("shortsplit")});
    core::InitTrace();
    core::SetCommandLine(QStringList{});
    ASSERT_EQ(core::SplitLimit(), 131072);
    core::TDebugFile f("Split", true);
    const std::string first = f.CurrentPath();
    core::DebugWrite(&f, 0, std::string(131072, 'a'), false);
    core::DebugWriteLn(&f, 0, "stays", false);  // the file held exactly 131,072 bytes
    EXPECT_EQ(f.CurrentPath(), first);
    EXPECT_EQ(Read(first).size(), 131072 + 7);
    core::DebugWriteLn(&f, 0, "moves", false);  // now over the limit: this line opens the next file
    const std::string second = f.CurrentPath();
    EXPECT_NE(second, first);
    EXPECT_EQ(Read(second), "moves\r\n");
    // The split in the same second took a new name and left the first file whole.
    EXPECT_EQ(Read(first).size(), 131072 + 7);
    EXPECT_EQ(Files("Split").size(), 2);
}

TEST_F(TraceTest, SameSecondAndSecondInstanceNeverTruncate) {
    core::TDebugFile a("Clash", true);
    core::DebugWriteLn(&a, 0, "kept", false);
    core::TDebugFile b("Clash", true);
    core::DebugWriteLn(&b, 0, "other", false);
    EXPECT_NE(a.CurrentPath(), b.CurrentPath());
    EXPECT_EQ(Read(a.CurrentPath()), "kept\r\n");
    // A fixed-name file is emptied at each start, but never while another writer holds it.
    const std::string fixed = dir_.toStdString() + "/TCPDefrag.log";
    {
        core::TDebugFilePtr p;
        core::CreateDebugFile(p, fixed, false);
        core::DebugWriteLn(p.get(), 0, "live", false);
        core::TDebugFilePtr q;
        core::CreateDebugFile(q, fixed, false);
        EXPECT_NE(q->CurrentPath(), fixed);
        EXPECT_EQ(Read(fixed), "live\r\n");
    }
    core::TDebugFilePtr r;
    core::CreateDebugFile(r, fixed, false);
    EXPECT_EQ(r->CurrentPath(), fixed);
    EXPECT_EQ(Read(fixed), "");
}

TEST_F(TraceTest, ExceptionsCopyWithoutTraceFile) {
    ASSERT_EQ(core::DebugFile(), nullptr);
    const uint32_t before = core::GetExceptionCount();
    core::DebugWriteLn(core::DebugFile(), -1, "boom", true, true);
    EXPECT_EQ(core::GetExceptionCount(), before + 1);
    if (before == 0) {
        EXPECT_EQ(core::GetFirstExceptionTime(), core::GetLastExceptionTime());
    }
    const QStringList files = Files("Exceptions_");
    ASSERT_EQ(files.size(), 1);
    QFile f(dir_ + "/" + files[0]);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    EXPECT_TRUE(text.endsWith(": boom\r\n")) << text.constData();
    EXPECT_FALSE(text.startsWith("!--- "));  // copied at level 0
}

TEST_F(TraceTest, ResetLeavesOnlyTheResetLine) {
    core::OpenDebugFile("Reset");
    core::OpenDebugFile("Other");  // the first channel names the file
    ASSERT_NE(core::DebugFile(), nullptr);
    EXPECT_NE(core::DebugFile()->CurrentPath().find("/Reset_"), std::string::npos);
    for (int i = 0; i < 100; ++i)
        core::DebugWriteLn(core::DebugFile(), 1, "line", true);
    core::DebugReset(core::DebugFile());
    const QByteArray text = Read(core::DebugFile()->CurrentPath());
    EXPECT_TRUE(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d: ### Reset log ###\\r\\n$")
                    .match(QString::fromLatin1(text))
                    .hasMatch())
        << text.constData();
    core::DebugReset(nullptr);  // an absent file is ignored
}

TEST_F(TraceTest, EightThreadsWriteWholeLines) {
    core::SetSplitLimit(64 * 1024);  // splits happen while they write
    core::TDebugFile f("Threads", true);
    std::vector<std::thread> ts;
    for (int t = 0; t < 8; ++t)
        ts.emplace_back([&f, t] {
            const std::string text = "thread " + std::to_string(t) + " " + std::string(100, char('a' + t));
            for (int i = 0; i < 2000; ++i)
                core::DebugWriteLn(&f, 1, text, true, false);
        });
    for (auto& t : ts)
        t.join();
    int lines = 0;
    const QRegularExpression re("^\\t\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d: thread (\\d) ([a-h])\\2{99}\\r$");
    for (const QString& name : Files("Threads")) {
        QFile in(dir_ + "/" + name);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        for (const QByteArray& l : in.readAll().split('\n')) {
            if (l.isEmpty())
                continue;
            ASSERT_TRUE(re.match(QString::fromLatin1(l)).hasMatch()) << l.constData();
            ++lines;
        }
    }
    EXPECT_EQ(lines, 8 * 2000);
}

TEST_F(TraceTest, UnwritableFolderDropsLinesQuietly) {
    core::SetTraceFolder("/proc/no-such-folder");
    core::TDebugFile f("Nowhere", true);
    EXPECT_FALSE(f.HasStream());
    core::DebugWriteLn(&f, 0, "dropped");
    EXPECT_EQ(f.CurrentPath(), "");
}

TEST_F(TraceTest, LogsGoToTheUserStateFolderNeverBesideTheProgram) {
    // The test program's own folder can be written, yet nothing goes there.
    core::SetTraceFolder(std::string());
    const QString state = QString::fromLocal8Bit(qgetenv("XDG_STATE_HOME")) + "/Zelvo41/";
    EXPECT_EQ(QString::fromStdString(core::TraceFolder()), state);
    core::TDebugFile f("Placed", true);
    core::DebugWriteLn(&f, 0, "here");
    EXPECT_TRUE(QString::fromStdString(f.CurrentPath()).startsWith(state)) << f.CurrentPath();
    EXPECT_TRUE(QFile::exists(QString::fromStdString(f.CurrentPath())));
}

TEST(TraceHelpers, SmallRoutines) {
    EXPECT_EQ(core::Tabs(0), "");
    EXPECT_EQ(core::Tabs(-2), "");
    EXPECT_EQ(core::Tabs(2), "\t\t");
    EXPECT_EQ(core::FormatTimePrefix(QTime(1, 2, 3, 4)), "01:02:03.004: ");
}

}  // namespace
