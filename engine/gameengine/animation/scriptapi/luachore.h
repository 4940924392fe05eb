// The chore and animation script functions: playing chores and animations
// under new controllers, waiting on them, the agent remap, posing at a chore
// time, reading and editing a loaded chore's data and its agents'
// attachments, and animated values whose result a script table computes.
// They live in luachore.cpp, luachoreattach.cpp and luaanimation.cpp and are
// bound by AnimationEngine::Install.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gameengine/core/handles/handle.h"
#include "gameengine/meta/system/animated/animationvalueinterface.h"
#include "gameengine/meta/system/description/metatype.h"
#include "gameengine/script/runtime/functions/scriptcall.h"

class Chore;
class ChoreAgent;
class Animation;
class MetaClassDescription;
struct lua_State;

namespace LuaChore {

// A published name and the function behind it.
using Binding = ScriptFunctionBinding;
// Binds each name (LuaBindScriptFunctions: a name no list publishes is logged).
void BindEach(const Binding* bindings, size_t count);

// Binds every function of the three families (once; later calls do nothing).
void BindScriptFunctions();
void BindChoreFunctions();
void BindAttachmentFunctions();
void BindAnimationFunctions();

// The resource argument at `index` as a handle of `type` (another type's
// handle gives the empty one), stamped and loaded on demand; the loaded
// object, or null when it is missing or cannot be loaded.
void* ResourceArg(lua_State* L, int index, MetaClassDescription* type, HandleBase& handle);
// The chore agent named by the string at `index` (compared by Symbol), or
// null.
ChoreAgent* ChoreAgentArg(lua_State* L, int index, Chore* chore);
// The chore at 1 (held by `handle`) and its agent named at 2; null when
// either is missing.
ChoreAgent* ChoreAgentOf(lua_State* L, Handle<Chore>& handle);

// The frame of a function that reads only a resource of type T at 1: the
// stack cleared, then `push` given the object (null when missing) pushes
// the results.
template <class T, class Push>
int WithResource(lua_State* L, Push&& push) {
    ScriptCallFrame frame(L);
    Handle<T> handle;
    T* object = static_cast<T*>(ResourceArg(L, 1, GetMetaClassDescription<T>(), handle));
    frame.Clear();
    push(object);
    return frame.Results();
}

}  // namespace LuaChore

// An animated value whose result a script table computes (made by
// AnimationAddLuaEntry). Evaluation through ComputeValue contributes nothing;
// ComputeValueFromScript calls the table's ComputeValue(table, controller,
// time) on the main script state and converts its result to the value type.
class LuaAnimatedValueBase : public AnimationValueInterfaceBase {
public:
    LuaAnimatedValueBase() = default;
    LuaAnimatedValueBase(const LuaAnimatedValueBase&) = delete;
    LuaAnimatedValueBase& operator=(const LuaAnimatedValueBase&) = delete;
    // Releases the table's registry reference while the state that holds it
    // is still the main state.
    ~LuaAnimatedValueBase() override;

    // Reads "name", "data_type", "type" and "behaviour" of the table at
    // `index` and keeps a registry reference to it.
    void ReadTable(lua_State* L, int index);

    MetaClassDescription* GetValueClass() const override { return mpValueType; }
    void Update() override {}
    void ComputeValue(void*, PlaybackController*, float, const float*) override {}
    void ComputeDerivative(void*, PlaybackController*, float, const float*) override {}
    void* GetMostDerivedObject() override { return this; }

    // `output` is a constructed value of the value type. False (the output
    // left as the failed call left it) when there is no state, table,
    // function or value type, or the call or the conversion fails.
    // Specified with no engine user named.
    bool ComputeValueFromScript(void* output, PlaybackController* controller, float time);

    // Test double's entry: the engine never calls this; tests read the value's table reference.
    int GetTableRef() const { return mTableRef; }

private:
    MetaClassDescription* mpValueType = nullptr;
    int mTableRef = -2;  // LUA_NOREF: none
    lua_State* mpState = nullptr;
};
