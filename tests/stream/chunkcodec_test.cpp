// Codec: chunk round trips of both compression types, buffer sizes, the
// working memory of a call, and the job results of the codec work.
#include "gameengine/stream/chunkcodec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "gameengine/core/base/memory.h"
#include "gameengine/core/base/threadscratch.h"
#include "gameengine/stream/datastreamtransfer.h"
#include "resourcetest.h"

namespace codec_test {

// Checks that the chunk codec gives back the bytes it was fed, for each compression type, and
// reports failures through the result code of RunCompress and RunDecompress. The byte makers
// supply input that shrinks (Records) or does not (Random); the two allocators force a failed
// allocation or count the blocks still held. RoundTrip joins them: it compresses with RunCompress,
// checks who owns the output and decodes it with DecompressChunk. The codec function tables are
// state shared by the tests, so the fixture initialises them before a test and puts the built-in
// ones back after it.
constexpr uint32_t kWindow = 0x10000;

// mt19937 yields the same sequence for a seed on each platform, so a failing case repeats exactly.
// The low byte of each draw is kept; such bytes leave a codec nothing to gain, which is what the
// stored-chunk tests rely on.
std::vector<uint8_t> Random(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v)
        b = uint8_t(rng());
    return v;
}

// Records of small integers and slowly changing floats, as meshes and
// animation tracks hold them: compressible, but not trivially.
std::vector<uint8_t> Records(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    float value = 0;
    // Only whole 8-byte records are written: with n = 1000 there are 125, with n = 12 one record
    // and then 4 bytes left at zero.
    for (size_t i = 0; i + 8 <= n; i += 8) {
        value += float(rng() % 100) / 1000.0f;
        // The index wraps after 300 records, so 0x10000 bytes (8192 records) hold the full run 27
        // times, which gives a codec its matches.
        const uint32_t index = uint32_t(i / 8) % 300;
        std::memcpy(&v[i], &value, 4);
        std::memcpy(&v[i + 4], &index, 4);
    }
    return v;
}

// Makes each allocation fail, which drives the NoBuffer results. Free has nothing to do because no
// block was handed out.
class FailingAllocator : public QVAllocator {
public:
    void* Alloc(size_t, size_t) override { return nullptr; }
    void Free(void*) override {}
};

// Counts what is still held, so a test sees buffers given back.
class CountingAllocator : public QVAllocator {
public:
    void* Alloc(size_t size, size_t alignment) override {
        ++held;
        return Memory::Alloc(size, alignment);
    }
    // Free lowers held even for a null pointer, so callers here test or assert the pointer first.
    void Free(void* block) override {
        --held;
        Memory::Free(block);
    }
    int held = 0;
};

class Codecs : public ::testing::Test {
protected:
    void SetUp() override {
        restest::InitializeMemory();
        Codec::Initialize();
    }
    void TearDown() override {
        // Null selects the built-in functions again. Doing it here also covers a test that an
        // ASSERT left early while its own functions were still set.
        for (uint32_t type = 0; type < eCompressionType_Count; ++type)
            Codec::SetFunctions(type, nullptr);
    }
};

// Compresses with the job's codec work and decodes the result back.
void RoundTrip(uint32_t type, const std::vector<uint8_t>& input) {
    CountingAllocator allocator;
    CodecJobOutput packed;
    // The null output buffer makes RunCompress take one from allocator. A failed ASSERT leaves
    // just this helper, so the caller's loop goes on with its next case.
    ASSERT_EQ(Codec::RunCompress(type, &allocator, nullptr, input.data(), uint32_t(input.size()), &packed),
              eDataStreamTransfer_Ok);
    ASSERT_NE(packed.mpData, nullptr);
    std::vector<uint8_t> out(input.size());
    // A chunk that did not shrink comes back as a pointer to the input itself: nothing is left
    // allocated, and input has to outlive packed.
    if (packed.mbStoredUncompressed) {
        EXPECT_EQ(packed.mpData, input.data());
        EXPECT_EQ(packed.mSize, input.size());
        EXPECT_EQ(packed.mpAllocated, nullptr);
        EXPECT_EQ(allocator.held, 0);
        return;
    }
    EXPECT_LT(packed.mSize, input.size());
    EXPECT_EQ(packed.mpData, packed.mpAllocated);
    ASSERT_TRUE(Codec::DecompressChunk(type, out.data(), uint32_t(out.size()), packed.mpData, packed.mSize));
    EXPECT_EQ(out, input);
    allocator.Free(packed.mpAllocated);
    EXPECT_EQ(allocator.held, 0);
}

TEST_F(Codecs, ChunksRoundTripForBothTypes) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool shrinks;
    } cases[] = {
        {"zeros", std::vector<uint8_t>(kWindow, 0), true},
        {"records", Records(kWindow, 1), true},
        {"random", Random(kWindow, 2), false},
        {"small window", Records(1000, 3), true},
    };
    for (uint32_t type = 0; type < eCompressionType_Count; ++type) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "type " << type << ", " << c.name);
            CodecJobOutput packed;
            ASSERT_EQ(
                Codec::RunCompress(type, nullptr, nullptr, c.bytes.data(), uint32_t(c.bytes.size()), &packed),
                eDataStreamTransfer_Ok);
            EXPECT_EQ(!packed.mbStoredUncompressed, c.shrinks);
            // Without an allocator the block came from the async allocator and must go back there;
            // a stored chunk has no block to free.
            if (packed.mpAllocated) GetAsyncAllocator()->Free(packed.mpAllocated);
            RoundTrip(type, c.bytes);
        }
    }
}

TEST_F(Codecs, DeflateThatDoesNotFitFailsAndTheChunkIsStoredAsItIs) {
    const std::vector<uint8_t> input = Random(kWindow, 4);
    std::vector<uint8_t> out(kWindow);
    // Room in the buffer on the way in, bytes written on the way out.
    uint32_t size = kWindow;
    EXPECT_FALSE(Codec::DeflateChunk(out.data(), &size, input.data(), kWindow));
    CodecJobOutput result;
    // The direct call fails for lack of room, but the job work turns that into Ok with the chunk
    // stored: the result points at input, not at the buffer that was offered.
    EXPECT_EQ(
        Codec::RunCompress(eCompressionType_Deflate, nullptr, out.data(), input.data(), kWindow, &result),
        eDataStreamTransfer_Ok);
    EXPECT_TRUE(result.mbStoredUncompressed);
    EXPECT_EQ(result.mpData, input.data());
    EXPECT_EQ(result.mSize, kWindow);
}

TEST_F(Codecs, DecodingNeedsExactlyTheExpectedSize) {
    const std::vector<uint8_t> input = Records(kWindow, 5);
    for (uint32_t type = 0; type < eCompressionType_Count; ++type) {
        SCOPED_TRACE(type);
        std::vector<uint8_t> packed(Codec::GetCompressBufferSize(type, kWindow));
        uint32_t size = uint32_t(packed.size());
        ASSERT_TRUE(Codec::CompressChunk(type, packed.data(), &size, input.data(), kWindow));
        // One byte more than the window, so that the call asking for kWindow + 1 stays inside the
        // buffer.
        std::vector<uint8_t> out(kWindow + 1);
        EXPECT_TRUE(Codec::DecompressChunk(type, out.data(), kWindow, packed.data(), size));
        EXPECT_FALSE(Codec::DecompressChunk(type, out.data(), kWindow + 1, packed.data(), size));
        EXPECT_FALSE(Codec::DecompressChunk(type, out.data(), kWindow - 1, packed.data(), size));
        EXPECT_FALSE(Codec::DecompressChunk(type, out.data(), kWindow, packed.data(), size / 2));
    }
    std::vector<uint8_t> out(16);
    EXPECT_FALSE(Codec::OodleDecompressChunk(out.data(), 0, input.data(), 16));
    EXPECT_FALSE(Codec::OodleDecompressChunk(out.data(), 16, input.data(), 0));
}

TEST_F(Codecs, TypeOneDataOfAnotherEncoderIsRefused) {
    // Deflated bytes, and bytes as another type-1 encoder would start them.
    const std::vector<uint8_t> input = Records(kWindow, 6);
    std::vector<uint8_t> deflated(kWindow);
    uint32_t size = kWindow;
    // The deflated bytes are valid for their own type, so the refusal below comes from the type
    // they are read as.
    ASSERT_TRUE(Codec::DeflateChunk(deflated.data(), &size, input.data(), kWindow));
    const uint8_t foreign[] = {0x8C, 0x06, 0x40, 0x00, 0x12, 0x34, 0x56, 0x78};
    std::vector<uint8_t> out(kWindow);
    EXPECT_FALSE(Codec::OodleDecompressChunk(out.data(), kWindow, deflated.data(), size));
    EXPECT_FALSE(Codec::OodleDecompressChunk(out.data(), kWindow, foreign, sizeof foreign));
    CodecJobOutput result;
    EXPECT_EQ(Codec::RunDecompress(eCompressionType_Oodle, nullptr, out.data(), foreign, sizeof foreign,
                                   kWindow, &result),
              eDataStreamTransfer_Failed);
}

TEST_F(Codecs, BufferSizesByType) {
    // Deflate needs no room beyond the window, because output that does not get smaller is dropped
    // in favour of the input.
    EXPECT_EQ(Codec::GetCompressBufferSize(eCompressionType_Deflate, kWindow), kWindow);
    EXPECT_GE(Codec::GetCompressBufferSize(eCompressionType_Oodle, kWindow), kWindow);
    EXPECT_EQ(Codec::GetCompressBufferSize(eCompressionType_Count, kWindow), 0u);
    EXPECT_EQ(Codec::GetDecodeBufferSize(eCompressionType_Deflate, kWindow), kWindow);
    EXPECT_GE(Codec::GetDecodeBufferSize(eCompressionType_Oodle, kWindow), kWindow);
    EXPECT_EQ(Codec::GetDecodeBufferSize(7, kWindow), 0u);
}

TEST_F(Codecs, WorkingMemoryIsGivenBackAndNeedsNoScratchBuffer) {
    const std::vector<uint8_t> input = Records(kWindow, 7);
    // Sized for Oodle and used for both types: it is at least kWindow, which is what Deflate asks
    // for.
    std::vector<uint8_t> packed(Codec::GetCompressBufferSize(eCompressionType_Oodle, kWindow));
    std::vector<uint8_t> out(kWindow);
    for (uint32_t type = 0; type < eCompressionType_Count; ++type) {
        SCOPED_TRACE(type);
        // Both places a call could borrow from are noted first; an equal mark and equal heap use
        // afterwards show that the working memory went back.
        const uint32_t mark = ThreadScratch::GetMark();
        uint32_t used = 0, total = 0, before = 0;
        AsyncHeap::GetUsage(&before, &total);
        uint32_t size = uint32_t(packed.size());
        ASSERT_TRUE(Codec::CompressChunk(type, packed.data(), &size, input.data(), kWindow));
        ASSERT_TRUE(Codec::DecompressChunk(type, out.data(), kWindow, packed.data(), size));
        EXPECT_EQ(ThreadScratch::GetMark(), mark);
        AsyncHeap::GetUsage(&used, &total);
        EXPECT_EQ(used, before);

        // A thread the engine did not start has no scratch buffer: the async heap serves.
        std::thread([&] {
            EXPECT_FALSE(ThreadScratch::Exists());
            std::vector<uint8_t> packed2(packed.size()), out2(kWindow);
            uint32_t size2 = uint32_t(packed2.size());
            EXPECT_TRUE(Codec::CompressChunk(type, packed2.data(), &size2, input.data(), kWindow));
            EXPECT_TRUE(Codec::DecompressChunk(type, out2.data(), kWindow, packed2.data(), size2));
            EXPECT_EQ(out2, input);
        }).join();
        // Read after join, when the thread's calls have returned, so a block still held here was
        // not given back.
        AsyncHeap::GetUsage(&used, &total);
        EXPECT_EQ(used, before);
    }
}

bool FailingDecompress(void*, uint32_t, const void*, uint32_t) { return false; }
// Returning false is not enough to tell a broken codec from a chunk that does not shrink;
// DeflateChunk does that too. This one also sets the size to 0, and RunCompress is expected to
// answer Failed instead of storing the chunk.
bool FailingCompress(void*, uint32_t* size, const void*, uint32_t) {
    *size = 0;
    return false;
}

TEST_F(Codecs, AFailingCodecGivesResultTwoAndAFailedAllocationThree) {
    const std::vector<uint8_t> input = Records(kWindow, 8);
    CountingAllocator counting;
    FailingAllocator failing;
    for (uint32_t type = 0; type < eCompressionType_Count; ++type) {
        SCOPED_TRACE(type);
        CodecJobOutput packed;
        ASSERT_EQ(Codec::RunCompress(type, &counting, nullptr, input.data(), kWindow, &packed),
                  eDataStreamTransfer_Ok);
        ASSERT_FALSE(packed.mbStoredUncompressed);

        CodecJobOutput result;
        // A null buffer forces an allocation, and the failing allocator ends the work before there
        // is anything to decode into.
        EXPECT_EQ(
            Codec::RunDecompress(type, &failing, nullptr, packed.mpData, packed.mSize, kWindow, &result),
            eDataStreamTransfer_NoBuffer);
        EXPECT_EQ(result.mpAllocated, nullptr);
        EXPECT_EQ(Codec::RunCompress(type, &failing, nullptr, input.data(), kWindow, &result),
                  eDataStreamTransfer_NoBuffer);

        // The codec keeps the pointer, as the comparison further down shows, so this table must
        // stay alive until SetFunctions(type, nullptr).
        const CodecFunctions failingFunctions = {&FailingCompress, &FailingDecompress};
        EXPECT_EQ(Codec::SetFunctions(type, &failingFunctions), Codec::GetBuiltInFunctions(type));
        EXPECT_EQ(
            Codec::RunDecompress(type, &counting, nullptr, packed.mpData, packed.mSize, kWindow, &result),
            eDataStreamTransfer_Failed);
        // The job owns the buffer the work allocated, failed or not.
        ASSERT_NE(result.mpAllocated, nullptr);
        counting.Free(result.mpAllocated);
        EXPECT_EQ(Codec::RunCompress(type, &counting, nullptr, input.data(), kWindow, &result),
                  eDataStreamTransfer_Failed);
        EXPECT_EQ(result.mSize, 0u);
        // Whether a failed compression leaves a buffer is left open here; if it does, the caller
        // frees it.
        if (result.mpAllocated) counting.Free(result.mpAllocated);
        EXPECT_EQ(Codec::SetFunctions(type, nullptr), &failingFunctions);

        std::vector<uint8_t> out(kWindow);
        EXPECT_EQ(
            Codec::RunDecompress(type, nullptr, out.data(), packed.mpData, packed.mSize, kWindow, &result),
            eDataStreamTransfer_Ok);
        EXPECT_EQ(result.mpData, out.data());
        EXPECT_EQ(result.mSize, kWindow);
        EXPECT_EQ(result.mpAllocated, nullptr);
        EXPECT_EQ(out, input);
        counting.Free(packed.mpAllocated);
    }
    EXPECT_EQ(counting.held, 0);
}

TEST_F(Codecs, ATypeWithoutCodecFails) {
    const std::vector<uint8_t> input = Records(kWindow, 9);
    std::vector<uint8_t> out(kWindow);
    CodecJobOutput result;
    EXPECT_EQ(Codec::RunCompress(eCompressionType_Count, nullptr, nullptr, input.data(), kWindow, &result),
              eDataStreamTransfer_Failed);
    EXPECT_EQ(Codec::RunDecompress(eCompressionType_Count, nullptr, out.data(), input.data(), 100, kWindow,
                                   &result),
              eDataStreamTransfer_Failed);
    EXPECT_EQ(Codec::SetFunctions(eCompressionType_Count, nullptr), nullptr);
}

TEST_F(Codecs, ACorruptDeflatedChunkFailsItsJob) {
    const std::vector<uint8_t> input = Records(kWindow, 10);
    std::vector<uint8_t> packed(kWindow);
    uint32_t size = kWindow;
    ASSERT_TRUE(Codec::DeflateChunk(packed.data(), &size, input.data(), kWindow));
    // Bits 1 and 2 of the first byte hold the block type, bit 0 the last-block flag: 0x05 (last,
    // dynamic) becomes 0x07.
    packed[0] |= 0x06;  // block type 3, which does not exist
    std::vector<uint8_t> out(kWindow);
    CodecJobOutput result;
    EXPECT_EQ(Codec::RunDecompress(eCompressionType_Deflate, nullptr, out.data(), packed.data(), size,
                                   kWindow, &result),
              eDataStreamTransfer_Failed);
}

TEST(CodecThreads, ChunksCodeAtOnceOnSeveralThreads) {
    // No fixture here, so the set-up runs in the test, once and before the threads start.
    restest::InitializeMemory();
    Codec::Initialize();
    constexpr int kThreads = 4;
    constexpr int kChunks = 12;
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &failures] {
            for (int i = 0; i < kChunks; ++i) {
                const uint32_t type = uint32_t(i % eCompressionType_Count);
                const std::vector<uint8_t> input = Records(kWindow, uint32_t(t * 100 + i));
                CodecJobOutput packed;
                if (Codec::RunCompress(type, nullptr, nullptr, input.data(), kWindow, &packed) != 0) {
                    ++failures;
                    continue;
                }
                std::vector<uint8_t> out(kWindow);
                CodecJobOutput result;
                if (Codec::RunDecompress(type, nullptr, out.data(), packed.mpData, packed.mSize, kWindow,
                                         &result) != 0 ||
                    out != input)
                    ++failures;
                if (packed.mpAllocated) GetAsyncAllocator()->Free(packed.mpAllocated);
            }
        });
    }
    // The threads refer to failures on this stack, so join comes before the count is read and the
    // function ends.
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0);
}

}  // namespace codec_test
