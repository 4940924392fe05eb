// The blend graph instance's ease windows, correspondence marks and
// steering queries, the blended mover and the auxiliary chore: what the walk
// graph player steers transitions between graphs with.
#include <cmath>

#include "gameengine/animation/mixer/animationmixer.h"
#include "gameengine/animation/blend/blendgraphinst.h"
#include "gameengine/animation/chore/choreinst.h"
#include "gameengine/core/text/debugnametable.h"
#include "gameengine/core/log/log.h"

namespace {

// The last point's time doubles as the loop length in the window code below, which requires points
// sorted by time.
float LastTime(const DCArray<CorrespondencePoint>& points) {
    return points.IsEmpty() ? 0.0f : points[points.GetSize() - 1].mfTime;
}

// Adding one to the complement forms the two's-complement negative, which shares only the lowest
// set bit with the input: 6 gives 2, and 0 gives 0.
uint32_t LowestBit(uint32_t bits) { return bits & (~bits + 1u); }

// Progress of t through the window [open, close] of a loop of length L:
// a closing point or a time before the opening lies one loop later.
float WindowProgress(float t, float open, float close, float loop) {
    // For a window from 0.8 to 0.2 in a loop of 1.0, close becomes 1.2. A time of 0.1 becomes 1.1,
    // and the progress is 0.3 / 0.4 = 0.75. The result is not clamped, and a window without length
    // counts as finished.
    if (close < open) close += loop;
    if (t < open) t += loop;
    const float span = close - open;
    return span != 0.0f ? (t - open) / span : 1.0f;
}

}  // namespace

// ---- marks and queries --------------------------------------------------------------------

float BlendGraphInst::GetEaseOutOpenTime(int32_t kind) const {
    // Kind 0 names no window, so the end of the graph is given instead.
    if (kind == 0) return LastTime(mGraphPoints);
    const uint32_t bit = CorrespondencePoint::WindowBit(kind);
    if (!bit) return 0.0f;
    // The last point is not examined as an opening. A kind that no examined point opens gives 0,
    // the same as a window that opens at time 0.
    for (int32_t i = 0; i + 1 < mGraphPoints.GetSize(); ++i)
        if (mGraphPoints[i].mEaseOutStartFlags.Test(bit)) return mGraphPoints[i].mfTime;
    return 0.0f;
}

float BlendGraphInst::GetForceEndTimeAfterWindow(int32_t kind) const {
    if (kind == 0) return LastTime(mGraphPoints);
    const uint32_t bit = CorrespondencePoint::WindowBit(kind);
    const int32_t n = mGraphPoints.GetSize();
    if (!bit || n < 2) return 0.0f;
    for (int32_t i = 0; i + 1 < n; ++i) {
        if (!mGraphPoints[i].mEaseInStartFlags.Test(bit)) continue;
        // The search runs from the first matching ease-in point to the end of the graph without
        // wrapping round. If no Force End follows, the result is 0 and later ease-in points are
        // not tried.
        for (int32_t j = i + 1; j < n; ++j)
            if (mGraphPoints[j].mFlags.Test(CorrespondencePoint::eForceEnd)) return mGraphPoints[j].mfTime;
        return 0.0f;
    }
    return 0.0f;
}

// Unmarked graphs lerp over their whole length, from first to last point. There is no break, so
// when several points carry the same mark the last one wins.
void BlendGraphInst::GetPositionLerpWindow(float& start, float& end) const {
    start = mGraphPoints.IsEmpty() ? 0.0f : mGraphPoints[0].mfTime;
    end = LastTime(mGraphPoints);
    for (const CorrespondencePoint& p : mGraphPoints) {
        if (p.mFlags.Test(CorrespondencePoint::eStartPositionLerp)) start = p.mfTime;
        if (p.mFlags.Test(CorrespondencePoint::eEndPositionLerp)) end = p.mfTime;
    }
}

float BlendGraphInst::GetSteeringStartTime() const {
    const int32_t n = mGraphPoints.GetSize();
    if (n == 0) return 0.0f;
    // Without a steering mark the last point is used, so steering then starts at the end of the
    // graph.
    int32_t point = n - 1;
    for (int32_t i = 0; i < n; ++i)
        if (mGraphPoints[i].mSteeringFlags.Test(CorrespondencePoint::eSteeringOn)) {
            point = i;
            break;
        }
    float t = 0.0f;
    for (int32_t slot = 0; slot < kMaxWeights; ++slot) {
        if (!mWeights.IsUsed(slot) || mWeights.mIndices[slot] >= uint32_t(int32_t(mEntries.size()))) continue;
        const BlendEntryInst& entry = *mEntries[size_t(mWeights.mIndices[slot])];
        // Each entry has its own time for the chosen point, and these are blended by weight: times
        // 0.4 and 0.8 at weights 0.25 and 0.75 give 0.1 + 0.6 = 0.7. An entry with too few points
        // adds nothing.
        if (size_t(point) < entry.mPoints.size()) t += mWeights.mWeights[slot] * entry.mPoints[size_t(point)]->mfTime;
    }
    return t;
}

// ---- window tracking and jumps ------------------------------------------------------------

float BlendGraphInst::TrackEaseOutWindow(int32_t pointIndex, float t) {
    // Searches backwards from pointIndex, round the loop, for the nearest ease-out opening that
    // has not been closed since. With an opening at point 1 and its end at point 3, index 2 finds
    // the window open and index 3 finds it closed. Returns the opening's time, or 0 if none is
    // found.
    const int32_t n = mGraphPoints.GetSize();
    if (n == 0) return 0.0f;
    // While the graph is held, the tracked window is frozen: kind, progress and points stay as
    // they were and only the stored opening time is reported.
    if (mFlags & eHoldFlags)
        return mWindowOpeningPoint >= 0 && mWindowOpeningPoint < n ? mGraphPoints[mWindowOpeningPoint].mfTime : 0.0f;
    const float loop = mGraphPoints[n - 1].mfTime;
    const int32_t current = mCurrentWindowKind;
    const uint32_t currentBit = CorrespondencePoint::WindowBit(current);
    int32_t found = current;
    bool opened = false;
    bool currentClosed = false;
    float result = 0.0f;
    uint32_t closed = 0;
    int32_t index = pointIndex < 0 || pointIndex >= n ? n - 1 : pointIndex;
    for (int32_t step = 0; step < n; ++step) {
        const CorrespondencePoint& p = mGraphPoints[index];
        if (const uint32_t open = p.mEaseOutStartFlags.mFlags & ~closed) {
            // When several windows open at the same point, the one with the lowest bit is chosen.
            found = CorrespondencePoint::WindowKind(LowestBit(open));
            mWindowOpeningPoint = index;
            result = p.mfTime;
            opened = true;
            break;
        }
        if (!currentClosed && currentBit && p.mEaseOutEndFlags.Test(currentBit)) {
            found = 0;
            currentClosed = true;
        }
        // A point's closings are added only after its openings were tested, so a point that ends a
        // window and opens the same kind again counts as an opening.
        closed |= p.mEaseOutEndFlags.mFlags;
        index = index == 0 ? n - 1 : index - 1;
    }
    if (!opened) result = 0.0f;
    const bool validOpening = mWindowOpeningPoint >= 0 && mWindowOpeningPoint < n;
    const float openTime = validOpening ? mGraphPoints[mWindowOpeningPoint].mfTime : 0.0f;
    // The same window is still open, or still none is, so the stored closing point remains valid
    // and only the progress moves on.
    if (found == current) {
        if (current != 0 && validOpening && mWindowClosingPoint >= 0 && mWindowClosingPoint < n)
            mWindowProgress = WindowProgress(t, openTime, mGraphPoints[mWindowClosingPoint].mfTime, loop);
        return result;
    }
    mWindowClosingPoint = mWindowOpeningPoint;
    if (found == 0) {
        mWindowProgress = 1.0f;
    } else if (validOpening) {
        const uint32_t bit = CorrespondencePoint::WindowBit(found);
        // The closing search goes forward and may wrap past the end of the loop. The last step
        // returns to the opening point itself, which gives a window without length and a progress
        // of 1.
        for (int32_t step = 1; step <= n; ++step) {
            const int32_t j = (mWindowOpeningPoint + step) % n;
            if (!mGraphPoints[j].mEaseOutEndFlags.Test(bit)) continue;
            mWindowClosingPoint = j;
            const float progress = WindowProgress(t, openTime, mGraphPoints[j].mfTime, loop);
            mWindowProgress = std::fmin(std::fmax(progress, 0.0f), 1.0f);
            if (mGraphPoints[j].mFlags.Test(CorrespondencePoint::eForceEnd))
                mFlags |= eWindowClosesOnForceEnd;
            else
                mFlags &= ~eWindowClosesOnForceEnd;
            break;
        }
    }
    mCurrentWindowKind = found;
    return result;
}

// Returns false only for kind 0. True does not prove that the graph was moved: a graph without
// points or without a matching ease-in window also gives true.
bool BlendGraphInst::StartAtWindow(int32_t kind, float fraction) {
    if (kind == 0) return false;
    const int32_t n = mGraphPoints.GetSize();
    const uint32_t bit = CorrespondencePoint::WindowBit(kind);
    if (n == 0 || !bit) return true;
    const float loop = mGraphPoints[n - 1].mfTime;
    const BlendGraph* graph = mhGraph.GetObject();
    for (int32_t i = 0; i < n; ++i) {
        if (!mGraphPoints[i].mEaseInStartFlags.Test(bit)) continue;
        const float open = mGraphPoints[i].mfTime;
        mWindowOpeningPoint = i;
        int32_t closing = -1;
        for (int32_t step = 1; step <= n && closing < 0; ++step) {
            const int32_t j = (i + step) % n;
            mWindowClosingPoint = j;
            if (mGraphPoints[j].mEaseInEndFlags.Test(bit)) closing = j;
        }
        // An opening without a closing point is no usable window, so the search goes on with the
        // next opening.
        if (closing < 0) continue;
        const Vector3 p = ReadParameters();
        // Weights are computed here only if that has not been done yet, so the repeated calls
        // during a cross-fade do not restart the blend from this function.
        if (!(mFlags & eWeightsComputed)) {
            ComputeWeights(0.0f, p, false);
            mFlags |= eWeightsComputed;
        }
        // Once a Force End has been reached, further calls leave the graph time where it is.
        if (!(mFlags & eForceEndReached)) {
            float close = mGraphPoints[closing].mfTime;
            if (close < open) close += loop;
            // With a window from 0.8 to 0.2, a loop of 1.0 and a fraction of 0.75, close becomes
            // 1.2 and the target 1.1, which is stored as 0.1 after wrapping.
            float target = open + (close - open) * fraction;
            for (int32_t step = 0; step < n; ++step) {
                const int32_t k = (i + step) % n;
                float at = mGraphPoints[k].mfTime;
                if (at < open) at += loop;
                if (at > target) break;
                // The jump may not pass a Force End: the first one between the opening and the
                // target becomes the target. With the window above and a Force End at 0.9, the
                // graph stops at 0.9 instead of 1.1.
                if (mGraphPoints[k].mFlags.Test(CorrespondencePoint::eForceEnd)) {
                    mFlags |= eForceEndReached;
                    target = at;
                    break;
                }
            }
            mGraphTime = target > loop ? target - loop : target;
        }
        AdvanceTime(0.0f, graph ? graph->IsLooping() : true, true);
        // The kind is written after the zero-length advance, so the requested window stands
        // whatever the advance left in this field.
        mCurrentWindowKind = kind;
        break;
    }
    return true;
}

// ---- mover ------------------------------------------------------------------------------------

void BlendGraphInst::EvaluateMoverAtTime(float t, Transform& out, float* weight) {
    // Time 0 gives the default transform with weight 0 and does not touch the graph's time.
    if (t == 0.0f) {
        out = Transform();
        if (weight) *weight = 0.0f;
        return;
    }
    // The graph really is moved to t and stays there afterwards. The entries have to be synced and
    // given their times before the blended mover is read.
    mGraphTime = t;
    SyncEntriesToGraphTime();
    ApplyEntryTimes();
    AnimationValueInterfaceBase* value =
        mBlendedAnimation.FindValue(kBlendedMoverName, GetMetaClassDescription<Transform>(), 4);
    if (!value) return;
    bool marked[kMaxWeights] = {};
    PlaybackController* slots[kMaxWeights] = {};
    for (int32_t slot = 0; slot < kMaxWeights; ++slot) {
        if (!mWeights.IsUsed(slot) || mWeights.mIndices[slot] >= uint32_t(int32_t(mEntries.size()))) continue;
        slots[slot] = mEntries[size_t(mWeights.mIndices[slot])]->mpController.get();
        if (!slots[slot]) continue;
        // The walk mark is taken off each used controller for the evaluation and noted per slot,
        // so that only those which had it get it back. If two slots share a controller, the first
        // has noted the mark and restores it.
        marked[slot] = slots[slot]->TestFlags(PlaybackController::eWalkController);
        slots[slot]->ClearFlags(PlaybackController::eWalkController);
    }
    value->mFlags |= eAnimValue_NeedsRefresh;
    AnimatedValueResult<Transform> result;
    value->ComputeValue(&result, mpController.get(), mGraphTime, nullptr);
    out = result.mValue;
    if (weight) *weight = result.mContribution;
    for (int32_t slot = 0; slot < kMaxWeights; ++slot)
        if (slots[slot] && marked[slot]) slots[slot]->SetFlags(PlaybackController::eWalkController);
}

void BlendGraphInst::ComputeRootDistances(Map<Symbol, float>& distances) {
    for (Ptr<BlendEntryInst>& entry : mEntries) {
        if (!entry || !entry->mpEntry) continue;
        float start = 0.0f;
        // Start and stop graphs are measured from their first flagged point, so movement before it
        // is left out; other graphs are measured from time 0.
        if (mRole == eRole_Start || mRole == eRole_Stop)
            for (const CorrespondencePoint* p : entry->mPoints)
                if (p->mFlags.mFlags != 0) {
                    start = p->mfTime;
                    break;
                }
        const float end = entry->mpEntry->mfAnimOrChoreLength;
        PlaybackController* controller = entry->mpController.get();
        const bool marked = controller && controller->TestFlags(PlaybackController::eWalkController);
        if (controller) controller->ClearFlags(PlaybackController::eWalkController);
        AnimationValueInterfaceBase* mover = entry->mpMoverValue;
        Vector3 from, to;
        bool measured = false;
        // A keyframed mover can be sampled directly at both times. A mixer has to be evaluated
        // through its controller instead, with the chore set to each time first.
        if (auto* keyed = dynamic_cast<KeyframedValue<Transform>*>(mover)) {
            from = keyed->EvaluateTransform(start).mTrans;
            to = keyed->EvaluateTransform(end).mTrans;
            measured = true;
        } else if (mover && mover->AsMixer() && mover->GetValueClass() == GetMetaClassDescription<Transform>()) {
            mover->mFlags |= eAnimValue_NeedsRefresh;
            if (controller) controller->SetContribution(1.0f);
            AnimatedValueResult<Transform> a, b;
            // The chore's mixers read their sources at their controllers' times.
            if (entry->mpChoreAgentInst) entry->mpChoreAgentInst->SetTime(start);
            mover->ComputeValue(&a, controller, start, nullptr);
            // The value is marked for refresh again, because the first evaluation must not answer
            // for the second time.
            mover->mFlags |= eAnimValue_NeedsRefresh;
            if (entry->mpChoreAgentInst) entry->mpChoreAgentInst->SetTime(end);
            mover->ComputeValue(&b, controller, end, nullptr);
            from = a.mValue.mTrans;
            to = b.mValue.mTrans;
            measured = true;
        }
        if (measured) {
            const Vector3 d = to - from;
            // This is the straight distance between the two positions, not the length of the path:
            // a movement from the origin to (3, 0, 4) gives 5, and one that returns to its start
            // gives 0. Entries with the same name overwrite each other, and a mover that could not
            // be measured adds none.
            distances[entry->mpEntry->GetAnimOrChoreName()] = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        }
        if (controller && marked) controller->SetFlags(PlaybackController::eWalkController);
    }
}

// ---- auxiliary chore ------------------------------------------------------------------------------

void BlendGraphInst::RestartAuxiliaryChore() {
    if (mpAuxiliaryController) {
        // The member is emptied before Kill runs, so anything that Kill triggers finds no
        // auxiliary controller here; the local pointer keeps the old one alive until the call is
        // over.
        Ptr<PlaybackController> old = std::move(mpAuxiliaryController);
        old->Kill();
    }
    const BlendGraph* graph = mhGraph.GetObject();
    // A graph without an auxiliary chore ends up with no controller, and PlayAuxiliaryChore then
    // does nothing.
    if (!graph || graph->mhBlendGraphAuxiliaryChore.IsEmpty()) return;
    Chore* chore = graph->mhBlendGraphAuxiliaryChore.GetObject();
    if (!chore) {
        EngineLog("animation", "blend graph: auxiliary chore %s does not load; it is not played",
                  DebugNameTable::Describe(graph->mhBlendGraphAuxiliaryChore.GetObjectName()).c_str());
        return;
    }
    Ptr<PlaybackController> controller(new PlaybackController());
    const int32_t priority = mpController ? mpController->GetPriority() : 0;
    const Map<String, String> none;
    Agent* agent = mpAgent.get();
    chore->CreateInstance(agent ? agent->GetScene() : nullptr, priority, &none, controller.get(), false);
    controller->SetName(graph->mhBlendGraphAuxiliaryChore.GetObjectName());
    controller->SetPriority(priority);
    controller->SetContribution(1.0f);
    // The new instance is left stopped until PlayAuxiliaryChore is called on entering the graph.
    controller->Stop();
    mpAuxiliaryController = controller;
}

void BlendGraphInst::PlayAuxiliaryChore() {
    if (!mpAuxiliaryController) return;
    // Rewinding first makes the chore begin at its start on every entry, even if it was stopped
    // halfway through.
    mpAuxiliaryController->SetTime(0.0f);
    mpAuxiliaryController->Play();
}
