// The parallel node (element runs side by side, a waiting chain, a late
// element, a jump out of an element) and the jump node (names, parents,
// the node after the parent's wait, another Dlg, calls and returns,
// visibility, searches and the nesting bound).
#include <gtest/gtest.h>

#include "dialog/organizertest.h"

using namespace dlgtest;
using namespace organizertest;

// ---- parallel ------------------------------------------------------------------------------

TEST_F(OrganizerTest, AParallelNodeWithNoElementRunYieldsOnceThenCompletes) {
    // Two ways for the node to have nothing to run: it has no elements at all, or it has two and
    // their visibility scripts both answer false. Both must behave the same.
    for (const bool invisible : {false, true}) {
        SCOPED_TRACE(invisible ? "all invisible" : "no elements");
        Graph graph(invisible ? "invisible.dlog" : "empty.dlog");
        auto* parallel = graph.Add<DlgNodeParallel>("par");
        graph.Chain({parallel, graph.Add<DlgNodeMarker>("after")});
        if (invisible) {
            for (const char* name : {"a", "b"}) {
                auto* element = AddChild<DlgNodeParallel::PElement>(graph, parallel, parallel->mPElements,
                                                                    name, {graph.Add<DlgNodeMarker>(name)});
                element->mVisCond.mScriptVisCond = "return false";
            }
        }
        // Start also takes the run's first step, so the counts right after it show that step
        // alone. The node has been entered, but its successor needs one more frame.
        const int32_t run = Start(graph, "par");
        EXPECT_EQ(Count("par"), 1);
        EXPECT_EQ(Count("after"), 0) << "the first step yields";
        Frames();
        EXPECT_EQ(Count("after"), 1);
        EXPECT_EQ(Count("a"), 0);
        EXPECT_FALSE(manager->FindInstance(run));
        // The second pass again expects the node to have been counted once and "after" not at all,
        // so the first pass's play counts must not carry over.
        DlgManager::ClearRuntimeState();
    }
}

// An element's instance made by the element (of a parallel node or of a
// sequence) takes the Dlg it is handed, and the context's Dlg when it is
// handed none.
TEST_F(OrganizerTest, AnElementsInstanceRunsInTheDlgItIsHanded) {
    Graph here("here.dlog");
    Graph there("there.dlog");
    auto* parallel = here.Add<DlgNodeParallel>("par");
    auto* sequence = here.Add<DlgNodeSequence>("seq");
    here.Chain({parallel, sequence});
    // Index 0 is the parallel node's element and index 1 the sequence's. The parents array below
    // keeps the same order, because the loop pairs the two by index.
    DlgChild* elements[] = {
        AddChild<DlgNodeParallel::PElement>(here, parallel, parallel->mPElements, "element",
                                            {here.Add<DlgNodeMarker>("inside")}),
        AddChild<DlgNodeSequence::Element>(here, sequence, sequence->mElements, "step",
                                           {here.Add<DlgNodeMarker>("within")})};
    DlgNode* parents[] = {parallel, sequence};
    // The context is made for "here" in every case, so a result of "there" can only come from the
    // handed handle, and "here" shows the fallback at work. Two elements times two cases give four
    // checks.
    const struct {
        const char* name;
        Handle<Dlg> handed;
        Handle<Dlg> wanted;
    } cases[] = {{"handed another Dlg", there.handle, there.handle}, {"handed none", Handle<Dlg>(), here.handle}};
    for (int k = 0; k < 2; ++k)
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(k == 0 ? "parallel: " : "sequence: ") + c.name);
            // The instance is made directly, without starting a run, so nothing but the three
            // arguments can decide its Dlg.
            const Ptr<DlgChildInstance> instance =
                elements[k]->CreateInstance(RunContext(here), c.handed, WeakPtr<DlgNode>(parents[k]));
            ASSERT_TRUE(instance);
            EXPECT_EQ(instance->GetDlgHandle(), c.wanted);
            EXPECT_EQ(instance->GetChild(), elements[k]);
        }
}

// Three elements with different lives: one yields three times, one ends in the first step, and one
// is invisible at the start. The node may complete only when the slowest chain that joined has
// ended.
TEST_F(OrganizerTest, AWaitingElementChainHoldsTheParallelNodeWhileTheOtherRanAtOnce) {
    Graph graph;
    auto* parallel = graph.Add<DlgNodeParallel>("par");
    graph.Chain({parallel, graph.Add<DlgNodeMarker>("after")});
    ProbeNode* waiting = AddYielder(graph, "waiting", 3);
    AddChild<DlgNodeParallel::PElement>(graph, parallel, parallel->mPElements, "slow", {waiting});
    AddChild<DlgNodeParallel::PElement>(graph, parallel, parallel->mPElements, "quick",
                                        {graph.Add<DlgNodeMarker>("q1"), graph.Add<DlgNodeMarker>("q2")});
    // Set before the run starts, because the node must find the element invisible when it picks
    // which ones to run.
    ScriptManager::RunString("late_visible = false", false);
    auto* late = AddChild<DlgNodeParallel::PElement>(graph, parallel, parallel->mPElements, "late",
                                                     {graph.Add<DlgNodeMarker>("late marker")});
    late->mVisCond.mScriptVisCond = "return late_visible";
    const int32_t run = Start(graph, "par");
    EXPECT_EQ(Count("q1"), 1);
    EXPECT_EQ(Count("q2"), 1) << "the quick chain ran whole in the first step";
    EXPECT_EQ(waiting->mUpdates, 1);
    // The element turns visible while the node is still held by the waiting chain. If visibility
    // were looked at again on later steps, the late marker would play and the check below would
    // catch it.
    ScriptManager::RunString("late_visible = true", false);
    const Ptr<DlgNodeInstance> node = Current(run);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->GetActiveInstance(), node) << "a parallel node reports itself";
    ASSERT_NE(node->GetChildDlgInstance(), nullptr) << "the first element's run";
    int32_t frames = 0;
    // The bound of ten frames keeps a node that never completes from hanging the test; the
    // expected count is well below it.
    while (Count("after") == 0 && frames < 10) {
        Frames();
        ++frames;
    }
    // Start made update 1, which yielded. Frames 1 and 2 make updates 2 and 3, which yield too,
    // and frame 3 makes update 4, which ends the chain. Hence four updates but three frames.
    EXPECT_EQ(waiting->mUpdates, 4);
    EXPECT_EQ(frames, 3) << "done on the step the waiting chain ends";
    EXPECT_EQ(Count("late marker"), 0) << "an element visible only later does not join";
    // A chain that has finished is not started over while the node waits for the other one.
    EXPECT_EQ(Count("q1"), 1);
}

// The story's menu pauses a run whose current node is a parallel one: every
// element's run is held (its line or chore paused), not only the first's.
TEST_F(OrganizerTest, PausingARunHoldsEveryElementOfItsParallelNode) {
    Graph graph;
    auto* parallel = graph.Add<DlgNodeParallel>("par");
    graph.Chain({parallel, graph.Add<DlgNodeMarker>("after")});
    // Five yields leave both chains unfinished when the pause comes, since Start uses up only the
    // first. A chain that had already ended could not show that it was held.
    ProbeNode* first = AddYielder(graph, "first", 5);
    ProbeNode* second = AddYielder(graph, "second", 5);
    AddChild<DlgNodeParallel::PElement>(graph, parallel, parallel->mPElements, "chore", {first});
    AddChild<DlgNodeParallel::PElement>(graph, parallel, parallel->mPElements, "lines", {second});
    const int32_t run = Start(graph, "par");
    manager->PauseInstance(run);
    for (const ProbeNode* element : {first, second}) {
        // Only a lower bound, as a pause may reach an element more than once. What has to hold is
        // the balance checked after the resume: as many resumes as pauses.
        EXPECT_GE(element->mPauses, 1);
        EXPECT_EQ(element->mResumes, 0);
    }
    // Taken after the pause, so that any update made during the two following frames shows up as a
    // difference.
    const int32_t updates = second->mUpdates;
    Frames(2);
    EXPECT_EQ(second->mUpdates, updates) << "a paused run is not stepped";
    manager->ResumeInstance(run);
    for (const ProbeNode* element : {first, second})
        EXPECT_EQ(element->mResumes, element->mPauses);
    int32_t frames = 0;
    while (Count("after") == 0 && frames < 10) {
        Frames();
        ++frames;
    }
    EXPECT_EQ(Count("after"), 1) << "the run goes on once resumed";
}

// One element never ends by itself, so the parallel node could not complete in the normal way.
// Only the jump in the other element can take the run out of it.
TEST_F(OrganizerTest, AJumpInAnElementChainRetiresTheWholeParallelNode) {
    Graph graph;
    auto* parallel = graph.Add<DlgNodeParallel>("par");
    graph.Chain({parallel, graph.Add<DlgNodeMarker>("after")});
    graph.Chain({graph.Add<DlgNodeMarker>("target")});
    ProbeNode* forever = graph.Add<ProbeNode>("forever");
    // Yield is the only answer this probe is given, so its chain holds the node for as long as the
    // node exists.
    forever->mAnswers = {eStatusYield};
    // This element is added ahead of the jumping one. Its single update in the first step shows
    // that it was running when the jump retired it.
    AddChild<DlgNodeParallel::PElement>(graph, parallel, parallel->mPElements, "waits", {forever});
    AddChild<DlgNodeParallel::PElement>(graph, parallel, parallel->mPElements, "jumps",
                                        {AddJump(graph, "jump", DlgNodeJump::eJumpAndExecute, "target")});
    const int32_t run = Start(graph, "par");
    EXPECT_EQ(Count("jump"), 1);
    EXPECT_EQ(forever->mUpdates, 1);
    // The top-level run acted on the jump after its step: the parallel node
    // is gone and the run stands at the target.
    ASSERT_NE(Current(run), nullptr);
    EXPECT_EQ(Current(run)->GetNode(), graph.dlg->FindNodeByName(Symbol("target")));
    // Remembered before the run goes on: an element run left behind would keep updating the probe
    // past this number.
    const int32_t updates = forever->mUpdates;
    FinishRun(run);
    EXPECT_EQ(Count("target"), 1);
    EXPECT_EQ(forever->mUpdates, updates) << "the element runs were retired with the node";
    EXPECT_EQ(Count("after"), 0);
}

// ---- jump ------------------------------------------------------------------------------------

TEST_F(OrganizerTest, AJumpToAnUnknownNamePassesOnInTheSameStep) {
    Graph graph;
    graph.Chain(
        {AddJump(graph, "jump", DlgNodeJump::eJumpAndExecute, "nowhere"), graph.Add<DlgNodeMarker>("after")});
    // No frame follows the start, so a count for "after" proves that the failed jump did not
    // yield. The jump still counts as played.
    Start(graph, "jump");
    EXPECT_EQ(Count("jump"), 1);
    EXPECT_EQ(Count("after"), 1);
}

// The first pass through the conditional takes "once", whose jump leads back to the conditional.
// By then "once" has died off, so the second pass takes "other" and the run moves on to "after".
// That is why the conditional is counted twice and the rest once.
TEST_F(OrganizerTest, AJumpToTheParentChoosesTheConditionalsCaseAgain) {
    Graph graph;
    auto* cond = graph.Add<DlgNodeConditional>("cond");
    graph.Chain({cond, graph.Add<DlgNodeMarker>("after")});
    auto* once = AddChild<DlgConditionalCase>(
        graph, cond, cond->mCases, "once",
        {graph.Add<DlgNodeMarker>("in once"),
         AddJump(graph, "back", DlgNodeJump::eJumpAndExecute, nullptr, DlgNodeJump::eToParent)});
    // This is what ends the loop. Without it the first case would stay eligible, be chosen again
    // and jump back each time.
    once->mVisCond.mbDiesOff = true;
    AddChild<DlgConditionalCase>(graph, cond, cond->mCases, "other", {graph.Add<DlgNodeMarker>("in other")});
    DlgObjID target;
    // The target is also computed directly with no run in progress, which shows that the parent is
    // found from the graph itself.
    static_cast<DlgNodeJump*>(graph.dlg->FindNodeByName(Symbol("back")))
        ->ComputeJumpTarget(target, graph.handle, nullptr, nullptr);
    EXPECT_EQ(target, Id("cond"));
    FinishRun(Start(graph, "cond"));
    EXPECT_EQ(Count("cond"), 2);
    EXPECT_EQ(Count("in once"), 1);
    EXPECT_EQ(Count("in other"), 1);
    EXPECT_EQ(Count("after"), 1);
}

// The jump sits in a case of "cond", so the search for a wait node goes along the chain that holds
// "cond". It passes "before wait", finds "hold" and lands on the node behind it, and neither of
// the two skipped nodes is played.
TEST_F(OrganizerTest, AJumpFindsTheNodeAfterItsParentsWaitNode) {
    Graph graph;
    auto* cond = graph.Add<DlgNodeConditional>("cond");
    auto* hold = graph.Add<DlgNodeWait>("hold");
    hold->AddCondition(conversationtest::Timed(1.0f, DlgConditionTime::eIndefinitely));
    graph.Chain(
        {cond, graph.Add<DlgNodeMarker>("before wait"), hold, graph.Add<DlgNodeMarker>("after wait")});
    AddChild<DlgConditionalCase>(graph, cond, cond->mCases, "case",
                                 {AddJump(graph, "skip", DlgNodeJump::eJumpAndExecute, nullptr,
                                          DlgNodeJump::eToNodeAfterParentWaitNode)});
    FinishRun(Start(graph, "cond"));
    EXPECT_EQ(Count("after wait"), 1);
    EXPECT_EQ(Count("before wait"), 0);
    EXPECT_EQ(Count("hold"), 0);
}

TEST_F(OrganizerTest, AJumpIntoAnotherDlgContinuesThere) {
    Graph here("here.dlog");
    Graph there("there.dlog");
    there.Chain({there.Add<DlgNodeMarker>("arrival"), there.Add<DlgNodeMarker>("onward")});
    // The name "arrival" exists only in the other Dlg, so the jump can succeed only if the name is
    // looked up there.
    DlgNodeJump* jump = AddJump(here, "jump", DlgNodeJump::eJumpAndExecute, "arrival");
    jump->mhJumpToDlg = there.handle;
    here.Chain({jump, here.Add<DlgNodeMarker>("after")});
    FinishRun(Start(here, "jump"));
    EXPECT_EQ(Count("arrival"), 1);
    EXPECT_EQ(Count("onward"), 1);
    // A plain jump does not come back: when the other Dlg's chain ends, the run ends too. Coming
    // back takes the call behaviour tested next.
    EXPECT_EQ(Count("after"), 0);
}

TEST_F(OrganizerTest, ACallRunsTheChainUntilItsReturnAndComesBack) {
    Graph graph;
    graph.Chain({AddJump(graph, "call", DlgNodeJump::eJumpExecuteAndReturn, "sub 1"),
                 graph.Add<DlgNodeMarker>("after call")});
    // The called chain stands apart from the caller's, so its nodes can be reached only through
    // the call. "sub 2" sits behind the return to show where the called run stops.
    graph.Chain({graph.Add<DlgNodeMarker>("sub 1"), AddJump(graph, "return", DlgNodeJump::eReturn, nullptr),
                 graph.Add<DlgNodeMarker>("sub 2")});
    const int32_t run = Start(graph, "call");
    FinishRun(run);
    EXPECT_EQ(Count("sub 1"), 1);
    EXPECT_EQ(Count("return"), 1);
    EXPECT_EQ(Count("sub 2"), 0) << "the return ended the called run";
    EXPECT_EQ(Count("after call"), 1);
    EXPECT_FALSE(manager->FindInstance(run));
}

// The jump "away" is met inside the called run and must be acted on there. Had it moved the
// calling run instead, "elsewhere" would still play but "after call" would be lost.
TEST_F(OrganizerTest, AJumpInsideACallMovesOnlyTheCalledRun) {
    Graph graph;
    graph.Chain({AddJump(graph, "call", DlgNodeJump::eJumpExecuteAndReturn, "sub"),
                 graph.Add<DlgNodeMarker>("after call")});
    graph.Chain(
        {graph.Add<DlgNodeMarker>("sub"), AddJump(graph, "away", DlgNodeJump::eJumpAndExecute, "elsewhere")});
    graph.Chain({graph.Add<DlgNodeMarker>("elsewhere")});
    FinishRun(Start(graph, "call"));
    EXPECT_EQ(Count("elsewhere"), 1);
    EXPECT_EQ(Count("after call"), 1) << "the call came back once the moved run ended";
}

// With no call to come back from, the return holds the run for the step it is met in and then lets
// it pass to the next node. A jump to an unknown name, by contrast, passes on at once.
TEST_F(OrganizerTest, AReturnOutsideACallWaitsOneStep) {
    Graph graph;
    graph.Chain({AddJump(graph, "return", DlgNodeJump::eReturn, nullptr), graph.Add<DlgNodeMarker>("after")});
    const int32_t run = Start(graph, "return");
    EXPECT_EQ(Count("after"), 0);
    Frames();
    EXPECT_EQ(Count("after"), 1);
    EXPECT_FALSE(manager->FindInstance(run));
    // The return must not leave a request in the queue once the run is over.
    EXPECT_TRUE(RunContext(graph)->GetRequestQueue()->IsEmpty());
}

TEST_F(OrganizerTest, AnInvisibleTargetIsNotJumpedToWhenVisibilityIsObeyed) {
    struct Case {
        int32_t behavior;
        int32_t visibility;
        // True when the run is expected to go on from the hidden target, false when it should pass
        // to the node behind the jump.
        bool jumped;
    };
    const Case cases[] = {
        {DlgNodeJump::eJumpAndExecute, DlgNodeJump::eObeyVisibility, false},
        {DlgNodeJump::eJumpAndExecute, DlgNodeJump::eIgnoreVisibility, true},
        {DlgNodeJump::eJumpExecuteAndReturn, DlgNodeJump::eObeyVisibility, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.behavior << " " << c.visibility);
        Graph graph("visibility.dlog");
        DlgNodeJump* jump = AddJump(graph, "jump", c.behavior, "hidden");
        jump->mVisibilityBehavior = c.visibility;
        graph.Chain({jump, graph.Add<DlgNodeMarker>("after")});
        auto* hidden = graph.Add<DlgNodeMarker>("hidden");
        hidden->mVisCond.mScriptVisCond = "return false";
        graph.Chain({hidden, graph.Add<DlgNodeMarker>("after hidden")});
        FinishRun(Start(graph, "jump"));
        // The node behind the target is counted, which proves that the run really continued there.
        // For the ignoring jump this gives 1 and "after" gives 0; for the two obeying ones it is
        // the other way round.
        EXPECT_EQ(Count("after hidden") == 1, c.jumped);
        EXPECT_EQ(Count("after"), c.jumped ? 0 : 1);
        // The cases reuse the same Dlg and node names. The first leaves "after" at 1, which would
        // break the 0 expected in the second if counts were kept.
        DlgManager::ClearRuntimeState();
    }
}

// Two kinds of state are told apart: the play count, written by marking and played runs, and the
// died-off key, written by played runs alone.
TEST_F(OrganizerTest, OnlyPlayedAndMarkingRunsCountAJump) {
    struct Case {
        int32_t mode;
        int32_t counted;
    };
    for (const Case& c : {Case{eDlgContextModeEvaluate, 0}, Case{eDlgContextModeEvaluateAndMark, 1},
                          Case{eDlgContextModeRun, 1}}) {
        SCOPED_TRACE(c.mode);
        Graph graph("modes.dlog");
        DlgNodeJump* jump = AddJump(graph, "jump", DlgNodeJump::eJumpAndExecute, "target");
        jump->mVisCond.mbDiesOff = true;
        graph.Chain({jump});
        graph.Chain({graph.Add<DlgNodeMarker>("target")});
        Ptr<DlgContext> context = RunContext(graph, c.mode);
        // The jump is updated by hand without the manager, so the context's mode is the only thing
        // that differs between the cases.
        jump->CreateInstance(context, graph.handle)->Update();
        EXPECT_EQ(Count("jump"), c.counted);
        const Symbol diedOff = jump->GetStateKey(DlgStatePropKeyOwner::kDiedOffKeyIndex);
        EXPECT_EQ(context->GetStateProps()->ExistKey(diedOff, false), c.mode == eDlgContextModeRun);
        DlgManager::ClearRuntimeState();
    }
    // A search that walks over a jump node leaves the counts alone.
    Graph graph("search.dlog");
    // The only text node lies behind the jump, so a search for text nodes from "start" has to pass
    // over both counted nodes.
    graph.Chain(
        {graph.Add<DlgNodeMarker>("start"), AddJump(graph, "jump", DlgNodeJump::eJumpAndExecute, "far")});
    graph.Chain({graph.Add<DlgNodeText>("far")});
    DlgNodeCriteria texts;
    texts.AddClassID(eNodeText);
    const DlgNodeAndDlg found =
        manager->FindNodeByCriteriaFromInstance(RunContext(graph), graph.handle, texts, Id("start"), false);
    EXPECT_EQ(Count("jump"), 0);
    EXPECT_EQ(Count("start"), 0);
    (void)found;
}

// Each call starts the same chain one level deeper, so only the nesting bound ends it. At the
// bound the call is not made and that level goes on to its own "after"; the levels above then
// finish in turn, which keeps the two counts equal.
TEST_F(OrganizerTest, AChainThatCallsItselfStopsAtTheNestingBound) {
    Graph graph;
    graph.Chain({graph.Add<DlgNodeMarker>("again"),
                 AddJump(graph, "call", DlgNodeJump::eJumpExecuteAndReturn, "again"),
                 graph.Add<DlgNodeMarker>("after")});
    const int32_t run = Start(graph, "again");
    FinishRun(run);
    EXPECT_FALSE(manager->FindInstance(run));
    // More than two plays show that the calls really nest, and the upper limit shows that the
    // bound stops them.
    EXPECT_GT(Count("again"), 2);
    EXPECT_LE(Count("again"), DlgOrganizer::kMaxNestingDepth + 2);
    EXPECT_EQ(Count("after"), Count("again")) << "every level came back";
    // The depth is shared by all runs, not kept per run, so it must be back at zero or later runs
    // would reach the bound too early.
    EXPECT_EQ(DlgOrganizer::NestingScope::GetDepth(), 0);
}
