// The bone-length constraint on the humanoid's left forearm (elbow to
// wrist): bones at and off their length under both move modes and several
// weights, the kept lower joint, coincident joints, the animated and the
// reference length, the companion and the proposed corrections.
#include <gtest/gtest.h>

#include <memory>

#include "animation/iktest.h"

namespace bonelengthconstraint_test {

using namespace iktest;
using posetest::Near;

class BoneLengths : public IKRig {
protected:
    void SetUp() override {
        IKRig::SetUp();
        mpKey = PutKey(ClassifyIKJoint(Symbol("wrist_L")).mKey, PlaceableBallTwistJointKey());
        Make(Humanoid());
        ReferencePose();
        Weights(1.0f);
    }
    std::unique_ptr<BoneLengthConstraint> Forearm() {
        return std::make_unique<BoneLengthConstraint>(true, mpInstance, R(kElbowL), R(kWristL), false);
    }
    float ForearmLength() { return Length(P(kWristL) - P(kElbowL)); }
    // The wrist pulled out along the forearm to `length`.
    void Stretch(float length) { N(kWristL)->SetWorldPosition(P(kElbowL) + Vector3(length, 0, 0)); }

    PlaceableBallTwistJointKey* mpKey = nullptr;
};

TEST_F(BoneLengths, OneApplyCorrectsTheWeightedPartOfTheError) {
    const struct {
        bool mMoveUpper;
        float mWeight;
        float mStretch;
        float mLength;
    } kCases[] = {
        {false, 1.0f, 0.3f, 0.3f}, {true, 1.0f, 0.3f, 0.3f},  // at rest: nothing moves
        {false, 1.0f, 0.5f, 0.3f}, {true, 1.0f, 0.5f, 0.3f},  {false, 0.5f, 0.5f, 0.4f},
        {true, 0.5f, 0.5f, 0.4f},  {false, 1.0f, 0.1f, 0.3f}, {true, 0.25f, 0.1f, 0.15f},
        {false, 0.0f, 0.5f, 0.5f},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.mMoveUpper << " " << c.mWeight << " " << c.mStretch);
        ReferencePose();
        Stretch(c.mStretch);
        Weights(1.0f, c.mWeight);
        auto bone = Forearm();
        bone->UpdateParameters();
        EXPECT_TRUE(bone->mEnabled);
        EXPECT_FLOAT_EQ(bone->mWeight, c.mWeight);
        EXPECT_NEAR(bone->mRestLength, 0.3f, 1e-6f);  // the scene nodes rest
        // An upper move keeps the lower joint in place, as the solver asks for.
        bone->mMoveUpperJoint = c.mMoveUpper;
        bone->mKeepLowerJoint = c.mMoveUpper;
        const Vector3 elbow = P(kElbowL), wrist = P(kWristL), arm = P(kArmL);
        bone->Apply();
        EXPECT_NEAR(ForearmLength(), c.mLength, 1e-5f);
        EXPECT_TRUE(NearV(P(kArmL), arm));  // the pivot of an upper move stays
        EXPECT_TRUE(NearV(c.mMoveUpper ? P(kWristL) : P(kElbowL), c.mMoveUpper ? wrist : elbow, 1e-6f));
        if (c.mStretch == 0.3f) {
            EXPECT_TRUE(NearV(P(kWristL), wrist, 1e-6f));
            EXPECT_TRUE(NearV(P(kElbowL), elbow, 1e-6f));
        }
    }
}

TEST_F(BoneLengths, TheKeptLowerJointEndsWhereItWas) {
    Stretch(0.6f);
    N(kWristL)->SetWorldRotation(posetest::TurnZ(0.4f));
    auto bone = Forearm();
    bone->UpdateParameters();
    bone->mMoveUpperJoint = true;
    bone->mKeepLowerJoint = true;
    const Transform before = N(kWristL)->GetGlobalTransform();
    const Vector3 elbow = P(kElbowL);
    bone->Apply();
    EXPECT_FALSE(NearV(P(kElbowL), elbow));  // the elbow went toward the wrist
    EXPECT_TRUE(NearV(P(kWristL), before.mTrans, 1e-6f));
    EXPECT_TRUE(Near(N(kWristL)->GetGlobalRotation(), before.mRot, 1e-6f));
    EXPECT_NEAR(ForearmLength(), 0.3f, 1e-5f);
}

TEST_F(BoneLengths, CoincidentJointsUseHalfInPlaceOfTheRatio) {
    auto bone = Forearm();
    for (float w : {0.0f, 0.3f, 0.5f, 1.0f}) {
        bone->mWeight = w;
        EXPECT_FLOAT_EQ(bone->CorrectionFactor(0.0f), 1.0f - 0.5f * w);
        EXPECT_FLOAT_EQ(bone->CorrectionFactor(1e-7f), 1.0f - 0.5f * w);
        EXPECT_FLOAT_EQ(bone->CorrectionFactor(0.6f), (0.3f / 0.6f - 1.0f) * w + 1.0f);
    }
    // On top of each other nothing can be aimed: no move, nothing broken.
    N(kWristL)->SetWorldPosition(P(kElbowL));
    bone->UpdateParameters();
    bone->mMoveUpperJoint = false;
    bone->Apply();
    EXPECT_TRUE(NearV(P(kWristL), P(kElbowL)));
}

TEST_F(BoneLengths, TheLengthFollowsTheAnimationUntilTheKeyAsksForTheReference) {
    // The animation itself stretches the forearm to 0.5.
    R(kWristL)->mNode.SetLocalTransform(Transform(Quaternion(), Vector3(0.5f, 0, 0)));
    auto bone = Forearm();
    bone->UpdateParameters();
    EXPECT_FALSE(bone->mRestRelative);
    EXPECT_NEAR(bone->mRestLength, 0.5f, 1e-5f);
    bone->mMoveUpperJoint = false;
    bone->Apply();
    EXPECT_NEAR(ForearmLength(), 0.5f, 1e-5f);  // held at its animated length
    // Rest-relative from now on: the reference length, computed once.
    mpKey->mBoneLengthConstraint_RestRelative = true;
    bone->UpdateParameters();
    EXPECT_TRUE(bone->mRestRelative);
    EXPECT_NEAR(bone->mRestLength, 0.3f, 1e-6f);
    bone->mRestLength = 0.7f;
    bone->UpdateParameters();
    EXPECT_EQ(bone->mRestLength, 0.7f);
    // Switched off by its key: it keeps its lengths and its mode.
    mpKey->mBoneLengthConstraint__Enabled = false;
    bone->UpdateParameters();
    EXPECT_FALSE(bone->mEnabled);
    EXPECT_EQ(bone->mRestLength, 0.7f);
    // A joint without a key keeps the constraint as made.
    auto knee = std::make_unique<BoneLengthConstraint>(true, mpInstance, R(3), R(kAnkleL), true);
    knee->UpdateParameters();
    EXPECT_TRUE(knee->mEnabled);
    EXPECT_NEAR(knee->mRestLength, 0.5f, 1e-6f);
}

TEST_F(BoneLengths, AMovedWristTakesItsCompanionAlong) {
    auto bone = Forearm();
    EXPECT_NEAR(bone->mCompanionRatio, 0.2f / 0.3f, 1e-6f);
    EXPECT_EQ(std::make_unique<BoneLengthConstraint>(true, mpInstance, R(kArmL), R(kElbowL), false)
                  ->mCompanionRatio,
              0.0f);
    // The wrist pulled up and out: the correction moves it back along the bone.
    N(kWristL)->SetWorldPosition(P(kElbowL) + Vector3(0.3f, 0.4f, 0));
    bone->UpdateParameters();
    bone->mMoveUpperJoint = false;
    bone->Apply();
    const Vector3 wrist = P(kWristL), elbow = P(kElbowL);
    EXPECT_TRUE(NearV(wrist, elbow + Vector3(0.18f, 0.24f, 0)));
    EXPECT_TRUE(NearV(P(kCompanionL), wrist + (elbow - wrist) * (0.2f / 0.3f)));
    // A lower move turns no pivot.
    EXPECT_TRUE(Near(N(kElbowL)->GetGlobalRotation(), Quaternion()));
    // An elbow moved as a lower joint is aimed at its first classified
    // child (the companion, attached after the wrist).
    auto upperArm = std::make_unique<BoneLengthConstraint>(true, mpInstance, R(kArmL), R(kElbowL), false);
    upperArm->mMoveUpperJoint = false;
    const Vector3 companion = P(kCompanionL);
    const Vector3 goal = elbow + Vector3(0, -0.1f, 0);
    upperArm->MoveParentJoint(R(kArmL), R(kElbowL), goal);
    EXPECT_TRUE(NearV(P(kElbowL), goal));
    EXPECT_TRUE(NearV((companion - elbow).Normalized() * N(kElbowL)->GetGlobalRotation(),
                      (companion - goal).Normalized()));
}

TEST_F(BoneLengths, CorrectionsAreProposedForTheUpperJoint) {
    IKNodeEntry entry;
    auto bone = Forearm();
    bone->UpdateParameters();
    bone->ProposeCorrection(&entry);
    EXPECT_TRUE(entry.mCorrections.empty());  // at rest
    Stretch(0.5f);
    const Vector3 wrist = P(kWristL);
    bone->ProposeCorrection(&entry);
    ASSERT_EQ(entry.mCorrections.size(), 1u);
    EXPECT_TRUE(NearV(entry.mCorrections[0].mTrans, wrist - Vector3(0.3f, 0, 0)));
    EXPECT_TRUE(Near(entry.mCorrections[0].mRot, N(kElbowL)->GetGlobalRotation()));  // a limb keeps its turn
    // Without a grandparent there is no pivot: nothing is proposed or moved.
    auto top = std::make_unique<BoneLengthConstraint>(true, mpInstance, R(kRoot), R(kPelvis), false);
    top->mRestLength = 2.0f;
    top->mWeight = 1.0f;
    const Vector3 root = P(kRoot);
    top->ProposeCorrection(&entry);
    top->Apply();
    EXPECT_EQ(entry.mCorrections.size(), 1u);
    EXPECT_EQ(P(kRoot), root);
    top->ProposeCorrection(nullptr);
}

}  // namespace bonelengthconstraint_test
