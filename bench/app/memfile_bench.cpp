// The memory-file block pool and reads through a memory file, each against
// its baseline in the same run:
//
// - reading a 64 MiB memory file in 64 KiB requests at rising positions (the
//   memory-file stream's path) against memcpy of the same requests from one
//   flat 64 MiB buffer; goal: at most 1.5 times the baseline's time;
// - taking and returning 100,000 blocks one at a time, one block held
//   throughout so the pool keeps its chunk, against malloc and free of
//   1,024 bytes; goal: at most 3 times the baseline's time.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "gameengine/app/base/memfile.h"
#include "gameengine/core/base/memory.h"

namespace memfile_bench {
namespace {

constexpr uint32_t kFileBytes = 64u << 20;
constexpr uint32_t kRequest = 64u << 10;
constexpr int kBlocks = 100000;

void Ready() {
    static const bool ready = [] {
        Memory::InitializeAllocators();
        return true;
    }();
    (void)ready;
}

std::vector<uint8_t> Contents() {
    std::vector<uint8_t> bytes(kFileBytes);
    uint32_t seed = 12345;
    for (uint8_t& b : bytes) {
        seed = seed * 1664525u + 1013904223u;
        b = uint8_t(seed >> 24);
    }
    return bytes;
}

void BM_MemFileRead64KiBRequests(benchmark::State& state) {
    Ready();
    MemVolume volume(1);
    MemFile* file = volume.Open(Symbol("big"), MemVolume::eOpen_Read | MemVolume::eOpen_Create, "big");
    if (!file) {
        state.SkipWithError("no memory file");
        return;
    }
    {
        const std::vector<uint8_t> bytes = Contents();
        if (file->Write(bytes.data(), kFileBytes) != int32_t(kFileBytes)) {
            state.SkipWithError("the pool cannot hold the file");
            return;
        }
    }
    std::vector<uint8_t> out(kRequest);
    for (auto _ : state) {
        for (uint32_t at = 0; at < kFileBytes; at += kRequest) {
            benchmark::DoNotOptimize(file->ReadAt(at, out.data(), kRequest));
            benchmark::ClobberMemory();
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kFileBytes);
    volume.Close(file);
}

void BM_FlatMemcpy64KiBRequestsBaseline(benchmark::State& state) {
    Ready();
    const std::vector<uint8_t> flat = Contents();
    std::vector<uint8_t> out(kRequest);
    for (auto _ : state) {
        for (uint32_t at = 0; at < kFileBytes; at += kRequest) {
            std::memcpy(out.data(), flat.data() + at, kRequest);
            benchmark::DoNotOptimize(out.data());
            benchmark::ClobberMemory();
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kFileBytes);
}

void BM_MemFileBlockTakeAndReturn(benchmark::State& state) {
    Ready();
    MemFilePool::Block* held = MemFilePool::TakeBlock();
    if (!held) {
        state.SkipWithError("no block");
        return;
    }
    for (auto _ : state) {
        for (int i = 0; i < kBlocks; ++i) {
            MemFilePool::Block* block = MemFilePool::TakeBlock();
            benchmark::DoNotOptimize(block);
            MemFilePool::ReturnChain(block);
            benchmark::ClobberMemory();
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kBlocks);
    MemFilePool::ReturnChain(held);
}

void BM_Malloc1024AndFreeBaseline(benchmark::State& state) {
    Ready();
    for (auto _ : state) {
        for (int i = 0; i < kBlocks; ++i) {
            void* block = std::malloc(1024);
            benchmark::DoNotOptimize(block);
            std::free(block);
            benchmark::ClobberMemory();
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kBlocks);
}

BENCHMARK(BM_MemFileRead64KiBRequests)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlatMemcpy64KiBRequestsBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemFileBlockTakeAndReturn)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Malloc1024AndFreeBaseline)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace memfile_bench
