// Half-float conversion against the compiler's own _Float16 conversions
// (the C library's software routines on machines without F16C code).
//
// Both sides convert the same 4096 floats (a spread of magnitudes, signs,
// subnormals and out-of-range values) and the halves back.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "gameengine/core/math/compactencoding.h"

namespace {

constexpr int kCount = 4096;

// Shared input for all four benchmarks. The halves come from FloatToHalf, so both half-to-float
// runs read the same bits.
struct Inputs {
    float values[kCount];
    uint16_t halves[kCount];
    Inputs() {
        uint32_t seed = 987654321u;
        for (int i = 0; i < kCount; ++i) {
            // A fixed seed and arithmetic modulo 2^32 give the same sequence on each run.
            seed = seed * 1664525u + 1013904223u;
            // The top 24 bits fit a float exactly; they are scaled to [0, 1) and then to [-1, 1).
            const float mantissa = float(seed >> 8) / float(1 << 24) * 2.0f - 1.0f;
            // Exponents run from -28 to 19. Half's smallest normal is 2^-14 and its largest finite
            // value 65504, so the spread reaches past both ends.
            values[i] = std::ldexp(mantissa, int(seed % 48) - 28);
            halves[i] = FloatToHalf(values[i]);
        }
    }
};

const Inputs& Data() {
    static const Inputs inputs;
    return inputs;
}

void BM_FloatToHalf(benchmark::State& state) {
    const Inputs& in = Data();
    uint16_t out[kCount];
    for (auto _ : state) {
        for (int i = 0; i < kCount; ++i)
            out[i] = FloatToHalf(in.values[i]);
        // Makes the compiler treat the array as used, so the conversions are not dropped.
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_FloatToHalf_CompilerBaseline(benchmark::State& state) {
    const Inputs& in = Data();
    _Float16 out[kCount];
    for (auto _ : state) {
        for (int i = 0; i < kCount; ++i)
            out[i] = static_cast<_Float16>(in.values[i]);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_HalfToFloat(benchmark::State& state) {
    const Inputs& in = Data();
    float out[kCount];
    for (auto _ : state) {
        for (int i = 0; i < kCount; ++i)
            out[i] = HalfToFloat(in.halves[i]);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_HalfToFloat_CompilerBaseline(benchmark::State& state) {
    const Inputs& in = Data();
    _Float16 halves[kCount];
    // Copies bit patterns; a cast would convert the integer instead, turning 0x3C00 into 15360
    // rather than 1.0.
    std::memcpy(halves, in.halves, sizeof(halves));
    float out[kCount];
    for (auto _ : state) {
        for (int i = 0; i < kCount; ++i)
            out[i] = float(halves[i]);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

}  // namespace

BENCHMARK(BM_FloatToHalf);
BENCHMARK(BM_FloatToHalf_CompilerBaseline);
BENCHMARK(BM_HalfToFloat);
BENCHMARK(BM_HalfToFloat_CompilerBaseline);
