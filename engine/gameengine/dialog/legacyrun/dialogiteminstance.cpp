// One play of an older dialog item: its scripts and callbacks, its current
// exchange's chore (or a timed text), its link and exit trigger, and the
// move of its exchange position in the order its playback mode gives. The
// position, visibility, used exchanges and shuffle flags live in the item's
// state set, so they are shared by every run and saved with the game.
#include <algorithm>

#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/core/math/random.h"
#include "gameengine/dialog/legacyrun/dialoginstance.h"
#include "gameengine/dialog/legacyrun/dialogmanager.h"
#include "gameengine/dialog/base/dialognames.h"
#include "gameengine/dialog/legacyrun/dialogui.h"
#include "gameengine/dialog/legacyrun/legacycontainers.h"
#include "gameengine/meta/system/callbacks/delegate.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/scene/logic/rule.h"
#include "gameengine/scene/world/scenes/scene.h"

namespace {

const Symbol kVisibleKey(DialogNames::kItemVisibleKey);
const Symbol kCurrentKey(DialogNames::kItemCurrentExchangeKey);
const Symbol kUsedKey(DialogNames::kItemUsedExchangesKey);

// One boolean per position in the exchange list, not per exchange UID, so reordering an item's
// exchanges reassigns the flags already stored.
Symbol ShuffleKey(int32_t index) { return Symbol(String::Format("%s%d", DialogNames::kStatePrefix, index).c_str()); }

// A mode not listed here gets no shuffle start, so its position reads as 0 until something stores
// another.
bool IsShuffleMode(int32_t mode) {
    return mode == DialogItem::eShuffleRepeatAll || mode == DialogItem::eShuffleRepeatFinal ||
           mode == DialogItem::eShuffleDieOff;
}

}  // namespace

DialogItemInstance::DialogItemInstance(DialogItem* item, const String& stateKey, int32_t dialogID, int32_t priority)
    : DialogBaseInstance<DialogItem>(item, stateKey, dialogID, priority) {
    // This test has to come before the first GetStateProps call, which makes the set. Only the
    // first instance of an element seeds the state; a later one finds the set and leaves position,
    // flags and visibility as they are.
    if (!HasStateProps()) {
        PickShuffleStart(-1);
        SetVisible(true);
    }
}

MetaClassDescription* DialogItemInstance::GetMetaClassDescription() const {
    return ::GetMetaClassDescription<DialogItemInstance>();
}

DialogItemInstance::~DialogItemInstance() {
    if (mpController) {
        // The callback holds a raw pointer to this instance, so it is removed before Kill;
        // otherwise the end of the chore could call into an object being destroyed.
        mpController->GetEndCallbacks().RemoveMethod(this, &DialogItemInstance::OnControllerFinished);
        if (mpController->TestFlags(PlaybackController::eActive)) mpController->Kill();
        mpController = nullptr;
    }
}

// ---- state ------------------------------------------------------------------------------

int32_t DialogItemInstance::GetNumExchanges() const { return mpElement ? mpElement->mExchanges.GetSize() : 0; }

DialogExchange* DialogItemInstance::ExchangeAt(int32_t index) const {
    return mpElement ? mpElement->GetExchange(index) : nullptr;
}

bool DialogItemInstance::IsExchangeVisible(int32_t index) const {
    DialogExchange* exchange = ExchangeAt(index);
    return exchange && exchange->IsVisible();
}

// Gives -1 for an item without exchanges and 0 when no position is stored. The stored value is
// returned unchecked, so callers compare it with the list size themselves.
int32_t DialogItemInstance::GetCurrentExchangeIndex() {
    if (GetNumExchanges() == 0) return -1;
    int32_t index = 0;
    if (const Ptr<PropertySet> state = GetStateProps()) state->GetKeyValue(kCurrentKey, index, PropertySet::eSearch_Parents);
    return index;
}

void DialogItemInstance::SetCurrentExchangeIndex(int32_t index) {
    if (const Ptr<PropertySet> state = GetStateProps()) state->SetKeyValue(kCurrentKey, index);
}

void DialogItemInstance::SetVisible(bool visible) {
    if (const Ptr<PropertySet> state = GetStateProps()) state->SetKeyValue(kVisibleKey, visible);
}

bool DialogItemInstance::ShufflePlayed(int32_t index) {
    bool played = false;
    if (const Ptr<PropertySet> state = GetStateProps())
        state->GetKeyValue(ShuffleKey(index), played, PropertySet::eSearch_Parents);
    return played;
}

void DialogItemInstance::SetShufflePlayed(int32_t index, bool played) {
    if (const Ptr<PropertySet> state = GetStateProps()) state->SetKeyValue(ShuffleKey(index), played);
}

int32_t DialogItemInstance::CountVisibleExchanges() {
    int32_t count = 0;
    for (int32_t i = 0; i < GetNumExchanges(); ++i)
        if (IsExchangeVisible(i)) ++count;
    return count;
}

// Both bounds are inclusive and visibility is not looked at. With four exchanges, a call for 0 to
// 2 keeps the last one out of the draw.
void DialogItemInstance::CollectUnplayed(int32_t first, int32_t last, std::vector<int32_t>& out) {
    out.clear();
    for (int32_t i = first; i <= last; ++i)
        if (!ShufflePlayed(i)) out.push_back(i);
}

// The list must not be empty, as its size is the divisor; both callers test that first.
int32_t DialogItemInstance::PickRandom(const std::vector<int32_t>& candidates) {
    return candidates[Random::SharedGenerator().NextUInt() % uint32_t(candidates.size())];
}

// ---- exchange order ---------------------------------------------------------------------

void DialogItemInstance::PickShuffleStart(int32_t excluded) {
    if (!mpElement || !IsShuffleMode(mpElement->mPlaybackMode.mVal)) return;
    const int32_t n = GetNumExchanges();
    const int32_t v = CountVisibleExchanges();
    // With nothing visible this returns before the flags are cleared, so the old position and
    // cycle stay in place.
    if (v < 1 || n < 1) return;
    for (int32_t i = 0; i < n; ++i)
        SetShufflePlayed(i, false);
    std::vector<int32_t> candidates;
    // The last exchange is the pick only when the repeat-final mode finds no visible one before
    // it.
    int32_t pick = n - 1;
    if (mpElement->mPlaybackMode.mVal == DialogItem::eShuffleRepeatFinal) {
        for (int32_t i = 0; i < n - 1; ++i)
            if (IsExchangeVisible(i)) candidates.push_back(i);
        if (!candidates.empty()) pick = PickRandom(candidates);
    } else {
        // Leaving out the excluded index keeps a new cycle from opening with the exchange that
        // closed the old one: with 0 and 2 visible and 2 excluded, only 0 is drawn. With a single
        // visible exchange the whole list goes in, hidden ones too, so the pick may be hidden and
        // AdvanceExchange tests it again.
        for (int32_t i = 0; i < n; ++i)
            if (v < 2 || (i != excluded && IsExchangeVisible(i))) candidates.push_back(i);
        if (candidates.empty()) return;
        pick = PickRandom(candidates);
    }
    SetCurrentExchangeIndex(pick);
    // An exchange counts as used when it is picked, not when it has finished playing.
    SetShufflePlayed(pick, true);
}

// Moves the stored position to the next exchange by the item's mode and returns true when a
// visible one was reached. Even a false result may have moved the position, marked flags or hidden
// the item.
bool DialogItemInstance::AdvanceExchange() {
    const int32_t n = GetNumExchanges();
    if (n == 0 || !mpElement) return false;
    const int32_t p = GetCurrentExchangeIndex();
    // A stored position outside the list (an old or edited save) plays nothing.
    if (p < 0 || p >= n) return false;
    std::vector<int32_t> unplayed;
    // Picks among the unplayed of first..last until a visible one; false when
    // none is left.
    auto pickVisible = [&](int32_t last) {
        // Hidden picks are marked as well and so leave the pool. Each pass shrinks the pool by
        // one, which ends the loop after at most last + 1 passes.
        for (CollectUnplayed(0, last, unplayed); !unplayed.empty(); CollectUnplayed(0, last, unplayed)) {
            const int32_t pick = PickRandom(unplayed);
            SetCurrentExchangeIndex(pick);
            SetShufflePlayed(pick, true);
            if (IsExchangeVisible(pick)) return true;
        }
        return false;
    };
    switch (mpElement->mPlaybackMode.mVal) {
        case DialogItem::eSequentialLooping:
            // The walk ends on p itself: with n = 3 and p = 1 it tries 2, 0, 1. A lone visible
            // exchange therefore repeats.
            for (int32_t k = 1; k <= n; ++k) {
                const int32_t i = (p + k) % n;
                if (IsExchangeVisible(i)) {
                    SetCurrentExchangeIndex(i);
                    return true;
                }
            }
            return false;
        case DialogItem::eSequentialRepeatFinal:
        case DialogItem::eSequentialDieOff:
            // The position moves over hidden exchanges too. With n = 4, p = 1 and 2 hidden, it
            // stores 2, then 3, and returns true. From p = 3 the loop does not run, so the
            // repeat-final mode stays on the last exchange.
            for (int32_t i = p + 1; i < n; ++i) {
                SetCurrentExchangeIndex(i);
                if (IsExchangeVisible(i)) return true;
            }
            if (mpElement->mPlaybackMode.mVal == DialogItem::eSequentialDieOff) SetVisible(false);
            return false;
        case DialogItem::eShuffleRepeatAll: {
            if (CountVisibleExchanges() == 0) return false;
            // Each pass marks one exchange or starts a new cycle, whose pick
            // is visible when any is; the bound only guards against a loop.
            for (int32_t guard = 0; guard < 4 * n + 4; ++guard) {
                CollectUnplayed(0, n - 1, unplayed);
                if (!unplayed.empty()) {
                    const int32_t pick = PickRandom(unplayed);
                    SetCurrentExchangeIndex(pick);
                    SetShufflePlayed(pick, true);
                } else {
                    // Here p is still the position read on entry, so the exchange just played is
                    // the one kept out of the new cycle's first pick.
                    PickShuffleStart(p);
                }
                if (IsExchangeVisible(GetCurrentExchangeIndex())) return true;
            }
            return false;
        }
        case DialogItem::eShuffleRepeatFinal:
            // The last exchange is held back until the others are used up. With n = 4 the draws
            // come from 0 to 2, then 3 is taken, and once p is 3 it stays there.
            if (p != n - 1 && n != 1) {
                if (CountVisibleExchanges() == 0) return false;
                if (pickVisible(n - 2)) return true;
            }
            SetCurrentExchangeIndex(n - 1);
            SetShufflePlayed(n - 1, true);
            return IsExchangeVisible(n - 1);
        case DialogItem::eShuffleDieOff:
            if (pickVisible(n - 1)) return true;
            SetVisible(false);
            return false;
        default:
            // "first_then_shuffle_repeat_remaining" stays on its exchange.
            return false;
    }
}

// This is more than a query: when the current exchange is hidden it advances the shared position,
// and in a die-off mode that can hide the item.
bool DialogItemInstance::HasPlayableExchange() {
    const int32_t n = GetNumExchanges();
    if (n == 0) return false;
    const int32_t p = GetCurrentExchangeIndex();
    if (p < 0 || p >= n) return false;
    if (IsExchangeVisible(p)) return true;
    return AdvanceExchange();
}

bool DialogItemInstance::IsVisible() {
    if (!mpElement) return false;
    bool visible = false;
    if (const Ptr<PropertySet> state = GetStateProps()) state->GetKeyValue(kVisibleKey, visible, PropertySet::eSearch_Parents);
    // An item without exchanges counts as playable. The call runs even when the item is already
    // hidden, so asking for visibility can move the position.
    const bool playable = GetNumExchanges() == 0 || HasPlayableExchange();
    bool result = visible && playable && mpElement->TestDependentVisBranch();
    // The rule is asked last and only when all else passed, so it can turn a yes into a no but
    // never the reverse.
    if (result && mpElement->mFlags.Test(DialogBase::eHasRule))
        if (Rule* rule = mpElement->GetOrCreateRule()) result = rule->TestConditions();
    return result;
}

String DialogItemInstance::GetDisplayText() {
    if (!mpElement) return String();
    if (GetNumExchanges() > 0 && HasPlayableExchange()) {
        DialogExchange* exchange = ExchangeAt(GetCurrentExchangeIndex());
        // An exchange without lines gives its own text only when the behaviour flag allows it;
        // otherwise, or when that text is empty, the item's text is used.
        const bool empty = exchange && exchange->GetNumLines() == 0;
        if (exchange && (!empty || (DialogManager::Get().mBehaviorFlags &
                                    DialogManager::eAllowDispTextForEmptyExchanges))) {
            String text = exchange->mDispTextProxy.GetText(true);
            if (!text.empty()) return text;
        }
    }
    return mpElement->mDispTextProxy.GetText(true);
}

// ---- playing ----------------------------------------------------------------------------

void DialogItemInstance::Begin() {
    DialogManager& manager = DialogManager::Get();
    mbExchangeBegun = false;
    // FinishExchange runs its exit steps only when this is set. With the flag on, even an item
    // that turns out hidden runs its exit script and resolves its link.
    mbBegan = (manager.mBehaviorFlags & DialogManager::eBCItemExecuteBehavior) != 0;
    if (!IsVisible()) {
        EndExchange();
        return;
    }
    mbBegan = true;
    DialogUI::Call(DialogUI::Get().mItemBeginCallbacks, miDialogInstanceID);
    if (DialogInstance* run = GetRun()) run->mbNotifyEnd = mpElement->mbSpoken;
    StartBackgroundChore();
    RunScript(mpElement->mEnterScript);

    // Read only after IsVisible and the enter script, since both can move the position.
    const int32_t index = GetCurrentExchangeIndex();
    DialogExchange* exchange = ExchangeAt(index);
    // No exchange, a position outside the list, or an id the resource does
    // not resolve: nothing plays.
    if (!exchange) {
        EndExchange();
        return;
    }
    mbExchangeBegun = true;
    DialogUI::Call(DialogUI::Get().mExchangeBeginCallbacks, miDialogInstanceID);

    // The used list holds exchange UIDs in the shared state, so a play in an earlier run counts as
    // a repeat too. It is read into a copy and written back whole.
    if (const Ptr<PropertySet> state = GetStateProps()) {
        DCArray<uint32_t> used;
        state->GetKeyValue(kUsedKey, used, PropertySet::eSearch_Parents);
        bool repeated = false;
        for (int32_t i = 0; i < used.GetSize() && !repeated; ++i)
            repeated = used[i] == exchange->mUID;
        if (repeated) {
            manager.CallExchangeRepeatedCallback(exchange->mUID);
        } else {
            used.PushBack(exchange->mUID);
            state->SetKeyValue(kUsedKey, used);
        }
    }
    RunScript(exchange->mEnterScript);
    // The scripts may have ended the run's item meanwhile.
    if (mbExchangeDone) return;

    if (HandleObjectInfo* info = exchange->mhChore.GetObjectInfo()) info->EnsureIsLoaded();
    if (Chore* chore = exchange->mhChore.GetObject()) {
        Ptr<PlaybackController> controller(new PlaybackController());
        bool instanced = false;
        {
            DialogChoreInstancing instancing(miDialogInstanceID);
            instanced = chore->CreateInstance(Scene::GetBottomScene(), kExchangeChorePriority,
                                              &manager.mChoreAgentRemap, controller.get(), false) != nullptr;
        }
        if (instanced) {
            // Added before Play so that a listener is there when the end comes. DetachController
            // or the destructor has to take it off again.
            controller->GetEndCallbacks().Add(MakeMethodDelegate(this, &DialogItemInstance::OnControllerFinished));
            controller->SetLooping(false);
            controller->Play();
            mpController = controller;
            return;
        }
        // A chore that could not be instanced is treated like none at all: control falls through
        // to the timed element.
        controller->Kill();
    }
    mpController = nullptr;
    DialogUI::Get().AddElement(miDialogInstanceID, exchange);
}

// Lets go of the controller without killing it, unlike the destructor.
void DialogItemInstance::DetachController() {
    if (!mpController) return;
    mpController->GetEndCallbacks().RemoveMethod(this, &DialogItemInstance::OnControllerFinished);
    mpController = nullptr;
}

void DialogItemInstance::OnControllerFinished(PlaybackController*) { EndExchange(); }

void DialogItemInstance::EndExchange() {
    // Once per play: a late report of the exchange's end changes nothing.
    if (mbExchangeDone) return;
    // Set before the callbacks below, so a callback that ends the exchange again returns at the
    // test above.
    mbExchangeDone = true;
    DetachController();
    if (mbExchangeBegun) DialogUI::Call(DialogUI::Get().mExchangeEndCallbacks, miDialogInstanceID);
}

void DialogItemInstance::FinishExchange() {
    if (mbItemDone || !mpElement) return;
    // The run and the chore's name are noted before any script runs, because the scripts can end
    // the run. The manager is asked for the run again before the chore is stopped.
    DialogInstance* noted = nullptr;
    Symbol chore;
    if (mbBGChoreStarted) {
        noted = GetRun();
        chore = mpElement->mhBackgroundChore.GetObjectName();
        mbBGChoreStarted = false;
    }
    if (mbBegan) {
        const int32_t index = GetCurrentExchangeIndex();
        String exchangeLink;
        // The position still names the exchange just played, as AdvanceExchange comes later.
        if (DialogExchange* exchange = ExchangeAt(index)) {
            if (exchange->mFlags.Test(DialogBase::eHasRule))
                if (Rule* rule = exchange->GetOrCreateRule()) rule->Execute();
            RunScript(exchange->mExitScript);
            exchangeLink = exchange->mBranchLink;
            mExchangeExitTrigger = exchange->mExitTrigger;
        }
        // The exchange's link wins over the item's. With both empty, the resolved link keeps its
        // earlier value.
        if (exchangeLink.empty()) {
            if (!mpElement->mBranchLink.empty()) mResolvedBranchLink = mpElement->mBranchLink;
        } else {
            mResolvedBranchLink = exchangeLink;
        }
        // Done before the item's rule and exit script, so these see the next position and what
        // they store is not overwritten.
        AdvanceExchange();
        if (mpElement->mFlags.Test(DialogBase::eHasRule))
            if (Rule* rule = mpElement->GetOrCreateRule()) rule->Execute();
        mbItemDone = true;
        RunScript(mpElement->mExitScript);
        DialogUI::Call(DialogUI::Get().mItemEndCallbacks, miDialogInstanceID);
    }
    if (noted && DialogManager::Get().GetInstanceID(noted) != -1) noted->StopBGChore(chore);
    mbItemDone = true;
}
