// Foot planting: the leg IK that sets a walker's planted feet on the ground.
// After a skeleton's pose is mixed (and the particle solver has run), each
// leg whose foot the pose puts down (its height above the agent's origin
// near its rest height) is bent by a two-joint solve so that the foot lands
// on the ground under it: the height of the agent's walk boxes there (see
// GroundHeight for a foot off them), and the foot is laid flat on it. A
// lifted foot keeps its animated place. The legs are found by their joint
// names: "leg_L", "knee_L", "ankle_L" (the hip, knee and foot joints) and
// the right side's "leg_R", "knee_R", "ankle_R".
#pragma once

#include <cstdint>

#include "gameengine/core/math/transform.h"

class SkeletonInstance;
class WalkBoxes;

namespace FootPlant {

// A foot counts as down while its animated height above its rest height is
// below this; above it the foot is lifted and the leg keeps its pose.
inline constexpr float kDownHeight = 0.05f;

// A foot this near a walk box's edge (across the ground), off the boxes,
// stands on the ground at the edge's height; farther off, on the walker's
// own level.
inline constexpr float kEdgeReach = 0.5f;

// One leg: the instance's joint indices of its hip, knee and foot (-1: none).
struct Leg {
    int32_t mHip = -1;
    int32_t mKnee = -1;
    int32_t mFoot = -1;
    bool IsComplete() const { return mHip >= 0 && mKnee >= 0 && mFoot >= 0; }
};

// The instance's left (0) and right (1) legs; false when it has neither.
bool FindLegs(SkeletonInstance& instance, Leg legs[2]);

// Turns the hip and knee joints so that the foot joint reaches `target`
// (world), as near as the leg's length allows: the knee bends in the plane
// through the hip, the target and its present place; the foot keeps its
// world rotation. Returns the distance left between the foot and the target.
float SolveLeg(SkeletonInstance& instance, const Leg& leg, const Vector3& target);

// Whether the foot joint is down in the present pose: its height above the
// agent's origin (along the agent's up axis) less its rest height.
float FootLift(SkeletonInstance& instance, int32_t foot);

// The height of the ground under `at` (world): the boxes' height where it
// lies over them; off them, the nearest box point's within kEdgeReach, else
// the height the walker stands at (its agent's origin). `normal`, when
// given, gets the ground's up axis there: the boxes' triangle's, or the
// agent's up off them.
float GroundHeight(SkeletonInstance& instance, const WalkBoxes& ground, const Vector3& at,
                   Vector3* normal = nullptr);

// Turns the foot joint about itself so that its up axis (the agent's up in
// the rest pose) lies along `normal`, keeping its heading: a planted foot
// lies flat on the ground.
void LevelFoot(SkeletonInstance& instance, const Leg& leg, const Vector3& normal);

// The frame's planting for the instance's agent on `ground` (its walk
// boxes): each down foot set on the ground's height under it (plus the foot
// joint's rest height) and laid flat on it. The number of feet planted.
int32_t PlantFeet(SkeletonInstance& instance, const WalkBoxes& ground);

// The same on the walk boxes of the agent's walk animator; nothing for an
// agent without legs or whose walk boxes are not loaded (this runs on job
// threads as well, which never load).
int32_t Update(SkeletonInstance& instance);

}  // namespace FootPlant
