// The choices node: what is offered (visible choices leading to a node that
// acts), the presentation values (first one reached wins), the selection
// pass and the jump into the pre-choice, choice and post-choice chains,
// empty condition sets, re-entry, cancelling and the evaluation modes.
#include <gtest/gtest.h>

#include "dialog/conversationtest.h"
#include "gameengine/dialog/nodes/conversation/dlgnodechoices.h"
#include "gameengine/dialog/nodes/conversation/dlgnodeexchange.h"
#include "gameengine/dialog/nodes/organizer/dlgnodejump.h"
#include "gameengine/dialog/nodes/conversation/dlgnodewait.h"

using namespace dlgtest;
using namespace conversationtest;

namespace dlgchoices_test {

const Symbol kDisplayText(DlgNames::kChoiceDisplayTextKey);

// The user properties are created on first use. A node that never passes through here has no
// display text at all, which is how "pick a" comes to be offered without one.
void SetDisplayText(DlgObjectPropsOwner* owner, const char* text) {
    owner->mDlgObjectProps.GetOrCreateProps(DlgObjectProps::eUserProps)
        ->SetKeyValue(kDisplayText, String(text));
}

// start -> ask (choices) -> hold (a wait that never ends on its own).
// Choice "pick a" leads to "ex a"; "pick b" leads to "ex b1", "ex b2"; both
// are selected by their inputs; pre and post choice chains hold one text
// node each.
struct Conversation {
    explicit Conversation(Graph& graph) {
        ask = graph.Add<DlgNodeChoices>("ask");
        auto* hold = graph.Add<DlgNodeWait>("hold");
        // The wait keeps the run alive after "ask" has finished, so a test can still find the
        // instance and look at its choices.
        hold->AddCondition(Timed(1.0f, DlgConditionTime::eIndefinitely));
        graph.Chain({ask, hold});
        pickA = MakeChild<DlgChoice>("pick a");
        pickA->AddCondition(new DlgConditionInput());
        pickB = MakeChild<DlgChoice>("pick b");
        pickB->AddCondition(new DlgConditionInput());
        ask->mChoices.AddChild(pickA);
        ask->mChoices.AddChild(pickB);
        Link(*graph.dlg, ask, pickA, {graph.Add<DlgNodeExchange>("ex a")});
        auto* b1 = graph.Add<DlgNodeExchange>("ex b1");
        auto* b2 = graph.Add<DlgNodeExchange>("ex b2");
        Link(*graph.dlg, ask, pickB, {b1, b2});
        // The two exchanges of "pick b" carry different texts under the same key, so a test can
        // tell which of them supplied the value.
        SetDisplayText(b1, "first");
        SetDisplayText(b2, "second");
        auto* pre = MakeChild<DlgChoicesChildPre>("pre");
        auto* post = MakeChild<DlgChoicesChildPost>("post");
        ask->mPreChoice.AddChild(pre);
        ask->mPostChoice.AddChild(post);
        Link(*graph.dlg, ask, pre, {graph.Add<DlgNodeText>("pre text")});
        Link(*graph.dlg, ask, post, {graph.Add<DlgNodeText>("post text")});
    }
    // These are plain pointers into the graph's objects, and nothing here deletes them. The graph
    // has to be declared before the conversation and outlive its use.
    DlgNodeChoices* ask = nullptr;
    DlgChoice* pickA = nullptr;
    DlgChoice* pickB = nullptr;
};

}  // namespace dlgchoices_test

using namespace dlgchoices_test;

class ChoicesTest : public ConversationTest {
protected:
    // Both lists are global and would otherwise carry run numbers over from the test before. The
    // callbacks add the number of the run concerned, once per call.
    void SetUp() override {
        ConversationTest::SetUp();
        gAvailable.clear();
        gChanged.clear();
        DlgCallbacks::Get().mChoicesAvailable.Add(MakeFunctionDelegate(&RecordAvailable));
        DlgCallbacks::Get().mChoicesChanged.Add(MakeFunctionDelegate(&RecordChanged));
    }
    // Every call collects into a new list, so the result is what the run offers at that moment.
    // The run must still exist; a test whose run may have ended asks FindInstance first.
    DlgChoiceInstanceList Offered(int32_t run) {
        DlgChoiceInstanceList list;
        DlgChoices::CollectActiveChoices(manager->FindInstance(run), list);
        return list;
    }
    // A choice without an input condition leaves the -1 in place.
    static int32_t InputOf(const Ptr<DlgChoiceInstance>& choice) {
        int32_t id = -1;
        choice->GetInputConditionID(id);
        return id;
    }
};

TEST_F(ChoicesTest, VisibleChoicesLeadingToExchangesAreOfferedWithTheFirstDisplayText) {
    Graph graph;
    Conversation talk(graph);
    // With true the run makes its first pass inside this call: the counts of "ask" and "hold" are
    // already 1 when it returns.
    const int32_t run = manager->Run(RunContext(graph), Id("ask"), true);
    ASSERT_GT(run, 0);
    const DlgChoiceInstanceList offered = Offered(run);
    ASSERT_EQ(offered.GetSize(), 2);
    EXPECT_EQ(offered[0]->mChoiceID, Id("pick a"));
    EXPECT_EQ(offered[1]->mChoiceID, Id("pick b"));
    EXPECT_EQ(offered[1]->mNodeID, Id("ask"));
    EXPECT_EQ(offered[1]->GetChoice(), talk.pickB);
    // The callback comes once for the node's entry and not once per choice, so two offered choices
    // leave one number.
    EXPECT_EQ(gAvailable, std::vector<int32_t>{run});
    EXPECT_EQ(Count("ask"), 1);
    EXPECT_EQ(Count("hold"), 1) << "the run goes on at once";
    const String* text = offered[1]->mDisplayProps.GetKeyValue<String>(kDisplayText);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(*text, "first") << "the first node reached keeps its value";
    EXPECT_EQ(offered[0]->mDisplayProps.GetKeyValue<String>(kDisplayText), nullptr);
}

TEST_F(ChoicesTest, ChoicesLeadingNowhereOrInvisibleAreNotOffered) {
    struct Case {
        const char* what;
        int32_t chain;  // 0: empty, 1: a node without class flag 1, 2: an exchange
        bool visible;
        bool offered;
    };
    const Case cases[] = {
        {"empty chain", 0, true, false},
        {"only a text node", 1, true, false},
        {"invisible", 2, false, false},
        {"visible exchange", 2, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Graph graph(c.what);
        auto* ask = graph.Add<DlgNodeChoices>("ask");
        graph.Chain({ask});
        auto* choice = MakeChild<DlgChoice>("choice");
        choice->AddCondition(new DlgConditionInput());
        // Visibility comes from a script condition, here one that is simply false. The exchange
        // behind the choice is in place, so this row fails for its visibility alone.
        if (!c.visible) choice->mVisCond.mScriptVisCond = String("false");
        ask->mChoices.AddChild(choice);
        if (c.chain == 1) Link(*graph.dlg, ask, choice, {graph.Add<DlgNodeText>("text")});
        if (c.chain == 2) Link(*graph.dlg, ask, choice, {graph.Add<DlgNodeExchange>("exchange")});
        gAvailable.clear();
        // The run is started without an immediate pass, and the test makes and updates the step
        // itself. That way it sees the status, which is done whether or not anything is offered.
        const int32_t run = manager->Run(RunContext(graph), Id("ask"), false);
        Ptr<DlgInstance> instance = manager->FindInstance(run);
        Ptr<DlgNodeInstance> step = ask->CreateInstance(instance, graph.handle);
        EXPECT_EQ(step->Update(), eStatusDone);
        DlgChoiceInstanceList list;
        DlgChoices::CollectActiveChoices(instance, list);
        EXPECT_EQ(list.GetSize(), c.offered ? 1 : 0);
        // When no choice qualifies the callback stays silent as well.
        EXPECT_EQ(gAvailable.size(), c.offered ? 1u : 0u);
        DlgChoices::RemoveChoiceState(instance);
        manager->StopInstance(run, true, false);
    }
}

TEST_F(ChoicesTest, SelectingAChoiceJumpsThroughThePreChoiceAndPostChoiceChains) {
    Graph graph;
    Conversation talk(graph);
    const int32_t run = manager->Run(RunContext(graph), Id("ask"), true);
    const DlgChoiceInstanceList offered = Offered(run);
    ASSERT_EQ(offered.GetSize(), 2);
    // DlgSelectChoice's path: the input fired now, taken at the next pass.
    DlgConditionInstanceInput::SetInput(InputOf(offered[1]), true);
    EXPECT_EQ(Count("ex b1"), 0);
    Frames(1);
    // One jump plays the pre-choice text, both exchanges of "pick b" and the post-choice text,
    // each exactly once, and leaves the chain of "pick a" alone.
    for (const char* node : {"pre text", "ex b1", "ex b2", "post text"})
        EXPECT_EQ(Count(node), 1) << node;
    EXPECT_EQ(Count("ex a"), 0);
    EXPECT_EQ(gChanged, std::vector<int32_t>{run});
    // The run may have ended by now, and the choices can only be collected from one that still
    // exists.
    if (manager->FindInstance(run)) {
        EXPECT_EQ(Offered(run).GetSize(), 0) << "the node's choices went";
    }
}

TEST_F(ChoicesTest, AnEmptyConditionSetIsTakenAtTheFirstPassWithoutAChangeCall) {
    Graph graph;
    Conversation talk(graph);
    // Without conditions nothing has to happen for "pick a" to count as selected. It is still
    // offered after Run and is taken only by the pass in the next frame.
    talk.pickA->ClearConditions();
    const int32_t run = manager->Run(RunContext(graph), Id("ask"), true);
    ASSERT_EQ(Offered(run).GetSize(), 2);
    EXPECT_TRUE(gAvailable.size() == 1u) << "one choice still has an input";
    Frames(1);
    EXPECT_EQ(Count("ex a"), 1);
    EXPECT_EQ(Count("ex b1"), 0);
    EXPECT_TRUE(gChanged.empty());
}

TEST_F(ChoicesTest, ReenteringReplacesAndCancellingEmptiesTheStore) {
    Graph graph;
    Conversation talk(graph);
    auto* cancel = graph.Add<DlgNodeCancelChoices>("cancel");
    // The run starts at "hold", so it never enters "ask" by itself. The only entries are the two
    // the loop below makes by hand.
    const int32_t run = manager->Run(RunContext(graph), Id("hold"), false);
    Ptr<DlgInstance> instance = manager->FindInstance(run);
    for (int32_t pass = 0; pass < 2; ++pass)
        talk.ask->CreateInstance(instance, graph.handle)->Update();
    DlgChoiceInstanceList list;
    DlgChoices::CollectActiveChoices(instance, list);
    EXPECT_EQ(list.GetSize(), 2) << "the second entry replaced the first";
    // Collecting adds to the list, so the two choices found before have to go before the empty
    // result can be seen.
    list.Clear();
    EXPECT_EQ(cancel->CreateInstance(instance, graph.handle)->Update(), eStatusDone);
    DlgChoices::CollectActiveChoices(instance, list);
    EXPECT_EQ(list.GetSize(), 0);
    // One number only: cancelling reports a change, while the second entry into "ask" replaced the
    // stored choices without reporting one.
    EXPECT_EQ(gChanged, std::vector<int32_t>{run});
    EXPECT_EQ(Count("cancel"), 1);
    manager->StopInstance(run, true, false);
}

TEST_F(ChoicesTest, EvaluationRunsOfferNothing) {
    for (const int32_t mode : {eDlgContextModeEvaluate, eDlgContextModeEvaluateAndMark}) {
        SCOPED_TRACE(mode);
        Graph graph(mode == eDlgContextModeEvaluate ? "evaluate.dlog" : "mark.dlog");
        Conversation talk(graph);
        Ptr<DlgContext> context = RunContext(graph, mode);
        EXPECT_EQ(talk.ask->CreateInstance(context, graph.handle)->Update(), eStatusDone);
        EXPECT_EQ(DlgChoices::FindNodeChoices(context->GetRunProps(), Id("ask")), nullptr);
        // The two modes differ only here: plain evaluation leaves the execution count at 0, and
        // marking raises it to 1. Neither stores choices nor calls back.
        EXPECT_EQ(Count("ask"), mode == eDlgContextModeEvaluate ? 0 : 1);
        // Without a set the count of the executor's default set goes.
        DlgContext::ClearExecutionCount(nullptr, Id("ask"));
        EXPECT_EQ(Count("ask"), 0);
    }
    EXPECT_TRUE(gAvailable.empty());
}

namespace dlgchoices_test {

// Once armed, drops the run's whole store at the first choice it is shown,
// as a script cancelling the choices from a callback would.
class StoreDropper final : public DlgContextVisitor {
public:
    // The cast skips children that are not choices, such as the pre and post ones. The visitor
    // disarms itself before it removes the store, so a visit caused by the removal cannot drop it
    // a second time.
    void VisitChildInstance(const Ptr<DlgChildInstance>& instance) override {
        ++mVisitCount;
        if (!mbArmed || !dynamic_cast<DlgChoiceInstance*>(instance.get())) return;
        mbArmed = false;
        DlgChoices::RemoveChoiceState(mpRun);
        ++mDrops;
    }
    bool mbArmed = false;
    int32_t mDrops = 0;
    Ptr<DlgInstance> mpRun;
};

}  // namespace dlgchoices_test

TEST_F(ChoicesTest, TheSelectionPassWalksASnapshotThatCallbacksCannotPullAway) {
    Graph graph;
    Conversation talk(graph);
    talk.pickA->ClearConditions();
    talk.pickB->ClearConditions();
    Ptr<DlgContext> context = RunContext(graph);
    auto* dropper = new StoreDropper();
    // This pointer keeps the visitor alive to the end of the test, because dropper is only a plain
    // pointer to it.
    Ptr<DlgContextVisitor> keep(dropper);
    context->AddVisitor(keep);
    const int32_t run = manager->Run(context, Id("ask"), true);
    Ptr<DlgInstance> instance = manager->FindInstance(run);
    ASSERT_NE(instance, nullptr);
    ASSERT_EQ(Offered(run).GetSize(), 2);
    // Arming waits until the choices are stored and counted; armed earlier, the visitor could drop
    // them during the run's own first pass.
    dropper->mpRun = instance;
    dropper->mbArmed = true;
    const int32_t queued = instance->GetRequestQueue()->GetCount();
    DlgChoices::ProcessChoiceSelections(instance);
    EXPECT_EQ(dropper->mDrops, 1);
    // The first choice shown to the visitor takes the whole store away in the middle of the pass.
    // Two more requests in the queue show that the second choice was still reached, since the pass
    // walks its own copy of the list.
    EXPECT_EQ(instance->GetRequestQueue()->GetCount(), queued + 2) << "both taken choices post their jump";
    EXPECT_EQ(Offered(run).GetSize(), 0);
    // Otherwise the visitor would go on holding the run for as long as it lives itself.
    dropper->mpRun = nullptr;
}

TEST_F(ChoicesTest, ThePresentationSetTakesItsParentFromThePreferences) {
    // The presentation set is a local object entered into the handle table under the file name the
    // choices look for. That is why the check below can compare its address.
    PropertySet presentation;
    Handle<PropertySet> presentationHandle;
    const Symbol presentationName(DlgNames::kChoicePresentationFile);
    HandleObjectTable::AddCacheObject(presentationHandle, &presentation,
                                      GetMetaClassDescription<PropertySet>(), false, &presentationName);
    PropertySet styled;
    styled.SetKeyValue(kDisplayText, String("default text"));
    Handle<PropertySet> styledHandle;
    const Symbol styledName("choice_style.prop");
    HandleObjectTable::AddCacheObject(styledHandle, &styled, GetMetaClassDescription<PropertySet>(), false,
                                      &styledName);
    PropertySet preferences;
    PropertySet* prefs = &preferences;
    DlgChoices::WatchChoicePresentationParent(prefs);
    DlgChoices::WatchChoicePresentationParent(prefs);  // once
    EXPECT_EQ(prefs->GetNumKeyCallbacks(DlgChoices::kPresentationParentKey), 1);
    prefs->SetKeyValue(DlgChoices::kPresentationParentKey, styledHandle);
    prefs->CallChangedKeyCallbacks(false);  // as the engine loop does between its stages
    ASSERT_EQ(DlgChoices::GetChoicePresentationProps().GetObject(), &presentation);
    EXPECT_TRUE(presentation.IsMyParent(styledHandle, false));
    EXPECT_EQ(presentation.GetNumParents(), 1);
    // The presentation set has no display text of its own; the value is found through the parent
    // named in the preferences.
    const String* text = presentation.GetKeyValue<String>(kDisplayText);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(*text, "default text");
    // All the sets are local objects, so the links between them are cut before they go out of
    // scope.
    prefs->RemoveKey(DlgChoices::kPresentationParentKey);
    presentation.ClearParents(0);
}

TEST_F(ChoicesTest, OnlyAnOpaqueJumpEndsThePresentationCollection) {
    struct Case {
        const char* what;
        int32_t transparency;
        bool collected;
    };
    // The exchange comes before the jump in the chain, so the choice is offered in both cases.
    // Only whether the search goes on past the jump differs, and the text on "far" shows it.
    for (const Case& c : {Case{"opaque jump", 0, false}, Case{"transparent jump", 1, true}}) {
        SCOPED_TRACE(c.what);
        Graph graph(c.what);
        auto* ask = graph.Add<DlgNodeChoices>("ask");
        graph.Chain({ask});
        auto* choice = MakeChild<DlgChoice>("choice");
        choice->AddCondition(new DlgConditionInput());
        ask->mChoices.AddChild(choice);
        auto* jump = graph.Add<DlgNodeJump>("jump");
        jump->mJumpToName = Symbol("far");
        jump->mChoiceTransparency = c.transparency;
        auto* far = graph.Add<DlgNodeText>("far");
        SetDisplayText(far, "beyond the jump");
        // "far" is a chain of its own, so nothing but the jump's target name leads to it.
        graph.Chain({far});
        Link(*graph.dlg, ask, choice, {graph.Add<DlgNodeExchange>("exchange"), jump});
        const int32_t run = manager->Run(RunContext(graph), Id("ask"), true);
        const DlgChoiceInstanceList offered = Offered(run);
        ASSERT_EQ(offered.GetSize(), 1);
        const String* text = offered[0]->mDisplayProps.GetKeyValue<String>(kDisplayText);
        EXPECT_EQ(text != nullptr, c.collected);
        if (text) {
            EXPECT_EQ(*text, "beyond the jump");
        }
        EXPECT_EQ(Count("jump"), 0) << "the searches count nothing";
        DlgChoices::RemoveChoiceState(manager->FindInstance(run));
        manager->StopInstance(run, true, false);
        // Both cases use the same node names, so the runtime state is cleared before the next one
        // looks at its counts.
        DlgManager::ClearRuntimeState();
    }
}

TEST_F(ChoicesTest, TheUnplayedSearchLooksIntoTheChoicesChainsOnlyWithDepth) {
    Graph graph;
    Conversation talk(graph);
    DlgNodeCriteria exchanges;
    // Only exchanges are searched for, so the unplayed wait and text nodes do not count as a find.
    exchanges.AddClassID(eNodeExchange);
    // Each call makes a new context. Counts raised through another context still show up in it,
    // because the execution counts are shared and not kept per context.
    const auto leads = [&](int32_t depth) {
        return manager->LeadsToUnplayedNodeFromInstance(RunContext(graph), Handle<Dlg>(), exchanges, Id("ask"),
                                                        depth, false);
    };
    // The exchanges hang off the choices, not off the chain of "ask".
    EXPECT_FALSE(leads(0));
    EXPECT_TRUE(leads(1));
    Ptr<DlgContext> played = RunContext(graph);
    for (const char* node : {"ex a", "ex b1", "ex b2"})
        played->IncrementExecutionCount(Id(node));
    EXPECT_FALSE(leads(1));
    // Forgetting one of the three exchanges is enough for the search to succeed again.
    DlgContext::ClearExecutionCount(played->GetStateProps(), Id("ex b1"));
    EXPECT_TRUE(leads(1));
    // A negative depth finds nothing, even with "ex b1" unplayed; it does not mean an unlimited
    // search.
    EXPECT_FALSE(leads(-1));
}
