// OS layer: critical sections over futexes; events and semaphores over
// condition variables on the monotonic clock.
#include "platform/os/sync.h"

#include <linux/futex.h>
#include <sys/single_threaded.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>

#include "platform/os/thread.h"

namespace os {

namespace {

void FutexWait(std::atomic<uint32_t>* word, uint32_t expected) {
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
}

void FutexWake(std::atomic<uint32_t>* word, int count) {
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0);
}

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

std::atomic<MessageWaiter> gMessageWaiter{nullptr};

struct WaitParts {
    std::mutex m;
    std::condition_variable cv;
};
// The spins an adaptive lock allows however short recent waits were.
constexpr uint32_t kLeastAdaptiveSpins = 10;

// True while the process has one thread (the C library's flag, cleared before
// a second thread starts). Then no other thread can race for a lock word, and
// it is taken and given back by plain loads and stores, as the C library's
// own mutex does; a thread made while a lock is held finds the word set, and
// the holder's release, no longer single-threaded, wakes it.
inline bool SingleThreaded() { return __libc_single_threaded != 0; }

}  // namespace

// The storage of a WaitState holds a WaitParts.
struct WaitAccess {
    static WaitParts& Of(WaitState& w) { return *std::launder(reinterpret_cast<WaitParts*>(w.storage_)); }
    static constexpr size_t kSize = sizeof(WaitState::storage_);
};

WaitState::WaitState() {
    static_assert(sizeof(WaitParts) <= WaitAccess::kSize && alignof(WaitParts) <= 8,
                  "WaitState's storage holds a mutex and a condition variable");
    new (storage_) WaitParts;
}

WaitState::~WaitState() { WaitAccess::Of(*this).~WaitParts(); }

bool CriticalSection::TryLockWord() {
    if (SingleThreaded()) {
        if (word_.load(std::memory_order_relaxed) != 0) return false;
        word_.store(1, std::memory_order_relaxed);
        return true;
    }
    uint32_t expected = 0;
    return word_.compare_exchange_strong(expected, 1, std::memory_order_acquire, std::memory_order_relaxed);
}

void CriticalSection::Enter() {
    const uint32_t self = GetCurrentThreadId();
    if (owner_.load(std::memory_order_relaxed) == self) {
        ++recursion_;
        return;
    }
    if (!TryLockWord()) {
        uint32_t limit = spin_;
        const uint32_t average = averageSpins_.load(std::memory_order_relaxed);
        if (adaptive_ && 2 * average + kLeastAdaptiveSpins < limit) limit = 2 * average + kLeastAdaptiveSpins;
        bool got = false;
        uint32_t i = 0;
        while (i < limit) {
            ++i;
            CpuRelax();
            if (word_.load(std::memory_order_relaxed) == 0 && TryLockWord()) {
                got = true;
                break;
            }
        }
        if (adaptive_)
            averageSpins_.store(uint32_t(int32_t(average) + (int32_t(i) - int32_t(average)) / 8),
                                std::memory_order_relaxed);
        if (!got) {
            // Mark the word contended so the holder wakes us on release.
            while (word_.exchange(2, std::memory_order_acquire) != 0)
                FutexWait(&word_, 2);
        }
    }
    owner_.store(self, std::memory_order_relaxed);
    recursion_ = 1;
}

void CriticalSection::Leave() {
    if (--recursion_ != 0) return;
    owner_.store(0, std::memory_order_relaxed);
    // A word marked contended has a sleeper, so another thread.
    if (SingleThreaded() && word_.load(std::memory_order_relaxed) == 1) {
        word_.store(0, std::memory_order_release);
        return;
    }
    if (word_.exchange(0, std::memory_order_release) == 2) FutexWake(&word_, 1);
}

void Event::Set() {
    WaitParts& w = WaitAccess::Of(wait_);
    {
        std::lock_guard<std::mutex> g(w.m);
        set_ = true;
    }
    if (manual_)
        w.cv.notify_all();
    else
        w.cv.notify_one();
}

void Event::Reset() {
    WaitParts& w = WaitAccess::Of(wait_);
    std::lock_guard<std::mutex> g(w.m);
    set_ = false;
}

bool Event::Wait(int timeoutMs) {
    WaitParts& w = WaitAccess::Of(wait_);
    std::unique_lock<std::mutex> l(w.m);
    auto ready = [this] { return set_; };
    if (timeoutMs < 0)
        w.cv.wait(l, ready);
    else if (!w.cv.wait_for(l, std::chrono::milliseconds(timeoutMs), ready))
        return false;
    if (!manual_) set_ = false;
    return true;
}

Semaphore::Semaphore(int32_t initialCount, int32_t maxCount)
    : count_(initialCount < 0 ? 0 : initialCount), max_(maxCount) {}

bool Semaphore::Post(int32_t count) {
    if (count <= 0) return false;
    WaitParts& w = WaitAccess::Of(wait_);
    {
        std::lock_guard<std::mutex> g(w.m);
        if (count > max_ - count_) return false;
        count_ += count;
    }
    if (count == 1)
        w.cv.notify_one();
    else
        w.cv.notify_all();
    return true;
}

bool Semaphore::Wait(int timeoutMs) {
    WaitParts& w = WaitAccess::Of(wait_);
    std::unique_lock<std::mutex> l(w.m);
    auto ready = [this] { return count_ > 0; };
    if (timeoutMs < 0)
        w.cv.wait(l, ready);
    else if (!w.cv.wait_for(l, std::chrono::milliseconds(timeoutMs), ready))
        return false;
    --count_;
    return true;
}

bool Semaphore::WaitWithMessages(int timeoutMs) {
    if (MessageWaiter w = gMessageWaiter.load(std::memory_order_acquire)) return w(*this, timeoutMs);
    return Wait(timeoutMs);
}

void SetMessageWaiter(MessageWaiter waiter) { gMessageWaiter.store(waiter, std::memory_order_release); }

}  // namespace os
