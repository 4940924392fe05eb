// The property set script functions driven from Lua over stored sets: keys
// and values, where keys and values come from, the save-game marks,
// parents, imports and key callbacks, and the answers for missing sets.
#include <gtest/gtest.h>

#include <lauxlib.h>
#include <lua.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "gameengine/meta/system/containers/dcarray.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/meta/hosted/skeleton.h"
#include "gameengine/script/runtime/functions/scriptcall.h"
#include "script/scriptresourcetest.h"

namespace luaproperty_test {

// Sym(name): the Symbol value of the text, so scripts compare Symbols.
int luaSym(lua_State* L) {
    // lua_tostring gives null for anything but a string or a number; the empty text stands in for
    // it, so the function still returns a Symbol.
    ScriptManager::PushSymbol(L, Symbol(lua_tostring(L, 1) ? lua_tostring(L, 1) : ""));
    return 1;
}

// SetOf(name): the script object of the named set's handle, as the engine
// hands sets to scripts.
int luaSetOf(lua_State* L) {
    const char* name = lua_tostring(L, 1);
    // An empty handle pushes nothing and answers 0. The nil fills the gap, since the function
    // promises Lua exactly one value.
    if (!name || !LuaPushHandleScriptObject(L, scripttest::NamedSet(name))) lua_pushnil(L);
    return 1;
}

// The stored sets:
//   grand: g = 1, deep = 5
//   base (parent grand): a = 1, shared = 10, deep = 6, both = 1, items = {1, 2}
//   other: o = 3, shared = 30, both = 2
//   child (parents base, other): b = 2, shared = 20
//   dest, empty; filter: b = 0.
class LuaPropertyTest : public ScriptResourceTest {
protected:
    void SetUp() override {
        // The base fixture comes first because the sets are stored and the functions registered
        // with what it prepares. A parent is stored before the set that names it: grand, then base
        // and other, then child.
        ScriptResourceTest::SetUp();
        PropertySet grand;
        grand.SetKeyValue<int32_t>("g", 1);
        grand.SetKeyValue<int32_t>("deep", 5);
        StoreSet("grand.prop", grand);
        PropertySet base;
        // AddParent can refuse, and a set without its parent would make the inheritance checks
        // below fail in confusing ways, so the setup stops here instead.
        ASSERT_TRUE(base.AddParent(scripttest::NamedSet("grand.prop")));
        base.SetKeyValue<int32_t>("a", 1);
        base.SetKeyValue<int32_t>("shared", 10);
        base.SetKeyValue<int32_t>("deep", 6);
        base.SetKeyValue<int32_t>("both", 1);
        DCArray<int32_t> items;
        items.PushBack(1);
        items.PushBack(2);
        base.SetKeyValue("items", items);
        StoreSet("base.prop", base);
        PropertySet other;
        other.SetKeyValue<int32_t>("o", 3);
        other.SetKeyValue<int32_t>("shared", 30);
        other.SetKeyValue<int32_t>("both", 2);
        StoreSet("other.prop", other);
        PropertySet child;
        // The order of the two parents matters: base is added first and is searched first, so
        // "both" reads as 1 in child and not as the 2 of other.
        ASSERT_TRUE(child.AddParent(scripttest::NamedSet("base.prop")));
        ASSERT_TRUE(child.AddParent(scripttest::NamedSet("other.prop")));
        child.SetKeyValue<int32_t>("b", 2);
        child.SetKeyValue<int32_t>("shared", 20);
        StoreSet("child.prop", child);
        PropertySet dest;
        StoreSet("dest.prop", dest);
        PropertySet filter;
        filter.SetKeyValue<int32_t>("b", 0);
        StoreSet("filter.prop", filter);
        lua_register(L, "Sym", &luaSym);
        lua_register(L, "SetOf", &luaSetOf);
        // f and g are globals, so the tests can pass them as values or by name. f writes the value
        // it receives and g a fixed letter, which shows in the log which of them ran and how
        // often.
        Run("log = '' function f(k, v) log = log .. tostring(v) .. ';' end "
            "function g(k, v) log = log .. 'g' end");
    }
    void TearDown() override {
        // The handles are released before the base fixture takes down what they refer to.
        mSets.clear();
        ScriptResourceTest::TearDown();
    }

public:
    using ScriptTest::Run;
    using ScriptTest::Run1;

    // The loaded set of the name, kept loaded for the test.
    PropertySet& Set(const char* name) {
        // The handle stays in the map, so the set remains loaded and a reference returned earlier
        // still points at the object the scripts work on. operator[] makes an empty handle for a
        // new name, which is filled on the next line.
        Handle<PropertySet>& handle = mSets[name];
        if (handle.IsEmpty()) handle = scripttest::NamedSet(name);
        EXPECT_NE(handle.GetObject(), nullptr) << name;
        return *handle.GetObject();
    }
    std::string Log() { return Run1("return log"); }

    // The Symbols of the array the expression returns, in order.
    std::vector<uint64_t> SymbolsOf(const std::string& expression) {
        // Compares by CRC, the value by which the keys are ordered. An answer that is no table
        // gives an empty vector.
        std::vector<uint64_t> out;
        EXPECT_EQ(luaL_loadstring(L, ("return " + expression).c_str()), LUA_OK);
        EXPECT_EQ(lua_pcallk(L, 0, 1, 0, 0, nullptr), LUA_OK);
        if (lua_istable(L, -1)) {
            const int n = int(lua_rawlen(L, -1));
            for (int i = 1; i <= n; ++i) {
                lua_rawgeti(L, -1, i);
                out.push_back(ScriptManager::GetSymbolFromStack(L, -1).GetCRC());
                lua_pop(L, 1);
            }
        }
        lua_settop(L, 0);
        return out;
    }

    struct Case {
        // Only an expression fits here, because ExpectAll wraps it in tostring. An expected "nil"
        // means that a nil was really pushed: tostring raises an error when the call returns no
        // value at all.
        const char* script;  // returns one value, shown with tostring
        const char* expected;
    };
    void ExpectAll(const std::vector<Case>& cases) {
        for (const Case& c : cases)
            EXPECT_EQ(Run1(std::string("return tostring(") + c.script + ")"), c.expected) << c.script;
    }

    std::map<std::string, Handle<PropertySet>> mSets;
};

// A case of its own fixture: a script run over fresh sets, then the checks.
struct WriteCase {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores and
    // must be unique within its table.
    const char* name;
    // The script has to return nothing. Results that a check needs are left in Lua globals such as
    // r1 and r2.
    const char* script;
    // Gets the fixture after the script has run, to look at the sets through Set or to ask further
    // questions through Run1.
    std::function<void(LuaPropertyTest&)> check;
};

// Each case is a test of its own with its own SetUp, so a script may change or empty the sets
// without regard to the other cases.
class LuaPropertyWrites : public LuaPropertyTest, public testing::WithParamInterface<WriteCase> {};

std::string CaseName(const testing::TestParamInfo<WriteCase>& info) { return info.param.name; }

TEST_F(LuaPropertyTest, ReadsSearchTheParentsAndSayWhereKeysComeFrom) {
    // PropertyNumKeys with true adds up the keys of the four sets, 2 + 5 + 2 + 3 = 12, and so
    // counts "shared" three times and "deep" and "both" twice. PropertyGetKeys lists a name once,
    // which leaves 8.
    ExpectAll({
        {"PropertyGet('child', 'b')", "2"},
        {"PropertyGet('child.prop', 'shared')", "20"},
        {"PropertyGet(SetOf('child.prop'), 'g')", "1"},
        {"PropertyGet('child', 'deep')", "6"},
        {"PropertyGet('child', 'both')", "1"},
        {"PropertyGet('child', 'missing')", "nil"},
        {"PropertyExists('child', 'g')", "true"},
        {"PropertyExists('child', 'g', false)", "false"},
        {"PropertyExists('child', 'b', false)", "true"},
        {"PropertyExists('child', 'missing')", "false"},
        {"PropertyGetKeyType('child', 'a') == Sym('int32')", "true"},
        {"PropertyGetKeyType('child', 'items') == Sym('DCArray<int>')", "true"},
        {"PropertyGetKeyType('child', 'missing')", "nil"},
        {"PropertyIsContainer('child', 'items')", "true"},
        {"PropertyIsContainer('child', 'a')", "false"},
        {"PropertyIsContainer('child', 'missing')", "false"},
        {"PropertyIsLocal('child', 'shared')", "true"},
        {"PropertyIsLocal('child', 'a')", "false"},
        {"PropertyIsLocal('child', 'missing')", "false"},
        {"PropertyNumKeys('child')", "2"},
        // Each ancestor's keys once: child 2, base 5, grand 2, other 3.
        {"PropertyNumKeys('child', true)", "12"},
        {"#PropertyGetKeys('child')", "8"},
        {"#PropertyKeys('grand')", "2"},
        // The defining set is the farthest ancestor along the first branch
        // that holds the key; the value set is the nearest.
        {"PropertyGetKeyPropertySet('child', 'deep') == SetOf('grand.prop')", "true"},
        {"PropertyGetKeyPropertySet('child', 'shared') == SetOf('base.prop')", "true"},
        {"PropertyGetKeyPropertySet('child', 'o') == SetOf('other.prop')", "true"},
        {"PropertyGetKeyPropertySet('child', 'b') == SetOf('child.prop')", "true"},
        {"PropertyGetKeyPropertySet('child', 'missing')", "nil"},
        {"PropertyGetValuePropertySet('child', 'deep') == SetOf('base.prop')", "true"},
        {"PropertyGetValuePropertySet('child', 'shared') == SetOf('child.prop')", "true"},
        {"PropertyGetValuePropertySet('child', 'both') == SetOf('base.prop')", "true"},
        {"PropertyGetValuePropertySet('child', 'missing')", "nil"},
        {"PropertySetIsRuntime('child')", "nil"},
    });
    // Every key once, ascending by Symbol value.
    const std::vector<uint64_t> keys = SymbolsOf("PropertyGetKeys('child')");
    // A std::set sorts the CRCs and drops repeats, so copying it out gives the very order the
    // script function must return.
    std::set<uint64_t> expected;
    for (const char* key : {"b", "shared", "a", "deep", "both", "items", "g", "o"})
        expected.insert(Symbol(key).GetCRC());
    EXPECT_EQ(keys, std::vector<uint64_t>(expected.begin(), expected.end()));
    EXPECT_EQ(SymbolsOf("PropertyKeys('child')"), keys);
    // A runtime set answers itself.
    Set("dest.prop").mPropertyFlags.Set(PropertySet::eRuntime);
    // The flag was set on the loaded object from C++, and the script sees it because Set keeps
    // that object loaded. The answer is the set itself and not true.
    EXPECT_EQ(Run1("return PropertySetIsRuntime('dest') == SetOf('dest.prop')"), "true");
}

TEST_F(LuaPropertyTest, MissingOrWrongSetsGiveTheNullAnswers) {
    // A handle script object of another resource type is no set.
    Handle<Skeleton> skeleton(ResourceAddress(Symbol("body.skl")), GetMetaClassDescription<Skeleton>());
    ASSERT_TRUE(LuaPushHandleScriptObject(L, skeleton));
    // Stored as a global so that the loop below can name the script object in its source text like
    // the literals beside it.
    lua_setglobal(L, "skel");
    // The values cover an absent set, a name that is not stored, a name and a script object of
    // another resource type, and two Lua types that cannot stand for a set.
    for (const char* set : {"nil", "'nosuch'", "'body.skl'", "skel", "42", "{}"}) {
        SCOPED_TRACE(set);
        const std::string s(set);
        // S is the Lua global that each script sets to the value under test. PropertyGetGlobals is
        // counted with select because it returns no value at all for a missing set, where the
        // other reads push nil or false.
        const std::vector<Case> cases = {
            {"PropertyGet(S, 'a')", "nil"},
            {"PropertyExists(S, 'a')", "false"},
            {"PropertyGetKeyType(S, 'a')", "nil"},
            {"PropertyGetKeys(S)", "nil"},
            {"PropertyKeys(S)", "nil"},
            {"PropertyNumKeys(S, true)", "nil"},
            {"PropertyIsContainer(S, 'items')", "false"},
            {"PropertyIsLocal(S, 'a')", "false"},
            {"PropertyMakeLocal(S, 'a')", "false"},
            {"PropertyGetKeyPropertySet(S, 'a')", "nil"},
            {"PropertyGetValuePropertySet(S, 'a')", "nil"},
            {"PropertySetIsRuntime(S)", "nil"},
            {"PropertyHasGlobal(S, 'base')", "false"},
            {"PropertyHasGlobal('child', S)", "false"},
            {"PropertyHasKeyCallback(S, 'a')", "false"},
            {"PropertyHasKeyCallback(S, 'a', f)", "false"},
            {"select('#', PropertyGetGlobals(S))", "0"},
        };
        for (const Case& c : cases)
            EXPECT_EQ(Run1("S = " + s + " return tostring(" + c.script + ")"), c.expected) << c.script;
        // The setters do nothing and raise nothing.
        EXPECT_EQ(Run1("PropertySet(S, 'a', 1) PropertyCreate(S, 'n', 'int', 1) PropertyRemove(S, 'a') "
                       "PropertyClearKeys(S) PropertyDontSaveInSaveGames(S) PropertySetModified(S) "
                       "PropertyAddGlobal(S, 'base') PropertyAddGlobal('dest', S) PropertyClearGlobals(S) "
                       "PropertyMoveGlobalToFront(S, 'base') PropertyRemoveGlobal(S, 'base') "
                       "PropertyImportKeyValues(S, 'child') PropertyImportKeyValues('dest', S) "
                       "PropertyImportLocalKeyValues('dest', S) PropertyAddKeyCallback(S, 'a', f) "
                       "PropertyAddMultiKeyCallback(S, nil, f) PropertyRemoveKeyCallback(S, 'a', f) "
                       "PropertyRemoveMultiKeyCallback(S, nil, f) "
                       "return select('#', PropertySet(S, 'a', 1))"),
                  "0");
    }
    // Some calls above paired a good set with a bad one. These checks show that the good side was
    // not changed: dest got no keys or parents, and child still has its own two keys.
    EXPECT_EQ(Set("dest.prop").GetKeyCount(), 0);
    EXPECT_EQ(Set("dest.prop").GetNumParents(), 0);
    EXPECT_EQ(Set("child.prop").GetNumKeys(false), 2);
    // Arguments missing altogether.
    ExpectAll({{"PropertyGet()", "nil"}, {"PropertyExists()", "false"}, {"PropertyGet('child')", "nil"}});
}

TEST_P(LuaPropertyWrites, RunAndCheck) {
    EXPECT_EQ(Run(GetParam().script), std::vector<std::string>{});
    // The check runs after the script on the same loaded sets, so it sees changes that were never
    // stored.
    GetParam().check(*this);
}

const WriteCase kWriteCases[] = {
    {"CreateIntWithValue", "PropertyCreate('child', 'n', 'int', 3)",
     [](LuaPropertyTest& t) {
         PropertySet& child = t.Set("child.prop");
         // The script's 'int' and the engine's int32_t are the same type, so either name may be
         // used to create the key.
         EXPECT_EQ(child.GetKeyType(Symbol("n")), GetMetaClassDescription<int32_t>());
         EXPECT_EQ(propset_test::IntOf(child, Symbol("n")), 3);
     }},
    {"CreateDefaultFloat", "PropertyCreate('child', 'x', 'float')",
     [](LuaPropertyTest& t) { EXPECT_EQ(*t.Set("child.prop").GetKeyValue<float>(Symbol("x")), 0.0f); }},
    {"CreateStringFromText", "PropertyCreate('child', 's', 'String', 'hi')",
     [](LuaPropertyTest& t) { EXPECT_EQ(*t.Set("child.prop").GetKeyValue<String>(Symbol("s")), "hi"); }},
    {"UnknownTypeCreatesNothing", "PropertyCreate('child', 'u', 'NoSuchType', 1)",
     [](LuaPropertyTest& t) { EXPECT_FALSE(t.Set("child.prop").ExistKey(Symbol("u"))); }},
    {"CreateOverExistingKeyGivesDefault", "PropertyCreate('child', 'b', 'int32')",
     [](LuaPropertyTest& t) { EXPECT_EQ(propset_test::IntOf(t.Set("child.prop"), Symbol("b")), 0); }},
    {"SetInheritedKeyMakesItLocal", "PropertySet('child', 'a', 7)",
     [](LuaPropertyTest& t) {
         // Writing an inherited key gives the child a value of its own and leaves the parent's 1
         // alone, so the other sets that inherit from base do not see the 7.
         EXPECT_EQ(propset_test::IntOf(t.Set("child.prop"), Symbol("a")), 7);
         EXPECT_NE(t.Set("child.prop").FindLocalKey(Symbol("a")), nullptr);
         EXPECT_EQ(propset_test::IntOf(t.Set("base.prop"), Symbol("a")), 1);
         EXPECT_EQ(t.Run1("return tostring(PropertyIsLocal('child', 'a'))"), "true");
         EXPECT_TRUE(t.Set("child.prop").mPropertyFlags.Test(PropertySet::eChangedByScript));
     }},
    {"SetKeyThatExistsNowhereCreatesNone", "PropertySet('child', 'nowhere', 1)",
     [](LuaPropertyTest& t) {
         // PropertySet only writes keys that the set has or inherits. A misspelt name is ignored
         // without an error and does not mark the set as changed; new keys need PropertyCreate.
         EXPECT_FALSE(t.Set("child.prop").ExistKey(Symbol("nowhere")));
         EXPECT_FALSE(t.Set("child.prop").mPropertyFlags.Test(PropertySet::eChangedByScript));
     }},
    {"SetNilKeepsValueAndMarks", "PropertySet('child', 'b', nil)",
     [](LuaPropertyTest& t) {
         // A nil is not a way to delete a key: the old value stays. The set is marked as changed
         // by a script all the same.
         EXPECT_EQ(propset_test::IntOf(t.Set("child.prop"), Symbol("b")), 2);
         EXPECT_TRUE(t.Set("child.prop").mPropertyFlags.Test(PropertySet::eChangedByScript));
     }},
    {"NotSavedInSaveGamesNoMarkAfterwards",
     "PropertySet('child', 'b', 4) PropertyDontSaveInSaveGames('child') PropertySet('child', 'b', 5)",
     [](LuaPropertyTest& t) {
         PropertySet& child = t.Set("child.prop");
         EXPECT_EQ(propset_test::IntOf(child, Symbol("b")), 5);
         // The first write had set the mark. PropertyDontSaveInSaveGames takes it away again and
         // keeps the second write from setting it, although the value itself still changes to 5.
         EXPECT_FALSE(child.mPropertyFlags.Test(PropertySet::eChangedByScript));
         EXPECT_TRUE(child.mPropertyFlags.Test(PropertySet::eNotSavedInSaveGames));
     }},
    {"MakeInheritedKeyLocal", "r1 = PropertyMakeLocal('child', 'g') r2 = PropertyMakeLocal('child', 'g')",
     [](LuaPropertyTest& t) {
         // The first call copies the value of "g" down from grand, two levels up, and answers
         // true. The second finds the key already local and answers false.
         EXPECT_EQ(t.Run1("return tostring(r1) .. tostring(r2)"), "truefalse");
         EXPECT_NE(t.Set("child.prop").FindLocalKey(Symbol("g")), nullptr);
         EXPECT_EQ(propset_test::IntOf(t.Set("child.prop"), Symbol("g")), 1);
         EXPECT_TRUE(t.Set("child.prop").mPropertyFlags.Test(PropertySet::eChangedByScript));
     }},
    {"MakeLocalAlreadyLocalOrMissing",
     "r1 = PropertyMakeLocal('child', 'b') r2 = PropertyMakeLocal('child', 'zz')",
     [](LuaPropertyTest& t) {
         EXPECT_EQ(t.Run1("return tostring(r1) .. tostring(r2)"), "falsefalse");
         // Neither call changed anything, so the set must not be marked for the save game.
         EXPECT_FALSE(t.Set("child.prop").mPropertyFlags.Test(PropertySet::eChangedByScript));
     }},
    {"RemoveTouchesOnlyOwnKey", "PropertyRemove('child', 'a') PropertyRemove('child', 'shared')",
     [](LuaPropertyTest& t) {
         // "a" belongs to base, so removing it from child does nothing. "shared" does belong to
         // child; once its 20 is gone, the first parent's 10 shows through, ahead of the 30 in
         // other.
         EXPECT_EQ(propset_test::IntOf(t.Set("base.prop"), Symbol("a")), 1);
         EXPECT_EQ(t.Set("child.prop").FindLocalKey(Symbol("shared")), nullptr);
         EXPECT_EQ(propset_test::IntOf(t.Set("child.prop"), Symbol("shared")), 10);
     }},
    {"ClearKeysLeavesParents", "PropertyClearKeys('child')",
     [](LuaPropertyTest& t) {
         EXPECT_EQ(t.Set("child.prop").GetKeyCount(), 0);
         EXPECT_EQ(t.Set("child.prop").GetNumParents(), 2);
     }},
};
INSTANTIATE_TEST_SUITE_P(Keys, LuaPropertyWrites, testing::ValuesIn(kWriteCases), CaseName);

TEST_F(LuaPropertyTest, ModifiedMarksTheSetAndItsChildrenButNoKeyCallback) {
    PropertySet& base = Set("base.prop");
    PropertySet& child = Set("child.prop");
    Run("PropertyAddKeyCallback('child', 'a', f)");
    // Cleared after the sets are loaded and the callback is added, so that a flag found below can
    // only come from PropertySetModified.
    base.mRuntimeFlags = 0;
    child.mRuntimeFlags = 0;
    EXPECT_EQ(Run("PropertySetModified('base', 'ignored', 1)"), std::vector<std::string>{});
    EXPECT_TRUE(base.mRuntimeFlags & PropertySet::eRuntime_KeyChanged);
    EXPECT_TRUE(child.mRuntimeFlags & PropertySet::eRuntime_KeyChanged);
    // Callbacks wait until they are flushed. Without this call the log would be empty in any case
    // and the check below would show nothing.
    PropertySet::FlushPendingCallbacks();
    EXPECT_EQ(Log(), "");
}

TEST_F(LuaPropertyTest, ParentsAreAddedMovedAndRemoved) {
    // A set counts as its own ancestor in PropertyHasGlobal, hence true for child and child. With
    // false as third argument only direct parents count, so grand, the parent of base, is not
    // found.
    ExpectAll({
        {"PropertyHasGlobal('child', 'base')", "true"},
        {"PropertyHasGlobal('child', 'grand')", "true"},
        {"PropertyHasGlobal('child', 'grand', false)", "false"},
        {"PropertyHasGlobal('child', 'child')", "true"},
        {"PropertyHasGlobal('base', 'child')", "false"},
        {"#PropertyGetGlobals('child')", "2"},
        {"#PropertyGetGlobals('grand')", "0"},
    });
    // The order of the list is left open: the script collects the sets as table keys and looks
    // both up. That works because a set has a single script object, so the one from SetOf is the
    // same key.
    EXPECT_EQ(
        Run1("local p = PropertyGetGlobals('child') local seen = {} for _, s in ipairs(p) do "
             "seen[s] = true end return tostring(seen[SetOf('base.prop')] and seen[SetOf('other.prop')])"),
        "true");
    // The same parent again, an ancestor, and a set that inherits from the
    // first (a loop) are all refused.
    Run("PropertyAddGlobal('child', 'base') PropertyAddGlobal('child', 'grand') PropertyAddGlobal('base', "
        "'child')");
    // Both counts are as before: child keeps base and other, and base still has only grand.
    EXPECT_EQ(Set("child.prop").GetNumParents(), 2);
    EXPECT_EQ(Set("base.prop").GetNumParents(), 1);
    // A new parent's keys are notified as changed in the set.
    Run("PropertyAddKeyCallback('other', 'g', f) PropertyAddGlobal('other', 'grand')");
    // other had no "g" when the callback was added. It now inherits the 1 from grand, and that
    // appearance counts as a change, which the log shows after the flush.
    EXPECT_EQ(Run1("return tostring(PropertyGet('other', 'g'))"), "1");
    PropertySet::FlushPendingCallbacks();
    EXPECT_EQ(Log(), "1;");
    // The nearer parent wins once moved to the front.
    EXPECT_EQ(Run1("return tostring(PropertyGet('child', 'both'))"), "1");
    Run("PropertyMoveGlobalToFront('child', 'other') PropertyMoveGlobalToFront('child', 'dest')");
    // The 2 comes from other, now searched first. The second move named dest, which is no parent
    // of child, and had no effect.
    EXPECT_EQ(Run1("return tostring(PropertyGet('child', 'both'))"), "2");
    Run("PropertyClearGlobals('child')");
    // With no parents left, "a" can no longer be read from child, as it never was a key of its
    // own.
    EXPECT_EQ(Set("child.prop").GetNumParents(), 0);
    EXPECT_EQ(Run1("return tostring(PropertyGet('child', 'a'))"), "nil");
}

// Removing a parent: without mode 1 the set's own keys that the parent
// defined go too ("shared" then shows the other parent's 30).
void ExpectParentRemoved(LuaPropertyTest& t, const char* values) {
    // "a" came only from base and is nil in any mode. "shared" tells the modes apart: 20 means
    // that child kept its own key, and 30 that it was removed with the parent and the value of
    // other shows instead.
    EXPECT_EQ(t.Run1("return tostring(PropertyGet('child', 'a')) .. ' ' .. tostring(PropertyGet('child', "
                     "'shared'))"),
              values);
    EXPECT_EQ(t.Set("child.prop").GetNumParents(), 1);
    EXPECT_EQ(t.Run1("return tostring(PropertyHasGlobal('child', 'base'))"), "false");
}

// Imports into dest, which holds b = 99 and a = 50: the values of b, shared,
// a and o afterwards and dest's parent count.
void ExpectImported(LuaPropertyTest& t, const char* values, int32_t parents) {
    // A key that does not exist appears as nil in the text, so "2 nil 50 nil" means that only b
    // was taken over: its 99 became 2, and a still has its 50.
    EXPECT_EQ(t.Run1("local t = {} for _, k in ipairs({'b', 'shared', 'a', 'o'}) do "
                     "t[#t + 1] = tostring(PropertyGet('dest', k)) end return table.concat(t, ' ')"),
              values);
    EXPECT_EQ(t.Set("dest.prop").GetNumParents(), parents);
}

// child has b = 2 and shared = 20 of its own. With parents, b overwrites the 99, while the
// inherited a = 1 may not replace the 50; o = 3 is new, and base, grand and other make three
// parents. The filter holds only "b", and it picks keys without supplying values: b becomes 2, not
// the filter's 0. A filter that does not load counts as none.
const WriteCase kParentCases[] = {
    {"RemoveWithoutMode", "PropertyRemoveGlobal('child', 'base')",
     [](LuaPropertyTest& t) { ExpectParentRemoved(t, "nil 30"); }},
    {"RemoveModeTwo", "PropertyRemoveGlobal('child', 'base', 2)",
     [](LuaPropertyTest& t) { ExpectParentRemoved(t, "nil 30"); }},
    {"RemoveOtherMode", "PropertyRemoveGlobal('child', 'base', 7)",
     [](LuaPropertyTest& t) { ExpectParentRemoved(t, "nil 30"); }},
    {"RemoveModeOneKeepsKeys", "PropertyRemoveGlobal('child', 'base', 1)",
     [](LuaPropertyTest& t) { ExpectParentRemoved(t, "nil 20"); }},
    // The source's own keys overwrite; its parents' keys only fill in, and
    // its ancestors become parents.
    {"ImportWithParents", "PropertyImportKeyValues('dest', 'child')",
     [](LuaPropertyTest& t) { ExpectImported(t, "2 20 50 3", 3); }},
    {"ImportLocal", "PropertyImportLocalKeyValues('dest', 'child')",
     [](LuaPropertyTest& t) { ExpectImported(t, "2 20 50 nil", 0); }},
    {"ImportLocalFiltered", "PropertyImportLocalKeyValues('dest', 'child', 'filter')",
     [](LuaPropertyTest& t) { ExpectImported(t, "2 nil 50 nil", 0); }},
    // With a filter only the filter itself could become a parent.
    {"ImportWithParentsFiltered", "PropertyImportKeyValues('dest', 'child', 'filter')",
     [](LuaPropertyTest& t) { ExpectImported(t, "2 nil 50 nil", 0); }},
    {"ImportFilterThatDoesNotLoad", "PropertyImportLocalKeyValues('dest', 'child', 'nosuch')",
     [](LuaPropertyTest& t) { ExpectImported(t, "2 20 50 nil", 0); }},
};

// A suite of its own because its test prepares dest before the script runs; the fixture itself
// adds nothing.
class LuaPropertyParents : public LuaPropertyWrites {};

TEST_P(LuaPropertyParents, RunAndCheck) {
    PropertySet& dest = Set("dest.prop");
    // These two keys make the collisions: "b" is one of child's own keys and "a" one that child
    // only inherits, and an import treats them differently.
    dest.SetKeyValue<int32_t>("b", 99);
    dest.SetKeyValue<int32_t>("a", 50);
    EXPECT_EQ(Run(GetParam().script), std::vector<std::string>{});
    GetParam().check(*this);
}
INSTANTIATE_TEST_SUITE_P(Sets, LuaPropertyParents, testing::ValuesIn(kParentCases), CaseName);

// A generated set gives none of its own keys; its parents still give theirs.
TEST_F(LuaPropertyTest, AGeneratedSourceGivesNoKeysOfItsOwn) {
    // Set on the loaded object, which Set keeps in memory, so the import functions find the flag
    // there.
    Set("child.prop").mPropertyFlags.Set(PropertySet::eGenerated);
    Run("PropertyImportLocalKeyValues('dest', 'child')");
    EXPECT_EQ(Set("dest.prop").GetKeyCount(), 0);
    Run("PropertyImportKeyValues('dest', 'child')");
    EXPECT_FALSE(Set("dest.prop").ExistKey(Symbol("b")));
    // The 10 is base's value. Child's own 20 would have won, had its keys not been passed over.
    EXPECT_EQ(propset_test::IntOf(Set("dest.prop"), Symbol("shared")), 10);
}

TEST_F(LuaPropertyTest, KeyCallbacksRunOnChangeOncePerFunctionAndKey) {
    PropertySet& child = Set("child.prop");
    // The same function twice (as a value and by name) is one callback; a
    // second key is a second one.
    Run("PropertyAddKeyCallback('child', 'b', f) PropertyAddKeyCallback('child', 'b', 'f') "
        "PropertyAddKeyCallback('child', 'shared', f)");
    // Two additions with the same function leave one callback, whether it was given as a value or
    // by its global name, so a value change is reported once.
    EXPECT_EQ(child.GetNumKeyCallbacks(Symbol("b")), 1);
    EXPECT_EQ(child.GetNumKeyCallbacks(Symbol("shared")), 1);
    Run("PropertySet('child', 'b', 5)");
    // PropertySet only records the change; the functions run when the pending callbacks are
    // flushed, so each step flushes before it reads the log.
    PropertySet::FlushPendingCallbacks();
    EXPECT_EQ(Log(), "5;");
    // An equal value calls nothing.
    Run("PropertySet('child', 'b', 5)");
    PropertySet::FlushPendingCallbacks();
    EXPECT_EQ(Log(), "5;");
    // The callback receives the key Symbol.
    Run("function h(k, v) log = log .. tostring(k == Sym('b')) end PropertyAddKeyCallback('child', 'b', h) "
        "PropertySet('child', 'b', 6)");
    PropertySet::FlushPendingCallbacks();
    // The log grows over the whole test. f adds "6;" first and h then adds "true" without a
    // semicolon, so the text also shows that the callbacks ran in the order in which they were
    // added.
    EXPECT_EQ(Log(), "5;6;true");
    ExpectAll({
        {"PropertyHasKeyCallback('child', 'b')", "true"},
        {"PropertyHasKeyCallback('child', 'b', f)", "true"},
        {"PropertyHasKeyCallback('child', 'b', 'f')", "true"},
        {"PropertyHasKeyCallback('child', 'b', g)", "false"},
        {"PropertyHasKeyCallback('child', 'a')", "false"},
    });
    // Clearing the callbacks through this function leaves them all.
    Run("PropertyClearKeyCallbacks('child', 'b')");
    // The two are f and h. To take callbacks away, a script has to remove them one by one or clear
    // the keys.
    EXPECT_EQ(child.GetNumKeyCallbacks(Symbol("b")), 2);
    Run("PropertyRemoveKeyCallback('child', 'b', 'f') PropertyRemoveKeyCallback('child', 'b', g)");
    // Only h is left. f was removed by name although it had been added as a value, and removing g,
    // which was never added, does nothing.
    EXPECT_EQ(child.GetNumKeyCallbacks(Symbol("b")), 1);
    EXPECT_EQ(Run1("return tostring(PropertyHasKeyCallback('child', 'b', f))"), "false");
    Run("PropertyRemoveKeyCallback('child', 'b', h)");
    EXPECT_EQ(Run1("return tostring(PropertyHasKeyCallback('child', 'b'))"), "false");
    // A key that does not exist yet still takes the callback.
    Run("PropertyAddKeyCallback('child', 'later', f) PropertyCreate('child', 'later', 'int', 8)");
    PropertySet::FlushPendingCallbacks();
    // The callback was waiting on a key that did not exist. Creating "later" with 8 counts as a
    // change and calls f with that value.
    EXPECT_EQ(Log(), "5;6;true8;");
    // Clearing the keys frees the callbacks.
    Run("PropertyClearKeys('child')");
    // "shared" had kept its callback since the start of the test; clearing the keys of the set is
    // what ends it.
    EXPECT_EQ(Run1("return tostring(PropertyHasKeyCallback('child', 'shared'))"), "false");
}

TEST_F(LuaPropertyTest, EngineCallbacksCountAndPatternsLeaveNoMark) {
    PropertySet& child = Set("child.prop");
    PropertySet& dest = Set("dest.prop");
    // A callback from the engine's side, not a script function. Asking whether the key has any
    // callback finds it, while asking for f does not.
    child.AddKeyCallback(Symbol("b"), new PropertyKeyFunction(&dest, Symbol("b")));
    ExpectAll({
        {"PropertyHasKeyCallback('child', 'b')", "true"},
        {"PropertyHasKeyCallback('child', 'b', f)", "false"},
    });
    // The mark stands for callbacks added by scripts only, so the engine's callback must not set
    // it.
    EXPECT_FALSE(child.mPropertyFlags.Test(PropertySet::eScriptCallbacks));
    // A name that names no global still gives a callback, which calls nothing.
    Run("PropertyAddKeyCallback('child', 'shared', 'nosuchfunction') PropertySet('child', 'shared', 1)");
    PropertySet::FlushPendingCallbacks();
    // The unknown name is accepted when it is added: it counts as a callback and sets the mark. At
    // the flush there is no function to call, so the log stays empty and no error is raised.
    EXPECT_EQ(child.GetNumKeyCallbacks(Symbol("shared")), 1);
    EXPECT_TRUE(child.mPropertyFlags.Test(PropertySet::eScriptCallbacks));
    EXPECT_EQ(Log(), "");
}

TEST_F(LuaPropertyTest, MultiKeyCallbacksFollowTheKeySourceAndAreRemovedTheSameWay) {
    PropertySet& child = Set("child.prop");
    // Writes one digit per key, in the order given, for the number of callbacks on it. "120011"
    // for the keys below reads as b 1, shared 2, a 0, g 0, o 1, both 1.
    const auto counts = [&child](std::initializer_list<const char*> keys) {
        std::string out;
        for (const char* key : keys)
            out += std::to_string(child.GetNumKeyCallbacks(Symbol(key)));
        return out;
    };
    const std::initializer_list<const char*> keys = {"b", "shared", "a", "g", "o", "both"};
    // Without a key source the set's own keys are used, and false leaves out the parents' keys, so
    // f lands on b and shared only.
    Run("PropertyAddMultiKeyCallback('child', nil, f, false)");
    EXPECT_EQ(counts(keys), "110000");
    // The keys come from other, but the callbacks are placed on child: g joins f on shared and is
    // new on o and both.
    Run("PropertyAddMultiKeyCallback('child', 'other', g, false)");
    EXPECT_EQ(counts(keys), "120011");
    // A source that does not load falls back to child itself, here with its parents' keys too. g
    // is already on shared, o and both and is not added twice, so only b, a and g go up.
    Run("PropertyAddMultiKeyCallback('child', 'nosuch', g)");
    EXPECT_EQ(counts(keys), "221111");
    // Removal picks its keys like adding does: g leaves the three keys of other and stays on b, a
    // and g.
    Run("PropertyRemoveMultiKeyCallback('child', 'other', g, false)");
    EXPECT_EQ(counts(keys), "211100");
    // The first call takes g off the inherited keys too. f was only ever placed on child's own
    // keys, so false is enough to find it everywhere.
    Run("PropertyRemoveMultiKeyCallback('child', nil, g) PropertyRemoveMultiKeyCallback('child', nil, f, "
        "false)");
    EXPECT_EQ(counts(keys), "000000");
}

}  // namespace luaproperty_test
