// SaveGamePlacements: the agents a save places, and a load's placements
// applied as their agents appear.
#include "gameengine/save/savegameplacements.h"

#include <cmath>

#include "gameengine/animation/walk/mover.h"
#include "gameengine/meta/hosted/node.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/scene/world/agents/agent.h"
#include "gameengine/scene/world/scenes/scene.h"
#include "gameengine/script/runtime/objects/locationinfo.h"

namespace SaveGamePlacements {

namespace {

// One key serves the scene properties, the runtime properties and the agent's transient ones, so
// Collect and Restore read and write the same location entry.
Symbol LocationKey() { return Symbol(Agent::kAttachmentKey); }

// The node's local placement, or the mover's when a mover that has run
// holds the agent (it writes the node; a new one has not yet).
Transform CurrentPlacement(Agent* agent) {
    Node* node = agent->GetNode();
    // An agent without a node counts as standing at the identity unless a mover overrides that
    // below.
    Transform current = node ? node->mLocalXform : Transform();
    if (Mover* mover = Mover::GetForAgent(agent, false))
        if (!(mover->mFlags & Mover::eNew)) current = mover->mLastTransform;
    return current;
}

// Where its scene puts the agent: the location key of its scene properties
// (parents searched), the identity without one.
Transform ScenePlacement(Agent* agent) {
    LocationInfo placed;
    if (PropertySet* scene = Agent::GetSceneProperties(agent).GetObject())
        if (scene->GetKeyValue(LocationKey(), placed, PropertySet::eSearch_Parents))
            return placed.mInitialLocalTransform;
    return Transform();
}

// Rotation is compared component by component, so q and -q, which turn the same way, count as
// different; that costs at most a redundant entry. The distance stays squared to spare a root, so
// its tolerance is a squared length too.
bool SamePlacement(const Transform& a, const Transform& b) {
    const Quaternion& p = a.mRot;
    const Quaternion& q = b.mRot;
    if (std::fabs(p.x - q.x) > kRotationTolerance || std::fabs(p.y - q.y) > kRotationTolerance ||
        std::fabs(p.z - q.z) > kRotationTolerance || std::fabs(p.w - q.w) > kRotationTolerance)
        return false;
    const Vector3 d = a.mTrans - b.mTrans;
    return d.x * d.x + d.y * d.y + d.z * d.z < kSquaredDistanceTolerance;
}

// The scene or the agent's own keys keep it out of saves.
bool IsExcluded(Agent* agent, Scene* scene) {
    // The scene's own exclusion wins without a look at the agent's keys.
    if (scene->IsExcludedFromSaveGames()) return true;
    bool excluded = false;
    PropertySet* props = agent->mhAgentProps.GetObject();
    // Missing properties, a missing key and a key set to false all mean not excluded; a key
    // inherited from a parent set counts.
    return props &&
           props->GetKeyValue(Symbol(Scene::kRuntimeCreatedKey), excluded, PropertySet::eSearch_Parents) &&
           excluded;
}

void SetDontSave(PropertySet* runtime, bool dontSave) {
    if (!runtime) return;
    if (dontSave)
        runtime->mPropertyFlags.Set(PropertySet::eNotSavedInSaveGames);
    else
        runtime->mPropertyFlags.Clear(PropertySet::eNotSavedInSaveGames);
}

}  // namespace

// Appends to `out` without clearing it, and changes the agents' runtime sets on the way: their
// not-saved flag is set or cleared to match the decision taken here.
void Collect(DCArray<SaveGame::AgentInfo>& out) {
    Agent::AgentList& agents = Agent::GetAgentList();
    // The shortfall once free slots are used: with 10 agents, capacity 8 and size 2, 6 slots are
    // free and room is 4. It is an upper bound, since many agents may be skipped.
    const int32_t room = agents.GetCount() - (out.GetCapacity() - out.GetSize());
    if (room > 0) out.Resize(room);
    for (Agent* agent = agents.GetHead(); agent; agent = Agent::AgentList::Next(agent)) {
        const Transform current = CurrentPlacement(agent);
        Scene* scene = agent->GetScene();
        PropertySet* runtime = agent->mhRuntimeProps.GetObject();
        if (scene) {
            // Agents of an inactive scene, or ones their scene does not list, are passed over with
            // their flag untouched. An agent with no scene skips these tests and is stored with an
            // empty scene name.
            if (!scene->IsActive() || !scene->FindAgentInfo(agent->GetNameSymbol())) continue;
            if (IsExcluded(agent, scene)) {
                SetDontSave(runtime, true);
                continue;
            }
        }
        // An agent still where its scene puts it needs no entry.
        if (SamePlacement(current, ScenePlacement(agent))) continue;
        // Lifts a mark that an earlier pass may have left while the agent was excluded.
        SetDontSave(runtime, false);

        SaveGame::AgentInfo entry;
        entry.mAgentName = agent->GetNameSymbol();
        if (scene) entry.mSceneName = Symbol(scene->GetName());
        entry.mPosition = current.mTrans;
        entry.mQuaternion = current.mRot;

        LocationInfo location;
        if (runtime) runtime->GetKeyValue(LocationKey(), location, PropertySet::eSearch_Parents);
        const Ptr<Node> attachment = location.GetAttachmentNode(scene, false);
        entry.mbAttached = attachment != nullptr;
        if (attachment) {
            Agent* owner = attachment->GetAgent();
            if (owner) entry.mAttachedToAgent = owner->GetNameSymbol();
            // The node name is stored only when the parent is not the owner's root node; an empty
            // name beside an agent name therefore means the agent itself.
            if (!owner || attachment.get() != owner->GetNode()) entry.mAttachedToNode = attachment->mName;
        }
        // A transient location of its own that hangs the agent elsewhere: the
        // save keeps the runtime location's offset instead.
        if (LocationInfo* transient =
                agent->mAgentTransientProps.GetKeyValue<LocationInfo>(LocationKey(), false))
            if (transient->GetAttachmentNode(scene, false) != attachment) {
                // The entry's attachment fields describe the runtime parent, while the current
                // placement is relative to the transient one, so the two must not be mixed.
                entry.mPosition = location.mInitialLocalTransform.mTrans;
                entry.mQuaternion = location.mInitialLocalTransform.mRot;
            }
        out.PushBack(entry);
    }
}

// Walks backwards so that removing entry i shifts only entries already visited. Entries whose
// scene or agent is not found stay for a later call.
void Restore(DCArray<SaveGame::AgentInfo>& pending) {
    for (int32_t i = pending.GetSize() - 1; i >= 0; --i) {
        const SaveGame::AgentInfo& entry = pending[i];
        Agent* agent = nullptr;
        if (!entry.mSceneName.IsEmpty()) {
            Scene* scene = Scene::FindSceneBySymbol(entry.mSceneName);
            if (!scene) continue;
            agent = Agent::FindAgentInScene(entry.mAgentName, scene, false);
        } else {
            agent = Agent::FindAgent(entry.mAgentName);
        }
        if (!agent) continue;
        LocationInfo location;
        if (entry.mbAttached)
            if (Agent* target = Agent::FindAgent(entry.mAttachedToAgent)) {
                location.mAttachmentAgent = target->GetName();
                location.mAttachmentNode = entry.mAttachedToNode;
            }
        // For an attached agent this is the offset from its parent, matching the local placement
        // Collect stored.
        location.SetInitialLocalTransform(Transform(entry.mQuaternion, entry.mPosition));
        // The agent's location-key handler places it from the key.
        if (PropertySet* runtime = agent->mhRuntimeProps.GetObject())
            runtime->SetKeyValue(LocationKey(), location);
        // Must come last: `entry` refers into `pending` and is no longer valid for this agent
        // after the removal.
        pending.RemoveElement(i);
    }
}

}  // namespace SaveGamePlacements
