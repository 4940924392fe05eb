// Particle simulation benchmarks: Simulate of 10,000 particles without
// affectors against a plain position += velocity x dt loop over the same
// entries; with a kill box and four spheres against that loop plus the ten
// dot products a particle's affector tests need; and the sort keys of
// 10,000 particles by distance against std::sort of 10,000 floats.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "gameengine/core/base/memory.h"
#include "gameengine/core/math/random.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/core/base/threadscratch.h"
#include "gameengine/meta/system/registration/metacatalogue.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/render/particles/particlebucket.h"
#include "gameengine/render/particles/particlemanager.h"

namespace particlesimulationbench {

// The bench starts the engine services once, fills a particle bucket and times work on it next to
// plain loops over as many elements. A Rig is built before the timed loop, so its setup stays out
// of the figures. The integration baselines walk the bucket's own entries, so both sides touch the
// same memory layout. Items are reported as iterations times kCount, which makes the per-particle
// rates directly comparable.
constexpr int32_t kCount = 10000;
constexpr float kStep = 1.0f / 60.0f;

// The function-local static runs its initializer on the first call and keeps the result, so later
// benchmarks in the process reuse the services.
bool BringUp() {
    static const bool up = [] {
        Thread::InitMainThread();
        Memory::InitializeAllocators();
        Meta::InstallAreaCatalogues();
        Meta::RegisterEngineTypes();
        if (!ThreadScratch::Exists()) ThreadScratch::Create(1 << 20);
        return true;
    }();
    return up;
}

// 10,000 particles that live through any run, spread over a 100-unit cube.
struct Rig {
    // The spawn records carry a raw pointer to this state, so it is declared before the bucket and
    // destroyed after it. The destructor body clears the particles while state, bucket and group
    // are still alive.
    Ptr<ParticleEmitterState> state{new ParticleEmitterState()};
    ParticleBucketImpl<0> bucket{Ptr<Scene>(), ParticleBucketKey()};
    ParticleAffectorGroup group;
    Rig() {
        Random random;
        std::vector<ParticleSpawnRecord> records(kCount);
        for (ParticleSpawnRecord& r : records) {
            r.mpState = state.get();
            r.mPosition = Vector3{RandomRangeSampleWith(0.0f, 1.0f, random) * 100.0f, RandomRangeSampleWith(0.0f, 1.0f, random) * 100.0f, RandomRangeSampleWith(0.0f, 1.0f, random) * 100.0f};
            // Subtracting 0.5 centres the velocity: a sample of 0.75 gives 0.25. No axis exceeds
            // 0.5 units per second, so 6,000 steps of kStep, or 100 seconds, drift a particle by
            // at most 50 units per axis.
            r.mVelocity = Vector3{RandomRangeSampleWith(0.0f, 1.0f, random) - 0.5f, RandomRangeSampleWith(0.0f, 1.0f, random) - 0.5f, RandomRangeSampleWith(0.0f, 1.0f, random) - 0.5f};
            r.mSize[0] = r.mSize[1] = 0.1f;
            r.mfLifetime = 1e30f;
        }
        bucket.mSizeScale[0] = bucket.mSizeScale[1] = 1.0f;
        bucket.EmitParticles(records.data(), kCount);
    }
    ~Rig() { bucket.ClearParticles(); }
    // A kill box that kills inside it and four spheres, all far from the particles.
    void AddAffectors() {
        const Vector3 normals[] = {{0, -1, 0}, {0, 1, 0}, {1, 0, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 0, -1}};
        for (const Vector3& n : normals) {
            ParticleKillPlaneParams k;
            k.mPlane[0] = n.x;
            k.mPlane[1] = n.y;
            k.mPlane[2] = n.z;
            // For normal (1, 0, 0) the offset is -999 and for (-1, 0, 0) it is 1001, so x - 999
            // and 1001 - x are both positive just between 999 and 1001. The six planes together
            // enclose a box two units wide around (1000, 1000, 1000).
            k.mPlane[3] = -1000.0f * (n.x + n.y + n.z) + 1.0f;
            k.mCounterIndex = 0;
            group.mKillPlanes.PushBack(k);
        }
        group.mKillCounters.PushBack(5);
        for (int32_t i = 0; i < 4; ++i) {
            ParticleCollisionSphereParams s;
            s.mPosition = Vector3{-500.0f - 10.0f * float(i), 0.0f, 0.0f};
            s.mExtents = Vector3{1.0f, 1.0f, 1.0f};
            group.mSpheres.PushBack(s);
        }
        // Points at this Rig's own member, so a Rig must not be copied or moved after this. The
        // arrays are appended to without clearing, so a second call would double the affectors.
        bucket.mpAffectorGroup = &group;
    }
};

void BM_Simulate10000(benchmark::State& state) {
    if (!BringUp()) return state.SkipWithError("bring-up failed");
    Rig rig;
    for (auto _ : state) {
        rig.bucket.Simulate(kStep);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_Simulate10000);

void BM_BaselineIntegrate10000(benchmark::State& state) {
    if (!BringUp()) return state.SkipWithError("bring-up failed");
    Rig rig;
    auto& entries = rig.bucket.GetEntriesForTest();
    for (auto _ : state) {
        for (auto& e : entries)
            e.mPosition = e.mPosition + e.mVelocity * kStep;
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_BaselineIntegrate10000);

void BM_SimulateKillBoxFourSpheres10000(benchmark::State& state) {
    if (!BringUp()) return state.SkipWithError("bring-up failed");
    Rig rig;
    rig.AddAffectors();
    for (auto _ : state) {
        rig.bucket.Simulate(kStep);
        benchmark::ClobberMemory();
    }
    // A killed particle would make later steps cheaper and the item count too high, so the result
    // is discarded if the count has changed.
    if (rig.bucket.GetParticleCount() != kCount) state.SkipWithError("particles died");
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_SimulateKillBoxFourSpheres10000);

// The plain loop plus the six plane and four sphere dot products per particle.
void BM_BaselineIntegratePlus10Dots10000(benchmark::State& state) {
    if (!BringUp()) return state.SkipWithError("bring-up failed");
    Rig rig;
    rig.AddAffectors();
    auto& entries = rig.bucket.GetEntriesForTest();
    const auto& planes = rig.group.mKillPlanes;
    const auto& spheres = rig.group.mSpheres;
    for (auto _ : state) {
        float sum = 0.0f;
        for (auto& e : entries) {
            for (const ParticleKillPlaneParams& k : planes)
                sum += Dot(Vector3{k.mPlane[0], k.mPlane[1], k.mPlane[2]}, e.mPosition) + k.mPlane[3];
            for (const ParticleCollisionSphereParams& s : spheres) {
                const Vector3 d = e.mPosition - s.mPosition;
                sum += Dot(d, d);
            }
            e.mPosition = e.mPosition + e.mVelocity * kStep;
        }
        // Nothing else uses the sum; without this the compiler could drop the ten dot products and
        // leave the plain integration loop.
        benchmark::DoNotOptimize(sum);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_BaselineIntegratePlus10Dots10000);

void BM_ComputeSortKeysByDistance10000(benchmark::State& state) {
    if (!BringUp()) return state.SkipWithError("bring-up failed");
    Rig rig;
    ParticleGeometryJobData job;
    job.mBucketToView.m[3][2] = -200.0f;
    std::vector<ParticleSortItem> items(kCount);
    for (auto _ : state) {
        // The particles are not simulated here, so the iterations compute keys from the same
        // positions. The output array is sized once, outside the timing.
        benchmark::DoNotOptimize(rig.bucket.ComputeSortKeys(job, items.data(), uint32_t(kCount)));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_ComputeSortKeysByDistance10000);

void BM_BaselineSortFloats10000(benchmark::State& state) {
    Random random;
    std::vector<float> values(kCount), work(kCount);
    for (float& v : values)
        v = RandomRangeSampleWith(0.0f, 1.0f, random) * 100.0f;
    for (auto _ : state) {
        // The unsorted values are copied back with the clock stopped, since sorting an already
        // sorted array would be a different workload. The array has its full size from the start,
        // so the copy needs no allocation.
        state.PauseTiming();
        work = values;
        state.ResumeTiming();
        std::sort(work.begin(), work.end());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_BaselineSortFloats10000);

}  // namespace particlesimulationbench
