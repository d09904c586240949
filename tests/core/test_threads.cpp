#include "core/threads.h"
#include "core/trace.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

QCoreApplication& App() {
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// Runs the GUI thread's loop until the condition holds or the time is up.
bool PumpUntil(const std::function<bool()>& done, int ms = 5000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Waits, without running the GUI thread's loop, until the condition holds.
bool WaitUntil(const std::function<bool()>& done, int ms = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class Worker : public core::TThreadPublicSync {
public:
    Worker(QObject* control, std::function<void(Worker&)> body) : TThreadPublicSync(control), body_(std::move(body)) {}
    ~Worker() override { WaitFor(); }
    std::atomic<int> ranCount{0};
    std::atomic<bool> lastResult{true};

protected:
    void Execute() override { body_(*this); }

private:
    std::function<void(Worker&)> body_;
};

class ThreadsTest : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        core::ResetThreadsAfterShutdown();
        core::SetTraceFolder(QString::fromLocal8Bit(qgetenv("ZELVO_TEST_TMP")).toStdString());
    }
};

TEST_F(ThreadsTest, HandOffsAreSerialisedAndRunInTheGuiThread) {
    QObject window;
    const auto gui = std::this_thread::get_id();
    std::atomic<int> inside{0}, maxInside{0}, wrongThread{0}, done{0};
    auto body = [&](Worker& w) {
        for (int i = 0; i < 50; ++i) {
            w.PostSyncMethod([&] {
                const int n = ++inside;
                maxInside = std::max(maxInside.load(), n);
                if (std::this_thread::get_id() != gui)
                    ++wrongThread;
                // Let the other worker's request arrive meanwhile.
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                --inside;
                ++w.ranCount;
            });
        }
        ++done;
    };
    Worker a(&window, body), b(&window, body);
    a.Start();
    b.Start();
    ASSERT_TRUE(PumpUntil([&] { return done == 2; }));
    EXPECT_EQ(a.ranCount, 50);
    EXPECT_EQ(b.ranCount, 50);
    EXPECT_EQ(maxInside, 1);
    EXPECT_EQ(wrongThread, 0);
}

TEST_F(ThreadsTest, HandOffToDestroyedWindowReturns) {
    auto* window = new QObject;
    std::atomic<bool> returned{false}, ran{false};
    Worker w(window, [&](Worker& self) {
        self.lastResult = self.PostSyncMethod([&] { ran = true; });
        returned = true;
    });
    w.Start();
    ASSERT_TRUE(WaitUntil([] { return core::HandOffsWaiting() == 1; }));  // queued, worker waiting
    delete window;  // before the GUI thread ever ran the call
    ASSERT_TRUE(PumpUntil([&] { return returned.load(); }));
    EXPECT_FALSE(ran);
    EXPECT_FALSE(w.lastResult);
}

TEST_F(ThreadsTest, WorkerWaitingAtShutdownIsReleased) {
    QObject window;
    std::atomic<bool> returned{false};
    Worker w(&window, [&](Worker& self) {
        self.lastResult = self.PostSyncMethod([] {});
        returned = true;
    });
    w.Start();
    ASSERT_TRUE(WaitUntil([] { return core::HandOffsWaiting() == 1; }));
    core::ShutdownThreads();  // the loop will never run again
    w.WaitFor();
    EXPECT_TRUE(returned);
    EXPECT_FALSE(w.lastResult);
    core::ResetThreadsAfterShutdown();
    QCoreApplication::processEvents();  // the stale call is dropped, not run
}

TEST_F(ThreadsTest, ExceptionInHandedMethodIsTracedAndWorkerGoesOn) {
    QObject window;
    const uint32_t before = core::GetExceptionCount();
    std::atomic<bool> after{false};
    Worker w(&window, [&](Worker& self) {
        self.lastResult = self.PostSyncMethod([] { throw std::runtime_error("bad value"); });
        after = true;
    });
    w.Start();
    ASSERT_TRUE(PumpUntil([&] { return after.load(); }));
    EXPECT_TRUE(w.lastResult);  // it ran, and raised
    EXPECT_EQ(core::GetExceptionCount(), before + 1);
}

TEST_F(ThreadsTest, DelayedCallRunsOrIsCancelled) {
    QObject window;
    std::atomic<bool> ran{false}, cancelledRan{false};
    auto h = core::DelayedCall(&window, [&] { ran = true; }, 30);
    // Far longer than any test runs: only the cancel can end this one's wait.
    auto c = core::DelayedCall(&window, [&] { cancelledRan = true; }, 3600 * 1000);
    ASSERT_TRUE(PumpUntil([&] { return ran.load(); }));
    EXPECT_TRUE(h->Finished() || PumpUntil([&] { return h->Finished(); }));
    EXPECT_FALSE(c->Finished());
    c->Cancel();
    // The cancelled thread is gone soon after the cancel, without calling.
    EXPECT_TRUE(PumpUntil([&] { return c->Finished(); }));
    h->Cancel();  // cancelling one that has ended is safe
    QCoreApplication::processEvents();
    EXPECT_FALSE(cancelledRan);
    EXPECT_TRUE(PumpUntil([] { return core::LiveDelayedThreads() == 0; }));
}

TEST_F(ThreadsTest, CancelAfterWaitButBeforeGuiRunStillSkips) {
    QObject window;
    std::atomic<bool> ran{false};
    auto h = core::DelayedCall(&window, [&] { ran = true; }, 0);
    // The wait ends at once and the call is queued; the owner cancels before the loop runs.
    ASSERT_TRUE(WaitUntil([] { return core::HandOffsWaiting() == 1; }));
    h->Cancel();
    PumpUntil([&] { return h->Finished(); });
    EXPECT_FALSE(ran);
}

class Receiver : public QObject {
    Q_OBJECT
public:
    int count = 0;
    uint32_t msg = 0;
    uintptr_t w = 0;
    intptr_t l = 0;
    bool event(QEvent* e) override {
        if (e->type() == core::TWindowMessageEvent::EventType()) {
            auto* m = static_cast<core::TWindowMessageEvent*>(e);
            ++count;
            msg = m->Msg();
            w = m->WParam();
            l = m->LParam();
            return true;
        }
        return QObject::event(e);
    }
};

TEST_F(ThreadsTest, DelayedMessages) {
    Receiver r;
    core::PostDelayedMessage(&r, core::WM_USER + 110, 0x00030002, -5, 20);
    core::PostDelayedMessage(nullptr, core::WM_USER + 110, 1, 1, 10);  // nothing is posted
    ASSERT_TRUE(PumpUntil([&] { return r.count == 1; }));
    EXPECT_EQ(r.msg, core::WM_USER + 110);
    EXPECT_EQ(r.w, 0x00030002u);
    EXPECT_EQ(r.l, -5);
    auto* gone = new Receiver;
    core::PostDelayedMessage(gone, core::WM_USER + 100, 0, 0, 30);
    delete gone;  // a message for a window that went away is dropped
    EXPECT_TRUE(PumpUntil([] { return core::LiveDelayedThreads() == 0; }));
    QCoreApplication::processEvents();
}

TEST_F(ThreadsTest, CallWithPriorityRestores) {
    QObject window;
    Worker w(&window, [](Worker&) {});
    w.SetPriority(core::tpLower);
    int seen = -1;
    core::CallWithPriority(&w, core::tpHighest, [&] { seen = w.Priority(); });
    EXPECT_EQ(seen, core::tpHighest);
    EXPECT_EQ(w.Priority(), core::tpLower);
}

}  // namespace

#include "test_threads.moc"
