// Cached streams: reads served by the cache or by the source, ranges, writes
// that retire the cache, sub-ranges, and whole-stream memory copies.
#include "gameengine/stream/datastreamcached.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "core/jobtest.h"
#include "gameengine/stream/cachepageallocator.h"
#include "gameengine/stream/datastreambuffer.h"
#include "gameengine/stream/datastreamfactory.h"
#include "gameengine/stream/datastreammemory.h"
#include "gameengine/stream/datastreamsubstream.h"
#include "resourcetest.h"

namespace {

// The cache is shorter than the source on purpose: offsets 1000 to 1999 exist in the source alone,
// which gives the tests reads that end at, cross or lie past the cache's end.
constexpr uint64_t kCacheBytes = 1000;
constexpr uint64_t kSourceBytes = 2000;

// The source's bytes and the cache's differ, so a read shows which served it.
uint8_t SourceByte(uint64_t i) { return uint8_t(i * 7 + 1); }
// A byte never equals its own complement, so the two patterns disagree at every index and a single
// byte is enough to identify the server. Index 0 gives 1 from the source and 254 from the cache.
uint8_t CacheByte(uint64_t i) { return uint8_t(~SourceByte(i)); }

// A file-like source that counts the reads it serves and records the
// asynchronous requests it is handed (without running them).
class CountingSource : public DataStream {
public:
    struct AsyncRequest {
        char kind;  // 'r', 'w' or 'c'
        uint64_t offset;
        uint64_t size;
    };

    // The address given here is the one Cached() passes on to the streams it creates.
    explicit CountingSource(uint64_t size) : DataStream(ResourceAddress("memory:source.bin")), mBytes(size) {
        for (uint64_t i = 0; i < size; ++i)
            mBytes[i] = SourceByte(i);
    }

    // Running into the end counts as success, with mDone telling how much came. With 2000 bytes, a
    // read of 100 at 1950 returns true and mDone 50, and a read at 2000 returns true and 0.
    bool ReadImpl(DataStreamOp& op) override {
        ++mReads;
        op.mDone = 0;
        // This test has to precede the subtraction below, which is unsigned and would wrap to a
        // huge length for an offset past the end.
        if (op.mOffset >= mBytes.size()) return true;
        op.mDone = uint32_t(std::min<uint64_t>(op.mSize, mBytes.size() - op.mOffset));
        std::memcpy(op.mpBuffer, mBytes.data() + op.mOffset, op.mDone);
        return true;
    }
    // The call is counted before the failure switch is looked at, so mWrites counts attempts,
    // failed ones included. A write that ends past the last byte makes the source grow.
    bool WriteImpl(DataStreamOp& op) override {
        ++mWrites;
        op.mDone = 0;
        if (mbFailWrites) return false;
        // Growing comes before the copy because resize may move the storage; data() is then taken
        // from the final block.
        if (op.mOffset + op.mSize > mBytes.size()) mBytes.resize(op.mOffset + op.mSize);
        std::memcpy(mBytes.data() + op.mOffset, op.mpBuffer, op.mSize);
        op.mDone = op.mSize;
        return true;
    }
    // The flags are ignored and three fields are filled. The base position and the kind are
    // recognisable marks, which InfoIsTheSourcesCutToTheRange expects to find unchanged behind a
    // cached stream.
    void GetInfo(DataStreamInfo& info, uint32_t) override {
        info.mSize = mBytes.size();
        info.mBasePosition = 4096;
        info.mKind = eDataStreamKind_File;
    }
    // Only the request is noted: no buffer is filled and the handle is a default one, so tests
    // using this source look at mAsync instead of waiting for a result.
    DataStreamTransferHandle AsyncRead(DataStreamOp& op) override {
        mAsync.push_back({'r', op.mOffset, op.mSize});
        return DataStreamTransferHandle();
    }
    DataStreamTransferHandle AsyncWrite(DataStreamOp& op) override {
        mAsync.push_back({'w', op.mOffset, op.mSize});
        return DataStreamTransferHandle();
    }
    // The offset recorded is the one in the source; the destination and its offset are not kept.
    DataStreamTransferHandle AsyncCopy(DataStreamCopyOp& copy) override {
        mAsync.push_back({'c', copy.mSourceOffset, copy.mSize});
        return DataStreamTransferHandle();
    }
    bool Commit() override {
        ++mCommits;
        return true;
    }

    // Public so that tests can inspect the stored bytes directly, without a Read that would change
    // the count.
    std::vector<uint8_t> mBytes;
    // Reads may come from several threads at once.
    int Reads() const { return mReads.load(std::memory_order_relaxed); }

    // Atomic because ReadsFromSeveralThreadsEachTakeTheirOwnServer drives this source from three
    // threads. Relaxed order suffices for a plain tally that publishes no other data. The
    // remaining counters are plain, as the tests touch them from one thread.
    std::atomic<int> mReads{0};
    int mWrites = 0, mCommits = 0;
    bool mbFailWrites = false;
    std::vector<AsyncRequest> mAsync;
};

// Holds a 2000-byte source and a 1000-byte cache with different contents. mpCache is the fixture's
// strong reference to the cache, while cached streams get a weak one, so a test ends the cache's
// life by clearing mpCache.
class CachedStream : public ::testing::Test {
protected:
    void SetUp() override {
        restest::InitializeMemory();
        // The raw pointer gives access to the counters and switches that DataStream does not have.
        // It owns nothing and stays valid through the reference that mpSource takes on the next
        // line.
        mpSourceObject = new CountingSource(kSourceBytes);
        mpSource = mpSourceObject;
        mpCache = DataStreamFactory::CreateMemoryStream(ResourceAddress("memory:cache"), nullptr);
        std::vector<uint8_t> bytes(kCacheBytes);
        for (uint64_t i = 0; i < kCacheBytes; ++i)
            bytes[i] = CacheByte(i);
        // The memory stream starts without contents and gets its 1000 bytes from this write. It
        // must happen before Cached() is called, because a cached stream takes the cache's size
        // when it is created.
        WriteTo(mpCache, 0, bytes.data(), uint32_t(bytes.size()));
    }

    // True only when the stream accepted the write and took every byte, so a short write counts as
    // a failure.
    static bool WriteTo(const Ptr<DataStream>& s, uint64_t offset, const void* data, uint32_t size) {
        DataStreamOp op;
        // The op has one non-const buffer pointer for both directions; the cast is needed to pass
        // constant data to a write.
        op.mpBuffer = static_cast<uint8_t*>(const_cast<void*>(data));
        op.mSize = size;
        op.mOffset = offset;
        return s->Write(op) && op.mDone == size;
    }
    // One byte read straight from a stream (0xEE when nothing came).
    static uint8_t ByteAt(const Ptr<DataStream>& s, uint64_t offset) {
        uint8_t byte = 0xEE;
        DataStreamOp op;
        op.mpBuffer = &byte;
        op.mSize = 1;
        op.mOffset = offset;
        EXPECT_TRUE(s->Read(op));
        return byte;
    }
    // The cache grows by 500 bytes after the cached stream took its size.
    void GrowCache() {
        // The pattern goes on from index 1000, so bytes 1000 to 1499 of the grown cache are still
        // recognised as cache bytes by ReadAndIdentify.
        std::vector<uint8_t> more(500);
        for (uint64_t i = 0; i < more.size(); ++i)
            more[i] = CacheByte(kCacheBytes + i);
        ASSERT_TRUE(WriteTo(mpCache, kCacheBytes, more.data(), uint32_t(more.size())));
    }
    // A size of 0 leaves the range open up to the source's end. Each call makes a new object that
    // notes the cache's size at that moment, so the order of this call and GrowCache matters.
    Ptr<DataStream> Cached(uint64_t start = 0, uint64_t size = 0) {
        return DataStreamCached::Create(mpSource->GetResourceAddress(), WeakPtr<DataStream>(mpCache.get()),
                                        mpSource, start, size);
    }
    // Gives null when the stream is of another type, which is how tests detect that the plain
    // source or another kind of stream was handed out.
    static DataStreamCached* AsCached(const Ptr<DataStream>& s) {
        return dynamic_cast<DataStreamCached*>(s.get());
    }

    // Reads through `s` and tells which stream the bytes came from.
    enum Server { eNone, eCache, eSource, eMixed };
    // `start` is not passed to the read. It must repeat the start of the range behind `s`, since
    // the expected bytes depend on the absolute position start + offset + i.
    Server ReadAndIdentify(const Ptr<DataStream>& s, uint64_t start, uint64_t offset, uint32_t length,
                           uint32_t* done) {
        // The filler makes any write beyond mDone visible in the loop further down.
        std::vector<uint8_t> buffer(length, 0xAB);
        DataStreamOp op;
        op.mpBuffer = buffer.data();
        op.mSize = length;
        op.mOffset = offset;
        EXPECT_TRUE(s->Read(op));
        *done = op.mDone;
        // Both candidates begin as possible when something was read, and every byte then rules out
        // at least one. With nothing read both stay false, which ends in eNone.
        bool cache = op.mDone > 0, source = op.mDone > 0;
        for (uint32_t i = 0; i < op.mDone; ++i) {
            cache = cache && buffer[i] == CacheByte(start + offset + i);
            source = source && buffer[i] == SourceByte(start + offset + i);
        }
        for (uint32_t i = op.mDone; i < length; ++i)
            EXPECT_EQ(buffer[i], 0xAB) << "a byte past those read was written at " << i;
        // eMixed means that neither pattern fitted throughout: bytes from both streams, or from a
        // wrong position.
        return cache ? eCache : source ? eSource : op.mDone ? eMixed : eNone;
    }

    CountingSource* mpSourceObject = nullptr;
    Ptr<DataStream> mpSource;
    Ptr<DataStream> mpCache;
};

// ---------------------------------------------------------------------------
// Which stream serves a read

struct ReadCase {
    const char* name;
    uint64_t start, size;  // the cached stream's range
    // Relative to the start of the range, not to the source.
    uint64_t offset;
    uint32_t length;
    uint32_t done;
    bool byCache;  // else by the source (ignored when nothing is read)
};

// Ranges are applied before the server is chosen. Start 400 with size 500 ends at 900, so 200
// bytes at offset 400 become the 100 bytes at 800 to 899, which the cache holds. Start 400 with
// offset 500 covers 900 to 1099, which crosses 1000 and goes to the source. In the last case 100 +
// (UINT64_MAX - 50) would wrap to 49, a position inside the cache, so the expected 0 bytes show
// that the overflow is caught.
TEST_F(CachedStream, ReadsAreServedByTheCacheOnlyWhenItHoldsEveryByte) {
    const ReadCase cases[] = {
        {"inside the cache", 0, 0, 900, 100, 100, true},
        {"up to the cache's end", 0, 0, 0, 1000, 1000, true},
        {"across the cache's end", 0, 0, 900, 200, 200, false},
        {"past the cache", 0, 0, 1500, 100, 100, false},
        {"across the source's end", 0, 0, 1950, 100, 50, false},
        {"at the source's end", 0, 0, 2000, 10, 0, false},
        {"far past every end", 0, 0, 1ull << 40, 10, 0, false},
        {"zero bytes", 0, 0, 500, 0, 0, true},
        {"a range inside the cache", 400, 500, 400, 200, 100, true},
        {"a range reaching past the cache", 400, 1000, 500, 200, 200, false},
        {"a range that cuts the read to the cache", 900, 100, 0, 500, 100, true},
        {"past a range's end", 400, 500, 600, 10, 0, false},
        {"an offset beyond any reach", 100, 0, UINT64_MAX - 50, 10, 0, false},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        Ptr<DataStream> s = Cached(c.start, c.size);
        // The cases share one source, so the check below uses the difference and not the running
        // total.
        const int readsBefore = mpSourceObject->Reads();
        uint32_t done = 0;
        const Server server = ReadAndIdentify(s, c.start, c.offset, c.length, &done);
        EXPECT_EQ(done, c.done);
        if (c.done) {
            EXPECT_EQ(server, c.byCache ? eCache : eSource);
            // A read that crosses the cache's end costs exactly one source read and yields source
            // bytes throughout: it is handed over whole, not split at byte 1000.
            EXPECT_EQ(mpSourceObject->Reads() - readsBefore, c.byCache ? 0 : 1);
        }
    }
}

// Calls ReadImpl directly, without going through Read. The same op is used twice with only its
// size changed: 900 + 100 ends exactly at the cache's end, while 900 + 200 passes it.
TEST_F(CachedStream, ReadImplChoosesTheSameWay) {
    Ptr<DataStream> s = Cached();
    uint8_t buffer[200];
    DataStreamOp op;
    op.mpBuffer = buffer;
    op.mSize = 100;
    op.mOffset = 900;
    ASSERT_TRUE(s->ReadImpl(op));
    EXPECT_EQ(op.mDone, 100u);
    EXPECT_EQ(buffer[0], CacheByte(900));
    EXPECT_EQ(mpSourceObject->Reads(), 0);
    op.mSize = 200;
    ASSERT_TRUE(s->ReadImpl(op));
    EXPECT_EQ(op.mDone, 200u);
    // Index 199 of a read at 900 is source byte 1099.
    EXPECT_EQ(buffer[199], SourceByte(1099));
    EXPECT_EQ(mpSourceObject->Reads(), 1);
}

TEST_F(CachedStream, ARequestWithoutABufferIsRefused) {
    Ptr<DataStream> s = Cached();
    DataStreamOp op;
    op.mSize = 10;
    EXPECT_FALSE(s->Read(op));
    EXPECT_FALSE(s->ReadImpl(op));
    EXPECT_FALSE(s->Write(op));
    // The sum stays 0 only if the requests were turned down before reaching the source.
    EXPECT_EQ(mpSourceObject->Reads() + mpSourceObject->mWrites, 0);
    // A refused write changed nothing, so the cache stays.
    EXPECT_NE(AsCached(s)->GetCache(), nullptr);
}

// ---------------------------------------------------------------------------
// Creation and the life of the cache

TEST_F(CachedStream, TheFactoryHandsOutTheSourceWithoutALiveCache) {
    // Taken before the call so that one added reference can be checked: the factory returns the
    // same object, not a wrapper around it.
    const int32_t refs = mpSource->GetRefCount();
    Ptr<DataStream> none = DataStreamFactory::CreateCachedStream(WeakPtr<DataStream>(), mpSource);
    EXPECT_EQ(none.get(), mpSource.get());
    EXPECT_EQ(mpSource->GetRefCount(), refs + 1);

    WeakPtr<DataStream> weak(mpCache.get());
    // This was the last strong reference, so `weak` now points to a dead cache, which must give
    // the same result as a weak pointer that was never set.
    mpCache.Clear();
    Ptr<DataStream> gone = DataStreamFactory::CreateCachedStream(weak, mpSource);
    EXPECT_EQ(gone.get(), mpSource.get());

    // Without a source there is nothing to fall back on, and the result is an empty pointer.
    EXPECT_FALSE(DataStreamFactory::CreateCachedStream(weak, Ptr<DataStream>()));
}

TEST_F(CachedStream, TheFactoryWrapsALiveCacheUnderTheSourceAddress) {
    Ptr<DataStream> s = DataStreamFactory::CreateCachedStream(WeakPtr<DataStream>(mpCache.get()), mpSource);
    DataStreamCached* cached = AsCached(s);
    // Stops the test here, as the lines below dereference the pointer.
    ASSERT_NE(cached, nullptr);
    EXPECT_TRUE(s->GetResourceAddress() == mpSource->GetResourceAddress());
    EXPECT_EQ(cached->GetCache(), mpCache.get());
    EXPECT_EQ(cached->GetCacheSize(), kCacheBytes);
    EXPECT_EQ(cached->GetStart(), 0u);
    EXPECT_EQ(cached->GetRangeSize(), 0u);
    // The cache is observed, not held.
    EXPECT_EQ(mpCache->GetRefCount(), 1);
}

TEST_F(CachedStream, ACacheDroppedBetweenReadsSendsTheSecondToTheSource) {
    Ptr<DataStream> s = Cached();
    uint32_t done = 0;
    EXPECT_EQ(ReadAndIdentify(s, 0, 0, 100, &done), eCache);
    // The cached stream looks at its weak pointer again for every read, so the loss shows at once
    // and the stream itself need not be recreated.
    mpCache.Clear();
    EXPECT_EQ(AsCached(s)->GetCache(), nullptr);
    EXPECT_EQ(ReadAndIdentify(s, 0, 0, 100, &done), eSource);
    EXPECT_EQ(done, 100u);
}

TEST_F(CachedStream, BytesTheCacheGainsLaterAreNotServedFromIt) {
    Ptr<DataStream> s = Cached();
    // Growing after creation is the point: the stream still counts 1000 cache bytes, so a read at
    // 1000 goes to the source although the cache now has data there.
    GrowCache();
    uint32_t done = 0;
    EXPECT_EQ(ReadAndIdentify(s, 0, 1000, 100, &done), eSource);
}

TEST_F(CachedStream, AWriteGoesToTheSourceAndRetiresTheCache) {
    Ptr<DataStream> s = Cached(100, 0);
    const uint8_t bytes[4] = {1, 2, 3, 4};
    ASSERT_TRUE(WriteTo(s, 10, bytes, 4));
    // Offset 10 in a range starting at 100 is source byte 110.
    EXPECT_EQ(mpSourceObject->mBytes[110], 1);
    EXPECT_EQ(mpSourceObject->mBytes[113], 4);
    EXPECT_EQ(AsCached(s)->GetCache(), nullptr);
    EXPECT_EQ(AsCached(s)->GetCacheSize(), 0u);

    // The cache itself is untouched, but every later read is the source's.
    EXPECT_EQ(ByteAt(mpCache, 110), CacheByte(110));
    uint8_t buffer[8];
    DataStreamOp op;
    op.mpBuffer = buffer;
    op.mSize = 8;
    // Offset 8 covers source bytes 108 to 115: two old bytes, then the four written ones at
    // indexes 2 to 5. The cache holds that region too, with its old contents, so serving it from
    // there would return stale data.
    op.mOffset = 8;
    const int readsBefore = mpSourceObject->Reads();
    ASSERT_TRUE(s->Read(op));
    EXPECT_EQ(mpSourceObject->Reads(), readsBefore + 1);
    EXPECT_EQ(buffer[0], SourceByte(108));
    EXPECT_EQ(buffer[2], 1);
    EXPECT_EQ(buffer[5], 4);
}

TEST_F(CachedStream, AFailedWriteRetiresTheCacheToo) {
    // The source may have taken part of the bytes before failing.
    mpSourceObject->mbFailWrites = true;
    Ptr<DataStream> s = Cached();
    const uint8_t bytes[4] = {1, 2, 3, 4};
    EXPECT_FALSE(WriteTo(s, 0, bytes, 4));
    EXPECT_EQ(AsCached(s)->GetCache(), nullptr);
}

TEST_F(CachedStream, AWriteBeyondAnyReachIsRefused) {
    Ptr<DataStream> s = Cached(100, 0);
    const uint8_t bytes[4] = {1, 2, 3, 4};
    // 100 + (UINT64_MAX - 10) would wrap to 89 and overwrite a valid byte. The refusal comes
    // before the source is called, so the cache is still accurate and is kept.
    EXPECT_FALSE(WriteTo(s, UINT64_MAX - 10, bytes, 4));
    EXPECT_EQ(mpSourceObject->mWrites, 0);
    EXPECT_NE(AsCached(s)->GetCache(), nullptr);
}

TEST_F(CachedStream, AsynchronousTransfersGoToTheSourceWithTheRangeApplied) {
    // The range is source bytes 100 to 139. A read of 50 at offset 10 becomes 30 bytes at 110, and
    // a copy of 100 from offset 20 becomes 20 bytes at 120.
    Ptr<DataStream> s = Cached(100, 40);
    uint8_t buffer[64] = {};
    DataStreamOp op;
    op.mpBuffer = buffer;
    op.mSize = 50;
    op.mOffset = 10;
    s->AsyncRead(op);
    DataStreamCopyOp copy;
    copy.mpDestination = DataStreamFactory::CreateMemoryStream(ResourceAddress("memory:copy"), nullptr);
    copy.mSourceOffset = 20;
    copy.mSize = 100;
    s->AsyncCopy(copy);
    ASSERT_EQ(mpSourceObject->mAsync.size(), 2u);
    EXPECT_EQ(mpSourceObject->mAsync[0].kind, 'r');
    EXPECT_EQ(mpSourceObject->mAsync[0].offset, 110u);
    EXPECT_EQ(mpSourceObject->mAsync[0].size, 30u);
    EXPECT_EQ(mpSourceObject->mAsync[1].kind, 'c');
    EXPECT_EQ(mpSourceObject->mAsync[1].offset, 120u);
    EXPECT_EQ(mpSourceObject->mAsync[1].size, 20u);
    // Reads leave the cache in place; a write makes it stale and retires it.
    EXPECT_NE(AsCached(s)->GetCache(), nullptr);
    // The op from the read is passed again and arrives at 110 once more, not at 210, so the
    // earlier call left the caller's offset unshifted.
    s->AsyncWrite(op);
    ASSERT_EQ(mpSourceObject->mAsync.size(), 3u);
    EXPECT_EQ(mpSourceObject->mAsync[2].kind, 'w');
    EXPECT_EQ(mpSourceObject->mAsync[2].offset, 110u);
    EXPECT_EQ(AsCached(s)->GetCache(), nullptr);
}

TEST_F(CachedStream, InfoIsTheSourcesCutToTheRange) {
    struct {
        // A start past the source's end, as in 3000 against 2000 bytes, must give 0 and not a
        // wrapped difference. 1900 with size 500 gives the 100 bytes that are left.
        uint64_t start, size, expected;
    } const cases[] = {{0, 0, 2000}, {500, 0, 1500}, {500, 100, 100}, {1900, 500, 100}, {3000, 0, 0}};
    for (const auto& c : cases) {
        DataStreamInfo info;
        Cached(c.start, c.size)->GetInfo(info, kDataStreamInfo_Size);
        EXPECT_EQ(info.mSize, c.expected) << "start " << c.start << " size " << c.size;
        EXPECT_EQ(info.mKind, eDataStreamKind_File);
        EXPECT_EQ(info.mBasePosition, 4096u);
    }
}

TEST_F(CachedStream, CopiesReadThroughTheCache) {
    Ptr<DataStream> s = Cached();
    Ptr<DataStream> target = DataStreamFactory::CreateMemoryStream(ResourceAddress("memory:target"), nullptr);
    EXPECT_EQ(s->Copy(target, 0, 0, kCacheBytes), kCacheBytes);
    // No source read at all shows that Copy fetches through the cached stream's own reads.
    EXPECT_EQ(mpSourceObject->Reads(), 0);
    EXPECT_EQ(ByteAt(target, 0), CacheByte(0));
    EXPECT_EQ(ByteAt(target, 999), CacheByte(999));
}

TEST_F(CachedStream, CommitIsTheSources) {
    EXPECT_TRUE(Cached()->Commit());
    EXPECT_EQ(mpSourceObject->mCommits, 1);
}

// ---------------------------------------------------------------------------
// Sub-ranges

TEST_F(CachedStream, ASubRangeKeepsTheCacheAndReadsItsSizeAgain) {
    Ptr<DataStream> s = Cached();
    // `s` was created before this and keeps counting 1000 cache bytes, whereas the sub-range made
    // next counts 1500. That is why source positions 1100 to 1199 come from the cache through
    // `sub` and from the source through `s`.
    GrowCache();

    Ptr<DataStream> sub = s->CreateSubStream(100, 1200);
    DataStreamCached* cached = AsCached(sub);
    ASSERT_NE(cached, nullptr);
    EXPECT_EQ(cached->GetStart(), 100u);
    EXPECT_EQ(cached->GetRangeSize(), 1200u);
    EXPECT_EQ(cached->GetCacheSize(), 1500u);
    uint32_t done = 0;
    EXPECT_EQ(ReadAndIdentify(sub, 100, 1000, 100, &done), eCache);
    EXPECT_EQ(ReadAndIdentify(s, 0, 1100, 100, &done), eSource);

    // Even the whole view under the same address is a fresh object.
    Ptr<DataStream> whole = s->CreateSubStream(0, 0);
    EXPECT_NE(whole.get(), s.get());
    EXPECT_NE(AsCached(whole), nullptr);
}

TEST_F(CachedStream, ASubRangeEndsNoLaterThanItsParent) {
    Ptr<DataStream> s = Cached(100, 500);
    struct {
        // The parent covers 100 to 599. From offset 450 there are 50 bytes left, so both an open
        // size and a request for 100 become 50. The open size has to be turned into a number here,
        // because a stored 0 would let the child run to the source's end.
        uint64_t offset, size, start, rangeSize;
    } const cases[] = {{450, 0, 550, 50}, {450, 100, 550, 50}, {0, 0, 100, 500}, {10, 20, 110, 20}};
    for (const auto& c : cases) {
        Ptr<DataStream> view = s->CreateSubStream(c.offset, c.size);
        DataStreamCached* sub = AsCached(view);
        ASSERT_NE(sub, nullptr);
        EXPECT_EQ(sub->GetStart(), c.start);
        EXPECT_EQ(sub->GetRangeSize(), c.rangeSize);
    }
    // At or past the end the range is empty.
    Ptr<DataStream> empty = s->CreateSubStream(500, 10);
    // An empty range cannot be expressed as a cached stream with size 0, since 0 means open-ended;
    // a null stream stands for it.
    EXPECT_NE(dynamic_cast<DataStreamNull*>(empty.get()), nullptr);
    EXPECT_EQ(empty->GetSize(), 0u);
}

TEST_F(CachedStream, WithoutTheCacheASubRangeIsTheSources) {
    Ptr<DataStream> s = Cached(100, 0);
    mpCache.Clear();
    Ptr<DataStream> sub = s->CreateSubStream(50, 30);
    auto* range = dynamic_cast<DataStreamSubStream*>(sub.get());
    ASSERT_NE(range, nullptr);
    // The range sits directly on the source, with the starts added up (100 + 50), so no cached
    // stream without a cache remains in between.
    EXPECT_EQ(range->GetSource().get(), mpSource.get());
    EXPECT_EQ(range->GetStart(), 150u);
    EXPECT_EQ(range->GetRangeSize(), 30u);
}

// ---------------------------------------------------------------------------
// Whole-stream memory copies

TEST_F(CachedStream, AMemoryCopyHoldsTheWholeSourceInCachePages) {
    // The allocator has to exist before the memory copy, which takes its pages from it.
    CachePageAllocator::Initialize();
    // The 123 bytes beyond two blocks of 0x80000 call for a third, partly filled page.
    std::vector<uint8_t> bytes(0x80000 * 2 + 123);
    // The shifted term adds 1 every 2048 bytes, so the data does not simply repeat every 256
    // bytes.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i * 13 + (i >> 11));
    Ptr<DataStream> source =
        DataStreamFactory::CreateBufferStream(ResourceAddress("memory:big.bin"), bytes.data(), bytes.size());
    {
        // The inner scope destroys the copy, and with it the pages, before the free count is
        // checked and the allocator is shut down.
        Ptr<DataStream> copy = DataStreamFactory::CreateMemoryCopy(source);
        auto* memory = dynamic_cast<DataStreamMemory*>(copy.get());
        ASSERT_NE(memory, nullptr);
        EXPECT_TRUE(copy->GetResourceAddress() == source->GetResourceAddress());
        EXPECT_EQ(memory->GetPageSize(), CachePageAllocator::kPageSize);
        EXPECT_EQ(memory->GetPageCount(), 3u);
        ASSERT_EQ(copy->GetSize(), bytes.size());
        std::vector<uint8_t> back(bytes.size());
        DataStreamOp op;
        op.mpBuffer = back.data();
        op.mSize = uint32_t(back.size());
        ASSERT_TRUE(copy->Read(op));
        EXPECT_EQ(back, bytes);

        // As the cache of a cached stream over its source.
        Ptr<DataStream> cached =
            DataStreamFactory::CreateCachedStream(WeakPtr<DataStream>(copy.get()), source);
        ASSERT_NE(AsCached(cached), nullptr);
        EXPECT_EQ(AsCached(cached)->GetCacheSize(), bytes.size());
    }
    // Its pages went back to the allocator.
    EXPECT_EQ(CachePageAllocator::Get()->GetFreeCount(), 3u);
    CachePageAllocator::Shutdown();
}

TEST_F(CachedStream, AMemoryCopyOfAnEmptyStreamIsANullStream) {
    Ptr<DataStream> empty = DataStreamFactory::CreateNullStream(ResourceAddress("memory:empty.bin"));
    Ptr<DataStream> copy = DataStreamFactory::CreateMemoryCopy(empty);
    // An empty source still yields a stream under its own address; an empty pointer is kept for a
    // missing source or a copy that failed.
    EXPECT_NE(dynamic_cast<DataStreamNull*>(copy.get()), nullptr);
    EXPECT_TRUE(copy->GetResourceAddress() == empty->GetResourceAddress());
    EXPECT_FALSE(DataStreamFactory::CreateMemoryCopy(Ptr<DataStream>()));
}

TEST_F(CachedStream, ACopyThatCannotBeCompletedIsNotHandedOut) {
    // A source whose reads fail part way, and one that ends before its size.
    for (bool endsEarly : {false, true}) {
        Ptr<DataStream> source(new restest::CutSource(0x90000, 0x40000, endsEarly));
        // Either way the factory must return an empty pointer, not a copy holding just the first
        // part.
        EXPECT_FALSE(DataStreamFactory::CreateMemoryCopy(source)) << "ends early: " << endsEarly;
    }
}

// ---------------------------------------------------------------------------
// On the job scheduler's workers

class CachedStreamThreads : public CachedStream {
protected:
    // A source the I/O jobs can run on: a memory stream of the source's bytes.
    Ptr<DataStream> MemorySource() {
        Ptr<DataStream> s = DataStreamFactory::CreateMemoryStream(ResourceAddress("memory:jobs"), nullptr);
        EXPECT_TRUE(WriteTo(s, 0, mpSourceObject->mBytes.data(), uint32_t(mpSourceObject->mBytes.size())));
        return s;
    }
};

TEST_F(CachedStreamThreads, AsynchronousTransfersRunAsJobsOnTheSource) {
    // Declared first so that it is destroyed last, after the streams and transfer handles of this
    // test.
    jobtest::ScopedScheduler scheduler(2);
    ASSERT_TRUE(scheduler.ok);
    Ptr<DataStream> source = MemorySource();
    Ptr<DataStream> s = DataStreamCached::Create(source->GetResourceAddress(),
                                                 WeakPtr<DataStream>(mpCache.get()), source, 100, 1000);

    // A read whose buffer the job allocates: the source's bytes, cut to the range.
    DataStreamOp read;
    // The range ends at source byte 1100, so 2000 bytes at offset 950 are cut to the 50 at 1050 to
    // 1099. The buffer stays unset and the data is fetched from the handle's result, not from
    // `read`.
    read.mSize = 2000;
    read.mOffset = 950;
    DataStreamTransferHandle h = s->AsyncRead(read);
    JobScheduler::Wait(h);
    ASSERT_EQ(h.GetResult(), eDataStreamTransfer_Ok);
    const DataStreamOp* result = h.GetResultData();
    ASSERT_EQ(result->mDone, 50u);
    EXPECT_EQ(result->mpBuffer[0], SourceByte(1050));
    EXPECT_EQ(result->mpBuffer[49], SourceByte(1099));

    // A copy out of the range, then a write into it.
    DataStreamCopyOp copy;
    copy.mpDestination = DataStreamFactory::CreateMemoryStream(ResourceAddress("memory:out"), nullptr);
    copy.mSourceOffset = 10;
    copy.mSize = 20;
    DataStreamTransferHandle c = s->AsyncCopy(copy);
    JobScheduler::Wait(c);
    ASSERT_EQ(c.GetResult(), eDataStreamTransfer_Ok);
    // The cache holds byte 110 as well, yet the source's value is expected: asynchronous transfers
    // pass the cache by.
    EXPECT_EQ(ByteAt(copy.mpDestination, 0), SourceByte(110));
    EXPECT_EQ(ByteAt(copy.mpDestination, 19), SourceByte(129));

    const uint8_t bytes[3] = {7, 8, 9};
    DataStreamOp write;
    write.mpBuffer = const_cast<uint8_t*>(bytes);
    write.mSize = 3;
    write.mOffset = 5;
    DataStreamTransferHandle w = s->AsyncWrite(write);
    JobScheduler::Wait(w);
    ASSERT_EQ(w.GetResult(), eDataStreamTransfer_Ok);
    EXPECT_EQ(ByteAt(source, 105), 7);
    // Offset 7 is source byte 107, the last one written. The cache still has its old value there,
    // so reading 9 also proves that the write retired it.
    EXPECT_EQ(ByteAt(s, 7), 9);
}

TEST_F(CachedStreamThreads, ReadsFromSeveralThreadsEachTakeTheirOwnServer) {
    jobtest::ScopedScheduler scheduler(2);
    ASSERT_TRUE(scheduler.ok);
    Ptr<DataStream> s = Cached();
    std::vector<std::thread> readers;
    // `t` is captured by value because the loop goes on changing it while the threads run; the
    // rest is shared by reference.
    for (int t = 0; t < 3; ++t)
        readers.emplace_back([&, t] {
            uint8_t buffer[300];
            for (int i = 0; i < 400; ++i) {
                // The remainder keeps offsets below 1700, so 300 bytes always fit before the
                // source's end and a full read can be demanded.
                const uint64_t offset = uint64_t(t * 131 + i * 37) % (kSourceBytes - sizeof(buffer));
                DataStreamOp op;
                op.mpBuffer = buffer;
                op.mSize = sizeof(buffer);
                op.mOffset = offset;
                ASSERT_TRUE(s->Read(op));
                ASSERT_EQ(op.mDone, sizeof(buffer));
                // Offsets up to 700 end within the cache's 1000 bytes; from 701 on the source must
                // serve the whole read.
                const bool cached = offset + sizeof(buffer) <= kCacheBytes;
                for (uint64_t k = 0; k < sizeof(buffer); k += 29)
                    ASSERT_EQ(buffer[k], cached ? CacheByte(offset + k) : SourceByte(offset + k));
            }
        });
    // Joining must come before the function returns: the threads use `s` by reference, and
    // destroying a joinable std::thread ends the program. A failed ASSERT in the lambda leaves
    // only that thread's function, so this loop is still reached.
    for (std::thread& r : readers)
        r.join();
}

}  // namespace
