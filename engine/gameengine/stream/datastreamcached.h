// DataStreamCached: a stream over a durable source that reads from an
// in-memory copy of it (the cache) while that copy lives and holds the bytes.
#pragma once

#include <atomic>
#include <cstdint>

#include "gameengine/stream/datastream.h"

// The cache holds the source's bytes at the source's offsets and is only
// observed (a weak pointer): its owner may drop it at any time, and reads
// then go to the source. Writes go to the source and retire the cache for
// good, since it no longer matches. Each op is served by one stream only.
// A weak pointer cannot be turned into a counted one without a race, so the
// cache must not be destroyed while another thread reads through this stream.
class DataStreamCached final : public DataStream {
public:
    // Over [start, start + size) of the source (size 0: to its end); the
    // cache size is taken from the cache now. Null without a source.
    static Ptr<DataStream> Create(const ResourceAddress& address, const WeakPtr<DataStream>& cache,
                                  const Ptr<DataStream>& source, uint64_t start, uint64_t size);

    bool Read(DataStreamOp& op) override;
    bool ReadImpl(DataStreamOp& op) override;
    bool WriteImpl(DataStreamOp& op) override;
    void GetInfo(DataStreamInfo& info, uint32_t flags) override;
    Ptr<DataStream> CreateSubStream(const DataStreamRange& range) override;
    using DataStream::CreateSubStream;
    DataStreamTransferHandle AsyncRead(DataStreamOp& op) override;
    // Retires the cache as a synchronous write does: the bytes it holds are
    // about to be stale.
    DataStreamTransferHandle AsyncWrite(DataStreamOp& op) override;
    DataStreamTransferHandle AsyncCopy(DataStreamCopyOp& copy) override;
    // What was written through this stream is the source's to commit.
    bool Commit() override;

    // The cache while it lives and has not been retired by a write; else null.
    DataStream* GetCache() const;
    // Test double's entry: the engine never calls this; tests read the cache's size.
    uint64_t GetCacheSize() const { return mCacheSize.load(std::memory_order_acquire); }
    // Test double's entry: the engine never calls this; tests read the stream's range.
    uint64_t GetStart() const { return mStart; }
    // Test double's entry: the engine never calls this; tests read the stream's range.
    uint64_t GetRangeSize() const { return mSize; }

    QV_POOLED_ALLOCATION();

private:
    DataStreamCached(const ResourceAddress& address, const WeakPtr<DataStream>& cache,
                     const Ptr<DataStream>& source, uint64_t start, uint64_t size);

    // The op moved into the source's (and the cache's) coordinates; false
    // when its offset lies beyond any stream's reach.
    bool Forward(const DataStreamOp& op, DataStreamOp* out) const;
    // The stream that serves a forwarded read.
    DataStream* ChooseReader(const DataStreamOp& forwarded) const;
    void RetireCache();
    // One read on the forwarded op through the chosen stream; mDone comes back.
    bool Transfer(DataStreamOp& op, bool (DataStream::*transfer)(DataStreamOp&));

    Ptr<DataStream> mpSource;
    // Cleared only by the destructor: a write retires the cache through
    // mCacheSize alone, so that reads on other threads never race a reset.
    WeakPtr<DataStream> mCache;
    // 0 once retired (mbCacheLive tells a retired cache from an empty one).
    std::atomic<uint64_t> mCacheSize{0};
    std::atomic<bool> mbCacheLive{false};
    uint64_t mStart;
    uint64_t mSize;
};

namespace DataStreamFactory {

// The source itself (one more reference) when the cache is empty or gone,
// else a DataStreamCached over both under the source's address.
// Specified with no engine user named.
Ptr<DataStream> CreateCachedStream(const WeakPtr<DataStream>& cache, const Ptr<DataStream>& source);
// The whole source copied into a memory stream of CachePageAllocator pages
// under the source's address: a null stream for an empty source, and null
// (with a log line) when the copy could not be completed, so that a caller
// never swaps a source for a cut-off copy of it.
Ptr<DataStream> CreateMemoryCopy(const Ptr<DataStream>& source);

}  // namespace DataStreamFactory
