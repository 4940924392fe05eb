// The render area's start-up and shutdown steps and the engine's renderer.
#include "gameengine/render/engine/renderengine.h"

#include <atomic>
#include <cstring>

#include "gameengine/animation/walk/mover.h"
#include "gameengine/app/shell/window/displayprefs.h"
#include "gameengine/app/services/engineservices.h"
#include "gameengine/app/services/enginesteps.h"
#include "gameengine/app/shell/gameengine.h"
#include "gameengine/app/shell/window/gamewindowmodes.h"
#include "gameengine/app/graphics/graphicstier.h"
#include "gameengine/core/base/linearheap.h"
#include "gameengine/core/math/color.h"
#include "gameengine/core/jobs/jobcallbacks.h"
#include "gameengine/core/diag/memorycategory.h"
#include "gameengine/render/engine/materialinstanceservices.h"
#include "gameengine/render/mesh/d3dmesh.h"
#include "gameengine/render/post/depthreduction.h"
#include "gameengine/render/gfx/dx11/gfxplatformcontext_dx11.h"
#include "gameengine/render/gfx/dynamicdrawdata.h"
#include "gameengine/render/gfx/effects/effectpreload.h"
#include "gameengine/render/gfx/gfxplatform.h"
#include "gameengine/render/gfx/gfxplatformparameterstate.h"
#include "gameengine/render/gfx/effects/k7effectcache.h"
#include "gameengine/render/gfx/effects/k7effectfeatures.h"
#include "gameengine/render/gfx/k7effectparametertable.h"
#include "gameengine/render/gfx/effects/k7effecttypes.h"
#include "gameengine/render/gfx/k7gfxresource.h"
#include "gameengine/render/gfx/k7renderresource.h"
#include "gameengine/render/gfx/k7renderstateblock.h"
#include "gameengine/render/gfx/k7texture.h"
#include "gameengine/render/lights/lightinstance.h"
#include "gameengine/render/lighting/lightmanager.h"
#include "gameengine/render/lighting/renderenlighten.h"
#include "gameengine/render/lighting/shadows/shadowatlas.h"
#include "gameengine/render/lighting/shadows/shadowcamera.h"
#include "gameengine/render/scriptapi/luaagentrender.h"
#include "gameengine/render/scriptapi/luaeffects.h"
#include "gameengine/render/scriptapi/luamesh.h"
#include "gameengine/render/scriptapi/luaoverlay.h"
#include "gameengine/render/scriptapi/luaplatformgpu.h"
#include "gameengine/render/scriptapi/luarender.h"
#include "gameengine/render/scriptapi/luashader.h"
#include "gameengine/render/scriptapi/luaviewport.h"
#include "gameengine/render/materials/k7materialtables.h"
#include "gameengine/render/overlay/overlaysystem.h"
#include "gameengine/render/particles/particlemanager.h"
#include "gameengine/render/post/posteffectchain.h"
#include "gameengine/render/gfx/renderconfig.h"
#include "gameengine/render/gfx/renderdevice.h"
#include "gameengine/render/gfx/renderframeviews.h"
#include "gameengine/render/base/renderlog.h"
#include "gameengine/render/renderobjects/renderdecal.h"
#include "gameengine/render/renderobjects/rendermesh.h"
#include "gameengine/render/renderobjects/rendermovie.h"
#include "gameengine/render/renderobjects/renderpostmaterial.h"
#include "gameengine/render/text/rendertext.h"
#include "gameengine/render/renderobjects/renderviewport.h"
#include "gameengine/render/engine/renderperformancesource.h"
#include "gameengine/render/gfx/rendertargetpool.h"
#include "gameengine/render/gfx/rendertargets.h"
#include "gameengine/render/gfx/renderthread.h"
#include "gameengine/render/draw/renderutility.h"
#include "gameengine/render/gfx/renderview.h"
#include "gameengine/render/pipeline/scenepipeline.h"
#include "gameengine/render/gfx/effects/sharedparameterblocks.h"
#include "gameengine/render/text/font.h"
#include "gameengine/render/text/glyphcache.h"
#include "gameengine/render/gfx/texturestreamqueue.h"
#include "gameengine/resource/loading/asyncloadmanager.h"
#include "gameengine/scene/world/scenes/scene.h"
#include "gameengine/scene/world/settings/scenesettings.h"
#include "platform/gpu/nulldevice.h"
#include "platform/window/window.h"

namespace {

struct State {
    bool mbDeviceUp = false;  // the device and swap chain exist
    bool mbLayerUp = false;   // the platform context and the tables after it
    bool mbNullDevice = false;  // SetNullDevice: the null device draws every frame
    RenderEngine::FrameRecorder mpRecorder = nullptr;
    void* mpRecorderUser = nullptr;
    void (*mpSkippedRecorder)() = nullptr;
    RenderEngine::PlatformRenderHook mpPlatformRenderHook = nullptr;
    RenderEngine::StepTrace mpTrace = nullptr;
    void* mpTraceUser = nullptr;
};
State gState;

void Trace(const char* step) {
    if (gState.mpTrace) gState.mpTrace(step, gState.mpTraceUser);
}

const RenderThread::Services kThreadServices = [] {
    RenderThread::Services s;
    s.mpOverlayPass = &OverlaySystem::RenderThreadPass;
    s.mpHoldSceneFrames = &OverlaySystem::IsHoldingSceneFrames;
    s.mpPumpMessages = &GameEngine::PumpMessages;
    return s;
}();

// ---- Start-up ----

// Headless, a device that cannot be made is not fatal: the null device
// stands in until start-up sees it and takes it down again.
RenderEngine::DeviceCreator gHeadlessCreator = nullptr;
bool gFellBack = false;

gpu::Result HeadlessDevice(const gpu::DeviceParams& params, gpu::Device** device, gpu::FeatureLevel* level,
                           gpu::Context** context) {
    const gpu::Result r =
        (gHeadlessCreator ? gHeadlessCreator : &gpu::CreateDevice)(params, device, level, context);
    if (!gpu::Failed(r) && *device) return r;
    gFellBack = true;
    return gpu::CreateNullDevice(params, device, level, context);
}

// "23.2": the state-block field tables and the resource managers.
void RenderGlobals() {
    Trace("field tables");
    K7RenderStateBlock::InitializeFieldTable();
    K7SamplerStateBlock::InitializeFieldTable();
    Trace("render resource manager");
    K7RenderResourceManager::Create();
    Trace("GPU resource manager");
    K7GFXResourceManager::Initialize();
}

// "23.5": a render thread an earlier start left.
void LeftOverRenderThread() {
    if (!RenderThread::Exists()) return;
    Trace("left-over render thread");
    RenderThread::Destroy();
}

// "23.7": the platform context and everything the render thread needs, then
// the thread, charged to the category "Utility"; then the material tables.
bool RenderThreadAndItsNeeds() {
    MemoryCategoryScope category(Symbol("Utility"));
    Trace("platform context");
    if (!GFXPlatform::Initialize()) {
        RenderLog("render: the platform context could not be made; the engine runs without rendering");
        gState.mbDeviceUp = false;
        return false;
    }
    Trace("back buffer cleared");
    if (GFXPlatformContext_DX11* context = GFXPlatform::GetContext()) {
        GFXClearParams clear;
        const Color background = RenderDevice::GetBackgroundColor();
        clear.mColor[0] = background.r;
        clear.mColor[1] = background.g;
        clear.mColor[2] = background.b;
        clear.mColor[3] = background.a;
        clear.mbClearColor = clear.mbClearDepth = clear.mbClearStencil = true;
        context->BindBackBuffer(clear);
    }
    Trace("effect features, types and parameter table");
    InitializeEffectFeatures();
    DeclareParameterBuffers();
    Trace("dynamic draw data");
    DynamicDrawDataPool::Create();
    // The meshes' level blocks (BufferInstance) live there: without it no
    // level carries its position scale and offset, and nothing is drawn.
    Trace("shared parameter blocks");
    SharedParameterBlockPool::Create();
    // The utility's textures, default buffers, default parameter buffer and
    // fixed meshes, installed into the frames, the binder and the dynamic
    // draw data.
    Trace("render utility");
    RenderUtility::Initialize();
    Trace("render configuration");
    RenderConfig::Initialize();
    Trace("render targets");
    RenderTargets::Initialize();
    InstallMaterialInstanceServices();
    // The point lights' four face matrices the shadow blocks read.
    ShadowCamera::InitTetrahedronFaces();
    Trace("render thread");
    RenderThread::SetServices(&kThreadServices);
    if (!RenderThread::Create()) {
        RenderLog("render: the render thread could not start; the engine runs without rendering");
        return false;
    }
    RenderThread::ReleaseDevice();
    return true;
}

void RenderThreadAndTables() {
    if (!gState.mbDeviceUp) {
        RenderLog("render: no graphics device; the engine runs without rendering");
        return;
    }
    if (!RenderThreadAndItsNeeds()) return;
    gState.mbLayerUp = true;
    // Last, the material name tables (filled once for the process).
    InitializeMaterialTables();
    MaterialSystemInitialize();
}

// "40": the shader packages the effect cache reads.
void EffectPackages() {
    if (!gState.mbLayerUp) return;
    Trace("effect packages");
    // A restart destroyed the cache with the packages.
    if (!K7EffectCache::Get()) K7EffectCache::Create();
    InitializeEffectPackages();
    const size_t packages = K7EffectCache::GetLoadedPackageNames().size();
    int32_t width = 0, height = 0;
    GFXPlatformContext_DX11::GetBackBufferSize(&width, &height);
    RenderLog("render: device up at %dx%d, %zu shader package%s", width, height, packages,
              packages == 1 ? "" : "s");
    // What the quality is picked by, and the level the engine starts at.
    const char* adapter = GFXPlatformContext_DX11::GetAdapterName();
    RenderLog("render: adapter \"%s\", device class %d (%s), quality %s", adapter ? adapter : "",
              GFXPlatformContext_DX11::GetAdapterGpuClass(), GetDeviceClassName(),
              RenderConfig::GetQualityName(RenderConfig::GetQualityLevel()));
}

// "6.23", each pass of the game loop: a shader-preload recording with new
// entries is written again, so an interrupted run leaves its pack as of the
// last pass. The event logs share the slot; whatever filled it first runs first.
EngineStepFunction gSharedPreloadStep = nullptr;

void EffectPreloads() {
    if (gSharedPreloadStep) gSharedPreloadStep();
    if (K7EffectPreload* recorder = K7EffectPreload::Get()) recorder->Flush();
}

// ---- Shutdown ----

// "22.2": the effect caches (the main thread holds the device).
void EffectCaches() {
    if (!K7EffectCache::Get()) return;
    Trace("effect packages down");
    ShutdownEffectPackages();
}

// ---- The renderer ----

// Offscreen without a chosen size (full screen of no size): the screen's, else 800 x 450.
void SizeOffscreen() {
    int32_t width = 0, height = 0;
    GFXPlatformContext_DX11::GetBackBufferSize(&width, &height);
    if (width > 0 && height > 0) return;
    if (!window::GetScreenSize(&width, &height) || width <= 0 || height <= 0) {
        width = 800;
        height = 450;
    }
    GFXPlatformContext_DX11::ResizeBackBuffer(width, height);
}

class Renderer final : public EngineRenderer {
public:
    bool InitializeForWindow(void* nativeWindow) override {
        // Headless the device renders offscreen (EGL): the window of SDL's
        // offscreen or dummy driver is nothing to present to.
        gpu::WindowHandle* window =
            nativeWindow && !window::IsHeadless() ? static_cast<gpu::WindowHandle*>(nativeWindow) : nullptr;
        if (gState.mbDeviceUp && RenderThread::Exists()) {
            // A restart: the kept window's device, resized, back to the render thread.
            Trace("device back to the render thread");
            GFXPlatformContext_DX11::Initialize(window);
            if (!window) SizeOffscreen();
            RenderThread::EndTeardownHold();
            if (!RenderThread::IsDeviceWithRenderThread()) RenderThread::ReleaseDevice();
            return true;
        }
        Trace("graphics device");
        const bool headless = !window;
        gFellBack = false;
        if (gState.mbNullDevice)
            GFXPlatformContext_DX11::SetDeviceCreator(&gpu::CreateNullDevice);
        else if (headless)
            GFXPlatformContext_DX11::SetDeviceCreator(&HeadlessDevice);
        gState.mbDeviceUp = GFXPlatformContext_DX11::Initialize(window);
        if (gState.mbNullDevice || headless) GFXPlatformContext_DX11::SetDeviceCreator(nullptr);
        if (gState.mbDeviceUp && headless) SizeOffscreen();
        // The null device's swap chain on a window asked for no size is of
        // one pixel: sized to the window, as the GL device's takes its size,
        // so that what is placed on the screen is where the player points.
        if (gState.mbDeviceUp && gState.mbNullDevice && !headless)
            GFXPlatformContext_DX11::ResizeBackBuffer(0, 0);
        if (gFellBack) {
            // Headless without a driver the engine goes on without rendering.
            RenderLog("render: no graphics device headless; the engine runs without rendering");
            GFXPlatformContext_DX11::DestroyContext();
            gState.mbDeviceUp = false;
            return true;
        }
        return gState.mbDeviceUp || headless;
    }

    void Shutdown(bool restart) override {
        // No camera pointer survives a restart in the motion-blur test.
        ScenePipeline::ResetMotionBlurState();
        // The depth ranges' buffers belong to the device.
        DepthReduction::ReleaseEngineReadback();
        // The environment lights' shadow cache goes with the device; the
        // next frame makes it again.
        DestroyShadowAtlas();
        if (restart && gState.mbLayerUp) {
            // The thread stays; the device goes back at start-up. The object
            // cache does not stay: the utility's textures it holds are let go
            // now, so the cache's teardown unloads them, and the next start
            // makes them again in the new cache.
            RenderUtility::ReleaseTextures();
            return;
        }
        Trace("render layer down");
        RenderThread::Destroy();
        // Nothing streams any more: what is still queued lets its textures go.
        TextureStreamQueue::Clear();
        RemoveMaterialInstanceServices();
        MaterialSystemShutdown();
        RenderUtility::Shutdown();
        // Runtime fonts draw no more: their glyph pages go with the device.
        GlyphCache::Shutdown();
        DynamicDrawDataPool::Destroy();
        SharedParameterBlockPool::Destroy();
        RenderTargets::Shutdown();
        RenderTargetPool::Shutdown();
        RenderConfig::Shutdown();
        GFXPlatformParameterState::ReleaseDefaultParameterBuffer();
        GFXPlatform::Shutdown();
        GFXPlatformContext_DX11::DestroyContext();
        K7RenderResourceManager::Shutdown();
        gState.mbLayerUp = false;
        gState.mbDeviceUp = false;
    }

    static void DispatchMainThreadCallbacks() {
        if (JobCallbackQueues::IsInitialized()) JobCallbackQueues::Dispatch(0);
    }

    bool RenderSceneFrame() override {
        if (!gState.mbLayerUp || !RenderThread::BeginSceneFrame()) return false;
        // Frames the render thread handed back as not ready go back to it
        // before this one is recorded.
        RenderThread::ResubmitReturnedFrames();
        RenderFrameViews* views = RenderThread::GetCurrentFrameViews();
        if (views) {
            if (gState.mpPlatformRenderHook) gState.mpPlatformRenderHook(views);
            if (gState.mpRecorder) {
                gState.mpRecorder(views, gState.mpRecorderUser);
            } else {
                RenderSceneData* scene = views->AddEmptyScene();
                RenderView* view = views->AddView(scene, RenderViewParams());
                if (view) {
                    view->SetName("Frame");
                    RenderPassParams clear;
                    clear.mbBackBuffer = 1;
                    clear.mbClearColor = clear.mbClearDepth = clear.mbClearStencil = 1;
                    if (RenderPass* pass = view->AddPass(clear, nullptr)) pass->SetName("Clear");
                }
                views->Finish();
            }
        }
        RenderThread::EndSceneFrame();
        // The main thread's job callbacks run before the frame is handed
        // over and again once a display-mode change is made.
        DispatchMainThreadCallbacks();
        RenderThread::FlushAndWait();
        // What the null device was asked is kept by no one: dropped each frame.
        if (gState.mbNullDevice)
            if (gpu::NullDevice* null = gpu::NullDevice::From(GFXPlatformContext_DX11::GetDevice()))
                null->TakeCallLog();
        // A display-mode change (or a lost present) asked for new back buffers: made between frames.
        GFXPlatformContext_DX11::CheckDeviceReset();
        DispatchMainThreadCallbacks();
        // The frame builder's records of this frame (main thread only) end here.
        if (LinearHeap* records = GameEngine::GetLinearHeap()) records->Reset();
        return true;
    }

    void RenderSkippedFrame() override {
        if (!gState.mbLayerUp) return;
        if (gState.mpSkippedRecorder) gState.mpSkippedRecorder();
        RenderThread::FlushAndWait();
        // A reset asked for meanwhile is taken in every iteration, skipped or drawn.
        GFXPlatformContext_DX11::CheckDeviceReset();
    }

    bool IsRenderingEnabled() override { return gState.mbLayerUp && RenderThread::IsRenderingEnabled(); }
    // Rendering on the main thread (RenderThread::SetMultithreaded(false))
    // holds the device there by design: only the render thread's device
    // taken away stops the frames.
    bool IsDeviceHeld() override {
        return gState.mbLayerUp && RenderThread::IsMultithreaded() && !RenderThread::IsDeviceWithRenderThread();
    }
    void AcquireDevice() override {
        if (gState.mbLayerUp) RenderThread::AcquireDevice();
    }
    void HoldDeviceForTeardown() override {
        if (gState.mbLayerUp) RenderThread::HoldDeviceForTeardown();
    }
    bool RebuildDisplay() override {
        gpu::WindowHandle* window = GFXPlatformContext_DX11::GetWindow();
        if (!gState.mbLayerUp || !window) return false;
        RenderThread::AcquireDevice();
        GFXPlatformContext_DX11::Initialize(window);
        RenderThread::ReleaseDevice();
        int32_t width = 0, height = 0;
        GFXPlatformContext_DX11::GetBackBufferSize(&width, &height);
        RenderLog("render: display rebuilt at %dx%d", width, height);
        return true;
    }

    void OnWindowDestroying(void* nativeWindow) override {
        if (!gState.mbDeviceUp || !nativeWindow || GFXPlatformContext_DX11::GetWindow() != nativeWindow)
            return;
        const bool take = !RenderThread::CanUseDeviceHere();
        if (take) RenderThread::AcquireDevice();
        GFXPlatformContext_DX11::DetachWindow();
        if (take) RenderThread::ReleaseDevice();
    }

    bool GetBackBufferSize(int32_t* width, int32_t* height) override {
        if (!gState.mbDeviceUp) return false;
        GFXPlatformContext_DX11::GetBackBufferSize(width, height);
        return *width > 0 && *height > 0;
    }

    bool GetViewportSize(int32_t* width, int32_t* height) override {
        if (!gState.mbDeviceUp) return false;
        RenderDevice::GetGameViewportSize(*width, *height);
        return *width > 0 && *height > 0;
    }

    void GetViewportOffset(int32_t* x, int32_t* y) override {
        *x = *y = 0;
        if (gState.mbDeviceUp) RenderDevice::GetGameViewportOffset(*x, *y);
    }
};

Renderer gRenderer;

// ---- What the asynchronous loads ask ----

bool TextureFullyResident(void* texture) {
    return K7TextureStreaming::IsFullyResident(static_cast<K7Texture*>(texture));
}

bool TextureStreaming(void* texture) { return K7TextureStreaming::IsBusy(static_cast<K7Texture*>(texture)); }

// The frame being built is the render thread's current slot.
void MarkTextureUsed(void* texture) {
    if (!gState.mbLayerUp || !texture) return;
    if (RenderFrame* frame = RenderThread::GetCurrentFrame())
        static_cast<K7Texture*>(texture)->MarkUsedInFrame(frame);
}

// The frames in flight done, and the device taken and given back once, so
// that what they released is gone before a package is submitted.
void FlushRenderThread() {
    if (!gState.mbLayerUp) return;
    RenderThread::FlushAndWait();
    if (!RenderThread::IsDeviceWithRenderThread()) return;
    RenderThread::AcquireDevice();
    RenderThread::ReleaseDevice();
}

int32_t RenderQuality() { return RenderConfig::GetQualityLevel(); }
bool NamedFeatureEnabled(const char* name) {
    const int32_t feature = RenderConfig::FindFeature(Symbol(name));
    return feature >= 0 && RenderConfig::IsFeatureEnabled(feature);
}

// The display preferences' switch: the game window restyled under the
// device lock; the display is rebuilt at the next render step.
void EnterFullScreen() { GFXPlatformContext_DX11::EnterFullscreen(); }
void LeaveFullScreen() { GFXPlatformContext_DX11::RestoreWindowed(); }

// An exclusive scene open: the programs the new scene preloads are stamped
// with a fresh preload generation and nothing is trimmed until it is over.
void BeginSceneLoad() {
    if (K7EffectCache* cache = K7EffectCache::Get()) cache->SetBusyFlag();
}
void EndSceneLoad() {
    if (K7EffectCache* cache = K7EffectCache::Get()) cache->ClearBusyFlag();
}

}  // namespace

namespace RenderEngine {

void Install() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    EngineSteps::SetSlot(ePhase_Initialize, "23.2", &RenderGlobals);
    EngineSteps::SetSlot(ePhase_Initialize, "23.5", &LeftOverRenderThread);
    EngineSteps::SetSlot(ePhase_Initialize, "23.7", &RenderThreadAndTables);
    EngineSteps::SetSlot(ePhase_Initialize, "40", &EffectPackages);
    EngineSteps::SetSlot(ePhase_Shutdown, "22.2", &EffectCaches);
    EngineSteps::ChainSlot(ePhase_Frame, "6.23", &EffectPreloads, &gSharedPreloadStep);
    GetEngineServices().mpRenderer = &gRenderer;
    DisplayPrefs::DisplaySwitch displaySwitch;
    displaySwitch.mpEnterFullScreen = &EnterFullScreen;
    displaySwitch.mpLeaveFullScreen = &LeaveFullScreen;
    DisplayPrefs::SetDisplaySwitch(displaySwitch);
    SetCursorOverlayDrawer(&RenderUtility::DrawCursorOverlay);
    D3DMesh::RegisterWithHandleCollector();
    UseScenePipeline();
    RenderObject_Mesh::Install();
    // The scene keys that follow the quality level and the named features.
    SceneProperties::Services scene = SceneProperties::GetServices();
    scene.mpGetRenderQuality = &RenderQuality;
    scene.mpIsRenderFeatureEnabled = &NamedFeatureEnabled;
    SceneProperties::SetServices(scene);
    Scene::Services scenes = Scene::GetServices();
    scenes.mpBeginSceneLoad = &BeginSceneLoad;
    scenes.mpEndSceneLoad = &EndSceneLoad;
    Scene::SetServices(scenes);
    // The light agents: their set-up routine and module file.
    LightInstance::Install();
    // The scenes' light managers, the mesh objects' light and probe services
    // and the light-probe and cinematic-light modules.
    LightManager::Install();
    // The indirect-lighting runtime: the managers' factory of "enl" runtimes.
    RenderEnlighten::Install();
    RenderObject_Text::Install();
    // The scenes' particle managers, the emitter module and its script functions.
    ParticleManager::Install();
    // The plain text objects' fonts are the font resources of their handles.
    TextFonts::SetResolver(&Font::ResolveTextFont);
    // The decal, post-material, viewport and movie objects behind their modules.
    DecalModule::Install();
    PostMaterialModule::Install();
    InstallViewportObjects();
    InstallMovieObjects();
    LuaAgentRender::BindScriptFunctions();
    LuaEffects::BindScriptFunctions();
    // The overlays: start-up, frame and shutdown steps, and the loading screen's script function.
    OverlaySystem::Install();
    LuaOverlay::BindScriptFunctions();
    // The shader and light-group, mesh and material, and viewport script functions.
    LuaShader::BindScriptFunctions();
    LuaMesh::BindScriptFunctions();
    LuaViewport::BindScriptFunctions();
    LuaPlatformGPU::BindScriptFunctions();
    // Rendering on and off, quality, features, resolution and shader preloads.
    LuaRender::BindScriptFunctions();
    LuaAgentRender::SetMoverEnabler(&Mover::EnableForAgent);
    RenderPerformanceSource::Install();
}

bool IsDeviceUp() { return gState.mbLayerUp; }

void FillAsyncLoadServices(AsyncLoadServices& services) {
    services.mpIsFullyResident = &TextureFullyResident;
    services.mpIsStreaming = &TextureStreaming;
    services.mpMarkUsedInFrame = &MarkTextureUsed;
    services.mpFlushRenderThread = &FlushRenderThread;
    services.mpGetRenderQuality = &RenderQuality;
}

void SetHeadlessDeviceCreator(DeviceCreator creator) { gHeadlessCreator = creator; }

void SetNullDevice(bool on) { gState.mbNullDevice = on; }

void SetPresentInterval(uint32_t interval) { GFXPlatformContext_DX11::SetPresentInterval(interval); }

void SetSkippedFrameRecorder(void (*recorder)()) { gState.mpSkippedRecorder = recorder; }

void SetPlatformRenderHook(PlatformRenderHook hook) { gState.mpPlatformRenderHook = hook; }

PlatformRenderHook GetPlatformRenderHook() { return gState.mpPlatformRenderHook; }

void UseScenePipeline() {
    ScenePipeline::Install();
    SetFrameRecorder([](RenderFrameViews* views, void*) { ScenePipeline::RecordFrame(views, true); }, nullptr);
    SetSkippedFrameRecorder(&::RenderSkippedFrame);
}

void SetFrameRecorder(FrameRecorder recorder, void* user) {
    gState.mpRecorderUser = user;
    gState.mpRecorder = recorder;
}

bool StartStandalone(void* nativeWindow) {
    RenderGlobals();
    LeftOverRenderThread();
    if (!gRenderer.InitializeForWindow(nativeWindow)) return false;
    RenderThreadAndTables();
    EffectPackages();
    return gState.mbLayerUp;
}

void StopStandalone() {
    gRenderer.HoldDeviceForTeardown();
    EffectCaches();
    gRenderer.Shutdown(false);
}

bool ReadBackBuffer(std::vector<uint8_t>* rgba, int32_t* width, int32_t* height) {
    K7Texture* buffer = gState.mbDeviceUp ? GFXPlatformContext_DX11::GetBackBufferTexture() : nullptr;
    gpu::Texture* texture = buffer ? buffer->GetResource() : nullptr;
    gpu::Device* device = GFXPlatformContext_DX11::GetDevice();
    gpu::Context* context = GFXPlatformContext_DX11::GetDeviceContext();
    if (!texture || !device || !context || !rgba) {
        RenderLog("render: no back buffer to read");
        return false;
    }
    const gpu::TextureDesc& desc = texture->GetDesc();
    const gpu::Format format = desc.format;
    const bool bgra = format == gpu::Format::B8G8R8A8_UNORM || format == gpu::Format::B8G8R8A8_UNORM_SRGB;
    if (!bgra && format != gpu::Format::R8G8B8A8_UNORM && format != gpu::Format::R8G8B8A8_UNORM_SRGB) {
        RenderLog("render: the back buffer's format %d is not read back", int32_t(format));
        return false;
    }
    const bool take = !RenderThread::CanUseDeviceHere();
    if (take) RenderThread::AcquireDevice();
    gpu::Texture2DDesc staging;
    staging.width = desc.width;
    staging.height = desc.height;
    staging.format = format;
    staging.usage = gpu::Usage::Staging;
    staging.cpuAccessFlags = gpu::CpuAccess::Read;
    gpu::Texture* copy = nullptr;
    bool read = false;
    if (gpu::Succeeded(device->CreateTexture2D(staging, nullptr, &copy))) {
        context->CopySubresourceRegion(copy, 0, 0, 0, 0, texture, 0, nullptr);
        gpu::MappedSubresource mapped;
        if (gpu::Succeeded(context->Map(copy, 0, gpu::MapType::Read, 0, &mapped))) {
            const size_t row = size_t(desc.width) * 4;
            rgba->resize(row * desc.height);
            const auto* source = static_cast<const uint8_t*>(mapped.data);
            for (uint32_t y = 0; y < desc.height; ++y)
                std::memcpy(rgba->data() + row * y, source + size_t(y) * mapped.rowPitch, row);
            context->Unmap(copy, 0);
            read = true;
        }
        copy->Release();
    }
    if (take) RenderThread::ReleaseDevice();
    if (!read) {
        RenderLog("render: the back buffer could not be read");
        return false;
    }
    if (bgra)
        for (size_t i = 0; i + 3 < rgba->size(); i += 4)
            std::swap((*rgba)[i], (*rgba)[i + 2]);
    if (width) *width = int32_t(desc.width);
    if (height) *height = int32_t(desc.height);
    return true;
}

void SetStepTrace(StepTrace trace, void* user) {
    gState.mpTraceUser = user;
    gState.mpTrace = trace;
}

}  // namespace RenderEngine
