// Agent creation in a scene: an agent and the chain of property sets it
// inherits through, from a description; adding, duplicating and the deferred
// destruction of agents.
#include "gameengine/meta/system/types/metamath.h"
#include "gameengine/meta/hosted/node.h"
#include "gameengine/resource/bundles/runtimeproperties.h"
#include "gameengine/scene/world/scenes/sceneinternal.h"
#include "gameengine/scene/world/scenes/scenelog.h"
#include "gameengine/script/runtime/objects/locationinfo.h"

namespace {

Symbol Key(uint64_t value) { return Symbol(value); }

// Old scene files place agents with five loose keys; they become one start
// location when the agent is made.
void ConvertLegacyPlacement(PropertySet& props) {
    const Symbol keys[] = {Key(Scene::kLegacyStartPositionKey), Key(Scene::kLegacyStartOrientationKey),
                           Key(Scene::kLegacyAttachedKey), Key(Scene::kLegacyAttachmentAgentKey),
                           Key(Scene::kLegacyAttachmentNodeKey)};
    bool any = false;
    for (Symbol key : keys)
        any = any || props.ExistKey(key, true);
    if (!any || props.FindLocalKey(Key(Scene::kStartLocationKey))) return;
    LocationInfo location;
    if (const Vector3* position = props.GetKeyValue<Vector3>(keys[0], true))
        location.mInitialLocalTransform.mTrans = *position;
    if (const Quaternion* orientation = props.GetKeyValue<Quaternion>(keys[1], true))
        location.mInitialLocalTransform.mRot = *orientation;
    const bool* attached = props.GetKeyValue<bool>(keys[2], true);
    if (attached && *attached) {
        if (const String* agent = props.GetKeyValue<String>(keys[3], true))
            location.mAttachmentAgent = *agent;
        if (const Symbol* node = props.GetKeyValue<Symbol>(keys[4], true)) location.mAttachmentNode = *node;
    }
    for (Symbol key : keys)
        props.RemoveKey(key);
    props.SetKeyValue(Key(Scene::kStartLocationKey), location);
}

}  // namespace

void Scene::CreateAgent(Scene* scene, AgentInfo* info, bool callCallbacks) {
    if (!scene || !info) return;
    Ptr<Agent> agent;
    Agent::CreateAgentAndNode(agent, info->mAgentName, scene, callCallbacks);
    if (!agent) return;
    info->mpAgent = agent;
    PropertySet& sceneProps = info->mAgentSceneProps;
    sceneProps.mPropertyFlags.Set(ePropsSceneProperties);

    Handle<PropertySet> agentProps;
    Agent::CreateAgentPropertySet(agentProps, info->mAgentName, scene->mName);
    if (PropertySet* props = agentProps.GetObject())
        props->AddParent(agent->mAgentTransientProps.GetHandleToSelf());
    if (!info->mhRuntimeProps.IsObjectAvailable()) {
        const String name = BuildAgentRuntimePropertiesName(scene, info);
        info->mhRuntimeProps = SaveLoadManager::GetRuntimeProperties(Symbol(name.c_str()));
    }
    PropertySet* runtime = info->mhRuntimeProps.GetObject();
    if (runtime) {
        runtime->ClearParents(0);
        agent->mAgentTransientProps.AddParent(info->mhRuntimeProps);
        runtime->AddParent(sceneProps.GetHandleToSelf());
    } else {
        SceneLog("agent %s of %s has no runtime properties", info->mAgentName.c_str(), scene->mName.c_str());
    }
    if (info->mhSourceScene.IsObjectAvailable()) {
        info->LinkReferencedProperties();
        agent->mbReferenced = true;
    }
    ConvertLegacyPlacement(sceneProps);
    if (runtime && (scene->IsExcludedFromSaveGames() || info->IsRuntimeCreated()))
        runtime->mPropertyFlags.Set(PropertySet::eNotSavedInSaveGames);
    Agent::SetPropertySets(agent.get(), agentProps, info->mhRuntimeProps);
    Node* node = agent->GetNode();
    LocationInfo* start =
        runtime ? runtime->GetKeyValue<LocationInfo>(Key(kStartLocationKey), true) : nullptr;
    if (start && node && !node->GetParent()) node->SetLocalTransform(start->mInitialLocalTransform);
}

Ptr<Agent> Scene::AddAgent(Scene* scene, const String& name, const Handle<PropertySet>& props,
                           const Vector3& position, const Quaternion& orientation, bool runtimeCreated,
                           bool hidden, const std::map<String, String>* keys) {
    if (!scene) return nullptr;
    AgentInfo* info = scene->AddAgentInfoEx(name, props, position, orientation, runtimeCreated, hidden, keys);
    if (!info) return nullptr;
    if (!info->mpAgent) CreateAgent(scene, info, true);
    Agent::SetupAgents();
    return info->mpAgent;
}

String Scene::MakeUniqueAgentName(Scene* scene, const String& sourceName, const String& base) {
    const String stem = base + "_" + sourceName;
    String candidate = stem;
    // A String grows as the digits need: no candidate is cut short.
    for (int32_t n = 1; Agent::FindAgentInScene(Symbol(candidate.c_str()), scene, false); ++n)
        candidate = String::Format("%s%d", stem.c_str(), n);
    return candidate;
}

Ptr<Agent> Scene::DuplicateAgent(Scene* scene, Agent* source, const String& name, const String& baseName,
                                 bool withChildren, bool copySceneProperties, bool allClassProperties,
                                 bool useReferencedProperties, Node* parentNode, NameFunction nameFunction,
                                 void* nameUser) {
    if (!scene || !scene->mbActive || !source || !source->GetNode()) return nullptr;
    String newName = name;
    if (newName.empty()) {
        if (nameFunction) {
            newName = nameFunction(source->mName, nameUser);
        } else {
            newName = MakeUniqueAgentName(scene, source->mName, baseName);
        }
    }
    if (newName.empty() || Agent::FindAgentInScene(Symbol(newName.c_str()), scene, false) ||
        scene->FindAgentInfo(Symbol(newName.c_str())))
        return nullptr;

    std::vector<Handle<PropertySet>> classes = Agent::GetClassPropertiesInOrder(source);
    Handle<PropertySet> referenced;
    if (useReferencedProperties && source->mbReferenced) {
        for (const Handle<PropertySet>& h : classes) {
            PropertySet* set = h.GetObject();
            if (!set || !set->mPropertyFlags.Test(ePropsSceneProperties)) continue;
            referenced = h;
            classes.clear();
            for (const PropertySet::ParentInfo& p : set->GetParentList()) {
                PropertySet* parent = p.mhParent.GetObject();
                if (parent && parent->mPropertyFlags.Test(0x8010000)) continue;
                classes.push_back(p.mhParent);
            }
            break;
        }
    }
    if (classes.empty()) return nullptr;
    const Handle<PropertySet> primary = classes.front();
    classes.erase(classes.begin());
    if (!allClassProperties) classes.clear();

    Node* sourceNode = source->GetNode();
    const Transform placement = parentNode ? sourceNode->mLocalXform : sourceNode->GetGlobalTransform();
    AgentInfo* info =
        scene->AddAgentInfoEx(newName, primary, placement.mTrans, placement.mRot, true, false, nullptr);
    if (!info) return nullptr;
    PropertySet& props = info->mAgentSceneProps;
    for (const Handle<PropertySet>& h : classes)
        props.AddParent(h);
    if (copySceneProperties) {
        if (PropertySet* set = referenced.GetObject())
            props.CopyFrom(*set, false, false, nullptr, true, false);
        if (PropertySet* own = Agent::GetSceneProperties(source).GetObject())
            props.CopyFrom(*own, false, false, nullptr, true, false);
        props.SetKeyValue(Key(kRuntimeCreatedKey), true);
    }
    LocationInfo location(String(), Symbol(), placement);
    if (LocationInfo* stored = props.GetKeyValue<LocationInfo>(Key(kStartLocationKey), true))
        location = *stored;
    // The copied keys bring the source's authored start location along; the
    // copy starts where the source is.
    location.mInitialLocalTransform = placement;
    Agent::SetAttachment(location, parentNode);
    props.SetKeyValue(Key(kStartLocationKey), location);
    CreateAgent(scene, info, true);
    Agent::SetupAgents();
    Ptr<Agent> made = info->mpAgent;
    if (withChildren && made && made->GetNode()) {
        std::vector<WeakPtr<Agent>> children;
        for (Node* child = sourceNode->GetFirstChild(); child; child = child->GetNextSibling())
            if (child->GetAgent() && child->GetAgent() != source) children.emplace_back(child->GetAgent());
        for (const WeakPtr<Agent>& child : children)
            if (Agent* a = child.Get())
                DuplicateAgent(scene, a, String(), baseName, true, copySceneProperties, allClassProperties,
                               useReferencedProperties, made->GetNode(), nameFunction, nameUser);
    }
    return made;
}

void Scene::DestroyAgent(Scene* scene, Agent* agent) {
    if (!scene || !agent || scene->mbClosing) return;
    for (const WeakPtr<Agent>& queued : scene->mAgentsToDelete)
        if (queued.Get() == agent) return;
    std::vector<WeakPtr<Agent>>& queue = scene->mAgentsToDelete;
    if (queue.size() == queue.capacity()) queue.reserve(std::max<size_t>(10, queue.capacity() * 2));
    queue.emplace_back(agent);
}

void Scene::ProcessDeferredAgentDeletions(Scene* scene) {
    if (!scene || scene->mAgentsToDelete.empty()) return;
    std::vector<WeakPtr<Agent>> queue;
    queue.swap(scene->mAgentsToDelete);
    for (const WeakPtr<Agent>& queued : queue) {
        Agent* agent = queued.Get();
        AgentInfo* info = agent ? scene->FindAgentInfo(agent->mNameSymbol) : nullptr;
        if (!info) continue;
        scene->UnlinkInfo(info);
        if (info->mpAgent) {
            Ptr<Agent> doomed = info->mpAgent;
            info->mpAgent = nullptr;
            if (scene->mpSceneAgent == doomed) scene->mpSceneAgent = nullptr;
            Agent::DeleteAgent(doomed);
            info->ReleaseRuntimeProperties(scene);
        }
        delete info;
    }
}
