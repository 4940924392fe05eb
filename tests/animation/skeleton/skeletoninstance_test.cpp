// Skeleton instances without a scene: joints and their translation spaces,
// refusals and their reset, blending held poses, root tracks in root-only
// updates, added nodes, skin matrices against a hand computation,
// corrective joints, and inverse-kinematics registration.
#include <gtest/gtest.h>

#include <cmath>
#include <type_traits>

#include "animation/posetest.h"
#include "gameengine/animation/skeleton/skeletoninstance.h"
#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/meta/resources/handlecollector.h"
#include "gameengine/meta/system/types/metacommon.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/script/base/scripthooks.h"

namespace skeletoninstance_test {

using namespace posetest;

uint32_t gFrame = 1;
uint32_t CurrentFrame() { return gFrame; }

class SkeletonInstances : public ::testing::Test {
protected:
    void SetUp() override {
        SetUpPoseTypes();
        ScriptHooks::SetFrameNumberSource(&CurrentFrame);
        mParent.mRefCount = 1;
    }
    void TearDown() override {
        delete mpInstance;
        ScriptHooks::SetFrameNumberSource(nullptr);
    }
    SkeletonInstance* Make(std::unique_ptr<Skeleton> skeleton) {
        mpSkeleton = std::move(skeleton);
        mpSkeleton->ComputeRestData();
        HandleObjectTable::CreateInfo(mHandle, Symbol("test.skl"), mpSkeleton.get(),
                                      GetMetaClassDescription<Skeleton>(), false);
        mpInstance = SkeletonInstance::Create(mpSkeleton.get(), nullptr, &mParent, mHandle);
        return mpInstance;
    }
    bool Add(AnimationValueInterfaceBase* v, PC* c = nullptr) {
        AnimationValueInterfaceBase* handed = v;
        const bool added = mpInstance->AddValue(c ? c : mControllers.Playing(), &handed, HandleBase());
        EXPECT_EQ(handed, nullptr);
        return added;
    }
    void Frame() {
        ++gFrame;
        mpInstance->Update();
    }
    const Transform& Local(int32_t joint) { return mpInstance->mNodes[joint].mNode.mLocalXform; }

    Controllers mControllers;
    Node mParent;
    std::unique_ptr<Skeleton> mpSkeleton;
    HandleBase mHandle;
    SkeletonInstance* mpInstance = nullptr;
};

TEST_F(SkeletonInstances, PreloadingTheSkeletonSucceedsWithoutEffect) {
    SkeletonInstance* s = Make(Chain(2));
    MetaClassDescription* d = GetMetaClassDescription<SkeletonInstance>();
    ASSERT_NE(d->FindOperation(MetaOperation_PreloadDependentResources), nullptr);
    EXPECT_EQ(Meta::PerformOperation(s, d, nullptr, MetaOperation_PreloadDependentResources, nullptr),
              eMetaOp_Succeed);
}

// The handle walk takes the skeleton's record as one resource entry; an
// instance without a skeleton adds none. Nothing of an instance is stored.
TEST_F(SkeletonInstances, TheHandleWalkTakesTheSkeletonsRecord) {
    MetaClassDescription* d = GetMetaClassDescription<SkeletonInstance>();
    SkeletonInstance empty;
    HandleCollector none;
    EXPECT_EQ(Meta::PerformOperation(&empty, d, nullptr, MetaOperation_CollectHandles, &none),
              eMetaOp_Succeed);
    EXPECT_TRUE(none.mEntries.empty());

    SkeletonInstance* s = Make(Chain(2));
    HandleCollector collector;
    collector.mFlags = HandleCollector::eRecord_Meshes;
    EXPECT_EQ(Meta::PerformOperation(s, d, nullptr, MetaOperation_CollectHandles, &collector),
              eMetaOp_Succeed);
    ASSERT_EQ(collector.mEntries.size(), 1u);
    const HandleCollector::Entry& entry = *collector.mEntries.begin();
    EXPECT_EQ(entry.mInfo.GetObjectInfo(), mHandle.GetObjectInfo());
    EXPECT_EQ(entry.mName, Symbol("test.skl"));
    EXPECT_EQ(entry.mType, GetMetaClassDescription<Skeleton>()->GetCleanTypeSymbol());
    EXPECT_EQ(entry.mKind, HandleCollector::eEntry_Inherited);
    EXPECT_EQ(d->GetMemberDescription("mpAgent")->mMemberType, GetMetaClassDescription<Ptr<PtrBase>>());
    EXPECT_TRUE(d->GetMemberDescription("mpAgent")->mMemberType->HasFlags(MetaFlag_NotSerialized));
}

// The handle walk reports the instance's skeleton by its record, name and
// type; without a collector the operation fails.
TEST_F(SkeletonInstances, TheHandleWalkReportsTheSkeleton) {
    SkeletonInstance* s = Make(Chain(2));
    MetaClassDescription* d = GetMetaClassDescription<SkeletonInstance>();
    ASSERT_NE(d->FindOperation(MetaOperation_CollectHandles), nullptr);
    HandleCollector collector;
    EXPECT_EQ(Meta::PerformOperation(s, d, nullptr, MetaOperation_CollectHandles, &collector), eMetaOp_Succeed);
    ASSERT_EQ(collector.mEntries.size(), 1u);
    const HandleCollector::Entry& entry = *collector.mEntries.begin();
    EXPECT_EQ(entry.mName, Symbol("test.skl"));
    EXPECT_EQ(entry.mType, GetMetaClassDescription<Skeleton>()->GetCleanTypeSymbol());
    EXPECT_EQ(entry.mInfo.GetObjectInfo(), mHandle.GetObjectInfo());
    EXPECT_EQ(Meta::PerformOperation(s, d, nullptr, MetaOperation_CollectHandles, nullptr), eMetaOp_Fail);
}

TEST_F(SkeletonInstances, ZeroTranslationScaleAxesStayFinite) {
    auto skeleton = Chain(2);
    skeleton->mEntries[1].mLocalPos = Vector3(3, 1, 0);
    Make(std::move(skeleton));
    SklNodeData& j = mpInstance->mNodes[1];
    ASSERT_TRUE(j.CaptureInMode(false, Vector3(0, 1, 1)));
    EXPECT_EQ(j.mPoseTrans, Vector3(0, 1, 0));
    j.Apply(Transform(Quaternion(), Vector3(5, 2, 0)), 0.5f, 1.0f, false);
    EXPECT_TRUE(std::isfinite(Local(1).mTrans.x));
    EXPECT_EQ(Local(1).mTrans, Vector3(0, 1.5f, 0));
}

TEST_F(SkeletonInstances, JointNodesOutliveTheReferencesAttachmentsDrop) {
    Make(Chain(2));
    Node* joint = &mpInstance->mNodes[1].mNode;
    { Ptr<Node> held(joint); }
    // The record's own reference keeps the count above zero: nothing freed it.
    EXPECT_EQ(joint->mRefCount, 1);
    EXPECT_EQ(mpInstance->FindNode(Symbol("j1")), joint);
}

TEST_F(SkeletonInstances, JointsFollowTheSkeleton) {
    SkeletonInstance* s = Make(Chain(3));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->mpRootNode->mName, Symbol(SkeletonInstance::kRootNodeName));
    EXPECT_EQ(s->mpRootNode->GetParent(), &mParent);
    EXPECT_EQ(s->mNodes[0].mNode.GetParent(), s->mpRootNode.get());
    EXPECT_EQ(s->mNodes[2].mNode.GetParent(), &s->mNodes[1].mNode);
    EXPECT_EQ(s->mNodes[2].mpParentData, &s->mNodes[1]);
    EXPECT_EQ(s->FindNodeIndex(Symbol("j2")), 2);
    EXPECT_EQ(s->FindNode(Symbol("j1")), &s->mNodes[1].mNode);
    EXPECT_EQ(s->FindNode(Symbol("nope")), nullptr);
    // Bone length 1: homogenous space of unit length; the first joint has none.
    EXPECT_EQ(s->mNodes[1].mTransScale, Vector3(1, 1, 1));
    EXPECT_EQ(s->mNodes[0].mTransRot, Quaternion());
    EXPECT_EQ(s->mNodes[1].mFlags, SklNodeData::eBlendFromHeld);
    EXPECT_EQ(Local(1).mTrans, Vector3(0, 1, 0));
}

// One joint record filled from its entry: a root joint hangs under the root
// node given (none when it is null), a joint with a parent under that
// record's node, and a parent index naming no record counts as a root. A
// joint without a bone length keeps unit scale and its local position.
TEST_F(SkeletonInstances, AJointRecordIsFilledFromItsEntry) {
    DCArray<SklNodeData> nodes;
    ASSERT_TRUE(nodes.Resize(3));
    for (int32_t i = 0; i < 3; ++i)
        nodes.AddDefault()->mNode.mRefCount = 1;
    Skeleton::Entry root;
    root.mJointName = Symbol("root");
    root.mBoneLength = 0.0f;
    root.mLocalPos = Vector3(1, 2, 3);
    nodes[0].InitFromSkeletonEntry(root, nodes, Ptr<Node>());
    EXPECT_EQ(nodes[0].mNode.mName, Symbol("root"));
    EXPECT_EQ(nodes[0].mNode.GetParent(), nullptr);
    EXPECT_EQ(nodes[0].mpParentData, nullptr);
    EXPECT_EQ(nodes[0].mTransScale, Vector3(1, 1, 1));
    EXPECT_EQ(nodes[0].mTransRot, Quaternion());
    EXPECT_EQ(nodes[0].mPoseTrans, Vector3(1, 2, 3));
    EXPECT_EQ(nodes[0].mNode.mLocalXform.mTrans, Vector3(1, 2, 3));

    Skeleton::Entry child;
    child.mParentIndex = 0;
    nodes[1].InitFromSkeletonEntry(child, nodes, Ptr<Node>(&mParent));
    EXPECT_EQ(nodes[1].mNode.GetParent(), &nodes[0].mNode);
    EXPECT_EQ(nodes[1].mpParentData, &nodes[0]);

    Skeleton::Entry stray;
    stray.mParentIndex = 7;
    nodes[2].InitFromSkeletonEntry(stray, nodes, Ptr<Node>(&mParent));
    EXPECT_EQ(nodes[2].mNode.GetParent(), &mParent);
    EXPECT_EQ(nodes[2].mpParentData, nullptr);
    for (int32_t i = 2; i >= 0; --i)
        nodes[i].mNode.AttachTo(nullptr, false);
}

// An agent's instance by the agent's name: none for the empty name or a
// name no agent has.
TEST_F(SkeletonInstances, NoInstanceForTheEmptyOrAnUnknownAgentName) {
    EXPECT_EQ(SkeletonInstance::FindForAgent(Symbol()), nullptr);
    EXPECT_EQ(SkeletonInstance::FindForAgent(Symbol("nobody here")), nullptr);
}

TEST_F(SkeletonInstances, TranslationSpacesRefuseTheOtherKindUntilReset) {
    Make(Chain(3));
    EXPECT_TRUE(Add(new Track("j1", At(1))));                 // homogenous (0x200)
    EXPECT_FALSE(Add(new Track("j1", At(1), false, false)));  // non-homogenous
    EXPECT_FALSE(Add(new Track("nobody", At(1))));            // no joint, no added node
    Track* wrongType = new Track("j1", At(1));
    wrongType->SetType(5);
    EXPECT_FALSE(Add(wrongType));
    mpInstance->ResetHomogenousInfo();
    // The entry's flags word is 0: the joint no longer blends from its held rotation.
    EXPECT_EQ(mpInstance->mNodes[1].mFlags, 0);
    EXPECT_TRUE(Add(new Track("j1", At(1), false, false)));
    EXPECT_FALSE(Add(new Track("j1", At(1))));
    // A whole pose marks its bones non-homogenous and every other joint homogenous.
    mpInstance->ResetHomogenousInfo();
    EXPECT_TRUE(Add(Keyed({"j2"}, {Key(0, {{At(1), 2}})})));
    EXPECT_TRUE(mpInstance->mNodes[2].mFlags & SklNodeData::eNonHomogenous);
    EXPECT_TRUE(mpInstance->mNodes[0].mFlags & SklNodeData::eHomogenous);
    EXPECT_FALSE(Add(new Track("j0", At(1), false, false)));
    // A whole pose carried as a Transform value is refused.
    Track* notAPose = new Track("j0", At(1));
    notAPose->SetType(8);
    EXPECT_FALSE(Add(notAPose));
}

TEST_F(SkeletonInstances, WeightZeroKeepsThePoseHalfGoesHalfway) {
    Make(Chain(3));
    const Transform target(TurnZ(1.0f), Vector3(2, 1, 0));
    PC* c = mControllers.Playing(0.5f);
    ASSERT_TRUE(Add(Keyed({"j1"}, {Key(0, {{target, 2}})}), c));
    Frame();
    EXPECT_TRUE(Near(Local(1).mRot, TurnZ(0.5f), 1e-4f));
    EXPECT_FLOAT_EQ(Local(1).mTrans.x, 1.0f);
    // The next frame blends from the held pose: halfway again.
    Frame();
    EXPECT_FLOAT_EQ(Local(1).mTrans.x, 1.5f);
    const Transform held = Local(1);
    c->SetContribution(0.0f);
    Frame();
    EXPECT_EQ(Local(1).mTrans, held.mTrans);
    EXPECT_TRUE(Near(Local(1).mRot, held.mRot));
    // Joints without animation keep their rest pose.
    EXPECT_EQ(Local(2).mTrans, Vector3(0, 1, 0));
}

TEST_F(SkeletonInstances, RootTracksApplyInRootOnlyUpdates) {
    Make(Chain(2));
    Track* root = new Track("j0", At(3));
    root->SetType(9);
    ASSERT_TRUE(Add(root));
    ASSERT_NE(mpInstance->mpRootMixer, nullptr);
    EXPECT_EQ(mpInstance->mpRootMixer->mName, Symbol("RootNodeSkeletonPose"));
    mpInstance->UpdateInMode(false, true);
    EXPECT_EQ(Local(0).mTrans.x, 0.0f);
    mpInstance->UpdateInMode(true, true);
    EXPECT_EQ(Local(0).mTrans.x, 3.0f);
    // A root-only update leaves the next per-frame one root-only.
    EXPECT_FALSE(mpInstance->mbLastUpdateFull);
    // Within one frame: a full request after a root-only one runs, nothing else twice.
    ++gFrame;
    mpInstance->UpdateInMode(true, false);
    EXPECT_FALSE(mpInstance->mbLastUpdateFull);
    mpInstance->UpdateInMode(false, false);
    EXPECT_TRUE(mpInstance->mbLastUpdateFull);
}

TEST_F(SkeletonInstances, AddedNodesTakeTheirOwnMixer) {
    Make(Chain(2));
    SklAddedNode* prop = mpInstance->FindAddedNode(Symbol("prop"), true);
    ASSERT_NE(prop, nullptr);
    EXPECT_EQ(mpInstance->FindNode(Symbol("prop")), &prop->mData.mNode);
    ASSERT_TRUE(Add(new Track("prop", At(5))));
    ASSERT_NE(prop->mpMixer, nullptr);
    EXPECT_EQ(prop->mpMixer->mName, Symbol("prop"));
    Frame();
    EXPECT_EQ(prop->mData.mNode.mLocalXform.mTrans.x, 5.0f);
    // Sorted so that an added node follows the added nodes above it.
    SklAddedNode* child = mpInstance->FindAddedNode(Symbol("child"), true);
    SklAddedNode* parent = mpInstance->FindAddedNode(Symbol("parent"), true);
    child->mData.mNode.AttachTo(&parent->mData.mNode, false);
    mpInstance->SortAddedNodes();
    size_t childAt = 0, parentAt = 0;
    for (size_t i = 0; i < mpInstance->mAddedNodes.size(); ++i) {
        if (mpInstance->mAddedNodes[i].get() == child) childAt = i;
        if (mpInstance->mAddedNodes[i].get() == parent) parentAt = i;
    }
    EXPECT_LT(parentAt, childAt);
}

// Global transforms by hand: g(i) = g(parent) * local(i), with
// (a * b).rot = a.rot b.rot and (a * b).pos = a.pos + b.pos turned by a.rot.
TEST_F(SkeletonInstances, SkinMatricesMatchAHandComputation) {
    Make(Chain(3));
    const Transform poses[3] = {
        Transform(TurnZ(0.4f), Vector3(1, 0, 0)), Transform(TurnZ(-0.7f), Vector3(0, 2, 0)),
        Transform(Quaternion(std::sin(0.3f), 0, 0, std::cos(0.3f)), Vector3(0, 1, 1))};
    ASSERT_TRUE(Add(Keyed({"j0", "j1", "j2"}, {Key(0, {{poses[0], 2}, {poses[1], 2}, {poses[2], 2}})})));
    mParent.SetLocalTransform(Transform(TurnZ(1.0f), Vector3(5, 0, 0)));
    Frame();
    const Matrix4* skin = mpInstance->GetSkinMatrices();
    ASSERT_NE(skin, nullptr);
    Transform global = mParent.GetGlobalTransform();
    for (int32_t i = 0; i < 3; ++i) {
        const Transform& l = poses[i];
        global = Transform(global.mRot * l.mRot, global.mTrans + l.mTrans * global.mRot);
        // No agent: the agent frame is the world.
        const Transform& rest = mpSkeleton->mEntries[i].mRestXform;
        const Quaternion restInv = rest.mRot.Conjugate();
        const Quaternion r = global.mRot * restInv;
        const Vector3 t = global.mTrans - (rest.mTrans * restInv) * global.mRot;
        Matrix4 expected;
        MatrixRotationTranslation(expected, r, t);
        for (int32_t row = 0; row < 4; ++row)
            for (int32_t col = 0; col < 4; ++col)
                EXPECT_NEAR(skin[i].m[row][col], expected.m[row][col], 1e-4f) << i << " " << row << col;
    }
}

TEST_F(SkeletonInstances, CorrectiveJointsNeedTheirParentJointAndChild) {
    // elbow_R and its child under "arm", and the corrective joint beside elbow_R.
    auto s = std::make_unique<Skeleton>();
    s->mEntries.PushBack(Joint("arm", -1, {0, 0, 0}));
    s->mEntries.PushBack(Joint("elbow_R", 0, {1, 0, 0}));
    s->mEntries.PushBack(Joint("hand", 1, {1, 0, 0}));
    Skeleton::Entry corrective = Joint("corr", 0, {1, 0, 0});
    corrective.mJointName = Symbol(0x01D45E11F35E594Eull);
    s->mEntries.PushBack(corrective);
    Skeleton::Entry lonely = corrective;
    lonely.mParentIndex = -1;  // parent is the root node: no elbow below it
    lonely.mJointName = Symbol(0x5704259F877493AEull);
    s->mEntries.PushBack(lonely);
    Make(std::move(s));
    mpInstance->mNodes[1].mNode.SetLocalTransform(Transform(TurnZ(1.5f), Vector3(1, 0, 0)));
    mpInstance->UpdateInMode(false, true);
    Matrix4 plain[5];
    for (int32_t i = 0; i < 5; ++i)
        plain[i] = mpInstance->GetSkinMatrices()[i];
    mpInstance->mbCorrectiveJoints = true;
    mpInstance->UpdateInMode(false, true);
    const Matrix4* corrected = mpInstance->GetSkinMatrices();
    EXPECT_NE(corrected[3].m[3][0], plain[3].m[3][0]);  // moved along the upper arm
    EXPECT_EQ(corrected[4].m[3][1], plain[4].m[3][1]);  // no elbow to correct by
    EXPECT_EQ(corrected[2].m[3][0], plain[2].m[3][0]);
}

class MarkingIK final : public InverseKinematicsBase {
public:
    Ptr<PlaybackController> Detach() override {
        ++mDetached;
        return nullptr;
    }
    void MarkControlledBones(SkeletonInstance* instance) override {
        ++mMarks;
        instance->mNodes[1].mFlags |= SklNodeData::eIKControlled;
    }
    int mDetached = 0, mMarks = 0;
};

TEST_F(SkeletonInstances, IKValuesMarkTheirBonesAndLeaveWithTheirController) {
    Make(Chain(3));
    SkeletonInstance::SetIKSkeletonFactory(nullptr);
    EXPECT_EQ(mpInstance->GetIKSkeleton(), nullptr);
    MarkingIK a, b;
    a.mpController = mControllers.Playing();
    b.mpController = mControllers.Playing();
    mpInstance->AddIKValue(&a);
    mpInstance->AddIKValue(&b);
    EXPECT_TRUE(mpInstance->mNodes[1].mFlags & SklNodeData::eIKControlled);
    mpInstance->OnIKControllerStopped(a.mpController.get());
    EXPECT_EQ(a.mDetached, 1);
    EXPECT_EQ(b.mMarks, 2);  // the remaining value marks again
    EXPECT_EQ(mpInstance->mIKValues.size(), 1u);
    // An IK-controlled joint keeps its held pose while blending.
    const Quaternion held = mpInstance->mNodes[1].mPoseRot;
    mpInstance->mNodes[1].Apply(Transform(TurnZ(1.0f), Vector3()), 1.0f, 1.0f, false);
    EXPECT_EQ(mpInstance->mNodes[1].mPoseRot, held);
    EXPECT_TRUE(Near(Local(1).mRot, TurnZ(1.0f)));
    b.mpController->DoStop();
    EXPECT_EQ(b.mDetached, 1);
}

// A stand-in IK graph over root -> {a, b}, a -> c -> d; children newest
// first (b before a).
class IKQueries : public SkeletonInstances {
protected:
    void SetUp() override {
        SkeletonInstances::SetUp();
        auto s = std::make_unique<Skeleton>();
        s->mEntries.PushBack(Joint("root", -1, {0, 0, 0}));
        s->mEntries.PushBack(Joint("a", 0, {1, 0, 0}));
        s->mEntries.PushBack(Joint("b", 0, {-1, 0, 0}));
        s->mEntries.PushBack(Joint("c", 1, {1, 0, 0}));
        s->mEntries.PushBack(Joint("d", 3, {1, 0, 0}));
        Make(std::move(s));
        for (int32_t i = 0; i < 5; ++i) {
            mIK[i].mIndex = i;
            mpInstance->mNodes[i].mpIKJoint = &mIK[i];
        }
        Link(0, 1);
        Link(0, 2);
        Link(1, 3);
        Link(3, 4);
    }
    void Link(int32_t parent, int32_t child) {
        IKJointNode& p = mIK[parent];
        IKJointNode& c = mIK[child];
        c.mpParent = &p;
        c.mpNextSibling = p.mpFirstChild;
        if (p.mpFirstChild) p.mpFirstChild->mpPrevSibling = &c;
        p.mpFirstChild = &c;
    }
    SklNodeData* R(int32_t i) { return &mpInstance->mNodes[i]; }
    IKJointNode mIK[5];
};

TEST_F(IKQueries, NearestChainNodeBreadthFirst) {
    mIK[2].mJointClass = 0x10;
    mIK[3].mJointClass = 0x20;
    EXPECT_EQ(mpInstance->FindNearestIKNode(R(0)), R(2));
    mIK[2].mJointClass = 0x080000;  // outside the chain bits
    EXPECT_EQ(mpInstance->FindNearestIKNode(R(0)), R(3));
    mIK[0].mJointClass = 0x10;  // the start itself never answers
    mIK[3].mJointClass = 0;
    EXPECT_EQ(mpInstance->FindNearestIKNode(R(0)), nullptr);
    mpInstance->mNodes[1].mpIKJoint = nullptr;
    EXPECT_EQ(mpInstance->FindNearestIKNode(R(1)), nullptr);
    // A graph that is no tree (d naming the root as its child) still ends.
    mIK[4].mpFirstChild = &mIK[0];
    EXPECT_EQ(mpInstance->FindNearestIKNode(R(0)), nullptr);
}

TEST_F(IKQueries, CountsChainChildrenNotMarkedUncounted) {
    mIK[1].mJointClass = 0x10;
    mIK[2].mJointClass = 0x20;
    EXPECT_EQ(SkeletonInstance::CountIKJoints(R(0)), 2);
    mIK[2].mJointClass |= IKJointNode::eNotCounted;
    EXPECT_EQ(SkeletonInstance::CountIKJoints(R(0)), 1);
    EXPECT_EQ(SkeletonInstance::CountIKJoints(R(4)), 0);
    EXPECT_EQ(SkeletonInstance::CountIKJoints(nullptr), 0);
}

TEST_F(IKQueries, SuccessorsWalkTowardsTheOtherEnd) {
    IKChainEnd a, b;
    a.mpStart = R(4);
    b.mpStart = R(2);
    b.mpFollowing = R(0);
    // Linked to b: up the parents, or across a marked sibling pair.
    a.mpLink = &b;
    EXPECT_EQ(mpInstance->GetIKSuccessor(R(4), a, b), R(3));
    EXPECT_EQ(mpInstance->GetIKSuccessor(R(2), a, b), nullptr);
    mIK[1].mJointClass = IKJointNode::eSiblingNext;
    mIK[2].mJointClass = IKJointNode::eSiblingPrevious;
    EXPECT_EQ(mpInstance->GetIKSuccessor(R(1), a, b), R(2));
    // Not linked: the start hands over to b's following record, a marked
    // pair crosses the other way, else the first chain child.
    a.mpLink = nullptr;
    EXPECT_EQ(mpInstance->GetIKSuccessor(R(4), a, b), R(0));
    EXPECT_EQ(mpInstance->GetIKSuccessor(R(2), a, b), nullptr);
    b.mpStart = R(4);
    a.mpStart = R(3);
    EXPECT_EQ(mpInstance->GetIKSuccessor(R(2), a, b), R(1));
    mIK[3].mJointClass = 0x10;
    EXPECT_EQ(mpInstance->GetIKSuccessor(R(1), a, b), R(3));
    // b is root's first IK child, and its pair mark is a chain bit too.
    EXPECT_EQ(mpInstance->GetIKSuccessor(R(0), a, b), R(2));
    mIK[2].mJointClass = 0;
    mIK[1].mJointClass = 0;
    EXPECT_EQ(mpInstance->GetIKSuccessor(R(0), a, b), nullptr);
}

TEST_F(IKQueries, LinkedRecordIsTheParentOrAnotherChildOfTheSameAgent) {
    EXPECT_EQ(mpInstance->GetLinkedNodeData(R(3), R(4)), R(1));
    Node* first = R(0)->mNode.GetFirstChild();
    ASSERT_NE(first, nullptr);
    SklNodeData* firstRecord = mpInstance->RecordOfNode(first);
    ASSERT_NE(firstRecord, nullptr);
    SklNodeData* other = firstRecord == R(1) ? R(2) : R(1);
    EXPECT_EQ(mpInstance->GetLinkedNodeData(R(0), nullptr), firstRecord);
    EXPECT_EQ(mpInstance->GetLinkedNodeData(R(0), firstRecord), other);
    // A child node of another agent is passed over.
    int stranger = 0;
    other->mNode.SetAgent(reinterpret_cast<Agent*>(&stranger));
    EXPECT_EQ(mpInstance->GetLinkedNodeData(R(0), firstRecord), nullptr);
    other->mNode.SetAgent(nullptr);
    EXPECT_EQ(mpInstance->RecordOfIKNode(&mIK[4]), R(4));
    IKJointNode outside;
    outside.mIndex = 9;
    EXPECT_EQ(mpInstance->RecordOfIKNode(&outside), nullptr);
}

}  // namespace skeletoninstance_test
