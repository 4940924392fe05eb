// Acquiring an instance block that is already stored
// (SharedParameterBlockPool::AcquireInstanceBlock: the FNV-1 hash over 128
// bytes, the map look-up, the byte compare, the use count and the handle),
// over 1,024 stored blocks held by a second handle each, against
// std::unordered_map find with the same FNV-1 hash computed.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "gameengine/render/gfx/effects/sharedparameterblocks.h"

namespace sharedparameterblocksbench {

constexpr uint32_t kBlocks = 1024;
using Block = std::array<uint8_t, 128>;

const std::vector<Block>& Blocks() {
    static const std::vector<Block> blocks = [] {
        std::vector<Block> v(kBlocks);
        for (uint32_t i = 0; i < kBlocks; ++i)
            for (uint32_t b = 0; b < 128; ++b)
                v[i][b] = uint8_t((i * 131 + b * 7) ^ (i >> 3));
        return v;
    }();
    return blocks;
}

void BM_AcquireStoredInstanceBlock(benchmark::State& state) {
    SharedParameterBlockPool pool;
    const std::vector<Block>& blocks = Blocks();
    std::vector<SharedParameterBlockHandle> keep(kBlocks), user(kBlocks);
    for (uint32_t i = 0; i < kBlocks; ++i)
        pool.AcquireInstanceBlock(&keep[i], nullptr, nullptr, blocks[i].data());
    uint32_t i = 0;
    for (auto _ : state) {
        pool.AcquireInstanceBlock(&user[i], nullptr, nullptr, blocks[i].data());
        benchmark::DoNotOptimize(user[i]);
        i = (i + 1) & (kBlocks - 1);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AcquireStoredInstanceBlock);

// The baseline: the hash computed the same way and looked up.
void BM_UnorderedMapFindWithHash(benchmark::State& state) {
    const std::vector<Block>& blocks = Blocks();
    std::unordered_map<uint32_t, uint32_t> map;
    for (uint32_t i = 0; i < kBlocks; ++i)
        map.emplace(SharedParameterBlockPool::HashBlock(blocks[i].data(), 128), i);
    uint32_t i = 0;
    for (auto _ : state) {
        auto it = map.find(SharedParameterBlockPool::HashBlock(blocks[i].data(), 128));
        benchmark::DoNotOptimize(it);
        i = (i + 1) & (kBlocks - 1);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UnorderedMapFindWithHash);

}  // namespace sharedparameterblocksbench
