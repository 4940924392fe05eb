// Test support for the GPU layer: a headless device fixture, log capture and read-back helpers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/gpu/device.h"
#include "platform/gpu/log.h"

namespace gputest {

// Collects the layer's log lines while alive.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    std::vector<std::string> Lines();
    // True when some line contains `text`.
    bool Contains(const std::string& text);
    void Clear();

private:
    static void OnLine(gpu::LogLevel level, const char* line, void* user);
    std::mutex lock_;
    std::vector<std::string> lines_;
};

// Keeps every shared library loaded so far mapped until the process ends. Mesa unloads
// its driver when the last display goes; pinned, the driver's own allocations that
// live for the process stay attributable to it in leak reports (see lsan.supp).
void PinLoadedModules();

// Releases a layer object when it goes out of scope.
template <class T>
class Ref {
public:
    Ref() = default;
    explicit Ref(T* p) : p_(p) {}
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    ~Ref() { Reset(); }
    void Reset() {
        if (p_) p_->Release();
        p_ = nullptr;
    }
    void Adopt(T* p) {
        Reset();
        p_ = p;
    }
    T** Out() {
        Reset();
        return &p_;
    }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

private:
    T* p_ = nullptr;
};

struct Rgba8 {
    uint8_t r, g, b, a;
};

// A headless GL device with debug output; fails the test on any GL error.
class GlDeviceTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A shader from GLSL text (the "#qvglsl" line is added); fails the test when it does not compile.
    gpu::Shader* MakeShader(gpu::Stage stage, const std::string& glsl, const std::string& directives = "");
    // A 2D render target with its view; the format of the view may differ from the texture's.
    gpu::Texture* MakeTarget(uint32_t w, uint32_t h, gpu::Format textureFormat, uint32_t samples = 1,
                             uint32_t extraBind = gpu::BindFlag::ShaderResource);
    gpu::RenderTargetView* MakeRtv(gpu::Texture* texture, gpu::Format viewFormat = gpu::Format::UNKNOWN);
    // Reads subresource 0 of a texture through a staging copy, rows tight.
    std::vector<uint8_t> ReadBack(gpu::Texture* texture, uint32_t subresource = 0);
    std::vector<Rgba8> ReadRgba8(gpu::Texture* texture);
    std::vector<uint8_t> ReadBuffer(gpu::Buffer* buffer);
    // Polls a query until its data is ready, for up to ten seconds of a loaded machine.
    gpu::Result WaitForQuery(gpu::Query* query, void* data, uint32_t size);
    // An immutable single-mip 2D texture from rows `pitch` bytes apart, with its whole view.
    void MakeImmutableTexture(uint32_t w, uint32_t h, gpu::Format format, const void* data, uint32_t pitch,
                              Ref<gpu::Texture>* texture, Ref<gpu::ShaderResourceView>* view);
    gpu::SamplerState* MakePointSampler();
    gpu::Buffer* MakeConstantBuffer(const void* data, uint32_t bytes, gpu::Usage usage = gpu::Usage::Default);
    void SetViewport(uint32_t w, uint32_t h);
    // Draws the full-screen triangle with `ps` into a w x h target, with one shader
    // resource and one sampler bound to the pixel stage when given.
    void DrawFullscreen(gpu::RenderTargetView* rtv, uint32_t w, uint32_t h, gpu::Shader* ps,
                        gpu::ShaderResourceView* srv = nullptr, uint32_t srvSlot = 0,
                        gpu::SamplerState* sampler = nullptr, uint32_t samplerSlot = 0);

    LogCapture log_;
    Ref<gpu::Device> device_;
    Ref<gpu::Context> ctx_;
    Ref<gpu::Shader> fullscreenVs_;
};

// The full-screen triangle vertex shader (no inputs) with uv in location 0.
extern const char kFullscreenVs[];

}  // namespace gputest
