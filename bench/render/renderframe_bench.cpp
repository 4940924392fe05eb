// Frame recording: 10,000 records of 256 bytes, half constant-buffer updates
// (RenderFrame::AllocateResourceUpdate) and half upload space
// (RenderFrame::AllocateUploadSpace, pooled upload chunks), each filled with
// memcpy, against LinearHeap::Alloc plus memcpy of the same bytes. Both run
// on a frame heap of 1 MiB pages reset before every batch.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "gameengine/core/base/linearheap.h"
#include "gameengine/render/gfx/k7effectparameterbuffer.h"
#include "gameengine/render/gfx/k7gfxbufferpool.h"
#include "gameengine/render/gfx/k7gfxresource.h"
#include "gameengine/render/gfx/renderframe.h"

namespace renderframebench {

constexpr int kRecords = 10000;
constexpr uint32_t kBytes = 256;
constexpr int32_t kPageBytes = 0x100000;

const std::vector<uint8_t>& Source() {
    static const std::vector<uint8_t> bytes = [] {
        std::vector<uint8_t> b(kBytes);
        for (uint32_t i = 0; i < kBytes; ++i)
            b[i] = uint8_t(i * 7);
        return b;
    }();
    return bytes;
}

void BM_FrameRecords(benchmark::State& state) {
    K7GFXResourceManager::Initialize();
    LinearHeap heap(kPageBytes);
    K7GFXBufferPoolContext pool;
    K7EffectParameterBuffer target;
    target.Configure(kBytes / 4, K7EffectParameterBuffer::eUsage_Deferred);
    const uint8_t* src = Source().data();
    for (auto _ : state) {
        heap.Reset();
        {
            RenderFrame frame(&heap, &pool, 2, 0);
            for (int i = 0; i < kRecords / 2; ++i) {
                std::memcpy(frame.AllocateResourceUpdate(&target, 0, kBytes, -1), src, kBytes);
                RenderFrame::UploadSpace space;
                frame.AllocateUploadSpace(kBytes / 4, &space);
                std::memcpy(space.mpData, src, kBytes);
            }
            benchmark::DoNotOptimize(frame.GetConstantBytes());
        }
        K7GFXBufferPool::ReturnToPool(&pool);
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
    K7GFXResourceManager::Shutdown();
}
BENCHMARK(BM_FrameRecords)->Unit(benchmark::kMicrosecond);

// The baseline: the same bytes taken from the heap and copied.
void BM_HeapAllocCopy(benchmark::State& state) {
    LinearHeap heap(kPageBytes);
    const uint8_t* src = Source().data();
    for (auto _ : state) {
        heap.Reset();
        for (int i = 0; i < kRecords; ++i) {
            void* p = heap.Alloc(kBytes, 16);
            std::memcpy(p, src, kBytes);
            benchmark::DoNotOptimize(p);
        }
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_HeapAllocCopy)->Unit(benchmark::kMicrosecond);

}  // namespace renderframebench
