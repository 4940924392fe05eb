// GPU layer: the device interface (device, context, resources, views, states, shaders, swap chains).
//
// The engine's render back end talks to the graphics device through this layer.
// Two back ends stand behind it: OpenGL 4.5 core (an EGL surfaceless context for
// headless runs, the SDL2 window's context on screen) and a null device that
// performs nothing, completes every fence at once and records every call.
//
// Objects. Every object is reference counted: creation hands out one reference,
// AddRef/Release adjust it, the last Release destroys the object. Views hold a
// reference to their resource, a swap chain to its buffers, and every object to
// its device. The immediate context shares the device's count. The context does
// not hold references to what is bound: releasing the last reference of a bound
// object unbinds it. Equal state descriptions give the same state object (with
// one more reference), so state creation on a hot cache is a lookup.
//
// Threads. Creation calls (Create*, CheckFormatSupport and the other queries)
// may run on any thread. Everything on the immediate context, the swap chain's
// Present/ResizeBuffers and the fence polls run on the one thread the device is
// bound to: the creating thread, until it calls UnbindFromCurrentThread and
// another thread calls BindToCurrentThread. A context call on any other thread
// fails loudly and does nothing. Objects released on other threads are destroyed
// by the bound thread at its next Flush, Present or creation call.
//
// Coordinates and depth. The layer keeps the engine's conventions unchanged:
// clip-space depth runs 0..1 (reversed-depth projections work as written), the
// viewport and scissor origin is the top-left pixel, texture coordinate (0, 0) is
// the first texel of the data given, row 0 of a render target is its top row,
// and triangles clockwise on screen face the viewer unless the rasterizer state
// says frontCounterClockwise.
//
// Matrices. The engine multiplies row vectors: p' = p x M, matrices stored row
// after row, translation in the fourth row. Constant blocks are declared
// `layout(std140, row_major)` in the shaders and shaders write `p * M`; the
// layer uploads constant data byte for byte and never transposes. std140 puts
// vec4, mat4 and arrays on 16-byte boundaries as the engine's constant layouts
// do; a member that shares a 16-byte row with others in ways std140 cannot
// express (a vec2 at byte 4) is declared as separate floats.
//
// Shader blobs. The code the engine hands to CreateShader is GLSL written for
// this engine:
//     #qvglsl <stage> <version>        stage: vertex, pixel, geometry or compute;
//                                      version: 440, 450 or 460
//     #qvsampler <t> <s>               zero or more: texture slot t is sampled
//                                      with the sampler of slot s
//     ...GLSL without a #version line...
// The layer adds "#version <version> core" and macros that turn the engine's
// slots into GL binding points for the blob's stage, so bindings are explicit:
//     layout(std140, row_major, binding = QV_CB(0)) uniform Frame { mat4 viewProj; };
//     layout(binding = QV_SRV(2)) uniform sampler2D diffuse;      // t2, textures and typed buffers
//     layout(std430, binding = QV_SRV_BUFFER(3)) readonly buffer Bones { mat4 bones[]; };  // t3
//     layout(rgba8, binding = QV_UAV(0)) uniform image2D outImage;                      // u0
//     layout(std430, binding = QV_UAV_BUFFER(1)) buffer Out { uint values[]; };         // u1
//     layout(location = QV_IN_TEXCOORD(0)) in vec2 uv;            // vertex inputs by semantic
// Vertex inputs: QV_IN_POSITION(i), QV_IN_NORMAL(i), QV_IN_TANGENT(i),
// QV_IN_BLENDWEIGHT(i), QV_IN_BLENDINDICES(i), QV_IN_COLOR(i), QV_IN_TEXCOORD(i)
// at locations 0, 1-2, 3, 4, 5, 6-7 and 8-15 (the semantic table's order). Stage
// outputs and inputs between stages match by `layout(location = n)`. Line numbers
// in compiler messages are the blob's. A blob without the "#qvglsl" line, of
// another stage, with a bad directive or a binding outside its stage's range is
// refused with a log line saying why.
//
// clang-format off
// Slot mapping. (stage, slot) pairs become GL binding points as below; stage is
// 0 vertex, 1 pixel, 2 geometry, 3 compute, and the per-stage counts come from
// GetSlotLimits (Mesa llvmpipe's in brackets):
//   CB  = constantBuffers [14], SRV = shaderResources [48],
//   SB  = shaderResourceBuffers [16], UAV = unorderedAccessViews [8].
//   b<n>  constant buffer               uniform-buffer binding   stage * CB + n
//   t<n>  texture or typed buffer       texture unit             stage * SRV + n
//   t<n>  structured or raw buffer      storage-buffer binding   2 * UAV + stage * SB + n
//   s<n>  sampler                       sampler object on the texture units of the
//                                       t slots the shader pairs with s<n> (#qvsampler)
//   u<n>  texture or typed buffer       image unit               (compute ? UAV : 0) + n
//   u<n>  structured or raw buffer      storage-buffer binding   (compute ? UAV : 0) + n
// A slot at or beyond the stage's count is refused with a log line and nothing
// is bound. Unordered-access views exist for the pixel and compute stages.
// clang-format on
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/gpu/types.h"

namespace gpu {

class Device;

enum class ObjectKind : uint8_t {
    Buffer,
    Texture,
    ShaderResourceView,
    UnorderedAccessView,
    RenderTargetView,
    DepthStencilView,
    BlendState,
    DepthStencilState,
    RasterizerState,
    SamplerState,
    Shader,
    InputLayout,
    Query,
    Fence,
    SwapChain,
    Output,
};
const char* ObjectKindName(ObjectKind k);

// A reference-counted child of a device.
class Object {
public:
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    uint32_t AddRef();
    uint32_t Release();
    // The count without changing it; for tests and diagnostics.
    uint32_t GetRefCount() const { return refs_.load(std::memory_order_relaxed); }
    // Adds a reference only while the object is alive; false once its count reached 0.
    bool TryAddRef();

    ObjectKind GetKind() const { return kind_; }
    // A number unique within the device, in creation order (logs name objects by it).
    uint32_t GetId() const { return id_; }
    Device* GetDevice() const { return device_; }

protected:
    Object(Device* device, ObjectKind kind);
    virtual ~Object();

private:
    friend class Device;
    std::atomic<uint32_t> refs_{1};
    Device* device_;
    uint32_t id_;
    ObjectKind kind_;
};

class Resource : public Object {
public:
    ResourceDimension GetDimension() const { return dimension_; }

protected:
    Resource(Device* device, ObjectKind kind, ResourceDimension dim)
        : Object(device, kind), dimension_(dim) {}

private:
    ResourceDimension dimension_;
};

class Buffer : public Resource {
public:
    const BufferDesc& GetDesc() const { return desc_; }

protected:
    Buffer(Device* device, const BufferDesc& desc)
        : Resource(device, ObjectKind::Buffer, ResourceDimension::Buffer), desc_(desc) {}

private:
    BufferDesc desc_;
};

class Texture : public Resource {
public:
    const TextureDesc& GetDesc() const { return desc_; }
    uint32_t SubresourceCount() const {
        return desc_.mipLevels * (desc_.dimension == ResourceDimension::Texture3D ? 1 : desc_.arraySize);
    }

protected:
    Texture(Device* device, const TextureDesc& desc)
        : Resource(device, ObjectKind::Texture, desc.dimension), desc_(desc) {}

private:
    TextureDesc desc_;
};

// The four view kinds: what part of which resource, in which format.
class View : public Object {
public:
    Resource* GetResource() const { return resource_; }
    // The description as resolved at creation (no ~0u counts left).
    const ViewDesc& GetDesc() const { return desc_; }

protected:
    View(Device* device, ObjectKind kind, Resource* resource, const ViewDesc& desc);
    ~View() override;

private:
    Resource* resource_;
    ViewDesc desc_;
};

class ShaderResourceView : public View {
protected:
    using View::View;
};
class UnorderedAccessView : public View {
protected:
    using View::View;
};
class RenderTargetView : public View {
protected:
    using View::View;
};
class DepthStencilView : public View {
protected:
    using View::View;
};

class BlendState : public Object {
public:
    const BlendDesc& GetDesc() const { return desc_; }

protected:
    BlendState(Device* device, const BlendDesc& desc) : Object(device, ObjectKind::BlendState), desc_(desc) {}

private:
    BlendDesc desc_;
};

class DepthStencilState : public Object {
public:
    const DepthStencilDesc& GetDesc() const { return desc_; }

protected:
    DepthStencilState(Device* device, const DepthStencilDesc& desc)
        : Object(device, ObjectKind::DepthStencilState), desc_(desc) {}

private:
    DepthStencilDesc desc_;
};

class RasterizerState : public Object {
public:
    const RasterizerDesc& GetDesc() const { return desc_; }

protected:
    RasterizerState(Device* device, const RasterizerDesc& desc)
        : Object(device, ObjectKind::RasterizerState), desc_(desc) {}

private:
    RasterizerDesc desc_;
};

class SamplerState : public Object {
public:
    const SamplerDesc& GetDesc() const { return desc_; }

protected:
    SamplerState(Device* device, const SamplerDesc& desc)
        : Object(device, ObjectKind::SamplerState), desc_(desc) {}

private:
    SamplerDesc desc_;
};

class Shader : public Object {
public:
    Stage GetStage() const { return stage_; }

protected:
    Shader(Device* device, Stage stage) : Object(device, ObjectKind::Shader), stage_(stage) {}

private:
    Stage stage_;
};

class InputLayout : public Object {
protected:
    explicit InputLayout(Device* device) : Object(device, ObjectKind::InputLayout) {}
};

// An event query: ended after a command, done once the device has run it.
class Query : public Object {
protected:
    Query(Device* device, const QueryDesc&) : Object(device, ObjectKind::Query) {}
};

// A GPU timeline value: the context signals values in increasing order and the
// fence reports the highest one the GPU has passed.
class Fence : public Object {
public:
    // The highest value completed so far (polls the GPU on the device's thread).
    virtual uint64_t GetCompletedValue() = 0;
    // Waits on the device's thread until `value` completes or timeoutMs passes
    // (timeoutMs < 0: no limit). True when it completed.
    virtual bool WaitForValue(uint64_t value, int timeoutMs) = 0;

protected:
    explicit Fence(Device* device) : Object(device, ObjectKind::Fence) {}
};

// A display the device can show on.
class Output : public Object {
public:
    // Modes of `format`: with modes null, *count becomes the number of modes; with
    // modes given, up to *count are written and MoreData answers when more exist.
    virtual Result GetDisplayModeList(Format format, uint32_t flags, uint32_t* count, ModeDesc* modes) = 0;

protected:
    explicit Output(Device* device) : Object(device, ObjectKind::Output) {}
};

// Opaque window handle: the application shell's SDL_Window.
struct WindowHandle;

class SwapChain : public Object {
public:
    Result GetDesc(SwapChainDesc* desc);
    // Buffer 0 with one more reference. Other indices are refused (discard swap chains).
    Result GetBuffer(uint32_t index, Texture** buffer);
    // Shows buffer 0 (scaled to the window); syncInterval 0 does not wait for the display.
    // DeviceRemoved or DeviceReset report a lost device.
    virtual Result Present(uint32_t syncInterval, uint32_t flags) = 0;
    // New buffers of the size; count 0 and format UNKNOWN keep the present ones. Every
    // reference to the old buffers but the swap chain's own must be released first.
    virtual Result ResizeBuffers(uint32_t bufferCount, uint32_t width, uint32_t height, Format format,
                                 uint32_t flags) = 0;
    virtual Result GetContainingOutput(Output** output) = 0;
    // Presents so far.
    // Test double's entry: the engine never calls this; tests and the demo replay benchmark count the presents.
    uint64_t GetPresentCount() const { return presents_; }

protected:
    SwapChain(Device* device, const SwapChainDesc& desc)
        : Object(device, ObjectKind::SwapChain), desc_(desc) {}
    ~SwapChain() override;
    // What the buffers of a swap chain of `desc` are.
    static TextureDesc BufferDesc(const SwapChainDesc& desc);

    SwapChainDesc desc_;
    Texture* buffer_ = nullptr;  // the swap chain's reference
    uint64_t presents_ = 0;
};

// The immediate context: bindings, clears, draws, dispatches, copies and maps.
// Slot arguments are per stage (see the slot mapping above); a range beyond the
// stage's count is refused with a log line and binds nothing.
class Context {
public:
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    // Shares the device's reference count.
    uint32_t AddRef();
    uint32_t Release();
    Device* GetDevice() const { return device_; }

    virtual void SetShader(Stage stage, Shader* shader) = 0;
    // Constant buffers; with firstConstant/numConstants (16-byte units, first a
    // multiple of 16) the slot sees that range of the buffer.
    virtual void SetConstantBuffers(Stage stage, uint32_t startSlot, uint32_t count, Buffer* const* buffers,
                                    const uint32_t* firstConstant = nullptr,
                                    const uint32_t* numConstants = nullptr) = 0;
    virtual void SetShaderResources(Stage stage, uint32_t startSlot, uint32_t count,
                                    ShaderResourceView* const* views) = 0;
    virtual void SetSamplers(Stage stage, uint32_t startSlot, uint32_t count,
                             SamplerState* const* samplers) = 0;
    // Pixel or compute stage. The pixel stage's views stay with the render targets.
    virtual void SetUnorderedAccessViews(Stage stage, uint32_t startSlot, uint32_t count,
                                         UnorderedAccessView* const* views) = 0;

    virtual void SetInputLayout(InputLayout* layout) = 0;
    virtual void SetVertexBuffers(uint32_t startSlot, uint32_t count, Buffer* const* buffers,
                                  const uint32_t* strides, const uint32_t* offsets) = 0;
    // format R16_UINT or R32_UINT; null buffer unbinds.
    virtual void SetIndexBuffer(Buffer* buffer, Format format, uint32_t offset) = 0;
    virtual void SetPrimitiveTopology(PrimitiveTopology topology) = 0;

    // Null states select the defaults of the description records.
    virtual void SetBlendState(BlendState* state, const float blendFactor[4], uint32_t sampleMask) = 0;
    virtual void SetDepthStencilState(DepthStencilState* state, uint32_t stencilRef) = 0;
    virtual void SetRasterizerState(RasterizerState* state) = 0;
    virtual void SetViewports(uint32_t count, const Viewport* viewports) = 0;
    virtual void SetScissorRects(uint32_t count, const Rect* rects) = 0;

    virtual void SetRenderTargets(uint32_t count, RenderTargetView* const* views,
                                  DepthStencilView* depth) = 0;

    // Clears ignore scissor rectangles and write masks.
    virtual void ClearRenderTargetView(RenderTargetView* view, const float color[4]) = 0;
    virtual void ClearDepthStencilView(DepthStencilView* view, uint32_t clearFlags, float depth,
                                       uint8_t stencil) = 0;

    virtual void Draw(uint32_t vertexCount, uint32_t startVertex) = 0;
    virtual void DrawIndexed(uint32_t indexCount, uint32_t startIndex, int32_t baseVertex) = 0;
    virtual void DrawInstanced(uint32_t vertexCountPerInstance, uint32_t instanceCount, uint32_t startVertex,
                               uint32_t startInstance) = 0;
    virtual void DrawIndexedInstanced(uint32_t indexCountPerInstance, uint32_t instanceCount,
                                      uint32_t startIndex, int32_t baseVertex, uint32_t startInstance) = 0;
    // Arguments {vertex count, instance count, start vertex, start instance} (u32 each).
    virtual void DrawInstancedIndirect(Buffer* args, uint32_t byteOffset) = 0;
    // Arguments {index count, instance count, start index, base vertex, start instance}.
    virtual void DrawIndexedInstancedIndirect(Buffer* args, uint32_t byteOffset) = 0;
    virtual void Dispatch(uint32_t x, uint32_t y, uint32_t z) = 0;
    virtual void DispatchIndirect(Buffer* args, uint32_t byteOffset) = 0;

    virtual Result Map(Resource* resource, uint32_t subresource, MapType type, uint32_t flags,
                       MappedSubresource* mapped) = 0;
    virtual void Unmap(Resource* resource, uint32_t subresource) = 0;
    // box null: the whole subresource. Buffers use left/right in bytes.
    virtual void UpdateSubresource(Resource* resource, uint32_t subresource, const Box* box, const void* data,
                                   uint32_t rowPitch, uint32_t depthPitch) = 0;
    virtual void CopyResource(Resource* dst, Resource* src) = 0;
    virtual void CopySubresourceRegion(Resource* dst, uint32_t dstSubresource, uint32_t dstX, uint32_t dstY,
                                       uint32_t dstZ, Resource* src, uint32_t srcSubresource,
                                       const Box* srcBox) = 0;
    virtual void ResolveSubresource(Resource* dst, uint32_t dstSubresource, Resource* src,
                                    uint32_t srcSubresource, Format format) = 0;

    virtual void End(Query* query) = 0;
    // Ok with the data written when ready, NotReady when not yet, a failure for bad arguments.
    // Event queries write a 32-bit 1; occlusion queries a u64 sample count.
    virtual Result GetData(Query* query, void* data, uint32_t size, uint32_t flags) = 0;
    virtual void Signal(Fence* fence, uint64_t value) = 0;

    virtual void Flush() = 0;
    // Unbinds everything and returns every state to its default.
    virtual void ClearState() = 0;

protected:
    explicit Context(Device* device) : device_(device) {}
    virtual ~Context() = default;

private:
    Device* device_;
};

struct DeviceParams {
    uint32_t flags = 0;  // DeviceFlag bits
    // Feature levels to try, highest first; null: 11_1 then 11_0.
    const FeatureLevel* featureLevels = nullptr;
    uint32_t featureLevelCount = 0;
    // The window to present to (its OpenGL context becomes the device's), or
    // null for a headless device whose swap chains render offscreen.
    WindowHandle* window = nullptr;
};

class Device {
public:
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    uint32_t AddRef();
    uint32_t Release();

    // The immediate context, with one more reference.
    virtual void GetImmediateContext(Context** context) = 0;
    virtual FeatureLevel GetFeatureLevel() const = 0;
    virtual void GetAdapterDesc(AdapterDesc* desc) const = 0;
    virtual DeviceOptions GetOptions() const = 0;
    virtual SlotLimits GetSlotLimits() const = 0;
    virtual Result CheckFormatSupport(Format format, uint32_t* support) const = 0;
    // Levels > 0 when `sampleCount` samples of the format can be rendered.
    virtual Result CheckMultisampleQualityLevels(Format format, uint32_t sampleCount,
                                                 uint32_t* levels) const = 0;
    virtual Result EnumOutputs(uint32_t index, Output** output) = 0;
    // Ok, or why the device was lost.
    virtual Result GetDeviceRemovedReason() const = 0;
    // Makes the device lost with `reason` (DeviceRemoved or DeviceReset), so that
    // the engine's recovery path can be driven in tests.
    virtual void SimulateDeviceLoss(Result reason) = 0;
    // Back-end errors reported since creation (GL debug output on a debug device).
    virtual uint32_t GetBackEndErrorCount() const = 0;

    // Binds the immediate context to the calling thread; fails while another thread holds it.
    virtual Result BindToCurrentThread() = 0;
    virtual Result UnbindFromCurrentThread() = 0;
    // The window goes before the device: on the bound thread, before the
    // window is destroyed. Its swap chains present nothing more (their
    // buffers stay); the device's contexts are bound on a stand-in surface
    // from then on. Nothing for a headless device.
    virtual Result DetachWindow() = 0;
    // Ends the device's use of the graphics system now, on the bound thread
    // (before the window system goes down): its contexts are destroyed with
    // every GL object in them. Objects still referenced stay as shells that
    // free nothing; the device is bound nowhere again.
    virtual Result Retire() = 0;

    virtual Result CreateBuffer(const BufferDesc& desc, const SubresourceData* initial, Buffer** buffer) = 0;
    virtual Result CreateTexture2D(const Texture2DDesc& desc, const SubresourceData* initial,
                                   Texture** texture) = 0;
    virtual Result CreateTexture3D(const Texture3DDesc& desc, const SubresourceData* initial,
                                   Texture** texture) = 0;
    // desc null: the whole resource in its own format.
    virtual Result CreateShaderResourceView(Resource* resource, const ViewDesc* desc,
                                            ShaderResourceView** view) = 0;
    virtual Result CreateUnorderedAccessView(Resource* resource, const ViewDesc* desc,
                                             UnorderedAccessView** view) = 0;
    virtual Result CreateRenderTargetView(Resource* resource, const ViewDesc* desc,
                                          RenderTargetView** view) = 0;
    virtual Result CreateDepthStencilView(Resource* resource, const ViewDesc* desc,
                                          DepthStencilView** view) = 0;
    virtual Result CreateBlendState(const BlendDesc& desc, BlendState** state) = 0;
    virtual Result CreateDepthStencilState(const DepthStencilDesc& desc, DepthStencilState** state) = 0;
    virtual Result CreateRasterizerState(const RasterizerDesc& desc, RasterizerState** state) = 0;
    virtual Result CreateSamplerState(const SamplerDesc& desc, SamplerState** state) = 0;
    // code: a shader blob (see above) of `stage`.
    virtual Result CreateShader(Stage stage, const void* code, size_t size, Shader** shader) = 0;
    // The layout is checked against the vertex shader's inputs: each must be fed.
    virtual Result CreateInputLayout(const InputElementDesc* elements, uint32_t count, Shader* vertexShader,
                                     InputLayout** layout) = 0;
    virtual Result CreateQuery(const QueryDesc& desc, Query** query) = 0;
    virtual Result CreateFence(uint64_t initialValue, Fence** fence) = 0;
    // window null: an offscreen swap chain. A window must be the device's own.
    virtual Result CreateSwapChain(WindowHandle* window, const SwapChainDesc& desc,
                                   SwapChain** swapChain) = 0;

protected:
    Device() = default;
    virtual ~Device() = default;
    // Called when a child's count reaches 0; the back end destroys it now or on its thread.
    virtual void DestroyChild(Object* child) = 0;
    // Called once for each child created, before it is handed out.
    uint32_t NextObjectId() { return nextId_.fetch_add(1, std::memory_order_relaxed); }
    static void DeleteObject(Object* object) { delete object; }

private:
    friend class Object;
    std::atomic<uint32_t> refs_{1};
    std::atomic<uint32_t> nextId_{1};
};

// Creates the OpenGL device (headless through EGL, or on params.window) and its
// immediate context. Either output may be null. Failure leaves both null and says
// why in the log; the result text explains it to the user.
Result CreateDevice(const DeviceParams& params, Device** device, FeatureLevel* level, Context** context);

// Creates a null device: nothing is drawn, every query and fence completes at once,
// and every call is appended to its call log (see nulldevice.h).
Result CreateNullDevice(const DeviceParams& params, Device** device, FeatureLevel* level, Context** context);

// On a software rasterizer a window's present puts the frame on the window
// as an X image (one copy) instead of blitting and swapping it; false keeps
// the GL path (tests reach both). On by default.
// Test double's entry: the engine never calls this; tests reach both present paths.
void SetSoftwareImagePresent(bool on);

// SDL window flags a window needs before the layer can present to it
// (SDL_WINDOW_OPENGL); the shell ORs them into SDL_CreateWindow's flags.
uint32_t RequiredWindowFlags();
// Sets the SDL OpenGL attributes the device needs; call before creating the window.
bool PrepareWindowSystem();

}  // namespace gpu
