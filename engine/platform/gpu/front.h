// GPU layer: the front both back ends stand behind: checks, refusals, state cache, bookkeeping.
//
// Each Device, Context and SwapChain call is written here once. It checks its
// arguments against the descriptions, the slot limits and the open maps and
// queries, refuses with a result and a log line, and only then hands the call to
// the back end: Create<X> to Make<X>, every other call <Call> to Do<Call>. A hook
// sees only arguments that passed those checks; what a back end refuses beyond
// them (what OpenGL cannot do) it refuses through Refuse or logs itself. Hooks
// that change a binding run before the front records it, so Bound*() still
// answer the old one.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "platform/gpu/device.h"
#include "platform/gpu/shaderblob.h"
#include "platform/gpu/statecache.h"
#include "platform/gpu/validate.h"

namespace gpu {

class FrontContext;

// "Buffer#12": an object's kind and id, as logs name it ("null" for none).
std::string ObjectName(const void* object);

// Queries with what the context knows of them.
class FrontQuery : public Query {
public:
    bool issued = false;  // ended at least once

protected:
    FrontQuery(Device* device, const QueryDesc& desc) : Query(device, desc) {}
};

// What a constant-buffer slot sees of a buffer: all of it, or the given range cut at its end.
struct ConstantWindow {
    uint32_t offset, size;
};
// Element i of a SetConstantBuffers call; false when the range is not one a slot can take
// (it starts off the 256-byte grid or the device's alignment, past the end, or is empty).
inline bool ConstantWindowOf(const BufferDesc& desc, const uint32_t* first, const uint32_t* num, uint32_t i,
                             uint32_t alignment, ConstantWindow* window) {
    const bool ranged = first && num;
    uint64_t offset = ranged ? uint64_t(first[i]) * 16 : 0;
    uint64_t size = ranged ? uint64_t(num[i]) * 16 : desc.byteWidth;
    if (offset % 256 || offset % alignment || offset >= desc.byteWidth || size == 0) return false;
    // A range past the end reads the buffer's end only.
    if (offset + size > desc.byteWidth) size = desc.byteWidth - offset;
    *window = ConstantWindow{uint32_t(offset), uint32_t(size)};
    return true;
}

// Views of structured or raw buffers, which shaders read as storage buffers.
bool IsStorageView(const View* view);

class FrontDevice : public Device {
public:
    // Whether the calling thread holds the device (see the threads in device.h).
    virtual bool OnThread() const = 0;
    // Logs "<call>: <why>", lets the back end note the refusal and answers r.
    Result Refuse(const char* call, const std::string& why, Result r = Result::InvalidArg);
    void ReportLoss(Result reason) { lost_.store(reason); }
    // The size a swap chain on `window` takes where it is asked for 0 (1 x 1 offscreen).
    virtual void WindowSize(WindowHandle* window, uint32_t* width, uint32_t* height) const;
    // Refuses `count` samples of `format` under `call`, naming the counts in `offered` (bit n: 2^n).
    Result RefuseSampleCount(const char* call, uint32_t count, Format format, uint32_t offered);
    const SlotLimits& Limits() const { return limits_; }
    uint32_t ConstantAlignment() const { return constantAlignment_; }

    // Makes objects in the back end's creation scope while alive (see EnterCreation).
    class Creation {
    public:
        explicit Creation(FrontDevice* device) : dev_(device), ok_(device->EnterCreation(token_)) {}
        ~Creation() {
            if (ok_) dev_->LeaveCreation(token_);
        }
        Creation(const Creation&) = delete;
        Creation& operator=(const Creation&) = delete;
        bool ok() const { return ok_; }

    private:
        FrontDevice* dev_;
        void* token_[2] = {};
        bool ok_;
    };

    // What CreateDevice does for every back end: picks the first of the asked feature
    // levels the layer offers (11_1 when none is asked), has `make` make the device
    // (logging why it cannot) and hands it out. Failure leaves the outputs null.
    using MakeDeviceFn = Result (*)(const DeviceParams& params, FeatureLevel level, FrontDevice** made);
    static Result Open(const char* call, const DeviceParams& params, MakeDeviceFn make, Device** device,
                       FeatureLevel* level, Context** context);

    // Device
    void GetImmediateContext(Context** context) final;
    // Test double's entry: the engine never calls this; tests read the level a device was made at.
    FeatureLevel GetFeatureLevel() const final { return level_; }
    DeviceOptions GetOptions() const final { return DeviceOptions{true, true, true, true, true}; }
    SlotLimits GetSlotLimits() const final { return limits_; }
    Result CheckFormatSupport(Format format, uint32_t* support) const final;
    Result CheckMultisampleQualityLevels(Format format, uint32_t sampleCount, uint32_t* levels) const final;
    Result EnumOutputs(uint32_t index, Output** output) final;
    Result GetDeviceRemovedReason() const final { return lost_.load(); }
    // Test double's entry: the engine never calls this; tests lose the device through it.
    void SimulateDeviceLoss(Result reason) final;
    Result BindToCurrentThread() final;
    Result UnbindFromCurrentThread() final;
    Result DetachWindow() final;
    Result Retire() final;
    Result CreateBuffer(const BufferDesc& desc, const SubresourceData* initial, Buffer** buffer) final;
    Result CreateTexture2D(const Texture2DDesc& desc, const SubresourceData* initial,
                           Texture** texture) final;
    Result CreateTexture3D(const Texture3DDesc& desc, const SubresourceData* initial,
                           Texture** texture) final;
    Result CreateShaderResourceView(Resource* resource, const ViewDesc* desc,
                                    ShaderResourceView** view) final;
    Result CreateUnorderedAccessView(Resource* resource, const ViewDesc* desc,
                                     UnorderedAccessView** view) final;
    Result CreateRenderTargetView(Resource* resource, const ViewDesc* desc, RenderTargetView** view) final;
    Result CreateDepthStencilView(Resource* resource, const ViewDesc* desc, DepthStencilView** view) final;
    Result CreateBlendState(const BlendDesc& desc, BlendState** state) final;
    Result CreateDepthStencilState(const DepthStencilDesc& desc, DepthStencilState** state) final;
    Result CreateRasterizerState(const RasterizerDesc& desc, RasterizerState** state) final;
    Result CreateSamplerState(const SamplerDesc& desc, SamplerState** state) final;
    Result CreateShader(Stage stage, const void* code, size_t size, Shader** shader) final;
    Result CreateInputLayout(const InputElementDesc* elements, uint32_t count, Shader* vertexShader,
                             InputLayout** layout) final;
    Result CreateQuery(const QueryDesc& desc, Query** query) final;
    Result CreateFence(uint64_t initialValue, Fence** fence) final;
    Result CreateSwapChain(WindowHandle* window, const SwapChainDesc& desc, SwapChain** swapChain) final;

protected:
    explicit FrontDevice(const DeviceParams& params) : params_(params) {}

    // ---- The back end's part ----
    virtual Result DoBindToCurrentThread() = 0;
    virtual void DoUnbindFromCurrentThread() = 0;
    virtual void DoDetachWindow() {}
    virtual void DoRetire() {}
    virtual void DoSimulateDeviceLoss(Result reason) = 0;
    // FormatSupport bits of a known format.
    virtual uint32_t FormatSupportOf(Format format) const = 0;
    // Whether `count` (a power of two up to 16) samples of the format can be rendered.
    virtual bool OffersSampleCount(Format format, uint32_t count) const = 0;
    virtual Result MakeOutput(uint32_t index, Output** output) = 0;
    virtual Result MakeBuffer(const BufferDesc& desc, const SubresourceData* initial, Buffer** buffer) = 0;
    virtual Result MakeTexture(const char* call, const TextureDesc& desc, const SubresourceData* initial,
                               Texture** texture) = 0;
    virtual Result MakeView(const char* call, ObjectKind kind, Resource* resource, const ViewDesc& desc,
                            View** view) = 0;
    // Runs with the state cache locked; blend, depth-stencil and rasterizer states are the front's own.
    virtual SamplerState* MakeSampler(const SamplerDesc& desc);
    virtual Result MakeShader(Stage stage, const ShaderBlob& blob, const void* code, size_t size,
                              Shader** shader) = 0;
    virtual Result MakeInputLayout(const std::vector<ResolvedElement>& elements, Shader* vertexShader,
                                   InputLayout** layout) = 0;
    virtual Result MakeQuery(const QueryDesc& desc, Query** query) = 0;
    virtual Result MakeFence(uint64_t initialValue, Fence** fence) = 0;
    virtual Result MakeSwapChain(WindowHandle* window, const SwapChainDesc& desc, SwapChain** swapChain) = 0;
    // Destroys a child whose count reached 0, now or later on the device's thread.
    virtual void RetireChild(Object* child) = 0;
    // Opens what object creation needs on the calling thread (a GL context); false when it
    // cannot. token holds what LeaveCreation needs to close it.
    virtual bool EnterCreation(void* token[2]);
    virtual void LeaveCreation(void* const token[2]);
    // Notes, for a back end that records calls.
    virtual void NoteRefusal(const char* call, Result r);
    virtual void NoteState(const char* call, Object* state, bool made);

    DeviceParams params_;
    FeatureLevel level_ = FeatureLevel::Level11_1;
    SlotLimits limits_{};
    uint32_t constantAlignment_ = 256;  // of constant-buffer ranges, in bytes
    uint32_t maxShaderVersion_ = 460;   // the newest GLSL a blob may ask for
    FrontContext* immediate_ = nullptr;

private:
    void DestroyChild(Object* child) final;
    template <class D>
    Result CreateTexture(const char* call, const D& desc, const SubresourceData* initial, Texture** texture,
                         bool (*resolve)(const D&, const SubresourceData*, TextureDesc*, std::string*));
    template <class V>
    Result CreateView(const char* call, ObjectKind kind, Resource* resource, const ViewDesc* desc, V** view);
    template <class T, class D>
    Result CreateState(const char* call, const D& desc, T** state, bool (*check)(const D&, std::string*));

    std::atomic<Result> lost_{Result::Ok};
    StateCache states_;
};

class FrontContext : public Context {
public:
    // Drops what the context holds of an object about to be destroyed (device thread only).
    void Forget(Object* object);

    void SetShader(Stage stage, Shader* shader) final;
    void SetConstantBuffers(Stage stage, uint32_t startSlot, uint32_t count, Buffer* const* buffers,
                            const uint32_t* firstConstant, const uint32_t* numConstants) final;
    void SetShaderResources(Stage stage, uint32_t startSlot, uint32_t count,
                            ShaderResourceView* const* views) final;
    void SetSamplers(Stage stage, uint32_t startSlot, uint32_t count, SamplerState* const* samplers) final;
    void SetUnorderedAccessViews(Stage stage, uint32_t startSlot, uint32_t count,
                                 UnorderedAccessView* const* views) final;
    void SetInputLayout(InputLayout* layout) final;
    void SetVertexBuffers(uint32_t startSlot, uint32_t count, Buffer* const* buffers, const uint32_t* strides,
                          const uint32_t* offsets) final;
    void SetIndexBuffer(Buffer* buffer, Format format, uint32_t offset) final;
    void SetPrimitiveTopology(PrimitiveTopology topology) final;
    void SetBlendState(BlendState* state, const float blendFactor[4], uint32_t sampleMask) final;
    void SetDepthStencilState(DepthStencilState* state, uint32_t stencilRef) final;
    void SetRasterizerState(RasterizerState* state) final;
    void SetViewports(uint32_t count, const Viewport* viewports) final;
    void SetScissorRects(uint32_t count, const Rect* rects) final;
    void SetRenderTargets(uint32_t count, RenderTargetView* const* views, DepthStencilView* depth) final;
    void ClearRenderTargetView(RenderTargetView* view, const float color[4]) final;
    void ClearDepthStencilView(DepthStencilView* view, uint32_t clearFlags, float depth,
                               uint8_t stencil) final;
    void Draw(uint32_t vertexCount, uint32_t startVertex) final;
    void DrawIndexed(uint32_t indexCount, uint32_t startIndex, int32_t baseVertex) final;
    void DrawInstanced(uint32_t vertexCountPerInstance, uint32_t instanceCount, uint32_t startVertex,
                       uint32_t startInstance) final;
    void DrawIndexedInstanced(uint32_t indexCountPerInstance, uint32_t instanceCount, uint32_t startIndex,
                              int32_t baseVertex, uint32_t startInstance) final;
    void DrawInstancedIndirect(Buffer* args, uint32_t byteOffset) final;
    void DrawIndexedInstancedIndirect(Buffer* args, uint32_t byteOffset) final;
    void Dispatch(uint32_t x, uint32_t y, uint32_t z) final;
    void DispatchIndirect(Buffer* args, uint32_t byteOffset) final;
    Result Map(Resource* resource, uint32_t subresource, MapType type, uint32_t flags,
               MappedSubresource* mapped) final;
    void Unmap(Resource* resource, uint32_t subresource) final;
    void UpdateSubresource(Resource* resource, uint32_t subresource, const Box* box, const void* data,
                           uint32_t rowPitch, uint32_t depthPitch) final;
    void CopyResource(Resource* dst, Resource* src) final;
    void CopySubresourceRegion(Resource* dst, uint32_t dstSubresource, uint32_t dstX, uint32_t dstY,
                               uint32_t dstZ, Resource* src, uint32_t srcSubresource,
                               const Box* srcBox) final;
    void ResolveSubresource(Resource* dst, uint32_t dstSubresource, Resource* src, uint32_t srcSubresource,
                            Format format) final;
    void End(Query* query) final;
    Result GetData(Query* query, void* data, uint32_t size, uint32_t flags) final;
    void Signal(Fence* fence, uint64_t value) final;
    void Flush() final;
    void ClearState() final;

protected:
    explicit FrontContext(FrontDevice* device) : Context(device), front_(device) {}

    // Kinds of lines logged once in a context's life (draws repeat every frame); a
    // back end numbers its own from kOnceBackEnd.
    enum : uint32_t {
        kOnceForeign,
        kOnceNoVertexShader,
        kOnceNoTopology,
        kOnceNoIndexBuffer,
        kOnceNoComputeShader,
        kOnceBackEnd,
    };
    void LogOnce(uint32_t kind, const char* format, ...) __attribute__((format(printf, 3, 4)));

    Shader* BoundShader(Stage stage) const { return shaders_[uint32_t(stage)]; }
    Buffer* BoundIndexBuffer() const { return indexBuffer_; }
    Format BoundIndexFormat() const { return indexFormat_; }
    uint32_t BoundIndexOffset() const { return indexOffset_; }
    // Whether what is bound can draw (a vertex shader, a topology the layer draws, an
    // index buffer for indexed draws) or dispatch (a compute shader); each missing
    // piece is logged once. A back end that cannot do without them asks before it draws.
    bool DrawReady(const char* call);
    bool IndexedDrawReady(const char* call);
    bool DispatchReady(const char* call);

    // ---- The back end's part ----
    virtual void DoSetShader(Stage stage, Shader* shader) = 0;
    // The binding calls below take one run of slots that passed their checks (a call
    // with refused elements comes as several runs).
    virtual void DoSetConstantBuffers(Stage stage, uint32_t startSlot, uint32_t count, Buffer* const* buffers,
                                      const uint32_t* firstConstant, const uint32_t* numConstants) = 0;
    virtual void DoSetShaderResources(Stage stage, uint32_t startSlot, uint32_t count,
                                      ShaderResourceView* const* views) = 0;
    virtual void DoSetSamplers(Stage stage, uint32_t startSlot, uint32_t count,
                               SamplerState* const* samplers) = 0;
    virtual void DoSetUnorderedAccessViews(Stage stage, uint32_t startSlot, uint32_t count,
                                           UnorderedAccessView* const* views) = 0;
    virtual void DoSetInputLayout(InputLayout* layout) = 0;
    virtual void DoSetVertexBuffers(uint32_t startSlot, uint32_t count, Buffer* const* buffers,
                                    const uint32_t* strides, const uint32_t* offsets) = 0;
    virtual void DoSetIndexBuffer(Buffer* buffer, Format format, uint32_t offset) = 0;
    virtual void DoSetPrimitiveTopology(PrimitiveTopology topology) = 0;
    // blendFactor is never null here.
    virtual void DoSetBlendState(BlendState* state, const float blendFactor[4], uint32_t sampleMask) = 0;
    virtual void DoSetDepthStencilState(DepthStencilState* state, uint32_t stencilRef) = 0;
    virtual void DoSetRasterizerState(RasterizerState* state) = 0;
    virtual void DoSetViewports(uint32_t count, const Viewport* viewports) = 0;
    virtual void DoSetScissorRects(uint32_t count, const Rect* rects) = 0;
    virtual void DoSetRenderTargets(uint32_t count, RenderTargetView* const* views,
                                    DepthStencilView* depth) = 0;
    virtual void DoClearRenderTargetView(RenderTargetView* view, const float color[4]) = 0;
    virtual void DoClearDepthStencilView(DepthStencilView* view, uint32_t clearFlags, float depth,
                                         uint8_t stencil) = 0;
    virtual void DoDraw(uint32_t vertexCount, uint32_t startVertex) = 0;
    virtual void DoDrawIndexed(uint32_t indexCount, uint32_t startIndex, int32_t baseVertex) = 0;
    virtual void DoDrawInstanced(uint32_t vertexCountPerInstance, uint32_t instanceCount,
                                 uint32_t startVertex, uint32_t startInstance) = 0;
    virtual void DoDrawIndexedInstanced(uint32_t indexCountPerInstance, uint32_t instanceCount,
                                        uint32_t startIndex, int32_t baseVertex, uint32_t startInstance) = 0;
    virtual void DoDrawInstancedIndirect(Buffer* args, uint32_t byteOffset) = 0;
    virtual void DoDrawIndexedInstancedIndirect(Buffer* args, uint32_t byteOffset) = 0;
    virtual void DoDispatch(uint32_t x, uint32_t y, uint32_t z) = 0;
    virtual void DoDispatchIndirect(Buffer* args, uint32_t byteOffset) = 0;
    // *mapped is cleared; the subresource is not mapped yet.
    virtual Result DoMap(Resource* resource, uint32_t subresource, MapType type, uint32_t flags,
                         MappedSubresource* mapped) = 0;
    // The subresource was mapped with `type`.
    virtual void DoUnmap(Resource* resource, uint32_t subresource, MapType type) = 0;
    // region: the box to write, resolved.
    virtual void DoUpdateSubresource(Resource* resource, uint32_t subresource, const Box& region,
                                     const void* data, uint32_t rowPitch, uint32_t depthPitch) = 0;
    virtual void DoCopyResource(Resource* dst, Resource* src) = 0;
    // region: the source box, resolved.
    virtual void DoCopySubresourceRegion(Resource* dst, uint32_t dstSubresource, uint32_t dstX, uint32_t dstY,
                                         uint32_t dstZ, Resource* src, uint32_t srcSubresource,
                                         const Box& region) = 0;
    virtual void DoResolveSubresource(Resource* dst, uint32_t dstSubresource, Resource* src,
                                      uint32_t srcSubresource, Format format) = 0;
    virtual void DoEnd(FrontQuery* query) = 0;
    // data, when given, is the query's size.
    virtual Result DoGetData(FrontQuery* query, void* data, uint32_t flags) = 0;
    virtual void DoSignal(Fence* fence, uint64_t value) = 0;
    virtual void DoFlush() = 0;
    virtual void DoClearState() = 0;
    // Drops the back end's hold on an object about to be destroyed.
    virtual void DoForget(Object* object) = 0;
    // Notes a refused map, for a back end that records calls.
    virtual void NoteMapRefusal(Resource* resource, uint32_t subresource, MapType type, Result r);

    FrontDevice* front_;

private:
    // The checks every call starts with; only their refusals leave the header.
    bool OnThread(const char* call) { return front_->OnThread() || OffThread(call); }
    bool Mine(const void* object, const char* call) {
        return !object || static_cast<const Object*>(object)->GetDevice() == GetDevice() || Foreign(call);
    }
    bool KnownStage(Stage stage, const char* call) {
        return uint32_t(stage) < kStageCount || UnknownStage(stage, call);
    }
    bool OffThread(const char* call);
    bool Foreign(const char* call);
    bool UnknownStage(Stage stage, const char* call);
    // Viewports and scissor rectangles: `count` within the device's viewports, and given.
    bool ViewportRange(const char* call, uint32_t count, const void* items);
    bool IndirectArgs(Buffer* args, uint32_t offset, uint32_t bytes, const char* call);

    // What the readiness checks read; the back ends read it too.
    Shader* shaders_[kStageCount] = {};
    Buffer* indexBuffer_ = nullptr;
    Format indexFormat_ = Format::R16_UINT;
    uint32_t indexOffset_ = 0;
    PrimitiveTopology topology_ = PrimitiveTopology::Undefined;
    struct OpenMap {
        Resource* resource;
        uint32_t subresource;
        MapType type;
    };
    std::vector<OpenMap> maps_;
    uint32_t logged_ = 0;  // kinds logged once already
};

class FrontSwapChain : public SwapChain {
public:
    Result Present(uint32_t syncInterval, uint32_t flags) final;
    Result ResizeBuffers(uint32_t bufferCount, uint32_t width, uint32_t height, Format format,
                         uint32_t flags) final;

protected:
    FrontSwapChain(FrontDevice* device, WindowHandle* window, const SwapChainDesc& desc)
        : SwapChain(device, desc), front_(device), window_(window) {}
    virtual Result DoPresent(uint32_t syncInterval, uint32_t flags) = 0;
    // Buffers of `next` in place of the present ones; on failure the present ones stay.
    virtual Result DoResizeBuffers(const SwapChainDesc& next) = 0;
    // Notes a refused resize, for a back end that records calls.
    virtual void NoteResizeRefusal(uint32_t width, uint32_t height, Result r);

    FrontDevice* front_;
    WindowHandle* window_;
};

// Objects a back end adds nothing to.
template <class Base>
struct PlainView final : Base {
    PlainView(Device* device, ObjectKind kind, Resource* resource, const ViewDesc& desc)
        : Base(device, kind, resource, desc) {}
};
template <class Base, class Desc>
struct PlainState final : Base {
    PlainState(Device* device, const Desc& desc) : Base(device, desc) {}
};
struct PlainShader final : Shader {
    PlainShader(Device* device, Stage stage) : Shader(device, stage) {}
};
struct PlainInputLayout final : InputLayout {
    explicit PlainInputLayout(Device* device) : InputLayout(device) {}
};
struct PlainQuery final : FrontQuery {
    PlainQuery(Device* device, const QueryDesc& desc) : FrontQuery(device, desc) {}
};

}  // namespace gpu
