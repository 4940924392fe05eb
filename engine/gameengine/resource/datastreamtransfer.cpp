// Stream transfers as the I/O jobs run them, and DataStreamTransferHandle,
// the outcome of an asynchronous read, write or copy.
#include "gameengine/resource/datastreamtransfer.h"

#include <atomic>

#include "gameengine/resource/datastream.h"
#include "gameengine/resource/resourcelog.h"

namespace DataStreamJobs {

// Fills op in place: mpBuffer and mpAllocator when the buffer is allocated here, and the rest
// through the stream's ReadImpl. A buffer stays in op even when the read fails, so whoever owns op
// must still release it.
int32_t RunRead(DataStream& stream, DataStreamOp& op) {
    if (!op.mpBuffer) {
        // A read of nothing without a buffer succeeds without reaching the stream, and mpBuffer
        // stays null.
        if (op.mSize == 0) {
            op.mDone = 0;
            return eDataStreamTransfer_Ok;
        }
        // The allocator is recorded in the op because ReleaseReadBuffer must free the block
        // through the same one.
        if (!op.mpAllocator) op.mpAllocator = GetAsyncAllocator();
        void* block = op.mpAllocator ? op.mpAllocator->Alloc(op.mSize, 16) : nullptr;
        if (!block) {
            ResourceLog("read of %u bytes: no buffer could be allocated", op.mSize);
            return eDataStreamTransfer_NoBuffer;
        }
        op.mpBuffer = static_cast<uint8_t*>(block);
    }
    return stream.ReadImpl(op) ? eDataStreamTransfer_Ok : eDataStreamTransfer_Failed;
}

int32_t RunWrite(DataStream& stream, DataStreamOp& op) {
    // Only a write that has bytes needs a buffer; one of size 0 still goes to the stream.
    if (!op.mpBuffer && op.mSize != 0) {
        ResourceLog("write of %u bytes at offset %llu has no buffer; refused", op.mSize,
                    (unsigned long long)op.mOffset);
        return eDataStreamTransfer_Failed;
    }
    return stream.WriteImpl(op) ? eDataStreamTransfer_Ok : eDataStreamTransfer_Failed;
}

void ReleaseReadBuffer(DataStreamOp& op) {
    // Without a recorded allocator nothing is freed: a buffer that came with the op and no
    // allocator stays its owner's. Clearing the pointer makes a second call do nothing.
    if (op.mpAllocator && op.mpBuffer) op.mpAllocator->Free(op.mpBuffer);
    op.mpBuffer = nullptr;
}

}  // namespace DataStreamJobs

// The shared state behind the handles, deleted when the last of them lets go. It keeps the stream
// referenced for as long as any handle exists.
struct DataStreamTransferHandle::Record {
    std::atomic<int32_t> mRefCount{1};
    int32_t mResult = eDataStreamTransfer_Pending;
    bool mbOwnsBuffer = false;  // a read's buffer goes when the record goes
    DataStreamOp mOp;
    Ptr<DataStream> mpStream;
    // In a copy the write's op points into the read's buffer. The write's own record leaves
    // mbOwnsBuffer false, so the block is freed once, by the read's record.
    DataStreamTransferHandle mDependency;  // keeps a copy's read buffer alive

    QV_POOLED_ALLOCATION();

    ~Record() {
        if (mbOwnsBuffer) DataStreamJobs::ReleaseReadBuffer(mOp);
    }
};

QV_DEFINE_SIZE_CLASS_ALLOCATION(DataStreamTransferHandle::Record)

DataStreamTransferHandle::DataStreamTransferHandle(const DataStreamTransferHandle& other)
    : mpRecord(other.mpRecord) {
    if (mpRecord) mpRecord->mRefCount.fetch_add(1, std::memory_order_relaxed);
}

DataStreamTransferHandle& DataStreamTransferHandle::operator=(const DataStreamTransferHandle& other) {
    if (other.mpRecord) other.mpRecord->mRefCount.fetch_add(1, std::memory_order_relaxed);
    Reset();
    mpRecord = other.mpRecord;
    return *this;
}

DataStreamTransferHandle& DataStreamTransferHandle::operator=(DataStreamTransferHandle&& other) noexcept {
    // Moving passes the reference on without changing the count. The test keeps a handle moved
    // onto itself from releasing its own record.
    if (this != &other) {
        Reset();
        mpRecord = other.mpRecord;
        other.mpRecord = nullptr;
    }
    return *this;
}

void DataStreamTransferHandle::Reset() {
    Record* record = mpRecord;
    mpRecord = nullptr;
    // The handle that brings the count from 1 to 0 deletes the record; the acquire half lets it
    // see what other threads wrote before they released theirs.
    if (record && record->mRefCount.fetch_sub(1, std::memory_order_acq_rel) == 1) delete record;
}

bool DataStreamTransferHandle::IsComplete() const {
    // An empty handle counts as complete, so a loop that waits for it ends at once.
    return !mpRecord || mpRecord->mResult != eDataStreamTransfer_Pending;
}

int32_t DataStreamTransferHandle::GetResult() const {
    return mpRecord ? mpRecord->mResult : eDataStreamTransfer_Ok;
}

void* DataStreamTransferHandle::GetSingleJobResultData() const { return mpRecord ? &mpRecord->mOp : nullptr; }

namespace {

// A record holding the stream and its own copy of the op; null (logged) when
// memory runs out.
DataStreamTransferHandle::Record* NewRecord(DataStream& stream, const DataStreamOp& op, const char* who) {
    auto* record = new DataStreamTransferHandle::Record;
    if (!record) {
        ResourceLog("%s: no memory for the transfer record", who);
        return nullptr;
    }
    record->mpStream = &stream;
    record->mOp = op;
    return record;
}

}  // namespace

DataStreamTransferHandle DataStreamTransferHandle::StartRead(DataStream& stream, const DataStreamOp& op) {
    Record* record = NewRecord(stream, op, "AsyncRead");
    if (!record) return DataStreamTransferHandle();
    // The read works on the record's copy of the op, so the caller's op is not updated; mDone and
    // the buffer are found through GetOp.
    record->mResult = DataStreamJobs::RunRead(stream, record->mOp);
    record->mbOwnsBuffer = true;
    return DataStreamTransferHandle(record);
}

DataStreamTransferHandle DataStreamTransferHandle::StartWrite(DataStream& stream, const DataStreamOp& op) {
    Record* record = NewRecord(stream, op, "AsyncWrite");
    if (!record) return DataStreamTransferHandle();
    record->mResult = DataStreamJobs::RunWrite(stream, record->mOp);
    return DataStreamTransferHandle(record);
}

// Runs the read to its end, then writes what it delivered, and returns the write's handle. GetOp
// on that handle therefore shows the write's op and not the read's.
DataStreamTransferHandle DataStreamTransferHandle::StartCopy(DataStream& source,
                                                             const DataStreamCopyOp& copy) {
    if (!copy.mpDestination) {
        ResourceLog("AsyncCopy: no destination stream");
        return DataStreamTransferHandle();
    }
    // The read names neither buffer nor allocator, so RunRead allocates the block that both halves
    // share.
    DataStreamOp read;
    read.mSize = uint32_t(copy.mSize);  // ranges of 4 GiB or more are not copied whole
    read.mOffset = copy.mSourceOffset;
    read.mPriority = copy.mPriority;
    read.mDeadline = copy.mDeadline;
    DataStreamTransferHandle readHandle = StartRead(source, read);
    if (readHandle.IsEmpty()) return readHandle;

    DataStreamOp write;
    write.mSize = uint32_t(copy.mSize);
    write.mOffset = copy.mDestinationOffset;
    write.mbFinal = copy.mbFinal;
    write.mPriority = copy.mPriority;
    write.mDeadline = copy.mDeadline;
    Record* record = NewRecord(*copy.mpDestination, write, "AsyncCopy");
    if (!record) return DataStreamTransferHandle();
    const int32_t readResult = readHandle.GetResult();
    if (readResult != eDataStreamTransfer_Ok) {
        // A failed read passes its code on; nothing is written.
        record->mResult = readResult;
    } else {
        // The write takes the bytes the read delivered.
        const DataStreamOp* done = readHandle.GetOp();
        record->mOp.mpBuffer = done->mpBuffer;
        // A short read shortens the write: with 100 bytes asked for and 60 delivered, 60 are
        // written at the destination offset.
        record->mOp.mSize = done->mDone;
        record->mResult =
            copy.mpDestination->WriteImpl(record->mOp) ? eDataStreamTransfer_Ok : eDataStreamTransfer_Failed;
    }
    // Moved in after the write, so the read's buffer lives as long as the returned handle's
    // record, whose op still points at it.
    record->mDependency = static_cast<DataStreamTransferHandle&&>(readHandle);
    return DataStreamTransferHandle(record);
}
