// GFXPlatform: the platform-neutral face of the graphics device: the one
// platform context, capability bits, buffer formats, the GPU frame fence and
// the render-memory statistics.
#pragma once

#include <cstdint>

#include "gameengine/render/gfx/rendermemorystats.h"

class GFXPlatformContext_DX11;
class GFXPlatformBuffer_DX11;
struct GFXDispatch;
struct GFXDrawCall;
struct GFXSubmitContext;

// Element formats of GPU buffers and vertex attributes (K7GFXBuffer's
// mBufferFormat and the attributes' mFormat hold these numbers).
enum GFXPlatformFormat : int32_t {
    eGFXPlatformFormat_None = 0,
    eGFXPlatformFormat_F32 = 1,
    eGFXPlatformFormat_F32x2 = 2,
    eGFXPlatformFormat_F32x3 = 3,
    eGFXPlatformFormat_F32x4 = 4,
    eGFXPlatformFormat_F16x2 = 5,
    eGFXPlatformFormat_F16x4 = 6,
    eGFXPlatformFormat_S32 = 7,
    eGFXPlatformFormat_U32 = 8,
    eGFXPlatformFormat_S32x2 = 9,
    eGFXPlatformFormat_U32x2 = 10,
    eGFXPlatformFormat_S32x3 = 11,
    eGFXPlatformFormat_U32x3 = 12,
    eGFXPlatformFormat_S32x4 = 13,
    eGFXPlatformFormat_U32x4 = 14,
    eGFXPlatformFormat_S16 = 15,
    eGFXPlatformFormat_U16 = 16,
    eGFXPlatformFormat_S16x2 = 17,
    eGFXPlatformFormat_U16x2 = 18,
    eGFXPlatformFormat_S16x4 = 19,
    eGFXPlatformFormat_U16x4 = 20,
    eGFXPlatformFormat_SN16 = 21,
    eGFXPlatformFormat_UN16 = 22,
    eGFXPlatformFormat_SN16x2 = 23,
    eGFXPlatformFormat_UN16x2 = 24,
    eGFXPlatformFormat_SN16x4 = 25,
    eGFXPlatformFormat_UN16x4 = 26,
    eGFXPlatformFormat_S8 = 27,
    eGFXPlatformFormat_U8 = 28,
    eGFXPlatformFormat_S8x2 = 29,
    eGFXPlatformFormat_U8x2 = 30,
    eGFXPlatformFormat_S8x4 = 31,
    eGFXPlatformFormat_U8x4 = 32,
    eGFXPlatformFormat_SN8 = 33,
    eGFXPlatformFormat_UN8 = 34,
    eGFXPlatformFormat_SN8x2 = 35,
    eGFXPlatformFormat_UN8x2 = 36,
    eGFXPlatformFormat_SN8x4 = 37,
    eGFXPlatformFormat_UN8x4 = 38,
    eGFXPlatformFormat_SN11_11_10 = 39,
    eGFXPlatformFormat_SN10_10_10_2 = 40,
    eGFXPlatformFormat_UN10_10_10_2 = 41,
    eGFXPlatformFormat_UN8x4_BGRA = 42,
    eGFXPlatformFormat_Count = 43,
};

// Component types: 1 f32, 2 f16, 3 s32, 4 u32, 5 s16, 6 sn16, 7 u16, 8 un16,
// 9 s8, 10 sn8, 11 u8, 12 un8, 13 packed 11:11:10 sn, 14 packed 10:10:10:2 sn,
// 15 packed 10:10:10:2 un. Width classes: 0 8-bit, 1 16-bit, 2 32-bit, 3 packed.
struct GFXPlatformFormatInfo {
    uint32_t mByteSize;
    uint32_t mComponentType;
    uint32_t mWidthClass;
    uint32_t mComponentCount;
};

// Primitive types of draw calls.
enum GFXPlatformPrimitiveType : int32_t {
    eGFXPlatformPrimitive_None = 0,
    eGFXPlatformPrimitive_Points = 1,
    eGFXPlatformPrimitive_Lines = 2,
    eGFXPlatformPrimitive_LineStrip = 3,
    eGFXPlatformPrimitive_Triangles = 4,
    eGFXPlatformPrimitive_TriangleStrip = 5,
    eGFXPlatformPrimitive_TriangleFan = 6,
    eGFXPlatformPrimitive_LinesAdjacency = 7,
    eGFXPlatformPrimitive_TrianglesAdjacency = 8,
};

// Vertex attribute ids index this table: {semantic name, indices the context allows}.
struct GFXPlatformVertexSemantic {
    const char* mName;
    uint32_t mIndexCount;
};
constexpr uint32_t kGFXPlatformVertexSemanticCount = 7;

// Usage bits of GPU buffers.
enum GFXPlatformBufferUsage : uint32_t {
    eGFXPlatformBuffer_Vertex = 0x1,
    eGFXPlatformBuffer_Index = 0x2,
    eGFXPlatformBuffer_Constant = 0x4,
    eGFXPlatformBuffer_ShaderResource = 0x8,
    eGFXPlatformBuffer_UnorderedAccess = 0x10,
    eGFXPlatformBuffer_Raw = 0x20,
    eGFXPlatformBuffer_IndirectArgs = 0x40,
};

// Access modes: how the CPU writes or reads a buffer.
enum GFXPlatformAccessMode : int32_t {
    eGFXPlatformAccess_Immutable = 0,
    eGFXPlatformAccess_Dynamic = 1,
    eGFXPlatformAccess_DynamicDiscard = 2,  // rewritten whole each time
    eGFXPlatformAccess_DefaultAppend = 3,   // written in ranges not in use
    eGFXPlatformAccess_Default = 4,
    eGFXPlatformAccess_Readback = 5,  // staging, CPU read
    eGFXPlatformAccess_Upload = 6,    // staging, CPU write
};

// What GFXPlatformBuffer_DX11::Create makes.
struct GFXPlatformBufferParams {
    uint32_t mMemoryUsage = 0;  // RenderMemoryUsage; 0 = derive from the usage bits
    int32_t mAccessMode = eGFXPlatformAccess_Immutable;
    int32_t mFormat = eGFXPlatformFormat_None;
    uint32_t mUsage = 0;  // GFXPlatformBufferUsage bits
    uint32_t mStride = 0;
    const void* mpInitialData = nullptr;
    uint32_t mByteSize = 0;
};

// One vertex attribute of a layout.
struct GFXPlatformAttributeParams {
    int32_t mAttribute = 0;  // vertex semantic id
    int32_t mFormat = eGFXPlatformFormat_None;
    int32_t mReserved = 0;  // carried for the mesh subsystem, not read by the device layer
    int32_t mAttributeIndex = 0;
    int32_t mBufferIndex = 0;
    int32_t mBufferOffset = 0;  // bytes
};
static_assert(sizeof(GFXPlatformAttributeParams) == 24);

constexpr uint32_t kGFXPlatformMaxVertexBuffers = 32;
constexpr uint32_t kGFXPlatformMaxAttributes = 32;

// A vertex layout as the effect cache keys shared layouts. A new one has
// every stride 0, every attribute slot unused (attribute -1, format 4, its
// other words 0) and the four counts 0.
struct GFXPlatformVertexLayout {
    GFXPlatformVertexLayout() {
        for (GFXPlatformAttributeParams& a : mAttributes) {
            a.mAttribute = -1;
            a.mFormat = eGFXPlatformFormat_F32x4;
        }
    }

    uint32_t mBufferEntries[kGFXPlatformMaxVertexBuffers] = {};
    GFXPlatformAttributeParams mAttributes[kGFXPlatformMaxAttributes] = {};
    uint32_t mHeaderWord0 = 0;
    uint32_t mHeaderWord1 = 0;
    uint32_t mBufferCount = 0;
    uint32_t mAttributeCount = 0;
};

// The platform-neutral leading members of the platform context; the back end
// (GFXPlatformContext_DX11) follows them with its own.
struct GFXPlatformContext {
    uint32_t mCapabilities = 0;  // bit n answers HasCapability(n)
    uint32_t mGpuMemoryClass = 0;
    uint64_t mDedicatedVideoMemory = 0;
    uint32_t mRenderJobWorkerCount = 0;
    uint32_t mDeviceWord = 0;  // device id << 16 | revision
    char mAdapterName[256] = {};
    RenderMemoryStats mMemoryStats;
    GFXPlatformVertexSemantic mVertexSemantics[kGFXPlatformVertexSemanticCount];
    GFXPlatformFormatInfo mFormats[eGFXPlatformFormat_Count];
    uint32_t mFrameNumber = 0;  // frames ended so far
    bool mbInFrame = false;

    GFXPlatformContext();
};

// Every object the back end makes for the generic layer starts with these.
enum GFXPlatformObjectKind : uint32_t {
    eGFXPlatformObject_Shader = 0,
    eGFXPlatformObject_Program = 1,
    eGFXPlatformObject_Buffer = 2,
    eGFXPlatformObject_VertexState = 3,
};
struct GFXPlatformObject {
    uint32_t mKind;
    RenderMemoryRecord mMemory;
    explicit GFXPlatformObject(uint32_t kind) : mKind(kind) {}
};

class GFXPlatform {
public:
    // Capability bits (set by the back end; callers decide with them).
    enum : uint32_t {
        eCap_RenderJobWorkers = 0,
        eCap_ConstantBufferRanges = 1,  // offsetting, partial updates, no-overwrite maps of constant buffers
        eCap_NoConstantBufferRanges = 2,
        eCap_AnyThreadBuffers = 15,  // GPU buffers may be made on any thread
    };

    static bool Initialize();
    static void Shutdown();
    static void BeginFrame();
    static void EndFrame();
    // Specified with no engine user named.
    static bool IsInFrame();

    static GFXPlatformContext_DX11* GetContext();
    static GFXPlatformContext_DX11* GetContextForScript();
    static bool HasCapability(uint32_t bit);
    static const GFXPlatformFormatInfo& GetFormatByteSize(int32_t format);
    static uint64_t GetVertexLayoutKey(uint64_t seed, const GFXPlatformVertexLayout& layout);

    // Frame fence (device thread): frame N is complete once the GPU finished
    // what was issued before the (N + 1)-th EndFrame.
    static uint32_t GetFrameNumber();
    static uint32_t GetCompletedFrame(bool flush);
    static bool IsFrameComplete(uint32_t frame, bool flush);
    static void WaitForFrame(uint32_t frame);

    static bool ReadBuffer(void* destination, uint32_t size, GFXPlatformBuffer_DX11* buffer);

    // A recorded draw through the effect cache's program and input binding,
    // the parameter binder and the device (renderviewexecute.cpp). 0 when
    // submitted; 1 no program, 2 no vertex state, 3 no effect pass, 4 not
    // ready, 5 no platform program, 6 no platform vertex state
    // (K7EffectCache::GetStatusName).
    static int32_t SubmitDraw(const GFXDrawCall& draw, GFXSubmitContext& ctx);
    static bool SubmitDispatch(const GFXDispatch& dispatch, GFXSubmitContext& ctx);
    // The context's statistics, or an all-zero block without a context.
    static RenderMemoryStats& GetMemoryStats();
    static uint32_t GetPlatformObjectMemorySize(const GFXPlatformObject* object);
};

// The format table (size, component type, width class, count) of a format;
// the all-zero entry for values outside it.
const GFXPlatformFormatInfo& GetGFXPlatformFormatInfo(int32_t format);
extern const GFXPlatformVertexSemantic kGFXPlatformVertexSemantics[kGFXPlatformVertexSemanticCount];

// Index count of a draw of `count` primitives of `type`; 0 for unknown types.
uint32_t GetPrimitiveIndexCount(uint32_t type, int32_t count);
