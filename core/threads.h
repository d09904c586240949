#pragma once
// Worker threads and their one way into the GUI thread: a worker hands a method to the GUI
// thread and waits until it has run. Hand-offs through a window are serialised process-wide;
// each call completes on its own, so a destroyed window, a stopped program or a stray wake-up
// can never leave a worker waiting for someone else's call.

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace core {

// Thread priorities in the toolkit's order. On Linux they are advisory: an unprivileged
// process cannot raise a thread above normal, so they are recorded and shown, not enforced.
enum TThreadPriority : int { tpIdle = 0, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };

using TSyncMethod = std::function<void()>;

// A window message, the Qt stand-in for a posted WM_USER+n message with its two parameters.
class TWindowMessageEvent : public QEvent {
public:
    TWindowMessageEvent(uint32_t msg, uintptr_t wParam, intptr_t lParam)
        : QEvent(EventType()), msg_(msg), wParam_(wParam), lParam_(lParam) {}
    static QEvent::Type EventType();
    uint32_t Msg() const { return msg_; }
    uintptr_t WParam() const { return wParam_; }
    intptr_t LParam() const { return lParam_; }

private:
    uint32_t msg_;
    uintptr_t wParam_;
    intptr_t lParam_;
};

constexpr uint32_t WM_USER = 0x400;

// Posts a window message to the receiver from any thread; nothing when it is gone.
void PostWindowMessage(const QPointer<QObject>& receiver, uint32_t msg, uintptr_t wParam, intptr_t lParam);
// Queues fn to run in the GUI thread's event loop; false without an application. Every
// queued hand-off from another thread goes through here: it tells ThreadSanitizer that what
// the poster wrote before is seen by fn (the event queue's own lock, inside Qt, is invisible
// to it), and costs nothing more in other builds. fn must check itself whether what it
// touches still exists.
bool PostToGui(std::function<void()> fn);

class TThreadPublicSync {
public:
    // control: the window through which hand-offs go; none means the application object
    // (the toolkit's own synchronise, not serialised with the others).
    explicit TThreadPublicSync(QObject* control = nullptr);
    virtual ~TThreadPublicSync();
    TThreadPublicSync(const TThreadPublicSync&) = delete;
    TThreadPublicSync& operator=(const TThreadPublicSync&) = delete;

    void Start();
    void Terminate() { terminated_.store(true); }
    bool Terminated() const { return terminated_.load(); }
    // Joins the thread (no effect when it never started or already joined).
    void WaitFor();
    bool Running() const { return running_.load(); }

    int Priority() const { return priority_.load(); }
    void SetPriority(int p) { priority_.store(p); }
    QObject* Control() const { return control_.data(); }
    void SetControl(QObject* c) { control_ = c; }

    // Called on this worker: runs the method in the GUI thread and returns when it has run.
    // Returns false when it could not run (the window is gone, the program is shutting down);
    // an exception in the method is traced and never reaches the worker.
    bool PostSyncMethod(TSyncMethod method, const char* what = nullptr);

protected:
    virtual void Execute() = 0;

private:
    QPointer<QObject> control_;
    bool hasControl_ = false;
    std::thread thread_;
    std::atomic<bool> terminated_{false};
    std::atomic<bool> running_{false};
    std::atomic<int> priority_{tpNormal};
};

// Runs method in the GUI thread (through the control when given) and waits for it; the free
// form of PostSyncMethod for threads not derived from TThreadPublicSync.
bool SyncCall(QObject* control, TSyncMethod method, const char* what = nullptr);

// Runs the pending method with the trace of an exception; used by the hand-off itself.
void CallSyncMethod(const TSyncMethod& method, const char* what);

class TDelayedCall;
using TDelayedCallHandle = std::shared_ptr<TDelayedCall>;

// A method run in the GUI thread after a delay, unless cancelled first.
class TDelayedCall {
public:
    // Marks the call cancelled and wakes its thread; the method then never runs. Safe on a
    // call that has already run or ended.
    void Cancel();
    bool Cancelled() const { return cancelled_.load(); }
    bool Finished() const { return finished_.load(); }
    int Priority() const { return priority_; }

private:
    friend struct DelayedAccess;
    TDelayedCall() = default;
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> finished_{false};
    int priority_ = tpLower;
};

TDelayedCallHandle StartDelayedCall(QObject* control, TSyncMethod method, int delayMs, int priority);
TDelayedCallHandle DelayedCall(QObject* control, TSyncMethod method, int delayMs);

// Posts the message to the window after the delay; nothing when the window is none or gone.
void PostDelayedMessage(QObject* window, uint32_t msg, uintptr_t wParam, intptr_t lParam, int delayMs);

// Runs the procedure while the thread runs at the given priority.
void CallWithPriority(TThreadPublicSync* thread, int priority, const std::function<void()>& procedure);

// Program end: wakes every worker waiting on a hand-off (they return false), refuses new
// hand-offs, cancels pending delayed calls and joins their threads.
void ShutdownThreads();
// Undo of ShutdownThreads, for tests that start a new application object.
void ResetThreadsAfterShutdown();

// Number of delayed-call and delayed-message threads still alive.
int LiveDelayedThreads();

// Number of hand-offs whose call is queued for the GUI thread and whose thread waits for it.
int HandOffsWaiting();

}  // namespace core
