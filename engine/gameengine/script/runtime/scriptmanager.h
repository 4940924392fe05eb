// ScriptManager: the engine's one Lua state: its set-up with the engine's
// replaced globals and registered functions, script loading and rich errors,
// calls from engine code into Lua, and the per-frame update that runs the
// boot script, steers the collector and polls the script threads.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gameengine/core/handles/handle.h"
#include "gameengine/core/handles/ptr.h"
#include "gameengine/core/base/string.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/meta/system/containers/dcarray.h"

class Agent;
class IdleSlotDefaults;
class K7Texture;
class MetaClassDescription;
class PropertySet;
class LuaCallback;
class Scene;
class ScriptObject;
class ScriptThread;
struct Color;
struct Quaternion;
struct ScriptFunctionList;
struct Vector2;
struct Vector3;
struct lua_State;
using ScriptCFunction = int (*)(lua_State*);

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
    // Test double's entry: the engine never calls this; tests read the boot script's name through it.
    static const String& GetBootScript();
    // LoadScript's choice: sets the boot script as SetBootScript does and
    // keeps the name after the Update that ran it, so that every engine
    // restart boots it again until another is chosen (empty: none chosen).
    static void ChooseBootScript(const String& name);
    static const String& GetChosenBootScript();
    // The script DoFile last ran with its set-up step (or the name a script
    // set); a save records it as the script its load boots.
    static const String& GetCurrentScriptName();
    static void SetCurrentScriptName(const String& name);

    // The project script "_project.lua", when a location holds it; false
    // (logged) when it is there but does not load (it cannot be read or
    // deciphered, or does not compile), which fails the engine's start-up.
    // A project script that fails as it runs is logged and counts as run.
    static bool RunProjectScript();
    static void RunPrefsScript();
    static void RunPrefsScript2();

    // Installs every node of the list into the main state.
    static void RegisterFunctionList(const ScriptFunctionList& list);
    // A function an area binds while the main state is open: the entry of
    // that name (in the table of that name, or a global) takes it when it
    // still holds the function the state registered before, so the open
    // state calls the built function, not its stub; a value the scripts set
    // there since stays.
    static void ReplaceRegisteredFunction(const char* tableName, const char* name, ScriptCFunction previous,
                                          ScriptCFunction function);

    // The interned keys by name, in kKeyNames order.
    enum Key : int32_t {
        eKey_X,
        eKey_Y,
        eKey_Z,
        eKey_W,
        eKey_R,
        eKey_G,
        eKey_B,
        eKey_A,
        eKey_Code,
        eKey_Type,
        eKey_Controller,
        eKey_Agent,
        eKey_AgentName,
        eKey_Yaw,
        eKey_Pitch,
        eKey_Min,
        eKey_Max,
    };
    // The named metatables, in the order set-up makes them.
    enum Metatable : int32_t {
        eMeta_ScriptObject,
        eMeta_PropertySet,
        eMeta_Agent,
        eMeta_Container,
        eMeta_ContainerIterator,
        eMeta_Symbol,
        eMeta_GarbageCollectedScriptObject,
        eMetatableCount,
    };
    static const char* const kMetatableNames[eMetatableCount];

    // Registry references of the state (renewed by every set-up; -1 or 0
    // without a state).
    // Test double's entry: the engine never calls this; tests read the registry references through it.
    static int GetScriptObjectKeyRef();
    // Test double's entry: the engine never calls this; tests read the registry references through it.
    static int GetWeakObjectTableRef();
    static int GetKeyRef(int32_t index);
    static int GetScriptThreadMetatableRef();
    // The identity of the thread metatable, compared by address.
    // Test double's entry: the engine never calls this; tests compare metatables through it.
    static const void* GetScriptThreadMetatable();
    static int GetKeyRefX() { return GetKeyRef(eKey_X); }
    static int GetKeyRefY() { return GetKeyRef(eKey_Y); }
    static int GetKeyRefZ() { return GetKeyRef(eKey_Z); }
    // The engine metatables, their references and identities.
    static int GetMetatableRef(Metatable which);
    static const void* GetMetatable(Metatable which);
    // Test double's entry: the engine never calls this; tests compare metatables through it.
    static const void* GetVector3Metatable();
    // Pushes the class metatable of a type, made on first use in the state
    // (registry key: the type's address).
    static void RegisterClassMetatable(lua_State* L, MetaClassDescription* type);
    // The type of a class userdata; null for anything else. Leaves the stack.
    static MetaClassDescription* GetClassUserdataType(lua_State* L, int index);
    // The engine preference that gives agents' tables AgentMetaTable.
    static void SetAgentMetatableEnabled(bool enabled);
    static bool IsAgentMetatableEnabled();

    // The one agent-setup callback list: registry references to the script
    // functions every agent calls once when it is set up in a scene (the nil
    // reference -1 may stand in it and is skipped). DoFile with the set-up
    // flag appends "OnSetupAgent", EngineAddOnAgentSetupCallback any
    // function; Shutdown releases them all. Also the path of the last set-up
    // script.
    static const DCArray<int32_t>& GetAgentSetupCallbacks();
    // Appends a reference; a full list grows by its capacity (8 when empty).
    static void AddAgentSetupCallback(int32_t ref);
    // Removes the first entry whose registry value is raw-equal to the value
    // at the index: later entries move down and the reference is released.
    // False when no entry matches.
    static bool RemoveAgentSetupCallback(lua_State* L, int index);
    // Test double's entry: the engine never calls this; tests read the last set-up script through it.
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
    // A chunk in memory as Lua's loader reads it: the first read hands over
    // every byte from the position (the loader starts it at 0), the next ends
    // the chunk (null, size 0).
    struct MemoryChunk {
        const char* mpData = nullptr;
        uint32_t mSize = 0;
        uint32_t mPosition = 0;
    };
    static const char* LuaChunkReader(lua_State* L, void* chunk, size_t* size);
    // Loads text from memory under the text itself as chunk name (text only);
    // pushes the chunk and returns true, or pops the error and returns false.
    static bool LoadChunk(lua_State* L, const char* text, size_t size);
    // Loads and runs the file; with setUp records "OnSetupAgent" and the path.
    // False, with a line naming the file and what failed, when it does not
    // load or fails as it runs.
    static bool DoFile(const String& path, bool setUp);
    // Runs the text as a new script thread; the values it left, as text, or
    // the single entry "FAILED" when it does not compile. The flag has no effect.
    static DCArray<String> RunString(const String& text, bool flag);
    // The text of any value; the empty String when it has none.
    static String ToString(lua_State* L, int index);
    // Reads a value carrying the "__qvg_RichError" metatable (a field that is
    // no string or number reads empty); the rich error's text form uses it.
    static bool GetRichError(lua_State* L, int index, String* message, String* file, int* line);
    // Pushes the "__qvg_RichError" metatable, made on first use.
    static void PushRichErrorMetatable(lua_State* L);
    // The diagnostic call-stack text of a state: always the empty String
    // (`out` is emptied too); Yield's no-sleep check and the wrong-argument
    // report build it and discard it.
    static String GetCallStackString(String& out, lua_State* L, bool full);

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
    // Specified with no engine user named.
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

    // The script error hook for wrong arguments: builds the call-stack text
    // of the running state and drops it.
    static void ReportCurrentError();

    // ---- engine values on the Lua stack -------------------------------------

    // Pushes one Lua value for the engine value (nil without value or type);
    // the script object used, or null.
    static ScriptObject* PushValue(lua_State* L, void* value, MetaClassDescription* type);
    // Converts the Lua value into `out`, a constructed value of `type`;
    // false (and `out` as it was) when it does not convert.
    static bool GetValue(lua_State* L, int index, void* out, MetaClassDescription* type);

    static void PushSymbol(lua_State* L, Symbol symbol);
    static bool IsSymbol(lua_State* L, int index);
    // A string or number hashed, a Symbol value, else the empty Symbol.
    static Symbol GetSymbolFromStack(lua_State* L, int index);

    static void PushVector3(lua_State* L, const Vector3& v);
    static bool GetVector3(lua_State* L, int index, Vector3& out);
    // The value as a "Vector3" userdata: a text, number or table is replaced
    // in its slot by a new one; the address of its floats, or null.
    static float* ToVector3Userdata(lua_State* L, int index);
    static bool IsVector3Userdata(lua_State* L, int index);
    static void PushVector2(lua_State* L, const Vector2& v);
    // The Get forms leave `out` as it was for a value they do not take.
    static void GetVector2(lua_State* L, int index, Vector2& out);
    static void PushQuaternion(lua_State* L, const Quaternion& q);
    static void GetQuaternion(lua_State* L, int index, Quaternion& out);
    static void PushColor(lua_State* L, const Color& c);
    static void GetColor(lua_State* L, int index, Color& out);

    // "dlg_id: " and the decimal id.
    static void PushDlgObjID(lua_State* L, uint64_t id);
    // A "dlg_id: " text gives the id; another text not shaped as a GUID, or
    // a Symbol value, the name; a GUID text neither; anything else the
    // Symbol of the empty text.
    static void GetDlgObjIDOrName(lua_State* L, int index, uint64_t* outId, Symbol* outName);

    // ---- script objects -------------------------------------------------------

    // The object's script object, made on demand; null for a null object.
    static Ptr<ScriptObject> GetScriptObject(void* object, MetaClassDescription* type);
    // The live one, never made; a collectable one whose table is gone is
    // deleted here and not answered.
    static Ptr<ScriptObject> FindLiveScriptObject(void* object);
    static Ptr<ScriptObject> FindScriptObject(void* object);
    static bool IsScriptObject(lua_State* L, int index);
    // The script object of a script object table; null for anything else.
    static ScriptObject* GetScriptObjectFromStack(lua_State* L, int index, bool quiet = false);
    // The agent of the script object at the index (ScriptObject::GetAgent);
    // no lookup by name. The pointer carries no reference.
    static Agent* GetAgentFromStack(lua_State* L, int index);
    // Pushes the table of the record's script object and answers its index;
    // nil and 0 for no record.
    static int PushHandleObjectInfo(lua_State* L, HandleObjectInfo* info);

    // ---- resource handles from arguments -------------------------------------

    // A name (the type's extension added when it has none; another type's
    // extension gives the empty handle), a Symbol through the locations, or a
    // handle record's script object.
    static HandleBase GetResourceHandle(lua_State* L, int index, MetaClassDescription* type);
    // A handle whose type follows the name's extension.
    static HandleBase GetHandleFromStack(lua_State* L, int index);
    // The resource argument of functions that expect no type: as
    // GetHandleFromStack, except that a text naming nothing a location holds
    // gives the shared empty record, not the null handle. Both mean that
    // there is no resource; only a value that is no text, Symbol or handle
    // script object gives the null handle.
    static HandleBase GetUntypedResourceHandle(lua_State* L, int index);
    // GetResourceHandle with the scene type: a scene name or Symbol, or a
    // script object holding a scene's handle; anything else gives the empty
    // handle.
    static void GetSceneHandle(Handle<Scene>& out, lua_State* L, int index);
    static Scene* GetSceneFromStack(lua_State* L, int index);
    static void GetTextureHandleFromStack(Handle<K7Texture>& out, lua_State* L, int index);
    static IdleSlotDefaults* GetIdleSlotDefaultsFromStack(lua_State* L, int index);

    // ---- property values ------------------------------------------------------

    // The key's value (parents searched); nil when missing.
    static void PushPropertyKeyValue(lua_State* L, PropertySet* set, Symbol key, bool reportMissing = false);
    static void PushHandlePropertyKeyValue(lua_State* L, const HandleBase& handle, Symbol key,
                                           bool reportMissing = false);
    // Sets an existing key (a parent's key becomes a local override); true
    // when the value converted and was stored.
    static bool SetPropertyKeyFromStack(lua_State* L, PropertySet* set, Symbol key, int index);
    static bool SetHandlePropertyKeyFromStack(lua_State* L, const HandleBase& handle, Symbol key, int index);
    // 0, 1, 2 or 3 (truncated) gives 1 to 4; anything else 0.
    // Specified with no engine user named.
    static int32_t GetOneBasedIndex(lua_State* L, int index);

    // ---- calls from other threads ---------------------------------------------

    // Any thread: the queue owns the call from here on.
    static void QueueCall(LuaCallback* call);
    // Main thread: runs and deletes every queued call, calls queued meanwhile
    // included; the queue's lock is never held while Lua runs.
    static void RunQueuedCalls(lua_State* L);
    static void ClearQueuedCalls();
    // Test double's entry: the engine never calls this; tests read the queue through it.
    static int32_t GetQueuedCallCount();

    // ---- script enums -----------------------------------------------------------

    // The equivalence, text, mixer and computed-value operations of a
    // script-defined enum type.
    static void InstallEnumOperations(MetaClassDescription* type);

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
    // Lua's engine-heap blocks at 0xA00000 bytes or more, or its pool at
    // least 0.8 full.
    static bool IsGarbageCollectionDue();
    // The same test under the name the collector steering reads it by.
    // Specified with no engine user named.
    static bool IsMemoryPressureHigh() { return IsGarbageCollectionDue(); }

    // What the steering reads of Lua memory; tests inject their own.
    struct MemoryReading {
        int32_t mHeapBytes = 0;     // Lua blocks in the engine heap
        float mPoolFraction = 0.f;  // used fraction of the Lua memory pool
    };
    using MemoryGauge = MemoryReading (*)();
    // Null restores the allocator's count and the pool's fraction.
    // Test double's entry: the engine never calls this; tests inject their own memory readings.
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
    // Test double's entry: the engine never calls this; tests read the collector's slices through it.
    static CollectionSlice GetLastSlice();
    // Test double's entry: the engine never calls this; tests read the collector's slices through it.
    static uint32_t GetSliceCount();
};
