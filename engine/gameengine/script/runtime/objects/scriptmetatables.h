// The engine metatables: vector, symbol, script object, property set and
// agent behaviour, class userdata holding copies of engine values, and the
// set-up and release of the metatables in each state.
#pragma once

#include <cstdint>

class MetaClassDescription;
struct lua_State;

// The functions of the "Vector3", "SymbolMetaTable" and "PropertySetMetaTable"
// metatables are members of their types (Vector3, Symbol, PropertySet),
// defined in scriptmetatables.cpp.

// The table of an agent: raw fields first, then the agent's property set.
struct AgentScript {
    static int LuaIndex(lua_State* L);
    static int LuaNewIndex(lua_State* L);
};

// A copy of an engine value in a full userdata of the type's size plus 15
// bytes, at its first 16-byte aligned address; the class metatable destroys it.
struct ClassUserdata {
    // Pushes the copy with its class metatable; nil (false) for a type that
    // cannot be copied.
    static bool Push(lua_State* L, const void* value, MetaClassDescription* type);
    // The value inside a class userdata of exactly that type; null otherwise.
    static void* Get(lua_State* L, int index, const MetaClassDescription* type);
    // Destroys the value once; a second call (scripts can reach "__gc") is
    // ignored.
    static int LuaGc(lua_State* L);

    // The field setters of class metatables by their "__TypeIdx".
    using FieldSetter = bool (*)(lua_State* L, int keyIndex, int valueIndex, void* object);
    static FieldSetter GetFieldSetter(int32_t typeIndex);
};

namespace ScriptMetatables {

// Set-up: the "Vector3" metatable, the seven named ones and the class
// metatable of LocationInfo, in that order; the stack is left as it was.
void Create(lua_State* L);
// The reset: gives up their references before the state closes; their
// identities stay known while the closing state runs its finalizers, and are
// forgotten after it.
void Release(lua_State* L);
void ForgetIdentities();

}  // namespace ScriptMetatables
