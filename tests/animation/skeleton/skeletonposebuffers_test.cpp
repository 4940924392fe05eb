// Pose buffers in blocks of four transforms and the skeleton instance's small
// operations: the block layout, the rounded count, a reset that keeps the
// second area, one instance taking another's pose and buffer (a locked root
// keeps its transform), the buffer let go, the preload without a skeleton,
// and the handle record's object query.
#include <gtest/gtest.h>

#include <memory>

#include "animation/posetest.h"
#include "gameengine/animation/skeleton/skeletoninstance.h"
#include "gameengine/animation/skeleton/skeletonpose.h"
#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/core/handles/namequeries.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/script/base/scripthooks.h"

namespace skeletonposebuffers_test {

using namespace posetest;

// The frame source is a plain function pointer and cannot carry state, so the number lives in a
// global. It is not reset between tests.
uint32_t gBufferFrame = 1;
uint32_t BufferFrame() { return gBufferFrame; }

// The comparison is exact. A rotation with w = -1 turns nothing either, but it is not accepted
// here.
bool IsIdentity(const Transform& t) {
    return t.mTrans.x == 0 && t.mTrans.y == 0 && t.mTrans.z == 0 && t.mRot.x == 0 && t.mRot.y == 0 &&
           t.mRot.z == 0 && t.mRot.w == 1.0f;
}

class PoseBuffers : public ::testing::Test {
protected:
    void SetUp() override {
        SetUpPoseTypes();
        // The frame source is in place before any instance is updated, and TearDown removes it
        // again so that no later test reads this one.
        ScriptHooks::SetFrameNumberSource(&BufferFrame);
        mSkeleton = Chain(3);
        mSkeleton->ComputeRestData();
        HandleObjectTable::CreateInfo(mHandle, Symbol("buffers.skl"), mSkeleton.get(),
                                      GetMetaClassDescription<Skeleton>(), false);
        for (Node& parent : mParents)
            parent.mRefCount = 1;
    }
    void TearDown() override {
        // Instances go before the skeleton, handle and parent nodes they were made from, which are
        // destroyed with the fixture. Unused slots are null, and deleting null does nothing.
        for (SkeletonInstance*& instance : mInstances) {
            delete instance;
            instance = nullptr;
        }
        ScriptHooks::SetFrameNumberSource(nullptr);
    }
    // An updated instance under parent i: its own skin matrices made.
    SkeletonInstance* Make(int32_t i) {
        // The slot is overwritten without deleting what it held, so a test may use each index only
        // once.
        mInstances[i] = SkeletonInstance::Create(mSkeleton.get(), nullptr, &mParents[i], mHandle);
        mInstances[i]->UpdateInMode(false, true);
        return mInstances[i];
    }

    std::unique_ptr<Skeleton> mSkeleton;
    HandleBase mHandle;
    Node mParents[3];
    SkeletonInstance* mInstances[3] = {};
};

TEST_F(PoseBuffers, BlocksOfFourHoldSevenRowsLaneByLane) {
    float rows[56];
    for (int32_t i = 0; i < 56; ++i)
        rows[i] = float(i);
    // Index 5: lane 1 of the second block, floats 29, 33, ... 53.
    for (int32_t row = 0; row < 7; ++row)
        EXPECT_EQ(TransformSoA4::Slot(5, row), 29 + 4 * row) << row;
    Transform t;
    TransformSoA4::Get(rows, t, 5);
    EXPECT_EQ(t.mTrans, Vector3(29, 33, 37));
    EXPECT_EQ(t.mRot.x, 41.0f);
    EXPECT_EQ(t.mRot.y, 45.0f);
    EXPECT_EQ(t.mRot.z, 49.0f);
    EXPECT_EQ(t.mRot.w, 53.0f);
    // Index 6 is lane 2 of the same block, so the seven values read from floats 29 to 53 land one
    // float further on, at 30 to 54.
    TransformSoA4::Set(rows, 6, t);
    for (int32_t row = 0; row < 7; ++row)
        EXPECT_EQ(rows[30 + 4 * row], float(29 + 4 * row)) << row;

    const struct {
        int32_t transforms, count;
    } counts[] = {{0, 0}, {1, 4}, {4, 4}, {5, 8}, {9, 12}};
    // Counts round up to a multiple of four: 4 stays 4, 5 becomes 8, and 0 needs no block at all.
    for (const auto& c : counts)
        EXPECT_EQ(SkeletonPoseResult::RoundedBoneCount(c.transforms), c.count) << c.transforms;
}

// A record made for a description of 5 transforms counts 8; the weights-only
// storage has no second area, the full one starts as the reset leaves it.
TEST_F(PoseBuffers, InitialisedRecordsRoundTheCountAndTakeTheirStorage) {
    std::unique_ptr<Skeleton> five = Chain(5);
    SkeletonPoseResult record;
    // Both fields start with values that differ from the expected ones, so the checks show that
    // the initialisation writes them.
    record.mCoverage = 3;
    record.mAdditiveCoverage = 0;
    InitPoseBuffer(record, five.get());
    EXPECT_EQ(record.mBoneCount, 8);
    EXPECT_EQ(record.mpSkeleton, five.get());
    EXPECT_EQ(record.mpBoneMask, GetFullWeightTable());
    EXPECT_EQ(record.mCoverage, 0);
    EXPECT_EQ(record.mAdditiveCoverage, 1);
    // Initialising only fills in the record. The storage comes from a separate call, which needs
    // the count set here.
    EXPECT_EQ(record.mpTransforms, nullptr);
    EXPECT_EQ(record.mpContributions, nullptr);
    SkeletonPoseResult none;
    InitPoseBuffer(none, nullptr);
    EXPECT_EQ(none.mBoneCount, 0);

    PoseMemory memory;
    ASSERT_TRUE(AllocPoseBufferWeights(record, memory));
    ASSERT_NE(record.mpTransforms, nullptr);
    // Transforms take 8 * 7 = 56 floats and the weights follow with 8 more, which makes the 64
    // zeros checked below.
    EXPECT_EQ(record.mpContributions, record.mpTransforms + 8 * 7);
    EXPECT_EQ(record.mpAdditiveTransforms, nullptr);
    EXPECT_EQ(record.mpAdditiveContributions, nullptr);
    for (int32_t i = 0; i < 8 * 8; ++i)
        EXPECT_EQ(record.mpTransforms[i], 0.0f) << i;

    SkeletonPoseResult full;
    InitPoseBuffer(full, five.get());
    ASSERT_TRUE(AllocPoseBuffer(full, memory));
    EXPECT_EQ(full.mpContributions, full.mpTransforms + 8 * 7);
    // The additive half repeats the layout of the first: transforms at 64 and contributions at 64
    // + 56 = 120, for 128 floats in all.
    EXPECT_EQ(full.mpAdditiveTransforms, full.mpTransforms + 8 * 8);
    EXPECT_EQ(full.mpAdditiveContributions, full.mpTransforms + 8 * 15);
    for (int32_t i = 0; i < 8; ++i) {
        EXPECT_TRUE(IsIdentity(SkeletonPoseResult::GetBone(full.mpAdditiveTransforms, i))) << i;
        EXPECT_EQ(full.mpAdditiveContributions[i], 1.0f) << i;
        EXPECT_EQ(full.mpContributions[i], 0.0f) << i;
    }
}

TEST_F(PoseBuffers, AResetKeepingTheSecondAreaMakesItIdentities) {
    PoseMemory memory;
    SkeletonPoseResult pose;
    // The count follows the 5 passed in and not the skeleton, whose three joints would round to 4.
    ASSERT_TRUE(pose.Allocate(memory, mSkeleton.get(), 5));
    ASSERT_EQ(pose.mBoneCount, 8);
    // Both areas are filled with values that no reset produces, so a lane the reset skips would
    // show up.
    for (int32_t i = 0; i < pose.mBoneCount * 7; ++i) {
        pose.mpTransforms[i] = 3.0f;
        pose.mpAdditiveTransforms[i] = 5.0f;
    }
    for (int32_t i = 0; i < pose.mBoneCount; ++i)
        pose.mpContributions[i] = pose.mpAdditiveContributions[i] = 0.5f;
    pose.Reset(true);
    for (int32_t bone = 0; bone < pose.mBoneCount; ++bone) {
        SCOPED_TRACE(bone);
        EXPECT_TRUE(IsIdentity(SkeletonPoseResult::GetBone(pose.mpAdditiveTransforms, bone)));
        EXPECT_EQ(pose.mpAdditiveContributions[bone], 1.0f);
        EXPECT_EQ(pose.mpContributions[bone], 0.0f);
        EXPECT_EQ(SkeletonPoseResult::GetBone(pose.mpTransforms, bone).mTrans, Vector3(0, 0, 0));
    }
    pose.Reset(false);
    EXPECT_EQ(pose.mpAdditiveTransforms, nullptr);
    EXPECT_EQ(pose.mpAdditiveContributions, nullptr);
}

TEST_F(PoseBuffers, TakingAPoseCopiesTheRootUnlessLockedAndAdoptsTheBuffer) {
    SkeletonInstance* source = Make(0);
    const Transform moved(TurnZ(0.5f), Vector3(1, 2, 3));
    source->mpRootNode->mLocalXform = moved;
    for (bool locked : {false, true}) {
        SCOPED_TRACE(locked);
        // Each pass needs a new taker, because one that has already adopted the source's buffer
        // would no longer differ from it.
        SkeletonInstance* taker = Make(locked ? 2 : 1);
        Node* root = taker->mpRootNode.get();
        const Transform before = root->mLocalXform;
        // Asking for the global transform fills the node's cache and sets its flag. If the flag is
        // gone afterwards, the local transform was written and the cache dropped.
        root->GetGlobalTransform();
        ASSERT_TRUE(root->mFlags & Node::eGlobalValid);
        ASSERT_NE(taker->GetSkinMatrices(), source->GetSkinMatrices());
        if (locked) root->AdjustLockCount(true);
        taker->TakePoseFrom(source);
        if (locked) {
            EXPECT_EQ(root->mLocalXform.mTrans, before.mTrans);
            EXPECT_TRUE(root->mFlags & Node::eGlobalValid);
            root->AdjustLockCount(false);
        } else {
            EXPECT_EQ(root->mLocalXform.mTrans, moved.mTrans);
            EXPECT_TRUE(Near(root->mLocalXform.mRot, moved.mRot));
            EXPECT_FALSE(root->mFlags & Node::eGlobalValid);
        }
        // The lock protects only the root's transform. The buffer is adopted in both cases.
        EXPECT_EQ(taker->GetSkinMatrices(), source->GetSkinMatrices());
        // Taking again from the same source changes nothing.
        taker->TakePoseFrom(source);
        EXPECT_EQ(taker->GetSkinMatrices(), source->GetSkinMatrices());
    }
    // The adopted buffer is held weakly: its owner going leaves no buffer.
    SkeletonInstance* taker = mInstances[1];
    delete mInstances[0];
    mInstances[0] = nullptr;
    EXPECT_EQ(taker->GetSkinMatrices(), nullptr);
    // An update makes an own buffer again; releasing it leaves none.
    ++gBufferFrame;
    taker->UpdateInMode(false, true);
    ASSERT_NE(taker->GetSkinMatrices(), nullptr);
    taker->ReleasePoseBuffer();
    EXPECT_EQ(taker->GetSkinMatrices(), nullptr);
    // Releasing with no buffer, taking from null and taking from itself must all simply return.
    taker->ReleasePoseBuffer();
    taker->TakePoseFrom(nullptr);
    taker->TakePoseFrom(taker);
}

TEST_F(PoseBuffers, PreloadSucceedsWithAndWithoutASkeleton) {
    MetaClassDescription* d = GetMetaClassDescription<SkeletonInstance>();
    // A default instance has no skeleton and so nothing to preload, which counts as success and
    // not as a failure.
    SkeletonInstance empty;
    EXPECT_EQ(Meta::PerformOperation(&empty, d, nullptr, MetaOperation_PreloadDependentResources, nullptr),
              eMetaOp_Succeed);
    EXPECT_EQ(Meta::PerformOperation(Make(0), d, nullptr, MetaOperation_PreloadDependentResources, nullptr),
              eMetaOp_Succeed);
}

TEST_F(PoseBuffers, AHandleRecordHasItsObjectPointerOnlyWhileItHoldsTheObject) {
    EXPECT_TRUE(HasObjectPointer(mHandle.GetObjectInfo()));
    EXPECT_FALSE(HasObjectPointer(nullptr));
    HandleBase absent;
    HandleObjectTable::CreateInfo(absent, Symbol("absent.skl"), nullptr, GetMetaClassDescription<Skeleton>(), false);
    // The record exists under its name although no object is loaded, so the false below differs
    // from the one for a null record.
    ASSERT_NE(absent.GetObjectInfo(), nullptr);
    EXPECT_FALSE(HasObjectPointer(absent.GetObjectInfo()));
}

TEST(NameQueries, ANameIsNotEmptyAndHoldsNoReservedCharacter) {
    const struct {
        const char* text;
        bool valid;
    } cases[] = {{"", false},     {"a/b", false}, {"abc", true},     {"wave.chore", true}, {"hi!", false},
                 {"*", false},    {"<x", false},  {"x>", false},     {"what?", false},     {"a b_c-1", true},
                 {"back\\slash", true}};
    // Dots, spaces, underscores, hyphens and backslashes pass, while a forward slash does not. One
    // reserved character is enough to refuse a name, wherever it stands.
    for (const auto& c : cases)
        EXPECT_EQ(IsValidName(String(c.text)), c.valid) << c.text;
}

}  // namespace skeletonposebuffers_test
