// Cameras: IsBoxVisible over 10,000 placed boxes against the same corner
// transform and six-plane test written as a plain loop over planes copied
// out once. The two passes alternate within one iteration; the counter gives
// the ratio.
#include <benchmark/benchmark.h>

#include <vector>

#include "benchclock.h"
#include "gameengine/scene/world/cameras/camera.h"

namespace camera_bench {

constexpr int kBoxes = 10000;

struct Placed {
    BoundingBox box;
    Transform xf;
    Vector3 scale;
};

bool PlainVisible(const Vector4* planes, const Placed& p) {
    Matrix4 w;
    MatrixScaleRotationTranslation(w, p.scale, p.xf.mRot, p.xf.mTrans);
    Vector3 corners[8];
    p.box.GetTransformedCorners(corners, w);
    for (int i = 0; i < 6; ++i) {
        bool any = false;
        for (const Vector3& c : corners)
            if (planes[i].x * c.x + planes[i].y * c.y + planes[i].z * c.z + planes[i].w > 0.0f) {
                any = true;
                break;
            }
        if (!any) return false;
    }
    return true;
}

// Goal: the cached planes' test within 1.3x of the plain loop.
void BM_IsBoxVisibleVsPlainLoop(benchmark::State& state) {
    Camera camera;
    camera.SetHFOV(60.0f);
    camera.SetNearClip(0.1f);
    camera.SetFarClip(100.0f);
    camera.SetAspectRatio(16.0f / 9.0f);
    camera.OnCullObjects(true);
    camera.SetPositionAndTarget({0, 0, 0}, {0, 0, 1});
    std::vector<Placed> boxes(kBoxes);
    Quaternion turn;
    for (int i = 0; i < kBoxes; ++i) {
        turn.SetEuler(0.01f * i, 0.02f * i, 0.0f);
        const float x = float((i * 37) % 200 - 100), z = float((i * 53) % 200 - 100);
        boxes[i] = {BoundingBox{{-1, -1, -1}, {1, 1, 1}}, Transform(turn, {x, 0.0f, z}), {1, 1, 1}};
    }
    Vector4 planes[6];
    const Vector4* cached = camera.GetFrustumPlanes();
    for (int i = 0; i < 6; ++i)
        planes[i] = cached[i];
    benchclock::Timing engine, plain;
    int64_t visible = 0;
    for (auto _ : state) {
        engine.Measure([&] {
            for (const Placed& p : boxes)
                visible += camera.IsBoxVisible(p.box, p.xf, p.scale);
        });
        plain.Measure([&] {
            for (const Placed& p : boxes)
                visible += PlainVisible(planes, p);
        });
    }
    benchmark::DoNotOptimize(visible);
    const double n = double(state.iterations()) * kBoxes;
    state.counters["camera_ns"] = 1e9 * engine.wall / n;
    state.counters["plain_ns"] = 1e9 * plain.wall / n;
    state.counters["camera_vs_plain"] = engine.wall / plain.wall;
}
BENCHMARK(BM_IsBoxVisibleVsPlainLoop)->Unit(benchmark::kMicrosecond);

}  // namespace camera_bench
