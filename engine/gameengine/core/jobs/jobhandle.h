// Job handles: the counted handle of a set of jobs, its typed form, and the
// result codes jobs complete with.
#pragma once

#include <cstdint>

class Job;
class JobScheduler;

// Result codes. A job may use codes of its own above these.
enum JobResult : int32_t {
    eJobResult_Pending = -1,
    eJobResult_Ok = 0,
    eJobResult_Cancelled = 1,  // cancelled, or failed without a code of its own
    eJobResult_Failed = 2,     // the I/O jobs: the operation failed
    eJobResult_NoMemory = 3,   // the I/O jobs: a buffer could not be allocated
};

// A counted set of jobs: empty, one job, or a shared array of jobs. Copying
// adds a reference, destruction releases one.
class JobHandleBase {
public:
    JobHandleBase() = default;
    // Adds a reference to the job (null gives the empty handle).
    explicit JobHandleBase(Job* job);
    // Takes over the reference a job's creator holds from construction.
    static JobHandleBase Adopt(Job* job);
    JobHandleBase(const JobHandleBase& other);
    JobHandleBase(JobHandleBase&& other) noexcept : mWord(other.mWord) { other.mWord = kEmpty; }
    JobHandleBase& operator=(const JobHandleBase& other);
    JobHandleBase& operator=(JobHandleBase&& other) noexcept;
    ~JobHandleBase() { Clear(); }

    void Clear();
    bool IsEmpty() const { return mWord <= kEmptyMax; }
    int32_t GetJobCount() const;
    Job* GetJob(int32_t index) const;

    // True when every job has completed (also for the empty handle).
    bool IsComplete() const;
    // The largest result of the jobs; 0 for the empty handle.
    int32_t GetResult() const;
    // The result data of the only job; null unless the handle holds exactly one.
    void* GetSingleJobResultData() const;

    // One handle over the jobs of `count` handles: empty when they hold none,
    // the job itself when they hold one, else a new array of all of them.
    static JobHandleBase Combine(const JobHandleBase* handles, int32_t count);
    // One handle over `count` jobs (null entries are skipped).
    static JobHandleBase FromJobs(Job* const* jobs, int32_t count);

    bool operator==(const JobHandleBase& other) const { return mWord == other.mWord; }

private:
    friend class JobScheduler;
    friend struct JobInternals;
    struct JobArray;
    static constexpr uint64_t kEmpty = 1;
    static constexpr uint64_t kEmptyMax = 3;
    static constexpr uint64_t kArrayTag = 2;

    bool IsArray() const { return !IsEmpty() && (mWord & 3) == kArrayTag; }
    JobArray* GetArray() const { return reinterpret_cast<JobArray*>(mWord & ~uint64_t(3)); }
    // The jobs of an array handle; null for the other forms.
    Job* const* GetJobArray() const;

    uint64_t mWord = kEmpty;
};

// The typed handle: its single job's result data is a T.
template <class T>
class JobHandle : public JobHandleBase {
public:
    JobHandle() = default;
    JobHandle(const JobHandleBase& h) : JobHandleBase(h) {}
    JobHandle(JobHandleBase&& h) : JobHandleBase(static_cast<JobHandleBase&&>(h)) {}
    T* GetResultData() const { return static_cast<T*>(GetSingleJobResultData()); }
};
