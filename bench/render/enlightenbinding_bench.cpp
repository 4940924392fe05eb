// Indirect-lighting data used in place: binding a 4 MiB system core (its
// four section addresses written into its own header) against a copy of the
// same bytes, the work a load that rebuilt the kit object would at least do.
// Goal: the binding at most 1/100 of the copy.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "gameengine/render/lighting/enlightendata.h"

namespace enlightenbindingbench {

constexpr int32_t kBytes = 4 << 20;
constexpr int32_t kHeader = 112;
constexpr int32_t kSlots[4] = {48, 64, 80, 96};

struct CoreFixture {
    EnlightenSystemData system;
    std::vector<uint8_t> copy;
    CoreFixture() : copy(size_t(kBytes)) {
        std::vector<uint8_t> bytes(size_t(kBytes), 0x5A);
        const int32_t section = (kBytes - kHeader) / 4 / 16 * 16;
        int32_t sizes[4] = {section, section, section, kBytes - kHeader - 3 * section};
        for (int i = 0; i < 4; ++i) {
            std::memset(bytes.data() + kSlots[i], 0, 8);
            std::memcpy(bytes.data() + kSlots[i] + 8, &sizes[i], 4);
        }
        system.mRadSystemCore.Allocate(kBytes, bytes.data());
    }
};

CoreFixture& Get() {
    static CoreFixture fixture;
    return fixture;
}

void BM_BindSystemCoreInPlace(benchmark::State& state) {
    CoreFixture& f = Get();
    for (auto _ : state) {
        f.system.BindKitBlocks();
        benchmark::DoNotOptimize(f.system.mpRadSystemCore);
    }
    if (!f.system.mpRadSystemCore) state.SkipWithError("the core did not bind");
}

void BM_CopySystemCore(benchmark::State& state) {
    CoreFixture& f = Get();
    for (auto _ : state) {
        std::memcpy(f.copy.data(), f.system.mRadSystemCore.mpData, size_t(kBytes));
        benchmark::DoNotOptimize(f.copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(kBytes));
}

BENCHMARK(BM_BindSystemCoreInPlace);
BENCHMARK(BM_CopySystemCore);

}  // namespace enlightenbindingbench
