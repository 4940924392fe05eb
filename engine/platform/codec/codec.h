// Codec layer: whole-buffer raw deflate and inflate, and the block
// compressor behind compression type 1, with their buffer-size queries and
// allocator hooks.
#pragma once

#include <cstddef>
#include <cstdint>

// Every call works on memory the caller owns, on the calling thread, and
// keeps nothing shared between calls except per-thread state it creates
// itself; any number of threads may call at once. Nothing here logs: the
// result says what went wrong and the engine decides what to report.
namespace codec {

enum Result : int32_t {
    kOk = 0,
    kErrOutputFull,     // the output does not fit the capacity given
    kErrCorrupt,        // the input is damaged
    kErrSizeMismatch,   // the input decodes to another size than the one expected
    kErrForeignFormat,  // the input was not made by this layer's compressor
    kErrMemory,         // working memory could not be had
    kErrInvalidParam,
};

const char* ResultText(Result result);

// Working memory for one call. `alloc` returns size bytes at the alignment
// or null; `free` may do nothing when the owner releases everything at once
// after the call.
struct Allocator {
    void* (*alloc)(void* user, size_t size, size_t alignment) = nullptr;
    void (*free)(void* user, void* block) = nullptr;
    void* user = nullptr;
};

// Raw deflate: no header, no trailer, 32 KiB window. Level 1..9 and memory
// level 1..9 as zlib takes them; the default strategy. `*outSize` holds the
// capacity on entry and the compressed size on success (unchanged on
// failure). Output that does not fit is kErrOutputFull. The working memory
// comes from `memory` (the C heap when it has no alloc).
Result DeflateRaw(void* out, uint32_t* outSize, const void* in, uint32_t inSize, int level, int memoryLevel,
                  const Allocator& memory);

// Decodes raw deflate into exactly `outSize` bytes: producing fewer or more
// is kErrSizeMismatch. Bytes after the final block are ignored.
Result InflateRaw(void* out, uint32_t outSize, const void* in, uint32_t inSize);

// The block compressor of compression type 1. Its compressed blocks carry
// their decoded size; blocks of any other encoder are refused.
constexpr int32_t kCompressorInvalid = -1;
constexpr int32_t kCompressorDefault = 8;  // the compressor value the engine passes

// Compression levels as the engine numbers them (0 none ... 9 best); the
// layer maps each to a level of its own, 0 to its fastest.
constexpr int kLevelCount = 10;

// Hooks for the compressor's own state (its per-thread compression
// contexts). Call once at start-up, before the first compression; contexts
// made earlier keep the hooks they were made with. Null restores the C heap.
using AllocFunction = void* (*)(size_t size, size_t alignment);
using FreeFunction = void (*)(void* block);
void SetAllocators(AllocFunction alloc, FreeFunction free);

// The output capacity that any input of `inSize` bytes compresses into.
size_t GetCompressedBufferSizeNeeded(size_t inSize);
// The output buffer a block of `rawSize` decoded bytes needs (with damaged
// input possible, the decoder never writes past it).
size_t GetDecodeBufferSize(size_t rawSize, bool corruptionPossible);
// The compressor that made a block, or kCompressorInvalid when the bytes are
// not a block of this layer.
int32_t GetChunkCompressor(const void* in, size_t inSize);
// The decoder memory a block of that compressor and decoded size needs; 0
// for an unknown compressor.
size_t GetDecoderMemorySize(int32_t compressor, size_t rawSize);

// Compresses `inSize` bytes into at most `outCapacity` bytes; returns the
// compressed size, 0 on failure (unknown compressor or level, output full,
// no memory).
size_t Compress(int32_t compressor, const void* in, size_t inSize, void* out, size_t outCapacity, int level);

// Decodes a block into exactly `rawSize` bytes. `decoderMemory` (8-byte
// aligned, GetDecoderMemorySize bytes) is the decoder's state; without it
// the call allocates its own through the hooks.
Result Decompress(const void* in, size_t inSize, void* out, size_t rawSize, void* decoderMemory,
                  size_t decoderMemorySize);

}  // namespace codec
