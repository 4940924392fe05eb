// Test support for scenes of the demo's meshes on the null device: the
// demo's archive mounted beside a folder holding "module_renderable.prop" as
// the module's writer leaves it, the material tables, the render
// configuration at quality 1 and a fresh effect cache; agents whose class set
// inherits the module file and names the demo's crate as their "D3D Mesh" are
// set up through the agent modules as a scene's opening sets up its agents,
// and their mesh objects render into a frame of one camera view.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/jobtest.h"
#include "gameengine/app/prefs/propertyfiles.h"
#include "gameengine/core/base/asyncheap.h"
#include "gameengine/core/base/linearheap.h"
#include "gameengine/core/handles/resourceaddress.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/render/gfx/effects/k7effectcache.h"
#include "gameengine/render/gfx/k7effectparametertable.h"
#include "gameengine/render/gfx/k7gfxbufferpool.h"
#include "gameengine/render/gfx/k7renderstateblock.h"
#include "gameengine/render/gfx/renderconfig.h"
#include "gameengine/render/gfx/renderframe.h"
#include "gameengine/render/gfx/renderframeviews.h"
#include "gameengine/render/renderobjects/rendermesh.h"
#include "gameengine/render/gfx/rendertargets.h"
#include "gameengine/render/gfx/renderview.h"
#include "gameengine/render/pipeline/scenepipeline.h"
#include "gameengine/resource/tree/resourcedirectory.h"
#include "gameengine/resource/tree/resourcelocation.h"
#include "gameengine/resource/archives/resourcelocationqvarchive.h"
#include "gameengine/scene/world/agents/agent.h"
#include "gameengine/scene/world/agents/agentmodules.h"
#include "gameengine/scene/world/scenes/scene.h"
#include "render/materialtest.h"
#include "render/rendertest.h"
#include "stream/resourcetest.h"
#include "support/unloadeverything.h"

namespace demomeshtest {

class DemoMeshTest : public rendertest::BackendTest {
protected:
    DemoMeshTest() : BackendTest(rendertest::Device::Null) {}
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
        mArchive = rendertest::MountDemoArchive(QV_DEMO_DATA, &mDemo);
        ASSERT_TRUE(mArchive) << QV_DEMO_DATA << "/demo.qvarch2";
        AgentModules::Initialize();
        RenderObject_Mesh::Install();
    }
    void TearDown() override {
        RemoveAgent();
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

    // The agent `agent` of the scene, its class set "<classFile>" the
    // module file's child naming the crate, set up through the agent
    // modules; its mesh object (null when it got none).
    RenderObject_Mesh* SetUpCrate(const char* agent, const char* classFile) {
        return SetUpMesh(agent, classFile, Crate());
    }
    // The same with another of the archive's meshes.
    RenderObject_Mesh* SetUpMesh(const char* agent, const char* classFile, const Handle<D3DMesh>& mesh) {
        auto* cls = new PropertySet();
        cls->AddParent(AgentModules::GetModuleHandle(RenderObject_Mesh::kModuleFile));
        cls->SetKeyValue(Symbol("D3D Mesh"), mesh);
        return SetUpAgent(agent, materialtest::Named(classFile, cls));
    }
    // The agent of the scene whose set inherits the class set (one of the
    // archive's, say), set up through the agent modules; its mesh object.
    RenderObject_Mesh* SetUpAgent(const char* agent, const Handle<PropertySet>& classHandle) {
        Agent::CreateAgentAndNode(mAgent, String(agent), mScene.get(), false);
        if (!mAgent) return nullptr;
        auto* props = new PropertySet();
        props->AddParent(classHandle);
        mAgent->mhAgentProps = materialtest::Named((std::string(agent) + ".prop").c_str(), props);
        Ptr<Agent> setUp = mAgent;
        AgentModules::SetupAll(setUp);
        return RenderObject_Mesh::FindForAgent(mAgent.get());
    }
    static Handle<D3DMesh> Crate() { return Mesh("crate.d3dmesh"); }
    static Handle<D3DMesh> Mesh(const char* name) {
        return Handle<D3DMesh>(ResourceAddress(Symbol(name)), GetMetaClassDescription<D3DMesh>());
    }
    // The agent and its objects gone, as when its scene closes.
    void RemoveAgent() {
        if (!mAgent) return;
        if (Node* node = mAgent->GetNode()) node->ClearObjData();
        delete mAgent.get();
        mAgent = nullptr;
    }

    // The mesh rendered into a frame of one camera view with the G-buffer and
    // main passes (ids 1, 6, 10 and 13), or the passes given; `seen` is shown
    // each draw recorded there before the frame goes. The number of draws
    // (mDrawsByPass: each pass's; mJobDependencies: the jobs the frame waits
    // for).
    uint32_t RenderOneFrame(RenderObject_Mesh* mesh, uint32_t frameNumber,
                            const std::function<void(const GFXDrawCall&)>& seen = {},
                            std::vector<int32_t> passes = {std::begin(kPasses), std::end(kPasses)}) {
        LinearHeap heap(0x400000);
        K7GFXBufferPoolContext pool;
        uint32_t draws = 0;
        {
            RenderFrame frame(&heap, &pool, frameNumber, 0);
            RenderFrameViews views(&heap, frameNumber, &frame, &pool);
            views.Begin();
            RenderViewParams params;
            params.mbExecute = 0;
            params.mpCamera = mpViewCamera;
            RenderView* view = views.AddView(views.AddEmptyScene(), params);
            EXPECT_NE(view, nullptr);
            if (!view) return 0;
            for (int32_t id : passes) {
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
            mJobDependencies = frame.GetCount(RenderFrame::eList_JobDependencies);
            mDrawsByPass.clear();
            for (int32_t id : passes)
                if (RenderPass* pass = view->GetPass(id)) {
                    draws += pass->mDrawCount;
                    mDrawsByPass[id] = pass->mDrawCount;
                    for (const GFXDrawCall* d = pass->mpDraws; d && seen; d = d->mpNext) seen(*d);
                }
            views.Release();
        }
        K7GFXBufferPool::ReturnToPool(&pool);
        return draws;
    }
    static constexpr int32_t kPasses[] = {1, 6, 10, 13};
    std::map<int32_t, uint32_t> mDrawsByPass;
    int32_t mJobDependencies = 0;
    // The view's camera (none: the object is at depth 0 in it).
    Camera* mpViewCamera = nullptr;

    jobtest::ScopedScheduler mScheduler{2, 2};
    bool mbOwnAsyncHeap = false;
    restest::TempFolder mFolder;
    Ptr<ResourceConcreteLocation> mModules, mDemo, mArchive;
    std::unique_ptr<propset_test::HandleTableScope> mTable;
    std::unique_ptr<Scene> mScene = std::make_unique<Scene>();
    Ptr<Agent> mAgent;
};

}  // namespace demomeshtest
