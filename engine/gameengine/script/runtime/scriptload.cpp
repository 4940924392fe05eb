// ScriptManager: loading script files through the resource locations (form
// check, decipher, rich errors), the start-up scripts, running text, and the
// calls from engine code into Lua, each of which runs as a script thread.
#include <lauxlib.h>
#include <lua.h>

#include <cstdlib>
#include <cstring>

#include "gameengine/core/jobs/jobcallbacks.h"
#include "gameengine/core/handles/resourceaddress.h"
#include "gameengine/core/base/threadscratch.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/resource/tree/resourcelocation.h"
#include "gameengine/script/runtime/scriptfileform.h"
#include "gameengine/script/base/scripthooks.h"
#include "gameengine/script/base/scriptlog.h"
#include "gameengine/script/runtime/scriptmanager.h"
#include "gameengine/script/runtime/scriptmanagerstate.h"
#include "gameengine/script/runtime/threads/scriptthread.h"
#include "gameengine/stream/blowfish.h"

namespace {

// Brings script files and texts into Lua and calls Lua functions for the engine. LoadFile reads a
// whole stream found through the resource locations; LoadScriptBytes checks its tag, deciphers it
// in place and feeds it to lua_load through LuaChunkReader. Both answer a status and leave one
// value on the stack, the function or the error. DoFile, the start-up scripts and PCall run code
// as a plain protected call, while CallFunction, the input handlers and RunString go through
// StartThread and run it as a script thread.
constexpr char kRichErrorMetatable[] = "__qvg_RichError";
// Chunk names longer than this are cut to "..." and their last 116 bytes.
constexpr size_t kMaxChunkNameBytes = 120;
// Has to agree with the way the linked Lua shortens chunk names in its messages, since
// MakeRichError compares the prefix byte for byte. A chunk name of 130 bytes becomes three dots
// and its bytes 14 to 129, counted from 0: 119 characters.
constexpr size_t kChunkNameTailBytes = 116;

// The "__tostring" of a rich error: "file:line: message".
struct RichError {
    static int LuaToString(lua_State* L);
};

int RichError::LuaToString(lua_State* L) {
    String message, file;
    int line = 0;
    // For a value that is no rich error nothing is filled in, and the text becomes ":0: ".
    ScriptManager::GetRichError(L, 1, &message, &file, &line);
    lua_pushfstring(L, "%s:%d: %s", file.c_str(), line, message.c_str());
    return 1;
}

// A syntax message "<prefix>:<line>: <text>" becomes a rich error table.
void MakeRichError(lua_State* L, const String& chunkName, const char* path) {
    String prefix = chunkName.size() <= kMaxChunkNameBytes
                        ? String(path)
                        : String("...") + String(chunkName.c_str() + chunkName.size() - kChunkNameTailBytes);
    prefix += ":";
    const char* text = lua_tostring(L, -1);
    if (!text || std::strncmp(text, prefix.c_str(), prefix.size()) != 0) return;
    const char* rest = text + prefix.size();
    // Example for the path "a.lua": "a.lua:12: unexpected symbol" leaves "12: unexpected symbol"
    // in `rest`, so the line is 12 and the message "unexpected symbol". A text of another shape
    // stays on the stack unchanged.
    const char* separator = std::strstr(rest, ": ");
    if (!separator) return;
    const int line = std::atoi(rest);
    const String message(separator + 2);
    // `text` and `rest` point into the string popped here, so the line and the message had to be
    // copied first.
    lua_pop(L, 1);
    lua_createtable(L, 0, 3);
    lua_pushstring(L, message.c_str());
    lua_setfield(L, -2, "message");
    lua_pushstring(L, chunkName.c_str());
    lua_setfield(L, -2, "file");
    lua_pushinteger(L, line);
    lua_setfield(L, -2, "line");
    ScriptManager::PushRichErrorMetatable(L);
    lua_setmetatable(L, -2);
}

int LuaToStringCall(lua_State* L) {
    // luaL_tolstring may run a "__tostring" that raises an error, which is why ToString calls this
    // function through lua_pcallk.
    luaL_tolstring(L, 1, nullptr);
    return 1;
}

// The error value a failed load or call left on the stack's top, with the
// file and the stage, as a log line.
void LogScriptFailure(lua_State* L, const char* path, const char* stage) {
    const String message = ScriptManager::ToString(L, -1);
    ScriptLog("\"%s\" %s: %s", path, stage, message.empty() ? "(no message)" : message.c_str());
}

// eNotLoaded and eFailed are kept apart because RunProjectScript answers false for the first and
// true for the second.
enum class FileRun { eRan, eNotLoaded, eFailed };

// Loads and calls a file with no arguments and no results; a failure is
// logged and its error dropped.
FileRun RunScriptFile(const char* path) {
    lua_State* L = ScriptManager::GetState();
    if (!L) return FileRun::eNotLoaded;
    const int top = lua_gettop(L);
    FileRun outcome = FileRun::eRan;
    if (ScriptManager::LoadFile(L, path) != LUA_OK) {
        LogScriptFailure(L, path, "does not load");
        outcome = FileRun::eNotLoaded;
    } else if (lua_pcallk(L, 0, 0, 0, 0, nullptr) != LUA_OK) {
        LogScriptFailure(L, path, "failed as it ran");
        outcome = FileRun::eFailed;
    }
    lua_settop(L, top);
    return outcome;
}

// The preference script named by the key, when a location holds it.
void RunPreferenceScript(uint64_t key) {
    PropertySet* prefs = ScriptHooks::GetPreferences();
    const String* name = prefs ? prefs->GetKeyValue<String>(Symbol(key), true) : nullptr;
    if (!name || name->empty()) return;
    // A copy, since RunScriptFile still logs the path after a failed run, and by then the script
    // may have changed the preferences.
    const String path = *name;
    if (!ResourceFindConcreteLocation(Symbol(path))) return;
    RunScriptFile(path.c_str());
}

void CallRefWith(int ref, const String* a, const String* b, const bool* flag) {
    lua_State* L = ScriptManager::GetState();
    if (!L) return;
    lua_checkstack(L, 3);
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    const int index = lua_gettop(L);
    // Null pointers are left out, not passed as nil; CallFunction takes whatever lies above
    // `index` as the arguments.
    if (a) lua_pushstring(L, a->c_str());
    if (b) lua_pushstring(L, b->c_str());
    if (flag) lua_pushboolean(L, *flag);
    ScriptManager::CallFunction(L, index);
    lua_settop(L, index - 1);
}

void PushInputEvent(lua_State* L, int32_t code, int32_t type, float x, float y, Agent* agent,
                    int32_t controller) {
    lua_createtable(L, 0, 7);
    lua_pushinteger(L, code);
    lua_setfield(L, -2, "code");
    lua_pushinteger(L, type);
    lua_setfield(L, -2, "type");
    lua_pushnumber(L, x);
    lua_setfield(L, -2, "x");
    lua_pushnumber(L, y);
    lua_setfield(L, -2, "y");
    lua_pushinteger(L, controller);
    lua_setfield(L, -2, "controller");
    // PushAgent leaves the agent's value on the stack for the next lua_setfield and answers the
    // name that goes into "agentName".
    const String name = ScriptHooks::PushAgent(L, agent);
    lua_setfield(L, -2, "agent");
    lua_pushstring(L, name.c_str());
    lua_setfield(L, -2, "agentName");
}

}  // namespace

int ScriptManager::LoadFile(lua_State* L, const char* path) {
    const ResourceAddress address{String(path)};
    Ptr<ResourceConcreteLocation> location;
    Symbol name;
    // A locator gives just a name, for which a location is searched; other addresses are resolved
    // to one location and the name inside it.
    if (address.GetKind() == eResourceAddress_Locator) {
        name = address.GetName();
        location = ResourceFindConcreteLocation(name);
    } else {
        const ResourceAddress resolved = address.Resolve();
        name = resolved.GetName();
        location = ResourceConcreteLocation::FindByAddress(resolved.GetLocationAddress());
    }
    Ptr<DataStream> stream =
        location ? location->OpenStream(name, kResourceStreamRead, 0) : Ptr<DataStream>();
    if (!stream) {
        lua_pushfstring(L, "Couldn't open Data Stream for file: %s", path);
        return kStatusFileError;
    }
    const uint64_t size = stream->GetSize();
    TempBuffer buffer;
    uint8_t* bytes = nullptr;
    // Allocate takes a signed 32-bit count, so a larger file gets no buffer and ends as a read
    // error. An empty file has no buffer either; if the stream accepts the read of 0 bytes, it is
    // refused later for its missing tag.
    if (size > 0 && size <= 0x7FFFFFFF) bytes = static_cast<uint8_t*>(buffer.Allocate(int32_t(size), 16));
    if (JobCallbackQueues::IsInitialized()) JobCallbackQueues::Dispatch(0);
    DataStreamOp op;
    op.mpBuffer = bytes;
    op.mSize = bytes ? uint32_t(size) : 0;
    const bool read = (bytes || size == 0) && stream->Read(op);
    // A short read is a failure too, so part of a file does not reach the cipher.
    if (!read || op.mDone != size) {
        lua_pushfstring(L, "Error reading file: %s (size result %d, file size %d)", path, int(op.mDone),
                        int(size));
        return kStatusFileError;
    }
    // Compiled chunks run only from installed game content.
    return LoadScriptBytes(L, bytes, size_t(size), path, location->HoldsInstalledContent());
}

int ScriptManager::LoadScriptBytes(lua_State* L, uint8_t* bytes, size_t size, const char* path,
                                   bool allowCompiled) {
    const ScriptFileForm::Form form = ScriptFileForm::Identify(bytes, size);
    if (form == ScriptFileForm::eForm_Refused) {
        lua_pushfstring(L, "Unencrypted: %s", path);
        return kStatusFileError;
    }
    Ptr<Blowfish> cipher = Blowfish::GetInstance();
    if (!cipher || !ScriptFileForm::Decipher(bytes, size, form, *cipher)) {
        lua_pushfstring(L, "Couldn't decipher file: %s", path);
        return kStatusFileError;
    }
    const String chunkName = String("@") + path;
    if (size > UINT32_MAX) {
        lua_pushfstring(L, "Too large to load: %s", path);
        return kStatusFileError;
    }
    MemoryChunk source{reinterpret_cast<const char*>(bytes), uint32_t(size), 0};
    // Source text starts behind the tag: a file of 23 bytes gives 19 bytes from offset 4. A
    // compiled chunk is passed whole, as Decipher has put the standard Lua tag into its first 4
    // bytes.
    if (form == ScriptFileForm::eForm_Source) {
        source.mpData += ScriptFileForm::kTagBytes;
        source.mSize -= ScriptFileForm::kTagBytes;
    }
    // Mode "t" makes lua_load answer LUA_ERRSYNTAX for a compiled chunk. That message does not
    // start with the path and a line, so MakeRichError leaves it as plain text.
    const int status = lua_load(L, &LuaChunkReader, &source, chunkName.c_str(), allowCompiled ? "bt" : "t");
    if (status == LUA_ERRSYNTAX) MakeRichError(L, chunkName, path);
    return status;
}

const char* ScriptManager::LuaChunkReader(lua_State*, void* chunk, size_t* size) {
    auto* source = static_cast<MemoryChunk*>(chunk);
    // lua_load calls the reader until it gets null or a size of 0. The first call hands over the
    // whole block and moves mPosition to its end; the second one stops here.
    if (source->mPosition >= source->mSize) {
        *size = 0;
        return nullptr;
    }
    const char* bytes = source->mpData + source->mPosition;
    *size = source->mSize - source->mPosition;
    source->mPosition = source->mSize;
    return bytes;
}

// On success the function is left on the stack, on failure nothing. The text doubles as the chunk
// name, so it has to end in a zero byte although its size is given.
bool ScriptManager::LoadChunk(lua_State* L, const char* text, size_t size) {
    if (size > UINT32_MAX) return false;
    MemoryChunk source{text, uint32_t(size), 0};
    // Dialog script text: never a compiled chunk.
    if (lua_load(L, &LuaChunkReader, &source, text, "t") == LUA_OK) return true;
    lua_pop(L, 1);
    return false;
}

bool ScriptManager::DoFile(const String& path, bool setUp) {
    lua_State* L = GetState();
    if (!L) return false;
    const int top = lua_gettop(L);
    if (LoadFile(L, path.c_str()) != LUA_OK) {
        LogScriptFailure(L, path.c_str(), "does not load");
        lua_settop(L, top);
        return false;
    }
    if (lua_pcallk(L, 0, 0, 0, 0, nullptr) != LUA_OK) {
        LogScriptFailure(L, path.c_str(), "failed as it ran");
        lua_settop(L, top);
        return false;
    }
    if (setUp) {
        ScriptManagerState& s = GetScriptManagerState();
        // Read after the script has run, so that a function it defines is found. luaL_ref keeps
        // the present value: a later script that sets the same global does not change this
        // callback.
        lua_getglobal(L, "OnSetupAgent");
        AddAgentSetupCallback(luaL_ref(L, LUA_REGISTRYINDEX));
        s.mLastSetupScript = path;
        // A save records it as the script its load boots.
        s.mCurrentScriptName = path;
    }
    lua_settop(L, top);
    return true;
}

DCArray<String> ScriptManager::RunString(const String& text, bool) {
    DCArray<String> results;
    lua_State* L = GetActiveState();
    if (!L) return results;
    const int top = lua_gettop(L);
    luaL_loadstring(L, text.c_str());
    // luaL_loadstring leaves either a function or an error message, so the type of the top value
    // tells whether the text compiled.
    if (lua_type(L, -1) != LUA_TFUNCTION) {
        results.PushBack(String("FAILED"));
        lua_settop(L, top);
        return results;
    }
    ScriptThread* thread = StartThread(L, lua_gettop(L), -1);
    if (thread) {
        // Whatever lies above the saved top is taken as a result, a nil as the text "nil".
        // ToString restores the stack, so the bound holds through the loop.
        for (int i = top + 1; i <= lua_gettop(L); ++i)
            results.PushBack(ToString(L, i));
        if (lua_gettop(L) > top) thread->Kill(L);
    }
    lua_settop(L, top);
    return results;
}

String ScriptManager::ToString(lua_State* L, int index) {
    if (lua_type(L, index) == LUA_TSTRING) {
        size_t length = 0;
        const char* text = lua_tolstring(L, index, &length);
        return String(text, length);
    }
    index = lua_absindex(L, index);
    const int top = lua_gettop(L);
    if (!lua_checkstack(L, 3)) return String();
    String text;
    lua_pushcfunction(L, &LuaToStringCall);
    // A copy is converted, so a number at `index` stays a number. If a "__tostring" fails or
    // answers something other than a string, the result is an empty text.
    lua_pushvalue(L, index);
    if (lua_pcallk(L, 1, 1, 0, 0, nullptr) == LUA_OK && lua_type(L, -1) == LUA_TSTRING) {
        size_t length = 0;
        const char* s = lua_tolstring(L, -1, &length);
        text = String(s, length);
    }
    lua_settop(L, top);
    return text;
}

bool ScriptManager::GetRichError(lua_State* L, int index, String* message, String* file, int* line) {
    index = lua_absindex(L, index);
    if (!lua_getmetatable(L, index)) return false;
    luaL_getmetatable(L, kRichErrorMetatable);
    // Before the first rich error is made the registry has no such metatable; nil is compared then
    // and the answer is false. On false the outputs are left untouched.
    const bool rich = lua_rawequal(L, -1, -2);
    lua_pop(L, 2);
    if (!rich) return false;
    lua_getfield(L, index, "message");
    lua_getfield(L, index, "file");
    lua_getfield(L, index, "line");
    const char* messageText = lua_tostring(L, -3);
    const char* fileText = lua_tostring(L, -2);
    if (message) *message = String(messageText ? messageText : "");
    if (file) *file = String(fileText ? fileText : "");
    if (line) *line = int(lua_tointegerx(L, -1, nullptr));
    // The text pointers belong to the values popped here, so both texts are copied before.
    lua_pop(L, 3);
    return true;
}

void ScriptManager::PushRichErrorMetatable(lua_State* L) {
    // luaL_newmetatable pushes the metatable whether or not it existed, so one value is left
    // either way; "__tostring" is set just the first time.
    if (luaL_newmetatable(L, kRichErrorMetatable)) {
        lua_pushcfunction(L, &RichError::LuaToString);
        lua_setfield(L, -2, "__tostring");
    }
}

String ScriptManager::GetCallStackString(String& out, lua_State*, bool) {
    out = String();
    return out;
}

bool ScriptManager::RunProjectScript() {
    constexpr const char* kProjectScript = "_project.lua";
    if (!ResourceFindConcreteLocation(Symbol(kProjectScript))) return true;
    // A missing project script and one that fails as it runs both count as success; false means
    // that it was found but could not be loaded.
    return RunScriptFile(kProjectScript) != FileRun::eNotLoaded;
}
void ScriptManager::RunPrefsScript() { RunPreferenceScript(kPrefsScriptKey); }

void ScriptManager::RunPrefsScript2() {
    PropertySet* prefs = ScriptHooks::GetPreferences();
    const String* name = prefs ? prefs->GetKeyValue<String>(Symbol(kPrefsScript2Key), true) : nullptr;
    const String path = name ? *name : String();
    // Stands before the test of the path, so the language is applied even when no script is set.
    // The path was copied before this call and does not depend on what it does to the preferences.
    ScriptHooks::ApplyGameLanguage();
    if (path.empty() || !ResourceFindConcreteLocation(Symbol(path))) return;
    RunScriptFile(path.c_str());
}

// With a state, one value is left on the stack whether or not it is a function, and the caller has
// to drop it; without a state nothing is pushed. The raw read ignores a metatable of the global
// table.
bool ScriptManager::GetGlobalFunction(const String& name, int* outIndex) {
    lua_State* L = GetState();
    if (!L) return false;
    lua_pushglobaltable(L);
    lua_pushstring(L, name.c_str());
    lua_rawget(L, -2);
    lua_remove(L, -2);
    if (outIndex) *outIndex = lua_gettop(L);
    return lua_type(L, -1) == LUA_TFUNCTION;
}

bool ScriptManager::IsGlobalFunction(const String& name) {
    lua_State* L = GetState();
    if (!L || name.empty()) return false;
    const int top = lua_gettop(L);
    const bool is = GetGlobalFunction(name, nullptr);
    lua_settop(L, top);
    return is;
}

int ScriptManager::GetGlobalFunctionRef(const String& name) {
    lua_State* L = GetState();
    if (!L || name.empty()) return 0;
    lua_getglobal(L, name.c_str());
    // 0 stands for a name without a value, as luaL_ref gives positive numbers for values other
    // than nil. The value is not checked to be a function.
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        return 0;
    }
    return luaL_ref(L, LUA_REGISTRYINDEX);
}

void ScriptManager::Unref(int ref) {
    if (lua_State* L = GetState()) luaL_unref(L, LUA_REGISTRYINDEX, ref);
}

void ScriptManager::CallFunction(lua_State* L, int functionIndex) { StartThread(L, functionIndex, 0); }

void ScriptManager::CallGlobal(const String& name) {
    lua_State* L = GetState();
    if (!L) return;
    int index = 0;
    if (!GetGlobalFunction(name, &index)) {
        lua_pop(L, 1);
        return;
    }
    PCallDiscardError(L, 0, LUA_MULTRET);
}

void ScriptManager::CallGlobalAsThread(const String& name) {
    lua_State* L = GetState();
    if (!L) return;
    int index = 0;
    if (GetGlobalFunction(name, &index))
        CallFunction(L, index);
    else
        lua_pop(L, 1);
}

void ScriptManager::CallRefWithTwoStrings(int ref, const String& a, const String& b) {
    CallRefWith(ref, &a, &b, nullptr);
}
void ScriptManager::CallRefWithString(int ref, const String& a) { CallRefWith(ref, &a, nullptr, nullptr); }
void ScriptManager::CallRefWithBool(int ref, bool flag) { CallRefWith(ref, nullptr, nullptr, &flag); }

bool ScriptManager::PCall(lua_State* L, int functionIndex) {
    functionIndex = lua_absindex(L, functionIndex);
    // With the function at index -3 and 5 values on the stack, the absolute index is 3, and the 2
    // values above it are the arguments.
    return PCallDiscardError(L, lua_gettop(L) - functionIndex, LUA_MULTRET);
}

bool ScriptManager::PCallDiscardError(lua_State* L, int argCount, int resultCount) {
    if (lua_pcallk(L, argCount, resultCount, 0, 0, nullptr) == LUA_OK) return true;
    // lua_pcallk has already replaced the function and its arguments with the one error value.
    lua_pop(L, 1);
    return false;
}

ScriptThread* ScriptManager::StartThread(lua_State* L, int functionIndex, int resultCount) {
    functionIndex = lua_absindex(L, functionIndex);
    // Counted before the two pushes below, which would otherwise be taken for arguments.
    const int argCount = lua_gettop(L) - functionIndex;
    ScriptThread* thread = nullptr;
    if (!lua_checkstack(L, 2)) return nullptr;
    // Making a Lua thread can raise a memory error, so it happens inside a protected call; the new
    // thread comes back through the address of `thread`, as the call has no results.
    lua_pushcfunction(L, &ScriptThread::CreateInState);
    lua_pushlightuserdata(L, &thread);
    if (lua_pcallk(L, 1, 0, 0, 0, nullptr) != LUA_OK) {
        lua_pop(L, 1);
        // The creation may fail after `thread` was set, and what exists by then is taken apart.
        // The function and its arguments stay on L, so callers restore the top themselves.
        if (thread) {
            ScriptThread::Unlink(thread);
            ScriptThread::ReleaseLuaThread(thread, L);
        }
        return nullptr;
    }
    ScriptThread::Resume(L, thread, argCount, resultCount, true);
    return thread;
}

void ScriptManager::CallInputHandlerRef(int ref, int32_t code, int32_t type, float x, float y, Agent* agent,
                                        int32_t controller) {
    lua_State* L = GetState();
    if (!L) return;
    lua_checkstack(L, 4);
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    const int index = lua_gettop(L);
    PushInputEvent(L, code, type, x, y, agent, controller);
    CallFunction(L, index);
    lua_settop(L, index - 1);
}

void ScriptManager::CallInputHandlerByName(int32_t code, int32_t type, float x, float y, Agent* agent,
                                           int32_t controller, int tableRef, const String& functionName) {
    lua_State* L = GetState();
    if (!L) return;
    lua_checkstack(L, 5);
    lua_rawgeti(L, LUA_REGISTRYINDEX, tableRef);
    const int table = lua_gettop(L);
    lua_pushstring(L, functionName.c_str());
    // Not a raw read, so the function may also come through the table's metatable. The table is
    // then passed as the first argument, before the event, as in a Lua call with ":".
    lua_gettable(L, table);
    const int function = lua_gettop(L);
    lua_pushvalue(L, table);
    PushInputEvent(L, code, type, x, y, agent, controller);
    CallFunction(L, function);
    lua_settop(L, table - 1);
}
