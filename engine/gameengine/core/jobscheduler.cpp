// Job scheduler: jobs and handles, waiter links, the worker groups and their
// slots, the queue heaps, waits, pauses and render-thread jobs.
#include "gameengine/core/jobscheduler.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include "gameengine/core/memory.h"
#include "gameengine/core/objectpool.h"
#include "gameengine/core/string.h"
#include "gameengine/core/synceventpool.h"
#include "gameengine/core/systeminfo.h"
#include "gameengine/core/thread.h"
#include "gameengine/core/threadscratch.h"
#include "gameengine/core/threadsync.h"
#include "platform/os/sync.h"
#include "platform/os/thread.h"

// Schedules jobs over groups of worker threads, each group having one running slot per group list.
// Enqueue hands a job to an idle worker or pushes it on a heap; the worker runs it, CompleteJob
// marks it finished and calls back its waiters, and WorkerNextJob picks what follows. A worker
// that waits inside a job gives its slot up and takes it back later. Queues, slots and counts live
// in JobSchedulerState under mLock, while waiter lists are lock-free. Initialize must finish
// before other threads submit, as it fills the lists without the lock.
float gGameTime = 0.0f;

// Access to the scheduling fields of jobs for the scheduler's own helpers.
struct JobInternals {
    static int64_t& HeapIndex(Job* j) { return j->mHeapIndex; }
    static std::atomic<int32_t>& State(Job* j) { return j->mState; }
    static std::atomic<int32_t>& Flags(Job* j) { return j->mFlags; }
    static std::atomic<uint64_t>& Waiters(Job* j) { return j->mWaiters; }
    static std::atomic<int32_t>& RefCount(Job* j) { return j->mRefCount; }
    static JobHandleBase& Prerequisites(Job* j) { return j->mPrerequisites; }
    static JobWaiterLink& InlineLink(Job* j) { return j->mInlineLink; }
    static JobWaiter& OwnWaiter(Job* j) { return j->mOwnWaiter; }
    static Job*& DeferredNext(Job* j) { return j->mpDeferredNext; }
    static void SetPriority(Job* j, const JobPriority& p) { j->SetPriority(p); }
    static Job* const* JobArrayOf(const JobHandleBase& h) { return h.GetJobArray(); }
    static JobSchedulerState* State(JobScheduler* s) { return s->mpState; }
    static void SetState(JobScheduler* s, JobSchedulerState* st) { s->mpState = st; }
    static JobScheduler* New(const JobSchedulerConfig& c) { return new (std::nothrow) JobScheduler(c); }
    static void Delete(JobScheduler* s) { delete s; }
    static void SetShape(JobScheduler* s, int32_t groups, int32_t workers) {
        s->mGroupCount = groups;
        s->mWorkersPerGroup = workers;
        // With 8 groups, queues 0 and 2 have one slot each and queue 1 has 8. Queues 0 and 2 then
        // share group list 0, and so a single slot in each group. With one group, queue 2 gets
        // list 2 for itself; otherwise a running job of queue 0 would keep the only group from
        // running one of queue 2.
        s->mLimit[0] = 1;
        s->mLimit[1] = groups;
        s->mLimit[2] = 1;
        s->mListOfQueue[0] = 0;
        s->mListOfQueue[1] = 1;
        s->mListOfQueue[2] = groups == 1 ? 2 : 0;
        s->mLimitedLimit = JobScheduler::kMaxLimitedPerGroup * groups;
    }
};

namespace {

using JI = JobInternals;

// Bits of a job's mState, added with fetch_or and not cleared here. Submitted tells CancelJob that
// others may already be working with the job, Queued that it was sent to a heap, Handed that a
// thread has it to run. Cancel makes the next scheduling step complete the job as cancelled
// instead of running it.
constexpr int32_t kStateCancel = 0x4;
constexpr int32_t kStateQueued = 0x8;
constexpr int32_t kStateHanded = 0x10;
constexpr int32_t kStateSubmitted = 0x40;
// The scheduler's share of a job's reference count, which CompleteOne takes off in one step. A
// count of 0x10002 drops to 2 on completion, and the two remaining references keep the job alive
// until they are released.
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
void BackOff(int32_t attempt) {
    // Attempts 0 to 999 pause the processor, 1000 to 1009 yield, 1010 to 1019 sleep for 0 ms, and
    // from 1020 on each attempt sleeps 1 ms. Callers count up from 0, so a short wait stays off
    // the OS and a long one costs little processor time.
    if (attempt < 1000)
        CpuPause();
    else if (attempt < 1010)
        os::YieldThread();
    else if (attempt < 1020)
        os::SleepMs(0);
    else
        os::SleepMs(1);
}

// Limited and render-thread jobs run in a slot of queue 1, whatever queue they were made for. Slot
// accounting has to go through this function: a limited job made for queue 0 counts in
// mRunning[1], and taking it off mRunning[0] would unbalance both.
inline int32_t SlotQueueOf(Job* j) {
    return (j->GetFlags() & kCountFlags) ? int32_t(eJobQueue_Default) : j->GetQueue();
}
inline int32_t CountFlagsOf(Job* j) { return j->GetFlags() & kCountFlags; }

void UpdateLargest(JobWaiter* w, int32_t result) {
    // An atomic maximum: a failed exchange reloads cur, and the loop ends once the stored value is
    // at least as large. With 2 stored, a result of 1 changes nothing and a result of 3 replaces
    // it.
    int32_t cur = w->mLargestResult.load(std::memory_order_relaxed);
    while (result > cur && !w->mLargestResult.compare_exchange_weak(cur, result, std::memory_order_relaxed)) {
    }
}

// Pushes a link on a job's waiter list; false when the job has completed.
bool PushLink(Job* j, JobWaiterLink* link) {
    // The word holds the head of the waiter list with its two low bits as a tag; bit 0 is set when
    // the job completes. Links must therefore be aligned to at least 4 bytes. Testing the tag and
    // exchanging the same word leaves no gap in which a completion could miss the link. The
    // acquire order on a refusal lets the caller read the job's result.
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
bool LinkWaiter(JobWaiter* waiter, JobWaiterLink* links, Job* const* jobs, int32_t count) {
    // The full count is stored before the first link is pushed, so completions during the loop
    // cannot reach zero early. With three jobs of which the first is complete, 3 becomes 2 here
    // and the other two completers take one each; the one that finds 1 runs the callback. A count
    // of 0 would return true with nobody left to call back, so callers deal with empty handles
    // first.
    waiter->mRemaining.store(count, std::memory_order_relaxed);
    waiter->mLargestResult.store(0, std::memory_order_relaxed);
    for (int32_t i = 0; i < count; ++i) {
        links[i].mpWaiter = waiter;
        if (PushLink(jobs[i], &links[i])) continue;
        UpdateLargest(waiter, jobs[i]->GetResult());
        if (waiter->mRemaining.fetch_sub(1, std::memory_order_acq_rel) == 1) return false;
    }
    // Once the last link is pushed, a completer may already have finished the waiter and freed it,
    // so nothing of it is read here.
    return true;
}

int32_t LargestResult(Job* const* jobs, int32_t count) {
    int32_t r = 0;
    for (int32_t i = 0; i < count; ++i)
        if (jobs[i]->GetResult() > r) r = jobs[i]->GetResult();
    return r;
}

// No jobs at all count as complete, so an empty handle does not block a wait.
bool AllComplete(Job* const* jobs, int32_t count) {
    for (int32_t i = 0; i < count; ++i)
        if (!jobs[i]->IsComplete()) return false;
    return true;
}

// Waiter links on the waiting thread's stack, or in its scratch buffer for
// large handles; the heap only when neither can serve.
class LinkBuffer {
public:
    explicit LinkBuffer(int32_t count) {
        // Up to 32 links sit in the object itself; more come from TempBuffer, in which case Get
        // can return null and the caller has to poll. The buffer must live until the completers
        // have read their links, which is why the waits keep it in scope until they are done.
        if (count <= kStackLinks)
            mpLinks = mStack;
        else
            mpLinks = static_cast<JobWaiterLink*>(
                mTemp.Allocate(int32_t(size_t(count) * sizeof(JobWaiterLink)), alignof(JobWaiterLink)));
    }
    JobWaiterLink* Get() const { return mpLinks; }

private:
    JobWaiterLink mStack[kStackLinks];
    TempBuffer mTemp;
    JobWaiterLink* mpLinks = nullptr;
};

// The jobs of a handle as an array.
class HandleJobs {
public:
    // A handle to one job stores no array, so the job is copied to mSingle and Jobs() points into
    // this object. No reference is taken: the handle must outlive this view. An empty handle gives
    // a null array and a count of 0.
    explicit HandleJobs(const JobHandleBase& h) {
        mCount = h.GetJobCount();
        if (mCount == 1) {
            mSingle = h.GetJob(0);
            mpJobs = &mSingle;
        } else if (mCount > 1) {
            mpJobs = JobInternals::JobArrayOf(h);
        }
    }
    Job* const* Jobs() const { return mpJobs; }
    int32_t Count() const { return mCount; }

private:
    Job* mSingle = nullptr;
    Job* const* mpJobs = nullptr;
    int32_t mCount = 0;
};

}  // namespace

// ---------------------------------------------------------------------------
// Jobs

Job::Job(int32_t queue, const JobPriority& priority, int32_t flags)
    : mFlags(flags),
      mQueue(queue),
      mPriority(priority.mPriority),
      mTime(priority.mTime),
      mOrder(priority.mOrder) {
    if (queue < 0 || queue >= eJobQueue_Count) {
        std::fprintf(stderr, "Job: queue %d is not 0, 1 or 2; the job uses queue 1\n", queue);
        mQueue = eJobQueue_Default;
    }
}

// A job that is complete from the start: a waiter word of 1 has the completion bit set and no
// list, so PushLink refuses each link and LinkWaiter reads the given result instead.
Job::Job(CompletedTag, int32_t result, int32_t refCount)
    : mResult(result),
      mFlags(0),
      mQueue(eJobQueue_Default),
      mPriority(0),
      mTime(0.0f),
      mOrder(0),
      mRefCount(refCount),
      mWaiters(1) {}

Job::~Job() = default;

void* Job::GetResultData() { return nullptr; }

void Job::AddRef() {
    if (!(GetFlags() & eJobFlag_NotRefCounted)) mRefCount.fetch_add(1, std::memory_order_relaxed);
}

void Job::Release() {
    if (GetFlags() & eJobFlag_NotRefCounted) return;
    // The acquire-release order makes the thread that drops the last reference see what the others
    // wrote to the job before they let go of it.
    if (mRefCount.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

JobPriority Job::GetPriority() const {
    return {mPriority.load(std::memory_order_relaxed), mTime.load(std::memory_order_relaxed),
            mOrder.load(std::memory_order_relaxed)};
}

void Job::SetPriority(const JobPriority& p) {
    mPriority.store(p.mPriority, std::memory_order_relaxed);
    mTime.store(p.mTime, std::memory_order_relaxed);
    mOrder.store(p.mOrder, std::memory_order_relaxed);
}

// Higher priority first, then the earlier time, then the lower order. Priority 5 at time 9 goes
// before priority 3 at time 1; with equal priorities, time 1 goes before time 9. Equal jobs give
// false both ways, which callers read as a tie. JobHeap::Before applies the same rule to copies,
// so the two must be changed together.
bool CompareJob(const Job* a, const Job* b) {
    const int32_t pa = a->mPriority.load(std::memory_order_relaxed);
    const int32_t pb = b->mPriority.load(std::memory_order_relaxed);
    if (pa != pb) return pa > pb;
    const float ta = a->mTime.load(std::memory_order_relaxed);
    const float tb = b->mTime.load(std::memory_order_relaxed);
    // A time that is not a number compares neither way and falls through.
    if (ta < tb) return true;
    if (tb < ta) return false;
    return a->mOrder.load(std::memory_order_relaxed) < b->mOrder.load(std::memory_order_relaxed);
}

Job* GenericJob::Run(JobWorker*) {
    if (mpFunction) mpFunction(mpUser);
    SetResult(eJobResult_Ok);
    // Null says that no job follows directly. A job that returns itself asks to be run again, and
    // one that returns another job names its continuation.
    return nullptr;
}

void* GenericJob::operator new(size_t size) noexcept {
    static ObjectPool* const pool = ObjectPool::FindForSize(int(sizeof(GenericJob)));
    // As the operator is noexcept, it may return null, and the new expression then yields null
    // without running the constructor; NewGenericJob tests for that. Larger derived objects, and
    // all of them when no pool fits, come from Memory.
    if (size > sizeof(GenericJob) || !pool) return Memory::Alloc(size, 16);
    return pool->Alloc(size, "GenericJob");
}

void GenericJob::operator delete(void* block, size_t size) noexcept {
    static ObjectPool* const pool = ObjectPool::FindForSize(int(sizeof(GenericJob)));
    if (!block) return;
    // The same test as in operator new, so that a block goes back to the allocator it came from. A
    // change to one has to be made in the other.
    if (size > sizeof(GenericJob) || !pool)
        Memory::Free(block);
    else
        pool->Free(block);
}

// ---------------------------------------------------------------------------
// Handles

struct JobHandleBase::JobArray {
    std::atomic<int32_t> mRefs;
    int32_t mCount;
    Job* mJobs[1];

    static JobArray* Create(int32_t count) {
        // One block holds the header and all entries; the declared mJobs[1] only marks where they
        // start. For 3 jobs and 8-byte pointers the size is the offset of mJobs plus 24. The
        // entries are left unset, and the caller must fill every one of them, since the last
        // release of the array calls Release on each.
        void* block = Memory::Alloc(offsetof(JobArray, mJobs) + size_t(count) * sizeof(Job*), 16);
        if (!block) return nullptr;
        auto* a = static_cast<JobArray*>(block);
        new (&a->mRefs) std::atomic<int32_t>(1);
        a->mCount = count;
        return a;
    }
};

JobHandleBase::JobHandleBase(Job* job) {
    if (!job) return;
    job->AddRef();
    mWord = reinterpret_cast<uint64_t>(job);
}

// Takes over a reference that the caller already owns, without AddRef; Clear gives it back later.
// Passing a job whose reference belongs to someone else would release it once too often.
JobHandleBase JobHandleBase::Adopt(Job* job) {
    JobHandleBase h;
    if (job) h.mWord = reinterpret_cast<uint64_t>(job);
    return h;
}

JobHandleBase::JobHandleBase(const JobHandleBase& other) : mWord(other.mWord) {
    if (IsEmpty()) return;
    // A copy of an array handle adds one reference to the array, not one to each job. The array
    // holds the job references until its last handle goes.
    if (IsArray())
        GetArray()->mRefs.fetch_add(1, std::memory_order_relaxed);
    else
        reinterpret_cast<Job*>(mWord)->AddRef();
}

JobHandleBase& JobHandleBase::operator=(const JobHandleBase& other) {
    if (this != &other) {
        // The copy takes its reference before the swapped-out one is dropped at the end of the
        // block, so a job that both handles name cannot reach zero in between.
        JobHandleBase copy(other);
        std::swap(mWord, copy.mWord);
    }
    return *this;
}

JobHandleBase& JobHandleBase::operator=(JobHandleBase&& other) noexcept {
    if (this != &other) {
        Clear();
        mWord = other.mWord;
        other.mWord = kEmpty;
    }
    return *this;
}

void JobHandleBase::Clear() {
    // The handle is emptied first, so it already reads as empty if giving up the reference
    // destroys a job.
    const uint64_t word = mWord;
    mWord = kEmpty;
    if (word <= kEmptyMax) return;
    if ((word & 3) == kArrayTag) {
        auto* a = reinterpret_cast<JobArray*>(word & ~uint64_t(3));
        if (a->mRefs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
        for (int32_t i = 0; i < a->mCount; ++i)
            a->mJobs[i]->Release();
        Memory::Free(a);
    } else {
        reinterpret_cast<Job*>(word)->Release();
    }
}

int32_t JobHandleBase::GetJobCount() const {
    if (IsEmpty()) return 0;
    return IsArray() ? GetArray()->mCount : 1;
}

Job* JobHandleBase::GetJob(int32_t index) const {
    if (IsEmpty() || index < 0) return nullptr;
    if (!IsArray()) return index == 0 ? reinterpret_cast<Job*>(mWord) : nullptr;
    JobArray* a = GetArray();
    return index < a->mCount ? a->mJobs[index] : nullptr;
}

Job* const* JobHandleBase::GetJobArray() const { return IsArray() ? GetArray()->mJobs : nullptr; }

bool JobHandleBase::IsComplete() const {
    HandleJobs jobs(*this);
    return AllComplete(jobs.Jobs(), jobs.Count());
}

int32_t JobHandleBase::GetResult() const {
    HandleJobs jobs(*this);
    return LargestResult(jobs.Jobs(), jobs.Count());
}

void* JobHandleBase::GetSingleJobResultData() const {
    if (IsEmpty() || IsArray()) return nullptr;
    return reinterpret_cast<Job*>(mWord)->GetResultData();
}

JobHandleBase JobHandleBase::FromJobs(Job* const* jobs, int32_t count) {
    // Null entries are skipped and not counted. The entries A, null, B give an array of two; null,
    // A gives a plain handle to A; no job at all gives an empty handle. Array handles thus hold
    // two jobs or more.
    int32_t n = 0;
    Job* only = nullptr;
    for (int32_t i = 0; i < count; ++i)
        if (jobs[i]) {
            ++n;
            only = jobs[i];
        }
    if (n == 0) return JobHandleBase();
    if (n == 1) return JobHandleBase(only);
    JobArray* a = JobArray::Create(n);
    if (!a) {
        std::fprintf(stderr, "JobHandleBase: no memory for a handle of %d jobs\n", n);
        return JobScheduler::GetCompletedHandle(eJobResult_NoMemory);
    }
    int32_t k = 0;
    for (int32_t i = 0; i < count; ++i)
        if (jobs[i]) {
            jobs[i]->AddRef();
            a->mJobs[k++] = jobs[i];
        }
    JobHandleBase h;
    h.mWord = reinterpret_cast<uint64_t>(a) | kArrayTag;
    return h;
}

JobHandleBase JobHandleBase::Combine(const JobHandleBase* handles, int32_t count) {
    int32_t total = 0;
    for (int32_t i = 0; i < count; ++i)
        total += handles[i].GetJobCount();
    if (total == 0) return JobHandleBase();
    if (total == 1)
        for (int32_t i = 0; i < count; ++i)
            if (handles[i].GetJobCount() == 1) return handles[i];
    // Handles are flattened: handles of 2, 0 and 3 jobs give one array of 5. A job named by two of
    // them appears twice, with a reference for each entry, and later a waiter link for each as
    // well.
    JobArray* a = JobArray::Create(total);
    if (!a) {
        std::fprintf(stderr, "JobHandleBase: no memory for a handle of %d jobs\n", total);
        return JobScheduler::GetCompletedHandle(eJobResult_NoMemory);
    }
    int32_t k = 0;
    for (int32_t i = 0; i < count; ++i) {
        HandleJobs jobs(handles[i]);
        for (int32_t j = 0; j < jobs.Count(); ++j) {
            jobs.Jobs()[j]->AddRef();
            a->mJobs[k++] = jobs.Jobs()[j];
        }
    }
    JobHandleBase h;
    h.mWord = reinterpret_cast<uint64_t>(a) | kArrayTag;
    return h;
}

// ---------------------------------------------------------------------------
// Scheduler state

namespace {

class JobWorkerRecord;
class JobGroupRecord;

// Array heap of jobs by CompareJob, the best at the top; each job's heap
// index follows it and is -1 once it leaves. Each entry holds a copy of its
// job's ranking and slot, so that ordering the heap and choosing from it read
// only the array and not the jobs, which other threads are writing.
class JobHeap {
public:
    // A copy goes stale when its job's rank changes, so whoever changes the priority of a queued
    // job must call Raised afterwards. Slot queue and count flags are likewise read only at Push
    // and Raised.
    struct Entry {
        Job* mpJob;
        int32_t mPriority;
        float mTime;
        uint64_t mOrder;
        int32_t mSlotQueue;
        int32_t mCountFlags;
    };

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
        // On failure the heap is as it was and the job is not in it; PushHeap reports this and the
        // job is then cancelled.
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
        // The top does not rank after the last entry, so when it does not rank before it either,
        // the two tie. Taking the last entry needs no sifting. Slot queue and count flags must
        // match because the caller checked capacity for the top only.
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
        // The last entry comes from another branch and may rank above the parent of the hole. With
        // priorities 9, 3, 8, 2, 1, 7, 6, removing the 2 puts the 6 below the 3, and it has to
        // rise. Only an entry that stays at i can need to sink.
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
        // Each move ends in this function, so that a job's heap index names its present entry.
        // CancelJob and RaiseLocked find queued jobs by that index without a search.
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
        // A negative old count means that the worker sleeps. From 0, Wait goes to -1 and sleeps,
        // and Post brings the count back to 0 and releases the semaphore. If Post comes first, the
        // count goes to 1 and Wait takes it without an OS call. One worker waits on each object,
        // while other threads may post.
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
    // False while the worker waits inside a job, although mQueue and mFlags keep their values for
    // its return.
    bool mbHoldsSlot = false;
    int32_t mIndex = 0;
    int64_t mResumeIndex = -1;
    JobWorkerRecord* mpIdleNext = nullptr;
};

bool ResumeHeap::Before(const JobWorkerRecord* a, const JobWorkerRecord* b) {
    return CompareJob(a->mpJob, b->mpJob);
}

void ResumeHeap::Push(JobWorkerRecord* w) {
    // A worker stands in at most one resume heap at a time, so mItems, sized for all workers of a
    // group, cannot run over. The heap compares the jobs themselves and not copies; RaiseLocked
    // skips jobs that were handed out, so it does not disturb the order here.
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

JobWorkerRecord* ResumeHeap::Pop() {
    JobWorkerRecord* top = mItems[0];
    top->mResumeIndex = -1;
    // The last worker fills the hole left at the top and sinks until no child ranks before it.
    // With one worker in the heap, last is top itself, and the function returns before putting it
    // back.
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
    // Not reference-counted, because the job lives in a group's mPauseStorage and is ended by an
    // explicit destructor call. Priority 1 means that queued jobs of a higher priority still run
    // before the queue stands still.
    PauseJob(Record* record, int32_t queue)
        : Job(queue, JobPriority{1, 0.0f, 0}, eJobFlag_NotRefCounted), mpRecord(record) {}
    // The wait is on a plain event and not through JobScheduler::Wait, so the worker keeps its
    // slot while parked, and that is what holds the queue still. The last pause job to arrive sets
    // mAllParked for PauseQueue.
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
    // One flag per group list: a group runs at most one job of each list at a time, however many
    // workers it has. The other workers step in when a running one waits.
    uint8_t mSlotTaken[kListCount] = {};
    int32_t mLimited = 0;
    ResumeHeap mResume[kListCount];
    JobWorkerRecord mWorkers[JobScheduler::kMaxWorkersPerGroup];
    // PauseQueue builds pause job i of queue k in group i. That is enough room, because no queue
    // has more slots than there are groups.
    alignas(PauseJob) unsigned char mPauseStorage[eJobQueue_Count][sizeof(PauseJob)];

    // Idle means that no slot is taken. Such a group may still have no idle worker, when all of
    // them wait inside jobs, so callers test mIdleCount as well.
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
        // Adding a group that is already in the list does nothing, and neither does removing one
        // that is not. Queues sharing a group list at start-up and MarkSlotTaken, which removes
        // groups from the idle list unseen, depend on it.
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
    // Called after the lock is released, so that woken workers do not run straight into it.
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

JobScheduler* sScheduler = nullptr;
thread_local JobWorkerRecord* tWorker = nullptr;
std::atomic<JobScheduler::DeviceThreadQuery> sDeviceQuery{nullptr};
// Main-thread stretches in which pausing queue 1 would deadlock.
std::atomic<int32_t> sMainServiceDepth{0};
thread_local int32_t tCompleteDepth = 0;
thread_local Job* tDeferredHead = nullptr;
// Jobs run on the calling thread while no scheduler exists.
thread_local bool tInlineActive = false;
thread_local Job* tInlineHead = nullptr;
thread_local Job* tInlineTail = nullptr;
std::atomic<bool> sInlineWarned{false};

// Null also for a worker that has given its slot up. A wait nested in an ExternalWaitScope is thus
// treated like one on any other thread, and the slot is not released twice.
JobWorkerRecord* CurrentWorkerWithSlot() {
    JobWorkerRecord* w = tWorker;
    return w && w->mbHoldsSlot ? w : nullptr;
}

void CompleteCancelled(Job* j) {
    if (j->IsComplete()) return;
    // The result is set before the completion, which would otherwise turn a pending result into
    // success.
    j->SetResult(eJobResult_Cancelled);
    JobScheduler::CompleteJob(j, nullptr, false);
}

}  // namespace

int32_t JobWorker::GetGroupIndex() const {
    return static_cast<const JobWorkerRecord*>(this)->mpGroup->mIndex;
}
int32_t JobWorker::GetIndex() const { return static_cast<const JobWorkerRecord*>(this)->mIndex; }

// Under mLock these hold: mRunning[q] counts the slots held for queue q, including those taken by
// threads that run a job inline; for a list in use, a group is in mLists[l] while its slot l is
// free, and in mIdleGroups while all its slots are free. A worker is on its group's idle list only
// when it has neither a slot nor a job.
struct JobSchedulerState {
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
    // Stays 0 until SetRenderJobWorkerLimit is called. Until then HasCapacity refuses
    // render-thread jobs to the workers, and they wait in their heap for PopRenderJob.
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

    JobSchedulerState() {
        mIdleGroups.mWhich = kIdleList;
        for (int32_t l = 0; l < kListCount; ++l)
            mLists[l].mWhich = l;
    }

    // Everything below runs under the lock unless it says otherwise.

    JobHeap& HeapOf(Job* j) {
        const int32_t f = j->GetFlags();
        // A limited job goes to the limited heap even if it is a render-thread job too. The flags
        // that decide this must not change while the job is queued, or CancelJob and RaiseLocked
        // would look in the wrong heap.
        if (f & eJobFlag_Limited) return mLimitedHeap;
        if (f & eJobFlag_RenderThread) return mRenderHeap;
        return mQueueHeaps[j->GetQueue()];
    }

    bool PushHeap(Job* j) {
        JI::State(j).fetch_or(kStateQueued, std::memory_order_relaxed);
        if (HeapOf(j).Push(j)) return true;
        std::fprintf(stderr, "JobScheduler: no memory to queue a job; it is cancelled\n");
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
        // With a limit of 4 and 4 running, a job from elsewhere is refused, while a worker that
        // holds one of those 4 slots counts 3 and may switch to the job. The limited and render
        // counts leave out the worker's own share in the same way.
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
        // Only the bits that differ move the totals. Going from one limited job to another changes
        // nothing; going from a limited job to a plain one takes one off the group's count and one
        // off the scheduler's.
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

    // Nothing is checked here: the caller has made sure that the queue has room and that the
    // group's slot is free.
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
        // A waiting worker keeps its queue and counts, so a limited job that waits still uses up
        // one of the limited places; only its slot is free for others.
        if (!keepCounts) {
            AdjustCounts(w, 0);
            w->mQueue = -1;
        }
    }

    void Hand(JobWorkerRecord* w, Job* j) {
        w->mpJob = j;
        // From here on the job belongs to a thread: CancelJob only marks it and RaiseLocked passes
        // it by.
        JI::State(j).fetch_or(kStateHanded, std::memory_order_relaxed);
    }

    // A group that can take the job and has an idle worker: the group that
    // became idle last, else the first of the job's group list; limited jobs
    // prefer the group running the fewest of them.
    JobGroupRecord* ChooseGroup(Job* j) {
        const int32_t l = mListOf[SlotQueueOf(j)];
        if (CountFlagsOf(j) & eJobFlag_Limited) {
            // Of the idle groups only the first is tried; if it cannot take the job, all groups
            // with this slot free are compared. With 1 limited job in the first group and 0 in the
            // second, the second is chosen, provided that it has an idle worker.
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
        // The caller must have checked HasCapacity, since only the group is tested here. It must
        // also wake the returned worker, unless that is the calling worker itself.
        JobWorkerRecord* w = g->PopIdleWorker();
        TakeSlot(w, SlotQueueOf(j), CountFlagsOf(j));
        Hand(w, j);
        return w;
    }

    // The best queued job that may run in a slot of group list l of group g
    // (null: any group), with `self` giving up its own slot for it. On a tie
    // a render-thread job beats a limited one, which beats a plain one.
    const JobHeap::Entry* PeekBest(int32_t l, JobGroupRecord* g, const JobWorkerRecord* self,
                                   JobHeap** from) {
        const JobHeap::Entry* best = nullptr;
        int32_t bestRank = -1;
        // Only the top of each heap is looked at, so a top without capacity hides the jobs below
        // it. The rank matters only when neither entry goes before the other.
        auto consider = [&](JobHeap& h, int32_t rank) {
            const JobHeap::Entry* top = h.TopEntry();
            if (!top || !HasCapacity(*top, self)) return;
            if (!best || JobHeap::Before(*top, *best) || (!JobHeap::Before(*best, *top) && rank > bestRank)) {
                best = top;
                bestRank = rank;
                *from = &h;
            }
        };
        for (int32_t q = 0; q < eJobQueue_Count; ++q)
            if (mListOf[q] == l) consider(mQueueHeaps[q], 0);
        // Limited and render-thread jobs use the slots of queue 1, so they compete only when that
        // queue's group list is being served. The worker's own limited job is left out of the
        // group's count, as it would end before the new one starts.
        if (l == mListOf[eJobQueue_Default]) {
            const int32_t ownLimited = self && (self->mFlags & eJobFlag_Limited) ? 1 : 0;
            if (!g || g->mLimited - ownLimited < JobScheduler::kMaxLimitedPerGroup) consider(mLimitedHeap, 1);
            consider(mRenderHeap, 2);
        }
        return best;
    }

    // Hands queued jobs to idle workers while slots are free. `self` is a
    // worker of the caller's that needs no wake-up.
    void DispatchPending(WakeList& wake, JobWorkerRecord* self) {
        if (mbStopping) return;
        JobHeap* heaps[] = {&mRenderHeap, &mLimitedHeap, &mQueueHeaps[1], &mQueueHeaps[0], &mQueueHeaps[2]};
        for (JobHeap* h : heaps) {
            // FindWorker comes before Pop because top points into the heap array and no longer
            // names this job after the pop. When no worker can take the top, it simply stays
            // queued.
            while (const JobHeap::Entry* top = h->TopEntry()) {
                if (!HasCapacity(*top, nullptr)) break;
                JobWorkerRecord* w = FindWorker(top->mpJob);
                if (!w) break;
                h->Pop();
                // The worker in self has just gone on the idle list and looks at mpJob before it
                // sleeps. A post for it would stay in its count and end a later wait too early.
                if (w != self) wake.Add(w);
            }
        }
    }

    // Group g's slot of list l has been released: a waiting worker of the
    // group takes it unless a queued job ranks before that worker's job.
    void OfferSlot(JobGroupRecord* g, int32_t l, WakeList& wake) {
        // On a tie the waiting worker wins, since the queued job must rank strictly before its
        // job. With a waiting job of priority 3 and a queued one of priority 5, the first step
        // passes and the dispatch below gets its turn.
        if (!g->mSlotTaken[l] && !g->mResume[l].Empty()) {
            JobHeap* from = nullptr;
            const JobHeap::Entry* e = PeekBest(l, g, nullptr, &from);
            if (!e || !JobHeap::Before(*e, g->mResume[l].Top()->mpJob)) ResumeTop(g, l, wake);
        }
        DispatchPending(wake, nullptr);
        // If the better job went to another group or found no idle worker, the slot is still free.
        // The waiting worker has to get it now, because there may be no later release of this slot
        // to wake it.
        if (!g->mSlotTaken[l] && !g->mResume[l].Empty()) ResumeTop(g, l, wake);
    }

    void ResumeTop(JobGroupRecord* g, int32_t l, WakeList& wake) {
        JobWorkerRecord* r = g->mResume[l].Pop();
        TakeSlotResumed(r);
        wake.Add(r);
    }

    // A waiting worker wants its slot back: true when it took it, false when
    // it went to its group's resume heap (it is woken when picked).
    bool Resume(JobWorkerRecord* w) {
        // Only the group's own slot is tested here, not the limit of the queue. mpJob stays set
        // during the wait and gives the worker its rank in the resume heap.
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
        const int32_t l = mListOf[w->mQueue];
        ReleaseSlot(w, true);
        OfferSlot(w->mpGroup, l, wake);
        mLock.Leave();
        wake.PostAll();
    }

    void EndWorkerWait(JobWorkerRecord* w) {
        mLock.Enter();
        const bool took = Resume(w);
        mLock.Leave();
        // When the slot was taken, ResumeTop hands it to this worker later and posts once; that is
        // the post taken here. On return the worker holds its slot either way.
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
        // The slot does not change hands on this path, so no queued job can slip in between a job
        // and its continuation.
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
        const int32_t l = mListOf[w->mQueue];
        const int32_t ownLimited = (w->mFlags & eJobFlag_Limited) ? 1 : 0;
        // The worker's own slot counts as free when both queues share a group list. With several
        // groups, a worker of queue 0 can go straight on with a continuation of queue 2: slot 0 is
        // released and taken again, and as cl equals l it is not offered to anyone.
        const bool groupCan =
            (cl == l || !g->mSlotTaken[cl]) &&
            (!(cf & eJobFlag_Limited) || g->mLimited - ownLimited < JobScheduler::kMaxLimitedPerGroup);
        if (groupCan) {
            ReleaseSlot(w, false);
            TakeSlot(w, cq, cf);
            Hand(w, c);
            if (cl != l) OfferSlot(g, l, wake);
            return;
        }
        // The continuation leaves this worker, which keeps its slot. Its mpJob stays null, so
        // WorkerNextJob goes on to look for a queued job for it.
        if (JobWorkerRecord* other = FindWorker(c))
            wake.Add(other);
        else if (!PushHeap(c))
            *cancelled = c;
    }

    // After a worker's job: give it its continuation or the best queued job,
    // hand its slot to a waiting worker of its group, or park it. True when
    // the worker has a job to run (after a wait when it parked).
    bool WorkerNextJob(JobWorkerRecord* w, Job* c, bool again) {
        WakeList wake;
        // A job to cancel is only noted under the lock and completed after the unlock, because
        // completing it can take the lock again and enqueue other jobs.
        Job* cancelled = nullptr;
        JobGroupRecord* g = w->mpGroup;
        mLock.Enter();
        w->mpJob = nullptr;
        if (c) {
            if (JI::State(c).load(std::memory_order_relaxed) & kStateCancel)
                cancelled = c;
            else if (again || !w->mbHoldsSlot) {
                // Scheduled anew: it competes with the queued jobs.
                if (!PushHeap(c)) cancelled = c;
            } else
                PlaceContinuation(w, c, wake, &cancelled);
        }
        if (!w->mpJob && !w->mbHoldsSlot) {
            // Only a stray wake-up at shutdown leaves a worker here without a slot.
            ReleaseSlot(w, false);
            g->PushIdleWorker(w);
        } else if (!w->mpJob) {
            const int32_t l = mListOf[w->mQueue];
            JobHeap* from = nullptr;
            const JobHeap::Entry* e = PeekBest(l, g, w, &from);
            JobWorkerRecord* r = g->mResume[l].Top();
            // The queued job must rank strictly before the waiting worker's job. Otherwise this
            // worker gives the slot to the waiting one and goes on the idle list; with neither a
            // queued job nor a waiting worker, the slot just becomes free.
            if (e && (!r || JobHeap::Before(*e, r->mpJob))) {
                // Read before PopBest, which may overwrite the entry that e points to. PopBest
                // returns a job with this same queue and these same flags, so the slot taken below
                // fits it.
                const int32_t q = e->mSlotQueue;
                const int32_t f = e->mCountFlags;
                Job* j = from->PopBest();
                // The job's other lines are on their way while the lock is held.
                __builtin_prefetch(reinterpret_cast<char*>(j) + 64, 1);
                __builtin_prefetch(reinterpret_cast<char*>(j) + 128, 1);
                if (q != w->mQueue) {
                    ReleaseSlot(w, false);
                    TakeSlot(w, q, f);
                } else {
                    AdjustCounts(w, f);
                }
                Hand(w, j);
            } else {
                ReleaseSlot(w, false);
                if (r) ResumeTop(g, l, wake);
                g->PushIdleWorker(w);
            }
        }
        // If this worker went idle above, it can be handed a job for a different slot here. It
        // then finds the job in mpJob and runs it without having slept.
        DispatchPending(wake, w);
        const bool hasJob = w->mpJob != nullptr;
        const bool stopping = mbStopping;
        mLock.Leave();
        if (cancelled) CompleteCancelled(cancelled);
        wake.PostAll();
        if (hasJob) return true;
        // At shutdown the wake-up that ends this worker may have been taken
        // by a wait inside its last job.
        if (stopping) return false;
        // In a burst of small jobs the next one tends to come within a few
        // microseconds; looking that long saves a sleep and a wake-up.
        w->mWake.Wait(kParkSpins);
        // Whoever hands over a job stores mpJob before posting. A wake-up without a job is the one
        // that Shutdown sends, and it ends the worker's thread.
        return w->mpJob != nullptr;
    }

    // Submission under the lock: 1 handed to a worker or queued, 2 the caller
    // runs it (dispatch false with a free slot), 0 to cancel after unlocking.
    int32_t Submit(Job* j, bool dispatch, JobWorkerRecord** woken) {
        if (JI::State(j).load(std::memory_order_relaxed) & kStateCancel) return 0;
        // While the scheduler is stopping, jobs are only queued. Idle workers get nothing more,
        // but a worker that is still busy goes on taking queued jobs in WorkerNextJob.
        if (!HasCapacity(j, nullptr) || mbStopping) return PushHeap(j) ? 1 : 0;
        if (dispatch) {
            *woken = FindWorker(j);
            if (*woken) return 1;
            return PushHeap(j) ? 1 : 0;
        }
        const int32_t f = CountFlagsOf(j);
        // The calling thread takes a place in the counts but no group slot, as it belongs to no
        // group. ReleaseInline must later undo exactly these counts.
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
        DispatchPending(wake, nullptr);
        mLock.Leave();
        wake.PostAll();
    }

    Job* PopRenderJob(int32_t minPriority) {
        os::ScopedLock lock(mLock);
        Job* top = mRenderHeap.Top();
        // The top has the highest priority in the heap, so if it lies below the minimum, all the
        // others do too: with a minimum of 5 and a top of 4 nothing is taken. The job gets no slot
        // and no render count, and so it can run while the workers are at their limit.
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
                // Priorities only rise and times only fall. A job at priority 2 and time 10,
                // raised with 5 and 12, ends with 5 and 10. That is why Raised needs to sift only
                // upward.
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

namespace {

JobSchedulerState* StateOf() { return sScheduler ? JI::State(sScheduler) : nullptr; }

void WorkerMain(void* user) {
    auto* w = static_cast<JobWorkerRecord*>(user);
    tWorker = w;
    JobSchedulerState* st = StateOf();
    // The thread starts asleep, since its worker sits on the idle list until FindWorker hands it a
    // job. Waking without one ends the thread before it runs anything.
    w->mWake.Wait();
    bool running = w->mpJob != nullptr;
    while (running) {
        Job* j = w->mpJob;
        Job* next = j->Run(w);
        const bool again = next == j;
        // A job that returned itself is not complete. It skips CompleteJob, so its waiters stay
        // linked, and WorkerNextJob puts it back on a heap.
        if (!again) next = JobScheduler::CompleteJob(j, next, true);
        running = st->WorkerNextJob(w, next, again);
    }
    tWorker = nullptr;
}

Job* SignalSlotHook(void* user, int32_t) {
    // The user value is the event's number carried inside the pointer, not an address, so no
    // memory has to be kept for it.
    SyncEventPool::Signal(int32_t(reinterpret_cast<intptr_t>(user)));
    return nullptr;
}

Job* ResumeWorkerHook(void* user, int32_t) {
    auto* w = static_cast<JobWorkerRecord*>(user);
    // Runs on the thread that completed the last job, on behalf of the waiting worker. If the slot
    // is taken, the worker now stands in the resume heap and ResumeTop posts later, so each wait
    // is ended by one post.
    JobSchedulerState* st = StateOf();
    st->mLock.Enter();
    const bool took = st->Resume(w);
    st->mLock.Leave();
    if (took) w->mWake.Post();
    return nullptr;
}

// Without a scheduler jobs run on the submitting thread; jobs that they
// release queue behind them instead of nesting.
void RunWithoutScheduler(Job* j) {
    if (!sInlineWarned.exchange(true))
        std::fprintf(stderr, "JobScheduler: not initialised; jobs run on the submitting thread\n");
    JI::DeferredNext(j) = nullptr;
    (tInlineTail ? JI::DeferredNext(tInlineTail) : tInlineHead) = j;
    tInlineTail = j;
    // A nested call only appends and returns; the outermost one works through the list. If job A
    // submits B and C while it runs, the order is A, B, C, and the stack does not grow with the
    // length of the chain.
    if (tInlineActive) return;
    tInlineActive = true;
    while (Job* job = tInlineHead) {
        tInlineHead = JI::DeferredNext(job);
        // The tail is cleared before the job runs, so that jobs it submits start a new list
        // instead of being linked behind the job just taken off.
        if (!tInlineHead) tInlineTail = nullptr;
        JI::DeferredNext(job) = nullptr;
        if (JI::State(job).load(std::memory_order_relaxed) & kStateCancel) {
            CompleteCancelled(job);
            continue;
        }
        Job* next = job->Run(nullptr);
        if (next == job) {
            RunWithoutScheduler(job);  // behind the others
            continue;
        }
        next = JobScheduler::CompleteJob(job, next, false);
        if (next) RunWithoutScheduler(next);
    }
    tInlineActive = false;
}

// Runs a render-thread job on the calling thread and submits what follows it.
void RunRenderJobHere(Job* j) {
    Job* next = j->Run(nullptr);
    if (next != j) next = JobScheduler::CompleteJob(j, next, true);
    if (next) JobScheduler::Enqueue(next, true);
}

bool DefaultDeviceThread() {
    return Thread::GetCurrentRole() == eThreadRole_Render || Thread::IsMainThread();
}

// Completes one job: see JobScheduler::CompleteJob.
Job* CompleteOne(Job* job, Job* continuation, bool onWorker) {
    // Read now, since the job may be gone by the time the flags are needed for the reference count
    // below.
    const int32_t flags = job->GetFlags();
    if (!(flags & eJobFlag_KeepPrerequisites) && !JI::Prerequisites(job).IsEmpty()) {
        // Declared outside the lock's scope: dropping the old handle can delete jobs, and that
        // should happen after the unlock.
        JobHandleBase old;
        if (JobSchedulerState* st = StateOf()) {
            // RaiseJobPriority reads stored prerequisites under the lock.
            os::ScopedLock lock(st->mLock);
            std::swap(old, JI::Prerequisites(job));
        } else {
            std::swap(old, JI::Prerequisites(job));
        }
    }
    int32_t result = job->GetResult();
    if (result == eJobResult_Pending) {
        // Finished without a code of its own: success.
        result = eJobResult_Ok;
        job->SetResult(result);
    }
    // Nothing of the job may be read past this point: waiters may free a job
    // that is not reference-counted as soon as they see it complete.
    const uint64_t old = JI::Waiters(job).fetch_or(1, std::memory_order_acq_rel);
    // The exchange above marks the job complete and takes the whole list in one step, so a waiter
    // is either in old or was refused by PushLink. Tag bits that were set before mean an earlier
    // completion, whose waiters must not be called again.
    if (old & 3) {
        std::fprintf(stderr, "JobScheduler: a job was completed twice\n");
        return continuation;
    }
    if (!(flags & eJobFlag_NotRefCounted) &&
        JI::RefCount(job).fetch_sub(kSchedulerRef, std::memory_order_acq_rel) == kSchedulerRef)
        delete job;
    for (auto* link = reinterpret_cast<JobWaiterLink*>(old); link;) {
        // The link is read before the count goes down, because it lives in the waiter's memory or
        // on a waiting thread's stack, which can vanish as soon as the count reaches zero.
        JobWaiterLink* next = link->mpNext;
        JobWaiter* waiter = link->mpWaiter;
        link = next;
        UpdateLargest(waiter, result);
        // Only the thread that takes the count from 1 to 0 goes on. The others must not touch the
        // waiter again, as it may be freed at any moment.
        if (waiter->mRemaining.fetch_sub(1, std::memory_order_acq_rel) != 1) continue;
        // The waiter is done: read it whole before its callback may free it.
        const JobWaiterCallback callback = waiter->mCallback;
        void* user = waiter->mpUser;
        JobWaiterLink* owned = waiter->mpOwnedLinks;
        const bool standalone = waiter->mbStandalone;
        const int32_t largest = waiter->mLargestResult.load(std::memory_order_relaxed);
        // Freed before the callback, because the waiter can be part of a job that the callback
        // lets run and end. A standalone waiter is freed after the callback, together with the
        // links that share its block.
        if (owned) {
            waiter->mpOwnedLinks = nullptr;
            Memory::Free(owned);
        }
        Job* released = callback ? callback(user, largest) : nullptr;
        if (standalone) Memory::Free(waiter);
        if (!released) continue;
        if (!onWorker) {
            JobScheduler::Enqueue(released, true);
        } else if (!continuation) {
            // A worker keeps the best of the released jobs as its continuation. Holding one of
            // priority 3 when one of priority 5 is released, it enqueues the first and goes on
            // with the second; on a tie it keeps what it has.
            continuation = released;
        } else if (CompareJob(released, continuation)) {
            JobScheduler::Enqueue(continuation, true);
            continuation = released;
        } else {
            JobScheduler::Enqueue(released, true);
        }
    }
    return continuation;
}

}  // namespace

// ---------------------------------------------------------------------------
// Life cycle

JobScheduler::JobScheduler(const JobSchedulerConfig& config) {
    PlatformSystemInfo info;
    SystemInfo::Get(&info);
    // The configuration goes first, then the platform's override, then the processor count. With
    // neither of the first two set and 8 processors this gives 8 groups of 4 workers, 32 threads
    // in all, unless kMaxWorkersPerGroup is lower. A single group gets 5 workers, as there each of
    // the three queues has a list of its own.
    int32_t groups = config.mProcessorCount > 0         ? config.mProcessorCount
                     : info.mProcessorCountOverride > 0 ? info.mProcessorCountOverride
                                                        : info.mProcessorCount;
    if (groups < 1) groups = 1;
    int32_t workers = config.mWorkersPerGroup > 0 ? config.mWorkersPerGroup : (groups == 1 ? 5 : 4);
    if (workers > kMaxWorkersPerGroup) workers = kMaxWorkersPerGroup;
    JI::SetShape(this, groups, workers);
}

JobScheduler::~JobScheduler() = default;

bool JobScheduler::Initialize(const JobSchedulerConfig& config) {
    // A second call succeeds without changing anything, and its configuration is ignored.
    if (sScheduler) return true;
    Thread::InitMainThread();
    JobScheduler* s = JI::New(config);
    // Each allocation is tried only if the one before it succeeded, so a null groups stands for
    // any of the three failing. Deleting the pointers that stayed null does nothing.
    auto* st = s ? new (std::nothrow) JobSchedulerState() : nullptr;
    JobGroupRecord* groups = st ? new (std::nothrow) JobGroupRecord[size_t(s->mGroupCount)] : nullptr;
    if (!groups) {
        std::fprintf(stderr, "JobScheduler: no memory for the scheduler\n");
        delete st;
        JI::Delete(s);
        return false;
    }
    JI::SetState(s, st);
    st->mGroupCount = s->mGroupCount;
    st->mWorkersPerGroup = s->mWorkersPerGroup;
    st->mLimitedLimit = s->mLimitedLimit;
    for (int32_t q = 0; q < eJobQueue_Count; ++q) {
        st->mLimit[q] = s->mLimit[q];
        st->mListOf[q] = s->mListOfQueue[q];
    }
    st->mpGroups = groups;
    for (int32_t r = 0; r < 4; ++r)
        st->mpStatic[r] = new (std::nothrow) StaticJob(r, kSchedulerRef);
    // Set before the first thread starts, because WorkerMain fetches the state through sScheduler
    // once, at its start, and would otherwise keep a null pointer.
    sScheduler = s;

    for (int32_t i = 0; i < s->mGroupCount; ++i) {
        JobGroupRecord* g = &groups[i];
        g->mIndex = i;
        for (int32_t q = 0; q < eJobQueue_Count; ++q)
            st->mLists[st->mListOf[q]].PushBack(g);
        st->mIdleGroups.PushBack(g);
        for (int32_t k = 0; k < s->mWorkersPerGroup; ++k) {
            JobWorkerRecord* w = &g->mWorkers[k];
            w->mpGroup = g;
            w->mIndex = k;
            char name[32];
            std::snprintf(name, sizeof(name), "JobSched%u%c", unsigned(i), char('a' + k));
            ThreadParams p;
            p.mName = String(name);
            p.mpEntry = &WorkerMain;
            p.mpUserData = w;
            p.mRole = eThreadRole_Worker;
            p.mFlags = 0;
            p.mSetting1 = 2;
            p.mStackSize = kWorkerStackBytes;
            p.mScratchSize = kWorkerScratchBytes;
            p.mSetting2 = i;
            w->mpThread = Thread::Create(p);
        }
        // The first worker created is the first taken.
        for (int32_t k = s->mWorkersPerGroup - 1; k >= 0; --k)
            if (g->mWorkers[k].mpThread) g->PushIdleWorker(&g->mWorkers[k]);
    }
    return true;
}

void JobScheduler::Shutdown() {
    JobScheduler* s = sScheduler;
    if (!s) return;
    JobSchedulerState* st = JI::State(s);
    {
        os::ScopedLock lock(st->mLock);
        // From here FindWorker hands out no job, so an idle worker stays idle and its next wake-up
        // is the empty one below.
        st->mbStopping = true;
    }
    // Parked workers of a queue left paused would never end.
    for (int32_t k = 0; k < eJobQueue_Count; ++k)
        if (st->mPause[k].mNesting > 0) {
            std::fprintf(stderr, "JobScheduler: job queue %d is still paused at shutdown; resumed\n", k);
            st->mPause[k].mResume.Set();
        }
    for (int32_t i = 0; i < st->mGroupCount; ++i) {
        JobGroupRecord* g = &st->mpGroups[i];
        for (int32_t k = 0; k < kMaxWorkersPerGroup; ++k) {
            JobWorkerRecord* w = &g->mWorkers[k];
            if (!w->mpThread) continue;
            // Woken without a job, the worker ends.
            w->mWake.Post();
            w->mpThread->Join();
            delete w->mpThread;
            w->mpThread = nullptr;
        }
    }
    const int32_t left = st->mQueueHeaps[0].Size() + st->mQueueHeaps[1].Size() + st->mQueueHeaps[2].Size() +
                         st->mLimitedHeap.Size() + st->mRenderHeap.Size();
    if (left) std::fprintf(stderr, "JobScheduler: %d queued jobs left at shutdown\n", left);
    for (PauseJob::Record& rec : st->mPause) {
        // The pause jobs were built in storage inside the groups, so only their destructors are
        // called, and this has to happen before the groups are deleted. The pointer array is a
        // separate allocation.
        for (int32_t i = 0; i < rec.mJobCount; ++i)
            rec.mpJobs[i]->~Job();
        delete[] rec.mpJobs;
    }
    // Cleared only after the workers have been joined, since running jobs and completions reach
    // the state through it until the threads end.
    sScheduler = nullptr;
    // Only the scheduler's share is taken off. A static job that some handle still names lives on
    // until that handle lets it go.
    for (StaticJob* j : st->mpStatic)
        if (j && JI::RefCount(j).fetch_sub(kSchedulerRef, std::memory_order_acq_rel) == kSchedulerRef)
            delete j;
    delete[] st->mpGroups;
    delete st;
    JI::Delete(s);
}

bool JobScheduler::IsInitialized() { return sScheduler != nullptr; }
JobScheduler* JobScheduler::Get() { return sScheduler; }

int32_t JobScheduler::GetStartedWorkerCount() const {
    int32_t n = 0;
    for (int32_t i = 0; i < mGroupCount; ++i)
        for (const JobWorkerRecord& w : mpState->mpGroups[i].mWorkers)
            if (w.mpThread) ++n;
    return n;
}

int32_t JobScheduler::GetRenderJobWorkerLimit() {
    return mpState->mRenderLimit.load(std::memory_order_relaxed);
}

int32_t JobScheduler::GetRunningJobCount(int32_t q) {
    if (q < 0 || q >= eJobQueue_Count) return 0;
    // The number is one of slots held: a worker waiting inside a job is not included, while a job
    // that RunNow executes on a thread outside the workers is.
    os::ScopedLock lock(mpState->mLock);
    return mpState->mRunning[q];
}

JobWorker* JobScheduler::GetCurrentWorker() { return tWorker; }

// ---------------------------------------------------------------------------
// Submission

namespace {

// A GenericJob submitted by `submit`; a handle on a failed job when no
// memory is left.
template <class Submit>
JobHandleBase NewGenericJob(GenericJob::Function fn, void* user, int32_t queue, const JobPriority& priority,
                            int32_t flags, Submit submit) {
    Job* job = new GenericJob(fn, user, queue, priority, flags);
    if (!job) {
        std::fprintf(stderr, "JobScheduler: no memory for a job\n");
        return JobScheduler::GetCompletedHandle(eJobResult_NoMemory);
    }
    // The handle takes over the creator's reference before the job is submitted, so the handle is
    // valid even if the job completes within submit.
    JobHandleBase h = JobHandleBase::Adopt(job);
    submit(job);
    return h;
}

}  // namespace

JobHandleBase JobScheduler::CreateGenericJob(GenericJob::Function fn, void* user, int32_t queue,
                                             const JobPriority& priority, int32_t flags) {
    return NewGenericJob(fn, user, queue, priority, flags, [](Job* j) { Enqueue(j, true); });
}

JobHandleBase JobScheduler::CreateGenericJobAfter(GenericJob::Function fn, void* user, int32_t queue,
                                                  const JobPriority& priority, int32_t flags,
                                                  const JobHandleBase& after) {
    return NewGenericJob(fn, user, queue, priority, flags, [&after](Job* j) { SubmitAfter(j, after); });
}

JobHandleBase JobScheduler::CreateGenericJobAfterCancelOnFailure(GenericJob::Function fn, void* user,
                                                                 int32_t queue, const JobPriority& priority,
                                                                 int32_t flags, const JobHandleBase& after) {
    return NewGenericJob(fn, user, queue, priority, flags,
                         [&after](Job* j) { SubmitAfterCancelOnFailure(j, after); });
}

// True asks the caller to run the job itself and then to give its place back, as RunNow does. That
// happens only with dispatch false and room in the queue. False covers all the rest: handed over,
// queued, cancelled, or already run here because there is no scheduler.
bool JobScheduler::Enqueue(Job* job, bool dispatch) {
    if (!job) return false;
    JI::State(job).fetch_or(kStateSubmitted, std::memory_order_relaxed);
    JobSchedulerState* st = StateOf();
    if (!st) {
        RunWithoutScheduler(job);
        return false;
    }
    JobWorkerRecord* woken = nullptr;
    st->mLock.Enter();
    const int32_t how = st->Submit(job, dispatch, &woken);
    st->mLock.Leave();
    if (woken) woken->mWake.Post();
    if (how == 0) CompleteCancelled(job);
    return how == 2;
}

void JobScheduler::ReleaseInlineSlot(Job* job) {
    // The queue and the flags are read from the job once more, so it must still exist, and they
    // must be the same as when Enqueue counted it.
    if (JobSchedulerState* st = StateOf()) st->ReleaseInline(SlotQueueOf(job), CountFlagsOf(job));
}

Job* JobScheduler::ScheduleOnCompletion(void* job, int32_t) { return static_cast<Job*>(job); }

Job* JobScheduler::CancelOnFailure(void* job, int32_t result) {
    auto* j = static_cast<Job*>(job);
    // A job handed back here is scheduled by CompleteOne. After a failure it is completed on the
    // spot with the cancelled result, which in turn cancels the jobs that depend on it under the
    // same rule.
    if (result == eJobResult_Ok) return j;
    j->SetResult(eJobResult_Cancelled);
    CompleteJob(j, nullptr, false);
    return nullptr;
}

bool JobScheduler::AddDependencies(Job* job, const JobHandleBase& after, bool keepHandle,
                                   JobWaiterCallback callback) {
    // Marked as submitted before any link exists. CancelJob then no longer completes a waiting job
    // at once but only marks it, so the waiter inside the job stays valid for the completers.
    JI::State(job).fetch_or(kStateSubmitted, std::memory_order_relaxed);
    if (keepHandle) JI::Prerequisites(job) = after;
    HandleJobs jobs(after);
    if (jobs.Count() == 0) return false;
    // The flag spreads along chains. If B follows the render-thread job A, and C follows B, both
    // carry it, and a device thread that waits for C knows that it has to run render jobs
    // meanwhile. It is set before linking, as the job may run right afterwards.
    for (int32_t i = 0; i < jobs.Count(); ++i)
        if (jobs.Jobs()[i]->GetFlags() & (eJobFlag_RenderThread | eJobFlag_RenderPrerequisite)) {
            JI::Flags(job).fetch_or(eJobFlag_RenderPrerequisite, std::memory_order_relaxed);
            break;
        }
    JobWaiter& waiter = JI::OwnWaiter(job);
    waiter.mCallback = callback;
    waiter.mpUser = job;
    waiter.mbStandalone = false;
    // A single prerequisite uses the link built into the job. More need an array, which
    // mpOwnedLinks passes to CompleteOne to free; it has to be set before linking, because the
    // waiter can finish at any moment after that.
    JobWaiterLink* links = &JI::InlineLink(job);
    waiter.mpOwnedLinks = nullptr;
    if (jobs.Count() > 1) {
        links = static_cast<JobWaiterLink*>(
            Memory::Alloc(size_t(jobs.Count()) * sizeof(JobWaiterLink), alignof(JobWaiterLink)));
        if (!links) {
            // Without links the job cannot wait: it waits here instead.
            std::fprintf(stderr, "JobScheduler: no memory for %d waiter links; waiting inline\n",
                         jobs.Count());
            const int32_t r = Wait(jobs.Jobs(), jobs.Count());
            if (callback == &CancelOnFailure && r != eJobResult_Ok) {
                CancelOnFailure(job, r);
                return true;
            }
            return false;
        }
        waiter.mpOwnedLinks = links;
    }
    // True means that a completer has taken over the next step. The job may already have run and
    // ended, so it is not touched here again.
    if (LinkWaiter(&waiter, links, jobs.Jobs(), jobs.Count())) return true;
    // No callback will come, so the links are freed here. The completers are done with them, since
    // each reads its link before it lowers the count.
    if (waiter.mpOwnedLinks) {
        Memory::Free(waiter.mpOwnedLinks);
        waiter.mpOwnedLinks = nullptr;
    }
    // Every prerequisite had completed: the caller schedules the job, unless
    // the failure rule cancels it here (a prerequisite that failed before the
    // job was submitted cancels it as surely as one that fails later).
    if (callback == &CancelOnFailure &&
        waiter.mLargestResult.load(std::memory_order_relaxed) != eJobResult_Ok) {
        CancelOnFailure(job, waiter.mLargestResult.load(std::memory_order_relaxed));
        return true;
    }
    return false;
}

void JobScheduler::SubmitAfter(Job* job, const JobHandleBase& after, bool keepHandle) {
    if (!AddDependencies(job, after, keepHandle, &ScheduleOnCompletion)) Enqueue(job, true);
}

void JobScheduler::SubmitAfter(Job* job, const JobHandleBase& after) {
    // The job's own flag decides whether it keeps the handle. Only a job that keeps it lets
    // RaiseJobPriority reach its prerequisites.
    SubmitAfter(job, after, (job->GetFlags() & eJobFlag_StorePrerequisites) != 0);
}

void JobScheduler::SubmitAfterCancelOnFailure(Job* job, const JobHandleBase& after, bool keepHandle) {
    if (!AddDependencies(job, after, keepHandle, &CancelOnFailure)) Enqueue(job, true);
}

void JobScheduler::SubmitAfterCancelOnFailure(Job* job, const JobHandleBase& after) {
    SubmitAfterCancelOnFailure(job, after, (job->GetFlags() & eJobFlag_StorePrerequisites) != 0);
}

bool JobScheduler::RegisterCompletion(const JobHandleBase& handle, JobWaiterCallback callback, void* user) {
    HandleJobs jobs(handle);
    if (!AllComplete(jobs.Jobs(), jobs.Count())) {
        // Rounds the waiter's size up to the alignment of the links, so that both fit in one
        // block: with an alignment of 8, a size of 44 would become 48. CompleteOne frees the block
        // through the waiter, which stands at its start.
        const size_t head = (sizeof(JobWaiter) + alignof(JobWaiterLink) - 1) & ~(alignof(JobWaiterLink) - 1);
        void* block = Memory::Alloc(head + size_t(jobs.Count()) * sizeof(JobWaiterLink), 16);
        if (block) {
            auto* waiter = new (block) JobWaiter();
            auto* links = reinterpret_cast<JobWaiterLink*>(static_cast<char*>(block) + head);
            waiter->mCallback = callback;
            waiter->mpUser = user;
            waiter->mbStandalone = true;
            if (LinkWaiter(waiter, links, jobs.Jobs(), jobs.Count())) return true;
            Memory::Free(block);
        } else {
            std::fprintf(stderr, "JobScheduler: no memory for a completion record; waiting inline\n");
            Wait(jobs.Jobs(), jobs.Count());
        }
    }
    // Nothing is pending any more, so the callback runs on this thread before the function
    // returns, and the false result tells the caller so. With a true result the callback belongs
    // to a completer.
    Job* released = callback ? callback(user, LargestResult(jobs.Jobs(), jobs.Count())) : nullptr;
    if (released) Enqueue(released, true);
    return false;
}

// ---------------------------------------------------------------------------
// Completion

Job* JobScheduler::CompleteJob(Job* job, Job* continuation, bool onWorker) {
    // The depth counts nested completions on this thread. In a chain of 100 cancellations the 33rd
    // call finds a depth of 32 and goes on the deferred list instead of nesting further.
    if (tCompleteDepth >= kMaxCompleteDepth) {
        JI::DeferredNext(job) = tDeferredHead;
        tDeferredHead = job;
        return continuation;
    }
    ++tCompleteDepth;
    continuation = CompleteOne(job, continuation, onWorker);
    if (tCompleteDepth == 1) {
        // Runs once the nested calls have unwound. The depth is still 1, so each deferred
        // completion can nest afresh, and whatever it defers joins this same list. Jobs released
        // here are enqueued and do not become the caller's continuation.
        while (Job* d = tDeferredHead) {
            tDeferredHead = JI::DeferredNext(d);
            JI::DeferredNext(d) = nullptr;
            CompleteOne(d, nullptr, false);
        }
    }
    --tCompleteDepth;
    return continuation;
}

bool JobScheduler::CancelJob(Job* job) {
    if (!job || job->IsComplete()) return false;
    JobSchedulerState* st = StateOf();
    bool now = false;
    {
        // Without a scheduler there is no shared lock to take; the local one only gives ScopedLock
        // something to hold.
        os::CriticalSection dummy;
        os::ScopedLock lock(st ? st->mLock : dummy);
        const int32_t state = JI::State(job).load(std::memory_order_relaxed);
        if (!(state & kStateSubmitted)) {
            // A queued job is taken off its heap and completed below. One that waits for
            // prerequisites, or that a thread already has, only gets the mark, and the answer is
            // false; a job that is running is not interrupted.
            now = true;
        } else if (st && !(state & kStateHanded) && (state & kStateQueued)) {
            JobHeap& heap = st->HeapOf(job);
            const int64_t index = JI::HeapIndex(job);
            if (heap.At(index) == job) {
                heap.RemoveAt(int32_t(index));
                now = true;
            }
        }
        // A job that is marked completes with result 1 when it would next be
        // scheduled; a submission after a completion here does nothing.
        JI::State(job).fetch_or(kStateCancel, std::memory_order_relaxed);
    }
    if (now) CompleteCancelled(job);
    return now;
}

// ---------------------------------------------------------------------------
// Waiting

JobScheduler::MainThreadServiceScope::MainThreadServiceScope() : mbMain(Thread::IsMainThread()) {
    // Counted only on the main thread. While the depth is above 0, CanPauseQueue refuses to pause
    // queue 1 from there.
    if (mbMain) sMainServiceDepth.fetch_add(1, std::memory_order_relaxed);
}

JobScheduler::MainThreadServiceScope::~MainThreadServiceScope() {
    if (mbMain) sMainServiceDepth.fetch_sub(1, std::memory_order_relaxed);
}

JobScheduler::ExternalWaitScope::ExternalWaitScope() : mpWorker(CurrentWorkerWithSlot()) {
    // For waits that the scheduler cannot see, such as blocking on something other than a job:
    // another worker may use the slot until the scope ends. A nested scope finds no slot held and
    // does nothing.
    if (mpWorker) StateOf()->BeginWorkerWait(static_cast<JobWorkerRecord*>(mpWorker));
}

JobScheduler::ExternalWaitScope::~ExternalWaitScope() {
    // This can block until the group's slot is free again, so that the code after the scope runs
    // as a normal slot holder.
    if (mpWorker) StateOf()->EndWorkerWait(static_cast<JobWorkerRecord*>(mpWorker));
}

namespace {

// A worker's wait: its slot goes to another worker, and the last completion
// resumes it.
int32_t WaitOnWorker(Job* const* jobs, int32_t count, JobWorkerRecord* w) {
    JobSchedulerState* st = StateOf();
    LinkBuffer links(count);
    if (!links.Get()) {
        std::fprintf(stderr, "JobScheduler: no memory for %d waiter links; polling\n", count);
        // Without links no completer can resume this worker, so it polls with growing pauses. The
        // scope gives its slot to others meanwhile, which may be needed to run the very jobs it
        // waits for.
        JobScheduler::ExternalWaitScope scope;
        for (int32_t i = 0; !AllComplete(jobs, count); ++i)
            BackOff(i);
        return LargestResult(jobs, count);
    }
    // The slot is given up before linking. A job may complete as soon as its link is in place, and
    // ResumeWorkerHook would then find the slot taken by this same worker and put it in the resume
    // heap behind itself.
    st->BeginWorkerWait(w);
    JobWaiter waiter;
    waiter.mCallback = &ResumeWorkerHook;
    waiter.mpUser = w;
    // False means that all the jobs had finished and no hook will run, so the worker has to claim
    // its slot back itself. In the other case the hook, or a later ResumeTop, has already taken
    // the slot when the wake-up arrives.
    if (LinkWaiter(&waiter, links.Get(), jobs, count))
        w->mWake.Wait();
    else
        st->EndWorkerWait(w);
    return LargestResult(jobs, count);
}

}  // namespace

int32_t JobScheduler::Wait(const JobHandleBase& handle) {
    HandleJobs jobs(handle);
    return Wait(jobs.Jobs(), jobs.Count());
}

int32_t JobScheduler::Wait(Job* const* jobs, int32_t count) {
    if (count <= 0) return 0;
    if (AllComplete(jobs, count)) return LargestResult(jobs, count);
    JobSchedulerState* st = StateOf();
    if (st)
        if (JobWorkerRecord* w = CurrentWorkerWithSlot()) return WaitOnWorker(jobs, count, w);
    MainThreadServiceScope serving;
    DeviceThreadQuery query = sDeviceQuery.load(std::memory_order_acquire);
    // This holds only until SetRenderJobWorkerLimit is called. With a limit of 0 no worker runs
    // render-thread jobs, and a device thread that slept here would be waiting for itself.
    if (st && st->mRenderLimit.load(std::memory_order_relaxed) == 0 &&
        (query ? query() : DefaultDeviceThread())) {
        // Work that only this thread does must not be waited for idly.
        for (int32_t k = 0; k < count; ++k) {
            Job* j = jobs[k];
            if (!(j->GetFlags() & (eJobFlag_RenderThread | eJobFlag_RenderPrerequisite))) continue;
            for (int32_t attempt = 0; !j->IsComplete();) {
                // Takes the render-thread job that ranks first, not just the awaited one, since
                // the awaited job may depend on it. The back-off grows only when no job was found.
                if (Job* r = st->PopRenderJob(-1))
                    RunRenderJobHere(r);
                else
                    BackOff(attempt++);
            }
        }
    }
    const int32_t slot = SyncEventPool::Acquire();
    LinkBuffer links(count);
    if (slot == SyncEventPool::kInvalidSlot || !links.Get()) {
        if (slot != SyncEventPool::kInvalidSlot) SyncEventPool::Release(slot);
        for (int32_t i = 0; !AllComplete(jobs, count); ++i)
            BackOff(i);
        return LargestResult(jobs, count);
    }
    JobWaiter waiter;
    waiter.mCallback = &SignalSlotHook;
    waiter.mpUser = reinterpret_cast<void*>(intptr_t(slot));
    if (LinkWaiter(&waiter, links.Get(), jobs, count)) SyncEventPool::Wait(slot);
    SyncEventPool::Release(slot);
    return LargestResult(jobs, count);
}

// Every wait on a worker thread gives the slot up, so the worker argument
// only confirms what the calling thread already tells.
int32_t JobScheduler::WaitForJobs(const JobHandleBase& handle, JobWorker*) { return Wait(handle); }

int32_t JobScheduler::RunNow(Job* job, JobWorker* worker) {
    if (!job) return eJobResult_Cancelled;
    JobSchedulerState* st = StateOf();
    if (!st) {
        JI::State(job).fetch_or(kStateSubmitted, std::memory_order_relaxed);
        RunWithoutScheduler(job);
        return Wait(&job, 1);
    }
    // A worker argument that does not belong to the calling thread is ignored, and the calling
    // thread's own record is used if it holds a slot.
    if (!worker || worker != tWorker) worker = CurrentWorkerWithSlot();
    if (worker) {
        // On a worker the job goes through normal scheduling while the worker waits for it. The
        // wait frees the worker's slot, which can then serve to run the job.
        Enqueue(job, true);
        return WaitOnWorker(&job, 1, static_cast<JobWorkerRecord*>(worker));
    }
    // Read before the job is submitted and run, because ReleaseInline has to undo these same
    // counts when the job may already be complete.
    const int32_t q = SlotQueueOf(job);
    const int32_t f = CountFlagsOf(job);
    if (!Enqueue(job, false)) return Wait(&job, 1);
    Job* next = job->Run(nullptr);
    const bool again = next == job;
    if (!again) next = CompleteJob(job, next, true);
    // The place is given back before next is submitted, so that next can make use of it.
    st->ReleaseInline(q, f);
    if (next) Enqueue(next, true);
    // The result is read after the completion, when the scheduler's reference is gone, so the
    // caller must hold one of its own. A job that returned itself was enqueued again just above
    // and is waited for instead.
    return again ? Wait(&job, 1) : job->GetResult();
}

// ---------------------------------------------------------------------------
// Render-thread jobs, priorities, pauses, queries

bool JobScheduler::ExecuteRenderThreadJobs(int32_t count, int32_t minPriority) {
    JobSchedulerState* st = StateOf();
    if (!st) return true;
    // A count of 0 runs jobs until none of sufficient priority is left. False means only that the
    // count was used up: with 5 jobs queued and a count of 5, all 5 run and the answer is still
    // false, as the heap is not looked at again.
    for (int32_t n = 0; count == 0 || n < count; ++n) {
        Job* j = st->PopRenderJob(minPriority);
        if (!j) return true;
        RunRenderJobHere(j);
    }
    return false;
}

void JobScheduler::SetRenderJobWorkerLimit(int32_t n) {
    JobSchedulerState* st = StateOf();
    if (!st) return;
    // The limit is kept between 1 and the group count, so it does not go back to 0, the value at
    // which Wait runs render jobs itself. A higher limit can make queued render jobs runnable,
    // hence the dispatch below.
    if (n < 1) n = 1;
    if (n > st->mGroupCount) n = st->mGroupCount;
    WakeList wake;
    st->mLock.Enter();
    st->mRenderLimit.store(n, std::memory_order_relaxed);
    st->DispatchPending(wake, nullptr);
    st->mLock.Leave();
    wake.PostAll();
}

void JobScheduler::SetDeviceThreadQuery(DeviceThreadQuery query) {
    sDeviceQuery.store(query, std::memory_order_release);
}

void JobScheduler::RaiseJobPriority(const JobHandleBase& handle, int32_t priority, float time) {
    JobSchedulerState* st = StateOf();
    if (!st) return;
    os::ScopedLock lock(st->mLock);
    st->RaiseLocked(handle, priority, time, 0);
}

bool JobScheduler::CanPauseQueue(int32_t k) {
    JobSchedulerState* st = StateOf();
    if (!st || k < 0 || k >= eJobQueue_Count) return false;
    // A worker that holds a slot of the queue would wait for itself to park.
    if (JobWorkerRecord* w = CurrentWorkerWithSlot())
        if (w->mQueue == k) return false;
    // The main thread may serve an action a queue-1 worker is blocked on.
    if (k == eJobQueue_Default && sMainServiceDepth.load(std::memory_order_relaxed) > 0 &&
        Thread::IsMainThread())
        return false;
    return true;
}

bool JobScheduler::PauseQueue(int32_t k) {
    if (!CanPauseQueue(k)) {
        std::fprintf(stderr, "JobScheduler: pausing job queue %d here would deadlock; not paused\n", k);
        return false;
    }
    JobSchedulerState* st = StateOf();
    PauseJob::Record& rec = st->mPause[k];
    int32_t count = 0;
    {
        os::ScopedLock lock(st->mLock);
        // Only the outermost pause parks anything. A nested call returns at once and does not wait
        // for the workers to park.
        if (++rec.mNesting > 1) return true;
        rec.mAllParked.Reset();
        rec.mResume.Reset();
        // One pause job for each slot of the queue: with 8 groups that makes 8 for queue 1 and 1
        // for queue 0. Once all of them run, no slot is left for other jobs. mpJobs has room for
        // one per group, which covers every limit.
        count = st->mLimit[k];
        rec.mWorkers.store(count, std::memory_order_relaxed);
        if (!rec.mpJobs) rec.mpJobs = new (std::nothrow) Job*[size_t(st->mGroupCount)];
        if (!rec.mpJobs) {
            --rec.mNesting;
            std::fprintf(stderr, "JobScheduler: no memory to pause job queue %d\n", k);
            return false;
        }
        rec.mJobCount = count;
    }
    for (int32_t i = 0; i < count; ++i) {
        Job* j = new (st->mpGroups[i].mPauseStorage[k]) PauseJob(&rec, k);
        rec.mpJobs[i] = j;
        Enqueue(j, true);
    }
    // Jobs that hold the queue's slots have to end or wait before the pause jobs can move in, so
    // this may take as long as the longest of them.
    rec.mAllParked.Wait();
    return true;
}

void JobScheduler::ResumeQueue(int32_t k) {
    JobSchedulerState* st = StateOf();
    if (!st || k < 0 || k >= eJobQueue_Count) return;
    PauseJob::Record& rec = st->mPause[k];
    {
        os::ScopedLock lock(st->mLock);
        if (rec.mNesting == 0) {
            std::fprintf(stderr, "JobScheduler: job queue %d resumed without a pause\n", k);
            return;
        }
        if (--rec.mNesting > 0) return;
    }
    rec.mResume.Set();
    // The pause jobs must be complete before they are destroyed, since workers still use them
    // until then, and the next pause builds new ones in the same storage.
    Wait(rec.mpJobs, rec.mJobCount);
    for (int32_t i = 0; i < rec.mJobCount; ++i)
        rec.mpJobs[i]->~Job();
    delete[] rec.mpJobs;
    rec.mpJobs = nullptr;
    rec.mJobCount = 0;
}

int32_t JobScheduler::GetQueuedJobCount() {
    JobSchedulerState* st = StateOf();
    if (!st) return 0;
    os::ScopedLock lock(st->mLock);
    return st->mQueueHeaps[0].Size() + st->mQueueHeaps[1].Size() + st->mQueueHeaps[2].Size() +
           st->mLimitedHeap.Size() + st->mRenderHeap.Size();
}

Job* JobScheduler::GetStaticJob(int32_t result) {
    JobSchedulerState* st = StateOf();
    if (st && result >= 0 && result < 4 && st->mpStatic[result]) {
        // The caller receives a reference of its own, which GetCompletedHandle adopts. The static
        // job itself is shared by all handles with this result.
        st->mpStatic[result]->AddRef();
        return st->mpStatic[result];
    }
    // Another code, or no scheduler: a completed job of its own.
    return new (std::nothrow) StaticJob(result, 1);
}

JobHandleBase JobScheduler::GetCompletedHandle(int32_t result) {
    // If no memory was left for a job, Adopt gets null and the answer is an empty handle, which
    // counts as complete with result 0.
    return JobHandleBase::Adopt(GetStaticJob(result));
}
