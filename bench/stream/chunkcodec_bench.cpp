// Chunk codecs on 64 KiB chunks of game-like data: whole-buffer raw inflate
// (libdeflate, the engine's choice) against zlib's raw inflate, and level-1
// raw deflate through the engine's codec against plain zlib; type 1 for
// reference.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "gameengine/core/base/asyncheap.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/stream/chunkcodec.h"
#include "stream/chunkcorpus.h"

namespace {

// Times inflating and deflating the same 64 chunks through the engine's codec and through zlib,
// plus a second compressed format of those chunks. The first benchmark to run builds the shared
// corpus through GetCorpus, which also sets up the allocators and the codec, so a benchmark calls
// it before anything in Codec. Decompression reads the packed copies made there, and compression
// reads the plain chunks and throws its output away. Throughput is counted in plain bytes in both
// directions, so the rates can be compared directly.
constexpr uint32_t kChunk = 0x10000;
constexpr int kChunks = 64;  // 4 MiB

// Built once and then only read by the benchmarks. Entry i of deflated and of packed belongs to
// plain chunk i, so a chunk that fails to compress ends the process instead of leaving a gap.
struct Corpus {
    std::vector<uint8_t> plain;
    std::vector<std::vector<uint8_t>> deflated;  // every chunk raw-deflated at level 1
    std::vector<std::vector<uint8_t>> packed;    // every chunk in type 1

    Corpus() : plain(size_t(kChunk) * kChunks) {
        // The allocators, the async heap and the codec are set up in this order before the first
        // Codec call below.
        Memory::InitializeAllocators();
        AsyncHeap::Create();
        Codec::Initialize();
        // The fixed seed makes the generator yield the same sequence on every run, so results from
        // different runs measure the same bytes.
        std::mt19937 rng(2024);
        for (int i = 0; i < kChunks; ++i)
            FillChunk(&plain[size_t(i) * kChunk], kChunk, i % 5, rng);
        uint64_t deflatedBytes = 0;
        for (int i = 0; i < kChunks; ++i) {
            std::vector<uint8_t> out(kChunk);
            // Goes in as the room in the output buffer and comes back as the deflated length,
            // which the resize below relies on.
            uint32_t size = kChunk;
            if (!Codec::DeflateChunk(out.data(), &size, Chunk(i), kChunk)) {
                std::fprintf(stderr, "chunk %d does not deflate\n", i);
                std::exit(1);
            }
            out.resize(size);
            deflatedBytes += size;
            deflated.push_back(std::move(out));
            // Sized by the codec's own bound rather than by kChunk. The capacity is not passed
            // through size, which still holds the deflated length when the call is made.
            std::vector<uint8_t> block(Codec::GetCompressBufferSize(eCompressionType_Oodle, kChunk));
            if (!Codec::OodleCompressChunk(block.data(), &size, Chunk(i), kChunk)) std::exit(1);
            block.resize(size);
            packed.push_back(std::move(block));
        }
        std::fprintf(stderr, "corpus: %d chunks of 64 KiB, deflated to %.1f%%\n", kChunks,
                     100.0 * double(deflatedBytes) / double(plain.size()));
    }
    const uint8_t* Chunk(int i) const { return &plain[size_t(i) * kChunk]; }
};

// The static is built on the first call. Benchmarks call this ahead of their timed loop, so the
// set-up cost stays out of the measurements.
Corpus& GetCorpus() {
    static Corpus corpus;
    return corpus;
}

// One iteration handles all 64 chunks, 65536 * 64 = 4194304 plain bytes. The int64_t cast comes
// first so that the product is computed in 64 bits.
void SetBytes(benchmark::State& state) {
    state.SetBytesProcessed(int64_t(state.iterations()) * kChunk * kChunks);
}

// The engine's inflate: libdeflate's whole-buffer decompressor.
void BM_Inflate_Codec(benchmark::State& state) {
    Corpus& corpus = GetCorpus();
    std::vector<uint8_t> out(kChunk);
    for (auto _ : state) {
        for (int i = 0; i < kChunks; ++i) {
            const auto& in = corpus.deflated[size_t(i)];
            if (!Codec::InflateChunk(out.data(), kChunk, in.data(), uint32_t(in.size())))
                state.SkipWithError("inflate");
        }
        // Makes the output count as used, so the compiler cannot drop the work that filled it.
        benchmark::DoNotOptimize(out.data());
    }
    SetBytes(state);
}
BENCHMARK(BM_Inflate_Codec);

// Inflates one whole chunk in a single call. The stream must be freshly initialised or reset,
// because total_out counts from that point and has to equal exactly one chunk.
bool ZlibInflate(z_stream& z, uint8_t* out, const std::vector<uint8_t>& in) {
    z.next_in = const_cast<uint8_t*>(in.data());
    z.avail_in = uint32_t(in.size());
    z.next_out = out;
    z.avail_out = kChunk;
    return inflate(&z, Z_FINISH) == Z_STREAM_END && z.total_out == kChunk;
}

// zlib's raw inflate as a chunk job would use it: a stream per chunk.
void BM_Inflate_ZlibRaw(benchmark::State& state) {
    Corpus& corpus = GetCorpus();
    std::vector<uint8_t> out(kChunk);
    for (auto _ : state) {
        for (int i = 0; i < kChunks; ++i) {
            // Zeroed fields matter here: null zalloc and zfree make zlib use its default
            // allocator, and inflateInit2 reads next_in and avail_in too.
            z_stream z = {};
            // Negative window bits select raw deflate data without a zlib header or checksum; 15
            // gives the full 32 KiB window.
            inflateInit2(&z, -15);
            if (!ZlibInflate(z, out.data(), corpus.deflated[size_t(i)])) state.SkipWithError("inflate");
            inflateEnd(&z);
        }
        benchmark::DoNotOptimize(out.data());
    }
    SetBytes(state);
}
BENCHMARK(BM_Inflate_ZlibRaw);

// zlib's raw inflate at its best: one stream reset between chunks.
void BM_Inflate_ZlibRawReused(benchmark::State& state) {
    Corpus& corpus = GetCorpus();
    std::vector<uint8_t> out(kChunk);
    z_stream z = {};
    inflateInit2(&z, -15);
    for (auto _ : state) {
        for (int i = 0; i < kChunks; ++i) {
            // Also clears total_out. Without it the second chunk would end at 131072 and fail the
            // length check in ZlibInflate.
            inflateReset(&z);
            if (!ZlibInflate(z, out.data(), corpus.deflated[size_t(i)])) state.SkipWithError("inflate");
        }
        benchmark::DoNotOptimize(out.data());
    }
    inflateEnd(&z);
    SetBytes(state);
}
BENCHMARK(BM_Inflate_ZlibRawReused);

// Level-1 raw deflate through the engine's codec (working memory from the
// thread's scratch buffer).
void BM_Deflate_Codec(benchmark::State& state) {
    Corpus& corpus = GetCorpus();
    std::vector<uint8_t> out(kChunk);
    for (auto _ : state) {
        for (int i = 0; i < kChunks; ++i) {
            // Set again for every chunk, since the previous call replaced it with a compressed
            // length that would be too small a limit for the next one.
            uint32_t size = kChunk;
            if (!Codec::DeflateChunk(out.data(), &size, corpus.Chunk(i), kChunk))
                state.SkipWithError("deflate");
        }
        benchmark::DoNotOptimize(out.data());
    }
    SetBytes(state);
}
BENCHMARK(BM_Deflate_Codec);

// The same deflate with plain zlib: same parameters, a stream per chunk
// from the C heap.
void BM_Deflate_Zlib(benchmark::State& state) {
    Corpus& corpus = GetCorpus();
    std::vector<uint8_t> out(kChunk);
    for (auto _ : state) {
        for (int i = 0; i < kChunks; ++i) {
            z_stream z = {};
            // Level 1, raw output with a 32 KiB window, and memory level 9, the largest, which
            // trades memory for speed.
            deflateInit2(&z, 1, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
            z.next_in = const_cast<uint8_t*>(corpus.Chunk(i));
            z.avail_in = kChunk;
            z.next_out = out.data();
            z.avail_out = kChunk;
            if (deflate(&z, Z_FINISH) != Z_STREAM_END) state.SkipWithError("deflate");
            deflateEnd(&z);
        }
        benchmark::DoNotOptimize(out.data());
    }
    SetBytes(state);
}
BENCHMARK(BM_Deflate_Zlib);

// Plain zlib at its best: one stream reset between chunks, so its memory
// stays mapped and warm.
void BM_Deflate_ZlibReused(benchmark::State& state) {
    Corpus& corpus = GetCorpus();
    std::vector<uint8_t> out(kChunk);
    z_stream z = {};
    deflateInit2(&z, 1, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    for (auto _ : state) {
        for (int i = 0; i < kChunks; ++i) {
            // Keeps the level, window and memory chosen at initialisation and drops only the
            // stream's progress, so the buffers must be set again after it.
            deflateReset(&z);
            z.next_in = const_cast<uint8_t*>(corpus.Chunk(i));
            z.avail_in = kChunk;
            z.next_out = out.data();
            z.avail_out = kChunk;
            if (deflate(&z, Z_FINISH) != Z_STREAM_END) state.SkipWithError("deflate");
        }
        benchmark::DoNotOptimize(out.data());
    }
    deflateEnd(&z);
    SetBytes(state);
}
BENCHMARK(BM_Deflate_ZlibReused);

void BM_TypeOne_Decompress(benchmark::State& state) {
    Corpus& corpus = GetCorpus();
    std::vector<uint8_t> out(kChunk);
    for (auto _ : state) {
        for (int i = 0; i < kChunks; ++i) {
            const auto& in = corpus.packed[size_t(i)];
            if (!Codec::OodleDecompressChunk(out.data(), kChunk, in.data(), uint32_t(in.size())))
                state.SkipWithError("decompress");
        }
        benchmark::DoNotOptimize(out.data());
    }
    SetBytes(state);
}
BENCHMARK(BM_TypeOne_Decompress);

void BM_TypeOne_Compress(benchmark::State& state) {
    Corpus& corpus = GetCorpus();
    // Needs the codec, so it comes after GetCorpus. One buffer of the bound's size serves every
    // chunk, as all have the same length.
    std::vector<uint8_t> out(Codec::GetCompressBufferSize(eCompressionType_Oodle, kChunk));
    for (auto _ : state) {
        for (int i = 0; i < kChunks; ++i) {
            uint32_t size = 0;
            if (!Codec::OodleCompressChunk(out.data(), &size, corpus.Chunk(i), kChunk))
                state.SkipWithError("compress");
        }
        benchmark::DoNotOptimize(out.data());
    }
    SetBytes(state);
}
BENCHMARK(BM_TypeOne_Compress);

}  // namespace
