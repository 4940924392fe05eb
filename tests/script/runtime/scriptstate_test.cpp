// State set-up: the replaced globals, the 5.1 names, the embedded set-up
// chunk, module loading, the random functions and a second set-up.
#include <gtest/gtest.h>

#include <set>

#include "gameengine/core/math/random.h"
#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/script/runtime/functions/scriptfunctionlist.h"
#include "script/scripttest.h"

namespace {

using ScriptStateTest = ScriptTest;

TEST_F(ScriptStateTest, ReplacedAndAddedGlobals) {
    // Counts its own runs in a global and returns two values: the dofile row gets both, and the
    // require row sees the count stay at 1 after two calls.
    WriteScript("helper.lua", "helperLoaded = (helperLoaded or 0) + 1\nreturn 'helper', 7");
    WriteScript("global.lua", "return x");
    struct Case {
        const char* code;
        std::vector<std::string> results;
    };
    // All rows run in one state, so globals pass from row to row: the dofile row leaves
    // helperLoaded at 1, and the require row sets it back to 0 before counting. A row that reads x
    // sets it first as well.
    const Case cases[] = {
        // print and error return nothing, and the script goes on.
        {"local a = select('#', print('x')) local b = select('#', error('stop')) return a, b, 'after'",
         {"0", "0", "after"}},
        {"return debug.traceback('message', 1)", {""}},
        {"return type(unpack), type(loadstring), string.gfind == string.gmatch, math.mod == math.fmod",
         {"function", "function", "true", "true"}},
        {"return math.log10(1000)", {"3"}},
        {"return type(qvSetErrorOnGlobalCreation), type(qvAgttemptToWriteReadOnlyTable)",
         {"function", "function"}},
        {"return dofile('helper.lua')", {"helper", "7"}},
        {"return select(2, pcall(dofile, 'missing.lua'))",
         {"Couldn't open Data Stream for file: missing.lua"}},
        {"local f, e = loadfile('missing.lua') return tostring(f), e",
         {"nil", "Couldn't open Data Stream for file: missing.lua"}},
        // An explicit nil environment is the chunk's _ENV; none leaves it.
        {"x = 5 return loadfile('global.lua')()", {"5"}},
        {"x = 5 return pcall(loadfile('global.lua', nil))",
         {"false", "global.lua:1: attempt to index upvalue '_ENV' (a nil value)"}},
        {"x = 5 return loadfile('global.lua', {x = 9})()", {"9"}},
        {"helperLoaded = 0 return require('helper.lua'), require('helper.lua'), helperLoaded",
         {"helper", "helper", "1"}},
        {"return pcall(require, 'missing.lua')",
         {"false", "Couldn't open Data Stream for file: missing.lua"}},
        {"return #package.searchers", {"1"}},
        // A name that is not a string is the standard argument error in all three.
        {"local m = 'bad argument #1 to .*%(string expected, got table%)' "
         "return select(2, pcall(dofile, {})):match(m) ~= nil, select(2, pcall(loadfile, {})):match(m) ~= nil, "
         "select(2, pcall(require, {})):match(m) ~= nil",
         {"true", "true", "true"}},
        {"return type(loaded), loaded, sceneOpenedFromTool", {"boolean", "false", "false"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Run(c.code), c.results) << c.code;
}

// Without the 5.1 compatibility switches, the globals are the standard ones
// and the runtime's own, beside the registered functions.
TEST_F(ScriptStateTest, GlobalsAreTheStandardOnesAndTheRuntimes) {
    std::set<std::string> registered;
    // Collects the registered names from the linked lists, so a function added to a list needs no
    // change to the set below, while a global made any other way does.
    for (int32_t i = 0; i < ScriptFunctionLists::kListCount; ++i)
        for (const ScriptFunctionNode* n = ScriptFunctionLists::Get(i)->mpFirst; n; n = n->mpNext)
            registered.insert(n->mpName);
    std::set<std::string> others;
    lua_pushglobaltable(L);
    lua_pushnil(L);
    while (lua_next(L, -2)) {
        // The value goes and the key stays on top, because lua_next takes the previous key from
        // there to find the next one.
        lua_pop(L, 1);
        // Reads the key itself. lua_tostring turns a number key into a string in place, which
        // would upset lua_next, so this walk relies on the globals having string keys.
        if (!registered.count(lua_tostring(L, -1))) others.insert(lua_tostring(L, -1));
    }
    lua_settop(L, 0);
    const std::set<std::string> expected = {"_G",
                                            "_VERSION",
                                            "assert",
                                            "bit32",
                                            "collectgarbage",
                                            "coroutine",
                                            "debug",
                                            "dofile",
                                            "error",
                                            "getmetatable",
                                            "io",
                                            "ipairs",
                                            "load",
                                            "loadfile",
                                            "loadstring",
                                            "loaded",
                                            "math",
                                            "next",
                                            "os",
                                            "package",
                                            "pairs",
                                            "pcall",
                                            "print",
                                            "qvAgttemptToWriteReadOnlyTable",
                                            "qvSetErrorOnGlobalCreation",
                                            "rawequal",
                                            "rawget",
                                            "rawlen",
                                            "rawset",
                                            "require",
                                            "sceneOpenedFromTool",
                                            "select",
                                            "setmetatable",
                                            "string",
                                            "table",
                                            "tonumber",
                                            "tostring",
                                            "type",
                                            "unpack",
                                            "xpcall"};
    EXPECT_EQ(others, expected);
    EXPECT_EQ(Run("return module, table.maxn, table.unpack ~= nil, package.loaders, package.seeall"),
              (std::vector<std::string>{"nil", "nil", "true", "nil", "nil"}));
}

TEST_F(ScriptStateTest, MathRandom) {
    Random::ScriptGenerator() = Random();
    struct Case {
        const char* code;
        std::string result;
    };
    // No row depends on the sequence: it checks an error, a range, or an interval of one number,
    // where 5 to 5 can only give 5.
    const Case cases[] = {
        {"return select(2, pcall(math.random, 0))", "bad argument #1 to 'math.random' (interval is empty)"},
        {"return math.random(5, 5)", "5"},
        {"return select(2, pcall(math.random, 6, 5))",
         "bad argument #2 to 'math.random' (interval is empty)"},
        {"return select(2, pcall(math.random, 1, 2, 3))", "wrong number of arguments"},
        {"local v = math.random(3) return v >= 1 and v <= 3 and v == math.floor(v)", "true"},
        {"local v = math.random() return v >= 0 and v <= 1", "true"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Run1(c.code), c.result) << c.code;
}

TEST_F(ScriptStateTest, RandomSeedZeroReturnsToTheStartingSequence) {
    Random fresh;
    const uint32_t first = fresh.NextUInt();
    const uint32_t second = fresh.NextUInt();
    // Repeats the mapping of math.random(1000) by hand: the raw draw modulo 1000, plus 1, so 2999
    // gives 1000 and 3000 gives 1. The cast to int64_t holds a 32-bit draw without a sign change.
    const std::string expected =
        std::to_string(int64_t(first) % 1000 + 1) + " " + std::to_string(int64_t(second) % 1000 + 1);
    // Moves the shared generator off its start, so the first check fails if seed 0 leaves the
    // sequence where it stands.
    Run("math.random(10) math.random(10)");
    EXPECT_EQ(Run1("math.randomseed(0) return math.random(1000) .. ' ' .. math.random(1000)"), expected);
    // The same two numbers again show that the seed restarts the sequence each time.
    EXPECT_EQ(Run1("math.randomseed(0) return math.random(1000) .. ' ' .. math.random(1000)"), expected);
    Random seeded;
    // A seed other than 0 goes into the first of the four seed values, with the rest 0.
    seeded.SetSeed(77, 0, 0, 0);
    EXPECT_EQ(Run1("math.randomseed(77) return math.random(1000)"),
              std::to_string(int64_t(seeded.NextUInt()) % 1000 + 1));
}

TEST_F(ScriptStateTest, SecondSetUpLeavesNoGlobalAndRenewsReferences) {
    Run("leftover = 1 function Leftover() end");
    // Marks on the first state's tables, which the second must not show.
    lua_rawgeti(L, LUA_REGISTRYINDEX, ScriptManager::GetWeakObjectTableRef());
    lua_pushboolean(L, 1);
    lua_setfield(L, -2, "firstState");
    lua_pop(L, 1);
    const void* threadMetatable = ScriptManager::GetScriptThreadMetatable();
    ASSERT_NE(threadMetatable, nullptr);

    ScriptManager::StateInitialize(false, false);
    lua_State* fresh = ScriptManager::GetState();
    ASSERT_NE(fresh, nullptr);
    // The fixture works through L, so it has to follow the new state before Run or any stack call
    // below.
    L = fresh;
    EXPECT_EQ(Run("return leftover, Leftover"), (std::vector<std::string>{"nil", "nil"}));
    // The reference is asked for again: registry numbers belong to one state, and the old one
    // means nothing in the new registry.
    lua_rawgeti(L, LUA_REGISTRYINDEX, ScriptManager::GetWeakObjectTableRef());
    lua_getfield(L, -1, "firstState");
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_pop(L, 1);
    ASSERT_TRUE(lua_getmetatable(L, -1));
    lua_getfield(L, -1, "__mode");
    // Mode v makes the values weak, so an entry here does not keep its object from being
    // collected.
    EXPECT_STREQ(lua_tostring(L, -1), "v");
    lua_settop(L, 0);
    // Each key reference must lead to the string of the same index in kKeyNames; a shift between
    // references and names would show here.
    for (int32_t i = 0; i < ScriptManager::kKeyCount; ++i) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, ScriptManager::GetKeyRef(i));
        EXPECT_STREQ(lua_tostring(L, -1), ScriptManager::kKeyNames[i]);
        lua_pop(L, 1);
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, ScriptManager::GetScriptObjectKeyRef());
    EXPECT_STREQ(lua_tostring(L, -1), "__ScriptObject");
    lua_pop(L, 1);
    EXPECT_NE(ScriptManager::GetScriptThreadMetatable(), nullptr);
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(ScriptStateTest, PreferenceScriptsRunWhenNamedAndPresent) {
    // Each script appends its own digit, so the text shows both whether it ran and in which order:
    // "12" means prefs1.lua first.
    WriteScript("prefs1.lua", "prefsOrder = (prefsOrder or '') .. '1'");
    WriteScript("prefs2.lua", "prefsOrder = (prefsOrder or '') .. '2'");
    PropertySet prefs;
    // The hooks below are lambdas without captures, so they reach the property set and the counter
    // through statics. Both are set on each run, as statics outlive the test body.
    static PropertySet* sPrefs;
    static int languages;
    sPrefs = &prefs;
    languages = 0;
    prefs.GetKeyInfo(Symbol(ScriptManager::kPrefsScriptKey), nullptr, nullptr, PropertySet::eKey_Create);
    PropertySet::KeyInfo* first = prefs.FindLocalKey(Symbol(ScriptManager::kPrefsScriptKey));
    ASSERT_NE(first, nullptr);
    String one("prefs1.lua");
    first->SetValue(&prefs, &one, GetMetaClassDescription<String>());
    PropertySet::KeyInfo* second = nullptr;
    prefs.GetKeyInfo(Symbol(ScriptManager::kPrefsScript2Key), &second, nullptr, PropertySet::eKey_Create);
    ASSERT_NE(second, nullptr);
    String two("prefs2.lua");
    second->SetValue(&prefs, &two, GetMetaClassDescription<String>());
    ScriptHooks::SetPreferencesSource([]() { return sPrefs; });
    ScriptHooks::SetApplyGameLanguage([]() { ++languages; });

    ScriptManager::StateInitialize(true, true);
    L = ScriptManager::GetState();
    EXPECT_EQ(Run1("return prefsOrder"), "12");
    EXPECT_EQ(languages, 1);

    // A name no location holds is skipped; the language is applied anyway.
    String gone("gone.lua");
    first->SetValue(&prefs, &gone, GetMetaClassDescription<String>());
    second->SetValue(&prefs, &gone, GetMetaClassDescription<String>());
    ScriptManager::StateInitialize(true, true);
    L = ScriptManager::GetState();
    // nil and not "12": the globals of the earlier state are gone, and neither script ran in this
    // one.
    EXPECT_EQ(Run1("return prefsOrder"), "nil");
    EXPECT_EQ(languages, 2);
    // The hooks go first, because prefs ends with this function and sPrefs would then point at
    // nothing alive. The last set-up then runs without them and leaves a plain state behind.
    ScriptHooks::SetPreferencesSource(nullptr);
    ScriptHooks::SetApplyGameLanguage(nullptr);
    ScriptManager::StateInitialize(false, false);
    L = ScriptManager::GetState();
}

TEST_F(ScriptStateTest, ProjectScriptErrorsAreDropped) {
    // error returns like any other call in this runtime, so the script goes on and it is the call
    // of the nil nosuch that stops it. What ran before stays in effect, as projectRan shows.
    WriteScript("_project.lua", "projectRan = true error('ignored') nosuch()");
    ScriptManager::RunProjectScript();
    EXPECT_EQ(Run1("return projectRan"), "true");
    WriteScript("_project.lua", "nosuch()");
    ScriptManager::RunProjectScript();
    EXPECT_EQ(lua_gettop(L), 0);
}

using ScriptStateDeathTest = ScriptTest;

TEST_F(ScriptStateDeathTest, PanicLogsTheMessageBeforeTheProcessEnds) {
    // The threadsafe style starts the test program anew for the child instead of going on from a
    // fork, which matters once other threads may exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // lua_error outside a protected call ends in the panic handler, which logs before Lua aborts
    // the process. The child has to die and its stderr match the text, while the parent keeps its
    // state and goes on.
    EXPECT_DEATH(
        {
            lua_pushstring(L, "raised outside any protected call");
            lua_error(L);
        },
        "script: unprotected Lua error, ending the process: raised outside any protected call");
}

}  // namespace
