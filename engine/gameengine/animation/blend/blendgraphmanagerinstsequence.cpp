// The walk graph player's sequencing: requests are queued, the queued graph
// is entered only where one of its ease-in windows matches the ease-out
// window open on the graph that plays, at the same progress through the
// window; the two are cross-faded with the incoming graph phase-locked to
// the outgoing one, left graphs fade out at 5 per second, and the walk
// state is derived from the cross-fade and the current graph.
#include <algorithm>

#include "gameengine/animation/blend/blendgraphinst.h"
#include "gameengine/animation/blend/blendgraphmanagerinst.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/scene/world/agents/agent.h"

namespace {

// A null instance counts as neither fading nor held, so callers can pass a slot's graph without
// testing it first.
bool CrossFadingOrHeld(const BlendGraphInst* inst) {
    return inst && (inst->GetFlags() & BlendGraphInst::eHoldFlags) != 0;
}

// The controller is only stopped, not released, so PlayAuxiliaryChore can start it again from time
// 0 when the graph is next entered.
void StopAuxiliaryChore(BlendGraphInst* inst) {
    if (!inst) return;
    if (PlaybackController* aux = inst->GetAuxiliaryController()) aux->Stop();
}

}  // namespace

// ---- requests ---------------------------------------------------------------------------------

void BlendGraphManagerInst::PlayTurnToFace() {
    // StopAll returns at once while mbStopped is set, so a new request has to clear it for the
    // next StopAll to take effect.
    mbStopped = false;
    if (PlaybackData* data = FindData(eBGMGraph_TurnToFace)) Request(data);
    UpdateState();
}

void BlendGraphManagerInst::PlayStartAndLoop() {
    mbStopped = false;
    // The start has to be requested before the loop: accepting a start empties the queue, which
    // would throw away a loop queued ahead of it.
    if (PlaybackData* start = FindData(eBGMGraph_Start)) Request(start);
    if (PlaybackData* loop = FindData(eBGMGraph_Loop)) Request(loop);
    UpdateState();
}

void BlendGraphManagerInst::PlayLoop() {
    mbStopped = false;
    if (PlaybackData* loop = FindData(eBGMGraph_Loop)) Request(loop);
    UpdateState();
}

void BlendGraphManagerInst::PlayStop() {
    PlaybackData* stop = FindData(eBGMGraph_Stop);
    if (!stop) {
        // Without a stop graph the shared empty entry is requested in its place. MakeCurrent
        // recognises it by address and leaves no current graph.
        Request(&sEmptyPlaybackData);
        return;
    }
    // A stop that plays, fades in or waits keeps its flags: clearing them
    // would drop its cross-fade and its Force End every time the walker
    // asks for the stop again.
    if (stop->mpGraphInst && !IsPlayingOrQueued(stop)) stop->mpGraphInst->ClearFlags(~0u);
    Request(stop);
}

// Entries are compared by graph instance, not by their own address, so two entries that share an
// instance count as the same graph. An entry without an instance is never playing or queued.
bool BlendGraphManagerInst::IsPlayingOrQueued(const PlaybackData* data) const {
    const BlendGraphInst* inst = data ? data->mpGraphInst : nullptr;
    if (!inst) return false;
    if (mpCurrent && mpCurrent->mpGraphInst == inst) return true;
    if (mpNext && mpNext->mpGraphInst == inst) return true;
    for (int32_t i = 0; i < int32_t(mQueue.size()); ++i)
        if (mQueue[i] && mQueue[i]->mpGraphInst == inst) return true;
    return false;
}

void BlendGraphManagerInst::Append(PlaybackData* data) {
    // A full queue grows by its capacity, at least by 10 elements.
    if (mQueue.size() == mQueue.capacity())
        mQueue.reserve(mQueue.capacity() + std::max<size_t>(mQueue.capacity(), 10));
    // Starting from a capacity of 0, the requested capacities run 10, 20, 40.
    mQueue.push_back(data);
}

void BlendGraphManagerInst::Request(PlaybackData* data) {
    // An entry that is not acceptable is dropped without notice; the state is still refreshed
    // below.
    if (IsAcceptable(data)) {
        switch (data->mKind) {
            case eBGMGraph_TurnToFace:
            case eBGMGraph_Start:
                // Asking again for a turn or start that already plays or waits changes nothing, so
                // it can be requested repeatedly. The exception is a stop that is fading in: then
                // the request goes through, so the walker can set off again.
                if (IsPlayingOrQueued(data) && !(mpNext && mpNext->mKind == eBGMGraph_Stop)) break;
                // A new turn or start replaces whatever was waiting, queued loops and stops
                // included.
                mQueue.clear();
                Append(data);
                break;
            case eBGMGraph_Loop: {
                if (IsPlayingOrQueued(data)) break;
                bool queuedStart = false;
                for (int32_t i = 0; i < int32_t(mQueue.size()); ++i)
                    if (mQueue[i] && mQueue[i]->mKind == eBGMGraph_Start) queuedStart = true;
                // A start that is already being left no longer leads into a loop, so a held or
                // cross-fading one does not count here.
                const bool startPlays = mpCurrent && mpCurrent->mKind == eBGMGraph_Start &&
                                        !CrossFadingOrHeld(mpCurrent->mpGraphInst);
                const bool startIncoming = mpNext && mpNext->mKind == eBGMGraph_Start;
                // The loop is queued only behind a start or into an empty queue. If, say, only a
                // stop waits while a turn plays, the loop request is dropped.
                if (startPlays || startIncoming || mQueue.empty() || queuedStart) Append(data);
                break;
            }
            case eBGMGraph_Stop:
                // A stop is added at the end and clears nothing, so graphs queued before it keep
                // their chance to be entered first.
                if (!IsPlayingOrQueued(data)) Append(data);
                break;
            default:
                break;
        }
    }
    UpdateState();
}

void BlendGraphManagerInst::CancelQueuedStops() {
    // Walking backwards keeps the indices still to be visited valid after an erase. Only waiting
    // stops go; one that plays or fades in is left alone.
    for (int32_t i = int32_t(mQueue.size()) - 1; i >= 0; --i)
        if (mQueue[i] && mQueue[i]->mKind == eBGMGraph_Stop) mQueue.erase(mQueue.begin() + i);
}

// Removes the entry at index and everything queued before it. With start, loop, stop queued and
// index 1, only the stop remains. An index past the end is clamped, and an empty queue or negative
// index removes nothing.
void BlendGraphManagerInst::RemoveQueued(int32_t index) {
    for (int32_t i = std::min(index, int32_t(mQueue.size()) - 1); i >= 0; --i) mQueue.erase(mQueue.begin() + i);
}

void BlendGraphManagerInst::ClearCurrent() {
    // The weight goes to zero before the pointer is dropped, since afterwards this player would no
    // longer reach the controller through mpCurrent.
    if (mpCurrent && mpCurrent->mpController) mpCurrent->mpController->SetContribution(0.0f);
    mpCurrent = nullptr;
    UpdateState();
}

void BlendGraphManagerInst::StopAll() {
    if (mbStopped) return;
    mfTransitionTimeLeft = 0.0f;
    mbInTransition = false;
    mQueue.clear();
    for (PlaybackData** slot : {&mpCurrent, &mpNext}) {
        if (PlaybackData* data = *slot; data && data->mpController) {
            data->mpController->SetContribution(0.0f);
            StopAuxiliaryChore(data->mpGraphInst);
        }
        *slot = nullptr;
    }
    mState = eBGMState_Inactive;
    // Every instance in the map is reset, not just the two in the slots, so a graph that was
    // merely queued or retired also starts afresh next time.
    for (auto& [key, data] : mPlaybackData)
        if (data.mpGraphInst) data.mpGraphInst->Reset();
    mbStopped = true;
}

// ---- the frame ----------------------------------------------------------------------------------

bool BlendGraphManagerInst::Update(float graphStep, float frameTime) {
    // The order matters: retired graphs fade first, an empty current slot is filled next, and the
    // current graph is advanced before the transition code reads its window and progress.
    FadeRetiredGraphs(frameTime);
    if (!mpCurrent || !mpCurrent->IsValid()) PromoteNext();
    // This flag lasts for one update: it is cleared here and set again only if a turn completes in
    // the same call.
    mbTurnToFaceFinished = false;
    bool completed = false;
    if (mpCurrent && mpCurrent->IsValid()) {
        completed = mpCurrent->mpGraphInst->Update(graphStep);
        if (completed) {
            if (mpAgent)
                if (PropertySet* props = mpAgent->mhAgentProps.GetObject())
                    props->SetKeyValue<bool>(kGraphCompletedKey, false);
            if (mpCurrent->mKind == eBGMGraph_TurnToFace) mbTurnToFaceFinished = true;
        }
    }
    // A running cross-fade has to end before the queue is looked at again, so at most one graph
    // fades in at a time through this path.
    if (mbInTransition)
        UpdateTransition(frameTime);
    else if (!mQueue.empty())
        TryWindowTransition();
    UpdateState();
    return completed;
}

void BlendGraphManagerInst::SilenceCurrent() {
    if (mpCurrent && mpCurrent->mpController) {
        mpCurrent->mpController->SetContribution(0.0f);
        StopAuxiliaryChore(mpCurrent->mpGraphInst);
    }
}

// Apart from the empty entry, data must have both a controller and a graph instance, as they are
// used unchecked. PromoteNext tests IsAcceptable before it calls this.
void BlendGraphManagerInst::MakeCurrent(PlaybackData* data) {
    if (data == &sEmptyPlaybackData) {
        mpCurrent = nullptr;
        return;
    }
    mpCurrent = data;
    data->mpController->SetContribution(1.0f);
    data->mpGraphInst->PlayAuxiliaryChore();
    data->mpGraphInst->ClearFlags(BlendGraphInst::eHoldA);
}

// Switches at once, without a window or a cross-fade, which suits the case where nothing valid
// plays. A graph already fading in goes before the queue, and only the front of the queue is
// considered.
void BlendGraphManagerInst::PromoteNext() {
    if (IsAcceptable(mpNext)) {
        SilenceCurrent();
        MakeCurrent(mpNext);
        mpNext = nullptr;
    } else if (!mQueue.empty() && IsAcceptable(mQueue[0])) {
        SilenceCurrent();
        MakeCurrent(mQueue[0]);
        mQueue.erase(mQueue.begin());
    }
    UpdateState();
}

void BlendGraphManagerInst::TryWindowTransition() {
    if (!mpCurrent || !mpCurrent->IsValid()) return;
    BlendGraphInst* current = mpCurrent->mpGraphInst;
    if (CrossFadingOrHeld(current)) return;
    const int32_t window = current->GetCurrentWindowKind();
    // Kind 0 means that no ease-out window is open, so the queue waits for a later frame.
    if (window == 0) return;
    const uint32_t bit = CorrespondencePoint::WindowBit(window);
    const float progress = current->GetWindowProgress();
    // Queue order decides between several matches. If the first entry has no matching ease-in but
    // the second has, the second is entered and the first is discarded with it.
    for (int32_t i = 0; i < int32_t(mQueue.size()); ++i) {
        PlaybackData* entry = mQueue[i];
        if (!entry || !entry->IsValid()) continue;
        const DCArray<CorrespondencePoint>& points = entry->mpGraphInst->GetGraphPoints();
        for (int32_t j = 0; j < points.GetSize(); ++j) {
            if (!(points[j].mEaseInStartFlags.mFlags & bit)) continue;
            BeginTransition(entry, window, progress);
            RemoveQueued(i);
            return;
        }
    }
}

void BlendGraphManagerInst::BeginTransition(PlaybackData* data, int32_t window, float progress) {
    BlendGraphInst* current = mpCurrent ? mpCurrent->mpGraphInst : nullptr;
    const int32_t below =
        mpCurrent && mpCurrent->mpController ? mpCurrent->mpController->GetPriority() : GetWalkGraphPriority();
    // The incoming graph is placed one priority above the outgoing one, so raising its weight
    // covers the graph beneath.
    data->mpController->SetPriority(below + 1);
    // A graph that is re-entered while still fading out must leave the retired list, or
    // FadeRetiredGraphs would keep lowering its weight and finally reset it.
    mRetired.remove(data);
    mpNext = data;
    data->mpGraphInst->PlayAuxiliaryChore();
    data->mpGraphInst->ClearFlags(BlendGraphInst::eTransitionWindowOpen);
    if (current) {
        current->SetFlags(BlendGraphInst::eHoldA);
        current->ClearFlags(BlendGraphInst::eTransitionWindowOpen);
    }
    mfTransitionTimeLeft = mfTransitionTime;
    mbInTransition = true;
    data->mpGraphInst->SetFlags(BlendGraphInst::eHoldA);
    // StartAtWindow sets the graph time, and ApplyEntryTimes then has to follow to hand the
    // resulting times to the entries.
    data->mpGraphInst->StartAtWindow(window, progress);
    data->mpGraphInst->ApplyEntryTimes();
}

// Enters the given graph directly, past the queue and the check for a matching window. Without a
// current graph the progress is taken as 0.
void BlendGraphManagerInst::TransitionTo(PlaybackData* data, int32_t window) {
    if (!data || !data->IsValid()) return;
    const float progress = mpCurrent && mpCurrent->mpGraphInst ? mpCurrent->mpGraphInst->GetWindowProgress() : 0.0f;
    BeginTransition(data, window, progress);
}

bool BlendGraphManagerInst::StepTransitionWeight(float frameTime) {
    if (!mbInTransition) return false;
    // With a transition time of 0.5 and 0.3 left after this step, the weight is 1 - 0.3 / 0.5 =
    // 0.4. A transition time of 0 skips the division and gives full weight at once.
    if (mfTransitionTime != 0.0f) mfTransitionTimeLeft -= frameTime;
    const bool goingOn = mfTransitionTime != 0.0f && mfTransitionTimeLeft > 0.0f;
    float weight = 1.0f;
    if (goingOn) {
        weight = std::clamp(1.0f - mfTransitionTimeLeft / mfTransitionTime, 0.0f, 1.0f);
    } else {
        mfTransitionTimeLeft = 0.0f;
        mbInTransition = false;
    }
    if (mpNext && mpNext->IsValid()) mpNext->mpController->SetContribution(weight);
    return goingOn;
}

void BlendGraphManagerInst::AdvanceFadeIn(float frameTime) { StepTransitionWeight(frameTime); }

void BlendGraphManagerInst::UpdateTransition(float frameTime) {
    if (!mbInTransition) return;
    const bool goingOn = StepTransitionWeight(frameTime);
    BlendGraphInst* current = mpCurrent ? mpCurrent->mpGraphInst : nullptr;
    if (goingOn) {
        if (mpNext && mpNext->IsValid() && current) {
            // The incoming graph is placed anew every frame from the outgoing one's window and
            // progress rather than advanced by its own step, which keeps the two in phase.
            mpNext->mpGraphInst->StartAtWindow(current->GetCurrentWindowKind(), current->GetWindowProgress());
            mpNext->mpGraphInst->ApplyEntryTimes();
        }
    } else {
        if (mpCurrent) {
            if (current) current->ClearFlags(BlendGraphInst::eHoldA);
            // The search prevents a second entry for the same graph, which would make it fade
            // twice per frame.
            if (std::find(mRetired.begin(), mRetired.end(), mpCurrent) == mRetired.end())
                mRetired.push_back(mpCurrent);
            StopAuxiliaryChore(current);
        }
        if (mpNext && mpNext->IsValid()) {
            mpNext->mpGraphInst->ClearFlags(BlendGraphInst::eHoldA);
            mpCurrent = mpNext;
            mpNext = nullptr;
        }
        if (!mpCurrent || mpCurrent->mKind == eBGMGraph_Stop) SetAgentMoverSteered();
    }
    UpdateState();
}

void BlendGraphManagerInst::SetAgentMoverSteered() {
    // The steered mark is the mover's flag 0x10, the one a wrapped graph sets.
    if (mpAgent && BlendGraphInst::gServices.mpMoverWrapped) BlendGraphInst::gServices.mpMoverWrapped(mpAgent.get());
}

void BlendGraphManagerInst::FadeRetiredGraphs(float frameTime) {
    bool anyDone = false;
    for (PlaybackData* data : mRetired) {
        if (!data || !data->mpController) {
            anyDone = true;
            continue;
        }
        // At 5 per second, a frame of 0.02 seconds takes off 0.1, so a full weight is gone after
        // about 0.2 seconds.
        const float c = data->mpController->GetContribution() - kRetireFadeRate * frameTime;
        if (c > 0.0f) {
            data->mpController->SetContribution(c);
            continue;
        }
        data->mpController->SetContribution(0.0f);
        ResetRetiredGraph(data);
        anyDone = true;
    }
    if (!anyDone) return;
    // Finished entries are removed after the loop, because erasing inside it would invalidate the
    // iterator of the range-for.
    mRetired.remove_if([](PlaybackData* data) {
        return !data || !data->mpController || data->mpController->GetContribution() <= 0.0f;
    });
}

void BlendGraphManagerInst::ResetRetiredGraph(PlaybackData* data) {
    if (!data) return;
    if (data->mpGraphInst) data->mpGraphInst->Reset();
    // Each transition puts the new graph one priority higher. Returning the current graph to the
    // base priority here stops that from climbing without end. It waits while the current graph is
    // held, since an incoming graph's priority was derived from it.
    if (mpCurrent && mpCurrent->mpController && !CrossFadingOrHeld(mpCurrent->mpGraphInst))
        mpCurrent->mpController->SetPriority(GetWalkGraphPriority());
}

void BlendGraphManagerInst::UpdateState() {
    int32_t state = eBGMState_Inactive;
    if (mpCurrent && CrossFadingOrHeld(mpCurrent->mpGraphInst) && mpNext) {
        const int32_t k = mpNext->mKind;
        // A kind k maps to 2k - 1 while it fades in and to 2k once it plays, so kind 2 gives 3 and
        // then 4. Kinds outside the range give the inactive state.
        state = k >= eBGMGraph_TurnToFace && k <= eBGMGraph_Stop ? 2 * k - 1 : eBGMState_Inactive;
    } else if (mpCurrent && mpCurrent->IsValid()) {
        const int32_t k = mpCurrent->mKind;
        if (k == eBGMGraph_Stop)
            state = mState == eBGMState_Inactive ? eBGMState_Inactive : eBGMState_Stopping;
        else if (k >= eBGMGraph_TurnToFace && k <= eBGMGraph_Loop)
            state = 2 * k;
    }
    if (state != mState) mState = state;
}
