// The dialog graph's script functions from Lua, on the demo conversation
// (demo/scenes/demo_conversation.dlog.json, turned into the binary dialog by
// qvmeta-convert): a script runs it,
// hears that choices are offered, lists them, takes the second, and the
// threads waiting on the run resume with no values when it ends; wrong
// arguments are logged and give the null results; references name nodes,
// choices (the run starts in the choice's chain) or nothing; stopping with
// and without the end callbacks.
#include <gtest/gtest.h>

#include <string>

#include "dialog/conversationtest.h"
#include "dialog/democonversation.h"
#include "gameengine/animation/mixer/playbackcontroller.h"
#include "gameengine/core/shared/periodic.h"
#include "gameengine/dialog/nodes/conversation/dlgnodechoices.h"
#include "gameengine/dialog/nodes/conversation/dlgnodechore.h"
#include "gameengine/dialog/nodes/conversation/dlgnodeexchange.h"
#include "gameengine/dialog/nodes/conversation/dlgnodewait.h"
#include "gameengine/dialog/scriptapi/dlgscript.h"
#include "gameengine/resource/tree/resourcedirectory.h"
#include "gameengine/script/base/scripthooks.h"
#include "gameengine/script/runtime/scriptmanager.h"
#include "support/demodata.h"
#include "support/logcapture.h"

using namespace dlgtest;

namespace {

const char* const kConversation = "demo_conversation.dlog";

std::string IdText(const char* name) { return "dlg_id: " + std::to_string(Id(name).mID.GetCRC()); }

CallbackList* FindRunEnds(int32_t id) {
    DlgManager* manager = DlgManager::GetManager();
    Ptr<DlgInstance> run = manager ? manager->FindInstance(id) : nullptr;
    return run ? &run->mCompletionCallbacks : nullptr;
}

}  // namespace

class DlgScriptTest : public ConversationTest {
protected:
    void SetUp() override {
        // Before the fixture's script state is made, which takes them.
        DlgScript::BindScriptFunctions();
        ConversationTest::SetUp();
        ScriptHooks::SetDialogGraphLookup(&FindRunEnds);
        democonversation::AddSpokenLine(lines);
        StoreDemoConversation();
    }
    void TearDown() override {
        ScriptHooks::SetDialogGraphLookup(nullptr);
        ConversationTest::TearDown();
    }

    // The demo's text turned into the binary dialog by the converter.
    void StoreDemoConversation() {
        // The classes the dialog holds are described on first use, before it loads.
        for (MetaClassDescription* type :
             {GetMetaClassDescription<DlgNodeStart>(), GetMetaClassDescription<DlgNodeChoices>(),
              GetMetaClassDescription<DlgNodeWait>(), GetMetaClassDescription<DlgNodeExchange>(),
              GetMetaClassDescription<DlgNodeIdle>(),
              GetMetaClassDescription<DlgNodeExit>(), GetMetaClassDescription<DlgChoice>(),
              GetMetaClassDescription<DlgChoicesChildPost>(), GetMetaClassDescription<DlgFolderChild>(),
              GetMetaClassDescription<DlgConditionInput>(), GetMetaClassDescription<DlgConditionTime>()})
            ASSERT_NE(type, nullptr);
#ifdef QV_QVMETA_CONVERT
        const std::string binary = std::string(folder.Folder().c_str()) + kConversation;
        ASSERT_EQ(demodata::Convert(demodata::DemoFile(std::string(kConversation) + ".json"), binary), 0);
        ResourceDirectory::RefreshAll();
#else
        GTEST_SKIP() << "the converter is not built";
#endif
    }

    void ConversationFrame() {
        conversationtest::Advance(0.1);
        PlaybackController::UpdateAll(0.1f, 0.1f);
        Periodic::UpdateAll();
    }
    // Frames until the run ends (at most 40).
    void FinishRun(int32_t id) {
        for (int32_t frame = 0; frame < 40 && manager->FindInstance(id); ++frame)
            ConversationFrame();
        EXPECT_FALSE(manager->FindInstance(id)) << "the run finished";
    }
    static void RunThread(const std::string& text) { ScriptManager::RunString(String(text.c_str()), false); }

    LanguageDB lines;
};

TEST_F(DlgScriptTest, AScriptRunsTheConversationListsItsChoicesAndTakesTheSecond) {
    RunThread("available = {}\n"
              "function OnBegin(id) began = id end\n"
              "function OnChoices(id) available[#available + 1] = id; offered = DlgGetChoices(id) end\n"
              "DlgAddCallbackDialogBegin('OnBegin')\n"
              "DlgAddCallbackChoicesAvailable('OnChoices')\n");
    // One thread runs the dialog and waits for it; a second waits on the run.
    RunThread("ranWith = select('#', DlgRunAndWait('demo_conversation', 'talk start'))");
    const int32_t id = std::stoi(Run1("return began"));
    ASSERT_GT(id, 0);
    RunThread("waitedWith = select('#', DlgWait(" + std::to_string(id) + "))");
    const std::string run = std::to_string(id);
    EXPECT_EQ(Run1("return DlgIsRunning(" + run + ")"), "true");
    EXPECT_EQ(Run1("return DlgGetUserTable(" + run + ") == DlgGetUserTable(" + run + ")"), "true");

    ConversationFrame();
    EXPECT_EQ(Run("return #available, available[1]"), (std::vector<std::string>{"1", run}));
    EXPECT_EQ(Run1("return DlgGetCurrentNode(" + run + ")"), IdText("talk hold")) << "the run holds for the answer";
    EXPECT_EQ(Run1("return type(DlgGetCurrentDialog(" + run + "))"), "table");
    EXPECT_EQ(Run("local c = offered[1]; return #offered, c['Choice Object ID'], c['First Line'], type(c.Dlog)"),
              (std::vector<std::string>{"2", IdText("choose wave"), "", "table"}));
    EXPECT_EQ(Run("local c = offered[2]; return c['Choice Object ID'], c['First Line'], c.Total"),
              (std::vector<std::string>{IdText("choose speak"), "Welcome to the market", "nil"}));
    DlgChoiceInstanceList choices;
    DlgChoices::CollectActiveChoices(manager->FindInstance(id), choices);
    ASSERT_EQ(choices.GetSize(), 2);
    int32_t input = -1;
    ASSERT_TRUE(choices[1]->GetInputConditionID(input));
    choices.Clear();
    EXPECT_EQ(Run1("return offered[2]['Choice ID']"), std::to_string(input));

    EXPECT_EQ(Run1("return select('#', DlgSelectChoice(" + run + ", offered[2]['Choice ID']))"), "0");
    ConversationFrame();
    EXPECT_EQ(Count("talk speak"), 1);
    EXPECT_EQ(Count("talk wave"), 0);
    EXPECT_EQ(Run1("return tostring(ranWith) .. ' ' .. tostring(waitedWith)"), "nil nil");
    FinishRun(id);
    EXPECT_EQ(Count("talk exit"), 1);
    EXPECT_EQ(Run1("return tostring(ranWith) .. ' ' .. tostring(waitedWith)"), "0 0") << "both resumed, no values";
    EXPECT_EQ(Run("return DlgIsRunning(" + run + "), DlgGetUserTable(" + run + "), #DlgGetChoices(" + run + ")"),
              (std::vector<std::string>{"false", "nil", "0"}));
}

TEST_F(DlgScriptTest, WrongArgumentsAreLoggedAndGiveTheNullResults) {
    struct Case {
        const char* mpScript;
        const char* mpResult;
        const char* mpLogged;  // null: nothing expected
    };
    const Case cases[] = {
        {"return DlgRun()", "-1", "DlgRun: argument 1 names no dialog"},
        {"return DlgRun('demo_conversation.chore', 'talk start')", "-1", "DlgRun: argument 1 names no dialog"},
        {"return DlgRun('no_such_dialog', 'talk start')", "-1", "DlgRun: the dialog no_such_dialog does not load"},
        {"return DlgRun('demo_conversation', {})", "-1", "has no node or child"},
        {"return DlgRun('demo_conversation', '{01234567-89AB-CDEF-0123-456789ABCDEF}')", "-1",
         "has no node or child"},
        {"return select('#', DlgRunAndWait('no_such_dialog', 'talk start'))", "0", "does not load"},
        {"return DlgIsRunning('soon')", "false", "DlgIsRunning: argument 1 is not a dialog instance id"},
        {"return DlgIsRunning()", "false", "DlgIsRunning: argument 1 is not a dialog instance id"},
        {"return DlgIsRunning(12345)", "false", nullptr},
        {"return #DlgGetChoices({})", "0", "DlgGetChoices: argument 1 is not a dialog instance id"},
        {"return DlgGetUserTable(true)", "nil", "DlgGetUserTable: argument 1 is not a dialog instance id"},
        {"return DlgGetCurPlaybackController('x')", "nil", "DlgGetCurPlaybackController: argument 1"},
        {"return DlgGetCurrentNode(-5)", "nil", nullptr},
        {"return select('#', DlgWait('soon'))", "0", "DlgWait: argument 1 is not a dialog instance id"},
        {"return select('#', DlgStop({}))", "0", "DlgStop: argument 1 is not a dialog instance id"},
        {"return select('#', DlgSelectChoice(1, 'first'))", "0", "DlgSelectChoice: argument 2 is not a choice id"},
        {"return select('#', DlgPreSelectChoice(1, 7))", "0", nullptr},
        {"return select('#', DlgAddCallbackChoicesAvailable(5))", "0", "is not the name of a script function"},
        {"return select('#', DlgSetCallbackNodeBegin('OnNode', 'NoSuchType'))", "0",
         "DlgSetCallbackNodeBegin: NoSuchType is not a node type name"},
        {"return DlgChoiceLeadsToUnplayedNode('Exchange', 1, 1, -1)", "false", nullptr},
        {"return DlgChoiceLeadsToUnplayedNode('NoSuchType', 1, 1)", "false", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpScript);
        testsupport::LogCapture log;
        EXPECT_EQ(Run(c.mpScript), std::vector<std::string>{c.mpResult});
        if (c.mpLogged) {
            EXPECT_TRUE(log.Has(c.mpLogged));
        }
    }
    EXPECT_TRUE(DlgCallbacks::Get().mNodeBegin.empty()) << "an unknown node type registers nothing";
    EXPECT_EQ(manager->GetNumInstances(), 0);
}

TEST_F(DlgScriptTest, AReferenceStartsAtANodeInAChoicesChainOrNowhere) {
    struct Case {
        std::string mReference;
        const char* mpFirst;  // the first node played; null: nothing starts
        bool mbFromStart;
    };
    const Case cases[] = {
        {"'talk start'", "talk start", true},
        // A choice of the choices node: its chain, without the node itself.
        {"'choose speak'", "talk speak", false},
        {"'" + IdText("talk ask") + "'", "talk ask", false},
        {"'no such node'", nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mReference);
        const int32_t id = std::stoi(Run1("return DlgRun('demo_conversation', " + c.mReference + ")"));
        if (!c.mpFirst) {
            EXPECT_EQ(id, -1);
            continue;
        }
        ASSERT_GT(id, 0);
        ConversationFrame();
        EXPECT_EQ(Count(c.mpFirst), 1);
        EXPECT_EQ(Count("talk start"), c.mbFromStart ? 1 : 0);
        EXPECT_EQ(Count("talk ask"), c.mbFromStart || c.mpFirst == std::string("talk ask") ? 1 : 0);
        Run("DlgStop(" + std::to_string(id) + ")");
        EXPECT_FALSE(manager->FindInstance(id));
        DlgManager::ClearRuntimeState();
    }
}

TEST_F(DlgScriptTest, StopCallsTheEndCallbacksUnlessToldNot) {
    const struct {
        const char* mpArguments;
        const char* mpResumed;
    } cases[] = {{"", "0"}, {", true", "0"}, {", false", "nil"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpArguments);
        Run("resumed = nil");
        const int32_t id = std::stoi(Run1("return DlgRun('demo_conversation', 'talk start')"));
        ASSERT_GT(id, 0);
        const std::string run = std::to_string(id);
        RunThread("resumed = select('#', DlgWait(" + run + "))");
        Run("DlgPause(" + run + ")");
        ConversationFrame();
        EXPECT_EQ(Count("talk start"), 0) << "a paused run does not step";
        Run("DlgResume(" + run + ")");
        ConversationFrame();
        EXPECT_EQ(Count("talk start"), 1);
        Run("DlgStop(" + run + std::string(c.mpArguments) + ")");
        EXPECT_EQ(Run1("return DlgIsRunning(" + run + ")"), "false");
        EXPECT_EQ(Run1("return tostring(resumed)"), c.mpResumed);
        DlgManager::ClearRuntimeState();
    }
}

// The timed listing takes only the choices with a time condition: the demo's
// two choices have input conditions alone, so it lists none; with a second
// argument other than exactly one more, the plain listing is given.
TEST_F(DlgScriptTest, TheTimedListingLeavesOutChoicesWithoutATimeCondition) {
    const int32_t id = std::stoi(Run1("return DlgRun('demo_conversation', 'talk start')"));
    ASSERT_GT(id, 0);
    ConversationFrame();
    const std::string run = std::to_string(id);
    EXPECT_EQ(Run("return #DlgGetChoices(" + run + "), #DlgGetChoices(" + run + ", true), #DlgGetChoices(" + run +
                  ", false), #DlgGetChoices(" + run + ", true, 1)"),
              (std::vector<std::string>{"2", "0", "2", "2"}));
    Run("DlgStop(" + run + ")");
    DlgManager::ClearRuntimeState();
}

// The begin and end lists keep every registration, duplicates included, and
// call each with the run's instance id.
TEST_F(DlgScriptTest, TheDialogBeginAndEndListsCallEachRegistrationWithTheRunsId) {
    Run("began = '' ended = '' function OnBegin(id) began = began .. id .. ' ' end "
        "function OnEnd(id) ended = ended .. id .. ' ' end "
        "DlgAddCallbackDialogBegin('OnBegin') DlgAddCallbackDialogBegin('OnBegin') DlgAddCallbackDialogEnd('OnEnd')");
    const int32_t id = std::stoi(Run1("return DlgRun('demo_conversation', 'talk start')"));
    ASSERT_GT(id, 0);
    const std::string run = std::to_string(id);
    EXPECT_EQ(Run1("return began"), run + " " + run + " ") << "twice: the list keeps the duplicate";
    EXPECT_EQ(Run1("return ended"), "");
    Run("DlgStop(" + run + ")");
    EXPECT_EQ(Run1("return ended"), run + " ");
    DlgManager::ClearRuntimeState();
}

// A node callback name replaces the kind's earlier one, also when it is
// empty (nil or no text): the kind then calls nothing.
TEST_F(DlgScriptTest, ANodeCallbackNameReplacesTheKindsEarlierOneEvenAnEmptyOne) {
    Run("heard = '' function First() heard = heard .. 'first ' end function Second() heard = heard .. 'second ' end");
    const struct {
        const char* mpScript;
        const char* mpBegin;
        const char* mpEnd;
        const char* mpHeard;  // what a node begin of the kind calls afterwards
    } cases[] = {
        {"DlgSetCallbackNodeBegin('First', 'Exchange') DlgSetCallbackNodeEnd('First', 'Exchange')", "First", "First",
         "first "},
        {"DlgSetCallbackNodeBegin('Second', 'Exchange')", "Second", "First", "second "},
        {"DlgSetCallbackNodeBegin(nil, 'Exchange') DlgSetCallbackNodeEnd('', 'Exchange')", "", "", ""},
    };
    DlgCallbacks& callbacks = DlgCallbacks::Get();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpScript);
        Run(c.mpScript);
        ASSERT_EQ(callbacks.mNodeBegin.count(eNodeExchange), 1u);
        ASSERT_EQ(callbacks.mNodeEnd.count(eNodeExchange), 1u);
        EXPECT_EQ(callbacks.mNodeBegin.at(eNodeExchange), c.mpBegin);
        EXPECT_EQ(callbacks.mNodeEnd.at(eNodeExchange), c.mpEnd);
        Run("heard = ''");
        callbacks.FireNodeBegin(eNodeExchange, Handle<Dlg>(), DlgObjID::GetNull(), 1, 1);
        EXPECT_EQ(Run1("return heard"), c.mpHeard);
    }
    callbacks.ClearNodeCallbacks();
}

TEST_F(DlgScriptTest, AChoiceTableCarriesOnlyThePresentationKeysOfItsChoice) {
    const int32_t id = std::stoi(Run1("return DlgRun('demo_conversation', 'talk start')"));
    ASSERT_GT(id, 0);
    ConversationFrame();
    DlgChoiceInstanceList choices;
    DlgChoices::CollectActiveChoices(manager->FindInstance(id), choices);
    ASSERT_EQ(choices.GetSize(), 2);
    choices[0]->mDisplayProps.SetKeyValue(Symbol(DlgNames::kChoiceDisplayTextKey), String("Wave back"));
    choices[0]->mDisplayProps.SetKeyValue(Symbol("Choice Mood"), String("cheerful"));
    choices.Clear();
    const std::string run = std::to_string(id);
    EXPECT_EQ(Run("local c = DlgGetChoices(" + run + ") "
                  "return c[1]['Choice Display Text'], c[1]['Choice Mood'], c[2]['Choice Display Text']"),
              (std::vector<std::string>{"Wave back", "nil", "nil"}));
    // Neither choice has a time condition: the timed listing is empty.
    EXPECT_EQ(Run1("return #DlgGetChoices(" + run + ", true)"), "0");
}

// DlgGetObjUserPropsValue: a node's or a child's user property, its parents
// searched, by name or by id; nil for a key the set lacks, nothing when there
// is no dialog, no object, no user set (none is made) or no key; no log line.
TEST_F(DlgScriptTest, AUserPropertyIsReadFromANodeOrAChildAndItsParents) {
    PropertySet inherited;
    inherited.SetKeyValue<String>(Symbol("Origin"), String("market"));
    StoreSet("talk_defaults.prop", inherited);
    const Handle<Dlg> talk{Symbol(kConversation)};
    ASSERT_NE(talk.GetObject(), nullptr);
    PropertySet* ask = talk->FindNodeByName(Symbol("talk ask"))->mDlgObjectProps.GetOrCreateProps(1);
    ask->SetKeyValue<String>(Symbol("Mood"), String("calm"));
    ask->AddParent(scripttest::NamedSet("talk_defaults.prop"));
    talk->FindChildByName(Symbol("choose wave"))
        ->mDlgObjectProps.GetOrCreateProps(1)
        ->SetKeyValue<int32_t>(Symbol("Mood"), 3);

    const auto call = [](const std::string& object, const char* key,
                         const char* dialog = "'demo_conversation'") {
        const std::string args = std::string(dialog) + ", " + object + ", " + key;
        return "return select('#', DlgGetObjUserPropsValue(" + args +
               ")) .. ' ' .. "
               "tostring((DlgGetObjUserPropsValue(" +
               args + ")))";
    };
    const struct {
        std::string mScript;
        const char* mpResult;  // the count of values, then the first
    } cases[] = {
        {call("'talk ask'", "'Mood'"), "1 calm"},
        {call("'" + IdText("talk ask") + "'", "'Origin'"), "1 market"},
        {call("'choose wave'", "'Mood'"), "1 3"},
        {call("'talk ask'", "'Weather'"), "1 nil"},
        {call("'talk hold'", "'Mood'"), "0 nil"},
        {call("'no such node'", "'Mood'"), "0 nil"},
        {call("'talk ask'", "''"), "0 nil"},
        {call("'talk ask'", "'Mood'", "'no_such_dialog'"), "0 nil"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mScript);
        testsupport::LogCapture log;
        EXPECT_EQ(Run1(c.mScript), c.mpResult);
        EXPECT_FALSE(log.Has("DlgGetObjUserPropsValue"));
    }
    EXPECT_FALSE(talk->FindNodeByName(Symbol("talk hold"))->mDlgObjectProps.HasProps(1))
        << "no user set is made";
}
