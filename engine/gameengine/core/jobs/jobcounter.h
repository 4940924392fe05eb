// JobCounter: outstanding units of work and their failures behind one event,
// with the async-heap blocks the work uses.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "gameengine/core/base/asyncheap.h"

class JobCounter {
public:
    // Nothing outstanding: the event is already signalled.
    JobCounter();
    ~JobCounter();
    JobCounter(const JobCounter&) = delete;
    JobCounter& operator=(const JobCounter&) = delete;

    // The increment from 0 resets the event.
    void Increment();
    // One unit done; `ok` false counts a failure. The decrement to 0 signals.
    void Decrement(bool ok);
    // Specified with no engine user named.
    void AddFailure();

    // 0 while units are outstanding, else -1 when any failed, 1 when none did.
    // Specified with no engine user named.
    int32_t Poll();
    // Waits until nothing is outstanding; true when no unit failed.
    bool WaitAll();
    // WaitAll, then returns the event slot and frees the owned blocks.
    bool WaitAndRelease();

    // A block from the async heap that the counter frees with WaitAndRelease
    // or its destruction; null when the heap cannot serve.
    // Specified with no engine user named (the counter's owned async-heap blocks).
    void* AllocBlock(size_t size, size_t alignment);

    int32_t GetOutstanding() const { return mOutstanding.load(std::memory_order_acquire); }
    int32_t GetFailures() const { return mFailures.load(std::memory_order_acquire); }

private:
    void ReleaseResources();

    AsyncHeap::BlockList mBlocks;
    int32_t mEventSlot;
    std::atomic<int32_t> mOutstanding{0};
    std::atomic<int32_t> mFailures{0};
};
