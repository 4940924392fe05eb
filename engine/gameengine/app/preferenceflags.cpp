// PreferenceFlags: the two switches and their key callbacks.
#include "gameengine/app/preferenceflags.h"

#include "gameengine/meta/propertyset.h"

namespace PreferenceFlags {

// Holds two bools that change through their setters, which Register ties to preference keys.
constinit bool gWalkAnimator = false;
constinit bool gLookAt = false;

void SetWalkAnimator(bool on) { gWalkAnimator = on; }
void SetLookAt(bool on) { gLookAt = on; }

bool Register(PropertySet& prefs) {
    // Both calls run before the results are combined, so a failed first one doesn't skip the
    // second.
    const bool walk = prefs.AddKeyFunctionCallback(kWalkAnimatorKey, &SetWalkAnimator, false);
    const bool lookAt = prefs.AddKeyFunctionCallback(kLookAtKey, &SetLookAt, false);
    return walk && lookAt;
}

}  // namespace PreferenceFlags
