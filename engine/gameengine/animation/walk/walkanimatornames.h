// The names the walk animator reads and writes: the seventy keys of its
// module file in file order, the agent keys outside the file, the global
// preference keys, the names of the agents and nodes it makes, and the
// script names it calls.
#pragma once

#include <cstdint>

#include "gameengine/core/text/symbol.h"

namespace WalkAnimatorKeys {

constexpr const char* kModuleFile = "module_walk_animator.prop";

// The module file's keys, in file order (1 to 70).
constexpr Symbol kIdle("Walk Animator - Idle");
constexpr Symbol kFaceIdle("Walk Animator - Face Idle");
constexpr Symbol kForward("Walk Animator - Forward");
constexpr Symbol kEyes("Walk Animator - Eyes");
// The agent's talking idle: the acting palettes and the style idles write
// it too, so it is fixed by value.
constexpr Symbol kTalk(uint64_t(0x93E1A45962F19E8Eull));
constexpr Symbol kTalking("talking");
constexpr Symbol kBlendFades("Walk Animator - Blend Fades");
constexpr Symbol kForwardFadeInTime("Walk Animator - Forward Fade In Time");
constexpr Symbol kFadeTime("Walk Animator - Fade Time");
constexpr Symbol kAnimationManagerNames("Walk Animator - Animation Manager Names");
constexpr Symbol kLookAtNode("Walk Animator - Look At Node");
constexpr Symbol kLookAtNodeOffset("Walk Animator - Look At Node Offset");
constexpr Symbol kReservedVector("Walk Animator - Reserved Vector");
// Equal to its name's hash; the path mover and walk-box functions read it too.
constexpr Symbol kWalkBoxes(uint64_t(0x1EB9B64C8D84F5C1ull));
constexpr Symbol kShadowProperties("Walk Animator - Shadow Properties");
// The turn rate of path following (radians per second).
constexpr Symbol kPathMoverLimit(uint64_t(0x7DE0CD9C0394EF5Cull));
constexpr Symbol kLookAtEnable("Walk Animator - Look At Enable");
constexpr Symbol kLookAtParameter1("Walk Animator - Look At Parameter 1");
constexpr Symbol kLookAtParameter2("Walk Animator - Look At Parameter 2");
constexpr Symbol kLookAtParameter3("Walk Animator - Look At Parameter 3");
constexpr Symbol kIdleScaleRange(uint64_t(0xAAD764A73FC0210Aull));
// The file holds a float; an int value is taken too.
constexpr Symbol kIdleForceStart(uint64_t(0x02A28B3D2159A956ull));
constexpr Symbol kLookAtTargetProperties("Walk Animator - Look At Target Properties");
constexpr Symbol kReservedProperties("Walk Animator - Reserved Properties");
constexpr Symbol kLookAtTargetOffset("Walk Animator - Look At Target Offset");
constexpr Symbol kClampForwardRate("Walk Animator - Clamp Forward Rate");
constexpr Symbol kMinForwardRate("Walk Animator - Min Forward Rate");
constexpr Symbol kSpeedScale(uint64_t(0x7FE1242D47A94E0Aull));
constexpr Symbol kForwardEnabled("Walk Animator - Forward Enabled");
constexpr Symbol kForwardMaxSpeed("Walk Animator - Forward Max Speed");
constexpr Symbol kReservedString1("Walk Animator - Reserved String 1");
constexpr Symbol kReservedString2("Walk Animator - Reserved String 2");
constexpr Symbol kChoreAgentRemap("Walk Animator - Chore Agent Remap");
constexpr Symbol kLookAtDefaults("Walk Animator - Look At Defaults");
// The key's value is not its written name's hash (0x99746B408F1215D0).
constexpr Symbol kFreewalkManager(uint64_t(0x14A314408120427Cull));
constexpr Symbol kStrafeManager("Walk Animator - Strafe Manager");
constexpr Symbol kPathingManager("Walk Animator - Pathing Manager");
constexpr Symbol kOverlay("Walk Animator - Overlay");
constexpr Symbol kBlendGraphSignal("Walk Animator - Blend Graph Signal");
constexpr Symbol kWalkSpeedMultiplier("Walk Animator - Walk Speed Multiplier");
constexpr Symbol kRunSpeedMultiplier("Walk Animator - Run Speed Multiplier");
constexpr Symbol kMotionAcceleration("Walk Animator - Motion Acceleration");
constexpr Symbol kMotionDeceleration("Walk Animator - Motion Deceleration");
constexpr Symbol kReservedAngle1("Walk Animator - Reserved Angle 1");
constexpr Symbol kMaxTurnRate("Walk Animator - Max Turn Rate");
constexpr Symbol kReservedAngle2("Walk Animator - Reserved Angle 2");
constexpr Symbol kManualSteering("Walk Animator - Manual Steering");
constexpr Symbol kLeanDecayMax("Walk Animator - Lean Decay Max");
constexpr Symbol kLeanDecayMin("Walk Animator - Lean Decay Min");
constexpr Symbol kModeFadeInTime("Walk Animator - Mode Fade In Time");
constexpr Symbol kModeFadeOutTime("Walk Animator - Mode Fade Out Time");
constexpr Symbol kIdleFadeTime("Walk Animator - Idle Fade Time");
constexpr Symbol kReservedFloat3("Walk Animator - Reserved Float 3");
constexpr Symbol kReservedFloat4("Walk Animator - Reserved Float 4");
constexpr Symbol kHeadTurnMaxAngle("Walk Animator - Head Turn Max Angle");
constexpr Symbol kHeadTurnRate("Walk Animator - Head Turn Rate");
constexpr Symbol kHeadTurn("Walk Animator - Head Turn");
constexpr Symbol kHeadTurnFadeTime("Walk Animator - Head Turn Fade Time");
constexpr Symbol kClampToWalkBoxes("Walk Animator - Clamp To Walk Boxes");
constexpr Symbol kWallSlideAngle("Walk Animator - Wall Slide Angle");
constexpr Symbol kMaxStillFrames("Walk Animator - Max Still Frames");
// Path with the walk animator; the path mover reads it from the runtime set.
constexpr Symbol kPathingEnabled(uint64_t(0x90A7B73E4BF74F8Bull));
// The arrival radius of path following.
constexpr Symbol kPathMoverDistance(uint64_t(0x0AA8685EB606179Bull));
// The distance over which path following makes its final turn.
constexpr Symbol kPathMoverDivisor(uint64_t(0x928A2B0AFE0A2662ull));
// Where the walk PathAgentToAndWait waits on ends (the module file holds (0, 0, 0)).
constexpr Symbol kPathOffset("Walk Animator - Path Offset");
constexpr Symbol kForwardFactorTime("Walk Animator - Forward Factor Time");
constexpr Symbol kReservedFlag("Walk Animator - Reserved Flag");
constexpr Symbol kAlwaysSteer("Walk Animator - Always Steer");
// The style idles' fade-out time, shared with the style idle manager.
constexpr Symbol kStyleIdleFadeTime(uint64_t(0x91D4A69332144484ull));
constexpr Symbol kSnapToWalkBoxes("Walk Animator - Snap To Walk Boxes");

// The steering look-ahead of path following: the target lies half this far
// ahead on the path. No file carries it; an agent without it steers 1.0.
constexpr Symbol kSteeringLookAhead(uint64_t(0x569AA26EFA83808Full));

// While true the agent's IK fades out (the particle IK solve reads it). No
// file carries it: an agent without it suspends nothing.
constexpr Symbol kSuspendIK(uint64_t(0x60AF29A487CCD138ull));

// Settings known by their values alone, each mirrored into a setting of its
// own: four angles (degrees, kept in radians), sixteen values, five switches
// and four integers.
constexpr Symbol kValueAngles[] = {
    Symbol(uint64_t(0xF5CA37416CC0998Cull)), Symbol(uint64_t(0x5D51236ED73B3B9Aull)),
    Symbol(uint64_t(0x299A2A5ADD18E023ull)), Symbol(uint64_t(0xD714CAB09CE2C94Bull))};
constexpr Symbol kValueFloats[] = {
    Symbol(uint64_t(0x588792D23403D407ull)), Symbol(uint64_t(0x06E0034D53425466ull)),
    Symbol(uint64_t(0x45715E5EC676AD81ull)), Symbol(uint64_t(0x0FB4BC640DF7547Bull)),
    Symbol(uint64_t(0xF20E23EC8E74F4D8ull)), Symbol(uint64_t(0x678ED411956CA1A6ull)),
    Symbol(uint64_t(0xCB88A88C91CE180Dull)), Symbol(uint64_t(0xB115286231599C72ull)),
    Symbol(uint64_t(0xBBCD377025EE03CCull)), Symbol(uint64_t(0x9EF071BA335203FAull)),
    Symbol(uint64_t(0xCB001B4FE469173Full)), Symbol(uint64_t(0xB28E552BE2103830ull)),
    Symbol(uint64_t(0x72FCB8F954608329ull)), Symbol(uint64_t(0x7343A2548F8B79CBull)),
    Symbol(uint64_t(0x6595EB054AA033CCull)), Symbol(uint64_t(0xF209910D2C3155ABull))};
constexpr Symbol kValueSwitches[] = {
    Symbol(uint64_t(0x47FE913E8D4BC839ull)), Symbol(uint64_t(0x9C2714B7E905E2B5ull)),
    Symbol(uint64_t(0xAB52D854360FD741ull)), Symbol(uint64_t(0xF20B77262FB0AAACull)),
    Symbol(uint64_t(0x4A13428945B8EF77ull))};
constexpr Symbol kValueIntegers[] = {
    Symbol(uint64_t(0x7C8196B70447DC6Bull)), Symbol(uint64_t(0x96A6F9A6DECF4576ull)),
    Symbol(uint64_t(0xFB61EBE589523261ull)), Symbol(uint64_t(0xAEBA1EC03B7AA26Full))};

// Agent keys outside the module file.
constexpr Symbol kUseNewWalkAnimator("Player - Use New Walk Animator");
constexpr Symbol kOverTheShoulder("Player - Over The Shoulder Control Mode");
constexpr Symbol kMovementMultiplier("Player - Movement Multiplier");
constexpr Symbol kCurrentSpeed("Player - Current Speed");
constexpr Symbol kTransitionStartPosition("Walk Animator - Transition Start Position");
constexpr Symbol kCurrentDirection("Player - Current Direction");
constexpr Symbol kVelocityDirection("Player - Velocity Direction");
constexpr Symbol kLeanIn("Walk Animator - Lean In");

// The blend parameters the mode updates write. Blend graphs know them only
// by these values.
constexpr Symbol kWalkParamStepDistance(uint64_t(0xE0EAF7F44A0F745Dull));
constexpr Symbol kWalkParamTurnAngle(uint64_t(0x606CFB719EC70A5Cull));
constexpr Symbol kWalkParamSpeed(uint64_t(0xAFB3358073EDD6CFull));
constexpr Symbol kWalkParamZeroed(uint64_t(0xC38910814C3595FBull));
constexpr Symbol kWalkParamTurnRate(uint64_t(0x2F353905A725A8CEull));
constexpr Symbol kWalkParamMoveSpeed(uint64_t(0xB4F2B9EB121338D7ull));
constexpr Symbol kWalkParamForwardFactor(uint64_t(0x4FE01C52EE7FE39Full));
constexpr Symbol kWalkParamVelocityDirection(uint64_t(0x35C78C0FD8E21E8Bull));

// The boolean track of a transition chore that opens (true) and closes
// (false) the window in which the agent slides onto its target.
constexpr Symbol kTransitionWindowTrack(uint64_t(0x15E9ACA571067FF4ull));
constexpr const char* kTransitionChoreName = "TestBGMTransition.chore";
constexpr const char* kTransitionTopLevelName = "BGMTransitionTopLevel";
constexpr const char* kTransitionSequenceName = "BGMTransitionNonLoopingSequence";
constexpr const char* kLoopingTransitionName = "Looping BMG Transition";

// Global preference keys, which the project's automatic-acting file stores
// by these values.
constexpr Symbol kIdleLayersLowPriority(uint64_t(0x85E2318F7535F345ull));
constexpr Symbol kLookAtTargetsByScript(uint64_t(0x3619B30FCD406D18ull));
constexpr Symbol kTalkFadeTime(uint64_t(0x12C9352DE9F6D9B3ull));

// The embedded look-at defaults (key 34).
constexpr const char* kLookAtModuleFile = "module_procedual_look_at.prop";
constexpr Symbol kUsePrivateNode("Use Private Node");
constexpr Symbol kRotateHostNode("Rotate Host Node");
constexpr Symbol kMaxPerSecondAngleIncrement("Maximum Per Second Angle Increment");
constexpr Symbol kConstraints("Constraints");

// The look-at node, target and shadow.
constexpr const char* kDefaultLookAtNode = "LookHere";
constexpr const char* kLookAtTargetPrefix = "obj_lookAt";
constexpr const char* kShadowSuffix = "_shadow";
constexpr Symbol kShadowOffset("Shadow Offset");
constexpr const char* kGenerateLookAtTargets = "GenerateLookAtTargets";

}  // namespace WalkAnimatorKeys
