#pragma once
// Time as the transport sees it. The sender's waits, its round-trip measurement and the
// message handler's memory of recent messages all read one clock, so tests can run the retry
// schedule on a clock they move by hand, or a soak at many times real speed.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

namespace zlink {

// The zero sleep between two looks at a flag. Linux's sched_yield hands the processor even to
// a thread of the lowest priority, which may then keep it for a whole time slice; a zero sleep
// is meant to let only an equal thread run. So where there are several processors this is a
// moment's pause on the spot, and a real yield only on a single processor.
void ZeroSleep();

// Monotonic time in nanoseconds, for spin limits and short deadlines.
int64_t SteadyNs();

// Spinning instead of sleeping pays only while the thread waited for has a processor of
// its own. A spinner that finds it was taken off its processor (a gap in its own loop)
// reports it, and then no thread of the program spins for a while: on a machine whose
// processors are all busy a spinner only keeps the others from running.
bool SpinAllowed();
// Called by a spinner with the time since its previous look; true when the spin must stop.
bool SpinPreempted(int64_t gapNs);

// A semaphore of maximum count 1: Release sets it, a successful wait takes it.
class TSignal {
public:
    // A waiter of a signal made with spinUs > 0 first watches the flag for up to that many
    // microseconds before it sleeps. Between two running threads the hand-off then costs no
    // wake-up, which on an idle or loaded machine is the dearest part of a short round trip.
    explicit TSignal(int spinUs = 0) : spinUs_(spinUs) {}
    void Release();
    // Takes the signal when set; no wait.
    bool TryTake();
    // Waits at most ms real milliseconds (negative: without limit).
    bool Wait(int ms);
    void Reset();

private:
    friend class TFakeClock;
    friend class TScaledClock;
    friend class TSystemClock;
    // Watches the flag until the deadline or the spin budget runs out; true when taken.
    bool Spin(std::chrono::steady_clock::time_point deadline, bool limited);

    std::mutex m_;
    std::condition_variable cv_;
    // Written under m_ only; read without it while spinning.
    std::atomic<bool> set_{false};
    int spinUs_ = 0;
};

// A counting semaphore.
class TCountSignal {
public:
    void Release(int n = 1);
    // Waits without limit; false when woken by Abort.
    bool Wait();
    void Abort();

private:
    std::mutex m_;
    std::condition_variable cv_;
    int64_t count_ = 0;
    bool aborted_ = false;
};

class TTransportClock {
public:
    virtual ~TTransportClock() = default;
    // Monotonic milliseconds.
    virtual double NowMs() = 0;
    // Waits for the signal for ms clock milliseconds; true when it was released (and takes
    // it), false when the time ran out.
    virtual bool Wait(TSignal& signal, int ms) = 0;
};

// The steady clock of the machine.
std::shared_ptr<TTransportClock> SystemClock();

// A clock that stands still until the test moves it. Every Wait is logged with its length,
// so a test can see the schedule the sender keeps.
class TFakeClock : public TTransportClock {
public:
    double NowMs() override;
    bool Wait(TSignal& signal, int ms) override;
    void Advance(double ms);
    // Blocks (real time, at most timeoutMs) until a wait is pending that began after the
    // previous call returned one; returns its length, or -1 on time-out.
    int NextWait(int timeoutMs = 5000);
    int PendingWaits();

private:
    std::mutex m_;
    std::condition_variable cv_;
    double now_ = 1000.0;
    std::deque<int> started_;
    int pending_ = 0;
};

// Real time running `factor` times faster: a 150 ms wait takes 150 / factor ms.
class TScaledClock : public TTransportClock {
public:
    explicit TScaledClock(double factor);
    double NowMs() override;
    bool Wait(TSignal& signal, int ms) override;

private:
    double factor_;
    double start_;
};

}  // namespace zlink
