// Jobs and job handles: a job's priority, reference count and result, generic
// jobs, and the handles that hold one job or an array of them.
#include "gameengine/core/jobs/jobscheduler.h"

#include <cstddef>
#include <new>
#include <utility>

#include "gameengine/core/jobs/jobinternals.h"
#include "gameengine/core/log/log.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/core/base/objectpool.h"

using namespace JobSchedulerDetail;

// ---------------------------------------------------------------------------
// Jobs

Job::Job(int32_t queue, const JobPriority& priority, int32_t flags)
    : mFlags(flags),
      mQueue(queue),
      mPriority(priority.mPriority),
      mTime(priority.mTime),
      mOrder(priority.mOrder) {
    // A queue out of range, such as -1, is logged and replaced, so construction still gives a
    // usable job.
    if (queue < 0 || queue >= eJobQueue_Count) {
        EngineLog("Job", "queue %d is not 0, 1 or 2; the job uses queue 1", queue);
        mQueue = eJobQueue_Default;
    }
}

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
    // The thread that sees an old count of 1 held the last reference. The acquire-release order
    // makes the other holders' writes visible to it before the delete.
    if (mRefCount.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

JobPriority Job::GetPriority() const {
    // The three fields are loaded one by one, so a read that overlaps SetPriority can mix old and
    // new values.
    return {mPriority.load(std::memory_order_relaxed), mTime.load(std::memory_order_relaxed),
            mOrder.load(std::memory_order_relaxed)};
}

void Job::SetPriority(const JobPriority& p) {
    mPriority.store(p.mPriority, std::memory_order_relaxed);
    mTime.store(p.mTime, std::memory_order_relaxed);
    mOrder.store(p.mOrder, std::memory_order_relaxed);
}

// True when a ranks ahead of b: the larger priority wins, then the smaller time, then the smaller
// order. With equal priorities, time 2.0 ranks ahead of 3.0 whatever the orders are.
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
    // A job without a function still completes with Ok. The result is set only after the function
    // has returned.
    if (mpFunction) mpFunction(mpUser);
    SetResult(eJobResult_Ok);
    return nullptr;
}

void* GenericJob::operator new(size_t size) noexcept {
    static ObjectPool* const pool = ObjectPool::FindForSize(int(sizeof(GenericJob)));
    // A larger derived object does not fit the pool's blocks and comes from the general heap.
    // Operator delete repeats this same test, so the two must change together or a block goes back
    // to the wrong allocator.
    if (size > sizeof(GenericJob) || !pool) return Memory::Alloc(size, 16);
    return pool->Alloc(size, "GenericJob");
}

void GenericJob::operator delete(void* block, size_t size) noexcept {
    static ObjectPool* const pool = ObjectPool::FindForSize(int(sizeof(GenericJob)));
    if (!block) return;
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
        // One block holds the header and the job pointers. With 8-byte pointers the header takes 8
        // bytes, so 3 jobs need 8 + 24 = 32. The entries start unset, and the caller must fill all
        // of them before a handle can release the array.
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

JobHandleBase JobHandleBase::Adopt(Job* job) {
    JobHandleBase h;
    // No AddRef here: the creator's reference becomes the handle's, and the creator must not
    // release it as well.
    if (job) h.mWord = reinterpret_cast<uint64_t>(job);
    return h;
}

JobHandleBase::JobHandleBase(const JobHandleBase& other) : mWord(other.mWord) {
    if (IsEmpty()) return;
    // Copies of an array handle share the array and count on it alone; the jobs inside keep the
    // one reference taken when the array was filled.
    if (IsArray())
        GetArray()->mRefs.fetch_add(1, std::memory_order_relaxed);
    else
        reinterpret_cast<Job*>(mWord)->AddRef();
}

JobHandleBase& JobHandleBase::operator=(const JobHandleBase& other) {
    if (this != &other) {
        // The copy takes its reference before the swap, and its destructor then drops the old one,
        // so a job held by both sides never reaches zero in between.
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
    const uint64_t word = mWord;
    // The handle is emptied before anything is released, so code run by a job's destruction
    // already finds it empty. From here on the saved word must be used, since IsArray and GetArray
    // read mWord.
    mWord = kEmpty;
    if (word <= kEmptyMax) return;
    if ((word & 3) == kArrayTag) {
        auto* a = reinterpret_cast<JobArray*>(word & ~uint64_t(3));
        if (a->mRefs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
        // Only the last handle on the array gets here, and it gives back the reference held for
        // each entry.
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

// The first pass counts the non-null jobs, so the array is sized exactly: {A, null, B} gives an
// array of 2. A single job needs no array and is held directly.
JobHandleBase JobHandleBase::FromJobs(Job* const* jobs, int32_t count) {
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
        EngineLog("JobHandleBase", "no memory for a handle of %d jobs", n);
        // The caller gets a handle that is already complete and carries the error. It does not
        // track the given jobs, and no references to them were taken.
        return JobScheduler::GetCompletedHandle(eJobResult_NoMemory);
    }
    int32_t k = 0;
    for (int32_t i = 0; i < count; ++i)
        if (jobs[i]) {
            jobs[i]->AddRef();
            a->mJobs[k++] = jobs[i];
        }
    JobHandleBase h;
    // The 16-byte alignment leaves the low bits of the address free for the tag: 0x1000 is stored
    // as 0x1002.
    h.mWord = reinterpret_cast<uint64_t>(a) | kArrayTag;
    return h;
}

// Handles of 2, 0 and 1 jobs give one flat array of 3. Duplicates are kept: two handles on the
// same job give 2 entries, each with its own reference.
JobHandleBase JobHandleBase::Combine(const JobHandleBase* handles, int32_t count) {
    int32_t total = 0;
    for (int32_t i = 0; i < count; ++i)
        total += handles[i].GetJobCount();
    if (total == 0) return JobHandleBase();
    if (total == 1)
        for (int32_t i = 0; i < count; ++i)
            if (handles[i].GetJobCount() == 1) return handles[i];
    JobArray* a = JobArray::Create(total);
    if (!a) {
        EngineLog("JobHandleBase", "no memory for a handle of %d jobs", total);
        return JobScheduler::GetCompletedHandle(eJobResult_NoMemory);
    }
    int32_t k = 0;
    for (int32_t i = 0; i < count; ++i) {
        HandleJobs jobs(handles[i]);
        for (int32_t j = 0; j < jobs.Count(); ++j) {
            // The new array holds the jobs themselves, not the source handles, so those may be
            // cleared afterwards.
            jobs.Jobs()[j]->AddRef();
            a->mJobs[k++] = jobs.Jobs()[j];
        }
    }
    JobHandleBase h;
    h.mWord = reinterpret_cast<uint64_t>(a) | kArrayTag;
    return h;
}
