// Job completion callbacks: records, the completion hooks of the two queues,
// dispatching and waiting.
#include "gameengine/core/jobs/jobcallbacks.h"

#include <cstdio>
#include <new>

#include "gameengine/core/log/log.h"
#include "gameengine/core/jobs/synceventpool.h"
#include "platform/os/sync.h"
#include "platform/os/thread.h"

namespace {

// The queues outlive every engine start: a hook that fires after Shutdown
// finds its queue closed rather than freed.
struct CallbackQueue {
    os::CriticalSection mLock{JobCallbackQueues::kLockSpinCount};
    LinkedList<JobCallbackRecord> mRecords;
    bool mbOpen = false;
};

CallbackQueue gQueues[JobCallbackQueues::kQueueCount];
std::atomic<bool> gInitialized{false};
// Stands in for the queue pair as the owner of full records.
JobCallbackQueues* const kOwner = reinterpret_cast<JobCallbackQueues*>(&gQueues);

int32_t ClampQueue(int32_t q) {
    if (q == 0 || q == 1) return q;
    EngineLog("JobCallbackQueues", "queue %d is not 0 or 1; queue 0 is used", q);
    return 0;
}

}  // namespace

struct JobCallbackInternals {
    static void Link(CallbackQueue& q, JobCallbackRecord* r) {
        q.mRecords.AddTail(r);
        r->mbInQueue = true;
    }
    static void Unlink(CallbackQueue& q, JobCallbackRecord* r) {
        q.mRecords.Remove(r);
        r->mbInQueue = false;
    }

    // Takes the callback away from the record, so that it runs once; drops
    // the record's run reference (a simple record is deleted).
    static JobCallbackFunction Take(JobCallbackRecord* r, void** user) {
        JobCallbackFunction fn = r->mpFunction.exchange(nullptr, std::memory_order_acq_rel);
        *user = r->mpUser;
        if (!r->mpOwner)
            delete r;
        else if (fn)
            r->Release();
        return fn;
    }

    static void Append(JobCallbackRecord* r) {
        CallbackQueue& q = gQueues[r->mQueue];
        q.mLock.Enter();
        if (q.mbOpen) {
            Link(q, r);
            q.mLock.Leave();
            return;
        }
        q.mLock.Leave();
        void* user;
        Take(r, &user);
    }

    // The completion hook of a full record: queue it, or wake the thread
    // that waits on it. Done is published under the queue's lock together
    // with the link: a waiter that sees it and then takes the lock finds the
    // record queued (and unlinks it) instead of running it while this thread
    // is still about to link a record its owner may have freed by then.
    static Job* OnComplete(void* user, int32_t) {
        auto* r = static_cast<JobCallbackRecord*>(user);
        uint64_t w = r->mCompletion.load(std::memory_order_acquire);
        for (;;) {
            if (w == JobCallbackRecord::kPending) {
                CallbackQueue& q = gQueues[r->mQueue];
                q.mLock.Enter();
                if (r->mCompletion.compare_exchange_strong(
                        w, JobCallbackRecord::kDone, std::memory_order_acq_rel, std::memory_order_acquire)) {
                    if (q.mbOpen) {
                        Link(q, r);
                    } else {
                        void* dropped;
                        Take(r, &dropped);
                    }
                    q.mLock.Leave();
                    return nullptr;
                }
                q.mLock.Leave();
                continue;
            }
            // A waiter installed its event: it runs the callback itself.
            r->mCompletion.store(JobCallbackRecord::kDone, std::memory_order_release);
            SyncEventPool::Signal(int32_t(w >> 2));
            return nullptr;
        }
    }

    static Job* OnCompleteSimple(void* user, int32_t) {
        Append(static_cast<JobCallbackRecord*>(user));
        return nullptr;
    }
};

using CI = JobCallbackInternals;

// ---------------------------------------------------------------------------
// Records and slots

void JobCallbackRecord::Release() {
    if (mRefs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

void JobCallbackRef::Clear() {
    JobCallbackRecord* r = mp;
    mp = nullptr;
    if (r) r->Release();
}

void JobCallbackRef::Adopt(JobCallbackRecord* record) {
    JobCallbackRecord* old = mp;
    mp = record;
    if (old) old->Release();
}

JobCallbackRef& JobCallbackRef::operator=(const JobCallbackRef& other) {
    if (other.mp) other.mp->AddRef();
    Adopt(other.mp);
    return *this;
}


// ---------------------------------------------------------------------------
// Queues

bool JobCallbackQueues::Initialize() {
    for (CallbackQueue& q : gQueues) {
        os::ScopedLock lock(q.mLock);
        q.mbOpen = true;
    }
    gInitialized.store(true, std::memory_order_release);
    return true;
}

void JobCallbackQueues::Shutdown() {
    if (!gInitialized.exchange(false, std::memory_order_acq_rel)) return;
    int32_t dropped = 0;
    for (CallbackQueue& q : gQueues) {
        q.mLock.Enter();
        q.mbOpen = false;
        JobCallbackRecord* head = q.mRecords.GetHead();
        q.mRecords = LinkedList<JobCallbackRecord>();
        q.mLock.Leave();
        while (JobCallbackRecord* r = head) {
            head = r->mpNext;
            r->mpPrev = r->mpNext = nullptr;
            r->mbInQueue = false;
            void* user;
            CI::Take(r, &user);
            ++dropped;
        }
    }
    if (dropped) EngineLog("JobCallbackQueues", "%d callbacks dropped at shutdown", dropped);
}

bool JobCallbackQueues::IsInitialized() { return gInitialized.load(std::memory_order_acquire); }

JobCallbackQueues* JobCallbackQueues::Get() { return IsInitialized() ? kOwner : nullptr; }

void JobCallbackQueues::Register(JobCallbackRef& slot, const JobHandleBase& handle, JobCallbackFunction fn,
                                 void* user, int32_t queue) {
    auto* r = new (std::nothrow) JobCallbackRecord();
    if (!r) {
        EngineLog("JobCallbackQueues", "no memory for a callback record");
        slot.Clear();
        return;
    }
    r->mpFunction.store(fn, std::memory_order_relaxed);
    r->mpUser = user;
    r->mpOwner = kOwner;
    r->mQueue = ClampQueue(queue);
    r->mHandle = handle;
    slot.Adopt(r);
    JobScheduler::RegisterCompletion(handle, &CI::OnComplete, r);
}

JobCallbackRef JobCallbackQueues::Register(const JobHandleBase& handle, JobCallbackFunction fn, void* user,
                                           int32_t queue) {
    JobCallbackRef slot;
    Register(slot, handle, fn, user, queue);
    return slot;
}

void JobCallbackQueues::RegisterSimple(const JobHandleBase& handle, JobCallbackFunction fn, void* user,
                                       int32_t queue) {
    auto* r = new (std::nothrow) JobCallbackRecord();
    if (!r) {
        EngineLog("JobCallbackQueues", "no memory for a callback record");
        return;
    }
    r->mpFunction.store(fn, std::memory_order_relaxed);
    r->mpUser = user;
    r->mQueue = ClampQueue(queue);
    JobScheduler::RegisterCompletion(handle, &CI::OnCompleteSimple, r);
}

void JobCallbackQueues::Dispatch(int32_t queue) {
    CallbackQueue& q = gQueues[ClampQueue(queue)];
    for (;;) {
        q.mLock.Enter();
        JobCallbackRecord* r = q.mRecords.GetHead();
        if (r) CI::Unlink(q, r);
        q.mLock.Leave();
        if (!r) return;
        void* user;
        if (JobCallbackFunction fn = CI::Take(r, &user)) fn(user);
    }
}

void JobCallbackQueues::Wait(JobCallbackRef& slot, int32_t queue) {
    JobCallbackRecord* r = slot.Get();
    if (!r) return;
    JobScheduler::MainThreadServiceScope serving;
    uint64_t w = r->mCompletion.load(std::memory_order_acquire);
    if (w != JobCallbackRecord::kDone) {
        int32_t event = SyncEventPool::Allocate();
        const uint64_t tag = (uint64_t(uint32_t(event)) << 2) | JobCallbackRecord::kWaiterTag;
        uint64_t expected = JobCallbackRecord::kPending;
        if (event != SyncEventPool::kInvalidSlot &&
            r->mCompletion.compare_exchange_strong(expected, tag, std::memory_order_acq_rel,
                                                   std::memory_order_acquire))
            SyncEventPool::Wait(event);
        // Another thread waits on the record too, or no event was left: poll.
        for (int32_t i = 0; r->mCompletion.load(std::memory_order_acquire) != JobCallbackRecord::kDone; ++i)
            os::SleepMs(i < 10 ? 0 : 1);
        if (event != SyncEventPool::kInvalidSlot) SyncEventPool::Release(event);
    }
    // The record knows its queue; the caller's queue only names it again.
    (void)queue;
    CallbackQueue& q = gQueues[r->mQueue];
    q.mLock.Enter();
    if (r->mbInQueue) CI::Unlink(q, r);
    q.mLock.Leave();
    void* user;
    if (JobCallbackFunction fn = CI::Take(r, &user)) fn(user);
}

void JobCallbackQueues::WaitIfPending(JobCallbackRef& slot, int32_t queue) {
    if (slot.IsSet()) Wait(slot, queue);
}

int32_t JobCallbackQueues::GetQueuedCount(int32_t queue) {
    CallbackQueue& q = gQueues[ClampQueue(queue)];
    os::ScopedLock lock(q.mLock);
    return q.mRecords.GetCount();
}
