// The particle IK skeleton's constraints built from the joint keys: which
// kinds each joint class gets, in which priority list and in which order on
// its joint's list, with the edge joints (root, last finger joint, an elbow
// with nothing below, a pivot eye), the alternate spine link, the halved
// companion twist and a skeleton without a head.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <typeinfo>
#include <vector>

#include "animation/iktest.h"
#include "gameengine/animation/ik/jointangleconstraint.h"
#include "gameengine/animation/ik/jointrateconstraint.h"
#include "gameengine/animation/ik/linkedjointconstraint.h"

namespace ikconstruction_test {

using namespace iktest;

// The humanoid with a left index finger and thumb, a left eye under the head
// and a second left elbow with no classified joint below (under the left ankle).
enum ExtraJoint : int32_t {
    kIndex1 = 24,
    kIndex2 = 25,
    kIndex3 = 26,
    kThumb1 = 27,
    kThumb3 = 29,
    kEye = 30,
    kLoneElbow = 31,
};

std::unique_ptr<Skeleton> FullHumanoid(const char* headName = "head") {
    std::unique_ptr<Skeleton> s = Humanoid();
    s->mEntries[13].mJointName = Symbol(headName);
    auto add = [&](const Skeleton::Entry& e) { s->mEntries.PushBack(e); };
    add(posetest::Joint("indexF1_L", kWristL, {0.1f, 0, 0.02f}));
    add(posetest::Joint("indexF2_L", kIndex1, {0.03f, 0, 0}));
    add(posetest::Joint("indexF3_L", kIndex2, {0.03f, 0, 0}));
    add(posetest::Joint("thumb1_L", kWristL, {0.05f, 0, 0.05f}));
    add(posetest::Joint("thumb2_L", kThumb1, {0.03f, 0, 0}));
    add(posetest::Joint("thumb3_L", 28, {0.03f, 0, 0}));
    add(posetest::Joint("eye_L", 13, {0.03f, 0.05f, 0.08f}));
    add(posetest::Joint("elbow_L", kAnkleL, {0, 0, 0.1f}));
    return s;
}

// The short name of a constraint's kind.
std::string Kind(const AnimationConstraint* c) {
    static const std::map<std::string, std::string> kNames = {
        {typeid(LinkedTwistJointAngleConstraint).name(), "LinkT"},
        {typeid(LinkedBendJointAngleConstraint).name(), "LinkB"},
        {typeid(JointTranslationConstraint).name(), "T"},
        {typeid(BallJointRotationConstraint).name(), "BR"},
        {typeid(HingeJointRotationConstraint).name(), "HR"},
        {typeid(TwistJointRotationConstraint).name(), "TR"},
        {typeid(BallJointAngleConstraint).name(), "BA"},
        {typeid(HingeJointAngleConstraint).name(), "HA"},
        {typeid(PivotJointAngleConstraint).name(), "PA"},
        {typeid(TwistJointAngleConstraint).name(), "TA"},
        {typeid(PositionAnchorConstraint).name(), "PosAnchor"},
        {typeid(OrientationAnchorConstraint).name(), "RotAnchor"},
        {typeid(PositionLockConstraint).name(), "PosLock"},
        {typeid(OrientationLockConstraint).name(), "RotLock"},
        {typeid(BoneLengthConstraint).name(), "Bone"},
    };
    auto it = kNames.find(typeid(*c).name());
    return it == kNames.end() ? "?" : it->second;
}

class Construction : public IKRig {
protected:
    // A key of the view each classified joint's constraints read.
    void KeyAllJoints(const Skeleton& s) {
        for (int32_t i = 0; i < s.mEntries.GetSize(); ++i) {
            const Symbol name = s.mEntries[i].mJointName;
            const IKJointClassInfo info = ClassifyIKJoint(name);
            const uint32_t c = info.mClass;
            if (c & eIKClass_Root) mKeys.SetKeyValue(info.mKey, RootKey());
            if (c & eIKClass_SpineAndNeck) mKeys.SetKeyValue(info.mKey, mLinked);
            if (c & (eIKClass_Head | eIKClass_Pelvis | eIKClass_Arm))
                mKeys.SetKeyValue(info.mKey, BallTwistJointKey());
            if (c & (eIKClass_Shoulder | eIKClass_Leg)) mKeys.SetKeyValue(info.mKey, BallJointKey());
            if (c & (eIKClass_Elbow | eIKClass_Knee | eIKClass_Digits))
                mKeys.SetKeyValue(info.mKey, HingeJointKey());
            if (c & (eIKClass_Wrist | eIKClass_Ankle)) mKeys.SetKeyValue(info.mKey, mPlaceable);
            if (c & eIKClass_Eye) mKeys.SetKeyValue(info.mKey, PivotJointKey());
        }
    }
    ParticleIKSkeleton* Build(std::unique_ptr<Skeleton> s, bool alternate = false) {
        KeyAllJoints(*s);
        ParticleIKSkeleton* ik = Make(std::move(s));
        mpInstance->mIKParameters.mAlternateSpineLink = alternate;
        ik->BuildConstraints();
        return ik;
    }
    // "list:kind" per constraint of the joint's list, in order.
    std::vector<std::string> Joint(int32_t joint) {
        std::vector<std::string> out;
        for (AnimationConstraint* c : mpIK->mNodeConstraints[size_t(joint)]) {
            int32_t list = -1;
            for (int32_t k = 0; k < gIKConstraintListCount; ++k)
                for (AnimationConstraint* d : mpIK->mConstraintLists[k])
                    if (d == c) list = k;
            out.push_back(std::to_string(list) + ":" + Kind(c));
        }
        return out;
    }
    // The linked constraints of list 0 as (joint, kind).
    std::vector<std::pair<int32_t, std::string>> Linked() {
        std::vector<std::pair<int32_t, std::string>> out;
        for (AnimationConstraint* c : mpIK->mConstraintLists[0])
            out.emplace_back(int32_t(c->mpNode - R(0)), Kind(c));
        return out;
    }
    template <class C>
    C* Find(int32_t joint) {
        for (AnimationConstraint* c : mpIK->mNodeConstraints[size_t(joint)])
            if (auto* found = dynamic_cast<C*>(c)) return found;
        return nullptr;
    }

    LinkedBallTwistJointKey mLinked;
    PlaceableBallTwistJointKey mPlaceable;
};

using V = std::vector<std::string>;

TEST_F(Construction, EachJointClassGetsItsKindsInListAndStepOrder) {
    Build(FullHumanoid());
    const V torso = {"1:T", "1:BR", "1:TR", "1:BA", "1:TA", "7:Bone"};
    const V placed = {"2:T",         "2:BR",        "2:TR",      "2:BA",      "2:TA",
                      "5:PosAnchor", "5:RotAnchor", "6:PosLock", "6:RotLock", "7:Bone"};
    const struct {
        int32_t mJoint;
        V mKinds;
    } kCases[] = {
        // The root: rate limits only, no angle limit or bone length.
        {kRoot, {"1:T", "1:BR", "1:TR"}},
        {kPelvis, torso},
        {kSpine1, torso},
        {kChest, torso},
        {kNeck, torso},
        {13, torso},  // head
        {kShoulderL, {"2:T", "2:BR", "2:BA", "7:Bone"}},
        {kArmL, {"2:T", "2:BR", "2:TR", "2:BA", "2:TA", "7:Bone"}},
        {kElbowL, {"2:T", "2:HR", "2:HA", "7:Bone"}},
        {kWristL, placed},
        {kAnkleL, placed},
        {kLegL, {"2:T", "2:BR", "2:BA", "7:Bone"}},
        {3, {"2:T", "2:HR", "2:HA", "7:Bone"}},  // knee
        // A wrist companion: no placement and no bone of its own.
        {kCompanionL, {"2:T", "2:BR", "2:TR", "2:BA", "2:TA"}},
        {kIndex1, {"3:T", "3:HR", "3:HA", "7:Bone"}},
        {kIndex2, {"3:T", "3:HR", "3:HA", "7:Bone"}},
        // The last finger joint: no rotation rate limit, still its translation and hinge limits.
        {kIndex3, {"3:T", "3:HA", "7:Bone"}},
        {kThumb3, {"3:T", "3:HA", "7:Bone"}},
        // An eye with a pivot key: the pivot limit and a bone length only.
        {kEye, {"4:PA", "7:Bone"}},
        // An elbow with no classified joint below: no bend-rotation limit.
        {kLoneElbow, {"2:T", "2:HA", "7:Bone"}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.mJoint);
        EXPECT_EQ(Joint(c.mJoint), c.mKinds);
    }
    // Linked constraints sit in list 0 only (twists first, each pass from
    // the last joint down) and on no joint's list.
    const std::vector<std::pair<int32_t, std::string>> linked = {
        {kNeck, "LinkT"}, {kChest, "LinkT"}, {10, "LinkT"}, {9, "LinkT"}, {kSpine1, "LinkT"},
        {kNeck, "LinkB"}, {kChest, "LinkB"}, {10, "LinkB"}, {9, "LinkB"}, {kSpine1, "LinkB"},
    };
    EXPECT_EQ(Linked(), linked);
    // Every constraint is on exactly one priority list.
    size_t total = 0, perNode = 0;
    for (const auto& list : mpIK->mConstraintLists)
        total += list.size();
    for (const auto& list : mpIK->mNodeConstraints)
        perNode += list.size();
    EXPECT_EQ(total, perNode + linked.size());
    // The bone of a joint is the solver's bone-length lookup.
    EXPECT_EQ(mpIK->GetBoneLengthConstraint(R(kWristL)), Find<BoneLengthConstraint>(kWristL));
    EXPECT_EQ(mpIK->GetBoneLengthConstraint(R(kRoot)), nullptr);
    EXPECT_EQ(Find<BoneLengthConstraint>(kWristL)->mpNode, R(kElbowL));
    EXPECT_NEAR(Find<BoneLengthConstraint>(kWristL)->mRestLength, 0.3f, 1e-5f);
}

TEST_F(Construction, KeysGiveEnabledFlagsLimitsAndTheCompanionHalfTwist) {
    mPlaceable.mAngleConstraint__Enabled = true;
    mPlaceable.mAngleConstraint_MinTwistAngle = -40.0f;
    mPlaceable.mAngleConstraint_MaxTwistAngle = 60.0f;
    mPlaceable.mPlacementLockToNodeConstraint__Enabled = true;
    mPlaceable.mPlacementLockToNodeConstraint_LockMode = eIKLock_Position;
    mPlaceable.mPlacementLockToNodeConstraint_Node = eIKRole_Head;
    mLinked.mLinkBendConstraint__Enabled = true;
    mLinked.mLinkBendConstraint_EchoDelay = 3.0f;
    mLinked.mLinkBendConstraint_Strength = 0.25f;
    Build(FullHumanoid());
    const float d2r = kIKDegreesToRadians;
    TwistJointAngleConstraint* wrist = Find<TwistJointAngleConstraint>(kWristL);
    TwistJointAngleConstraint* companion = Find<TwistJointAngleConstraint>(kCompanionL);
    ASSERT_TRUE(wrist && companion);
    EXPECT_TRUE(wrist->mEnabled);
    EXPECT_FLOAT_EQ(wrist->mMinTwist, -40.0f * d2r);
    EXPECT_FLOAT_EQ(wrist->mMaxTwist, 60.0f * d2r);
    EXPECT_FLOAT_EQ(companion->mMinTwist, -20.0f * d2r);
    EXPECT_FLOAT_EQ(companion->mMaxTwist, 30.0f * d2r);
    EXPECT_EQ(wrist->mpChildNode, nullptr);  // an extremity has no child
    // Position lock on, orientation lock off (mode "pos"), anchors off.
    EXPECT_TRUE(Find<PositionLockConstraint>(kWristL)->mEnabled);
    EXPECT_FALSE(Find<OrientationLockConstraint>(kWristL)->mEnabled);
    EXPECT_FALSE(Find<PositionAnchorConstraint>(kWristL)->mEnabled);
    EXPECT_EQ(Find<PositionLockConstraint>(kWristL)->mTargetNodeIndex, int32_t(eIKRole_Head));
    EXPECT_EQ(Find<PositionAnchorConstraint>(kWristL)->mTargetNodeIndex, int32_t(kWristL));
    for (AnimationConstraint* c : mpIK->mConstraintLists[0]) {
        if (auto* b = dynamic_cast<LinkedBendJointAngleConstraint*>(c)) {
            EXPECT_TRUE(b->mEnabled);
            EXPECT_FLOAT_EQ(b->mEchoDelay, 3.0f * 33.333332f);
            EXPECT_FLOAT_EQ(b->mStrength, 0.25f);
            EXPECT_EQ(b->mpSourceNode, R(13));
        }
        EXPECT_EQ(c->mWeight, 0.0f);
    }
}

TEST_F(Construction, TheAlternateSpineLinkSkipsNeck2AndSpine4AndLinksTheNeckToTheHead) {
    std::unique_ptr<Skeleton> s = FullHumanoid();
    // neck2 between the neck and the head.
    s->mEntries.PushBack(posetest::Joint("neck2", kNeck, {0, 0.05f, 0}));  // 32
    s->mEntries[13].mParentIndex = 32;
    Build(std::move(s), true);
    std::vector<int32_t> linkedJoints;
    for (AnimationConstraint* c : mpIK->mConstraintLists[0]) {
        auto* l = dynamic_cast<LinkedJointAngleConstraint*>(c);
        ASSERT_NE(l, nullptr);
        linkedJoints.push_back(int32_t(c->mpNode - R(0)));
        const int32_t joint = linkedJoints.back();
        if (joint == kNeck) {
            EXPECT_EQ(l->mpFollowerNode, R(13));
            EXPECT_EQ(l->mpBaseNode, R(10));  // the chest's parent
        }
        if (joint == 10) {
            EXPECT_EQ(l->mpFollowerNode, R(kNeck));
        }  // spine3 follows the neck
    }
    EXPECT_EQ(linkedJoints, (std::vector<int32_t>{kNeck, 10, 9, kSpine1, kNeck, 10, 9, kSpine1}));
}

TEST_F(Construction, NoHeadMeansNoLinkedConstraintsAndNoEntriesMeansNothing) {
    Build(FullHumanoid("skull"));
    EXPECT_TRUE(mpIK->mConstraintLists[0].empty());
    EXPECT_FALSE(mpIK->mConstraintLists[1].empty());
    delete mpInstance;
    mpInstance = nullptr;
    // Without the pelvis the entry tree is short: nothing is built.
    std::unique_ptr<Skeleton> s = FullHumanoid();
    s->mEntries[kPelvis].mJointName = Symbol("hips");
    Build(std::move(s));
    EXPECT_LT(mpIK->mEntries.size(), size_t(gIKEntryCount));
    for (const auto& list : mpIK->mConstraintLists)
        EXPECT_TRUE(list.empty());
}

}  // namespace ikconstruction_test
