// Chunk codecs (class Codec): the chunk codecs of the compressed container, their buffer sizes,
// and the codec work of the compress and decompress jobs.
#include "gameengine/stream/chunkcodec.h"

#include <atomic>
#include <cstdint>

#include "gameengine/core/base/asyncheap.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/core/base/threadscratch.h"
#include "gameengine/stream/datastreamtransfer.h"
#include "gameengine/stream/resourcelog.h"
#include "platform/codec/codec.h"

namespace {

// Codes single chunks through a table of function pointers indexed by compression type.
// RunCompress and RunDecompress find or allocate the output buffer, go through CompressChunk or
// DecompressChunk, which load the current table entry, and fill the job's result record. The
// built-in entries lead to the deflate and Oodle calls, which take working memory from a
// ChunkMemory where they need it. The table is shared by all threads and changed only by
// SetFunctions, while buffers and working memory belong to one call.
constexpr size_t kJobBufferAlignment = 16;
constexpr size_t kDecoderMemoryAlignment = 8;

// The working memory of one codec call: the thread's scratch buffer first,
// then async-heap blocks listed for this call; all of it is given back when
// the call ends, so the codec's own frees do nothing.
class ChunkMemory {
public:
    ChunkMemory() = default;
    ~ChunkMemory() { AsyncHeap::FreeList(&mBlocks); }
    ChunkMemory(const ChunkMemory&) = delete;
    ChunkMemory& operator=(const ChunkMemory&) = delete;

    void* Alloc(size_t size, size_t alignment) {
        if (void* block = mScratch.Alloc(size, alignment)) return block;
        return AsyncHeap::AllocInList(&mBlocks, size, alignment);
    }

    codec::Allocator AsCodecAllocator() {
        codec::Allocator allocator;
        // Lambdas without captures convert to plain function pointers, so the object travels in
        // the user field. The allocator returned holds a bare pointer to this ChunkMemory and must
        // not be used after it is gone.
        allocator.alloc = [](void* user, size_t size, size_t alignment) {
            return static_cast<ChunkMemory*>(user)->Alloc(size, alignment);
        };
        allocator.free = [](void*, void*) {};
        allocator.user = this;
        return allocator;
    }

private:
    // Declared first so the scratch is rewound after the heap blocks go back.
    ScratchScope mScratch;
    AsyncHeap::BlockList mBlocks;
};

void* EngineHeapAlloc(size_t size, size_t alignment) {
    return Memory::AllocFromHeap(eHeap_All, size, alignment);
}

void EngineHeapFree(void* block) { Memory::Free(block); }

bool OodleCompressInto(void* output, uint32_t capacity, uint32_t* compressedSize, const void* input,
                       uint32_t inputSize) {
    // A returned size of 0 means failure. It is stored in *compressedSize either way, and
    // RunCompress relies on that 0 to tell a failed chunk from one that did not shrink.
    const size_t size =
        codec::Compress(Codec::kOodleCompressor, input, inputSize, output, capacity, Codec::kOodleLevel);
    *compressedSize = uint32_t(size);
    return size != 0;
}

bool BuiltInOodleCompress(void* output, uint32_t* outputSize, const void* input, uint32_t inputSize) {
    // The compress job hands over the codec's bound: the chunk call itself.
    if (*outputSize >= Codec::GetCompressBufferSize(eCompressionType_Oodle, inputSize))
        return Codec::OodleCompressChunk(output, outputSize, input, inputSize);
    // A buffer below the bound comes this way because OodleCompressChunk passes the full bound as
    // capacity, whatever the caller really has. The capacity is copied first since the same
    // variable then receives the compressed size.
    const uint32_t capacity = *outputSize;
    return OodleCompressInto(output, capacity, outputSize, input, inputSize);
}

// A job's output buffer, allocated when the job was given none; false when
// the allocation failed.
bool AllocateJobOutput(QVAllocator* owner, uint32_t size, uint8_t** output, uint8_t** allocated) {
    // A size of 0 counts as success and may leave *output null, so callers must expect that.
    // *allocated is set only for a buffer made here, which is how they know whether it is theirs
    // to give back.
    if (*output || size == 0) return true;
    *output = *allocated = static_cast<uint8_t*>(owner->Alloc(size, kJobBufferAlignment));
    return *output != nullptr;
}

// Indexed by CompressionType, so the rows must stay in the enum's order: deflate, then Oodle.
constexpr CodecFunctions kBuiltIn[eCompressionType_Count] = {
    {&Codec::DeflateChunk, &Codec::InflateChunk},
    {&BuiltInOodleCompress, &Codec::OodleDecompressChunk},
};

// Entries start at the built-in calls and SetFunctions never stores null, so they can be called
// without a null check.
std::atomic<const CodecFunctions*> gFunctions[eCompressionType_Count] = {&kBuiltIn[0], &kBuiltIn[1]};

}  // namespace

void Codec::Initialize() { codec::SetAllocators(&EngineHeapAlloc, &EngineHeapFree); }

bool Codec::DeflateChunk(void* output, uint32_t* outputSize, const void* input, uint32_t inputSize) {
    ChunkMemory memory;
    return codec::DeflateRaw(output, outputSize, input, inputSize, kDeflateLevel, kDeflateMemoryLevel,
                             memory.AsCodecAllocator()) == codec::kOk;
}

bool Codec::InflateChunk(void* output, uint32_t expectedSize, const void* input, uint32_t inputSize) {
    const codec::Result result = codec::InflateRaw(output, expectedSize, input, inputSize);
    if (result == codec::kOk) return true;
    ResourceLog("Codec: a deflated chunk of %u bytes does not decode to %u bytes: %s", inputSize,
                expectedSize, codec::ResultText(result));
    return false;
}

bool Codec::OodleCompressChunk(void* output, uint32_t* compressedSize, const void* input,
                               uint32_t inputSize) {
    // *compressedSize is only written here, not read as a capacity as DeflateChunk does with its
    // own size argument.
    return OodleCompressInto(output, GetCompressBufferSize(eCompressionType_Oodle, inputSize), compressedSize,
                             input, inputSize);
}

bool Codec::OodleDecompressChunk(void* output, uint32_t expectedSize, const void* input, uint32_t inputSize) {
    if (expectedSize == 0 || inputSize == 0) return false;
    // The compressor is read from the chunk rather than assumed to be kOodleCompressor, and the
    // decoder memory below is sized for the one found.
    const int32_t compressor = codec::GetChunkCompressor(input, inputSize);
    if (compressor == codec::kCompressorInvalid) {
        ResourceLog(
            "Codec: a chunk of compression type 1 (%u bytes) was made by another encoder and cannot be "
            "decoded",
            inputSize);
        return false;
    }
    ChunkMemory memory;
    const size_t memorySize = codec::GetDecoderMemorySize(compressor, expectedSize);
    void* decoderMemory = memory.Alloc(memorySize, kDecoderMemoryAlignment);
    if (!decoderMemory) {
        ResourceLog("Codec: no memory to decode a chunk of compression type 1 (%zu bytes asked)", memorySize);
        return false;
    }
    // The decoder writes through any alignment, so the output needs no bounce buffer.
    const codec::Result result =
        codec::Decompress(input, inputSize, output, expectedSize, decoderMemory, memorySize);
    if (result == codec::kOk) return true;
    ResourceLog("Codec: a chunk of compression type 1 (%u bytes) does not decode to %u bytes: %s", inputSize,
                expectedSize, codec::ResultText(result));
    return false;
}

uint32_t Codec::GetCompressBufferSize(uint32_t type, uint32_t inputSize) {
    switch (type) {
        case eCompressionType_Deflate:
            // No room for growth is needed: a chunk that does not get smaller is stored as it is
            // by RunCompress.
            return inputSize;
        case eCompressionType_Oodle: {
            const size_t bound = codec::GetCompressedBufferSizeNeeded(inputSize);
            // Clamped because a plain cast would wrap to a small capacity: a bound of 0x100000010
            // would become 16.
            return bound > UINT32_MAX ? UINT32_MAX : uint32_t(bound);
        }
        default:
            return 0;
    }
}

uint32_t Codec::GetDecodeBufferSize(uint32_t type, uint32_t expectedSize) {
    switch (type) {
        case eCompressionType_Deflate:
            return expectedSize;
        case eCompressionType_Oodle: {
            const size_t size = codec::GetDecodeBufferSize(expectedSize, true);
            return size > UINT32_MAX ? 0 : uint32_t(size);
        }
        default:
            return 0;
    }
}

bool Codec::CompressChunk(uint32_t type, void* output, uint32_t* outputSize, const void* input,
                          uint32_t inputSize) {
    if (type >= eCompressionType_Count) return false;
    // The acquire load pairs with the exchange in SetFunctions, so a thread that sees a new table
    // pointer also sees the functions written into it beforehand.
    return gFunctions[type].load(std::memory_order_acquire)->mpCompress(output, outputSize, input, inputSize);
}

bool Codec::DecompressChunk(uint32_t type, void* output, uint32_t expectedSize, const void* input,
                            uint32_t inputSize) {
    if (type >= eCompressionType_Count) {
        ResourceLog("Codec: compression type %u has no codec", type);
        return false;
    }
    return gFunctions[type]
        .load(std::memory_order_acquire)
        ->mpDecompress(output, expectedSize, input, inputSize);
}

const CodecFunctions* Codec::SetFunctions(uint32_t type, const CodecFunctions* functions) {
    if (type >= eCompressionType_Count) return nullptr;
    // For a valid type the result is never null, so it can be passed back later to restore the
    // earlier calls. A thread that loaded the old pointer before the exchange still calls through
    // it.
    return gFunctions[type].exchange(functions ? functions : &kBuiltIn[type], std::memory_order_acq_rel);
}

const CodecFunctions* Codec::GetBuiltInFunctions(uint32_t type) {
    return type < eCompressionType_Count ? &kBuiltIn[type] : nullptr;
}

int32_t Codec::RunCompress(uint32_t type, QVAllocator* allocator, uint8_t* output, const uint8_t* input,
                           uint32_t inputSize, CodecJobOutput* result) {
    *result = CodecJobOutput();
    QVAllocator* owner = allocator ? allocator : GetAsyncAllocator();
    const uint32_t capacity = GetCompressBufferSize(type, inputSize);
    uint8_t* allocated = nullptr;
    if (!AllocateJobOutput(owner, capacity, &output, &allocated)) return eDataStreamTransfer_NoBuffer;
    uint32_t size = capacity;
    // Output is still null when the capacity is 0 and the job gave no buffer, as for a type
    // without codec. The codec is then skipped and size stays 0, so a non-empty input ends as
    // failed.
    const bool ok = output && CompressChunk(type, output, &size, input, inputSize);
    // The size is tested before ok. With 65536 bytes of deflate input the capacity is also 65536:
    // a result of 40000 is handed on, while a failed call that leaves size at 65536 falls through
    // and the chunk is stored. A failed Oodle call leaves 0 and is reported as failed.
    if (size < inputSize) {
        result->mpData = output;
        result->mSize = ok ? size : 0;
        // Set on failure too, since this branch does not free the buffer and the job has to.
        result->mpAllocated = allocated;
        return ok ? eDataStreamTransfer_Ok : eDataStreamTransfer_Failed;
    }
    // Output that does not shrink the chunk is worth nothing: the chunk is
    // stored as it is, which a reader tells by its size.
    if (allocated) owner->Free(allocated);
    result->mpData = input;
    result->mSize = inputSize;
    result->mbStoredUncompressed = true;
    return eDataStreamTransfer_Ok;
}

int32_t Codec::RunDecompress(uint32_t type, QVAllocator* allocator, uint8_t* output, const uint8_t* input,
                             uint32_t inputSize, uint32_t expectedSize, CodecJobOutput* result) {
    *result = CodecJobOutput();
    QVAllocator* owner = allocator ? allocator : GetAsyncAllocator();
    uint8_t* allocated = nullptr;
    // For type 1 the buffer may be larger than the chunk, so the decoder is given expectedSize
    // below and not the buffer's size.
    if (!AllocateJobOutput(owner, GetDecodeBufferSize(type, expectedSize), &output, &allocated))
        return eDataStreamTransfer_NoBuffer;
    // Recorded before decoding so that a failed decode still hands the allocated buffer to the job
    // for release. mSize stays 0 until the decode has succeeded.
    result->mpData = output;
    result->mpAllocated = allocated;
    if (!DecompressChunk(type, output, expectedSize, input, inputSize)) return eDataStreamTransfer_Failed;
    result->mSize = expectedSize;
    return eDataStreamTransfer_Ok;
}
