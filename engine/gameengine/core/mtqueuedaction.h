// Main-thread actions: counted work items that other threads hand to the
// main thread, and the queue through which they wait for it.
#pragma once

#include <atomic>
#include <cstdint>

#include "gameengine/core/ptr.h"

// A piece of work that must run on the main thread. Counted through Ptr:
// the last reference deletes it.
class MTQueuedAction {
public:
    MTQueuedAction() = default;
    MTQueuedAction(const MTQueuedAction&) = delete;
    MTQueuedAction& operator=(const MTQueuedAction&) = delete;
    virtual ~MTQueuedAction();

    // Runs on the main thread; the value ExecuteAndWait returns.
    virtual int32_t Execute() = 0;

    void ModifyRefCount(int delta) {
        if (mRefCount.fetch_add(delta, std::memory_order_acq_rel) + delta == 0) delete this;
    }
    int32_t GetRefCount() const { return mRefCount.load(std::memory_order_acquire); }

private:
    friend class MTQueuedActionQueue;
    std::atomic<int32_t> mRefCount{0};
    MTQueuedAction* mpNextQueued = nullptr;  // queue link, under the queue lock
    std::atomic<bool> mbDone{false};
    int32_t mResult = 0;
};

inline void PtrModifyRefCount(MTQueuedAction* action, int delta) { action->ModifyRefCount(delta); }

// The main-thread action queue. Any thread may queue; the main thread runs
// the actions from Service (the engine loop's queued-action step).
class MTQueuedActionQueue {
public:
    // Runs the action and returns its result: at once on the main thread;
    // elsewhere it is queued and the calling thread blocks until the main
    // thread has run it. A job worker gives up its slot while it blocks.
    static int32_t ExecuteAndWait(const Ptr<MTQueuedAction>& action);

    // Main thread: runs up to `maxCount` queued actions (0: every action
    // queued when the call began); the number run. Does nothing elsewhere.
    static int32_t Service(int32_t maxCount = 0);

    // Actions waiting to run.
    static int32_t GetQueuedCount();
    // Threads blocked in ExecuteAndWait. While one is, the main thread owes
    // it service: pausing job queue 1 could wait on a worker that waits on
    // the main thread.
    static int32_t GetWaitingCount();

    // Lets a test stand in for the engine's main-thread loop: called after
    // an action was queued (on the queuing thread), so a fake main thread
    // can wake up. Null: nothing is called.
    using QueuedHook = void (*)();
    static void SetQueuedHook(QueuedHook hook);
};
