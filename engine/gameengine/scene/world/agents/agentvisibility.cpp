// Agent visibility and attachment: "Runtime: Visible" and the hidden state,
// hiding what hangs below an agent, the attachment key and its handler; and
// how a location finds the node it hangs under.
#include <cmath>

#include "gameengine/meta/hosted/node.h"
#include "gameengine/scene/world/agents/agent.h"
#include "gameengine/scene/world/scenes/scene.h"
#include "gameengine/script/runtime/objects/locationinfo.h"

namespace {

// Keeps an agent's hidden state and the place of its node in step with its properties. Attaching
// works by name: AttachToNode stores an agent name, a node name and a local transform under the
// attachment key, and OnAttachmentChanged resolves the names through LocationInfo and relinks or
// moves the node. Hiding walks the node tree and switches the agents hanging below. The two hooks
// are global, one slot each, and may be null.
Symbol AttachmentKey() { return Symbol(Agent::kAttachmentKey); }

Agent::HiddenChangedHook gHiddenHook = nullptr;
Agent::AttachmentMovedHook gAttachmentMovedHook = nullptr;

// A rotation component off by more than 0.001, or positions 1e-6 apart.
bool TransformChanged(const Transform& a, const Transform& b) {
    if (std::fabs(a.mRot.x - b.mRot.x) > 0.001f || std::fabs(a.mRot.y - b.mRot.y) > 0.001f ||
        std::fabs(a.mRot.z - b.mRot.z) > 0.001f || std::fabs(a.mRot.w - b.mRot.w) > 0.001f)
        return true;
    const Vector3 d = a.mTrans - b.mTrans;
    // Compares squared lengths, which saves the root: 1e-6 squared is 1e-12.
    return d.x * d.x + d.y * d.y + d.z * d.z >= 1e-12f;
}

// SetVisible changes only the hidden state, so HideBelow calls this as well to keep the key in
// agreement.
void WriteRuntimeVisible(Agent* agent, bool visible) {
    if (PropertySet* runtime = agent->mhRuntimeProps.GetObject())
        runtime->SetKeyValue(Agent::kRuntimeVisibleKey, visible);
}

// Nodes of self are only passed through, while another agent found below is switched and its own
// subtree walked in turn. With a hat on a hand bone and a feather on the hat, hiding the wearer
// hides both. A child without an agent is skipped with all that hangs under it.
void HideBelow(Agent* self, bool hidden, Node* start) {
    for (Node* child = start->GetFirstChild(); child; child = child->GetNextSibling()) {
        Agent* other = child->GetAgent();
        if (!other) continue;
        if (other == self) {
            HideBelow(self, hidden, child);
            continue;
        }
        // Agents already in the wanted state are not written again, but the walk still goes on
        // below them.
        if (other->mbHidden != hidden) {
            Agent::SetVisible(other, !hidden);
            WriteRuntimeVisible(other, !hidden);
        }
        // An agent whose own node is above this walk (its bone hangs here)
        // would lead the walk back up: only nodes below are entered.
        Node* own = other->GetNode();
        if (own && !start->InParentChain(own)) HideBelow(other, hidden, own);
    }
}

}  // namespace

// Stores names, not pointers. A null node leaves the agent name empty, which GetAttachmentNode
// reads as not attached.
void Agent::SetAttachment(LocationInfo& info, Node* node) {
    info.mAttachmentAgent = node && node->GetAgent() ? node->GetAgent()->mName : String();
    info.mAttachmentNode = node ? node->mName : Symbol();
}

// Seeds the key once; an existing value is kept, so repeated calls during set-up do no harm.
// Without an authored start value the agent is visible.
void Agent::InitRuntimeVisible(Agent* agent) {
    PropertySet* runtime = agent ? agent->mhRuntimeProps.GetObject() : nullptr;
    if (!runtime || runtime->ExistKey(kRuntimeVisibleKey, true)) return;
    const bool* authored = runtime->GetKeyValue<bool>(Symbol(kVisibleAtStartKey), true);
    runtime->SetKeyValue(kRuntimeVisibleKey, authored ? *authored : true);
}

void Agent::SetHiddenChangedHook(HiddenChangedHook hook) { gHiddenHook = hook; }

void Agent::SetAttachmentMovedHook(AttachmentMovedHook hook) { gAttachmentMovedHook = hook; }

// Returns early when nothing changes, so the hook fires only on a real switch and already sees the
// new state. Hiding a scene's own agent hides the scene too.
void Agent::SetVisible(Agent* agent, bool visible) {
    if (!agent || agent->mbHidden == !visible) return;
    agent->mbHidden = !visible;
    if (gHiddenHook) gHiddenHook(agent, agent->mbHidden);
    Scene* scene = agent->mpScene;
    if (scene && scene->GetSceneAgent() == agent) scene->SetHidden(agent->mbHidden);
}

// The agent itself keeps its state. Passing a start node limits the walk to what hangs below that
// node.
void Agent::HideAttached(Agent* agent, bool hidden, Node* start) {
    if (!agent) return;
    if (!start) start = agent->GetNode();
    if (start) HideBelow(agent, hidden, start);
}

// Moves no node itself: it writes the key and leaves the relinking to the change handler.
void Agent::AttachToNode(Agent* agent, Node* target, bool keepWorld) {
    PropertySet* runtime = agent ? agent->mhRuntimeProps.GetObject() : nullptr;
    Node* node = agent ? agent->GetNode() : nullptr;
    if (!runtime || !node) return;
    LocationInfo info;
    // Starting from the current value keeps the stored local transform when keepWorld is false.
    if (LocationInfo* current = runtime->GetKeyValue<LocationInfo>(AttachmentKey(), true)) info = *current;
    SetAttachment(info, target);
    if (keepWorld) {
        const Transform world = node->GetGlobalTransform();
        // Without rotation, a node at x = 5 attached to a target at x = 3 stores x = 2; with no
        // target it stores its world place, x = 5.
        info.mInitialLocalTransform = target ? world.RelativeTo(target->GetGlobalTransform()) : world;
    }
    runtime->SetKeyValue(AttachmentKey(), info);
    // The handler runs before this returns.
    runtime->CallChangedKeyCallbacks(true);
}

void Agent::OnAttachmentChanged(Agent* agent, LocationInfo& info) {
    Node* node = agent ? agent->GetNode() : nullptr;
    if (!node) return;
    Ptr<Node> resolved = info.GetAttachmentNode(agent->mpScene, true);
    // Also true when both are null, an unattached node that stays unattached; then only the
    // transform can differ.
    if (resolved.get() == node->GetParent()) {
        if (!TransformChanged(info.mInitialLocalTransform, node->mLocalXform)) return;
        // Runs before the node moves, and also when the checks below then leave it where it is.
        if (gAttachmentMovedHook) gAttachmentMovedHook(agent);
        // A cinematic light rig keeps its place while its scene agent turns
        // camera cuts off.
        Scene* scene = agent->mpScene;
        PropertySet* props = agent->mhAgentProps.GetObject();
        const Handle<PropertySet>& rig = AgentModules::GetModuleHandle("module_cin_lightRig.prop");
        if (scene && props && !rig.IsEmpty() && props->IsMyParent(rig, true)) {
            Agent* sceneAgent = scene->GetSceneAgent();
            PropertySet* sceneProps = sceneAgent ? sceneAgent->mhAgentProps.GetObject() : nullptr;
            const bool* cuts =
                sceneProps ? sceneProps->GetKeyValue<bool>(Symbol("Enable Camera Cuts"), true) : nullptr;
            // Only a stored false holds the rig in place; a missing key lets the move go on.
            if (cuts && !*cuts) return;
        }
        if (node->IsTransformEditable(nullptr)) node->SetLocalTransform(info.mInitialLocalTransform);
        return;
    }
    // Copied before relinking, since info belongs to the caller and could change while the node is
    // moved to its new parent.
    const Transform local = info.mInitialLocalTransform;
    if (resolved)
        node->AttachTo(resolved.get(), false);
    else
        node->DetachFromParent(false);
    if (node->IsTransformEditable(nullptr)) node->SetLocalTransform(local);
}

// ---- LocationInfo --------------------------------------------------------------------

Ptr<Node> LocationInfo::GetAttachmentNode(Scene* scene, bool searchAll) const {
    if (mAttachmentAgent.empty()) return nullptr;
    // Without a scene there is nothing to limit the search to, so all are searched whatever
    // searchAll says.
    Agent* agent = Agent::FindAgentInScene(Symbol(mAttachmentAgent.c_str()), scene, !scene || searchAll);
    if (!agent || !agent->GetNode()) return nullptr;
    if (!mAttachmentNode.IsEmpty() && mAttachmentNode != agent->mNameSymbol) {
        // A bone of the agent's skeleton; without one the agent's own node.
        Ptr<Node> bone = Agent::FindNode(agent, mAttachmentNode);
        // A node of that name owned by a different agent is refused, and the agent's own node is
        // used instead.
        if (bone && bone->GetAgent() == agent) return bone;
    }
    return agent->GetNode();
}

// With no node to hang under, the stored transform already is the world transform, matching what
// AttachToNode writes for a null target.
Transform LocationInfo::GetWorldTransform(Scene* scene) const {
    Ptr<Node> node = GetAttachmentNode(scene, false);
    return node ? node->GetGlobalTransform() * mInitialLocalTransform : mInitialLocalTransform;
}
