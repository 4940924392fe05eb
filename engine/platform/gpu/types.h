// GPU layer: result codes, enumerations and the description records of the device interface.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/gpu/format.h"

namespace gpu {

// Names avoid the macros of the X11 headers (None, False, Always), which window code includes.
// Result codes keep the numeric values the engine's render code compares against
// (a failed Present answers DeviceRemoved 0x887A0005 or DeviceReset 0x887A0007).
enum class Result : int32_t {
    Ok = 0,
    NotReady = 1,  // success, but not done yet (a query whose data is not ready)
    NotImplemented = int32_t(0x80004001u),
    Fail = int32_t(0x80004005u),
    OutOfMemory = int32_t(0x8007000Eu),
    InvalidArg = int32_t(0x80070057u),
    InvalidCall = int32_t(0x887A0001u),
    NotFound = int32_t(0x887A0002u),
    MoreData = int32_t(0x887A0003u),
    Unsupported = int32_t(0x887A0004u),
    DeviceRemoved = int32_t(0x887A0005u),
    DeviceHung = int32_t(0x887A0006u),
    DeviceReset = int32_t(0x887A0007u),
    WasStillDrawing = int32_t(0x887A000Au),
};
inline bool Succeeded(Result r) { return int32_t(r) >= 0; }
inline bool Failed(Result r) { return int32_t(r) < 0; }
// The message text of a result, as an error box shows it.
const char* ResultText(Result r);

enum class FeatureLevel : uint32_t {
    Level10_0 = 0xA000,
    Level10_1 = 0xA100,
    Level11_0 = 0xB000,
    Level11_1 = 0xB100,
};

namespace DeviceFlag {
enum : uint32_t {
    SingleThreaded = 0x1,
    Debug = 0x2,  // back-end error reporting (GL debug output) into the log
    BgraSupport = 0x20,
};
}

// Pipeline stages in the engine's numbering.
enum class Stage : uint32_t { Vertex = 0, Pixel = 1, Geometry = 2, Compute = 3 };
constexpr uint32_t kStageCount = 4;
const char* StageName(Stage s);

enum class Usage : uint32_t { Default = 0, Immutable = 1, Dynamic = 2, Staging = 3 };

namespace BindFlag {
enum : uint32_t {
    VertexBuffer = 0x1,
    IndexBuffer = 0x2,
    ConstantBuffer = 0x4,
    ShaderResource = 0x8,
    StreamOutput = 0x10,
    RenderTarget = 0x20,
    DepthStencil = 0x40,
    UnorderedAccess = 0x80,
};
}

namespace CpuAccess {
enum : uint32_t { Write = 0x10000, Read = 0x20000 };
}

namespace ResourceMisc {
enum : uint32_t {
    GenerateMips = 0x1,
    TextureCube = 0x4,
    DrawIndirectArgs = 0x10,
    BufferAllowRawViews = 0x20,
    BufferStructured = 0x40,
    // Set by swap chains on their buffers, whose views may take the sRGB or the
    // linear form of the buffer's format; not taken in descriptions.
    SwapChainBuffer = 0x80000000u,
};
}

enum class MapType : uint32_t { Read = 1, Write = 2, ReadWrite = 3, WriteDiscard = 4, WriteNoOverwrite = 5 };
namespace MapFlag {
enum : uint32_t { DoNotWait = 0x100000 };
}

namespace ClearFlag {
enum : uint32_t { Depth = 0x1, Stencil = 0x2 };
}

enum class ResourceDimension : uint32_t { Unknown = 0, Buffer = 1, Texture2D = 3, Texture3D = 4 };

// Which part of a resource a view sees. One record serves the four view kinds:
//   shader-resource views read mip .. mip + mipCount - 1 (mipCount ~0u = to the last mip);
//   render-target, depth-stencil and unordered-access views use `mip` alone.
//   Array dimensions use firstArraySlice / arraySize; a cube array counts its first
//   2D face in firstArraySlice and its cubes in arraySize; a 3D unordered-access or
//   render-target view counts depth slices there. Buffer views use firstElement /
//   numElements (elements of the view format, of the structure stride, or 32-bit
//   words for raw views).
enum class ViewDimension : uint32_t {
    Unknown = 0,
    Buffer = 1,
    Texture2D = 4,
    Texture2DArray = 5,
    Texture2DMS = 6,
    Texture2DMSArray = 7,
    Texture3D = 8,
    TextureCube = 9,
    TextureCubeArray = 10,
};

namespace ViewFlag {
enum : uint32_t {
    Raw = 0x1,              // buffer views: byte-address view over 32-bit words (format R32_TYPELESS)
    ReadOnlyDepth = 0x100,  // depth-stencil views
    ReadOnlyStencil = 0x200,
};
}

struct ViewDesc {
    Format format = Format::UNKNOWN;
    ViewDimension dimension = ViewDimension::Unknown;
    uint32_t mip = 0;
    uint32_t mipCount = ~0u;
    uint32_t firstArraySlice = 0;
    uint32_t arraySize = ~0u;  // ~0u = to the last slice
    uint32_t firstElement = 0;
    uint32_t numElements = 0;
    uint32_t flags = 0;
};

struct SampleDesc {
    uint32_t count = 1;
    uint32_t quality = 0;
};
// The quality value that asks for the standard sample pattern.
constexpr uint32_t kStandardMultisamplePattern = 0xFFFFFFFFu;

struct BufferDesc {
    uint32_t byteWidth = 0;
    Usage usage = Usage::Default;
    uint32_t bindFlags = 0;
    uint32_t cpuAccessFlags = 0;
    uint32_t miscFlags = 0;
    uint32_t structureByteStride = 0;
};

struct Texture2DDesc {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t mipLevels = 1;  // 0 = the full chain
    uint32_t arraySize = 1;  // cubes count 6 slices each
    Format format = Format::UNKNOWN;
    SampleDesc sampleDesc;
    Usage usage = Usage::Default;
    uint32_t bindFlags = 0;
    uint32_t cpuAccessFlags = 0;
    uint32_t miscFlags = 0;
};

struct Texture3DDesc {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 0;
    uint32_t mipLevels = 1;
    Format format = Format::UNKNOWN;
    Usage usage = Usage::Default;
    uint32_t bindFlags = 0;
    uint32_t cpuAccessFlags = 0;
    uint32_t miscFlags = 0;
};

// What a created texture is, whichever call made it (mipLevels resolved).
struct TextureDesc {
    ResourceDimension dimension = ResourceDimension::Texture2D;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 1;
    uint32_t mipLevels = 1;
    uint32_t arraySize = 1;
    Format format = Format::UNKNOWN;
    SampleDesc sampleDesc;
    Usage usage = Usage::Default;
    uint32_t bindFlags = 0;
    uint32_t cpuAccessFlags = 0;
    uint32_t miscFlags = 0;
};

// Initial data of one subresource (subresource = mip + slice * mipLevels).
struct SubresourceData {
    const void* sysMem = nullptr;
    uint32_t sysMemPitch = 0;       // bytes per row (of blocks for compressed formats)
    uint32_t sysMemSlicePitch = 0;  // bytes per depth slice (3D)
};

struct MappedSubresource {
    void* data = nullptr;
    uint32_t rowPitch = 0;
    uint32_t depthPitch = 0;
};

struct Box {
    uint32_t left = 0, top = 0, front = 0;
    uint32_t right = 0, bottom = 0, back = 0;
};

struct Viewport {
    float topLeftX = 0, topLeftY = 0;
    float width = 0, height = 0;
    float minDepth = 0, maxDepth = 1;
};

struct Rect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

enum class PrimitiveTopology : uint32_t {
    Undefined = 0,
    PointList = 1,
    LineList = 2,
    LineStrip = 3,
    TriangleList = 4,
    TriangleStrip = 5,
    LineListAdj = 10,
    LineStripAdj = 11,
    TriangleListAdj = 12,
    TriangleStripAdj = 13,
};

// ---- State objects ----------------------------------------------------------

enum class Blend : uint32_t {
    Zero = 1,
    One = 2,
    SrcColor = 3,
    InvSrcColor = 4,
    SrcAlpha = 5,
    InvSrcAlpha = 6,
    DestAlpha = 7,
    InvDestAlpha = 8,
    DestColor = 9,
    InvDestColor = 10,
    SrcAlphaSat = 11,
    BlendFactor = 14,
    InvBlendFactor = 15,
    Src1Color = 16,
    InvSrc1Color = 17,
    Src1Alpha = 18,
    InvSrc1Alpha = 19,
};
enum class BlendOp : uint32_t { Add = 1, Subtract = 2, RevSubtract = 3, Min = 4, Max = 5 };
namespace ColorWrite {
enum : uint8_t { Red = 1, Green = 2, Blue = 4, Alpha = 8, All = 15 };
}

struct RenderTargetBlendDesc {
    bool blendEnable = false;
    Blend srcBlend = Blend::One;
    Blend destBlend = Blend::Zero;
    BlendOp blendOp = BlendOp::Add;
    Blend srcBlendAlpha = Blend::One;
    Blend destBlendAlpha = Blend::Zero;
    BlendOp blendOpAlpha = BlendOp::Add;
    uint8_t renderTargetWriteMask = ColorWrite::All;
};
constexpr uint32_t kMaxRenderTargets = 8;
struct BlendDesc {
    bool alphaToCoverageEnable = false;
    bool independentBlendEnable = false;  // false: target 0's entry applies to all eight
    RenderTargetBlendDesc renderTarget[kMaxRenderTargets];
};

enum class Comparison : uint32_t {
    NeverPass = 1,
    Less = 2,
    Equal = 3,
    LessEqual = 4,
    Greater = 5,
    NotEqual = 6,
    GreaterEqual = 7,
    AlwaysPass = 8,
};
enum class StencilOp : uint32_t {
    Keep = 1,
    Zero = 2,
    Replace = 3,
    IncrSat = 4,
    DecrSat = 5,
    Invert = 6,
    Incr = 7,
    Decr = 8,
};
enum class DepthWriteMask : uint32_t { Zero = 0, All = 1 };

struct DepthStencilOpDesc {
    StencilOp stencilFailOp = StencilOp::Keep;
    StencilOp stencilDepthFailOp = StencilOp::Keep;
    StencilOp stencilPassOp = StencilOp::Keep;
    Comparison stencilFunc = Comparison::AlwaysPass;
};
struct DepthStencilDesc {
    bool depthEnable = true;
    DepthWriteMask depthWriteMask = DepthWriteMask::All;
    Comparison depthFunc = Comparison::Less;
    bool stencilEnable = false;
    uint8_t stencilReadMask = 0xFF;
    uint8_t stencilWriteMask = 0xFF;
    DepthStencilOpDesc frontFace;
    DepthStencilOpDesc backFace;
};

enum class FillMode : uint32_t { Wireframe = 2, Solid = 3 };
enum class CullMode : uint32_t { Off = 1, Front = 2, Back = 3 };

struct RasterizerDesc {
    FillMode fillMode = FillMode::Solid;
    CullMode cullMode = CullMode::Back;
    bool frontCounterClockwise = false;  // false: triangles clockwise on screen face the viewer
    int32_t depthBias = 0;
    float depthBiasClamp = 0;
    float slopeScaledDepthBias = 0;
    bool depthClipEnable = true;
    bool scissorEnable = false;
    bool multisampleEnable = false;
    bool antialiasedLineEnable = false;
};

// Filter codes: bit 0 linear mip, bit 2 linear magnification, bit 4 linear
// minification, 0x55 anisotropic; 0x80 added gives the comparison form.
enum class Filter : uint32_t {
    MinMagMipPoint = 0x00,
    MinMagPointMipLinear = 0x01,
    MinPointMagLinearMipPoint = 0x04,
    MinPointMagMipLinear = 0x05,
    MinLinearMagMipPoint = 0x10,
    MinLinearMagPointMipLinear = 0x11,
    MinMagLinearMipPoint = 0x14,
    MinMagMipLinear = 0x15,
    Anisotropic = 0x55,
    ComparisonMinMagMipPoint = 0x80,
    ComparisonMinMagPointMipLinear = 0x81,
    ComparisonMinPointMagLinearMipPoint = 0x84,
    ComparisonMinPointMagMipLinear = 0x85,
    ComparisonMinLinearMagMipPoint = 0x90,
    ComparisonMinLinearMagPointMipLinear = 0x91,
    ComparisonMinMagLinearMipPoint = 0x94,
    ComparisonMinMagMipLinear = 0x95,
    ComparisonAnisotropic = 0xD5,
};
enum class AddressMode : uint32_t { Wrap = 1, Mirror = 2, Clamp = 3, Border = 4, MirrorOnce = 5 };

struct SamplerDesc {
    Filter filter = Filter::MinMagMipLinear;
    AddressMode addressU = AddressMode::Clamp;
    AddressMode addressV = AddressMode::Clamp;
    AddressMode addressW = AddressMode::Clamp;
    float mipLODBias = 0;
    uint32_t maxAnisotropy = 1;
    Comparison comparisonFunc = Comparison::NeverPass;
    float borderColor[4] = {0, 0, 0, 0};
    float minLOD = -3.402823466e+38f;
    float maxLOD = 3.402823466e+38f;
};

// ---- Input layouts ----------------------------------------------------------

enum class InputClassification : uint32_t { PerVertex = 0, PerInstance = 1 };
constexpr uint32_t kAppendAlignedElement = 0xFFFFFFFFu;

struct InputElementDesc {
    const char* semanticName = nullptr;  // one of the vertex semantic table's names
    uint32_t semanticIndex = 0;
    Format format = Format::UNKNOWN;
    uint32_t inputSlot = 0;
    uint32_t alignedByteOffset = 0;
    InputClassification inputSlotClass = InputClassification::PerVertex;
    uint32_t instanceDataStepRate = 0;
};

// The engine's vertex semantic table: name and how many indices the device takes.
struct VertexSemantic {
    const char* name;
    uint32_t indexCount;
};
constexpr uint32_t kVertexSemanticCount = 7;
extern const VertexSemantic kVertexSemantics[kVertexSemanticCount];
// The vertex input location of a semantic and index, or -1 when the table has none.
int32_t VertexInputLocation(const char* semanticName, uint32_t semanticIndex);

// ---- Queries ----------------------------------------------------------------

enum class QueryType : uint32_t { Event = 0 };
struct QueryDesc {
    QueryType type = QueryType::Event;
    uint32_t miscFlags = 0;
};
namespace GetDataFlag {
enum : uint32_t { DoNotFlush = 0x1 };
}

// ---- Adapter, outputs and swap chains ---------------------------------------

namespace AdapterFlag {
enum : uint32_t { Software = 0x2 };
}
struct AdapterDesc {
    char description[128] = {};  // UTF-8
    uint32_t vendorId = 0;
    uint32_t deviceId = 0;
    uint32_t subSysId = 0;
    uint32_t revision = 0;
    uint64_t dedicatedVideoMemory = 0;
    uint64_t dedicatedSystemMemory = 0;
    uint64_t sharedSystemMemory = 0;
    uint32_t flags = 0;
};

// What the device offers beyond its feature level.
struct DeviceOptions {
    bool constantBufferOffsetting = false;
    bool constantBufferPartialUpdate = false;
    bool mapNoOverwriteOnDynamicConstantBuffer = false;
    bool mapNoOverwriteOnDynamicBufferSRV = false;
    bool multithreadedCreation = false;  // objects may be created on any thread
};

// Per-stage slot counts the device offers (see the slot mapping in device.h).
struct SlotLimits {
    uint32_t constantBuffers = 0;        // b slots per stage
    uint32_t shaderResources = 0;        // t slots per stage (textures, typed buffers)
    uint32_t shaderResourceBuffers = 0;  // t slots per stage that may hold structured or raw buffers
    uint32_t samplers = 0;               // s slots per stage
    uint32_t unorderedAccessViews = 0;   // u slots of the pixel and of the compute stage
    uint32_t vertexBuffers = 0;
    uint32_t renderTargets = 0;
    uint32_t viewports = 0;
};

// Format support bits (CheckFormatSupport).
namespace FormatSupport {
enum : uint32_t {
    Buffer = 0x1,
    VertexBuffer = 0x2,
    IndexBuffer = 0x4,
    Texture2D = 0x20,
    Texture3D = 0x40,
    TextureCube = 0x80,
    ShaderLoad = 0x100,
    ShaderSample = 0x200,
    ShaderSampleComparison = 0x400,
    Mip = 0x1000,
    MipAutogen = 0x2000,
    RenderTarget = 0x4000,
    Blendable = 0x8000,
    DepthStencil = 0x10000,
    CpuLockable = 0x20000,
    MultisampleResolve = 0x40000,
    Display = 0x80000,
    MultisampleRenderTarget = 0x200000,
    MultisampleLoad = 0x400000,
    TypedUnorderedAccessView = 0x2000000,
};
}

namespace BufferUsage {
enum : uint32_t { ShaderInput = 0x10, RenderTargetOutput = 0x20 };
}
enum class Scaling : uint32_t { Stretch = 0, Unscaled = 1, AspectRatioStretch = 2 };
enum class SwapEffect : uint32_t { Discard = 0, Sequential = 1, FlipSequential = 3, FlipDiscard = 4 };
enum class AlphaMode : uint32_t { Unspecified = 0, Premultiplied = 1, Straight = 2, Ignore = 3 };

struct SwapChainDesc {
    uint32_t width = 0;
    uint32_t height = 0;
    Format format = Format::R8G8B8A8_UNORM;
    bool stereo = false;
    SampleDesc sampleDesc;
    uint32_t bufferUsage = BufferUsage::RenderTargetOutput;
    uint32_t bufferCount = 2;
    Scaling scaling = Scaling::Stretch;
    SwapEffect swapEffect = SwapEffect::Discard;
    AlphaMode alphaMode = AlphaMode::Ignore;
    uint32_t flags = 0;
};

struct ModeDesc {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t refreshNumerator = 0;
    uint32_t refreshDenominator = 0;
    Format format = Format::UNKNOWN;
};

}  // namespace gpu
