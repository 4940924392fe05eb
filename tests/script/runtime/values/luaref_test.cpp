// LuaRef: slots shared by copies, the free chain, and references that
// outlive a reset.
#include <gtest/gtest.h>

#include "gameengine/script/runtime/values/luaref.h"
#include "script/scripttest.h"

namespace {

class LuaRefTest : public ScriptTest {
protected:
    // Store reads the value at index -1 and leaves it there, so the helper pops it itself. The
    // stack ends at the height it had, and the slot keeps the string.
    LuaRef StoreString(const char* text) {
        LuaRef ref;
        lua_pushstring(L, text);
        LuaRef::Store(ref, L, -1);
        lua_pop(L, 1);
        return ref;
    }
    std::string Read(const LuaRef& ref) {
        ref.Push(L);
        // Nil is tested first because lua_tostring gives a null pointer for it, and a std::string
        // must not be built from null.
        std::string text = lua_isnil(L, -1) ? "nil" : lua_tostring(L, -1);
        lua_pop(L, 1);
        return text;
    }
};

TEST_F(LuaRefTest, NilTakesNoSlot) {
    LuaRef ref;
    lua_pushnil(L);
    LuaRef::Store(ref, L, -1);
    lua_pop(L, 1);
    EXPECT_FALSE(ref.IsSet());
    EXPECT_EQ(Read(ref), "nil");
}

TEST_F(LuaRefTest, CopiesShareASlotUntilTheLastGoes) {
    LuaRef first = StoreString("shared");
    const int32_t slot = first.GetSlot();
    {
        LuaRef copy = first;
        EXPECT_EQ(copy.GetSlot(), slot);
        EXPECT_EQ(LuaRef::GetSlotCount(slot), 2);
        // The count falls from 2 to 1 here, so the value stays readable through the copy. The end
        // of the block drops it to 0.
        first.Reset();
        EXPECT_EQ(Read(copy), "shared");
    }
    EXPECT_EQ(LuaRef::GetSlotCount(slot), 0);
    // The freed slot is taken again before a new one is appended.
    LuaRef next = StoreString("next");
    EXPECT_EQ(next.GetSlot(), slot);
}

TEST_F(LuaRefTest, ReleaseEmptiesTheReference) {
    LuaRef first = StoreString("first");
    const int32_t slot = first.GetSlot();
    first.Release();
    EXPECT_FALSE(first.IsSet());
    EXPECT_EQ(Read(first), "nil");
    // The freed slot now holds another value: a second release of the first
    // reference, and its destructor, leave that value's count alone.
    LuaRef next = StoreString("next");
    // Fatal if it fails: the checks below mean something only when both references have named the
    // same slot.
    ASSERT_EQ(next.GetSlot(), slot);
    first.Release();
    EXPECT_EQ(LuaRef::GetSlotCount(slot), 1);
    EXPECT_EQ(Read(next), "next");
}

TEST_F(LuaRefTest, FreedSlotsAreReusedNewestFirst) {
    std::vector<LuaRef> refs;
    for (int i = 0; i < 10; ++i)
        refs.push_back(StoreString("v"));
    const int32_t fourth = refs[3].GetSlot(), ninth = refs[8].GetSlot();
    refs[3].Reset();
    refs[8].Reset();
    // Declarators are initialised left to right, so "a" is stored first and takes the slot freed
    // last, the ninth. "b" then gets the fourth.
    LuaRef a = StoreString("a"), b = StoreString("b");
    EXPECT_EQ(a.GetSlot(), ninth);
    EXPECT_EQ(b.GetSlot(), fourth);
    EXPECT_EQ(Read(a), "a");
    EXPECT_EQ(Read(b), "b");
}

TEST_F(LuaRefTest, FunctionsByValueOrNameAndReferencesAcrossAReset) {
    // The name of a global that is not a function, here the number 5, must leave the reference
    // unset.
    Run("function Named() called = (called or 0) + 1 end notAFunction = 5");
    LuaRef byName, notFunction;
    lua_pushstring(L, "Named");
    LuaRef::FromFunctionOrName(byName, L, -1);
    lua_pushstring(L, "notAFunction");
    LuaRef::FromFunctionOrName(notFunction, L, -1);
    lua_settop(L, 0);
    EXPECT_TRUE(byName.IsSet());
    EXPECT_FALSE(notFunction.IsSet());
    EXPECT_TRUE(byName.Call(L));
    EXPECT_EQ(Run1("return called"), "1");

    ScriptManager::StateInitialize(false, false);
    // The pointer is fetched again after the state is set up anew, before Read and Call use it.
    // The old reference then reads as nil, its Call reports failure, and ClearIfNil empties it.
    L = ScriptManager::GetState();
    EXPECT_EQ(Read(byName), "nil");
    EXPECT_FALSE(byName.Call(L));
    EXPECT_TRUE(byName.ClearIfNil(L));
    EXPECT_FALSE(byName.IsSet());
}

}  // namespace
