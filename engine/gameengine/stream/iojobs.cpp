// I/O jobs: the scheduler jobs that stream transfers, chunk compression and
// decompression, cipher passes and buffer copies run as.
#include "gameengine/stream/iojobs.h"

#include <algorithm>
#include <cstring>

#include "gameengine/core/base/memory.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/stream/blowfish.h"
#include "gameengine/stream/chunkcodec.h"

// Stream transfers, codec work, cipher passes and copies run here as scheduler jobs that can be
// chained. The Create functions build a job and pass it to SubmitIOJob, which queues it at once or
// after a prerequisite. A dependent job's Run begins with TakeInput, which gives either the
// prerequisite's failure code or the buffer it hands on, and ends by setting a result and an
// output for the next job. Buffers are handed on by pointer, so the job that owns one must outlive
// its readers. Synchronous reads and writes use the same Run on a job that lives on the caller's
// stack.
QV_DEFINE_SIZE_CLASS_ALLOCATION(ReadJob)
QV_DEFINE_SIZE_CLASS_ALLOCATION(WriteJob)
QV_DEFINE_SIZE_CLASS_ALLOCATION(WriteCopyJob)
QV_DEFINE_SIZE_CLASS_ALLOCATION(CompressJob)
QV_DEFINE_SIZE_CLASS_ALLOCATION(DecompressJob)
QV_DEFINE_SIZE_CLASS_ALLOCATION(EncryptJob)
QV_DEFINE_SIZE_CLASS_ALLOCATION(DecryptJob)
QV_DEFINE_SIZE_CLASS_ALLOCATION(CopyJob)

namespace {

constexpr size_t kBufferAlignment = 16;

// Depth of stream transfers running on this thread.
thread_local int32_t tTransferDepth = 0;

// Raises the depth for the length of one transfer and lowers it however the scope is left. A copy
// would lower it twice for one raise, hence the deleted copy operations.
struct TransferScope {
    TransferScope() { ++tTransferDepth; }
    ~TransferScope() { --tTransferDepth; }
    TransferScope(const TransferScope&) = delete;
    TransferScope& operator=(const TransferScope&) = delete;
};

// A composite stream is judged by the kind of its inner stream, so a composite over a slow device
// also reads on eJobQueue_AsyncIO2. Only ReadJob asks this; the write jobs name eJobQueue_AsyncIO
// themselves.
int32_t ReadQueueOf(DataStream* stream) {
    DataStreamInfo info;
    stream->GetInfo(info, kDataStreamInfo_KindOnly);
    const int32_t kind = info.mKind == eDataStreamKind_Composite ? info.mInnerKind : info.mKind;
    return kind == eDataStreamKind_SlowDevice ? eJobQueue_AsyncIO2 : eJobQueue_AsyncIO;
}

JobPriority PriorityOf(const DataStreamOp& op) { return {op.mPriority, op.mDeadline, op.mPositionKey}; }
// Work on buffers has no place in a stream, so its position key is 0.
JobPriority PriorityOf(DataStreamPriority priority, float deadline) { return {priority, deadline, 0}; }

// The I/O job a handle holds alone; null otherwise.
DataStreamIOJob* SingleIOJob(const JobHandleBase& handle) {
    // A handle on several jobs has no single output to take, so it gives null just as a job of
    // another type does.
    return handle.GetJobCount() == 1 ? dynamic_cast<DataStreamIOJob*>(handle.GetJob(0)) : nullptr;
}

// A buffer of `size` bytes from the allocator (the async heap when null),
// which *owner then names.
uint8_t* AllocateBuffer(QVAllocator** owner, uint32_t size) {
    // Writing the default back into *owner matters: the job's destructor later frees through that
    // same allocator, and ReadJob frees nothing while its allocator is null.
    if (!*owner) *owner = GetAsyncAllocator();
    return *owner ? static_cast<uint8_t*>((*owner)->Alloc(size, kBufferAlignment)) : nullptr;
}

// A null owner stands for the async heap here too, matching the default AllocateBuffer takes.
void FreeBuffer(QVAllocator* owner, uint8_t* buffer) {
    if (!buffer) return;
    if (!owner) owner = GetAsyncAllocator();
    if (owner) owner->Free(buffer);
}

// Whether [offset, offset + count) lies inside the bytes an input holds.
bool InsideInput(const DataStreamJobBuffer& input, uint32_t offset, uint32_t count) {
    // The sum is made in 64 bits: offset 0xFFFFFFF0 plus count 0x20 would wrap to 0x10 in 32 bits
    // and pass. The limit is mBytes, not mSize, so the unfilled tail of a short read counts as
    // outside.
    return input.mpData && uint64_t(offset) + count <= input.mBytes;
}

}  // namespace

DataStreamJobBuffer GetIOJobOutput(const JobHandleBase& handle) {
    DataStreamIOJob* job = SingleIOJob(handle);
    return job ? job->GetOutput() : DataStreamJobBuffer();
}

// Reads the stored prerequisites, so the job classes that call it set eJobFlag_StorePrerequisites
// in their constructors.
int32_t DataStreamIOJob::TakeInput(DataStreamJobBuffer* input) const {
    *input = DataStreamJobBuffer();
    const JobHandleBase& after = GetPrerequisites();
    const int32_t result = after.GetResult();
    if (result != eJobResult_Ok) return result;
    DataStreamIOJob* dependency = SingleIOJob(after);
    if (!dependency) return eJobResult_Failed;
    *input = dependency->GetOutput();
    return eJobResult_Ok;
}

// ---------------------------------------------------------------------------
// Reads and writes

DataStreamTransferJob::DataStreamTransferJob(int32_t queue, DataStream* stream, const DataStreamOp& op,
                                             int32_t flags)
    : DataStreamIOJob(queue, PriorityOf(op), flags), mpStream(stream), mOp(op) {}

// The jobs pass the Impl functions, because Read and Write are the entries that would make another
// job. The stream works on mOp itself, so mDone lands directly in the job's result record.
Job* DataStreamTransferJob::Transfer(bool (DataStream::*transfer)(DataStreamOp&)) {
    TransferScope scope;
    SetResult((mpStream.get()->*transfer)(mOp) ? eJobResult_Ok : eJobResult_Failed);
    return nullptr;
}

bool DataStreamTransferJob::RunOnStack(DataStreamTransferJob& job, DataStreamOp& op) {
    // A transfer started while this thread runs another one (a stream whose
    // transfer reads other streams) runs right here: the thread already
    // holds the I/O slot the new job would queue for, and waiting for it
    // could wait for that very slot.
    const int32_t result = tTransferDepth > 0 ? (job.Run(JobScheduler::GetCurrentWorker()), job.GetResult())
                                              : JobScheduler::ExecuteJobSynchronously(&job, op.mpWorker);
    // Only the count goes back. A buffer the job allocated for itself is freed with the stack job,
    // so a synchronous caller that wants the bytes supplies its own buffer.
    op.mDone = job.mOp.mDone;
    return result == eJobResult_Ok;
}

ReadJob::ReadJob(DataStream* stream, const DataStreamOp& op, int32_t flags)
    : DataStreamTransferJob(ReadQueueOf(stream), stream, op, flags) {}

// Ownership follows the allocator: a caller's buffer passed with a null allocator is left alone.
ReadJob::~ReadJob() {
    if (mOp.mpAllocator && mOp.mpBuffer) mOp.mpAllocator->Free(mOp.mpBuffer);
}

DataStreamTransferHandle ReadJob::Create(DataStream* stream, const DataStreamOp& op, int32_t flags) {
    return SubmitIOJob(new ReadJob(stream, op, flags), nullptr);
}

bool ReadJob::RunSynchronously(DataStream* stream, DataStreamOp& op) {
    // The flag marks a job on the stack, whose lifetime ends with this function and not with a
    // last handle.
    ReadJob job(stream, op, eJobFlag_NotRefCounted);
    return RunOnStack(job, op);
}

Job* ReadJob::Run(JobWorker*) {
    if (!mOp.mpBuffer) {
        // An empty read without a buffer succeeds without touching the stream; with a buffer it
        // still goes to ReadImpl.
        if (mOp.mSize == 0) {
            mOp.mDone = 0;
            SetResult(eJobResult_Ok);
            return nullptr;
        }
        mOp.mpBuffer = AllocateBuffer(&mOp.mpAllocator, mOp.mSize);
        if (!mOp.mpBuffer) {
            SetResult(eJobResult_NoMemory);
            return nullptr;
        }
    }
    return Transfer(&DataStream::ReadImpl);
}

WriteJob::WriteJob(DataStream* stream, const DataStreamOp& op, int32_t flags)
    : DataStreamTransferJob(eJobQueue_AsyncIO, stream, op, flags) {}

DataStreamTransferHandle WriteJob::Create(DataStream* stream, const DataStreamOp& op, int32_t flags) {
    return SubmitIOJob(new WriteJob(stream, op, flags), nullptr);
}

bool WriteJob::RunSynchronously(DataStream* stream, DataStreamOp& op) {
    WriteJob job(stream, op, eJobFlag_NotRefCounted);
    return RunOnStack(job, op);
}

Job* WriteJob::Run(JobWorker*) {
    // An empty write may come without a buffer and still reaches the stream; only missing data for
    // a non-zero size fails.
    if (!mOp.mpBuffer && mOp.mSize != 0) {
        SetResult(eJobResult_Failed);
        return nullptr;
    }
    return Transfer(&DataStream::WriteImpl);
}

WriteCopyJob::WriteCopyJob(DataStream* destination, const DataStreamOp& op, int32_t flags)
    : DataStreamTransferJob(eJobQueue_AsyncIO, destination, op, flags | eJobFlag_StorePrerequisites) {}

DataStreamTransferHandle WriteCopyJob::Create(const JobHandleBase& after, DataStream* destination,
                                              const DataStreamOp& op, int32_t flags) {
    return SubmitIOJob(new WriteCopyJob(destination, op, flags), &after);
}

// The buffer written from is borrowed: it stays the property of the job waited for, and this class
// has no destructor that frees it.
Job* WriteCopyJob::Run(JobWorker*) {
    DataStreamJobBuffer input;
    const int32_t result = TakeInput(&input);
    if (result != eJobResult_Ok) {
        // The op copied in may carry an older count, and mDone is what readers of the result
        // record see.
        mOp.mDone = 0;
        SetResult(result);
        return nullptr;
    }
    // Only what the read delivered is written.
    mOp.mpBuffer = input.mpData;
    // An op of 4096 bytes after a read that delivered 1000 writes 1000.
    mOp.mSize = std::min(mOp.mSize, input.mBytes);
    return Transfer(&DataStream::WriteImpl);
}

// ---------------------------------------------------------------------------
// Codec work and copies

DataStreamBufferJob::DataStreamBufferJob(QVAllocator* allocator, DataStreamPriority priority, float deadline,
                                         int32_t flags)
    : DataStreamIOJob(eJobQueue_Default, PriorityOf(priority, deadline), flags | eJobFlag_StorePrerequisites),
      mpAllocator(allocator) {}

// mpAllocated stays null when the output is the caller's buffer or the input passed on, and then
// nothing is freed.
DataStreamBufferJob::~DataStreamBufferJob() { FreeBuffer(mpAllocator, mpAllocated); }

// On failure callers pass 0 bytes, so the pointer may remain in the record but no byte of it
// counts as data.
Job* DataStreamBufferJob::Finish(int32_t result, uint8_t* data, uint32_t bytes) {
    mRecord = {data, bytes, bytes};
    SetResult(result);
    return nullptr;
}

CompressJob::CompressJob(const CompressJobParams& params, int32_t flags)
    : DataStreamBufferJob(params.mpAllocator, params.mPriority, params.mDeadline, flags), mParams(params) {}

JobHandle<DataStreamJobBuffer> CompressJob::Create(const JobHandleBase& after,
                                                   const CompressJobParams& params, int32_t flags) {
    return SubmitIOJob(new CompressJob(params, flags), &after);
}

Job* CompressJob::Run(JobWorker*) {
    DataStreamJobBuffer input;
    int32_t result = TakeInput(&input);
    if (result == eJobResult_Ok && !input.mpData) result = eJobResult_Failed;
    if (result != eJobResult_Ok) return Finish(result, mParams.mpOutput, 0);
    CodecJobOutput output;
    result = Codec::RunCompress(mParams.mCompressionType, mpAllocator, mParams.mpOutput, input.mpData,
                                mParams.mInputSize, &output);
    // Recorded whatever the result, so that the destructor also frees a buffer the codec handed
    // back with a failure.
    mpAllocated = output.mpAllocated;
    if (output.mbStoredUncompressed) {
        // The record is the input buffer, which must outlive this job's readers.
        mbStored = true;
        mInput = GetPrerequisites();
    }
    // The data may be the input buffer itself. An EncryptJob after this one works in place, so for
    // a stored chunk it changes the input's bytes.
    return Finish(result, const_cast<uint8_t*>(output.mpData), output.mSize);
}

DecompressJob::DecompressJob(const DecompressJobParams& params, int32_t flags)
    : DataStreamBufferJob(params.mpAllocator, params.mPriority, params.mDeadline, flags), mParams(params) {}

JobHandle<DataStreamJobBuffer> DecompressJob::Create(const JobHandleBase& after,
                                                     const DecompressJobParams& params, int32_t flags) {
    // With a window of 65536, a chunk of 65536 bytes is copied and one of 40000 is decompressed.
    // The copy ignores mCompressionType, and both jobs yield the same record type, so the caller
    // sees no difference.
    if (params.mCompressedSize == params.mExpectedSize) {
        CopyJobParams copy;
        copy.mpAllocator = params.mpAllocator;
        copy.mpDestination = params.mpOutput;
        copy.mSourceOffset = params.mInputOffset;
        copy.mCount = params.mExpectedSize;
        copy.mPriority = params.mPriority;
        copy.mDeadline = params.mDeadline;
        return CopyJob::Create(after, copy, flags);
    }
    return SubmitIOJob(new DecompressJob(params, flags), &after);
}

Job* DecompressJob::Run(JobWorker*) {
    DataStreamJobBuffer input;
    int32_t result = TakeInput(&input);
    // The chunk must lie inside what the read delivered: a source cut short
    // fails here instead of decoding what the buffer happened to hold.
    if (result == eJobResult_Ok && !InsideInput(input, mParams.mInputOffset, mParams.mCompressedSize))
        result = eJobResult_Failed;
    if (result != eJobResult_Ok) return Finish(result, mParams.mpOutput, 0);
    CodecJobOutput output;
    result = Codec::RunDecompress(mParams.mCompressionType, mpAllocator, mParams.mpOutput,
                                  input.mpData + mParams.mInputOffset, mParams.mCompressedSize,
                                  mParams.mExpectedSize, &output);
    mpAllocated = output.mpAllocated;
    // Success reports the full window size; failure reports 0 bytes even if some output was
    // produced.
    return Finish(result, const_cast<uint8_t*>(output.mpData),
                  result == eJobResult_Ok ? mParams.mExpectedSize : 0);
}

CopyJob::CopyJob(const CopyJobParams& params, int32_t flags)
    : DataStreamBufferJob(params.mpAllocator, params.mPriority, params.mDeadline, flags), mParams(params) {}

JobHandle<DataStreamJobBuffer> CopyJob::Create(const JobHandleBase& after, const CopyJobParams& params,
                                               int32_t flags) {
    return SubmitIOJob(new CopyJob(params, flags), &after);
}

Job* CopyJob::Run(JobWorker*) {
    DataStreamJobBuffer input;
    int32_t result = TakeInput(&input);
    uint8_t* destination = mParams.mpDestination;
    if (result == eJobResult_Ok && !destination && mParams.mCount != 0) {
        // Setting mpAllocated at once leaves the buffer to the destructor even if the range check
        // below then fails.
        destination = mpAllocated = AllocateBuffer(&mpAllocator, mParams.mCount);
        if (!destination) result = eJobResult_NoMemory;
    }
    // A count of 0 skips this check because InsideInput refuses a null input, while an empty copy
    // succeeds without data.
    if (result == eJobResult_Ok && mParams.mCount != 0 &&
        !InsideInput(input, mParams.mSourceOffset, mParams.mCount))
        result = eJobResult_Failed;
    if (result != eJobResult_Ok) return Finish(result, destination, 0);
    // The guard keeps null pointers away from memcpy, which does not allow them even for zero
    // bytes.
    if (mParams.mCount) std::memcpy(destination, input.mpData + mParams.mSourceOffset, mParams.mCount);
    return Finish(eJobResult_Ok, destination, mParams.mCount);
}

// ---------------------------------------------------------------------------
// Cipher passes

CipherJob::CipherJob(bool decrypt, const CipherJobParams& params, int32_t flags)
    : DataStreamIOJob(eJobQueue_Default, PriorityOf(params.mPriority, params.mDeadline),
                      flags | eJobFlag_KeepPrerequisites | eJobFlag_StorePrerequisites),
      mParams(params),
      mbDecrypt(decrypt) {}

JobHandleBase EncryptJob::Create(const JobHandleBase& after, const CipherJobParams& params, int32_t flags) {
    return SubmitIOJob(new EncryptJob(params, flags), &after);
}

JobHandleBase DecryptJob::Create(const JobHandleBase& after, const CipherJobParams& params, int32_t flags) {
    return SubmitIOJob(new DecryptJob(params, flags), &after);
}

// Enciphering covers all mBytes of the input and ignores mOffset and mCount. Deciphering touches
// only its range: offset 1024 and count 512 change bytes 1024 to 1535 and leave the rest as read.
Job* CipherJob::Run(JobWorker*) {
    DataStreamJobBuffer input;
    int32_t result = TakeInput(&input);
    if (result == eJobResult_Ok) {
        if (!mbDecrypt) {
            result =
                input.mpData ? Blowfish::RunEncrypt(nullptr, input.mpData, input.mBytes) : eJobResult_Failed;
        } else if (InsideInput(input, mParams.mOffset, mParams.mCount)) {
            result = Blowfish::RunDecrypt(nullptr, input.mpData + mParams.mOffset, mParams.mCount);
        } else {
            result = eJobResult_Failed;
        }
    }
    // Kept apart from the result code because GetResultData and GetOutput use it to stop handing
    // on a buffer whose pass failed.
    mbFailed = result != eJobResult_Ok;
    SetResult(result);
    return nullptr;
}

// Forwards to the prerequisite after Run has ended, which is why the constructor also sets
// eJobFlag_KeepPrerequisites.
void* CipherJob::GetResultData() { return mbFailed ? nullptr : GetPrerequisites().GetSingleJobResultData(); }

// In a chain of read, decipher, decompress, the DecompressJob asks the DecryptJob for its output
// and receives the ReadJob's buffer, size and done count.
DataStreamJobBuffer CipherJob::GetOutput() {
    DataStreamIOJob* input = mbFailed ? nullptr : SingleIOJob(GetPrerequisites());
    return input ? input->GetOutput() : DataStreamJobBuffer();
}

JobHandleBase SubmitIOJob(Job* job, const JobHandleBase* after) {
    if (!job) return JobScheduler::GetCompletedHandle(eJobResult_NoMemory);
    // The handle is taken before the job is submitted, since a worker may finish the job before
    // this function returns.
    JobHandleBase handle = JobHandleBase::Adopt(job);
    if (after)
        JobScheduler::SubmitAfter(job, *after);
    else
        JobScheduler::Enqueue(job, true);
    return handle;
}
