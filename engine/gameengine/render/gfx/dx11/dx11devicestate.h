// The Direct3D-shaped back end's process-wide state: the device and its
// context, the swap chain and its two textures, the display settings, the
// surface-format table and the render-target state. Shared by the back end's
// files only.
#pragma once

#include <cstdint>
#include <vector>

#include "gameengine/app/graphics/graphicstier.h"
#include "gameengine/core/math/vector.h"
#include "gameengine/render/gfx/dx11/gfxplatformcontext_dx11.h"
#include "gameengine/render/gfx/renderdevice.h"
#include "gameengine/render/gfx/rendertargetset.h"
#include "platform/gpu/device.h"
#include "platform/gpu/window.h"
#include "platform/os/sync.h"

class K7Texture;

// The six device formats of a surface format.
enum SurfaceFormatColumn : uint32_t {
    eFormatColumn_Resource = 0,
    eFormatColumn_ShaderView = 1,
    eFormatColumn_TargetView = 2,
    eFormatColumn_SRGBShaderView = 3,
    eFormatColumn_SRGBTargetView = 4,
    eFormatColumn_Alternate = 5,
    eFormatColumnCount = 6,
};

struct DX11DeviceState {
    os::CriticalSection mDeviceLock{4000};
    gpu::Device* mpDevice = nullptr;
    gpu::Context* mpContext = nullptr;
    gpu::FeatureLevel mFeatureLevel = gpu::FeatureLevel::Level11_0;
    int32_t mVendorClass = 0;
    int32_t mGpuClass = 58;
    // The swap chain lives in the slot IsWindows10OrLater picks.
    gpu::SwapChain* mpSwapChain10 = nullptr;
    gpu::SwapChain* mpSwapChainLegacy = nullptr;
    K7Texture* mpBackBuffer = nullptr;
    K7Texture* mpDepthStencil = nullptr;
    int32_t mBackBufferWidth = 1920;
    int32_t mBackBufferHeight = 1080;
    gpu::Format mBackBufferFormat = gpu::Format::R8G8B8A8_UNORM;
    uint32_t mPresentInterval = 1;
    gpu::WindowHandle* mpWindow = nullptr;
    Vector2 mWindowSize{800.0f, 450.0f};
    bool mbWindowSizeRead = false;  // the preferences held "Window Size"
    Vector2 mFullscreenSize{0.0f, 0.0f};
    bool mbWindowed = false;
    // The windowed placement saved on entering full screen; all zero while windowed.
    gpu::WindowPlacement mSavedPlacement;
    bool mbResetRequested = false;
    bool mbLossReported = false;
    int32_t mFXBrushQuality = 0;
    char mAdapterName[256] = {};

    gpu::Format mFormatTable[145][eFormatColumnCount] = {};

    // Render-target state.
    RenderTargetSetDesc mBoundSet;
    gpu::RenderTargetView* mpBoundColor[RenderTargetSetDesc::kColorSlots] = {};
    gpu::DepthStencilView* mpBoundDepth = nullptr;
    GFXViewport mViewport;
    bool mbBackBufferBound = false;
    bool mbRenderingBegun = false;
    DCArray<RenderDevice::RenderTargetStackEntry> mTargetStack;

    GFXPlatformContext_DX11* mpInstance = nullptr;
    GFXPlatformContext_DX11::DeviceCreator mCreator = nullptr;
    GFXPlatformContext_DX11::GpuClassifier mClassifier = &ClassifyGpuFromDescription;
    GFXPlatformContext_DX11::AnisotropyQuery mAnisotropy = nullptr;

    gpu::SwapChain* SwapChain() const {
        return GFXPlatformContext_DX11::IsWindows10OrLater() ? mpSwapChain10 : mpSwapChainLegacy;
    }
};

DX11DeviceState& DX11State();

// The device format of a surface format's column; UNKNOWN outside the table.
gpu::Format SurfaceDeviceFormat(int32_t surfaceFormat, SurfaceFormatColumn column);
// The surface format of a device format met on an existing texture; -1 when none.
int32_t SurfaceFormatFromDevice(gpu::Format format);
