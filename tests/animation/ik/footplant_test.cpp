// Foot planting: the two-joint leg solve reaches a target within the leg's
// length (bones kept, knee bending forward, the foot's world turn kept) and
// goes as far as it can towards one beyond; a frame's planting sets each
// down foot on the height of the walk boxes under it and leaves a lifted
// foot alone.
#include <gtest/gtest.h>

#include <cmath>

#include "animation/iktest.h"
#include "gameengine/animation/ik/footplant.h"
#include "gameengine/scene/world/walk/walkboxes.h"

namespace footplant_test {
namespace {

using namespace iktest;

constexpr int32_t kKneeL = 3;
constexpr int32_t kKneeR = 6;

class FootPlanting : public IKRig {
protected:
    void SetUp() override {
        IKRig::SetUp();
        Make(Humanoid());
        ASSERT_TRUE(FootPlant::FindLegs(*mpInstance, mLegs));
    }
    Node& J(int32_t i) { return mpInstance->mNodes[i].mNode; }
    // Every joint back in its rest pose.
    void Rest() {
        for (int32_t i = 0; i < mpInstance->mNodes.GetSize(); ++i) {
            const Skeleton::Entry& e = mpSkeleton->mEntries[i];
            J(i).SetLocalTransform(Transform(e.mLocalQuat, e.mLocalPos));
        }
    }
    Vector3 W(int32_t i) { return J(i).GetGlobalPosition(); }
    // Turns a joint's local rotation about x (degrees).
    void Bend(int32_t joint, float degrees) {
        Transform local = J(joint).mLocalXform;
        local.mRot = Quaternion(Vector3(1, 0, 0), degrees * 0.017453292f) * local.mRot;
        J(joint).SetLocalTransform(local);
    }
    FootPlant::Leg mLegs[2];
};

TEST_F(FootPlanting, FindsBothLegsByTheirJointNames) {
    EXPECT_EQ(mLegs[0].mHip, kLegL);
    EXPECT_EQ(mLegs[0].mKnee, kKneeL);
    EXPECT_EQ(mLegs[0].mFoot, kAnkleL);
    EXPECT_EQ(mLegs[1].mHip, kLegR);
    EXPECT_EQ(mLegs[1].mFoot, kAnkleR);
}

TEST_F(FootPlanting, TheLegSolveReachesATargetWithinTheLegAndKeepsTheBones) {
    struct Case {
        const char* what;
        Vector3 target;
    };
    // The left foot rests at (0.2, 0, 0), its hip at (0.2, 1, 0), straight.
    const Case cases[] = {
        {"raised ground, straight leg", {0.2f, 0.1f, 0.0f}},
        {"raised and ahead", {0.2f, 0.15f, 0.2f}},
        {"behind and out", {0.35f, 0.05f, -0.25f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rest();
        Bend(kLegL, 5.0f);  // a pose of its own: the foot's turn is the thigh's
        const Quaternion footTurn = J(kAnkleL).GetGlobalRotation();
        const float left = FootPlant::SolveLeg(*mpInstance, mLegs[0], c.target);
        EXPECT_LT(left, 1e-3f);
        EXPECT_TRUE(NearV(W(kAnkleL), c.target, 1e-3f)) << W(kAnkleL).x << " " << W(kAnkleL).y << " " << W(kAnkleL).z;
        EXPECT_NEAR(Length(W(kKneeL) - W(kLegL)), 0.5f, 1e-4f) << "the thigh keeps its length";
        EXPECT_NEAR(Length(W(kAnkleL) - W(kKneeL)), 0.5f, 1e-4f) << "the calf keeps its length";
        EXPECT_GT(Dot(J(kAnkleL).GetGlobalRotation(), footTurn) * Dot(J(kAnkleL).GetGlobalRotation(), footTurn),
                  0.9999f)
            << "the foot keeps its world turn";
    }
}

TEST_F(FootPlanting, AStraightLegBendsItsKneeForward) {
    ASSERT_LT(FootPlant::SolveLeg(*mpInstance, mLegs[0], {0.2f, 0.2f, 0.0f}), 1e-3f);
    EXPECT_GT(W(kKneeL).z, 0.1f) << "the knee comes forward (+z), the agent's way";
}

TEST_F(FootPlanting, ATargetBeyondTheLegIsReachedAsFarAsTheLegGoes) {
    const Vector3 target{0.2f, -0.5f, 0.0f};
    const float left = FootPlant::SolveLeg(*mpInstance, mLegs[0], target);
    EXPECT_NEAR(left, 0.5f, 1e-3f);
    EXPECT_NEAR(W(kAnkleL).y, 0.0f, 1e-3f) << "the leg stretched straight towards it";
}

// Ground sloping up along +x: 0.05 at x = 0, 0.1 higher per unit of x.
WalkBoxes Slope() {
    WalkBoxes box;
    const auto p = [](float x, float z) { return Vector3(x, 0.05f + 0.1f * x, z); };
    box.AddTri(p(-2, -2), p(-2, 2), p(2, -2), false);
    box.AddTri(p(2, 2), p(2, -2), p(-2, 2), false);
    box.Update();
    return box;
}

TEST_F(FootPlanting, DownFeetLandOnTheGroundUnderThemAndALiftedFootStays) {
    const WalkBoxes ground = Slope();
    EXPECT_EQ(FootPlant::PlantFeet(*mpInstance, ground), 2) << "both feet rest down";
    EXPECT_NEAR(W(kAnkleL).y, 0.05f + 0.1f * 0.2f, 1e-3f);
    EXPECT_NEAR(W(kAnkleR).y, 0.05f - 0.1f * 0.2f, 1e-3f);

    // The left foot lifted by its knee (well above the down height) keeps
    // its animated place; the right is planted again.
    Rest();
    Bend(kKneeL, 60.0f);
    const Vector3 lifted = W(kAnkleL);
    ASSERT_GT(FootPlant::FootLift(*mpInstance, kAnkleL), FootPlant::kDownHeight);
    EXPECT_EQ(FootPlant::PlantFeet(*mpInstance, ground), 1);
    EXPECT_TRUE(NearV(W(kAnkleL), lifted));
    EXPECT_NEAR(W(kAnkleR).y, 0.03f, 1e-3f);
}

// A planted foot lies flat on the ground under it, keeping its heading:
// its up axis (the rest pose's up) along the ground's, on flat and on
// sloped boxes, whatever turn the leg's pose gave it.
TEST_F(FootPlanting, APlantedFootLiesFlatOnTheGroundKeepingItsHeading) {
    struct Case {
        const char* what;
        WalkBoxes ground;
        Vector3 up;
    };
    Vector3 slopeUp(-0.1f, 1.0f, 0.0f);
    slopeUp.Normalize();
    Case cases[] = {{"sloped boxes", Slope(), slopeUp}, {"flat boxes", WalkBoxes(), Vector3(0, 1, 0)}};
    cases[1].ground.AddTri({-2, 0.02f, -2}, {-2, 0.02f, 2}, {2, 0.02f, -2}, false);
    cases[1].ground.AddTri({2, 0.02f, 2}, {2, 0.02f, -2}, {-2, 0.02f, 2}, false);
    cases[1].ground.Update();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rest();
        // The thigh swung forward and turned out a little: the foot tilts
        // with it and heads a little outwards.
        Bend(kLegL, 8.0f);
        Transform local = J(kLegL).mLocalXform;
        local.mRot = Quaternion(Vector3(0, 1, 0), 0.2f) * local.mRot;
        J(kLegL).SetLocalTransform(local);
        const Vector3 forwardBefore = Vector3(0, 0, 1) * J(kAnkleL).GetGlobalRotation();
        ASSERT_LT(Dot(Vector3(0, 1, 0) * J(kAnkleL).GetGlobalRotation(), c.up), 0.999f) << "tilted to begin with";
        ASSERT_EQ(FootPlant::PlantFeet(*mpInstance, c.ground), 2);
        for (const int32_t foot : {kAnkleL, kAnkleR}) {
            const Vector3 up = Vector3(0, 1, 0) * J(foot).GetGlobalRotation();
            EXPECT_GT(Dot(up, c.up), 0.9999f) << "foot " << foot << " flat: " << up.x << " " << up.y << " " << up.z;
        }
        // Its heading, the forward axis across the ground, is kept.
        const Vector3 forwardAfter = Vector3(0, 0, 1) * J(kAnkleL).GetGlobalRotation();
        const auto heading = [](const Vector3& v) { return std::atan2(v.x, v.z); };
        EXPECT_NEAR(heading(forwardAfter), heading(forwardBefore), 0.02f);
    }
}

// Flat ground at `height` over x in [x0, x1], z in [-2, 2].
WalkBoxes Flat(float x0, float x1, float height) {
    WalkBoxes box;
    const auto p = [height](float x, float z) { return Vector3(x, height, z); };
    box.AddTri(p(x0, -2), p(x0, 2), p(x1, -2), false);
    box.AddTri(p(x1, 2), p(x1, -2), p(x0, 2), false);
    box.Update();
    return box;
}

// A walker at a box's edge puts a foot past it: that foot stands on the
// ground at the edge's height, as the one over the box does. Far from its
// boxes (a walker led onto them from outside) the feet stand on his own
// level, not on boxes that lie elsewhere.
TEST_F(FootPlanting, AFootOffTheBoxesStandsAtTheEdgesHeightNearThemAndOnTheWalkersLevelFarOff) {
    // The boxes end at x = 0.1: the right foot (x = -0.2) is over them,
    // the left (x = 0.2) a tenth past their edge.
    const WalkBoxes edge = Flat(-2.0f, 0.1f, 0.04f);
    EXPECT_NEAR(FootPlant::GroundHeight(*mpInstance, edge, W(kAnkleL)), 0.04f, 1e-4f);
    EXPECT_EQ(FootPlant::PlantFeet(*mpInstance, edge), 2);
    EXPECT_NEAR(W(kAnkleL).y, 0.04f, 1e-3f) << "the foot past the edge";
    EXPECT_NEAR(W(kAnkleR).y, 0.04f, 1e-3f);

    // The walker stands at y = 2; his boxes lie far off, higher: set on
    // them his feet would be pulled up their 0.3.
    mParent.SetLocalTransform(Transform(Quaternion(), Vector3(0.0f, 2.0f, 0.0f)));
    Rest();
    ASSERT_NEAR(W(kAnkleL).y, 2.0f, 1e-4f);
    const WalkBoxes far = Flat(5.0f, 9.0f, 2.3f);
    EXPECT_NEAR(FootPlant::GroundHeight(*mpInstance, far, W(kAnkleL)), 2.0f, 1e-4f);
    EXPECT_EQ(FootPlant::PlantFeet(*mpInstance, far), 2);
    EXPECT_NEAR(W(kAnkleL).y, 2.0f, 1e-3f) << "on his own level";
    EXPECT_NEAR(W(kAnkleR).y, 2.0f, 1e-3f);

    // Boxes with no triangle say nothing either.
    const WalkBoxes none;
    EXPECT_NEAR(FootPlant::GroundHeight(*mpInstance, none, W(kAnkleR)), 2.0f, 1e-4f);
}

}  // namespace
}  // namespace footplant_test
