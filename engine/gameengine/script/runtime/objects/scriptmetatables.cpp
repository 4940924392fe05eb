// The engine metatables' functions and their set-up in each new state.
#include "gameengine/script/runtime/objects/scriptmetatables.h"

#include <lauxlib.h>
#include <lua.h>

#include <cstdint>

#include "gameengine/core/math/vector.h"
#include "gameengine/meta/system/handles/metahandleobjectinfo.h"
#include "gameengine/meta/system/types/metamath.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/script/runtime/objects/locationinfo.h"
#include "gameengine/script/runtime/functions/scriptcall.h"
#include "gameengine/script/runtime/objects/scriptcontainer.h"
#include "gameengine/script/base/scripthooks.h"
#include "gameengine/script/runtime/scriptmanager.h"
#include "gameengine/script/runtime/scriptmanagerstate.h"
#include "gameengine/script/runtime/objects/scriptobject.h"

// The order is shared with the Metatable enumeration and kNamedEntries: Create takes the name and
// the functions at the same index, so a change of order here must be made in all three.
const char* const ScriptManager::kMetatableNames[ScriptManager::eMetatableCount] = {
    "ScriptObjectMetaTable",
    "PropertySetMetaTable",
    "AgentMetaTable",
    "ContainerMetaTable",
    "ContainerIteratorMetaTable",
    "SymbolMetaTable",
    "GarbageCollectedScriptObjectMetaTable"};

// An index out of range gives LUA_NOREF, for which a raw read of the registry yields nil.
int ScriptManager::GetMetatableRef(Metatable which) {
    return which >= 0 && which < eMetatableCount ? GetScriptManagerState().mMetatableRefs[which] : LUA_NOREF;
}
// The address serves as the metatable's identity. It can be compared with lua_topointer of a
// value's metatable without fetching the registered table.
const void* ScriptManager::GetMetatable(Metatable which) {
    return which >= 0 && which < eMetatableCount ? GetScriptManagerState().mpMetatables[which] : nullptr;
}
const void* ScriptManager::GetVector3Metatable() { return GetScriptManagerState().mpVector3Metatable; }
void ScriptManager::SetAgentMetatableEnabled(bool enabled) {
    GetScriptManagerState().mbAgentMetatableEnabled = enabled;
}
bool ScriptManager::IsAgentMetatableEnabled() { return GetScriptManagerState().mbAgentMetatableEnabled; }

// ---- Vector3 ----------------------------------------------------------------

namespace {

// The operand as a vector, or the argument error naming its type.
Vector3 VectorOperand(lua_State* L, int arg) {
    const float* v = ScriptManager::ToVector3Userdata(L, arg);
    if (!v)
        luaL_argerror(L, arg, lua_pushfstring(L, "%s expected, got %s", "Vector3", luaL_typename(L, arg)));
    // luaL_argerror does not return, so v is not null here.
    return Vector3(v[0], v[1], v[2]);
}

// The component a key of exactly one character names; -1 for any other key.
int ComponentOf(lua_State* L, int key) {
    // The type is tested first because lua_tolstring would turn a number key into a string in
    // place on the stack.
    if (lua_type(L, key) != LUA_TSTRING) return -1;
    size_t length = 0;
    const char* text = lua_tolstring(L, key, &length);
    if (length != 1) return -1;
    return text[0] == 'x' ? 0 : text[0] == 'y' ? 1 : text[0] == 'z' ? 2 : -1;
}

// Points into the userdata itself, so a write through it changes the script's own vector. A value
// of another kind gives null, where VectorOperand raises an error.
float* VectorAt(lua_State* L, int index) {
    return ScriptManager::IsVector3Userdata(L, index) ? static_cast<float*>(lua_touserdata(L, index))
                                                      : nullptr;
}

}  // namespace

int Vector3::LuaIndex(lua_State* L) {
    const float* v = VectorAt(L, 1);
    const int component = ComponentOf(L, 2);
    if (v && component >= 0)
        lua_pushnumber(L, v[component]);
    else
        lua_pushnil(L);
    return 1;
}

int Vector3::LuaNewIndex(lua_State* L) {
    float* v = VectorAt(L, 1);
    const int component = ComponentOf(L, 2);
    // A value that is not a number converts to 0, so v.x = "abc" stores 0, while the numeric
    // string "2.5" stores 2.5.
    if (v && component >= 0) v[component] = float(lua_tonumberx(L, 3, nullptr));
    return 0;
}

// Lua calls this when either operand has the metatable, so v + 1 arrives here too and raises the
// argument error for operand 2. The sum is a new vector; the operands stay as they were.
int Vector3::LuaAdd(lua_State* L) {
    const Vector3 a = VectorOperand(L, 1);
    const Vector3 b = VectorOperand(L, 2);
    ScriptManager::PushVector3(L, a + b);
    return 1;
}

int Vector3::LuaSub(lua_State* L) {
    const Vector3 a = VectorOperand(L, 1);
    const Vector3 b = VectorOperand(L, 2);
    ScriptManager::PushVector3(L, a - b);
    return 1;
}

// Looks for a scalar on either side; 3 - scalar is the position of the other operand, so 2 * v and
// v * 2 both scale. A numeric string counts as a scalar.
int Vector3::LuaMul(lua_State* L) {
    for (int scalar = 1; scalar <= 2; ++scalar) {
        if (lua_type(L, scalar) == LUA_TUSERDATA || !lua_isnumber(L, scalar)) continue;
        const float s = float(lua_tonumberx(L, scalar, nullptr));
        const Vector3 v = VectorOperand(L, 3 - scalar);
        ScriptManager::PushVector3(L, v * s);
        return 1;
    }
    // With no scalar both operands must be vectors, and the result is their dot product, a number:
    // (1, 2, 3) * (4, 5, 6) gives 4 + 10 + 18 = 32.
    const Vector3 a = VectorOperand(L, 1);
    const Vector3 b = VectorOperand(L, 2);
    lua_pushnumber(L, Dot(a, b));
    return 1;
}

int Vector3::LuaUnm(lua_State* L) {
    const Vector3 v = VectorOperand(L, 1);
    ScriptManager::PushVector3(L, Vector3(-v.x, -v.y, -v.z));
    return 1;
}

// Equal means closer than 0.0001, tested on the squared distance. A difference of 0.00005 in x
// alone gives 2.5e-9 and is equal; 0.001 gives 1e-6 and is not. The relation is not transitive,
// and an operand that is no vector compares unequal without an error.
int Vector3::LuaEq(lua_State* L) {
    const float* a = VectorAt(L, 1);
    const float* b = VectorAt(L, 2);
    bool equal = false;
    if (a && b) {
        const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
        equal = dx * dx + dy * dy + dz * dz < 1e-8f;
    }
    lua_pushboolean(L, equal);
    return 1;
}

int Vector3::LuaToString(lua_State* L) {
    float* v = VectorAt(L, 1);
    if (!v) return 0;
    Vector3 value(v[0], v[1], v[2]);
    String text;
    Meta::PerformOperation(&value, GetMetaClassDescription<Vector3>(), nullptr, MetaOperation_ToString,
                           &text);
    lua_pushlstring(L, text.c_str(), text.size());
    return 1;
}

// ---- Symbol -------------------------------------------------------------------

int Symbol::LuaEq(lua_State* L) {
    lua_pushboolean(L, ScriptManager::GetSymbolFromStack(L, 1) == ScriptManager::GetSymbolFromStack(L, 2));
    return 1;
}

int Symbol::LuaConcat(lua_State* L) {
    // The right operand must be a string or a number; anything else raises here, before a symbol
    // is read. The text is appended to a local symbol, which is pushed as the result.
    const char* text = luaL_checklstring(L, 2, nullptr);
    Symbol symbol = ScriptManager::GetSymbolFromStack(L, 1);
    symbol.Concat(text);
    ScriptManager::PushSymbol(L, symbol);
    return 1;
}

int Symbol::LuaToString(lua_State* L) {
    if (!ScriptManager::IsSymbol(L, 1)) return 0;
    const Symbol symbol = ScriptManager::GetSymbolFromStack(L, 1);
    lua_pushfstring(L, "symbol: \"%s\"", symbol.AsDebugString());
    return 1;
}

// ---- property sets and agents ------------------------------------------------

namespace {

// The handle of the record behind a property set's table; empty otherwise.
HandleBase PropertySetHandleOf(lua_State* L, int index) {
    ScriptObject* so = ScriptManager::GetScriptObjectFromStack(L, index, true);
    // The empty handle has no property set type, so the callers' type test covers a value that is
    // no script object, one of another type and a handle to something else.
    if (!so || so->GetType() != GetMetaClassDescription<HandleObjectInfo>()) return HandleBase();
    return HandleBase(static_cast<HandleObjectInfo*>(so->GetObject()));
}

// The table must be given as an absolute index, since the pushed key shifts relative ones. The raw
// read keeps __index from running, which would send an agent's table back into
// AgentScript::LuaIndex. The stack is left as it was.
bool HasRaw(lua_State* L, int table, int key) {
    lua_pushvalue(L, key);
    lua_rawget(L, table);
    const bool has = !lua_isnil(L, -1);
    lua_pop(L, 1);
    return has;
}

}  // namespace

int PropertySet::LuaIndex(lua_State* L) {
    const Symbol key = ScriptManager::GetSymbolFromStack(L, 2);
    // Returning no value reads as nil in the script's index expression.
    if (key.IsEmpty()) return 0;
    const HandleBase handle = PropertySetHandleOf(L, 1);
    if (handle.GetTypeDescription() == GetMetaClassDescription<PropertySet>())
        ScriptManager::PushHandlePropertyKeyValue(L, handle, key);
    else
        lua_pushnil(L);
    return 1;
}

int PropertySet::LuaNewIndex(lua_State* L) {
    const HandleBase handle = PropertySetHandleOf(L, 1);
    // An assignment to anything but a property set, or with an empty key, is dropped without an
    // error.
    if (handle.GetTypeDescription() != GetMetaClassDescription<PropertySet>()) return 0;
    const Symbol key = ScriptManager::GetSymbolFromStack(L, 2);
    if (!key.IsEmpty()) ScriptManager::SetHandlePropertyKeyFromStack(L, handle, key, 3);
    return 0;
}

int AgentScript::LuaIndex(lua_State* L) {
    if (lua_type(L, 1) != LUA_TTABLE) return 0;
    // A raw field wins over a property of the same name, also when this function is called
    // directly and not through a failed lookup.
    lua_pushvalue(L, 2);
    lua_rawget(L, 1);
    if (!lua_isnil(L, -1)) return 1;
    lua_pop(L, 1);
    Agent* agent = ScriptGetAgentArg(L, 1);
    if (!agent) {
        lua_pushnil(L);
        return 1;
    }
    const Handle<PropertySet> props = ScriptHooks::GetAgentProps(agent);
    size_t length = 0;
    const char* text = lua_type(L, 2) == LUA_TSTRING ? lua_tolstring(L, 2, &length) : nullptr;
    if (text && length == 6 && std::string_view(text, length) == "mProps") {
        if (!ScriptPushHandle(L, props)) lua_pushnil(L);
        // The result is stored in the agent's table under "mProps", so later reads find it there
        // without coming here. The copy is consumed by lua_rawset and the original stays on top as
        // the return value. Storing nil leaves the field absent, and the next read tries again.
        lua_pushvalue(L, 2);
        lua_pushvalue(L, -2);
        lua_rawset(L, 1);
        return 1;
    }
    const Symbol key = ScriptManager::GetSymbolFromStack(L, 2);
    PropertySet* set = props.GetObject();
    // Just a key the set knows is read; another name gives nil.
    if (set && set->ExistKey(key, true))
        ScriptManager::PushPropertyKeyValue(L, set, key);
    else
        lua_pushnil(L);
    return 1;
}

int AgentScript::LuaNewIndex(lua_State* L) {
    // A nil key is turned away because lua_rawset would raise an error on it.
    if (lua_type(L, 1) != LUA_TTABLE || lua_isnoneornil(L, 2)) return 0;
    // Exactly three values leave the key and the value on top, as lua_rawset needs them; a missing
    // value becomes nil. The calls between here and each lua_rawset must leave the stack at this
    // height.
    lua_settop(L, 3);
    // A field already in the table is overwritten there, even if the agent has a property of that
    // name.
    if (HasRaw(L, 1, 2)) {
        lua_rawset(L, 1);
        return 0;
    }
    Agent* agent = ScriptGetAgentArg(L, 1);
    if (!agent) return 0;
    const Handle<PropertySet> props = ScriptHooks::GetAgentProps(agent);
    const Symbol key = ScriptManager::GetSymbolFromStack(L, 2);
    PropertySet* set = props.GetObject();
    // An existing property takes the value; any other name becomes a plain field of the table.
    // After agent.foo = 1 without a property foo, later assignments to foo take the raw path
    // above.
    if (set && set->ExistKey(key, true))
        ScriptManager::SetPropertyKeyFromStack(L, set, key, 3);
    else
        lua_rawset(L, 1);
    return 0;
}

// ---- class userdata -------------------------------------------------------------

namespace {

// Room to move a value up to a 16-byte boundary inside its block, which Lua need not align that
// far.
constexpr size_t kClassSlack = 15;

void* AlignedValue(void* block) {
    // Rounds up to a multiple of 16: a block at 0x1008 gives 0x1010, and one at 0x1010 stays. At
    // most 15 bytes are skipped, which is what kClassSlack adds.
    return reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(block) + 15) & ~uintptr_t(15));
}

bool SetLocationInfoField(lua_State* L, int keyIndex, int valueIndex, void* object) {
    return LocationInfo::SetField(L, keyIndex, valueIndex, static_cast<LocationInfo*>(object));
}

// Indexed by the "__TypeIdx" of a class metatable. Create stores 0 for LocationInfo, so its setter
// must stay first.
constexpr ClassUserdata::FieldSetter kFieldSetters[] = {&SetLocationInfoField};

}  // namespace

// One value is pushed either way: the copy, or nil with false when there is no value or its type
// cannot be copied.
bool ClassUserdata::Push(lua_State* L, const void* value, MetaClassDescription* type) {
    if (!type || !value || !type->mTypeFunctions || !type->mTypeFunctions->CopyConstruct) {
        lua_pushnil(L);
        return false;
    }
    void* block = lua_newuserdata(L, type->mSize + kClassSlack);
    // Leaves the metatable on top of the stack, with the userdata just below it for
    // lua_setmetatable.
    ScriptManager::RegisterClassMetatable(L, type);
    // Constructed only once nothing can raise before the metatable is set.
    type->CopyConstruct(AlignedValue(block), value);
    lua_setmetatable(L, -2);
    return true;
}

// The type must match exactly; a derived type is not accepted. The aligned address is worked out
// again from the block, which gives the same place as in Push because Lua does not move a
// userdata.
void* ClassUserdata::Get(lua_State* L, int index, const MetaClassDescription* type) {
    if (!type || ScriptManager::GetClassUserdataType(L, index) != type) return nullptr;
    if (lua_rawlen(L, index) != type->mSize + kClassSlack) return nullptr;
    return AlignedValue(lua_touserdata(L, index));
}

int ClassUserdata::LuaGc(lua_State* L) {
    // The type comes from the userdata's own metatable. For a value without one, type is null, Get
    // returns null and nothing is destroyed.
    MetaClassDescription* type = ScriptManager::GetClassUserdataType(L, 1);
    void* value = Get(L, 1, type);
    if (!value) return 0;
    // Destroys the value in place; the memory around it belongs to Lua, which frees it.
    type->Destroy(value);
    // Without its metatable the userdata is no class value any more.
    lua_pushnil(L);
    lua_setmetatable(L, 1);
    return 0;
}

ClassUserdata::FieldSetter ClassUserdata::GetFieldSetter(int32_t typeIndex) {
    // An index outside the table gives null, so callers have to test the result.
    return typeIndex >= 0 && typeIndex < int32_t(std::size(kFieldSetters)) ? kFieldSetters[typeIndex]
                                                                           : nullptr;
}

// Pushes the type's metatable, making it on first use. The registry key is the address of the
// description, so a type has one metatable in a state and no name can clash with it.
void ScriptManager::RegisterClassMetatable(lua_State* L, MetaClassDescription* type) {
    lua_pushlightuserdata(L, type);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1)) return;
    lua_pop(L, 1);
    lua_createtable(L, 0, 2);
    // GetClassUserdataType recognises a class value by this field.
    lua_pushstring(L, "__Class");
    lua_pushlightuserdata(L, type);
    lua_rawset(L, -3);
    // Must be in place before the metatable is given to a userdata: Lua marks an object for
    // finalization when the metatable is set, and would not run a __gc added afterwards.
    lua_pushstring(L, "__gc");
    lua_pushcfunction(L, &ClassUserdata::LuaGc);
    lua_rawset(L, -3);
    lua_pushlightuserdata(L, type);
    // The copy goes into the registry and the original stays on the stack for the caller.
    lua_pushvalue(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
}

MetaClassDescription* ScriptManager::GetClassUserdataType(lua_State* L, int index) {
    // The tests run in this order because lua_getmetatable pushes nothing when it fails, so the
    // early return leaves the stack unchanged. The two slots are for the metatable and the field
    // read from it.
    if (lua_type(L, index) != LUA_TUSERDATA || !lua_checkstack(L, 2) || !lua_getmetatable(L, index))
        return nullptr;
    lua_pushstring(L, "__Class");
    lua_rawget(L, -2);
    // A "__Class" field of another kind is not taken for a type description.
    auto* type = lua_type(L, -1) == LUA_TLIGHTUSERDATA
                     ? static_cast<MetaClassDescription*>(lua_touserdata(L, -1))
                     : nullptr;
    lua_pop(L, 2);
    return type;
}

// ---- set-up ---------------------------------------------------------------------

namespace {

// The null pair ends each of these lists; luaL_setfuncs reads until it finds one.
constexpr luaL_Reg kVector3Entries[] = {{"__index", &Vector3::LuaIndex},
                                        {"__newindex", &Vector3::LuaNewIndex},
                                        {"__add", &Vector3::LuaAdd},
                                        {"__sub", &Vector3::LuaSub},
                                        {"__mul", &Vector3::LuaMul},
                                        {"__unm", &Vector3::LuaUnm},
                                        {"__eq", &Vector3::LuaEq},
                                        {"__tostring", &Vector3::LuaToString},
                                        {nullptr, nullptr}};
constexpr luaL_Reg kScriptObjectEntries[] = {{"__tostring", &ScriptObject::LuaToString}, {nullptr, nullptr}};
constexpr luaL_Reg kPropertySetEntries[] = {{"__index", &PropertySet::LuaIndex},
                                            {"__newindex", &PropertySet::LuaNewIndex},
                                            {"__tostring", &ScriptObject::LuaToString},
                                            {nullptr, nullptr}};
constexpr luaL_Reg kAgentEntries[] = {{"__index", &AgentScript::LuaIndex},
                                      {"__newindex", &AgentScript::LuaNewIndex},
                                      {"__tostring", &ScriptObject::LuaToString},
                                      {nullptr, nullptr}};
constexpr luaL_Reg kContainerEntries[] = {{"__index", &ContainerScript::LuaIndex},
                                          {"__newindex", &ContainerScript::LuaNewIndex},
                                          {"__tostring", &ScriptObject::LuaToString},
                                          {nullptr, nullptr}};
constexpr luaL_Reg kContainerIteratorEntries[] = {{"__gc", &ContainerIteratorScript::LuaGc},
                                                  {nullptr, nullptr}};
constexpr luaL_Reg kSymbolEntries[] = {{"__eq", &Symbol::LuaEq},
                                       {"__concat", &Symbol::LuaConcat},
                                       {"__tostring", &Symbol::LuaToString},
                                       {nullptr, nullptr}};
constexpr luaL_Reg kGarbageCollectedEntries[] = {{"__gc", &ScriptObject::LuaGc}, {nullptr, nullptr}};

// One list per metatable, in the order of kMetatableNames.
constexpr const luaL_Reg* kNamedEntries[ScriptManager::eMetatableCount] = {
    kScriptObjectEntries,      kPropertySetEntries, kAgentEntries,           kContainerEntries,
    kContainerIteratorEntries, kSymbolEntries,      kGarbageCollectedEntries};

}  // namespace

// Builds the metatables of a new state and records two things for each: the address for identity
// tests and a registry reference for fetching the table. The address is read before luaL_ref,
// which pops the table.
void ScriptMetatables::Create(lua_State* L) {
    ScriptManagerState& s = GetScriptManagerState();
    luaL_newmetatable(L, "Vector3");
    luaL_setfuncs(L, kVector3Entries, 0);
    s.mpVector3Metatable = lua_topointer(L, -1);
    s.mVector3MetatableRef = luaL_ref(L, LUA_REGISTRYINDEX);
    for (int32_t i = 0; i < ScriptManager::eMetatableCount; ++i) {
        luaL_newmetatable(L, ScriptManager::kMetatableNames[i]);
        luaL_setfuncs(L, kNamedEntries[i], 0);
        s.mpMetatables[i] = lua_topointer(L, -1);
        s.mMetatableRefs[i] = luaL_ref(L, LUA_REGISTRYINDEX);
    }
    // LocationInfo is a class type whose metatable also gets field access. RegisterClassMetatable
    // leaves the table on the stack, the fields go in below, and the final pop balances it.
    ScriptManager::RegisterClassMetatable(L, GetMetaClassDescription<LocationInfo>());
    lua_pushstring(L, "__index");
    lua_pushcfunction(L, &LocationInfo::LuaIndex);
    lua_rawset(L, -3);
    lua_pushstring(L, "__newindex");
    lua_pushcfunction(L, &LocationInfo::LuaNewIndex);
    lua_rawset(L, -3);
    lua_pushstring(L, "__TypeIdx");
    // The position of LocationInfo's setter in kFieldSetters.
    lua_pushinteger(L, 0);
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

// Gives up the numbered references alone. The tables stay registered under their names, and the
// recorded addresses remain until ForgetIdentities.
void ScriptMetatables::Release(lua_State* L) {
    ScriptManagerState& s = GetScriptManagerState();
    ReleaseRegistryRef(L, s.mVector3MetatableRef);
    for (int& ref : s.mMetatableRefs)
        ReleaseRegistryRef(L, ref);
}

// Call this after the state's last collection: ContainerIteratorScript::LuaGc frees a block only
// while the recorded address matches the iterator's metatable.
void ScriptMetatables::ForgetIdentities() {
    ScriptManagerState& s = GetScriptManagerState();
    s.mpVector3Metatable = nullptr;
    for (const void*& identity : s.mpMetatables)
        identity = nullptr;
}
