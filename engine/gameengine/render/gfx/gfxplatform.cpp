// GFXPlatform: the platform context's neutral part, the format and semantic
// tables, vertex-layout keys and the frame queries.
#include "gameengine/render/gfx/gfxplatform.h"

#include <cstring>

#include "gameengine/core/jobs/jobscheduler.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/render/gfx/dx11/gfxplatformcontext_dx11.h"

namespace {

// Answers format, primitive and vertex-layout questions from fixed tables and arithmetic, and
// passes device, frame and buffer-read calls on to the single DX11 context. Calls that need the
// context fetch it anew each time; without one the queries give a neutral answer: false, 0, an
// empty statistics block, or true for a completed frame. Initialize makes the context, BeginFrame
// and EndFrame bracket a frame, and the fence queries measure frame numbers against the context's
// mFrameNumber.
const GFXPlatformFormatInfo kFormats[eGFXPlatformFormat_Count] = {
    {0, 0, 0, 0},  {4, 1, 2, 1},  {8, 1, 2, 2},  {12, 1, 2, 3}, {16, 1, 2, 4}, {4, 2, 1, 2},  {8, 2, 1, 4},
    {4, 3, 2, 1},  {4, 4, 2, 1},  {8, 3, 2, 2},  {8, 4, 2, 2},  {12, 3, 2, 3}, {12, 4, 2, 3}, {16, 3, 2, 4},
    {16, 4, 2, 4}, {2, 5, 1, 1},  {2, 7, 1, 1},  {4, 5, 1, 2},  {4, 7, 1, 2},  {8, 5, 1, 4},  {8, 7, 1, 4},
    {2, 6, 1, 1},  {2, 8, 1, 1},  {4, 6, 1, 2},  {4, 8, 1, 2},  {8, 6, 1, 4},  {8, 8, 1, 4},  {1, 9, 0, 1},
    {1, 11, 0, 1}, {2, 9, 0, 2},  {2, 11, 0, 2}, {4, 9, 0, 4},  {4, 11, 0, 4}, {1, 10, 0, 1}, {1, 12, 0, 1},
    {2, 10, 0, 2}, {2, 12, 0, 2}, {4, 10, 0, 4}, {4, 12, 0, 4}, {4, 13, 3, 3}, {4, 14, 3, 4}, {4, 15, 3, 4},
    {4, 12, 3, 4},
};

// Handed out by reference for numbers outside the table. Its zeros equal entry 0, so an unknown
// format and eGFXPlatformFormat_None look alike to a caller.
const GFXPlatformFormatInfo kNoFormat = {0, 0, 0, 0};

// Stands in for the statistics while no context exists.
RenderMemoryStats& ZeroStats() {
    static RenderMemoryStats stats;
    return stats;
}

}  // namespace

const GFXPlatformVertexSemantic kGFXPlatformVertexSemantics[kGFXPlatformVertexSemanticCount] = {
    {"POSITION", 1},     {"NORMAL", 2}, {"TANGENT", 1},  {"BLENDWEIGHT", 1},
    {"BLENDINDICES", 1}, {"COLOR", 2},  {"TEXCOORD", 8},
};

const GFXPlatformFormatInfo& GetGFXPlatformFormatInfo(int32_t format) {
    // The format is signed, so both ends are checked before it indexes: 42 gives {4, 12, 3, 4},
    // while -1 and 43 give the zero entry.
    return format >= 0 && format < eGFXPlatformFormat_Count ? kFormats[format] : kNoFormat;
}

uint32_t GetPrimitiveIndexCount(uint32_t type, int32_t count) {
    const uint32_t n = uint32_t(count);
    switch (type) {
        case eGFXPlatformPrimitive_Points:
            return n;
        case eGFXPlatformPrimitive_Lines:
            return 2 * n;
        case eGFXPlatformPrimitive_LineStrip:
            return n + 1;
        case eGFXPlatformPrimitive_Triangles:
            return 3 * n;
        case eGFXPlatformPrimitive_TriangleStrip:
        case eGFXPlatformPrimitive_TriangleFan:
            // The first triangle takes three indices and each further one adds one: 10 triangles
            // need 12 here, against 30 as a plain triangle list.
            return n + 2;
        case eGFXPlatformPrimitive_LinesAdjacency:
            return 4 * n;
        case eGFXPlatformPrimitive_TrianglesAdjacency:
            return 6 * n;
        default:
            return 0;
    }
}

GFXPlatformContext::GFXPlatformContext() {
    std::memcpy(mVertexSemantics, kGFXPlatformVertexSemantics, sizeof mVertexSemantics);
    std::memcpy(mFormats, kFormats, sizeof mFormats);
}

bool GFXPlatform::Initialize() {
    // Creation has to come first: HasCapability answers false without a context, and the worker
    // count below is read through GetContext unchecked.
    if (!GFXPlatformContext_DX11::CreateContext()) return false;
    if (HasCapability(eCap_RenderJobWorkers))
        JobScheduler::SetRenderJobWorkerLimit(int32_t(GetContext()->mRenderJobWorkerCount));
    return true;
}

void GFXPlatform::Shutdown() {
    if (GetContext()) GFXPlatformContext_DX11::DestroyContext();
}

void GFXPlatform::BeginFrame() {
    GFXPlatformContext_DX11* c = GetContext();
    if (!c) return;
    c->mbInFrame = true;
    c->BeginFrame();
}

void GFXPlatform::EndFrame() {
    GFXPlatformContext_DX11* c = GetContext();
    if (!c) return;
    c->mbInFrame = false;
    c->EndFrame();
}

bool GFXPlatform::IsInFrame() {
    GFXPlatformContext_DX11* c = GetContext();
    return c && c->mbInFrame;
}

GFXPlatformContext_DX11* GFXPlatform::GetContext() { return GFXPlatformContext_DX11::GetInstance(); }
GFXPlatformContext_DX11* GFXPlatform::GetContextForScript() { return GetContext(); }

bool GFXPlatform::HasCapability(uint32_t bit) {
    GFXPlatformContext_DX11* c = GetContext();
    // The range test precedes the shift because shifting a 32-bit value by 32 or more is
    // undefined.
    return c && bit < 32 && (c->mCapabilities >> bit) & 1u;
}

const GFXPlatformFormatInfo& GFXPlatform::GetFormatByteSize(int32_t format) {
    return GetGFXPlatformFormatInfo(format);
}

uint64_t GFXPlatform::GetVertexLayoutKey(uint64_t seed, const GFXPlatformVertexLayout& layout) {
    // Counts beyond the arrays would read past them; the key covers the entries that exist.
    const uint32_t buffers = layout.mBufferCount < kGFXPlatformMaxVertexBuffers
                                 ? layout.mBufferCount
                                 : kGFXPlatformMaxVertexBuffers;
    const uint32_t attributes = layout.mAttributeCount < kGFXPlatformMaxAttributes
                                    ? layout.mAttributeCount
                                    : kGFXPlatformMaxAttributes;
    // Each result seeds the next call, so the key depends on the order of these steps as well as
    // on the seed; reordering them changes every key.
    uint64_t key = ComputeCRC64(seed, &layout.mHeaderWord0, 4);
    key = ComputeCRC64(key, &layout.mAttributeCount, 4);
    key = ComputeCRC64(key, &layout.mBufferCount, 4);
    key = ComputeCRC64(key, &layout.mHeaderWord1, 4);
    // Only entries in use are hashed, so leftovers in later slots cannot give equal layouts
    // different keys: 2 buffers and 3 attributes add 8 and 72 bytes.
    key = ComputeCRC64(key, layout.mBufferEntries, buffers * 4);
    return ComputeCRC64(key, layout.mAttributes, attributes * uint32_t(sizeof(GFXPlatformAttributeParams)));
}

uint32_t GFXPlatform::GetFrameNumber() {
    GFXPlatformContext_DX11* c = GetContext();
    return c ? c->mFrameNumber : 0;
}

uint32_t GFXPlatform::GetCompletedFrame(bool flush) {
    GFXPlatformContext_DX11* c = GetContext();
    if (!c) return 0;
    c->PollFrameFences(GFXPlatformContext_DX11::eFence_Poll, flush);
    return c->GetLastCompletedFrame();
}

bool GFXPlatform::IsFrameComplete(uint32_t frame, bool flush) {
    GFXPlatformContext_DX11* c = GetContext();
    // Frames are numbered from 0 and mFrameNumber counts those ended. With 10 ended, frame 9 is
    // polled, while frame 10 has no fence yet and counts as complete.
    if (!c || frame >= c->mFrameNumber) return true;
    c->PollFrameFences(GFXPlatformContext_DX11::eFence_Poll, flush);
    return c->HasCompletedFrame(frame);
}

void GFXPlatform::WaitForFrame(uint32_t frame) {
    GFXPlatformContext_DX11* c = GetContext();
    // Leaving here for a frame that has not ended keeps the loop below from waiting on a fence
    // that was not issued.
    if (!c || frame >= c->mFrameNumber) return;
    for (uint32_t attempt = 0;; ++attempt) {
        c->PollFrameFences(GFXPlatformContext_DX11::eFence_Poll, true);
        if (c->HasCompletedFrame(frame)) return;
        GFXPlatformContext_DX11::FenceBackOff(attempt);
    }
}

bool GFXPlatform::ReadBuffer(void* destination, uint32_t size, GFXPlatformBuffer_DX11* buffer) {
    GFXPlatformContext_DX11* c = GetContext();
    if (!c || !buffer) return false;
    GFXPlatformBufferRead read;
    read.mpDestination = destination;
    // A request larger than the buffer is cut: 256 bytes asked of a 64-byte buffer reads 64.
    read.mSize = size < buffer->mByteSize ? size : buffer->mByteSize;
    return c->ReadBuffer(buffer, read);
}

RenderMemoryStats& GFXPlatform::GetMemoryStats() {
    GFXPlatformContext_DX11* c = GetContext();
    // The reference is to the context's live block, so it must not be kept past Shutdown.
    return c ? c->mMemoryStats : ZeroStats();
}

uint32_t GFXPlatform::GetPlatformObjectMemorySize(const GFXPlatformObject* object) {
    return object ? object->mMemory.mSize : 0;
}
