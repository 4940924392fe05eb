// WalkAnimator: the per-agent object that turns an agent's settings and
// movement into layered animation: the idle, blend-idle, face-idle, eye,
// talk, overlay and forward layers, the three locomotion modes' controllers
// and players, the look-at node, target and shadow agents and the look-at
// pose cache. Every animator is in one engine-wide list in construction
// order; each mirrors the keys of its agent's property set through key
// callbacks (the keys: animation/walk/walkanimatornames.h).
#pragma once

#include <cstdint>
#include <vector>

#include "gameengine/animation/chore/animorchore.h"
#include "gameengine/animation/mixer/playbackcontroller.h"
#include "gameengine/animation/blend/blendgraph.h"
#include "gameengine/animation/blend/walkmodeplayer.h"
#include "gameengine/core/handles/handle.h"
#include "gameengine/core/containers/linkedlist.h"
#include "gameengine/core/handles/ptr.h"
#include "gameengine/core/math/quaternion.h"
#include "gameengine/core/base/string.h"
#include "gameengine/core/math/vector.h"
#include "gameengine/meta/system/callbacks/callbacklist.h"
#include "gameengine/meta/system/containers/dcarray.h"
#include "gameengine/meta/system/containers/map.h"
#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/system/description/metatype.h"
#include "gameengine/meta/system/containers/set.h"
#include "gameengine/meta/system/types/trange.h"
#include "gameengine/scene/world/walk/walkboxes.h"

class Agent;
class Animation;
class Chore;
class ChoreResource;
class AnimationValueInterfaceBase;
class PropertySet;
class ResourceConcreteLocation;
class Skeleton;
struct SkeletonPoseBuffer;
using SkeletonPoseResult = SkeletonPoseBuffer;

// One element of a blend-graph transition: 0 start, 1 loop, 2 stop.
struct BGMTransitionEntry {
    enum Kind : int32_t { eStart = 0, eLoop = 1, eStop = 2 };
    int32_t mKind = eStart;
    Handle<Chore> mhChore;
};

QV_META_TYPE_NAME(BGMTransitionEntry, "struct BGMTransitionEntry");
QV_META_DECLARE_TYPE(BGMTransitionEntry);
QV_DECLARE_CONTAINER(DCArray<BGMTransitionEntry>);

class BGM_HeadTurn_Value;

// Main thread only. Object data of the agent's node under the empty name.
class WalkAnimator : public ListNode<WalkAnimator, 0> {
public:
    using WalkAnimatorList = LinkedList<WalkAnimator, 0>;

    // Mode numbers.
    enum Mode : int32_t { eMode_Freewalk = 2, eMode_Strafe = 3, eMode_Pathing = 4 };

    // Mode-request bits of mFlags (the transition bits 0x1 to 0x80 are the
    // transitions').
    enum : uint32_t {
        eFlag_TransitionPlaying = 0x1,
        eFlag_SwitchPending = 0x100,
        eFlag_Unused = 0x200,
        eFlag_StrafeSwitchPending = 0x400,
        eFlag_EnteringFreewalk = 0x800,
        eFlag_EnteringPathing = 0x1000,
        eFlag_EnteringStrafe = 0x2000,
        eFlag_EndingPathing = 0x4000,
        eFlag_FromFreewalk = 0x8000,
        eFlag_FromPathing = 0x10000,
        eFlag_FromStrafe = 0x20000,
        eFlag_ModeRequests = 0x3FF00,
    };

    // Layer priorities.
    static constexpr int32_t kIdlePriority = -1000;
    static constexpr int32_t kBlendIdlePriority = -1001;
    static constexpr int32_t kTalkPriority = 10000;
    static constexpr int32_t kOverlayChorePriority = -540;
    static constexpr float kDegreesToRadians = 0.017453292f;
    static constexpr float kDefaultTalkFadeTime = 0.1f;

    // A test double's entry (the engine sets none). The walk animator calls
    // the blend-graph player of a mode controller (BlendGraphManagerInst:
    // finding, making and removing it, a manager's idle and head-turn
    // switch), the agent's path mover and mover (PathMover, Mover) and the
    // engine's preferences directly; each slot a test sets stands in for
    // that call, so its unit tests play a mode player double of their own.
    struct TestDoubles {
        WalkModePlayer* (*mpFindModePlayer)(PlaybackController* controller) = nullptr;
        bool (*mpEnsurePathMover)(Agent* agent) = nullptr;
        bool (*mpIsPathMoverActive)(Agent* agent) = nullptr;
        bool (*mpGetManagerIdle)(const Handle<BlendGraphManager>& manager, bool load, AnimOrChore* idle) = nullptr;
        PropertySet* (*mpGetPreferences)() = nullptr;
        WalkModePlayer* (*mpCreateModePlayer)(const Handle<BlendGraphManager>& manager, Agent* agent,
                                              PlaybackController* controller, int32_t mode) = nullptr;
        void (*mpRemoveModePlayer)(PlaybackController* controller) = nullptr;
        bool (*mpManagerUsesHeadTurn)(const Handle<BlendGraphManager>& manager) = nullptr;
        void (*mpAgentCollision)(Agent* self, const Vector3* position, const Vector3* normal,
                                 Agent* other) = nullptr;
        void (*mpSetMoverFlags)(Agent* agent, uint32_t flags) = nullptr;
    };
    // Test double's entry: the engine never calls this; tests put the doubles above.
    static void SetTestDoubles(const TestDoubles& doubles);
    // Test double's entry: the engine never calls this; tests keep and put back the doubles.
    static const TestDoubles& GetTestDoubles();
    // The global preferences the walk animator reads: the engine's.
    static PropertySet* GetPreferences();

    WalkAnimator();
    WalkAnimator(const WalkAnimator&) = delete;
    // The description's copy: every member copied, the agent, controllers,
    // handles and handle lock shared (one more reference or lock each), the
    // layers' values copied unlocked; what the animator owns (the head-turn
    // animation, the look-at pose cache, the forward-animation callbacks)
    // starts empty. It joins no list, and its end stops, kills and unbinds
    // nothing of the original's.
    struct CopyTag {};
    WalkAnimator(const WalkAnimator& other, CopyTag);
    WalkAnimator& operator=(const WalkAnimator&) = delete;
    ~WalkAnimator();

    static WalkAnimatorList& GetList();
    static WalkAnimator* FindForAgent(Agent* agent);

    // ---- life cycle (walkanimator.cpp) ----------------------------------------

    // The module set-up: an agent inheriting the module file gets an
    // animator bound to it; with `preload` its resources are loaded.
    static void SetupAgent(Agent* agent, const Handle<PropertySet>& moduleProps, bool preload);
    // Binds the animator to the agent (null unbinds): the previous agent's
    // callbacks go, the new agent's keys are bound and replayed.
    void SetAgent(Agent* agent);
    // Specified with no engine user named.
    Agent* GetAgent() const { return mpAgent.get(); }
    // Loads the layers' and managers' resources with their dependents: true
    // only when every load answered 1.
    bool PreloadResources();
    void ResetMotion() { mbResetMotion = true; }
    float GetSpeedScale(int32_t mode);
    // Stops and lets go of every controller and the mode players on them.
    void KillAllControllers();

    // The module file, the preference callbacks, the script functions, the
    // set-up routine and the hidden-state hook.
    static void CreateModulePropFile(ResourceConcreteLocation* location);
    static void AddLookAtDefaults(PropertySet& set);
    static void RegisterPreferenceCallbacks();
    static void BindScriptFunctions();
    static void Install();
    // The process-wide switches and priorities back to their start values.
    // Test double's entry: the engine never calls this; tests start each case afresh.
    static void ResetGlobals();

    // ---- key callbacks (walkanimator.cpp) -------------------------------------

    void SetWalkBoxes(const Handle<WalkBoxes>& walkBoxes);
    void SetChoreAgentRemap(const Map<String, String>& remap);
    void SetFreewalkManager(const Handle<BlendGraphManager>& manager);
    void SetStrafeManager(const Handle<BlendGraphManager>& manager);
    void SetPathingManager(const Handle<BlendGraphManager>& manager);

    // ---- layers (walkanimatorlayers.cpp) -------------------------------------

    void SetIdle(const AnimOrChore& value);
    void SetFaceIdle(const AnimOrChore& value);
    void SetEyes(const AnimOrChore& value);
    void SetOverlay(const AnimOrChore& value);
    void SetForward(const AnimOrChore& value);
    void PlayBlendIdle(const AnimOrChore& value);
    void PlayStrafeBlendIdle(const AnimOrChore& value);
    void SetTalk(const AnimOrChore& value);
    void SetTalking(bool on);
    void PlayTalk(const AnimOrChore& value);
    void SetHidden(bool hidden);
    void OverrideForward(bool on);
    // Whether the agent's talking idle (the key the acting palettes and the
    // style idles write) names an animation or chore that loads.
    bool HasTalkAnimation();
    // Specified with no engine user named.
    bool HasTalkingIdle() { return HasTalkAnimation(); }
    void SetAnimationManagerNames(const Set<String>& names);
    // The hidden-state hook the agents call.
    static void OnAgentHiddenChanged(Agent* agent, bool hidden);
    static float GetTalkFadeTime();

    // ---- look-at support (walkanimatorlookat.cpp) -----------------------------

    void SetLookAtNodeOffset(const Vector3& offset);
    void SetLookAtTargetProperties(const Handle<PropertySet>& props);
    void SetShadowProperties(const Handle<PropertySet>& props);
    void StoreLookAtPose(const SkeletonPoseResult& pose);
    const SkeletonPoseResult* GetLookAtPose() const;
    void ClearLookAtPose() { mbLookAtPoseValid = false; }
    // Frees the cache where its layout is known.
    void FreeLookAtPose();

    // ---- modes (walkanimatormodes.cpp) ----------------------------------------

    static uint32_t GetModeSourceBit(int32_t mode);
    // Specified with no engine user named.
    void GetModeController(Ptr<PlaybackController>& out, int32_t mode) const;
    // Specified with no engine user named.
    void GetPathingController(Ptr<PlaybackController>& out) const { out = mpPathingController; }
    void GetModePlayer(WalkModePlayer*& out, int32_t mode) const;

    // Specified with no engine user named.
    void RequestPathingSwitch(int32_t source);
    void RequestFreewalkSwitch(int32_t source);
    void RequestStrafeSwitch(int32_t source);
    void EnterPathing(int32_t source);
    void EnterFreewalk(int32_t source);
    void EnterStrafe(int32_t source);
    void EndPathingAlone(int32_t source);
    void ClearPathingEntry() { mFlags &= ~0x39200u; }
    void ClearFreewalkEntry() { mFlags &= ~0x38900u; }
    void ClearStrafeEntry() { mFlags &= ~0x3A400u; }
    void ClearPathingEnd() { mFlags &= ~0x3C000u; }
    // Specified with no engine user named.
    void ClearModeRequests() { mFlags &= ~eFlag_ModeRequests; }

    // Specified with no engine user named.
    bool IsSwitchRequested() const { return mFlags & eFlag_SwitchPending; }
    // Specified with no engine user named.
    bool IsTraditionalSwitchPending() const { return (mFlags & eFlag_SwitchPending) && !mbOverTheShoulder; }
    // Specified with no engine user named.
    bool IsStrafeSwitchPending() const { return (mFlags & eFlag_StrafeSwitchPending) && mbOverTheShoulder; }
    // Specified with no engine user named.
    bool IsEnteringPathing() const { return mFlags & eFlag_EnteringPathing; }
    // Specified with no engine user named.
    bool IsEnteringFreewalk() const { return mFlags & eFlag_EnteringFreewalk; }
    // Specified with no engine user named.
    bool IsEnteringStrafe() const { return mFlags & eFlag_EnteringStrafe; }
    bool IsEndingPathing() const { return mFlags & eFlag_EndingPathing; }
    // Specified with no engine user named.
    bool IsFromFreewalk() const { return mFlags & eFlag_FromFreewalk; }
    // Specified with no engine user named.
    bool IsFromStrafe() const { return mFlags & eFlag_FromStrafe; }
    bool IsFromPathing() const { return mFlags & eFlag_FromPathing; }

    bool HasFreewalkManager() const { return !mhFreewalkManager.IsEmpty(); }
    bool HasStrafeManager() const { return !mhStrafeManager.IsEmpty(); }
    bool HasPathingManager() const { return !mhPathingManager.IsEmpty(); }

    bool CanStartPathing() const;
    bool CanStartFreewalk() const;
    bool CanStartStrafe() const;
    bool IsModeEngaged(int32_t mode) const;
    bool IsModeRunning(int32_t mode);

    bool IsModeTurningOrStarting(int32_t mode) const;
    bool IsModeLooping(int32_t mode) const;
    // Specified with no engine user named.
    bool IsModeInStopGraph(int32_t mode) const;
    // Specified with no engine user named.
    bool IsModeGraphStopping(int32_t mode) const;
    // Specified with no engine user named.
    int32_t GetModeGraphKind(int32_t mode) const;
    void ResetModePlayer(int32_t mode);
    // Specified with no engine user named.
    float GetMaxSteeringVelocity(int32_t mode) const;
    // Specified with no engine user named.
    float GetMinSteeringVelocity(int32_t mode) const;
    // Specified with no engine user named.
    bool IsPathingStopping(int32_t mode) const;
    bool IsFreewalkIdle() const;
    void PlayPathingStartAndLoop();
    void PlayPathingLoop();
    void PlayPathingTurnToFace();
    void RestartPathingPlayer();
    void SetOverTheShoulder(bool on);

    // ---- path following (walkanimatorpathing.cpp) -------------------------------

    // What the path and agent movers ask. The stop requests of path
    // following: the walk stop, the over-the-shoulder stop, the idle stop.
    enum StopKind : uint32_t { eStop_Walk = 0x1, eStop_OverTheShoulder = 0x2, eStop_Idle = 0x4 };
    // A transition or its target holds the agent (flags 0x1, 0x4).
    bool HasHoldBits() const { return (mFlags & 0x5u) != 0; }
    // While a start or turn-to-face graph of the engaged mode carries the
    // agent, the mover keeps it where the graph put it.
    bool HoldsTransform(int32_t mode) const;
    // Pathing hands the agent its final offset (pending offset under manual
    // steering): the root motion's translation is not added as well.
    bool SuppressRootTranslation(int32_t mode) const;
    // The mode steers the agent through its pending turn: the clips' root
    // rotation is not added as well.
    bool BlendsRootRotation(int32_t mode) const;
    // Distance per second the pathing mode walks.
    float GetPathingSpeed(int32_t mode);
    // The current locomotion mode is absent or idle.
    bool IsStanding() const { return IsFreewalkIdle(); }
    // Test double's entry: the engine never calls this; tests read the stop requests.
    uint32_t GetStopRequests() const { return mStopRequests; }
    bool IsStopRequested() const { return mStopRequests != 0; }
    // The stop of `kind` from the mode `source` (4: pathing). The walk stop
    // hands the agent to traditional freewalk, the over-the-shoulder stop to
    // strafe freewalk (entered at once when that style can start, else
    // asked for), each only in its own control mode and with its manager;
    // otherwise, and for the idle stop, the pathing graph plays its stop and
    // fades out. The request stays readable until the walk animator took it
    // up: pathing's end takes it up, a hand-over once the path mover no
    // longer walks.
    void RequestStop(uint32_t kind, int32_t source);
    // A freewalk style is being asked for or entered from pathing.
    bool IsHandingBack() const;
    // The stop requests go and pathing ends no more: a hand-over to freewalk
    // is taken back (pathing is entered again) and a pathing graph that was
    // stopping loops again.
    void CancelStop();
    // Pathing entered from `source` when it cannot be entered the normal way.
    void ForcePathingMode(int32_t source);
    // The pathing bits back: the first clears the entry and end requests,
    // the rest the stop requests, the steering hand-over and the player.
    void ResetPathingState(int32_t steps);
    // Gives the forward controller full contribution and the active state
    // for a sample, then restores both.
    struct ForwardSample {
        float mfContribution = 0.0f;
        bool mbActive = false;
    };
    ForwardSample BeginForwardSampling();
    void EndForwardSampling(const ForwardSample& saved);
    // After the mover wrote the node: onto the walk boxes when asked for.
    bool WantsMoverMoves() const { return mbSnapToWalkBoxes; }
    void OnMoverMoved() { SnapToWalkBoxes(); }

    // ---- speed, direction and lean (walkanimatorlocomotion.cpp) ---------------

    bool UpdateMode(float dt, int32_t mode);
    bool UpdateFreewalk(float dt);
    bool UpdateStrafe(float dt);
    bool UpdatePathing(float dt);
    bool CanSteerManually(const WalkModePlayer* player) const;
    static bool ShouldStartWalkGraph(const WalkModePlayer* player);
    void UpdateGraphStateHint(const WalkModePlayer* player);
    bool CanMove(float speed, float directionRadians, int32_t mode);
    void StepProceduralMotion(float directionDegrees, float speed, float scaledDt);
    void UpdateHeadTurn(float angle, float scaledDt);
    // Specified with no engine user named.
    float GetHeadTurnAngle() const { return mfHeadTurnAngle; }
    // Specified with no engine user named.
    float GetHeadTurnWeight() const { return mfHeadTurnWeight; }
    void FadeOutModeController(PlaybackController* controller, float dt);
    void FadeInModeController(PlaybackController* controller, float dt);

    // ---- per-frame passes (walkanimatorupdate.cpp) ------------------------------

    // The scaled delta of the agent: f x the global and the scene's time
    // scales, 0 when the scene is not active.
    float GetScaledDelta(float f) const;
    static void UpdateAllLocomotion(float f);
    void UpdateLocomotion(float f);
    static void UpdateAllLayers(float f);
    void UpdateLayers(float f);
    // The frame slots "6.16" and "6.21" run both passes.
    static void InstallFrameSteps();

    // ---- transitions (walkanimatortransitions.cpp) -----------------------------

    void TransitionBGM(Ptr<PlaybackController>& out, const DCArray<BGMTransitionEntry>& sequence,
                       const Handle<BlendGraphManager>& freewalkManager, float time);
    void StartTopLevelTransition(const DCArray<BGMTransitionEntry>& sequence, float time, int32_t priority);
    void PlayNonLoopingSequence(Ptr<PlaybackController>& parent, const DCArray<BGMTransitionEntry>& sequence,
                                float time, int32_t priority);
    void PlayLoopingSequence(Ptr<PlaybackController>& parent, const DCArray<BGMTransitionEntry>& sequence);
    void DeferTransition(const DCArray<BGMTransitionEntry>& sequence, float time);
    void SetTransitionTarget(const Vector3& pos);
    void ApplyTransitionTarget(Vector3& out, const Vector3& proposed, float dt);
    // Specified with no engine user named.
    bool IsMovingToTransitionTarget() const;
    // Specified with no engine user named.
    float GetTransitionTimeLeft() const;
    bool CanTakeTransition(int32_t mode) const;
    // The walk graphs are on and the player of the mode's controller (kind
    // 2, 3 or 4) is running: its walk state is not "Inactive".
    bool IsBlendGraphActive(int32_t kind) const;
    void OnTransitionFadedIn(PlaybackController* controller);
    void OnTransitionStopped(PlaybackController* controller);
    void OnTransitionIntroStopped(PlaybackController* controller);
    static void KillControllerFamily(Ptr<PlaybackController>& controller);
    // The controllers a newer transition replaced (with the controller that
    // replaced them) and the loops waiting for their intro (with the intro).
    struct RetiringTransition {
        Ptr<PlaybackController> mpController;
        PlaybackController* mpReplacedBy = nullptr;
    };
    static std::vector<RetiringTransition>& GetRetiringTransitions();
    // The window of a chore's track for `agentName`: true samples set the
    // start, false ones the end; false when the chore has no such track.
    static bool ReadTransitionWindow(Chore* chore, const String& agentName, float* start, float* end);
    // AgentTransitionBGM, AgentSetBGMTransitionTarget, AgentBGMActive.
    static bool BindTransitionScriptFunctions();

    // ---- position constraint (walkanimatorconstrain.cpp) ----------------------

    void ConstrainPosition(Vector3& out, const Vector3& proposed, float dt);
    void ClampToWalkBoxes(Vector3& out, const Vector3& proposed, int32_t mode);
    void SnapToWalkBoxes();
    // The agent's walk boxes: its key's loaded handle, else the scene's.
    WalkBoxes* GetAgentWalkBoxes() const;
    Vector3 GetForwardAnimVelocity();
    Vector3 GetWalkVelocity() const { return Vector3(0.0f, 0.0f, mfWalkSpeedMultiplier); }
    Vector3 GetRunVelocity() const { return Vector3(0.0f, 0.0f, mfRunSpeedMultiplier); }
    // The agent named like this one with "_shadow" appended, in its scene
    // only; null without one. The shadow's set-up and hiding look it up.
    void FindShadowAgent(Ptr<Agent>& out) const;

    // ---- process-wide state ----------------------------------------------------

    static bool sbIdleLayersLowPriority;
    // The walk-animator preference flag (app/prefs/preferenceflags.h), read when
    // the idle key changes.
    static bool& sbKeepBlendIdleOnIdleChange;
    static bool sbForwardMotionEnabled;
    // 0x1: face-idle chores at -1001; 0x2: the eye controller at sEyePriority.
    static uint32_t sPriorityScheme;
    static int32_t sForwardPriority;
    static int32_t sEyePriority;

    // ---- members, in declaration order ----------------------------------------

    CallbackList mForwardAnimationCallbacks;
    Ptr<Agent> mpAgent;
    Ptr<PlaybackController> mpIdleController;
    Ptr<PlaybackController> mpBlendIdleController;
    Ptr<PlaybackController> mpStrafeBlendIdleController;
    Ptr<PlaybackController> mpTopLevelController;
    Ptr<PlaybackController> mpFaceIdleController;
    Ptr<PlaybackController> mpEyeController;
    Ptr<PlaybackController> mpTalkController;
    Ptr<PlaybackController> mpOverlayController;
    AnimOrChore mIdleAnimOrChore;
    AnimOrChore mBlendIdleAnimOrChore;
    AnimOrChore mStrafeBlendIdleAnimOrChore;
    AnimOrChore mFaceIdleAnimOrChore;
    AnimOrChore mForwardAnimOrChore;
    AnimOrChore mEyeAnimOrChore;
    AnimOrChore mTalkAnimOrChore;
    AnimOrChore mOverlayAnimOrChore;
    Animation* mpForwardAnimation = nullptr;
    Ptr<PlaybackController> mpForwardController;
    AnimationValueInterfaceBase* mpForwardRootValue = nullptr;  // not owned
    Handle<BlendGraphManager> mhFreewalkManager;
    Handle<BlendGraphManager> mhStrafeManager;
    Handle<BlendGraphManager> mhPendingFreewalkManager;
    Handle<BlendGraphManager> mhPathingManager;
    Ptr<PlaybackController> mpFreewalkController;
    Ptr<PlaybackController> mpStrafeController;
    Ptr<PlaybackController> mpPathingController;
    Ptr<PlaybackController> mpHeadTurnController;
    Animation* mpHeadTurnAnimation = nullptr;  // owned
    HandleLock<WalkBoxes> mhWalkBoxes;
    bool mbResetMotion = false;
    Vector3 mPrevPos;
    Quaternion mPrevQuat;
    bool mbForwardEnabled = true;
    float mfForwardMaxSpeed = 1000000.0f;
    bool mbBlendFades = true;
    bool mbSavedForwardActive = false;
    float mfSavedForwardContribution = 0.0f;
    bool mbClampForwardRate = false;
    float mfMinForwardRate = 1.0f;
    float mfPathSpeedScale = 1.0f;
    float mfPathMoverDistance = 1.5f;
    float mfPathMoverDivisor = 0.25f;
    float mfPathMoverLimit = 12.5f;
    bool mbLookAtPoseValid = false;
    TRange<float> mIdleScaleRange{0.0f, 0.0f};
    float mfForwardFadeInTime = 0.1f;
    float mfLayerFadeTime = 0.1f;
    Map<String, String> mChoreAgentRemap;
    bool mbReplayingCallbacks = false;
    float mIdleForceStart = -1.0f;
    struct LookAtPoseCache;
    LookAtPoseCache* mpLookAtPose = nullptr;  // owned
    float mfWalkSpeedMultiplier = 1.0805025f;
    float mfRunSpeedMultiplier = 3.0f;
    float mfMotionAcceleration = 1.0f;
    float mfMotionDeceleration = 1.0f;
    bool mbManualSteering = true;
    float mfMaxTurnRate = 9.424778f;
    float mfLeanDecayMax = 300.0f;
    float mfLeanDecayMin = 200.0f;
    float mfLastSpeed = 0.0f;
    float mfModeFadeInTime = 0.1f;
    float mfModeFadeOutTime = 0.5f;
    float mfProceduralSpeed = 0.0f;
    Vector3 mProceduralDirection;
    float mfIdleFadeTime = 0.5f;
    Quaternion mSteeringRotation;
    Vector3 mProceduralDisplacement;
    uint32_t mSteeringFlags = 0;
    bool mbUseNewWalkAnimator = false;
    bool mbModeFadingOut = false;
    float mfModeFadeOutElapsed = 0.0f;
    float mfHeadTurnAngle = 0.0f;
    float mfHeadTurnMaxAngle = 45.0f;
    float mfHeadTurnRate = 100.0f;
    float mfHeadTurnWeight = 0.0f;
    float mfHeadTurnFadeTime = 0.5f;
    bool mbIdleFadingIn = false;
    float mfIdleFadeElapsed = 0.0f;
    int32_t mGraphStateHint = 0;
    int32_t mStillFrames = 10;
    int32_t mHeadTurnActive = 0;
    float mfHeadTurnLastInput = 0.0f;
    BGM_HeadTurn_Value* mpHeadTurnValue = nullptr;  // owned; plays in the head-turn animation's mixer
    bool mbHeadTurnEnabled = false;
    uint32_t mFlags = 0;
    // The deferred transition.
    DCArray<BGMTransitionEntry> mPendingTransitions;
    float mfPendingTransitionTime = 0.0f;
    Vector3 mTransitionTargetPos;
    float mfTransitionWindowStart = -1.0f;
    float mfTransitionWindowEnd = -1.0f;
    bool mbClampToWalkBoxes = false;
    float mfWallSlideAngle = 0.34906587f;
    bool mbOffWalkBoxes = false;
    float mfWallHeading = 0.0f;
    int32_t mMaxStillFrames = 10;
    bool mbUseRunSpeed = false;
    bool mbPathingEnabled = false;
    bool mbAlwaysSteer = false;
    bool mbOverTheShoulder = false;
    float mfForwardFactorTime = 0.2f;
    bool mbSnapToWalkBoxes = false;
    // The IK suspension flag: while set, the particle IK weights fade out.
    bool mbSuspendIK = false;
    // The chore the last transition generated.
    HandleBase mhTransitionChore;
    // Path following: the steering look-ahead (the target lies half this far
    // ahead) and its second factor; the stop requests (StopKind bits).
    float mfSteeringLookAhead = 1.0f;
    float mfSteeringLookAheadFactor = 1.0f;
    uint32_t mStopRequests = 0;
    // The settings known by their values alone (walkanimatornames.h), in
    // their tables' order; the angles in radians.
    float mValueAngles[4] = {};
    float mValueFloats[16] = {};
    bool mValueSwitches[5] = {};
    int32_t mValueIntegers[4] = {};

    // Stored members' operations.
    static int32_t MetaOperation_PreloadDependentResources(void* object, MetaClassDescription* d,
                                                           MetaMemberDescription* m, void* userData);
    static int32_t MetaOperation_CollectHandles(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                                void* userData);

private:
    // The calls into the blend-graph players and the movers (a test double
    // stands in for each one set).
    static WalkModePlayer* FindModePlayer(PlaybackController* controller);
    static WalkModePlayer* CreateModePlayer(const Handle<BlendGraphManager>& manager, Agent* agent,
                                            PlaybackController* controller, int32_t mode);
    static void RemoveModePlayer(PlaybackController* controller);
    static bool GetManagerIdle(const Handle<BlendGraphManager>& manager, bool load, AnimOrChore* idle);
    static bool ManagerUsesHeadTurn(const Handle<BlendGraphManager>& manager);
    // Specified with no engine user named. The path-mover step of RequestPathingSwitch.
    static bool EnsurePathMover(Agent* agent);
    static bool IsPathMoverActive(Agent* agent);
    static bool GetPathMoverScale(Agent* agent, float* scale);
    static bool MoverHasPendingMove(Agent* agent);
    static void SetMoverFlags(Agent* agent, uint32_t flags);
    using AgentCollisionHandler = void (*)(Agent* self, const Vector3* position, const Vector3* normal, Agent* other);
    static AgentCollisionHandler GetAgentCollisionHandler();

    // The layers' common start (walkanimatorlayers.cpp).
    struct LayerSpec;
    // Steps 1 to 8 of a layer's start; true when a controller was made.
    bool StartLayer(const LayerSpec& spec, const AnimOrChore& value, AnimOrChore& member,
                    Ptr<PlaybackController>& controller);
    // Steps 1 and 2: true when the controller already plays what the value
    // names; otherwise the controller is killed and the member let go.
    static bool KeepsPlaying(const AnimOrChore& value, AnimOrChore& member, Ptr<PlaybackController>& controller);
    // The blend idle of the current mode restarted with its manager's idle.
    void RestartBlendIdle();
    void StartController(const LayerSpec& spec, AnimOrChore& member, Ptr<PlaybackController>& controller);
    void BindKeys(PropertySet* props);
    // The resource a value names: the animation's name, else the chore's.
    static Symbol NameOf(const AnimOrChore& value);
    static bool CanLoad(const AnimOrChore& value);
    void ReplayCallbacks();
    // The three manager keys' shared steps (walkanimatormanagers.cpp).
    void SetModeManager(int32_t mode, const Handle<BlendGraphManager>& manager);
    void CreateHeadTurn(PlaybackController* parent);
    // The head-turn controller stopped: its blend-graph instance and the
    // callbacks aimed at this animator go.
    void OnHeadTurnStopped(PlaybackController* controller);
    // The common state machine of the two freewalk updates.
    void RunModeStateMachine(WalkModePlayer* player, PlaybackController* controller,
                             PlaybackController* blendIdle, int32_t mode, float speed, float dirRad, float g,
                             float dt, bool strafe);
    void ApplyPendingManager();
    // Kills the transition controllers this animator made, the retired ones
    // included, and takes its callbacks off them.
    void ReleaseTransitions();
    void StartChoreUnder(Chore* chore, PlaybackController* controller, int32_t priority);
    PlaybackController* ModeController(int32_t mode) const;
    WalkModePlayer* ModePlayer(int32_t mode) const;

    bool mbCopy = false;
};

// The type functions of the description: made empty; a copy is the
// description's copy above.
struct WalkAnimatorTypeFunctions {
    static void CopyConstruct(void* to, const void* from) {
        new (to) WalkAnimator(*static_cast<const WalkAnimator*>(from), WalkAnimator::CopyTag{});
    }
    static constexpr MetaTypeFunctions kTable{
        &MetaTypeFunctionsOf<WalkAnimator>::New,       &MetaTypeFunctionsOf<WalkAnimator>::Delete,
        &MetaTypeFunctionsOf<WalkAnimator>::Construct, &CopyConstruct,
        &MetaTypeFunctionsOf<WalkAnimator>::Destroy,   nullptr};
};

QV_META_TYPE_NAME(WalkAnimator, "class WalkAnimator");
QV_META_DECLARE_TYPE(WalkAnimator);
