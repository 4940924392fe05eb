// The skeleton resource: serials, entry lookup, the resource-group table, the
// rest data and its correction rotations, the checked parent and mirror
// indices, and the committed .skl fixture with its broken variants.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "animation/posetest.h"
#include "gameengine/animation/skeleton/skeletoninstance.h"
#include "gameengine/core/log/log.h"
#include "gameengine/meta/hosted/skeleton.h"
#include "scene/scenetest.h"
#include "support/fuzzseeds.h"

namespace skeleton_test {

using posetest::Joint;
using posetest::LogScope;
using posetest::Near;

// A small body: root, spine, head, and a mirrored arm pair with groups.
Skeleton Body() {
    Skeleton s;
    s.mEntries.PushBack(Joint("root", -1, {0, 0, 0}));
    s.mEntries.PushBack(Joint("spine", 0, {0, 1, 0}));
    s.mEntries.PushBack(Joint("head", 1, {0, 0.5f, 0}));
    // The last argument is the mirror joint's index, so entries 3 and 4 name each other and the
    // order of these calls matters.
    s.mEntries.PushBack(Joint("arm_l", 1, {0.5f, 0, 0}, 4));
    s.mEntries.PushBack(Joint("arm_r", 1, {-0.5f, 0, 0}, 3));
    // A quaternion holds half the angle, so sin and cos of 0.25 give a turn of 0.5 rad about Z,
    // which every child of the spine inherits.
    s.mEntries[1].mLocalQuat = Quaternion(0, 0, std::sin(0.25f), std::cos(0.25f));
    s.mEntries[2].mResourceGroupMembership[Symbol("Head")] = 1.0f;
    s.mEntries[3].mResourceGroupMembership[Symbol("Arms")] = 1.0f;
    s.mEntries[4].mResourceGroupMembership[Symbol("Arms")] = 0.5f;
    // Set after the head's membership on purpose of order: the table test expects joint 1 ahead of
    // joint 2, so members must follow entry index and not the order of these lines.
    s.mEntries[1].mResourceGroupMembership[Symbol("Head")] = 0.25f;
    return s;
}

TEST(SkeletonResource, SerialsAreConsecutiveNeverZeroAndNewForCopies) {
    Skeleton a;
    Skeleton b;
    EXPECT_NE(a.mSerial, 0);
    // Holds only while no other skeleton is constructed between the two declarations.
    EXPECT_EQ(b.mSerial, a.mSerial + 1);
    Skeleton copy(a);
    EXPECT_NE(copy.mSerial, a.mSerial);
    const int32_t before = b.mSerial;
    // Assignment neither copies the source's serial nor keeps the old one; the target gets a third
    // value, so anything keyed by serial sees changed contents.
    b = a;
    EXPECT_NE(b.mSerial, before);
    EXPECT_NE(b.mSerial, a.mSerial);
}

TEST(SkeletonResource, LookupsAndParents) {
    Skeleton s = Body();
    // A second "head" lands at index 5, and the lookup below must still return the first match, 2.
    s.mEntries.PushBack(Joint("head", 0, {0, 2, 0}));
    EXPECT_EQ(s.FindEntryIndex(Symbol("head")), 2);
    EXPECT_EQ(s.FindEntryIndex(Symbol("tail")), -1);
    EXPECT_EQ(s.GetParentIndex(2), 1);
    EXPECT_EQ(s.GetParentIndex(0), -1);
    EXPECT_EQ(s.GetParentIndex(-1), -1);
    // Six entries make 5 the last valid index, so 6 is the first one past the end.
    EXPECT_EQ(s.GetParentIndex(6), -1);
    // A stored parent naming no other joint answers as a root before any check.
    s.mEntries[2].mParentIndex = 40;
    // Joint 3 names itself, which is in range but still has to answer as a root.
    s.mEntries[3].mParentIndex = 3;
    EXPECT_EQ(s.GetParentIndex(2), -1);
    EXPECT_EQ(s.GetParentIndex(3), -1);
}

TEST(SkeletonResource, ResourceGroupTableFollowsEntriesAndKeys) {
    Skeleton empty;
    // With no entries the build returns the table as it found it, so this key survives; the last
    // case below shows that a single entry is enough to have stale keys dropped.
    empty.mResourceGroupTable[Symbol("kept")];
    empty.BuildResourceGroupTable();
    EXPECT_EQ(empty.mResourceGroupTable.size(), 1u);

    Skeleton s = Body();
    s.BuildResourceGroupTable();
    // The second build must replace the first: appending would list each member twice.
    s.BuildResourceGroupTable();
    ASSERT_EQ(s.mResourceGroupTable.size(), 2u);
    using Members = std::vector<std::pair<int32_t, float>>;
    EXPECT_EQ(s.mResourceGroupTable[Symbol("Head")], (Members{{1, 0.25f}, {2, 1.0f}}));
    EXPECT_EQ(s.mResourceGroupTable[Symbol("Arms")], (Members{{3, 1.0f}, {4, 0.5f}}));

    Skeleton bare;
    bare.mEntries.PushBack(Joint("a", -1, {}));
    bare.mResourceGroupTable[Symbol("stale")];
    bare.BuildResourceGroupTable();
    EXPECT_TRUE(bare.mResourceGroupTable.empty());
}

TEST(SkeletonRestData, RestTransformsLengthsAndOffsets) {
    Skeleton s = Body();
    // Only 1e-12 long, so the root exercises the near-zero length path while hardly moving the
    // joints below it.
    s.mEntries[0].mLocalPos = {0, 0, 0.000000000001f};
    s.ComputeRestData();
    EXPECT_TRUE(s.mbRestDataComputed);
    // head: spine's rotation (0.5 rad about Z) turns its offset.
    const Transform& head = s.mEntries[2].mRestXform;
    // The offset (0, 0.5, 0) turned by 0.5 rad becomes about (-0.240, 0.439, 0); adding the
    // spine's place (0, 1, 0) gives (-0.240, 1.439, 0).
    EXPECT_NEAR(head.mTrans.x, -0.5f * std::sin(0.5f), 1e-5f);
    EXPECT_NEAR(head.mTrans.y, 1.0f + 0.5f * std::cos(0.5f), 1e-5f);
    EXPECT_TRUE(Near(head.mRot, s.mEntries[1].mLocalQuat));
    EXPECT_FLOAT_EQ(s.mEntries[1].mBoneLength, 1.0f);
    EXPECT_FLOAT_EQ(s.mEntries[3].mBoneLength, 0.5f);
    // The rest offset stays in the parent's space: the spine's turn is not applied to it.
    EXPECT_TRUE(scenetest::Near(s.mEntries[3].mRestOffset, {0.5f, 0, 0}));
    // A near-zero offset is scaled as if of length 1: it stays as it is.
    EXPECT_FLOAT_EQ(s.mEntries[0].mRestOffset.z, s.mEntries[0].mLocalPos.z * s.mEntries[0].mBoneLength);
    // Once only: a second call leaves edited entries alone.
    s.mEntries[3].mLocalPos = {2, 0, 0};
    // The edited offset has length 2, so a recomputation would show up as a bone length of 2
    // instead of 0.5.
    s.ComputeRestData();
    EXPECT_FLOAT_EQ(s.mEntries[3].mBoneLength, 0.5f);
}

TEST(SkeletonRestData, CorrectionTurnsTheScaledDirectionOntoTheJoint) {
    struct Case {
        const char* what;
        Vector3 scale;
        Vector3 offset;
        bool identity;
    } cases[] = {
        {"unit scale", {1, 1, 1}, {1, 1, 0}, true},
        {"scale along the offset", {2, 1, 1}, {1, 0, 0}, true},
        {"scale across the offset", {2, 1, 1}, {1, 1, 0}, false},
        {"zero offset", {2, 1, 1}, {0, 0, 0}, true},
    };
    for (const Case& c : cases) {
        // Each case needs a fresh skeleton with its scale set before the call, because rest data
        // is computed once per skeleton.
        Skeleton s;
        s.mEntries.PushBack(Joint("root", -1, {}));
        s.mEntries.PushBack(Joint("bone", 0, c.offset));
        s.mEntries[1].mAnimTranslationScale = c.scale;
        s.ComputeRestData();
        const Quaternion& q = s.mEntries[1].mRestCorrection;
        // The direction does not change in these cases: dividing (1, 0, 0) by a scale of 2 only
        // shortens it, and a zero offset has no direction to correct.
        if (c.identity) {
            EXPECT_TRUE(Near(q, Quaternion::Identity)) << c.what;
            continue;
        }
        // Both directions lie in the XY plane, so the correction can only turn about Z.
        EXPECT_NEAR(q.x, 0.0f, 1e-6f) << c.what;
        EXPECT_NEAR(q.y, 0.0f, 1e-6f) << c.what;
        EXPECT_GT(std::fabs(q.z), 0.1f) << c.what;
        const Vector3 d = c.offset.Normalized();
        // The scale divides the direction. For offset (1, 1, 0) and scale (2, 1, 1), d is (0.707,
        // 0.707, 0) and the scaled direction is (0.447, 0.894, 0), about 18.4 degrees away, which
        // makes the size of q.z about 0.16.
        const Vector3 scaled = Vector3(d.x / c.scale.x, d.y / c.scale.y, d.z / c.scale.z).Normalized();
        EXPECT_TRUE(scenetest::Near(scaled * q, d)) << c.what;
    }
}

TEST(SkeletonRestData, BrokenIndicesBecomeRootsAndUnmirroredLogged) {
    struct Case {
        const char* what;
        std::vector<int32_t> parents;
        std::vector<int32_t> mirrors;
        std::vector<int32_t> checkedParents;
        std::vector<int32_t> checkedMirrors;
        // Counts replaced parents and mirrors together; a stored -1 is already valid and is not
        // counted. A cycle costs one replacement: parents {2, 0, 1} run 0, 2, 1, 0, and cutting
        // joint 0 alone leaves {-1, 0, 1}.
        int32_t replaced;
    } cases[] = {
        {"sound", {-1, 0, 1}, {-1, 2, 1}, {-1, 0, 1}, {-1, 2, 1}, 0},
        {"parent past the end", {-1, 3, 1}, {-1, -1, -1}, {-1, -1, 1}, {-1, -1, -1}, 1},
        {"parent below -1", {-7, 0, 1}, {-1, -1, -1}, {-1, 0, 1}, {-1, -1, -1}, 1},
        {"self parent", {-1, 1, 1}, {-1, -1, -1}, {-1, -1, 1}, {-1, -1, -1}, 1},
        {"cycle", {2, 0, 1}, {-1, -1, -1}, {-1, 0, 1}, {-1, -1, -1}, 1},
        {"cycle above a root", {-1, 2, 1}, {-1, -1, -1}, {-1, -1, 1}, {-1, -1, -1}, 1},
        {"mirrors outside", {-1, 0, 0}, {3, -2, 0}, {-1, 0, 0}, {-1, -1, 0}, 2},
    };
    for (const Case& c : cases) {
        Skeleton s;
        // The parents' size drives every loop, so all four lists of a case must have the same
        // length.
        for (size_t i = 0; i < c.parents.size(); ++i)
            s.mEntries.PushBack(
                Joint(("j" + std::to_string(i)).c_str(), c.parents[i], {0, 1, 0}, c.mirrors[i]));
        // Opened per case and before the check, so that the line count below belongs to this case
        // alone.
        LogScope log;
        EXPECT_EQ(s.CheckIndices(), c.replaced) << c.what;
        EXPECT_EQ(log.mLines.lines.size(), static_cast<size_t>(c.replaced)) << c.what;
        for (size_t i = 0; i < c.parents.size(); ++i) {
            EXPECT_EQ(s.mEntries[i].mParentIndex, c.checkedParents[i]) << c.what << " joint " << i;
            EXPECT_EQ(s.mEntries[i].mMirrorBoneIndex, c.checkedMirrors[i]) << c.what << " joint " << i;
        }
        // Rest data builds on the parent's, so it needs the cycles cut first: joints in a loop
        // have no root to start from.
        s.ComputeRestData();
        EXPECT_TRUE(s.mbRestDataComputed) << c.what;
    }
}

class SkeletonFile : public SceneTest {};

TEST_F(SkeletonFile, TheFixtureAndItsBrokenVariantsLoad) {
    Skeleton body = Body();
    // The mirror names and the hinge type go only into the committed seed; the variants below
    // start again from a plain Body.
    body.mEntries[3].mMirrorBoneName = Symbol("arm_r");
    body.mEntries[4].mMirrorBoneName = Symbol("arm_l");
    body.mEntries[2].mConstraints.mBoneType = BoneContraints::eBoneType_Hinge;
    const containertest::Bytes bytes =
        scenetest::FileOfObject(&body, GetMetaClassDescription<Skeleton>(), false);
    ExpectCommittedSeed("animation/fuzzskl", "fixture.skl", std::string(bytes.begin(), bytes.end()));

    struct Variant {
        const char* file;
        int32_t joint;
        int32_t parent;
        // Each row overwrites both indices of one joint. The first writes the root's own parent
        // back, 99 and 5 lie past the five joints, and parent 4 on joint 0 closes the loop 0, 4,
        // 1, 0. The mirror rows keep joint 3's real parent, 1.
        int32_t mirror;
    } variants[] = {
        {"fixture.skl", 0, -1, -1}, {"far.skl", 2, 99, -1},  {"self.skl", 2, 2, -1},
        {"cyclic.skl", 0, 4, -1},   {"mirror.skl", 3, 1, 5}, {"mirrorlow.skl", 3, 1, -9},
    };
    Skeleton reference = Body();
    reference.ComputeRestData();
    const Transform expectedArm = reference.mEntries[4].mRestXform;
    for (const Variant& v : variants) {
        Skeleton variant = Body();
        variant.mEntries[v.joint].mParentIndex = v.parent;
        variant.mEntries[v.joint].mMirrorBoneIndex = v.mirror;
        WriteFile(v.file, scenetest::FileOfObject(&variant, GetMetaClassDescription<Skeleton>()));
        Handle<Skeleton> handle(ResourceAddress(Symbol(v.file)), GetMetaClassDescription<Skeleton>());
        Skeleton* read = handle.GetObject();
        ASSERT_NE(read, nullptr) << v.file;
        ASSERT_EQ(read->mEntries.GetSize(), 5) << v.file;
        EXPECT_EQ(read->mEntries[3].mJointName, Symbol("arm_l")) << v.file;
        EXPECT_EQ(read->mEntries[2].mResourceGroupMembership.size(), 1u) << v.file;
        // CheckIndices is not called here directly, so the ranges tested below must already hold
        // after loading and this call.
        read->ComputeRestData();
        for (int32_t i = 0; i < read->mEntries.GetSize(); ++i) {
            const Skeleton::Entry& e = read->mEntries[i];
            EXPECT_GE(e.mParentIndex, -1) << v.file;
            EXPECT_LT(e.mParentIndex, 5) << v.file;
            EXPECT_NE(e.mParentIndex, i) << v.file;
            EXPECT_GE(e.mMirrorBoneIndex, -1) << v.file;
            EXPECT_LT(e.mMirrorBoneIndex, 5) << v.file;
        }
        // No variant breaks the arm's chain: it keeps the fixture's rest place.
        const Transform& arm = read->mEntries[4].mRestXform;
        // This also fixes where the cycle in cyclic.skl is cut: at joint 0 the chain root, spine,
        // arm_r comes back, while a cut at joint 4 would leave the arm at its bare offset (-0.5,
        // 0, 0).
        EXPECT_TRUE(scenetest::Near(arm.mTrans, expectedArm.mTrans)) << v.file;
        // An instance over the checked table: a tree of joints under its
        // root, each joint's node at its rest place after an update.
        Node parent;
        // The node lives on the stack, so the test holds a reference itself; balanced references
        // from the instance then cannot bring the count to zero.
        parent.mRefCount = 1;
        SkeletonInstance* instance = SkeletonInstance::Create(read, nullptr, &parent, handle);
        ASSERT_NE(instance, nullptr) << v.file;
        ASSERT_EQ(instance->mNodes.GetSize(), 5);
        instance->UpdateInMode(false, true);
        for (int32_t i = 0; i < 5; ++i) {
            Node* node = &instance->mNodes[i].mNode;
            // Covers joints that became roots too, such as joint 2 in far.skl: they must still
            // hang below the instance's root node.
            EXPECT_TRUE(Node::SubtreeContains(instance->mpRootNode.get(), node)) << v.file << " " << i;
            // Global places can be compared with rest places directly because the parent node
            // keeps its default transform.
            EXPECT_TRUE(
                scenetest::Near(node->GetGlobalTransform().mTrans, read->mEntries[i].mRestXform.mTrans))
                << v.file << " " << i;
        }
        ASSERT_NE(instance->GetSkinMatrices(), nullptr);
        // Deleted while the parent is still alive, since the next check needs the instance to have
        // detached its nodes from it.
        delete instance;
        EXPECT_EQ(parent.GetFirstChild(), nullptr);
    }
}

}  // namespace skeleton_test
