// ActingPaletteGroup: its description and the idle transition time.
#include "gameengine/animation/acting/actingpalettegroup.h"

#include "gameengine/animation/acting/actingpreferences.h"

// Gives a palette group its type description and answers its idle transition time, from the
// group's own override or else from the global preferences.
ActingPaletteGroup::~ActingPaletteGroup() = default;

MetaClassDescription* ActingPaletteGroup::GetOwnDescription() const {
    return GetMetaClassDescription<ActingPaletteGroup>();
}

float ActingPaletteGroup::GetIdleTransitionTime(bool* isDefault) const {
    if (mIdleTransitionTimeOverride >= 0.0f) {
        if (isDefault) *isDefault = false;
        return mIdleTransitionTimeOverride;
    }
    if (isDefault) *isDefault = true;
    // GetFloatPreference leaves this value alone when it finds no key, so it doubles as the
    // fallback.
    float seconds = 0.5f;
    ActingPreferences::GetFloatPreference(ActingPreferences::kPaletteGroupTransitionTime, seconds);
    return seconds;
}
