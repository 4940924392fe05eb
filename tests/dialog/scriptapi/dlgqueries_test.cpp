// The dialog graph's node queries from Lua on a small graph: a chain head,
// a marker, a choices node with a pre-choice, two choices and a post-choice,
// a conditional with one case and a jump into a second dialog; a second
// folder holds the tool-only chains the chain-head listing leaves out unless
// named. Node tables, links across a chain head, child keys, jump targets,
// the evaluations ahead, collections, unknown classes, a dialog that does not
// load and the dialog manager gone; every query releases its temporaries.
#include <gtest/gtest.h>

#include <lauxlib.h>
#include <lua.h>

#include <memory>
#include <string>
#include <vector>

#include "gameengine/dialog/nodes/conversation/dlgnodechoices.h"
#include "gameengine/dialog/scriptapi/dlgscript.h"
#include "gameengine/script/runtime/functions/scriptcall.h"
#include "gameengine/script/runtime/scriptmanager.h"
#include "dialog/organizertest.h"

namespace dlgqueries_test {

using namespace dlgtest;
using namespace organizertest;

// Runs short Lua scripts against two small dialog graphs and compares the text of what the queries
// return. SetUp binds the query functions, lets the base fixture make the script state, then
// builds the graphs and publishes them to Lua as QD and TD. The Lua helper runs a chunk on that
// state and turns its results into strings, so tables of cases can hold plain expected text. Later
// tests change the shared setup on purpose: they hide a choice, play a node or destroy the
// manager.
constexpr uint64_t kToolFolder = 0xA44D9548BC1709DCull;

// Builds the text form in which scripts receive a node id. DlgFindNode takes the same text in
// place of a name, which is how a folder child such as "head" is reached.
std::string IdText(const char* name) { return "dlg_id: " + std::to_string(Id(name).mID.GetCRC()); }
std::string Crc(const char* name) { return std::to_string(Symbol(name).GetCRC()); }

// TypeCrc(v): the decimal value of a Symbol, else "no symbol".
int TypeCrc(lua_State* L) {
    // The text is copied into a C++ string before the stack is cleared, so it does not depend on a
    // stack slot. A decimal string also keeps every digit of a large value, and it matches what
    // Crc builds on the C++ side.
    const std::string text =
        ScriptManager::IsSymbol(L, 1) ? std::to_string(ScriptManager::GetSymbolFromStack(L, 1).GetCRC()) : "no symbol";
    lua_settop(L, 0);
    lua_pushstring(L, text.c_str());
    return 1;
}

// Lets a script name the folder by its symbol value, as the folder was made from a number and not
// from text.
int ToolFolder(lua_State* L) {
    ScriptManager::PushSymbol(L, Symbol(kToolFolder));
    return 1;
}

// The tables the registry holds (a context that stays alive keeps one).
int RegistryTables(lua_State* L) {
    int count = 0;
    // A nil key asks lua_next for the first pair of the table.
    lua_pushnil(L);
    while (lua_next(L, LUA_REGISTRYINDEX)) {
        if (lua_type(L, -1) == LUA_TTABLE) ++count;
        // Pops the value and leaves the key, which the next lua_next call needs to go on from.
        lua_pop(L, 1);
    }
    return count;
}

// Adds the two graphs and the Lua helpers to the organizer fixture. Tests reach nodes by the names
// given in SetUp, so renaming a node there means changing the expected texts too.
class DlgQueriesTest : public OrganizerTest {
protected:
    void SetUp() override {
        // Before the fixture's script state is made, which takes them.
        DlgScript::BindScriptFunctions();
        OrganizerTest::SetUp();
        L = ScriptManager::GetState();
        lua_register(L, "TypeCrc", &TypeCrc);
        lua_register(L, "ToolFolder", &ToolFolder);
        queries = std::make_unique<Graph>("queries.dlog");
        elsewhere = std::make_unique<Graph>("there.dlog");
        Graph& graph = *queries;
        Graph& there = *elsewhere;

        // The second dialog holds the jump's target and one marker after it.
        there.Chain({there.Add<DlgNodeMarker>("arrival"), there.Add<DlgNodeMarker>("onward")});
        auto* ask = graph.Add<DlgNodeChoices>("ask");
        auto* cond = graph.Add<DlgNodeConditional>("cond");
        DlgNodeJump* jumper = AddJump(graph, "jumper", DlgNodeJump::eJumpAndExecute, "arrival");
        // The target name alone would not say which dialog it belongs to; the handle points the
        // jump at the second graph.
        jumper->mhJumpToDlg = there.handle;
        graph.Chain({graph.Add<DlgNodeMarker>("intro"), ask, cond, jumper}, "head");
        AddChild<DlgChoicesChildPre>(graph, ask, ask->mPreChoice, "pre", {graph.Add<DlgNodeText>("pre text")});
        AddChild<DlgChoice>(graph, ask, ask->mChoices, "pick a", {graph.Add<DlgNodeExchange>("ex a")});
        // Kept so that a test can give this choice a visibility condition.
        pickB = AddChild<DlgChoice>(graph, ask, ask->mChoices, "pick b", {graph.Add<DlgNodeExchange>("ex b")});
        AddChild<DlgChoicesChildPost>(graph, ask, ask->mPostChoice, "post", {graph.Add<DlgNodeText>("post text")});
        AddChild<DlgConditionalCase>(graph, cond, cond->mCases, "case one", {graph.Add<DlgNodeMarker>("in case")});

        // The graph builds into its current folder. That folder is swapped for the tool folder
        // while one chain is added and then put back, so the graph is left with its main folder as
        // current.
        DlgFolder* main = graph.folder;
        graph.folder = graph.dlg->AddFolder(Symbol(kToolFolder), Id("tool folder"), false);
        graph.Chain({graph.Add<DlgNodeMarker>("tool marker")}, "tool chain");
        graph.folder = main;
        // The graphs are in the handle table only: scripts name them by
        // their handles' script objects.
        LuaPushHandleScriptObject(L, graph.handle);
        lua_setglobal(L, "QD");
        LuaPushHandleScriptObject(L, there.handle);
        lua_setglobal(L, "TD");
    }

    void TearDown() override {
        // Released here and not left to the member destructors, which would run only after the
        // base TearDown has taken down the fixture's services.
        queries.reset();
        elsewhere.reset();
        OrganizerTest::TearDown();
    }

    // Runs a chunk and returns its results as text. A load or run error comes back as one string
    // starting with "error: ", so a broken script fails the comparison and shows its message.
    std::vector<std::string> Lua(const std::string& text) {
        // The results lie above this mark, and restoring it at the end leaves the stack as it was
        // found, on errors too.
        const int top = lua_gettop(L);
        std::vector<std::string> out;
        // When loading fails the call is skipped; in both failures the error value is on top of
        // the stack, where the next line reads it.
        if (luaL_loadstring(L, text.c_str()) != LUA_OK || lua_pcallk(L, 0, LUA_MULTRET, 0, 0, nullptr) != LUA_OK) {
            out.push_back(std::string("error: ") + (lua_tostring(L, -1) ? lua_tostring(L, -1) : "?"));
        } else {
            for (int i = top + 1; i <= lua_gettop(L); ++i)
                out.push_back(ScriptManager::ToString(L, i).c_str());
        }
        lua_settop(L, top);
        return out;
    }
    // Looks at the first result only: "return #t, id(t[1])" is compared by its count alone. A
    // script that returns nothing gives "(none)", which keeps it apart from one that returns nil.
    std::string Lua1(const std::string& text) {
        const std::vector<std::string> out = Lua(text);
        return out.empty() ? std::string("(none)") : out[0];
    }

    // Made once the handle table is set up.
    std::unique_ptr<Graph> queries;
    std::unique_ptr<Graph> elsewhere;
    DlgChoice* pickB = nullptr;
    lua_State* L = nullptr;
};

TEST_F(DlgQueriesTest, QueriesWalkTheGraphAndDescribeWhatTheyFind) {
    // Every line runs with D naming the dialog; the keys of a table come
    // back sorted and joined.
    const std::string prologue =
        "local D = QD\n"
        "local function keys(t) if not t then return 'nil' end local k = {} "
        "for key in pairs(t) do k[#k + 1] = tostring(key) end table.sort(k) return table.concat(k, ',') end\n"
        "local function id(t) return t and t['Node ID'] or 'nil' end\n";
    // These are owning strings, since many scripts and results are joined from ids at run time.
    struct Case {
        std::string mpScript;
        std::string mResult;
    };
    // Expected keys appear in sorted order because pairs promises none; numeric keys are turned
    // into text and sort before the named ones, as in "1,2,PostChoice,PreChoice". A missing table
    // or node is turned into "nil" by the prologue's functions. The row testing NodeID against
    // 'Node ID' returns the key list only if both fields agree, and "false" otherwise. Rows with
    // "select('#', ...)" count the values returned, which tells an empty return from a nil one.
    const Case cases[] = {
        {"return id(DlgFindNode(D, 'ask'))", IdText("ask")},
        {"local t = DlgFindNode(D, 'ask') return t.NodeID == t['Node ID'] and keys(t)", "Dlog,Node ID,NodeID,Type"},
        {"return DlgFindNode(D, '" + IdText("ask") + "')['NodeID']", IdText("ask")},
        {"return TypeCrc(DlgFindNode(D, 'ask').Type)", Crc("Choices")},
        {"return TypeCrc(DlgFindNode(D, 'cond').Type)", Crc("Conditional")},
        {"return TypeCrc(DlgFindNode(D, 'pick a').Type)", Crc("Choice")},
        {"return TypeCrc(DlgFindNode(D, 'pre').Type)", Crc("Pre-Choice")},
        {"return TypeCrc(DlgFindNode(D, 'post').Type)", Crc("Post-Choice")},
        {"return TypeCrc(DlgFindNode(D, 'case one').Type)", Crc("Case")},
        {"return TypeCrc(DlgFindNode(D, '" + IdText("head") + "').Type)", Crc("Folder Child")},
        {"return id(DlgFindNode(D, 'head'))", "nil"},  // names find the children of nodes only
        {"return id(DlgFindNode(D, 'no such node'))", "nil"},
        // Links: the first node's previous object is the child heading its
        // chain; the child's next is the first node again.
        {"return id(DlgNodeGetPrevNode(D, 'intro'))", IdText("head")},
        {"return id(DlgNodeGetNextNode(D, '" + IdText("head") + "'))", IdText("intro")},
        {"return id(DlgNodeGetNextNode(D, 'intro'))", IdText("ask")},
        {"return id(DlgNodeGetPrevNode(D, 'cond'))", IdText("ask")},
        {"return id(DlgNodeGetPrevNode(D, '" + IdText("head") + "'))", "nil"},
        {"return id(DlgNodeGetNextNode(D, 'jumper'))", "nil"},
        {"return id(DlgNodeGetNextNode(D, 'pick b'))", IdText("ex b")},
        {"return id(DlgNodeGetParentNode(D, 'pick b'))", IdText("ask")},
        {"return id(DlgNodeGetParentNode(D, 'case one'))", IdText("cond")},
        {"return id(DlgNodeGetParentNode(D, 'ask'))", "nil"},
        // Children.
        {"return keys(DlgNodeGetChildNodes(D, 'ask'))", "1,2,PostChoice,PreChoice"},
        {"local t = DlgNodeGetChildNodes(D, 'ask') return id(t[1]), id(t[2]), id(t.PreChoice), id(t.PostChoice)",
         IdText("pick a")},
        {"local t = DlgNodeGetChildNodes(D, 'ask') return id(t[2]) .. id(t.PreChoice) .. id(t.PostChoice)",
         IdText("pick b") + IdText("pre") + IdText("post")},
        {"return keys(DlgNodeGetChildNodes(D, 'cond'))", "1"},
        {"return keys(DlgNodeGetChildNodes(D, 'intro'))", "nil"},
        {"return keys(DlgNodeGetChildNodes(D, 'pick a'))", "nil"},
        // Jumps: the target in the other dialog, whose script object is Dlog.
        {"return id(DlgNodeGetJumpTarget(D, 'jumper'))", IdText("arrival")},
        {"return DlgNodeGetJumpTarget(D, 'jumper').Dlog == DlgFindNode(TD, 'arrival').Dlog "
         "and DlgNodeGetJumpTarget(D, 'jumper').Dlog ~= DlgFindNode(D, 'ask').Dlog",
         "true"},
        {"return id(DlgNodeGetJumpTarget(D, 'ask'))", "nil"},
        // Evaluations ahead and collections.
        {"return id(DlgEvaluateToNode(D, 'intro', 'Choices'))", IdText("ask")},
        {"return id(DlgEvaluateToNode(D, 'intro', 'NoSuchType'))", "nil"},
        {"return id(DlgEvaluateToNodeMultiType(D, 'intro', 'NoSuchType', 'Choices'))", IdText("ask")},
        {"return id(DlgEvaluateToNodeMultiType(D, 'intro', 'NoSuchType'))", "nil"},
        {"return id(DlgEvaluateToNode(D, 'case one', 'Marker'))", IdText("in case")},
        {"return id(DlgEvaluateToNode(D, 'no such node', 'Marker'))", "nil"},
        {"return id(DlgEvaluateGetNextChore(D, 'intro'))", "nil"},
        {"local t = DlgCollectNodesOfType(D, 'case one', 'Marker') return #t, id(t[1])", "1"},
        {"return id(DlgCollectNodesOfType(D, 'case one', 'Marker')[1])", IdText("in case")},
        {"return keys(DlgCollectNodesOfType(D, 'case one', 'Choices'))", "nil"},
        {"return keys(DlgCollectNodesOfType(D, 'intro', 'NoSuchType'))", "nil"},
        {"return select('#', DlgCollectAllNodesInChain(D, 'intro')), DlgCollectAllNodesInChain(D, 'intro')", "1"},
        {"return tostring(DlgCollectAllNodesInChain(D, 'intro', 1, 2))", "nil"},
        {"return DlgObjectLeadsToUnplayedNode('Marker', D, 'case one')", "true"},
        {"return DlgObjectLeadsToUnplayedNode('NoSuchType', D, 'case one')", "false"},
        {"return DlgObjectLeadsToUnplayedNode('Marker', D, 'case one', -1)", "false"},
        {"return DlgObjectLeadsToUnplayedNode('Marker', 'nothing.dlog', 'case one')", "false"},
        // Chain heads: the tool-only folder only when named.
        {"local t = DlgGetChainHeadNodes(D) return #t, t[1]", "1"},
        {"return DlgGetChainHeadNodes(D)[1]", IdText("intro")},
        {"local t = DlgGetChainHeadNodes(D, ToolFolder()) return #t .. ' ' .. t[1]", "1 " + IdText("tool marker")},
        {"return #DlgGetChainHeadNodes(D, 'no such folder')", "0"},
        {"local t = DlgGetChainHeadNodes(D, nil) return #t .. ' ' .. t[1]", "1 " + IdText("intro")},
        {"local t = DlgGetChainHeadNodes(D, '') return #t .. ' ' .. t[1]", "1 " + IdText("intro")},
        {"return select('#', DlgGetChainHeadNodes('nothing.dlog'))", "0"},
        {"return id(DlgFindNode('nothing.dlog', 'ask'))", "nil"},
    };
    // The prologue is put before each script because its functions are local to a chunk and are
    // gone when the chunk ends.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpScript);
        EXPECT_EQ(Lua1(prologue + c.mpScript), c.mResult);
    }
    EXPECT_EQ(manager->GetNumInstances(), 0) << "no search leaves a run behind";
}

TEST_F(DlgQueriesTest, TheVisibleOnlyFlagLeavesOutInvisibleChildrenWhenItIsTheThirdOfThree) {
    // The condition is a script that gives false, so the second choice is invisible while the
    // first has no condition set.
    pickB->mVisCond.mScriptVisCond = "return false";
    const std::string keys =
        "local function keys(t) if not t then return 'nil' end local k = {} "
        "for key in pairs(t) do k[#k + 1] = tostring(key) end table.sort(k) return table.concat(k, ',') end\n";
    // Key 2 drops out, while the pre-choice and post-choice children stay in the table.
    EXPECT_EQ(Lua1(keys + "return keys(DlgNodeGetChildNodes(QD, 'ask', true))"), "1,PostChoice,PreChoice");
    EXPECT_EQ(Lua1("return DlgNodeGetChildNodes(QD, 'ask', true)[1]['Node ID']"), IdText("pick a"));
    EXPECT_EQ(Lua1(keys + "return keys(DlgNodeGetChildNodes(QD, 'ask', true, 1))"),
              "1,2,PostChoice,PreChoice")
        << "a fourth argument: the flag is not read";
    // Passing false gives the same full set as a call that asks for no filtering.
    EXPECT_EQ(Lua1(keys + "return keys(DlgNodeGetChildNodes(QD, 'ask', false))"),
              "1,2,PostChoice,PreChoice");
}

TEST_F(DlgQueriesTest, AnUnplayedNodeIsNoLongerAheadOnceARunPlayedIt) {
    // The same question is asked before and after the run, so a changed answer comes from the play
    // in between.
    const std::string ask = "return DlgObjectLeadsToUnplayedNode('Marker', QD, 'case one')";
    EXPECT_EQ(Lua1(ask), "true");
    // The run starts at the marker itself, which is the one node in the chain under "case one".
    // Once it has played, nothing unplayed is left along that path and the answer turns to false.
    FinishRun(manager->Run(RunContext(*queries), Id("in case"), true));
    // Confirms that the marker ran exactly once, so the next answer rests on a real play and not
    // on a run that ended early.
    EXPECT_EQ(Count("in case"), 1);
    EXPECT_EQ(Lua1(ask), "false");
}

TEST_F(DlgQueriesTest, QueriesReleaseTheirContextsAndWithoutTheManagerGiveTheirNullResults) {
    // Taken after SetUp, so tables the fixture itself keeps in the registry are part of the
    // baseline.
    const int before = RegistryTables(L);
    // Repeating the queries makes a table left behind by one call add up over three rounds.
    for (int32_t round = 0; round < 3; ++round) {
        Lua("local D = QD\n"
            "DlgNodeGetChildNodes(D, 'ask', true) DlgEvaluateToNode(D, 'intro', 'Choices')\n"
            "DlgEvaluateToNodeMultiType(D, 'intro', 'Choices', 'Marker') DlgEvaluateGetNextChore(D, 'intro')\n"
            "DlgCollectNodesOfType(D, 'case one', 'Marker') DlgObjectLeadsToUnplayedNode('Marker', D, 'intro', 2)");
    }
    EXPECT_EQ(RegistryTables(L), before) << "every temporary context (and its script table) went";

    DlgManager::Destroy();
    // The fixture's pointer would otherwise still refer to the destroyed manager.
    manager = nullptr;
    struct Case {
        const char* mpScript;
        const char* mpResult;
    };
    // The graphs and their script objects still exist here; the manager alone is gone. Results
    // that are nil go through tostring to become text, while the unplayed query answers with a
    // plain false.
    for (const Case& c : {
             // The visible-only flag is passed here on purpose: it is the form of the child query
             // that has to judge visibility, and without the manager it gives nil instead of an
             // unfiltered table.
             Case{"return tostring(DlgNodeGetChildNodes(QD, 'ask', true))", "nil"},
             Case{"return tostring(DlgEvaluateToNode(QD, 'intro', 'Choices'))", "nil"},
             Case{"return tostring(DlgEvaluateToNodeMultiType(QD, 'intro', 'Choices'))", "nil"},
             Case{"return tostring(DlgCollectNodesOfType(QD, 'case one', 'Marker'))", "nil"},
             Case{"return DlgObjectLeadsToUnplayedNode('Marker', QD, 'case one')", "false"},
             Case{"return tostring(DlgEvaluateGetNextChore(QD, 'intro'))", "nil"},
         }) {
        SCOPED_TRACE(c.mpScript);
        EXPECT_EQ(Lua1(c.mpScript), c.mpResult);
    }
}

}  // namespace dlgqueries_test
