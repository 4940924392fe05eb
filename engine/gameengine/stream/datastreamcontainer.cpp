// DataStreamContainer: the compressed chunked container, its writer, its
// reader DataStream_Container and the queries on streams that may be
// containers.
#include "gameengine/stream/datastreamcontainer.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "gameengine/core/base/memory.h"
#include "gameengine/core/data/unaligned.h"
#include "gameengine/stream/blowfish.h"
#include "gameengine/stream/containerdiskcopies.h"
#include "gameengine/stream/datastreambuffer.h"
#include "gameengine/stream/datastreamcached.h"
#include "gameengine/stream/datastreamcontainercache.h"
#include "gameengine/stream/iojobs.h"
#include "gameengine/stream/resourcelog.h"

namespace {

// Writes, opens and reads containers that cut a source into equal windows, store each as a chunk,
// compressed or enciphered if asked, and list the chunk offsets in the header; a plain form just
// puts a header before the payload. Open checks the header and keeps the table in counted state
// shared by the container's views. A chunked read becomes a plan of jobs that fetch, decipher,
// decompress and, for partial chunks, copy. The synchronous read waits for them; the asynchronous
// one returns a task that runs after them. The shared state also names the stream to read from,
// which a memory copy can replace.
constexpr uint32_t kStoredHeaderBytes = 12;
// Tag, window and chunk count take 12 bytes. The other 8 are the one extra table entry, since n
// chunks need n + 1 offsets. The full header is therefore 20 + 8n bytes, plus 4 with a type field:
// 44 for three untyped chunks.
constexpr uint32_t kChunkedHeaderBytes = 20;  // without the type field and the offsets
constexpr uint32_t kTypeFieldBytes = 4;
constexpr uint32_t kBufferAlignment = 16;
constexpr uint32_t kChunkBufferAlignment = 4;
// The stored bytes one request of whole chunks reads at most, which bounds
// the memory a large read takes at once.
constexpr uint64_t kMaxRunBytes = 0x2000000;
constexpr char kProgressTitle[] = "Compressing DataStream";

// The handles of the jobs a read waits for, inline for short reads.
class ChunkPlan {
public:
    ChunkPlan() = default;
    ~ChunkPlan() { Clear(); }
    ChunkPlan(const ChunkPlan&) = delete;
    ChunkPlan& operator=(const ChunkPlan&) = delete;

    // Room for n handles; false without memory.
    bool Reserve(uint32_t n) {
        // The capacity starts at 8, so a read that touches up to 8 chunks needs no heap memory
        // here.
        if (n <= mCapacity) return true;
        auto* handles = new (std::nothrow) JobHandleBase[n];
        if (!handles) return false;
        // Handles are moved over before the old array goes. When the allocation fails, the
        // function has returned by now and the plan is unchanged.
        for (uint32_t i = 0; i < mCount; ++i)
            handles[i] = static_cast<JobHandleBase&&>(mpHandles[i]);
        if (mpHandles != mInline) delete[] mpHandles;
        mpHandles = handles;
        mCapacity = n;
        return true;
    }
    // Does no bounds check: Reserve must have made room first. ChunkReader adds at most one job
    // per chunk, so a reservation of ChunksOf handles is enough.
    void Add(JobHandleBase&& handle) { mpHandles[mCount++] = static_cast<JobHandleBase&&>(handle); }
    uint32_t Count() const { return mCount; }
    const JobHandleBase* Handles() const { return mpHandles; }
    // Returns the plan to its inline state, so it can be filled again and the destructor can call
    // this at any time.
    void Clear() {
        for (uint32_t i = 0; i < mCount; ++i)
            mpHandles[i].Clear();
        mCount = 0;
        if (mpHandles != mInline) delete[] mpHandles;
        mpHandles = mInline;
        mCapacity = kInline;
    }
    // The sum of the bytes the jobs delivered.
    uint32_t SumBytes() const {
        // Meaningful only after the jobs have completed; both callers wait for that, one by
        // blocking and one by running as a dependent job.
        uint32_t bytes = 0;
        for (uint32_t i = 0; i < mCount; ++i)
            bytes += GetIOJobOutput(mpHandles[i]).mBytes;
        return bytes;
    }
    // Blocks until every job completed (with one wake-up when memory allows
    // a combined handle, else one by one); the largest result.
    int32_t WaitAll(JobWorker* worker) const {
        const JobHandleBase all = JobHandleBase::Combine(mpHandles, int32_t(mCount));
        // A combined handle that holds fewer jobs than the plan means the combination failed.
        // Waiting on it would return while some jobs still write to their destination.
        if (uint32_t(all.GetJobCount()) == mCount) return JobScheduler::WaitForJobs(all, worker);
        int32_t result = eJobResult_Ok;
        for (uint32_t i = 0; i < mCount; ++i)
            result = std::max(result, JobScheduler::WaitForJobs(mpHandles[i], worker));
        return result;
    }

private:
    static constexpr uint32_t kInline = 8;
    JobHandleBase mInline[kInline];
    JobHandleBase* mpHandles = mInline;
    uint32_t mCount = 0;
    uint32_t mCapacity = kInline;
};

// Plans the jobs of one read of a chunked container: whole chunks are read
// in runs and decoded into the destination, parts of chunks come from the
// chunk cache.
class ChunkReader {
public:
    ChunkReader(DataStream_Container& stream, const DataStreamOp& op, ChunkPlan* plan)
        : mStream(stream),
          mImpl(*stream.GetImpl()),
          mpSource(mImpl.GetReadSource()),
          mPriority(op.mPriority),
          mDeadline(op.mDeadline),
          mpPlan(plan) {}

    // The number of chunks a read of `count` bytes at `absolute` touches.
    static uint32_t ChunksOf(const DataStreamContainerImpl& impl, uint64_t absolute, uint32_t count) {
        // Counts from the chunk of the first byte to the chunk of the last. With a window of 100,
        // 300 bytes at 150 end at byte 449, which gives 4 - 1 + 1 = 4 chunks. The count must not
        // be 0, because the subtraction of 1 would then name the byte before the range; callers
        // return or skip earlier for empty reads.
        return uint32_t((absolute + count - 1) / impl.mWindow - absolute / impl.mWindow + 1);
    }

    // Plans the read; the error code that stopped it, or 0. Bytes served at
    // once are counted in GetServed.
    int32_t Plan(uint64_t absolute, uint32_t count, uint8_t* destination);
    uint32_t GetServed() const { return mServed; }

private:
    JobHandleBase ReadStored(uint32_t first, uint32_t n);
    JobHandleBase Step(const JobHandleBase& read, uint32_t chunk, uint32_t at, uint8_t* destination,
                       QVAllocator* allocator);
    int32_t PlanPart(uint32_t chunk, uint32_t at, uint32_t count, uint8_t* destination);

    DataStream_Container& mStream;
    DataStreamContainerImpl& mImpl;
    Ptr<DataStream> mpSource;
    DataStreamPriority mPriority;
    float mDeadline;
    ChunkPlan* mpPlan;
    uint32_t mServed = 0;
};

// Reads n neighbouring chunks as they are stored, in one request. Their size is the distance
// between two table entries, and it fits 32 bits because a chunk is at most one window and a run
// is capped. Offsets in the table count from the container's start. The op names no buffer: the
// jobs that follow take the bytes from the read's output.
JobHandleBase ChunkReader::ReadStored(uint32_t first, uint32_t n) {
    DataStreamOp op;
    op.mSize = uint32_t(mImpl.mpOffsets[first + n] - mImpl.mpOffsets[first]);
    op.mOffset = mImpl.mContainerStart + mImpl.mpOffsets[first];
    op.mbBulk = 1;
    op.mPriority = mPriority;
    op.mDeadline = mDeadline;
    return mpSource->AsyncRead(op);
}

// Builds the job chain for one chunk on top of a read that may hold several, with `at` as the
// chunk's place in that read's output. A run passes its destination so that the chunk is decoded
// in place; a partial read passes none, and the decoded chunk becomes the job's own output,
// allocated through the cache when there is one.
JobHandleBase ChunkReader::Step(const JobHandleBase& read, uint32_t chunk, uint32_t at, uint8_t* destination,
                                QVAllocator* allocator) {
    const uint32_t stored = uint32_t(mImpl.mpOffsets[chunk + 1] - mImpl.mpOffsets[chunk]);
    JobHandleBase input = read;
    // Deciphering must come before decompression, the reverse of the order in which Create applies
    // the two.
    if (mImpl.mbEnciphered) {
        CipherJobParams cipher;
        cipher.mPriority = mPriority;
        cipher.mDeadline = mDeadline;
        cipher.mOffset = at;
        cipher.mCount = stored;
        input = DecryptJob::Create(read, cipher, 0);
    }
    DecompressJobParams params;
    params.mCompressionType = mImpl.mCompressionType;
    params.mpAllocator = allocator;
    params.mpOutput = destination;
    params.mCompressedSize = stored;
    // A chunk decodes to a full window, the last one included, because the writer pads it with
    // zeros.
    params.mExpectedSize = mImpl.mWindow;
    params.mInputOffset = at;
    params.mPriority = mPriority;
    params.mDeadline = mDeadline;
    return DecompressJob::Create(input, params, 0);
}

// Serves part of one chunk. A decoded chunk in the cache is copied at once and counted in mServed;
// one still being decoded is shared; otherwise the whole chunk is read and decoded. The last two
// cases end in a copy job that depends on the decoding.
int32_t ChunkReader::PlanPart(uint32_t chunk, uint32_t at, uint32_t count, uint8_t* destination) {
    DataStreamContainerCache* cache = DataStreamContainerCache::Get();
    JobHandleBase decoded;
    if (cache) {
        ContainerCacheEntry* entry = nullptr;
        decoded = cache->Find(&mImpl, chunk, &entry);
        if (entry) {
            cache->Touch(entry);
            if (decoded.IsComplete()) {
                if (decoded.GetResult() == eJobResult_Ok) {
                    const DataStreamJobBuffer output = GetIOJobOutput(decoded);
                    // The sum is widened to 64 bits so that it cannot wrap, and it keeps the copy
                    // inside the bytes that were really decoded.
                    if (!output.mpData || output.mBytes < uint64_t(at) + count) return eJobResult_Failed;
                    std::memcpy(destination, output.mpData + at, count);
                    mServed += count;
                    return eJobResult_Ok;
                }
                // A failed decode is not kept: the chunk is read again.
                cache->Forget(&mImpl, chunk, entry, decoded);
                decoded.Clear();
            } else {
                // The decode may have been started by a less urgent read, and this one now waits
                // for it.
                JobScheduler::RaiseJobPriority(decoded, mPriority, gGameTime);
            }
        }
    }
    if (decoded.IsEmpty()) {
        const JobHandleBase read = ReadStored(chunk, 1);
        const JobHandleBase step = Step(read, chunk, 0, nullptr, cache);
        // The copy below depends on the handle that Claim returns, not on the local step. Without
        // a cache the chunk is decoded for this read alone.
        decoded = cache ? mStream.ClaimCacheEntry(cache, chunk, step) : step;
    }
    CopyJobParams copy;
    copy.mpDestination = destination;
    copy.mSourceOffset = at;
    copy.mCount = count;
    copy.mPriority = mPriority;
    copy.mDeadline = mDeadline;
    mpPlan->Add(CopyJob::Create(decoded, copy, 0));
    return eJobResult_Ok;
}

// Walks the chunks in order. With a window of 100, a read of 300 bytes at 150 takes 50 bytes of
// chunk 1 from position 50, then chunks 2 and 3 as one run, then the first 50 bytes of chunk 4.
// When planning fails midway, the jobs already added stay in the plan and still write to the
// destination, so the caller has to wait for them.
int32_t ChunkReader::Plan(uint64_t absolute, uint32_t count, uint8_t* destination) {
    const uint32_t window = mImpl.mWindow;
    const uint64_t* offsets = mImpl.mpOffsets;
    uint32_t remaining = count;
    uint32_t chunk = uint32_t(absolute / window);
    uint32_t at = uint32_t(absolute % window);
    while (chunk < mImpl.mChunkCount && remaining > 0) {
        const uint32_t part = std::min(remaining, window - at);
        // True only when the position is at a chunk's start and at least a full window remains, so
        // `at` is 0 here.
        if (part == window) {
            // A run of whole chunks: one request, decoded straight into place.
            const uint32_t whole = std::min(remaining / window, mImpl.mChunkCount - chunk);
            // The first chunk is taken without the size test, so a run makes progress whatever the
            // limit is.
            uint32_t run = 1;
            while (run < whole && offsets[chunk + run + 1] - offsets[chunk] <= kMaxRunBytes)
                ++run;
            const JobHandleBase read = ReadStored(chunk, run);
            for (uint32_t i = 0; i < run; ++i) {
                // The chunk's place within the run's stored bytes. Stored chunks differ in length,
                // so it comes from the table and not from i times the window.
                const uint32_t at = uint32_t(offsets[chunk + i] - offsets[chunk]);
                mpPlan->Add(Step(read, chunk + i, at, destination, nullptr));
                destination += window;
                remaining -= window;
            }
            chunk += run;
            continue;
        }
        if (const int32_t error = PlanPart(chunk, at, part, destination)) return error;
        remaining -= part;
        destination += part;
        ++chunk;
        // Only the first chunk can begin in its middle; later ones are read from their start.
        at = 0;
    }
    return eJobResult_Ok;
}

// The job an asynchronous read of a chunked container hands out: it runs
// after every job its read planned and reports their bytes and results.
class DataStreamContainerTask final : public DataStreamIOJob {
public:
    explicit DataStreamContainerTask(const DataStreamOp& op)
        : DataStreamIOJob(eJobQueue_Default, JobPriority{op.mPriority, op.mDeadline, 0}, 0), mOp(op) {}
    ~DataStreamContainerTask() override {
        // A buffer that came from an allocator lives as long as the job. Whoever uses the output
        // must therefore keep a handle to it.
        if (mOp.mpAllocator && mOp.mpBuffer) mOp.mpAllocator->Free(mOp.mpBuffer);
    }

    Job* Run(JobWorker*) override {
        int32_t failed = eJobResult_Ok;
        // One failed chunk fails the read, but the loop goes on, so the last error found is the
        // one reported.
        for (uint32_t i = 0; i < mPlan.Count(); ++i)
            if (const int32_t result = mPlan.Handles()[i].GetResult()) failed = result;
        // Added to the bytes that were served from the cache during planning, which AsyncRead
        // stored here before the task was submitted. The sum must be taken before the plan is
        // cleared, since it reads the jobs' outputs.
        mOp.mDone += mPlan.SumBytes();
        mPlan.Clear();
        // A planning error shows only when no job failed, so a read that was planned in part never
        // counts as a success.
        SetResult(failed != eJobResult_Ok ? failed : mPlanError);
        return nullptr;
    }
    // Code that holds just a handle reads the op through this; Create does so to learn how many
    // bytes its source delivered.
    void* GetResultData() override { return &mOp; }
    DataStreamJobBuffer GetOutput() override { return {mOp.mpBuffer, mOp.mSize, mOp.mDone}; }

    QV_POOLED_ALLOCATION();

    DataStreamOp mOp;
    ChunkPlan mPlan;
    int32_t mPlanError = eJobResult_Ok;
};

void ReportProgress(DataStreamContainerProgressCallback progress, void* user, uint32_t done, uint32_t total,
                    bool step) {
    if (!progress) return;
    DataStreamContainerProgress record;
    record.mpUser = user;
    record.mpTitle = kProgressTitle;
    record.mpText = "";
    record.mDone = done;
    record.mTotal = total;
    record.mbStep = step;
    progress(record);
}

// One synchronous write of the whole buffer; false unless every byte went.
bool WriteAll(const Ptr<DataStream>& stream, uint64_t offset, const void* data, uint32_t size,
              JobWorker* worker) {
    DataStreamOp op;
    // The op has one buffer pointer for reads and writes, hence the cast; the op is only used for
    // a write.
    op.mpBuffer = static_cast<uint8_t*>(const_cast<void*>(data));
    op.mSize = size;
    op.mOffset = offset;
    op.mPriority = eDataStreamPriority_High;
    op.mpWorker = worker;
    // A write that succeeds but moves fewer bytes counts as failed, because a gap would break the
    // container.
    return stream->Write(op) && op.mDone == size;
}

const char* NameOf(const Ptr<DataStream>& stream, String* text) {
    *text = stream->GetResourceAddress().ToDebugString();
    return text->c_str();
}

}  // namespace

QV_DEFINE_SIZE_CLASS_ALLOCATION(DataStreamContainerImpl)
QV_DEFINE_SIZE_CLASS_ALLOCATION(DataStream_Container)
QV_DEFINE_SIZE_CLASS_ALLOCATION(DataStreamContainerTask)

// ---------------------------------------------------------------------------
// DataStreamContainerImpl

DataStreamContainerImpl::DataStreamContainerImpl(const Ptr<DataStream>& source, uint64_t containerStart)
    : mpSource(source), mpReadSource(source), mContainerStart(containerStart) {
    DataStreamInfo info;
    source->GetInfo(info, kDataStreamInfo_KindOnly);
    // A composite stream reports the kind of what it wraps. The kind and position are kept as
    // atomics so that GetInfo can answer without taking the lock.
    mSourceKind.store(info.mKind == eDataStreamKind_Composite ? info.mInnerKind : info.mKind,
                      std::memory_order_relaxed);
    mSourceBasePosition.store(info.mBasePosition, std::memory_order_relaxed);
}

DataStreamContainerImpl::~DataStreamContainerImpl() {
    Memory::Free(mpOffsets);
    Memory::Free(mpCacheSlots);
}

void DataStreamContainerImpl::ModifyRefCount(DataStreamContainerImpl* record, int32_t delta) {
    // fetch_add returns the count before the change, so delta is added again to see the new one.
    // The thread that brings it to 0 deletes the record.
    if (record && record->mRefCount.fetch_add(delta, std::memory_order_acq_rel) + delta == 0) delete record;
}

uint64_t DataStreamContainerImpl::GetUncompressedSize() const {
    // The chunked form does not record the source's exact length, so the size is rounded up to
    // full windows: 250 bytes in windows of 100 are reported as 300.
    return IsChunked() ? uint64_t(mWindow) * mChunkCount : mPayloadSize;
}

// Returns a counted reference under the lock, so the stream stays valid for the caller after a
// swap.
Ptr<DataStream> DataStreamContainerImpl::GetReadSource() {
    os::ScopedLock lock(mLock);
    return mpReadSource;
}

void DataStreamContainerImpl::SetReadSource(const Ptr<DataStream>& source) {
    if (!source) return;
    DataStreamInfo info;
    // Asked before the lock is taken, so that no call into another stream happens while it is
    // held.
    source->GetInfo(info, kDataStreamInfo_KindOnly);
    Ptr<DataStream> previous;
    {
        os::ScopedLock lock(mLock);
        if (mpReadSource == source) return;
        previous = std::move(mpReadSource);
        mpReadSource = source;
        mSourceKind.store(info.mKind == eDataStreamKind_Composite ? info.mInnerKind : info.mKind,
                          std::memory_order_relaxed);
        mSourceBasePosition.store(info.mBasePosition, std::memory_order_relaxed);
    }
    // Released outside the lock: a memory copy may take a while to free.
    previous.Clear();
}

bool DataStreamContainerImpl::ReadsFromSource() {
    os::ScopedLock lock(mLock);
    return mpReadSource == mpSource;
}

// ---------------------------------------------------------------------------
// DataStream_Container

DataStream_Container::DataStream_Container(const ResourceAddress& address,
                                           const Ptr<DataStreamContainerImpl>& impl, uint64_t base,
                                           uint64_t limit)
    : DataStream(address), mpImpl(impl), mBase(base), mLimit(limit) {
    // Counts the views, apart from the record's reference count, so that the destructor can tell
    // when the last one closes although others may still hold the record.
    mpImpl->mOpenStreams.fetch_add(1, std::memory_order_relaxed);
}

DataStream_Container::~DataStream_Container() {
    // fetch_sub returns the count before the decrement, so 1 marks the last view. Any other view
    // leaves the shared caches alone.
    if (mpImpl->mOpenStreams.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    // The last view closed: nobody reads these chunks again, so their cache
    // entries are the first to be reused.
    if (mpImpl->IsChunked())
        if (DataStreamContainerCache* cache = DataStreamContainerCache::Get()) cache->Detach(mpImpl.get());
    // Its cache mode goes too: a disk request at once on the main thread (or
    // at the disk cache's next service call), a copy in memory here.
    if (mpImpl->mCacheMode.load(std::memory_order_relaxed) > 0)
        if (ContainerDiskCopies* copies = ContainerDiskCopies::Get()) copies->CloseContainer(mpImpl.get());
    // Done whatever the cache mode says, since a memory copy leaves the mode at -1. If the source
    // is already the one in use, nothing changes.
    mpImpl->SetReadSource(mpImpl->mpSource);
}

// Gives the number of bytes of a request that lie inside the view. With 300 bytes in all, a base
// of 100 and a limit of 50, a request for 40 at offset 30 yields 20. A limit of 0 means the view
// runs to the container's end. A non-zero result also proves that base plus offset stays below the
// total, so later sums cannot wrap.
uint32_t DataStream_Container::Clamp(uint64_t offset, uint32_t size) const {
    const uint64_t total = mpImpl->GetUncompressedSize();
    uint64_t view = total > mBase ? total - mBase : 0;
    if (mLimit) view = std::min(view, mLimit);
    if (offset >= view) return 0;
    return uint32_t(std::min<uint64_t>(size, view - offset));
}

bool DataStream_Container::Read(DataStreamOp& op) {
    op.mDone = 0;
    const uint32_t count = Clamp(op.mOffset, op.mSize);
    // A read of nothing, or one past the end, succeeds before the buffer is looked at, so a null
    // buffer is accepted there.
    if (count == 0) return true;
    if (!op.mpBuffer) return CheckBuffer(op, "DataStream_Container");
    DataStreamContainerImpl& impl = *mpImpl;
    if (!impl.IsChunked()) {
        DataStreamOp forward = op;
        forward.mSize = count;
        // The payload is stored as it is, so the read just shifts: for this form mContainerStart
        // already points behind the 12-byte header.
        forward.mOffset = impl.mContainerStart + mBase + op.mOffset;
        const bool ok = impl.GetReadSource()->Read(forward);
        op.mDone = forward.mDone;
        return ok;
    }
    const uint64_t absolute = mBase + op.mOffset;
    ChunkPlan plan;
    if (!plan.Reserve(ChunkReader::ChunksOf(impl, absolute, count))) {
        ResourceLog("DataStream_Container: no memory to plan a read of %u bytes", count);
        return false;
    }
    ChunkReader reader(*this, op, &plan);
    const int32_t error = reader.Plan(absolute, count, op.mpBuffer);
    // Planned jobs write into the caller's buffer: they are waited for even
    // when planning stopped early.
    const int32_t result = plan.WaitAll(op.mpWorker);
    uint32_t done = reader.GetServed();
    // When something failed, only the bytes copied during planning are counted; what the jobs
    // delivered is left out.
    if (error == eJobResult_Ok && result == eJobResult_Ok) done += plan.SumBytes();
    op.mDone = done;
    return error == eJobResult_Ok && result == eJobResult_Ok;
}

// Views are read-only and do their reading in Read and AsyncRead. This entry and WriteImpl move
// nothing and report failure.
bool DataStream_Container::ReadImpl(DataStreamOp& op) {
    op.mDone = 0;
    return false;
}

bool DataStream_Container::WriteImpl(DataStreamOp& op) {
    op.mDone = 0;
    return false;
}

void DataStream_Container::GetInfo(DataStreamInfo& info, uint32_t flags) {
    info.mKind = mpImpl->mSourceKind.load(std::memory_order_relaxed);
    info.mBasePosition = mpImpl->mSourceBasePosition.load(std::memory_order_relaxed) + mBase;
    // The size is computed only on request; kind and position are filled in either way.
    if (!(flags & kDataStreamInfo_Size)) return;
    const uint64_t total = mpImpl->GetUncompressedSize();
    info.mSize = total > mBase ? total - mBase : 0;
    if (mLimit) info.mSize = std::min(info.mSize, mLimit);
}

Ptr<DataStream> DataStream_Container::CreateSubStream(const DataStreamRange& range) {
    // Makes another view on the same shared state, so no header is read again and cached chunks
    // serve both. From a view limited to 50, a range of 40 bytes at offset 30 gets a limit of 20.
    uint64_t limit = range.mSize;
    if (mLimit) {
        // A view never reaches past the end of the view it came from.
        const uint64_t rest = mLimit > range.mOffset ? mLimit - range.mOffset : 0;
        // A limit of 0 would mean no limit, so an exhausted view has to become a null stream
        // instead.
        if (rest == 0) return Ptr<DataStream>(new DataStreamNull(range.mAddress));
        limit = limit ? std::min(limit, rest) : rest;
    }
    return Ptr<DataStream>(new DataStream_Container(range.mAddress, mpImpl, mBase + range.mOffset, limit));
}

DataStreamTransferHandle DataStream_Container::AsyncRead(DataStreamOp& op) {
    DataStreamContainerImpl& impl = *mpImpl;
    const uint32_t count = Clamp(op.mOffset, op.mSize);
    if (!impl.IsChunked()) {
        DataStreamOp forward = op;
        forward.mSize = count;
        forward.mOffset = impl.mContainerStart + mBase + op.mOffset;
        // A stored payload needs no decoding, so the source's own job is handed out and no task is
        // created.
        return impl.GetReadSource()->AsyncRead(forward);
    }
    DataStreamOp task = op;
    task.mDone = 0;
    bool allocated = false;
    // Room is made for the size asked for, not for the clipped count. The allocator is kept in the
    // task's op, and the task's destructor uses it to free the buffer.
    if (!task.mpBuffer && task.mSize != 0) {
        if (!task.mpAllocator) task.mpAllocator = GetAsyncAllocator();
        task.mpBuffer = task.mpAllocator
                            ? static_cast<uint8_t*>(task.mpAllocator->Alloc(task.mSize, kBufferAlignment))
                            : nullptr;
        if (!task.mpBuffer) return JobScheduler::GetCompletedHandle(eJobResult_NoMemory);
        allocated = true;
    }
    auto* job = new DataStreamContainerTask(task);
    if (!job) {
        if (allocated) task.mpAllocator->Free(task.mpBuffer);
        return JobScheduler::GetCompletedHandle(eJobResult_NoMemory);
    }
    // The reference is taken before the job is submitted and is the one returned to the caller.
    const JobHandleBase handle = JobHandleBase::Adopt(job);
    const uint64_t absolute = mBase + op.mOffset;
    if (count != 0) {
        if (job->mPlan.Reserve(ChunkReader::ChunksOf(impl, absolute, count))) {
            ChunkReader reader(*this, op, &job->mPlan);
            // A planning error does not end the call. The task is still submitted, so the jobs
            // already planned finish before it does, and it then reports the error.
            job->mPlanError = reader.Plan(absolute, count, task.mpBuffer);
            job->mOp.mDone = reader.GetServed();
        } else {
            job->mPlanError = eJobResult_NoMemory;
        }
    }
    const uint32_t planned = job->mPlan.Count();
    const JobHandleBase after = JobHandleBase::Combine(job->mPlan.Handles(), int32_t(planned));
    // The same comparison as in ChunkPlan::WaitAll: a shortfall means that some planned jobs are
    // missing from the combined handle.
    if (uint32_t(after.GetJobCount()) != planned) {
        // No memory to wait for them together: the task must still not run
        // (and free its buffer) before they are done.
        job->mPlan.WaitAll(nullptr);
        JobScheduler::Enqueue(job, true);
    } else {
        JobScheduler::SubmitAfter(job, after);
    }
    return handle;
}

JobHandleBase DataStream_Container::ClaimCacheEntry(DataStreamContainerCache* cache, uint32_t chunk,
                                                    const JobHandleBase& job) {
    return cache->Claim(mpImpl.get(), chunk, job);
}

// ---------------------------------------------------------------------------
// Opening

bool DataStreamContainer::Open(Ptr<DataStream>* out, const Ptr<DataStream>& source, uint64_t start,
                               uint64_t* containerSize) {
    *out = nullptr;
    if (!source) {
        ResourceLog("DataStreamContainer: no source stream to open");
        return false;
    }
    String name;
    const auto fail = [&](const char* why) {
        ResourceLog("DataStreamContainer: %s at offset %llu is not a readable container: %s",
                    NameOf(source, &name), (unsigned long long)start, why);
        return false;
    };
    const uint64_t sourceSize = source->GetSize();
    if (start > sourceSize) return fail("it starts past the end of the stream");
    // Cannot wrap, because the start was compared with the source size just above. Later limits
    // are measured against this remainder, as chunk offsets are relative to the start.
    const uint64_t available = sourceSize - start;

    // 16 bytes hold the longest set of fixed fields: tag, type, window and count. A shorter
    // container may return less, so each form checks how much it got.
    uint8_t head[kChunkedHeaderBytes - 4] = {};
    DataStreamOp op;
    op.mpBuffer = head;
    op.mSize = sizeof head;
    op.mOffset = start;
    op.mPriority = eDataStreamPriority_High;
    if (!source->Read(op)) return fail("its header cannot be read");
    const uint32_t got = op.mDone;
    if (got < 4) return fail("the header is cut short");
    const uint32_t tag = LoadU32(head);

    Ptr<DataStreamContainerImpl> impl;
    uint64_t size = 0;
    if (tag == eContainerTag_Stored) {
        if (got < kStoredHeaderBytes) return fail("the header is cut short");
        size = LoadU64(head + 4);
        // The first test protects the subtraction in the second. Adding the header to size instead
        // could wrap for a huge stored value.
        if (available < kStoredHeaderBytes || size > available - kStoredHeaderBytes)
            return fail("the payload runs past the end of the stream");
        impl = new DataStreamContainerImpl(source, start + kStoredHeaderBytes);
        if (!impl) return fail("no memory for its state");
        impl->mPayloadSize = size;
    } else {
        const bool typed = tag == eContainerTag_ChunkedTyped || tag == eContainerTag_EncipheredTyped;
        const bool enciphered = tag == eContainerTag_Enciphered || tag == eContainerTag_EncipheredTyped;
        if (!typed && !enciphered && tag != eContainerTag_Chunked) {
            char why[48];
            std::snprintf(why, sizeof why, "unknown tag 0x%08X", tag);
            return fail(why);
        }
        // A type field pushes the fields behind it back by 4 bytes. The untyped tags imply
        // compression type 0.
        const uint32_t t = typed ? kTypeFieldBytes : 0;
        if (got < 12 + t) return fail("the header is cut short");
        const uint32_t type = typed ? LoadU32(head + 4) : 0;
        const uint32_t window = LoadU32(head + 4 + t);
        const uint32_t count = LoadU32(head + 8 + t);
        if (type >= 2) return fail("its compression type is 2 or more");
        if (window < 1 || window > kMaxWindow) return fail("its window is not 1 to 0xFFFFF bytes");
        if (count < 1 || count > kMaxChunkCount) return fail("its chunk count is not 1 to 0xFFFFF");
        // Computed in 64 bits and compared before anything is allocated, so a false count cannot
        // cause a large allocation for a table the stream does not hold.
        const uint64_t headerSize = kChunkedHeaderBytes + t + 8ull * count;
        if (headerSize > available) return fail("its chunk table runs past the end of the stream");

        impl = new DataStreamContainerImpl(source, start);
        if (!impl) return fail("no memory for its state");
        impl->mCompressionType = type;
        impl->mWindow = window;
        impl->mChunkCount = count;
        impl->mbEnciphered = enciphered;
        impl->mpOffsets = static_cast<uint64_t*>(Memory::Alloc(8ull * (count + 1), 8));
        impl->mpCacheSlots =
            static_cast<ContainerCacheEntry**>(Memory::Alloc(sizeof(ContainerCacheEntry*) * count, 8));
        if (!impl->mpOffsets || !impl->mpCacheSlots) return fail("no memory for its chunk table");
        // Null slots mean that no chunk of this container has a cache entry yet.
        std::memset(impl->mpCacheSlots, 0, sizeof(ContainerCacheEntry*) * count);
        DataStreamOp table;
        table.mpBuffer = reinterpret_cast<uint8_t*>(impl->mpOffsets);
        table.mSize = 8 * (count + 1);
        // The table follows the tag, the optional type, the window and the count, and is read
        // straight into the array.
        table.mOffset = start + 12 + t;
        table.mPriority = eDataStreamPriority_High;
        if (!source->Read(table) || table.mDone != table.mSize) return fail("its chunk table cannot be read");
        const uint64_t* offsets = impl->mpOffsets;
        if (offsets[0] < headerSize) return fail("its first chunk overlaps the header");
        for (uint32_t i = 0; i < count; ++i) {
            // Must precede the subtraction below, which would wrap for decreasing offsets.
            // Together with the checks on the first and last offset, it places every chunk between
            // the header and the end of the stream.
            if (offsets[i + 1] < offsets[i]) return fail("its chunk offsets decrease");
            // This bound lets ReadStored and Step hold a chunk's stored size in 32 bits.
            if (offsets[i + 1] - offsets[i] > window) return fail("a chunk is stored larger than its window");
        }
        if (offsets[count] > available) return fail("its chunks run past the end of the stream");
        size = offsets[count];
    }
    *out = new DataStream_Container(source->GetResourceAddress(), impl, 0, 0);
    if (!*out) return fail("no memory for the stream");
    if (containerSize) *containerSize = size;
    return true;
}

// ---------------------------------------------------------------------------
// Writing

uint64_t DataStreamContainer::Create(const DataStreamContainerParams& params, JobWorker* worker,
                                     DataStreamContainerProgressCallback progress, void* user) {
    const Ptr<DataStream>& source = params.mpSource;
    const Ptr<DataStream>& destination = params.mpDestination;
    if (!source || !destination) {
        ResourceLog("DataStreamContainer: Create needs a source and a destination stream");
        return 0;
    }
    String name;
    const uint64_t size = source->GetSize();
    const uint64_t at = params.mDestinationOffset;

    // Stored form: the tag, the 64-bit payload size and the bytes unchanged. An empty source is
    // allowed here and gives a container of 12 bytes.
    if (!params.mbCompress && !params.mbEncrypt) {
        uint8_t header[kStoredHeaderBytes];
        const uint32_t tag = eContainerTag_Stored;
        std::memcpy(header, &tag, 4);
        std::memcpy(header + 4, &size, 8);
        if (!WriteAll(destination, at, header, 4, worker) ||
            !WriteAll(destination, at + 4, header + 4, 8, worker)) {
            ResourceLog("DataStreamContainer: the header of %s could not be written",
                        NameOf(source, &name));
            return 0;
        }
        const uint64_t copied = size ? source->Copy(destination, at + kStoredHeaderBytes, 0, size) : 0;
        if (copied != size) {
            ResourceLog("DataStreamContainer: only %llu of the %llu bytes of %s were stored",
                        (unsigned long long)copied, (unsigned long long)size, NameOf(source, &name));
            return 0;
        }
        return kStoredHeaderBytes + copied;
    }

    const uint32_t window = params.mWindow;
    const uint32_t type = params.mbCompress ? params.mCompressionType : 0;
    if (window < 1 || window > kMaxWindow || type >= 2 || size == 0) {
        ResourceLog(
            "DataStreamContainer: %s cannot be written with a window of %u bytes, compression type %u, "
            "%llu bytes",
            NameOf(source, &name), window, type, (unsigned long long)size);
        return 0;
    }
    // Rounded up: 250 bytes in windows of 100 make (250 + 99) / 100 = 3 chunks.
    const uint64_t chunks = (size + window - 1) / window;
    if (chunks > kMaxChunkCount) {
        ResourceLog("DataStreamContainer: %s needs %llu chunks of %u bytes; at most 0xFFFFF fit",
                    NameOf(source, &name), (unsigned long long)chunks, window);
        return 0;
    }
    const uint32_t count = uint32_t(chunks);
    // Type 0 needs no field, because Open takes it as given for the untyped tags.
    const bool typed = params.mbCompress && type != 0;
    const uint32_t headerSize = kChunkedHeaderBytes + 8 * count + (typed ? kTypeFieldBytes : 0);
    auto* offsets = static_cast<uint64_t*>(Memory::Alloc(8ull * (count + 1), 8));
    if (!offsets) {
        ResourceLog("DataStreamContainer: no memory for the chunk table of %s", NameOf(source, &name));
        return 0;
    }

    // One chunk in flight. The read's handle is kept next to the last job's, because the number of
    // source bytes is checked on the read and the bytes to store come from the last job.
    struct Pending {
        JobHandleBase mLast;  // the job whose output is the stored chunk
        JobHandleBase mRead;
        uint8_t* mpBuffer = nullptr;
        uint32_t mAsked = 0;
    };
    // A ring of chunks that are read and compressed in parallel while they are written in order,
    // oldest first. It also bounds the memory for the window buffers.
    Pending ring[kMaxPendingChunks];
    int32_t oldest = 0, pending = 0;
    uint32_t started = 0, written = 0;
    uint64_t running = headerSize;
    const char* failure = nullptr;
    QVAllocator* heap = GetAsyncAllocator();
    ReportProgress(progress, user, 0, count, false);

    // After a failure no new chunk is started, but the loop goes on until the ring is empty. Jobs
    // may still be using the buffers of pending chunks, so each is waited for before its buffer is
    // freed.
    while (pending > 0 || (!failure && started < count)) {
        while (!failure && pending < kMaxPendingChunks && started < count) {
            Pending& p = ring[(oldest + pending) % kMaxPendingChunks];
            p.mpBuffer = heap ? static_cast<uint8_t*>(heap->Alloc(window, kChunkBufferAlignment)) : nullptr;
            if (!p.mpBuffer) {
                failure = "no memory for a chunk buffer";
                break;
            }
            const uint64_t chunkStart = uint64_t(started) * window;
            p.mAsked = uint32_t(std::min<uint64_t>(window, size - chunkStart));
            // Fills the rest of a short last chunk, as the compressor and the uncompressed form
            // both take the full window. For 250 bytes in windows of 100, the last chunk asks for
            // 50 and clears the other 50.
            std::memset(p.mpBuffer + p.mAsked, 0, window - p.mAsked);
            DataStreamOp read;
            read.mpBuffer = p.mpBuffer;
            read.mSize = p.mAsked;
            read.mOffset = chunkStart;
            read.mPriority = eDataStreamPriority_High;
            p.mRead = source->AsyncRead(read);
            p.mLast = p.mRead;
            if (params.mbCompress) {
                CompressJobParams compress;
                compress.mCompressionType = type;
                compress.mInputSize = window;
                p.mLast = CompressJob::Create(p.mRead, compress, 0);
            }
            // A chunk stored as it is is enciphered whole, padding included,
            // once it is read (below): the read's output covers only the
            // source bytes.
            if (params.mbEncrypt && params.mbCompress)
                p.mLast = EncryptJob::Create(p.mLast, CipherJobParams(), 0);
            ++started;
            ++pending;
        }
        // Reached when the very first buffer, or the first after the ring ran empty, could not be
        // allocated.
        if (pending == 0) break;
        Pending& p = ring[oldest];
        const int32_t result = JobScheduler::WaitForJobs(p.mLast, worker);
        const DataStreamOp* read = static_cast<const DataStreamOp*>(p.mRead.GetSingleJobResultData());
        if (!failure) {
            if (result != eJobResult_Ok) {
                failure = "a chunk could not be read or compressed";
            } else if (!read || read->mDone != p.mAsked) {
                failure = "the source ended before its size";
            } else {
                DataStreamJobBuffer chunk = GetIOJobOutput(p.mLast);
                // Uncompressed chunks are stored as the full window, padding included.
                if (!params.mbCompress) chunk = {p.mpBuffer, window, window};
                // Enciphers in place in the chunk's own buffer, which `chunk` points to, so the
                // write below stores the enciphered bytes.
                if (params.mbEncrypt && !params.mbCompress &&
                    Blowfish::RunEncrypt(nullptr, p.mpBuffer, window) != eJobResult_Ok) {
                    failure = "a chunk could not be enciphered";
                } else if (!chunk.mpData ||
                           !WriteAll(destination, at + running, chunk.mpData, chunk.mBytes, worker)) {
                    failure = "a chunk could not be written";
                } else {
                    // Recorded only after the write succeeded. `running` starts at the header
                    // size, so the offsets count from the container's start, as Open expects.
                    offsets[written] = running;
                    running += chunk.mBytes;
                }
            }
        }
        // Both handles are let go before the buffer that their jobs worked on is freed.
        p.mLast.Clear();
        p.mRead.Clear();
        heap->Free(p.mpBuffer);
        p.mpBuffer = nullptr;
        oldest = (oldest + 1) % kMaxPendingChunks;
        --pending;
        ++written;
        if (!failure) ReportProgress(progress, user, written, count, true);
    }
    if (!failure) {
        // The closing entry marks the end of the last chunk, and it also gives the container's
        // total size.
        offsets[count] = running;
        const uint32_t tag =
            typed ? (params.mbEncrypt ? eContainerTag_EncipheredTyped : eContainerTag_ChunkedTyped)
                  : (params.mbEncrypt ? eContainerTag_Enciphered : eContainerTag_Chunked);
        uint64_t position = at;
        const auto field = [&](const void* data, uint32_t bytes) {
            // The first failed write stops the rest, so the calls below need no checks of their
            // own.
            if (failure) return;
            if (!WriteAll(destination, position, data, bytes, worker))
                failure = "the header could not be written";
            position += bytes;
        };
        field(&tag, 4);
        if (typed) field(&type, 4);
        field(&window, 4);
        field(&count, 4);
        field(offsets, 8 * (count + 1));
    }
    Memory::Free(offsets);
    if (failure) {
        ResourceLog("DataStreamContainer: %s could not be written as a container: %s",
                    NameOf(source, &name), failure);
        return 0;
    }
    return running;
}

// ---------------------------------------------------------------------------
// Queries

DataStream_Container* DataStreamContainer::AsContainer(const Ptr<DataStream>& stream) {
    // Gives null for a null stream as well as for one of another type; the queries below rely on
    // that to ignore both.
    return dynamic_cast<DataStream_Container*>(stream.get());
}

void DataStreamContainer::SetCacheMode(const Ptr<DataStream>& stream, int32_t mode) {
    DataStream_Container* container = AsContainer(stream);
    if (!container) return;
    DataStreamContainerImpl* impl = container->GetImpl();
    if (mode < 0 || mode > 2) {
        String name;
        ResourceLog("DataStreamContainer: cache mode %d of %s is not 0, 1 or 2", mode,
                    NameOf(impl->mpSource, &name));
        return;
    }
    // A copy is never copied again, nor a container whose copy is on its way.
    if (impl->mCacheMode.load(std::memory_order_relaxed) != -1 || !impl->ReadsFromSource()) return;
    if (mode == 0) {
        // CreateMemoryCopy returns null when the copy is incomplete, and the container then keeps
        // reading from its source.
        if (Ptr<DataStream> copy = DataStreamFactory::CreateMemoryCopy(impl->mpSource))
            impl->SetReadSource(copy);
        return;
    }
    ContainerDiskCopies* cache = ContainerDiskCopies::Get();
    if (!cache) return;
    ContainerDiskCacheRequest request;
    request.mSourceAddress = impl->mpSource->GetResourceAddress();
    request.mpSource = impl->mpSource;
    request.mMode = mode;
    // The mode is stored only for an accepted request, so a refused one can be tried again later.
    if (cache->Request(impl, request)) impl->mCacheMode.store(mode, std::memory_order_relaxed);
}

void DataStreamContainer::ClearCacheMode(const Ptr<DataStream>& stream) {
    DataStream_Container* container = AsContainer(stream);
    if (!container) return;
    DataStreamContainerImpl* impl = container->GetImpl();
    if (impl->mCacheMode.load(std::memory_order_relaxed) > 0)
        if (ContainerDiskCopies* cache = ContainerDiskCopies::Get()) cache->RemoveRequest(impl);
    // Sends reads back to the source. Reads already planned hold their own reference to the former
    // stream.
    impl->SetReadSource(impl->mpSource);
    // -1 means no mode is set, which lets SetCacheMode accept a new one.
    impl->mCacheMode.store(-1, std::memory_order_relaxed);
}

bool DataStreamContainer::IsCaching(const Ptr<DataStream>& stream) {
    DataStream_Container* container = AsContainer(stream);
    // Modes above 0 are the ones handed to the disk cache; a memory copy is made within the call
    // and is not waited for.
    if (!container || container->GetImpl()->mCacheMode.load(std::memory_order_relaxed) <= 0) return false;
    ContainerDiskCopies* cache = ContainerDiskCopies::Get();
    return cache && cache->IsWaiting(container->GetImpl());
}

void DataStreamContainer::MakeCachingSynchronous(const Ptr<DataStream>& stream) {
    DataStream_Container* container = AsContainer(stream);
    if (!container) return;
    DataStreamContainerImpl* impl = container->GetImpl();
    // Only a request in mode 2 can be changed; it becomes mode 1 here, and the disk cache is told
    // to follow.
    if (impl->mCacheMode.load(std::memory_order_relaxed) != 2) return;
    impl->mCacheMode.store(1, std::memory_order_relaxed);
    if (ContainerDiskCopies* cache = ContainerDiskCopies::Get()) cache->MakeSynchronous(impl);
}

uint32_t DataStreamContainer::GetCompressionType(const Ptr<DataStream>& stream) {
    const DataStream_Container* container = AsContainer(stream);
    // Valid types are 0 and 1, so 2 tells the caller that the stream is not a container.
    return container ? container->GetImpl()->mCompressionType : 2;
}

bool DataStreamContainer::IsEncrypted(const Ptr<DataStream>& stream) {
    const DataStream_Container* container = AsContainer(stream);
    return container && container->GetImpl()->mbEnciphered;
}

bool DataStreamContainer::IsCompressed(const Ptr<DataStream>& stream) {
    const DataStream_Container* container = AsContainer(stream);
    if (!container || !container->GetImpl()->IsChunked()) return false;
    const DataStreamContainerImpl& impl = *container->GetImpl();
    // The last offset is the full stored size, header and table included. Chunks that shrink by
    // less than the header takes up therefore do not count as compressed.
    return impl.mpOffsets[impl.mChunkCount] < uint64_t(impl.mWindow) * impl.mChunkCount;
}

// Estimates the stored bytes behind a range by charging each touched chunk in proportion to the
// part used. With a window of 100 and chunks stored in 40 and 60 bytes, 100 bytes at offset 50
// give 50 * 40 / 100 + 50 * 60 / 100 = 50. The division rounds down per chunk. Streams that are
// not chunked return the size unchanged.
uint64_t DataStreamContainer::GetCompressedSize(const Ptr<DataStream>& stream, uint64_t offset,
                                                uint64_t size) {
    const DataStream_Container* container = AsContainer(stream);
    if (!container || !container->GetImpl()->IsChunked()) return size;
    if (size == 0) return 0;
    const DataStreamContainerImpl& impl = *container->GetImpl();
    const uint64_t absolute = offset + container->GetBase();
    uint64_t chunk = absolute / impl.mWindow;
    uint64_t at = absolute % impl.mWindow;
    uint64_t total = 0;
    for (uint64_t remaining = size; remaining > 0 && chunk < impl.mChunkCount; ++chunk, at = 0) {
        const uint64_t take = std::min<uint64_t>(remaining, impl.mWindow - at);
        // Both factors are at most one window, under 2^20, so the 64-bit product cannot overflow.
        total += take * (impl.mpOffsets[chunk + 1] - impl.mpOffsets[chunk]) / impl.mWindow;
        remaining -= take;
    }
    return total;
}

// ---------------------------------------------------------------------------
// The disk cache's registration

namespace {
std::atomic<ContainerDiskCopies*> gpDiskCopies{nullptr};
}  // namespace

// Null until an instance is installed; the callers in this code test for that and go on without
// disk copies.
ContainerDiskCopies* ContainerDiskCopies::Get() { return gpDiskCopies.load(std::memory_order_acquire); }

void ContainerDiskCopies::Install(ContainerDiskCopies* copies) {
    // The release store pairs with the acquire load in Get, so a thread that sees the pointer also
    // sees the object as it was before it was installed. The pointer is only stored; ownership
    // stays with the installer.
    gpDiskCopies.store(copies, std::memory_order_release);
}
