#include "core/progress_copy.h"
#include "core/progress_queue.h"
#include "core/progress_state.h"
#include "core/progress_texts.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <gtest/gtest.h>

#include <ctime>
#include <stdexcept>

#include "tests/support/fsize_limit.h"

using namespace core;

TEST(ProgressLabel, TimeAndRateTexts) {
    EXPECT_TRUE(CheckTextTable(ProgressTexts()).empty());
    EXPECT_TRUE(CheckTextTable(DialogTexts()).empty());
    ProgressTexts().Select(kLangEnglish);
    struct {
        int64_t pos, max, bytes, elapsedMs;
        const char* text;
    } cases[] = {
        {0, 100, -1, 5000, ""},                              // no speed yet
        {50, 100, -1, 5000, "Remain 5s"},                    // no formatter: no rate
        {50, 100, 2048000, 900, "Remain 0s"},                // first second: no rate
        {50, 75, 2048000, 10000, "200 kbyte/s, remain 5s"},  // 204800 B/s
        {50, 100, 10240, 10000, "1024 byte/s, remain 10s"},  // stays in bytes
        {50, 100, 31457280, 10000, "3 Mbyte/s, remain 10s"},
        {1, 14, -1, 3600000, "Remain more then 13h"},
        {1, 2, -1, 43503000, "Remain 12h 5m 3s"},
        {1, 2, -1, 125000, "Remain 2m 5s"},
        {1, 2, -1, 7000, "Remain 7s"},
        {100, 100, -1, 7000, "Remain 0s"},
    };
    for (const auto& c : cases) {
        const TProgressLabel l = BuildProgressTimeText(c.pos, c.max, c.bytes, c.elapsedMs);
        EXPECT_EQ(l.text.toStdString(), c.text) << c.pos << "/" << c.max << " " << c.elapsedMs;
        EXPECT_FALSE(l.error);
    }
    // Byte counts past 32 bits.
    EXPECT_EQ(BuildProgressTimeText(1, 2, 10737418240LL, 10000).text, "1024 Mbyte/s, remain 10s");
    ProgressTexts().Select(kLangRussian);
    EXPECT_EQ(BuildProgressTimeText(50, 100, -1, 5000).text, QStringLiteral("Осталось 5с"));
    EXPECT_EQ(BuildProgressTimeText(50, 75, 2048000, 10000).text, QStringLiteral("200 кбайт/с, осталось 5с"));
    ProgressTexts().Select(kLangEnglish);
}

TEST(ProgressState, BarCancelAndFormatter) {
    for (auto [max, bar] : {std::pair<int64_t, int64_t>{0, 1}, {1, 1}, {2, 1}, {3, 2}, {100, 99}})
        EXPECT_EQ(TProgressState::BarMaximum(max), bar) << max;

    int64_t now = 1000000;
    SetProgressClock([&] { return now; });
    TProgressState s("copy", 101);
    int cancels = 0;
    s.OnCancel = [&] { ++cancels; };
    // A transfer reports 512 bytes per position; 64-bit all the way.
    s.OnFormatPosition = [](int64_t p, int64_t& bytes, QString& text) {
        bytes = p * 512 * 1024 * 1024;
        text = QString("Byte: %1").arg(bytes);
    };
    now += 10000;
    s.SetPosition(50);
    EXPECT_EQ(s.ValueText(), "Byte: 26843545600");
    EXPECT_EQ(s.TimeText(), "2560 Mbyte/s, remain 10s");
    s.StepIt();
    EXPECT_EQ(s.Position(), 51);
    s.SetPosition(1000);
    EXPECT_EQ(s.Position(), 100);  // held at the bar maximum

    EXPECT_NO_THROW(s.CheckCancel("stop"));
    s.PressCancel();
    s.PressCancel();
    EXPECT_EQ(s.CancelFlag(), -1);
    EXPECT_EQ(s.CancelCount(), 2);
    EXPECT_EQ(cancels, 2);
    EXPECT_EQ(s.CancelFlagAddress()->load(), -1);
    EXPECT_THROW(s.CheckCancel("stop"), ECancelOperation);
    SetProgressClock({});
}

TEST(LoaderQueue, RoundRobinBlockedAndFaults) {
    TLoaderQueue q;
    std::vector<int> order;
    auto item = [&](int id) {
        auto it = std::make_shared<TLoaderStdQueueItem>();
        it->OnHandle = [&order, id](const QString&, const TLoaderQueueItemPtr&) {
            order.push_back(id);
            return false;
        };
        return it;
    };
    q.Add("1", item(1));
    q.Add("2", item(2));
    q.Add("3", item(3));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(q.Tick(0, false), TLoaderQueue::TTick::NotDone);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 1}));
    EXPECT_EQ(q.Tick(1, false), TLoaderQueue::TTick::Blocked);  // a modal dialog is open
    EXPECT_EQ(q.Tick(0, true), TLoaderQueue::TTick::Blocked);   // paused
    EXPECT_EQ(order.size(), 4u);

    // Done: the entry leaves; the handler keeps the item alive if it wants it.
    TLoaderQueueItemPtr kept;
    auto done = std::make_shared<TLoaderStdQueueItem>();
    done->OnHandle = [&](const QString& name, const TLoaderQueueItemPtr& it) {
        EXPECT_EQ(name, "done");
        kept = it;
        return true;
    };
    std::weak_ptr<TLoaderStdQueueItem> watch = done;
    TLoaderQueue q2;
    q2.Add("done", std::move(done));
    q2.Add("other", item(9));
    EXPECT_EQ(q2.Tick(0, false), TLoaderQueue::TTick::Handled);
    EXPECT_EQ(q2.Count(), 1);
    EXPECT_EQ(q2.Name(0), "other");
    EXPECT_FALSE(watch.expired());
    kept.reset();
    EXPECT_TRUE(watch.expired());

    // A handler that throws keeps its entry, and the queue still moves on.
    TLoaderQueue q3;
    QStringList errors;
    q3.OnHandlerError = [&](const QString& m) { errors << m; };
    auto bad = std::make_shared<TLoaderStdQueueItem>();
    bad->OnHandle = [](const QString&, const TLoaderQueueItemPtr&) -> bool { throw std::runtime_error("disk full"); };
    q3.Add("bad", bad);
    q3.Add("next", item(7));
    order.clear();
    EXPECT_EQ(q3.Tick(0, false), TLoaderQueue::TTick::Failed);
    EXPECT_EQ(q3.Tick(0, false), TLoaderQueue::TTick::NotDone);
    EXPECT_EQ(order, std::vector<int>{7});
    EXPECT_EQ(errors, QStringList{"disk full"});
    EXPECT_EQ(q3.Count(), 2);

    // No handler: dropped. A handler that runs the loop is not re-entered.
    TLoaderQueue q4;
    q4.Add("empty", std::make_shared<TLoaderStdQueueItem>());
    auto reenter = std::make_shared<TLoaderStdQueueItem>();
    TLoaderQueue::TTick inner = TLoaderQueue::TTick::Handled;
    reenter->OnHandle = [&](const QString&, const TLoaderQueueItemPtr&) {
        inner = q4.Tick(0, false);
        return false;
    };
    q4.Add("reenter", reenter);
    EXPECT_EQ(q4.Tick(0, false), TLoaderQueue::TTick::Dropped);
    EXPECT_EQ(q4.Count(), 1);
    EXPECT_EQ(q4.Tick(0, false), TLoaderQueue::TTick::NotDone);
    EXPECT_EQ(inner, TLoaderQueue::TTick::Blocked);
}

namespace {
QString MakeFile(const QString& name, qint64 size) {
    const QString path = qEnvironmentVariable("ZELVO_TEST_TMP") + "/" + name;
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    QByteArray b(static_cast<qsizetype>(size), '\0');
    for (qint64 i = 0; i < size; ++i)
        b[i] = static_cast<char>(i * 7);
    f.write(b);
    return path;
}
QByteArray Read(const QString& p) {
    QFile f(p);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
}  // namespace

TEST(CopyWithProgress, ChunksCancelAndErrors) {
    const QString src = MakeFile("src.bin", 3 * 65536 + 10);
    const QString dst = src + ".copy";
    std::vector<int64_t> seen;
    TCopyOptions o;
    o.chunkBytes = 65536;
    o.progress = [&](int64_t done, int64_t total) {
        EXPECT_EQ(total, 3 * 65536 + 10);
        seen.push_back(done);
        return true;
    };
    ASSERT_EQ(CopyFileWithProgress(src, dst, o), TCopyResult::Ok);
    EXPECT_EQ(seen, (std::vector<int64_t>{0, 65536, 131072, 196608, 196618}));
    EXPECT_EQ(Read(dst), Read(src));

    o.failIfExists = true;
    EXPECT_EQ(CopyFileWithProgress(src, dst, o), TCopyResult::TargetExists);

    // The panel's flag cancels; no partial target is left behind.
    std::atomic<int32_t> flag{0};
    o.failIfExists = false;
    o.cancelFlag = &flag;
    o.progress = [&](int64_t done, int64_t) {
        if (done >= 65536)
            flag.store(-1);
        return true;
    };
    const QString dst2 = src + ".cancelled";
    EXPECT_EQ(CopyFileWithProgress(src, dst2, o), TCopyResult::Cancelled);
    EXPECT_FALSE(QFile::exists(dst2));

    QString error;
    EXPECT_EQ(CopyFileWithProgress(src + ".missing", dst2, TCopyOptions{}, &error), TCopyResult::SourceError);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(CopyFileWithProgress(src, "/proc/nope/x", TCopyOptions{}), TCopyResult::TargetError);
}

// A target that cannot grow past 1024 bytes: a small copy fails only at the final flush (its
// one write went to the buffer), a large one at a short write. Either way the old target
// stays as it was, no temporary file is left, and the copy says TargetError.
TEST(CopyWithProgress, WriteFaultKeepsTheOldTarget) {
    struct Case {
        const char* what;
        qint64 size;
        int64_t chunk;
        bool oldTarget;
        rlim_t limit;
        TCopyResult result;
    } cases[] = {
        {"small, buffered, over an old target", 5000, 1 << 20, true, 1024, TCopyResult::TargetError},
        {"small, buffered, no target yet", 5000, 1 << 20, false, 1024, TCopyResult::TargetError},
        {"large chunks, short write", 200000, 65536, true, 1024, TCopyResult::TargetError},
        {"within the limit", 5000, 1 << 20, true, 1 << 20, TCopyResult::Ok},
    };
    const QByteArray old("old target\n");
    int n = 0;
    for (const Case& c : cases) {
        const QString dir = qEnvironmentVariable("ZELVO_TEST_TMP") + "/fsize" + QString::number(++n);
        QDir(dir).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(dir));
        const QString src = MakeFile("fsize" + QString::number(n) + "/src.bin", c.size);
        const QString dst = dir + "/dst.bin";
        if (c.oldTarget) {
            QFile f(dst);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            ASSERT_EQ(f.write(old), old.size());
        }
        const std::string got = ztest::WithFileSizeLimit(c.limit, [&]() -> std::string {
            TCopyOptions o;
            o.chunkBytes = c.chunk;
            QString error;
            const TCopyResult r = CopyFileWithProgress(src, dst, o, &error);
            if (r != c.result)
                return "result " + std::to_string(static_cast<int>(r));
            if (r != TCopyResult::Ok && error.isEmpty())
                return "no error text";
            return {};
        });
        EXPECT_EQ(got, "") << c.what;
        const QStringList files = QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name);
        if (c.result == TCopyResult::Ok) {
            EXPECT_EQ(Read(dst), Read(src)) << c.what;
        } else if (c.oldTarget) {
            EXPECT_EQ(Read(dst), old) << c.what;
        }
        EXPECT_EQ(files, c.oldTarget || c.result == TCopyResult::Ok ? QStringList({"dst.bin", "src.bin"})
                                                                    : QStringList({"src.bin"}))
            << c.what;
    }
}

TEST(DelayMs, RunsTheLoopWithoutSpinning) {
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    bool fired = false;
    QTimer::singleShot(20, [&] { fired = true; });
    QElapsedTimer t;
    t.start();
    const std::clock_t cpu0 = std::clock();
    DelayMs(300);
    const double cpuMs = 1000.0 * double(std::clock() - cpu0) / CLOCKS_PER_SEC;
    EXPECT_GT(t.elapsed(), 300);
    EXPECT_TRUE(fired);
    EXPECT_LT(cpuMs, 150.0);
}
