// The movie object end to end on the headless GL device: the test HLS
// stream decoded by the media layer, its frames transferred on the render
// thread into the player's textures, and drawn by the engine package's
// "HLS Shader" over the whole back buffer, which is read back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/jobtest.h"
#include "gameengine/app/engineservices.h"
#include "gameengine/app/hlsplayer.h"
#include "gameengine/core/handleobjectinfo.h"
#include "gameengine/core/handleobjecttable.h"
#include "gameengine/core/memory.h"
#include "gameengine/core/resourceaddress.h"
#include "gameengine/render/dx11/gfxplatformcontext_dx11.h"
#include "gameengine/render/k7effectcache.h"
#include "gameengine/render/renderengine.h"
#include "gameengine/render/renderframeviews.h"
#include "gameengine/render/renderobjects/rendermovie.h"
#include "gameengine/render/renderthread.h"
#include "gameengine/render/renderutility.h"
#include "gameengine/render/renderview.h"
#include "gameengine/resource/objcachemgr.h"
#include "gameengine/resource/resourcedirectory.h"
#include "gameengine/resource/resourcelocation.h"
#include "gameengine/resource/resourcepatchset.h"
#include "gameengine/scene/agent.h"
#include "gameengine/scene/camera.h"
#include "gameengine/scene/moviemodule.h"
#include "rendertest.h"
#include "support/glsession.h"
#include "support/teststream.h"

namespace rendermovieendtoend_test {

// A fixture starts the engine without a window of its own, and one test renders frames in a loop,
// reading the back buffer after each until the movie shows at the centre or the time runs out.
// Record runs as the engine's frame recorder and reaches the movie and camera through the Scenario
// given as its user pointer. The stream is written once for the suite, while the engine, handle
// table and resource locations are built and torn down around each test. Teardown order matters,
// because the movie and the cached textures must go while the device is still held.
constexpr int32_t kWidth = 64, kHeight = 48;
// Only 0 and 255 are used, so dividing by 255 gives exactly 0.0 or 1.0 and the pixels read back
// can be compared without a tolerance.
constexpr uint8_t kClear[4] = {0, 0, 255, 255};

// The macro names a file, and its parent path comes back without a trailing separator, which SetUp
// adds.
std::string ShaderFolder() { return std::filesystem::path(QV_ENGINE_SHADER_PACKAGE).parent_path().string(); }

// Both pointers are borrowed: the fixture owns the movie and the test body owns the camera, so no
// frame may be recorded once the body has returned.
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
        // The clear is a pass of its own ahead of the opaque one, so a pixel the movie leaves
        // uncovered stays blue and the corner checks can detect it.
        view->AddPass(clear, nullptr);
        RenderPassParams opaque;
        opaque.mbBackBuffer = 1;
        opaque.mPassId = RenderObject_HLSMovie::kOpaquePass;
        view->AddPass(opaque, nullptr);
        s->mpMovie->RenderForView(view);
    }
    // Reached even when no scene or view could be added, so the frame is still finished, with
    // nothing drawn.
    views->Finish();
}

class MovieEndToEnd : public ::testing::Test {
protected:
    MovieEndToEnd() : mPrefs{true, float(kWidth), float(kHeight)} {}
    static void SetUpTestSuite() {
        // The process id keeps test processes running at the same time from sharing, or deleting,
        // each other's stream.
        sFolder = std::filesystem::temp_directory_path() / ("qv-movie-e2e-" + std::to_string(::getpid()));
        std::filesystem::create_directories(sFolder);
        sPlaylist = teststream::Write(sFolder.string(), teststream::Options());
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(sFolder); }
    void SetUp() override {
        // A stream that could not be written shows up here as an empty path, before any engine
        // state is built.
        ASSERT_FALSE(sPlaylist.empty());
        Memory::InitializeAllocators();
        ASSERT_TRUE(mScheduler.ok);
        ASSERT_TRUE(HandleObjectTable::Initialize());
        HandleObjectInfo::CreateEmptyInfo();
        InitializeAddressInterning();
        ResourceCreateRootLocation();
        ResourceGetRootLocation()->Activate();
        mpShaders = ResourceConcreteLocation_Directory::CreateForPath(
            Symbol("<EngineShaders>/"), String((ShaderFolder() + "/").c_str()), false);
        ASSERT_TRUE(mpShaders);
        ResourceGetRootLocation()->AddChild(Symbol("EngineShaders"), 0, mpShaders.get());
        RenderEngine::Install();
        mpRenderer = GetEngineServices().mpRenderer;
        ASSERT_TRUE(RenderEngine::StartStandalone(nullptr)) << ::testing::PrintToString(mLog.Lines());
        glsession::PinLoadedModules();
        // The device is fetched after StartStandalone has succeeded, and handed over before the
        // test body creates a player.
        HLSPlayer_MediaEngine::SetDevice(GFXPlatformContext_DX11::GetDevice());
    }
    void TearDown() override {
        // First of all, since the recorder's user pointer refers to a Scenario on the finished
        // test's stack and to the movie freed just below.
        RenderEngine::SetFrameRecorder(nullptr, nullptr);
        // Held until ReleaseDevice below, so the movie, the player's device and the static
        // textures are all let go under it.
        mpRenderer->AcquireDevice();
        mpMovie.reset();
        mpAgent.reset();
        HLSPlayer_MediaEngine::SetDevice(nullptr);
        RenderUtility::Shutdown();
        // Unlocked now, the utility's textures leave the cache with the device held.
        gRenderStamp.fetch_add(1, std::memory_order_relaxed);
        // The address list ends at its first null entry; a texture that was never cached has no
        // object info and is skipped.
        for (int32_t i = 0; RenderUtility::GetStaticTextureAddress(i); ++i) {
            HandleBase h;
            ObjCacheMgr::FindCachedObject(h,
                                          ResourceAddress(String(RenderUtility::GetStaticTextureAddress(i))));
            if (HandleObjectInfo* info = h.GetObjectInfo()) info->Unload();
        }
        RenderThread::ReleaseDevice();
        RenderEngine::StopStandalone();
        mpShaders = nullptr;
        ResourcePatchSet::DestroyAll();
        ResourceShutdownLocations();
        HandleObjectTable::Shutdown();
        HandleObjectInfo::ReleaseEmptyInfo();
    }

    static inline std::filesystem::path sFolder;
    static inline std::string sPlaylist;
    rendertest::DisplayPrefs mPrefs;
    jobtest::ScopedScheduler mScheduler{2, 2};
    rendertest::RenderLogCapture mLog;
    Ptr<ResourceConcreteLocation> mpShaders;
    EngineRenderer* mpRenderer = nullptr;
    std::unique_ptr<Agent> mpAgent;
    // Declared after the agent it points to, so it is also destroyed first if TearDown has not
    // reset it.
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
    // The engine must exist as soon as the source is set; without it the loop below would only run
    // into its deadline.
    ASSERT_TRUE(mpMovie->GetHolder()->mPlayer.HasEngine());
    Camera camera;
    Matrix4 identity;
    identity.SetIdentity();
    // With identity matrices the quad's corners at ±0.5, scaled by 2, land at ±1, the edges of
    // clip space.
    camera.SetProjectionMatrix(identity);
    camera.SetWorldMatrix(identity);
    Scenario scenario{mpMovie.get(), &camera};
    RenderEngine::SetFrameRecorder(&Record, &scenario);

    std::vector<uint8_t> pixels;
    int32_t width = 0, height = 0;
    bool shown = false;
    // Decoding runs in real time, so the wait is bounded by a clock and not by a number of frames.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (!shown && std::chrono::steady_clock::now() < deadline) {
        ASSERT_TRUE(mpRenderer->RenderSceneFrame());
        ASSERT_TRUE(RenderEngine::ReadBackBuffer(&pixels, &width, &height));
        // The pixel offsets below use kWidth as the row length, so a buffer of another width would
        // be read at the wrong places.
        ASSERT_EQ(width, kWidth);
        // Row 24, column 32: (24 * 64 + 32) * 4 = byte 6272.
        const uint8_t* centre = &pixels[(size_t(kHeight / 2) * kWidth + kWidth / 2) * 4];
        // Black counts as blank as well as the clear colour, so a quad drawn before it has a
        // picture does not end the wait.
        const bool blank = (centre[0] == kClear[0] && centre[1] == kClear[1] && centre[2] == kClear[2]) ||
                           (centre[0] == 0 && centre[1] == 0 && centre[2] == 0);
        shown = !blank && mpMovie->GetStatus() >= 3;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(shown) << "the movie's frame never covered the centre; status " << mpMovie->GetStatus()
                       << "; " << ::testing::PrintToString(mLog.Lines());
    EXPECT_GE(mpMovie->GetStatus(), 3);
    // The stream's luma rises along x: the two sides of the quad differ, and
    // no corner shows the clear colour.
    const uint8_t* left = &pixels[(size_t(kHeight / 2) * kWidth + 4) * 4];
    // Column 59, the mirror of column 4 on the left; channels are summed as a rough brightness.
    const uint8_t* right = &pixels[(size_t(kHeight / 2) * kWidth + kWidth - 5) * 4];
    EXPECT_NE(int(left[0]) + left[1] + left[2], int(right[0]) + right[1] + right[2]);
    // One pixel in from each edge: (1, 1), (62, 1), (1, 46) and (62, 46).
    for (const auto& [x, y] :
         {std::pair{1, 1}, {kWidth - 2, 1}, {1, kHeight - 2}, {kWidth - 2, kHeight - 2}}) {
        const uint8_t* p = &pixels[(size_t(y) * kWidth + size_t(x)) * 4];
        EXPECT_FALSE(p[0] == kClear[0] && p[1] == kClear[1] && p[2] == kClear[2]) << x << ", " << y;
    }
    EXPECT_EQ(mLog.Count("gpu:"), 0);
}

}  // namespace rendermovieendtoend_test
