// The look-at's switches among the automatic-acting preferences.
#include "gameengine/animation/lookat/lookatpreferences.h"

#include "gameengine/app/prefs/preferenceflags.h"

namespace ActingPreferences {

constinit bool gLookAtAlternatePath = false;

bool GetLookAtRateFromLookAt() { return PreferenceFlags::gLookAt; }

}  // namespace ActingPreferences
