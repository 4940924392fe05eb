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

#include "gameengine/core/linkedlist.h"
#include "gameengine/core/matrix4.h"
#include "gameengine/core/symbol.h"
#include "gameengine/core/vector.h"
#include "gameengine/core/weakpointer.h"
#include "gameengine/meta/metatypename.h"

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
    virtual void OnSceneValue(float value) { (void)value; }
    // The name the object is found by (FindRenderObject); empty for none.
    virtual Symbol GetRenderObjectName() const { return Symbol(); }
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

// A light of the scene; the lighting derives its light instances from it.
class LightInstance : public ListNode<LightInstance, 0> {
public:
    virtual ~LightInstance() = default;
    virtual void Refresh(uint32_t mask) { (void)mask; }
    // Point, spot and the area kinds (types 3 to 6 and 9), when switched on.
    bool IsSelectable() const { return mbOn && ((mLightType >= 3 && mLightType <= 6) || mLightType == 9); }
    int32_t mLightType = 0;
    bool mbOn = true;
    // The names of the groups the light belongs to.
    std::set<Symbol> mGroupNames;
};

// A Ptr<LightInstance> is a plain pointer: the scene owns its lights.
inline void PtrModifyRefCount(LightInstance*, int) {}
QV_META_TYPE_NAME(LightInstance, "class LightInstance");

// A named group of lights (pool "LightGroup"); objects select the lights
// that affect them through the group's mask.
class LightGroup : public ListNode<LightGroup, 0> {
public:
    LightGroup(Scene* scene, Symbol name) : mpScene(scene), mName(name) {}
    void AddLight(LightInstance* light);
    void RemoveLight(LightInstance* light);
    // The group's lighting made again (`mode` as the lighting takes it): its
    // scene's light assignment is redone, and the lighting's own update of
    // the group runs (SceneRender::Services::mpUpdateLightGroup).
    void Update(int32_t mode);

    Scene* mpScene = nullptr;
    Symbol mName;
    std::set<LightInstance*> mLights;
    // Whether the group's lights are in use (the lighting says).
    bool mbInUse = true;
    int32_t mSelectionIndex = -1;
    uint32_t mSelectionMask = 0;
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
    LinkedList<LightInstance, 0> mLights;
    LinkedList<LightGroup, 0> mLightGroups;
    std::vector<std::set<LightInstance*>> mLightSelectionSets;
    int32_t mLightSelectionCount = 0;
    bool mbLightingDirty = true;
    void* mpLightManager = nullptr;
    void* mpParticleManager = nullptr;
    Matrix4 mViewMatrix;
    Matrix4 mProjectionMatrix;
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
void ForwardToRenderObjects(Scene* scene, float value);
void AddViewport(Scene* scene, SceneViewport* viewport);
void RemoveViewport(Scene* scene, SceneViewport* viewport);
// The viewports whose agent is not hidden.
int32_t CountVisibleViewports(Scene* scene);
void AddRenderTexture(Scene* scene, SceneRenderTexture* texture);
void RemoveRenderTexture(Scene* scene, SceneRenderTexture* texture);
// For a preloadable scene: every object on every agent's node preloads
// what it depends on.
void PreloadAgentResources(Scene* scene);
void SetDepthRangeMember(Scene* scene, SceneRenderObject* object, bool member);
// Near starts at the camera's far clip and far at -1; visible members widen them.
void ComputeDepthRange(Scene* scene, Camera* camera, float* zNear, float* zFar);
// The camera's matrices into the scene, the render textures' frame state
// reset, the day clock moved on and the render flags cleared.
void PrepareFrameCamera(Scene* scene);

// ---- lights ---------------------------------------------------------------------

void RegisterLight(Scene* scene, LightInstance* light);
void UnregisterLight(Scene* scene, LightInstance* light);
LightGroup* GetLightGroup(Scene* scene, Symbol name, bool create);
LightGroup* CreateLightGroup(Scene* scene, Symbol name);
void RemoveLightGroup(Scene* scene, Symbol name);
void DeleteAllLightGroups(Scene* scene);
// Rebuilds the selection sets when the lighting is dirty; whether any exists.
bool UpdateLightingIfDirty(Scene* scene);
void UpdateLightSelectionSets(Scene* scene);
void RefreshLights(Scene* scene, uint32_t mask);
// Every open scene's.
void RefreshLightsAll(uint32_t mask);
// LightGroup::Update of every light group of every open scene.
void UpdateLightGroupsAll(int32_t mode);
// The light manager's indirect-lighting data, when the scene has a manager.
void LoadIndirectLighting(Scene* scene);
// The text render object of every agent of the engine.
void RefreshTextRenderObjectsAll();
// The first render object of the scene's render list with that name; null
// for none (or the empty name).
SceneRenderObject* FindRenderObject(Scene* scene, Symbol name);
// The same over every open scene, in list order.
SceneRenderObject* FindRenderObjectAll(Symbol name);

// ---- managers -------------------------------------------------------------------

void* GetLightManager(Scene* scene);
void* GetLightManagerIfAny(const Scene* scene);
void* GetLightManagerData(const Scene* scene);
void* GetParticleManager(Scene* scene);
// Not for a hidden scene or one without a manager; an inactive scene's time
// stands still.
void UpdateParticleSystems(Scene* scene, float frameTime);
void UpdateParticleBuckets(Scene* scene, float frameTime);
// The scene's physics world (Scene::Services), made when asked.
PhysicsWorld* GetPhysicsWorld(Scene* scene, bool create);

// Fills the scene's lighting slots (Scene::Services) and the tunables'
// scene refreshes.
void Install();

}  // namespace SceneRender
