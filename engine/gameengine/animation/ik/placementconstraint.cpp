// Placement constraints: a wrist held at its own animated placement (the
// anchors) or at another joint (the locks), in position and rotation, with
// its forearm companion dragged along.
#include "gameengine/animation/ik/animationconstraint.h"
#include "gameengine/animation/values/nodekey.h"
#include "gameengine/meta/hosted/skeleton.h"

namespace {

// The combined mode passes both this test and RotationMode, so one key can enable a position
// constraint and an orientation constraint at the same time.
bool PositionMode(int32_t mode) { return mode == eIKLock_PositionAndRotation || mode == eIKLock_Position; }
bool RotationMode(int32_t mode) { return mode == eIKLock_PositionAndRotation || mode == eIKLock_Rotation; }

// Blends halfway from a default-constructed quaternion to the offset along the shorter path. The
// orientation constraints give the forearm companion this half share of the wrist's offset.
Quaternion HalfOffset(const Quaternion& offset) {
    Quaternion half;
    Quaternion::LerpShortestPath(half, Quaternion(), offset, 0.5f);
    return half;
}

// The record of a solver node of the instance.
SklNodeData* RecordOfNode(SkeletonInstance* instance, const ParticleIKNode* node) {
    return instance && node ? instance->RecordOfIKNode(node) : nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Shared parts

Symbol PlacementConstraint::GetNodeName(int32_t index) const {
    // -1 is a valid target, not an error: Apply then takes the offset alone as the goal in world
    // space.
    if (index == -1) return Symbol("World");
    if (mpSkeletonInstance && index >= 0 && index < mpSkeletonInstance->mNodes.GetSize())
        return mpSkeletonInstance->mNodes[index].mNode.mName;
    return Symbol("Undefined");
}

bool PlacementConstraint::IsWrist() const { return (IKClassOfRecord(mpNode) & eIKClass_Wrist) != 0; }

// Looks among the wrist's siblings in the solver tree and returns the first one carrying the
// companion flag. The result is null for a joint that is no wrist, has no parent or has no such
// sibling, so callers must test it.
SklNodeData* PlacementConstraint::FindCompanion() const {
    const ParticleIKNode* node = IKNodeOfRecord(mpNode);
    if (!node || !(node->mJointClass & eIKClass_Wrist) || !node->Parent()) return nullptr;
    for (const ParticleIKNode* c = node->Parent()->FirstChild(); c; c = c->NextSibling())
        if (c != node && (c->mJointClass & eIKClass_WristCompanion))
            return RecordOfNode(mpSkeletonInstance, c);
    return nullptr;
}

// Joints that are not wrists, or that have no side flag, get weight 0. The per-wrist weight is
// scaled by the instance-wide one, so 0.5 and 0.5 give 0.25, and a lock reaches the exact 1.0 it
// needs to latch only if the product does.
float PlacementConstraint::WristWeight(bool lockToNode) const {
    if (!mpSkeletonInstance) return 0.0f;
    const SkeletonIKParameters& p = mpSkeletonInstance->mIKParameters;
    const uint32_t c = IKClassOfRecord(mpNode);
    float w = 0.0f;
    if (c & eIKClass_Wrist) {
        if (c & eIKClass_Left)
            w = lockToNode ? p.mLockToNodeLeftWrist : p.mLockToAnimLeftWrist;
        else if (c & eIKClass_Right)
            w = lockToNode ? p.mLockToNodeRightWrist : p.mLockToAnimRightWrist;
    }
    return w * p.mUseAnimationConstraints;
}

PlaceableBallTwistJointKey* PlacementConstraint::PlaceableKey() const {
    return IKKeyOfRecord(mpNode)->AsPlaceableBallTwistJointKey();
}

int32_t PlacementConstraint::LockTargetIndex(const PlaceableBallTwistJointKey* key) const {
    ParticleIKSkeleton* skeleton = mpSkeletonInstance ? ParticleIKSkeleton::ForInstance(mpSkeletonInstance) : nullptr;
    int32_t index = skeleton ? skeleton->GetLockTargetNode(key->mPlacementLockToNodeConstraint_Node) : -1;
    const int32_t count = mpSkeletonInstance ? mpSkeletonInstance->mNodes.GetSize() : 0;
    // With 60 nodes an index of 75 becomes 59 and -4 becomes -1. With no nodes, or no instance,
    // the result is -1, the world.
    if (index > count - 1) index = count - 1;
    if (index < -1) index = -1;
    return index;
}

// Needs a non-null instance, and returns the right wrist's offset for anything without the left
// flag. Callers therefore check IsWrist() and the instance first.
const Transform& PlacementConstraint::LockOffset() const {
    const SkeletonIKParameters& p = mpSkeletonInstance->mIKParameters;
    return (IKClassOfRecord(mpNode) & eIKClass_Left) ? p.mLockToNodeLeftWristOffset
                                                     : p.mLockToNodeRightWristOffset;
}

// ---------------------------------------------------------------------------
// Position

PositionConstraint::PositionConstraint(bool enabled, SkeletonInstance* instance, SklNodeData* node,
                                       int32_t targetNode, const Vector3& offset)
    : PlacementConstraint(enabled, instance, node), mTargetNodeIndex(targetNode), mOffset(offset) {
    // The ratio is measured once, in the reference pose, as companion-to-wrist distance over
    // parent-to-wrist distance: 0.1 over 0.25 gives 0.4. On an early return mCompanionRatio keeps
    // its initial value.
    if (!IsWrist() || !node) return;
    const SklNodeData* companion = FindCompanion();
    const SklNodeData* parent = node->mpParentData;
    if (!companion || !parent) return;
    const float elbow = Length(ReferencePosition(parent) - ReferencePosition(node));
    // A wrist on its elbow has no ratio to keep.
    if (elbow > 1e-6f)
        mCompanionRatio = Length(ReferencePosition(companion) - ReferencePosition(node)) / elbow;
}

// Moves the joint towards the target by the weight, then swings the parent and the joint by the
// arc that this move describes around the parent's position. The distance from the parent to the
// new position is not limited to the bone's length.
void PositionConstraint::Apply() {
    ParticleIKNode* joint = IKNodeOfRecord(mpNode);
    if (!joint) return;
    const Vector3 t = mTargetNodeIndex == -1 ? mOffset : mTargetPosition + mOffset;
    const Vector3 p = joint->GetGlobalPosition();
    // With p at x = 2, t at x = 6 and a weight of 0.25, g lands at x = 3. Weight 0 leaves the
    // joint in place whatever the target holds.
    const Vector3 g = p + (t - p) * mWeight;
    ParticleIKNode* parent = IKNodeOfRecord(mpNode->mpParentData);
    if (!parent) {
        // A joint without a parent joint only moves.
        joint->SetWorldPosition(g);
        return;
    }
    const Vector3 r = parent->GetGlobalPosition();
    const Quaternion a = ShortestArcRotation(p - r, g - r);
    // A joint that is purely a companion must not turn the aimed limb.
    const bool turnParent = (parent->mJointClass & eIKClass_AimedLimb) &&
                            (joint->mJointClass & eIKClass_CompanionOnlyMask) != eIKClass_WristCompanion;
    // The new rotations and the companion's position are all worked out before the first setter
    // runs, so none of them is derived from a half-updated arm.
    const Quaternion parentRot = IKNormalized(a * parent->GetGlobalRotation());
    const Quaternion jointRot = IKNormalized(a * joint->GetGlobalRotation());
    ParticleIKNode* companion = IsWrist() ? IKNodeOfRecord(FindCompanion()) : nullptr;
    // Puts the companion on the straight line from the moved wrist to the parent: ratio 0 is the
    // wrist, 1 the parent.
    const Vector3 companionPos = g + (r - g) * mCompanionRatio;
    if (turnParent) parent->SetWorldRotation(parentRot);
    joint->SetWorldRotation(jointRot);
    joint->SetWorldPosition(g);
    if (companion) companion->SetWorldPosition(companionPos);
}

void PositionAnchorConstraint::UpdateParameters() {
    mWeight = WristWeight(false);
    const PlaceableBallTwistJointKey* key = PlaceableKey();
    // Without a placeable key only the weight has been refreshed; the enabled flag and the target
    // keep their previous values.
    if (!key) return;
    mEnabled = key->mPlacementLockToAnimConstraint__Enabled &&
               PositionMode(key->mPlacementLockToAnimConstraint_LockMode);
    if (!mEnabled) {
        mTargetPosition = Vector3();
        return;
    }
    if (mpSkeletonInstance) ParticleIKSkeleton::ForInstance(mpSkeletonInstance);
    ParticleIKNode* node = IKNodeOfRecord(mpNode);
    mTargetNodeIndex = node ? node->mIndex : -1;
    mOffset = Vector3();
    // An anchor has no latch: while enabled, it samples the joint's own position again on every
    // update, and Apply later pulls the joint back towards that sample.
    mTargetPosition = IKWorldPosition(mpNode);
}

// The target is sampled on each update until the weight reaches 1, then frozen until the weight
// falls to 0 or the lock is disabled. For weights 0.5, 1, 0.4, 0 it is sampled at the first two,
// held at 0.4 and cleared at 0.
void PositionLockConstraint::UpdateParameters() {
    mWeight = WristWeight(true);
    const PlaceableBallTwistJointKey* key = PlaceableKey();
    if (!key) return;
    mEnabled = key->mPlacementLockToNodeConstraint__Enabled &&
               PositionMode(key->mPlacementLockToNodeConstraint_LockMode);
    if (mEnabled) {
        mTargetNodeIndex = LockTargetIndex(key);
        // The offset and target index are refreshed even while locked; only the sampled position
        // is frozen. Joints other than wrists keep the offset given to the constructor.
        if (IsWrist() && mpSkeletonInstance) mOffset = LockOffset().mTrans;
        if (!mLocked) {
            if (mTargetNodeIndex != -1)
                mTargetPosition = IKWorldPosition(&mpSkeletonInstance->mNodes[mTargetNodeIndex]);
            mLocked = mWeight == 1.0f;
        }
    }
    // Clearing mLocked lets the next enabled update sample afresh. A lock that is still fading in
    // is not reset here, because it has not latched yet.
    if (!mEnabled || (mLocked && mWeight == 0.0f)) {
        mTargetPosition = Vector3();
        mLocked = false;
    }
}

// ---------------------------------------------------------------------------
// Orientation

OrientationConstraint::OrientationConstraint(bool enabled, SkeletonInstance* instance, SklNodeData* node,
                                             int32_t targetNode, const Quaternion& offset)
    : PlacementConstraint(enabled, instance, node), mTargetNodeIndex(targetNode), mOffset(offset) {}

// Turns the joint, and a wrist's companion, towards separate goals with the same weight. Goals 80
// degrees away at weight 0.25 give a turn of 20 degrees. Both results are computed before either
// is written, so setting the wrist cannot disturb the companion's starting rotation.
void OrientationConstraint::Apply() {
    ParticleIKNode* joint = IKNodeOfRecord(mpNode);
    if (!joint) return;
    const Quaternion t = IKNormalized(mTargetNodeIndex == -1 ? mOffset : mOffset * mTargetRotation);
    Quaternion jointRot;
    Quaternion::SlerpShortestPath(jointRot, joint->GetGlobalRotation(), t, mWeight);
    ParticleIKNode* companion = IsWrist() ? IKNodeOfRecord(FindCompanion()) : nullptr;
    Quaternion companionRot;
    if (companion) {
        const Quaternion ct =
            mTargetNodeIndex == -1 ? mCompanionOffset : mCompanionOffset * mCompanionTargetRotation;
        Quaternion::SlerpShortestPath(companionRot, companion->GetGlobalRotation(), ct, mWeight);
    }
    joint->SetWorldRotation(jointRot);
    if (companion) companion->SetWorldRotation(companionRot);
}

void OrientationAnchorConstraint::UpdateParameters() {
    mWeight = WristWeight(false);
    const PlaceableBallTwistJointKey* key = PlaceableKey();
    if (!key) return;
    mEnabled = key->mPlacementLockToAnimConstraint__Enabled &&
               RotationMode(key->mPlacementLockToAnimConstraint_LockMode);
    if (!mEnabled) {
        mTargetRotation = Quaternion();
        return;
    }
    if (mpSkeletonInstance) ParticleIKSkeleton::ForInstance(mpSkeletonInstance);
    ParticleIKNode* node = IKNodeOfRecord(mpNode);
    mTargetNodeIndex = node ? node->mIndex : -1;
    mOffset = Quaternion();
    mTargetRotation = IKWorldRotation(mpNode);
    // The companion is anchored to its own sampled rotation, not to the wrist's.
    if (SklNodeData* companion = IsWrist() ? FindCompanion() : nullptr) {
        mCompanionTargetRotation = IKWorldRotation(companion);
        mCompanionOffset = HalfOffset(mOffset);
    }
}

// Latches and releases by the same weight rule as the position lock, but keeps its own mLocked
// state.
void OrientationLockConstraint::UpdateParameters() {
    mWeight = WristWeight(true);
    const PlaceableBallTwistJointKey* key = PlaceableKey();
    if (!key) return;
    mEnabled = key->mPlacementLockToNodeConstraint__Enabled &&
               RotationMode(key->mPlacementLockToNodeConstraint_LockMode);
    if (mEnabled) {
        mTargetNodeIndex = LockTargetIndex(key);
        if (IsWrist() && mpSkeletonInstance) mOffset = LockOffset().mRot;
        if (!mLocked) {
            if (mTargetNodeIndex != -1)
                mTargetRotation = IKWorldRotation(&mpSkeletonInstance->mNodes[mTargetNodeIndex]);
            if (SklNodeData* companion = IsWrist() ? FindCompanion() : nullptr) {
                // Sampled from the companion itself, while the wrist takes the target node's
                // rotation. For a world target no sample is needed, since Apply then uses
                // mCompanionOffset alone.
                if (mTargetNodeIndex != -1) mCompanionTargetRotation = IKWorldRotation(companion);
                mCompanionOffset = HalfOffset(mOffset);
            }
            mLocked = mWeight == 1.0f;
        }
    }
    // The companion's rotation and offset are left as they are; they are taken again on the next
    // enabled, unlocked update, before Apply needs them.
    if (!mEnabled || (mLocked && mWeight == 0.0f)) {
        mTargetRotation = Quaternion();
        mLocked = false;
    }
}
