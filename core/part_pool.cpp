#include "core/part_pool.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace core {

namespace {

// On a busy machine a sleeping caller is woken late: it looks out briefly for the last parts
// to end before it sleeps, and the workers look out for the next pass before they sleep.
constexpr int kPartThreads = 4;

thread_local bool tInPart = false;

class TPartPool {
public:
    static TPartPool& Get() {
        static TPartPool pool;
        return pool;
    }
    ~TPartPool() {
        {
            const std::lock_guard<std::mutex> lock(m_);
            stop_ = true;
            gen_.fetch_add(1, std::memory_order_relaxed);
        }
        work_.notify_all();
        for (std::thread& t : threads_) t.join();
    }
    // task(0) .. task(n - 1), each once; returns when all have run. task must not throw.
    // A second caller while a batch runs does its own parts by itself.
    void Run(int n, const std::function<void(int)>& task) {
        std::unique_lock<std::mutex> own(callers_, std::try_to_lock);
        if (!own.owns_lock() || n <= 1) {
            for (int i = 0; i < n; ++i) task(i);
            return;
        }
        bool wake = false;
        {
            const std::lock_guard<std::mutex> lock(m_);
            if (threads_.empty())
                for (int t = 1; t < kPartThreads; ++t) threads_.emplace_back([this] { Work(); });
            task_ = &task;
            count_ = n;
            next_.store(0, std::memory_order_relaxed);
            pending_.store(n, std::memory_order_relaxed);
            gen_.fetch_add(1, std::memory_order_relaxed);
            wake = sleepers_ > 0;
        }
        if (wake) work_.notify_all();
        for (int i; (i = next_.fetch_add(1, std::memory_order_relaxed)) < n;) {
            task(i);
            pending_.fetch_sub(1, std::memory_order_release);
        }
        const auto done = [this] {
            return pending_.load(std::memory_order_acquire) == 0 && active_.load(std::memory_order_acquire) == 0;
        };
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(200);
        for (int spin = 0; !done(); ++spin) {
            if ((spin & 63) == 63) {
                if (std::chrono::steady_clock::now() > until) break;
                std::this_thread::yield();
            }
#if defined(__x86_64__)
            _mm_pause();
#endif
        }
        std::unique_lock<std::mutex> lock(m_);
        finished_.wait(lock, done);
        task_ = nullptr;
    }

private:
    bool Ready() const { return stop_ || (task_ && next_.load(std::memory_order_relaxed) < count_); }

    void Work() {
        std::unique_lock<std::mutex> lock(m_);
        for (;;) {
            if (!Ready()) {
                ++sleepers_;
                work_.wait(lock, [this] { return Ready(); });
                --sleepers_;
            }
            if (stop_) return;
            // Counted as active while it holds the batch's task, so that the caller does not
            // end the batch (and start another) under it.
            active_.fetch_add(1, std::memory_order_relaxed);
            const std::function<void(int)>* task = task_;
            const int n = count_;
            const uint32_t seen = gen_.load(std::memory_order_relaxed);
            lock.unlock();
            for (int i; (i = next_.fetch_add(1, std::memory_order_relaxed)) < n;) {
                (*task)(i);
                pending_.fetch_sub(1, std::memory_order_release);
            }
            lock.lock();
            active_.fetch_sub(1, std::memory_order_release);
            finished_.notify_all();
            lock.unlock();
            // The blocks of a viewer's step or of a long read follow each other closely: look
            // out for the next batch a little while before sleeping, so that it needs no wake-up.
            const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(300);
            for (int spin = 0; gen_.load(std::memory_order_relaxed) == seen; ++spin) {
                if ((spin & 63) == 63) {
                    if (std::chrono::steady_clock::now() > until) break;
                    std::this_thread::yield();
                }
#if defined(__x86_64__)
                _mm_pause();
#endif
            }
            lock.lock();
        }
    }

    std::mutex callers_;
    std::mutex m_;
    std::condition_variable work_, finished_;
    std::vector<std::thread> threads_;
    const std::function<void(int)>* task_ = nullptr;
    int count_ = 0, sleepers_ = 0;
    std::atomic<int> next_{0}, pending_{0}, active_{0};
    std::atomic<uint32_t> gen_{0};
    bool stop_ = false;
};

}  // namespace

int PartThreads() {
    static const int n = std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, kPartThreads);
    return n;
}

void RunParts(int n, const std::function<void(int)>& task) {
    const auto inPart = [&task](int i) {
        const bool was = tInPart;
        tInPart = true;
        task(i);
        tInPart = was;
    };
    if (n <= 0) return;
    if (tInPart || n == 1 || PartThreads() < 2) {
        for (int i = 0; i < n; ++i) inPart(i);
        return;
    }
    TPartPool::Get().Run(n, inPart);
}

bool InPart() { return tInPart; }

}  // namespace core
