// Runs of the older dialogs: the branch stack (links, exit triggers, jumps),
// the branch cycle (enter, choices, fallbacks, exit items), stopped runs,
// background chores shared by the levels, and missing dialog names.
#include <gtest/gtest.h>

#include "dialog/legacyruntimetest.h"

namespace {

using legacyruntimetest::Take;
using LegacyEvents = std::vector<std::string>;

// Each test starts from a new resource with one dialog, "talk", whose start branch is empty until
// the test adds items to it. Runs are started by Run and driven by frames, and the helpers look a
// run up by id on each call, because a frame can end and delete it.
class LegacyRun : public LegacyRuntimeTest {
protected:
    void SetUp() override {
        LegacyRuntimeTest::SetUp();
        NewResource();
        dialog = AddDialog("talk");
        start = dialog->GetStartBranch();
    }
    // Plays the choice and the frames its exchange takes (a timed text of
    // no lines reports at once).
    void Choose(int32_t id, int32_t index) {
        // The run must still exist here, since the result of Find is used unchecked. The index
        // counts the choices on offer, not the items of the branch.
        Find(id)->SelectChoice(index);
        RunFrames(2);
    }
    // Answers "(none)" both for a run that has gone and for one without an active branch, so a
    // failed expectation prints a name instead of crashing.
    std::string Top(int32_t id) {
        DialogInstance* run = Find(id);
        DialogBranchInstance* branch = run ? run->GetActiveBranchInstance() : nullptr;
        return branch ? Str(branch->mpElement->mName) : "(none)";
    }
    // Counts the branches stacked in the current dialog level: START linked to "middle" linked to
    // "inner" gives 3. A run that has gone counts 0.
    size_t Depth(int32_t id) {
        DialogDialogInstance* level = Find(id) ? Find(id)->GetCurrentDialogInstance() : nullptr;
        return level ? level->mBranchInstances.size() : 0;
    }
    // Matches one whole event, run id included, for tests where other events may stand in the list
    // as well.
    static bool Has(const LegacyEvents& events, const std::string& event) {
        return std::find(events.begin(), events.end(), event) != events.end();
    }

    DialogDialog* dialog = nullptr;
    DialogBranch* start = nullptr;
};

TEST_F(LegacyRun, SettingTheBranchBeforeTheStartBeginsThere) {
    AddItem(start, "hello");
    DialogBranch* side = AddBranch(dialog, "side");
    AddItem(side, "psst");
    const int32_t id = Run("talk");
    // Run has not entered a branch yet, so the choice of branch still takes effect in the first
    // frame. The capitals show that the dialog's name is matched whatever its case.
    Find(id)->SetActiveBranch(String("TALK"), String("side"));
    Find(id)->SetActiveBranch(String("no such dialog"), String("side"));
    EXPECT_EQ(Find(id)->mDialogInstances.size(), 1u) << "a dialog the resource lacks is left alone";
    RunFrame();
    EXPECT_EQ(Top(id), "side");
    EXPECT_EQ(Str(Find(id)->GetChoiceName(0)), "psst");
}

TEST_F(LegacyRun, ExitTriggersPopOneBranchOrEndTheDialogFromDeepInside) {
    AddItem(start, "go")->mBranchLink = "middle";
    DialogBranch* middle = AddBranch(dialog, "middle");
    AddItem(middle, "deeper")->mBranchLink = "inner";
    DialogBranch* inner = AddBranch(dialog, "inner");
    DialogItem* leave = AddItem(inner, "leave");
    DialogItem* end = AddItem(inner, "end");
    // The two triggers sit in different places, one on the item and one on its exchange, and both
    // have to work.
    leave->mExitTrigger = 1;
    end->GetExchange(0)->mExitTrigger = 2;

    const int32_t id = Run("talk");
    RunFrame();
    Choose(id, 0);
    Choose(id, 0);
    EXPECT_EQ(Top(id), "inner");
    EXPECT_EQ(Depth(id), 3u);
    Choose(id, 0);  // trigger 1: only "inner" goes; "middle" offers its choices again
    EXPECT_EQ(Top(id), "middle");
    EXPECT_EQ(Depth(id), 2u);
    // Chooses "deeper" again, so "inner" is back on top of the stack before the second trigger is
    // tried.
    Choose(id, 0);
    // Take empties the record, so the events read at the end come from the last choice alone.
    Take();
    Find(id)->SelectChoice(1);  // trigger 2 from three levels deep
    RunFrames(2);
    EXPECT_EQ(Find(id), nullptr);
    const LegacyEvents events = Take();
    EXPECT_TRUE(Has(events, "dlg end " + std::to_string(id)));
}

TEST_F(LegacyRun, AStoppedRunGoesWithoutEndCallbacksAndItsExchangeChoreIsKilled) {
    DialogItem* item = AddItem(start, "long");
    // Thirty seconds is far longer than the few frames run here, so the chore can only have ended
    // because the run was stopped.
    item->GetExchange(0)->mhChore = CachedChore("long.chore", 30.0f);
    const int32_t id = Run("talk");
    RunFrame();
    Find(id)->SelectChoice(0);
    // The Ptr keeps the controller alive after the item instance has gone, so its flags can still
    // be read at the end of the test.
    Ptr<PlaybackController> chore = Find(id)->GetCurrentItemInstance()->mpController;
    ASSERT_TRUE(chore);
    EXPECT_EQ(chore->GetPriority(), DialogItemInstance::kExchangeChorePriority);
    RunFrame();
    EXPECT_TRUE(chore->TestFlags(PlaybackController::eActive));
    Take();
    DialogManager::Get().Stop(id);
    RunFrame();
    EXPECT_EQ(Find(id), nullptr);
    // The dialog's end is still reported, but not the branch's. A run that ends by itself reports
    // "branch end" before it.
    EXPECT_EQ(Take(), (LegacyEvents{"dlg end " + std::to_string(id)}));
    EXPECT_FALSE(chore->TestFlags(PlaybackController::eActive)) << "the exchange's chore is killed";
}

TEST_F(LegacyRun, AnEnterItemPlaysOnceAndEveryCycleAfterOffersTheChoices) {
    DialogItem* enter = AddItem(start, "enter", 1, 0, DialogBranch::eList_Enter);
    // Counts its own runs: the first makes 1 out of nil, and a second would make 2. The value must
    // still be 1 after three more cycles.
    enter->mEnterScript = "enters = (enters or 0) + 1";
    AddItem(start, "ask");
    const int32_t id = Run("talk");
    RunFrame();
    EXPECT_EQ(Find(id)->GetNumChoices(), 0) << "the enter item plays first";
    RunFrames(2);
    EXPECT_EQ(Find(id)->GetNumChoices(), 1);
    for (int32_t cycle = 0; cycle < 3; ++cycle) {
        Choose(id, 0);
        EXPECT_EQ(Find(id)->GetNumChoices(), 1) << "cycle " << cycle;
    }
    EXPECT_EQ(Global("enters"), "1");
}

TEST_F(LegacyRun, TheEnterItemRuleOfOlderTitlesPlaysTheFirstEntryVisibleOrNot) {
    for (bool older : {false, true}) {
        SCOPED_TRACE(older);
        DialogManager::Get().mBehaviorFlags = older ? DialogManager::eBCEnterItemBehavior : 0;
        DialogItem* hidden = AddItem(start, "hidden", 1, 0, DialogBranch::eList_Enter);
        // The temporary instance is gone at the end of this statement, yet the item stays hidden
        // for instances made later, because visibility is kept in the run-time state and not in
        // the instance.
        DialogItemInstance(hidden, String(), -1, 0).SetVisible(false);
        AddItem(start, "shown", 1, 0, DialogBranch::eList_Enter);
        DialogBranchInstance branch(start, String(), -1, 0);
        DialogItem* found = branch.FindEnterItem();
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(Str(found->mName), older ? "hidden" : "shown");
        // Empties the enter list for the next pass. Once "hidden" is out, "shown" is the first
        // entry, which is why index 0 finds it.
        start->RemoveItem(hidden);
        start->RemoveItem(resource->GetResItem(start->mEnterItems[0]));
    }
}

TEST_F(LegacyRun, FallbackChoicesAreOfferedOnlyWhenNoOrdinaryChoiceIsVisible) {
    DialogItem* ordinary = AddItem(start, "ordinary");
    DialogItem* fallback = AddItem(start, "fallback");
    fallback->mbFallbackModeOn = true;  // input 0 reads as 2 for choices
    const int32_t id = Run("talk");
    RunFrame();
    EXPECT_EQ(Find(id)->GetNumChoices(), 1);
    EXPECT_EQ(Str(Find(id)->GetChoiceName(0)), "ordinary");
    // The run has already made its offer, so the change is tested on a separate branch level,
    // which reads the visibility anew when it enters.
    DialogItemInstance(ordinary, String(), -1, 0).SetVisible(false);
    DialogBranchInstance branch(start, String(), -1, 0);
    EXPECT_TRUE(branch.IsFallbackSatisfied(2));
    EXPECT_FALSE(branch.IsFallbackSatisfied(4));
    branch.Enter();
    ASSERT_EQ(branch.mOfferedItems.size(), 1u);
    EXPECT_EQ(branch.mOfferedItems[0], fallback);
}

TEST_F(LegacyRun, ABranchWithNothingVisibleExitsOnEntryAfterItsScripts) {
    DialogItem* item = AddItem(start, "hidden");
    DialogItemInstance(item, String(), -1, 0).SetVisible(false);
    // Both scripts append to one global, so its text shows that each ran once and in which order.
    start->mEnterScript = "order = (order or '') .. 'enter '";
    start->mExitScript = "order = (order or '') .. 'exit'";
    const int32_t id = Run("talk");
    RunFrame();
    EXPECT_EQ(Global("order"), "enter exit");
    RunFrame();
    EXPECT_EQ(Find(id), nullptr) << "the only branch exited: the run ended and went";
    // There is no "choices" event between begin and end: a branch with nothing to offer never
    // announces choices.
    EXPECT_EQ(Take(), (LegacyEvents{"dlg begin " + std::to_string(id), "branch begin " + std::to_string(id),
                              "branch end " + std::to_string(id), "dlg end " + std::to_string(id)}));
}

TEST_F(LegacyRun, EveryJumpIntoABranchResetsItsItemsThatAskForIt) {
    AddItem(start, "go")->mBranchLink = "shop";
    DialogBranch* shop = AddBranch(dialog, "shop");
    DialogItem* ware = AddItem(shop, "ware", 3);
    // Without this flag the second visit would find the item at exchange 1, where the first visit
    // left it, and the check for 0 would fail.
    ware->mbResetCurExchangeOnBranchReEntry = true;
    // Leaving pops "shop" and uncovers START, so the next pass enters through the link again and
    // does not merely repeat the cycle.
    ware->mExitTrigger = 1;
    const int32_t id = Run("talk");
    RunFrame();
    for (int32_t visit = 0; visit < 2; ++visit) {
        SCOPED_TRACE(visit);
        Choose(id, 0);
        ASSERT_EQ(Top(id), "shop");
        EXPECT_EQ(DialogItemInstance(ware, String(), -1, 0).GetCurrentExchangeIndex(), 0);
        Choose(id, 0);  // plays exchange 0, moves to 1, and leaves
        EXPECT_EQ(DialogItemInstance(ware, String(), -1, 0).GetCurrentExchangeIndex(), 1);
        EXPECT_EQ(Top(id), "START");
    }
}

TEST_F(LegacyRun, ABranchWithABackgroundChoreKeepsItAcrossALinkOnlyWhenItPersists) {
    const Handle<Chore> music = CachedChore("music.chore", 5.0f);
    start->mhBackgroundChore = music;
    AddItem(start, "go")->mBranchLink = "side";
    AddItem(AddBranch(dialog, "side"), "stay");
    for (bool persist : {true, false}) {
        SCOPED_TRACE(persist);
        // The link puts "side" on top of START, which stays on the stack below. The flag alone
        // decides whether START's chore goes on playing there.
        start->mPersistBGChore = persist;
        const int32_t id = Run("talk");
        RunFrame();
        EXPECT_TRUE(Find(id)->HasBGChore(Symbol("music.chore")));
        Choose(id, 0);
        EXPECT_EQ(Top(id), "side");
        EXPECT_EQ(Find(id)->HasBGChore(Symbol("music.chore")), persist);
        // Ends the run before the next pass, which starts another one with the flag turned round.
        DialogManager::Get().Stop(id);
        RunFrame();
    }
}

TEST_F(LegacyRun, SharedBackgroundChoresStackWithTheSecondBehaviourAndFadeWhenAsked) {
    const Handle<Chore> music = CachedChore("music.chore", 5.0f, Chore::eBackgroundFade);
    dialog->mhBackgroundChore = music;
    start->mhBackgroundChore = music;
    AddItem(start, "go");
    for (bool stacked : {false, true}) {
        SCOPED_TRACE(stacked);
        DialogManager::Get().mBehaviorFlags = stacked ? DialogManager::eBGChoreBehaviorVersion2 : 0;
        const int32_t id = Run("talk");
        RunFrame();
        DialogInstance* run = Find(id);
        ASSERT_TRUE(run->HasBGChore(Symbol("music.chore")));
        const DialogInstance::BGChoreState& state = run->mBGChores.at(Symbol("music.chore"));
        const int32_t dialogPriority = DialogManager::kSoloItemPriority;
        // The dialog level asks for the chore first, at its own priority, and its first branch
        // plays 20 above that. When stacked, the branch's request is therefore the last one and
        // sets the controller's priority.
        const int32_t branchPriority = 20 + dialogPriority;
        const std::vector<int32_t> priorities(state.mPriorityStack.begin(), state.mPriorityStack.end());
        EXPECT_EQ(priorities, stacked ? (std::vector<int32_t>{dialogPriority, branchPriority})
                                      : (std::vector<int32_t>{dialogPriority}));
        // Held separately because the state is a reference into the run's map and must not be used
        // once the last stop has removed its entry.
        Ptr<PlaybackController> controller = state.mChorePBC;
        EXPECT_EQ(controller->GetPriority(), stacked ? branchPriority : dialogPriority);
        EXPECT_TRUE(controller->TestFlags(PlaybackController::eFadingIn)) << "0.25 s in";
        DialogBranchInstance* branch = run->GetActiveBranchInstance();
        // With frames of a thirtieth of a second, 0.25 s is 7.5 frames, so ten frames finish the
        // fade in. On the way out, four frames are still inside the fade and six more are past it.
        RunFrames(10);
        EXPECT_FALSE(controller->TestFlags(PlaybackController::eFadingIn));
        // When stacked, this pops the branch's priority and the dialog's applies again. Otherwise
        // the branch's request never counted, and its stop changes nothing.
        branch->StopBackgroundChore();
        EXPECT_TRUE(run->HasBGChore(Symbol("music.chore"))) << "the dialog's request holds it";
        EXPECT_EQ(controller->GetPriority(), dialogPriority);
        run->GetCurrentDialogInstance()->StopBackgroundChore();
        EXPECT_FALSE(run->HasBGChore(Symbol("music.chore")));
        EXPECT_TRUE(controller->TestFlags(PlaybackController::eFadingOut)) << "0.25 s out";
        RunFrames(4);
        EXPECT_TRUE(controller->TestFlags(PlaybackController::eActive)) << "still fading";
        RunFrames(6);
        EXPECT_FALSE(controller->TestFlags(PlaybackController::eActive));
        DialogManager::Get().Stop(id);
        RunFrame();
    }
}

// A callback of the run being updated that deletes every run (a scene
// teardown does) leaves the run whole until its update returns.
void DeleteEveryRun(int32_t id) {
    // Recorded before the deletion, so the test can tell that the callback really ran.
    legacyruntimetest::Record("deleted all in", id);
    DialogManager::Get().DeleteAllInstances();
}

TEST_F(LegacyRun, ACallbackDeletingEveryRunDuringItsUpdateEndsThemAfterTheUpdate) {
    AddItem(start, "hello");
    // The branch begins inside the run's own update, so the deletion arrives while that run is
    // still being worked on.
    Listen(DialogUI::Get().mBranchBeginCallbacks, &DeleteEveryRun);
    const int32_t id = Run("talk");
    RunFrames(3);
    const LegacyEvents events = Take();
    EXPECT_TRUE(Has(events, "deleted all in " + std::to_string(id)));
    EXPECT_EQ(Find(id), nullptr);
    EXPECT_FALSE(DialogManager::Get().IsAnyRunning());
}

TEST_F(LegacyRun, ADialogNameTheResourceLacksEndsTheRun) {
    AddItem(start, "hello");
    AddDialog("other");
    const int32_t id = Run("talk");
    RunFrame();
    // Continue accepts the name although no such dialog exists. The failure shows only in the
    // frames that follow.
    EXPECT_TRUE(DialogManager::Get().Continue(id, String("gone"), String()));
    RunFrame();
    // After one frame the run may be gone already or only marked finished. The next frame must
    // have removed it in either case.
    EXPECT_TRUE(Find(id) == nullptr || Find(id)->mbFinished);
    RunFrame();
    EXPECT_EQ(Find(id), nullptr);
}

TEST_F(LegacyRun, TheChoiceQueriesReadTheActiveBranchsChoices) {
    UseLines({{1, "HERO", "Buy bread"}, {2, "HERO", "Two loaves, please."}});
    DialogItem* bread = AddItem(start, "bread", 1, 2);
    bread->mDispTextProxy.mLangID = 1;
    bread->mUserData = Symbol("loaves");
    const int32_t id = Run("talk");
    EXPECT_EQ(Find(id)->GetNumChoices(), 0) << "nothing offered before the start";
    EXPECT_EQ(Str(Find(id)->GetChoiceName(0)), "");
    RunFrame();
    DialogInstance* run = Find(id);
    EXPECT_EQ(run->GetNumChoices(), 1);
    EXPECT_EQ(Str(run->GetChoiceName(0)), "bread");
    EXPECT_EQ(Str(run->GetChoiceDispText(0)), "Buy bread");
    EXPECT_EQ(Str(run->GetChoiceFirstLine(0)), "Two loaves, please.");
    EXPECT_EQ(run->GetChoiceUserdata(0), Symbol("loaves"));
    // Index 1 is one past the only choice: the answer is an empty name, as it was before the
    // start.
    EXPECT_EQ(Str(run->GetChoiceName(1)), "");
}

}  // namespace
