// ActingPreferences: the project's automatic-acting settings
// ("project_auto_acting.prop"): their keys, the process-wide style-guide
// defaults and switches that follow them while bound, and the writer of the
// file's defaults.
#pragma once

#include <cstdint>

#include "gameengine/animation/lookat/lookatpreferences.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/meta/records/enumcatalogue.h"
#include "gameengine/meta/system/types/trange.h"

class PropertySet;
class ResourceConcreteLocation;

namespace ActingPreferences {

inline constexpr const char* kAutoActingFile = "project_auto_acting.prop";

// The keys the engine reads; most exist in the files only as their values.
inline constexpr Symbol kDefaultOverrideFloat1Key(0x3AE879EB1625184Dull);
inline constexpr Symbol kDefaultOverrideFloat2Key(0x17C95DFE007ECEB2ull);
inline constexpr Symbol kDefaultOverrideFloat3Key(0x9A627A4316571A81ull);
inline constexpr Symbol kDefaultOverridePriorityKey(0xE204FD2E718CCA1Bull);
// Followed while bound, but not among the file's written defaults.
inline constexpr Symbol kDefaultOverrideTangentModeKey(0x0C1E314190D01F26ull);
inline constexpr Symbol kDefaultOverrideRange1Key(0x632C08E64BE46194ull);
inline constexpr Symbol kDefaultOverrideRange2Key(0x6DA3E623CF54498Aull);
inline constexpr Symbol kFirstActionDelayTalkingMin(0x987C4BFD3365F7B4ull);
inline constexpr Symbol kFirstActionDelayTalkingMax(0x6F001ADEABBDD403ull);
inline constexpr Symbol kFirstActionDelayListeningMin(0x6F44D84461CEEE36ull);
inline constexpr Symbol kFirstActionDelayListeningMax(0x9D3C011E171914F7ull);
inline constexpr Symbol kFirstActionDelayAlwaysMin(0x37DB3E605513B158ull);
inline constexpr Symbol kFirstActionDelayAlwaysMax(0x7DE1C03C3E2E54EEull);
inline constexpr Symbol kPaletteGroupTransitionTime(0x6BDE8E8578A2708Full);
inline constexpr Symbol kFirstPaletteFadeInTime(0xA88B3F9F7218A160ull);
inline constexpr Symbol kPaletteStopFadeTime(0xB8DEF12AFA1DAB4Aull);
inline constexpr Symbol kStyleBaseIdleFadeTime(0x3974E6A76464C68Aull);
inline constexpr Symbol kLowerPreviousPalettePriority(0xB72FDFD28B8C051Full);
inline constexpr Symbol kUnreadSwitchKey(0xFB304862D67CE4A4ull);
inline constexpr Symbol kWalkingSwitchKey(0xDDE767E8D498D4D1ull);
inline constexpr Symbol kLookAtAlternatePathKey(0x69967C61AE2C7675ull);
inline constexpr Symbol kUseCurvedPathsKey(0x8A29C4B8ACC1A104ull);
// Bound to the switches of app/prefs/preferenceflags.h.
inline constexpr Symbol kLookAtRateSourceKey(0x9906F5914B07805Full);
inline constexpr Symbol kWalkAnimatorSwitchKey(0xE35173FA6BB35AD1ull);
inline constexpr const char* kStyleGuideOverrideMap = "Style Guide Override Map";
inline constexpr const char* kUseNewStyleIdles = "Use New Style Idles";
inline constexpr const char* kStyleIdleBaseTransitionTime = "Style Idle Base Transition Time";
// Held for the tools; nothing in the engine reads the file of that name.
inline constexpr const char* kStyleOverridesFile = "_styleOverrides.sgm";

// The values new style guides take for their override keys; each follows
// its key while the bindings are in place.
extern float gDefaultOverrideFloat1;                   // 0.25
extern float gDefaultOverrideFloat2;                   // 0
extern float gDefaultOverrideFloat3;                   // 0
extern int32_t gDefaultOverridePriority;               // 30
extern EnumeTangentModes gDefaultOverrideTangentMode;  // 4, flat
extern TRange<float> gDefaultOverrideRange1;           // {1, 1}
extern TRange<float> gDefaultOverrideRange2;           // {1, 1}

// Switches bound to keys of the file, false until bound. The first is read
// by nothing; the second is the walking switch of its key; the look-at's
// mode switch and turn-rate source are lookat/lookatpreferences.h.
extern bool gUnreadSwitch;
extern bool gWalkingSwitch;

// Adds a callback to each bound key of the global preferences that copies
// the key's value into its variable (the seven defaults, the three switches
// above, the scene's curved-path switch and the two switches of
// app/prefs/preferenceflags.h), then runs the set's callbacks once so that every
// variable takes the value in force. Nothing without loaded preferences.
void BindAutoActingPreferences();
// Takes those callbacks off again (engine shutdown).
void UnbindAutoActingPreferences();
// The same on a given set (tests bind a set of their own).
void BindTo(PropertySet& prefs);
void UnbindFrom(PropertySet& prefs);
// The process-wide values back at their start values (tests).
// Test double's entry: the engine never calls this; tests put the process-wide values back between cases.
void ResetDefaults();

// Merges every key of the file with its type and default into
// "project_auto_acting.prop" at the location (existing keys keep their
// values); false when the file could not be read or written.
bool WriteAutoActingDefaults(ResourceConcreteLocation* location);
// The default files' project writer (DefaultModuleFiles, "project_auto_acting"):
// WriteAutoActingDefaults, a failure logged.
void WriteProjectFile(ResourceConcreteLocation* location);
// The file's keys with their defaults, in the order they are written.
void FillAutoActingDefaults(PropertySet& out);

// The float preference of the key when the preferences are loaded and hold
// one there; else false and `out` untouched.
bool GetFloatPreference(Symbol key, float& out);

// Fills the default files' project writer; start-up slot "46" (after
// whatever filled it) binds; shutdown slot "6" unbinds.
void Install();

}  // namespace ActingPreferences
