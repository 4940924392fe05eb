// Placement constraints on the humanoid's wrists: which lock modes enable
// which kinds, the weights by joint and side, a lock to the world, a lock
// held and released while its target moves, the anchors restoring the
// frame's own placement, and the forearm companion dragged along.
#include <gtest/gtest.h>

#include <memory>

#include "animation/iktest.h"

namespace placementconstraint_test {

using namespace iktest;
using posetest::Near;
using posetest::TurnZ;

class Placements : public IKRig {
protected:
    // A placeable key on both wrists (with their companions), the humanoid
    // bound and in its reference pose.
    void SetUp() override {
        IKRig::SetUp();
        mKey.mPlacementLockToAnimConstraint__Enabled = true;
        mKey.mPlacementLockToNodeConstraint__Enabled = true;
        mpLeft = PutKey(ClassifyIKJoint(Symbol("wrist_L")).mKey, mKey);
        mpRight = PutKey(ClassifyIKJoint(Symbol("wrist_R")).mKey, mKey);
        Make(Humanoid());
        ReferencePose();
    }
    template <class C, class Offset>
    std::unique_ptr<C> On(int32_t joint, Offset offset) {
        return std::make_unique<C>(false, mpInstance, R(joint), -1, offset);
    }

    PlaceableBallTwistJointKey mKey;
    PlaceableBallTwistJointKey* mpLeft = nullptr;
    PlaceableBallTwistJointKey* mpRight = nullptr;
};

TEST_F(Placements, LockModesEnableTheirKinds) {
    Weights(1.0f);
    const struct {
        int32_t mMode;
        bool mPosition, mRotation;
    } kModes[] = {{eIKLock_PositionAndRotation, true, true},
                  {eIKLock_Position, true, false},
                  {eIKLock_Rotation, false, true},
                  {3, false, false},
                  {-1, false, false}};
    for (const auto& m : kModes) {
        SCOPED_TRACE(m.mMode);
        mpLeft->mPlacementLockToAnimConstraint_LockMode = m.mMode;
        mpLeft->mPlacementLockToNodeConstraint_LockMode = m.mMode;
        auto pa = On<PositionAnchorConstraint>(kWristL, Vector3());
        auto pl = On<PositionLockConstraint>(kWristL, Vector3());
        auto oa = On<OrientationAnchorConstraint>(kWristL, Quaternion());
        auto ol = On<OrientationLockConstraint>(kWristL, Quaternion());
        for (AnimationConstraint* c :
             {static_cast<AnimationConstraint*>(pa.get()), static_cast<AnimationConstraint*>(pl.get()),
              static_cast<AnimationConstraint*>(oa.get()), static_cast<AnimationConstraint*>(ol.get())})
            c->UpdateParameters();
        EXPECT_EQ(pa->mEnabled, m.mPosition);
        EXPECT_EQ(pl->mEnabled, m.mPosition);
        EXPECT_EQ(oa->mEnabled, m.mRotation);
        EXPECT_EQ(ol->mEnabled, m.mRotation);
    }
    // Each switch on its own: lock-to-anim off leaves the locks on.
    mpLeft->mPlacementLockToAnimConstraint_LockMode = eIKLock_PositionAndRotation;
    mpLeft->mPlacementLockToNodeConstraint_LockMode = eIKLock_PositionAndRotation;
    mpLeft->mPlacementLockToAnimConstraint__Enabled = false;
    auto pa = On<PositionAnchorConstraint>(kWristL, Vector3());
    auto pl = On<PositionLockConstraint>(kWristL, Vector3());
    pa->UpdateParameters();
    pl->UpdateParameters();
    EXPECT_FALSE(pa->mEnabled);
    EXPECT_TRUE(pl->mEnabled);
    // A joint whose key has no placeable view keeps its enabled flag.
    auto elbow = std::make_unique<PositionLockConstraint>(true, mpInstance, R(kElbowL), -1, Vector3());
    elbow->UpdateParameters();
    EXPECT_TRUE(elbow->mEnabled);
}

TEST_F(Placements, OnlyWristsWeighByTheirSide) {
    SkeletonIKParameters& p = mpInstance->mIKParameters;
    p.mUseAnimationConstraints = 0.5f;
    p.mLockToAnimLeftWrist = 1.0f;
    p.mLockToAnimRightWrist = 0.6f;
    p.mLockToNodeLeftWrist = 0.2f;
    p.mLockToNodeRightWrist = 0.8f;
    const struct {
        int32_t mJoint;
        float mAnchor, mLock;
    } kJoints[] = {
        {kWristL, 0.5f, 0.1f}, {kWristR, 0.3f, 0.4f}, {kElbowL, 0, 0},
        {kAnkleL, 0, 0},       {kCompanionL, 0, 0},   {kRoot, 0, 0},
    };
    for (const auto& j : kJoints) {
        SCOPED_TRACE(j.mJoint);
        auto anchor = On<OrientationAnchorConstraint>(j.mJoint, Quaternion());
        auto lock = On<PositionLockConstraint>(j.mJoint, Vector3());
        anchor->mWeight = lock->mWeight = 7.0f;
        anchor->UpdateParameters();
        lock->UpdateParameters();
        EXPECT_FLOAT_EQ(anchor->mWeight, j.mAnchor);
        EXPECT_FLOAT_EQ(lock->mWeight, j.mLock);
    }
}

TEST_F(Placements, ALockToTheWorldGoesToTheOffsetItself) {
    Weights(1.0f);
    mpInstance->mIKParameters.mLockToNodeLeftWrist = 1.0f;
    mpInstance->mIKParameters.mLockToNodeLeftWristOffset = Transform(TurnZ(0.4f), Vector3(0.5f, 1.5f, 0.2f));
    mpLeft->mPlacementLockToNodeConstraint_Node = eIKRole_World;
    auto position = On<PositionLockConstraint>(kWristL, Vector3());
    auto rotation = On<OrientationLockConstraint>(kWristL, Quaternion());
    position->UpdateParameters();
    rotation->UpdateParameters();
    ASSERT_TRUE(position->mEnabled);
    EXPECT_EQ(position->mTargetNodeIndex, -1);
    position->Apply();
    EXPECT_TRUE(NearV(P(kWristL), Vector3(0.5f, 1.5f, 0.2f)));
    rotation->Apply();
    EXPECT_TRUE(Near(N(kWristL)->GetGlobalRotation(), TurnZ(0.4f)));
    // A role the skeleton lacks, or a value outside the roles, is the world as well.
    for (int32_t target : {int32_t(eIKRole_IndexF1_L), 56, -7}) {
        mpLeft->mPlacementLockToNodeConstraint_Node = target;
        position->UpdateParameters();
        EXPECT_EQ(position->mTargetNodeIndex, -1) << target;
    }
}

TEST_F(Placements, AHeldLockKeepsItsPlaceUntilTheWeightDropsToZero) {
    Weights(1.0f);
    mpLeft->mPlacementLockToNodeConstraint_Node = eIKRole_Head;
    auto lock = On<PositionLockConstraint>(kWristL, Vector3());
    auto turn = On<OrientationLockConstraint>(kWristL, Quaternion());
    const int32_t head = mpIK->GetJointRoleNode(eIKRole_Head);
    const Vector3 captured = P(head);
    N(head)->SetWorldRotation(TurnZ(0.3f));
    const struct {
        float mWeight;
        bool mLocked;
        bool mHoldsCapture;  // the target is the first capture, not the moved head
    } kSteps[] = {
        {1.0f, true, true},    // captured at full weight
        {1.0f, true, true},    // the head moved: still the capture
        {0.5f, true, true},    // a lower weight keeps the hold
        {0.0f, false, false},  // released: the target is cleared
        {0.5f, false, false},  // tracking again: the moved head
    };
    bool moved = false;
    for (const auto& step : kSteps) {
        SCOPED_TRACE(step.mWeight);
        mpInstance->mIKParameters.mLockToNodeLeftWrist = step.mWeight;
        lock->UpdateParameters();
        turn->UpdateParameters();
        EXPECT_EQ(lock->mLocked, step.mLocked);
        EXPECT_EQ(turn->mLocked, step.mLocked);
        EXPECT_EQ(lock->mTargetNodeIndex, head);
        if (step.mHoldsCapture) {
            EXPECT_TRUE(NearV(lock->mTargetPosition, captured));
            EXPECT_TRUE(Near(turn->mTargetRotation, TurnZ(0.3f)));
        } else if (step.mWeight == 0.0f) {
            EXPECT_EQ(lock->mTargetPosition, Vector3());
            EXPECT_EQ(turn->mTargetRotation, Quaternion());
        } else {
            EXPECT_TRUE(NearV(lock->mTargetPosition, P(head)));
            EXPECT_TRUE(Near(turn->mTargetRotation, TurnZ(-0.2f)));
        }
        if (!moved) {
            N(head)->SetWorldPosition(captured + Vector3(0, 0, 1));
            N(head)->SetWorldRotation(TurnZ(-0.2f));
            moved = true;
        }
    }
    // Held at full weight, the wrist goes to the capture although the head left it.
    mpInstance->mIKParameters.mLockToNodeLeftWrist = 1.0f;
    lock->UpdateParameters();
    lock->UpdateParameters();
    N(head)->SetWorldPosition(captured);
    lock->UpdateParameters();
    lock->Apply();
    EXPECT_TRUE(NearV(P(kWristL), P(head) + Vector3(0, 0, 1)));
}

TEST_F(Placements, AnchorsRestoreTheFramesOwnPlacement) {
    Weights(1.0f);
    mpInstance->mIKParameters.mLockToAnimLeftWrist = 1.0f;
    auto position = On<PositionAnchorConstraint>(kWristL, Vector3(4, 4, 4));
    auto rotation = On<OrientationAnchorConstraint>(kWristL, TurnZ(1.0f));
    const Vector3 start = P(kWristL);
    position->UpdateParameters();
    rotation->UpdateParameters();
    EXPECT_EQ(position->mTargetNodeIndex, kWristL);
    EXPECT_EQ(position->mOffset, Vector3());
    EXPECT_EQ(rotation->mOffset, Quaternion());
    // The solver moved the wrist since; the anchors take it back.
    N(kWristL)->SetWorldPosition(start + Vector3(0, 0.2f, 0));
    N(kWristL)->SetWorldRotation(TurnZ(0.7f));
    position->Apply();
    rotation->Apply();
    EXPECT_TRUE(NearV(P(kWristL), start));
    EXPECT_TRUE(Near(N(kWristL)->GetGlobalRotation(), Quaternion()));
    // Half the weight goes half the way.
    mpInstance->mIKParameters.mLockToAnimLeftWrist = 0.5f;
    position->UpdateParameters();
    N(kWristL)->SetWorldPosition(start + Vector3(0, 0.2f, 0));
    position->mTargetPosition = start;
    position->Apply();
    EXPECT_NEAR(Length(P(kWristL) - start), 0.1f, 1e-4f);
}

TEST_F(Placements, AMovedWristDragsItsCompanionAndTurnsTheElbow) {
    Weights(1.0f);
    mpInstance->mIKParameters.mLockToNodeLeftWrist = 1.0f;
    mpLeft->mPlacementLockToNodeConstraint_Node = eIKRole_World;
    const Vector3 goal = P(kElbowL) + Vector3(0.2f, 0.2f, 0.1f);
    mpInstance->mIKParameters.mLockToNodeLeftWristOffset = Transform(Quaternion(), goal);
    auto lock = On<PositionLockConstraint>(kWristL, Vector3());
    const float ratio = 0.2f / 0.3f;  // companion 0.2 from the wrist, elbow 0.3
    EXPECT_FLOAT_EQ(lock->mCompanionRatio, ratio);
    EXPECT_FLOAT_EQ(On<PositionLockConstraint>(kElbowL, Vector3())->mCompanionRatio, 0.0f);
    lock->UpdateParameters();
    const Vector3 elbow = P(kElbowL);
    lock->Apply();
    EXPECT_TRUE(NearV(P(kWristL), goal));
    EXPECT_TRUE(NearV(P(kCompanionL), goal + (elbow - goal) * ratio));
    EXPECT_TRUE(NearV(P(kElbowL), elbow));
    // The elbow's bone axis (x in the reference pose) points at the wrist again.
    EXPECT_TRUE(NearV(Vector3(1, 0, 0) * N(kElbowL)->GetGlobalRotation(), (goal - elbow).Normalized()));
}

TEST_F(Placements, TargetNamesAndTheConstrainedJoint) {
    auto lock = On<PositionLockConstraint>(kWristL, Vector3());
    EXPECT_EQ(lock->GetNodeName(-1), Symbol("World"));
    EXPECT_EQ(lock->GetNodeName(kElbowL), Symbol("elbow_L"));
    EXPECT_EQ(lock->GetNodeName(99), Symbol("Undefined"));
    EXPECT_EQ(lock->GetNodeName(-2), Symbol("Undefined"));
    EXPECT_EQ(lock->GetNode(), R(kWristL));
    PositionLockConstraint alone(false, nullptr, nullptr, -1, Vector3());
    // Without an instance no index names a joint: -1 is still the world.
    EXPECT_EQ(alone.GetNodeName(-1), Symbol("World"));
    EXPECT_EQ(alone.GetNodeName(0), Symbol("Undefined"));
    alone.UpdateParameters();
    EXPECT_EQ(alone.mWeight, 0.0f);
}

}  // namespace placementconstraint_test
