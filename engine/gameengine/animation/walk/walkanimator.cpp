// The walk animator's life cycle: the engine-wide list, the module set-up
// and preload, binding an agent's keys, the plain key setters, the module
// file, the preference callbacks, the script functions (priorities, the
// forward switch, running, the previous position) and the stored members'
// operations.
#include "gameengine/animation/walk/walkanimator.h"

#include <lua.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <type_traits>
#include <utility>

#include "gameengine/animation/blend/blendgraphmanagerinst.h"
#include "gameengine/animation/chore/choreinst.h"
#include "gameengine/animation/walk/mover.h"
#include "gameengine/animation/walk/pathmover.h"
#include "gameengine/animation/values/lookatconstraint.h"
#include "gameengine/animation/walk/walkanimatornames.h"
#include "gameengine/app/tools/defaultmodulefiles.h"
#include "gameengine/app/services/enginesteps.h"
#include "gameengine/app/shell/gameengine.h"
#include "gameengine/app/tunables/globalprefsobject.h"
#include "gameengine/app/prefs/preferenceflags.h"
#include "gameengine/core/log/log.h"
#include "gameengine/meta/resources/handlecollector.h"
#include "gameengine/meta/system/types/metamath.h"
#include "gameengine/meta/hosted/node.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/resource/tree/resourcelocation.h"
#include "gameengine/scene/world/agents/agent.h"
#include "gameengine/scene/world/agents/agentmodules.h"
#include "gameengine/script/runtime/functions/scriptcall.h"
#include "gameengine/script/runtime/functions/scriptfunctionlist.h"
#include "gameengine/script/runtime/scriptmanager.h"

namespace K = WalkAnimatorKeys;

// Holds the preference's current value. RegisterPreferenceCallbacks seeds it once from the
// preferences, and IdleLayersLowPriorityChanged rewrites it on later changes, so readers can use
// the static without looking the key up again.
bool WalkAnimator::sbIdleLayersLowPriority = false;
// This is a reference, not a second flag: it is bound to PreferenceFlags::gWalkAnimator for the
// whole run. A write through either name shows in the other, so ResetGlobals clears the preference
// flag as well.
bool& WalkAnimator::sbKeepBlendIdleOnIdleChange = PreferenceFlags::gWalkAnimator;
bool WalkAnimator::sbForwardMotionEnabled = true;
// A bit mask. Both script priority functions OR in 0x3, and within this file nothing but
// ResetGlobals takes the bits away again.
uint32_t WalkAnimator::sPriorityScheme = 0;
// The forward and eye priorities change as a pair, with the eye layer one above the forward layer:
// -599 and -598 here, -549 and -548 after WalkAnimatorUsePrioritiesVer2. ResetGlobals repeats
// these starting numbers, so a change here has to be made there too.
int32_t WalkAnimator::sForwardPriority = -599;
int32_t WalkAnimator::sEyePriority = -598;

namespace {

// Each entry is a function pointer that stands in for a real service when it is set; the wrappers
// further down test their entry on every call and go to the real service when it is null.
WalkAnimator::TestDoubles gDoubles;
// What the initialization slot held before the walk animator took it.
EngineStepFunction gPreviousInitStep = nullptr;
// The object the preference callback is registered for.
char gPreferenceTarget;

// A key callback that calls `Setter` with the value only when it is of T's
// type: a key holding another type is never read as T.
template <class T, void (WalkAnimator::*Setter)(const T&)>
void CallSetter(void* object, const T* value) {
    (static_cast<WalkAnimator*>(object)->*Setter)(*value);
}
// Despite the parameter's name, Setter is a pointer to a data member, not to a method. The
// callback just overwrites the bool and nothing reacts at that moment; the new value counts when
// the member is next read. Keys whose change needs work done go through CallBoolMethod instead.
template <bool (WalkAnimator::*Setter)>
void CallBoolSetter(void* object, const bool* value) {
    // The member access binds tighter than the assignment, so this assigns to the selected member
    // of the animator.
    static_cast<WalkAnimator*>(object)->*Setter = *value;
}
// The bool counterpart of CallSetter: SetTalking and SetOverTheShoulder take their argument by
// value, so their type does not fit CallSetter's const reference parameter.
template <void (WalkAnimator::*Setter)(bool)>
void CallBoolMethod(void* object, const bool* value) {
    (static_cast<WalkAnimator*>(object)->*Setter)(*value);
}
// The member is a template argument rather than a runtime one, so each bound member gets its own
// plain function with the two-argument signature that PrefsKeyCallback takes. No closure or extra
// state has to be kept beside the callback.
template <class T, T WalkAnimator::*Member>
void Store(void* object, const T* value) {
    static_cast<WalkAnimator*>(object)->*Member = *value;
}
// Property files give these angles in degrees while the member holds radians, so the conversion
// happens once, on the way in. The module default of 700 for the turn rate is stored as about
// 12.22, and the wall slide angle of 20 as about 0.349.
template <float WalkAnimator::*Member>
void StoreRadians(void* object, const float* value) {
    static_cast<WalkAnimator*>(object)->*Member = *value * WalkAnimator::kDegreesToRadians;
}

// Every key of the animator is registered through here with the animator itself as the callback's
// object. SetAgent depends on that: it removes the callbacks by that same pointer. The pointer
// travels as void* and is cast straight back to WalkAnimator*, so pass the animator, not one of
// its bases.
template <class T>
void Bind(PropertySet* props, WalkAnimator* animator, Symbol key, void (*call)(void*, const T*)) {
    props->AddKeyCallback(key, new PrefsKeyCallback<T>(animator, call));
}

// The idle force start key is bound twice, for float and for int32_t, because a callback runs for
// values of its own type only. This one lets a file that holds the integer 3 set the float member
// to 3.0 instead of being ignored.
void StoreForceStartInteger(void* object, const int32_t* value) {
    static_cast<WalkAnimator*>(object)->mIdleForceStart = float(*value);
}

// The settings known by their values alone: element I of a member array,
// the angles converted to radians.
template <class T, auto Member, size_t I>
void StoreElement(void* object, const T* value) {
    (static_cast<WalkAnimator*>(object)->*Member)[I] = *value;
}
template <size_t I>
void StoreAngleElement(void* object, const float* value) {
    static_cast<WalkAnimator*>(object)->mValueAngles[I] = *value * WalkAnimator::kDegreesToRadians;
}
template <class T, auto Member, size_t... I>
void BindElements(PropertySet* props, WalkAnimator* animator, const Symbol* keys, std::index_sequence<I...>) {
    (Bind<T>(props, animator, keys[I], &StoreElement<T, Member, I>), ...);
}
// The same expansion as BindElements, kept apart because the angles need StoreAngleElement's
// conversion and have a fixed key table and type.
template <size_t... I>
void BindAngles(PropertySet* props, WalkAnimator* animator, std::index_sequence<I...>) {
    (Bind<float>(props, animator, K::kValueAngles[I], &StoreAngleElement<I>), ...);
}
// The indices come from the length of the key tables, not of the member arrays. A table longer
// than its array would have callbacks write past the array's end, and a shorter one would leave
// elements without a key, so these checks stop the build when one side is changed without the
// other.
static_assert(std::size(K::kValueAngles) == std::extent_v<decltype(WalkAnimator::mValueAngles)>);
static_assert(std::size(K::kValueFloats) == std::extent_v<decltype(WalkAnimator::mValueFloats)>);
static_assert(std::size(K::kValueSwitches) == std::extent_v<decltype(WalkAnimator::mValueSwitches)>);
static_assert(std::size(K::kValueIntegers) == std::extent_v<decltype(WalkAnimator::mValueIntegers)>);
// Binds the four tables in turn: angles, floats, switches and integers. The index sequence passed
// to each call is what makes the helpers expand once per key; for a table of three keys it carries
// 0, 1, 2 and yields three Bind calls.
void BindValueSettings(PropertySet* props, WalkAnimator* animator) {
    BindAngles(props, animator, std::make_index_sequence<std::size(K::kValueAngles)>());
    BindElements<float, &WalkAnimator::mValueFloats>(props, animator, K::kValueFloats,
                                                     std::make_index_sequence<std::size(K::kValueFloats)>());
    BindElements<bool, &WalkAnimator::mValueSwitches>(
        props, animator, K::kValueSwitches, std::make_index_sequence<std::size(K::kValueSwitches)>());
    BindElements<int32_t, &WalkAnimator::mValueIntegers>(
        props, animator, K::kValueIntegers, std::make_index_sequence<std::size(K::kValueIntegers)>());
}


// The object pointer is ignored because the setting is engine-wide. It is merely the address under
// which the callback is registered and later removed.
void IdleLayersLowPriorityChanged(void*, const bool* value) { WalkAnimator::sbIdleLayersLowPriority = *value; }

void InitializeStep() {
    // Installing took over a slot that may already have held a step, so that step is run first and
    // the walk animator's work is added after it. Dropping this call would silently cut the
    // earlier step out of the initialization phase.
    if (gPreviousInitStep) gPreviousInitStep();
    WalkAnimator::RegisterPreferenceCallbacks();
}

// A chore with a blocking track became active on the agent: its movement
// is the chore's, not walking.
void ResetMotionOf(Agent* agent) {
    // An agent without a walk animator, or a null one, is simply passed over, because FindForAgent
    // answers null for both.
    if (WalkAnimator* animator = WalkAnimator::FindForAgent(agent)) animator->ResetMotion();
}

void SetupRoutine(Agent* agent, const Handle<PropertySet>& moduleProps) {
    // The registry always asks for the preload.
    WalkAnimator::SetupAgent(agent, moduleProps, true);
}

int32_t LoadDependents(void* value, MetaClassDescription* type) {
    return Meta::PerformOperation(value, type, nullptr, MetaOperation_LoadDependentResources, nullptr);
}

// WalkAnimatorUseCurrentPriorities(...): both scheme bits; the arguments
// come back unchanged.
int luaWalkAnimatorUseCurrentPriorities(lua_State* L) {
    // Unlike WalkAnimatorUsePrioritiesVer2, this sets the bits and leaves the layer priorities as
    // they are.
    WalkAnimator::sPriorityScheme |= 0x3u;
    return lua_gettop(L);
}

// WalkAnimatorUsePrioritiesVer2([on]): both scheme bits; without an argument
// or with true the forward and eye layers play at -549 and -548 and walk
// graphs set up later at -549, with false (or a given nil) at -599, -598 and
// -599.
int luaWalkAnimatorUsePrioritiesVer2(lua_State* L) {
    // Leaving the argument out means on, but an explicit nil counts as an argument and reads as
    // false. The value has to be taken before the stack is cleared on the next line.
    const bool on = lua_gettop(L) < 1 || lua_toboolean(L, 1);
    lua_settop(L, 0);
    WalkAnimator::sPriorityScheme |= 0x3u;
    WalkAnimator::sForwardPriority = on ? -549 : -599;
    WalkAnimator::sEyePriority = on ? -548 : -598;
    // Walk graphs share the forward layer's number, so the three settings are moved together to
    // keep the layers' relative order the same under both schemes.
    BlendGraphManagerInst::SetWalkGraphPriority(on ? -549 : -599);
    return 0;
}

// EnableWalkAnimator1(on): whether the forward layer may follow the agents'
// motion (false fades every forward layer out).
int luaEnableWalkAnimator1(lua_State* L) {
    // Here a missing argument means off, the opposite of WalkAnimatorUsePrioritiesVer2.
    const bool on = lua_gettop(L) >= 1 && lua_toboolean(L, 1);
    lua_settop(L, 0);
    WalkAnimator::sbForwardMotionEnabled = on;
    return 0;
}

// The walk animator of the agent argument; a log line names the function
// when there is none.
WalkAnimator* AnimatorArg(lua_State* L, const char* function) {
    // Does not touch the stack, so callers can still read their remaining arguments afterwards. A
    // missing argument, an unknown agent and an agent without an animator all end in the same null
    // result and log line, and the callers carry on without raising a script error.
    Agent* agent = lua_gettop(L) >= 1 ? ScriptGetAgentArg(L, 1) : nullptr;
    WalkAnimator* animator = WalkAnimator::FindForAgent(agent);
    if (!animator) EngineLog("walkanimator", "%s: the agent has no walk animator", function);
    return animator;
}

// AgentSetRunning(agent, on): the agent walks at its run speeds.
int luaAgentSetRunning(lua_State* L) {
    WalkAnimator* animator = AnimatorArg(L, "AgentSetRunning");
    const bool on = lua_gettop(L) >= 2 && lua_toboolean(L, 2);
    lua_settop(L, 0);
    // The flag takes effect where speeds are asked for: GetSpeedScale picks the blend graph's run
    // scale over its walk scale while it is set.
    if (animator) animator->mbUseRunSpeed = on;
    return 0;
}

// AgentSetWalkAnimatorPrevPos(agent, position): where the next layer update
// measures the agent's motion from; a position not readable as a vector is
// the origin.
int luaAgentSetWalkAnimatorPrevPos(lua_State* L) {
    WalkAnimator* animator = AnimatorArg(L, "AgentSetWalkAnimatorPrevPos");
    Vector3 position(0.0f, 0.0f, 0.0f);
    // The position must be read before the stack is cleared below, as the vector argument lives
    // there.
    const bool given = lua_gettop(L) >= 2 && ScriptManager::GetVector3(L, 2, position);
    lua_settop(L, 0);
    if (!given) {
        EngineLog("walkanimator", "AgentSetWalkAnimatorPrevPos: the position is not a vector");
        // A failed read may have left something in the variable, so it is put back to the origin.
        // The animator's previous position is still overwritten in that case.
        position = Vector3(0.0f, 0.0f, 0.0f);
    }
    if (animator) animator->mPrevPos = position;
    return 0;
}

// The controller as its script object; nil without one.
int PushController(lua_State* L, PlaybackController* controller) {
    // Clearing the arguments first leaves the controller as the single value on the stack,
    // matching the result count of 1.
    lua_settop(L, 0);
    ScriptManager::PushValue(L, controller, GetMetaClassDescription<PlaybackController>());
    return 1;
}

// A controller getter's agent argument: null when there is no such agent, in
// which case the getter answers no value at all.
Agent* ControllerGetterAgent(lua_State* L, const char* function) {
    // The stack is cleared here on failure only; on success the caller goes on to PushController,
    // which clears it. The null return lets scripts tell a missing agent, which gives no result,
    // from an agent without a controller, which gives nil.
    Agent* agent = lua_gettop(L) >= 1 ? ScriptGetAgentArg(L, 1) : nullptr;
    if (!agent) {
        EngineLog("walkanimator", "%s: no such agent", function);
        lua_settop(L, 0);
    }
    return agent;
}

// AgentGetWalkAnimatorIdleController(agent): the idle layer's controller, nil
// without a walk animator or an idle playing, no value without the agent.
int luaAgentGetWalkAnimatorIdleController(lua_State* L) {
    Agent* agent = ControllerGetterAgent(L, "AgentGetWalkAnimatorIdleController");
    if (!agent) return 0;
    WalkAnimator* animator = WalkAnimator::FindForAgent(agent);
    return PushController(L, animator ? animator->mpIdleController.get() : nullptr);
}

// AgentGetWalkAnimatorForwardController(agent): the forward layer's controller, nil
// without a walk animator or a forward layer, no value without the agent.
int luaAgentGetWalkAnimatorForwardController(lua_State* L) {
    Agent* agent = ControllerGetterAgent(L, "AgentGetWalkAnimatorForwardController");
    if (!agent) return 0;
    WalkAnimator* animator = WalkAnimator::FindForAgent(agent);
    return PushController(L, animator ? animator->mpForwardController.get() : nullptr);
}

}  // namespace

// Replaces the whole set at once, so an entry the caller leaves null goes back to the real service
// even if an earlier call had set it.
void WalkAnimator::SetTestDoubles(const TestDoubles& doubles) { gDoubles = doubles; }
const WalkAnimator::TestDoubles& WalkAnimator::GetTestDoubles() { return gDoubles; }
PropertySet* WalkAnimator::GetPreferences() {
    return gDoubles.mpGetPreferences ? gDoubles.mpGetPreferences() : GameEngine::GetPreferencesObject();
}

// ---- the blend-graph players and the movers -------------------------------------------------

WalkModePlayer* WalkAnimator::FindModePlayer(PlaybackController* controller) {
    if (!controller) return nullptr;
    return gDoubles.mpFindModePlayer ? gDoubles.mpFindModePlayer(controller) : BlendGraphManagerInst::Find(controller);
}

WalkModePlayer* WalkAnimator::CreateModePlayer(const Handle<BlendGraphManager>& manager, Agent* agent,
                                               PlaybackController* controller, int32_t mode) {
    return gDoubles.mpCreateModePlayer ? gDoubles.mpCreateModePlayer(manager, agent, controller, mode)
                                       : BlendGraphManagerInst::Create(manager, agent, controller, mode);
}

void WalkAnimator::RemoveModePlayer(PlaybackController* controller) {
    gDoubles.mpRemoveModePlayer ? gDoubles.mpRemoveModePlayer(controller) : BlendGraphManagerInst::Remove(controller);
}

bool WalkAnimator::GetManagerIdle(const Handle<BlendGraphManager>& manager, bool load, AnimOrChore* idle) {
    return gDoubles.mpGetManagerIdle ? gDoubles.mpGetManagerIdle(manager, load, idle)
                                     : BlendGraphManagerInst::GetManagerIdle(manager, load, idle);
}

bool WalkAnimator::ManagerUsesHeadTurn(const Handle<BlendGraphManager>& manager) {
    return gDoubles.mpManagerUsesHeadTurn ? gDoubles.mpManagerUsesHeadTurn(manager)
                                          : BlendGraphManagerInst::ManagerUsesHeadTurn(manager);
}

bool WalkAnimator::EnsurePathMover(Agent* agent) {
    return gDoubles.mpEnsurePathMover ? gDoubles.mpEnsurePathMover(agent) : PathMover::EnsureForAgent(agent);
}

bool WalkAnimator::IsPathMoverActive(Agent* agent) {
    return gDoubles.mpIsPathMoverActive ? gDoubles.mpIsPathMoverActive(agent) : PathMover::IsPathingForAgent(agent);
}

bool WalkAnimator::GetPathMoverScale(Agent* agent, float* scale) { return PathMover::GetScaleForAgent(agent, scale); }

bool WalkAnimator::MoverHasPendingMove(Agent* agent) { return Mover::HasPendingMove(agent); }

void WalkAnimator::SetMoverFlags(Agent* agent, uint32_t flags) {
    gDoubles.mpSetMoverFlags ? gDoubles.mpSetMoverFlags(agent, flags) : Mover::AddFlags(agent, flags);
}

// Hands back the function itself rather than calling it, so a caller that stores the result keeps
// the handler that was current at that moment, even if the doubles change later.
WalkAnimator::AgentCollisionHandler WalkAnimator::GetAgentCollisionHandler() {
    return gDoubles.mpAgentCollision ? gDoubles.mpAgentCollision : &PathMover::OnAgentCollision;
}

WalkAnimator::WalkAnimatorList& WalkAnimator::GetList() {
    // A function-local static is constructed on first use, so an animator created during another
    // source file's static initialization still finds a constructed list.
    static WalkAnimatorList list;
    return list;
}

// Only animators built this way join the list. The copying constructor leaves the list alone and
// sets mbCopy, and the destructor reads that flag to decide whether there is anything to leave or
// tear down.
WalkAnimator::WalkAnimator() { GetList().AddTail(this); }

// Every member but the owned ones, in declaration order.
WalkAnimator::WalkAnimator(const WalkAnimator& other, CopyTag)
    : ListNode<WalkAnimator, 0>(),
      mpAgent(other.mpAgent),
      mpIdleController(other.mpIdleController),
      mpBlendIdleController(other.mpBlendIdleController),
      mpStrafeBlendIdleController(other.mpStrafeBlendIdleController),
      mpTopLevelController(other.mpTopLevelController),
      mpFaceIdleController(other.mpFaceIdleController),
      mpEyeController(other.mpEyeController),
      mpTalkController(other.mpTalkController),
      mpOverlayController(other.mpOverlayController),
      mIdleAnimOrChore(other.mIdleAnimOrChore),
      mBlendIdleAnimOrChore(other.mBlendIdleAnimOrChore),
      mStrafeBlendIdleAnimOrChore(other.mStrafeBlendIdleAnimOrChore),
      mFaceIdleAnimOrChore(other.mFaceIdleAnimOrChore),
      mForwardAnimOrChore(other.mForwardAnimOrChore),
      mEyeAnimOrChore(other.mEyeAnimOrChore),
      mTalkAnimOrChore(other.mTalkAnimOrChore),
      mOverlayAnimOrChore(other.mOverlayAnimOrChore),
      mpForwardAnimation(other.mpForwardAnimation),
      mpForwardController(other.mpForwardController),
      mpForwardRootValue(other.mpForwardRootValue),
      mhFreewalkManager(other.mhFreewalkManager),
      mhStrafeManager(other.mhStrafeManager),
      mhPendingFreewalkManager(other.mhPendingFreewalkManager),
      mhPathingManager(other.mhPathingManager),
      mpFreewalkController(other.mpFreewalkController),
      mpStrafeController(other.mpStrafeController),
      mpPathingController(other.mpPathingController),
      mpHeadTurnController(other.mpHeadTurnController),
      mhWalkBoxes(other.mhWalkBoxes),
      mbResetMotion(other.mbResetMotion),
      mPrevPos(other.mPrevPos),
      mPrevQuat(other.mPrevQuat),
      mbForwardEnabled(other.mbForwardEnabled),
      mfForwardMaxSpeed(other.mfForwardMaxSpeed),
      mbBlendFades(other.mbBlendFades),
      mbSavedForwardActive(other.mbSavedForwardActive),
      mfSavedForwardContribution(other.mfSavedForwardContribution),
      mbClampForwardRate(other.mbClampForwardRate),
      mfMinForwardRate(other.mfMinForwardRate),
      mfPathSpeedScale(other.mfPathSpeedScale),
      mfPathMoverDistance(other.mfPathMoverDistance),
      mfPathMoverDivisor(other.mfPathMoverDivisor),
      mfPathMoverLimit(other.mfPathMoverLimit),
      mIdleScaleRange(other.mIdleScaleRange),
      mfForwardFadeInTime(other.mfForwardFadeInTime),
      mfLayerFadeTime(other.mfLayerFadeTime),
      mChoreAgentRemap(other.mChoreAgentRemap),
      mIdleForceStart(other.mIdleForceStart),
      mfWalkSpeedMultiplier(other.mfWalkSpeedMultiplier),
      mfRunSpeedMultiplier(other.mfRunSpeedMultiplier),
      mfMotionAcceleration(other.mfMotionAcceleration),
      mfMotionDeceleration(other.mfMotionDeceleration),
      mbManualSteering(other.mbManualSteering),
      mfMaxTurnRate(other.mfMaxTurnRate),
      mfLeanDecayMax(other.mfLeanDecayMax),
      mfLeanDecayMin(other.mfLeanDecayMin),
      mfLastSpeed(other.mfLastSpeed),
      mfModeFadeInTime(other.mfModeFadeInTime),
      mfModeFadeOutTime(other.mfModeFadeOutTime),
      mfProceduralSpeed(other.mfProceduralSpeed),
      mProceduralDirection(other.mProceduralDirection),
      mfIdleFadeTime(other.mfIdleFadeTime),
      mSteeringRotation(other.mSteeringRotation),
      mProceduralDisplacement(other.mProceduralDisplacement),
      mSteeringFlags(other.mSteeringFlags),
      mbUseNewWalkAnimator(other.mbUseNewWalkAnimator),
      mbModeFadingOut(other.mbModeFadingOut),
      mfModeFadeOutElapsed(other.mfModeFadeOutElapsed),
      mfHeadTurnAngle(other.mfHeadTurnAngle),
      mfHeadTurnMaxAngle(other.mfHeadTurnMaxAngle),
      mfHeadTurnRate(other.mfHeadTurnRate),
      mfHeadTurnWeight(other.mfHeadTurnWeight),
      mfHeadTurnFadeTime(other.mfHeadTurnFadeTime),
      mbIdleFadingIn(other.mbIdleFadingIn),
      mfIdleFadeElapsed(other.mfIdleFadeElapsed),
      mGraphStateHint(other.mGraphStateHint),
      mStillFrames(other.mStillFrames),
      mHeadTurnActive(other.mHeadTurnActive),
      mfHeadTurnLastInput(other.mfHeadTurnLastInput),
      mbHeadTurnEnabled(other.mbHeadTurnEnabled),
      mFlags(other.mFlags),
      mPendingTransitions(other.mPendingTransitions),
      mfPendingTransitionTime(other.mfPendingTransitionTime),
      mTransitionTargetPos(other.mTransitionTargetPos),
      mfTransitionWindowStart(other.mfTransitionWindowStart),
      mfTransitionWindowEnd(other.mfTransitionWindowEnd),
      mbClampToWalkBoxes(other.mbClampToWalkBoxes),
      mfWallSlideAngle(other.mfWallSlideAngle),
      mbOffWalkBoxes(other.mbOffWalkBoxes),
      mfWallHeading(other.mfWallHeading),
      mMaxStillFrames(other.mMaxStillFrames),
      mbUseRunSpeed(other.mbUseRunSpeed),
      mbPathingEnabled(other.mbPathingEnabled),
      mbAlwaysSteer(other.mbAlwaysSteer),
      mbOverTheShoulder(other.mbOverTheShoulder),
      mfForwardFactorTime(other.mfForwardFactorTime),
      mbSnapToWalkBoxes(other.mbSnapToWalkBoxes),
      mbSuspendIK(other.mbSuspendIK),
      mhTransitionChore(other.mhTransitionChore),
      mfSteeringLookAhead(other.mfSteeringLookAhead),
      mfSteeringLookAheadFactor(other.mfSteeringLookAheadFactor),
      mStopRequests(other.mStopRequests),
      mbCopy(true) {
    // Arrays cannot be initialized from another array in the initializer list, so their elements
    // are copied here. The angles are already in radians in the source animator and are taken over
    // without converting them again.
    std::copy(std::begin(other.mValueAngles), std::end(other.mValueAngles), mValueAngles);
    std::copy(std::begin(other.mValueFloats), std::end(other.mValueFloats), mValueFloats);
    std::copy(std::begin(other.mValueSwitches), std::end(other.mValueSwitches), mValueSwitches);
    std::copy(std::begin(other.mValueIntegers), std::end(other.mValueIntegers), mValueIntegers);
}

WalkAnimator::~WalkAnimator() {
    if (mbCopy) {
        // Shared references and locks go with the members; nothing of the
        // original's is stopped, killed or unbound.
        return;
    }
    // The animator leaves the list before its parts are taken down, so code that walks the list
    // during the teardown does not come upon a half-dismantled entry.
    GetList().Remove(this);
    KillAllControllers();
    // KillAllControllers does not cover the overlay: its controller is in none of the lists there.
    // It has to be killed separately here, or it would outlive the animator that started it.
    if (PlaybackController* overlay = mpOverlayController.get()) overlay->Kill();
    mpOverlayController = nullptr;
    // Passing null takes every callback of this animator off the agent's properties. Without it,
    // the next change of a bound key would call into a destroyed object.
    SetAgent(nullptr);
    FreeLookAtPose();
    mPendingTransitions.Clear();
    mChoreAgentRemap.clear();
    mhWalkBoxes.Clear();
    // The layers' values hold one lock count each while they play.
    for (AnimOrChore* value : {&mOverlayAnimOrChore, &mTalkAnimOrChore, &mEyeAnimOrChore, &mForwardAnimOrChore,
                               &mFaceIdleAnimOrChore, &mStrafeBlendIdleAnimOrChore, &mBlendIdleAnimOrChore,
                               &mIdleAnimOrChore})
        value->Clear();
    mpForwardAnimation = nullptr;
    mpForwardRootValue = nullptr;
    mForwardAnimationCallbacks.Clear();
}

// The lookup uses the same default symbol under which SetupAgent attaches the animator; the two
// must stay equal or no animator would be found. A null agent or an agent without a node gives
// null, so callers need to check only the result.
WalkAnimator* WalkAnimator::FindForAgent(Agent* agent) {
    Node* node = agent ? agent->GetNode() : nullptr;
    return node ? node->GetObjData<WalkAnimator>(Symbol(), false) : nullptr;
}

void WalkAnimator::SetupAgent(Agent* agent, const Handle<PropertySet>& moduleProps, bool preload) {
    PropertySet* props = agent ? agent->mhAgentProps.GetObject() : nullptr;
    Node* node = agent ? agent->GetNode() : nullptr;
    // The module applies only to agents whose properties descend from the module's own property
    // set. Everything else returns before an animator is allocated, which leaves nothing to undo.
    if (!props || !node || moduleProps.IsEmpty() || !props->IsMyParent(moduleProps, true)) return;
    auto* animator = new WalkAnimator();
    // If the node does not accept the object, the animator is deleted here. It has no agent yet,
    // so its destructor has no callbacks to take off. Once the node has accepted it, this function
    // no longer deletes it.
    if (!node->AddObjData(animator, Symbol())) {
        delete animator;
        return;
    }
    // Attaching comes before binding because SetAgent replays all the keys at once, and a setter
    // that looks the animator up through the agent must already find it on the node. The preload
    // comes last, since it loads the values which that replay has filled in.
    animator->SetAgent(agent);
    if (preload) animator->PreloadResources();
}

// Goes through all eight layer values and then the four blend graph managers, without stopping at
// a failure, so one bad resource does not keep the others from loading. The result is true only if
// each one attempted succeeded.
bool WalkAnimator::PreloadResources() {
    bool ok = true;
    for (AnimOrChore* value : {&mIdleAnimOrChore, &mBlendIdleAnimOrChore, &mStrafeBlendIdleAnimOrChore,
                               &mFaceIdleAnimOrChore, &mForwardAnimOrChore, &mEyeAnimOrChore, &mTalkAnimOrChore,
                               &mOverlayAnimOrChore}) {
        const int32_t result = Meta::LoadAllDependentResources(value);
        if (result == eMetaOp_Fail)
            EngineLog("walkanimator", "\"%s\": Failed to load all dependent resources.",
                      NameOf(*value).AsDebugString());
        // Two different tests are at work: a plain failure is logged, while any result other than
        // success turns the answer false. An outcome that is neither gives false with no log line.
        ok = ok && result == eMetaOp_Succeed;
    }
    MetaClassDescription* managerType = GetMetaClassDescription<Handle<BlendGraphManager>>();
    for (Handle<BlendGraphManager>* manager :
         {&mhFreewalkManager, &mhStrafeManager, &mhPendingFreewalkManager, &mhPathingManager}) {
        // A mode without a manager is normal, so an empty handle is skipped and does not count
        // against the result.
        if (manager->IsEmpty()) continue;
        const int32_t result = LoadDependents(manager, managerType);
        if (result == eMetaOp_Fail)
            EngineLog("walkanimator", "\"%s\": Failed to load all dependent resources.",
                      manager->GetObjectName().AsDebugString());
        ok = ok && result == eMetaOp_Succeed;
    }
    // The outcome goes to the debug print hook, which writes nothing here.
    return ok;
}

// Registers callbacks but reads no value; the members get their values when SetAgent replays the
// callbacks right afterwards. Keys whose change needs further work go through a setter method, the
// others write their member directly. A new key needs a Bind here and, to have a default, an entry
// in CreateModulePropFile, both with the same value type.
void WalkAnimator::BindKeys(PropertySet* props) {
    Bind<AnimOrChore>(props, this, K::kIdle, &CallSetter<AnimOrChore, &WalkAnimator::SetIdle>);
    Bind<AnimOrChore>(props, this, K::kFaceIdle, &CallSetter<AnimOrChore, &WalkAnimator::SetFaceIdle>);
    Bind<AnimOrChore>(props, this, K::kForward, &CallSetter<AnimOrChore, &WalkAnimator::SetForward>);
    Bind<AnimOrChore>(props, this, K::kEyes, &CallSetter<AnimOrChore, &WalkAnimator::SetEyes>);
    Bind<AnimOrChore>(props, this, K::kTalk, &CallSetter<AnimOrChore, &WalkAnimator::SetTalk>);
    Bind<bool>(props, this, K::kTalking, &CallBoolMethod<&WalkAnimator::SetTalking>);
    Bind<bool>(props, this, K::kBlendFades, &CallBoolSetter<&WalkAnimator::mbBlendFades>);
    Bind<float>(props, this, K::kForwardFadeInTime, &Store<float, &WalkAnimator::mfForwardFadeInTime>);
    Bind<float>(props, this, K::kFadeTime, &Store<float, &WalkAnimator::mfLayerFadeTime>);
    Bind<Set<String>>(props, this, K::kAnimationManagerNames,
                      &CallSetter<Set<String>, &WalkAnimator::SetAnimationManagerNames>);
    Bind<Vector3>(props, this, K::kLookAtNodeOffset, &CallSetter<Vector3, &WalkAnimator::SetLookAtNodeOffset>);
    Bind<Handle<WalkBoxes>>(props, this, K::kWalkBoxes, &CallSetter<Handle<WalkBoxes>, &WalkAnimator::SetWalkBoxes>);
    Bind<Handle<PropertySet>>(props, this, K::kShadowProperties,
                              &CallSetter<Handle<PropertySet>, &WalkAnimator::SetShadowProperties>);
    Bind<float>(props, this, K::kPathMoverLimit, &Store<float, &WalkAnimator::mfPathMoverLimit>);
    Bind<TRange<float>>(props, this, K::kIdleScaleRange, &Store<TRange<float>, &WalkAnimator::mIdleScaleRange>);
    Bind<float>(props, this, K::kIdleForceStart, &Store<float, &WalkAnimator::mIdleForceStart>);
    // A second binding on the same key, for files that store the number as an integer. The value's
    // type decides which of the two runs.
    Bind<int32_t>(props, this, K::kIdleForceStart, &StoreForceStartInteger);
    Bind<Handle<PropertySet>>(props, this, K::kLookAtTargetProperties,
                              &CallSetter<Handle<PropertySet>, &WalkAnimator::SetLookAtTargetProperties>);
    Bind<bool>(props, this, K::kClampForwardRate, &CallBoolSetter<&WalkAnimator::mbClampForwardRate>);
    Bind<float>(props, this, K::kMinForwardRate, &Store<float, &WalkAnimator::mfMinForwardRate>);
    Bind<float>(props, this, K::kSpeedScale, &Store<float, &WalkAnimator::mfPathSpeedScale>);
    Bind<bool>(props, this, K::kForwardEnabled, &CallBoolSetter<&WalkAnimator::mbForwardEnabled>);
    Bind<float>(props, this, K::kForwardMaxSpeed, &Store<float, &WalkAnimator::mfForwardMaxSpeed>);
    Bind<Map<String, String>>(props, this, K::kChoreAgentRemap,
                              &CallSetter<Map<String, String>, &WalkAnimator::SetChoreAgentRemap>);
    Bind<Handle<BlendGraphManager>>(props, this, K::kFreewalkManager,
                                    &CallSetter<Handle<BlendGraphManager>, &WalkAnimator::SetFreewalkManager>);
    Bind<Handle<BlendGraphManager>>(props, this, K::kStrafeManager,
                                    &CallSetter<Handle<BlendGraphManager>, &WalkAnimator::SetStrafeManager>);
    Bind<Handle<BlendGraphManager>>(props, this, K::kPathingManager,
                                    &CallSetter<Handle<BlendGraphManager>, &WalkAnimator::SetPathingManager>);
    Bind<AnimOrChore>(props, this, K::kOverlay, &CallSetter<AnimOrChore, &WalkAnimator::SetOverlay>);
    Bind<float>(props, this, K::kWalkSpeedMultiplier, &Store<float, &WalkAnimator::mfWalkSpeedMultiplier>);
    Bind<float>(props, this, K::kRunSpeedMultiplier, &Store<float, &WalkAnimator::mfRunSpeedMultiplier>);
    Bind<float>(props, this, K::kMotionAcceleration, &Store<float, &WalkAnimator::mfMotionAcceleration>);
    Bind<float>(props, this, K::kMotionDeceleration, &Store<float, &WalkAnimator::mfMotionDeceleration>);
    Bind<float>(props, this, K::kMaxTurnRate, &StoreRadians<&WalkAnimator::mfMaxTurnRate>);
    Bind<bool>(props, this, K::kManualSteering, &CallBoolSetter<&WalkAnimator::mbManualSteering>);
    Bind<float>(props, this, K::kLeanDecayMax, &Store<float, &WalkAnimator::mfLeanDecayMax>);
    Bind<float>(props, this, K::kLeanDecayMin, &Store<float, &WalkAnimator::mfLeanDecayMin>);
    Bind<float>(props, this, K::kModeFadeInTime, &Store<float, &WalkAnimator::mfModeFadeInTime>);
    Bind<float>(props, this, K::kModeFadeOutTime, &Store<float, &WalkAnimator::mfModeFadeOutTime>);
    Bind<float>(props, this, K::kIdleFadeTime, &Store<float, &WalkAnimator::mfIdleFadeTime>);
    // The head-turn angle and rate are stored as they stand in the file, unlike the turn rate and
    // the wall slide angle, which go through StoreRadians. Code that mixes these members has to
    // allow for the different units.
    Bind<float>(props, this, K::kHeadTurnMaxAngle, &Store<float, &WalkAnimator::mfHeadTurnMaxAngle>);
    Bind<float>(props, this, K::kHeadTurnRate, &Store<float, &WalkAnimator::mfHeadTurnRate>);
    Bind<bool>(props, this, K::kHeadTurn, &CallBoolSetter<&WalkAnimator::mbHeadTurnEnabled>);
    Bind<float>(props, this, K::kHeadTurnFadeTime, &Store<float, &WalkAnimator::mfHeadTurnFadeTime>);
    Bind<bool>(props, this, K::kClampToWalkBoxes, &CallBoolSetter<&WalkAnimator::mbClampToWalkBoxes>);
    Bind<float>(props, this, K::kWallSlideAngle, &StoreRadians<&WalkAnimator::mfWallSlideAngle>);
    Bind<int32_t>(props, this, K::kMaxStillFrames, &Store<int32_t, &WalkAnimator::mMaxStillFrames>);
    Bind<bool>(props, this, K::kPathingEnabled, &CallBoolSetter<&WalkAnimator::mbPathingEnabled>);
    Bind<float>(props, this, K::kPathMoverDistance, &Store<float, &WalkAnimator::mfPathMoverDistance>);
    Bind<float>(props, this, K::kPathMoverDivisor, &Store<float, &WalkAnimator::mfPathMoverDivisor>);
    Bind<float>(props, this, K::kForwardFactorTime, &Store<float, &WalkAnimator::mfForwardFactorTime>);
    Bind<bool>(props, this, K::kAlwaysSteer, &CallBoolSetter<&WalkAnimator::mbAlwaysSteer>);
    Bind<bool>(props, this, K::kSnapToWalkBoxes, &CallBoolSetter<&WalkAnimator::mbSnapToWalkBoxes>);
    Bind<bool>(props, this, K::kUseNewWalkAnimator, &CallBoolSetter<&WalkAnimator::mbUseNewWalkAnimator>);
    Bind<bool>(props, this, K::kOverTheShoulder, &CallBoolMethod<&WalkAnimator::SetOverTheShoulder>);
    Bind<float>(props, this, K::kSteeringLookAhead, &Store<float, &WalkAnimator::mfSteeringLookAhead>);
    Bind<bool>(props, this, K::kSuspendIK, &CallBoolSetter<&WalkAnimator::mbSuspendIK>);
    BindValueSettings(props, this);
}

void WalkAnimator::SetAgent(Agent* agent) {
    // The old agent's callbacks go first, even when the same agent is set again; otherwise each
    // key would then be bound twice and every change would be handled twice.
    if (Agent* old = mpAgent.get())
        if (PropertySet* props = old->mhAgentProps.GetObject()) props->RemoveAllCallbacks(this);
    mpAgent = agent;
    PropertySet* props = agent ? agent->mhAgentProps.GetObject() : nullptr;
    if (!props) return;
    // The flag tells SetChoreAgentRemap, which the replay reaches through its own key, that a
    // replay is already running, so that it does not start another one inside this one.
    mbReplayingCallbacks = true;
    BindKeys(props);
    props->CallAllCallbacks(this);
    mbReplayingCallbacks = false;
    // Motion is measured from the previous position, so it starts where the agent stands now. Left
    // at an older value, the first update would take the distance from there as movement in a
    // single frame.
    const Transform world = Agent::GetGlobalTransform(agent);
    mPrevPos = world.mTrans;
    mPrevQuat = world.mRot;
}

// Does not set mbReplayingCallbacks itself. A caller that can itself be reached from the replay
// must raise the flag first, as SetChoreAgentRemap does.
void WalkAnimator::ReplayCallbacks() {
    PropertySet* props = mpAgent ? mpAgent->mhAgentProps.GetObject() : nullptr;
    if (props) props->CallAllCallbacks(this);
}

// Without a blend graph player for the mode, the agent's own path speed scale is the whole answer,
// and the strafe multiplier is not applied. With a player, the graph's walk or run scale is used:
// a walk scale of 1.2 with a movement multiplier of 0.5 gives 0.6 when strafing and 1.2 in any
// other mode.
float WalkAnimator::GetSpeedScale(int32_t mode) {
    PlaybackController* controller = ModeController(mode);
    WalkModePlayer* player = FindModePlayer(controller);
    if (!player) return mfPathSpeedScale;
    float scale = mbUseRunSpeed ? player->GetRunSpeedScale() : player->GetWalkSpeedScale();
    if (mode == eMode_Strafe) {
        PropertySet* props = mpAgent ? mpAgent->mhAgentProps.GetObject() : nullptr;
        // The multiplier starts at 1, so an agent without properties strafes at the graph's own
        // scale.
        float multiplier = 1.0f;
        if (props) props->GetKeyValue<float>(K::kMovementMultiplier, multiplier, PropertySet::eSearch_Parents);
        scale *= multiplier;
    }
    return scale;
}

// Stops and releases what the animator has playing, apart from the overlay, which the destructor
// ends itself. Each member is set to null once it is dealt with, so a second call finds nothing
// left to kill.
void WalkAnimator::KillAllControllers() {
    ReleaseTransitions();
    for (Ptr<PlaybackController>* controller :
         {&mpEyeController, &mpIdleController, &mpBlendIdleController, &mpStrafeBlendIdleController,
          &mpTopLevelController, &mpFaceIdleController, &mpForwardController, &mpTalkController}) {
        if (PlaybackController* c = controller->get()) c->Kill();
        *controller = nullptr;
    }
    for (Ptr<PlaybackController>* controller :
         {&mpFreewalkController, &mpStrafeController, &mpPathingController}) {
        // The raw pointer is used through the rest of the loop body, and the member may hold the
        // last reference to the controller, so the member is set to null at the very end.
        PlaybackController* c = controller->get();
        if (!c) continue;
        c->Kill();
        // The player is found through its controller, so the lookup and the shutdown have to come
        // before RemoveModePlayer takes the pairing away. A controller without a player is still
        // killed and removed.
        if (WalkModePlayer* player = FindModePlayer(c)) player->Shutdown(c);
        RemoveModePlayer(c);
        *controller = nullptr;
    }
    // The controller is killed before the animation it plays is deleted below.
    if (PlaybackController* c = mpHeadTurnController.get()) c->Kill();
    mpHeadTurnController = nullptr;
    // The head-turn value is not its mixer's: it goes after the animation
    // that holds the mixer.
    delete mpHeadTurnAnimation;
    mpHeadTurnAnimation = nullptr;
    delete mpHeadTurnValue;
    mpHeadTurnValue = nullptr;
    for (Handle<BlendGraphManager>* manager :
         {&mhFreewalkManager, &mhStrafeManager, &mhPathingManager, &mhPendingFreewalkManager}) {
        // Gives back one lock count for each manager whose object is present, then clears the
        // handle, so that a later call does not give the same count back again. A handle without
        // an object keeps its name and its count.
        if (HandleObjectInfo* info = manager->GetObjectInfo(); info && manager->GetObject()) {
            info->AdjustLockCount(-1);
            manager->Clear();
        }
    }
}

void WalkAnimator::SetWalkBoxes(const Handle<WalkBoxes>& walkBoxes) { mhWalkBoxes = walkBoxes; }

void WalkAnimator::SetChoreAgentRemap(const Map<String, String>& remap) {
    // Passing the member itself is allowed: nothing is copied, and the call just refreshes the
    // default names and replays the callbacks. The three spellings set below overwrite whatever
    // the given map held for them, so a map that sends "default" to another name still ends up
    // with this agent's own name.
    if (&remap != &mChoreAgentRemap) mChoreAgentRemap = remap;
    if (Agent* agent = mpAgent.get())
        for (const char* name : {"default", "Default", "DEFAULT"})
            mChoreAgentRemap[String(name)] = agent->GetName();
    // The replay below comes back into this method through the remap key. Without this check the
    // two would call each other without end; with it, the inner call updates the map and returns.
    // The replay itself lets the other setters run again with the new map in place.
    if (mbReplayingCallbacks) return;
    mbReplayingCallbacks = true;
    ReplayCallbacks();
    mbReplayingCallbacks = false;
}

// ---- the module file ------------------------------------------------------------------------

void WalkAnimator::AddLookAtDefaults(PropertySet& set) {
    // The look-at module file becomes the parent, referred to by its address, and the keys set
    // below are stored on this set itself, where they take precedence over the parent's values.
    set.AddParent(Handle<PropertySet>(ResourceAddress(Symbol(K::kLookAtModuleFile)),
                                      GetMetaClassDescription<PropertySet>()));
    set.SetKeyValue(K::kUsePrivateNode, false);
    set.SetKeyValue(K::kRotateHostNode, false);
    set.SetKeyValue(K::kMaxPerSecondAngleIncrement, 0.0f);
    DCArray<LookAtConstraint> constraints;
    LookAtConstraint limits;
    limits.mMaxLeftRight = 170.0f;
    limits.mMinLeftRight = -170.0f;
    limits.mMaxUp = 80.0f;
    limits.mMinUp = -80.0f;
    constraints.PushBack(limits);
    set.SetKeyValue(K::kConstraints, constraints);
}

// Each value's type matters as much as its number, because BindKeys registers its callbacks by
// type and a default of another type would not reach its member. Angles that StoreRadians converts
// are written in degrees here. A null location writes nothing.
void WalkAnimator::CreateModulePropFile(ResourceConcreteLocation* location) {
    if (!location) return;
    PropertySet d;
    const Vector3 zero(0.0f, 0.0f, 0.0f);
    d.SetKeyValue(K::kIdle, AnimOrChore());
    d.SetKeyValue(K::kFaceIdle, AnimOrChore());
    d.SetKeyValue(K::kForward, AnimOrChore());
    d.SetKeyValue(K::kEyes, AnimOrChore());
    d.SetKeyValue(K::kTalk, AnimOrChore());
    d.SetKeyValue(K::kTalking, false);
    d.SetKeyValue(K::kBlendFades, true);
    d.SetKeyValue(K::kForwardFadeInTime, 0.1f);
    d.SetKeyValue(K::kFadeTime, 0.1f);
    d.SetKeyValue(K::kAnimationManagerNames, Set<String>());
    d.SetKeyValue(K::kLookAtNode, String(K::kDefaultLookAtNode));
    d.SetKeyValue(K::kLookAtNodeOffset, Vector3(0.0f, 1.5f, 0.0f));
    d.SetKeyValue(K::kReservedVector, zero);
    d.SetKeyValue(K::kWalkBoxes, Handle<WalkBoxes>());
    d.SetKeyValue(K::kShadowProperties, Handle<PropertySet>());
    // A turn rate per second: PathMover::UpdateTransform turns by this times the frame time,
    // capped at 1. At 1/60 second the agent covers about 0.21 of the remaining turn each frame,
    // and from 0.08 second upward it turns the whole way at once.
    d.SetKeyValue(K::kPathMoverLimit, 12.5f);
    d.SetKeyValue(K::kLookAtEnable, true);
    d.SetKeyValue(K::kLookAtParameter1, 0.0f);
    d.SetKeyValue(K::kLookAtParameter2, 0.0f);
    d.SetKeyValue(K::kLookAtParameter3, 1.0f);
    d.SetKeyValue(K::kIdleScaleRange, TRange<float>(0.85f, 1.15f));
    d.SetKeyValue(K::kIdleForceStart, -1.0f);
    d.SetKeyValue(K::kLookAtTargetProperties, Handle<PropertySet>());
    d.SetKeyValue(K::kReservedProperties, Handle<PropertySet>());
    d.SetKeyValue(K::kLookAtTargetOffset, Vector3(0.0f, 1.5f, 1.5f));
    d.SetKeyValue(K::kClampForwardRate, false);
    d.SetKeyValue(K::kMinForwardRate, 1.0f);
    d.SetKeyValue(K::kSpeedScale, 1.0f);
    d.SetKeyValue(K::kForwardEnabled, true);
    d.SetKeyValue(K::kForwardMaxSpeed, 1000000000.0f);
    d.SetKeyValue(K::kReservedString1, String());
    d.SetKeyValue(K::kReservedString2, String());
    d.SetKeyValue(K::kChoreAgentRemap, Map<String, String>());
    PropertySet lookAt;
    // The look-at settings are gathered in a property set of their own and stored as one nested
    // value, so their keys do not mix with the walk animator's.
    AddLookAtDefaults(lookAt);
    d.SetKeyValue(K::kLookAtDefaults, lookAt);
    d.SetKeyValue(K::kFreewalkManager, Handle<BlendGraphManager>());
    d.SetKeyValue(K::kStrafeManager, Handle<BlendGraphManager>());
    d.SetKeyValue(K::kPathingManager, Handle<BlendGraphManager>());
    d.SetKeyValue(K::kOverlay, AnimOrChore());
    d.SetKeyValue(K::kBlendGraphSignal, false);
    d.SetKeyValue(K::kWalkSpeedMultiplier, 1.0805025f);
    d.SetKeyValue(K::kRunSpeedMultiplier, 3.0805025f);
    d.SetKeyValue(K::kMotionAcceleration, 1.0f);
    d.SetKeyValue(K::kMotionDeceleration, 1.0f);
    d.SetKeyValue(K::kReservedAngle1, 50.0f);
    d.SetKeyValue(K::kMaxTurnRate, 700.0f);
    d.SetKeyValue(K::kReservedAngle2, 100.0f);
    d.SetKeyValue(K::kManualSteering, true);
    d.SetKeyValue(K::kLeanDecayMax, 300.0f);
    d.SetKeyValue(K::kLeanDecayMin, 200.0f);
    d.SetKeyValue(K::kModeFadeInTime, 0.1f);
    d.SetKeyValue(K::kModeFadeOutTime, 0.5f);
    d.SetKeyValue(K::kIdleFadeTime, 0.5f);
    d.SetKeyValue(K::kReservedFloat3, 0.0f);
    d.SetKeyValue(K::kReservedFloat4, 0.0f);
    d.SetKeyValue(K::kHeadTurnMaxAngle, 45.0f);
    d.SetKeyValue(K::kHeadTurnRate, 200.0f);
    d.SetKeyValue(K::kHeadTurn, true);
    d.SetKeyValue(K::kHeadTurnFadeTime, 0.5f);
    d.SetKeyValue(K::kClampToWalkBoxes, false);
    d.SetKeyValue(K::kWallSlideAngle, 20.0f);
    d.SetKeyValue(K::kMaxStillFrames, int32_t(3));
    d.SetKeyValue(K::kPathingEnabled, false);
    // The horizontal distance to the path's end below which PathMover::UpdateDriven begins the
    // final turn, or ends the walk at once for a chore's goal.
    d.SetKeyValue(K::kPathMoverDistance, 0.1f);
    // The final turn takes the frame's travel divided by this as its share. With a travel of 0.02
    // the share is 0.02 / 0.25 = 0.08, so with 0.1 left to go the frame asks for 0.008 and 8
    // percent of the remaining angle. Zero or less ends the turn immediately.
    d.SetKeyValue(K::kPathMoverDivisor, 0.25f);
    d.SetKeyValue(K::kPathOffset, zero);
    d.SetKeyValue(K::kForwardFactorTime, 0.2f);
    d.SetKeyValue(K::kReservedFlag, false);
    d.SetKeyValue(K::kAlwaysSteer, false);
    d.SetKeyValue(K::kStyleIdleFadeTime, 0.5f);
    d.SetKeyValue(K::kSnapToWalkBoxes, false);
    // The defaults are handed over as one complete set under the module's file name, and the call
    // creates the file or merges with one that is already there.
    PropertySet::CreateOrMergePropFile(location, String(K::kModuleFile), d);
}

// ---- preferences, script functions, installation --------------------------------------------

void WalkAnimator::RegisterPreferenceCallbacks() {
    // Without a preferences object nothing is registered and the static keeps its value.
    PropertySet* prefs = GetPreferences();
    if (!prefs) return;
    bool low = false;
    // The present value is read directly because the callback added below reports changes, not the
    // state at registration. If the key is missing, the static stays as it was.
    if (prefs->GetKeyValue<bool>(K::kIdleLayersLowPriority, low, PropertySet::eSearch_Parents))
        sbIdleLayersLowPriority = low;
    // Any earlier registration for this key is removed first, so calling this again leaves one
    // callback rather than several. The address of gPreferenceTarget serves purely as the identity
    // to find it by.
    prefs->RemoveAllCallbacks(&gPreferenceTarget, K::kIdleLayersLowPriority);
    prefs->AddKeyCallback(K::kIdleLayersLowPriority,
                          new PrefsKeyCallback<bool>(&gPreferenceTarget, &IdleLayersLowPriorityChanged));
}

// Looks the preference up on every call instead of caching it, so a change applies from the next
// fade. The default stands when there is no preferences object.
float WalkAnimator::GetTalkFadeTime() {
    float seconds = kDefaultTalkFadeTime;
    if (PropertySet* prefs = GetPreferences())
        prefs->GetKeyValue<float>(K::kTalkFadeTime, seconds, PropertySet::eSearch_Parents);
    return seconds;
}

void WalkAnimator::BindScriptFunctions() {
    // Becomes true only when every binding has succeeded. After any failure it stays false, and
    // the next call tries the whole set again, including the functions that were already bound.
    static bool bound = false;
    if (bound) return;
    bound = ScriptFunctionLists::Bind("WalkAnimatorUseCurrentPriorities", &luaWalkAnimatorUseCurrentPriorities);
    // The call stands to the left of && on purpose: with the operands the other way round, one
    // failed binding would short-circuit the rest and leave them unpublished.
    bound = ScriptFunctionLists::Bind("WalkAnimatorUsePrioritiesVer2", &luaWalkAnimatorUsePrioritiesVer2) && bound;
    bound = ScriptFunctionLists::Bind("EnableWalkAnimator1", &luaEnableWalkAnimator1) && bound;
    bound = ScriptFunctionLists::Bind("AgentSetRunning", &luaAgentSetRunning) && bound;
    bound = ScriptFunctionLists::Bind("AgentSetWalkAnimatorPrevPos", &luaAgentSetWalkAnimatorPrevPos) && bound;
    bound = ScriptFunctionLists::Bind("AgentGetWalkAnimatorIdleController", &luaAgentGetWalkAnimatorIdleController) &&
            bound;
    bound = BindTransitionScriptFunctions() && bound;
    bound = ScriptFunctionLists::Bind("AgentGetWalkAnimatorForwardController",
                                      &luaAgentGetWalkAnimatorForwardController) &&
            bound;
    if (!bound) EngineLog("animation", "no script function list publishes the walk animator's functions");
}

void WalkAnimator::Install() {
    AgentModules::SetSetupRoutine("WalkAnimator", &SetupRoutine);
    DefaultModuleFiles::SetWriter("walk_animator", &WalkAnimator::CreateModulePropFile);
    Agent::SetHiddenChangedHook(&WalkAnimator::OnAgentHiddenChanged);
    // The service table is read, changed in one entry and written back, so the hooks that others
    // have put into it are kept.
    ChoreInst::Services chores = ChoreInst::GetServices();
    chores.mpNotifyWalkBlocking = &ResetMotionOf;
    ChoreInst::SetServices(chores);
    // The function that held the slot is handed back through gPreviousInitStep, which
    // InitializeStep calls first. Preferences are registered from that step rather than from here.
    EngineSteps::ChainSlot(ePhase_Initialize, "46", &InitializeStep, &gPreviousInitStep);
    InstallFrameSteps();
    BindScriptFunctions();
}

// Puts the engine-wide settings back to the values they are initialized with at the top, along
// with the walk graph priority kept by BlendGraphManagerInst. The test doubles, the installed
// hooks and the script bindings are left as they are.
void WalkAnimator::ResetGlobals() {
    sbIdleLayersLowPriority = false;
    sbKeepBlendIdleOnIdleChange = false;
    sbForwardMotionEnabled = true;
    sPriorityScheme = 0;
    sForwardPriority = -599;
    sEyePriority = -598;
    BlendGraphManagerInst::SetWalkGraphPriority(-599);
}

// ---- stored members' operations -------------------------------------------------------------

int32_t WalkAnimator::MetaOperation_PreloadDependentResources(void* object, MetaClassDescription*,
                                                              MetaMemberDescription*, void* userData) {
    auto* self = static_cast<WalkAnimator*>(object);
    if (!self) return eMetaOp_Fail;
    MetaClassDescription* type = GetMetaClassDescription<AnimOrChore>();
    // Covers five of the eight layer values; the two blend idles and the overlay are not among
    // them, although PreloadResources loads all eight. The leading :: in the call below matters:
    // without it the name would resolve to this very member, which would then treat the layer
    // value as a WalkAnimator. The results of the single layers are not passed on.
    for (AnimOrChore* value : {&self->mIdleAnimOrChore, &self->mFaceIdleAnimOrChore, &self->mForwardAnimOrChore,
                               &self->mEyeAnimOrChore, &self->mTalkAnimOrChore})
        Meta::PerformOperation(value, type, nullptr, ::MetaOperation_PreloadDependentResources, userData);
    return eMetaOp_Succeed;
}

int32_t WalkAnimator::MetaOperation_CollectHandles(void* object, MetaClassDescription*, MetaMemberDescription*,
                                                   void* userData) {
    auto* self = static_cast<WalkAnimator*>(object);
    auto* collector = static_cast<HandleCollector*>(userData);
    // The user data must be a HandleCollector, since it is cast without a check of its type; a
    // null one fails the operation, as a null object does.
    if (!self || !collector) return eMetaOp_Fail;
    // One record per layer: the animation's when it has or loads its object
    // now, else the chore's.
    for (AnimOrChore* value : {&self->mIdleAnimOrChore, &self->mFaceIdleAnimOrChore, &self->mForwardAnimOrChore,
                               &self->mEyeAnimOrChore, &self->mTalkAnimOrChore}) {
        // Declared inside the loop so that each layer starts with an empty handle and cannot pass
        // on the one found for the layer before. Layers that yield no handle add no record, and
        // the operation still succeeds.
        HandleBase held;
        if (value->GetHandleObjectInfo(held)) collector->AddResourceEntry(held);
    }
    return eMetaOp_Succeed;
}
