// Scene: construction and destruction, the scene list in priority order, the
// lookups other systems use, time scale and the scene module.
#include "gameengine/scene/world/scenes/scene.h"

#include "gameengine/core/handles/clockregistry.h"
#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/meta/hosted/node.h"
#include "gameengine/scene/world/scenes/sceneinternal.h"
#include "gameengine/scene/world/scenes/scenelog.h"
#include "gameengine/scene/world/scenes/scenepreload.h"

namespace {

struct SceneGlobals {
    Scene::SceneList mScenes;
    Scene::SceneList mAdding;
    Scene::SceneList mRemoving;
    Scene::Services mServices;
    float mGlobalTimeScale = 1.0f;
};

SceneGlobals& L() {
    static SceneGlobals* lists = new SceneGlobals();
    return *lists;
}

}  // namespace

// The list operations the open and close steps share.
struct SceneListAccess {
    static void Take(Scene* scene) {
        if (scene->mpOwnerList) scene->mpOwnerList->Remove(scene);
        scene->mpOwnerList = nullptr;
    }
    static void Append(Scene::SceneList& list, Scene* scene) {
        Take(scene);
        list.AddTail(scene);
        scene->mpOwnerList = &list;
    }
    // Before the first scene of a greater priority: equal priorities keep
    // their insertion order.
    static void InsertByPriority(Scene* scene) {
        Take(scene);
        Scene::SceneList& list = L().mScenes;
        Scene* before = list.GetHead();
        while (before && before->GetPriority() <= scene->GetPriority())
            before = Scene::SceneList::Next(before);
        list.InsertBefore(before, scene);
        scene->mpOwnerList = &list;
    }
};

void SceneLists::Append(Scene::SceneList& list, Scene* scene) { SceneListAccess::Append(list, scene); }
void SceneLists::Take(Scene* scene) { SceneListAccess::Take(scene); }
void SceneLists::InsertByPriority(Scene* scene) { SceneListAccess::InsertByPriority(scene); }

void Scene::SetServices(const Services& services) { L().mServices = services; }

const Scene::Services& Scene::GetServices() { return L().mServices; }

Scene::Scene() = default;

Scene::~Scene() {
    if (mpOwnerList || mbActive || mbHoldsOpenLock) Close(this);
    // A scene never closed (neither listed, active nor open) still lets its
    // light manager and groups go; after Close this finds nothing left.
    else if (GetServices().mpReleaseLighting)
        GetServices().mpReleaseLighting(this);
    SceneListAccess::Take(this);
    ScenePreload::Forget(this);
    if (GetServices().mpDeletePhysicsWorld) GetServices().mpDeletePhysicsWorld(this);
    // Light groups and managers exist only while open: Close let them go.
    ClearAgentList(mAgentList);
    mAgentMap.Reset();
    // The referenced scenes lose this scene's lock; those nothing else holds
    // may go at once.
    std::vector<Handle<Scene>> referenced;
    for (const HandleLock<Scene>& ref : mReferencedScenes)
        referenced.emplace_back(ref);
    mReferencedScenes.Clear();
    for (Handle<Scene>& ref : referenced) {
        HandleObjectInfo* info = ref.GetObjectInfo();
        if (info && ref.CanUnload()) info->Unload();
    }
    mpOwnHandle = nullptr;
}

// ---- the scene list and lookups ---------------------------------------------------

Scene::SceneList& Scene::GetSceneList() { return L().mScenes; }

Scene::SceneList& Scene::GetAddingList() { return L().mAdding; }

Scene::SceneList& Scene::GetRemovingList() { return L().mRemoving; }

Scene* Scene::GetBottomScene() {
    for (Scene* s = L().mScenes.GetHead(); s; s = SceneList::Next(s))
        if (!s->mbHidden) return s;
    return nullptr;
}

String Scene::GetBottomSceneName() {
    Scene* scene = GetBottomScene();
    return scene ? scene->mName : String();
}

String Scene::GetFirstSceneName() {
    Scene* head = L().mScenes.GetHead();
    return head ? head->mName : String();
}

Scene* Scene::FindSceneBySymbol(const Symbol& name) {
    for (Scene* s = L().mScenes.GetHead(); s; s = SceneList::Next(s))
        if (Symbol(s->mName.c_str()) == name) return s;
    return nullptr;
}

bool Scene::IsSceneActive(const Symbol& name) { return FindSceneBySymbol(name) != nullptr; }

namespace {
Scene::ReverbDefinitionQuery gReverbDefinitionQuery = nullptr;
}  // namespace

void Scene::SetReverbDefinitionQuery(ReverbDefinitionQuery query) { gReverbDefinitionQuery = query; }

void Scene::GetReverbDefinition(SoundEventNameBase& out) {
    if (gReverbDefinitionQuery) gReverbDefinitionQuery(this, out);
}

Agent* Scene::GetSceneAgent() {
    AgentInfo* info = FindAgentInfo(Symbol(mName.c_str()));
    return info ? info->mpAgent.get() : nullptr;
}

void Scene::SetPriority(int32_t priority) {
    // The same value again keeps the scene's place among equal priorities.
    if (priority == mScenePriority) return;
    mScenePriority = priority;
    if (mbActive && mpOwnerList == &L().mScenes) SceneListAccess::InsertByPriority(this);
}

void Scene::SetTimeScale(float scale) {
    if (scale == mTimeScale) return;
    mTimeScale = scale;
    if (GetServices().mpTimeScaleChanged) GetServices().mpTimeScaleChanged(this);
}

void Scene::SetExcludeFromSaveGames(bool exclude) {
    if (exclude)
        mFlags |= eExcludeFromSaveGames;
    else
        mFlags &= ~eExcludeFromSaveGames;
}

Handle<Scene> Scene::GetHandle() const { return Handle<Scene>(mpOwnHandle); }

void Scene::SetGlobalTimeScale(float scale) { L().mGlobalTimeScale = scale; }

float Scene::GetGlobalTimeScale() { return L().mGlobalTimeScale; }

// ---- the scene module ----------------------------------------------------------------

SceneInstData::SceneInstData(Scene* scene, Agent* agent) : mpScene(scene), mpAgent(agent) {
    if (Scene::GetServices().mpBindSceneProperties) Scene::GetServices().mpBindSceneProperties(scene, agent);
    mbBound = true;
}

SceneInstData::~SceneInstData() {
    if (mbBound && Scene::GetServices().mpUnbindSceneProperties)
        Scene::GetServices().mpUnbindSceneProperties(mpScene, mpAgent);
    mbBound = false;
    mpScene = nullptr;
    mpAgent = nullptr;
}

void Scene::SetUpSceneModule(Agent* agent, const Handle<PropertySet>& moduleProps) {
    if (!agent || agent->mbReferenced) return;
    Scene* scene = agent->mpScene;
    PropertySet* props = agent->mhAgentProps.GetObject();
    Node* node = agent->GetNode();
    if (!scene || !props || !node || scene->GetSceneAgent() != agent) return;
    if (!props->IsMyParent(moduleProps, true)) return;
    auto* data = new SceneInstData(scene, agent);
    // Module set-up records go in front of the node's records.
    if (!node->AddObjDataAtFront(data, Symbol())) delete data;
}

bool Scene::RenameSceneAgent(const String& newName) {
    if (!RenameAgentInfo(Symbol(mName.c_str()), newName)) return false;
    mName = newName;
    return true;
}
