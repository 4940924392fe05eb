// GFXPlatformContext_DX11: the graphics back end over the GPU layer: the
// device, swap chain and window modes; shaders, programs and vertex states;
// cached state objects, constant data and resource bindings; render targets,
// viewports, draws, dispatches and the frame fence.
#pragma once

#include <cstdint>
#include <vector>

#include "gameengine/render/gfx/dx11/gfxplatformbuffer_dx11.h"
#include "gameengine/render/gfx/dx11/gfxshaderstream.h"
#include "gameengine/render/gfx/gfxplatform.h"
#include "gameengine/render/gfx/k7renderstateblock.h"
#include "gameengine/render/gfx/rendertargetset.h"
#include "platform/gpu/device.h"

class K7Texture;
class PropertySet;
struct Vector2;
template <class T>
class DCArray;

// A shader stage (kind 0) with the parameter bindings its stream declared.
struct GFXPlatformShader_DX11 : GFXPlatformObject {
    int32_t mStage = 0;  // 0 vertex, 1 pixel, 2 geometry, 3 compute
    uint64_t mVertexInputMask = 0;
    GFXShaderParameterEntry mEntries[kGFXParameterCount];
    gpu::Shader* mpShader = nullptr;  // null when the device refused the code
    GFXPlatformShader_DX11() : GFXPlatformObject(eGFXPlatformObject_Shader) {}
};

// The merged bindings of a program's three stages for one parameter.
struct GFXProgramEntry {
    uint16_t mVertexSize = 0, mPixelSize = 0, mGeometrySize = 0;
    uint8_t mVertexSlotA = kGFXNoSlot, mVertexSlotB = kGFXNoSlot;
    uint8_t mGeometrySlotA = kGFXNoSlot, mGeometrySlotB = kGFXNoSlot;
    uint8_t mPixelSlotA = kGFXNoSlot, mPixelSlotB = kGFXNoSlot, mPixelSlotC = 0;
    uint8_t mSpare = 0;
};
static_assert(sizeof(GFXProgramEntry) == 14);

// Linked vertex, pixel and geometry shaders (kind 1); each holds a reference.
struct GFXPlatformProgram_DX11 : GFXPlatformObject {
    GFXPlatformShader_DX11* mpVertexShaderObject = nullptr;
    gpu::Shader* mpVertex = nullptr;
    gpu::Shader* mpPixel = nullptr;
    gpu::Shader* mpGeometry = nullptr;
    GFXProgramEntry mEntries[kGFXParameterCount];
    GFXPlatformProgram_DX11() : GFXPlatformObject(eGFXPlatformObject_Program) {}
};

// An input layout with the buffers it draws from (kind 3).
struct GFXPlatformVertexState_DX11 : GFXPlatformObject {
    struct Slot {
        gpu::Buffer* mpBuffer = nullptr;
        uint32_t mStride = 0;
        uint32_t mOffset = 0;
        GFXPlatformBuffer_DX11* mpPlatformBuffer = nullptr;  // kept only for buffers of several copies
    };
    gpu::InputLayout* mpLayout = nullptr;
    gpu::Buffer* mpIndexBuffer = nullptr;
    gpu::Format mIndexFormat = gpu::Format::R16_UINT;
    GFXPlatformBuffer_DX11* mpIndexPlatformBuffer = nullptr;
    Slot mSlots[kGFXPlatformMaxVertexBuffers];
    uint32_t mSlotCount = 0;
    GFXPlatformVertexState_DX11() : GFXPlatformObject(eGFXPlatformObject_VertexState) {}
};

struct GFXPlatformShaderParams {
    int32_t mStage = 0;
    const void* mpData = nullptr;
    uint32_t mSize = 0;
};

struct GFXPlatformProgramParams {
    GFXPlatformShader_DX11* mpVertexShader = nullptr;
    GFXPlatformShader_DX11* mpPixelShader = nullptr;
    GFXPlatformShader_DX11* mpGeometryShader = nullptr;
};

// What a platform vertex state is built from. A new request has no shader,
// index buffer or bindings, every attribute slot unused (attribute -1,
// format 4) and the four counts 0.
struct GFXPlatformVertexStateParams {
    struct VertexBuffer {
        GFXPlatformBuffer_DX11* mpBuffer = nullptr;
        uint32_t mOffset = 0;
        uint32_t mStride = 0;
    };
    GFXPlatformVertexStateParams() {
        for (GFXPlatformAttributeParams& a : mAttributes) {
            a.mAttribute = -1;
            a.mFormat = eGFXPlatformFormat_F32x4;
        }
    }

    // The program's vertex shader: the input the state is bound to.
    GFXPlatformShader_DX11* mpVertexShader = nullptr;
    GFXPlatformBuffer_DX11* mpIndexBuffer = nullptr;
    VertexBuffer mVertexBuffers[kGFXPlatformMaxVertexBuffers];
    GFXPlatformAttributeParams mAttributes[kGFXPlatformMaxAttributes];
    int32_t mIndexFormat = 0;  // read with an index buffer only
    uint32_t mVertexCountPerInstance = 0;
    uint32_t mBufferCount = 0;
    uint32_t mAttributeCount = 0;
};

struct GFXClearParams {
    float mColor[4] = {0, 0, 0, 0};
    float mDepth = 1.0f;
    uint8_t mStencil = 0;
    bool mbClearColor = false;
    bool mbClearDepth = false;
    bool mbClearStencil = false;
};

struct GFXScissorRect {
    uint16_t mLeft = 0, mTop = 0, mWidth = 0, mHeight = 0;
};

struct GFXPlatformDraw {
    GFXPlatformVertexState_DX11* mpVertexState = nullptr;
    K7RenderStateBlock mRenderState;
    GFXPlatformBuffer_DX11* mpIndirectArgs = nullptr;
    uint32_t mIndirectOffset = 0;
    int32_t mPrimitiveType = eGFXPlatformPrimitive_Triangles;
    GFXScissorRect mScissor;
    int32_t mBaseVertex = 0;
    uint32_t mStart = 0;  // start index, or start vertex without an index buffer
    uint32_t mCount = 0;
    uint32_t mInstanceCount = 1;
};

struct GFXPlatformDispatch {
    GFXPlatformBuffer_DX11* mpIndirectArgs = nullptr;
    uint32_t mIndirectOffset = 0;
    uint32_t mGroups[3] = {1, 1, 1};
};

// The buffer reads of ReadBuffer: the callback gets the mapped bytes at the offset.
struct GFXPlatformBufferRead {
    void (*mpCallback)(void* destination, const void* source, uint32_t size) = nullptr;  // null: copy
    void* mpDestination = nullptr;
    uint32_t mSize = 0;
    uint32_t mOffset = 0;
};

struct GFXPlatformBufferWrite {
    const void* mpData = nullptr;
    uint32_t mSize = 0;
    uint32_t mOffset = 0;
};

// A colour blend factor's alpha counterpart (others unchanged).
gpu::Blend ToAlphaBlendFactor(gpu::Blend factor);

class GFXPlatformContext_DX11 : public GFXPlatformContext {
public:
    struct RenderState {
        gpu::RasterizerState* mpRasterizer = nullptr;
        gpu::BlendState* mpBlend = nullptr;
        gpu::DepthStencilState* mpDepthStencil = nullptr;
        // Stencil reference cleared; a record made empty holds the default block.
        K7RenderStateBlock mKey = K7RenderStateBlock::sDefault;
        uint64_t mSortKey = 0;    // the sum of the key's words
    };
    struct SamplerState {
        gpu::SamplerState* mpSampler = nullptr;
        uint32_t mKey = 0;
    };
    struct BindingSlot {
        gpu::Object* mpView = nullptr;
        int32_t mParameter = 0;
        const void* mpOwner = nullptr;
    };
    // The compute stage's entry of a parameter: slot A, its kind C, and the sampler slot B.
    struct ComputeEntry {
        uint16_t mSize = 0;
        uint8_t mSlotA = kGFXNoSlot, mSlotB = kGFXNoSlot, mSlotC = 0;
    };

    // ---- Device, swap chain and window modes (process-wide) ----

    // Brings the device layer up on the window (null: headless, the swap
    // chain offscreen at the wanted size), or resizes it when it is up.
    static bool Initialize(gpu::WindowHandle* window);
    static bool CreateDevice();
    static bool CreateSwapChain();
    static bool CreateSwapChainForWindow();
    static void ResizeBackBuffer(int32_t width, int32_t height);
    static bool UpdateWindowPlacement(bool windowed);
    static bool RestoreWindowed();
    static bool EnterFullscreen();
    static void Present();
    static void CheckDeviceReset();
    static void EnumerateDisplayModes(DCArray<Vector2>& modes);
    // Appends each (width, height) of the modes unless one within a squared
    // distance of 1e-6 is in the array already.
    static void AppendDisplayModes(DCArray<Vector2>& modes, const gpu::ModeDesc* list, uint32_t count);
    static bool IsWideBackBufferFormat();
    // Whether the device makes textures of the surface format with `count`
    // samples; true while there is no device to ask.
    static bool OffersSampleCount(int32_t surfaceFormat, uint32_t count);
    // The six device formats of every surface format; before the device exists.
    static bool InitFormatTables();
    static bool IsWindows10OrLater() { return true; }
    static bool CreateContext();
    static void DestroyContext();
    static GFXPlatformContext_DX11* GetInstance();
    static void ReleaseDevice();
    static void ResetBoundTargets();
    static void OnFXBrushQualityChanged(int32_t quality);

    static gpu::Device* GetDevice();
    static gpu::Context* GetDeviceContext();
    // Test double's entry: the engine never asks; tests read the swap chain's state.
    static gpu::SwapChain* GetSwapChain();
    static K7Texture* GetBackBufferTexture();
    static K7Texture* GetDepthStencilTexture();
    static void GetBackBufferSize(int32_t* width, int32_t* height);
    static int32_t GetFXBrushQuality();
    // Test double's entry: CheckDeviceReset reads the flag itself; tests read it.
    static bool IsResetRequested();
    // Test double's entry: the engine never asks; tests read the window mode.
    static bool IsWindowed();
    // The game window the swap chain presents to; null headless.
    static gpu::WindowHandle* GetWindow();
    // The game window goes before the device (on the thread that holds the
    // device): the device stops using it, nothing is presented any more.
    static void DetachWindow();
    // The sync interval of every present: 1 (the display's refresh) unless
    // a caller unpaces it (0: frame captures, benchmarks).
    static void SetPresentInterval(uint32_t interval);
    static int32_t GetAdapterVendorClass();
    static int32_t GetAdapterGpuClass();
    static const char* GetAdapterName();

    // The device of the GPU layer to open (tests choose the null device or a failing one).
    using DeviceCreator = gpu::Result (*)(const gpu::DeviceParams& params, gpu::Device** device,
                                          gpu::FeatureLevel* level, gpu::Context** context);
    static void SetDeviceCreator(DeviceCreator creator);  // null: gpu::CreateDevice
    // The known-adapter table (class number, 0 unknown): the application shell's
    // ClassifyGpuFromDescription unless tests set another; null restores it.
    using GpuClassifier = int32_t (*)(const char* description);
    // Test double's entry: the engine never calls this; tests inject their own adapter table.
    static void SetGpuClassifier(GpuClassifier classifier);
    // A parameter's anisotropy setting (bits 0-1 of its parameter-table entry).
    using AnisotropyQuery = uint32_t (*)(uint32_t parameter);
    static void SetParameterAnisotropyQuery(AnisotropyQuery query);

    // ---- Shaders, programs, vertex states, buffers (any thread) ----

    static GFXPlatformShader_DX11* CreateShader(const GFXPlatformShaderParams& params);
    static GFXPlatformProgram_DX11* CreateProgram(const GFXPlatformProgramParams& params);
    static GFXPlatformVertexState_DX11* CreateVertexState(const GFXPlatformVertexStateParams& params);
    static void DestroyShader(GFXPlatformShader_DX11* shader);
    static void DestroyProgram(GFXPlatformProgram_DX11* program);
    static void DestroyVertexState(GFXPlatformVertexState_DX11* state);
    static GFXPlatformShader_DX11* GetVertexShaderObject(const GFXPlatformProgram_DX11* program);
    // The bracket of object creation on job workers; nothing to do here.
    // Specified with no engine user named.
    static uint32_t ReturnAllOnes() { return 0xFFFFFFFFu; }
    // Specified with no engine user named.
    static void DoNothing(uint32_t) {}

    // ---- Device thread ----

    bool UpdateBuffer(GFXPlatformBuffer_DX11* buffer, const GFXPlatformBufferWrite& write);
    bool ReadBuffer(GFXPlatformBuffer_DX11* buffer, const GFXPlatformBufferRead& read);
    void CopyBuffer(GFXPlatformObject* destination, GFXPlatformObject* source);

    void SetProgram(GFXPlatformProgram_DX11* program);
    void SetComputeProgram(GFXPlatformShader_DX11* shader);
    void ApplyRenderState(const K7RenderStateBlock& state, const GFXScissorRect& scissor);
    bool SetConstantData(uint32_t parameter, const void* data, uint32_t units16);
    bool SetConstantBufferRange(uint32_t parameter, GFXPlatformBuffer_DX11* buffer, uint32_t offsetUnits4,
                                uint32_t limitUnits16);
    bool SetShaderResources(uint32_t parameter, K7Texture* texture, K7SamplerStateBlock sampler,
                            const ResourceViewDesc& view);
    bool SetBufferResource(uint32_t parameter, GFXPlatformBuffer_DX11* buffer, const ResourceViewDesc& view);
    gpu::SamplerState* GetSamplerState(uint32_t key);

    void SetRenderTargets(const RenderTargetSetDesc& set, const GFXClearParams& clear, bool bindColor,
                          bool bindDepth, bool doClear);
    void BindRenderTargets(const RenderTargetSetDesc& set, const GFXClearParams& clear);
    void BindColorTargets(const RenderTargetSetDesc& set, const GFXClearParams& clear);
    void BindBackBuffer(const GFXClearParams& clear);
    void PushRenderTargets(const RenderTargetSetDesc& set, const GFXClearParams& clear);
    void PopRenderTargets();
    void ClearTargets(const GFXClearParams& clear);
    // Remembered, and set on the device when there is one.
    static void SetViewport(const GFXViewport& viewport);
    // Specified with no engine user named.
    static const GFXViewport& GetViewport();
    bool BeginRendering();
    void EndRendering();

    void Draw(const GFXPlatformDraw& draw);
    void Dispatch(const GFXPlatformDispatch& dispatch);
    void BeginFrame();
    void EndFrame();

    // The render thread's device hand-over: the GPU layer binds its device to one thread.
    void OnDeviceAcquired();
    void OnDeviceReleased();
    // Specified with no engine user named.
    bool InsertComputeBarrier() { return false; }
    // Specified with no engine user named.
    bool FlushCompute() { return false; }
    // Specified with no engine user named.
    void ResetRenderer() {}
    // Specified with no engine user named.
    void SetGamma(float) {}
    // Specified with no engine user named.
    bool TestResolution() { return false; }
    // Specified with no engine user named.
    static int32_t ReturnMinusOne() { return -1; }

    // ---- Resource binding through the caches ----

    void BindResource(uint32_t parameter, const GFXProgramEntry& graphics, const ComputeEntry& compute,
                      const void* owner, gpu::ShaderResourceView* srv, gpu::UnorderedAccessView* uav);
    void FlushBindings();
    // A texture or buffer giving its views back: its cache entries go, so that
    // a later view at the same address is not taken for the bound one.
    void ForgetBindingsOf(const void* owner);
    // Counts the times views left their slots behind the callers' backs
    // (every unbinding of all views: new render targets, a switch between
    // compute and graphics, a frame's end; and a forgotten owner). A caller
    // that skips binding what it bound before compares it first: after a
    // change its record of the slots no longer holds.
    uint32_t GetViewUnbindCount() const { return mViewUnbinds; }
    static gpu::BlendState* CreateBlendState(const K7RenderStateBlock& state);
    static gpu::DepthStencilState* CreateDepthStencilState(const K7RenderStateBlock& state);
    static gpu::RasterizerState* CreateRasterizerState(const K7RenderStateBlock& state);

    // ---- Frame fence ----

    enum FencePoll { eFence_Poll, eFence_WaitWhenFull, eFence_WaitAll };
    void PollFrameFences(FencePoll mode, bool flush);
    uint32_t GetLastCompletedFrame() const { return mLastCompletedFrame; }
    // Whether the GPU has finished frame `frame` (frame 0 too: before any fence
    // completed, the last completed frame's 0 stands for none).
    bool HasCompletedFrame(uint32_t frame) const {
        return mbAnyFrameCompleted && mLastCompletedFrame >= frame;
    }
    // Test double's entry: the engine never asks; tests count the fences in flight.
    uint32_t GetPendingFenceCount() const { return mPendingFences; }
    // The back-off of every fence wait, by attempt from 0: 1,000 pauses,
    // 10 yields, 10 sleeps of 0 ms, then sleeps of 1 ms.
    enum FenceBackOffStep { eBackOff_Pause, eBackOff_Yield, eBackOff_Sleep0, eBackOff_Sleep1ms };
    static FenceBackOffStep GetFenceBackOffStep(uint32_t attempt);
    static void FenceBackOff(uint32_t attempt);

    // ---- For diagnostics and tests ----

    // Test double's entry: the engine never asks; tests count the cached state objects.
    size_t GetRenderStateCacheSize() const { return mRenderStates.size(); }
    // Test double's entry: the engine never asks; tests count the cached samplers.
    size_t GetSamplerCacheSize() const { return mSamplers.size(); }
    // Test double's entry: the engine never asks; tests check pushes and pops pair.
    size_t GetTargetStackDepth() const;
    // Test double's entry: the engine never asks; tests check the bound targets.
    bool IsBackBufferBound() const;
    // Test double's entry: the engine never asks; tests check the resource slots bound.
    uint32_t GetHighestSlot(uint32_t stage) const { return mShaderResourceHigh[stage]; }
    // Test double's entry: the engine never asks; tests check the UAV slots bound.
    uint32_t GetUnorderedAccessHigh(bool compute) const { return mUnorderedAccessHigh[compute ? 1 : 0]; }
    // Test double's entry: the engine never asks; tests count the pooled constant buffers.
    uint32_t GetConstantBufferPoolSize(uint32_t sizeClass, bool inUse) const;

private:
    GFXPlatformContext_DX11();
    ~GFXPlatformContext_DX11();
    GFXPlatformContext_DX11(const GFXPlatformContext_DX11&) = delete;
    GFXPlatformContext_DX11& operator=(const GFXPlatformContext_DX11&) = delete;

    struct FenceSlot {
        gpu::Query* mpQuery = nullptr;  // null when it could not be made: the fence stands in
        uint32_t mFrame = 0;
    };
    struct ConstantBufferClass {
        std::vector<gpu::Buffer*> mFree;
        std::vector<gpu::Buffer*> mInUse;
    };

    bool FenceSlotComplete(const FenceSlot& slot, bool flush);
    void WaitFenceSlot(const FenceSlot& slot);
    void SetVertexState(GFXPlatformVertexState_DX11* state);
    void BindView(uint32_t stage, bool unorderedAccess, uint32_t slot, uint32_t parameter, const void* owner,
                  gpu::Object* view);
    void ClearBoundTargets(const GFXClearParams& clear, uint32_t depthFlags);
    void EntriesOf(uint32_t parameter, GFXProgramEntry* graphics, ComputeEntry* compute) const;
    void ReleaseCaches();

    gpu::Context* mpDeviceContext = nullptr;

    // Binding caches: 128 shader-resource slots per stage, 8 unordered-access
    // slots for the pixel and the compute stage.
    BindingSlot mShaderResources[gpu::kStageCount][kGFXShaderResourceSlots];
    BindingSlot mUnorderedAccess[2][kGFXUnorderedAccessSlots];
    uint32_t mShaderResourceHigh[gpu::kStageCount] = {};
    uint32_t mUnorderedAccessHigh[2] = {};
    uint32_t mViewUnbinds = 0;
    GFXScissorRect mLastScissor;
    bool mbScissorSet = false;

    FenceSlot mFences[4];
    gpu::Fence* mpFrameFence = nullptr;
    uint32_t mFenceWrite = 0;
    uint32_t mFenceRead = 0;
    uint32_t mPendingFences = 0;
    uint32_t mLastCompletedFrame = 0;
    bool mbAnyFrameCompleted = false;

    K7RenderStateBlock mLastRenderState;  // all ones: nothing applied yet
    gpu::PrimitiveTopology mTopology = gpu::PrimitiveTopology::Undefined;
    GFXPlatformVertexState_DX11* mpVertexState = nullptr;
    GFXPlatformProgram_DX11* mpProgram = nullptr;
    GFXPlatformShader_DX11* mpComputeProgram = nullptr;
    gpu::Shader* mpBoundShaders[gpu::kStageCount] = {};

    ConstantBufferClass mConstantBuffers[256];
    std::vector<SamplerState> mSamplers;            // ascending key
    std::vector<RenderState> mRenderStates;         // ascending sort key
    std::vector<K7RenderStateBlock> mFailedStates;  // logged once each
};
