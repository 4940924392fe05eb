// The agent attachment and hierarchy script functions. Attaching rewrites
// the agent's location record, whose change handling moves the node, so the
// record stays the one source of an agent's attachment for saves and scene
// restores. A child agent is a child node of an agent's node that another
// agent owns; the agent's own sub-nodes (its bones) and nodes of no agent
// are not.
#include "gameengine/scene/scriptapi/luaagenthierarchy.h"

#include <lua.h>

#include <iterator>
#include <vector>

#include "gameengine/meta/hosted/node.h"
#include "gameengine/scene/world/agents/agent.h"
#include "gameengine/scene/world/scenes/luascene.h"
#include "gameengine/scene/world/scenes/scenelog.h"
#include "gameengine/script/runtime/functions/scriptcall.h"
#include "gameengine/script/runtime/scriptmanager.h"

namespace {

// The agent at the position, when it has a node.
Agent* AgentArg(lua_State* L, int position) {
    Agent* agent = ScriptGetAgentArg(L, position);
    return agent && agent->GetNode() ? agent : nullptr;
}

// The optional keep-world flag: true unless the argument is passed.
bool KeepWorldArg(const ScriptCallFrame& frame, int position) {
    return frame.Has(position) ? frame.GetBoolean(position) : true;
}

// The agent owning the child node, when that is not `self`.
Agent* ChildAgent(Node* child, Agent* self) {
    Agent* owner = child->GetAgent();
    return owner != self ? owner : nullptr;
}

// Attaches the agent to the node (none: detaches it). A node of the agent
// itself or of what hangs below it would close a loop, which the node tree
// answers by leaving the agent detached while its record names the node: it
// is refused.
void Attach(Agent* agent, Node* target, bool keepWorld) {
    if (target && target->InParentChain(agent->GetNode())) {
        SceneLog("agent %s cannot be attached to a node of its own or below it", agent->GetName().c_str());
        return;
    }
    Agent::AttachToNode(agent, target, keepWorld);
}

// A bone of the owner's skeleton, else a node below the owner's node, of
// that name; the owner's own node is neither.
Ptr<Node> NodeOfAgent(Agent* owner, Symbol name) {
    Node* own = owner->GetNode();
    Ptr<Node> found = name.IsEmpty() ? nullptr : Agent::FindNode(owner, name);
    // The node lookup's walk passes the owner node's siblings as well.
    if (!found || found.get() == own || !found->InParentChain(own)) return nullptr;
    return found;
}

int luaAgentAttach(lua_State* L) {
    ScriptCallFrame frame(L);
    Agent* agent = AgentArg(L, 1);
    Agent* carrier = AgentArg(L, 2);
    const bool keepWorld = KeepWorldArg(frame, 3);
    frame.Clear();
    if (agent && carrier) Attach(agent, carrier->GetNode(), keepWorld);
    return frame.Results();
}

int luaAgentAttachToNode(lua_State* L) {
    ScriptCallFrame frame(L);
    Agent* agent = AgentArg(L, 1);
    Agent* owner = AgentArg(L, 2);
    const Symbol name = frame.GetSymbol(3);
    const bool keepWorld = KeepWorldArg(frame, 4);
    frame.Clear();
    if (!agent || !owner) return frame.Results();
    Ptr<Node> node = NodeOfAgent(owner, name);
    if (!node) return frame.Results();
    // The record names a node through the agent that owns it.
    if (!node->GetAgent()) {
        SceneLog("agent %s: node %s of %s belongs to no agent and cannot be attached to",
                 agent->GetName().c_str(), name.AsDebugString(), owner->GetName().c_str());
        return frame.Results();
    }
    Attach(agent, node.get(), keepWorld);
    return frame.Results();
}

int luaAgentDetach(lua_State* L) {
    ScriptCallFrame frame(L);
    Agent* agent = AgentArg(L, 1);
    const bool keepWorld = KeepWorldArg(frame, 2);
    frame.Clear();
    if (agent) Agent::AttachToNode(agent, nullptr, keepWorld);
    return frame.Results();
}

void PushAgentSequence(lua_State* L, const std::vector<Agent*>& agents) {
    lua_createtable(L, int(agents.size()), 0);
    int key = 0;
    for (Agent* agent : agents) {
        LuaScene::PushAgentTable(L, agent);
        lua_rawseti(L, -2, ++key);
    }
}

// AgentGetAttachments, AgentGetChild, AgentGetChildren, AgentGetParent,
// AgentGetParentNode, AgentHasChild: agent; nil without one, else what
// `Push` pushes for it.
template <void (*Push)(lua_State*, Agent*)>
int luaAgentQuery(lua_State* L) {
    ScriptCallFrame frame(L);
    Agent* agent = AgentArg(L, 1);
    frame.Clear();
    if (agent)
        Push(L, agent);
    else
        lua_pushnil(L);
    return frame.Results();
}

// Breadth first through the agent's own nodes: an agent met on the way is
// listed and not entered.
void PushAttachments(lua_State* L, Agent* agent) {
    std::vector<Node*> work{agent->GetNode()};
    std::vector<Agent*> attached;
    for (size_t i = 0; i < work.size(); ++i) {
        Node* node = work[i];
        Agent* owner = node->GetAgent();
        if (i == 0 || owner == agent) {
            for (Node* child = node->GetFirstChild(); child; child = child->GetNextSibling())
                work.push_back(child);
        } else if (owner) {
            attached.push_back(owner);
        }
    }
    PushAgentSequence(L, attached);
}

Agent* FirstChildAgent(Agent* agent) {
    for (Node* child = agent->GetNode()->GetFirstChild(); child; child = child->GetNextSibling())
        if (Agent* found = ChildAgent(child, agent)) return found;
    return nullptr;
}

void PushFirstChild(lua_State* L, Agent* agent) { LuaScene::PushAgentTable(L, FirstChildAgent(agent)); }

void PushHasChild(lua_State* L, Agent* agent) { lua_pushboolean(L, FirstChildAgent(agent) != nullptr); }

void PushChildren(lua_State* L, Agent* agent) {
    std::vector<Agent*> children;
    for (Node* child = agent->GetNode()->GetFirstChild(); child; child = child->GetNextSibling())
        if (Agent* found = ChildAgent(child, agent)) children.push_back(found);
    PushAgentSequence(L, children);
}

void PushParent(lua_State* L, Agent* agent) {
    Node* parent = agent->GetNode()->GetParent();
    LuaScene::PushAgentTable(L, parent ? parent->GetAgent() : nullptr);
}

void PushParentNode(lua_State* L, Agent* agent) {
    if (Node* parent = agent->GetNode()->GetParent())
        ScriptManager::PushSymbol(L, parent->mName);
    else
        lua_pushnil(L);
}

// Climbs from the agent through the agents that carry it; each climb leaves
// from the carrier's own node, whichever of its nodes was reached.
bool IsAncestor(Agent* agent, Agent* candidate) {
    // Every step reaches another carrier; the bound stops a walk that odd
    // node ownership would send round in a loop.
    int32_t steps = Agent::GetAgentList().GetCount();
    for (Node* parent = agent->GetNode()->GetParent(); parent && steps-- >= 0;) {
        Agent* carrier = parent->GetAgent();
        if (!carrier) return false;
        if (carrier == candidate) return true;
        Node* own = carrier->GetNode();
        parent = own ? own->GetParent() : nullptr;
    }
    return false;
}

int luaAgentIsAncestor(lua_State* L) {
    ScriptCallFrame frame(L);
    Agent* agent = AgentArg(L, 1);
    Agent* candidate = AgentArg(L, 2);
    frame.Clear();
    if (agent && candidate)
        lua_pushboolean(L, IsAncestor(agent, candidate));
    else
        lua_pushnil(L);
    return frame.Results();
}

constexpr LuaScene::Binding kBindings[] = {
    {"AgentAttach", &luaAgentAttach},
    {"AgentAttachToNode", &luaAgentAttachToNode},
    {"AgentDetach", &luaAgentDetach},
    {"AgentGetAttachments", &luaAgentQuery<&PushAttachments>},
    {"AgentGetChild", &luaAgentQuery<&PushFirstChild>},
    {"AgentGetChildren", &luaAgentQuery<&PushChildren>},
    {"AgentGetParent", &luaAgentQuery<&PushParent>},
    {"AgentGetParentNode", &luaAgentQuery<&PushParentNode>},
    {"AgentHasChild", &luaAgentQuery<&PushHasChild>},
    {"AgentIsAncestor", &luaAgentIsAncestor},
};

}  // namespace

namespace LuaAgentHierarchy {

void BindScriptFunctions() {
    static bool bound = false;
    if (bound) return;
    bound = true;
    LuaScene::BindAll(kBindings, std::size(kBindings));
}

}  // namespace LuaAgentHierarchy
