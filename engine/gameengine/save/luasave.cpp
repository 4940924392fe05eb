// The save and load script functions. Each reads its arguments, clears the
// stack and pushes its results; none raises a script error. Loads and new
// games are only recorded: the frame's save-and-load step carries them out.
#include "gameengine/save/luasave.h"

#include <lua.h>

#include "gameengine/app/shell/gameengine.h"
#include "gameengine/core/log/log.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/resource/bundles/resourcebundle.h"
#include "gameengine/resource/bundles/runtimeproperties.h"
#include "gameengine/save/savegamemanager.h"
#include "gameengine/script/runtime/library/luacontainer.h"
#include "gameengine/script/runtime/functions/scriptcall.h"
#include "gameengine/script/runtime/scriptmanager.h"

namespace {

// A load hides this many frames first, unless more were asked for already.
constexpr int32_t kLoadSkipFrames = 3;

Handle<ResourceBundle> BundleArg(lua_State* L, int index) {
    Handle<ResourceBundle> bundle;
    LuaGetBundleHandle(bundle, L, index);
    return bundle;
}

int Nothing(ScriptCallFrame& frame) {
    frame.Clear();
    return frame.Results();
}

int PushBool(ScriptCallFrame& frame, bool value) {
    frame.Clear();
    lua_pushboolean(frame.GetState(), value ? 1 : 0);
    return frame.Results();
}

// ("saves/game1.save"): "game1.bundle" once the bundle's file in the user
// folder was replaced; nil for a name without a file part, without a user
// folder, or when the save failed. Only the file part is kept, so no name
// reaches outside the user folder.
int luaSaveGame(lua_State* L) {
    ScriptCallFrame frame(L);
    const String name = frame.GetString(1);
    frame.Clear();
    ResourceAddressString address;
    String fileName;
    if (SaveGameManager::GetUserSaveAddress(name, address, fileName) && SaveGameManager::SaveGame(address))
        lua_pushlstring(L, fileName.c_str(), fileName.size());
    else
        lua_pushnil(L);
    return frame.Results();
}

// (bundle): the running game written into the loaded bundle, not to disk.
int luaSaveGameToBundle(lua_State* L) {
    ScriptCallFrame frame(L);
    const HandleLock<ResourceBundle> bundle(BundleArg(L, 1));
    const bool written = bundle.GetObject() && SaveGameManager::SaveToBundle(bundle);
    return PushBool(frame, written);
}

// (bundle): the load recorded for the frame's save-and-load step, with a
// few frames left unrendered; nothing for a bundle that does not exist.
int luaLoadGame(lua_State* L) {
    ScriptCallFrame frame(L);
    Handle<ResourceBundle> bundle = BundleArg(L, 1);
    frame.Clear();
    // A name no location holds still names a handle; it counts as none, as
    // does an empty file (no save is in it).
    if (SaveGameManager::IsEmptySaveFile(bundle)) {
        EngineLog("save", "LoadGame: %s holds no save (its file is empty)",
                  bundle.GetObjectName().AsDebugString());
        bundle.Clear();
    }
    if (!bundle.IsEmpty() && !bundle.GetObject()) bundle.Clear();
    if (bundle.IsEmpty()) return frame.Results();
    GameEngine::RaiseSkipRenderCount(kLoadSkipFrames);
    SaveGameManager::LoadGame(bundle);
    return frame.Results();
}

// (script): a new game booting the script, keeping the enabled sets that
// belong to saved games.
int luaNewGame(lua_State* L) {
    ScriptCallFrame frame(L);
    const String script = frame.GetString(1);
    frame.Clear();
    SaveGameManager::NewGame(script, SaveGameManager::GetSaveGameSetNames());
    return frame.Results();
}

// A table value as a set name: a string or a Symbol; anything else is the
// empty Symbol.
Symbol SetNameOf(lua_State* L, int index) {
    if (lua_type(L, index) == LUA_TSTRING) return Symbol(lua_tostring(L, index));
    if (ScriptManager::IsSymbol(L, index)) return ScriptManager::GetSymbolFromStack(L, index);
    return Symbol();
}

// (script, [set names]): a new game booting the script with exactly the
// sets named (none without a table).
int luaResetGame(lua_State* L) {
    ScriptCallFrame frame(L);
    const String script = frame.GetString(1);
    List<Symbol> sets;
    if (frame.Has(2) && lua_istable(L, 2) && lua_checkstack(L, 2)) {
        lua_pushnil(L);
        while (lua_next(L, 2)) {
            sets.push_back(SetNameOf(L, -1));
            lua_pop(L, 1);
        }
    }
    frame.Clear();
    SaveGameManager::NewGame(script, sets);
    return frame.Results();
}

int luaSaveLoadPreSave(lua_State* L) {
    ScriptCallFrame frame(L);
    SaveGameManager::BeginWrite(true);
    return Nothing(frame);
}

int luaSaveLoadPostSave(lua_State* L) {
    ScriptCallFrame frame(L);
    SaveGameManager::EndWrite();
    return Nothing(frame);
}

// (text): the Lua text run when the outermost post-save ends a bracket;
// no argument stores the empty text.
int luaSetSaveFinishedCallback(lua_State* L) {
    ScriptCallFrame frame(L);
    const String text = frame.GetString(1);
    SaveGameManager::SetSaveFinishedCallback(text);
    return Nothing(frame);
}

// (name): the runtime set of the name, made empty when absent; nil when it
// does not load.
int luaSaveLoadGetRuntimeProperties(lua_State* L) {
    ScriptCallFrame frame(L);
    const Symbol name = frame.GetSymbol(1);
    frame.Clear();
    Handle<PropertySet> set = SaveLoadManager::GetRuntimeProperties(name);
    if (set.GetObject())
        ScriptManager::PushValue(L, &set, GetMetaClassDescription<Handle<PropertySet>>());
    else
        lua_pushnil(L);
    return frame.Results();
}

int luaSaveLoadClearRuntimeProperties(lua_State* L) {
    ScriptCallFrame frame(L);
    SaveLoadManager::ClearRuntimeProperties(false);
    return Nothing(frame);
}

// ---- other platforms' save screens: fixed answers ------------------------------

int NoEffect(lua_State* L) {
    ScriptCallFrame frame(L);
    return Nothing(frame);
}

int AnswerNil(lua_State* L) {
    ScriptCallFrame frame(L);
    frame.Clear();
    lua_pushnil(L);
    return frame.Results();
}

int AnswerFalse(lua_State* L) {
    ScriptCallFrame frame(L);
    return PushBool(frame, false);
}

int AnswerTrue(lua_State* L) {
    ScriptCallFrame frame(L);
    return PushBool(frame, true);
}

int AnswerEmptyText(lua_State* L) {
    ScriptCallFrame frame(L);
    frame.Clear();
    lua_pushstring(L, "");
    return frame.Results();
}

constexpr ScriptFunctionBinding kBindings[] = {
    {"SaveGame", &luaSaveGame},
    {"SaveGameToBundle", &luaSaveGameToBundle},
    {"LoadGame", &luaLoadGame},
    {"NewGame", &luaNewGame},
    {"ResetGame", &luaResetGame},
    {"SaveLoadPreSave", &luaSaveLoadPreSave},
    {"SaveLoadPostSave", &luaSaveLoadPostSave},
    {"SetSaveFinishedCallback", &luaSetSaveFinishedCallback},
    {"SaveLoadGetRuntimeProperties", &luaSaveLoadGetRuntimeProperties},
    {"SaveLoadClearRuntimeProperties", &luaSaveLoadClearRuntimeProperties},
    {"CacheSaveGameImage", &NoEffect},
    {"DbgListSaveData", &NoEffect},
    {"SaveLoadRemoveUserFiles", &NoEffect},
    {"SaveLoadSetSaveDisplayName", &NoEffect},
    {"GetSaveGameImage", &AnswerNil},
    {"SaveGameIncremental", &AnswerEmptyText},
    {"SaveLoadGetSystemWriteOpUnderwayMessage", &AnswerEmptyText},
    {"SaveLoadHasAvailableSpace", &AnswerTrue},
    {"SaveLoadCreateBanner", &AnswerFalse},
    {"SetSaveIndicatorColors", &AnswerFalse},
    {"SetupSaveIndicatorDisplay", &AnswerFalse},
    {"SetupSaveIndicatorFlipBook", &AnswerFalse},
    {"SetupSaveIndicatorSpinner", &AnswerFalse},
};

}  // namespace

namespace LuaSave {

void BindScriptFunctions() {
    static bool bound = false;
    if (bound) return;
    bound = true;
    LuaBindScriptFunctions(kBindings, "save");
}

}  // namespace LuaSave
