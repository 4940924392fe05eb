// The animation-constraints module on scene agents: the parameters' key
// callbacks into the skeleton instance (clamps, missing keys, no instance),
// the solver bound once and kept, the walk suspension fading the IK out and
// back, the IK module files and the "ik" resource's operations, and the
// humanoid's left wrist held by a lock-to-node key while an animation
// swings the arm.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "animation/iktest.h"
#include "animation/skeletonscenetest.h"
#include "gameengine/animation/ik/animationconstraintparameters.h"
#include "gameengine/animation/ik/inversekinematics.h"
#include "gameengine/animation/walk/walkanimator.h"
#include "gameengine/animation/walk/walkanimatornames.h"
#include "gameengine/app/tools/defaultmodulefiles.h"
#include "gameengine/meta/system/description/metaoperations.h"

namespace animationconstraints_test {

using P = AnimationConstraintParameters;

float gFrameStep = 0.25f;
float FrameStep() { return gFrameStep; }
uint64_t FixedClock() { return 5000; }

class AnimationConstraints : public SkeletonSceneTest {
protected:
    static constexpr const char* kHumanClass = "class_ikhuman.prop";
    static constexpr const char* kGhostClass = "class_ikghost.prop";

    void SetUp() override {
        SkeletonSceneTest::SetUp();
        gFrameStep = 0.25f;
        SetIKSolveClock({&FrameStep, &FixedClock});
        AnimationConstraintsModule::Install();
        std::unique_ptr<Skeleton> skeleton = iktest::Humanoid();
        WriteFile("ikhuman.skl",
                  scenetest::FileOfObject(skeleton.get(), GetMetaClassDescription<Skeleton>()));
        PropertySet module;
        StoreSet(P::kModuleFile, module);
        // The human: the skeleton, the weights, and a left wrist that locks to
        // its own place; bone lengths off, so the lock alone places the wrist.
        PropertySet human;
        human.AddParent(scripttest::NamedSet(SkeletonInstance::kModuleFile));
        human.AddParent(scripttest::NamedSet(P::kModuleFile));
        human.SetKeyValue(Symbol(SkeletonInstance::kSkeletonKey), Handle<Skeleton>(Symbol("ikhuman.skl")));
        human.SetKeyValue(P::kUseAnimationConstraintsKey, 1.0f);
        human.SetKeyValue(P::kUseBoneLengthConstraintsKey, 0.0f);
        human.SetKeyValue(P::kLockToNodeLeftWristKey, 0.0f);
        PlaceableBallTwistJointKey wrist;
        wrist.mPlacementLockToNodeConstraint__Enabled = true;
        wrist.mPlacementLockToNodeConstraint_Node = eIKRole_Wrist_L;
        wrist.mPlacementLockToNodeConstraint_LockMode = eIKLock_Position;
        human.SetKeyValue(ClassifyIKJoint(Symbol("wrist_L")).mKey, wrist);
        StoreSet(kHumanClass, human);
        PropertySet ghost;
        ghost.AddParent(scripttest::NamedSet(P::kModuleFile));
        StoreSet(kGhostClass, ghost);
        auto scene = std::make_unique<Scene>();
        scene->mName = "ikmod.scene";
        scene->AddAgentInfo(String("ikmod.scene"), scripttest::NamedSet(scenetest::kPlainClassFile));
        scene->AddAgentInfo(String("hero"), scripttest::NamedSet(kHumanClass));
        scene->AddAgentInfo(String("ghost"), scripttest::NamedSet(kGhostClass));
        StoreScene(*scene);
        ASSERT_NE(AddNow("ikmod.scene"), nullptr);
        mpHero = scenetest::Find("hero");
        ASSERT_NE(mpHero, nullptr);
        mpInstance = SkeletonInstance::FindForAgent(mpHero);
        ASSERT_NE(mpInstance, nullptr);
    }
    void TearDown() override {
        ResetIKSolveClock();
        AgentModules::SetSetupRoutine("AnimationConstraintParameters", nullptr);
        SkeletonSceneTest::TearDown();
    }
    PropertySet* Props(Agent* agent) { return agent->mhAgentProps.GetObject(); }
    P* Parameters(Agent* agent) { return agent->GetNode()->GetObjData<P>(Symbol(), false); }
    template <class T>
    void Set(Symbol key, const T& value) {
        Props(mpHero)->SetKeyValue(key, value);
        PropertySet::FlushPendingCallbacks();
    }
    ParticleIKSkeleton* Solver() { return dynamic_cast<ParticleIKSkeleton*>(mpInstance->mpIKSkeleton); }
    size_t ConstraintCount() {
        size_t n = 0;
        for (const auto& list : Solver()->mConstraintLists)
            n += list.size();
        return n;
    }

    Agent* mpHero = nullptr;
    SkeletonInstance* mpInstance = nullptr;
};

TEST_F(AnimationConstraints, TheKeysReachTheSkeletonInstanceClampedWhereMarked) {
    P* parameters = Parameters(mpHero);
    ASSERT_NE(parameters, nullptr);
    EXPECT_EQ(parameters->mpAgent.get(), mpHero);
    // The set-up bound the solver and built its constraints.
    ASSERT_NE(Solver(), nullptr);
    EXPECT_EQ(Solver()->mpSkeletonInstance, mpInstance);
    EXPECT_EQ(Solver()->mConstraintLists[6].size(), 2u);
    SkeletonIKParameters& block = mpInstance->mIKParameters;
    EXPECT_EQ(block.mUseAnimationConstraints, 1.0f);
    EXPECT_EQ(block.mUseLimitConstraints, 0.0f);  // no key: the block's own value
    const struct {
        Symbol mKey;
        float mValue, mStored;
        float SkeletonIKParameters::*mMember;
    } kCases[] = {
        {P::kUseSpineEchoKey, 1.7f, 1.0f, &SkeletonIKParameters::mUseSpineEcho},
        {P::kUseSpineEchoKey, -0.3f, 0.0f, &SkeletonIKParameters::mUseSpineEcho},
        {P::kUseAnimationConstraintsKey, 2.0f, 2.0f, &SkeletonIKParameters::mUseAnimationConstraints},
        {P::kLockToAnimLeftWristKey, 0.4f, 0.4f, &SkeletonIKParameters::mLockToAnimLeftWrist},
        {P::kLockToAnimRightWristKey, 3.0f, 1.0f, &SkeletonIKParameters::mLockToAnimRightWrist},
        {P::kLockToNodeRightWristKey, -1.0f, 0.0f, &SkeletonIKParameters::mLockToNodeRightWrist},
        {P::kUseLimitConstraintsKey, 0.6f, 0.6f, &SkeletonIKParameters::mUseLimitConstraints},
        {P::kUseBoneLengthConstraintsKey, 1.5f, 1.0f, &SkeletonIKParameters::mUseBoneLengthConstraints},
    };
    for (const auto& c : kCases) {
        Set(c.mKey, c.mValue);
        EXPECT_EQ(block.*c.mMember, c.mStored) << c.mKey.AsDebugString() << " " << c.mValue;
    }
    const Transform offset(Quaternion(Vector3(0, 1, 0), 0.5f), Vector3(0.1f, 0.2f, 0.3f));
    Set(P::kLockToNodeLeftWristOffsetKey, offset);
    EXPECT_EQ(block.mLockToNodeLeftWristOffset, offset);
    EXPECT_EQ(block.mLockToAnimLeftWristOffset, Transform());
    Set(P::kAlternateSpineLinkKey, true);
    EXPECT_TRUE(block.mAlternateSpineLink);
    // The parameters object's own members stay at their defaults.
    EXPECT_EQ(parameters->mUseSpineEcho, 0.5f);
    EXPECT_EQ(parameters->mUseAnimationConstraints, 0.0f);
    // Bound again: a key the set lacks leaves the block's value alone.
    Props(mpHero)->RemoveKey(P::kUseLimitConstraintsKey);
    block.mUseLimitConstraints = 0.7f;
    parameters->SetAgent(mpHero);
    EXPECT_EQ(block.mUseLimitConstraints, 0.7f);
    EXPECT_EQ(block.mUseAnimationConstraints, 2.0f);
}

TEST_F(AnimationConstraints, WithoutAnInstanceTheParametersBindNothingAndASolverIsKept) {
    Agent* ghost = scenetest::Find("ghost");
    ASSERT_NE(ghost, nullptr);
    ASSERT_NE(Parameters(ghost), nullptr);
    EXPECT_EQ(SkeletonInstance::FindForAgent(ghost), nullptr);
    EXPECT_TRUE(Props(ghost)->HasKeyCallback(P::kUseSpineEchoKey));
    Props(ghost)->SetKeyValue(P::kUseSpineEchoKey, 0.3f);
    PropertySet::FlushPendingCallbacks();
    // An agent that does not inherit the module gets nothing.
    EXPECT_EQ(Parameters(scenetest::Find("ikmod.scene")), nullptr);

    // The hero's solver survives the module parent's removal and a second set-up.
    IKSkeleton* solver = mpInstance->mpIKSkeleton;
    const size_t built = ConstraintCount();
    Props(mpHero)->RemoveParent(scripttest::NamedSet(P::kModuleFile));
    EXPECT_EQ(mpInstance->mpIKSkeleton, solver);
    Props(mpHero)->AddParent(scripttest::NamedSet(P::kModuleFile));
    SetupAnimationConstraintsModule(mpHero, scripttest::NamedSet(P::kModuleFile));
    EXPECT_EQ(mpInstance->mpIKSkeleton, solver);
    EXPECT_EQ(ConstraintCount(), built);
    // The parameters go with their callbacks.
    P* first = Parameters(mpHero);
    first->ClearAgent();
    EXPECT_EQ(first->mpAgent.get(), nullptr);
}

TEST_F(AnimationConstraints, AWalkSuspensionFadesTheWeightsAndItsEndRestoresThem) {
    auto* walker = new WalkAnimator();
    ASSERT_NE(mpHero->GetNode()->AddObjDataAtFront(walker, Symbol()), nullptr);
    walker->SetAgent(mpHero);
    SkeletonIKParameters& block = mpInstance->mIKParameters;
    ParticleIKSkeleton* solver = Solver();
    // Two suspensions: one ends while the weight is still up, one after it reached 0.
    for (int32_t frames : {2, 6}) {
        SCOPED_TRACE(frames);
        block.mUseAnimationConstraints = 0.8f;
        block.mUseSpineEcho = 0.4f;
        Set(WalkAnimatorKeys::kSuspendIK, true);
        EXPECT_TRUE(walker->mbSuspendIK);
        float expected = 0.8f;
        for (int32_t f = 0; f < frames; ++f) {
            AnimationFrame(mpInstance, gFrameStep);
            // The first frame saves; each later one lowers by 0.8 per second.
            if (f > 0) expected = std::max(0.0f, expected - 0.25f * 0.8f);
            EXPECT_NEAR(block.mUseAnimationConstraints, expected, 1e-5f) << f;
        }
        EXPECT_NEAR(block.mUseSpineEcho, std::max(0.0f, 0.4f - 0.25f * 0.4f * float(frames - 1)), 1e-5f);
        EXPECT_TRUE(solver->IsTrackingSuspension());
        Set(WalkAnimatorKeys::kSuspendIK, false);
        AnimationFrame(mpInstance, gFrameStep);
        EXPECT_EQ(block.mUseAnimationConstraints, 0.8f);
        EXPECT_EQ(block.mUseSpineEcho, 0.4f);
        EXPECT_FALSE(solver->IsTrackingSuspension());
    }
}

TEST_F(AnimationConstraints, TheLockedWristHoldsItsPlaceWhileTheArmSwings) {
    auto* walker = new WalkAnimator();
    ASSERT_NE(mpHero->GetNode()->AddObjDataAtFront(walker, Symbol()), nullptr);
    // The arm turns about z; the animated wrist lies 0.6 along it from the arm joint.
    auto* swing = new posetest::Track("arm_L", Transform());
    AnimationValueInterfaceBase* value = swing;
    ASSERT_TRUE(mpInstance->AddValue(mControllers->Playing(), &value, HandleBase()));
    const Vector3 arm = mpInstance->FindNode(Symbol("arm_L"))->GetGlobalPosition();
    Node* wrist = mpInstance->FindNode(Symbol("wrist_L"));
    auto animated = [&](float a) { return arm + Vector3(0.6f * std::cos(a), 0.6f * std::sin(a), 0.0f); };
    float angle = 0.0f;
    auto frame = [&] {
        angle += 0.1f;
        // Pose translations are in units of the bone's length.
        swing->mValue = Transform(posetest::TurnZ(angle), Vector3(1.0f, 0, 0));
        AnimationFrame(mpInstance, gFrameStep);
    };
    // Lock weight 0: the wrist follows the animation.
    frame();
    EXPECT_TRUE(iktest::NearV(wrist->GetGlobalPosition(), animated(angle), 1e-4f));
    // At weight 1 it stays where it was when the lock took hold.
    Set(P::kLockToNodeLeftWristKey, 1.0f);
    frame();
    const Vector3 held = animated(angle);
    for (int32_t f = 0; f < 3; ++f) {
        frame();
        EXPECT_TRUE(iktest::NearV(wrist->GetGlobalPosition(), held, 1e-4f)) << f;
        EXPECT_FALSE(iktest::NearV(animated(angle), held, 0.01f));
    }
    // A walk suspension fades the hold out; the wrist follows the animation.
    walker->mbSuspendIK = true;
    for (int32_t f = 0; f < 6; ++f)
        frame();
    EXPECT_EQ(mpInstance->mIKParameters.mUseAnimationConstraints, 0.0f);
    EXPECT_TRUE(iktest::NearV(wrist->GetGlobalPosition(), animated(angle), 1e-4f));
    // Its end brings the IK back: the hold returns.
    walker->mbSuspendIK = false;
    frame();
    EXPECT_EQ(mpInstance->mIKParameters.mUseAnimationConstraints, 1.0f);
    EXPECT_TRUE(iktest::NearV(wrist->GetGlobalPosition(), held, 1e-4f));
    // Back at weight 0 the wrist follows the animation again.
    Set(P::kLockToNodeLeftWristKey, 0.0f);
    frame();
    EXPECT_TRUE(iktest::NearV(wrist->GetGlobalPosition(), animated(angle), 1e-4f));
}

// ---------------------------------------------------------------------------
// The IK module files and the "ik" resource

TEST_F(AnimationConstraints, TheModuleFilesHoldTheirDefaultsAndKeepHandSetValues) {
    InverseKinematicsModules::Install();
    for (const char* slot : {"inversekinematics", "inversekinematicsattach", "particleinversekinematics"})
        ASSERT_NE(DefaultModuleFiles::GetWriter(slot), nullptr) << slot;
    DefaultModuleFiles::GetWriter("inversekinematics")(location.get());
    DefaultModuleFiles::GetWriter("inversekinematicsattach")(location.get());
    CreateParticleIKPropFile(location.get());
    PropertySet* ik = scripttest::NamedSet(InverseKinematics::kModuleFile).GetObject();
    PropertySet* attach = scripttest::NamedSet(InverseKinematicsAttach::kModuleFile).GetObject();
    PropertySet* particle = scripttest::NamedSet(ParticleInverseKinematics::kModuleFile).GetObject();
    ASSERT_TRUE(ik && attach && particle);
    EXPECT_EQ(ik->GetKeyCount(), 3);
    EXPECT_EQ(*ik->GetKeyValue<Symbol>(IKModuleKeys::kChainStart, false), Symbol("root"));
    EXPECT_EQ(*ik->GetKeyValue<int32_t>(IKModuleKeys::kJointCount, false), 1);
    EXPECT_FALSE(*ik->GetKeyValue<bool>(IKModuleKeys::kSolverFlag, false));
    EXPECT_EQ(attach->GetKeyCount(), 4);
    EXPECT_EQ(*attach->GetKeyValue<Symbol>(IKModuleKeys::kChainStart, false), Symbol("root"));
    EXPECT_EQ(*attach->GetKeyValue<int32_t>(IKModuleKeys::kJointCount, false), 1);
    EXPECT_EQ(*attach->GetKeyValue<Symbol>(IKModuleKeys::kTargetAgent, false), IKModuleKeys::kSelf);
    EXPECT_EQ(*attach->GetKeyValue<Symbol>(IKModuleKeys::kTargetNode, false), IKModuleKeys::kSelf);
    EXPECT_EQ(particle->GetKeyCount(), 1);
    EXPECT_EQ(*particle->GetKeyValue<Symbol>(Symbol("Attach Agent"), false), Symbol("default"));
    // Written again over hand-set values and a lost key.
    ik->SetKeyValue(IKModuleKeys::kJointCount, int32_t(4));
    ASSERT_TRUE(ik->RemoveKey(IKModuleKeys::kSolverFlag));
    InverseKinematics::WriteModuleFile(location.get());
    EXPECT_EQ(*ik->GetKeyValue<int32_t>(IKModuleKeys::kJointCount, false), 4);
    EXPECT_NE(ik->GetKeyValue<bool>(IKModuleKeys::kSolverFlag, false), nullptr);
    for (const char* slot : {"inversekinematics", "inversekinematicsattach", "particleinversekinematics"})
        DefaultModuleFiles::SetWriter(slot, nullptr);
}

TEST_F(AnimationConstraints, AnIkResourceWithoutItsAnimationReportsOneAndAttachesNothing) {
    MetaClassDescription* type = GetMetaClassDescription<InverseKinematics>();
    // Both IK module descriptions carry "ik". A look-up by extension takes
    // the first description from the registry's head and moves it to the
    // front, so of the two the one found last (by name or extension) answers.
    MetaClassDescription* particleType = GetMetaClassDescription<ParticleInverseKinematics>();
    ASSERT_STREQ(type->mExtension, "ik");
    ASSERT_STREQ(particleType->mExtension, "ik");
    EXPECT_EQ(MetaClassDescription::FindByTypeSymbol(particleType->mTypeSymbol), particleType);
    EXPECT_EQ(MetaClassDescription::FindByExtension("ik"), particleType);
    EXPECT_EQ(MetaClassDescription::FindByTypeSymbol(type->mTypeSymbol), type);
    EXPECT_EQ(MetaClassDescription::FindByExtension("IK"), type);
    EXPECT_EQ(MetaClassDescription::FindByExtension("ik"), type);
    InverseKinematics ik;
    ik.mhTargetAnimation = HandleLock<Animation>(Handle<Animation>(Symbol("nowhere.anm")));
    AnimationValueInterfaceBase* value = new IKAnimatedValue();
    ik.mAnimation.AddValue(&value);
    float length = 0.0f;
    EXPECT_EQ(Meta::PerformOperation(&ik, type, nullptr, MetaOperation_GetLength, &length), eMetaOp_Succeed);
    EXPECT_EQ(length, 1.0f);
    EXPECT_EQ(Meta::PerformOperation(&ik, type, nullptr, MetaOperation_AddToPlaybackController, nullptr),
              eMetaOp_Succeed);
    EXPECT_EQ(ik.mAnimation.GetValueCount(), 0);
    EXPECT_EQ(ik.mpSolver, nullptr);
    InverseKinematicsAttach attach;
    EXPECT_EQ(Meta::PerformOperation(&attach, GetMetaClassDescription<InverseKinematicsAttach>(), nullptr,
                                     MetaOperation_GetLength, &length),
              eMetaOp_Succeed);
    EXPECT_EQ(length, 1.0f);
    // The particle module hands the solver's joints over at weight 1, and its reset drops them.
    ParticleInverseKinematics particle;
    particle.mpSkeletonInstance = mpInstance;
    for (int32_t i = 0; i < 2; ++i) {
        AnimationValueInterfaceBase* v = new IKAnimatedValue();
        particle.mAnimation.AddValue(&v);
    }
    particle.PrepareTargets();
    auto* second = dynamic_cast<IKAnimatedValue*>(particle.mAnimation.GetValue(1));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->mWeight, 1.0f);
    SklNodeData& pelvis = mpInstance->mNodes[1];
    EXPECT_TRUE(iktest::NearV(second->mTransform.mTrans * pelvis.mTransRot,
                              Solver()->mNodes[1].GetGlobalPosition() / pelvis.mTransScale.x, 1e-4f));
    particle.ResetTargets();
    EXPECT_EQ(second->mWeight, 0.0f);
    particle.mpSkeletonInstance = nullptr;
    // An "ik" file reads back with its target animation's name.
    ik.mhTargetAnimation = HandleLock<Animation>(Handle<Animation>(Symbol("swing.anm")));
    const containertest::Bytes bytes = scenetest::FileOfObject(&ik, type);
    WriteFile("arm.ik", bytes);
    Handle<InverseKinematics> loaded(Symbol("arm.ik"));
    ASSERT_NE(loaded.GetObject(), nullptr);
    EXPECT_EQ(loaded.GetObject()->mhTargetAnimation.GetObjectName(), Symbol("swing.anm"));
}

// Made, copied and destroyed through the description: a copy shares the
// agent but none of the callbacks, and destroying the bound parameters takes
// every callback of theirs off the agent's set.
TEST_F(AnimationConstraints, DestroyedParametersTakeTheirCallbacksOffTheAgent) {
    MetaClassDescription* type = GetMetaClassDescription<P>();
    const MetaTypeFunctions* f = type->mTypeFunctions;
    ASSERT_NE(f, nullptr);
    PropertySet* props = Props(mpHero);
    const int32_t before = props->GetNumKeyCallbacks(P::kUseLimitConstraintsKey);
    void* made = f->New();
    ASSERT_NE(made, nullptr);
    auto* parameters = static_cast<P*>(made);
    parameters->SetAgent(mpHero);
    EXPECT_EQ(props->GetNumKeyCallbacks(P::kUseLimitConstraintsKey), before + 1);
    alignas(P) unsigned char storage[sizeof(P)];
    f->CopyConstruct(storage, parameters);
    auto* copy = reinterpret_cast<P*>(storage);
    EXPECT_EQ(copy->mpAgent.get(), mpHero);
    EXPECT_EQ(copy->mUseLimitConstraints, parameters->mUseLimitConstraints);
    f->Destroy(storage);
    EXPECT_EQ(props->GetNumKeyCallbacks(P::kUseLimitConstraintsKey), before + 1) << "the copy had none";
    f->Delete(made);
    EXPECT_EQ(props->GetNumKeyCallbacks(P::kUseLimitConstraintsKey), before);
    f->Delete(nullptr);
}

}  // namespace animationconstraints_test
