// AgentState: the agent state module. A state key names one entry of the
// agent's states map; the module copies that entry's keys into each of the
// agent's sets that carries the state key, and takes back what the previous
// state put there.
#pragma once

#include <cstdint>
#include <map>
#include <set>

#include "gameengine/core/handles/handle.h"
#include "gameengine/core/base/string.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/core/handles/weakpointer.h"
#include "gameengine/meta/system/types/metaintrinsics.h"

class Agent;
class PropertySet;
class ResourceConcreteLocation;

// Object data of the agent's node (empty name). Main thread only.
class AgentState {
public:
    // The state (a String) and the states (a Map<String, PropertySet>).
    static constexpr Symbol kStateKey = Symbol(uint64_t(0x1C6475B2964496DBull));
    static constexpr Symbol kStatesKey = Symbol(uint64_t(0x037F67C5C4AC23F7ull));
    static constexpr const char* kModuleFile = "module_agent_state.prop";

    AgentState() = default;
    explicit AgentState(Agent* agent) { SetAgent(agent); }
    // The agent (weakly) and the keys applied; the copy registers no
    // callbacks of its own until it is given an agent.
    AgentState(const AgentState& other) : mpAgent(other.mpAgent), mAppliedKeys(other.mAppliedKeys) {}
    AgentState& operator=(const AgentState&) = delete;
    ~AgentState() { SetAgent(nullptr); }

    // Moves the state-key callbacks from the previous agent's transient,
    // runtime and scene sets to the new agent's, then brings every set up to
    // date.
    void SetAgent(Agent* agent);
    // Specified with no engine user named.
    Agent* GetAgent() const;
    // One set: the keys of the named state copied in, the previous state's
    // keys the new one lacks removed.
    void Refresh(const Handle<PropertySet>& set);
    void Refresh(PropertySet* set);

    // The keys the module put into a set, by the Symbol of its debug name.
    // Test double's entry: the engine never calls this; tests read the keys the module put into a set.
    const std::set<Symbol>* GetAppliedKeys(const PropertySet& set) const;

    // The second-phase module set-up of an agent that inherits the file.
    static void SetUpModule(Agent* agent, const Handle<PropertySet>& moduleProps);
    // The module file: both keys with empty values.
    static void WriteDefaultFile(ResourceConcreteLocation* location);
    // Fills the module's set-up routine and default-file writer.
    static void Install();

    // The state-key callbacks (the new value is read from the sets).
    void OnTransientStateChanged(const String& state);
    void OnRuntimeStateChanged(const String& state);
    void OnSceneStateChanged(const String& state);

private:
    void RemoveCallbacks();

    WeakPtr<Agent> mpAgent;
    std::map<Symbol, std::set<Symbol>> mAppliedKeys;
    int32_t mReserved = 0;
    // The sets the callbacks were registered on; the transient one lives in
    // the agent, so only a live agent's is touched.
    Handle<PropertySet> mhRuntimeProps;
    Handle<PropertySet> mhSceneProps;
};

QV_META_TYPE_NAME(AgentState, "class AgentState");
QV_META_DECLARE_TYPE(AgentState);
