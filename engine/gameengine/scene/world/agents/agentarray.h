// The append of one agent pointer to an array of agents, as the moving-agent
// list of the kinematic moves grows.
#pragma once

#include "gameengine/core/handles/ptr.h"

class Agent;
template <class T>
class DCArray;

// Appends `agent`; a full array grows by max(capacity, 10) (agent arrays are
// refilled often and rarely small), not by the container slots' max(capacity,
// 4). False, with the array unchanged, when the storage cannot grow.
bool AppendAgent(DCArray<Ptr<Agent>>& agents, const Ptr<Agent>& agent);
