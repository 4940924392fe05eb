// The job scheduler's state: waiter links, the queue heaps, worker records,
// worker groups and their lists, queue pauses, and the state that holds them
// under the scheduler lock; only jobscheduler.cpp includes it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>

#include "gameengine/core/jobs/jobinternals.h"
#include "gameengine/core/jobs/jobscheduler.h"
#include "gameengine/core/log/log.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/core/base/objectpool.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/core/base/threadscratch.h"
#include "gameengine/core/jobs/threadsync.h"
#include "platform/os/sync.h"
#include "platform/os/thread.h"

namespace JobSchedulerDetail {

using JI = JobInternals;

constexpr int32_t kStateCancel = 0x4;
constexpr int32_t kStateQueued = 0x8;
constexpr int32_t kStateHanded = 0x10;
constexpr int32_t kStateSubmitted = 0x40;
constexpr int32_t kSchedulerRef = 0x10000;
constexpr int32_t kCountFlags = eJobFlag_Limited | eJobFlag_RenderThread;
constexpr int32_t kListCount = 3;
constexpr int32_t kIdleList = 3;  // the idle-group list uses the fourth link pair
// Cancellations that complete further jobs recurse; deeper ones are deferred
// to the outermost completion on the thread.
constexpr int32_t kMaxCompleteDepth = 32;
constexpr int32_t kMaxRaiseDepth = 32;
constexpr int32_t kStackLinks = 32;
constexpr int32_t kParkSpins = 1024;

inline void CpuPause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// The waiting thread's back-off: processor pauses, then yields, then sleeps.
inline void BackOff(int32_t attempt) {
    if (attempt < 1000)
        CpuPause();
    else if (attempt < 1010)
        os::YieldThread();
    else if (attempt < 1020)
        os::SleepMs(0);
    else
        os::SleepMs(1);
}

inline int32_t SlotQueueOf(Job* j) {
    return (j->GetFlags() & kCountFlags) ? int32_t(eJobQueue_Default) : j->GetQueue();
}
inline int32_t CountFlagsOf(Job* j) { return j->GetFlags() & kCountFlags; }

inline void UpdateLargest(JobWaiter* w, int32_t result) {
    int32_t cur = w->mLargestResult.load(std::memory_order_relaxed);
    while (result > cur && !w->mLargestResult.compare_exchange_weak(cur, result, std::memory_order_relaxed)) {
    }
}

// Pushes a link on a job's waiter list; false when the job has completed.
inline bool PushLink(Job* j, JobWaiterLink* link) {
    std::atomic<uint64_t>& word = JI::Waiters(j);
    uint64_t w = word.load(std::memory_order_acquire);
    for (;;) {
        if (w & 3) return false;
        link->mpNext = reinterpret_cast<JobWaiterLink*>(w);
        if (word.compare_exchange_weak(w, reinterpret_cast<uint64_t>(link), std::memory_order_acq_rel,
                                       std::memory_order_acquire))
            return true;
    }
}

// Links the waiter into every job; true while some job is pending (its
// completer then runs the waiter's callback), false when every job had
// completed already.
inline bool LinkWaiter(JobWaiter* waiter, JobWaiterLink* links, Job* const* jobs, int32_t count) {
    waiter->mRemaining.store(count, std::memory_order_relaxed);
    waiter->mLargestResult.store(0, std::memory_order_relaxed);
    for (int32_t i = 0; i < count; ++i) {
        links[i].mpWaiter = waiter;
        if (PushLink(jobs[i], &links[i])) continue;
        UpdateLargest(waiter, jobs[i]->GetResult());
        if (waiter->mRemaining.fetch_sub(1, std::memory_order_acq_rel) == 1) return false;
    }
    return true;
}

class JobWorkerRecord;
class JobGroupRecord;

// Array heap of jobs by CompareJob, the best at the top; each job's heap
// index follows it and is -1 once it leaves. Each entry holds a copy of its
// job's ranking and slot, so that ordering the heap and choosing from it read
// only the array and not the jobs, which other threads are writing.
struct JobHeapEntry {
    Job* mpJob;
    int32_t mPriority;
    float mTime;
    uint64_t mOrder;
    int32_t mSlotQueue;
    int32_t mCountFlags;
};

class JobHeap {
public:
    using Entry = JobHeapEntry;

    ~JobHeap() { Memory::Free(mpItems); }
    int32_t Size() const { return mSize; }
    Job* Top() const { return mSize ? mpItems[0].mpJob : nullptr; }
    const Entry* TopEntry() const { return mSize ? &mpItems[0] : nullptr; }
    Job* At(int64_t i) const { return i >= 0 && i < mSize ? mpItems[i].mpJob : nullptr; }

    // CompareJob on the copies.
    static bool Before(const Entry& a, const Entry& b) {
        if (a.mPriority != b.mPriority) return a.mPriority > b.mPriority;
        // A time that is not a number compares neither way and falls through.
        if (a.mTime < b.mTime) return true;
        if (b.mTime < a.mTime) return false;
        return a.mOrder < b.mOrder;
    }
    static bool Before(const Entry& a, const Job* b) {
        const JobPriority p = b->GetPriority();
        return Before(a, Entry{nullptr, p.mPriority, p.mTime, p.mOrder, 0, 0});
    }

    bool Push(Job* j) {
        if (mSize == mCapacity && !Grow()) return false;
        mpItems[mSize] = EntryOf(j);
        JI::HeapIndex(j) = mSize;
        SiftUp(mSize++);
        return true;
    }
    Job* Pop() {
        Job* top = mpItems[0].mpJob;
        RemoveAt(0);
        return top;
    }
    // A job that ranks with the top and takes the same slot: the last entry
    // when it ties with the top, which leaves the others where they are,
    // else the top.
    Job* PopBest() {
        const Entry& top = mpItems[0];
        const Entry& last = mpItems[mSize - 1];
        if (mSize > 1 && !Before(top, last) && last.mSlotQueue == top.mSlotQueue &&
            last.mCountFlags == top.mCountFlags) {
            Job* j = last.mpJob;
            RemoveAt(mSize - 1);
            return j;
        }
        return Pop();
    }
    void RemoveAt(int32_t i) {
        JI::HeapIndex(mpItems[i].mpJob) = -1;
        --mSize;
        if (i == mSize) return;
        mpItems[i] = mpItems[mSize];
        const int32_t up = SiftUp(i);
        if (up == i) SiftDown(i);
    }
    // The job at i ranks higher than before: its copy is read again and the
    // order restored upward.
    void Raised(int32_t i) {
        mpItems[i] = EntryOf(mpItems[i].mpJob);
        SiftUp(i);
    }

private:
    static Entry EntryOf(Job* j) {
        const JobPriority p = j->GetPriority();
        return Entry{j, p.mPriority, p.mTime, p.mOrder, SlotQueueOf(j), CountFlagsOf(j)};
    }
    // Returns where the entry came to rest.
    int32_t SiftUp(int32_t i) {
        const Entry e = mpItems[i];
        while (i > 0) {
            const int32_t parent = (i - 1) / 2;
            if (!Before(e, mpItems[parent])) break;
            Place(i, mpItems[parent]);
            i = parent;
        }
        Place(i, e);
        return i;
    }
    void SiftDown(int32_t i) {
        const Entry e = mpItems[i];
        for (;;) {
            int32_t best = 2 * i + 1;
            if (best >= mSize) break;
            if (best + 1 < mSize && Before(mpItems[best + 1], mpItems[best])) ++best;
            if (!Before(mpItems[best], e)) break;
            Place(i, mpItems[best]);
            i = best;
        }
        Place(i, e);
    }
    void Place(int32_t i, const Entry& e) {
        mpItems[i] = e;
        JI::HeapIndex(e.mpJob) = i;
    }
    bool Grow() {
        const int32_t cap = mCapacity ? mCapacity * 2 : 64;
        auto* items = static_cast<Entry*>(Memory::Alloc(size_t(cap) * sizeof(Entry), 16));
        if (!items) return false;
        if (mSize) std::memcpy(items, mpItems, size_t(mSize) * sizeof(Entry));
        Memory::Free(mpItems);
        mpItems = items;
        mCapacity = cap;
        return true;
    }

    Entry* mpItems = nullptr;
    int32_t mSize = 0;
    int32_t mCapacity = 0;
};

// The waiting workers of one group list whose wait ended while the group's
// slot was taken, ordered by their jobs.
class ResumeHeap {
public:
    bool Empty() const { return mSize == 0; }
    JobWorkerRecord* Top() const { return mSize ? mItems[0] : nullptr; }
    void Push(JobWorkerRecord* w);
    JobWorkerRecord* Pop();

private:
    static bool Before(const JobWorkerRecord* a, const JobWorkerRecord* b);
    JobWorkerRecord* mItems[JobScheduler::kMaxWorkersPerGroup] = {};
    int32_t mSize = 0;
};

// A worker's wake-up count over an OS semaphore. A waker posts to the
// semaphore only when the worker has gone to sleep on it, so handing a job
// to a worker that is still looking for one costs no system call.
class WorkerWake {
public:
    void Post() {
        if (mCount.fetch_add(1, std::memory_order_acq_rel) < 0) mSem.Post();
    }
    // Looks for a post for `spins` processor pauses, then sleeps.
    void Wait(int32_t spins = 0) {
        for (int32_t i = 0; i < spins; ++i) {
            int32_t c = mCount.load(std::memory_order_relaxed);
            if (c > 0 &&
                mCount.compare_exchange_weak(c, c - 1, std::memory_order_acq_rel, std::memory_order_relaxed))
                return;
            CpuPause();
        }
        if (mCount.fetch_sub(1, std::memory_order_acq_rel) <= 0) mSem.Wait();
    }

private:
    std::atomic<int32_t> mCount{0};  // posts not yet taken; below 0, a sleeper
    Semaphore mSem{0};
};

class JobWorkerRecord final : public JobWorker {
public:
    JobGroupRecord* mpGroup = nullptr;
    Thread* mpThread = nullptr;
    WorkerWake mWake;
    Job* mpJob = nullptr;  // the job to run; null wakes the worker to end
    int32_t mQueue = -1;   // queue of its slot (kept while it waits); -1 none
    int32_t mFlags = 0;    // limited and render counts it holds
    bool mbHoldsSlot = false;
    int32_t mIndex = 0;
    int64_t mResumeIndex = -1;
    JobWorkerRecord* mpIdleNext = nullptr;
};

inline bool ResumeHeap::Before(const JobWorkerRecord* a, const JobWorkerRecord* b) {
    return CompareJob(a->mpJob, b->mpJob);
}

inline void ResumeHeap::Push(JobWorkerRecord* w) {
    int32_t i = mSize++;
    while (i > 0) {
        const int32_t parent = (i - 1) / 2;
        if (!Before(w, mItems[parent])) break;
        mItems[i] = mItems[parent];
        mItems[i]->mResumeIndex = i;
        i = parent;
    }
    mItems[i] = w;
    w->mResumeIndex = i;
}

inline JobWorkerRecord* ResumeHeap::Pop() {
    JobWorkerRecord* top = mItems[0];
    top->mResumeIndex = -1;
    JobWorkerRecord* last = mItems[--mSize];
    if (mSize == 0) return top;
    int32_t i = 0;
    for (;;) {
        int32_t best = 2 * i + 1;
        if (best >= mSize) break;
        if (best + 1 < mSize && Before(mItems[best + 1], mItems[best])) ++best;
        if (!Before(mItems[best], last)) break;
        mItems[i] = mItems[best];
        mItems[i]->mResumeIndex = i;
        i = best;
    }
    mItems[i] = last;
    last->mResumeIndex = i;
    return top;
}

// Parks one worker slot of a paused queue until the queue resumes.
class PauseJob final : public Job {
public:
    struct Record {
        int32_t mNesting = 0;
        std::atomic<int32_t> mWorkers{0};
        SyncEvent mAllParked{false};
        SyncEvent mResume{false};
        int32_t mJobCount = 0;
        Job** mpJobs = nullptr;
    };
    PauseJob(Record* record, int32_t queue)
        : Job(queue, JobPriority{1, 0.0f, 0}, eJobFlag_NotRefCounted), mpRecord(record) {}
    Job* Run(JobWorker*) override {
        if (mpRecord->mWorkers.fetch_sub(1, std::memory_order_acq_rel) == 1) mpRecord->mAllParked.Set();
        mpRecord->mResume.Wait();
        SetResult(eJobResult_Ok);
        return nullptr;
    }

private:
    Record* mpRecord;
};

class JobGroupRecord {
public:
    int32_t mIndex = 0;
    // Links in the three group lists and (index kIdleList) the idle-group list.
    JobGroupRecord* mpPrev[kListCount + 1] = {};
    JobGroupRecord* mpNext[kListCount + 1] = {};
    bool mbIn[kListCount + 1] = {};
    JobWorkerRecord* mpIdleWorkers = nullptr;  // the worker that parked last first
    int32_t mIdleCount = 0;
    uint8_t mSlotTaken[kListCount] = {};
    int32_t mLimited = 0;
    ResumeHeap mResume[kListCount];
    JobWorkerRecord mWorkers[JobScheduler::kMaxWorkersPerGroup];
    alignas(PauseJob) unsigned char mPauseStorage[eJobQueue_Count][sizeof(PauseJob)];

    bool Idle() const { return !mSlotTaken[0] && !mSlotTaken[1] && !mSlotTaken[2]; }
    void PushIdleWorker(JobWorkerRecord* w) {
        w->mpIdleNext = mpIdleWorkers;
        mpIdleWorkers = w;
        ++mIdleCount;
    }
    JobWorkerRecord* PopIdleWorker() {
        JobWorkerRecord* w = mpIdleWorkers;
        mpIdleWorkers = w->mpIdleNext;
        w->mpIdleNext = nullptr;
        --mIdleCount;
        return w;
    }
};

// An intrusive list of groups through link pair `which`.
struct GroupList {
    int32_t mWhich = 0;
    int32_t mCount = 0;
    JobGroupRecord* mpHead = nullptr;
    JobGroupRecord* mpTail = nullptr;

    void PushBack(JobGroupRecord* g) {
        if (g->mbIn[mWhich]) return;
        g->mbIn[mWhich] = true;
        g->mpPrev[mWhich] = mpTail;
        g->mpNext[mWhich] = nullptr;
        (mpTail ? mpTail->mpNext[mWhich] : mpHead) = g;
        mpTail = g;
        ++mCount;
    }
    void PushFront(JobGroupRecord* g) {
        if (g->mbIn[mWhich]) return;
        g->mbIn[mWhich] = true;
        g->mpPrev[mWhich] = nullptr;
        g->mpNext[mWhich] = mpHead;
        (mpHead ? mpHead->mpPrev[mWhich] : mpTail) = g;
        mpHead = g;
        ++mCount;
    }
    void Remove(JobGroupRecord* g) {
        if (!g->mbIn[mWhich]) return;
        g->mbIn[mWhich] = false;
        JobGroupRecord* p = g->mpPrev[mWhich];
        JobGroupRecord* n = g->mpNext[mWhich];
        (p ? p->mpNext[mWhich] : mpHead) = n;
        (n ? n->mpPrev[mWhich] : mpTail) = p;
        g->mpPrev[mWhich] = g->mpNext[mWhich] = nullptr;
        --mCount;
    }
    static JobGroupRecord* Next(JobGroupRecord* g, int32_t which) { return g->mpNext[which]; }
};

// Workers to wake once the lock is released.
class WakeList {
public:
    void Add(JobWorkerRecord* w) {
        if (mCount < kCapacity)
            mItems[mCount++] = w;
        else
            w->mWake.Post();  // rare: more wake-ups than one operation usually makes
    }
    void PostAll() {
        for (int32_t i = 0; i < mCount; ++i)
            mItems[i]->mWake.Post();
        mCount = 0;
    }

private:
    static constexpr int32_t kCapacity = 16;
    JobWorkerRecord* mItems[kCapacity];
    int32_t mCount = 0;
};

inline void CompleteCancelled(Job* j) {
    if (j->IsComplete()) return;
    j->SetResult(eJobResult_Cancelled);
    JobScheduler::CompleteJob(j, nullptr, false);
}

// The scheduler's whole state; everything in it runs under mLock unless it
// says otherwise.
struct SchedulerState {
    // Adaptive: workers and submitters that find the holder preempted sleep
    // soon instead of spinning the full count on the processor it needs.
    os::CriticalSection mLock{JobScheduler::kLockSpinCount, os::CriticalSection::kAdaptiveSpin};
    int32_t mGroupCount = 1;
    int32_t mWorkersPerGroup = 5;
    int32_t mLimit[eJobQueue_Count] = {1, 1, 1};
    int32_t mListOf[eJobQueue_Count] = {0, 1, 2};
    int32_t mLimitedLimit = 2;
    int32_t mRunning[eJobQueue_Count] = {};
    int32_t mLimitedRunning = 0;
    int32_t mRenderRunning = 0;
    std::atomic<int32_t> mRenderLimit{0};
    bool mbStopping = false;
    JobGroupRecord* mpGroups = nullptr;
    JobHeap mQueueHeaps[eJobQueue_Count];
    JobHeap mLimitedHeap;
    JobHeap mRenderHeap;
    PauseJob::Record mPause[eJobQueue_Count];
    GroupList mIdleGroups;
    GroupList mLists[kListCount];
    StaticJob* mpStatic[4] = {};

    SchedulerState() {
        mIdleGroups.mWhich = kIdleList;
        for (int32_t l = 0; l < kListCount; ++l)
            mLists[l].mWhich = l;
    }

    // Everything below runs under the lock unless it says otherwise.

    JobHeap& HeapOf(Job* j) {
        const int32_t f = j->GetFlags();
        if (f & eJobFlag_Limited) return mLimitedHeap;
        if (f & eJobFlag_RenderThread) return mRenderHeap;
        return mQueueHeaps[j->GetQueue()];
    }

    bool PushHeap(Job* j) {
        JI::State(j).fetch_or(kStateQueued, std::memory_order_relaxed);
        if (HeapOf(j).Push(j)) return true;
        EngineLog("JobScheduler", "no memory to queue a job; it is cancelled");
        return false;
    }

    // Whether the job may take a slot now; `self` is a worker whose own slot
    // and counts would be given up for it.
    bool HasCapacity(Job* j, const JobWorkerRecord* self) const {
        return HasCapacity(SlotQueueOf(j), CountFlagsOf(j), self);
    }
    bool HasCapacity(const JobHeap::Entry& e, const JobWorkerRecord* self) const {
        return HasCapacity(e.mSlotQueue, e.mCountFlags, self);
    }
    bool HasCapacity(int32_t q, int32_t f, const JobWorkerRecord* self) const {
        const int32_t ownSlot = self && self->mbHoldsSlot && self->mQueue == q ? 1 : 0;
        if (mRunning[q] - ownSlot >= mLimit[q]) return false;
        if ((f & eJobFlag_Limited) &&
            mLimitedRunning - (self && (self->mFlags & eJobFlag_Limited) ? 1 : 0) >= mLimitedLimit)
            return false;
        if ((f & eJobFlag_RenderThread) &&
            mRenderRunning - (self && (self->mFlags & eJobFlag_RenderThread) ? 1 : 0) >=
                mRenderLimit.load(std::memory_order_relaxed))
            return false;
        return true;
    }

    void AdjustCounts(JobWorkerRecord* w, int32_t flags) {
        const int32_t changed = w->mFlags ^ flags;
        if (changed & eJobFlag_Limited) {
            const int32_t d = (flags & eJobFlag_Limited) ? 1 : -1;
            w->mpGroup->mLimited += d;
            mLimitedRunning += d;
        }
        if (changed & eJobFlag_RenderThread) mRenderRunning += (flags & eJobFlag_RenderThread) ? 1 : -1;
        w->mFlags = flags;
    }

    void MarkSlotTaken(JobGroupRecord* g, int32_t list) {
        g->mSlotTaken[list] = 1;
        mLists[list].Remove(g);
        mIdleGroups.Remove(g);
    }

    void TakeSlot(JobWorkerRecord* w, int32_t q, int32_t flags) {
        ++mRunning[q];
        MarkSlotTaken(w->mpGroup, mListOf[q]);
        w->mQueue = q;
        w->mbHoldsSlot = true;
        AdjustCounts(w, flags);
    }

    // A waiting worker takes the slot of its queue back, counts unchanged.
    void TakeSlotResumed(JobWorkerRecord* w) {
        ++mRunning[w->mQueue];
        MarkSlotTaken(w->mpGroup, mListOf[w->mQueue]);
        w->mbHoldsSlot = true;
    }

    void ReleaseSlot(JobWorkerRecord* w, bool keepCounts) {
        if (w->mbHoldsSlot) {
            JobGroupRecord* g = w->mpGroup;
            const int32_t l = mListOf[w->mQueue];
            --mRunning[w->mQueue];
            g->mSlotTaken[l] = 0;
            mLists[l].PushBack(g);
            if (g->Idle()) mIdleGroups.PushFront(g);
            w->mbHoldsSlot = false;
        }
        if (!keepCounts) {
            AdjustCounts(w, 0);
            w->mQueue = -1;
        }
    }

    void Hand(JobWorkerRecord* w, Job* j) {
        w->mpJob = j;
        JI::State(j).fetch_or(kStateHanded, std::memory_order_relaxed);
    }

    // A group that can take the job and has an idle worker: the group that
    // became idle last, else the first of the job's group list; limited jobs
    // prefer the group running the fewest of them.
    JobGroupRecord* ChooseGroup(Job* j) {
        const int32_t l = mListOf[SlotQueueOf(j)];
        if (CountFlagsOf(j) & eJobFlag_Limited) {
            JobGroupRecord* h = mIdleGroups.mpHead;
            if (h && h->mLimited < JobScheduler::kMaxLimitedPerGroup && h->mIdleCount > 0) return h;
            JobGroupRecord* best = nullptr;
            for (JobGroupRecord* g = mLists[l].mpHead; g; g = GroupList::Next(g, l))
                if (g->mIdleCount > 0 && g->mLimited < JobScheduler::kMaxLimitedPerGroup &&
                    (!best || g->mLimited < best->mLimited))
                    best = g;
            return best;
        }
        for (JobGroupRecord* g = mIdleGroups.mpHead; g; g = GroupList::Next(g, kIdleList))
            if (g->mIdleCount > 0) return g;
        for (JobGroupRecord* g = mLists[l].mpHead; g; g = GroupList::Next(g, l))
            if (g->mIdleCount > 0) return g;
        return nullptr;
    }

    // Hands the job to an idle worker of a suitable group, taking the slot;
    // null when no group can take it now.
    JobWorkerRecord* FindWorker(Job* j) {
        if (mbStopping) return nullptr;
        JobGroupRecord* g = ChooseGroup(j);
        if (!g) return nullptr;
        JobWorkerRecord* w = g->PopIdleWorker();
        TakeSlot(w, SlotQueueOf(j), CountFlagsOf(j));
        Hand(w, j);
        return w;
    }

    // Hands queued jobs to idle workers while slots are free. `self` is a
    // worker of the caller's that needs no wake-up.
    void DispatchPending(WakeList& wake, JobWorkerRecord* self) {
        if (mbStopping) return;
        JobHeap* heaps[] = {&mRenderHeap, &mLimitedHeap, &mQueueHeaps[1], &mQueueHeaps[0], &mQueueHeaps[2]};
        for (JobHeap* h : heaps) {
            while (const JobHeap::Entry* top = h->TopEntry()) {
                if (!HasCapacity(*top, nullptr)) break;
                JobWorkerRecord* w = FindWorker(top->mpJob);
                if (!w) break;
                h->Pop();
                if (w != self) wake.Add(w);
            }
        }
    }

    void ResumeTop(JobGroupRecord* g, int32_t l, WakeList& wake) {
        JobWorkerRecord* r = g->mResume[l].Pop();
        TakeSlotResumed(r);
        wake.Add(r);
    }

    // A waiting worker wants its slot back: true when it took it, false when
    // it went to its group's resume heap (it is woken when picked).
    bool Resume(JobWorkerRecord* w) {
        JobGroupRecord* g = w->mpGroup;
        const int32_t l = mListOf[w->mQueue];
        if (g->mSlotTaken[l]) {
            g->mResume[l].Push(w);
            return false;
        }
        TakeSlotResumed(w);
        return true;
    }

    void BeginWorkerWait(JobWorkerRecord* w) {
        WakeList wake;
        mLock.Enter();
        const int32_t q = w->mQueue;
        ReleaseSlot(w, true);
        JI::WakeWorkerFor(this, w, q, wake);
        mLock.Leave();
        wake.PostAll();
    }

    void EndWorkerWait(JobWorkerRecord* w) {
        mLock.Enter();
        const bool took = Resume(w);
        mLock.Leave();
        if (!took) w->mWake.Wait();
    }

    // Where a worker's continuation goes: the worker keeps its slot when the
    // continuation fits it, moves to the continuation's slot in its group
    // when that is free, else the continuation goes to another group or is
    // queued.
    void PlaceContinuation(JobWorkerRecord* w, Job* c, WakeList& wake, Job** cancelled) {
        JobGroupRecord* g = w->mpGroup;
        const int32_t cq = SlotQueueOf(c);
        const int32_t cf = CountFlagsOf(c);
        const bool limitedOk = !(cf & eJobFlag_Limited) || (w->mFlags & eJobFlag_Limited) ||
                               g->mLimited < JobScheduler::kMaxLimitedPerGroup;
        const bool renderOk = !(cf & eJobFlag_RenderThread) || (w->mFlags & eJobFlag_RenderThread) ||
                              mRenderRunning < mRenderLimit.load(std::memory_order_relaxed);
        if (cq == w->mQueue && limitedOk && renderOk) {
            AdjustCounts(w, cf);
            Hand(w, c);
            return;
        }
        if (!HasCapacity(c, w)) {
            if (!PushHeap(c)) *cancelled = c;
            return;
        }
        const int32_t cl = mListOf[cq];
        const int32_t ownQueue = w->mQueue;
        const int32_t l = mListOf[ownQueue];
        const int32_t ownLimited = (w->mFlags & eJobFlag_Limited) ? 1 : 0;
        const bool groupCan =
            (cl == l || !g->mSlotTaken[cl]) &&
            (!(cf & eJobFlag_Limited) || g->mLimited - ownLimited < JobScheduler::kMaxLimitedPerGroup);
        if (groupCan) {
            ReleaseSlot(w, false);
            TakeSlot(w, cq, cf);
            Hand(w, c);
            if (cl != l) JI::WakeWorkerFor(this, w, ownQueue, wake);
            return;
        }
        if (JobWorkerRecord* other = FindWorker(c))
            wake.Add(other);
        else if (!PushHeap(c))
            *cancelled = c;
    }

    // Submission under the lock: 1 handed to a worker or queued, 2 the caller
    // runs it (dispatch false with a free slot), 0 to cancel after unlocking.
    int32_t Submit(Job* j, bool dispatch, JobWorkerRecord** woken) {
        if (JI::State(j).load(std::memory_order_relaxed) & kStateCancel) return 0;
        if (!HasCapacity(j, nullptr) || mbStopping) return PushHeap(j) ? 1 : 0;
        if (dispatch) {
            *woken = FindWorker(j);
            if (*woken) return 1;
            return PushHeap(j) ? 1 : 0;
        }
        const int32_t f = CountFlagsOf(j);
        ++mRunning[SlotQueueOf(j)];
        if (f & eJobFlag_Limited) ++mLimitedRunning;
        if (f & eJobFlag_RenderThread) ++mRenderRunning;
        JI::State(j).fetch_or(kStateHanded, std::memory_order_relaxed);
        return 2;
    }

    void ReleaseInline(int32_t q, int32_t f) {
        WakeList wake;
        mLock.Enter();
        --mRunning[q];
        if (f & eJobFlag_Limited) --mLimitedRunning;
        if (f & eJobFlag_RenderThread) --mRenderRunning;
        JI::WakeWorkerFor(this, nullptr, q, wake);
        mLock.Leave();
        wake.PostAll();
    }

    Job* PopRenderJob(int32_t minPriority) {
        os::ScopedLock lock(mLock);
        Job* top = mRenderHeap.Top();
        if (!top || top->GetPriority().mPriority < minPriority) return nullptr;
        mRenderHeap.Pop();
        JI::State(top).fetch_or(kStateHanded, std::memory_order_relaxed);
        return top;
    }

    void RaiseLocked(const JobHandleBase& h, int32_t priority, float time, int32_t depth) {
        HandleJobs jobs(h);
        for (int32_t i = 0; i < jobs.Count(); ++i) {
            Job* j = jobs.Jobs()[i];
            const int32_t st = JI::State(j).load(std::memory_order_relaxed);
            if (st & kStateHanded) continue;
            if (st & kStateQueued) {
                JobPriority p = j->GetPriority();
                bool changed = false;
                if (priority > p.mPriority) {
                    p.mPriority = priority;
                    changed = true;
                }
                if (time < p.mTime) {
                    p.mTime = time;
                    changed = true;
                }
                if (!changed) continue;
                JI::SetPriority(j, p);
                JobHeap& heap = HeapOf(j);
                const int64_t index = JI::HeapIndex(j);
                if (heap.At(index) == j) heap.Raised(int32_t(index));
            } else if (depth < kMaxRaiseDepth && !JI::Prerequisites(j).IsEmpty()) {
                RaiseLocked(JI::Prerequisites(j), priority, time, depth + 1);
            }
        }
    }
};

}  // namespace JobSchedulerDetail

// The name jobscheduler.h declares.
struct JobSchedulerState final : JobSchedulerDetail::SchedulerState {};
