// Thread synchronisation wrappers the scheduler, the pools, the render thread
// and the audio thread wait on: SyncEvent and Semaphore.
#pragma once

#include <cstdint>

#include "platform/os/sync.h"

// A manual-reset event.
class SyncEvent {
public:
    explicit SyncEvent(bool initiallySet = false) : mEvent(true, initiallySet) {}
    SyncEvent(const SyncEvent&) = delete;
    SyncEvent& operator=(const SyncEvent&) = delete;

    void Set() { mEvent.Set(); }
    void Reset() { mEvent.Reset(); }
    void Wait() { mEvent.Wait(os::kWaitInfinite); }
    // True when the event was set within the time.
    bool WaitTimeout(int32_t ms) { return mEvent.Wait(ms < 0 ? 0 : ms); }
    bool IsSet() { return mEvent.Wait(0); }

private:
    os::Event mEvent;
};

// A counting semaphore with maximum count 0x7FFFFFFF.
class Semaphore {
public:
    static constexpr int32_t kMaxCount = 0x7FFFFFFF;
    explicit Semaphore(int32_t initialCount = 0) : mSem(initialCount, kMaxCount) {}
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    void Wait() { mSem.Wait(os::kWaitInfinite); }
    // Specified with no engine user named.
    bool TryWait() { return mSem.Wait(0); }
    // True when a count was taken within the time.
    // Specified with no engine user named.
    bool WaitTimeout(int32_t ms) { return mSem.Wait(ms < 0 ? 0 : ms); }
    // Waits for a count or for a message to the calling thread's window
    // queue; true only when a count was taken.
    // Specified with no engine user named.
    bool WaitWithMessages(int32_t ms) { return mSem.WaitWithMessages(ms); }
    // False when the count would pass the maximum.
    bool Post(int32_t count = 1) { return mSem.Post(count); }

private:
    os::Semaphore mSem;
};
