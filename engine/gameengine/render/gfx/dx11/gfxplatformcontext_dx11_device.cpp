// GFXPlatformContext_DX11: the device, the swap chain on the game window,
// presenting, window modes, resizing and the context's creation.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gameengine/app/services/engineservices.h"
#include "gameengine/app/graphics/graphicstier.h"
#include "gameengine/app/graphics/hlsplayer.h"
#include "gameengine/core/math/color.h"
#include "gameengine/core/log/fatalerror.h"
#include "gameengine/core/jobs/jobscheduler.h"
#include "gameengine/core/diag/rendermemory.h"
#include "gameengine/meta/system/containers/dcarrayimpl.h"
#include "gameengine/meta/system/callbacks/delegate.h"
#include "gameengine/meta/system/types/metamath.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/render/gfx/dx11/dx11devicestate.h"
#include "gameengine/render/gfx/dynamicdrawdata.h"
#include "gameengine/render/gfx/k7gfxbufferpool.h"
#include "gameengine/render/gfx/k7gfxresource.h"
#include "gameengine/render/gfx/k7texture.h"
#include "gameengine/render/gfx/renderdevice.h"
#include "gameengine/render/base/renderlog.h"
#include "gameengine/render/gfx/renderthread.h"
#include "gameengine/resource/base/enginepreferences.h"
#include "platform/gpu/log.h"
#include "platform/os/system.h"

namespace {

// Builds the graphics device, the swap chain and a single context object, and keeps them in one
// shared DX11DeviceState that DX11State() hands out. Initialize drives start-up in the order
// format tables, device, swap chain, context; when all of these exist it resizes the back buffer
// instead. Changes of window mode and failed presents do not rebuild anything themselves: they set
// mbResetRequested, and CheckDeviceReset later runs Initialize again with the render device
// acquired. Work on the swap chain and the window takes mDeviceLock, while acquiring the render
// device has to come before that lock. DestroyContext takes everything down in the reverse
// direction, with the device outliving the buffers and caches made on it.
constexpr uint64_t kMiB = 1024ull * 1024ull;
constexpr uint64_t kGiB = 1024ull * kMiB;

// The level and the user pointer are dropped, so messages of any level reach the render log in the
// same form. CreateDevice installs this handler before it makes the device, which lets messages
// about a failed creation through as well.
void ForwardGpuLog(gpu::LogLevel, const char* line, void*) { RenderLog("gpu: %s", line); }

// The adapter of the device, for the system information's graphics text.
bool AdapterOfDevice(gpu::AdapterDesc* out) {
    // The device is looked up at the time of the call, so the pointer CreateDevice publishes in
    // the engine services may outlive the device: after ReleaseDevice it returns false and leaves
    // the output untouched.
    DX11DeviceState& st = DX11State();
    if (!st.mpDevice || !out) return false;
    st.mpDevice->GetAdapterDesc(out);
    return true;
}

// The device figures the object cache reads.
class DeviceMemoryProvider final : public RenderMemoryProvider {
public:
    RenderMemoryFigures GetMemoryStats() override {
        RenderMemoryStats& s = GFXPlatform::GetMemoryStats();
        return RenderMemoryFigures{s.mBudget, s.GetTotalBytes()};
    }
    // The buffer pool's free objects first, then dynamic draw sets unused for a few frames.
    uint64_t ReleasePooledMemory(uint64_t bytes) override {
        // The second pool is asked just for what the first could not give. For a request of 100
        // bytes where the buffer pool frees 60, the draw data pool is asked for 40. The result is
        // the sum, which may be below the request.
        uint64_t freed = K7GFXBufferPool::ReleaseFreeMemory(bytes);
        if (freed < bytes) freed += DynamicDrawDataPool::FreeMemory(bytes - freed);
        return freed;
    }
    void FinishPendingDeletions() override { RenderThread::FlushResourceReleases(); }
};
DeviceMemoryProvider gMemoryProvider;

// Clears the caller's pointer as well, so a second call on the same member does nothing. The
// teardown paths overlap and rely on that.
template <class T>
void SafeRelease(T*& p) {
    if (p) p->Release();
    p = nullptr;
}

// For the K7Texture wrappers, which are owned through plain new and delete, unlike the counted GPU
// objects that SafeRelease handles.
template <class T>
void DeleteTexture(T*& texture) {
    delete texture;
    texture = nullptr;
}

// Reads a display preference when the key holds a value of the type (or one sharing its flag 0x200).
template <class T>
bool ReadPreference(PropertySet* prefs, const char* key, T* out) {
    return prefs->GetKeyValue<T>(Symbol(key), *out, PropertySet::eSearch_Parents);
}

// Ownership of the new delegate depends on the outcome: a duplicate is deleted here, while one
// that is added stays with the property set's registration and must not be deleted by this
// function.
template <class A>
void AddPreferenceCallback(PropertySet* prefs, const char* key, void (*function)(A)) {
    FunctionBase* callback = MakeFunctionDelegate(function);
    if (!callback) return;
    // Each display rebuild runs this again: one callback per key and function.
    if (prefs->HasKeyCallback(Symbol(key), callback)) {
        delete callback;
        return;
    }
    prefs->AddKeyCallback(Symbol(key), callback);
}

// The "DirectX Error" box (a log line where there is no video), then the process ends.
[[noreturn]] void FailDevice(gpu::Result r) {
    // Does not return, so CreateDevice can use the device pointer after its failure branch without
    // another check.
    const char* text = gpu::ResultText(r);
    RenderLog("the graphics device could not be created: %s", text);
    os::ShowMessageBox("DirectX Error", text);
    std::exit(1);
}

// The windowed client size: the player's "Window Size", or without one the
// size the window has (a default would move it).
Vector2 WindowedSize(const DX11DeviceState& st, gpu::WindowHandle* window) {
    // The player's setting wins once it has been read, and mWindowSize is also the answer when
    // there is no window or its placement cannot be read. Otherwise the client rectangle counts,
    // not the outer frame: a client area from x 100 to 1380 gives a width of 1280.
    gpu::WindowPlacement placement;
    if (st.mbWindowSizeRead || !window || !gpu::GetWindowPlacement(window, &placement)) return st.mWindowSize;
    return Vector2(float(placement.client.right - placement.client.left),
                   float(placement.client.bottom - placement.client.top));
}

// Expects both texture members to be empty, since it overwrites them without deleting; callers
// clear them first. The back buffer size in the state must already be final because the depth
// surface is made from it. The reference on the buffer stays with the caller, which releases it
// afterwards.
void MakeBackBufferTextures(DX11DeviceState& st, gpu::Texture* buffer) {
    st.mpBackBuffer = new K7Texture;
    st.mpBackBuffer->SetFromSwapChainBuffer(buffer);
    st.mpDepthStencil = new K7Texture;
    // A zero-sized back buffer has no depth surface; its views are null.
    st.mpDepthStencil->CreateRenderTarget(uint32_t(st.mBackBufferWidth > 0 ? st.mBackBufferWidth : 0),
                                          uint32_t(st.mBackBufferHeight > 0 ? st.mBackBufferHeight : 0),
                                          eSurface_DepthStencil32, false);
}

}  // namespace

DX11DeviceState& DX11State() {
    // Made on the first call, so code that runs during static initialisation can use it too,
    // whatever the order of the source files.
    static DX11DeviceState state;
    return state;
}

void GFXPlatformContext_DX11::SetDeviceCreator(DeviceCreator creator) { DX11State().mCreator = creator; }
// Passing null installs the description-based classifier, so it does not switch classification
// off.
void GFXPlatformContext_DX11::SetGpuClassifier(GpuClassifier classifier) {
    DX11State().mClassifier = classifier ? classifier : &ClassifyGpuFromDescription;
}
void GFXPlatformContext_DX11::SetParameterAnisotropyQuery(AnisotropyQuery query) {
    DX11State().mAnisotropy = query;
}

gpu::Device* GFXPlatformContext_DX11::GetDevice() { return DX11State().mpDevice; }
gpu::Context* GFXPlatformContext_DX11::GetDeviceContext() { return DX11State().mpContext; }
gpu::SwapChain* GFXPlatformContext_DX11::GetSwapChain() { return DX11State().SwapChain(); }
K7Texture* GFXPlatformContext_DX11::GetBackBufferTexture() { return DX11State().mpBackBuffer; }
K7Texture* GFXPlatformContext_DX11::GetDepthStencilTexture() { return DX11State().mpDepthStencil; }
void GFXPlatformContext_DX11::GetBackBufferSize(int32_t* width, int32_t* height) {
    *width = DX11State().mBackBufferWidth;
    *height = DX11State().mBackBufferHeight;
}
int32_t GFXPlatformContext_DX11::GetFXBrushQuality() { return DX11State().mFXBrushQuality; }
bool GFXPlatformContext_DX11::IsResetRequested() { return DX11State().mbResetRequested; }
bool GFXPlatformContext_DX11::IsWindowed() { return DX11State().mbWindowed; }
gpu::WindowHandle* GFXPlatformContext_DX11::GetWindow() { return DX11State().mpWindow; }

// Lets the window go while the device stays. The saved placement is cleared with it, since it
// describes a window that is no longer ours; RestoreWindowed then sees a zero width and does
// nothing. A device that fails to let go is logged, and the window is forgotten all the same.
void GFXPlatformContext_DX11::DetachWindow() {
    DX11DeviceState& st = DX11State();
    os::ScopedLock lock(st.mDeviceLock);
    if (!st.mpWindow) return;
    if (st.mpDevice) {
        const gpu::Result r = st.mpDevice->DetachWindow();
        if (gpu::Failed(r)) RenderLog("the device could not let its window go: %s", gpu::ResultText(r));
    }
    st.mpWindow = nullptr;
    st.mSavedPlacement = gpu::WindowPlacement{};
}
void GFXPlatformContext_DX11::SetPresentInterval(uint32_t interval) {
    DX11DeviceState& st = DX11State();
    // Present reads the interval under the same lock, so a change takes effect between two
    // presents and not during one.
    os::ScopedLock lock(st.mDeviceLock);
    st.mPresentInterval = interval;
}
int32_t GFXPlatformContext_DX11::GetAdapterVendorClass() { return DX11State().mVendorClass; }
int32_t GFXPlatformContext_DX11::GetAdapterGpuClass() { return DX11State().mGpuClass; }
const char* GFXPlatformContext_DX11::GetAdapterName() { return DX11State().mAdapterName; }
GFXPlatformContext_DX11* GFXPlatformContext_DX11::GetInstance() { return DX11State().mpInstance; }
// Registered by Initialize as the callback of the "FX Brush Quality" preference; GetFXBrushQuality
// returns what was stored here last.
void GFXPlatformContext_DX11::OnFXBrushQualityChanged(int32_t quality) {
    DX11State().mFXBrushQuality = quality;
}

bool GFXPlatformContext_DX11::IsWideBackBufferFormat() {
    const gpu::Format f = DX11State().mBackBufferFormat;
    return f == gpu::Format::R10G10B10A2_UNORM || f == gpu::Format::R16G16B16A16_FLOAT;
}

// A count of 0 or 1 means no multisampling and is accepted without asking, as is any count while
// there is no device. Otherwise the format must have a device equivalent, the query must succeed
// and at least one quality level must be reported: a successful query with 0 levels still means
// no.
bool GFXPlatformContext_DX11::OffersSampleCount(int32_t surfaceFormat, uint32_t count) {
    gpu::Device* device = DX11State().mpDevice;
    if (!device || count <= 1) return true;
    const gpu::Format format = SurfaceDeviceFormat(surfaceFormat, eFormatColumn_Resource);
    uint32_t levels = 0;
    return format != gpu::Format::UNKNOWN &&
           device->CheckMultisampleQualityLevels(format, count, &levels) == gpu::Result::Ok && levels > 0;
}

// Serves both first creation and later resets. With device, swap chain and context present, the
// window argument is ignored and the call ends after a resize. Otherwise the missing parts are
// made, and the return value tells whether all of them exist.
bool GFXPlatformContext_DX11::Initialize(gpu::WindowHandle* window) {
    DX11DeviceState& st = DX11State();
    if (!st.mpInstance) {
        // Graphics start-up: the state-block tables and the resource lists
        // come first (each is made once).
        K7RenderStateBlock::InitializeFieldTable();
        K7SamplerStateBlock::InitializeFieldTable();
        K7RenderResourceManager::Create();
        K7GFXResourceManager::Initialize();
    }
    // Cleared before the work starts, not after it, so that a request raised while this runs is
    // still there for the next CheckDeviceReset.
    st.mbResetRequested = false;
    ResetBoundTargets();
    PropertySet* prefs = EnginePreferences::Get();
    if (prefs) {
        // The flag records that the player has a size of their own. It is set on a successful read
        // and not cleared when a later read finds nothing; WindowedSize and UpdateWindowPlacement
        // choose by it between this size and the window's.
        if (ReadPreference(prefs, "Window Size", &st.mWindowSize)) st.mbWindowSizeRead = true;
        ReadPreference(prefs, "Fullscreen Size", &st.mFullscreenSize);
        ReadPreference(prefs, "Windowed", &st.mbWindowed);
    }
    const Vector2 wanted =
        st.mbWindowed ? WindowedSize(st, st.mpDevice ? st.mpWindow : window) : st.mFullscreenSize;
    const int32_t width = int32_t(wanted.x), height = int32_t(wanted.y);
    // A device made on its own (CreateDevice alone) has no swap chain and no
    // context yet: they are made below, so that success always leaves a
    // context to draw with.
    if (st.mpDevice && st.SwapChain() && st.mpInstance) {
        ResizeBackBuffer(width, height);
        return true;
    }
    // The creation steps below take no arguments. They read the window and the size from the
    // state, so these must be stored before the chain starts.
    st.mpWindow = window;
    st.mBackBufferWidth = width;
    st.mBackBufferHeight = height;
    // Stops at the first step that fails. CreateSwapChain makes the context itself when it builds
    // a new chain, so the last call usually finds it done; it matters when the swap chain already
    // existed and CreateSwapChain returned early.
    const bool ok = InitFormatTables() && CreateDevice() && CreateSwapChain() && CreateContext();
    // A swap chain on a window asked for no size took the window's.
    const int32_t madeWidth = ok ? st.mBackBufferWidth : width;
    const int32_t madeHeight = ok ? st.mBackBufferHeight : height;
    if (ok) {
        RenderDevice::SetBackBufferSize(madeWidth, madeHeight, 0.0f);
        st.mViewport = GFXViewport{};
    }
    // Registration also happens after a failed creation, so these callbacks must cope with there
    // being no device.
    if (prefs) {
        AddPreferenceCallback(prefs, "FX Brush Quality", &GFXPlatformContext_DX11::OnFXBrushQualityChanged);
        AddPreferenceCallback(prefs, "Background Color", &RenderDevice::SetBackgroundColor);
        AddPreferenceCallback(prefs, "Texture Quality", &RenderDevice::SetTextureQuality);
        prefs->CallAllCallbacks(nullptr);
    }
    // Repeats the size after the callbacks have run. When creation failed this is the first call,
    // and it passes the size that was asked for.
    RenderDevice::SetBackBufferSize(madeWidth, madeHeight, 0.0f);
    return ok;
}

// An existing device is kept as it is, which is why a reset through Initialize cannot replace a
// lost one. A failure to create ends the process in FailDevice, so this function has no false
// result.
bool GFXPlatformContext_DX11::CreateDevice() {
    DX11DeviceState& st = DX11State();
    if (st.mpDevice) return true;
    gpu::SetLogHandler(&ForwardGpuLog, nullptr);
    static const gpu::FeatureLevel kLevels[] = {gpu::FeatureLevel::Level11_1, gpu::FeatureLevel::Level11_0};
    gpu::DeviceParams params;
    params.flags = gpu::DeviceFlag::BgraSupport;
    params.featureLevels = kLevels;
    params.featureLevelCount = 2;
    params.window = st.mpWindow;
    gpu::Device* device = nullptr;
    gpu::Context* context = nullptr;
    gpu::FeatureLevel level = gpu::FeatureLevel::Level11_0;
    // A creator set through SetDeviceCreator replaces the GPU layer's own; it must fill the same
    // outputs.
    const DeviceCreator create = st.mCreator ? st.mCreator : &gpu::CreateDevice;
    gpu::Result r = create(params, &device, &level, &context);
    // A result that reports success without a device counts as a failure too, and is then shown as
    // the general Fail text. Whatever part was handed back is released first.
    if (gpu::Failed(r) || !device) {
        if (context) context->Release();
        if (device) device->Release();
        FailDevice(gpu::Failed(r) ? r : gpu::Result::Fail);
    }
    SafeRelease(st.mpContext);
    SafeRelease(st.mpDevice);
    st.mpDevice = device;
    st.mpContext = context;
    st.mFeatureLevel = level;

    gpu::AdapterDesc adapter;
    device->GetAdapterDesc(&adapter);
    // Vendor ids other than the three listed give class 0. Class 5 also matters below, where it
    // leads to the lowest fallback class whatever the memory size.
    st.mVendorClass = adapter.vendorId == 0x1002   ? 1
                      : adapter.vendorId == 0x10DE ? 2
                      : adapter.vendorId == 0x8086 ? 5
                                                   : 0;
    // The vendor comes first from the adapter's id; the description may name
    // it when the id does not (a GL driver reports no PCI id).
    GraphicsTier::SetVendor(st.mVendorClass);
    int32_t gpuClass = st.mClassifier ? st.mClassifier(adapter.description) : 0;
    // Fallback for adapters the classifier does not know, tested from weakest to strongest. The
    // limits are 1 GiB and 2 GiB of dedicated memory. A hardware adapter outside vendor class 5
    // with 1.5 GiB passes the first test and gets 58; with 4 GiB it gets 64 on feature level 11_1
    // but 58 on level 11_0.
    if (gpuClass == 0) {
        if ((adapter.flags & gpu::AdapterFlag::Software) || st.mVendorClass == 5 ||
            adapter.dedicatedVideoMemory < 0x40000000ull)
            gpuClass = 57;
        else if (level <= gpu::FeatureLevel::Level11_0 || adapter.dedicatedVideoMemory < 0x80000000ull)
            gpuClass = 58;
        else
            gpuClass = 64;
    }
    st.mGpuClass = gpuClass;
    // The tier the scripts read (PlatformGetGPUQuality) holds the class the
    // device settled on, the fallback's included.
    GraphicsTier::SetDeviceClass(gpuClass);
    GetEngineServices().mpGetAdapterDesc = &AdapterOfDevice;
    // Paired with the null passed in ReleaseDevice, so the media engine does not keep using a
    // device that has gone.
    HLSPlayer_MediaEngine::SetDevice(device);
    return true;
}

// Makes the chain, then wraps its first buffer in engine textures. It needs the device from
// CreateDevice. A chain that already exists counts as success and nothing is touched.
bool GFXPlatformContext_DX11::CreateSwapChain() {
    DX11DeviceState& st = DX11State();
    os::ScopedLock lock(st.mDeviceLock);
    if (st.SwapChain()) return true;
    K7RenderResource::DestroyAndClear(st.mpBackBuffer);
    K7RenderResource::DestroyAndClear(st.mpDepthStencil);
    if (!CreateSwapChainForWindow()) return false;
    gpu::Texture* buffer = nullptr;
    if (gpu::Failed(st.SwapChain()->GetBuffer(0, &buffer))) {
        RenderLog("the swap chain has no back buffer");
        return false;
    }
    // The context has to exist before the back buffer textures are made. On failure the buffer
    // reference is given back here, since the release at the end is not reached.
    if (!st.mpInstance && !CreateContext()) {
        buffer->Release();
        return false;
    }
    // Asked for no size (the preferences are not read yet at graphics
    // start-up), a swap chain on a window takes the window's client size:
    // the back buffer is what its buffers are, not 0 x 0.
    if (st.mpWindow && (st.mBackBufferWidth <= 0 || st.mBackBufferHeight <= 0)) {
        st.mBackBufferWidth = int32_t(buffer->GetDesc().width);
        st.mBackBufferHeight = int32_t(buffer->GetDesc().height);
    }
    MakeBackBufferTextures(st, buffer);
    for (uint32_t bit : {2u, 1u, 0u, 5u, 6u, 8u, 9u, 17u, 18u, 19u, 20u, 7u})
        RenderDevice::SetDeviceFlag(bit);
    // Drops the reference GetBuffer returned. Left in place, it would make a later ResizeBuffers
    // fail, because the chain cannot replace buffers that are still referred to.
    buffer->Release();
    return true;
}

bool GFXPlatformContext_DX11::CreateSwapChainForWindow() {
    DX11DeviceState& st = DX11State();
    gpu::SwapChainDesc desc;
    // Negative sizes become 0 before the cast; otherwise -1 would turn into a width of over four
    // thousand million. A size of 0 lets the chain take the window's.
    desc.width = uint32_t(st.mBackBufferWidth > 0 ? st.mBackBufferWidth : 0);
    desc.height = uint32_t(st.mBackBufferHeight > 0 ? st.mBackBufferHeight : 0);
    desc.format = st.mBackBufferFormat;
    desc.stereo = false;
    // One sample per pixel: the back buffer itself is not multisampled.
    desc.sampleDesc = gpu::SampleDesc{1, 0};
    desc.bufferUsage = gpu::BufferUsage::RenderTargetOutput;
    desc.bufferCount = 2;
    desc.scaling = gpu::Scaling::Stretch;
    desc.swapEffect = gpu::SwapEffect::Discard;
    desc.alphaMode = gpu::AlphaMode::Ignore;
    desc.flags = 0;
    gpu::SwapChain* chain = nullptr;
    gpu::Result r = st.mpDevice->CreateSwapChain(st.mpWindow, desc, &chain);
    if (gpu::Failed(r) || !chain) {
        RenderLog("the swap chain could not be created: %s", gpu::ResultText(r));
        return false;
    }
    (IsWindows10OrLater() ? st.mpSwapChain10 : st.mpSwapChainLegacy) = chain;
    gpu::AdapterDesc adapter;
    st.mpDevice->GetAdapterDesc(&adapter);
    // snprintf cuts a description that is too long and still ends it with a zero, so
    // GetAdapterName returns a proper string.
    std::snprintf(st.mAdapterName, sizeof st.mAdapterName, "%s", adapter.description);
    return true;
}

// Brings the swap chain to a new size, in three stages: decide under the device lock, acquire the
// render device without it, then take the lock again for the work. When the size is unchanged the
// buffers stay, but the render device is still told the size.
void GFXPlatformContext_DX11::ResizeBackBuffer(int32_t width, int32_t height) {
    DX11DeviceState& st = DX11State();
    // No size on a window: the window's client size, as at creation.
    if ((width <= 0 || height <= 0) && st.mpWindow) {
        gpu::WindowPlacement placement;
        if (gpu::GetWindowPlacement(st.mpWindow, &placement)) {
            width = placement.client.right - placement.client.left;
            height = placement.client.bottom - placement.client.top;
        }
    }
    bool resize;
    {
        os::ScopedLock lock(st.mDeviceLock);
        resize = st.SwapChain() && (width != st.mBackBufferWidth || height != st.mBackBufferHeight);
    }
    // Taken before the device lock: the frames it drains present under that lock.
    if (resize) RenderThread::AcquireDevice();
    os::ScopedLock lock(st.mDeviceLock);
    // Read again because the lock was let go in between; the chain may have been released
    // meanwhile.
    gpu::SwapChain* chain = st.SwapChain();
    if (resize && chain) {
        // Unbinds everything from the device context, the back buffer's views included. The
        // context object's record of what is bound is now wrong and has to be wiped with it, or
        // later draws would skip setting state they believe is still in place.
        st.mpContext->ClearState();
        if (st.mpInstance) {
            // Fills the remembered render state with a pattern that real settings are not expected
            // to match, so the next state is applied in full.
            std::memset(st.mpInstance->mLastRenderState.mData, 0xFF,
                        sizeof st.mpInstance->mLastRenderState.mData);
            st.mpInstance->mTopology = gpu::PrimitiveTopology::Undefined;
            st.mpInstance->mpVertexState = nullptr;
            st.mpInstance->mpProgram = nullptr;
            st.mpInstance->mpComputeProgram = nullptr;
            for (gpu::Shader*& s : st.mpInstance->mpBoundShaders)
                s = nullptr;
            st.mpInstance->mbScissorSet = false;
        }
        // The held target views count on the old buffers, which cannot be
        // replaced while anything but the swap chain refers to them.
        ResetBoundTargets();
        st.mTargetStack.Clear();
        // Both wrappers go before ResizeBuffers, as the back buffer texture refers to the old
        // buffer and the depth surface has the old size.
        DeleteTexture(st.mpBackBuffer);
        DeleteTexture(st.mpDepthStencil);
        // A buffer count of 0 and the format UNKNOWN keep the chain's present count and format, so
        // only the size changes.
        gpu::Result r = chain->ResizeBuffers(0, uint32_t(width > 0 ? width : 0),
                                             uint32_t(height > 0 ? height : 0), gpu::Format::UNKNOWN, 0);
        if (gpu::Failed(r)) RenderLog("the back buffer could not be resized: %s", gpu::ResultText(r));
        gpu::Texture* buffer = nullptr;
        // The buffer is fetched even after a failed resize, so that there are textures to draw to
        // again: the chain still has its old buffers then.
        if (gpu::Succeeded(chain->GetBuffer(0, &buffer))) {
            st.mBackBufferWidth = width;
            st.mBackBufferHeight = height;
            MakeBackBufferTextures(st, buffer);
            buffer->Release();
        }
    }
    // Tied to the same flag as the acquire above, so the two stay paired even when the chain was
    // gone and no work was done.
    if (resize) RenderThread::ReleaseDevice();
    st.mBackBufferWidth = width;
    st.mBackBufferHeight = height;
    RenderDevice::SetBackBufferSize(width, height, 0.0f);
}

// Moves and sizes the window but leaves the swap chain alone; a different back buffer size is
// passed on as a reset request. Both callers hold the device lock. Returns false without changing
// anything when there is no window or its placement or display cannot be read.
bool GFXPlatformContext_DX11::UpdateWindowPlacement(bool windowed) {
    DX11DeviceState& st = DX11State();
    gpu::WindowPlacement now;
    if (!st.mpWindow || !gpu::GetWindowPlacement(st.mpWindow, &now)) return false;
    int32_t w, h;
    if (!windowed) {
        w = int32_t(st.mFullscreenSize.x);
        h = int32_t(st.mFullscreenSize.y);
        gpu::Rect desktop;
        if (!gpu::GetWindowDisplayBounds(st.mpWindow, &desktop)) return false;
        // The saved placement doubles as the mark of fullscreen: a client width other than 0 means
        // the window is covering the display. It is stored after the display bounds were read, so
        // a failure there does not leave the mark behind.
        st.mSavedPlacement = now;
        gpu::SetWindowFrame(st.mpWindow, false, false);
        gpu::MoveWindowTo(st.mpWindow, desktop.left, desktop.top);
        // The window covers the whole display, whatever the "Fullscreen Size" is. With a size of
        // 1280 x 720 on a 1920 x 1080 display the back buffer is the smaller one, and the chain's
        // Stretch scaling fills the window.
        gpu::SetWindowOuterSize(st.mpWindow, desktop.right - desktop.left, desktop.bottom - desktop.top);
        st.mbWindowed = false;
    } else {
        const gpu::WindowPlacement& saved = st.mSavedPlacement;
        // Without a "Window Size" of the player's the window comes back at
        // the size it had, not at a default.
        w = st.mbWindowSizeRead ? int32_t(st.mWindowSize.x) : saved.client.right - saved.client.left;
        h = st.mbWindowSizeRead ? int32_t(st.mWindowSize.y) : saved.client.bottom - saved.client.top;
        gpu::SetWindowFrame(st.mpWindow, saved.bordered, saved.resizable);
        gpu::MoveWindowTo(st.mpWindow, saved.window.left, saved.window.top);
        // The frame's thickness is the outer size minus the client size. A saved window 816 wide
        // with a client width of 800 has 16 of frame, so a wanted client width of 1024 needs an
        // outer width of 1040.
        int32_t outerW =
            (saved.window.right - saved.window.left) - (saved.client.right - saved.client.left) + w;
        int32_t outerH =
            (saved.window.bottom - saved.window.top) - (saved.client.bottom - saved.client.top) + h;
        // The window system may adjust a size; a few corrections reach the client size asked for.
        for (int attempt = 0; attempt < 4; ++attempt) {
            gpu::SetWindowOuterSize(st.mpWindow, outerW, outerH);
            gpu::WindowPlacement p;
            if (!gpu::GetWindowPlacement(st.mpWindow, &p)) break;
            const int32_t cw = p.client.right - p.client.left, ch = p.client.bottom - p.client.top;
            if (cw == w && ch == h) break;
            // Adds the remaining error to the outer size. If 1040 gave a client width of 1020
            // instead of 1024, the next attempt asks for 1044. After four attempts the size
            // reached is accepted.
            outerW += w - cw;
            outerH += h - ch;
        }
        // Must come after the last use of the saved values: the local name is a reference to this
        // member, so clearing it earlier would zero the sizes and positions above. It also ends
        // the fullscreen mark.
        st.mSavedPlacement = gpu::WindowPlacement{};
        st.mbWindowed = true;
    }
    if (w != st.mBackBufferWidth || h != st.mBackBufferHeight) st.mbResetRequested = true;
    return true;
}

// Returns false when there is no saved placement, that is, when the window did not go fullscreen
// through EnterFullscreen.
bool GFXPlatformContext_DX11::RestoreWindowed() {
    DX11DeviceState& st = DX11State();
    os::ScopedLock lock(st.mDeviceLock);
    const gpu::Rect& c = st.mSavedPlacement.client;
    if (c.right - c.left == 0) return false;
    return UpdateWindowPlacement(true);
}

bool GFXPlatformContext_DX11::EnterFullscreen() {
    DX11DeviceState& st = DX11State();
    os::ScopedLock lock(st.mDeviceLock);
    const gpu::Rect& c = st.mSavedPlacement.client;
    // Already fullscreen counts as success. Going on would save the fullscreen placement over the
    // windowed one, and the way back would be lost.
    if (c.right - c.left != 0) return true;
    return UpdateWindowPlacement(false);
}

void GFXPlatformContext_DX11::Present() {
    DX11DeviceState& st = DX11State();
    os::ScopedLock lock(st.mDeviceLock);
    gpu::SwapChain* chain = st.SwapChain();
    if (!chain) return;
    // A removed or reset device is just noted here; CheckDeviceReset acts on it later, outside
    // this lock. Other failures are not reported.
    gpu::Result r = chain->Present(st.mPresentInterval, 0);
    if (r == gpu::Result::DeviceRemoved || r == gpu::Result::DeviceReset) st.mbResetRequested = true;
}

void GFXPlatformContext_DX11::CheckDeviceReset() {
    DX11DeviceState& st = DX11State();
    // The display settings' reset request (an aspect-lock change) waits in
    // the render device's flag until the back end takes it here.
    if (RenderDevice::TakeDisplayChanged()) st.mbResetRequested = true;
    // Without a request this costs no more than reading two flags, so it can be called often.
    if (!st.mbResetRequested) return;
    // Re-initialising keeps the device: a device that is gone cannot come back that way.
    if (st.mpDevice && gpu::Failed(st.mpDevice->GetDeviceRemovedReason())) {
        // The request flag stays set on this path, so a further call would come here again;
        // mbLossReported keeps the log to one line.
        if (!st.mbLossReported) {
            st.mbLossReported = true;
            RenderLog("the graphics device was lost: %s",
                      gpu::ResultText(st.mpDevice->GetDeviceRemovedReason()));
        }
        FatalError();
        return;
    }
    // Initialize resizes buffers that frames in flight may be drawing to, so the render device is
    // held around it. Initialize clears the request itself.
    RenderThread::AcquireDevice();
    Initialize(st.mpWindow);
    RenderThread::ReleaseDevice();
}

// Adds sizes to what the array already holds and skips repeats. An output lists one size several
// times, for instance once per refresh rate, and these collapse to a single entry.
void GFXPlatformContext_DX11::AppendDisplayModes(DCArray<Vector2>& modes, const gpu::ModeDesc* list,
                                                 uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        const Vector2 mode(float(list[i].width), float(list[i].height));
        bool seen = false;
        for (const Vector2& m : modes) {
            const float dx = m.x - mode.x, dy = m.y - mode.y;
            // Sizes are whole numbers, so two different ones have a squared distance of at least
            // 1; the small limit accepts equal sizes alone.
            if (dx * dx + dy * dy < 1e-6f) {
                seen = true;
                break;
            }
        }
        if (seen) continue;
        if (modes.GetSize() == modes.GetCapacity()) {
            const int32_t grow = modes.GetCapacity() > 10 ? modes.GetCapacity() : 10;
            // If the array cannot grow, the modes added so far stay and the rest are left out.
            if (!modes.Resize(grow)) return;
        }
        modes.PushBack(mode);
    }
}

// Asks the output that shows the window first, then the device's first output. With neither, the
// list gets a single entry: the swap chain's size, or the stored back buffer size if that cannot
// be read.
void GFXPlatformContext_DX11::EnumerateDisplayModes(DCArray<Vector2>& modes) {
    DX11DeviceState& st = DX11State();
    os::ScopedLock lock(st.mDeviceLock);
    gpu::SwapChain* chain = st.SwapChain();
    gpu::Output* output = nullptr;
    if ((!chain || gpu::Failed(chain->GetContainingOutput(&output)) || !output) && st.mpDevice) {
        output = nullptr;
        if (gpu::Failed(st.mpDevice->EnumOutputs(0, &output))) output = nullptr;
    }
    if (!output) {
        gpu::ModeDesc current;
        current.width = uint32_t(st.mBackBufferWidth);
        current.height = uint32_t(st.mBackBufferHeight);
        if (chain) {
            gpu::SwapChainDesc desc;
            if (gpu::Succeeded(chain->GetDesc(&desc))) {
                current.width = desc.width;
                current.height = desc.height;
            }
        }
        AppendDisplayModes(modes, &current, 1);
        return;
    }
    std::vector<gpu::ModeDesc> list;
    // The first call asks for the count, the second fills the list. Modes can be added between the
    // two, which gives MoreData; the pair is then repeated, at most eight times.
    for (int pass = 0; pass < 8; ++pass) {
        uint32_t count = 0;
        if (gpu::Failed(output->GetDisplayModeList(gpu::Format::B8G8R8A8_UNORM, 0, &count, nullptr))) break;
        list.assign(count, gpu::ModeDesc{});
        gpu::Result r = output->GetDisplayModeList(gpu::Format::B8G8R8A8_UNORM, 0, &count, list.data());
        if (r == gpu::Result::MoreData) continue;
        // The second call may write fewer modes than were announced, so the list is cut to the
        // count it returned. After a failure it is emptied.
        list.resize(gpu::Succeeded(r) ? count : 0);
        break;
    }
    output->Release();
    AppendDisplayModes(modes, list.data(), uint32_t(list.size()));
}

// Makes the one context object and fills in what the adapter offers. It needs a device but no swap
// chain, and a second call returns true without making another. The object is built through a
// local pointer and stored in the state at the end, so a half-filled one is not visible there.
bool GFXPlatformContext_DX11::CreateContext() {
    DX11DeviceState& st = DX11State();
    if (st.mpInstance) return true;
    if (!st.mpDevice) return false;
    auto* c = new GFXPlatformContext_DX11;
    c->mpDeviceContext = st.mpContext;
    const gpu::DeviceOptions options = st.mpDevice->GetOptions();
    // Binding parts of a constant buffer needs all three options together; if one is missing the
    // opposite capability is set, so exactly one of the two bits is chosen here.
    if (options.constantBufferOffsetting && options.constantBufferPartialUpdate &&
        options.mapNoOverwriteOnDynamicConstantBuffer)
        c->mCapabilities |= 1u << GFXPlatform::eCap_ConstantBufferRanges;
    else
        c->mCapabilities |= 1u << GFXPlatform::eCap_NoConstantBufferRanges;
    for (uint32_t bit : {0u, 3u, 4u, 6u, 7u, 10u, 13u, 14u})
        c->mCapabilities |= 1u << bit;
    // Creation on any thread is what the GPU layer offers when it says so.
    if (options.multithreadedCreation) c->mCapabilities |= 1u << GFXPlatform::eCap_AnyThreadBuffers;
    c->mRenderJobWorkerCount = 8;

    gpu::AdapterDesc adapter;
    st.mpDevice->GetAdapterDesc(&adapter);
    const uint64_t vram = adapter.dedicatedVideoMemory;
    // Half a GiB is kept back, then the budget is held between 3 and 4 GiB. An adapter with 4 GiB
    // gets 3.5, one with 8 gets 4, and one with 2 gets 3, more than it has. The comparison
    // prevents the unsigned subtraction from wrapping on adapters of 512 MiB or less.
    uint64_t budget = vram > 512 * kMiB ? vram - 512 * kMiB : 0;
    if (budget < 3 * kGiB) budget = 3 * kGiB;
    if (budget > 4 * kGiB) budget = 4 * kGiB;
    c->mMemoryStats.mBudget = budget;
    c->mDedicatedVideoMemory = vram;
    // Device id in the upper 16 bits, revision in the lower: id 0x1234 with revision 0xA1 gives
    // 0x123400A1. The mask keeps a larger revision out of the id.
    c->mDeviceWord = (adapter.deviceId << 16) | (adapter.revision & 0xFFFF);
    std::snprintf(c->mAdapterName, sizeof c->mAdapterName, "%s", adapter.description);
    // These limits are decimal, unlike the GiB figures above. An adapter with 4 GiB has 4294967296
    // bytes and falls in class 3; one with 6 GiB has 6442450944 and reaches class 4.
    c->mGpuMemoryClass = vram >= 6000000000ull   ? 4
                         : vram >= 3000000000ull ? 3
                         : vram >= 2000000000ull ? 2
                                                 : 1;

    bool queriesMissing = false;
    for (FenceSlot& slot : c->mFences) {
        gpu::QueryDesc qd;
        qd.type = gpu::QueryType::Event;
        // A failed query leaves its slot null, and code that polls the slots must expect that. It
        // is acceptable as long as the frame fence below exists; without both, frames could not be
        // tracked and the process ends.
        if (gpu::Failed(st.mpDevice->CreateQuery(qd, &slot.mpQuery))) {
            slot.mpQuery = nullptr;
            queriesMissing = true;
        }
        slot.mFrame = 0;
    }
    if (gpu::Failed(st.mpDevice->CreateFence(0, &c->mpFrameFence))) c->mpFrameFence = nullptr;
    if (queriesMissing) {
        if (!c->mpFrameFence) {
            delete c;
            FailDevice(gpu::Result::Fail);
        }
        RenderLog(
            "a frame-fence query could not be created; the frames it closes are tracked through the fence");
    }
    st.mpInstance = c;
    RenderMemory::SetProvider(&gMemoryProvider);
    return true;
}

void GFXPlatformContext_DX11::DestroyContext() {
    DX11DeviceState& st = DX11State();
    GFXPlatformContext_DX11* c = st.mpInstance;
    if (!c) return;
    // Waits for the GPU to finish its frames before anything they use is released. The memory
    // provider goes next, so the object cache no longer asks pools that are being shut down.
    c->PollFrameFences(eFence_WaitAll, true);
    RenderMemory::SetProvider(nullptr);
    // The pooled and released buffers go while their device is there.
    K7GFXResourceManager::Shutdown();
    // ReleaseDevice releases the caches again through mpInstance, so ReleaseCaches has to stand
    // being called twice. The instance pointer is cleared after ReleaseDevice for the same reason:
    // that function still needs it.
    c->ReleaseCaches();
    ReleaseDevice();
    st.mpInstance = nullptr;
    delete c;
}

// Can run with or without a context object, and a second call finds null pointers and skips them.
// Views and textures go first, then the swap chains, then the context and the device.
void GFXPlatformContext_DX11::ReleaseDevice() {
    DX11DeviceState& st = DX11State();
    os::ScopedLock lock(st.mDeviceLock);
    ResetBoundTargets();
    st.mTargetStack.Clear();
    DeleteTexture(st.mpBackBuffer);
    DeleteTexture(st.mpDepthStencil);
    SafeRelease(st.mpSwapChain10);
    SafeRelease(st.mpSwapChainLegacy);
    if (st.mpContext) {
        // Direct3D 11 puts off destroying objects that are still bound. Clearing the state drops
        // those bindings and the flush lets the pending destruction happen while the device is
        // still there.
        st.mpContext->ClearState();
        st.mpContext->Flush();
    }
    if (st.mpInstance) {
        st.mpInstance->ReleaseCaches();
        // The context object holds the same pointer that is released below, so it is cleared to
        // keep it from dangling.
        st.mpInstance->mpDeviceContext = nullptr;
    }
    // Movie textures are made on this device: none are made after it went.
    HLSPlayer_MediaEngine::SetDevice(nullptr);
    // Objects still held elsewhere (resources left in the object cache) must
    // not keep the graphics system in use past the window system's end.
    if (st.mpDevice) st.mpDevice->Retire();
    SafeRelease(st.mpContext);
    SafeRelease(st.mpDevice);
    st.mpWindow = nullptr;
    // Removed after the device has gone, so messages from its release still reach the log.
    // CreateDevice installs the handler again.
    gpu::SetLogHandler(nullptr, nullptr);
}

void GFXPlatformContext_DX11::ResetBoundTargets() {
    DX11DeviceState& st = DX11State();
    // The description is reset together with the views it describes; if it kept its old value, a
    // later request for the same targets could look already fulfilled while nothing is bound.
    st.mBoundSet = RenderTargetSetDesc{};
    SafeRelease(st.mpBoundDepth);
    for (gpu::RenderTargetView*& v : st.mpBoundColor)
        SafeRelease(v);
}

// Counterpart of OnDeviceReleased. Without a device both do nothing, so the render device can be
// acquired before one is made. A failed binding is logged and not passed on to the caller.
void GFXPlatformContext_DX11::OnDeviceAcquired() {
    if (gpu::Device* d = DX11State().mpDevice) {
        gpu::Result r = d->BindToCurrentThread();
        if (gpu::Failed(r)) RenderLog("the device could not be bound to this thread: %s", gpu::ResultText(r));
    }
}

void GFXPlatformContext_DX11::OnDeviceReleased() {
    if (gpu::Device* d = DX11State().mpDevice) d->UnbindFromCurrentThread();
}
