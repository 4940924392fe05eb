// I/O jobs: the scheduler jobs that stream transfers, chunk compression and
// decompression, cipher passes and buffer copies run as.
#pragma once

#include <cstdint>

#include "gameengine/core/jobs/jobscheduler.h"
#include "gameengine/core/base/objectpool.h"
#include "gameengine/core/handles/ptr.h"
#include "gameengine/core/base/string.h"
#include "gameengine/stream/datastream.h"

class QVAllocator;

// What a job hands the jobs after it: a buffer, its size and the bytes of it
// that hold data.
struct DataStreamJobBuffer {
    uint8_t* mpData = nullptr;
    uint32_t mSize = 0;
    uint32_t mBytes = 0;
};

// Base of the I/O jobs. Reads and writes go to I/O queue 0 (queue 2 for
// streams of the slow device kind), codec work, cipher passes and copies to
// the compute queue 1. A job that waits for another takes that job's output
// as its input; when the other failed it takes over its result code, leaves
// its own output empty and does nothing else. No job logs: failures travel
// as result codes (2 the operation failed, 3 no buffer, 1 cancelled).
class DataStreamIOJob : public Job {
public:
    using Job::Job;
    // The buffer the job passes on; meaningful once it completed with 0.
    virtual DataStreamJobBuffer GetOutput() = 0;

protected:
    // The largest result of the jobs this one waited for; when it is 0,
    // *input is the output of its single dependency. A job without one, or
    // whose dependency is not an I/O job, gets 2.
    int32_t TakeInput(DataStreamJobBuffer* input) const;
};

// The output of the one I/O job a handle holds; empty for any other handle.
DataStreamJobBuffer GetIOJobOutput(const JobHandleBase& handle);

// The handle of a new job, submitted after `after` when given, at once
// otherwise; a completed handle with result 3 when no job could be made.
JobHandleBase SubmitIOJob(Job* job, const JobHandleBase* after);

// Base of the jobs that move an op's bytes to or from a stream: they hold
// the stream and a copy of the op, which is their result record.
class DataStreamTransferJob : public DataStreamIOJob {
public:
    void* GetResultData() override { return &mOp; }
    DataStreamJobBuffer GetOutput() override { return {mOp.mpBuffer, mOp.mSize, mOp.mDone}; }

protected:
    DataStreamTransferJob(int32_t queue, DataStream* stream, const DataStreamOp& op, int32_t flags);
    // Ends a run with the stream's transfer.
    Job* Transfer(bool (DataStream::*transfer)(DataStreamOp&));
    // The synchronous path: `job`, on the caller's stack, run by the
    // scheduler with the op's worker; the done count goes back into the op.
    // True when the job's result is 0.
    static bool RunOnStack(DataStreamTransferJob& job, DataStreamOp& op);

    Ptr<DataStream> mpStream;
    DataStreamOp mOp;
};

// Reads an op's range of a stream. Without a buffer it allocates the op's
// size (alignment 16) through the op's allocator, the async heap when none,
// and records that allocator; whenever the op names an allocator the job
// frees the buffer through it when the job is destroyed.
class ReadJob final : public DataStreamTransferJob {
public:
    ReadJob(DataStream* stream, const DataStreamOp& op, int32_t flags);
    ~ReadJob() override;

    // Queued at once.
    static DataStreamTransferHandle Create(DataStream* stream, const DataStreamOp& op, int32_t flags);
    // The synchronous read behind DataStream::Read.
    static bool RunSynchronously(DataStream* stream, DataStreamOp& op);

    Job* Run(JobWorker* worker) override;

    QV_POOLED_ALLOCATION();
};

// Writes an op's range of a stream.
class WriteJob final : public DataStreamTransferJob {
public:
    WriteJob(DataStream* stream, const DataStreamOp& op, int32_t flags);

    static DataStreamTransferHandle Create(DataStream* stream, const DataStreamOp& op, int32_t flags);
    // The synchronous write behind DataStream::Write.
    static bool RunSynchronously(DataStream* stream, DataStreamOp& op);

    Job* Run(JobWorker* worker) override;

    QV_POOLED_ALLOCATION();
};

// Writes the output of the job it waits for to its destination stream: the
// op's size, cut to the bytes that job delivered.
class WriteCopyJob final : public DataStreamTransferJob {
public:
    WriteCopyJob(DataStream* destination, const DataStreamOp& op, int32_t flags);

    static DataStreamTransferHandle Create(const JobHandleBase& after, DataStream* destination,
                                           const DataStreamOp& op, int32_t flags);

    Job* Run(JobWorker* worker) override;

    QV_POOLED_ALLOCATION();
};

// Base of the jobs whose result record is a buffer: the codec jobs and the
// copy. A buffer the job allocated is freed through its allocator when the
// job is destroyed.
class DataStreamBufferJob : public DataStreamIOJob {
public:
    ~DataStreamBufferJob() override;
    void* GetResultData() override { return &mRecord; }
    DataStreamJobBuffer GetOutput() override { return mRecord; }

protected:
    DataStreamBufferJob(QVAllocator* allocator, DataStreamPriority priority, float deadline, int32_t flags);
    // Ends a run: the result and the record {data, bytes, bytes}.
    Job* Finish(int32_t result, uint8_t* data, uint32_t bytes);

    QVAllocator* mpAllocator;  // null: the async heap
    uint8_t* mpAllocated = nullptr;

private:
    DataStreamJobBuffer mRecord;
};

struct CompressJobParams {
    uint32_t mCompressionType = 0;
    QVAllocator* mpAllocator = nullptr;  // of the output buffer; null: the async heap
    uint8_t* mpOutput = nullptr;         // null: allocated when the job runs
    uint32_t mInputSize = 0;             // the window
    DataStreamPriority mPriority = eDataStreamPriority_Normal;
    float mDeadline = 0.0f;
};

// Compresses the window its input holds. Output that does not shrink the
// chunk is dropped and the input is passed on as the full window (the job
// then keeps its input alive), so a reader tells a stored chunk by its size.
class CompressJob final : public DataStreamBufferJob {
public:
    explicit CompressJob(const CompressJobParams& params, int32_t flags);

    static JobHandle<DataStreamJobBuffer> Create(const JobHandleBase& after, const CompressJobParams& params,
                                                 int32_t flags);

    Job* Run(JobWorker* worker) override;
    // True when the chunk did not shrink and the output is the input.
    // Test double's entry: the engine never calls this; tests ask how a block was stored.
    bool IsStoredUncompressed() const { return mbStored; }

    QV_POOLED_ALLOCATION();

private:
    CompressJobParams mParams;
    JobHandleBase mInput;
    bool mbStored = false;
};

struct DecompressJobParams {
    uint32_t mCompressionType = 0;
    QVAllocator* mpAllocator = nullptr;  // of the output buffer; null: the async heap
    uint8_t* mpOutput = nullptr;         // null: allocated when the job runs
    uint32_t mCompressedSize = 0;
    uint32_t mExpectedSize = 0;  // the window
    uint32_t mInputOffset = 0;   // of the chunk in the input buffer
    DataStreamPriority mPriority = eDataStreamPriority_Normal;
    float mDeadline = 0.0f;
};

// Decompresses one chunk of its input into the window-sized output.
class DecompressJob final : public DataStreamBufferJob {
public:
    explicit DecompressJob(const DecompressJobParams& params, int32_t flags);

    // A chunk whose compressed size equals the expected size is stored as it
    // is: a CopyJob of it is made instead.
    static JobHandle<DataStreamJobBuffer> Create(const JobHandleBase& after,
                                                 const DecompressJobParams& params, int32_t flags);

    Job* Run(JobWorker* worker) override;

    QV_POOLED_ALLOCATION();

private:
    DecompressJobParams mParams;
};

struct CipherJobParams {
    DataStreamPriority mPriority = eDataStreamPriority_Normal;
    float mDeadline = 0.0f;
    uint32_t mOffset = 0;  // deciphering only: where in the input
    uint32_t mCount = 0;   // deciphering only: the bytes (whole blocks of them)
};

// The cipher passes: in place with the global legacy cipher, whole 8-byte
// blocks only. Their result data and output are their input's.
class CipherJob : public DataStreamIOJob {
public:
    Job* Run(JobWorker* worker) override;
    void* GetResultData() override;
    DataStreamJobBuffer GetOutput() override;

protected:
    CipherJob(bool decrypt, const CipherJobParams& params, int32_t flags);

private:
    CipherJobParams mParams;
    bool mbDecrypt;
    bool mbFailed = false;
};

// Enciphers all the bytes of its input.
class EncryptJob final : public CipherJob {
public:
    EncryptJob(const CipherJobParams& params, int32_t flags) : CipherJob(false, params, flags) {}
    static JobHandleBase Create(const JobHandleBase& after, const CipherJobParams& params, int32_t flags);

    QV_POOLED_ALLOCATION();
};

// Deciphers mCount bytes at mOffset of its input.
class DecryptJob final : public CipherJob {
public:
    DecryptJob(const CipherJobParams& params, int32_t flags) : CipherJob(true, params, flags) {}
    static JobHandleBase Create(const JobHandleBase& after, const CipherJobParams& params, int32_t flags);

    QV_POOLED_ALLOCATION();
};

struct CopyJobParams {
    QVAllocator* mpAllocator = nullptr;  // of the destination; null: the async heap
    uint8_t* mpDestination = nullptr;    // null: allocated when the job runs
    uint32_t mSourceOffset = 0;          // in the input
    uint32_t mCount = 0;
    DataStreamPriority mPriority = eDataStreamPriority_Normal;
    float mDeadline = 0.0f;
};

// Copies part of its input into a destination.
class CopyJob final : public DataStreamBufferJob {
public:
    explicit CopyJob(const CopyJobParams& params, int32_t flags);

    static JobHandle<DataStreamJobBuffer> Create(const JobHandleBase& after, const CopyJobParams& params,
                                                 int32_t flags);

    Job* Run(JobWorker* worker) override;

    QV_POOLED_ALLOCATION();

private:
    CopyJobParams mParams;
};
