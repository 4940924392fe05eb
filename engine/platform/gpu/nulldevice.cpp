// GPU layer: the null device: the front's checks, no drawing, a call log.
#include "platform/gpu/nulldevice.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/gpu/front.h"
#include "platform/gpu/log.h"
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

std::string Name(const void* object) { return ObjectName(object); }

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

struct NullBuffer final : Buffer {
    NullBuffer(Device* d, const BufferDesc& desc) : Buffer(d, desc) {}
    std::vector<uint8_t> memory;  // dynamic and staging buffers
};

struct NullTexture final : Texture {
    NullTexture(Device* d, const TextureDesc& desc) : Texture(d, desc) {}
    std::vector<uint8_t> memory;    // dynamic and staging textures
    std::vector<uint32_t> offsets;  // per subresource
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

class NullDeviceImpl;

class NullContextImpl final : public FrontContext {
public:
    explicit NullContextImpl(NullDeviceImpl* device);

private:
    void DoSetShader(Stage stage, Shader* shader) override;
    void DoSetConstantBuffers(Stage stage, uint32_t startSlot, uint32_t count, Buffer* const* buffers,
                              const uint32_t* firstConstant, const uint32_t* numConstants) override;
    void DoSetShaderResources(Stage stage, uint32_t startSlot, uint32_t count,
                              ShaderResourceView* const* views) override;
    void DoSetSamplers(Stage stage, uint32_t startSlot, uint32_t count,
                       SamplerState* const* samplers) override;
    void DoSetUnorderedAccessViews(Stage stage, uint32_t startSlot, uint32_t count,
                                   UnorderedAccessView* const* views) override;
    void DoSetInputLayout(InputLayout* layout) override;
    void DoSetVertexBuffers(uint32_t startSlot, uint32_t count, Buffer* const* buffers,
                            const uint32_t* strides, const uint32_t* offsets) override;
    void DoSetIndexBuffer(Buffer* buffer, Format format, uint32_t offset) override;
    void DoSetPrimitiveTopology(PrimitiveTopology topology) override;
    void DoSetBlendState(BlendState* state, const float blendFactor[4], uint32_t sampleMask) override;
    void DoSetDepthStencilState(DepthStencilState* state, uint32_t stencilRef) override;
    void DoSetRasterizerState(RasterizerState* state) override;
    void DoSetViewports(uint32_t count, const Viewport* viewports) override;
    void DoSetScissorRects(uint32_t count, const Rect* rects) override;
    void DoSetRenderTargets(uint32_t count, RenderTargetView* const* views, DepthStencilView* depth) override;
    void DoClearRenderTargetView(RenderTargetView* view, const float color[4]) override;
    void DoClearDepthStencilView(DepthStencilView* view, uint32_t clearFlags, float depth,
                                 uint8_t stencil) override;
    void DoClearUnorderedAccessViewUint(UnorderedAccessView* view, const uint32_t values[4]) override;
    void DoClearUnorderedAccessViewFloat(UnorderedAccessView* view, const float values[4]) override;
    void DoDraw(uint32_t vertexCount, uint32_t startVertex) override;
    void DoDrawIndexed(uint32_t indexCount, uint32_t startIndex, int32_t baseVertex) override;
    void DoDrawInstanced(uint32_t vertexCountPerInstance, uint32_t instanceCount, uint32_t startVertex,
                         uint32_t startInstance) override;
    void DoDrawIndexedInstanced(uint32_t indexCountPerInstance, uint32_t instanceCount, uint32_t startIndex,
                                int32_t baseVertex, uint32_t startInstance) override;
    void DoDrawInstancedIndirect(Buffer* args, uint32_t byteOffset) override;
    void DoDrawIndexedInstancedIndirect(Buffer* args, uint32_t byteOffset) override;
    void DoDispatch(uint32_t x, uint32_t y, uint32_t z) override;
    void DoDispatchIndirect(Buffer* args, uint32_t byteOffset) override;
    Result DoMap(Resource* resource, uint32_t subresource, MapType type, uint32_t flags,
                 MappedSubresource* mapped) override;
    void DoUnmap(Resource* resource, uint32_t subresource, MapType type) override;
    void DoUpdateSubresource(Resource* resource, uint32_t subresource, const Box& region, const void* data,
                             uint32_t rowPitch, uint32_t depthPitch) override;
    void DoCopyResource(Resource* dst, Resource* src) override;
    void DoCopySubresourceRegion(Resource* dst, uint32_t dstSubresource, uint32_t dstX, uint32_t dstY,
                                 uint32_t dstZ, Resource* src, uint32_t srcSubresource,
                                 const Box& region) override;
    void DoResolveSubresource(Resource* dst, uint32_t dstSubresource, Resource* src, uint32_t srcSubresource,
                              Format format) override;
    void DoGenerateMips(ShaderResourceView* view) override;
    void DoBegin(FrontQuery* query) override;
    void DoEnd(FrontQuery* query) override;
    Result DoGetData(FrontQuery* query, void* data, uint32_t flags) override;
    void DoSignal(Fence* fence, uint64_t value) override;
    void DoFlush() override;
    void DoClearState() override;
    void DoForget(Object*) override {}
    void NoteMapRefusal(Resource* resource, uint32_t subresource, MapType type, Result r) override;

    // Where a mapped subresource lives in the null device's memory.
    static uint8_t* MappedBytes(Resource* resource, uint32_t subresource, size_t* size);

    NullDeviceImpl* dev_;
};

class NullDeviceImpl final : public FrontDevice, public NullDevice {
public:
    explicit NullDeviceImpl(const DeviceParams& params) : FrontDevice(params), context_(this) {
        owner_.store(os::GetCurrentThreadId());
        limits_ = kNullLimits;
        immediate_ = &context_;
    }
    ~NullDeviceImpl() override = default;

    static Result Make(const DeviceParams& params, FeatureLevel level, FrontDevice** made) {
        auto* dev = new NullDeviceImpl(params);
        dev->level_ = level;
        dev->Add("CreateDevice null flags=%s", Hex(params.flags).c_str());
        *made = dev;
        return Result::Ok;
    }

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

    bool OnThread() const override { return owner_.load() == os::GetCurrentThreadId(); }

    // Device
    void GetAdapterDesc(AdapterDesc* desc) const override {
        *desc = AdapterDesc{};
        std::snprintf(desc->description, sizeof desc->description, "Null device");
        desc->flags = AdapterFlag::Software;
    }
    uint32_t GetBackEndErrorCount() const override { return 0; }

private:
    Result DoBindToCurrentThread() override {
        uint32_t expected = 0;
        if (!owner_.compare_exchange_strong(expected, os::GetCurrentThreadId())) {
            Log(LogLevel::Error, "BindToCurrentThread: the device is bound to another thread");
            return Result::InvalidCall;
        }
        return Result::Ok;
    }
    void DoUnbindFromCurrentThread() override { owner_.store(0); }
    void DoSimulateDeviceLoss(Result reason) override { Add("SimulateDeviceLoss %s", ResultName(reason)); }
    uint32_t FormatSupportOf(Format format) const override;
    bool OffersSampleCount(Format format, uint32_t count) const override {
        const FormatInfo& fi = GetFormatInfo(format);
        return fi.name && !(fi.flags & (FormatFlag::Typeless | FormatFlag::Compressed)) && count <= 8;
    }
    Result MakeOutput(uint32_t index, Output** output) override {
        if (index != 0) return Result::NotFound;
        *output = new NullOutput(this);
        return Result::Ok;
    }
    Result MakeBuffer(const BufferDesc& desc, const SubresourceData* initial, Buffer** buffer) override;
    Result MakeTexture(const char* call, const TextureDesc& desc, const SubresourceData* initial,
                       Texture** texture) override;
    Result MakeView(const char* call, ObjectKind kind, Resource* resource, const ViewDesc& desc,
                    View** view) override;
    Result MakeShader(Stage stage, const ShaderBlob& blob, const void* code, size_t size,
                      Shader** shader) override;
    Result MakeInputLayout(const std::vector<ResolvedElement>& elements, Shader* vertexShader,
                           InputLayout** layout) override;
    Result MakeQuery(const QueryDesc& desc, Query** query) override;
    Result MakeFence(uint64_t initialValue, Fence** fence) override;
    Result MakeSwapChain(WindowHandle* window, const SwapChainDesc& desc, SwapChain** swapChain) override;
    void RetireChild(Object* child) override {
        // The context's hold on an object is the device thread's to drop.
        if (OnThread()) context_.Forget(child);
        DeleteObject(child);
    }
    void NoteRefusal(const char* call, Result r) override { Add("%s -> %s", call, ResultName(r)); }
    void NoteState(const char* call, Object* state, bool made) override {
        Add("%s %s%s", call, Name(state).c_str(), made ? "" : " (cached)");
    }

    NullContextImpl context_;
    std::mutex logLock_;
    std::string log_;
    std::atomic<uint32_t> owner_{0};
};

// ---- Swap chain --------------------------------------------------------------

class NullSwapChain final : public FrontSwapChain {
public:
    NullSwapChain(NullDeviceImpl* device, WindowHandle* window, const SwapChainDesc& desc)
        : FrontSwapChain(device, window, desc), dev_(device) {
        buffer_ = new NullTexture(dev_, BufferDesc(desc_));
    }
    Result GetContainingOutput(Output** output) override { return dev_->EnumOutputs(0, output); }

private:
    Result DoPresent(uint32_t syncInterval, uint32_t flags) override {
        Result r = dev_->GetDeviceRemovedReason();
        dev_->Add("Present %s %u %u -> %s", Name(this).c_str(), syncInterval, flags, ResultName(r));
        return r;
    }
    Result DoResizeBuffers(const SwapChainDesc& next) override {
        desc_ = next;
        buffer_->Release();
        buffer_ = new NullTexture(dev_, BufferDesc(desc_));
        dev_->Add("ResizeBuffers %s %ux%u %s -> Ok (buffer %s)", Name(this).c_str(), desc_.width,
                  desc_.height, FormatName(desc_.format), Name(buffer_).c_str());
        return Result::Ok;
    }
    void NoteResizeRefusal(uint32_t width, uint32_t height, Result r) override {
        dev_->Add("ResizeBuffers %s %ux%u -> %s", Name(this).c_str(), width, height, ResultName(r));
    }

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

uint32_t NullDeviceImpl::FormatSupportOf(Format format) const {
    const FormatInfo& fi = GetFormatInfo(format);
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
    return s;
}

Result NullDeviceImpl::MakeBuffer(const BufferDesc& desc, const SubresourceData* initial, Buffer** buffer) {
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

Result NullDeviceImpl::MakeTexture(const char* call, const TextureDesc& t, const SubresourceData* initial,
                                   Texture** texture) {
    uint32_t count = t.sampleDesc.count;
    if (count > 1 && !OffersSampleCount(t.format, count))
        return RefuseSampleCount(call, count, t.format, OffersSampleCount(t.format, 2) ? 0xF : 0x1);
    auto* tex = new NullTexture(this, t);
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
    Add("%s %s %ux%ux%u mips=%u array=%u %s samples=%u usage=%s bind=%s cpu=%s misc=%s%s", call,
        Name(tex).c_str(), t.width, t.height, t.depth, t.mipLevels, t.arraySize, FormatName(t.format),
        t.sampleDesc.count, UsageName(t.usage), Hex(t.bindFlags).c_str(), Hex(t.cpuAccessFlags).c_str(),
        Hex(t.miscFlags).c_str(), crc);
    *texture = tex;
    return Result::Ok;
}

Result NullDeviceImpl::MakeView(const char* call, ObjectKind kind, Resource* resource, const ViewDesc& v,
                                View** view) {
    View* out;
    switch (kind) {
        case ObjectKind::ShaderResourceView:
            out = new PlainView<ShaderResourceView>(this, kind, resource, v);
            break;
        case ObjectKind::UnorderedAccessView:
            out = new PlainView<UnorderedAccessView>(this, kind, resource, v);
            break;
        case ObjectKind::RenderTargetView:
            out = new PlainView<RenderTargetView>(this, kind, resource, v);
            break;
        default:
            out = new PlainView<DepthStencilView>(this, kind, resource, v);
            break;
    }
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

Result NullDeviceImpl::MakeShader(Stage stage, const ShaderBlob& blob, const void* code, size_t size,
                                  Shader** shader) {
    auto* s = new PlainShader(this, stage);
    Add("CreateShader %s %s glsl=%u %s", Name(s).c_str(), StageName(stage), blob.version,
        Crc(code, size).c_str());
    *shader = s;
    return Result::Ok;
}

Result NullDeviceImpl::MakeInputLayout(const std::vector<ResolvedElement>& resolved, Shader* vertexShader,
                                       InputLayout** layout) {
    auto* l = new PlainInputLayout(this);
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

Result NullDeviceImpl::MakeQuery(const QueryDesc& desc, Query** query) {
    auto* q = new PlainQuery(this, desc);
    Add("CreateQuery %s type=%u", Name(q).c_str(), uint32_t(desc.type));
    *query = q;
    return Result::Ok;
}

Result NullDeviceImpl::MakeFence(uint64_t initialValue, Fence** fence) {
    auto* f = new NullFence(this, initialValue);
    Add("CreateFence %s %llu", Name(f).c_str(), (unsigned long long)initialValue);
    *fence = f;
    return Result::Ok;
}

Result NullDeviceImpl::MakeSwapChain(WindowHandle* window, const SwapChainDesc& d, SwapChain** swapChain) {
    auto* sc = new NullSwapChain(this, window, d);
    Texture* buffer = nullptr;
    sc->GetBuffer(0, &buffer);
    Add("CreateSwapChain %s %ux%u %s buffers=%u window=%s (buffer %s)", Name(sc).c_str(), d.width, d.height,
        FormatName(d.format), d.bufferCount, window ? "yes" : "none", Name(buffer).c_str());
    buffer->Release();
    *swapChain = sc;
    return Result::Ok;
}

// ---- Context -----------------------------------------------------------------

NullContextImpl::NullContextImpl(NullDeviceImpl* device) : FrontContext(device), dev_(device) {}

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

void NullContextImpl::DoSetShader(Stage stage, Shader* shader) {
    dev_->Add("SetShader %s %s", StageName(stage), Name(shader).c_str());
}

void NullContextImpl::DoSetConstantBuffers(Stage stage, uint32_t start, uint32_t count,
                                           Buffer* const* buffers, const uint32_t* first,
                                           const uint32_t* num) {
    std::string text = "SetConstantBuffers " + std::string(StageName(stage)) + " " + std::to_string(start) +
                       " " + std::to_string(count) + " " +
                       List(count, reinterpret_cast<const void* const*>(buffers));
    if (first && num) {
        for (uint32_t i = 0; i < count; ++i)
            text += " " + std::to_string(first[i]) + "+" + std::to_string(num[i]);
    }
    dev_->AddText(text);
}

void NullContextImpl::DoSetShaderResources(Stage stage, uint32_t start, uint32_t count,
                                           ShaderResourceView* const* v) {
    dev_->Add("SetShaderResources %s %u %u %s", StageName(stage), start, count,
              List(count, reinterpret_cast<const void* const*>(v)).c_str());
}

void NullContextImpl::DoSetSamplers(Stage stage, uint32_t start, uint32_t count, SamplerState* const* s) {
    dev_->Add("SetSamplers %s %u %u %s", StageName(stage), start, count,
              List(count, reinterpret_cast<const void* const*>(s)).c_str());
}

void NullContextImpl::DoSetUnorderedAccessViews(Stage stage, uint32_t start, uint32_t count,
                                                UnorderedAccessView* const* v) {
    dev_->Add("SetUnorderedAccessViews %s %u %u %s", StageName(stage), start, count,
              List(count, reinterpret_cast<const void* const*>(v)).c_str());
}

void NullContextImpl::DoSetInputLayout(InputLayout* layout) {
    dev_->Add("SetInputLayout %s", Name(layout).c_str());
}

void NullContextImpl::DoSetVertexBuffers(uint32_t start, uint32_t count, Buffer* const* buffers,
                                         const uint32_t* strides, const uint32_t* offsets) {
    std::string text = "SetVertexBuffers " + std::to_string(start) + " " + std::to_string(count) + " [";
    for (uint32_t i = 0; i < count; ++i) {
        if (i) text += ", ";
        text += Name(buffers ? buffers[i] : nullptr) + " stride=" + std::to_string(strides ? strides[i] : 0) +
                " offset=" + std::to_string(offsets ? offsets[i] : 0);
    }
    dev_->AddText(text + "]");
}

void NullContextImpl::DoSetIndexBuffer(Buffer* buffer, Format format, uint32_t offset) {
    dev_->Add("SetIndexBuffer %s %s %u", Name(buffer).c_str(), FormatName(format), offset);
}

void NullContextImpl::DoSetPrimitiveTopology(PrimitiveTopology t) {
    dev_->Add("SetPrimitiveTopology %u", uint32_t(t));
}

void NullContextImpl::DoSetBlendState(BlendState* state, const float f[4], uint32_t sampleMask) {
    dev_->Add("SetBlendState %s (%g, %g, %g, %g) %s", Name(state).c_str(), f[0], f[1], f[2], f[3],
              Hex(sampleMask).c_str());
}

void NullContextImpl::DoSetDepthStencilState(DepthStencilState* state, uint32_t ref) {
    dev_->Add("SetDepthStencilState %s %u", Name(state).c_str(), ref);
}

void NullContextImpl::DoSetRasterizerState(RasterizerState* state) {
    dev_->Add("SetRasterizerState %s", Name(state).c_str());
}

void NullContextImpl::DoSetViewports(uint32_t count, const Viewport* v) {
    std::string text = "SetViewports " + std::to_string(count) + " [";
    char b[128];
    for (uint32_t i = 0; i < count; ++i) {
        std::snprintf(b, sizeof b, "%s(%g, %g, %g, %g, %g, %g)", i ? ", " : "", v[i].topLeftX, v[i].topLeftY,
                      v[i].width, v[i].height, v[i].minDepth, v[i].maxDepth);
        text += b;
    }
    dev_->AddText(text + "]");
}

void NullContextImpl::DoSetScissorRects(uint32_t count, const Rect* r) {
    std::string text = "SetScissorRects " + std::to_string(count) + " [";
    char b[96];
    for (uint32_t i = 0; i < count; ++i) {
        std::snprintf(b, sizeof b, "%s(%d, %d, %d, %d)", i ? ", " : "", r[i].left, r[i].top, r[i].right,
                      r[i].bottom);
        text += b;
    }
    dev_->AddText(text + "]");
}

void NullContextImpl::DoSetRenderTargets(uint32_t count, RenderTargetView* const* views,
                                         DepthStencilView* depth) {
    dev_->Add("SetRenderTargets %u %s depth=%s", count,
              List(count, reinterpret_cast<const void* const*>(views)).c_str(), Name(depth).c_str());
}

void NullContextImpl::DoClearRenderTargetView(RenderTargetView* view, const float c[4]) {
    dev_->Add("ClearRenderTargetView %s (%g, %g, %g, %g)", Name(view).c_str(), c[0], c[1], c[2], c[3]);
}

void NullContextImpl::DoClearDepthStencilView(DepthStencilView* view, uint32_t flags, float depth,
                                              uint8_t stencil) {
    dev_->Add("ClearDepthStencilView %s %s %g %u", Name(view).c_str(), Hex(flags).c_str(), depth, stencil);
}

void NullContextImpl::DoClearUnorderedAccessViewUint(UnorderedAccessView* view, const uint32_t v[4]) {
    dev_->Add("ClearUnorderedAccessViewUint %s (%u, %u, %u, %u)", Name(view).c_str(), v[0], v[1], v[2], v[3]);
}

void NullContextImpl::DoClearUnorderedAccessViewFloat(UnorderedAccessView* view, const float v[4]) {
    dev_->Add("ClearUnorderedAccessViewFloat %s (%g, %g, %g, %g)", Name(view).c_str(), v[0], v[1], v[2],
              v[3]);
}

void NullContextImpl::DoDraw(uint32_t n, uint32_t start) { dev_->Add("Draw %u %u", n, start); }
void NullContextImpl::DoDrawIndexed(uint32_t n, uint32_t start, int32_t base) {
    dev_->Add("DrawIndexed %u %u %d", n, start, base);
}
void NullContextImpl::DoDrawInstanced(uint32_t n, uint32_t inst, uint32_t start, uint32_t startInst) {
    dev_->Add("DrawInstanced %u %u %u %u", n, inst, start, startInst);
}
void NullContextImpl::DoDrawIndexedInstanced(uint32_t n, uint32_t inst, uint32_t start, int32_t base,
                                             uint32_t startInst) {
    dev_->Add("DrawIndexedInstanced %u %u %u %d %u", n, inst, start, base, startInst);
}
void NullContextImpl::DoDrawInstancedIndirect(Buffer* args, uint32_t offset) {
    dev_->Add("DrawInstancedIndirect %s %u", Name(args).c_str(), offset);
}
void NullContextImpl::DoDrawIndexedInstancedIndirect(Buffer* args, uint32_t offset) {
    dev_->Add("DrawIndexedInstancedIndirect %s %u", Name(args).c_str(), offset);
}
void NullContextImpl::DoDispatch(uint32_t x, uint32_t y, uint32_t z) {
    dev_->Add("Dispatch %u %u %u", x, y, z);
}
void NullContextImpl::DoDispatchIndirect(Buffer* args, uint32_t offset) {
    dev_->Add("DispatchIndirect %s %u", Name(args).c_str(), offset);
}

uint8_t* NullContextImpl::MappedBytes(Resource* resource, uint32_t sub, size_t* size) {
    if (resource->GetDimension() == ResourceDimension::Buffer) {
        auto* b = static_cast<NullBuffer*>(resource);
        *size = b->memory.size();
        return b->memory.data();
    }
    auto* t = static_cast<NullTexture*>(resource);
    *size = SubresourceBytes(t->GetDesc(), sub % t->GetDesc().mipLevels);
    return t->memory.data() + t->offsets[sub];
}

Result NullContextImpl::DoMap(Resource* resource, uint32_t sub, MapType type, uint32_t flags,
                              MappedSubresource* mapped) {
    size_t size;
    uint8_t* data = MappedBytes(resource, sub, &size);
    if (resource->GetDimension() == ResourceDimension::Buffer) {
        *mapped = MappedSubresource{data, uint32_t(size), uint32_t(size)};
    } else {
        const TextureDesc& d = static_cast<Texture*>(resource)->GetDesc();
        Extent e = MipSize(d, sub % d.mipLevels);
        uint32_t row = FormatRowPitch(d.format, e.width);
        *mapped = MappedSubresource{data, row, row * FormatRowCount(d.format, e.height)};
    }
    dev_->Add("Map %s %u %s %s -> Ok", Name(resource).c_str(), sub, MapTypeName(type), Hex(flags).c_str());
    return Result::Ok;
}

void NullContextImpl::NoteMapRefusal(Resource* resource, uint32_t sub, MapType type, Result r) {
    dev_->Add("Map %s %u %s -> %s", Name(resource).c_str(), sub, MapTypeName(type), ResultName(r));
}

void NullContextImpl::DoUnmap(Resource* resource, uint32_t sub, MapType type) {
    if (type == MapType::Read) {
        dev_->Add("Unmap %s %u", Name(resource).c_str(), sub);
        return;
    }
    size_t size;
    uint8_t* data = MappedBytes(resource, sub, &size);
    dev_->Add("Unmap %s %u %s", Name(resource).c_str(), sub, Crc(data, size).c_str());
}

void NullContextImpl::DoUpdateSubresource(Resource* resource, uint32_t sub, const Box& region,
                                          const void* data, uint32_t rowPitch, uint32_t depthPitch) {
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

void NullContextImpl::DoCopyResource(Resource* dst, Resource* src) {
    dev_->Add("CopyResource %s %s", Name(dst).c_str(), Name(src).c_str());
}

void NullContextImpl::DoCopySubresourceRegion(Resource* dst, uint32_t dstSub, uint32_t x, uint32_t y,
                                              uint32_t z, Resource* src, uint32_t srcSub, const Box& b) {
    dev_->Add("CopySubresourceRegion %s %u (%u, %u, %u) %s %u box=(%u, %u, %u, %u, %u, %u)",
              Name(dst).c_str(), dstSub, x, y, z, Name(src).c_str(), srcSub, b.left, b.top, b.front, b.right,
              b.bottom, b.back);
}

void NullContextImpl::DoResolveSubresource(Resource* dst, uint32_t dstSub, Resource* src, uint32_t srcSub,
                                           Format f) {
    dev_->Add("ResolveSubresource %s %u %s %u %s", Name(dst).c_str(), dstSub, Name(src).c_str(), srcSub,
              FormatName(f));
}

void NullContextImpl::DoGenerateMips(ShaderResourceView* view) {
    dev_->Add("GenerateMips %s", Name(view).c_str());
}

void NullContextImpl::DoBegin(FrontQuery* query) { dev_->Add("Begin %s", Name(query).c_str()); }

void NullContextImpl::DoEnd(FrontQuery* query) { dev_->Add("End %s", Name(query).c_str()); }

Result NullContextImpl::DoGetData(FrontQuery* query, void* data, uint32_t) {
    if (data) {
        if (query->GetDesc().type == QueryType::Event) {
            uint32_t one = 1;
            std::memcpy(data, &one, 4);
        } else {
            uint64_t zero = 0;
            std::memcpy(data, &zero, 8);
        }
    }
    return Result::Ok;
}

void NullContextImpl::DoSignal(Fence* fence, uint64_t value) {
    auto* f = static_cast<NullFence*>(fence);
    if (value > f->value.load()) f->value.store(value);
    dev_->Add("Signal %s %llu", Name(fence).c_str(), (unsigned long long)value);
}

void NullContextImpl::DoFlush() { dev_->Add("Flush"); }

void NullContextImpl::DoClearState() { dev_->Add("ClearState"); }

}  // namespace

NullDevice* NullDevice::From(Device* device) { return dynamic_cast<NullDeviceImpl*>(device); }

Result CreateNullDevice(const DeviceParams& params, Device** device, FeatureLevel* level, Context** context) {
    return FrontDevice::Open("CreateNullDevice", params, &NullDeviceImpl::Make, device, level, context);
}

}  // namespace gpu
