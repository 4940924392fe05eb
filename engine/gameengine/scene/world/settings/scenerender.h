// SceneRender: what a scene keeps for the renderer and the lighting: its
// render-object list in three placement groups, the render flags raised
// since the last frame, per-kind counts, viewports, render textures, the
// depth-range members, lights and light groups with their selection sets
// and masks, and the light and particle managers the render area makes.
#pragma once

#include <array>
#include <cstdint>
#include <set>
#include <vector>

#include "gameengine/core/containers/linkedlist.h"
#include "gameengine/core/math/matrix4.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/core/math/vector.h"
#include "gameengine/core/handles/weakpointer.h"
#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/base/metatypename.h"
#include "gameengine/meta/system/containers/set.h"

class Agent;
class Camera;
class PhysicsWorld;
class Scene;

// The scene's side of every object it draws: the render area's
// RenderObjectInterface derives from it and registers with SceneRender.
class SceneRenderObject : public ListNode<SceneRenderObject, 0> {
public:
    virtual ~SceneRenderObject() = default;
    // Something the object draws from changed (render flag bits; level 2
    // asks for a full rebuild).
    virtual void SetDirty(uint32_t flags, int32_t level) = 0;
    // The sphere that bounds the object in world space, for the depth range;
    // false when it has none.
    virtual bool GetBoundingSphere(Vector3& centre, float& radius) {
        (void)centre;
        (void)radius;
        return false;
    }
    // A value every render object of the scene is handed (ForwardToRenderObjects).
    // Specified with no engine user named.
    virtual void OnSceneValue(float value) { (void)value; }
    // The name the object is found by (FindRenderObject); empty for none.
    // Test double's entry: the engine never calls this; tests read the object's name through it.
    virtual Symbol GetRenderObjectName() const { return Symbol(); }
    // Whether the object draws the shadows of the light groups it holds a
    // selection of (the groups' shadow sets count it).
    virtual bool DrawsLightGroupShadows() const { return false; }
};

// A viewport render object of the scene.
class SceneViewport : public ListNode<SceneViewport, 0> {
public:
    virtual ~SceneViewport() = default;
    virtual Agent* GetViewportAgent() const = 0;
};

// A render texture's per-frame state, reset as each frame starts (the render
// area's record keeps state of its own and resets it too).
struct SceneRenderTexture : ListNode<SceneRenderTexture, 0> {
    virtual ~SceneRenderTexture() = default;
    virtual void ResetForFrame() {
        mpFrameTarget = nullptr;
        mFrameIndex = -1;
    }
    void* mpFrameTarget = nullptr;
    int32_t mFrameIndex = -1;
};

// The kind of a light (0 .. 10; the lighting names them), stored by name.
struct LightType {
    enum : int32_t { kCount = 11 };
    int32_t mLightType = 1;
    // The conversion names, which differ from the stored value names for
    // values 3 to 6; any other text fails and leaves the value.
    static int32_t MetaOperation_FromString(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                            void* userData);
};
QV_META_TYPE_NAME(LightType, "enum LightType");
// Its description makes it as four zero bytes (scene/lights.table).
static_assert(sizeof(LightType) == 4);
QV_META_DECLARE_TYPE(LightType);

class LightGroup;

// A light of the scene; the lighting's LightInstance derives from it. The
// scene's groups and selection sets read its type, switch and group names.
class SceneLight : public ListNode<SceneLight, 0> {
public:
    virtual ~SceneLight() = default;
    // Something about the light changed: 1 appearance, 2 placement or range,
    // 3 existence (SceneRender::RefreshLights passes its mask).
    virtual void SetDirty(int32_t kind) { (void)kind; }
    // Types 3 to 6 and 9.
    bool IsShadowCaster() const {
        return (type.mLightType >= 3 && type.mLightType <= 6) || type.mLightType == 9;
    }
    bool IsShadowCasterOn() const { return turnedOn && IsShadowCaster(); }

    LightType type;
    bool turnedOn = true;
    // The names of the groups the light belongs to.
    Set<Symbol> groups;
};

// What a light group keeps of the objects that listen to it (the lighting's
// LightGroupInstance): its links in the group's instance list and the group
// it is attached to.
class LightGroupListener : public ListNode<LightGroupListener, 0> {
public:
    virtual ~LightGroupListener() = default;
    // A light of the group changed (null: every light).
    virtual void OnLightChanged(int32_t kind, SceneLight* light) = 0;
    // The group asks for a new selection of every entry.
    virtual void RefreshAll() = 0;
    // The light left the group: no entry may keep it.
    virtual void OnLightRemoved(SceneLight* light) = 0;
    // The group goes away: the listener is cleared and detached.
    virtual void OnGroupDestroyed() = 0;

    LightGroup* group = nullptr;
};

// A named group of lights (pool "LightGroup"), owned by its scene: the
// lights in joining order, the render objects that refer to it by role, the
// attached listeners and a summary of its lights' kinds.
class LightGroup : public WeakPointerID, public ListNode<LightGroup, 0> {
public:
    // kindFlags bits.
    enum : uint32_t {
        eKind_Stale = 0x1,
        eKind_Point = 0x2,
        eKind_Directional = 0x4,
        eKind_LocalAmbient = 0x8,
        eKind_ShadowCaster = 0x10,
        eKind_ShadowCasterOn = 0x20,
    };
    static constexpr int32_t kMeshRoles = 3;

    LightGroup(Scene* scene, Symbol name);
    // Clears every attached listener and unlinks it.
    virtual ~LightGroup();
    // The deleting destructor's flags: bit 0 frees the object to the
    // "LightGroup" pool, unless bit 2 (keep the memory) comes with it.
    enum : uint32_t { eDelete_Free = 0x1, eDelete_KeepMemory = 0x4 };
    // Specified with no engine user named.
    static void Delete(LightGroup* group, uint32_t flags);
    LightGroup(const LightGroup&) = delete;
    LightGroup& operator=(const LightGroup&) = delete;

    void AddLight(SceneLight* light);
    // Every occurrence; a light not in the group changes nothing.
    void RemoveLight(SceneLight* light);
    void OnLightChanged(int32_t kind, SceneLight* light);
    void RefreshInstances();
    // Specified with no engine user named.
    void ClearLights();
    bool HasLight(const SceneLight* light) const;
    // Specified with no engine user named.
    void AddMesh(int32_t role, SceneRenderObject* mesh);
    // Specified with no engine user named.
    void RemoveMesh(int32_t role, SceneRenderObject* mesh);
    // Specified with no engine user named.
    void AddInstance(LightGroupListener* instance);
    void RemoveInstance(LightGroupListener* instance);

    void UpdateKindFlags();
    // Specified with no engine user named.
    bool HasPointLights();
    // Specified with no engine user named.
    bool HasShadowCasters();
    bool HasShadowCastersOn();
    // A turned-on shadow caster, and a role-2 object or a role-0 object that
    // draws the group's shadows: the scene gives the group a shadow set.
    bool NeedsShadowSet();

    // The group's lighting made again (`mode` as the lighting takes it): its
    // scene's light assignment is redone, and the lighting's own update of
    // the group runs (SceneRender::Services::mpUpdateLightGroup).
    void Update(int32_t mode);

    QV_POOLED_ALLOCATION();

    Scene* scene = nullptr;
    Symbol name;
    uint32_t kindFlags = 0;
    std::vector<SceneLight*> lights;
    std::set<SceneRenderObject*> meshes[kMeshRoles];
    LinkedList<LightGroupListener, 0> instances;
    // The scene's number of the group's set of turned-on shadow casters, -1
    // when the group needs none.
    int32_t shadowSetIndex = 0;
    uint32_t mSelectionMask = 0;

private:
    void LightsChanged(SceneLight* light);
};

// A further camera the scene is drawn through, into a rectangle of the
// screen (fractions of it: offset x, y and size width x height): the camera
// of the named agent, looked up while none is remembered.
struct SceneExtraCamera {
    Symbol mAgentName;
    float mX = 0.0f, mY = 0.0f, mWidth = 1.0f, mHeight = 1.0f;
    WeakPtr<Camera> mpCamera;
};

// Render object kinds counted per scene.
inline constexpr int32_t kRenderKindCount = 32;

struct SceneRenderState {
    SceneRenderState() = default;
    SceneRenderState(const SceneRenderState&) = delete;
    SceneRenderState& operator=(const SceneRenderState&) = delete;
    // Deletes the light groups left.
    ~SceneRenderState();

    // Placement 2 first (newest first), then 1, then 0 (in order); the
    // marker is the first placement-0 object.
    LinkedList<SceneRenderObject, 0> mRenderObjects;
    SceneRenderObject* mpGroupMarker = nullptr;
    // The same objects in list order, for walks that read every one of them:
    // through an array they ask for many objects' memory at once, where the
    // list's links are followed one load after the other. Made again by the
    // first walk after the list changed (SceneRender::GetRenderObjectOrder).
    std::vector<SceneRenderObject*> mRenderObjectOrder;
    bool mbRenderObjectOrderStale = true;
    uint32_t mRenderFlags = 0;
    std::array<int32_t, kRenderKindCount> mKindCounts{};
    LinkedList<SceneViewport, 0> mViewports;
    LinkedList<SceneRenderTexture, 0> mRenderTextures;
    // In the order their views follow the camera view's.
    std::vector<SceneExtraCamera> mExtraCameras;
    std::set<SceneRenderObject*> mDepthRange;
    LinkedList<SceneLight, 0> mLights;
    LinkedList<LightGroup, 0> mLightGroups;
    // How many of the first light groups own a stencil bit (the later ones
    // are numbered in the bits above them).
    int32_t mStencilBitLightGroups = 0;
    std::vector<std::set<SceneLight*>> mLightSelectionSets;
    int32_t mLightSelectionCount = 0;
    bool mbLightingDirty = true;
    void* mpLightManager = nullptr;
    void* mpParticleManager = nullptr;
    Matrix4 mViewMatrix;
    Matrix4 mProjectionMatrix;
    // The camera whose matrices the two above hold: the scene's active camera
    // in its last frame (none before the first). Its views take them as their
    // previous view and projection in the next frame.
    WeakPtr<Camera> mpFrameCamera;
    float mDayClock = 0.0f;
    float mPreviousDayClock = 0.0f;
};

namespace SceneRender {

// What the render area makes per scene; each does nothing until registered.
struct Services {
    void* (*mpCreateLightManager)(Scene* scene) = nullptr;
    void (*mpDestroyLightManager)(void* manager) = nullptr;
    void (*mpRefreshLightManager)(void* manager) = nullptr;
    void* (*mpGetLightManagerData)(void* manager) = nullptr;
    // The manager's indirect-lighting data, when it holds such systems.
    void (*mpLoadIndirectLighting)(void* manager) = nullptr;
    // The manager's walk of its shadowed local lights (DbgSceneDumpLightInfo).
    void (*mpDumpLightInfo)(void* manager) = nullptr;
    void* (*mpCreateParticleManager)(Scene* scene) = nullptr;
    void (*mpDestroyParticleManager)(void* manager) = nullptr;
    // The emitter pass (buckets false) and the bucket pass.
    void (*mpUpdateParticles)(void* manager, float frameTime, bool buckets) = nullptr;
    // Refreshes the first text render object on the agent's node, if any.
    void (*mpRefreshTextObject)(Agent* agent) = nullptr;
    // The lighting's part of a light group's update (LightGroup::Update).
    void (*mpUpdateLightGroup)(LightGroup* group, int32_t mode) = nullptr;
};
void SetServices(const Services& services);
const Services& GetServices();

// ---- flags -------------------------------------------------------------------

// Tells every render object once, until the frame clears the flags.
void SetRenderFlags(Scene* scene, uint32_t flags, int32_t level);
// SetRenderFlags (level 2) on every open scene.
void AddRenderObjectFlagsAll(uint32_t flags);
void InvalidateLighting(Scene* scene);

// ---- render lists ---------------------------------------------------------------

void AddRenderObject(Scene* scene, SceneRenderObject* object, int32_t placement);
void RemoveRenderObject(Scene* scene, SceneRenderObject* object);
// The scene's render objects in list order (SceneRenderState::mRenderObjectOrder).
const std::vector<SceneRenderObject*>& GetRenderObjectOrder(Scene* scene);
void AdjustRenderKindCount(Scene* scene, int32_t kind, bool add);
bool HasRenderKind(const Scene* scene, int32_t kind);
// Specified with no engine user named.
void ForwardToRenderObjects(Scene* scene, float value);
// Specified with no engine user named: a viewport object pushes itself at the
// front of the list and leaves it on its own, as its own description has it.
void AddViewport(Scene* scene, SceneViewport* viewport);
// Specified with no engine user named.
void RemoveViewport(Scene* scene, SceneViewport* viewport);
// The viewports whose agent is not hidden.
// Specified with no engine user named.
int32_t CountVisibleViewports(Scene* scene);
void AddRenderTexture(Scene* scene, SceneRenderTexture* texture);
void RemoveRenderTexture(Scene* scene, SceneRenderTexture* texture);
// For a preloadable scene: every object on every agent's node preloads
// what it depends on.
// Specified with no engine user named.
void PreloadAgentResources(Scene* scene);
void SetDepthRangeMember(Scene* scene, SceneRenderObject* object, bool member);
// Near starts at the camera's far clip and far at -1; visible members widen them.
// Specified with no engine user named.
void ComputeDepthRange(Scene* scene, Camera* camera, float* zNear, float* zFar);
// The camera's matrices into the scene, the render textures' frame state
// reset, the day clock moved on and the render flags cleared.
void PrepareFrameCamera(Scene* scene);

// ---- lights ---------------------------------------------------------------------

void RegisterLight(Scene* scene, SceneLight* light);
// The light leaves the list, the groups it names (looked up, never made) and
// the selection sets.
void UnregisterLight(Scene* scene, SceneLight* light);
LightGroup* GetLightGroup(Scene* scene, Symbol name, bool create);
LightGroup* CreateLightGroup(Scene* scene, Symbol name);
// Specified with no engine user named.
void RemoveLightGroup(Scene* scene, Symbol name);
void DeleteAllLightGroups(Scene* scene);
// Rebuilds the selection sets when the lighting is dirty; whether any exists.
// The frame builder asks it for every scene it draws.
bool UpdateLightingIfDirty(Scene* scene);
void UpdateLightSelectionSets(Scene* scene);
// The light manager refreshed, then SceneLight::SetDirty(mask) on every light.
void RefreshLights(Scene* scene, uint32_t mask);
// Every open scene's.
void RefreshLightsAll(uint32_t mask);
// LightGroup::Update of every light group of every open scene.
void UpdateLightGroupsAll(int32_t mode);
// The light manager's indirect-lighting data, when the scene has a manager.
void LoadIndirectLighting(Scene* scene);
// Forces a rebuild of the dialog text 2.0 object of every agent of the
// engine (the text tunable's change runs it).
void RefreshAllText2Geometry();
// The first render object of the scene's render list with that name; null
// for none (or the empty name).
// Specified with no engine user named.
SceneRenderObject* FindRenderObject(Scene* scene, Symbol name);
// The same over every open scene, in list order.
// Specified with no engine user named.
SceneRenderObject* FindRenderObjectAll(Symbol name);

// ---- managers -------------------------------------------------------------------

void* GetLightManager(Scene* scene);
void* GetLightManagerIfAny(const Scene* scene);
// The light manager's baked data block (null without a manager). The
// materials read that block each frame through the light frame its manager
// fills, not through this call.
// Specified with no engine user named.
void* GetLightManagerData(const Scene* scene);
// The script's light dump for the scene: makes the shadow records of its
// shadowed point and spot lights; prints nothing.
void DumpLightInfo(Scene* scene);
void* GetParticleManager(Scene* scene);
// Not for a hidden scene or one without a manager; an inactive scene's time
// stands still for its emitters. The bucket pass takes the frame's step as
// it is (the idle time of empty buckets is not scaled).
void UpdateParticleSystems(Scene* scene, float frameTime);
void UpdateParticleBuckets(Scene* scene, float frameTime);
// The scene's physics world (Scene::Services), made when asked.
PhysicsWorld* GetPhysicsWorld(Scene* scene, bool create);

// Fills the scene's lighting slots (Scene::Services) and the tunables'
// scene refreshes.
void Install();

}  // namespace SceneRender
