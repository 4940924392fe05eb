// Preferences: what the preference set-up reaches of the layers above (the
// language database, the localization registry, the runtime property sets),
// the engine settings that follow preference keys, and the project name.
#pragma once

#include <cstdint>

#include "gameengine/core/handles/handle.h"
#include "gameengine/core/base/string.h"
#include "gameengine/core/text/symbol.h"

class PropertySet;

// Each entry answers its neutral value (nothing done, the empty handle)
// until the layer that owns it registers it.
struct PreferenceServices {
    // The language database of that name becomes the current one (dialog).
    void (*mpSetCurrentLanguageDatabase)(const String& name) = nullptr;
    // The localization registry takes the user's system language (dialog).
    void (*mpSetUserSystemLanguage)(const String& language) = nullptr;
    // The runtime property set of that name, made empty when absent (the
    // save-game manager's runtime sets).
    Handle<PropertySet> (*mpGetRuntimeProperties)(Symbol name) = nullptr;
    // The dialog-graph preference was set: true turns the system on (dialog).
    void (*mpEnableDlg20System)(bool on) = nullptr;
};
PreferenceServices& GetPreferenceServices();

// The engine settings the preference handlers copy their keys into, read by
// the systems that own them; each starts at the type's zero, except the
// sound mixes (1), the path agents' keep-speed-scale switch and the scene
// camera-layer mode (on).
struct EnginePreferenceSettings {
    bool mbFirst = false;               // 0x01645b8163c2a614
    // Read by the sound system's update: the volume of the standard buses
    // master, music, voice, ambient and sfx, the voice mute, their scales.
    float mSoundMixA[5] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    bool mbSoundSwitch = false;
    float mSoundMixB[5] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    // Orders 13 to 22. Order 17 (0x656e21a13c0b804b): PathAgentSetSpeedScale
    // also writes the scale into the agent's speed-scale key while it is on.
    bool mbSwitches[10] = {false, false, false, false, true, false, false, false, false, false};
    bool mbDlg20System = false;         // the dialog-graph system is on
    bool mbSwitchesB[2] = {};           // orders 24 and 25
    HandleBase mHandle;                 // handed to its owning system
    bool mbScriptObjectTables = false;  // read when script objects make their tables
    int32_t mScriptStateSetting = 0;    // read by the script state
    // Orders 29 and 30. Order 29 (0x6961effdcdae4d59): the camera-layer mode
    // every scene opening takes.
    bool mbSwitchesC[2] = {true, false};
};
const EnginePreferenceSettings& GetEnginePreferenceSettings();

namespace EnginePreferenceHandlers {

// The thirty handlers on their keys, in their order (preference binding step 1).
void Register(PropertySet& prefs);
// The three window-key watches: "Windowed", "Window Size", "Fullscreen Size".
void WatchWindowKeys(PropertySet& prefs);
// The display to full screen, as when "Windowed" is false at start-up.
void SwitchToFullScreen();
// The settings back to zero (tests).
// Test double's entry: the engine never calls this; tests start from cleared settings.
void Reset();

}  // namespace EnginePreferenceHandlers

// The project name, read once on the first call (empty when none is set).
const char* GetProjectName();
