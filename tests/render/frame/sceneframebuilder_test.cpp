// The scene frame builder with recording stand-ins for its steps (the
// post-effect chain, the light manager and render objects): which scene gets the full pipeline,
// where SMAA and the MSAA clear go, camera cuts, hidden scenes, the recorded
// sequence of passes and post-effect steps against golden lists, skipped
// frames and the motion-blur camera test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "gameengine/app/shell/platform/qvplatform.h"
#include "gameengine/app/tunables/tunables.h"
#include "gameengine/core/jobs/jobscheduler.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/render/gfx/effects/k7effectcache.h"
#include "gameengine/render/gfx/effects/k7effectfeatures.h"
#include "gameengine/render/gfx/effects/k7shaderpackageformat.h"
#include "gameengine/render/gfx/renderconfig.h"
#include "gameengine/render/gfx/renderthread.h"
#include "gameengine/render/renderobjects/rendermovie.h"
#include "gameengine/render/gfx/rendertexture.h"
#include "gameengine/render/pipeline/scenepasses.h"
#include "gameengine/render/engine/renderengine.h"
#include "gameengine/render/pipeline/scenepipeline.h"
#include "gameengine/render/frame/sceneframesteps.h"
#include "gameengine/render/lighting/lightmanager.h"
#include "gameengine/scene/world/agents/agent.h"
#include "gameengine/scene/world/cameras/camera.h"
#include "gameengine/scene/world/cameras/cameralayer.h"
#include "gameengine/scene/world/scenes/scene.h"
#include "gameengine/stream/datastreamfactory.h"
#include "render/rendertest.h"
#include "render/scenepipelinetest.h"

namespace sceneframebuilder_test {

using namespace scenepipelinetest;

// What the stand-ins saw.
struct Recording {
    std::vector<std::string> mCalls;
    std::vector<std::pair<RenderView*, int32_t>> mEntries;
    std::vector<PostEffectParams> mOptions;
    std::vector<bool> mDepthClears;
    std::vector<RenderObjectInterface*> mEnvironmentObjects;  // as the depth-of-field step got them
    int32_t mMeshRebuilds = 0;
};
Recording* gRecording = nullptr;

// Each post-effect step leaves a pass named after its entry in the view, so
// that the tree shows the steps in their place among the scene passes.
bool RecordPostEffect(RenderView* view, RenderTargetRegistry*, int32_t entry,
                      const PostEffectParams& options) {
    gRecording->mEntries.push_back({view, entry});
    gRecording->mOptions.push_back(options);
    if (RenderPass* p = view->AddPass(RenderPassParams(), nullptr)) p->SetName("FX %d", entry);
    return true;
}

// The stand-ins, one function a step; a step left null does nothing and
// answers its neutral value (nothing recorded, no light frame, no mesh
// rebuilt); without the post-effect entry there is no chain, without the
// temporal resolve none.
struct StandInSteps {
    bool (*mpRenderPostEffect)(RenderView*, RenderTargetRegistry*, int32_t, const PostEffectParams&) = nullptr;
    void (*mpComputeTAAJitter)(float jitter[2]) = nullptr;
    void (*mpResolveTAA)(RenderView*, RenderTargetRegistry*) = nullptr;
    bool (*mpRenderDepthReduction)(RenderView*, RenderTargetRegistry*, LightScene*, bool) = nullptr;
    void (*mpRenderGlow)(RenderFrameViews*, RenderView*, RenderTargetRegistry*) = nullptr;
    void (*mpRenderDepthOfField)(RenderFrameViews*, RenderView*, RenderTargetRegistry*, RenderObjectInterface*,
                                 bool) = nullptr;
    LightManager* (*mpGetLightManager)(Scene*) = nullptr;
    LightScene* (*mpCreateLightFrame)(LightManager*, LinearHeap*) = nullptr;
    void (*mpPrepareLightFrame)(LightScene*, const SceneLightFrameSettings&, RenderSceneData*,
                                RenderTargetRegistry*) = nullptr;
    void (*mpRenderLighting)(LightScene*) = nullptr;
    void (*mpFinishLightFrame)(LightScene*) = nullptr;
    LightShadowFrame* (*mpBuildLightShadowPasses)(RenderView*, RenderTargetRegistry*, Scene*, Camera*, RenderFrame*,
                                                  int32_t, SceneRenderItem*) = nullptr;
    void (*mpPrepareDeferredLightPasses)(LightShadowFrame*, RenderTargetRegistry*, int32_t, bool,
                                         RenderView*) = nullptr;
    void (*mpApplyDeferredLights)(LightShadowFrame*, bool) = nullptr;
    bool (*mpBuildMeshRenderData)(RenderObjectInterface*, RenderFrame*) = nullptr;
};

class StandInFrameSteps final : public SceneFrameSteps {
public:
    StandInSteps mSteps;
    bool HasPostEffectChain() const override { return mSteps.mpRenderPostEffect != nullptr; }
    bool HasTemporalResolve() const override { return mSteps.mpResolveTAA != nullptr; }
    bool RenderPostEffect(RenderView* view, RenderTargetRegistry* registry, int32_t entry,
                          const PostEffectParams& params) override {
        return view && entry >= 0 && mSteps.mpRenderPostEffect && mSteps.mpRenderPostEffect(view, registry, entry, params);
    }
    void ComputeTAAJitter(float jitter[2]) override {
        if (mSteps.mpComputeTAAJitter) mSteps.mpComputeTAAJitter(jitter);
    }
    void RenderTemporalResolve(RenderView* view, RenderTargetRegistry* registry) override {
        if (mSteps.mpResolveTAA) mSteps.mpResolveTAA(view, registry);
    }
    bool RenderDepthReduction(RenderView* view, RenderTargetRegistry* registry, LightScene* lightFrame,
                              bool cameraCut) override {
        return mSteps.mpRenderDepthReduction && mSteps.mpRenderDepthReduction(view, registry, lightFrame, cameraCut);
    }
    void RenderSSLineResolve(RenderView*, RenderTargetRegistry*) override {}
    void RenderGlow(RenderFrameViews* views, RenderView* view, RenderTargetRegistry* registry) override {
        if (mSteps.mpRenderGlow) mSteps.mpRenderGlow(views, view, registry);
    }
    void RenderDepthOfField(RenderFrameViews* views, RenderView* view, RenderTargetRegistry* registry,
                            RenderObjectInterface* environmentObject, bool lastStep) override {
        if (mSteps.mpRenderDepthOfField) mSteps.mpRenderDepthOfField(views, view, registry, environmentObject, lastStep);
    }
    LightManager* GetLightManagerIfAny(Scene* scene) override {
        return mSteps.mpGetLightManager ? mSteps.mpGetLightManager(scene) : nullptr;
    }
    LightScene* CreateLightFrame(LightManager* manager, LinearHeap* heap) override {
        return mSteps.mpCreateLightFrame ? mSteps.mpCreateLightFrame(manager, heap) : nullptr;
    }
    void PrepareLightFrame(LightScene* lightFrame, const SceneLightFrameSettings& settings, RenderSceneData* scene,
                           RenderTargetRegistry* registry) override {
        if (mSteps.mpPrepareLightFrame) mSteps.mpPrepareLightFrame(lightFrame, settings, scene, registry);
    }
    void RenderLighting(LightScene* lightFrame) override {
        if (mSteps.mpRenderLighting) mSteps.mpRenderLighting(lightFrame);
    }
    void FinishLightFrame(LightScene* lightFrame) override {
        if (mSteps.mpFinishLightFrame) mSteps.mpFinishLightFrame(lightFrame);
    }
    int32_t UpdateShadowAtlas(int32_t, RenderFrame*, RenderTargetRegistry*) override { return -1; }
    void RecordShadowAtlasStats() override {}
    LightShadowFrame* BuildLightShadowPasses(RenderView* view, RenderTargetRegistry* registry, Scene* scene,
                                             Camera* camera, RenderFrame* frame, int32_t qualityLevel,
                                             SceneRenderItem* item) override {
        return mSteps.mpBuildLightShadowPasses
                   ? mSteps.mpBuildLightShadowPasses(view, registry, scene, camera, frame, qualityLevel, item)
                   : nullptr;
    }
    void PrepareDeferredLightPasses(LightShadowFrame* shadowFrame, RenderTargetRegistry* registry, int32_t list,
                                    bool highQualityPath, RenderView* applyView) override {
        if (mSteps.mpPrepareDeferredLightPasses)
            mSteps.mpPrepareDeferredLightPasses(shadowFrame, registry, list, highQualityPath, applyView);
    }
    void ApplyDeferredLights(LightShadowFrame* shadowFrame, bool firstView) override {
        if (mSteps.mpApplyDeferredLights) mSteps.mpApplyDeferredLights(shadowFrame, firstView);
    }
    bool BuildRenderData(RenderObjectInterface* object, RenderFrame* frame) override {
        return mSteps.mpBuildMeshRenderData && mSteps.mpBuildMeshRenderData(object, frame);
    }
};

// The frame builder runs the stand-ins from here until the test's end.
void UseStandIns(const StandInSteps& steps) {
    static StandInFrameSteps sSteps;
    sSteps.mSteps = steps;
    ScenePipeline::SetFrameStepsForTest(&sSteps);
}

// A stand-in's record of the frame step's work, passed back to it by the
// builder, which never looks inside.
template <typename T>
T* Opaque(void* p) {
    return static_cast<T*>(p);
}

StandInSteps StandIns() {
    StandInSteps s;
    s.mpRenderPostEffect = &RecordPostEffect;
    s.mpComputeTAAJitter = [](float j[2]) {
        j[0] = 0.25f;
        j[1] = -0.25f;
        gRecording->mCalls.push_back("taa jitter");
    };
    s.mpResolveTAA = [](RenderView* v, RenderTargetRegistry*) {
        if (RenderPass* p = v->AddPass(RenderPassParams(), nullptr)) p->SetName("TAA Resolve");
    };
    s.mpRenderDepthReduction = [](RenderView* v, RenderTargetRegistry*, LightScene*, bool clearSecond) {
        gRecording->mDepthClears.push_back(clearSecond);
        if (RenderPass* p = v->AddPass(RenderPassParams(), nullptr)) p->SetName("Depth Reduction");
        return true;
    };
    s.mpRenderGlow = [](RenderFrameViews*, RenderView* v, RenderTargetRegistry*) {
        if (RenderPass* p = v->AddPass(RenderPassParams(), nullptr)) p->SetName("Glow Steps");
    };
    s.mpRenderDepthOfField = [](RenderFrameViews*, RenderView* v, RenderTargetRegistry*,
                                RenderObjectInterface* environment, bool last) {
        gRecording->mEnvironmentObjects.push_back(environment);
        if (RenderPass* p = v->AddPass(RenderPassParams(), nullptr)) p->SetName("DOF%s", last ? " last" : "");
    };
    static int sManager;
    s.mpGetLightManager = [](Scene*) { return Opaque<LightManager>(&sManager); };
    s.mpCreateLightFrame = [](LightManager*, LinearHeap* heap) {
        gRecording->mCalls.push_back("light frame");
        return Opaque<LightScene>(heap->Alloc(16, 16));
    };
    s.mpPrepareLightFrame = [](LightScene*, const SceneLightFrameSettings& ls, RenderSceneData*,
                               RenderTargetRegistry*) {
        gRecording->mCalls.push_back("prepare lights q" + std::to_string(ls.mLightQuality));
    };
    s.mpRenderLighting = [](LightScene*) { gRecording->mCalls.push_back("render lighting"); };
    s.mpFinishLightFrame = [](LightScene*) { gRecording->mCalls.push_back("finish lights"); };
    s.mpBuildMeshRenderData = [](RenderObjectInterface* o, RenderFrame*) {
        if (!(o->mRenderCategory & eRenderCategory_Mesh)) return false;
        ++gRecording->mMeshRebuilds;
        return true;
    };
    return s;
}

// A render object that records one draw into Main_Opaque of each view it is in.
class TestObject : public RenderObjectInterface {
public:
    TestObject(Scene* scene, uint32_t category = eRenderCategory_Mesh)
        : RenderObjectInterface(Ptr<Scene>(scene), category, 0) {}
    void PrepareForFrame(RenderFrame*) override { ++mPrepared; }
    // Hands the phase a finished job and counts those its list kept on the frame heap.
    void PrepareDrawJobs(RenderObjectJobList* jobs, LinearHeap*, RenderObjectListEntry*, bool after) override {
        ++mJobCalls[after ? 1 : 0];
        if (!jobs) return;
        const int32_t before = jobs->GetChunks().mCount;
        jobs->Add(JobScheduler::GetCompletedHandle(0));
        mHeapJobs += jobs->GetChunks().mCount - before;
    }
    void Render(RenderObjectViewList* views, SceneRenderContext* context) override {
        ++mRenders;
        mSeenRecord = context->mpSceneRecord;
        mSeenFrame = context->mFrameNumber;
        mSeenLowestFeatureLayer = context->mMinObjectPriority;
        for (int32_t i = 0; i < views->mCount; ++i)
            if (RenderView* v = views->GetView(i))
                if (v->AddNewDrawCallToPass(eScenePass_Main_Opaque)) ++mDraws;
    }
    int32_t mPrepared = 0, mRenders = 0, mDraws = 0;
    int32_t mJobCalls[2] = {0, 0};
    int32_t mHeapJobs = 0;
    const RenderSceneData* mSeenRecord = nullptr;
    int32_t mSeenFrame = -1;
    int32_t mSeenLowestFeatureLayer = -1;
};

class FrameBuilder : public ::testing::Test {
protected:
    void SetUp() override {
        Memory::InitializeAllocators();
        if (!AreEffectFeaturesInitialized()) InitializeEffectFeatures();
        gRecording = &mRecording;
        // The engine's own steps go back at the end: later suites render
        // with them.
        UseStandIns(StandIns());
        ScenePipeline::ResetMotionBlurState();
    }
    void TearDown() override {
        mObjects.clear();
        for (auto& s : mScenes) {
            Scene::GetSceneList().Remove(s.mpScene.get());
            SceneCameras::DeleteCameraLayers(s.mpScene.get());
        }
        mScenes.clear();
        mCameras.clear();
        SceneCameras::Shutdown();
        ScenePipeline::SetFrameStepsForTest(nullptr);
        ScenePipeline::ResetMotionBlurState();
        RenderConfig::SetFeatureEnabled(RenderConfig::FindFeature(Symbol("finalresolve")), false);
        gRecording = nullptr;
    }
    struct TestScene {
        std::unique_ptr<Scene> mpScene;  // counted pointers to scenes count nothing
    };
    // A scene in the engine's list; with a camera it is the scene's active one.
    Scene* AddScene(bool afterEffects, int32_t layer, bool camera, bool hidden = false) {
        TestScene t;
        t.mpScene = std::make_unique<Scene>();
        Scene* scene = t.mpScene.get();
        scene->mSettings.mbAfterEffectsEnabled = afterEffects;
        scene->mRenderLayer = layer;
        scene->SetHidden(hidden);
        Scene::GetSceneList().AddTail(scene);
        if (camera) {
            mCameras.push_back(std::make_unique<Camera>());
            Camera* c = mCameras.back().get();
            c->SetNearClip(0.5f);
            c->SetFarClip(50.0f);
            SceneCameras::PushCameraLayer(scene, String("test"), nullptr)->SetCamera(c);
        }
        mScenes.push_back(std::move(t));
        mObjects.push_back(std::make_unique<TestObject>(scene));
        return scene;
    }
    TestObject* ObjectOf(size_t scene) { return mObjects[scene].get(); }

    // An agent "Watcher" of the scene with a camera of its own.
    struct Watcher {
        Ptr<Agent> mpAgent;
        Scene::AgentInfo* mpInfo = nullptr;
        Camera* mpCamera = nullptr;
    };
    static Watcher AddWatcher(Scene* scene) {
        Watcher w;
        Agent::CreateAgentAndNode(w.mpAgent, String("Watcher"), scene, false);
        if (!w.mpAgent || !w.mpAgent->GetNode()) return w;
        w.mpInfo = scene->AddAgentInfo(String("Watcher"), Handle<PropertySet>());
        if (w.mpInfo) w.mpInfo->mpAgent = w.mpAgent;
        w.mpCamera = w.mpAgent->GetNode()->AddObjData(new Camera(), Symbol());
        return w;
    }
    static void RemoveWatcher(Watcher& w) {
        if (w.mpInfo) w.mpInfo->mpAgent = nullptr;
        if (!w.mpAgent) return;
        w.mpAgent->GetNode()->ClearObjData();
        delete w.mpAgent.get();
    }
    // The extra-camera record of the scene naming the agent, with the
    // rectangle 0.5 x 0.75 at 0.5, 0.25.
    static void SetExtraCamera(Scene* scene, const char* agent) {
        scene->mRender.mExtraCameras.clear();
        SceneExtraCamera record;
        record.mAgentName = Symbol(agent);
        record.mX = 0.5f;
        record.mY = 0.25f;
        record.mWidth = 0.5f;
        record.mHeight = 0.75f;
        scene->mRender.mExtraCameras.push_back(record);
    }

    // The frame's top-level views, each as "view: name" followed by its tree.
    static std::vector<std::string> Tree(const RenderFrameViews& views) {
        std::vector<std::string> out;
        for (const RenderFrame::Record* r = views.GetViews().mpHead; r; r = r->mpNext) {
            auto* v = static_cast<const RenderView*>(r);
            out.push_back(std::string("view: ") + v->mpName);
            for (const std::string& line : Describe(v))
                out.push_back("  " + line);
        }
        return out;
    }
    static std::string Joined(const std::vector<std::string>& lines) {
        std::string s;
        for (const std::string& l : lines)
            s += l + "\n";
        return s;
    }
    int32_t CountEntries(int32_t entry) const {
        int32_t n = 0;
        for (const auto& e : mRecording.mEntries)
            n += e.second == entry;
        return n;
    }

    RecordedFrame mFrame;
    Recording mRecording;
    std::vector<TestScene> mScenes;
    std::vector<std::unique_ptr<Camera>> mCameras;
    std::vector<std::unique_ptr<TestObject>> mObjects;
};

const RenderSceneData* RecordOf(const RenderFrameViews& views, Scene* scene) {
    for (const RenderFrame::Record* r = views.GetScenes().mpHead; r; r = r->mpNext)
        if (static_cast<const RenderSceneData*>(r)->mRequest.mpScene == scene)
            return static_cast<const RenderSceneData*>(r);
    return nullptr;
}

int32_t CountSceneRecords(const RenderFrameViews& views) {
    int32_t n = 0;
    for (const RenderFrame::Record* r = views.GetScenes().mpHead; r; r = r->mpNext)
        n += static_cast<const RenderSceneData*>(r)->mRequest.mpScene != nullptr;
    return n;
}

// The views other than the camera view whose passes are in its child list, in order.
std::vector<RenderView*> ExtraViewsOf(RenderView* main) {
    std::vector<RenderView*> extras;
    for (const RenderFrame::Record* r = main->mChildren.mpHead; r; r = r->mpNext) {
        auto* child = static_cast<const RenderViewChild*>(r);
        if (child->mKind != RenderViewChild::eKind_Pass) continue;
        RenderView* owner = static_cast<const RenderPass*>(child)->mpView;
        if (owner != main && std::find(extras.begin(), extras.end(), owner) == extras.end()) extras.push_back(owner);
    }
    return extras;
}

RenderView* FirstViewOf(const RenderFrameViews& views, Scene* scene) {
    for (const RenderFrame::Record* r = views.GetViews().mpHead; r; r = r->mpNext) {
        auto* v = static_cast<RenderView*>(const_cast<RenderFrame::Record*>(r));
        if (v->GetScene() == scene && v->mParams.mKind == 0) return v;
    }
    return nullptr;
}

TEST_F(FrameBuilder, OnlyTheLowestRenderLayerGetsTheFullPipeline) {
    ScopedRenderSettings settings(0, 1);
    Scene* upper = AddScene(true, 5, true);
    Scene* lower = AddScene(true, 1, true);
    EXPECT_TRUE(ScenePipeline::RecordFrame(&mFrame.mViews, false));
    RenderView* full = FirstViewOf(mFrame.mViews, lower);
    RenderView* simple = FirstViewOf(mFrame.mViews, upper);
    ASSERT_TRUE(full && simple);
    EXPECT_NE(full->GetPass(eScenePass_GBuffer), nullptr) << "Mid is on the deferred path";
    EXPECT_EQ(simple->GetPass(eScenePass_GBuffer), nullptr);
    EXPECT_STREQ(simple->GetPass(eScenePass_Main_Opaque)->mpName, "Main_Opaque") << "main passes only";
    // Records in scene-list order; the lower layer's views first.
    ASSERT_TRUE(RecordOf(mFrame.mViews, upper) && RecordOf(mFrame.mViews, lower));
    EXPECT_EQ(RecordOf(mFrame.mViews, upper)->mpNext, RecordOf(mFrame.mViews, lower));
    int32_t fullIndex = -1, simpleIndex = -1, i = 0;
    for (const RenderFrame::Record* v = mFrame.mViews.GetViews().mpHead; v; v = v->mpNext, ++i) {
        if (v == full) fullIndex = i;
        if (v == simple) simpleIndex = i;
    }
    EXPECT_LT(fullIndex, simpleIndex);
    // Each object drew once in its scene's camera view.
    EXPECT_EQ(ObjectOf(0)->mDraws, 1);
    EXPECT_EQ(ObjectOf(1)->mDraws, 1);
    EXPECT_EQ(full->GetPass(eScenePass_Main_Opaque)->mDrawCount, 1u);
    EXPECT_EQ(ObjectOf(1)->mSeenRecord, RecordOf(mFrame.mViews, lower))
        << "the context names the item's record";
    EXPECT_EQ(ObjectOf(1)->mSeenFrame, 7);
}

// The scene's post material goes to the post chain: the largest render layer,
// the first on ties; none while the render preference for it is off, which
// reaches the frame builder through the preference's change handler.
TEST_F(FrameBuilder, ThePostMaterialOfTheLargestLayerReachesThePostChainWhileItsPreferenceIsOn) {
    ScopedRenderSettings settings(0, 1);
    Scene* scene = AddScene(true, 1, true);
    TestObject first(scene, eRenderCategory_PostMaterial);
    TestObject second(scene, eRenderCategory_PostMaterial);
    const struct {
        int32_t mFirst, mSecond;
        bool mPreference;
        TestObject* mChosen;
    } cases[] = {
        {3, 5, true, &second}, {5, 3, true, &first}, {4, 4, true, &first}, {3, 5, false, nullptr}};
    for (const auto& c : cases) {
        first.mRenderLayer = c.mFirst;
        second.mRenderLayer = c.mSecond;
        Tunables::gRenderFlagCopied.OnKeyChanged(&c.mPreference);
        mRecording.mEnvironmentObjects.clear();
        RecordedFrame frame;
        EXPECT_TRUE(ScenePipeline::RecordFrame(&frame.mViews, false));
        EXPECT_EQ(mRecording.mEnvironmentObjects,
                  std::vector<RenderObjectInterface*>{c.mChosen})
            << c.mFirst << " " << c.mSecond << " " << c.mPreference;
        EXPECT_EQ(first.mDraws + second.mDraws, 0) << "post materials are not drawn";
    }
    const bool on = true;
    Tunables::gRenderFlagCopied.OnKeyChanged(&on);
}

// The view records the lowest render layer among the listed objects that
// raise scene feature 2, and 32767 when none does; layers of objects without
// the feature (or with only features 0 and 1) do not count.
TEST_F(FrameBuilder, TheLowestLayerCountsOnlyObjectsRaisingSceneFeatureTwo) {
    struct Layered {
        int32_t mLayer;
        int32_t mFeature;  // -1: none
    };
    struct Case {
        const char* mName;
        std::vector<Layered> mObjects;
        int32_t mExpected;
    } const cases[] = {
        {"no object raises the feature", {{-4, -1}, {3, 0}, {-9, 1}}, 32767},
        {"one object raises it", {{-4, -1}, {6, 2}}, 6},
        {"the lowest of several", {{8, 2}, {-3, 2}, {-20, 1}, {2, 2}}, -3},
    };
    ScopedRenderSettings settings(0, 1);
    Scene* scene = AddScene(false, 0, true);
    ObjectOf(0)->SetRenderLayer(100);
    uint32_t frameNumber = 90;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        std::vector<std::unique_ptr<TestObject>> objects;
        for (const Layered& l : c.mObjects) {
            objects.push_back(std::make_unique<TestObject>(scene));
            objects.back()->SetRenderLayer(l.mLayer);
            if (l.mFeature >= 0) objects.back()->SetSceneFeature(l.mFeature, true);
        }
        NextFrame frame(frameNumber++);
        ScenePipeline::RecordFrame(&frame.mViews, false);
        EXPECT_EQ(ObjectOf(0)->mSeenLowestFeatureLayer, c.mExpected);
        for (const auto& o : objects)
            EXPECT_EQ(o->mSeenLowestFeatureLayer, c.mExpected);
    }
}

TEST_F(FrameBuilder, SMAAAtHighRunsOnTheLastMainCameraSceneOnly) {
    ScopedRenderSettings settings(2, 0);
    AddScene(true, 0, true);
    AddScene(true, 1, true);
    Scene* last = AddScene(true, 2, true);
    ScenePipeline::RecordFrame(&mFrame.mViews, false);
    ASSERT_EQ(CountEntries(ePostEffect_SMAAFinal), 1);
    for (const auto& e : mRecording.mEntries)
        if (e.second == ePostEffect_SMAAFinal) {
            EXPECT_EQ(e.first->GetScene(), last);
        }
    EXPECT_EQ(CountEntries(ePostEffect_FXAA), 0);
}

// The resolved copy of the scene colour (and its mips) is recorded only
// while a draw could read it: with no effect cache as ever, with one only
// when a program it filed reads the scene parameter that binds the copy.
TEST_F(FrameBuilder, TheResolvedSceneCopyIsRecordedOnlyWhileAProgramCanReadIt) {
    constexpr uint32_t kResolvedScene = 76;  // Sampler_sRenderTargetHDRResolvedMap
    // A package of one program at every effect quality: a vertex shader and
    // a pixel shader reading parameter buffer 0 and, for a reader, the copy.
    std::vector<std::vector<uint8_t>> packages;
    packages.reserve(2);  // the cache's streams read the bytes in place
    const auto package = [&](bool reader) {
        K7ShaderPackageShader vs, ps;
        vs.mStage = eEffectShader_Vertex;
        ps.mStage = eEffectShader_Pixel;
        ps.mMask.Set(0);
        if (reader) ps.mMask.Set(kResolvedScene);
        std::vector<K7ShaderPackageProgram> programs;
        for (uint32_t quality = 0; quality < uint32_t(kEffectQualityCount); ++quality) {
            K7ShaderPackageProgram program;
            program.mType = 8;
            program.mQuality = quality;
            K7ShaderPackagePass pass;
            pass.mShaders[0] = 0;
            pass.mShaders[1] = 1;
            program.mPasses = {pass};
            programs.push_back(program);
        }
        packages.push_back(WriteShaderPackage(196, {vs, ps}, {{1, 2, 3, 4}, {5, 6, 7, 8}}, programs));
        std::vector<uint8_t>& bytes = packages.back();
        return DataStreamFactory::CreateBufferStream(ResourceAddress(Symbol("frame.k7fxpack")), bytes.data(),
                                                     bytes.size());
    };
    struct Case {
        const char* mName;
        bool mbCache;
        bool mbReader;
        int32_t mCopies;
    } const cases[] = {
        {"no effect cache: the copy as ever", false, false, 1},
        {"no filed program reads the copy", true, false, 0},
        {"a filed program reads it", true, true, 1},
    };
    ScopedRenderSettings settings(0, 1);
    AddScene(true, 0, true);
    uint32_t frameNumber = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        K7EffectCache::Destroy();
        if (c.mbCache) {
            K7EffectCache::Create();
            ASSERT_TRUE(K7EffectCache::Get()->LoadShaderPackage(package(c.mbReader), "frame"));
        }
        mRecording.mEntries.clear();
        NextFrame frame(frameNumber++);
        ScenePipeline::RecordFrame(&frame.mViews, false);
        EXPECT_EQ(CountEntries(ePostEffect_CopyResolve), c.mCopies);
    }
    K7EffectCache::Destroy();
}

TEST_F(FrameBuilder, TheMSAAClearPassComesOnlyForTheFirstScene) {
    ScopedRenderSettings settings(4, 0);
    Scene* a = AddScene(true, 0, true);
    Scene* b = AddScene(true, 1, true);
    ScenePipeline::RecordFrame(&mFrame.mViews, false);
    EXPECT_NE(FirstViewOf(mFrame.mViews, a)->GetPass(eScenePass_Clear), nullptr);
    EXPECT_EQ(FirstViewOf(mFrame.mViews, b)->GetPass(eScenePass_Clear), nullptr);
    EXPECT_EQ(CountEntries(ePostEffect_MSAASceneResolve), 1) << "the scene resolve without TAA";
}

// The temporal types need the temporal resolve: without one installed TAA
// with MSAA draws as its MSAA type (the multisampled scene resolved, no
// jitter) and plain TAA as no antialiasing; with one, the resolve and the
// jitter come as before.
TEST_F(FrameBuilder, WithoutATemporalResolveTheTemporalTypesDrawAsTheirNonTemporalOnes) {
    const struct {
        int32_t mAntialias;
        bool mbResolver;
        int32_t mSceneResolves;  // ePostEffect_MSAASceneResolve steps
        bool mbJitter, mbTemporalResolve, mbClear;
    } cases[] = {
        {6, false, 1, false, false, true}, {7, false, 1, false, false, true}, {8, false, 1, false, false, true},
        {9, false, 0, false, false, false}, {7, true, 0, true, true, true},   {9, true, 0, true, true, false},
    };
    Scene* scene = AddScene(true, 0, true);
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "antialias type " << c.mAntialias << (c.mbResolver ? " with" : " without")
                                          << " a temporal resolve");
        StandInSteps services = StandIns();
        if (!c.mbResolver) services.mpResolveTAA = nullptr;
        UseStandIns(services);
        ScopedRenderSettings settings(c.mAntialias, 0);
        mRecording.mEntries.clear();
        mRecording.mCalls.clear();
        NextFrame frame(9);
        ScenePipeline::RecordFrame(&frame.mViews, false);
        RenderView* camera = FirstViewOf(frame.mViews, scene);
        ASSERT_NE(camera, nullptr);
        EXPECT_EQ(CountEntries(ePostEffect_MSAASceneResolve), c.mSceneResolves);
        EXPECT_EQ(std::count(mRecording.mCalls.begin(), mRecording.mCalls.end(), std::string("taa jitter")),
                  c.mbJitter ? 1 : 0);
        const std::vector<std::string> lines = Describe(camera);
        EXPECT_EQ(std::any_of(lines.begin(), lines.end(),
                              [](const std::string& l) { return l.find("TAA Resolve") != std::string::npos; }),
                  c.mbTemporalResolve);
        EXPECT_EQ(camera->GetPass(eScenePass_Clear) != nullptr, c.mbClear) << "the MSAA clear";
    }
}

// A post antialiasing filter that cannot record (its effect has no program)
// leaves the step that presents to the plain copy, entry 22, presenting, and
// says so once in the render log however many frames it misses; where the
// final resolve presents instead, the picture stays in the back buffer and
// nothing replaces the filter.
TEST_F(FrameBuilder, APostAntialiasingFilterThatCannotRecordPresentsThePlainCopy) {
    StandInSteps services = StandIns();
    services.mpRenderPostEffect = [](RenderView* view, RenderTargetRegistry* registry, int32_t entry,
                                     const PostEffectParams& options) {
        RecordPostEffect(view, registry, entry, options);
        return entry != ePostEffect_FXAA && entry != ePostEffect_SMAAFinal;
    };
    UseStandIns(services);
    const struct {
        const char* mWhat;
        int32_t mAntialias, mQuality;
        bool mbSecondScene, mbFinalResolve;
        int32_t mFilter;
        bool mbCopy;
    } cases[] = {
        {"FXAA at Mid", 1, 1, false, false, ePostEffect_FXAA, true},
        {"SMAA at High", 2, 0, false, false, ePostEffect_SMAAFinal, true},
        {"SMAA at High on a second scene, the simple path", 2, 0, true, false, ePostEffect_SMAAFinal, true},
        {"FXAA at Mid, final resolve", 1, 1, false, true, ePostEffect_FXAA, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mWhat);
        rendertest::RenderLogCapture log;
        RenderEngine::UseScenePipeline();  // forgets the filters it spoke of
        ScopedRenderSettings settings(c.mAntialias, c.mQuality);
        RenderConfig::SetFeatureEnabled(RenderConfig::FindFeature(Symbol("finalresolve")), c.mbFinalResolve);
        Scene* scene = AddScene(true, 0, true);
        Scene* second = c.mbSecondScene ? AddScene(true, 1, true) : nullptr;
        for (uint32_t n = 0; n < 2; ++n) {
            mRecording.mEntries.clear();
            mRecording.mOptions.clear();
            NextFrame frame(9 + n);
            ScenePipeline::RecordFrame(&frame.mViews, false);
            size_t filter = mRecording.mEntries.size();
            for (size_t i = 0; i < mRecording.mEntries.size(); ++i)
                if (mRecording.mEntries[i].second == c.mFilter) filter = i;
            ASSERT_LT(filter, mRecording.mEntries.size()) << "the filter's step";
            if (second) {
                EXPECT_EQ(mRecording.mEntries[filter].first->GetScene(), second) << "the last main camera's scene";
            }
            EXPECT_EQ(mRecording.mOptions[filter].mbFinalOutput, c.mbCopy);
            const bool copy = filter + 1 < mRecording.mEntries.size() &&
                              mRecording.mEntries[filter + 1].second == ePostEffect_CopyScaled;
            EXPECT_EQ(copy, c.mbCopy) << "the copy right after it";
            if (copy) {
                EXPECT_EQ(mRecording.mEntries[filter + 1].first, mRecording.mEntries[filter].first) << "same view";
                EXPECT_TRUE(mRecording.mOptions[filter + 1].mbFinalOutput) << "the copy presents";
            }
        }
        EXPECT_EQ(log.Count("post antialiasing:"), 1) << ::testing::PrintToString(log.Lines());
        Scene::GetSceneList().Remove(scene);
        if (second) Scene::GetSceneList().Remove(second);
    }
}

// A jump of the camera cuts; so does the frame after a movie's picture
// (the movie's last picture is no history for the scene coming back).
TEST_F(FrameBuilder, ACameraCutSetsTheRecordsByteAndClearsTheSecondDepthResult) {
    ScopedRenderSettings settings(7, 0);
    Scene* scene = AddScene(true, 0, true);
    struct Step {
        Vector3 mPosition;
        bool mMovieBefore;
        bool mCut;
    } const steps[] = {{{0, 0, 0}, false, true}, {{0, 0, 0}, false, false}, {{5, 0, 0}, false, true},
                       {{5, 0, 0}, false, false}, {{5, 0, 0}, true, true},  {{5, 0, 0}, false, false}};
    uint32_t frameNumber = 7;
    for (const Step& step : steps) {
        if (step.mMovieBefore) RenderObject_HLSMovie::NoteDrawnInFrame(frameNumber - 1);
        mCameras[0]->SetWorldPosition(step.mPosition);
        NextFrame frame(frameNumber++);
        RenderFrameViews& views = frame.mViews;
        mRecording.mDepthClears.clear();
        ScenePipeline::RecordFrame(&views, false);
        const RenderSceneData* record = RecordOf(views, scene);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->mRequest.mbCameraCut, step.mCut ? 1 : 0) << frameNumber;
        ASSERT_EQ(mRecording.mDepthClears.size(), 1u);
        EXPECT_EQ(mRecording.mDepthClears[0], step.mCut) << frameNumber;
    }
}

// The scene record carries the scene's after-effects and reflection flags
// only while the build parameters' two scene-flag options let it.
TEST_F(FrameBuilder, TheSceneFlagOptionsGateTheRecordsFlags) {
    Scene* scene = AddScene(true, 0, true);
    scene->mSettings.mbLightEnvReflectionEnabled = true;
    struct Case {
        bool mAfterEffectsOption, mReflectionOption, mSceneAfterEffects, mSceneReflection;
        uint8_t mAfterEffects, mReflection;
    } const cases[] = {
        {true, true, true, true, 1, 1},     {false, true, true, true, 0, 1},
        {true, false, true, true, 1, 0},    {false, false, true, true, 0, 0},
        {true, true, false, false, 0, 0},   {true, true, true, false, 1, 0},
    };
    EXPECT_TRUE(SceneRenderParams().mbSceneAfterEffects);
    EXPECT_TRUE(SceneRenderParams().mbSceneReflection);
    uint32_t frameNumber = 7;
    for (const Case& c : cases) {
        NextFrame frame(frameNumber++);
        scene->mSettings.mbAfterEffectsEnabled = c.mSceneAfterEffects;
        scene->mSettings.mbLightEnvReflectionEnabled = c.mSceneReflection;
        SceneRenderParams params;
        params.mbSceneAfterEffects = c.mAfterEffectsOption;
        params.mbSceneReflection = c.mReflectionOption;
        SceneRenderItem item;
        SceneRenderItem::Build(&item, &frame.mViews, scene, params);
        ASSERT_NE(item.mpSceneRecord, nullptr);
        EXPECT_EQ(item.mpSceneRecord->mRequest.mbAfterEffects, c.mAfterEffects) << frameNumber;
        EXPECT_EQ(item.mpSceneRecord->mRequest.mbReflection, c.mReflection) << frameNumber;
    }
}

// An item lists the objects holding every bit of the all-of mask and, only
// when the any-of mask is not 0, at least one of its bits.
TEST_F(FrameBuilder, AnAnyOfMaskOfZeroAsksNothingOfTheObjects) {
    Scene* scene = AddScene(true, 0, true);
    TestObject shown(scene, eRenderCategory_Mesh);
    shown.SetRuntimeVisible(true);
    TestObject plain(scene, eRenderCategory_Mesh);
    plain.SetRuntimeVisible(false);
    struct Case {
        uint32_t mAll, mAny;
        bool mShown, mPlain;
    } const cases[] = {
        {0, 0x70000, true, false},
        {0, 0, true, true},
        {eRenderCategory_Mesh, 0, true, true},
        {eRenderCategory_Visible, 0, true, false},
        {0, 0x20000, false, false},
    };
    uint32_t frameNumber = 11;
    for (const Case& c : cases) {
        NextFrame frame(frameNumber++);
        SceneRenderParams params;
        params.mAllMask = c.mAll;
        params.mAnyMask = c.mAny;
        SceneRenderItem item;
        SceneRenderItem::Build(&item, &frame.mViews, scene, params);
        bool listedShown = false, listedPlain = false;
        for (int32_t i = 0; i < item.mObjectCount; ++i) {
            listedShown |= item.mpObjects[i].mpObject == &shown;
            listedPlain |= item.mpObjects[i].mpObject == &plain;
        }
        EXPECT_EQ(listedShown, c.mShown) << c.mAll << " " << c.mAny;
        EXPECT_EQ(listedPlain, c.mPlain) << c.mAll << " " << c.mAny;
    }
}

TEST_F(FrameBuilder, AHiddenSceneGetsAnItemButNoRecordViewsOrPasses) {
    ScopedRenderSettings settings(0, 1);
    Scene* hidden = AddScene(true, 0, true, true);
    EXPECT_FALSE(ScenePipeline::RecordFrame(&mFrame.mViews, false)) << "no visible scene";
    EXPECT_EQ(CountSceneRecords(mFrame.mViews), 0);
    EXPECT_EQ(mFrame.mViews.GetViews().mCount, 0);
    EXPECT_EQ(ObjectOf(0)->mPrepared, 1) << "its objects are prepared with the frame";
    EXPECT_EQ(ObjectOf(0)->mRenders, 0);
    (void)hidden;

    Scene* shown = AddScene(false, 0, true);
    NextFrame next(8);
    EXPECT_TRUE(ScenePipeline::RecordFrame(&next.mViews, false));
    EXPECT_EQ(CountSceneRecords(next.mViews), 1);
    for (const RenderFrame::Record* r = next.mViews.GetViews().mpHead; r; r = r->mpNext)
        EXPECT_EQ(static_cast<const RenderView*>(r)->GetScene(), shown);
}

// Extra cameras and camera exclusion on the full pipeline at Mid: a shown
// agent's camera adds a view of kind 6 with its rectangle as viewport, whose
// passes join the camera view's child list and into which the object draws
// too; a hidden or unknown agent adds none; a camera that excludes the
// object's agent lists it in none of its views.
TEST_F(FrameBuilder, ExtraCameraViewsAndExcludedAgents) {
    struct Case {
        const char* mName;
        const char* mRecordAgent;
        bool mHidden;
        bool mExcludeFromMain;
        int32_t mExtraViews;
        int32_t mDraws;
    } const cases[] = {
        {"shown agent", "Watcher", false, false, 1, 2},
        {"hidden agent", "Watcher", true, false, 0, 1},
        {"unknown agent", "Nobody", false, false, 0, 1},
        {"excluded from the camera view", "Watcher", false, true, 1, 1},
    };
    ScopedRenderSettings settings(0, 1);
    Scene* scene = AddScene(true, 0, true);
    ObjectOf(0)->mName = Symbol("Crate");
    Watcher w = AddWatcher(scene);
    ASSERT_TRUE(w.mpInfo && w.mpCamera);
    Camera* watcher = w.mpCamera;
    ASSERT_EQ(Camera::FindForAgent(w.mpAgent.get()), watcher);
    uint32_t frameNumber = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        w.mpAgent->mbHidden = c.mHidden;
        Set<Symbol> excluded;
        if (c.mExcludeFromMain) excluded.insert(Symbol("Crate"));
        mCameras[0]->SetExcludedAgents(excluded);
        SetExtraCamera(scene, c.mRecordAgent);
        ObjectOf(0)->mDraws = 0;

        NextFrame frame(frameNumber++);
        ScenePipeline::RecordFrame(&frame.mViews, false);
        RenderView* main = FirstViewOf(frame.mViews, scene);
        ASSERT_NE(main, nullptr);
        const std::vector<RenderView*> extras = ExtraViewsOf(main);
        int32_t opaquePasses = 0;
        for (const RenderFrame::Record* r = main->mChildren.mpHead; r; r = r->mpNext) {
            auto* child = static_cast<const RenderViewChild*>(r);
            if (child->mKind == RenderViewChild::eKind_Pass &&
                static_cast<const RenderPass*>(child)->mParams.mPassId == eScenePass_Main_Opaque)
                ++opaquePasses;
        }
        ASSERT_EQ(int32_t(extras.size()), c.mExtraViews);
        EXPECT_EQ(opaquePasses, 1 + c.mExtraViews) << "one Main_Opaque per view";
        EXPECT_EQ(ObjectOf(0)->mDraws, c.mDraws);
        if (!extras.empty()) {
            const RenderViewParams& p = extras[0]->mParams;
            EXPECT_EQ(p.mKind, 6);
            EXPECT_EQ(p.mpCamera, watcher);
            EXPECT_STREQ(extras[0]->mpName, "Watcher");
            const GFXNormalizedViewport expected{0.5f, 0.75f, 0.5f, 0.25f, 0.0f, 1.0f};
            EXPECT_EQ(std::memcmp(&p.mViewport, &expected, sizeof expected), 0) << "size 0.5 x 0.75 at 0.5, 0.25";
            EXPECT_EQ(scene->mRender.mExtraCameras[0].mpCamera.Get(), watcher) << "remembered";
        }
    }
    mCameras[0]->SetExcludedAgents(Set<Symbol>());
    scene->mRender.mExtraCameras.clear();
    RemoveWatcher(w);
}

// The scene's four viewport scissor values become the camera view's insets
// (left, top, right, bottom), the default scissor of its passes.
TEST_F(FrameBuilder, TheScenesViewportScissorBecomesTheCameraViewsInsets) {
    ScopedRenderSettings settings(0, 1);
    Scene* scene = AddScene(true, 0, true);
    scene->mSettings.mViewportScissorLeft = 0.125f;
    scene->mSettings.mViewportScissorTop = 0.25f;
    scene->mSettings.mViewportScissorRight = 0.375f;
    scene->mSettings.mViewportScissorBottom = 0.0625f;
    ASSERT_TRUE(ScenePipeline::RecordFrame(&mFrame.mViews, false));
    RenderView* main = FirstViewOf(mFrame.mViews, scene);
    ASSERT_NE(main, nullptr);
    const float* insets = main->mParams.mViewportInsets;
    EXPECT_EQ(insets[0], 0.125f);
    EXPECT_EQ(insets[1], 0.25f);
    EXPECT_EQ(insets[2], 0.375f);
    EXPECT_EQ(insets[3], 0.0625f);
}

// Objects that override a different share of the frame operations, each
// noting the views its entry lists when it is handed the entry and when it
// renders.
std::vector<RenderView*> ListedViews(const RenderObjectViewList& list) {
    std::vector<RenderView*> out;
    for (int32_t i = 0; i < list.mCount; ++i)
        out.push_back(list.GetView(i));
    return out;
}

class RendersOnly : public RenderObjectInterface {
public:
    RendersOnly(Scene* scene, const char* name) : RenderObjectInterface(Ptr<Scene>(scene), eRenderCategory_Mesh, 0) {
        mName = Symbol(name);
    }
    void Render(RenderObjectViewList* views, SceneRenderContext*) override { mAtRender = ListedViews(*views); }
    std::vector<RenderView*> mAtRender, mBeforeRender;
};

class ReadsInUpdate : public RendersOnly {
public:
    using RendersOnly::RendersOnly;
    void Update(LinearHeap*, RenderObjectListEntry* entry) override { mBeforeRender = ListedViews(entry->mViews); }
};

class ReadsInJobs : public RendersOnly {
public:
    using RendersOnly::RendersOnly;
    void PrepareDrawJobs(RenderObjectJobList*, LinearHeap*, RenderObjectListEntry* entry, bool after) override {
        if (after) mBeforeRender = ListedViews(entry->mViews);
    }
};

// Whatever operations an object's class overrides, its list holds the
// pipeline's views in order, less those whose camera excludes its agent,
// when it renders; an object handed its entry in Update or in the jobs
// after visibility has that list already then.
TEST_F(FrameBuilder, EveryObjectListsThePipelinesViewsWhicheverOperationsItOverrides) {
    struct Case {
        const char* mName;
        bool mReaders;  // objects that read their list before rendering are in the scene
        bool mExcludeCrate;
    } const cases[] = {
        {"objects that only render", false, false},
        {"objects that only render, Crate excluded from the camera view", false, true},
        {"with objects that read their list before", true, false},
        {"with objects that read their list before, Crate excluded", true, true},
    };
    ScopedRenderSettings settings(0, 1);
    Scene* scene = AddScene(true, 0, true);
    mObjects.clear();
    Watcher w = AddWatcher(scene);
    ASSERT_TRUE(w.mpInfo && w.mpCamera);
    SetExtraCamera(scene, "Watcher");
    uint32_t frameNumber = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        std::vector<std::unique_ptr<RendersOnly>> objects;
        objects.push_back(std::make_unique<RendersOnly>(scene, "Crate"));
        objects.push_back(std::make_unique<RendersOnly>(scene, "Barrel"));
        if (c.mReaders) {
            objects.push_back(std::make_unique<ReadsInUpdate>(scene, "Crate"));
            objects.push_back(std::make_unique<ReadsInJobs>(scene, "Barrel"));
        }
        Set<Symbol> excluded;
        if (c.mExcludeCrate) excluded.insert(Symbol("Crate"));
        mCameras[0]->SetExcludedAgents(excluded);

        NextFrame frame(frameNumber++);
        ScenePipeline::RecordFrame(&frame.mViews, false);
        RenderView* main = FirstViewOf(frame.mViews, scene);
        ASSERT_NE(main, nullptr);
        const std::vector<RenderView*> extras = ExtraViewsOf(main);
        ASSERT_EQ(extras.size(), 1u);
        RenderView* extra = extras[0];
        for (const auto& o : objects) {
            const bool crate = o->mName == Symbol("Crate");
            const std::vector<RenderView*> expected =
                crate && c.mExcludeCrate ? std::vector<RenderView*>{extra} : std::vector<RenderView*>{main, extra};
            EXPECT_EQ(o->mAtRender, expected) << (crate ? "Crate" : "Barrel");
            const bool reads = dynamic_cast<ReadsInUpdate*>(o.get()) || dynamic_cast<ReadsInJobs*>(o.get());
            if (reads) {
                EXPECT_EQ(o->mBeforeRender, expected) << "read before rendering";
            }
        }
    }
    mCameras[0]->SetExcludedAgents(Set<Symbol>());
    scene->mRender.mExtraCameras.clear();
    RemoveWatcher(w);
}

// A render texture of the scene lists its view in every visible object's
// list first; the pipeline's views follow it there, one view or several.
TEST_F(FrameBuilder, ARenderTexturesViewComesFirstInTheListsAndThePipelinesFollow) {
    ScopedRenderSettings settings(0, 1);
    Scene* scene = AddScene(true, 0, true);
    mObjects.clear();
    Watcher w = AddWatcher(scene);
    ASSERT_TRUE(w.mpInfo && w.mpCamera);
    Camera textureCamera;
    RenderTexture texture{Ptr<Scene>(scene)};
    texture.SetCachedCamera(&textureCamera);
    uint32_t frameNumber = 60;
    for (const bool extraCamera : {false, true}) {
        SCOPED_TRACE(extraCamera ? "camera view and extra camera view" : "camera view alone");
        scene->mRender.mExtraCameras.clear();
        if (extraCamera) SetExtraCamera(scene, "Watcher");
        std::vector<std::unique_ptr<RendersOnly>> objects;
        objects.push_back(std::make_unique<RendersOnly>(scene, "Crate"));
        objects.push_back(std::make_unique<RendersOnly>(scene, "Barrel"));

        NextFrame frame(frameNumber++);
        ScenePipeline::RecordFrame(&frame.mViews, false);
        RenderView* main = FirstViewOf(frame.mViews, scene);
        ASSERT_NE(main, nullptr);
        RenderView* textureView = nullptr;
        for (const RenderFrame::Record* r = frame.mViews.GetViews().mpHead; r; r = r->mpNext)
            if (std::strcmp(static_cast<const RenderView*>(r)->mpName, "\"\" RenderTexture View") == 0)
                textureView = static_cast<RenderView*>(const_cast<RenderFrame::Record*>(r));
        ASSERT_NE(textureView, nullptr);
        std::vector<RenderView*> expected{textureView, main};
        for (RenderView* extra : ExtraViewsOf(main))
            expected.push_back(extra);
        EXPECT_EQ(expected.size(), extraCamera ? 3u : 2u);
        for (const auto& o : objects)
            EXPECT_EQ(o->mAtRender, expected);
    }
    texture.Release();
    scene->mRender.mExtraCameras.clear();
    RemoveWatcher(w);
}

// The simple path (no antialiasing, "finalresolve" off): the camera view's
// main passes straight into the back buffer, then the debug and final views.
// Every object of a drawing kind is given the item's views, not only meshes
// (a movie or text object would otherwise never draw); an object of no
// drawing kind gets none. The camera view allows movies.
TEST_F(FrameBuilder, EveryDrawingKindDrawsInTheCameraViewWhichAllowsMovies) {
    ScopedRenderSettings settings(0, 1);
    Scene* scene = AddScene(false, 0, true);
    const uint32_t kinds[] = {eRenderCategory_Text, eRenderCategory_ParticleBucket, eRenderCategory_Decal,
                              eRenderCategory_Movie, 0};
    for (uint32_t kind : kinds)
        mObjects.push_back(std::make_unique<TestObject>(scene, kind));
    EXPECT_TRUE(ScenePipeline::RecordFrame(&mFrame.mViews, false));
    EXPECT_EQ(ObjectOf(0)->mDraws, 1) << "the mesh";
    for (size_t i = 0; i < std::size(kinds); ++i)
        EXPECT_EQ(mObjects[i + 1]->mDraws, kinds[i] ? 1 : 0) << "kind " << kinds[i];
    RenderView* view = FirstViewOf(mFrame.mViews, scene);
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->mFlags & RenderObject_HLSMovie::kViewAllowsMovies);
}

TEST_F(FrameBuilder, TheSimpleSequence) {
    ScopedRenderSettings settings(0, 1);
    RenderConfig::SetFeatureEnabled(RenderConfig::FindFeature(Symbol("finalresolve")), false);
    AddScene(false, 0, true);
    ScenePipeline::RecordFrame(&mFrame.mViews, false);
    const std::vector<std::string> golden = {
        "view: Camera",
        "  Main_Compute",
        "  Main_Opaque",
        "  Pass",
        "  Pass",
        "  Main_Alpha_PreResolve",
        "  Main_Alpha",
        "  Main_AfterPostEffects",
        "  Main_AfterAntialiasing",
        "  Pass",
        "view: DebugView",
        "  Main_Compute",
        "  Main_Opaque",
        "  Pass",
        "  Pass",
        "  Main_Alpha_PreResolve",
        "  Main_Alpha",
        "  Main_AfterPostEffects",
        "  Main_AfterAntialiasing",
        "  Pass",
        "view: Final",
        "  Main_Compute",
        "  Main_Opaque",
        "  Pass",
        "  Pass",
        "  Main_Alpha_PreResolve",
        "  Main_Alpha",
        "  Main_AfterPostEffects",
        "  Main_AfterAntialiasing",
        "  Pass",
        "view: Final Letterboxed",
        "  Main_Compute",
        "  Main_Opaque",
        "  Pass",
        "  Pass",
        "  Main_Alpha_PreResolve",
        "  Main_Alpha",
        "  Main_AfterPostEffects",
        "  Main_AfterAntialiasing",
        "  Pass",
    };
    EXPECT_EQ(Joined(Tree(mFrame.mViews)), Joined(golden));
    RenderView* camera = FirstViewOf(mFrame.mViews, mScenes[0].mpScene.get());
    EXPECT_TRUE(camera->GetPass(eScenePass_Main_Opaque)->mParams.mbBackBuffer);
    EXPECT_EQ(camera->GetPass(eScenePass_Main_Opaque)->mDrawCount, 1u);
    EXPECT_TRUE(mRecording.mEntries.empty()) << "no post-effect step on the simple path";
    EXPECT_EQ(ObjectOf(0)->mHeapJobs, 2) << "each phase's job list keeps its handles on the frame heap";
}

// Without a post-effect chain nothing would carry the full pipeline's scene
// targets, the post antialiasing or the final resolve to the back buffer:
// whatever the antialiasing, "finalresolve" and the scene's after effects
// ask for, the scene draws straight into the back buffer as on the simple
// path, and the final view resolves nothing.
TEST_F(FrameBuilder, WithoutAPostEffectChainAScenePassesStraightToTheBackBuffer) {
    StandInSteps services = StandIns();
    services.mpRenderPostEffect = nullptr;
    UseStandIns(services);
    const struct {
        const char* mWhat;
        int32_t mAntialias;
        bool mbFinalResolve;
    } cases[] = {{"TAA with MSAA 4x, final resolve", 7, true},
                 {"FXAA", 1, false},
                 {"SMAA, final resolve", 2, true},
                 {"no antialiasing, final resolve", 0, true}};
    Scene* scene = AddScene(true, 0, true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mWhat);
        ScopedRenderSettings settings(c.mAntialias, 1);
        RenderConfig::SetFeatureEnabled(RenderConfig::FindFeature(Symbol("finalresolve")), c.mbFinalResolve);
        NextFrame frame(9);
        EXPECT_TRUE(ScenePipeline::RecordFrame(&frame.mViews, false));
        RenderView* camera = FirstViewOf(frame.mViews, scene);
        ASSERT_NE(camera, nullptr);
        EXPECT_EQ(camera->GetPass(eScenePass_GBuffer), nullptr) << "no deferred path";
        const RenderPass* opaque = camera->GetPass(eScenePass_Main_Opaque);
        ASSERT_NE(opaque, nullptr);
        EXPECT_TRUE(opaque->mParams.mbBackBuffer);
        EXPECT_EQ(opaque->mParams.mTargets.mColor[0].mId, int32_t(eRenderTargetID_None)) << "no scene target";
        EXPECT_EQ(opaque->mDrawCount, 1u);
    }
    EXPECT_TRUE(mRecording.mCalls.end() ==
                std::find(mRecording.mCalls.begin(), mRecording.mCalls.end(), std::string("taa jitter")))
        << "no TAA jitter off the full pipeline";
}

std::string GoldenPath(const char* name) {
    const char* root = std::getenv("QV_TEST_DATA");
    return std::string(root ? root : "tests/data") + "/render/scenepipeline/" + name;
}

// The full pipeline of one main-camera scene with glow, brush outlines and
// motion blur on, against the golden tree of the quality level and antialias
// type (QV_WRITE_GOLDEN=1 writes the file instead).
// The scene lights' shadows: built for the view before its passes, the
// shadow maps' apply passes after the G-buffer resolve, projected colour
// after the line passes, the apply step once every view is built.
TEST_F(FrameBuilder, SceneLightShadowsAtTheirThreePoints) {
    StandInSteps services = StandIns();
    services.mpBuildLightShadowPasses = [](RenderView* view, RenderTargetRegistry*, Scene*, Camera* camera,
                                           RenderFrame*, int32_t quality, SceneRenderItem*) {
        gRecording->mCalls.push_back("shadow build q" + std::to_string(quality) + (camera ? "" : " no camera"));
        return Opaque<LightShadowFrame>(view);
    };
    services.mpPrepareDeferredLightPasses = [](LightShadowFrame* frame, RenderTargetRegistry*, int32_t list, bool high,
                                               RenderView* applyView) {
        gRecording->mCalls.push_back("shadow prepare " + std::to_string(list) + (high ? " high" : "") +
                                     (applyView ? " into " + std::string(applyView->mpName) : ""));
        auto* view = Opaque<RenderView>(frame);
        if (RenderPass* p = applyView ? applyView->AddPassTo(view, RenderPassParams(), nullptr)
                                      : view->AddPass(RenderPassParams(), nullptr))
            p->SetName("Shadow Apply %d", list);
    };
    services.mpApplyDeferredLights = [](LightShadowFrame*, bool first) {
        gRecording->mCalls.push_back(std::string("shadow apply") + (first ? " first" : ""));
    };
    UseStandIns(services);
    ScopedRenderSettings settings(7, 0);
    AddScene(true, 0, true);
    ScenePipeline::RecordFrame(&mFrame.mViews, false);
    const std::vector<std::string>& calls = mRecording.mCalls;
    auto at = [&](const std::string& name) {
        return size_t(std::find(calls.begin(), calls.end(), name) - calls.begin());
    };
    ASSERT_LT(at("shadow build q0"), calls.size());
    EXPECT_LT(at("shadow build q0"), at("shadow prepare 0 high into Scene Lighting"));
    EXPECT_LT(at("shadow prepare 0 high into Scene Lighting"), at("shadow prepare 1 high"));
    EXPECT_LT(at("shadow prepare 1 high"), at("shadow apply first"));
    EXPECT_LT(at("shadow apply first"), calls.size());
    EXPECT_LT(at("shadow apply first"), at("prepare lights q0"));
    const std::vector<std::string> tree = Tree(mFrame.mViews);
    auto line = [&](const std::string& text) {
        return size_t(std::find_if(tree.begin(), tree.end(),
                                   [&](const std::string& l) { return l.find(text) != std::string::npos; }) -
                      tree.begin());
    };
    ASSERT_LT(line("Shadow Apply 1"), tree.size());
    EXPECT_LT(line("GBuffer Resolve"), line("Shadow Apply 0"));
    EXPECT_LT(line("Shadow Apply 0"), line("Shadow Apply 1"));
    // The maps apply in the view's lighting sub-view, ahead of the Main passes.
    EXPECT_EQ(tree[line("Shadow Apply 0") - 1], "    Clear Deferred Shadows");
    EXPECT_EQ(tree[line("Shadow Apply 0")], "    Shadow Apply 0");
    EXPECT_LT(line("Shadow Apply 0"), line("Main_Opaque"));
}

// The scene's light frame is prepared with the lighting LOD index of the
// quality level: 0, 1, 2, 2, 3 for High to Lowest.
TEST_F(FrameBuilder, TheLightFrameTakesTheLightingLODOfTheQualityLevel) {
    UseStandIns(StandIns());
    // The levels a platform kind allows: 0 and 1 here, 2 on the Mac's, 3
    // and 4 on Android's.
    const struct {
        int32_t mQuality, mPlatform, mLOD;
    } cases[] = {{0, -1, 0}, {1, -1, 1}, {2, ePlatform_Mac, 2}, {3, ePlatform_Android, 2}, {4, ePlatform_Android, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mQuality);
        QVPlatform::SetPlatformTypeForTests(c.mPlatform);
        ScopedRenderSettings settings(7, c.mQuality);
        EXPECT_EQ(RenderConfig::GetQualityLevel(), c.mQuality);
        Scene* scene = AddScene(true, 0, true);
        mRecording.mCalls.clear();
        NextFrame frame(20 + uint32_t(c.mQuality));
        ScenePipeline::RecordFrame(&frame.mViews, false);
        const std::vector<std::string>& calls = mRecording.mCalls;
        EXPECT_NE(std::find(calls.begin(), calls.end(), "prepare lights q" + std::to_string(c.mLOD)), calls.end())
            << ::testing::PrintToString(calls);
        Scene::GetSceneList().Remove(scene);
        // Back on this platform before the settings go back to High.
        QVPlatform::SetPlatformTypeForTests(-1);
    }
}

// Levels 3 and 4 (the engine run as a platform kind whose table allows
// them): the scene lights' maps multiply the scene colour, so their apply
// passes follow the opaque passes, after the linear depth is resolved from
// the depth those drew (at level 4's tier too); at level 3 the lighting
// records go into the sub-view after that resolve, while the first one still
// clears the deferred shadow buffer ahead of the Main passes.
TEST_F(FrameBuilder, AtLevelsThreeAndFourTheSceneLightsApplyAfterTheOpaquePasses) {
    struct TestPlatform {
        TestPlatform() { QVPlatform::SetPlatformTypeForTests(ePlatform_Android); }
        ~TestPlatform() { QVPlatform::SetPlatformTypeForTests(-1); }
    } platform;
    StandInSteps services = StandIns();
    services.mpBuildLightShadowPasses = [](RenderView* view, RenderTargetRegistry*, Scene*, Camera*, RenderFrame*,
                                           int32_t, SceneRenderItem*) { return Opaque<LightShadowFrame>(view); };
    services.mpPrepareDeferredLightPasses = [](LightShadowFrame* frame, RenderTargetRegistry*, int32_t list, bool high,
                                               RenderView* applyView) {
        auto* view = Opaque<RenderView>(frame);
        if (RenderPass* p = applyView ? applyView->AddPassTo(view, RenderPassParams(), nullptr)
                                      : view->AddPass(RenderPassParams(), nullptr))
            p->SetName("Shadow Apply %d%s", list, high ? " high" : "");
    };
    UseStandIns(services);
    AddScene(true, 0, true);
    for (const int32_t level : {3, 4}) {
        SCOPED_TRACE(level);
        RecordedFrame frame;
        ScopedRenderSettings settings(7, level);
        ASSERT_EQ(RenderConfig::GetQualityLevel(), level);
        ScenePipeline::RecordFrame(&frame.mViews, false);
        const std::vector<std::string> tree = Tree(frame.mViews);
        auto line = [&](const std::string& text) {
            return size_t(std::find_if(tree.begin(), tree.end(),
                                       [&](const std::string& l) { return l.find(text) != std::string::npos; }) -
                          tree.begin());
        };
        ASSERT_LT(line("Shadow Apply 0"), tree.size()) << ::testing::PrintToString(tree);
        EXPECT_EQ(line("Shadow Apply 0 high"), tree.size()) << "the low-quality path";
        EXPECT_LT(line("Main_Opaque"), line("FX 30"));
        EXPECT_LT(line("FX 30"), line("Shadow Apply 0"));
        EXPECT_LT(line("Shadow Apply 0"), line("Main_Alpha"));
        if (level == 3) {
            EXPECT_LT(line("Clear Deferred Shadows"), line("Main_Opaque"));
            // The modulated shadows' buffer, which the apply multiplies into
            // the scene colour, is cleared to fully lit even in a frame that
            // draws no modulated shadow.
            ASSERT_LT(line("Clear Deferred Modulated Shadows"), tree.size()) << ::testing::PrintToString(tree);
            EXPECT_EQ(line("Clear Deferred Modulated Shadows"), line("Clear Deferred Shadows") + 1);
            EXPECT_LT(line("FX 30"), line("[Scene Lighting After Opaque]"));
        } else {
            EXPECT_EQ(line("Scene Lighting"), tree.size()) << "no lighting sub-view at level 4";
        }
    }
    // At level 3 with "lowreslight" the quarter depths the quarter marks and
    // applies read (48, the linear one; 46, the depth buffer's) are made from
    // this frame's opaque depth, between its resolve and the lighting.
    for (const bool quarter : {false, true}) {
        SCOPED_TRACE(quarter ? "lowreslight" : "full resolution");
        RecordedFrame frame;
        ScopedRenderSettings settings(7, 3);
        const int32_t lowRes = RenderConfig::FindFeature(Symbol("lowreslight"));
        ASSERT_GE(lowRes, 0);
        const bool was = RenderConfig::IsFeatureEnabled(lowRes);
        RenderConfig::SetFeatureEnabled(lowRes, quarter);
        ScenePipeline::RecordFrame(&frame.mViews, false);
        RenderConfig::SetFeatureEnabled(lowRes, was);
        const std::vector<std::string> tree = Tree(frame.mViews);
        auto line = [&](const std::string& text) {
            return size_t(std::find_if(tree.begin(), tree.end(),
                                       [&](const std::string& l) { return l.find(text) != std::string::npos; }) -
                          tree.begin());
        };
        const size_t lighting = line("[Scene Lighting After Opaque]");
        ASSERT_LT(lighting, tree.size()) << ::testing::PrintToString(tree);
        for (const char* fx : {"FX 48", "FX 46"}) {
            if (!quarter) {
                EXPECT_GT(line(fx), lighting) << fx;
                continue;
            }
            EXPECT_LT(line("FX 30"), line(fx)) << fx;
            EXPECT_LT(line(fx), lighting) << fx;
        }
    }
}

// The first view as the scene lights' build saw it: the lighting stand-ins
// below record into it, as the light manager's steps do.
RenderView* gLitView = nullptr;

// The lighting steps that record once every view is built (the light
// frame's preparation, its deferred shadows) append their passes and views
// to the first view; the frame moves them into the view's lighting
// sub-view, after its clear of the deferred shadow buffer and ahead of the
// Main passes that read what they write. The sub-view pushes its targets
// and pops them again, so the main passes keep their binding.
TEST_F(FrameBuilder, TheLightingStepsRunInAPushedSubViewAheadOfTheMainPasses) {
    StandInSteps services = StandIns();
    services.mpBuildLightShadowPasses = [](RenderView* view, RenderTargetRegistry*, Scene*, Camera*, RenderFrame*,
                                           int32_t, SceneRenderItem*) -> LightShadowFrame* {
        gLitView = view;
        return nullptr;
    };
    services.mpPrepareLightFrame = [](LightScene*, const SceneLightFrameSettings&, RenderSceneData*, RenderTargetRegistry*) {
        if (RenderPass* p = gLitView->AddPass(RenderPassParams(), nullptr)) p->SetName("Cascade Compute");
    };
    services.mpRenderLighting = [](LightScene*) {
        const uint8_t flags[3] = {0, 0, 0};
        if (RenderView* v = gLitView->AddChildView(flags, gLitView->mParams)) {
            v->SetName("Deferred Shadows");
            if (RenderPass* p = v->AddPass(RenderPassParams(), nullptr)) p->SetName("Mark");
        }
        if (RenderPass* p = gLitView->AddPass(RenderPassParams(), nullptr)) p->SetName("Filter");
    };
    UseStandIns(services);
    // The levels this platform runs (levels 2 to 4 cannot be set here).
    for (int32_t quality : {0, 1}) {
        SCOPED_TRACE("level " + std::to_string(quality));
        ScopedRenderSettings settings(0, quality);
        Scene* scene = AddScene(true, 0, true);
        NextFrame frame(7);
        gLitView = nullptr;
        ScenePipeline::RecordFrame(&frame.mViews, false);
        Scene::GetSceneList().Remove(scene);
        RenderView* main = FirstViewOf(frame.mViews, scene);
        ASSERT_NE(main, nullptr);
        ASSERT_EQ(gLitView, main);
        const std::vector<std::string> tree = Describe(main);
        auto line = [&](const std::string& text) { return size_t(std::find(tree.begin(), tree.end(), text) - tree.begin()); };
        const size_t opaque = line("Scene \"Main_Opaque\"");
        ASSERT_LT(opaque, tree.size()) << Joined(tree);
        const size_t at = line("[Scene Lighting]");
        ASSERT_LT(at + 6, tree.size()) << Joined(tree);
        const std::vector<std::string> lighting(tree.begin() + std::ptrdiff_t(at), tree.begin() + std::ptrdiff_t(at + 6));
        EXPECT_EQ(lighting, (std::vector<std::string>{"[Scene Lighting]", "  Clear Deferred Shadows", "  Cascade Compute",
                                                      "  [Deferred Shadows]", "    Mark", "  Filter"}))
            << Joined(tree);
        EXPECT_LT(at, opaque);
        EXPECT_LT(line("[Camera Light Assignment]"), at) << "after the deferred lighting";
        // Nothing of the steps is left behind at the view's end.
        EXPECT_EQ(std::count(tree.begin(), tree.end(), "  Filter"), 1);
        EXPECT_EQ(std::count(tree.begin(), tree.end(), "Filter"), 0);
        // The entry pushes and pops; its first pass clears the buffer to
        // fully lit and nothing else.
        for (const RenderFrame::Record* r = main->mChildren.mpHead; r; r = r->mpNext) {
            auto* child = static_cast<const RenderViewChild*>(r);
            if (child->mKind != RenderViewChild::eKind_SubView) continue;
            auto* entry = static_cast<const RenderSubViewEntry*>(child);
            if (std::string(entry->mpView->mpName) != "Scene Lighting") continue;
            EXPECT_EQ(entry->mFlags[0], 1);
            EXPECT_EQ(entry->mFlags[1], 1);
            EXPECT_EQ(entry->mFlags[2], 0);
            auto* clear = static_cast<const RenderPass*>(entry->mpView->mChildren.mpHead);
            EXPECT_EQ(clear->mParams.mTargets.mColor[0].mId, eRenderTargetID_DeferredShadows);
            EXPECT_EQ(clear->mParams.mTargets.mDepth.mId, eRenderTargetID_DepthBuffer);
            EXPECT_TRUE(clear->mParams.mbClearColor && clear->mParams.mbOwnClearValues);
            EXPECT_EQ(clear->mParams.mClearColor[0] + clear->mParams.mClearColor[1] + clear->mParams.mClearColor[2] +
                          clear->mParams.mClearColor[3],
                      4.0f);
            EXPECT_FALSE(clear->mParams.mbClearDepth || clear->mParams.mbClearStencil ||
                         clear->mParams.mbClearWhenTargetsChange);
        }
    }
}

TEST_F(FrameBuilder, TheFullPipelineSequencesMatchTheirGoldenLists) {
    struct Case {
        const char* mpFile;
        int32_t mAntialias, mQuality;
    } const cases[] = {{"high_taa_msaa4x.txt", 7, 0}, {"mid.txt", 7, 1}, {"high_smaa.txt", 2, 0}};
    for (const Case& c : cases) {
        ScopedRenderSettings settings(c.mAntialias, c.mQuality);
        RenderConfig::SetFeatureEnabled(RenderConfig::FindFeature(Symbol("brush")), true);
        Scene* scene = AddScene(true, 0, true);
        scene->mSettings.mbFXBrushOutlineEnable = true;
        scene->mSettings.mbFXBrushOutlineFilterEnable = true;
        scene->mSettings.mbSSLinesEnabled = c.mQuality == 0;
        NextFrame frame(7);
        ScenePipeline::RecordFrame(&frame.mViews, false);
        const std::string tree = Joined(Tree(frame.mViews));
        Scene::GetSceneList().Remove(scene);
        const std::string path = GoldenPath(c.mpFile);
        if (const char* write = std::getenv("QV_WRITE_GOLDEN"); write && *write == '1') {
            std::ofstream(path) << tree;
            continue;
        }
        std::ifstream in(path);
        ASSERT_TRUE(in) << path;
        std::stringstream golden;
        golden << in.rdbuf();
        EXPECT_EQ(tree, golden.str()) << c.mpFile;
    }
}

// Every pass of the camera view (sub-views included) that asks for a
// clear, as "name: flags colour-target depth-target" (flags C, D, S): at High
// with TAA and MSAA 4x the frame's Clear pass clears the single-sample HDR
// colour and depth ahead of the multisampled G-buffer, and nothing else
// clears them; at Mid (no MSAA) there is no Clear pass. The passes that
// clear are those the standard pass set clears, each once.
std::vector<std::string> FrameBuilderClearingPasses(const RenderView* view) {
    std::vector<std::string> out;
    for (const RenderFrame::Record* r = view->mChildren.mpHead; r; r = r->mpNext) {
        auto* child = static_cast<const RenderViewChild*>(r);
        if (child->mKind == RenderViewChild::eKind_SubView) {
            if (const RenderView* sub = static_cast<const RenderSubViewEntry*>(child)->mpView)
                for (const std::string& line : FrameBuilderClearingPasses(sub))
                    out.push_back(line);
            continue;
        }
        const RenderPass* pass = static_cast<const RenderPass*>(child);
        const RenderPassParams& p = pass->mParams;
        if (!p.mbClearColor && !p.mbClearDepth && !p.mbClearStencil) continue;
        std::string flags;
        if (p.mbClearColor) flags += 'C';
        if (p.mbClearDepth) flags += 'D';
        if (p.mbClearStencil) flags += 'S';
        out.push_back(std::string(pass->mpName) + ": " + flags + " " + std::to_string(p.mTargets.mColor[0].mId) +
                      " " + std::to_string(p.mTargets.mDepth.mId));
    }
    return out;
}

TEST_F(FrameBuilder, OnlyTheStandardPassesClearAndTheClearPassOnlyUnderMSAA) {
    const std::string hdr = std::to_string(eRenderTargetID_BackBufferHDR);
    const std::string depth = std::to_string(eRenderTargetID_DepthBuffer);
    const std::string hdrMSAA = std::to_string(eRenderTargetID_BackBufferHDR_MSAA);
    const std::string depthMSAA = std::to_string(eRenderTargetID_DepthBuffer_MSAA);
    const std::string shadows = std::to_string(eRenderTargetID_DeferredShadows);
    const std::string decals = std::to_string(eRenderTargetID_DeferredDecalBuffer0);
    const std::string glow = std::to_string(eRenderTargetID_GlowIntensity);
    const std::string alphaDepth = std::to_string(eRenderTargetID_AlphaMeshLinearDepth);
    const std::string quarter = std::to_string(eRenderTargetID_BackBufferQuarter);
    const struct {
        const char* mpWhat;
        int32_t mAntialias, mQuality;
        std::vector<std::string> mClears;
    } cases[] = {
        {"High, TAA with MSAA 4x",
         7,
         0,
         {"Scene \"Clear\": CD " + hdr + " " + depth,
          "Scene \"GBuffer\": CDS " + std::to_string(eRenderTargetID_GBuffer0_MSAA) + " " + depthMSAA,
          "Clear Deferred Shadows: C " + shadows + " " + depth, "Scene \"Glow\": C " + glow + " " + depth,
          "Scene \"ForceLinearDepth\": C " + alphaDepth + " " + depth,
          "Scene \"DeferredDecal_GBuffer\": C " + decals + " " + depth,
          "Scene \"Main_Opaque\": C " + hdrMSAA + " " + depthMSAA, "Scene \"Downsampled\": C " + quarter + " -1"}},
        {"Mid, TAA",
         7,
         1,
         {"Scene \"GBuffer\": CDS " + std::to_string(eRenderTargetID_GBuffer0) + " " + depth,
          "Clear Deferred Shadows: C " + shadows + " " + depth, "Scene \"Glow\": C " + glow + " " + depth,
          "Scene \"ForceLinearDepth\": C " + alphaDepth + " " + depth,
          "Scene \"DeferredDecal_GBuffer\": C " + decals + " " + depth,
          "Scene \"Main_Opaque\": C " + hdr + " " + depth, "Scene \"Downsampled\": C " + quarter + " -1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpWhat);
        ScopedRenderSettings settings(c.mAntialias, c.mQuality);
        Scene* scene = AddScene(true, 0, true);
        NextFrame frame(7);
        ScenePipeline::RecordFrame(&frame.mViews, false);
        Scene::GetSceneList().Remove(scene);
        const RenderView* camera = FirstViewOf(frame.mViews, scene);
        ASSERT_NE(camera, nullptr);
        EXPECT_EQ(FrameBuilderClearingPasses(camera), c.mClears) << Joined(Describe(camera));
        // The frame's other views (debug, final) clear nothing.
        for (const RenderFrame::Record* r = frame.mViews.GetViews().mpHead; r; r = r->mpNext) {
            auto* v = static_cast<const RenderView*>(r);
            if (v == camera) continue;
            EXPECT_EQ(FrameBuilderClearingPasses(v), std::vector<std::string>{}) << v->mpName;
        }
    }
}

// Lights or groups that changed since the last frame: recording a frame
// gives every scene it draws, visible or hidden, its light selection sets.
TEST_F(FrameBuilder, AFrameRebuildsTheLightSelectionOfEveryDirtyScene) {
    Scene* shown = AddScene(true, 0, true);
    Scene* hidden = AddScene(true, 0, true, true);
    for (Scene* scene : {shown, hidden}) {
        scene->mRender.mbLightingDirty = true;
        scene->mRender.mLightSelectionCount = -1;
    }
    ScenePipeline::RecordFrame(&mFrame.mViews, false);
    for (Scene* scene : {shown, hidden}) {
        EXPECT_FALSE(scene->mRender.mbLightingDirty) << (scene == hidden ? "hidden" : "shown");
        EXPECT_EQ(scene->mRender.mLightSelectionCount, 6) << "no sets: six single bits";
    }
}

TEST_F(FrameBuilder, RenderSkippedFrameRebuildsMeshesAndRecordsNoView) {
    AddScene(true, 0, true);
    mObjects.push_back(std::make_unique<TestObject>(mScenes[0].mpScene.get(), eRenderCategory_Text));
    AddScene(true, 0, true, true);
    RenderSkippedFrame();
    EXPECT_EQ(mRecording.mMeshRebuilds, 1) << "the visible scene's mesh alone";
    EXPECT_EQ(ObjectOf(0)->mJobCalls[0], 1);
    EXPECT_EQ(ObjectOf(0)->mJobCalls[1], 1);
    // No render thread here, so no current frame heap: the list keeps the
    // handles aside (RenderObjectJobListTest waits for such ones).
    ASSERT_EQ(RenderThread::GetCurrentFrameHeap(), nullptr);
    EXPECT_EQ(ObjectOf(0)->mHeapJobs, 0);
    EXPECT_EQ(mObjects[1]->mJobCalls[0], 0) << "not a mesh";
    EXPECT_EQ(ObjectOf(0)->mRenders, 0);
    EXPECT_EQ(mFrame.mViews.GetViews().mCount, 0);
}

TEST_F(FrameBuilder, MotionBlurCameraCases) {
    Camera camera;
    camera.mFXMotionBlurActive = true;
    camera.SetWorldPosition(Vector3{0, 0, 0});
    EXPECT_FALSE(CheckMotionBlurCamera(nullptr, &camera)) << "a new camera is remembered first";
    EXPECT_TRUE(CheckMotionBlurCamera(nullptr, &camera)) << "unmoved, its setting";
    camera.mFXMotionBlurActive = false;
    EXPECT_FALSE(CheckMotionBlurCamera(nullptr, &camera));
    camera.mFXMotionBlurActive = true;

    camera.OnFXDelayMotionBlur(true);
    EXPECT_FALSE(CheckMotionBlurCamera(nullptr, &camera)) << "a cut resets the history";
    EXPECT_FALSE(camera.IsFXDelayMotionBlur());
    EXPECT_TRUE(CheckMotionBlurCamera(nullptr, &camera));

    camera.mFXMotionBlurMovementThresholdActive = true;
    camera.mFXMotionBlurMovementThreshold = 1.0f;
    camera.SetWorldPosition(Vector3{0.5f, 0, 0});
    EXPECT_TRUE(CheckMotionBlurCamera(nullptr, &camera)) << "within the distance limit";
    camera.SetWorldPosition(Vector3{3.0f, 0, 0});
    EXPECT_FALSE(CheckMotionBlurCamera(nullptr, &camera)) << "past it";
    EXPECT_TRUE(CheckMotionBlurCamera(nullptr, &camera)) << "the new position is remembered";

    camera.mFXMotionBlurRotationThresholdActive = true;
    camera.mFXMotionBlurRotationThreshold = 180.0f;
    camera.LookAt(Vector3{3.0f, 0, -10.0f});
    EXPECT_FALSE(CheckMotionBlurCamera(nullptr, &camera)) << "turned away: the dot product is below 0";

    Camera other;
    other.mFXMotionBlurActive = true;
    EXPECT_FALSE(CheckMotionBlurCamera(nullptr, &other)) << "another camera";
    ScenePipeline::ResetMotionBlurState();
    EXPECT_FALSE(CheckMotionBlurCamera(nullptr, &other)) << "a restart forgets the camera";
}

}  // namespace sceneframebuilder_test
