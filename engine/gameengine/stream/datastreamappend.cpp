// DataStreamAppendStream: several streams presented one after another.
#include "gameengine/stream/datastreamappend.h"

#include <algorithm>

#include "gameengine/stream/resourcelog.h"

// Several streams are read as one by turning an overall offset into a part and an offset inside
// it, then walking on through the following parts. Joining builds a new stream that shares the
// parts by reference and leaves the joined streams unchanged. Nothing about sizes is cached, so
// reads, copies and info each ask the parts anew.
QV_DEFINE_SIZE_CLASS_ALLOCATION(DataStreamAppendStream)

Ptr<DataStream> DataStream::CreateAppendStream(const Ptr<DataStream>& next) {
    return DataStreamAppendStream::Join(GetResourceAddress(), Ptr<DataStream>(this), next);
}

Ptr<DataStream> DataStreamAppendStream::Join(const ResourceAddress& address, const Ptr<DataStream>& first,
                                             const Ptr<DataStream>& next) {
    if (!next) {
        ResourceLog("CreateAppendStream: no stream to append");
        return Ptr<DataStream>();
    }
    auto* append = new DataStreamAppendStream(address);
    if (!append) return Ptr<DataStream>();
    Ptr<DataStream> result(append);
    append->AddPart(first);
    append->AddPart(next);
    return result;
}

void DataStreamAppendStream::AddPart(const Ptr<DataStream>& next) {
    // An append stream hands over its parts instead of itself. Since parts are only ever added
    // here, none of them is an append stream, and one level of unpacking keeps the list flat
    // however many joins are chained.
    if (auto* inner = dynamic_cast<DataStreamAppendStream*>(next.get())) {
        for (int32_t i = 0; i < inner->GetPartCount(); ++i)
            mParts.push_back(inner->GetPart(i));
        return;
    }
    mParts.push_back(next);
}

// The result holds this stream's parts, not this stream itself.
Ptr<DataStream> DataStreamAppendStream::CreateAppendStream(const Ptr<DataStream>& next) {
    return Join(GetResourceAddress(), Ptr<DataStream>(this), next);
}

// For parts of 100, 50 and 30 bytes, offset 120 gives part 1 with offset 20. Offset 200 gives the
// last part with offset 50, past its end, which callers must check. Without parts the answer is 0,
// so callers test the index too.
int32_t DataStreamAppendStream::FindPart(uint64_t* offset) {
    int32_t part = 0;
    for (; part + 1 < GetPartCount(); ++part) {
        const uint64_t size = mParts[part]->GetSize();
        if (*offset < size) break;
        *offset -= size;
    }
    return part;
}

bool DataStreamAppendStream::ReadImpl(DataStreamOp& op) {
    if (!CheckBuffer(op, "DataStreamAppendStream")) return false;
    uint64_t o = op.mOffset;
    uint64_t n = op.mSize;
    uint8_t* out = op.mpBuffer;
    // Only the first part starts at an inner offset; o = 0 makes each later one start at its
    // beginning, also after a `continue`.
    for (int32_t part = FindPart(&o); n > 0 && part < GetPartCount(); ++part, o = 0) {
        const uint64_t size = mParts[part]->GetSize();
        // Skips empty parts and an offset past the last part, and keeps size - o from wrapping.
        if (o >= size) continue;
        DataStreamOp read;
        read.mpBuffer = out;
        read.mSize = uint32_t(std::min(n, size - o));
        read.mOffset = o;
        read.mPriority = eDataStreamPriority_High;
        // A part that delivers less than its reported size fails the whole read, since going on
        // would put later data at the wrong place. Running out of parts is no failure: 80 bytes at
        // offset 90 of parts of 100 and 50 give 10 + 50, so mDone is 60.
        if (!mParts[part]->ReadImpl(read) || read.mDone < read.mSize) return false;
        op.mDone += read.mDone;
        n -= read.mDone;
        out += read.mDone;
    }
    return true;
}

bool DataStreamAppendStream::WriteImpl(DataStreamOp&) { return false; }

void DataStreamAppendStream::GetInfo(DataStreamInfo& info, uint32_t flags) {
    uint64_t total = 0;
    for (int32_t i = 0; i < GetPartCount(); ++i) {
        DataStreamInfo part;
        mParts[i]->GetInfo(part, flags);
        total += part.mSize;
        // The first part speaks for all; if it is composite itself, its inner kind is passed up.
        if (i == 0) info.mInnerKind = part.mKind == eDataStreamKind_Composite ? part.mInnerKind : part.mKind;
    }
    info.mSize = total;
    info.mKind = eDataStreamKind_Composite;
}

bool DataStreamAppendStream::CopyTo(DataStreamCopyOp& copy) {
    copy.mCopied = 0;
    uint64_t o = copy.mSourceOffset;
    uint64_t remaining = copy.mSize;
    uint64_t destination = copy.mDestinationOffset;
    for (int32_t part = FindPart(&o); remaining > 0 && part < GetPartCount(); ++part, o = 0) {
        const uint64_t size = mParts[part]->GetSize();
        if (o >= size) continue;
        DataStreamCopyOp piece;
        piece.mpDestination = copy.mpDestination;
        piece.mDestinationOffset = destination;
        piece.mSourceOffset = o;
        piece.mSize = std::min(remaining, size - o);
        piece.mPriority = copy.mPriority;
        piece.mDeadline = copy.mDeadline;
        // Only the piece that completes the requested range passes on the final flag, so the
        // destination does not see it at every part boundary.
        piece.mbFinal = piece.mSize >= remaining ? copy.mbFinal : 0;
        // Stops before the counters are updated, so mCopied holds only the parts' pieces that were
        // copied whole.
        if (!mParts[part]->CopyTo(piece) || piece.mCopied < piece.mSize) return false;
        destination += piece.mCopied;
        copy.mCopied += piece.mCopied;
        remaining -= piece.mCopied;
    }
    return true;
}
