// Registration lists: the order of linking and installation, the table
// list, the 1,463 published names, the stubs of functions not built yet,
// and the names after a reset.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <string>

#include <lualib.h>

#include "gameengine/core/base/memory.h"
#include "gameengine/script/runtime/functions/scriptfunctionlist.h"
#include "gameengine/script/stubs/scriptfunctionstubs.h"
#include "script/scripttest.h"

namespace {

// Functions per list, in installation order.
constexpr int32_t kListCounts[ScriptFunctionLists::kListCount] = {
    3,  12, 104, 9,  5,  26, 11, 5,  9,  20, 31, 23, 58, 49, 22, 164, 38, 32, 42, 21, 9,  7,
    47, 25, 17,  30, 15, 2,  8,  77, 17, 7,  8,  5,  10, 18, 12, 6,   4,  41, 5,  5,  11, 99,
    20, 24, 4,   91, 5,  6,  18, 1,  2,  24, 2,  7,  2,  7,  1,  5,   6,  20, 11, 38};

// Lua C functions get no context but the state, so the calls are counted in globals. A test that
// uses them zeroes them first.
int gCalls[3];
// The comma operator counts the call and then gives 0, which tells Lua that the function returns
// no values.
int CallA(lua_State*) { return ++gCalls[0], 0; }
int CallB(lua_State*) { return ++gCalls[1], 0; }
int CallC(lua_State*) { return ++gCalls[2], 0; }

using ScriptFunctionListTest = ScriptTest;

// Passes the list's index along with the node, because the entries of list 0 live in a Lua table
// and the others are globals. It walks the lists as they stand and does not link them itself.
template <class Visit>
void ForEachNode(Visit visit) {
    for (int32_t i = 0; i < ScriptFunctionLists::kListCount; ++i)
        for (const ScriptFunctionNode* n = ScriptFunctionLists::Get(i)->mpFirst; n; n = n->mpNext)
            visit(i, n);
}

TEST_F(ScriptFunctionListTest, ModuleOrderIsReversedByLinkingAndInstallsEveryName) {
    gCalls[0] = gCalls[1] = gCalls[2] = 0;
    // A list stores the addresses of these nodes and chains them through their own mpNext, so the
    // nodes have to outlive the list.
    ScriptFunctionNode a(&CallA, "ListTestA"), b(&CallB, "ListTestB"), c(&CallC, "ListTestC");
    ScriptFunctionList list;
    list.Link(a);
    list.Link(b);
    list.Link(c);
    // Link puts a node at the front. Linking a, b, c gives the chain c, b, a, and the node linked
    // first ends it with a null mpNext.
    ASSERT_EQ(list.mpFirst, &c);
    EXPECT_EQ(c.mpNext, &b);
    EXPECT_EQ(b.mpNext, &a);
    EXPECT_EQ(a.mpNext, nullptr);
    ScriptManager::RegisterFunctionList(list);
    // An empty list has no first node, and registering it must simply do nothing.
    ScriptManager::RegisterFunctionList(ScriptFunctionList());
    EXPECT_EQ(Run("ListTestA() ListTestB() ListTestC() return type(ListTestA)"),
              std::vector<std::string>{"function"});
    EXPECT_EQ(gCalls[0] + gCalls[1] + gCalls[2], 3);
}

TEST_F(ScriptFunctionListTest, ListsCountsAndTargets) {
    ScriptFunctionLists::LinkAll();
    int32_t total = 0;
    for (int32_t i = 0; i < ScriptFunctionLists::kListCount; ++i) {
        const ScriptFunctionList* list = ScriptFunctionLists::Get(i);
        EXPECT_EQ(list->Count(), kListCounts[i]) << "list " << i + 1;
        // Only list 0 names a table; a null table name means that the functions become globals.
        EXPECT_EQ(list->mpTableName != nullptr, i == 0) << "list " << i + 1;
        total += list->Count();
    }
    // The total is also the sum of kListCounts, so a function added to a list needs its count
    // there and the totals in this file changed together.
    EXPECT_EQ(total, 1463);
    EXPECT_STREQ(ScriptFunctionLists::Get(0)->mpTableName, "table");
    // Valid indexes run from 0 to 63; one past the end gives null.
    EXPECT_EQ(ScriptFunctionLists::Get(64), nullptr);
    // The functions of list 0 are reachable as fields of table only, so their bare names must stay
    // nil as globals.
    EXPECT_EQ(Run("return type(table.contains), type(table.find), type(table.getn), contains, find, getn"),
              (std::vector<std::string>{"function", "function", "function", "nil", "nil", "nil"}));
    // The misspelt names are published apart and do what the right ones do.
    EXPECT_EQ(Run("return type(gic), type(pgdg), type(pgds), type(FileSetExtention), "
                  "FileSetExtention == FileSetExtension"),
              (std::vector<std::string>{"function", "function", "function", "function", "true"}));
}

TEST_F(ScriptFunctionListTest, NamesAreUniqueAndNoneIsAStandardName) {
    std::set<std::string> standard;
    // A state with nothing but the standard libraries supplies the names to avoid, so the list
    // follows the Lua library the test is built with.
    lua_State* plain = luaL_newstate();
    luaL_openlibs(plain);
    for (const char* table : {"_G", "table"}) {
        lua_getglobal(plain, table);
        lua_pushnil(plain);
        while (lua_next(plain, -2)) {
            // Dropping the value leaves the key on top, where lua_next needs it for the following
            // step. Only string keys are read as text, since lua_tostring would change a number
            // key in place and confuse the traversal.
            lua_pop(plain, 1);
            if (lua_type(plain, -1) == LUA_TSTRING) standard.insert(lua_tostring(plain, -1));
        }
        lua_pop(plain, 1);
    }
    lua_close(plain);
    // These are added by hand to the names gathered above, so a published function may not take
    // one of them either. A name that is already in the set does no harm.
    for (const char* own : {"unpack", "loadstring", "loaded", "sceneOpenedFromTool",
                            "qvSetErrorOnGlobalCreation", "qvAgttemptToWriteReadOnlyTable"})
        standard.insert(own);
    // With an empty or nearly empty set the clash check below would pass without testing anything.
    ASSERT_GT(standard.size(), 30u);

    std::set<std::string> names;
    ForEachNode([&](int32_t, const ScriptFunctionNode* node) {
        // insert reports false for a name it already holds, so a name published twice fails here,
        // even when the two stand in different lists.
        EXPECT_TRUE(names.insert(node->mpName).second) << node->mpName;
        EXPECT_EQ(standard.count(node->mpName), 0u) << node->mpName;
    });
    EXPECT_EQ(names.size(), 1463u);
}

TEST_F(ScriptFunctionListTest, LinkingAllocatesNothing) {
    const int64_t before = Memory::GetAllocatedBytes();
    ScriptFunctionLists::LinkAll();
    // The second call shows that linking again costs no memory either: the nodes carry their own
    // links, so linking only has to set pointers.
    ScriptFunctionLists::LinkAll();
    EXPECT_EQ(Memory::GetAllocatedBytes(), before);
}

TEST_F(ScriptFunctionListTest, EveryNameIsBackAfterAResetBoundToItsFunction) {
    ScriptManager::StateInitialize(false, false);
    ScriptManager::Shutdown();
    ScriptManager::StateInitialize(false, false);
    // The fixture's L still points at the state that was shut down, so it must be fetched again
    // before it is used.
    L = ScriptManager::GetState();
    int32_t checked = 0;
    ForEachNode([&](int32_t list, const ScriptFunctionNode* node) {
        if (list == 0) {
            lua_getglobal(L, "table");
            lua_getfield(L, -1, node->mpName);
        } else {
            lua_getglobal(L, node->mpName);
        }
        // lua_tocfunction gives null for a value that is not a C function, so a name that did not
        // come back fails as well as one bound to the wrong function.
        EXPECT_EQ(lua_tocfunction(L, -1), node->mpFunction) << node->mpName;
        // Clears one value for a global and two for a table entry, so the stack does not grow over
        // the 1,463 names.
        lua_settop(L, 0);
        ++checked;
    });
    EXPECT_EQ(checked, 1463);
}

// A function bound while the state is open replaces what the state
// registered for it, in the table list and among the globals, but not a value
// the scripts have put there since.
TEST_F(ScriptFunctionListTest, ABindingReachesTheOpenStateButNotAScriptsValue) {
    gCalls[0] = gCalls[1] = gCalls[2] = 0;
    ScriptFunctionNode global(&CallA, "ListTestOpenGlobal"), entry(&CallA, "ListTestOpenEntry"),
        replaced(&CallA, "ListTestOpenReplaced");
    ScriptFunctionList globals, table("table");
    globals.Link(global);
    globals.Link(replaced);
    table.Link(entry);
    ScriptManager::RegisterFunctionList(globals);
    ScriptManager::RegisterFunctionList(table);
    // The script puts a function of its own over the registered one. The replacement below finds
    // that value instead of CallA and must leave it alone.
    Run("ListTestOpenReplaced = function() return 'script' end");
    // The cast gives both elements one type, without which the list in the loop would not compile.
    // The loops try three names in two places, and only two of the six pairs hold CallA.
    // ListTestOpenEntry, for one, is no global and must not become one.
    for (const char* tableName : {static_cast<const char*>(nullptr), "table"})
        for (const char* name : {"ListTestOpenGlobal", "ListTestOpenEntry", "ListTestOpenReplaced"})
            ScriptManager::ReplaceRegisteredFunction(tableName, name, &CallA, &CallB);
    EXPECT_EQ(Run("ListTestOpenGlobal() table.ListTestOpenEntry() return ListTestOpenReplaced(), "
                  "type(ListTestOpenEntry)"),
              (std::vector<std::string>{"script", "nil"}));
    EXPECT_EQ(gCalls[0], 0);
    // One call came through the global and one through the table entry, both now bound to CallB.
    EXPECT_EQ(gCalls[1], 2);
    // Replacing what the state does not hold changes nothing.
    ScriptManager::ReplaceRegisteredFunction(nullptr, "ListTestOpenGlobal", &CallA, &CallC);
    Run("ListTestOpenGlobal()");
    EXPECT_EQ(gCalls[1], 3);
    EXPECT_EQ(gCalls[2], 0);
}

// A state of the runtime alone has no input mappers: its reset calls no stub.
TEST_F(ScriptFunctionListTest, AResetWithoutTheShellCallsNoStub) {
    // Proves first that this name is still a stub. Were it a built function, the reset could call
    // it without logging and the check of the log would mean nothing.
    ASSERT_TRUE(ScriptFunctionLists::IsStubName("InputMapperDeactivateAll"));
    EXPECT_FALSE(ScriptFunctionLists::IsStubName("ListTestNoSuchName"));
    script_stubs::ResetReports();
    testing::internal::CaptureStderr();
    ScriptManager::Shutdown();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.find("not implemented"), std::string::npos) << log;
    // The test has closed the fixture's state, so a new one is opened and L is pointed at it
    // before the fixture tears down.
    ScriptManager::StateInitialize(false, false);
    L = ScriptManager::GetState();
}

// The names still bound to stubs; the file only shrinks as functions are built.
TEST_F(ScriptFunctionListTest, StubsAreTheListedNames) {
    // The environment variable QV_TEST_DATA must name the test data directory; without it the test
    // fails here and does not skip.
    const char* data = std::getenv("QV_TEST_DATA");
    ASSERT_NE(data, nullptr);
    std::ifstream file(std::string(data) + "/script/stubs.txt");
    ASSERT_TRUE(file.good());
    std::set<std::string> listed;
    for (std::string line; std::getline(file, line);)
        if (!line.empty()) listed.insert(line);
    std::set<std::string> stubs;
    ForEachNode([&](int32_t, const ScriptFunctionNode* node) {
        if (ScriptFunctionLists::IsStub(node)) stubs.insert(node->mpName);
    });
    // The sets must match in both directions: a function that has been built must leave the file,
    // and a new stub must be entered in it. The count below has to follow.
    EXPECT_EQ(stubs, listed);
    EXPECT_EQ(stubs.size(), 1210u);

    // A stub logs once a process; an earlier test (or run) may have called it.
    script_stubs::ResetReports();
    testing::internal::CaptureStderr();
    // select('#', ...) counts the values a call returns, so the stub returns nothing at all, not
    // even nil, with or without arguments.
    EXPECT_EQ(Run("return select('#', AgentCreate('x')), select('#', AgentCreate())"),
              (std::vector<std::string>{"0", "0"}));
    const std::string log = testing::internal::GetCapturedStderr();
    // The first and the last place where the message occurs are the same, so it was logged at most
    // once for two calls. Both are npos when it is absent, which is why the next check is needed
    // too.
    EXPECT_EQ(log.find("not implemented: AgentCreate"), log.rfind("not implemented: AgentCreate"));
    EXPECT_NE(log.find("not implemented: AgentCreate"), std::string::npos);
}

}  // namespace
