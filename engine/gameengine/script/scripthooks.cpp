// Script hooks: the registered functions and their neutral answers.
#include "gameengine/script/scripthooks.h"

#include <lua.h>

#include "gameengine/resource/enginepreferences.h"

namespace ScriptHooks {

namespace {

// Keeps one function pointer per hook and forwards the script runtime's queries and requests to
// it. The pointers start null; a setter replaces the earlier function, and passing null brings the
// neutral answer back. The pointer is tested on every call, so an owner may register at any time.
// Preferences are the exception: their source is held by EnginePreferences, not here.
FrameNumberSource gFrameNumber = nullptr;
FrameTimeSource gFrameTime = nullptr;
// The two dialog systems have separate lookups, and neither falls back to the other, so the caller
// must know which kind of instance an id belongs to.
DialogEndCallbacksLookup gDialogGraphs = nullptr;
DialogEndCallbacksLookup gLegacyDialogs = nullptr;
ControllerSweepHook gControllerSweep = nullptr;
ApplyGameLanguageHook gApplyGameLanguage = nullptr;
UploadLogsHook gUploadLogs = nullptr;
AgentPusher gAgentPusher = nullptr;

}  // namespace

void SetFrameNumberSource(FrameNumberSource source) { gFrameNumber = source; }
void SetFrameTimeSource(FrameTimeSource source) { gFrameTime = source; }
uint32_t GetFrameNumber() { return gFrameNumber ? gFrameNumber() : 0; }
float GetFrameTime() { return gFrameTime ? gFrameTime() : 0.0f; }

// One source serves the resource sets and the script runtime.
void SetPreferencesSource(PreferencesSource source) { EnginePreferences::SetSource(source); }
PropertySet* GetPreferences() { return EnginePreferences::Get(); }

void SetDialogGraphLookup(DialogEndCallbacksLookup lookup) { gDialogGraphs = lookup; }
void SetLegacyDialogLookup(DialogEndCallbacksLookup lookup) { gLegacyDialogs = lookup; }
// A null answer does not tell a missing lookup from an id that the lookup does not know.
CallbackList* FindDlgInstanceEndCallbacks(int32_t id) { return gDialogGraphs ? gDialogGraphs(id) : nullptr; }
CallbackList* FindDialogManagerInstanceEndCallbacks(int32_t id) {
    return gLegacyDialogs ? gLegacyDialogs(id) : nullptr;
}

void SetControllerSweep(ControllerSweepHook hook) { gControllerSweep = hook; }
void DeleteUnreferencedControllers() {
    if (gControllerSweep) gControllerSweep();
}

void SetApplyGameLanguage(ApplyGameLanguageHook hook) { gApplyGameLanguage = hook; }
void ApplyGameLanguage() {
    if (gApplyGameLanguage) gApplyGameLanguage();
}

void SetUploadLogs(UploadLogsHook hook) { gUploadLogs = hook; }
bool UploadLogs(bool wait) { return gUploadLogs ? gUploadLogs(wait) : false; }

void SetAgentPusher(AgentPusher pusher) { gAgentPusher = pusher; }
String PushAgent(lua_State* L, Agent* agent) {
    if (gAgentPusher) return gAgentPusher(L, agent);
    // One value is pushed even without a pusher, so the caller's stack positions hold: a stack of
    // 2 values becomes 3 either way.
    lua_pushnil(L);
    return String();
}

}  // namespace ScriptHooks
