// The chain pass of a 2Point chain of 1,000 particles against a plain loop
// that normalises the same run's 2,000 neighbour segments (goal: within 3x).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "gameengine/render/particles/particlebucket.h"
#include "gameengine/render/particles/particleemitter.h"

namespace particlechainbench {

// Each benchmark builds its own rig: a bucket filled directly with 1,000 entries that share one
// emitter state set to a two-point constraint. One times ApplyChainConstraints on that bucket; the
// other only reads the entry positions and writes unit vectors to a separate array. Both report
// 1,000 items per iteration, so their item rates compare directly.
constexpr int32_t kChainParticles = 1000;

struct ChainBenchRig {
    ParticleBucketImpl<0> bucket{Ptr<Scene>(), ParticleBucketKey()};
    Ptr<ParticleEmitterState> state{new ParticleEmitterState()};
    ChainBenchRig() {
        state->mConstraintType = EnumEmitterConstraintType::eEmitterConstraintType_2Point;
        state->mfConstraintLength = 50.0f;
        state->mAcceleration = Vector3{0.0f, -9.8f, 0.0f};
        auto& entries = bucket.GetEntriesForTest();
        entries.Resize(kChainParticles);
        for (int32_t i = 0; i < kChainParticles; ++i) {
            ParticleBucketEntry<0> e;
            PtrModifyRefCount(state.get(), 1);
            e.mpEmitter = ParticleStateRef::Adopt(state.get());
            // Neighbours lie 0.01 apart in x while y cycles through seven heights from 0 to 0.012,
            // so no segment has zero length.
            e.mPosition = Vector3{0.01f * float(i), 0.002f * float(i % 7), 0.0f};
            entries.PushBack(std::move(e));
        }
    }
    // The body runs before any member is destroyed, so the entries go while state is still held.
    ~ChainBenchRig() { bucket.GetEntriesForTest().Clear(); }
};

void BM_ChainPass2Point(benchmark::State& st) {
    ChainBenchRig rig;
    for (auto _ : st) benchmark::DoNotOptimize(rig.bucket.ApplyChainConstraints(1.0f / 30.0f));
    st.SetItemsProcessed(st.iterations() * kChainParticles);
}
BENCHMARK(BM_ChainPass2Point);

void BM_ChainNeighbourSegmentsPlain(benchmark::State& st) {
    ChainBenchRig rig;
    auto& entries = rig.bucket.GetEntriesForTest();
    std::vector<Vector3> out(size_t(kChainParticles) * 2);
    for (auto _ : st) {
        // Only particles with two neighbours are visited: i runs from 1 to 998, which keeps i - 1
        // and i + 1 in range.
        for (int32_t i = 1; i + 1 < entries.GetSize(); ++i) {
            const Vector3 a = entries[i - 1].mPosition - entries[i].mPosition;
            const Vector3 b = entries[i + 1].mPosition - entries[i].mPosition;
            // The tiny term keeps the divisor above zero should two neighbours coincide.
            out[2 * size_t(i)] = a / std::sqrt(a.LengthSquared() + 1e-20f);
            out[2 * size_t(i) + 1] = b / std::sqrt(b.LengthSquared() + 1e-20f);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    st.SetItemsProcessed(st.iterations() * kChainParticles);
}
BENCHMARK(BM_ChainNeighbourSegmentsPlain);

}  // namespace particlechainbench
