// GFXPlatformBuffer_DX11: a GPU buffer with its shader-resource and
// unordered-access view caches.
#pragma once

#include <cstdint>
#include <vector>

#include "gameengine/render/gfx/dx11/k7texture_dx11.h"
#include "gameengine/render/gfx/gfxplatform.h"
#include "platform/gpu/device.h"

// The device format of typed views and vertex attributes of a GFXPlatformFormat;
// UNKNOWN for formats the device has none for (39, 40, 42) and values outside the table.
gpu::Format GFXPlatformFormatToDevice(int32_t format);

class GFXPlatformBuffer_DX11 : public GFXPlatformObject {
public:
    struct SRView : K7Texture_DX11::ViewRecord<gpu::ShaderResourceView> {
        uint64_t mRange = 0;  // {first, count} in 4-byte units
        int32_t mCopy = 0;
    };
    struct UAView : K7Texture_DX11::ViewRecord<gpu::UnorderedAccessView> {
        uint64_t mRange = 0;
        int32_t mCopy = 0;
    };

    // Null (with a log line, and the byte width reported to the memory
    // monitor) when the device refuses.
    static GFXPlatformBuffer_DX11* Create(const GFXPlatformBufferParams& params);
    static void Destroy(GFXPlatformBuffer_DX11* buffer);
    // Borrowed: the cache keeps the only reference. Null without the bind flag.
    static gpu::ShaderResourceView* GetShaderResourceView(GFXPlatformBuffer_DX11* buffer,
                                                          const ResourceViewDesc& range);
    static gpu::UnorderedAccessView* GetUnorderedAccessView(GFXPlatformBuffer_DX11* buffer,
                                                            const ResourceViewDesc& range);

    gpu::Buffer* mpBuffer = nullptr;
    std::vector<SRView> mSRViews;
    std::vector<UAView> mUAViews;
    int32_t mAccessMode = 0;
    int32_t mFormat = 0;
    uint32_t mUsage = 0;
    gpu::Usage mDeviceUsage = gpu::Usage::Default;
    uint32_t mStride = 0;
    uint32_t mElementCount = 0;  // per copy
    uint32_t mByteSize = 0;      // per copy, aligned
    uint32_t mCurrentSlot = 0;
    uint32_t mSlotCount = 1;

private:
    GFXPlatformBuffer_DX11() : GFXPlatformObject(eGFXPlatformObject_Buffer) {}
    ~GFXPlatformBuffer_DX11();
    // The first element and count of a typed or raw view of the range at the current copy.
    bool ViewRange(const ResourceViewDesc& range, gpu::ViewDesc* out) const;
};
