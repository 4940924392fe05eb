// RenderObject_Mesh: the agent module that draws an agent's meshes. It is a
// listener of the agent's node and a category-1 render object; it mirrors
// the keys of "module_renderable.prop" into its fields (the changes are
// recorded as dirty bits and applied by the draw code once per frame), holds
// the texture overrides scripts set, and builds its draw data: one mesh
// instance per distinct mesh with its levels of detail and batches, the
// texture and material instances, the light-environment selections and the
// material parameter buffer (rendermeshinstances.cpp). Its per-frame update
// (transform, scale, bounds and their job, batch records, light probe,
// preloads: rendermeshupdate.cpp) and skinning set-up (vertex-state
// instances, compute, vertex-shader and CPU skinning: rendermeshskin.cpp)
// come before its draws.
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

#include "gameengine/core/bytebuffer.h"
#include "gameengine/core/color.h"
#include "gameengine/core/geometrytypes.h"
#include "gameengine/core/handle.h"
#include "gameengine/core/matrix4.h"
#include "gameengine/core/ptr.h"
#include "gameengine/core/symbol.h"
#include "gameengine/core/transform.h"
#include "gameengine/core/vector.h"
#include "gameengine/meta/dcarray.h"
#include "gameengine/meta/enumbase.h"
#include "gameengine/meta/map.h"
#include "gameengine/meta/metatype.h"
#include "gameengine/meta/node.h"
#include "gameengine/meta/set.h"
#include "gameengine/render/mesh/d3dmesh.h"
#include "gameengine/render/gfx/k7effectparameterlist.h"
#include "gameengine/render/gfx/effects/k7effectfeatures.h"
#include "gameengine/render/gfx/k7effectparametertable.h"
#include "gameengine/render/gfx/k7texture.h"
#include "gameengine/render/lights/lightgroupinstance.h"
#include "gameengine/render/materials/k7lightselection.h"
#include "gameengine/render/materials/k7materialinstance.h"
#include "gameengine/render/gfx/renderconfig.h"
#include "gameengine/render/renderobjects/meshskinning.h"
#include "gameengine/render/pipeline/rendermasktypes.h"
#include "gameengine/render/pipeline/renderobjectinterface.h"
#include "gameengine/scene/agentmodules.h"

class Agent;
class AnimationMixerBase;
class Camera;
class K7GFXBuffer;
class RenderView;
class SceneRenderContext;
class SceneLight;
struct GFXDrawCall;
class AnimationValueInterfaceBase;
class BoneMatrixAtlas;
struct GFXDispatch;
struct K7EffectCacheProgram;
struct K7EffectParameterList;
class RenderPass;
class PlaybackController;
class K7EffectParameterBuffer;
class K7EffectParameterGroup;
class K7OcclusionMeshData;
struct K7OcclusionQuery;
struct K7OcclusionQueryDesc;
class ResourceConcreteLocation;
class SkeletonInstance;
class Camera;
class K7GFXBuffer;
class K7GFXVertexState;
class RenderView;
struct GFXDispatch;
struct GFXDrawCall;

// ---- The value types of the mesh keys ----

struct CameraFacingTypes {
    int32_t mCameraFacingType = 0;
    friend bool operator==(const CameraFacingTypes&, const CameraFacingTypes&) = default;
};

struct ZTestFunction {
    int32_t mZTestType = 4;
    friend bool operator==(const ZTestFunction&, const ZTestFunction&) = default;
};

struct EnumRenderMaskWrite : EnumBase {
    enum : int32_t { eRenderMaskWrite_None = 1, eRenderMaskWrite_Set = 2, eRenderMaskWrite_Clear = 3 };
    int32_t mVal = eRenderMaskWrite_None;
    friend bool operator==(EnumRenderMaskWrite a, EnumRenderMaskWrite b) { return a.mVal == b.mVal; }
};

struct EnumMeshDebugRenderType : EnumBase {
    enum : int32_t { eMeshRender_Solid = 1, eMeshRender_Wirefame = 2 };
    int32_t mVal = eMeshRender_Solid;
};

// Bit n stands for light-environment group n ("Group0" 0x1 .. "Ambient Group3" 0x80000).
struct FlagsK7LightEnvGroupSet {
    uint32_t mFlags = 0;
    friend bool operator==(const FlagsK7LightEnvGroupSet&, const FlagsK7LightEnvGroupSet&) = default;
};

struct MeshSceneLightmapData {
    struct Entry {
        Symbol mMeshName;
        int32_t mLODIndex = 0;
        int32_t mLightQuality = 2;
        Vector2 mTextureScale{1.0f, 1.0f};
        Vector2 mTextureOffset{0.0f, 0.0f};
        int32_t mTexturePage = 0;
    };
    DCArray<Entry> mEntries;
    DCArray<int32_t> mStationaryLightIndices;
    uint32_t mFlags = 0;
};

struct MeshSceneEnlightenData {
    enum : uint32_t { eMeshSceneEnlightenFlag_ProbeLit = 1 };
    Symbol mSystemName;
    Vector4 mUVTransform{1.0f, 1.0f, 0.0f, 0.0f};
    uint32_t mFlags = 0;
};

// One light-environment group the object takes part in: its lights selection.
// A copy adds one reference to the selection's lights buffer (an assignment
// gives up the one it held) and destruction releases it; a copy is attached
// to no light manager.
struct K7LightEnvGroupInstance {
    ObjectLightSelection mSelection;
    int32_t mGroup = -1;

    K7LightEnvGroupInstance() = default;
    K7LightEnvGroupInstance(const K7LightEnvGroupInstance& other);
    K7LightEnvGroupInstance& operator=(const K7LightEnvGroupInstance& other);
    ~K7LightEnvGroupInstance();
};


// ---- Keys without text, by their Symbol values ----
inline constexpr Symbol kMeshKeyMeshList = Symbol(0x35295C4882D6F1DAull);
inline constexpr Symbol kMeshKeyAlphaMultiply = Symbol(0xAEF3248F77DD875Eull);
inline constexpr Symbol kMeshKeyToonOutline = Symbol(0xBD7A6684923C1BB5ull);
inline constexpr Symbol kMeshKeyToonOutlineColor = Symbol(0xE19CAF7906D51210ull);
inline constexpr Symbol kMeshKeyOverrideToonOutlineColor = Symbol(0xC93DC4F1D9C332D0ull);
inline constexpr Symbol kMeshKeyNPRLineFalloff = Symbol(0x45089F9DD9D1918Bull);
inline constexpr Symbol kMeshKeyNPRLineBias = Symbol(0x1D5330902F0513FBull);
inline constexpr Symbol kMeshKeyNPRLineFalloffBiasOverride = Symbol(0x346B1046A1B29CFEull);
inline constexpr Symbol kMeshKeySSLineEnable = Symbol(0x81A74BC48A5B3411ull);
inline constexpr Symbol kMeshKeyConstantEmission = Symbol(0x3FA7CB85A838EDF7ull);
inline constexpr Symbol kMeshKeyConstantEmissionAlpha = Symbol(0x23CE88E89B8A7C03ull);
inline constexpr Symbol kMeshKeyForceLinearDepth = Symbol(0x9A5E5392E33618B0ull);
inline constexpr Symbol kMeshKeyAfterPostEffects = Symbol(0xA8917024B578A407ull);
inline constexpr Symbol kMeshKeyAfterAntialiasing = Symbol(0x8938AC8EF4CE0384ull);
inline constexpr Symbol kMeshKeyLockTransform = Symbol(0x17FA81336941D61Eull);
inline constexpr Symbol kMeshKeyCategoryOptionA = Symbol(0x569FCDF2A0C1909Cull);
inline constexpr Symbol kMeshKeyCategoryOptionB = Symbol(0x17D5FAC2ECB0C177ull);
inline constexpr Symbol kMeshKeyRenderMaskWrite = Symbol(0x1046C0EA2B07292Cull);
inline constexpr Symbol kMeshKeyRenderMaskTest = Symbol(0xFC52194295602381ull);
inline constexpr Symbol kMeshKeyResetLightGroups = Symbol(0x0614170E707FC700ull);
inline constexpr Symbol kMeshKeyBrushScale = Symbol(0xD8781A89EC61A52Bull);
inline constexpr Symbol kMeshKeyBrushNearDetailBias = Symbol(0x6E7DF02AC553D593ull);
inline constexpr Symbol kMeshKeyBrushFarDetailBias = Symbol(0xD3435E6AE44DAA32ull);
inline constexpr Symbol kMeshKeyBrushPerVertex = Symbol(0xA8161638015F1287ull);
inline constexpr Symbol kMeshKeyBrushOffset = Symbol(0xD7959CABAE0CE1AAull);
inline constexpr Symbol kMeshKeyAmbientLightEnable = Symbol(0xEAF8071864C15DD5ull);
inline constexpr Symbol kMeshKeyReflectionEnable = Symbol(0x006A498666CA1C03ull);
inline constexpr Symbol kMeshKeyProbeBoneName = Symbol(0x96FAD3DB44E7B86Dull);
inline constexpr Symbol kMeshKeyLightingDirtyFloat = Symbol(0x8399916DBA021EA1ull);
inline constexpr Symbol kMeshKeyReflectionIntensity = Symbol(0x4650BC8D523131F2ull);
inline constexpr Symbol kMeshKeySceneDepthRange = Symbol(0x35B3E314DBC20D7Dull);
inline constexpr Symbol kMeshKeyLODScale = Symbol(0x8A7FA0E73B719005ull);
inline constexpr Symbol kMeshKeyLODBias = Symbol(0x51D5B83844E16469ull);
inline constexpr Symbol kMeshKeyMaterialValue = Symbol(0x5D1169157DA037DAull);
inline constexpr Symbol kMeshKeyDiffuseColor = Symbol(0x209E9D1E85AAB89Bull);
inline constexpr Symbol kMeshKeyGenerateLines = Symbol(0xBE3F397946425C71ull);
inline constexpr Symbol kMeshKeyVisibilityQueryValue = Symbol(0x1172032423245828ull);
inline constexpr Symbol kMeshKeyEnvShadowCasterValue = Symbol(0xE4DB9FFA7620210Bull);
inline constexpr Symbol kMeshKeyRebuildRequest = Symbol(0x3B0E78BBE6416F32ull);
inline constexpr Symbol kMeshKeyAntialiasedAlpha = Symbol(0xBC10559C3FEA4037ull);
inline constexpr Symbol kMeshKeyLightEnvGroup = Symbol(0x81519BC9BA42FEA8ull);
inline constexpr Symbol kMeshKeyLightEnvGroupSet = Symbol(0x0D57C8B0B5D49447ull);
inline constexpr Symbol kMeshKeyEnvShadowCaster = Symbol(0x9563B3ACB13D5345ull);
inline constexpr Symbol kMeshKeyLightmapData = Symbol(0x15D3E1F1D7692817ull);
inline constexpr Symbol kMeshKeyEnlightenData = Symbol(0xC55F8064D4908C0Bull);
inline constexpr Symbol kMeshKeyLightRigName = Symbol(0xD0A61612BEB021DAull);
// In the module file without a callback of the object.
inline constexpr Symbol kMeshKeyModuleOnlyBool = Symbol(0x37124E09BF119821ull);
inline constexpr Symbol kMeshKeyModuleOnlyFloat = Symbol(0x96FAC740F229C787ull);
inline constexpr Symbol kMeshKeyLightmapUVGeneration = Symbol(0x488DBC06EB264EDEull);

// What the mesh's visibility queries carry: the agent's name, the query
// value, the flag set for a first view while the camera takes user input,
// the world sphere and the eight world corners.
struct MeshQueryDesc {
    Symbol mName;
    float mQueryValue = 1.0f;
    bool mbUserInput = false;
    Sphere mSphere;
    Vector3 mCorners[8];
};

// What the mesh asks of the frame builder's occlusion for the views of its
// list entry (each view's query set); the scene pipeline registers it.
// Without it the visibility set-up asks nothing.
class MeshOcclusionServices {
public:
    // The mesh's entries of one view, kept by the frame builder's view
    // entry: the object entry and the per-instance array.
    struct ViewEntry {
        K7OcclusionQuery* mpObjectEntry = nullptr;
        K7OcclusionQuery** mpInstanceEntries = nullptr;
        int32_t mInstanceCount = 0;
        int32_t mViewKind = 0;
    };
    virtual ~MeshOcclusionServices() = default;
    virtual ViewEntry* GetViewEntry(RenderObjectListEntry* entry, int32_t view) = 0;
    virtual K7OcclusionQuery* QueryObjectWithBox(int32_t view, const MeshQueryDesc& desc) = 0;
    // The set's fixed entries (1: always visible).
    virtual K7OcclusionQuery* GetEntry(int32_t view, uint8_t index) = 0;
    virtual K7OcclusionQuery* AddObjectQuery(int32_t view, const K7OcclusionMeshData* mesh, const Matrix4& world) = 0;
    virtual K7OcclusionQuery* QueryObject(int32_t view, const MeshQueryDesc& desc) = 0;
    // Frame-heap room for one entry per mesh instance.
    virtual K7OcclusionQuery** AllocateInstanceEntries(int32_t view, int32_t count) = 0;
    // "May be visible": pending results count as visible.
    virtual bool IsNotHidden(K7OcclusionQuery* query) = 0;
    virtual bool WaitForResults(K7OcclusionQuery* query) = 0;
};

// What a mesh copies of its cinematic light rig.
struct MeshRigValues {
    float mIntensityCinLight = 0.0f;
    float mIntensityEnvLight = 1.0f;
    float mEnlightenIntensity = 1.0f;
    float mEnlightenSaturation = 1.0f;
    uint32_t mFlags = 0;
};

// What the mesh asks of lighting (the scene's light manager and its
// cinematic light rigs); the lighting area registers it. Without it no
// selection is attached and no rig is found.
// GPU instance slots of a frame's shadow casters (the light scene's chunks):
// the CPU-written batch data (32 bytes per instance), the indirect-draw and
// instance-start buffers, the first argument and instance index, the count.
struct MeshShadowInstances {
    uint8_t* mpBatchData = nullptr;
    K7GFXBuffer* mpIndirectDraw = nullptr;
    K7GFXBuffer* mpInstanceStart = nullptr;
    uint32_t mFirstArgument = 0;
    uint32_t mFirstInstance = 0;
    uint32_t mCount = 0;
};

class MeshLightServices {
public:
    virtual ~MeshLightServices() = default;
    virtual void Attach(Scene* scene, RenderObject_Mesh* mesh, int32_t group, ObjectLightSelection* selection) = 0;
    virtual void Detach(Scene* scene, RenderObject_Mesh* mesh, ObjectLightSelection* selection) = 0;
    virtual void BindParameters(ObjectLightSelection* selection, K7EffectParameterGroup* group) = 0;
    // The rig's mesh set lost the mesh.
    virtual void LeaveRig(void* rig, RenderObject_Mesh* mesh) = 0;

    // The frame's light scene, as the frame render asks it (the render
    // parameters' light frame; neutral answers without a light scene).
    // The object's group in the light scene; -1 for none.
    virtual int32_t FindLightGroup(void* lightFrame, RenderObject_Mesh* mesh);
    virtual int32_t GetLightGroupCount(void* lightFrame);
    virtual bool HasShadowVolumes(void* lightFrame);
    // Writes the object's BufferShadowVolume block.
    virtual void FillShadowVolume(void* lightFrame, int32_t group, const Vector3& center, float radius, float* block);
    // The light scene has shadow data for the group.
    virtual bool HasGroupShadows(void* lightFrame, int32_t group);
    // The parameters of light group `group` (0..19) of the object's group
    // index `row` that a batch of batch set 0 draws with, added to the list.
    virtual void AddGroupParameters(void* lightFrame, int32_t row, int32_t group, LinearHeap* heap,
                                    K7EffectParameterList* list);
    // What view `view` of the frame lights light group `group` with (its
    // light grid, depth bins and BufferLightEnvView block, the frame's
    // lights buffer and local shadow atlas), added to the list of a batch
    // of batch set 0 drawn in that view; nothing for a view the light scene
    // did not cluster.
    virtual void AddViewParameters(void* lightFrame, RenderView* view, int32_t group, LinearHeap* heap,
                                   K7EffectParameterList* list);
    // n instance slots for shadow draws recorded by `frame` into `pass` (the
    // culling dispatch goes there); false without a light scene.
    virtual bool ReserveShadowInstances(void* lightFrame, RenderFrame* frame, LinearHeap* heap, RenderPass* pass,
                                        uint32_t n, MeshShadowInstances& out);
    // The rig's traced-shadow slot (1..31) in the frame; 0 for none.
    virtual int32_t AddRigShadowLights(void* lightFrame, void* rig, const Matrix4& view);
    // The shadow views of the frame's local light maps the mesh casts into
    // (drawn after the views of its list); null for none.
    virtual const RenderObjectViewList* GetShadowCasterViews(void* lightFrame, RenderObject_Mesh* mesh);
    // A cinematic light rig by name (a counted reference the mesh keeps; it
    // joins the rig's mesh set); null when the scene has none of that name.
    virtual void* FindRig(Scene* scene, Symbol name, RenderObject_Mesh* mesh);
    // The rig's four intensities and its flags (bit 0 shadows, bits 16 to 18
    // the quality mask).
    virtual void GetRigValues(void* rig, MeshRigValues& values);
    // The object moved or turned: the selection's chosen lights are cleared
    // and it selects again next frame. Nothing until lighting registers.
    virtual void Invalidate(ObjectLightSelection*) {}
    // The frame's choice of the selection's local lights for the object of
    // group index `row` whose bounds are the sphere (`centre`, `radius`),
    // written into its lights block when it changed. Nothing without a
    // light scene.
    virtual void UpdateSelection(void* /*lightFrame*/, ObjectLightSelection*, RenderFrame*, int32_t /*row*/,
                                 const Vector3& /*centre*/, float /*radius*/) {}
    // The scene's indirect-lighting system of that name (whose
    // "EnlightenTexture" the mesh samples); null when there is none.
    virtual void* FindIndirectLightingSystem(Scene*, Symbol) { return nullptr; }
    // The system's irradiance texture ("EnlightenTexture"), marked used in
    // the frame; null when the system has none.
    virtual K7Texture* GetIndirectLightingTexture(void*, RenderFrame*) { return nullptr; }
    // Starts the object's BufferLightAmbient block of light-environment
    // group `group` (0..19) with the light scene's ambient data; zeros
    // without a light scene.
    virtual void FillAmbientBlock(void* lightFrame, int32_t group, float* block);
    // The scene's indirect-lighting runtime, whose probe sets' coefficient
    // tables the light probe sums (MeshProbeServices::GetCoefficientTable);
    // null when the scene has none.
    virtual void* FindIndirectLightingScene(Scene*) { return nullptr; }
};

// Replacements for what the object starts itself, for tests only: the
// bounds job of PrepareDrawJobs (with its cull flag; null: the object's
// LaunchBoundsJob) and a step after the batch parameters of a rebuild (null: none).
struct MeshDrawHooks {
    void (*mpLaunchBoundsJob)(RenderObject_Mesh* mesh, RenderObjectJobList* jobList, bool cull) = nullptr;
    void (*mpBuildBatchParameters)(RenderObject_Mesh* mesh) = nullptr;
};

// Where the mesh's draws and compute dispatches go. Without a recorder a
// draw goes into the view's pass (RenderView::AddDrawCallToPass), only when
// it has a program, and a dispatch into the frame's compute list; tests
// record them, program or not, with the program slot and the feature word
// each program was chosen with. AddDraw
// answers the recorded copy (or null), which the draw code then completes
// in place: program, render-state changes and sort key.
class MeshDrawRecorder {
public:
    virtual ~MeshDrawRecorder() = default;
    virtual GFXDrawCall* AddDraw(RenderView* view, int32_t pass, int32_t slot, uint32_t features,
                                 const GFXDrawCall& draw) = 0;
    virtual GFXDispatch* AddDispatch(RenderView* view, int32_t slot, const GFXDispatch& dispatch) = 0;
};

// ---- Light probes (the lighting area registers the probe data) ----

// What a probe sample leaves the object: the weights and entry indices of
// the probe pairs it blends, the twelve coefficients (three float4 rows)
// the probe data gave, and the scale rows the refresh applies.
struct MeshLightProbeSample {
    Vector4 mScale[3] = {{1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}};
    float mCoefficients[12] = {};
    float mWeights[4] = {};
    int32_t mIndices[4] = {-1, -1, -1, -1};
    int32_t mPairCount = 0;
};

// An indirect-lighting system's shared coefficient table: entries of twelve
// floats. Counted: the render thread holds a reference while it sums, and
// the last reference frees it.
class MeshProbeCoefficientTable {
public:
    std::vector<float> mEntries;  // 12 a entry
    uint32_t EntryCount() const { return uint32_t(mEntries.size() / 12); }
    int32_t ModifyRefCount(int32_t delta) {
        const int32_t now = mRefCount.fetch_add(delta, std::memory_order_acq_rel) + delta;
        if (now == 0) delete this;
        return now;
    }

private:
    std::atomic<int32_t> mRefCount{0};
};
inline void PtrModifyRefCount(MeshProbeCoefficientTable* table, int delta) { table->ModifyRefCount(delta); }

// The probe data of a tile or scene and what the lighting area does with
// it. Without services no probe data is found and the sample stays as it was.
class MeshProbeServices {
public:
    virtual ~MeshProbeServices() = default;
    // The probe data of the object's environment tile, else the scene's
    // (then the identity transform); null when there is none.
    virtual void* GetProbeData(RenderObject_Mesh* mesh, Transform* transform) = 0;
    virtual void Sample(void* data, const Vector3& position, MeshLightProbeSample* sample) = 0;
    // True when the refresh for the light group row changed the sample.
    virtual bool Refresh(void* data, int32_t lightGroupRow, MeshLightProbeSample* sample) = 0;
    // The system's coefficient table for the data; null when it has no entry.
    virtual MeshProbeCoefficientTable* GetCoefficientTable(void* system, void* data) = 0;
};

// The effect cache's entries the mesh uses, replaceable (a test-only hook)
// so that the recorded work can be checked without programs. By default the
// engine's cache (null and false without one).
struct MeshEffectHooks {
    K7EffectCacheProgram* (*mpGetProgramByType)(RenderFrame* frame, int32_t type, const char* name) = nullptr;
    bool (*mpPreloadEffect)(int32_t type, const K7EffectFeatures& features, uint64_t materialKey,
                            JobHandleBase* handle) = nullptr;
};

class RenderObject_Mesh : public NodeListener, public RenderObjectInterface {
public:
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

    struct TriangleSetInstance {
        uint32_t mEffectFeatures = 0;
        K7EffectParameterMask mParameterMask;
        K7EffectParameterGroup* mpParameterGroup = nullptr;
        K7RenderStateBlock mRenderState;
        void* mPrograms[12] = {};
        int32_t mLightGroupIndex = -1;
        uint32_t mDirty = 0x1FF;
    };

    struct MeshLODInstance {
        MeshLODInstance() = default;
        // A copy has a parameter block of its own holding the same bytes.
        MeshLODInstance(const MeshLODInstance& other);
        MeshLODInstance& operator=(const MeshLODInstance& other);
        MeshLODInstance(MeshLODInstance&&) noexcept = default;
        MeshLODInstance& operator=(MeshLODInstance&&) noexcept = default;

        Sphere mBoundingSphere;
        BoundingBox mBoundingBox;
        std::vector<TriangleSetInstance> mBatches[2];
        ByteBuffer mParameterStore;
        int32_t mVertexStateIndex = 0;
        int32_t mLineAttributes[2][3] = {};
        int32_t mLineAttributeCount = 0;
        uint32_t mLineAttributeHash = 0;
        std::vector<Symbol> mBones;
        K7EffectParameterMask mParameterMask;
        K7EffectParameterGroup* mpParameterGroup = nullptr;
        int16_t mConstantPool = -1;
        int16_t mConstantIndex = -1;
        int32_t mConstantSlot = -1;
        float mConstantScale[2] = {};
        float mDetailThreshold = 0.0f;
        uint32_t mFlags = 0;
        // The lightmap this level draws with.
        bool mbLightmap = false;
        float mLightmapFactor = 6.0f;
        Vector2 mLightmapScale{1.0f, 1.0f};
        Vector2 mLightmapOffset{0.0f, 0.0f};
        int32_t mLightmapPage = 0;
        // The level's per-pass slots, each {0, -1, 0} until a pass takes
        // it, and the pass mask (all nine passes open); copies carry both.
        struct PassSlot {
            int32_t mFirst = 0;
            int32_t mIndex = -1;
            int32_t mCount = 0;
        };
        PassSlot mPassSlots[32];
        uint32_t mPassMask = 511;
    };

    struct MeshVertexStateInstance {
        Ptr<K7GFXVertexState> mStates[14];
    };

    // The two animated values of one vertex animation, owned: a copy holds
    // clones of its own, a move takes them over.
    struct VertexAnimationInstance {
        VertexAnimationInstance() = default;
        VertexAnimationInstance(const VertexAnimationInstance& other);
        VertexAnimationInstance& operator=(const VertexAnimationInstance& other);
        VertexAnimationInstance(VertexAnimationInstance&& other) noexcept;
        VertexAnimationInstance& operator=(VertexAnimationInstance&& other) noexcept;
        ~VertexAnimationInstance();

        AnimationValueInterfaceBase* mpValues[2] = {nullptr, nullptr};
    };

    struct MeshInstance {
        MeshInstance() = default;
        // A copy shares the handles (one more lock each), the vertex states
        // and the mesh; it starts unprepared, watching no mesh, with skinning
        // buffers of its own made when it is prepared.
        MeshInstance(const MeshInstance& other);
        MeshInstance& operator=(const MeshInstance& other);

        // The visibility key's callback target.
        void SetVisible(bool visible) { mbVisible = visible; }

        Sphere mBoundingSphere;
        BoundingBox mBoundingBox;
        Handle<D3DMesh> mhMesh;
        // The mesh whose change list holds this object's callback for the
        // instance (set while prepared): taken off exactly there, whatever the
        // handle names by then.
        D3DMesh* mpWatchedMesh = nullptr;
        RenderObject_Mesh* mpOwner = nullptr;
        HandleLock<PropertySet> mhInstanceProps;
        HandleLock<PropertySet> mhMeshProps;
        DCArray<MeshLODInstance> mLODs;
        std::vector<MeshVertexStateInstance> mVertexStates;
        std::vector<int32_t> mTextureMap;
        std::vector<int32_t> mMaterialMap;
        uint32_t mMaterialPasses = 0;
        uint32_t mPassMask = 0;
        std::vector<int32_t> mBoneMap;
        HandleBase mhBoneMapSkeleton;
        BoundingBox mSkinnedBoundingBox;
        Sphere mSkinnedBoundingSphere;
        int32_t mLastLOD = -1;
        bool mbSkinned = false;
        bool mbPrepared = false;
        bool mbVisible = true;
        int32_t mLineDestinations[7] = {-1, -1, -1, -1, -1, -1, -1};
        bool mbLinesGenerated = false;
        DCArray<VertexAnimationInstance> mVertexAnimationInstances;
        // Skinning output, counters and buffers (rendermeshskin.cpp).
        K7MeshInstanceSkinning mSkinning;
    };

    struct TextureInstance {
        TextureInstance() = default;
        // A copy names the same owner and texture handle; it caches no
        // texture, so it holds no release callback.
        TextureInstance(const TextureInstance& other);
        TextureInstance& operator=(const TextureInstance& other);
        ~TextureInstance();

        // The texture, loaded and cached on first use.
        K7Texture* GetTexture();
        // Dirty 0x1C on the owner when the handle changes.
        void SetTexture(const Handle<K7Texture>& texture);
        // Lets go of the set's callbacks, the texture and the owner.
        void Detach(PropertySet* set);
        // The texture was reloaded or goes away.
        void OnTextureReleased(K7Texture* texture);

        RenderObject_Mesh* mpOwner = nullptr;
        BoundingBox mBoundingBox;
        Sphere mBoundingSphere;
        int32_t mTextureType = -1;
        Handle<K7Texture> mhTexture;
        K7Texture* mpTexture = nullptr;
        float mMaxObjAreaPerUVArea = 0.0f;
    };

    // The animated channels of one texture, each value mixed under its
    // controllers (rendermeshanimation.cpp).
    struct LegacyTextureAnimatedValues {
        static constexpr int32_t kChannelCount = 13;
        LegacyTextureAnimatedValues();
        ~LegacyTextureAnimatedValues();
        // A copy carries the names, the current values and the visibility;
        // the mixers stay with the record the controllers feed (a copy
        // starts without, an assigned record keeps its own). A move takes
        // them.
        LegacyTextureAnimatedValues(const LegacyTextureAnimatedValues& other);
        LegacyTextureAnimatedValues& operator=(const LegacyTextureAnimatedValues& other);
        LegacyTextureAnimatedValues(LegacyTextureAnimatedValues&&) noexcept;
        LegacyTextureAnimatedValues& operator=(LegacyTextureAnimatedValues&&) noexcept;

        // Matched against the texture an animation value names.
        Symbol mTarget;
        // The base of the published keys.
        Symbol mName;
        // "Move U" ... "Rotate Origin V", "Rotate".
        std::unique_ptr<AnimationMixerBase> mpChannels[kChannelCount];
        std::unique_ptr<AnimationMixerBase> mpTextureName;
        std::unique_ptr<AnimationMixerBase> mpVisibility;
        // The scales start at 1, every other channel at 0.
        float mCurrent[kChannelCount] = {0.0f, 0.0f, 1.0f, 1.0f};
        bool mbVisible = true;
    };
    // The channel names, in channel order.
    static const char* const kTextureChannelNames[LegacyTextureAnimatedValues::kChannelCount];
    // The channel of an animation kind (17 to 31): 0 to 12, 13 the texture
    // name, 14 the visibility; -1 for any other kind.
    static int32_t TextureChannelOfKind(int32_t kind);

    explicit RenderObject_Mesh(const Ptr<Scene>& scene);
    ~RenderObject_Mesh() override;
    RenderObject_Mesh(const RenderObject_Mesh&) = delete;
    RenderObject_Mesh& operator=(const RenderObject_Mesh&) = delete;

    // ---- Module ----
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
    void InvalidateMaterials(uint32_t flags) override;
    void PrepareForFrame(RenderFrame* frame) override;
    void Update(LinearHeap* frameHeap, RenderObjectListEntry* entry) override;
    void PrepareDrawJobs(RenderObjectJobList* jobList, LinearHeap* frameHeap, RenderObjectListEntry* entry,
                         bool afterVisibility) override;
    MetaClassDescription* GetMetaClassDescription() override;
    void* GetObject() override { return this; }

    // ---- Queries ----
    Handle<D3DMesh> GetFirstMeshHandle() const;
    int32_t GetMaterialCount();
    // Null for an index outside the list.
    K7MaterialInstance* GetMaterial(int32_t index);
    // Null when no instance draws the mesh or the batch is out of range.
    K7MaterialInstance* GetMaterialForMeshBatch(const Handle<D3DMesh>& mesh, int32_t batchIndex);
    K7MaterialInstance* FindMaterialByName(Symbol name);
    int32_t SelectLOD(float metric, const K7MeshData& lodTable) const;
    void GetWorldBoxCorners(RenderFrame* frame, Vector3* center, Vector3 corners[8], Sphere* sphere);
    // A scene light's caster record: the draw data built, the world box's
    // eight corners and their centre (rendermeshshadows.cpp).
    void GetShadowBounds(RenderFrame* frame, Vector3& centre, Vector3 corners[8]);
    // Whether a scene light reaches the object: through a light group the
    // object listens to that holds the light; an object in no group is
    // reached by every light.
    bool IsLitBy(const SceneLight* light) const;
    // For the environment-light shadow views: false when kMeshKeyEnvShadowCaster
    // keeps the mesh out; otherwise the draw data is built, pending texture
    // overrides applied, the programs chosen again when the shadow data is
    // stale or `lightmapPermission` differs from the last choice, and true
    // when a batch casts shadows.
    bool IsEnvironmentShadowCaster(RenderFrame* frame, bool lightmapPermission);
    // The light scene's caster test: visible this frame, "Render Cast
    // Shadows" or the environment shadow-caster key set, and, in a scene
    // item that draws baked light, not a mesh whose light is baked (its
    // programs chosen with lightmaps).
    bool CastsShadowThisFrame(bool bakedLighting) const;
    Sphere GetWorldBoundingSphere() const;
    void CollectMeshHandles(Set<Handle<D3DMesh>>& out, bool visibleOnly) const;
    MeshInstance* FindMeshInstance(Symbol meshName);
    SkeletonInstance* GetSkeletonInstance() const;

    // ---- Texture overrides (rendermeshprops.cpp) ----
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

    // ---- Draw data (rendermeshinstances.cpp) ----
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
    // makes everything again; another object changes nothing.
    void OnMeshObjectChanged(void* object);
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
    void UpdateConstantAlpha();
    void BindSkeleton(MeshInstance& instance, const HandleBase& skeleton);
    void LeaveCinematicLightRig();
    bool IsInLightGroupOf(const void*) const { return false; }
    // Constant alpha on and its product in [0, 1).
    bool IsAlphaFaded() const;
    // Hands the texture overrides to the material instances when they changed (dirty 0x100).
    void ApplyPendingTextureOverrides();
    // Meta operation 62: the draw data built, the drawn meshes' handles
    // recorded and each mesh's own collection run with the same walk.
    static int32_t MetaOperation_CollectHandles(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                                void* userData);

    // ---- Per-frame update (rendermeshupdate.cpp) ----
    // ORs the object's dirty bits into every level instance's flags and every
    // batch instance's dirty bits, so draw submission rebuilds what changed.
    void PropagateDirtyBits();
    // The object's bounds over its prepared instances, and one record per
    // batch of every level (its index in its set, start index, primitive
    // count, adjacency start, base index) in a new batch parameter buffer at
    // a stride of 64-word steps, each batch's group bound to its record. The
    // upload goes through the frame's resource updates (none without a
    // frame). Category 0x100000 marks an object with a skinned instance.
    void BuildBatchParameters(RenderFrame* frame);
    // The skinned bounds of the instance from the bones that carry vertices
    // and are mapped to a skeleton node: each bone's sphere centre placed by
    // its node's skinning matrix (row `mBoneMap[j]` of `matrices`, of which
    // there are `matrixCount`), radius kept. Stores the instance's skinned
    // box and sphere, merges them into the object's and answers the bones
    // counted. Without a loaded mesh, or with no bone counted, the object box
    // is left as it was.
    // Hands parameter stores that recorded frames may still read to the
    // deferred destroys of the render resources (freed at once without a
    // render thread).
    static void RetireParameterStores(std::vector<ByteBuffer>& stores);
    // The same for one store (an empty one is left alone); it is empty after.
    static void RetireParameterStore(ByteBuffer& store);
    static int32_t ComputeBoneBounds(MeshInstance& instance, const Matrix4* matrices, int32_t matrixCount,
                                     BoundingBox& objectBox, Sphere& objectSphere);

    // ---- Draw submission and frame render (rendermeshdraw.cpp, rendermeshrender.cpp) ----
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
    // One view an instance is drawn in, on the frame heap. Render fills the
    // fields up to the append flag; DrawMeshInstance copies them into its
    // own records, whose other fields start empty.
    struct MeshViewRecord {
        RenderView* mpView = nullptr;
        K7OcclusionQuery** mpOcclusionResults = nullptr;  // by mesh instance
        int32_t mOcclusionResultCount = 0;
        K7EffectParameterList mViewParameters;
        Vector4 mClipPlanes[6];
        int32_t mClipPlaneCount = 6;
        uint32_t mLightGroupMask = 0;  // 0: any group
        uint32_t mPassMask = 0;
        float mDepth = 0.0f;
        uint32_t mFeatureBits = 0;
        uint32_t mAllowedBits = 0x3FFFFFFF;
        bool mbAppend = false;
        // The view's pre-resolve layer: alpha batches below it draw before the resolve.
        int32_t mPreResolveLayer = -0x8000;
        // Line generation's.
        K7EffectParameterList* mpLineParameters = nullptr;
        K7GFXVertexState** mpLineVertexStates = nullptr;
        // The count of both line arrays (batches of batch set 0).
        int32_t mLineArrayCount = 0;
        // Five words of indirect draw arguments per batch of batch set 0.
        K7GFXBuffer* mpLineArguments = nullptr;
        K7GFXBuffer* mpShadowInstanceBuffer = nullptr;
        K7EffectParameterList mShadowParameters;
        int32_t mShadowInstanceOffset = 0;
        int32_t mLineBatchCounter = 0;
        int32_t mLineCount = 0;
    };
    // What all batches of one Render share (frame-local).
    struct ObjectDrawRecord {
        K7EffectParameterList mObjectParameters;
        uint32_t mAllowedFeatures = 0x3FFFFFFF;
        K7EffectParameterList mAmbientGroups[20];
        int32_t mLightingMode = 1;
        int32_t mMainViewRecord = -1;
        int32_t mLightGroupIndex = -1;
        uint32_t mLightFlags = 0;
        bool mbMotionBlur = false;
        bool mbBrush = false;
        // The light scene has shadow data for the object's group.
        bool mbGroupShadows = false;
    };
    // Light flags of the record.
    enum : uint32_t { eLightFlag_LockedTransform = 0x4000, eLightFlag_NoSkeleton = 0x8000 };

    // The view list is the one of the frame builder's list entry for the
    // object (the occlusion services find the views' records through it).
    void Render(RenderObjectViewList* viewList, SceneRenderContext* renderParams) override;
    void DrawMeshInstance(SceneRenderContext* renderParams, Camera* mainCamera, int32_t index, void* enlightenSystem,
                          ObjectDrawRecord& record, const MeshViewRecord* views, int32_t viewCount,
                          SkeletonInstance* skeleton, float metric);
    // What RenderMeshLODInstance hands each DrawTriangleSet.
    struct LODDrawContext {
        SceneRenderContext* mpParams = nullptr;
        RenderFrame* mpFrame = nullptr;
        LinearHeap* mpHeap = nullptr;
        ObjectDrawRecord* mpRecord = nullptr;
        MeshInstance* mpInstance = nullptr;
        MeshLODInstance* mpLOD = nullptr;
        const K7MeshLOD* mpSourceLOD = nullptr;
        const K7MeshData* mpMesh = nullptr;
        K7GFXVertexState* mpVertexState = nullptr;
        MeshViewRecord* mpViews = nullptr;
        int32_t mViewCount = 0;
        K7EffectParameterList mLODParameters;
        // Where every batch's draw list starts: the object's list with the
        // level's groups ahead of it, made once for the level's batches.
        K7EffectParameterList mBatchParameters;
        uint32_t mEnlightenFlag = 0;
        int32_t mSkinningMode = 0;
        int32_t mQualityLevel = 0;
        int32_t mAntialiasType = 0;
        bool mbComputeCapable = false;
        // The created programs the level's draws were answered with: asked for
        // again in the same frame, the effect cache would answer the same.
        struct ProgramMemo {
            void* mpEffect = nullptr;
            uint32_t mFeatures = 0;
            K7EffectCacheProgram* mpProgram = nullptr;
        };
        ProgramMemo mProgramMemo[4];
        uint32_t mProgramMemoNext = 0;
    };
    void RenderMeshLODInstance(LODDrawContext& context, uint32_t passMask, void* enlightenSystem);
    bool DrawTriangleSet(LODDrawContext& context, int32_t batchSet, uint32_t passMask, int32_t batchIndex);
    // The program of an effect's variant for a level's draw, through the
    // level's memo of created programs.
    static K7EffectCacheProgram* MemoProgramOf(LODDrawContext& context, void* effect, uint32_t features,
                                               const char* name);
    void SelectPrograms(int32_t effectQuality, bool lightmapPermission);
    bool SelectBatchPrograms(MeshInstance& instance, const K7MeshLOD& lod, const K7MeshBatch& batch,
                             TriangleSetInstance& batchInstance, const K7MeshData& mesh,
                             K7MaterialInstance* material, int32_t effectQuality, bool lightmapPermission);
    // The material instance a batch draws with; null for an index past the map.
    K7MaterialInstance* GetBatchMaterial(const MeshInstance& instance, const K7MeshBatch& batch);

    // What chooses a batch's programs, shared by the draws and the mesh
    // builder's preload lists. The static features a batch keys its programs
    // by at the effect quality (a batch with its lightmap applied adds
    // "LGT_TEXTURE").
    static K7EffectStaticFeatures GetBatchStaticFeatures(const K7MeshData& mesh, const K7MeshBatch& batch,
                                                         int32_t effectQuality, bool lightmapped);
    // The material pass each program slot draws with at the effect quality:
    // its effect type and material key (type -1: no program). The mask of the
    // slots that have one.
    struct BatchPass {
        int32_t mEffectType = -1;
        uint64_t mMaterialKey = 0;
    };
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
    struct BatchDrawSwitches {
        bool mbOutline = false;
        bool mbCaster = false;
        bool mbAlpha = false;
        bool mbAlphaDepthWrite = false;
        bool mbAlphaPrePass = false;
        bool mbLinearDepth = false;
        bool mbDepthPath = false;
    };
    BatchDrawSwitches GetBatchDrawSwitches(int32_t batchSet, const K7MaterialInstance& material,
                                           uint32_t programSlots) const;
    // "DECAL_APPLY": what a main view adds to the draws of an object without a
    // skeleton near its camera.
    static constexpr uint32_t kFeatureDecalApply = 0x1000;
    // One program a batch's draws ask the effect cache for.
    struct BatchProgramRequest {
        int32_t mSlot = 0;
        int32_t mEffectType = 0;
        uint64_t mMaterialKey = 0;
        uint32_t mDynamicFeatures = 0;
        bool operator==(const BatchProgramRequest&) const = default;
    };
    // Every program the draws of a batch of `batchSet` can ask for with this
    // object's switches at the effect quality, each once, in views that add no
    // features of their own but the decal apply a main view gives an object
    // without a skeleton near it. The mesh builder lists them as the mesh's
    // effect preloads.
    void GetBatchProgramRequests(int32_t batchSet, const K7MaterialInstance& material, int32_t effectQuality,
                                 bool skeleton, std::vector<BatchProgramRequest>* out) const;
    // Binds a material instance to a mesh material slot for an owner set and
    // sets it up at the quality level, as the object does for each slot.
    static void BindMaterialInstance(K7MaterialInstance& instance, const K7MeshMaterial& material,
                                     const Handle<PropertySet>& ownerProps, int32_t qualityLevel, bool fading,
                                     const K7MaterialTextureOverrides& overrides);
    // Lets go of the levels' shared constant blocks.
    static void ReleaseLODConstants(MeshInstance& instance);
    // The facing world matrix of a camera-facing object.
    Matrix4 GetFacingWorldMatrix(Camera* camera) const;
    static void SetDrawRecorder(MeshDrawRecorder* recorder);
    static MeshOcclusionServices* GetOcclusionServices();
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
    // Refreshes the cached world transform while its countdown runs: the
    // previous world matrix takes the current one, the matrices are rebuilt
    // from `world`, and a move or turn invalidates every light selection.
    void UpdateTransform(const Transform& world);
    // The effective scale (object x axis x offset scale per axis), its
    // largest absolute component and whether that exceeds 1.
    void UpdateScale();
    // The per-frame refresh of the object's state before its draws: the
    // transform from the agent's node, the light probe (with `probe` given),
    // and the dirty bits handed down when any are set.
    struct ProbeUpdate {
        bool mbLighting = false;
        int32_t mLightGroupRow = 0;
        float* const* mpCoefficients = nullptr;  // 20 entries of 24 floats, null where absent
        void* mpIndirectSystem = nullptr;
    };
    void UpdateFrameState(RenderFrame* frame, const ProbeUpdate* probe);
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
    // The level and where its skinning goes: the view's compute pass
    // (compute), the draw's parameter list and the bone atlas (vertex
    // shader), the base state (CPU), and the skeleton's skin matrices.
    struct SkinLODContext {
        RenderFrame* mpFrame = nullptr;
        MeshInstance* mpInstance = nullptr;
        MeshLODInstance* mpLODInstance = nullptr;
        const K7MeshLOD* mpLOD = nullptr;
        const K7MeshData* mpMesh = nullptr;
        RenderPass* mpComputePass = nullptr;
        K7EffectParameterList* mpParameters = nullptr;
        BoneMatrixAtlas* mpBoneAtlas = nullptr;
        K7GFXVertexState* mpBaseState = nullptr;
        const Matrix4* mpMatrices = nullptr;
        uint32_t mMatrixCount = 0;
    };
    // What SkinLOD recorded: the group it bound (compute: the dispatch's
    // own; vertex shader: the skinning group), the dispatch and its
    // BufferMesh block.
    struct SkinResult {
        K7EffectParameterGroup* mpGroup = nullptr;
        GFXDispatch* mpDispatch = nullptr;
        uint32_t* mpMeshBlock = nullptr;
    };
    // Mode 3 records the compute dispatch (nothing, logged once, without its
    // program); mode 2 uploads the bone rows, no group when the atlas is
    // full (the draw then goes in the bind pose); mode 1 launches the CPU
    // skinning job into the ring slot of the frame counter.
    SkinResult SkinLOD(const SkinLODContext& context, int32_t mode);
    // The job the bounds launch makes on the frame heap
    // (render/renderobjects/rendermeshjobs.h).
    class SkeletonAnimationJob;
    // The skeleton bounds job, parents first, once per frame.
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
    // A test double's entry: colour states merged into meshes without colour
    // streams in place of the render utility's white colours
    // (RenderUtility::GetDefaultColorState, which the engine uses; null
    // returns to those).
    static void SetDefaultColorStates(K7GFXVertexState* color0, K7GFXVertexState* color1);
    static void SetProbeServices(MeshProbeServices* services);
    // A test-only hook (MeshEffectHooks): the running engine keeps the effect cache's entries.
    static void SetEffectHooks(const MeshEffectHooks& hooks);
    static const MeshEffectHooks& GetEffectHooks();

    // ---- Line instances (rendermeshlines.cpp) ----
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

    // ---- Seams ----
    static void SetOcclusionServices(MeshOcclusionServices* services);
    static void SetLightServices(MeshLightServices* services);
    static MeshLightServices* GetLightServices();
    // A test-only hook (MeshDrawHooks): the running engine keeps the object's own steps.
    static void SetDrawHooks(const MeshDrawHooks& hooks);
    static const MeshDrawHooks& GetDrawHooks();
    // The camera user-input flag: `enabled` and the preference 0xC85AE6F23CEF6EEF.
    static void SetCameraUserInputEnabled(bool enabled);
    static bool IsCameraUserInputEnabled();
    // The preference's value (tests; the preferences bind it otherwise).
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
QV_META_TYPE_NAME(RenderObject_Mesh, "class RenderObject_Mesh");
QV_META_DECLARE_TYPE(RenderObject_Mesh);
// The meshes a scene and a light rig keep by address (nothing stored of them).
QV_META_DECLARE_TYPE(RenderObject_Mesh*);
QV_DECLARE_CONTAINER(Set<RenderObject_Mesh*>);
QV_META_TYPE_NAME(CameraFacingTypes, "struct CameraFacingTypes");
QV_META_DECLARE_TYPE(CameraFacingTypes);
QV_META_TYPE_NAME(ZTestFunction, "struct ZTestFunction");
QV_META_DECLARE_TYPE(ZTestFunction);
QV_ENUM_WRAPPER_META(EnumRenderMaskWrite, "struct EnumRenderMaskWrite");
QV_ENUM_WRAPPER_META(EnumMeshDebugRenderType, "struct EnumMeshDebugRenderType");
QV_META_TYPE_NAME(FlagsK7LightEnvGroupSet, "struct FlagsK7LightEnvGroupSet");
QV_META_DECLARE_TYPE(FlagsK7LightEnvGroupSet);
QV_META_TYPE_NAME(MeshSceneLightmapData::Entry, "struct MeshSceneLightmapData::Entry");
QV_META_DECLARE_TYPE(MeshSceneLightmapData::Entry);
QV_META_TYPE_NAME(MeshSceneLightmapData, "struct MeshSceneLightmapData");
QV_META_DECLARE_TYPE(MeshSceneLightmapData);
QV_META_TYPE_NAME(MeshSceneEnlightenData, "struct MeshSceneEnlightenData");
QV_META_DECLARE_TYPE(MeshSceneEnlightenData);
QV_DECLARE_CONTAINER(DCArray<Handle<D3DMesh>>);
QV_DECLARE_CONTAINER(Set<Handle<D3DMesh>>);
QV_DECLARE_CONTAINER(DCArray<MeshSceneLightmapData::Entry>);
QV_META_TYPE_NAME(RenderObject_Mesh::MeshInstance, "struct RenderObject_Mesh::MeshInstance");
QV_META_DECLARE_TYPE(RenderObject_Mesh::MeshInstance);
QV_META_TYPE_NAME(RenderObject_Mesh::MeshLODInstance, "struct RenderObject_Mesh::MeshLODInstance");
QV_META_DECLARE_TYPE(RenderObject_Mesh::MeshLODInstance);
QV_META_TYPE_NAME(RenderObject_Mesh::MeshVertexStateInstance, "struct RenderObject_Mesh::MeshVertexStateInstance");
QV_META_DECLARE_TYPE(RenderObject_Mesh::MeshVertexStateInstance);
QV_META_TYPE_NAME(RenderObject_Mesh::TextureInstance, "struct RenderObject_Mesh::TextureInstance");
QV_META_DECLARE_TYPE(RenderObject_Mesh::TextureInstance);
QV_META_TYPE_NAME(RenderObject_Mesh::TriangleSetInstance, "struct RenderObject_Mesh::TriangleSetInstance");
QV_META_DECLARE_TYPE(RenderObject_Mesh::TriangleSetInstance);
QV_META_TYPE_NAME(RenderObject_Mesh::VertexAnimationInstance, "struct RenderObject_Mesh::VertexAnimationInstance");
QV_META_DECLARE_TYPE(RenderObject_Mesh::VertexAnimationInstance);
QV_META_TYPE_NAME(LightGroupInstance, "class LightGroupInstance");
QV_META_DECLARE_TYPE(LightGroupInstance);
QV_META_TYPE_NAME(LightGroupInstance::SHLightEntry, "struct LightGroupInstance::SHLightEntry");
QV_META_DECLARE_TYPE(LightGroupInstance::SHLightEntry);
QV_DECLARE_CONTAINER(DCArray<RenderObject_Mesh::MeshInstance>);
QV_DECLARE_CONTAINER(DCArray<RenderObject_Mesh::MeshLODInstance>);
QV_DECLARE_CONTAINER(DCArray<RenderObject_Mesh::MeshVertexStateInstance>);
QV_DECLARE_CONTAINER(DCArray<RenderObject_Mesh::TextureInstance>);
QV_DECLARE_CONTAINER(DCArray<RenderObject_Mesh::TriangleSetInstance>);
QV_DECLARE_CONTAINER(DCArray<RenderObject_Mesh::VertexAnimationInstance>);
QV_DECLARE_CONTAINER(DCArray<LightGroupInstance>);
QV_DECLARE_CONTAINER(DCArray<LightGroupInstance::SHLightEntry>);
