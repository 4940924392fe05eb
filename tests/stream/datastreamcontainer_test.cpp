// DataStreamContainer: round trips of every form, the stored bytes, header
// validation, what reads cost in source reads and cache entries, failures
// of codecs, allocations and sources, sub-views, the queries, and readers
// on several threads.
#include "gameengine/stream/datastreamcontainer.h"

#include <gtest/gtest.h>

#include <thread>

#include "containertest.h"
#include "gameengine/stream/iojobs.h"

using namespace containertest;

namespace datastreamcontainer_test {

// Adds nothing to ContainerTest but gives these tests their suite name. The threads test near the
// end does not use it and sets up memory, scheduler, codecs and cache by hand.
class Container : public ContainerTest {};

// Copies the bytes out because a field may lie at an unaligned offset. Nothing checks the range:
// at + 4 must not exceed the size of b.
uint32_t U32At(const Bytes& b, size_t at) {
    uint32_t v = 0;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

// The table of 64-bit chunk offsets starts at byte 12 in the untyped header, which is no multiple
// of 8, so a plain pointer cast would read unaligned.
uint64_t U64At(const Bytes& b, size_t at) {
    uint64_t v = 0;
    std::memcpy(&v, b.data() + at, 8);
    return v;
}

// Overwrites bytes that are already there and does not grow the vector, so the field has to lie
// inside b.
void PutU32(Bytes* b, size_t at, uint32_t v) { std::memcpy(b->data() + at, &v, 4); }
void PutU64(Bytes* b, size_t at, uint64_t v) { std::memcpy(b->data() + at, &v, 8); }

// Gives what a reader of a chunked container should see: the source, filled with zeros up to a
// multiple of the window. With a window of 8, 17 bytes become (17 + 7) / 8 * 8 = 24, while 16 stay
// 16 and empty input stays empty. The window must not be 0.
Bytes Padded(Bytes bytes, uint32_t window) {
    bytes.resize((bytes.size() + window - 1) / window * window, 0);
    return bytes;
}

// ---------------------------------------------------------------------------
// Round trips and the stored bytes

TEST_F(Container, WholeAndOneByteOverWindowsRoundTripForBothTypes) {
    for (uint32_t type = 0; type < eCompressionType_Count; ++type) {
        for (uint32_t k : {1u, 3u}) {
            // One extra byte needs a whole further chunk, so k = 3 with extra = 1 gives four
            // chunks, the last with one source byte and zeros after it.
            for (uint32_t extra : {0u, 1u}) {
                SCOPED_TRACE(testing::Message() << "type " << type << ", " << k << " windows + " << extra);
                const Bytes source = Records(k * kWindow + extra, k + extra);
                const Bytes packed = WriteContainer(source, kWindow, type);
                ASSERT_FALSE(packed.empty());
                const uint32_t count = k + extra;
                // Type 0 is written without a type word. Other types put four bytes behind the
                // tag, and every later field moves by that much.
                const size_t t = type ? 4 : 0;
                EXPECT_EQ(U32At(packed, 0),
                          type ? uint32_t(eContainerTag_ChunkedTyped) : uint32_t(eContainerTag_Chunked));
                if (type) {
                    EXPECT_EQ(U32At(packed, 4), type);
                }
                EXPECT_EQ(U32At(packed, 4 + t), kWindow);
                EXPECT_EQ(U32At(packed, 8 + t), count);
                // The table holds count + 1 offsets, one more than there are chunks. Twelve fixed
                // bytes and 8 * (count + 1) for the table give 20 + 8 * count, so four untyped
                // chunks start at byte 52.
                EXPECT_EQ(U64At(packed, 12 + t), 20 + t + 8 * count);  // o[0]: the header size
                // The extra entry is the end of the last chunk, so the length of chunk i is o[i +
                // 1] - o[i] for every chunk and the last entry equals the packed size.
                EXPECT_EQ(U64At(packed, 12 + t + 8 * count), packed.size());

                uint64_t size = 0;
                Ptr<DataStream> container = OpenContainer(MemoryOf(packed), &size);
                ASSERT_TRUE(container);
                EXPECT_EQ(size, packed.size());
                // The header holds a window and a chunk count but not the source's length, so the
                // stream reports whole windows even if the source ended one byte into the last of
                // them.
                EXPECT_EQ(container->GetSize(), uint64_t(count) * kWindow);
                EXPECT_EQ(DataStreamContainer::GetCompressionType(container), type);
                EXPECT_TRUE(DataStreamContainer::IsCompressed(container));
                EXPECT_FALSE(DataStreamContainer::IsEncrypted(container));
                // The last chunk is padded with zeros to a full window.
                EXPECT_EQ(ReadWhole(container), Padded(source, kWindow));
            }
        }
    }
}

TEST_F(Container, ChunksThatDoNotShrinkAreStoredAsTheirWindow) {
    // Random bytes are used because the codec cannot make them smaller, which forces the fallback
    // for each of the three chunks.
    const Bytes source = Random(3 * kWindow, 7);
    const Bytes packed = WriteContainer(source, kWindow, eCompressionType_Deflate);
    ASSERT_FALSE(packed.empty());
    // The sum leaves no room for a flag per chunk: 12 fixed bytes, four offsets and three plain
    // windows. A stored length equal to the window is what sets an unshrunk chunk apart. The total
    // also shows that Deflate uses the untyped header.
    EXPECT_EQ(packed.size(), 20 + 8 * 3 + 3 * kWindow);
    Ptr<DataStream> container = OpenContainer(MemoryOf(packed));
    // Compression was asked for when writing, yet no chunk shrank, and the query answers by what
    // was stored.
    EXPECT_FALSE(DataStreamContainer::IsCompressed(container));
    EXPECT_EQ(ReadWhole(container), source);
    // Three bytes from each side of the first chunk boundary, so the read has to join two chunks.
    EXPECT_EQ(ReadRange(container, kWindow - 3, 6),
              Bytes(source.begin() + kWindow - 3, source.begin() + kWindow + 3));
}

TEST_F(Container, TheStoredFormKeepsThePayloadAsItIs) {
    const Bytes source = Records(5000, 3);
    // With neither compression nor cipher the writer picks the stored form, which has no chunks;
    // that is why a window of 0 is accepted here.
    const Bytes packed = WriteContainer(source, 0, 0, false, false);
    // The header is a 4-byte tag and the 8-byte payload size.
    ASSERT_EQ(packed.size(), 12 + source.size());
    EXPECT_EQ(U32At(packed, 0), uint32_t(eContainerTag_Stored));
    EXPECT_EQ(U64At(packed, 4), source.size());
    EXPECT_EQ(Bytes(packed.begin() + 12, packed.end()), source);

    // Behind other bytes, the container starts where Open is told.
    Bytes shifted(100, 0xEE);
    shifted.insert(shifted.end(), packed.begin(), packed.end());
    Ptr<DataStream> container;
    uint64_t size = 0;
    ASSERT_TRUE(DataStreamContainer::Open(&container, MemoryOf(shifted), 100, &size));
    // For this form the size handed back is the payload alone, 5000 and not 5012. The chunked form
    // reports the full packed size, header included.
    EXPECT_EQ(size, source.size());
    EXPECT_EQ(container->GetSize(), source.size());  // the payload, not the whole source
    EXPECT_EQ(ReadRange(container, 1000, 50), Bytes(source.begin() + 1000, source.begin() + 1050));
    // Asks for 50 bytes with 10 left. The read is cut at the payload's end and does not fail.
    EXPECT_EQ(ReadRange(container, 4990, 50), Bytes(source.begin() + 4990, source.end()));
    EXPECT_EQ(DataStreamContainer::GetCompressionType(container), 0u);
    EXPECT_FALSE(DataStreamContainer::IsCompressed(container));
    // Nothing is compressed, so the 20 bytes asked for cost 20 stored bytes, whatever the offset.
    EXPECT_EQ(DataStreamContainer::GetCompressedSize(container, 10, 20), 20u);
    DataStreamOp op;
    op.mSize = 100;
    op.mOffset = 4950;
    // The op names no buffer, so the bytes are taken from the buffer in the handle's result. 4950
    // + 100 passes the end at 5000, and mDone says that 50 bytes are valid.
    DataStreamTransferHandle h = container->AsyncRead(op);
    ASSERT_EQ(JobScheduler::Wait(h), eJobResult_Ok);
    EXPECT_EQ(Bytes(h.GetResultData()->mpBuffer, h.GetResultData()->mpBuffer + h.GetResultData()->mDone),
              Bytes(source.begin() + 4950, source.end()));
}

TEST_F(Container, EncipheredContainersRoundTripThroughTheCipherJobs) {
    // The cipher must be set up before the first enciphered container is written, and it is needed
    // again for each read.
    ASSERT_TRUE(Blowfish::Initialize(TestCipherConfig()));
    const Bytes source = Records(2 * kWindow + 77, 9);
    for (uint32_t type = 0; type < eCompressionType_Count; ++type) {
        for (bool compress : {true, false}) {
            SCOPED_TRACE(testing::Message() << "type " << type << (compress ? ", compressed" : ", stored"));
            const Bytes packed = WriteContainer(source, kWindow, type, compress, true);
            ASSERT_FALSE(packed.empty());
            // The type word is written for compressed containers of a type other than 0. With
            // compression off the type passed in leaves no trace in the tag.
            const bool typed = compress && type != 0;
            EXPECT_EQ(U32At(packed, 0),
                      typed ? uint32_t(eContainerTag_EncipheredTyped) : uint32_t(eContainerTag_Enciphered));
            Ptr<DataStream> container = OpenContainer(MemoryOf(packed));
            ASSERT_TRUE(container);
            EXPECT_TRUE(DataStreamContainer::IsEncrypted(container));
            EXPECT_EQ(ReadWhole(container), Padded(source, kWindow));
            EXPECT_EQ(ReadRange(container, kWindow - 5, 10),
                      Bytes(source.begin() + kWindow - 5, source.begin() + kWindow + 5));
        }
    }
    // Without the cipher the chunks cannot be deciphered.
    const Bytes packed = WriteContainer(source, kWindow, 0, true, true);
    // The order matters: the container is written while the cipher still works, and the cipher
    // goes away before the read, so the failure can come from deciphering alone.
    Blowfish::Shutdown();
    Ptr<DataStream> container = OpenContainer(MemoryOf(packed));
    // Starts as true so that the false expected below must have been set by the read.
    bool ok = true;
    ReadRange(container, 0, kWindow, &ok);
    EXPECT_FALSE(ok);
}

TEST_F(Container, ProgressIsReportedBeforeTheFirstChunkAndAfterEach) {
    // The callback is a lambda without captures and can reach no local variable, so the list is
    // static. It is cleared first because a static keeps its contents if the test runs again in
    // the same process.
    static std::vector<DataStreamContainerProgress> records;
    records.clear();
    DataStreamContainerParams params;
    params.mpDestination = DataStreamFactory::CreateMemoryStream(Symbol("packed"), nullptr);
    params.mpSource = MemoryOf(Records(3 * kWindow, 1));
    params.mWindow = kWindow;
    params.mbCompress = true;
    int user = 0;
    EXPECT_GT(DataStreamContainer::Create(
                  params, nullptr, [](const DataStreamContainerProgress& p) { records.push_back(p); }, &user),
              0u);
    // Three chunks give four reports with mDone 0, 1, 2 and 3. The first comes before any work and
    // is the one without mbStep.
    ASSERT_EQ(records.size(), 4u);
    for (size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].mpUser, &user);
        EXPECT_STREQ(records[i].mpTitle, "Compressing DataStream");
        EXPECT_STREQ(records[i].mpText, "");
        EXPECT_EQ(records[i].mDone, i);
        EXPECT_EQ(records[i].mTotal, 3u);
        EXPECT_EQ(records[i].mbStep, i > 0);
    }
}

// ---------------------------------------------------------------------------
// Headers

TEST_F(Container, BadHeadersFailTheOpen) {
    // Type 1 gives the typed header. With three chunks it takes 48 bytes: 16 fixed ones and four
    // offsets of 8.
    const Bytes good = WriteContainer(Records(3 * kWindow, 2), kWindow, 1);
    ASSERT_FALSE(good.empty());
    // Offsets of the typed header: type 4, window 8, count 12, o[0] at 16.
    struct Case {
        const char* what;
        Bytes bytes;
    };
    // Each case starts from a fresh copy of the good container and changes one thing, so a refused
    // open can be put down to that change.
    const auto with = [&](auto change) {
        Bytes b = good;
        change(&b);
        return b;
    };
    // The numbers follow from the 48-byte header: 30 bytes end inside o[1], a first offset of 8
    // points into the header, and 4000 chunks would need a table of 8 * 4001 = 32008 bytes. The
    // case with decreasing offsets sets o[1] one below o[0], which would make the length of chunk
    // 0 wrap around.
    const Case cases[] = {
        {"empty", {}},
        {"a cut tag", {0x7A, 0x43}},
        {"an unknown tag", with([](Bytes* b) { PutU32(b, 0, 0x5156434D); })},
        {"compression type 2", with([](Bytes* b) { PutU32(b, 4, 2); })},
        {"window 0", with([](Bytes* b) { PutU32(b, 8, 0); })},
        {"window 0x100000", with([](Bytes* b) { PutU32(b, 8, 0x100000); })},
        {"chunk count 0", with([](Bytes* b) { PutU32(b, 12, 0); })},
        {"chunk count 0x100000", with([](Bytes* b) { PutU32(b, 12, 0x100000); })},
        {"a chunk table past the end", with([](Bytes* b) { PutU32(b, 12, 4000); })},
        {"a header cut inside the table", Bytes(good.begin(), good.begin() + 30)},
        {"a first chunk inside the header", with([](Bytes* b) { PutU64(b, 16, 8); })},
        {"decreasing offsets", with([](Bytes* b) { PutU64(b, 24, U64At(*b, 16) - 1); })},
        {"a chunk larger than the window",
         with([](Bytes* b) { PutU64(b, 24, U64At(*b, 16) + kWindow + 1); })},
        {"chunks past the end", Bytes(good.begin(), good.end() - 1)},
        {"a stored payload past the end",
         [] {
             // Ten payload bytes behind the 12-byte header, while the size field claims 11: one
             // byte too many is enough to be refused.
             Bytes b(12 + 10, 0);
             PutU32(&b, 0, eContainerTag_Stored);
             PutU64(&b, 4, 11);
             return b;
         }()},
        {"a cut stored header",
         [] {
             // Holds the tag and half of the 8-byte size field.
             Bytes b(8, 0);
             PutU32(&b, 0, eContainerTag_Stored);
             return b;
         }()},
    };
    for (const Case& c : cases) {
        // Starts with a live stream and a marked size, so the checks can tell that a failed open
        // clears the pointer but leaves the size as it was.
        Ptr<DataStream> container = MemoryOf({1});
        uint64_t size = 77;
        EXPECT_FALSE(DataStreamContainer::Open(&container, MemoryOf(c.bytes), 0, &size)) << c.what;
        EXPECT_FALSE(container) << c.what;
        EXPECT_EQ(size, 77u) << c.what;
    }
    Ptr<DataStream> container;
    // The unchanged bytes do open, so the failures above come from the changes. It also fills the
    // pointer, which the null source on the next line must clear again.
    EXPECT_TRUE(DataStreamContainer::Open(&container, MemoryOf(good), 0));
    EXPECT_FALSE(DataStreamContainer::Open(&container, Ptr<DataStream>(), 0));
    EXPECT_FALSE(container);
    EXPECT_FALSE(DataStreamContainer::Open(&container, MemoryOf(good), good.size() + 1));
}

// ---------------------------------------------------------------------------
// What reads cost

TEST_F(Container, AlignedReadsBypassTheCacheAndPartsAreCachedOnce) {
    const Bytes source = Records(8 * kWindow, 4);
    // The test keeps its own reference to the source so that it can read the counter while the
    // container uses the same object.
    Ptr<CountingSource> counted(new CountingSource(WriteContainer(source, kWindow, 0)));
    Ptr<DataStream> container = OpenContainer(Ptr<DataStream>(counted.get()));
    ASSERT_TRUE(container);
    // Opening reads the header from the source too, so later counts are taken relative to this
    // one.
    const int32_t afterOpen = counted->Reads();
    const int32_t boundBefore = Cache()->GetBoundEntryCount();

    // One aligned window, then three: one source read each, no cache entry.
    EXPECT_EQ(ReadRange(container, kWindow, kWindow),
              Bytes(source.begin() + kWindow, source.begin() + 2 * kWindow));
    EXPECT_EQ(counted->Reads(), afterOpen + 1);
    EXPECT_EQ(ReadRange(container, 2 * kWindow, 3 * kWindow),
              Bytes(source.begin() + 2 * kWindow, source.begin() + 5 * kWindow));
    // Chunks lie one after another in the source, so three whole windows are fetched with a single
    // read.
    EXPECT_EQ(counted->Reads(), afterOpen + 2);
    EXPECT_EQ(Cache()->GetBoundEntryCount(), boundBefore);

    // A read across a chunk boundary takes both chunks into the cache.
    const uint64_t at = 6 * kWindow - 100;
    const Bytes expected(source.begin() + at, source.begin() + at + 200);
    EXPECT_EQ(ReadRange(container, at, 200), expected);
    // The range takes 100 bytes from chunk 5 and 100 from chunk 6. Chunks that go into the cache
    // are read one by one, hence two more reads.
    EXPECT_EQ(counted->Reads(), afterOpen + 4);
    EXPECT_EQ(Cache()->GetBoundEntryCount(), boundBefore + 2);

    // Parts of the same chunks again: served from memory, no I/O, no job.
    EXPECT_EQ(ReadRange(container, at, 200), expected);
    // Starts 50 bytes into chunk 6, so that chunk alone has to serve it.
    EXPECT_EQ(ReadRange(container, at + 150, 10), Bytes(expected.begin() + 150, expected.begin() + 160));
    EXPECT_EQ(counted->Reads(), afterOpen + 4);

    // Closing the container frees its entries for others first.
    container = nullptr;
    EXPECT_EQ(Cache()->GetBoundEntryCount(), boundBefore);
}

TEST_F(Container, SmallSequentialReadsDecodeEachChunkOnce) {
    const Bytes source = Records(3 * kWindow + 500, 5);
    Ptr<CountingSource> counted(new CountingSource(WriteContainer(source, kWindow, 1)));
    Ptr<DataStream> container = OpenContainer(Ptr<DataStream>(counted.get()));
    const int32_t afterOpen = counted->Reads();
    Bytes back;
    for (uint64_t at = 0; at < source.size(); at += 512) {
        const Bytes piece = ReadRange(container, at, 512);
        back.insert(back.end(), piece.begin(), piece.end());
    }
    // The last piece can run into the zeros that pad the fourth chunk, so the result is cut back
    // to the source's length before the comparison.
    back.resize(source.size());
    EXPECT_EQ(back, source);
    // 3 * kWindow + 500 bytes make four chunks. Each is read from the source once, although many
    // 512-byte reads hit it.
    EXPECT_EQ(counted->Reads(), afterOpen + 4);
}

TEST_F(Container, AReadOfAChunkBeingDecodedWaitsForThatDecode) {
    // A codec entry is a plain function and its lambda cannot capture, so the gate is reached
    // through a static pointer to this run's local one.
    static jobtest::Gate* gate;
    jobtest::Gate open;
    gate = &open;
    static const CodecFunctions held = {Codec::GetBuiltInFunctions(0)->mpCompress,
                                        [](void* out, uint32_t expected, const void* in, uint32_t size) {
                                            // Holds the decode here until the test opens the gate,
                                            // which guarantees that the second read arrives while
                                            // chunk 0 is still being decoded.
                                            gate->Pass();
                                            return Codec::GetBuiltInFunctions(0)->mpDecompress(out, expected,
                                                                                               in, size);
                                        }};
    const Bytes source = Records(2 * kWindow, 6);
    Ptr<CountingSource> counted(new CountingSource(WriteContainer(source, kWindow, 0)));
    Ptr<DataStream> container = OpenContainer(Ptr<DataStream>(counted.get()));
    const int32_t afterOpen = counted->Reads();
    Codec::SetFunctions(0, &held);
    DataStreamOp first;
    first.mSize = 100;
    first.mOffset = 10;
    DataStreamTransferHandle a = container->AsyncRead(first);
    DataStreamOp second = first;
    // Another part of chunk 0. With an offset in a different chunk there would be nothing to
    // share.
    second.mOffset = 5000;
    DataStreamTransferHandle b = container->AsyncRead(second);
    // Must come after both reads were issued and before the first wait; waiting with the gate shut
    // would block for good.
    open.Open();
    ASSERT_EQ(JobScheduler::Wait(a), eJobResult_Ok);
    ASSERT_EQ(JobScheduler::Wait(b), eJobResult_Ok);
    // Both reads together cost one source read: the second joined the decode in progress and
    // started none of its own.
    EXPECT_EQ(counted->Reads(), afterOpen + 1);
    EXPECT_EQ(0, std::memcmp(a.GetResultData()->mpBuffer, source.data() + 10, 100));
    EXPECT_EQ(0, std::memcmp(b.GetResultData()->mpBuffer, source.data() + 5000, 100));
    EXPECT_EQ(a.GetResultData()->mDone, 100u);
}

TEST_F(Container, TheLeastRecentlyUsedChunkIsTheFirstReadAgain) {
    const int32_t entries = Cache()->GetEntryCount();
    // The loop below reads chunks 0 to entries, one more than the cache can hold. With 16 entries
    // that is chunks 0 to 16 of 18, and chunk 16 has to take an entry from another. The reads
    // start at byte 1 of a chunk because whole aligned windows would bypass the cache.
    const uint32_t chunks = uint32_t(entries) + 2;
    const Bytes source = Records(size_t(chunks) * kWindow, 8);
    Ptr<CountingSource> counted(new CountingSource(WriteContainer(source, kWindow, 0)));
    Ptr<DataStream> container = OpenContainer(Ptr<DataStream>(counted.get()));
    for (uint32_t i = 0; i <= uint32_t(entries); ++i)
        ReadRange(container, uint64_t(i) * kWindow + 1, 10);
    const int32_t reads = counted->Reads();
    // Chunk 0 was used least recently and gave its entry to the last chunk;
    // chunk 1 is still there.
    EXPECT_EQ(ReadRange(container, kWindow + 1, 10),
              Bytes(source.begin() + kWindow + 1, source.begin() + kWindow + 11));
    // Chunk 1 has to be checked before chunk 0. Reading chunk 0 again needs an entry, and chunk 1
    // would by then be the least recently used.
    EXPECT_EQ(counted->Reads(), reads);
    EXPECT_EQ(ReadRange(container, 1, 10), Bytes(source.begin() + 1, source.begin() + 11));
    EXPECT_EQ(counted->Reads(), reads + 1);
    // Blocks of the common size come from the region, not the heap.
    EXPECT_EQ(Cache()->GetHeapAllocationCount(), 0);
}

// ---------------------------------------------------------------------------
// Failures

bool FailingDecompress(void*, uint32_t, const void*, uint32_t) { return false; }
// Reports a size that looks like a good result and still returns false, so a writer that looked at
// the size alone would miss the failure.
bool FailingCompress(void*, uint32_t* size, const void*, uint32_t) {
    *size = 1;
    return false;
}

TEST_F(Container, AFailingCodecFailsTheReadWithResultTwoAndIsNotCached) {
    const Bytes source = Records(2 * kWindow, 10);
    // Packed while the built-in codec is still in place, so the data is good and the decode alone
    // fails.
    const Bytes packed = WriteContainer(source, kWindow, 0);
    Ptr<DataStream> container = OpenContainer(MemoryOf(packed));
    static const CodecFunctions failing = {Codec::GetBuiltInFunctions(0)->mpCompress, &FailingDecompress};
    Codec::SetFunctions(0, &failing);
    // A whole aligned window and a small part take different paths, straight to the caller and
    // through the cache. Both have to report the failure.
    for (const auto& [offset, size] : {std::pair<uint64_t, uint32_t>{0, kWindow}, {10, 100}}) {
        SCOPED_TRACE(offset);
        DataStreamOp op;
        op.mSize = size;
        op.mOffset = offset;
        DataStreamTransferHandle h = container->AsyncRead(op);
        EXPECT_EQ(JobScheduler::Wait(h), eJobResult_Failed);
        EXPECT_EQ(h.GetResult(), eJobResult_Failed);
        bool ok = true;
        // Reads the same range a second time. If the failed chunk had stayed in the cache, this
        // read could succeed with wrong bytes.
        ReadRange(container, offset, size, &ok);
        EXPECT_FALSE(ok);
    }
    // A chunk whose decode failed is decoded afresh once the codec works.
    Codec::SetFunctions(0, nullptr);
    EXPECT_EQ(ReadRange(container, 10, 100), Bytes(source.begin() + 10, source.begin() + 110));
}

TEST_F(Container, AFailedAllocationGivesResultThree) {
    class NoMemory : public QVAllocator {
    public:
        // Refuses every request. Free can be empty because no block was ever handed out.
        void* Alloc(size_t, size_t) override { return nullptr; }
        void Free(void*) override {}
    } none;
    const Bytes source = Records(2 * kWindow, 11);
    Ptr<DataStream> container = OpenContainer(MemoryOf(WriteContainer(source, kWindow, 0)));
    DataStreamOp op;
    // The op brings no buffer, so the read has to get one from this allocator.
    op.mpAllocator = &none;
    op.mSize = 100;
    EXPECT_EQ(JobScheduler::Wait(container->AsyncRead(op)), eJobResult_NoMemory);

    // A decompression with no room for its output, and the job after it.
    DataStreamOp read;
    read.mSize = 0x100;
    JobHandleBase bytes = MemoryOf(Bytes(0x100, 1))->AsyncRead(read);
    DecompressJobParams params;
    params.mpAllocator = &none;
    params.mCompressedSize = 0x80;
    params.mExpectedSize = 0x100;
    // Each job is given the one before it as its input: read, decode, copy. The input is no real
    // compressed data, but the result must be NoMemory and not Failed, since there is no room for
    // the output in the first place.
    JobHandleBase decode = DecompressJob::Create(bytes, params, 0);
    CopyJobParams copy;
    copy.mCount = 0x10;
    JobHandleBase after = CopyJob::Create(decode, copy, 0);
    EXPECT_EQ(JobScheduler::Wait(decode), eJobResult_NoMemory);
    // The copy has an allocator that works, yet it takes over the result of the job it depends on
    // and reports 0 bytes.
    EXPECT_EQ(JobScheduler::Wait(after), eJobResult_NoMemory);
    EXPECT_EQ(GetIOJobOutput(after).mBytes, 0u);
}

TEST_F(Container, CreateReportsAFailedChunkReadOrWrite) {
    // A source that fails past 100000 bytes, or ends there early.
    for (bool endsEarly : {false, true}) {
        DataStreamContainerParams params;
        params.mpDestination = DataStreamFactory::CreateMemoryStream(Symbol("packed"), nullptr);
        // The source claims four windows and gives out after 100000 bytes. An error and an early
        // end must both make Create return 0 and not a shorter container.
        params.mpSource = new restest::CutSource(4 * kWindow, 100000, endsEarly);
        params.mWindow = kWindow;
        params.mbCompress = true;
        EXPECT_EQ(DataStreamContainer::Create(params, nullptr), 0u) << endsEarly;
    }
    // A codec that fails; chunks that do not shrink are no failure.
    static const CodecFunctions failing = {&FailingCompress, Codec::GetBuiltInFunctions(0)->mpDecompress};
    Codec::SetFunctions(0, &failing);
    EXPECT_TRUE(WriteContainer(Records(2 * kWindow, 1), kWindow, 0).empty());
    Codec::SetFunctions(0, nullptr);
    // With the built-in codec back, data that cannot be made smaller still gives a container,
    // because its chunks are stored as they are.
    EXPECT_FALSE(WriteContainer(Random(2 * kWindow, 1), kWindow, 0).empty());
    // A destination that takes no writes.
    DataStreamContainerParams params;
    // Sixteen bytes cannot hold even the header, which takes 20 + 8 = 28 bytes for one chunk.
    Bytes tiny(16);
    params.mpDestination =
        DataStreamFactory::CreateMemoryBufferStream(Symbol("tiny"), tiny.data(), tiny.size());
    params.mpSource = MemoryOf(Records(kWindow, 1));
    params.mWindow = kWindow;
    params.mbCompress = true;
    EXPECT_EQ(DataStreamContainer::Create(params, nullptr), 0u);
    // What cannot be a container at all.
    params.mpDestination = DataStreamFactory::CreateMemoryStream(Symbol("packed"), nullptr);
    // The same two window values that Open refuses in a header, so Create cannot write a container
    // that Open would reject for its window.
    for (uint32_t window : {0u, 0x100000u}) {
        params.mWindow = window;
        EXPECT_EQ(DataStreamContainer::Create(params, nullptr), 0u) << window;
    }
    // Each bad value is put right before the next is tried; otherwise the earlier one would go on
    // causing the failure and hide the case under test.
    params.mWindow = kWindow;
    params.mCompressionType = 2;
    EXPECT_EQ(DataStreamContainer::Create(params, nullptr), 0u);
    params.mCompressionType = 0;
    // An empty source would need zero chunks, a count that Open refuses as well.
    params.mpSource = MemoryOf({});
    EXPECT_EQ(DataStreamContainer::Create(params, nullptr), 0u);
}

// A source that says it holds all of its bytes but reads only the first ones.
class TruncatedSource : public CountingSource {
public:
    TruncatedSource(const Bytes& bytes, uint64_t readable) : CountingSource(bytes), mReadable(readable) {}
    // Shortens the read and still returns success, so the shortfall shows in mDone alone and a
    // container that trusted the return value would miss it.
    bool ReadImpl(DataStreamOp& op) override {
        // The cut is made on a copy so that the caller's op keeps the size it asked for; mDone is
        // then carried back.
        DataStreamOp cut = op;
        // With 1000 readable bytes, 100 at offset 990 become 10, and anything from 1000 on becomes
        // 0. The offset is compared first because the unsigned subtraction would wrap beyond the
        // limit.
        cut.mSize =
            op.mOffset >= mReadable ? 0 : uint32_t(std::min<uint64_t>(op.mSize, mReadable - op.mOffset));
        const bool ok = CountingSource::ReadImpl(cut);
        op.mDone = cut.mDone;
        return ok;
    }

private:
    uint64_t mReadable;
};

TEST_F(Container, ChunksASourceDoesNotDeliverFailTheirReads) {
    const Bytes source = Records(3 * kWindow, 12);
    const Bytes packed = WriteContainer(source, kWindow, 0);
    // Entry 2 of the offset table, where the third chunk starts. The source stops ten bytes
    // further on, so the header and the first two chunks arrive whole.
    const uint64_t lastChunk = U64At(packed, 12 + 8 * 2);
    Ptr<DataStream> container = OpenContainer(Ptr<DataStream>(new TruncatedSource(packed, lastChunk + 10)));
    ASSERT_TRUE(container);
    bool ok = false;
    EXPECT_EQ(ReadRange(container, 0, 2 * kWindow, &ok), Bytes(source.begin(), source.begin() + 2 * kWindow));
    EXPECT_TRUE(ok);
    // Asks the broken chunk for a whole window and for a small part, since the two are read in
    // different ways.
    for (const auto& [offset, size] :
         {std::pair<uint64_t, uint32_t>{2 * kWindow, kWindow}, {2 * kWindow + 5, 10}}) {
        ReadRange(container, offset, size, &ok);
        EXPECT_FALSE(ok) << offset;
    }
}

// ---------------------------------------------------------------------------
// Views and queries

TEST_F(Container, SubViewsShareTheContainerAndStayInsideTheirParent) {
    const Bytes source = Records(4 * kWindow, 13);
    Ptr<DataStream> container = OpenContainer(MemoryOf(WriteContainer(source, kWindow, 0)));
    // Starts 50 bytes before the first chunk boundary, so the view's own offsets do not line up
    // with chunks and its first bytes come from two of them.
    Ptr<DataStream> view = container->CreateSubStream(kWindow - 50, 1000);
    ASSERT_TRUE(DataStreamContainer::AsContainer(view));
    EXPECT_NE(view.get(), container.get());
    EXPECT_EQ(view->GetSize(), 1000u);
    EXPECT_EQ(ReadWhole(view), Bytes(source.begin() + kWindow - 50, source.begin() + kWindow + 950));
    EXPECT_EQ(ReadRange(view, 990, 100).size(), 10u);  // cut at the view's end
    // A size of 0 means up to the end of the parent: 1000 - 900 = 100 bytes. Offsets add up, so
    // the inner view starts at kWindow - 50 + 900 = kWindow + 850 in the container.
    Ptr<DataStream> inner = view->CreateSubStream(900, 0);
    EXPECT_EQ(inner->GetSize(), 100u);
    EXPECT_EQ(ReadWhole(inner), Bytes(source.begin() + kWindow + 850, source.begin() + kWindow + 950));
    // At the very end of the parent nothing is left, and the view is empty.
    EXPECT_EQ(inner->CreateSubStream(100, 0)->GetSize(), 0u);
    Ptr<DataStream> tail = container->CreateSubStream(4 * kWindow - 10, 0);
    EXPECT_EQ(tail->GetSize(), 10u);
    EXPECT_EQ(ReadRange(tail, 0, 100).size(), 10u);

    DataStreamInfo info;
    // The kind is that of the stream underneath, and the base position is where the view starts in
    // the container's unpacked bytes.
    view->GetInfo(info, kDataStreamInfo_KindOnly);
    EXPECT_EQ(info.mKind, eDataStreamKind_Memory);
    EXPECT_EQ(info.mBasePosition, kWindow - 50);
    // Reads past the end succeed with nothing; writes fail.
    EXPECT_TRUE(ReadRange(container, 4 * kWindow, 10).empty());
    DataStreamOp write;
    // The op's buffer pointer is not const. The cast does no harm, because the write is refused
    // and would read from the buffer anyway.
    write.mpBuffer = const_cast<uint8_t*>(source.data());
    write.mSize = 10;
    EXPECT_FALSE(container->Write(write));
    EXPECT_EQ(write.mDone, 0u);
}

TEST_F(Container, CompressedSizesAreEstimatedChunkByChunk) {
    const Bytes source = Records(3 * kWindow, 14);
    const Bytes packed = WriteContainer(source, kWindow, 0);
    Ptr<DataStream> container = OpenContainer(MemoryOf(packed));
    uint64_t stored[3];
    // Takes the stored lengths from neighbouring entries of the offset table, so the expected
    // values do not depend on the query under test.
    for (int i = 0; i < 3; ++i)
        stored[i] = U64At(packed, 12 + 8 * (i + 1)) - U64At(packed, 12 + 8 * i);
    // Here a size of 0 means no bytes, unlike in CreateSubStream, where it means the rest.
    EXPECT_EQ(DataStreamContainer::GetCompressedSize(container, 0, 0), 0u);
    EXPECT_EQ(DataStreamContainer::GetCompressedSize(container, 0, kWindow), stored[0]);
    // Each chunk's share is scaled and rounded down by itself. With a window of 1000 and stored
    // sizes 301 and 401, two halves give 150 + 200 = 350, while scaling the sum of 702 would give
    // 351.
    EXPECT_EQ(DataStreamContainer::GetCompressedSize(container, kWindow / 2, kWindow),
              (kWindow / 2) * stored[0] / kWindow + (kWindow / 2) * stored[1] / kWindow);
    // Ten windows are asked for and three exist; the part past the end adds nothing.
    EXPECT_EQ(DataStreamContainer::GetCompressedSize(container, 0, 10 * kWindow),
              stored[0] + stored[1] + stored[2]);
    Ptr<DataStream> plain = MemoryOf(source);
    EXPECT_EQ(DataStreamContainer::GetCompressedSize(plain, 5, 123), 123u);
    // Stands for a stream that is no container. Headers with type 2 are refused, so it cannot be
    // mistaken for a real type.
    EXPECT_EQ(DataStreamContainer::GetCompressionType(plain), 2u);
    EXPECT_FALSE(DataStreamContainer::IsCompressed(plain));
    EXPECT_FALSE(DataStreamContainer::IsEncrypted(plain));
}

TEST_F(Container, CopiesFromAContainerGoThroughItsReads) {
    const Bytes source = Records(2 * kWindow + 3, 15);
    Ptr<DataStream> container = OpenContainer(MemoryOf(WriteContainer(source, kWindow, 1)));
    Ptr<DataStream> copy = DataStreamFactory::CreateMemoryStream(Symbol("copy"), nullptr);
    // A size of 0 copies everything, and that includes the zeros after the last three source
    // bytes.
    EXPECT_EQ(container->Copy(copy, 0, 0, 0), 3u * kWindow);
    EXPECT_EQ(ReadWhole(copy), Padded(source, kWindow));
    DataStreamCopyOp op;
    op.mpDestination = DataStreamFactory::CreateMemoryStream(Symbol("copy"), nullptr);
    op.mSourceOffset = 100;
    // One window's length from offset 100 on, so the copy crosses a chunk boundary and needs parts
    // of two chunks.
    op.mSize = kWindow;
    DataStreamTransferHandle h = container->AsyncCopy(op);
    ASSERT_EQ(JobScheduler::Wait(h), eJobResult_Ok);
    EXPECT_EQ(ReadWhole(op.mpDestination), Bytes(source.begin() + 100, source.begin() + 100 + kWindow));
    // A container can itself be the source of a container.
    const Bytes again = WriteContainer(ReadWhole(container), kWindow, 0);
    DataStreamContainerParams params;
    params.mpDestination = DataStreamFactory::CreateMemoryStream(Symbol("packed"), nullptr);
    params.mpSource = container;
    params.mWindow = kWindow;
    params.mbCompress = true;
    EXPECT_EQ(DataStreamContainer::Create(params, nullptr), again.size());
    EXPECT_EQ(ReadWhole(params.mpDestination), again);
}

// ---------------------------------------------------------------------------
// Threads

TEST(ContainerThreads, EightThreadsReadPartsOfOneContainer) {
    // Does the setup itself because it is a plain TEST. The cache is started last and shut down by
    // hand at the end.
    restest::InitializeMemory();
    jobtest::ScopedScheduler scheduler(2, 3);
    ASSERT_TRUE(scheduler.ok);
    Codec::Initialize();
    ASSERT_TRUE(DataStreamContainerCache::Initialize());
    {
        // More chunks than cache entries, so claims evict each other.
        const uint32_t chunks = 64;
        const Bytes source = Records(size_t(chunks) * kWindow, 16);
        Ptr<DataStream> container = OpenContainer(MemoryOf(WriteContainer(source, kWindow, 0)));
        ASSERT_TRUE(container);
        // The threads only count mismatches, and the main thread checks the total once they are
        // joined.
        std::atomic<int32_t> bad{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t) {
            threads.emplace_back([&, t] {
                // Fixed seeds, 100 to 107, give each thread the same offsets in every run, though
                // not the same interleaving.
                std::mt19937 rng(uint32_t(t) + 100);
                // A view of the whole container for each thread, so the threads have separate
                // stream objects but share the chunks and the cache.
                Ptr<DataStream> view = container->CreateSubStream(0, 0);
                for (int i = 0; i < 60; ++i) {
                    // Mostly small reads near each other, a few across chunks and whole ones.
                    const uint64_t at = (rng() % (chunks * 4)) * (kWindow / 4) + rng() % 1000;
                    // Every tenth read is longer than a window and so covers several chunks unless
                    // the end cuts it; the others take 1 to 3000 bytes.
                    const uint32_t size = i % 10 == 9 ? kWindow + 1000 : 1 + rng() % 3000;
                    // About one read in seven goes through the job path, so both kinds of read
                    // compete for the same cache entries.
                    if (i % 7 == 3) {
                        DataStreamOp op;
                        op.mOffset = at;
                        op.mSize = size;
                        DataStreamTransferHandle h = view->AsyncRead(op);
                        const DataStreamOp* done = JobScheduler::Wait(h) == 0 ? h.GetResultData() : nullptr;
                        // The subtraction cannot wrap: the offset is at most 63.75 windows plus
                        // 999 bytes, which stays below 64 windows as long as a quarter window is
                        // more than 999 bytes.
                        const uint32_t expected = uint32_t(std::min<uint64_t>(size, source.size() - at));
                        if (!done || done->mDone != expected ||
                            std::memcmp(done->mpBuffer, source.data() + at, expected) != 0)
                            bad.fetch_add(1);
                        continue;
                    }
                    bool ok = false;
                    const Bytes got = ReadRange(view, at, size, &ok);
                    const size_t end = std::min<size_t>(source.size(), at + size);
                    if (!ok || got != Bytes(source.begin() + at, source.begin() + end)) bad.fetch_add(1);
                }
            });
        }
        // The threads use the container, the source and the counter by reference, so all must have
        // ended before the block closes.
        for (std::thread& t : threads)
            t.join();
        EXPECT_EQ(bad.load(), 0);
    }
    // The block above has closed by now, so the container and its views are gone before the cache
    // they use.
    DataStreamContainerCache::Shutdown();
}

// ---------------------------------------------------------------------------
// The shared record's reference count

// A source that says when it goes.
class WatchedSource final : public CountingSource {
public:
    WatchedSource(const Bytes& bytes, bool* deleted) : CountingSource(bytes), mpDeleted(deleted) {}
    // The flag belongs to the test and must outlive the source, since it is written from here.
    ~WatchedSource() override { *mpDeleted = true; }

private:
    bool* mpDeleted;
};

// A fresh record (count 0) that takes one reference and drops it is
// destroyed, and with it both of its counts on the source: a source no one
// else holds goes, one held elsewhere stays with its own count.
TEST_F(Container, ARecordTakenAndDroppedOnceGoesWithBothItsSourceReferences) {
    for (const bool heldElsewhere : {false, true}) {
        SCOPED_TRACE(heldElsewhere ? "source held elsewhere" : "source held by the record only");
        bool deleted = false;
        auto* source = new WatchedSource(Bytes(16, 7), &deleted);
        Ptr<DataStream> holder;
        if (heldElsewhere) holder = Ptr<DataStream>(source);
        // Built with a raw new and a count of 0, so no one owns the record yet and the calls below
        // have to balance.
        auto* record = new DataStreamContainerImpl(Ptr<DataStream>(source), 0);
        EXPECT_EQ(record->mRefCount.load(), 0);
        // Two references from the record, and a third one if the test holds the source too.
        EXPECT_EQ(source->GetRefCount(), heldElsewhere ? 3 : 2);
        DataStreamContainerImpl::ModifyRefCount(record, 1);
        EXPECT_FALSE(deleted);
        // Takes the count from 1 back to 0, which deletes the record. The pointer must not be used
        // after this call.
        DataStreamContainerImpl::ModifyRefCount(record, -1);
        EXPECT_EQ(deleted, !heldElsewhere);
        if (heldElsewhere) {
            EXPECT_EQ(source->GetRefCount(), 1);
        }
    }
}

// Two holders: the record lives until the second lets go.
TEST_F(Container, ARecordLivesUntilItsLastHolderLetsGo) {
    bool deleted = false;
    auto* record = new DataStreamContainerImpl(Ptr<DataStream>(new WatchedSource(Bytes(8, 1), &deleted)), 0);
    {
        // Each Ptr made from the raw pointer adds a reference of its own, so making two from the
        // same pointer is correct here.
        Ptr<DataStreamContainerImpl> first(record);
        Ptr<DataStreamContainerImpl> second(record);
        EXPECT_EQ(record->mRefCount.load(), 2);
        first.Clear();
        EXPECT_EQ(record->mRefCount.load(), 1);
        EXPECT_FALSE(deleted);
    }
    // The second Ptr let go at the end of the block. The record went with it, and so did the
    // source that nothing else held.
    EXPECT_TRUE(deleted);
}

}  // namespace datastreamcontainer_test
