// LightScene: the per-scene, per-frame record in which the light manager
// collects every lighting decision of a frame (camera views, environment
// entries, the per-group environment choice, the directional key lights,
// the ambient blocks, the counters), and the lookups render objects make on
// it while they draw (their environment group, the group parameters, the
// static shadow volumes that hold them, their cinematic rig's shadow
// lights). It lives on the frame heap and is thrown away with the frame.
#pragma once

#include <cstdint>

#include "gameengine/core/math/color.h"
#include "gameengine/core/math/geometrytypes.h"
#include "gameengine/core/math/matrix4.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/core/math/transform.h"
#include "gameengine/core/math/vector.h"
#include "gameengine/render/gfx/k7effectparameterlist.h"
#include "gameengine/render/lighting/lightclustering.h"
#include "gameengine/render/lighting/renderenlighten.h"
#include "gameengine/render/lighting/shadows/shadowatlas.h"
#include "gameengine/render/lighting/shadows/shadowmap.h"
#include "gameengine/render/lighting/visiblelights.h"
#include "gameengine/render/gfx/effects/k7lightblocks.h"

class CinematicLightRig;
class Environment;
class EnvironmentLight;
class EnvironmentLightGroup;
class EnvironmentTile;
class K7EffectParameterGroup;
class K7GFXBuffer;
class K7OcclusionFrame;
class K7Texture;
class RenderFrame;
class RenderObjectInterface;
struct RenderObjectViewList;
class RenderObjectInterface;
class RenderPass;
class LightManager;
class LightScene;
class LinearHeap;
class RenderSceneData;
class RenderTargetRegistry;
class RenderView;

constexpr int32_t kLightSceneGroupCount = 20;
constexpr int32_t kLightSceneKeyLightCapacity = 8;
constexpr int32_t kLightSceneChannelCount = 8;
constexpr int32_t kLightSceneRigSlots = 32;
constexpr uint32_t kLightmapParameter = 110;
constexpr uint32_t kBufferLightEnv = 6;
constexpr uint32_t kBufferLightAmbient = 20;
constexpr uint32_t kLightmapParameterAlternate = 111;
// The slot lists' light masks (16 elements of the "LightGroupMask" buffer),
// the key light's cascade buffer and its shadow target.
constexpr uint32_t kLightGroupMaskParameter = 42;
constexpr uint32_t kCascadeBufferParameter = 43;
constexpr uint32_t kKeyShadowParameter = 104;
constexpr uint32_t kLightGroupMaskWordsPerEntry = 256;

struct LightSceneView {
    RenderView* mpView = nullptr;
    Matrix4 mView;
    Matrix4 mProjection;
    Matrix4 mViewProjection;
    Vector4 mPlanes[6];
    float mNear = 0.0f;
    float mFar = 0.0f;
    Vector3 mPosition;
    int32_t mWidth = 0;
    int32_t mHeight = 0;
    bool mbSkipLighting = false;  // no deferred lighting for the view
    bool mbDebugOverlay = false;  // the view shows the debug overlay
    // What the clustering gave the view: its lighting parameters (grid,
    // depth bins, BufferLightEnvView) and each group 0..7's list (those and
    // the group's bins), the grid buffer, the grid words the job fills, its
    // depth bins (bins x 8 byte pairs) and block, and its constants.
    K7EffectParameterList mLightingParameters;
    K7EffectParameterList mGroupParameters[8];
    // The deferred-light targets as the view's Main draws read them, once
    // the view's deferred lighting is recorded (empty before).
    K7EffectParameterList mDeferredLightParameters;
    K7GFXBuffer* mpLightGrid = nullptr;
    uint32_t* mpLightGridWords = nullptr;
    uint8_t* mpDepthBins = nullptr;
    uint32_t* mpEnvViewBlock = nullptr;
    LightClusterConstants mClusters;
};

// The view record's marks from its render view: mbSkipLighting for a view
// that is not executed or is secondary (kinds 2 and 4), mbDebugOverlay for
// the main camera's view (kind 0) while the debug render mode is not 0.
void MarkViewRecord(LightSceneView& view);

// Keeps the target alive until the view's passes that a mesh's Main draw
// goes into (the opaque pass, the alpha passes before and after the
// resolve, the anti-aliased alpha pass, the screen-space lines' pass and
// those after post effects and anti-aliasing) have read it.
void HoldTargetForMainPasses(RenderView* view, RenderTargetRegistry* targets, int32_t target);

// One light group's block of an environment entry.
struct LightEnvGroupSlot {
    int32_t mKeyLight = -1;        // key-light record index, -1 none
    int32_t mKeyLightShadow = -1;  // the record's shadow target
    int32_t mParameterMask = 0;    // ORed into a draw's parameter mask
    uint32_t mFlags = 0;
    uint32_t mMasks[2][16] = {};   // all lights; stationary and moveable lights
    int32_t mMarked[2] = {0, 0};
    K7EffectParameterGroup* mpParameters[2] = {nullptr, nullptr};
};

struct LightEnvEntry {
    EnvironmentTile* mpTile = nullptr;  // null: the default entry
    Symbol mName;
    Transform mTransform;
    LightEnvGroupSlot mSlots[kLightSceneGroupCount];
};

struct LightSceneGroup {
    EnvironmentLightGroup* mpLightGroup = nullptr;
    int32_t mLightGroupPriority = 0;
    float mEnlightenIntensity = 0.0f;
    Environment* mpEnvironment = nullptr;
    int32_t mEnvironmentPriority = 0;
    Color mFogColor{0.0f, 0.0f, 0.0f, 1.0f};
    float mFogValues[5] = {};  // start distance, max opacity, density, height falloff, height
    // Four SH coefficients each (0 is the flat term): diffuse, specular.
    Color mAmbient[2][4] = {};
    int32_t mLightHeads[3] = {-1, -1, -1};  // by mobility
    int32_t mLightCounts[3] = {0, 0, 0};
    int32_t mLightTotal = 0;
    K7EffectParameterGroup* mpDefaultParameters = nullptr;
};

struct KeyLightRecord {
    EnvironmentLight* mpLight = nullptr;
    int32_t mType = 0;
    int32_t mMobility = 0;
    int32_t mShadowType = 0;
    Color mColor{0.0f, 0.0f, 0.0f, 1.0f};
    float mIntensity = 0.0f;
    float mIntensityDiffuse = 0.0f;
    float mIntensitySpecular = 0.0f;
    uint32_t mGroupMask = 0;
    uint32_t mLODFlags = 0;
    bool mbShadowData = false;
    // The light's cascade layer set when shadows are wanted, else null.
    EnvLightCascadeCacheEntry* mpShadowData = nullptr;
    int32_t mShadowTarget = -1;
    Vector3 mDirection;
    uint32_t mRenderedCascades = 0;
    // The cascade buffers the cascade code computed on the GPU, or null.
    K7GFXBuffer* mpCascadeBuffer = nullptr;
    K7GFXBuffer* mpCascadeDistances = nullptr;
    int32_t mEntry = -1;  // -1: every entry
};

// One shadow-casting render object of the frame.
struct ShadowCaster {
    enum : uint32_t { eCast_Shadows = 0x1, eCast_EnvShadows = 0x2 };
    int32_t mObjectIndex = 0;  // in the scene's render-object order
    RenderObjectInterface* mpObject = nullptr;
    uint32_t mCastFlags = 0;
    uint32_t mLightGroupMask = 0;
    // The object id with its rebuild and change counters in the top four bits.
    uint32_t mSortKeys[2] = {0, 0};
    float mLODFactor = 1.0f;
    Vector3 mBoundsMin;  // the world bounds
    Vector3 mBoundsMax;
    Vector3 mCornersMin;  // the box of the eight world corners of its local box
    Vector3 mCornersMax;
    int32_t mEntry = 0;
    // The largest over all views of its screen-size fade against the shadow
    // visibility threshold times its LOD factor.
    float mCoverage = 0.0f;
    // The object's category option bits as caster flags: a locked transform
    // (0x80000) or option B (0x800000) makes a static caster, skinning
    // (0x100000) one that is never cached (eShadowCaster_ bits).
    uint32_t mFlags = 0;
    // A hash of its world matrix: a turn that keeps its boxes still tells.
    uint64_t mTransformKey = 0;
};

// A lightmap page of the LOD entry: its texture and the one-entry group
// binding it (parameter 110, or 111 when bit 0 of the page's flags is set).
struct LightmapPageBinding {
    K7Texture* mpTexture = nullptr;
    K7EffectParameterGroup* mpGroup = nullptr;
    uint32_t mParameter = 0;
};

// The three volume slots an object's draw binds (BufferShadowVolume).
struct ShadowVolumeSelection {
    Vector4 mScale[3];
    Vector4 mBias[3];
    Vector4 mMatrix[9];
    int32_t mCount = 0;
};

struct StaticShadowVolume {
    Matrix4 mWorldToLocal;
    Matrix4 mWorldToTexture;
    Vector3 mScale;
    Vector3 mBias;
    Vector3 mBoxMin;
    Vector3 mBoxMax;
    int32_t mGroup = 0;
};

// Who asks for shadow instances: the frame (its heap and pool), the pass
// the culling dispatch goes into, and the frame number and quality its
// program is fetched for.
struct ShadowInstanceOwner {
    RenderFrame* mpFrame = nullptr;
    LinearHeap* mpHeap = nullptr;
    RenderPass* mpPass = nullptr;
    uint32_t mFrameNumber = 0;
    ShadowInstanceOwner* mpNext = nullptr;
};

// A chunk of GPU instance slots culled by one dispatch.
struct ShadowInstanceChunk {
    static constexpr uint32_t kMinCapacity = 512;
    static constexpr uint32_t kIndirectWords = 5;
    static constexpr uint32_t kBatchBytes = 32;  // two 16-byte elements
    ShadowInstanceChunk* mpNext = nullptr;
    const ShadowInstanceOwner* mpOwner = nullptr;
    K7GFXBuffer* mpIndirectDraw = nullptr;   // "ShadowIndirectDraw"
    K7GFXBuffer* mpInstanceStart = nullptr;  // "ShadowInstanceStart"
    K7GFXBuffer* mpBatchData = nullptr;      // "ShadowBatchData"
    uint8_t* mpBatchWrite = nullptr;
    uint32_t mUsed = 0;
    uint32_t mCapacity = 0;
};

struct ShadowInstanceReservation {
    uint8_t* mpBatchData = nullptr;  // n x 32 bytes
    K7GFXBuffer* mpIndirectDraw = nullptr;
    K7GFXBuffer* mpInstanceStart = nullptr;
    uint32_t mFirstArgument = 0;  // used x 5
    uint32_t mFirstInstance = 0;
    uint32_t mCount = 0;
};

// The shadow side of one visible point or spot light this frame: its
// cameras and shadow matrices, the casters they see, the update mode of its
// map and whether its map was drawn.
// What one update of a light's maps draws with: RenderShadowMapViews's arguments.
struct LocalShadowMapDraw {
    RenderView* mpView = nullptr;
    RenderFrame* mpFrame = nullptr;
    RenderTargetRegistry* mpRegistry = nullptr;
    int32_t mDepthLayout = 0;
    const EnvironmentLight* mpLight = nullptr;
    const ShadowCasterLists* mpLists = nullptr;
    EnvLightShadowCacheEntry* mpCache = nullptr;
    EVSMOutputBlock mEVSM;
    Camera* const* mpCameras = nullptr;
    int32_t mCameraCount = 0;
    bool mbEVSMFeature = true;
    const char* mpName = "";
};

struct VisibleLightShadow {
    Camera* mpCameras = nullptr;  // 1 (spot) or 4 (point) on the frame heap
    int32_t mCameraCount = 0;
    Matrix4 mMatrices[4];
    ShadowCasterLists mCasters;
    EnvLightShadowCacheEntry* mpState = nullptr;  // null: the light casts no shadow this frame
    int32_t mMode = VisibleLightRules::eUpdate_Cached;
    float mCoverage = 0.0f;
    bool mbDrawn = false;
    // The deferred-shadow list (from deferredShadowHead) and the light's
    // deferred channel of its target (-1 none: a stationary light takes its
    // baked shadow layer, the others one at level 2).
    int32_t mDeferredNext = -1;
    int32_t mChannel = -1;
    int32_t mChannelNext = -1;  // the next light of its channel (from Channel::mHead)
    // The index of the light's precomputed shadow map, -1 none.
    int32_t mBakedShadowIndex = -1;
};

class LightScene {
public:
    // The construction defaults (no atlas, empty light bounds, list heads
    // -1, rig slot 0 reserved, both first-clear flags set).
    explicit LightScene(LightManager* manager = nullptr, LinearHeap* heap = nullptr);

    // Entry of a tile: 0 for null, -1 when absent.
    int32_t FindGroupIndex(const EnvironmentTile* tile) const;
    // Specified with no engine user named.
    int32_t FindGroupIndexByName(Symbol name) const;
    // Appends an entry for a tile not yet listed (name and transform copied
    // now); -1 when the entries are full.
    int32_t AddGroup(EnvironmentTile* tile);
    // The group block's parameters (its mask ORed into `mask`), or the
    // scene's default group parameters when the index is not below the count.
    K7EffectParameterGroup* GetGroupParameters(int32_t& mask, int32_t entry, int32_t group, bool first) const;
    // The traced-shadow draw's lighting inputs, added over the draw's own:
    // the first group's light-environment block (what the trace reads when
    // there is no key light to trace), the scene parameters (the lights
    // buffer and the shadow atlas), then the traced key light's slot.
    void AddTracedShadowParameters(LinearHeap* heap, K7EffectParameterList& list) const;
    void SelectStaticShadowVolumes(ShadowVolumeSelection& out, int32_t entry, const Vector3& center,
                                   float radius) const;
    // The rig's slot 1..31 (its key and rim lights' traced-shadow directions
    // written); 0 without a rig table or when it is full.
    int32_t AddRigShadowLights(CinematicLightRig* rig, const Matrix4& view);
    // A key-light record, or -1 when all 8 are taken (one render-log line
    // per scene and run says so).
    int32_t AddKeyLight(EnvironmentLight* light, bool shadowData);
    // Slots for n instances in the first chunk of the owner with room, else
    // in a new chunk of max(n, 512) whose buffers come from the frame's pool;
    // false (the output empty) when the buffers cannot be had.
    bool ReserveShadowInstances(const ShadowInstanceOwner* owner, ShadowInstanceReservation& out, uint32_t n);
    // One "LightManager_ShadowCulling" dispatch per chunk into its owner's
    // pass, binding the batch data (34), indirect draws (36) and instance
    // starts (37). Answers the dispatches recorded.
    int32_t DispatchShadowCulling();
    // The render frame the record is built in: the one given, else the
    // scene render data's.
    RenderFrame* GetRenderFrame() const;
    // The owner record of a frame, heap and pass (made on the heap at first use).
    const ShadowInstanceOwner* OwnerFor(RenderFrame* frame, LinearHeap* heap, RenderPass* pass);

    // Records the pass "Make EVSM" into the view: one dispatch of
    // (resolution, resolution, 1) threads of the layout's and blur's program
    // (named "EVSM", at the quality) reading the sources (input 0 the static
    // map, else the dynamic one; input 1 the dynamic map when both are
    // there; -1 none) and writing the packed moments into the output's block
    // (its first texel and size in the shadow parameters' viewport, its slice
    // in their array index). False, recording nothing, without a source, an
    // output or the program.
    static bool MakeEVSM(RenderView* view, RenderTargetRegistry* registry, int32_t depthLayout, int32_t blurKind,
                         int32_t staticSource, int32_t dynamicSource, bool evsmFeature,
                         const EVSMOutputBlock& output, int32_t resolution, int32_t quality);
    // The scene's shadow casters that the light's cameras (their query sets,
    // 1 or 4) see, into the four lists: the light's settings with its
    // mobility (0 static, 1 stationary, 2 moveable) and environment group
    // index (below 0: every group's casters), its cache (null: every caster
    // new) and the culling's memo of the light (null: none kept). Answers the
    // mask of cameras that see at least one caster.
    uint32_t CullShadowCasters(ShadowCasterLists& out, int32_t mobility, const ShadowCasterLight& settings,
                               int32_t envGroupIndex, const LocalShadowMapCache* cache,
                               K7OcclusionQuerySet* const* cameras, int32_t cameraCount, bool staticWanted,
                               ShadowCullingMemo* memo = nullptr);
    // Visible light `index`'s casters into its shadow record's lists; false
    // when none is seen. At level 2, where every map is drawn in its frame,
    // the light's cache is not consulted: every caster seen goes to the
    // first list (a static light's casters as a stationary light's, so that
    // it keeps its shadow).
    bool CullVisibleLightShadowCasters(VisibleLightShadow& shadow, EnvironmentLight& light, bool staticWanted);
    // Draws the dynamic casters of the lists into a new transient target
    // named "ShadowMap %s" (the name), one face view "EnvLight Shadow View"
    // per camera under `view`, and answers the target's id; -1, recording
    // nothing, when the first list is empty (or nothing could be made).
    // The faces made go into `faces` when it is given.
    int32_t RenderShadowMapView(RenderView* view, RenderFrame* frame, const ShadowCasterLists& lists,
                                Camera* const* cameras, int32_t cameraCount, uint32_t resolution, const char* name,
                                RenderView** faces = nullptr);
    // Updates a light's maps: its casters (the lists) seen by its cameras
    // (1 for a spot light, 4 for a point light) drawn under `view` into the
    // block of the light's cache entry, its static casters into its static
    // map when their set changed and, at the highest quality, both maps
    // converted into packed EVSM moments at the output block (depth layout
    // 0 non-linear, 1 linear). False when nothing had to be redrawn or there
    // is nothing to draw into.
    bool RenderShadowMapViews(RenderView* view, RenderFrame* frame, RenderTargetRegistry* registry,
                              int32_t depthLayout, const EnvironmentLight& light, const ShadowCasterLists& lists,
                              EnvLightShadowCacheEntry& cache, const EVSMOutputBlock& evsm,
                              Camera* const* cameras, int32_t cameraCount, bool evsmFeature, const char* name);
    // Draws visible light `index`'s map (RenderShadowMapViews with its
    // record, under the dynamic shadow view into the atlas target's page of
    // its block; the block's offset and size, units of the page, into
    // `region`).
    bool RenderVisibleLightShadowMap(int32_t index, float region[4]);
    // Lists face i of the faces for every caster of the lists that camera i
    // sees (the static lists too unless `withStatic` is false: a static
    // copy under the faces holds them), where the caster's object finds it
    // as it renders.
    void AddCastersToFaceViews(const ShadowCasterLists& lists, RenderView* const* faces, uint32_t faceCount,
                               bool withStatic, bool withDynamic = true);
    // The highest quality's maps of visible light `index` (an atlas of
    // packed EVSM moments): its static casters into its static map (a
    // stationary or moveable light's "StaticShadowMap", drawn again only
    // when its casters changed; a static light's transient "Static
    // Shadowmap"), the dynamic ones into "Dynamic ShadowMap %s", both
    // converted into its block under "Convert Cached EVSM %s".
    bool RenderEVSMShadowMaps(const LocalShadowMapDraw& d);
    // The faces of light `index` into a map of its own (its static or its
    // dynamic casters); the faces made.
    uint32_t DrawLocalShadowMap(const LocalShadowMapDraw& d, int32_t target, int32_t resolution, const char* kind,
                                bool staticCasters);
    // A stationary or moveable light's map at the lower qualities when it
    // has static casters: they are drawn into its kept "StaticShadowMap"
    // only when they changed; the kept map is copied into its block and the
    // dynamic casters drawn over it ("EnvLight Copy Shadow View %s" without
    // them). False, drawing nothing, when that does not apply.
    bool RenderKeptStaticShadowMaps(const LocalShadowMapDraw& d);
    // Levels 2 and 3: each visible light whose shadow is seen goes onto the
    // deferred-shadow list; at level 2 it first takes the first channel none
    // of whose lights' spheres meets its own (none free: no deferred
    // shadow), at level 3 it needs its atlas block. Answers the list's length.
    // The scene's shadow resources as a group of the scene's parameter list:
    // the shadow atlas target (103) when the frame has one, the static shadow
    // volume texture (102) when there is one; null when neither is.
    K7EffectParameterGroup* AddSceneShadowParameters();
    // When the frame's atlas has mip levels: the lower mips of atlas page
    // `page` inside the regions drawn on it (offset x, offset y, width,
    // height in units of the page; {0, 0, 1, 1} for a whole page such as a
    // cascade's), recorded into `view` ("Generate Array <page> Mip <n>").
    // False, recording nothing, when the atlas has no mips or no target.
    bool GenerateShadowAtlasMips(RenderView* view, uint32_t page, const float (*regions)[4], int32_t count);
    // The index of a light's precomputed shadow map in the scene's table of
    // them (`bakedShadowMapNames`), -1 without a table, a name or a match.
    int32_t FindBakedShadowIndex(Symbol lightName) const;
    // Links a stationary light whose quality entry at the LOD index names a
    // shadow layer into that deferred channel as its channel; false (the
    // light keeps no channel) otherwise.
    bool LinkStationaryChannel(int32_t index);
    // The light's kept static map at the resolution and texture layout,
    // made again when it has another; null when the device cannot make it.
    static K7Texture* KeepStaticShadowMap(EnvLightShadowCacheEntry& state, int32_t resolution, int32_t layout);
    // The face views the object casts into this frame; null when it is no
    // caster of a map drawn this frame.
    const RenderObjectViewList* GetCasterShadowViews(const RenderObjectInterface* object);

    LightManager* mpManager = nullptr;
    LinearHeap* mpHeap = nullptr;

    int32_t qualityLevel = 0;
    int32_t lodIndex = 0;
    int32_t effectQuality = 0;
    ShadowAtlasDesc shadowAtlasDesc;
    // The scene's precomputed shadow maps by light name (a seam: the scene
    // render data names none yet, so no light has a baked shadow index).
    const Symbol* bakedShadowMapNames = nullptr;
    int32_t bakedShadowMapCount = 0;
    Vector3 shadowBoundsMin;
    Vector3 shadowBoundsMax;
    void* depthBoundsTexture = nullptr;
    // The (near, far) view depth of an earlier frame that the render thread
    // read back from the depth reduction without waiting; the level-0
    // cascades narrow their distances to it when the scene asks for
    // automatic depth bounds (the GPU's cascades and the band cameras alike).
    float depthBoundsRange[2] = {0.0f, 0.0f};
    bool depthBoundsRangeValid = false;
    // The depth reduction's result of an earlier frame (a DepthReduction::Result
    // on the frame heap) whose staging range the depth-culled cascade
    // casters read back; null until a reduction holds one.
    void* depthReadbackTexture = nullptr;
    void* staticShadowVolumeTexture = nullptr;
    int32_t shadowAtlasTarget = -1;
    RenderSceneData* sceneRenderData = nullptr;
    RenderFrame* renderFrame = nullptr;
    RenderTargetRegistry* targets = nullptr;
    RenderView* envLightShadowView = nullptr;

    LightSceneView* views = nullptr;
    int32_t viewCount = 0;
    ShadowCaster* casters = nullptr;
    int32_t casterCount = 0;
    LightmapPageBinding* lightmapPages = nullptr;
    int32_t lightmapPageCount = 0;
    StaticShadowVolume* shadowVolumes = nullptr;
    int32_t shadowVolumeCount = 0;
    LightSceneGroup groups[kLightSceneGroupCount];
    uint32_t keyShadowGroupMask = 0;
    struct Channel {
        int32_t mHead = -1;
        uint32_t mGroupMask = 0;
    } channels[kLightSceneChannelCount];
    LightEnvEntry* envEntries = nullptr;
    int32_t envEntryCapacity = 0;
    int32_t envEntryCount = 0;
    KeyLightRecord keyLights[kLightSceneKeyLightCapacity];
    int32_t keyLightCount = 0;
    int32_t* stationarySlots = nullptr;
    int32_t stationarySlotCount = 0;
    uint32_t enlightenGroupMask = 0;
    Vector3 lightBoundsMin;
    Vector3 lightBoundsMax;
    int32_t shadowUpdateBudget = -1;
    int32_t shadowUpdateHead = -1;
    int32_t deferredShadowHead = -1;
    int32_t deferredShadowCount = 0;
    int32_t keyLightGroup = -1;
    int32_t keyLightEntry = -1;
    int32_t visibleLightCapacity = 0;
    int32_t visibleLightCount = 0;
    EnvironmentLight** visibleLights = nullptr;
    // Per visible light (parallel to visibleLights once they are collected).
    uint32_t* visibleViewMasks = nullptr;
    VisibleLightShadow* visibleShadows = nullptr;
    // The light table and group lists the objects' light selections read.
    LightSceneLights lights;
    Vector3 lightBoundsScale;
    Vector3 lightBoundsBias;
    // The lights whose maps want drawing (request mLight: visible index).
    ShadowUpdateRequest* shadowRequests = nullptr;
    int32_t shadowRequestCount = 0;
    // The casters as the local shadows' culling reads them, made at first use.
    LocalShadowCaster* localCasters = nullptr;
    int32_t localCasterCount = -1;
    K7OcclusionFrame* shadowOcclusion = nullptr;
    // Per caster, the face views it draws into (made with the first map drawn).
    RenderObjectViewList* casterShadowViews = nullptr;
    // The casters by object, ascending, made at the first look-up.
    struct CasterByObject {
        const RenderObjectInterface* mpObject;
        int32_t mCaster;
    };
    CasterByObject* castersByObject = nullptr;
    int32_t castersByObjectCount = -1;
    uint32_t frameNumber = 0;
    uint32_t shadowMapsInUse = 0;
    uint32_t lightsDropped = 0;
    uint32_t deferredChannelCount = 0;
    uint32_t shadowMapsRendered = 0;
    uint32_t shadowTexelLoad = 0;
    uint32_t spareCounter = 0;
    bool firstShadowClear = true;
    bool firstModulatedShadowClear = true;

    // The rig table: exists only when `rigShadowLights` is set (two float4 per slot).
    CinematicLightRig* rigs[kLightSceneRigSlots] = {};
    int32_t rigCount = 1;
    Vector4* rigShadowLights = nullptr;
    // The cinematic buffer's words mapped for this frame (the rig table
    // lives in them), null without the buffer.
    void* cinematicBlock = nullptr;
    K7GFXBuffer* cinematicBuffer = nullptr;

    ShadowInstanceChunk* shadowInstanceChunks = nullptr;
    ShadowInstanceOwner* shadowInstanceOwners = nullptr;

    // The frame's "LightGroupMask" buffer (256 words per environment entry),
    // taken from the pool when a light is visible; its CPU words.
    K7GFXBuffer* lightGroupMaskBuffer = nullptr;
    uint32_t* lightGroupMaskWords = nullptr;
    // The main view's "Deferred Shadows" and "Deferred Modulated Shadows" passes.
    RenderPass* deferredShadowsPass = nullptr;
    RenderPass* deferredModulatedShadowsPass = nullptr;
    // The views those passes open, where the deferred-shadow passes go.
    RenderView* deferredShadowsView = nullptr;
    RenderView* deferredModulatedShadowsView = nullptr;
    // The scene item draws baked lighting; its scene asks for traced shadows
    // (a trace distance above 0 or "HBAO Enabled"); a deferred-shadow pass
    // was recorded.
    bool bakedLighting = false;
    bool tracedShadowsWanted = false;
    bool deferredShadowWork = false;
    // The traced shadows' distance and program name, once recorded.
    float traceDistance = 0.0f;
    const char* traceProgram = nullptr;
    // The deferred lighting's low-resolution filter pass (it takes the
    // shadows too when a deferred-shadow pass was recorded).
    RenderPass* deferredFilterPass = nullptr;
    // The scene-level parameters the lighting adds groups to (the lights
    // buffer and the shadow atlas), which the lighting's own passes bind;
    // the lights buffer's words of this frame (null without lights).
    K7EffectParameterList sceneParameters;
    uint32_t* lightsWords = nullptr;
};

// The frame's shadow-map atlas on the scene parameters.
constexpr uint32_t kShadowAtlasParameter = 103;

// A visible point or spot light as the lights buffer takes it: its type,
// world position and axis, colour, intensities (the dimmer as the scale),
// wrap, range, distance falloff (the position's second half word) and spot
// cone terms (cos(outer / 2) and the reciprocal of the smooth band).
LightInstanceParams VisibleLightParams(const EnvironmentLight& light);
// Entry `slot` of the lights buffer's five arrays (PackEnvLightData), the
// shadow in only when its map is visible and placed (its layer, its block
// in cells and as the part of its page, the cameras' matrices and clips);
// the colour entry's
// last word holds the stationary channel and the deferred channel, a byte
// each (255 none).
void PackVisibleLight(uint32_t* arrays, uint32_t slot, int32_t level, const EnvironmentLight& light,
                      const VisibleLightShadow* shadow, int32_t stationaryChannel, int32_t deferredChannel);

// The compute program that culls shadow casters ("CS_CullShadowCasters").
constexpr int32_t kEffectCullShadowCasters = 190;

// The lights' enable test at a LOD index: enabled, visible with its tile and
// group, and unless its LOD bit (0 High, 1 Medium, 2 and 3 Low) is set with
// the LOD behaviour Disable (or BakeOnly, for a scene item drawing baked
// lighting), on. The same rule as the views' gathering (LightAffectsView).
bool IsLightEnabledForLOD(const EnvironmentLight& light, int32_t lodIndex, bool bakedLighting = false);
// The light-environment buffer's words for E environment entries:
// 20 x (ambient + (E + 1) x light-env) blocks of 256-byte multiples.
uint32_t LightEnvironmentBufferWords(int32_t entries);
// The word offset in that buffer of entry i's light-env block of group j
// (each group: its own light-env block, its ambient block, then one
// light-env block per entry); every reader of an entry's block binds it here.
uint32_t LightEnvironmentEntryOffset(int32_t group, int32_t entry, int32_t entries);
// The LOD index of a quality level: 0, 1, 2, 2, 3.
int32_t LightSceneLODIndex(int32_t qualityLevel);
// The unit vector along v; v itself when it is shorter than the engine's
// normalising threshold.
Vector3 NormalisedOrAsIs(const Vector3& v);
// The world box of the eight corners of a local box placed by `world`.
void WorldCornerBox(const BoundingBox& box, const Transform& world, Vector3& outMin, Vector3& outMax);
// The fade 0..1 of a screen size above threshold t: (size - t) / (0.1 t),
// clamped; 1 when t is at most 1e-6.
float ComputeScreenFade(float size, float threshold);
// The share of a view's height a world sphere covers (its projected
// diameter over the view's height; 1 when the camera is inside it).
float ComputeScreenSize(const LightSceneView& view, const Vector3& centre, float radius);
// The first word of slot (entry i, group j < 8) in the "LightGroupMask"
// buffer: (j + 8 i) x 32; the slot's second mask follows 16 words on.
inline uint32_t LightGroupMaskOffset(int32_t entry, int32_t group) { return uint32_t(group + 8 * entry) * 32u; }
// A shadow map's share of the frame's shadow texel load: its size in
// blocks of 128 x 128 texels.
inline uint32_t ShadowTexelLoadUnits(uint32_t size) { return (size / 128u) * (size / 128u); }

// A test double's entry, set by no engine code: called with each light
// scene as its frame finishes (after the culling dispatch, before the
// record goes with the frame heap).
using LightSceneFinishHook = void (*)(const LightScene& scene);
// Test double's entry: the engine never calls this; tests inject a watcher of each finished light scene.
void SetLightSceneFinishHook(LightSceneFinishHook hook);
