// PreferenceFlags: the walk-animator, look-at and agent-metatable switches and their key callbacks.
#include "gameengine/app/prefs/preferenceflags.h"

#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/script/runtime/scriptmanager.h"

namespace PreferenceFlags {

constinit bool gWalkAnimator = false;
constinit bool gLookAt = false;

void SetWalkAnimator(bool on) { gWalkAnimator = on; }
void SetLookAt(bool on) { gLookAt = on; }

namespace {

// Acting's start-up binding registers the same callbacks first; a key keeps one.
bool RegisterOnce(PropertySet& prefs, Symbol key, void (*setter)(bool)) {
    const FunctionImpl<void(bool), void (*)(bool)> pattern(setter);
    return prefs.HasKeyCallback(key, &pattern) || prefs.AddKeyFunctionCallback(key, setter, false);
}

}  // namespace

bool Register(PropertySet& prefs) {
    const bool walk = RegisterOnce(prefs, kWalkAnimatorKey, &SetWalkAnimator);
    const bool lookAt = RegisterOnce(prefs, kLookAtKey, &SetLookAt);
    const bool agentMetatable =
        RegisterOnce(prefs, kAgentMetatableKey, &ScriptManager::SetAgentMetatableEnabled);
    return walk && lookAt && agentMetatable;
}

}  // namespace PreferenceFlags
