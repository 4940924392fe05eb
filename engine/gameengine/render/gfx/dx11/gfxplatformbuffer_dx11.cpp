// GFXPlatformBuffer_DX11: GPU buffers and their cached buffer views.
#include "gameengine/render/gfx/dx11/gfxplatformbuffer_dx11.h"

#include <cstring>
#include <vector>

#include "gameengine/core/base/memory.h"
#include "gameengine/render/gfx/dx11/dx11devicestate.h"
#include "gameengine/render/base/renderlog.h"

using gpu::Format;

namespace {

// Indexed directly by the engine's format value, so the order must follow the enum. UNKNOWN marks
// values without a typed device format, including 0, whose element size comes from the stride
// instead.
constexpr Format kBufferFormats[eGFXPlatformFormat_Count] = {
    Format::UNKNOWN,             // 0: structured
    Format::R32_FLOAT,           // 1
    Format::R32G32_FLOAT,        // 2
    Format::R32G32B32_FLOAT,     // 3
    Format::R32G32B32A32_FLOAT,  // 4
    Format::R16G16_FLOAT,        // 5
    Format::R16G16B16A16_FLOAT,  // 6
    Format::R32_SINT,            // 7
    Format::R32_UINT,            // 8
    Format::R32G32_SINT,         // 9
    Format::R32G32_UINT,         // 10
    Format::R32G32B32_SINT,      // 11
    Format::R32G32B32_UINT,      // 12
    Format::R32G32B32A32_SINT,   // 13
    Format::R32G32B32A32_UINT,   // 14
    Format::R16_SINT,            // 15
    Format::R16_UINT,            // 16
    Format::R16G16_SINT,         // 17
    Format::R16G16_UINT,         // 18
    Format::R16G16B16A16_SINT,   // 19
    Format::R16G16B16A16_UINT,   // 20
    Format::R16_SNORM,           // 21
    Format::R16_UNORM,           // 22
    Format::R16G16_SNORM,        // 23
    Format::R16G16_UNORM,        // 24
    Format::R16G16B16A16_SNORM,  // 25
    Format::R16G16B16A16_UNORM,  // 26
    Format::R8_SINT,             // 27
    Format::R8_UINT,             // 28
    Format::R8G8_SINT,           // 29
    Format::R8G8_UINT,           // 30
    Format::R8G8B8A8_SINT,       // 31
    Format::R8G8B8A8_UINT,       // 32
    Format::R8_SNORM,            // 33
    Format::R8_UNORM,            // 34
    Format::R8G8_SNORM,          // 35
    Format::R8G8_UNORM,          // 36
    Format::R8G8B8A8_SNORM,      // 37
    Format::R8G8B8A8_UNORM,      // 38
    Format::UNKNOWN,             // 39
    Format::UNKNOWN,             // 40
    Format::R10G10B10A2_UNORM,   // 41
    Format::UNKNOWN,             // 42
};

// Rounds up to a multiple of `to`: 300 to 256 gives 512, 256 stays 256 and 0 stays 0. The sum is
// taken in 64 bits so that adding to - 1 cannot wrap.
uint32_t RoundUp(uint32_t n, uint32_t to) { return uint32_t((uint64_t(n) + to - 1) / to * to); }

}  // namespace

// The range check comes before the table read; a negative or too large format gives UNKNOWN.
gpu::Format GFXPlatformFormatToDevice(int32_t format) {
    if (format < 0 || format >= eGFXPlatformFormat_Count) return Format::UNKNOWN;
    return kBufferFormats[format];
}

GFXPlatformBuffer_DX11::~GFXPlatformBuffer_DX11() {
    // The context drops its bindings first, while the cached views still exist to be recognised. A
    // buffer that never had a view skips this.
    if (!mSRViews.empty() || !mUAViews.empty())
        if (GFXPlatformContext_DX11* c = GFXPlatformContext_DX11::GetInstance()) c->ForgetBindingsOf(this);
    // Views before the buffer they view.
    for (SRView& v : mSRViews)
        v.Release();
    for (UAView& v : mUAViews)
        v.Release();
    mSRViews.clear();
    mUAViews.clear();
    if (gpu::Buffer* b = mpBuffer) {
        mpBuffer = nullptr;
        b->Release();
    }
}

// Translates the engine's usage bits and access mode into a device description, creates the buffer
// and records what later view requests need. Returns null on failure, after logging it; a buffer
// that is returned should be given back through Destroy, which also ends its memory tracking.
GFXPlatformBuffer_DX11* GFXPlatformBuffer_DX11::Create(const GFXPlatformBufferParams& p) {
    gpu::Device* device = DX11State().mpDevice;
    gpu::BufferDesc d;
    if (p.mUsage & eGFXPlatformBuffer_Vertex) d.bindFlags |= gpu::BindFlag::VertexBuffer;
    if (p.mUsage & eGFXPlatformBuffer_Index) d.bindFlags |= gpu::BindFlag::IndexBuffer;
    if (p.mUsage & eGFXPlatformBuffer_Constant) d.bindFlags |= gpu::BindFlag::ConstantBuffer;
    if (p.mUsage & eGFXPlatformBuffer_ShaderResource) d.bindFlags |= gpu::BindFlag::ShaderResource;
    if (p.mUsage & eGFXPlatformBuffer_UnorderedAccess) d.bindFlags |= gpu::BindFlag::UnorderedAccess;

    // True when shaders may read or write the buffer through a view. This decides both the usage
    // of dynamic buffers and whether the raw or structured flags apply.
    const bool viewed = p.mUsage & (eGFXPlatformBuffer_ShaderResource | eGFXPlatformBuffer_UnorderedAccess);
    switch (p.mAccessMode) {
        case eGFXPlatformAccess_Immutable:
            d.usage = gpu::Usage::Immutable;
            break;
        case eGFXPlatformAccess_Dynamic:
        case eGFXPlatformAccess_DynamicDiscard:
            // A dynamic buffer with views keeps the description's default usage and gets no CPU
            // write access here. mAccessMode still records what was asked, while mDeviceUsage
            // records what was made.
            if (!viewed) {
                d.usage = gpu::Usage::Dynamic;
                d.cpuAccessFlags = gpu::CpuAccess::Write;
            }
            break;
        case eGFXPlatformAccess_Readback:
            d.usage = gpu::Usage::Staging;
            d.cpuAccessFlags = gpu::CpuAccess::Read;
            break;
        case eGFXPlatformAccess_Upload:
            d.usage = gpu::Usage::Staging;
            d.cpuAccessFlags = gpu::CpuAccess::Write;
            break;
        default:
            break;
    }
    // The raw bit counts only together with a view usage. Raw takes precedence over structured; a
    // viewed buffer with a format needs neither flag, since its views carry the format.
    const bool raw = viewed && (p.mUsage & eGFXPlatformBuffer_Raw);
    if (viewed) {
        if (raw) {
            d.miscFlags |= gpu::ResourceMisc::BufferAllowRawViews;
        } else if (p.mFormat == eGFXPlatformFormat_None) {
            d.miscFlags |= gpu::ResourceMisc::BufferStructured;
            d.structureByteStride = p.mStride;
        }
    }
    if (p.mUsage & eGFXPlatformBuffer_IndirectArgs) d.miscFlags |= gpu::ResourceMisc::DrawIndirectArgs;
    // Constant buffers grow to multiples of 256 bytes, others to multiples of 4: 100 bytes become
    // 256 for a constant buffer and stay 100 for a vertex buffer.
    d.byteWidth = RoundUp(p.mByteSize, (p.mUsage & eGFXPlatformBuffer_Constant) ? 256 : 4);

    // The device reads the whole rounded size: a shorter initial block goes in padded with zeros.
    gpu::SubresourceData initial;
    initial.sysMem = p.mpInitialData;
    // Declared outside the block because the device reads from it in the create call below. For
    // 100 bytes rounded to 256, it holds the data followed by 156 zeros.
    std::vector<uint8_t> padded;
    if (p.mpInitialData && d.byteWidth > p.mByteSize) {
        padded.assign(d.byteWidth, 0);
        std::memcpy(padded.data(), p.mpInitialData, p.mByteSize);
        initial.sysMem = padded.data();
    }
    gpu::Buffer* buffer = nullptr;
    // A missing device is turned into a failed result, so it takes the same logging and accounting
    // path as a refused creation.
    const gpu::Result r = device ? device->CreateBuffer(d, p.mpInitialData ? &initial : nullptr, &buffer)
                                 : gpu::Result::InvalidCall;
    if (gpu::Failed(r) || !buffer) {
        if (buffer) buffer->Release();
        RenderLog("a GPU buffer of %u bytes (usage 0x%x, access %d) could not be created: %s", d.byteWidth,
                  p.mUsage, p.mAccessMode, gpu::ResultText(r));
        // The record takes an int, so sizes above 0x7FFFFFFF are clamped rather than turned
        // negative.
        Memory::RecordFailedGpuAllocation(int(d.byteWidth > 0x7FFFFFFFu ? 0x7FFFFFFFu : d.byteWidth));
        return nullptr;
    }
    GFXPlatformBuffer_DX11* b = new GFXPlatformBuffer_DX11;
    b->mpBuffer = buffer;
    b->mAccessMode = p.mAccessMode;
    b->mFormat = p.mFormat;
    b->mUsage = p.mUsage;
    b->mDeviceUsage = d.usage;
    b->mStride = p.mStride;
    // The size kept is the rounded one, while the element count below comes from the requested
    // bytes, so padding never counts as elements.
    b->mByteSize = d.byteWidth;
    // Raw buffers count in 4-byte words, others in strides, and a stride of 0 falls back to single
    // bytes, which also avoids dividing by zero. 100 bytes with stride 16 give 6 elements.
    const uint32_t unit = raw ? 4 : (p.mStride ? p.mStride : 1);
    b->mElementCount = p.mByteSize / unit;
    // Sizes are tracked only while a platform context exists.
    if (GFXPlatform::GetContext())
        RenderMemoryRecord::SetForBuffer(&GFXPlatform::GetMemoryStats(), &b->mMemory, p, 16);
    return b;
}

// Untracks the memory record before the delete, because the record is a member of the buffer. Null
// is accepted and ignored.
void GFXPlatformBuffer_DX11::Destroy(GFXPlatformBuffer_DX11* buffer) {
    if (!buffer) return;
    RenderMemoryRecord::Untrack(&buffer->mMemory);
    delete buffer;
}

// Turns a range counted in 4-byte words into the elements a device view expects. The caller sets
// the view's dimension; this fills in format, flags for raw views, and the first element and
// count. False means the element size is unknown.
bool GFXPlatformBuffer_DX11::ViewRange(const ResourceViewDesc& range, gpu::ViewDesc* vd) const {
    const uint32_t first = range.BufferFirst(), count = range.BufferCount();
    // Each slot is a run of mElementCount elements, so with 100 elements slot 2 begins at element
    // 200. The product is 64-bit to avoid wrapping before the range is added.
    const uint64_t base = uint64_t(mElementCount) * mCurrentSlot;
    if (mUsage & eGFXPlatformBuffer_Raw) {
        vd->format = Format::R32_TYPELESS;
        vd->flags = gpu::ViewFlag::Raw;
        vd->firstElement = uint32_t(base + first);
        vd->numElements = count;
        return true;
    }
    // Structured buffers (format 0) count in strides.
    const uint32_t size =
        mFormat == eGFXPlatformFormat_None ? mStride : GetGFXPlatformFormatInfo(mFormat).mByteSize;
    // Guards the divisions below against a structured buffer without a stride or a format without
    // a size.
    if (size == 0) return false;
    vd->format = GFXPlatformFormatToDevice(mFormat);
    // Words become bytes, then elements: with 16-byte elements, first 8 and count 64 become
    // element 2 and 16 elements. The division rounds down, so a range that does not fall on
    // element boundaries loses its remainder.
    vd->firstElement = uint32_t(base + uint64_t(first) * 4 / size);
    vd->numElements = uint32_t(uint64_t(count) * 4 / size);
    return true;
}

// Returns the cached view for this range and slot, or creates and caches one. The pointer is
// borrowed: the cache holds the reference, and the view lasts until the buffer's destructor
// releases it.
gpu::ShaderResourceView* GFXPlatformBuffer_DX11::GetShaderResourceView(GFXPlatformBuffer_DX11* buffer,
                                                                       const ResourceViewDesc& range) {
    if (!buffer || !buffer->mpBuffer || !(buffer->mUsage & eGFXPlatformBuffer_ShaderResource)) return nullptr;
    const uint64_t key = range.Key();
    // The slot is part of the match because the same range lies at a different first element in
    // each slot. A match on the range alone would show another slot's data.
    for (const SRView& v : buffer->mSRViews)
        if (v.mRange == key && v.mCopy == int32_t(buffer->mCurrentSlot)) return v.mpView;
    gpu::Device* device = DX11State().mpDevice;
    gpu::ViewDesc vd;
    vd.dimension = gpu::ViewDimension::Buffer;
    if (!device || !buffer->ViewRange(range, &vd)) return nullptr;
    gpu::ShaderResourceView* view = nullptr;
    if (gpu::Failed(device->CreateShaderResourceView(buffer->mpBuffer, &vd, &view)) || !view) return nullptr;
    SRView record;
    record.mpView = view;  // takes the creation's reference; the cache copy adds its own
    record.mRange = key;
    record.mCopy = int32_t(buffer->mCurrentSlot);
    // The copy raises the count from 1 to 2, and the local record's end brings it back to 1, held
    // by the cache. The returned view therefore stays valid after this function.
    buffer->mSRViews.push_back(record);
    return view;
}

// Works as GetShaderResourceView does, with its own usage bit and cache, so one range can have
// both kinds of view. Null comes back for a buffer made without unordered access, a missing
// device, an unusable range or a failed creation; failures are not cached, so a later call tries
// again.
gpu::UnorderedAccessView* GFXPlatformBuffer_DX11::GetUnorderedAccessView(GFXPlatformBuffer_DX11* buffer,
                                                                         const ResourceViewDesc& range) {
    if (!buffer || !buffer->mpBuffer || !(buffer->mUsage & eGFXPlatformBuffer_UnorderedAccess))
        return nullptr;
    const uint64_t key = range.Key();
    for (const UAView& v : buffer->mUAViews)
        if (v.mRange == key && v.mCopy == int32_t(buffer->mCurrentSlot)) return v.mpView;
    gpu::Device* device = DX11State().mpDevice;
    gpu::ViewDesc vd;
    vd.dimension = gpu::ViewDimension::Buffer;
    if (!device || !buffer->ViewRange(range, &vd)) return nullptr;
    gpu::UnorderedAccessView* view = nullptr;
    if (gpu::Failed(device->CreateUnorderedAccessView(buffer->mpBuffer, &vd, &view)) || !view) return nullptr;
    UAView record;
    record.mpView = view;
    record.mRange = key;
    record.mCopy = int32_t(buffer->mCurrentSlot);
    // As with the shader views, the cache's copy keeps the reference and the caller gets none of
    // its own.
    buffer->mUAViews.push_back(record);
    return view;
}
