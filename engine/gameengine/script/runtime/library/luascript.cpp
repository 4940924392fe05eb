// The script execution and reflection functions. Execute maps the shell
// execution to Linux: an executable file is started directly, anything else
// is handed to xdg-open; neither goes through a shell.
#include "gameengine/script/runtime/library/luascript.h"

#include <lua.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <mutex>
#include <string>
#include <vector>

#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/core/log/log.h"
#include "gameengine/meta/system/containers/dcarray.h"
#include "gameengine/meta/system/description/metaclassdescription.h"
#include "gameengine/meta/system/handles/metahandleobjectinfo.h"
#include "gameengine/meta/system/description/metatype.h"
#include "gameengine/script/runtime/functions/scriptcall.h"
#include "gameengine/script/runtime/objects/scriptenum.h"
#include "gameengine/script/runtime/scriptmanager.h"
#include "gameengine/script/runtime/objects/scriptobject.h"
#include "platform/os/process.h"

namespace {

// This size is written into every description DeclareScriptEnum makes. It is a fixed number, not a
// sizeof, so the assertion below stops the build once ScriptEnum outgrows it; a smaller ScriptEnum
// only leaves spare bytes.
constexpr uint32_t kScriptEnumSize = 40;
static_assert(sizeof(ScriptEnum) <= kScriptEnumSize, "a script enumeration value fits its description's size");
constexpr uint32_t kScriptEnumFlags = 0x860c;
// Every entry is added with this same number, so the entries of one enumeration differ only by
// their text and their place in the list.
constexpr int32_t kScriptEnumEntryValue = 1024;

std::mutex gExecuteErrorMutex;
// Empty until the first failure. A later successful start does not clear it, so it says nothing
// about whether the latest call failed.
String gExecuteError;

void KeepExecuteError(const std::string& message) {
    std::lock_guard<std::mutex> lock(gExecuteErrorMutex);
    gExecuteError = String(message.c_str(), message.size());
}

// The object and description behind a script object; a resource handle
// gives its loaded resource (loaded now when needed).
bool ResolveDescribedObject(lua_State* L, int position, void*& object, MetaClassDescription*& type) {
    // Both outputs are cleared before the first early return. A false result can still leave one
    // of them set by the last test, so callers must go by the result and not by a single pointer.
    object = nullptr;
    type = nullptr;
    ScriptObject* so = ScriptManager::GetScriptObjectFromStack(L, position, true);
    if (!so || !so->GetObject() || !so->GetType()) return false;
    if (so->GetType() == GetMetaClassDescription<HandleObjectInfo>()) {
        auto* info = static_cast<HandleObjectInfo*>(so->GetObject());
        // Loading has to come before GetObject. When there is still no object afterwards, the test
        // at the end turns that into false, and the callers treat it like a value that is no
        // object at all.
        info->EnsureIsLoaded();
        object = info->GetObject();
        type = info->mpType;
    } else {
        object = so->GetObject();
        type = so->GetType();
    }
    return object && type;
}

int luaDoLoad(lua_State* L) {
    ScriptCallFrame frame(L);
    const String path = frame.GetString(1);
    frame.Clear();
    ScriptManager::DoFile(path, true);
    return frame.Results();
}

int luaDoString(lua_State* L) {
    ScriptCallFrame frame(L);
    const String text = frame.GetString(1);
    frame.Clear();
    const DCArray<String> results = ScriptManager::RunString(text, false);
    // Lua promises a C function only 20 free stack slots, and the script text decides how many
    // results there are, so room is asked for before the pushes.
    lua_checkstack(L, results.GetSize() + 1);
    // The results arrive as Strings and are pushed as such, in order: a text that returns 5 gives
    // the caller a string, not a number.
    for (int32_t i = 0; i < results.GetSize(); ++i)
        lua_pushlstring(L, results[i].c_str(), results[i].size());
    return frame.Results();
}

int luaExecute(lua_State* L) {
    ScriptCallFrame frame(L);
    const String file = frame.GetString(1);
    const String parameters = frame.GetString(2);
    (void)frame.GetString(3);  // the verb: starting is the only one here
    const String folder = frame.GetString(4);
    // The show state is read; a started program here has no window state.
    (void)(frame.Has(5) ? LuaScript::ParseShowCommand(frame.GetString(5)) : 1);
    frame.Clear();
    lua_pushinteger(L, LuaScript::ExecuteFile(file, parameters, folder));
    return frame.Results();
}

int luaGarbageCollect(lua_State* L) {
    ScriptManager::ControlGarbageCollection(1);
    // No call frame is used here. Lua takes the returned count as the number of results, so
    // arguments still on the stack go back to the caller.
    return lua_gettop(L);
}

int luaIsScriptObject(lua_State* L) {
    ScriptCallFrame frame(L);
    // The question is answered before Clear because it looks at stack position 1; only the bool is
    // needed afterwards.
    const bool answer = ScriptManager::IsScriptObject(L, 1);
    frame.Clear();
    lua_pushboolean(L, answer);
    return frame.Results();
}

int luaLoadScript(lua_State* L) {
    ScriptCallFrame frame(L);
    const String name = frame.GetString(1);
    frame.Clear();
    ScriptManager::ChooseBootScript(name);
    return frame.Results();
}

int luaLuaSTFU(lua_State* L) {
    ScriptCallFrame frame(L);
    (void)frame.GetBoolean(1);
    frame.Clear();
    return frame.Results();
}

int luaMetaDescribedObjectGetMember(lua_State* L) {
    ScriptCallFrame frame(L);
    void* object = nullptr;
    MetaClassDescription* type = nullptr;
    const bool found = ResolveDescribedObject(L, 1, object, type);
    const String name = frame.GetString(2);
    frame.Clear();
    if (found) {
        // Goes through the linked member list and stops at the first member of that name; members
        // without a name or a type are passed over.
        for (MetaMemberDescription* m = type->mFirstMember; m; m = m->mNextMember) {
            if (m->mName && name == m->mName && m->mMemberType) {
                // The member's address is the object's address plus its offset: an object at
                // 0x1000 and an offset of 16 give 0x1010. The member's own type then decides what
                // is pushed.
                ScriptManager::PushValue(L, static_cast<char*>(object) + m->mOffset, m->mMemberType);
                return frame.Results();
            }
        }
    }
    // An unresolved object and an unknown member name both end here, so a script cannot tell the
    // two apart.
    lua_pushnil(L);
    return frame.Results();
}

int luaMetaDescribedObjectSetMember(lua_State* L) {
    ScriptCallFrame frame(L);
    void* object = nullptr;
    MetaClassDescription* type = nullptr;
    if (ResolveDescribedObject(L, 1, object, type)) {
        const String name = frame.GetString(2);
        // Clear waits until after this loop, unlike in the reading function, because GetValue
        // still takes the new value from stack position 3. An unknown name writes nothing and
        // reports nothing.
        for (MetaMemberDescription* m = type->mFirstMember; m; m = m->mNextMember)
            if (m->mName && name == m->mName && m->mMemberType)
                ScriptManager::GetValue(L, 3, static_cast<char*>(object) + m->mOffset, m->mMemberType);
    }
    frame.Clear();
    return frame.Results();
}

int luaScriptEnumSetValues(lua_State* L) {
    ScriptCallFrame frame(L);
    const String name = frame.GetString(1);
    std::vector<String> values;
    // Values start at position 2, after the name. One that is neither string nor number becomes an
    // empty String instead of being skipped, so the later ones keep their places: ("Mood", "calm",
    // true, "angry") gives "calm", "", "angry".
    for (int position = 2; position <= frame.ArgCount(); ++position) {
        const int kind = lua_type(L, position);
        values.push_back(kind == LUA_TSTRING || kind == LUA_TNUMBER ? frame.GetString(position) : String());
    }
    LuaScript::DeclareScriptEnum(name, values.data(), int32_t(values.size()));
    frame.Clear();
    return frame.Results();
}

int luaScriptManagerGetCurrentScriptName(lua_State* L) {
    const String& name = ScriptManager::GetCurrentScriptName();
    lua_checkstack(L, 1);
    lua_pushlstring(L, name.c_str(), name.size());
    return lua_gettop(L);
}

int luaScriptManagerSetCurrentScriptName(lua_State* L) {
    ScriptCallFrame frame(L);
    const String name = frame.GetString(1);
    frame.Clear();
    ScriptManager::SetCurrentScriptName(name);
    return frame.Results();
}

int luaTypeName(lua_State* L) {
    ScriptCallFrame frame(L);
    String name;
    switch (lua_type(L, 1)) {
        case LUA_TNIL: name = "nil"; break;
        case LUA_TBOOLEAN: name = "boolean"; break;
        case LUA_TLIGHTUSERDATA: name = "lightuserdata"; break;
        case LUA_TNUMBER: name = "number"; break;
        case LUA_TSTRING: name = "string"; break;
        case LUA_TFUNCTION: name = "function"; break;
        case LUA_TUSERDATA: name = "userdata"; break;
        case LUA_TTHREAD: name = "thread"; break;
        case LUA_TTABLE:
            // A script object is a table too. Its name stays empty here, so the lookup after the
            // switch can replace it with the object's own type name.
            if (!ScriptManager::IsScriptObject(L, 1)) name = "table";
            break;
        default: break;
    }
    if (name.empty()) {
        // Full userdata never gets here, since its name is already set. A missing argument does,
        // and stays an empty text if no script object is found.
        if (ScriptObject* so = ScriptManager::GetScriptObjectFromStack(L, 1, true)) name = so->GetTypeName();
    }
    frame.Clear();
    lua_pushlstring(L, name.c_str(), name.size());
    return frame.Results();
}

int luaValidateK7Object(lua_State* L) {
    ScriptCallFrame frame(L);
    const bool answer = ScriptManager::GetScriptObjectFromStack(L, 1, true) != nullptr;
    frame.Clear();
    lua_pushboolean(L, answer);
    return frame.Results();
}

// Pairs each published name with its function for BindScriptFunctions. A function above is
// reachable from scripts only through its row; names with nothing to do share ScriptAnswerNothing.
constexpr ScriptFunctionBinding kScriptBindings[] = {
    {"DoLoad", &luaDoLoad},
    {"DoString", &luaDoString},
    {"Execute", &luaExecute},
    {"GarbageCollect", &luaGarbageCollect},
    {"IsScriptObject", &luaIsScriptObject},
    {"LoadScript", &luaLoadScript},
    {"LuaNotTrace", &ScriptAnswerNothing},
    {"LuaSetTrace", &ScriptAnswerNothing},
    {"LuaSTFU", &luaLuaSTFU},
    {"MetaDescribedObjectGetMember", &luaMetaDescribedObjectGetMember},
    {"MetaDescribedObjectSetMember", &luaMetaDescribedObjectSetMember},
    {"ScriptEnumSetValues", &luaScriptEnumSetValues},
    {"ScriptManagerGetCurrentScriptName", &luaScriptManagerGetCurrentScriptName},
    {"ScriptManagerSetCurrentScriptName", &luaScriptManagerSetCurrentScriptName},
    {"SendQueuedTaskNotifications", &ScriptAnswerNothing},
    {"TypeName", &luaTypeName},
    {"ValidateK7Object", &luaValidateK7Object},
};

// The show-command names in their order of testing.
struct ShowCommand {
    const char* mpName;
    int32_t mState;
};
// Names are compared whole, so "SW_SHOW" does not catch "SW_SHOWNA". Different names may share a
// state: "SW_MAXIMIZE" and "SW_SHOWMAXIMIZED" both give 3.
constexpr ShowCommand kShowCommands[] = {
    {"SW_HIDE", 0},           {"SW_MAXIMIZE", 3},        {"SW_MINIMIZE", 6},
    {"SW_RESTORE", 9},        {"SW_SHOW", 5},            {"SW_SHOWDEFAULT", 10},
    {"SW_SHOWMAXIMIZED", 3},  {"SW_SHOWMINIMIZED", 2},   {"SW_SHOWMINNOACTIVE", 7},
    {"SW_SHOWNA", 8},         {"SW_SHOWNOACTIVATE", 4},
};

// A relative path made absolute against the engine's folder (the child
// changes to the working folder before it starts the program).
std::string Absolute(const std::string& path) {
    if (path.empty() || path[0] == '/') return path;
    char cwd[4096];
    // With the engine in /opt/game, "tools/run" becomes "/opt/game/tools/run". If getcwd fails,
    // for instance because the folder's path does not fit the buffer, the path stays relative.
    return getcwd(cwd, sizeof cwd) ? std::string(cwd) + "/" + path : path;
}

// The file as it is to be started: as given when it exists from the
// engine's folder, else inside the working folder.
std::string LocateFile(const std::string& file, const std::string& folder) {
    // The engine's folder is tried first, so it wins when both folders hold the file. The name
    // returned need not exist: with "a.txt" in neither folder, "a.txt" itself comes back and
    // ExecuteFile tests it again.
    if (file.empty() || file[0] == '/' || access(file.c_str(), F_OK) == 0 || folder.empty()) return file;
    const std::string inFolder = folder + (folder.back() == '/' ? "" : "/") + file;
    return access(inFolder.c_str(), F_OK) == 0 ? inFolder : file;
}

bool IsExecutableFile(const std::string& path) {
    struct stat info;
    // The regular-file test matters because directories usually carry the execute permission too,
    // where it means they may be entered. With it, a directory goes to xdg-open instead of being
    // started as a program.
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

}  // namespace

namespace LuaScript {

int32_t ParseShowCommand(const String& name) {
    for (const ShowCommand& command : kShowCommands)
        if (name == command.mpName) return command.mState;
    return 1;
}

int32_t ExecuteFile(const String& file, const String& parameters, const String& workingFolder) {
    const std::string folder(workingFolder.c_str(), workingFolder.size());
    const std::string path = LocateFile(std::string(file.c_str(), file.size()), folder);
    // The branches that start nothing set only mError, so the failure test below relies on a fresh
    // SpawnedProcess having a negative mPid.
    os::SpawnedProcess started;
    if (path.empty()) {
        started.mError = "no file to start";
    } else if (access(path.c_str(), F_OK) == 0) {
        // An executable file runs itself; anything else goes to the
        // desktop's handler for its kind.
        const std::string absolute = Absolute(path);
        if (IsExecutableFile(absolute)) {
            const std::string text(parameters.c_str(), parameters.size());
            started = os::SpawnProcess(absolute, os::SplitCommandWords(text), folder, true);
        } else {
            // The path is one element of the argument list, so spaces in it do not split it. The
            // parameters are not passed on in this case.
            started = os::SpawnProcess("xdg-open", std::vector<std::string>{absolute}, folder, true);
        }
    } else if (path.find('/') == std::string::npos) {
        // A bare program name is searched on the PATH.
        const std::string text(parameters.c_str(), parameters.size());
        // Reached only when neither folder holds such a file, so a local file wins over a program
        // on the PATH. The name is passed unchanged, since adding a folder would prevent the
        // search.
        started = os::SpawnProcess(path, os::SplitCommandWords(text), folder, true);
    } else {
        started.mError = std::strerror(ENOENT);
    }
    if (started.mPid < 0) {
        KeepExecuteError(started.mError);
        EngineLog("script", "Execute cannot start \"%s\": %s", path.c_str(), started.mError.c_str());
        return -1;
    }
    // Success means that the process was started; its exit status is not waited for here.
    return 42;
}

String LastExecuteError() {
    std::lock_guard<std::mutex> lock(gExecuteErrorMutex);
    // The copy for the caller is made while the lock is still held, so a failure on another thread
    // cannot change the text halfway through.
    return gExecuteError;
}

MetaClassDescription* DeclareScriptEnum(const String& name, const String* values, int32_t count) {
    String typeName = String("ScriptEnum:") + name;
    // Cleaning comes before both the lookup and the creation, so the two use the same spelling and
    // a repeated declaration finds the first one.
    Meta::CleanTypeName(typeName);
    if (MetaClassDescription* known = MetaClassDescription::FindByTypeSymbol(Symbol(typeName)))
        return known;
    MetaClassDescription* base = GetMetaClassDescription<ScriptEnum>();
    MetaClassDescription* d = MetaClassDescription::CreateRuntime(typeName.c_str());
    if (!d) return nullptr;
    // Values of the new type are handled by ScriptEnum's own functions, so their memory must be
    // laid out as a ScriptEnum.
    d->mTypeFunctions = base->mTypeFunctions;
    d->mSize = kScriptEnumSize;
    d->AddFlags(kScriptEnumFlags);
    // The member is described as a String at offset 0, so ScriptEnum must keep its current text at
    // its very start.
    MetaMemberDescription* member =
        d->AddRuntimeMember("mCurValue", 0, MetaFlag_EnumString, GetMetaClassDescription<String>());
    // Pushed at the head from the last value to the first: the list ends up
    // in argument order.
    for (int32_t i = count - 1; i >= 0; --i)
        MetaClassDescription::AddRuntimeValue(member, values[i].c_str(), kScriptEnumEntryValue);
    ScriptManager::InstallEnumOperations(d);
    // Insert follows the members, values and operations, so the description is already filled in
    // when it is registered.
    d->Insert();
    return d;
}

void BindScriptFunctions() { LuaBindScriptFunctions(kScriptBindings, "script"); }

}  // namespace LuaScript
