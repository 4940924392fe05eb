// GPU layer: reference counting of devices and their children, and the shared name tables.
#include <strings.h>

#include <cctype>
#include <cstring>

#include "platform/gpu/device.h"
#include "platform/gpu/log.h"

namespace gpu {

// While a device is being destroyed its count stays far from 0, so that children
// released by the teardown cannot start a second one.
constexpr uint32_t kDestroyingRefs = 1u << 30;

// A child takes one reference on its device here and Release gives it back once the child is
// destroyed, so the device stays alive as long as the child does. The device must not be null, as
// it is used at once.
Object::Object(Device* device, ObjectKind kind) : device_(device), id_(0), kind_(kind) {
    device_->AddRef();
    id_ = device_->NextObjectId();
}

Object::~Object() = default;

// Relaxed order is enough because the caller already holds a reference, so the count cannot reach
// 0 meanwhile. With several threads the returned count may be stale at once.
uint32_t Object::AddRef() { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }

// Takes a reference only if the object is still alive, for holders of an uncounted pointer such as
// StateCache's map. A count of 1 becomes 2 and gives true; a count of 0 stays 0 and gives false,
// because destruction has already begun.
bool Object::TryAddRef() {
    uint32_t n = refs_.load(std::memory_order_relaxed);
    while (n != 0) {
        // A failed exchange reloads n with the current count, so the loop tests for 0 again before
        // the next try.
        if (refs_.compare_exchange_weak(n, n + 1, std::memory_order_acq_rel, std::memory_order_relaxed))
            return true;
    }
    return false;
}

uint32_t Object::Release() {
    // Acquire-release order lets the thread that reaches 0 see what other threads wrote before
    // dropping their references.
    uint32_t n = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (n == 0) {
        // The device outlives the call: this child's reference goes only afterwards.
        Device* device = device_;
        // DestroyChild may end this object's life, so the lines after it use only the locals
        // device and n, not members.
        device->DestroyChild(this);
        device->Release();
    }
    return n;
}

// The view holds its own reference on the resource until its destructor runs, so a caller may
// release the resource while views of it remain. The resource must not be null.
View::View(Device* device, ObjectKind kind, Resource* resource, const ViewDesc& desc)
    : Object(device, kind), resource_(resource), desc_(desc) {
    resource_->AddRef();
}

View::~View() { resource_->Release(); }

SwapChain::~SwapChain() {
    if (buffer_) buffer_->Release();
}

Result SwapChain::GetDesc(SwapChainDesc* desc) {
    if (!desc) return Result::InvalidArg;
    *desc = desc_;
    return Result::Ok;
}

// On success the caller owns one new reference and must release it. A null out pointer takes the
// same error path as a nonzero index, and *buffer is not written then.
Result SwapChain::GetBuffer(uint32_t index, Texture** buffer) {
    if (!buffer || index != 0) {
        Log(LogLevel::Error, "GetBuffer: swap chains hand out buffer 0 only");
        return Result::InvalidArg;
    }
    buffer_->AddRef();
    *buffer = buffer_;
    return Result::Ok;
}

// Fields not set here keep TextureDesc's defaults: a 2D texture with one mip, one slice and one
// sample.
TextureDesc SwapChain::BufferDesc(const SwapChainDesc& d) {
    TextureDesc t;
    t.width = d.width;
    t.height = d.height;
    t.format = d.format;
    t.bindFlags = BindFlag::RenderTarget | BindFlag::ShaderResource;
    t.miscFlags = ResourceMisc::SwapChainBuffer;
    return t;
}

// A context has no count of its own: its references are the device's, so releasing the last one
// through the context destroys the device too.
uint32_t Context::AddRef() { return device_->AddRef(); }
uint32_t Context::Release() { return device_->Release(); }

uint32_t Device::AddRef() { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }

uint32_t Device::Release() {
    uint32_t n = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (n == 0) {
        // A child released during teardown takes the count from 1 << 30 to one less, not to 0. The
        // local n was computed before this store, so the caller still gets 0.
        refs_.store(kDestroyingRefs, std::memory_order_relaxed);
        delete this;
    }
    return n;
}

const char* ResultText(Result r) {
    switch (r) {
        case Result::Ok:
            return "The operation completed successfully.";
        case Result::NotReady:
            return "The operation has not completed yet.";
        case Result::NotImplemented:
            return "The operation is not implemented.";
        case Result::Fail:
            return "The graphics device could not complete the operation.";
        case Result::OutOfMemory:
            return "There is not enough memory to complete the operation.";
        case Result::InvalidArg:
            return "An argument of the graphics call is invalid.";
        case Result::InvalidCall:
            return "The graphics call is not valid in the device's current state.";
        case Result::NotFound:
            return "The object was not found.";
        case Result::MoreData:
            return "The buffer is too small for the data.";
        case Result::Unsupported:
            return "The graphics device does not support the operation.";
        case Result::DeviceRemoved:
            return "The graphics device was removed.";
        case Result::DeviceHung:
            return "The graphics device stopped responding.";
        case Result::DeviceReset:
            return "The graphics device was reset.";
        case Result::WasStillDrawing:
            return "The graphics device is still using the resource.";
    }
    // Reached for a value outside the enumeration, such as a code cast from an integer.
    return "Unknown graphics error.";
}

const char* StageName(Stage s) {
    switch (s) {
        case Stage::Vertex:
            return "vertex";
        case Stage::Pixel:
            return "pixel";
        case Stage::Geometry:
            return "geometry";
        case Stage::Compute:
            return "compute";
    }
    return "unknown";
}

const char* ObjectKindName(ObjectKind k) {
    // The kind's numeric value is the index, so the entries must stay in the order of ObjectKind.
    // A value past the table gives "Object".
    static const char* const kNames[] = {"Buffer",
                                         "Texture",
                                         "ShaderResourceView",
                                         "UnorderedAccessView",
                                         "RenderTargetView",
                                         "DepthStencilView",
                                         "BlendState",
                                         "DepthStencilState",
                                         "RasterizerState",
                                         "SamplerState",
                                         "Shader",
                                         "InputLayout",
                                         "Query",
                                         "Fence",
                                         "SwapChain",
                                         "Output"};
    uint32_t i = uint32_t(k);
    return i < sizeof kNames / sizeof kNames[0] ? kNames[i] : "Object";
}

// Order and counts fix the input locations: POSITION 0, NORMAL 1-2, TANGENT 3, BLENDWEIGHT 4,
// BLENDINDICES 5, COLOR 6-7, TEXCOORD 8-15. Changing an entry moves those after it.
const VertexSemantic kVertexSemantics[kVertexSemanticCount] = {
    {"POSITION", 1},     {"NORMAL", 2}, {"TANGENT", 1},  {"BLENDWEIGHT", 1},
    {"BLENDINDICES", 1}, {"COLOR", 2},  {"TEXCOORD", 8},
};

// Sums the index counts of the entries before the match, then adds the index. TEXCOORD 3 gives 8 +
// 3 = 11; TANGENT 1 gives -1, since TANGENT has a single index.
int32_t VertexInputLocation(const char* semanticName, uint32_t semanticIndex) {
    if (!semanticName) return -1;
    int32_t base = 0;
    for (const VertexSemantic& s : kVertexSemantics) {
        // Semantic names match without regard to case.
        if (strcasecmp(s.name, semanticName) == 0) {
            return semanticIndex < s.indexCount ? base + int32_t(semanticIndex) : -1;
        }
        base += int32_t(s.indexCount);
    }
    return -1;
}

}  // namespace gpu
