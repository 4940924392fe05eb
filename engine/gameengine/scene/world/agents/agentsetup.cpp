// Agent set-up: one agent's modules (at once or sliced for a scene opening in
// the background), the per-frame pass over the agents waiting for theirs, the
// attachment work that follows, and the on-agent-setup script callbacks.
#include <lua.h>

#include <vector>

#include "gameengine/core/jobs/jobcallbacks.h"
#include "gameengine/meta/system/callbacks/delegate.h"
#include "gameengine/meta/hosted/node.h"
#include "gameengine/scene/world/agents/agent.h"
#include "gameengine/scene/world/agents/loadingprogress.h"
#include "gameengine/scene/world/scenes/luascene.h"
#include "gameengine/scene/world/scenes/scene.h"
#include "gameengine/script/runtime/objects/locationinfo.h"
#include "gameengine/script/runtime/scriptmanager.h"

namespace {

struct SetupState {
    bool mbRunning = false;
    Agent::SetupPassHook mpPassHook = nullptr;
};

SetupState& S() {
    static SetupState* state = new SetupState();
    return *state;
}

Symbol AttachmentKey() { return Symbol(Agent::kAttachmentKey); }

// The attachment handler on the agent property set, made pending so the
// flush after the pass applies the key's transform.
void InstallAttachmentHandler(Agent* agent) {
    PropertySet* props = agent->mhAgentProps.GetObject();
    if (!props) return;
    props->RemoveAllCallbacks(agent, AttachmentKey());
    props->AddKeyCallback(AttachmentKey(), MakeMethodDelegate(agent, &Agent::AttachmentKeyChanged));
    if (props->ExistKey(AttachmentKey(), true)) props->MarkKeyChanged(AttachmentKey());
}

// Hangs the agent's node under the node its attachment key names (lock
// counts ignored); the key's transform follows from the handler.
void ApplyAttachmentKey(Agent* agent) {
    PropertySet* runtime = agent->mhRuntimeProps.GetObject();
    Node* node = agent->GetNode();
    if (!runtime || !node) return;
    LocationInfo* info = runtime->GetKeyValue<LocationInfo>(AttachmentKey(), true);
    if (!info) return;
    Ptr<Node> target = info->GetAttachmentNode(agent->mpScene, false);
    if (target) node->SetParentForced(target.get());
}

// The pass's hook, the attachment keys of the agents set up, then the list
// emptied and the handlers the keys made pending run.
void ApplyAttachmentKeys(Agent::SetupList& list) {
    if (S().mpPassHook) S().mpPassHook();
    for (Agent* a = list.GetHead(); a; a = Agent::SetupList::Next(a))
        ApplyAttachmentKey(a);
    Agent::ClearSetupList(list);
    PropertySet::FlushPendingCallbacks();
}

}  // namespace

void Agent::SetupModules(Agent* agent, bool sliced, AgentModuleSliceState* slice) {
    if (!agent) return;
    InitRuntimeVisible(agent);
    if (PropertySet* props = agent->mhAgentProps.GetObject()) {
        props->RemoveAllCallbacks(agent, kRuntimeVisibleKey);
        props->AddKeyCallback(kRuntimeVisibleKey, MakeMethodDelegate(agent, &Agent::VisibleKeyChanged));
        props->CallAllCallbacks(agent);
    }
    if (sliced) {
        if (slice) *slice = AgentModuleSliceState();
        AgentModules::SetupPhase1(agent);
        return;
    }
    AgentModules::SetupPhase1(agent);
    AgentModules::PrepareMesh(agent, false, nullptr);
    AgentModules::SetupPhase2(agent);
    FinishSetup(agent);
}

void Agent::SetupAgents() {
    SetupState& state = S();
    SetupList& setup = GetSetupList();
    if (state.mbRunning || setup.IsEmpty()) return;
    state.mbRunning = true;
    for (Agent* a = setup.GetHead(); a; a = SetupList::Next(a))
        InitRuntimeVisible(a);
    // The loading display reads how far the pass has come.
    LoadingProgress::Begin(setup.GetCount());
    SetupList done;
    for (Agent* a = setup.GetHead(); a;) {
        Agent* next = SetupList::Next(a);
        if (a->mpScene && !Scene::IsAsyncLoading(a->mpScene)) {
            SetupModules(a, false, nullptr);
            if (a->mpSetupOwner) a->mpSetupOwner->Remove(a);
            done.AddTail(a);
            a->mpSetupOwner = &done;
        }
        JobCallbackQueues::Dispatch(0);
        InstallAttachmentHandler(a);
        LoadingProgress::AddDone();
        a = next;
    }
    ApplyAttachmentKeys(done);
    state.mbRunning = false;
}

void Agent::FinishSceneSetupList(SetupList& pending) {
    for (Agent* a = pending.GetHead(); a; a = SetupList::Next(a))
        InstallAttachmentHandler(a);
    ApplyAttachmentKeys(pending);
}

void Agent::ClearSetupList(SetupList& list) {
    while (Agent* a = list.GetHead()) {
        list.Remove(a);
        a->mpSetupOwner = nullptr;
    }
}

void Agent::SetupPhase1Sliced(Agent* agent, AgentModuleSliceState* slice) {
    SetupModules(agent, true, slice);
}

bool Agent::PrepareMeshSliced(Agent* agent, AgentModuleSliceState* slice) {
    if (!slice) return true;
    if (!slice->mbStarted) {
        slice->mbStarted = true;
        AgentModules::PrepareMesh(agent, true, slice);
        return !slice->mbWorkPending;
    }
    const AgentModules::MeshServices& mesh = AgentModules::GetMeshServices();
    return !mesh.mpContinuePrepare || mesh.mpContinuePrepare(slice);
}

void Agent::SetupPhase2(Agent* agent) { AgentModules::SetupPhase2(agent); }

void Agent::FinishSetup(Agent* agent) {
    if (!agent || !agent->mbSetupCallbacks) return;
    agent->mbSetupCallbacks = false;
    CallOnAgentSetupCallbacks(agent);
}

void Agent::RebuildModules(Ptr<Agent>& agent) {
    if (agent && agent->mpNode) agent->mpNode->ClearObjData();
    SetupModules(agent.get(), false, nullptr);
    agent = nullptr;
}

void Agent::CallOnAgentSetupCallbacks(Agent* agent) {
    lua_State* L = ScriptManager::GetState();
    if (!agent || agent->mbSetupCallbacks || !agent->mpScene || !L) return;
    agent->mbSetupCallbacks = true;
    // The runtime's one list; a callback may add or remove callbacks, so the
    // list is copied first.
    const DCArray<int32_t>& list = ScriptManager::GetAgentSetupCallbacks();
    const std::vector<int32_t> callbacks(list.begin(), list.end());
    for (int32_t ref : callbacks) {
        if (ref == -1) continue;
        const int top = lua_gettop(L);
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
        LuaScene::PushAgentTable(L, agent);
        ScriptManager::PCallDiscardError(L, 1, 0);
        lua_settop(L, top);
    }
}

void Agent::SetSetupPassHook(SetupPassHook hook) { S().mpPassHook = hook; }
