// Shaders, programs, vertex states, state objects, constant data, samplers,
// draws and render-target stacks: streams accepted and refused, triangles read
// back from the GL device, and the calls the null device records.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "gameengine/render/gfx/dx11/gfxplatformcontext_dx11.h"
#include "gameengine/render/gfx/k7texture.h"
#include "platform/gpu/nulldevice.h"
#include "render/rendertest.h"

namespace dx11pipeline_test {

using namespace rendertest;

// It declares no parameters, so the tests can pair this one shader with whatever entry table they
// need: the entries travel in the stream beside the code, not inside it.
const char kPlainPixel[] = R"(
layout(location = 0) out vec4 outColor;
void main() { outColor = vec4(1.0); }
)";

// Taking the log empties it. A bare CallLog() therefore drops what the set-up recorded, and the
// next one returns just the calls made in between; without the bare call, the counts below would
// take in object creation and earlier binds as well.
std::string CallLog() { return gpu::NullDevice::From(GFXPlatformContext_DX11::GetDevice())->TakeCallLog(); }

// The search resumes one character after a hit, so overlapping hits count too: "aa" is found twice
// in "aaa". Callers spell out a name with its first arguments to tell calls apart, as "Draw 3 0"
// does not match "DrawIndexed 3 0 0".
int Occurrences(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// These tests judge by returned objects, cache counters and the recorded calls. Pixels are left to
// PipelineGl below.
class PipelineNull : public BackendTest {
protected:
    PipelineNull() : BackendTest(Device::Null) {}
    // Passes the bytes on exactly as given, so a test can hand over a damaged stream and look at
    // the null that comes back. The parameters only point into `stream`, which has to live until
    // CreateShader returns; a temporary argument does. Shaders that were made go on the fixture's
    // list, a refused one does not.
    GFXPlatformShader_DX11* Create(int32_t stage, const std::string& stream) {
        GFXPlatformShaderParams p;
        p.mStage = stage;
        p.mpData = stream.data();
        p.mSize = uint32_t(stream.size());
        GFXPlatformShader_DX11* s = GFXPlatformContext_DX11::CreateShader(p);
        if (s) mShaders.push_back(s);
        return s;
    }
};

// One table drives both outcomes. The accepted rows sit on the limits and the refused ones just
// past them, so moving a limit by one in either direction breaks a row.
TEST_F(PipelineNull, ShaderStreamsAcceptedAndRefused) {
    const std::string code = GlslBlob(1, kPlainPixel);
    struct Case {
        const char* what;
        std::string stream;
        bool accepted;
    };
    // Accepted ids run up to 149 and 150 is refused, which makes 150 possible ids; 151 entries is
    // one more than a table could need.
    std::vector<StreamEntry> many(151, StreamEntry{31, 0, kGFXNoSlot});
    // The stream the cut cases are taken from. Six bytes end inside the header, twelve end inside
    // the single entry, and dropping the last byte leaves less code than the stream announces.
    const std::string whole = ShaderStream(1, {{0, 4, 0}}, code);
    // An entry reads: id, size in units, slot A, slot B, slot kind. The rows pin the ranges: 1 to
    // 16384 units for a parameter buffer, slots 0 to 127 for kind 0 and 0 to 7 for kind 1, and no
    // kind 2. The size of 0 is refused for id 3 but fine for ids 30 and up, which are textures
    // here.
    const Case kCases[] = {
        {"no entries", ShaderStream(1, {}, code), true},
        {"buffers, textures, an unordered-access slot",
         ShaderStream(1, {{0, 16384, 13}, {29, 1, 0}, {30, 0, 127, 15}, {149, 0, 7, kGFXNoSlot, 1}}, code),
         true},
        {"no slot at all", ShaderStream(1, {{40, 0, kGFXNoSlot, kGFXNoSlot, 1}}, code), true},
        {"151 entries", ShaderStream(1, many, code), false},
        {"an id of 150", ShaderStream(1, {{150, 0, 0}}, code), false},
        {"a parameter buffer of 0 units", ShaderStream(1, {{3, 0, 0}}, code), false},
        {"a parameter buffer of 16385 units", ShaderStream(1, {{3, 16385, 0}}, code), false},
        {"shader-resource slot 128", ShaderStream(1, {{30, 0, 128}}, code), false},
        {"unordered-access slot 8", ShaderStream(1, {{30, 0, 8, kGFXNoSlot, 1}}, code), false},
        {"slot kind 2", ShaderStream(1, {{30, 0, 1, kGFXNoSlot, 2}}, code), false},
        {"a cut header", whole.substr(0, 6), false},
        {"a cut entry", whole.substr(0, 12), false},
        {"code past the end", whole.substr(0, whole.size() - 1), false},
        {"a vertex stream without its mask", ShaderStream(1, {}, "").substr(0, 8) + "\x01\x02", false},
    };
    for (const Case& c : kCases) {
        // Cleared for each row, so that the count below belongs to this stream and not to the
        // refusals before it.
        mLog.Clear();
        // The stage comes from the wording of the row: a name containing "vertex" is created as
        // stage 0, the rest as stage 1. Renaming a row can therefore change what it tests.
        const int32_t stage = std::string(c.what).find("vertex") != std::string::npos ? 0 : 1;
        GFXPlatformShader_DX11* s = Create(stage, c.stream);
        EXPECT_EQ(s != nullptr, c.accepted) << c.what;
        // A refusal has to leave exactly one line naming CreateShader, and an accepted stream
        // none.
        EXPECT_EQ(mLog.Count("CreateShader"), c.accepted ? 0 : 1) << c.what;
        if (s) {
            EXPECT_NE(s->mpShader, nullptr) << c.what;
        }
    }
    // Accepted entries are kept by id; the others stay empty.
    GFXPlatformShader_DX11* s =
        Create(1, ShaderStream(1, {{30, 0, 127, 15}, {149, 0, 7, kGFXNoSlot, 1}}, code));
    // Stops here on null, since the lines below read through the pointer.
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->mEntries[30].mSlotA, 127);
    EXPECT_EQ(s->mEntries[30].mSlotB, 15);
    EXPECT_EQ(s->mEntries[149].mSlotC, 1);
    // Id 31 was not in the stream. Its slot must read kGFXNoSlot and not 0, because 0 is a real
    // slot.
    EXPECT_EQ(s->mEntries[31].mSlotA, kGFXNoSlot);
    // The device refusing the code leaves a shader without its interface.
    GFXPlatformShader_DX11* bad = Create(1, ShaderStream(1, {}, "not a blob"));
    // Unlike a malformed stream, code the device turns down still yields an object. Callers have
    // to look at mpShader as well as at the returned pointer.
    ASSERT_NE(bad, nullptr);
    EXPECT_EQ(bad->mpShader, nullptr);
    EXPECT_EQ(bad->mMemory.mUsage, uint32_t(eRenderMemory_EffectProgram));
    // The ten characters of "not a blob" are accounted as 16 bytes, even though no device shader
    // came of them.
    EXPECT_EQ(bad->mMemory.mSize, 16u);
    // The vertex stage reads its input mask.
    GFXPlatformShader_DX11* vs = Create(0, ShaderStream(0, {}, GlslBlob(0, "void main() {}"), 0x8041));
    ASSERT_NE(vs, nullptr);
    // 0x8041 has bits 0, 6 and 15 set, so a mask cut to its low byte would come back as 0x41 and
    // fail.
    EXPECT_EQ(vs->mVertexInputMask, 0x8041u);
}

// The mask 0x43 given to the vertex shader has bits 0, 1 and 6 set, the same numbers the
// attributes below use for POSITION0, NORMAL0 and TEXCOORD0. Number 3 is not among them, which is
// why that attribute is left out of the state.
TEST_F(PipelineNull, VertexStatesBindTheirBuffersAndSwitch) {
    GFXPlatformShader_DX11* vs = MakeShader(0, {}, R"(
layout(location = QV_IN_POSITION(0)) in vec2 pos;
layout(location = QV_IN_NORMAL(0)) in vec3 normal;
layout(location = QV_IN_TEXCOORD(0)) in vec2 uv;
void main() { gl_Position = vec4(pos + uv + normal.xy, 0.0, 1.0); }
)",
                                            0x43);
    GFXPlatformProgram_DX11* program = MakeProgram(vs, MakeShader(1, {}, kPlainPixel));
    const float data[24] = {};
    GFXPlatformBuffer_DX11* a = MakeBuffer(eGFXPlatformBuffer_Vertex, 0, 0, 8, data, sizeof data);
    GFXPlatformBuffer_DX11* b = MakeBuffer(eGFXPlatformBuffer_Vertex, 0, 0, 12, data, sizeof data);
    GFXPlatformBuffer_DX11* c = MakeBuffer(eGFXPlatformBuffer_Vertex, 0, 0, 8, data, sizeof data);
    GFXPlatformVertexStateParams p;
    p.mpVertexShader = vs;
    p.mBufferCount = 3;
    // Each entry is buffer, byte offset, stride. The three differ in stride or offset, so that a
    // mixed-up slot shows in the checks below.
    p.mVertexBuffers[0] = {a, 0, 8};
    p.mVertexBuffers[1] = {b, 0, 12};
    p.mVertexBuffers[2] = {c, 4, 8};
    p.mAttributeCount = 4;
    // The order of this list decides the slots, not the order of the buffers. Buffer 2 is used
    // first and becomes slot 0, buffer 0 becomes slot 1 and buffer 1 slot 2.
    p.mAttributes[0] = {6, eGFXPlatformFormat_F32x2, 0, 0, 2, 0};  // TEXCOORD0 from buffer 2
    p.mAttributes[1] = {0, eGFXPlatformFormat_F32x2, 0, 0, 0, 0};  // POSITION0
    p.mAttributes[2] = {1, eGFXPlatformFormat_F32x3, 0, 0, 1, 0};  // NORMAL0
    p.mAttributes[3] = {3, eGFXPlatformFormat_F32, 0, 0, 0, 0};    // BLENDWEIGHT0: not read, skipped
    GFXPlatformVertexState_DX11* three = GFXPlatformContext_DX11::CreateVertexState(p);
    ASSERT_NE(three, nullptr);
    // Made by a direct call and not by a fixture helper, so the test itself puts the state on the
    // fixture's list.
    mVertexStates.push_back(three);
    // Slots follow the first use of each buffer.
    ASSERT_EQ(three->mSlotCount, 3u);
    EXPECT_EQ(three->mSlots[0].mpBuffer, c->mpBuffer);
    EXPECT_EQ(three->mSlots[0].mOffset, 4u);
    EXPECT_EQ(three->mSlots[1].mpBuffer, a->mpBuffer);
    EXPECT_EQ(three->mSlots[2].mStride, 12u);

    // An attribute reading a buffer the state does not have makes no state.
    GFXPlatformVertexStateParams bad = p;
    // Attribute 1 is POSITION0, which the shader reads, so it cannot be passed over like the
    // BLENDWEIGHT0 one. The log line names both numbers: buffer 5, of 3.
    bad.mAttributes[1].mBufferIndex = 5;
    mLog.Clear();
    EXPECT_EQ(GFXPlatformContext_DX11::CreateVertexState(bad), nullptr);
    EXPECT_EQ(mLog.Count("reads buffer 5 of 3"), 1);

    GFXPlatformShader_DX11* vs1 = PositionShader();
    GFXPlatformProgram_DX11* program1 = MakeProgram(vs1, MakeShader(1, {}, kPlainPixel));
    GFXPlatformVertexState_DX11* one = MakePositionState(vs1, a);
    CallLog();
    Context()->SetProgram(program);
    Context()->Draw(TriangleDraw(three, 3));
    Context()->SetProgram(program1);
    Context()->Draw(TriangleDraw(one, 3));
    const std::string log = CallLog();
    // The first draw binds slots 0 to 2 in one call. The second state uses slot 0 alone, so the
    // context binds that one and sets the two slots from 1 on to null; without that, buffers of
    // the earlier state would stay bound behind the new one.
    EXPECT_EQ(Occurrences(log, "SetVertexBuffers 0 3 ["), 1) << log;
    EXPECT_EQ(Occurrences(log, "SetVertexBuffers 1 2 [null"), 1) << log;
    EXPECT_EQ(Occurrences(log, "SetVertexBuffers 0 1 ["), 1) << log;
    EXPECT_EQ(Occurrences(log, "Draw 3 0"), 2) << log;
}

// The context picks one of four device calls from two facts: whether the vertex state has an index
// buffer, and whether the instance count is above 1. Counts of 0 and 1 both give the plain call.
TEST_F(PipelineNull, DrawCallsByIndexAndInstanceCount) {
    GFXPlatformProgram_DX11* program = SolidColorProgram();
    const float positions[6] = {};
    const uint16_t indices[3] = {0, 1, 2};
    GFXPlatformBuffer_DX11* vb = MakeBuffer(eGFXPlatformBuffer_Vertex, 0, 0, 8, positions, sizeof positions);
    GFXPlatformBuffer_DX11* ib =
        MakeBuffer(eGFXPlatformBuffer_Index, 0, eGFXPlatformFormat_U16, 2, indices, 6);
    GFXPlatformVertexState_DX11* plain = MakePositionState(PositionShader(), vb);
    GFXPlatformVertexState_DX11* indexed = MakePositionState(PositionShader(), vb, ib);
    Context()->SetProgram(program);
    struct Case {
        GFXPlatformVertexState_DX11* state;
        int32_t type;
        uint32_t instances;
        const char* call;
    };
    // A null `call` marks primitive types that must not reach the device as a draw. The last row
    // looks at the topology instead of the draw, because an adjacency list takes the same draw
    // call as any other.
    const Case kCases[] = {
        {plain, eGFXPlatformPrimitive_Triangles, 1, "Draw 3 0"},
        {plain, eGFXPlatformPrimitive_Triangles, 0, "Draw 3 0"},
        {plain, eGFXPlatformPrimitive_Triangles, 2, "DrawInstanced 3 2 0 0"},
        {indexed, eGFXPlatformPrimitive_Triangles, 1, "DrawIndexed 3 0 0"},
        {indexed, eGFXPlatformPrimitive_Triangles, 5, "DrawIndexedInstanced 3 5 0 0 0"},
        {plain, eGFXPlatformPrimitive_TriangleFan, 1, nullptr},
        {plain, eGFXPlatformPrimitive_LinesAdjacency, 1, nullptr},
        {plain, eGFXPlatformPrimitive_None, 1, nullptr},
        {plain, eGFXPlatformPrimitive_TrianglesAdjacency, 1, "SetPrimitiveTopology 12"},
    };
    for (const Case& c : kCases) {
        CallLog();
        GFXPlatformDraw d = TriangleDraw(c.state, 3);
        d.mPrimitiveType = c.type;
        // The stencil reference is the row's index plus 1, so it runs from 1 to 9 and differs from
        // the row before. With equal states the context would filter the second one out and the
        // count of SetDepthStencilState would be 0.
        d.mInstanceCount = c.instances;
        // A state of its own per case, so each draw applies one.
        K7RenderStateBlock::SetField(d.mRenderState, eRenderState_StencilRef, uint32_t(&c - kCases) + 1);
        Context()->Draw(d);
        const std::string log = CallLog();
        // This holds for the refused primitive types too: the render state is applied even when no
        // draw follows.
        EXPECT_EQ(Occurrences(log, "SetDepthStencilState"), 1) << "type " << c.type << "\n" << log;
        if (c.call)
            EXPECT_NE(log.find(c.call), std::string::npos) << "type " << c.type << "\n" << log;
        else
            EXPECT_EQ(log.find("Draw"), std::string::npos) << "type " << c.type << "\n" << log;
    }
}

// The stencil reference is an argument of SetDepthStencilState and not part of the device object.
// Two blocks that differ in nothing else can thus share one cached entry, while each still has to
// be set with its own value.
TEST_F(PipelineNull, StencilReferencesShareOneStateEntry) {
    K7RenderStateBlock a = PlainState();
    K7RenderStateBlock::SetField(a, eRenderState_StencilEnable, 1);
    K7RenderStateBlock::SetField(a, eRenderState_StencilRef, 3);
    K7RenderStateBlock b = a;
    K7RenderStateBlock::SetField(b, eRenderState_StencilRef, 200);
    const GFXScissorRect scissor{0, 0, 8, 8};
    CallLog();
    Context()->ApplyRenderState(a, scissor);
    Context()->ApplyRenderState(a, scissor);  // filtered
    Context()->ApplyRenderState(b, scissor);
    // Three applies, two different blocks, one entry.
    EXPECT_EQ(Context()->GetRenderStateCacheSize(), 1u);
    const std::string log = CallLog();
    // The rectangle is the same in all three applies and goes to the device once; a and b each set
    // the depth-stencil state, and the repeated a sets nothing.
    EXPECT_EQ(Occurrences(log, "SetScissorRects"), 1) << log;
    EXPECT_EQ(Occurrences(log, "SetDepthStencilState"), 2) << log;
    // The reference ends its log line, so the newline keeps " 3" from matching a longer number.
    EXPECT_NE(log.find(" 3\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" 200\n"), std::string::npos) << log;
    EXPECT_EQ(Occurrences(log, "CreateDepthStencilState"), 1) << log;
    // Sorted by the words' sum: a state of a smaller sum goes first.
    Context()->ApplyRenderState(K7RenderStateBlock{}, scissor);
    Context()->ApplyRenderState(K7RenderStateBlock::sDefault, scissor);
    // The zeroed block and sDefault are two different states, each adding an entry to the one that
    // a and b share.
    EXPECT_EQ(Context()->GetRenderStateCacheSize(), 3u);
}

// Reads the key field by field. The low two hex digits are the U and V address modes (0 clamp, 1
// wrap, 2 border) and bit 8 chooses linear over point filtering. So 0x020 is clamp in U, border in
// V and point filtered.
TEST_F(PipelineNull, SamplerKeys) {
    struct Case {
        uint32_t key;
        gpu::Filter filter;
        gpu::AddressMode u, v;
        float bias, border;
        gpu::Comparison compare;
        uint32_t anisotropy;
    };
    // The number 2 in the bits from 14 up comes out as a mip bias of -0.5, and bit 9 turns the
    // border colour from 0 to 1. Both are tested in one key to show that the fields do not disturb
    // each other.
    const uint32_t kBiasTwo = 2u << 14, kWhite = 1u << 9;
    const Case kCases[] = {
        {0x111, gpu::Filter::MinMagMipLinear, gpu::AddressMode::Wrap, gpu::AddressMode::Wrap, 0, 0,
         gpu::Comparison::NeverPass, 1},
        {0x020, gpu::Filter::MinMagMipPoint, gpu::AddressMode::Clamp, gpu::AddressMode::Border, 0, 0,
         gpu::Comparison::NeverPass, 1},
        {0x100 | kBiasTwo | kWhite, gpu::Filter::MinMagMipLinear, gpu::AddressMode::Clamp,
         gpu::AddressMode::Clamp, -0.5f, 1, gpu::Comparison::NeverPass, 1},
        {0x111 | 1u << 29, gpu::Filter::Anisotropic, gpu::AddressMode::Wrap, gpu::AddressMode::Wrap, 0, 0,
         gpu::Comparison::NeverPass, 16},
        {0x111 | 2u << 29, gpu::Filter::MinMagMipLinear, gpu::AddressMode::Wrap, gpu::AddressMode::Wrap, 0, 0,
         gpu::Comparison::NeverPass, 1},
        {0x111 | 1u << 29 | 1u << 28, gpu::Filter::ComparisonMinMagMipLinear, gpu::AddressMode::Wrap,
         gpu::AddressMode::Wrap, 0, 0, gpu::Comparison::Less, 1},
        {0x011 | 1u << 28, gpu::Filter::ComparisonMinMagMipPoint, gpu::AddressMode::Wrap,
         gpu::AddressMode::Wrap, 0, 0, gpu::Comparison::Less, 1},
    };
    // Bit 28 asks for comparison and outranks anisotropy: with bits 28 and 29 both set the filter
    // is the linear comparison one and the anisotropy stays 1. A 1 in the bits from 29 up gives
    // 16-fold anisotropy, a 2 there gives plain linear filtering.
    for (const Case& c : kCases) {
        gpu::SamplerState* s = Context()->GetSamplerState(c.key);
        ASSERT_NE(s, nullptr) << std::hex << c.key;
        const gpu::SamplerDesc& d = s->GetDesc();
        EXPECT_EQ(d.filter, c.filter) << std::hex << c.key;
        EXPECT_EQ(d.addressU, c.u) << std::hex << c.key;
        EXPECT_EQ(d.addressV, c.v) << std::hex << c.key;
        EXPECT_EQ(d.addressW, gpu::AddressMode::Clamp);
        EXPECT_EQ(d.mipLODBias, c.bias) << std::hex << c.key;
        EXPECT_EQ(d.borderColor[0], c.border) << std::hex << c.key;
        EXPECT_EQ(d.comparisonFunc, c.compare) << std::hex << c.key;
        EXPECT_EQ(d.maxAnisotropy, c.anisotropy) << std::hex << c.key;
        // A second request for a key must return the same object, so pointers can be compared to
        // filter binds.
        EXPECT_EQ(Context()->GetSamplerState(c.key), s);
    }
    EXPECT_EQ(Context()->GetSamplerCacheSize(), 7u);

    // A binding adds the parameter's anisotropy and the depth texture's comparison.
    GFXPlatformContext_DX11::SetParameterAnisotropyQuery(
        [](uint32_t parameter) { return parameter == 31 ? 1u : 0u; });
    GFXPlatformShader_DX11* ps = MakeShader(1, {{30, 0, 0, 0}, {31, 0, 1, 1}}, kPlainPixel);
    Context()->SetProgram(MakeProgram(PositionShader(), ps));
    K7Texture depth, color;
    ASSERT_TRUE(depth.CreateRenderTarget(8, 8, eSurface_DepthPCF24, false));
    ASSERT_TRUE(color.CreateRenderTarget(8, 8, eSurface_RGBA8, false));
    CallLog();
    // Both bindings ask for key 0x100. The depth texture turns it into 0x100 with bit 28, and
    // parameter 31, for which the query answers 1, into 0x100 with bit 29.
    Context()->SetShaderResources(30, &depth, K7SamplerStateBlock{0x100}, ResourceViewDesc{});
    Context()->SetShaderResources(31, &color, K7SamplerStateBlock{0x100}, ResourceViewDesc{});
    const std::string log = CallLog();
    EXPECT_NE(log.find("SetSamplers pixel 0 1"), std::string::npos) << log;
    EXPECT_NE(log.find("SetShaderResources pixel 1 1"), std::string::npos) << log;
    EXPECT_EQ(Context()->GetSamplerState(0x100 | 1u << 28)->GetDesc().comparisonFunc, gpu::Comparison::Less);
    EXPECT_EQ(Context()->GetSamplerState(0x100 | 1u << 29)->GetDesc().filter, gpu::Filter::Anisotropic);
    // Seven keys from the table plus the two made by the bindings. The two lookups above must find
    // those entries: had the bindings used other keys, the lookups would have added more and the
    // size would pass 9.
    EXPECT_EQ(Context()->GetSamplerCacheSize(), 9u);
    GFXPlatformContext_DX11::SetParameterAnisotropyQuery(nullptr);
    Context()->SetProgram(nullptr);
    depth.ReleaseResources();
    color.ReleaseResources();
}

// Constant buffers come from pools by size, in steps of 256 bytes: class n holds buffers of (n +
// 1) * 256 bytes. The shader entries count four-byte units and SetConstantData counts 16-byte
// vectors, so 65 units (260 bytes) go with 17 vectors (272 bytes).
TEST_F(PipelineNull, ConstantDataBySizeClass) {
    GFXPlatformShader_DX11* ps =
        MakeShader(1, {{0, 65, 0}, {1, 64, 1}, {2, 16384, 2}, {30, 0, 3, 3}}, kPlainPixel);
    GFXPlatformShader_DX11* vs = MakeShader(0, {{1, 20, 4}}, "void main() {}", 0);
    Context()->SetProgram(MakeProgram(vs, ps));
    std::vector<uint8_t> data(65536, 7);
    CallLog();
    // 272 bytes need a 512-byte buffer, class 1. The next call's 256 bytes just fit class 0, and
    // 4096 vectors are 65536 bytes, class 255.
    EXPECT_TRUE(Context()->SetConstantData(0, data.data(), 17));
    EXPECT_TRUE(Context()->SetConstantData(1, data.data(), 16));
    EXPECT_TRUE(Context()->SetConstantData(2, data.data(), 4096));
    // A texture parameter has no constant data; an unused one binds nothing.
    EXPECT_TRUE(Context()->SetConstantData(30, data.data(), 4));
    EXPECT_TRUE(Context()->SetConstantData(5, data.data(), 4));
    const std::string log = CallLog();
    EXPECT_EQ(Context()->GetConstantBufferPoolSize(1, true), 1u);
    EXPECT_EQ(Context()->GetConstantBufferPoolSize(0, true), 1u);
    EXPECT_EQ(Context()->GetConstantBufferPoolSize(255, true), 1u);
    EXPECT_NE(log.find("bytes=512 usage=Dynamic bind=0x4"), std::string::npos) << log;
    EXPECT_NE(log.find("bytes=65536 usage=Dynamic bind=0x4"), std::string::npos) << log;
    // Parameter 1 is used by both shaders under different slots. One buffer is filled and then
    // bound at vertex slot 4 and pixel slot 1.
    EXPECT_NE(log.find("SetConstantBuffers vertex 4 1"), std::string::npos) << log;
    EXPECT_NE(log.find("SetConstantBuffers pixel 1 1"), std::string::npos) << log;
    // Three buffers for five calls: the texture parameter and the unused one report success
    // without making any.
    EXPECT_EQ(Occurrences(log, "CreateBuffer"), 3) << log;
    // The frame's buffers serve the next frame.
    Context()->EndFrame();
    // The flag picks the list: true counts buffers handed out in this frame, false those free
    // again. EndFrame moves the buffer from one to the other, so within a frame no buffer is
    // filled twice.
    EXPECT_EQ(Context()->GetConstantBufferPoolSize(1, true), 0u);
    EXPECT_EQ(Context()->GetConstantBufferPoolSize(1, false), 1u);
}

// The second argument of MakeBuffer is the usage, and the type can override it: usage 1 gives a
// Dynamic buffer for vertices, but a Default one once the buffer is a shader resource.
// UpdateBuffer then maps the one and copies into the other.
TEST_F(PipelineNull, DynamicBuffersMapAsTheirDeviceAllows) {
    uint8_t bytes[64] = {};
    GFXPlatformBuffer_DX11* dynamic = MakeBuffer(eGFXPlatformBuffer_Vertex, 1, 0, 16, nullptr, 64);
    GFXPlatformBuffer_DX11* discard = MakeBuffer(eGFXPlatformBuffer_Vertex, 2, 0, 16, nullptr, 64);
    GFXPlatformBuffer_DX11* plain = MakeBuffer(eGFXPlatformBuffer_Vertex, 3, 0, 16, nullptr, 64);
    GFXPlatformBuffer_DX11* readback = MakeBuffer(0, 5, 0, 16, nullptr, 64);
    GFXPlatformBuffer_DX11* viewed =
        MakeBuffer(eGFXPlatformBuffer_ShaderResource, 1, eGFXPlatformFormat_F32x4, 16, nullptr, 64);
    EXPECT_EQ(dynamic->mDeviceUsage, gpu::Usage::Dynamic);
    EXPECT_EQ(readback->mDeviceUsage, gpu::Usage::Staging);
    EXPECT_EQ(viewed->mDeviceUsage, gpu::Usage::Default);
    CallLog();
    // The braces hold data, size and offset. Writing all 64 bytes can discard the old contents.
    // The 16 bytes at offset 16 must not, as a discard would lose the other 48, so they map with
    // WriteNoOverwrite. The `discard` buffer discards even for a part.
    EXPECT_TRUE(Context()->UpdateBuffer(dynamic, {bytes, 64, 0}));
    EXPECT_TRUE(Context()->UpdateBuffer(dynamic, {bytes, 16, 16}));
    EXPECT_TRUE(Context()->UpdateBuffer(discard, {bytes, 16, 16}));
    // 100 bytes from offset 48 are cut to the 16 that remain, hence the box from 48 to 64. At
    // offset 64 nothing remains: the call reports success and the device sees no copy. With the
    // write to `viewed` that makes two UpdateSubresource calls.
    EXPECT_TRUE(Context()->UpdateBuffer(plain, {bytes, 100, 48}));  // held to the buffer
    EXPECT_TRUE(Context()->UpdateBuffer(plain, {bytes, 16, 64}));   // nothing left to write
    EXPECT_TRUE(Context()->UpdateBuffer(viewed, {bytes, 16, 0}));
    EXPECT_FALSE(Context()->UpdateBuffer(readback, {bytes, 16, 0}));
    const std::string log = CallLog();
    EXPECT_EQ(Occurrences(log, "WriteDiscard"), 2) << log;
    EXPECT_EQ(Occurrences(log, "WriteNoOverwrite"), 1) << log;
    EXPECT_EQ(Occurrences(log, "UpdateSubresource"), 2) << log;
    EXPECT_NE(log.find("box=(48, 0, 0, 64, 1, 1)"), std::string::npos) << log;
    uint8_t out[16];
    EXPECT_TRUE(GFXPlatform::ReadBuffer(out, sizeof out, readback));
}

// Six bytes are rounded up to a buffer of eight. The device reads as many bytes as the buffer has,
// so it cannot be handed the six-byte array itself; the last two have to come from padding.
TEST_F(PipelineNull, ShortInitialDataIsPaddedToTheRoundedSize) {
    const uint8_t six[6] = {1, 2, 3, 4, 5, 6};
    GFXPlatformBuffer_DX11* b = MakeBuffer(0, 5, 0, 2, six, sizeof six);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->mByteSize, 8u);
    uint8_t out[8];
    // Filled with a value that is neither data nor padding, so the two zeros must have been read
    // from the buffer.
    std::memset(out, 0xEE, sizeof out);
    ASSERT_TRUE(GFXPlatform::ReadBuffer(out, sizeof out, b));
    const uint8_t expected[8] = {1, 2, 3, 4, 5, 6, 0, 0};
    EXPECT_EQ(std::memcmp(out, expected, sizeof out), 0);
}

// A new program can be given the address of one just destroyed. A context that still held the old
// pointer would take the new program for the bound one and skip setting its shaders.
TEST_F(PipelineNull, ADestroyedProgramIsNotTakenForTheBoundOne) {
    GFXPlatformShader_DX11* vs = PositionShader();
    GFXPlatformShader_DX11* a = MakeShader(1, {}, kPlainPixel);
    GFXPlatformShader_DX11* b =
        MakeShader(1, {}, "layout(location = 0) out vec4 o;\nvoid main() { o = vec4(0.5); }\n");
    GFXPlatformProgramParams p;
    p.mpVertexShader = vs;
    p.mpPixelShader = a;
    // Created directly and not through MakeProgram, because the test destroys it itself while it
    // is bound.
    GFXPlatformProgram_DX11* first = GFXPlatformContext_DX11::CreateProgram(p);
    Context()->SetProgram(first);
    GFXPlatformContext_DX11::DestroyProgram(first);
    p.mpPixelShader = b;
    GFXPlatformProgram_DX11* second = MakeProgram(vs, b);
    CallLog();
    Context()->SetProgram(second);
    const std::string log = CallLog();
    // Looks for the id of the second pixel shader, since a stale binding would leave the first one
    // in place.
    EXPECT_NE(log.find("SetShader pixel Shader#" + std::to_string(b->mpShader->GetId())), std::string::npos)
        << log;
    EXPECT_EQ(GFXPlatformContext_DX11::GetVertexShaderObject(second), vs);
}

class PipelineDouble : public BackendTest {
protected:
    PipelineDouble() : BackendTest(Device::Double) {}
    // The flag has to go into sNext before the base set-up runs: the double is configured through
    // sNext and watched through sLast.
    void SetUp() override {
        DeviceDouble::sNext.mbFailBlendStates = true;
        BackendTest::SetUp();
    }
};

// A state whose objects cannot be made counts as applied: the same state
// again makes nothing, another one in between has it tried anew; each is
// reported once.
TEST_F(PipelineDouble, AStateWithoutObjectsCountsAsAppliedAndIsReportedOnce) {
    const GFXScissorRect scissor{0, 0, 4, 4};
    K7RenderStateBlock a = PlainState(), b = PlainState();
    K7RenderStateBlock::SetField(b, eRenderState_DepthTest, 1);
    // Kept as a starting point, so calls made during set-up do not enter the differences below.
    const int before = DeviceDouble::sLast->mBlendStateCalls;
    Context()->ApplyRenderState(a, scissor);
    Context()->ApplyRenderState(a, scissor);
    EXPECT_EQ(DeviceDouble::sLast->mBlendStateCalls - before, 1);
    EXPECT_EQ(mLog.Count("has no state objects"), 1);
    Context()->ApplyRenderState(b, scissor);
    EXPECT_EQ(mLog.Count("has no state objects"), 2);
    Context()->ApplyRenderState(a, scissor);
    // The device was asked for a, b and a again, three times in all, while the log stays at two
    // lines. What was applied last and what has been reported are thus remembered apart.
    EXPECT_EQ(DeviceDouble::sLast->mBlendStateCalls - before, 3);
    EXPECT_EQ(mLog.Count("has no state objects"), 2);
    // Failed states are not kept in the cache.
    EXPECT_EQ(Context()->GetRenderStateCacheSize(), 0u);
}

// Draws into a 16 x 16 linear RGBA8 target; the lower-left triangle of its surface.
class PipelineGl : public BackendTest {
protected:
    // The corners (-1,-1), (1,-1) and (-1,1) cut the target along its diagonal: six floats, 24
    // bytes, 8 per vertex.
    void SetUp() override {
        BackendTest::SetUp();
        ASSERT_TRUE(mTarget.CreateRenderTarget(16, 16, eSurface_RGBA8, false));
        const float corner[] = {-1, -1, 1, -1, -1, 1};
        mpCorner =
            MakePositionState(PositionShader(), MakeBuffer(eGFXPlatformBuffer_Vertex, 0, 0, 8, corner, 24));
    }
    // mTarget is a member and would otherwise hold its device texture past the base tear-down.
    void TearDown() override {
        mTarget.ReleaseResources();
        BackendTest::TearDown();
    }
    // Clears to opaque black, so a pixel no draw has touched reads 0, 0, 0, 255.
    void BindTarget(K7Texture* target) {
        GFXClearParams clear;
        clear.mbClearColor = true;
        clear.mColor[3] = 1;
        Context()->SetRenderTargets(RenderTargetSetDesc(target), clear, true, true, true);
    }
    K7Texture mTarget;
    GFXPlatformVertexState_DX11* mpCorner = nullptr;
};

// Pixels are indexed row * 16 + column with row 0 at the top. Row 13, column 2 lies inside the
// lower-left triangle; row 2, column 13 lies beyond the diagonal and keeps the clear colour.
TEST_F(PipelineGl, ATriangleByConstantDataAndByABufferRange) {
    BindTarget(&mTarget);
    Context()->SetProgram(SolidColorProgram());
    const float red[4] = {1, 0, 0, 1};
    Context()->ApplyRenderState(PlainState(), GFXScissorRect{0, 0, 16, 16});
    ASSERT_TRUE(Context()->SetConstantData(0, red, 1));
    Context()->Draw(TriangleDraw(mpCorner, 3));
    std::vector<Rgba8> px = ReadRgba8(&mTarget);
    EXPECT_TRUE(Near(px[13 * 16 + 2], 255, 0, 0, 255)) << Describe(px[13 * 16 + 2]);
    EXPECT_TRUE(Near(px[2 * 16 + 13], 0, 0, 0, 255)) << Describe(px[2 * 16 + 13]);

    // Two colours 256 bytes apart; the range starts at the second.
    float colors[128] = {};
    colors[0] = 1;
    // Float 64 is byte 256, so the second colour is opaque blue. If the range offset were ignored,
    // the draw would take red from colors[0] instead.
    colors[64 + 2] = 1;
    colors[64 + 3] = 1;
    GFXPlatformBuffer_DX11* cb = MakeBuffer(eGFXPlatformBuffer_Constant, 4, 0, 16, colors, sizeof colors);
    ASSERT_EQ(cb->mByteSize, 512u);
    ASSERT_TRUE(Context()->SetConstantBufferRange(0, cb, 64, 16));
    Context()->Draw(TriangleDraw(mpCorner, 3));
    px = ReadRgba8(&mTarget);
    EXPECT_TRUE(Near(px[13 * 16 + 2], 0, 0, 255, 255)) << Describe(px[13 * 16 + 2]);
}

// The vertex shader halves the triangle's width and shifts it by the instance number: instance 0
// spans x from -1 to 0, instance 1 from 0 to 1. The right half is painted only if a second
// instance was drawn.
TEST_F(PipelineGl, InstancedAndIndexedDraws) {
    GFXPlatformShader_DX11* vs = MakeShader(0, {}, R"(
layout(location = QV_IN_POSITION(0)) in vec2 pos;
void main() { gl_Position = vec4(pos.x * 0.5 - 0.5 + float(gl_InstanceID), pos.y, 0.0, 1.0); }
)",
                                            1);
    GFXPlatformShader_DX11* ps = MakeShader(1, {{0, 4, 0}}, kSolidColorPixel);
    GFXPlatformProgram_DX11* program = MakeProgram(vs, ps);
    const float corner[] = {-1, -1, 1, -1, -1, 1};
    const uint16_t indices[] = {0, 1, 2};
    GFXPlatformBuffer_DX11* ib =
        MakeBuffer(eGFXPlatformBuffer_Index, 0, eGFXPlatformFormat_U16, 2, indices, 6);
    GFXPlatformVertexState_DX11* indexed =
        MakePositionState(vs, MakeBuffer(eGFXPlatformBuffer_Vertex, 0, 0, 8, corner, 24), ib);
    const float green[4] = {0, 1, 0, 1};
    for (uint32_t instances : {1u, 2u}) {
        for (GFXPlatformVertexState_DX11* state : {mpCorner, indexed}) {
            // Bound and cleared again for every combination, or green from an earlier pass would
            // satisfy the checks.
            BindTarget(&mTarget);
            Context()->SetProgram(program);
            Context()->SetConstantData(0, green, 1);
            GFXPlatformDraw d = TriangleDraw(state, 3);
            d.mInstanceCount = instances;
            Context()->Draw(d);
            const std::vector<Rgba8> px = ReadRgba8(&mTarget);
            EXPECT_EQ(px[14 * 16 + 1].g, 255) << instances << " instances";
            // Column 9 lies just right of the middle: green with two instances, untouched with
            // one.
            EXPECT_EQ(px[14 * 16 + 9].g, instances == 2 ? 255 : 0) << instances << " instances";
        }
    }
}

TEST_F(PipelineGl, PushedTargetsComeBackWithTheirViewport) {
    K7Texture other;
    ASSERT_TRUE(other.CreateRenderTarget(8, 8, eSurface_RGBA8, false));
    Context()->PopRenderTargets();  // nothing pushed: nothing happens
    // The depth is unsigned; a pop on an empty stack that still counted down would wrap to a huge
    // number.
    EXPECT_EQ(Context()->GetTargetStackDepth(), 0u);
    BindTarget(&mTarget);
    GFXViewport inner;
    // An 8 x 8 area at x 0, y 8. Rows count from the top, which makes it the lower-left quarter.
    inner.Set(8, 8, 0, 8, 0, 1);
    GFXPlatformContext_DX11::SetViewport(inner);
    GFXClearParams white;
    white.mbClearColor = true;
    for (float& c : white.mColor)
        c = 1;
    Context()->PushRenderTargets(RenderTargetSetDesc(&other), white);
    EXPECT_EQ(Context()->GetTargetStackDepth(), 1u);
    EXPECT_EQ(GFXPlatformContext_DX11::GetViewport().mWidth, 8);
    // The pushed target is 8 wide as well, so the width alone could not tell its viewport from
    // `inner`. The y of 0 shows that pushing set a new one.
    EXPECT_EQ(GFXPlatformContext_DX11::GetViewport().mY, 0);
    Context()->PopRenderTargets();
    EXPECT_EQ(Context()->GetTargetStackDepth(), 0u);
    EXPECT_TRUE(GFXPlatformContext_DX11::GetViewport() == inner);
    // The restored set is drawn into, not cleared, in the restored viewport: the lower-left quarter.
    Context()->SetProgram(SolidColorProgram());
    const float red[4] = {1, 0, 0, 1};
    Context()->SetConstantData(0, red, 1);
    // A triangle reaching to 3 covers the whole clip square, so the edge of the painted area comes
    // from the restored viewport and not from the shape.
    const float cover[] = {-1, -1, 3, -1, -1, 3};
    Context()->Draw(TriangleDraw(MakePositionState(PositionShader(), MakeBuffer(1, 0, 0, 8, cover, 24)), 3));
    const std::vector<Rgba8> px = ReadRgba8(&mTarget);
    EXPECT_TRUE(Near(px[12 * 16 + 4], 255, 0, 0, 255)) << Describe(px[12 * 16 + 4]);
    // Still black from BindTarget: the pop neither cleared the target again nor let the draw leave
    // its quarter. The white in `other` shows that the draw did not go there.
    EXPECT_TRUE(Near(px[4 * 16 + 4], 0, 0, 0, 255)) << Describe(px[4 * 16 + 4]);
    EXPECT_TRUE(Near(ReadRgba8(&other)[0], 255, 255, 255, 255));
    other.ReleaseResources();
}

}  // namespace dx11pipeline_test
