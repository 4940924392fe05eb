// Skeletons end to end in a scene: an agent whose class names a stored .skl
// gets its instance at module set-up; a keyframed pose under a playing
// controller bends its joints frame by frame, the skin matrices follow, and
// a prop attached to the "hand" bone follows it; shared pose sources,
// including two agents naming each other.
#include <gtest/gtest.h>

#include "animation/skeletonscenetest.h"
#include "gameengine/script/runtime/objects/locationinfo.h"

namespace skeletonendtoend_test {

using posetest::At;
using posetest::Key;
using posetest::Keyed;
using posetest::TurnZ;

class SkeletonEndToEnd : public SkeletonSceneTest {
protected:
    void SetUp() override {
        SkeletonSceneTest::SetUp();
        auto scene = std::make_unique<Scene>();
        scene->mName = "skel.scene";
        scene->AddAgentInfo(String("skel.scene"), scripttest::NamedSet(scenetest::kPlainClassFile));
        scene->AddAgentInfo(String("guard"), scripttest::NamedSet(kSkeletalClass));
        for (const char* name : {"copy", "a", "b"})
            scene->AddAgentInfo(String(name), scripttest::NamedSet(kSkeletalClass));
        const Symbol source(SkeletonInstance::kSkeletonSourceAgentKey);
        scene->FindAgentInfo(Symbol("copy"))->mAgentSceneProps.SetKeyValue(source, String("guard"));
        scene->FindAgentInfo(Symbol("a"))->mAgentSceneProps.SetKeyValue(source, String("b"));
        scene->FindAgentInfo(Symbol("b"))->mAgentSceneProps.SetKeyValue(source, String("a"));
        Scene::AgentInfo* prop =
            scene->AddAgentInfo(String("prop"), scripttest::NamedSet(scenetest::kPlainClassFile));
        prop->mAgentSceneProps.SetKeyValue(
            Symbol(Scene::kStartLocationKey),
            LocationInfo(String("guard"), Symbol("hand"), Transform(Quaternion(), Vector3(0, 0, 1))));
        StoreScene(*scene);
        ASSERT_NE(AddNow("skel.scene"), nullptr);
        guard = scenetest::Find("guard");
        ASSERT_NE(guard, nullptr);
    }
    Agent* guard = nullptr;
};

TEST_F(SkeletonEndToEnd, APoseBendsTheJointsAndTheSkinAndAnAttachedPropFollow) {
    SkeletonInstance* instance = SkeletonInstance::FindForAgent(guard);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->mpAgent, guard);
    EXPECT_EQ(instance->mpRootNode->GetParent(), guard->GetNode());
    EXPECT_EQ(SkeletonInstance::FindForAgent(scenetest::Find("prop")), nullptr);
    // The prop hangs on the bone.
    Agent* prop = scenetest::Find("prop");
    ASSERT_NE(prop, nullptr);
    Node* hand = instance->FindNode(Symbol("hand"));
    ASSERT_NE(hand, nullptr);
    EXPECT_EQ(prop->GetNode()->GetParent(), hand);

    PlaybackController* c = mControllers->Playing();
    c->SetLength(1.0f);
    AnimationValueInterfaceBase* pose =
        Keyed({"arm"}, {Key(0.0f, {{Transform(Quaternion(), Vector3(0, 1, 0)), 2}}),
                        Key(1.0f, {{Transform(TurnZ(1.0f), Vector3(0, 1, 0)), 2}})});
    ASSERT_TRUE(instance->AddValue(c, &pose, HandleBase()));
    const Skeleton* skeleton = instance->GetSkeleton();
    ASSERT_NE(skeleton, nullptr);
    for (int frame = 1; frame <= 3; ++frame) {
        AnimationFrame(instance, 0.25f);
        // The first frame starts the controller; its clock runs from the next.
        const float angle = c->GetTime();
        EXPECT_NEAR(angle, 0.25f * float(frame - 1), 1e-5f);
        const Transform& arm = instance->mNodes[1].mNode.mLocalXform;
        EXPECT_TRUE(posetest::Near(arm.mRot, TurnZ(angle), 1e-4f)) << frame;
        // The hand sits one unit along the arm's turned +Y.
        const Vector3 handAt = hand->GetGlobalTransform().mTrans;
        const Vector3 expectedHand = Vector3(0, 1, 0) + Vector3(0, 1, 0) * TurnZ(angle);
        EXPECT_TRUE(scenetest::Near(handAt, expectedHand)) << frame;
        // The arm's skin matrix turns the rest pose by the arm's turn about its joint.
        Matrix4 expected;
        const Transform restArm = skeleton->mEntries[1].mRestXform;
        const Transform skin =
            MultiplyTransforms(instance->mNodes[1].mNode.GetGlobalTransform(), InverseTransform(restArm));
        MatrixRotationTranslation(expected, skin.mRot, skin.mTrans);
        const Matrix4* matrices = instance->GetSkinMatrices();
        ASSERT_NE(matrices, nullptr);
        for (int32_t r = 0; r < 4; ++r)
            for (int32_t col = 0; col < 4; ++col)
                EXPECT_NEAR(matrices[1].m[r][col], expected.m[r][col], 1e-4f);
        // The rest point of the hand lands where the hand is now.
        const Vector3 restHand = skeleton->mEntries[2].mRestXform.mTrans;
        EXPECT_TRUE(scenetest::Near(restHand * skin, expectedHand)) << frame;
        // The prop follows one unit in front of the hand.
        EXPECT_TRUE(scenetest::Near(Agent::GetGlobalPosition(prop), expectedHand + Vector3(0, 0, 1)))
            << frame;
    }
}

TEST_F(SkeletonEndToEnd, SharedSourcesCopyThePoseAndACycleAnimatesItself) {
    SkeletonInstance* source = SkeletonInstance::FindForAgent(guard);
    SkeletonInstance* copy = SkeletonInstance::FindForAgent(scenetest::Find("copy"));
    SkeletonInstance* a = SkeletonInstance::FindForAgent(scenetest::Find("a"));
    SkeletonInstance* b = SkeletonInstance::FindForAgent(scenetest::Find("b"));
    ASSERT_TRUE(source && copy && a && b);
    EXPECT_EQ(copy->GetSharedSource(), source);
    EXPECT_EQ(a->GetSharedSource(), nullptr);
    EXPECT_EQ(b->GetSharedSource(), nullptr);
    PlaybackController* c = mControllers->Playing();
    AnimationValueInterfaceBase* pose = Keyed({"arm"}, {Key(0.0f, {{At(0, TurnZ(0.5f)), 2}})});
    ASSERT_TRUE(source->AddValue(c, &pose, HandleBase()));
    AnimationValueInterfaceBase* own = Keyed({"arm"}, {Key(0.0f, {{At(0, TurnZ(-0.5f)), 2}})});
    ASSERT_TRUE(a->AddValue(c, &own, HandleBase()));
    AnimationFrame(source, 0.1f);
    copy->Update();
    a->Update();
    EXPECT_TRUE(posetest::Near(copy->mNodes[1].mNode.mLocalXform.mRot, TurnZ(0.5f)));
    EXPECT_EQ(copy->GetSkinMatrices(), source->GetSkinMatrices());
    EXPECT_TRUE(posetest::Near(a->mNodes[1].mNode.mLocalXform.mRot, TurnZ(-0.5f)));
    EXPECT_EQ(copy->GetSkeletonHandle(), source->mhSkeleton);
    // The source going leaves the borrower its own matrices, never a freed buffer.
    Agent::GetSceneProperties(scenetest::Find("copy"))
        .GetObject()
        ->SetKeyValue(Symbol(SkeletonInstance::kSkeletonSourceAgentKey), String());
    PropertySet::FlushPendingCallbacks();
    ++scripttest::gFrameNumber;
    copy->Update();
    EXPECT_NE(copy->GetSkinMatrices(), source->GetSkinMatrices());
    EXPECT_NE(copy->GetSkinMatrices(), nullptr);
}

TEST_F(SkeletonEndToEnd, LocationsResolveBonesOrTheAgentsOwnNode) {
    SkeletonInstance* instance = SkeletonInstance::FindForAgent(guard);
    ASSERT_NE(instance, nullptr);
    const LocationInfo onHand(String("guard"), Symbol("hand"), Transform());
    EXPECT_EQ(onHand.GetAttachmentNode(nullptr, true).get(), instance->FindNode(Symbol("hand")));
    const LocationInfo onMissing(String("guard"), Symbol("tail"), Transform());
    EXPECT_EQ(onMissing.GetAttachmentNode(nullptr, true).get(), guard->GetNode());
    const LocationInfo nobody(String("nobody"), Symbol("hand"), Transform());
    EXPECT_EQ(nobody.GetAttachmentNode(nullptr, true), nullptr);
}

TEST_F(SkeletonEndToEnd, AResetTakesTheTranslationSpacesFromTheSkeletonAgain) {
    SkeletonInstance* instance = SkeletonInstance::FindForAgent(guard);
    ASSERT_NE(instance, nullptr);
    SklNodeData& arm = instance->mNodes[1];
    const Vector3 scale = arm.mTransScale;
    arm.mFlags = SklNodeData::eNonHomogenous | SklNodeData::eBlendFromHeld;
    arm.mTransScale = Vector3(7, 7, 7);
    instance->ResetHomogenousInfo(Handle<Skeleton>(String("body.skl")).GetObject());
    EXPECT_EQ(arm.mFlags, int32_t(instance->GetSkeleton()->mEntries[1].mFlags.mFlags));
    EXPECT_EQ(arm.mTransScale, scale);
    // Either kind of track is taken again, the first deciding.
    EXPECT_TRUE(arm.CaptureInMode(true, Vector3(1, 1, 1)));
    EXPECT_FALSE(arm.CaptureInMode(false, Vector3(1, 1, 1)));
}

// A copy made through the description shares the agent, the root node and
// the skeleton (one more lock while it lives), takes fresh node data and the
// plain settings, owns nothing of the source's, and going away leaves the
// source as it was.
TEST_F(SkeletonEndToEnd, ACopyHoldsOneMoreLockAndOwnsNothingOfTheSource) {
    SkeletonInstance* instance = SkeletonInstance::FindForAgent(guard);
    ASSERT_NE(instance, nullptr);
    PlaybackController* c = mControllers->Playing();
    AnimationValueInterfaceBase* pose =
        Keyed({"arm"}, {Key(0.0f, {{Transform(Quaternion(), Vector3(0, 1, 0)), 2}})});
    ASSERT_TRUE(instance->AddValue(c, &pose, HandleBase()));
    AnimationFrame(instance, 0.25f);
    ASSERT_NE(instance->GetSkinMatrices(), nullptr);
    instance->mElbowCorrectiveScale = 0.75f;
    HandleObjectInfo* skeleton = instance->mhSkeleton.GetObjectInfo();
    ASSERT_NE(skeleton, nullptr);
    const int32_t locks = skeleton->GetLockCount();
    const int32_t rootRefs = instance->mpRootNode->GetRefCount();
    Node* const agentNode = guard->GetNode();

    MetaClassDescription* d = GetMetaClassDescription<SkeletonInstance>();
    ASSERT_NE(d->mTypeFunctions->CopyConstruct, nullptr);
    alignas(SkeletonInstance) unsigned char place[sizeof(SkeletonInstance)];
    d->CopyConstruct(place, instance);
    auto* copy = reinterpret_cast<SkeletonInstance*>(place);
    EXPECT_EQ(skeleton->GetLockCount(), locks + 1);
    EXPECT_EQ(copy->mhSkeleton.GetObjectInfo(), skeleton);
    EXPECT_EQ(copy->mpAgent, guard);
    EXPECT_EQ(copy->mpRootNode.get(), instance->mpRootNode.get());
    EXPECT_EQ(instance->mpRootNode->GetRefCount(), rootRefs + 1);
    EXPECT_EQ(copy->mElbowCorrectiveScale, 0.75f);
    ASSERT_EQ(copy->mNodes.GetSize(), instance->mNodes.GetSize());
    EXPECT_EQ(copy->mNodes[1].mNode.mName, Symbol());
    EXPECT_EQ(copy->mNodes[1].mNode.GetParent(), nullptr);
    EXPECT_EQ(copy->GetSkinMatrices(), nullptr);
    EXPECT_EQ(copy->mpPoseMixer, nullptr);
    EXPECT_TRUE(copy->mIKValues.empty());
    EXPECT_TRUE(copy->mAddedNodes.empty());

    d->Destroy(place);
    EXPECT_EQ(skeleton->GetLockCount(), locks);
    EXPECT_EQ(instance->mpRootNode->GetRefCount(), rootRefs);
    EXPECT_EQ(instance->mpRootNode->GetParent(), agentNode);
    EXPECT_EQ(SkeletonInstance::FindForAgent(guard), instance);
    // The source still animates with its own mixers and skin.
    AnimationFrame(instance, 0.25f);
    EXPECT_NE(instance->GetSkinMatrices(), nullptr);
    EXPECT_NE(instance->mpPoseMixer, nullptr);
}

}  // namespace skeletonendtoend_test
