// PreferenceFlags: the walk-animator and look-at switches, two process-wide
// bools that follow boolean keys of the global preferences (known only by
// their Symbol values).
#pragma once

#include "gameengine/core/text/symbol.h"

class PropertySet;

namespace PreferenceFlags {

inline constexpr Symbol kWalkAnimatorKey(0xE35173FA6BB35AD1ull);
inline constexpr Symbol kLookAtKey(0x9906F5914B07805Full);
// The boolean key that gives agents' script tables AgentMetaTable (the
// script runtime's switch, ScriptManager::SetAgentMetatableEnabled).
inline constexpr Symbol kAgentMetatableKey("Agent Metatable");

// False until the preference binding at start-up delivers the keys' values;
// afterwards each change of a key is stored at once. Only the setters (the
// keys' callbacks) write them; the readers are the walk animator (when a
// walk property changes) and the procedural look-at.
extern bool gWalkAnimator;
extern bool gLookAt;

void SetWalkAnimator(bool on);
void SetLookAt(bool on);

// Adds the setters (the two switches' and the agent metatable's) as
// callbacks of their keys (which need not exist yet), unless a key has its
// setter already; false when a callback could not be made.
bool Register(PropertySet& prefs);

}  // namespace PreferenceFlags
