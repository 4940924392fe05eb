// Dialog runs under the manager: chaining nodes in one update, invisible
// nodes, stop-after-node, continuations, halts, the runaway limits (25 steps
// a frame and the bound of one update), pause and resume, deferred stops,
// the request order, the dialog and node callbacks, the script node's
// thread and `self`, and the exit and logic nodes.
#include <gtest/gtest.h>

#include "dialog/dlgtest.h"
#include "gameengine/app/shell/gameengine.h"
#include "gameengine/dialog/base/dialoghooks.h"
#include "gameengine/dialog/engine/dlgengine.h"
#include "gameengine/dialog/graph/dlgnames.h"
#include "gameengine/script/base/scripthooks.h"
#include "gameengine/script/runtime/values/luafunction.h"
#include "gameengine/script/runtime/scriptmanager.h"

using namespace dlgtest;

namespace {

// Returns the id Run gives the new run, which the tests hand to FindInstance, or -1 when the graph
// has no node of that name. With stepNow left false nothing plays yet; the first step comes with
// the next frame.
int32_t Start(DlgExecutor& executor, const Graph& graph, const char* node, bool stepNow = false) {
    return executor.Run(RunContext(graph), Id(node), stepNow);
}

}  // namespace

TEST(DlgRequestQueue, HigherPrioritiesFirstEqualOnesInArrival) {
    DlgRequestQueue queue;
    // Pushed in the order 500, 1000, 500, 2000. The halt and the exit overtake by priority, while
    // the jump and the return tie at 500 and so keep their arrival order, the jump first.
    queue.Push(eDlgRequestJump, kDlgJumpPriority)->mPayload.SetKeyValue(Symbol("n"), int32_t(1));
    queue.Push(eDlgRequestExit, kDlgExitPriority);
    queue.Push(eDlgRequestReturn, kDlgReturnPriority)->mPayload.SetKeyValue(Symbol("n"), int32_t(2));
    queue.Push(eDlgRequestHalt, kDlgHaltPriority);
    std::vector<int32_t> priorities;
    std::vector<int32_t> kinds;
    // Front gives null on an empty queue, which ends the loop. The fields are read before PopFront
    // because the pointer refers to the entry about to be removed.
    while (DlgRequest* front = queue.Front()) {
        priorities.push_back(front->mPriority);
        kinds.push_back(front->mKind);
        queue.PopFront();
    }
    EXPECT_EQ(priorities, (std::vector<int32_t>{2000, 1000, 500, 500}));
    EXPECT_EQ(kinds, (std::vector<int32_t>{eDlgRequestHalt, eDlgRequestExit, eDlgRequestJump, eDlgRequestReturn}));
}

TEST(DlgRequestQueue, ACopyTakesKindsAndPrioritiesButNoPayloads) {
    DlgRequestQueue source;
    source.Push(eDlgRequestJump, kDlgJumpPriority)->mPayload.SetKeyValue(Symbol("n"), int32_t(1));
    source.Push(eDlgRequestHalt, kDlgHaltPriority)->mPayload.SetKeyValue(Symbol("n"), int32_t(2));
    DlgRequestQueue copy;
    // Gives the copy an entry of its own, so that the count of 2 below shows CopyFrom replacing
    // what was queued; appending would leave 3, with this exit between the halt and the jump.
    copy.Push(eDlgRequestExit, kDlgExitPriority);
    copy.CopyFrom(source);
    ASSERT_EQ(copy.GetCount(), 2);
    EXPECT_EQ(copy.Front()->mKind, eDlgRequestHalt);
    EXPECT_EQ(copy.Front()->mPriority, kDlgHaltPriority);
    // Both requests in the source carry the key "n", so its absence here, and on the jump after
    // the pop, comes from the copying and not from an empty source.
    EXPECT_FALSE(copy.Front()->mPayload.ExistKey(Symbol("n")));
    copy.PopFront();
    EXPECT_EQ(copy.Front()->mKind, eDlgRequestJump);
    EXPECT_FALSE(copy.Front()->mPayload.ExistKey(Symbol("n")));
    // The source keeps its payloads.
    EXPECT_TRUE(source.Front()->mPayload.ExistKey(Symbol("n")));
}

TEST(DlgContextIds, ContextsFromScratchTakeTheGeneratorsIdsAndWrapAtTheTop) {
    UID::Generator ids;
    // Sets the generator one below its wrap value. The first context still takes kWrap - 1, and
    // the second starts over at 1, not at 0.
    ids.miNextUniqueID = UID::Generator::kWrap - 1;
    PropertySet state;
    const DlgContext last(Handle<Dlg>(), eDlgContextModeEvaluate, &ids, &state);
    const DlgContext wrapped(Handle<Dlg>(), eDlgContextModeEvaluate, &ids, &state);
    EXPECT_EQ(last.GetID(), UID::Generator::kWrap - 1);
    EXPECT_EQ(wrapped.GetID(), 1);
    // The context's symbol is built from its id, so a wrapped id of 1 gives "DlgContext1". After a
    // wrap, both the id and the symbol can match those of an earlier context.
    EXPECT_EQ(wrapped.GetContextSymbol(), Symbol("DlgContext1"));
}

TEST_F(DlgTest, NodesThatCompleteAtOnceRunToTheEndInOneUpdate) {
    Graph graph;
    auto* a = graph.Add<ProbeNode>("a");
    auto* b = graph.Add<ProbeNode>("b");
    auto* c = graph.Add<ProbeNode>("c");
    graph.Chain({a, b, c});
    // The run is built directly and never given to the manager, so the test has to call Begin and
    // Update itself and can read the state that a single Update returns.
    Ptr<DlgInstance> run(new DlgInstance(RunContext(graph), Handle<Dlg>(), Id("a")));
    run->mCompletionCallbacks.Add(MakeFunctionDelegate(&RecordEnd));
    run->Begin();
    EXPECT_EQ(run->Update(), DlgInstance::eDlgInstanceFinished);
    // A probe without mAnswers completes on its first update. One Update therefore carries the run
    // through a, b and c, one node update each, and reports it finished with its completion
    // callback already called.
    EXPECT_EQ(a->mUpdates + b->mUpdates + c->mUpdates, 3);
    EXPECT_EQ(gEnded, std::vector<int32_t>{run->GetID()});
    EXPECT_EQ(Count("c"), 1);
}

TEST_F(DlgTest, AnInvisibleNodeIsSkippedUncountedAndTheRunGoesOn) {
    Graph graph;
    auto* a = graph.Add<ProbeNode>("a");
    auto* hidden = graph.Add<ProbeNode>("hidden");
    auto* c = graph.Add<ProbeNode>("c");
    // The condition is a script text that evaluates to false. The node stays linked between a and
    // c, so the run has to pass it by its next link and not stop there.
    hidden->mVisCond.mScriptVisCond = "false";
    graph.Chain({a, hidden, c});
    // The callback is registered by name before the script function exists. That works because the
    // function only has to be there by the time a node begins.
    DlgCallbacks::Get().SetNodeBeginCallback(eNodeClassAll, "NodeBegan");
    ASSERT_TRUE(ScriptManager::RunString("began = 0; function NodeBegan() began = began + 1 end", false).GetSize() >= 0);
    Start(*manager, graph, "a");
    Frames();
    EXPECT_EQ(hidden->mUpdates, 0);
    EXPECT_EQ(Count("hidden"), 0);
    EXPECT_EQ(c->mUpdates, 1);
    lua_getglobal(L, "began");
    // Two begins, for a and for c: a node that is skipped as invisible fires no begin callback,
    // just as it gets no update and no visit count.
    EXPECT_EQ(lua_tointeger(L, -1), 2);
    lua_pop(L, 1);
}

TEST_F(DlgTest, StopAfterNodeEndsTheRunOnceTheNodeCompletes) {
    Graph graph;
    auto* a = graph.Add<ProbeNode>("a");
    auto* b = graph.Add<ProbeNode>("b");
    // The first answer leaves the node unfinished after one frame, so the stop is requested while
    // a is still the current node. The second answer completes it on the next update.
    a->mAnswers = {eStatusYield, eStatusDone};
    graph.Chain({a, b});
    const int32_t id = Start(*manager, graph, "a");
    Frames();
    manager->StopAfterNodeCompletes(id, false);
    // Held by a counted pointer so that the test can step the run itself and read the returned
    // state. The manager goes on listing the stopped run until its own next update, which the last
    // two lines check.
    Ptr<DlgInstance> run = manager->FindInstance(id);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->Update(), DlgInstance::eDlgInstanceStopped);
    EXPECT_EQ(b->mUpdates, 0);
    Frames();
    EXPECT_FALSE(manager->FindInstance(id));
}

TEST_F(DlgTest, AJumpWithTwoContinuationsRunsTheTargetThenEachContinuation) {
    Graph graph;
    auto* start = graph.Add<ProbeNode>("start");
    // Keeps the run alive on this node until the jump is queued. A probe repeats its last answer,
    // so a lone yield would hold the run here for as long as nothing else moves it.
    start->mAnswers = {eStatusYield};
    auto* t = graph.Add<ProbeNode>("t");
    auto* c1 = graph.Add<ProbeNode>("c1");
    auto* c2 = graph.Add<ProbeNode>("c2");
    // Each node gets a chain of its own, so no next link leads from one to another. The target can
    // be reached only through the jump, and c1 and c2 only through the continuations.
    graph.Chain({start});
    graph.Chain({t});
    graph.Chain({c1});
    graph.Chain({c2});
    const int32_t id = Start(*manager, graph, "start");
    Frames();
    Ptr<DlgInstance> run = manager->FindInstance(id);
    ASSERT_TRUE(run);
    // Queued between two frames and taken up by the next one. From start the run goes to t, and as
    // t has no next node it takes c1 and then c2 from the list, after which nothing is left and
    // the run ends.
    DlgRequest* jump = run->GetRequestQueue()->Push(eDlgRequestJump, kDlgJumpPriority);
    jump->mPayload.SetKeyValue(DlgNames::kJumpTargetNodeKey, Id("t"));
    jump->mPayload.SetKeyValue(DlgNames::kJumpTargetDlgKey, graph.handle);
    DlgContinuations continuations;
    continuations.PushBack(DlgStructs::DlgObjIDAndDlg{Id("c1"), graph.handle});
    continuations.PushBack(DlgStructs::DlgObjIDAndDlg{Id("c2"), graph.handle});
    jump->mPayload.SetKeyValue(DlgNames::kJumpContinuationsKey, continuations);
    Frames();
    EXPECT_EQ(t->mUpdates, 1);
    EXPECT_EQ(c1->mUpdates, 1);
    EXPECT_EQ(c2->mUpdates, 1);
    EXPECT_FALSE(manager->FindInstance(id));
}

TEST_F(DlgTest, AHaltAtTheFrontEndsTheRunWithoutTakingContinuations) {
    Graph graph;
    auto* a = graph.Add<ProbeNode>("a");
    auto* b = graph.Add<ProbeNode>("b");
    auto* later = graph.Add<ProbeNode>("later");
    graph.Chain({a, b});
    graph.Chain({later});
    Ptr<DlgInstance> run(new DlgInstance(RunContext(graph), Handle<Dlg>(), Id("a")));
    run->Begin();
    // A run out of next nodes would normally go on with this entry, as the jump test above shows.
    // It is here to prove that a halt ends the run without looking at the list.
    run->mContinuations.push_back(DlgStructs::DlgObjIDAndDlg{Id("later"), graph.handle});
    run->GetRequestQueue()->Push(eDlgRequestHalt, kDlgHaltPriority);
    EXPECT_EQ(run->Update(), DlgInstance::eDlgInstanceFinished);
    // The node that is current when the halt is waiting still gets its one update. The halt takes
    // effect before the link to b is followed.
    EXPECT_EQ(a->mUpdates, 1);
    EXPECT_EQ(b->mUpdates, 0);
    EXPECT_EQ(later->mUpdates, 0);
}

TEST_F(DlgTest, ARunThatNeverYieldsIsEndedAt25StepsWithItsCompletionCallbacks) {
    Graph graph;
    auto* loop = graph.Add<ProbeNode>("loop");
    loop->mAnswers = {eStatusYield};
    loop->mbJumpToSelf = true;
    // The jump payload names a dialog as well as a node, so the probe needs the graph's handle to
    // be able to jump back to itself.
    loop->mhSelfDlg = graph.handle;
    auto* other = graph.Add<ProbeNode>("other");
    other->mAnswers = {eStatusYield};
    graph.Chain({loop});
    graph.Chain({other});
    const int32_t id = Start(*manager, graph, "loop");
    const int32_t otherId = Start(*manager, graph, "other");
    // The callback has to be added between Start and the first frame, as that frame already ends
    // the run and takes it out of the manager.
    manager->FindInstance(id)->mCompletionCallbacks.Add(MakeFunctionDelegate(&RecordEnd));
    Frames();
    EXPECT_EQ(loop->mUpdates, DlgExecutor::kMaxStepsPerFrame);
    EXPECT_FALSE(manager->FindInstance(id));
    EXPECT_EQ(gEnded, std::vector<int32_t>{id});
    // The step limit is counted for each run by itself. The looping run uses up its 25 steps and
    // is removed, yet the other run gets its usual single update in the same frame and stays.
    EXPECT_EQ(other->mUpdates, 1);
    EXPECT_TRUE(manager->FindInstance(otherId));
}

TEST_F(DlgTest, ANodeThatAlwaysRunsAgainIsEndedAtTheBoundOfOneUpdate) {
    Graph graph;
    auto* again = graph.Add<ProbeNode>("again");
    // With one answer in the list the probe gives it on every update, so the node never completes
    // and never yields, and only the bound of one Update call can end it.
    again->mAnswers = {eStatusRunAgain};
    graph.Chain({again});
    Ptr<DlgInstance> run(new DlgInstance(RunContext(graph), Handle<Dlg>(), Id("again")));
    run->mCompletionCallbacks.Add(MakeFunctionDelegate(&RecordEnd));
    run->Begin();
    EXPECT_EQ(run->Update(), DlgInstance::eDlgInstanceFinished);
    EXPECT_EQ(again->mUpdates, DlgInstance::kMaxNodeUpdatesPerCall);
    // Ending at the bound is still a regular end: the completion callback is called exactly once,
    // and the run lets go of its current node instance.
    EXPECT_EQ(gEnded, std::vector<int32_t>{run->GetID()});
    EXPECT_FALSE(run->GetCurrentNodeInstance());
}

TEST_F(DlgTest, ALoopOfNextLinksEndsAtTheBoundToo) {
    Graph graph;
    auto* a = graph.Add<ProbeNode>("a");
    auto* b = graph.Add<ProbeNode>("b");
    graph.Chain({a, b});
    // Closes the links to a, b, a, b and so on. Each node completes at once, so no single node
    // repeats; the bound holds because it counts node updates over the whole call, which is why
    // the sum of both counters is compared with it.
    b->mNext.mDlgObjID = Id("a");
    Ptr<DlgInstance> run(new DlgInstance(RunContext(graph), Handle<Dlg>(), Id("a")));
    run->Begin();
    EXPECT_EQ(run->Update(), DlgInstance::eDlgInstanceFinished);
    EXPECT_EQ(a->mUpdates + b->mUpdates, DlgInstance::kMaxNodeUpdatesPerCall);
}

TEST_F(DlgTest, APausedRunIsNotSteppedAndGoesOnOnceResumed) {
    Graph graph;
    auto* a = graph.Add<ProbeNode>("a");
    a->mAnswers = {eStatusYield, eStatusDone};
    graph.Chain({a});
    const int32_t id = Start(*manager, graph, "a");
    Frames();
    manager->PauseInstance(id);
    // Three frames pass while paused and the counter stays at 1, so the second answer is not used
    // up. After the resume one frame is enough to take it and finish the run.
    Frames(3);
    EXPECT_EQ(a->mUpdates, 1);
    manager->ResumeInstance(id);
    Frames();
    EXPECT_EQ(a->mUpdates, 2);
    EXPECT_FALSE(manager->FindInstance(id));
}

namespace {

// The delegate is a plain function that receives only the id of the ended run, so the id of the
// run to stop has to reach it through this variable. It must be set before the frame that ends the
// first run.
int32_t gStopTarget = -1;
void StopTargetFromCallback(int32_t) { DlgExecutor::Get()->StopInstance(gStopTarget, false, false); }

}  // namespace

TEST_F(DlgTest, StopsDuringTheUpdateWaitForItsEndAndForLaterOnesForTheNext) {
    Graph graph;
    auto* a = graph.Add<ProbeNode>("a");
    auto* waits = graph.Add<ProbeNode>("waits");
    waits->mAnswers = {eStatusYield};
    graph.Chain({a});
    graph.Chain({waits});
    const int32_t first = Start(*manager, graph, "a");
    gStopTarget = Start(*manager, graph, "waits");
    // The first run completes inside the manager's own update, so the callback asks for the stop
    // while the manager is still going through its runs.
    manager->FindInstance(first)->mCompletionCallbacks.Add(MakeFunctionDelegate(&StopTargetFromCallback));
    Frames();
    // Deferred to the end of that update, then, as a stop for later, removed
    // at the end of the next one.
    EXPECT_FALSE(manager->FindInstance(first));
    ASSERT_TRUE(manager->FindInstance(gStopTarget));
    // Between the two frames the stopped run can still be found by its id but has no node instance
    // any more. Code that looks up a run has to allow for this state.
    EXPECT_FALSE(manager->FindInstance(gStopTarget)->GetCurrentNodeInstance());
    Frames();
    EXPECT_FALSE(manager->FindInstance(gStopTarget));
}

TEST_F(DlgTest, RunWithAMissingStartAddsNothing) {
    Graph graph;
    // A start node that cannot be found gives -1 and leaves the manager's list empty. Looking up
    // -1 is harmless and finds nothing, so a caller may pass on the result unchecked.
    EXPECT_EQ(Start(*manager, graph, "nowhere"), -1);
    EXPECT_EQ(manager->GetNumInstances(), 0);
    EXPECT_FALSE(manager->FindInstance(-1));
}

TEST_F(DlgTest, NodeCallbacksOfEveryClassFireAfterTheClassOnesButNotForChildKeys) {
    Graph graph;
    auto* script = graph.Add<DlgNodeScript>("s");
    graph.Chain({script});
    // The two functions cover both forms of callback name: Hooks.perClass is called with the
    // arguments alone, while Hooks:every also gets the table as self, which it reports as "all
    // true".
    ScriptManager::RunString(
        "calls = {} "
        "Hooks = { log = {} } "
        "function Hooks.perClass(name, id, run, count) calls[#calls+1] = 'class ' .. name .. ' ' .. id .. ' ' .. count end "
        "function Hooks:every(name, id, run, count) calls[#calls+1] = 'all ' .. tostring(self == Hooks) end",
        false);
    DlgCallbacks& callbacks = DlgCallbacks::Get();
    callbacks.SetNodeBeginCallback(eNodeScript, "Hooks.perClass");
    callbacks.SetNodeBeginCallback(eNodeClassAll, "Hooks:every");
    // A path that leads to no function must not disturb the run or the other callbacks. The end of
    // the node meets this name, and the run still completes.
    callbacks.SetNodeEndCallback(eNodeClassAll, "Nowhere.at.all");
    Start(*manager, graph, "s");
    Frames();
    // These two child keys must stay silent even though a callback for all classes is set. If they
    // fired it, "all true" would appear more than once in the joined text.
    callbacks.FireNodeBegin(eChildChoices, graph.handle, Id("s"), 1, 0);
    callbacks.FireNodeBegin(eChildConditional, graph.handle, Id("s"), 1, 0);
    const std::string id = std::to_string(Id("s").mID.GetCRC());
    ScriptManager::RunString("joined = table.concat(calls, '|')", false);
    lua_getglobal(L, "joined");
    // One node begin gives two entries, the class callback before the one for all classes. The id
    // arrives as the text "dlg_id: " followed by the CRC of the node's id, and the count is 0 on
    // this first play.
    EXPECT_EQ(std::string(lua_tostring(L, -1)), "class test.dlog dlg_id: " + id + " 0|all true");
    lua_pop(L, 1);
    callbacks.SetNodeBeginCallback(eNodeScript, "Hooks.perClass");
    // Setting a class a second time replaces its entry. The map stays at two keys, the script
    // class and the one for all classes.
    EXPECT_EQ(callbacks.mNodeBegin.size(), 2u);
    callbacks.ClearNodeCallbacks();
    EXPECT_TRUE(callbacks.mNodeBegin.empty() && callbacks.mNodeEnd.empty());
}

// The values reach the function as they are: a dialog name with quotes, a
// backslash or a statement in it is never read as script text.
TEST_F(DlgTest, NodeCallbacksTakeTheDialogsNameAsAValueWhateverItHolds) {
    // Pasted between quotes into a call, the third name would close the string and the call, run
    // its own assignment and open a new call. The injected global below would then be set.
    const char* const names[] = {"it's \"quoted\".dlog", "back\\slash.dlog", "x\"); injected = true; (\".dlog"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        Graph graph(name);
        graph.Chain({graph.Add<DlgNodeScript>("s")});
        // Both globals are reset for each name, so a value left by the round before cannot make
        // this one pass.
        ScriptManager::RunString("seen = nil injected = nil function OnBegin(name, id, run, count) seen = name end",
                                 false);
        DlgCallbacks::Get().SetNodeBeginCallback(eNodeScript, "OnBegin");
        Start(*manager, graph, "s");
        Frames();
        lua_getglobal(L, "seen");
        ASSERT_TRUE(lua_isstring(L, -1));
        EXPECT_EQ(std::string(lua_tostring(L, -1)), name);
        lua_pop(L, 1);
        lua_getglobal(L, "injected");
        EXPECT_TRUE(lua_isnil(L, -1));
        lua_pop(L, 1);
        DlgCallbacks::Get().ClearNodeCallbacks();
    }
}

TEST_F(DlgTest, DialogBeginAndEndCallbacksFireForPlayedRunsOnly) {
    Graph graph;
    graph.Chain({graph.Add<ProbeNode>("a")});
    DlgCallbacks& callbacks = DlgCallbacks::Get();
    // Begin and end share one recorder, so a played run leaves its id twice. The run in evaluate
    // mode passes through the same frame, finishes as well, and leaves no entry in either list.
    callbacks.mDialogBegin.Add(MakeFunctionDelegate(&RecordEnd));
    callbacks.mDialogEnd.Add(MakeFunctionDelegate(&RecordEnd));
    const int32_t played = Start(*manager, graph, "a");
    manager->Run(RunContext(graph, eDlgContextModeEvaluate), Id("a"), false);
    Frames();
    EXPECT_EQ(gEnded, (std::vector<int32_t>{played, played}));
    EXPECT_EQ(manager->GetNumInstances(), 0);
}

TEST_F(DlgTest, ResettingTheScriptStateRemovesOnlyScriptCallbacks) {
    // The dialog engine's registrations, as the start-up makes them; the
    // hooks other areas read are put back afterwards.
    const ScriptHooks::ResetServices before = ScriptHooks::GetResetServices();
    const DialogHooks dialogHooks = DialogServices::GetHooks();
    DlgEngine::Install();
    // Install also sets the dialog hooks, so the saved ones go back at once. The reset services
    // must stay installed until the sweep has been read from them, and are restored at the end of
    // the test.
    DialogServices::SetHooks(dialogHooks);
    const auto sweep = ScriptHooks::GetResetServices().mpRemoveDialogGraphScriptCallbacks;
    ASSERT_NE(sweep, nullptr) << "the dialog engine gives the script reset its sweep of the dialog lists";
    DlgCallbacks& callbacks = DlgCallbacks::Get();
    for (int32_t i = 0; i < 4; ++i) {
        CallbackList& list = *callbacks.GetList(i);
        list.Add(MakeFunctionDelegate(&RecordEnd));
        // Each list now holds one native delegate and one script function. The sweep has to tell
        // them apart, taking the count from 2 to 1 and not to 0.
        ASSERT_TRUE(LUAFunction::AddToList(list, String("print")));
        EXPECT_EQ(list.Count(), 2u);
    }
    // The reset's order: references released, then the lists swept.
    LUAFunction::ReleaseAllReferences();
    sweep();
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(callbacks.GetList(i)->Count(), 1u) << "list " << i;
    ScriptHooks::SetResetServices(before);
}

TEST_F(DlgTest, AScriptNodeSetsAGlobalAndSeesTheRunsUserTableAsSelf) {
    Graph graph;
    auto* script = graph.Add<DlgNodeScript>("s");
    // The script saves self, overwrites it and counts its calls. Assigning 5 to self must not leak
    // out of the node's script, so the global self is expected to be nil afterwards.
    script->mScriptText = "seen = self; self = 5; visited = (visited or 0) + 1";
    graph.Chain({script});
    auto context = RunContext(graph);
    // This run is added but never stepped, since no frame follows. The next line passes true and
    // plays its node inside the Run call, so visited ends at 1 and not 2.
    Start(*manager, graph, "s");
    manager->Run(context, Id("s"), true);
    lua_getglobal(L, "visited");
    EXPECT_EQ(lua_tointeger(L, -1), 1);
    lua_pop(L, 1);
    lua_getglobal(L, "seen");
    context->GetUserTable().Push(L);
    // Compares the two values as they are, without metamethods, so this holds only if self was the
    // very user table of the context and not a copy of it.
    EXPECT_TRUE(lua_rawequal(L, -1, -2));
    lua_pop(L, 2);
    lua_getglobal(L, "self");
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_pop(L, 1);
}

TEST_F(DlgTest, ABlockingScriptWaitsForItsThreadAndARetireScriptRunsAtTheEnd) {
    // A script node takes its blocking flag from this default when it is constructed, so the
    // default has to be set before Add. It is set back straight after the nodes are made, and the
    // node added later shows that it no longer applies.
    DlgUtil::SetScriptNodeBlockingDefault(true);
    Graph graph;
    auto* waits = graph.Add<DlgNodeScript>("waits");
    waits->mScriptText = "WaitForNextFrame() finished = true";
    auto* atEnd = graph.Add<DlgNodeScript>("at end");
    atEnd->mScriptText = "retired = true";
    // The text is kept for the end of the run and is not run when the node is reached, so the
    // global stays nil while the run is still waiting on the first node.
    atEnd->mbExecuteOnInstanceRetire = true;
    DlgUtil::SetScriptNodeBlockingDefault(false);
    EXPECT_TRUE(waits->mbBlocking);
    EXPECT_FALSE(graph.Add<DlgNodeScript>("later")->mbBlocking);
    graph.Chain({waits, atEnd});
    const int32_t id = Start(*manager, graph, "waits");
    Frames();
    ASSERT_TRUE(manager->FindInstance(id));
    lua_getglobal(L, "retired");
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_pop(L, 1);
    // SceneFrame lets the waiting script thread move on, and Frames then lets the run notice that
    // it has finished. The limit of 5 turns a run that never ends into a failed check instead of
    // an endless test.
    for (int32_t i = 0; i < 5 && manager->FindInstance(id); ++i) {
        SceneFrame();
        Frames();
    }
    EXPECT_FALSE(manager->FindInstance(id));
    lua_getglobal(L, "retired");
    EXPECT_TRUE(lua_toboolean(L, -1));
    lua_pop(L, 1);
}

TEST_F(DlgTest, AnExitNodeEndsThePlayedRunAndYieldsInAnEvaluation) {
    Graph graph;
    auto* exit = graph.Add<DlgNodeExit>("exit");
    auto* after = graph.Add<ProbeNode>("after");
    // The link to after is there on purpose: without the exit's request to end the run, the next
    // link would be followed and the probe would be updated.
    graph.Chain({exit, after});
    const int32_t id = Start(*manager, graph, "exit");
    Frames();
    EXPECT_FALSE(manager->FindInstance(id));
    EXPECT_EQ(after->mUpdates, 0);
    EXPECT_EQ(Count("exit"), 1);
    // The instance is created and updated without a run around it, so the status itself can be
    // read.
    Ptr<DlgNodeInstance> evaluating = exit->CreateInstance(RunContext(graph, eDlgContextModeEvaluate), Handle<Dlg>());
    EXPECT_EQ(evaluating->Update(), eStatusYield);
}

TEST_F(DlgTest, ALogicNodeAppliesItsRuleAndInMarkModeOnlyCounts) {
    GameEngine::GetGameLogicProps() = SaveLoadManager::GetRuntimeProperties(Symbol("runtime_game_logic.prop"));
    PropertySet* logicProps = GameEngine::GetGameLogicProps().GetObject();
    ASSERT_NE(logicProps, nullptr);
    // Starts at 0 so that the rule's action, which writes 1, can be seen either to have happened
    // or not.
    logicProps->SetKeyValue(Symbol("door open"), int32_t(0));
    Graph graph;
    auto* logic = graph.Add<DlgNodeLogic>("logic");
    logic->mRule.mActions.GetItem(String(""), true)->SetKeyValue(Symbol("door open"), int32_t(1));
    logic->mRule.SetLogicProperties(GameEngine::GetGameLogicProps());
    graph.Chain({logic});
    auto marking = RunContext(graph, eDlgContextModeEvaluateAndMark);
    // In mark mode the node completes and its visit is counted, but the property stays 0. The
    // played run then writes the 1 and raises the count to 2, so both modes share one counter.
    EXPECT_EQ(logic->CreateInstance(marking, Handle<Dlg>())->Update(), eStatusDone);
    EXPECT_EQ(*logicProps->GetKeyValue<int32_t>(Symbol("door open")), 0);
    EXPECT_EQ(Count("logic"), 1);
    Start(*manager, graph, "logic");
    Frames();
    const int32_t* open = logicProps->GetKeyValue<int32_t>(Symbol("door open"));
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(*open, 1);
    EXPECT_EQ(Count("logic"), 2);
    GameEngine::GetGameLogicProps().Clear();
}

TEST_F(DlgTest, AStartNodesOutputIndexIsUnsetWithoutTheKeyAndMakesTheSet) {
    Graph graph;
    auto* start = graph.Add<DlgNodeStart>("start");
    EXPECT_FALSE(start->mDlgObjectProps.HasProps(DlgObjectProps::eProductionProps));
    // Without the key the getter answers 10000. It also creates the production set while looking,
    // so a plain read changes the node; the line below relies on this when it uses GetProps
    // without a null check.
    EXPECT_EQ(start->GetOutputIndex(), 10000);
    EXPECT_TRUE(start->mDlgObjectProps.HasProps(DlgObjectProps::eProductionProps));
    start->mDlgObjectProps.GetProps(DlgObjectProps::eProductionProps)->SetKeyValue(DlgNames::kOutputIndexKey, int32_t(3));
    EXPECT_EQ(start->GetOutputIndex(), 3);
}

TEST_F(DlgTest, ClearingTheRuntimeStateForgetsCountsAndDiedOffMarks) {
    Graph graph;
    auto* once = graph.Add<ProbeNode>("once");
    once->mVisCond.mbDiesOff = true;
    graph.Chain({once});
    Start(*manager, graph, "once");
    Frames();
    // The second run finds the node already visited and, as it dies off, skips it: the update and
    // visit counts both stay at 1. Only after the runtime state is cleared does it play again.
    Start(*manager, graph, "once");
    Frames();
    EXPECT_EQ(once->mUpdates, 1);
    EXPECT_EQ(Count("once"), 1);
    DlgManager::ClearRuntimeState();
    EXPECT_EQ(Count("once"), 0);
    Start(*manager, graph, "once");
    Frames();
    EXPECT_EQ(once->mUpdates, 2);
}

TEST_F(DlgTest, InstancesOfGoneNodesCompleteUncounted) {
    Graph graph;
    for (int32_t kind = 0; kind < 4; ++kind) {
        SCOPED_TRACE(kind);
        DlgNode* node = nullptr;
        switch (kind) {
            case 0: node = new DlgNodeStart(); break;
            case 1: node = new DlgNodeLogic(); break;
            case 2: node = new DlgNodeScript(); break;
            default: node = new DlgNodeExit(); break;
        }
        node->mDlgObjID = Id("gone");
        Ptr<DlgNodeInstance> instance = node->CreateInstance(RunContext(graph), Handle<Dlg>());
        // The instance outlives its node and must not keep a dangling pointer. GetNode answers
        // null from here on, and Update has to cope with that for each of the four node kinds.
        delete node;
        EXPECT_EQ(instance->GetNode(), nullptr);
        const int32_t status = instance->Update();
        // The exit node still ends its run; the others complete.
        EXPECT_EQ(status, kind == 3 ? eStatusYield : eStatusDone);
        EXPECT_EQ(Count("gone"), 0);
    }
}

TEST_F(DlgTest, StoppingARunLeavesItsBlockingScriptsThreadRunning) {
    Graph graph;
    auto* waits = graph.Add<DlgNodeScript>("waits");
    waits->mbBlocking = true;
    waits->mScriptText = "WaitForNextFrame() finished_after_stop = true";
    graph.Chain({waits});
    const int32_t id = Start(*manager, graph, "waits");
    Frames();
    ASSERT_TRUE(manager->FindInstance(id));
    // Called outside the manager's update, this removes the run before it returns, unlike the stop
    // made from a callback in the test further up.
    manager->StopInstance(id, true, true);
    EXPECT_FALSE(manager->FindInstance(id));
    // The thread lives on in the script system without the run that started it. A script therefore
    // cannot count on its dialog still being there after a wait.
    for (int32_t i = 0; i < 3; ++i)
        SceneFrame();
    lua_getglobal(L, "finished_after_stop");
    EXPECT_TRUE(lua_toboolean(L, -1));
    lua_pop(L, 1);
}

TEST_F(DlgTest, DestroyingTheManagerEndsPlayedRunsWithTheirRetireScriptsOnly) {
    Graph graph;
    ProbeNode* wait = graph.Add<ProbeNode>("wait");
    wait->mAnswers = {eStatusYield};
    graph.Chain({wait});
    const int32_t played = Start(*manager, graph, "wait");
    // Both runs wait on the same node and differ only in their mode, so the mode alone decides
    // which of the two retire scripts is run.
    const int32_t evaluated = manager->Run(RunContext(graph, eDlgContextModeEvaluate), Id("wait"), false);
    Frames();
    ASSERT_NE(manager->FindInstance(played), nullptr);
    ASSERT_NE(manager->FindInstance(evaluated), nullptr);
    manager->FindInstance(played)->AddRetireScript("playedRetired = true");
    manager->FindInstance(evaluated)->AddRetireScript("evaluationRetired = true");
    // Would record the played run's id if the list still held this entry when the run ends. That
    // makes the empty gEnded below a check of the order inside Destroy.
    DlgCallbacks::Get().mDialogEnd.Add(MakeFunctionDelegate(&RecordEnd));
    DlgManager::Destroy();
    EXPECT_EQ(DlgManager::GetManager(), nullptr);
    // The callback lists are emptied before the runs end.
    EXPECT_TRUE(gEnded.empty());
    lua_getglobal(L, "playedRetired");
    EXPECT_TRUE(lua_toboolean(L, -1));
    lua_getglobal(L, "evaluationRetired");
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_pop(L, 2);
}
