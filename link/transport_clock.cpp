#include "link/transport_clock.h"

#include <chrono>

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
    set_ = true;
    cv_.notify_all();
}

bool TSignal::TryTake() {
    std::lock_guard lock(m_);
    const bool was = set_;
    set_ = false;
    return was;
}

bool TSignal::Wait(int ms) {
    std::unique_lock lock(m_);
    if (ms < 0) {
        cv_.wait(lock, [&] { return set_; });
    } else if (!cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return set_; })) {
        return false;
    }
    set_ = false;
    return true;
}

void TSignal::Reset() {
    std::lock_guard lock(m_);
    set_ = false;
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
            if (signal.cv_.wait_for(lock, std::chrono::milliseconds(1), [&] { return signal.set_; })) {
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
    if (!signal.cv_.wait_for(lock, real, [&] { return signal.set_; }))
        return false;
    signal.set_ = false;
    return true;
}

}  // namespace zlink
