// The dialog graph's display queries and edits from Lua on a small graph: a
// start node, a text node, exchanges whose lines are voiced, silent or
// neither and spoken by B, A and B, a jump, a sequence, a logic node and a
// choices node whose choices are shown, hidden, lead to nothing that acts
// or carry no presentation keys. Lookup by id and name (a node beats a
// child of its name), the edge cases of each query, the exchange remap, the
// script-node blocking default, the inert edits leaving the graph as it
// was, the choice selection by input id, the resets of a held run and the
// preloads, at once and queued behind the loads of the dialog and its
// package.
#include <gtest/gtest.h>

#include <lauxlib.h>
#include <lua.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/jobtest.h"
#include "gameengine/core/handles/mtqueuedaction.h"
#include "gameengine/core/diag/stallcounter.h"
#include "gameengine/dialog/graph/conditions/dlgcondition.h"
#include "gameengine/dialog/nodes/conversation/dlgnodechoices.h"
#include "gameengine/dialog/nodes/organizer/dlgnodeconditional.h"
#include "gameengine/dialog/nodes/organizer/dlgnodesequence.h"
#include "gameengine/dialog/nodes/dlgnodes.h"
#include "gameengine/dialog/scriptapi/dlgscript.h"
#include "gameengine/dialog/graph/dlgsystemsettings.h"
#include "gameengine/dialog/language/languagedb.h"
#include "gameengine/resource/loading/asyncloadmanager.h"
#include "gameengine/resource/loading/preloadpackage.h"
#include "gameengine/script/runtime/functions/scriptcall.h"
#include "gameengine/script/runtime/scriptmanager.h"
#include "dialog/organizertest.h"

namespace dlgscriptgraph_test {

using namespace dlgtest;
using namespace organizertest;

std::string GraphIdText(const char* name) { return "dlg_id: " + std::to_string(Id(name).mID.GetCRC()); }

// The keys DlgChoicesGetDisplayProps gives "menu": its shown, plain and
// namesake choices, sorted as text.
std::string DisplayKeys() {
    std::vector<std::string> keys{GraphIdText("shown"), GraphIdText("plain"), GraphIdText("namesake")};
    std::sort(keys.begin(), keys.end());
    return keys[0] + "," + keys[1] + "," + keys[2];
}

const uint32_t kLineB1 = LanguageDB::MakeResourceID(1, 1, 11);
const uint32_t kLineA = LanguageDB::MakeResourceID(1, 1, 12);
const uint32_t kLineB2 = LanguageDB::MakeResourceID(1, 1, 13);
const uint32_t kLineSilent = LanguageDB::MakeResourceID(1, 1, 14);
const uint32_t kLineMute = LanguageDB::MakeResourceID(1, 1, 15);
const uint32_t kLineText = LanguageDB::MakeResourceID(1, 1, 16);

class DlgScriptGraphTest : public OrganizerTest {
protected:
    void SetUp() override {
        // Before the fixture's script state is made, which takes them.
        DlgScript::BindScriptFunctions();
        OrganizerTest::SetUp();
        L = ScriptManager::GetState();
        AddLines();
        graph = std::make_unique<Graph>("graph.dlog");
        Graph& g = *graph;

        g.Add<DlgNodeStart>("begin");
        g.Add<DlgNodeText>("words")->mLangResProxy = LanguageResProxy(kLineText);
        auto* speak = g.Add<DlgNodeExchange>("speak");
        for (uint32_t line : {kLineB1, kLineA, kLineB2})
            speak->AddLineEntry(LanguageResProxy(line));
        g.Add<DlgNodeExchange>("hush")->AddLineEntry(LanguageResProxy(kLineSilent));
        g.Add<DlgNodeExchange>("mute")->AddLineEntry(LanguageResProxy(kLineMute));
        g.Add<DlgNodeExchange>("empty");
        AddJump(g, "jumper", DlgNodeJump::eJumpExecuteAndReturn, "begin");
        auto* seq = g.Add<DlgNodeSequence>("seq");
        seq->mPlaybackMode = DlgNodeSequence::eShuffle;
        seq->mLifetimeMode = DlgNodeSequence::eLooping;
        auto* three = AddChild<DlgNodeSequence::Element>(g, seq, seq->mElements, "elem three", {});
        three->mRepeat = DlgNodeSequence::Element::eThree;
        three->mPlayPosition = DlgNodeSequence::Element::eFirst;
        auto* beyond = AddChild<DlgNodeSequence::Element>(g, seq, seq->mElements, "elem beyond", {});
        beyond->mRepeat = DlgNodeSequence::Element::eMaxPlusOne;
        beyond->mPlayPosition = 9;
        g.Add<DlgNodeLogic>("logic");

        // A run through "ask" waits on "hold" with one choice offered.
        auto* ask = g.Add<DlgNodeChoices>("ask");
        auto* hold = g.Add<DlgNodeWait>("hold");
        hold->AddCondition(conversationtest::Timed(1.0f, DlgConditionTime::eIndefinitely));
        g.Chain({g.Add<DlgNodeMarker>("intro"), ask, hold}, "head");
        AddChild<DlgChoice>(g, ask, ask->mChoices, "offered", {g.Add<DlgNodeExchange>("ex offered")})
            ->AddCondition(new DlgConditionInput());

        // The presentation of "menu"'s choices.
        auto* menu = g.Add<DlgNodeChoices>("menu");
        auto* shownLine = g.Add<DlgNodeExchange>("ex shown");
        shownLine->mDlgObjectProps.GetOrCreateProps(DlgObjectProps::eUserProps)
            ->SetKeyValue(Symbol(DlgNames::kChoiceDisplayTextKey), String("Hello there"));
        AddChild<DlgChoice>(g, menu, menu->mChoices, "shown", {shownLine});
        AddChild<DlgChoice>(g, menu, menu->mChoices, "hidden", {g.Add<DlgNodeExchange>("ex hidden")})
            ->mVisCond.mScriptVisCond = "return false";
        AddChild<DlgChoice>(g, menu, menu->mChoices, "inert", {g.Add<DlgNodeText>("just text")});
        AddChild<DlgChoice>(g, menu, menu->mChoices, "plain", {g.Add<DlgNodeExchange>("ex plain")});
        // A child named like a node: lookups by name find the node.
        auto* namesake = conversationtest::MakeChild<DlgChoice>("namesake");
        namesake->mName = Symbol("words");
        menu->mChoices.AddChild(namesake);
        conversationtest::Link(*g.dlg, menu, namesake, {g.Add<DlgNodeExchange>("ex namesake")});

        auto* quiet = g.Add<DlgNodeChoices>("quiet");
        AddChild<DlgChoice>(g, quiet, quiet->mChoices, "quiet hidden", {g.Add<DlgNodeExchange>("ex quiet")})
            ->mVisCond.mScriptVisCond = "return false";

        // A parent set defines "inherited"; the node's own set does not.
        parent.SetKeyValue(Symbol("inherited"), 7);
        const Symbol parentName("graph parent.prop");
        HandleObjectTable::AddCacheObject(parentHandle, &parent, GetMetaClassDescription<PropertySet>(), false,
                                          &parentName);
        PropertySet* own = g.dlg->FindNodeByName(Symbol("begin"))
                               ->mDlgObjectProps.GetOrCreateProps(DlgObjectProps::eUserProps);
        own->SetKeyValue(Symbol("own"), 3);
        own->AddParent(parentHandle);

        LuaPushHandleScriptObject(L, g.handle);
        lua_setglobal(L, "G");
    }

    void TearDown() override {
        PreloadPackage::ClearSeenQueue();
        if (graph) graph->dlg->mhPreload.Clear();
        packageHandle.Clear();
        graph.reset();
        parentHandle.Clear();
        ExchangeChoreAgentRemap::Clear();
        DlgUtil::SetScriptNodeBlockingDefault(false);
        OrganizerTest::TearDown();
    }

    void AddLine(uint32_t id, const char* speaker, const char* text, uint32_t flags) {
        LanguageRes& line = lines.mLanguageResources[id];
        line.mID = id;
        line.mFlags.mFlags = flags;
        LanguageResLocal local;
        local.mPrefix = String(speaker);
        local.mText = String(text);
        local.mLocalInfo = LocalizeInfo(1);
        line.mLocalData.PushBack(local);
    }
    void AddLines() {
        lines.miUniqueID = 1;
        lines.mProjectID = 1;
        const uint32_t voiced = LanguageRes::eIsVoiced;
        AddLine(kLineB1, "B", "first", voiced);
        AddLine(kLineA, "A", "second", voiced);
        AddLine(kLineB2, "B", "third", voiced);
        AddLine(kLineSilent, "C", "whisper", voiced | LanguageRes::eIsSilent);
        AddLine(kLineMute, "D", "unvoiced", 0);
        AddLine(kLineText, "E", "a text node", 0);
        lines.AddToMRUList();
    }

    std::vector<std::string> Lua(const std::string& text) {
        const int top = lua_gettop(L);
        std::vector<std::string> out;
        if (luaL_loadstring(L, text.c_str()) != LUA_OK || lua_pcallk(L, 0, LUA_MULTRET, 0, 0, nullptr) != LUA_OK) {
            out.push_back(std::string("error: ") + (lua_tostring(L, -1) ? lua_tostring(L, -1) : "?"));
        } else {
            for (int i = top + 1; i <= lua_gettop(L); ++i)
                out.push_back(ScriptManager::ToString(L, i).c_str());
        }
        lua_settop(L, top);
        return out;
    }
    std::string Lua1(const std::string& text) {
        const std::vector<std::string> out = Lua(text);
        return out.empty() ? std::string("(none)") : out[0];
    }

    static std::string Prologue() {
        return "local D = G\n"
               "local function keys(t) if not t then return 'nil' end local k = {} "
               "for key in pairs(t) do k[#k + 1] = tostring(key) end table.sort(k) return table.concat(k, ',') end\n"
               "local function list(t) if not t then return 'nil' end local v = {} "
               "for i = 1, #t do v[i] = tostring(t[i]) end return table.concat(v, ',') end\n";
    }

    LanguageDB lines;
    PreloadPackage::RuntimeDataDialog package;
    Handle<PreloadPackage::RuntimeDataDialog> packageHandle;
    PropertySet parent;
    Handle<PropertySet> parentHandle;
    std::unique_ptr<Graph> graph;
    lua_State* L = nullptr;
};

TEST_F(DlgScriptGraphTest, QueriesAnswerTheirEdgeCases) {
    struct Case {
        std::string mScript;
        std::string mResult;
    };
    const std::string words = GraphIdText("words");
    const Case cases[] = {
        // Lookup: "dlg_id: " and the name find the node; a node beats a
        // child of its name; a GUID-shaped text finds nothing.
        {"return DlgGetTextNodeText(D, '" + words + "')", "a text node"},
        {"return DlgGetTextNodeText(D, 'words')", "a text node"},
        {"return DlgGetTextNodeText(D, '{01234567-89ab-cdef-0123-456789abcdef}')", ""},
        {"return DlgIsObjVisible(D, '{01234567-89ab-cdef-0123-456789abcdef}')", "false"},
        {"return DlgGetTextNodeText(D, 'speak')", ""},
        // Names are never reported.
        {"return DlgGetNodeName(D, 'words'), DlgGetNodeName(D, 'shown'), DlgGetNodeName(D, 'nothing')",
         "?anonymous?"},
        {"return select('#', DlgGetNodeName(nil, 'x'))", "1"},
        {"local f = DlgGetFolderNames(D) return #f, TypeName(f[1])", "1"},
        {"return select('#', DlgGetFolderNames('no such dialog'))", "0"},
        // Visibility as a run would see it.
        {"return DlgIsObjVisible(D, 'shown'), DlgIsObjVisible(D, 'hidden')", "true"},
        {"return DlgIsObjVisible(D, 'hidden')", "false"},
        {"return DlgIsObjVisible(D, 'menu')", "true"},
        // Exchange lines: voiced only, silent ones when asked for.
        {"return list(DlgGetExchangeNodeText(D, 'speak'))", "first,second,third"},
        {"local t, n = DlgGetExchangeNodeText(D, 'hush') return keys(t), tostring(n), select('#', "
         "DlgGetExchangeNodeText(D, 'hush'))",
         ""},
        {"return list(DlgGetExchangeNodeText(D, 'hush', true))", "whisper"},
        {"return list(DlgGetExchangeNodeTextIDs(D, 'hush', true))", std::to_string(kLineSilent)},
        {"return select('#', DlgGetExchangeNodeText(D, 'hush'))", "2"},
        {"return list(DlgGetExchangeNodeText(D, 'mute', true))", ""},
        {"return DlgGetExchangeNodeText(D, 'empty')", "nil"},
        {"return select('#', DlgGetExchangeNodeText(D, 'words'))", "0"},
        {"return list(DlgGetExchangeNodeSpeakers(D, 'speak'))", "B,A,B"},
        {"return select('#', DlgGetExchangeNodeSpeakers(D, 'hush', true))", "2"},
        {"return list(DlgGetExchangeNodeSpeakerNames(D, 'speak'))", "A,B"},
        {"return keys(DlgGetExchangeNodeSpeakerNames(D, 'shown'))", ""},
        {"return keys(DlgGetExchangeNodeSpeakerNames('no such dialog', 'speak'))", ""},
        // Sequences.
        {"local s = DlgGetSequenceNodeData(D, 'seq') return s.playback_mode, s.lifetime_mode, #s.children",
         "shuffle"},
        {"local s = DlgGetSequenceNodeData(D, 'seq') return s.lifetime_mode", "looping"},
        {"local c = DlgGetSequenceNodeData(D, 'seq').children return c[1]['repeat'], c[1].play_position", "3"},
        {"local c = DlgGetSequenceNodeData(D, 'seq').children return c[1].play_position", "first"},
        {"local c = DlgGetSequenceNodeData(D, 'seq').children return keys(c[2])", ""},
        {"return keys(DlgGetSequenceNodeData(D, 'words'))", ""},
        // Jumps, start nodes, logic.
        {"return DlgGetJumpBehavior(D, 'jumper'), DlgGetJumpBehavior(D, 'words')", "JumpAndReturn"},
        {"return tostring(DlgGetJumpBehavior(D, 'words'))", "nil"},
        {"return DlgStartGetOutputIndex(D, 'begin')", "10000"},
        {"return DlgStartGetOutputIndex(D, 'words')", "-1"},
        {"return DlgStartGetOutputIndex('no such dialog', 'begin')", "-1"},
        {"return type(DlgNodeLogicGetRule(D, 'logic'))", "table"},
        {"return tostring(DlgNodeLogicGetRule(D, 'words'))", "nil"},
        {"return tostring(DlgExchangeGetChore(D, 'speak'))", "nil"},
        // User properties: a parent's key is found but is not local.
        {"return DlgGetObjUserPropsValue(D, 'begin', 'inherited')", "7"},
        {"return DlgUserPropIsLocal(D, 'begin', 'inherited')", "false"},
        {"return DlgUserPropIsLocal(D, 'begin', 'own')", "true"},
        {"return type(DlgObjectPropsGetUserProps(D, 'begin'))", "table"},
        {"return tostring(DlgObjectPropsGetUserProps(D, 'words', false))", "nil"},
        {"return tostring(DlgObjectPropsGetToolProps(D, 'begin', true))", "nil"},
        {"return tostring(DlgObjectPropsGetProductionProps(D, 'begin'))", "nil"},
        // Visibility conditions as a table.
        {"return keys(DlgGetVisibilityConditions(D, 'hidden'))", "diesOff,script"},
        {"local v = DlgGetVisibilityConditions(D, 'hidden') return v.script, tostring(v.diesOff)",
         "return false"},
        {"return tostring(DlgGetVisibilityConditions(D, 'nothing'))", "nil"},
        {"return tostring(DlgGetTimeCondition(D, 'begin')), select('#', DlgFindAliases(D))", "nil"},
        {"return select('#', DlgFindAliases(D))", "0"},
        {"return tostring(DlgGetActorAgentNames(D))", "nil"},
        // Choices' presentation: the hidden and the inert choice are left out,
        // the plain one has an empty table.
        {"return keys(DlgChoicesGetDisplayProps(D, 'menu'))", DisplayKeys()},
        {"return DlgChoicesGetDisplayProps(D, 'menu')['" + GraphIdText("shown") + "']['Choice Display Text']",
         "Hello there"},
        {"return keys(DlgChoicesGetDisplayProps(D, 'menu')['" + GraphIdText("plain") + "'])", ""},
        {"return tostring(DlgChoicesGetDisplayProps(D, 'quiet'))", "nil"},
        {"return tostring(DlgChoicesGetDisplayProps(D, 'shown'))", "nil"},
    };
    lua_register(L, "TypeName", [](lua_State* state) -> int {
        const bool symbol = ScriptManager::IsSymbol(state, 1);
        lua_settop(state, 0);
        lua_pushstring(state, symbol ? "symbol" : "other");
        return 1;
    });
    for (const Case& c : cases)
        EXPECT_EQ(Lua1(Prologue() + c.mScript), c.mResult) << c.mScript;
    EXPECT_EQ(Lua(Prologue() + "local f = DlgGetFolderNames(D) return #f, TypeName(f[1])"),
              (std::vector<std::string>{"1", "symbol"}));
    EXPECT_EQ(Lua(Prologue() + "local t, n = DlgGetExchangeNodeText(D, 'hush') return keys(t), tostring(n)"),
              (std::vector<std::string>{"", "nil"}));
}

TEST_F(DlgScriptGraphTest, TheRemapTakesPairsAndAnOddCountEmptiesIt) {
    struct Case {
        const char* mpScript;
        std::vector<std::pair<std::string, std::string>> mRemap;
    };
    const Case cases[] = {
        {"DlgSetExchangeChoreAgentRemap('A', 'B')", {{"A", "B"}}},
        {"DlgSetExchangeChoreAgentRemap('A')", {}},
        {"DlgSetExchangeChoreAgentRemap('A', 'B', 'A', 'C')", {{"A", "C"}}},
        {"DlgSetExchangeChoreAgentRemap('A', 'B', 'X', 'Y') DlgClearExchangeChoreAgentRemap()", {}},
        {"DlgSetExchangeChoreAgentRemap('A', 'B', 'X', 'Y') DlgSetExchangeChoreAgentRemap()", {}},
    };
    for (const Case& c : cases) {
        Lua(c.mpScript);
        std::vector<std::pair<std::string, std::string>> remap;
        for (const auto& [key, value] : ExchangeChoreAgentRemap::Get())
            remap.emplace_back(key.c_str(), value.c_str());
        EXPECT_EQ(remap, c.mRemap) << c.mpScript;
    }
}

TEST_F(DlgScriptGraphTest, TheBlockingDefaultReachesScriptNodesMadeAfterIt) {
    DlgNodeScript before;
    Lua("DlgSetScriptNodeBlockingDefault(true)");
    DlgNodeScript after;
    EXPECT_FALSE(before.mbBlocking);
    EXPECT_TRUE(after.mbBlocking);
    Lua("DlgSetScriptNodeBlockingDefault(false)");
    DlgNodeScript last;
    EXPECT_FALSE(last.mbBlocking);
}

TEST_F(DlgScriptGraphTest, EditsAnswerFalseOrNilAndLeaveTheGraphAsItWas) {
    const char* const falseOnes[] = {
        "DlgSetObjUserPropsValue(D, 'begin', 'own', 9)", "DlgSetJumpData(D, 'jumper', 'a', 'b')",
        "DlgSetChore(D, 'speak', 'c')", "DlgSetBoolRuleCondition(D, 'logic', 'a', 'b', true)",
        "DlgNodeSetBoolRuleVisibility(D, 'words', 'a', 'b', true)",
        "DlgNodeSetScriptRuleVisibility(D, 'words', 'return false')",
        "DlgNodeSetIntRuleVisibility(D, 'words', 'a', 'b', 3)",
        "DlgNodeSetFloatRuleVisibility(D, 'words', 'a', 'b', 1.5)", "DlgSetNodeName(D, 'words', 'renamed')",
        "DlgSetScriptText(D, 'words', 'x')", "DlgAddExchangeText(D, 'speak', 'Z', 'new')",
        "DlgSetTimeCondition(D, 'shown', 2)", "DlgSetSequenceNodeData(D, 'seq', 'sequential', 'looping')",
        "DlgSetSequenceNodeConditionalData(D, 'seq', 'a', 'b')",
        "DlgSetConditionNodeConditionalData(D, 'seq', 'a', 'b')", "DlgForceSequenceNodeConditional(D, 'seq', true)",
        "DlgSetNodeIdle(D, 'speak', 'idle')"};
    const char* const nilOnes[] = {"DlgAddNode(D, 'Text')", "DlgInsertNode(D, 'words', 'Text')",
                                   "DlgTextNodeSetText(D, 'words', 'changed')"};
    for (const char* dialog : {"G", "'no such dialog'"}) {
        const std::string prologue = std::string("local D = ") + dialog + "\n";
        for (const char* edit : falseOnes)
            EXPECT_EQ(Lua(prologue + "return " + edit), std::vector<std::string>{"false"}) << edit << " on " << dialog;
        for (const char* edit : nilOnes)
            EXPECT_EQ(Lua(prologue + "return " + edit), std::vector<std::string>{"nil"}) << edit << " on " << dialog;
    }
    // Resets of a run that does not exist, or of nothing that is a number,
    // do nothing and answer nothing.
    EXPECT_EQ(Lua("return select('#', DlgResetSequenceNodeElements(999.7)), "
                  "select('#', DlgResetConditionNodeElements('x'))"),
              (std::vector<std::string>{"0", "0"}));
    EXPECT_EQ(Lua1(Prologue() + "return DlgGetTextNodeText(D, 'words')"), "a text node");
    EXPECT_EQ(Lua1(Prologue() + "return DlgGetSequenceNodeData(D, 'seq').playback_mode"), "shuffle");
    EXPECT_EQ(Lua1(Prologue() + "return DlgGetObjUserPropsValue(D, 'begin', 'own')"), "3");
    EXPECT_EQ(Lua1(Prologue() + "return DlgGetVisibilityConditions(D, 'words').script"), "");
    EXPECT_EQ(Lua1(Prologue() + "return list(DlgGetExchangeNodeSpeakerNames(D, 'speak'))"), "A,B");
    EXPECT_EQ(Lua1(Prologue() + "return DlgGetJumpBehavior(D, 'jumper')"), "JumpAndReturn");
}

// A run held at a sequence or a conditional (its element or case chain
// yields): the resets act on that run's node instance, the id truncated
// toward zero; a run at another kind of node, or no run, is left alone.
TEST_F(DlgScriptGraphTest, ResetsActOnTheSequenceOrConditionalARunIsAt) {
    Graph& g = *graph;
    auto* seq = g.Add<DlgNodeSequence>("held seq");
    g.Chain({seq, g.Add<DlgNodeMarker>("held seq after")});
    AddChild<DlgNodeSequence::Element>(g, seq, seq->mElements, "held elem", {AddYielder(g, "seq yield", 50)});
    auto* cond = g.Add<DlgNodeConditional>("held cond");
    g.Chain({cond, g.Add<DlgNodeMarker>("held cond after")});
    AddChild<DlgConditionalCase>(g, cond, cond->mCases, "held case", {AddYielder(g, "cond yield", 50)});

    const int32_t seqRun = Start(g, "held seq");
    const int32_t condRun = Start(g, "held cond");
    const int32_t waitRun = Start(g, "intro");
    Frames();
    auto* atSeq = dynamic_cast<DlgNodeInstanceSequence*>(Current(seqRun).get());
    auto* atCond = dynamic_cast<DlgNodeInstanceConditional*>(Current(condRun).get());
    ASSERT_NE(atSeq, nullptr);
    ASSERT_NE(atCond, nullptr);
    ASSERT_EQ(dynamic_cast<DlgNodeInstanceSequence*>(Current(waitRun).get()), nullptr);
    ASSERT_EQ(atCond->mCaseInstances.size(), 1u);

    const auto mark = [&] {
        atSeq->mElemUsesInCycle = 7;
        atCond->mCaseInstances.clear();
    };
    const struct {
        std::string mScript;
        bool mSeqReset;
        bool mCondReset;
    } cases[] = {
        {"DlgResetSequenceNodeElements(" + std::to_string(seqRun) + ".7)", true, false},
        {"DlgResetConditionNodeElements(" + std::to_string(condRun) + ".7)", false, true},
        // The wrong kind of node: the other run's reset does nothing.
        {"DlgResetSequenceNodeElements(" + std::to_string(condRun) + ")", false, false},
        {"DlgResetConditionNodeElements(" + std::to_string(seqRun) + ")", false, false},
        {"DlgResetSequenceNodeElements(" + std::to_string(waitRun) + ") DlgResetConditionNodeElements(" +
             std::to_string(waitRun) + ")",
         false, false},
        {"DlgResetSequenceNodeElements(" + std::to_string(seqRun + condRun + waitRun) + ")", false, false},
    };
    for (const auto& c : cases) {
        mark();
        EXPECT_EQ(Lua(c.mScript), std::vector<std::string>{}) << c.mScript;
        EXPECT_EQ(atSeq->mElemUsesInCycle == 0, c.mSeqReset) << c.mScript;
        EXPECT_EQ(atCond->mCaseInstances.size(), c.mCondReset ? 1u : 0u) << c.mScript;
    }
    EXPECT_EQ(Current(seqRun).get(), atSeq) << "the run goes on at its node";
    for (int32_t run : {seqRun, condRun, waitRun})
        manager->StopInstance(run, false, false);
}

TEST_F(DlgScriptGraphTest, SelectingAChoiceInputNeedsARunOfferingIt) {
    const int32_t run = Start(*graph, "intro");
    ASSERT_GT(run, 0);
    Frames();
    DlgChoiceInstanceList offered;
    manager->FindInstance(run)->CollectChoiceInstances(offered);
    ASSERT_GT(offered.GetSize(), 0);
    int32_t input = -1;
    ASSERT_TRUE(offered[0]->GetInputID(input));
    DlgChoiceInstanceList collected;
    DlgChoices::CollectActiveChoices(manager->FindInstance(run), collected);
    ASSERT_EQ(collected.GetSize(), offered.GetSize()) << "both names give the same choices";
    for (int32_t i = 0; i < offered.GetSize(); ++i) {
        EXPECT_EQ(collected[i].get(), offered[i].get());
        int32_t viaCondition = -2, viaChoice = -3;
        EXPECT_EQ(offered[i]->GetInputConditionID(viaCondition), offered[i]->GetInputID(viaChoice));
        EXPECT_EQ(viaCondition, viaChoice);
    }
    DCArray<int32_t> before;
    DlgConditionInstanceInput::CollectIDs(true, before);

    EXPECT_EQ(DlgUtil::SelectChoiceInput(run, input + 1000), nullptr) << "an input no offered choice carries";
    EXPECT_EQ(DlgUtil::SelectChoiceInput(run + 1000, input), nullptr) << "an unknown run";
    DCArray<int32_t> unchanged;
    DlgConditionInstanceInput::CollectIDs(true, unchanged);
    EXPECT_EQ(unchanged.GetSize(), before.GetSize());

    EXPECT_EQ(DlgUtil::SelectChoiceInput(run, input).get(), manager->FindInstance(run).get());
    DCArray<int32_t> fired;
    DlgConditionInstanceInput::CollectIDs(true, fired);
    EXPECT_EQ(fired.GetSize(), before.GetSize() + 1);
    manager->StopInstance(run, false, false);
}

TEST_F(DlgScriptGraphTest, PreloadsReadThePackageFromTheStartNodeOrWhole) {
    using PreloadPackage::RuntimeDataDialog;
    const Symbol packageName("graph.dlog.preloadpackagertd");
    HandleObjectTable::AddCacheObject(packageHandle, &package, GetMetaClassDescription<RuntimeDataDialog>(), false,
                                      &packageName);
    graph->dlg->mhPreload = packageHandle;
    for (const char* node : {"begin", "words"}) {
        RuntimeDataDialog::DlgObjIdAndResourceVector resources;
        resources.mID = Id(node);
        package.mDialogResourceVectors.PushBack(resources);
    }
    PreloadPackage::ClearSeenQueue();
    const std::string whole = std::to_string(Symbol("graph.dlog").GetCRC());
    struct Case {
        std::string mScript;
        int32_t mRecent;       // start-node requests the package served
        std::string mObjectName;  // set by a whole-package preload
        bool mbFromNode;          // preloaded from a start node
    };
    // In order: the package stays resident, so a queued preload runs within
    // the call; a start node asked for again is not requested again.
    const Case cases[] = {
        {"DlgPreload(G, 'nothing', 0)", 0, "", false},
        {"DlgPreload(G, 'nothing', 0, 10, 0, false, true)", 0, "", false},
        {"DlgPreload(nil, 'begin', 0)", 0, "", false},
        {"DlgPreload(G, 'begin', 0)", 1, "", true},
        {"DlgPreload(G, '" + GraphIdText("begin") + "', 0, 10, 0, false, true)", 1, "", true},
        {"DlgPreload(G, 'words', 0, 5, 2)", 2, "", true},
        {"DlgPreloadAll(G)", 2, whole, false},
    };
    for (const Case& c : cases) {
        package.mObjectName = String();
        StallCounter::Reset();
        StallCounter::Add(3);
        EXPECT_EQ(Lua(c.mScript), std::vector<std::string>{}) << c.mScript;
        // A preload from a start node sets the slow-load count back to 0.
        EXPECT_EQ(StallCounter::Get(), c.mbFromNode ? 0 : 3) << c.mScript;
        EXPECT_EQ(RuntimeDataDialog::GetRecentRequestCount(), c.mRecent) << c.mScript;
        EXPECT_EQ(std::string(package.mObjectName.c_str()), c.mObjectName) << c.mScript;
    }
    EXPECT_EQ(RuntimeDataDialog::GetRecentRequest(1), Id("begin"));
    EXPECT_EQ(RuntimeDataDialog::GetRecentRequest(0), Id("words"));
    package.mObjectName = String();
    Lua("DlgPreloadAll(G, true)");
    EXPECT_EQ(std::string(package.mObjectName.c_str()), whole) << "immediate";

    // Without its package a dialog preloads nothing, queued or not.
    graph->dlg->mhPreload.Clear();
    package.mObjectName = String();
    Lua("DlgPreloadAll(G) DlgPreloadAll(G, true) DlgPreload(G, 'seq', 0)");
    EXPECT_EQ(std::string(package.mObjectName.c_str()), "");
    EXPECT_EQ(RuntimeDataDialog::GetRecentRequestCount(), 2);
}

TEST_F(DlgScriptGraphTest, ArgumentReadersAndPushersOfTheQueries) {
    lua_pushboolean(L, 1);
    EXPECT_TRUE(ScriptGetDialogResourceArg(L, -1).IsEmpty()) << "a boolean";
    LuaPushHandleScriptObject(L, graph->handle);
    EXPECT_TRUE(ScriptGetDialogResourceArg(L, -1).IsEmpty()) << "a handle of another type";
    lua_settop(L, 0);
    // The pushers the queries answer with: exact bytes, Symbol objects.
    ScriptPushString(L, String("a\0b", 3));
    EXPECT_EQ(lua_rawlen(L, -1), 3u);
    ScriptPushSymbolValue(L, Symbol("main"));
    EXPECT_TRUE(ScriptManager::IsSymbol(L, -1));
    EXPECT_EQ(ScriptManager::GetSymbolFromStack(L, -1), Symbol("main"));
    lua_settop(L, 0);
}

// The preloads queued behind real loads: the asynchronous load manager
// reads the package from the test's folder on the scheduler's workers.
class DlgScriptPreloadLoadTest : public DlgScriptGraphTest {
protected:
    void SetUp() override {
        DlgScriptGraphTest::SetUp();
        gGameTime = 0.0f;
        ASSERT_TRUE(AsyncLoadManager::Create());
    }
    void TearDown() override {
        MTQueuedActionQueue::ClearQueues();
        AsyncLoadManager::Destroy();
        DlgScriptGraphTest::TearDown();
    }

    // One engine frame's share: the finished loads, then the queued actions.
    static void Frame() {
        AsyncLoadManager::Update();
        MTQueuedActionQueue::ProcessConditionalQueue(6);
        MTQueuedActionQueue::Service();
    }
    static int32_t Waiting() { return MTQueuedActionQueue::GetConditionalQueue().GetPendingCount(); }
};

TEST_F(DlgScriptPreloadLoadTest, AQueuedPreloadRunsInTheCallWhenAllIsResidentElseOnceTheLoadsAreOver) {
    using PreloadPackage::RuntimeDataDialog;
    enum Package { eResident, eStored, eMissing };
    struct Case {
        const char* mDialog;
        Package mPackage;
        const char* mCall;        // on the dialog P
        int32_t mRecentInCall;    // start-node requests served within the call
        int32_t mRecentAfter;     // and once the loads are over
        bool mbWholeAfter;        // the whole package preloaded
    };
    const Case cases[] = {
        {"resident.dlog", eResident, "DlgPreload(P, 'begin', 0)", 1, 1, false},
        {"resident_all.dlog", eResident, "DlgPreloadAll(P)", 0, 0, true},
        {"stored.dlog", eStored, "DlgPreload(P, 'begin', 0)", 0, 1, false},
        {"stored_all.dlog", eStored, "DlgPreloadAll(P)", 0, 0, true},
        // The failed load of a missing package satisfies the wait; the
        // action then finds no package and preloads nothing.
        {"missing.dlog", eMissing, "DlgPreload(P, 'begin', 0)", 0, 0, false},
        {"missing_all.dlog", eMissing, "DlgPreloadAll(P)", 0, 0, false},
    };
    // With the workers, and without a scheduler (the reads run inline).
    for (const bool workers : {true, false})
    for (const Case& c : cases) {
        if (!workers) scheduler.reset();
        SCOPED_TRACE(std::string(c.mDialog) + (workers ? "" : " inline"));
        const std::string dialogName = std::string(workers ? "" : "inline_") + c.mDialog;
        Graph dialog(dialogName.c_str());
        dialog.Add<DlgNodeStart>("begin");
        const std::string packageText = dialogName + ".preloadpackagertd";
        const Symbol packageName(packageText.c_str());
        RuntimeDataDialog content;
        RuntimeDataDialog::DlgObjIdAndResourceVector resources;
        resources.mID = Id("begin");
        content.mDialogResourceVectors.PushBack(resources);
        Handle<RuntimeDataDialog> residentPackage;
        if (c.mPackage == eResident)
            HandleObjectTable::AddCacheObject(residentPackage, new RuntimeDataDialog(content),
                                              GetMetaClassDescription<RuntimeDataDialog>(), true, &packageName);
        else if (c.mPackage == eStored)
            WriteFile(packageText, scenetest::FileOfObject(&content, GetMetaClassDescription<RuntimeDataDialog>()));
        dialog.dlg->mhPreload =
            Handle<RuntimeDataDialog>(ResourceAddress(packageName), GetMetaClassDescription<RuntimeDataDialog>());
        HandleObjectInfo* info = dialog.dlg->mhPreload.GetObjectInfo();
        LuaPushHandleScriptObject(L, dialog.handle);
        lua_setglobal(L, "P");
        PreloadPackage::ClearSeenQueue();

        EXPECT_EQ(Lua(c.mCall), std::vector<std::string>{});
        const bool resident = c.mPackage == eResident;
        EXPECT_EQ(RuntimeDataDialog::GetRecentRequestCount(), c.mRecentInCall);
        EXPECT_EQ(Waiting(), resident ? 0 : 1) << "the action waits for the package's load";
        EXPECT_EQ(info->HasAsyncRequest(), !resident);

        EXPECT_TRUE(jobtest::WaitUntil([] {
            Frame();
            return Waiting() == 0;
        })) << "the action runs once the load is over";
        EXPECT_FALSE(info->HasAsyncRequest());
        EXPECT_EQ(info->HasFlags(HandleObjectInfo::eLoadFailed), c.mPackage == eMissing);
        EXPECT_EQ(RuntimeDataDialog::GetRecentRequestCount(), c.mRecentAfter);
        const RuntimeDataDialog* loaded = dialog.dlg->mhPreload.GetObject();
        EXPECT_EQ(loaded != nullptr, c.mPackage != eMissing);
        const std::string whole = std::to_string(Symbol(dialogName.c_str()).GetCRC());
        EXPECT_EQ(loaded && std::string(loaded->mObjectName.c_str()) == whole, c.mbWholeAfter);
        lua_pushnil(L);
        lua_setglobal(L, "P");
        dialog.dlg->mhPreload.Clear();
    }
}

}  // namespace dlgscriptgraph_test
