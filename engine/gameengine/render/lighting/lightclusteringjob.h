// Visible environment lights: the enable and LOD tests, the sort key, the
// lights' view-space bounds and screen rectangles, the per-frame gathering
// of the lights every view sees (with coverage and visibility fade), the
// 3D clustering of one view's lights into 32 x 32 pixel tiles by 16
// logarithmic depth slices (a 256-bit light mask per cluster), and the
// sphere, cone and light-against-light tests the object light selection and
// the shadow code use.
#pragma once

#include <cstdint>

#include "gameengine/core/jobs/jobscheduler.h"
#include "gameengine/core/math/matrix4.h"
#include "gameengine/core/math/vector.h"
#include "gameengine/render/lighting/lightingrecords.h"
#include "gameengine/render/materials/k7lightselection.h"

class EnvironmentLight;
class EnvLightShadowCacheEntry;
class K7OcclusionQuerySet;
class LightManager;
class LightScene;
class LinearHeap;
struct K7OcclusionQuery;

// A copy of what gathering and clustering read of an environment light.
struct EnvLightData {
    EnvLightDesc mDesc;        // type, mobility, position, colour, intensities, radius, state, rotation, cone
    uint32_t mFlags = 0;       // the module's flag word (bits 16-18: LOD active at High, Medium, Low)
    int32_t mShadowType = 0;
    int32_t mLODBehavior = 0;
    int32_t mPriority = 0;
    float mVisibleThresholdScale = 1.0f;
    uint32_t mGroups = 0;
    uint32_t mQualityFlags[4] = {0, 0, 0, 0};  // mFlags of the baked quality entries
};
EnvLightData MakeEnvLightData(const EnvironmentLight& light);

// One gathered light.
struct VisibleLight {
    EnvironmentLight* mpLight = nullptr;
    K7OcclusionQuery** mpOcclusion = nullptr;  // one per view, frame heap; null without queries
    EnvLightShadowCacheEntry* mpShadowState = nullptr;
    EnvLightData mData;
    uint32_t mViewMask = 0;
    float mDepthMin = 0.0f;
    float mDepthMax = 0.0f;
    float mCoverage = 0.0f;
    float mFade = 0.0f;
    uint32_t mSortKey = 0;
    int32_t mGroupIndex = 0;
};

// A view as gathering and clustering see it (row-vector matrices, view
// space looking down -z).
struct LightViewRecord {
    Matrix4 mView;
    Matrix4 mProjection;
    float mNearClip = 0.1f;
    float mFarClip = 100.0f;
    uint32_t mWidth = 0;
    uint32_t mHeight = 0;
    float mTanHalfFovY = 1.0f;
    float mAspect = 1.0f;
    K7OcclusionQuerySet* mpOcclusion = nullptr;  // null: the view sees every light
    bool mbNoDepthRange = false;
};

struct LightSceneView;
// A light scene's view as the gathering and the clustering job see it: its
// matrices, clip range, size and field of view (no occlusion queries:
// those are the caller's to add).
LightViewRecord LightViewRecordOf(const LightSceneView& view);

// A frame's light list: its views and the array the gathering fills from
// the front (visible) and from the back (invisible).
struct ViewLightList {
    static constexpr uint32_t kMaxViews = 32;  // one bit of the view mask each
    LightViewRecord* mpViews = nullptr;
    uint32_t mViewCount = 0;
    VisibleLight* mpLights = nullptr;
    uint32_t mCapacity = 0;
    uint32_t mVisibleCount = 0;
    uint32_t mInvisibleCount = 0;
    int32_t mQuality = 0;  // 0 High, 1 Medium, 2 and 3 Low
    int32_t mKind = 0;     // list kind 2 keeps no group index
};

struct GatherViewSettings {
    bool mbBake = false;                // set: baked (static) lights are left out
    float mVisibilityThreshold = -1.0f; // < 0: the render configuration's for the list's quality
    const LightScene* mpLightScene = nullptr;  // the lights' group indices (null: group 0)
};

// The scene's environment lights in their set order (local lights by
// mobility, then the key lights, then the ambient ones).
// Test double's entry: the engine gathers by LightManager::GatherLocalLights; tests take every listed light with this.
uint32_t CollectEnvironmentLights(const LightManager& manager, EnvironmentLight** out, uint32_t capacity);

// Builds the frame's visible-light list: the lights every view sees (their
// occlusion queries answered; a view without an occlusion frame sees every
// light), in the set's order, with view mask, depth range, coverage, fade, sort key
// and group; the others from the end of the array. A light's shadow cache
// entry is kept when the render configuration's shadow setting is on. The
// light manager sorts and caps the visible part (CollectVisibleLights).
void GatherViewLights(int32_t viewKind, EnvironmentLight* const* lights, uint32_t lightCount, ViewLightList& list,
                      LinearHeap* heap, const GatherViewSettings& settings);

// ---- tests and keys -------------------------------------------------------------------

bool IsLightEnabled(const EnvLightData& light, bool force);
bool LightAffectsView(const EnvLightData& light, int32_t quality, bool force, bool includeBaked);
bool IsModulatedShadowLight(const EnvLightData& light, bool flag);
uint32_t MakeLightSortKey(const EnvLightData& light);
uint32_t MakeLightSortKey(const EnvLightDesc& light, int32_t priority);
float VisibilityFade(float coverage, float threshold);
// cos(outer / 2) and the reciprocal of the smooth band between the cones.
Vector2 GetSpotConeCosines(const EnvLightDesc& light);

uint32_t BuildSpotLightBounds(Vector3* out, const EnvLightDesc& light, const Matrix4& view);
void ProjectPointsToScreenRect(Vector3& min, Vector3& max, const Vector3* points, uint32_t count,
                               const Matrix4& projection, float nearClip);
// False for a light of no bounds (the directional kinds).
bool ProjectLightBounds(Vector3& min, Vector3& max, const EnvLightDesc& light, const Matrix4& view,
                        const Matrix4& projection, float nearClip);

bool SphereTouchesLight(const Vector3& centre, float radius, const EnvLightDesc& light);
bool SphereTouchesSpotCone(const Vector3& centre, float radius, const EnvLightDesc& light);
bool SpotTouchesSpot(const EnvLightDesc& a, const EnvLightDesc& b);
bool LightsOverlap(const EnvLightDesc& a, const EnvLightDesc& b);

// ---- deferred shadow buffers ---------------------------------------------------------

struct K7RenderStateBlock;
struct RenderPassParams;

// What the deferred shadow passes read of their light scene: its render
// kind, its own main colour and depth targets and the clear-pending bytes of
// the plain (0) and modulated (1) shadow buffers.
struct DeferredShadowScene {
    int32_t mKind = 0;
    int32_t mMainColorTarget = -1;
    int32_t mMainDepthTarget = -1;
    uint8_t mbClearPending[2] = {1, 1};
};
// The pass's targets: the shadow buffer of the resolution and kind (only the
// frame's first pass into it clears) over the full or quarter depth; on a
// tier-3 device modulated shadows draw into the scene's own targets.
void SetDeferredShadowTargets(RenderPassParams& pass, DeferredShadowScene& scene, bool quarter, bool modulated);
// Minimum blending into channel c mod 4 (plain) or red, green and blue
// (modulated; all four unblended on a tier-3 device).
void SetDeferredShadowWriteMask(K7RenderStateBlock& state, uint32_t channel, bool modulated, int32_t sceneKind);

// The answers of the light selection helpers for spot and other lights.
void InstallLightSelectionServices();

// ---- clustering -------------------------------------------------------------------------

struct ClusterLight {
    EnvLightDesc mDesc;
    uint32_t mViewMask = 0;
};

// The clustering of one view's lights, a job of the scheduler. The light
// manager makes one per view with LinearHeap::New on the frame heap (the
// heap's context destroys it in place with the frame); it is not counted, so
// the scheduler and the handles never delete it.
class LightClusteringJob final : public Job {
public:
    static constexpr uint32_t kTileSize = 32;
    static constexpr uint32_t kSliceCount = 16;
    static constexpr uint32_t kWordsPerCluster = 8;
    static constexpr uint32_t kMaxLights = 256;

    LightClusteringJob();
    ~LightClusteringJob() override;

    // The inputs of one view; the output (W x H x 16 x 8 words, as
    // LightClusterConstants::GridElements counts them) is the caller's.
    void Setup(const LightViewRecord& view, uint32_t viewIndex, const ClusterLight* lights, uint32_t count,
               uint32_t* output);
    uint32_t GetSlice(float depth) const;
    // Fills the output on the calling thread; 0.
    int32_t Run();
    // The scheduler's entry: the clustering, then finished with result 0.
    Job* Run(JobWorker* worker) override;
    // None.
    void* GetResultData() override { return nullptr; }

    // What the job keeps of the view's camera (Setup fills it from the view).
    LightViewCamera mCamera;
    LightViewRecord mView;
    ClusterLight mLights[kMaxLights];
    uint32_t mLightCount = 0;
    uint32_t mViewIndex = 0;
    uint32_t mGridWidth = 0;
    uint32_t mGridHeight = 0;
    float mNearClip = 0.0f;
    float mFarClip = 0.0f;
    float mTanX = 0.0f;
    float mTanY = 0.0f;
    float mSliceScale = 0.0f;
    float mSliceBias = 16.0f;
    uint32_t* mpOutput = nullptr;
};
