// Script hooks: the registered functions and their neutral answers.
#include "gameengine/script/base/scripthooks.h"

#include <lua.h>

#include "gameengine/resource/base/enginepreferences.h"

namespace ScriptHooks {

namespace {

// Keeps one process-wide slot for each function, type or service table that other areas install,
// and routes the runtime's calls through them. A setter overwrites its slot, so the last
// registration wins and a null function pointer brings back the neutral answer. The forwarding
// functions test their slot at the moment of the call, so owners may register in any order and a
// call made before registration is still answered. The service tables for AnimOrChore and the
// reset are instead handed out whole, and their users test the members themselves.
FrameNumberSource gFrameNumber = nullptr;
FrameTimeSource gFrameTime = nullptr;
DialogEndCallbacksLookup gDialogGraphs = nullptr;
DialogEndCallbacksLookup gLegacyDialogs = nullptr;
ControllerSweepHook gControllerSweep = nullptr;
ApplyGameLanguageHook gApplyGameLanguage = nullptr;
UploadLogsHook gUploadLogs = nullptr;
AgentPusher gAgentPusher = nullptr;
// Indexed by ScriptType, so the enum's values must stay contiguous from 0 with eTypeCount last. A
// null entry means the type is not registered.
MetaClassDescription* gTypes[eTypeCount] = {};
AgentServices gAgents;
AnimOrChoreServices gAnimOrChore;
ResetServices gReset;

}  // namespace

void SetFrameNumberSource(FrameNumberSource source) { gFrameNumber = source; }
void SetFrameTimeSource(FrameTimeSource source) { gFrameTime = source; }
// The source is asked on each call and nothing is cached here, so two calls in one frame agree
// only as far as the source does. The answer 0 can also come from an installed source, so it does
// not prove that none is set.
uint32_t GetFrameNumber() { return gFrameNumber ? gFrameNumber() : 0; }
float GetFrameTime() { return gFrameTime ? gFrameTime() : 0.0f; }

// One source serves the resource sets and the script runtime.
void SetPreferencesSource(PreferencesSource source) { EnginePreferences::SetSource(source); }
// No pointer is kept in this namespace: setter and getter both go through EnginePreferences, so a
// source set there directly is seen here too.
PropertySet* GetPreferences() { return EnginePreferences::Get(); }

void SetDialogGraphLookup(DialogEndCallbacksLookup lookup) { gDialogGraphs = lookup; }
void SetLegacyDialogLookup(DialogEndCallbacksLookup lookup) { gLegacyDialogs = lookup; }
// The two lookups are separate id spaces: an id is passed only to the lookup of its own dialog
// kind, and a miss in one is not retried in the other.
CallbackList* FindDlgInstanceEndCallbacks(int32_t id) { return gDialogGraphs ? gDialogGraphs(id) : nullptr; }
CallbackList* FindDialogManagerInstanceEndCallbacks(int32_t id) {
    return gLegacyDialogs ? gLegacyDialogs(id) : nullptr;
}

void SetControllerSweep(ControllerSweepHook hook) { gControllerSweep = hook; }
// May be null, as the slot is returned untested; DeleteUnreferencedControllers makes that test
// before it calls.
ControllerSweepHook GetControllerSweep() { return gControllerSweep; }
void DeleteUnreferencedControllers() {
    if (gControllerSweep) gControllerSweep();
}

void SetApplyGameLanguage(ApplyGameLanguageHook hook) { gApplyGameLanguage = hook; }
void ApplyGameLanguage() {
    if (gApplyGameLanguage) gApplyGameLanguage();
}

void SetUploadLogs(UploadLogsHook hook) { gUploadLogs = hook; }
// False does not tell a missing hook from an upload that the hook declined; the wait flag is
// handed on unchanged.
bool UploadLogs(bool wait) { return gUploadLogs ? gUploadLogs(wait) : false; }

void SetAgentPusher(AgentPusher pusher) { gAgentPusher = pusher; }
// Without a pusher exactly one nil is still pushed, so the caller finds a value on the Lua stack
// either way and its stack indices hold. A null agent is passed on to the pusher, which has to
// handle it, unlike in GetAgentProps and GetAgentScene.
String PushAgent(lua_State* L, Agent* agent) {
    if (gAgentPusher) return gAgentPusher(L, agent);
    lua_pushnil(L);
    return String();
}

// An index outside 0 to eTypeCount - 1 is ignored: eTypeCount itself is 7 with the present enum,
// one past the last entry, and would write beyond the table. Registering null clears the entry.
void RegisterType(ScriptType which, MetaClassDescription* type) {
    if (which >= 0 && which < eTypeCount) gTypes[which] = type;
}
MetaClassDescription* GetType(ScriptType which) {
    return which >= 0 && which < eTypeCount ? gTypes[which] : nullptr;
}
// The test for a registered type must come first: with an empty entry and a null type, the bare
// comparison would be null == null and would report a match. Descriptions are compared by address,
// not by name.
bool IsType(ScriptType which, const MetaClassDescription* type) {
    const MetaClassDescription* registered = GetType(which);
    return registered && registered == type;
}

// The whole struct is copied, so the caller's may be a temporary. Members left null replace
// functions installed earlier; an owner has to fill in all it provides in one call.
void SetAgentServices(const AgentServices& services) { gAgents = services; }
Agent* FindAgent(Symbol name) { return gAgents.mpFindAgent ? gAgents.mpFindAgent(name) : nullptr; }
// The service is called only with a non-null agent, so its owner need not test for null. A null
// agent and a missing service both give a default-constructed handle.
Handle<PropertySet> GetAgentProps(Agent* agent) {
    return agent && gAgents.mpGetProps ? gAgents.mpGetProps(agent) : Handle<PropertySet>();
}
Scene* GetAgentScene(Agent* agent) {
    return agent && gAgents.mpGetScene ? gAgents.mpGetScene(agent) : nullptr;
}

void SetAnimOrChoreServices(const AnimOrChoreServices& services) { gAnimOrChore = services; }
// The reference is to the shared table itself, so one that is kept sees later registrations. Each
// member can be null on its own and has to be tested before it is called.
const AnimOrChoreServices& GetAnimOrChoreServices() { return gAnimOrChore; }

void SetResetServices(const ResetServices& services) { gReset = services; }
// As with the AnimOrChore table, the reset has to test each member before calling it; a null one
// means that step is skipped. The order of the steps is the caller's to keep, since nothing here
// runs them.
const ResetServices& GetResetServices() { return gReset; }

}  // namespace ScriptHooks
