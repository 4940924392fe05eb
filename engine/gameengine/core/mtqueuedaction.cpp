// Main-thread actions and the queue through which other threads wait for them.
#include "gameengine/core/mtqueuedaction.h"

#include <condition_variable>
#include <mutex>

#include "gameengine/core/jobscheduler.h"
#include "gameengine/core/thread.h"

namespace {

std::mutex gQueueLock;
std::condition_variable gDone;  // an action finished
MTQueuedAction* gpHead = nullptr;
MTQueuedAction* gpTail = nullptr;
int32_t gQueued = 0;
std::atomic<int32_t> gWaiting{0};
std::atomic<MTQueuedActionQueue::QueuedHook> gQueuedHook{nullptr};

}  // namespace

MTQueuedAction::~MTQueuedAction() = default;

int32_t MTQueuedActionQueue::ExecuteAndWait(const Ptr<MTQueuedAction>& action) {
    if (!action) return 0;
    // Without a main thread nobody would serve the queue: run it here.
    if (Thread::IsMainThread() || !Thread::GetMainContext()) return action->Execute();

    MTQueuedAction* a = action.get();
    a->ModifyRefCount(1);  // the queue's reference
    gWaiting.fetch_add(1, std::memory_order_acq_rel);
    a->mbDone.store(false, std::memory_order_relaxed);
    {
        std::lock_guard<std::mutex> lock(gQueueLock);
        a->mpNextQueued = nullptr;
        if (gpTail)
            gpTail->mpNextQueued = a;
        else
            gpHead = a;
        gpTail = a;
        ++gQueued;
    }
    if (QueuedHook hook = gQueuedHook.load(std::memory_order_acquire)) hook();

    // A worker lends its slot out while it blocks, so a pause of its queue
    // that the main thread asks for can still complete.
    JobScheduler::ExternalWaitScope lend;
    std::unique_lock<std::mutex> lock(gQueueLock);
    gDone.wait(lock, [a] { return a->mbDone.load(std::memory_order_acquire); });
    gWaiting.fetch_sub(1, std::memory_order_acq_rel);
    return a->mResult;
}

int32_t MTQueuedActionQueue::Service(int32_t maxCount) {
    if (!Thread::IsMainThread()) return 0;
    // Workers wait for these actions: pausing their queue meanwhile could
    // wait on a worker that waits on us.
    JobScheduler::MainThreadServiceScope serving;
    int32_t limit;
    {
        std::lock_guard<std::mutex> lock(gQueueLock);
        limit = maxCount > 0 && maxCount < gQueued ? maxCount : gQueued;
    }
    int32_t run = 0;
    for (; run < limit; ++run) {
        MTQueuedAction* a;
        {
            std::lock_guard<std::mutex> lock(gQueueLock);
            a = gpHead;
            if (!a) break;
            gpHead = a->mpNextQueued;
            if (!gpHead) gpTail = nullptr;
            a->mpNextQueued = nullptr;
            --gQueued;
        }
        const int32_t result = a->Execute();
        {
            std::lock_guard<std::mutex> lock(gQueueLock);
            a->mResult = result;
            a->mbDone.store(true, std::memory_order_release);
        }
        gDone.notify_all();
        a->ModifyRefCount(-1);
    }
    return run;
}

int32_t MTQueuedActionQueue::GetQueuedCount() {
    std::lock_guard<std::mutex> lock(gQueueLock);
    return gQueued;
}

int32_t MTQueuedActionQueue::GetWaitingCount() { return gWaiting.load(std::memory_order_acquire); }

void MTQueuedActionQueue::SetQueuedHook(QueuedHook hook) {
    gQueuedHook.store(hook, std::memory_order_release);
}
