// GPU layer: the null device: validation like the real device, no drawing, a call log.
#include "platform/gpu/nulldevice.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/gpu/log.h"
#include "platform/gpu/shaderblob.h"
#include "platform/gpu/statecache.h"
#include "platform/gpu/validate.h"
#include "platform/os/thread.h"

namespace gpu {

uint32_t Crc32(const void* data, size_t size, uint32_t crc) {
    static uint32_t table[256] = {};
    static std::once_flag once;
    std::call_once(once, [] {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[i] = c;
        }
    });
    const uint8_t* p = static_cast<const uint8_t*>(data);
    crc = ~crc;
    for (size_t i = 0; i < size; ++i)
        crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

namespace {

// The slot counts of the GL back end on Mesa, so that engine code tested on the
// null device stays within what the real device takes.
constexpr SlotLimits kNullLimits = {14, 48, 16, 16, 8, 16, 8, 16};

std::string Name(const void* object) {
    if (!object) return "null";
    const Object* o = static_cast<const Object*>(object);
    return std::string(ObjectKindName(o->GetKind())) + "#" + std::to_string(o->GetId());
}

const char* UsageName(Usage u) {
    switch (u) {
        case Usage::Default:
            return "Default";
        case Usage::Immutable:
            return "Immutable";
        case Usage::Dynamic:
            return "Dynamic";
        case Usage::Staging:
            return "Staging";
    }
    return "?";
}

const char* MapTypeName(MapType t) {
    switch (t) {
        case MapType::Read:
            return "Read";
        case MapType::Write:
            return "Write";
        case MapType::ReadWrite:
            return "ReadWrite";
        case MapType::WriteDiscard:
            return "WriteDiscard";
        case MapType::WriteNoOverwrite:
            return "WriteNoOverwrite";
    }
    return "?";
}

const char* ResultName(Result r) {
    switch (r) {
        case Result::Ok:
            return "Ok";
        case Result::NotReady:
            return "NotReady";
        case Result::NotImplemented:
            return "NotImplemented";
        case Result::Fail:
            return "Fail";
        case Result::OutOfMemory:
            return "OutOfMemory";
        case Result::InvalidArg:
            return "InvalidArg";
        case Result::InvalidCall:
            return "InvalidCall";
        case Result::NotFound:
            return "NotFound";
        case Result::MoreData:
            return "MoreData";
        case Result::Unsupported:
            return "Unsupported";
        case Result::DeviceRemoved:
            return "DeviceRemoved";
        case Result::DeviceHung:
            return "DeviceHung";
        case Result::DeviceReset:
            return "DeviceReset";
        case Result::WasStillDrawing:
            return "WasStillDrawing";
    }
    return "?";
}

std::string Hex(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%x", v);
    return b;
}

std::string Crc(const void* data, size_t size) {
    char b[20];
    std::snprintf(b, sizeof b, "crc=%08x", Crc32(data, size));
    return b;
}

// Bytes a subresource of a mappable texture holds in the null device's memory.
uint32_t SubresourceBytes(const TextureDesc& t, uint32_t mip) {
    Extent e = MipSize(t, mip);
    return FormatRowPitch(t.format, e.width) * FormatRowCount(t.format, e.height) * e.depth;
}

class NullDeviceImpl;

struct NullBuffer final : Buffer {
    NullBuffer(Device* d, const BufferDesc& desc) : Buffer(d, desc) {}
    std::vector<uint8_t> memory;  // dynamic and staging buffers
};

struct NullTexture final : Texture {
    NullTexture(Device* d, const TextureDesc& desc) : Texture(d, desc) {}
    std::vector<uint8_t> memory;    // dynamic and staging textures
    std::vector<uint32_t> offsets;  // per subresource
};

template <class Base>
struct NullView final : Base {
    NullView(Device* d, ObjectKind k, Resource* r, const ViewDesc& desc) : Base(d, k, r, desc) {}
};

struct NullBlend final : BlendState {
    NullBlend(Device* d, const BlendDesc& desc) : BlendState(d, desc) {}
};
struct NullDepthStencil final : DepthStencilState {
    NullDepthStencil(Device* d, const DepthStencilDesc& desc) : DepthStencilState(d, desc) {}
};
struct NullRasterizer final : RasterizerState {
    NullRasterizer(Device* d, const RasterizerDesc& desc) : RasterizerState(d, desc) {}
};
struct NullSampler final : SamplerState {
    NullSampler(Device* d, const SamplerDesc& desc) : SamplerState(d, desc) {}
};
struct NullShader final : Shader {
    NullShader(Device* d, Stage s) : Shader(d, s) {}
};
struct NullLayout final : InputLayout {
    explicit NullLayout(Device* d) : InputLayout(d) {}
};
struct NullQuery final : Query {
    NullQuery(Device* d, const QueryDesc& desc) : Query(d, desc) {}
    bool inside = false;
};

struct NullFence final : Fence {
    NullFence(Device* d, uint64_t v) : Fence(d), value(v) {}
    uint64_t GetCompletedValue() override { return value.load(); }
    bool WaitForValue(uint64_t v, int) override { return value.load() >= v; }
    std::atomic<uint64_t> value;
};

struct NullOutput final : Output {
    explicit NullOutput(Device* d) : Output(d) {}
    Result GetDesc(OutputDesc* desc) override;
    Result GetDisplayModeList(Format format, uint32_t flags, uint32_t* count, ModeDesc* modes) override;
};

class NullSwapChain;

class NullContextImpl final : public Context {
public:
    explicit NullContextImpl(NullDeviceImpl* device);

    void SetShader(Stage stage, Shader* shader) override;
    void SetConstantBuffers(Stage stage, uint32_t startSlot, uint32_t count, Buffer* const* buffers,
                            const uint32_t* firstConstant, const uint32_t* numConstants) override;
    void SetShaderResources(Stage stage, uint32_t startSlot, uint32_t count,
                            ShaderResourceView* const* views) override;
    void SetSamplers(Stage stage, uint32_t startSlot, uint32_t count, SamplerState* const* samplers) override;
    void SetUnorderedAccessViews(Stage stage, uint32_t startSlot, uint32_t count,
                                 UnorderedAccessView* const* views) override;
    void SetInputLayout(InputLayout* layout) override;
    void SetVertexBuffers(uint32_t startSlot, uint32_t count, Buffer* const* buffers, const uint32_t* strides,
                          const uint32_t* offsets) override;
    void SetIndexBuffer(Buffer* buffer, Format format, uint32_t offset) override;
    void SetPrimitiveTopology(PrimitiveTopology topology) override;
    void SetBlendState(BlendState* state, const float blendFactor[4], uint32_t sampleMask) override;
    void SetDepthStencilState(DepthStencilState* state, uint32_t stencilRef) override;
    void SetRasterizerState(RasterizerState* state) override;
    void SetViewports(uint32_t count, const Viewport* viewports) override;
    void SetScissorRects(uint32_t count, const Rect* rects) override;
    void SetRenderTargets(uint32_t count, RenderTargetView* const* views, DepthStencilView* depth) override;
    void ClearRenderTargetView(RenderTargetView* view, const float color[4]) override;
    void ClearDepthStencilView(DepthStencilView* view, uint32_t clearFlags, float depth,
                               uint8_t stencil) override;
    void ClearUnorderedAccessViewUint(UnorderedAccessView* view, const uint32_t values[4]) override;
    void ClearUnorderedAccessViewFloat(UnorderedAccessView* view, const float values[4]) override;
    void Draw(uint32_t vertexCount, uint32_t startVertex) override;
    void DrawIndexed(uint32_t indexCount, uint32_t startIndex, int32_t baseVertex) override;
    void DrawInstanced(uint32_t vertexCountPerInstance, uint32_t instanceCount, uint32_t startVertex,
                       uint32_t startInstance) override;
    void DrawIndexedInstanced(uint32_t indexCountPerInstance, uint32_t instanceCount, uint32_t startIndex,
                              int32_t baseVertex, uint32_t startInstance) override;
    void DrawInstancedIndirect(Buffer* args, uint32_t byteOffset) override;
    void DrawIndexedInstancedIndirect(Buffer* args, uint32_t byteOffset) override;
    void Dispatch(uint32_t x, uint32_t y, uint32_t z) override;
    void DispatchIndirect(Buffer* args, uint32_t byteOffset) override;
    Result Map(Resource* resource, uint32_t subresource, MapType type, uint32_t flags,
               MappedSubresource* mapped) override;
    void Unmap(Resource* resource, uint32_t subresource) override;
    void UpdateSubresource(Resource* resource, uint32_t subresource, const Box* box, const void* data,
                           uint32_t rowPitch, uint32_t depthPitch) override;
    void CopyResource(Resource* dst, Resource* src) override;
    void CopySubresourceRegion(Resource* dst, uint32_t dstSubresource, uint32_t dstX, uint32_t dstY,
                               uint32_t dstZ, Resource* src, uint32_t srcSubresource,
                               const Box* srcBox) override;
    void ResolveSubresource(Resource* dst, uint32_t dstSubresource, Resource* src, uint32_t srcSubresource,
                            Format format) override;
    void GenerateMips(ShaderResourceView* view) override;
    void Begin(Query* query) override;
    void End(Query* query) override;
    Result GetData(Query* query, void* data, uint32_t size, uint32_t flags) override;
    void Signal(Fence* fence, uint64_t value) override;
    void Flush() override;
    void ClearState() override;

private:
    bool OnThread(const char* call);
    bool Mine(const void* object, const char* call);
    NullDeviceImpl* dev_;
    // What a write map covers, so that Unmap can log what was written.
    struct OpenMap {
        Resource* resource;
        uint32_t subresource;
        bool write;
        uint8_t* data;
        size_t size;
    };
    std::vector<OpenMap> maps_;
};

class NullDeviceImpl final : public Device, public NullDevice {
public:
    explicit NullDeviceImpl(const DeviceParams& params) : params_(params), context_(this) {
        owner_.store(os::GetCurrentThreadId());
    }
    ~NullDeviceImpl() override = default;

    // NullDevice
    std::string GetCallLog() override {
        std::lock_guard<std::mutex> lock(logLock_);
        return log_;
    }
    std::string TakeCallLog() override {
        std::lock_guard<std::mutex> lock(logLock_);
        std::string out;
        out.swap(log_);
        return out;
    }

    void Add(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        char line[2048];
        va_list args;
        va_start(args, format);
        std::vsnprintf(line, sizeof line, format, args);
        va_end(args);
        std::lock_guard<std::mutex> lock(logLock_);
        log_ += line;
        log_ += '\n';
    }
    void AddText(const std::string& line) { Add("%s", line.c_str()); }

    bool OnThread() const { return owner_.load() == os::GetCurrentThreadId(); }

    // Device
    void GetImmediateContext(Context** context) override {
        if (!context) return;
        context_.AddRef();
        *context = &context_;
    }
    FeatureLevel GetFeatureLevel() const override { return level_; }
    void GetAdapterDesc(AdapterDesc* desc) const override {
        *desc = AdapterDesc{};
        std::snprintf(desc->description, sizeof desc->description, "Null device");
        desc->flags = AdapterFlag::Software;
    }
    DeviceOptions GetOptions() const override { return DeviceOptions{true, true, true, true, true}; }
    SlotLimits GetSlotLimits() const override { return kNullLimits; }
    Result CheckFormatSupport(Format format, uint32_t* support) const override;
    Result CheckMultisampleQualityLevels(Format format, uint32_t count, uint32_t* levels) const override {
        if (!levels) return Result::InvalidArg;
        const FormatInfo& fi = GetFormatInfo(format);
        bool renderable = fi.name && !(fi.flags & (FormatFlag::Typeless | FormatFlag::Compressed));
        *levels = renderable && (count == 1 || count == 2 || count == 4 || count == 8) ? 1 : 0;
        return Result::Ok;
    }
    Result EnumOutputs(uint32_t index, Output** output) override {
        if (!output) return Result::InvalidArg;
        *output = nullptr;
        if (index != 0) return Result::NotFound;
        *output = new NullOutput(this);
        return Result::Ok;
    }
    Result GetDeviceRemovedReason() const override { return lost_.load(); }
    void SimulateDeviceLoss(Result reason) override {
        lost_.store(reason);
        Add("SimulateDeviceLoss %s", ResultName(reason));
    }
    uint32_t GetBackEndErrorCount() const override { return 0; }

    Result BindToCurrentThread() override {
        uint32_t self = os::GetCurrentThreadId();
        uint32_t expected = 0;
        if (owner_.load() == self) return Result::Ok;
        if (!owner_.compare_exchange_strong(expected, self)) {
            Log(LogLevel::Error, "BindToCurrentThread: the device is bound to another thread");
            return Result::InvalidCall;
        }
        return Result::Ok;
    }
    Result UnbindFromCurrentThread() override {
        uint32_t self = os::GetCurrentThreadId();
        if (!owner_.compare_exchange_strong(self, 0)) {
            Log(LogLevel::Error, "UnbindFromCurrentThread: the device is not bound to this thread");
            return Result::InvalidCall;
        }
        return Result::Ok;
    }

    Result CreateBuffer(const BufferDesc& desc, const SubresourceData* initial, Buffer** buffer) override;
    Result CreateTexture2D(const Texture2DDesc& desc, const SubresourceData* initial,
                           Texture** texture) override;
    Result CreateTexture3D(const Texture3DDesc& desc, const SubresourceData* initial,
                           Texture** texture) override;
    Result CreateShaderResourceView(Resource* resource, const ViewDesc* desc,
                                    ShaderResourceView** view) override;
    Result CreateUnorderedAccessView(Resource* resource, const ViewDesc* desc,
                                     UnorderedAccessView** view) override;
    Result CreateRenderTargetView(Resource* resource, const ViewDesc* desc, RenderTargetView** view) override;
    Result CreateDepthStencilView(Resource* resource, const ViewDesc* desc, DepthStencilView** view) override;
    Result CreateBlendState(const BlendDesc& desc, BlendState** state) override;
    Result CreateDepthStencilState(const DepthStencilDesc& desc, DepthStencilState** state) override;
    Result CreateRasterizerState(const RasterizerDesc& desc, RasterizerState** state) override;
    Result CreateSamplerState(const SamplerDesc& desc, SamplerState** state) override;
    Result CreateShader(Stage stage, const void* code, size_t size, Shader** shader) override;
    Result CreateInputLayout(const InputElementDesc* elements, uint32_t count, Shader* vertexShader,
                             InputLayout** layout) override;
    Result CreateQuery(const QueryDesc& desc, Query** query) override;
    Result CreateFence(uint64_t initialValue, Fence** fence) override;
    Result CreateSwapChain(WindowHandle* window, const SwapChainDesc& desc, SwapChain** swapChain) override;

    FeatureLevel level_ = FeatureLevel::Level11_1;

protected:
    void DestroyChild(Object* child) override;

private:
    template <class T, class D>
    Result CreateState(const char* call, const D& desc, T** state, bool (*check)(const D&, std::string*));
    template <class V>
    Result CreateView(const char* call, ObjectKind kind, Resource* resource, const ViewDesc* desc, V** view);
    Result Refuse(const char* call, const std::string& why, Result r = Result::InvalidArg) {
        LogRefusal(call, why);
        Add("%s -> %s", call, ResultName(r));
        return r;
    }

    DeviceParams params_;
    NullContextImpl context_;
    std::mutex logLock_;
    std::string log_;
    std::atomic<uint32_t> owner_{0};
    std::atomic<Result> lost_{Result::Ok};
    StateCache states_;
    friend class NullContextImpl;
    friend class NullSwapChain;
};

// ---- Swap chain --------------------------------------------------------------

class NullSwapChain final : public SwapChain {
public:
    NullSwapChain(NullDeviceImpl* device, const SwapChainDesc& desc) : SwapChain(device, desc), dev_(device) {
        buffer_ = new NullTexture(dev_, BufferDesc(desc_));
    }
    Result Present(uint32_t syncInterval, uint32_t flags) override {
        Result r = dev_->lost_.load();
        if (Succeeded(r)) ++presents_;
        dev_->Add("Present %s %u %u -> %s", Name(this).c_str(), syncInterval, flags, ResultName(r));
        return r;
    }
    Result ResizeBuffers(uint32_t count, uint32_t width, uint32_t height, Format format,
                         uint32_t flags) override {
        SwapChainDesc next;
        Result r = PrepareResize(desc_, buffer_, count, width, height, format, flags, 1, 1, &next);
        if (Failed(r)) {
            dev_->Add("ResizeBuffers %s %ux%u -> %s", Name(this).c_str(), width, height, ResultName(r));
            return r;
        }
        desc_ = next;
        buffer_->Release();
        buffer_ = new NullTexture(dev_, BufferDesc(desc_));
        dev_->Add("ResizeBuffers %s %ux%u %s -> Ok (buffer %s)", Name(this).c_str(), desc_.width,
                  desc_.height, FormatName(desc_.format), Name(buffer_).c_str());
        return Result::Ok;
    }
    Result GetContainingOutput(Output** output) override { return dev_->EnumOutputs(0, output); }

private:
    NullDeviceImpl* dev_;
};

Result NullOutput::GetDesc(OutputDesc* desc) {
    if (!desc) return Result::InvalidArg;
    *desc = OutputDesc{};
    std::snprintf(desc->deviceName, sizeof desc->deviceName, "NULL1");
    desc->desktopCoordinates = Rect{0, 0, 1920, 1080};
    desc->attachedToDesktop = true;
    return Result::Ok;
}

Result NullOutput::GetDisplayModeList(Format, uint32_t, uint32_t* count, ModeDesc* modes) {
    // A fixed list with one size at two refresh rates, as displays report them.
    static const ModeDesc kModes[] = {
        {640, 480, 60, 1, Format::B8G8R8A8_UNORM},
        {1280, 720, 60, 1, Format::B8G8R8A8_UNORM},
        {1920, 1080, 30, 1, Format::B8G8R8A8_UNORM},
        {1920, 1080, 60, 1, Format::B8G8R8A8_UNORM},
    };
    constexpr uint32_t n = sizeof kModes / sizeof kModes[0];
    if (!count) return Result::InvalidArg;
    if (!modes) {
        *count = n;
        return Result::Ok;
    }
    uint32_t k = *count < n ? *count : n;
    for (uint32_t i = 0; i < k; ++i)
        modes[i] = kModes[i];
    *count = k;
    return k < n ? Result::MoreData : Result::Ok;
}

// ---- Device ------------------------------------------------------------------

Result NullDeviceImpl::CheckFormatSupport(Format format, uint32_t* support) const {
    if (!support) return Result::InvalidArg;
    *support = 0;
    const FormatInfo& fi = GetFormatInfo(format);
    if (!fi.name) return Result::Unsupported;
    namespace FS = FormatSupport;
    uint32_t s = 0;
    if (IsVertexFormat(format)) s |= FS::VertexBuffer | FS::Buffer;
    if (IsIndexFormat(format)) s |= FS::IndexBuffer;
    if (fi.flags & FormatFlag::Typeless) {
        s |= FS::Texture2D | FS::Texture3D | FS::TextureCube;
    } else if (fi.flags & FormatFlag::Depth) {
        s |= FS::Texture2D | FS::TextureCube | FS::DepthStencil | FS::MultisampleRenderTarget;
    } else {
        s |= FS::Texture2D | FS::Texture3D | FS::TextureCube | FS::ShaderLoad | FS::ShaderSample | FS::Mip |
             FS::CpuLockable;
        if (!(fi.flags & FormatFlag::Compressed))
            s |= FS::RenderTarget | FS::Blendable | FS::MipAutogen | FS::MultisampleRenderTarget |
                 FS::MultisampleResolve | FS::MultisampleLoad | FS::TypedUnorderedAccessView;
    }
    *support = s;
    return Result::Ok;
}

void NullDeviceImpl::DestroyChild(Object* child) {
    states_.ForgetObject(child);
    DeleteObject(child);
}

Result NullDeviceImpl::CreateBuffer(const BufferDesc& desc, const SubresourceData* initial, Buffer** buffer) {
    std::string why;
    if (!buffer) return Refuse("CreateBuffer", "no output");
    *buffer = nullptr;
    if (!ValidateBufferDesc(desc, initial, &why)) return Refuse("CreateBuffer", why);
    auto* b = new NullBuffer(this, desc);
    if (desc.usage == Usage::Dynamic || desc.usage == Usage::Staging) {
        b->memory.assign(desc.byteWidth, 0);
        if (initial) std::memcpy(b->memory.data(), initial->sysMem, desc.byteWidth);
    }
    Add("CreateBuffer %s bytes=%u usage=%s bind=%s cpu=%s misc=%s stride=%u%s", Name(b).c_str(),
        desc.byteWidth, UsageName(desc.usage), Hex(desc.bindFlags).c_str(), Hex(desc.cpuAccessFlags).c_str(),
        Hex(desc.miscFlags).c_str(), desc.structureByteStride,
        initial ? (" " + Crc(initial->sysMem, desc.byteWidth)).c_str() : "");
    *buffer = b;
    return Result::Ok;
}

namespace {

// The CRC of a texture's initial data over its rows (pitches may hold padding).
uint32_t InitialCrc(const TextureDesc& t, const SubresourceData* initial) {
    uint32_t crc = 0;
    uint32_t slices = t.dimension == ResourceDimension::Texture3D ? 1 : t.arraySize;
    for (uint32_t s = 0; s < slices; ++s) {
        for (uint32_t m = 0; m < t.mipLevels; ++m) {
            const SubresourceData& d = initial[m + s * t.mipLevels];
            Extent e = MipSize(t, m);
            uint32_t row = FormatRowPitch(t.format, e.width);
            uint32_t rows = FormatRowCount(t.format, e.height);
            uint32_t pitch = d.sysMemPitch ? d.sysMemPitch : row;
            uint32_t slicePitch = d.sysMemSlicePitch ? d.sysMemSlicePitch : pitch * rows;
            for (uint32_t z = 0; z < e.depth; ++z)
                for (uint32_t y = 0; y < rows; ++y)
                    crc = Crc32(static_cast<const uint8_t*>(d.sysMem) + z * slicePitch + y * pitch, row, crc);
        }
    }
    return crc;
}

}  // namespace

static Result CreateNullTexture(NullDeviceImpl* dev, const char* call, const TextureDesc& t,
                                const SubresourceData* initial, Texture** texture) {
    auto* tex = new NullTexture(dev, t);
    if (t.usage == Usage::Dynamic || t.usage == Usage::Staging) {
        uint32_t offset = 0;
        uint32_t slices = t.dimension == ResourceDimension::Texture3D ? 1 : t.arraySize;
        for (uint32_t s = 0; s < slices; ++s)
            for (uint32_t m = 0; m < t.mipLevels; ++m) {
                tex->offsets.push_back(offset);
                offset += SubresourceBytes(t, m);
            }
        tex->memory.assign(offset, 0);
    }
    char crc[24] = "";
    if (initial) std::snprintf(crc, sizeof crc, " crc=%08x", InitialCrc(t, initial));
    dev->Add("%s %s %ux%ux%u mips=%u array=%u %s samples=%u usage=%s bind=%s cpu=%s misc=%s%s", call,
             Name(tex).c_str(), t.width, t.height, t.depth, t.mipLevels, t.arraySize, FormatName(t.format),
             t.sampleDesc.count, UsageName(t.usage), Hex(t.bindFlags).c_str(), Hex(t.cpuAccessFlags).c_str(),
             Hex(t.miscFlags).c_str(), crc);
    *texture = tex;
    return Result::Ok;
}

Result NullDeviceImpl::CreateTexture2D(const Texture2DDesc& desc, const SubresourceData* initial,
                                       Texture** texture) {
    std::string why;
    if (!texture) return Refuse("CreateTexture2D", "no output");
    *texture = nullptr;
    TextureDesc t;
    if (!ResolveTexture2DDesc(desc, initial, &t, &why)) return Refuse("CreateTexture2D", why);
    uint32_t levels = 0;
    CheckMultisampleQualityLevels(t.format, t.sampleDesc.count, &levels);
    if (t.sampleDesc.count > 1 && !levels)
        return Refuse("CreateTexture2D", std::to_string(t.sampleDesc.count) + " samples are not offered",
                      Result::Unsupported);
    return CreateNullTexture(this, "CreateTexture2D", t, initial, texture);
}

Result NullDeviceImpl::CreateTexture3D(const Texture3DDesc& desc, const SubresourceData* initial,
                                       Texture** texture) {
    std::string why;
    if (!texture) return Refuse("CreateTexture3D", "no output");
    *texture = nullptr;
    TextureDesc t;
    if (!ResolveTexture3DDesc(desc, initial, &t, &why)) return Refuse("CreateTexture3D", why);
    return CreateNullTexture(this, "CreateTexture3D", t, initial, texture);
}

template <class V>
Result NullDeviceImpl::CreateView(const char* call, ObjectKind kind, Resource* resource, const ViewDesc* desc,
                                  V** view) {
    std::string why;
    if (view) *view = nullptr;
    ViewDesc v;
    if (!CheckViewRequest(kind, this, resource, desc, view, &v, &why)) return Refuse(call, why);
    auto* out = new NullView<V>(this, kind, resource, v);
    if (v.dimension == ViewDimension::Buffer)
        Add("%s %s of %s %s elements=%u+%u flags=%s", call, Name(out).c_str(), Name(resource).c_str(),
            FormatName(v.format), v.firstElement, v.numElements, Hex(v.flags).c_str());
    else
        Add("%s %s of %s %s dim=%u mips=%u+%u slices=%u+%u flags=%s", call, Name(out).c_str(),
            Name(resource).c_str(), FormatName(v.format), uint32_t(v.dimension), v.mip, v.mipCount,
            v.firstArraySlice, v.arraySize, Hex(v.flags).c_str());
    *view = out;
    return Result::Ok;
}

Result NullDeviceImpl::CreateShaderResourceView(Resource* r, const ViewDesc* d, ShaderResourceView** v) {
    return CreateView("CreateShaderResourceView", ObjectKind::ShaderResourceView, r, d, v);
}
Result NullDeviceImpl::CreateUnorderedAccessView(Resource* r, const ViewDesc* d, UnorderedAccessView** v) {
    return CreateView("CreateUnorderedAccessView", ObjectKind::UnorderedAccessView, r, d, v);
}
Result NullDeviceImpl::CreateRenderTargetView(Resource* r, const ViewDesc* d, RenderTargetView** v) {
    return CreateView("CreateRenderTargetView", ObjectKind::RenderTargetView, r, d, v);
}
Result NullDeviceImpl::CreateDepthStencilView(Resource* r, const ViewDesc* d, DepthStencilView** v) {
    return CreateView("CreateDepthStencilView", ObjectKind::DepthStencilView, r, d, v);
}

template <class T, class D>
Result NullDeviceImpl::CreateState(const char* call, const D& desc, T** state,
                                   bool (*check)(const D&, std::string*)) {
    std::string why;
    if (!state) return Refuse(call, "no output");
    *state = nullptr;
    if (!check(desc, &why)) return Refuse(call, why);
    struct Maker {
        NullDeviceImpl* dev;
        const D* desc;
        bool made;
        static Object* Make(void* user) {
            auto* m = static_cast<Maker*>(user);
            m->made = true;
            if constexpr (std::is_same_v<D, BlendDesc>) return new NullBlend(m->dev, *m->desc);
            if constexpr (std::is_same_v<D, DepthStencilDesc>) return new NullDepthStencil(m->dev, *m->desc);
            if constexpr (std::is_same_v<D, RasterizerDesc>) return new NullRasterizer(m->dev, *m->desc);
            if constexpr (std::is_same_v<D, SamplerDesc>) return new NullSampler(m->dev, *m->desc);
            return nullptr;
        }
    } maker{this, &desc, false};
    Object* o = states_.FindOrCreate(MakeStateKey(desc), &Maker::Make, &maker);
    Add("%s %s%s", call, Name(o).c_str(), maker.made ? "" : " (cached)");
    *state = static_cast<T*>(o);
    return Result::Ok;
}

Result NullDeviceImpl::CreateBlendState(const BlendDesc& d, BlendState** s) {
    return CreateState("CreateBlendState", d, s, &ValidateBlendDesc);
}
Result NullDeviceImpl::CreateDepthStencilState(const DepthStencilDesc& d, DepthStencilState** s) {
    return CreateState("CreateDepthStencilState", d, s, &ValidateDepthStencilDesc);
}
Result NullDeviceImpl::CreateRasterizerState(const RasterizerDesc& d, RasterizerState** s) {
    return CreateState("CreateRasterizerState", d, s, &ValidateRasterizerDesc);
}
Result NullDeviceImpl::CreateSamplerState(const SamplerDesc& d, SamplerState** s) {
    return CreateState("CreateSamplerState", d, s, &ValidateSamplerDesc);
}

Result NullDeviceImpl::CreateShader(Stage stage, const void* code, size_t size, Shader** shader) {
    std::string why;
    if (!shader) return Refuse("CreateShader", "no output");
    *shader = nullptr;
    ShaderBlob blob;
    if (!ParseShaderBlob(code, size, stage, &blob, &why)) return Refuse("CreateShader", why);
    for (const ShaderSamplerPair& p : blob.samplers) {
        if (p.textureSlot >= kNullLimits.shaderResources || p.samplerSlot >= kNullLimits.samplers)
            return Refuse("CreateShader", "a sampler pair names a slot beyond the stage's slots");
    }
    auto* s = new NullShader(this, stage);
    Add("CreateShader %s %s glsl=%u %s", Name(s).c_str(), StageName(stage), blob.version,
        Crc(code, size).c_str());
    *shader = s;
    return Result::Ok;
}

Result NullDeviceImpl::CreateInputLayout(const InputElementDesc* elements, uint32_t count,
                                         Shader* vertexShader, InputLayout** layout) {
    std::string why;
    if (!layout) return Refuse("CreateInputLayout", "no output");
    *layout = nullptr;
    if (!vertexShader || vertexShader->GetStage() != Stage::Vertex)
        return Refuse("CreateInputLayout", "the layout needs a vertex shader");
    std::vector<ResolvedElement> resolved;
    if (!ResolveInputLayout(elements, count, kNullLimits.vertexBuffers, &resolved, &why))
        return Refuse("CreateInputLayout", why);
    auto* l = new NullLayout(this);
    std::string text = "CreateInputLayout " + Name(l) + " for " + Name(vertexShader);
    for (const ResolvedElement& e : resolved) {
        text += " [loc=" + std::to_string(e.location) + " slot=" + std::to_string(e.slot) +
                " offset=" + std::to_string(e.offset) + " " + FormatName(e.format) +
                (e.perInstance ? " instance" : "") + "]";
    }
    AddText(text);
    *layout = l;
    return Result::Ok;
}

Result NullDeviceImpl::CreateQuery(const QueryDesc& desc, Query** query) {
    std::string why;
    if (!query) return Refuse("CreateQuery", "no output");
    *query = nullptr;
    if (!ValidateQueryDesc(desc, &why)) return Refuse("CreateQuery", why);
    auto* q = new NullQuery(this, desc);
    Add("CreateQuery %s type=%u", Name(q).c_str(), uint32_t(desc.type));
    *query = q;
    return Result::Ok;
}

Result NullDeviceImpl::CreateFence(uint64_t initialValue, Fence** fence) {
    if (!fence) return Refuse("CreateFence", "no output");
    auto* f = new NullFence(this, initialValue);
    Add("CreateFence %s %llu", Name(f).c_str(), (unsigned long long)initialValue);
    *fence = f;
    return Result::Ok;
}

Result NullDeviceImpl::CreateSwapChain(WindowHandle* window, const SwapChainDesc& desc,
                                       SwapChain** swapChain) {
    std::string why;
    if (!swapChain) return Refuse("CreateSwapChain", "no output");
    *swapChain = nullptr;
    if (!ValidateSwapChainDesc(desc, &why)) return Refuse("CreateSwapChain", why);
    if (window && window != params_.window)
        return Refuse("CreateSwapChain", "the window is not the device's");
    SwapChainDesc d = desc;
    if (!d.width) d.width = 1;
    if (!d.height) d.height = 1;
    auto* sc = new NullSwapChain(this, d);
    Texture* buffer = nullptr;
    sc->GetBuffer(0, &buffer);
    Add("CreateSwapChain %s %ux%u %s buffers=%u window=%s (buffer %s)", Name(sc).c_str(), d.width, d.height,
        FormatName(d.format), d.bufferCount, window ? "yes" : "none", Name(buffer).c_str());
    buffer->Release();
    *swapChain = sc;
    return Result::Ok;
}

// ---- Context -----------------------------------------------------------------

NullContextImpl::NullContextImpl(NullDeviceImpl* device) : Context(device), dev_(device) {}

bool NullContextImpl::OnThread(const char* call) {
    if (dev_->OnThread()) return true;
    Log(LogLevel::Error, "%s: the immediate context is used on a thread the device is not bound to", call);
    return false;
}

bool NullContextImpl::Mine(const void* object, const char* call) {
    if (!object || static_cast<const Object*>(object)->GetDevice() == dev_) return true;
    Log(LogLevel::Error, "%s: the object belongs to another device", call);
    return false;
}

namespace {
std::string List(uint32_t count, const void* const* items) {
    std::string s = "[";
    for (uint32_t i = 0; i < count; ++i) {
        if (i) s += ", ";
        s += Name(items ? items[i] : nullptr);
    }
    return s + "]";
}
}  // namespace

void NullContextImpl::SetShader(Stage stage, Shader* shader) {
    if (!OnThread("SetShader") || !Mine(shader, "SetShader")) return;
    if (shader && shader->GetStage() != stage) {
        Log(LogLevel::Error, "SetShader: a %s shader cannot run in the %s stage",
            StageName(shader->GetStage()), StageName(stage));
        return;
    }
    dev_->Add("SetShader %s %s", StageName(stage), Name(shader).c_str());
}

void NullContextImpl::SetConstantBuffers(Stage stage, uint32_t start, uint32_t count, Buffer* const* buffers,
                                         const uint32_t* first, const uint32_t* num) {
    if (!OnThread("SetConstantBuffers") ||
        !CheckSlotRange("SetConstantBuffers", stage, start, count, kNullLimits.constantBuffers))
        return;
    std::string text = "SetConstantBuffers " + std::string(StageName(stage)) + " " + std::to_string(start) +
                       " " + std::to_string(count) + " " +
                       List(count, reinterpret_cast<const void* const*>(buffers));
    if (first && num) {
        for (uint32_t i = 0; i < count; ++i)
            text += " " + std::to_string(first[i]) + "+" + std::to_string(num[i]);
    }
    dev_->AddText(text);
}

void NullContextImpl::SetShaderResources(Stage stage, uint32_t start, uint32_t count,
                                         ShaderResourceView* const* v) {
    if (!OnThread("SetShaderResources") ||
        !CheckSlotRange("SetShaderResources", stage, start, count, kNullLimits.shaderResources))
        return;
    dev_->Add("SetShaderResources %s %u %u %s", StageName(stage), start, count,
              List(count, reinterpret_cast<const void* const*>(v)).c_str());
}

void NullContextImpl::SetSamplers(Stage stage, uint32_t start, uint32_t count, SamplerState* const* s) {
    if (!OnThread("SetSamplers") || !CheckSlotRange("SetSamplers", stage, start, count, kNullLimits.samplers))
        return;
    dev_->Add("SetSamplers %s %u %u %s", StageName(stage), start, count,
              List(count, reinterpret_cast<const void* const*>(s)).c_str());
}

void NullContextImpl::SetUnorderedAccessViews(Stage stage, uint32_t start, uint32_t count,
                                              UnorderedAccessView* const* v) {
    if (!OnThread("SetUnorderedAccessViews")) return;
    if (stage != Stage::Pixel && stage != Stage::Compute) {
        Log(LogLevel::Error, "SetUnorderedAccessViews: the %s stage has no unordered-access slots",
            StageName(stage));
        return;
    }
    if (!CheckSlotRange("SetUnorderedAccessViews", stage, start, count, kNullLimits.unorderedAccessViews))
        return;
    dev_->Add("SetUnorderedAccessViews %s %u %u %s", StageName(stage), start, count,
              List(count, reinterpret_cast<const void* const*>(v)).c_str());
}

void NullContextImpl::SetInputLayout(InputLayout* layout) {
    if (!OnThread("SetInputLayout")) return;
    dev_->Add("SetInputLayout %s", Name(layout).c_str());
}

void NullContextImpl::SetVertexBuffers(uint32_t start, uint32_t count, Buffer* const* buffers,
                                       const uint32_t* strides, const uint32_t* offsets) {
    if (!OnThread("SetVertexBuffers") ||
        !CheckSlotRange("SetVertexBuffers", Stage::Vertex, start, count, kNullLimits.vertexBuffers))
        return;
    std::string text = "SetVertexBuffers " + std::to_string(start) + " " + std::to_string(count) + " [";
    for (uint32_t i = 0; i < count; ++i) {
        if (i) text += ", ";
        text += Name(buffers ? buffers[i] : nullptr) + " stride=" + std::to_string(strides ? strides[i] : 0) +
                " offset=" + std::to_string(offsets ? offsets[i] : 0);
    }
    dev_->AddText(text + "]");
}

void NullContextImpl::SetIndexBuffer(Buffer* buffer, Format format, uint32_t offset) {
    if (!OnThread("SetIndexBuffer")) return;
    if (buffer && !IsIndexFormat(format)) {
        Log(LogLevel::Error, "SetIndexBuffer: %s is not an index format", FormatName(format));
        return;
    }
    dev_->Add("SetIndexBuffer %s %s %u", Name(buffer).c_str(), FormatName(format), offset);
}

void NullContextImpl::SetPrimitiveTopology(PrimitiveTopology t) {
    if (!OnThread("SetPrimitiveTopology")) return;
    dev_->Add("SetPrimitiveTopology %u", uint32_t(t));
}

void NullContextImpl::SetBlendState(BlendState* state, const float f[4], uint32_t sampleMask) {
    if (!OnThread("SetBlendState")) return;
    float z[4] = {1, 1, 1, 1};
    if (!f) f = z;
    dev_->Add("SetBlendState %s (%g, %g, %g, %g) %s", Name(state).c_str(), f[0], f[1], f[2], f[3],
              Hex(sampleMask).c_str());
}

void NullContextImpl::SetDepthStencilState(DepthStencilState* state, uint32_t ref) {
    if (!OnThread("SetDepthStencilState")) return;
    dev_->Add("SetDepthStencilState %s %u", Name(state).c_str(), ref);
}

void NullContextImpl::SetRasterizerState(RasterizerState* state) {
    if (!OnThread("SetRasterizerState")) return;
    dev_->Add("SetRasterizerState %s", Name(state).c_str());
}

void NullContextImpl::SetViewports(uint32_t count, const Viewport* v) {
    if (!OnThread("SetViewports") ||
        !CheckSlotRange("SetViewports", Stage::Pixel, 0, count, kNullLimits.viewports))
        return;
    std::string text = "SetViewports " + std::to_string(count) + " [";
    char b[128];
    for (uint32_t i = 0; i < count && v; ++i) {
        std::snprintf(b, sizeof b, "%s(%g, %g, %g, %g, %g, %g)", i ? ", " : "", v[i].topLeftX, v[i].topLeftY,
                      v[i].width, v[i].height, v[i].minDepth, v[i].maxDepth);
        text += b;
    }
    dev_->AddText(text + "]");
}

void NullContextImpl::SetScissorRects(uint32_t count, const Rect* r) {
    if (!OnThread("SetScissorRects") ||
        !CheckSlotRange("SetScissorRects", Stage::Pixel, 0, count, kNullLimits.viewports))
        return;
    std::string text = "SetScissorRects " + std::to_string(count) + " [";
    char b[96];
    for (uint32_t i = 0; i < count && r; ++i) {
        std::snprintf(b, sizeof b, "%s(%d, %d, %d, %d)", i ? ", " : "", r[i].left, r[i].top, r[i].right,
                      r[i].bottom);
        text += b;
    }
    dev_->AddText(text + "]");
}

void NullContextImpl::SetRenderTargets(uint32_t count, RenderTargetView* const* views,
                                       DepthStencilView* depth) {
    if (!OnThread("SetRenderTargets") ||
        !CheckSlotRange("SetRenderTargets", Stage::Pixel, 0, count, kNullLimits.renderTargets))
        return;
    dev_->Add("SetRenderTargets %u %s depth=%s", count,
              List(count, reinterpret_cast<const void* const*>(views)).c_str(), Name(depth).c_str());
}

void NullContextImpl::ClearRenderTargetView(RenderTargetView* view, const float c[4]) {
    if (!OnThread("ClearRenderTargetView")) return;
    if (!view || !c) {
        Log(LogLevel::Error, "ClearRenderTargetView: no view or colour");
        return;
    }
    dev_->Add("ClearRenderTargetView %s (%g, %g, %g, %g)", Name(view).c_str(), c[0], c[1], c[2], c[3]);
}

void NullContextImpl::ClearDepthStencilView(DepthStencilView* view, uint32_t flags, float depth,
                                            uint8_t stencil) {
    if (!OnThread("ClearDepthStencilView")) return;
    if (!view) {
        Log(LogLevel::Error, "ClearDepthStencilView: no view");
        return;
    }
    dev_->Add("ClearDepthStencilView %s %s %g %u", Name(view).c_str(), Hex(flags).c_str(), depth, stencil);
}

void NullContextImpl::ClearUnorderedAccessViewUint(UnorderedAccessView* view, const uint32_t v[4]) {
    if (!OnThread("ClearUnorderedAccessViewUint") || !view || !v) return;
    dev_->Add("ClearUnorderedAccessViewUint %s (%u, %u, %u, %u)", Name(view).c_str(), v[0], v[1], v[2], v[3]);
}

void NullContextImpl::ClearUnorderedAccessViewFloat(UnorderedAccessView* view, const float v[4]) {
    if (!OnThread("ClearUnorderedAccessViewFloat") || !view || !v) return;
    dev_->Add("ClearUnorderedAccessViewFloat %s (%g, %g, %g, %g)", Name(view).c_str(), v[0], v[1], v[2],
              v[3]);
}

void NullContextImpl::Draw(uint32_t n, uint32_t start) {
    if (OnThread("Draw")) dev_->Add("Draw %u %u", n, start);
}
void NullContextImpl::DrawIndexed(uint32_t n, uint32_t start, int32_t base) {
    if (OnThread("DrawIndexed")) dev_->Add("DrawIndexed %u %u %d", n, start, base);
}
void NullContextImpl::DrawInstanced(uint32_t n, uint32_t inst, uint32_t start, uint32_t startInst) {
    if (OnThread("DrawInstanced")) dev_->Add("DrawInstanced %u %u %u %u", n, inst, start, startInst);
}
void NullContextImpl::DrawIndexedInstanced(uint32_t n, uint32_t inst, uint32_t start, int32_t base,
                                           uint32_t startInst) {
    if (OnThread("DrawIndexedInstanced"))
        dev_->Add("DrawIndexedInstanced %u %u %u %d %u", n, inst, start, base, startInst);
}
void NullContextImpl::DrawInstancedIndirect(Buffer* args, uint32_t offset) {
    if (OnThread("DrawInstancedIndirect"))
        dev_->Add("DrawInstancedIndirect %s %u", Name(args).c_str(), offset);
}
void NullContextImpl::DrawIndexedInstancedIndirect(Buffer* args, uint32_t offset) {
    if (OnThread("DrawIndexedInstancedIndirect"))
        dev_->Add("DrawIndexedInstancedIndirect %s %u", Name(args).c_str(), offset);
}
void NullContextImpl::Dispatch(uint32_t x, uint32_t y, uint32_t z) {
    if (OnThread("Dispatch")) dev_->Add("Dispatch %u %u %u", x, y, z);
}
void NullContextImpl::DispatchIndirect(Buffer* args, uint32_t offset) {
    if (OnThread("DispatchIndirect")) dev_->Add("DispatchIndirect %s %u", Name(args).c_str(), offset);
}

Result NullContextImpl::Map(Resource* resource, uint32_t sub, MapType type, uint32_t flags,
                            MappedSubresource* mapped) {
    if (!OnThread("Map")) return Result::InvalidCall;
    std::string why;
    if (!mapped) why = "no output";
    if (why.empty() && !Mine(resource, "Map")) return Result::InvalidArg;
    if (why.empty()) ValidateMap(resource, sub, type, flags, &why);
    for (const OpenMap& m : maps_)
        if (why.empty() && m.resource == resource && m.subresource == sub)
            why = "the subresource is mapped already";
    if (!why.empty()) {
        LogRefusal("Map", why);
        dev_->Add("Map %s %u %s -> InvalidArg", Name(resource).c_str(), sub, MapTypeName(type));
        return Result::InvalidArg;
    }
    OpenMap open{resource, sub, type != MapType::Read, nullptr, 0};
    if (resource->GetDimension() == ResourceDimension::Buffer) {
        auto* b = static_cast<NullBuffer*>(resource);
        open.data = b->memory.data();
        open.size = b->memory.size();
        *mapped = MappedSubresource{open.data, uint32_t(open.size), uint32_t(open.size)};
    } else {
        auto* t = static_cast<NullTexture*>(resource);
        const TextureDesc& d = t->GetDesc();
        uint32_t mip = sub % d.mipLevels;
        Extent e = MipSize(d, mip);
        open.data = t->memory.data() + t->offsets[sub];
        open.size = SubresourceBytes(d, mip);
        uint32_t row = FormatRowPitch(d.format, e.width);
        *mapped = MappedSubresource{open.data, row, row * FormatRowCount(d.format, e.height)};
    }
    maps_.push_back(open);
    dev_->Add("Map %s %u %s %s -> Ok", Name(resource).c_str(), sub, MapTypeName(type), Hex(flags).c_str());
    return Result::Ok;
}

void NullContextImpl::Unmap(Resource* resource, uint32_t sub) {
    if (!OnThread("Unmap")) return;
    for (size_t i = 0; i < maps_.size(); ++i) {
        if (maps_[i].resource == resource && maps_[i].subresource == sub) {
            if (maps_[i].write)
                dev_->Add("Unmap %s %u %s", Name(resource).c_str(), sub,
                          Crc(maps_[i].data, maps_[i].size).c_str());
            else
                dev_->Add("Unmap %s %u", Name(resource).c_str(), sub);
            maps_.erase(maps_.begin() + long(i));
            return;
        }
    }
    Log(LogLevel::Error, "Unmap: %s subresource %u is not mapped", Name(resource).c_str(), sub);
}

void NullContextImpl::UpdateSubresource(Resource* resource, uint32_t sub, const Box* box, const void* data,
                                        uint32_t rowPitch, uint32_t depthPitch) {
    if (!OnThread("UpdateSubresource") || !Mine(resource, "UpdateSubresource")) return;
    std::string why;
    Box region;
    if (!ValidateUpdate(resource, sub, box, data, &region, &why)) {
        LogRefusal("UpdateSubresource", why);
        return;
    }
    uint32_t crc = 0;
    if (resource->GetDimension() == ResourceDimension::Buffer) {
        crc = Crc32(data, region.right - region.left);
    } else {
        Format f = static_cast<Texture*>(resource)->GetDesc().format;
        uint32_t row = FormatRowPitch(f, region.right - region.left);
        uint32_t rows = FormatRowCount(f, region.bottom - region.top);
        uint32_t pitch = rowPitch ? rowPitch : row;
        uint32_t slice = depthPitch ? depthPitch : pitch * rows;
        for (uint32_t z = 0; z < region.back - region.front; ++z)
            for (uint32_t y = 0; y < rows; ++y)
                crc = Crc32(static_cast<const uint8_t*>(data) + z * slice + y * pitch, row, crc);
    }
    dev_->Add("UpdateSubresource %s %u box=(%u, %u, %u, %u, %u, %u) crc=%08x", Name(resource).c_str(), sub,
              region.left, region.top, region.front, region.right, region.bottom, region.back, crc);
}

void NullContextImpl::CopyResource(Resource* dst, Resource* src) {
    if (!OnThread("CopyResource")) return;
    std::string why;
    if (!ValidateCopy(dst, src, &why)) {
        LogRefusal("CopyResource", why);
        return;
    }
    dev_->Add("CopyResource %s %s", Name(dst).c_str(), Name(src).c_str());
}

void NullContextImpl::CopySubresourceRegion(Resource* dst, uint32_t dstSub, uint32_t x, uint32_t y,
                                            uint32_t z, Resource* src, uint32_t srcSub, const Box* srcBox) {
    if (!OnThread("CopySubresourceRegion")) return;
    std::string why;
    Box b;
    if (!ValidateCopyRegion(dst, dstSub, x, y, z, src, srcSub, srcBox, &b, &why)) {
        LogRefusal("CopySubresourceRegion", why);
        return;
    }
    dev_->Add("CopySubresourceRegion %s %u (%u, %u, %u) %s %u box=(%u, %u, %u, %u, %u, %u)",
              Name(dst).c_str(), dstSub, x, y, z, Name(src).c_str(), srcSub, b.left, b.top, b.front, b.right,
              b.bottom, b.back);
}

void NullContextImpl::ResolveSubresource(Resource* dst, uint32_t dstSub, Resource* src, uint32_t srcSub,
                                         Format f) {
    if (!OnThread("ResolveSubresource")) return;
    std::string why;
    if (!ValidateResolve(dst, dstSub, src, srcSub, f, &why)) {
        LogRefusal("ResolveSubresource", why);
        return;
    }
    dev_->Add("ResolveSubresource %s %u %s %u %s", Name(dst).c_str(), dstSub, Name(src).c_str(), srcSub,
              FormatName(f));
}

void NullContextImpl::GenerateMips(ShaderResourceView* view) {
    if (!OnThread("GenerateMips") || !view) return;
    dev_->Add("GenerateMips %s", Name(view).c_str());
}

void NullContextImpl::Begin(Query* query) {
    if (!OnThread("Begin") || !query) return;
    if (query->GetDesc().type == QueryType::Event) {
        Log(LogLevel::Error, "Begin: event queries are only ended");
        return;
    }
    static_cast<NullQuery*>(query)->inside = true;
    dev_->Add("Begin %s", Name(query).c_str());
}

void NullContextImpl::End(Query* query) {
    if (!OnThread("End") || !query) return;
    static_cast<NullQuery*>(query)->inside = false;
    dev_->Add("End %s", Name(query).c_str());
}

Result NullContextImpl::GetData(Query* query, void* data, uint32_t size, uint32_t) {
    if (!OnThread("GetData")) return Result::InvalidCall;
    if (!query) return Result::InvalidArg;
    uint32_t need = query->GetDesc().type == QueryType::Event ? 4 : 8;
    if (data && size != need) {
        Log(LogLevel::Error, "GetData: the query's data is %u bytes, not %u", need, size);
        return Result::InvalidArg;
    }
    if (data) {
        if (need == 4) {
            uint32_t one = 1;
            std::memcpy(data, &one, 4);
        } else {
            uint64_t zero = 0;
            std::memcpy(data, &zero, 8);
        }
    }
    return Result::Ok;
}

void NullContextImpl::Signal(Fence* fence, uint64_t value) {
    if (!OnThread("Signal") || !fence) return;
    auto* f = static_cast<NullFence*>(fence);
    if (value > f->value.load()) f->value.store(value);
    dev_->Add("Signal %s %llu", Name(fence).c_str(), (unsigned long long)value);
}

void NullContextImpl::Flush() {
    if (OnThread("Flush")) dev_->Add("Flush");
}

void NullContextImpl::ClearState() {
    if (OnThread("ClearState")) dev_->Add("ClearState");
}

}  // namespace

NullDevice* NullDevice::From(Device* device) { return dynamic_cast<NullDeviceImpl*>(device); }

Result CreateNullDevice(const DeviceParams& params, Device** device, FeatureLevel* level, Context** context) {
    if (device) *device = nullptr;
    if (context) *context = nullptr;
    FeatureLevel chosen = FeatureLevel::Level11_1;
    if (params.featureLevels && params.featureLevelCount) {
        chosen = FeatureLevel(0);
        for (uint32_t i = 0; i < params.featureLevelCount; ++i) {
            FeatureLevel l = params.featureLevels[i];
            if (l == FeatureLevel::Level11_1 || l == FeatureLevel::Level11_0 ||
                l == FeatureLevel::Level10_1 || l == FeatureLevel::Level10_0) {
                chosen = l;
                break;
            }
        }
        if (chosen == FeatureLevel(0)) {
            Log(LogLevel::Error, "CreateNullDevice: none of the asked feature levels is offered");
            return Result::Unsupported;
        }
    }
    auto* dev = new NullDeviceImpl(params);
    dev->level_ = chosen;
    dev->Add("CreateDevice null flags=%s", Hex(params.flags).c_str());
    if (level) *level = chosen;
    if (context) dev->GetImmediateContext(context);
    if (device)
        *device = dev;
    else
        dev->Release();
    return Result::Ok;
}

}  // namespace gpu
