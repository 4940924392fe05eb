// Resolving an older dialog item's exchange as item playback does on every
// use (the item's id list, then the resource's mResExchanges) against a plain
// std::map<int, void*>::find of the same ids: one item of 64 exchanges in a
// resource of 512. Both passes alternate within one iteration; the counter
// gives the ratio (goal: at most 2).
#include <benchmark/benchmark.h>

#include <map>

#include "benchclock.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/dialog/legacy/dialogresource.h"
#include "gameengine/meta/system/registration/metaregistration.h"

namespace dialogexchange_bench {

constexpr int32_t kItemExchanges = 64;
constexpr int32_t kOtherItems = 7;
constexpr int32_t kRounds = 16;

void BM_ItemExchangeVsMapFind(benchmark::State& state) {
    static const bool ready = [] {
        Memory::InitializeAllocators();
        Meta::RegisterEngineTypes();
        return true;
    }();
    (void)ready;
    DialogResource resource;
    DialogItem* item = resource.AddSoloItem();
    for (int32_t i = 0; i < kItemExchanges; ++i)
        item->AddExchange();
    for (int32_t other = 0; other < kOtherItems; ++other) {
        DialogItem* filler = resource.AddSoloItem();
        for (int32_t i = 0; i < kItemExchanges; ++i)
            filler->AddExchange();
    }
    std::map<int, void*> plain;
    for (const auto& [id, exchange] : resource.mResExchanges)
        plain[id] = exchange.get();
    if (item->GetExchange(kItemExchanges - 1) == nullptr) {
        state.SkipWithError("the item's exchanges are not in the resource");
        return;
    }
    benchclock::Timing resolve, find;
    for (auto _ : state) {
        resolve.Measure([&] {
            for (int32_t round = 0; round < kRounds; ++round)
                for (int32_t index = 0; index < kItemExchanges; ++index) {
                    benchmark::DoNotOptimize(index);
                    benchmark::DoNotOptimize(item->GetExchange(index));
                }
        });
        find.Measure([&] {
            for (int32_t round = 0; round < kRounds; ++round)
                for (int32_t index = 0; index < kItemExchanges; ++index) {
                    benchmark::DoNotOptimize(index);
                    const auto it = plain.find(item->mExchanges[index]);
                    benchmark::DoNotOptimize(it == plain.end() ? nullptr : it->second);
                }
        });
    }
    const double n = double(state.iterations()) * double(kRounds) * double(kItemExchanges);
    state.counters["item_exchange_ns"] = 1e9 * resolve.wall / n;
    state.counters["map_find_ns"] = 1e9 * find.wall / n;
    state.counters["resolve_vs_find"] = resolve.wall / find.wall;
}
BENCHMARK(BM_ItemExchangeVsMapFind)->Unit(benchmark::kMicrosecond);

}  // namespace dialogexchange_bench
