// The node class of a type name as the script functions ask it
// (DlgUtil::GetNodeClassFromSymbol) for the class registered last,
// "StoryBoard", against a plain scan of 19 uint64 values for the same
// value. Both passes alternate within one iteration; the counter gives the
// ratio.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "benchclock.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/dialog/graph/dlgclassinfo.h"
#include "gameengine/dialog/nodes/dlgnodes.h"
#include "gameengine/dialog/graph/dlgsystemsettings.h"
#include "gameengine/meta/system/registration/metaregistration.h"

namespace dlgnodeclass_bench {

constexpr int32_t kLookups = 1024;
// The table loop dereferences GetRegistered(i) for each index below this without a null check, so
// it must not exceed the number of registered classes.
constexpr int32_t kClasses = 19;

void BM_NodeClassFromSymbolVsScan(benchmark::State& state) {
    // The library may call this function several times while it settles the iteration count; the
    // static initializer makes registration run only once per process.
    static const bool ready = [] {
        Memory::InitializeAllocators();
        Meta::RegisterEngineTypes();
        DlgNodes::RegisterProviders();
        DlgClassRegistry::Register();
        return true;
    }();
    (void)ready;
    uint64_t table[kClasses];
    // Filled in registration order, so a class at index 18 costs the scan all 19 comparisons.
    for (int32_t i = 0; i < kClasses; ++i)
        table[i] = DlgNodeClassInfo::GetRegistered(i)->mTypeSymbol.GetCRC();
    Symbol name("StoryBoard");
    // Checked before timing, as a failed lookup would otherwise be measured as if it were a hit.
    if (DlgUtil::GetNodeClassFromSymbol(name) != eNodeStoryBoard) {
        state.SkipWithError("StoryBoard is not registered");
        return;
    }
    benchclock::Timing lookup, scan;
    for (auto _ : state) {
        lookup.Measure([&] {
            for (int32_t n = 0; n < kLookups; ++n) {
                // Makes the compiler treat the name as changed each round, so it can't hoist the
                // lookup out of the loop.
                benchmark::DoNotOptimize(name);
                benchmark::DoNotOptimize(DlgUtil::GetNodeClassFromSymbol(name));
            }
        });
        scan.Measure([&] {
            for (int32_t n = 0; n < kLookups; ++n) {
                uint64_t wanted = name.GetCRC();
                benchmark::DoNotOptimize(wanted);
                // With the table and the wanted value both opaque, the scan can't be folded or
                // reused between rounds.
                benchmark::DoNotOptimize(table);
                int32_t found = -1;
                for (int32_t i = 0; i < kClasses; ++i) {
                    if (table[i] == wanted) {
                        found = i;
                        break;
                    }
                }
                benchmark::DoNotOptimize(found);
            }
        });
    }
    // Wall times add up over all iterations: 1,000 iterations make 1,024,000 lookups, so 0.01024 s
    // in total gives 10 ns each.
    const double n = double(state.iterations()) * double(kLookups);
    state.counters["class_from_symbol_ns"] = 1e9 * lookup.wall / n;
    state.counters["scan_19_ns"] = 1e9 * scan.wall / n;
    state.counters["lookup_vs_scan"] = lookup.wall / scan.wall;
}
BENCHMARK(BM_NodeClassFromSymbolVsScan)->Unit(benchmark::kMicrosecond);

}  // namespace dlgnodeclass_bench
