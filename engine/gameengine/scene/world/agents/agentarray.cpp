// The append of one agent pointer to an array of agents.
#include "gameengine/scene/world/agents/agentarray.h"

#include "gameengine/meta/system/containers/dcarrayimpl.h"
#include "gameengine/meta/system/handles/resourcemeta.h"
#include "gameengine/scene/world/agents/agent.h"

bool AppendAgent(DCArray<Ptr<Agent>>& agents, const Ptr<Agent>& agent) {
    const int32_t capacity = agents.GetCapacity();
    if (agents.GetSize() == capacity && !agents.Resize(capacity > 10 ? capacity : 10)) return false;
    return agents.PushBack(agent);
}
