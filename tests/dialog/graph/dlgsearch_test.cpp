// Searches over a graph: the visibility script forms, the node criteria
// table, downstream conditions with a budget, the visitors (criteria finder,
// property collector, stop-at-id, first exchange), a search leaving the
// searched run's requests as they were, the unplayed-node search and the
// next-chore search.
#include <gtest/gtest.h>

#include "dialog/dlgtest.h"
#include "gameengine/dialog/graph/dlgnames.h"
#include "gameengine/dialog/graph/run/dlgvisitors.h"
#include "gameengine/script/runtime/scriptmanager.h"

using namespace dlgtest;

namespace {

// A probe node of the class, answering done.
ProbeNode* AddOfClass(Graph& graph, const char* name, int32_t classNumber) {
    auto* node = graph.Add<ProbeNode>(name);
    node->mClassNumber = classNumber;
    return node;
}

// Sets only the class list; the test type, the thresholds and the default result keep the values
// that the criteria are constructed with.
DlgNodeCriteria ClassCriteria(std::initializer_list<int32_t> classes) {
    DlgNodeCriteria criteria;
    for (int32_t number : classes)
        criteria.AddClassID(number);
    return criteria;
}

// The chore hook is a plain function pointer, so its lambda cannot capture anything. The handle it
// gives out has to be kept here.
HandleBase gChore;

}  // namespace

TEST_F(DlgTest, ScriptVisibilityTestsReadTheirResults) {
    ScriptManager::RunString("shown = 1", false);
    struct Case {
        const char* script;
        bool visible;
    };
    // Empty and blank texts mean visible. An expression works with or without "return", nil and
    // false hide the node, and a string counts as true. With "return 1, false" the node is hidden
    // although the first result is true, so the first result alone does not decide.
    for (const Case& c : {Case{"", true}, Case{"   ", true}, Case{"true", true}, Case{"false", false},
                          Case{"nil", false}, Case{"return shown == 1", true}, Case{"shown == 2", false},
                          Case{"return 1, false", false}, Case{"return 'text'", true}}) {
        SCOPED_TRACE(c.script);
        Graph graph;
        auto* node = graph.Add<ProbeNode>("n");
        node->mVisCond.mScriptVisCond = c.script;
        // An instance is enough to test visibility; no run is started and the node itself is never
        // updated.
        Ptr<DlgNodeInstance> instance = node->CreateInstance(RunContext(graph), Handle<Dlg>());
        EXPECT_EQ(instance->EvaluateVisibility(), c.visible);
    }
}

TEST_F(DlgTest, TheCriteriaTableDecidesByTestThresholdsAndDefault) {
    Graph graph;
    ProbeNode* exit = AddOfClass(graph, "exit", eNodeExit);  // class flags 0x01
    ProbeNode* jump = AddOfClass(graph, "jump", eNodeJump);
    using C = DlgNodeCriteria;
    // One row holds the settings of a criteria object and the answer expected for the exit node.
    // The loop below copies the fields over one by one, so the order of the columns has to follow
    // the order of these members.
    struct Case {
        const char* what;
        int32_t test, flagsThreshold, criteriaThreshold, defaultResult;
        uint32_t flags;
        std::vector<int32_t> classes;
        bool passes;
    };
    // The exit node has only the flag 0x01. Asking for all of 0x03 fails because 0x02 is missing.
    // With the criteria threshold at eAll, class and flags both have to hold, so a matching class
    // does not make up for a missed 0x02. When neither is asked for, the default result decides.
    const Case cases[] = {
        {"required class met", C::eRequired, C::eAny, C::eAny, C::eDefaultToNotPass, 0, {eNodeExit}, true},
        {"required class missed", C::eRequired, C::eAny, C::eAny, C::eDefaultToNotPass, 0, {eNodeLogic}, false},
        {"nothing asked, default not pass", C::eRequired, C::eAny, C::eAny, C::eDefaultToNotPass, 0, {}, false},
        {"nothing asked, default pass", C::eRequired, C::eAny, C::eAny, C::eDefaultToPass, 0, {}, true},
        {"all of class and flags", C::eRequired, C::eAny, C::eAll, C::eDefaultToNotPass, 0x01, {eNodeExit}, true},
        {"all, flags missed", C::eRequired, C::eAny, C::eAll, C::eDefaultToNotPass, 0x02, {eNodeExit}, false},
        {"flags all of two bits", C::eRequired, C::eAll, C::eAny, C::eDefaultToNotPass, 0x03, {}, false},
        {"class all", C::eRequired, C::eAny, C::eAny, C::eDefaultToNotPass, 0, {eNodeClassAll}, true},
        {"forbidden class met", C::eForbidden, C::eAny, C::eAny, C::eDefaultToNotPass, 0, {eNodeExit}, false},
        {"forbidden class missed", C::eForbidden, C::eAny, C::eAny, C::eDefaultToNotPass, 0, {eNodeLogic}, true},
        {"forbidden, unless transparent", C::eForbidden, C::eAny, C::eAny, C::eDefaultToNotPassUnlessTransparent, 0,
         {eNodeLogic}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DlgNodeCriteria criteria;
        criteria.mTestType.mVal = c.test;
        criteria.mFlagsThreshold.mVal = c.flagsThreshold;
        criteria.mCriteriaThreshold.mVal = c.criteriaThreshold;
        criteria.mDefaultResult.mVal = c.defaultResult;
        criteria.mClassFlags.mFlags = c.flags;
        for (int32_t number : c.classes)
            criteria.AddClassID(number);
        EXPECT_EQ(criteria.Test(exit), c.passes);
    }
    EXPECT_FALSE(ClassCriteria({eNodeExit}).Test(nullptr));
    // A jump node the jump kind calls transparent is passed over by choice searches.
    DlgNodeCriteria choices = ClassCriteria({eNodeJump});
    // The class matches, so the jump passes as long as no hook calls it transparent. Once the hook
    // answers true the same criteria reject it, although the class still matches.
    choices.mDefaultResult.mVal = C::eDefaultToNotPassUnlessTransparent;
    EXPECT_TRUE(choices.Test(jump));
    DlgGraphHooks hooks;
    hooks.mpIsChoiceTransparent = [](const DlgNode*) { return true; };
    DlgGraphServices::SetHooks(hooks);
    EXPECT_FALSE(choices.Test(jump));
}

TEST_F(DlgTest, DownstreamConditionsSearchAfterTheNodeWithinTheirBudget) {
    Graph graph;
    auto* gate = graph.Add<ProbeNode>("gate");
    auto* filler = graph.Add<ProbeNode>("filler");
    ProbeNode* exit = AddOfClass(graph, "exit", eNodeExit);
    graph.Chain({gate, filler, exit});
    DlgDownstreamVisibilityConditions& downstream = gate->mVisCond.mDownstreamVisCond;
    // No class has been asked for yet, so there is nothing to find downstream and the condition
    // holds.
    EXPECT_TRUE(downstream.Evaluate(RunContext(graph), downstream.mMaxNumNodeEvals, gate, nullptr));
    downstream.SetNodeClass(eNodeExit, true);
    EXPECT_TRUE(downstream.HasNodeClass(eNodeExit));
    // Each class is one bit in a mask, and this one is 1 << 18. A changed class number would move
    // the bit and with it the meaning of masks already stored.
    EXPECT_EQ(DlgDownstreamVisibilityConditions::GetNodeClassBit(eNodeStats), 0x40000u);
    Ptr<DlgNodeInstance> instance = gate->CreateInstance(RunContext(graph), Handle<Dlg>());
    EXPECT_TRUE(instance->EvaluateVisibility());
    // One node instance is all a budget of 1 allows: the filler, not the exit.
    downstream.mMaxNumNodeEvals = 1;
    EXPECT_FALSE(instance->EvaluateVisibility());
    // The filler takes the first evaluation and the exit the second, so 2 is the smallest budget
    // with which the exit is found.
    downstream.mMaxNumNodeEvals = 2;
    EXPECT_TRUE(instance->EvaluateVisibility());
    // The gate itself does not count: it lies strictly before the search.
    downstream.mMaxNumNodeEvals = -999;
    downstream.SetNodeClass(eNodeExit, false);
    downstream.SetNodeClass(eNodeMarker, true);
    exit->mClassNumber = eNodeExit;
    // With these classes neither node after the gate is a marker, so the search can only come back
    // empty unless it wrongly looks at the gate itself.
    filler->mClassNumber = eNodeLogic;
    EXPECT_FALSE(instance->EvaluateVisibility());
}

TEST_F(DlgTest, TheCriteriaFinderStopsAtTheFirstMatchOrCollectsAllInOrder) {
    Graph graph;
    ProbeNode* a = AddOfClass(graph, "a", eNodeLogic);
    ProbeNode* b = AddOfClass(graph, "b", eNodeExit);
    ProbeNode* c = AddOfClass(graph, "c", eNodeExit);
    graph.Chain({a, b, c});
    // An empty dialog handle is passed, yet the result names the graph's dialog, which the search
    // takes from the context. The finder stops at b, so c is not even updated.
    const DlgNodeAndDlg first =
        manager->FindNodeByCriteriaFromInstance(RunContext(graph), Handle<Dlg>(), ClassCriteria({eNodeExit}), Id("a"), false);
    EXPECT_EQ(first.mpNode, b);
    EXPECT_EQ(first.mDlg.GetObject(), graph.dlg);
    EXPECT_EQ(c->mUpdates, 0);
    // The same search started from a dialog handle and a symbol has to find the same node as the
    // one started from an id.
    EXPECT_EQ(manager->FindNodeByCriteria(RunContext(graph), graph.handle, ClassCriteria({eNodeExit}), Symbol("a"), false).mpNode, b);
    DlgContinuations all;
    // Collecting does not stop at a match, so both exits are listed, in the order in which the
    // chain reaches them.
    manager->CollectNodesByCriteria(all, RunContext(graph), Handle<Dlg>(), ClassCriteria({eNodeExit}), Id("a"),
                                    DlgObjID::GetNull(), false);
    ASSERT_EQ(all.GetSize(), 2);
    EXPECT_EQ(all[0].mID, Id("b"));
    EXPECT_EQ(all[1].mID, Id("c"));
    // The searches so far were made without marking. They passed through nodes and updated them
    // but left the visit counts alone, so looking ahead does not make a node count as played.
    EXPECT_EQ(Count("b"), 0);
    // Marking visits counts the nodes the search passes.
    manager->FindNodeByCriteriaFromInstance(RunContext(graph), Handle<Dlg>(), ClassCriteria({eNodeExit}), Id("a"), true);
    EXPECT_EQ(Count("a"), 1);
    // The searches use runs of their own, and none of them may be left behind in the manager.
    EXPECT_EQ(manager->GetNumInstances(), 0);
}

TEST_F(DlgTest, ASearchLeavesTheSearchedRunsQueuedRequestsWithTheirPayloads) {
    Graph graph;
    graph.Chain({AddOfClass(graph, "a", eNodeLogic), AddOfClass(graph, "b", eNodeExit)});
    Ptr<DlgContext> run = RunContext(graph);
    DlgRequest* jump = run->GetRequestQueue()->Push(eDlgRequestJump, kDlgJumpPriority);
    // The payload is what is at risk here: a copied request queue keeps kinds and priorities but
    // loses payloads. A search that gave the run back such a copy would still pass the count check
    // and yet lose the jump's target.
    jump->mPayload.SetKeyValue(DlgNames::kJumpTargetNodeKey, Id("b"));
    manager->FindNodeByCriteriaFromInstance(run, Handle<Dlg>(), ClassCriteria({eNodeExit}), Id("a"), false);
    ASSERT_EQ(run->GetRequestQueue()->GetCount(), 1);
    DlgObjID target;
    EXPECT_TRUE(run->GetRequestQueue()->Front()->mPayload.GetKeyValue(DlgNames::kJumpTargetNodeKey, target,
                                                                       PropertySet::eSearch_Local));
    EXPECT_EQ(target, Id("b"));
}

TEST_F(DlgTest, TheFirstExchangeIsRecordedAndTheSecondNeverVisited) {
    Graph graph;
    ProbeNode* text = AddOfClass(graph, "text", eNodeText);
    ProbeNode* first = AddOfClass(graph, "first", eNodeExchange);
    ProbeNode* second = AddOfClass(graph, "second", eNodeExchange);
    graph.Chain({text, first, second});
    const DlgNodeAndDlg found =
        manager->FindFirstExchange(RunContext(graph), Handle<Dlg>(), Id("text"), DlgObjID::GetNull(), false);
    EXPECT_EQ(found.mpNode, first);
    EXPECT_EQ(found.mDlg.GetObject(), graph.dlg);
    // The search ends at the first exchange, so the second one, although directly linked, is not
    // updated.
    EXPECT_EQ(second->mUpdates, 0);
    // The next chore: the found node's, through the chore kinds' hook.
    DlgGraphHooks hooks;
    // Any handle will do as the chore, as only its identity is compared, so the dialog's own
    // handle is used.
    gChore = graph.handle;
    // Only the node "first" has a chore; the others answer with an empty handle. The search
    // starting at the text node therefore has to go on past it until a node gives a chore.
    hooks.mpGetNodeChore = [](DlgNode* node) { return node->mDlgObjID == Id("first") ? gChore : HandleBase(); };
    DlgGraphServices::SetHooks(hooks);
    HandleBase chore;
    DlgUtil::EvaluateGetNextChore(chore, graph.handle, text, nullptr, false);
    EXPECT_EQ(chore.GetObjectInfo(), graph.handle.GetObjectInfo());
    DlgNodeAndDlg none;
    // The chain holds no exit node, so the search runs to its end and gives a null node. The same
    // result object then serves for the exchange, which is found.
    EXPECT_EQ(DlgUtil::EvaluateToNode(none, graph.handle, eNodeExit, text, nullptr, false).mpNode, nullptr);
    EXPECT_EQ(DlgUtil::EvaluateToNode(none, graph.handle, eNodeExchange, text, nullptr, false).mpNode, first);
    // The global would otherwise keep its reference to the dialog after the graph of this test is
    // gone.
    gChore.Clear();
}

TEST_F(DlgTest, TheStopAtIdVisitorHaltsAtItsTargetOnlyAndThePropCollectorFilters) {
    Graph graph;
    auto* a = graph.Add<ProbeNode>("a");
    auto* b = graph.Add<ProbeNode>("b");
    auto* c = graph.Add<ProbeNode>("c");
    // The key "a" is on both nodes with different values and "b" only on the second, so the
    // collector's handling of repeated keys and its filter can both be read from the result.
    a->mDlgObjectProps.GetOrCreateProps(DlgObjectProps::eUserProps)->SetKeyValue(Symbol("a"), int32_t(1));
    b->mDlgObjectProps.GetOrCreateProps(DlgObjectProps::eUserProps)->SetKeyValue(Symbol("a"), int32_t(2));
    b->mDlgObjectProps.GetOrCreateProps(DlgObjectProps::eUserProps)->SetKeyValue(Symbol("b"), int32_t(3));
    graph.Chain({a, b, c});

    Ptr<DlgContext> search = RunContext(graph, eDlgContextModeEvaluate);
    Ptr<DlgContextVisitor> stop = search->AddVisitor(DlgVisitorStopAtIDFactory::Get());
    // The target is set after the visitor has been added but before the traversal starts.
    // AddVisitor returns the base type, hence the cast.
    static_cast<DlgVisitorStopAtID*>(stop.get())->mTarget = Id("b");
    manager->Traverse(search, Id("a"), DlgObjID::GetNull());
    // Halted as it is shown the target, before the target's own step.
    EXPECT_EQ(a->mUpdates, 1);
    EXPECT_EQ(b->mUpdates, 0);
    EXPECT_EQ(c->mUpdates, 0);

    Ptr<DlgContext> unbounded = RunContext(graph, eDlgContextModeEvaluate);
    // Without a target nothing matches, so the traversal reaches the end of the chain and c gets
    // its first update.
    unbounded->AddVisitor(DlgVisitorStopAtIDFactory::Get());
    manager->Traverse(unbounded, Id("a"), DlgObjID::GetNull());
    EXPECT_EQ(c->mUpdates, 1);

    for (bool filtered : {false, true}) {
        SCOPED_TRACE(filtered);
        Ptr<DlgContext> collect = RunContext(graph, eDlgContextModeEvaluate);
        Ptr<DlgContextVisitor> visitor = collect->AddVisitor(DlgVisitorPropCollectorFactory::Get());
        auto* collector = static_cast<DlgVisitorPropCollector*>(visitor.get());
        // Only the keys of the filter count, not their values: the 0 given here does not show up
        // in the result. With the filter empty every key is collected.
        if (filtered) collector->mFilter.SetKeyValue(Symbol("a"), int32_t(0));
        manager->Traverse(collect, Id("a"), DlgObjID::GetNull());
        // The node visited later wins: a gives 1 first and b then replaces it with 2.
        EXPECT_EQ(*collector->mCollected.GetKeyValue<int32_t>(Symbol("a")), 2);
        EXPECT_EQ(collector->mCollected.ExistKey(Symbol("b")), !filtered);
        EXPECT_GT(collector->mVisitCount, 0);
    }
}

TEST_F(DlgTest, AnUnplayedNodeIsFoundUntilItHasRun) {
    Graph graph;
    ProbeNode* a = AddOfClass(graph, "a", eNodeLogic);
    ProbeNode* exit = AddOfClass(graph, "exit", eNodeExit);
    graph.Chain({a, exit});
    const DlgNodeCriteria exits = ClassCriteria({eNodeExit});
    EXPECT_TRUE(manager->LeadsToUnplayedNodeFromInstance(RunContext(graph), Handle<Dlg>(), exits, Id("a"), 0, false));
    // A played run is needed to make the exit count as played. Before it the search finds an
    // unplayed exit, and afterwards, with the visit count at 1, it finds none.
    manager->Run(RunContext(graph), Id("a"), false);
    Frames();
    EXPECT_EQ(Count("exit"), 1);
    EXPECT_FALSE(manager->LeadsToUnplayedNodeFromInstance(RunContext(graph), Handle<Dlg>(), exits, Id("a"), 1, true));
}

namespace {

// Filled by a plain function, which has nowhere else to put what it sees. It outlives a single
// test, so it is cleared before the traversal.
std::vector<DlgNode*> gCalledFor;
void OnNodeVisited(DlgNodeAndInstanceID visited) { gCalledFor.push_back(visited.mpNode); }

}  // namespace

TEST_F(DlgTest, TheNodeCallbackVisitorCallsForEveryNodeItSees) {
    Graph graph;
    auto* a = graph.Add<ProbeNode>("a");
    auto* b = graph.Add<ProbeNode>("b");
    graph.Chain({a, b});
    gCalledFor.clear();
    Ptr<DlgContext> search = RunContext(graph, eDlgContextModeEvaluate);
    Ptr<DlgContextVisitor> visitor = search->AddVisitor(DlgVisitorNodeCallbackFactory::Get());
    static_cast<DlgVisitorNodeCallback*>(visitor.get())->mCallbacks.Add(MakeFunctionDelegate(&OnNodeVisited));
    manager->Traverse(search, Id("a"), DlgObjID::GetNull());
    // The visitor calls once for each node, in the order of the chain, and the traversal leaves no
    // run in the manager.
    EXPECT_EQ(gCalledFor, (std::vector<DlgNode*>{a, b}));
    EXPECT_EQ(manager->GetNumInstances(), 0);
}

// A visited instance whose node is gone is counted but matches nothing, and
// the finder halts nothing for it; a live match halts its instance.
TEST_F(DlgTest, TheCriteriaFinderRecordsNothingForAGoneNode) {
    Graph graph;
    // The node is made with new and never added to the graph, so the test owns it and can delete
    // it while its instance is still alive.
    auto* lone = new DlgNodeLogic();
    Ptr<DlgNodeInstance> orphan = lone->CreateInstance(RunContext(graph), graph.handle);
    delete lone;
    ASSERT_EQ(orphan->GetNode(), nullptr);
    auto* live = new DlgNodeLogic();
    Ptr<DlgNodeInstance> instance = live->CreateInstance(RunContext(graph), graph.handle);

    // Built directly, without a factory or a search, so that the test can show it single instances
    // by hand. The raw pointer below is only a typed view; the visitor pointer owns the object.
    Ptr<DlgContextVisitor> visitor(new DlgVisitorNodeFinderCrit(true));
    auto* finder = static_cast<DlgVisitorNodeFinderCrit*>(visitor.get());
    finder->mCriteria = ClassCriteria({eNodeLogic});
    finder->VisitNodeInstance(orphan);
    EXPECT_EQ(finder->mResults.GetSize(), 0);
    EXPECT_FALSE(orphan->mbHalt);
    // The visit is counted before or regardless of the match, so the count tells how many
    // instances were shown, not how many results there are: 2 visits in the end against 1 result.
    EXPECT_EQ(finder->mVisitCount, 1);
    finder->VisitNodeInstance(instance);
    ASSERT_EQ(finder->mResults.GetSize(), 1);
    EXPECT_EQ(finder->mResults[0].mID, live->mDlgObjID);
    EXPECT_TRUE(instance->mbHalt);
    EXPECT_EQ(finder->mVisitCount, 2);
    instance = nullptr;
    delete live;
}
