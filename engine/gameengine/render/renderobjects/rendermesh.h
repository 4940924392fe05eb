// RenderObject_Mesh: the agent module that draws an agent's meshes. It is a
// listener of the agent's node and a category-1 render object; it mirrors
// the keys of "module_renderable.prop" into its fields (the changes are
// recorded as dirty bits and applied by the draw code once per frame), holds
// the texture overrides scripts set, and builds its draw data: one mesh
// instance per distinct mesh with its levels of detail and batches, the
// texture and material instances, the light-environment selections and the
// material parameter buffer. Its records and seams are in the mesh*.h
// headers beside it, its work in one file per step: set-up (rendermesh.cpp),
// keys (rendermeshkeys.cpp), build (rendermeshbuild.cpp), per-frame update
// (rendermeshupdate.cpp), frame render (rendermeshrender.cpp), draws
// (rendermeshdraw.cpp), skinning (rendermeshskin.cpp), ink lines
// (rendermeshlines.cpp), texture animation (rendermeshanimation.cpp), shadow
// casting (rendermeshshadows.cpp) and queries (rendermeshqueries.cpp); the
// records' own operations are in meshinstances.cpp.
//
// Main thread only; the object takes no locks.
#pragma once

#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "gameengine/core/data/bytebuffer.h"
#include "gameengine/core/math/color.h"
#include "gameengine/core/math/geometrytypes.h"
#include "gameengine/core/handles/handle.h"
#include "gameengine/core/math/matrix4.h"
#include "gameengine/core/handles/ptr.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/core/math/transform.h"
#include "gameengine/core/math/vector.h"
#include "gameengine/meta/system/containers/dcarray.h"
#include "gameengine/meta/system/types/enumbase.h"
#include "gameengine/meta/system/containers/map.h"
#include "gameengine/meta/system/description/metatype.h"
#include "gameengine/meta/hosted/node.h"
#include "gameengine/meta/system/containers/set.h"
#include "gameengine/render/mesh/d3dmesh.h"
#include "gameengine/render/gfx/k7effectparameterlist.h"
#include "gameengine/render/gfx/effects/k7effectfeatures.h"
#include "gameengine/render/gfx/k7effectparametertable.h"
#include "gameengine/render/gfx/k7texture.h"
#include "gameengine/render/lights/lightgroupinstance.h"
#include "gameengine/render/materials/k7lightselection.h"
#include "gameengine/render/materials/k7materialinstance.h"
#include "gameengine/render/gfx/renderconfig.h"
#include "gameengine/render/renderobjects/meshdrawhooks.h"
#include "gameengine/render/renderobjects/meshdrawrecords.h"
#include "gameengine/render/renderobjects/meshinstances.h"
#include "gameengine/render/renderobjects/meshkeys.h"
#include "gameengine/render/renderobjects/meshlighting.h"
#include "gameengine/render/renderobjects/meshlightprobe.h"
#include "gameengine/render/renderobjects/meshskinlod.h"
#include "gameengine/render/renderobjects/meshskinning.h"
#include "gameengine/render/renderobjects/meshtextureanimation.h"
#include "gameengine/render/renderobjects/meshvisibility.h"
#include "gameengine/render/pipeline/rendermasktypes.h"
#include "gameengine/render/pipeline/renderobjectinterface.h"
#include "gameengine/scene/world/agents/agentmodules.h"
#include "gameengine/scene/world/scenes/scenemeshes.h"

class Agent;
class AnimationMixerBase;
class AnimationValueInterfaceBase;
class BoneMatrixAtlas;
class Camera;
struct GFXDispatch;
struct GFXDrawCall;
struct K7EffectCacheProgram;
class K7EffectParameterBuffer;
class K7EffectParameterGroup;
struct K7EffectParameterList;
class K7GFXBuffer;
class K7GFXVertexState;
class K7OcclusionMeshData;
struct K7OcclusionQuery;
struct K7OcclusionQueryDesc;
class PlaybackController;
class RenderPass;
class RenderView;
class ResourceConcreteLocation;
class SceneLight;
class SceneRenderContext;
class SkeletonInstance;

class RenderObject_Mesh : public NodeListener, public RenderObjectInterface {
public:
    // The object's records (meshinstances.h, meshtextureanimation.h,
    // meshdrawrecords.h, meshlightprobe.h, meshskinlod.h).
    using TriangleSetInstance = ::TriangleSetInstance;
    using MeshLODInstance = ::MeshLODInstance;
    using MeshVertexStateInstance = ::MeshVertexStateInstance;
    using VertexAnimationInstance = ::VertexAnimationInstance;
    using MeshInstance = ::MeshInstance;
    using TextureInstance = ::TextureInstance;
    using LegacyTextureAnimatedValues = ::LegacyTextureAnimatedValues;
    using MeshViewRecord = ::MeshViewRecord;
    using ObjectDrawRecord = ::ObjectDrawRecord;
    using LODDrawContext = ::LODDrawContext;
    using BatchPass = ::BatchPass;
    using BatchDrawSwitches = ::BatchDrawSwitches;
    using BatchProgramRequest = ::BatchProgramRequest;
    using ProbeUpdate = ::ProbeUpdate;
    using SkinLODContext = ::SkinLODContext;
    using SkinResult = ::SkinResult;

    // Dirty bits of the draw data.
    enum : uint32_t {
        eDirty_Transform = 0x1,
        eDirty_Lightmap = 0x2,
        eDirty_Textures = 0x4,
        eDirty_Lighting = 0x8,
        eDirty_States = 0x10,
        eDirty_Shadows = 0x20,
        eDirty_Ambient = 0x80,
        eDirty_TextureOverrides = 0x100,
        eDirty_All = 0x1FF,
    };
    // Option bits of the category word.
    enum : uint32_t {
        eCategory_LockTransform = 0x80000,
        eCategory_Skinned = 0x100000,
        eCategory_OptionA = 0x400000,
        eCategory_OptionB = 0x800000,
    };

    // The channel names, in channel order.
    static const char* const kTextureChannelNames[LegacyTextureAnimatedValues::kChannelCount];
    // The channel of an animation kind (17 to 31): 0 to 12, 13 the texture
    // name, 14 the visibility; -1 for any other kind.
    static int32_t TextureChannelOfKind(int32_t kind);

    explicit RenderObject_Mesh(const Ptr<Scene>& scene);
    ~RenderObject_Mesh() override;
    // The deleting destructor with its flag word: with kDelete_Free alone the
    // block goes back to the "RenderObject_Mesh" pool; without it, or with
    // kDelete_KeepMemory as well, only the destructor runs and the block is
    // neither returned nor freed.
    static constexpr uint32_t kDelete_Free = 0x1;
    static constexpr uint32_t kDelete_KeepMemory = 0x4;
    // Specified with no engine user named.
    void Delete(uint32_t flags);
    RenderObject_Mesh(const RenderObject_Mesh&) = delete;
    RenderObject_Mesh& operator=(const RenderObject_Mesh&) = delete;

    // ---- Module (rendermesh.cpp; its file's defaults: rendermeshkeys.cpp) ----
    static constexpr const char* kModuleFile = "module_renderable.prop";
    // For an agent inheriting the module file: a new object bound to the
    // agent, in the agent node's object list under the empty name.
    static void SetupAgent(Agent* agent, const Handle<PropertySet>& moduleProps);
    // The draw data built once after the agent's modules were set up; the
    // sliced form collects the objects whose callbacks still have to run
    // and runs them one per call of CheckAgentPrepared.
    static void PrepareForAgent(Agent* agent, const Handle<PropertySet>& moduleProps, bool sliced,
                                AgentModuleSliceState* slice);
    static bool CheckAgentPrepared(AgentModuleSliceState* slice);
    // One step of a closing scene's release of the agent's mesh: material
    // instance `step` goes (all of them at the last); true when done or when
    // the agent has no mesh object.
    static bool UnloadMeshesStep(Agent* agent, int32_t step);
    static void WriteDefaultFile(ResourceConcreteLocation* location);
    // The module's routine, writer and mesh services (the render area's start).
    static void Install();
    static RenderObject_Mesh* FindForAgent(Agent* agent);
    static RenderObject_Mesh* FindMeshRenderObjectAbove(Node* node);

    void BindToAgent(Agent* agent);

    // ---- Node listener ----
    void OnNodeChanged(Node* token) override { NodeInvalidated(token); }
    void OnNodeAttachmentChanged() override { NodeAttachmentChanged(); }
    void NodeInvalidated(Node* origin);
    void NodeAttachmentChanged();

    // ---- Render object ----
    bool QueryMaterialUse(K7MaterialInstance* instance, const Handle<PropertySet>& material) override;
    void UpdateLightEnvGroups() override;
    // Specified with no engine user named.
    void InvalidateMaterials(uint32_t flags) override;
    void PrepareForFrame(RenderFrame* frame) override;
    void Update(LinearHeap* frameHeap, RenderObjectListEntry* entry) override;
    void PrepareDrawJobs(RenderObjectJobList* jobList, LinearHeap* frameHeap, RenderObjectListEntry* entry,
                         bool afterVisibility) override;
    MetaClassDescription* GetMetaClassDescription() override;
    void* GetObject() override { return this; }

    // ---- Queries (rendermeshqueries.cpp) ----
    Handle<D3DMesh> GetFirstMeshHandle() const;
    // Specified with no engine user named.
    int32_t GetMaterialCount();
    // Null for an index outside the list.
    // Specified with no engine user named.
    K7MaterialInstance* GetMaterial(int32_t index);
    // Null when no instance draws the mesh or the batch is out of range.
    // Specified with no engine user named.
    K7MaterialInstance* GetMaterialForMeshBatch(const Handle<D3DMesh>& mesh, int32_t batchIndex);
    // Specified with no engine user named.
    K7MaterialInstance* FindMaterialByName(Symbol name);
    int32_t SelectLOD(float metric, const K7MeshData& lodTable) const;
    void GetWorldBoxCorners(RenderFrame* frame, Vector3* center, Vector3 corners[8], Sphere* sphere);
    Sphere GetWorldBoundingSphere() const;
    // The handles of the drawn meshes that are loaded or can be loaded; the
    // second form only those of instances whose visible flag is set. The
    // emitter's bone-box spawn looks through the first.
    void CollectMeshHandles(Set<Handle<D3DMesh>>& out) const;
    // Specified with no engine user named.
    void CollectVisibleMeshHandles(Set<Handle<D3DMesh>>& out) const;
    MeshInstance* FindMeshInstance(Symbol meshName);
    SkeletonInstance* GetSkeletonInstance() const;

    // The material instance a batch draws with; null for an index past the map.
    K7MaterialInstance* GetBatchMaterial(const MeshInstance& instance, const K7MeshBatch& batch);

    // ---- Shadow casting (rendermeshshadows.cpp) ----
    // A scene light's caster record: the draw data built, the world box's
    // eight corners and their centre.
    void GetShadowBounds(RenderFrame* frame, Vector3& centre, Vector3 corners[8]);
    // Whether a scene light reaches the object: through a light group the
    // object listens to that holds the light; an object in no group is
    // reached by every light.
    bool IsLitBy(const SceneLight* light) const;
    // An object's own test of whether a light reaches it, for its shadow
    // casting or its shadow receiving; when set it decides alone.
    using LightTestHook = bool (*)(const RenderObject_Mesh& mesh, const SceneLight& light, void* context);
    struct LightTest {
        LightTestHook mpHook = nullptr;
        void* mpContext = nullptr;
    };
    // Whether a scene light's shadow reaches the object as a caster (as a
    // receiver): its hook answers when it has one; otherwise an object whose
    // filter is set is reached by no light, and any other asks IsLitBy.
    bool IsShadowCasterFor(const SceneLight* light) const;
    bool IsShadowReceiverFor(const SceneLight* light) const;
    // For the environment-light shadow views: false when kMeshKeyEnvShadowCaster
    // keeps the mesh out; otherwise the draw data is built, pending texture
    // overrides applied, the programs chosen again when the shadow data is
    // stale or `lightmapPermission` differs from the last choice, and true
    // when a batch casts shadows.
    // Specified with no engine user named.
    bool IsEnvironmentShadowCaster(RenderFrame* frame, bool lightmapPermission);
    // The light scene's caster test: visible this frame, "Render Cast
    // Shadows" or the environment shadow-caster key set, and, in a scene
    // item that draws baked light, not a mesh whose light is baked (its
    // programs chosen with lightmaps).
    bool CastsShadowThisFrame(bool bakedLighting) const;

    // ---- Constant alpha and texture overrides (rendermeshkeys.cpp) ----
    void UpdateConstantAlpha();
    // Constant alpha on and its product in [0, 1).
    bool IsAlphaFaded() const;
    // Hands the texture overrides to the material instances when they changed (dirty 0x100).
    void ApplyPendingTextureOverrides();
    void SetTextureOverride(Symbol name, const Handle<K7Texture>& texture);
    void SetTextureOverrideByIndex(int32_t index, const Handle<K7Texture>& texture);
    void ClearTextureOverrides();
    void RemoveTextureOverride(Symbol name);

    // ---- Keyframed texture animation (rendermeshanimation.cpp) ----
    // Takes a value of kinds 17 to 31 aimed at a texture of the drawn
    // materials into that texture's channel; false for any other.
    bool ApplyTextureAnimation(PlaybackController* controller, AnimationValueInterfaceBase* value,
                               const HandleBase& transitionMap);
    // Takes nothing: false, the value reference cleared.
    bool ApplyMeshAnimation(PlaybackController* controller, AnimationValueInterfaceBase** value);
    // Every frame: the mixed channels into the agent's runtime properties.
    void PublishTextureAnimation();
    void RemoveAnimationController(PlaybackController* controller);
    LegacyTextureAnimatedValues* FindTextureAnimation(Symbol target);
    // The animation manager's mesh entries.
    static void InstallAnimationConsumers();

    // ---- Draw data (rendermeshbuild.cpp) ----
    // Every frame calls it: the check that nothing changed is two
    // configuration reads, inline, against the prepared flag and the
    // adjacent quality level and lighting model compared as one word.
    bool BuildRenderData(RenderFrame* frame, bool collect = false, PropertySet::TargetSet* targets = nullptr) {
        if (IsPreparedFor(RenderConfig::GetQualityLevel())) return true;
        return RebuildRenderData(frame, collect, targets);
    }
    // The draw data is current for the quality level and this engine's
    // lighting model (1).
    bool IsPreparedFor(int32_t qualityLevel) const {
        constexpr int kLevelShift = std::endian::native == std::endian::little ? 0 : 32;
        const uint64_t want = (uint64_t(uint32_t(qualityLevel)) << kLevelShift) | (uint64_t(1) << (32 - kLevelShift));
        uint64_t have;
        std::memcpy(&have, &mQualityLevel, sizeof have);
        return mbPreparedToDraw && have == want;
    }
    // A drawn mesh's destroy callback (registered while an instance of it is
    // prepared): the instances of that mesh object go and the next build
    // makes everything again; another mesh changes nothing. The delegate
    // takes the mesh, so its argument is described as a D3DMesh.
    void OnMeshObjectChanged(D3DMesh* mesh);
    void BuildTextureInstances();
    void ClearTextureInstances();
    void BuildMaterialInstances();
    void ClearMaterialInstances();
    int32_t AddMaterialInstance(const Handle<PropertySet>& agentProps, const K7MeshMaterial& material);
    void LayoutMaterialParameters(RenderFrame* frame, const Handle<PropertySet>& agentSide,
                                  PropertySet::TargetSet& targets);
    void RefreshMaterials(RenderFrame* frame, bool force);
    void BuildLightEnvSelections();
    void ClearLightEnvSelections();
    uint32_t UpdateLightEnvGroupMask();
    // Whether any of the object's materials has "Material - Shadow Cast
    // Enable" on: the object's cast-shadow flag follows it.
    bool AnyMaterialCastsShadows() const;
    void ClearLightGroupInstances() { mLightGroupInstances.Clear(); }
    bool ReleaseMaterialInstanceStep(int32_t index);
    void BindSkeleton(MeshInstance& instance, const HandleBase& skeleton);
    void LeaveCinematicLightRig();
    // Specified with no engine user named.
    bool IsInLightGroupOf(const void*) const { return false; }
    // The object's bounds over its prepared instances, and one record per
    // batch of every level (its index in its set, start index, primitive
    // count, adjacency start, base index) in a new batch parameter buffer at
    // a stride of 64-word steps, each batch's group bound to its record. The
    // upload goes through the frame's resource updates (none without a
    // frame). Category 0x100000 marks an object with a skinned instance.
    void BuildBatchParameters(RenderFrame* frame);
    // Hands parameter stores that recorded frames may still read to the
    // deferred destroys of the render resources (freed at once without a
    // render thread).
    static void RetireParameterStores(std::vector<ByteBuffer>& stores);
    // The same for one store (an empty one is left alone); it is empty after.
    static void RetireParameterStore(ByteBuffer& store);
    // Binds a material instance to a mesh material slot for an owner set and
    // sets it up at the quality level, as the object does for each slot.
    static void BindMaterialInstance(K7MaterialInstance& instance, const K7MeshMaterial& material,
                                     const Handle<PropertySet>& ownerProps, int32_t qualityLevel, bool fading,
                                     const K7MaterialTextureOverrides& overrides);
    // Lets go of the levels' shared constant blocks.
    static void ReleaseLODConstants(MeshInstance& instance);
    // Meta operation 62: the draw data built, the drawn meshes' handles
    // recorded and each mesh's own collection run with the same walk.
    static int32_t MetaOperation_CollectHandles(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                                void* userData);

    // ---- Per-frame update (rendermeshupdate.cpp) ----
    // Refreshes the cached world transform while its countdown runs: the
    // previous world matrix takes the current one, the matrices are rebuilt
    // from `world`, and a move or turn invalidates every light selection.
    void UpdateTransform(const Transform& world);
    // The effective scale (object x axis x offset scale per axis), its
    // largest absolute component and whether that exceeds 1.
    void UpdateScale();
    // The object scale ("Render Global Scale"): a new value is stored, the
    // effective scale refreshed and the draw states marked dirty; an equal
    // one changes nothing. The key's callback and a particle's attached
    // agent set it.
    void SetObjectScale(float scale);
    // Samples the probe data at the probe node (the "Head" bone or the root
    // at 0.8 of the height) when it moved beyond 0.001 (squared) or dirty
    // bit 0x80 is set, and adds the sample's coefficients to the array.
    void UpdateLightProbe(const ProbeUpdate& params, RenderFrame* frame);
    // Render thread: the record UpdateLightProbe queues, summed into its targets.
    static int32_t SumProbeCoefficients(uint32_t frameIndex, void* record);
    // Starts the programs of the mesh preloads of the current effect quality
    // and makes the frame wait for them. A build outside any frame (at the
    // agent's set-up) leaves them to the next frame that prepares or renders
    // the object: that frame waits for them instead, so the mesh shows in the
    // first frame it is drawn in.
    void PreloadEffects(RenderFrame* frame);
    // The preloads still being made handed to the frame, once.
    void HoldFrameForPreloads(RenderFrame* frame);
    // The job the bounds launch makes on the frame heap
    // (render/renderobjects/rendermeshjobs.h).
    class SkeletonAnimationJob;
    // The skeleton bounds job, parents first, once per frame.
    // Specified with no engine user named.
    void LaunchBoundsJob(bool cull, bool async, LinearHeap* frameHeap);
    void LaunchBoundsJobInFrame(bool cull, bool async, LinearHeap* frameHeap, uint32_t frameNumber);
    // The bounds job launched in the frame; empty for none or an older frame's.
    JobHandleBase GetBoundsJob(uint32_t frameNumber) const {
        return mpBoundsJob && mBoundsJobCullFrame == frameNumber ? JobHandleBase(mpBoundsJob) : JobHandleBase();
    }
    // Updates the skeleton's pose for the frame (the root alone when
    // culling), then the skeleton bounds from the bones of every instance,
    // or empty.
    void UpdateBoundsFromRoot(bool cull);
    static void SetProbeServices(MeshProbeServices* services);
    // Test double's entry: the engine never calls this; tests inject
    // stand-ins for the effect cache's entries.
    static void SetEffectHooks(const MeshEffectHooks& hooks);
    static const MeshEffectHooks& GetEffectHooks();
    // ORs the object's dirty bits into every level instance's flags and every
    // batch instance's dirty bits, so draw submission rebuilds what changed.
    void PropagateDirtyBits();
    // The skinned bounds of the instance from the bones that carry vertices
    // and are mapped to a skeleton node: each bone's sphere centre placed by
    // its node's skinning matrix (row `mBoneMap[j]` of `matrices`, of which
    // there are `matrixCount`), radius kept. Stores the instance's skinned
    // box and sphere, merges them into the object's and answers the bones
    // counted. Without a loaded mesh, or with no bone counted, the object box
    // is left as it was.
    static int32_t ComputeBoneBounds(MeshInstance& instance, const Matrix4* matrices, int32_t matrixCount,
                                     BoundingBox& objectBox, Sphere& objectSphere);

    // ---- Frame render and draws (rendermeshrender.cpp, rendermeshdraw.cpp) ----
    // A batch's program slots, by material pass type.
    enum : int32_t {
        eProgram_Main = 0,
        eProgram_PreZ = 1,
        eProgram_GBuffer = 2,
        eProgram_GBufferLines = 3,
        eProgram_GBufferOutline = 4,
        eProgram_Glow = 5,
        eProgram_ShadowMap = 6,
        eProgram_Outline = 7,
        eProgram_LinearDepth = 8,
        eProgram_LinesGenerate = 9,
        eProgram_LinesRasterize = 10,
        eProgram_LinesLinearDepth = 11,
        eProgram_Count = 12,
    };
    // Light flags of the record.
    enum : uint32_t { eLightFlag_LockedTransform = 0x4000, eLightFlag_NoSkeleton = 0x8000 };

    // The view list is the one of the frame builder's list entry for the
    // object (the occlusion services find the views' records through it).
    void Render(RenderObjectViewList* viewList, SceneRenderContext* renderParams) override;
    void DrawMeshInstance(SceneRenderContext* renderParams, Camera* mainCamera, int32_t index, void* enlightenSystem,
                          ObjectDrawRecord& record, const MeshViewRecord* views, int32_t viewCount,
                          SkeletonInstance* skeleton, float metric);
    void RenderMeshLODInstance(LODDrawContext& context, uint32_t passMask, void* enlightenSystem);
    bool DrawTriangleSet(LODDrawContext& context, int32_t batchSet, uint32_t passMask, int32_t batchIndex);
    // One 8-float record per shadow batch for the GPU culling of shadow
    // casters: the world-space bounding sphere (the batch's, or the
    // skeleton bounds' for a skinned instance, scaled by the largest scale
    // component), then the batch's first index, primitive count and base
    // vertex and 0 as 32-bit integers.
    void WriteShadowBatchRecords(float* records, const MeshInstance& instance,
                                 const DCArray<K7MeshBatch>& batches) const;
    // The program of an effect's variant for a level's draw, through the
    // level's memo of created programs.
    static K7EffectCacheProgram* MemoProgramOf(LODDrawContext& context, void* effect, uint32_t features,
                                               const char* name);
    void SelectPrograms(int32_t effectQuality, bool lightmapPermission);
    bool SelectBatchPrograms(MeshInstance& instance, const K7MeshLOD& lod, const K7MeshBatch& batch,
                             TriangleSetInstance& batchInstance, const K7MeshData& mesh,
                             K7MaterialInstance* material, int32_t effectQuality, bool lightmapPermission);

    // What chooses a batch's programs, shared by the draws and the mesh
    // builder's preload lists. The static features a batch keys its programs
    // by at the effect quality (a batch with its lightmap applied adds
    // "LGT_TEXTURE").
    static K7EffectStaticFeatures GetBatchStaticFeatures(const K7MeshData& mesh, const K7MeshBatch& batch,
                                                         int32_t effectQuality, bool lightmapped);
    // The material pass each program slot draws with at the effect quality:
    // its effect type and material key (type -1: no program). The mask of the
    // slots that have one.
    static uint32_t GetBatchPasses(const K7MaterialInstance& material, int32_t effectQuality,
                                   BatchPass passes[eProgram_Count]);
    // The dynamic features a batch's blend mode gives its draws: alpha test
    // for the alpha-test modes, with MSAA alpha test under an MSAA type.
    static uint32_t GetBatchEffectFeatures(int32_t blendMode, int32_t antialiasType);
    // The line kinds a batch's line generation adds to its features.
    static uint32_t GetBatchLineFeatures(const K7MaterialInstance& material);
    // The object's switches that decide which of a batch's programs its draws
    // take, for the slots in `programSlots` (bit n: slot n has a program).
    // The depth path is the opaque one, taken in views that ask for the
    // G-buffer when the batch has a G-buffer program.
    BatchDrawSwitches GetBatchDrawSwitches(int32_t batchSet, const K7MaterialInstance& material,
                                           uint32_t programSlots) const;
    // "DECAL_APPLY": what a main view adds to the draws of an object without a
    // skeleton near its camera.
    static constexpr uint32_t kFeatureDecalApply = 0x1000;
    // Every program the draws of a batch of `batchSet` can ask for with this
    // object's switches at the effect quality, each once, in views that add no
    // features of their own but the decal apply a main view gives an object
    // without a skeleton near it. The mesh builder lists them as the mesh's
    // effect preloads.
    void GetBatchProgramRequests(int32_t batchSet, const K7MaterialInstance& material, int32_t effectQuality,
                                 bool skeleton, std::vector<BatchProgramRequest>* out) const;
    // The facing world matrix of a camera-facing object.
    Matrix4 GetFacingWorldMatrix(Camera* camera) const;
    // Test double's entry: the engine never calls this; tests inject a recorder of the draws and dispatches.
    static void SetDrawRecorder(MeshDrawRecorder* recorder);
    static MeshDrawRecorder* GetDrawRecorder();
    // The combined pass mask of the instances and the lightmap permission
    // the programs were selected with; whether a batch then took its light
    // from a lightmap (a level with lightmap data and the mesh's lightmap
    // coordinates).
    uint32_t mPassMask = 0;
    bool mbSelectedLightmapPermission = false;
    bool mbSelectedLightmapped = false;
    bool mbProgramsSelected = false;
    // The level-of-detail metric of the last Render.
    float mLODMetric = 0.0f;
    JobHandleBase mPendingPreloads;

    // ---- Skinning (rendermeshskin.cpp) ----
    // Once per instance: the vertex-state instances of each vertex state.
    void CreateVertexStateInstances(MeshInstance& instance, RenderFrame* frame, const K7MeshData& mesh);
    // The compute inputs of `base` and the two output sets. False, with
    // nothing kept and one log line per instance, when the programs cannot
    // read an input or write an output (a missing usage bit or a format
    // they do not take): the instance then skins in another mode.
    bool CreateComputeSkinningStates(MeshInstance& instance, RenderFrame* frame, Ptr<K7GFXVertexState> output[2],
                                     K7GFXVertexState* base);
    // Mode 3 records the compute dispatch (nothing, logged once, without its
    // program); mode 2 uploads the bone rows, no group when the atlas is
    // full (the draw then goes in the bind pose); mode 1 launches the CPU
    // skinning job into the ring slot of the frame counter.
    SkinResult SkinLOD(const SkinLODContext& context, int32_t mode);
    // Colour states merged into meshes without colour
    // streams in place of the render utility's white colours
    // (RenderUtility::GetDefaultColorState, which the engine uses; null
    // returns to those).
    // Test double's entry: the engine never calls this; tests inject colour streams.
    static void SetDefaultColorStates(K7GFXVertexState* color0, K7GFXVertexState* color1);

    // ---- Line instances (rendermeshlines.cpp) ----
    // Whether the instance generates its lines this frame: its materials have
    // the line generation pass, the object's generate-lines key and the
    // scene's "Generate NPR Lines" are on, at quality level 0 with the render
    // feature "nprlines" and the line generation switch on.
    bool GeneratesLines(const MeshInstance& instance) const;
    // The distance past which a view gets no lines: the larger of the line
    // and alpha falloffs (the scene's values towards the object's by the
    // override weights), times the camera's field-of-view factor (1 without
    // a camera).
    float GetLineFalloffDistance(const Camera* camera) const;
    // For every retained view of kind 0, 5 or 6 within the falloff distance:
    // the indirect argument buffer, one generated-vertex state and one
    // parameter list per batch of batch set 0 (the generation inputs and
    // BufferMesh), and, in views with "Main_Lines", the dispatch clearing the
    // arguments ahead of generation. Sets the instance's lines-generated flag
    // when a view got buffers. Nothing without source positions or line data.
    void RenderMeshLineInstance(SceneRenderContext* renderParams, Camera* camera, MeshInstance& instance,
                                int32_t viewCount, SkeletonInstance* pose, K7GFXVertexState* vertexState,
                                MeshViewRecord* views, MeshLODInstance& lodInstance, const K7MeshLOD& lod);
    // The generation dispatch of batch `batchIndex` of set 0 in one view
    // (ordered after the clear), with the draw feature word and the line
    // features of the material added; `drawParameters` is the batch's draw
    // template list. Answers the batch's line index in the record, or -1
    // when nothing was dispatched (no buffers, no "Main_Lines" in the view
    // or the request, no lines this frame, no generation program, a
    // material without line switches, a batch past the arrays or without
    // its generated-vertex state).
    int32_t DispatchLineGeneration(SceneRenderContext* renderParams, MeshViewRecord& record, uint32_t requestMask,
                                   const MeshInstance& instance, int32_t batchIndex, const K7MeshBatch& batch,
                                   const TriangleSetInstance& set, const K7MaterialInstance& material,
                                   const K7EffectParameterList& drawParameters, uint32_t drawFeatures);
    // The indirect draw of a dispatched batch's lines into pass 16
    // ("ForceLinearDepth", program slot 11, the opaque depth path's states)
    // or 18 ("Main_Lines", slot 10): a copy of the template with the batch's
    // generated-vertex state, the record's arguments at line index x 20
    // bytes and the given sort key. Null on devices without compute work.
    GFXDrawCall* AddLineDraw(SceneRenderContext* renderParams, MeshViewRecord& record, int32_t passId,
                             int32_t lineIndex, int32_t batchIndex, const GFXDrawCall& drawTemplate,
                             const TriangleSetInstance& set, const K7MaterialInstance& material,
                             uint32_t drawFeatures, uint64_t sortKey);

    // ---- Seams (rendermesh.cpp) ----
    static void SetOcclusionServices(MeshOcclusionServices* services);
    static MeshOcclusionServices* GetOcclusionServices();
    static void SetLightServices(MeshLightServices* services);
    static MeshLightServices* GetLightServices();
    // Test double's entry: the engine never calls this; tests inject stand-ins for the object's own steps.
    static void SetDrawHooks(const MeshDrawHooks& hooks);
    static const MeshDrawHooks& GetDrawHooks();
    // The camera user-input flag: `enabled` and the preference 0xC85AE6F23CEF6EEF.
    static void SetCameraUserInputEnabled(bool enabled);
    static bool IsCameraUserInputEnabled();
    // The preference's value (tests; the preferences bind it otherwise).
    // Test double's entry: the engine never calls this; tests set the preference.
    static void SetCameraUserInputPreference(bool on);

    // ---- Fields ----
    // The three fields of the per-frame check, side by side in one 16-byte
    // block: the object's alignment is 16, so the block never straddles a
    // cache line and the early return touches one line of the object. The
    // lighting model follows the quality level directly (IsPreparedFor reads
    // both as one word; rendermesh.cpp checks the layout).
    alignas(16) bool mbPreparedToDraw = false;
    int32_t mQualityLevel = 5;
    int32_t mLightingModel = -1;
    Handle<D3DMesh> mhMesh;
    DCArray<Handle<D3DMesh>> mMeshList;
    std::vector<std::unique_ptr<MeshInstance>> mMeshInstanceList;
    Ptr<Agent> mpAgent;
    std::vector<std::unique_ptr<TextureInstance>> mTextureInstances;
    // Reserved before set-up: callbacks hold the instances' addresses.
    std::vector<K7MaterialInstance> mMaterialInstances;
    DCArray<LightGroupInstance> mLightGroupInstances;
    // The stored form of the mesh and texture instances: the live ones stay
    // behind pointers (callbacks hold their addresses), so the description
    // lists these arrays, which a walk meets empty at run time.
    DCArray<MeshInstance> mStoredMeshInstances;
    DCArray<TextureInstance> mStoredTextureInstances;
    // Light-group names by material group, as a tool stores them.
    Map<Symbol, Symbol> mLightGroups;
    std::vector<K7LightEnvGroupInstance> mLightEnvGroupInstances;
    int32_t mLightEnvSelectionOfGroup[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    Ptr<K7EffectParameterBuffer> mpObjectParameterBuffer;
    Ptr<K7EffectParameterBuffer> mpMaterialParameterBuffer;
    // Replaced on every rebuild by BuildBatchParameters.
    Ptr<K7EffectParameterBuffer> mpBatchParameterBuffer;
    // The bounds the skeleton's bounds update starts from.
    BoundingBox mSkeletonBoundingBox;
    Sphere mSkeletonBoundingSphere;
    ByteBuffer mMaterialStore;
    uint32_t mMaterialParameterWords = 0;
    uint32_t mPreShaderWords = 0;
    Set<Handle<PropertySet>> mInheritedParents;
    uint32_t mMaterialPasses = 0;
    uint32_t mMaterialDataFlags = 0;
    uint32_t mMaterialDataFlags2 = 0;
    uint32_t mMaterialFeatures = 0;
    float mLODScale = 1.0f;
    int32_t mLODBias = 0;
    Sphere mBoundingSphere;
    Sphere mSecondSphere;
    BoundingBox mBoundingBox;
    bool mbDraw = true;
    bool mbCameraFacing = false;
    CameraFacingTypes mCamFacingType{0};
    bool mbZTest = true;
    bool mbZWrite = true;
    bool mbZWriteAlpha = false;
    bool mbZ3DAlpha = false;
    ZTestFunction mZFunc;
    bool mbColorWrite = true;
    bool mbCulling = true;
    bool mbForceAsAlpha = false;
    bool mbHasGlow = false;
    bool mbHasAlpha = false;
    bool mbMotionBlur = true;
    float mObjectScale = 1.0f;
    Vector3 mAxisScale{1.0f, 1.0f, 1.0f};
    Vector3 mCombinedScale{1.0f, 1.0f, 1.0f};
    float mMaxScale = 1.0f;
    bool mbScaledUp = false;
    Color mConstantEmission{0.0f, 0.0f, 0.0f, 1.0f};
    EnumRenderMaskWrite mRenderMaskWrite;
    EnumRenderMaskTest mRenderMaskTest;
    bool mbDrawnLastFrame = true;
    Symbol mProbeBoneName;
    Node* mpProbeBoneNode = nullptr;
    Symbol mLightRigName;
    void* mpLightRig = nullptr;
    uint32_t mLightEnvGroupMask = 0;
    EnumK7LightEnvGroup mLightEnvGroup{0};
    FlagsK7LightEnvGroupSet mLightEnvGroupSet;
    uint32_t mUsedGroupMask = 0;
    // Set while any of the object's materials casts shadows (kept by the
    // material layout and the materials' cast-shadow key); scene lights
    // take only such objects as casters.
    bool mbCastShadows = false;
    bool mbReceiveShadowsNew = true;
    // The caster's and the receiver's light tests and light filters (a set
    // filter keeps every scene light's shadow off the object).
    LightTest mCastLightTest;
    LightTest mReceiveLightTest;
    bool mbCastLightFilter = false;
    bool mbReceiveLightFilter = false;
    bool mbRecieveShadowsDecal = false;
    bool mbRecieveShadowsDoublesided = false;
    float mRecShadowsIntensity = 1.0f;
    bool mbFogOverride = false;
    bool mbFogEnabled = false;
    Color mFogColor{1.0f, 1.0f, 1.0f, 1.0f};
    float mFogNear = 10.0f;
    float mFogFar = 100.0f;
    bool mbFXColorActive = false;
    bool mbRenderToonOutline = true;
    bool mbOverrideToonOutlineColor = false;
    Color mToonOutlineColor{0.0f, 0.0f, 0.0f, 1.0f};
    float mNPRLineFalloff = 25.0f;
    float mNPRLineBias = 0.0f;
    float mNPRLineFalloffBiasOverride = 0.0f;
    float mNPRLineAlphaFalloff = 25.0f;
    float mNPRLineAlphaBias = 0.0f;
    float mNPRLineAlphaFalloffBiasOverride = 0.0f;
    bool mSSLineEnable = true;
    float mAlphaStreamValue = -1.0f;
    float mAlphaMultiply = 1.0f;
    bool mbConstantAlpha = false;
    Transform mNodeTransform;
    Matrix4 mWorldMatrix;
    Matrix4 mInverseWorldMatrix;
    Matrix4 mPreviousWorldMatrix;
    int32_t mTransformState = 1;
    EnumMeshDebugRenderType mDebugRender;
    bool mbDebugRenderBoneBounds = false;
    bool mbShowNormals = false;
    bool mbShowTangents = false;
    bool mbShowBitangents = false;
    bool mbShowBounds = false;
    Vector3 mOffsetPosition{0.0f, 0.0f, 0.0f};
    Vector3 mOffsetScale{1.0f, 1.0f, 1.0f};
    MeshSceneEnlightenData mEnlightenData;
    std::vector<std::unique_ptr<LegacyTextureAnimatedValues>> mLegacyTextureValues;
    Map<Symbol, Handle<K7Texture>> mTextureOverridesByName;
    Map<int, Handle<K7Texture>> mTextureOverridesByIndex;
    Set<Symbol> mClearedTextureNames;
    K7MaterialTextureOverrides mMaterialOverrides;
    // The option keys without a member of their own.
    bool mbForceLinearDepth = false;
    bool mbAfterPostEffects = false;
    bool mbAfterAntialiasing = false;
    bool mbResetLightGroups = false;
    float mBrushScale = 1.0f;
    float mBrushNearDetailBias = 0.0f;
    float mBrushFarDetailBias = 0.0f;
    bool mbBrushPerVertex = false;
    bool mbBrushOffset = false;
    bool mbAmbientLightEnable = false;
    bool mbReflectionEnable = false;
    float mLightingDirtyFloat = 1.0f;
    float mReflectionIntensity = 1.0f;
    bool mbSceneDepthRange = false;
    float mMaterialValue = 0.0f;
    float mPreviousMaterialValue = 0.0f;
    Color mDiffuseColor{1.0f, 1.0f, 1.0f, 1.0f};
    bool mbGenerateLines = true;
    float mVisibilityQueryValue = 1.0f;
    float mEnvShadowCasterValue = 1.0f;
    bool mbRebuildRequest = true;
    bool mbAntialiasedAlpha = false;
    bool mbEnvShadowCaster = true;
    // The skeleton bounds job: the frames of the last launch and of the last
    // launch with culling, and the job of that frame (frame heap: read only
    // while the culling stamp is the current frame).
    uint32_t mBoundsJobFrame = ~0u;
    uint32_t mBoundsJobCullFrame = ~0u;
    Job* mpBoundsJob = nullptr;
    // The light probe: the node chosen on first use, the offset from it, the
    // last sampled position and the sample.
    const void* mpProbeSkeleton = nullptr;  // the skeleton instance the probe bone was found in
    Vector3 mProbeOffset{0.0f, 0.0f, 0.0f};
    Vector3 mLastProbePosition{0.0f, 0.0f, 0.0f};
    std::unique_ptr<MeshLightProbeSample> mpProbeSample;

    QV_POOLED_ALLOCATION();

private:
    friend struct RenderObject_MeshKeys;
    void RegisterKeyCallbacks(PropertySet* props);
    bool RebuildRenderData(RenderFrame* frame, bool collect, PropertySet::TargetSet* targets);
    void AddMeshInstance(RenderFrame* frame, const Handle<D3DMesh>& handle, std::set<D3DMesh*>& wanted,
                         PropertySet::TargetSet& targets);
    void PrepareMeshInstance(MeshInstance& instance, RenderFrame* frame, PropertySet::TargetSet& targets);
    void ReleaseMeshInstance(MeshInstance& instance);
    Handle<PropertySet> GetFlaggedProps() const;
    void ApplyLightmapData(const MeshSceneLightmapData& data);
    void SyncMaterialOverrides();
};

// A Ptr<RenderObject_Mesh> is a plain pointer: the agent's node owns its mesh object.
inline void PtrModifyRefCount(RenderObject_Mesh*, int) {}
// The type's name, its pointer's description and the set of meshes by
// address are the scene's (scenemeshes.h).
QV_META_DECLARE_TYPE(RenderObject_Mesh);
QV_DECLARE_CONTAINER(DCArray<Handle<D3DMesh>>);
QV_DECLARE_CONTAINER(Set<Handle<D3DMesh>>);
