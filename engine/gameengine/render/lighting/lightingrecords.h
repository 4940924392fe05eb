// The light manager's and the shadow and post-effect code's per-frame
// records: a view's camera copy, the shadow draw record (ShadowDrawRecord,
// lightshadowpasses.h), the post-effect settings (PostEffectSettings,
// k7parameterblocks.h), the shadow grid result (a frame-heap object whose
// lock goes with it), and the hold on a shadow gate job that cancels the job
// when the set-up leaves early. The light manager's own shadow records
// (LightShadowPassRecord, LightShadowRenderParameters) are in lightmanager.h.
#pragma once

#include <atomic>
#include <cstdint>

#include "gameengine/core/math/color.h"
#include "gameengine/core/jobs/jobtrigger.h"
#include "gameengine/core/math/matrix4.h"
#include "gameengine/core/math/plane.h"
#include "gameengine/core/math/vector.h"
#include "gameengine/meta/records/k7stateblocks.h"
#include "gameengine/render/gfx/effects/k7parameterblocks.h"
#include "gameengine/render/gfx/k7effectparametergroup.h"
#include "gameengine/render/lighting/shadows/lightshadowpasses.h"
#include "gameengine/render/lighting/shadows/shadowtilegrid.h"
#include "platform/os/sync.h"

class Node;

// What the light manager keeps of one camera for one view. Records come
// from LinearHeap::NewArray and need no destruction.
struct LightViewCamera {
    Matrix4 mView;
    Matrix4 mProjection;
    Matrix4 mViewProjection;  // view times projection
    Plane mPlanes[6];
    int32_t mPlaneCount = 6;
    Vector3 mFrustumCorners[8];  // near face, then far face
    float mNear = 0.0f;
    float mFar = 0.0f;
    Node* mpNode = nullptr;
    Vector3 mPosition;
    void* mViewSlots[8] = {};
};

// The result of one light's shadow grid jobs: the light's caster grid over
// the frame's receiver set (per cell the touched rectangle, from 1 to -1,
// and the depth range, from the largest float to -1, under the grid's lock
// of spin count 4000). Made with LinearHeap::New in the frame's context: it
// and its lock go when the context is popped.
struct ShadowGridResult : ShadowCasterGrid {
    ShadowGridResult();
    ~ShadowGridResult();
    ShadowGridResult(const ShadowGridResult&) = delete;
    ShadowGridResult& operator=(const ShadowGridResult&) = delete;

    // Sized from the receiver set's grid, the light direction turned into
    // the grid's (view) space; false when the heap gives no cells.
    static bool Init(ShadowGridResult& result, const ShadowReceiverSet& receivers, const Vector3& lightDirection) {
        return ShadowCasterGrid::Init(result, receivers, lightDirection);
    }
    // Results alive (made and not yet destroyed), for the frame's checks.
    // Test double's entry: the engine never calls this; tests count the results a frame left alive.
    static int32_t GetLiveCount();

    int32_t mTileCount = 0;
    int32_t mCasterCount = 0;
    bool mbComplete = false;
};

// The shadow set-up's hold on its gate job (a JobTrigger<void*>::MyJob).
// Handed over, the job is the taker's; left while still held, the job is
// cancelled (completed with result 1 without running) and the hold cleared.
class ShadowJobHold {
public:
    ShadowJobHold() = default;
    explicit ShadowJobHold(JobHandleBase job) : mJob(job) {}
    ~ShadowJobHold() { Abandon(); }
    ShadowJobHold(const ShadowJobHold&) = delete;
    ShadowJobHold& operator=(const ShadowJobHold&) = delete;

    // Test double's entry: the engine never calls this; tests read whether the hold still has its job.
    bool IsHeld() const { return !mJob.IsEmpty(); }
    // The held job, for jobs queued after it (empty once handed over).
    const JobHandleBase& Get() const { return mJob; }
    // The job for its taker; the hold is empty afterwards.
    JobHandleBase Hand();
    // Cancels a job still held; nothing when the hold is empty.
    void Abandon();

private:
    JobHandleBase mJob;
};
