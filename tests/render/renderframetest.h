// Test support for frames, GPU buffers and the render thread: the GPU
// resource manager for one test, and a buffer's contents read back through a
// staging buffer.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "gameengine/render/gfx/dx11/gfxplatformcontext_dx11.h"
#include "gameengine/render/gfx/gfxplatform.h"
#include "gameengine/render/gfx/k7gfxbuffer.h"
#include "gameengine/render/gfx/k7gfxresource.h"

namespace renderframetest {

// The GPU resource manager and buffer pool of one test without a device.
class ScopedGfxResources {
public:
    ScopedGfxResources() {
        K7GFXResourceManager::Shutdown();
        K7GFXResourceManager::Initialize();
    }
    ~ScopedGfxResources() { K7GFXResourceManager::Shutdown(); }
    ScopedGfxResources(const ScopedGfxResources&) = delete;
    ScopedGfxResources& operator=(const ScopedGfxResources&) = delete;
};

// Floats 0, 1, 2 ... plus `base`.
inline std::vector<float> Ramp(size_t count, float base) {
    std::vector<float> v(count);
    for (size_t i = 0; i < count; ++i)
        v[i] = base + float(i);
    return v;
}

// The bytes of a platform buffer, copied into a staging buffer of its size
// and read there. The calling thread must hold the device.
inline std::vector<float> ReadBack(GFXPlatformBuffer_DX11* source, uint32_t bytes) {
    std::vector<float> out(bytes / 4, -1.0f);
    GFXPlatformContext_DX11* c = GFXPlatform::GetContext();
    if (!c || !source) return out;
    GFXPlatformBufferParams p;
    p.mAccessMode = eGFXPlatformAccess_Readback;
    p.mFormat = eGFXPlatformFormat_F32x4;
    p.mStride = 16;
    p.mByteSize = bytes;
    GFXPlatformBuffer_DX11* staging = GFXPlatformBuffer_DX11::Create(p);
    if (!staging) return out;
    c->CopyBuffer(staging, source);
    GFXPlatform::ReadBuffer(out.data(), bytes, staging);
    GFXPlatformBuffer_DX11::Destroy(staging);
    return out;
}

inline std::vector<float> ReadBack(K7GFXBuffer* buffer) {
    return ReadBack(buffer ? buffer->GetPlatformBuffer() : nullptr,
                    buffer ? uint32_t(uint64_t(buffer->mCount) * buffer->mStride) : 0);
}

}  // namespace renderframetest
