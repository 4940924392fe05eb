// SceneRender: the render-object list and its placement groups, render
// flags, kind counts, viewports, render textures and the depth range; lights,
// light groups and their selection sets; the per-scene managers.
#include "gameengine/scene/world/settings/scenerender.h"

#include <algorithm>

#include "gameengine/app/tunables/tunables.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/hosted/node.h"

#include "gameengine/scene/world/cameras/camera.h"
#include "gameengine/scene/world/cameras/cameralayer.h"
#include "gameengine/scene/world/scenes/scene.h"

namespace {

// Keeps a scene's render and lighting bookkeeping in its SceneRenderState: object, viewport,
// texture and light lists, light groups, and lazily made light and particle managers. Engine work
// beyond the bookkeeping goes through the function table below, shared by all scenes; an entry
// left null turns its feature off. Changes to lights, groups and their meshes set mbLightingDirty,
// and UpdateLightingIfDirty later rebuilds the shadow selection sets and clears it. Render flags
// gather until PrepareFrameCamera resets them. Install hooks these functions into the Scene and
// Tunables service tables, so it has to run before those hooks are used.
SceneRender::Services gServices;

// The vector must hold no light twice: with equal sizes, finding each element in the set then
// proves both hold the same lights. Given {A, B} and a vector A, A, the test would pass wrongly,
// which is why UpdateLightSelectionSets drops repeats first.
bool SameLights(const std::set<SceneLight*>& set, const std::vector<SceneLight*>& lights) {
    if (set.size() != lights.size()) return false;
    for (SceneLight* light : lights)
        if (!set.count(light)) return false;
    return true;
}

// The "default" group every scene has, the light manager and its
// indirect-lighting data.
void PrepareLighting(Scene* scene) {
    SceneRender::GetLightGroup(scene, Symbol("default"), true);
    SceneRender::GetLightManager(scene);
    // Has to follow GetLightManager, because LoadIndirectLighting uses an existing manager and
    // does not create one.
    SceneRender::LoadIndirectLighting(scene);
}

// A lighting setting changed: every scene's light manager, lights and light groups, mode 3.
void RebuildSceneLighting() {
    SceneRender::RefreshLightsAll(3);
    SceneRender::UpdateLightGroupsAll(3);
}

// Undoes PrepareLighting and also drops the particle manager. The registered lights stay in
// mLights. Both manager pointers become null even when no destroy function is set, so a later Get
// call may create a new one.
void ReleaseLighting(Scene* scene) {
    SceneRender::DeleteAllLightGroups(scene);
    SceneRenderState& r = scene->mRender;
    if (r.mpParticleManager && gServices.mpDestroyParticleManager)
        gServices.mpDestroyParticleManager(r.mpParticleManager);
    r.mpParticleManager = nullptr;
    if (r.mpLightManager && gServices.mpDestroyLightManager)
        gServices.mpDestroyLightManager(r.mpLightManager);
    r.mpLightManager = nullptr;
    r.mLightSelectionSets.clear();
    r.mLightSelectionCount = 0;
    // Makes the next UpdateLightingIfDirty rebuild the sets that were just cleared.
    r.mbLightingDirty = true;
}

}  // namespace

// ---- light types --------------------------------------------------------------

int32_t LightType::MetaOperation_FromString(void* object, MetaClassDescription*, MetaMemberDescription*,
                                            void* userData) {
    // The position in this table is the stored type number, so the order is part of the data:
    // "Point Light Simple" gives 7. LightGroup::UpdateKindFlags switches on the same numbers, so a
    // new name goes at the end, along with a larger kCount.
    static constexpr const char* kNames[kCount] = {"Directional",
                                                   "Point Light",
                                                   "Local Ambient Light",
                                                   "Directional casting shadows",
                                                   "Point casting shadows",
                                                   "Gobo shadows",
                                                   "Gobo color",
                                                   "Point Light Simple",
                                                   "Local Ambient Falloff",
                                                   "Directional scene shadows",
                                                   "Lightmap Specular"};
    const auto* text = static_cast<const String*>(userData);
    if (!object || !text) return eMetaOp_Fail;
    // The whole text has to match, including case. With no match the object keeps the type it had.
    for (int32_t i = 0; i < kCount; ++i)
        if (text->view() == kNames[i]) {
            static_cast<LightType*>(object)->mLightType = i;
            return eMetaOp_Succeed;
        }
    return eMetaOp_Fail;
}

// ---- light groups --------------------------------------------------------------

QV_DEFINE_CLASS_POOL(LightGroup, "LightGroup");

LightGroup::LightGroup(Scene* owner, Symbol groupName) : scene(owner), name(groupName) {}

// Always runs the destructor, but gives the memory back only when eDelete_Free is set and
// eDelete_KeepMemory is not. The explicit size matches the one a plain delete would pass.
void LightGroup::Delete(LightGroup* group, uint32_t flags) {
    if (!group) return;
    group->~LightGroup();
    if ((flags & eDelete_Free) && !(flags & eDelete_KeepMemory)) LightGroup::operator delete(group, sizeof(LightGroup));
}

// Takes the head again on each pass instead of walking links, so a listener may go away inside its
// callback. It is unlinked and its group pointer cleared before OnGroupDestroyed, so a
// RemoveInstance on this group from there finds nothing to do.
LightGroup::~LightGroup() {
    while (LightGroupListener* instance = instances.GetHead()) {
        instances.Remove(instance);
        instance->group = nullptr;
        instance->OnGroupDestroyed();
    }
}

// Kind 3 is above the limit of 2 in OnLightChanged, so it counts as a change that can alter the
// kind flags. The loop reads the listener's link after its callback, so a callback must not take
// its own listener out of the group.
void LightGroup::LightsChanged(SceneLight* light) {
    kindFlags |= eKind_Stale;
    if (scene) SceneRender::InvalidateLighting(scene);
    for (LightGroupListener* i = instances.GetHead(); i; i = LinkedList<LightGroupListener, 0>::Next(i))
        i->OnLightChanged(3, light);
}

// The same light can be added twice and then has two entries; RemoveLight takes out all of them at
// once.
void LightGroup::AddLight(SceneLight* light) {
    if (!light) return;
    lights.push_back(light);
    LightsChanged(light);
}

void LightGroup::RemoveLight(SceneLight* light) {
    // std::remove moves the kept lights to the front and returns the new end. If that is still the
    // old end, the light was not in the group, and neither the flags nor the listeners are
    // touched.
    const auto end = std::remove(lights.begin(), lights.end(), light);
    if (end == lights.end()) return;
    lights.erase(end, lights.end());
    kindFlags |= eKind_Stale;
    if (scene) SceneRender::InvalidateLighting(scene);
    // The instances drop the light now: no selection may point at a light
    // that is going away until its next update.
    for (LightGroupListener* i = instances.GetHead(); i; i = LinkedList<LightGroupListener, 0>::Next(i))
        i->OnLightRemoved(light);
}

// Kinds 0 to 2 only pass through to the listeners. Higher ones also drop the cached kind flags and
// mark the scene's lighting dirty. A light being turned on or off has to arrive here with a higher
// kind, since the cached flags record that state.
void LightGroup::OnLightChanged(int32_t kind, SceneLight* light) {
    if (kind > 2) {
        kindFlags |= eKind_Stale;
        if (scene) SceneRender::InvalidateLighting(scene);
    }
    for (LightGroupListener* i = instances.GetHead(); i; i = LinkedList<LightGroupListener, 0>::Next(i))
        i->OnLightChanged(kind, light);
}

void LightGroup::RefreshInstances() {
    for (LightGroupListener* i = instances.GetHead(); i; i = LinkedList<LightGroupListener, 0>::Next(i))
        i->RefreshAll();
}

void LightGroup::ClearLights() {
    std::vector<SceneLight*> left;
    // The swap empties the group before any listener is called, so a listener that looks at the
    // group's lights sees none, while the old entries are still there to be reported one by one.
    left.swap(lights);
    kindFlags |= eKind_Stale;
    if (scene) SceneRender::InvalidateLighting(scene);
    for (LightGroupListener* i = instances.GetHead(); i; i = LinkedList<LightGroupListener, 0>::Next(i)) {
        for (SceneLight* light : left)
            i->OnLightRemoved(light);
        i->RefreshAll();
    }
}

bool LightGroup::HasLight(const SceneLight* light) const {
    return std::find(lights.begin(), lights.end(), light) != lights.end();
}

void LightGroup::AddMesh(int32_t role, SceneRenderObject* mesh) {
    if (role < 0 || role >= kMeshRoles || !mesh) return;
    meshes[role].insert(mesh);
    if (scene) SceneRender::InvalidateLighting(scene);
}

// A null or unknown mesh erases nothing, yet the lighting is still marked dirty.
void LightGroup::RemoveMesh(int32_t role, SceneRenderObject* mesh) {
    if (role < 0 || role >= kMeshRoles) return;
    meshes[role].erase(mesh);
    if (scene) SceneRender::InvalidateLighting(scene);
}

// A listener belongs to one group at a time, so it leaves its old group before it is linked here.
// Adding it to the group it is already in does nothing. No refresh is sent to it.
void LightGroup::AddInstance(LightGroupListener* instance) {
    if (!instance || instance->group == this) return;
    if (instance->group) instance->group->RemoveInstance(instance);
    instance->group = this;
    instances.AddTail(instance);
}

void LightGroup::RemoveInstance(LightGroupListener* instance) {
    if (!instance || instance->group != this) return;
    instances.Remove(instance);
    instance->group = nullptr;
}

// Recomputes the cached flags only when eKind_Stale is set; assigning the fresh value also clears
// that bit. Shadow casting is asked of the light itself, so types that fall to the default case
// add no kind bit but can still add the shadow bits.
void LightGroup::UpdateKindFlags() {
    if (!(kindFlags & eKind_Stale)) return;
    uint32_t flags = 0;
    for (const SceneLight* light : lights) {
        switch (light->type.mLightType) {
            case 0:
                flags |= eKind_Directional;
                break;
            case 1:
            case 7:
            case 8:
            case 10:
                flags |= eKind_Point;
                break;
            case 2:
                flags |= eKind_LocalAmbient;
                break;
            default:
                break;
        }
        // eKind_ShadowCaster is set for a caster whether it is on or off, and eKind_ShadowCasterOn
        // only when it is on. One caster that is off and one that is on give both bits.
        if (light->IsShadowCaster())
            flags |= light->turnedOn ? eKind_ShadowCaster | eKind_ShadowCasterOn : eKind_ShadowCaster;
    }
    kindFlags = flags;
}

bool LightGroup::HasPointLights() {
    UpdateKindFlags();
    return kindFlags & eKind_Point;
}

bool LightGroup::HasShadowCasters() {
    UpdateKindFlags();
    return kindFlags & eKind_ShadowCaster;
}

bool LightGroup::HasShadowCastersOn() {
    UpdateKindFlags();
    return kindFlags & eKind_ShadowCasterOn;
}

// Decides whether the group gets a selection set: it needs a shadow caster that is on, and
// something to use it. Any mesh in role 2 is enough, while a mesh in role 0 counts only if it says
// that it draws the group's shadows.
bool LightGroup::NeedsShadowSet() {
    if (!HasShadowCastersOn()) return false;
    if (!meshes[2].empty()) return true;
    for (const SceneRenderObject* mesh : meshes[0])
        if (mesh->DrawsLightGroupShadows()) return true;
    return false;
}

void LightGroup::Update(int32_t mode) {
    if (scene) SceneRender::InvalidateLighting(scene);
    if (const auto update = SceneRender::GetServices().mpUpdateLightGroup) update(this, mode);
}

// The state owns its light groups. Each is unlinked before it is deleted, so the list never points
// at freed memory.
SceneRenderState::~SceneRenderState() {
    while (LightGroup* group = mLightGroups.GetHead()) {
        mLightGroups.Remove(group);
        delete group;
    }
}

namespace SceneRender {

void SetServices(const Services& services) { gServices = services; }

const Services& GetServices() { return gServices; }

// ---- flags -------------------------------------------------------------------

void SetRenderFlags(Scene* scene, uint32_t flags, int32_t level) {
    if (!scene) return;
    SceneRenderState& r = scene->mRender;
    if ((r.mRenderFlags & flags) == flags) return;
    for (SceneRenderObject* o = r.mRenderObjects.GetHead(); o; o = LinkedList<SceneRenderObject, 0>::Next(o))
        o->SetDirty(flags, level);
    r.mRenderFlags |= flags;
}

void AddRenderObjectFlagsAll(uint32_t flags) {
    for (Scene* s = Scene::GetSceneList().GetHead(); s; s = Scene::SceneList::Next(s))
        SetRenderFlags(s, flags, 2);
}

void InvalidateLighting(Scene* scene) {
    if (scene) scene->mRender.mbLightingDirty = true;
}

// ---- render lists ---------------------------------------------------------------

void AddRenderObject(Scene* scene, SceneRenderObject* object, int32_t placement) {
    if (!scene || !object) return;
    SceneRenderState& r = scene->mRender;
    r.mbLightingDirty = true;
    r.mbRenderObjectOrderStale = true;
    auto& list = r.mRenderObjects;
    if (placement == 2) {
        list.AddHead(object);
    } else if (placement == 0) {
        list.AddTail(object);
        if (!r.mpGroupMarker) r.mpGroupMarker = object;
    } else if (list.IsEmpty() || r.mpGroupMarker == list.GetHead()) {
        list.AddHead(object);
    } else if (r.mpGroupMarker) {
        list.InsertBefore(r.mpGroupMarker, object);
    } else {
        // No marker means there is no placement 0 object yet, so the end of the list is the end of
        // the middle run.
        list.AddTail(object);
    }
}

void RemoveRenderObject(Scene* scene, SceneRenderObject* object) {
    if (!scene || !object) return;
    SceneRenderState& r = scene->mRender;
    // Read the next object before Remove unlinks this one. If it was the last placement 0 object
    // the marker becomes null, which AddRenderObject takes as an empty last run.
    if (object == r.mpGroupMarker) r.mpGroupMarker = LinkedList<SceneRenderObject, 0>::Next(object);
    r.mRenderObjects.Remove(object);
    r.mbRenderObjectOrderStale = true;
    r.mDepthRange.erase(object);
}

// Copies the linked list into an array only after an add or remove. The scene must not be null.
// The reference stays the same, but its contents are rebuilt by the next call after a change, so
// don't hold iterators across adds and removes.
const std::vector<SceneRenderObject*>& GetRenderObjectOrder(Scene* scene) {
    SceneRenderState& r = scene->mRender;
    if (r.mbRenderObjectOrderStale) {
        r.mRenderObjectOrder.clear();
        r.mRenderObjectOrder.reserve(size_t(r.mRenderObjects.GetCount()));
        for (SceneRenderObject* o = r.mRenderObjects.GetHead(); o;
             o = LinkedList<SceneRenderObject, 0>::Next(o))
            r.mRenderObjectOrder.push_back(o);
        r.mbRenderObjectOrderStale = false;
    }
    return r.mRenderObjectOrder;
}

// A plain counter with no lower limit: each add needs exactly one matching removal, or
// HasRenderKind gives the wrong answer from then on.
void AdjustRenderKindCount(Scene* scene, int32_t kind, bool add) {
    if (!scene || kind < 0 || kind >= kRenderKindCount) return;
    scene->mRender.mKindCounts[size_t(kind)] += add ? 1 : -1;
}

bool HasRenderKind(const Scene* scene, int32_t kind) {
    return scene && kind >= 0 && kind < kRenderKindCount && scene->mRender.mKindCounts[size_t(kind)] > 0;
}

void ForwardToRenderObjects(Scene* scene, float value) {
    if (!scene) return;
    for (SceneRenderObject* o = scene->mRender.mRenderObjects.GetHead(); o;
         o = LinkedList<SceneRenderObject, 0>::Next(o))
        o->OnSceneValue(value);
}

void AddViewport(Scene* scene, SceneViewport* viewport) {
    if (scene && viewport) scene->mRender.mViewports.AddTail(viewport);
}

void RemoveViewport(Scene* scene, SceneViewport* viewport) {
    if (scene && viewport) scene->mRender.mViewports.Remove(viewport);
}

int32_t CountVisibleViewports(Scene* scene) {
    if (!scene) return 0;
    int32_t count = 0;
    for (SceneViewport* v = scene->mRender.mViewports.GetHead(); v;
         v = LinkedList<SceneViewport, 0>::Next(v)) {
        Agent* agent = v->GetViewportAgent();
        // A viewport without an agent is not counted as visible.
        if (agent && !agent->mbHidden) ++count;
    }
    return count;
}

void AddRenderTexture(Scene* scene, SceneRenderTexture* texture) {
    if (scene && texture) scene->mRender.mRenderTextures.AddTail(texture);
}

void RemoveRenderTexture(Scene* scene, SceneRenderTexture* texture) {
    if (scene && texture) scene->mRender.mRenderTextures.Remove(texture);
}

// Offers the preload operation to every object attached to the agents' nodes. All calls get the
// address of the same local weight, so that pointer is good only while this function runs.
void PreloadAgentResources(Scene* scene) {
    if (!scene || !scene->mbPreloadable) return;
    float weight = 1.0f;
    for (const Scene::AgentInfo* info = scene->GetAgentInfoList().GetHead(); info;
         info = Scene::AgentInfoList::Next(const_cast<Scene::AgentInfo*>(info))) {
        Node* node = info->mpAgent ? info->mpAgent->GetNode() : nullptr;
        for (ObjOwner::ObjData* d = node ? node->GetFirstObjData() : nullptr; d; d = d->mpNext)
            if (d->mpObject && d->mpType)
                Meta::PerformOperation(d->mpObject, d->mpType, nullptr,
                                       MetaOperation_PreloadDependentResources, &weight);
    }
}

void SetDepthRangeMember(Scene* scene, SceneRenderObject* object, bool member) {
    if (!scene || !object) return;
    if (member)
        scene->mRender.mDepthRange.insert(object);
    else
        scene->mRender.mDepthRange.erase(object);
}

// Either output may be null. A near value above the far one means an empty range: far starts at -1
// and near at the far clip distance, or at 0 without a camera.
void ComputeDepthRange(Scene* scene, Camera* camera, float* zNear, float* zFar) {
    float nearValue = camera ? camera->GetFarClip() : 0.0f;
    float farValue = -1.0f;
    if (scene) scene->GetVisibleDepthRange(camera, nearValue, farValue);
    if (zNear) *zNear = nearValue;
    if (zFar) *zFar = farValue;
}

void PrepareFrameCamera(Scene* scene) {
    if (!scene) return;
    SceneRenderState& r = scene->mRender;
    Camera* camera = SceneCameras::GetCachedActiveCamera(scene);
    // Without an active camera the matrices keep their last values, while mpFrameCamera becomes
    // null; test the pointer before relying on the matrices.
    if (camera) {
        r.mProjectionMatrix = camera->GetProjectionMatrix();
        r.mViewMatrix = camera->GetViewMatrix();
    }
    r.mpFrameCamera = camera;
    for (SceneRenderTexture* t = r.mRenderTextures.GetHead(); t;
         t = LinkedList<SceneRenderTexture, 0>::Next(t))
        t->ResetForFrame();
    r.mPreviousDayClock = r.mDayClock;
    // Cleared so that the next SetRenderFlags reaches the objects again.
    r.mRenderFlags = 0;
}

// ---- lights ---------------------------------------------------------------------

void RegisterLight(Scene* scene, SceneLight* light) {
    if (!scene || !light) return;
    scene->mRender.mbLightingDirty = true;
    scene->mRender.mLights.AddTail(light);
}

void UnregisterLight(Scene* scene, SceneLight* light) {
    if (!scene || !light) return;
    SceneRenderState& r = scene->mRender;
    r.mbLightingDirty = true;
    r.mLights.Remove(light);
    // Every group the light names, made when the scene has none of that name.
    for (const Symbol& name : light->groups)
        if (LightGroup* group = GetLightGroup(scene, name, true)) group->RemoveLight(light);
    // The sets hold plain pointers and are not rebuilt until the next lighting update, so the
    // light is taken out of them right here.
    for (std::set<SceneLight*>& set : r.mLightSelectionSets)
        set.erase(light);
}

LightGroup* GetLightGroup(Scene* scene, Symbol name, bool create) {
    if (!scene) return nullptr;
    for (LightGroup* g = scene->mRender.mLightGroups.GetHead(); g; g = LinkedList<LightGroup, 0>::Next(g))
        if (g->name == name) return g;
    return create ? CreateLightGroup(scene, name) : nullptr;
}

// Does not look for an existing group of that name. The new one goes to the tail and GetLightGroup
// returns the first match, so a second group with the same name stays hidden behind the first.
LightGroup* CreateLightGroup(Scene* scene, Symbol name) {
    if (!scene) return nullptr;
    auto* group = new LightGroup(scene, name);
    if (!group) return nullptr;
    scene->mRender.mLightGroups.AddTail(group);
    scene->mRender.mbLightingDirty = true;
    return group;
}

void RemoveLightGroup(Scene* scene, Symbol name) {
    LightGroup* group = GetLightGroup(scene, name, false);
    if (!group) return;
    scene->mRender.mLightGroups.Remove(group);
    scene->mRender.mbLightingDirty = true;
    delete group;
}

void DeleteAllLightGroups(Scene* scene) {
    if (!scene) return;
    while (LightGroup* group = scene->mRender.mLightGroups.GetHead()) {
        scene->mRender.mLightGroups.Remove(group);
        delete group;
    }
    scene->mRender.mbLightingDirty = true;
}

// Rebuilds the sets if needed, then tells whether any group has a shadow selection set.
bool UpdateLightingIfDirty(Scene* scene) {
    if (!scene) return false;
    if (scene->mRender.mbLightingDirty) UpdateLightSelectionSets(scene);
    return !scene->mRender.mLightSelectionSets.empty();
}

// Groups with the same lit shadow casters share one set. If group 1 has casters A and B and group
// 2 has B and A, both get index 0; a third group with only A gets index 1. A group that needs no
// set gets index -1 and mask 0.
void UpdateLightSelectionSets(Scene* scene) {
    if (!scene) return;
    SceneRenderState& r = scene->mRender;
    r.mLightSelectionSets.clear();
    std::vector<SceneLight*> selectable;
    for (LightGroup* g = r.mLightGroups.GetHead(); g; g = LinkedList<LightGroup, 0>::Next(g)) {
        if (!g->NeedsShadowSet()) {
            g->shadowSetIndex = -1;
            continue;
        }
        selectable.clear();
        // Reads the lights directly and skips repeated entries, as SameLights needs a list without
        // duplicates.
        for (SceneLight* light : g->lights)
            if (light->IsShadowCasterOn() &&
                std::find(selectable.begin(), selectable.end(), light) == selectable.end())
                selectable.push_back(light);
        int32_t index = -1;
        for (size_t i = 0; i < r.mLightSelectionSets.size(); ++i)
            if (SameLights(r.mLightSelectionSets[i], selectable)) {
                index = int32_t(i);
                break;
            }
        if (index < 0) {
            r.mLightSelectionSets.emplace_back(selectable.begin(), selectable.end());
            index = int32_t(r.mLightSelectionSets.size()) - 1;
        }
        g->shadowSetIndex = index;
    }
    // The first i sets get a bit each; the rest share the bits above them as
    // a counter.
    const int32_t n = int32_t(r.mLightSelectionSets.size());
    // Picks the most single bits that still let every set fit in six bits. With 6 sets all six are
    // single. With 7 the loop steps to 5 and then 4: sets 0 to 3 get 1, 2, 4, 8 and sets 4 to 6
    // get 16, 32, 48. With 8 sets it ends at 3, and sets 3 to 7 get 8 to 40 in steps of 8. From 63
    // sets on there are no single bits, and the limit also keeps the loop from going below zero.
    int32_t singleBits = 0;
    if (n < 63) {
        singleBits = 6;
        for (int32_t a = 1; a + singleBits <= n; a *= 2)
            --singleBits;
    }
    for (LightGroup* g = r.mLightGroups.GetHead(); g; g = LinkedList<LightGroup, 0>::Next(g)) {
        const int32_t k = g->shadowSetIndex;
        if (k < 0)
            g->mSelectionMask = 0;
        else if (k < singleBits)
            g->mSelectionMask = 1u << k;
        else
            g->mSelectionMask = uint32_t(k - singleBits + 1) << singleBits;
    }
    // Holds the number of sets with a bit of their own, not the number of sets: 4 when there are 7
    // sets, and 6 when there are none.
    r.mLightSelectionCount = singleBits;
    r.mbLightingDirty = false;
}

// The light manager is refreshed first, then each registered light is marked dirty with the mask.
void RefreshLights(Scene* scene, uint32_t mask) {
    if (!scene) return;
    if (scene->mRender.mpLightManager && gServices.mpRefreshLightManager)
        gServices.mpRefreshLightManager(scene->mRender.mpLightManager);
    for (SceneLight* l = scene->mRender.mLights.GetHead(); l; l = LinkedList<SceneLight, 0>::Next(l))
        l->SetDirty(int32_t(mask));
}

void RefreshLightsAll(uint32_t mask) {
    for (Scene* s = Scene::GetSceneList().GetHead(); s; s = Scene::SceneList::Next(s))
        RefreshLights(s, mask);
}

void UpdateLightGroupsAll(int32_t mode) {
    for (Scene* s = Scene::GetSceneList().GetHead(); s; s = Scene::SceneList::Next(s))
        for (LightGroup* g = s->mRender.mLightGroups.GetHead(); g; g = LinkedList<LightGroup, 0>::Next(g))
            g->Update(mode);
}

void LoadIndirectLighting(Scene* scene) {
    if (void* manager = GetLightManagerIfAny(scene))
        if (gServices.mpLoadIndirectLighting) gServices.mpLoadIndirectLighting(manager);
}

void DumpLightInfo(Scene* scene) {
    // Checked before GetLightManager, which would otherwise create a manager with nothing to dump.
    if (!scene || !gServices.mpDumpLightInfo) return;
    if (void* manager = GetLightManager(scene)) gServices.mpDumpLightInfo(manager);
}

SceneRenderObject* FindRenderObject(Scene* scene, Symbol name) {
    // An empty name finds nothing, so objects without a name can't match by accident. Among equal
    // names the first in list order wins.
    if (!scene || name.IsEmpty()) return nullptr;
    for (SceneRenderObject* object : GetRenderObjectOrder(scene))
        if (object->GetRenderObjectName() == name) return object;
    return nullptr;
}

SceneRenderObject* FindRenderObjectAll(Symbol name) {
    for (Scene* s = Scene::GetSceneList().GetHead(); s; s = Scene::SceneList::Next(s))
        if (SceneRenderObject* found = FindRenderObject(s, name)) return found;
    return nullptr;
}

void RefreshAllText2Geometry() {
    if (!gServices.mpRefreshTextObject) return;
    for (Agent* a = Agent::GetAgentList().GetHead(); a; a = Agent::AgentList::Next(a))
        gServices.mpRefreshTextObject(a);
}

// ---- managers -------------------------------------------------------------------

void* GetLightManager(Scene* scene) {
    if (!scene) return nullptr;
    if (!scene->mRender.mpLightManager && gServices.mpCreateLightManager)
        scene->mRender.mpLightManager = gServices.mpCreateLightManager(scene);
    return scene->mRender.mpLightManager;
}

void* GetLightManagerIfAny(const Scene* scene) { return scene ? scene->mRender.mpLightManager : nullptr; }

void* GetLightManagerData(const Scene* scene) {
    void* manager = GetLightManagerIfAny(scene);
    return manager && gServices.mpGetLightManagerData ? gServices.mpGetLightManagerData(manager) : nullptr;
}

void* GetParticleManager(Scene* scene) {
    if (!scene) return nullptr;
    if (!scene->mRender.mpParticleManager && gServices.mpCreateParticleManager)
        scene->mRender.mpParticleManager = gServices.mpCreateParticleManager(scene);
    return scene->mRender.mpParticleManager;
}

}  // namespace SceneRender

// The service table passes the manager as void*, so the create function must have returned a
// pointer to exactly a ParticleManager for this cast to hold.
ParticleManager* Scene::GetParticleManager() {
    return static_cast<ParticleManager*>(SceneRender::GetParticleManager(this));
}

namespace SceneRender {

namespace {
// The emitters run on the scene's time; the idle time of the buckets is the
// frame's own step, so an inactive or slowed scene still lets go of the
// buckets nobody uses.
void UpdateParticles(Scene* scene, float frameTime, bool buckets) {
    // Tests the field instead of calling GetParticleManager, so an update never creates a manager.
    // A hidden scene gets neither the emitter nor the bucket update.
    if (!scene || scene->IsHidden() || !scene->mRender.mpParticleManager || !gServices.mpUpdateParticles)
        return;
    // With a frame time of 0.04 and a time scale of 0.5 the emitters get 0.02 and the buckets
    // 0.04. In an inactive scene the emitters are still updated, with a step of 0.
    const float scale = buckets ? 1.0f : scene->IsActive() ? scene->GetTimeScale() : 0.0f;
    gServices.mpUpdateParticles(scene->mRender.mpParticleManager, frameTime * scale, buckets);
}
}  // namespace

void UpdateParticleSystems(Scene* scene, float frameTime) { UpdateParticles(scene, frameTime, false); }

void UpdateParticleBuckets(Scene* scene, float frameTime) { UpdateParticles(scene, frameTime, true); }

// Uses the function table of Scene, not the one set by SetServices here.
PhysicsWorld* GetPhysicsWorld(Scene* scene, bool create) {
    if (!scene || !Scene::GetServices().mpGetPhysicsWorld) return nullptr;
    return Scene::GetServices().mpGetPhysicsWorld(scene, create);
}

// Changes copies of the current tables and puts them back, so entries that others have already set
// are kept.
void Install() {
    Scene::Services services = Scene::GetServices();
    services.mpPrepareLighting = &PrepareLighting;
    services.mpReleaseLighting = &ReleaseLighting;
    Scene::SetServices(services);
    Tunables::ChangeServices tunables = Tunables::GetChangeServices();
    tunables.mpRefreshScenes = &AddRenderObjectFlagsAll;
    tunables.mpRebuildSceneLighting = &RebuildSceneLighting;
    tunables.mpRebuildTextObjects = &RefreshAllText2Geometry;
    Tunables::SetChangeServices(tunables);
}

}  // namespace SceneRender

// Both outputs are overwritten, whatever the caller put in them. With a far clip of 1000, a
// visible sphere at depth 20 with radius 5 gives 15 to 25. A sphere at depth 3 with the same
// radius then lowers near to -2, so near can be negative when a sphere reaches behind the eye.
void Scene::GetVisibleDepthRange(Camera* camera, float& zNear, float& zFar) {
    zNear = camera ? camera->GetFarClip() : 0.0f;
    zFar = -1.0f;
    if (!camera) return;
    const Vector3 eye = camera->GetWorldPosition();
    const Vector3 forward = camera->GetWorldForward();
    for (SceneRenderObject* object : mRender.mDepthRange) {
        Vector3 centre;
        float radius = 0.0f;
        if (!object->GetBoundingSphere(centre, radius)) continue;
        if (!camera->IsSphereVisible(Sphere{centre, radius}, Transform(), Vector3{1.0f, 1.0f, 1.0f})) continue;
        // Distance along the view direction, not straight to the eye; it is in world units only if
        // the forward vector has length 1.
        const float depth = Dot(centre - eye, forward);
        zNear = std::min(zNear, depth - radius);
        zFar = std::max(zFar, depth + radius);
    }
}
