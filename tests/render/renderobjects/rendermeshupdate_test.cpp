// The mesh render object's per-frame update: dirty bits handed down to the
// level and batch instances, and the skinned bounds from the bones.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <memory>
#include <vector>

#include "animation/posetest.h"
#include "core/jobtest.h"
#include "gameengine/animation/skeleton/skeletoninstance.h"
#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/core/base/linearheap.h"
#include "gameengine/render/gfx/k7effectparameterbuffer.h"
#include "gameengine/render/gfx/k7effectparametergroup.h"
#include "gameengine/render/gfx/k7gfxbufferpool.h"
#include "gameengine/render/gfx/renderframe.h"
#include "gameengine/render/renderobjects/rendermeshjobs.h"
#include "gameengine/render/pipeline/scenepipeline.h"
#include "render/rendermeshtest.h"

namespace rendermeshupdate_test {

using namespace rendermeshtest;

// Adds nothing to its base but a suite name. Its tests run without a job scheduler, so jobs finish
// at the point where they are enqueued; MeshBoundsThreads below adds a scheduler for the one test
// that needs real job handles.
class MeshUpdate : public MeshObjectTest {};

// One bone of a case. The vertex count and sphere go into the mesh's bone array and mNode into the
// instance's bone map at the same index, so the two arrays stay parallel.
struct Bone {
    int32_t mNumVerts;
    // An index into the matrices: -1 is a bone the skeleton does not have, and 3 lies just past
    // the three matrices of the test.
    int32_t mNode;  // bone-map entry
    Vector3 mCenter;
    float mRadius;
};

// Input bones and expected bounds. In the first case the centre (1, 0, 0) moved by (10, 0, 0)
// gives (11, 0, 0), and radius 2 around it gives a box from x 9 to 13. In the last case unit
// spheres at x 0 and x 10 span -1 to 11, hence centre 5 and radius 6.
struct BoundsCase {
    const char* mWhat;
    std::vector<Bone> mBones;
    // The number of bones that contributed, which ComputeBoneBounds returns; skipped bones are not
    // in it.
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

// Builds the instances by hand, so that flags and batches start from known values, then checks
// that PropagateDirtyBits ORs the object's bits into the levels and their batches: 0x1000 | 0x9 is
// 0x1009 and 0x40 | 0x9 is 0x49.
TEST_F(MeshUpdate, DirtyBitsReachEveryLevelAndBatchOfEveryInstance) {
    RenderObject_Mesh* mesh = MakeMeshAgent("Hero");
    ASSERT_NE(mesh, nullptr);
    // Drops instances made when the object was attached, so that the loops below meet only the
    // prepared ones.
    mesh->mMeshInstanceList.clear();
    for (int32_t i = 0; i < 2; ++i) {
        auto instance = std::make_unique<RenderObject_Mesh::MeshInstance>();
        instance->mLODs.SetSize(2);
        for (RenderObject_Mesh::MeshLODInstance& lod : instance->mLODs) {
            // Shares no bit with the 0x9 handed down, so an assignment in place of an OR would
            // lose it and show.
            lod.mFlags = 0x1000;
            // The two batch sets get different sizes, so a walk that used one set's count for both
            // would miss a batch or run past the end.
            lod.mBatches[0].resize(2);
            lod.mBatches[1].resize(1);
            for (auto& set : lod.mBatches)
                for (auto& batch : set) batch.mDirty = 0x40;
        }
        mesh->mMeshInstanceList.push_back(std::move(instance));
    }
    mesh->mRenderDirty = 0x9;
    mesh->PropagateDirtyBits();
    for (auto& instance : mesh->mMeshInstanceList) {
        for (RenderObject_Mesh::MeshLODInstance& lod : instance->mLODs) {
            EXPECT_EQ(lod.mFlags, 0x1009u) << "ORed, the level's own bits kept";
            for (auto& set : lod.mBatches)
                for (auto& batch : set) EXPECT_EQ(batch.mDirty, 0x49u);
        }
    }
    // Handing bits down does not consume them; clearing is a separate step, done by
    // ClearAllRenderDirty in the other tests.
    EXPECT_EQ(mesh->mRenderDirty, 0x9u) << "the object's bits stay set";
}

// Each case fills the bones of a fresh mesh and the matching bone map, then calls
// ComputeBoneBounds. The call writes the skinned bounds into the instance and grows the object's
// box and sphere, which are passed in with content and must keep it.
TEST_F(MeshUpdate, BoneBoundsTakeTheMappedBonesWithVerticesThroughTheirNodes) {
    // Entry 0 is left as constructed, which is the identity: a bone on node 0 keeps its place.
    std::vector<Matrix4> matrices(3);
    MatrixTranslation(matrices[1], Vector3(10, 0, 0));
    MatrixTranslation(matrices[2], Vector3(0, 5, 0));
    int32_t n = 0;
    for (const BoundsCase& c : kBoundsCases) {
        SCOPED_TRACE(c.mWhat);
        MeshRecipe recipe;
        // A name of its own for each case keeps the bones appended below apart from those of the
        // earlier cases.
        recipe.mName = "bones" + std::to_string(n++) + ".d3dmesh";
        RenderObject_Mesh::MeshInstance instance;
        instance.mhD3DMesh = Mesh(recipe);
        // The bones are edited in the loaded mesh itself, because ComputeBoneBounds is given no
        // mesh and reaches it through the instance's handle.
        auto* d3d = static_cast<D3DMesh*>(instance.mhD3DMesh.GetObjectInfo()->GetLoadedObject());
        ASSERT_NE(d3d, nullptr);
        for (const Bone& b : c.mBones) {
            K7MeshBoneEntry* bone = d3d->mMeshData.mBones.AddDefault();
            bone->mNumVerts = b.mNumVerts;
            bone->mBoundingSphere.mCenter = b.mCenter;
            bone->mBoundingSphere.mRadius = b.mRadius;
            // Pushed in step with AddDefault above: bone i of the mesh is looked up as entry i of
            // the map.
            instance.mBoneMap.push_back(b.mNode);
        }
        // The object's bounds already hold a box at the origin and a sphere.
        BoundingBox objectBox{Vector3(-0.5f, -0.5f, -0.5f), Vector3(0.5f, 0.5f, 0.5f)};
        Sphere objectSphere{Vector3(0, 0, 0), 0.5f};
        // Both object bounds are in-out arguments, so they are made anew for each case; otherwise
        // one case's growth would carry into the next.
        EXPECT_EQ(RenderObject_Mesh::ComputeBoneBounds(instance, matrices.data(), int32_t(matrices.size()), objectBox,
                                                       objectSphere),
                  c.mCounted);
        EXPECT_EQ(instance.mSkinnedBoundingBox, c.mBox);
        const Sphere& skinned = instance.mSkinnedBoundingSphere;
        // The sphere is compared within a tolerance, unlike the box, which has to match exactly.
        EXPECT_NEAR(skinned.mCenter.x, c.mSphere.mCenter.x, 1e-4f);
        EXPECT_NEAR(skinned.mCenter.y, c.mSphere.mCenter.y, 1e-4f);
        EXPECT_NEAR(skinned.mCenter.z, c.mSphere.mCenter.z, 1e-4f);
        EXPECT_NEAR(skinned.mRadius, c.mSphere.mRadius, 1e-4f);
        // The object sphere took each bone's sphere in turn: it encloses the
        // expected skinned sphere and its own first sphere.
        EXPECT_TRUE(objectSphere.Contains(c.mSphere));
        EXPECT_TRUE(objectSphere.Contains(Sphere{Vector3(0, 0, 0), 0.5f}));
        // The object's box is its first box extended by the two corners of the skinned one. For
        // the first case that is (-0.5, -2, -2) to (13, 2, 2): the low x stays from the object,
        // the rest comes from the bone.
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
    instance.mhD3DMesh = Mesh(MeshRecipe{.mName = "nobones.d3dmesh"});
    auto* d3d = static_cast<D3DMesh*>(instance.mhD3DMesh.GetObjectInfo()->GetLoadedObject());
    ASSERT_NE(d3d, nullptr);
    // The bone is mapped to an existing node, so the vertex count of 0 is the only reason to skip
    // it.
    d3d->mMeshData.mBones.AddDefault()->mNumVerts = 0;
    instance.mBoneMap = {0};
    // Arbitrary values that differ from a fresh sphere, so that a write would be noticed even if
    // it stored zeros.
    instance.mSkinnedBoundingSphere = {Vector3(1, 2, 3), 4.0f};
    const BoundingBox before{Vector3(-1, -1, -1), Vector3(1, 1, 1)};
    BoundingBox objectBox = before;
    Sphere objectSphere{Vector3(0, 0, 0), 1.0f};
    EXPECT_EQ(RenderObject_Mesh::ComputeBoneBounds(instance, &identity, 1, objectBox, objectSphere), 0);
    EXPECT_EQ(objectBox, before);
    EXPECT_EQ(objectSphere, (Sphere{Vector3(0, 0, 0), 1.0f}));
    // The empty box has its low corner at FLT_MAX and its high corner at -FLT_MAX. Extending
    // another box by these corners as if they were points would stretch it from -FLT_MAX to
    // FLT_MAX, which is why the object's box must be left alone when the count is 0.
    EXPECT_EQ(instance.mSkinnedBoundingBox.mMin, Vector3(FLT_MAX, FLT_MAX, FLT_MAX));
    EXPECT_EQ(instance.mSkinnedBoundingSphere, (Sphere{Vector3(1, 2, 3), 4.0f}));
    // Without a loaded mesh nothing is touched.
    RenderObject_Mesh::MeshInstance empty;
    // The map has an entry although the handle is empty, so the mesh has to be checked before the
    // map is followed into its bones.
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
    // One material serves both meshes, so the five records come from the number of batches and not
    // from the number of materials.
    Handle<PropertySet> material = Material("batch.prop");
    Handle<D3DMesh> a = Mesh({.mName = "batcha.d3dmesh", .mBatchMaterials = {0, 0}, .mMaterials = {material},
                              .mLODCount = 2});
    Handle<D3DMesh> b = Mesh({.mName = "batchb.d3dmesh", .mMaterials = {material}});
    auto* meshA = static_cast<D3DMesh*>(a.GetObjectInfo()->GetLoadedObject());
    ASSERT_NE(meshA, nullptr);
    // Set before BuildRenderData, which makes the instances from the mesh data; the skinned
    // category checked below depends on it.
    meshA->mMeshData.mFlags.Set(K7MeshData::eFlag_Skinned);
    // The second level starts with two batches in set 0. Moving one over to set 1 makes the record
    // order across sets visible: the levels then hold 2 and 1 + 1 batches, and with the single
    // batch of the other mesh that makes five.
    K7MeshLOD& second = meshA->mMeshData.mLODs[1];
    second.mBatches[0].PopBack();
    K7MeshBatch* shadow = second.mBatches[1].AddDefault();
    shadow->mStartIndex = 30;
    shadow->mMaterialIndex = 0;
    Agent* agent = MakeAgent("Batcher");
    // The mesh under this key becomes instance 0 and the list's mesh instance 1; the record order
    // checked below relies on it.
    Set(agent, Symbol("D3D Mesh"), a);
    DCArray<Handle<D3DMesh>> list;
    list.PushBack(b);
    Set(agent, kMeshKeyMeshList, list);
    RenderObject_Mesh* mesh = Attach(agent);
    ASSERT_TRUE(mesh->BuildRenderData(nullptr));
    ASSERT_EQ(mesh->mMeshInstanceList.size(), 2u);
    RenderObject_Mesh::MeshInstance& first = *mesh->mMeshInstanceList[0];
    RenderObject_Mesh::MeshInstance& other = *mesh->mMeshInstanceList[1];
    // The built bounds are replaced by known ones whose union is easy to read: (-1, -1, -1) to (4,
    // 1, 1).
    first.mBoundingBox = {Vector3(-1, -1, -1), Vector3(1, 1, 1)};
    first.mBoundingSphere = {Vector3(0, 0, 0), 1.0f};
    other.mBoundingBox = {Vector3(2, 0, 0), Vector3(4, 1, 1)};
    other.mBoundingSphere = {Vector3(3, 0, 0), 1.0f};

    // Heap and pool are declared ahead of the frame that draws on them, so they outlive it; the
    // inner scope ends the frame before the pool's frame is closed.
    LinearHeap heap{0x80000};
    K7GFXBufferPoolContext pool;
    {
        RenderFrame frame(&heap, &pool, 5, 0);
        // With the bits cleared first, the eDirty_All found at the end can only come from
        // BuildBatchParameters.
        mesh->ClearAllRenderDirty();
        mesh->BuildBatchParameters(&frame);
    }
    K7GFXBufferPool::CloseFrame(&pool, 0);
    ASSERT_NE(mesh->mpBatchParameterBuffer.get(), nullptr);
    K7EffectParameterBuffer* buffer = mesh->mpBatchParameterBuffer.get();
    // The size is counted in words, not bytes: 5 x 64 is 320.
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
        // A negative index means that the group has no such entry, so this is checked before the
        // index is cast to unsigned.
        const int32_t entry = group->FindEntry(23);
        ASSERT_GE(entry, 0);
        EXPECT_EQ(group->GetEntry(uint32_t(entry)).mKind, eEffectBinding_Buffer);
        // For a buffer binding the resource pointer carries no address but the place of the
        // batch's record in the shared buffer, in words: batch 0 has 0, batch 1 has 64 and batch 4
        // has 256. It must not be dereferenced.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(group->GetBoundResource(23)), uintptr_t(i) * 64u);
    }
    EXPECT_EQ(mesh->mBoundingBox, (BoundingBox{Vector3(-1, -1, -1), Vector3(4, 1, 1)}));
    // The skeleton bounds start as a copy of the object's bounds, which gives them a value before
    // a bounds job has run.
    EXPECT_EQ(mesh->mSkeletonBoundingBox, mesh->mBoundingBox);
    EXPECT_EQ(mesh->mSkeletonBoundingSphere, mesh->mBoundingSphere);
    EXPECT_TRUE(mesh->mBoundingSphere.Contains(other.mBoundingSphere));
    EXPECT_TRUE(mesh->GetEffectiveCategory() & RenderObject_Mesh::eCategory_Skinned);
    EXPECT_EQ(mesh->mRenderDirty, uint32_t(RenderObject_Mesh::eDirty_All));

    // Without skinned or prepared instances: the flag goes, the bounds are
    // empty and no buffer is made anew.
    first.mbDeformable = false;
    // Instances that are not prepared add nothing to the bounds, so with both flags off the union
    // stays the empty box.
    first.mbPrepared = other.mbPrepared = false;
    mesh->BuildBatchParameters(nullptr);
    EXPECT_FALSE(mesh->GetEffectiveCategory() & RenderObject_Mesh::eCategory_Skinned);
    EXPECT_EQ(mesh->mBoundingBox.mMin, Vector3(FLT_MAX, FLT_MAX, FLT_MAX));
    // Compared by address: the object holds on to the buffer it has when there are no batches to
    // write.
    EXPECT_EQ(mesh->mpBatchParameterBuffer.get(), buffer);
}

namespace rendermeshupdate_test {

// Counts the selections the object invalidates.
class InvalidationCounter : public RecordingLights {
public:
    // Does not call the base, so only the count changes. The test reads the difference over one
    // step, not the running total.
    void Invalidate(ObjectLightSelection*) override { ++mInvalidations; }
    int32_t mInvalidations = 0;
};

// The steps run in order on one object, and each relies on the matrices and change state left by
// the one before; they cannot be reordered or run alone.
struct TransformStep {
    const char* mWhat;
    bool mbNodeChanged;  // the agent's node reported a change before the frame
    Transform mWorld;
    // Whether the call rewrites the matrices and sets the transform dirty bit.
    bool mbUpdates;
    // Whether the previous and the current world matrix are equal after the call. They differ only
    // in a frame that really moved or turned the object.
    bool mbPreviousIsCurrent;
    int32_t mInvalidations;  // selections invalidated in this frame
};

Transform At(float x, float y, float z) { return Transform(Quaternion(), Vector3(x, y, z)); }
// Keeps the position (1, 0, 0) of the steps before it, so that only the rotation differs and a
// check of the position alone would miss the change.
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

// The combined scale is object x axis x offset for each axis: 2 x (1, 0.5, 1) x (1, 1, 3) is (2,
// 1, 6), with 6 the largest.
struct ScaleCase {
    float mObject;
    Vector3 mAxis;
    Vector3 mOffset;
    Vector3 mCombined;
    // The largest magnitude, not the largest signed value: (-2, 0.5, 0.5) gives 2.
    float mMax;
    // True when the largest magnitude is above 1; exactly 1 does not count.
    bool mbScaledUp;
};

// Covers the neutral scale, a factor on either side of 1, and negative axes that decide or do not
// decide the maximum.
const ScaleCase kScaleCases[] = {
    {1.0f, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, 1.0f, false},
    {2.0f, {1, 0.5f, 1}, {1, 1, 3}, {2, 1, 6}, 6.0f, true},
    {0.5f, {-4, 1, 1}, {1, 1, 1}, {-2, 0.5f, 0.5f}, 2.0f, true},
    {0.5f, {1, 1, 1}, {1, -1, 1}, {0.5f, -0.5f, 0.5f}, 0.5f, false},
};

}  // namespace rendermeshupdate_test

// A node change needs two updating frames. The first moves the old world matrix into the previous
// one and stores the new; the second repeats this with the same transform so that previous catches
// up with current. Without it the previous matrix would go on showing a motion that has ended.
TEST_F(MeshUpdate, TheTransformUpdatesInTheFirstFrameAndInTwoFramesAfterANodeChange) {
    InvalidationCounter lights;
    // The service pointer belongs to the class, not to the object, and here it points at a local.
    // It has to be set back before this test returns.
    RenderObject_Mesh::SetLightServices(&lights);
    RenderObject_Mesh* mesh = MakeMeshAgent("Walker");
    ASSERT_NE(mesh, nullptr);
    // Two light instances, so a real change counts two invalidations.
    mesh->mLightEnvGroupInstances.resize(2);
    for (const TransformStep& step : kTransformSteps) {
        SCOPED_TRACE(step.mWhat);
        // Reports the change directly instead of moving the node, which allows a change report
        // without any motion, as in the last step.
        if (step.mbNodeChanged) mesh->NodeInvalidated(nullptr);
        const Matrix4 before = mesh->mWorldMatrix;
        const int32_t invalidated = lights.mInvalidations;
        // Cleared in every step, so the transform bit read below tells about this call alone.
        mesh->ClearAllRenderDirty();
        mesh->UpdateTransform(step.mWorld);
        EXPECT_EQ((mesh->mRenderDirty & RenderObject_Mesh::eDirty_Transform) != 0, step.mbUpdates);
        EXPECT_EQ(lights.mInvalidations - invalidated, step.mInvalidations);
        EXPECT_EQ(mesh->mPreviousWorldMatrix == mesh->mWorldMatrix, step.mbPreviousIsCurrent);
        if (step.mbUpdates) {
            Matrix4 expected;
            MatrixRotationTranslation(expected, step.mWorld.mRot, step.mWorld.mTrans);
            EXPECT_EQ(mesh->mWorldMatrix, expected);
            // An update shifts the matrices by one frame, even when the new world matrix is the
            // same as the old one.
            EXPECT_EQ(mesh->mPreviousWorldMatrix, before);
            // The inverse is the matrix of the inverse transform.
            const Transform inverse = step.mWorld.Inverse();
            Matrix4 expectedInverse;
            MatrixRotationTranslation(expectedInverse, inverse.mRot, inverse.mTrans);
            EXPECT_EQ(mesh->mInverseWorldMatrix, expectedInverse);
            // Vectors multiply from the left. The object's own position taken through the inverse
            // must land on the origin, which checks the inverse independently of how the matrix
            // was built.
            const Vector3 back = step.mWorld.mTrans * mesh->mInverseWorldMatrix;
            EXPECT_NEAR(back.x, 0.0f, 1e-5f);
            EXPECT_NEAR(back.y, 0.0f, 1e-5f);
            EXPECT_NEAR(back.z, 0.0f, 1e-5f);
        } else {
            // A resting object ignores the transform it is given: in the step that passes (5, 0,
            // 0) the matrix stays at (1, 0, 0).
            EXPECT_EQ(mesh->mWorldMatrix, before);
        }
    }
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
        mesh->ClearAllRenderDirty();
        mesh->UpdateScale();
        EXPECT_EQ(mesh->mCombinedScale, c.mCombined);
        EXPECT_EQ(mesh->mMaxScale, c.mMax);
        EXPECT_EQ(mesh->mbScaledUp, c.mbScaledUp);
        // Compared as a whole: UpdateScale sets the transform bit and no other, and does so for
        // the neutral scale as well.
        EXPECT_EQ(mesh->mRenderDirty, uint32_t(RenderObject_Mesh::eDirty_Transform));
    }
}

namespace rendermeshupdate_test {

// A mark in the skeleton bounds that the bounds update replaces: without a
// skeleton it resets them to empty.
const BoundingBox kMark{Vector3(1, 2, 3), Vector3(4, 5, 6)};
// Tells whether the bounds update ran since kMark was stored. It works only for an object without
// a skeleton, whose update resets the box to empty; with mapped bones the box would hold real
// bounds.
bool Ran(RenderObject_Mesh* mesh) {
    const BoundingBox& b = mesh->mSkeletonBoundingBox;
    return b.mMin == Vector3(FLT_MAX, FLT_MAX, FLT_MAX) && b.mMax == Vector3(-FLT_MAX, -FLT_MAX, -FLT_MAX);
}

// One launch and which objects it should update. Two stamps decide: a plain launch writes both the
// plain and the culling frame, a culling launch only the culling one. So in frame 6 a plain launch
// still runs after a culling one, while in frame 5 a culling launch after a plain one does
// nothing.
struct BoundsLaunch {
    const char* mWhat;
    bool mbChild;  // launched on the child, else the parent
    // The flag passed to the launch. It has an effect only together with mbCulling below; with
    // that off the launch counts as plain, as in frame 7.
    bool mbCull;
    bool mbCulling;  // the object's mbCulling
    uint32_t mFrame;
    bool mbParentRuns;
    bool mbChildRuns;
};

// In launch order on one pair of objects, the child's node under the parent's.
const BoundsLaunch kBoundsLaunches[] = {
    {"the child's launch runs the parent's first", true, false, true, 5, true, true},
    {"once per frame", true, false, true, 5, false, false},
    {"a culling launch in a frame with a plain one", false, true, true, 5, false, false},
    {"a culling launch of a new frame", false, true, true, 6, true, false},
    {"a second culling launch of that frame", false, true, true, 6, false, false},
    {"a plain launch after the culling one", false, false, true, 6, true, false},
    {"the cull flag counts only with culling on", false, true, false, 7, true, false},
    {"after which a plain launch of the frame does nothing", false, false, false, 7, false, false},
};

}  // namespace rendermeshupdate_test

TEST_F(MeshUpdate, BoundsJobsRunParentsFirstOncePerFrameByTheirStamps) {
    Agent* parentAgent = MakeAgent("Parent");
    Agent* childAgent = MakeAgent("Child");
    RenderObject_Mesh* parent = Attach(parentAgent);
    RenderObject_Mesh* child = Attach(childAgent);
    ASSERT_TRUE(parent && child);
    // The launch finds the parent object through the node hierarchy, so this link is what makes
    // the child's launch run the parent's.
    childAgent->GetNode()->AttachTo(parentAgent->GetNode(), false);
    for (const BoundsLaunch& l : kBoundsLaunches) {
        SCOPED_TRACE(l.mWhat);
        // Both marks are renewed before each launch, so that Ran speaks of this launch and not of
        // an earlier one.
        parent->mSkeletonBoundingBox = child->mSkeletonBoundingBox = kMark;
        parent->mbCulling = child->mbCulling = l.mbCulling;
        (l.mbChild ? child : parent)->LaunchBoundsJobInFrame(l.mbCull, false, nullptr, l.mFrame);
        EXPECT_EQ(Ran(parent), l.mbParentRuns);
        EXPECT_EQ(Ran(child), l.mbChildRuns);
        EXPECT_EQ(parent->mBoundsJobCullFrame, l.mFrame) << "every launch that ran stamps the culling frame";
        EXPECT_EQ(parent->GetBoundsJob(l.mFrame).IsEmpty(), true) << "synchronous: no job held";
    }
}

namespace rendermeshupdate_test {
// Gives its tests a running scheduler and a frame heap. Only with the scheduler can an
// asynchronous launch leave a job behind; the heap holds that job's memory, so the job must be
// complete and its handles cleared before the heap is reset.
class MeshBoundsThreads : public MeshUpdate {
protected:
    jobtest::ScopedScheduler mScheduler{2, 2};
    LinearHeap mHeap{0x10000};
};
}  // namespace rendermeshupdate_test

TEST_F(MeshBoundsThreads, AsynchronousBoundsJobsLiveInTheirFrameAndJoinTheFramesJobList) {
    ASSERT_TRUE(mScheduler.ok);
    RenderObject_Mesh* mesh = MakeMeshAgent("Async");
    ASSERT_NE(mesh, nullptr);
    mesh->mSkeletonBoundingBox = kMark;
    // The second argument asks for an asynchronous launch, so the handle can be fetched under the
    // same frame number.
    mesh->LaunchBoundsJobInFrame(false, true, &mHeap, 11);
    JobHandleBase job = mesh->GetBoundsJob(11);
    ASSERT_FALSE(job.IsEmpty());
    mesh->LaunchBoundsJobInFrame(false, true, &mHeap, 11);
    EXPECT_EQ(mesh->GetBoundsJob(11), job) << "the frame's job is kept";
    // A synchronous launch of the same frame waits for it.
    mesh->LaunchBoundsJobInFrame(false, false, &mHeap, 11);
    EXPECT_TRUE(job.IsComplete());
    EXPECT_TRUE(Ran(mesh));
    // The job is looked up by frame, because its memory belongs to that frame's heap and may be
    // gone in the next.
    EXPECT_TRUE(mesh->GetBoundsJob(12).IsEmpty()) << "another frame's job is not handed out";
    job.Clear();  // a handle of a frame-heap job lives no longer than its frame

    // Through PrepareDrawJobs (no hook): the job goes into the frame's list.
    RenderObject_Mesh::SetDrawHooks(MeshDrawHooks());
    mesh->mSkeletonBoundingBox = kMark;
    // A stamp of ~0u matches none of the frames launched here, so the coming launch is not taken
    // for a repeat and skipped.
    mesh->mBoundsJobFrame = mesh->mBoundsJobCullFrame = ~0u;
    RenderObjectJobList jobs(&mHeap);
    mesh->PrepareDrawJobs(&jobs, &mHeap, nullptr, false);
    EXPECT_EQ(jobs.GetCount(), 1);
    EXPECT_EQ(jobs.GetChunks().mCount, 1) << "the handle is on the frame heap";
    // Has to finish before the bounds are read, and before the heap reset below takes away the
    // memory of the job and its list.
    jobs.LaunchAndWait();
    EXPECT_TRUE(Ran(mesh));
    // Releases the frame's jobs and the handle list in one go, which is why nothing that points
    // into the heap may be used afterwards.
    mHeap.Reset();
}

namespace rendermeshupdate_test {

// Probe data at (1, 0, 0): sampling records the position and writes
// coefficients 1 to 12; the refresh answers what the test sets.
class StandInProbes : public MeshProbeServices {
public:
    // The returned pointer is opaque to the mesh object, which only hands it back to the other
    // calls; null means no probe data, and the transform is then left as it was.
    void* GetProbeData(RenderObject_Mesh*, Transform* transform) override {
        if (!mbHasData) return nullptr;
        *transform = At(1, 0, 0);
        return this;
    }
    // The copy sizes come from the arrays below, so the sample's weight and index arrays must hold
    // at least four entries each.
    void Sample(void*, const Vector3& position, MeshLightProbeSample* sample) override {
        mSamples.push_back(position);
        for (int32_t k = 0; k < 12; ++k) sample->mCoefficients[k] = float(k + 1);
        std::memcpy(sample->mWeights, mWeights, sizeof mWeights);
        std::memcpy(sample->mIndices, mIndices, sizeof mIndices);
        sample->mPairCount = mPairs;
    }
    // Notes the row it is asked for. The answer says whether the sample changed, and the mesh
    // object turns it into its lighting dirty bit.
    bool Refresh(void*, int32_t row, MeshLightProbeSample*) override {
        mRefreshRows.push_back(row);
        return mbRefreshChanges;
    }
    // Hands out a plain pointer without adding a reference; a caller that keeps the table beyond
    // the call has to take its own.
    MeshProbeCoefficientTable* GetCoefficientTable(void*, void*) override { return mpTable.get(); }

    bool mbHasData = true;
    bool mbRefreshChanges = false;
    std::vector<Vector3> mSamples;
    std::vector<int32_t> mRefreshRows;
    // Weight below 0 counts as 0, index 5 is past the table, the fourth pair is not counted.
    float mWeights[4] = {0.5f, -1.0f, 2.0f, 9.0f};
    int32_t mIndices[4] = {0, 1, 5, 2};
    int32_t mPairs = 3;
    Ptr<MeshProbeCoefficientTable> mpTable;
};

// One frame of the probe test. Distance counts from the last sampled position, not from the last
// frame: 5.02 is 0.02 away (0.0004 squared, under 0.001), while 5.04 is 0.04 from the sample at 5
// (0.0016) and triggers although it moved only 0.02 since the frame before.
struct ProbeStep {
    const char* mWhat;
    Vector3 mNode;  // the agent node's position
    bool mbAmbientDirty;
    bool mbSamples;
};

// The object box (-1, 0, -2) to (3, 10, 2) puts the probe at the root plus
// (1, 8, 0); the probe data's space is shifted by (1, 0, 0).
const ProbeStep kProbeSteps[] = {
    {"the first frame samples", Vector3(5, 0, 0), false, true},
    {"a move of 0.02 stays within 0.001 squared", Vector3(5.02f, 0, 0), false, false},
    {"a move of 0.04 from the sample goes beyond", Vector3(5.04f, 0, 0), false, true},
    {"dirty bit 0x80 samples in place", Vector3(5.04f, 0, 0), true, true},
};

}  // namespace rendermeshupdate_test

TEST_F(MeshUpdate, TheLightProbeSamplesAtTheRootOffsetWhenMovedAndSumsOnTheRenderThread) {
    StandInProbes probes;
    probes.mpTable = new MeshProbeCoefficientTable;
    // Three entries of twelve values in one flat array. Index 5 of the probe pairs would start at
    // value 60, past the 36 there are, and must be left out.
    probes.mpTable->mEntries = renderframetest::Ramp(3 * 12, 1.0f);  // entries 0..2
    RenderObject_Mesh::SetProbeServices(&probes);
    Agent* agent = MakeAgent("Lit");
    RenderObject_Mesh* mesh = Attach(agent);
    ASSERT_NE(mesh, nullptr);
    // The probe sits in the middle of the box in x and z, (-1 + 3) / 2 = 1 and 0, but high up in
    // y: 8 of the 10 units.
    mesh->mBoundingBox = {Vector3(-1, 0, -2), Vector3(3, 10, 2)};
    size_t samples = 0;
    for (const ProbeStep& step : kProbeSteps) {
        SCOPED_TRACE(step.mWhat);
        agent->GetNode()->SetLocalTransform(At(step.mNode.x, step.mNode.y, step.mNode.z));
        mesh->ClearAllRenderDirty();
        if (step.mbAmbientDirty) mesh->mRenderDirty = RenderObject_Mesh::eDirty_Ambient;
        // A default update has no lighting and no target entries, and there is no frame, so only
        // the choice whether to sample is exercised.
        mesh->UpdateLightProbe(RenderObject_Mesh::ProbeUpdate(), nullptr);
        // Adds 1 or 0, so the size check catches a surplus sample as well as a missing one.
        samples += step.mbSamples;
        ASSERT_EQ(probes.mSamples.size(), samples);
        if (step.mbSamples) {
            const Vector3& p = probes.mSamples.back();
            // The first 1 is the probe's offset from the root, the second the shift of the probe
            // data's space. They cancel here: a node at x 5 samples at x 5.
            EXPECT_NEAR(p.x, step.mNode.x + 1.0f - 1.0f, 1e-5f);
            EXPECT_NEAR(p.y, 8.0f, 1e-5f);
            EXPECT_NEAR(p.z, 0.0f, 1e-5f);
        }
    }

    // With lighting the refresh runs for the view's row; a change marks the
    // lighting dirty. The coefficients go into both halves of the present
    // entries, and the render thread adds the weighted table entries.
    probes.mbRefreshChanges = true;
    std::vector<std::vector<float>> entries(20);
    // Entries other than 0 and 7 stay null, and writing the coefficients has to skip them.
    float* targets[20] = {};
    for (int32_t e : {0, 7}) {
        // Two halves of twelve values each; both receive the same coefficients.
        entries[size_t(e)].assign(24, 0.0f);
        targets[e] = entries[size_t(e)].data();
    }
    RenderObject_Mesh::ProbeUpdate update;
    update.mbLighting = true;
    update.mLightGroupRow = 3;
    update.mpCoefficients = targets;
    update.mpIndirectSystem = &probes;
    LinearHeap heap{0x10000};
    K7GFXBufferPoolContext pool;
    {
        RenderFrame frame(&heap, &pool, 4, 0);
        mesh->ClearAllRenderDirty();
        mesh->UpdateLightProbe(update, &frame);
        EXPECT_EQ(probes.mRefreshRows, std::vector<int32_t>{3});
        EXPECT_TRUE(mesh->mRenderDirty & RenderObject_Mesh::eDirty_Lighting);
        EXPECT_EQ(frame.GetCount(RenderFrame::eList_RenderThreadCallbacks), 1);
        // Adding 0 reads the count without changing it: one reference is the test's Ptr, the other
        // the queued record's. The second keeps the table alive until the render thread has used
        // it.
        EXPECT_EQ(probes.mpTable->ModifyRefCount(0), 2) << "the queued record holds the table";
        for (int32_t e : {0, 7})
            for (int32_t k = 0; k < 24; ++k) ASSERT_EQ(entries[size_t(e)][size_t(k)], float(k % 12 + 1)) << k;
        // Runs the queued callback, which adds the weighted table values to what is already in the
        // entries. At k = 3 the 4 written before becomes 4 + 0.5 x 4 = 6.
        frame.Process(nullptr, nullptr, nullptr, RenderFrame::eMode_Attempt, 40, 1, 0);
        EXPECT_EQ(frame.GetCount(RenderFrame::eList_RenderThreadCallbacks), 0);
    }
    K7GFXBufferPool::CloseFrame(&pool, 0);
    EXPECT_EQ(probes.mpTable->ModifyRefCount(0), 1) << "the render thread let go of the table";
    // Only pair 0 counts: 0.5 x entry 0 (1 .. 12).
    for (int32_t e : {0, 7})
        for (int32_t k = 0; k < 24; ++k)
            EXPECT_EQ(entries[size_t(e)][size_t(k)], float(k % 12 + 1) + 0.5f * float(k % 12 + 1)) << k;

    // Without probe data nothing is sampled and no record is made.
    RenderObject_Mesh* unlit = MakeMeshAgent("Unlit");
    // The same full update is passed again, so the missing probe data is what stops the sample
    // from being made.
    probes.mbHasData = false;
    unlit->UpdateLightProbe(update, nullptr);
    EXPECT_EQ(unlit->mpProbeSample, nullptr);
    // The service is shared by the whole class and points at a local, so it is taken away before
    // the test ends.
    RenderObject_Mesh::SetProbeServices(nullptr);
}

namespace rendermeshupdate_test {

// A job the test runs only after the checks: its handle stays incomplete until then.
class PendingJob final : public Job {
public:
    // Does nothing: what matters is only whether it has run, since that is when its handle becomes
    // complete.
    Job* Run(JobWorker*) override { return nullptr; }
};

// One call of the preload hook. The defaulted comparison lets whole call lists be compared, so
// order and count are checked along with the content.
struct PreloadCall {
    int32_t mType;
    uint32_t mWords[3];
    uint64_t mKey;
    bool operator==(const PreloadCall&) const = default;
};
// The hook is a plain function pointer without room for a context argument, so what it records and
// how it behaves live in globals. The test has to clear them before each part.
std::vector<PreloadCall> gPreloads;
bool gPendingPreloads = true;
// Until the test runs them: the scheduler's reference goes when a job has run.
std::vector<Job*> gPendingJobs;
// Records the call and, in pending mode, hands back a handle to a job that has not run. Otherwise
// the handle is left as passed, which stands for a program that is ready at once.
bool RecordPreload(int32_t type, const K7EffectFeatures& f, uint64_t key, JobHandleBase* handle) {
    gPreloads.push_back({type, {f.mWords[0], f.mWords[1], f.mWords[2]}, key});
    if (gPendingPreloads) {
        gPendingJobs.push_back(new PendingJob);
        *handle = JobHandleBase::Adopt(gPendingJobs.back());
    }
    return true;
}

}  // namespace rendermeshupdate_test

// Expects three calls from two entries: the variants of the first with priorities 0 and -1, and
// the single one of the second. The variant with priority 1 and the list for another quality are
// not started.
TEST_F(MeshUpdate, PreloadsStartTheVariantsOfTheCurrentQualityAndTheFrameWaitsOnce) {
    Handle<D3DMesh> handle = Mesh({.mName = "preload.d3dmesh"});
    auto* d3d = static_cast<D3DMesh*>(handle.GetObjectInfo()->GetLoadedObject());
    ASSERT_NE(d3d, nullptr);
    const int32_t quality = MapQualityToEffectQuality(RenderConfig::GetQualityLevel());
    K7MeshEffectPreload* other = d3d->mMeshData.mMeshPreload.AddDefault();
    other->mEffectQuality = quality + 1;
    // This entry has a variant, so using the wrong quality's list would show up as an extra call.
    other->mEntries.AddDefault()->mDynamicEffectFeatures.AddDefault();
    K7MeshEffectPreload* current = d3d->mMeshData.mMeshPreload.AddDefault();
    current->mEffectQuality = quality;
    current->mTotalEffectCount = 3;
    K7MeshEffectPreloadEntry* a = current->mEntries.AddDefault();
    a->mEffectType = 219;
    // Feature 1 is bit 1 of the first word, the 0x2 seen in both recorded calls of this entry.
    a->mStaticEffectFeatures.Set(1);
    // Passed on as the key of the hook call; the second entry leaves it alone and gets key 0.
    a->mMaterialCRC = 77;
    const struct {
        uint32_t bits;
        int32_t priority;
    } variants[] = {{0x5, 0}, {0x2, 1}, {1u << 29, -1}};
    for (const auto& v : variants) {
        K7MeshEffectPreloadDynamicFeatures* d = a->mDynamicEffectFeatures.AddDefault();
        d->mDynamicFeatures.mWords[0] = v.bits;
        d->mPriority = v.priority;
    }
    K7MeshEffectPreloadEntry* b = current->mEntries.AddDefault();
    b->mEffectType = 100;
    b->mDynamicEffectFeatures.AddDefault();

    Agent* agent = MakeAgent("Preloader");
    Set(agent, Symbol("D3D Mesh"), handle);
    RenderObject_Mesh* mesh = Attach(agent);
    ASSERT_TRUE(mesh->BuildRenderData(nullptr));
    MeshEffectHooks hooks;
    hooks.mpPreloadEffect = &RecordPreload;
    // Installed only after BuildRenderData, so preloads started by the build do not reach the
    // recorder and the handles seen below come from the explicit calls.
    RenderObject_Mesh::SetEffectHooks(hooks);
    LinearHeap heap{0x10000};
    K7GFXBufferPoolContext pool;
    for (bool pending : {true, false}) {
        SCOPED_TRACE(pending ? "pending programs" : "programs ready");
        gPreloads.clear();
        gPendingPreloads = pending;
        RenderFrame frame(&heap, &pool, 2, 0);
        mesh->PreloadEffects(&frame);
        // Dynamic feature i is feature 54 + i: bits 0 and 2 are 54 and 56
        // (word 1 bits 22 and 24), bit 29 is 83 (word 2 bit 19).
        const std::vector<PreloadCall> expected = {
            {219, {0x2, (1u << 22) | (1u << 24), 0}, 77}, {219, {0x2, 0, 1u << 19}, 77}, {100, {0, 0, 0}, 0}};
        EXPECT_EQ(gPreloads, expected);
        // Three pending handles still give one dependency, as they are joined into a single wait;
        // with programs that are ready the frame gets none.
        EXPECT_EQ(frame.GetCount(RenderFrame::eList_JobDependencies), pending ? 1 : 0);
        // The jobs must be run even though they do nothing: that completes the handles and lets go
        // of the reference each job was made with.
        for (Job* job : gPendingJobs) JobScheduler::Enqueue(job);  // no scheduler: run here
        gPendingJobs.clear();
    }
    // Preloads started outside any frame (the draw data built at the agent's
    // set-up) hold the next frame that prepares the object, and that one only.
    gPreloads.clear();
    gPendingPreloads = true;
    // Without a frame there is nothing to attach the wait to, so the object keeps it for the next
    // PrepareForFrame.
    mesh->PreloadEffects(nullptr);
    EXPECT_EQ(gPreloads.size(), 3u);
    // The jobs are still pending in both frames, so the missing dependency in frame 4 shows that
    // the wait was handed over once, not that it was over.
    for (uint32_t number : {3u, 4u}) {
        RenderFrame frame(&heap, &pool, number, 0);
        mesh->PrepareForFrame(&frame);
        EXPECT_EQ(frame.GetCount(RenderFrame::eList_JobDependencies), number == 3 ? 1 : 0) << number;
    }
    for (Job* job : gPendingJobs)
        JobScheduler::Enqueue(job);
    gPendingJobs.clear();
    // Only after both frames are destroyed and the jobs have run, since the frames take their
    // memory from this heap.
    heap.Reset();
    K7GFXBufferPool::CloseFrame(&pool, 0);
    RenderObject_Mesh::SetEffectHooks(MeshEffectHooks());
}

// With a skeleton holding the probe bone ("Head" by default) the probe sits
// on that bone with no offset.
TEST_F(MeshUpdate, TheLightProbeSitsOnTheHeadBoneOfTheSkeleton) {
    posetest::SetUpPoseTypes();
    StandInProbes probes;
    RenderObject_Mesh::SetProbeServices(&probes);
    Agent* agent = MakeAgent("Headed");
    RenderObject_Mesh* mesh = Attach(agent);
    ASSERT_NE(mesh, nullptr);
    // Keeps ownership of the skeleton; the handle and the instance only refer to it, so both must
    // be done with it when this goes out of scope.
    auto skeleton = std::make_unique<Skeleton>();
    skeleton->mEntries.PushBack(posetest::Joint("root", -1, {0, 0, 0}));
    skeleton->mEntries.PushBack(posetest::Joint("Head", 0, {0, 1.5f, 0}));
    skeleton->ComputeRestData();
    HandleBase handle;
    HandleObjectTable::CreateInfo(handle, Symbol("headed.skl"), skeleton.get(), GetMetaClassDescription<Skeleton>(),
                                  false);
    Node* node = agent->GetNode();
    node->SetLocalTransform(At(2, 0, 0));
    SkeletonInstance* instance = SkeletonInstance::Create(skeleton.get(), agent, node, handle);
    ASSERT_EQ(instance, SkeletonInstance::FindForAgent(agent));
    // Poses the nodes, which gives the head bone the global position that is read below.
    instance->Update();
    // A decoy: by the box rule alone the probe would sit at height 8, so a sample at 1.5 proves
    // that the bone was used.
    mesh->mBoundingBox = {Vector3(-1, 0, -1), Vector3(1, 10, 1)};
    mesh->UpdateLightProbe(RenderObject_Mesh::ProbeUpdate(), nullptr);
    ASSERT_EQ(probes.mSamples.size(), 1u);
    const Vector3 head = instance->FindNode(Symbol("Head"))->GetGlobalPosition();
    // The head is at (2, 1.5, 0); less the shift of 1 of the probe data's space, the sample is
    // taken at x 1.
    EXPECT_NEAR(probes.mSamples[0].x, head.x - 1.0f, 1e-5f) << "in the probe data's space";
    EXPECT_NEAR(probes.mSamples[0].y, head.y, 1e-5f);
    EXPECT_NEAR(head.y, 1.5f, 1e-5f);
    EXPECT_EQ(mesh->mpProbeBoneNode, instance->FindNode(Symbol("Head")));
    node->ClearObjData();  // before the skeleton goes
    RenderObject_Mesh::SetProbeServices(nullptr);
}

// With a skeleton the launch binds each instance to it, brings the
// skeleton's pose to the frame (nothing else updates skeletons) and the
// bounds come from the mapped bones at that pose; an object attached below
// is launched as well.
TEST_F(MeshUpdate, BoundsJobsBindTheSkeletonAndTakeTheBonesAtItsPose) {
    posetest::SetUpPoseTypes();
    Handle<D3DMesh> handle = Mesh({.mName = "legbounds.d3dmesh"});
    auto* d3d = static_cast<D3DMesh*>(handle.GetObjectInfo()->GetLoadedObject());
    ASSERT_NE(d3d, nullptr);
    // The order differs from the skeleton's, which has hip before knee, so a map by position would
    // come out as 0, 1 instead of 1, 0. The toe has no joint, and its far centre would blow up the
    // bounds if it were counted.
    const struct {
        const char* name;
        Vector3 centre;
    } kBones[] = {{"knee", Vector3(0, 1.5f, 0)}, {"hip", Vector3(0, 0.5f, 0)}, {"toe", Vector3(9, 9, 9)}};
    for (const auto& b : kBones) {
        K7MeshBoneEntry* bone = d3d->mMeshData.mBones.AddDefault();
        bone->mBoneName = Symbol(b.name);
        bone->mNumVerts = 2;
        bone->mBoundingSphere = {b.centre, 0.5f};
    }
    Agent* agent = MakeAgent("Legged");
    Set(agent, Symbol("D3D Mesh"), handle);
    RenderObject_Mesh* mesh = Attach(agent);
    ASSERT_TRUE(mesh->BuildRenderData(nullptr));
    Agent* rider = MakeAgent("Rider");
    RenderObject_Mesh* riding = Attach(rider);
    rider->GetNode()->AttachTo(agent->GetNode(), false);

    auto skeleton = std::make_unique<Skeleton>();
    skeleton->mEntries.PushBack(posetest::Joint("hip", -1, {0, 0, 0}));
    skeleton->mEntries.PushBack(posetest::Joint("knee", 0, {0, 1, 0}));
    skeleton->ComputeRestData();
    HandleBase skl;
    HandleObjectTable::CreateInfo(skl, Symbol("legbounds.skl"), skeleton.get(), GetMetaClassDescription<Skeleton>(),
                                  false);
    SkeletonInstance* instance = SkeletonInstance::Create(skeleton.get(), agent, agent->GetNode(), skl);
    ASSERT_EQ(instance, SkeletonInstance::FindForAgent(agent));
    ASSERT_EQ(instance->GetSkinMatrices(), nullptr) << "not posed yet";
    riding->mSkeletonBoundingBox = kMark;

    // A synchronous launch without a frame heap: binding, pose and bounds are all finished when it
    // returns.
    mesh->LaunchBoundsJobInFrame(false, false, nullptr, 30);
    EXPECT_NE(instance->GetSkinMatrices(), nullptr) << "the job posed the skeleton";
    EXPECT_EQ(mesh->mMeshInstanceList[0]->mBoneMap, (std::vector<int32_t>{1, 0, -1})) << "by name; toe unmapped";
    // At the rest pose the skin matrices leave the spheres in place. The hip covers y 0 to 1 and
    // the knee y 1 to 2, so the box runs from 0 to 2.
    EXPECT_EQ(mesh->mSkeletonBoundingBox, (BoundingBox{Vector3(-0.5f, 0, -0.5f), Vector3(0.5f, 2, 0.5f)}));
    // The two spheres of radius 0.5 touch at y 1, which makes the enclosing one centre 1 and
    // radius 1.
    EXPECT_NEAR(mesh->mSkeletonBoundingSphere.mCenter.y, 1.0f, 1e-5f);
    EXPECT_NEAR(mesh->mSkeletonBoundingSphere.mRadius, 1.0f, 1e-5f);
    EXPECT_TRUE(Ran(riding)) << "the attached object's bounds job ran in the same launch";
    EXPECT_EQ(riding->mBoundsJobFrame, 30u);
    agent->GetNode()->ClearObjData();  // before the skeleton goes
}

// The skeleton job made by the bounds launch: Run brings the captured
// object's bounds up to date with the captured flag and leaves result 0.
TEST_F(MeshUpdate, TheSkeletonAnimationJobUpdatesTheCapturedObjectsBounds) {
    Agent* agent = MakeAgent("Animated");
    RenderObject_Mesh* mesh = Attach(agent);
    ASSERT_NE(mesh, nullptr);
    for (const bool cull : {false, true}) {
        SCOPED_TRACE(cull);
        mesh->mSkeletonBoundingBox = kMark;
        // Made on the stack and run by hand, with no scheduler involved, so the job is checked
        // apart from the launch that normally creates it.
        RenderObject_Mesh::SkeletonAnimationJob job(mesh, cull);
        EXPECT_EQ(job.GetMesh(), mesh);
        EXPECT_EQ(job.IsCulling(), cull);
        // A nonzero value beforehand shows that the 0 found later was written by Run.
        job.SetResult(7);
        EXPECT_EQ(job.Run(nullptr), nullptr);
        EXPECT_EQ(job.GetResult(), 0);
        EXPECT_TRUE(Ran(mesh));
    }
}

// A skeleton instance's node data: -1 the array at once (no stamp), an index
// the node's record after the skeleton is stamped as used this frame, an
// index outside the array null.
TEST_F(MeshUpdate, NodeDataOfASkeletonInstanceStampsTheSkeletonFirst) {
    posetest::SetUpPoseTypes();
    auto skeleton = std::make_unique<Skeleton>();
    skeleton->mEntries.PushBack(posetest::Joint("hip", -1, {0, 0, 0}));
    skeleton->mEntries.PushBack(posetest::Joint("knee", 0, {0, 1, 0}));
    skeleton->ComputeRestData();
    HandleBase skl;
    HandleObjectTable::CreateInfo(skl, Symbol("nodedata.skl"), skeleton.get(), GetMetaClassDescription<Skeleton>(),
                                  false);
    // The node is a local, so its count starts at one for the hold this scope has on it.
    Node parent;
    parent.mRefCount = 1;
    SkeletonInstance* instance = SkeletonInstance::Create(skeleton.get(), nullptr, &parent, skl);
    ASSERT_NE(instance, nullptr);
    // Two nodes make 0 and 1 the valid indices, and 2 in the steps below the first one past the
    // end.
    ASSERT_EQ(instance->mNodes.GetSize(), 2);
    HandleObjectInfo* info = skl.GetObjectInfo();
    // The frame counter is global; it is saved here and put back at the end so that later tests
    // see it unchanged.
    const int32_t frameBefore = gCurrentFrame.load();
    struct Step {
        int32_t mFrame;
        int32_t mIndex;
        SklNodeData* mExpected;
        // The stamp expected after the call. It carries over between steps: the array request in
        // frame 42 leaves the 41 of the step before, while the out-of-range requests return null
        // but still stamp 44 and 45.
        int32_t mStamp;
    };
    SklNodeData* nodes = instance->mNodes.GetData();
    const Step steps[] = {
        {40, -1, nodes, -7},     {41, 1, nodes + 1, 41}, {42, -1, nodes, 41},
        {43, 0, nodes, 43},      {44, 2, nullptr, 44},   {45, -2, nullptr, 45},
    };
    // A value that is none of the steps' frames, so an unwanted stamp in the first step would
    // show.
    info->mLastUsedFrame.store(-7);
    for (const Step& s : steps) {
        SCOPED_TRACE(s.mIndex);
        gCurrentFrame.store(s.mFrame);
        EXPECT_EQ(instance->GetNodeData(s.mIndex), s.mExpected);
        EXPECT_EQ(info->mLastUsedFrame.load(), s.mStamp);
    }
    gCurrentFrame.store(frameBefore);
    // Created without an agent, so it is deleted by hand, and before the skeleton and the parent
    // node it refers to go out of scope.
    delete instance;
}
