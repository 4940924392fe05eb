// Agent: a named object of a scene with its scene-graph node and its chain of
// property sets; the list of every live agent, the list of agents waiting for
// their modules, and the name index that finds one agent per name across the
// open scenes.
#pragma once

#include <cstdint>
#include <vector>

#include "gameengine/core/handles/handle.h"
#include "gameengine/core/containers/linkedlist.h"
#include "gameengine/core/base/objectpool.h"
#include "gameengine/core/handles/ptr.h"
#include "gameengine/core/base/string.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/core/containers/symboltree.h"
#include "gameengine/core/math/transform.h"
#include "gameengine/core/handles/weakpointer.h"
#include "gameengine/meta/system/callbacks/callbacklist.h"
#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/properties/propertyset.h"

class Agent;
class Camera;
class LocationInfo;
class Node;
class Scene;
struct AgentModuleSliceState;

// The record of a map by name (the agent name index, a scene's description
// map): the key sits beside the hook, so a lookup never reaches into the
// objects it passes.
template <class T>
struct NameMapEntry {
    SymbolTreeHook mHook;
    uint64_t mKey = 0;
    T* mpObject = nullptr;
    bool mbLinked = false;

    static uint64_t KeyOf(const SymbolTreeHook* hook) {
        return reinterpret_cast<const NameMapEntry*>(hook)->mKey;
    }
    // The object whose record holds the key; null when none does.
    static T* Find(const SymbolTree& tree, uint64_t key) {
        SymbolTreeHook* hook = tree.Find(key, [](const SymbolTreeHook* h) { return KeyOf(h); });
        return hook ? reinterpret_cast<NameMapEntry*>(hook)->mpObject : nullptr;
    }
    static T* ObjectOf(SymbolTreeHook* hook) { return reinterpret_cast<NameMapEntry*>(hook)->mpObject; }
};

// Nodes count their holders (meta/hosted/node.h).
void PtrModifyRefCount(Node* node, int delta);

// What Agent::VisitProperties walks an agent's property sets with. The depth
// is raised while the agent property set (the first one) is visited.
class AgentPropertyVisitor {
public:
    virtual ~AgentPropertyVisitor() = default;
    // `handle` is the visited set's handle when handles were asked for, else
    // null; `runtimeVisible` is the agent's "Runtime: Visible" value with the
    // agent property set when handles were asked for, else null.
    virtual void Visit(PropertySet& set, const Handle<PropertySet>* handle, const bool* runtimeVisible) = 0;

    int32_t mDepth = 0;
};

// Agents are owned by their scene's descriptions and the global lists; the
// counted pointers to them count nothing (deletion is always explicit).
inline void PtrModifyRefCount(Agent*, int) {}

// Main thread only.
class Agent : public WeakPointerID, public ListNode<Agent, 0>, public ListNode<Agent, 1> {
public:
    using AgentList = LinkedList<Agent, 0>;
    using SetupList = LinkedList<Agent, 1>;

    // Keys every agent has.
    static constexpr Symbol kRuntimeVisibleKey = Symbol("Runtime: Visible");
    // The authored visibility that seeds "Runtime: Visible".
    static constexpr uint64_t kVisibleAtStartKey = 0x2AA2DE83FB51649Cull;
    // The attachment (a LocationInfo), also the description's start location.
    static constexpr uint64_t kAttachmentKey = 0xCDAB21B527F20135ull;

    using IndexEntry = NameMapEntry<Agent>;

    // Appended to the agent list and to the set-up list.
    explicit Agent(bool runSetupCallbacks);
    Agent(const Agent&) = delete;
    Agent& operator=(const Agent&) = delete;
    virtual ~Agent();

    // ---- creation and deletion ---------------------------------------------------

    // The agent and its node, named, in `scene` (not null), entered in the
    // name index when it wins the name.
    static void CreateAgentAndNode(Ptr<Agent>& out, const String& name, Scene* scene, bool runSetupCallbacks);
    // "\"<agent>:<scene>\" Agent Properties", made or reused (emptied) in the
    // cache, persistent.
    static void CreateAgentPropertySet(Handle<PropertySet>& out, const String& agentName,
                                       const String& sceneName);
    static void SetPropertySets(Agent* agent, const Handle<PropertySet>& agentProps,
                                const Handle<PropertySet>& runtimeProps);
    static void ReleaseAgentPropertySet(Handle<PropertySet> agentProps);
    // Agents attached to it move to its parent at their world transform.
    static void DeleteAgent(Ptr<Agent>& agent);
    static void DeleteAllSceneAgents();
    static void RemoveFromAgentList(Ptr<Agent>& agent);

    // ---- name index and lookups --------------------------------------------------

    static Agent* FindAgent(const Symbol& name);
    static Agent* FindAgentInScene(const Symbol& name, Scene* scene, bool allowGlobal);
    static void UpdateAgentNameIndex();
    static void Rename(Agent* agent, const String& newName);
    static void SetName(Agent* agent, const String& newName);
    static Ptr<Node> FindNode(Agent* agent, const Symbol& name);
    // A bone of the agent's skeleton instance by name: only the registered
    // bone lookup answers (null without a skeleton or such a bone); where no
    // skeletons are registered the agent's own tree answers. A bone is a
    // node of the instance's bone data, and, when `listedOnly`, also a joint
    // its skeleton lists; nodes added to the instance later are none.
    static Ptr<Node> FindBone(Agent* agent, const Symbol& name, bool listedOnly = true);
    // The active camera of the scene the agent belongs to; null without an
    // agent, a scene or an active camera.
    static Camera* GetSceneCamera(Agent* agent);
    // Bone nodes of an agent's skeleton instance, by bone name; the
    // skeletons register it (without one the agent's own tree answers).
    // The match: any node of the instance (added nodes too), its bone data,
    // or its bone data of a joint the skeleton lists.
    enum class BoneMatch { eAnyNode, eBoneData, eListedBone };
    using BoneNodeLookup = Node* (*)(Agent* agent, Symbol bone, BoneMatch match);
    static void SetBoneNodeLookup(BoneNodeLookup lookup);
    // The node of the agent's skeleton bone "root" and the bone's stored
    // local transform; false without a skeleton or such a bone.
    using RootBoneLookup = bool (*)(Agent* agent, Node*& boneNode, Transform& storedLocal);
    static void SetRootBoneLookup(RootBoneLookup lookup);

    // ---- transforms (the node's global transform made valid first) -------------

    static Vector3 GetGlobalPosition(Agent* agent);
    static Transform GetGlobalTransform(Agent* agent);
    static Quaternion GetGlobalRotation(Agent* agent);
    // With a "root" bone: that bone's world transform undone by its stored
    // local transform; else the node's global transform.
    // Specified with no engine user named.
    static Transform GetRootTransform(Agent* agent);
    // Specified with no engine user named.
    static bool IsTransformLocked(Agent* agent);

    // ---- property queries --------------------------------------------------------

    static Handle<PropertySet> GetSceneProperties(Agent* agent);
    static std::vector<Handle<PropertySet>> GetClassProperties(Agent* agent);
    static std::vector<Handle<PropertySet>> GetClassPropertiesInOrder(Agent* agent);
    static Handle<PropertySet> FindFlaggedPropertySet(Agent* agent);
    // The key's bool value in the agent's property set (mode 1: its parents
    // searched too; any other mode: its own keys alone): true, with `value`
    // filled, when the key is there with a bool value; otherwise false and
    // `value` untouched. A set that is named but not in memory is loaded.
    // Specified with no engine user named.
    static bool GetBoolProperty(Agent* agent, Symbol key, bool& value, int32_t mode);
    static bool UnloadMeshesStep(Agent* agent, int32_t step);
    // The agent property set, then the runtime set; a set that is missing
    // is logged with the agent's name and skipped.
    // Specified with no engine user named.
    static void VisitProperties(Agent* agent, AgentPropertyVisitor& visitor, bool withHandles);
    static constexpr const char* kNoPropertyHandleFormat = "Error - no Agent Property handle found for %s\n";

    // ---- visibility and attachment -------------------------------------------------

    static void InitRuntimeVisible(Agent* agent);
    static void SetVisible(Agent* agent, bool visible);
    static void SetHidden(Agent* agent, bool hidden) { SetVisible(agent, !hidden); }
    static void HideAttached(Agent* agent, bool hidden, Node* start);
    static void AttachToNode(Agent* agent, Node* target, bool keepWorld);
    // Specified with no engine user named.
    static void Detach(Agent* agent, bool keepWorld) { AttachToNode(agent, nullptr, keepWorld); }
    static void OnAttachmentChanged(Agent* agent, LocationInfo& info);
    // The location hangs under the node (its agent's name and the node's
    // name), or under nothing for null.
    static void SetAttachment(LocationInfo& info, Node* node);
    // The walking system's walk animator hears of hidden changes.
    using HiddenChangedHook = void (*)(Agent* agent, bool hidden);
    static void SetHiddenChangedHook(HiddenChangedHook hook);
    // The node's mover hears that the attachment key set a new local
    // transform under the same parent (the walking system marks it dirty).
    using AttachmentMovedHook = void (*)(Agent* agent);
    static void SetAttachmentMovedHook(AttachmentMovedHook hook);
    // The key callbacks (bound to the agent).
    void VisibleKeyChanged(bool visible) { SetVisible(this, visible); }
    void AttachmentKeyChanged(LocationInfo& info) { OnAttachmentChanged(this, info); }

    // ---- module set-up -------------------------------------------------------------

    static void SetupModules(Agent* agent, bool sliced, AgentModuleSliceState* slice);
    // The per-frame pass over the set-up list; returns at once when one runs.
    static void SetupAgents();
    static void FinishSceneSetupList(SetupList& pending);
    static void MoveToSceneSetupList(SetupList& pending, Ptr<Agent>& agent);
    // Takes every agent off the list (their set-up is done or abandoned).
    static void ClearSetupList(SetupList& list);
    static void SetupPhase1Sliced(Agent* agent, AgentModuleSliceState* slice);
    static bool PrepareMeshSliced(Agent* agent, AgentModuleSliceState* slice);
    static void SetupPhase2(Agent* agent);
    static void FinishSetup(Agent* agent);
    // Specified with no engine user named.
    static void RebuildModules(Ptr<Agent>& agent);
    static void CallOnAgentSetupCallbacks(Agent* agent);
    // Run at the end of every set-up pass that set agents up, before their
    // attachment keys apply: the save games place the agents a load left
    // pending. Unset, nothing runs.
    using SetupPassHook = void (*)();
    static void SetSetupPassHook(SetupPassHook hook);

    // ---- the global lists ------------------------------------------------------------

    static AgentList& GetAgentList();
    static SetupList& GetSetupList();
    static CallbackList& GetAgentDeletedCallbacks();
    // Test double's entry: the engine never calls this; tests read the index's count through it.
    static int32_t GetIndexedCount();

    const String& GetName() const { return mName; }
    Symbol GetNameSymbol() const { return mNameSymbol; }
    Node* GetNode() const { return mpNode.get(); }
    Scene* GetScene() const { return mpScene; }
    // The list of agents awaiting set-up that holds it (null when none).

    CallbackList mDestructionCallbacks;
    String mName;
    Symbol mNameSymbol;
    Ptr<Node> mpNode;
    Scene* mpScene = nullptr;
    Handle<PropertySet> mhAgentProps;
    PropertySet mAgentTransientProps;
    Handle<PropertySet> mhRuntimeProps;
    bool mbHidden = false;
    bool mbReferenced = false;
    // Set while the on-agent-setup callbacks are still owed.
    bool mbSetupCallbacks = false;
    int32_t mScriptLockCount = 0;
    bool mDoesSceneExportToContentScene = false;
    // Chore binding passes over this agent when a chore names it by one of
    // the special names (a ".scene" name, an audio interface), binding the
    // bottom scene's agent for that name instead. Nothing sets it yet.
    bool mbChoreRebind = false;

    QV_POOLED_ALLOCATION();

private:
    friend struct AgentIndex;
    friend class Scene;
    friend struct SceneOpen;
    friend struct MetaType<Agent>;
    // A bare agent for reading member offsets: in no list, without handles.
    struct ProbeTag {};
    explicit Agent(ProbeTag) {}

    IndexEntry mIndexEntry;
    SetupList* mpSetupOwner = nullptr;
    bool mbInAgentList = false;
};

QV_META_TYPE_NAME(Agent, "class Agent");
QV_META_DECLARE_TYPE(Agent);
