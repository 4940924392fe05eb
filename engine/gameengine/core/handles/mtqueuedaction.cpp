// Main-thread actions, their conditions and the two queues: the pending and
// completed lists, the busy handles, and the waits of other threads.
#include "gameengine/core/handles/mtqueuedaction.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "gameengine/core/jobs/jobscheduler.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/core/diag/timer.h"
#include "platform/os/time.h"

// Actions pass from any thread to the main thread through a queue's pending deque, where
// ProcessOne takes the front entry, tests its condition with no lock held, and either runs it or
// puts it back. Run marks the action done and records it on its owner, which the constructor sets
// to the main queue, so waiters sleep on the main queue's completion signal even for actions run
// by the conditional queue. The busy handles are a separate registry with its own lock and signal,
// which conditions poll and other threads can block on. An entry taken out of a list is destroyed
// only after that list's lock is released.
struct MTQueuedActionQueue::Lists {
    // The id counter (the main queue's serves both queues) shares the cache
    // line of the pending lock: taken under that lock, it costs no other
    // line that producers contend for.
    alignas(64) std::mutex mPendingLock;
    std::atomic<int32_t> mNextId{0};
    std::deque<Ptr<MTQueuedAction>> mPending;
    std::mutex mCompletedLock;
    // Every completion wakes every waiter; each checks its own action.
    std::condition_variable mCompletion;
    std::deque<Ptr<MTQueuedAction>> mCompleted;
    std::mutex mBusyLock;
    std::condition_variable mHandleReleased;
    std::set<HandleBase> mBusyHandles;
};

namespace {

// Threads now inside EnqueueAndWait, on either queue.
std::atomic<int32_t> gWaiting{0};
std::atomic<MTQueuedActionQueue::QueuedHook> gQueuedHook{nullptr};

}  // namespace

// ---- conditions --------------------------------------------------------------

MTQACondition::~MTQACondition() = default;

Ptr<MTQACondition> AlwaysTrueCondition::Create() { return Ptr<MTQACondition>(new AlwaysTrueCondition); }

Ptr<MTQACondition> TimerCondition::Create(float seconds) {
    auto* condition = new TimerCondition;
    condition->mDuration = seconds;
    condition->mStart = os::QueryPerformanceCounter();
    return Ptr<MTQACondition>(condition);
}

bool TimerCondition::Test() {
    // The subtraction is unsigned, so the difference stays right even if the counter wraps. At
    // 10,000,000 counts per second, a duration of 0.5 holds from 5,000,000 elapsed counts on; a
    // duration of zero or less holds at the first test.
    const uint64_t elapsed = uint64_t(os::QueryPerformanceCounter()) - uint64_t(mStart);
    return double(elapsed) * Timer::GetSecondsPerCount() >= double(mDuration);
}

Ptr<MTQACondition> HandleFreeCondition::Create(const HandleBase& handle) {
    auto* condition = new HandleFreeCondition;
    condition->mHandle = handle;
    // Only handles marked busy on the conditional queue count here; one added to the main queue's
    // busy set does not hold this condition back.
    condition->mpQueue = &MTQueuedActionQueue::GetConditionalQueue();
    return Ptr<MTQACondition>(condition);
}

bool HandleFreeCondition::Test() { return !mpQueue->IsHandleBusy(mHandle); }

Ptr<MTQACondition> AsyncLoadingOfHandleComplete::Create(const HandleBase& handle) {
    auto* condition = new AsyncLoadingOfHandleComplete;
    condition->mHandle = handle;
    return Ptr<MTQACondition>(condition);
}

bool AsyncLoadingOfHandleComplete::Test() {
    // An empty handle is answered first, before the record is asked for its request.
    if (mHandle.IsEmpty()) return true;
    return !mHandle.GetObjectInfo()->HasAsyncRequest();
}

Ptr<MTQACondition> ANDCondition::Create(Ptr<MTQACondition> first, Ptr<MTQACondition> second) {
    auto* condition = new ANDCondition;
    condition->mFirst = std::move(first);
    condition->mSecond = std::move(second);
    return Ptr<MTQACondition>(condition);
}

// A null operand makes the whole test false, so an action gated by it would stay queued until it
// is cleared.
bool ANDCondition::Test() { return mFirst && mFirst->Test() && mSecond && mSecond->Test(); }

Ptr<MTQACondition> ORCondition::Create(Ptr<MTQACondition> first, Ptr<MTQACondition> second) {
    auto* condition = new ORCondition;
    condition->mFirst = std::move(first);
    condition->mSecond = std::move(second);
    return Ptr<MTQACondition>(condition);
}

// A null operand counts as false here; with two nulls the condition never holds.
bool ORCondition::Test() { return (mFirst && mFirst->Test()) || (mSecond && mSecond->Test()); }

// A null inner condition counts as false, so its negation holds at every test.
Ptr<MTQACondition> NOTCondition::Create(Ptr<MTQACondition> inner) {
    auto* condition = new NOTCondition;
    condition->mInner = std::move(inner);
    return Ptr<MTQACondition>(condition);
}

// ---- actions -----------------------------------------------------------------

MTQueuedAction::MTQueuedAction() : mpOwner(&MTQueuedActionQueue::GetMainQueue()) {}

MTQueuedAction::~MTQueuedAction() = default;

void MTQueuedAction::Run() {
    // The result is written before the release store of the done flag, so a thread that sees
    // IsDone also sees everything Execute wrote.
    mResult = Execute();
    mbDone.store(true, std::memory_order_release);
    if (GetId() == kNeverQueued) return;
    // Done must be set before this call: it takes the completed lock and notifies, and a waiter it
    // wakes checks the flag again. The new Ptr requires that the action is already held by another
    // one, as the count starts at 0.
    mpOwner->RecordCompleted(Ptr<MTQueuedAction>(this));
}

void MTQueuedAction::AssignNewId() { SetId(MTQueuedActionQueue::NextActionId()); }

void MTQueuedAction::Submit(Ptr<MTQueuedAction> action, Ptr<MTQACondition> condition) {
    if (!action) return;
    // Off the main thread the condition is not even tested. An action run at once here overtakes
    // whatever is queued, keeps the id kNeverQueued and so leaves no completion record.
    if (Thread::IsMainThread() && (!condition || condition->Test())) {
        action->Run();
        return;
    }
    action->SetCondition(std::move(condition));
    MTQueuedActionQueue::GetConditionalQueue().Enqueue(action);
}

void MTQueuedAction::SubmitUnconditional(Ptr<MTQueuedAction> action) {
    // On the main thread this runs the action before returning; from other threads it goes through
    // the conditional queue, not the main one.
    Submit(std::move(action), AlwaysTrueCondition::Create());
}

// ---- the queues --------------------------------------------------------------

MTQueuedActionQueue::MTQueuedActionQueue(Kind kind) : mKind(kind), mpLists(new Lists) {}

// Entries still pending are released without being marked dropped and without waking anyone, so
// Clear has to come first while threads may be waiting.
MTQueuedActionQueue::~MTQueuedActionQueue() { delete mpLists; }

MTQueuedActionQueue& MTQueuedActionQueue::GetMainQueue() {
    static MTQueuedActionQueue queue(eKind_Main);
    return queue;
}

MTQueuedActionQueue& MTQueuedActionQueue::GetConditionalQueue() {
    static MTQueuedActionQueue queue(eKind_Conditional);
    return queue;
}

void MTQueuedActionQueue::InitializeQueues() {
    GetMainQueue();
    GetConditionalQueue();
}

void MTQueuedActionQueue::ProcessMainQueue(int32_t maxCount) { GetMainQueue().Process(maxCount); }
void MTQueuedActionQueue::ProcessConditionalQueue(int32_t maxCount) {
    GetConditionalQueue().Process(maxCount);
}

int32_t MTQueuedActionQueue::Service() {
    if (!Thread::IsMainThread()) return 0;
    JobScheduler::MainThreadServiceScope serving;
    MTQueuedActionQueue& queue = GetMainQueue();
    // The count is taken once, so actions queued by the ones being run wait for the next call.
    // With 3 pending, the first of which queues another, 3 run and 1 stays. An entry whose
    // condition fails ends the loop early.
    const int32_t limit = queue.GetPendingCount();
    int32_t run = 0;
    while (run < limit && queue.ProcessOne())
        ++run;
    return run;
}

void MTQueuedActionQueue::ClearQueues() {
    GetMainQueue().Clear();
    GetConditionalQueue().Clear();
}

// One counter for both queues, as ids are looked up across them.
int32_t MTQueuedActionQueue::NextActionId() {
    // Atomic because callers hold different locks or none: each queue's Enqueue holds its own
    // pending lock, and a retry in ProcessOne holds neither.
    return GetMainQueue().mpLists->mNextId.fetch_add(1, std::memory_order_relaxed);
}

int32_t MTQueuedActionQueue::ExecuteAndWait(const Ptr<MTQueuedAction>& action) {
    if (!action) return 0;
    // Without a main thread nobody would serve the queue: run it here.
    if (Thread::IsMainThread() || !Thread::GetMainContext()) {
        action->Run();
        return action->mResult;
    }
    return GetMainQueue().EnqueueAndWait(action);
}

int32_t MTQueuedActionQueue::GetWaitingCount() { return gWaiting.load(std::memory_order_acquire); }

void* MTQueuedActionQueue::GetCompletedResult(int32_t id) {
    Status status = eStatus_NotFound;
    void* result = nullptr;
    Ptr<MTQueuedAction> found = GetMainQueue().FindCompleted(id, &status, &result);
    // The local reference goes on return, so a record that lives inside its action stays valid
    // only while the completed list or another Ptr still holds that action.
    return status == eStatus_Done ? result : nullptr;
}

void MTQueuedActionQueue::SetQueuedHook(QueuedHook hook) {
    gQueuedHook.store(hook, std::memory_order_release);
}

void MTQueuedActionQueue::Enqueue(const Ptr<MTQueuedAction>& action) {
    if (!action) return;
    // The list's reference is taken before the lock: the action's memory is
    // then at hand while the lock is held.
    Ptr<MTQueuedAction> entry(action);
    {
        std::lock_guard<std::mutex> lock(mpLists->mPendingLock);
        // The id is set before the entry can be seen in the list, so the main thread cannot run it
        // while it still reads kNeverQueued, which would skip its completion record.
        entry->SetId(NextActionId());
        mpLists->mPending.push_back(std::move(entry));
    }
    // Called after the pending lock is released, so the hook may itself process the queue, which
    // takes that lock again.
    if (QueuedHook hook = gQueuedHook.load(std::memory_order_acquire)) hook();
}

int32_t MTQueuedActionQueue::EnqueueAndWait(const Ptr<MTQueuedAction>& action) {
    if (!action) return 0;
    // Raised before the action is queued, so the main thread cannot find the action while its
    // waiter is still uncounted.
    gWaiting.fetch_add(1, std::memory_order_acq_rel);
    Enqueue(action);
    // The caller blocks here without processing the queue, so this must not be called on the main
    // thread. The caller's Ptr keeps the action alive even after the completed list lets it go.
    WaitDone(action.get());
    gWaiting.fetch_sub(1, std::memory_order_acq_rel);
    // A dropped action also gets here with its id; IsDropped tells the two outcomes apart.
    return action->GetId();
}

void MTQueuedActionQueue::WaitDone(MTQueuedAction* action) {
    // A worker lends its slot out while it blocks, so a pause of its queue
    // that the main thread asks for can still complete.
    JobScheduler::ExternalWaitScope lend;
    Lists* owner = action->mpOwner->mpLists;
    std::unique_lock<std::mutex> lock(owner->mCompletedLock);
    // The flags are tested under the lock that RecordCompleted and Clear take before notifying, so
    // a wake-up cannot fall between the test and the sleep.
    owner->mCompletion.wait(lock, [action] { return action->IsDone() || action->IsDropped(); });
}

void MTQueuedActionQueue::Process(int32_t maxCount) {
    if (!Thread::IsMainThread()) return;
    if (GetPendingCount() == 0) return;
    // Workers may wait for these actions: pausing their queue meanwhile
    // could wait on a worker that waits on us.
    JobScheduler::MainThreadServiceScope serving;
    for (int32_t i = 0; i < maxCount; ++i) {
        // False means an empty queue or a condition that does not hold yet, so a blocked entry
        // ends the pass even when maxCount allows more.
        if (!ProcessOne()) break;
        std::this_thread::yield();
        if (GetPendingCount() == 0) break;
    }
}

bool MTQueuedActionQueue::ProcessOne() {
    Ptr<MTQueuedAction> action;
    {
        std::lock_guard<std::mutex> lock(mpLists->mPendingLock);
        if (mpLists->mPending.empty()) return false;
        action = std::move(mpLists->mPending.front());
        mpLists->mPending.pop_front();
    }
    // The entry is out of the list by now, so the test and the action may queue further work
    // without deadlocking on the pending lock.
    const Ptr<MTQACondition>& condition = action->GetCondition();
    if (!condition || condition->Test()) {
        action->Run();
        return true;
    }
    if (mKind == eKind_Conditional) {
        // The blocked entry moves to the back, so the next pass starts with another one. With A
        // blocked and B ready, one pass leaves B, A and the next runs B. Its id changes with each
        // retry, so an id read earlier no longer finds it.
        action->AssignNewId();
        std::lock_guard<std::mutex> lock(mpLists->mPendingLock);
        mpLists->mPending.push_back(std::move(action));
    } else {
        // Nothing behind it runs before it does.
        std::lock_guard<std::mutex> lock(mpLists->mPendingLock);
        mpLists->mPending.push_front(std::move(action));
    }
    return false;
}

void MTQueuedActionQueue::Clear() {
    std::deque<Ptr<MTQueuedAction>> pending, completed;
    {
        std::lock_guard<std::mutex> lock(mpLists->mPendingLock);
        pending.swap(mpLists->mPending);
    }
    {
        std::lock_guard<std::mutex> lock(mpLists->mCompletedLock);
        completed.swap(mpLists->mCompleted);
    }
    // A thread waiting for a dropped action would otherwise wait for good.
    for (const Ptr<MTQueuedAction>& action : pending) {
        // Set before the lock and the notification, so that a woken waiter finds its wait
        // condition true.
        action->mbDropped.store(true, std::memory_order_release);
        Lists* owner = action->mpOwner->mpLists;
        std::lock_guard<std::mutex> lock(owner->mCompletedLock);
        owner->mCompletion.notify_all();
    }
    // The actions go here, outside the locks: their destructors release
    // handles, which may take the handle table's locks.
}

int32_t MTQueuedActionQueue::GetPendingCount() {
    std::lock_guard<std::mutex> lock(mpLists->mPendingLock);
    return int32_t(mpLists->mPending.size());
}

void MTQueuedActionQueue::RecordCompleted(const Ptr<MTQueuedAction>& action) {
    Ptr<MTQueuedAction> dropped;
    {
        std::lock_guard<std::mutex> lock(mpLists->mCompletedLock);
        mpLists->mCompleted.push_back(action);
        // The 65th completion pushes out the oldest, which is moved to the outer Ptr so that its
        // destructor runs after the lock is released.
        if (int32_t(mpLists->mCompleted.size()) > kCompletedKept) {
            dropped = std::move(mpLists->mCompleted.front());
            mpLists->mCompleted.pop_front();
        }
        mpLists->mCompletion.notify_all();
    }
}

Ptr<MTQueuedAction> MTQueuedActionQueue::FindCompleted(int32_t id, Status* status, void** result) {
    if (status) *status = eStatus_NotFound;
    if (result) *result = nullptr;
    std::lock_guard<std::mutex> lock(mpLists->mCompletedLock);
    // Searched from the newest end, so the latest completion wins if an id occurs twice.
    for (auto it = mpLists->mCompleted.rbegin(); it != mpLists->mCompleted.rend(); ++it) {
        if ((*it)->GetId() != id) continue;
        const bool done = (*it)->IsDone();
        if (status) *status = done ? eStatus_Done : eStatus_NotDone;
        if (result && done) *result = (*it)->GetResult();
        return *it;
    }
    return Ptr<MTQueuedAction>();
}

int32_t MTQueuedActionQueue::GetCompletedCount() {
    std::lock_guard<std::mutex> lock(mpLists->mCompletedLock);
    return int32_t(mpLists->mCompleted.size());
}

void MTQueuedActionQueue::AddBusyHandle(const HandleBase& handle) {
    std::lock_guard<std::mutex> lock(mpLists->mBusyLock);
    // A set, not a count: adding an equal handle twice leaves one entry, and a single removal
    // frees it.
    mpLists->mBusyHandles.insert(handle);
}

void MTQueuedActionQueue::RemoveBusyHandle(const HandleBase& handle) {
    // Declared outside the locked block so that the extracted handle is released after the busy
    // lock.
    std::set<HandleBase>::node_type removed;
    {
        std::lock_guard<std::mutex> lock(mpLists->mBusyLock);
        auto it = mpLists->mBusyHandles.find(handle);
        if (it != mpLists->mBusyHandles.end()) removed = mpLists->mBusyHandles.extract(it);
        // Wakes the waiters of every handle, even when nothing was removed; each one scans the set
        // again for its own.
        mpLists->mHandleReleased.notify_all();
    }
}

bool MTQueuedActionQueue::IsHandleBusy(const HandleBase& handle) {
    std::lock_guard<std::mutex> lock(mpLists->mBusyLock);
    for (const HandleBase& busy : mpLists->mBusyHandles)
        if (busy == handle) return true;
    return false;
}

void MTQueuedActionQueue::WaitWhileHandleBusy(const HandleBase& handle) {
    std::unique_lock<std::mutex> lock(mpLists->mBusyLock);
    mpLists->mHandleReleased.wait(lock, [&] {
        for (const HandleBase& busy : mpLists->mBusyHandles)
            if (busy == handle) return false;
        return true;
    });
}

// ---- the main thread from any thread ----------------------------------------

void MTEnsureSkip() {
    if (Thread::IsMainThread()) {
        MTQueuedActionQueue& queue = MTQueuedActionQueue::GetMainQueue();
        if (queue.GetPendingCount() > 0) queue.Process(64);
        return;
    }
    // The empty action joins the back of the queue. Entries are taken in order and a blocked one
    // returns to the front, so this one is reached only after those ahead of it.
    MTQueuedActionQueue::ExecuteAndWait(Ptr<MTQueuedAction>(new EnsureSkip));
}

void MTEnsureHandleObjectInfoReverted(const HandleBase& handle, void* data) {
    if (Thread::IsMainThread()) {
        // The parameter is const, so the reload is done through a local copy of the handle.
        HandleBase copy(handle);
        copy.Reload();
        return;
    }
    MTQueuedActionQueue::ExecuteAndWait(
        Ptr<MTQueuedAction>(new EnsureHandleObjectInfoReverted(handle, data)));
}
