// What input and cursors reach of agents, which live in the scene area
// above: an agent's weak-pointer base, its name and its object data, and the
// agent under a screen position. The scene area registers them; until then
// no agent is ever found or named.
#pragma once

#include <cstdint>
#include <vector>

#include "gameengine/core/base/string.h"
#include "gameengine/core/handles/weakpointer.h"

class Agent;
class ObjOwner;
class Scene;

struct InputAgentServices {
    WeakPointerID* (*mpWeakId)(Agent* agent) = nullptr;
    String (*mpGetName)(Agent* agent) = nullptr;
    // The agent's object data (its node's); null without one.
    ObjOwner* (*mpGetObjOwner)(Agent* agent) = nullptr;
    // Picking: the agent at the client pixel position (selectable agents
    // only when `selectableOnly`), in one scene or (null) in all; null for
    // none.
    Agent* (*mpAgentAtScreenPos)(int32_t x, int32_t y, bool selectableOnly, Scene* scene) = nullptr;
    // The same at a logical position (0..1 across the viewport), in one
    // scene or (null) in all; and every agent there, nearest first.
    Agent* (*mpAgentAtLogicalScreenPos)(float x, float y, bool selectableOnly, Scene* scene) = nullptr;
    void (*mpAgentsAtLogicalScreenPos)(float x, float y, bool selectableOnly, Scene* scene,
                                       std::vector<Agent*>& out) = nullptr;
    // Whether the agent's own selection lies under the position; false for
    // an agent without one.
    bool (*mpIsAgentAtScreenPos)(Agent* agent, int32_t x, int32_t y) = nullptr;
    bool (*mpIsAgentAtLogicalScreenPos)(Agent* agent, float x, float y) = nullptr;
};

InputAgentServices& GetInputAgentServices();
String GetInputAgentName(Agent* agent);

class MetaClassDescription;
class PropertySet;
template <class T>
class Handle;
// An agent module's set-up: the agent's object data, when its property set
// has the module's set among its parents (searched recursively), and the
// set in `agentSet`; null otherwise.
ObjOwner* GetModuleObjOwner(Agent* agent, const Handle<PropertySet>& module, PropertySet** agentSet);
// The agent's module object of the type, by the empty name; null without one.
void* FindModuleObject(Agent* agent, const MetaClassDescription* type);

// A weak reference to an agent: null once the agent is gone.
class InputAgentRef {
public:
    InputAgentRef() = default;
    void Set(Agent* agent);
    void Reset() {
        mWeak.Reset();
        mpAgent = nullptr;
    }
    Agent* Get() const { return mWeak.Get() ? mpAgent : nullptr; }

private:
    WeakPtr<WeakPointerID> mWeak;
    Agent* mpAgent = nullptr;
};
