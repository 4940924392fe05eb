// GPU layer: the null device: the front's checks, no drawing, a call log.
#include "platform/gpu/nulldevice.h"

#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/gpu/callrecording.h"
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

// The recorded id of an object (0 for none).
uint32_t Id(const Object* object) { return object ? object->GetId() : 0; }
template <class T>
std::vector<uint32_t> Ids(uint32_t count, T* const* objects) {
    std::vector<uint32_t> ids(count);
    for (uint32_t i = 0; i < count; ++i)
        ids[i] = objects ? Id(objects[i]) : 0;
    return ids;
}
template <class T>
std::vector<T*> Objects(CallReplayer& r, const std::vector<uint32_t>& ids) {
    std::vector<T*> out(ids.size());
    for (size_t i = 0; i < ids.size(); ++i)
        out[i] = ids[i] ? r.As<T>(ids[i]) : nullptr;
    return out;
}
template <class T>
std::vector<T> Copy(uint32_t count, const T* items) {
    return items ? std::vector<T>(items, items + count) : std::vector<T>();
}
const uint32_t* OrNull(const std::vector<uint32_t>& v) { return v.empty() ? nullptr : v.data(); }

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
    std::vector<uint8_t> before;  // while recording: the mapped bytes as Map found them
};

struct NullTexture final : Texture {
    NullTexture(Device* d, const TextureDesc& desc) : Texture(d, desc) {}
    std::vector<uint8_t> memory;    // dynamic and staging textures
    std::vector<uint32_t> offsets;  // per subresource
    std::vector<uint8_t> before;    // while recording: the mapped bytes as Map found them
};

struct NullFence final : Fence {
    NullFence(Device* d, uint64_t v) : Fence(d), value(v) {}
    uint64_t GetCompletedValue() override { return value.load(); }
    bool WaitForValue(uint64_t v, int) override { return value.load() >= v; }
    std::atomic<uint64_t> value;
};

struct NullOutput final : Output {
    explicit NullOutput(Device* d) : Output(d) {}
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
    void DoEnd(FrontQuery* query) override;
    Result DoGetData(FrontQuery* query, void* data, uint32_t flags) override;
    void DoSignal(Fence* fence, uint64_t value) override;
    void DoFlush() override;
    void DoClearState() override;
    void DoForget(Object*) override {}
    void NoteMapRefusal(Resource* resource, uint32_t subresource, MapType type, Result r) override;

    // Records a map and its unmap: a buffer's bytes that changed, a texture's subresource whole.
    void RecordMap(Resource* resource, uint32_t subresource, MapType type);
    uint32_t mapFlags_ = 0;  // of the open maps' last Map (they are replayed with it)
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
    std::string TakeCallLog() override {
        std::lock_guard<std::mutex> lock(logLock_);
        std::string out;
        out.swap(log_);
        return out;
    }
    // Test double's entry: the engine never calls this; tests and the demo replay benchmark record the calls.
    std::shared_ptr<CallRecording> StartRecording() override {
        std::lock_guard<std::mutex> lock(logLock_);
        recording_ = std::make_shared<CallRecording>();
        recordingOn_.store(true);
        return recording_;
    }
    void MarkRecording() override {
        std::lock_guard<std::mutex> lock(logLock_);
        if (!recording_) return;
        recording_->marks.push_back(recording_->calls.size());
        recording_->markBytes.push_back(recording_->dataBytes);
    }
    // Test double's entry: the engine never calls this; tests and the demo replay benchmark take the recording.
    std::shared_ptr<CallRecording> TakeRecording() override {
        std::lock_guard<std::mutex> lock(logLock_);
        std::shared_ptr<CallRecording> out;
        out.swap(recording_);
        recordingOn_.store(false);
        return out;
    }
    // Whether a recording is being made (a flag: every call asks, recording or not).
    bool Recording() const { return recordingOn_.load(std::memory_order_relaxed); }
    // Appends a call to the recording, when one is being made; `bytes` it holds of data.
    void Record(RecordedCall call, size_t bytes = 0) {
        std::lock_guard<std::mutex> lock(logLock_);
        if (!recording_) return;
        recording_->calls.push_back(std::move(call));
        recording_->dataBytes += bytes;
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
    // Test double's entry: the engine never calls this; tests read the back end's error count.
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
    // Test double's entry: the engine never calls this; tests lose the device through SimulateDeviceLoss.
    void DoSimulateDeviceLoss(Result reason) override { Add("SimulateDeviceLoss %s", ResultName(reason)); }
    uint32_t FormatSupportOf(Format format) const override;
    // A typeless format offers what its typed members do, as on the GL
    // device, which stores it as one of them.
    bool OffersSampleCount(Format format, uint32_t count) const override {
        const FormatInfo& fi = GetFormatInfo(format);
        return fi.name && !(fi.flags & FormatFlag::Compressed) && count <= 8;
    }
    Result MakeOutput(uint32_t index, Output** output) override {
        if (index != 0) return Result::NotFound;
        *output = new NullOutput(this);
        return Result::Ok;
    }
    Result MakeBuffer(const BufferDesc& desc, const SubresourceData* initial, Buffer** buffer) override;
    Result MakeTexture(const char* call, const TextureDesc& desc, const SubresourceData* initial,
                       Texture** texture) override;
    void RecordTexture(Texture* texture, const SubresourceData* initial);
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
        const uint32_t id = child->GetId();
        if (Recording()) Record([id](CallReplayer& r) { r.Drop(id); });
        // The context's hold on an object is the device thread's to drop.
        if (OnThread()) context_.Forget(child);
        DeleteObject(child);
    }
    void NoteRefusal(const char* call, Result r) override { Add("%s -> %s", call, ResultName(r)); }
    void NoteState(const char* call, Object* state, bool made) override {
        Add("%s %s%s", call, Name(state).c_str(), made ? "" : " (cached)");
        if (made && Recording()) RecordState(state);
    }
    void RecordState(Object* state);

    NullContextImpl context_;
    std::mutex logLock_;
    std::string log_;
    std::shared_ptr<CallRecording> recording_;
    std::atomic<bool> recordingOn_{false};
    std::atomic<uint32_t> owner_{0};
};

// A state object's creation, replayed from its description under the id it had.
template <class State, class Desc>
RecordedCall ReplayStateCreation(uint32_t id, const Desc& desc, Result (Device::*create)(const Desc&, State**),
                                 const char* name) {
    return [id, desc, create, name](CallReplayer& r) {
        State* s = nullptr;
        if (Failed((r.GetDevice()->*create)(desc, &s))) return r.Fail(name);
        r.Adopt(id, s);
    };
}

void NullDeviceImpl::RecordState(Object* state) {
    const uint32_t id = state->GetId();
    switch (state->GetKind()) {
        case ObjectKind::BlendState:
            Record(ReplayStateCreation(id, static_cast<BlendState*>(state)->GetDesc(), &Device::CreateBlendState,
                                       "CreateBlendState"));
            break;
        case ObjectKind::DepthStencilState:
            Record(ReplayStateCreation(id, static_cast<DepthStencilState*>(state)->GetDesc(),
                                       &Device::CreateDepthStencilState, "CreateDepthStencilState"));
            break;
        case ObjectKind::RasterizerState:
            Record(ReplayStateCreation(id, static_cast<RasterizerState*>(state)->GetDesc(),
                                       &Device::CreateRasterizerState, "CreateRasterizerState"));
            break;
        case ObjectKind::SamplerState:
            Record(ReplayStateCreation(id, static_cast<SamplerState*>(state)->GetDesc(),
                                       &Device::CreateSamplerState, "CreateSamplerState"));
            break;
        default:
            break;
    }
}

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
        if (dev_->Recording())
            dev_->Record([id = GetId(), flags](CallReplayer& rp) {
                if (auto* sc = rp.As<SwapChain>(id)) sc->Present(0, flags);
            });
        dev_->MarkRecording();  // a present ends a frame
        dev_->Add("Present %s %u %u -> %s", Name(this).c_str(), syncInterval, flags, ResultName(r));
        return r;
    }
    Result DoResizeBuffers(const SwapChainDesc& next) override {
        desc_ = next;
        buffer_->Release();
        buffer_ = new NullTexture(dev_, BufferDesc(desc_));
        if (dev_->Recording())
            dev_->Record([id = GetId(), bufferId = buffer_->GetId(), d = desc_](CallReplayer& r) {
                auto* sc = r.As<SwapChain>(id);
                if (!sc || Failed(sc->ResizeBuffers(d.bufferCount, d.width, d.height, d.format, 0)))
                    return r.Fail("ResizeBuffers");
                Texture* buffer = nullptr;
                sc->GetBuffer(0, &buffer);
                r.Adopt(bufferId, buffer);
            });
        dev_->Add("ResizeBuffers %s %ux%u %s -> Ok (buffer %s)", Name(this).c_str(), desc_.width,
                  desc_.height, FormatName(desc_.format), Name(buffer_).c_str());
        return Result::Ok;
    }
    void NoteResizeRefusal(uint32_t width, uint32_t height, Result r) override {
        dev_->Add("ResizeBuffers %s %ux%u -> %s", Name(this).c_str(), width, height, ResultName(r));
    }

    NullDeviceImpl* dev_;
};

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
    if (Recording()) {
        std::vector<uint8_t> data;
        if (initial)
            data.assign(static_cast<const uint8_t*>(initial->sysMem),
                        static_cast<const uint8_t*>(initial->sysMem) + desc.byteWidth);
        const size_t bytes = data.size();
        Record(
            [id = b->GetId(), desc, data = std::move(data)](CallReplayer& r) {
                SubresourceData init{data.data(), 0, 0};
                Buffer* made = nullptr;
                if (Failed(r.GetDevice()->CreateBuffer(desc, data.empty() ? nullptr : &init, &made)))
                    return r.Fail("CreateBuffer");
                r.Adopt(id, made);
            },
            bytes);
    }
    Add("CreateBuffer %s bytes=%u usage=%s bind=%s cpu=%s misc=%s stride=%u%s", Name(b).c_str(),
        desc.byteWidth, UsageName(desc.usage), Hex(desc.bindFlags).c_str(), Hex(desc.cpuAccessFlags).c_str(),
        Hex(desc.miscFlags).c_str(), desc.structureByteStride,
        initial ? (" " + Crc(initial->sysMem, desc.byteWidth)).c_str() : "");
    *buffer = b;
    return Result::Ok;
}

namespace {

// Walks a texture's initial data subresource by subresource: `begin(row,
// rows)` opens each (its packed row size and row count), then `rowData(p)`
// gets each of its rows in order (pitches may hold padding).
template <class Begin, class Row>
void ForEachInitialRow(const TextureDesc& t, const SubresourceData* initial, Begin begin, Row rowData) {
    uint32_t slices = t.dimension == ResourceDimension::Texture3D ? 1 : t.arraySize;
    for (uint32_t s = 0; s < slices; ++s) {
        for (uint32_t m = 0; m < t.mipLevels; ++m) {
            const SubresourceData& d = initial[m + s * t.mipLevels];
            Extent e = MipSize(t, m);
            uint32_t row = FormatRowPitch(t.format, e.width);
            uint32_t rows = FormatRowCount(t.format, e.height);
            uint32_t pitch = d.sysMemPitch ? d.sysMemPitch : row;
            uint32_t slicePitch = d.sysMemSlicePitch ? d.sysMemSlicePitch : pitch * rows;
            begin(row, rows);
            for (uint32_t z = 0; z < e.depth; ++z)
                for (uint32_t y = 0; y < rows; ++y)
                    rowData(static_cast<const uint8_t*>(d.sysMem) + z * slicePitch + y * pitch, row);
        }
    }
}

// The CRC of a texture's initial data over its rows.
uint32_t InitialCrc(const TextureDesc& t, const SubresourceData* initial) {
    uint32_t crc = 0;
    ForEachInitialRow(
        t, initial, [](uint32_t, uint32_t) {},
        [&crc](const uint8_t* p, uint32_t row) { crc = Crc32(p, row, crc); });
    return crc;
}

}  // namespace

// Records a texture's creation with its initial data packed row after row.
void NullDeviceImpl::RecordTexture(Texture* tex, const SubresourceData* initial) {
    const TextureDesc t = tex->GetDesc();
    std::vector<uint8_t> data;
    std::vector<SubresourceData> subs;  // sysMem holds offsets into data until replay
    if (initial)
        ForEachInitialRow(
            t, initial,
            [&](uint32_t row, uint32_t rows) {
                subs.push_back(
                    SubresourceData{reinterpret_cast<const void*>(uintptr_t(data.size())), row, row * rows});
            },
            [&data](const uint8_t* p, uint32_t row) { data.insert(data.end(), p, p + row); });
    const size_t bytes = data.size();
    Record(
        [id = tex->GetId(), t, data = std::move(data), subs = std::move(subs)](CallReplayer& r) {
            std::vector<SubresourceData> init = subs;
            for (SubresourceData& d : init)
                d.sysMem = data.data() + uintptr_t(d.sysMem);
            const SubresourceData* first = init.empty() ? nullptr : init.data();
            Texture* made = nullptr;
            Result res;
            if (t.dimension == ResourceDimension::Texture3D) {
                Texture3DDesc d;
                d.width = t.width, d.height = t.height, d.depth = t.depth, d.mipLevels = t.mipLevels;
                d.format = t.format, d.usage = t.usage, d.bindFlags = t.bindFlags;
                d.cpuAccessFlags = t.cpuAccessFlags, d.miscFlags = t.miscFlags;
                res = r.GetDevice()->CreateTexture3D(d, first, &made);
            } else {
                Texture2DDesc d;
                d.width = t.width, d.height = t.height, d.mipLevels = t.mipLevels, d.arraySize = t.arraySize;
                d.format = t.format, d.sampleDesc = t.sampleDesc, d.usage = t.usage,
                d.bindFlags = t.bindFlags;
                d.cpuAccessFlags = t.cpuAccessFlags, d.miscFlags = t.miscFlags;
                res = r.GetDevice()->CreateTexture2D(d, first, &made);
            }
            if (Failed(res)) return r.Fail("CreateTexture");
            r.Adopt(id, made);
        },
        bytes);
}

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
    if (Recording()) RecordTexture(tex, initial);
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
    if (Recording())
        Record([id = out->GetId(), kind, resourceId = Id(resource), v](CallReplayer& r) {
            Device* dev = r.GetDevice();
            auto* res = r.As<Resource>(resourceId);
            Result made = Result::InvalidArg;
            if (!res) return r.Fail("CreateView");
            switch (kind) {
                case ObjectKind::ShaderResourceView: {
                    ShaderResourceView* o = nullptr;
                    if (Succeeded(made = dev->CreateShaderResourceView(res, &v, &o))) r.Adopt(id, o);
                    break;
                }
                case ObjectKind::UnorderedAccessView: {
                    UnorderedAccessView* o = nullptr;
                    if (Succeeded(made = dev->CreateUnorderedAccessView(res, &v, &o))) r.Adopt(id, o);
                    break;
                }
                case ObjectKind::RenderTargetView: {
                    RenderTargetView* o = nullptr;
                    if (Succeeded(made = dev->CreateRenderTargetView(res, &v, &o))) r.Adopt(id, o);
                    break;
                }
                default: {
                    DepthStencilView* o = nullptr;
                    if (Succeeded(made = dev->CreateDepthStencilView(res, &v, &o))) r.Adopt(id, o);
                    break;
                }
            }
            if (Failed(made)) r.Fail("CreateView");
        });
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
    if (Recording())
        Record(
            [id = s->GetId(), stage,
             code = std::string(static_cast<const char*>(code), size)](CallReplayer& r) {
                Shader* made = nullptr;
                if (Failed(r.GetDevice()->CreateShader(stage, code.data(), code.size(), &made)))
                    return r.Fail("CreateShader");
                r.Adopt(id, made);
            },
            size);
    Add("CreateShader %s %s glsl=%u %s", Name(s).c_str(), StageName(stage), blob.version,
        Crc(code, size).c_str());
    *shader = s;
    return Result::Ok;
}

Result NullDeviceImpl::MakeInputLayout(const std::vector<ResolvedElement>& resolved, Shader* vertexShader,
                                       InputLayout** layout) {
    auto* l = new PlainInputLayout(this);
    if (Recording())
        Record([id = l->GetId(), resolved, shaderId = Id(vertexShader)](CallReplayer& r) {
            // The elements again, each semantic found from the input location it resolved to.
            std::vector<InputElementDesc> elements;
            for (const ResolvedElement& e : resolved) {
                InputElementDesc d;
                for (const VertexSemantic& s : kVertexSemantics)
                    for (uint32_t i = 0; i < s.indexCount; ++i)
                        if (VertexInputLocation(s.name, i) == int32_t(e.location))
                            d.semanticName = s.name, d.semanticIndex = i;
                d.format = e.format;
                d.inputSlot = e.slot;
                d.alignedByteOffset = e.offset;
                d.inputSlotClass =
                    e.perInstance ? InputClassification::PerInstance : InputClassification::PerVertex;
                d.instanceDataStepRate = e.stepRate;
                elements.push_back(d);
            }
            InputLayout* made = nullptr;
            if (Failed(r.GetDevice()->CreateInputLayout(elements.data(), uint32_t(elements.size()),
                                                        r.As<Shader>(shaderId), &made)))
                return r.Fail("CreateInputLayout");
            r.Adopt(id, made);
        });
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
    if (Recording())
        Record([id = q->GetId(), desc](CallReplayer& r) {
            Query* made = nullptr;
            if (Failed(r.GetDevice()->CreateQuery(desc, &made))) return r.Fail("CreateQuery");
            r.Adopt(id, made);
        });
    Add("CreateQuery %s type=%u", Name(q).c_str(), uint32_t(desc.type));
    *query = q;
    return Result::Ok;
}

Result NullDeviceImpl::MakeFence(uint64_t initialValue, Fence** fence) {
    auto* f = new NullFence(this, initialValue);
    if (Recording())
        Record([id = f->GetId(), initialValue](CallReplayer& r) {
            Fence* made = nullptr;
            if (Failed(r.GetDevice()->CreateFence(initialValue, &made))) return r.Fail("CreateFence");
            r.Adopt(id, made);
        });
    Add("CreateFence %s %llu", Name(f).c_str(), (unsigned long long)initialValue);
    *fence = f;
    return Result::Ok;
}

Result NullDeviceImpl::MakeSwapChain(WindowHandle* window, const SwapChainDesc& d, SwapChain** swapChain) {
    auto* sc = new NullSwapChain(this, window, d);
    Texture* buffer = nullptr;
    sc->GetBuffer(0, &buffer);
    if (Recording())
        Record([id = sc->GetId(), bufferId = buffer->GetId(), d](CallReplayer& r) {
            SwapChain* made = nullptr;
            if (Failed(r.GetDevice()->CreateSwapChain(nullptr, d, &made))) return r.Fail("CreateSwapChain");
            Texture* b = nullptr;
            made->GetBuffer(0, &b);
            r.Adopt(id, made);
            r.Adopt(bufferId, b);
        });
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
    if (dev_->Recording())
        dev_->Record([stage, id = Id(shader)](CallReplayer& r) {
            r.GetContext()->SetShader(stage, r.As<Shader>(id));
        });
    dev_->Add("SetShader %s %s", StageName(stage), Name(shader).c_str());
}

void NullContextImpl::DoSetConstantBuffers(Stage stage, uint32_t start, uint32_t count,
                                           Buffer* const* buffers, const uint32_t* first,
                                           const uint32_t* num) {
    if (dev_->Recording())
        dev_->Record([stage, start, ids = Ids(count, buffers), f = Copy(count, first),
                      n = Copy(count, num)](CallReplayer& r) {
            auto b = Objects<Buffer>(r, ids);
            r.GetContext()->SetConstantBuffers(stage, start, uint32_t(b.size()), b.data(),
                                               f.empty() || n.empty() ? nullptr : f.data(),
                                               f.empty() || n.empty() ? nullptr : n.data());
        });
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
    if (dev_->Recording())
        dev_->Record([stage, start, ids = Ids(count, v)](CallReplayer& r) {
            auto o = Objects<ShaderResourceView>(r, ids);
            r.GetContext()->SetShaderResources(stage, start, uint32_t(o.size()), o.data());
        });
    dev_->Add("SetShaderResources %s %u %u %s", StageName(stage), start, count,
              List(count, reinterpret_cast<const void* const*>(v)).c_str());
}

void NullContextImpl::DoSetSamplers(Stage stage, uint32_t start, uint32_t count, SamplerState* const* s) {
    if (dev_->Recording())
        dev_->Record([stage, start, ids = Ids(count, s)](CallReplayer& r) {
            auto o = Objects<SamplerState>(r, ids);
            r.GetContext()->SetSamplers(stage, start, uint32_t(o.size()), o.data());
        });
    dev_->Add("SetSamplers %s %u %u %s", StageName(stage), start, count,
              List(count, reinterpret_cast<const void* const*>(s)).c_str());
}

void NullContextImpl::DoSetUnorderedAccessViews(Stage stage, uint32_t start, uint32_t count,
                                                UnorderedAccessView* const* v) {
    if (dev_->Recording())
        dev_->Record([stage, start, ids = Ids(count, v)](CallReplayer& r) {
            auto o = Objects<UnorderedAccessView>(r, ids);
            r.GetContext()->SetUnorderedAccessViews(stage, start, uint32_t(o.size()), o.data());
        });
    dev_->Add("SetUnorderedAccessViews %s %u %u %s", StageName(stage), start, count,
              List(count, reinterpret_cast<const void* const*>(v)).c_str());
}

void NullContextImpl::DoSetInputLayout(InputLayout* layout) {
    if (dev_->Recording())
        dev_->Record(
            [id = Id(layout)](CallReplayer& r) { r.GetContext()->SetInputLayout(r.As<InputLayout>(id)); });
    dev_->Add("SetInputLayout %s", Name(layout).c_str());
}

void NullContextImpl::DoSetVertexBuffers(uint32_t start, uint32_t count, Buffer* const* buffers,
                                         const uint32_t* strides, const uint32_t* offsets) {
    if (dev_->Recording())
        dev_->Record([start, ids = Ids(count, buffers), st = Copy(count, strides),
                      of = Copy(count, offsets)](CallReplayer& r) {
            auto b = Objects<Buffer>(r, ids);
            r.GetContext()->SetVertexBuffers(start, uint32_t(b.size()), b.data(), OrNull(st), OrNull(of));
        });
    std::string text = "SetVertexBuffers " + std::to_string(start) + " " + std::to_string(count) + " [";
    for (uint32_t i = 0; i < count; ++i) {
        if (i) text += ", ";
        text += Name(buffers ? buffers[i] : nullptr) + " stride=" + std::to_string(strides ? strides[i] : 0) +
                " offset=" + std::to_string(offsets ? offsets[i] : 0);
    }
    dev_->AddText(text + "]");
}

void NullContextImpl::DoSetIndexBuffer(Buffer* buffer, Format format, uint32_t offset) {
    if (dev_->Recording())
        dev_->Record([id = Id(buffer), format, offset](CallReplayer& r) {
            r.GetContext()->SetIndexBuffer(r.As<Buffer>(id), format, offset);
        });
    dev_->Add("SetIndexBuffer %s %s %u", Name(buffer).c_str(), FormatName(format), offset);
}

void NullContextImpl::DoSetPrimitiveTopology(PrimitiveTopology t) {
    if (dev_->Recording()) dev_->Record([t](CallReplayer& r) { r.GetContext()->SetPrimitiveTopology(t); });
    dev_->Add("SetPrimitiveTopology %u", uint32_t(t));
}

void NullContextImpl::DoSetBlendState(BlendState* state, const float f[4], uint32_t sampleMask) {
    if (dev_->Recording())
        dev_->Record(
            [id = Id(state), k = std::array<float, 4>{f[0], f[1], f[2], f[3]}, sampleMask](CallReplayer& r) {
                r.GetContext()->SetBlendState(r.As<BlendState>(id), k.data(), sampleMask);
            });
    dev_->Add("SetBlendState %s (%g, %g, %g, %g) %s", Name(state).c_str(), f[0], f[1], f[2], f[3],
              Hex(sampleMask).c_str());
}

void NullContextImpl::DoSetDepthStencilState(DepthStencilState* state, uint32_t ref) {
    if (dev_->Recording())
        dev_->Record([id = Id(state), ref](CallReplayer& r) {
            r.GetContext()->SetDepthStencilState(r.As<DepthStencilState>(id), ref);
        });
    dev_->Add("SetDepthStencilState %s %u", Name(state).c_str(), ref);
}

void NullContextImpl::DoSetRasterizerState(RasterizerState* state) {
    if (dev_->Recording())
        dev_->Record([id = Id(state)](CallReplayer& r) {
            r.GetContext()->SetRasterizerState(r.As<RasterizerState>(id));
        });
    dev_->Add("SetRasterizerState %s", Name(state).c_str());
}

void NullContextImpl::DoSetViewports(uint32_t count, const Viewport* v) {
    if (dev_->Recording())
        dev_->Record([v = Copy(count, v)](CallReplayer& r) {
            r.GetContext()->SetViewports(uint32_t(v.size()), v.data());
        });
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
    if (dev_->Recording())
        dev_->Record([v = Copy(count, r)](CallReplayer& r) {
            r.GetContext()->SetScissorRects(uint32_t(v.size()), v.data());
        });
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
    if (dev_->Recording())
        dev_->Record([ids = Ids(count, views), depthId = Id(depth)](CallReplayer& r) {
            auto v = Objects<RenderTargetView>(r, ids);
            r.GetContext()->SetRenderTargets(uint32_t(v.size()), v.data(), r.As<DepthStencilView>(depthId));
        });
    dev_->Add("SetRenderTargets %u %s depth=%s", count,
              List(count, reinterpret_cast<const void* const*>(views)).c_str(), Name(depth).c_str());
}

void NullContextImpl::DoClearRenderTargetView(RenderTargetView* view, const float c[4]) {
    if (dev_->Recording())
        dev_->Record([id = Id(view), k = std::array<float, 4>{c[0], c[1], c[2], c[3]}](CallReplayer& r) {
            if (auto* v = r.As<RenderTargetView>(id)) r.GetContext()->ClearRenderTargetView(v, k.data());
        });
    dev_->Add("ClearRenderTargetView %s (%g, %g, %g, %g)", Name(view).c_str(), c[0], c[1], c[2], c[3]);
}

void NullContextImpl::DoClearDepthStencilView(DepthStencilView* view, uint32_t flags, float depth,
                                              uint8_t stencil) {
    if (dev_->Recording())
        dev_->Record([id = Id(view), flags, depth, stencil](CallReplayer& r) {
            if (auto* v = r.As<DepthStencilView>(id))
                r.GetContext()->ClearDepthStencilView(v, flags, depth, stencil);
        });
    dev_->Add("ClearDepthStencilView %s %s %g %u", Name(view).c_str(), Hex(flags).c_str(), depth, stencil);
}

void NullContextImpl::DoDraw(uint32_t n, uint32_t start) {
    if (dev_->Recording()) dev_->Record([n, start](CallReplayer& r) { r.GetContext()->Draw(n, start); });
    dev_->Add("Draw %u %u", n, start);
}
void NullContextImpl::DoDrawIndexed(uint32_t n, uint32_t start, int32_t base) {
    if (dev_->Recording())
        dev_->Record([n, start, base](CallReplayer& r) { r.GetContext()->DrawIndexed(n, start, base); });
    dev_->Add("DrawIndexed %u %u %d", n, start, base);
}
void NullContextImpl::DoDrawInstanced(uint32_t n, uint32_t inst, uint32_t start, uint32_t startInst) {
    if (dev_->Recording())
        dev_->Record([n, inst, start, startInst](CallReplayer& r) {
            r.GetContext()->DrawInstanced(n, inst, start, startInst);
        });
    dev_->Add("DrawInstanced %u %u %u %u", n, inst, start, startInst);
}
void NullContextImpl::DoDrawIndexedInstanced(uint32_t n, uint32_t inst, uint32_t start, int32_t base,
                                             uint32_t startInst) {
    if (dev_->Recording())
        dev_->Record([n, inst, start, base, startInst](CallReplayer& r) {
            r.GetContext()->DrawIndexedInstanced(n, inst, start, base, startInst);
        });
    dev_->Add("DrawIndexedInstanced %u %u %u %d %u", n, inst, start, base, startInst);
}
void NullContextImpl::DoDrawInstancedIndirect(Buffer* args, uint32_t offset) {
    if (dev_->Recording())
        dev_->Record([id = Id(args), offset](CallReplayer& r) {
            if (auto* b = r.As<Buffer>(id)) r.GetContext()->DrawInstancedIndirect(b, offset);
        });
    dev_->Add("DrawInstancedIndirect %s %u", Name(args).c_str(), offset);
}
void NullContextImpl::DoDrawIndexedInstancedIndirect(Buffer* args, uint32_t offset) {
    if (dev_->Recording())
        dev_->Record([id = Id(args), offset](CallReplayer& r) {
            if (auto* b = r.As<Buffer>(id)) r.GetContext()->DrawIndexedInstancedIndirect(b, offset);
        });
    dev_->Add("DrawIndexedInstancedIndirect %s %u", Name(args).c_str(), offset);
}
void NullContextImpl::DoDispatch(uint32_t x, uint32_t y, uint32_t z) {
    if (dev_->Recording()) dev_->Record([x, y, z](CallReplayer& r) { r.GetContext()->Dispatch(x, y, z); });
    dev_->Add("Dispatch %u %u %u", x, y, z);
}
void NullContextImpl::DoDispatchIndirect(Buffer* args, uint32_t offset) {
    if (dev_->Recording())
        dev_->Record([id = Id(args), offset](CallReplayer& r) {
            if (auto* b = r.As<Buffer>(id)) r.GetContext()->DispatchIndirect(b, offset);
        });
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
    if (type != MapType::Read && dev_->Recording()) {
        // What Map found, so that Unmap records the bytes written. A discard leaves the
        // contents undefined: a fill stands for them, so rewriting old values still counts.
        if (type == MapType::WriteDiscard) std::memset(data, 0xCD, size);
        std::vector<uint8_t>& before = resource->GetDimension() == ResourceDimension::Buffer
                                           ? static_cast<NullBuffer*>(resource)->before
                                           : static_cast<NullTexture*>(resource)->before;
        before.assign(data, data + size);
    }
    if (resource->GetDimension() == ResourceDimension::Buffer) {
        *mapped = MappedSubresource{data, uint32_t(size), uint32_t(size)};
    } else {
        const TextureDesc& d = static_cast<Texture*>(resource)->GetDesc();
        Extent e = MipSize(d, sub % d.mipLevels);
        uint32_t row = FormatRowPitch(d.format, e.width);
        *mapped = MappedSubresource{data, row, row * FormatRowCount(d.format, e.height)};
    }
    mapFlags_ = flags;
    dev_->Add("Map %s %u %s %s -> Ok", Name(resource).c_str(), sub, MapTypeName(type), Hex(flags).c_str());
    return Result::Ok;
}

void NullContextImpl::RecordMap(Resource* resource, uint32_t sub, MapType type) {
    const uint32_t id = resource->GetId();
    const uint32_t flags = mapFlags_;
    if (type == MapType::Read) {
        if (dev_->Recording())
            dev_->Record([id, sub, flags](CallReplayer& r) {
                auto* res = r.As<Resource>(id);
                MappedSubresource m;
                if (!res || Failed(r.GetContext()->Map(res, sub, MapType::Read, flags, &m)))
                    return r.Fail("Map");
                r.GetContext()->Unmap(res, sub);
            });
        return;
    }
    size_t size;
    const uint8_t* data = MappedBytes(resource, sub, &size);
    if (resource->GetDimension() == ResourceDimension::Buffer) {
        const std::vector<uint8_t>& before = static_cast<NullBuffer*>(resource)->before;
        size_t lo = 0, hi = size;
        if (before.size() == size) {
            while (lo < size && data[lo] == before[lo])
                ++lo;
            while (hi > lo && data[hi - 1] == before[hi - 1])
                --hi;
        }
        std::vector<uint8_t> bytes(data + lo, data + hi);
        const size_t n = bytes.size();
        if (dev_->Recording())
            dev_->Record(
                [id, sub, type, flags, lo, bytes = std::move(bytes)](CallReplayer& r) {
                    auto* res = r.As<Resource>(id);
                    MappedSubresource m;
                    if (!res || Failed(r.GetContext()->Map(res, sub, type, flags, &m))) return r.Fail("Map");
                    if (!bytes.empty())
                        std::memcpy(static_cast<uint8_t*>(m.data) + lo, bytes.data(), bytes.size());
                    r.GetContext()->Unmap(res, sub);
                },
                n);
        return;
    }
    const TextureDesc& d = static_cast<Texture*>(resource)->GetDesc();
    Extent e = MipSize(d, sub % d.mipLevels);
    const uint32_t row = FormatRowPitch(d.format, e.width);
    const uint32_t rows = FormatRowCount(d.format, e.height) * e.depth;
    std::vector<uint8_t> bytes(data, data + size);
    if (dev_->Recording())
        dev_->Record(
            [id, sub, type, flags, row, rows, bytes = std::move(bytes)](CallReplayer& r) {
                auto* res = r.As<Resource>(id);
                MappedSubresource m;
                if (!res || Failed(r.GetContext()->Map(res, sub, type, flags, &m))) return r.Fail("Map");
                for (uint32_t y = 0; y < rows; ++y)
                    std::memcpy(static_cast<uint8_t*>(m.data) + size_t(y) * m.rowPitch,
                                bytes.data() + size_t(y) * row, row);
                r.GetContext()->Unmap(res, sub);
            },
            size);
}

void NullContextImpl::NoteMapRefusal(Resource* resource, uint32_t sub, MapType type, Result r) {
    dev_->Add("Map %s %u %s -> %s", Name(resource).c_str(), sub, MapTypeName(type), ResultName(r));
}

void NullContextImpl::DoUnmap(Resource* resource, uint32_t sub, MapType type) {
    if (dev_->Recording()) RecordMap(resource, sub, type);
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
        if (dev_->Recording()) {
            std::vector<uint8_t> bytes(static_cast<const uint8_t*>(data),
                                       static_cast<const uint8_t*>(data) + (region.right - region.left));
            const size_t n = bytes.size();
            if (dev_->Recording())
                dev_->Record(
                    [id = resource->GetId(), sub, region, bytes = std::move(bytes)](CallReplayer& r) {
                        if (auto* res = r.As<Resource>(id))
                            r.GetContext()->UpdateSubresource(res, sub, &region, bytes.data(), 0, 0);
                    },
                    n);
        }
    } else {
        Format f = static_cast<Texture*>(resource)->GetDesc().format;
        uint32_t row = FormatRowPitch(f, region.right - region.left);
        uint32_t rows = FormatRowCount(f, region.bottom - region.top);
        uint32_t pitch = rowPitch ? rowPitch : row;
        uint32_t slice = depthPitch ? depthPitch : pitch * rows;
        std::vector<uint8_t> bytes;
        const bool recording = dev_->Recording();
        for (uint32_t z = 0; z < region.back - region.front; ++z)
            for (uint32_t y = 0; y < rows; ++y) {
                const uint8_t* from = static_cast<const uint8_t*>(data) + z * slice + y * pitch;
                crc = Crc32(from, row, crc);
                if (recording) bytes.insert(bytes.end(), from, from + row);
            }
        if (recording) {
            const size_t n = bytes.size();
            if (dev_->Recording())
                dev_->Record(
                    [id = resource->GetId(), sub, region, row, rows,
                     bytes = std::move(bytes)](CallReplayer& r) {
                        if (auto* res = r.As<Resource>(id))
                            r.GetContext()->UpdateSubresource(res, sub, &region, bytes.data(), row,
                                                              row * rows);
                    },
                    n);
        }
    }
    dev_->Add("UpdateSubresource %s %u box=(%u, %u, %u, %u, %u, %u) crc=%08x", Name(resource).c_str(), sub,
              region.left, region.top, region.front, region.right, region.bottom, region.back, crc);
}

void NullContextImpl::DoCopyResource(Resource* dst, Resource* src) {
    if (dev_->Recording())
        dev_->Record([d = Id(dst), sr = Id(src)](CallReplayer& r) {
            auto* to = r.As<Resource>(d);
            auto* from = r.As<Resource>(sr);
            if (to && from) r.GetContext()->CopyResource(to, from);
        });
    dev_->Add("CopyResource %s %s", Name(dst).c_str(), Name(src).c_str());
}

void NullContextImpl::DoCopySubresourceRegion(Resource* dst, uint32_t dstSub, uint32_t x, uint32_t y,
                                              uint32_t z, Resource* src, uint32_t srcSub, const Box& b) {
    if (dev_->Recording())
        dev_->Record([d = Id(dst), dstSub, x, y, z, sr = Id(src), srcSub, b](CallReplayer& r) {
            auto* to = r.As<Resource>(d);
            auto* from = r.As<Resource>(sr);
            if (to && from) r.GetContext()->CopySubresourceRegion(to, dstSub, x, y, z, from, srcSub, &b);
        });
    dev_->Add("CopySubresourceRegion %s %u (%u, %u, %u) %s %u box=(%u, %u, %u, %u, %u, %u)",
              Name(dst).c_str(), dstSub, x, y, z, Name(src).c_str(), srcSub, b.left, b.top, b.front, b.right,
              b.bottom, b.back);
}

void NullContextImpl::DoResolveSubresource(Resource* dst, uint32_t dstSub, Resource* src, uint32_t srcSub,
                                           Format f) {
    if (dev_->Recording())
        dev_->Record([d = Id(dst), dstSub, sr = Id(src), srcSub, f](CallReplayer& r) {
            auto* to = r.As<Resource>(d);
            auto* from = r.As<Resource>(sr);
            if (to && from) r.GetContext()->ResolveSubresource(to, dstSub, from, srcSub, f);
        });
    dev_->Add("ResolveSubresource %s %u %s %u %s", Name(dst).c_str(), dstSub, Name(src).c_str(), srcSub,
              FormatName(f));
}

void NullContextImpl::DoEnd(FrontQuery* query) {
    if (dev_->Recording())
        dev_->Record([id = Id(query)](CallReplayer& r) {
            if (auto* q = r.As<Query>(id)) r.GetContext()->End(q);
        });
    dev_->Add("End %s", Name(query).c_str());
}

Result NullContextImpl::DoGetData(FrontQuery* query, void* data, uint32_t flags) {
    if (dev_->Recording())
        dev_->Record([id = Id(query), flags](CallReplayer& r) {
            uint32_t sink = 0;
            if (auto* q = r.As<Query>(id)) r.GetContext()->GetData(q, &sink, 4, flags);
        });
    if (data) {
        uint32_t one = 1;
        std::memcpy(data, &one, 4);
    }
    return Result::Ok;
}

void NullContextImpl::DoSignal(Fence* fence, uint64_t value) {
    if (dev_->Recording())
        dev_->Record([id = Id(fence), value](CallReplayer& r) {
            if (auto* f = r.As<Fence>(id)) r.GetContext()->Signal(f, value);
        });
    auto* f = static_cast<NullFence*>(fence);
    if (value > f->value.load()) f->value.store(value);
    dev_->Add("Signal %s %llu", Name(fence).c_str(), (unsigned long long)value);
}

void NullContextImpl::DoFlush() {
    if (dev_->Recording()) dev_->Record([](CallReplayer& r) { r.GetContext()->Flush(); });
    dev_->Add("Flush");
}

void NullContextImpl::DoClearState() {
    if (dev_->Recording()) dev_->Record([](CallReplayer& r) { r.GetContext()->ClearState(); });
    dev_->Add("ClearState");
}

}  // namespace

NullDevice* NullDevice::From(Device* device) { return dynamic_cast<NullDeviceImpl*>(device); }

Result CreateNullDevice(const DeviceParams& params, Device** device, FeatureLevel* level, Context** context) {
    return FrontDevice::Open("CreateNullDevice", params, &NullDeviceImpl::Make, device, level, context);
}

}  // namespace gpu
