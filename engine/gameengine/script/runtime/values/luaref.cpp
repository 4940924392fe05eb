// LuaRef: the slot registry (a count array whose element 0 heads the free
// chain) and the slot table of the main state.
#include "gameengine/script/runtime/values/luaref.h"

#include <lauxlib.h>
#include <lua.h>

#include <vector>

#include "gameengine/script/runtime/scriptmanager.h"

namespace {

// Element 0: 0 when no slot is free, else the negated first free slot. For a
// slot in use its count; for a free slot the next link in the same encoding.
// Survives runtime resets: earlier references read nil from a new table.
std::vector<int32_t> gCounts;
bool gCountsInitialized = false;
int gSlotTableRef = LUA_NOREF;

void PushSlotTable(lua_State* L) { lua_rawgeti(L, LUA_REGISTRYINDEX, gSlotTableRef); }

}  // namespace

LuaRef::LuaRef(const LuaRef& other) : mSlot(other.mSlot) {
    if (mSlot > 0 && mSlot < int32_t(gCounts.size())) ++gCounts[mSlot];
}

LuaRef& LuaRef::operator=(const LuaRef& other) {
    if (other.mSlot == mSlot) return *this;
    Release();
    mSlot = other.mSlot;
    if (mSlot > 0 && mSlot < int32_t(gCounts.size())) ++gCounts[mSlot];
    return *this;
}

void LuaRef::Store(LuaRef& out, lua_State* L, int index) {
    out.Reset();
    if (lua_type(L, index) == LUA_TNIL || lua_type(L, index) == LUA_TNONE) return;
    if (!gCountsInitialized) {
        gCounts.assign(1, 0);
        gCountsInitialized = true;
    }
    int32_t slot;
    if (gCounts[0] != 0) {
        slot = -gCounts[0];
        gCounts[0] = gCounts[slot];
        gCounts[slot] = 1;
    } else {
        gCounts.push_back(1);
        slot = int32_t(gCounts.size()) - 1;
    }
    index = lua_absindex(L, index);
    lua_checkstack(L, 2);
    PushSlotTable(L);
    if (lua_type(L, -1) != LUA_TTABLE) {
        // No state set up the table: the slot goes back to the free chain.
        lua_pop(L, 1);
        gCounts[slot] = gCounts[0];
        gCounts[0] = -slot;
        return;
    }
    lua_pushvalue(L, index);
    lua_rawseti(L, -2, slot);
    lua_pop(L, 1);
    out.mSlot = slot;
}

void LuaRef::FromFunctionOrName(LuaRef& out, lua_State* L, int index) {
    out.Reset();
    if (lua_type(L, index) == LUA_TFUNCTION) {
        Store(out, L, index);
        return;
    }
    const char* name = lua_tostring(L, index);
    if (!name) return;
    lua_getglobal(L, name);
    if (lua_type(L, -1) == LUA_TFUNCTION) Store(out, L, -1);
    lua_pop(L, 1);
}

void LuaRef::Release() {
    const int32_t slot = mSlot;
    mSlot = 0;
    if (slot <= 0 || slot >= int32_t(gCounts.size())) return;
    if (--gCounts[slot] != 0) return;
    gCounts[slot] = gCounts[0];
    gCounts[0] = -slot;
    if (lua_State* L = ScriptManager::GetState()) {
        PushSlotTable(L);
        if (lua_type(L, -1) == LUA_TTABLE) {
            lua_pushnil(L);
            lua_rawseti(L, -2, slot);
        }
        lua_pop(L, 1);
    }
}

void LuaRef::Push(lua_State* L) const {
    lua_checkstack(L, 2);
    if (mSlot == 0) {
        lua_pushnil(L);
        return;
    }
    PushSlotTable(L);
    if (lua_type(L, -1) != LUA_TTABLE) return;  // the nil of a missing table stands
    lua_rawgeti(L, -1, mSlot);
    lua_remove(L, -2);
}

bool LuaRef::ClearIfNil(lua_State* L) {
    if (mSlot == 0) return true;
    Push(L);
    const bool nil = lua_isnil(L, -1);
    lua_pop(L, 1);
    if (nil) Reset();
    return nil;
}

bool LuaRef::Call(lua_State* L) const {
    if (!L) return false;
    Push(L);
    if (lua_type(L, -1) != LUA_TFUNCTION) {
        lua_pop(L, 1);
        return false;
    }
    ScriptManager::CallFunction(L, lua_gettop(L));
    return true;
}

bool LuaRef::CallWithValue(lua_State* L, void* value, MetaClassDescription* type) const {
    if (!L) return false;
    Push(L);
    if (lua_type(L, -1) != LUA_TFUNCTION) {
        lua_pop(L, 1);
        return false;
    }
    const int function = lua_gettop(L);
    ScriptManager::PushValue(L, value, type);
    ScriptManager::CallFunction(L, function);
    return true;
}

void LuaRef::CreateSlotTable(lua_State* L) {
    if (!gCountsInitialized) {
        gCounts.assign(1, 0);
        gCountsInitialized = true;
    }
    lua_createtable(L, int(gCounts.size()), 0);
    gSlotTableRef = luaL_ref(L, LUA_REGISTRYINDEX);
}

void LuaRef::ReleaseSlotTable(lua_State* L) {
    if (L && gSlotTableRef != LUA_NOREF && gSlotTableRef != LUA_REFNIL)
        luaL_unref(L, LUA_REGISTRYINDEX, gSlotTableRef);
    gSlotTableRef = LUA_NOREF;
}

void LuaRef::ResetSlots() {
    gCounts.clear();
    gCountsInitialized = false;
}

int32_t LuaRef::GetSlotCount(int32_t slot) {
    return slot > 0 && slot < int32_t(gCounts.size()) && gCounts[slot] > 0 ? gCounts[slot] : 0;
}
