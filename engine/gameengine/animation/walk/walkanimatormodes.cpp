// The walk animator's mode handshake: the request and clear bits of mFlags,
// the start and run tests of the three locomotion modes, the queries and
// commands on a mode's blend-graph player, and the over-the-shoulder key.
#include "gameengine/animation/walk/walkanimator.h"
#include "gameengine/animation/walk/walkanimatornames.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/scene/world/agents/agent.h"

namespace K = WalkAnimatorKeys;

namespace {

bool InRange(int32_t state, int32_t low, int32_t high) { return state >= low && state <= high; }

// A player that is absent or outside states 1..5 does not hold a start back.
bool NotStarting(const WalkModePlayer* player) { return !player || !InRange(player->GetWalkState(), 1, 5); }

// A pathing player that is absent or in state 0, 2 or 6 and above.
bool PathingLetsGo(const WalkModePlayer* player) {
    if (!player) return true;
    const int32_t state = player->GetWalkState();
    return state == 0 || state == 2 || state >= 6;
}

}  // namespace

uint32_t WalkAnimator::GetModeSourceBit(int32_t mode) {
    switch (mode) {
        case eMode_Freewalk: return eFlag_FromFreewalk;
        case eMode_Strafe: return eFlag_FromStrafe;
        case eMode_Pathing: return eFlag_FromPathing;
        // An unknown mode adds no bit, so a request from it records no source.
        default: return 0;
    }
}

PlaybackController* WalkAnimator::ModeController(int32_t mode) const {
    switch (mode) {
        case eMode_Freewalk: return mpFreewalkController.get();
        case eMode_Strafe: return mpStrafeController.get();
        case eMode_Pathing: return mpPathingController.get();
        default: return nullptr;
    }
}

// Looked up through the controller on each call, so a player that SetModeManager has replaced is
// not seen again. Null when the mode has no player.
WalkModePlayer* WalkAnimator::ModePlayer(int32_t mode) const {
    PlaybackController* controller = ModeController(mode);
    return FindModePlayer(controller);
}

void WalkAnimator::GetModeController(Ptr<PlaybackController>& out, int32_t mode) const { out = ModeController(mode); }
void WalkAnimator::GetModePlayer(WalkModePlayer*& out, int32_t mode) const { out = ModePlayer(mode); }

// ---- requests ---------------------------------------------------------------------------------

void WalkAnimator::RequestPathingSwitch(int32_t source) {
    // The first request wins: while one is pending, a second cannot change its source. Pathing and
    // freewalk share this pending bit, so either one's request also blocks the other's.
    if (mFlags & (eFlag_SwitchPending | eFlag_EnteringPathing)) return;
    mFlags = (mFlags & ~eFlag_ModeRequests) | eFlag_SwitchPending | GetModeSourceBit(source);
    // Reached only for an accepted request, so a refused one does not touch the path mover.
    if (mpAgent) EnsurePathMover(mpAgent.get());
}

void WalkAnimator::RequestFreewalkSwitch(int32_t source) {
    if (mFlags & (eFlag_SwitchPending | eFlag_EnteringFreewalk)) return;
    mFlags = (mFlags & ~eFlag_ModeRequests) | eFlag_SwitchPending | GetModeSourceBit(source);
}

void WalkAnimator::RequestStrafeSwitch(int32_t source) {
    // Strafe has a pending bit of its own, so a pending pathing or freewalk switch does not refuse
    // this request.
    if (mFlags & (eFlag_StrafeSwitchPending | eFlag_EnteringStrafe)) return;
    mFlags = (mFlags & ~eFlag_ModeRequests) | eFlag_StrafeSwitchPending | GetModeSourceBit(source);
}

namespace {

// The entry update: source 1 keeps the earlier source bits.
uint32_t Enter(uint32_t flags, uint32_t bit, int32_t source) {
    // Bits 0x700 go in both cases; the wider mask also drops the source bits 0x38000. With flags
    // 0x10400 and bit 0x2000, source 1 gives 0x12000, keeping 0x10000. Another source loses
    // 0x10000 and adds the bit of its own mode.
    if (source == 1) return (flags & ~0x700u) | bit;
    return (flags & ~0x38700u) | bit | WalkAnimator::GetModeSourceBit(source);
}

}  // namespace

void WalkAnimator::EnterPathing(int32_t source) {
    // Entering twice keeps the source of the first call.
    if (mFlags & eFlag_EnteringPathing) return;
    mFlags = Enter(mFlags, eFlag_EnteringPathing, source);
}

void WalkAnimator::EnterFreewalk(int32_t source) {
    // The over-the-shoulder key decides which of the two free modes may be entered: this method
    // refuses while it is on, EnterStrafe while it is off.
    if (mbOverTheShoulder || (mFlags & eFlag_EnteringFreewalk)) return;
    mFlags = Enter(mFlags, eFlag_EnteringFreewalk, source);
}

void WalkAnimator::EnterStrafe(int32_t source) {
    if (!mbOverTheShoulder || (mFlags & eFlag_EnteringStrafe)) return;
    mFlags = Enter(mFlags, eFlag_EnteringStrafe, source);
}

// Has no guard against repetition, unlike the Enter methods: a later call with a source other than
// 1 replaces the recorded source.
void WalkAnimator::EndPathingAlone(int32_t source) { mFlags = Enter(mFlags, eFlag_EndingPathing, source); }

// ---- start and run tests ----------------------------------------------------------------------

bool WalkAnimator::CanStartPathing() const {
    if (!HasPathingManager() || (mFlags & (eFlag_EnteringFreewalk | eFlag_EnteringStrafe))) return false;
    return NotStarting(ModePlayer(eMode_Strafe)) && NotStarting(ModePlayer(eMode_Freewalk));
}

bool WalkAnimator::CanStartFreewalk() const {
    if (!HasFreewalkManager() || (mFlags & (eFlag_EnteringStrafe | eFlag_EnteringPathing)) || mbOverTheShoulder)
        return false;
    // The pathing player gets the looser test: in state 2 it lets freewalk start, in state 3 it
    // does not.
    return PathingLetsGo(ModePlayer(eMode_Pathing)) && NotStarting(ModePlayer(eMode_Strafe));
}

bool WalkAnimator::CanStartStrafe() const {
    if (!HasStrafeManager() || (mFlags & (eFlag_EnteringFreewalk | eFlag_EnteringPathing)) || !mbOverTheShoulder)
        return false;
    return PathingLetsGo(ModePlayer(eMode_Pathing)) && NotStarting(ModePlayer(eMode_Freewalk));
}

// Looks only at the enabling switch and the player's state. Request bits in mFlags are left out,
// so a mode that is merely requested is not engaged.
bool WalkAnimator::IsModeEngaged(int32_t mode) const {
    if (mode == eMode_Freewalk || mode == eMode_Strafe) {
        if (!mbUseNewWalkAnimator) return false;
    } else if (mode == eMode_Pathing) {
        if (!mbPathingEnabled) return false;
    } else {
        return false;
    }
    const WalkModePlayer* player = ModePlayer(mode);
    return player && player->GetWalkState() != WalkModePlayer::eInactive;
}

// Tells whether a mode counts as running, with switches under way taken into account. The tests
// are ordered, and the first that applies decides, so moving one changes the answer when several
// bits are set.
bool WalkAnimator::IsModeRunning(int32_t mode) {
    Agent* agent = mpAgent.get();
    // The agent must also be the one found under its own name; one that is no longer found, or
    // that another agent of the same name hides, runs no mode.
    if (!agent || Agent::FindAgent(agent->GetNameSymbol()) != agent) return false;
    const auto pathMoverActive = [&] { return IsPathMoverActive(agent); };
    if (mode == eMode_Pathing) {
        if (!mbPathingEnabled || (mFlags & eFlag_SwitchPending)) return false;
        // Entering or ending counts as running before the controller contributes anything. Without
        // these bits both a nonzero contribution and an active path mover are needed: a
        // contribution of 0.3 with an idle mover gives false.
        if (mFlags & (eFlag_EnteringPathing | eFlag_EndingPathing)) return true;
        return mpPathingController && mpPathingController->GetEffectiveContribution() != 0.0f && pathMoverActive();
    }
    if (mode != eMode_Freewalk && mode != eMode_Strafe) return false;
    const bool strafe = mode == eMode_Strafe;
    if (!mbUseNewWalkAnimator || mbOverTheShoulder != strafe || !ModeController(mode)) return false;
    float speed = -1.0f;
    if (PropertySet* runtime = agent->mhRuntimeProps.GetObject())
        runtime->GetKeyValue<float>(K::kCurrentSpeed, speed, PropertySet::eSearch_Parents);
    // Comes before the speed test, so an engaged mode with a transition playing counts as running
    // even at speed -1.
    if ((mFlags & eFlag_TransitionPlaying) && IsModeEngaged(mode)) return true;
    // -1 is the starting value and means no speed, compared with a tolerance of 0.000001. A speed
    // of 0 is a real speed and passes on.
    if (speed >= -1.000001f && speed <= -0.999999f) return false;
    if (strafe) {
        if (mFlags & eFlag_StrafeSwitchPending) return false;
        // A pending switch to pathing or freewalk leaves strafe running until it is taken up, and
        // being tested first it outranks eFlag_EnteringFreewalk.
        if (mFlags & (eFlag_SwitchPending | eFlag_EnteringPathing)) return true;
        if (mFlags & eFlag_EnteringFreewalk) return false;
        if (mFlags & eFlag_EnteringStrafe) return true;
    } else {
        // The same pending bit that keeps strafe running stops freewalk.
        if (mFlags & eFlag_SwitchPending) return false;
        // IsModeRunning(eMode_Pathing) can be true for this bit as well, so two modes may report
        // running at once during an entry.
        if (mFlags & eFlag_EnteringPathing) return true;
        if (mFlags & eFlag_EnteringStrafe) return false;
        if (mFlags & eFlag_EnteringFreewalk) return true;
    }
    // No switch bit decided the matter: the mode runs unless the mover has a move waiting or the
    // path mover is active.
    if (MoverHasPendingMove(agent)) return false;
    return !pathMoverActive();
}

// ---- player queries and commands ----------------------------------------------------------------

bool WalkAnimator::IsModeTurningOrStarting(int32_t mode) const {
    const WalkModePlayer* player = ModePlayer(mode);
    const int32_t state = player ? player->GetWalkState() : 0;
    return state == WalkModePlayer::eTurningToFace || state == WalkModePlayer::eStarting;
}

bool WalkAnimator::IsModeLooping(int32_t mode) const {
    const WalkModePlayer* player = ModePlayer(mode);
    const int32_t state = player ? player->GetWalkState() : 0;
    // A scheduled stop still counts as looping.
    return state == WalkModePlayer::eLooping || state == WalkModePlayer::eStopScheduled;
}

bool WalkAnimator::IsModeInStopGraph(int32_t mode) const { return GetModeGraphKind(mode) == WalkModePlayer::eStopGraph; }

bool WalkAnimator::IsModeGraphStopping(int32_t mode) const {
    const WalkModePlayer* player = ModePlayer(mode);
    return player && player->IsGraphStopping();
}

int32_t WalkAnimator::GetModeGraphKind(int32_t mode) const {
    const WalkModePlayer* player = ModePlayer(mode);
    return player ? player->GetGraphKind() : 0;
}

void WalkAnimator::ResetModePlayer(int32_t mode) {
    if (WalkModePlayer* player = ModePlayer(mode)) player->Reset();
}

float WalkAnimator::GetMaxSteeringVelocity(int32_t mode) const {
    const WalkModePlayer* player = ModePlayer(mode);
    // A missing player reads as 0, which a caller cannot tell from a player whose limit is 0.
    return player ? player->GetMaxSteeringVelocity() : 0.0f;
}

float WalkAnimator::GetMinSteeringVelocity(int32_t mode) const {
    const WalkModePlayer* player = ModePlayer(mode);
    return player ? player->GetMinSteeringVelocity() : 0.0f;
}

bool WalkAnimator::IsPathingStopping(int32_t mode) const {
    if (mode != eMode_Pathing) return false;
    // Under manual steering, bit 0x2 reports a stop whatever state the player is in, even if there
    // is none.
    if (mbManualSteering && (mSteeringFlags & 0x2u)) return true;
    const WalkModePlayer* player = ModePlayer(mode);
    return player && player->GetWalkState() > WalkModePlayer::eLooping;
}

bool WalkAnimator::IsFreewalkIdle() const {
    // Asks whichever free mode the over-the-shoulder key selects. A missing controller or player
    // counts as idle.
    const int32_t mode = mbOverTheShoulder ? eMode_Strafe : eMode_Freewalk;
    if (!ModeController(mode)) return true;
    const WalkModePlayer* player = ModePlayer(mode);
    return !player || player->GetWalkState() == WalkModePlayer::eInactive;
}

// This and the next three commands do nothing without a pathing player, and they check neither
// CanStartPathing nor mFlags; that is left to the caller.
void WalkAnimator::PlayPathingStartAndLoop() {
    if (WalkModePlayer* player = ModePlayer(eMode_Pathing)) player->PlayStartAndLoop();
}
void WalkAnimator::PlayPathingLoop() {
    if (WalkModePlayer* player = ModePlayer(eMode_Pathing)) player->PlayLoop();
}
void WalkAnimator::PlayPathingTurnToFace() {
    if (WalkModePlayer* player = ModePlayer(eMode_Pathing)) player->PlayTurnToFace();
}
void WalkAnimator::RestartPathingPlayer() {
    if (WalkModePlayer* player = ModePlayer(eMode_Pathing)) player->Restart();
}

void WalkAnimator::SetOverTheShoulder(bool on) {
    // Setting the present value again must not cut a fade short or rewrite the flags.
    if (mbOverTheShoulder == on) return;
    mbModeFadingOut = false;
    mbIdleFadingIn = false;
    mfIdleFadeElapsed = 0.0f;
    // Both free modes drop to zero at once, even if the flags below then stay as they are.
    if (mpFreewalkController) mpFreewalkController->SetContribution(0.0f);
    if (mpStrafeController) mpStrafeController->SetContribution(0.0f);
    // Must precede the start tests: CanStartStrafe and CanStartFreewalk read this member and would
    // refuse with the old value.
    mbOverTheShoulder = on;
    if (on) {
        if (CanStartStrafe()) {
            if (!(mFlags & eFlag_EnteringStrafe)) mFlags = (mFlags & ~0x30700u) | 0xA000u;
        } else if (!(mFlags & 0x2400u)) {
            // Strafe cannot start yet, so other bits are left behind, unless one of 0x2400 is
            // already set. Flags 0x20100 lose both bits to the mask and become 0x8400.
            mFlags = (mFlags & ~0x37B00u) | 0x8400u;
        }
        return;
    }
    if (CanStartFreewalk()) {
        if (!(mFlags & eFlag_EnteringFreewalk)) mFlags = (mFlags & ~0x18700u) | 0x20800u;
    } else if (!(mFlags & 0x900u)) {
        // The mirror of the case above: 0x8400 becomes 0x20100, so switching the key back and
        // forth while neither mode can start alternates between these two values.
        mFlags = (mFlags & ~0x1FE00u) | 0x20100u;
    }
}
