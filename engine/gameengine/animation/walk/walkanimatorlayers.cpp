// The walk animator's looping layers: idle, the two blend idles, face idle,
// eyes, talk, overlay and forward; their priorities, rates and start times;
// the talk on and off; hiding and showing the agent; the forward override.
#include <cmath>

#include "gameengine/animation/chore/animationmanager.h"
#include "gameengine/animation/chore/choreinst.h"
#include "gameengine/animation/walk/mover.h"
#include "gameengine/animation/walk/walkanimator.h"
#include "gameengine/animation/walk/walkanimatornames.h"
#include "gameengine/core/math/random.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/scene/world/agents/agent.h"

namespace K = WalkAnimatorKeys;

// How a layer's controller and value are set up.
struct WalkAnimator::LayerSpec {
    // eIdleRule draws rate and start from the idle scale range unless a start is forced,
    // eRandomRule draws a rate close to 1 and a random start, and eFromStart plays at rate 1 from
    // time 0.
    enum Rate { eIdleRule, eRandomRule, eFromStart };
    int32_t mControllerPriority;
    Rate mRate;
    // Negative: the controller's own contribution is kept.
    float mContribution;
    // The flags of the animation's apply and of the chore's instance: -1
    // everything, -3 all but the mover.
    int32_t mAnimationFlags;
    // Kept apart from mControllerPriority because the face idle and the eyes can give their chore
    // another priority than their controller.
    int32_t mChorePriority;
    int32_t mChoreFlags;
    // StartLayer then returns before it stores the value, so a hidden agent's layer is left empty
    // and needs another set call once the agent shows.
    bool mbSkippedWhileHidden;
};

namespace {

// Scales a 32-bit draw to a fraction below 1: a draw of 2147483648 becomes 0.5.
constexpr double kDrawScale = 1.0 / 4294967296.0;

// Read at each layer start, so a change of the switch reaches only the layers started after it.
int32_t IdleFlags() { return WalkAnimator::sbIdleLayersLowPriority ? -3 : -1; }

}  // namespace

// The object name is the identity by which layers decide whether a value is already playing;
// handles are not compared.
Symbol WalkAnimator::NameOf(const AnimOrChore& value) { return value.GetObjectName(); }

// One usable handle is enough; a value with both handles empty cannot load.
bool WalkAnimator::CanLoad(const AnimOrChore& value) {
    return (!value.mhAnim.IsEmpty() && value.mhAnim.IsLoadedOrLoadable()) ||
           (!value.mhChore.IsEmpty() && value.mhChore.IsLoadedOrLoadable());
}

// Steps 5 to 8 of a layer's start: the member takes the value and its
// locks, a looping controller is made, timed and given the animation or
// the chore.
void WalkAnimator::StartController(const LayerSpec& spec, AnimOrChore& member,
                                   Ptr<PlaybackController>& controller) {
    // The caller must have stored the value in `member` already, since the length, the animation
    // or chore and the controller's name are all read from it here.
    member.Lock();
    const float length = member.GetLength();
    controller = new PlaybackController();
    controller->SetPriority(spec.mControllerPriority);
    controller->SetLooping(true);
    controller->SetLength(length);
    float speed = 1.0f;
    float start = 0.0f;
    Random& random = Random::SharedGenerator();
    if (spec.mRate == LayerSpec::eIdleRule) {
        // With a range of 0.8 to 1.2 and a first draw of 0.25 the rate is 0.9; a second draw of
        // 0.5 starts a 4 second loop at 2. Varying both keeps agents that share an idle from
        // moving in step. Equal bounds or a forced start skip the draws and leave the rate at 1.
        if (mIdleForceStart < 0.0f && mIdleScaleRange.min != mIdleScaleRange.max) {
            const double u = random.NextUInt() * kDrawScale;
            const double u2 = random.NextUInt() * kDrawScale;
            speed = float(mIdleScaleRange.min + (mIdleScaleRange.max - mIdleScaleRange.min) * u);
            start = float(u2 * length);
        } else {
            // A negative mIdleForceStart means no forced start and becomes 0 here.
            start = std::fmax(mIdleForceStart, 0.0f);
        }
    } else if (spec.mRate == LayerSpec::eRandomRule) {
        // The factor is 0.3 divided by 2^32, so the rate lies between 0.85 and about 1.15.
        speed = 0.85f + float(random.NextUInt()) * 6.984918e-11f;
        start = float(random.NextUInt() * kDrawScale * length);
    }
    controller->SetTimeScale(speed);
    controller->SetTime(start);
    if (spec.mContribution >= 0.0f) controller->SetContribution(spec.mContribution);
    Agent* agent = mpAgent.get();
    // The animation wins when both handles resolve; the chore is tried only without one. If
    // neither resolves, the controller still exists, with nothing attached to it here.
    if (auto* animation = static_cast<Animation*>(member.mhAnim.GetObject())) {
        if (AnimationManager* manager = AnimationManager::GetForAgent(agent, true))
            manager->ApplyAnimation(controller.get(), animation, uint32_t(spec.mAnimationFlags), HandleBase());
    } else if (auto* chore = static_cast<Chore*>(member.mhChore.GetObject())) {
        chore->CreateInstance(agent ? agent->GetScene() : nullptr, spec.mChorePriority, &mChoreAgentRemap,
                              controller.get(), false, false, nullptr, uint32_t(spec.mChoreFlags));
    }
    controller->SetName(NameOf(member));
}

// Returns true when the running layer already has the value's name and must be left alone.
// Otherwise the old controller is killed, and the caller finds a null controller and an empty
// member. `value` must not refer to `member` itself, because the clear would empty it before the
// caller copies it.
bool WalkAnimator::KeepsPlaying(const AnimOrChore& value, AnimOrChore& member,
                                Ptr<PlaybackController>& controller) {
    if (PlaybackController* c = controller.get()) {
        if (NameOf(member) == NameOf(value)) return true;
        c->Kill();
        controller = nullptr;
    }
    member.Clear();
    return false;
}

// Returns true only when a new controller was made, so callers can then use it without a null
// test. False covers both a layer that keeps playing and one left without a controller.
bool WalkAnimator::StartLayer(const LayerSpec& spec, const AnimOrChore& value, AnimOrChore& member,
                              Ptr<PlaybackController>& controller) {
    // This comes before the hidden and load checks, so a new value that cannot start still ends
    // the old layer.
    if (KeepsPlaying(value, member, controller)) return false;
    if (spec.mbSkippedWhileHidden && mpAgent && mpAgent->mbHidden) return false;
    if (!CanLoad(value)) return false;
    member = value;
    StartController(spec, member, controller);
    return true;
}

// Picks the idle of the active mode's manager. Over the shoulder only the strafe manager is asked;
// otherwise the freewalk manager comes first and the pathing manager is the fallback. When none
// has an idle, the current blend idle stays as it is.
void WalkAnimator::RestartBlendIdle() {
    AnimOrChore idle;
    if (mbOverTheShoulder) {
        if (GetManagerIdle(mhStrafeManager, false, &idle)) PlayStrafeBlendIdle(idle);
    } else if (GetManagerIdle(mhFreewalkManager, false, &idle)) {
        PlayBlendIdle(idle);
    } else if (GetManagerIdle(mhPathingManager, true, &idle)) {
        PlayBlendIdle(idle);
    }
}

void WalkAnimator::SetIdle(const AnimOrChore& value) {
    // Repeating this with an unchanged blend idle does no harm: PlayBlendIdle and
    // PlayStrafeBlendIdle return early when the name matches.
    if (!sbKeepBlendIdleOnIdleChange) RestartBlendIdle();
    const LayerSpec spec{kIdlePriority, LayerSpec::eIdleRule, -1.0f, IdleFlags(), kIdlePriority, -1, true};
    if (StartLayer(spec, value, mIdleAnimOrChore, mpIdleController)) mpIdleController->Play();
}

void WalkAnimator::SetFaceIdle(const AnimOrChore& value) {
    // Bit 0 of the scheme moves only the chore's priority; the controller stays at the blend idle
    // priority either way.
    const int32_t chorePriority = (sPriorityScheme & 0x1u) ? kBlendIdlePriority : kIdlePriority;
    const LayerSpec spec{kBlendIdlePriority, LayerSpec::eRandomRule, -1.0f, IdleFlags(), chorePriority, -1, true};
    if (StartLayer(spec, value, mFaceIdleAnimOrChore, mpFaceIdleController)) mpFaceIdleController->Play();
}

void WalkAnimator::SetEyes(const AnimOrChore& value) {
    // For the eyes it is the other way round: bit 1 of the scheme moves the controller's priority,
    // and the chore keeps sEyePriority.
    const int32_t priority = (sPriorityScheme & 0x2u) ? sEyePriority : kIdlePriority;
    const LayerSpec spec{priority, LayerSpec::eRandomRule, -1.0f, IdleFlags(), sEyePriority, -1, true};
    if (StartLayer(spec, value, mEyeAnimOrChore, mpEyeController)) mpEyeController->Play();
}

void WalkAnimator::SetOverlay(const AnimOrChore& value) {
    const LayerSpec spec{kIdlePriority, LayerSpec::eFromStart, 1.0f, -3, kOverlayChorePriority, -1, false};
    StartLayer(spec, value, mOverlayAnimOrChore, mpOverlayController);
    // Play is called for a kept overlay too, so setting the same overlay again resumes one that
    // was stopped. The test is needed because StartLayer may leave no controller.
    if (mpOverlayController) mpOverlayController->Play();
}

// Does not go through StartLayer, so a hidden agent still gets its blend idle and the spec's
// hidden flag is not consulted.
void WalkAnimator::PlayBlendIdle(const AnimOrChore& value) {
    const LayerSpec spec{kBlendIdlePriority, LayerSpec::eIdleRule, -1.0f, IdleFlags(), kBlendIdlePriority, -3, false};
    if (KeepsPlaying(value, mBlendIdleAnimOrChore, mpBlendIdleController)) return;
    // Stored before the load check, so the member names the wanted idle even without a controller.
    // A later call finds no controller and tries again.
    mBlendIdleAnimOrChore = value;
    if (!CanLoad(value)) return;
    StartController(spec, mBlendIdleAnimOrChore, mpBlendIdleController);
    // Over the shoulder the controller is made ready but not played, as the strafe blend idle is
    // the one in use there.
    if (!mbOverTheShoulder) mpBlendIdleController->Play();
}

// The strafe counterpart of PlayBlendIdle with its own member and controller, so both idles can
// exist at once while only the one of the active mode is played.
void WalkAnimator::PlayStrafeBlendIdle(const AnimOrChore& value) {
    const LayerSpec spec{kBlendIdlePriority, LayerSpec::eIdleRule, -1.0f, IdleFlags(), kBlendIdlePriority, -3, false};
    if (KeepsPlaying(value, mStrafeBlendIdleAnimOrChore, mpStrafeBlendIdleController)) return;
    mStrafeBlendIdleAnimOrChore = value;
    if (!CanLoad(value)) return;
    StartController(spec, mStrafeBlendIdleAnimOrChore, mpStrafeBlendIdleController);
    if (mbOverTheShoulder) mpStrafeBlendIdleController->Play();
}

// The forward layer starts with contribution 0 and is not played here. Its controller, animation
// and root value are prepared for others, such as OverrideForward, which raises the contribution
// to 1.
void WalkAnimator::SetForward(const AnimOrChore& value) {
    const LayerSpec spec{sForwardPriority, LayerSpec::eFromStart, 0.0f, -3, sForwardPriority, -1, true};
    // Must be worked out before StartLayer, which clears the member and replaces the controller.
    // For a chore, mpForwardAnimation points into the chore instance's agent entry, so it has to
    // be dropped before the old controller is killed.
    const bool keeps = mpForwardController && NameOf(mForwardAnimOrChore) == NameOf(value);
    if (!keeps) {
        // The old forward animation goes with the old controller.
        mpForwardAnimation = nullptr;
        mpForwardRootValue = nullptr;
    }
    if (StartLayer(spec, value, mForwardAnimOrChore, mpForwardController)) {
        Agent* agent = mpAgent.get();
        if (auto* animation = static_cast<Animation*>(mForwardAnimOrChore.mhAnim.GetObject())) {
            mpForwardAnimation = animation;
        } else if (ChoreInst* instance = mpForwardController->GetObjData<ChoreInst>(Symbol(), false)) {
            ChoreAgentInst* entry = agent ? instance->FindAgentInst(agent->GetNameSymbol()) : nullptr;
            mpForwardAnimation = entry ? &entry->mAnimation : nullptr;
        }
        if (mpForwardAnimation) {
            bool alternate = false;
            mpForwardRootValue = Mover::FindTravelValue(agent, mpForwardAnimation, &alternate);
            // Set only when the travel value found for the agent was reported as the alternate
            // one.
            if (alternate) mpForwardController->SetFlags(PlaybackController::eDrivenByOwner);
        }
        mpForwardController->SetContribution(0.0f);
    }
    // Called on every set, including when the layer was kept. Listeners get null when no forward
    // animation could be found.
    mForwardAnimationCallbacks.Call(mpForwardAnimation, GetMetaClassDescription<Animation>());
}

// Replaces the talk controller without fading or killing the old one; SetTalk holds on to the old
// one and crossfades. The new loop starts with contribution 0, so the caller must bring it up.
// `value` must not be mTalkAnimOrChore, which is cleared first.
void WalkAnimator::PlayTalk(const AnimOrChore& value) {
    mTalkAnimOrChore.Clear();
    if (!CanLoad(value)) {
        mpTalkController = nullptr;
        return;
    }
    const LayerSpec spec{kTalkPriority, LayerSpec::eRandomRule, 0.0f, IdleFlags(), kTalkPriority, -1, false};
    mTalkAnimOrChore = value;
    StartController(spec, mTalkAnimOrChore, mpTalkController);
    mpTalkController->Play();
}

void WalkAnimator::SetTalking(bool on) {
    const float fade = GetTalkFadeTime();
    if (on) {
        // A loop that is already running is left alone, so repeated calls do not restart the fade.
        if (mpTalkController) return;
        PropertySet* props = mpAgent ? mpAgent->mhAgentProps.GetObject() : nullptr;
        AnimOrChore talk;
        if (!props || !props->GetKeyValue<AnimOrChore>(K::kTalk, talk, PropertySet::eSearch_Parents)) return;
        PlayTalk(talk);
        if (mpTalkController) {
            mpTalkController->SetContribution(1.0f);
            mpTalkController->FadeIn(fade, 0);
        }
        return;
    }
    if (PlaybackController* c = mpTalkController.get()) {
        // The controller ends by itself once faded.
        c->FadeOut(fade, 0);
        // Released only after the fade was requested, since `c` holds no reference of its own.
        // With the member null, talking can be switched on again while the old loop is still
        // fading.
        mpTalkController = nullptr;
    }
}

void WalkAnimator::SetTalk(const AnimOrChore& value) {
    // A counted reference, because PlayTalk overwrites mpTalkController and the crossfade below
    // needs the old controller.
    const Ptr<PlaybackController> previous = mpTalkController;
    PropertySet* props = mpAgent ? mpAgent->mhAgentProps.GetObject() : nullptr;
    bool talking = false;
    // A new talk value matters only while the agent's talking property is true; otherwise
    // SetTalking reads the current value from the properties when talk starts.
    if (!props || !props->GetKeyValue<bool>(K::kTalking, talking, PropertySet::eSearch_Parents) || !talking) return;
    if (previous && NameOf(mTalkAnimOrChore) == NameOf(value)) return;
    PlayTalk(value);
    // Without an earlier talk loop the new one fades in alone.
    if (mpTalkController) PlaybackController::Crossfade(previous, mpTalkController, GetTalkFadeTime(), 1.0f, 0);
}

bool WalkAnimator::HasTalkAnimation() {
    PropertySet* props = mpAgent ? mpAgent->mhAgentProps.GetObject() : nullptr;
    AnimOrChore talk;
    if (!props || !props->GetKeyValue<AnimOrChore>(K::kTalk, talk, PropertySet::eSearch_Parents)) return false;
    // A talk property whose handles give no object counts as having no talk animation.
    return talk.mhAnim.GetObject() || talk.mhChore.GetObject();
}

// Replaces the manager's whole set; names that are not in `names` are gone afterwards.
void WalkAnimator::SetAnimationManagerNames(const Set<String>& names) {
    if (AnimationManager* manager = AnimationManager::GetForAgent(mpAgent.get(), true))
        manager->mAnimationManagerNames = names;
}

void WalkAnimator::SetHidden(bool hidden) {
    Agent* agent = mpAgent.get();
    if (!agent) return;
    Ptr<Agent> shadow;
    FindShadowAgent(shadow);
    // The shadow agent follows in both directions and before the layers change.
    if (shadow) Agent::SetHidden(shadow.get(), hidden);
    if (hidden) {
        // Both blend idles are stopped whatever the mode. Talk, overlay and forward are not
        // touched here.
        for (PlaybackController* c : {mpEyeController.get(), mpIdleController.get(), mpFaceIdleController.get(),
                                      mpBlendIdleController.get(), mpStrafeBlendIdleController.get()})
            if (c) c->Stop();
        return;
    }
    // Replayed before the controllers are fetched, so the loop below plays the ones in place after
    // the replay.
    ReplayCallbacks();
    // Only the active mode's blend idle resumes; the other one remains stopped.
    PlaybackController* blendIdle = mbOverTheShoulder ? mpStrafeBlendIdleController.get() : mpBlendIdleController.get();
    for (PlaybackController* c : {mpEyeController.get(), mpIdleController.get(), mpFaceIdleController.get(), blendIdle})
        if (c) c->Play();
}

void WalkAnimator::OnAgentHiddenChanged(Agent* agent, bool hidden) {
    WalkAnimator* animator = FindForAgent(agent);
    // FindForAgent may give an animator that belongs to another agent; only a change of the
    // animator's own agent is passed on.
    if (animator && animator->mpAgent.get() == agent) animator->SetHidden(hidden);
}

// Turning it on forces the forward layer active at full contribution, turning it off puts the
// saved state back. Calls must come in pairs, on before off: a second on would save the forced
// values, and the off after it would restore those.
void WalkAnimator::OverrideForward(bool on) {
    PlaybackController* c = mpForwardController.get();
    if (!c) return;
    // Put back at the end, so the override leaves the flag as it found it even if the controller
    // calls change it.
    const bool resetMotion = mbResetMotion;
    if (on) {
        mbSavedForwardActive = c->TestFlags(PlaybackController::eActive);
        mfSavedForwardContribution = c->GetContribution();
        c->SetActiveIfChanged(true);
        c->SetContribution(1.0f);
    } else {
        c->SetActiveIfChanged(mbSavedForwardActive);
        c->SetContribution(mfSavedForwardContribution);
    }
    mbResetMotion = resetMotion;
}
