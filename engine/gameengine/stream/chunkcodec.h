// Chunk codecs (class Codec): the chunk codecs of the compressed container (type 0 raw deflate,
// type 1 the block compressor of the codec layer), their buffer sizes, and
// the codec work of the compress and decompress jobs.
#pragma once

#include <cstdint>

class QVAllocator;

// The compression type as the container header stores it.
enum CompressionType : uint32_t {
    eCompressionType_Deflate = 0,  // raw deflate, no header or trailer
    eCompressionType_Oodle = 1,    // the codec layer's block compressor
    eCompressionType_Count = 2,    // this and larger values select no codec
};

// What the codec work of a job leaves for the job's result record.
struct CodecJobOutput {
    const uint8_t* mpData = nullptr;  // the bytes the job hands on
    uint32_t mSize = 0;
    // The buffer the work allocated through the job's allocator, which the
    // job owns from then on and frees when it is destroyed; null when the
    // work allocated nothing or gave it back.
    uint8_t* mpAllocated = nullptr;
    // Compression only: the chunk did not shrink, so mpData is the input
    // and the job must keep its input alive.
    bool mbStoredUncompressed = false;
};

// The chunk calls of one compression type; tests put failing ones in place.
// Compress takes the capacity in *outputSize and leaves the compressed size
// there; decompress succeeds only on exactly the expected size.
struct CodecFunctions {
    bool (*mpCompress)(void* output, uint32_t* outputSize, const void* input, uint32_t inputSize);
    bool (*mpDecompress)(void* output, uint32_t expectedSize, const void* input, uint32_t inputSize);
};

// Every call works on one chunk in memory with working memory of its own
// (the calling thread's scratch buffer first, then the async heap), so any
// number of chunks are coded at once on different threads. Compression
// failures are silent (a chunk that does not compress is stored as it is);
// a chunk that cannot be decoded is logged.
class Codec {
public:
    // Level and memory level of every deflated chunk: the fastest level with
    // the largest memory level.
    static constexpr int kDeflateLevel = 1;
    static constexpr int kDeflateMemoryLevel = 9;
    // Compressor and level of every type-1 chunk, as the engine numbers them.
    static constexpr int32_t kOodleCompressor = 8;
    static constexpr int kOodleLevel = 2;

    // Engine start-up: gives the codec layer the engine heap for its own state.
    static void Initialize();

    // Type 0. *outputSize: in the capacity, out the compressed size; true
    // only when the whole input fit into the capacity.
    static bool DeflateChunk(void* output, uint32_t* outputSize, const void* input, uint32_t inputSize);
    // True only when exactly expectedSize bytes came out.
    static bool InflateChunk(void* output, uint32_t expectedSize, const void* input, uint32_t inputSize);
    // Type 1. The output must hold GetCompressBufferSize(1, inputSize) bytes;
    // true when a non-zero size came out. The compress job's call.
    static bool OodleCompressChunk(void* output, uint32_t* compressedSize, const void* input,
                                   uint32_t inputSize);
    static bool OodleDecompressChunk(void* output, uint32_t expectedSize, const void* input,
                                     uint32_t inputSize);

    // The output capacity a compress job allocates: the input size for type
    // 0, the codec layer's bound for type 1, 0 for a type without codec.
    static uint32_t GetCompressBufferSize(uint32_t type, uint32_t inputSize);
    // The output buffer a decompress job allocates: the expected size for
    // type 0, the codec layer's decode buffer for type 1, 0 without codec.
    static uint32_t GetDecodeBufferSize(uint32_t type, uint32_t expectedSize);

    // The chunk calls by type through the current functions; false for a
    // type without codec. Compress takes the capacity in *outputSize.
    static bool CompressChunk(uint32_t type, void* output, uint32_t* outputSize, const void* input,
                              uint32_t inputSize);
    static bool DecompressChunk(uint32_t type, void* output, uint32_t expectedSize, const void* input,
                                uint32_t inputSize);

    // Replaces the calls of a type and returns the ones in force before;
    // null puts the built-in calls back. The functions must outlive their use.
    // Test double's entry: tests put failing codecs in place.
    static const CodecFunctions* SetFunctions(uint32_t type, const CodecFunctions* functions);
    // Test double's entry: tests call the built-in codecs around their doubles.
    static const CodecFunctions* GetBuiltInFunctions(uint32_t type);

    // The codec work of CompressJob once its input is there: compresses the
    // window-sized input into `output`, or, when null, into a buffer of
    // GetCompressBufferSize bytes (alignment 16) from the allocator (the
    // async allocator when null). A chunk that does not shrink is handed on
    // as the input itself. Returns the job result: 0, 2 when the codec failed
    // (or the type has none), 3 when the buffer could not be allocated.
    static int32_t RunCompress(uint32_t type, QVAllocator* allocator, uint8_t* output, const uint8_t* input,
                               uint32_t inputSize, CodecJobOutput* result);
    // The codec work of DecompressJob: decodes inputSize bytes into `output`,
    // or, when null, into a buffer of GetDecodeBufferSize bytes (alignment
    // 16) from the allocator (the async allocator when null). The result
    // record is the output with the expected size. Returns 0, 2 when the
    // chunk could not be decoded (or the type has no codec), 3 when the
    // buffer could not be allocated. A chunk stored uncompressed (its size
    // equals the expected size) is the job layer's to copy, not this call's.
    static int32_t RunDecompress(uint32_t type, QVAllocator* allocator, uint8_t* output, const uint8_t* input,
                                 uint32_t inputSize, uint32_t expectedSize, CodecJobOutput* result);
};
