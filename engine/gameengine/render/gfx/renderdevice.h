// RenderDevice: the output surface as the rest of the renderer sees it: the
// back-buffer size, the letterboxed game viewport, device flags, the
// background colour, the applied viewport and the texture quality; the
// record of its render-target stack.
#pragma once

#include <cstdint>

#include "gameengine/core/math/color.h"
#include "gameengine/core/math/vector.h"
#include "gameengine/meta/system/containers/dcarray.h"
#include "gameengine/meta/base/metainstance.h"
#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/render/gfx/rendertargetset.h"

class MetaClassDescription;

class RenderDevice {
public:
    // One saved binding of the back end's render-target stack: pushing a set
    // saves the current binding and viewport, popping restores them. The
    // textures are not counted.
    struct RenderTargetStackEntry {
        RenderTargetSetDesc mTargetSet;
        GFXViewport mViewport;
    };

    // Called by the back end whenever the swap chain is made or resized; an
    // aspect of 0 or less takes width / height.
    static void SetBackBufferSize(int32_t width, int32_t height, float aspect);
    static void GetBackBufferSize(int32_t& width, int32_t& height);
    static void GetGameViewportSize(int32_t& width, int32_t& height);
    static void GetScaledGameViewportSize(int32_t& width, int32_t& height);
    static void GetGameViewportOffset(int32_t& x, int32_t& y);
    // {scale x, scale y, border x, border y} of the game viewport in the back buffer.
    static void GetViewportInsetRect(float& scaleX, float& scaleY, float& borderX, float& borderY);
    static float GetGameViewportAspect();
    static float GetDefaultAspect() { return 16.0f / 9.0f; }

    static void SetAspectLock(bool on);
    // Test double's entry: the engine never asks; tests read the lock.
    static bool GetAspectLock();
    static void SetLockedAspect(float aspect);
    // Test double's entry: the engine never asks; tests read the locked aspect.
    static float GetLockedAspect();

    static void SetDeviceFlag(uint32_t bit);
    // Test double's entry: nothing in the engine clears a device flag; tests restore those they set.
    static void ClearDeviceFlag(uint32_t bit);
    static bool HasDeviceFlag(uint32_t bit);
    static uint32_t GetDeviceFlags();
    // The rendering tier of a kind of work, from the device flags: 0 for
    // kind 4, 3 under flags 15 and 19, 2 for kinds above 2 under flag 16, else 1.
    static int32_t GetTierForKind(int32_t kind);

    static void SetViewport(int32_t x, int32_t y, int32_t width, int32_t height, float minDepth,
                            float maxDepth);
    // Specified with no engine user named.
    static GFXViewport GetViewport();
    // Red, green and blue; alpha is kept.
    static void SetBackgroundColor(Color color);
    // Raised to 2.2 under linear lighting.
    static Color GetBackgroundColor();
    // Specified with no engine user named.
    static void ClearAll();
    // Specified with no engine user named.
    static void ClearColor();
    // Specified with no engine user named.
    static void ClearDepthStencil();
    // Specified with no engine user named.
    static void SetGameViewport();
    // Specified with no engine user named.
    static void SetFullViewport();

    // Top mip levels textures drop when they load; a change unloads the unused textures.
    static void SetTextureQuality(int32_t quality);
    static int32_t GetTextureQuality();
    // The texture type the texture layer registers; until then a quality change unloads nothing.
    static void SetTextureDescription(MetaClassDescription* description);

    // The distinct sizes of the display modes of the game window's display
    // (the swap chain's output, through the window layer's SDL display
    // modes), in the order listed; without an output (headless) the swap
    // chain's present size.
    static void GetDisplayModes(DCArray<Vector2>& modes);
    // The supported display resolution nearest the request: the smallest
    // width difference, then the smaller height difference.
    // Specified with no engine user named.
    static void FindClosestResolution(float& width, float& height);
    // What the back end recorded of the device: the size it reported when it
    // made its swap chain.
    struct DeviceInfo {
        int32_t mResolutionWidth = 0;
        int32_t mResolutionHeight = 0;
    };
    // Specified with no engine user named.
    static DeviceInfo GetDeviceInfo();
    // The device-information record's resolution.
    // Specified with no engine user named.
    static void GetDeviceResolution(int32_t& width, int32_t& height);
    // The names of the output colour spaces (0 to 2) and HDR output modes
    // (0 and 1); "unknown" for any other value.
    // Specified with no engine user named: a name table nothing in the engine reads.
    static const char* GetColorSpaceName(int32_t space);
    // Specified with no engine user named: a name table nothing in the engine reads.
    static const char* GetHDROutputModeName(int32_t mode);

    // The display settings' reset request, raised by the aspect-lock setters:
    // it waits in a flag that the back end takes before it presents
    // (GFXPlatformContext_DX11::CheckDeviceReset); a hook, which tests
    // register, takes it instead.
    using DisplayChangedHook = void (*)();
    // Test double's entry: the engine never calls this; tests inject a hook that takes the reset request.
    static void SetDisplayChangedHook(DisplayChangedHook hook);
    static bool TakeDisplayChanged();
    // Whether the game viewport sits centred in the back buffer (the display
    // settings' flag, set from the start). No setting of the game clears it:
    // the setter is for tests, which see the uncentred forms.
    // Test double's entry: the engine never calls this; tests see the uncentred forms.
    static void SetViewportCentring(bool centred);
};

// A shell without members: nothing of an entry is stored.
QV_META_TYPE_NAME(RenderDevice::RenderTargetStackEntry, "struct RenderDevice::RenderTargetStackEntry");
QV_META_DECLARE_TYPE(RenderDevice::RenderTargetStackEntry);
QV_DECLARE_CONTAINER(DCArray<RenderDevice::RenderTargetStackEntry>);
