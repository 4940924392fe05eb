// Meshes on screen end to end, on the headless GL device: a demo scene (a
// camera and agents carrying the demo's meshes and materials from the demo
// archive, set up through the agent modules) rendered each engine frame
// through the renderer's RenderSceneFrame at Mid on the scene pipeline's
// simple path, handed to the render thread and presented; the back buffer
// read back shows the crate's cobblestone and lantern glass at sample
// points projected through the camera, and render-shot's writer keeps the
// pixels; the hero, the two-bone mesh d3dmesh-build makes with processor
// skinning data, is skinned in CPU mode and moves on screen between two
// frames as its body bone turns. A crate whose scene preloads its shaders has
// its programs started when its agent is set up and shows in its first frame;
// without preloading they start when it is first drawn. An agent of the
// plain text module shows "Hello" in the demo's default font, and one of the
// dialog text 2.0 module in Screen orientation does too.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "core/jobtest.h"
#include "gameengine/animation/ik/particleikskeleton.h"
#include "gameengine/animation/skeleton/skeletoninstance.h"
#include "gameengine/app/services/engineservices.h"
#include "gameengine/app/shell/window/gamewindow.h"
#include "gameengine/app/prefs/propertyfiles.h"
#include "gameengine/app/shell/platform/qvplatform.h"
#include "gameengine/app/tunables/tunables.h"
#include "gameengine/core/base/asyncheap.h"
#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/core/jobs/jobcallbacks.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/core/handles/resourceaddress.h"
#include "gameengine/meta/system/registration/metacatalogue.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/hosted/node.h"
#include "gameengine/render/post/antialiasing.h"
#include "gameengine/core/base/linearheap.h"
#include "gameengine/core/math/quaternion.h"
#include "gameengine/render/gfx/dx11/gfxplatformbuffer_dx11.h"
#include "gameengine/render/gfx/dx11/gfxplatformcontext_dx11.h"
#include "gameengine/render/gfx/k7gfxbuffer.h"
#include "gameengine/render/gfx/effects/k7effectcache.h"
#include "gameengine/render/gfx/k7effectparametergroup.h"
#include "gameengine/render/gfx/effects/k7effectfeatures.h"
#include "gameengine/render/gfx/k7texture.h"
#include "gameengine/render/lighting/environmentlight.h"
#include "gameengine/render/lights/lightinstance.h"
#include "gameengine/render/lighting/shadows/keylightshadows.h"
#include "gameengine/render/lighting/shadows/lightshadowpasses.h"
#include "gameengine/render/lighting/lightclustering.h"
#include "gameengine/render/lighting/lightmanager.h"
#include "gameengine/render/lighting/lightscene.h"
#include "gameengine/render/lighting/shadows/shadowatlas.h"
#include "gameengine/render/lighting/shadows/shadowcamera.h"
#include "gameengine/render/lighting/visiblelights.h"
#include "gameengine/render/materials/k7materialdata.h"
#include "gameengine/render/materials/k7materialinstance.h"
#include "gameengine/render/post/posteffectchain.h"
#include "gameengine/render/gfx/renderconfig.h"
#include "gameengine/render/engine/renderengine.h"
#include "gameengine/render/gfx/renderframeviews.h"
#include "gameengine/render/renderobjects/rendermesh.h"
#include "gameengine/render/renderobjects/rendermovie.h"
#include "gameengine/render/text/rendertext.h"
#include "gameengine/render/text/rendertext2.h"
#include "gameengine/render/gfx/renderview.h"
#include "gameengine/render/gfx/renderthread.h"
#include "gameengine/render/gfx/rendertargets.h"
#include "gameengine/render/gfx/rendertargettable.h"
#include "gameengine/render/draw/renderutility.h"
#include "gameengine/render/pipeline/scenepasses.h"
#include "gameengine/render/pipeline/scenepipeline.h"
#include "gameengine/render/text/font.h"
#include "gameengine/render/text/utilitytext.h"
#include "gameengine/render/text/glyphcache.h"
#include "gameengine/render/gfx/texturestreamqueue.h"
#include "gameengine/resource/tree/objcachemgr.h"
#include "gameengine/resource/tree/resourcedirectory.h"
#include "gameengine/resource/tree/resourcelocation.h"
#include "gameengine/resource/archives/resourcelocationqvarchive.h"
#include "gameengine/resource/tree/resourcepatchset.h"
#include "gameengine/scene/world/agents/agent.h"
#include "gameengine/scene/world/agents/agentmodules.h"
#include "gameengine/scene/world/cameras/camera.h"
#include "gameengine/scene/world/cameras/cameralayer.h"
#include "gameengine/scene/rendermodules/moviemodule.h"
#include "gameengine/scene/world/scenes/scene.h"
#include "gameengine/scene/world/settings/scenerender.h"
#include "gameengine/script/base/scripthooks.h"
#include "meta/propertysetfixture.h"
#include "render/materialtest.h"
#include "render/scenepipelinetest.h"
#include "render/rendertest.h"
#include "stream/resourcetest.h"
#include "support/glsession.h"
#include "support/teststream.h"
#include "support/unloadeverything.h"
#include "render/framestepstest.h"

namespace meshsceneendtoend_test {

constexpr int32_t kWidth = 160, kHeight = 90;  // the default aspect: no letterbox bars

// The frame counter skeletons and bounds jobs read: one engine frame each.
uint32_t gFrame = 0;
uint32_t FrameNumber() { return gFrame; }

// What the sRGB back buffer holds for a linear value.
int Encoded(float linear) {
    const float c = std::clamp(linear, 0.0f, 1.0f);
    const float s = c <= 0.0031308f ? 12.92f * c : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
    return int(s * 255.0f + 0.5f);
}

class MeshSceneEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        Memory::InitializeAllocators();
        ASSERT_TRUE(mScheduler.ok);
        // The areas' type catalogues before the engine types register.
        Meta::InstallAreaCatalogues();
        mpTable = std::make_unique<propset_test::HandleTableScope>();
        // The heap streamed textures are read through, the queue they are placed from.
        ASSERT_TRUE(mStreaming.Start());
        InitializeAddressInterning();
        ResourceCreateRootLocation();
        ResourceGetRootLocation()->Activate();
        mpShaders = rendertest::MountShaderFolder(QV_ENGINE_SHADER_PACKAGE);
        ASSERT_TRUE(mpShaders);
        // The mesh module's file as its writer leaves it, with the parents it names.
        mpModules =
            ResourceConcreteLocation_Directory::CreateForPath(Symbol("<Modules>/"), mFolder.Folder(), false);
        ASSERT_TRUE(mpModules);
        ResourceGetRootLocation()->AddChild(Symbol("modules"), 0, mpModules.get());
        for (const char* parent : {"module_chorecorder.prop", "module_enlighten.prop"}) {
            PropertySet empty;
            PropertyFiles::WriteSet(mpModules.get(), String(parent), empty);
        }
        RenderObject_Mesh::WriteDefaultFile(mpModules.get());
        ResourceDirectory::RefreshAll();
        mpArchive = rendertest::MountDemoArchive(QV_DEMO_DATA, &mpDemo);
        ASSERT_TRUE(mpArchive) << QV_DEMO_DATA << "/demo.qvarch2";

        // The simple path at Mid; the scene has no after effects.
        mpRenderer = rendertest::StartSceneRenderer();
        ASSERT_NE(mpRenderer, nullptr) << ::testing::PrintToString(mLog.Lines());
        mbStarted = true;
        AgentModules::Initialize();
        // The scene's side of its lighting, as the scene engine installs it:
        // without it the scene made a light manager (the render engine's
        // part) that its close could not let go.
        SceneRender::Install();
        RenderObject_Mesh::Install();
        SkeletonInstance::Install();
        ParticleIKSkeleton::Install();
        ScriptHooks::SetFrameNumberSource(&FrameNumber);
        // Each engine frame launches the bounds jobs of its own number (the
        // game loop's counter does not run here).
        MeshDrawHooks hooks;
        hooks.mpLaunchBoundsJob = [](RenderObject_Mesh* mesh, RenderObjectJobList*, bool cull) {
            mesh->LaunchBoundsJobInFrame(cull, false, nullptr, gFrame);
        };
        RenderObject_Mesh::SetDrawHooks(hooks);

        mpScene = std::make_unique<Scene>();
        mpScene->mbActive = true;
        mpScene->mSettings.mbAfterEffectsEnabled = false;
        Scene::GetSceneList().AddTail(mpScene.get());
        mCamera.SetNearClip(0.5f);
        mCamera.SetFarClip(50.0f);
        mCamera.SetHFOV(60.0f);
        SceneCameras::PushCameraLayer(mpScene.get(), String("demo"), nullptr)->SetCamera(&mCamera);
    }
    void TearDown() override {
        // Every pooled buffer the frames took (light grids, bins, masks,
        // cascade words, shadow instance lists) named how it is filled.
        EXPECT_EQ(mLog.Count("taken with no access mode"), 0) << ::testing::PrintToString(mLog.Lines());
        RenderObject_Mesh::SetDrawHooks(MeshDrawHooks());
        ScriptHooks::SetFrameNumberSource(nullptr);
        if (mbStarted) {
            // The mesh objects and the meshes' buffers go with the device held.
            mpRenderer->AcquireDevice();
            for (Ptr<Agent>& agent : mAgents) {
                if (Node* node = agent->GetNode()) node->ClearObjData();
                delete agent.get();
            }
            mAgents.clear();
            Scene::GetSceneList().Remove(mpScene.get());
            SceneCameras::DeleteCameraLayers(mpScene.get());
            SceneCameras::Shutdown();
            mpScene.reset();
            AgentModules::SetSetupRoutine("RenderObject_Mesh", nullptr);
            AgentModules::SetSetupRoutine("SkeletonInstance", nullptr);
            AgentModules::SetMeshServices(AgentModules::MeshServices());
            AgentModules::Shutdown();
            PropertySet::FlushPendingCallbacks();
            RenderUtility::Shutdown();
            gRenderStamp.fetch_add(1, std::memory_order_relaxed);
            testsupport::UnloadEverything();
            RenderThread::ReleaseDevice();
            RenderEngine::StopStandalone();
        }
        RenderEngine::SetFrameRecorder(nullptr, nullptr);
        RenderEngine::SetSkippedFrameRecorder(nullptr);
        Tunables::gAntialiasType.RestoreDefault();
        mpArchive = nullptr;
        mpDemo = nullptr;
        mpModules = nullptr;
        mpShaders = nullptr;
        ResourcePatchSet::DestroyAll();
        ResourceShutdownLocations();
        mpTable.reset();
        TextureStreamQueue::Clear();
        mStreaming.Stop();
    }

    // An agent of the scene whose set inherits the class set, set up through
    // the agent modules as a scene's opening sets up its agents, at `at`.
    Agent* AddAgent(const char* name, const Handle<PropertySet>& classSet, const Vector3& at) {
        Ptr<Agent> agent;
        Agent::CreateAgentAndNode(agent, String(name), mpScene.get(), false);
        if (!agent) return nullptr;
        auto* props = new PropertySet();
        props->AddParent(classSet);
        agent->mhAgentProps = materialtest::Named((std::string(name) + ".prop").c_str(), props);
        Transform t;
        t.mTrans = at;
        agent->GetNode()->SetLocalTransform(t);
        AgentModules::SetupAll(agent);
        mAgents.push_back(agent);
        return agent.get();
    }
    // The crate's class set: the mesh module's file and the crate.
    Handle<PropertySet> CrateClass() {
        auto* cls = new PropertySet();
        cls->AddParent(AgentModules::GetModuleHandle(RenderObject_Mesh::kModuleFile));
        cls->SetKeyValue(Symbol("D3D Mesh"), Handle<D3DMesh>(ResourceAddress(Symbol("crate.d3dmesh")),
                                                             GetMetaClassDescription<D3DMesh>()));
        return materialtest::Named("class_crate_scene.prop", cls);
    }

    // One engine frame: rendered and presented, its job callbacks run (the
    // streamed textures placed), then read back.
    void EngineFrame() {
        ++gFrame;
        ASSERT_TRUE(mpRenderer->RenderSceneFrame());
        // The main thread's queue only: the render thread runs queue 1, which
        // places streamed texture regions on the device it holds.
        JobCallbackQueues::Dispatch(0);
        int32_t width = 0, height = 0;
        ASSERT_TRUE(RenderEngine::ReadBackBuffer(&mPixels, &width, &height));
        ASSERT_EQ(width, kWidth);
        ASSERT_EQ(height, kHeight);
    }
    // Frames until the point shows something other than the background (the
    // programs made, the textures streamed), then one more.
    void FramesUntilShown(const Vector3& point) {
        const rendertest::ShownWait wait = rendertest::FramesUntilShown(
            [this] {
                EngineFrame();
                return !HasFatalFailure();
            },
            [&] { return !IsBackground(At(point)); });
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(wait.mShown) << "nothing drew there: " << wait.Describe();
        ASSERT_NO_FATAL_FAILURE(EngineFrame());
    }
    // The back buffer's pixel where the camera sees the world point.
    rendertest::Rgba8 At(const Vector3& world) {
        const Matrix4 vp = mCamera.GetViewMatrix() * mCamera.GetProjectionMatrix();
        float c[4];
        for (int j = 0; j < 4; ++j)
            c[j] = world.x * vp.m[0][j] + world.y * vp.m[1][j] + world.z * vp.m[2][j] + vp.m[3][j];
        const int x = std::clamp(int((c[0] / c[3] * 0.5f + 0.5f) * kWidth), 0, kWidth - 1);
        const int y = std::clamp(int((0.5f - c[1] / c[3] * 0.5f) * kHeight), 0, kHeight - 1);
        const uint8_t* p = &mPixels[(size_t(y) * kWidth + size_t(x)) * 4];
        return rendertest::Rgba8{p[0], p[1], p[2], p[3]};
    }
    // The programs of the effect cache that the mesh's preloads name at the
    // current quality (those the package does not hold are not there).
    static std::vector<K7EffectCacheProgram*> PreloadedPrograms(const char* meshName) {
        std::vector<K7EffectCacheProgram*> programs;
        K7EffectCache* cache = K7EffectCache::Get();
        const Handle<D3DMesh> mesh(ResourceAddress(Symbol(meshName)), GetMetaClassDescription<D3DMesh>());
        const D3DMesh* loaded = mesh.GetObject();
        if (!cache || !loaded) return programs;
        const int32_t quality = MapQualityToEffectQuality(RenderConfig::GetQualityLevel());
        for (const K7MeshEffectPreload& record : loaded->mMeshData.mMeshPreload) {
            if (record.mEffectQuality != quality) continue;
            for (const K7MeshEffectPreloadEntry& entry : record.mEntries)
                for (const K7MeshEffectPreloadDynamicFeatures& variant : entry.mDynamicEffectFeatures) {
                    const K7EffectStaticFeatures features{
                        {entry.mStaticEffectFeatures.mWords[0], entry.mStaticEffectFeatures.mWords[1]}};
                    K7EffectCacheEffect* effect =
                        cache->FindEffect(int32_t(entry.mEffectType), features, entry.mMaterialCRC, -1);
                    K7EffectCacheProgram* program =
                        effect ? cache->FindProgram(effect, variant.mDynamicFeatures.mWords[0], true)
                               : nullptr;
                    if (program) programs.push_back(program);
                }
        }
        return programs;
    }
    // The cleared back buffer (its alpha is not shown: render-shot writes opaque images).
    static bool IsBackground(const rendertest::Rgba8& p) { return rendertest::Near(p, 0, 0, 0, p.a); }
    int32_t CountShown() const {
        int32_t n = 0;
        for (size_t i = 0; i + 3 < mPixels.size(); i += 4)
            n += mPixels[i] != 0 || mPixels[i + 1] != 0 || mPixels[i + 2] != 0;
        return n;
    }

    // A "Directional scene shadows" light agent "Sun" (the light module's
    // file as the engine writes it), 10 up and 10 before the origin, shining
    // down and away from the camera at 45 degrees; null when it is not made.
    static constexpr float kSunAngle = 0.7853982f;
    Agent* AddSceneShadowsSun() {
        LightInstance::CreateDefaultPropFile(mpModules.get());
        ResourceDirectory::RefreshAll();
        AgentModules::SetSetupRoutine("LightInstance", &LightInstance::SetupAgent);
        auto* lightClass = new PropertySet();
        lightClass->AddParent(AgentModules::GetModuleHandle(LightInstance::kModuleFile));
        LightType type;
        type.mLightType = 9;  // "Directional scene shadows"
        lightClass->SetKeyValue(Symbol("Light Type"), type);
        Agent* sun = AddAgent("Sun", materialtest::Named("class_sun_scene.prop", lightClass), Vector3(0, 10, -10));
        if (!sun) return nullptr;
        sun->GetNode()->SetLocalTransform(
            Transform(Quaternion::FromAxisAngle(Vector3(1, 0, 0), kSunAngle), Vector3(0.0f, 10.0f, -10.0f)));
        LightInstance* light = LightInstance::FindForAgent(sun);
        PropertySet::FlushPendingCallbacks();
        return light && light->type.mLightType == 9 ? sun : nullptr;
    }
    void TurnOn(Agent* light, bool on) {
        light->mhAgentProps.GetObject()->SetKeyValue(Symbol("Light Turned On"), on);
        PropertySet::FlushPendingCallbacks();
    }

    // The shadowed spot light over the two crates (below).
    void SpotLightsShadowMapIsDrawnIntoItsAtlasBlockKeptAndRedrawn();
    // A level of the fragment rule's table (below): its quality level and
    // whether the scene is drawn through its full pipeline.
    struct RuleLevel {
        const char* mName;
        int32_t mLevel;
        bool mbFullPipeline;
    };
    void APointNoLocalLightReachesIsDarkAtEveryLevel(const std::vector<RuleLevel>& levels);

    rendertest::DisplayPrefs mPrefs{true, float(kWidth), float(kHeight)};
    jobtest::ScopedScheduler mScheduler{2, 2};
    rendertest::RenderLogCapture mLog;
    std::unique_ptr<propset_test::HandleTableScope> mpTable;
    rendertest::StreamingQueues mStreaming;
    restest::TempFolder mFolder;
    Ptr<ResourceConcreteLocation> mpShaders, mpModules, mpDemo, mpArchive;
    EngineRenderer* mpRenderer = nullptr;
    bool mbStarted = false;
    std::unique_ptr<Scene> mpScene;  // counted pointers to scenes count nothing
    Camera mCamera;
    std::vector<Ptr<Agent>> mAgents;
    std::vector<uint8_t> mPixels;
};

}  // namespace meshsceneendtoend_test

using namespace meshsceneendtoend_test;

// The crate from a little above its front: its cobblestone front in the
// material's colour, its lantern-glass top blended at the colour's alpha
// over the cleared back buffer, which shows around it.
TEST_F(MeshSceneEndToEnd, TheCrateShowsItsMaterialsAtTheirPixels) {
    mCamera.SetPositionAndTarget(Vector3(0.0f, 3.0f, -6.0f), Vector3(0.0f, 0.0f, 0.0f));
    Agent* crate = AddAgent("Crate", CrateClass(), Vector3(0, 0, 0));
    ASSERT_NE(crate, nullptr);
    RenderObject_Mesh* mesh = RenderObject_Mesh::FindForAgent(crate);
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->mMaterialInstances.size(), 2u);
    ASSERT_NO_FATAL_FAILURE(FramesUntilShown(Vector3(0.0f, 0.0f, -1.0f)));

    // What the shaders read: the materials' main blocks (their colours) times
    // the object's diffuse colour (white), written linear into the sRGB buffer.
    const float* cobblestone = mesh->mMaterialInstances[0].mMainBlock.mpData;
    const float* glass = mesh->mMaterialInstances[1].mMainBlock.mpData;
    ASSERT_TRUE(cobblestone && glass);
    const rendertest::Rgba8 front = At(Vector3(0.0f, 0.0f, -1.0f));
    EXPECT_TRUE(rendertest::Near(front, Encoded(cobblestone[0]), Encoded(cobblestone[1]),
                                 Encoded(cobblestone[2]), front.a))
        << rendertest::Describe(front);
    const float alpha = glass[3];
    EXPECT_GT(alpha, 0.0f);
    EXPECT_LT(alpha, 1.0f);
    const rendertest::Rgba8 top = At(Vector3(0.0f, 1.0f, 0.0f));
    EXPECT_TRUE(rendertest::Near(top, Encoded(glass[0] * alpha), Encoded(glass[1] * alpha),
                                 Encoded(glass[2] * alpha), top.a, 3))
        << rendertest::Describe(top);
    for (const Vector3& beside :
         {Vector3(-3.0f, 0.0f, 0.0f), Vector3(3.0f, 0.0f, 0.0f), Vector3(0.0f, 3.0f, 0.0f)})
        EXPECT_TRUE(IsBackground(At(beside))) << beside.x << " " << beside.y;

    // The next frame shows the same; render-shot's writer keeps the pixels.
    const std::vector<uint8_t> before = mPixels;
    ASSERT_NO_FATAL_FAILURE(EngineFrame());
    EXPECT_EQ(mPixels, before);
    EXPECT_EQ(rendertest::ThroughRenderShotPng(mPixels, kWidth, kHeight), rendertest::Opaque(mPixels));
    EXPECT_EQ(mLog.Count("gpu:"), 0);
}

// The crate's lantern-glass top through the full pipeline at Mid with the
// glow on: its material's Glow pass writes the glow intensity, and the post
// glow spills its light past the crate's edge: pixels around the crate that
// the simple path's picture leaves at the background are lit.
TEST_F(MeshSceneEndToEnd, TheLanternGlassGlowsBeyondItsEdge) {
    mCamera.SetPositionAndTarget(Vector3(0.0f, 3.0f, -6.0f), Vector3(0.0f, 0.0f, 0.0f));
    Agent* crate = AddAgent("Crate", CrateClass(), Vector3(0, 0, 0));
    ASSERT_NE(crate, nullptr);
    ASSERT_NO_FATAL_FAILURE(FramesUntilShown(Vector3(0.0f, 0.0f, -1.0f)));
    const std::vector<uint8_t> plain = mPixels;
    const bool glowWas = RenderConfig::IsFeatureEnabled(1);
    RenderConfig::SetFeatureEnabled(1, true);
    mpScene->mSettings.mbAfterEffectsEnabled = true;
    ASSERT_NO_FATAL_FAILURE(FramesUntilShown(Vector3(0.0f, 0.0f, -1.0f)));
    const std::vector<uint8_t> glowing = mPixels;
    RenderConfig::SetFeatureEnabled(1, glowWas);
    ASSERT_EQ(plain.size(), glowing.size());
    int32_t lit = 0;
    for (size_t i = 0; i + 3 < plain.size(); i += 4) {
        if (!IsBackground(rendertest::Rgba8{plain[i], plain[i + 1], plain[i + 2], 255})) continue;
        lit += int(glowing[i]) + glowing[i + 1] + glowing[i + 2] > 24;
    }
    EXPECT_GT(lit, 20) << "background pixels lit by the glass's glow";
    EXPECT_TRUE(IsBackground(At(Vector3(-3.0f, 3.0f, 0.0f)))) << "far from the crate";
    EXPECT_EQ(mLog.Count("gpu:"), 0) << ::testing::PrintToString(mLog.Lines());
}

// The crate at Mid through the full pipeline, with the glow off and on: its
// cobblestone front shows as on the simple path. The alpha pass binds the
// scene targets anew after the copy resolve wrote the resolved target, and
// keeps what the opaque pass drew (it once cleared it, and only the glow's
// light spilling over the front made the crate seem to show); the low-res
// alpha buffer the quarter composite lays over the scene is cleared to
// transparent black even when no low-res mesh drew.
TEST_F(MeshSceneEndToEnd, AtMidTheFullPipelineShowsTheCrateWithTheGlowOffOrOn) {
    mCamera.SetPositionAndTarget(Vector3(0.0f, 3.0f, -6.0f), Vector3(0.0f, 0.0f, 0.0f));
    ASSERT_NE(AddAgent("Crate", CrateClass(), Vector3(0, 0, 0)), nullptr);
    const Vector3 front(0.0f, 0.0f, -1.0f);
    ASSERT_NO_FATAL_FAILURE(FramesUntilShown(front));
    const rendertest::Rgba8 simple = At(front);
    const bool glowWas = RenderConfig::IsFeatureEnabled(1);
    mpScene->mSettings.mbAfterEffectsEnabled = true;
    for (const bool glow : {false, true}) {
        SCOPED_TRACE(glow ? "glow on" : "glow off");
        RenderConfig::SetFeatureEnabled(1, glow);
        ASSERT_NO_FATAL_FAILURE(FramesUntilShown(front));
        EXPECT_TRUE(rendertest::Near(At(front), simple.r, simple.g, simple.b, At(front).a, 12))
            << rendertest::Describe(At(front)) << " against " << rendertest::Describe(simple);
    }
    RenderConfig::SetFeatureEnabled(1, glowWas);
    EXPECT_EQ(mLog.Count("gpu:"), 0) << ::testing::PrintToString(mLog.Lines());
}

namespace meshsceneendtoend_test {
std::vector<std::pair<int32_t, bool>>* gRecordedEntries = nullptr;
bool RecordEntry(RenderView* view, RenderTargetRegistry* registry, int32_t entry, const PostEffectParams& p) {
    const bool ok = PostEffectChain::Render(view, registry, entry, p);
    if (gRecordedEntries) gRecordedEntries->emplace_back(entry, ok);
    return ok;
}
}  // namespace meshsceneendtoend_test

// The demo crate at High through the full pipeline with the glow on, under
// SMAA and under TAA with the eight-sample jitter: every entry the frame
// builder hands the post-effect chain finds its program and records (the
// test walks them; SMAA's final pass among them), and the lantern glass
// lights background pixels that the simple path's picture leaves dark.
TEST_F(MeshSceneEndToEnd, AtHighWithSMAAOrTAAAndGlowEveryRecordedEntryFindsItsProgram) {
    const bool glowWas = RenderConfig::IsFeatureEnabled(1);
    // A fatal failure leaves neither the recorder nor its list behind: the
    // suites after this one render through the engine's frame steps.
    struct Restore {
        ~Restore() {
            gRecordedEntries = nullptr;
            framestepstest::Reset();
        }
    } restore;
    // The antialias type set at Mid first, so that the targets' set-up at High takes it.
    const auto antialias = [](int32_t type) {
        RenderConfig::SetQualityLevel(1);
        Tunables::gAntialiasType.mValue = EnumRenderAntialiasType(type);
        RenderConfig::SetQualityLevel(0);
    };
    Tunables::gTAAJitterType.mValue = EnumRenderTAAJitterType(eRenderTAAJitter_Hammersley8x);
    antialias(2);
    RenderConfig::SetFeatureEnabled(1, false);
    mCamera.SetPositionAndTarget(Vector3(0.0f, 3.0f, -6.0f), Vector3(0.0f, 0.0f, 0.0f));
    ASSERT_NE(AddAgent("Crate", CrateClass(), Vector3(0, 0, 0)), nullptr);
    ASSERT_NO_FATAL_FAILURE(FramesUntilShown(Vector3(0.0f, 0.0f, -1.0f)));
    const std::vector<uint8_t> plain = mPixels;

    RenderConfig::SetFeatureEnabled(1, true);
    mpScene->mSettings.mbAfterEffectsEnabled = true;
    for (int32_t type : {2, 9}) {
        SCOPED_TRACE("antialias type " + std::to_string(type));
        antialias(type);
        framestepstest::Runs services;
        services.mpRenderPostEffect = &RecordEntry;
        framestepstest::Set(services);
        std::vector<std::pair<int32_t, bool>> runs;
        gRecordedEntries = &runs;
        ASSERT_NO_FATAL_FAILURE(FramesUntilShown(Vector3(0.0f, 0.0f, -1.0f)));
        for (int32_t i = 0; i < 3; ++i) ASSERT_NO_FATAL_FAILURE(EngineFrame());
        gRecordedEntries = nullptr;
        framestepstest::Reset();
        EXPECT_FALSE(runs.empty());
        bool smaa = false;
        for (const auto& [entry, ok] : runs) {
            EXPECT_TRUE(ok) << "entry " << entry;
            smaa |= entry == 20;
        }
        EXPECT_EQ(smaa, type == 2) << "SMAA's final pass at High";
        int32_t lit = 0;
        for (size_t i = 0; i + 3 < plain.size(); i += 4) {
            if (!IsBackground(rendertest::Rgba8{plain[i], plain[i + 1], plain[i + 2], 255})) continue;
            lit += int(mPixels[i]) + mPixels[i + 1] + mPixels[i + 2] > 24;
        }
        EXPECT_GT(lit, 20) << "background pixels lit by the glass's glow";
    }
    framestepstest::Reset();
    RenderConfig::SetFeatureEnabled(1, glowWas);
    Tunables::gTAAJitterType.RestoreDefault();
    RenderConfig::SetQualityLevel(1);
    EXPECT_EQ(mLog.Count("post antialiasing:"), 0);
    EXPECT_EQ(mLog.Count("gpu:"), 0) << ::testing::PrintToString(mLog.Lines());
}

// The hero skinned in CPU mode (the simple path has no compute pass): with
// its body bone turned a quarter about z between two frames, its head
// leaves the pixels above its body for those beside where the body lay.
TEST_F(MeshSceneEndToEnd, TheSkinnedHeroMovesBetweenTwoFramesAsItsBoneTurns) {
    mCamera.SetWorldPosition(Vector3(0.0f, 0.5f, -5.0f));
    Agent* hero = AddAgent("Hero",
                           Handle<PropertySet>(ResourceAddress(Symbol("class_hero.prop")),
                                               GetMetaClassDescription<PropertySet>()),
                           Vector3(0, 0, 0));
    ASSERT_NE(hero, nullptr);
    RenderObject_Mesh* mesh = RenderObject_Mesh::FindForAgent(hero);
    SkeletonInstance* skeleton = SkeletonInstance::FindForAgent(hero);
    ASSERT_TRUE(mesh && skeleton);
    Node* body = skeleton->FindNode(Symbol("body"));
    ASSERT_NE(body, nullptr);
    // The head (1 to 1.5 up) stands above the body's bone at the origin.
    const Vector3 head(0.0f, 1.25f, 0.0f);
    const Vector3 turnedHead(-1.25f, 0.0f, 0.0f);
    ASSERT_NO_FATAL_FAILURE(FramesUntilShown(head));
    const RenderObject_Mesh::MeshInstance& instance = *mesh->mMeshInstanceList[0];
    const uint32_t skinned = instance.mSkinning.mFrameCounter;
    EXPECT_GT(skinned, 0u) << "skinned by the CPU job";
    EXPECT_TRUE(instance.mSkinning.mCPUOutput.mPositionBuffers[0]) << "into the CPU ring";

    EXPECT_TRUE(IsBackground(At(turnedHead)));
    const int32_t shown = CountShown();
    EXPECT_GT(shown, 0);

    Transform turned = body->mLocalXform;
    turned.mRot = Quaternion(0.0f, 0.0f, 0.70710677f, 0.70710677f) * turned.mRot;
    body->SetLocalTransform(turned);
    ASSERT_NO_FATAL_FAILURE(EngineFrame());
    EXPECT_GT(instance.mSkinning.mFrameCounter, skinned);
    EXPECT_TRUE(IsBackground(At(head))) << rendertest::Describe(At(head));
    EXPECT_FALSE(IsBackground(At(turnedHead)));
    EXPECT_NEAR(double(CountShown()), double(shown), double(shown) * 0.5) << "the same hero, lying";
    EXPECT_EQ(mLog.Count("gpu:"), 0);
}

// The hero at Mid, skinned on the CPU, seen from above one side, on the
// simple path and through the full pipeline, with its
// toon outline in an overriding red: the outline pass draws its hull pushed
// out along the skinned normals by the material's outline size (a plain
// float, 0.08) and away from the camera, so red pixels border its silhouette
// where the frame without the outline shows the background (its faces are
// flat, so the faces seen at a slant give the border), and the hero's front
// keeps its colours.
TEST_F(MeshSceneEndToEnd, TheHerosToonOutlineRingsItsSilhouette) {
    mCamera.SetPositionAndTarget(Vector3(3.0f, 2.5f, -4.0f), Vector3(0.0f, 0.75f, 0.0f));
    Agent* hero = AddAgent("Hero",
                           Handle<PropertySet>(ResourceAddress(Symbol("class_hero.prop")),
                                               GetMetaClassDescription<PropertySet>()),
                           Vector3(0, 0, 0));
    ASSERT_NE(hero, nullptr);
    RenderObject_Mesh* mesh = RenderObject_Mesh::FindForAgent(hero);
    ASSERT_NE(mesh, nullptr);
    PropertySet* props = hero->mhAgentProps.GetObject();
    const auto set = [&](bool outline) {
        props->SetKeyValue(kMeshKeyToonOutline, outline);
        props->SetKeyValue(kMeshKeyToonOutlineColor, Color{1.0f, 0.0f, 0.0f, 1.0f});
        props->SetKeyValue(kMeshKeyOverrideToonOutlineColor, true);
        PropertySet::FlushPendingCallbacks();
    };
    const Vector3 head(0.0f, 1.25f, 0.0f);
    // On the simple path, then through the full pipeline.
    for (const bool afterEffects : {false, true}) {
        SCOPED_TRACE(afterEffects ? "full pipeline" : "simple path");
        mpScene->mSettings.mbAfterEffectsEnabled = afterEffects;
        set(false);
        ASSERT_NO_FATAL_FAILURE(FramesUntilShown(head));
        const std::vector<uint8_t> plain = mPixels;
        set(true);
        ASSERT_TRUE(mesh->mbRenderToonOutline && mesh->mbOverrideToonOutlineColor);
        for (int32_t i = 0; i < 3; ++i) ASSERT_NO_FATAL_FAILURE(EngineFrame());
        int32_t ring = 0, changedInside = 0, inside = 0;
        for (size_t i = 0; i + 3 < plain.size(); i += 4) {
            const bool red = mPixels[i] > 200 && mPixels[i + 1] < 40 && mPixels[i + 2] < 40;
            if (IsBackground(rendertest::Rgba8{plain[i], plain[i + 1], plain[i + 2], 255})) {
                ring += red;
            } else {
                ++inside;
                changedInside += red;
            }
        }
        EXPECT_GT(ring, 20) << "red outline pixels around the hero";
        EXPECT_LT(changedInside, inside / 4) << "the hull stays behind the hero's front";
    }
    EXPECT_TRUE(IsBackground(At(Vector3(-3.0f, 3.0f, 0.0f)))) << "far from the hero";
    EXPECT_EQ(mLog.Count("gpu:"), 0) << ::testing::PrintToString(mLog.Lines());
}

// A demo agent showing "Hello" in the demo's default font: its class set
// inherits the plain text module "module_text.prop", its "Text Font" is
// "default.font" from the demo archive, a runtime font whose glyphs go into
// the glyph cache as the text is drawn. The frame's Main_Alpha pass holds the
// glyph draws, and the read-back back buffer shows text around the anchor
// (the agent's position) and nothing far from it.
namespace meshsceneendtoend_test {
std::atomic<int32_t> gAlphaDraws{0};
// Texts draw where a game window gives them a screen.
class TextWindow final : public GameWindow {
public:
    int32_t GetNumPointers() override { return 0; }
    void GetPointerPosition(int32_t& x, int32_t& y, int32_t) override { x = y = 0; }
};
// A class set of a text module showing "Hello" in the demo's default font.
PropertySet* HelloClass(const char* moduleFile) {
    auto* cls = new PropertySet();
    cls->AddParent(AgentModules::GetModuleHandle(moduleFile));
    cls->SetKeyValue(Symbol("Text String"), String("Hello"));
    cls->SetKeyValue(Symbol("Text Font"), Handle<Font>(ResourceAddress(Symbol(RenderUtility::kDefaultFontFile)),
                                                       GetMetaClassDescription<Font>()));
    return cls;
}
// Text pixels around the screen's centre (where the anchor projects), none
// at the far corners.
void ExpectTextAtTheCentreOnly(const std::vector<uint8_t>& pixels) {
    const auto lit = [&](int x0, int x1, int y0, int y1) {
        int n = 0;
        for (int y = std::max(y0, 0); y < std::min(y1, kHeight); ++y)
            for (int x = std::max(x0, 0); x < std::min(x1, kWidth); ++x)
                n += pixels[(size_t(y) * kWidth + size_t(x)) * 4] > 96;
        return n;
    };
    const int cx = kWidth / 2, cy = kHeight / 2;
    EXPECT_GT(lit(cx - 40, cx + 40, cy - 20, cy + 20), 15) << "text at the anchor";
    EXPECT_EQ(lit(0, 10, 0, 10) + lit(kWidth - 10, kWidth, kHeight - 10, kHeight), 0) << "none at the corners";
}
// The text's pixels around the anchor have its colour: the green of a
// yellow text as strong as its red (a coverage page sampled as colour would
// give red alone).
void ExpectYellowTextAtTheCentre(const std::vector<uint8_t>& pixels) {
    int64_t red = 0, green = 0, blue = 0;
    for (int y = kHeight / 2 - 20; y < kHeight / 2 + 20; ++y)
        for (int x = kWidth / 2 - 40; x < kWidth / 2 + 40; ++x) {
            const uint8_t* p = &pixels[(size_t(y) * kWidth + size_t(x)) * 4];
            if (p[0] <= 96) continue;
            red += p[0];
            green += p[1];
            blue += p[2];
        }
    ASSERT_GT(red, 0);
    EXPECT_GT(green, red * 8 / 10) << "red " << red << ", green " << green;
    EXPECT_LT(blue, red / 2) << "red " << red << ", blue " << blue;
}
bool CountAlphaDraws(RenderFrameViews* views, const RenderFrameViews::ExecuteArgs&, void*) {
    int32_t n = 0;
    for (RenderFrame::Record* r = views->GetViews().mpHead; r; r = r->mpNext)
        if (RenderPass* pass = static_cast<RenderView*>(r)->GetPass(eScenePass_Main_Alpha))
            for (GFXDrawCall* d = pass->mpDraws; d; d = d->mpNext)
                ++n;
    gAlphaDraws.fetch_add(n, std::memory_order_relaxed);
    return true;
}
}  // namespace meshsceneendtoend_test

TEST_F(MeshSceneEndToEnd, ADemoAgentsHelloShowsInTheDefaultFontAtItsAnchor) {
    TextWindow window;
    RenderObject_Text::Install();
    TextFonts::SetResolver(&Font::ResolveTextFont);
    RenderObject_Text::CreateDefaultPropFile(mpModules.get());
    ResourceDirectory::RefreshAll();
    mCamera.SetPositionAndTarget(Vector3(0.0f, 0.0f, -5.0f), Vector3(0.0f, 0.0f, 0.0f));
    const Handle<PropertySet> module = AgentModules::GetModuleHandle(RenderObject_Text::kModuleFile);
    ASSERT_NE(module.GetObject(), nullptr);
    const auto* noFont = module.GetObject()->GetKeyValue<Handle<Font>>(Symbol("Text Font"));
    ASSERT_NE(noFont, nullptr) << "the module's file holds the font key with the font's type";
    EXPECT_TRUE(noFont->IsEmpty());
    PropertySet* cls = HelloClass(RenderObject_Text::kModuleFile);
    cls->SetKeyValue(Symbol("Text Scale"), 4.0f);
    cls->SetKeyValue(Symbol("Text Color"), Color{1.0f, 1.0f, 0.1f, 1.0f});
    Agent* agent = AddAgent("Greeter", materialtest::Named("class_greeter.prop", cls), Vector3(0, 0, 0));
    ASSERT_NE(agent, nullptr);
    RenderObject_Text* text = RenderObject_Text::FindForAgent(agent);
    ASSERT_NE(text, nullptr) << "the text module set the object up";
    EXPECT_EQ(text->mTextValue, String("Hello"));

    RenderFrameViews::SetExecuteHook(&CountAlphaDraws, nullptr);
    gAlphaDraws = 0;
    for (int i = 0; i < 3; ++i)
        ASSERT_NO_FATAL_FAILURE(EngineFrame());
    RenderFrameViews::SetExecuteHook(nullptr, nullptr);

    // The font is the archive's runtime font, and its glyphs lie in the cache's first page.
    const Handle<Font> font(ResourceAddress(Symbol(RenderUtility::kDefaultFontFile)), GetMetaClassDescription<Font>());
    ASSERT_NE(font.GetObject(), nullptr) << "default.font loads from the demo archive";
    EXPECT_TRUE(font.GetObject()->mIsRuntime);
    EXPECT_TRUE(font.GetObject()->IsRuntimeReady());
    const Font::GlyphInfo* h = font.GetObject()->GetGlyph('H', 1.0f);
    EXPECT_EQ(h->mChannel, 1) << "placed in the glyph cache by the draw";
    ASSERT_NE(GlyphCache::Find(), nullptr);
    ASSERT_NE(GlyphCache::Find()->GetPage(0), nullptr);
    EXPECT_TRUE(GlyphCache::Find()->GetPage(0)->IsCreated()) << "the page went to the device";
    EXPECT_GT(gAlphaDraws.load(), 0) << "the glyph draws in Main_Alpha";
    // The same font is the render utility's default font, which the debug text draws in.
    EXPECT_EQ(RenderUtility::GetDefaultFont(nullptr), font.GetObject());
    RenderUtility::ReleaseTextures();
    EXPECT_EQ(RenderUtility::GetDefaultFont(nullptr), font.GetObject()) << "loaded again by name";

    ExpectTextAtTheCentreOnly(mPixels);
    ExpectYellowTextAtTheCentre(mPixels);
    EXPECT_EQ(mLog.Count("gpu:"), 0);
    if (Node* node = agent->GetNode()) node->ClearObjData();
    AgentModules::SetSetupRoutine("RenderObject_Text", nullptr);
    AgentModules::SetSetupRoutine("RenderObject_Text2", nullptr);
}

// A demo agent of the dialog text 2.0 module ("module_text2.prop") in Screen
// orientation showing "Hello" in the demo's default font through the markup
// layout and the text geometry: the scene's camera view is one that dialog
// texts draw in, the frame's Main_Alpha pass holds the glyph draws, and the
// read-back back buffer shows text around the anchor (the agent's position)
// and nothing far from it.
TEST_F(MeshSceneEndToEnd, ADemoAgentsDialogTextShowsInTheDefaultFontOnTheScreen) {
    TextWindow window;
    RenderObject_Text::Install();
    TextFonts::SetResolver(&Font::ResolveTextFont);
    RenderObject_Text2::CreateDefaultPropFile(mpModules.get());
    ResourceDirectory::RefreshAll();
    mCamera.SetPositionAndTarget(Vector3(0.0f, 0.0f, -5.0f), Vector3(0.0f, 0.0f, 0.0f));
    PropertySet* cls = HelloClass(RenderObject_Text2::kModuleFile);
    cls->SetKeyValue(Symbol("Text Orientation"), EnumTextOrientationType(0));
    cls->SetKeyValue(Symbol("Text Scale"), 4.0f);
    Agent* agent = AddAgent("Speaker", materialtest::Named("class_speaker.prop", cls), Vector3(0, 0, 0));
    ASSERT_NE(agent, nullptr);
    RenderObject_Text2* text = RenderObject_Text2::FindForAgent(agent);
    ASSERT_NE(text, nullptr) << "the dialog text module set the object up";
    EXPECT_EQ(text->mFlags & RenderObject_Text2::eFlag_OrientationMask, uint32_t(RenderObject_Text2::eFlag_Screen));
    EXPECT_EQ(text->mpLineBuilder->mText, String("Hello"));

    RenderFrameViews::SetExecuteHook(&CountAlphaDraws, nullptr);
    gAlphaDraws = 0;
    for (int i = 0; i < 3; ++i)
        ASSERT_NO_FATAL_FAILURE(EngineFrame());
    RenderFrameViews::SetExecuteHook(nullptr, nullptr);

    // One page of one line of five characters, laid out in the runtime font.
    EXPECT_EQ(text->GetNumPages(), 1);
    EXPECT_EQ(text->GetNumLines(), 1);
    EXPECT_EQ(text->mpLineBuilder->GetTotalChars(), 5);
    const Handle<Font> font(ResourceAddress(Symbol(RenderUtility::kDefaultFontFile)), GetMetaClassDescription<Font>());
    ASSERT_NE(font.GetObject(), nullptr) << "default.font loads from the demo archive";
    EXPECT_EQ(font.GetObject()->GetGlyph('o', 1.0f)->mChannel, 1) << "placed in the glyph cache by the draw";
    ASSERT_TRUE(text->mpGeometry);
    ASSERT_EQ(text->mpGeometry->GetBlocks().size(), 1u);
    EXPECT_EQ(text->mpGeometry->GetBlocks()[0]->GetWrittenVertexCount(), 4 * 5);
    EXPECT_GT(gAlphaDraws.load(), 0) << "the glyph draws in Main_Alpha";

    ExpectTextAtTheCentreOnly(mPixels);
    EXPECT_EQ(mLog.Count("gpu:"), 0);
    if (Node* node = agent->GetNode()) node->ClearObjData();
    AgentModules::SetSetupRoutine("RenderObject_Text", nullptr);
    AgentModules::SetSetupRoutine("RenderObject_Text2", nullptr);
}

// A crate freshly loaded into a scene that preloads its shaders: the set-up of
// its agent starts every program its mesh's preloads name at this quality
// (those the engine package holds), before any frame, and the first frame it
// is drawn in shows it (that frame waits for them).
TEST_F(MeshSceneEndToEnd, AFreshCrateShowsInTheFirstFrameItIsDrawnInOnItsPreloadedPrograms) {
    ASSERT_TRUE(mpScene->mbPreloadShaders) << "scenes preload their shaders by default";
    mCamera.SetPositionAndTarget(Vector3(0.0f, 3.0f, -6.0f), Vector3(0.0f, 0.0f, 0.0f));
    ASSERT_NE(AddAgent("Crate", CrateClass(), Vector3(0, 0, 0)), nullptr);
    const std::vector<K7EffectCacheProgram*> programs = PreloadedPrograms("crate.d3dmesh");
    EXPECT_GE(programs.size(), 3u) << "both materials' Main programs, the cobblestone's near and far";
    for (K7EffectCacheProgram* p : programs)
        EXPECT_GE(p->mState.load(), eProgramState_Creating) << "started before any frame";
    ASSERT_NO_FATAL_FAILURE(EngineFrame());
    for (const Vector3& point : {Vector3(0.0f, 0.0f, -1.0f), Vector3(0.0f, 1.0f, 0.0f)})
        EXPECT_FALSE(IsBackground(At(point))) << rendertest::Describe(At(point));
    EXPECT_EQ(mLog.Count("gpu:"), 0);
}

// With "Scene Preload Shaders" off nothing is made ahead: the crate's draws
// ask for its programs in its first frame, which may not show it; it shows
// once they are made.
TEST_F(MeshSceneEndToEnd, WithoutPreloadsAFreshCrateStartsItsProgramsWhenItIsFirstDrawn) {
    mpScene->mbPreloadShaders = false;
    mCamera.SetPositionAndTarget(Vector3(0.0f, 3.0f, -6.0f), Vector3(0.0f, 0.0f, 0.0f));
    ASSERT_NE(AddAgent("Crate", CrateClass(), Vector3(0, 0, 0)), nullptr);
    const std::vector<K7EffectCacheProgram*> programs = PreloadedPrograms("crate.d3dmesh");
    ASSERT_FALSE(programs.empty());
    for (K7EffectCacheProgram* p : programs)
        EXPECT_EQ(p->mState.load(), eProgramState_Loaded) << "not started ahead";
    ASSERT_NO_FATAL_FAILURE(FramesUntilShown(Vector3(0.0f, 0.0f, -1.0f)));
}

namespace meshsceneendtoend_test {
namespace {

// The atlas page `page` read back (its texels as T, row by row: the 16-bit
// depths, or the 32-bit words of packed moments); empty when the device
// cannot read it.
template <class T = uint16_t>
std::vector<T> ReadShadowAtlasPage(uint32_t page, uint32_t* side) {
    std::vector<T> texels;
    K7Texture* atlas = GetShadowAtlasState().mpTexture;
    gpu::Texture* texture = atlas ? atlas->GetResource() : nullptr;
    gpu::Device* device = GFXPlatformContext_DX11::GetDevice();
    gpu::Context* context = GFXPlatformContext_DX11::GetDeviceContext();
    if (!texture || !device || !context) return texels;
    const gpu::TextureDesc& desc = texture->GetDesc();
    const bool take = !RenderThread::CanUseDeviceHere();
    if (take) RenderThread::AcquireDevice();
    gpu::Texture2DDesc staging;
    staging.width = desc.width;
    staging.height = desc.height;
    staging.format = desc.format;
    staging.usage = gpu::Usage::Staging;
    staging.cpuAccessFlags = gpu::CpuAccess::Read;
    gpu::Texture* copy = nullptr;
    if (gpu::Succeeded(device->CreateTexture2D(staging, nullptr, &copy))) {
        context->CopySubresourceRegion(copy, 0, 0, 0, 0, texture, page * desc.mipLevels, nullptr);
        gpu::MappedSubresource mapped;
        if (gpu::Succeeded(context->Map(copy, 0, gpu::MapType::Read, 0, &mapped))) {
            texels.resize(size_t(desc.width) * desc.height);
            const auto* source = static_cast<const uint8_t*>(mapped.data);
            for (uint32_t y = 0; y < desc.height; ++y)
                std::memcpy(texels.data() + size_t(desc.width) * y, source + size_t(y) * mapped.rowPitch,
                            size_t(desc.width) * sizeof(T));
            context->Unmap(copy, 0);
        }
        copy->Release();
    }
    if (take) RenderThread::ReleaseDevice();
    *side = desc.width;
    return texels;
}

// Every material of the agent's mesh casts shadows (or, `cast` false, none
// does), set as a game sets it: the key on the material (or its runtime
// name on the agent).
void CastShadows(Agent* agent, RenderObject_Mesh* mesh, bool cast = true) {
    const Symbol key("Material - Shadow Cast Enable");
    for (K7MaterialInstance& m : mesh->mMaterialInstances) {
        const Symbol runtime = m.mpMaterialData ? m.mpMaterialData->GetRuntimeName(key, true) : Symbol();
        if (!runtime.IsEmpty()) {
            if (PropertySet* props = agent->mhAgentProps.GetObject()) props->SetKeyValue(runtime, cast);
        } else if (PropertySet* material = m.mhMaterialInUse.GetObject()) {
            material->SetKeyValue(key, cast);
        }
    }
    PropertySet::FlushPendingCallbacks();
}

// A stationary shadowed spot light 10 above the origin looking down, its
// cone a quarter turn, added to the scene's light manager.
std::unique_ptr<EnvironmentLight> AddShadowedSpot(LightManager* manager) {
    auto light = std::make_unique<EnvironmentLight>();
    light->mType = eLightEnvType_Spot;
    light->mMobility = eLightEnvMobility_Stationary;
    light->mShadowType = eLightEnvShadowType_PerLight;
    light->mGroups.mFlags.mFlags = 0xFFFFF;
    light->mRadius = 30.0f;
    light->mSpotAngleOuter = 1.5707964f;
    light->mIntensity = 1.0f;
    light->mIntensityDimmer = 1.0f;
    // The lights buffer (High and Medium) scales the light by its diffuse
    // intensity, which a light made in code starts at 0.
    light->mIntensityDiffuse = 1.0f;
    light->mColor = Color{1.0f, 1.0f, 1.0f, 1.0f};
    light->mWorldTransform.mTrans = Vector3(0.0f, 10.0f, 0.0f);
    light->mWorldTransform.mRot = Quaternion::FromAxisAngle(Vector3(1, 0, 0), 1.5707964f);
    light->mFlags = EnvironmentLight::eFlag_Enabled | EnvironmentLight::eFlag_TileVisible |
                    EnvironmentLight::eFlag_GroupEnabled;
    light->mpLightManager = manager;
    manager->AddEnvironmentLight(light.get());
    return light;
}

// The texel of the light's block that a world point falls on, through the
// light's own shadow camera (the block in cells of a quarter page).
struct LightBlockTexels {
    Matrix4 mMatrix;
    uint32_t mX0 = 0, mY0 = 0, mExtent = 0, mSide = 0;

    LightBlockTexels(const EnvironmentLight& light, const ShadowAtlasSlot& slot, uint32_t side) : mSide(side) {
        LinearHeap heap(0x10000);
        LocalShadowLight sl;
        sl.mType = light.mType;
        sl.mPosition = light.mWorldTransform.mTrans;
        sl.mRotation = light.mWorldTransform.mRot;
        sl.mRange = light.mRadius;
        sl.mNearClip = std::max(light.mShadowNearClip, VisibleLightRules::kMinShadowNear);
        sl.mConeAngle = light.mSpotAngleOuter;
        Matrix4 matrices[4];
        int32_t count = 0;
        ShadowCamera::MakeLocalShadowCameras(&heap, matrices, count, sl, 0.0f);
        mMatrix = matrices[0];
        const uint32_t cell = side / 4;
        mX0 = slot.mX * cell;
        mY0 = slot.mY * cell;
        mExtent = slot.mSize * cell;
    }
    size_t operator()(const Vector3& p) const {
        const Matrix4& m = mMatrix;
        float c[4];
        for (int j = 0; j < 4; ++j) c[j] = p.x * m.m[0][j] + p.y * m.m[1][j] + p.z * m.m[2][j] + m.m[3][j];
        const uint32_t x = mX0 + uint32_t(std::clamp(c[0] / c[3], 0.0f, 0.999f) * float(mExtent));
        const uint32_t y = mY0 + uint32_t(std::clamp(c[1] / c[3], 0.0f, 0.999f) * float(mExtent));
        return size_t(y) * mSide + x;
    }
};

// The first moment of a packed word (its low half float).
float FirstMoment(uint32_t word) {
    const uint32_t h = word & 0xFFFFu;
    const uint32_t exponent = (h >> 10) & 0x1Fu, mantissa = h & 0x3FFu;
    const float value = exponent == 0 ? std::ldexp(float(mantissa), -24)
                                      : std::ldexp(float(mantissa | 0x400u), int(exponent) - 25);
    return (h & 0x8000u) ? -value : value;
}

// A moveable point light (no outer angle) or spot light (outer angle in
// radians, its axis world +Z) without shadows, lighting every group.
std::unique_ptr<EnvironmentLight> AddLocalLight(LightManager* manager, const Vector3& at, float range,
                                                float outer = 0.0f) {
    auto light = std::make_unique<EnvironmentLight>();
    light->mType = outer > 0.0f ? eLightEnvType_Spot : eLightEnvType_Point;
    light->mMobility = eLightEnvMobility_Moveable;
    light->mGroups.mFlags.mFlags = 0xFFFFF;
    light->mRadius = range;
    light->mSpotAngleOuter = outer;
    light->mSpotAngleInner = outer * 0.75f;
    light->mIntensity = 1.0f;
    light->mIntensityDimmer = 1.0f;
    light->mIntensityDiffuse = 1.0f;
    light->mColor = Color{1.0f, 1.0f, 1.0f, 1.0f};
    light->mWorldTransform.mTrans = at;
    light->mFlags = EnvironmentLight::eFlag_Enabled | EnvironmentLight::eFlag_TileVisible |
                    EnvironmentLight::eFlag_GroupEnabled;
    light->mpLightManager = manager;
    manager->AddEnvironmentLight(light.get());
    return light;
}

}  // namespace
}  // namespace meshsceneendtoend_test

// A shadowed spot light over a low crate (the floor) and a raised one (the
// box), both of whose materials cast shadows (set through the material's
// key): the light takes a block of the atlas and its map is drawn there with
// both crates listed as casters; the page read back holds the cleared far
// depth where nothing casts, the crates' depths where they are, the box's
// nearer than the floor's; the next frames keep the map until the box
// moves.
void MeshSceneEndToEnd::SpotLightsShadowMapIsDrawnIntoItsAtlasBlockKeptAndRedrawn() {
    mCamera.SetPositionAndTarget(Vector3(0.0f, 6.0f, -9.0f), Vector3(0.0f, 1.0f, 0.0f));
    Agent* floor = AddAgent("Floor", CrateClass(), Vector3(2.5f, 0, 0));
    Agent* box = AddAgent("Box", CrateClass(), Vector3(-2.5f, 3.0f, 0));
    ASSERT_TRUE(floor && box);
    RenderObject_Mesh* floorMesh = RenderObject_Mesh::FindForAgent(floor);
    RenderObject_Mesh* boxMesh = RenderObject_Mesh::FindForAgent(box);
    ASSERT_TRUE(floorMesh && boxMesh);
    CastShadows(floor, floorMesh);
    CastShadows(box, boxMesh);
    for (RenderObject_Mesh* mesh : {floorMesh, boxMesh})
        for (const K7MaterialInstance& m : mesh->mMaterialInstances)
            ASSERT_TRUE(m.mFlags & eMaterialInstance_ShadowCast) << "the material casts shadows";

    LightManager* manager = LightManager::Get(mpScene.get());
    ASSERT_NE(manager, nullptr);
    std::unique_ptr<EnvironmentLight> light = AddShadowedSpot(manager);

    ASSERT_NO_FATAL_FAILURE(FramesUntilShown(Vector3(2.5f, 1.0f, 0.0f)));
    // The casters' shadow programs may still have been in the making when
    // the map was first drawn: the box moved redraws it with them.
    const auto moveBox = [&](float x) {
        Transform t;
        t.mTrans = Vector3(x, 3.0f, 0.0f);
        box->GetNode()->SetLocalTransform(t);
    };
    moveBox(-2.4f);
    for (int i = 0; i < 2; ++i) ASSERT_NO_FATAL_FAILURE(EngineFrame());
    ASSERT_TRUE(light->HasShadowState());
    EnvLightShadowCacheEntry* state = light->GetLocalShadowState();
    ASSERT_TRUE(state->mSlot.IsAllocated()) << "the light has a block of the atlas";
    EXPECT_GE(state->mSettings.mRenderCount, 1u) << ::testing::PrintToString(mLog.Lines());
    EXPECT_GE(state->mSettings.mCasterCount, 2u);

    // The map's texels of a world point, through the light's own shadow camera.
    uint32_t side = 0;
    const std::vector<uint16_t> page = ReadShadowAtlasPage(state->mSlot.mLayer, &side);
    ASSERT_FALSE(page.empty()) << "the atlas page reads back";
    const LightBlockTexels at(*light, state->mSlot, side);
    const auto texel = [&](const Vector3& p) { return page[at(p)]; };
    const uint16_t empty = texel(Vector3(0.0f, 0.0f, 4.0f));
    EXPECT_EQ(empty, 0xFFFFu) << "where nothing casts the block holds the far depth";
    // Both crates' tops landed in the map, the raised box nearer the light.
    const uint16_t underBox = texel(Vector3(-2.4f, 3.0f, 0.0f));
    const uint16_t underFloor = texel(Vector3(2.5f, 0.0f, 0.0f));
    EXPECT_LT(underFloor, 0xFFFFu) << "the floor's depth is in the map";
    EXPECT_LT(underBox, underFloor) << "the box is nearer the light than the floor";
    // Kept while nothing moves, drawn again when the box moves.
    const uint32_t renders = state->mSettings.mRenderCount;
    for (int i = 0; i < 2; ++i) ASSERT_NO_FATAL_FAILURE(EngineFrame());
    EXPECT_EQ(state->mSettings.mRenderCount, renders) << "an unchanged map is kept";
    moveBox(-2.0f);
    for (int i = 0; i < 2; ++i) ASSERT_NO_FATAL_FAILURE(EngineFrame());
    EXPECT_GT(state->mSettings.mRenderCount, renders) << "a moved caster redraws the map";
    EXPECT_EQ(mLog.Count("gpu:"), 0) << ::testing::PrintToString(mLog.Lines());
    manager->RemoveEnvironmentLight(light.get());
    light.reset();
    // The scene's light manager goes with the test (a closing scene lets it go).
    delete static_cast<LightManager*>(mpScene->mRender.mpLightManager);
    mpScene->mRender.mpLightManager = nullptr;
}

TEST_F(MeshSceneEndToEnd, ASpotLightsShadowMapIsDrawnIntoItsAtlasBlockKeptAndRedrawn) {
    ASSERT_EQ(GetShadowAtlasDesc(1).mFormat, int32_t(eShadowAtlasFormat_Depth16)) << "the device has depth arrays";
    SpotLightsShadowMapIsDrawnIntoItsAtlasBlockKeptAndRedrawn();
}

// A device without depth arrays: the atlas is 16-bit single-channel colour,
// the light's face view draws it as colour over a temporary depth target,
// and the casters' shadow draws write their depth into it; the page read
// back holds the same map (far where nothing casts, the box nearer).
TEST_F(MeshSceneEndToEnd, WithoutDepthArraysTheCastersWriteTheirDepthIntoTheColourPage) {
    GFXPlatformContext* context = GFXPlatform::GetContext();
    ASSERT_NE(context, nullptr);
    struct Restore {
        GFXPlatformContext* mpContext;
        uint32_t mSaved;
        ~Restore() { mpContext->mCapabilities = mSaved; }
    } restore{context, context->mCapabilities};
    context->mCapabilities &= ~(1u << 10);
    ASSERT_EQ(GetShadowAtlasDesc(1).mFormat, int32_t(eShadowAtlasFormat_R16));
    SpotLightsShadowMapIsDrawnIntoItsAtlasBlockKeptAndRedrawn();
    EXPECT_EQ(GetShadowAtlasState().mDesc.mFormat, int32_t(eShadowAtlasFormat_R16)) << "the colour page was read";
}

// At High the atlas holds packed EVSM moments: the same spot light over the
// two crates, the floor crate locked in place (a static caster), draws it
// into its kept static map and the box into its dynamic map, and the
// conversion writes the nearer of the two into the light's block; the
// block's first moment, which grows with the depth, is smallest under the
// raised box, larger under the floor crate and largest where nothing casts;
// an unchanged frame keeps the block; a moved box converts again from the
// same static map, not drawn again. The spot light lights the crates at High
// in every frame, the first too (a light with no diffuse intensity lit them
// black there).
TEST_F(MeshSceneEndToEnd, AtHighTheSpotLightsMapIsConvertedIntoItsBlockAsPackedMoments) {
    RenderConfig::SetQualityLevel(0);
    mCamera.SetPositionAndTarget(Vector3(0.0f, 6.0f, -9.0f), Vector3(0.0f, 1.0f, 0.0f));
    Agent* floor = AddAgent("Floor", CrateClass(), Vector3(2.5f, 0, 0));
    Agent* box = AddAgent("Box", CrateClass(), Vector3(-2.5f, 3.0f, 0));
    ASSERT_TRUE(floor && box);
    RenderObject_Mesh* floorMesh = RenderObject_Mesh::FindForAgent(floor);
    RenderObject_Mesh* boxMesh = RenderObject_Mesh::FindForAgent(box);
    ASSERT_TRUE(floorMesh && boxMesh);
    CastShadows(floor, floorMesh);
    CastShadows(box, boxMesh);
    floorMesh->mRenderCategory |= RenderObject_Mesh::eCategory_LockTransform;
    LightManager* manager = LightManager::Get(mpScene.get());
    ASSERT_NE(manager, nullptr);
    std::unique_ptr<EnvironmentLight> light = AddShadowedSpot(manager);

    ASSERT_NO_FATAL_FAILURE(FramesUntilShown(Vector3(2.5f, 1.0f, 0.0f)));
    // Programs still in the making at the first draw: the moved box redraws.
    const auto moveBox = [&](float x) {
        Transform t;
        t.mTrans = Vector3(x, 3.0f, 0.0f);
        box->GetNode()->SetLocalTransform(t);
    };
    moveBox(-2.4f);
    for (int i = 0; i < 3; ++i) ASSERT_NO_FATAL_FAILURE(EngineFrame());
    EXPECT_FALSE(IsBackground(At(Vector3(2.5f, 1.0f, 0.0f))))
        << "the spot light lights the floor crate: " << rendertest::Describe(At(Vector3(2.5f, 1.0f, 0.0f)));
    ASSERT_EQ(GetShadowAtlasState().mDesc.mFormat, int32_t(eShadowAtlasFormat_R32UI));
    ASSERT_TRUE(light->HasShadowState());
    EnvLightShadowCacheEntry* state = light->GetLocalShadowState();
    ASSERT_TRUE(state->mSlot.IsAllocated());
    EXPECT_GE(state->mSettings.mRenderCount, 1u) << ::testing::PrintToString(mLog.Lines());

    ASSERT_NE(state->mpStaticShadow, nullptr) << "the kept static map";
    EXPECT_EQ(state->mLocalCache.mStaticKeys.size(), 1u) << "the floor crate";
    const auto check = [&](float boxX, const char* when) {
        uint32_t side = 0;
        const std::vector<uint32_t> page = ReadShadowAtlasPage<uint32_t>(state->mSlot.mLayer, &side);
        ASSERT_FALSE(page.empty()) << "the atlas page reads back";
        const LightBlockTexels at(*light, state->mSlot, side);
        const float empty = FirstMoment(page[at(Vector3(0.0f, 0.0f, 4.0f))]);
        const float underFloor = FirstMoment(page[at(Vector3(2.5f, 0.0f, 0.0f))]);
        const float underBox = FirstMoment(page[at(Vector3(boxX, 3.0f, 0.0f))]);
        EXPECT_NEAR(empty, std::exp(5.0f), 0.5f) << when << ": the far depth where nothing casts";
        EXPECT_LT(underFloor, empty) << when << ": the floor crate's depth is in the block";
        EXPECT_LT(underBox, underFloor) << when << ": the box is nearer the light than the floor";
    };
    ASSERT_NO_FATAL_FAILURE(check(-2.4f, "drawn"));
    const uint32_t renders = state->mSettings.mRenderCount;
    for (int i = 0; i < 2; ++i) ASSERT_NO_FATAL_FAILURE(EngineFrame());
    EXPECT_EQ(state->mSettings.mRenderCount, renders) << "an unchanged map is kept";
    const K7Texture* kept = state->mpStaticShadow;
    moveBox(-2.0f);
    for (int i = 0; i < 2; ++i) ASSERT_NO_FATAL_FAILURE(EngineFrame());
    EXPECT_GT(state->mSettings.mRenderCount, renders) << "the moved box converts again";
    EXPECT_EQ(state->mpStaticShadow, kept);
    EXPECT_FALSE(state->mLocalCache.mbStaticDirty);
    ASSERT_NO_FATAL_FAILURE(check(-2.0f, "converted again"));
    EXPECT_EQ(mLog.Count("gpu:"), 0) << ::testing::PrintToString(mLog.Lines());
    EXPECT_EQ(mLog.Count("local shadows:"), 0) << ::testing::PrintToString(mLog.Lines());
    manager->RemoveEnvironmentLight(light.get());
    light.reset();
    delete static_cast<LightManager*>(mpScene->mRender.mpLightManager);
    mpScene->mRender.mpLightManager = nullptr;
    RenderConfig::SetQualityLevel(1);
}

// A point light before the crate's front (no key or ambient light): the
// very frame after the light is added shows the crate lit as the frames
// after it do (byte for byte where nothing moves the picture), at High
// whether the light grid comes from the GPU pass or the worker job and with
// the full pipeline or without, and at Mid through the deferred lighting or,
// drawn without the full pipeline (no G-buffer for the deferred lighting to
// read), from the light grid in the Main draws; before, Mid never lit the
// crate there.
// Drawn without the full pipeline the grid's pass once ran after the Main
// draws, which read the pooled grid as an earlier frame left it: the first
// lit frame showed the crate unlit, later ones lit by the frame before's
// lights.
TEST_F(MeshSceneEndToEnd, ALocalLightLightsTheCrateFromTheFirstFrameAfterItIsAdded) {
    RenderConfig::SetQualityLevel(0);
    mCamera.SetPositionAndTarget(Vector3(0.0f, 0.0f, -8.0f), Vector3(0.0f, 0.0f, 0.0f));
    ASSERT_NE(AddAgent("Crate", CrateClass(), Vector3()), nullptr);
    const Vector3 front(0.0f, 0.0f, -1.0f);
    ASSERT_NO_FATAL_FAILURE(FramesUntilShown(front));
    LightManager* manager = LightManager::Get(mpScene.get());
    ASSERT_NE(manager, nullptr);
    const int32_t gpuGrid = RenderConfig::FindFeature(Symbol("computelightcluster"));
    ASSERT_GE(gpuGrid, 0);
    const bool gpuGridWas = RenderConfig::IsFeatureEnabled(gpuGrid);
    const int32_t lowRes = RenderConfig::FindFeature(Symbol("lowreslight"));
    ASSERT_GE(lowRes, 0);
    const bool lowResWas = RenderConfig::IsFeatureEnabled(lowRes);
    RenderConfig::SetFeatureEnabled(lowRes, false);
    struct Case {
        const char* mName;
        int32_t mLevel;
        bool mbGpu, mbFullPipeline;
    };
    const Case cases[] = {
        {"High, GPU grid, scene alone", 0, true, false},
        {"High, job grid, scene alone", 0, false, false},
        {"High, GPU grid, full pipeline", 0, true, true},
        {"High, job grid, full pipeline", 0, false, true},
        {"Mid, GPU grid, full pipeline", 1, true, true},
        {"Mid, GPU grid, scene alone", 1, true, false},
        {"Mid, job grid, scene alone", 1, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        RenderConfig::SetQualityLevel(c.mLevel);
        RenderConfig::SetFeatureEnabled(gpuGrid, c.mbGpu);
        mpScene->mSettings.mbAfterEffectsEnabled = c.mbFullPipeline;
        for (int32_t i = 0; i < 3; ++i) ASSERT_NO_FATAL_FAILURE(EngineFrame());
        const rendertest::Rgba8 unlit = At(front);
        ASSERT_FALSE(IsBackground(unlit)) << "the crate shows unlit without lights";
        std::unique_ptr<EnvironmentLight> light = AddLocalLight(manager, Vector3(0.0f, 0.0f, -2.5f), 3.0f);
        ASSERT_NO_FATAL_FAILURE(EngineFrame());
        const std::vector<uint8_t> first = mPixels;
        const rendertest::Rgba8 lit = At(front);
        for (int32_t i = 0; i < 3; ++i) ASSERT_NO_FATAL_FAILURE(EngineFrame());
        const rendertest::Rgba8 later = At(front);
        // (1 - (1.5 / 3)^2)^2 of the colour: visibly darker than unlit, not black.
        EXPECT_LT(int(lit.r) + lit.g + lit.b, int(unlit.r) + unlit.g + unlit.b - 30)
            << "lit " << rendertest::Describe(lit) << ", unlit " << rendertest::Describe(unlit);
        EXPECT_FALSE(IsBackground(lit)) << rendertest::Describe(lit);
        EXPECT_TRUE(rendertest::Near(lit, later.r, later.g, later.b, lit.a, 2))
            << "first " << rendertest::Describe(lit) << ", later " << rendertest::Describe(later);
        // The full pipeline's antialiasing moves the picture between frames.
        if (!c.mbFullPipeline) {
            EXPECT_TRUE(first == mPixels) << "the first lit frame is the later frames'";
        }
        manager->RemoveEnvironmentLight(light.get());
        light.reset();
    }
    RenderConfig::SetFeatureEnabled(gpuGrid, gpuGridWas);
    RenderConfig::SetFeatureEnabled(lowRes, lowResWas);
    EXPECT_EQ(mLog.Count("gpu:"), 0) << ::testing::PrintToString(mLog.Lines());
    delete static_cast<LightManager*>(mpScene->mRender.mpLightManager);
    mpScene->mRender.mpLightManager = nullptr;
    RenderConfig::SetQualityLevel(1);
}

// With no key or ambient light, a local light lights the crate's front only
// where its range and cone reach, and every level agrees on the rest: a
// point of the front past a point light's range or outside a spot light's
// cone is dark, as the key and ambient light leave it (nothing lights it),
// at High (whose light grid cell holds the light there), with or without the
// full pipeline, and at Mid (whose deferred-light texel there is black, or,
// drawn alone, whose light grid cell lights it as High's does);
// before, High showed such a point in the unlit colour while Mid drew it
// black. A point the light reaches is lit.
TEST_F(MeshSceneEndToEnd, APointNoLocalLightReachesIsDarkAtHighAndMidAlike) {
    APointNoLocalLightReachesIsDarkAtEveryLevel({
        {"High, scene alone", 0, false},
        {"High, full pipeline", 0, true},
        {"Mid, full pipeline", 1, true},
        {"Mid, scene alone", 1, false},
    });
    RenderConfig::SetQualityLevel(1);
}

void MeshSceneEndToEnd::APointNoLocalLightReachesIsDarkAtEveryLevel(const std::vector<RuleLevel>& levels) {
    mCamera.SetPositionAndTarget(Vector3(0.0f, 0.0f, -8.0f), Vector3(0.0f, 0.0f, 0.0f));
    ASSERT_NE(AddAgent("Crate", CrateClass(), Vector3()), nullptr);
    const int32_t lowRes = RenderConfig::FindFeature(Symbol("lowreslight"));
    ASSERT_GE(lowRes, 0);
    const bool lowResWas = RenderConfig::IsFeatureEnabled(lowRes);
    RenderConfig::SetFeatureEnabled(lowRes, false);
    struct Light {
        const char* mName;
        Vector3 mAt;
        float mRange, mOuter;
        Vector3 mReached, mNotReached;
    };
    const float degrees = 3.14159265f / 180.0f;
    const Light lights[] = {
        // 0.6 from the light at range 1; 1.08 from it, past the range.
        {"past a point light's range", Vector3(-0.7f, 0.0f, -1.6f), 1.0f, 0.0f, Vector3(-0.7f, 0.0f, -1.0f),
         Vector3(0.2f, 0.0f, -1.0f)},
        // On the axis 2 from the light; 0.8 off it, where the cone is 0.54 wide.
        {"outside a spot light's cone", Vector3(0.2f, 0.0f, -3.0f), 4.0f, 30.0f * degrees,
         Vector3(0.2f, 0.0f, -1.0f), Vector3(-0.6f, 0.0f, -1.0f)},
    };
    LightManager* manager = nullptr;
    for (const Light& l : lights) {
        SCOPED_TRACE(l.mName);
        std::vector<rendertest::Rgba8> notReached;
        for (const RuleLevel& level : levels) {
            SCOPED_TRACE(level.mName);
            RenderConfig::SetQualityLevel(level.mLevel);
            mpScene->mSettings.mbAfterEffectsEnabled = level.mbFullPipeline;
            ASSERT_NO_FATAL_FAILURE(FramesUntilShown(l.mReached));
            for (int32_t i = 0; i < 2; ++i) ASSERT_NO_FATAL_FAILURE(EngineFrame());
            const rendertest::Rgba8 unlitReached = At(l.mReached), unlit = At(l.mNotReached);
            ASSERT_FALSE(IsBackground(unlit)) << "the crate shows unlit without lights";
            manager = LightManager::Get(mpScene.get());
            ASSERT_NE(manager, nullptr);
            std::unique_ptr<EnvironmentLight> light = AddLocalLight(manager, l.mAt, l.mRange, l.mOuter);
            for (int32_t i = 0; i < 3; ++i) ASSERT_NO_FATAL_FAILURE(EngineFrame());
            const rendertest::Rgba8 reached = At(l.mReached), dark = At(l.mNotReached);
            EXPECT_FALSE(rendertest::Near(reached, unlitReached.r, unlitReached.g, unlitReached.b, reached.a, 8))
                << "the light reaches it: " << rendertest::Describe(reached);
            EXPECT_FALSE(IsBackground(reached)) << "lit, not dark: " << rendertest::Describe(reached);
            EXPECT_TRUE(rendertest::Near(dark, 0, 0, 0, dark.a, 2))
                << "out of the light " << rendertest::Describe(dark) << ", without lights "
                << rendertest::Describe(unlit);
            notReached.push_back(dark);
            manager->RemoveEnvironmentLight(light.get());
            light.reset();
        }
        for (size_t i = 1; i < notReached.size(); ++i)
            EXPECT_TRUE(rendertest::Near(notReached[i], notReached[0].r, notReached[0].g, notReached[0].b,
                                         notReached[i].a, 2))
                << levels[i].mName << " " << rendertest::Describe(notReached[i]) << ", " << levels[0].mName << " "
                << rendertest::Describe(notReached[0]);
    }
    RenderConfig::SetFeatureEnabled(lowRes, lowResWas);
    EXPECT_EQ(mLog.Count("gpu:"), 0) << ::testing::PrintToString(mLog.Lines());
    delete static_cast<LightManager*>(mpScene->mRender.mpLightManager);
    mpScene->mRender.mpLightManager = nullptr;
}

// A stationary light keeps the map of its static casters: with the floor
// crate locked in place (a static caster) its depth is drawn once into the
// light's "StaticShadowMap" and copied into the block under the box's; when
// only the box moves the map is drawn again without redrawing the static
// one, and the floor's depth is still there, copied from the kept map.
TEST_F(MeshSceneEndToEnd, AStationaryLightsStaticCastersAreDrawnOnceAndCopiedIntoItsBlock) {
    mCamera.SetPositionAndTarget(Vector3(0.0f, 6.0f, -9.0f), Vector3(0.0f, 1.0f, 0.0f));
    Agent* floor = AddAgent("Floor", CrateClass(), Vector3(2.5f, 0, 0));
    Agent* box = AddAgent("Box", CrateClass(), Vector3(-2.5f, 3.0f, 0));
    ASSERT_TRUE(floor && box);
    RenderObject_Mesh* floorMesh = RenderObject_Mesh::FindForAgent(floor);
    RenderObject_Mesh* boxMesh = RenderObject_Mesh::FindForAgent(box);
    ASSERT_TRUE(floorMesh && boxMesh);
    CastShadows(floor, floorMesh);
    CastShadows(box, boxMesh);
    floorMesh->mRenderCategory |= RenderObject_Mesh::eCategory_LockTransform;
    ASSERT_TRUE(floorMesh->GetEffectiveCategory() & RenderObject_Mesh::eCategory_LockTransform);
    LightManager* manager = LightManager::Get(mpScene.get());
    ASSERT_NE(manager, nullptr);
    std::unique_ptr<EnvironmentLight> light = AddShadowedSpot(manager);
    ASSERT_NO_FATAL_FAILURE(FramesUntilShown(Vector3(2.5f, 1.0f, 0.0f)));
    const auto moveBox = [&](float x) {
        Transform t;
        t.mTrans = Vector3(x, 3.0f, 0.0f);
        box->GetNode()->SetLocalTransform(t);
    };
    moveBox(-2.4f);
    for (int i = 0; i < 2; ++i) ASSERT_NO_FATAL_FAILURE(EngineFrame());
    ASSERT_TRUE(light->HasShadowState());
    EnvLightShadowCacheEntry* state = light->GetLocalShadowState();
    ASSERT_TRUE(state->mSlot.IsAllocated());
    ASSERT_NE(state->mpStaticShadow, nullptr) << "the light keeps a static map";
    EXPECT_TRUE(state->mpStaticShadow->IsCreated());
    EXPECT_EQ(state->mLocalCache.mStaticKeys.size(), 1u) << "the floor crate";
    EXPECT_TRUE(state->mLocalCache.mbHasStaticMap);

    const auto check = [&](float boxX, const char* when) {
        uint32_t side = 0;
        const std::vector<uint16_t> page = ReadShadowAtlasPage(state->mSlot.mLayer, &side);
        ASSERT_FALSE(page.empty()) << when;
        const LightBlockTexels at(*light, state->mSlot, side);
        const uint16_t empty = page[at(Vector3(0.0f, 0.0f, 4.0f))];
        const uint16_t underFloor = page[at(Vector3(2.5f, 0.0f, 0.0f))];
        const uint16_t underBox = page[at(Vector3(boxX, 3.0f, 0.0f))];
        EXPECT_EQ(empty, 0xFFFFu) << when;
        EXPECT_LT(underFloor, 0xFFFFu) << when << ": the floor's depth, from the static map";
        EXPECT_LT(underBox, underFloor) << when;
    };
    ASSERT_NO_FATAL_FAILURE(check(-2.4f, "drawn"));
    const uint32_t renders = state->mSettings.mRenderCount;
    const K7Texture* kept = state->mpStaticShadow;
    moveBox(-2.0f);
    for (int i = 0; i < 2; ++i) ASSERT_NO_FATAL_FAILURE(EngineFrame());
    EXPECT_GT(state->mSettings.mRenderCount, renders) << "the moved box redraws the map";
    EXPECT_EQ(state->mpStaticShadow, kept) << "the same kept map";
    EXPECT_FALSE(state->mLocalCache.mbStaticDirty);
    ASSERT_NO_FATAL_FAILURE(check(-2.0f, "redrawn over the kept map"));
    EXPECT_EQ(mLog.Count("gpu:"), 0) << ::testing::PrintToString(mLog.Lines());
    manager->RemoveEnvironmentLight(light.get());
    light.reset();
    delete static_cast<LightManager*>(mpScene->mRender.mpLightManager);
    mpScene->mRender.mpLightManager = nullptr;
}

// The static map a stationary light keeps holds its casters however new
// their programs are: with nothing made ahead (no preloads; the shadow
// programs are not among the mesh's preloads at all) the frame that first
// draws the floor crate's depth into the kept map also asks for the crate's
// shadow programs and waits for them to be made, so the kept map holds the
// crate from the first frame that keeps it, with nothing moved.
TEST_F(MeshSceneEndToEnd, AStationaryLightsKeptStaticMapHoldsCastersWhoseProgramsItsFrameStarted) {
    mpScene->mbPreloadShaders = false;
    mCamera.SetPositionAndTarget(Vector3(0.0f, 6.0f, -9.0f), Vector3(0.0f, 1.0f, 0.0f));
    Agent* floor = AddAgent("Floor", CrateClass(), Vector3(2.5f, 0, 0));
    ASSERT_NE(floor, nullptr);
    RenderObject_Mesh* floorMesh = RenderObject_Mesh::FindForAgent(floor);
    ASSERT_NE(floorMesh, nullptr);
    CastShadows(floor, floorMesh);
    floorMesh->mRenderCategory |= RenderObject_Mesh::eCategory_LockTransform;
    LightManager* manager = LightManager::Get(mpScene.get());
    ASSERT_NE(manager, nullptr);
    std::unique_ptr<EnvironmentLight> light = AddShadowedSpot(manager);
    const std::vector<K7EffectCacheProgram*> programs = PreloadedPrograms("crate.d3dmesh");
    ASSERT_FALSE(programs.empty());
    for (K7EffectCacheProgram* p : programs) EXPECT_EQ(p->mState.load(), eProgramState_Loaded) << "not started ahead";
    EnvLightShadowCacheEntry* state = nullptr;
    for (int32_t i = 0; i < 8 && !(state && state->mLocalCache.mbHasStaticMap); ++i) {
        ASSERT_NO_FATAL_FAILURE(EngineFrame());
        state = light->HasShadowState() ? light->GetLocalShadowState() : nullptr;
    }
    ASSERT_TRUE(state && state->mLocalCache.mbHasStaticMap) << "the light keeps a static map";
    ASSERT_TRUE(state->mSlot.IsAllocated());
    EXPECT_EQ(state->mLocalCache.mStaticKeys.size(), 1u) << "the floor crate";
    const auto floorDepth = [&]() -> uint32_t {
        uint32_t side = 0;
        const std::vector<uint16_t> page = ReadShadowAtlasPage(state->mSlot.mLayer, &side);
        if (page.empty()) return 0x10000u;
        const LightBlockTexels at(*light, state->mSlot, side);
        EXPECT_EQ(page[at(Vector3(0.0f, 0.0f, 4.0f))], 0xFFFFu) << "the far depth where nothing casts";
        return page[at(Vector3(2.5f, 0.0f, 0.0f))];
    };
    EXPECT_LT(floorDepth(), 0xFFFFu) << "the floor crate's depth, in the first frame that kept the map";
    const uint32_t renders = state->mSettings.mRenderCount;
    for (int32_t i = 0; i < 2; ++i) ASSERT_NO_FATAL_FAILURE(EngineFrame());
    EXPECT_EQ(state->mSettings.mRenderCount, renders) << "the kept map is not drawn again";
    EXPECT_LT(floorDepth(), 0xFFFFu) << "and still holds the crate";
    EXPECT_EQ(mLog.Count("gpu:"), 0) << ::testing::PrintToString(mLog.Lines());
    manager->RemoveEnvironmentLight(light.get());
    light.reset();
    delete static_cast<LightManager*>(mpScene->mRender.mpLightManager);
    mpScene->mRender.mpLightManager = nullptr;
}

namespace meshsceneendtoend_test {
namespace {

// The linear value an sRGB byte of the back buffer stands for.
float Decoded(int encoded) {
    const float s = float(encoded) / 255.0f;
    return s <= 0.04045f ? s / 12.92f : std::pow((s + 0.055f) / 1.055f, 2.4f);
}

// A white directional key light of intensity 1 for every light group,
// shining along `forward` (its +z turned by `rotation`), without shadows.
std::unique_ptr<EnvironmentLight> AddKeyLight(LightManager* manager, const Quaternion& rotation) {
    auto light = std::make_unique<EnvironmentLight>();
    light->mType = eLightEnvType_DirectionalKey;
    light->mMobility = eLightEnvMobility_Moveable;
    light->mShadowType = eLightEnvShadowType_None;
    light->mGroups.mFlags.mFlags = 0xFFFFF;
    light->mIntensity = 1.0f;
    light->mIntensityDimmer = 1.0f;
    light->mIntensityDiffuse = 1.0f;
    light->mColor = Color{1.0f, 1.0f, 1.0f, 1.0f};
    light->mWorldTransform.mRot = rotation;
    light->mFlags = EnvironmentLight::eFlag_Enabled | EnvironmentLight::eFlag_TileVisible |
                    EnvironmentLight::eFlag_GroupEnabled;
    light->mpLightManager = manager;
    manager->AddEnvironmentLight(light.get());
    return light;
}

}  // namespace
}  // namespace meshsceneendtoend_test

// The crate's front (its normal towards the camera, -z) under a key light at
// each quality level this platform offers (High and Mid): unlit in the material's colour while the scene has no
// light; a key shining straight at it (along +z) gives the same colour (the
// cosine is 1), one at 60 degrees half of it in linear light, one from
// behind nothing (the scene has no ambient); the key gone, the material's
// colour again.
class MeshSceneLighting : public MeshSceneEndToEnd, public ::testing::WithParamInterface<int32_t> {};

TEST_P(MeshSceneLighting, AKeyLightLightsTheCrateByTheCosineTowardsIt) {
    RenderConfig::SetQualityLevel(GetParam());
    ASSERT_EQ(RenderConfig::GetQualityLevel(), GetParam());
    mCamera.SetPositionAndTarget(Vector3(0.0f, 0.0f, -6.0f), Vector3(0.0f, 0.0f, 0.0f));
    ASSERT_NE(AddAgent("Crate", CrateClass(), Vector3()), nullptr);
    const Vector3 front(0.0f, 0.0f, -1.0f);
    ASSERT_NO_FATAL_FAILURE(FramesUntilShown(front));
    const rendertest::Rgba8 unlit = At(front);

    LightManager* manager = LightManager::Get(mpScene.get());
    ASSERT_NE(manager, nullptr);
    struct Case {
        float mAngle;   // the key's turn about y from +z
        float mFactor;  // the linear light it leaves on the front
    };
    for (const Case& c : {Case{0.0f, 1.0f}, Case{1.0471976f, 0.5f}, Case{3.1415927f, 0.0f}}) {
        SCOPED_TRACE(::testing::Message() << "angle " << c.mAngle);
        std::unique_ptr<EnvironmentLight> key =
            AddKeyLight(manager, Quaternion::FromAxisAngle(Vector3(0.0f, 1.0f, 0.0f), c.mAngle));
        for (int i = 0; i < 3; ++i) ASSERT_NO_FATAL_FAILURE(EngineFrame());
        const rendertest::Rgba8 lit = At(front);
        EXPECT_NEAR(lit.r, Encoded(Decoded(unlit.r) * c.mFactor), 3);
        EXPECT_NEAR(lit.g, Encoded(Decoded(unlit.g) * c.mFactor), 3);
        EXPECT_NEAR(lit.b, Encoded(Decoded(unlit.b) * c.mFactor), 3);
        manager->RemoveEnvironmentLight(key.get());
    }
    for (int i = 0; i < 3; ++i) ASSERT_NO_FATAL_FAILURE(EngineFrame());
    const rendertest::Rgba8 after = At(front);
    EXPECT_TRUE(rendertest::Near(after, unlit.r, unlit.g, unlit.b, after.a)) << "the material's colour again";
    EXPECT_EQ(mLog.Count("gpu:"), 0) << ::testing::PrintToString(mLog.Lines());
    delete static_cast<LightManager*>(mpScene->mRender.mpLightManager);
    mpScene->mRender.mpLightManager = nullptr;
}

// The scene's "Ambient Color" reaches a mesh that takes ambient light (the
// scene's light environment on, the mesh's ambient switch on) through its
// BufferLightAmbient block: without a key light every face is the material's
// colour times the ambient in linear light; the ambient set back to black
// leaves no light at all, and the mesh shows its unlit colour again.
TEST_P(MeshSceneLighting, TheScenesAmbientColourLightsTheCrate) {
    RenderConfig::SetQualityLevel(GetParam());
    ASSERT_EQ(RenderConfig::GetQualityLevel(), GetParam());
    mCamera.SetPositionAndTarget(Vector3(0.0f, 0.0f, -6.0f), Vector3(0.0f, 0.0f, 0.0f));
    Agent* crate = AddAgent("Crate", CrateClass(), Vector3());
    ASSERT_NE(crate, nullptr);
    RenderObject_Mesh* mesh = RenderObject_Mesh::FindForAgent(crate);
    ASSERT_NE(mesh, nullptr);
    const Vector3 front(0.0f, 0.0f, -1.0f);
    ASSERT_NO_FATAL_FAILURE(FramesUntilShown(front));
    const rendertest::Rgba8 unlit = At(front);
    ASSERT_NE(LightManager::Get(mpScene.get()), nullptr);

    mesh->mbAmbientLightEnable = true;
    mpScene->mSettings.mbLightEnvEnabled = true;
    mpScene->mAmbientColor = Color{0.5f, 0.5f, 0.5f, 1.0f};
    const float ambient = mpScene->mAmbientColor.ToLinear().r;
    for (int i = 0; i < 3; ++i) ASSERT_NO_FATAL_FAILURE(EngineFrame());
    const rendertest::Rgba8 lit = At(front);
    EXPECT_NEAR(lit.r, Encoded(Decoded(unlit.r) * ambient), 3);
    EXPECT_NEAR(lit.g, Encoded(Decoded(unlit.g) * ambient), 3);
    EXPECT_NEAR(lit.b, Encoded(Decoded(unlit.b) * ambient), 3);

    mpScene->mAmbientColor = Color{0.0f, 0.0f, 0.0f, 1.0f};
    for (int i = 0; i < 3; ++i) ASSERT_NO_FATAL_FAILURE(EngineFrame());
    const rendertest::Rgba8 after = At(front);
    EXPECT_TRUE(rendertest::Near(after, unlit.r, unlit.g, unlit.b, after.a)) << "no light: unlit";
    EXPECT_EQ(mLog.Count("gpu:"), 0) << ::testing::PrintToString(mLog.Lines());
    delete static_cast<LightManager*>(mpScene->mRender.mpLightManager);
    mpScene->mRender.mpLightManager = nullptr;
}

INSTANTIATE_TEST_SUITE_P(Levels, MeshSceneLighting, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int32_t>& info) {
                             return "Level" + std::to_string(info.param);
                         });


namespace meshsceneendtoend_test {
namespace {

// Render targets read back on the render thread while a frame runs: a post
// callback of the view the G-buffer resolve records into (after its passes,
// while the later passes that read the targets still hold them) copies each
// listed target's texels out, row by row.
struct TargetReadback {
    struct Target {
        int32_t mId = -1;
        size_t mTexelBytes = 4;
        std::vector<uint8_t> mBytes;
        uint32_t mWidth = 0, mHeight = 0;
    };
    std::vector<Target> mTargets;
    std::atomic<int32_t> mReads{0};

    Target* Find(int32_t id) {
        for (Target& t : mTargets)
            if (t.mId == id) return &t;
        return nullptr;
    }
    // The texel of the target where the camera sees the world point.
    const uint8_t* At(int32_t id, Camera& camera, const Vector3& world) {
        Target* t = Find(id);
        if (!t || t->mBytes.empty()) return nullptr;
        const Matrix4 vp = camera.GetViewMatrix() * camera.GetProjectionMatrix();
        float c[4];
        for (int j = 0; j < 4; ++j)
            c[j] = world.x * vp.m[0][j] + world.y * vp.m[1][j] + world.z * vp.m[2][j] + vp.m[3][j];
        const int x = std::clamp(int((c[0] / c[3] * 0.5f + 0.5f) * float(t->mWidth)), 0, int(t->mWidth) - 1);
        const int y = std::clamp(int((0.5f - c[1] / c[3] * 0.5f) * float(t->mHeight)), 0, int(t->mHeight) - 1);
        return &t->mBytes[(size_t(y) * t->mWidth + size_t(x)) * t->mTexelBytes];
    }
};
TargetReadback* gReadback = nullptr;

// A texture's first level read back on the thread that holds the device.
void ReadTextureTexels(K7Texture* target, TargetReadback::Target& out) {
    gpu::Texture* texture = target ? target->GetResource() : nullptr;
    gpu::Device* device = GFXPlatformContext_DX11::GetDevice();
    gpu::Context* context = GFXPlatformContext_DX11::GetDeviceContext();
    if (!texture || !device || !context) return;
    const gpu::TextureDesc& desc = texture->GetDesc();
    gpu::Texture2DDesc staging;
    staging.width = desc.width;
    staging.height = desc.height;
    staging.format = desc.format;
    staging.usage = gpu::Usage::Staging;
    staging.cpuAccessFlags = gpu::CpuAccess::Read;
    gpu::Texture* copy = nullptr;
    if (!gpu::Succeeded(device->CreateTexture2D(staging, nullptr, &copy))) return;
    context->CopySubresourceRegion(copy, 0, 0, 0, 0, texture, 0, nullptr);
    gpu::MappedSubresource mapped;
    if (gpu::Succeeded(context->Map(copy, 0, gpu::MapType::Read, 0, &mapped))) {
        const size_t row = size_t(desc.width) * out.mTexelBytes;
        out.mBytes.assign(row * desc.height, 0);
        const auto* source = static_cast<const uint8_t*>(mapped.data);
        // The mapping ends with the last row's own texels, which can be
        // fewer bytes than the texel size asked for gives.
        const size_t mappedRow = (size_t(desc.width) * gpu::GetFormatInfo(desc.format).bitsPerUnit + 7) / 8;
        const size_t mappedSize = desc.height ? size_t(desc.height - 1) * mapped.rowPitch + mappedRow : 0;
        for (uint32_t y = 0; y < desc.height; ++y) {
            const size_t from = size_t(y) * mapped.rowPitch;
            std::memcpy(out.mBytes.data() + row * y, source + from, std::min(row, mappedSize - from));
        }
        out.mWidth = desc.width;
        out.mHeight = desc.height;
        context->Unmap(copy, 0);
    }
    copy->Release();
}

void ReadTargetsAfterView(RenderView* view, uint32_t, void* user) {
    auto* readback = static_cast<TargetReadback*>(user);
    RenderFrameViews* views = view && view->mpScene ? view->mpScene->mpOwner : nullptr;
    RenderTargetTable* table = views ? views->GetTargetTable() : nullptr;
    if (!table) return;
    for (TargetReadback::Target& t : readback->mTargets)
        ReadTextureTexels(RenderTargetTable::GetTexture(table, t.mId), t);
    readback->mReads.fetch_add(1);
}

bool RecordWithReadback(RenderView* view, RenderTargetRegistry* registry, int32_t entry, const PostEffectParams& p) {
    const bool ok = framestepstest::Engine().RenderPostEffect(view, registry, entry, p);
    if (ok && gReadback && (entry == ePostEffect_GBufferResolve || entry == ePostEffect_MSAAGBufferResolve))
        view->AddPostCallback(&ReadTargetsAfterView, gReadback, 0);
    return ok;
}

float FloatAt(const uint8_t* texel, int32_t channel) {
    float f = 0.0f;
    std::memcpy(&f, texel + 4 * channel, 4);
    return f;
}

}  // namespace
}  // namespace meshsceneendtoend_test

// The crate through the full pipeline at High and at Mid, where opaque
// meshes take the deferred path: its cobblestone's G-buffer pass writes the
// front face's world normal (0, 0, -1) into the first G-buffer target,
// encoded as n x 0.5 + 0.5, and lays the depth that the G-buffer resolve
// turns into the view depth of the linear-depth target; the background keeps
// the cleared G-buffer and the far plane. The main draw after it, testing
// for equal depth without writing any, still shows the front in its colour.
TEST_F(MeshSceneEndToEnd, OnTheDeferredPathTheCratesGBufferHoldsItsNormalAndTheLinearDepthItsViewDepth) {
    mCamera.SetPositionAndTarget(Vector3(0.0f, 3.0f, -6.0f), Vector3(0.0f, 0.0f, 0.0f));
    ASSERT_NE(AddAgent("Crate", CrateClass(), Vector3(0, 0, 0)), nullptr);
    const Vector3 front(0.0f, 0.0f, -1.0f), beside(-3.0f, 0.0f, 0.0f);
    ASSERT_NO_FATAL_FAILURE(FramesUntilShown(front));
    const rendertest::Rgba8 simple = At(front);
    mpScene->mSettings.mbAfterEffectsEnabled = true;
    for (int32_t level : {0, 1}) {
        SCOPED_TRACE("level " + std::to_string(level));
        RenderConfig::SetQualityLevel(level);
        TargetReadback readback;
        readback.mTargets.resize(2);
        readback.mTargets[0].mId = eRenderTargetID_GBuffer0;
        readback.mTargets[1].mId = eRenderTargetID_LinearDepth;
        readback.mTargets[1].mTexelBytes = 8;  // RG32F
        framestepstest::Runs services;
        services.mpRenderPostEffect = &RecordWithReadback;
        framestepstest::Set(services);
        gReadback = &readback;
        ASSERT_NO_FATAL_FAILURE(FramesUntilShown(front));
        for (int32_t i = 0; i < 2; ++i) ASSERT_NO_FATAL_FAILURE(EngineFrame());
        framestepstest::Reset();
        gReadback = nullptr;
        ASSERT_GT(readback.mReads.load(), 0) << "no G-buffer resolve ran";

        const uint8_t* normal = readback.At(eRenderTargetID_GBuffer0, mCamera, front);
        ASSERT_NE(normal, nullptr);
        EXPECT_TRUE(rendertest::Near(rendertest::Rgba8{normal[0], normal[1], normal[2], normal[3]}, 128, 128, 0, 255))
            << int(normal[0]) << " " << int(normal[1]) << " " << int(normal[2]) << " " << int(normal[3]);
        const uint8_t* none = readback.At(eRenderTargetID_GBuffer0, mCamera, beside);
        EXPECT_EQ(int(none[0]) + none[1] + none[2], 0) << "nothing drew beside the crate";

        // The view depth of the front's point: along the camera's axis.
        const Vector3 eye(0.0f, 3.0f, -6.0f), axis = Vector3(0.0f, -3.0f, 6.0f) / std::sqrt(45.0f);
        const Vector3 d = front - eye;
        const float viewDepth = d.x * axis.x + d.y * axis.y + d.z * axis.z;
        const uint8_t* depth = readback.At(eRenderTargetID_LinearDepth, mCamera, front);
        ASSERT_NE(depth, nullptr);
        EXPECT_NEAR(FloatAt(depth, 0), viewDepth, 0.05f);
        EXPECT_NEAR(FloatAt(readback.At(eRenderTargetID_LinearDepth, mCamera, beside), 0), mCamera.GetFarClip(),
                    0.5f);

        EXPECT_TRUE(rendertest::Near(At(front), simple.r, simple.g, simple.b, At(front).a, 12))
            << rendertest::Describe(At(front)) << " against " << rendertest::Describe(simple);
    }
    RenderConfig::SetQualityLevel(1);
    EXPECT_EQ(mLog.Count("gpu:"), 0) << ::testing::PrintToString(mLog.Lines());
}

// A crate hidden behind a nearer one's front, through the full pipeline at
// each level and antialiasing the demo can take: its blended lantern glass is
// drawn after the opaque faces and tested against the scene's depth, so the
// near crate's front keeps its colours; moved aside, the far crate shows. The
// decal, forced linear depth and glow passes bind that depth; with MSAA they
// ran in sub-views or after other targets, and binding it anew cleared it,
// so the glass drew over the nearer crate (and over Hero in the demo's
// harbour). The glow is off: without MSAA a hidden glass's glow still shows
// through (left open).
namespace meshsceneendtoend_test {
struct AlphaBehindCase {
    const char* name;
    int32_t level;
    int32_t antialias;  // the preference's type (the level may take another)
};
class MeshSceneAlphaBehind : public MeshSceneEndToEnd, public ::testing::WithParamInterface<AlphaBehindCase> {};
}  // namespace meshsceneendtoend_test

TEST_P(MeshSceneAlphaBehind, ACrateHiddenBehindANearerOnesFrontLeavesThatFrontsColours) {
    const AlphaBehindCase& c = GetParam();
    // The antialias type set at Mid first, so that the targets' set-up at High takes it.
    RenderConfig::SetQualityLevel(1);
    Tunables::gAntialiasType.mValue = EnumRenderAntialiasType(c.antialias);
    RenderConfig::SetQualityLevel(c.level);
    const bool glowWas = RenderConfig::IsFeatureEnabled(1);
    RenderConfig::SetFeatureEnabled(1, false);
    mpScene->mSettings.mbAfterEffectsEnabled = true;
    mCamera.SetPositionAndTarget(Vector3(0.0f, 3.0f, -6.0f), Vector3(0.0f, 0.0f, 0.0f));
    ASSERT_NE(AddAgent("Near", CrateClass(), Vector3(0, 0, 0)), nullptr);
    const Vector3 front(0.0f, 0.0f, -1.0f);
    ASSERT_NO_FATAL_FAILURE(FramesUntilShown(front));
    for (int32_t i = 0; i < 3; ++i) ASSERT_NO_FATAL_FAILURE(EngineFrame());
    // Points over the near crate's cobblestone front.
    const Vector3 points[] = {front, Vector3(-0.5f, 0.5f, -1.0f), Vector3(0.5f, 0.5f, -1.0f),
                              Vector3(-0.5f, -0.5f, -1.0f), Vector3(0.5f, -0.5f, -1.0f)};
    std::vector<rendertest::Rgba8> alone;
    for (const Vector3& p : points) alone.push_back(At(p));
    // On the camera's line through the near crate's front, two and a half
    // times as far: the whole far crate, its glass top and ends too, lies
    // behind that cobblestone face.
    Agent* far = AddAgent("Far", CrateClass(), Vector3(0.0f, -4.5f, 6.5f));
    ASSERT_NE(far, nullptr);
    for (int32_t i = 0; i < 4; ++i) ASSERT_NO_FATAL_FAILURE(EngineFrame());
    for (size_t i = 0; i < alone.size(); ++i)
        EXPECT_TRUE(rendertest::Near(At(points[i]), alone[i].r, alone[i].g, alone[i].b, At(points[i]).a, 4))
            << "the near front at " << points[i].x << " " << points[i].y << ": " << rendertest::Describe(At(points[i]))
            << " against " << rendertest::Describe(alone[i]) << " without the far crate";
    // Moved aside, its glass top shows.
    Transform aside;
    aside.mTrans = Vector3(-4.0f, -4.5f, 6.5f);
    far->GetNode()->SetLocalTransform(aside);
    ASSERT_NO_FATAL_FAILURE(FramesUntilShown(Vector3(-4.0f, -3.5f, 6.5f)));
    RenderConfig::SetFeatureEnabled(1, glowWas);
    RenderConfig::SetQualityLevel(1);
    Tunables::gAntialiasType.RestoreDefault();
    EXPECT_EQ(mLog.Count("gpu:"), 0) << ::testing::PrintToString(mLog.Lines());
}

INSTANTIATE_TEST_SUITE_P(Levels, MeshSceneAlphaBehind,
                         ::testing::Values(AlphaBehindCase{"HighTAAWithMSAA", 0, 7},
                                           AlphaBehindCase{"HighMSAA", 0, 4},
                                           AlphaBehindCase{"HighTAA", 0, 9},
                                           AlphaBehindCase{"HighNoAntialiasing", 0, 0},
                                           AlphaBehindCase{"MidTAA", 1, 7}),
                         [](const ::testing::TestParamInfo<AlphaBehindCase>& info) { return info.param.name; });

// A glowing crate behind a nearer opaque face, through the full pipeline
// with the glow on at each level and antialiasing the demo can take: the
// glow's intensities are drawn before the opaque pass, tested against the
// depth the scene has by then, so nothing of the hidden lantern glass's glow
// reaches the picture over the nearer face; uncovered, the glass glows past
// its edge. Two occluders:
// - a nearer crate, whose depth the G-buffer (or the forward depth pass)
//   writes first. Off MSAA the Glow pass bound no depth at all: the G-buffer
//   resolve's sub-view unbinds the parent's colours before it pushes its own
//   targets, and that empty colour set dropped the depth, which the pop then
//   "restored", while the target stack's record still held it. The hidden
//   glass glowed through as a blurred patch;
// - a movie's quad before the camera, drawn in the opaque pass alone, after
//   the glow's intensities: it draws black into the Glow pass as well,
//   writing its depth, or the glass behind it glowed through it. Off MSAA
//   the opaque pass had no depth either (the same dropped depth), so the
//   crate's faces drew over the movie there, glow or none.
// The comparisons keep to the region of the crates: the temporal resolve
// and the MSAA edges move a few pixels at silhouettes where the scene
// changed behind them, glow or none.
namespace meshsceneendtoend_test {
struct GlowBehindCase {
    const char* name;
    int32_t level;
    int32_t antialias;  // the preference's type (the level may take another)
};
class MeshSceneGlowBehind : public MeshSceneEndToEnd, public ::testing::WithParamInterface<GlowBehindCase> {
protected:
    static void SetUpTestSuite() {
        sMovieFolder = std::filesystem::temp_directory_path() / ("qv-glow-behind-" + std::to_string(::getpid()));
        std::filesystem::create_directories(sMovieFolder);
        sPlaylist = teststream::Write(sMovieFolder.string(), teststream::Options());
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(sMovieFolder); }
    void TearDown() override {
        MeshSceneEndToEnd::TearDown();
        AgentModules::SetSetupRoutine("RenderObject_HLSMovie", nullptr);
        MovieModule::SetObjectFactory(MovieModule::ObjectFactory());
    }
    struct Rect {
        int x0, y0, x1, y1;  // inclusive
    };
    // The pixel where the camera sees the world point.
    std::pair<int, int> PixelOf(const Vector3& world) {
        const Matrix4 vp = mCamera.GetViewMatrix() * mCamera.GetProjectionMatrix();
        float c[4];
        for (int j = 0; j < 4; ++j)
            c[j] = world.x * vp.m[0][j] + world.y * vp.m[1][j] + world.z * vp.m[2][j] + vp.m[3][j];
        return {std::clamp(int((c[0] / c[3] * 0.5f + 0.5f) * kWidth), 0, kWidth - 1),
                std::clamp(int((0.5f - c[1] / c[3] * 0.5f) * kHeight), 0, kHeight - 1)};
    }
    // The screen rectangle around the world points, grown by `margin` pixels.
    Rect Around(std::initializer_list<Vector3> points, int margin) {
        Rect r{kWidth, kHeight, -1, -1};
        for (const Vector3& p : points) {
            const auto [x, y] = PixelOf(p);
            r = Rect{std::min(r.x0, x), std::min(r.y0, y), std::max(r.x1, x), std::max(r.y1, y)};
        }
        return Rect{std::max(0, r.x0 - margin), std::max(0, r.y0 - margin), std::min(kWidth - 1, r.x1 + margin),
                    std::min(kHeight - 1, r.y1 + margin)};
    }
    // Pixels of the rectangle whose channel sum differs from `before`'s by more than 24.
    int32_t Changed(const std::vector<uint8_t>& before, const Rect& r) const {
        int32_t n = 0;
        for (int y = r.y0; y <= r.y1; ++y)
            for (int x = r.x0; x <= r.x1; ++x) {
                const size_t i = (size_t(y) * kWidth + size_t(x)) * 4;
                const int a = int(before[i]) + before[i + 1] + before[i + 2];
                const int b = int(mPixels[i]) + mPixels[i + 1] + mPixels[i + 2];
                n += std::abs(a - b) > 24;
            }
        return n;
    }
    int32_t Changed(const std::vector<uint8_t>& before) const {
        return Changed(before, Rect{0, 0, kWidth - 1, kHeight - 1});
    }
    // Pixels left at the background in `plain` that are lit now.
    int32_t LitAround(const std::vector<uint8_t>& plain) const {
        int32_t lit = 0;
        for (size_t i = 0; i + 3 < plain.size(); i += 4) {
            if (!IsBackground(rendertest::Rgba8{plain[i], plain[i + 1], plain[i + 2], 255})) continue;
            lit += int(mPixels[i]) + mPixels[i + 1] + mPixels[i + 2] > 24;
        }
        return lit;
    }
    // A paused movie on a quad before the camera at `eye` (looking at the
    // origin), facing it and covering the view; `movie` gets its still picture.
    Agent* AddMovieScreen(const Vector3& eye, std::vector<uint8_t>& movie) {
        MovieModule::WriteDefaultPropFile(mpModules.get());
        ResourceDirectory::RefreshAll();
        MovieModule::Install();
        InstallMovieObjects();
        auto* movieClass = new PropertySet();
        movieClass->AddParent(AgentModules::GetModuleHandle(MovieModule::kModuleFile));
        const Vector3 forward = (Vector3(0.0f, 0.0f, 0.0f) - eye) / std::sqrt(45.0f);
        Agent* screen =
            AddAgent("Screen", materialtest::Named("class_movie_glow.prop", movieClass), eye + forward * 1.5f);
        EXPECT_NE(screen, nullptr);
        if (!screen) return nullptr;
        screen->GetNode()->SetLocalTransform(Transform(
            Quaternion::FromAxisAngle(Vector3(1.0f, 0.0f, 0.0f), std::atan2(3.0f, 6.0f)), eye + forward * 1.5f));
        PropertySet* props = screen->mhAgentProps.GetObject();
        props->SetKeyValue(MovieModule::kScaleXKey, 4.0f);
        props->SetKeyValue(MovieModule::kScaleYKey, 4.0f);
        props->SetKeyValue(MovieModule::kSourceKey, String(sPlaylist.c_str()));
        PropertySet::FlushPendingCallbacks();
        FramesUntilShown(eye + forward * 3.0f);
        props->SetKeyValue(MovieModule::kPausedKey, true);
        PropertySet::FlushPendingCallbacks();
        // Frames until the paused picture holds still (the decoder's queue drained).
        movie.clear();
        for (int32_t i = 0; i < 60 && (movie.empty() || Changed(movie) != 0); ++i) {
            movie = mPixels;
            for (int32_t j = 0; j < 3; ++j) EngineFrame();
        }
        return screen;
    }
    // The screen rectangle of a crate at the origin, with a margin.
    Rect CrateAtOrigin() {
        return Around({Vector3(-1.0f, -1.0f, -1.0f), Vector3(1.0f, 1.0f, 1.0f), Vector3(-1.0f, 1.0f, 1.0f),
                       Vector3(1.0f, -1.0f, -1.0f)},
                      6);
    }
    static void Show(Agent* agent, bool visible) {
        agent->mhAgentProps.GetObject()->SetKeyValue(Symbol("Runtime: Visible"), visible);
        PropertySet::FlushPendingCallbacks();
    }
    static inline std::filesystem::path sMovieFolder;
    static inline std::string sPlaylist;
};
}  // namespace meshsceneendtoend_test

TEST_P(MeshSceneGlowBehind, AHiddenGlowingGlassLeavesTheNearerFaceOrMovieAsTheyWereAndGlowsUncovered) {
    const GlowBehindCase& c = GetParam();
    ASSERT_FALSE(sPlaylist.empty());
    RenderConfig::SetQualityLevel(1);
    Tunables::gAntialiasType.mValue = EnumRenderAntialiasType(c.antialias);
    RenderConfig::SetQualityLevel(c.level);
    const bool glowWas = RenderConfig::IsFeatureEnabled(1);
    RenderConfig::SetFeatureEnabled(1, true);
    mpScene->mSettings.mbAfterEffectsEnabled = true;
    const Vector3 eye(0.0f, 3.0f, -6.0f);
    mCamera.SetPositionAndTarget(eye, Vector3(0.0f, 0.0f, 0.0f));

    // A crate hidden behind a nearer one's cobblestone front (as above).
    Agent* nearCrate = AddAgent("Near", CrateClass(), Vector3(0, 0, 0));
    ASSERT_NE(nearCrate, nullptr);
    const Vector3 front(0.0f, 0.0f, -1.0f);
    ASSERT_NO_FATAL_FAILURE(FramesUntilShown(front));
    for (int32_t i = 0; i < 3; ++i) ASSERT_NO_FATAL_FAILURE(EngineFrame());
    const std::vector<uint8_t> alone = mPixels;
    Agent* far = AddAgent("Far", CrateClass(), Vector3(0.0f, -4.5f, 6.5f));
    ASSERT_NE(far, nullptr);
    for (int32_t i = 0; i < 4; ++i) ASSERT_NO_FATAL_FAILURE(EngineFrame());
    // The near crate's front within its edges.
    const Rect face = Around({Vector3(-0.8f, -0.8f, -1.0f), Vector3(0.8f, 0.8f, -1.0f)}, 0);
    EXPECT_EQ(Changed(alone, face), 0) << "pixels of the near front the hidden crate's glow changed";
    // Moved aside, its glass glows past its edge: around it, pixels the
    // near crate alone left at the background are lit.
    Transform aside;
    aside.mTrans = Vector3(-4.0f, -4.5f, 6.5f);
    far->GetNode()->SetLocalTransform(aside);
    ASSERT_NO_FATAL_FAILURE(FramesUntilShown(Vector3(-4.0f, -3.5f, 6.5f)));
    for (int32_t i = 0; i < 2; ++i) ASSERT_NO_FATAL_FAILURE(EngineFrame());
    EXPECT_GT(LitAround(alone), 20) << "background pixels lit by the uncovered glass's glow";
    Show(far, false);
    Show(nearCrate, false);

    // A paused movie on a quad before the camera, facing it and covering the view.
    std::vector<uint8_t> movie;
    Agent* screen = AddMovieScreen(eye, movie);
    ASSERT_NE(screen, nullptr);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(Changed(movie), 0) << "the paused movie's picture holds still";
    ASSERT_EQ(CountShown(), kWidth * kHeight) << "the movie covers the view";
    // The crate, glowing glass and all, behind the movie: around it the picture stays.
    far->GetNode()->SetLocalTransform(Transform());
    Show(far, true);
    for (int32_t i = 0; i < 4; ++i) ASSERT_NO_FATAL_FAILURE(EngineFrame());
    EXPECT_EQ(Changed(movie, CrateAtOrigin()), 0) << "pixels of the movie the hidden crate's glow changed";
    // Without the movie the crate shows, and its glass glows past its edge.
    Show(screen, false);
    RenderConfig::SetFeatureEnabled(1, false);
    ASSERT_NO_FATAL_FAILURE(FramesUntilShown(front));
    const std::vector<uint8_t> plain = mPixels;
    RenderConfig::SetFeatureEnabled(1, true);
    for (int32_t i = 0; i < 3; ++i) ASSERT_NO_FATAL_FAILURE(EngineFrame());
    EXPECT_GT(LitAround(plain), 20) << "background pixels lit by the glass's glow without the movie";

    RenderConfig::SetFeatureEnabled(1, glowWas);
    RenderConfig::SetQualityLevel(1);
    Tunables::gAntialiasType.RestoreDefault();
    EXPECT_EQ(mLog.Count("gpu:"), 0) << ::testing::PrintToString(mLog.Lines());
}

// The glow off, a crate behind the paused movie's quad, which is drawn in
// the opaque pass alone (it has no G-buffer depth of its own before it): the
// opaque pass tests the crate's faces against the movie's depth, so around
// the crate the movie's picture stays at every level and antialiasing; with
// the movie hidden the crate shows. Off MSAA (every level below High) the
// opaque pass had no depth bound, and the crate drew over the movie.
TEST_P(MeshSceneGlowBehind, WithTheGlowOffACrateBehindTheMovieDoesNotDrawOverIt) {
    const GlowBehindCase& c = GetParam();
    ASSERT_FALSE(sPlaylist.empty());
    RenderConfig::SetQualityLevel(1);
    Tunables::gAntialiasType.mValue = EnumRenderAntialiasType(c.antialias);
    RenderConfig::SetQualityLevel(c.level);
    const bool glowWas = RenderConfig::IsFeatureEnabled(1);
    RenderConfig::SetFeatureEnabled(1, false);
    mpScene->mSettings.mbAfterEffectsEnabled = true;
    const Vector3 eye(0.0f, 3.0f, -6.0f);
    mCamera.SetPositionAndTarget(eye, Vector3(0.0f, 0.0f, 0.0f));
    std::vector<uint8_t> movie;
    Agent* screen = AddMovieScreen(eye, movie);
    ASSERT_NE(screen, nullptr);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(Changed(movie), 0) << "the paused movie's picture holds still";
    ASSERT_EQ(CountShown(), kWidth * kHeight) << "the movie covers the view";
    Agent* crate = AddAgent("Crate", CrateClass(), Vector3(0.0f, 0.0f, 0.0f));
    ASSERT_NE(crate, nullptr);
    for (int32_t i = 0; i < 4; ++i) ASSERT_NO_FATAL_FAILURE(EngineFrame());
    EXPECT_EQ(Changed(movie, CrateAtOrigin()), 0) << "pixels of the movie the crate behind it changed";
    Show(screen, false);
    ASSERT_NO_FATAL_FAILURE(FramesUntilShown(Vector3(0.0f, 0.0f, -1.0f)));
    EXPECT_GT(Changed(movie, CrateAtOrigin()), 0) << "the crate shows without the movie";
    RenderConfig::SetFeatureEnabled(1, glowWas);
    RenderConfig::SetQualityLevel(1);
    Tunables::gAntialiasType.RestoreDefault();
    EXPECT_EQ(mLog.Count("gpu:"), 0) << ::testing::PrintToString(mLog.Lines());
}

INSTANTIATE_TEST_SUITE_P(Levels, MeshSceneGlowBehind,
                         ::testing::Values(GlowBehindCase{"HighTAAWithMSAA", 0, 7},
                                           GlowBehindCase{"HighMSAA", 0, 4},
                                           GlowBehindCase{"HighTAA", 0, 9},
                                           GlowBehindCase{"HighNoAntialiasing", 0, 0},
                                           GlowBehindCase{"MidTAA", 1, 7},
                                           GlowBehindCase{"LowNoAntialiasing", 3, 0}),
                         [](const ::testing::TestParamInfo<GlowBehindCase>& info) { return info.param.name; });


namespace meshsceneendtoend_test {
namespace {

// The key light's GPU cascade words (15 a cascade), read back after the
// "Compute shadow cascade frustum" pass wrote them.
struct CascadeReadback {
    K7GFXBuffer* mpBuffer = nullptr;
    std::vector<float> mWords;
    std::atomic<int32_t> mReads{0};
};
CascadeReadback* gCascadeReadback = nullptr;

void ReadCascadeWords(RenderView*, uint32_t, void* user) {
    auto* out = static_cast<CascadeReadback*>(user);
    GFXPlatformBuffer_DX11* platform = out->mpBuffer ? out->mpBuffer->GetPlatformBuffer() : nullptr;
    gpu::Device* device = GFXPlatformContext_DX11::GetDevice();
    gpu::Context* context = GFXPlatformContext_DX11::GetDeviceContext();
    if (!platform || !platform->mpBuffer || !device || !context) return;
    gpu::BufferDesc staging;
    staging.byteWidth = platform->mpBuffer->GetDesc().byteWidth;
    staging.usage = gpu::Usage::Staging;
    staging.cpuAccessFlags = gpu::CpuAccess::Read;
    gpu::Buffer* copy = nullptr;
    if (!gpu::Succeeded(device->CreateBuffer(staging, nullptr, &copy))) return;
    context->CopyResource(copy, platform->mpBuffer);
    gpu::MappedSubresource mapped;
    if (gpu::Succeeded(context->Map(copy, 0, gpu::MapType::Read, 0, &mapped))) {
        out->mWords.resize(staging.byteWidth / 4);
        std::memcpy(out->mWords.data(), mapped.data, out->mWords.size() * 4);
        context->Unmap(copy, 0);
        out->mReads.fetch_add(1);
    }
    copy->Release();
}

// The pass of the view or of its sub-views with the name.
RenderPass* FindPass(RenderView* view, const char* name, int depth = 0) {
    if (!view || depth > 4) return nullptr;
    for (RenderFrame::Record* r = view->mChildren.mpHead; r; r = r->mpNext) {
        auto* child = static_cast<RenderViewChild*>(r);
        if (child->mKind == RenderViewChild::eKind_SubView) {
            if (RenderPass* pass = FindPass(static_cast<RenderSubViewEntry*>(child)->mpView, name, depth + 1))
                return pass;
            continue;
        }
        auto* pass = static_cast<RenderPass*>(child);
        if (pass->mpName && std::string(pass->mpName) == name) return pass;
    }
    return nullptr;
}

// Read after the main view's "Filter Deferred Lighting" pass, when set.
TargetReadback* gFilterReadback = nullptr;

// The light frame's end: the last pass of the frame's deferred-shadow view
// reads the targets back after its draws, while it still holds them (no
// later pass reads the deferred-shadow target yet); the filter's pass too.
void ReadAfterDeferredShadows(const ::LightScene& ls) {
    if (gFilterReadback && ls.viewCount > 0)
        if (RenderPass* filter = FindPass(ls.views[0].mpView, "Filter Deferred Lighting"))
            filter->AddPostCallback(&ReadTargetsAfterView, gFilterReadback, 0);
    RenderFrame::Record* last = ls.deferredShadowsView ? ls.deferredShadowsView->mChildren.mpTail : nullptr;
    if (!gReadback || !last || static_cast<RenderViewChild*>(last)->mKind != RenderViewChild::eKind_Pass)
        return;
    static_cast<RenderPass*>(last)->AddPostCallback(&ReadTargetsAfterView, gReadback, 0);
}

}  // namespace
}  // namespace meshsceneendtoend_test

// A shadow-casting directional key light, down and away from the camera at
// 45 degrees, over two crates on the ground line (one under a box raised in
// front of it, one beside it) at Mid, through the full pipeline: level 1's
// dynamic map and slices reach the deferred-shadow target, whose key-light
// channel (alpha) is darker on the front face under the box's shadow than
// on the front face beside it, at full resolution and with "lowreslight"
// (the quarter target, and target 28 as the filter brings it up).
// The fronts face the light, so the map holds the crates' far sides behind
// them (a face turned from the light would be compared with its own depth).
// The slice holds the frame's map until it ran, and places the pixels
// through the camera's projection. The message gives the readings.
TEST_F(MeshSceneEndToEnd, AtMidTheKeyLightsDeferredShadowIsDarkerUnderTheBoxThanBesideIt) {
    mCamera.SetPositionAndTarget(Vector3(1.5f, 1.0f, -8.0f), Vector3(1.5f, 0.5f, 0.0f));
    Agent* under = AddAgent("Under", CrateClass(), Vector3(0.0f, 0.0f, 0.0f));
    Agent* beside = AddAgent("Beside", CrateClass(), Vector3(3.0f, 0.0f, 0.0f));
    Agent* box = AddAgent("Box", CrateClass(), Vector3(0.0f, 3.5f, -2.5f));
    ASSERT_TRUE(under && beside && box);
    for (Agent* a : {under, beside, box}) {
        RenderObject_Mesh* mesh = RenderObject_Mesh::FindForAgent(a);
        ASSERT_NE(mesh, nullptr);
        CastShadows(a, mesh);
    }
    LightManager* manager = LightManager::Get(mpScene.get());
    ASSERT_NE(manager, nullptr);
    auto light = std::make_unique<EnvironmentLight>();
    light->mType = eLightEnvType_DirectionalKey;
    light->mMobility = eLightEnvMobility_Moveable;
    light->mShadowType = eLightEnvShadowType_PerLight;
    light->mShadowDepthBias = 0.2f;  // the light module's default
    light->mGroups.mFlags.mFlags = 0xFFFFF;
    light->mIntensity = 1.0f;
    light->mIntensityDimmer = 1.0f;
    light->mColor = Color{1.0f, 1.0f, 1.0f, 1.0f};
    light->mWorldTransform.mRot = Quaternion::FromAxisAngle(Vector3(1, 0, 0), 0.7853982f);
    light->mFlags = EnvironmentLight::eFlag_Enabled | EnvironmentLight::eFlag_TileVisible |
                    EnvironmentLight::eFlag_GroupEnabled;
    light->mpLightManager = manager;
    manager->AddEnvironmentLight(light.get());
    mpScene->mSettings.mbAfterEffectsEnabled = true;
    RenderConfig::SetQualityLevel(1);
    // Full-resolution deferred shadows first (target 28, not the quarter one).
    const int32_t lowRes = RenderConfig::FindFeature(Symbol("lowreslight"));
    ASSERT_GE(lowRes, 0);
    const bool lowResWas = RenderConfig::IsFeatureEnabled(lowRes);
    const auto restore = [lowRes, lowResWas](void*) { RenderConfig::SetFeatureEnabled(lowRes, lowResWas); };
    std::unique_ptr<void, decltype(restore)> restoreLowRes(this, restore);
    RenderConfig::SetFeatureEnabled(lowRes, false);
    // Towards the light the ray from the first meets the box; from the second it passes beside it.
    const Vector3 underTop(0.0f, 0.6f, -1.0f), besideTop(3.0f, 0.6f, -1.0f);
    ASSERT_NO_FATAL_FAILURE(FramesUntilShown(besideTop));

    // The linear depth as the G-buffer resolve leaves it.
    float resolvedUnder = -1.0f, resolvedBeside = -1.0f;
    {
        TargetReadback resolved;
        resolved.mTargets.resize(1);
        resolved.mTargets[0].mId = eRenderTargetID_LinearDepth;
        resolved.mTargets[0].mTexelBytes = 8;
        framestepstest::Runs services;
        services.mpRenderPostEffect = &RecordWithReadback;
        framestepstest::Set(services);
        gReadback = &resolved;
        for (int32_t i = 0; i < 2; ++i) ASSERT_NO_FATAL_FAILURE(EngineFrame());
        framestepstest::Reset();
        gReadback = nullptr;
        if (const uint8_t* d = resolved.At(eRenderTargetID_LinearDepth, mCamera, underTop)) resolvedUnder = FloatAt(d, 0);
        if (const uint8_t* d = resolved.At(eRenderTargetID_LinearDepth, mCamera, besideTop)) resolvedBeside = FloatAt(d, 0);
    }
    // Full resolution (target 28 over the linear depth), then with
    // "lowreslight" (the quarter target 30 over the quarter depth).
    for (const bool quarter : {false, true}) {
        SCOPED_TRACE(quarter ? "lowreslight" : "full resolution");
        RenderConfig::SetFeatureEnabled(lowRes, quarter);
        const int32_t shadows = quarter ? eRenderTargetID_DeferredShadowsQuarter : eRenderTargetID_DeferredShadows;
        const int32_t linear = quarter ? eRenderTargetID_LinearDepthQuarter : eRenderTargetID_LinearDepth;
        TargetReadback readback;
        readback.mTargets.resize(2);
        readback.mTargets[0].mId = shadows;
        readback.mTargets[1].mId = linear;
        readback.mTargets[1].mTexelBytes = 8;  // RG32F
        // With "lowreslight" the filter brings the quarter target up to 28.
        TargetReadback filtered;
        filtered.mTargets.resize(1);
        filtered.mTargets[0].mId = eRenderTargetID_DeferredShadows;
        gReadback = &readback;
        gFilterReadback = quarter ? &filtered : nullptr;
        SetLightSceneFinishHook(&ReadAfterDeferredShadows);
        for (int32_t i = 0; i < 4; ++i) ASSERT_NO_FATAL_FAILURE(EngineFrame());
        SetLightSceneFinishHook(nullptr);
        gReadback = gFilterReadback = nullptr;
        ASSERT_GT(readback.mReads.load(), 0) << "no deferred-shadow view ran";
        if (quarter) {
            ASSERT_GT(filtered.mReads.load(), 0) << "no filter ran";
            const uint8_t* dark = filtered.At(eRenderTargetID_DeferredShadows, mCamera, underTop);
            const uint8_t* bright = filtered.At(eRenderTargetID_DeferredShadows, mCamera, besideTop);
            ASSERT_TRUE(dark && bright);
            EXPECT_LT(int(dark[3]) + 64, int(bright[3])) << "filtered: " << int(dark[3]) << " under, " << int(bright[3]);
        }
        const uint8_t* shadowed = readback.At(shadows, mCamera, underTop);
        const uint8_t* lit = readback.At(shadows, mCamera, besideTop);
        ASSERT_TRUE(shadowed && lit) << "the target did not read back";
        const uint8_t* depthUnder = readback.At(linear, mCamera, underTop);
        const uint8_t* depthBeside = readback.At(linear, mCamera, besideTop);
        ASSERT_TRUE(depthUnder && depthBeside);
        EXPECT_LT(int(shadowed[3]) + 64, int(lit[3]))
            << int(shadowed[3]) << " under, " << int(lit[3]) << " beside; linear depth " << FloatAt(depthUnder, 0)
            << " under, " << FloatAt(depthBeside, 0) << " beside; after the resolve " << resolvedUnder << ", "
            << resolvedBeside;
    }
    restoreLowRes.reset();
    EXPECT_EQ(mLog.Count("gpu:"), 0) << ::testing::PrintToString(mLog.Lines());
    manager->RemoveEnvironmentLight(light.get());
    light->FreeShadowState();
    light.reset();
    delete static_cast<LightManager*>(mpScene->mRender.mpLightManager);
    mpScene->mRender.mpLightManager = nullptr;
}

namespace meshsceneendtoend_test {
namespace {

// The light frame's end: the cascade words read back after their pass.
void ReadAfterCascadeFrustum(const ::LightScene& ls) {
    if (!gCascadeReadback || ls.viewCount <= 0 || ls.keyLightCount <= 0) return;
    gCascadeReadback->mpBuffer = ls.keyLights[0].mpCascadeBuffer;
    if (RenderPass* pass = FindPass(ls.views[0].mpView, "Compute shadow cascade frustum"))
        pass->AddPostCallback(&ReadCascadeWords, gCascadeReadback, 0);
}

}  // namespace
}  // namespace meshsceneendtoend_test

// At High the key light's four cascades are fitted on the GPU: each one's
// light-space box spans the camera's frustum between its two split
// distances. The light turns about the world's X axis and the camera looks
// along +Z, so the box's X extent is the slice's far width, 2 z1 / P00 (the
// camera's projection scale; the camera block's sTanCameraHFOV is not that
// scale and gave a box 2.27 times too wide).
TEST_F(MeshSceneEndToEnd, AtHighTheGPUCascadesSpanTheCameraSlicesInTheLightsView) {
    RenderConfig::SetQualityLevel(0);
    mCamera.SetPositionAndTarget(Vector3(1.5f, 1.0f, -8.0f), Vector3(1.5f, 1.0f, 0.0f));
    Agent* under = AddAgent("Under", CrateClass(), Vector3(0.0f, 0.0f, 0.0f));
    Agent* box = AddAgent("Box", CrateClass(), Vector3(0.0f, 3.5f, -2.5f));
    ASSERT_TRUE(under && box);
    for (Agent* a : {under, box}) {
        RenderObject_Mesh* mesh = RenderObject_Mesh::FindForAgent(a);
        ASSERT_NE(mesh, nullptr);
        CastShadows(a, mesh);
    }
    mpScene->mSettings.mbAfterEffectsEnabled = true;
    ASSERT_NO_FATAL_FAILURE(FramesUntilShown(Vector3(0.0f, 0.0f, -1.0f)));
    LightManager* manager = LightManager::Get(mpScene.get());
    ASSERT_NE(manager, nullptr);
    auto light = std::make_unique<EnvironmentLight>();
    light->mType = eLightEnvType_DirectionalKey;
    light->mMobility = eLightEnvMobility_Moveable;
    light->mShadowType = eLightEnvShadowType_PerLight;
    light->mShadowDepthBias = 0.2f;
    light->mGroups.mFlags.mFlags = 0xFFFFF;
    light->mIntensity = 1.0f;
    light->mIntensityDimmer = 1.0f;
    light->mColor = Color{1.0f, 1.0f, 1.0f, 1.0f};
    light->mWorldTransform.mRot = Quaternion::FromAxisAngle(Vector3(1, 0, 0), 0.7853982f);
    light->mFlags = EnvironmentLight::eFlag_Enabled | EnvironmentLight::eFlag_TileVisible |
                    EnvironmentLight::eFlag_GroupEnabled;
    light->mpLightManager = manager;
    manager->AddEnvironmentLight(light.get());

    CascadeReadback readback;
    gCascadeReadback = &readback;
    SetLightSceneFinishHook(&ReadAfterCascadeFrustum);
    for (int32_t i = 0; i < 3; ++i) ASSERT_NO_FATAL_FAILURE(EngineFrame());
    SetLightSceneFinishHook(nullptr);
    gCascadeReadback = nullptr;
    ASSERT_GT(readback.mReads.load(), 0) << "no cascade words were read";
    ASSERT_GE(readback.mWords.size(), 60u);
    const float scale = mCamera.GetProjectionMatrix().m[0][0];
    float previousEnd = mCamera.GetNearClip();  // the first starts at the near clip
    for (int32_t j = 0; j < 4; ++j) {
        const float* w = &readback.mWords[size_t(j) * 15];
        SCOPED_TRACE(::testing::Message() << "cascade " << j << ": " << w[0] << " to " << w[1]);
        EXPECT_GT(w[1], w[0]);
        EXPECT_NEAR(w[0], previousEnd, 1e-3f) << "the cascades follow each other";
        previousEnd = w[1];
        const float width = w[5] - w[2];
        EXPECT_NEAR(width, 2.0f * w[1] / scale, 0.01f * width + 1e-3f);
    }
    EXPECT_EQ(mLog.Count("gpu:"), 0) << ::testing::PrintToString(mLog.Lines());
    manager->RemoveEnvironmentLight(light.get());
    light->FreeShadowState();
    light.reset();
    delete static_cast<LightManager*>(mpScene->mRender.mpLightManager);
    mpScene->mRender.mpLightManager = nullptr;
    RenderConfig::SetQualityLevel(1);
}

namespace meshsceneendtoend_test {
namespace {

// The light frame's end: the deferred-lighting pass of the main view (in
// its light-assignment view) reads the targets back after its dispatch.
void ReadAfterDeferredLighting(const ::LightScene& ls) {
    RenderView* main = ls.viewCount > 0 ? ls.views[0].mpView : nullptr;
    if (!gReadback || !main) return;
    if (RenderPass* pass = FindPass(main, "Compute Deferred Lighting"))
        pass->AddPostCallback(&ReadTargetsAfterView, gReadback, 0);
}

}  // namespace
}  // namespace meshsceneendtoend_test

// A shadow-casting key light at Mid grazing the crate's front face (its
// direction 80 degrees from the face's normal, across the face from the
// side): nothing stands between the face and the light, so the key
// light's channel of the deferred-shadow target reads lit all over the
// face, at full resolution and with "lowreslight", where each quarter
// texel keeps the nearest of its four depths at its centre. The applies
// move each pixel off its surface, along the normal its depths give, by a
// texel of the depth map or of the shadow map, whichever is larger; before,
// the face shadowed itself in bands across it.
TEST_F(MeshSceneEndToEnd, AtMidAKeyLightGrazingAFaceDoesNotShadowTheFaceItself) {
    mCamera.SetPositionAndTarget(Vector3(0.0f, 0.0f, -6.0f), Vector3(0.0f, 0.0f, 0.0f));
    Agent* crate = AddAgent("Crate", CrateClass(), Vector3(0.0f, 0.0f, 0.0f));
    ASSERT_TRUE(crate);
    CastShadows(crate, RenderObject_Mesh::FindForAgent(crate));
    LightManager* manager = LightManager::Get(mpScene.get());
    ASSERT_NE(manager, nullptr);
    std::unique_ptr<EnvironmentLight> light =
        AddKeyLight(manager, Quaternion::FromAxisAngle(Vector3(0, 1, 0), 1.3962634f));
    light->mShadowType = eLightEnvShadowType_PerLight;
    mpScene->mSettings.mbAfterEffectsEnabled = true;
    RenderConfig::SetQualityLevel(1);
    const int32_t lowRes = RenderConfig::FindFeature(Symbol("lowreslight"));
    ASSERT_GE(lowRes, 0);
    const bool lowResWas = RenderConfig::IsFeatureEnabled(lowRes);
    const auto restore = [lowRes, lowResWas](void*) { RenderConfig::SetFeatureEnabled(lowRes, lowResWas); };
    std::unique_ptr<void, decltype(restore)> restoreLowRes(this, restore);
    ASSERT_NO_FATAL_FAILURE(FramesUntilShown(Vector3(0.0f, 0.0f, -1.0f)));
    for (const bool quarter : {false, true}) {
        SCOPED_TRACE(quarter ? "lowreslight" : "full resolution");
        RenderConfig::SetFeatureEnabled(lowRes, quarter);
        const int32_t shadows = quarter ? eRenderTargetID_DeferredShadowsQuarter : eRenderTargetID_DeferredShadows;
        TargetReadback readback;
        readback.mTargets.resize(1);
        readback.mTargets[0].mId = shadows;
        gReadback = &readback;
        SetLightSceneFinishHook(&ReadAfterDeferredShadows);
        for (int32_t i = 0; i < 4; ++i) ASSERT_NO_FATAL_FAILURE(EngineFrame());
        SetLightSceneFinishHook(nullptr);
        gReadback = nullptr;
        ASSERT_GT(readback.mReads.load(), 0) << "no deferred-shadow view ran";
        // Points across the face, away from its edges.
        int32_t dark = 0, points = 0;
        std::string readings;
        for (int32_t iy = -4; iy <= 4; ++iy)
            for (int32_t ix = -4; ix <= 4; ++ix) {
                const uint8_t* t = readback.At(shadows, mCamera, Vector3(0.18f * ix, 0.18f * iy, -1.0f));
                ASSERT_NE(t, nullptr);
                ++points;
                dark += t[3] < 192;
                readings += std::to_string(int(t[3])) + (ix == 4 ? "\n" : " ");
            }
        EXPECT_EQ(dark, 0) << dark << " of " << points << " points shadowed:\n" << readings;
    }
    restoreLowRes.reset();
    EXPECT_EQ(mLog.Count("gpu:"), 0) << ::testing::PrintToString(mLog.Lines());
    manager->RemoveEnvironmentLight(light.get());
    light->FreeShadowState();
    light.reset();
    delete static_cast<LightManager*>(mpScene->mRender.mpLightManager);
    mpScene->mRender.mpLightManager = nullptr;
}

// Two point lights at Mid, each 1.58 in front of its own crate's front face
// with a range of 3, and a third crate between them out of both ranges: the
// deferred lighting pass (the light grid, the depth bins and the group's
// light mask) lights the two faces in the deferred-light target and leaves
// the middle one dark, with the grid of the GPU pass or of the worker job.
TEST_F(MeshSceneEndToEnd, AtMidTwoPointLightsLightTheDeferredLightTargetOnlyInsideTheirRanges) {
    mCamera.SetPositionAndTarget(Vector3(3.0f, 8.0f, -7.0f), Vector3(3.0f, 1.0f, 0.0f));
    const float xs[3] = {0.0f, 3.0f, 6.0f};
    for (float x : xs) {
        const std::string name = "Crate" + std::to_string(int(x));
        ASSERT_NE(AddAgent(name.c_str(), CrateClass(), Vector3(x, 0, 0)), nullptr);
    }
    // The crates shown unlit first: once the lights are there, what the
    // deferred light leaves dark draws black.
    mpScene->mSettings.mbAfterEffectsEnabled = true;
    RenderConfig::SetQualityLevel(1);
    const int32_t lowRes = RenderConfig::FindFeature(Symbol("lowreslight"));
    ASSERT_GE(lowRes, 0);
    const bool lowResWas = RenderConfig::IsFeatureEnabled(lowRes);
    RenderConfig::SetFeatureEnabled(lowRes, false);
    ASSERT_NO_FATAL_FAILURE(FramesUntilShown(Vector3(xs[1], 0.0f, -1.0f)));
    LightManager* manager = LightManager::Get(mpScene.get());
    ASSERT_NE(manager, nullptr);
    std::vector<std::unique_ptr<EnvironmentLight>> lights;
    for (float x : {xs[0], xs[2]}) {
        auto light = std::make_unique<EnvironmentLight>();
        light->mType = eLightEnvType_Point;
        light->mMobility = eLightEnvMobility_Moveable;
        light->mGroups.mFlags.mFlags = 0xFFFFF;
        light->mRadius = 3.0f;
        light->mIntensity = 1.0f;
        light->mIntensityDimmer = 1.0f;
        light->mIntensityDiffuse = 1.0f;
        light->mColor = Color{1.0f, 1.0f, 1.0f, 1.0f};
        light->mWorldTransform.mTrans = Vector3(x, 0.5f, -2.5f);
        light->mFlags = EnvironmentLight::eFlag_Enabled | EnvironmentLight::eFlag_TileVisible |
                        EnvironmentLight::eFlag_GroupEnabled;
        light->mpLightManager = manager;
        manager->AddEnvironmentLight(light.get());
        lights.push_back(std::move(light));
    }

    // The grid made by the GPU pass ("computelightcluster"), then by the worker job.
    const int32_t gpuGrid = RenderConfig::FindFeature(Symbol("computelightcluster"));
    ASSERT_GE(gpuGrid, 0);
    const bool gpuGridWas = RenderConfig::IsFeatureEnabled(gpuGrid);
    for (const bool gpu : {true, false}) {
        SCOPED_TRACE(gpu ? "GPU clustering" : "clustering job");
        RenderConfig::SetFeatureEnabled(gpuGrid, gpu);
        ASSERT_EQ(RenderConfig::IsFeatureEnabled(gpuGrid), gpu);
        TargetReadback readback;
        readback.mTargets.resize(1);
        readback.mTargets[0].mId = eRenderTargetID_DeferredLight0;
        gReadback = &readback;
        SetLightSceneFinishHook(&ReadAfterDeferredLighting);
        for (int32_t i = 0; i < 4; ++i) ASSERT_NO_FATAL_FAILURE(EngineFrame());
        SetLightSceneFinishHook(nullptr);
        gReadback = nullptr;
        ASSERT_GT(readback.mReads.load(), 0) << "no deferred lighting ran";
        int32_t level[3] = {0, 0, 0};
        for (int32_t i = 0; i < 3; ++i) {
            const uint8_t* texel = readback.At(eRenderTargetID_DeferredLight0, mCamera, Vector3(xs[i], 0.0f, -1.0f));
            ASSERT_NE(texel, nullptr) << "the target did not read back";
            level[i] = texel[0];
        }
        // About half the range in front of a light: near (1 - 0.28)^2 of full light.
        EXPECT_GT(level[0], 100) << level[0];
        EXPECT_GT(level[2], 100) << level[2];
        EXPECT_LT(level[1], 8) << "out of both ranges: " << level[1];
    }
    RenderConfig::SetFeatureEnabled(gpuGrid, gpuGridWas);
    RenderConfig::SetFeatureEnabled(lowRes, lowResWas);
    EXPECT_EQ(mLog.Count("gpu:"), 0) << ::testing::PrintToString(mLog.Lines());
    for (auto& light : lights) manager->RemoveEnvironmentLight(light.get());
    lights.clear();
    delete static_cast<LightManager*>(mpScene->mRender.mpLightManager);
    mpScene->mRender.mpLightManager = nullptr;
}

// A spot light at Mid 2 before the crate's front, looking straight at it
// (range 4, cone 40 degrees, its inner 30): the deferred lighting lights the
// front inside the cone, fully within the inner cone ((1 - (2/4)^2)^2 of the
// light at the middle), and leaves it dark outside the cone.
TEST_F(MeshSceneEndToEnd, AtMidASpotLightLightsTheDeferredLightTargetOnlyInsideItsCone) {
    mCamera.SetPositionAndTarget(Vector3(0.0f, 0.0f, -8.0f), Vector3(0.0f, 0.0f, 0.0f));
    ASSERT_NE(AddAgent("Crate", CrateClass(), Vector3()), nullptr);
    mpScene->mSettings.mbAfterEffectsEnabled = true;
    RenderConfig::SetQualityLevel(1);
    const int32_t lowRes = RenderConfig::FindFeature(Symbol("lowreslight"));
    ASSERT_GE(lowRes, 0);
    const bool lowResWas = RenderConfig::IsFeatureEnabled(lowRes);
    const auto restore = [lowRes, lowResWas](void*) { RenderConfig::SetFeatureEnabled(lowRes, lowResWas); };
    std::unique_ptr<void, decltype(restore)> restoreLowRes(this, restore);
    RenderConfig::SetFeatureEnabled(lowRes, false);
    const Vector3 middle(0.0f, 0.0f, -1.0f), inner(0.3f, 0.0f, -1.0f), outside(0.9f, 0.0f, -1.0f);
    ASSERT_NO_FATAL_FAILURE(FramesUntilShown(middle));
    LightManager* manager = LightManager::Get(mpScene.get());
    ASSERT_NE(manager, nullptr);
    auto light = std::make_unique<EnvironmentLight>();
    light->mType = eLightEnvType_Spot;
    light->mMobility = eLightEnvMobility_Moveable;
    light->mGroups.mFlags.mFlags = 0xFFFFF;
    light->mRadius = 4.0f;
    light->mSpotAngleOuter = 40.0f * 3.14159265f / 180.0f;
    light->mSpotAngleInner = 30.0f * 3.14159265f / 180.0f;
    light->mIntensity = 1.0f;
    light->mIntensityDimmer = 1.0f;
    light->mIntensityDiffuse = 1.0f;
    light->mColor = Color{1.0f, 1.0f, 1.0f, 1.0f};
    light->mWorldTransform.mTrans = Vector3(0.0f, 0.0f, -3.0f);  // its axis: world +Z, at the front
    light->mFlags = EnvironmentLight::eFlag_Enabled | EnvironmentLight::eFlag_TileVisible |
                    EnvironmentLight::eFlag_GroupEnabled;
    light->mpLightManager = manager;
    manager->AddEnvironmentLight(light.get());

    TargetReadback readback;
    readback.mTargets.resize(1);
    readback.mTargets[0].mId = eRenderTargetID_DeferredLight0;
    gReadback = &readback;
    SetLightSceneFinishHook(&ReadAfterDeferredLighting);
    for (int32_t i = 0; i < 4; ++i) ASSERT_NO_FATAL_FAILURE(EngineFrame());
    SetLightSceneFinishHook(nullptr);
    gReadback = nullptr;
    ASSERT_GT(readback.mReads.load(), 0) << "no deferred lighting ran";
    int32_t level[3] = {};
    const Vector3 points[3] = {middle, inner, outside};
    for (int32_t i = 0; i < 3; ++i) {
        const uint8_t* texel = readback.At(eRenderTargetID_DeferredLight0, mCamera, points[i]);
        ASSERT_NE(texel, nullptr) << "the target did not read back";
        level[i] = texel[0];
    }
    const float x = 2.0f / 4.0f;
    EXPECT_NEAR(level[0], int((1.0f - x * x) * (1.0f - x * x) * 255.0f + 0.5f), 6) << "the middle";
    EXPECT_GT(level[1], 100) << "within the inner cone";
    EXPECT_LT(level[2], 8) << "outside the cone: " << level[2];
    EXPECT_EQ(mLog.Count("gpu:"), 0) << ::testing::PrintToString(mLog.Lines());
    manager->RemoveEnvironmentLight(light.get());
    light.reset();
    delete static_cast<LightManager*>(mpScene->mRender.mpLightManager);
    mpScene->mRender.mpLightManager = nullptr;
}


namespace meshsceneendtoend_test {
namespace {

// The deferred-shadow target read back after the last apply pass of a
// scene light's maps has drawn into it.
TargetReadback* gShadowReadback = nullptr;
void ApplyWithReadback(LightShadowFrame* frame, bool firstView) {
    framestepstest::Engine().ApplyDeferredLights(frame, firstView);
    RenderPass* last = nullptr;
    for (ShadowDrawRecord* r = frame ? frame->mShadowMaps.mpFirst : nullptr; r; r = r->mpNext)
        if (r->mpApplyPass) last = static_cast<RenderPass*>(r->mpApplyPass);
    if (last && gShadowReadback) last->AddPostCallback(&ReadTargetsAfterView, gShadowReadback, 0);
}

}  // namespace
}  // namespace meshsceneendtoend_test

// A crate (the box) hovering in front of and above another (the floor),
// both casting shadows, under a "Directional scene shadows" light shining
// down and away from the camera at 45 degrees, at High and at Mid through
// the full pipeline: the light's maps are drawn and applied over the
// pixels its marks found (the objects' G-buffer stencil codes carry the
// default group's number the light's mark draw tests), so the
// deferred-shadow target holds the light amount: dark where the box's
// shadow falls on the floor's cobblestone front, bright just below it; with
// the light turned off no apply pass is made.
TEST_F(MeshSceneEndToEnd, ADirectionalSceneShadowsLightsBoxShadowDarkensTheDeferredShadowTarget) {
    mCamera.SetPositionAndTarget(Vector3(0.0f, 0.5f, -8.0f), Vector3(0.0f, 0.0f, 0.0f));
    Agent* floor = AddAgent("Floor", CrateClass(), Vector3(0.0f, 0.0f, 0.0f));
    Agent* box = AddAgent("Box", CrateClass(), Vector3(0.0f, 3.5f, -2.5f));
    ASSERT_TRUE(floor && box);
    for (Agent* agent : {floor, box}) {
        RenderObject_Mesh* mesh = RenderObject_Mesh::FindForAgent(agent);
        ASSERT_NE(mesh, nullptr);
        CastShadows(agent, mesh);
        // The materials' cast-shadow key makes the mesh a scene lights' caster.
        ASSERT_TRUE(mesh->mbCastShadows);
    }
    SceneRender::GetLightGroup(mpScene.get(), Symbol("default"), true);

    Agent* sun = AddSceneShadowsSun();
    ASSERT_NE(sun, nullptr);

    // On the floor's front: in the box's shadow (towards the light the ray
    // meets the box), and just below it (the ray passes under the box).
    const Vector3 shadowed(0.0f, 0.6f, -1.0f), lit(0.0f, -0.6f, -1.0f);
    mpScene->mSettings.mbAfterEffectsEnabled = true;
    for (int32_t level : {0, 1}) {
        SCOPED_TRACE("level " + std::to_string(level));
        RenderConfig::SetQualityLevel(level);
        for (bool on : {true, false}) {
            SCOPED_TRACE(on ? "light on" : "light off");
            TurnOn(sun, on);
            TargetReadback readback;
            readback.mTargets.resize(1);
            readback.mTargets[0].mId = eRenderTargetID_DeferredShadows;
            framestepstest::Runs services;
            services.mpApplyDeferredLights = &ApplyWithReadback;
            framestepstest::Set(services);
            gShadowReadback = &readback;
            ASSERT_NO_FATAL_FAILURE(FramesUntilShown(lit));
            for (int32_t i = 0; i < 3; ++i) ASSERT_NO_FATAL_FAILURE(EngineFrame());
            framestepstest::Reset();
            gShadowReadback = nullptr;
            if (!on) {
                EXPECT_EQ(readback.mReads.load(), 0) << "no apply pass for a light turned off";
                continue;
            }
            ASSERT_GT(readback.mReads.load(), 0) << ::testing::PrintToString(mLog.Lines());
            const uint8_t* dark = readback.At(eRenderTargetID_DeferredShadows, mCamera, shadowed);
            const uint8_t* bright = readback.At(eRenderTargetID_DeferredShadows, mCamera, lit);
            ASSERT_TRUE(dark && bright);
            EXPECT_LT(int(dark[0]), 64) << "in the box's shadow";
            EXPECT_GT(int(bright[0]), 192) << "below the shadow";
        }
    }
    RenderConfig::SetQualityLevel(1);
    AgentModules::SetSetupRoutine("LightInstance", nullptr);
    EXPECT_EQ(mLog.Count("gpu:"), 0) << ::testing::PrintToString(mLog.Lines());
}

// The box over the floor under the "Directional scene shadows" light, at
// High and at Mid, with only the box casting (the floor receives): the
// light's map then spans the box's own depth along the light, and the
// floor's front lies beyond the map's far plane. Lying behind every caster
// the map holds, it is shadowed where the box was drawn into the map and lit
// where the map kept its cleared depth, as when the floor casts too.
TEST_F(MeshSceneEndToEnd, AReceiverBeyondTheSceneShadowsMapsDepthRangeIsDarkOnlyWhereTheCasterWasDrawn) {
    mCamera.SetPositionAndTarget(Vector3(0.0f, 0.5f, -8.0f), Vector3(0.0f, 0.0f, 0.0f));
    Agent* floor = AddAgent("Floor", CrateClass(), Vector3(0.0f, 0.0f, 0.0f));
    Agent* box = AddAgent("Box", CrateClass(), Vector3(0.0f, 3.5f, -2.5f));
    ASSERT_TRUE(floor && box);
    RenderObject_Mesh* boxMesh = RenderObject_Mesh::FindForAgent(box);
    RenderObject_Mesh* floorMesh = RenderObject_Mesh::FindForAgent(floor);
    ASSERT_TRUE(boxMesh && floorMesh);
    CastShadows(box, boxMesh);
    CastShadows(floor, floorMesh, false);
    ASSERT_TRUE(boxMesh->mbCastShadows);
    ASSERT_FALSE(floorMesh->mbCastShadows) << "the floor only receives";
    ASSERT_TRUE(floorMesh->mbReceiveShadowsNew);
    SceneRender::GetLightGroup(mpScene.get(), Symbol("default"), true);
    Agent* sun = AddSceneShadowsSun();
    ASSERT_NE(sun, nullptr);

    const Vector3 shadowed(0.0f, 0.6f, -1.0f), lit(0.0f, -0.6f, -1.0f);
    mpScene->mSettings.mbAfterEffectsEnabled = true;
    for (int32_t level : {0, 1}) {
        SCOPED_TRACE("level " + std::to_string(level));
        RenderConfig::SetQualityLevel(level);
        TargetReadback readback;
        readback.mTargets.resize(1);
        readback.mTargets[0].mId = eRenderTargetID_DeferredShadows;
        framestepstest::Runs services;
        services.mpApplyDeferredLights = &ApplyWithReadback;
        framestepstest::Set(services);
        gShadowReadback = &readback;
        ASSERT_NO_FATAL_FAILURE(FramesUntilShown(lit));
        for (int32_t i = 0; i < 3; ++i) ASSERT_NO_FATAL_FAILURE(EngineFrame());
        framestepstest::Reset();
        gShadowReadback = nullptr;
        ASSERT_GT(readback.mReads.load(), 0) << ::testing::PrintToString(mLog.Lines());
        const uint8_t* dark = readback.At(eRenderTargetID_DeferredShadows, mCamera, shadowed);
        const uint8_t* bright = readback.At(eRenderTargetID_DeferredShadows, mCamera, lit);
        ASSERT_TRUE(dark && bright);
        EXPECT_LT(int(dark[0]), 64) << "in the box's shadow";
        EXPECT_GT(int(bright[0]), 192) << "below the shadow";
    }
    RenderConfig::SetQualityLevel(1);
    AgentModules::SetSetupRoutine("LightInstance", nullptr);
    EXPECT_EQ(mLog.Count("gpu:"), 0) << ::testing::PrintToString(mLog.Lines());
}

// The same box over the floor under the "Directional scene shadows" light,
// at High with the demo's antialiasing there (type 7: temporal with 4x
// multisampling): the scene draws into the multisampled depth buffer and
// G-buffer, which the G-buffer resolve reads into the single-sample ones.
// The light's marks and apply test the objects' stencil codes and read the
// depth, so the deferred-shadow target is dark in the box's shadow on the
// floor's front and bright just below it, as without multisampling.
TEST_F(MeshSceneEndToEnd, AtHighWithMSAA4xADirectionalSceneShadowsLightsBoxShadowDarkensTheDeferredShadowTarget) {
    // The antialias type set at Mid first, so that the targets' set-up at High takes it.
    RenderConfig::SetQualityLevel(1);
    Tunables::gAntialiasType.mValue = EnumRenderAntialiasType(7);
    RenderConfig::SetQualityLevel(0);
    ASSERT_TRUE(RenderTargets::IsMSAAEnabled());
    ASSERT_EQ(RenderTargets::GetMSAAMode(), 1) << "four samples";
    mCamera.SetPositionAndTarget(Vector3(0.0f, 0.5f, -8.0f), Vector3(0.0f, 0.0f, 0.0f));
    Agent* floor = AddAgent("Floor", CrateClass(), Vector3(0.0f, 0.0f, 0.0f));
    Agent* box = AddAgent("Box", CrateClass(), Vector3(0.0f, 3.5f, -2.5f));
    ASSERT_TRUE(floor && box);
    for (Agent* agent : {floor, box}) CastShadows(agent, RenderObject_Mesh::FindForAgent(agent));
    SceneRender::GetLightGroup(mpScene.get(), Symbol("default"), true);
    Agent* sun = AddSceneShadowsSun();
    ASSERT_NE(sun, nullptr);

    const Vector3 shadowed(0.0f, 0.6f, -1.0f), lit(0.0f, -0.6f, -1.0f);
    mpScene->mSettings.mbAfterEffectsEnabled = true;
    TargetReadback readback;
    readback.mTargets.resize(1);
    readback.mTargets[0].mId = eRenderTargetID_DeferredShadows;
    framestepstest::Runs services;
    services.mpApplyDeferredLights = &ApplyWithReadback;
    framestepstest::Set(services);
    gShadowReadback = &readback;
    ASSERT_NO_FATAL_FAILURE(FramesUntilShown(lit));
    for (int32_t i = 0; i < 3; ++i) ASSERT_NO_FATAL_FAILURE(EngineFrame());
    framestepstest::Reset();
    gShadowReadback = nullptr;
    ASSERT_GT(readback.mReads.load(), 0) << ::testing::PrintToString(mLog.Lines());
    const uint8_t* dark = readback.At(eRenderTargetID_DeferredShadows, mCamera, shadowed);
    const uint8_t* bright = readback.At(eRenderTargetID_DeferredShadows, mCamera, lit);
    ASSERT_TRUE(dark && bright);
    EXPECT_LT(int(dark[0]), 64) << "in the box's shadow";
    EXPECT_GT(int(bright[0]), 192) << "below the shadow";
    RenderConfig::SetQualityLevel(1);
    Tunables::gAntialiasType.RestoreDefault();
    AgentModules::SetSetupRoutine("LightInstance", nullptr);
    EXPECT_EQ(mLog.Count("gpu:"), 0) << ::testing::PrintToString(mLog.Lines());
}

// Two boxes over two floors, one pair each side of the camera's axis, under
// the same "Directional scene shadows" light, at High and at Mid: each
// floor's front is dark where its own box's shadow falls and bright just
// below it. The apply places each pixel in view space through the
// projection the scene was drawn with; placed 2.27 times too far from the
// axis, these pixels would land beside the boxes' shadows and read lit.
TEST_F(MeshSceneEndToEnd, ADirectionalSceneShadowsLightsShadowFallsWhereTheGeometryPutsItOffTheCamerasAxis) {
    mCamera.SetPositionAndTarget(Vector3(0.0f, 0.5f, -8.0f), Vector3(0.0f, 0.0f, 0.0f));
    constexpr float kSides[] = {-2.5f, 2.5f};
    for (float x : kSides) {
        const std::string side = x < 0.0f ? "Left" : "Right";
        Agent* floor = AddAgent(("Floor" + side).c_str(), CrateClass(), Vector3(x, 0.0f, 0.0f));
        Agent* box = AddAgent(("Box" + side).c_str(), CrateClass(), Vector3(x, 3.5f, -2.5f));
        ASSERT_TRUE(floor && box);
        for (Agent* agent : {floor, box}) CastShadows(agent, RenderObject_Mesh::FindForAgent(agent));
    }
    SceneRender::GetLightGroup(mpScene.get(), Symbol("default"), true);
    Agent* sun = AddSceneShadowsSun();
    ASSERT_NE(sun, nullptr);

    mpScene->mSettings.mbAfterEffectsEnabled = true;
    for (int32_t level : {0, 1}) {
        SCOPED_TRACE("level " + std::to_string(level));
        RenderConfig::SetQualityLevel(level);
        TargetReadback readback;
        readback.mTargets.resize(1);
        readback.mTargets[0].mId = eRenderTargetID_DeferredShadows;
        framestepstest::Runs services;
        services.mpApplyDeferredLights = &ApplyWithReadback;
        framestepstest::Set(services);
        gShadowReadback = &readback;
        ASSERT_NO_FATAL_FAILURE(FramesUntilShown(Vector3(kSides[0], -0.6f, -1.0f)));
        for (int32_t i = 0; i < 3; ++i) ASSERT_NO_FATAL_FAILURE(EngineFrame());
        framestepstest::Reset();
        gShadowReadback = nullptr;
        ASSERT_GT(readback.mReads.load(), 0) << ::testing::PrintToString(mLog.Lines());
        for (float x : kSides) {
            SCOPED_TRACE("floor at x " + std::to_string(x));
            // Half way between the floor's middle and its outer edge.
            const float across = x + (x < 0.0f ? -0.5f : 0.5f);
            const uint8_t* dark =
                readback.At(eRenderTargetID_DeferredShadows, mCamera, Vector3(across, 0.6f, -1.0f));
            const uint8_t* bright =
                readback.At(eRenderTargetID_DeferredShadows, mCamera, Vector3(across, -0.6f, -1.0f));
            ASSERT_TRUE(dark && bright);
            EXPECT_LT(int(dark[0]), 64) << "in the box's shadow";
            EXPECT_GT(int(bright[0]), 192) << "below the shadow";
        }
    }
    RenderConfig::SetQualityLevel(1);
    AgentModules::SetSetupRoutine("LightInstance", nullptr);
    EXPECT_EQ(mLog.Count("gpu:"), 0) << ::testing::PrintToString(mLog.Lines());
}

// The same box over the floor, now lit by a key light (no shadows of its
// own) shining the way the "Directional scene shadows" light does, at High
// and at Mid through the full pipeline: on the final picture (the back
// buffer the window shows) the floor's front is darker where the box's
// shadow falls than the same point with the light turned off, while just
// below the shadow it is as lit as with the light off. The frame clears
// the deferred-shadow target, applies the scene light's maps into it and
// only then draws the Main passes, whose key light reads it.
TEST_F(MeshSceneEndToEnd, ADirectionalSceneShadowsLightsBoxShadowDarkensTheKeyLightOnTheFinalPicture) {
    mCamera.SetPositionAndTarget(Vector3(0.0f, 0.5f, -8.0f), Vector3(0.0f, 0.0f, 0.0f));
    Agent* floor = AddAgent("Floor", CrateClass(), Vector3(0.0f, 0.0f, 0.0f));
    Agent* box = AddAgent("Box", CrateClass(), Vector3(0.0f, 3.5f, -2.5f));
    ASSERT_TRUE(floor && box);
    for (Agent* agent : {floor, box}) CastShadows(agent, RenderObject_Mesh::FindForAgent(agent));
    SceneRender::GetLightGroup(mpScene.get(), Symbol("default"), true);
    Agent* sun = AddSceneShadowsSun();
    ASSERT_NE(sun, nullptr);
    LightManager* manager = LightManager::Get(mpScene.get());
    ASSERT_NE(manager, nullptr);
    std::unique_ptr<EnvironmentLight> key =
        AddKeyLight(manager, Quaternion::FromAxisAngle(Vector3(1, 0, 0), kSunAngle));

    const Vector3 shadowed(0.0f, 0.6f, -1.0f), lit(0.0f, -0.6f, -1.0f);
    auto luma = [](const rendertest::Rgba8& p) { return int(p.r) + int(p.g) + int(p.b); };
    mpScene->mSettings.mbAfterEffectsEnabled = true;
    for (int32_t level : {0, 1}) {
        SCOPED_TRACE("level " + std::to_string(level));
        RenderConfig::SetQualityLevel(level);
        rendertest::Rgba8 off[2], on[2];
        for (bool turnedOn : {false, true}) {
            TurnOn(sun, turnedOn);
            ASSERT_NO_FATAL_FAILURE(FramesUntilShown(lit));
            for (int32_t i = 0; i < 3; ++i) ASSERT_NO_FATAL_FAILURE(EngineFrame());
            rendertest::Rgba8* at = turnedOn ? on : off;
            at[0] = At(shadowed);
            at[1] = At(lit);
        }
        ASSERT_GT(luma(off[0]), 60) << "the key light lights the floor's front";
        EXPECT_LT(luma(on[0]) * 2, luma(off[0]))
            << "in the box's shadow " << rendertest::Describe(on[0]) << " against " << rendertest::Describe(off[0]);
        EXPECT_TRUE(rendertest::Near(on[1], off[1].r, off[1].g, off[1].b, on[1].a, 4))
            << "below the shadow " << rendertest::Describe(on[1]) << " against " << rendertest::Describe(off[1]);
    }
    RenderConfig::SetQualityLevel(1);
    AgentModules::SetSetupRoutine("LightInstance", nullptr);
    EXPECT_EQ(mLog.Count("gpu:"), 0) << ::testing::PrintToString(mLog.Lines());
    EXPECT_EQ(mLog.Count("after its last counted use"), 0) << ::testing::PrintToString(mLog.Lines());
    manager->RemoveEnvironmentLight(key.get());
    key.reset();
    delete static_cast<LightManager*>(mpScene->mRender.mpLightManager);
    mpScene->mRender.mpLightManager = nullptr;
}

// A shadow-casting directional key light at High over a floor crate and a
// raised box, through the full pipeline: the GPU computes the cascades, the
// casters are drawn into the cascade atlas with those cascades' fits and the
// apply reads them into the deferred-shadow target, whose key-light channel
// the Main programs multiply in. On the final picture the floor's front is
// darker in the box's shadow than with the light's shadows off, and below the
// shadow it is as with them off.
TEST_F(MeshSceneEndToEnd, AtHighTheKeyLightsCascadedShadowDarkensTheFloorUnderTheBoxOnThePicture) {
    mCamera.SetPositionAndTarget(Vector3(0.0f, 0.5f, -8.0f), Vector3(0.0f, 0.0f, 0.0f));
    Agent* floor = AddAgent("Floor", CrateClass(), Vector3(0.0f, 0.0f, 0.0f));
    Agent* box = AddAgent("Box", CrateClass(), Vector3(0.0f, 3.5f, -2.5f));
    ASSERT_TRUE(floor && box);
    for (Agent* agent : {floor, box}) CastShadows(agent, RenderObject_Mesh::FindForAgent(agent));
    LightManager* manager = LightManager::Get(mpScene.get());
    ASSERT_NE(manager, nullptr);
    std::unique_ptr<EnvironmentLight> key =
        AddKeyLight(manager, Quaternion::FromAxisAngle(Vector3(1, 0, 0), kSunAngle));

    const Vector3 shadowed(0.0f, 0.6f, -1.0f), lit(0.0f, -0.6f, -1.0f);
    auto luma = [](const rendertest::Rgba8& p) { return int(p.r) + int(p.g) + int(p.b); };
    mpScene->mSettings.mbAfterEffectsEnabled = true;
    RenderConfig::SetQualityLevel(0);
    const int32_t lowRes = RenderConfig::FindFeature(Symbol("lowreslight"));
    const int32_t shadowTarget = lowRes >= 0 && RenderConfig::IsFeatureEnabled(lowRes)
                                     ? eRenderTargetID_DeferredShadowsQuarter
                                     : eRenderTargetID_DeferredShadows;
    rendertest::Rgba8 off[2], on[2];
    for (bool shadows : {false, true}) {
        key->mShadowType = shadows ? eLightEnvShadowType_PerLight : eLightEnvShadowType_None;
        ASSERT_NO_FATAL_FAILURE(FramesUntilShown(lit));
        for (int32_t i = 0; i < 3; ++i) ASSERT_NO_FATAL_FAILURE(EngineFrame());
        rendertest::Rgba8* at = shadows ? on : off;
        at[0] = At(shadowed);
        at[1] = At(lit);
        if (!shadows) continue;
        // The key light's channel of the deferred-shadow target (the quarter
        // one with "lowreslight") as the frame's deferred-shadow view leaves it.
        TargetReadback readback;
        readback.mTargets.resize(1);
        readback.mTargets[0].mId = shadowTarget;
        gReadback = &readback;
        SetLightSceneFinishHook(&ReadAfterDeferredShadows);
        for (int32_t i = 0; i < 2; ++i) ASSERT_NO_FATAL_FAILURE(EngineFrame());
        SetLightSceneFinishHook(nullptr);
        gReadback = nullptr;
        ASSERT_GT(readback.mReads.load(), 0) << "no deferred-shadow view ran";
        const uint8_t* under = readback.At(shadowTarget, mCamera, shadowed);
        const uint8_t* beside = readback.At(shadowTarget, mCamera, lit);
        ASSERT_TRUE(under && beside) << "the target did not read back";
        EXPECT_LT(int(under[3]) + 64, int(beside[3])) << int(under[3]) << " under, " << int(beside[3]) << " beside";
    }
    RenderConfig::SetQualityLevel(1);
    ASSERT_GT(luma(off[0]), 60) << "the key light lights the floor's front";
    EXPECT_LT(luma(on[0]) * 2, luma(off[0]))
        << "in the box's shadow " << rendertest::Describe(on[0]) << " against " << rendertest::Describe(off[0]);
    EXPECT_TRUE(rendertest::Near(on[1], off[1].r, off[1].g, off[1].b, on[1].a, 4))
        << "below the shadow " << rendertest::Describe(on[1]) << " against " << rendertest::Describe(off[1]);
    EXPECT_EQ(mLog.Count("gpu:"), 0) << ::testing::PrintToString(mLog.Lines());
    EXPECT_EQ(mLog.Count("after its last counted use"), 0) << ::testing::PrintToString(mLog.Lines());
    manager->RemoveEnvironmentLight(key.get());
    key->FreeShadowState();
    key.reset();
}

namespace meshsceneendtoend_test {
namespace {

// The key light's cascade atlas, cleared to the near plane once the last
// cascade was converted out of it (so only the converted moments still
// hold the casters).
struct CascadeAtlasClear {
    int32_t mTarget = -1;
    std::atomic<int32_t> mClears{0};
};
CascadeAtlasClear gAtlasClear;

void ClearCascadeAtlasDepth(RenderView* view, uint32_t, void* user) {
    auto* c = static_cast<CascadeAtlasClear*>(user);
    RenderFrameViews* views = view && view->mpScene ? view->mpScene->mpOwner : nullptr;
    RenderTargetTable* table = views ? views->GetTargetTable() : nullptr;
    K7Texture* texture = table ? RenderTargetTable::GetTexture(table, c->mTarget) : nullptr;
    // The texture's own view of its first level (it keeps the view).
    gpu::DepthStencilView* dsv = texture ? texture->GetDepthStencilView(0, 0) : nullptr;
    gpu::Context* context = GFXPlatformContext_DX11::GetDeviceContext();
    if (!dsv || !context) return;
    context->ClearDepthStencilView(dsv, gpu::ClearFlag::Depth, 0.0f, 0);
    c->mClears.fetch_add(1);
}

// Every pass of the view and its sub-views with the name, in recording order.
void PassesNamed(RenderView* view, const char* name, std::vector<RenderPass*>& out, int depth = 0) {
    if (!view || depth > 4) return;
    for (RenderFrame::Record* r = view->mChildren.mpHead; r; r = r->mpNext) {
        auto* child = static_cast<RenderViewChild*>(r);
        if (child->mKind == RenderViewChild::eKind_SubView) {
            PassesNamed(static_cast<RenderSubViewEntry*>(child)->mpView, name, out, depth + 1);
            continue;
        }
        auto* pass = static_cast<RenderPass*>(child);
        if (pass->mpName && std::string(pass->mpName) == name) out.push_back(pass);
    }
}

void ClearAtlasThenReadDeferredShadows(const ::LightScene& ls) {
    std::vector<RenderPass*> conversions;
    if (ls.viewCount > 0) PassesNamed(ls.views[0].mpView, "Make EVSM", conversions);
    if (!conversions.empty() && ls.keyLightCount > 0 && ls.keyLights[0].mShadowTarget >= 0) {
        gAtlasClear.mTarget = ls.keyLights[0].mShadowTarget;
        conversions.back()->AddPostCallback(&ClearCascadeAtlasDepth, &gAtlasClear, 0);
    }
    ReadAfterDeferredShadows(ls);
}

}  // namespace
}  // namespace meshsceneendtoend_test

// At High the key light's deferred shadow reads the cascades' converted
// moments in the frame's shadow atlas, as the forward shaders do, not the
// cascade atlas's depth: with the cascade atlas cleared to the near plane
// after the last conversion (a depth read then shadows every pixel), the
// floor's front stays dark under the box's shadow and lit beside it, in the
// deferred-shadow target and on the picture. (Reading the moments once
// opened lit gaps at the edges of thin casters' shadows: the conversion
// blurred the first cascade over 9 x 9 texels by the light's shadow
// softness, which is the lower levels' filter width. It now blurs by the
// light's own EVSM blur value, 0 unless set, and the moments give the depth
// read's picture.)
TEST_F(MeshSceneEndToEnd, AtHighTheKeyLightsShadowIsReadFromTheConvertedMomentsNotTheCascadeAtlas) {
    mCamera.SetPositionAndTarget(Vector3(0.0f, 0.5f, -8.0f), Vector3(0.0f, 0.0f, 0.0f));
    Agent* floor = AddAgent("Floor", CrateClass(), Vector3(0.0f, 0.0f, 0.0f));
    Agent* box = AddAgent("Box", CrateClass(), Vector3(0.0f, 3.5f, -2.5f));
    ASSERT_TRUE(floor && box);
    for (Agent* agent : {floor, box}) CastShadows(agent, RenderObject_Mesh::FindForAgent(agent));
    LightManager* manager = LightManager::Get(mpScene.get());
    ASSERT_NE(manager, nullptr);
    std::unique_ptr<EnvironmentLight> key =
        AddKeyLight(manager, Quaternion::FromAxisAngle(Vector3(1, 0, 0), kSunAngle));
    const Vector3 shadowed(0.0f, 0.6f, -1.0f), lit(0.0f, -0.6f, -1.0f);
    auto luma = [](const rendertest::Rgba8& p) { return int(p.r) + int(p.g) + int(p.b); };
    mpScene->mSettings.mbAfterEffectsEnabled = true;
    RenderConfig::SetQualityLevel(0);
    const int32_t lowRes = RenderConfig::FindFeature(Symbol("lowreslight"));
    const int32_t shadowTarget = lowRes >= 0 && RenderConfig::IsFeatureEnabled(lowRes)
                                     ? eRenderTargetID_DeferredShadowsQuarter
                                     : eRenderTargetID_DeferredShadows;
    key->mShadowType = eLightEnvShadowType_None;
    ASSERT_NO_FATAL_FAILURE(FramesUntilShown(lit));
    for (int32_t i = 0; i < 3; ++i) ASSERT_NO_FATAL_FAILURE(EngineFrame());
    const rendertest::Rgba8 offUnder = At(shadowed), offBeside = At(lit);
    key->mShadowType = eLightEnvShadowType_PerLight;
    for (int32_t i = 0; i < 3; ++i) ASSERT_NO_FATAL_FAILURE(EngineFrame());

    TargetReadback readback;
    readback.mTargets.resize(1);
    readback.mTargets[0].mId = shadowTarget;
    gReadback = &readback;
    gAtlasClear.mClears = 0;
    SetLightSceneFinishHook(&ClearAtlasThenReadDeferredShadows);
    // Each frame converts its layers again: a frame keeping them would have
    // no conversion to clear the atlas after (its last use, a band's draw,
    // may have nothing to draw).
    EnvLightCascadeCacheEntry* data = key->GetDirectionalShadowState();
    ASSERT_NE(data, nullptr);
    for (int32_t i = 0; i < 2; ++i) {
        data->Invalidate(false);
        ASSERT_NO_FATAL_FAILURE(EngineFrame());
    }
    const rendertest::Rgba8 onUnder = At(shadowed), onBeside = At(lit);
    SetLightSceneFinishHook(nullptr);
    gReadback = nullptr;
    RenderConfig::SetQualityLevel(1);
    ASSERT_GT(gAtlasClear.mClears.load(), 0) << "the cascade atlas was not cleared";
    ASSERT_GT(readback.mReads.load(), 0) << "no deferred-shadow view ran";
    const uint8_t* under = readback.At(shadowTarget, mCamera, shadowed);
    const uint8_t* beside = readback.At(shadowTarget, mCamera, lit);
    ASSERT_TRUE(under && beside) << "the target did not read back";
    EXPECT_LT(int(under[3]), 64) << "under the box";
    EXPECT_GT(int(beside[3]), 192) << "beside it";
    ASSERT_GT(luma(offUnder), 60) << "the key light lights the floor's front";
    EXPECT_LT(luma(onUnder) * 2, luma(offUnder))
        << "in the box's shadow " << rendertest::Describe(onUnder) << " against " << rendertest::Describe(offUnder);
    EXPECT_TRUE(rendertest::Near(onBeside, offBeside.r, offBeside.g, offBeside.b, onBeside.a, 4))
        << "below the shadow " << rendertest::Describe(onBeside) << " against " << rendertest::Describe(offBeside);
    EXPECT_EQ(mLog.Count("gpu:"), 0) << ::testing::PrintToString(mLog.Lines());
    manager->RemoveEnvironmentLight(key.get());
    key->FreeShadowState();
    key.reset();
}

// At High with "LightEnv Shadow Auto Depth Bounds" the GPU's cascades are
// narrowed to the depth range the frame's reduction found (the floor and
// the box, well past the camera's near plane), and the band cameras the
// casters are drawn with are the GPU's cascades: each band's matrix maps a
// world point where the cascade's words (its box in the light's view) put
// it, the same scale and offsets. So the box's shadow falls on the floor's
// front on the picture. Before, the bands kept the fit of the distances set
// by hand while the GPU narrowed its own, and the two told different
// cascades apart. Below the shadow the floor reads as with the light's
// shadows off (with the cascade atlas's depth read it was darker, 79
// against 91; the converted moments are compared with a bias).
TEST_F(MeshSceneEndToEnd, AtHighWithAutomaticDepthBoundsTheBandsAreTheGPUsNarrowedCascades) {
    mCamera.SetPositionAndTarget(Vector3(0.0f, 0.5f, -8.0f), Vector3(0.0f, 0.0f, 0.0f));
    Agent* floor = AddAgent("Floor", CrateClass(), Vector3(0.0f, 0.0f, 0.0f));
    Agent* box = AddAgent("Box", CrateClass(), Vector3(0.0f, 3.5f, -2.5f));
    ASSERT_TRUE(floor && box);
    for (Agent* agent : {floor, box}) CastShadows(agent, RenderObject_Mesh::FindForAgent(agent));
    LightManager* manager = LightManager::Get(mpScene.get());
    ASSERT_NE(manager, nullptr);
    std::unique_ptr<EnvironmentLight> key =
        AddKeyLight(manager, Quaternion::FromAxisAngle(Vector3(1, 0, 0), kSunAngle));
    const Vector3 shadowed(0.0f, 0.6f, -1.0f), lit(0.0f, -0.6f, -1.0f);
    auto luma = [](const rendertest::Rgba8& p) { return int(p.r) + int(p.g) + int(p.b); };
    mpScene->mSettings.mbAfterEffectsEnabled = true;
    mpScene->mSettings.mbLightEnvShadowAutoDepthBounds = true;
    RenderConfig::SetQualityLevel(0);
    key->mShadowType = eLightEnvShadowType_None;
    ASSERT_NO_FATAL_FAILURE(FramesUntilShown(lit));
    for (int32_t i = 0; i < 3; ++i) ASSERT_NO_FATAL_FAILURE(EngineFrame());
    const rendertest::Rgba8 offUnder = At(shadowed), offBeside = At(lit);
    key->mShadowType = eLightEnvShadowType_PerLight;
    // Frames enough for a range to be staged, read back and recorded with.
    for (int32_t i = 0; i < 6; ++i) ASSERT_NO_FATAL_FAILURE(EngineFrame());
    CascadeReadback readback;
    gCascadeReadback = &readback;
    SetLightSceneFinishHook(&ReadAfterCascadeFrustum);
    ASSERT_NO_FATAL_FAILURE(EngineFrame());
    SetLightSceneFinishHook(nullptr);
    gCascadeReadback = nullptr;
    const rendertest::Rgba8 onUnder = At(shadowed), onBeside = At(lit);
    RenderConfig::SetQualityLevel(1);
    mpScene->mSettings.mbLightEnvShadowAutoDepthBounds = false;
    ASSERT_GT(readback.mReads.load(), 0) << "no cascade words were read";
    ASSERT_GE(readback.mWords.size(), 60u);
    EnvLightCascadeCacheEntry* data = key->GetDirectionalShadowState();
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(data->mCascadeCount, 4u);
    EXPECT_GT(readback.mWords[0], mCamera.GetNearClip() + 1.0f) << "the first cascade starts at the nearest depth seen";

    // A world point's (u, v) through band j's matrix, and through the GPU's
    // words of cascade j given its light-space position (x from the box's
    // left, y from its top).
    const auto bandUV = [&](int32_t j, const Vector3& p) {
        const Matrix4& m = data->mMatrices[j];
        float c[4];
        for (int k = 0; k < 4; ++k) c[k] = p.x * m.m[0][k] + p.y * m.m[1][k] + p.z * m.m[2][k] + m.m[3][k];
        return std::pair<float, float>(c[0] / c[3], c[1] / c[3]);
    };
    const auto words = [&](int32_t j) { return &readback.mWords[size_t(j) * 15]; };
    const Vector3 points[3] = {shadowed, lit, Vector3(1.0f, 2.0f, -2.5f)};
    for (int32_t j = 0; j < 4; ++j) {
        const float* w = words(j);
        SCOPED_TRACE(::testing::Message() << "cascade " << j << ": " << w[0] << " to " << w[1]);
        const float width = w[5] - w[2], height = w[6] - w[3];
        ASSERT_GT(width, 0.0f);
        ASSERT_GT(height, 0.0f);
        // The light's view is a rotation: the band's texture scale is the box's.
        const Matrix4& m = data->mMatrices[j];
        const float su = std::sqrt(m.m[0][0] * m.m[0][0] + m.m[1][0] * m.m[1][0] + m.m[2][0] * m.m[2][0]);
        const float sv = std::sqrt(m.m[0][1] * m.m[0][1] + m.m[1][1] * m.m[1][1] + m.m[2][1] * m.m[2][1]);
        EXPECT_NEAR(su * width, 1.0f, 2e-3f);
        EXPECT_NEAR(sv * height, 1.0f, 2e-3f);
        // Offsets: the light-space position cascade 0's words give each point
        // lands in band j where cascade j's words put it.
        const float* w0 = words(0);
        for (const Vector3& p : points) {
            const auto [u0, v0] = bandUV(0, p);
            const float lx = w0[2] + u0 * (w0[5] - w0[2]), ly = w0[6] - v0 * (w0[6] - w0[3]);
            const auto [u, v] = bandUV(j, p);
            EXPECT_NEAR(u, (lx - w[2]) / width, 2e-3f);
            EXPECT_NEAR(v, (w[6] - ly) / height, 2e-3f);
        }
    }
    ASSERT_GT(luma(offUnder), 60) << "the key light lights the floor's front";
    EXPECT_LT(luma(onUnder) * 2, luma(offUnder))
        << "in the box's shadow " << rendertest::Describe(onUnder) << " against " << rendertest::Describe(offUnder);
    EXPECT_TRUE(rendertest::Near(onBeside, offBeside.r, offBeside.g, offBeside.b, onBeside.a, 4))
        << "below the shadow " << rendertest::Describe(onBeside) << " against " << rendertest::Describe(offBeside);
    EXPECT_EQ(mLog.Count("gpu:"), 0) << ::testing::PrintToString(mLog.Lines());
    manager->RemoveEnvironmentLight(key.get());
    key->FreeShadowState();
    key.reset();
}

// At High each cascade is converted out of its band of the cascade atlas
// into its layer of the frame's shadow atlas as packed moments: with the
// floor crate and the raised box of the cascaded-shadow test, the layer of
// the cascade that holds the floor's front reads, where the box's shadow
// falls, a depth nearer the light than the floor point itself (the box's),
// and just below the shadow the floor point's own depth. Before, the
// conversions had no map bound and the layers held no moments.
TEST_F(MeshSceneEndToEnd, AtHighEachCascadeIsConvertedIntoItsLayerAsPackedMoments) {
    mCamera.SetPositionAndTarget(Vector3(0.0f, 0.5f, -8.0f), Vector3(0.0f, 0.0f, 0.0f));
    Agent* floor = AddAgent("Floor", CrateClass(), Vector3(0.0f, 0.0f, 0.0f));
    Agent* box = AddAgent("Box", CrateClass(), Vector3(0.0f, 3.5f, -2.5f));
    ASSERT_TRUE(floor && box);
    for (Agent* agent : {floor, box}) CastShadows(agent, RenderObject_Mesh::FindForAgent(agent));
    LightManager* manager = LightManager::Get(mpScene.get());
    ASSERT_NE(manager, nullptr);
    std::unique_ptr<EnvironmentLight> key =
        AddKeyLight(manager, Quaternion::FromAxisAngle(Vector3(1, 0, 0), kSunAngle));
    key->mShadowType = eLightEnvShadowType_PerLight;
    mpScene->mSettings.mbAfterEffectsEnabled = true;
    RenderConfig::SetQualityLevel(0);
    const Vector3 shadowed(0.0f, 0.6f, -1.0f), lit(0.0f, -0.6f, -1.0f);
    ASSERT_NO_FATAL_FAILURE(FramesUntilShown(lit));
    for (int32_t i = 0; i < 3; ++i) ASSERT_NO_FATAL_FAILURE(EngineFrame());
    RenderConfig::SetQualityLevel(1);
    EnvLightCascadeCacheEntry* data = key->GetDirectionalShadowState();
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(data->mCascadeCount, 4u);
    ASSERT_EQ(GetShadowAtlasState().mDesc.mFormat, int32_t(eShadowAtlasFormat_R32UI));
    // The band's texture coordinates and depth of a world point (the layer's matrix).
    const auto project = [&](int32_t j, const Vector3& p) {
        const Matrix4& m = data->mMatrices[j];
        float c[4];
        for (int k = 0; k < 4; ++k) c[k] = p.x * m.m[0][k] + p.y * m.m[1][k] + p.z * m.m[2][k] + m.m[3][k];
        return Vector3(c[0] / c[3], c[1] / c[3], c[2] / c[3]);
    };
    const auto inside = [](const Vector3& t) { return t.x > 0.05f && t.x < 0.95f && t.y > 0.05f && t.y < 0.95f; };
    int32_t j = 0;
    while (j < 4 && !(inside(project(j, shadowed)) && inside(project(j, lit)))) ++j;
    ASSERT_LT(j, 4) << "no cascade holds the floor's front";
    uint32_t side = 0;
    const std::vector<uint32_t> page = ReadShadowAtlasPage<uint32_t>(data->mSlots[j].mLayer, &side);
    ASSERT_FALSE(page.empty()) << "the atlas page reads back";
    // The depth a texel's first moment stands for (its warp undone).
    const auto depthAt = [&](const Vector3& t) {
        const size_t x = size_t(t.x * float(side)), y = size_t(t.y * float(side));
        return (std::log(std::max(FirstMoment(page[y * side + x]), 1e-6f)) / 5.0f + 1.0f) * 0.5f;
    };
    const Vector3 under = project(j, shadowed), beside = project(j, lit);
    EXPECT_LT(depthAt(under) + 0.02f, under.z) << "cascade " << j << ": the box is nearer the light, "
                                               << depthAt(under) << " against the floor's " << under.z;
    EXPECT_NEAR(depthAt(beside), beside.z, 0.01f) << "cascade " << j << ": the floor point is its own caster";
    EXPECT_EQ(mLog.Count("gpu:"), 0) << ::testing::PrintToString(mLog.Lines());
    manager->RemoveEnvironmentLight(key.get());
    key->FreeShadowState();
    key.reset();
}

// A still cascade keeps its converted layer: frames later it holds the same
// moments and its key stands. The box moved away converts the layer again
// and its moments follow (the floor point under it is its own caster). The
// first cascade's 9 x 9 blur summed a line at a time (two dispatches) gives
// the moments of the blur summed over its square in one.
TEST_F(MeshSceneEndToEnd, AtHighAStillCascadeKeepsItsLayerUntilACasterMoves) {
    mCamera.SetPositionAndTarget(Vector3(0.0f, 0.5f, -8.0f), Vector3(0.0f, 0.0f, 0.0f));
    Agent* floor = AddAgent("Floor", CrateClass(), Vector3(0.0f, 0.0f, 0.0f));
    Agent* box = AddAgent("Box", CrateClass(), Vector3(0.0f, 3.5f, -2.5f));
    ASSERT_TRUE(floor && box);
    for (Agent* agent : {floor, box}) CastShadows(agent, RenderObject_Mesh::FindForAgent(agent));
    LightManager* manager = LightManager::Get(mpScene.get());
    ASSERT_NE(manager, nullptr);
    std::unique_ptr<EnvironmentLight> key =
        AddKeyLight(manager, Quaternion::FromAxisAngle(Vector3(1, 0, 0), kSunAngle));
    key->mShadowType = eLightEnvShadowType_PerLight;
    mpScene->mSettings.mbAfterEffectsEnabled = true;
    RenderConfig::SetQualityLevel(0);
    ASSERT_TRUE(KeyLightShadows::IsSeparableCascadeBlur());
    const Vector3 shadowed(0.0f, 0.6f, -1.0f), lit(0.0f, -0.6f, -1.0f);
    ASSERT_NO_FATAL_FAILURE(FramesUntilShown(lit));
    for (int32_t i = 0; i < 3; ++i) ASSERT_NO_FATAL_FAILURE(EngineFrame());
    EnvLightCascadeCacheEntry* data = key->GetDirectionalShadowState();
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(data->mCascadeCount, 4u);
    const auto project = [&](int32_t j, const Vector3& p) {
        const Matrix4& m = data->mMatrices[j];
        float c[4];
        for (int k = 0; k < 4; ++k) c[k] = p.x * m.m[0][k] + p.y * m.m[1][k] + p.z * m.m[2][k] + m.m[3][k];
        return Vector3(c[0] / c[3], c[1] / c[3], c[2] / c[3]);
    };
    const auto inside = [](const Vector3& t) { return t.x > 0.05f && t.x < 0.95f && t.y > 0.05f && t.y < 0.95f; };
    int32_t j = 0;
    while (j < 4 && !(inside(project(j, shadowed)) && inside(project(j, lit)))) ++j;
    ASSERT_LT(j, 4) << "no cascade holds the floor's front";
    uint32_t side = 0;
    const auto depthAt = [&](const std::vector<uint32_t>& page, const Vector3& t) {
        const size_t x = size_t(t.x * float(side)), y = size_t(t.y * float(side));
        return (std::log(std::max(FirstMoment(page[y * side + x]), 1e-6f)) / 5.0f + 1.0f) * 0.5f;
    };
    const Vector3 under = project(j, shadowed);

    // Still: kept, and the same moments two frames on.
    const uint64_t kept = data->mConvertedKeys[j];
    EXPECT_NE(kept, 0u) << "cascade " << j << " is kept";
    const std::vector<uint32_t> first = ReadShadowAtlasPage<uint32_t>(data->mSlots[j].mLayer, &side);
    ASSERT_FALSE(first.empty());
    EXPECT_LT(depthAt(first, under) + 0.02f, under.z) << "the box shadows the floor point";
    for (int32_t i = 0; i < 2; ++i) ASSERT_NO_FATAL_FAILURE(EngineFrame());
    EXPECT_EQ(data->mConvertedKeys[j], kept);
    EXPECT_TRUE(ReadShadowAtlasPage<uint32_t>(data->mSlots[j].mLayer, &side) == first) << "the kept layer stays";

    // The box moved aside: converted again, the floor point now its own caster.
    Transform aside;
    aside.mTrans = Vector3(6.0f, 3.5f, -2.5f);
    box->GetNode()->SetLocalTransform(aside);
    for (int32_t i = 0; i < 3; ++i) ASSERT_NO_FATAL_FAILURE(EngineFrame());
    EXPECT_NE(data->mConvertedKeys[j], kept);
    const std::vector<uint32_t> moved = ReadShadowAtlasPage<uint32_t>(data->mSlots[j].mLayer, &side);
    ASSERT_FALSE(moved.empty());
    EXPECT_NEAR(depthAt(moved, under), under.z, 0.01f) << "cascade " << j << " converted again";

    // The first cascade's moments, its 9 x 9 blur (a light's EVSM blur
    // above 0) summed a line at a time and over its square: each half float
    // within one step of the other's.
    key->mEVSMBlur = 1.0f;
    Transform back;
    back.mTrans = Vector3(0.0f, 3.5f, -2.5f);
    box->GetNode()->SetLocalTransform(back);
    const auto firstLayer = [&] {
        for (int32_t i = 0; i < 3; ++i) EngineFrame();
        return ReadShadowAtlasPage<uint32_t>(data->mSlots[0].mLayer, &side);
    };
    const std::vector<uint32_t> lines = firstLayer();
    EXPECT_FLOAT_EQ(data->mCascadeBlur[0], 3.0f);
    KeyLightShadows::SetSeparableCascadeBlur(false);
    const std::vector<uint32_t> square = firstLayer();
    KeyLightShadows::SetSeparableCascadeBlur(true);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(lines.size(), square.size());
    ASSERT_FALSE(lines.empty());
    size_t differing = 0, varied = 0;
    int32_t widest = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] != lines[0]) ++varied;
        if (lines[i] == square[i]) continue;
        ++differing;
        for (int32_t shift : {0, 16})
            widest = std::max(widest, std::abs(int32_t((lines[i] >> shift) & 0xFFFFu) - int32_t((square[i] >> shift) & 0xFFFFu)));
    }
    EXPECT_GT(varied, lines.size() / 100) << "the layer holds casters, not only the cleared depth";
    EXPECT_LE(widest, 1) << differing << " of " << lines.size() << " words differ";
    EXPECT_EQ(mLog.Count("gpu:"), 0) << ::testing::PrintToString(mLog.Lines());
    manager->RemoveEnvironmentLight(key.get());
    key->FreeShadowState();
    key.reset();
}

// A "Gobo Color" light in front of the crate, looking at its cobblestone
// front, projecting the hero's skin texture with a multiplying blend: inside
// its cone (10 degrees across: 0.44 either side of the front's middle, 5
// units away) the front takes the texture's colour over its own (the frame
// differs from the one with the light off), while the front near its edge,
// beyond the cone, and the background stay as they were.
TEST_F(MeshSceneEndToEnd, AGoboColorLightTintsTheCrateWithItsTexture) {
    mCamera.SetPositionAndTarget(Vector3(0.0f, 0.5f, -8.0f), Vector3(0.0f, 0.0f, 0.0f));
    ASSERT_NE(AddAgent("Crate", CrateClass(), Vector3(0.0f, 0.0f, 0.0f)), nullptr);
    LightInstance::CreateDefaultPropFile(mpModules.get());
    ResourceDirectory::RefreshAll();
    AgentModules::SetSetupRoutine("LightInstance", &LightInstance::SetupAgent);
    auto* lightClass = new PropertySet();
    lightClass->AddParent(AgentModules::GetModuleHandle(LightInstance::kModuleFile));
    LightType type;
    type.mLightType = 6;  // "Gobo Color"
    lightClass->SetKeyValue(Symbol("Light Type"), type);
    lightClass->SetKeyValue(Symbol("Light Spot Outer Radius"), 10.0f);
    BlendMode multiply;
    multiply.mVal = BlendMode::eMultiply;
    lightClass->SetKeyValue(Symbol("Light Spot Alpha Mode"), multiply);
    lightClass->SetKeyValue(Symbol("Light Spot Texture"),
                            Handle<K7Texture>(ResourceAddress(Symbol("hero_skin.d3dtx")),
                                              GetMetaClassDescription<K7Texture>()));
    // Looking along world +Z at the front from 5 units before it.
    Agent* gobo = AddAgent("Gobo", materialtest::Named("class_gobo_scene.prop", lightClass), Vector3(0, 0, -6));
    ASSERT_NE(gobo, nullptr);
    LightInstance* light = LightInstance::FindForAgent(gobo);
    ASSERT_NE(light, nullptr);
    ASSERT_EQ(light->type.mLightType, 6);
    PropertySet::FlushPendingCallbacks();

    mpScene->mSettings.mbAfterEffectsEnabled = true;
    // Inside the cone: the front's middle and a point off the camera's axis;
    // beyond it: the front near its edge and the background beside the crate.
    const Vector3 points[] = {{0.0f, 0.0f, -1.0f}, {0.3f, 0.0f, -1.0f}, {0.8f, 0.0f, -1.0f}, {-3.0f, 0.0f, 0.0f}};
    const Vector3& front = points[0];
    rendertest::Rgba8 on[4], off[4];
    for (bool lit : {false, true}) {
        gobo->mhAgentProps.GetObject()->SetKeyValue(Symbol("Light Turned On"), lit);
        PropertySet::FlushPendingCallbacks();
        ASSERT_NO_FATAL_FAILURE(FramesUntilShown(front));
        for (int32_t i = 0; i < 3; ++i) ASSERT_NO_FATAL_FAILURE(EngineFrame());
        rendertest::Rgba8* out = lit ? on : off;
        for (int32_t i = 0; i < 4; ++i) out[i] = At(points[i]);
    }
    ASSERT_NE(light->spotTexture.GetObject(), nullptr) << "the texture loaded";
    for (int32_t i : {0, 1}) {
        const int32_t change = std::abs(int(on[i].r) - off[i].r) + std::abs(int(on[i].g) - off[i].g) +
                               std::abs(int(on[i].b) - off[i].b);
        EXPECT_GT(change, 24) << i << ": " << rendertest::Describe(on[i]) << " lit, "
                              << rendertest::Describe(off[i]) << " off";
    }
    for (int32_t i : {2, 3})
        EXPECT_TRUE(rendertest::Near(on[i], off[i].r, off[i].g, off[i].b, off[i].a, 4))
            << i << ": " << rendertest::Describe(on[i]) << " against " << rendertest::Describe(off[i]);
    AgentModules::SetSetupRoutine("LightInstance", nullptr);
    EXPECT_EQ(mLog.Count("gpu:"), 0) << ::testing::PrintToString(mLog.Lines());
}

namespace meshsceneendtoend_test {
namespace {

// What the main view's Main draws of batch set 0 were recorded with: every
// draw still goes to its pass (the frame draws as it would), and the ids the
// draw's parameter chain binds are noted as it is recorded, while the chain
// is alive.
struct MainDrawParameters : MeshDrawRecorder {
    std::atomic<int32_t> mDraws{0};
    std::atomic<uint32_t> mBound[160] = {};

    GFXDrawCall* AddDraw(RenderView* view, int32_t pass, int32_t slot, uint32_t, const GFXDrawCall& draw) override {
        if (view && view->mParams.mKind == 0 && slot == RenderObject_Mesh::eProgram_Main) {
            mDraws.fetch_add(1);
            bool bound[160] = {};
            for (const K7EffectParameterList* n = &draw.mParameters; n; n = n->mpNext)
                if (n->mpGroup)
                    for (uint32_t id = 0; id < 160; ++id) bound[id] = bound[id] || n->mpGroup->FindEntry(id) >= 0;
            for (uint32_t id = 0; id < 160; ++id)
                if (bound[id]) mBound[id].fetch_add(1);
        }
        return view ? view->AddDrawCallToPass(pass, draw) : nullptr;
    }
    GFXDispatch* AddDispatch(RenderView*, int32_t, const GFXDispatch&) override { return nullptr; }
};

// The names of a view's passes and sub-views, in execution order.
std::string ViewTree(const RenderView* view, int depth = 0) {
    std::string out;
    if (!view || depth > 4) return out;
    for (RenderFrame::Record* r = view->mChildren.mpHead; r; r = r->mpNext) {
        auto* child = static_cast<RenderViewChild*>(r);
        out += std::string(size_t(depth) * 2, ' ');
        if (child->mKind == RenderViewChild::eKind_SubView) {
            const RenderView* sub = static_cast<RenderSubViewEntry*>(child)->mpView;
            out += std::string("[") + (sub && sub->mpName ? sub->mpName : "?") + "]\n" + ViewTree(sub, depth + 1);
        } else {
            const RenderPass* pass = static_cast<RenderPass*>(child);
            out += std::string(pass->mpName ? pass->mpName : "?") + " work " + std::to_string(pass->mDrawCount) +
                   "/" + std::to_string(pass->mDispatchCount) + "\n";
        }
    }
    return out;
}

// Forwards the draws and notes the main view's tree at its first Main draw.
struct MainViewTree : MeshDrawRecorder {
    std::string mTree;
    GFXDrawCall* AddDraw(RenderView* view, int32_t pass, int32_t slot, uint32_t, const GFXDrawCall& draw) override {
        if (view && view->mParams.mKind == 0 && slot == RenderObject_Mesh::eProgram_Main && mTree.empty())
            mTree = ViewTree(view);
        return view ? view->AddDrawCallToPass(pass, draw) : nullptr;
    }
    GFXDispatch* AddDispatch(RenderView*, int32_t, const GFXDispatch&) override { return nullptr; }
};

// A white point light of intensity 1 for every light group at `at`.
std::unique_ptr<EnvironmentLight> AddPointLight(LightManager* manager, const Vector3& at, float radius) {
    auto light = std::make_unique<EnvironmentLight>();
    light->mType = eLightEnvType_Point;
    light->mMobility = eLightEnvMobility_Moveable;
    light->mShadowType = eLightEnvShadowType_None;
    light->mGroups.mFlags.mFlags = 0xFFFFF;
    light->mRadius = radius;
    light->mIntensity = 1.0f;
    light->mIntensityDimmer = 1.0f;
    light->mIntensityDiffuse = 1.0f;
    light->mColor = Color{1.0f, 1.0f, 1.0f, 1.0f};
    light->mWorldTransform.mTrans = at;
    light->mFlags = EnvironmentLight::eFlag_Enabled | EnvironmentLight::eFlag_TileVisible |
                    EnvironmentLight::eFlag_GroupEnabled;
    light->mpLightManager = manager;
    manager->AddEnvironmentLight(light.get());
    return light;
}

}  // namespace
}  // namespace meshsceneendtoend_test

// A point light before the crate at High and at Mid: the light scene
// clusters it for the main view, and the crate's Main draws in that view
// carry what the clustering made for it - the light grid, the depth bins and
// the BufferLightEnvView block - with the frame's lights buffer of the level
// and the local shadow atlas; without a visible light nothing is clustered
// or bound, and the draws carry none of them.
class MeshSceneClusteredLights : public MeshSceneEndToEnd, public ::testing::WithParamInterface<int32_t> {};

TEST_P(MeshSceneClusteredLights, TheMainDrawsOfTheViewCarryItsLightingParameters) {
    RenderConfig::SetQualityLevel(GetParam());
    ASSERT_EQ(RenderConfig::GetQualityLevel(), GetParam());
    mCamera.SetPositionAndTarget(Vector3(0.0f, 0.0f, -6.0f), Vector3(0.0f, 0.0f, 0.0f));
    ASSERT_NE(AddAgent("Crate", CrateClass(), Vector3()), nullptr);
    const Vector3 front(0.0f, 0.0f, -1.0f);
    ASSERT_NO_FATAL_FAILURE(FramesUntilShown(front));
    LightManager* manager = LightManager::Get(mpScene.get());
    ASSERT_NE(manager, nullptr);

    const uint32_t lightsKind = uint32_t(VisibleLightRules::LightsBufferKind(GetParam()));
    const uint32_t viewIds[] = {kLightGridParameter, kLightZBinParameter, kBufferLightEnvView, lightsKind,
                                kShadowAtlasParameter};
    struct Case {
        bool mLight;
        const char* mWhat;
    };
    for (const Case& c : {Case{false, "no light"}, Case{true, "a point light"}}) {
        SCOPED_TRACE(c.mWhat);
        std::unique_ptr<EnvironmentLight> light;
        if (c.mLight) light = AddPointLight(manager, Vector3(0.0f, 0.0f, -2.0f), 3.0f);
        ASSERT_NO_FATAL_FAILURE(EngineFrame());
        MainDrawParameters recorder;
        RenderObject_Mesh::SetDrawRecorder(&recorder);
        const auto unset = [](void*) { RenderObject_Mesh::SetDrawRecorder(nullptr); };
        std::unique_ptr<void, decltype(unset)> scoped(&recorder, unset);
        ASSERT_NO_FATAL_FAILURE(EngineFrame());
        scoped.reset();
        const int32_t draws = recorder.mDraws.load();
        ASSERT_GT(draws, 0) << "the crate's Main draws were recorded";
        // At Mid the scene drawn alone has no G-buffer ahead of its draws for
        // the deferred lighting to read: its draws take no deferred-light
        // targets and light the grid's lights themselves.
        if (GetParam() == 1) {
            for (uint32_t id : {kDeferredLight0Parameter, kDeferredLight1Parameter})
                EXPECT_EQ(recorder.mBound[id].load(), 0u) << "parameter " << id;
        }
        for (uint32_t id : viewIds) {
            if (c.mLight)
                EXPECT_EQ(recorder.mBound[id].load(), uint32_t(draws)) << "parameter " << id;
            else
                EXPECT_EQ(recorder.mBound[id].load(), 0u) << "parameter " << id;
        }
        if (light) manager->RemoveEnvironmentLight(light.get());
    }
    EXPECT_EQ(mLog.Count("gpu:"), 0) << ::testing::PrintToString(mLog.Lines());
    delete static_cast<LightManager*>(mpScene->mRender.mpLightManager);
    mpScene->mRender.mpLightManager = nullptr;
}

INSTANTIATE_TEST_SUITE_P(Levels, MeshSceneClusteredLights, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int32_t>& info) {
                             return "Level" + std::to_string(info.param);
                         });

// At Mid a point light 1 before the crate's front (range 3, no key light, no
// ambient) is lit per pixel by the deferred lighting ahead of the Main
// draws, which add the light of its target at their pixel: the front's
// middle, 1 from the light straight ahead, takes (1 - (1/3)^2)^2 of the
// material's colour in linear light, a point off the middle less by its
// distance and slant; the light gone, the front shows its unlit colour again.
TEST_F(MeshSceneEndToEnd, AtMidAPointLightsDeferredLightShowsItsLitSpotOnTheCrate) {
    RenderConfig::SetQualityLevel(1);
    // The full pipeline: the G-buffer, its resolve and the light-assignment view.
    mpScene->mSettings.mbAfterEffectsEnabled = true;
    mCamera.SetPositionAndTarget(Vector3(0.0f, 0.0f, -6.0f), Vector3(0.0f, 0.0f, 0.0f));
    ASSERT_NE(AddAgent("Crate", CrateClass(), Vector3()), nullptr);
    const Vector3 middle(0.0f, 0.0f, -1.0f), aside(0.6f, 0.6f, -1.0f);
    ASSERT_NO_FATAL_FAILURE(FramesUntilShown(middle));
    const rendertest::Rgba8 unlit[2] = {At(middle), At(aside)};
    LightManager* manager = LightManager::Get(mpScene.get());
    ASSERT_NE(manager, nullptr);

    const Vector3 at(0.0f, 0.0f, -2.0f);
    const float range = 3.0f;
    std::unique_ptr<EnvironmentLight> light = AddPointLight(manager, at, range);
    for (int i = 0; i < 3; ++i) ASSERT_NO_FATAL_FAILURE(EngineFrame());
    MainViewTree tree;
    RenderObject_Mesh::SetDrawRecorder(&tree);
    ASSERT_NO_FATAL_FAILURE(EngineFrame());
    RenderObject_Mesh::SetDrawRecorder(nullptr);
    SCOPED_TRACE(tree.mTree);
    const Vector3 points[2] = {middle, aside};
    float factors[2] = {};
    for (int k = 0; k < 2; ++k) {
        const Vector3 d = at - points[k];
        const float distance = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        const float x = distance / range;
        factors[k] = (1.0f - x * x) * (1.0f - x * x) * std::fabs(d.z) / distance;
        SCOPED_TRACE(::testing::Message() << "point " << k << " factor " << factors[k]);
        const rendertest::Rgba8 lit = At(points[k]);
        EXPECT_NEAR(lit.r, Encoded(Decoded(unlit[k].r) * factors[k]), 4);
        EXPECT_NEAR(lit.g, Encoded(Decoded(unlit[k].g) * factors[k]), 4);
        EXPECT_NEAR(lit.b, Encoded(Decoded(unlit[k].b) * factors[k]), 4);
    }
    EXPECT_LT(factors[1], factors[0]) << "the spot is brightest in the middle";

    manager->RemoveEnvironmentLight(light.get());
    for (int i = 0; i < 3; ++i) ASSERT_NO_FATAL_FAILURE(EngineFrame());
    const rendertest::Rgba8 after = At(middle);
    EXPECT_TRUE(rendertest::Near(after, unlit[0].r, unlit[0].g, unlit[0].b, after.a)) << "unlit again";
    EXPECT_EQ(mLog.Count("gpu:"), 0) << ::testing::PrintToString(mLog.Lines());
    delete static_cast<LightManager*>(mpScene->mRender.mpLightManager);
    mpScene->mRender.mpLightManager = nullptr;
}

// At High a shadowed environment light over a floor of crates (two rows of
// five) with a box raised 2 above the floor's middle, every crate casting
// shadows and taking the scene's dim ambient: a spot light 10 above,
// looking straight down, its cone 1 radian across (fully lit within 0.8),
// or a point light 9 above (its four tetrahedral faces in its block). The
// Main draws light the floor from the lights buffer through the view's
// light grid and read the light's map in the local shadow atlas: on the
// final picture the floor under the box (the box between it and the light)
// shows only the ambient, beside the box it is lit brighter, and beyond the
// spot light's cone the ambient alone again; moved to another light group
// the spot light lights the floor no more; with the light gone the floor
// beside the box falls back to the ambient. The light grid is the compute
// clustering's or the clustering job's; the glow is off, so that its bloom
// of the lit floor does not spill into the shadow.
class MeshSceneLocalShadows : public MeshSceneEndToEnd,
                              public ::testing::WithParamInterface<std::tuple<int32_t, bool>> {};

TEST_P(MeshSceneLocalShadows, AtHighALightsShadowDarkensTheFloorUnderTheBoxOnThePicture) {
    const int32_t type = std::get<0>(GetParam());
    const bool spot = type == eLightEnvType_Spot;
    RenderConfig::SetQualityLevel(0);
    // The full pipeline, where the light clustering runs ahead of the Main draws.
    mpScene->mSettings.mbAfterEffectsEnabled = true;
    // Without the glow, whose bloom of the lit floor would spill into the
    // shadow; the light grid made by the compute clustering or by the job.
    struct FeatureSet {
        int32_t mFeature;
        bool mbWas;
        FeatureSet(const char* name, bool on)
            : mFeature(RenderConfig::FindFeature(Symbol(name))), mbWas(RenderConfig::IsFeatureEnabled(mFeature)) {
            RenderConfig::SetFeatureEnabled(mFeature, on);
        }
        ~FeatureSet() { RenderConfig::SetFeatureEnabled(mFeature, mbWas); }
    } glowOff("glow", false), computeClustering("computelightcluster", std::get<1>(GetParam()));
    ASSERT_FALSE(RenderConfig::IsGlowEnabled());
    mCamera.SetPositionAndTarget(Vector3(0.0f, 7.0f, -13.0f), Vector3(1.5f, 1.0f, -1.0f));
    std::vector<Agent*> crates;
    for (int row = 0; row < 2; ++row)
        for (int i = -1; i <= 3; ++i)
            crates.push_back(AddAgent(("Floor" + std::to_string(crates.size())).c_str(), CrateClass(),
                                      Vector3(2.0f * float(i), 0.0f, -2.0f * float(row))));
    crates.push_back(AddAgent("Box", CrateClass(), Vector3(0.0f, 4.0f, 0.0f)));
    for (Agent* agent : crates) {
        ASSERT_NE(agent, nullptr);
        RenderObject_Mesh* mesh = RenderObject_Mesh::FindForAgent(agent);
        ASSERT_NE(mesh, nullptr);
        CastShadows(agent, mesh);
        mesh->mbAmbientLightEnable = true;
    }
    mpScene->mSettings.mbLightEnvEnabled = true;
    mpScene->mAmbientColor = Color{0.3f, 0.3f, 0.3f, 1.0f};
    // On the floor's top (y 1): under the box (the ray to the light meets it),
    // beside it, both well inside the spot light's cone, and beyond that cone.
    const Vector3 under(0.0f, 1.0f, -0.6f), beside(2.5f, 1.0f, -0.6f), beyond(6.2f, 1.0f, -0.6f);
    ASSERT_NO_FATAL_FAILURE(FramesUntilShown(beside));
    // The scene's light manager holds its ambient.
    LightManager* manager = LightManager::Get(mpScene.get());
    ASSERT_NE(manager, nullptr);
    for (int i = 0; i < 3; ++i) ASSERT_NO_FATAL_FAILURE(EngineFrame());
    const rendertest::Rgba8 ambient = At(beside);

    auto light = std::make_unique<EnvironmentLight>();
    light->mType = type;
    light->mMobility = eLightEnvMobility_Moveable;
    light->mShadowType = eLightEnvShadowType_PerLight;
    light->mGroups.mFlags.mFlags = 0xFFFFF;
    light->mRadius = spot ? 30.0f : 20.0f;
    light->mSpotAngleOuter = 1.0f;
    light->mSpotAngleInner = 0.8f;
    light->mIntensity = 1.0f;
    light->mIntensityDimmer = 1.0f;
    light->mIntensityDiffuse = 1.0f;
    light->mColor = Color{1.0f, 1.0f, 1.0f, 1.0f};
    light->mWorldTransform.mTrans = Vector3(0.0f, spot ? 10.0f : 9.0f, 0.0f);
    light->mWorldTransform.mRot = Quaternion::FromAxisAngle(Vector3(1, 0, 0), 1.5707964f);
    light->mFlags = EnvironmentLight::eFlag_Enabled | EnvironmentLight::eFlag_TileVisible |
                    EnvironmentLight::eFlag_GroupEnabled;
    light->mpLightManager = manager;
    manager->AddEnvironmentLight(light.get());
    // The casters' shadow programs may still be in the making at the first
    // map: a nudge of the box draws it again with them.
    for (int i = 0; i < 3; ++i) ASSERT_NO_FATAL_FAILURE(EngineFrame());
    crates.back()->GetNode()->SetLocalTransform(Transform(Quaternion(), Vector3(0.0f, 4.0f, 0.01f)));
    for (int i = 0; i < 4; ++i) ASSERT_NO_FATAL_FAILURE(EngineFrame());
    ASSERT_TRUE(light->HasShadowState());
    EnvLightShadowCacheEntry* state = light->GetLocalShadowState();
    ASSERT_TRUE(state->mSlot.IsAllocated()) << "the light has a block of the atlas";
    EXPECT_GE(state->mSettings.mRenderCount, 1u);
    const ShadowAtlasState& atlas = GetShadowAtlasState();
    ASSERT_NE(atlas.mpTexture, nullptr);
    EXPECT_EQ(atlas.mpTexture->GetNumSlices(), atlas.mDesc.mCount) << "one slice a page";

    const rendertest::Rgba8 shadowed = At(under), lit = At(beside), outside = At(beyond);
    SCOPED_TRACE(::testing::Message() << "ambient " << int(ambient.r) << ", under " << int(shadowed.r) << ", beside "
                                      << int(lit.r) << ", beyond " << int(outside.r));
    EXPECT_GT(int(lit.r), int(ambient.r) + 40) << "the light reaches the floor beside the box";
    EXPECT_LT(int(shadowed.r), int(lit.r) - 40) << "the box shadows the floor under it";
    EXPECT_NEAR(int(shadowed.r), int(ambient.r), 4) << "under the box only the ambient";
    if (spot) {
        EXPECT_NEAR(int(outside.r), int(ambient.r), 4) << "beyond the cone only the ambient";
        EXPECT_LT(int(outside.r), int(lit.r) - 40) << "the cone is brighter than beyond it";
    }

    // The spot light moved to a group the floor is not in, its index between
    // two faint lights of the floor's group (one whose bounds reach nearer
    // the camera, one beginning beyond the spot light's nearest depth, both
    // over the floor's depth): the group's depth bins span its index, and the
    // slot's light mask leaves it out (without the mask it lights the floor).
    std::vector<std::unique_ptr<EnvironmentLight>> faint;
    if (spot) {
        light->mGroups.mFlags.mFlags = 1u << 7;
        for (const auto& [at, radius] : {std::pair{Vector3(0.0f, 6.0f, -11.0f), 60.0f},
                                         std::pair{Vector3(2.5f, 1.0f, 1.5f), 2.0f}}) {
            faint.push_back(AddPointLight(manager, at, radius));
            faint.back()->mGroups.mFlags.mFlags = 1u;
            faint.back()->mIntensity = 1e-3f;
        }
        for (int i = 0; i < 3; ++i) ASSERT_NO_FATAL_FAILURE(EngineFrame());
        EXPECT_NEAR(int(At(beside).r), int(ambient.r), 3) << "a light of another group does not light the floor";
        for (auto& l : faint) manager->RemoveEnvironmentLight(l.get());
    }

    manager->RemoveEnvironmentLight(light.get());
    for (int i = 0; i < 3; ++i) ASSERT_NO_FATAL_FAILURE(EngineFrame());
    EXPECT_NEAR(int(At(beside).r), int(ambient.r), 3) << "the light gone, the ambient alone";
    EXPECT_EQ(mLog.Count("gpu:"), 0) << ::testing::PrintToString(mLog.Lines());
    EXPECT_EQ(mLog.Count("after its last counted use"), 0) << ::testing::PrintToString(mLog.Lines());
    light.reset();
    delete static_cast<LightManager*>(mpScene->mRender.mpLightManager);
    mpScene->mRender.mpLightManager = nullptr;
    RenderConfig::SetQualityLevel(1);
}

INSTANTIATE_TEST_SUITE_P(Lights, MeshSceneLocalShadows,
                         ::testing::Combine(::testing::Values(eLightEnvType_Spot, eLightEnvType_Point),
                                            ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<int32_t, bool>>& info) {
                             return std::string(std::get<0>(info.param) == eLightEnvType_Spot ? "Spot" : "Point") +
                                    (std::get<1>(info.param) ? "ComputeGrid" : "JobGrid");
                         });

// ---- levels 3 and 4: the engine run as a platform kind whose table allows them ----

namespace meshsceneendtoend_test {
namespace {

// Levels 3 and 4 are not PC's: the fixture runs as kind 8 (its table allows
// 3 and 4) from before the renderer starts (the shader package files the
// programs of the allowed levels as it loads) and goes back to PC after it stopped.
// The effect cache's missing programs are kept for the failure messages.
struct LowLevelsPlatform {
    explicit LowLevelsPlatform(int32_t level) {
        RenderConfig::SetQualityLevel(level);
        SetEffectTraceHook(&Trace, this);
    }
    ~LowLevelsPlatform() { SetEffectTraceHook(nullptr, nullptr); }
    static void Trace(const char* line, void* user) {
        auto* self = static_cast<LowLevelsPlatform*>(user);
        std::lock_guard<std::mutex> lock(self->mLock);
        if (std::strstr(line, "no program") && self->mMissing.size() < 16) self->mMissing.insert(line);
    }
    std::string Missing() {
        std::lock_guard<std::mutex> lock(mLock);
        std::string out;
        for (const std::string& m : mMissing) out += m;
        return out;
    }
    std::mutex mLock;
    std::set<std::string> mMissing;
};

// The light frame's end: the last pass of the modulated deferred-shadow
// view (level 3 applies the key light's cascades as modulated shadows)
// reads the targets back after its draws.
void ReadAfterModulatedShadows(const ::LightScene& ls) {
    RenderFrame::Record* last = ls.deferredModulatedShadowsView ? ls.deferredModulatedShadowsView->mChildren.mpTail
                                                                : nullptr;
    if (!gReadback || !last || static_cast<RenderViewChild*>(last)->mKind != RenderViewChild::eKind_Pass) return;
    static_cast<RenderPass*>(last)->AddPostCallback(&ReadTargetsAfterView, gReadback, 0);
}

}  // namespace

// The shadow-casting directional key light of the Mid test, down and away
// from the camera at 45 degrees, added to the scene's light manager.
std::unique_ptr<EnvironmentLight> AddCascadeKeyLight(LightManager* manager) {
    auto light = std::make_unique<EnvironmentLight>();
    light->mType = eLightEnvType_DirectionalKey;
    light->mMobility = eLightEnvMobility_Moveable;
    light->mShadowType = eLightEnvShadowType_PerLight;
    light->mShadowDepthBias = 0.2f;  // the light module's default
    light->mGroups.mFlags.mFlags = 0xFFFFF;
    light->mIntensity = 1.0f;
    light->mIntensityDimmer = 1.0f;
    light->mColor = Color{1.0f, 1.0f, 1.0f, 1.0f};
    light->mWorldTransform.mRot = Quaternion::FromAxisAngle(Vector3(1, 0, 0), 0.7853982f);
    light->mFlags = EnvironmentLight::eFlag_Enabled | EnvironmentLight::eFlag_TileVisible |
                    EnvironmentLight::eFlag_GroupEnabled;
    light->mpLightManager = manager;
    manager->AddEnvironmentLight(light.get());
    return light;
}

class MeshSceneLowLevels : public MeshSceneEndToEnd {
protected:
    // The platform kind of the run, set before the shader package loads
    // (it takes the programs of the kind's levels): levels 3 and 4.
    virtual int32_t PlatformKind() const { return ePlatform_Android; }
    void SetUp() override {
        QVPlatform::SetPlatformTypeForTests(PlatformKind());
        MeshSceneEndToEnd::SetUp();
    }
    void TearDown() override {
        MeshSceneEndToEnd::TearDown();
        QVPlatform::SetPlatformTypeForTests(-1);
    }
};

// A kind whose levels are 2 and 3.
class MeshSceneLevelTwo : public MeshSceneLowLevels {
protected:
    int32_t PlatformKind() const override { return ePlatform_Mac; }
};

}  // namespace meshsceneendtoend_test

// The shadow-casting directional key light of the Mid test over the two
// crates and the raised box, at level 3: the light's cascade layers are
// drawn into the shadow atlas's pages and applied as modulated cascades,
// so the modulated deferred-shadow target (29, its quarter 31 with
// "lowreslight") is darker on the front face under the box's shadow than
// on the front face beside it. The casters stay casters under the level's
// baked lighting (they have no lightmap), the marks and applies follow the
// opaque passes whose depth they test, and the apply reads the cascade's
// layer of the layered atlas.
TEST_F(MeshSceneLowLevels, AtLevelThreeTheKeyLightsModulatedCascadesDarkenTheFaceUnderTheBox) {
    mCamera.SetPositionAndTarget(Vector3(1.5f, 1.0f, -8.0f), Vector3(1.5f, 0.5f, 0.0f));
    Agent* under = AddAgent("Under", CrateClass(), Vector3(0.0f, 0.0f, 0.0f));
    Agent* beside = AddAgent("Beside", CrateClass(), Vector3(3.0f, 0.0f, 0.0f));
    Agent* box = AddAgent("Box", CrateClass(), Vector3(0.0f, 3.5f, -2.5f));
    ASSERT_TRUE(under && beside && box);
    for (Agent* a : {under, beside, box}) {
        RenderObject_Mesh* mesh = RenderObject_Mesh::FindForAgent(a);
        ASSERT_NE(mesh, nullptr);
        CastShadows(a, mesh);
    }
    LightManager* manager = LightManager::Get(mpScene.get());
    ASSERT_NE(manager, nullptr);
    std::unique_ptr<EnvironmentLight> light = AddCascadeKeyLight(manager);
    mpScene->mSettings.mbAfterEffectsEnabled = true;
    {
        LowLevelsPlatform platform(3);
        ASSERT_EQ(RenderConfig::GetQualityLevel(), 3);
        const int32_t lowRes = RenderConfig::FindFeature(Symbol("lowreslight"));
        ASSERT_GE(lowRes, 0);
        const bool lowResWas = RenderConfig::IsFeatureEnabled(lowRes);
        const auto restore = [lowRes, lowResWas](void*) { RenderConfig::SetFeatureEnabled(lowRes, lowResWas); };
        std::unique_ptr<void, decltype(restore)> restoreLowRes(this, restore);
        const Vector3 underTop(0.0f, 0.6f, -1.0f), besideTop(3.0f, 0.6f, -1.0f);
        FramesUntilShown(besideTop);
        ASSERT_FALSE(HasFatalFailure()) << ::testing::PrintToString(mLog.Lines()) << platform.Missing();
        // Full resolution (target 29), then with "lowreslight" (its quarter, 31).
        for (const bool quarter : {false, true}) {
            SCOPED_TRACE(quarter ? "lowreslight" : "full resolution");
            RenderConfig::SetFeatureEnabled(lowRes, quarter);
            const int32_t target =
                quarter ? eRenderTargetID_DeferredModulatedShadowsQuarter : eRenderTargetID_DeferredModulatedShadows;
            TargetReadback readback;
            readback.mTargets.resize(1);
            readback.mTargets[0].mId = target;
            gReadback = &readback;
            SetLightSceneFinishHook(&ReadAfterModulatedShadows);
            for (int32_t i = 0; i < 4; ++i) ASSERT_NO_FATAL_FAILURE(EngineFrame());
            SetLightSceneFinishHook(nullptr);
            gReadback = nullptr;
            ASSERT_GT(readback.mReads.load(), 0) << "no modulated deferred-shadow view ran; "
                                                 << ::testing::PrintToString(mLog.Lines());
            const uint8_t* shadowed = readback.At(target, mCamera, underTop);
            const uint8_t* lit = readback.At(target, mCamera, besideTop);
            ASSERT_TRUE(shadowed && lit) << "the target did not read back";
            EXPECT_LT(int(shadowed[0]) + 64, int(lit[0])) << int(shadowed[0]) << " under, " << int(lit[0]) << " beside";
        }
        EXPECT_EQ(mLog.Count("gpu:"), 0) << ::testing::PrintToString(mLog.Lines());
    }
    manager->RemoveEnvironmentLight(light.get());
    light->FreeShadowState();
    light.reset();
    delete static_cast<LightManager*>(mpScene->mRender.mpLightManager);
    mpScene->mRender.mpLightManager = nullptr;
}

// At level 3 with "lowreslight" the quarter marks and applies of the key
// light's modulated cascades read the quarter linear depth of the frame
// they draw in: in the first frame after the camera stepped one unit
// nearer, the quarter depth under the front face reads the face's new view
// depth (7, where it was 8) when the modulated shadows are applied, and the face
// under the box is still darker than the one beside it. Before, the quarter
// depths were made only after the alpha passes, so the applies read the
// previous frame's.
TEST_F(MeshSceneLowLevels, AtLevelThreeTheQuarterApplyReadsTheFramesOwnQuarterDepth) {
    mCamera.SetPositionAndTarget(Vector3(1.5f, 1.0f, -9.0f), Vector3(1.5f, 1.0f, 0.0f));
    Agent* under = AddAgent("Under", CrateClass(), Vector3(0.0f, 0.0f, 0.0f));
    Agent* beside = AddAgent("Beside", CrateClass(), Vector3(3.0f, 0.0f, 0.0f));
    Agent* box = AddAgent("Box", CrateClass(), Vector3(0.0f, 3.5f, -2.5f));
    ASSERT_TRUE(under && beside && box);
    for (Agent* a : {under, beside, box}) CastShadows(a, RenderObject_Mesh::FindForAgent(a));
    LightManager* manager = LightManager::Get(mpScene.get());
    ASSERT_NE(manager, nullptr);
    std::unique_ptr<EnvironmentLight> light = AddCascadeKeyLight(manager);
    mpScene->mSettings.mbAfterEffectsEnabled = true;
    {
        LowLevelsPlatform platform(3);
        ASSERT_EQ(RenderConfig::GetQualityLevel(), 3);
        const int32_t lowRes = RenderConfig::FindFeature(Symbol("lowreslight"));
        ASSERT_GE(lowRes, 0);
        const bool lowResWas = RenderConfig::IsFeatureEnabled(lowRes);
        const auto restore = [lowRes, lowResWas](void*) { RenderConfig::SetFeatureEnabled(lowRes, lowResWas); };
        std::unique_ptr<void, decltype(restore)> restoreLowRes(this, restore);
        RenderConfig::SetFeatureEnabled(lowRes, true);
        const Vector3 underTop(0.0f, 0.6f, -1.0f), besideTop(3.0f, 0.6f, -1.0f);
        FramesUntilShown(besideTop);
        ASSERT_FALSE(HasFatalFailure()) << ::testing::PrintToString(mLog.Lines()) << platform.Missing();
        for (int32_t i = 0; i < 3; ++i) ASSERT_NO_FATAL_FAILURE(EngineFrame());
        mCamera.SetPositionAndTarget(Vector3(1.5f, 1.0f, -8.0f), Vector3(1.5f, 1.0f, 0.0f));
        TargetReadback readback;
        readback.mTargets.resize(2);
        readback.mTargets[0].mId = eRenderTargetID_LinearDepthQuarter;
        readback.mTargets[0].mTexelBytes = 8;
        readback.mTargets[1].mId = eRenderTargetID_DeferredModulatedShadowsQuarter;
        gReadback = &readback;
        SetLightSceneFinishHook(&ReadAfterModulatedShadows);
        ASSERT_NO_FATAL_FAILURE(EngineFrame());
        SetLightSceneFinishHook(nullptr);
        gReadback = nullptr;
        ASSERT_GT(readback.mReads.load(), 0) << "no modulated deferred-shadow view ran; "
                                             << ::testing::PrintToString(mLog.Lines());
        const uint8_t* depth = readback.At(eRenderTargetID_LinearDepthQuarter, mCamera, underTop);
        const uint8_t* shadowed = readback.At(eRenderTargetID_DeferredModulatedShadowsQuarter, mCamera, underTop);
        const uint8_t* lit = readback.At(eRenderTargetID_DeferredModulatedShadowsQuarter, mCamera, besideTop);
        ASSERT_TRUE(depth && shadowed && lit) << "the targets did not read back";
        EXPECT_NEAR(FloatAt(depth, 0), 7.0f, 0.1f) << "the quarter depth of this frame";
        EXPECT_LT(int(shadowed[0]) + 64, int(lit[0])) << int(shadowed[0]) << " under, " << int(lit[0]) << " beside";
        EXPECT_EQ(mLog.Count("gpu:"), 0) << ::testing::PrintToString(mLog.Lines());
    }
    manager->RemoveEnvironmentLight(light.get());
    light->FreeShadowState();
    light.reset();
    delete static_cast<LightManager*>(mpScene->mRender.mpLightManager);
    mpScene->mRender.mpLightManager = nullptr;
}

// The same key light and crates at level 2, on a platform kind whose levels
// include it: its cascades (not modulated at this level) are drawn into the
// layered shadow atlas's pages and applied into the deferred-shadow target
// (28) on the G-buffer path, reading the cascade's layer of the atlas
// through the array programs; the key light's channel (alpha) is darker on
// the front face under the box than on the front face beside it.
TEST_F(MeshSceneLevelTwo, AtLevelTwoTheKeyLightsCascadesDarkenTheFaceUnderTheBox) {
    mCamera.SetPositionAndTarget(Vector3(1.5f, 1.0f, -8.0f), Vector3(1.5f, 0.5f, 0.0f));
    Agent* under = AddAgent("Under", CrateClass(), Vector3(0.0f, 0.0f, 0.0f));
    Agent* beside = AddAgent("Beside", CrateClass(), Vector3(3.0f, 0.0f, 0.0f));
    Agent* box = AddAgent("Box", CrateClass(), Vector3(0.0f, 3.5f, -2.5f));
    ASSERT_TRUE(under && beside && box);
    for (Agent* a : {under, beside, box}) {
        RenderObject_Mesh* mesh = RenderObject_Mesh::FindForAgent(a);
        ASSERT_NE(mesh, nullptr);
        CastShadows(a, mesh);
    }
    LightManager* manager = LightManager::Get(mpScene.get());
    ASSERT_NE(manager, nullptr);
    std::unique_ptr<EnvironmentLight> light = AddCascadeKeyLight(manager);
    mpScene->mSettings.mbAfterEffectsEnabled = true;
    {
        LowLevelsPlatform platform(2);
        ASSERT_EQ(RenderConfig::GetQualityLevel(), 2);
        const int32_t lowRes = RenderConfig::FindFeature(Symbol("lowreslight"));
        ASSERT_GE(lowRes, 0);
        const bool lowResWas = RenderConfig::IsFeatureEnabled(lowRes);
        const auto restore = [lowRes, lowResWas](void*) { RenderConfig::SetFeatureEnabled(lowRes, lowResWas); };
        std::unique_ptr<void, decltype(restore)> restoreLowRes(this, restore);
        RenderConfig::SetFeatureEnabled(lowRes, false);
        const Vector3 underTop(0.0f, 0.6f, -1.0f), besideTop(3.0f, 0.6f, -1.0f);
        FramesUntilShown(besideTop);
        ASSERT_FALSE(HasFatalFailure()) << ::testing::PrintToString(mLog.Lines()) << platform.Missing();
        TargetReadback readback;
        readback.mTargets.resize(1);
        readback.mTargets[0].mId = eRenderTargetID_DeferredShadows;
        gReadback = &readback;
        SetLightSceneFinishHook(&ReadAfterDeferredShadows);
        for (int32_t i = 0; i < 4; ++i) ASSERT_NO_FATAL_FAILURE(EngineFrame());
        SetLightSceneFinishHook(nullptr);
        gReadback = nullptr;
        ASSERT_GT(readback.mReads.load(), 0) << "no deferred-shadow view ran; "
                                             << ::testing::PrintToString(mLog.Lines()) << platform.Missing();
        const uint8_t* shadowed = readback.At(eRenderTargetID_DeferredShadows, mCamera, underTop);
        const uint8_t* lit = readback.At(eRenderTargetID_DeferredShadows, mCamera, besideTop);
        ASSERT_TRUE(shadowed && lit) << "the target did not read back";
        RecordProperty("readings", std::to_string(shadowed[3]) + " under, " + std::to_string(lit[3]) + " beside");
        EXPECT_LT(int(shadowed[3]) + 64, int(lit[3])) << int(shadowed[3]) << " under, " << int(lit[3]) << " beside";
        EXPECT_EQ(mLog.Count("gpu:"), 0) << ::testing::PrintToString(mLog.Lines());
    }
    manager->RemoveEnvironmentLight(light.get());
    light->FreeShadowState();
    light.reset();
    delete static_cast<LightManager*>(mpScene->mRender.mpLightManager);
    mpScene->mRender.mpLightManager = nullptr;
}

// The box over the floor under the "Directional scene shadows" light of the
// level 0 and 1 test, at level 4: the light's map is drawn into a page of
// the shared pool and, on the low-quality path, multiplied into the scene's
// colour where the light's marks found pixels. On the final picture the
// floor's front is darker in the box's shadow than the same point with the
// light turned off, and just below the shadow it is as it is with the light off.
// The apply multiplies the scene colour after the opaque passes drew it,
// reading the linear depth resolved from their depth.
TEST_F(MeshSceneLowLevels, AtLevelFourASceneShadowsLightsBoxShadowThroughThePoolDarkensThePicture) {
    mCamera.SetPositionAndTarget(Vector3(0.0f, 0.5f, -8.0f), Vector3(0.0f, 0.0f, 0.0f));
    Agent* floor = AddAgent("Floor", CrateClass(), Vector3(0.0f, 0.0f, 0.0f));
    Agent* box = AddAgent("Box", CrateClass(), Vector3(0.0f, 3.5f, -2.5f));
    ASSERT_TRUE(floor && box);
    for (Agent* agent : {floor, box}) {
        RenderObject_Mesh* mesh = RenderObject_Mesh::FindForAgent(agent);
        ASSERT_NE(mesh, nullptr);
        CastShadows(agent, mesh);
        ASSERT_TRUE(mesh->mbCastShadows);
    }
    SceneRender::GetLightGroup(mpScene.get(), Symbol("default"), true);
    Agent* sun = AddSceneShadowsSun();
    ASSERT_NE(sun, nullptr);
    const Vector3 shadowed(0.0f, 0.6f, -1.0f), lit(0.0f, -0.6f, -1.0f);
    mpScene->mSettings.mbAfterEffectsEnabled = true;
    {
        LowLevelsPlatform platform(4);
        ASSERT_EQ(RenderConfig::GetQualityLevel(), 4);
        rendertest::Rgba8 inShadow[2], below[2];
        for (bool on : {true, false}) {
            SCOPED_TRACE(on ? "light on" : "light off");
            TurnOn(sun, on);
            FramesUntilShown(lit);
            ASSERT_FALSE(HasFatalFailure()) << ::testing::PrintToString(mLog.Lines()) << platform.Missing();
            for (int32_t i = 0; i < 3; ++i) ASSERT_NO_FATAL_FAILURE(EngineFrame());
            inShadow[on ? 1 : 0] = At(shadowed);
            below[on ? 1 : 0] = At(lit);
        }
        EXPECT_GT(int(inShadow[0].r), 16) << "lit with the light off";
        EXPECT_LT(2 * int(inShadow[1].r), int(inShadow[0].r))
            << "in the box's shadow: " << int(inShadow[1].r) << " on, " << int(inShadow[0].r) << " off";
        EXPECT_NEAR(int(below[1].r), int(below[0].r), 4) << "below the shadow";
        EXPECT_EQ(mLog.Count("gpu:"), 0) << ::testing::PrintToString(mLog.Lines());
    }
    AgentModules::SetSetupRoutine("LightInstance", nullptr);
}


// The fragment rule of High and Mid at the levels that light an object's
// local lights in its own draw (its forward light block), with and without
// the full pipeline: with no key or ambient light the crate shows its unlit
// colour, a point of its front a local light reaches is lit, and one past a
// point light's range or outside a spot light's cone is dark, alike at every
// level. Before, at levels 2 and 3 through the full pipeline nothing showed
// at all: with no modulated shadow drawn that frame, the modulated shadows'
// buffer was never cleared, and its apply multiplied the whole picture by
// the black of a fresh texture. And once the light was removed, the crate's
// light block kept it (a frame with no light in its table left the object's
// selection as it was), so the next case was lit by a light no longer there.
TEST_F(MeshSceneLevelTwo, APointNoLocalLightReachesIsDarkAtLevelTwo) {
    LowLevelsPlatform platform(2);
    APointNoLocalLightReachesIsDarkAtEveryLevel({
        {"level 2, full pipeline", 2, true},
        {"level 2, scene alone", 2, false},
    });
    EXPECT_FALSE(HasFailure()) << platform.Missing();
}

TEST_F(MeshSceneLowLevels, APointNoLocalLightReachesIsDarkAtLevelsThreeAndFour) {
    LowLevelsPlatform platform(3);
    APointNoLocalLightReachesIsDarkAtEveryLevel({
        {"level 3, full pipeline", 3, true},
        {"level 3, scene alone", 3, false},
        {"level 4, full pipeline", 4, true},
        {"level 4, scene alone", 4, false},
    });
    EXPECT_FALSE(HasFailure()) << platform.Missing();
}
