// The movie object end to end on the headless GL device: the test HLS
// stream decoded by the media layer, its frames transferred on the render
// thread into the player's textures, and drawn by the engine package's
// "HLS Shader" over the whole back buffer, which is read back. First drawn
// into a view of its own; then a demo scene whose movie agent inherits
// "module_hls.prop" is opened and rendered each engine frame through the
// scene pipeline, with a viewport agent adding a second view from
// "cam_default".
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/jobtest.h"
#include "gameengine/app/services/engineservices.h"
#include "gameengine/app/graphics/hlsplayer.h"
#include "gameengine/app/tunables/tunables.h"
#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/core/handles/resourceaddress.h"
#include "gameengine/render/gfx/dx11/gfxplatformcontext_dx11.h"
#include "gameengine/render/gfx/effects/k7effectcache.h"
#include "gameengine/render/gfx/renderconfig.h"
#include "gameengine/render/engine/renderengine.h"
#include "gameengine/render/gfx/renderframeviews.h"
#include "gameengine/render/renderobjects/rendermovie.h"
#include "gameengine/render/renderobjects/renderviewport.h"
#include "gameengine/render/gfx/renderthread.h"
#include "gameengine/render/draw/renderutility.h"
#include "gameengine/render/gfx/renderview.h"
#include "gameengine/render/pipeline/scenepipeline.h"
#include "gameengine/resource/tree/objcachemgr.h"
#include "gameengine/resource/tree/resourcedirectory.h"
#include "gameengine/resource/tree/resourcelocation.h"
#include "gameengine/resource/tree/resourcepatchset.h"
#include "gameengine/scene/world/agents/agent.h"
#include "gameengine/scene/world/cameras/camera.h"
#include "gameengine/scene/world/cameras/cameralayer.h"
#include "gameengine/scene/rendermodules/moviemodule.h"
#include "gameengine/scene/rendermodules/viewportmodule.h"
#include "platform/audio/audio.h"
#include "platform/os/time.h"
#include "render/rendertest.h"
#include "scene/scenetest.h"
#include "support/glsession.h"
#include "support/teststream.h"

namespace rendermovieendtoend_test {

constexpr int32_t kWidth = 64, kHeight = 48;
constexpr uint8_t kClear[4] = {0, 0, 255, 255};

// The test stream in a folder of its own; the playlist's path, empty when it was not written.
std::string WriteStream(std::filesystem::path* folder, const char* name) {
    *folder = std::filesystem::temp_directory_path() / (std::string(name) + "-" + std::to_string(::getpid()));
    std::filesystem::create_directories(*folder);
    return teststream::Write(folder->string(), teststream::Options());
}

// The centre pixel of the back buffer read back.
const uint8_t* Centre(const std::vector<uint8_t>& pixels, int32_t width, int32_t height) {
    return &pixels[(size_t(height / 2) * size_t(width) + size_t(width / 2)) * 4];
}

bool IsBlank(const uint8_t* p) {
    return (p[0] == kClear[0] && p[1] == kClear[1] && p[2] == kClear[2]) ||
           (p[0] == 0 && p[1] == 0 && p[2] == 0);
}

struct Scenario {
    RenderObject_HLSMovie* mpMovie = nullptr;
    Camera* mpCamera = nullptr;
};

// One view that allows movies, its opaque pass on the back buffer cleared blue.
void Record(RenderFrameViews* views, void* user) {
    auto* s = static_cast<Scenario*>(user);
    RenderSceneData* scene = views->AddEmptyScene();
    RenderViewParams params;
    params.mpCamera = s->mpCamera;
    RenderView* view = scene ? views->AddView(scene, params) : nullptr;
    if (view) {
        view->mFlags |= RenderObject_HLSMovie::kViewAllowsMovies;
        RenderPassParams clear;
        clear.mbBackBuffer = 1;
        clear.mbClearColor = clear.mbClearDepth = 1;
        clear.mbOwnClearValues = 1;
        for (int i = 0; i < 4; ++i)
            clear.mClearColor[i] = float(kClear[i]) / 255.0f;
        view->AddPass(clear, nullptr);
        RenderPassParams opaque;
        opaque.mbBackBuffer = 1;
        opaque.mPassId = RenderObject_HLSMovie::kOpaquePass;
        view->AddPass(opaque, nullptr);
        s->mpMovie->RenderForView(view);
    }
    views->Finish();
}

class MovieEndToEnd : public ::testing::Test {
protected:
    MovieEndToEnd() : mPrefs{true, float(kWidth), float(kHeight)} {}
    static void SetUpTestSuite() { sPlaylist = WriteStream(&sFolder, "qv-movie-e2e"); }
    static void TearDownTestSuite() { std::filesystem::remove_all(sFolder); }
    void SetUp() override {
        ASSERT_FALSE(sPlaylist.empty());
        Memory::InitializeAllocators();
        ASSERT_TRUE(mScheduler.ok);
        ASSERT_TRUE(HandleObjectTable::Initialize());
        HandleObjectInfo::CreateEmptyInfo();
        InitializeAddressInterning();
        ResourceCreateRootLocation();
        ResourceGetRootLocation()->Activate();
        mpShaders = rendertest::MountShaderFolder(QV_ENGINE_SHADER_PACKAGE);
        ASSERT_TRUE(mpShaders);
        RenderEngine::Install();
        mpRenderer = GetEngineServices().mpRenderer;
        ASSERT_TRUE(RenderEngine::StartStandalone(nullptr)) << ::testing::PrintToString(mLog.Lines());
        glsession::PinLoadedModules();
        // The device layer gives the movies its device when it makes it.
        ASSERT_EQ(HLSPlayer_MediaEngine::GetDevice(), GFXPlatformContext_DX11::GetDevice());
    }
    void TearDown() override {
        RenderEngine::SetFrameRecorder(nullptr, nullptr);
        mpRenderer->AcquireDevice();
        mpMovie.reset();
        mpAgent.reset();
        RenderUtility::Shutdown();
        // Unlocked now, the utility's textures leave the cache with the device held.
        gRenderStamp.fetch_add(1, std::memory_order_relaxed);
        for (int32_t i = 0; RenderUtility::GetStaticTextureAddress(i); ++i) {
            HandleBase h;
            ObjCacheMgr::FindCachedObject(h,
                                          ResourceAddress(String(RenderUtility::GetStaticTextureAddress(i))));
            if (HandleObjectInfo* info = h.GetObjectInfo()) info->Unload();
        }
        RenderThread::ReleaseDevice();
        RenderEngine::StopStandalone();
        EXPECT_EQ(HLSPlayer_MediaEngine::GetDevice(), nullptr) << "no movie texture outlives the device";
        mpShaders = nullptr;
        ResourcePatchSet::DestroyAll();
        ResourceShutdownLocations();
        HandleObjectTable::Shutdown();
        HandleObjectInfo::ReleaseEmptyInfo();
        mSavedRoutines.Restore();
    }

    static inline std::filesystem::path sFolder;
    static inline std::string sPlaylist;
    // Made before the render engine's install.
    rendertest::SavedAgentModuleRoutines mSavedRoutines;
    rendertest::DisplayPrefs mPrefs;
    jobtest::ScopedScheduler mScheduler{2, 2};
    rendertest::RenderLogCapture mLog;
    Ptr<ResourceConcreteLocation> mpShaders;
    EngineRenderer* mpRenderer = nullptr;
    std::unique_ptr<Agent> mpAgent;
    std::unique_ptr<RenderObject_HLSMovie> mpMovie;
};

TEST_F(MovieEndToEnd, TheStreamsFramesFillTheQuadOverTheClearColour) {
    mpAgent = std::make_unique<Agent>(false);
    mpMovie = std::make_unique<RenderObject_HLSMovie>(Ptr<Scene>(), MovieModule::CreatePlayerHolder());
    mpMovie->mpAgent = Ptr<Agent>(mpAgent.get());
    // Scale 2: the centred unit quad covers the clip square.
    mpMovie->OnWidthScale(2.0f);
    mpMovie->OnHeightScale(2.0f);
    mpMovie->OnSource(String(sPlaylist.c_str()));
    ASSERT_TRUE(mpMovie->GetHolder()->mPlayer.HasEngine());
    Camera camera;
    Matrix4 identity;
    identity.SetIdentity();
    camera.SetProjectionMatrix(identity);
    camera.SetWorldMatrix(identity);
    Scenario scenario{mpMovie.get(), &camera};
    RenderEngine::SetFrameRecorder(&Record, &scenario);

    std::vector<uint8_t> pixels;
    int32_t width = 0, height = 0;
    const rendertest::ShownWait wait = rendertest::FramesUntilShown(
        [&] {
            return mpRenderer->RenderSceneFrame() && RenderEngine::ReadBackBuffer(&pixels, &width, &height) &&
                   width == kWidth;
        },
        [&] { return !IsBlank(Centre(pixels, kWidth, kHeight)) && mpMovie->GetStatus() >= 3; });
    ASSERT_TRUE(wait.mShown) << "the movie's frame never covered the centre (" << wait.Describe() << "); status "
                             << mpMovie->GetStatus() << "; " << ::testing::PrintToString(mLog.Lines());
    EXPECT_GE(mpMovie->GetStatus(), 3);
    // The stream's luma rises along x: the two sides of the quad differ, and
    // no corner shows the clear colour.
    const uint8_t* left = &pixels[(size_t(kHeight / 2) * kWidth + 4) * 4];
    const uint8_t* right = &pixels[(size_t(kHeight / 2) * kWidth + kWidth - 5) * 4];
    EXPECT_NE(int(left[0]) + left[1] + left[2], int(right[0]) + right[1] + right[2]);
    for (const auto& [x, y] :
         {std::pair{1, 1}, {kWidth - 2, 1}, {1, kHeight - 2}, {kWidth - 2, kHeight - 2}}) {
        const uint8_t* p = &pixels[(size_t(y) * kWidth + size_t(x)) * 4];
        EXPECT_FALSE(p[0] == kClear[0] && p[1] == kClear[1] && p[2] == kClear[2]) << x << ", " << y;
    }
    EXPECT_EQ(mLog.Count("gpu:"), 0);
}

// ---- The demo scene through the scene pipeline ----

constexpr const char* kSceneName = "movie_demo.scene";

// The stream's colour of frame `index` at the quad's centre, as the test
// stream writes it (luma rising along x and y, both chroma planes with the
// frame), converted with the video range's BT.601 matrix. The screen shows
// these bytes: the movie's texels are decoded from gamma before the back
// buffer encodes them again.
rendertest::Rgba8 StreamColour(int index) {
    const float y = float(uint8_t(32 * 3 + 24 + index * 5)) - 16.0f;
    const float cb = float(uint8_t(128 + 12 + index * 2)) - 128.0f;
    const float cr = float(uint8_t(64 + 16 + index * 3)) - 128.0f;
    auto channel = [](float v) { return uint8_t(std::clamp(v, 0.0f, 255.0f) + 0.5f); };
    return rendertest::Rgba8{channel(1.164f * y + 1.596f * cr),
                             channel(1.164f * y - 0.813f * cr - 0.391f * cb),
                             channel(1.164f * y + 2.018f * cb), 255};
}

// Listed in the scene's render list like a mesh: records the views the
// frame builder gives it, and the frame they are in.
class ViewRecorder : public RenderObjectInterface {
public:
    explicit ViewRecorder(Scene* scene) : RenderObjectInterface(Ptr<Scene>(scene), eRenderCategory_Mesh, 0) {}
    void Render(RenderObjectViewList* views, SceneRenderContext* context) override {
        mViews.clear();
        for (int32_t i = 0; i < views->mCount; ++i)
            if (RenderView* v = views->GetView(i)) mViews.emplace_back(v->mParams.mKind, v->mParams.mpCamera);
        mFrame = context ? context->mFrameNumber : -1;
    }
    std::vector<std::pair<int32_t, Camera*>> mViews;  // kind and camera of each
    int32_t mFrame = -1;
};

// The demo scene: "screen" inherits the movie module's file and plays the
// test stream on a quad of scale 2 (the clip square under the identity
// camera, which looks down +z at the quad's back: the picture shows
// mirrored), "inset" inherits the viewport module's file (its camera
// "cam_default" by default), and "cam_default" carries the camera the
// scene's camera layer shows. Rendered at Mid on the simple path.
class MovieSceneEndToEnd : public SceneTest {
protected:
    static void SetUpTestSuite() { sPlaylist = WriteStream(&sFolder, "qv-movie-scene-e2e"); }
    static void TearDownTestSuite() { std::filesystem::remove_all(sFolder); }
    void SetUp() override {
        SceneTest::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_FALSE(sPlaylist.empty());
        mPrefs.emplace(true, float(kWidth), float(kHeight));
        mpShaders = rendertest::MountShaderFolder(QV_ENGINE_SHADER_PACKAGE);
        ASSERT_TRUE(mpShaders);
        mpRenderer = rendertest::StartSceneRenderer();
        ASSERT_NE(mpRenderer, nullptr) << ::testing::PrintToString(mLog.Lines());
        mbStarted = true;
        ASSERT_EQ(HLSPlayer_MediaEngine::GetDevice(), GFXPlatformContext_DX11::GetDevice());

        Viewport::WriteDefaultPropFile(location.get());
        MovieModule::WriteDefaultPropFile(location.get());
        for (const auto& [file, module] : {std::pair{"class_viewport.prop", Viewport::kModuleFile},
                                           std::pair{"class_movie.prop", MovieModule::kModuleFile}}) {
            PropertySet set;
            set.AddParent(scripttest::NamedSet(module));
            StoreSet(file, set);
        }
        Viewport::Install();
        MovieModule::Install();
        InstallViewportObjects();
        InstallMovieObjects();

        Scene scene;
        scene.mName = kSceneName;
        scene.AddAgentInfo(String(kSceneName), scripttest::NamedSet(scenetest::kPlainClassFile));
        scene.AddAgentInfo(String("screen"), scripttest::NamedSet("class_movie.prop"));
        scene.AddAgentInfo(String("inset"), scripttest::NamedSet("class_viewport.prop"));
        scene.AddAgentInfo(String("cam_default"), scripttest::NamedSet(scenetest::kPlainClassFile));
        StoreScene(scene);
        mpScene = AddNow(kSceneName);
        ASSERT_NE(mpScene, nullptr);
        Agent* camAgent = scenetest::Find("cam_default");
        ASSERT_NE(camAgent, nullptr);
        mpCamera = new Camera();
        ASSERT_TRUE(
            camAgent->GetNode()->AddObjDataEntry(mpCamera, GetMetaClassDescription<Camera>(), Symbol()));
        Matrix4 identity;
        identity.SetIdentity();
        mpCamera->SetProjectionMatrix(identity);
        mpCamera->SetWorldMatrix(identity);
        SceneCameras::PushCameraLayer(mpScene, String("demo"), nullptr)->SetCamera(mpCamera);
        mpRecorder = std::make_unique<ViewRecorder>(mpScene);

        mpMovie = MovieOf("screen");
        ASSERT_NE(mpMovie, nullptr) << "the movie module's set-up made no movie object";
        PropertySet* props = scenetest::Find("screen")->mhAgentProps.GetObject();
        props->SetKeyValue(MovieModule::kScaleXKey, 2.0f);
        props->SetKeyValue(MovieModule::kScaleYKey, 2.0f);
        props->SetKeyValue(MovieModule::kSourceKey, String(sPlaylist.c_str()));
        PropertySet::FlushPendingCallbacks();
        ASSERT_TRUE(mpMovie->GetHolder() && mpMovie->GetHolder()->mPlayer.HasEngine());
    }
    void TearDown() override {
        RenderEngine::SetFrameRecorder(nullptr, nullptr);
        RenderEngine::SetSkippedFrameRecorder(nullptr);
        if (mbStarted) {
            mpRenderer->AcquireDevice();
            mpRecorder.reset();
            if (mpScene) SceneCameras::DeleteCameraLayers(mpScene);
            SceneCameras::Shutdown();
            // The movie objects and their players' textures go with the device held.
            Scene::RemoveAllScenes();
            PropertySet::FlushPendingCallbacks();
            RenderUtility::Shutdown();
            gRenderStamp.fetch_add(1, std::memory_order_relaxed);
            for (int32_t i = 0; RenderUtility::GetStaticTextureAddress(i); ++i) {
                HandleBase h;
                ObjCacheMgr::FindCachedObject(
                    h, ResourceAddress(String(RenderUtility::GetStaticTextureAddress(i))));
                if (HandleObjectInfo* info = h.GetObjectInfo()) info->Unload();
            }
            RenderThread::ReleaseDevice();
            RenderEngine::StopStandalone();
        }
        for (const char* routine : {"RenderObject_Viewport", "RenderObject_HLSMovie"})
            AgentModules::SetSetupRoutine(routine, nullptr);
        Viewport::SetObjectFactory(Viewport::ObjectFactory());
        MovieModule::SetObjectFactory(MovieModule::ObjectFactory());
        Tunables::gAntialiasType.RestoreDefault();
        RenderConfig::SetQualityLevel(-1);
        mpShaders = nullptr;  // before the fixture takes the locations down
        SceneTest::TearDown();
        mSavedRoutines.Restore();
        mPrefs.reset();
    }
    static RenderObject_HLSMovie* MovieOf(const char* name) {
        Agent* agent = scenetest::Find(name);
        return agent && agent->GetNode() ? static_cast<RenderObject_HLSMovie*>(agent->GetNode()->FindObjData(
                                               GetMetaClassDescription<RenderObject_HLSMovie>(), Symbol()))
                                         : nullptr;
    }
    // One engine frame: the scene step, then the scene frame rendered and read back.
    void EngineFrame() {
        SceneFrame();
        ASSERT_TRUE(mpRenderer->RenderSceneFrame());
        int32_t width = 0, height = 0;
        ASSERT_TRUE(RenderEngine::ReadBackBuffer(&mPixels, &width, &height));
        ASSERT_EQ(width, kWidth);
        ASSERT_EQ(height, kHeight);
    }
    // Engine frames until the movie's frame covers the centre.
    bool RunUntilShown() {
        return rendertest::FramesUntilShown(
                   [this] {
                       EngineFrame();
                       return !HasFatalFailure();
                   },
                   [this] { return !IsBlank(Centre(mPixels, kWidth, kHeight)) && mpMovie->GetStatus() >= 3; })
            .mShown;
    }

    static inline std::filesystem::path sFolder;
    static inline std::string sPlaylist;
    // Made before the fixture's and the render engine's installs.
    rendertest::SavedAgentModuleRoutines mSavedRoutines;
    std::optional<rendertest::DisplayPrefs> mPrefs;
    rendertest::RenderLogCapture mLog;
    Ptr<ResourceConcreteLocation> mpShaders;
    EngineRenderer* mpRenderer = nullptr;
    bool mbStarted = false;
    Scene* mpScene = nullptr;
    Camera* mpCamera = nullptr;  // owned by its agent's node
    std::unique_ptr<ViewRecorder> mpRecorder;
    RenderObject_HLSMovie* mpMovie = nullptr;
    std::vector<uint8_t> mPixels;
};

TEST_F(MovieSceneEndToEnd, TheStreamsFrameFillsTheQuadAndTheViewportAddsASecondView) {
    ASSERT_TRUE(RunUntilShown()) << "status " << mpMovie->GetStatus() << "; "
                                 << ::testing::PrintToString(mLog.Lines());
    // The stream's colour of one of its frames at the centre.
    const uint8_t* c = Centre(mPixels, kWidth, kHeight);
    const rendertest::Rgba8 centre{c[0], c[1], c[2], c[3]};
    bool matched = false;
    for (int i = 0; i < teststream::Options().mFrames && !matched; ++i) {
        const rendertest::Rgba8 e = StreamColour(i);
        matched = rendertest::Near(centre, e.r, e.g, e.b, centre.a, 24);
    }
    EXPECT_TRUE(matched) << rendertest::Describe(centre);
    // The luma changes along x: the quad's two sides differ.
    const uint8_t* left = &mPixels[(size_t(kHeight / 2) * kWidth + 4) * 4];
    const uint8_t* right = &mPixels[(size_t(kHeight / 2) * kWidth + kWidth - 5) * 4];
    EXPECT_NE(int(left[0]) + left[1] + left[2], int(right[0]) + right[1] + right[2]);

    // Two views of the scene in the frame, both from "cam_default": the
    // camera layer's main view, then the viewport agent's (kind 6).
    const std::vector<std::pair<int32_t, Camera*>> expected = {{0, mpCamera},
                                                               {RenderObject_Viewport::kViewKind, mpCamera}};
    EXPECT_EQ(mpRecorder->mViews, expected);
    // A hidden viewport agent adds none.
    scenetest::Find("inset")->mbHidden = true;
    EngineFrame();
    EXPECT_EQ(mpRecorder->mViews, decltype(expected)({{0, mpCamera}}));

    // render-shot's writer keeps the frame's pixels.
    EXPECT_EQ(rendertest::ThroughRenderShotPng(mPixels, kWidth, kHeight), rendertest::Opaque(mPixels));
    EXPECT_EQ(mLog.Count("gpu:"), 0);
}

TEST_F(MovieSceneEndToEnd, TheMovieAgentPlaysAndItsTextureIsUsedInRenderedFrames) {
    EXPECT_EQ(mpMovie->GetStatus(), 0) << "nothing plays before the first frame";
    ASSERT_TRUE(RunUntilShown()) << "status " << mpMovie->GetStatus() << "; "
                                 << ::testing::PrintToString(mLog.Lines());
    HLSPlayer_MediaEngine& player = mpMovie->GetHolder()->mPlayer;
    EXPECT_GE(player.GetState(), 3);
    const float started = mpMovie->GetTime();
    EXPECT_GT(mpMovie->GetDuration(), 0.0f);
    // Its current time advances over the next frames, and each rendered
    // frame uses the texture the player shows.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (mpMovie->GetTime() <= started && std::chrono::steady_clock::now() < deadline) {
        EngineFrame();
        ASSERT_FALSE(HasFatalFailure());
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_GT(mpMovie->GetTime(), started);
    EngineFrame();
    K7Texture* shown = mpMovie->WrapTexture(player.GetTexture(player.GetCurrentTextureIndex()));
    ASSERT_NE(shown, nullptr);
    ASSERT_GE(mpRecorder->mFrame, 0);
    EXPECT_EQ(shown->GetLastUsedFrame(), uint32_t(mpRecorder->mFrame));
    EXPECT_EQ(mLog.Count("gpu:"), 0);
}

// The step clip on the movie agent, its sound through the audio layer over
// the offline output, everything on one stepped clock: one engine frame and
// one frame's output at a time. The texture shows the clip's pictures in
// turn (black, then white from its one-second mark), and the tone starts in
// the output when the white picture shows, within one video frame.
std::atomic<int64_t> gStepNs{7'000'000'000};
int64_t StepClock() { return gStepNs.load(); }

TEST_F(MovieSceneEndToEnd, TheClipsSoundReachesTheOutputInStepWithItsPicture) {
    constexpr double kFrame = 1.0 / 60.0, kVideoFrame = 1.0 / 25.0;
    constexpr int kOutputFrames = 800;  // 1/60 s at 48 kHz
    audio::System* system = nullptr;
    ASSERT_EQ(audio::System::create(&system), audio::kOk);
    ASSERT_EQ(system->setOutput(audio::kOutputOffline), audio::kOk);
    ASSERT_EQ(system->init(32, audio::kInitNormal, nullptr), audio::kOk);
    os::SetClockOverride(&StepClock);
    HLSPlayer_MediaEngine::SetAudioSystem(system);
    PropertySet* props = scenetest::Find("screen")->mhAgentProps.GetObject();
    props->SetKeyValue(MovieModule::kSourceKey, String(QV_STEP_CLIP));
    PropertySet::FlushPendingCallbacks();
    HLSPlayer_MediaEngine& player = mpMovie->GetHolder()->mPlayer;
    ASSERT_TRUE(player.HasSound());

    const auto seconds = [] { return double(StepClock()) / 1e9; };
    double white = -1.0, tone = -1.0, playing = -1.0;
    std::set<int32_t> texturesShown;
    std::vector<float> out(2 * kOutputFrames);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while ((white < 0.0 || tone < 0.0) && std::chrono::steady_clock::now() < deadline) {
        EngineFrame();
        ASSERT_FALSE(HasFatalFailure());
        if (playing < 0.0 && player.GetState() == 4) playing = seconds();
        const uint8_t* c = Centre(mPixels, kWidth, kHeight);
        if (player.GetState() == 4) texturesShown.insert(player.GetCurrentTextureIndex());
        if (white < 0.0 && c[0] > 200 && c[1] > 200 && c[2] > 200) white = seconds();
        system->renderOffline(out.data(), kOutputFrames);
        for (int i = 0; i < kOutputFrames && tone < 0.0; ++i)
            if (std::fabs(out[size_t(2 * i)]) > 0.02f) tone = seconds() + double(i) / 48000.0;
        gStepNs += int64_t(kFrame * 1e9);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));  // the decoder keeps up
    }
    HLSPlayer_MediaEngine::SetAudioSystem(nullptr);
    os::SetClockOverride(nullptr);
    ASSERT_GE(playing, 0.0) << "the clip never played; " << ::testing::PrintToString(mLog.Lines());
    ASSERT_GE(white, 0.0) << "the white picture never showed";
    ASSERT_GE(tone, 0.0) << "the tone never reached the output";
    EXPECT_EQ(texturesShown.size(), 2u) << "the player's two textures take the pictures in turn";
    EXPECT_NEAR(white - playing, 1.0, kVideoFrame + kFrame) << "the step is at the clip's one-second mark";
    EXPECT_NEAR(tone, white, kVideoFrame);
    mpMovie->OnSource(String());  // the movie's sound goes before its audio system
    system->release();
}

}  // namespace rendermovieendtoend_test
