// The spine echo on the humanoid's neck: the head's bend and twist echoed
// after the delay, scaled by strength and weight; the seeded history; one
// sample per time stamp; a camera cut re-basing the history; a ring too
// short for the delay; the echo weight.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "animation/iktest.h"
#include "gameengine/animation/ik/jointangleconstraint.h"
#include "gameengine/animation/ik/linkedjointconstraint.h"

namespace linkedjointconstraint_test {

using namespace iktest;
using posetest::Near;

constexpr float kDeg = 0.017453292f;
constexpr int32_t kHead = 13;
const Vector3 kUp(0, 1, 0);

uint32_t gFrame = 0;
int32_t gCut = -1;
uint32_t TestFrame() { return gFrame; }
int32_t TestCut() { return gCut; }

Quaternion TurnY(float angle) { return Quaternion(kUp, angle); }

class SpineEcho : public IKRig {
protected:
    void SetUp() override {
        IKRig::SetUp();
        gFrame = 10;
        gCut = -1;
        SetIKFrameClock({&TestFrame, &TestCut});
        Make(Humanoid());
        ReferencePose();
        Weights(1.0f);
        mpInstance->mIKParameters.mUseSpineEcho = 0.5f;
    }
    void TearDown() override {
        ResetIKFrameClock();
        IKRig::TearDown();
    }
    // The neck linked to the head over the chest, the head following.
    template <class C>
    std::unique_ptr<C> Neck(float strength, float delayMs) {
        auto c = std::make_unique<C>(true, mpInstance, R(kNeck), R(kChest), R(kHead), R(kHead));
        c->mStrength = strength;
        c->mEchoDelay = delayMs;
        c->mWeight = 1.0f;
        return c;
    }
    // One frame: the animated pose with the head turned, then the apply.
    template <class C>
    void Frame(C& c, uint64_t time, float headTurn) {
        ReferencePose();
        N(kHead)->SetWorldRotation(TurnY(headTurn));
        c.mTimeStamp = time;
        c.Apply();
    }
    float NeckTurn() {
        Vector3 axis;
        float angle;
        N(kNeck)->GetGlobalRotation().GetAxisAngle(axis, angle);
        return Dot(axis, kUp) < 0.0f ? -angle : angle;
    }
};

TEST_F(SpineEcho, AStillHeadIsEchoedByStrengthAndWeight) {
    const struct {
        float mStrength, mWeight;
    } kCases[] = {{1.0f, 1.0f}, {0.5f, 1.0f}, {0.5f, 0.5f}, {0.0f, 1.0f}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.mStrength << " " << c.mWeight);
        auto bend = Neck<LinkedBendJointAngleConstraint>(c.mStrength, 100.0f);
        auto twist = Neck<LinkedTwistJointAngleConstraint>(c.mStrength, 100.0f);
        bend->mWeight = twist->mWeight = c.mWeight;
        for (uint64_t t = 1000; t <= 1300; t += 50) {
            Frame(*bend, t, 0.4f);
            EXPECT_NEAR(NeckTurn(), 0.4f * c.mStrength * c.mWeight, 1e-4f) << t;
            // The follower keeps its world rotation.
            EXPECT_TRUE(Near(N(kHead)->GetGlobalRotation(), TurnY(0.4f)));
            Frame(*twist, t, 0.4f);
            EXPECT_NEAR(NeckTurn(), 0.4f * c.mStrength * c.mWeight, 1e-4f) << t;
        }
    }
}

TEST_F(SpineEcho, AHeadTurnReachesTheNeckAfterTheDelay) {
    // Echo delay 3 frames of the key: 100 ms.
    LinkedBallTwistJointKey key;
    key.mLinkBendConstraint__Enabled = true;
    key.mLinkBendConstraint_Strength = 1.0f;
    key.mLinkBendConstraint_EchoDelay = 3.0f;
    PutKey(Symbol("neck"), key);
    mpIK->RefreshNodeKeys();
    auto bend = Neck<LinkedBendJointAngleConstraint>(0.0f, 0.0f);
    bend->UpdateParameters();
    EXPECT_TRUE(bend->mEnabled);
    EXPECT_FLOAT_EQ(bend->mEchoDelay, 100.0f);
    EXPECT_FLOAT_EQ(bend->mWeight, 1.0f);
    // The head turns by 40 degrees at 1100 ms, in 10 ms frames.
    for (uint64_t t = 1000; t <= 1250; t += 10) {
        const float head = t >= 1100 ? 40.0f * kDeg : 0.0f;
        Frame(*bend, t, head);
        const float expected = t >= 1200 ? 40.0f * kDeg : 0.0f;
        EXPECT_NEAR(NeckTurn(), expected, 1e-4f) << t;
    }
}

TEST_F(SpineEcho, ACameraCutDoesNotReplayTheMotionBeforeIt) {
    for (const bool cut : {false, true}) {
        SCOPED_TRACE(cut);
        gFrame = 10;
        gCut = -1;
        auto bend = Neck<LinkedBendJointAngleConstraint>(1.0f, 100.0f);
        auto twist = Neck<LinkedTwistJointAngleConstraint>(1.0f, 100.0f);
        // The head holds 30 degrees, then the shot cuts to it at -30.
        for (uint64_t t = 1000; t < 1200; t += 10) {
            Frame(*bend, t, 30.0f * kDeg);
            Frame(*twist, t, 30.0f * kDeg);
            ++gFrame;
        }
        if (cut) gCut = int32_t(gFrame);
        for (uint64_t t = 1200; t <= 1400; t += 10) {
            // Without the cut the neck keeps the old turn for the delay.
            const float expected = cut || t >= 1300 ? -30.0f * kDeg : 30.0f * kDeg;
            Frame(*bend, t, -30.0f * kDeg);
            EXPECT_NEAR(NeckTurn(), expected, 1e-3f) << t;
            Frame(*twist, t, -30.0f * kDeg);
            EXPECT_NEAR(NeckTurn(), expected, 1e-3f) << t;
            ++gFrame;
        }
        if (cut) {
            EXPECT_GT(bend->mLastFrame, gCut);
        }
    }
}

TEST_F(SpineEcho, OneTimeStampRecordsOneSample) {
    auto bend = Neck<LinkedBendJointAngleConstraint>(1.0f, 100.0f);
    auto twist = Neck<LinkedTwistJointAngleConstraint>(1.0f, 100.0f);
    const struct {
        uint64_t mTime;
        uint64_t mCount;
    } kSteps[] = {{1000, 2}, {1000, 2}, {1010, 3}, {1010, 3}, {1020, 4}};
    for (const auto& s : kSteps) {
        Frame(*bend, s.mTime, 0.2f);
        Frame(*twist, s.mTime, 0.2f);
        EXPECT_EQ(bend->mHistory.Count(), s.mCount) << s.mTime;
        EXPECT_EQ(twist->mHistory.Count(), s.mCount) << s.mTime;
    }
    // The seed: one copy back-dated by the delay.
    EXPECT_EQ(bend->mHistory.At(0).mTime, 900u);
}

TEST_F(SpineEcho, ZeroStrengthLeavesTheAnimatedRotation) {
    auto bend = Neck<LinkedBendJointAngleConstraint>(0.0f, 100.0f);
    auto twist = Neck<LinkedTwistJointAngleConstraint>(0.0f, 100.0f);
    for (uint64_t t = 1000; t <= 1200; t += 20) {
        ReferencePose();
        // The head turns with the neck, off the animated pose: no twist between them.
        N(kNeck)->SetLocalTransform(Transform(TurnY(0.1f), N(kNeck)->mLocal.mTrans));
        const Transform local = N(kNeck)->mLocal;
        twist->mTimeStamp = t;
        twist->Apply();
        // Nothing is written at all.
        EXPECT_EQ(N(kNeck)->mLocal.mRot, local.mRot);
        bend->mTimeStamp = t;
        bend->Apply();
        // Back to the scene node's animated rotation.
        EXPECT_TRUE(Near(N(kNeck)->GetGlobalRotation(), R(kNeck)->mNode.GetGlobalRotation()));
    }
}

TEST_F(SpineEcho, ARingShorterThanTheDelayKeepsEchoing) {
    // 1 ms frames and a delay of 300 ms: more samples than the ring holds.
    auto bend = Neck<LinkedBendJointAngleConstraint>(1.0f, 300.0f);
    auto twist = Neck<LinkedTwistJointAngleConstraint>(1.0f, 300.0f);
    for (uint64_t t = 1000; t < 1600; ++t) {
        const float head = t < 1200 ? 0.0f : 0.5f;
        Frame(*bend, t, head);
        EXPECT_LE(bend->mHistory.Count(), 128u);
        if (t == 1599) {
            EXPECT_NEAR(NeckTurn(), 0.5f, 1e-4f);
        }
        Frame(*twist, t, head);
        EXPECT_LE(twist->mHistory.Count(), 128u);
    }
    // The oldest sample is the newest's 127th predecessor.
    EXPECT_EQ(bend->mHistory.Count(), 128u);
    EXPECT_EQ(bend->mHistory.Newest().mTime - bend->mHistory.At(0).mTime, 127u);
    EXPECT_NEAR(NeckTurn(), 0.5f, 1e-4f);
}

TEST_F(SpineEcho, TheWeightIsTheAnimationWeightTimesTwiceTheEcho) {
    const struct {
        float mAnimation, mEcho, mWeight;
    } kCases[] = {{1.0f, 0.5f, 1.0f}, {0.6f, 0.5f, 0.6f}, {1.0f, 1.0f, 2.0f}, {0.5f, 0.0f, 0.0f}};
    for (const auto& c : kCases) {
        Weights(c.mAnimation);
        mpInstance->mIKParameters.mUseSpineEcho = c.mEcho;
        LinkedBendJointAngleConstraint bend(false, mpInstance, R(kNeck), R(kChest), R(kHead), R(kHead));
        LinkedTwistJointAngleConstraint twist(false, mpInstance, R(kNeck), R(kChest), R(kHead), R(kHead));
        bend.UpdateParameters();
        twist.UpdateParameters();
        EXPECT_FLOAT_EQ(bend.mWeight, c.mWeight);
        EXPECT_FLOAT_EQ(twist.mWeight, c.mWeight);
        // Without a linked key the rest stays.
        EXPECT_FALSE(bend.mEnabled);
    }
    // The twist axes come from the reference pose.
    LinkedTwistJointAngleConstraint twist(true, mpInstance, R(kNeck), R(kChest), R(kHead), R(kHead));
    EXPECT_TRUE(NearV(twist.mJointTwistAxis, kUp));
    EXPECT_TRUE(NearV(twist.mSourceTwistAxis, kUp));
}

TEST_F(SpineEcho, AnEchoPastTheNecksLimitIsHeldThereAndTheHeadKeepsItsTurn) {
    // The echo runs first (list 0), the neck's ball limit after it.
    auto bend = Neck<LinkedBendJointAngleConstraint>(1.0f, 100.0f);
    BallJointAngleConstraint limit(true, mpInstance, R(kNeck), R(kChest), R(kHead));
    limit.mMaxBend = 0.3f;
    limit.mWeight = 1.0f;
    const Quaternion headTurn = posetest::TurnZ(0.8f);
    const int32_t kStates[] = {eIKNeckLimit_Engaging, eIKNeckLimit_Engaged, eIKNeckLimit_Engaged};
    uint64_t t = 1000;
    for (const int32_t state : kStates) {
        ReferencePose();
        N(kHead)->SetWorldRotation(headTurn);
        bend->mTimeStamp = t += 10;
        bend->Apply();
        EXPECT_TRUE(Near(N(kNeck)->GetGlobalRotation(), headTurn));  // the whole bend echoed
        limit.Apply();
        EXPECT_EQ(limit.mLimitState, state);
        EXPECT_TRUE(Near(N(kNeck)->GetGlobalRotation(), posetest::TurnZ(0.3f)));
        // The head is the neck's child: the limit carries it, the echo did not.
        EXPECT_TRUE(Near(N(kHead)->GetGlobalRotation(), posetest::TurnZ(0.3f)));
    }
}

}  // namespace linkedjointconstraint_test
