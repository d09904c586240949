#include "link/transport/transport_clock.h"

#include <chrono>
#include <sched.h>
#include <thread>

namespace zlink {

namespace {
double SteadyMs() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

class TSystemClockImpl : public TTransportClock {
public:
    double NowMs() override { return SteadyMs(); }
    bool Wait(TSignal& signal, int ms) override { return signal.Wait(ms); }
};
}  // namespace

void TSignal::Release() {
    std::lock_guard lock(m_);
    set_.store(true, std::memory_order_release);
    cv_.notify_all();
}

bool TSignal::TryTake() {
    std::lock_guard lock(m_);
    return set_.exchange(false);
}

namespace {
inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// On a single processor the thread a spinner waits for cannot run while it spins.
bool SpinWorthwhile() {
    static const bool worthwhile = std::thread::hardware_concurrency() > 1;
    return worthwhile;
}

std::atomic<int64_t> g_noSpinUntilNs{0};
constexpr int64_t kSpinGapNs = 50'000;           // a look this late means the spinner was descheduled
constexpr int64_t kNoSpinNs = 500'000'000;        // then nobody spins for this long
}  // namespace

int64_t SteadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool SpinAllowed() { return SpinWorthwhile() && SteadyNs() >= g_noSpinUntilNs.load(std::memory_order_relaxed); }

bool SpinPreempted(int64_t gapNs) {
    if (gapNs < kSpinGapNs)
        return false;
    g_noSpinUntilNs.store(SteadyNs() + kNoSpinNs, std::memory_order_relaxed);
    return true;
}

void ZeroSleep() {
    if (!SpinWorthwhile()) {
        sched_yield();
        return;
    }
    for (int i = 0; i < 32; ++i)
        CpuRelax();
}

bool TSignal::Spin(std::chrono::steady_clock::time_point deadline, bool limited) {
    using namespace std::chrono;
    const auto start = steady_clock::now();
    auto end = start + microseconds(spinUs_);
    if (limited && deadline < end)
        end = deadline;
    auto last = start;
    for (unsigned i = 1;; ++i) {
        if (set_.load(std::memory_order_acquire)) {
            std::lock_guard lock(m_);
            if (set_.exchange(false))
                return true;
        }
        CpuRelax();
        // No yield in here: the releasing thread runs on another processor, and a yield
        // could hand this one to a low-priority thread for a whole time slice.
        if ((i & 63) == 0) {
            const auto now = steady_clock::now();
            if (now >= end || SpinPreempted(duration_cast<nanoseconds>(now - last).count()))
                return false;
            last = now;
        }
    }
}

bool TSignal::Wait(int ms) {
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + milliseconds(ms < 0 ? 0 : ms);
    if (spinUs_ > 0 && ms != 0 && SpinAllowed() && Spin(deadline, ms >= 0))
        return true;
    std::unique_lock lock(m_);
    auto isSet = [&] { return set_.load(std::memory_order_relaxed); };
    if (ms < 0) {
        cv_.wait(lock, isSet);
    } else if (!cv_.wait_until(lock, deadline, isSet)) {
        return false;
    }
    set_.store(false, std::memory_order_relaxed);
    return true;
}

void TSignal::Reset() {
    std::lock_guard lock(m_);
    set_.store(false);
}

void TCountSignal::Release(int n) {
    std::lock_guard lock(m_);
    count_ += n;
    cv_.notify_all();
}

bool TCountSignal::Wait() {
    std::unique_lock lock(m_);
    cv_.wait(lock, [&] { return count_ > 0 || aborted_; });
    if (aborted_)
        return false;
    --count_;
    return true;
}

void TCountSignal::Abort() {
    std::lock_guard lock(m_);
    aborted_ = true;
    cv_.notify_all();
}

std::shared_ptr<TTransportClock> SystemClock() {
    static std::shared_ptr<TTransportClock> clock = std::make_shared<TSystemClockImpl>();
    return clock;
}

double TFakeClock::NowMs() {
    std::lock_guard lock(m_);
    return now_;
}

bool TFakeClock::Wait(TSignal& signal, int ms) {
    double deadline;
    {
        std::lock_guard lock(m_);
        deadline = ms < 0 ? -1 : now_ + ms;
        started_.push_back(ms);
        ++pending_;
        cv_.notify_all();
    }
    bool got = false;
    for (;;) {
        {
            std::unique_lock lock(signal.m_);
            // Short real waits: the fake time moves from another thread without telling the
            // signal, so the wait looks again now and then.
            if (signal.cv_.wait_for(lock, std::chrono::milliseconds(1), [&] { return signal.set_.load(); })) {
                signal.set_ = false;
                got = true;
                break;
            }
        }
        std::lock_guard lock(m_);
        if (deadline >= 0 && now_ >= deadline)
            break;
    }
    std::lock_guard lock(m_);
    --pending_;
    return got;
}

void TFakeClock::Advance(double ms) {
    std::lock_guard lock(m_);
    now_ += ms;
}

int TFakeClock::NextWait(int timeoutMs) {
    std::unique_lock lock(m_);
    if (!cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return !started_.empty(); }))
        return -1;
    const int ms = started_.front();
    started_.pop_front();
    return ms;
}

int TFakeClock::PendingWaits() {
    std::lock_guard lock(m_);
    return pending_;
}

TScaledClock::TScaledClock(double factor) : factor_(factor > 0 ? factor : 1.0), start_(SteadyMs()) {}

double TScaledClock::NowMs() { return start_ + (SteadyMs() - start_) * factor_; }

bool TScaledClock::Wait(TSignal& signal, int ms) {
    if (ms < 0)
        return signal.Wait(-1);
    using namespace std::chrono;
    std::unique_lock lock(signal.m_);
    const auto real = duration<double, std::milli>(ms / factor_);
    if (!signal.cv_.wait_for(lock, real, [&] { return signal.set_.load(); }))
        return false;
    signal.set_ = false;
    return true;
}

}  // namespace zlink
