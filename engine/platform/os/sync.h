// OS layer: critical sections, events and semaphores.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace os {

constexpr int kWaitInfinite = -1;

// A mutex and a condition variable on the monotonic clock, kept in place so
// that this header, included nearly everywhere, needs neither's header.
class WaitState {
public:
    WaitState();
    ~WaitState();
    WaitState(const WaitState&) = delete;
    WaitState& operator=(const WaitState&) = delete;

private:
    friend struct WaitAccess;  // sync.cpp
    alignas(8) unsigned char storage_[96];
};

// A recursive lock. A thread that finds it held spins up to the spin count
// before it sleeps, which pays for locks held for a few instructions. An
// adaptive lock spins no longer than about twice what recent acquisitions
// needed (never past the spin count), so that threads waiting for a holder
// that has been preempted sleep soon instead of taking the processor from it.
class CriticalSection {
public:
    enum SpinMode : uint8_t { kFixedSpin, kAdaptiveSpin };
    constexpr explicit CriticalSection(uint32_t spinCount = 0, SpinMode mode = kFixedSpin)
        : spin_(spinCount), adaptive_(mode == kAdaptiveSpin) {}
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void Enter();
    void Leave();
    void SetSpinCount(uint32_t spinCount) { spin_ = spinCount; }

private:
    bool TryLockWord();
    std::atomic<uint32_t> word_{0};  // 0 free, 1 held, 2 held with sleepers
    std::atomic<uint32_t> owner_{0};
    uint32_t recursion_ = 0;
    uint32_t spin_;
    bool adaptive_;
    std::atomic<uint32_t> averageSpins_{0};  // adaptive: spins recent acquisitions took
};

class ScopedLock {
public:
    explicit ScopedLock(CriticalSection& cs) : cs_(cs) { cs_.Enter(); }
    ~ScopedLock() { cs_.Leave(); }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

private:
    CriticalSection& cs_;
};

// A manual-reset event stays set until Reset; an auto-reset event lets one
// waiter through per Set.
class Event {
public:
    Event(bool manualReset, bool initiallySet) : manual_(manualReset), set_(initiallySet) {}
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;
    void Set();
    void Reset();
    // timeoutMs < 0 waits without limit; 0 only tests. True when signalled.
    bool Wait(int timeoutMs = kWaitInfinite);

private:
    WaitState wait_;
    const bool manual_;
    bool set_;
};

// A counting semaphore.
class Semaphore {
public:
    static constexpr int32_t kMaxCount = 0x7FFFFFFF;
    explicit Semaphore(int32_t initialCount, int32_t maxCount = kMaxCount);
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;
    // False (and no change) when the count would pass the maximum.
    bool Post(int32_t count = 1);
    // timeoutMs < 0 waits without limit; 0 only tests. True when a count was taken.
    bool Wait(int timeoutMs = kWaitInfinite);
    // Waits for a count or for a message to the calling thread's window queue.
    // Until a window layer installs a message waiter this waits on the count only.
    bool WaitWithMessages(int timeoutMs);

private:
    WaitState wait_;
    int32_t count_;
    const int32_t max_;
};

// Installed by the window layer: waits up to timeoutMs for `sem` or for a
// window message, returning true only when a count was taken.
using MessageWaiter = bool (*)(Semaphore& sem, int timeoutMs);
void SetMessageWaiter(MessageWaiter waiter);

}  // namespace os
