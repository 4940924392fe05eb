// Particle geometry benchmarks: the four-vertex fill of 10,000 sprites
// against copying the bytes it writes plus one sine-cosine pair and two
// floating remainders per particle; and a subdivided strip of 1,000
// particles with three extra points per span (3,997 points) against the
// plain strip over 3,997 particles.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "gameengine/core/base/memory.h"
#include "gameengine/core/math/random.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/meta/system/registration/metacatalogue.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/render/particles/particlebucket.h"
#include "gameengine/render/particles/particlegeometry.h"
#include "gameengine/render/particles/particlevertex.h"

namespace particlegeometrybench {

// Times BuildParticleGeometry on sprites and strips, with a plain copy-and-trigonometry loop as
// the sprite yardstick. Each benchmark first calls this bring-up, whose static runs the engine
// set-up once per process; later calls return the stored result. The geometry benchmarks then
// build a rig that owns the state, bucket, sort items and vertex buffer, and pass its input
// unchanged on each pass, so the same buffer is overwritten every time.
bool GeometryBringUp() {
    static const bool up = [] {
        Thread::InitMainThread();
        Memory::InitializeAllocators();
        Meta::InstallAreaCatalogues();
        Meta::RegisterEngineTypes();
        return true;
    }();
    return up;
}

// A bucket of mask N holding `count` particles of one emitter on a line.
template <int32_t N>
struct GeometryRig {
    GeometryRig(int32_t geometry, int32_t count) : mState(new ParticleEmitterState()) {
        ParticleBucketKey key;
        key.mGeometryType = geometry;
        key.mpPrivateOwner = mState;
        mState->mbStripFromEmitter = false;
        // Both limits lie far beyond any position or depth the rig uses.
        mState->mfNearFadeZero = -1e9f;
        mState->mfFarFadeZero = 1e9f;
        mBucket.reset(ParticleBucket::Create(key, nullptr));
        // The cast is unchecked, so N must be the mask of the bucket that Create makes for this
        // key: the benchmarks pair 0 with sprites and 4 with strips.
        auto& entries = static_cast<ParticleBucketImpl<N>*>(mBucket.get())->GetEntriesForTest();
        entries.SetSize(count);
        for (int32_t i = 0; i < count; ++i) {
            // Each entry adopts a reference, so one is added by hand first.
            PtrModifyRefCount(mState.get(), 1);
            entries[i].mpEmitter = ParticleStateRef::Adopt(mState.get());
            entries[i].mPosition = Vector3{float(i) * 0.01f, std::sin(float(i) * 0.1f), 0.0f};
            entries[i].mLifetime = 4.0f;
            // Ages cycle through 0, 1, 2 and 3, all below the lifetime of 4.
            entries[i].mAge = float(i % 4);
            entries[i].mAnimSpeed = 1.5f;
            entries[i].mSize[0] = entries[i].mSize[1] = 0.5f;
            entries[i].mRotation = float(i) * 0.01f;
            mItems.push_back(ParticleSortItem{i, 5.0f, 0.0f});
        }
        // Room for eight vertices a particle. A sprite takes four; 1,000 strip particles with
        // three extra points per span give 3,997 points, and 8,000 vertices leave two for each.
        mVertices.resize(size_t(ParticleVertexLayout::Stride(N, false)) * size_t(count) * 8);
        mJob.mpVertices = mVertices.data();
        // mInput points into the rig's own members and vector storage, so neither vector may
        // reallocate once these pointers are set.
        mInput.mpJob = &mJob;
        mInput.mpBucket = mBucket.get();
        mInput.mLayoutMask = N;
        mInput.mpItems = mItems.data();
        mInput.mVisibleCount = count;
        mInput.mpTurbulenceRandom = &mTurbulence;
        mInput.mpColorRandom = &mColor;
    }
    ~GeometryRig() { static_cast<ParticleBucketImpl<N>*>(mBucket.get())->GetEntriesForTest().Clear(); }

    // Declared first and so destroyed last, after the bucket whose key names it as owner.
    Ptr<ParticleEmitterState> mState;
    std::unique_ptr<ParticleBucket> mBucket;
    std::vector<ParticleSortItem> mItems;
    std::vector<uint8_t> mVertices;
    ParticleGeometryJobData mJob;
    ParticleGeometryInput mInput;
    Random mTurbulence, mColor;
};

void BM_FillFourVertices10000(benchmark::State& state) {
    if (!GeometryBringUp()) return state.SkipWithError("bring-up failed");
    GeometryRig<0> rig(EnumParticleGeometryType::eParticleGeometry_Sprite, 10000);
    for (auto _ : state) {
        benchmark::DoNotOptimize(BuildParticleGeometry(rig.mInput));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FillFourVertices10000);

void BM_BaselineCopyAndTrig10000(benchmark::State& state) {
    if (!GeometryBringUp()) return state.SkipWithError("bring-up failed");
    const size_t bytes = size_t(ParticleVertexLayout::Stride(0, false)) * 4 * 10000;
    std::vector<uint8_t> source(bytes, 1), target(bytes);
    std::vector<float> angles(10000);
    // The same angles as the rig's rotations.
    for (size_t i = 0; i < angles.size(); ++i)
        angles[i] = float(i) * 0.01f;
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), bytes);
        float sum = 0.0f;
        for (float a : angles) {
            const float s = std::sin(a), c = std::cos(a);
            // For a = 3.5 the remainders are fmod(5.25, 4) = 1.25 and fmod(3 + 1, 4) = 0. Summing
            // all the results and handing the sum to DoNotOptimize keeps the compiler from
            // dropping the work.
            sum += s + c + std::fmod(a * 1.5f, 4.0f) + std::fmod(std::floor(a) + 1.0f, 4.0f);
        }
        benchmark::DoNotOptimize(sum);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_BaselineCopyAndTrig10000);

void BM_SubdividedStrip1000S3(benchmark::State& state) {
    if (!GeometryBringUp()) return state.SkipWithError("bring-up failed");
    GeometryRig<4> rig(EnumParticleGeometryType::eParticleGeometry_Strip, 1000);
    // 1,000 particles have 999 spans, so the strip has 1,000 + 999 * 3 = 3,997 points, the count
    // the plain strip uses.
    rig.mInput.mSubdivisions = 3;
    for (auto _ : state) {
        benchmark::DoNotOptimize(BuildParticleGeometry(rig.mInput));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SubdividedStrip1000S3);

void BM_PlainStrip3997(benchmark::State& state) {
    if (!GeometryBringUp()) return state.SkipWithError("bring-up failed");
    GeometryRig<4> rig(EnumParticleGeometryType::eParticleGeometry_Strip, 3997);
    for (auto _ : state) {
        benchmark::DoNotOptimize(BuildParticleGeometry(rig.mInput));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PlainStrip3997);

}  // namespace particlegeometrybench
