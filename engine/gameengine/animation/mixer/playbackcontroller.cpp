// PlaybackController: the global list and its sweeps, the per-frame update,
// playing state, time, contribution, fades, trees and the meta operations.
#include "gameengine/animation/mixer/playbackcontroller.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <new>

#include "gameengine/animation/mixer/animationmixer.h"
#include "gameengine/animation/mixer/animationmixertyped.h"
#include "gameengine/animation/mixer/mixerscratch.h"
#include "gameengine/core/log/log.h"
#include "gameengine/core/base/string.h"
#include "gameengine/core/math/vector.h"
#include "gameengine/meta/system/callbacks/delegate.h"
#include "gameengine/meta/system/types/flags.h"
#include "gameengine/meta/base/metamemberoffset.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/scene/world/scenes/scene.h"
#include "gameengine/script/base/scripthooks.h"
#include "gameengine/script/runtime/scriptmanager.h"
#include "gameengine/script/runtime/objects/scriptobject.h"
#include "gameengine/script/runtime/threads/scriptthread.h"

namespace {

// Oldest first.
LinkedList<PlaybackController, 0> gControllers;

// A walk over the list is under way (an UpdateAll or a sweep); sweeps asked
// for meanwhile are recorded and run by that walk before it returns.
bool gWalking = false;
bool gSweepRequested = false;

// Lengths under this count as nothing to play. The tests are written as !(mLength >= kMinLength),
// so a NaN length fails them as well.
constexpr float kMinLength = 1e-4f;
// WrapLoops takes this many loops off one at a time before it switches to fmod for the rest.
constexpr int32_t kLoopSteps = 8;

// The controller delegate: the plain member form plus one reference on the
// controller, so a controller named by a pending callback is never swept.
class ControllerDelegate final : public MethodImplBase<void(PlaybackController*)> {
public:
    // The reference taken here is paired with the one dropped in the destructor, so a delegate
    // must be deleted, not just forgotten, before its controller can reach a count of zero.
    ControllerDelegate(PlaybackController* controller, uintptr_t method)
        : MethodImplBase<void(PlaybackController*)>(controller, method) {
        controller->ModifyRefCount(1);
    }
    // The cast holds because MakePlaybackControllerDelegate picks this class only when the call
    // address equals the controller's own address.
    ~ControllerDelegate() override { static_cast<PlaybackController*>(mpObject)->ModifyRefCount(-1); }
    void* GetObject() const override { return mpObject; }

    // Since this operator is noexcept, a null block makes the new-expression yield null without
    // running the constructor, so no reference is taken on the controller.
    static void* operator new(size_t size) noexcept { return delegate_support::AllocOptimized(size); }
    static void operator delete(void* block) noexcept { delegate_support::FreeOptimized(block); }
};
// Adding a field to the class stops the build here, because its blocks come from an allocator
// meant for exactly this size.
static_assert(sizeof(ControllerDelegate) == delegate_support::kOptimizedSize);

// The same for a function declared where the controller's address needs an
// adjustment (a class that holds the controller behind another base): it
// calls the adjusted object and answers the controller as its object.
class ControllerComplexDelegate final : public MethodImplBase<void(PlaybackController*)> {
public:
    // The base receives the adjusted address, which the call needs, while mpController keeps the
    // original one, which the reference count needs.
    ControllerComplexDelegate(PlaybackController* controller, void* adjusted, uintptr_t method)
        : MethodImplBase<void(PlaybackController*)>(adjusted, method), mpController(controller) {
        controller->ModifyRefCount(1);
    }
    ~ControllerComplexDelegate() override { mpController->ModifyRefCount(-1); }
    void* GetObject() const override { return mpController; }

    static void* operator new(size_t size) noexcept { return delegate_support::AllocComplex(size); }
    static void operator delete(void* block) noexcept { delegate_support::FreeComplex(block); }

private:
    PlaybackController* mpController;
};
static_assert(sizeof(ControllerComplexDelegate) == delegate_support::kComplexSize);

}  // namespace

// Runs one deleting pass; answers whether it deleted any.
struct PlaybackControllerWalk {
    // Deleting a controller clears its callback lists and links, which can drop the last reference
    // on another controller that the pass has already gone by. The answer tells the caller to go
    // round again for that case. The next link is read before the delete because the destructor
    // takes the node out of the list.
    static bool DeletePass() {
        bool deleted = false;
        PlaybackController* controller = gControllers.GetHead();
        while (controller) {
            PlaybackController* next = LinkedList<PlaybackController, 0>::Next(controller);
            if (controller->GetRefCount() == 0) {
                delete controller;
                deleted = true;
            }
            controller = next;
        }
        return deleted;
    }
    // The passes that follow a walk: again while one deleted, and once more
    // for each sweep asked for during the walk.
    static void FinishWalk(bool deleted) {
        // The caller must have set gWalking already. The request is cleared before the pass, not
        // after, so that a sweep asked for by a destructor inside the pass is kept and causes
        // another one.
        while (deleted || gSweepRequested) {
            gSweepRequested = false;
            deleted = DeletePass();
        }
        // Lowered only when no work is left, so whatever the deletions call is still recorded
        // instead of starting a second walk.
        gWalking = false;
    }
};

QV_DEFINE_CLASS_POOL(PlaybackController, "PlaybackController")

FunctionBase* MakePlaybackControllerDelegate(PlaybackController* controller,
                                             void (PlaybackController::*method)(PlaybackController*)) {
    // A refused binding is reported and answered with null; callers that pass the result on hand
    // over that null.
    if (!controller || !method) {
        delegate_support::ReportRefusedBinding("controller or member function");
        return nullptr;
    }
    void* adjusted = nullptr;
    const auto parts = delegate_detail::Resolve(controller, method, &adjusted);
    // With equal addresses the smaller delegate will do. A differing address needs the larger one,
    // which remembers both.
    if (adjusted == static_cast<void*>(controller)) return new ControllerDelegate(controller, parts.function);
    return new ControllerComplexDelegate(controller, adjusted, parts.function);
}

void MetaType<PlaybackController>::RegisterMetaClass(MetaClassDescription* d) {
    static MetaOperationDescription sOperations[] = {
        {MetaOperation_ScriptLock, &PlaybackController::MetaOperation_ScriptLock},
        {MetaOperation_ScriptUnlock, &PlaybackController::MetaOperation_ScriptUnlock},
        {MetaOperation_GetObjectName, &PlaybackController::MetaOperation_GetObjectName},
    };
    // Made from the controllers' pool; never copied through the description.
    d->mTypeFunctions = &MetaPooledTypeFunctions<PlaybackController>::kTable;
    // The function table is set first, then the operations, then the members, all on the one
    // description passed in.
    d->InstallOperations(sOperations);
    static MetaMemberDescription sMembers[10];
    // A probe measures the offsets; it joins and leaves the list at once.
    const PlaybackController probe;
    const auto offset = [&probe](const void* field) { return Meta::MemberOffset(probe, field); };
    MetaClassDescription* f = GetMetaClassDescription<float>();
    MetaClassDescription* i = GetMetaClassDescription<int32_t>();
    d->AddMember(&sMembers[0], "mName", offset(&probe.mName), 0, GetMetaClassDescription<Symbol>());
    d->AddMember(&sMembers[1], "mLength", offset(&probe.mLength), 0, f);
    d->AddMember(&sMembers[2], "mTime", offset(&probe.mTime), 0, f);
    d->AddMember(&sMembers[3], "mTimeScale", offset(&probe.mTimeScale), 0, f);
    d->AddMember(&sMembers[4], "mContribution", offset(&probe.mContribution), 0, f);
    d->AddMember(&sMembers[5], "mSoundVolume", offset(&probe.mSoundVolume), 0, f);
    d->AddMember(&sMembers[6], "mAdditiveMix", offset(&probe.mAdditiveMix), 0, f);
    // The word of flag bits, described as a Flags whose bits carry no names:
    // that is how the stored layout lists it (the loop count and priority are
    // int32), and the layout's version CRC folds in that type name.
    static_assert(sizeof(::Flags) == sizeof(probe.mFlags));
    d->AddMember(&sMembers[7], "mFlags", offset(&probe.mFlags), 0, GetMetaClassDescription<::Flags>());
    d->AddMember(&sMembers[8], "mLoops", offset(&probe.mLoops), 0, i);
    d->AddMember(&sMembers[9], "mPriority", offset(&probe.mPriority), 0, i);
}

void PlaybackController::InstallScriptHooks() {
    // Script code reaches the sweep through this hook. When it does so from a callback inside a
    // walk, the sweep is only recorded and runs at the end of that walk.
    ScriptHooks::SetControllerSweep(&DeleteUnreferenced);
    ScriptHooks::RegisterType(ScriptHooks::eType_PlaybackController,
                              GetMetaClassDescription<PlaybackController>());
}

// ---------------------------------------------------------------------------
// Lifetime and the list

PlaybackController::PlaybackController() { gControllers.AddTail(this); }

PlaybackController::~PlaybackController() {
    // Detaching comes first, while listeners, callbacks and children are still intact, because it
    // recomputes contribution, volume and active state and may notify listeners on the way.
    if (mpParent) DetachFromParent(mpParent.get());
    gControllers.Remove(this);
    // Only a controller that scripts have locked looks up its script object. The mirror is emptied
    // and unlocked here, since the table may outlive this object.
    if (mFlags & eScriptLocked) {
        // Scripts may still hold the table: the collector decides when it goes.
        if (Ptr<ScriptObject> mirror = ScriptManager::FindScriptObject(this)) {
            mirror->UpdatePropsMirror(nullptr, nullptr);
            mirror->Lock(ScriptManager::GetState(), false);
        }
        mFlags &= ~eScriptLocked;
    }
    // The order matters: this call drops the lock counts, while FreeLockedResources only destroys
    // the records and the storage and leaves the counts alone.
    ReleaseHeldHandles();
    FreeLockedResources(mHeldHandles);
    ClearObjData();
    mFadeCallbacks.Clear();
    mPlayStateCallbacks.Clear();
    mStopCallbacks.Clear();
    mEndCallbacks.Clear();
    // Children that outlive us go on as roots; their sibling links are ours.
    while (PlaybackController* child = mpFirstChild.get())
        child->DetachFromParent(this);
    // The loop above ends because each DetachFromParent moves mpFirstChild on to the next sibling.
    // That relies on every listed child naming this controller as its parent, as SetParent sets it
    // up; for any other parent the call returns without unlinking.
    mpNextSibling = nullptr;
    mpParent = nullptr;
    mSceneRef.Reset();
}

// Runs passes until one deletes nothing. If controller A stands before B in the list and B holds
// the last reference on A, the first pass deletes B, the second deletes A and the third ends the
// work. Called during a walk, it only leaves a request.
void PlaybackController::DeleteUnreferenced() {
    if (gWalking) {
        gSweepRequested = true;
        return;
    }
    gWalking = true;
    PlaybackControllerWalk::FinishWalk(PlaybackControllerWalk::DeletePass());
}

void PlaybackController::KillAll() {
    // A callback of another walk may call this. The earlier state is remembered so that only the
    // outermost walk finishes and lowers gWalking.
    const bool nested = gWalking;
    gWalking = true;
    // The next link is read after the callbacks have run, so a controller that a callback appends
    // at the tail is reached by this loop too.
    for (PlaybackController* c = gControllers.GetHead(); c; c = LinkedList<PlaybackController, 0>::Next(c)) {
        // Sweeps wait for this walk, so c outlives its callbacks.
        c->CallEndCallbacks();
        if (c->mFlags & eActive) {
            c->mFlags &= ~ePlaying;
            // Only a root hands the inactive state down. A child whose root came earlier in the
            // list has already lost eActive, so its own turn skips the play state callbacks and
            // goes on to its stop callbacks.
            if (!c->mpParent) c->SetActiveRecursive(false, false);
            c->CallCallbacks(c->mPlayStateCallbacks);
        }
        c->CallCallbacks(c->mStopCallbacks);
        c->mFlags |= eFinished;
    }
    // The outer walk is still stepping through the list, so the deleting is left to it.
    if (nested) {
        gSweepRequested = true;
        return;
    }
    // With no deletion made so far, the request is what makes FinishWalk run its first pass.
    gSweepRequested = true;
    PlaybackControllerWalk::FinishWalk(false);
}

// Counts what is in the list, including controllers without references that still wait for a
// sweep.
int32_t PlaybackController::GetLiveCount() { return gControllers.GetCount(); }

PlaybackController* PlaybackController::GetFirst() { return gControllers.GetHead(); }

// A fade's frame: the new contribution set; answers whether the fade reached
// its target (FinishFade then ends it). Inline in the plain step, where a
// root without children or mute takes the short contribution path.
inline bool PlaybackController::StepFade(float newTime, float frameDelta) {
    // Works out the new contribution by curve. Each curve divides by mFadeDuration, so eFading may
    // only be set while that is above zero; the functions that start a fade check this first.
    float value;
    if (mFadeCurve == 0) {
        // Linear and without a clock: each frame adds a share to the present effective value. From
        // 0 to 1 over 2 seconds, a frame of 0.5 adds 0.25. Because it builds on the present value,
        // a contribution set from elsewhere during the fade shifts what follows.
        value = (mFadeTo - mFadeFrom) / mFadeDuration * frameDelta + mEffectiveContribution;
    } else if (mFadeCurve == 1 || mFadeCurve == 2) {
        // The clock runs on frame time for both curves, but only curve 2 reads it. Curve 1
        // measures by the controller's own time, so time scale and scene speed stretch or shrink
        // that fade.
        mFadeClock += frameDelta;
        float g = ((mFadeCurve == 1 ? newTime : mFadeClock) - mFadeStartTime) / mFadeDuration;
        // Kept within 0 to 1 so that a frame beyond the end of the fade cannot carry the
        // polynomial past its target.
        g = g < 0.0f ? 0.0f : (g > 1.0f ? 1.0f : g);
        // The polynomial gives 0 at g = 0, 0.5 at g = 0.5 and 1 at g = 1, with slower ends than a
        // straight line: g = 0.25 gives about 0.203. The result is scaled to the range between
        // mFadeFrom and mFadeTo.
        value = ((1.5f - g) * g + 0.5f) * g * (mFadeTo - mFadeFrom) + mFadeFrom;
    } else {
        value = 0.0f;
    }
    value = value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value);
    if (!mpParent && !mpFirstChild && !(mFlags & eMuted)) {
        // SetContribution for a lone root: the published value follows while active.
        mContribution = value;
        // The same early outs as SetContribution and PublishActiveContribution: listeners hear of
        // a value only when it differs from the one last published.
        if (value != mEffectiveContribution) {
            mEffectiveContribution = value;
            if ((mFlags & eActive) && value != mActiveContribution) {
                const float old = mActiveContribution;
                mActiveContribution = value;
                if (!mContributionListeners.IsEmpty()) NotifyContribution(old, value);
            }
        }
    } else {
        SetContribution(value);
    }
    // The direction of the fade picks the comparison, and an inequality is used because a frame
    // can step over the target. FinishFade then sets the exact value.
    return mFadeTo > mFadeFrom ? mEffectiveContribution >= mFadeTo : mEffectiveContribution <= mFadeTo;
}

// Advance for a root without a scene (scale 1) on the game clock.
inline bool PlaybackController::TryPlainAdvance(float gameDelta) {
    // The masked compare demands ePlaying and the absence of the other three in one test.
    // Answering false is no error: the caller falls back to Advance, which sorts out stopped,
    // paused, slaved, too short and scene-bound controllers.
    constexpr uint32_t kChecked = ePlaying | ePaused | eDrivenByOwner | eDisableTimeSync;
    if ((mFlags & kChecked) != ePlaying || mpParent || !(mLength >= kMinLength) || mSceneRef.Get())
        return false;
    const float newTime = gameDelta * mTimeScale + mEffectiveTime;
    // The fade comes before the time is placed, because curve 1 compares the unwrapped newTime
    // with mFadeStartTime, and PlaceTime may shift that start when it wraps a loop.
    if ((mFlags & eFading) && StepFade(newTime, gameDelta)) FinishFade();
    PlaceTime(newTime);
    return true;
}

// One frame for every controller in the list, in order of creation. A controller with no
// references is deleted after its step even if the delta was zero. The next link is read after the
// callbacks, so controllers they create are visited in the same frame.
void PlaybackController::UpdateAll(float gameDelta, float realDelta) {
    if (gWalking) return;  // a callback of the walk asked for another frame
    gWalking = true;
    bool deleted = false;
    PlaybackController* c = gControllers.GetHead();
    while (c) {
        // A controller with eDisableTimeSync runs on real time, so it still gets its turn when the
        // game clock stands still and gameDelta is zero.
        const float delta = (c->mFlags & eDisableTimeSync) ? realDelta : gameDelta;
        if (delta > 0.0f) {
            // Only this walk deletes, so c outlives its own callbacks.
            if (c->mFlags & eJustStarted) {
                // The first update after Play or Pause only clears the flag, so a controller
                // begins at the time it was given instead of one frame further on.
                c->mFlags &= ~eJustStarted;
            } else if (c->mFlags & eEnded) {
                // The end is handled one update after the step that reached it, so the final time
                // stands for a frame before the stop. With ePaused set, as ePauseAtEnd does, the
                // controller stays active at that time and is only marked finished, without stop
                // callbacks.
                c->CallEndCallbacks();
                c->mFlags &= ~eEnded;
                if (c->mFlags & ePaused)
                    c->mFlags |= eFinished;
                else
                    c->DoStop();
            } else if (!c->TryPlainAdvance(gameDelta)) {
                c->Advance(gameDelta, realDelta);
            }
        }
        PlaybackController* next = LinkedList<PlaybackController, 0>::Next(c);
        if (c->GetRefCount() == 0) {
            delete c;
            deleted = true;
        }
        c = next;
    }
    PlaybackControllerWalk::FinishWalk(deleted);
}

// ---------------------------------------------------------------------------
// Playing state

void PlaybackController::CallCallbacks(CallbackList& list) {
    if (!list.IsEmpty()) list.Call(this, GetMetaClassDescription<PlaybackController>());
}

void PlaybackController::CallEndCallbacks() { CallCallbacks(mEndCallbacks); }

// ePlaying is a controller's own wish, eActive the state that counts. A root activates itself and
// its subtree; a child only records the wish, since its eActive comes from its parent. Called on
// an active controller, it just lifts the pause and restarts the one-update delay.
void PlaybackController::Play() {
    if (!(mFlags & eActive)) {
        mFlags |= ePlaying;
        if (!mpParent) {
            mFlags |= eActive;
            for (PlaybackController* c = mpFirstChild.get(); c; c = c->mpNextSibling.get())
                c->SetActiveRecursive(true, false);
            // Published after the children have been activated, the same order as in
            // SetActiveRecursive.
            PublishActiveContribution(mEffectiveContribution);
        }
        CallCallbacks(mPlayStateCallbacks);
    }
    mFlags &= ~ePaused;
    mFlags |= eJustStarted;
}

void PlaybackController::Pause() {
    // Play comes first because it clears ePaused. It also means that pausing a stopped root makes
    // it active, so it contributes while its time stands still.
    Play();
    mFlags |= ePaused | eJustStarted;
}

// The quiet way to stop: the play state callbacks run if it was active, but there are no stop
// callbacks and no eFinished, as there are with DoStop.
void PlaybackController::Stop() {
    mFlags &= ~(ePaused | eJustStarted);
    if (mFlags & eActive) SetPlaying(false);
}

// The full stop. For a child only ePlaying falls, while eActive goes on following the parent. For
// a parent the stop callbacks include the DetachFromParent that SetParent registered, so its
// children leave it here.
void PlaybackController::DoStop() {
    if (mFlags & eActive) {
        mFlags &= ~ePlaying;
        if (!mpParent) SetActiveRecursive(false, false);
        CallCallbacks(mPlayStateCallbacks);
    }
    // Called even if the controller was not active, so code waiting for the stop hears of it
    // either way.
    CallCallbacks(mStopCallbacks);
    mFlags |= eFinished;
}

// Ends at once what UpdateAll would otherwise do for eEnded at a later update, with the end
// callbacks before the stop callbacks.
void PlaybackController::Kill() {
    CallEndCallbacks();
    DoStop();
}

void PlaybackController::SetPlaying(bool playing) {
    playing ? mFlags |= ePlaying : mFlags &= ~ePlaying;
    // A child leaves eActive alone, because it must match its parent. The callbacks below run in
    // both cases, whether or not anything changed.
    if (!mpParent) SetActiveRecursive(playing, false);
    CallCallbacks(mPlayStateCallbacks);
}

void PlaybackController::SetActiveIfChanged(bool active) {
    // Compared against eActive, not ePlaying, so a playing child under an inactive parent counts
    // as inactive.
    if (active == ((mFlags & eActive) != 0)) return;
    SetPlaying(active);
}

// Without force, a node already in the wanted state ends the descent. SetParent and
// DetachFromParent pass force because they changed effective contributions without publishing
// them, and this visit publishes them all.
void PlaybackController::SetActiveRecursive(bool active, bool force) {
    if (!force && active == ((mFlags & eActive) != 0)) return;
    active ? mFlags |= eActive : mFlags &= ~eActive;
    for (PlaybackController* c = mpFirstChild.get(); c; c = c->mpNextSibling.get())
        c->SetActiveRecursive(active, force);
    // An inactive controller publishes 0 but keeps mEffectiveContribution. One at 0.6 drops its
    // listeners to 0 when deactivated and gives them 0.6 again when activated.
    if (active) {
        PublishActiveContribution(mEffectiveContribution);
    } else if (mActiveContribution != 0.0f) {
        const float old = mActiveContribution;
        // Stored before the listeners are told, so one that reads the controller back sees the new
        // value.
        mActiveContribution = 0.0f;
        NotifyContribution(old, 0.0f);
    }
}

void PlaybackController::StopWithOther(PlaybackController* other) {
    // Taking itself off the other's stop list makes this fire once. A null other simply stops this
    // controller.
    if (other) other->mStopCallbacks.RemoveMethod(this, &PlaybackController::StopWithOther);
    DoStop();
}

void PlaybackController::FollowActive(PlaybackController* other) {
    // Copies the other's eActive into our own ePlaying; a null other counts as inactive.
    const bool active = other && (other->mFlags & eActive);
    active ? mFlags |= ePlaying : mFlags &= ~ePlaying;
    if (!mpParent) SetActiveRecursive(active, false);
    CallCallbacks(mPlayStateCallbacks);
}

bool PlaybackController::IsRootPaused() const {
    // Only the root's flag is asked. A paused child under a running root answers false.
    const PlaybackController* c = this;
    while (c->mpParent)
        c = c->mpParent.get();
    return (c->mFlags & ePaused) != 0;
}

// ---------------------------------------------------------------------------
// Time

float PlaybackController::WrapLoops(float t) {
    // Brings a time that ran past either end back into the length, counting loops and moving the
    // fade start along. With length 2 and forward play, 5 becomes 3, then 1: mLoops grows by 2 and
    // mFadeStartTime falls by 4, so the time elapsed since the fade began is unchanged.
    const float length = mLength;
    const bool forward = mTimeScale > 0.0f;
    int32_t steps = 0;
    // Forward play may rest exactly on length and reverse play exactly on 0; neither counts as a
    // new loop.
    while (forward ? t > length : t < 0.0f) {
        if (steps == kLoopSteps && std::isfinite(t)) {
            // A huge time over a short length would take forever by
            // subtraction: the rest goes at once.
            float r = std::fmod(t, length);
            // Subtraction stops at length, not at 0, when going forward, so a zero remainder is
            // turned into a full length. With length 2 and 116 to start with, eight steps leave
            // 100, the remainder 0 becomes 2 and k is 49: 57 loops in all, as subtraction alone
            // would give.
            if (forward && r <= 0.0f) r += length;
            if (!forward && r < 0.0f) r += length;
            // Rounded to the nearest whole number because the quotient of inexact floats may fall
            // just beside one.
            const double k = std::floor((forward ? double(t) - r : double(r) - t) / double(length) + 0.5);
            const double loops = double(mLoops) + k;
            // Added up in double and capped, so the count stays at INT32_MAX instead of
            // overflowing.
            mLoops = loops >= double(INT32_MAX) ? INT32_MAX : int32_t(loops);
            mFadeStartTime += forward ? float(-k * double(length)) : float(k * double(length));
            return r;
        }
        t += forward ? -length : length;
        if (mLoops < INT32_MAX) ++mLoops;
        mFadeStartTime += forward ? -length : length;
        ++steps;
    }
    return t;
}

// The general step, for children too: time follows the scene of the root, and an inactive scene
// scales it to 0. Stopped, paused and owner-driven controllers are left as they are.
void PlaybackController::Advance(float gameDelta, float realDelta) {
    if (!(mFlags & ePlaying) || (mFlags & (ePaused | eDrivenByOwner))) return;
    // Nothing to play, so the controller ends right here, without passing through eEnded and the
    // next update.
    if (!(mLength >= kMinLength)) {
        CallEndCallbacks();
        DoStop();
        return;
    }
    float sceneScale = 1.0f;
    const PlaybackController* root = this;
    while (root->mpParent)
        root = root->mpParent.get();
    if (Scene* scene = root->mSceneRef.Get()) sceneScale = scene->IsActive() ? scene->GetTimeScale() : 0.0f;
    const float delta = (mFlags & eDisableTimeSync) ? realDelta : gameDelta;
    const float newTime = delta * mTimeScale * sceneScale + mEffectiveTime;
    // The fade gets the game delta even for a controller on real time, and without the scene's
    // scale. Curves 0 and 2 therefore move on in an inactive scene, while curve 1 waits with
    // newTime.
    UpdateFade(newTime, gameDelta);
    PlaceTime(newTime);
}

inline void PlaybackController::PlaceTime(float newTime) {
    // Such a controller stays at time 0 and so never reaches an end here; newTime has only served
    // its fade.
    if (mFlags & eDisableTimeSync) {
        SetTime(0.0f);
        return;
    }
    // Both ends belong to the range. Landing exactly on mLength is not yet the end; the next step
    // beyond it raises eEnded.
    if (newTime >= 0.0f && newTime <= mLength) {
        // Within a length, SetTime's clamps only turn -0 into 0.
        if (mLength > 0.0f)
            StoreTime(newTime <= 0.0f ? 0.0f : newTime);
        else
            SetTime(newTime);
        return;
    }
    if (mFlags & eLooping) {
        SetTime(WrapLoops(newTime));
        return;
    }
    if (newTime > mLength) {
        // Past the end without looping: the time is held at the last moment and eEnded leaves
        // callbacks and stop to the next update in UpdateAll.
        SetTime(mLength);
        mFlags |= eEnded;
        if (mFlags & ePauseAtEnd) mFlags |= ePaused;
    } else {
        // Reverse play ran below the start; handled like the end, but held at 0 and with
        // ePauseAtStart deciding on the pause.
        SetTime(0.0f);
        mFlags |= eEnded;
        if (mFlags & ePauseAtStart) mFlags |= ePaused;
    }
}

void PlaybackController::SetTime(float t) {
    const bool looping = (mFlags & eLooping) != 0;
    // A controller with length 0 takes the given time as its length: SetTime(3) leaves both length
    // and time at 3.
    if (mLength == 0.0f)
        mLength = t;
    else if (t > mLength && !looping)
        t = mLength;
    // Negative times wrap from the end even without looping: -0.5 in a length of 2 becomes 1.5.
    // With looping, 5 becomes 1. Unlike WrapLoops, this counts no loops and leaves the fade start
    // alone.
    if (t < 0.0f || (t > mLength && looping)) {
        t = std::fmod(t, mLength);
        if (t < 0.0f) t += mLength;
    }
    if (mLength > 0.0f) {
        if (t <= 0.0f)
            t = 0.0f;
        else if (t > mLength)
            t = mLength;
    }
    StoreTime(t);
}

// mTime is the controller's own time and mEffectiveTime the one in force. While eTimeSlaved is
// set, only the first changes here and the parent governs the second.
inline void PlaybackController::StoreTime(float t) {
    // An invalid float is stored as 0, so it is not handed on to slaved children.
    mTime = IsValidFloat(t) ? t : 0.0f;
    if (!(mFlags & eTimeSlaved) && mTime != mEffectiveTime) {
        mEffectiveTime = mTime;
        if (mpFirstChild) PassSlavedTime();
    }
}

void PlaybackController::PassSlavedTime() {
    // A child that is not slaved keeps its own time, and nothing below it is visited through it.
    for (PlaybackController* c = mpFirstChild.get(); c; c = c->mpNextSibling.get())
        if (c->mFlags & eTimeSlaved) c->SetSlavedTime(mEffectiveTime);
}

void PlaybackController::SyncTimeToParent() {
    // Without a parent the flag is not set. With one it stays set, and later changes of the
    // parent's time arrive through PassSlavedTime.
    if (!mpParent) return;
    mFlags |= eTimeSlaved;
    SetSlavedTime(mpParent->mEffectiveTime);
}

void PlaybackController::SetSlavedTime(float t) {
    // An equal time ends the descent, since the slaved nodes below already follow this one. mTime
    // is left alone, so DetachFromParent can go back to it.
    if (t == mEffectiveTime) return;
    mEffectiveTime = t;
    PassSlavedTime();
}

float PlaybackController::GetTimeScale() const {
    // An inactive scene answers 0, matching how Advance holds time still for it.
    if (Scene* scene = mSceneRef.Get()) return scene->IsActive() ? mTimeScale * scene->GetTimeScale() : 0.0f;
    return mTimeScale;
}

// ---------------------------------------------------------------------------
// Contribution, volume, priority

void PlaybackController::NotifyContribution(float oldValue, float newValue) {
    for (AnimationMixerValueInfo* e = mContributionListeners.GetHead(); e;) {
        // Read before the call because a listener may unlink its own entry while being told. It
        // must not remove the entry that follows.
        AnimationMixerValueInfo* next = LinkedList<AnimationMixerValueInfo, 1>::Next(e);
        e->OnContributionChanged(oldValue, newValue);
        e = next;
    }
}

void PlaybackController::PublishActiveContribution(float value) {
    // mActiveContribution is the value listeners were last told, so an equal one is not sent
    // again.
    if (value == mActiveContribution) return;
    const float old = mActiveContribution;
    mActiveContribution = value;
    NotifyContribution(old, value);
}

float PlaybackController::GetMixContribution() const { return mixer_detail::ActiveContributionOf(this); }

// Three values are kept: the own contribution, the effective one multiplied down from the root,
// and the active one published to listeners. Setting 0.8 under a parent at 0.5 gives 0.4, and a
// child of ours with its own 0.5 then gets 0.2.
void PlaybackController::SetContribution(float c) {
    mContribution = c;
    // The own value is stored even when muted, which is what lets SetMuted bring it back later.
    if (mFlags & eMuted) return;
    const float effective = mpParent ? c * mpParent->mEffectiveContribution : c;
    if (effective == mEffectiveContribution) return;
    mEffectiveContribution = effective;
    for (PlaybackController* child = mpFirstChild.get(); child; child = child->mpNextSibling.get())
        if (!(child->mFlags & eMuted))
            child->SetEffectiveContribution(effective * child->mContribution, true);
    if (mFlags & eActive) PublishActiveContribution(effective);
}

// The recursive half of SetContribution. Muted children are skipped with all below them, since
// their effective value has to stay 0. With publish false the listeners are not told, and the
// caller must follow with a forced SetActiveRecursive.
void PlaybackController::SetEffectiveContribution(float value, bool publish) {
    if (value == mEffectiveContribution) return;
    mEffectiveContribution = value;
    for (PlaybackController* child = mpFirstChild.get(); child; child = child->mpNextSibling.get())
        if (!(child->mFlags & eMuted)) child->SetEffectiveContribution(value * child->mContribution, publish);
    if (publish && (mFlags & eActive)) PublishActiveContribution(value);
}

void PlaybackController::SetMuted(bool muted) {
    if (muted == ((mFlags & eMuted) != 0)) return;
    if (muted) {
        mFlags |= eMuted;
        // At 0 already, there is nothing to pass down or publish.
        if (mEffectiveContribution != 0.0f) {
            mEffectiveContribution = 0.0f;
            for (PlaybackController* c = mpFirstChild.get(); c; c = c->mpNextSibling.get())
                if (!(c->mFlags & eMuted)) c->SetEffectiveContribution(0.0f, true);
            if (mFlags & eActive) PublishActiveContribution(0.0f);
        }
        return;
    }
    mFlags &= ~eMuted;
    // Recomputed from the stored contribution and the parent's present value, because both may
    // have changed while this controller was muted.
    const float effective = mpParent ? mContribution * mpParent->mEffectiveContribution : mContribution;
    SetEffectiveContribution(effective, true);
}

void PlaybackController::SetEffectiveSoundVolume(float value) {
    // Volume multiplies down the tree like contribution, but mute and active state play no part in
    // it and no listeners are told.
    if (value == mEffectiveSoundVolume) return;
    mEffectiveSoundVolume = value;
    for (PlaybackController* c = mpFirstChild.get(); c; c = c->mpNextSibling.get())
        c->SetEffectiveSoundVolume(value * c->mSoundVolume);
}

void PlaybackController::SetSoundVolume(float v) {
    mSoundVolume = v;
    SetEffectiveSoundVolume(mpParent ? v * mpParent->mEffectiveSoundVolume : v);
}

void PlaybackController::SetAdditiveMix(float v) {
    if (v == mAdditiveMix) return;
    const float old = mAdditiveMix;
    mAdditiveMix = v;
    // Only this controller's own listeners are told; children keep their own additive mix.
    for (AnimationMixerValueInfo* e = mContributionListeners.GetHead(); e;) {
        AnimationMixerValueInfo* next = LinkedList<AnimationMixerValueInfo, 1>::Next(e);
        e->OnAdditiveMixChanged(old, v);
        e = next;
    }
}

void PlaybackController::SetPriority(int32_t p) {
    if (p == mPriority) return;
    const int32_t old = mPriority;
    // Stored before the listeners are told, so one that sorts by the controller's priority reads
    // the new value.
    mPriority = p;
    for (AnimationMixerValueInfo* e = mContributionListeners.GetHead(); e;) {
        AnimationMixerValueInfo* next = LinkedList<AnimationMixerValueInfo, 1>::Next(e);
        e->OnPriorityChanged(old, p);
        e = next;
    }
}

// ---------------------------------------------------------------------------
// Fades

void PlaybackController::StartFade(float duration, float from, float to, int32_t curve) {
    // Start and clock begin at the same time, so the elapsed time is 0 for curves 1 and 2 alike.
    // eFading is not set here: callers set it once they have applied the first value.
    mFadeStartTime = mEffectiveTime;
    mFadeClock = mEffectiveTime;
    mFadeDuration = duration;
    mFadeFrom = from;
    mFadeTo = to;
    mFadeCurve = curve;
}

// Fades up to the contribution in force now, not to 1: a controller at 0.7 is set to 0 and rises
// to 0.7. At 0 there is nothing to rise to, and the fade flags are cleared. Without a positive
// duration it simply plays as it is.
void PlaybackController::FadeIn(float duration, int32_t curve) {
    if (duration > 0.0f) {
        mFlags &= ~(ePauseWhenFadeDone | eFading | eFadingOut);
        mFlags |= eFadingIn;
        const float e = mEffectiveContribution;
        if (e != 0.0f) {
            StartFade(duration, 0.0f, e, curve);
            SetContribution(0.0f);
            mFlags |= eFading;
        } else {
            SetContribution(0.0f);
            mFlags &= ~(ePauseWhenFadeDone | eFading | eFadingOut | eFadingIn);
        }
    }
    Play();
}

void PlaybackController::FadeOut(float duration, int32_t curve) {
    const float e = mEffectiveContribution;
    // A fade needs something to fade and time to do it in. It then ends through eFadingOut, which
    // FinishFade turns into eEnded; otherwise the stop happens right below.
    if (e > 0.0f && duration > 0.0f) {
        mFlags &= ~(ePauseWhenFadeDone | eFading | eFadingIn);
        mFlags |= eFadingOut;
        StartFade(duration, e, 0.0f, curve);
        SetContribution(e);
        mFlags |= eFading;
        return;
    }
    mFlags &= ~(ePaused | eJustStarted);
    // For a root, SetPlaying clears eActive and runs the play state callbacks, so DoStop adds just
    // the stop callbacks and eFinished.
    if (mFlags & eActive) SetPlaying(false);
    DoStop();
}

void PlaybackController::FadeTo(float duration, float from, float to, bool pauseWhenDone, int32_t curve) {
    // Equal ends or no duration leave nothing to interpolate: the target is set at once, earlier
    // fade flags are dropped and the wished pause happens immediately. This function does not
    // start playing by itself.
    if (from != to && duration > 0.0f) {
        StartFade(duration, from, to, curve);
        SetContribution(from);
        mFlags |= eFading;
        if (pauseWhenDone) mFlags |= ePauseWhenFadeDone;
        return;
    }
    SetContribution(to);
    mFlags &= ~(ePauseWhenFadeDone | eFading | eFadingOut | eFadingIn);
    if (pauseWhenDone) Pause();
}

void PlaybackController::Crossfade(Ptr<PlaybackController> outgoing, Ptr<PlaybackController> incoming,
                                   float duration, float target, int32_t curve) {
    // A target of about -1 means taking over the outgoing controller's level, or 1 without one. It
    // is read before FadeOut, which may change that level. The band around -1 allows for rounding
    // in the caller's float.
    if (target >= -1.000001f && target <= -0.999999f)
        target = outgoing ? outgoing->mEffectiveContribution : 1.0f;
    if (outgoing) outgoing->FadeOut(duration, curve);
    // The incoming side fades linearly from its present level, while the curve argument shapes the
    // outgoing one. It must be played by the caller, as FadeTo does not do so.
    if (incoming) incoming->FadeTo(duration, incoming->mEffectiveContribution, target, false, 0);
}

void PlaybackController::UpdateFade(float newTime, float frameDelta) {
    if ((mFlags & eFading) && StepFade(newTime, frameDelta)) FinishFade();
}

void PlaybackController::FinishFade() {
    // Either way the contribution is set to the exact target, since the last step may have gone
    // past it. A rising fade is simply over or pauses the controller.
    if (mFadeTo > mFadeFrom) {
        mFlags &= ~(eFadingIn | eFadingOut | eFading);
        SetContribution(mFadeTo);
        if (mFlags & ePauseWhenFadeDone) {
            mFlags &= ~ePauseWhenFadeDone;
            Pause();
        }
    } else {
        SetContribution(mFadeTo);
        mFlags &= ~eFading;
        // A finished fade-out takes precedence over the wished pause: eEnded makes a later
        // UpdateAll call the end callbacks and then stop, or only mark as finished if paused.
        if (mFlags & eFadingOut) {
            mFlags &= ~eFadingOut;
            mFlags |= eEnded;
        } else if (mFlags & ePauseWhenFadeDone) {
            Pause();
        }
        mFlags &= ~ePauseWhenFadeDone;
    }
    CompleteFade();
}

void PlaybackController::CompleteFade() {
    CallCallbacks(mFadeCallbacks);
    mFadeStartTime = 0.0f;
    mFadeClock = 0.0f;
    mFadeDuration = 0.0f;
    mFadeFrom = 0.0f;
    mFadeTo = 0.0f;
}

// ---------------------------------------------------------------------------
// Tree and scene

void PlaybackController::SetParent(const Ptr<PlaybackController>& parent) {
    Ptr<PlaybackController> keep = parent;  // the argument may be our own link
    // Leaving the old parent first removes us from its child list and from its callbacks, so a
    // controller is never listed under two parents.
    if (mpParent) DetachFromParent(mpParent.get());
    mpParent = keep;
    PlaybackController* p = keep.get();
    // A null parent, or the controller itself, leaves it a root.
    if (!p || p == this) {
        mpParent = nullptr;
        return;
    }
    // When the parent stops, this callback releases the child. DetachFromParent removes it again
    // if the child leaves earlier.
    p->mStopCallbacks.Add(MakePlaybackControllerDelegate(this, &PlaybackController::DetachFromParent));
    // Joins at the head, so the child attached last is visited first.
    mpNextSibling = p->mpFirstChild;
    p->mpFirstChild = this;
    if (mFlags & eTimeSlaved) SetSlavedTime(p->mEffectiveTime);
    // Takes on the parent's level, 0.8 of its own under 0.5 becoming 0.4, but without telling
    // listeners yet: the forced SetActiveRecursive below publishes the value once, or 0 if the
    // parent is inactive.
    if (!(mFlags & eMuted)) SetEffectiveContribution(p->mEffectiveContribution * mContribution, false);
    SetEffectiveSoundVolume(p->mEffectiveSoundVolume * mSoundVolume);
    SetActiveRecursive((p->mFlags & eActive) != 0, true);
}

void PlaybackController::DetachFromParent(PlaybackController* parent) {
    // This also runs as a stop callback with the stopping controller as argument, so a call from
    // any controller other than the present parent is ignored.
    if (!parent || parent != mpParent.get()) return;
    // Our own reference keeps us through the unlinking below.
    Ptr<PlaybackController> self(this);
    Ptr<PlaybackController> keepParent = mpParent;
    parent->mStopCallbacks.RemoveMethod(this, &PlaybackController::DetachFromParent);
    parent->mPlayStateCallbacks.RemoveMethod(this, &PlaybackController::FollowActive);
    if (parent->mpFirstChild.get() == this) {
        // Our sibling link is handed to the parent or to the sibling before us, and is cleared
        // only afterwards; clearing it first would lose the rest of the list.
        parent->mpFirstChild = mpNextSibling;
    } else {
        for (PlaybackController* c = parent->mpFirstChild.get(); c; c = c->mpNextSibling.get())
            if (c->mpNextSibling.get() == this) {
                c->mpNextSibling = mpNextSibling;
                break;
            }
    }
    mpParent = nullptr;
    mpNextSibling = nullptr;
    // Goes back to the controller's own time. eTimeSlaved stays set, so SetParent slaves it again
    // to a new parent.
    if ((mFlags & eTimeSlaved) && mEffectiveTime != mTime) {
        mEffectiveTime = mTime;
        PassSlavedTime();
    }
    if (!(mFlags & eMuted)) SetEffectiveContribution(mContribution, false);
    SetEffectiveSoundVolume(mSoundVolume);
    // As a root its own ePlaying decides. A child that was still playing when its parent stopped
    // therefore becomes active again and plays on alone.
    SetActiveRecursive((mFlags & ePlaying) != 0, true);
}

Ptr<PlaybackController> PlaybackController::GetRootController() {
    PlaybackController* c = this;
    while (c->mpParent)
        c = c->mpParent.get();
    return Ptr<PlaybackController>(c);
}

void PlaybackController::SetScene(Scene* scene) {
    // The scene is kept on the root, so setting it through any member applies to the whole tree,
    // and null clears it there.
    PlaybackController* root = this;
    while (root->mpParent)
        root = root->mpParent.get();
    if (scene)
        root->mSceneRef = scene;
    else
        root->mSceneRef.Reset();
}

Scene* PlaybackController::GetScene() const {
    const PlaybackController* root = this;
    while (root->mpParent)
        root = root->mpParent.get();
    return root->mSceneRef.Get();
}

// ---------------------------------------------------------------------------
// Resources and listeners

bool PlaybackController::AppendLockedResource(LockedResourceArray& array, HandleObjectInfo* info) {
    if (array.mSize == array.mCapacity) {
        // Grows by at least 10 and doubles from then on: 0, 10, 20, 40.
        const int32_t capacity = array.mCapacity + std::max(array.mCapacity, 10);
        auto* storage = static_cast<HandleBase*>(::operator new(sizeof(HandleBase) * size_t(capacity), std::nothrow));
        if (!storage) {
            // The listed records are let go of as the release does: their locks first.
            for (int32_t i = 0; i < array.mSize; ++i)
                if (HandleObjectInfo* listed = array.mpStorage[i].GetObjectInfo()) listed->AdjustLockCount(-1);
            FreeLockedResources(array);
            EngineLog("PlaybackController", "no memory for %d locked resources; the list is emptied", capacity);
            return false;
        }
        // Each record is moved to the new block and the emptied one destroyed by hand, because the
        // storage is raw memory.
        for (int32_t i = 0; i < array.mSize; ++i) {
            ::new (&storage[i]) HandleBase(std::move(array.mpStorage[i]));
            array.mpStorage[i].~HandleBase();
        }
        ::operator delete(array.mpStorage);
        array.mpStorage = storage;
        array.mCapacity = capacity;
    }
    ::new (&array.mpStorage[array.mSize]) HandleBase(info);
    ++array.mSize;
    return true;
}

// Destroys the records from first onward but keeps the storage for reuse. Lock counts are not
// touched, so callers drop them beforehand.
void PlaybackController::ReleaseLockedResourcesFrom(LockedResourceArray& array, int32_t first) {
    first = std::max(first, 0);
    for (int32_t i = first; i < array.mSize; ++i)
        array.mpStorage[i].~HandleBase();
    if (first < array.mSize) array.mSize = first;
}

void PlaybackController::FreeLockedResources(LockedResourceArray& array) {
    ReleaseLockedResourcesFrom(array, 0);
    ::operator delete(array.mpStorage);
    array.mpStorage = nullptr;
    array.mCapacity = 0;
}

void PlaybackController::HoldHandle(const HandleBase& handle) {
    HandleObjectInfo* info = handle.GetObjectInfo();
    if (!info) return;
    // One lock for each record, so a handle held twice is locked twice. Locking comes before
    // listing, and a failed append takes back this last lock, the others having been dropped
    // inside AppendLockedResource.
    info->AdjustLockCount(1);
    if (!AppendLockedResource(mHeldHandles, info)) info->AdjustLockCount(-1);
}

// The lock counts drop before the slots are cleared.
void PlaybackController::ReleaseHeldHandles() {
    for (int32_t i = 0; i < mHeldHandles.mSize; ++i)
        if (HandleObjectInfo* info = mHeldHandles.mpStorage[i].GetObjectInfo()) info->AdjustLockCount(-1);
    ReleaseLockedResourcesFrom(mHeldHandles, 0);
}

void PlaybackController::AddContributionListener(AnimationMixerValueInfo* entry) {
    if (entry) mContributionListeners.AddTail(entry);
}

void PlaybackController::RemoveContributionListener(AnimationMixerValueInfo* entry) {
    if (entry) mContributionListeners.Remove(entry);
}

int32_t PlaybackController::GetContributionListenerCount() const { return mContributionListeners.GetCount(); }

void PlaybackController::SetTransitionMap(const HandleBase& transitionMap) {
    for (AnimationMixerValueInfo* e = mContributionListeners.GetHead(); e;) {
        AnimationMixerValueInfo* next = LinkedList<AnimationMixerValueInfo, 1>::Next(e);
        e->SetHandle(transitionMap);
        e = next;
    }
    // The map goes to the listeners of the whole subtree, whereas ClearListenerHandles empties
    // only this controller's own.
    for (PlaybackController* child = mpFirstChild.get(); child; child = child->mpNextSibling.get())
        child->SetTransitionMap(transitionMap);
}

void PlaybackController::ClearListenerHandles() {
    for (AnimationMixerValueInfo* e = mContributionListeners.GetHead(); e;) {
        AnimationMixerValueInfo* next = LinkedList<AnimationMixerValueInfo, 1>::Next(e);
        e->SetHandle(HandleBase());
        e = next;
    }
}

void PlaybackController::RemoveObjDataEmptyName() {
    for (ObjData* d = GetFirstObjData(); d; d = d->mpNext)
        if (d->mName.IsEmpty()) {
            // Removes only the first nameless entry and returns at once, so the loop never steps
            // on from an entry that has just been removed.
            RemoveObjDataEntry(d->mpType, d->mName);
            return;
        }
}

void PlaybackController::AddEndCallback(ScriptThread* thread) {
    mEndCallbacks.Add(MakeMethodCallback(thread, &ScriptThread::OnControllerComplete));
}

void PlaybackController::RemoveEndCallback(ScriptThread* thread) {
    // An equal delegate finds the registered one; it lives for the removal only.
    if (FunctionBase* pattern = MakeMethodCallback(thread, &ScriptThread::OnControllerComplete)) {
        // The pattern is only compared against, never added to the list, so it is deleted here by
        // the one who made it.
        mEndCallbacks.Remove(pattern);
        pattern->Delete(FunctionBase::kDelete_Free);
    } else {
        mEndCallbacks.RemoveMethod(thread, &ScriptThread::OnControllerComplete);  // no memory
    }
}

// ---------------------------------------------------------------------------
// Meta operations

int32_t PlaybackController::MetaOperation_ScriptLock(void* object, MetaClassDescription*,
                                                     MetaMemberDescription*, void*) {
    if (object) static_cast<PlaybackController*>(object)->mFlags |= eScriptLocked;
    return eMetaOp_Succeed;
}

int32_t PlaybackController::MetaOperation_ScriptUnlock(void* object, MetaClassDescription*,
                                                       MetaMemberDescription*, void*) {
    auto* c = static_cast<PlaybackController*>(object);
    if (!c) return eMetaOp_Succeed;
    c->mFlags &= ~eScriptLocked;
    // Read after the lock flag is cleared. The test below picks controllers that would not end by
    // themselves: a looping one is stopped, while a plain one plays to its end and one already
    // fading out finishes its fade.
    const uint32_t f = c->mFlags;
    // A paused or looping controller that scripts let go of stops instead of
    // living on.
    if (!(f & eFinished) && (f & ePlaying) && (f & (ePaused | eLooping)) && !(f & (eFadingOut | eDrift))) {
        c->mFlags &= ~(eScriptLocked | ePaused | eJustStarted);
        if (c->mFlags & eActive) c->SetPlaying(false);
        c->DoStop();
    }
    return eMetaOp_Succeed;
}

int32_t PlaybackController::MetaOperation_GetObjectName(void*, MetaClassDescription*, MetaMemberDescription*,
                                                        void* userData) {
    // Gives the same fixed name for every controller, written to the String passed as userData;
    // without one the operation fails.
    auto* out = static_cast<String*>(userData);
    if (!out) return eMetaOp_Fail;
    *out = "Controller";
    return eMetaOp_Succeed;
}
