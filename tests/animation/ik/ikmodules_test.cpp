// The IK agent modules on a character in a running scene: with the attach
// module's set-up installed (the engine installs none), an agent whose class
// inherits the attach module's file gets the module on its skeleton instance, and each frame the arm's chain reaches for the target
// agent's node; a value of weight 0 leaves its joint the animated pose.
#include <gtest/gtest.h>

#include <string>

#include "animation/choreplaytest.h"
#include "gameengine/animation/ik/animationconstraintparameters.h"
#include "gameengine/animation/ik/inversekinematics.h"
#include "gameengine/meta/properties/propertyset.h"

namespace ikmodules_test {

constexpr const char* kReacherClass = "class_reacher.prop";

}  // namespace ikmodules_test

class IKModules : public ChorePlayTest {
protected:
    void SetUp() override {
        ChorePlayTest::SetUp();
        InverseKinematicsModules::Install();
        AnimationConstraintsModule::Install();
        PropertySet constraints;
        StoreSet(AnimationConstraintParameters::kModuleFile, constraints);
        PropertySet module;
        module.SetKeyValue(IKModuleKeys::kChainStart, Symbol("root"));
        module.SetKeyValue(IKModuleKeys::kJointCount, int32_t(1));
        module.SetKeyValue(IKModuleKeys::kTargetAgent, IKModuleKeys::kSelf);
        module.SetKeyValue(IKModuleKeys::kTargetNode, IKModuleKeys::kSelf);
        StoreSet(InverseKinematicsAttach::kModuleFile, module);
        // The hero's body with the attach module: the arm, the hand and the
        // tip (one unit apart up +Y) reach for the sidekick's node.
        PropertySet reacher;
        reacher.AddParent(scripttest::NamedSet(choreplaytest::kBodyClass));
        reacher.AddParent(scripttest::NamedSet(InverseKinematicsAttach::kModuleFile));
        reacher.AddParent(scripttest::NamedSet(AnimationConstraintParameters::kModuleFile));
        reacher.SetKeyValue(IKModuleKeys::kChainStart, Symbol("arm"));
        reacher.SetKeyValue(IKModuleKeys::kJointCount, int32_t(3));
        reacher.SetKeyValue(IKModuleKeys::kTargetAgent, Symbol("sidekick"));
        StoreSet(ikmodules_test::kReacherClass, reacher);
        auto scene = std::make_unique<Scene>();
        scene->mName = "reach.scene";
        scene->AddAgentInfo(String("reach.scene"), scripttest::NamedSet(choreplaytest::kSceneClass));
        scene->AddAgentInfo(String("hero"), scripttest::NamedSet(ikmodules_test::kReacherClass));
        scene->AddAgentInfo(String("sidekick"), scripttest::NamedSet(choreplaytest::kPropClass));
        scene->AddAgentInfo(String("post"), scripttest::NamedSet(scenetest::kPlainClassFile));
        StoreScene(*scene);
        mpStage = AddNow("reach.scene");
        ASSERT_NE(mpStage, nullptr);
        mpHero = scenetest::Find("hero");
        ASSERT_NE(mpHero, nullptr);
        mpInstance = SkeletonInstance::FindForAgent(mpHero);
        ASSERT_NE(mpInstance, nullptr);
        // The engine sets up no attach module: the hero is given one here.
        InverseKinematicsAttach::SetUpForInstance(*mpInstance, mpHero->mhAgentProps);
    }
    void TearDown() override {
        AgentModules::SetSetupRoutine("AnimationConstraintParameters", nullptr);
        ChorePlayTest::TearDown();
    }

    // The engine's frame, then the hero's pose update (the one its
    // renderable's frame update asks for).
    void ReachFrame() {
        Frame(0.1f);
        mpInstance->Update();
    }
    Vector3 JointAt(const char* name) { return mpInstance->FindNode(Symbol(name))->GetGlobalPosition(); }
    static void Place(const char* agent, const Vector3& at) {
        scenetest::Find(agent)->GetNode()->SetLocalTransform(Transform(Quaternion(), at));
    }
    InverseKinematicsAttach* Module() {
        return mpHero->GetNode()->GetObjData<InverseKinematicsAttach>(Symbol(), false);
    }

    SkeletonInstance* mpInstance = nullptr;
};

TEST_F(IKModules, TheAttachModuleBendsTheArmSoItsTipReachesTheTargetAgent) {
    InverseKinematicsAttach* attach = Module();
    ASSERT_NE(attach, nullptr) << "set up with the skeleton instance";
    ASSERT_EQ(mpInstance->mIKValues.size(), 1u);
    EXPECT_EQ(mpInstance->mIKValues[0], attach);
    // The keys of the agent's set reached the module; the chain and its values.
    EXPECT_EQ(attach->mChainStart, Symbol("arm"));
    EXPECT_EQ(attach->mJointCount, 3);
    EXPECT_EQ(attach->mTargetAgent, Symbol("sidekick"));
    EXPECT_EQ(attach->mTargetNode, IKModuleKeys::kSelf);
    ASSERT_EQ(attach->mAnimation.GetValueCount(), 3);
    EXPECT_EQ(attach->mAnimation.GetValue(2)->mName, Symbol("tip"));
    EXPECT_NE(attach->mpSolver, nullptr) << "the chain solver: the particle skeleton offers none";
    // The animation-constraints set-up that runs after still binds the
    // particle skeleton.
    ParticleIKSkeleton* particle = dynamic_cast<ParticleIKSkeleton*>(mpInstance->mpIKSkeleton);
    ASSERT_NE(particle, nullptr);
    EXPECT_EQ(particle->mpSkeletonInstance, mpInstance);
    EXPECT_TRUE(mpInstance->FindNodeData(Symbol("hand"))->mFlags & SklNodeData::eIKControlled);
    EXPECT_FALSE(mpInstance->FindNodeData(Symbol("root"))->mFlags & SklNodeData::eIKControlled);

    const struct {
        const char* mWhat;
        const char* mAgent;
        Vector3 mAt;
    } kCases[] = {
        {"ahead and up, within reach", "sidekick", {1.0f, 1.5f, 0.0f}},
        {"to the side, bent back", "sidekick", {0.0f, 2.0f, -1.2f}},
        {"another agent by the key", "post", {-0.8f, 0.6f, 0.5f}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.mWhat);
        Place(c.mAgent, c.mAt);
        PropertySet* props = mpHero->mhAgentProps.GetObject();
        props->SetKeyValue(IKModuleKeys::kTargetAgent, Symbol(c.mAgent));
        PropertySet::FlushPendingCallbacks();
        const float before = Length(JointAt("tip") - c.mAt);
        ReachFrame();
        const float after = Length(JointAt("tip") - c.mAt);
        EXPECT_LT(after, before);
        EXPECT_LT(after, 1e-3f);
        // The chain's root joint stays where its parent puts it.
        EXPECT_NEAR(Length(JointAt("arm") - Vector3(0, 1, 0)), 0.0f, 1e-5f);
        // The bones keep their lengths.
        EXPECT_NEAR(Length(JointAt("hand") - JointAt("arm")), 1.0f, 1e-4f);
    }

    // Out of reach: the chain points at the target, stretched straight.
    Place("post", {0.0f, 1.0f, 5.0f});
    ReachFrame();
    const Vector3 tip = JointAt("tip");
    EXPECT_NEAR(tip.x, 0.0f, 1e-3f);
    EXPECT_NEAR(tip.y, 1.0f, 1e-3f);
    EXPECT_NEAR(tip.z, 2.0f, 1e-3f);
}

TEST_F(IKModules, AtContributionZeroTheValuesSetTheFlagAndLeaveTheJoints) {
    InverseKinematicsAttach* attach = Module();
    ASSERT_NE(attach, nullptr);
    Place("sidekick", {1.0f, 1.5f, 0.0f});
    ReachFrame();
    ASSERT_LT(Length(JointAt("tip") - Vector3(1.0f, 1.5f, 0.0f)), 1e-3f);
    // The module's controller faded out: the joints keep what they hold.
    attach->mpController->SetContribution(0.0f);
    Node* hand = mpInstance->FindNode(Symbol("hand"));
    const Quaternion held(Vector3(0, 0, 1), 0.3f);
    hand->SetLocalTransform(Transform(held, hand->mLocalXform.mTrans));
    ReachFrame();
    EXPECT_EQ(hand->mLocalXform.mRot, held);
    auto* value = dynamic_cast<IKAnimatedValue*>(attach->mAnimation.GetValue(1));
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->mWeight, 0.0f);
    AnimatedValueResult<Transform> r;
    mpInstance->mIKValueFlag = 0;
    value->ComputeValue(&r, nullptr, 0.0f, nullptr);
    EXPECT_EQ(mpInstance->mIKValueFlag, 1);
    // A missing target agent: the same.
    attach->mpController->SetContribution(1.0f);
    mpHero->mhAgentProps.GetObject()->SetKeyValue(IKModuleKeys::kTargetAgent, Symbol("nobody"));
    PropertySet::FlushPendingCallbacks();
    ReachFrame();
    EXPECT_EQ(hand->mLocalXform.mRot, held);
}

TEST_F(IKModules, TheEngineSetsUpNoAttachModule) {
    // Only the start-up registration: the hero's new skeleton instance gets
    // no module although its class inherits the attach module's file.
    InverseKinematicsModules::Install();
    ASSERT_TRUE(mpHero->GetNode()->RemoveObjData<SkeletonInstance>(Symbol()));
    SkeletonInstance::SetUpModule(
        mpHero, Handle<PropertySet>(ResourceAddress(Symbol(SkeletonInstance::kModuleFile)),
                                    GetMetaClassDescription<PropertySet>()));
    SkeletonInstance* instance = SkeletonInstance::FindForAgent(mpHero);
    ASSERT_NE(instance, nullptr);
    EXPECT_TRUE(instance->mIKValues.empty());
}

TEST_F(IKModules, KillingTheControllerTakesTheModuleOffTheInstance) {
    InverseKinematicsAttach* attach = Module();
    ASSERT_NE(attach, nullptr);
    attach->mpController->Kill();
    EXPECT_TRUE(mpInstance->mIKValues.empty());
    EXPECT_EQ(attach->mpSkeletonInstance, nullptr);
    EXPECT_EQ(attach->mpPropertySet, nullptr);
    EXPECT_FALSE(mpInstance->FindNodeData(Symbol("hand"))->mFlags & SklNodeData::eIKControlled);
    ReachFrame();
    // Letting go hands the controller back to the caller.
    InverseKinematicsAttach loose;
    loose.mpController = Ptr<PlaybackController>(new PlaybackController());
    PlaybackController* held = loose.mpController.get();
    const Ptr<PlaybackController> back = loose.Detach();
    EXPECT_EQ(back.get(), held);
    EXPECT_EQ(loose.mpController, nullptr);
}

// An "ik" resource played by a chore attaches nothing: the chore agent's
// skeleton instance gets no module and the resource's own values are cleared.
class IKResources : public ChorePlayTest {
protected:
    // "<name>.chore": one track for the hero, the "ik" resource "<name>.ik"
    // whose target animation "<name>.anm" holds the hand at `hand`.
    Chore* IkChore(const std::string& name, const Quaternion& hand) {
        Animation target;
        target.mName = Symbol((name + ".anm").c_str());
        target.mLength = 1.0f;
        choreplaytest::Add(target, choreplaytest::Keys<Transform>(Symbol("hand"), 3, eAnimValue_NotPrepared,
                                                                  {{0.0f, Transform(hand, Vector3(0, 1, 0))},
                                                                   {1.0f, Transform(hand, Vector3(0, 1, 0))}}));
        WriteFile((name + ".anm").c_str(), scenetest::FileOfObject(&target, GetMetaClassDescription<Animation>()));
        InverseKinematics ik;
        ik.mhTargetAnimation = HandleLock<Animation>(Handle<Animation>(Symbol((name + ".anm").c_str())));
        WriteFile((name + ".ik").c_str(), scenetest::FileOfObject(&ik, GetMetaClassDescription<InverseKinematics>()));
        Chore chore;
        chore.mName = name.c_str();
        chore.mLength = 1.0f;
        const int32_t track = chore.AddResource(Symbol((name + ".ik").c_str()),
                                                GetMetaClassDescription<InverseKinematics>(), 0, HandleBase());
        chore.GetAgent(chore.FindOrAddAgent("hero"))->AddResourceIndex(track);
        return StoreAndLoad(chore, (name + ".chore").c_str());
    }
};

TEST_F(IKResources, AnIkResourceInAChoreAttachesNothingAndClearsItsModule) {
    OpenStage();
    SkeletonInstance* instance = SkeletonInstance::FindForAgent(mpHero);
    ASSERT_NE(instance, nullptr);
    PropertySet* props = mpHero->mhAgentProps.GetObject();
    props->SetKeyValue(IKModuleKeys::kChainStart, Symbol("arm"));
    props->SetKeyValue(IKModuleKeys::kJointCount, int32_t(3));
    Chore* loaded = IkChore("reach", Quaternion(Vector3(0, 0, 1), 1.5707964f));
    ASSERT_NE(loaded, nullptr);
    auto* resource = static_cast<InverseKinematics*>(loaded->GetResource(0)->mhObject.GetObject());
    ASSERT_NE(resource, nullptr);
    ASSERT_NE(resource->mhTargetAnimation.GetObject(), nullptr) << "the target animation is loaded";
    AnimationValueInterfaceBase* value = new IKAnimatedValue();
    resource->mAnimation.AddValue(&value);
    Node* tip = instance->FindNode(Symbol("tip"));
    ASSERT_NE(tip, nullptr);
    const Vector3 rest = tip->GetGlobalPosition();

    PC* controller = nullptr;
    ASSERT_NE(Play(loaded, &controller), nullptr);
    EXPECT_TRUE(instance->mIKValues.empty());
    EXPECT_EQ(resource->mAnimation.GetValueCount(), 0);
    EXPECT_EQ(resource->mpSolver, nullptr);
    EXPECT_EQ(resource->mpSkeletonInstance, nullptr);
    Frame(0.1f);
    instance->Update();
    EXPECT_LT(Length(tip->GetGlobalPosition() - rest), 1e-5f) << "the chain keeps its pose";
    controller->Kill();
}

// A module bound to a skeleton instance under a chore track's controller.
TEST_F(IKResources, AnInstanceThatGoesFirstTakesItsStopCallbackOffTheTracksController) {
    OpenStage();
    Chore* loaded = IkChore("still", Quaternion());
    ASSERT_NE(loaded, nullptr);
    PC* controller = nullptr;
    ASSERT_NE(Play(loaded, &controller), nullptr);
    SkeletonInstance* instance = SkeletonInstance::FindForAgent(mpHero);
    ASSERT_NE(instance, nullptr);
    auto* resource = static_cast<InverseKinematics*>(loaded->GetResource(0)->mhObject.GetObject());
    ASSERT_NE(resource, nullptr);
    Ptr<PC> track(new PC());
    auto* bound = new InverseKinematics(*resource);
    ASSERT_TRUE(track->AddObjData(bound, Symbol()));
    bound->Bind(instance, track.get(), mpHero->mhAgentProps.GetObject());
    ASSERT_EQ(instance->mIKValues.size(), 1u);
    const uint32_t callbacks = track->GetStopCallbacks().Count();
    // The skeleton goes while the chore plays on.
    ASSERT_TRUE(mpHero->GetNode()->RemoveObjData<SkeletonInstance>(Symbol()));
    EXPECT_EQ(track->GetStopCallbacks().Count(), callbacks - 1);
    EXPECT_EQ(bound->mpSkeletonInstance, nullptr);
    EXPECT_EQ(bound->mpController, nullptr);
    controller->Kill();
}
