// Codec layer: raw deflate through zlib and whole-buffer raw inflate through
// libdeflate, and the texts of the results.
#include <libdeflate.h>
#include <zlib.h>

#include <cstddef>

#include "platform/codec/codec.h"

namespace codec {

namespace {

// zlib reads a negative value as a request for a bare stream, with no zlib header and no checksum
// trailer. The 15 gives the window: 2^15 = 32768 bytes.
constexpr int kRawDeflateWindowBits = -15;

// `opaque` is the Allocator that DeflateRaw stored in the stream. The product is widened first:
// 65536 items of 65536 bytes would wrap to 0 in 32 bits.
voidpf ZlibAlloc(voidpf opaque, uInt items, uInt size) {
    const Allocator* memory = static_cast<const Allocator*>(opaque);
    // zlib keeps pointers and longs in its state: machine alignment, not less.
    return memory->alloc(memory->user, size_t(items) * size, alignof(std::max_align_t));
}

void ZlibFree(voidpf opaque, voidpf block) {
    const Allocator* memory = static_cast<const Allocator*>(opaque);
    // An Allocator may set `alloc` alone; its blocks then stay until their owner releases them.
    if (memory->free) memory->free(memory->user, block);
}

// The decompressor has no state between calls but is costly to set up, so
// each thread keeps one.
struct ThreadInflater {
    libdeflate_decompressor* decompressor = nullptr;
    ~ThreadInflater() {
        if (decompressor) libdeflate_free_decompressor(decompressor);
    }
};

libdeflate_decompressor* GetThreadInflater() {
    thread_local ThreadInflater inflater;
    // Created on the thread's first decode and freed when the thread ends. A failed creation
    // leaves null, so the next call tries again.
    if (!inflater.decompressor) inflater.decompressor = libdeflate_alloc_decompressor();
    return inflater.decompressor;
}

}  // namespace

const char* ResultText(Result result) {
    switch (result) {
        case kOk:
            return "no error";
        case kErrOutputFull:
            return "the output does not fit";
        case kErrCorrupt:
            return "the data is damaged";
        case kErrSizeMismatch:
            return "the data decodes to another size";
        case kErrForeignFormat:
            return "the data was made by another encoder";
        case kErrMemory:
            return "out of memory";
        case kErrInvalidParam:
            return "invalid parameter";
    }
    // Reached only by a value outside the enum, such as one cast from an integer.
    return "unknown result";
}

Result DeflateRaw(void* out, uint32_t* outSize, const void* in, uint32_t inSize, int level, int memoryLevel,
                  const Allocator& memory) {
    if (!outSize || (!out && *outSize) || (!in && inSize) || level < 1 || level > 9 || memoryLevel < 1 ||
        memoryLevel > 9)
        return kErrInvalidParam;
    z_stream stream = {};
    // Without an `alloc` the hooks stay null from the zeroed stream, which makes zlib use its own
    // heap functions.
    if (memory.alloc) {
        stream.zalloc = &ZlibAlloc;
        stream.zfree = &ZlibFree;
        stream.opaque = const_cast<Allocator*>(&memory);
    }
    const int init =
        deflateInit2(&stream, level, Z_DEFLATED, kRawDeflateWindowBits, memoryLevel, Z_DEFAULT_STRATEGY);
    if (init != Z_OK) return init == Z_MEM_ERROR ? kErrMemory : kErrInvalidParam;
    stream.next_in = static_cast<Bytef*>(const_cast<void*>(in));
    stream.avail_in = inSize;
    stream.next_out = static_cast<Bytef*>(out);
    stream.avail_out = *outSize;
    // All input and the whole capacity are handed over at once, so a single finishing call must
    // reach the stream's end. Z_OK or Z_BUF_ERROR here means that the output ran out first.
    const int status = deflate(&stream, Z_FINISH);
    if (status != Z_STREAM_END) {
        // The state must be released on this path too; `*outSize` still holds the caller's
        // capacity.
        deflateEnd(&stream);
        return status == Z_OK || status == Z_BUF_ERROR ? kErrOutputFull : kErrMemory;
    }
    // The total cannot exceed the 32-bit capacity, so the narrowing loses nothing.
    const uint32_t produced = uint32_t(stream.total_out);
    if (deflateEnd(&stream) != Z_OK) return kErrMemory;
    *outSize = produced;
    return kOk;
}

Result InflateRaw(void* out, uint32_t outSize, const void* in, uint32_t inSize) {
    if ((!out && outSize) || (!in && inSize)) return kErrInvalidParam;
    libdeflate_decompressor* decompressor = GetThreadInflater();
    if (!decompressor) return kErrMemory;
    // Without an actual-size result libdeflate succeeds only on exactly outSize bytes.
    switch (libdeflate_deflate_decompress(decompressor, in, inSize, out, outSize, nullptr)) {
        case LIBDEFLATE_SUCCESS:
            return kOk;
        // With `outSize` 100, a stream of 90 bytes ends as short output and one of 110 as
        // insufficient space.
        case LIBDEFLATE_SHORT_OUTPUT:
        case LIBDEFLATE_INSUFFICIENT_SPACE:
            return kErrSizeMismatch;
        default:
            return kErrCorrupt;
    }
}

}  // namespace codec
