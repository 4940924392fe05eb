// The mesh render object's per-frame update: dirty bits handed down to the
// level and batch instances, and the skinned bounds from the bones.
#include <gtest/gtest.h>

#include <cfloat>
#include <memory>
#include <vector>

#include "gameengine/core/handleobjectinfo.h"
#include "gameengine/core/linearheap.h"
#include "gameengine/render/k7effectparameterbuffer.h"
#include "gameengine/render/k7effectparametergroup.h"
#include "gameengine/render/k7gfxbufferpool.h"
#include "gameengine/render/renderframe.h"
#include "render/rendermeshtest.h"

namespace rendermeshupdate_test {

using namespace rendermeshtest;

class MeshUpdate : public MeshObjectTest {};

// A row sets up one bone of the mesh together with its entry in the instance's bone map; the two
// lists are filled side by side and share an index.
struct Bone {
    int32_t mNumVerts;
    int32_t mNode;  // bone-map entry
    Vector3 mCenter;
    float mRadius;
};

// mCounted is the expected return value, the number of bones that contributed. Box and sphere are
// the instance's own; what the object's bounds should be is worked out in the test.
struct BoundsCase {
    const char* mWhat;
    std::vector<Bone> mBones;
    int32_t mCounted;
    BoundingBox mBox;  // the instance's skinned box when bones counted
    Sphere mSphere;
};

// Node 0 stays in place, node 1 moves by (10, 0, 0), node 2 by (0, 5, 0).
const BoundsCase kBoundsCases[] = {
    {"one bone: its sphere moved by the node, the radius kept",
     {{3, 1, Vector3(1, 0, 0), 2.0f}},
     1,
     {Vector3(9, -2, -2), Vector3(13, 2, 2)},
     {Vector3(11, 0, 0), 2.0f}},
    {"bones without vertices, unmapped or past the matrices are skipped",
     {{0, 1, Vector3(0, 0, 0), 50.0f}, {4, -1, Vector3(0, 0, 0), 50.0f}, {4, 3, Vector3(0, 0, 0), 50.0f},
      {4, 2, Vector3(0, 0, 0), 1.0f}},
     1,
     {Vector3(-1, 4, -1), Vector3(1, 6, 1)},
     {Vector3(0, 5, 0), 1.0f}},
    {"two bones: the box spans both, the sphere encloses both",
     {{1, 0, Vector3(0, 0, 0), 1.0f}, {1, 1, Vector3(0, 0, 0), 1.0f}},
     2,
     {Vector3(-1, -1, -1), Vector3(11, 1, 1)},
     {Vector3(5, 0, 0), 6.0f}},
};

}  // namespace rendermeshupdate_test

using namespace rendermeshupdate_test;

TEST_F(MeshUpdate, DirtyBitsReachEveryLevelAndBatchOfEveryInstance) {
    RenderObject_Mesh* mesh = MakeMeshAgent("Hero");
    ASSERT_NE(mesh, nullptr);
    // Whatever instances the object has are replaced by handmade ones, so the test needs no mesh
    // data.
    mesh->mMeshInstanceList.clear();
    for (int32_t i = 0; i < 2; ++i) {
        auto instance = std::make_unique<RenderObject_Mesh::MeshInstance>();
        instance->mLODs.resize(2);
        for (RenderObject_Mesh::MeshLODInstance& lod : instance->mLODs) {
            // Level and batch start with different bits of their own. A batch that took the
            // level's merged flags instead of the object's bits would end up as 0x1049, not 0x49.
            lod.mFlags = 0x1000;
            // The two sets differ in size, so a walk that used the count of one set for the other
            // would miss a batch or overrun.
            lod.mBatches[0].resize(2);
            lod.mBatches[1].resize(1);
            for (auto& set : lod.mBatches)
                for (auto& batch : set) batch.mDirty = 0x40;
        }
        mesh->mMeshInstanceList.push_back(std::move(instance));
    }
    // The expected values follow by OR: 0x1000 | 0x9 = 0x1009 for a level and 0x40 | 0x9 = 0x49
    // for a batch.
    mesh->mRenderDirty = 0x9;
    mesh->PropagateDirtyBits();
    for (auto& instance : mesh->mMeshInstanceList) {
        for (RenderObject_Mesh::MeshLODInstance& lod : instance->mLODs) {
            EXPECT_EQ(lod.mFlags, 0x1009u) << "ORed, the level's own bits kept";
            for (auto& set : lod.mBatches)
                for (auto& batch : set) EXPECT_EQ(batch.mDirty, 0x49u);
        }
    }
    EXPECT_EQ(mesh->mRenderDirty, 0x9u) << "the object's bits stay set";
}

TEST_F(MeshUpdate, BoneBoundsTakeTheMappedBonesWithVerticesThroughTheirNodes) {
    // Matrix 0 is left as constructed and serves as the node that stays in place. With three
    // matrices, a bone mapped to 3 is the first one out of range.
    std::vector<Matrix4> matrices(3);
    MatrixTranslation(matrices[1], Vector3(10, 0, 0));
    MatrixTranslation(matrices[2], Vector3(0, 5, 0));
    int32_t n = 0;
    for (const BoundsCase& c : kBoundsCases) {
        SCOPED_TRACE(c.mWhat);
        MeshRecipe recipe;
        // The counter lives outside the loop and gives each case a freshly named mesh, so bones
        // added for one case cannot turn up in the next.
        recipe.mName = "bones" + std::to_string(n++) + ".d3dmesh";
        RenderObject_Mesh::MeshInstance instance;
        instance.mhMesh = Mesh(recipe);
        auto* d3d = static_cast<D3DMesh*>(instance.mhMesh.GetObjectInfo()->GetLoadedObject());
        ASSERT_NE(d3d, nullptr);
        for (const Bone& b : c.mBones) {
            K7MeshBoneEntry* bone = d3d->mMeshData.mBones.AddDefault();
            bone->mNumVerts = b.mNumVerts;
            bone->mBoundingSphere.mCenter = b.mCenter;
            bone->mBoundingSphere.mRadius = b.mRadius;
            // Entry i of the map says which matrix moves bone i of the mesh; -1 stands for a bone
            // without a node.
            instance.mBoneMap.push_back(b.mNode);
        }
        // The object's bounds already hold a box at the origin and a sphere.
        BoundingBox objectBox{Vector3(-0.5f, -0.5f, -0.5f), Vector3(0.5f, 0.5f, 0.5f)};
        Sphere objectSphere{Vector3(0, 0, 0), 0.5f};
        // Traced for the first case: center (1, 0, 0) moved by (10, 0, 0) gives (11, 0, 0), and
        // radius 2 makes the box run from 9 to 13 in x and from -2 to 2 in y and z. Both object
        // bounds are passed in to be grown, not replaced.
        EXPECT_EQ(RenderObject_Mesh::ComputeBoneBounds(instance, matrices.data(), int32_t(matrices.size()), objectBox,
                                                       objectSphere),
                  c.mCounted);
        EXPECT_EQ(instance.mSkinnedBoundingBox, c.mBox);
        // In the two-bone case, unit spheres at x = 0 and x = 10 reach from -1 to 11, so the
        // enclosing sphere has center 5 and radius 12 / 2 = 6. The square root involved is why the
        // sphere is compared with a tolerance and the box exactly.
        const Sphere& skinned = instance.mSkinnedBoundingSphere;
        EXPECT_NEAR(skinned.mCenter.x, c.mSphere.mCenter.x, 1e-4f);
        EXPECT_NEAR(skinned.mCenter.y, c.mSphere.mCenter.y, 1e-4f);
        EXPECT_NEAR(skinned.mCenter.z, c.mSphere.mCenter.z, 1e-4f);
        EXPECT_NEAR(skinned.mRadius, c.mSphere.mRadius, 1e-4f);
        // The object sphere took each bone's sphere in turn: it encloses the
        // expected skinned sphere and its own first sphere.
        EXPECT_TRUE(objectSphere.Contains(c.mSphere));
        EXPECT_TRUE(objectSphere.Contains(Sphere{Vector3(0, 0, 0), 0.5f}));
        // The object's box must be the union of its start box and the skinned one; in the first
        // case x runs from -0.5 to 13.
        BoundingBox expectedBox{Vector3(-0.5f, -0.5f, -0.5f), Vector3(0.5f, 0.5f, 0.5f)};
        expectedBox.Extend(c.mBox.mMin);
        expectedBox.Extend(c.mBox.mMax);
        EXPECT_EQ(objectBox, expectedBox);
    }
}

// No bone counted: the instance's box is empty and its sphere untouched, and
// the object's box is not spread over all of space by the empty one.
TEST_F(MeshUpdate, NoCountedBoneLeavesTheObjectBoxAndTheSkinnedSphere) {
    Matrix4 identity;
    RenderObject_Mesh::MeshInstance instance;
    instance.mhMesh = Mesh(MeshRecipe{.mName = "nobones.d3dmesh"});
    auto* d3d = static_cast<D3DMesh*>(instance.mhMesh.GetObjectInfo()->GetLoadedObject());
    ASSERT_NE(d3d, nullptr);
    // The bone is mapped to a valid matrix, so its missing vertices are the one reason to skip it.
    d3d->mMeshData.mBones.AddDefault()->mNumVerts = 0;
    instance.mBoneMap = {0};
    // Values that no computation here would produce, so that any write to the sphere shows up.
    instance.mSkinnedBoundingSphere = {Vector3(1, 2, 3), 4.0f};
    const BoundingBox before{Vector3(-1, -1, -1), Vector3(1, 1, 1)};
    BoundingBox objectBox = before;
    Sphere objectSphere{Vector3(0, 0, 0), 1.0f};
    EXPECT_EQ(RenderObject_Mesh::ComputeBoneBounds(instance, &identity, 1, objectBox, objectSphere), 0);
    EXPECT_EQ(objectBox, before);
    EXPECT_EQ(objectSphere, (Sphere{Vector3(0, 0, 0), 1.0f}));
    // An empty box has its minimum at FLT_MAX, ready to shrink to the first point added; with no
    // bone counted it stays that way.
    EXPECT_EQ(instance.mSkinnedBoundingBox.mMin, Vector3(FLT_MAX, FLT_MAX, FLT_MAX));
    EXPECT_EQ(instance.mSkinnedBoundingSphere, (Sphere{Vector3(1, 2, 3), 4.0f}));
    // Without a loaded mesh nothing is touched.
    RenderObject_Mesh::MeshInstance empty;
    // The map has an entry and a matrix is passed, so the 0 returned comes from the missing mesh
    // and not from an empty bone list.
    empty.mBoneMap = {0};
    EXPECT_EQ(RenderObject_Mesh::ComputeBoneBounds(empty, &identity, 1, objectBox, objectSphere), 0);
    EXPECT_EQ(objectBox, before);
}

// Two meshes, the first skinned with two levels (two batches, then one in
// each set), the second of one batch: five records at 64-word steps, each
// batch's group bound to its own, the bounds over both instances copied for
// the skeleton, the skinned category set; with a frame the records are
// written into the frame's upload of the whole buffer.
TEST_F(MeshUpdate, BatchParametersGiveEveryBatchItsRecordAndTheObjectItsBounds) {
    Handle<PropertySet> material = Material("batch.prop");
    Handle<D3DMesh> a = Mesh({.mName = "batcha.d3dmesh", .mBatchMaterials = {0, 0}, .mMaterials = {material},
                              .mLODCount = 2});
    Handle<D3DMesh> b = Mesh({.mName = "batchb.d3dmesh", .mMaterials = {material}});
    auto* meshA = static_cast<D3DMesh*>(a.GetObjectInfo()->GetLoadedObject());
    ASSERT_NE(meshA, nullptr);
    // The loaded mesh is edited before BuildRenderData, since the instances and their batches are
    // made from it there.
    meshA->mMeshData.mFlags.Set(K7MeshData::eFlag_Skinned);
    K7MeshLOD& second = meshA->mMeshData.mLODs[1];
    // Both levels start with two batches in set 0. Dropping one here and adding one to set 1 gives
    // 2 + 1 + 1 batches for the first mesh, and the second mesh brings the total to 5.
    second.mBatches[0].PopBack();
    K7MeshBatch* shadow = second.mBatches[1].AddDefault();
    shadow->mStartIndex = 30;
    shadow->mMaterialIndex = 0;
    Agent* agent = MakeAgent("Batcher");
    // The mesh key supplies the first instance and the mesh list the second. Both are set before
    // Attach, so the object finds them when it is set up.
    Set(agent, Symbol("D3D Mesh"), a);
    DCArray<Handle<D3DMesh>> list;
    list.PushBack(b);
    Set(agent, kMeshKeyMeshList, list);
    RenderObject_Mesh* mesh = Attach(agent);
    ASSERT_TRUE(mesh->BuildRenderData(nullptr));
    ASSERT_EQ(mesh->mMeshInstanceList.size(), 2u);
    RenderObject_Mesh::MeshInstance& first = *mesh->mMeshInstanceList[0];
    RenderObject_Mesh::MeshInstance& other = *mesh->mMeshInstanceList[1];
    // The bounds are set by hand to make the union easy to check: x from -1 to 1 and from 2 to 4
    // must give -1 to 4.
    first.mBoundingBox = {Vector3(-1, -1, -1), Vector3(1, 1, 1)};
    first.mBoundingSphere = {Vector3(0, 0, 0), 1.0f};
    other.mBoundingBox = {Vector3(2, 0, 0), Vector3(4, 1, 1)};
    other.mBoundingSphere = {Vector3(3, 0, 0), 1.0f};

    // Heap and pool are declared outside the block because the frame uses both; the block ends the
    // frame before the pool's frame is closed.
    LinearHeap heap{0x80000};
    K7GFXBufferPoolContext pool;
    {
        RenderFrame frame(&heap, &pool, 5, 0);
        // Cleared first, so the full set of dirty bits checked further down can only come from
        // BuildBatchParameters.
        mesh->ClearAllRenderDirty();
        mesh->BuildBatchParameters(&frame);
    }
    K7GFXBufferPool::CloseFrame(&pool, 0);
    ASSERT_NE(mesh->mpBatchParameterBuffer.get(), nullptr);
    K7EffectParameterBuffer* buffer = mesh->mpBatchParameterBuffer.get();
    EXPECT_EQ(buffer->GetSize(), 5u * 64u) << "five records of 64 words";
    // Records in instance, level, set, batch order.
    const RenderObject_Mesh::TriangleSetInstance* batches[5] = {
        &first.mLODs[0].mBatches[0][0], &first.mLODs[0].mBatches[0][1], &first.mLODs[1].mBatches[0][0],
        &first.mLODs[1].mBatches[1][0], &other.mLODs[0].mBatches[0][0]};
    ASSERT_EQ(first.mLODs[1].mBatches[1].size(), 1u);
    for (int32_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        K7EffectParameterGroup* group = batches[i]->mpParameterGroup;
        ASSERT_NE(group, nullptr);
        const int32_t entry = group->FindEntry(23);
        ASSERT_GE(entry, 0);
        EXPECT_EQ(group->GetEntry(uint32_t(entry)).mKind, eEffectBinding_Buffer);
        // The bound value is compared as a number, the word offset of the record: 0, 64, 128, 192
        // and 256. The first batch therefore has an offset of zero, which a plain null check would
        // mistake for a missing binding.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(group->GetBoundResource(23)), uintptr_t(i) * 64u);
    }
    EXPECT_EQ(mesh->mBoundingBox, (BoundingBox{Vector3(-1, -1, -1), Vector3(4, 1, 1)}));
    EXPECT_EQ(mesh->mSkeletonBoundingBox, mesh->mBoundingBox);
    EXPECT_EQ(mesh->mSkeletonBoundingSphere, mesh->mBoundingSphere);
    // Containment is enough here, as the exact sphere depends on how the two are merged.
    EXPECT_TRUE(mesh->mBoundingSphere.Contains(other.mBoundingSphere));
    EXPECT_TRUE(mesh->GetEffectiveCategory() & RenderObject_Mesh::eCategory_Skinned);
    EXPECT_EQ(mesh->mRenderDirty, uint32_t(RenderObject_Mesh::eDirty_All));

    // Without skinned or prepared instances: the flag goes, the bounds are
    // empty and no buffer is made anew.
    first.mbSkinned = false;
    // Instances that are not prepared add nothing to the bounds, so with both switched off the
    // union stays empty. This call also passes no frame, which the method has to accept.
    first.mbPrepared = other.mbPrepared = false;
    mesh->BuildBatchParameters(nullptr);
    EXPECT_FALSE(mesh->GetEffectiveCategory() & RenderObject_Mesh::eCategory_Skinned);
    EXPECT_EQ(mesh->mBoundingBox.mMin, Vector3(FLT_MAX, FLT_MAX, FLT_MAX));
    EXPECT_EQ(mesh->mpBatchParameterBuffer.get(), buffer);
}

namespace rendermeshupdate_test {

// Counts the selections the object invalidates.
class InvalidationCounter : public RecordingLights {
public:
    // Counted apart from mCalls, so the log of the base class keeps to attach, detach, bind and
    // leave.
    void Invalidate(ObjectLightSelection*) override { ++mInvalidations; }
    int32_t mInvalidations = 0;
};

// One frame of a sequence played on a single object. The rows build on each other, so adding,
// removing or reordering one changes what the rows after it should expect.
struct TransformStep {
    const char* mWhat;
    bool mbNodeChanged;  // the agent's node reported a change before the frame
    Transform mWorld;
    bool mbUpdates;
    // True when the previous world matrix equals the current one after the frame, meaning the
    // object shows no motion.
    bool mbPreviousIsCurrent;
    int32_t mInvalidations;  // selections invalidated in this frame
};

Transform At(float x, float y, float z) { return Transform(Quaternion(), Vector3(x, y, z)); }
// Stands at (1, 0, 0), where the earlier move left the object, so the step changes the rotation
// alone. The two components of 0.7071 are 1 / sqrt(2), which gives the quaternion unit length.
Transform Turned() { return Transform(Quaternion(0.0f, 0.0f, 0.70710677f, 0.70710677f), Vector3(1, 0, 0)); }

// The object stands at the origin when made; two light selections.
const TransformStep kTransformSteps[] = {
    {"first frame of an object that never moves", false, At(0, 0, 0), true, true, 0},
    {"later frames without a node change", false, At(0, 0, 0), false, true, 0},
    {"a node change: moved", true, At(1, 0, 0), true, false, 2},
    {"the second frame after it: previous equals current", false, At(1, 0, 0), true, true, 0},
    {"then the cache rests, whatever is passed", false, At(5, 0, 0), false, true, 0},
    {"a node change: turned in place", true, Turned(), true, false, 2},
    {"and settles in the next frame", false, Turned(), true, true, 0},
    {"a node change without moving or turning", true, Turned(), true, true, 0},
};

// The combined scale is the product of the three factors on each axis: 2 * (1, 0.5, 1) * (1, 1, 3)
// = (2, 1, 6). The maximum goes by magnitude, so 0.5 * -4 = -2 counts as 2 and marks the object as
// scaled up; a maximum of exactly 1 does not.
struct ScaleCase {
    float mObject;
    Vector3 mAxis;
    Vector3 mOffset;
    Vector3 mCombined;
    float mMax;
    bool mbScaledUp;
};

const ScaleCase kScaleCases[] = {
    {1.0f, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, 1.0f, false},
    {2.0f, {1, 0.5f, 1}, {1, 1, 3}, {2, 1, 6}, 6.0f, true},
    {0.5f, {-4, 1, 1}, {1, 1, 1}, {-2, 0.5f, 0.5f}, 2.0f, true},
    {0.5f, {1, 1, 1}, {1, -1, 1}, {0.5f, -0.5f, 0.5f}, 0.5f, false},
};

}  // namespace rendermeshupdate_test

TEST_F(MeshUpdate, TheTransformUpdatesInTheFirstFrameAndInTwoFramesAfterANodeChange) {
    InvalidationCounter lights;
    RenderObject_Mesh::SetLightServices(&lights);
    RenderObject_Mesh* mesh = MakeMeshAgent("Walker");
    ASSERT_NE(mesh, nullptr);
    // Two groups give two light selections, so a frame that moves or turns the object must add 2
    // to the counter.
    mesh->mLightEnvGroupInstances.resize(2);
    for (const TransformStep& step : kTransformSteps) {
        SCOPED_TRACE(step.mWhat);
        // Stands in for the node's callback. Without it UpdateTransform ignores the transform
        // passed in once the object has settled, which the row with At(5, 0, 0) checks.
        if (step.mbNodeChanged) mesh->NodeInvalidated(nullptr);
        const Matrix4 before = mesh->mWorldMatrix;
        const int32_t invalidated = lights.mInvalidations;
        // The dirty bits pile up until cleared, so without this the transform bit of an earlier
        // frame would pass for one raised now.
        mesh->ClearAllRenderDirty();
        mesh->UpdateTransform(step.mWorld);
        EXPECT_EQ((mesh->mRenderDirty & RenderObject_Mesh::eDirty_Transform) != 0, step.mbUpdates);
        EXPECT_EQ(lights.mInvalidations - invalidated, step.mInvalidations);
        EXPECT_EQ(mesh->mPreviousWorldMatrix == mesh->mWorldMatrix, step.mbPreviousIsCurrent);
        if (step.mbUpdates) {
            Matrix4 expected;
            MatrixRotationTranslation(expected, step.mWorld.mRot, step.mWorld.mTrans);
            EXPECT_EQ(mesh->mWorldMatrix, expected);
            // An updating frame moves the old world matrix into the previous one. That is why a
            // second update follows a change: it brings the previous matrix level with the current
            // one and ends the apparent motion.
            EXPECT_EQ(mesh->mPreviousWorldMatrix, before);
            // The object's own position taken through the inverse must come out at the origin; the
            // tolerance allows for rounding in the inverse.
            const Vector3 back = step.mWorld.mTrans * mesh->mInverseWorldMatrix;
            EXPECT_NEAR(back.x, 0.0f, 1e-5f);
            EXPECT_NEAR(back.y, 0.0f, 1e-5f);
            EXPECT_NEAR(back.z, 0.0f, 1e-5f);
        } else {
            EXPECT_EQ(mesh->mWorldMatrix, before);
        }
    }
    // The handmade groups are dropped before teardown can reach them, and the fixture's recorder
    // goes back in because the counter is a local that dies with this test.
    mesh->mLightEnvGroupInstances.clear();
    RenderObject_Mesh::SetLightServices(&mLights);
}

TEST_F(MeshUpdate, TheEffectiveScaleIsTheProductPerAxisAndItsLargestComponent) {
    RenderObject_Mesh* mesh = MakeMeshAgent("Scaled");
    ASSERT_NE(mesh, nullptr);
    for (const ScaleCase& c : kScaleCases) {
        SCOPED_TRACE(c.mObject);
        mesh->mObjectScale = c.mObject;
        mesh->mAxisScale = c.mAxis;
        mesh->mOffsetScale = c.mOffset;
        // With the bits cleared, the last check can demand exactly the transform bit: a scale
        // update raises that one and no other, even when all factors are 1.
        mesh->ClearAllRenderDirty();
        mesh->UpdateScale();
        // Exact comparison works because the factors and their products are small values that a
        // float holds without rounding.
        EXPECT_EQ(mesh->mCombinedScale, c.mCombined);
        EXPECT_EQ(mesh->mMaxScale, c.mMax);
        EXPECT_EQ(mesh->mbScaledUp, c.mbScaledUp);
        EXPECT_EQ(mesh->mRenderDirty, uint32_t(RenderObject_Mesh::eDirty_Transform));
    }
}
