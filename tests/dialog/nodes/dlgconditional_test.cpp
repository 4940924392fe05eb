// The conditional node over its nested run: no case or none visible, the
// earlier visible case, chains that finish in the first step or yield, the
// evaluation modes, dying-off cases and the active instance inside a case.
#include <gtest/gtest.h>

#include "dialog/organizertest.h"

using namespace dlgtest;
using namespace organizertest;

TEST_F(OrganizerTest, AConditionalWithoutAVisibleCaseCompletesInItsFirstStep) {
    struct Case {
        const char* what;
        int32_t cases;
    };
    // The two rows reach the same result by different routes: with no cases there is nothing to
    // test, and with two, each one is tested and refused by its script.
    for (const Case& c : {Case{"no cases", 0}, Case{"two invisible cases", 2}}) {
        SCOPED_TRACE(c.what);
        Graph graph(c.what);
        auto* cond = graph.Add<DlgNodeConditional>("cond");
        auto* after = graph.Add<DlgNodeMarker>("after");
        graph.Chain({cond, after});
        for (int32_t i = 0; i < c.cases; ++i) {
            const std::string name = "case " + std::to_string(i);
            auto* inside = graph.Add<DlgNodeMarker>(("in " + name).c_str());
            auto* child = AddChild<DlgConditionalCase>(graph, cond, cond->mCases, name.c_str(), {inside});
            // A visibility script that returns false hides the case, so its marker must stay
            // uncounted.
            child->mVisCond.mScriptVisCond = "return false";
        }
        const int32_t run = Start(graph, "cond");
        EXPECT_EQ(Count("after"), 1) << "the run went on within the first step";
        EXPECT_EQ(Count("cond"), 1);
        EXPECT_EQ(Count("in case 0"), 0);
        // The run is already finished but can still be looked up until it is removed, which is why
        // its state can be read here.
        ASSERT_NE(manager->FindInstance(run), nullptr);
        EXPECT_EQ(manager->FindInstance(run)->GetState(), DlgInstance::eDlgInstanceFinished);
        manager->RemoveInstance(run);
        // Clearing the runtime state also resets the node counts. Without it the second row would
        // find "after" counted twice instead of once.
        DlgManager::ClearRuntimeState();
    }
}

// Neither case has a condition, so both are visible and only the order in which they were added
// decides. Three runs must give 3 and 0, with no turn-taking between the cases.
TEST_F(OrganizerTest, TheEarlierVisibleCaseIsTakenEveryTime) {
    Graph graph;
    auto* cond = graph.Add<DlgNodeConditional>("cond");
    auto* after = graph.Add<DlgNodeMarker>("after");
    graph.Chain({cond, after});
    AddChild<DlgConditionalCase>(graph, cond, cond->mCases, "first", {graph.Add<DlgNodeMarker>("in first")});
    AddChild<DlgConditionalCase>(graph, cond, cond->mCases, "second",
                                 {graph.Add<DlgNodeMarker>("in second")});
    for (int32_t i = 0; i < 3; ++i)
        FinishRun(Start(graph, "cond"));
    EXPECT_EQ(Count("in first"), 3);
    EXPECT_EQ(Count("in second"), 0);
    EXPECT_EQ(Count("after"), 3) << "a chain without a yield finishes within the conditional's first step";
}

TEST_F(OrganizerTest, AYieldingCaseChainHoldsTheConditionalUntilItEnds) {
    Graph graph;
    auto* cond = graph.Add<DlgNodeConditional>("cond");
    auto* after = graph.Add<DlgNodeMarker>("after");
    graph.Chain({cond, after});
    // The probe yields on its first two updates and finishes on the third, so the expected
    // sequence is update 1 in Start, update 2 in the first Frames call and update 3 in the second.
    ProbeNode* probe = AddYielder(graph, "probe", 2);
    AddChild<DlgConditionalCase>(graph, cond, cond->mCases, "case", {probe});
    const int32_t run = Start(graph, "cond");
    EXPECT_EQ(probe->mUpdates, 1) << "the step that starts the chain steps it once";
    ASSERT_NE(Current(run), nullptr);
    EXPECT_EQ(Current(run)->GetStatus(), eStatusYield);
    Frames();
    EXPECT_EQ(probe->mUpdates, 2);
    EXPECT_EQ(Current(run)->GetStatus(), eStatusYield);
    EXPECT_EQ(Count("after"), 0);
    Frames();
    EXPECT_EQ(probe->mUpdates, 3);
    EXPECT_EQ(Count("after"), 1) << "the run goes on in the step the chain ends";
    // The conditional was stepped three times while it waited, but counts as one visit.
    EXPECT_EQ(Count("cond"), 1);
}

// The node finishes with eStatusDone in each of the three modes. What differs is the trace it
// leaves: plain evaluation leaves no visit count, no begin callback and no died-off key, while the
// other two modes leave one visit, one callback and the key.
TEST_F(OrganizerTest, OnlyMarkingModesCountFireAndMarkTheCase) {
    struct Case {
        int32_t mode;
        int32_t counted;
    };
    // The callback reports through a script global, which lets the test see from outside whether
    // it fired.
    ScriptManager::RunString("case_begun = 0 function OnCaseBegin() case_begun = case_begun + 1 end", false);
    DlgCallbacks::Get().SetNodeBeginCallback(eChildConditional, String("OnCaseBegin"));
    for (const Case& c : {Case{eDlgContextModeEvaluate, 0}, Case{eDlgContextModeEvaluateAndMark, 1},
                          Case{eDlgContextModeRun, 1}}) {
        SCOPED_TRACE(c.mode);
        Graph graph("modes.dlog");
        auto* cond = graph.Add<DlgNodeConditional>("cond");
        graph.Chain({cond});
        auto* child = AddChild<DlgConditionalCase>(graph, cond, cond->mCases, "case",
                                                   {graph.Add<DlgNodeMarker>("inside")});
        // Dying off is switched on so that marking the case has a visible effect, namely the
        // died-off key looked up below.
        child->mVisCond.mbDiesOff = true;
        // Each mode starts again from zero, since the expected value is the number of callbacks in
        // this pass alone.
        ScriptManager::RunString("case_begun = 0", false);
        Ptr<DlgContext> context = RunContext(graph, c.mode);
        // The instance is made directly from a context instead of through Start, so that the mode
        // under test is the one in force.
        Ptr<DlgNodeInstance> instance = cond->CreateInstance(context, graph.handle);
        EXPECT_EQ(instance->Update(), eStatusDone);
        EXPECT_EQ(Count("cond"), c.counted);
        EXPECT_EQ(Run1("return case_begun"), std::to_string(c.counted));
        const Symbol diedOff = child->GetStateKey(DlgStatePropKeyOwner::kDiedOffKeyIndex);
        // The key must exist exactly when a visit was counted, so evaluating without marking does
        // not use up a case that dies off.
        EXPECT_EQ(context->GetStateProps()->ExistKey(diedOff, false), c.counted == 1);
        DlgManager::ClearRuntimeState();
    }
}

// Run 1 takes "once" and marks it as died off. Runs 2 and 3 find it hidden and fall through to
// "always", which gives 1 and 2.
TEST_F(OrganizerTest, ACaseThatDiesOffIsTakenOncePerDialogState) {
    Graph graph;
    auto* cond = graph.Add<DlgNodeConditional>("cond");
    graph.Chain({cond});
    auto* once = AddChild<DlgConditionalCase>(graph, cond, cond->mCases, "once",
                                              {graph.Add<DlgNodeMarker>("in once")});
    once->mVisCond.mbDiesOff = true;
    AddChild<DlgConditionalCase>(graph, cond, cond->mCases, "always",
                                 {graph.Add<DlgNodeMarker>("in always")});
    for (int32_t i = 0; i < 3; ++i)
        FinishRun(Start(graph, "cond"));
    EXPECT_EQ(Count("in once"), 1);
    EXPECT_EQ(Count("in always"), 2);
    // This drops both the died-off mark and the counts, so the 1 expected below comes from the new
    // run and is not left over from the first.
    DlgManager::ClearRuntimeState();
    FinishRun(Start(graph, "cond"));
    EXPECT_EQ(Count("in once"), 1) << "a fresh dialog state takes it again";
}

TEST_F(OrganizerTest, TheActiveInstanceIsTheNodeTheCaseChainWaitsIn) {
    Graph graph;
    auto* cond = graph.Add<DlgNodeConditional>("cond");
    graph.Chain({cond});
    auto* hold = graph.Add<DlgNodeWait>("hold");
    // The indefinite duration keeps the wait node from finishing by itself, so the chain is still
    // inside it when the checks run.
    hold->AddCondition(conversationtest::Timed(1.0f, DlgConditionTime::eIndefinitely));
    AddChild<DlgConditionalCase>(graph, cond, cond->mCases, "case", {graph.Add<DlgNodeText>("line"), hold});
    const int32_t run = Start(graph, "cond");
    const Ptr<DlgNodeInstance> current = Current(run);
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current->GetNode(), cond);
    // The run's current instance remains the conditional. Asking it for the active instance goes
    // down into the case chain, past the finished text node, to the wait node.
    const Ptr<DlgNodeInstance> active = current->GetActiveInstance();
    ASSERT_NE(active, nullptr);
    EXPECT_EQ(active->GetNode(), hold);
    ASSERT_NE(current->GetChildDlgInstance(), nullptr);
    // Seen from the run, the innermost instance is the nested one that the conditional owns, not
    // the outer run.
    EXPECT_EQ(manager->FindInstance(run)->GetInnermostInstance(), current->GetChildDlgInstance());
    DlgObjID child;
    // The argument is filled in by the call: while the chain is held, it names the case that was
    // taken.
    EXPECT_TRUE(current->HasChildToRun(child));
    EXPECT_EQ(child, Id("case"));
}

// The probe yields once, so the stop arrives between its two updates. Update 2 completes the node,
// the chain ends before "in case", and the outer run ends before "after".
TEST_F(OrganizerTest, ACaseChainStoppedAfterItsNodeEndsTheRunWithoutStartingAgain) {
    Graph graph;
    auto* cond = graph.Add<DlgNodeConditional>("cond");
    graph.Chain({cond, graph.Add<DlgNodeMarker>("after")});
    ProbeNode* probe = AddYielder(graph, "probe", 1);
    AddChild<DlgConditionalCase>(graph, cond, cond->mCases, "case",
                                 {probe, graph.Add<DlgNodeMarker>("in case")});
    const int32_t run = Start(graph, "cond");
    // The stop reaches the innermost run: the case chain's.
    manager->StopAfterNodeCompletes(run, false);
    // The flag has to sit on the nested run. If only the outer run were marked, the chain would
    // carry on to "in case" before the conditional completed.
    EXPECT_TRUE(Current(run)->GetChildDlgInstance()->mbStopAfterNode);
    FinishRun(run);
    EXPECT_FALSE(manager->FindInstance(run)) << "its exit request ended the enclosing run";
    EXPECT_EQ(probe->mUpdates, 2);
    EXPECT_EQ(Count("in case"), 0);
    EXPECT_EQ(Count("after"), 0);
    EXPECT_EQ(Count("cond"), 1) << "the case chain was not started a second time";
}
