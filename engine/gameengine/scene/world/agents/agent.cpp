// Agent: creation and deletion, the global lists, the name index and its
// election rule, renaming, the agent's property sets and the lookups and
// transforms other code asks of it.
#include "gameengine/scene/world/agents/agent.h"

#include <climits>
#include <deque>

#include "gameengine/core/log/debuglog.h"
#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/meta/hosted/node.h"
#include "gameengine/resource/tree/objcachemgr.h"
#include "gameengine/scene/world/cameras/cameralayer.h"
#include "gameengine/scene/world/scenes/scene.h"
#include "gameengine/scene/world/scenes/scenelog.h"
#include "gameengine/script/runtime/objects/locationinfo.h"
#include "gameengine/script/base/scripthooks.h"
#include "gameengine/script/runtime/scriptmanager.h"
#include "gameengine/script/runtime/objects/scriptobject.h"

// Keeps the process-wide record of agents in one lazily built AgentGlobals, which the functions
// below reach through G(). The constructor puts an agent on the agent list and the set-up list;
// CreateAgentAndNode then ties it to a scene and a node and may give it its name in the index.
// AgentIndex holds at most one agent per name, and creation, SetName, UpdateAgentNameIndex and the
// destructor hand that place on. The property queries follow a chain: the runtime set's first
// parent is the scene properties, whose own parents include the class properties. DeleteAgent
// tears down in a strict order: node links, callbacks, script mirror, property set, then the
// object itself.
QV_DEFINE_CLASS_POOL(Agent, "Agent")

namespace {

// The state shared by all agents. There is no lock around it, in keeping with the main-thread rule
// of the class.
struct AgentGlobals {
    Agent::AgentList mAgents;
    // An agent waits either here or on a scene's pending list, never both, because it has one hook
    // for the two; mpSetupOwner records which.
    Agent::SetupList mSetup;
    // Refers to agents through the entry embedded in each, so an agent must be taken out before it
    // is freed.
    SymbolTree mIndex;
    CallbackList mDeleted;
    // Both lookups may stay null; FindNode, FindBone and GetRootTransform then work from the
    // agent's own node.
    Agent::BoneNodeLookup mpBoneLookup = nullptr;
    Agent::RootBoneLookup mpRootLookup = nullptr;
};

// Built on the first call, so code that runs during static initialisation can already use it.
AgentGlobals& G() {
    // Never destroyed: agents may outlive static destruction order.
    static AgentGlobals* globals = new AgentGlobals();
    return *globals;
}

constexpr uint32_t kTransientFlag = 0x80000;
// Contains the 0x80 bit that CreateAgentPropertySet also sets by itself on a new set.
constexpr uint32_t kAgentPropsFlags = 0x28280;
// Parents of the scene properties that test positive for this mask are left out of the class
// properties.
constexpr uint32_t kNotClassProperties = 0x8010000;

// Adjusts the lock count behind a handle; an empty handle is ignored.
void LockHandle(const HandleBase& handle, int32_t delta) {
    if (HandleObjectInfo* info = handle.GetObjectInfo()) {
        // A release at count 0 does nothing, so the count cannot go negative here. That lets the
        // destructor release handles without knowing whether they were ever locked.
        if (delta < 0 && info->GetLockCount() <= 0) return;
        info->AdjustLockCount(delta);
    }
}

}  // namespace

// The name index and the election rule: the indexed agent of a name is one
// of the agents of that name whose scene has the highest agent priority,
// among scenes not still opening in the background.
struct AgentIndex {
    // Null when nobody holds the name, which can be so even though agents of that name exist, for
    // instance while their scene is still opening.
    static Agent* Holder(uint64_t key) { return Agent::IndexEntry::Find(G().mIndex, key); }
    static void Insert(Agent* agent) {
        Agent::IndexEntry& entry = agent->mIndexEntry;
        if (entry.mbLinked) return;
        // The key is copied from the current name, so the name must be set before this call and
        // the entry removed before the name changes.
        entry.mKey = agent->mNameSymbol.GetCRC();
        entry.mpObject = agent;
        // The entry counts as linked only if the tree hands back its own hook. If another agent
        // already has the key this one stays out, so callers remove the old holder first.
        if (G().mIndex.Insert(&entry.mHook, entry.mKey, &Agent::IndexEntry::KeyOf) == &entry.mHook)
            entry.mbLinked = true;
    }
    static void Remove(Agent* agent) {
        Agent::IndexEntry& entry = agent->mIndexEntry;
        if (!entry.mbLinked) return;
        G().mIndex.Erase(&entry.mHook);
        // The hook is reset so that the entry can be inserted again later, perhaps under a new
        // key.
        entry.mHook = SymbolTreeHook{};
        entry.mbLinked = false;
    }
    static int32_t Priority(const Agent* agent) {
        // An agent without a scene ranks below every other, so it cannot displace a holder.
        return agent->mpScene ? agent->mpScene->GetAgentPriority() : INT_MIN;
    }
    static bool Eligible(const Agent* agent) {
        // All three conditions are needed: an agent taken off the agent list, one without a scene,
        // or one whose scene is still loading may neither claim a name nor be elected to it.
        return agent->mbInAgentList && agent->mpScene && !Scene::IsAsyncLoading(agent->mpScene);
    }
    // The best other agent of the name: highest priority, the later one in
    // the agent list on equal priority.
    static Agent* Elect(Symbol name, const Agent* exclude) {
        Agent* best = nullptr;
        for (Agent* a = G().mAgents.GetHead(); a; a = Agent::AgentList::Next(a)) {
            if (a == exclude || a->mNameSymbol != name || !Eligible(a)) continue;
            // With priorities 5, 8, 8 in list order, the first 8 replaces the 5 and the second 8
            // replaces the first, because equality also wins. Claim and CreateAgentAndNode differ:
            // there an equal priority leaves the holder in place.
            if (!best || Priority(a) >= Priority(best)) best = a;
        }
        return best;
    }
    // The holder of the name leaves; the best other agent takes its place.
    static void Reelect(Symbol name, const Agent* exclude) {
        Agent* holder = Holder(name.GetCRC());
        if (!holder) return;
        // The election runs while the old holder is still indexed. Unless it is the excluded
        // agent, the holder can win again, and is then removed and put straight back.
        Agent* elected = Elect(name, exclude);
        Remove(holder);
        if (elected) Insert(elected);
    }
    // An agent takes the name when nobody holds it or the holder's scene has
    // a lower agent priority.
    static void Claim(Agent* agent) {
        if (!Eligible(agent)) return;
        Agent* holder = Holder(agent->mNameSymbol.GetCRC());
        if (holder == agent) return;
        // At priority 10 against 10 the holder stays; only 11 or more takes the name from it.
        if (holder && Priority(holder) >= Priority(agent)) return;
        if (holder) Remove(holder);
        Insert(agent);
    }
};

// ---- creation and deletion ----------------------------------------------------------

Agent::Agent(bool runSetupCallbacks) : mbSetupCallbacks(runSetupCallbacks) {
    mIndexEntry.mpObject = this;
    mAgentTransientProps.GetHandleToSelf();
    mAgentTransientProps.mPropertyFlags.Set(kTransientFlag);
    // Appending at the tail keeps the list in order of creation, which is what Elect's tie rule
    // relies on.
    G().mAgents.AddTail(this);
    mbInAgentList = true;
    G().mSetup.AddTail(this);
    mpSetupOwner = &G().mSetup;
}

// Undoes the registrations one by one, each guarded, so it also works for an agent that already
// left a list or whose property set DeleteAgent has released.
Agent::~Agent() {
    if (mpNode) mpNode->ClearObjData();
    if (mbInAgentList) G().mAgents.Remove(this);
    mbInAgentList = false;
    // The hook must come off the list that really holds it, which may be a scene's pending list
    // instead of the global one.
    if (mpSetupOwner) mpSetupOwner->Remove(this);
    mpSetupOwner = nullptr;
    if (mIndexEntry.mbLinked && AgentIndex::Holder(mNameSymbol.GetCRC()) == this) {
        // The replacement is chosen while the agent still has its name, then inserted only after
        // the agent has left, since the index takes one entry per key.
        Agent* replacement = AgentIndex::Elect(mNameSymbol, this);
        AgentIndex::Remove(this);
        if (replacement) AgentIndex::Insert(replacement);
    }
    AgentIndex::Remove(this);
    LockHandle(mhRuntimeProps, -1);
    mhRuntimeProps.Clear();
    mAgentTransientProps.Clear(0);
    LockHandle(mhAgentProps, -1);
    mhAgentProps.Clear();
    mpScene = nullptr;
    // The node is counted and may outlive the agent, so its back pointer is cleared before the
    // reference is dropped.
    if (mpNode) mpNode->SetAgent(nullptr);
    mpNode = nullptr;
    mName = String();
    mDestructionCallbacks.Clear();
}

void Agent::CreateAgentAndNode(Ptr<Agent>& out, const String& name, Scene* scene, bool runSetupCallbacks) {
    out = nullptr;
    if (!scene) {
        SceneLog("an agent \"%s\" without a scene is not made", name.c_str());
        return;
    }
    const Symbol symbol(name.c_str());
    Agent* holder = AgentIndex::Holder(symbol.GetCRC());
    // With no holder the value is INT_MIN, so any scene priority above that wins the name.
    const int32_t holderPriority = holder ? AgentIndex::Priority(holder) : INT_MIN;
    auto* agent = new Agent(runSetupCallbacks);
    out = agent;
    agent->mName = name;
    agent->mNameSymbol = symbol;
    agent->mpScene = scene;
    auto* node = new Node();
    agent->mpNode = node;
    node->SetAgent(agent);
    node->mName = symbol;
    // An agent of equal priority does not displace the holder.
    if (!Scene::IsAsyncLoading(scene) && holderPriority < scene->GetAgentPriority()) {
        if (holder) AgentIndex::Remove(holder);
        AgentIndex::Insert(agent);
    }
}

// Ends with a loaded, empty, persistent set in one of three ways: a loaded cached set is reused, a
// cache entry without a set is given a new one, or a new entry is added.
void Agent::CreateAgentPropertySet(Handle<PropertySet>& out, const String& agentName,
                                   const String& sceneName) {
    out.Clear();
    const String name = Scene::BuildAgentName(agentName, sceneName, " Agent Properties");
    const ResourceAddress address(Symbol(name.c_str()), eResourceAddress_Cache);
    ObjCacheMgr::FindCachedObject(out, address);
    HandleObjectInfo* info = out.GetObjectInfo();
    PropertySet* set = info ? static_cast<PropertySet*>(info->GetLoadedObject()) : nullptr;
    if (!set) {
        set = new PropertySet();
        if (!set) return;
        set->mPropertyFlags.Set(0x80);
        if (!info || out.IsEmpty()) {
            out.Clear();
            ObjCacheMgr::AddCachedObject(out, address, set, GetMetaClassDescription<PropertySet>());
            info = out.GetObjectInfo();
            if (!info) {
                // No cache entry took the set over, so it is still owned here and has to be freed.
                delete set;
                SceneLog("no cache entry for the agent property set %s", name.c_str());
                return;
            }
        } else {
            // An entry without a loaded set takes the new one.
            info->MarkUnloaded();
            info->ClearFlags(HandleObjectInfo::eNeedsLoad);
            info->SetObject(set);
        }
        info->SetFlags(HandleObjectInfo::eLoaded);
    }
    // A set left by an earlier agent of the same name starts empty. A
    // redirect it still has goes first, so that emptying it leaves that
    // agent's runtime set as it was.
    set->mPropertyFlags.Set(kAgentPropsFlags);
    set->SetRedirect(Handle<PropertySet>());
    set->Clear(0);
    // Persistence is switched off again by ReleaseAgentPropertySet, so the two calls belong
    // together.
    info->SetPersistent(true);
}

void Agent::SetPropertySets(Agent* agent, const Handle<PropertySet>& agentProps,
                            const Handle<PropertySet>& runtimeProps) {
    if (!agent) return;
    // Comparing the handle records makes a repeated call with the same set harmless: its lock
    // count is neither raised nor lowered.
    if (agentProps.GetObjectInfo() != agent->mhAgentProps.GetObjectInfo()) {
        // The new set is locked before the old one is unlocked, and the member is replaced last
        // because the unlock still needs the old handle.
        LockHandle(agentProps, 1);
        LockHandle(agent->mhAgentProps, -1);
        agent->mhAgentProps = agentProps;
    }
    if (runtimeProps.GetObjectInfo() != agent->mhRuntimeProps.GetObjectInfo()) {
        LockHandle(runtimeProps, 1);
        LockHandle(agent->mhRuntimeProps, -1);
        agent->mhRuntimeProps = runtimeProps;
    }
    // New keys of the agent's properties go to its runtime set.
    if (PropertySet* set = agent->mhAgentProps.GetObject()) set->SetRedirect(agent->mhRuntimeProps);
}

// The caller must give up its own lock first, as DeleteAgent does, or the lock test below keeps
// the entry in the cache.
void Agent::ReleaseAgentPropertySet(Handle<PropertySet> agentProps) {
    HandleObjectInfo* info = agentProps.GetObjectInfo();
    if (!info) return;
    if (PropertySet* set = static_cast<PropertySet*>(info->GetLoadedObject())) {
        // The redirect goes before the clearing, so that emptying this set does not reach the
        // runtime set.
        set->SetRedirect(Handle<PropertySet>());
        set->Clear(0);
    }
    info->SetPersistent(false);
    // A set someone still locks stays; otherwise the entry goes once nothing
    // else refers to it.
    if (info->GetLockCount() > 0 || info->HasFlags(HandleObjectInfo::eLoading)) {
        agentProps.Clear();
        return;
    }
    ObjCacheMgr::FlushObject(agentProps);
}

void Agent::DeleteAgent(Ptr<Agent>& agentRef) {
    Agent* agent = agentRef.get();
    // The caller's pointer is nulled before any callback runs, so a callback that looks at it
    // finds no half-deleted agent.
    agentRef = nullptr;
    if (!agent) return;
    if (Node* node = agent->mpNode.get()) {
        // The node leaves the scene graph before the callbacks, while the agent's name, scene and
        // property sets are still there for them to read.
        node->ReleaseChildren(true);
        node->DetachKeepWorld();
    }
    // Listeners for all agents hear of the deletion before those registered on this agent.
    G().mDeleted.Call(agent, GetMetaClassDescription<Agent>());
    agent->mDestructionCallbacks.Call(agent, GetMetaClassDescription<Agent>());
    if (Node* node = agent->mpNode.get()) node->ClearObjData();
    ScriptHooks::DeleteUnreferencedControllers();
    if (agent->mScriptLockCount > 0) {
        if (Ptr<ScriptObject> mirror = ScriptManager::FindScriptObject(agent)) {
            ScriptObject* raw = mirror.get();
            // The counted pointer lets go before the object is deleted, so it has nothing left to
            // release when it leaves scope.
            mirror = nullptr;
            DeleteObject(raw);
        }
    }
    // This copy keeps the set reachable after the agent's own lock and handle are gone, so it can
    // be handed on for release.
    Handle<PropertySet> props = agent->mhAgentProps;
    LockHandle(agent->mhAgentProps, -1);
    agent->mhAgentProps.Clear();
    ReleaseAgentPropertySet(props);
    delete agent;
}

void Agent::DeleteAllSceneAgents() {
    // Agents are gathered first because DeleteAgent unlinks them from the very list being walked.
    std::vector<Agent*> held;
    for (Agent* a = G().mAgents.GetHead(); a; a = AgentList::Next(a)) {
        Scene* scene = a->mpScene;
        Scene::AgentInfo* info = scene ? scene->FindAgentInfo(a->mNameSymbol) : nullptr;
        // Only an agent that its scene's record points back to is taken; others, such as those
        // without a scene, are left alone.
        if (info && info->mpAgent.get() == a) held.push_back(a);
    }
    for (Agent* a : held) {
        Scene::AgentInfo* info = a->mpScene->FindAgentInfo(a->mNameSymbol);
        Ptr<Agent> doomed = a;
        // The scene's record is emptied before the deletion so that it does not keep a pointer to
        // a freed agent.
        if (info) info->mpAgent = nullptr;
        DeleteAgent(doomed);
    }
}

// From here on the agent is not eligible for a name, but an index entry it already has stays until
// it is renamed, displaced or destroyed.
void Agent::RemoveFromAgentList(Ptr<Agent>& agent) {
    if (!agent || !agent->mbInAgentList) return;
    G().mAgents.Remove(agent.get());
    agent->mbInAgentList = false;
}

// ---- name index ------------------------------------------------------------------------

Agent* Agent::FindAgent(const Symbol& name) { return AgentIndex::Holder(name.GetCRC()); }

Agent* Agent::FindAgentInScene(const Symbol& name, Scene* scene, bool allowGlobal) {
    if (scene) {
        Scene::AgentInfo* info = scene->FindAgentInfo(name);
        if (info && info->mpAgent) return info->mpAgent.get();
    }
    // The global answer may be an agent of a different scene, so callers that need one from this
    // scene pass false.
    return allowGlobal ? FindAgent(name) : nullptr;
}

// Brings in agents that were not eligible when created. For priorities 5, 7, 7 in list order and
// no holder, the 5 enters, the first 7 replaces it and the second 7 does not.
void Agent::UpdateAgentNameIndex() {
    for (Agent* a = G().mAgents.GetHead(); a; a = AgentList::Next(a)) {
        if (!AgentIndex::Eligible(a)) continue;
        Agent* holder = AgentIndex::Holder(a->mNameSymbol.GetCRC());
        if (!holder) {
            AgentIndex::Insert(a);
        } else if (holder != a && AgentIndex::Priority(holder) < AgentIndex::Priority(a)) {
            AgentIndex::Remove(holder);
            AgentIndex::Insert(a);
        }
    }
}

int32_t Agent::GetIndexedCount() { return G().mIndex.Size(); }

// A scene's own agent and agents with a scene record are renamed through the scene, so the record
// follows; SetName is used directly only when neither applies.
void Agent::Rename(Agent* agent, const String& newName) {
    if (!agent) return;
    Scene* scene = agent->mpScene;
    if (scene && scene->GetSceneAgent() == agent) {
        scene->RenameSceneAgent(newName);
        return;
    }
    if (scene && scene->RenameAgentInfo(agent->mNameSymbol, newName)) return;
    SetName(agent, newName);
}

namespace {

// The attachment key of an agent attached to the renamed one names it anew.
void RenameAttachment(PropertySet* set, const String& newName, Symbol oldSymbol) {
    if (!set) return;
    PropertySet::KeyInfo* key = set->FindLocalKey(Symbol(Scene::kStartLocationKey));
    LocationInfo* current = key ? key->mValue.Get<LocationInfo>() : nullptr;
    if (!current) current = set->GetKeyValue<LocationInfo>(Symbol(Scene::kStartLocationKey), true);
    if (!current) return;
    // Works on a copy, because the value found may belong to a parent set while the change is
    // written through this one.
    LocationInfo info = *current;
    // An attachment to the agent's own node carries the agent's old name as node name and must
    // follow; one to a bone keeps its node name.
    const bool namedNode = info.mAttachmentNode == oldSymbol;
    info.mAttachmentAgent = newName;
    if (namedNode) info.mAttachmentNode = Symbol(newName.c_str());
    set->SetKeyValue(Symbol(Scene::kStartLocationKey), info);
}

void RenameAttachmentsBelow(Node* node, Agent* renamed, const String& newName, Symbol oldSymbol) {
    // Does not descend into nodes of other agents: whatever hangs below those is attached to them
    // and not to the renamed agent.
    for (Node* child = node->GetFirstChild(); child; child = child->GetNextSibling()) {
        Agent* other = child->GetAgent();
        if (!other) continue;
        if (other == renamed) {
            // A bone or sub-node of the renamed agent: agents may hang below it.
            RenameAttachmentsBelow(child, renamed, newName, oldSymbol);
            continue;
        }
        RenameAttachment(Agent::GetSceneProperties(other).GetObject(), newName, oldSymbol);
        // A runtime override of the key follows too, so it keeps naming the
        // same node.
        if (PropertySet* runtime = other->mhRuntimeProps.GetObject())
            if (runtime->FindLocalKey(Symbol(Scene::kStartLocationKey)))
                RenameAttachment(runtime, newName, oldSymbol);
    }
}

}  // namespace

void Agent::SetName(Agent* agent, const String& newName) {
    if (!agent) return;
    const Symbol oldSymbol = agent->mNameSymbol;
    // The old name is given up while the agent still carries it, since both the election and the
    // index entry depend on that name.
    if (AgentIndex::Holder(oldSymbol.GetCRC())) AgentIndex::Reelect(oldSymbol, agent);
    AgentIndex::Remove(agent);
    agent->mName = newName;
    agent->mNameSymbol = Symbol(newName.c_str());
    if (agent->mpNode) agent->mpNode->mName = agent->mNameSymbol;
    // Must come after the symbol changed, because the claim looks up and inserts under the new
    // name.
    AgentIndex::Claim(agent);
    if (agent->mpNode) RenameAttachmentsBelow(agent->mpNode.get(), agent, newName, oldSymbol);
}

Ptr<Node> Agent::FindNode(Agent* agent, const Symbol& name) {
    if (!agent) return nullptr;
    if (G().mpBoneLookup)
        if (Node* bone = G().mpBoneLookup(agent, name, BoneMatch::eAnyNode)) return bone;
    // Reached also when the bone lookup found nothing, unlike in FindBone, where a registered
    // lookup has the last word.
    return agent->mpNode ? Node::FindInSubtree(agent->mpNode.get(), name) : nullptr;
}

Ptr<Node> Agent::FindBone(Agent* agent, const Symbol& name, bool listedOnly) {
    if (!agent) return nullptr;
    if (G().mpBoneLookup)
        return G().mpBoneLookup(agent, name, listedOnly ? BoneMatch::eListedBone : BoneMatch::eBoneData);
    return agent->mpNode ? Node::FindInSubtree(agent->mpNode.get(), name) : nullptr;
}

Camera* Agent::GetSceneCamera(Agent* agent) {
    Scene* scene = agent ? agent->GetScene() : nullptr;
    return scene ? SceneCameras::GetActiveCamera(scene) : nullptr;
}

void Agent::SetBoneNodeLookup(BoneNodeLookup lookup) { G().mpBoneLookup = lookup; }

void Agent::SetRootBoneLookup(RootBoneLookup lookup) { G().mpRootLookup = lookup; }

// ---- transforms -------------------------------------------------------------------------

Vector3 Agent::GetGlobalPosition(Agent* agent) {
    return agent && agent->mpNode ? agent->mpNode->GetGlobalPosition() : Vector3{};
}

Transform Agent::GetGlobalTransform(Agent* agent) {
    return agent && agent->mpNode ? agent->mpNode->GetGlobalTransform() : Transform{};
}

Quaternion Agent::GetGlobalRotation(Agent* agent) {
    return agent && agent->mpNode ? agent->mpNode->GetGlobalRotation() : Quaternion{};
}

Transform Agent::GetRootTransform(Agent* agent) {
    Node* bone = nullptr;
    Transform stored;
    if (agent && G().mpRootLookup && G().mpRootLookup(agent, bone, stored) && bone) {
        // The bone's world transform times the inverse of its stored local one.
        const Quaternion R = bone->GetGlobalRotation();
        const Vector3 P = bone->GetGlobalPosition();
        // The conjugate equals the inverse only for a unit quaternion, so the stored rotation has
        // to be normalised.
        const Quaternion back = stored.mRot.Conjugate();
        // With a bone at (5, 3, 0), a stored translation of (0, 1, 0) and no rotations, the result
        // sits at (5, 2, 0). If R equals the stored rotation, the rotations cancel out.
        return Transform(R * back, P + ((-stored.mTrans) * back) * R);
    }
    return GetGlobalTransform(agent);
}

bool Agent::IsTransformLocked(Agent* agent) {
    return agent && agent->mpNode && agent->mpNode->GetLockCount() != 0;
}

// ---- property queries ----------------------------------------------------------------------

Handle<PropertySet> Agent::GetSceneProperties(Agent* agent) {
    PropertySet* runtime = agent ? agent->mhRuntimeProps.GetObject() : nullptr;
    if (!runtime || runtime->GetNumParents() == 0) return {};
    PropertySet::HandleSet parents;
    runtime->GetParents(parents, false);
    // With several parents, the order of the HandleSet decides which comes first, not the order in
    // which they were added.
    return parents.empty() ? Handle<PropertySet>() : *parents.begin();
}

std::vector<Handle<PropertySet>> Agent::GetClassPropertiesInOrder(Agent* agent) {
    std::vector<Handle<PropertySet>> out;
    PropertySet* scene = GetSceneProperties(agent).GetObject();
    if (!scene) return out;
    for (const PropertySet::ParentInfo& p : scene->GetParentList()) {
        PropertySet* parent = p.mhParent.GetObject();
        // A parent whose object is not available cannot be tested and is kept in the result.
        if (parent && parent->mPropertyFlags.Test(kNotClassProperties)) continue;
        out.push_back(p.mhParent);
    }
    return out;
}

std::vector<Handle<PropertySet>> Agent::GetClassProperties(Agent* agent) {
    std::vector<Handle<PropertySet>> ordered = GetClassPropertiesInOrder(agent);
    // Passing through the HandleSet gives the handles in its order, so use
    // GetClassPropertiesInOrder where the parent order matters.
    PropertySet::HandleSet sorted(ordered.begin(), ordered.end());
    return std::vector<Handle<PropertySet>>(sorted.begin(), sorted.end());
}

Handle<PropertySet> Agent::FindFlaggedPropertySet(Agent* agent) {
    Handle<PropertySet> found;
    if (!agent || !agent->mhRuntimeProps.GetObject()) return found;
    std::deque<Handle<PropertySet>> queue{agent->mhRuntimeProps};
    // A stored loop in the parents must not keep the walk going: each set
    // is expanded a bounded number of times.
    size_t budget = 4096;
    while (!queue.empty() && budget-- > 0) {
        Handle<PropertySet> current = queue.front();
        queue.pop_front();
        PropertySet* set = current.GetObject();
        if (!set) continue;
        // There is no early exit, so the last flagged set in breadth-first order wins: if the
        // runtime set's parent and grandparent both have the flag, the grandparent is returned.
        if (set->mPropertyFlags.Test(Scene::ePropsSceneProperties)) found = current;
        for (const PropertySet::ParentInfo& p : set->GetParentList())
            queue.push_back(p.mhParent);
    }
    return found;
}

bool Agent::GetBoolProperty(Agent* agent, Symbol key, bool& value, int32_t mode) {
    PropertySet* props = agent ? agent->mhAgentProps.GetObject() : nullptr;
    if (!props) return false;
    const int32_t search = mode == 1 ? PropertySet::eSearch_Parents : PropertySet::eSearch_Local;
    return props->GetKeyValue<bool>(key, value, search);
}

void Agent::VisitProperties(Agent* agent, AgentPropertyVisitor& visitor, bool withHandles) {
    if (!agent) return;
    if (PropertySet* props = agent->mhAgentProps.GetObject()) {
        // The hidden flag is only the fallback; a stored value for the key, inherited ones
        // included, overrides it.
        bool visible = !agent->mbHidden;
        if (const bool* value = props->GetKeyValue<bool>(kRuntimeVisibleKey, true)) visible = *value;
        ++visitor.mDepth;
        // The visitor gets a pointer to a local variable, valid only during this call; it must
        // copy the value to keep it.
        visitor.Visit(*props, withHandles ? &agent->mhAgentProps : nullptr, withHandles ? &visible : nullptr);
        --visitor.mDepth;
    } else {
        DebugLogf(eDebugLog_Error, kNoPropertyHandleFormat, agent->mName.c_str());
    }
    if (PropertySet* runtime = agent->mhRuntimeProps.GetObject())
        visitor.Visit(*runtime, withHandles ? &agent->mhRuntimeProps : nullptr, nullptr);
    else
        DebugLogf(eDebugLog_Error, kNoPropertyHandleFormat, agent->mName.c_str());
}

bool Agent::UnloadMeshesStep(Agent* agent, int32_t step) {
    const AgentModules::MeshServices& mesh = AgentModules::GetMeshServices();
    // Without a registered mesh service the answer is true at once, whatever the agent and step.
    return !mesh.mpUnloadMeshesStep || mesh.mpUnloadMeshesStep(agent, step);
}

// ---- the global lists ------------------------------------------------------------------------

Agent::AgentList& Agent::GetAgentList() { return G().mAgents; }

Agent::SetupList& Agent::GetSetupList() { return G().mSetup; }

CallbackList& Agent::GetAgentDeletedCallbacks() { return G().mDeleted; }

void Agent::MoveToSceneSetupList(SetupList& pending, Ptr<Agent>& agent) {
    if (!agent) return;
    // The agent has a single set-up hook, so it must leave its present list before joining
    // another, and the owner is updated for the destructor's sake.
    if (agent->mpSetupOwner) agent->mpSetupOwner->Remove(agent.get());
    pending.AddTail(agent.get());
    agent->mpSetupOwner = &pending;
}
