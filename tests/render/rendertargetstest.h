// Test support for the render configuration and the render targets: the
// render device flags set for a test's life, and a fixture with the
// configuration made on clear flags and the render targets set up for High.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "gameengine/render/gfx/k7renderstateblock.h"
#include "gameengine/render/gfx/renderconfig.h"
#include "gameengine/render/gfx/renderdevice.h"
#include "gameengine/render/gfx/rendertargets.h"

namespace rendertargetstest {

// Sets the render device flags for the scope, and puts the earlier ones back.
class ScopedDeviceFlags {
public:
    explicit ScopedDeviceFlags(uint32_t flags) : mSaved(RenderDevice::GetDeviceFlags()) { Apply(flags); }
    ~ScopedDeviceFlags() { Apply(mSaved); }
    ScopedDeviceFlags(const ScopedDeviceFlags&) = delete;
    ScopedDeviceFlags& operator=(const ScopedDeviceFlags&) = delete;
    static void Apply(uint32_t flags) {
        for (uint32_t bit = 0; bit < 32; ++bit) {
            if ((flags >> bit) & 1u)
                RenderDevice::SetDeviceFlag(bit);
            else
                RenderDevice::ClearDeviceFlag(bit);
        }
    }

private:
    uint32_t mSaved;
};

// The back-buffer size for the scope.
class ScopedBackBuffer {
public:
    ScopedBackBuffer(int32_t width, int32_t height) {
        RenderDevice::GetBackBufferSize(mWidth, mHeight);
        RenderDevice::SetBackBufferSize(width, height, 0.0f);
    }
    ~ScopedBackBuffer() { RenderDevice::SetBackBufferSize(mWidth, mHeight, 0.0f); }
    ScopedBackBuffer(const ScopedBackBuffer&) = delete;
    ScopedBackBuffer& operator=(const ScopedBackBuffer&) = delete;

private:
    int32_t mWidth = 0, mHeight = 0;
};

// The render configuration on clear device flags, which sets the targets up
// for High with the default settings (TAA with 4x MSAA).
class ConfiguredTargets {
public:
    ConfiguredTargets() {
        K7RenderStateBlock::InitializeFieldTable();
        K7SamplerStateBlock::InitializeFieldTable();
        RenderConfig::Initialize();
    }
    ~ConfiguredTargets() {
        RenderConfig::Shutdown();
        RenderTargets::Shutdown();
    }
    ConfiguredTargets(const ConfiguredTargets&) = delete;
    ConfiguredTargets& operator=(const ConfiguredTargets&) = delete;

private:
    ScopedDeviceFlags mFlags{0};
};

}  // namespace rendertargetstest
