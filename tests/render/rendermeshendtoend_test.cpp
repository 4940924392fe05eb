// The mesh render object end to end: the demo's archive is mounted beside a
// folder holding "module_renderable.prop" as the module's writer leaves it;
// an agent whose class set inherits the module file and names the demo's
// crate as its "D3D Mesh" is set up through the agent modules as a scene's
// opening sets up its agents: it gets its mesh object, whose draw data
// holds the crate's instance, its level and batch groups and the material
// instances of the archive's materials; key changes then set their bits.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/jobtest.h"
#include "gameengine/app/propertyfiles.h"
#include "gameengine/core/asyncheap.h"
#include "gameengine/core/resourceaddress.h"
#include "gameengine/core/linearheap.h"
#include "gameengine/core/thread.h"
#include "gameengine/render/k7effectcache.h"
#include "gameengine/render/k7effectparametertable.h"
#include "gameengine/render/k7gfxbufferpool.h"
#include "gameengine/render/k7renderstateblock.h"
#include "gameengine/render/renderconfig.h"
#include "gameengine/render/renderframe.h"
#include "gameengine/render/renderframeviews.h"
#include "gameengine/render/renderobjects/rendermesh.h"
#include "gameengine/render/rendertargets.h"
#include "gameengine/render/renderview.h"
#include "gameengine/render/scenepipeline.h"
#include "gameengine/resource/resourcedirectory.h"
#include "gameengine/resource/resourcelocation.h"
#include "gameengine/resource/resourcelocationqvarchive.h"
#include "gameengine/scene/agent.h"
#include "gameengine/scene/agentmodules.h"
#include "gameengine/scene/scene.h"
#include "render/materialtest.h"
#include "render/rendertest.h"
#include "stream/resourcetest.h"
#include "support/unloadeverything.h"

namespace rendermeshendtoend_test {

class MeshObjectEndToEnd : public rendertest::BackendTest {
protected:
    MeshObjectEndToEnd() : BackendTest(rendertest::Device::Null) {}
    void SetUp() override {
        BackendTest::SetUp();
        restest::InitializeMemory();
        ::Thread::InitMainThread();
        InitializeAddressInterning();
        ResourceCreateRootLocation();
        Meta::InstallAreaCatalogues();
        Meta::RegisterEngineTypes();
        mTable = std::make_unique<propset_test::HandleTableScope>();
        InitializeMaterialTables();
        rendertest::FreshEffectCache();
        mbOwnAsyncHeap = !AsyncHeap::Exists();
        if (mbOwnAsyncHeap) {
            ASSERT_TRUE(AsyncHeap::Create());
        }
        ASSERT_TRUE(mScheduler.ok);
        DeclareParameterBuffers();
        K7RenderStateBlock::InitializeFieldTable();
        K7SamplerStateBlock::InitializeFieldTable();
        RenderConfig::Initialize();
        RenderConfig::SetQualityLevel(1);
        mModules = ResourceConcreteLocation_Directory::CreateForPath(Symbol("<Modules>/"), mFolder.Folder(), false);
        ResourceGetRootLocation()->AddChild(Symbol("modules"), 0, mModules.get());
        for (const char* parent : {"module_chorecorder.prop", "module_enlighten.prop"}) {
            PropertySet empty;
            PropertyFiles::WriteSet(mModules.get(), String(parent), empty);
        }
        RenderObject_Mesh::WriteDefaultFile(mModules.get());
        ResourceDirectory::RefreshAll();
        const std::string archive = std::string(QV_DEMO_DATA) + "/demo.qvarch2";
        mDemo = ResourceConcreteLocation_Directory::CreateForPath(Symbol("<Demo>/"), QV_DEMO_DATA, false);
        ASSERT_TRUE(mDemo);
        Ptr<DataStream> file = mDemo->OpenStream(Symbol("demo.qvarch2"), kResourceStreamRead, 0);
        ASSERT_TRUE(file) << archive;
        mArchive = ResourceLocation_QVArchive::Create(Symbol("<DemoArchive>/"), file, 0, ResourceAddress());
        ASSERT_TRUE(mArchive);
        ResourceGetRootLocation()->AddChild(Symbol("demo"), 0, mArchive.get());
        AgentModules::Initialize();
        RenderObject_Mesh::Install();
    }
    void TearDown() override {
        if (mAgent) {
            if (Node* node = mAgent->GetNode()) node->DeleteAllObjData();
            delete mAgent.get();
            mAgent = nullptr;
        }
        AgentModules::SetSetupRoutine("RenderObject_Mesh", nullptr);
        AgentModules::SetMeshServices(AgentModules::MeshServices());
        AgentModules::Shutdown();
        mScene.reset();
        mArchive.Clear();
        mDemo.Clear();
        mModules.Clear();
        PropertySet::FlushPendingCallbacks();
        testsupport::UnloadEverything();
        mTable.reset();
        ResourceShutdownLocations();
        RenderConfig::Shutdown();
        RenderTargets::Shutdown();
        K7EffectCache::Destroy();
        if (mbOwnAsyncHeap) AsyncHeap::Shutdown();
        BackendTest::TearDown();
    }

    jobtest::ScopedScheduler mScheduler{2, 2};
    bool mbOwnAsyncHeap = false;
    restest::TempFolder mFolder;
    Ptr<ResourceConcreteLocation> mModules, mDemo, mArchive;
    std::unique_ptr<propset_test::HandleTableScope> mTable;
    std::unique_ptr<Scene> mScene = std::make_unique<Scene>();
    Ptr<Agent> mAgent;
};

}  // namespace rendermeshendtoend_test

using namespace rendermeshendtoend_test;

TEST_F(MeshObjectEndToEnd, ADemoAgentGetsItsCrateDrawnWithTheArchiveMaterials) {
    // The class set: the module file as parent, the crate as its mesh.
    auto* cls = new PropertySet();
    cls->AddParent(AgentModules::GetModuleHandle(RenderObject_Mesh::kModuleFile));
    const Handle<D3DMesh> crate(ResourceAddress(Symbol("crate.d3dmesh")), GetMetaClassDescription<D3DMesh>());
    cls->SetKeyValue(Symbol("D3D Mesh"), crate);
    const Handle<PropertySet> classHandle = materialtest::Named("class_crate.prop", cls);
    Agent::CreateAgentAndNode(mAgent, String("Crate"), mScene.get(), false);
    ASSERT_TRUE(mAgent);
    auto* props = new PropertySet();
    props->AddParent(classHandle);
    mAgent->mhAgentProps = materialtest::Named("Crate.prop", props);

    Ptr<Agent> agent = mAgent;
    AgentModules::SetupAll(agent);
    RenderObject_Mesh* mesh = RenderObject_Mesh::FindForAgent(mAgent.get());
    ASSERT_NE(mesh, nullptr);
    EXPECT_TRUE(mesh->mbPreparedToDraw) << "prepared between the set-up phases";
    D3DMesh* loaded = crate.GetObject();
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(mesh->mMeshInstanceList.size(), 1u);
    const RenderObject_Mesh::MeshInstance& instance = *mesh->mMeshInstanceList[0];
    EXPECT_TRUE(instance.mbPrepared);
    EXPECT_EQ(instance.mhMesh, crate);
    ASSERT_EQ(int32_t(instance.mLODs.size()), loaded->mMeshData.mLODs.GetSize());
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
// and every batch records its draws. The pixels need the engine package's
// Mesh "Main" effect: while the package has none, the test stops there.
TEST_F(MeshObjectEndToEnd, TheDemoCrateRecordsItsDrawsIntoTheViewsPasses) {
    auto* cls = new PropertySet();
    cls->AddParent(AgentModules::GetModuleHandle(RenderObject_Mesh::kModuleFile));
    const Handle<D3DMesh> crate(ResourceAddress(Symbol("crate.d3dmesh")), GetMetaClassDescription<D3DMesh>());
    cls->SetKeyValue(Symbol("D3D Mesh"), crate);
    const Handle<PropertySet> classHandle = materialtest::Named("class_crate_draw.prop", cls);
    Agent::CreateAgentAndNode(mAgent, String("CrateDrawn"), mScene.get(), false);
    ASSERT_TRUE(mAgent);
    auto* props = new PropertySet();
    props->AddParent(classHandle);
    mAgent->mhAgentProps = materialtest::Named("CrateDrawn.prop", props);
    Ptr<Agent> agent = mAgent;
    AgentModules::SetupAll(agent);
    RenderObject_Mesh* mesh = RenderObject_Mesh::FindForAgent(mAgent.get());
    ASSERT_NE(mesh, nullptr);
    // The archive's mesh materials inherit "Material - Visible" from the
    // mesh material module set: every instance is visible as it is made.
    ASSERT_FALSE(mesh->mMaterialInstances.empty());
    for (K7MaterialInstance& material : mesh->mMaterialInstances)
        EXPECT_NE(material.mFlags & eMaterialInstance_Visible, 0u);

    LinearHeap heap(0x400000);
    K7GFXBufferPoolContext pool;
    uint32_t draws = 0;
    {
        RenderFrame frame(&heap, &pool, 3, 0);
        RenderFrameViews views(&heap, 3, &frame, &pool);
        views.Begin();
        RenderViewParams params;
        params.mbExecute = 0;
        RenderView* view = views.AddView(views.AddEmptyScene(), params);
        ASSERT_NE(view, nullptr);
        for (int32_t id : {1, 6, 10, 13}) {
            RenderPassParams p;
            p.mPassId = id;
            p.mbBackBuffer = 1;
            view->AddPass(p, nullptr);
            view->mPassMask |= uint64_t(1) << id;
        }
        RenderObjectListEntry entry;
        entry.mpObject = mesh;
        AppendObjectView(&entry.mViews, view, &heap);
        SceneRenderContext context;
        context.mpViews = &views;
        mesh->Render(&entry.mViews, &context);
        EXPECT_NE(mesh->mPassMask & 1u, 0u) << "the materials' Main pass was selected";
        for (int32_t id : {1, 6, 10, 13})
            if (RenderPass* pass = view->GetPass(id)) draws += pass->mDrawCount;
        views.Release();
    }
    K7GFXBufferPool::ReturnToPool(&pool);
    EXPECT_GT(draws, 0u);
    if (!K7EffectCache::Get()->GetProgramByType(nullptr, 0, 0, "Mesh"))
        GTEST_SKIP() << "the engine package has no Mesh \"Main\" effect yet: no pixels to read back";
}
