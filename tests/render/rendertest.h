// Test support for the render back end: the back end brought up headless (on
// the GL device or the null device) with display preferences the test owns,
// shader streams, device buffers and pixel read-back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "gameengine/render/gfx/dx11/gfxplatformcontext_dx11.h"
#include "gameengine/render/gfx/effects/k7effectfeatures.h"
#include "gameengine/render/gfx/k7effectparameterlist.h"
#include "gameengine/render/gfx/k7texture.h"
#include "gameengine/resource/tree/resourcelocation.h"
#include "gameengine/scene/world/agents/agentmodules.h"
#include "support/renderstreams.h"

class PropertySet;

class Camera;
class EngineRenderer;
class Scene;

namespace rendertest {

struct Rgba8 {
    uint8_t r, g, b, a;
};

using renderstreams::GlslBlob;
using renderstreams::kSolidColorPixel;
using renderstreams::ShaderStream;
using renderstreams::StreamEntry;

// Collects the render log's lines while alive.
class RenderLogCapture {
public:
    RenderLogCapture();
    ~RenderLogCapture();
    std::vector<std::string> Lines();
    int Count(const std::string& text);
    void Clear();

private:
    static void OnLine(const char* line, void* user);
    std::mutex mLock;
    std::vector<std::string> mLines;
};

// The display preferences the back end reads, installed as the engine preferences.
class DisplayPrefs {
public:
    DisplayPrefs(bool windowed, float width, float height);
    ~DisplayPrefs();
    PropertySet* Get() { return mpSet.get(); }

private:
    std::unique_ptr<PropertySet> mpSet;
};

// A device that forwards to a null device, with what tests change: the
// adapter and options it reports, creation calls that fail, and a frame fence
// the test completes by hand.
class DeviceDouble final : public gpu::Device {
public:
    class ManualFence final : public gpu::Fence {
    public:
        explicit ManualFence(gpu::Device* device) : gpu::Fence(device) {}
        uint64_t GetCompletedValue() override { return mCompleted; }
        // The GPU catches up with the value waited for.
        bool WaitForValue(uint64_t value, int) override {
            mWaits.push_back(value);
            if (value > mCompleted) mCompleted = value;
            return true;
        }
        uint64_t mCompleted = 0;
        std::vector<uint64_t> mWaits;
    };

    // Made by the creator below; the settings are those of the next device it makes.
    struct Settings {
        gpu::AdapterDesc mAdapter;
        bool mbOwnAdapter = false;
        gpu::DeviceOptions mOptions;
        bool mbOwnOptions = false;
        bool mbFailQueries = false;
        bool mbManualFence = false;
        bool mbFailFence = false;
        bool mbFailBlendStates = false;
    };
    static Settings sNext;
    static DeviceDouble* sLast;
    static gpu::Result Create(const gpu::DeviceParams& params, gpu::Device** device, gpu::FeatureLevel* level,
                              gpu::Context** context);

    ManualFence* GetManualFence() { return mpFence; }
    gpu::Device* Inner() { return mpInner; }
    int mBlendStateCalls = 0;
    // CreateBuffer calls so far; the call of that number (1 the first, 0 none) is refused.
    int mBufferCalls = 0;
    int mFailBufferAt = 0;

    void GetImmediateContext(gpu::Context** context) override { mpInner->GetImmediateContext(context); }
    gpu::FeatureLevel GetFeatureLevel() const override { return mpInner->GetFeatureLevel(); }
    void GetAdapterDesc(gpu::AdapterDesc* desc) const override;
    gpu::DeviceOptions GetOptions() const override;
    gpu::SlotLimits GetSlotLimits() const override { return mpInner->GetSlotLimits(); }
    gpu::Result CheckFormatSupport(gpu::Format f, uint32_t* s) const override {
        return mpInner->CheckFormatSupport(f, s);
    }
    gpu::Result CheckMultisampleQualityLevels(gpu::Format f, uint32_t n, uint32_t* l) const override {
        return mpInner->CheckMultisampleQualityLevels(f, n, l);
    }
    gpu::Result EnumOutputs(uint32_t i, gpu::Output** o) override { return mpInner->EnumOutputs(i, o); }
    gpu::Result GetDeviceRemovedReason() const override { return mpInner->GetDeviceRemovedReason(); }
    void SimulateDeviceLoss(gpu::Result r) override { mpInner->SimulateDeviceLoss(r); }
    uint32_t GetBackEndErrorCount() const override { return mpInner->GetBackEndErrorCount(); }
    gpu::Result BindToCurrentThread() override { return mpInner->BindToCurrentThread(); }
    gpu::Result UnbindFromCurrentThread() override { return mpInner->UnbindFromCurrentThread(); }
    gpu::Result DetachWindow() override { return mpInner->DetachWindow(); }
    gpu::Result Retire() override { return mpInner->Retire(); }
    gpu::Result CreateBuffer(const gpu::BufferDesc& d, const gpu::SubresourceData* i,
                             gpu::Buffer** b) override {
        if (++mBufferCalls == mFailBufferAt) return gpu::Result::OutOfMemory;
        return mpInner->CreateBuffer(d, i, b);
    }
    gpu::Result CreateTexture2D(const gpu::Texture2DDesc& d, const gpu::SubresourceData* i,
                                gpu::Texture** t) override {
        return mpInner->CreateTexture2D(d, i, t);
    }
    gpu::Result CreateTexture3D(const gpu::Texture3DDesc& d, const gpu::SubresourceData* i,
                                gpu::Texture** t) override {
        return mpInner->CreateTexture3D(d, i, t);
    }
    gpu::Result CreateShaderResourceView(gpu::Resource* r, const gpu::ViewDesc* d,
                                         gpu::ShaderResourceView** v) override {
        return mpInner->CreateShaderResourceView(r, d, v);
    }
    gpu::Result CreateUnorderedAccessView(gpu::Resource* r, const gpu::ViewDesc* d,
                                          gpu::UnorderedAccessView** v) override {
        return mpInner->CreateUnorderedAccessView(r, d, v);
    }
    gpu::Result CreateRenderTargetView(gpu::Resource* r, const gpu::ViewDesc* d,
                                       gpu::RenderTargetView** v) override {
        return mpInner->CreateRenderTargetView(r, d, v);
    }
    gpu::Result CreateDepthStencilView(gpu::Resource* r, const gpu::ViewDesc* d,
                                       gpu::DepthStencilView** v) override {
        return mpInner->CreateDepthStencilView(r, d, v);
    }
    gpu::Result CreateBlendState(const gpu::BlendDesc& d, gpu::BlendState** s) override;
    gpu::Result CreateDepthStencilState(const gpu::DepthStencilDesc& d, gpu::DepthStencilState** s) override {
        return mpInner->CreateDepthStencilState(d, s);
    }
    gpu::Result CreateRasterizerState(const gpu::RasterizerDesc& d, gpu::RasterizerState** s) override {
        return mpInner->CreateRasterizerState(d, s);
    }
    gpu::Result CreateSamplerState(const gpu::SamplerDesc& d, gpu::SamplerState** s) override {
        return mpInner->CreateSamplerState(d, s);
    }
    gpu::Result CreateShader(gpu::Stage st, const void* c, size_t n, gpu::Shader** s) override {
        return mpInner->CreateShader(st, c, n, s);
    }
    gpu::Result CreateInputLayout(const gpu::InputElementDesc* e, uint32_t n, gpu::Shader* vs,
                                  gpu::InputLayout** l) override {
        return mpInner->CreateInputLayout(e, n, vs, l);
    }
    gpu::Result CreateQuery(const gpu::QueryDesc& d, gpu::Query** q) override;
    gpu::Result CreateFence(uint64_t initial, gpu::Fence** f) override;
    gpu::Result CreateSwapChain(gpu::WindowHandle* w, const gpu::SwapChainDesc& d,
                                gpu::SwapChain** s) override {
        return mpInner->CreateSwapChain(w, d, s);
    }

private:
    DeviceDouble(gpu::Device* inner, const Settings& settings) : mpInner(inner), mSettings(settings) {}
    ~DeviceDouble() override;
    void DestroyChild(gpu::Object* child) override { DeleteObject(child); }

    gpu::Device* mpInner;
    Settings mSettings;
    ManualFence* mpFence = nullptr;  // not counted: the context holds the one reference
};

// A null device without constant-buffer ranges for the object's life:
// parameter blocks live on the frame heap, where the tests read them. The
// device creator goes back to the default at the end.
class NullDeviceOnFrameHeap {
public:
    NullDeviceOnFrameHeap();
    ~NullDeviceOnFrameHeap();
    NullDeviceOnFrameHeap(const NullDeviceOnFrameHeap&) = delete;
    NullDeviceOnFrameHeap& operator=(const NullDeviceOnFrameHeap&) = delete;
    // The device started, without constant-buffer ranges.
    bool Ready() const { return mbReady; }

private:
    DisplayPrefs mPrefs{true, 64.0f, 48.0f};
    bool mbReady = false;
};

enum class Device { Gl, Null, Double };

// Brings the back end up headless in SetUp and down in TearDown.
class BackendTest : public ::testing::Test {
protected:
    explicit BackendTest(Device device = Device::Gl, int32_t width = 64, int32_t height = 48)
        : mDevice(device), mWidth(width), mHeight(height) {}
    void SetUp() override;
    void TearDown() override;

    GFXPlatformContext_DX11* Context() { return GFXPlatformContext_DX11::GetInstance(); }
    gpu::Device* GpuDevice() { return GFXPlatformContext_DX11::GetDevice(); }
    gpu::Context* GpuContext() { return GFXPlatformContext_DX11::GetDeviceContext(); }

    GFXPlatformShader_DX11* MakeShader(int32_t stage, const std::vector<StreamEntry>& entries,
                                       const std::string& glsl, uint64_t mask = 0,
                                       const std::string& directives = "");
    // Shader and program objects made here are destroyed in TearDown.
    GFXPlatformProgram_DX11* MakeProgram(GFXPlatformShader_DX11* vs, GFXPlatformShader_DX11* ps);
    // The first pass of the shader package's program for the effect type,
    // material key, effect quality and static features, its two shaders made
    // from the package's bytes and linked here: the effect cache loads the
    // programs of the levels the platform draws at only. Null when the
    // package holds none; `mask` gets the parameters its shaders read. With
    // `dynamic` the program of those dynamic features, else the first.
    GFXPlatformProgram_DX11* LinkPackageProgram(const std::vector<uint8_t>& package, uint32_t type,
                                                uint64_t userValue, uint32_t quality,
                                                const K7EffectStaticFeatures& features,
                                                K7EffectParameterMask* mask,
                                                const K7EffectDynamicFeatures* dynamic = nullptr);
    GFXPlatformBuffer_DX11* MakeBuffer(uint32_t usage, int32_t access, int32_t format, uint32_t stride,
                                       const void* data, uint32_t bytes);
    // A vertex state over float2 positions in `buffer` (POSITION 0).
    GFXPlatformVertexState_DX11* MakePositionState(GFXPlatformShader_DX11* vs, GFXPlatformBuffer_DX11* buffer,
                                                   GFXPlatformBuffer_DX11* indices = nullptr);
    // The float2-position vertex shader and a pixel shader writing parameter buffer 0's first vec4.
    GFXPlatformProgram_DX11* SolidColorProgram();
    GFXPlatformShader_DX11* PositionShader();

    // Subresource = mip + slice x mips; rows tight.
    std::vector<Rgba8> ReadRgba8(gpu::Texture* texture, uint32_t subresource = 0);
    std::vector<Rgba8> ReadRgba8(K7Texture* texture, uint32_t subresource = 0) {
        return ReadRgba8(texture->GetResource(), subresource);
    }

    Device mDevice;
    int32_t mWidth, mHeight;
    std::unique_ptr<DisplayPrefs> mpPrefs;
    RenderLogCapture mLog;
    std::vector<GFXPlatformShader_DX11*> mShaders;
    std::vector<GFXPlatformProgram_DX11*> mPrograms;
    std::vector<GFXPlatformBuffer_DX11*> mBuffers;
    std::vector<GFXPlatformVertexState_DX11*> mVertexStates;
    GFXPlatformShader_DX11* mpPositionShader = nullptr;
};

// The effect tables made once and a new, empty effect cache (the allocators set up first).
void FreshEffectCache();

// The folder of the shader package at `packagePath` mounted under the active
// root location as a game's data folders are ("<EngineShaders>/"); null when
// it could not be made.
Ptr<ResourceConcreteLocation> MountShaderFolder(const std::string& packagePath);

// The demo build's archive (<dataFolder>/demo.qvarch2) mounted under the root
// location as a game's archive is ("<DemoArchive>/"); `folder` keeps the
// location of the data folder it is read from. Null when either could not be
// made.
Ptr<ResourceConcreteLocation> MountDemoArchive(const char* dataFolder, Ptr<ResourceConcreteLocation>* folder);

// The agent modules' set-up routines and mesh services as they stood when
// this was made. The render engine's install sets them once a process: a
// suite that installs it puts them back at its end, so that the suites
// after it set up their agents as they would alone.
class SavedAgentModuleRoutines {
public:
    SavedAgentModuleRoutines();
    void Restore() const;

private:
    std::vector<AgentModules::SetupRoutine> mRoutines;
    AgentModules::MeshServices mMesh;
};

// The render layer started as a tool (the shader folder mounted first) with
// the scene pipeline recording its frames on the simple path at Mid: no
// antialiasing, "finalresolve" off. The engine's renderer, null when the
// layer did not start (the log says why).
EngineRenderer* StartSceneRenderer();
// A scene-renderer test's start: the handle table, address interning and the
// root location, the folder of the shader package mounted into `shaders`,
// then StartSceneRenderer. Null when a step failed.
EngineRenderer* OpenSceneRenderer(const std::string& packagePath, Ptr<ResourceConcreteLocation>* shaders);
// Its end: the frame recorders and the antialias type back to their
// defaults, the render utility down and its static textures unloaded with
// the device held, as at shutdown, the layer stopped, the shader folder, the
// locations and the handle table gone.
void CloseSceneRenderer(EngineRenderer* renderer, Ptr<ResourceConcreteLocation>* shaders);

// A scene-renderer test's scene: `scene` in the engine's scene list with a
// camera layer `layer` showing `camera` (near clip 0.5, far 50); and its end:
// the scene out of the list, its camera layers and the cameras' state gone.
void AddSceneWithCamera(Scene* scene, Camera* camera, const char* layer);
void RemoveSceneWithCamera(Scene* scene);

// Engine frames until what a GL test waits for is on the picture and the
// effect cache has made every program the frames asked for: `frame` runs one
// engine frame (false ends the wait), `shown` says whether the picture shows
// it. The cache makes programs on worker threads when a frame first asks for
// them, and a loaded machine (two cores, ctest running tests side by side)
// can take long over it: the wait goes on while the cache has programs being
// made, up to kProgramWaitSeconds in all, and gives up after
// kIdleWaitSeconds in a row with none being made and nothing shown (a
// texture still streaming). The bounds are generous; nothing about time is
// asserted.
struct ShownWait {
    static constexpr int kProgramWaitSeconds = 300;
    static constexpr int kIdleWaitSeconds = 20;
    bool mShown = false;
    int32_t mFrames = 0;
    uint32_t mPendingPrograms = 0;  // at the end
    std::string Describe() const;
};
ShownWait FramesUntilShown(const std::function<bool()>& frame, const std::function<bool()>& shown);
// The effect cache's programs being made (their creation jobs submitted).
uint32_t PendingProgramCount();

// What streamed textures need beside the renderer: the async heap they are
// read through and the job-callback queues they are placed from. Start makes
// whichever is missing (false when one cannot be made); Stop ends only what
// Start made.
class StreamingQueues {
public:
    bool Start();
    void Stop();

private:
    bool mbOwnAsyncHeap = false, mbOwnCallbacks = false;
};

// The opaque state of test draws: no depth, no culling, no blending.
K7RenderStateBlock PlainState();
// A draw of `count` vertices of a triangle list.
GFXPlatformDraw TriangleDraw(GFXPlatformVertexState_DX11* state, uint32_t count,
                             const K7RenderStateBlock& render = PlainState());

// Near, for 8-bit channels.
inline bool Near(const Rgba8& p, int r, int g, int b, int a, int tolerance = 2) {
    auto close = [tolerance](int x, int y) { return x - y <= tolerance && y - x <= tolerance; };
    return close(p.r, r) && close(p.g, g) && close(p.b, b) && close(p.a, a);
}
std::string Describe(const Rgba8& p);

// A PNG's pixels as RGBA8; empty when it cannot be read.
std::vector<uint8_t> ReadPng(const std::string& path, int* width, int* height);
// The pixels written by render-shot's image writer into a temporary file and
// decoded again (RGBA8, alpha 255 as the image has none); empty when either failed.
std::vector<uint8_t> ThroughRenderShotPng(const std::vector<uint8_t>& rgba, int32_t width, int32_t height);
// The pixels with every alpha made 255, as the screen shows them.
std::vector<uint8_t> Opaque(std::vector<uint8_t> rgba);

// A vertex layout's slots all unused: attribute -1, format 4 and every other
// word 0.
inline void ExpectEveryAttributeSlotUnused(const GFXPlatformAttributeParams (&slots)[kGFXPlatformMaxAttributes]) {
    for (const GFXPlatformAttributeParams& a : slots) {
        EXPECT_EQ(a.mAttribute, -1);
        EXPECT_EQ(a.mFormat, 4);
        EXPECT_EQ(a.mReserved, 0);
        EXPECT_EQ(a.mAttributeIndex, 0);
        EXPECT_EQ(a.mBufferIndex, 0);
        EXPECT_EQ(a.mBufferOffset, 0);
    }
}

}  // namespace rendertest
