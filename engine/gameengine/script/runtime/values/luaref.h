// LuaRef: a counted reference to a Lua value of the main state, whose copies
// share one slot of the slot table; the counts live on the engine side.
#pragma once

#include <cstdint>

class MetaClassDescription;
struct lua_State;

// Main thread only.
class LuaRef {
public:
    LuaRef() = default;
    LuaRef(const LuaRef& other);
    LuaRef& operator=(const LuaRef& other);
    ~LuaRef() { Release(); }

    // References the value at the index in a new slot (count 1); a nil value
    // gives the empty reference.
    static void Store(LuaRef& out, lua_State* L, int index);
    // A function is stored; a string naming a global function stores that
    // function; anything else gives the empty reference.
    static void FromFunctionOrName(LuaRef& out, lua_State* L, int index);

    // Drops one count (the slot goes back to the free chain at 0) and
    // empties the reference: a kept index would let a second Release, or
    // the destructor, drop a count of a slot that is free or holds another
    // value by then.
    void Release();
    void Reset() { Release(); }
    // Pushes the value; nil for the empty reference.
    void Push(lua_State* L) const;
    bool IsSet() const { return mSlot != 0; }
    // Empties the reference when its value is nil.
    // Specified with no engine user named.
    bool ClearIfNil(lua_State* L);
    // Calls a function value without arguments as a script thread.
    bool Call(lua_State* L) const;
    // The same with the one engine value (ScriptManager::PushValue) as argument.
    // Specified with no engine user named.
    bool CallWithValue(lua_State* L, void* value, MetaClassDescription* type) const;
    // Test double's entry: the slot, for tests of the free chain.
    int32_t GetSlot() const { return mSlot; }

    // State set-up: the count array (made once) and a new slot table.
    static void CreateSlotTable(lua_State* L);
    // The runtime reset: releases the slot table's reference.
    static void ReleaseSlotTable(lua_State* L);
    // Engine shutdown: forgets every slot.
    static void ResetSlots();
    // Test double's entry: the count of a slot (0 for a free or unknown slot).
    static int32_t GetSlotCount(int32_t slot);

private:
    int32_t mSlot = 0;
};
