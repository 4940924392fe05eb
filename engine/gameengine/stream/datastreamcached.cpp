// DataStreamCached: a stream over a durable source that reads from an
// in-memory copy of it (the cache) while that copy lives and holds the bytes.
#include "gameengine/stream/datastreamcached.h"

#include <algorithm>

#include "gameengine/stream/cachepageallocator.h"
#include "gameengine/stream/datastreambuffer.h"
#include "gameengine/stream/datastreamfactory.h"
#include "gameengine/stream/resourcelog.h"

// Maps a range of a durable source onto a stream of its own and picks, for each synchronous read,
// either the memory copy or the source. A request is first clipped to the range and shifted into
// source coordinates, which the copy shares, and then goes whole to one of the two. Writes,
// commits and the asynchronous calls go to the source. A non-empty write first turns off the copy
// for this stream, and later reads then go to the source.
QV_DEFINE_SIZE_CLASS_ALLOCATION(DataStreamCached)

DataStreamCached::DataStreamCached(const ResourceAddress& address, const WeakPtr<DataStream>& cache,
                                   const Ptr<DataStream>& source, uint64_t start, uint64_t size)
    : DataStream(address), mpSource(source), mCache(cache), mStart(start), mSize(size) {
    // A cache that is already gone leaves the size at 0 and the live flag false, so reads go to
    // the source from the start.
    if (DataStream* live = mCache.Get()) {
        DataStreamInfo info;
        live->GetInfo(info, kDataStreamInfo_Size);
        mCacheSize.store(info.mSize, std::memory_order_relaxed);
        mbCacheLive.store(true, std::memory_order_relaxed);
    }
}

Ptr<DataStream> DataStreamCached::Create(const ResourceAddress& address, const WeakPtr<DataStream>& cache,
                                         const Ptr<DataStream>& source, uint64_t start, uint64_t size) {
    // The other methods use mpSource without a null check, so no object may exist without one.
    if (!source) {
        ResourceLog("DataStreamCached: no source stream for %s", address.ToDebugString().c_str());
        return Ptr<DataStream>();
    }
    return Ptr<DataStream>(new DataStreamCached(address, cache, source, start, size));
}

DataStream* DataStreamCached::GetCache() const {
    return mbCacheLive.load(std::memory_order_acquire) ? mCache.Get() : nullptr;
}

void DataStreamCached::RetireCache() {
    // Both values are needed. A size of 0 turns away reads that ask for bytes, but an empty read
    // at offset 0 still passes the range test in ChooseReader, and there the flag keeps it from
    // the cache.
    mbCacheLive.store(false, std::memory_order_release);
    mCacheSize.store(0, std::memory_order_release);
}

// Clips to the range before shifting. With a start of 100 and a range size of 50, an op for 40
// bytes at offset 30 becomes 20 bytes at 130. A range size of 0 skips the clip and leaves the end
// to the source.
bool DataStreamCached::Forward(const DataStreamOp& op, DataStreamOp* out) const {
    *out = op;
    if (mSize)
        out->mSize = op.mOffset >= mSize ? 0 : uint32_t(std::min<uint64_t>(op.mSize, mSize - op.mOffset));
    // Tested by subtraction, because the sum itself would wrap round to a small, valid-looking
    // offset.
    if (op.mOffset > UINT64_MAX - mStart) return false;
    out->mOffset = op.mOffset + mStart;
    return true;
}

DataStream* DataStreamCached::ChooseReader(const DataStreamOp& forwarded) const {
    // The size was taken once: bytes the cache gained since are not trusted.
    const uint64_t cacheSize = mCacheSize.load(std::memory_order_acquire);
    // The size is compared first so that the subtraction cannot wrap. With 100 cached bytes, a
    // read of 20 at offset 90 fails the test (90 > 80) and goes to the source entirely, not split
    // between the two.
    if (forwarded.mSize <= cacheSize && forwarded.mOffset <= cacheSize - forwarded.mSize)
        if (DataStream* cache = GetCache()) return cache;
    return mpSource.get();
}

// The work is done on a shifted copy of the op, so the caller's offset and size stay as they were
// and only mDone is written back.
bool DataStreamCached::Transfer(DataStreamOp& op, bool (DataStream::*transfer)(DataStreamOp&)) {
    if (!CheckBuffer(op, "DataStreamCached")) return false;
    DataStreamOp forwarded;
    if (!Forward(op, &forwarded)) {
        // Past the end of every stream: a read there moves nothing.
        op.mDone = 0;
        return true;
    }
    // The member pointer still dispatches virtually, so the chosen stream's own override of Read
    // or ReadImpl runs.
    const bool ok = (ChooseReader(forwarded)->*transfer)(forwarded);
    op.mDone = forwarded.mDone;
    return ok;
}

bool DataStreamCached::Read(DataStreamOp& op) { return Transfer(op, &DataStream::Read); }

bool DataStreamCached::ReadImpl(DataStreamOp& op) { return Transfer(op, &DataStream::ReadImpl); }

bool DataStreamCached::WriteImpl(DataStreamOp& op) {
    if (!CheckBuffer(op, "DataStreamCached")) return false;
    DataStreamOp forwarded;
    if (!Forward(op, &forwarded)) {
        ResourceLog("DataStreamCached: a write at offset %llu of %s lies beyond any stream's reach; refused",
                    (unsigned long long)op.mOffset, GetResourceAddress().ToString().c_str());
        // Unlike a read out of reach, which succeeds with 0 bytes, a write there must report
        // failure, or the caller would take its data as stored.
        op.mDone = 0;
        return false;
    }
    // A write that fails half way may still have changed the source, so the
    // cache goes before any byte does.
    if (forwarded.mSize > 0) RetireCache();
    const bool ok = mpSource->WriteImpl(forwarded);
    op.mDone = forwarded.mDone;
    if (ok) RetireCache();
    return ok;
}

void DataStreamCached::GetInfo(DataStreamInfo& info, uint32_t flags) {
    mpSource->GetInfo(info, flags);
    // The source's size is cut to what lies behind the start, then to the range. A source of 120
    // bytes with start 100 and range size 50 reports 20.
    info.mSize = info.mSize > mStart ? info.mSize - mStart : 0;
    if (mSize) info.mSize = std::min(info.mSize, mSize);
}

Ptr<DataStream> DataStreamCached::CreateSubStream(const DataStreamRange& range) {
    // When neither this stream nor the request sets a limit, the size stays 0 and the new stream
    // runs to the source's end.
    uint64_t size = range.mSize ? range.mSize : mSize;
    if (mSize) {
        size = ClampRange(mSize, range.mOffset, range.mSize);
        // A size of 0 would mean "to the source's end": an empty range is the null stream.
        if (size == 0) return DataStreamFactory::CreateNullStream(range.mAddress);
    }
    if (range.mOffset > UINT64_MAX - mStart) {
        ResourceLog("DataStreamCached: a sub-range at offset %llu of %s lies beyond any stream's reach",
                    (unsigned long long)range.mOffset, GetResourceAddress().ToString().c_str());
        return DataStreamFactory::CreateNullStream(range.mAddress);
    }
    const uint64_t start = mStart + range.mOffset;
    // The start is already in source coordinates, so both branches hand the source, not this
    // stream, to the new one. Without a live cache there is nothing for this layer to add, and the
    // source makes the sub-stream itself.
    if (GetCache()) return Create(range.mAddress, mCache, mpSource, start, size);
    DataStreamRange sourceRange;
    sourceRange.mAddress = range.mAddress;
    sourceRange.mOffset = start;
    sourceRange.mSize = size;
    return mpSource->CreateSubStream(sourceRange);
}

DataStreamTransferHandle DataStreamCached::AsyncRead(DataStreamOp& op) {
    DataStreamOp forwarded;
    // Out of reach: this stream's own job reads nothing there.
    if (!Forward(op, &forwarded)) return DataStream::AsyncRead(op);
    // The cache is not consulted here, so a queued read does not depend on a copy whose owner may
    // drop it meanwhile.
    return mpSource->AsyncRead(forwarded);
}

DataStreamTransferHandle DataStreamCached::AsyncWrite(DataStreamOp& op) {
    DataStreamOp forwarded;
    // Out of reach: this stream's own job refuses it.
    if (!Forward(op, &forwarded)) return DataStream::AsyncWrite(op);
    // Done before the job is handed over, since it may change the source at any moment after that.
    if (forwarded.mSize > 0) RetireCache();
    return mpSource->AsyncWrite(forwarded);
}

DataStreamTransferHandle DataStreamCached::AsyncCopy(DataStreamCopyOp& copy) {
    // The base class gets the untouched copy request here, because its offset cannot be expressed
    // in the source's coordinates.
    if (copy.mSourceOffset > UINT64_MAX - mStart) return DataStream::AsyncCopy(copy);
    DataStreamCopyOp forwarded = copy;
    if (mSize)
        forwarded.mSize = copy.mSourceOffset >= mSize ? 0 : std::min(copy.mSize, mSize - copy.mSourceOffset);
    forwarded.mSourceOffset = copy.mSourceOffset + mStart;
    return mpSource->AsyncCopy(forwarded);
}

bool DataStreamCached::Commit() { return mpSource->Commit(); }

namespace DataStreamFactory {

Ptr<DataStream> CreateCachedStream(const WeakPtr<DataStream>& cache, const Ptr<DataStream>& source) {
    if (!source) {
        ResourceLog("CreateCachedStream: no source stream");
        return Ptr<DataStream>();
    }
    if (!cache.Get()) return source;
    // Start 0 and size 0 cover the whole source, which makes cache and stream offsets equal.
    return DataStreamCached::Create(source->GetResourceAddress(), cache, source, 0, 0);
}

Ptr<DataStream> CreateMemoryCopy(const Ptr<DataStream>& source) {
    if (!source) {
        ResourceLog("CreateMemoryCopy: no source stream");
        return Ptr<DataStream>();
    }
    const ResourceAddress& address = source->GetResourceAddress();
    const uint64_t size = source->GetSize();
    if (size == 0) return CreateNullStream(address);
    // Without the page allocator (tools, tests) the async heap serves the pages.
    Ptr<DataStream> copy =
        CreateMemoryStream(address, CachePageAllocator::kPageSize, CachePageAllocator::Get());
    // Copy returns the bytes it moved, and fewer than size counts as failure. The partial copy is
    // then released with its last reference on return.
    const uint64_t copied = source->Copy(copy, 0, 0, size);
    if (copied < size) {
        ResourceLog("CreateMemoryCopy: %s gave %llu of its %llu bytes; no copy made",
                    address.ToString().c_str(), (unsigned long long)copied, (unsigned long long)size);
        return Ptr<DataStream>();
    }
    return copy;
}

}  // namespace DataStreamFactory
