// The synchronized-file script functions: scripts queue, size, cancel and
// erase the named stores of the synchronized file systems (SyncFs::Manager
// serves the queue from the frame step). None of them writes a message.
#include "gameengine/online/scriptapi/luasyncfs.h"

#include <lua.h>

#include "gameengine/online/syncfs/syncfs.h"
#include "gameengine/script/runtime/functions/scriptcall.h"
#include "gameengine/script/runtime/functions/scriptfunctionlist.h"

namespace {

// The manager when its folders are mounted; the functions do nothing without.
SyncFs::Manager* MountedManager() {
    SyncFs::Manager* manager = SyncFs::Manager::Get();
    return manager && manager->IsInitialized() ? manager : nullptr;
}

int luaSyncFsLoad(lua_State* L) {
    ScriptCallFrame frame(L);
    (void)frame.GetString(1);
    frame.Clear();
    return frame.Results();
}

int luaSyncFsCancel(lua_State* L) {
    ScriptCallFrame frame(L);
    frame.Clear();
    if (SyncFs::Manager* manager = SyncFs::Manager::Get()) manager->Cancel();
    return frame.Results();
}

int luaSyncFsSize(lua_State* L) {
    ScriptCallFrame frame(L);
    const String name = frame.GetString(1);
    frame.Clear();
    SyncFs::Manager* manager = MountedManager();
    lua_pushnumber(L, lua_Number(manager ? manager->GetSize(name) : 0));
    return frame.Results();
}

// Both queue the same request: the name, then the done and progress
// functions' names when passed.
int luaSyncFsQueue(lua_State* L) {
    ScriptCallFrame frame(L);
    const String name = frame.GetString(1);
    const String second = frame.ArgCount() >= 2 ? frame.GetString(2) : String();
    const String third = frame.ArgCount() >= 3 ? frame.GetString(3) : String();
    frame.Clear();
    if (SyncFs::Manager* manager = SyncFs::Manager::Get()) manager->QueueRequest(name, second, third);
    return frame.Results();
}

int luaSyncFsErase(lua_State* L) {
    ScriptCallFrame frame(L);
    const String name = frame.GetString(1);
    frame.Clear();
    if (SyncFs::Manager* manager = MountedManager()) manager->Erase(name);
    return frame.Results();
}

struct Binding {
    const char* mpName;
    ScriptCFunction mpFunction;
};

constexpr Binding kBindings[] = {
    {"SyncFsLoad", &luaSyncFsLoad},          {"SyncFsCancel", &luaSyncFsCancel},
    {"SyncFsSize", &luaSyncFsSize},          {"SyncFsAsync", &luaSyncFsQueue},
    {"SyncFsRefreshAsync", &luaSyncFsQueue}, {"SyncFsErase", &luaSyncFsErase},
};

}  // namespace

namespace LuaSyncFs {

void BindScriptFunctions() {
    for (const Binding& binding : kBindings)
        ScriptFunctionLists::Bind(binding.mpName, binding.mpFunction);
}

}  // namespace LuaSyncFs
