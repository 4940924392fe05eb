// The render area's start-up and shutdown steps, headless on the GL device:
// the order they run in (the render thread's needs made in the memory
// category "Utility"), a scene frame presented through the render thread,
// a restart that hands the device back to the thread (the shared parameter
// blocks the meshes' levels bind stay with it), and a headless start
// without a device that goes on without rendering.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "core/jobtest.h"
#include "gameengine/app/services/engineservices.h"
#include "gameengine/app/services/enginesteps.h"
#include "gameengine/app/shell/gameengine.h"
#include "gameengine/core/jobs/jobcallbacks.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/core/diag/memorycategory.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/render/gfx/dx11/gfxplatformcontext_dx11.h"
#include "gameengine/render/gfx/k7texture.h"
#include "gameengine/render/gfx/renderdevice.h"
#include "gameengine/render/gfx/renderframe.h"
#include "gameengine/render/gfx/renderframeviews.h"
#include "gameengine/render/engine/renderengine.h"
#include "gameengine/render/gfx/renderthread.h"
#include "gameengine/render/gfx/effects/k7effectcache.h"
#include "gameengine/render/gfx/texturestreamqueue.h"
#include "gameengine/render/gfx/effects/sharedparameterblocks.h"
#include "gameengine/scene/world/scenes/scene.h"
#include "render/rendertest.h"
#include "support/glsession.h"

namespace renderengine_test {

class RenderStartUp : public ::testing::Test {
protected:
    void SetUp() override {
        Memory::InitializeAllocators();
        mpScheduler = std::make_unique<jobtest::ScopedScheduler>(2, 2);
        ASSERT_TRUE(mpScheduler->ok);
        RenderEngine::Install();
        RenderEngine::SetStepTrace(
            [](const char* step, void* user) {
                auto* self = static_cast<RenderStartUp*>(user);
                self->mSteps.push_back(step);
                self->mCategories.push_back(MemoryCategoryScope::GetCurrent());
            },
            this);
        mpRenderer = GetEngineServices().mpRenderer;
        ASSERT_NE(mpRenderer, nullptr);
    }
    void TearDown() override {
        RenderEngine::SetStepTrace(nullptr, nullptr);
        RenderEngine::SetHeadlessDeviceCreator(nullptr);
        mpScheduler.reset();
    }
    static void Slot(EnginePhase phase, const char* id) {
        if (EngineStepFunction f = EngineSteps::GetSlot(phase, id)) f();
    }
    // Graphics start-up as the shell runs it, without a window.
    bool StartUp() {
        Slot(ePhase_Initialize, "23.2");
        Slot(ePhase_Initialize, "23.5");
        if (!mpRenderer->InitializeForWindow(nullptr)) return false;
        Slot(ePhase_Initialize, "23.7");
        Slot(ePhase_Initialize, "40");
        return true;
    }
    void ShutDown(bool restart) {
        mpRenderer->AcquireDevice();
        Slot(ePhase_Shutdown, "22.1");
        Slot(ePhase_Shutdown, "22.2");
        mpRenderer->Shutdown(restart);
    }

    rendertest::DisplayPrefs mPrefs{true, 64, 48};
    std::unique_ptr<jobtest::ScopedScheduler> mpScheduler;
    std::vector<std::string> mSteps;
    std::vector<Symbol> mCategories;  // the category each step was traced in
    EngineRenderer* mpRenderer = nullptr;
};

TEST_F(RenderStartUp, StepsRunInOrderFramesPresentAndARestartKeepsTheThread) {
    ASSERT_TRUE(StartUp());
    // The driver's process-long blocks stay attributable to it in leak reports.
    glsession::PinLoadedModules();
    const std::vector<std::string> expected = {"field tables",
                                               "render resource manager",
                                               "GPU resource manager",
                                               "graphics device",
                                               "platform context",
                                               "back buffer cleared",
                                               "effect features, types and parameter table",
                                               "dynamic draw data",
                                               "shared parameter blocks",
                                               "render utility",
                                               "render configuration",
                                               "render targets",
                                               "render thread",
                                               "effect packages"};
    EXPECT_EQ(mSteps, expected);
    EXPECT_TRUE(RenderEngine::IsDeviceUp());
    // From the platform context to the render thread, start-up is charged
    // to "Utility"; the render utility's own scope sits inside it.
    const Symbol utility("Utility");
    for (size_t i = 0; i < mSteps.size(); ++i) {
        const bool inside = i >= 4 && i + 1 < mSteps.size();
        EXPECT_EQ(mCategories[i] == utility, inside) << mSteps[i];
    }
    SharedParameterBlockPool* blocks = SharedParameterBlockPool::Get();
    EXPECT_NE(blocks, nullptr) << "every mesh level binds its BufferInstance block from the pool";
    EXPECT_TRUE(RenderThread::IsDeviceWithRenderThread());
    int32_t w = 0, h = 0;
    EXPECT_TRUE(mpRenderer->GetBackBufferSize(&w, &h));
    EXPECT_EQ(w, 64);
    const uint32_t before = RenderThread::GetFrameCounter();
    EXPECT_TRUE(mpRenderer->RenderSceneFrame());
    EXPECT_TRUE(mpRenderer->RenderSceneFrame());
    EXPECT_EQ(RenderThread::GetFrameCounter(), before + 2);

    // A restart: the thread stays; the kept window's device goes back to it.
    mSteps.clear();
    mCategories.clear();
    ShutDown(true);
    EXPECT_TRUE(RenderThread::Exists());
    EXPECT_TRUE(mpRenderer->IsDeviceHeld());
    Slot(ePhase_Initialize, "23.2");
    ASSERT_TRUE(mpRenderer->InitializeForWindow(nullptr));
    Slot(ePhase_Initialize, "40");
    EXPECT_EQ(mSteps, (std::vector<std::string>{"effect packages down", "field tables", "render resource manager",
                                                "GPU resource manager", "device back to the render thread",
                                                "effect packages"}));
    EXPECT_FALSE(mpRenderer->IsDeviceHeld());
    EXPECT_TRUE(mpRenderer->RenderSceneFrame());
    EXPECT_EQ(SharedParameterBlockPool::Get(), blocks) << "kept across the restart";

    ShutDown(false);
    EXPECT_EQ(SharedParameterBlockPool::Get(), nullptr);
    EXPECT_FALSE(RenderThread::Exists());
    EXPECT_FALSE(RenderEngine::IsDeviceUp());
    EXPECT_EQ(GFXPlatformContext_DX11::GetInstance(), nullptr);
    EXPECT_FALSE(mpRenderer->RenderSceneFrame()) << "nothing renders after shutdown";
}

// The game window asks the renderer for the game viewport, which the
// aspect lock letterboxes inside the back buffer: 64 x 48 locked to 16:9
// leaves 64 x 36 centred 6 pixels down. No device, no answer.
TEST_F(RenderStartUp, TheRendererAnswersTheLetterboxedGameViewport) {
    int32_t w = -1, h = -1, x = -1, y = -1;
    EXPECT_FALSE(mpRenderer->GetViewportSize(&w, &h)) << "before start-up";
    mpRenderer->GetViewportOffset(&x, &y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    ASSERT_TRUE(StartUp());
    glsession::PinLoadedModules();
    const bool lock = RenderDevice::GetAspectLock();
    const float locked = RenderDevice::GetLockedAspect();
    RenderDevice::SetLockedAspect(16.0f / 9.0f);
    RenderDevice::SetAspectLock(true);
    RenderDevice::SetBackBufferSize(64, 48, 0.0f);
    const bool answered = mpRenderer->GetViewportSize(&w, &h);
    mpRenderer->GetViewportOffset(&x, &y);
    int32_t bw = 0, bh = 0;
    mpRenderer->GetBackBufferSize(&bw, &bh);
    RenderDevice::SetAspectLock(lock);
    RenderDevice::SetLockedAspect(locked);
    RenderDevice::SetBackBufferSize(64, 48, 0.0f);
    ShutDown(false);
    ASSERT_TRUE(answered);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 36);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 6);
    EXPECT_EQ(bw, 64);
    EXPECT_EQ(bh, 48) << "the back buffer keeps its size";
}

// An exclusive scene open brackets its load with the scene services the
// render area fills: the shader cache is busy (nothing trimmed, preloads
// stamped with a new generation) from before the scene loads until after.
TEST_F(RenderStartUp, ASceneLoadKeepsTheShaderCacheBusyUntilItEnds) {
    const Scene::Services& services = Scene::GetServices();
    ASSERT_NE(services.mpBeginSceneLoad, nullptr);
    ASSERT_NE(services.mpEndSceneLoad, nullptr);
    services.mpBeginSceneLoad();  // without a cache: nothing to tell
    services.mpEndSceneLoad();
    const bool ownCache = !K7EffectCache::Get();
    if (ownCache) K7EffectCache::Create();
    K7EffectCache* cache = K7EffectCache::Get();
    ASSERT_NE(cache, nullptr);
    EXPECT_FALSE(cache->IsBusy());
    services.mpBeginSceneLoad();
    EXPECT_TRUE(cache->IsBusy());
    services.mpEndSceneLoad();
    EXPECT_FALSE(cache->IsBusy());
    if (ownCache) K7EffectCache::Destroy();
}

// Engine shutdown empties the texture stream queue: the textures still
// queued are let go (their queued counts back to 0).
TEST_F(RenderStartUp, ShutdownEmptiesTheTextureStreamQueue) {
    K7Texture queued;  // made before the render layer, so in no resource list
    ASSERT_TRUE(StartUp());
    TextureStreamQueue::Push(&queued, 1.0f);
    TextureStreamQueue::Push(&queued, 2.0f);
    EXPECT_EQ(TextureStreamQueue::GetCount(), 2);
    ShutDown(false);
    EXPECT_EQ(TextureStreamQueue::GetCount(), 0);
    EXPECT_EQ(queued.mStreamQueuedCount.load(), 0);
}

// Texture work on the main thread takes the device from the render thread
// for as long as it needs it and gives it back: kept, the device would stop
// every later frame (the game loop renders none while the main thread holds
// it, and only a submission would have handed it over).
TEST_F(RenderStartUp, MainThreadTextureWorkGivesTheDeviceBack) {
    ASSERT_TRUE(StartUp());
    glsession::PinLoadedModules();
    ASSERT_TRUE(RenderThread::IsDeviceWithRenderThread());
    {
        K7Texture texture;
        ASSERT_TRUE(texture.CreateSolidColor(Color{0.25f, 0.5f, 1.0f, 1.0f}, eTextureLayout_2D));
        EXPECT_TRUE(mpRenderer->RenderSceneFrame());
        texture.ReleaseResources();
        EXPECT_TRUE(RenderThread::IsDeviceWithRenderThread()) << "the release kept the device";
        EXPECT_FALSE(mpRenderer->IsDeviceHeld());
    }
    // A holder's own acquisition stays: the work inside it does not give it away.
    mpRenderer->AcquireDevice();
    {
        K7Texture texture;
        ASSERT_TRUE(texture.CreateSolidColor(Color{1.0f, 0.5f, 0.25f, 1.0f}, eTextureLayout_2D));
        texture.ReleaseResources();
        EXPECT_TRUE(mpRenderer->IsDeviceHeld());
    }
    RenderThread::ReleaseDevice();
    EXPECT_TRUE(RenderThread::IsDeviceWithRenderThread());
    EXPECT_TRUE(mpRenderer->RenderSceneFrame());
    ShutDown(false);
}

// A frame the render thread hands back as not ready goes back to it when
// the next scene frame begins, before that frame is recorded.
std::atomic<int32_t> gRenderEngineTestRetries{1};
int32_t RenderEngineTestNotReadyOnce(uint32_t, void*) {
    return gRenderEngineTestRetries.fetch_sub(1) > 0 ? 0 : 1;
}
int32_t gRenderEngineTestReturnedWhileRecording = -1;
void RenderEngineTestRecordReturned(RenderFrameViews* views, void*) {
    gRenderEngineTestReturnedWhileRecording = RenderThread::GetReturnedCount();
    views->Finish();
}

TEST_F(RenderStartUp, ASceneFrameResubmitsTheFramesHandedBackBeforeItRecords) {
    ASSERT_TRUE(StartUp());
    glsession::PinLoadedModules();
    ASSERT_TRUE(RenderThread::IsDeviceWithRenderThread());
    gRenderEngineTestRetries = 1;
    RenderThread::GetCurrentFrame()->AddRenderThreadCallback(&RenderEngineTestNotReadyOnce, nullptr);
    RenderThread::FlushAndWait();
    ASSERT_TRUE(jobtest::WaitUntil([] { return RenderThread::GetReturnedCount() == 1; }));
    RenderEngine::SetFrameRecorder(&RenderEngineTestRecordReturned, nullptr);
    EXPECT_TRUE(mpRenderer->RenderSceneFrame());
    RenderEngine::SetFrameRecorder(nullptr, nullptr);
    EXPECT_EQ(gRenderEngineTestReturnedWhileRecording, 0);
    EXPECT_TRUE(jobtest::WaitUntil([] { return gRenderEngineTestRetries.load() < 0; }))
        << "the handed-back frame ran again";
    EXPECT_EQ(RenderThread::GetReturnedCount(), 0) << "and went through";
    ShutDown(false);
}

// The main thread's due job callbacks run inside a scene frame, on the main
// thread, after the frame is recorded.
int32_t gRenderEngineTestCallbackRuns = 0;
bool gRenderEngineTestCallbackOnMain = false;
void RenderEngineTestCountCallback(void*) {
    ++gRenderEngineTestCallbackRuns;
    gRenderEngineTestCallbackOnMain = Thread::GetCurrentRole() == eThreadRole_Main;
}
int32_t gRenderEngineTestRunsWhileRecording = -1;
void RenderEngineTestRecordRuns(RenderFrameViews* views, void*) {
    gRenderEngineTestRunsWhileRecording = gRenderEngineTestCallbackRuns;
    views->Finish();
}

TEST_F(RenderStartUp, ASceneFrameRunsTheMainThreadsDueJobCallbacks) {
    const bool ownQueues = !JobCallbackQueues::IsInitialized();
    if (ownQueues) {
        ASSERT_TRUE(JobCallbackQueues::Initialize());
    }
    ASSERT_TRUE(StartUp());
    glsession::PinLoadedModules();
    gRenderEngineTestCallbackRuns = 0;
    JobCallbackQueues::Add(JobHandleBase(), &RenderEngineTestCountCallback, nullptr, 0);
    RenderEngine::SetFrameRecorder(&RenderEngineTestRecordRuns, nullptr);
    EXPECT_TRUE(mpRenderer->RenderSceneFrame());
    RenderEngine::SetFrameRecorder(nullptr, nullptr);
    EXPECT_EQ(gRenderEngineTestRunsWhileRecording, 0);
    EXPECT_EQ(gRenderEngineTestCallbackRuns, 1);
    EXPECT_TRUE(gRenderEngineTestCallbackOnMain);
    EXPECT_EQ(JobCallbackQueues::GetQueuedCount(0), 0);
    ShutDown(false);
    if (ownQueues) JobCallbackQueues::Shutdown();
}

// The platform module's render hook runs once per scene frame, on the main
// thread, with the frame's views as the render context, before the frame
// recorder records them; a skipped frame does not call it.
std::vector<std::string> gRenderEngineTestHookOrder;
void* gRenderEngineTestHookContext = nullptr;
bool gRenderEngineTestHookOnMain = false;
void RenderEngineTestPlatformHook(void* renderContext) {
    gRenderEngineTestHookOrder.push_back("hook");
    gRenderEngineTestHookContext = renderContext;
    gRenderEngineTestHookOnMain = Thread::GetCurrentRole() == eThreadRole_Main;
}
void* gRenderEngineTestRecordedViews = nullptr;
void RenderEngineTestRecordAfterHook(RenderFrameViews* views, void*) {
    gRenderEngineTestHookOrder.push_back("record");
    gRenderEngineTestRecordedViews = views;
    views->Finish();
}

TEST_F(RenderStartUp, ASceneFrameCallsThePlatformRenderHookBeforeItRecords) {
    ASSERT_TRUE(StartUp());
    glsession::PinLoadedModules();
    gRenderEngineTestHookOrder.clear();
    gRenderEngineTestHookContext = gRenderEngineTestRecordedViews = nullptr;
    RenderEngine::SetPlatformRenderHook(&RenderEngineTestPlatformHook);
    EXPECT_EQ(RenderEngine::GetPlatformRenderHook(), &RenderEngineTestPlatformHook);
    RenderEngine::SetFrameRecorder(&RenderEngineTestRecordAfterHook, nullptr);
    EXPECT_TRUE(mpRenderer->RenderSceneFrame());
    mpRenderer->RenderSkippedFrame();
    RenderEngine::SetFrameRecorder(nullptr, nullptr);
    RenderEngine::SetPlatformRenderHook(nullptr);
    EXPECT_EQ(gRenderEngineTestHookOrder, (std::vector<std::string>{"hook", "record"}));
    EXPECT_NE(gRenderEngineTestHookContext, nullptr);
    EXPECT_EQ(gRenderEngineTestHookContext, gRenderEngineTestRecordedViews) << "the frame's views";
    EXPECT_TRUE(gRenderEngineTestHookOnMain);
    ShutDown(false);
}

// A surface lock on the main thread holds the device from the lock to the
// unlock, and no longer: a solid colour (written through a lock) leaves it
// with the render thread without a frame between, a failed lock takes
// nothing, and a holder's own acquisition outlasts the locks inside it.
TEST_F(RenderStartUp, AMainThreadSurfaceLockHoldsTheDeviceUntilItsUnlock) {
    ASSERT_TRUE(StartUp());
    glsession::PinLoadedModules();
    ASSERT_TRUE(RenderThread::IsDeviceWithRenderThread());
    {
        K7Texture texture;
        ASSERT_TRUE(texture.CreateSolidColor(Color{0.25f, 0.5f, 1.0f, 1.0f}, eTextureLayout_2D));
        EXPECT_TRUE(RenderThread::IsDeviceWithRenderThread()) << "the solid colour's lock kept the device";

        K7TextureBase::LockParams write;
        write.mbWrite = true;
        K7TextureBase::LockContext ctx;
        ASSERT_NE(texture.LockSurface(&ctx, write), nullptr);
        EXPECT_TRUE(mpRenderer->IsDeviceHeld()) << "the lock works without the device";
        EXPECT_FALSE(RenderThread::IsDeviceWithRenderThread());
        texture.UnlockSurface(&ctx);
        EXPECT_TRUE(RenderThread::IsDeviceWithRenderThread()) << "the unlock kept the device";

        // The device cannot map a static texture for reading: no lock, no device.
        K7TextureBase::LockParams read;
        read.mbRead = true;
        EXPECT_EQ(texture.LockSurface(&ctx, read), nullptr);
        EXPECT_FALSE(texture.IsLocked());
        EXPECT_TRUE(RenderThread::IsDeviceWithRenderThread()) << "the failed lock kept the device";

        mpRenderer->AcquireDevice();
        ASSERT_NE(texture.LockSurface(&ctx, write), nullptr);
        texture.UnlockSurface(&ctx);
        EXPECT_TRUE(mpRenderer->IsDeviceHeld()) << "the unlock gave away the holder's device";
        RenderThread::ReleaseDevice();
        EXPECT_TRUE(RenderThread::IsDeviceWithRenderThread());
    }
    EXPECT_TRUE(mpRenderer->RenderSceneFrame());
    ShutDown(false);
}

// An aspect-lock change asks for a display reset, which the back end takes
// at the next frame, drawn or skipped (while frames are skipped, as in a
// load, the request does not wait for the next drawn one): the device is
// made again for the window, and the request is gone.
TEST_F(RenderStartUp, TheNextFrameDrawnOrSkippedTakesTheDisplayResetAnAspectLockAsks) {
    for (const bool skipped : {false, true}) {
        SCOPED_TRACE(skipped ? "skipped frame" : "drawn frame");
        ASSERT_TRUE(StartUp());
        glsession::PinLoadedModules();
        RenderDevice::SetDisplayChangedHook(nullptr);
        RenderDevice::TakeDisplayChanged();
        const bool locked = RenderDevice::GetAspectLock();
        RenderDevice::SetAspectLock(!locked);
        const auto frame = [&] {
            if (skipped) mpRenderer->RenderSkippedFrame();
            else EXPECT_TRUE(mpRenderer->RenderSceneFrame());
        };
        frame();
        EXPECT_FALSE(RenderDevice::TakeDisplayChanged()) << "the frame did not take the reset request";
        EXPECT_FALSE(GFXPlatformContext_DX11::IsResetRequested());
        EXPECT_TRUE(RenderThread::IsDeviceWithRenderThread());
        frame();
        RenderDevice::SetAspectLock(locked);
        EXPECT_TRUE(mpRenderer->RenderSceneFrame());
        ShutDown(false);
    }
}

TEST_F(RenderStartUp, HeadlessWithoutADeviceGoesOnWithoutRendering) {
    RenderEngine::SetHeadlessDeviceCreator([](const gpu::DeviceParams&, gpu::Device**, gpu::FeatureLevel*,
                                              gpu::Context**) { return gpu::Result::Fail; });
    rendertest::RenderLogCapture log;
    ASSERT_TRUE(StartUp()) << "not fatal headless";
    EXPECT_FALSE(RenderEngine::IsDeviceUp());
    EXPECT_FALSE(mpRenderer->IsRenderingEnabled());
    EXPECT_FALSE(RenderThread::Exists());
    EXPECT_FALSE(mpRenderer->RenderSceneFrame());
    EXPECT_EQ(log.Count("without rendering"), 2) << "the device, then the render thread step";
    ShutDown(false);
}

}  // namespace renderengine_test
