// Data streams: memory pages and holes, buffer, null and sub-range streams,
// append streams, copies and checksums through request records, cursors and
// the asynchronous transfers.
#include "gameengine/stream/datastream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "gameengine/core/data/bytebuffer.h"
#include "gameengine/core/jobs/jobscheduler.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/core/base/threadscratch.h"
#include "gameengine/stream/datastreamappend.h"
#include "gameengine/stream/datastreambuffer.h"
#include "gameengine/stream/datastreamfactory.h"
#include "gameengine/stream/datastreammemory.h"
#include "gameengine/stream/datastreamsubstream.h"
#include "resourcetest.h"

namespace datastream_test {

// Exercises the stream kinds through the calls a user of them makes: reads, writes, copies,
// sub-streams, append streams, cursors, checksums and asynchronous transfers. The helpers fill a
// DataStreamOp and hand back its mDone next to the success flag, because a transfer cut at the end
// of a stream still succeeds and just reports fewer bytes. Pattern makes the contents, so that a
// byte read from the wrong place shows up. Asynchronous calls return a handle, which Done waits
// for before its result is read. The fixture prepares the memory system before a test makes its
// streams.
class Streams : public ::testing::Test {
protected:
    void SetUp() override { restest::InitializeMemory(); }
};

// Steps of 7 run through the 256 byte values before repeating, and i >> 8 shifts each further
// block of 256 by one. With seed 1, byte 0 is 1 and byte 256 is 2, so equal offsets in
// neighbouring blocks differ.
std::vector<uint8_t> Pattern(size_t n, uint8_t seed = 1) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = uint8_t(seed + i * 7 + (i >> 8));
    return v;
}

bool Write(const Ptr<DataStream>& s, uint64_t offset, const void* data, uint32_t size,
           uint32_t* done = nullptr) {
    DataStreamOp op;
    op.mpBuffer = static_cast<uint8_t*>(const_cast<void*>(data));
    op.mSize = size;
    op.mOffset = offset;
    const bool ok = s->Write(op);
    if (done) *done = op.mDone;
    return ok;
}

bool Read(const Ptr<DataStream>& s, uint64_t offset, void* data, uint32_t size, uint32_t* done) {
    DataStreamOp op;
    op.mpBuffer = static_cast<uint8_t*>(data);
    op.mSize = size;
    op.mOffset = offset;
    const bool ok = s->Read(op);
    *done = op.mDone;
    return ok;
}

std::vector<uint8_t> ReadAll(const Ptr<DataStream>& s) {
    std::vector<uint8_t> out(size_t(s->GetSize()));
    uint32_t done = 0;
    if (!out.empty()) {
        EXPECT_TRUE(Read(s, 0, out.data(), uint32_t(out.size()), &done));
    }
    out.resize(done);
    return out;
}

// An asynchronous transfer's handle once it completed.
DataStreamTransferHandle Done(DataStreamTransferHandle handle) {
    // The handle's result is meaningful only after this wait; the handle is then returned so a
    // call can be checked in one expression.
    JobScheduler::Wait(handle);
    return handle;
}

// An unchecked cast: only streams made by CreateMemoryStream may be passed.
DataStreamMemory* AsMemory(const Ptr<DataStream>& s) { return static_cast<DataStreamMemory*>(s.get()); }

// ---------------------------------------------------------------------------
// Memory streams: pages, holes and page-table growth

struct MemoryWrite {
    uint64_t offset;
    uint32_t size;
};

struct MemoryCase {
    const char* name;
    uint64_t pageSize;
    std::vector<MemoryWrite> writes;
    uint64_t size;
    // Counts pages up to the end, holes included; capacity is the number of slots in the page
    // table, which grows ahead of it.
    uint32_t pageCount;
    uint32_t capacity;
    // Pages checked to be missing; not a full list, as the last but one case names just 0 and 39
    // of its 40 holes.
    std::vector<uint32_t> holes;
};

// With 64-byte pages, a write of 10 at 192 ends at 202, inside page 3: four pages counted, one
// backed by memory. The smallest table here has 8 slots and it doubles: page 40 needs 41 slots, so
// 8 becomes 16, 32 and then 64. A write of no bytes at 500 still moves the end to 500 without
// making a page.
TEST_F(Streams, MemoryStreamPagesHolesAndTableGrowth) {
    const uint64_t P = 64;
    const MemoryCase cases[] = {
        {"past the end leaves holes", P, {{3 * P, 10}}, 3 * P + 10, 4, 8, {0, 1, 2}},
        {"empty write sets the size", 0x10000, {{500, 0}}, 500, 1, 8, {0}},
        {"ninth page doubles the table", P, {{0, uint32_t(9 * P)}}, 9 * P, 9, 16, {}},
        {"a write across a page edge", P, {{P - 4, 8}}, P + 4, 2, 8, {}},
        {"a page far out grows by doubling", P, {{40 * P, 1}}, 40 * P + 1, 41, 64, {0, 39}},
        {"an earlier write keeps the size", P, {{2 * P, 4}, {0, 4}}, 2 * P + 4, 3, 8, {1}},
    };
    for (const MemoryCase& c : cases) {
        SCOPED_TRACE(c.name);
        Ptr<DataStream> s = DataStreamFactory::CreateMemoryStream(Symbol("m"), c.pageSize, nullptr);
        for (const MemoryWrite& w : c.writes) {
            const std::vector<uint8_t> data = Pattern(w.size);
            uint32_t done = 99;
            EXPECT_TRUE(Write(s, w.offset, data.data(), w.size, &done));
            EXPECT_EQ(done, w.size);
        }
        EXPECT_EQ(s->GetSize(), c.size);
        EXPECT_EQ(AsMemory(s)->GetPageCount(), c.pageCount);
        EXPECT_EQ(AsMemory(s)->GetPageCapacity(), c.capacity);
        for (uint32_t hole : c.holes)
            EXPECT_FALSE(AsMemory(s)->HasPage(hole)) << "page " << hole;
    }
}

TEST_F(Streams, MemoryReadOverHolesFillsOnlyWrittenBytes) {
    const uint64_t P = 64;
    Ptr<DataStream> s = DataStreamFactory::CreateMemoryStream(Symbol("m"), P, nullptr);
    const std::vector<uint8_t> data = Pattern(10);
    ASSERT_TRUE(Write(s, 3 * P, data.data(), 10));
    // 208 bytes are asked for, 202 exist. The 192 bytes of holes count as done but keep the 0xAA
    // they had, so a caller that wants zeros must clear the buffer before reading.
    std::vector<uint8_t> out(3 * P + 16, 0xAA);
    uint32_t done = 0;
    ASSERT_TRUE(Read(s, 0, out.data(), uint32_t(out.size()), &done));
    EXPECT_EQ(done, 3 * P + 10);
    for (size_t i = 0; i < 3 * P; ++i)
        ASSERT_EQ(out[i], 0xAA) << i;
    EXPECT_EQ(std::memcmp(out.data() + 3 * P, data.data(), 10), 0);
    EXPECT_EQ(out[3 * P + 10], 0xAA);
    // At or past the end a read succeeds with nothing.
    EXPECT_TRUE(Read(s, 3 * P + 10, out.data(), 4, &done));
    EXPECT_EQ(done, 0u);
    EXPECT_TRUE(Read(s, 1000 * P, out.data(), 4, &done));
    EXPECT_EQ(done, 0u);
}

TEST_F(Streams, MemoryStreamRoundTripsAcrossPagesAndReportsItsKind) {
    Ptr<DataStream> s = DataStreamFactory::CreateMemoryStream(ResourceAddress("memory:x"), nullptr);
    // 200000 bytes over pages of 0x10000 fill three pages and 3392 bytes of a fourth, so reads and
    // writes both cross page edges.
    const std::vector<uint8_t> data = Pattern(200000);
    ASSERT_TRUE(Write(s, 0, data.data(), uint32_t(data.size())));
    EXPECT_EQ(ReadAll(s), data);
    DataStreamInfo info;
    s->GetInfo(info, kDataStreamInfo_KindOnly);
    EXPECT_EQ(info.mKind, eDataStreamKind_Memory);
    EXPECT_EQ(AsMemory(s)->GetPageSize(), 0x10000u);
    EXPECT_EQ(s->GetResourceAddress(), ResourceAddress("memory:x"));
    EXPECT_EQ(DataStreamFactory::CreateMemoryStream(Symbol("n"), nullptr)->GetResourceAddress(),
              ResourceAddress(Symbol("n"), eResourceAddress_Memory));
}

TEST_F(Streams, MemoryStreamRefusesABadPageSizeAndMissingBuffers) {
    // 100 is not a power of two; the stream takes 128, the next one up.
    Ptr<DataStream> s = DataStreamFactory::CreateMemoryStream(Symbol("m"), 100, nullptr);
    EXPECT_EQ(AsMemory(s)->GetPageSize(), 128u);
    DataStreamOp op;
    // A size without a buffer is an error for the direct calls, and the refused write leaves the
    // size at 0; AsyncRead instead allocates a buffer.
    op.mSize = 10;
    EXPECT_FALSE(s->Write(op));
    EXPECT_FALSE(s->Read(op));
    EXPECT_EQ(s->GetSize(), 0u);
}

// A memory stream whose allocator has run dry fails the write instead of
// writing into a missing page.
class EmptyAllocator : public QVAllocator {
public:
    void* Alloc(size_t, size_t) override { return nullptr; }
    void Free(void*) override {}
};

// A stream whose every transfer fails.
class FailingStream : public DataStream {
public:
    FailingStream() : DataStream(ResourceAddress("memory:failing")) {}
    bool ReadImpl(DataStreamOp&) override { return false; }
    bool WriteImpl(DataStreamOp&) override { return false; }
    // Claims 100 bytes, so code that asks for the size first goes on to the read that fails
    // instead of stopping at an empty stream.
    void GetInfo(DataStreamInfo& info, uint32_t) override { info.mSize = 100; }
};

TEST_F(Streams, MemoryWriteWithoutPagesFails) {
    EmptyAllocator none;
    // Creating the stream succeeds with the empty allocator; the failure comes at the first write,
    // when a page is needed.
    Ptr<DataStream> s = DataStreamFactory::CreateMemoryStream(Symbol("m"), 64, &none);
    const std::vector<uint8_t> data = Pattern(10);
    uint32_t done = 99;
    EXPECT_FALSE(Write(s, 0, data.data(), 10, &done));
    EXPECT_EQ(done, 0u);
}

// ---------------------------------------------------------------------------
// Buffer, null and sub-range streams

TEST_F(Streams, BufferStreamsNeverGrowAndNullStreamsAreEmpty) {
    std::vector<uint8_t> block = Pattern(100);
    // The stream works on block itself: the write further down is seen in block[99], and block
    // must outlive the stream.
    Ptr<DataStream> b = DataStreamFactory::CreateMemoryBufferStream(Symbol("b"), block.data(), block.size());
    EXPECT_EQ(b->GetSize(), 100u);
    uint8_t out[16];
    uint32_t done = 0;
    EXPECT_TRUE(Read(b, 100, out, 16, &done));
    EXPECT_EQ(done, 0u);
    // Offset 96 of 100 leaves 4 of the 16 bytes. The write at the same place is cut the same way,
    // and neither is an error.
    EXPECT_TRUE(Read(b, 96, out, 16, &done));
    EXPECT_EQ(done, 4u);
    const uint8_t in[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    EXPECT_TRUE(Write(b, 96, in, 8, &done));
    EXPECT_EQ(done, 4u);
    EXPECT_EQ(block[99], 9);
    EXPECT_EQ(b->GetSize(), 100u);

    // A size of 0 makes a null stream whether or not there is a pointer.
    for (auto* data : {static_cast<uint8_t*>(nullptr), block.data()}) {
        Ptr<DataStream> n = DataStreamFactory::CreateBufferStream(ResourceAddress("memory:n"), data, 0);
        ASSERT_NE(dynamic_cast<DataStreamNull*>(n.get()), nullptr);
        EXPECT_EQ(n->GetSize(), 0u);
        EXPECT_TRUE(Read(n, 0, out, 16, &done));
        EXPECT_EQ(done, 0u);
    }
    Ptr<DataStream> n = DataStreamFactory::CreateNullStream(Symbol("n"));
    // A null stream accepts the write and drops it: success with mDone 0, so a caller has to look
    // at the count to notice.
    EXPECT_TRUE(Write(n, 0, in, 8, &done));
    EXPECT_EQ(done, 0u);
}

TEST_F(Streams, CreateSubStreamOfItselfReturnsTheSameObject) {
    Ptr<DataStream> s = DataStreamFactory::CreateMemoryStream(Symbol("m"), nullptr);
    const int32_t before = s->GetRefCount();
    // Start 0 and size 0 mean the whole stream, so the stream itself serves as its view and just
    // gains a reference.
    Ptr<DataStream> same = s->CreateSubStream(0, 0);
    EXPECT_EQ(same.get(), s.get());
    EXPECT_EQ(s->GetRefCount(), before + 1);
    DataStreamRange other;
    other.mAddress = ResourceAddress("memory:other");
    Ptr<DataStream> view = s->CreateSubStream(other);
    EXPECT_NE(view.get(), s.get());
    EXPECT_EQ(view->GetResourceAddress(), other.mAddress);
}

struct RangeCase {
    const char* name;
    // A size of 0 runs to the source's end, as in the case that starts at 30 and sees 90 bytes.
    uint64_t start, size;  // of the sub-range of a 120-byte source
    uint64_t readOffset;
    uint32_t readSize;
    uint64_t expectSize;
    uint32_t expectDone;
};

// First case: start 100 and size 50 on 120 bytes leave 20. Second: the range holds 50 bytes, so 30
// asked at 40 give 10. Reads that start past the range, or a range that starts past the source,
// succeed with nothing.
TEST_F(Streams, SubRangesCutReadsAndSizesAtTheirEnd) {
    const RangeCase cases[] = {
        {"range past the source end", 100, 50, 0, 50, 20, 20},
        {"range inside", 10, 50, 40, 30, 50, 10},
        {"to the end", 30, 0, 0, 200, 90, 90},
        {"read past the range", 10, 50, 60, 4, 50, 0},
        {"start past the source", 150, 10, 0, 4, 0, 0},
    };
    const std::vector<uint8_t> data = Pattern(120);
    Ptr<DataStream> source = DataStreamFactory::CreateMemoryStream(Symbol("src"), 32, nullptr);
    ASSERT_TRUE(Write(source, 0, data.data(), 120));
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(c.name);
        Ptr<DataStream> sub = source->CreateSubStream(c.start, c.size);
        EXPECT_EQ(sub->GetSize(), c.expectSize);
        std::vector<uint8_t> out(c.readSize);
        uint32_t done = 0;
        EXPECT_TRUE(Read(sub, c.readOffset, out.data(), c.readSize, &done));
        EXPECT_EQ(done, c.expectDone);
        if (done) {
            EXPECT_EQ(std::memcmp(out.data(), data.data() + c.start + c.readOffset, done), 0);
        }
        DataStreamInfo info;
        sub->GetInfo(info, kDataStreamInfo_KindOnly);
        EXPECT_EQ(info.mKind, eDataStreamKind_Memory);  // the source's kind
    }
}

TEST_F(Streams, SubRangesWriteThroughAndNeverNest) {
    Ptr<DataStream> source = DataStreamFactory::CreateMemoryStream(Symbol("src"), nullptr);
    const std::vector<uint8_t> data = Pattern(120);
    ASSERT_TRUE(Write(source, 0, data.data(), 120));
    Ptr<DataStream> sub = source->CreateSubStream(20, 50);
    const uint8_t in[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    uint32_t done = 0;
    // Range offset 46 is source offset 66; 4 of the 8 bytes fit before the range ends at 50.
    EXPECT_TRUE(Write(sub, 46, in, 8, &done));
    EXPECT_EQ(done, 4u);  // cut at the range's end
    uint8_t check[4];
    EXPECT_TRUE(Read(source, 66, check, 4, &done));
    EXPECT_EQ(std::memcmp(check, in, 4), 0);

    // The view of a view refers straight to the source: start 20 + 10 = 30, and the 100 asked for
    // are cut to the 40 left of the outer range. Without the cut it could read past the outer
    // range.
    Ptr<DataStream> inner = sub->CreateSubStream(10, 100);
    auto* flat = dynamic_cast<DataStreamSubStream*>(inner.get());
    ASSERT_NE(flat, nullptr);
    EXPECT_EQ(flat->GetSource().get(), source.get());
    EXPECT_EQ(flat->GetStart(), 30u);
    EXPECT_EQ(flat->GetRangeSize(), 40u);
    // An empty view of a sized range stays empty (size 0 would run to the source's end).
    Ptr<DataStream> empty = sub->CreateSubStream(60, 0);
    EXPECT_EQ(empty->GetSize(), 0u);
}

TEST_F(Streams, SubBufferOfABufferIsABufferCutAtItsEnd) {
    std::vector<uint8_t> block = Pattern(100);
    Ptr<DataStream> b = DataStreamFactory::CreateBufferStream(ResourceAddress("memory:b"), block.data(), 100);
    Ptr<DataStream> sub = b->CreateSubStream(40, 0);
    auto* buffer = dynamic_cast<DataStreamBuffer*>(sub.get());
    ASSERT_NE(buffer, nullptr);
    // No second layer for buffers either: the new stream is a plain buffer that starts 40 bytes
    // further on, which also ties it to block's lifetime.
    EXPECT_EQ(buffer->GetData(), block.data() + 40);
    EXPECT_EQ(sub->GetSize(), 60u);
    EXPECT_EQ(b->CreateSubStream(90, 50)->GetSize(), 10u);
    // A start past the end gives an empty stream, not a failure.
    EXPECT_EQ(b->CreateSubStream(150, 5)->GetSize(), 0u);
}

// ---------------------------------------------------------------------------
// Append streams

Ptr<DataStream> MemoryOf(const std::vector<uint8_t>& data, const char* name) {
    Ptr<DataStream> s = DataStreamFactory::CreateMemoryStream(Symbol(name), 16, nullptr);
    if (!data.empty()) {
        EXPECT_TRUE(Write(s, 0, data.data(), uint32_t(data.size())));
    }
    return s;
}

TEST_F(Streams, AppendStreamsReadAcrossPartsAndRefuseWrites) {
    const std::vector<uint8_t> a = Pattern(10, 1), b = Pattern(20, 50);
    Ptr<DataStream> pa = MemoryOf(a, "a");
    // The second stream is held only by the append stream, so the append stream has to keep its
    // parts alive.
    Ptr<DataStream> append = pa->CreateAppendStream(MemoryOf(b, "b"));
    EXPECT_EQ(append->GetSize(), 30u);
    EXPECT_EQ(append->GetResourceAddress(), pa->GetResourceAddress());
    uint8_t out[15];
    uint32_t done = 0;
    // Bytes 5 to 19 of the joined stream: 5 from the end of a, then the first 10 of b.
    ASSERT_TRUE(Read(append, 5, out, 15, &done));
    EXPECT_EQ(done, 15u);
    EXPECT_EQ(std::memcmp(out, a.data() + 5, 5), 0);
    EXPECT_EQ(std::memcmp(out + 5, b.data(), 10), 0);
    EXPECT_TRUE(Read(append, 40, out, 4, &done));
    EXPECT_EQ(done, 0u);
    DataStreamInfo info;
    append->GetInfo(info, kDataStreamInfo_Size);
    EXPECT_EQ(info.mKind, eDataStreamKind_Composite);
    EXPECT_EQ(info.mInnerKind, eDataStreamKind_Memory);

    EXPECT_FALSE(Write(append, 0, out, 4));
    DataStreamOp op;
    op.mpBuffer = out;
    op.mSize = 4;
    // No wait here: a refused write has its result as soon as the call returns.
    EXPECT_EQ(append->AsyncWrite(op).GetResult(), eDataStreamTransfer_Failed);
}

TEST_F(Streams, AppendingAnAppendStreamFlattensItsParts) {
    Ptr<DataStream> a = MemoryOf(Pattern(3), "a"), c = MemoryOf(Pattern(4), "c"),
                    d = MemoryOf(Pattern(5), "d");
    // cd is an append stream itself; joined to a, it contributes its two parts, so the result has
    // 3 parts and not a nested one.
    Ptr<DataStream> cd = c->CreateAppendStream(d);
    Ptr<DataStream> acd = a->CreateAppendStream(cd);
    auto* parts = dynamic_cast<DataStreamAppendStream*>(acd.get());
    ASSERT_NE(parts, nullptr);
    ASSERT_EQ(parts->GetPartCount(), 3);
    EXPECT_EQ(parts->GetPart(0).get(), a.get());
    EXPECT_EQ(parts->GetPart(1).get(), c.get());
    EXPECT_EQ(parts->GetPart(2).get(), d.get());
    // Appending to an append stream makes a new one; the old keeps its parts.
    Ptr<DataStream> more = acd->CreateAppendStream(a);
    EXPECT_EQ(dynamic_cast<DataStreamAppendStream*>(more.get())->GetPartCount(), 4);
    EXPECT_EQ(parts->GetPartCount(), 3);
    EXPECT_EQ(more->GetSize(), 15u);
}

TEST_F(Streams, AppendStreamsCopyAcrossPartsAndSeePartsGrow) {
    const std::vector<uint8_t> a = Pattern(10, 1), b = Pattern(20, 50);
    Ptr<DataStream> pb = MemoryOf(b, "b");
    Ptr<DataStream> append = MemoryOf(a, "a")->CreateAppendStream(pb);
    Ptr<DataStream> target = DataStreamFactory::CreateMemoryStream(Symbol("t"), nullptr);
    // Size 0 copies from source offset 4 to the end, 30 - 4 = 26 bytes, across the join after byte
    // 10.
    EXPECT_EQ(append->Copy(target, 0, 4, 0), 26u);
    std::vector<uint8_t> expected(a.begin() + 4, a.end());
    expected.insert(expected.end(), b.begin(), b.end());
    EXPECT_EQ(ReadAll(target), expected);
    // Part sizes are asked on every operation.
    const uint8_t tail[2] = {7, 7};
    // Grows the second part from 20 to 22 bytes, which the append stream must show at once: 10 +
    // 22 = 32.
    ASSERT_TRUE(Write(pb, 20, tail, 2));
    EXPECT_EQ(append->GetSize(), 32u);
}

// ---------------------------------------------------------------------------
// Copies and checksums

TEST_F(Streams, CopyWithSizeZeroCopiesTheWholeSourceFromItsOffset) {
    const std::vector<uint8_t> data = Pattern(3000);
    Ptr<DataStream> src = DataStreamFactory::CreateMemoryStream(Symbol("s"), 256, nullptr);
    ASSERT_TRUE(Write(src, 0, data.data(), uint32_t(data.size())));
    // The base CopyTo runs through a sub-range (the memory kind has its own).
    Ptr<DataStream> view = src->CreateSubStream(0, 3000);
    struct Case {
        Ptr<DataStream> source;
        uint64_t sourceOffset;
    };
    for (const Case& c : {Case{src, 0}, Case{src, 1000}, Case{view, 0}, Case{view, 1000}}) {
        Ptr<DataStream> dst = DataStreamFactory::CreateMemoryStream(Symbol("d"), nullptr);
        // Offset 5 in the destination shifts the end: from source offset 1000, 2000 bytes are
        // copied and the destination ends at 2005. Its first 5 bytes were never written, so the
        // check starts at 5.
        EXPECT_EQ(c.source->Copy(dst, 5, c.sourceOffset, 0), 3000u - c.sourceOffset);
        EXPECT_EQ(dst->GetSize(), 5 + 3000u - c.sourceOffset);
        std::vector<uint8_t> out(3000 - c.sourceOffset);
        uint32_t done = 0;
        ASSERT_TRUE(Read(dst, 5, out.data(), uint32_t(out.size()), &done));
        EXPECT_EQ(std::vector<uint8_t>(data.begin() + c.sourceOffset, data.end()), out);
    }
}

TEST_F(Streams, CopyToPastTheSourceEndSucceedsWithWhatThereWas) {
    const std::vector<uint8_t> data = Pattern(100);
    std::vector<uint8_t> block = data;
    Ptr<DataStream> src = DataStreamFactory::CreateMemoryBufferStream(Symbol("s"), block.data(), 100);
    Ptr<DataStream> dst = DataStreamFactory::CreateMemoryStream(Symbol("d"), nullptr);
    DataStreamCopyOp copy;
    copy.mpDestination = dst;
    copy.mSourceOffset = 30;
    copy.mSize = 1000;
    EXPECT_TRUE(src->CopyTo(copy));
    // 100 - 30 = 70: asking for more than there is counts as success, so mCopied and not the
    // return value tells how much moved.
    EXPECT_EQ(copy.mCopied, 70u);
    // Into a null stream the copy stops after the first chunk with nothing copied.
    copy.mpDestination = DataStreamFactory::CreateNullStream(Symbol("null"));
    // The same record is used again, and its mCopied drops from 70 to 0, so a call sets the count
    // itself and does not add to it.
    EXPECT_TRUE(src->CopyTo(copy));
    EXPECT_EQ(copy.mCopied, 0u);
    // Without a destination nothing happens.
    copy.mpDestination.Clear();
    EXPECT_FALSE(src->CopyTo(copy));
}

TEST_F(Streams, MemoryCopyToSkipsHolesAndPassesTheFinalFlag) {
    const uint64_t P = 64;
    Ptr<DataStream> src = DataStreamFactory::CreateMemoryStream(Symbol("s"), P, nullptr);
    const std::vector<uint8_t> data = Pattern(10);
    ASSERT_TRUE(Write(src, 2 * P, data.data(), 10));
    Ptr<DataStream> dst = DataStreamFactory::CreateMemoryStream(Symbol("d"), P, nullptr);
    // The result counts the holes, 128 + 10 = 138, although only the last 10 bytes have a page to
    // copy from.
    EXPECT_EQ(src->Copy(dst, 0, 0, 0), 2 * P + 10);
    // Holes stay holes in the copy, which keeps a sparse stream small; the size still matches.
    EXPECT_FALSE(AsMemory(dst)->HasPage(0));
    EXPECT_FALSE(AsMemory(dst)->HasPage(1));
    EXPECT_EQ(dst->GetSize(), 2 * P + 10);
    DataStreamCopyOp copy;
    copy.mpDestination = dst;
    copy.mSourceOffset = 100 * P;  // past the page table
    copy.mSize = 5;
    EXPECT_TRUE(src->CopyTo(copy));
    EXPECT_EQ(copy.mCopied, 0u);
}

TEST_F(Streams, ChecksumsReadThroughRequestRecords) {
    const std::vector<uint8_t> data = Pattern(0x80000 * 2 + 123);
    Ptr<DataStream> s = DataStreamFactory::CreateMemoryStream(Symbol("s"), nullptr);
    ASSERT_TRUE(Write(s, 0, data.data(), uint32_t(data.size())));
    EXPECT_EQ(DataStream::ComputeCRC32(s, 0), ComputeCRC32(0, data.data(), uint32_t(data.size())));
    // The second argument is the running value to go on from, so the same start must give the same
    // sum as one pass over the memory.
    EXPECT_EQ(DataStream::ComputeCRC32(s, 77), ComputeCRC32(77, data.data(), uint32_t(data.size())));
    EXPECT_EQ(DataStream::ComputeCRC64(s, 0, 0, 0), ComputeCRC64(0, data.data(), uint32_t(data.size())));
    EXPECT_EQ(DataStream::ComputeCRC64(s, 5, 1000, 0x90000), ComputeCRC64(5, data.data() + 1000, 0x90000));
    // A range past the end is cut at the end.
    EXPECT_EQ(DataStream::ComputeCRC64(s, 0, data.size() - 10, 1000),
              ComputeCRC64(0, data.data() + data.size() - 10, 10));
    EXPECT_EQ(DataStream::ComputeCRC64(s, 9, data.size(), 10), 9u);

    Ptr<DataStream> empty = DataStreamFactory::CreateMemoryStream(Symbol("e"), nullptr);
    // Nothing to read returns the start value, but a missing stream returns 0 whatever the start
    // value was.
    EXPECT_EQ(DataStream::ComputeCRC32(empty, 1234), 1234u);
    EXPECT_EQ(DataStream::ComputeCRC32(Ptr<DataStream>(), 1234), 0u);
    EXPECT_EQ(DataStream::ComputeCRC64(Ptr<DataStream>(), 1234, 0, 0), 0u);
}

TEST_F(Streams, RenewViewGivesAFreshViewOfTheSameBytes) {
    std::vector<uint8_t> block = Pattern(50);
    Ptr<DataStream> b = DataStreamFactory::CreateMemoryBufferStream(Symbol("b"), block.data(), 50);
    Ptr<DataStream> view = b;
    DataStream::RenewView(&view);
    EXPECT_NE(view.get(), b.get());
    EXPECT_EQ(ReadAll(view), block);
    // Kinds without their own sub-streams hand back the stream itself.
    Ptr<DataStream> m = DataStreamFactory::CreateMemoryStream(Symbol("m"), nullptr);
    Ptr<DataStream> same = m;
    DataStream::RenewView(&same);
    EXPECT_EQ(same.get(), m.get());
    Ptr<DataStream> none;
    DataStream::RenewView(&none);
    EXPECT_FALSE(none);
}

TEST_F(Streams, ReadAllSizesTheBufferToTheWholeStream) {
    const std::vector<uint8_t> data = Pattern(3000);
    Ptr<DataStream> s = DataStreamFactory::CreateMemoryStream(Symbol("whole"), nullptr);
    ASSERT_TRUE(Write(s, 0, data.data(), uint32_t(data.size())));
    ByteBuffer buffer;
    ASSERT_EQ(DataStream::ReadAll(buffer, s), 3000u);
    ASSERT_EQ(buffer.GetSize(), 3000u);
    EXPECT_EQ(std::memcmp(buffer.GetData(), data.data(), data.size()), 0);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer.GetData()) % 16, 0u);

    // An empty stream, a null stream and a failing read all answer 0.
    ByteBuffer other;
    EXPECT_EQ(DataStream::ReadAll(other, DataStreamFactory::CreateMemoryStream(Symbol("e"), nullptr)), 0u);
    EXPECT_EQ(DataStream::ReadAll(other, Ptr<DataStream>()), 0u);
    // FailingStream reports 100 bytes, so the 0 here comes from the failed read. The result alone
    // does not tell an empty stream from an error.
    EXPECT_EQ(DataStream::ReadAll(other, Ptr<DataStream>(new FailingStream)), 0u);
}

// ---------------------------------------------------------------------------
// Cursors

TEST_F(Streams, CursorsAdvanceByWhatMovedAndStayOnFailure) {
    std::vector<uint8_t> block = Pattern(12);
    Ptr<DataStream> b = DataStreamFactory::CreateMemoryBufferStream(Symbol("b"), block.data(), 12);
    DataStreamCursor cursor(b, 0, nullptr);
    uint64_t v = 0;
    // 12 bytes hold one 64-bit value and a half: the first read ends at 8, the second gets 4 bytes
    // and moves to 12.
    ASSERT_TRUE(cursor.ReadU64(&v));
    EXPECT_EQ(cursor.GetPosition(), 8u);
    // Short: the position moves by what was read, the fixed-size form says false.
    EXPECT_FALSE(cursor.ReadU64(&v));
    EXPECT_EQ(cursor.GetPosition(), 12u);
    uint8_t out[4];
    uint32_t count = 99;
    EXPECT_TRUE(cursor.Read(out, 4, &count));
    EXPECT_EQ(count, 0u);

    // A failing read leaves the position and the count alone.
    DataStreamCursor bad(b, 4, nullptr);
    count = 99;
    // The null buffer makes the read fail; 99 shows that count is left untouched, so it must not
    // be used after a false result.
    EXPECT_FALSE(bad.Read(nullptr, 4, &count));
    EXPECT_EQ(bad.GetPosition(), 4u);
    EXPECT_EQ(count, 99u);

    Ptr<DataStream> m = DataStreamFactory::CreateMemoryStream(Symbol("m"), nullptr);
    DataStreamCursor w(m, 2, nullptr);
    const uint32_t word = 0x11223344;
    EXPECT_TRUE(w.WriteU32(&word));
    EXPECT_TRUE(w.Write("ab", 2, &count, true));
    // Start 2, then 4 bytes and 2 more. Bytes 0 and 1 were never written but count in the stream's
    // size of 8.
    EXPECT_EQ(w.GetPosition(), 8u);
    EXPECT_EQ(m->GetSize(), 8u);
    // After Reset the cursor is at 0 and no longer writes to m, so the next write fails.
    w.Reset();
    EXPECT_EQ(w.GetPosition(), 0u);
    EXPECT_FALSE(w.WriteU32(&word));
}

TEST_F(Streams, CursorsReadLittleEndianWordArraysAndStopAtTheFirstShortWord) {
    // Words 1..5 little-endian, then two stray bytes.
    std::vector<uint8_t> block;
    // Each word repeats its number in four bytes, so word 3 is 0x03030303. With the two stray
    // bytes the block is 22 bytes long.
    for (uint32_t w = 1; w <= 5; ++w)
        for (int b = 0; b < 4; ++b)
            block.push_back(uint8_t((w * 0x01010101u) >> (8 * b)));
    block.push_back(0xAA);
    block.push_back(0xBB);
    Ptr<DataStream> s = DataStreamFactory::CreateMemoryBufferStream(Symbol("w"), block.data(), block.size());
    struct Case {
        uint64_t mStart;
        bool mFive;
        bool mOk;
        uint32_t mWordsRead;
    };
    const Case cases[] = {
        {0, false, true, 3},  // three words
        {0, true, true, 5},   // five words
        {8, false, true, 3},  // words 3..5
        {8, true, false, 3},  // the fourth read is two bytes short
        {20, false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "start " << c.mStart << (c.mFive ? " five" : " three"));
        DataStreamCursor cursor(s, c.mStart, nullptr);
        uint32_t three[3] = {0xEE, 0xEE, 0xEE};
        uint32_t five[5] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
        // Two real arrays are needed because the ReadU32Array calls pass no count; the array's
        // type has to carry it, which a pointer could not.
        uint32_t* words = c.mFive ? five : three;
        const bool ok = c.mFive ? cursor.ReadU32Array(five) : cursor.ReadU32Array(three);
        EXPECT_EQ(ok, c.mOk);
        const uint32_t first = uint32_t(c.mStart / 4) + 1;
        for (uint32_t i = 0; i < c.mWordsRead; ++i)
            EXPECT_EQ(words[i], (first + i) * 0x01010101u) << i;
        // A word that came up short is not stored in part: its slot still holds 0xEE. For start 8
        // and five words that is slot 3, as the words at 8, 12 and 16 are read and the one at 20
        // has 2 bytes.
        if (c.mWordsRead < (c.mFive ? 5u : 3u)) {
            EXPECT_EQ(words[c.mWordsRead], 0xEEu);
        }
    }
    // A cursor without a stream fails at once.
    DataStreamCursor none;
    uint32_t three[3] = {};
    EXPECT_FALSE(none.ReadU32Array(three));
}

// ---------------------------------------------------------------------------
// Asynchronous transfers

TEST_F(Streams, AsyncReadWithoutBufferAllocatesOrCompletesEmpty) {
    const std::vector<uint8_t> data = Pattern(300);
    Ptr<DataStream> s = DataStreamFactory::CreateMemoryStream(Symbol("s"), nullptr);
    ASSERT_TRUE(Write(s, 0, data.data(), 300));
    uint32_t usedBefore = 0, total = 0;
    AsyncHeap::GetUsage(&usedBefore, &total);

    DataStreamOp op;
    // Neither buffer nor size: there is nothing to allocate, and the transfer completes with Ok
    // and a null buffer.
    DataStreamTransferHandle none = Done(s->AsyncRead(op));
    EXPECT_TRUE(none.IsComplete());
    EXPECT_EQ(none.GetResult(), eDataStreamTransfer_Ok);
    EXPECT_EQ(none.GetResultData()->mpBuffer, nullptr);

    op.mSize = 200;
    op.mOffset = 100;
    // With a size and no buffer the transfer allocates one. It is found in the handle's result,
    // since the request works on its own copy of op.
    DataStreamTransferHandle h = Done(s->AsyncRead(op));
    EXPECT_EQ(op.mDone, 0u);  // the caller's op is not updated
    ASSERT_EQ(h.GetResult(), eDataStreamTransfer_Ok);
    const DataStreamOp* result = h.GetResultData();
    ASSERT_NE(result->mpBuffer, nullptr);
    EXPECT_EQ(result->mDone, 200u);
    EXPECT_EQ(std::memcmp(result->mpBuffer, data.data() + 100, 200), 0);
    uint32_t usedDuring = 0;
    AsyncHeap::GetUsage(&usedDuring, &total);
    EXPECT_GT(usedDuring, usedBefore);
    // The buffer lives as long as a handle does.
    DataStreamTransferHandle copy = h;
    // One of two handles goes; the result stays readable through the other. After the last is
    // cleared the heap use is back to its first value, so a pointer from GetResultData must not be
    // kept longer.
    h.Clear();
    EXPECT_EQ(copy.GetResultData()->mDone, 200u);
    copy.Clear();
    uint32_t usedAfter = 0;
    AsyncHeap::GetUsage(&usedAfter, &total);
    EXPECT_EQ(usedAfter, usedBefore);
    // Ok from an empty handle does not mean that data arrived; the null result data tells them
    // apart.
    EXPECT_EQ(copy.GetResult(), eDataStreamTransfer_Ok);  // an empty handle
    EXPECT_EQ(copy.GetResultData(), nullptr);
}

TEST_F(Streams, AsyncReadReportsAMissingBuffer) {
    EmptyAllocator none;
    // A null stream would serve the read, so the NoBuffer result comes from the allocator alone.
    Ptr<DataStream> s = DataStreamFactory::CreateNullStream(Symbol("n"));
    DataStreamOp op;
    op.mpAllocator = &none;
    op.mSize = 64;
    EXPECT_EQ(Done(s->AsyncRead(op)).GetResult(), eDataStreamTransfer_NoBuffer);
    // The synchronous path reports it as a failed read.
    EXPECT_FALSE(s->Read(op));
}

TEST_F(Streams, AsyncWriteAndCopyThroughRequestRecords) {
    Ptr<DataStream> src = DataStreamFactory::CreateMemoryStream(Symbol("s"), nullptr);
    const std::vector<uint8_t> data = Pattern(500);
    DataStreamOp write;
    write.mpBuffer = const_cast<uint8_t*>(data.data());
    write.mSize = 500;
    DataStreamTransferHandle w = Done(src->AsyncWrite(write));
    ASSERT_EQ(w.GetResult(), eDataStreamTransfer_Ok);
    EXPECT_EQ(w.GetResultData()->mDone, 500u);

    Ptr<DataStream> dst = DataStreamFactory::CreateMemoryStream(Symbol("d"), nullptr);
    DataStreamCopyOp copy;
    copy.mpDestination = dst;
    copy.mSourceOffset = 100;
    copy.mDestinationOffset = 7;
    copy.mSize = 1000;  // more than the source has: only what was read is written
    DataStreamTransferHandle c = Done(src->AsyncCopy(copy));
    ASSERT_EQ(c.GetResult(), eDataStreamTransfer_Ok);
    EXPECT_EQ(c.GetResultData()->mDone, 400u);
    EXPECT_EQ(dst->GetSize(), 407u);
    std::vector<uint8_t> out(400);
    uint32_t done = 0;
    ASSERT_TRUE(Read(dst, 7, out.data(), 400, &done));
    EXPECT_EQ(std::vector<uint8_t>(data.begin() + 100, data.end()), out);

    // Through a sub-range the copy is cut at the range's end.
    Ptr<DataStream> sub = src->CreateSubStream(0, 10);
    // The range holds 10 bytes, so from offset 4 there are 6 of the 50 asked for.
    copy.mSize = 50;
    copy.mSourceOffset = 4;
    copy.mDestinationOffset = 0;
    DataStreamTransferHandle cut = Done(sub->AsyncCopy(copy));
    EXPECT_EQ(cut.GetResult(), eDataStreamTransfer_Ok);
    EXPECT_EQ(cut.GetResultData()->mDone, 6u);

    // A failed read passes its code to the write, which writes nothing.
    Ptr<DataStream> failing(new FailingStream);
    const uint64_t before = dst->GetSize();
    EXPECT_EQ(Done(failing->AsyncCopy(copy)).GetResult(), eDataStreamTransfer_Failed);
    EXPECT_EQ(dst->GetSize(), before);
    copy.mpDestination.Clear();
    // Without a destination the handle comes back empty. GetResult on it would read as Ok, so
    // IsEmpty is the check.
    EXPECT_TRUE(Done(src->AsyncCopy(copy)).IsEmpty());
}

TEST_F(Streams, FailedTransfersAreReportedThroughTheBasePaths) {
    Ptr<DataStream> failing(new FailingStream);
    uint8_t buffer[8];
    uint32_t done = 99;
    EXPECT_FALSE(Read(failing, 0, buffer, 8, &done));
    EXPECT_FALSE(Write(failing, 0, buffer, 8));
    DataStreamOp op;
    op.mpBuffer = buffer;
    op.mSize = 8;
    EXPECT_EQ(Done(failing->AsyncRead(op)).GetResult(), eDataStreamTransfer_Failed);
    EXPECT_EQ(Done(failing->AsyncWrite(op)).GetResult(), eDataStreamTransfer_Failed);
    Ptr<DataStream> dst = DataStreamFactory::CreateMemoryStream(Symbol("d"), nullptr);
    DataStreamCopyOp copy;
    copy.mpDestination = dst;
    copy.mSize = 100;
    EXPECT_FALSE(failing->CopyTo(copy));
    EXPECT_EQ(copy.mCopied, 0u);
    EXPECT_FALSE(failing->Truncate(0));
    EXPECT_TRUE(failing->Commit());
}

// Copies on a thread without scratch go through the small heap block; reads
// of one stream from several threads see the same bytes.
TEST(StreamsThreads, CopiesAndReadsFromThreadsWithoutScratch) {
    restest::InitializeMemory();
    const std::vector<uint8_t> data = Pattern(100000);
    std::vector<uint8_t> block = data;
    Ptr<DataStream> src =
        DataStreamFactory::CreateMemoryBufferStream(Symbol("s"), block.data(), block.size());
    // The size asked for is far beyond the block; the view is cut to its 100000 bytes, so the copy
    // below returns data.size().
    Ptr<DataStream> view = src->CreateSubStream(0, 0x10000000);
    std::vector<std::thread> threads;
    // int and not bool: vector<bool> packs its elements into shared bytes, and threads writing
    // neighbouring ones would race.
    std::vector<int> ok(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            EXPECT_EQ(ThreadScratch::GetFreeBytes(), 0u);
            std::vector<uint8_t> target(data.size());
            Ptr<DataStream> dst =
                DataStreamFactory::CreateMemoryBufferStream(Symbol("d"), target.data(), target.size());
            ok[size_t(t)] = view->Copy(dst, 0, 0, 0) == data.size() && target == data;
        });
    }
    // The threads refer to data, view and ok on this stack, so they are joined before ok is read.
    for (std::thread& t : threads)
        t.join();
    for (int v : ok)
        EXPECT_TRUE(v);
}

}  // namespace datastream_test
