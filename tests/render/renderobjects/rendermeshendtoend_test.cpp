// The mesh render object end to end: the demo's archive is mounted beside a
// folder holding "module_renderable.prop" as the module's writer leaves it;
// an agent whose class set inherits the module file and names the demo's
// crate as its "D3D Mesh" is set up through the agent modules as a scene's
// opening sets up its agents: it gets its mesh object, whose draw data
// holds the crate's instance, its level and batch groups and the material
// instances of the archive's materials; key changes then set their bits.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <vector>

#include "gameengine/core/jobs/jobscheduler.h"
#include "gameengine/meta/resources/handlecollector.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/scene/world/cameras/cameralayer.h"
#include "gameengine/stream/datastreamfactory.h"
#include "render/demomeshtest.h"

namespace rendermeshendtoend_test {

using MeshObjectEndToEnd = demomeshtest::DemoMeshTest;

}  // namespace rendermeshendtoend_test

using namespace rendermeshendtoend_test;

TEST_F(MeshObjectEndToEnd, ADemoAgentGetsItsCrateDrawnWithTheArchiveMaterials) {
    // The class set: the module file as parent, the crate as its mesh.
    RenderObject_Mesh* mesh = SetUpCrate("Crate", "class_crate.prop");
    ASSERT_TRUE(mAgent);
    ASSERT_NE(mesh, nullptr);
    const Handle<D3DMesh> crate = Crate();
    EXPECT_TRUE(mesh->mbPreparedToDraw) << "prepared between the set-up phases";
    D3DMesh* loaded = crate.GetObject();
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(mesh->mMeshInstanceList.size(), 1u);
    const RenderObject_Mesh::MeshInstance& instance = *mesh->mMeshInstanceList[0];
    EXPECT_TRUE(instance.mbPrepared);
    EXPECT_EQ(instance.mhD3DMesh, crate);
    ASSERT_EQ(instance.mLODs.GetSize(), loaded->mMeshData.mLODs.GetSize());
    const RenderObject_Mesh::MeshLODInstance& lod = instance.mLODs[0];
    EXPECT_NE(lod.mpParameterGroup, nullptr);
    ASSERT_EQ(int32_t(lod.mBatches[0].size()), loaded->mMeshData.mLODs[0].mBatches[0].GetSize());
    for (const RenderObject_Mesh::TriangleSetInstance& batch : lod.mBatches[0])
        EXPECT_NE(batch.mpParameterGroup, nullptr);
    EXPECT_EQ(lod.mDetailThreshold, 0.001f);
    ASSERT_EQ(mesh->mMaterialInstances.size(), 2u);
    EXPECT_EQ(mesh->mMaterialInstances[0].mhMaterial.GetObjectName(), Symbol("town_cobblestone.prop"));
    EXPECT_EQ(mesh->mMaterialInstances[1].mhMaterial.GetObjectName(), Symbol("lantern_glass.prop"));
    for (const K7MaterialInstance& material : mesh->mMaterialInstances) {
        EXPECT_NE(material.mpMaterialData, nullptr) << "set up from the archive's data";
        EXPECT_EQ(material.mQuality, 1);
    }
    // The cobblestone binds its main block, the one its diffuse colour is
    // written to and its Mesh "Main" program reads at scalars 0 to 2.
    const K7MaterialInstance& cobblestone = mesh->mMaterialInstances[0];
    EXPECT_TRUE(cobblestone.mParameterMask.Test(kMaterialMainParameter));
    EXPECT_EQ(cobblestone.mMainBlock.mScalarCount, 8u);
    ASSERT_NE(cobblestone.mMainBlock.mpData, nullptr);
    EXPECT_NE(cobblestone.mMainBlock.mpData[0], 0.0f) << "the colour's red";
    // The lantern glass too: its colour, glow and the glow's pre-shader result
    // all go to the main block, scalars 0 to 5.
    const K7MaterialInstance& lantern = mesh->mMaterialInstances[1];
    EXPECT_TRUE(lantern.mParameterMask.Test(kMaterialMainParameter));
    EXPECT_FALSE(lantern.mParameterMask.Test(kMaterialBaseParameter));
    EXPECT_EQ(lantern.mMainBlock.mScalarCount, 8u);
    ASSERT_NE(lantern.mMainBlock.mpData, nullptr);
    EXPECT_EQ(lantern.mMainBlock.mpData[0], 1.0f) << "the colour's red";
    EXPECT_EQ(lantern.mMainBlock.mpData[3], 0.6f) << "the colour's alpha";
    EXPECT_EQ(lantern.mMainBlock.mpData[4], 2.0f) << "the glow";
    // The runtime set of the cobblestone is now a parent of the agent's set.
    EXPECT_FALSE(mesh->mInheritedParents.empty());

    // Keys after set-up: the documented bits, and the overrides reach the materials.
    PropertySet* set = mAgent->mhAgentProps.GetObject();
    mesh->ClearAllRenderDirty();
    const int32_t rebuilds = mesh->GetRebuildRequestCount();
    set->SetKeyValue(Symbol("Render Global Scale"), 2.0f);
    PropertySet::FlushPendingCallbacks();
    EXPECT_EQ(mesh->mRenderDirty, 0x11u);
    EXPECT_EQ(mesh->GetRebuildRequestCount() - rebuilds, 2);
    EXPECT_EQ(mesh->mCombinedScale.x, 2.0f);
    mesh->ClearAllRenderDirty();
    Map<String, String> overrides;
    overrides[String("Cobblestone")] = String("moss.d3dtx");
    set->SetKeyValue(Symbol("Render Texture Overrides"), overrides);
    PropertySet::FlushPendingCallbacks();
    EXPECT_EQ(mesh->mRenderDirty, 0x100u);
    EXPECT_EQ(mesh->mMaterialOverrides.mTexturesByName.count(Symbol("Cobblestone")), 1u);
    mesh->ApplyPendingTextureOverrides();
    EXPECT_EQ(mesh->mRenderDirty, 0u) << "the materials took the overrides";
    // Nothing else changed: the next frame's build returns at once.
    EXPECT_TRUE(mesh->BuildRenderData(nullptr));
    EXPECT_EQ(&*mesh->mMeshInstanceList[0], &instance);
}

// The crate rendered into a frame of one camera view with the G-buffer and
// main passes: its programs are selected from the archive materials' passes
// and, with the engine package's Mesh "Main" programs of both materials in
// the cache, every batch records its main draw with its program. The
// opaque cobblestone takes the deferred path: its G-buffer program lays its
// depth in the G-buffer pass before its main draw; the blended lantern glass
// has none. Without the package nothing is recorded at all.
// The mesh module answers the scene's cameras with an agent's first mesh's
// bounds once that mesh is loaded.
TEST_F(MeshObjectEndToEnd, TheCamerasFacingAnAgentSeeItsFirstMeshsBounds) {
    SceneCameras::MeshBoundsLookup lookup = SceneCameras::GetMeshBoundsLookup();
    ASSERT_NE(lookup, nullptr) << "the mesh module's install registers it";
    BoundingBox bounds;
    EXPECT_FALSE(lookup(nullptr, bounds));
    RenderObject_Mesh* mesh = SetUpCrate("BoundedCrate", "class_crate.prop");
    ASSERT_NE(mesh, nullptr);
    ASSERT_TRUE(lookup(mAgent.get(), bounds));
    const BoundingBox& crate = mesh->mMeshInstanceList[0]->mBoundingBox;
    EXPECT_EQ(bounds.mMin, crate.mMin);
    EXPECT_EQ(bounds.mMax, crate.mMax);
    EXPECT_LT(bounds.mMin.x, bounds.mMax.x) << "the crate has a size";
}

TEST_F(MeshObjectEndToEnd, TheDemoCrateRecordsItsDrawsIntoTheViewsPasses) {
    RenderObject_Mesh* mesh = SetUpCrate("CrateDrawn", "class_crate_draw.prop");
    ASSERT_TRUE(mAgent);
    ASSERT_NE(mesh, nullptr);
    // The archive's mesh materials inherit "Material - Visible" from the
    // mesh material module set: every instance is visible as it is made.
    ASSERT_FALSE(mesh->mMaterialInstances.empty());
    for (K7MaterialInstance& material : mesh->mMaterialInstances)
        EXPECT_NE(material.mFlags & eMaterialInstance_Visible, 0u);

    EXPECT_EQ(RenderOneFrame(mesh, 3), 0u) << "no package: no program, no draw";
    EXPECT_NE(mesh->mPassMask & 1u, 0u) << "the materials' Main pass was selected";

    // The cache reads the package through the stream for as long as it lives.
    std::ifstream in(QV_ENGINE_SHADER_PACKAGE, std::ios::binary);
    static std::vector<uint8_t> package;
    package.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    ASSERT_FALSE(package.empty()) << QV_ENGINE_SHADER_PACKAGE;
    Ptr<DataStream> stream = DataStreamFactory::CreateBufferStream(ResourceAddress(Symbol("engine.k7fxpack")),
                                                                   package.data(), package.size());
    ASSERT_TRUE(K7EffectCache::Get()->LoadShaderPackage(stream, "engine"));
    mesh->SetRenderDirty(0x20, 0);  // the programs chosen again, now from the package
    // The programs are still being made while the frame is recorded (held
    // back here): the draws take them as they are, and the frame does not
    // wait for them; a draw whose program is not made yet is skipped when the
    // frame is submitted.
    std::set<uint64_t> keys;
    std::set<K7EffectCacheProgram*> programs;
    ASSERT_TRUE(JobScheduler::PauseQueue(eJobQueue_Default));
    const uint32_t draws = RenderOneFrame(mesh, 4, [&](const GFXDrawCall& d) {
        EXPECT_NE(d.mpProgram, nullptr);
        if (!d.mpProgram) return;
        keys.insert(d.mpProgram->mpEffect->mUserValue);
        programs.insert(d.mpProgram);
    });
    for (K7EffectCacheProgram* p : programs)
        EXPECT_NE(p->mState.load(), eProgramState_Created);
    JobScheduler::ResumeQueue(eJobQueue_Default);
    EXPECT_EQ(mJobDependencies, 0) << "no draw holds the frame";
    EXPECT_GT(draws, 0u);
    EXPECT_GT(mDrawsByPass[1], 0u) << "the cobblestone's G-buffer draw: the opaque mesh's deferred path";
    EXPECT_GT(mDrawsByPass[6], 0u) << "the cobblestone in Main_Opaque";
    EXPECT_GT(mDrawsByPass[10], 0u) << "the lantern glass in Main_Alpha";
    EXPECT_EQ(keys, (std::set<uint64_t>{0x5a1d000000000200ull, 0x5a1d000000000202ull, 0x1a47000000000200ull}))
        << "the cobblestone's Main and GBuffer programs and the lantern glass's Main program at Mid";
}

TEST_F(MeshObjectEndToEnd, TheDemoCrateObjectIsWalkedThroughItsDescriptionAndItsHandlesCollected) {
    RenderObject_Mesh* mesh = SetUpCrate("WalkedCrate", "class_crate.prop");
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->mMeshInstanceList.size(), 1u);
    MetaClassDescription* d = GetMetaClassDescription<RenderObject_Mesh>();

    // Every member, the light-group array both times, compares equal to itself
    // through its type, and the object as a whole too.
    int32_t members = 0, lightGroupVisits = 0;
    for (MetaMemberDescription* m = d->mFirstMember; m; m = m->mNextMember, ++members) {
        SCOPED_TRACE(m->mName);
        ASSERT_NE(m->mMemberType, nullptr);
        EXPECT_TRUE(m->mMemberType->IsRegistered());
        if (std::string(m->mName) == "mLightGroupInstances") ++lightGroupVisits;
        if (m->mFlags & 0x10) continue;
        void* field = reinterpret_cast<char*>(mesh) + m->mOffset;
        EquivalenceRequest same{false, field};
        EXPECT_EQ(Meta::PerformOperation(field, m->mMemberType, nullptr, MetaOperation_Equivalence, &same),
                  eMetaOp_Succeed);
        EXPECT_TRUE(same.mbEqual);
    }
    EXPECT_EQ(members, 51);
    EXPECT_EQ(lightGroupVisits, 2);

    // The object's handle walk records the crate and what it names.
    const HandleCollector::MeshType saved = HandleCollector::GetMeshType();
    D3DMesh::RegisterWithHandleCollector();
    HandleCollector walk;
    walk.mFlags = HandleCollector::eRecord_Meshes;
    EXPECT_EQ(Meta::PerformOperation(mesh, d, nullptr, MetaOperation_CollectHandles, &walk), eMetaOp_Succeed);
    EXPECT_NE(walk.FindEntry(Symbol("crate.d3dmesh")), nullptr);

    // A stored copy of the live instance walks through the instance's
    // description to the same mesh.
    mesh->mStoredMeshInstances.PushBack(*mesh->mMeshInstanceList[0]);
    HandleCollector copyWalk;
    copyWalk.mFlags = HandleCollector::eRecord_Meshes;
    copyWalk.WalkObject(&mesh->mStoredMeshInstances, GetMetaClassDescription<DCArray<RenderObject_Mesh::MeshInstance>>());
    EXPECT_NE(copyWalk.FindEntry(Symbol("crate.d3dmesh")), nullptr);
    EXPECT_EQ(mesh->mStoredMeshInstances[0].mhD3DMesh, Crate());
    EXPECT_FALSE(mesh->mStoredMeshInstances[0].mbPrepared);
    mesh->mStoredMeshInstances.Clear();
    HandleCollector::SetMeshType(saved);
}
