// PlaybackController: the clock of everything that plays. Its time, length,
// speed, contribution, volume and fades; the parent/child trees whose
// contributions multiply; the global list the frame advances and the sweeps
// that delete controllers nobody counts any more.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "gameengine/core/handles/handle.h"
#include "gameengine/core/containers/linkedlist.h"
#include "gameengine/core/base/objectpool.h"
#include "gameengine/core/handles/ptr.h"
#include "gameengine/core/base/stdallocator.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/core/handles/weakpointer.h"
#include "gameengine/meta/system/callbacks/callbacklist.h"
#include "gameengine/meta/system/description/metatype.h"
#include "gameengine/meta/system/description/objowner.h"
#include "gameengine/script/runtime/threads/waitablecontroller.h"

class AnimationMixerValueInfo;
class FunctionBase;
class PlaybackController;
class Scene;

// Counts only: a controller whose count is 0 is deleted by the next sweep.
void PtrModifyRefCount(PlaybackController* controller, int delta);

// Created and used on the main thread only; the count alone is atomic, as
// delegates and pointers of other systems hold controllers.
class PlaybackController : public ObjOwner,
                           public ListNode<PlaybackController, 0>,
                           public WaitableController {
public:
    QV_POOLED_ALLOCATION();

    enum Flags : uint32_t {
        eNoPose = 0x1,
        eDrivenByOwner = 0x2,
        eJustStarted = 0x4,
        eEnded = 0x8,
        ePlaying = 0x10,
        ePaused = 0x20,
        eLooping = 0x40,
        eTimeSlaved = 0x80,
        eFadingIn = 0x100,
        eFadingOut = 0x200,
        eFading = 0x400,
        eScriptLocked = 0x800,
        eFinished = 0x1000,
        eVoice = 0x2000,
        eDisableTimeSync = 0x8000,
        eMusic = 0x10000,
        ePauseAtEnd = 0x20000,
        eDrift = 0x40000,
        eAmbient = 0x80000,
        eTimeSetDirectly = 0x100000,
        eMuted = 0x200000,
        eTextPlayback = 0x400000,
        ePauseWhenFadeDone = 0x800000,
        eActive = 0x1000000,
        ePauseAtStart = 0x2000000,
        eAdditiveVisible = 0x4000000,
        eMirrored = 0x8000000,
        eWalkController = 0x10000000,
    };

    // Installs what the script runtime asks of controllers through its hooks
    // (the sweep of unreferenced ones, the controllers' type). Called before
    // any script runs.
    static void InstallScriptHooks();

    // Appended at the tail of the global list.
    PlaybackController();
    PlaybackController(const PlaybackController&) = delete;
    PlaybackController& operator=(const PlaybackController&) = delete;
    // Only the sweeps delete: detaches from the parent, lets a script object
    // made for the controller go to the collector, unlocks held resources,
    // deletes attached objects and the callbacks.
    virtual ~PlaybackController();

    // ---- the global list ---------------------------------------------------

    // The per-frame update: advances every controller (the real delta for
    // those that ignore game time), runs the end handling of those that
    // ended, then deletes those whose count is 0.
    static void UpdateAll(float gameDelta, float realDelta);
    // Deletes every controller whose count is 0, walking again while a walk
    // deleted one. Asked for during a sweep or an UpdateAll walk, it is only
    // recorded, and that walk makes one more delete-only pass before it
    // returns, so a callback never deletes a controller under a walk.
    static void DeleteUnreferenced();
    // End callbacks, stop and stop callbacks for every controller, then the sweep.
    static void KillAll();
    // Test double's entry: the engine never calls this; tests count the live controllers.
    static int32_t GetLiveCount();
    static PlaybackController* GetFirst();

    // ---- playing state -------------------------------------------------------

    void Play();
    void Pause();
    void Stop();
    void DoStop();
    void Kill();
    void SetPlaying(bool playing);
    void SetActiveIfChanged(bool active);
    void SetActiveRecursive(bool active, bool force);
    void CallEndCallbacks();
    // Delegate targets: on another controller's stop callbacks (removes
    // itself, then stops) and play-state callbacks (plays while it is active).
    void StopWithOther(PlaybackController* other);
    void FollowActive(PlaybackController* other);

    // ---- time ----------------------------------------------------------------

    void SetLength(float seconds) { mLength = seconds; }
    float GetLength() const { return mLength; }
    void SetTime(float t);
    void SetTimePercent(float f) { SetTime(f * mLength); }
    void SyncTimeToParent();
    void SetSlavedTime(float t);
    float GetTime() const { return mEffectiveTime; }
    float GetOwnTime() const { return mTime; }
    // One step of the clock, as the frame's walk takes it: nothing while the
    // controller is not playing, is paused or its owner drives it; a
    // controller without a length ends; else the time (on the real delta
    // when it ignores game time, scaled by its speed and its root's scene)
    // moves on, its fade steps, and the new time is placed (wrapped,
    // clamped, ending). Owners that step their controllers themselves give
    // the same value as both deltas.
    void Advance(float gameDelta, float realDelta);
    // The own speed times the time scale of a scene bound to this controller
    // itself (0 while that scene is not active).
    float GetTimeScale() const;
    void SetTimeScale(float scale) { mTimeScale = scale; }
    // Test double's entry: the engine never calls this; tests read the loops counted.
    int32_t GetLoops() const { return mLoops; }

    // ---- contribution, volume, priority ------------------------------------

    void SetContribution(float c);
    void SetEffectiveContribution(float value, bool publish);
    void PublishActiveContribution(float value);
    // Specified with no engine user named.
    void SetMuted(bool muted);
    void SetSoundVolume(float v);
    void SetAdditiveMix(float v);
    void SetPriority(int32_t p);
    float GetContribution() const { return mContribution; }
    float GetEffectiveContribution() const { return mEffectiveContribution; }
    float GetActiveContribution() const { return mActiveContribution; }
    // The contribution the mixers weigh its values by: by the engine switch,
    // its own while it is active (else 0), or its published active one.
    float GetMixContribution() const;
    float GetEffectiveSoundVolume() const { return mEffectiveSoundVolume; }
    float GetAdditiveMix() const { return mAdditiveMix; }
    int32_t GetPriority() const { return mPriority; }

    Symbol GetName() const final { return mName; }
    void SetName(Symbol name) { mName = name; }

    // Specified with no engine user named.
    uint32_t GetFlags() const { return mFlags; }
    bool TestFlags(uint32_t mask) const { return (mFlags & mask) != 0; }
    // The bits other systems own (voice, music, mirrored, ...) and the
    // option bits (looping, end pauses); the state bits go through the
    // operations above.
    void SetFlags(uint32_t mask) { mFlags |= mask; }
    void ClearFlags(uint32_t mask) { mFlags &= ~mask; }
    void SetLooping(bool on) { on ? SetFlags(eLooping) : ClearFlags(eLooping); }
    bool IsPlaying() const { return TestFlags(eActive | eJustStarted); }
    // The root's pause.
    bool IsRootPaused() const;

    // ---- fades ---------------------------------------------------------------

    void FadeIn(float duration, int32_t curve);
    void FadeOut(float duration, int32_t curve);
    void FadeTo(float duration, float from, float to, bool pauseWhenDone, int32_t curve);
    // One step of a running fade at the new time; owners step the fades of
    // controllers the frame does not advance (paused, or never played).
    void UpdateFade(float newTime, float frameDelta);
    // The incoming side always fades linearly (curve 0) and never pauses.
    static void Crossfade(Ptr<PlaybackController> outgoing, Ptr<PlaybackController> incoming, float duration,
                          float target, int32_t curve);

    // ---- tree and scene ------------------------------------------------------

    void SetParent(const Ptr<PlaybackController>& parent);
    void DetachFromParent(PlaybackController* parent);
    PlaybackController* GetParent() const { return mpParent.get(); }
    PlaybackController* GetFirstChild() const { return mpFirstChild.get(); }
    PlaybackController* GetNextSibling() const { return mpNextSibling.get(); }
    Ptr<PlaybackController> GetRootController();
    // Inserts every live controller whose parent is this one (a
    // Set<Ptr<PlaybackController>> or any set of such pointers).
    // Specified with no engine user named.
    template <class PtrSet>
    void GetChildren(PtrSet& out) {
        for (PlaybackController* c = GetFirst(); c; c = LinkedList<PlaybackController, 0>::Next(c))
            if (c->mpParent.get() == this) out.insert(Ptr<PlaybackController>(c));
    }
    void SetScene(Scene* scene);
    Scene* GetScene() const;

    // ---- resources and listeners ---------------------------------------------

    // The resources a controller keeps loaded while it lives: a growable
    // array of handles, each record's lock count raised while it is listed.
    // The handles count a reference too, so a record cannot be freed under
    // a controller that lists it.
    struct LockedResourceArray {
        int32_t mSize = 0;
        int32_t mCapacity = 0;
        HandleBase* mpStorage = nullptr;
    };
    // Appends the record. A full array grows by the larger of its capacity
    // and 10; when the grown storage cannot be had the array is left empty
    // (capacity 0), the record is not listed and false is answered.
    static bool AppendLockedResource(LockedResourceArray& array, HandleObjectInfo* info);
    // Clears the slots from `first` on; the size becomes `first`.
    static void ReleaseLockedResourcesFrom(LockedResourceArray& array, int32_t first);
    // Clears every slot and frees the storage.
    static void FreeLockedResources(LockedResourceArray& array);

    void HoldHandle(const HandleBase& handle);
    void ReleaseHeldHandles();
    // Test double's entry: the engine never calls this; tests count the held handles.
    int32_t GetHeldHandleCount() const { return mHeldHandles.mSize; }
    // Test double's entry: the engine never calls this; tests read the held handles.
    const LockedResourceArray& GetLockedResources() const { return mHeldHandles; }
    void AddContributionListener(AnimationMixerValueInfo* entry);
    void RemoveContributionListener(AnimationMixerValueInfo* entry);
    // Gives every mixer entry this controller feeds, and those its child
    // controllers (a chore's tracks) feed, the transition map; the empty
    // handle clears it. The mixers update at their next evaluation.
    void SetTransitionMap(const HandleBase& transitionMap);
    // Gives this controller's own mixer entries the empty handle (its
    // children's entries keep theirs).
    // Specified with no engine user named.
    void ClearListenerHandles();
    // Test double's entry: the engine never calls this; tests count the contribution listeners.
    int32_t GetContributionListenerCount() const;
    // Test double's entry: the engine never calls this; tests read the contribution listeners.
    const LinkedList<AnimationMixerValueInfo, 1>& GetContributionListeners() const {
        return mContributionListeners;
    }
    // Specified with no engine user named.
    void RemoveObjDataEmptyName();

    CallbackList& GetEndCallbacks() { return mEndCallbacks; }
    CallbackList& GetStopCallbacks() { return mStopCallbacks; }
    CallbackList& GetPlayStateCallbacks() { return mPlayStateCallbacks; }
    CallbackList& GetFadeCallbacks() { return mFadeCallbacks; }
    void AddEndCallback(ScriptThread* thread) final;
    void RemoveEndCallback(ScriptThread* thread) final;

    void ModifyRefCount(int delta) final { mRefCount.fetch_add(delta, std::memory_order_acq_rel); }
    int32_t GetRefCount() const { return mRefCount.load(std::memory_order_acquire); }

    // Test double's entry: the engine never calls this; tests read the script lock.
    bool IsScriptLocked() const { return TestFlags(eScriptLocked); }
    static int32_t MetaOperation_ScriptLock(void* object, MetaClassDescription* type,
                                            MetaMemberDescription* member, void* user);
    static int32_t MetaOperation_ScriptUnlock(void* object, MetaClassDescription* type,
                                              MetaMemberDescription* member, void* user);
    static int32_t MetaOperation_GetObjectName(void* object, MetaClassDescription* type,
                                               MetaMemberDescription* member, void* user);

private:
    friend struct MetaType<PlaybackController>;
    friend struct PlaybackControllerWalk;

    // The common step, inline: a playing root without a scene on the game
    // clock. Answers false, having changed nothing, when Advance must take it.
    bool TryPlainAdvance(float gameDelta);
    // The end of a step: the new time placed (wrapped, clamped, ending).
    void PlaceTime(float newTime);
    // SetTime's last part, for a time already clamped.
    void StoreTime(float t);
    // UpdateFade's two parts: the frame's contribution (answers whether the
    // target is reached) and the end of the fade, whose callbacks may change
    // any state.
    bool StepFade(float newTime, float frameDelta);
    void FinishFade();
    void StartFade(float duration, float from, float to, int32_t curve);
    void CompleteFade();
    void CallCallbacks(CallbackList& list);
    void NotifyContribution(float oldValue, float newValue);
    void SetEffectiveSoundVolume(float value);
    void PassSlavedTime();
    // The bulk loop wrap: after the first steps, the remaining lengths at once.
    float WrapLoops(float t);

    // What the per-frame step of a playing controller reads, next to the
    // list links, so that the walk over every controller touches few cache
    // lines. Then what fading ones add, then the rest.
    uint32_t mFlags = 0;
    std::atomic<int32_t> mRefCount{0};
    float mLength = 0.0f;
    float mTime = 0.0f;
    float mEffectiveTime = 0.0f;
    float mTimeScale = 1.0f;
    Ptr<PlaybackController> mpParent;
    Ptr<PlaybackController> mpFirstChild;
    WeakPtr<Scene> mSceneRef;
    int32_t mLoops = 0;
    float mEffectiveContribution = 1.0f;
    float mContribution = 1.0f;
    float mActiveContribution = 0.0f;
    float mFadeStartTime = 0.0f;
    float mFadeClock = 0.0f;
    float mFadeDuration = 0.0f;
    float mFadeFrom = 0.0f;
    float mFadeTo = 0.0f;
    int32_t mFadeCurve = 0;
    Ptr<PlaybackController> mpNextSibling;
    float mEffectiveSoundVolume = 1.0f;
    int32_t mPriority = 0;
    Symbol mName;
    float mAdditiveMix = 1.0f;
    float mSoundVolume = 1.0f;
    LockedResourceArray mHeldHandles;
    CallbackList mEndCallbacks;
    CallbackList mStopCallbacks;
    CallbackList mPlayStateCallbacks;
    CallbackList mFadeCallbacks;
    LinkedList<AnimationMixerValueInfo, 1> mContributionListeners;
};

inline void PtrModifyRefCount(PlaybackController* controller, int delta) {
    controller->ModifyRefCount(delta);
}

// A delegate on a member function of a controller taking a controller; it
// holds one reference on its controller for as long as it exists. A function
// that needs the controller's address adjusted (one of a class holding the
// controller behind another base) is called on the adjusted object. Equal to
// the plain member delegate of the same function, so RemoveMethod finds it.
FunctionBase* MakePlaybackControllerDelegate(PlaybackController* controller,
                                             void (PlaybackController::*method)(PlaybackController*));

QV_META_TYPE_NAME(PlaybackController, "class PlaybackController");
template <>
struct MetaType<PlaybackController> {
    static void RegisterMetaClass(MetaClassDescription* description);
};
