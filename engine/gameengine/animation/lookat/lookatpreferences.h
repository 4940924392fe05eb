// The look-at's switches among the automatic-acting preferences
// (acting/actingpreferences.h binds them to their keys of
// "project_auto_acting.prop"): the look-at mode switch the procedural
// look-at values test on each evaluation, and the turn-rate source.
#pragma once

namespace ActingPreferences {

// The look-at mode switch (its key 0x69967C61AE2C7675), false until bound.
extern bool gLookAtAlternatePath;
// The look-at's turn-rate source (its key 0x9906F5914B07805F): the flag of
// app/prefs/preferenceflags.h, which the acting preferences' binding registers.
bool GetLookAtRateFromLookAt();

}  // namespace ActingPreferences
