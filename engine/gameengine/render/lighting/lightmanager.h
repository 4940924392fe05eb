// LightManager: one per scene, the registry of the scene's lighting modules
// (light probes, the indirect-lighting volumes, cubemaps and systems, the
// per-group object light selections, environment tiles, environments,
// environment light groups and lights, cinematic lights and rigs), the
// scene's copy of its baked light data and the owner of the scene's
// indirect-lighting runtime. Made and destroyed through the scene's slots
// (SceneRender::Services).
#pragma once

#include <cstdint>
#include <vector>

#include "gameengine/core/handles/handle.h"
#include "gameengine/core/math/matrix4.h"
#include "gameengine/core/containers/linkedlist.h"
#include "gameengine/core/base/string.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/meta/system/containers/dcarray.h"
#include "gameengine/meta/system/types/flags.h"
#include "gameengine/meta/system/description/metaclassdescription.h"
#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/base/metatypename.h"
#include "gameengine/render/lighting/enlightenmodules.h"
#include "gameengine/render/lighting/environmentlight.h"
#include "gameengine/render/lighting/environmentmodules.h"
#include "gameengine/render/lighting/lightmanagermodule.h"
#include "gameengine/render/materials/k7lightselection.h"
#include "gameengine/render/pipeline/environmenttile.h"

class Agent;
class Camera;
class CinematicLight;
class CinematicLightRig;
struct EnlightenLightEnvironment;
class K7EffectParameterBuffer;
class K7GFXBuffer;
class K7Texture;
class LightManager;
class LightScene;
class LinearHeap;
class RenderSceneData;
class RenderTargetRegistry;
class RenderPass;
class RenderView;
class LightProbe;
class RenderEnlighten;
class Scene;

// The light manager's record of the key light's shadow pass of the latest
// frame: the light (null until a key light casts), five matrices (its shadow
// camera's view, projection and their product, the texture transform and the
// receivers' transform: the scene camera's view space to the light's; each
// the identity until set), two filter groups starting at a factor of 1.0, the
// cascades drawn and the frame; all else zero.
struct LightShadowPassRecord {
    enum Matrix : int32_t {
        eMatrix_View = 0,
        eMatrix_Projection = 1,
        eMatrix_ViewProjection = 2,
        eMatrix_Texture = 3,
        eMatrix_Receiver = 4,
    };
    struct Group {
        float mFactor = 1.0f;
        float mBias = 0.0f;
        float mOffset = 0.0f;
        int32_t mSampleCount = 0;
    };
    const void* mpOwner = nullptr;
    Matrix4 mMatrices[5];
    Group mGroups[2];
    int32_t mPassCount = 0;
    int32_t mTileIndex = 0;
    uint32_t mFlags = 0;
    uint64_t mFrame = 0;
};

// The light manager's shadow render parameters of the latest frame: zeros
// except the three scale factors (1.0), the cascade count (2) and the shadow
// distance (10.0) until a key light casts; then its cascade count, the far
// distance of its shadows and its depth bias.
struct LightShadowRenderParameters {
    float mDepthScale = 1.0f;
    float mSlopeScale = 1.0f;
    float mFilterScale = 1.0f;
    int32_t mCascadeCount = 2;
    float mShadowDistance = 10.0f;
    float mDepthBias = 0.0f;
    float mSlopeBias = 0.0f;
    float mFadeStart = 0.0f;
    uint32_t mFlags = 0;
};

// The frame builder's settings of a light frame.
struct SceneLightFrameSettings {
    int32_t mQualityLevel = 0;
    int32_t mLightQuality = 0;   // 0 -> 0, 1 -> 1, 4 -> 3, others 2
    int32_t mEffectQuality = 0;
    int32_t mShadowAtlasTarget = -1;
    bool mbBakedLighting = false;  // the scene item draws baked light
};

// The scene's baked light data ("LightEnv - Internal Data" of its agent).
class K7LightSceneInternalData {
public:
    struct LightmapPage {
        Handle<K7Texture> mhTextureAtlas;
        Flags mFlags;
    };
    struct QualityEntry {
        DCArray<LightmapPage> mLightmapPages;
        Handle<K7Texture> mhStaticShadowVolumeTexture;
    };

    QualityEntry mEntryForQuality[4];
    uint32_t mStationaryLightCount = 0;
    uint32_t mBakeVersion = 0;
};

// Light group values (the kinds and mobilities are k7lightselection.h's).
enum : int32_t {
    eLightEnvGroup_None = -2,
    eLightEnvGroup_Default = -1,
    eLightEnvGroup_Group0 = 0,
    eLightEnvGroup_Group7 = 7,
    eLightEnvGroup_AmbientGroup0 = 16,
    eLightEnvGroup_AmbientGroup3 = 19,
};

// A test double for what the object light selections are told; the engine's
// manager tells the selections themselves.
struct LightSelectionHandler {
    void (*mpOnLightChanged)(ObjectLightSelection* selection, EnvironmentLight* light) = nullptr;
    void (*mpClear)(ObjectLightSelection* selection) = nullptr;
    // The manager goes away; the selection is unlinked right after.
    void (*mpDetach)(ObjectLightSelection* selection) = nullptr;
};

// The indirect-lighting runtime's side of the scene data: loading the named
// "enl" file (its magic and version told back), building the runtime from it
// and destroying one. The indirect lighting registers it; without it no data
// loads.
class IndirectLightingFactory {
public:
    virtual ~IndirectLightingFactory() = default;
    // False when nothing loads; otherwise the data is held until Create or
    // the next Load.
    virtual bool Load(const String& fileName, uint32_t& magic, int32_t& version) = 0;
    // The runtime of the data last loaded; null when it cannot be built.
    virtual RenderEnlighten* Create() = 0;
    virtual void Destroy(RenderEnlighten* runtime) = 0;
};

class LightManager {
public:
    static constexpr uint32_t kEnlightenMagic = 0x29384756u;
    static constexpr int32_t kEnlightenVersion = 2;
    static constexpr int32_t kGroupCount = 8;
    static constexpr int32_t kStatsFrames = 32;
    // "LightEnv - Internal Data".
    static const Symbol kInternalDataKey;

    explicit LightManager(Scene* scene);
    ~LightManager();
    LightManager(const LightManager&) = delete;
    LightManager& operator=(const LightManager&) = delete;

    // The scene's manager, made on first use; null without a scene.
    static LightManager* Get(Scene* scene);
    static LightManager* GetIfAny(const Scene* scene);
    // The scene's slots, the mesh objects' light and probe services and the
    // lighting modules' routines and writers.
    static void Install();
    // Test double's entry, set by no engine code: the manager tells `handler`
    // (a recorder, or nothing at all with empty slots) instead of the
    // selections; null goes back to the selections themselves.
    static void SetSelectionHandler(const LightSelectionHandler* handler);
    // The indirect-lighting runtime installs its factory (RenderEnlighten::
    // Install); tests install stand-ins. Without one no "enl" data loads.
    static void SetIndirectLightingFactory(IndirectLightingFactory* factory);
    // Test double's entry: the engine never calls this; tests read which factory is installed.
    static IndirectLightingFactory* GetIndirectLightingFactory();

    void AddLightProbe(LightProbe* probe);
    void RemoveLightProbe(LightProbe* probe);
    // The indirect-lighting volumes, cubemaps and systems go to the front
    // of their kind's list (the newest first); a module in no list is left
    // alone by the removals.
    void AddProbeVolume(EnlightenProbeVolume* volume);
    bool RemoveProbeVolume(EnlightenProbeVolume* volume);
    void AddAutoProbeVolume(EnlightenAutoProbeVolume* volume);
    bool RemoveAutoProbeVolume(EnlightenAutoProbeVolume* volume);
    void AddAdaptiveProbeVolume(EnlightenAdaptiveProbeVolume* volume);
    bool RemoveAdaptiveProbeVolume(EnlightenAdaptiveProbeVolume* volume);
    void AddCubemap(EnlightenCubemap* cubemap);
    bool RemoveCubemap(EnlightenCubemap* cubemap);
    void AddEnlightenSystem(EnlightenSystem* system);
    void RemoveEnlightenSystem(EnlightenSystem* system);
    void AddEnvironmentTile(EnvironmentTile* tile);
    void RemoveEnvironmentTile(EnvironmentTile* tile);
    void AddEnvironment(Environment* environment);
    void RemoveEnvironment(Environment* environment);
    void AddEnvironmentLightGroup(EnvironmentLightGroup* group);
    void RemoveEnvironmentLightGroup(EnvironmentLightGroup* group);
    // By type: point and spot to the local list of the light's mobility
    // (counted), directional key, ambient and directional ambient to theirs,
    // a negative type nowhere; then the selections are told.
    void AddEnvironmentLight(EnvironmentLight* light);
    void RemoveEnvironmentLight(EnvironmentLight* light);
    void AddCinematicLight(CinematicLight* light);
    void RemoveCinematicLight(CinematicLight* light);
    void AddCinematicLightRig(CinematicLightRig* rig);
    void RemoveCinematicLightRig(CinematicLightRig* rig);

    // Group 0..7; another group is not listed.
    void AttachSelection(ObjectLightSelection* selection, int32_t group);
    void DetachSelection(ObjectLightSelection* selection);
    // The selections of each group bit 0..7 of the light's mask.
    void NotifySelectionsOfLight(EnvironmentLight* light);
    void OnEnvironmentLightChanged(EnvironmentLight* light) { NotifySelectionsOfLight(light); }
    void ClearAllSelections();

    int32_t GetEnlightenSystemCount() const { return enlightenSystems.GetCount(); }
    // The first listed (the newest) system whose name equals the given one
    // byte for byte.
    // Specified with no engine user named.
    EnlightenSystem* FindEnlightenSystem(const String& name) const;
    CinematicLight* FindCinematicLight(Symbol agentName) const;
    CinematicLightRig* FindCinematicLightRig(Symbol agentName) const;

    // The scene's "<name>.enl" through the indirect-lighting factory; false
    // (no runtime kept) when it is missing, out of date or unusable.
    bool LoadEnlightenData();
    // Makes sure the shadowed local lights' shadow records exist; prints nothing.
    void DumpLightInfo();

    // The frame's steps, in the frame builder's order, each in the file
    // named after it: the light scene of the frame on its heap, its
    // settings, the depth range of an earlier frame and FillLightScene,
    // before the render objects prepare their views (preparelightframe.cpp);
    // RenderLighting after their updates (renderlighting.cpp); the shadow
    // casters' culling once they have rendered (finishlightframe.cpp).
    LightScene* CreateLightFrame(LinearHeap* heap);
    void PrepareLightFrame(LightScene& lightScene, const SceneLightFrameSettings& settings,
                           RenderSceneData* sceneData, RenderTargetRegistry* registry);
    void FinishLightFrame(LightScene& lightScene);
    // Fills the light scene (its quality values and atlas set by the
    // caller): views, environment entries, the key and local lights.
    void FillLightScene(LightScene& lightScene, RenderSceneData* sceneData, bool bakedLighting);
    // The per-group environment light group and environment choice.
    void SelectEnvironments(LightScene& lightScene);
    // The stationary slots and the frame's point and spot lights.
    void GatherLocalLights(LightScene& lightScene, bool bakedLighting);
    // A shadowed key light's cascades (keylightcascades.cpp): computed on
    // the GPU at level 0 into the record's cascade buffers and atlas, their
    // layers drawn at levels 3 and 4, applied as deferred shadows at levels
    // 2 and 3. The light-bounds reduction makes no pass and answers null.
    void ComputeShadowCascades(LightScene& lightScene, int32_t keyLightRecord);
    K7GFXBuffer* ComputeLightBounds(LightScene& lightScene, int32_t keyLightRecord, K7GFXBuffer* distances);
    void RenderKeyLightCascadeLayers(LightScene& lightScene, int32_t keyLightRecord);
    void ApplyKeyLightCascades(LightScene& lightScene, int32_t keyLightRecord);
    // Level 1's static and dynamic key-light maps applied in three slices,
    // and the local lights' deferred shadows of levels 2 and 3
    // (recorddeferredshadows.cpp); the traced shadows of levels 0 and 1
    // (renderraytracedshadows.cpp).
    void RenderShadowMaps(LightScene& lightScene, int32_t keyLightRecord);
    void ApplyDeferredShadows(LightScene& lightScene);
    void RenderRayTracedShadows(LightScene& lightScene);
    // Levels 2 and 3: visible light `index` with a visible shadow joins the
    // deferred-shadow list (level 2: in the first channel whose blocked
    // groups miss its groups and none of whose lights it overlaps; level 3:
    // when it has an atlas block); false when it finds no place.
    bool AddToDeferredShadowList(LightScene& lightScene, int32_t index);
    // RenderLighting's shadow step: the traced shadows, the "Deferred
    // Shadows" and "Deferred Modulated Shadows" views under the main view
    // (made whenever shadows are on), then what draws into them.
    void RecordDeferredShadows(LightScene& lightScene);
    // The gathered lights that some view sees, most important first, held
    // to the frame's limit, nearest first; then AssignLights.
    void CollectVisibleLights(LightScene& lightScene);
    // The stationary slots, the light bounds, the shadows' cameras, casters,
    // atlas blocks and update modes, the group lists and slot masks and the
    // light table; then, except at level 2, ScheduleShadowMapUpdates.
    void AssignLights(LightScene& lightScene);
    // Draws the maps of the update list in priority order within the
    // frame's budget; answers the maps drawn.
    int32_t ScheduleShadowMapUpdates(LightScene& lightScene);
    // The lights buffer (filllightsbuffer.cpp): made for the LOD index (kind 16
    // at 0, 17 at 1, none otherwise; made again when the index changes),
    // mapped for the frame and filled with every visible light; answers the
    // lights written. Then its group (the buffer under its kind, the shadow
    // atlas as parameter 103) on the light scene's scene parameters.
    int32_t FillLightsBuffer(LightScene& lightScene);
    // Levels 0 and 1 while cinematic lights and rigs are registered: the
    // cinematic buffer (made once: 256 32-bit words, the rig table's 32
    // slots of two float4) mapped for the frame, zeroed, as the scene's
    // `cinematicBlock` and rig table. False (no table) otherwise.
    bool MapCinematicBuffer(LightScene& ls);
    void BindLightScene(LightScene& lightScene);
    // After the objects' updates: the ambient blocks and the statistics;
    // answers the texel-load figure.
    float RenderLighting(LightScene& lightScene);
    // Light clustering and deferred lighting (lightclustering.cpp), after
    // the visible lights are final: every camera view's light grid (a
    // worker job, or the "Light Clustering 3D" compute pass with the
    // feature "computelightcluster"), depth bins and BufferLightEnvView
    // block in its lighting parameters (answers the views done); the
    // "Compute Deferred Lighting" dispatch of level 1 in each view that has
    // a light-assignment view (answers the dispatches); the "Filter
    // Deferred Lighting" pass of "lowreslight".
    int32_t BuildLightClusters(LightScene& lightScene);
    int32_t ComputeDeferredLighting(LightScene& lightScene);
    RenderPass* FilterDeferredLighting(LightScene& lightScene, RenderView* mainView, bool lighting, bool shadows);
    // The frame's lights and tiles for the indirect-lighting jobs.
    void BuildEnlightenLightEnvironment(LightScene& lightScene, EnlightenLightEnvironment& env);
    // The scene's light-environment buffer (made again when its size
    // changes) and the groups' and slots' parameter groups on it.
    void BuildLightEnvironmentBlocks(LightScene& lightScene);

    Scene* GetScene() const { return scene; }
    // Test double's entry: the engine never calls this; tests read the baked data the manager read.
    const K7LightSceneInternalData& GetInternalData() const { return internalData; }
    RenderEnlighten* GetRenderEnlighten() const { return renderEnlighten; }

    Scene* scene = nullptr;
    K7LightSceneInternalData internalData;
    int32_t lightsBufferLOD = 4;
    K7EffectParameterBuffer* lightsBuffer = nullptr;
    K7EffectParameterBuffer* lightEnvBuffer = nullptr;
    K7GFXBuffer* cinematicLightBuffer = nullptr;

    LinkedList<LightProbe, 0> lightProbes;
    RenderEnlighten* renderEnlighten = nullptr;
    LinkedList<EnlightenProbeVolume, 0> probeVolumes;
    LinkedList<EnlightenAutoProbeVolume, 0> autoProbeVolumes;
    LinkedList<EnlightenAdaptiveProbeVolume, 0> adaptiveProbeVolumes;
    LinkedList<EnlightenCubemap, 0> cubemaps;
    LinkedList<EnlightenSystem, 0> enlightenSystems;
    // In attaching order.
    std::vector<ObjectLightSelection*> selectionsByGroup[kGroupCount];
    LinkedList<EnvironmentTile, 0> environmentTiles;
    LinkedList<Environment, 0> environments;
    LinkedList<EnvironmentLightGroup, 0> environmentLightGroups;
    LinkedList<EnvironmentLight, 0> localLights[3];
    LinkedList<EnvironmentLight, 0> directionalLights;
    LinkedList<EnvironmentLight, 0> ambientLights;
    LinkedList<CinematicLight, 0> cinematicLights;
    LinkedList<CinematicLightRig, 0> cinematicLightRigs;

    int32_t localLightCount = 0;
    struct FrameStats {
        float mValues[5] = {};
    };
    FrameStats stats[kStatsFrames];
    int32_t statsIndex = 0;
    int32_t framesSoFar = 0;
    // The light scene of the frame being built (between its preparation and
    // its finish), for the lookups of draws that only know their view.
    LightScene* frameLightScene = nullptr;
    uint32_t frameLightSceneNumber = 0;  // the frame it belongs to
    // The traced shadows' filter keeps last frame's result as its history
    // only in frames after this one (0: history from the second frame on).
    uint32_t shadowHistoryResetFrame = 0;
    // Per shadow caster of the last frame, in order: its object and world
    // bounds, and the key and radius the local shadows' culling made of
    // them; a caster whose object and bounds are unchanged takes them again.
    struct CasterKeyMemo {
        const void* mpObject = nullptr;
        float mBounds[6] = {};
        uint64_t mKey = 0;
        float mRadius = 0.0f;
    };
    std::vector<CasterKeyMemo> casterKeys;
    // The key light's shadows of the latest frame that drew them (the
    // records' defaults before), set by the key-light steps of each level.
    LightShadowPassRecord shadowPass;
    LightShadowRenderParameters shadowParameters;
    // Sets both from the light, the cascades it draws, the far distance of
    // its shadows and its shadow camera seen from the scene camera (without
    // one the matrices are the identity), in the given frame (its main view's).
    void RecordKeyLightShadow(const EnvironmentLight* light, int32_t cascades, float farDistance, Camera* shadowCamera,
                              Camera* viewCamera, uint32_t frame);

private:
    LinkedList<EnvironmentLight, 0>* ListOf(int32_t index);
    void ReadInternalData();
    void DestroyRenderEnlighten();
};

QV_META_TYPE_NAME(K7LightSceneInternalData, "class K7LightSceneInternalData");
QV_META_TYPE_NAME(K7LightSceneInternalData::QualityEntry, "struct K7LightSceneInternalData::QualityEntry");
QV_META_TYPE_NAME(K7LightSceneInternalData::LightmapPage, "struct K7LightSceneInternalData::LightmapPage");
QV_META_DECLARE_TYPE(K7LightSceneInternalData);
QV_META_DECLARE_TYPE(K7LightSceneInternalData::QualityEntry);
QV_META_DECLARE_TYPE(K7LightSceneInternalData::LightmapPage);
