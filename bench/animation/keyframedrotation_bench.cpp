// A keyframed rotation's evaluation against its arithmetic alone: times on
// the smooth segments of a 64-key track through ComputeValue, against the
// quaternion spline of the same segments' four control rotations plus the
// normalise, called directly. The two passes alternate within one
// iteration; the counters give the ratio (wall and thread CPU time) and the
// heap blocks the evaluation took (0).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "animation/animationbench.h"
#include "benchclock.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/meta/system/animated/keyframedvalue.h"

namespace keyframedrotation_bench {

constexpr int kKeys = 64;
constexpr int kTimes = 256;

Quaternion Turn(float degrees, int axis) {
    const float half = degrees * 3.14159265f / 360.0f;
    Quaternion q(0.0f, 0.0f, 0.0f, std::cos(half));
    (axis == 0 ? q.x : axis == 1 ? q.y : q.z) = std::sin(half);
    return q;
}

// Goal: ComputeValue within 1.5x of the spline and normalise it ends in.
void BM_KeyframedRotationVsSpline(benchmark::State& state) {
    animationbench::Environment();
    KeyframedValue<Quaternion> track;
    for (int i = 0; i < kKeys; ++i) {
        KeyframedValue<Quaternion>::Sample s;
        s.mTime = float(i) * 0.25f;
        s.mValue = Turn(float((i * 37) % 120) - 60.0f, i % 3);
        s.mTangentMode = eTangentSmooth;
        track.mSamples.PushBack(s);
    }
    track.RecomputeKeys();
    // The times (inside segments 1 to 61, whose neighbours are keys) and,
    // for the direct pass, each one's four control rotations and parameter.
    struct Segment {
        Quaternion mKeys[4];
        float mU;
    };
    std::vector<float> times;
    std::vector<Segment> segments;
    for (int i = 0; i < kTimes; ++i) {
        const int lo = 1 + (i * 29) % (kKeys - 3);
        const float u = float((i * 13) % 97) / 97.0f;
        times.push_back((float(lo) + u) * 0.25f);
        Segment s;
        for (int k = 0; k < 4; ++k)
            s.mKeys[k] = track.mSamples[lo - 1 + k].mValue;
        s.mU = u;
        segments.push_back(s);
    }
    benchclock::Timing keyed, direct;
    uint64_t blocks = 0;
    float checksum = 0.0f;
    const float full = 1.0f;
    for (auto _ : state) {
        const uint64_t before = Memory::GetThreadAllocationCount();
        keyed.Measure([&] {
            for (int r = 0; r < 16; ++r)
                for (float t : times) {
                    AnimatedValueResult<Quaternion> result;
                    track.ComputeValue(&result, nullptr, t, &full);
                    checksum += result.mValue.w;
                }
        });
        blocks += Memory::GetThreadAllocationCount() - before;
        direct.Measure([&] {
            for (int r = 0; r < 16; ++r)
                for (const Segment& s : segments) {
                    Quaternion out;
                    InterpolateQuaternionSpline(s.mKeys, out, s.mU);
                    out.Normalize();
                    checksum += out.w;
                }
        });
    }
    benchmark::DoNotOptimize(checksum);
    const double n = double(state.iterations()) * 16.0 * kTimes;
    state.counters["keyed_ns"] = 1e9 * keyed.wall / n;
    state.counters["spline_ns"] = 1e9 * direct.wall / n;
    state.counters["keyed_vs_spline"] = keyed.wall / direct.wall;
    state.counters["keyed_vs_spline_cpu"] = keyed.cpu / direct.cpu;
    state.counters["heap_blocks"] = double(blocks);
}
BENCHMARK(BM_KeyframedRotationVsSpline)->Unit(benchmark::kMicrosecond);

}  // namespace keyframedrotation_bench
