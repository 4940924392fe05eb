// The particle IK skeleton end to end: a humanoid skeleton written by
// qvanim-build's description reader, on an agent whose class holds joint
// keys, gets its particle skeleton from its skeleton instance; the role
// table, the entries and the per-joint keys are those of the file and the
// class, and a bone-length constraint restores a stretched forearm.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "animation/skeletonscenetest.h"
#include "animdescription.h"
#include "gameengine/animation/ik/animationconstraint.h"
#include "gameengine/animation/ik/jointangleconstraint.h"
#include "gameengine/animation/ik/linkedjointconstraint.h"
#include "gameengine/animation/values/nodekey.h"
#include "gameengine/animation/ik/particleikskeleton.h"

namespace particleikendtoend_test {

// Bones by name with their parents and offsets, root first.
const struct {
    const char* mName;
    const char* mParent;
    float mX, mY;
} kBones[] = {
    {"root", nullptr, 0, 0},
    {"pelvis", "root", 0, 1},
    {"leg_L", "pelvis", 0.2f, 0},
    {"knee_L", "leg_L", 0, -0.5f},
    {"ankle_L", "knee_L", 0, -0.5f},
    {"leg_R", "pelvis", -0.2f, 0},
    {"knee_R", "leg_R", 0, -0.5f},
    {"ankle_R", "knee_R", 0, -0.5f},
    {"spine1", "root", 0, 1.1f},
    {"spine2", "spine1", 0, 0.1f},
    {"spine3", "spine2", 0, 0.1f},
    {"spine4", "spine3", 0, 0.1f},
    {"neck", "spine4", 0, 0.1f},
    {"head", "neck", 0, 0.1f},
    {"shoulder_L", "spine4", 0.1f, 0},
    {"arm_L", "shoulder_L", 0.1f, 0},
    {"elbow_L", "arm_L", 0.3f, 0},
    {"wrist_L", "elbow_L", 0.25f, 0},
    {"shoulder_R", "spine4", -0.1f, 0},
    {"arm_R", "shoulder_R", -0.1f, 0},
    {"elbow_R", "arm_R", -0.3f, 0},
    {"wrist_R", "elbow_R", -0.25f, 0},
};

std::string Description() {
    std::string bones;
    for (const auto& b : kBones) {
        if (!bones.empty()) bones += ", ";
        bones += std::string("{\"name\": \"") + b.mName + "\"";
        if (b.mParent)
            bones += std::string(", \"parent\": \"") + b.mParent + "\", \"position\": [" +
                     std::to_string(b.mX) + ", " + std::to_string(b.mY) + ", 0]";
        bones += "}";
    }
    return R"({"skeletons": [{"file": "humanoid.skl", "bones": [)" + bones + "]}]}";
}

class ParticleIKEndToEnd : public SkeletonSceneTest {
protected:
    static constexpr const char* kHumanClass = "class_humanoid.prop";

    void SetUp() override {
        SkeletonSceneTest::SetUp();
        std::vector<animdescription::OutputFile> files;
        std::string error;
        ASSERT_TRUE(animdescription::Build(Description(), &files, &error)) << error;
        ASSERT_EQ(files.size(), 1u);
        WriteFile(files[0].mFile.c_str(), files[0].mBytes);
        // The class names the skeleton and holds the keys of three joints.
        PropertySet human;
        human.AddParent(scripttest::NamedSet(SkeletonInstance::kModuleFile));
        human.SetKeyValue(Symbol(SkeletonInstance::kSkeletonKey), Handle<Skeleton>(Symbol("humanoid.skl")));
        HingeJointKey elbow;
        elbow.mAngleConstraint_MaxBendAngle = 140.0f;
        human.SetKeyValue(ClassifyIKJoint(Symbol("elbow_L")).mKey, elbow);
        PlaceableBallTwistJointKey wrist;
        wrist.mBoneLengthConstraint_RestRelative = true;
        human.SetKeyValue(ClassifyIKJoint(Symbol("wrist_L")).mKey, wrist);
        human.SetKeyValue(ClassifyIKJoint(Symbol("root")).mKey, RootKey());
        StoreSet(kHumanClass, human);
        auto scene = std::make_unique<Scene>();
        scene->mName = "ik.scene";
        scene->AddAgentInfo(String("ik.scene"), scripttest::NamedSet(scenetest::kPlainClassFile));
        scene->AddAgentInfo(String("hero"), scripttest::NamedSet(kHumanClass));
        StoreScene(*scene);
        ASSERT_NE(AddNow("ik.scene"), nullptr);
        mpHero = scenetest::Find("hero");
        ASSERT_NE(mpHero, nullptr);
    }

    Agent* mpHero = nullptr;
};

int32_t IndexOf(const char* name) {
    for (size_t i = 0; i < std::size(kBones); ++i)
        if (std::string(kBones[i].mName) == name) return int32_t(i);
    return -1;
}

TEST_F(ParticleIKEndToEnd, TheHeroGetsItsSkeletonRolesEntriesAndKeys) {
    SkeletonInstance* instance = SkeletonInstance::FindForAgent(mpHero);
    ASSERT_NE(instance, nullptr);
    ASSERT_EQ(instance->mNodes.GetSize(), int32_t(std::size(kBones)));
    // The installed factory makes the particle skeleton; its binding reads
    // the agent's keys.
    IKSkeleton* made = instance->GetIKSkeleton();
    ParticleIKSkeleton* ik = ParticleIKSkeleton::ForInstance(instance);
    ASSERT_NE(ik, nullptr);
    EXPECT_EQ(made, ik);
    ik->SetSkeletonInstance(instance);
    ASSERT_EQ(ik->mpSkeletonInstance, instance);

    for (int32_t role = 1; role < eIKRole_Count; ++role) {
        const int32_t index = IndexOf(kIKJointRoleNames[role]);
        EXPECT_EQ(ik->GetJointRoleNode(role), index < 0 ? 0 : index) << kIKJointRoleNames[role];
    }
    const char* const kEntries[] = {"root", "spine4", "pelvis", "wrist_L", "wrist_R", "ankle_L", "ankle_R"};
    ASSERT_EQ(ik->mEntries.size(), 7u);
    for (size_t i = 0; i < 7; ++i)
        EXPECT_EQ(ik->mEntries[i].mpNode, &instance->mNodes[IndexOf(kEntries[i])]) << kEntries[i];
    EXPECT_EQ(ik->mEntries[3].mpChainStart, &instance->mNodes[IndexOf("shoulder_L")]);

    PropertySet* props = mpHero->mhAgentProps.GetObject();
    ASSERT_NE(props, nullptr);
    const int32_t elbow = IndexOf("elbow_L"), wrist = IndexOf("wrist_L");
    EXPECT_EQ(ik->mNodes[size_t(elbow)].mpKey,
              props->GetKeyValue<HingeJointKey>(ClassifyIKJoint(Symbol("elbow_L")).mKey));
    EXPECT_EQ(ik->mNodes[size_t(elbow)].mpKey->AsHingeJointKey()->mAngleConstraint_MaxBendAngle, 140.0f);
    ASSERT_NE(ik->mNodes[size_t(wrist)].mpKey->AsPlaceableBallTwistJointKey(), nullptr);
    ASSERT_NE(ik->mNodes[0].mpKey->AsRootKey(), nullptr);
    EXPECT_EQ(ik->mNodes[size_t(IndexOf("elbow_R"))].mpKey, UnknownKey::Get());
    EXPECT_EQ(ik->mNodes[size_t(IndexOf("wrist_L"))].mJointClass, 0x4001u);

    // A new value of the elbow's key re-points its node at the set's value
    // (the node copies nothing); the old limits are gone with the old value.
    {
        HingeJointKey stiffer;
        stiffer.mAngleConstraint_MaxBendAngle = 60.0f;
        const Symbol elbowKey = ClassifyIKJoint(Symbol("elbow_L")).mKey;
        props->SetKeyValue(elbowKey, stiffer);
        PropertySet::FlushPendingCallbacks();
        HingeJointKey* held = props->GetKeyValue<HingeJointKey>(elbowKey);
        ASSERT_NE(held, nullptr);
        EXPECT_EQ(ik->mNodes[size_t(elbow)].mpKey, held);
        EXPECT_NE(ik->mNodes[size_t(elbow)].mpKey, static_cast<NodeKey*>(&stiffer));
        EXPECT_EQ(ik->mNodes[size_t(elbow)].mpKey->AsHingeJointKey()->mAngleConstraint_MaxBendAngle, 60.0f);
        stiffer.mAngleConstraint_MaxBendAngle = 140.0f;
        props->SetKeyValue(elbowKey, stiffer);
        PropertySet::FlushPendingCallbacks();
        EXPECT_EQ(ik->mNodes[size_t(elbow)].mpKey, props->GetKeyValue<HingeJointKey>(elbowKey));
        EXPECT_EQ(ik->mNodes[size_t(elbow)].mpKey->AsHingeJointKey()->mAngleConstraint_MaxBendAngle, 140.0f);
    }

    // The solver's nodes from the animated pose, then the forearm stretched:
    // one apply at weight 1 restores its reference length.
    for (int32_t i = 0; i < instance->mNodes.GetSize(); ++i)
        ik->mNodes[size_t(i)].SetWorldTransform(instance->mNodes[i].mNode.GetGlobalTransform());
    instance->mIKParameters.mUseAnimationConstraints = 1.0f;
    instance->mIKParameters.mUseBoneLengthConstraints = 1.0f;
    ParticleIKNode& w = ik->mNodes[size_t(wrist)];
    ParticleIKNode& e = ik->mNodes[size_t(elbow)];
    w.SetWorldPosition(w.GetGlobalPosition() + Vector3(0.15f, 0.1f, 0));
    BoneLengthConstraint bone(true, instance, &instance->mNodes[elbow], &instance->mNodes[wrist], false);
    bone.UpdateParameters();
    EXPECT_TRUE(bone.mRestRelative);
    EXPECT_NEAR(bone.mRestLength, 0.25f, 1e-5f);
    bone.mMoveUpperJoint = false;
    bone.Apply();
    EXPECT_NEAR(Length(w.GetGlobalPosition() - e.GetGlobalPosition()), 0.25f, 1e-5f);
    // The pose update runs the solver's frame hook with the weights on.
    AnimationFrame(instance, 0.1f);
}

}  // namespace particleikendtoend_test

namespace particleikendtoend_test {

uint32_t gEchoFrame = 0;
uint32_t EchoFrame() { return gEchoFrame; }
// No camera has cut.
int32_t NoCut() { return -1; }

// A head turn and an elbow bend played by an animation on the hero: the
// linked neck follows the head by the key's strength after the key's echo
// delay, and the elbow's hinge holds it at the key's maximum.
TEST_F(ParticleIKEndToEnd, APlayedHeadTurnIsEchoedAndAnElbowHeldAtItsMaximum) {
    SkeletonInstance* instance = SkeletonInstance::FindForAgent(mpHero);
    ASSERT_NE(instance, nullptr);
    ParticleIKSkeleton* ik = ParticleIKSkeleton::ForInstance(instance);
    ik->SetSkeletonInstance(instance);
    LinkedBallTwistJointKey neckKey;
    neckKey.mLinkBendConstraint__Enabled = true;
    neckKey.mLinkBendConstraint_Strength = 0.5f;
    neckKey.mLinkBendConstraint_EchoDelay = 3.0f;  // 100 ms
    PropertySet* props = mpHero->mhAgentProps.GetObject();
    ASSERT_NE(props, nullptr);
    props->SetKeyValue(Symbol("neck"), neckKey);
    HingeJointKey elbowKey;
    elbowKey.mAngleConstraint__Enabled = true;
    elbowKey.mAngleConstraint_MaxBendAngle = 140.0f;
    props->SetKeyValue(ClassifyIKJoint(Symbol("elbow_L")).mKey, elbowKey);
    PropertySet::FlushPendingCallbacks();
    ik->RefreshNodeKeys();
    instance->mIKParameters.mUseAnimationConstraints = 1.0f;
    instance->mIKParameters.mUseSpineEcho = 0.5f;
    instance->mIKParameters.mUseLimitConstraints = 1.0f;

    const int32_t neck = IndexOf("neck"), head = IndexOf("head"), chest = IndexOf("spine4");
    const int32_t arm = IndexOf("arm_L"), elbow = IndexOf("elbow_L"), wrist = IndexOf("wrist_L");
    SklNodeData* r = &instance->mNodes[0];
    gEchoFrame = 1;
    SetIKFrameClock({&EchoFrame, &NoCut});
    LinkedBendJointAngleConstraint echo(false, instance, r + neck, r + chest, r + head, r + head);
    const Vector3 hingeAxis = ElbowHingeAxis(r + elbow, r + arm, r + wrist);
    HingeJointAngleConstraint hinge(false, instance, r + elbow, r + arm, r + wrist, hingeAxis,
                                    ReferenceBendAngle(r + elbow, r + arm, r + wrist));

    // From 1100 ms an animation turns the head by 40 degrees and bends the
    // elbow to 150.
    const float turn = 40.0f * 0.017453292f;
    for (uint64_t t = 1000; t <= 1300; t += 10) {
        if (t == 1100) {
            PlaybackController* c = mControllers->Playing();
            AnimationValueInterfaceBase* pose = posetest::Keyed(
                {"head", "elbow_L"},
                {posetest::Key(0.0f,
                               {{Transform(Quaternion(Vector3(0, 1, 0), turn), Vector3(0, 0.1f, 0)), 2},
                                {Transform(Quaternion(hingeAxis, 150.0f * 0.017453292f), Vector3(0.3f, 0, 0)), 2}})});
            ASSERT_TRUE(instance->AddValue(c, &pose, HandleBase()));
        }
        AnimationFrame(instance, 0.01f);
        ++gEchoFrame;
        // The solver's pose load: the nodes take the animated pose.
        for (int32_t i = 0; i < instance->mNodes.GetSize(); ++i)
            ik->mNodes[size_t(i)].SetWorldTransform(instance->mNodes[i].mNode.GetGlobalTransform());
        const bool played = t >= 1100;
        ASSERT_TRUE(posetest::Near(ik->mNodes[size_t(head)].GetGlobalRotation(),
                                   played ? Quaternion(Vector3(0, 1, 0), turn) : Quaternion()))
            << t;
        echo.UpdateParameters();
        hinge.UpdateParameters();
        ASSERT_TRUE(echo.mEnabled && hinge.mEnabled);
        echo.mTimeStamp = t;
        echo.Apply();
        Vector3 axis;
        float angle;
        ik->mNodes[size_t(neck)].GetGlobalRotation().GetAxisAngle(axis, angle);
        // The turn shows on the neck after the delay, halved by the strength.
        EXPECT_NEAR(angle, t < 1200 ? 0.0f : turn * 0.5f, 1e-3f) << t;
        if (!played) continue;
        // The solver's passes apply the hinge again each time.
        for (int32_t pass = 0; pass < gIKIterations; ++pass) hinge.Apply();
        const Vector3 e = ik->mNodes[size_t(elbow)].GetGlobalPosition();
        const float bend = AngleBetween(e - ik->mNodes[size_t(arm)].GetGlobalPosition(),
                                        ik->mNodes[size_t(wrist)].GetGlobalPosition() - e);
        EXPECT_NEAR(bend, 140.0f * 0.017453292f, 0.02f) << t;
    }
    ResetIKFrameClock();
}

}  // namespace particleikendtoend_test
