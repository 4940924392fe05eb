// Main-thread actions: counted work items that other threads hand to the
// main thread, the conditions that gate them, and the two queues (the main
// queue and the conditional queue) through which they run and are waited for.
#pragma once

#include <atomic>
#include <cstdint>

#include "gameengine/core/handles/handle.h"
#include "gameengine/core/handles/ptr.h"

class MTQueuedActionQueue;

// A test of when a queued action may run; tested on the main thread only.
// Counted through Ptr, changed atomically: conditions are built on any thread.
class MTQACondition {
public:
    MTQACondition() = default;
    MTQACondition(const MTQACondition&) = delete;
    MTQACondition& operator=(const MTQACondition&) = delete;
    virtual ~MTQACondition();
    virtual bool Test() = 0;

    void ModifyRefCount(int delta) {
        if (mRefCount.fetch_add(delta, std::memory_order_acq_rel) + delta == 0) delete this;
    }

private:
    std::atomic<int32_t> mRefCount{0};
};

inline void PtrModifyRefCount(MTQACondition* condition, int delta) { condition->ModifyRefCount(delta); }

// Each Create returns a new condition; the combinators take over the
// references they are given.
class AlwaysTrueCondition final : public MTQACondition {
public:
    static Ptr<MTQACondition> Create();
    bool Test() override { return true; }
};

// Holds once `seconds` have passed on the performance counter since creation.
class TimerCondition final : public MTQACondition {
public:
    static Ptr<MTQACondition> Create(float seconds);
    bool Test() override;

private:
    float mDuration = 0.0f;
    int64_t mStart = 0;
};

// Holds while the conditional queue lists no equal handle as busy.
class HandleFreeCondition final : public MTQACondition {
public:
    // Specified with no engine user named.
    static Ptr<MTQACondition> Create(const HandleBase& handle);
    bool Test() override;

private:
    HandleBase mHandle;
    MTQueuedActionQueue* mpQueue = nullptr;
};

// Holds when the handle's record has no asynchronous load attached (an empty
// handle counts as complete).
class AsyncLoadingOfHandleComplete final : public MTQACondition {
public:
    static Ptr<MTQACondition> Create(const HandleBase& handle);
    bool Test() override;

private:
    HandleBase mHandle;
};

// First, and only when it holds, second.
class ANDCondition final : public MTQACondition {
public:
    static Ptr<MTQACondition> Create(Ptr<MTQACondition> first, Ptr<MTQACondition> second);
    bool Test() override;

private:
    Ptr<MTQACondition> mFirst, mSecond;
};

// First, or else second.
class ORCondition final : public MTQACondition {
public:
    // Specified with no engine user named.
    static Ptr<MTQACondition> Create(Ptr<MTQACondition> first, Ptr<MTQACondition> second);
    bool Test() override;

private:
    Ptr<MTQACondition> mFirst, mSecond;
};

class NOTCondition final : public MTQACondition {
public:
    // Specified with no engine user named.
    static Ptr<MTQACondition> Create(Ptr<MTQACondition> inner);
    bool Test() override { return !(mInner && mInner->Test()); }

private:
    Ptr<MTQACondition> mInner;
};

// A piece of work that must run on the main thread. Counted through Ptr:
// the last reference deletes it.
class MTQueuedAction {
public:
    static constexpr int32_t kNeverQueued = -999;

    MTQueuedAction();
    MTQueuedAction(const MTQueuedAction&) = delete;
    MTQueuedAction& operator=(const MTQueuedAction&) = delete;
    // Releases the condition.
    virtual ~MTQueuedAction();

    // The work, on the main thread; the value ExecuteAndWait hands back to
    // its caller when it ran the action itself.
    virtual int32_t Execute() = 0;
    // The action's result record; null when it has none.
    // Specified with no engine user named.
    virtual void* GetResult() { return nullptr; }

    // Main thread: Execute, then done, then (for an action that was queued)
    // the completion recorded on the owner queue.
    void Run();
    void SetCondition(Ptr<MTQACondition> condition) { mCondition = std::move(condition); }
    const Ptr<MTQACondition>& GetCondition() const { return mCondition; }
    void SetId(int32_t id) { mId.store(id, std::memory_order_relaxed); }
    int32_t GetId() const { return mId.load(std::memory_order_relaxed); }
    void AssignNewId();
    bool IsDone() const { return mbDone.load(std::memory_order_acquire); }
    // Cleared away from a queue without running (engine shutdown).
    bool IsDropped() const { return mbDropped.load(std::memory_order_acquire); }

    // Runs at once on the main thread when the condition holds there;
    // otherwise the action goes to the conditional queue with the condition.
    static void Submit(Ptr<MTQueuedAction> action, Ptr<MTQACondition> condition);
    // Specified with no engine user named.
    static void SubmitUnconditional(Ptr<MTQueuedAction> action);

    void ModifyRefCount(int delta) {
        if (mRefCount.fetch_add(delta, std::memory_order_acq_rel) + delta == 0) delete this;
    }

private:
    friend class MTQueuedActionQueue;
    std::atomic<int32_t> mRefCount{0};
    MTQueuedActionQueue* mpOwner;
    Ptr<MTQACondition> mCondition;
    std::atomic<int32_t> mId{kNeverQueued};
    std::atomic<bool> mbDone{false};
    std::atomic<bool> mbDropped{false};
    int32_t mResult = 0;
};

inline void PtrModifyRefCount(MTQueuedAction* action, int delta) { action->ModifyRefCount(delta); }

// One of the two process-wide queues. Any thread may queue and wait; the
// main thread processes. Lock order: the pending lock, then the busy lock;
// the completed lock is taken alone. No lock is held while an action runs or
// a condition is tested.
class MTQueuedActionQueue {
public:
    static constexpr int32_t kCompletedKept = 64;
    static constexpr int32_t kUnlimited = 2147483647;

    enum Kind : int32_t {
        eKind_Main = 0,
        eKind_Conditional = 1,
    };

    // Status of FindCompleted.
    enum Status : int32_t {
        eStatus_NotFound = 0,
        eStatus_Done = 1,
        eStatus_NotDone = 2,
    };

    static MTQueuedActionQueue& GetMainQueue();
    static MTQueuedActionQueue& GetConditionalQueue();
    // Engine initialization: makes both queues.
    static void InitializeQueues();
    // Main thread: at most `maxCount` entries of the queue.
    static void ProcessMainQueue(int32_t maxCount);
    static void ProcessConditionalQueue(int32_t maxCount);
    // Every action the main queue holds; the number run.
    static int32_t Service();
    // Drops what both queues hold, without running it.
    static void ClearQueues();
    static int32_t NextActionId();

    // Any thread but the main thread: queues the action on the main queue
    // and blocks until it ran (or was dropped); its id. On the main thread,
    // and without a main thread, the action runs here and Execute's value is
    // returned. A job worker lends its slot while it blocks.
    static int32_t ExecuteAndWait(const Ptr<MTQueuedAction>& action);
    // Threads blocked in ExecuteAndWait or EnqueueAndWait. While one is, the
    // main thread owes it service: pausing job queue 1 could wait on a
    // worker that waits on the main thread.
    static int32_t GetWaitingCount();
    // The result record of a completed main-queue action by id; null unless
    // it is among the 64 newest completions and done.
    // Specified with no engine user named.
    static void* GetCompletedResult(int32_t id);

    // Lets a test stand in for the engine's main-thread loop: called after
    // an action was queued (on the queuing thread). Null: nothing is called.
    using QueuedHook = void (*)();
    // Test double's entry: the engine never calls this; tests inject a stand-in for the main-thread loop.
    static void SetQueuedHook(QueuedHook hook);

    explicit MTQueuedActionQueue(Kind kind);
    ~MTQueuedActionQueue();
    MTQueuedActionQueue(const MTQueuedActionQueue&) = delete;
    MTQueuedActionQueue& operator=(const MTQueuedActionQueue&) = delete;

    // Any thread: a new id, then the back of the pending list.
    void Enqueue(const Ptr<MTQueuedAction>& action);
    // Enqueue, then waits until the action is done (or dropped); its id.
    int32_t EnqueueAndWait(const Ptr<MTQueuedAction>& action);
    // Main thread.
    void Process(int32_t maxCount);
    bool ProcessOne();
    void Clear();
    int32_t GetPendingCount();

    // Completions of actions this queue owns.
    void RecordCompleted(const Ptr<MTQueuedAction>& action);
    // Specified with no engine user named.
    Ptr<MTQueuedAction> FindCompleted(int32_t id, Status* status, void** result);
    // Test double's entry: the engine never calls this; tests read the completed actions.
    int32_t GetCompletedCount();

    // Specified with no engine user named.
    void AddBusyHandle(const HandleBase& handle);
    // Specified with no engine user named.
    void RemoveBusyHandle(const HandleBase& handle);
    bool IsHandleBusy(const HandleBase& handle);
    // Specified with no engine user named.
    void WaitWhileHandleBusy(const HandleBase& handle);


private:
    struct Lists;
    void WaitDone(MTQueuedAction* action);

    const Kind mKind;
    Lists* mpLists;
};

// Doing work on the main thread from any thread: directly on the main
// thread, otherwise through the main queue, waiting for it.
class EnsureSkip final : public MTQueuedAction {
public:
    int32_t Execute() override { return 0; }
};

class EnsureHandleObjectInfoReverted final : public MTQueuedAction {
public:
    // Specified with no engine user named.
    EnsureHandleObjectInfoReverted(const HandleBase& handle, void* data) : mHandle(handle), mpData(data) {}
    int32_t Execute() override { return mHandle.Reload() ? 1 : 0; }

private:
    HandleBase mHandle;
    void* mpData;  // kept for the caller, not used
};

// Everything queued on the main queue before the call has run when it returns.
// Specified with no engine user named.
void MTEnsureSkip();
// Reloads the handle's object from its resource, dropping in-memory changes.
// Specified with no engine user named.
void MTEnsureHandleObjectInfoReverted(const HandleBase& handle, void* data);
