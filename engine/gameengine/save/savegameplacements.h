// SaveGamePlacements: which agents a save places and where (each agent
// moved away from where its scene puts it, with what it hangs under), and
// the placements of a load applied to the agents that exist again.
#pragma once

#include "gameengine/meta/system/containers/dcarray.h"
#include "gameengine/save/savegame.h"

namespace SaveGamePlacements {

// Two placements are the same when every rotation component differs by at
// most this and the positions by less than the square root of the next.
constexpr float kRotationTolerance = 0.001f;
constexpr float kSquaredDistanceTolerance = 1e-12f;

// Appends the placement of every agent of the agent list, in list order,
// that an active scene holds (or that has no scene) and that stands
// elsewhere than its scene placement. An agent its scene or its property
// set keeps out of saves gets the don't-save flag on its runtime set and no
// entry; an agent that gets one loses that flag.
void Collect(DCArray<SaveGame::AgentInfo>& out);

// Walks the placements from the last to the first: each one whose agent
// exists now (in the named scene, or anywhere without a scene name) sets
// that agent's location key in its runtime set and leaves the list.
void Restore(DCArray<SaveGame::AgentInfo>& pending);

}  // namespace SaveGamePlacements
