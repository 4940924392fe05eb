// ScriptManager: the main state's set-up (allocator, libraries, the 5.1
// names, the replaced globals, the registered functions, registry tables and
// keys, the embedded set-up chunk) and the runtime reset.
#include "gameengine/script/runtime/scriptmanager.h"

#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>

#include "gameengine/core/math/random.h"
#include "gameengine/meta/system/callbacks/callbacklist.h"
#include "gameengine/meta/system/containers/containerinterface.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/script/memory/luaallocator.h"
#include "gameengine/script/runtime/values/luafunction.h"
#include "gameengine/script/runtime/library/luacontainer.h"
#include "gameengine/script/runtime/library/luadebug.h"
#include "gameengine/script/runtime/library/luahash.h"
#include "gameengine/script/runtime/library/luamail.h"
#include "gameengine/script/runtime/library/luamath.h"
#include "gameengine/script/memory/luamemorypool.h"
#include "gameengine/script/runtime/library/luaproperty.h"
#include "gameengine/script/runtime/library/luasymbol.h"
#include "gameengine/script/runtime/values/luaref.h"
#include "gameengine/script/runtime/library/luascript.h"
#include "gameengine/script/runtime/functions/scriptfunctionlist.h"
#include "gameengine/script/base/scripthooks.h"
#include "gameengine/script/base/scriptlog.h"
#include "gameengine/script/runtime/scriptmanagerstate.h"
#include "gameengine/script/runtime/objects/scriptmetatables.h"
#include "gameengine/script/runtime/objects/scriptobject.h"
#include "gameengine/script/runtime/threads/scriptthread.h"

// Position is the contract: StateInitialize interns name i into mKeyRefs[i], and GetKeyRef takes
// the same index, so GetKeyRef(8) is the registry reference to "code". Reordering or inserting a
// name shifts the meaning of the later indexes.
const char* const ScriptManager::kKeyNames[ScriptManager::kKeyCount] = {
    "x",    "y",          "z",     "w",         "r",   "g",     "b",   "a",  "code",
    "type", "controller", "agent", "agentName", "yaw", "pitch", "min", "max"};

// Built on the first call and kept across Lua states, so values stored while no state exists, such
// as the boot script and its loaded flag, are still there when StateInitialize reads them.
ScriptManagerState& GetScriptManagerState() {
    static ScriptManagerState state;
    return state;
}

namespace {

// Defines three functions and nothing else; "Agttempt" is the published spelling.
constexpr char kSetupChunk[] =
    "function qvSetErrorOnGlobalCreation() Print(\"qvSetErrorOnGlobalCreation is deprecated\") end\n"
    "function qvAgttemptToWriteReadOnlyTable(t, k, v) Print(\"Attempt to write read-only value\") end\n"
    "function math.log10(x) return math.log(x, 10) end\n";

// An error outside any protected call: the Lua core ends the process after this.
int LuaPanic(lua_State* L) {
    const char* text = lua_tostring(L, -1);
    // The text is copied before the pop, because Lua guarantees the pointer only while the value
    // is on the stack. A null text means the error value was neither a string nor a number.
    const String message(text ? text : "(error value is not a string)");
    lua_pop(L, 1);
    ScriptLog("unprotected Lua error, ending the process: %s", message.c_str());
    return 0;
}

int LuaPrint(lua_State*) { return 0; }

// Raises nothing: the script goes on after the call.
int LuaError(lua_State*) { return 0; }

// Slot 1 still holds the path, so everything above it is a result of the chunk: a top of 4 means 3
// results. Lua calls this itself when the chunk yielded and was resumed; otherwise LuaDoFile calls
// it directly.
int LuaDoFileContinuation(lua_State* L) { return lua_gettop(L) - 1; }

// A name that is not a string (or a number) is the standard argument error.
int LuaDoFile(lua_State* L) {
    const char* path = luaL_checkstring(L, 1);
    // Extra arguments are dropped so that the path is the one slot below the results, as the
    // continuation's count assumes.
    lua_settop(L, 1);
    if (ScriptManager::LoadFile(L, path) != LUA_OK) return lua_error(L);
    // The continuation is what lets the chunk yield; a plain lua_call would turn a yield inside it
    // into an error.
    lua_callk(L, 0, LUA_MULTRET, 0, &LuaDoFileContinuation);
    return LuaDoFileContinuation(L);
}

int LuaLoadFile(lua_State* L) {
    // Taken before the load pushes anything, so it counts the caller's arguments alone and can
    // tell a nil second argument from an absent one.
    const int top = lua_gettop(L);
    const char* path = luaL_checkstring(L, 1);
    if (ScriptManager::LoadFile(L, path) != LUA_OK) {
        lua_pushnil(L);
        // Moves the nil below the error value, giving the usual pair of nil followed by the
        // message.
        lua_insert(L, -2);
        return 2;
    }
    // An explicit environment, nil included, becomes the chunk's _ENV.
    if (top >= 2) {
        lua_pushvalue(L, 2);
        // The first upvalue of a freshly loaded chunk is _ENV. When there is no such upvalue,
        // lua_setupvalue leaves the value on the stack, and it has to be popped so that the chunk
        // is again on top for the return.
        if (!lua_setupvalue(L, -2, 1)) lua_pop(L, 1);
    }
    return 1;
}

// Called by require with the module name; the loaded chunk it returns becomes the module's loader.
// A failed load raises at once instead of returning a message for require to collect.
int LuaScriptSearcher(lua_State* L) {
    const char* name = luaL_checkstring(L, 1);
    if (ScriptManager::LoadFile(L, name) != LUA_OK) return lua_error(L);
    return 1;
}

int LuaTraceback(lua_State* L) {
    lua_pushstring(L, "");
    return 1;
}

int LuaMathRandom(lua_State* L) {
    // Drawn before the arguments are checked, so a call that ends in an argument error also
    // advances the generator.
    const uint32_t u = Random::ScriptGenerator().NextUInt();
    switch (lua_gettop(L)) {
        case 0:
            // Scales the 32-bit draw by 2^-32: a draw of 2147483648 gives 0.5.
            lua_pushnumber(L, float(u) * 0x1p-32f);
            return 1;
        case 1: {
            const lua_Integer m = luaL_checkinteger(L, 1);
            luaL_argcheck(L, m >= 1, 1, "interval is empty");
            // Result lies in 1..m. With m = 6 and a draw of 13, 13 % 6 is 1 and the result is 2.
            // The 64-bit casts keep a draw above 2^31 from turning negative.
            lua_pushinteger(L, lua_Integer(int64_t(u) % int64_t(m)) + 1);
            return 1;
        }
        case 2: {
            const lua_Integer low = luaL_checkinteger(L, 1);
            const lua_Integer high = luaL_checkinteger(L, 2);
            luaL_argcheck(L, low <= high, 2, "interval is empty");
            // Both ends are included. For low = -2 and high = 3 the width is 6, so a draw of 13
            // gives -2 + 1 = -1.
            lua_pushinteger(L, low + lua_Integer(int64_t(u) % int64_t(high - low + 1)));
            return 1;
        }
        default:
            return luaL_error(L, "wrong number of arguments");
    }
}

int LuaMathRandomSeed(lua_State* L) {
    // Reseeds the same generator that LuaMathRandom draws from, so any engine code using
    // ScriptGenerator is affected too.
    Random::ScriptGenerator().Reseed(uint32_t(luaL_checkunsigned(L, 1)));
    return 0;
}

// The table must already exist as a global, so this is called after luaL_openlibs. The stack is
// left as it was found.
void SetField(lua_State* L, const char* table, const char* field, lua_CFunction function) {
    lua_getglobal(L, table);
    lua_pushcfunction(L, function);
    lua_setfield(L, -2, field);
    lua_pop(L, 1);
}

// table.field = table.other
void Alias(lua_State* L, const char* table, const char* field, const char* other) {
    lua_getglobal(L, table);
    lua_getfield(L, -1, other);
    lua_setfield(L, -2, field);
    lua_pop(L, 1);
}

// Empties package.searchers and puts LuaScriptSearcher in slot 1, so require no longer consults
// package.preload or the standard file searchers. Modules already in package.loaded are still
// found first.
void InstallModuleSearcher(lua_State* L) {
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "searchers");
    // Clears upward from 1 and stops at the first nil, so it needs no count of how many searchers
    // the library installed.
    for (int i = 1;; ++i) {
        lua_rawgeti(L, -1, i);
        const bool end = lua_isnil(L, -1);
        lua_pop(L, 1);
        if (end) break;
        lua_pushnil(L);
        lua_rawseti(L, -2, i);
    }
    lua_pushcfunction(L, &LuaScriptSearcher);
    lua_rawseti(L, -2, 1);
    lua_pop(L, 2);
}

// The script object mirroring a dying engine object goes with it.
void ReleaseMirror(void* object) {
    if (Ptr<ScriptObject> mirror = ScriptManager::FindLiveScriptObject(object)) {
        ScriptObject* raw = mirror.get();
        // The local reference is given up before the object is deleted; otherwise the Ptr's
        // destructor would touch freed memory on leaving the scope.
        mirror = nullptr;
        DeleteObject(raw);
    }
}

// A set that made its own cache entry is mirrored by the entry's script object.
void ReleaseSetMirror(PropertySet* set) {
    if (HandleObjectInfo* info = set->GetHandleObjectInfo()) ReleaseMirror(info);
}

// Hands the property and container code plain function pointers, through which it can reach the
// script side when one of its objects dies. Repeating this for each new state just stores the same
// pointers again.
void InstallEngineHooks() {
    PropertySet::ScriptHooks hooks;
    hooks.mpDetachCallbacks = &LUAPropertyKeyCallback::DetachAllFromSet;
    hooks.mpReleaseMirror = &ReleaseSetMirror;
    PropertySet::SetScriptHooks(hooks);
    ContainerInterface::SetScriptMirrorRelease(&ReleaseMirror);
}

// Both the accessor and each of its four lists, 0 to 3, may be null and are then skipped.
void ClearCallbackLists(CallbackList* (*lists)(int32_t)) {
    if (!lists) return;
    for (int32_t i = 0; i < 4; ++i) {
        if (CallbackList* list = lists(i)) list->Clear();
    }
}

}  // namespace

// Resetting the caller's variable makes a second release do nothing. Freeing the same number twice
// could hand one registry slot to two owners. With a null state the number is merely forgotten.
void ReleaseRegistryRef(lua_State* L, int& ref) {
    if (L && ref != LUA_NOREF && ref != LUA_REFNIL) luaL_unref(L, LUA_REGISTRYINDEX, ref);
    ref = LUA_NOREF;
}

lua_State* ScriptManager::GetState() { return GetScriptManagerState().mpState; }
lua_State* ScriptManager::GetCurrentCoroutine() { return GetScriptManagerState().mpCurrentCoroutine; }
void ScriptManager::SetCurrentCoroutine(lua_State* L) { GetScriptManagerState().mpCurrentCoroutine = L; }

// Prefers the running coroutine and falls back to the main state; the result is null when neither
// exists, as after Shutdown.
lua_State* ScriptManager::GetActiveState() {
    ScriptManagerState& s = GetScriptManagerState();
    return s.mpCurrentCoroutine ? s.mpCurrentCoroutine : s.mpState;
}

// The loaded flag is used once: the next StateInitialize publishes it as the global "loaded" and
// then clears it.
void ScriptManager::SetBootScript(const String& name, bool loaded) {
    ScriptManagerState& s = GetScriptManagerState();
    s.mBootScript = name;
    s.mbBootLoaded = loaded;
}

void ScriptManager::ChooseBootScript(const String& name) {
    SetBootScript(name, false);
    // Kept apart from mBootScript, so a later SetBootScript does not change which script was
    // chosen.
    GetScriptManagerState().mChosenBootScript = name;
}

const String& ScriptManager::GetBootScript() { return GetScriptManagerState().mBootScript; }
const String& ScriptManager::GetChosenBootScript() { return GetScriptManagerState().mChosenBootScript; }

const String& ScriptManager::GetCurrentScriptName() { return GetScriptManagerState().mCurrentScriptName; }
void ScriptManager::SetCurrentScriptName(const String& name) { GetScriptManagerState().mCurrentScriptName = name; }

int ScriptManager::GetScriptObjectKeyRef() { return GetScriptManagerState().mScriptObjectKeyRef; }
int ScriptManager::GetWeakObjectTableRef() { return GetScriptManagerState().mWeakObjectTableRef; }
int ScriptManager::GetKeyRef(int32_t index) {
    // An index out of range gives LUA_NOREF, the same value the entries hold after Shutdown.
    return index >= 0 && index < kKeyCount ? GetScriptManagerState().mKeyRefs[index] : LUA_NOREF;
}
int ScriptManager::GetScriptThreadMetatableRef() { return GetScriptManagerState().mThreadMetatableRef; }
const void* ScriptManager::GetScriptThreadMetatable() { return GetScriptManagerState().mpThreadMetatable; }
const DCArray<int32_t>& ScriptManager::GetAgentSetupCallbacks() {
    return GetScriptManagerState().mAgentSetupCallbacks;
}
void ScriptManager::AddAgentSetupCallback(int32_t ref) {
    DCArray<int32_t>& list = GetScriptManagerState().mAgentSetupCallbacks;
    if (list.GetSize() == list.GetCapacity()) {
        const int32_t capacity = list.GetCapacity();
        // Resize takes a change in capacity, not a new total: an empty list goes to 8, then 8 + 8
        // = 16, then 32.
        list.Resize(capacity == 0 ? 8 : capacity);
    }
    list.PushBack(ref);
}

bool ScriptManager::RemoveAgentSetupCallback(lua_State* L, int index) {
    DCArray<int32_t>& list = GetScriptManagerState().mAgentSetupCallbacks;
    if (!L) return false;
    // Made absolute because the loop pushes a value before comparing; an index of -1 would then
    // name the pushed value and match itself.
    index = lua_absindex(L, index);
    for (int32_t i = 0; i < list.GetSize(); ++i) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, list[i]);
        // Raw equality compares function identity and runs no metamethod. Just the first match is
        // removed, so a callback added twice needs two calls.
        const bool equal = lua_rawequal(L, -1, index) != 0;
        lua_pop(L, 1);
        if (!equal) continue;
        // Copied out first, since RemoveElement changes what list[i] holds.
        int ref = list[i];
        list.RemoveElement(i);
        ReleaseRegistryRef(L, ref);
        return true;
    }
    return false;
}

const String& ScriptManager::GetLastSetupScript() { return GetScriptManagerState().mLastSetupScript; }

void ScriptManager::StateInitialize(bool runPrefsScript2, bool runPrefsScript) {
    // Makes a repeated call a full reset: the old state is closed before a new one is created. If
    // creation then fails, mpState stays null.
    Shutdown();
    LuaMemoryPool::Get().Create();
    lua_State* L = lua_newstate(&LuaAllocator::Realloc, nullptr);
    if (!L) {
        ScriptLog("StateInitialize: no memory for a Lua state");
        return;
    }
    ScriptManagerState& s = GetScriptManagerState();
    // Stored this early because RegisterFunctionList fetches the state through GetState and would
    // otherwise return without registering anything.
    s.mpState = L;
    // A new cycle starts as soon as the previous one ends.
    lua_gc(L, LUA_GCSETPAUSE, 100);
    lua_gc(L, LUA_GCSETSTEPMUL, 400);
    lua_atpanic(L, &LuaPanic);
    // Has to precede the aliases and replacements below, which edit the library tables and
    // override base functions of the same name.
    luaL_openlibs(L);

    // The Lua 5.1 names the scripts use.
    Alias(L, "string", "gfind", "gmatch");
    Alias(L, "math", "mod", "fmod");
    lua_getglobal(L, "table");
    lua_getfield(L, -1, "unpack");
    lua_setglobal(L, "unpack");
    lua_pop(L, 1);
    lua_getglobal(L, "load");
    // load in this Lua accepts a string as well as a reader function, so it can serve under the
    // older name.
    lua_setglobal(L, "loadstring");

    InstallModuleSearcher(L);
    SetField(L, "debug", "traceback", &LuaTraceback);
    lua_register(L, "dofile", &LuaDoFile);
    lua_register(L, "loadfile", &LuaLoadFile);
    lua_register(L, "print", &LuaPrint);
    lua_register(L, "error", &LuaError);
    SetField(L, "math", "random", &LuaMathRandom);
    SetField(L, "math", "randomseed", &LuaMathRandomSeed);

    // The runtime's own families bind their published names here; the areas
    // above bind theirs from their installation.
    LuaProperty::BindScriptFunctions();
    LuaSymbol::BindScriptFunctions();
    LuaMath::BindScriptFunctions();
    LuaScript::BindScriptFunctions();
    LuaContainer::BindScriptFunctions();
    LuaHash::BindScriptFunctions();
    LuaMail::BindScriptFunctions();
    LuaDebug::BindScriptFunctions();
    ScriptFunctionLists::EnsureLinked();
    // Registration copies each node's function pointer into Lua, so it comes after the binding. A
    // node changed later does not reach this state by itself; that takes
    // ReplaceRegisteredFunction.
    for (int32_t i = 0; i < ScriptFunctionLists::kListCount; ++i)
        RegisterFunctionList(*ScriptFunctionLists::Get(i));

    lua_pushstring(L, "__ScriptObject");
    s.mScriptObjectKeyRef = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_newtable(L);
    // The "v" mode makes the table's values weak, so an entry here does not keep its object from
    // being collected.
    lua_createtable(L, 0, 1);
    lua_pushstring(L, "v");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    s.mWeakObjectTableRef = luaL_ref(L, LUA_REGISTRYINDEX);
    s.mNextLockKey = 0;
    for (int32_t i = 0; i < kKeyCount; ++i) {
        lua_pushstring(L, kKeyNames[i]);
        s.mKeyRefs[i] = luaL_ref(L, LUA_REGISTRYINDEX);
    }
    LuaRef::CreateSlotTable(L);

    // Needs the math table, which the chunk extends. A failure to compile or run is dropped with
    // its message and set-up continues.
    if (luaL_loadstring(L, kSetupChunk) == LUA_OK) {
        if (lua_pcallk(L, 0, LUA_MULTRET, 0, 0, nullptr) != LUA_OK) lua_pop(L, 1);
    } else {
        lua_pop(L, 1);
    }

    ScriptMetatables::Create(L);
    InstallEngineHooks();

    lua_newtable(L);
    // This empty table serves as a type tag. The registry reference keeps it alive, so its address
    // cannot be reused while GetThreadStateFromStack compares against it.
    s.mpThreadMetatable = lua_topointer(L, -1);
    s.mThreadMetatableRef = luaL_ref(L, LUA_REGISTRYINDEX);

    lua_settop(L, 0);
    s.mpCurrentCoroutine = nullptr;
    // Both flags describe this start alone: each is published as a global and then cleared, so the
    // next state sees false unless it is set again.
    lua_pushboolean(L, s.mbBootLoaded);
    lua_setglobal(L, "loaded");
    s.mbBootLoaded = false;
    lua_pushboolean(L, s.mbSceneOpenedFromTool);
    lua_setglobal(L, "sceneOpenedFromTool");
    s.mbSceneOpenedFromTool = false;

    // Run last, on a fully built state. Note that the order of running is the reverse of the
    // parameter order.
    if (runPrefsScript) RunPrefsScript();
    if (runPrefsScript2) RunPrefsScript2();
}

// Works with or without a state: steps that need Lua are skipped when there is none, while the
// engine-side lists are cleared regardless. Whatever calls scripts or frees registry references
// must stay ahead of lua_close.
void ScriptManager::Shutdown() {
    ScriptManagerState& s = GetScriptManagerState();
    const ScriptHooks::ResetServices& reset = ScriptHooks::GetResetServices();
    ClearQueuedCalls();
    if (reset.mpShutdownSubtitles) reset.mpShutdownSubtitles();
    if (reset.mpForgetDialogUITable) reset.mpForgetDialogUITable();
    // An engine without the shell's input mappers (a state set up by a lower
    // area alone) has none to deactivate: its stub is not called.
    if (s.mpState && !ScriptFunctionLists::IsStubName("InputMapperDeactivateAll"))
        RunString("InputMapperDeactivateAll()", false);
    if (reset.mpReleaseInputMapperRefs) reset.mpReleaseInputMapperRefs();
    LUAFunction::ReleaseAllReferences();
    if (reset.mpRemoveDialogGraphScriptCallbacks) reset.mpRemoveDialogGraphScriptCallbacks();
    ClearCallbackLists(reset.mpSubtitleCallbacks);
    if (reset.mpClearCursorScriptFunctions) reset.mpClearCursorScriptFunctions();
    ScriptObject::DeleteMainList();
    ScriptHooks::DeleteUnreferencedControllers();
    lua_State* L = s.mpState;
    ScriptThread::KillAll(L);
    // Swept again after the threads are killed, and once more at the end, because each of those
    // steps can give up the last reference to a controller.
    ScriptHooks::DeleteUnreferencedControllers();
    if (L) {
        ReleaseRegistryRef(L, s.mThreadMetatableRef);
        s.mpThreadMetatable = nullptr;
        for (int& ref : s.mKeyRefs)
            ReleaseRegistryRef(L, ref);
        ScriptMetatables::Release(L);
        for (int32_t ref : s.mAgentSetupCallbacks) {
            // ReleaseRegistryRef overwrites its argument, so it works on a copy; the list itself
            // is emptied just below.
            int held = ref;
            ReleaseRegistryRef(L, held);
        }
        // Emptied to no storage: a new state's list starts from nothing and
        // grows to 8 at its first entry.
        s.mAgentSetupCallbacks.Clear();
        s.mAgentSetupCallbacks.Resize(-s.mAgentSetupCallbacks.GetCapacity());
        LuaRef::ReleaseSlotTable(L);
        // Cleared before the close because lua_close runs finalizers, and any that ask for the
        // current state then get null rather than one being torn down.
        s.mpState = nullptr;
        s.mpCurrentCoroutine = nullptr;
        lua_close(L);
        ScriptMetatables::ForgetIdentities();
        // These two references are reset without luaL_unref, since the registry that held them
        // went with the state.
        s.mScriptObjectKeyRef = LUA_NOREF;
        s.mWeakObjectTableRef = LUA_NOREF;
    }
    ScriptThread::KillAll(nullptr);
    ScriptObject::DeleteCollectableList();
    ScriptHooks::DeleteUnreferencedControllers();
}

// A null table name means the functions become globals; otherwise the named table must already
// exist. A repeated name overwrites the earlier entry.
void ScriptManager::RegisterFunctionList(const ScriptFunctionList& list) {
    lua_State* L = GetState();
    if (!L) return;
    for (const ScriptFunctionNode* node = list.mpFirst; node; node = node->mpNext) {
        if (list.mpTableName) {
            lua_getglobal(L, list.mpTableName);
            // luaL_setfuncs reads until a null name, so one function needs a two-entry array.
            const luaL_Reg entries[2] = {{node->mpName, node->mpFunction}, {nullptr, nullptr}};
            luaL_setfuncs(L, entries, 0);
            lua_settop(L, -2);
        } else {
            lua_pushcclosure(L, node->mpFunction, 0);
            lua_setglobal(L, node->mpName);
        }
    }
}

// Swaps in the new function only where the old one is still installed, so a name that a script has
// redefined keeps the script's version. The stack is restored on each path.
void ScriptManager::ReplaceRegisteredFunction(const char* tableName, const char* name, ScriptCFunction previous,
                                              ScriptCFunction function) {
    lua_State* L = GetState();
    if (!L || !name || previous == function) return;
    const int top = lua_gettop(L);
    if (tableName) {
        lua_getglobal(L, tableName);
        if (lua_type(L, -1) != LUA_TTABLE) {
            lua_settop(L, top);
            return;
        }
        lua_getfield(L, -1, name);
    } else {
        lua_getglobal(L, name);
    }
    if (lua_tocfunction(L, -1) == previous) {
        lua_pushcclosure(L, function, 0);
        // At this point the table sits at top + 1, with the value read from it above, so the
        // absolute index still finds it after the push.
        if (tableName)
            lua_setfield(L, top + 1, name);
        else
            lua_setglobal(L, name);
    }
    lua_settop(L, top);
}

// Recognises a thread table by the address of its metatable and reads the ScriptThread pointer
// from slot 2. Anything else yields null, including a slot that is not light userdata.
ScriptThread* ScriptManager::GetThreadStateFromStack(lua_State* L, int index) {
    const void* identity = GetScriptManagerState().mpThreadMetatable;
    if (!identity || !lua_getmetatable(L, index)) return nullptr;
    const bool isThread = lua_topointer(L, -1) == identity;
    // Restores the stack height before index is used again, so a negative index still refers to
    // the same value.
    lua_pop(L, 1);
    if (!isThread) return nullptr;
    lua_rawgeti(L, index, 2);
    auto* thread =
        lua_type(L, -1) == LUA_TLIGHTUSERDATA ? static_cast<ScriptThread*>(lua_touserdata(L, -1)) : nullptr;
    lua_pop(L, 1);
    return thread;
}

// Leaves exactly one value on the stack, which is nil when the registry has no entry under this
// address.
void ScriptManager::PushRegistryEntryForPointer(const void* pointer, lua_State* L) {
    lua_pushlightuserdata(L, const_cast<void*>(pointer));
    lua_rawget(L, LUA_REGISTRYINDEX);
}

// Stopped threads can stay linked until UpdateThreads removes them, so they are filtered out here.
int32_t ScriptManager::GetNumExecutingThreads() {
    int32_t count = 0;
    for (ScriptThread* t = ScriptThread::GetFirst(); t; t = ScriptThread::GetNext(t))
        if (!t->IsStopped()) ++count;
    return count;
}

void ScriptManager::UpdateThreads(lua_State* L) {
    ScriptThread* thread = ScriptThread::GetFirst();
    while (thread) {
        // Read before the update, because this thread may be unlinked and released below and its
        // link could no longer be followed.
        ScriptThread* next = ScriptThread::GetNext(thread);
        thread->Update(L);
        if (thread->IsStopped()) {
            ScriptThread::Unlink(thread);
            ScriptThread::ReleaseLuaThread(thread, L);
        }
        thread = next;
    }
    // Polled once per call, after the walk over the threads has finished.
    ScriptThread::PollPendingHandlers();
}
