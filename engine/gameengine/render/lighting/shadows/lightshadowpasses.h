// The shadows of scene lights (LightInstance): the per-map records of a
// view's frame, the cascade slices, the view-to-map and gobo projection
// matrices, the apply draws' render state, the stencil marking of the
// pixels a light may touch (by the scene's light groups) and the screen-grid
// quads the apply draws cover.
//
// Stencil layout of the apply draws: bits 0..5 hold the light-group
// identity of a pixel's object (the first K groups one bit each; a later
// group m = index - K + 1 stored in bits K..5), bit 7 the light mark.
#pragma once

#include <atomic>
#include <cstdint>

#include "gameengine/core/jobs/jobcounter.h"
#include "gameengine/core/jobs/jobhandle.h"
#include "gameengine/core/math/matrix4.h"
#include "gameengine/core/math/vector.h"
#include "gameengine/meta/records/k7stateblocks.h"
#include "gameengine/render/pipeline/lightgroupstencil.h"

class Camera;
class LightInstance;
class RenderFrame;
class RenderObject_Mesh;
class Scene;
class LinearHeap;
class RenderPass;
class RenderTargetRegistry;
class RenderView;
class RenderFrameViews;
class K7Texture;
class ShadowMapAtlas;
struct K7EffectCacheProgram;
struct K7GFXVertexState;
struct ShadowCasterGrid;
struct ShadowReceiverGrid;
struct ShadowTileGrid;

// One shadow map (kind 0) or projected colour texture (kind 1) of a light,
// made on the frame heap for each shadow-casting light a view draws and
// linked into the frame's lists. It has no destructor and is not registered
// with the heap: popping the heap context drops it. A new record starts
// with the default render-state block and sort key 1.
struct ShadowDrawRecord {
    ShadowDrawRecord* mpPrev = nullptr;
    ShadowDrawRecord* mpNext = nullptr;
    int32_t mKind = 0;
    int32_t mEffectType = -1;
    RenderView* mpShadowView = nullptr;
    void* mpApplyPass = nullptr;
    // The map's slot: target id (-1 none), offsets and scales.
    int32_t mTarget = -1;
    float mOffsetX = 0.0f;
    float mOffsetY = 0.0f;
    float mScaleX = 1.0f;
    float mScaleY = 1.0f;
    K7RenderStateBlock mState = K7RenderStateBlock::sDefault;
    uint64_t mSortKey = 1;
    K7Texture* mpTexture = nullptr;
    Matrix4 mViewToMap;
    Vector3 mLightDirection;
    float mSize = 0.0f;
    float mMaxDistanceDepth = -1.0f;
    float mFadeParams[2] = {0.0f, 1.0f};
    float mExtra = 0.0f;
    float mBlendFactor = 0.0f;
    LightInstance* mpLight = nullptr;
    ShadowCasterGrid* mpGrid = nullptr;
    float mNear = 0.0f;
    float mFar = 0.0f;
    bool mbClearMark = false;
    // The meshes that draw into the map, and how many of them were given
    // its view to draw in.
    RenderObject_Mesh** mpCasters = nullptr;
    int32_t mCasterCount = 0;
    int32_t mCasterViews = 0;
};

// A doubly linked list of records, appended at the tail.
struct LightShadowPassList {
    int32_t mCount = 0;
    ShadowDrawRecord* mpFirst = nullptr;
    ShadowDrawRecord* mpLast = nullptr;

    void Append(ShadowDrawRecord* pass);
};

// The shadow work of one view in one frame (owned by the frame builder).
// Every grid job queued for the view counts in mCounter and in mQueuedJobs;
// a view that ends without records returns exactly its own jobs.
struct LightShadowFrame {
    int32_t mProgramSelection = 0;
    RenderView* mpView = nullptr;  // set when a record was made
    ShadowTileGrid* mpGridSetup = nullptr;
    ShadowReceiverGrid* mpReceivers = nullptr;
    ShadowMapAtlas* mpPool = nullptr;  // the view's pages of pooled maps
    LightShadowPassList mShadowMaps;      // list A
    LightShadowPassList mProjectedColor;  // list B
    JobCounter mCounter;
    std::atomic<int32_t> mQueuedJobs{0};
    void* mpClearOcclusionPass = nullptr;
    // What the apply step reads of the build.
    Scene* mpScene = nullptr;
    RenderTargetRegistry* mpRegistry = nullptr;
    int32_t mQualityLevel = 0;
};

// A caster's record for its grid job (frame heap).
struct LightShadowCasterRecord {
    Vector3 mCentre;
    Vector3 mCorners[8];
    ShadowCasterGrid* mpGrid = nullptr;
    LightShadowFrame* mpFrame = nullptr;
};

// A projected texture's record for its grid job (frame heap).
struct LightShadowProjectionRecord {
    Matrix4 mLightWorld;
    float mConeAngle = 0.0f;
    ShadowCasterGrid* mpGrid = nullptr;
    LightShadowFrame* mpFrame = nullptr;
};

// The grid jobs: each waits for the frame's gate (a JobTrigger job) and is
// cancelled with it; its handle is let go at once.
struct LightShadowJobs {
    // A new gate for the view's grid jobs.
    static JobHandleBase CreateGate();
    static void QueueShadowGridJob(const JobHandleBase& gate, LightShadowCasterRecord* record);
    static void QueueGoboGridJob(const JobHandleBase& gate, LightShadowProjectionRecord* record);
    // Job bodies: the caster (or the projection) into its grid result.
    static void RunShadowGridJob(void* record);
    static void RunGoboGridJob(void* record);
    // Releases the frame's grid jobs.
    static void ReleaseGate(const JobHandleBase& gate);
    // No record was made: the queued jobs will never run; the frame's
    // counter gives back exactly its own and the gate is cancelled.
    static void CancelGate(LightShadowFrame& frame, const JobHandleBase& gate);
};

struct LightShadowCascades {
    static constexpr int32_t kMaxCascades = 10;
    static constexpr float kLambda = 0.4f;
    static constexpr float kOverlap = 1.005f;

    // The slices of `count` cascades (clamped to 1..10) between the view's
    // near clip and min(maxDistance, far clip): start[0] = near; the split
    // at t = i / n is 0.6 x (N + (M - N) t) + 0.4 x N (M / N)^t; every end
    // but the last is 1.005 x the next start. A max distance not beyond
    // the near clip (0 when unset) takes the far clip. Answers the count.
    static int32_t ComputeSlices(int32_t count, float nearClip, float farClip, float maxDistance,
                                 float start[kMaxCascades + 1], float end[kMaxCascades + 1]);
    // 4096 texels at quality level 0 (cascades), 2048 (one map per caster), else 512.
    static int32_t CascadeMapSize(int32_t qualityLevel) { return qualityLevel == 0 ? 4096 : 512; }
    static int32_t CasterMapSize(int32_t qualityLevel) { return qualityLevel == 0 ? 2048 : 512; }
};

struct LightShadowSetup {
    static constexpr float kGoboNear = 1.0f;
    static constexpr float kGoboFar = 300.0f;
    static constexpr float kDegreesToRadians = 0.017453292f;

    // Bias = shadowBias / (far - near) of the shadow camera, never below 0;
    // the record's direction is the camera's world +Z; the matrix maps
    // world space into the map inside a border of `border` texels.
    static void SetShadowPassMatrix(ShadowDrawRecord& pass, float shadowBias, Camera& shadowCamera, float size,
                                    float border);
    // Stencil not-equal 0 under read mask 0x80 (the light mark), no
    // stencil writes, no culling, depth test less-or-equal.
    static void SetShadowApplyState(K7RenderStateBlock& state);
    // inverse(light world) x perspective(fov = cone angle, aspect 1, near 1, far 300).
    static Matrix4 BuildGoboProjection(const Matrix4& lightWorld, float coneAngle);
    // A Gobo Color record's blend: the mode, colour writes 7 unless the mode
    // is 0 or 3 (15), blend factor 1 for the multiplying modes 6, 13 and 14,
    // the sort key of the mode's class and the light's render layer.
    static void SetGoboColorBlend(ShadowDrawRecord& pass, int32_t blendMode, int32_t renderLayer);
};

// The maps' views and targets.
struct LightShadowViews {
    static constexpr int32_t kMapFormat = 29;  // eRenderTargetUsage_ShadowMap24, the sampled depth format
    static constexpr int32_t kPoolPageSize = 1024;
    static constexpr int32_t kMapPassId = 15;  // the scene's shadow-map pass

    // The frame's pool of shared map pages: 1024-texel pages of the map
    // format, no page limit, named "ShadowMap Page".
    static ShadowMapAtlas* CreateShadowMapPool(LinearHeap* heap);
    // The map's target (a transient "ShadowMap <light>" of size x size at
    // high quality, else a slot of the frame's pool, copied into the
    // record), a child view of `parent` named "ShadowMap <light>" that
    // renders through the shadow camera, and its depth-only pass over the
    // slot (fadeNear and fadeFar as its depth bounds). Null when the target
    // or the view cannot be had.
    static RenderPass* CreateShadowMapView(ShadowDrawRecord& record, LightShadowFrame& frame, RenderView* parent,
                                           RenderTargetRegistry* registry, Camera* shadowCamera, int32_t size,
                                           float fadeNear, float fadeFar, const char* lightName, bool highQuality);
};

// What the builders read of the view being built.
struct LightShadowBuildArgs {
    Scene* mpScene = nullptr;
    RenderView* mpView = nullptr;
    RenderTargetRegistry* mpRegistry = nullptr;
    LinearHeap* mpHeap = nullptr;
    RenderFrame* mpFrame = nullptr;  // the meshes build their draw data for it
    Camera* mpCamera = nullptr;      // the view's active camera
    int32_t mQualityLevel = 0;
    uint32_t mRenderFeatures = 0;  // bit 0 tight caster depth, bit 4 cascade fading
    bool mbShadowSetting = true;   // effect 65, else 64
};

// The records of a view's scene lights (types 3, 4, 5, 6 and 9), their maps'
// views and their grid jobs.
struct LightShadowBuilder {
    static constexpr uint32_t kFeatureCascadeFade = 0x10;
    static constexpr int32_t kGridColumns = 20;
    static constexpr int32_t kGridRows = 10;
    enum : int32_t {
        eEffect_ShadowMap = 64,
        eEffect_ShadowMapHigh = 65,
        eEffect_GoboShadow = 66,
        eEffect_GoboColor = 67,
    };

    // True when a record was made: the gate is released and the view kept
    // in the frame; otherwise the gate is cancelled with the view's jobs.
    static bool BuildLightShadowPasses(LightShadowFrame& frame, const LightShadowBuildArgs& args);
    // The indices (in the scene's render-object order) of the meshes that
    // cast, are visible and are reached by the light, in scene order, in a
    // thread-scratch array that ends with -1 (on the frame heap when the
    // thread has no scratch room); answers their count. The builder rewinds
    // the scratch after each light.
    static int32_t CollectLightShadowCasters(const LightShadowBuildArgs& args, const LightInstance& light,
                                             int32_t** out);
    // The meshes of a caster index list, on the frame heap (the records keep
    // them past the light's scratch); null when the heap has no room.
    static RenderObject_Mesh** CasterMeshes(const LightShadowBuildArgs& args, const int32_t* casters,
                                            int32_t casterCount);
    static void AddCascadedShadowPasses(LightShadowFrame& frame, const JobHandleBase& gate,
                                        const LightShadowBuildArgs& args, LightInstance& light,
                                        const int32_t* casters, int32_t casterCount, int32_t cascades,
                                        float maxDistance);
    // Types 3 (along the light's direction) and 4 (from the light's
    // position to each caster): one map per caster.
    static void AddDirectionalCasterShadows(LightShadowFrame& frame, const JobHandleBase& gate,
                                            const LightShadowBuildArgs& args, LightInstance& light);
    static void AddPointCasterShadows(LightShadowFrame& frame, const JobHandleBase& gate,
                                      const LightShadowBuildArgs& args, LightInstance& light);
    // Types 5 (shadow through the spot texture, list A) and 6 (projected
    // colour, list B).
    static void AddGoboShadowPass(LightShadowFrame& frame, const JobHandleBase& gate, const LightShadowBuildArgs& args,
                                  LightInstance& light);
    static void AddGoboColorPass(LightShadowFrame& frame, const JobHandleBase& gate, const LightShadowBuildArgs& args,
                                 LightInstance& light);

private:
    static void AddCasterShadowMaps(LightShadowFrame& frame, const JobHandleBase& gate,
                                    const LightShadowBuildArgs& args, LightInstance& light, bool point);
    static void AddProjectedTexturePass(LightShadowFrame& frame, const JobHandleBase& gate,
                                        const LightShadowBuildArgs& args, LightInstance& light, bool color);
};

struct SceneRenderItem;

// What the frame builder asks of the shadows of scene lights.
struct LightShadowServices {
    // The shadows of the scene's lights for a view, made on the view's
    // heap (its records and their passes), or null when the scene has no
    // light that shadows or projects; the item's objects take the maps'
    // views their casters draw in.
    static LightShadowFrame* BuildLightShadowPasses(RenderView* view, RenderTargetRegistry* registry, Scene* scene,
                                                    Camera* camera, RenderFrame* frame, int32_t qualityLevel,
                                                    SceneRenderItem* item);
    // Each record's map view into the draw lists of its casters among the
    // item's objects; answers the views given.
    static int32_t AddMapViewsToCasters(LightShadowFrame& frame, SceneRenderItem* item, LinearHeap* heap);
    // What the running engine decides for every view's build: the render
    // device's flag word as the feature word and the configuration's shadow
    // setting.
    static void ReadRenderSettings(LightShadowBuildArgs& args);
};

// The screen-space passes of a view's records.
struct DeferredLightPasses {
    static constexpr int32_t kApplyPassId = 21;
    static constexpr int32_t kProjectedColorPassId = 10;  // the view's pass after the line passes
    static constexpr int32_t kTargetBackBufferHDR = 2;
    static constexpr int32_t kTargetDepthBuffer = 6;
    static constexpr int32_t kTargetDeferredShadows = 28;

    // List 0 (shadow maps) gets an "Apply Deferred Light <light>" pass per
    // record, into the deferred shadow buffer on the high-quality path
    // (levels below 3, with one "Clear occlusion" pass of the view that
    // clears it), else into the HDR back buffer; list 1 (projected colour)
    // draws in the view's pass 10. Each record's apply pass is stored.
    // With `applyView` the apply passes of list 0 (passes of the frame's
    // view) are recorded into that view's children instead: the frame
    // builder's lighting view, after the key light's shadows, so that each
    // light's shadow joins the target where those left it.
    static void PrepareDeferredLightPasses(LightShadowFrame& frame, RenderTargetRegistry* registry, int32_t list,
                                           bool highQualityPath, RenderView* applyView = nullptr);

    // What one apply step recorded.
    struct ApplyCounts {
        int32_t mDraws[2] = {0, 0};  // apply draws by record kind
        int32_t mClearMarks = 0;
        int32_t mMarks = 0;
        int32_t mSkipped = 0;
    };
    // Waits for the grid jobs, clears the deferred-lights flag and records
    // the apply draws of both lists: a record whose map has no caster (or
    // no texture) or whose grid has no cell in its range is skipped (its
    // map's view switched off); a light's pixels are marked once, before its
    // first record. On the high-quality path a map's light amount joins the
    // deferred shadow buffer by the minimum, so the darker of two shadows
    // (two lights', or a scene light's and the key light's) stays.
    // "Clear occlusion" is switched off once a shadow map was applied.
    static ApplyCounts ApplyDeferredLights(LightShadowFrame& frame, bool firstView);
    // Set when a view's build made records, cleared by the apply step.
    // Specified with no engine user named (the frame-wide deferred-lights-present flag).
    static bool AreDeferredLightsPresent();
    static void SetDeferredLightsPresent(bool present);
};

// MeshDrawList, the chunked frame-heap list of job handles, lives with the
// frame's job lists (render/pipeline/renderobjectjoblist.h).

// MeshInstanceIndexFactor, the vertex room per primitive of a mesh's
// generated lines, lives with the material's line switches
// (render/materials/k7materialinstance.h), which it reads.

// One stencil marking draw of a light.
struct LightMarkDraw {
    K7RenderStateBlock mState;
    uint32_t mReadMask = 0;
    uint32_t mReference = 0;
    uint32_t mFunc = 0;  // the block's comparison numbering: 2 equal, 5 not-equal
};

struct RenderShadowPass {
    static constexpr int32_t kMaxMarkDraws = 33;

    // The marking draws of a light that belongs to the groups of
    // `lightGroups` (bit i: group i) of a scene of `groupCount` groups, the
    // first `ownBitGroups` (K) with a bit each. A draw at a depth d > 0
    // tests greater-or-equal there. A group whose number does not fit in
    // bits K..5 gets no draw (one log line). Answers the draw count. The
    // marks follow the objects' codes of LightGroupStencil.
    static int32_t PlanLightMarks(uint64_t lightGroups, int32_t groupCount, int32_t ownBitGroups,
                                  float maxDistanceDepth, LightMarkDraw out[kMaxMarkDraws]);
    // The scene's groups that hold the light (bit i: group i in scene
    // order, at most 64) and the group count.
    static uint64_t LightGroupBits(const Scene* scene, const LightInstance* light, int32_t* groupCount);
    // Records the light's marking draws into the apply pass (the
    // "RenderShadow" program over a screen quad at the distance depth, or
    // at the far depth); answers the draw count.
    static int32_t MarkLightPixels(RenderPass* pass, const Scene* scene, Camera* camera, const LightInstance* light,
                                   int32_t viewId, float maxDistanceDepth);
};

// A screen quad of the grid-quad vertex format at one depth (the marking
// and full-screen apply draws): 4 vertices as a strip.
K7GFXVertexState* BuildScreenQuad(RenderFrameViews* views, float depth);

// The screen-grid quads of a caster grid's cells whose depth range overlaps
// [near, far] (grid rows from the top; quads with row 0 at the bottom): 4
// vertices of clip x, clip y, depth, u, v per cell, the depth of all four
// the camera's projection of max(the cell's nearest depth, near). Writes at
// most maxQuads quads; answers the number written.
int32_t FillShadowGridQuads(const ShadowCasterGrid& grid, Camera& camera, float near, float far, float* vertices,
                            int32_t maxQuads);
// The same with the 128-bit path, or (wide, where the processor has AVX)
// the 256-bit one FillShadowGridQuads takes there; both write the same bits.
int32_t FillShadowGridQuadsWith(const ShadowCasterGrid& grid, Camera& camera, float near, float far, float* vertices,
                                int32_t maxQuads, bool wide);
bool ShadowGridQuadsCanBeWide();
// The same quads in the frame's dynamic geometry (the vertex format of
// position and texture coordinate, with the shared quad indices); null
// without space or without cells.
K7GFXVertexState* BuildShadowGridQuads(RenderFrameViews* views, const ShadowCasterGrid& grid, int32_t cells,
                                       Camera& camera, float near, float far);
