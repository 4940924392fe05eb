// The engine metatables: Vector3 fields and arithmetic, Symbol text, equality
// and concatenation, containers in scripts, LocationInfo fields, and the
// set-up and reset of the metatables.
#include <gtest/gtest.h>

#include "gameengine/core/math/transform.h"
#include "gameengine/meta/system/containers/dcarray.h"
#include "gameengine/meta/system/containers/map.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/meta/system/types/metamath.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/script/runtime/objects/locationinfo.h"
#include "gameengine/script/runtime/objects/scriptcontainer.h"
#include "gameengine/script/runtime/objects/scriptmetatables.h"
#include "gameengine/script/runtime/objects/scriptobject.h"
#include "script/scripttest.h"

namespace scriptmetatables_test {

// Runs short Lua snippets against engine values and checks both what the script sees and what
// happens to the C++ objects. Values are pushed through ScriptManager and stored as globals; Run
// executes a snippet, and Run1 also returns its result as text, with "(none)" for no result and
// the message for an error. ScriptContainers builds on this fixture with an array that scripts
// reach as c. LocationInfo reaches the script as a copy, while containers stay tied to the C++
// object, so the container tests read the original afterwards. Shutdown ends the Lua state, so
// tests that call it must not use the old L again.
class ScriptMetatables : public ScriptTest {
protected:
    void SetUp() override {
        Meta::RegisterEngineTypes();
        ScriptTest::SetUp();
    }
    void PushVector(const char* global, const Vector3& v) {
        // lua_setglobal pops the pushed vector, so the stack is left as it was.
        ScriptManager::PushVector3(L, v);
        lua_setglobal(L, global);
    }
};

TEST_F(ScriptMetatables, EveryStateHasTheNamedMetatables) {
    // Each metatable can be reached in three ways: by registry name, by cached pointer and by
    // registry reference. All three must lead to the same table, which lua_topointer and
    // lua_rawequal check by identity.
    for (int32_t i = 0; i < ScriptManager::eMetatableCount; ++i) {
        luaL_getmetatable(L, ScriptManager::kMetatableNames[i]);
        EXPECT_EQ(lua_topointer(L, -1), ScriptManager::GetMetatable(ScriptManager::Metatable(i)))
            << ScriptManager::kMetatableNames[i];
        lua_rawgeti(L, LUA_REGISTRYINDEX, ScriptManager::GetMetatableRef(ScriptManager::Metatable(i)));
        EXPECT_TRUE(lua_rawequal(L, -1, -2));
        lua_settop(L, 0);
    }
    luaL_getmetatable(L, "Vector3");
    EXPECT_EQ(lua_topointer(L, -1), ScriptManager::GetVector3Metatable());
    lua_settop(L, 0);
    // Shutdown must also clear the cached pointers and references. Otherwise they would name
    // tables of a state that is gone, and the next state could not be told from the old one.
    ScriptManager::Shutdown();
    EXPECT_EQ(ScriptManager::GetVector3Metatable(), nullptr);
    EXPECT_EQ(ScriptManager::GetMetatable(ScriptManager::eMeta_Symbol), nullptr);
    EXPECT_EQ(ScriptManager::GetMetatableRef(ScriptManager::eMeta_Symbol), LUA_NOREF);
    ScriptManager::StateInitialize(false, false);
    // The fixture's L still points to the state from before the shutdown, so it is fetched again.
    L = ScriptManager::GetState();
    EXPECT_NE(ScriptManager::GetVector3Metatable(), nullptr);
}

TEST_F(ScriptMetatables, EachEntryIsItsTypesFunction) {
    struct Case {
        const char* metatable;
        const char* key;
        lua_CFunction function;
    };
    const Case cases[] = {
        {"Vector3", "__index", &Vector3::LuaIndex},
        {"Vector3", "__newindex", &Vector3::LuaNewIndex},
        {"Vector3", "__add", &Vector3::LuaAdd},
        {"Vector3", "__sub", &Vector3::LuaSub},
        {"Vector3", "__mul", &Vector3::LuaMul},
        {"Vector3", "__unm", &Vector3::LuaUnm},
        {"Vector3", "__eq", &Vector3::LuaEq},
        {"Vector3", "__tostring", &Vector3::LuaToString},
        {"SymbolMetaTable", "__eq", &Symbol::LuaEq},
        {"SymbolMetaTable", "__concat", &Symbol::LuaConcat},
        {"SymbolMetaTable", "__tostring", &Symbol::LuaToString},
        {"PropertySetMetaTable", "__index", &PropertySet::LuaIndex},
        {"PropertySetMetaTable", "__newindex", &PropertySet::LuaNewIndex},
        {"PropertySetMetaTable", "__tostring", &ScriptObject::LuaToString},
        {"ScriptObjectMetaTable", "__tostring", &ScriptObject::LuaToString},
        {"ContainerMetaTable", "__index", &ContainerScript::LuaIndex},
        {"ContainerMetaTable", "__newindex", &ContainerScript::LuaNewIndex},
        {"ContainerIteratorMetaTable", "__gc", &ContainerIteratorScript::LuaGc},
        {"GarbageCollectedScriptObjectMetaTable", "__gc", &ScriptObject::LuaGc},
    };
    for (const Case& c : cases) {
        luaL_getmetatable(L, c.metatable);
        lua_getfield(L, -1, c.key);
        // lua_tocfunction gives null for anything but a C function, so a missing entry fails here
        // just like a wrong one.
        EXPECT_EQ(lua_tocfunction(L, -1), c.function) << c.metatable << " " << c.key;
        lua_settop(L, 0);
    }
}

TEST_F(ScriptMetatables, Vector3Fields) {
    PushVector("v", Vector3(1, 2, 3));
    EXPECT_EQ(Run1("return v.x"), "1");
    EXPECT_EQ(Run1("return v.z"), "3");
    EXPECT_EQ(Run1("return v.xy"), "nil");
    EXPECT_EQ(Run1("return v[1]"), "nil");
    // None of these assignments raises an error. The unknown field w is dropped, y takes 7, and x
    // becomes 0 because 'text' has no numeric value.
    Run("v.w = 5; v.y = 7; v.x = 'text'");
    EXPECT_EQ(Run1("return v.w"), "nil");
    EXPECT_EQ(Run1("return v.y"), "7");
    EXPECT_EQ(Run1("return v.x"), "0");
}

// The tolerance lies between the two offsets: 0.00001 in x still counts as equal, 0.001 does not.
// Lua 5.2 calls __eq only when both operands supply the same metamethod, so a plain table compares
// unequal without reaching Vector3::LuaEq.
TEST_F(ScriptMetatables, Vector3EqualityHasATolerance) {
    PushVector("a", Vector3(1, 2, 3));
    PushVector("b", Vector3(1.00001f, 2, 3));
    PushVector("c", Vector3(1.001f, 2, 3));
    EXPECT_EQ(Run1("return a == b"), "true");
    EXPECT_EQ(Run1("return a == c"), "false");
    // A table with the same components is not a vector.
    EXPECT_EQ(Run1("return a == {x = 1, y = 2, z = 3}"), "false");
}

TEST_F(ScriptMetatables, Vector3Arithmetic) {
    PushVector("a", Vector3(1, 2, 3));
    PushVector("b", Vector3(4, 5, 6));
    EXPECT_EQ(Run1("local s = a + b; return s.x .. ' ' .. s.y .. ' ' .. s.z"), "5 7 9");
    EXPECT_EQ(Run1("local s = b - a; return s.x .. ' ' .. s.y .. ' ' .. s.z"), "3 3 3");
    EXPECT_EQ(Run1("local s = -a; return s.x .. ' ' .. s.z"), "-1 -3");
    // __mul depends on its operands. A number on either side scales, and so does a numeric string:
    // '2' * a has z = 2 * 3 = 6. Two vectors give their dot product as a plain number: 1*4 + 2*5 +
    // 3*6 = 32.
    EXPECT_EQ(Run1("return (2 * a) == (a * 2)"), "true");
    EXPECT_EQ(Run1("local s = '2' * a; return s.z"), "6");
    EXPECT_EQ(Run1("return a * b"), "32");
    EXPECT_EQ(Run1("return type(a * b)"), "number");
    // A table or a vector text is an operand too.
    EXPECT_EQ(Run1("local s = a + {x = 1, y = 1, z = 1}; return s.y"), "3");
    EXPECT_EQ(Run1("local s = a + '1,1,1'; return s.z"), "4");
}

TEST_F(ScriptMetatables, AnOperandThatIsNoVectorRaises) {
    PushVector("a", Vector3(1, 2, 3));
    // Run1 hands back the error message as its text, so a raised error is checked like any other
    // result.
    const std::string error = Run1("return a + true");
    EXPECT_NE(error.find("Vector3 expected, got boolean"), std::string::npos) << error;
    // Lua takes the metamethod from the right operand when the left has none, so here the bad
    // value arrives as the first argument. The function has to check both sides.
    EXPECT_NE(Run1("return true - a").find("Vector3 expected, got boolean"), std::string::npos);
    EXPECT_NE(Run1("return a * true").find("Vector3 expected, got boolean"), std::string::npos);
}

TEST_F(ScriptMetatables, Vector3Text) {
    PushVector("a", Vector3(1, 2, 3));
    String expected;
    Vector3 v(1, 2, 3);
    // The expected text comes from the type's own to-string operation, so the test ties the two
    // together without fixing a number format.
    Meta::PerformOperation(&v, GetMetaClassDescription<Vector3>(), nullptr, MetaOperation_ToString,
                           &expected);
    EXPECT_EQ(Run1("return tostring(a)"), expected.c_str());
    // Reached by hand with another value: no result.
    EXPECT_EQ(Run1("return getmetatable(a).__tostring(5)"), "(none)");
}

TEST_F(ScriptMetatables, SymbolEqualityConcatenationAndText) {
    ScriptManager::PushSymbol(L, Symbol("Door"));
    lua_setglobal(L, "s");
    ScriptManager::PushSymbol(L, Symbol("Door"));
    lua_setglobal(L, "t");
    EXPECT_EQ(Run1("return s == t"), "true");
    // Joining a symbol and a string gives a symbol again, equal to one made from the whole text
    // "DoorOpen".
    Run("u = s .. 'Open'");
    lua_getglobal(L, "u");
    EXPECT_TRUE(ScriptManager::IsSymbol(L, -1));
    EXPECT_EQ(ScriptManager::GetSymbolFromStack(L, -1), Symbol("DoorOpen"));
    lua_settop(L, 0);
    // The text holds the symbol's CRC in decimal, not its name: the word "Door" does not appear in
    // it.
    EXPECT_EQ(Run1("return tostring(s)"),
              std::string("symbol: \"") + std::to_string(Symbol("Door").GetCRC()) + "\"");
    EXPECT_EQ(Run1("return tostring(s == u)"), "false");
    EXPECT_NE(Run1("return s .. {}").find("error"), std::string::npos);
}

TEST_F(ScriptMetatables, LocationInfoFields) {
    Transform local;
    local.mTrans = Vector3(1, 2, 3);
    LocationInfo info(String("Clem"), Symbol("hand"), local);
    ScriptManager::PushValue(L, &info, GetMetaClassDescription<LocationInfo>());
    lua_setglobal(L, "l");
    EXPECT_EQ(Run1("return l.agent"), "Clem");
    ScriptManager::PushSymbol(L, Symbol("hand"));
    lua_setglobal(L, "hand");
    EXPECT_EQ(Run1("return l.node == hand"), "true");
    EXPECT_EQ(Run1("return l.position.y"), "2");
    EXPECT_EQ(Run1("return l.rotation.w"), "1");
    EXPECT_EQ(Run1("return l.other"), "nil");
    // Plain Lua values are converted on assignment: 'foot' becomes a symbol, and a table becomes a
    // vector or a rotation. A table replaces the whole vector and absent components count as 0, so
    // {x = 4} turns (1, 2, 3) into (4, 0, 0). The unknown field is ignored without an error.
    Run("l.agent = 'Lee'; l.node = 'foot'; l.position = {x = 4}; l.rotation = {x = 0, y = 0, z = 1, w = 0}; "
        "l.other = 1");
    lua_getglobal(L, "l");
    // Get returns a pointer into the userdata itself, so the checks below read what the script has
    // written.
    auto* held =
        static_cast<LocationInfo*>(ClassUserdata::Get(L, -1, GetMetaClassDescription<LocationInfo>()));
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->mAttachmentAgent, "Lee");
    EXPECT_EQ(held->mAttachmentNode, Symbol("foot"));
    EXPECT_EQ(held->mInitialLocalTransform.mTrans, Vector3(4, 0, 0));
    EXPECT_EQ(held->mInitialLocalTransform.mRot.z, 1.0f);
    lua_settop(L, 0);
    // The original is untouched: the userdata holds a copy.
    EXPECT_EQ(info.mAttachmentAgent, "Clem");
    // Neither a plain table nor a Vector3 counts as class userdata. The final top of 2, the two
    // values pushed here, shows that the queries leave nothing on the stack.
    lua_newtable(L);
    EXPECT_EQ(ScriptManager::GetClassUserdataType(L, -1), nullptr);
    ScriptManager::PushVector3(L, Vector3());
    EXPECT_EQ(ScriptManager::GetClassUserdataType(L, -1), nullptr);
    EXPECT_EQ(lua_gettop(L), 2);
    lua_settop(L, 0);
}

// Gives each test an array of 10, 20, 30 behind the global c. The script works on numbers itself,
// not on a copy, so tests look for script changes there.
class ScriptContainers : public ScriptMetatables {
protected:
    void SetUp() override {
        ScriptMetatables::SetUp();
        for (int32_t v : {10, 20, 30})
            numbers.PushBack(v);
        ScriptManager::PushValue(L, &numbers, GetMetaClassDescription<DCArray<int32_t>>());
        lua_setglobal(L, "c");
    }
    void TearDown() override {
        // Ends the state while numbers still exists, so finalizers of leftover iterators find
        // their container alive. Some tests have already called Shutdown themselves, so it has to
        // bear a second call.
        ScriptManager::Shutdown();
        ScriptMetatables::TearDown();
    }
    DCArray<int32_t> numbers;
};

// Indices start at 0, unlike Lua's own tables, and fractions are cut off, so c[2.9] reads element
// 2, which is 30. Keys out of range or of another type give nil, not an error.
TEST_F(ScriptContainers, IndexSizeAndAssignment) {
    EXPECT_EQ(Run1("return c[0]"), "10");
    EXPECT_EQ(Run1("return c[2.9]"), "30");
    EXPECT_EQ(Run1("return c[3]"), "nil");
    EXPECT_EQ(Run1("return c[-1]"), "nil");
    EXPECT_EQ(Run1("return c.name"), "nil");
    EXPECT_EQ(Run1("return c[true]"), "nil");
    EXPECT_EQ(Run1("return c:size()"), "3");
    // Assignment by index is silently ignored: no error is raised and the array keeps its 10.
    // Scripts add elements through insert instead.
    Run("c[0] = 99");
    EXPECT_EQ(numbers[0], 10);
}

TEST_F(ScriptContainers, InsertAppendsAndAnswersTheNewElement) {
    // The answer is read back from the container, so it shows the value after conversion to the
    // element type.
    EXPECT_EQ(Run1("return c:insert(40)"), "40");
    ASSERT_EQ(numbers.GetSize(), 4);
    EXPECT_EQ(numbers[3], 40);
    // A value that does not convert changes nothing.
    EXPECT_EQ(Run1("return c:insert(true)"), "nil");
    EXPECT_EQ(numbers.GetSize(), 4);
    // nil appends a default element.
    EXPECT_EQ(Run1("return c:insert(nil)"), "0");
    EXPECT_EQ(numbers.GetSize(), 5);
}

TEST_F(ScriptContainers, TheIteratorWalksEveryElementAndIsCollected) {
    // The iterator returns one element per call, and returning nothing ends the for loop: 10 + 20
    // + 30 = 60.
    EXPECT_EQ(Run1("local s = 0; for v in c:iterator() do s = s + v end; return s"), "60");
    // Called past its end it answers nothing again; its finalizer may run by
    // hand without harm.
    EXPECT_EQ(Run1("local f = c:iterator(); f(); f(); f(); return f()"), "(none)");
    // The iterator's userdata is the second upvalue of the function, which is how the script gets
    // at its finalizer. The function outlives two finalizer runs in g, so a later call must notice
    // that the iterator data is gone.
    Run("local f = c:iterator(); local _, u = debug.getupvalue(f, 2); local gc = getmetatable(u).__gc; "
        "gc(u); gc(u); "
        "g = f");
    EXPECT_EQ(Run1("return g()"), "(none)");
    Run("g = nil");
    // With g cleared nothing holds the userdata, so this full collection finalizes it once more,
    // after the two calls by hand.
    lua_gc(L, LUA_GCCOLLECT, 0);
}

// Counts the iterator data its iterators give back.
struct CountingArray : DCArray<int32_t> {
    // Static because the deleter is a plain function pointer that receives only the iterator state
    // and no array. The values outlast a test, so the count is set to 0 before use.
    static inline int sDeleted = 0;
    static inline void (*sDeleter)(void*) = nullptr;
    static void CountingDeleter(void* state) {
        ++sDeleted;
        // Passes the state on to the deleter the array had chosen, so counting does not keep the
        // data from being freed.
        if (sDeleter) sDeleter(state);
    }
    // The base class must run first, since it sets the deleter that is saved here and then
    // replaced by the counting one.
    void ResetIterator(Iterator& iterator) override {
        DCArray<int32_t>::ResetIterator(iterator);
        sDeleter = iterator.mpDeleter;
        iterator.mpDeleter = &CountingDeleter;
    }
};

TEST_F(ScriptContainers, TheResetFinalizesIteratorsTheScriptStillHolds) {
    CountingArray counting;
    counting.PushBack(1);
    CountingArray::sDeleted = 0;
    // The array is passed as a ContainerInterface with that interface's description, so no
    // description of CountingArray is needed. The virtual ResetIterator still leads to the
    // override above.
    Ptr<ScriptObject> so = ScriptManager::GetScriptObject(static_cast<ContainerInterface*>(&counting),
                                                          GetMetaClassDescription<ContainerInterface>());
    so->PushTable(L);
    so->Lock(L, true);
    lua_setglobal(L, "counted");
    // Gives up the test's own reference; the global table stays for the script to use.
    so = nullptr;
    Run("held = counted:iterator()");
    EXPECT_EQ(CountingArray::sDeleted, 0);
    // The global held still keeps the iterator alive, so only closing the state can finalize it,
    // and exactly once. This has to happen inside the test: counting is a local and would be gone
    // before TearDown.
    ScriptManager::Shutdown();
    EXPECT_EQ(CountingArray::sDeleted, 1);
}

TEST_F(ScriptContainers, KeyedContainersGiveKeysAndValues) {
    Map<String, int32_t> named;
    named[String("one")] = 1;
    named[String("two")] = 2;
    ScriptManager::PushValue(L, &named, GetMetaClassDescription<Map<String, int32_t>>());
    lua_setglobal(L, "m");
    // Unlike the array, a keyed container is indexed by key, and its iterator returns two values,
    // key and value, in key order.
    EXPECT_EQ(Run1("return m.two"), "2");
    EXPECT_EQ(Run1("return m.three"), "nil");
    EXPECT_EQ(Run1("local t = ''; for k, v in m:iterator() do t = t .. k .. '=' .. v .. ';' end; return t"),
              "one=1;two=2;");
    // The answer is the element at the old count, in key order: "two" now.
    EXPECT_EQ(Run1("return m:insert('three', 3)"), "2");
    // The keys now sort as one, three, two, so position 2 holds the value 2, while looking up the
    // new key still finds 3.
    EXPECT_EQ(Run1("return m.three"), "3");
    EXPECT_EQ(named.GetNumElements(), 3);
    Run("m = nil");
    // The map is a local that dies before TearDown, so the state, with any iterators left from the
    // loop, is ended while the map still exists.
    ScriptManager::Shutdown();
}

TEST_F(ScriptContainers, SetElementByIndexAppendsAtTheCount) {
    // Lays out the stack for the calls below: container at 1, index at 2, value at 3. Index 1
    // exists, so its 20 is overwritten with 21 and the array does not grow.
    lua_getglobal(L, "c");
    lua_pushnumber(L, 1);
    lua_pushnumber(L, 21);
    ScriptContainerInsert(L, 1, 2, 3, -1);
    EXPECT_EQ(numbers[1], 21);
    lua_pushnumber(L, 3);
    // lua_replace pops the new index into slot 2 and leaves container and value in place. Index 3
    // equals the count of three, so this call appends.
    lua_replace(L, 2);
    ScriptContainerInsert(L, 1, 2, 3, -1);
    ASSERT_EQ(numbers.GetSize(), 4);
    EXPECT_EQ(numbers[3], 21);
    // An index that is no number changes nothing.
    lua_pushstring(L, "x");
    lua_replace(L, 2);
    ScriptContainerInsert(L, 1, 2, 3, -1);
    EXPECT_EQ(numbers.GetSize(), 4);
    EXPECT_EQ(numbers[0], 10);
    lua_settop(L, 0);
}

TEST_F(ScriptContainers, AContainerThatDiesTakesItsScriptObject) {
    // The array behind c already has its script object, so the test compares with a starting count
    // instead of zero.
    const int32_t before = ScriptObject::GetLiveCount();
    {
        DCArray<int32_t> brief;
        ScriptManager::PushValue(L, &brief, GetMetaClassDescription<DCArray<int32_t>>());
        lua_setglobal(L, "b");
        EXPECT_EQ(ScriptObject::GetLiveCount(), before + 1);
    }
    // The array died at the closing brace, and its script object went with it although the global
    // b still refers to it. What b holds is now an empty shell: reads through it must give nil and
    // not touch the dead array.
    EXPECT_EQ(ScriptObject::GetLiveCount(), before);
    EXPECT_EQ(Run1("return b:size()"), "nil");
    EXPECT_EQ(Run1("return b[0]"), "nil");
}

}  // namespace scriptmetatables_test
