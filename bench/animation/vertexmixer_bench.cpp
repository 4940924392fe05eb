// The vertex-sample mixers over 10,000 samples against plain references:
// one full-contribution entry against a memcpy of the same 120,000 bytes,
// and two equal-priority entries (0.25, 0.75) against a loop writing
// 0.25 a + 0.75 b into a preallocated array; the normal mixer against the
// same references followed by a normalising pass. Each pair alternates
// within one iteration; the counters give the ratios (wall and thread CPU
// time) and the heap blocks the mixer takes per evaluation.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "animation/animationbench.h"
#include "animation/vertextest.h"
#include "benchclock.h"
#include "gameengine/animation/mixer/playbackcontroller.h"

namespace vertexmixer_bench {

using animationbench::Environment;
constexpr int kSamples = 10000;
constexpr int kFloats = 3 * kSamples;
constexpr int kPasses = 16;

std::vector<float> Pattern(int seed) {
    std::vector<float> v(kFloats);
    for (int i = 0; i < kFloats; ++i)
        v[size_t(i)] = float((i * 7 + seed * 13) % 101) * 0.01f + 0.1f;
    return v;
}

// The same normalisation as the normal mixer's, over a plain array.
void NormalizeFloats(float* f) {
    for (int i = 0; i < kSamples; ++i, f += 3) {
        const float lsq = f[0] * f[0] + f[1] * f[1] + f[2] * f[2];
        if (lsq < 1e-20f) continue;
        const float len = std::sqrt(lsq);
        f[0] /= len;
        f[1] /= len;
        f[2] /= len;
    }
}

// entries 1: one entry at full contribution against a memcpy; entries 2:
// contributions 0.25 and 0.75 at one priority against the weighted loop.
template <class S>
void MixerVsReference(benchmark::State& state, int entries) {
    Environment();
    constexpr bool kNormals = S::kNormals;
    const std::vector<float> a = Pattern(1), b = Pattern(2);
    std::vector<float> out(kFloats);
    std::vector<Ptr<PlaybackController>> held;
    AnimationMixer<S> mixer;
    const float contributions[2] = {entries == 1 ? 1.0f : 0.25f, 0.75f};
    for (int i = 0; i < entries; ++i) {
        held.emplace_back(new PlaybackController());
        PlaybackController* c = held.back().get();
        c->SetLength(10.0f);
        c->SetContribution(contributions[i]);
        c->Play();
        AnimationValueInterfaceBase* handed =
            new vertextest::Constant<S>(vertextest::Samples<S>(i == 0 ? a : b));
        mixer.AddValue(c, &handed, HandleBase(), nullptr, 0);
    }
    mixer.SortValues();
    AnimatedValueResult<S> result;
    const float full = 1.0f;
    benchclock::Timing mixed, reference;
    uint64_t blocks = 0;
    double checksum = 0;
    for (auto _ : state) {
        const uint64_t before = Memory::GetThreadAllocationCount();
        mixed.Measure([&] {
            for (int r = 0; r < kPasses; ++r) {
                mixer.ComputeValue(&result, nullptr, 0.0f, &full);
                checksum += double(result.mValue.mpData->GetSample(r)[0]);
            }
        });
        blocks += Memory::GetThreadAllocationCount() - before;
        reference.Measure([&] {
            for (int r = 0; r < kPasses; ++r) {
                if (entries == 1) {
                    std::memcpy(out.data(), a.data(), sizeof(float) * kFloats);
                } else {
                    for (int i = 0; i < kFloats; ++i)
                        out[size_t(i)] = 0.25f * a[size_t(i)] + 0.75f * b[size_t(i)];
                }
                if constexpr (kNormals) NormalizeFloats(out.data());
                benchmark::DoNotOptimize(out.data());
                benchmark::ClobberMemory();
                checksum += double(out[size_t(r)]);
            }
        });
    }
    benchmark::DoNotOptimize(checksum);
    const double n = double(state.iterations()) * kPasses;
    state.counters["mixer_us"] = 1e6 * mixed.wall / n;
    state.counters["reference_us"] = 1e6 * reference.wall / n;
    state.counters["mixer_vs_reference"] = mixed.wall / reference.wall;
    state.counters["mixer_vs_reference_cpu"] = mixed.cpu / reference.cpu;
    state.counters["heap_blocks_per_mix"] = double(blocks) / n;
}

// Goal: within 3x of the memcpy.
void BM_PositionMixerOneEntryVsMemcpy(benchmark::State& state) {
    MixerVsReference<K7PositionSample>(state, 1);
}
BENCHMARK(BM_PositionMixerOneEntryVsMemcpy)->Unit(benchmark::kMicrosecond);

// Goal: within 4x of the weighted loop.
void BM_PositionMixerTwoEntriesVsLoop(benchmark::State& state) {
    MixerVsReference<K7PositionSample>(state, 2);
}
BENCHMARK(BM_PositionMixerTwoEntriesVsLoop)->Unit(benchmark::kMicrosecond);

// Reported: the references followed by a normalising pass.
void BM_NormalMixerOneEntryVsMemcpyNormalize(benchmark::State& state) {
    MixerVsReference<K7NormalSample>(state, 1);
}
BENCHMARK(BM_NormalMixerOneEntryVsMemcpyNormalize)->Unit(benchmark::kMicrosecond);

void BM_NormalMixerTwoEntriesVsLoopNormalize(benchmark::State& state) {
    MixerVsReference<K7NormalSample>(state, 2);
}
BENCHMARK(BM_NormalMixerTwoEntriesVsLoopNormalize)->Unit(benchmark::kMicrosecond);

}  // namespace vertexmixer_bench
