// Data streams: the DataStream interface, its request records (DataStreamOp,
// DataStreamCopyOp, DataStreamRange, DataStreamInfo) and DataStreamCursor.
#include "gameengine/stream/datastream.h"

#include <algorithm>
#include <cstdint>

#include "gameengine/core/data/bytebuffer.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/core/base/threadscratch.h"
#include "gameengine/stream/datastreamsubstream.h"
#include "gameengine/stream/iojobs.h"
#include "gameengine/stream/resourcelog.h"

namespace {

// Base-class transfers become I/O jobs: Read and Write wait for theirs, while the Async calls
// return a handle. Copies and checksums are built on these as loops over bounded chunks, which
// advance by the bytes an op reports in mDone, not by the size asked for. They call the virtual
// Read and Write, so a kind that overrides those is copied and checksummed its own way. Ops carry
// their own offsets; only DataStreamCursor keeps a position, moved after each successful transfer.
constexpr uint32_t kCopyChunkBytes = 0x80000;
constexpr uint32_t kCopyMinScratchBytes = 0x2000;
constexpr uint32_t kChecksumChunkBytes = 0x80000;

// The copy buffer: the thread's scratch when enough of it is free, else a
// small heap block.
void* AllocateCopyBuffer(TempBuffer& buffer, uint32_t* chunk) {
    // The 16 bytes set aside cover the alignment step, and the mask keeps the chunk a multiple of
    // 16. With 12293 bytes free the chunk is 12277 rounded down to 12272; with 1 MiB free it is
    // capped at kCopyChunkBytes.
    const uint64_t free = ThreadScratch::GetFreeBytes();
    if (free >= kCopyMinScratchBytes + 16) {
        // Room for the alignment step keeps the block inside the scratch.
        *chunk = uint32_t(std::min<uint64_t>((free - 16) & ~uint64_t(15), kCopyChunkBytes));
        if (void* p = buffer.Allocate(int32_t(*chunk), 16)) return p;
    }
    *chunk = kCopyMinScratchBytes;
    // Also reached when the larger allocation fails, so *chunk is set again: the caller sizes its
    // reads by it and must not exceed this block.
    return buffer.Allocate(int32_t(*chunk), 32);
}

}  // namespace

DataStream::~DataStream() = default;

void DataStream::AdjustRefCount(int delta) {
    // fetch_add returns the count before the change, so adding delta gives the count this very
    // call produced, and only the call that reaches 0 deletes. Loading mRefCount separately could
    // let two threads both see 0. The count starts at 0, so the first Ptr brings it to 1.
    if (mRefCount.fetch_add(delta, std::memory_order_acq_rel) + delta == 0) delete this;
}

bool DataStream::CheckBuffer(const DataStreamOp& op, const char* kind) {
    // An op of 0 bytes passes without a buffer, since nothing will be read from or written to it.
    if (op.mpBuffer || op.mSize == 0) return true;
    ResourceLog("%s: a transfer of %u bytes at offset %llu has no buffer; refused", kind, op.mSize,
                (unsigned long long)op.mOffset);
    return false;
}

bool DataStream::ReadSync(DataStreamOp& op) { return ReadJob::RunSynchronously(this, op); }

bool DataStream::WriteSync(DataStreamOp& op) { return WriteJob::RunSynchronously(this, op); }

bool DataStream::Read(DataStreamOp& op) { return ReadSync(op); }

bool DataStream::Write(DataStreamOp& op) { return WriteSync(op); }

// One buffer serves both directions, so each chunk is fully written before the next read. With a
// 0x80000-byte chunk, a copy of 0x120000 bytes runs as 0x80000, 0x80000 and 0x20000. A source that
// ends early, or a short write, still answers true, so callers must compare mCopied with mSize.
bool DataStream::CopyTo(DataStreamCopyOp& copy) {
    copy.mCopied = 0;
    if (!copy.mpDestination) {
        ResourceLog("CopyTo: no destination stream");
        return false;
    }
    TempBuffer temp;
    uint32_t chunk = 0;
    auto* buffer = static_cast<uint8_t*>(AllocateCopyBuffer(temp, &chunk));
    if (!buffer) {
        ResourceLog("CopyTo: no memory for a %u-byte copy buffer", chunk);
        return false;
    }
    uint64_t remaining = copy.mSize;
    uint64_t copied = 0;
    DataStreamOp read;
    read.mpBuffer = buffer;
    read.mPriority = copy.mPriority;
    read.mDeadline = copy.mDeadline;
    read.mpWorker = copy.mpWorker;
    // A copy of size 0 still issues this read, of 0 bytes; mDone stays 0, the loop is skipped and
    // the read's answer is returned.
    read.mSize = uint32_t(std::min<uint64_t>(remaining, chunk));
    read.mOffset = copy.mSourceOffset;
    bool result = Read(read);
    while (result && read.mDone > 0) {
        const uint32_t n = read.mDone;
        DataStreamOp write;
        write.mpBuffer = buffer;
        write.mSize = n;
        write.mOffset = copy.mDestinationOffset + copied;
        // Only the chunk that covers all that remains carries the caller's final flag. If the
        // source ends before the range does, no write carries it.
        write.mbFinal = n >= remaining ? copy.mbFinal : 0;
        write.mPriority = copy.mPriority;
        write.mDeadline = copy.mDeadline;
        write.mpWorker = copy.mpWorker;
        result = copy.mpDestination->Write(write);
        // Added before the result is checked, so bytes a failing write did report still count in
        // mCopied.
        copied += write.mDone;
        // The min keeps the unsigned remainder from wrapping around if a write reports more than
        // was left.
        remaining -= std::min<uint64_t>(write.mDone, remaining);
        if (!result || write.mDone < n || remaining == 0) break;
        read.mSize = uint32_t(std::min<uint64_t>(remaining, chunk));
        read.mOffset = copy.mSourceOffset + copied;
        // Cleared so that the previous chunk's count cannot pass for new data in the loop
        // condition.
        read.mDone = 0;
        result = Read(read);
    }
    copy.mCopied = copied;
    return result;
}

Ptr<DataStream> DataStream::CreateSubStream(const DataStreamRange& range) {
    // The whole stream under its own address needs no wrapper, so the stream itself is returned. A
    // different address gets a substream even for the full range, because the address belongs to
    // the stream object.
    if (range.mAddress == mAddress && range.mOffset == 0 && range.mSize == 0) return Ptr<DataStream>(this);
    return DataStreamSubStream::Create(range.mAddress, Ptr<DataStream>(this), range.mOffset, range.mSize);
}

Ptr<DataStream> DataStream::CreateSubStream(uint64_t offset, uint64_t size) {
    DataStreamRange range;
    range.mAddress = mAddress;
    range.mOffset = offset;
    range.mSize = size;
    return CreateSubStream(range);
}

bool DataStream::Truncate(uint64_t) { return false; }

bool DataStream::Commit() { return true; }

DataStreamTransferHandle DataStream::AsyncRead(DataStreamOp& op) { return ReadJob::Create(this, op, 0); }

DataStreamTransferHandle DataStream::AsyncWrite(DataStreamOp& op) { return WriteJob::Create(this, op, 0); }

DataStreamTransferHandle DataStream::AsyncCopy(DataStreamCopyOp& copy) {
    if (!copy.mpDestination) {
        ResourceLog("AsyncCopy: no destination stream");
        return DataStreamTransferHandle();
    }
    DataStreamOp read;
    read.mSize = uint32_t(copy.mSize);  // ranges of 4 GiB or more are not copied whole
    read.mOffset = copy.mSourceOffset;
    read.mPriority = copy.mPriority;
    read.mDeadline = copy.mDeadline;
    // Through AsyncRead, so that kinds that read in their own way (the
    // container) are copied as they read.
    const DataStreamTransferHandle readJob = AsyncRead(read);

    // Neither op names a buffer: the read allocates its own, and the write job is given the read's
    // handle to take the data from. Both sizes come from the same cast, so they agree.
    DataStreamOp write;
    write.mSize = uint32_t(copy.mSize);
    write.mOffset = copy.mDestinationOffset;
    write.mbFinal = copy.mbFinal;
    write.mPriority = copy.mPriority;
    write.mDeadline = copy.mDeadline;
    return WriteCopyJob::Create(readJob, copy.mpDestination.get(), write, 0);
}

uint64_t DataStream::Copy(const Ptr<DataStream>& destination, uint64_t destinationOffset,
                          uint64_t sourceOffset, uint64_t size) {
    DataStreamCopyOp copy;
    copy.mpDestination = destination;
    copy.mDestinationOffset = destinationOffset;
    copy.mSourceOffset = sourceOffset;
    // Size 0 asks for the full stream size even when sourceOffset is not 0; the copy then ends
    // where the source does. From offset 100 of a 1000-byte stream, 900 bytes arrive.
    copy.mSize = size ? size : GetSize();
    copy.mPriority = eDataStreamPriority_High;
    // The answer is dropped: the returned count is how callers notice a failed or short copy.
    CopyTo(copy);
    return copy.mCopied;
}

uint64_t DataStream::CopyAllAndCommit(const Ptr<DataStream>& source, const Ptr<DataStream>& destination) {
    if (!source || !destination) return 0;
    const uint64_t size = source->GetSize();
    if (size == 0) return 0;
    const uint64_t copied = source->Copy(destination, 0, 0, size);
    if (copied < size) {
        // A read that failed or came up short would leave a cut-off copy.
        if (copied > 0)
            ResourceLog("copy of %s stopped after %llu of %llu bytes; the target keeps what it held",
                        source->GetResourceAddress().ToString().c_str(), (unsigned long long)copied,
                        (unsigned long long)size);
        return 0;
    }
    // A failed commit also answers 0, so a nonzero result means the data is both complete and
    // committed.
    return destination->Commit() ? copied : 0;
}

uint64_t DataStream::GetSize() {
    DataStreamInfo info;
    GetInfo(info, kDataStreamInfo_Size);
    return info.mSize;
}

namespace {

// Reads [offset, end) in priority-1 ops of up to `chunk` bytes and hands each
// chunk read to `use`; stops at the end, at a failed read (which adds
// nothing) or after a short one.
// Specified with no engine user named: DataStream::ComputeCRC32's and ComputeCRC64's read.
template <class Use>
void ReadInChunks(DataStream& stream, uint64_t offset, uint64_t end, uint32_t chunk, const char* who,
                  Use use) {
    TempBuffer temp;
    auto* buffer = static_cast<uint8_t*>(temp.Allocate(int32_t(chunk), 16));
    if (!buffer) {
        ResourceLog("%s: no memory for the read buffer", who);
        return;
    }
    for (uint64_t at = offset; at < end;) {
        DataStreamOp op;
        op.mpBuffer = buffer;
        op.mSize = uint32_t(std::min<uint64_t>(chunk, end - at));
        op.mOffset = at;
        op.mPriority = eDataStreamPriority_High;
        if (!stream.Read(op)) break;
        use(buffer, op.mDone);
        // A short read marks the end of the data. This is what ends a loop whose `end` lies far
        // beyond the stream; when the stream's length is an exact multiple of the chunk, one more
        // read of 0 bytes is needed to find out.
        if (op.mDone < op.mSize) break;
        at += op.mDone;
    }
}

}  // namespace

uint32_t DataStream::ComputeCRC32(const Ptr<DataStream>& stream, uint32_t start) {
    if (!stream) return 0;
    uint32_t crc = start;
    // No size is asked for: the open end makes the loop run until a read comes up short. Passing
    // an earlier result as `start` continues that checksum over this stream.
    ReadInChunks(*stream, 0, UINT64_MAX, kChecksumChunkBytes, "ComputeCRC32",
                 [&](const uint8_t* data, uint32_t n) { crc = ::ComputeCRC32(crc, data, n); });
    return crc;
}

uint64_t DataStream::ComputeCRC64(const Ptr<DataStream>& stream, uint64_t start, uint64_t offset,
                                  uint64_t size) {
    if (!stream) return 0;
    const uint64_t streamSize = stream->GetSize();
    if (size == 0) size = streamSize;
    // Must come before the subtraction below, which would wrap for an offset past the end. An
    // empty range leaves the checksum at `start`.
    if (offset >= streamSize) return start;
    // Clamping the length before adding it avoids overflow for huge sizes. For 1000 bytes, offset
    // 900 and size 0, the size becomes 1000, is cut to 100, and the end is 1000.
    const uint64_t end = offset + std::min(size, streamSize - offset);
    uint64_t crc = start;
    ReadInChunks(*stream, offset, end, uint32_t(std::min<uint64_t>(end - offset, kChecksumChunkBytes)),
                 "ComputeCRC64",
                 [&](const uint8_t* data, uint32_t n) { crc = ::ComputeCRC64(crc, data, n); });
    return crc;
}

void DataStream::RenewView(Ptr<DataStream>* stream) {
    if (!stream || !*stream) return;
    // Offset and size stay 0, which means everything. What comes back depends on the kind's
    // CreateSubStream: the base one answers with the same stream, DataStreamBuffer with a new one.
    DataStreamRange range;
    range.mAddress = (*stream)->GetResourceAddress();
    *stream = (*stream)->CreateSubStream(range);
}

uint32_t DataStream::ReadAll(ByteBuffer& buffer, const Ptr<DataStream>& stream) {
    if (!stream) return 0;
    const uint64_t size = stream->GetSize();
    if (size == 0) return 0;
    // An op's size has 32 bits, so the casts below would silently cut a larger one.
    if (size > UINT32_MAX) {
        ResourceLog("ReadAll: %s holds %llu bytes, more than one read moves; not read",
                    stream->GetResourceAddress().ToString().c_str(), (unsigned long long)size);
        return 0;
    }
    if (!buffer.Allocate(uint32_t(size), nullptr, 16)) return 0;
    DataStreamOp op;
    op.mpBuffer = buffer.GetData();
    op.mSize = uint32_t(size);
    op.mPriority = eDataStreamPriority_High;
    if (!stream->Read(op)) return 0;
    // May be less than the buffer's size after a short read; the buffer is not shrunk, so callers
    // must go by this count.
    return op.mDone;
}

// ---------------------------------------------------------------------------
// DataStreamCursor

bool DataStreamCursor::Transfer(void* buffer, uint32_t size, bool write, bool final, uint32_t* count) {
    if (!mpStream) return false;
    DataStreamOp op;
    op.mpBuffer = static_cast<uint8_t*>(buffer);
    op.mSize = size;
    op.mOffset = mPosition;
    op.mbFinal = final ? 1 : 0;
    op.mPriority = eDataStreamPriority_High;
    op.mpWorker = mpWorker;
    const bool ok = write ? mpStream->Write(op) : mpStream->Read(op);
    if (!ok) return false;
    // Moves by what was transferred: asking for 100 bytes with 40 left advances the position by
    // 40.
    mPosition += op.mDone;
    if (count) *count = op.mDone;
    return true;
}

bool DataStreamCursor::Read(void* buffer, uint32_t size, uint32_t* count) {
    return Transfer(buffer, size, false, false, count);
}

bool DataStreamCursor::Write(const void* buffer, uint32_t size, uint32_t* count, bool final) {
    return Transfer(const_cast<void*>(buffer), size, true, final, count);
}

bool DataStreamCursor::ReadU64(uint64_t* value) {
    uint32_t done = 0;
    // A short read answers false but has still moved the position: with 5 bytes left, it advances
    // by 5. The bytes go straight into the value, in the machine's own order.
    return Transfer(value, sizeof(*value), false, false, &done) && done == sizeof(*value);
}

bool DataStreamCursor::WriteU32(const uint32_t* value) {
    uint32_t done = 0;
    return Transfer(const_cast<uint32_t*>(value), sizeof(*value), true, false, &done) &&
           done == sizeof(*value);
}
