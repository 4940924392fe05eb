// Texture handle tracks against a plain reference of the same work: the
// value of a keyframed and of a compact Handle<K7Texture> track of 1,000
// linear keys at random times (a binary search and one handle copy per
// call) against std::upper_bound over the same times plus one handle copy.
// The three alternate within one iteration; the counters give each one's
// cost per call and the ratios on the wall clock and on the thread's CPU
// time ("_cpu"), and the heap blocks the tracks take.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "animation/animationbench.h"
#include "benchclock.h"
#include "gameengine/animation/values/compressedkeysimpl.h"
#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/meta/system/animated/keyframedvalue.h"
#include "gameengine/render/gfx/k7texture.h"
#include "gameengine/resource/tree/resourcelocation.h"

namespace texturetracks_bench {

using TextureHandle = Handle<K7Texture>;

void Environment() {
    animationbench::Environment();
    static const bool ready = [] {
        Thread::InitMainThread();
        InitializeAddressInterning();
        ResourceCreateRootLocation();
        HandleObjectTable::Initialize();
        HandleObjectInfo::CreateEmptyInfo();
        return true;
    }();
    (void)ready;
}

// Goal: each track's value at most 2x of std::upper_bound plus a handle copy.
void BM_TextureTrackValueVsUpperBound(benchmark::State& state) {
    Environment();
    constexpr int32_t kKeys = 1000;
    std::vector<TextureHandle> textures;
    std::vector<float> times;
    for (int32_t k = 0; k < kKeys; ++k) {
        textures.emplace_back(Symbol(("frame" + std::to_string(k % 16) + ".d3dtx").c_str()));
        times.push_back(float(k) / 30.0f);
    }
    KeyframedValue<TextureHandle> keyframed;
    for (int32_t k = 0; k < kKeys; ++k) {
        KeyframedValue<TextureHandle>::Sample s;
        s.mTime = times[size_t(k)];
        s.mTangentMode = eTangentKnot;
        s.mValue = textures[size_t(k)];
        keyframed.mSamples.PushBack(s);
    }
    keyframed.RecomputeKeys();
    CompressedKeys<TextureHandle> compact;
    const std::vector<uint8_t> modes(kKeys, 1);
    compact.SetKeys(textures.data(), times.data(), modes.data(), kKeys);
    // Random times over the track, the same on every run.
    std::vector<float> queries;
    uint32_t seed = 12345;
    for (int32_t i = 0; i < 4096; ++i) {
        seed = seed * 1664525u + 1013904223u;
        queries.push_back(float(seed >> 8) / float(1u << 24) * times.back());
    }
    benchclock::Timing keyframedTime, compactTime, reference;
    uint64_t blocks = 0;
    int64_t checksum = 0;
    const float one = 1.0f;
    AnimatedValueResult<TextureHandle> result;
    TextureHandle copy;
    for (auto _ : state) {
        const uint64_t before = Memory::GetThreadAllocationCount();
        keyframedTime.Measure([&] {
            for (float q : queries) {
                keyframed.ComputeValue(&result, nullptr, q, &one);
                checksum += result.mValue.GetObjectInfo() != nullptr;
            }
        });
        compactTime.Measure([&] {
            for (float q : queries) {
                compact.ComputeValue(&result, nullptr, q, &one);
                checksum += result.mValue.GetObjectInfo() != nullptr;
            }
        });
        blocks += Memory::GetThreadAllocationCount() - before;
        reference.Measure([&] {
            for (float q : queries) {
                const size_t hi = size_t(std::upper_bound(times.begin(), times.end(), q) - times.begin());
                copy = textures[std::min(hi, textures.size() - 1)];
                checksum += copy.GetObjectInfo() != nullptr;
            }
        });
    }
    benchmark::DoNotOptimize(checksum);
    const double calls = double(state.iterations()) * double(queries.size());
    state.counters["keyframed_ns"] = 1e9 * keyframedTime.wall / calls;
    state.counters["compact_ns"] = 1e9 * compactTime.wall / calls;
    state.counters["upper_bound_ns"] = 1e9 * reference.wall / calls;
    state.counters["keyframed_vs_upper_bound"] = keyframedTime.wall / reference.wall;
    state.counters["keyframed_vs_upper_bound_cpu"] = keyframedTime.cpu / reference.cpu;
    state.counters["compact_vs_upper_bound"] = compactTime.wall / reference.wall;
    state.counters["compact_vs_upper_bound_cpu"] = compactTime.cpu / reference.cpu;
    state.counters["heap_blocks"] = double(blocks);
}
BENCHMARK(BM_TextureTrackValueVsUpperBound)->Unit(benchmark::kMicrosecond);

}  // namespace texturetracks_bench
