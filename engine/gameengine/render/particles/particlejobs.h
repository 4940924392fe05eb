// The per-frame particle jobs: the simulation job of a bucket (one per entry
// layout) and the geometry job of each view (one per layout mask), their
// frame-heap records, the visible-list item, the hand-over records the
// simulation leaves for the main thread, and the geometry builders' hook.
#pragma once

#include <cstdint>

#include "gameengine/core/math/color.h"
#include "gameengine/core/math/matrix4.h"
#include "gameengine/core/handles/ptr.h"
#include "gameengine/core/math/quaternion.h"
#include "gameengine/core/math/random.h"
#include "gameengine/core/math/vector.h"
#include "gameengine/core/handles/weakpointer.h"

class Agent;
class JobCounter;
class LinearHeap;
class ParticleBucket;
class ParticleSprite;
class RenderJobGroup;
struct ParticleEmitterState;

void PtrModifyRefCount(ParticleEmitterState* state, int32_t delta);

// One visible particle of a view, in drawing order once sorted.
struct ParticleSortItem {
    int32_t mIndex = 0;     // into the bucket's entries
    float mDepth = 0.0f;    // radius minus view-space z: grows with the distance in front
    float mSortKey = 0.0f;  // the list is sorted by it, largest first
};

using ParticleJobFunction = void (*)(void* user);

// One view's geometry work; on the frame heap.
struct ParticleGeometryJobData {
    Matrix4 mBucketToView;  // only the third column (view depth) is read
    JobCounter* mpJobCounter = nullptr;
    const ParticleSprite* mpSprite = nullptr;
    ParticleBucket* mpBucket = nullptr;
    uint8_t* mpVertices = nullptr;
    int32_t* mpRenderedCount = nullptr;
    int32_t mRenderedCount = 0;  // where mpRenderedCount points unless the dispatch gives a slot
    bool mbCulled = false;       // the view cannot see the bucket: the job is not run
    // The view's frustum planes in bucket space (facing inwards), or none:
    // the simulation job tests the bounds it has just written against them,
    // so a view is culled by where the particles are this frame.
    const Vector4* mpCullPlanes = nullptr;
    int32_t mCullPlaneCount = 0;
};

// A bucket's frame of work; on the frame heap.
struct ParticleSimulationJobData {
    ParticleBucket* mpBucket = nullptr;
    JobCounter* mpJobCounter = nullptr;
    float mTimeStep = 0.0f;
    ParticleJobFunction mpGeometryJobFn = nullptr;
    int32_t mViewCount = 0;
    ParticleGeometryJobData** mppGeometryJobs = nullptr;
};

// The simulation job of entry layout L and the geometry job of mask N; the
// scheduler's generic job calls them with their record.
template <int32_t L>
void ParticleSimulationJob(void* user);
template <int32_t N>
void ParticleGeometryJob(void* user);

// Runs a particle job on a worker, or at once on the calling thread when no
// scheduler runs. The handle is released at once: the counter tracks it.
void SubmitParticleJob(ParticleJobFunction fn, void* record);

// What the simulation hands an agent: made on the worker (a weak agent and
// copied values), applied in order on the main thread once the frame's
// particle jobs have drained, since it moves nodes and switches emitters
// that other jobs and the main thread use meanwhile.
struct ParticleHandOver {
    enum Kind : int32_t {
        eKind_PlaceAgent = 0,      // ParticleEmitter::TriggerEffectAgent on mAgent
        eKind_UpdateAttached = 1,  // the emitter's UpdateAttachedAgent(mSlot, ...)
        eKind_ReleaseAttached = 2, // the emitter's EnableAttachedAgent(mSlot, false)
    };
    int32_t mKind = eKind_PlaceAgent;
    int32_t mSlot = 0;
    WeakPtr<Agent> mAgent;
    Ptr<ParticleEmitterState> mpState;  // the emitter is looked up through it on the main thread
    Vector3 mPosition;
    Vector3 mDirection;
    Quaternion mOrientation;
    float mSpeed = 0.0f;
    float mSize[2] = {0.0f, 0.0f};
    Color mColor{1.0f, 1.0f, 1.0f, 1.0f};  // twice the particle's colour
    Color mTint{1.0f, 1.0f, 1.0f, 1.0f};
};

// What a geometry job hands the vertex builders of one view.
struct ParticleGeometryInput {
    const ParticleGeometryJobData* mpJob = nullptr;
    ParticleBucket* mpBucket = nullptr;
    int32_t mLayoutMask = 0;
    const ParticleSortItem* mpItems = nullptr;  // the visible list in drawing order
    int32_t mVisibleCount = 0;
    Vector3 mOrigin;                  // the emitter in bucket space
    Vector3 mAxis{0.0f, 1.0f, 0.0f};  // its emission axis in bucket space
    Vector3 mTarget;                  // the pull target in bucket space
    float mPullStrength = 0.0f;
    int32_t mSubdivisions = 0;        // strips: extra points per span
    Random* mpTurbulenceRandom = nullptr;
    Random* mpColorRandom = nullptr;
};

// The vertex builders: write a view's vertices and answer how many particles
// they wrote. Until the builders are installed the answer is 0 (nothing is
// drawn, the visible list is still built).
namespace ParticleGeometryBuilders {
using BuildFunction = int32_t (*)(const ParticleGeometryInput& input);
void Set(BuildFunction fn);
BuildFunction Get();
}  // namespace ParticleGeometryBuilders

// One bucket's frame as the renderer hands it over: the frame heap for the
// records, the frame's job group (null: run at once and apply the hand-overs
// directly), the time step and one view matrix per view.
struct ParticleFrameJobs {
    LinearHeap* mpHeap = nullptr;
    RenderJobGroup* mpGroup = nullptr;
    float mTimeStep = 0.0f;
    int32_t mViewCount = 0;
    const Matrix4* mpViewMatrices = nullptr;
    // Per view, or null for none: the bucket's bounds lie outside the view,
    // whose geometry job then writes nothing.
    const bool* mpViewCulled = nullptr;
    // Per view, or null for none: kCullPlaneCount frustum planes in bucket
    // space, against which the simulation job culls the view with the
    // bounds of this frame's step (a view of no camera has zero planes).
    static constexpr int32_t kCullPlaneCount = 6;
    const Vector4* mpViewCullPlanes = nullptr;
    const int32_t* mpViewCullPlaneCounts = nullptr;
    // Each view's vertex memory (the draw's mapped dynamic buffer); null,
    // or a null entry: the frame heap serves, and nothing is drawn.
    uint8_t* const* mppViewVertices = nullptr;
};
