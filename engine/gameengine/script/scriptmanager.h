// ScriptManager: the engine's one Lua state: its set-up with the engine's
// replaced globals and registered functions, script loading and rich errors,
// calls from engine code into Lua, and the per-frame update that runs the
// boot script, steers the collector and polls the script threads.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gameengine/core/string.h"
#include "gameengine/meta/dcarray.h"

class Agent;
class ScriptThread;
struct ScriptFunctionList;
struct lua_State;

// Main thread only: the state is never touched from another thread.
class ScriptManager {
public:
    // The Lua status of a file that could not be opened, read or accepted.
    static constexpr int kStatusFileError = 7;
    // The String preferences naming the two preference scripts, known by
    // their symbols.
    static constexpr uint64_t kPrefsScriptKey = 0xA4EBBB1313B96C69ull;
    static constexpr uint64_t kPrefsScript2Key = 0xAF655D905717F5C9ull;
    // The interned key strings, in their order.
    static constexpr int32_t kKeyCount = 17;
    static const char* const kKeyNames[kKeyCount];

    // ---- state set-up ----------------------------------------------------

    // Resets the runtime, then creates and prepares a fresh main state; runs
    // the preference scripts asked for (runPrefsScript first).
    static void StateInitialize(bool runPrefsScript2, bool runPrefsScript);
    // The runtime reset: kills the script threads, deletes unreferenced
    // controllers, releases the state's references and closes the state.
    static void Shutdown();

    static lua_State* GetState();
    static bool IsInitialized() { return GetState() != nullptr; }
    // The coroutine running now (set while a script thread runs), else null.
    static lua_State* GetCurrentCoroutine();
    static void SetCurrentCoroutine(lua_State* L);
    // The running coroutine, else the main state.
    static lua_State* GetActiveState();

    // The boot script that the next Update runs in a fresh state; `loaded`
    // tells the script (global "loaded") that a saved game is being restored.
    static void SetBootScript(const String& name, bool loaded);
    static const String& GetBootScript();

    static void RunProjectScript();
    static void RunPrefsScript();
    static void RunPrefsScript2();

    // Installs every node of the list into the main state.
    static void RegisterFunctionList(const ScriptFunctionList& list);

    // Registry references of the state (renewed by every set-up; -1 or 0
    // without a state).
    static int GetScriptObjectKeyRef();
    static int GetWeakObjectTableRef();
    static int GetKeyRef(int32_t index);
    static int GetScriptThreadMetatableRef();
    // The identity of the thread metatable, compared by address.
    static const void* GetScriptThreadMetatable();

    // Registry references to "OnSetupAgent" recorded by DoFile with the
    // set-up flag, and the path of the last such script.
    static const DCArray<int32_t>& GetAgentSetupCallbacks();
    static const String& GetLastSetupScript();

    // ---- loading -----------------------------------------------------------

    // Loads the script file named by the path: on success pushes the chunk
    // and returns 0; otherwise pushes the error value and returns the Lua
    // status (kStatusFileError for open, read and form failures; a syntax
    // error gives a rich error table).
    static int LoadFile(lua_State* L, const char* path);
    // The part of LoadFile after the read: checks the form, deciphers
    // `bytes` in place and loads them under the chunk name "@" + path.
    // Compiled chunks are taken only with allowCompiled.
    static int LoadScriptBytes(lua_State* L, uint8_t* bytes, size_t size, const char* path,
                               bool allowCompiled);
    // Loads text from memory under the text itself as chunk name (text only);
    // pushes the chunk and returns true, or pops the error and returns false.
    static bool LoadChunk(lua_State* L, const char* text, size_t size);
    // Loads and runs the file; with setUp records "OnSetupAgent" and the path.
    static bool DoFile(const String& path, bool setUp);
    // Runs the text as a new script thread; the values it left, as text, or
    // the single entry "FAILED" when it does not compile. The flag has no effect.
    static DCArray<String> RunString(const String& text, bool flag);
    // The text of any value; the empty String when it has none.
    static String ToString(lua_State* L, int index);
    // Reads a value carrying the "__qvg_RichError" metatable.
    static bool GetRichError(lua_State* L, int index, String* message, String* file, int* line);
    // Pushes the "__qvg_RichError" metatable, made on first use.
    static void PushRichErrorMetatable(lua_State* L);
    // "name:line" of every level of the stack, innermost first, one per line.
    static String GetCallStackString(lua_State* L);

    // ---- calling Lua --------------------------------------------------------

    // Pushes the global (raw read), stores its index; true when a function.
    static bool GetGlobalFunction(const String& name, int* outIndex);
    static bool IsGlobalFunction(const String& name);
    // A registry reference to the global; 0 without a state, name or value.
    static int GetGlobalFunctionRef(const String& name);
    static void Unref(int ref);
    // Runs the function at the index with the values above it as arguments,
    // as a new script thread.
    static void CallFunction(lua_State* L, int functionIndex);
    // Protected call of the global, all results left on the stack.
    static void CallGlobal(const String& name);
    static void CallGlobalAsThread(const String& name);
    static void CallRefWithTwoStrings(int ref, const String& a, const String& b);
    static void CallRefWithString(int ref, const String& a);
    static void CallRefWithBool(int ref, bool flag);
    // Protected calls that pop an error value; true on success.
    static bool PCall(lua_State* L, int functionIndex);
    static bool PCallDiscardError(lua_State* L, int argCount, int resultCount);
    // Creates a script thread for the function at the index and resumes it
    // once with the values above it (resultCount -1 keeps every result);
    // null when it could not be created.
    static ScriptThread* StartThread(lua_State* L, int functionIndex, int resultCount);
    // The input mapper's calls with an event table.
    static void CallInputHandlerRef(int ref, int32_t code, int32_t type, float x, float y, Agent* agent,
                                    int32_t controller);
    static void CallInputHandlerByName(int32_t code, int32_t type, float x, float y, Agent* agent,
                                       int32_t controller, int tableRef, const String& functionName);

    // ---- script threads ----------------------------------------------------

    // The thread of a thread table at the index; null for anything else.
    static ScriptThread* GetThreadStateFromStack(lua_State* L, int index);
    // Pushes registry[light userdata of the pointer] (a thread's table).
    static void PushRegistryEntryForPointer(const void* pointer, lua_State* L);
    static int32_t GetNumExecutingThreads();
    // The per-frame thread pass.
    static void UpdateThreads(lua_State* L);

    // ---- per-frame update and the collector -----------------------------------

    // Once per frame on the main thread: collector steering, the boot script
    // in a fresh state (or a state when none exists), the thread pass.
    static void Update();
    // Code 1: a full collection. Code 0: the time-sliced stepping, when due.
    static void ControlGarbageCollection(int32_t code);
    static bool IsGarbageCollectionDue();

    // What the steering reads of Lua memory; tests inject their own.
    struct MemoryReading {
        int32_t mHeapBytes = 0;     // Lua blocks in the engine heap
        float mPoolFraction = 0.f;  // used fraction of the Lua memory pool
    };
    using MemoryGauge = MemoryReading (*)();
    // Null restores the allocator's count and the pool's fraction.
    static void SetMemoryGauge(MemoryGauge gauge);

    // How the last stepping slice went.
    enum SliceEnd : int32_t {
        eSlice_None = 0,
        eSlice_CycleDone = 1,
        eSlice_MemoryLow = 2,
        eSlice_TimeUp = 3,
    };
    struct CollectionSlice {
        int32_t mSteps = 0;
        SliceEnd mEnd = eSlice_None;
    };
    static CollectionSlice GetLastSlice();
    static uint32_t GetSliceCount();
};
