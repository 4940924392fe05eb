// DataStreamBuffer and DataStreamNull: a caller's block of memory as a
// stream, and the empty stream.
#include "gameengine/stream/datastreambuffer.h"

#include <algorithm>
#include <cstring>

// Transfers are plain copies to and from memory the stream does not own, cut at its end, so
// reaching past it gives a short success, not a failure. Sub-ranges are further buffers over the
// same bytes, so a write through one shows in the others.
QV_DEFINE_SIZE_CLASS_ALLOCATION(DataStreamBuffer)
QV_DEFINE_SIZE_CLASS_ALLOCATION(DataStreamNull)

uint32_t DataStreamBuffer::Span(const DataStreamOp& op) const {
    // For 100 bytes, an op of 20 at offset 90 spans 10. Testing the offset first keeps the
    // subtraction from wrapping.
    return op.mOffset >= mSize ? 0 : uint32_t(std::min<uint64_t>(op.mSize, mSize - op.mOffset));
}

bool DataStreamBuffer::ReadImpl(DataStreamOp& op) {
    if (!CheckBuffer(op, "DataStreamBuffer")) return false;
    const uint32_t len = Span(op);
    if (len) std::memcpy(op.mpBuffer, mpData + op.mOffset, len);
    op.mDone = len;
    return true;
}

bool DataStreamBuffer::WriteImpl(DataStreamOp& op) {
    if (!CheckBuffer(op, "DataStreamBuffer")) return false;
    const uint32_t len = Span(op);
    if (len) std::memcpy(mpData + op.mOffset, op.mpBuffer, len);
    op.mDone = len;
    return true;
}

void DataStreamBuffer::GetInfo(DataStreamInfo& info, uint32_t) {
    info.mKind = eDataStreamKind_Memory;
    info.mSize = mSize;
}

Ptr<DataStream> DataStreamBuffer::CreateSubStream(const DataStreamRange& range) {
    // Limited to mSize so that the new pointer never goes beyond the block's end; such a range
    // becomes an empty stream.
    const uint64_t offset = std::min(range.mOffset, mSize);
    const uint64_t size = ClampRange(mSize, range.mOffset, range.mSize);
    return Ptr<DataStream>(new DataStreamBuffer(range.mAddress, mpData + offset, size));
}

void DataStreamNull::GetInfo(DataStreamInfo& info, uint32_t) {
    info.mKind = eDataStreamKind_Memory;
    info.mSize = 0;
}
