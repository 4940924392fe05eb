// A branch of a running dialog: its enter item once, then the choices the
// script picks from cycle after cycle, then an exit item, with fallback
// items where the ordinary ones are missing; links and exit triggers of the
// items decide whether it exits, jumps or goes on.
#include <strings.h>

#include <algorithm>

#include "gameengine/app/shell/gameengine.h"
#include "gameengine/dialog/legacyrun/dialoginstance.h"
#include "gameengine/dialog/legacyrun/dialogmanager.h"
#include "gameengine/dialog/legacyrun/dialogui.h"
#include "gameengine/dialog/language/subtitle.h"

namespace {

// The title whose exit items play as listed, visible or not.
constexpr const char* kFirstListedExitItemTitle = "Ondrel1";

// A zero on the item means it names no condition of its own, so the caller's list decides: 1 for
// enter items, 2 for choices, 3 for exit items.
int32_t FallbackInput(const DialogItem* item, int32_t byDefault) {
    return item->mFallbackInput != 0 ? item->mFallbackInput : byDefault;
}

}  // namespace

DialogBranchInstance::DialogBranchInstance(DialogBranch* branch, const String& stateKey, int32_t dialogID,
                                           int32_t priority)
    : DialogBaseInstance<DialogBranch>(branch, stateKey, dialogID, priority) {}

DialogBranchInstance::~DialogBranchInstance() {
    // The branch's background chore stops before its item goes.
    StopBackgroundChore();
    mOfferedItems.clear();
    mpCurrentItem.reset();
}

DialogItem* DialogBranchInstance::ItemOf(int32_t id) const {
    DialogResource* resource = mpElement ? mpElement->GetResource() : nullptr;
    return resource ? resource->GetResItem(id) : nullptr;
}

bool DialogBranchInstance::IsOrdinaryVisible(DialogItem* item) {
    return item && item->IsVisible() && !item->mbFallbackModeOn;
}

// Takes the first match in list order. The item must be marked as a fallback, be visible and have
// its condition met; null tells the caller to go on without one.
DialogItem* DialogBranchInstance::FindFallback(const DArray<int32_t>& list, int32_t defaultInput) {
    for (int32_t id : list) {
        DialogItem* item = ItemOf(id);
        if (item && item->mbFallbackModeOn && item->IsVisible() &&
            IsFallbackSatisfied(FallbackInput(item, defaultInput)))
            return item;
    }
    return nullptr;
}

DialogItem* DialogBranchInstance::FindEnterItem() {
    if (!mpElement) return nullptr;
    // Under this flag the first listed item is taken as it stands, with neither visibility nor the
    // fallback mark looked at.
    if (DialogManager::Get().mBehaviorFlags & DialogManager::eBCEnterItemBehavior)
        return mpElement->mEnterItems.GetSize() ? ItemOf(mpElement->mEnterItems[0]) : nullptr;
    for (int32_t id : mpElement->mEnterItems) {
        DialogItem* item = ItemOf(id);
        if (IsOrdinaryVisible(item)) return item;
    }
    return nullptr;
}

DialogItem* DialogBranchInstance::FindExitItem() {
    if (!mpElement) return nullptr;
    const char* game = GameEngine::GetGameName();
    if (game && strcasecmp(game, kFirstListedExitItemTitle) == 0)
        return mpElement->mExitItems.GetSize() ? ItemOf(mpElement->mExitItems[0]) : nullptr;
    for (int32_t id : mpElement->mExitItems) {
        DialogItem* item = ItemOf(id);
        if (IsOrdinaryVisible(item)) return item;
    }
    return nullptr;
}

// Answers whether the ordinary items of one group are missing: 1 enter items, 2 choices, 3 exit
// items. An item may name another group than its own list: an exit item with input 2 plays just
// when no ordinary choice is visible. Other values are never satisfied.
bool DialogBranchInstance::IsFallbackSatisfied(int32_t kind) {
    switch (kind) {
        case 1:
            return FindEnterItem() == nullptr;
        case 2:
            if (!mpElement) return true;
            for (int32_t id : mpElement->mItems)
                if (IsOrdinaryVisible(ItemOf(id))) return false;
            return true;
        case 3:
            return FindExitItem() == nullptr;
        default:
            return false;
    }
}

// Works through a temporary instance that is never begun, so the item's state is rewound to its
// first exchange without anything playing.
void DialogBranchInstance::ResetItemState(DialogItem* item) {
    DialogItemInstance probe(item, String(), miDialogInstanceID, miPriority + 10);
    if (probe.GetNumExchanges() == 0) return;
    probe.SetCurrentExchangeIndex(0);
    probe.PickShuffleStart(-1);
    probe.SetVisible(true);
}

void DialogBranchInstance::PlayItem(DialogItem* item) {
    // The old instance goes before the new one is built, because playing the same item again would
    // otherwise let the old teardown release state after the new instance exists.
    mpCurrentItem.reset();
    if (!item) return;
    mpCurrentItem = std::make_unique<DialogItemInstance>(item, String(), miDialogInstanceID, miPriority + 10);
    mpCurrentItem->Begin();
}

// Runs on first entry, after each finished item that neither exits nor jumps, and again when a
// branch stacked above this one is popped. The flags keep the one-time steps from repeating in
// later cycles.
void DialogBranchInstance::Enter() {
    mState = eState_Running;
    StartBackgroundChore();
    if (!mpElement) return;
    if (!mbItemStatesReset) {
        mbItemStatesReset = true;
        for (const DArray<int32_t>* list : {&mpElement->mItems, &mpElement->mEnterItems, &mpElement->mExitItems})
            for (int32_t id : *list)
                if (DialogItem* item = ItemOf(id); item && item->mbResetCurExchangeOnBranchReEntry)
                    ResetItemState(item);
    }
    if (!mbBeginFired) {
        mbBeginFired = true;
        DialogUI::Call(DialogUI::Get().mBranchBeginCallbacks, miDialogInstanceID);
        RunScript(mpElement->mEnterScript);
    }
    // Searched after the enter script has run, so what the script changes can still affect the
    // choice of item.
    DialogItem* enter = FindEnterItem();
    if (!enter) enter = FindFallback(mpElement->mEnterItems, 1);
    if (!mbEnterDone && enter) {
        PlayItem(enter);
        mLastItemKind = eKind_Enter;
        return;
    }
    mbEnterDone = true;
    mOfferedItems.clear();
    for (int32_t id : mpElement->mItems)
        if (DialogItem* item = ItemOf(id); IsOrdinaryVisible(item)) mOfferedItems.push_back(item);
    // Unlike enter and exit, where one fallback is picked, all satisfied fallback choices are
    // offered together.
    if (mOfferedItems.empty()) {
        for (int32_t id : mpElement->mItems) {
            DialogItem* item = ItemOf(id);
            if (item && item->mbFallbackModeOn && item->IsVisible() && IsFallbackSatisfied(FallbackInput(item, 2)))
                mOfferedItems.push_back(item);
        }
    }
    if (mOfferedItems.empty()) {
        Exit();
        return;
    }
    if (DialogInstance* run = GetRun())
        if (run->mpNewChoiceFn) run->mpNewChoiceFn(miDialogInstanceID);
}

void DialogBranchInstance::Update() {
    if (mpCurrentItem) {
        DialogItemInstance* item = mpCurrentItem.get();
        if (item->mbAdvanceRequested) {
            if (Subtitle* subtitle = Subtitle::FindByDlgInstance(miDialogInstanceID)) subtitle->RequestAdvance();
            item->mbAdvanceRequested = false;
        }
        if (item->mbExchangeDone) item->FinishExchange();
        // Finishing the exchange may replace the current item, so the pointer is compared before
        // the item is read again.
        if (mpCurrentItem.get() == item && item->mbItemDone) {
            String next = item->mResolvedBranchLink;
            if (!mPendingBranchLink.empty()) {
                next = mPendingBranchLink;
                mPendingBranchLink.clear();
            }
            // The stronger trigger wins: 0 from the item and 2 from its exchange give 2. It is
            // read here because the item instance is destroyed a few lines below.
            mBranchExitTrigger = std::max(item->mpElement ? item->mpElement->mExitTrigger : 0,
                                          item->mExchangeExitTrigger);
            mExitBranchLink = next;
            mState = eState_Running;
            mpCurrentItem.reset();
            mOfferedItems.clear();
            if (mLastItemKind == eKind_Enter) mbEnterDone = true;
            if (mLastItemKind == eKind_Exit) mbExitItemPlayed = true;
            // An exit trigger outranks a link, and a link outranks the next cycle. Exit may start
            // an exit item instead of ending the branch; the test for a current item below then
            // keeps Enter from replacing it.
            if (mBranchExitTrigger != 0)
                Exit();
            else if (!next.empty())
                mState = eState_Jump;
            else if (mbExitItemPlayed)
                Exit();
            if (mState == eState_Running && !mpCurrentItem) {
                DialogInstance* run = GetRun();
                if (run && run->mbFinished) {
                    mBranchExitTrigger = 2;
                    Exit();
                } else {
                    Enter();
                }
            }
        }
        return;
    }
    // With no item playing, as while choices are on offer, a requested link takes effect at once.
    if (!mPendingBranchLink.empty()) {
        mExitBranchLink = mPendingBranchLink;
        mState = eState_Jump;
        mOfferedItems.clear();
        mPendingBranchLink.clear();
    }
}

// Usually passes twice: first it starts the exit item, then, once Update has marked that item as
// played, it ends the branch. With no exit item to play it ends the branch on the first call.
void DialogBranchInstance::Exit() {
    DialogItem* exitItem = FindExitItem();
    if (!exitItem && mpElement) exitItem = FindFallback(mpElement->mExitItems, 3);
    if (mbExitItemPlayed || !exitItem) {
        if (!mbExitScriptRun) {
            mbExitScriptRun = true;
            if (mpElement) RunScript(mpElement->mExitScript);
        }
        DialogUI::Call(DialogUI::Get().mBranchEndCallbacks, miDialogInstanceID);
        StopBackgroundChore();
        // The owning dialog reads this code on its update: 1 pops this branch, 2 finishes the
        // whole dialog, and 0 with the exited state also pops.
        mExitCode = mBranchExitTrigger;
        mState = eState_Exited;
        return;
    }
    PlayItem(exitItem);
    mLastItemKind = eKind_Exit;
}

void DialogBranchInstance::Suspend() {
    if (mbSuspended) return;
    StopBackgroundChore();
    // Stopping leaves the request flag set, and a set flag makes StartBackgroundChore return
    // early, so Resume depends on this reset.
    mbBGChoreRequested = false;
    mbSuspended = true;
}

void DialogBranchInstance::Resume() {
    if (!mbSuspended) return;
    StartBackgroundChore();
    mbSuspended = false;
}
