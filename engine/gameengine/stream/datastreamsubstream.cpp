// DataStreamSubStream: a byte range of another stream.
#include "gameengine/stream/datastreamsubstream.h"

#include <algorithm>

#include "gameengine/stream/datastreambuffer.h"

// Each call is translated into the source's coordinates and handed to the source stream. The
// object holds no data or position of its own, only the source, a start and a size, and no method
// here changes them. A size of 0 means open-ended, so the clamps are skipped for it. Synchronous
// calls copy the finished count back into the caller's op.
QV_DEFINE_SIZE_CLASS_ALLOCATION(DataStreamSubStream)

Ptr<DataStream> DataStreamSubStream::Create(const ResourceAddress& address, const Ptr<DataStream>& source,
                                            uint64_t start, uint64_t size) {
    if (!source) return Ptr<DataStream>();
    return Ptr<DataStream>(new DataStreamSubStream(address, source, start, size));
}

// With start 100 and size 50, an op at offset 40 for 20 bytes becomes offset 140 for 10 bytes; at
// offset 50 or later its size becomes 0.
DataStreamOp DataStreamSubStream::Forward(const DataStreamOp& op) const {
    DataStreamOp out = op;
    if (mSize)
        out.mSize = op.mOffset >= mSize ? 0 : uint32_t(std::min<uint64_t>(op.mSize, mSize - op.mOffset));
    out.mOffset = op.mOffset + mStart;
    return out;
}

DataStreamCopyOp DataStreamSubStream::Forward(const DataStreamCopyOp& copy) const {
    DataStreamCopyOp out = copy;
    if (mSize) out.mSize = copy.mSourceOffset >= mSize ? 0 : std::min(copy.mSize, mSize - copy.mSourceOffset);
    out.mSourceOffset = copy.mSourceOffset + mStart;
    return out;
}

// The member pointer still dispatches virtually, so the source runs its own override of whichever
// transfer was asked for.
bool DataStreamSubStream::Transfer(DataStreamOp& op, bool (DataStream::*transfer)(DataStreamOp&)) {
    DataStreamOp out = Forward(op);
    const bool ok = (mpSource.get()->*transfer)(out);
    op.mDone = out.mDone;
    return ok;
}

bool DataStreamSubStream::Read(DataStreamOp& op) { return Transfer(op, &DataStream::Read); }

bool DataStreamSubStream::Write(DataStreamOp& op) { return Transfer(op, &DataStream::Write); }

bool DataStreamSubStream::ReadImpl(DataStreamOp& op) { return Transfer(op, &DataStream::ReadImpl); }

bool DataStreamSubStream::WriteImpl(DataStreamOp& op) { return Transfer(op, &DataStream::WriteImpl); }

void DataStreamSubStream::GetInfo(DataStreamInfo& info, uint32_t flags) {
    mpSource->GetInfo(info, flags);
    // A source of 120 bytes with start 100 and size 50 reports 20: the range may reach past the
    // source's end.
    info.mSize = info.mSize > mStart ? info.mSize - mStart : 0;
    if (mSize) info.mSize = std::min(info.mSize, mSize);
}

bool DataStreamSubStream::CopyTo(DataStreamCopyOp& copy) {
    DataStreamCopyOp out = Forward(copy);
    const bool ok = mpSource->CopyTo(out);
    copy.mCopied = out.mCopied;
    return ok;
}

Ptr<DataStream> DataStreamSubStream::CreateSubStream(const DataStreamRange& range) {
    // An open-ended parent has no size to clamp against, so the requested size passes unchanged
    // and 0 stays open-ended.
    uint64_t size = range.mSize ? range.mSize : mSize;
    if (mSize) {
        size = ClampRange(mSize, range.mOffset, range.mSize);
        // A size of 0 would mean "to the source's end": an empty range is the null stream.
        if (size == 0) return Ptr<DataStream>(new DataStreamNull(range.mAddress));
    }
    return Ptr<DataStream>(new DataStreamSubStream(range.mAddress, mpSource, mStart + range.mOffset, size));
}

// The caller's op is not updated; the count is read from the handle's result data.
DataStreamTransferHandle DataStreamSubStream::AsyncRead(DataStreamOp& op) {
    DataStreamOp out = Forward(op);
    return mpSource->AsyncRead(out);
}

DataStreamTransferHandle DataStreamSubStream::AsyncWrite(DataStreamOp& op) {
    DataStreamOp out = Forward(op);
    return mpSource->AsyncWrite(out);
}

DataStreamTransferHandle DataStreamSubStream::AsyncCopy(DataStreamCopyOp& copy) {
    DataStreamCopyOp out = Forward(copy);
    return mpSource->AsyncCopy(out);
}

bool DataStreamSubStream::Commit() { return mpSource->Commit(); }
