// Script hooks: what the script runtime reads of subsystems above it or not
// built yet (the application shell's frame clock and preferences, dialog
// instances, the playback controllers' sweep, the game language, the
// event-log uploader, agents, the types of those areas, the reset's steps of
// subtitles, dialogs, input mappers and cursors). Each owner registers its
// function; until then each answers a neutral value.
#pragma once

#include <cstdint>

#include "gameengine/core/handles/handle.h"
#include "gameengine/core/base/string.h"
#include "gameengine/core/text/symbol.h"

class Agent;
class CallbackList;
class HandleObjectInfo;
class MetaClassDescription;
class PropertySet;
class Scene;
class ScriptObject;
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
// Test double's entry: the engine never calls this; tests read the installed sweep through it.
ControllerSweepHook GetControllerSweep();
void DeleteUnreferencedControllers();

// Applies the game-language preference after the second preference script
// (the languages' Localization::ApplyPreferredLanguage, installed by the
// dialog area); nothing without a hook.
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

// ---- types of the areas above -------------------------------------------------

// The descriptions of types that the value conversions and script objects
// treat apart, registered by the areas that own them. Until a type is
// registered its rows answer nil, null or failure.
enum ScriptType : int32_t {
    eType_PlaybackController,
    eType_AnimOrChore,
    eType_LanguageResProxy,
    eType_Agent,
    eType_Scene,
    eType_K7Texture,
    eType_IdleSlotDefaults,
    eTypeCount,
};
void RegisterType(ScriptType which, MetaClassDescription* type);
MetaClassDescription* GetType(ScriptType which);
// True only for a registered type equal to `type`.
bool IsType(ScriptType which, const MetaClassDescription* type);

// What scripts reach of agents: the agent of a name, its property set's
// handle, its scene. Without them no agent is found.
struct AgentServices {
    Agent* (*mpFindAgent)(Symbol name) = nullptr;
    Handle<PropertySet> (*mpGetProps)(Agent* agent) = nullptr;
    Scene* (*mpGetScene)(Agent* agent) = nullptr;
};
void SetAgentServices(const AgentServices& services);
Agent* FindAgent(Symbol name);
Handle<PropertySet> GetAgentProps(Agent* agent);
Scene* GetAgentScene(Agent* agent);

// The AnimOrChore conversions: pushing a value (the script object used, or
// null after pushing nil) and setting one from a handle record (false for a
// record of another type). Without them the value pushes nil and the
// conversion fails.
struct AnimOrChoreServices {
    ScriptObject* (*mpPush)(lua_State* L, void* value) = nullptr;
    bool (*mpSetFromInfo)(void* value, HandleObjectInfo* info) = nullptr;
};
void SetAnimOrChoreServices(const AnimOrChoreServices& services);
const AnimOrChoreServices& GetAnimOrChoreServices();

// ---- the runtime reset ------------------------------------------------------------

// The steps of the reset that other areas own, in the order they run; each
// does nothing until its owner registers it.
struct ResetServices {
    void (*mpShutdownSubtitles)() = nullptr;           // ends every active subtitle
    void (*mpForgetDialogUITable)() = nullptr;         // the legacy dialog UI's table reference to 0
    void (*mpReleaseInputMapperRefs)() = nullptr;      // every input mapper's registry references
    void (*mpClearCursorScriptFunctions)() = nullptr;  // every cursor's enter and leave names
    // Removes the script functions from the dialog graphs' four callback
    // lists (their engine-side callbacks stay).
    void (*mpRemoveDialogGraphScriptCallbacks)() = nullptr;
    // The subtitles' four callback lists (create, destroy, begin sequence,
    // end sequence), by index 0 to 3.
    CallbackList* (*mpSubtitleCallbacks)(int32_t index) = nullptr;
};
void SetResetServices(const ResetServices& services);
const ResetServices& GetResetServices();

}  // namespace ScriptHooks
