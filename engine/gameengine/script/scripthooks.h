// Script hooks: what the script runtime reads of subsystems above it or not
// built yet (the application shell's frame clock and preferences, dialog
// instances, the playback controllers' sweep, the game language, the
// event-log uploader, agents). Each owner registers its function; until then
// each answers a neutral value.
#pragma once

#include <cstdint>

#include "gameengine/core/string.h"

class Agent;
class CallbackList;
class PropertySet;
struct lua_State;

namespace ScriptHooks {

// The engine frame number and the frame's scaled game-time step in seconds,
// as the frame timing sets them (0 and 0.0 without a source).
using FrameNumberSource = uint32_t (*)();
using FrameTimeSource = float (*)();
void SetFrameNumberSource(FrameNumberSource source);
void SetFrameTimeSource(FrameTimeSource source);
uint32_t GetFrameNumber();
float GetFrameTime();

// The engine preferences ("prefs.prop"); null without a source.
using PreferencesSource = PropertySet* (*)();
void SetPreferencesSource(PreferencesSource source);
PropertySet* GetPreferences();

// The end callback list (delegates taking the int id) of a running dialog
// instance by id: dialog-graph instances and legacy dialog instances. Null
// when there is no such instance, or no lookup.
using DialogEndCallbacksLookup = CallbackList* (*)(int32_t id);
void SetDialogGraphLookup(DialogEndCallbacksLookup lookup);
void SetLegacyDialogLookup(DialogEndCallbacksLookup lookup);
CallbackList* FindDlgInstanceEndCallbacks(int32_t id);
CallbackList* FindDialogManagerInstanceEndCallbacks(int32_t id);

// Deletes every playback controller whose count is 0 (the animation area's
// PlaybackController::DeleteUnreferenced); nothing without a hook.
using ControllerSweepHook = void (*)();
void SetControllerSweep(ControllerSweepHook hook);
void DeleteUnreferencedControllers();

// Applies the game-language preference; nothing without a hook.
using ApplyGameLanguageHook = void (*)();
void SetApplyGameLanguage(ApplyGameLanguageHook hook);
void ApplyGameLanguage();

// Starts the upload of the registered event logs (wait flag); false when
// disabled or refused, and without a hook.
using UploadLogsHook = bool (*)(bool wait);
void SetUploadLogs(UploadLogsHook hook);
bool UploadLogs(bool wait);

// Pushes the agent's script table (nil for no agent) and gives its name;
// without a hook it pushes nil and gives the empty name.
using AgentPusher = String (*)(lua_State* L, Agent* agent);
void SetAgentPusher(AgentPusher pusher);
String PushAgent(lua_State* L, Agent* agent);

}  // namespace ScriptHooks
