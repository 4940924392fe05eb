// The agent state module: the state-key callbacks, the refresh of one set,
// the module's set-up and its default file.
#include "gameengine/animation/chore/agentstate.h"

#include "gameengine/app/tools/defaultmodulefiles.h"
#include "gameengine/meta/system/callbacks/delegate.h"
#include "gameengine/meta/system/containers/map.h"
#include "gameengine/meta/hosted/node.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/scene/world/agents/agent.h"
#include "gameengine/scene/world/agents/agentmodules.h"

namespace {

using StateMap = Map<String, PropertySet>;

// Swaps state-dependent keys in and out of an agent's property sets. SetAgent hooks the state key
// on the transient, runtime and scene sets; a change in one refreshes that set and those after it
// in the order scene, runtime, transient. Refresh records the keys it applied under the set's
// debug name, and the next Refresh uses that record to remove what the new state lacks.
Symbol NameOf(const PropertySet& set) { return Symbol(set.GetDebugName()); }

}  // namespace

// Works from the stored handles, so the runtime and scene callbacks are removed even when the
// agent is already gone.
void AgentState::RemoveCallbacks() {
    if (Agent* agent = mpAgent.Get()) agent->mAgentTransientProps.RemoveAllCallbacks(this, kStateKey);
    if (PropertySet* runtime = mhRuntimeProps.GetObject()) runtime->RemoveAllCallbacks(this, kStateKey);
    if (PropertySet* scene = mhSceneProps.GetObject()) scene->RemoveAllCallbacks(this, kStateKey);
    mhRuntimeProps.Clear();
    mhSceneProps.Clear();
}

void AgentState::SetAgent(Agent* agent) {
    // Must precede the change of mpAgent, which is still needed to reach the old agent's transient
    // set.
    RemoveCallbacks();
    mpAgent = agent;
    if (!agent) return;
    agent->mAgentTransientProps.AddKeyCallback(
        kStateKey, MakeMethodDelegate(this, &AgentState::OnTransientStateChanged));
    mhRuntimeProps = agent->mhRuntimeProps;
    if (PropertySet* runtime = mhRuntimeProps.GetObject())
        runtime->AddKeyCallback(kStateKey, MakeMethodDelegate(this, &AgentState::OnRuntimeStateChanged));
    mhSceneProps = Agent::GetSceneProperties(agent);
    if (PropertySet* scene = mhSceneProps.GetObject()) {
        scene->AddKeyCallback(kStateKey, MakeMethodDelegate(this, &AgentState::OnSceneStateChanged));
        scene->CallAllCallbacks(this);
    }
}

Agent* AgentState::GetAgent() const { return mpAgent.Get(); }

void AgentState::Refresh(const Handle<PropertySet>& set) { Refresh(set.GetObject()); }

void AgentState::Refresh(PropertySet* set) {
    if (!set) return;
    const Symbol name = NameOf(*set);
    std::set<Symbol> previous;
    if (auto it = mAppliedKeys.find(name); it != mAppliedKeys.end()) {
        previous = std::move(it->second);
        // The old record goes first, so a set that has lost its state key ends with no record and
        // loses all the previous keys below.
        mAppliedKeys.erase(it);
    }
    std::set<Symbol> applied;
    if (set->FindLocalKey(kStateKey)) {
        const String* stateName = set->GetKeyValue<String>(kStateKey, true);
        StateMap* states = set->GetKeyValue<StateMap>(kStatesKey, true);
        // A copy: the state's keys may replace the map it comes from.
        PropertySet state;
        // A missing or unknown state name leaves the copy empty, so an empty key set is recorded
        // and the previous state's keys are removed.
        if (stateName && states)
            if (auto entry = states->find(*stateName); entry != states->end()) state = entry->second;
        set->CopyFrom(state, true, false, nullptr, true, false);
        std::set<uint64_t> keys;
        state.GetKeys(keys, true);
        for (uint64_t key : keys)
            applied.insert(Symbol(key));
        mAppliedKeys[name] = applied;
    }
    // Removal follows the copy, so keys shared by both states are never absent in between. With
    // previous keys A and B and new keys B and C, only A is removed.
    for (Symbol key : previous)
        if (!applied.count(key)) set->RemoveKey(key);
}

// Null means no record for the set; an empty result means a state was applied that brought no
// keys.
const std::set<Symbol>* AgentState::GetAppliedKeys(const PropertySet& set) const {
    auto it = mAppliedKeys.find(NameOf(set));
    return it == mAppliedKeys.end() ? nullptr : &it->second;
}

void AgentState::OnTransientStateChanged(const String&) {
    if (Agent* agent = mpAgent.Get()) Refresh(&agent->mAgentTransientProps);
}

void AgentState::OnRuntimeStateChanged(const String&) {
    Agent* agent = mpAgent.Get();
    if (!agent) return;
    // Uses the agent's current handle; mhRuntimeProps of this object only remembers where the
    // callback was registered.
    Refresh(agent->mhRuntimeProps);
    Refresh(&agent->mAgentTransientProps);
}

void AgentState::OnSceneStateChanged(const String&) {
    Agent* agent = mpAgent.Get();
    if (!agent) return;
    Refresh(Agent::GetSceneProperties(agent));
    Refresh(agent->mhRuntimeProps);
    Refresh(&agent->mAgentTransientProps);
}

void AgentState::SetUpModule(Agent* agent, const Handle<PropertySet>& moduleProps) {
    PropertySet* props = agent ? agent->mhAgentProps.GetObject() : nullptr;
    Node* node = agent ? agent->GetNode() : nullptr;
    if (!props || !node || !props->IsMyParent(moduleProps, true)) return;
    // The constructor already registers the callbacks, so if the node refuses the object, deleting
    // it is what unregisters them.
    auto* state = new AgentState(agent);
    // Module set-up records go in front of the node's records.
    if (!node->AddObjDataAtFront(state, Symbol())) delete state;
}

void AgentState::WriteDefaultFile(ResourceConcreteLocation* location) {
    PropertySet defaults;
    defaults.SetKeyValue(kStateKey, String());
    defaults.SetKeyValue(kStatesKey, StateMap());
    PropertySet::CreateOrMergePropFile(location, String(kModuleFile), defaults);
}

void AgentState::Install() {
    AgentModules::SetSetupRoutine("AgentState", &AgentState::SetUpModule);
    DefaultModuleFiles::SetWriter("agent_state", &AgentState::WriteDefaultFile);
}
