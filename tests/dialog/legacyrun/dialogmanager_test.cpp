// The older dialogs' manager: run names, pending runs and the ids they get,
// stops, continues, solo items, the dialog-graph switch, the script waits on
// runs that go, and the exchange-repeated callback.
#include <gtest/gtest.h>

#include <climits>

#include "dialog/legacyruntimetest.h"
#include "gameengine/meta/system/callbacks/delegate.h"

namespace {

using legacyruntimetest::Take;
using LegacyEvents = std::vector<std::string>;

// Starts, replaces, continues and stops runs through the shared DialogManager and its script
// functions, then compares the recorded events and the manager's ids. A run is first pending, in a
// single place for dialogs and a map for solo items, and an update starts it. Stopping a pending
// run removes it at once, while a started one stays findable, marked finished, until the next
// update. Scripts waiting on a run are let go in either case.
class DialogManagerTest : public LegacyRuntimeTest {
protected:
    void SetUp() override {
        LegacyRuntimeTest::SetUp();
        NewResource();
        DialogDialog* talk = AddDialog("talk");
        AddItem(talk->GetStartBranch(), "hello");
        DialogDialog* other = AddDialog("other");
        AddItem(other->GetStartBranch(), "hi");
        // The same name is given to a dialog and a solo item, so a run of "both" is ambiguous and
        // must be refused.
        AddDialog("both");
        AddSoloItem("both");
        AddSoloItem("bark");
    }
    // A script thread that waits on the run and then sets the global.
    void WaitInScript(int32_t id, const char* global) {
        // RunString comes back once the thread yields in the wait, so the global is set only after
        // the run lets it go. For id 3 and "released" the script is "DialogWait(3) released =
        // true".
        ScriptManager::RunString(String::Format("DialogWait(%d) %s = true", id, global), false);
    }
};

TEST_F(DialogManagerTest, ARunNamesExactlyOneDialogOrSoloItem) {
    struct Case {
        const char* name;
        bool runs;
    } cases[] = {{"talk", true}, {"TALK", true}, {"bark", true}, {"both", false}, {"nothing", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Names match without regard to case, and -1 means that no run was made. "both" matches
        // twice and "nothing" not at all, so both fail.
        EXPECT_EQ(Run(c.name) != -1, c.runs);
    }
    // An empty handle and one to a resource that does not exist also give -1.
    EXPECT_EQ(DialogManager::Get().Run(Handle<DialogResource>(), String("talk"), String()), -1);
    EXPECT_EQ(DialogManager::Get().Run(Handle<DialogResource>(String("missing.dlg")), String("talk"), String()),
              -1);
}

TEST_F(DialogManagerTest, OnlyTheSecondOfTwoDialogRunsInOneFrameStarts) {
    const int32_t first = Run("talk");
    WaitInScript(first, "released");
    const int32_t second = Run("other");
    // No frame has run yet: replacing the pending run releases its waiting script inside the
    // second Run call.
    EXPECT_EQ(Global("released"), "true") << "a script waiting on the replaced run goes on";
    EXPECT_EQ(Find(first), nullptr);
    RunFrame();
    // The whole list is compared, so any event of the first run would fail here.
    EXPECT_EQ(Take(), (LegacyEvents{"dlg begin " + std::to_string(second), "branch begin " + std::to_string(second),
                              "choices " + std::to_string(second)}));
    EXPECT_EQ(DialogManager::Get().mCurrentDialogID, second);
}

TEST_F(DialogManagerTest, ADialogRunStopsTheCurrentOneAtOnceAndSoloItemsStopNothing) {
    const int32_t first = Run("talk");
    RunFrame();
    Find(first)->mCompletionCallbacks.Add(MakeFunctionDelegate(&legacyruntimetest::OnCompletion));
    Take();
    const int32_t solo = Run("bark");
    EXPECT_TRUE(Take().empty()) << "a solo item stops nothing";
    const int32_t second = Run("other");
    // The completion callback runs inside the call to Run, before any frame.
    EXPECT_EQ(Take(), (LegacyEvents{"completed " + std::to_string(first)}));
    // The old run is finished but still there; the next frame deletes it and starts the new one.
    EXPECT_TRUE(Find(first)->mbFinished);
    RunFrame();
    EXPECT_EQ(Find(first), nullptr);
    EXPECT_NE(Find(solo), nullptr);
    EXPECT_EQ(DialogManager::Get().mCurrentDialogID, second);
}

TEST_F(DialogManagerTest, IdsWrapToTheFirstFreeIdAfterTheLargest) {
    DialogManager& manager = DialogManager::Get();
    // Starting at the largest id tests the wrap: INT_MAX itself is given out, then counting goes
    // on from 1 and does not overflow.
    manager.mNextID = INT_MAX;
    EXPECT_EQ(Run("bark"), INT_MAX);
    EXPECT_EQ(manager.mNextID, 1);
    EXPECT_EQ(Run("bark"), 1);
    RunFrame();  // both run now
    manager.mNextID = INT_MAX;
    // The search begins at INT_MAX, which is taken, wraps to 1, also taken, and settles on 2.
    EXPECT_EQ(Run("bark"), 2) << "INT_MAX and 1 are in use";
}

TEST_F(DialogManagerTest, ContinuingToTheSameDialogChangesNothingAndToAnotherBeginsItAgain) {
    DialogManager& manager = DialogManager::Get();
    const int32_t id = Run("talk");
    RunFrame();
    Take();
    // The name differs only in case from the dialog already running, so the call succeeds but
    // leaves nothing pending.
    EXPECT_TRUE(manager.Continue(id, String("TALK"), String()));
    EXPECT_EQ(manager.mPendingDialogID, -1);
    EXPECT_TRUE(manager.Continue(id, String("other"), String()));
    // An id that names no run is refused, and the continue already accepted for the real id stays
    // as it was.
    EXPECT_FALSE(manager.Continue(id + 1, String("other"), String()));
    RunFrame();
    // The run keeps its id, so a script that holds the id can still reach it after the change of
    // dialog.
    EXPECT_EQ(Take(), (LegacyEvents{"dlg begin " + std::to_string(id), "branch begin " + std::to_string(id),
                              "choices " + std::to_string(id)}));
    EXPECT_EQ(Str(Find(id)->mCurrentDialogName), "other");
}

TEST_F(DialogManagerTest, AContinueOfARunStoppedInTheSameFrameGoesWithIt) {
    DialogManager& manager = DialogManager::Get();
    const int32_t id = Run("talk");
    RunFrame();
    EXPECT_TRUE(manager.Continue(id, String("other"), String()));
    // Stop must drop the pending continue along with the run. Otherwise the next frame would start
    // "other" under an id that was just stopped.
    EXPECT_TRUE(manager.Stop(id));
    RunFrame();
    EXPECT_EQ(Find(id), nullptr);
    EXPECT_EQ(manager.mPendingDialogID, -1);
    EXPECT_FALSE(manager.IsAnyRunning());
}

TEST_F(DialogManagerTest, AStoppedRunIsFoundUntilTheNextUpdate) {
    const int32_t id = Run("talk");
    EXPECT_TRUE(DialogManager::Get().Stop(id)) << "pending";
    // A pending run has not started, so it is removed without waiting for an update.
    EXPECT_EQ(Find(id), nullptr);
    const int32_t running = Run("talk");
    RunFrame();
    EXPECT_TRUE(DialogManager::Get().Stop(running));
    ASSERT_NE(Find(running), nullptr);
    EXPECT_TRUE(Find(running)->mbFinished);
    RunFrame();
    EXPECT_EQ(Find(running), nullptr);
    // Once the update has deleted the run, its id names nothing and Stop answers false.
    EXPECT_FALSE(DialogManager::Get().Stop(running));
}

TEST_F(DialogManagerTest, ASoloItemNotSpokenStartsAndEndsWithoutDialogCallbacks) {
    for (bool spoken : {true, false}) {
        SCOPED_TRACE(spoken);
        resource->FindSoloItemByName(String("bark"), false)->mbSpoken = spoken;
        const int32_t id = Run("bark");
        RunFrame();
        RunFrames(3);
        EXPECT_EQ(Find(id), nullptr);
        const LegacyEvents events = Take();
        const std::string begin = "dlg begin " + std::to_string(id), end = "dlg end " + std::to_string(id);
        // The counts match whole strings, id included. An item not spoken gives no dialog begin or
        // end, but its own end is still reported once.
        EXPECT_EQ(std::count(events.begin(), events.end(), begin), spoken ? 1 : 0);
        EXPECT_EQ(std::count(events.begin(), events.end(), end), spoken ? 1 : 0);
        EXPECT_EQ(std::count(events.begin(), events.end(), "item end " + std::to_string(id)), 1);
    }
}

TEST_F(DialogManagerTest, NothingStartsWhileTheDialogGraphSystemIsOn) {
    // The current hooks are copied first so that only this one entry changes.
    DialogHooks hooks = DialogServices::GetHooks();
    hooks.mpIsDlg20SystemEnabled = [] { return true; };
    DialogServices::SetHooks(hooks);
    const int32_t id = Run("talk");
    EXPECT_NE(id, -1) << "runs are still made";
    RunFrames(2);
    EXPECT_TRUE(Take().empty());
    // Two updates have passed and the run is still waiting, neither started nor dropped.
    EXPECT_EQ(DialogManager::Get().mPendingDialogID, id);
}

// A run that goes without ending (a pending run stopped, every run at a
// game load) runs none of its completion callbacks; only the scripts
// waiting on it go on, which would otherwise wait for ever.
std::vector<int32_t> gCompleted;
// The delegate wraps a plain function, so the ids go to a global list that the test clears at its
// start.
void RecordCompleted(int32_t id) { gCompleted.push_back(id); }

TEST_F(DialogManagerTest, ScriptsWaitingOnRunsThatGoWithoutEndingAreReleasedAndNoCallbackRuns) {
    DialogManager& manager = DialogManager::Get();
    gCompleted.clear();
    struct Case {
        const char* name;
        void (*drop)(DialogManager&, int32_t id);
    } cases[] = {
        {"stop of a pending run", [](DialogManager& m, int32_t id) { m.Stop(id); }},
        {"stop all", [](DialogManager& m, int32_t) { m.StopAll(); }},
        {"delete all", [](DialogManager& m, int32_t) { m.DeleteAllInstances(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case leaves both globals true, so they are set back before new waits are made.
        ScriptManager::RunString(String("released_dialog, released_solo = false, false"), false);
        WaitInScript(Run("talk"), "released_dialog");
        WaitInScript(Run("bark"), "released_solo");
        manager.mPendingDialog.mpInstance->mCompletionCallbacks.Add(MakeFunctionDelegate(&RecordCompleted));
        // The map holds one solo item here, since each case ends with nothing running, so begin()
        // is the one just made.
        manager.mPendingSoloItems.begin()->second.mpInstance->mCompletionCallbacks.Add(
            MakeFunctionDelegate(&RecordCompleted));
        EXPECT_EQ(Global("released_dialog"), "false");
        c.drop(manager, manager.mPendingDialogID);
        // Stop takes one id and the case has only dropped the dialog, so the solo item needs its
        // own call. The other two cases remove both kinds at once.
        if (std::string(c.name) == "stop of a pending run") manager.Stop(manager.mPendingSoloItems.begin()->first);
        // No frame comes between the drop and these checks: the waits are released inside the
        // call.
        EXPECT_EQ(Global("released_dialog"), "true");
        EXPECT_EQ(Global("released_solo"), "true");
        EXPECT_FALSE(manager.IsAnyRunning());
        EXPECT_TRUE(gCompleted.empty());
    }
    // A running run deleted at a game load releases its waits too.
    const int32_t id = Run("talk");
    // The frame turns the pending run into a running one, which the cases above did not cover.
    RunFrame();
    ScriptManager::RunString(String("released_running = false"), false);
    WaitInScript(id, "released_running");
    manager.FindInstance(id)->mCompletionCallbacks.Add(MakeFunctionDelegate(&RecordCompleted));
    LegacyDialogRuntime::OnGameLoad();
    EXPECT_EQ(Global("released_running"), "true");
    EXPECT_TRUE(gCompleted.empty());
    EXPECT_EQ(manager.mCurrentDialogID, -1);
}

TEST_F(DialogManagerTest, TheExchangeRepeatedCallbackIsFoundByNameAndNeverRunAsText) {
    DialogManager& manager = DialogManager::Get();
    ScriptManager::RunString(String("got, hacked = nil, nil\n"
                                    "function OnRepeat(uid) got = uid end\n"
                                    "Callbacks = { dialog = { repeated = function(uid) got = uid + 1 end } }"),
                             false);
    manager.CallExchangeRepeatedCallback(7);
    EXPECT_EQ(Global("got"), "nil") << "no callback named";
    manager.SetExchangeRepeatedCallback(String("OnRepeat"));
    // 4000000000 is above INT_MAX; passed as a signed number it would reach the script as
    // -294967296.
    manager.CallExchangeRepeatedCallback(4000000000u);
    // The comparison is made in Lua, so it does not depend on how a large number is turned into
    // text.
    ScriptManager::RunString(String("unsigned = got == 4000000000"), false);
    EXPECT_EQ(Global("unsigned"), "true") << "the UID as an unsigned number";
    // A dotted name is followed through nested tables. This function adds 1, so 10 for UID 9 shows
    // that it ran and OnRepeat did not.
    manager.SetExchangeRepeatedCallback(String("Callbacks.dialog.repeated"));
    manager.CallExchangeRepeatedCallback(9);
    EXPECT_EQ(Global("got"), "10");

    // The log is captured only while this object lives, so it has to exist before the calls that
    // log.
    legacydlgtest::LogLines log;
    // Run as text, this would call OnRepeat and set hacked. Taken as a name it matches no
    // function, so got stays 10 and the log says so.
    manager.SetExchangeRepeatedCallback(String("OnRepeat(1) hacked = true --\""));
    manager.CallExchangeRepeatedCallback(5);
    manager.CallExchangeRepeatedCallback(6);
    EXPECT_EQ(Global("hacked"), "nil");
    EXPECT_EQ(Global("got"), "10");
    EXPECT_TRUE(log.Has("is not a script function"));
}

TEST_F(DialogManagerTest, TheRunLookupsAnswerForPendingAndRunningRuns) {
    DialogManager& manager = DialogManager::Get();
    const int32_t solo = Run("bark");
    EXPECT_TRUE(manager.IsSoloItemPending(solo));
    ASSERT_NE(manager.FindPendingSoloItem(solo).get(), nullptr);
    EXPECT_EQ(Str(manager.FindPendingSoloItem(solo)->mName), "bark");
    // The addresses are compared: scripts get the run's own callback list, so what they add to it
    // belongs to that run.
    EXPECT_EQ(ScriptHooks::FindDialogManagerInstanceEndCallbacks(solo), &Find(solo)->mCompletionCallbacks);
    EXPECT_EQ(ScriptHooks::FindDialogManagerInstanceEndCallbacks(solo + 50), nullptr);
    RunFrame();
    EXPECT_EQ(manager.GetNumSoloItemInstances(), 1);
    // With no dialog running, the solo item's id is the answer; once a dialog runs, further down,
    // its id is given.
    EXPECT_EQ(manager.GetCurrentOrSoloID(), solo);
    EXPECT_EQ(manager.GetInstanceID(Find(solo)), solo);
    const int32_t dialog = Run("talk");
    RunFrame();
    EXPECT_EQ(manager.GetCurrentOrSoloID(), dialog);
    EXPECT_EQ(manager.GetCurrentInstance(), Find(dialog));
}

TEST_F(DialogManagerTest, TheScriptFunctionsRunChooseAndStop) {
    const std::string id = Run1("return DialogRun('talk.dlg', 'talk')");
    EXPECT_EQ(Run1("return DialogRun('talk.dlg', 'both')"), "-1");
    EXPECT_EQ(Run1("return DialogIsRunning(" + id + ")"), "true");
    // A pending run has no choices yet; they appear with the frame that starts it.
    EXPECT_EQ(Run1("return DialogGetNumChoices(" + id + ")"), "0");
    RunFrame();
    EXPECT_EQ(Run1("return DialogGetCurrentID()"), id);
    EXPECT_EQ(Run1("return DialogGetNumChoices(" + id + ")"), "1");
    EXPECT_EQ(Run1("return DialogGetChoiceName(" + id + ", 1)"), "hello");
    EXPECT_EQ(Run1("return DialogSelectChoice(" + id + ", 2)"), "false") << "choices count from 1";
    EXPECT_EQ(Run1("return DialogSelectChoice(" + id + ", 1)"), "true");
    EXPECT_EQ(Run1("return DialogStop(" + id + ")"), "true");
    EXPECT_EQ(Run1("return DialogIsRunning(" + id + ")"), "true") << "until the next update deletes it";
    RunFrame();
    EXPECT_EQ(Run1("return DialogIsRunning(" + id + ")"), "false");
    EXPECT_EQ(Run1("return DialogIsRunning()"), "false");
}

TEST_F(DialogManagerTest, StoppingAPendingRunEndsItAtOnce) {
    const std::string id = Run1("return DialogRun('talk.dlg', 'talk')");
    EXPECT_EQ(Run1("return DialogIsRunning(" + id + ")"), "true");
    EXPECT_EQ(Run1("return DialogStop(" + id + ")"), "true");
    EXPECT_EQ(Run1("return DialogIsRunning(" + id + ")"), "false");
    // The first stop already removed the pending run, so a second one finds nothing to stop.
    EXPECT_EQ(Run1("return DialogStop(" + id + ")"), "false") << "the id names no run any more";
}

// A run and wait that starts nothing still yields: the next script update
// resumes the thread. One that starts a run waits until the run ends.
TEST_F(DialogManagerTest, RunAndWaitYieldsEvenWhenNothingStarts) {
    ScriptManager::RunString("DialogRunAndWait('talk.dlg', 'nothing') failed_done = true", false);
    ScriptManager::RunString("DialogRunAndWait('missing.dlg', 'talk') missing_done = true", false);
    ScriptManager::RunString("DialogRunAndWait('talk.dlg', 'talk') talk_done = true", false);
    // All three threads have yielded, even the two whose call could not start a run, so none has
    // reached its assignment.
    for (const char* global : {"failed_done", "missing_done", "talk_done"})
        EXPECT_EQ(Global(global), "nil") << global;
    Frame();
    EXPECT_EQ(Global("failed_done"), "true");
    EXPECT_EQ(Global("missing_done"), "true");
    EXPECT_EQ(Global("talk_done"), "nil") << "the run it started is still going";
    DialogManager::Get().StopAll();
    Frame();
    // StopAll ends the wait, and the thread has gone on by the end of the following frame.
    EXPECT_EQ(Global("talk_done"), "true");
}

// No id, or -1, advances the line of every run; another id only that run's.
TEST_F(DialogManagerTest, AdvancingTheCurrentLineWithoutAnIdOrWithMinusOneReachesEveryRun) {
    struct Case {
        const char* call;
        bool advanced;
    } cases[] = {{"DialogAdvanceCurrentLine()", true},
                 {"DialogAdvanceCurrentLine(-1)", true},
                 {"DialogAdvanceCurrentLine(ID)", true},
                 {"DialogAdvanceCurrentLine(ID + 100)", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        const int32_t id = Run("bark");
        RunFrame();
        DialogInstance* run = Find(id);
        // The run is tested first, so a missing run gives a null item and fails the check below
        // without being dereferenced.
        DialogItemInstance* item = run ? run->GetCurrentItemInstance() : nullptr;
        ASSERT_NE(item, nullptr);
        // Cleared beforehand, so a true value afterwards can only come from the call under test.
        item->mbAdvanceRequested = false;
        // Both statements go in one script: for run 5 it reads "ID = 5
        // DialogAdvanceCurrentLine(ID)", and ID + 100 then names no run.
        Run1("ID = " + std::to_string(id) + " " + c.call);
        EXPECT_EQ(item->mbAdvanceRequested, c.advanced);
        // The run is cleared away before the next case, so that case's call without an id has only
        // its own run to reach.
        DialogManager::Get().StopAll();
        RunFrames(2);
    }
}

}  // namespace
