// The particle IK solve on the humanoid: the list passes and the write-back
// with and without the chain solve, the clamp of an unreachable entry
// target, the early stop of a reached entry, the velocity records of the
// write-back, locked scene nodes and a zero time step.
#include <gtest/gtest.h>

#include <vector>

#include "animation/iktest.h"

namespace particleiksolve_test {

using namespace iktest;

float gStep = 0.1f;
float Step() { return gStep; }
uint64_t Clock() { return 1000; }

// Counts its calls; its apply moves its joint's solver node by mMove.
class Probe final : public AnimationConstraint {
public:
    Probe(SkeletonInstance* instance, SklNodeData* node, Vector3 move = Vector3())
        : AnimationConstraint(true, instance, node), mMove(move) {}
    void UpdateParameters() override {
        ++mUpdates;
        mWeight = 1.0f;
    }
    void Apply() override {
        ++mApplies;
        if (ParticleIKNode* n = IKNodeOfRecord(mpNode)) n->SetWorldPosition(n->GetGlobalPosition() + mMove);
    }
    Vector3 mMove;
    int mUpdates = 0, mApplies = 0;
};

class Solve : public IKRig {
protected:
    void SetUp() override {
        IKRig::SetUp();
        gStep = 0.1f;
        SetIKSolveClock({&Step, &Clock});
        Make(Humanoid());
        Weights(1.0f, 1.0f);
    }
    void TearDown() override {
        ResetIKSolveClock();
        IKRig::TearDown();
    }
    Probe* AddProbe(int32_t list, int32_t joint, Vector3 move = Vector3()) {
        auto* p = new Probe(mpInstance, R(joint), move);
        mpIK->AddConstraint(p, list, joint);
        return p;
    }
    Vector3 Scene(int32_t i) { return R(i)->mNode.GetGlobalPosition(); }
};

TEST_F(Solve, ListsApplyInOrderAndTheChainSolveNeedsBoneLengthWeight) {
    std::vector<Probe*> probes;
    for (int32_t k = 0; k < gIKConstraintListCount; ++k)
        probes.push_back(AddProbe(k, k == 3 ? kWristL : kRoot, k == 3 ? Vector3(0.1f, 0, 0) : Vector3()));
    const Vector3 before = Scene(kWristL);
    Weights(1.0f, 0.0f);
    mpIK->Update();
    for (int32_t k = 0; k < gIKConstraintListCount; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(probes[size_t(k)]->mUpdates, 1);
        EXPECT_EQ(probes[size_t(k)]->mApplies, k < 7 ? 1 : 0);  // bone lengths act only in the chain solve
    }
    EXPECT_EQ(mpIK->mChainSolves, 0);
    // The moved wrist was written back into its scene node.
    EXPECT_TRUE(NearV(Scene(kWristL), before + Vector3(0.1f, 0, 0)));
    // With bone-length weight the chain solve runs.
    Weights(1.0f, 1.0f);
    mpIK->Update();
    EXPECT_GT(mpIK->mChainSolves, 0);
    // No weight, a negative step or no constraints: nothing happens.
    const struct { float mWeight, mStep; } kIdle[] = {{0.0f, 0.1f}, {-1.0f, 0.1f}, {1.0f, -0.1f}};
    for (const auto& c : kIdle) {
        Weights(c.mWeight, 1.0f);
        gStep = c.mStep;
        const int updates = probes[0]->mUpdates;
        mpIK->Update();
        EXPECT_EQ(probes[0]->mUpdates, updates) << c.mWeight << " " << c.mStep;
    }
}

TEST_F(Solve, AnUnreachableTargetIsPulledOntoTheLineAtTheChainLength) {
    mpIK->LoadPose();
    mpIK->ResetEntryTargets();
    IKNodeEntry& wrist = mpIK->mEntries[3];
    IKNodeEntry& chest = mpIK->mEntries[1];
    // Wrist, elbow, arm and shoulder: 0.3 + 0.3 + 0.1 + 0.1.
    EXPECT_NEAR(mpIK->ChainLength(&wrist, &chest), 0.8f, 1e-5f);
    const Vector3 far = chest.mTarget.mTrans + Vector3(3.0f, 4.0f, 0.0f);
    wrist.mTarget.mTrans = far;
    mpIK->ClampEntryTarget(&wrist, &chest);
    EXPECT_TRUE(NearV(wrist.mTarget.mTrans, chest.mTarget.mTrans + Vector3(0.48f, 0.64f, 0.0f)));
    EXPECT_TRUE(NearV(wrist.mReachableTarget.mTrans, wrist.mTarget.mTrans));
    // A reachable one stays.
    const Vector3 near = chest.mTarget.mTrans + Vector3(0.3f, 0.0f, 0.0f);
    wrist.mTarget.mTrans = near;
    mpIK->ClampEntryTarget(&wrist, &chest);
    EXPECT_TRUE(NearV(wrist.mTarget.mTrans, near));
}

TEST_F(Solve, AReachedEntryStopsAfterOnePassEachWay) {
    // No constraints move the joints: a target off the wrist stays unreached.
    mpIK->LoadPose();
    const struct {
        Vector3 mOffset;
        int32_t mSolves;
    } kCases[] = {{Vector3(), 2}, {Vector3(-0.1f, 0, 0), 2 * gIKIterations}};
    for (const auto& c : kCases) {
        mpIK->ResetEntryTargets();
        mpIK->mEntries[3].mTarget.mTrans = mpIK->mEntries[3].mTarget.mTrans + c.mOffset;
        mpIK->mChainSolves = 0;
        mpIK->SolveEntryTree(&mpIK->mEntries[3]);
        EXPECT_EQ(mpIK->mChainSolves, c.mSolves);
    }
    mpIK->ResetEntryTargets();
    EXPECT_TRUE(mpIK->EntryReached(&mpIK->mEntries[3]));
    EXPECT_TRUE(mpIK->AllEndsReached());
    // Corrections: one is taken, two meet halfway, none keeps the joint.
    IKNodeEntry& chest = mpIK->mEntries[1];
    const Vector3 at = P(kChest);
    EXPECT_TRUE(NearV(mpIK->AverageCorrections(&chest).mTrans, at));
    chest.mCorrections = {Transform(Quaternion(), Vector3(1, 0, 0)),
                          Transform(Quaternion(), Vector3(0, 1, 0))};
    EXPECT_TRUE(NearV(mpIK->AverageCorrections(&chest).mTrans, Vector3(0.5f, 0.5f, 0)));
    EXPECT_TRUE(chest.mCorrections.empty());
}

TEST_F(Solve, TheWriteBackRecordsVelocitiesFromTheSecondFrame) {
    AddProbe(1, kRoot);
    mpIK->Update();
    // First seen: zero motion.
    for (int32_t joint : {int32_t(kRoot), int32_t(kElbowL), int32_t(kWristL)}) {
        SCOPED_TRACE(joint);
        EXPECT_TRUE(N(joint)->mState & ParticleIKNode::eState_PrevVelocity);
        EXPECT_TRUE(NearV(N(joint)->mPrevVelocity, Vector3()));
        EXPECT_TRUE(NearV(N(joint)->mPrevSwingVelocityWorld, Vector3()));
    }
    // The animation moves and turns the root between frames.
    Node& root = R(kRoot)->mNode;
    root.SetLocalTransform(Transform(posetest::TurnZ(0.05f), root.mLocalXform.mTrans + Vector3(0.02f, 0, 0)));
    mpIK->Update();
    EXPECT_TRUE(NearV(N(kRoot)->mPrevVelocity, Vector3(0.2f, 0, 0)));
    EXPECT_GT(Length(N(kRoot)->mPrevSwingVelocityWorld) + Length(N(kRoot)->mPrevTwistVelocityWorld), 0.1f);
    // The root's Root-frame rates are zero; a child carried along has none relative to it.
    EXPECT_EQ(N(kRoot)->mPrevSwingVelocityRoot, Vector3());
    EXPECT_EQ(N(kRoot)->mPrevTwistVelocityRoot, Vector3());
    EXPECT_TRUE(NearV(N(kElbowL)->mPrevSwingVelocityRoot, Vector3()));
    EXPECT_TRUE(NearV(N(kElbowL)->mPrevTwistVelocityParent, Vector3()));
    EXPECT_GT(Length(N(kElbowL)->mPrevVelocity), 0.1f);
}

TEST_F(Solve, LockedNodesKeepTheirPoseAndATinyStepRecordsNoRates) {
    AddProbe(1, kElbowL, Vector3(0, 0.1f, 0));
    Node& elbow = R(kElbowL)->mNode;
    const Transform animated = elbow.GetGlobalTransform();
    elbow.AdjustLockCount(true);
    gStep = 1e-6f;
    mpIK->Update();
    EXPECT_EQ(mpIK->mInvDeltaTime, 0.0f);
    EXPECT_TRUE(NearV(elbow.GetGlobalPosition(), animated.mTrans));
    for (int32_t i = 0; i < mpInstance->mNodes.GetSize(); ++i)
        EXPECT_FALSE(N(i)->mState & ParticleIKNode::eState_PrevVelocity) << i;
    // Unlocked, the solver's result is written.
    elbow.AdjustLockCount(false);
    mpIK->Update();
    EXPECT_TRUE(NearV(elbow.GetGlobalPosition(), animated.mTrans + Vector3(0, 0.1f, 0)));
}

// The humanoid with keys of every class, bones at their reference lengths.
class SolveChains : public IKRig {
protected:
    void SetUp() override {
        IKRig::SetUp();
        gStep = 0.1f;
        SetIKSolveClock({&Step, &Clock});
    }
    void TearDown() override {
        ResetIKSolveClock();
        IKRig::TearDown();
    }
};

// A wrist pulled toward the chest ends near its target with the forearm and
// upper arm at their lengths; the other side keeps its pose.
TEST_F(SolveChains, AWristPulledInBendsTheArmAndKeepsItsBones) {
    for (const char* joint : {"shoulder_L", "shoulder_R", "leg_L", "leg_R"})
        mKeys.SetKeyValue(ClassifyIKJoint(Symbol(joint)).mKey, BallJointKey());
    for (const char* joint : {"arm_L", "arm_R", "pelvis", "head"})
        mKeys.SetKeyValue(ClassifyIKJoint(Symbol(joint)).mKey, BallTwistJointKey());
    for (const char* joint : {"elbow_L", "elbow_R", "knee_L", "knee_R"})
        mKeys.SetKeyValue(ClassifyIKJoint(Symbol(joint)).mKey, HingeJointKey());
    PlaceableBallTwistJointKey placeable;
    placeable.mBoneLengthConstraint_RestRelative = true;
    for (const char* joint : {"wrist_L", "wrist_R", "ankle_L", "ankle_R"})
        mKeys.SetKeyValue(ClassifyIKJoint(Symbol(joint)).mKey, placeable);
    for (const char* joint : {"spine1", "spine2", "spine3", "spine4", "neck"})
        mKeys.SetKeyValue(ClassifyIKJoint(Symbol(joint)).mKey, LinkedBallTwistJointKey());
    Make(Humanoid());
    mpIK->BuildConstraints();
    Weights(1.0f, 1.0f);
    auto at = [&](int32_t i) { return R(i)->mNode.GetGlobalPosition(); };
    const Vector3 wrist = at(kWristL);
    const Vector3 pull(-0.15f, -0.1f, 0.05f);
    mpIK->AddConstraint(new Probe(mpInstance, R(kWristL), pull), 6, -1);
    mpIK->Update();
    EXPECT_GT(mpIK->mChainSolves, 0);
    EXPECT_LT(Length(at(kWristL) - (wrist + pull)), 0.01f);
    EXPECT_NEAR(Length(at(kWristL) - at(kElbowL)), 0.3f, 0.01f);
    EXPECT_NEAR(Length(at(kElbowL) - at(kArmL)), 0.3f, 0.01f);
    EXPECT_TRUE(NearV(at(kWristR), Vector3(-0.8f, 1.4f, 0.0f), 1e-3f));
}

}  // namespace particleiksolve_test
