// Shared pieces of the particle IK tests: a humanoid skeleton whose joints
// carry the role names, an instance of it bound to a particle IK skeleton
// with a key set of the test's, and the solver nodes put in the reference pose.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "animation/posetest.h"
#include "gameengine/animation/ik/animationconstraint.h"
#include "gameengine/animation/values/nodekey.h"
#include "gameengine/animation/ik/particleikskeleton.h"
#include "gameengine/animation/skeleton/skeletoninstance.h"
#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/meta/properties/propertyset.h"

namespace iktest {

using posetest::Joint;

// Root with a pelvis (two legs) and a spine of four joints whose last (the
// chest) holds the neck and both shoulders; each arm ends in a wrist with a
// forearm companion beside it under the elbow. Left limbs lie at x > 0.
inline std::unique_ptr<Skeleton> Humanoid() {
    auto s = std::make_unique<Skeleton>();
    auto add = [&](const Skeleton::Entry& e) { s->mEntries.PushBack(e); };
    add(Joint("root", -1, {0, 0, 0}));                         // 0
    add(Joint("pelvis", 0, {0, 1, 0}));                        // 1
    add(Joint("leg_L", 1, {0.2f, 0, 0}));                      // 2
    add(Joint("knee_L", 2, {0, -0.5f, 0}));                    // 3
    add(Joint("ankle_L", 3, {0, -0.5f, 0}));                   // 4
    add(Joint("leg_R", 1, {-0.2f, 0, 0}));                     // 5
    add(Joint("knee_R", 5, {0, -0.5f, 0}));                    // 6
    add(Joint("ankle_R", 6, {0, -0.5f, 0}));                   // 7
    add(Joint("spine1", 0, {0, 1.1f, 0}));                     // 8
    add(Joint("spine2", 8, {0, 0.1f, 0}));                     // 9
    add(Joint("spine3", 9, {0, 0.1f, 0}));                     // 10
    add(Joint("spine4", 10, {0, 0.1f, 0}));                    // 11
    add(Joint("neck", 11, {0, 0.1f, 0}));                      // 12
    add(Joint("head", 12, {0, 0.1f, 0}));                      // 13
    add(Joint("shoulder_L", 11, {0.1f, 0, 0}));                // 14
    add(Joint("arm_L", 14, {0.1f, 0, 0}));                     // 15
    add(Joint("elbow_L", 15, {0.3f, 0, 0}));                   // 16
    add(Joint("wrist_L", 16, {0.3f, 0, 0}));                   // 17
    add(Joint("shoulder_R", 11, {-0.1f, 0, 0}));               // 18
    add(Joint("arm_R", 18, {-0.1f, 0, 0}));                    // 19
    add(Joint("elbow_R", 19, {-0.3f, 0, 0}));                  // 20
    add(Joint("wrist_R", 20, {-0.3f, 0, 0}));                  // 21
    Skeleton::Entry companionL = Joint("", 16, {0.1f, 0, 0});  // 22
    companionL.mJointName = kIKWristCompanionLeft;
    add(companionL);
    Skeleton::Entry companionR = Joint("", 20, {-0.1f, 0, 0});  // 23
    companionR.mJointName = kIKWristCompanionRight;
    add(companionR);
    return s;
}

enum HumanoidJoint : int32_t {
    kRoot = 0,
    kPelvis = 1,
    kLegL = 2,
    kAnkleL = 4,
    kLegR = 5,
    kAnkleR = 7,
    kSpine1 = 8,
    kChest = 11,
    kNeck = 12,
    kShoulderL = 14,
    kArmL = 15,
    kElbowL = 16,
    kWristL = 17,
    kShoulderR = 18,
    kElbowR = 20,
    kWristR = 21,
    kCompanionL = 22,
    kCompanionR = 23,
};

class IKRig : public ::testing::Test {
protected:
    void SetUp() override {
        posetest::SetUpPoseTypes();
        mParent.mRefCount = 1;
    }
    void TearDown() override {
        delete mpInstance;
        mpInstance = nullptr;
        PropertySet::FlushPendingCallbacks();
    }
    // An instance of the skeleton bound to its particle skeleton.
    ParticleIKSkeleton* Make(std::unique_ptr<Skeleton> skeleton, bool ikEnabled = true) {
        mpSkeleton = std::move(skeleton);
        mpSkeleton->ComputeRestData();
        HandleObjectTable::CreateInfo(mHandle, Symbol("iktest.skl"), mpSkeleton.get(),
                                      GetMetaClassDescription<Skeleton>(), false);
        mpInstance = SkeletonInstance::Create(mpSkeleton.get(), nullptr, &mParent, mHandle);
        mpIK = ParticleIKSkeleton::ForInstance(mpInstance);
        mpIK->Bind(mpInstance, &mKeys, ikEnabled);
        return mpIK;
    }
    // Every solver node in the reference pose, parents first.
    void ReferencePose() {
        for (int32_t i = 0; i < mpInstance->mNodes.GetSize(); ++i)
            if (ParticleIKNode* n = IKNodeOfRecord(R(i))) n->SetWorldTransform(R(i)->mRestXform);
    }
    // The weights the constraints read.
    void Weights(float animation, float boneLength = 1.0f) {
        mpInstance->mIKParameters.mUseAnimationConstraints = animation;
        mpInstance->mIKParameters.mUseBoneLengthConstraints = boneLength;
    }
    SklNodeData* R(int32_t i) { return &mpInstance->mNodes[i]; }
    ParticleIKNode* N(int32_t i) { return &mpIK->mNodes[size_t(i)]; }
    Vector3 P(int32_t i) { return N(i)->GetGlobalPosition(); }
    template <class K>
    K* PutKey(Symbol key, const K& value) {
        mKeys.SetKeyValue(key, value);
        return mKeys.GetKeyValue<K>(key, false);
    }

    Node mParent;
    std::unique_ptr<Skeleton> mpSkeleton;
    HandleBase mHandle;
    PropertySet mKeys;
    SkeletonInstance* mpInstance = nullptr;
    ParticleIKSkeleton* mpIK = nullptr;
};

inline bool NearV(const Vector3& a, const Vector3& b, float tolerance = 1e-4f) {
    return Length(a - b) < tolerance;
}

}  // namespace iktest
