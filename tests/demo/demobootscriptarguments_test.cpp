// The script library's families of dialog-graph queries and edits, dialog
// preloads, event logs, files, effects and the engine, threads, text
// objects, subtitles, crowd voting, strings, the platform's users and
// storage, walk boxes and textures, synchronized files and social login,
// sound and particles, called in the booted demo with arguments of every
// wrong kind (plain values and the demo's own objects; the dialog functions
// also on every node of the demo's dialogs), once in the main state and
// once in a script thread: each answers (or raises a script error pcall
// catches) and the engine runs on. The calls that would reach the network
// (a crowd-voting connection, event-log uploads) are left out.
#include <gtest/gtest.h>

#include <lauxlib.h>
#include <lua.h>

#include <iterator>
#include <string>

#include "demoboot.h"
#include "gameengine/online/services/networkapi.h"
#include "gameengine/script/runtime/scriptmanager.h"
#include "support/fakehttpserver.h"

namespace demobootscriptarguments_test {
namespace {

const char* const kFunctions[] = {
    "AdvanceActiveSubtitles", "AudioPlay", "AudioPlayAndWait", "CreateEventLogEvent", "CreateSessionEventLog", "DeleteAllEventsAfterEvent",
    "DeleteEventsInRange", "DlgAddExchangeText", "DlgAddNode", "DlgChoicesGetDisplayProps", "DlgClearExchangeChoreAgentRemap", "DlgExchangeGetChore",
    "DlgFindAliases", "DlgForceSequenceNodeConditional", "DlgGetActorAgentNames", "DlgGetExchangeNodeSpeakerNames", "DlgGetExchangeNodeSpeakers", "DlgGetExchangeNodeText",
    "DlgGetExchangeNodeTextIDs", "DlgGetFolderNames", "DlgGetJumpBehavior", "DlgGetNodeName", "DlgGetObjUserPropsValue", "DlgGetSequenceNodeData",
    "DlgGetTextNodeText", "DlgGetTimeCondition", "DlgGetVisibilityConditions", "DlgInsertNode", "DlgIsObjVisible", "DlgNodeLogicGetRule",
    "DlgNodeSetBoolRuleVisibility", "DlgNodeSetFloatRuleVisibility", "DlgNodeSetIntRuleVisibility", "DlgNodeSetScriptRuleVisibility", "DlgObjectPropsGetProductionProps", "DlgObjectPropsGetToolProps",
    "DlgObjectPropsGetUserProps", "DlgPreload", "DlgPreloadAll", "DlgResetConditionNodeElements", "DlgResetSequenceNodeElements", "DlgSetBoolRuleCondition",
    "DlgSetChore", "DlgSetConditionNodeConditionalData", "DlgSetExchangeChoreAgentRemap", "DlgSetJumpData", "DlgSetNodeIdle", "DlgSetNodeName",
    "DlgSetObjUserPropsValue", "DlgSetScriptNodeBlockingDefault", "DlgSetScriptText", "DlgSetSequenceNodeConditionalData", "DlgSetSequenceNodeData", "DlgSetTimeCondition",
    "DlgStartGetOutputIndex", "DlgTextNodeSetText", "DlgUserPropIsLocal", "EffectDevResetEffect", "EffectDevSetFeature", "EffectDevToggleFeature",
    "EffectEnableDevFeatures", "EffectGetDevFeatures", "EffectGetPendingCount", "EffectHasDeveloperOptions", "EngineAddOnAgentSetupCallback", "EngineFlushCache",
    "EngineGetFrameNumber", "EngineGetVersion", "EngineRemoveOnAgentSetupCallback", "EventLogActive", "EventLogAddData", "EventLogAddTags",
    "EventLogBeginEvent", "EventLogCreate", "EventLogEndEvent", "EventLogGetActiveSessionLogName", "EventLogIsPaused", "EventLogRemove",
    "EventLogSetPaused", "FacebookEnabled", "FacebookGetAccessToken", "FacebookRequestAccessToken", "FacebookSetAppId", "FacebookSetPermissions",
    "FileClearLastErrorCorruptSaveFile", "FileCopy", "FileDelete", "FileExists", "FileExistsGlobal", "FileFindFirst",
    "FileFindNext", "FileGetExtension", "FileGetFileName", "FileGetHomeDirectory", "FileIsLastErrorCorruptSaveFile", "FileMakeReadOnly",
    "FileMakeWriteable", "FileSetCWD", "FileSetExtension", "FileSetExtention", "FileStripExtension", "FileStripExtention",
    "FlushPerformanceMonitor", "ForceEventLogFlushPage", "GameRelaunched", "GetAchievements", "GetConnectionStatus", "GetCurrentThread",
    "GetCurrentUserXUID", "GetFMODVersion", "GetFriends", "GetLastEventLogEvent", "GetNumExecutingThreads", "GetPrefsLoaded",
    "GetProfile", "GetSessionEventLogName", "GetStats", "GetStatsMeta", "GetVoiceLength", "InputEnableJoystick",
    "InputIsJoystickEnabled", "InputSetCursorLimits", "InputSetJoystickDeadzone", "IsSaveGameCorrupt", "IsStorageSelected", "IsSystemUIShowing",
    "IsUserOnline", "IsUserSignedIn", "OutlinerAddAgentScriptCommand", "OutlinerAddSceneScriptCommand", "ParticleEmitterGetAndResetSpawnCounter", "ParticleEmitterGetCount",
    "Photo_CapturePhoto", "Photo_GetPhotoTexture", "Photo_IsPhotoReady", "Photo_IsSlotUsed", "Photo_LoadPhotos", "Photo_SavePhotos",
    "ProcessLogsForUpload", "QueryEventLog", "QuorNetDisconnect", "QuorNetEndVotingSession", "QuorNetGetWebClientList", "QuorNetGetWebClientVotingResults",
    "QuorNetInEpisode", "QuorNetIsConnected", "QuorNetIsVoting", "QuorNetPostBallot", "QuorNetPostEpisode", "QuorNetSetPauseState",
    "RegisterEventLogForUpload", "ReloadMasterAudioBus", "SessionLogProcess", "SetContentName", "SetContentSize", "SetMessagesWhileLoading",
    "SetNotifyPositionUI", "SetRichPresenceGameState", "ShowAchievementsUI", "ShowMarketplaceUI", "ShowSignInUI", "ShowStorageDeviceSelectionUI",
    "ShowSystemMessageUI", "Sleep", "SoundDebugDumpMessageQueueStatistics", "SoundGetGuidFromProperty", "SoundGetRawTime", "SoundLoadEventBank",
    "SoundPlay", "SoundPlayAndWait", "SoundPlayEventByGuid", "SoundPlayEventByGuidAndWait", "SoundPlayEventByName", "SoundPlayEventByNameAndWait",
    "SoundPlayNoReturn", "SoundRawAdjustTime", "SoundRawSetTime", "SoundSetPitch", "SoundStartMusicDriftForSceneChange", "SoundStopWithCoda",
    "SoundSystemActivateAdvancedFeatures", "SoundSystemCreateBuses", "SoundSystemPlayFireAndForgetEvent", "SoundSystemPlayFireAndForgetEventWithVolume", "SoundSystemSetAudioThreadPauseThreshold", "SoundUnload",
    "SoundUnloadEventBank", "StartPlayingGame", "StopPlayingGame", "StorageDeviceErrorOnRemoval", "StringFilename", "StringPath",
    "SubtitleAdvanceToEnd", "SubtitleBindDisplayAgent", "SubtitleGetAgentName", "SubtitleGetContribution", "SubtitleGetController", "SubtitleGetDlgInstanceID",
    "SubtitleGetLangResID", "SubtitleGetLength", "SubtitleGetPrefix", "SubtitleGetText", "SubtitleGetTextComments", "SubtitleSetBeginSequenceCallback",
    "SubtitleSetCreateCallback", "SubtitleSetDestroyCallback", "SubtitleSetEndSequenceCallback", "SubtitleUnbindDisplayAgent", "SymbolCompare", "SymbolStringCompare",
    "SyncFsAsync", "SyncFsCancel", "SyncFsErase", "SyncFsLoad", "SyncFsRefreshAsync", "SyncFsSize",
    "TextAdvancePage", "TextCreatePlaybackController", "TextEnableBackground", "TextGet", "TextGetBackgroundColor", "TextGetCurPage",
    "TextGetExtents", "TextGetHeight", "TextGetLineHeight", "TextGetLines", "TextGetMinWidth", "TextGetNumLines",
    "TextGetNumPages", "TextGetPageEnd", "TextGetPageStart", "TextGetWidth", "TextRefreshRenderedText", "TextRenderEmptyChars",
    "TextSet", "TextSetBackgroundColor", "TextSetColor", "TextSetCurPage", "TextSetFont", "TextSetHorizAlign",
    "TextSetKerning", "TextSetMinWidth", "TextSetPlaybackController", "TextSetScale", "TextSetVertAlign", "TextSetWidth",
    "TextureGetMipMapping", "TextureGetPixel", "TextureGetVisibleRectangle", "TextureSetFiltering", "TextureTestCollision", "TextureTestCollision2",
    "ThreadAllowSleep", "ThreadIsRunning", "ThreadIsSleeping", "ThreadKill", "ThreadSleep", "ThreadSleepAll",
    "ThreadStart", "ThreadWake", "ThreadWakeAll", "UTF8Length", "UTF8Truncate", "UpdateAchievementsAndWait",
    "UpdateFriendsAndWait", "UpdateProfileAndWait", "UpdateStatInt64", "UpdateStatsAndWait", "VoicePlay", "VoicePlayAndWait",
    "WaitForCallbacks", "WaitForNextFrame", "WalkBoxesDisableAreaAroundAgent", "WalkBoxesDisableTri", "WalkBoxesEnableAll", "WalkBoxesEnableAreaAroundAgent",
    "WalkBoxesGetClickPos", "WalkBoxesPosOnWalkBoxes", "WalkBoxesSetVertexPos", "WalkBoxesValidatePosition", "WriteAchievement", "WriteGamerPicture",
    "Yield"
};

// Every function with every set of arguments, under pcall; the names that
// are no global function come back as text. `Fuzz` runs once in the main
// state and once in a script thread, where the waiting functions wait (a
// sleep is left out there: its wrong arguments include a thousand years).
const char* const kScript =
    "local function pack(...) return {n = select('#', ...), ...} end "
    "local sets = {pack(), pack(nil), pack(1.5), pack(-1), pack('x'), pack({}), pack(true), "
    "pack(StringToSymbol('x'), 'dlg_id: 5', 2.9), pack('x', {}, 7, false, 'y', 3, 'z'), pack({}, {}, {}, {}), "
    "pack('', '', '', ''), pack(0/0, 1e30, -1e30), pack(nil, 'x', nil, 2)} "
    // Real objects of the wrong kinds: an agent, a dialog, walk boxes, a
    // property set (by name and as a handle), the scene, agents of the
    // demo's choice and subtitle classes (the two kinds of text object), a
    // playing sound's controller, another script thread, a function, a
    // vector and Symbols of loaded resources; the functions that write files
    // are not given them (the demo's own files would change).
    "local agent = AgentCreate('FuzzAgent', 'module_trigger.prop') "
    "local text = AgentCreate('FuzzText', 'class_choice.prop') "
    "local text2 = AgentCreate('FuzzText2', 'class_subtitle.prop') "
    "local scene = SceneGetActiveSceneNames()[1] "
    "local props = AgentGetProperties(agent) "
    "local controller = AudioPlay('1.wav') "
    "local looper = ThreadStart(function() while true do WaitForNextFrame() end end) "
    "local absent = {} "
    "if controller == nil then absent[#absent + 1] = '(no controller)' end "
    "if TextGetNumPages(text) == nil then absent[#absent + 1] = '(no text object)' end "
    "if TextGetNumPages(text2) == nil then absent[#absent + 1] = '(no text 2.0 object)' end "
    "if not ThreadIsRunning(looper) then absent[#absent + 1] = '(no thread)' end "
    "local real = {pack(agent, agent, agent, agent), pack('FuzzAgent', 'FuzzAgent', 0.5), "
    "pack('demo_game.dlog', 'demo_game.dlog', agent, 1), pack('demo_walk.wbox', agent, 0.5, agent), "
    "pack('layouts.prop', 'texture array', 'layouts.prop'), pack(scene, agent, 'demo_walk.wbox', scene), "
    "pack(1, agent, 'demo_game.dlog', 'demo_walk.wbox', 'layouts.prop', scene), pack(props, props, props, props), "
    "pack(1, props, props, props, props, props), "
    "pack(controller, controller, 2, controller), pack(looper, true, looper), pack(looper, controller, agent), "
    "pack(function() end, coroutine.create(function() end), Vector(1, 2, 3)), "
    "pack(StringToSymbol('layouts.prop'), StringToSymbol('demo_game.dlog'), StringToSymbol('FuzzAgent')), "
    "pack(text, 'x'), pack(text, 1.9), pack(text, -1), pack(text, controller), pack(text, 'a\\nb\\nc', 3), "
    "pack(text2, 'x'), pack(text2, 1.9), pack(text2, 0/0), pack(text2, controller), pack(text2, {}, {})} "
    "local writes = {FileDelete = true, FileCopy = true, FileMakeReadOnly = true, FileMakeWriteable = true} "
    "function Fuzz(skip) "
    "  local missing = {table.unpack(absent)} "
    "  for _, name in ipairs(names) do "
    "    local f = _G[name] "
    "    if type(f) ~= 'function' then missing[#missing + 1] = name "
    "    elseif name ~= skip then current = name "
    "      for _, args in ipairs(sets) do pcall(f, table.unpack(args, 1, args.n)) end "
    "      if not writes[name] then for i, args in ipairs(real) do current = name .. ' ' .. i pcall(f, table.unpack(args, 1, args.n)) end end "
    "    end "
    "  end "
    "  for _, f in ipairs({table.find, table.contains, table.getn}) do "
    "    for _, args in ipairs(sets) do pcall(f, table.unpack(args, 1, args.n)) end "
    "  end "
    "  return table.concat(missing, ' ') "
    "end "
    // The dialog families on the demo's own dialogs: every node and child
    // the graph's walks reach, by id, with flags, texts and numbers after it.
    "function DialogFuzz() "
    "  local found = 0 "
    "  for _, D in ipairs({'demo_game.dlog', 'demo_intro.dlog', 'demo_conversation.dlog', 'demo_organizer.dlog', "
    "                      'demo_finale.dlog'}) do "
    "    local ids, seen, queue = {}, {}, {} "
    "    local function add(id) if type(id) == 'string' and not seen[id] then "
    "      seen[id] = true ids[#ids + 1] = id queue[#queue + 1] = id end end "
    "    local function each(t, f) if type(t) == 'table' then for _, v in pairs(t) do f(v) end end end "
    "    local _, heads = pcall(DlgGetChainHeadNodes, D) "
    "    each(heads, add) "
    "    while #queue > 0 and #ids < 400 do "
    "      local id = table.remove(queue) "
    "      local _, nextNode = pcall(DlgNodeGetNextNode, D, id) "
    "      if type(nextNode) == 'table' then add(nextNode.NodeID) end "
    "      local _, kids = pcall(DlgNodeGetChildNodes, D, id) "
    "      each(kids, function(k) each(k, function(c) if type(c) == 'table' then add(c.NodeID) end end) "
    "        if type(k) == 'table' then add(k.NodeID) end end) "
    "    end "
    "    found = found + #ids "
    "    for _, name in ipairs(names) do "
    "      local f = _G[name] "
    "      if name:sub(1, 3) == 'Dlg' and type(f) == 'function' then "
    "        for _, id in ipairs(ids) do "
    "          pcall(f, D, id) pcall(f, D, id, true) pcall(f, D, id, 'x', 'y', true) pcall(f, D, id, 0, 10, 0, false, true) "
    "        end "
    "      end "
    "    end "
    "  end "
    "  return found "
    "end "
    "if DialogFuzz() == 0 then absent[#absent + 1] = '(no dialog nodes)' end "
    "local answer = Fuzz() "
    "threaded = nil "
    "ThreadStart(function() threaded = Fuzz('Sleep') end) "
    "return answer";

class DemoBootScriptArguments : public demoboot::DemoBootTest {};

TEST_F(DemoBootScriptArguments, EveryFamilyTakesWrongArgumentsAndTheEngineRunsOn) {
    demoboot::DemoBoot boot("demo_empty.lua");
    // The fixed step: the sounds the waiting calls play (a voice wave of the
    // demo is named "1.wav") end in game time.
    boot.OnTheNullDevice();
    std::string answer = "(not run)";
    std::string threaded = "(not run)";
    std::string at;
    int32_t calledAt = -1;
    int32_t threadedAt = -1;
    int32_t lastFrame = -1;
    const int code = boot.Run([&](int32_t frame) {
        lastFrame = frame;
        if (frame < 3) return false;
        if (calledAt < 0) {
            calledAt = frame;
            // The synchronized-file calls that reach the services find them
            // on a loopback port nothing listens on: refused at once, never
            // held by a resolver that does not answer.
            if (PropertySet* prefs = GameEngine::GetPreferencesObject())
                prefs->SetKeyValue(Symbol(NetworkAPI::kPrefServicesURL),
                                   String(("http://127.0.0.1:" + std::to_string(fakehttp::UnusedPort())).c_str()));
            lua_State* L = ScriptManager::GetState();
            lua_createtable(L, int(std::size(kFunctions)), 0);
            for (size_t i = 0; i < std::size(kFunctions); ++i) {
                lua_pushstring(L, kFunctions[i]);
                lua_rawseti(L, -2, int(i + 1));
            }
            lua_setglobal(L, "names");
            answer = demoboot::RunChunk(L, kScript);
        }
        // The thread's pass waits frames; then a few frames more, in which
        // what the calls left behind runs with the engine.
        lua_State* L = ScriptManager::GetState();
        lua_getglobal(L, "threaded");
        if (threadedAt < 0 && !lua_isnil(L, -1)) {
            threadedAt = frame;
            threaded = lua_tostring(L, -1) ? lua_tostring(L, -1) : "(not text)";
        }
        lua_pop(L, 1);
        lua_getglobal(L, "current");
        at = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
        lua_pop(L, 1);
        return (threadedAt >= 0 && frame >= threadedAt + 10) || frame >= calledAt + 1800;
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(answer, "") << "the names that are no global function, or the error that escaped";
    EXPECT_EQ(threaded, "") << "the thread's pass: the same";
    EXPECT_GE(threadedAt, 0) << "the thread's pass came to its end; it was at " << at;
    EXPECT_GE(lastFrame, threadedAt + 10);
}

}  // namespace
}  // namespace demobootscriptarguments_test
