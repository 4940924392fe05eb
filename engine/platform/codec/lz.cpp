// Codec layer: the block compressor of compression type 1, over zstd frames
// that carry their decoded size.
#define ZSTD_STATIC_LINKING_ONLY  // static decoder contexts and custom allocators
#include <zstd.h>
#include <zstd_errors.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "platform/codec/codec.h"

namespace codec {

namespace {

// The engine's levels 0..9 (none, super fast, very fast, fast, normal,
// optimal 1..5) as zstd levels; zstd cannot store, so "none" is its fastest.
constexpr int kZstdLevels[kLevelCount] = {1, 1, 1, 2, 3, 6, 9, 12, 16, 19};

constexpr size_t kHookAlignment = 16;

void* HeapAlloc(size_t size, size_t alignment) {
    // aligned_alloc wants a size that is a multiple of the alignment.
    return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
}

void HeapFree(void* block) { std::free(block); }

std::atomic<AllocFunction> gAlloc{&HeapAlloc};
std::atomic<FreeFunction> gFree{&HeapFree};

struct Hooks {
    AllocFunction alloc;
    FreeFunction free;
};

Hooks CurrentHooks() {
    return {gAlloc.load(std::memory_order_acquire), gFree.load(std::memory_order_acquire)};
}

void* ZstdAlloc(void* opaque, size_t size) {
    return static_cast<const Hooks*>(opaque)->alloc(size, kHookAlignment);
}

void ZstdFree(void* opaque, void* block) {
    if (block) static_cast<const Hooks*>(opaque)->free(block);
}

// A compression context is large and slow to build, so each thread keeps
// one; it remembers the hooks it was made with to free itself.
struct ThreadCompressor {
    Hooks hooks{};
    ZSTD_CCtx* context = nullptr;
    ~ThreadCompressor() {
        if (context) ZSTD_freeCCtx(context);
    }
};

ZSTD_CCtx* GetThreadCompressor() {
    thread_local ThreadCompressor compressor;
    if (!compressor.context) {
        compressor.hooks = CurrentHooks();
        const ZSTD_customMem memory = {&ZstdAlloc, &ZstdFree, &compressor.hooks};
        compressor.context = ZSTD_createCCtx_advanced(memory);
    }
    return compressor.context;
}

uint32_t ReadMagic(const void* in, size_t inSize) {
    if (!in || inSize < 4) return 0;
    const auto* b = static_cast<const uint8_t*>(in);
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

}  // namespace

void SetAllocators(AllocFunction alloc, FreeFunction free) {
    const bool set = alloc && free;
    gAlloc.store(set ? alloc : &HeapAlloc, std::memory_order_release);
    gFree.store(set ? free : &HeapFree, std::memory_order_release);
}

size_t GetCompressedBufferSizeNeeded(size_t inSize) { return ZSTD_compressBound(inSize); }

size_t GetDecodeBufferSize(size_t rawSize, bool) {
    // The decoder checks every write against the output's end.
    return rawSize;
}

int32_t GetChunkCompressor(const void* in, size_t inSize) {
    return ReadMagic(in, inSize) == ZSTD_MAGICNUMBER ? kCompressorDefault : kCompressorInvalid;
}

size_t GetDecoderMemorySize(int32_t compressor, size_t) {
    return compressor == kCompressorDefault ? ZSTD_estimateDCtxSize() : 0;
}

size_t Compress(int32_t compressor, const void* in, size_t inSize, void* out, size_t outCapacity, int level) {
    if (compressor != kCompressorDefault || level < 0 || level >= kLevelCount || (!in && inSize) || !out)
        return 0;
    ZSTD_CCtx* context = GetThreadCompressor();
    if (!context) return 0;
    const size_t size = ZSTD_compressCCtx(context, out, outCapacity, in, inSize, kZstdLevels[level]);
    return ZSTD_isError(size) ? 0 : size;
}

Result Decompress(const void* in, size_t inSize, void* out, size_t rawSize, void* decoderMemory,
                  size_t decoderMemorySize) {
    if (!out && rawSize) return kErrInvalidParam;
    if (GetChunkCompressor(in, inSize) != kCompressorDefault) return kErrForeignFormat;
    const unsigned long long contentSize = ZSTD_getFrameContentSize(in, inSize);
    if (contentSize == ZSTD_CONTENTSIZE_ERROR) return kErrCorrupt;
    // Every block this layer makes records its size.
    if (contentSize == ZSTD_CONTENTSIZE_UNKNOWN) return kErrForeignFormat;
    if (contentSize != rawSize) return kErrSizeMismatch;

    const Hooks hooks = CurrentHooks();
    void* owned = nullptr;
    if (!decoderMemory) {
        decoderMemorySize = ZSTD_estimateDCtxSize();
        owned = decoderMemory = hooks.alloc(decoderMemorySize, kHookAlignment);
        if (!owned) return kErrMemory;
    }
    Result result = kErrInvalidParam;
    if (ZSTD_DCtx* context = ZSTD_initStaticDCtx(decoderMemory, decoderMemorySize)) {
        const size_t size = ZSTD_decompressDCtx(context, out, rawSize, in, inSize);
        if (!ZSTD_isError(size))
            result = size == rawSize ? kOk : kErrSizeMismatch;
        else
            result = ZSTD_getErrorCode(size) == ZSTD_error_dstSize_tooSmall ? kErrSizeMismatch : kErrCorrupt;
    }
    if (owned) hooks.free(owned);
    return result;
}

}  // namespace codec
