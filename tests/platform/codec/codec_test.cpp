// Codec layer: raw deflate and inflate of whole buffers, the block
// compressor's round trips, refusals and sizes, and the allocator hooks.
#include "platform/codec/codec.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

// Checks the codec functions against gtest expectations, mostly by packing generated buffers,
// unpacking them and comparing the bytes. The generators use fixed seeds, so a failing input comes
// back the same on the next run. The deflate tests pass capacity and result through one in-out
// size, while the block tests go through a Compress helper that trims its buffer to the returned
// size. Refusal tests alter a size, level, pointer or stream and expect a particular result code
// or a zero size. The allocator hook test changes codec-wide state and puts it back before it
// ends.
std::vector<uint8_t> Random(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    // Each draw gives 32 bits and the cast keeps the low eight, so one draw makes one byte.
    for (auto& b : v)
        b = uint8_t(rng());
    return v;
}

// Words and numbers, as text resources and property files hold them.
std::vector<uint8_t> Text(size_t n) {
    static const char* const kWords[] = {"agent ", "chore ", "dialog ", "= ",
                                         "0.5 ",   "true\n", "scene ",  "{ "};
    std::vector<uint8_t> v;
    std::mt19937 rng(7);
    // Whole words are appended until at least n bytes exist. The longest word has 7 characters, so
    // the loop overshoots by at most 6 bytes, and the resize below cuts the last word to give
    // exactly n.
    while (v.size() < n) {
        const char* w = kWords[rng() % 8];
        v.insert(v.end(), w, w + std::strlen(w));
    }
    v.resize(n);
    return v;
}

// The name is shown through SCOPED_TRACE, so a failure inside a loop tells which input caused it.
struct Input {
    const char* name;
    std::vector<uint8_t> bytes;
};

// Covers the extremes for a compressor: nothing at all, a single byte, one long run, repetitive
// text and bytes with no pattern. The largest is 0x10000 bytes, and the block test sizes its
// decoder memory for that, so a larger input here needs a larger figure there.
std::vector<Input> Inputs() {
    return {{"empty", {}},
            {"one byte", {42}},
            {"zeros", std::vector<uint8_t>(0x10000, 0)},
            {"text", Text(0x10000)},
            {"random", Random(0x10000, 3)}};
}

// Neither callback uses the user pointer, so it is left alone. The nothrow form of new reports
// exhaustion as null instead of throwing through the codec.
codec::Allocator HeapAllocator() {
    codec::Allocator a;
    a.alloc = [](void*, size_t size, size_t alignment) -> void* {
        return ::operator new(size, std::align_val_t(alignment), std::nothrow);
    };
    a.free = [](void*, void* block) { ::operator delete(block, std::align_val_t(16)); };
    return a;
}

// Raw deflate of random data may be a little larger than its input.
uint32_t DeflateCapacity(size_t n) { return uint32_t(n + n / 8 + 64); }

TEST(CodecDeflate, RoundTripsAndIsRawDeflate) {
    for (const Input& input : Inputs()) {
        SCOPED_TRACE(input.name);
        const uint32_t n = uint32_t(input.bytes.size());
        std::vector<uint8_t> packed(DeflateCapacity(n));
        uint32_t size = uint32_t(packed.size());
        // On entry size holds the room in packed, and on success it holds the bytes written. A
        // default-constructed Allocator must be accepted too, as no callbacks are set here.
        ASSERT_EQ(codec::DeflateRaw(packed.data(), &size, input.bytes.data(), n, 1, 9, codec::Allocator()),
                  codec::kOk);
        ASSERT_LE(size, packed.size());

        // The extra byte is a sentinel: InflateRaw is told about n bytes only, so 0xEE must
        // survive at index n. It also keeps the buffer from being empty when n is 0.
        std::vector<uint8_t> out(n + 1, 0xEE);
        ASSERT_EQ(codec::InflateRaw(out.data(), n, packed.data(), size), codec::kOk);
        EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + n), input.bytes);
        EXPECT_EQ(out[n], 0xEE) << "wrote past the expected size";

        // No header or trailer: zlib's raw inflater reads it as it is.
        z_stream z = {};
        ASSERT_EQ(inflateInit2(&z, -15), Z_OK);
        // One byte more than needed gives zlib a real output pointer for the empty input, and lets
        // total_out exceed n if the stream holds too much.
        std::vector<uint8_t> check(n + 1);
        z.next_in = packed.data();
        z.avail_in = size;
        z.next_out = check.data();
        z.avail_out = uint32_t(check.size());
        EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
        EXPECT_EQ(z.total_out, n);
        // All packed bytes must be consumed, which shows that the reported size includes nothing
        // after the final block.
        EXPECT_EQ(z.total_in, size);
        inflateEnd(&z);
        check.resize(n);
        EXPECT_EQ(check, input.bytes);
    }
}

TEST(CodecDeflate, OutputThatDoesNotFitFailsAndKeepsTheCapacity) {
    const std::vector<uint8_t> input = Random(0x10000, 5);
    // Random bytes do not shrink, and even stored deflate blocks add headers, so a buffer of
    // exactly the input size is too small.
    std::vector<uint8_t> packed(input.size());
    uint32_t size = uint32_t(packed.size());
    EXPECT_EQ(codec::DeflateRaw(packed.data(), &size, input.data(), uint32_t(input.size()), 1, 9,
                                codec::Allocator()),
              codec::kErrOutputFull);
    // On failure the in-out size must still be the capacity, not a partial count.
    EXPECT_EQ(size, packed.size());
}

TEST(CodecDeflate, WorkingMemoryComesFromTheCallersAllocator) {
    // Reached through the user pointer, so the callbacks need no captures. The smallest alignment
    // starts high and is lowered by each request; it means something only once allocs is above
    // zero, which is checked first.
    struct Counts {
        int allocs = 0;
        size_t smallestAlignment = 4096;
        bool fail = false;
    } counts;
    codec::Allocator memory;
    memory.user = &counts;
    memory.alloc = [](void* user, size_t size, size_t alignment) -> void* {
        auto* c = static_cast<Counts*>(user);
        if (c->fail) return nullptr;
        ++c->allocs;
        c->smallestAlignment = std::min(c->smallestAlignment, alignment);
        return ::operator new(size, std::align_val_t(alignment), std::nothrow);
    };
    memory.free = [](void*, void* block) { ::operator delete(block, std::align_val_t(16)); };
    const std::vector<uint8_t> input = Text(0x10000);
    std::vector<uint8_t> packed(input.size());
    uint32_t size = uint32_t(packed.size());
    ASSERT_EQ(codec::DeflateRaw(packed.data(), &size, input.data(), uint32_t(input.size()), 1, 9, memory),
              codec::kOk);
    EXPECT_GT(counts.allocs, 0);
    EXPECT_GE(counts.smallestAlignment, alignof(void*));

    // The allocator holds a pointer to counts, so setting the flag here affects the next call. The
    // size must be set again because the successful call replaced the capacity with the packed
    // size.
    counts.fail = true;
    size = uint32_t(packed.size());
    EXPECT_EQ(codec::DeflateRaw(packed.data(), &size, input.data(), uint32_t(input.size()), 1, 9, memory),
              codec::kErrMemory);
}

TEST(CodecDeflate, BadArgumentsAreRefused) {
    uint8_t in[4] = {}, out[64];
    uint32_t size = sizeof out;
    // Each call departs from accepted arguments in one place. The other tests pass 1 and 9 as the
    // two numbers, so 0 and 10 lie just outside what is taken.
    EXPECT_EQ(codec::DeflateRaw(out, &size, in, 4, 0, 9, HeapAllocator()), codec::kErrInvalidParam);
    EXPECT_EQ(codec::DeflateRaw(out, &size, in, 4, 1, 10, HeapAllocator()), codec::kErrInvalidParam);
    EXPECT_EQ(codec::DeflateRaw(out, nullptr, in, 4, 1, 9, HeapAllocator()), codec::kErrInvalidParam);
    // A null input is refused here because its length is 4.
    EXPECT_EQ(codec::DeflateRaw(out, &size, nullptr, 4, 1, 9, HeapAllocator()), codec::kErrInvalidParam);
    EXPECT_EQ(codec::InflateRaw(nullptr, 4, in, 4), codec::kErrInvalidParam);
}

TEST(CodecInflate, OnlyTheExactSizeSucceedsAndDamageIsReported) {
    const std::vector<uint8_t> input = Text(5000);
    std::vector<uint8_t> packed(DeflateCapacity(input.size()));
    uint32_t size = uint32_t(packed.size());
    ASSERT_EQ(
        codec::DeflateRaw(packed.data(), &size, input.data(), uint32_t(input.size()), 1, 9, HeapAllocator()),
        codec::kOk);
    // The spare bytes keep the call that expects one byte too many inside the buffer.
    std::vector<uint8_t> out(input.size() + 16);
    EXPECT_EQ(codec::InflateRaw(out.data(), uint32_t(input.size() - 1), packed.data(), size),
              codec::kErrSizeMismatch);
    EXPECT_EQ(codec::InflateRaw(out.data(), uint32_t(input.size() + 1), packed.data(), size),
              codec::kErrSizeMismatch);
    // Half a stream may fail in more than one way, so only success is ruled out.
    EXPECT_NE(codec::InflateRaw(out.data(), uint32_t(input.size()), packed.data(), size / 2), codec::kOk);
    // Block type 3 does not exist.
    const uint8_t invalid[] = {0x07, 0x00, 0x00, 0x00};
    // Deflate reads bits from the lowest up: 0x07 is binary 111, so the first bit marks a final
    // block and the next two give type 3.
    EXPECT_EQ(codec::InflateRaw(out.data(), 16, invalid, sizeof invalid), codec::kErrCorrupt);
    // Bytes after the final block are not part of the data.
    std::vector<uint8_t> padded(packed.begin(), packed.begin() + size);
    padded.insert(padded.end(), 8, 0xAB);
    EXPECT_EQ(codec::InflateRaw(out.data(), uint32_t(input.size()), padded.data(), uint32_t(padded.size())),
              codec::kOk);
}

// The codec returns 0 on failure, which makes the result an empty vector; callers check for that
// before using it.
std::vector<uint8_t> Compress(const std::vector<uint8_t>& input, int level = 2) {
    std::vector<uint8_t> packed(codec::GetCompressedBufferSizeNeeded(input.size()));
    const size_t size = codec::Compress(codec::kCompressorDefault, input.data(), input.size(), packed.data(),
                                        packed.size(), level);
    packed.resize(size);
    return packed;
}

TEST(CodecBlock, RoundTripsWithAndWithoutDecoderMemory) {
    const size_t memorySize = codec::GetDecoderMemorySize(codec::kCompressorDefault, 0x10000);
    ASSERT_GT(memorySize, 0u);
    // The size is in bytes and the elements are 8 bytes wide, so the division is rounded up by one
    // element. Using uint64_t also gives the memory 8-byte alignment.
    std::vector<uint64_t> decoderMemory(memorySize / 8 + 1);
    for (const Input& input : Inputs()) {
        if (input.bytes.empty()) continue;
        SCOPED_TRACE(input.name);
        const std::vector<uint8_t> packed = Compress(input.bytes);
        ASSERT_FALSE(packed.empty());
        ASSERT_LE(packed.size(), codec::GetCompressedBufferSizeNeeded(input.bytes.size()));
        EXPECT_EQ(codec::GetChunkCompressor(packed.data(), packed.size()), codec::kCompressorDefault);
        // The decode buffer may be larger than the data, so the comparisons below cover only the
        // input's length.
        std::vector<uint8_t> out(codec::GetDecodeBufferSize(input.bytes.size(), true));
        ASSERT_GE(out.size(), input.bytes.size());
        EXPECT_EQ(codec::Decompress(packed.data(), packed.size(), out.data(), input.bytes.size(),
                                    decoderMemory.data(), memorySize),
                  codec::kOk);
        EXPECT_EQ(0, std::memcmp(out.data(), input.bytes.data(), input.bytes.size()));
        // Clears the first result so that the second decode, which gets no decoder memory, cannot
        // pass on leftover bytes.
        std::fill(out.begin(), out.end(), 0);
        EXPECT_EQ(codec::Decompress(packed.data(), packed.size(), out.data(), input.bytes.size(), nullptr, 0),
                  codec::kOk);
        EXPECT_EQ(0, std::memcmp(out.data(), input.bytes.data(), input.bytes.size()));
    }
}

TEST(CodecBlock, EveryLevelRoundTrips) {
    const std::vector<uint8_t> input = Text(20000);
    for (int level = 0; level < codec::kLevelCount; ++level) {
        SCOPED_TRACE(level);
        const std::vector<uint8_t> packed = Compress(input, level);
        ASSERT_FALSE(packed.empty());
        EXPECT_LT(packed.size(), input.size());
        // Exactly the data size, without the extra room GetDecodeBufferSize may add, so decoding
        // must work in a tight buffer too.
        std::vector<uint8_t> out(input.size());
        EXPECT_EQ(codec::Decompress(packed.data(), packed.size(), out.data(), out.size(), nullptr, 0),
                  codec::kOk);
        EXPECT_EQ(out, input);
    }
}

TEST(CodecBlock, OtherEncodersSizesAndDamageAreRefused) {
    const std::vector<uint8_t> input = Text(0x10000);
    const std::vector<uint8_t> packed = Compress(input);
    std::vector<uint8_t> out(input.size() + 64);

    // Bytes of another encoder (here a raw deflate stream) are not a block.
    std::vector<uint8_t> deflated(DeflateCapacity(input.size()));
    uint32_t size = uint32_t(deflated.size());
    ASSERT_EQ(codec::DeflateRaw(deflated.data(), &size, input.data(), uint32_t(input.size()), 1, 9,
                                HeapAllocator()),
              codec::kOk);
    EXPECT_EQ(codec::GetChunkCompressor(deflated.data(), size), codec::kCompressorInvalid);
    EXPECT_EQ(codec::Decompress(deflated.data(), size, out.data(), input.size(), nullptr, 0),
              codec::kErrForeignFormat);
    // Three bytes are too few to recognise even a good block.
    EXPECT_EQ(codec::GetChunkCompressor(packed.data(), 3), codec::kCompressorInvalid);
    EXPECT_EQ(codec::GetDecoderMemorySize(codec::kCompressorInvalid, input.size()), 0u);

    EXPECT_EQ(codec::Decompress(packed.data(), packed.size(), out.data(), input.size() - 1, nullptr, 0),
              codec::kErrSizeMismatch);
    // The buffer has 64 spare bytes, so this refusal concerns the stated size and not a lack of
    // room.
    EXPECT_EQ(codec::Decompress(packed.data(), packed.size(), out.data(), input.size() + 1, nullptr, 0),
              codec::kErrSizeMismatch);
    EXPECT_EQ(codec::Decompress(packed.data(), packed.size() / 2, out.data(), input.size(), nullptr, 0),
              codec::kErrCorrupt);
    // Decoder memory too small to hold the decoder.
    uint64_t small[4];
    EXPECT_EQ(codec::Decompress(packed.data(), packed.size(), out.data(), input.size(), small, sizeof small),
              codec::kErrInvalidParam);
}

TEST(CodecBlock, CompressFailsWithoutRoomOrWithUnknownValues) {
    const std::vector<uint8_t> input = Random(0x10000, 9);
    std::vector<uint8_t> packed(codec::GetCompressedBufferSizeNeeded(input.size()));
    EXPECT_EQ(codec::Compress(codec::kCompressorDefault, input.data(), input.size(), packed.data(), 100, 2),
              0u);
    EXPECT_EQ(codec::Compress(7, input.data(), input.size(), packed.data(), packed.size(), 2), 0u);
    EXPECT_EQ(codec::Compress(codec::kCompressorDefault, input.data(), input.size(), packed.data(),
                              packed.size(), codec::kLevelCount),
              0u);
    // The same input with valid arguments succeeds, so the zeros above come from the one value
    // changed in each call.
    EXPECT_GT(codec::Compress(codec::kCompressorDefault, input.data(), input.size(), packed.data(),
                              packed.size(), 2),
              0u);
}

// The hooks receive no user pointer, so their counters live at namespace scope. They are atomic
// because the hooks run on the test's worker threads.
std::atomic<int> gHookAllocs{0};
std::atomic<int> gHookFrees{0};

TEST(CodecBlock, ContextsMadeAfterSetAllocatorsUseTheHooks) {
    codec::SetAllocators(
        [](size_t size, size_t alignment) -> void* {
            ++gHookAllocs;
            return ::operator new(size, std::align_val_t(alignment), std::nothrow);
        },
        [](void* block) {
            ++gHookFrees;
            ::operator delete(block, std::align_val_t(16));
        });
    const std::vector<uint8_t> input = Text(30000);
    // A fresh thread makes a fresh context, and frees it when it ends.
    std::thread([&] { EXPECT_FALSE(Compress(input).empty()); }).join();
    // Null hooks end the counting, and later tests must not inherit the hooks. The join above
    // comes first, so the worker's context has already been freed through the hook that matches
    // its allocation.
    codec::SetAllocators(nullptr, nullptr);
    EXPECT_GT(gHookAllocs.load(), 0);
    EXPECT_EQ(gHookAllocs.load(), gHookFrees.load());
    std::thread([&] { EXPECT_FALSE(Compress(input).empty()); }).join();
    // A context made after the reset must not be released through the old hook, or the frees would
    // outnumber the allocations.
    EXPECT_EQ(gHookAllocs.load(), gHookFrees.load());
}

TEST(CodecBlock, ResultTextsNameEveryResult) {
    // Walks the result codes as consecutive integers ending at kErrInvalidParam; a code added
    // after that one is not covered until the bound moves.
    for (int r = codec::kOk; r <= codec::kErrInvalidParam; ++r)
        EXPECT_STRNE(codec::ResultText(codec::Result(r)), "unknown result") << r;
}

}  // namespace
