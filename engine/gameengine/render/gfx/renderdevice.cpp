// RenderDevice: the output geometry and device-wide render values.
#include "gameengine/render/gfx/renderdevice.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <iterator>

#include "gameengine/core/math/vector.h"
#include "gameengine/meta/system/containers/dcarrayimpl.h"
#include "gameengine/meta/system/types/metamath.h"
#include "gameengine/render/gfx/dx11/gfxplatformcontext_dx11.h"
#include "gameengine/render/gfx/renderconfig.h"
#include "gameengine/resource/tree/objcachemgr.h"
#include "gameengine/scene/world/cameras/camera.h"

namespace {

// Keeps the output geometry and device-wide values in one record that the RenderDevice methods
// share. SetBackBufferSize feeds it: it derives the letterboxed game viewport, hands that to the
// cameras, and later calls compute offsets, insets and aspect from the stored sizes. Changing the
// aspect lock does not recompute the viewport; it raises a reset request, and the new shape
// appears at the next SetBackBufferSize. Flags and the pending request are atomic, the other
// fields are plain.
struct RenderDeviceValues {
    int32_t mBackBufferWidth = 0, mBackBufferHeight = 0;
    int32_t mViewportWidth = 0, mViewportHeight = 0;
    RenderDevice::DeviceInfo mDeviceInfo;
    bool mbAspectLock = false;
    float mLockedAspect = 0.0f;
    float mAppliedAspect = 16.0f / 9.0f;
    std::atomic<uint32_t> mFlags{0};
    Color mBackground;
    int32_t mTextureQuality = 0;
    MetaClassDescription* mpTextureDescription = nullptr;
    RenderDevice::DisplayChangedHook mDisplayChanged = nullptr;
    std::atomic<bool> mbDisplayChangedPending{false};
    bool mbCentred = true;
};

// Built on first use, so a call made during static initialisation still finds a constructed
// record.
RenderDeviceValues& Values() {
    static RenderDeviceValues v;
    return v;
}

// A request goes either to the hook or into the flag: while a hook is set, TakeDisplayChanged sees
// nothing new.
void RaiseDisplayChanged() {
    RenderDeviceValues& v = Values();
    if (v.mDisplayChanged)
        v.mDisplayChanged();
    else
        v.mbDisplayChangedPending.store(true, std::memory_order_relaxed);
}

int32_t EvenDown(int32_t n) { return n - (n & 1); }

}  // namespace

void RenderDevice::SetBackBufferSize(int32_t width, int32_t height, float aspect) {
    RenderDeviceValues& v = Values();
    // Recorded even while the lock is off, because SetLockedAspect compares against it to decide
    // whether a reset is needed.
    v.mAppliedAspect = v.mLockedAspect;
    v.mBackBufferWidth = width;
    v.mBackBufferHeight = height;
    // The first non-zero size is kept as the device resolution; later resizes leave it alone.
    if (v.mDeviceInfo.mResolutionWidth == 0 && v.mDeviceInfo.mResolutionHeight == 0) {
        v.mDeviceInfo.mResolutionWidth = width;
        v.mDeviceInfo.mResolutionHeight = height;
    }
    int32_t w = width, h = height;
    const float locked = v.mLockedAspect;
    // A locked aspect of 0, the starting value, means no letterboxing, which also keeps the
    // division by it below valid.
    if (v.mbAspectLock && locked > 0.0f) {
        // The negated test also catches NaN, which a plain "aspect <= 0" would let through.
        if (!(aspect > 0.0f)) aspect = height != 0 ? float(width) / float(height) : 0.0f;
        // Differences under 0.01 keep the full back buffer, avoiding hairline bars from rounding.
        // Example: 2560x1080 locked to 16:9 has aspect 2.37, so the width becomes 1920 and the
        // height stays 1080.
        if (std::fabs(aspect - locked) >= 0.01f) {
            // Too wide: keep the height; too tall: keep the width.
            if (aspect > locked)
                w = int32_t(float(height) * locked);
            else
                h = int32_t(float(width) / locked);
        }
    }
    v.mViewportWidth = EvenDown(w);
    v.mViewportHeight = EvenDown(h);
    // The cameras' screen mapping and picking work in this game viewport.
    CameraViewport cameras = CameraViewport::Get();
    cameras.mbDeviceExists = width > 0 && height > 0;
    cameras.mWidth = v.mViewportWidth;
    cameras.mHeight = v.mViewportHeight;
    // Reads the stored viewport size, so it has to come after both viewport fields are written.
    GetGameViewportOffset(cameras.mOffsetX, cameras.mOffsetY);
    CameraViewport::Set(cameras);
}

void RenderDevice::GetBackBufferSize(int32_t& width, int32_t& height) {
    width = Values().mBackBufferWidth;
    height = Values().mBackBufferHeight;
}

void RenderDevice::GetGameViewportSize(int32_t& width, int32_t& height) {
    width = Values().mViewportWidth;
    height = Values().mViewportHeight;
}

// Truncates and does not round to even again: a width of 1366 at scale 0.5 gives 683.
void RenderDevice::GetScaledGameViewportSize(int32_t& width, int32_t& height) {
    const float scale = RenderConfig::GetRenderScale();
    width = int32_t(float(Values().mViewportWidth) * scale);
    height = int32_t(float(Values().mViewportHeight) * scale);
}

// For 2560 against 1920 the x offset is 320. With an odd back buffer the halving drops the
// remainder, so 1367 against 1366 gives 0 and the spare column falls on the right.
void RenderDevice::GetGameViewportOffset(int32_t& x, int32_t& y) {
    const RenderDeviceValues& v = Values();
    x = (v.mBackBufferWidth - v.mViewportWidth) / 2;
    y = (v.mBackBufferHeight - v.mViewportHeight) / 2;
}

// Fractions of the back buffer: an offset of 320 in 2560 gives border 0.125 and scale 0.75. A
// zero-sized back buffer yields border 0 and scale 1.
void RenderDevice::GetViewportInsetRect(float& scaleX, float& scaleY, float& borderX, float& borderY) {
    int32_t x = 0, y = 0;
    GetGameViewportOffset(x, y);
    const RenderDeviceValues& v = Values();
    borderX = v.mBackBufferWidth ? float(x) / float(v.mBackBufferWidth) : 0.0f;
    borderY = v.mBackBufferHeight ? float(y) / float(v.mBackBufferHeight) : 0.0f;
    scaleX = 1.0f - 2.0f * borderX;
    scaleY = 1.0f - 2.0f * borderY;
}

float RenderDevice::GetGameViewportAspect() {
    return float(Values().mViewportWidth) / float(Values().mViewportHeight);
}

void RenderDevice::SetAspectLock(bool on) {
    RenderDeviceValues& v = Values();
    if (v.mbAspectLock == on) return;
    v.mbAspectLock = on;
    RaiseDisplayChanged();
}

bool RenderDevice::GetAspectLock() { return Values().mbAspectLock; }

void RenderDevice::SetLockedAspect(float aspect) {
    RenderDeviceValues& v = Values();
    v.mLockedAspect = aspect;
    // Compared with the aspect last applied, not the last one set. Returning to the applied value
    // raises nothing, but does not withdraw a request already pending.
    if (aspect != v.mAppliedAspect) RaiseDisplayChanged();
}

float RenderDevice::GetLockedAspect() { return Values().mLockedAspect; }

void RenderDevice::SetDeviceFlag(uint32_t bit) {
    // Shifting a 32-bit value by 32 or more is undefined, so such bits are ignored. The atomic OR
    // keeps bits other threads set at the same time.
    if (bit < 32) Values().mFlags.fetch_or(1u << bit, std::memory_order_relaxed);
}

void RenderDevice::ClearDeviceFlag(uint32_t bit) {
    if (bit < 32) Values().mFlags.fetch_and(~(1u << bit), std::memory_order_relaxed);
}

bool RenderDevice::HasDeviceFlag(uint32_t bit) { return bit < 32 && (GetDeviceFlags() >> bit) & 1u; }

// The order of the tests matters: kind 4 gives 0 whatever the flags, and flags 15 and 19 together
// outrank 16. With flag 16 alone, kind 3 gets 2 and kind 2 gets 1.
int32_t RenderDevice::GetTierForKind(int32_t kind) {
    if (kind == 4) return 0;
    if (HasDeviceFlag(15) && HasDeviceFlag(19)) return 3;
    if (kind > 2 && HasDeviceFlag(16)) return 2;
    return 1;
}

uint32_t RenderDevice::GetDeviceFlags() { return Values().mFlags.load(std::memory_order_relaxed); }

void RenderDevice::SetViewport(int32_t x, int32_t y, int32_t width, int32_t height, float minDepth,
                               float maxDepth) {
    GFXViewport vp;
    vp.Set(width, height, x, y, minDepth, maxDepth);
    GFXPlatformContext_DX11::SetViewport(vp);
}

// The back end records every viewport it applies, whoever asked for it (the
// back buffer's game viewport, a popped target set): one current viewport.
GFXViewport RenderDevice::GetViewport() { return GFXPlatformContext_DX11::GetViewport(); }

void RenderDevice::SetBackgroundColor(Color color) {
    Color& c = Values().mBackground;
    c.r = color.r;
    c.g = color.g;
    c.b = color.b;
}

Color RenderDevice::GetBackgroundColor() {
    // Works on a copy, so the stored colour stays as authored and repeated reads do not compound
    // the power. A channel of 0.5 reads as about 0.218; alpha is not converted.
    Color c = Values().mBackground;
    if (RenderConfig::IsLinearLighting()) {
        c.r = std::pow(c.r, 2.2f);
        c.g = std::pow(c.g, 2.2f);
        c.b = std::pow(c.b, 2.2f);
    }
    return c;
}

namespace {

// Specified with no engine user named: ClearAll, ClearColor and ClearDepthStencil clear through it.
void ClearBound(bool color, bool depthStencil) {
    GFXPlatformContext_DX11* context = GFXPlatformContext_DX11::GetInstance();
    if (!context) return;
    GFXClearParams clear;
    const Color c = RenderDevice::GetBackgroundColor();
    clear.mColor[0] = c.r;
    clear.mColor[1] = c.g;
    clear.mColor[2] = c.b;
    clear.mColor[3] = c.a;
    clear.mDepth = 1.0f;
    clear.mStencil = 0;
    clear.mbClearColor = color;
    clear.mbClearDepth = clear.mbClearStencil = depthStencil;
    context->ClearTargets(clear);
}

}  // namespace

void RenderDevice::ClearAll() { ClearBound(true, true); }
void RenderDevice::ClearColor() { ClearBound(true, false); }
void RenderDevice::ClearDepthStencil() { ClearBound(false, true); }

void RenderDevice::SetGameViewport() {
    int32_t x = 0, y = 0, w = 0, h = 0;
    GetGameViewportSize(w, h);
    // Uncentred, the viewport keeps its size but starts at the top left corner.
    if (Values().mbCentred) GetGameViewportOffset(x, y);
    SetViewport(x, y, w, h, 0.0f, 1.0f);
}

void RenderDevice::SetFullViewport() {
    int32_t w = 0, h = 0;
    // The two sizes can differ after a resize, since the device resolution stays at the first
    // recorded size.
    if (Values().mbCentred)
        GetBackBufferSize(w, h);
    else
        GetDeviceResolution(w, h);
    SetViewport(0, 0, w, h, 0.0f, 1.0f);
}

void RenderDevice::SetTextureQuality(int32_t quality) {
    RenderDeviceValues& v = Values();
    if (quality == v.mTextureQuality) return;
    v.mTextureQuality = quality;
    // The new quality is already stored here, so it holds even when no texture type is registered;
    // registering one later does not trigger the unload.
    if (!v.mpTextureDescription) return;
    if (ObjCacheMgr* cache = ObjCacheMgr::Get()) cache->UnloadUnusedObjectsOfType(v.mpTextureDescription);
}

int32_t RenderDevice::GetTextureQuality() { return Values().mTextureQuality; }

void RenderDevice::SetTextureDescription(MetaClassDescription* description) {
    Values().mpTextureDescription = description;
}

void RenderDevice::GetDisplayModes(DCArray<Vector2>& modes) {
    GFXPlatformContext_DX11::EnumerateDisplayModes(modes);
}

// The parameters carry the request in and the answer out, so they are written after the search has
// finished. With no modes they stay unchanged. For 1900x1000, 1920x1080 beats 1920x1200: both are
// 20 off in width, but 80 against 200 in height. On a full tie the earlier mode stays.
void RenderDevice::FindClosestResolution(float& width, float& height) {
    DCArray<Vector2> modes;
    GetDisplayModes(modes);
    int32_t best = -1;
    float bestW = 0.0f, bestH = 0.0f;
    for (int32_t i = 0; i < modes.GetSize(); ++i) {
        const float dw = std::fabs(modes[i].x - width), dh = std::fabs(modes[i].y - height);
        if (best < 0 || dw < bestW || (dw == bestW && dh < bestH)) {
            best = i;
            bestW = dw;
            bestH = dh;
        }
    }
    if (best < 0) return;
    width = modes[best].x;
    height = modes[best].y;
}

const char* RenderDevice::GetColorSpaceName(int32_t space) {
    static const char* const kNames[] = {"eRenderColorSpace_Gamma22_Prim709", "eRenderColorSpace_Gamma2084_Prim2020",
                                         "eRenderColorSpace_Gamma10_Prim709"};
    return space >= 0 && space < int32_t(std::size(kNames)) ? kNames[space] : "unknown";
}

const char* RenderDevice::GetHDROutputModeName(int32_t mode) {
    static const char* const kNames[] = {"eRenderHDR_10", "eRenderHDR_10_Linear"};
    return mode >= 0 && mode < int32_t(std::size(kNames)) ? kNames[mode] : "unknown";
}

RenderDevice::DeviceInfo RenderDevice::GetDeviceInfo() { return Values().mDeviceInfo; }

void RenderDevice::GetDeviceResolution(int32_t& width, int32_t& height) {
    const DeviceInfo info = GetDeviceInfo();
    width = info.mResolutionWidth;
    height = info.mResolutionHeight;
}

void RenderDevice::SetDisplayChangedHook(DisplayChangedHook hook) { Values().mDisplayChanged = hook; }

bool RenderDevice::TakeDisplayChanged() {
    // Reads and clears in one atomic step, so a request raised meanwhile is not lost. Several
    // requests before a take count as one.
    return Values().mbDisplayChangedPending.exchange(false, std::memory_order_relaxed);
}

// Takes effect at the next SetGameViewport or SetFullViewport; GetGameViewportOffset goes on
// returning the centred offset.
void RenderDevice::SetViewportCentring(bool centred) { Values().mbCentred = centred; }
