// The walk graph player as the walk animator sees it: its mode-player
// answers from the player's state and the manager's tunables, the removal
// of a player from its mode controller and a manager's idle and head-turn
// switch, which the walk animator calls.
#include "gameengine/animation/blend/blendgraphinst.h"
#include "gameengine/animation/blend/blendgraphmanagerinst.h"

namespace {

BlendGraphManager* ManagerOf(const Handle<BlendGraphManager>& handle) { return handle.GetObject(); }

// A setting of the player's manager, or the fallback without a loaded manager.
template <class T>
T Setting(const Handle<BlendGraphManager>& manager, T BlendGraphManager::*member, T fallback) {
    // The handle is resolved once and the result tested, so the member is read only from a manager
    // that is there.
    const BlendGraphManager* m = ManagerOf(manager);
    return m ? m->*member : fallback;
}

}  // namespace

// Does nothing for a null controller or one without a player. The stop callbacks go before the
// player's data, so the controller is not left with a callback whose target has been removed.
void BlendGraphManagerInst::Remove(PlaybackController* controller) {
    BlendGraphManagerInst* player = controller ? Find(controller) : nullptr;
    if (!player) return;
    controller->GetStopCallbacks().RemoveByTarget(player);
    controller->RemoveObjData<BlendGraphManagerInst>(Symbol());
}

bool BlendGraphManagerInst::GetManagerIdle(const Handle<BlendGraphManager>& manager, bool load, AnimOrChore* idle) {
    if (manager.IsEmpty()) return false;
    HandleObjectInfo* info = manager.GetObjectInfo();
    // With load false, only a manager that is already in memory is used; returning here keeps the
    // query from resolving the handle through GetObject.
    if (!load && !(info && info->GetLoadedObject())) return false;
    const BlendGraphManager* m = ManagerOf(manager);
    if (!m) return false;
    // The idle pointer is optional: a caller may pass null just to learn whether the manager is
    // available. On failure the output is left untouched.
    if (idle) *idle = m->mIdleAnimOrChore;
    return true;
}

// Works from a manager handle alone, so the answer is available before a player exists; without a
// manager it is false.
bool BlendGraphManagerInst::ManagerUsesHeadTurn(const Handle<BlendGraphManager>& manager) {
    return Setting(manager, &BlendGraphManager::mbUseAlgorithmicHeadTurn, false);
}

int32_t BlendGraphManagerInst::GetGraphKind() const { return mpCurrent ? mpCurrent->mKind : eNoGraph; }

// Judges by the hold flags, not by the graph's kind. A loop being cross-faded out counts as
// stopping, while a stop graph that plays without a hold does not.
bool BlendGraphManagerInst::IsGraphStopping() const {
    return mpCurrent && mpCurrent->mpGraphInst &&
           (mpCurrent->mpGraphInst->GetFlags() & BlendGraphInst::eHoldFlags) != 0;
}

float BlendGraphManagerInst::GetWalkSpeedScale() const {
    return BlendGraphManagerHandle::GetWalkSpeedScale(mhManager);
}
float BlendGraphManagerInst::GetRunSpeedScale() const {
    return BlendGraphManagerHandle::GetRunSpeedScale(mhManager);
}
float BlendGraphManagerInst::GetMaxSteeringVelocity() const {
    return BlendGraphManagerHandle::GetMaxManualSteeringVelocity(mhManager);
}
float BlendGraphManagerInst::GetMinSteeringVelocity() const {
    return BlendGraphManagerHandle::GetMinManualSteeringVelocity(mhManager);
}
// Both lean limits fall back to 0 when the manager is not available.
float BlendGraphManagerInst::GetMaxLeanVelocity() const {
    return Setting(mhManager, &BlendGraphManager::mfMaxLeanInPercentVelocity, 0.0f);
}
float BlendGraphManagerInst::GetMinLeanVelocity() const {
    return Setting(mhManager, &BlendGraphManager::mfMinLeanInPercentVelocity, 0.0f);
}
bool BlendGraphManagerInst::UsesAnimationMoverData() const {
    return BlendGraphManagerHandle::GetUseAnimationMoverData(mhManager);
}
bool BlendGraphManagerInst::UsesAlgorithmicHeadTurn() const {
    return Setting(mhManager, &BlendGraphManager::mbUseAlgorithmicHeadTurn, false);
}

float BlendGraphManagerInst::GetSteeringEndTime() const {
    return mpCurrent ? GetStartSteeringTime(mpCurrent->mpGraphInst) : 0.0f;
}

float BlendGraphManagerInst::GetGraphTime() const {
    return mpCurrent && mpCurrent->mpGraphInst ? mpCurrent->mpGraphInst->GetGraphTime() : 0.0f;
}

// The length is the time of the last correspondence point, so it relies on the points being in
// time order. No graph or no points gives 0.
float BlendGraphManagerInst::GetGraphLength() const {
    const BlendGraphInst* graph = mpCurrent ? mpCurrent->mpGraphInst : nullptr;
    const int32_t n = graph ? graph->GetGraphPoints().GetSize() : 0;
    return n > 0 ? graph->GetGraphPoints()[n - 1].mfTime : 0.0f;
}

// Gives the first point that turns steering on. A result of 0 can mean either a point at time 0 or
// that there is none, so callers cannot tell these apart.
float BlendGraphManagerInst::GetTurnStartTime() const {
    const BlendGraphInst* graph = mpCurrent ? mpCurrent->mpGraphInst : nullptr;
    if (!graph) return 0.0f;
    for (const CorrespondencePoint& point : graph->GetGraphPoints())
        if (point.mSteeringFlags.mFlags & CorrespondencePoint::eSteeringOn) return point.mfTime;
    return 0.0f;
}

void BlendGraphManagerInst::SetInactive() {
    // The state is written directly, and the next UpdateState derives it again: a current stop
    // graph keeps it inactive, but a valid turn, start or loop makes it active once more.
    mState = eBGMState_Inactive;
    SetCurrentHeld(false);
}
