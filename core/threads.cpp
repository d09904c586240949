#include "core/threads.h"

#include "core/format.h"
#include "core/trace.h"

#include <QCoreApplication>
#include <QThread>
#include <condition_variable>
#include <exception>
#include <list>
#include <mutex>
#include <set>

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZELVO_THREAD_SANITIZER 1
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#endif
#endif

namespace core {

namespace {

// The event of a call handed to the GUI thread. It is built whole by the poster before it is
// queued, and the poster releases it to ThreadSanitizer then; the receiver acquires it before
// the call runs.
class TCallEvent final : public QEvent {
public:
    static Type EventType() {
        static const Type t = static_cast<Type>(QEvent::registerEventType());
        return t;
    }
    explicit TCallEvent(std::function<void()> fn) : QEvent(EventType()), fn_(std::move(fn)) {}
    void Run() {
        if (fn_)
            fn_();
    }
    void Release() {
#ifdef ZELVO_THREAD_SANITIZER
        __tsan_release(this);
#endif
    }

private:
    std::function<void()> fn_;
};

class TCallReceiver final : public QObject {
public:
    bool event(QEvent* e) override {
        if (e->type() != TCallEvent::EventType())
            return QObject::event(e);
        try {
            static_cast<TCallEvent*>(e)->Run();
        } catch (const std::exception& ex) {
            DebugWriteLn(DebugFile(), -1, Format("PostToGui: exception \"%s\"", ex.what()), true, true);
        }
        return true;
    }
};

#ifdef ZELVO_THREAD_SANITIZER
// Every event's delivery first acquires what its poster released: application event filters
// see the event before its receiver does. Registered while the program is still one thread.
bool AcquireDelivered(void** data) {
    __tsan_acquire(data[1]);
    return false;
}
[[maybe_unused]] const bool g_deliveryHook = QInternal::registerCallback(QInternal::EventNotifyCallback, AcquireDelivered);
#endif

// One receiver for the whole program, living in the application's thread; kept to the end.
QObject* CallReceiver(QCoreApplication* app) {
    static std::mutex lock;
    static TCallReceiver* receiver = nullptr;
    static QCoreApplication* owner = nullptr;
    std::lock_guard guard(lock);
    if (!receiver || owner != app) {
        // A new application (tests make one after another) gets a receiver of its own.
        receiver = new TCallReceiver;
        receiver->moveToThread(app->thread());
        owner = app;
    }
    return receiver;
}

}  // namespace

bool PostToGui(std::function<void()> fn) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return false;
    auto* e = new TCallEvent(std::move(fn));
    e->Release();
    QCoreApplication::postEvent(CallReceiver(app), e);
    return true;
}

namespace {

// Serialises hand-offs through windows process-wide. Never taken by the GUI thread.
std::mutex g_syncMutex;

struct CallState {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    bool ran = false;
};

std::mutex g_activeMutex;
std::set<std::shared_ptr<CallState>> g_active;
std::atomic<bool> g_shutdown{false};
// Workers whose call is queued and who now wait for the GUI thread.
std::atomic<int> g_waiting{0};

// Lives in the queued call; when the call has run, or Qt drops it because the application
// object went away, its destruction completes the worker's wait.
struct Completer {
    std::shared_ptr<CallState> st;
    explicit Completer(std::shared_ptr<CallState> s) : st(std::move(s)) {}
    ~Completer() {
        std::lock_guard lock(st->m);
        st->done = true;
        st->cv.notify_all();
    }
};

std::string MethodId(const TSyncMethod& m, const char* what) {
    if (what)
        return what;
    return Format("0x%8.8llX", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(&m)));
}

bool InGuiThread() {
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

bool RunInGui(const QPointer<QObject>& control, bool hasControl, TSyncMethod method, const char* what) {
    if (!method)
        return false;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || g_shutdown.load())
        return false;
    if (InGuiThread()) {
        // Waiting here would wait for ourselves.
        if (hasControl && !control)
            return false;
        CallSyncMethod(method, what);
        return true;
    }
    auto st = std::make_shared<CallState>();
    {
        std::lock_guard lock(g_activeMutex);
        g_active.insert(st);
    }
    {
        auto completer = std::make_shared<Completer>(st);
        const std::string id = what ? what : std::string();
        const bool posted = PostToGui(
            [completer, control, hasControl, method = std::move(method), id]() {
                // The window is checked here, in its own thread, so it cannot vanish between
                // the check and the call.
                if (hasControl && !control)
                    return;
                if (g_shutdown.load())
                    return;
                CallSyncMethod(method, id.empty() ? nullptr : id.c_str());
                std::lock_guard lock(completer->st->m);
                completer->st->ran = true;
            });
        if (!posted)
            DebugWriteLn(DebugFile(), -1,
                         Format("TThreadPublicSync.PostSyncMethod: PostMessage with method %s exception \"%s\"",
                                MethodId(method, what).c_str(), "post failed"),
                         true, true);
    }
    bool ran = false;
    ++g_waiting;
    {
        std::unique_lock lock(st->m);
        st->cv.wait(lock, [&] { return st->done || g_shutdown.load(); });
        ran = st->ran;
    }
    --g_waiting;
    std::lock_guard lock(g_activeMutex);
    g_active.erase(st);
    return ran;
}

// Delayed threads free themselves in the original; here each is kept in a list so the
// program end can cancel and join what is still waiting.
struct DelayedEntry {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> finished;
};
std::mutex g_delayedMutex;
std::list<DelayedEntry> g_delayed;

void ReapDelayedLocked() {
    for (auto it = g_delayed.begin(); it != g_delayed.end();) {
        if (it->finished->load()) {
            if (it->thread.joinable())
                it->thread.join();
            it = g_delayed.erase(it);
        } else {
            ++it;
        }
    }
}

void StartDelayedThread(std::function<void()> body, std::shared_ptr<std::atomic<bool>> finished) {
    std::lock_guard lock(g_delayedMutex);
    ReapDelayedLocked();
    DelayedEntry e;
    e.finished = finished;
    e.thread = std::thread([body = std::move(body), finished]() {
        body();
        finished->store(true);
    });
    g_delayed.push_back(std::move(e));
}

}  // namespace

QEvent::Type TWindowMessageEvent::EventType() {
    static const QEvent::Type t = static_cast<QEvent::Type>(QEvent::registerEventType());
    return t;
}

void PostWindowMessage(const QPointer<QObject>& receiver, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || !receiver)
        return;
    PostToGui([receiver, msg, wParam, lParam]() {
        if (receiver)
            QCoreApplication::postEvent(receiver.data(), new TWindowMessageEvent(msg, wParam, lParam));
    });
}

void CallSyncMethod(const TSyncMethod& method, const char* what) {
    if (!method)
        return;
    try {
        method();
    } catch (const std::exception& e) {
        DebugWriteLn(DebugFile(), -1,
                     Format("TThreadPublicSync.CallSyncMethod: exception \"%s\" in method %s", e.what(),
                            MethodId(method, what).c_str()),
                     true, true);
    } catch (...) {
        DebugWriteLn(DebugFile(), -1,
                     Format("TThreadPublicSync.CallSyncMethod: unknown exception in method %s",
                            MethodId(method, what).c_str()),
                     true, true);
    }
}

bool SyncCall(QObject* control, TSyncMethod method, const char* what) {
    QPointer<QObject> c(control);
    if (control) {
        std::lock_guard lock(g_syncMutex);
        return RunInGui(c, true, std::move(method), what);
    }
    return RunInGui(c, false, std::move(method), what);
}

TThreadPublicSync::TThreadPublicSync(QObject* control) : control_(control), hasControl_(control != nullptr) {}

TThreadPublicSync::~TThreadPublicSync() {
    Terminate();
    WaitFor();
}

void TThreadPublicSync::Start() {
    if (thread_.joinable())
        return;
    running_.store(true);
    thread_ = std::thread([this] {
        try {
            Execute();
        } catch (const std::exception& e) {
            DebugWriteLn(DebugFile(), -1, Format("TThreadPublicSync.Execute: exception \"%s\"", e.what()), true, true);
        } catch (...) {
            DebugWriteLn(DebugFile(), -1, "TThreadPublicSync.Execute: unknown exception", true, true);
        }
        running_.store(false);
    });
}

void TThreadPublicSync::WaitFor() {
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
        thread_.join();
}

bool TThreadPublicSync::PostSyncMethod(TSyncMethod method, const char* what) {
    if (!method)
        return false;
    if (hasControl_) {
        std::lock_guard lock(g_syncMutex);
        const int saved = priority_.load();
        priority_.store(tpTimeCritical);
        const bool ran = RunInGui(control_, true, std::move(method), what);
        priority_.store(saved);
        return ran;
    }
    return RunInGui(control_, false, std::move(method), what);
}

// One condition for every delayed wait: a cancel or the program end wakes them all and each
// rechecks its own state.
std::mutex g_delayWaitMutex;
std::condition_variable g_delayWaitCv;

struct DelayedAccess {
    static TDelayedCallHandle Make(int priority) {
        TDelayedCallHandle h(new TDelayedCall());
        h->priority_ = priority;
        return h;
    }
    static bool WaitDelay(const TDelayedCallHandle& h, int delayMs) {
        std::unique_lock lock(g_delayWaitMutex);
        g_delayWaitCv.wait_for(lock, std::chrono::milliseconds(delayMs < 0 ? 0 : delayMs),
                              [&] { return h->cancelled_.load() || g_shutdown.load(); });
        return !h->cancelled_.load() && !g_shutdown.load();
    }
    static void SetFinished(const TDelayedCallHandle& h) { h->finished_.store(true); }
};

void TDelayedCall::Cancel() {
    std::lock_guard lock(g_delayWaitMutex);
    cancelled_.store(true);
    g_delayWaitCv.notify_all();
}

TDelayedCallHandle StartDelayedCall(QObject* control, TSyncMethod method, int delayMs, int priority) {
    TDelayedCallHandle h = DelayedAccess::Make(priority);
    if (g_shutdown.load()) {
        DelayedAccess::SetFinished(h);
        return h;
    }
    QPointer<QObject> c(control);
    const bool hasControl = control != nullptr;
    auto finished = std::make_shared<std::atomic<bool>>(false);
    StartDelayedThread(
        [h, c, hasControl, method = std::move(method), delayMs]() {
            if (DelayedAccess::WaitDelay(h, delayMs)) {
                try {
                    // The cancel is checked again in the GUI thread, where the owner cancels,
                    // so a call cancelled after the wait ended still never runs.
                    TSyncMethod guarded = [h, method]() {
                        if (!h->Cancelled())
                            method();
                    };
                    if (hasControl) {
                        std::lock_guard lock(g_syncMutex);
                        RunInGui(c, true, std::move(guarded), "TDelayedCallThread");
                    } else {
                        RunInGui(c, false, std::move(guarded), "TDelayedCallThread");
                    }
                } catch (const std::exception& e) {
                    DebugWriteLn(DebugFile(), -1, Format("TThreadPublicSync.Execute: exception \"%s\"", e.what()),
                                 true, true);
                } catch (...) {
                    DebugWriteLn(DebugFile(), -1, "TThreadPublicSync.Execute: unknown exception", true, true);
                }
            }
            DelayedAccess::SetFinished(h);
        },
        finished);
    return h;
}

TDelayedCallHandle DelayedCall(QObject* control, TSyncMethod method, int delayMs) {
    return StartDelayedCall(control, std::move(method), delayMs, tpLower);
}

void PostDelayedMessage(QObject* window, uint32_t msg, uintptr_t wParam, intptr_t lParam, int delayMs) {
    if (g_shutdown.load())
        return;
    TDelayedCallHandle h = DelayedAccess::Make(tpLower);
    QPointer<QObject> w(window);
    const bool none = window == nullptr;
    auto finished = std::make_shared<std::atomic<bool>>(false);
    StartDelayedThread(
        [h, w, none, msg, wParam, lParam, delayMs]() {
            if (DelayedAccess::WaitDelay(h, delayMs) && !none) {
                try {
                    PostWindowMessage(w, msg, wParam, lParam);
                } catch (const std::exception& e) {
                    DebugWriteLn(DebugFile(), -1, Format("TDelayedMsgThread.Execute: exception \"%s\"", e.what()),
                                 true, true);
                } catch (...) {
                    DebugWriteLn(DebugFile(), -1, "TDelayedMsgThread.Execute: unknown exception", true, true);
                }
            }
            DelayedAccess::SetFinished(h);
        },
        finished);
    // Kept alive by the thread's own copy; a shutdown wakes it through g_shutdown.
}

void CallWithPriority(TThreadPublicSync* thread, int priority, const std::function<void()>& procedure) {
    const int saved = thread ? thread->Priority() : tpNormal;
    if (thread)
        thread->SetPriority(priority);
    std::this_thread::yield();
    try {
        if (procedure)
            procedure();
    } catch (...) {
        if (thread)
            thread->SetPriority(saved);
        std::this_thread::yield();
        throw;
    }
    if (thread)
        thread->SetPriority(saved);
    std::this_thread::yield();
}

void ShutdownThreads() {
    {
        std::lock_guard lock(g_delayWaitMutex);
        g_shutdown.store(true);
    }
    {
        std::lock_guard lock(g_activeMutex);
        for (const auto& st : g_active) {
            std::lock_guard l(st->m);
            st->cv.notify_all();
        }
    }
    std::list<DelayedEntry> pending;
    {
        std::lock_guard lock(g_delayedMutex);
        pending.swap(g_delayed);
    }
    {
        std::lock_guard lock(g_delayWaitMutex);
        g_delayWaitCv.notify_all();
    }
    for (auto& e : pending)
        if (e.thread.joinable())
            e.thread.join();
}

void ResetThreadsAfterShutdown() { g_shutdown.store(false); }

int HandOffsWaiting() { return g_waiting.load(); }

int LiveDelayedThreads() {
    std::lock_guard lock(g_delayedMutex);
    ReapDelayedLocked();
    return static_cast<int>(g_delayed.size());
}

}  // namespace core
