// The particle jobs of a frame: the bucket's records on the frame heap, the
// simulation job (which queues one geometry job per view), the geometry job
// (visible list, pull target, the vertex builders' hook, the published
// count), and the hand-overs applied on the main thread afterwards.
#include <atomic>
#include <cmath>
#include <new>

#include "gameengine/core/jobs/jobcounter.h"
#include "gameengine/core/jobs/jobscheduler.h"
#include "gameengine/core/base/linearheap.h"
#include "gameengine/core/base/threadscratch.h"
#include "gameengine/render/particles/particlebucket.h"
#include "gameengine/render/gfx/renderframe.h"

namespace {

int32_t NoGeometry(const ParticleGeometryInput&) { return 0; }

std::atomic<ParticleGeometryBuilders::BuildFunction> gBuilder{&NoGeometry};

bool IsStripGeometry(int32_t g) {
    return g == EnumParticleGeometryType::eParticleGeometry_Strip ||
           g == EnumParticleGeometryType::eParticleGeometry_StripFacing;
}

// The frame's completion callback of a bucket: its hand-overs.
void ApplyBucketHandOvers(void* user) { static_cast<ParticleBucket*>(user)->ApplyHandOvers(); }

// The frame's finaliser of a bucket: each view's draws from what its job wrote.
void SetBucketDrawPrimitives(void* user) {
    const auto* sim = static_cast<const ParticleSimulationJobData*>(user);
    for (int32_t v = 0; v < sim->mViewCount; ++v)
        sim->mpBucket->SetDrawPrimitives(v, sim->mppGeometryJobs[v]->mRenderedCount);
}

}  // namespace

void ParticleGeometryBuilders::Set(BuildFunction fn) { gBuilder.store(fn ? fn : &NoGeometry); }

ParticleGeometryBuilders::BuildFunction ParticleGeometryBuilders::Get() { return gBuilder.load(); }

void SubmitParticleJob(ParticleJobFunction fn, void* record) {
    if (!JobScheduler::IsInitialized()) {
        fn(record);
        return;
    }
    JobScheduler::CreateGenericJob(fn, record, eJobQueue_Default, JobPriority::Now(0, 0), 0);
}

template <int32_t L>
void ParticleSimulationJob(void* user) {
    auto* d = static_cast<ParticleSimulationJobData*>(user);
    ParticleBucket* bucket = d->mpBucket;
    // A paused scene keeps its particles as they are but still draws them.
    if (d->mTimeStep > 0.0f) bucket->Simulate(d->mTimeStep);
    if (d->mViewCount > 0 && bucket->GetParticleCount() > 0)
        for (int32_t i = 0; i < d->mViewCount; ++i) {
            ParticleGeometryJobData* g = d->mppGeometryJobs[i];
            // Culled by the bounds the step has just written, not by where
            // the particles were a frame ago.
            if (!g->mbCulled && g->mpCullPlanes)
                g->mbCulled = bucket->AreBoundsOutside(g->mpCullPlanes, g->mCullPlaneCount);
            if (g->mbCulled) continue;
            g->mpJobCounter->Increment();
            SubmitParticleJob(d->mpGeometryJobFn, g);
        }
    d->mpJobCounter->Decrement(true);
}

template <int32_t N>
void ParticleGeometryJob(void* user) {
    auto* d = static_cast<ParticleGeometryJobData*>(user);
    const uint32_t mark = ThreadScratch::GetMark();
    ParticleBucket* bucket = d->mpBucket;
    const ParticleBucketKey& key = bucket->mKey;
    const ParticleEmitterState* params = key.mpPrivateOwner.get();
    const uint32_t n = uint32_t(bucket->GetParticleCount());

    ParticleGeometryInput in;
    in.mpJob = d;
    in.mpBucket = bucket;
    in.mLayoutMask = N;
    // Each view draws from its own copies of the two generators, reseeded
    // from the emitter's seeds, so every view gets the same sequence.
    Random turbulence = bucket->mRandom;
    Random color = bucket->mFillRandom;
    if (params) {
        turbulence.SetSeed(params->mSeedC, 0, 0, 0);
        color.SetSeed(params->mSeedA, 0, 0, 0);
    }
    in.mpTurbulenceRandom = &turbulence;
    in.mpColorRandom = &color;

    int32_t count = 0;
    auto* items = n > 0 ? static_cast<ParticleSortItem*>(
                              ThreadScratch::Alloc(sizeof(ParticleSortItem) * n, alignof(ParticleSortItem)))
                        : nullptr;
    if (items) {
        in.mpItems = items;
        in.mVisibleCount = int32_t(bucket->ComputeSortKeys(*d, items, n));
        bucket->ComputePullTarget(in.mOrigin, in.mAxis, in.mTarget, in.mPullStrength);
        if (IsStripGeometry(key.mGeometryType)) {
            if (params) {
                const int32_t tier = key.mQualityTier >= 0 && key.mQualityTier < 3 ? key.mQualityTier : 0;
                // Held within the int32 range (a scale that is not a number gives 0).
                const float d =
                    std::floor(float(params->mStripSubdivisions) * params->mLODKeys[tier].mDivisionScale + 0.5f);
                in.mSubdivisions = d == d ? int32_t(std::fmax(std::fmin(d, 1e9f), -1e9f)) : 0;
            }
            if (in.mVisibleCount >= 2) count = ParticleGeometryBuilders::Get()(in);
        } else {
            count = ParticleGeometryBuilders::Get()(in);
        }
    }
    std::atomic_ref<int32_t>(bucket->mRenderedCount).store(count, std::memory_order_relaxed);
    if (d->mpRenderedCount) *d->mpRenderedCount = count;
    d->mpJobCounter->Decrement(true);
    ThreadScratch::SetMark(mark);
}

template void ParticleSimulationJob<0>(void*);
template void ParticleSimulationJob<1>(void*);
template void ParticleSimulationJob<2>(void*);
template void ParticleSimulationJob<3>(void*);
template void ParticleGeometryJob<0>(void*);
template void ParticleGeometryJob<1>(void*);
template void ParticleGeometryJob<2>(void*);
template void ParticleGeometryJob<3>(void*);
template void ParticleGeometryJob<4>(void*);
template void ParticleGeometryJob<5>(void*);
template void ParticleGeometryJob<6>(void*);
template void ParticleGeometryJob<7>(void*);
template void ParticleGeometryJob<8>(void*);
template void ParticleGeometryJob<9>(void*);
template void ParticleGeometryJob<10>(void*);
template void ParticleGeometryJob<11>(void*);
template void ParticleGeometryJob<12>(void*);
template void ParticleGeometryJob<13>(void*);
template void ParticleGeometryJob<14>(void*);
template void ParticleGeometryJob<15>(void*);

// ---- the bucket's side ----------------------------------------------------------------------

ParticleSimulationJobData* ParticleBucket::SubmitJobs(const ParticleFrameJobs& frame) {
    LinearHeap* heap = frame.mpHeap;
    if (!heap) return nullptr;
    const int32_t views =
        mKey.mGeometryType == EnumParticleGeometryType::eParticleGeometry_None || frame.mViewCount < 0
            ? 0
            : frame.mViewCount;
    auto* sim = static_cast<ParticleSimulationJobData*>(
        heap->Alloc(sizeof(ParticleSimulationJobData), alignof(ParticleSimulationJobData)));
    auto** slots = views > 0 ? static_cast<ParticleGeometryJobData**>(heap->Alloc(
                                   sizeof(ParticleGeometryJobData*) * size_t(views), alignof(ParticleGeometryJobData*)))
                             : nullptr;
    if (!sim || (views > 0 && !slots)) return nullptr;
    // Without a frame group the jobs count on a counter of this call, which
    // waits for them before the hand-overs are applied.
    JobCounter local;
    JobCounter* counter = frame.mpGroup ? &frame.mpGroup->GetCounter() : &local;
    new (sim) ParticleSimulationJobData();
    sim->mpBucket = this;
    sim->mpJobCounter = counter;
    sim->mTimeStep = frame.mTimeStep;
    sim->mpGeometryJobFn = GetGeometryJob();
    sim->mViewCount = 0;
    sim->mppGeometryJobs = slots;
    const ParticleSprite* sprite = mKey.mhSprite.IsEmpty() ? nullptr : mKey.mhSprite.GetObject();
    const ParticleEmitterState* space = mKey.mpLocalSpace.get();
    const int32_t particles = GetParticleCount();
    const size_t vertexBytes =
        GetViewVertexBytes(particles > mExpectedParticleCount ? particles : mExpectedParticleCount);
    for (int32_t v = 0; v < views; ++v) {
        void* mem = heap->Alloc(sizeof(ParticleGeometryJobData), alignof(ParticleGeometryJobData));
        if (!mem) break;
        auto* g = new (mem) ParticleGeometryJobData();
        const Matrix4 view = frame.mpViewMatrices ? frame.mpViewMatrices[v] : Matrix4();
        g->mBucketToView = space ? space->mWorld * view : view;
        g->mpJobCounter = counter;
        g->mpSprite = sprite;
        g->mpBucket = this;
        g->mpRenderedCount = &g->mRenderedCount;
        g->mbCulled = frame.mpViewCulled && frame.mpViewCulled[v];
        if (frame.mpViewCullPlanes && frame.mpViewCullPlaneCounts) {
            g->mpCullPlanes = frame.mpViewCullPlanes + size_t(v) * ParticleFrameJobs::kCullPlaneCount;
            g->mCullPlaneCount = frame.mpViewCullPlaneCounts[v];
        }
        // The view's draws read its vertices from their dynamic buffer; a
        // frame without draws builds them on the frame heap; a culled view
        // gets none (its draws keep nothing to draw).
        if (!g->mbCulled) {
            if (frame.mppViewVertices)
                g->mpVertices = frame.mppViewVertices[v];
            else if (vertexBytes > 0)
                g->mpVertices = static_cast<uint8_t*>(heap->Alloc(vertexBytes, 16));
        }
        slots[sim->mViewCount++] = g;
    }
    mRenderedCount = 0;
    counter->Increment();
    if (frame.mpGroup) {
        frame.mpGroup->AddCompletionCallback(&SetBucketDrawPrimitives, sim);
        frame.mpGroup->AddCompletionCallback(&ApplyBucketHandOvers, this);
    }
    SubmitParticleJob(GetSimulationJob(), sim);
    if (!frame.mpGroup) {
        local.WaitAll();
        SetBucketDrawPrimitives(sim);
        ApplyHandOvers();
    }
    return sim;
}

void ParticleBucket::ApplyHandOvers() {
    // A hand-over may switch emitters that spawn into this bucket: the list
    // is taken first, so what they add waits for the next frame.
    std::vector<ParticleHandOver> list;
    list.swap(mHandOvers);
    for (ParticleHandOver& h : list) {
        switch (h.mKind) {
            case ParticleHandOver::eKind_PlaceAgent:
                if (Agent* agent = h.mAgent.Get())
                    ParticleEmitter::TriggerEffectAgent(agent, h.mPosition, h.mDirection, h.mSpeed, h.mSize[0],
                                                        h.mColor, h.mTint, false);
                break;
            case ParticleHandOver::eKind_UpdateAttached:
                if (ParticleEmitter* e = h.mpState.get() ? h.mpState->mpEmitter : nullptr)
                    e->UpdateAttachedAgent(h.mSlot, h.mPosition, h.mDirection, h.mOrientation, h.mSize[0], h.mColor);
                break;
            case ParticleHandOver::eKind_ReleaseAttached:
                if (ParticleEmitter* e = h.mpState.get() ? h.mpState->mpEmitter : nullptr) e->EnableAttachedAgent(h.mSlot, false);
                break;
            default:
                break;
        }
    }
    // The records go; the list keeps its room for the next frame.
    list.clear();
    if (mHandOvers.empty()) mHandOvers.swap(list);
}
