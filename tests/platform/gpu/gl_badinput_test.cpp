// Bad input to the GL device: malformed shaders, formats GL cannot take, slots beyond what the
// context offers and misused calls each fail with a clear log line and leave nothing bound.
#include <functional>

#include "gputest.h"

namespace gputest {
namespace {

using namespace gpu;

using GpuBadInput = GlDeviceTest;

// The stage passed to CreateShader is kept apart from the stage named in the text's first line, so
// that a row can make the two disagree.
struct BadShader {
    const char* name;
    Stage stage;
    // A std::string, because the binary blob has a zero byte in it. Its length of 8 is given
    // explicitly; built from the bare literal the text would end after the first four characters.
    std::string text;
    Result result;
    const char* logged;
};

// Every row must give its result code, no shader object and its log text. The log is cleared per
// row so that a message is credited to the right one.
TEST_F(GpuBadInput, MalformedShadersAreRefused) {
    const BadShader cases[] = {
        {"binary blob", Stage::Pixel, std::string("DXBC\x00\x01\x02\x03", 8), Result::InvalidArg,
         "not GLSL for this engine"},
        {"wrong stage", Stage::Pixel, "#qvglsl compute 450\nvoid main(){}", Result::InvalidArg,
         "not a pixel shader"},
        {"newer GLSL than the driver", Stage::Pixel, "#qvglsl pixel 460\nvoid main(){}", Result::InvalidArg,
         "the driver offers"},
        {"syntax error", Stage::Pixel, "#qvglsl pixel 450\nvoid main() { undefined_call(); }\n",
         Result::InvalidArg, "does not compile"},
        {"binding outside the stage's slots", Stage::Pixel,
         "#qvglsl pixel 450\nlayout(location=0) out vec4 c;\nlayout(binding = 0) uniform sampler2D t;\n"
         "void main() { c = texture(t, vec2(0)); }\n",
         Result::InvalidArg, "outside the pixel stage's QV_SRV slots"},
        {"constant outside a block", Stage::Pixel,
         "#qvglsl pixel 450\nlayout(location=0) out vec4 c;\nuniform vec4 loose;\nvoid main() { c = loose; "
         "}\n",
         Result::InvalidArg, "lies outside a block"},
        {"uav macro in the vertex stage", Stage::Vertex,
         "#qvglsl vertex 450\nlayout(std430, binding = QV_UAV_BUFFER(0)) buffer B { uint v[]; };\n"
         "void main() { v[0] = 1u; gl_Position = vec4(0); }\n",
         Result::InvalidArg, "does not compile"},
        {"sampler pair beyond the slots", Stage::Pixel,
         "#qvglsl pixel 450\n#qvsampler 100 0\nvoid main(){}\n", Result::InvalidArg,
         "beyond the stage's slots"},
    };
    for (const BadShader& c : cases) {
        SCOPED_TRACE(c.name);
        log_.Clear();
        Ref<Shader> s;
        EXPECT_EQ(device_->CreateShader(c.stage, c.text.data(), c.text.size(), s.Out()), c.result);
        EXPECT_FALSE(s);
        EXPECT_TRUE(log_.Contains(c.logged)) << (log_.Lines().empty() ? "(no log)" : log_.Lines()[0]);
    }
    // Compiler messages count the blob's lines: the error is on line 2.
    log_.Clear();
    std::string text = "#qvglsl pixel 450\nvoid main() { undefined_call(); }\n";
    Ref<Shader> s;
    device_->CreateShader(Stage::Pixel, text.data(), text.size(), s.Out());
    bool line2 = false;
    for (const std::string& l : log_.Lines())
        line2 |= l.find("0:2(") != std::string::npos || l.find(":2:") != std::string::npos;
    EXPECT_TRUE(line2) << "compiler message does not name line 2";
}

// The counterpart of BadShader for textures: the description goes to CreateTexture2D as it stands.
struct BadTexture {
    const char* name;
    Texture2DDesc desc;
    Result result;
    const char* logged;
};

// Makes a square description with the other members at their defaults, so that each row differs
// from a plain texture just in what it names. A row that sets the sample count has to spell out
// the width too.
Texture2DDesc Tex(Format f, uint32_t bind, uint32_t w = 8, uint32_t samples = 1) {
    Texture2DDesc d;
    d.width = d.height = w;
    d.format = f;
    d.bindFlags = bind;
    d.sampleDesc.count = samples;
    return d;
}

TEST_F(GpuBadInput, FormatsGlCannotTakeAreRefused) {
    // A vector and not an array, because one more row may be added below, depending on the driver.
    std::vector<BadTexture> cases = {
        {"value without a format", Tex(Format(200), BindFlag::ShaderResource), Result::InvalidArg,
         "Format(200)"},
        {"video format", Tex(Format(103), BindFlag::ShaderResource), Result::InvalidArg, "Format(103)"},
        {"one-bit format", Tex(Format::R1_UNORM, BindFlag::ShaderResource), Result::Unsupported,
         "GL cannot store R1_UNORM"},
        {"depth family as colour", Tex(Format::R24G8_TYPELESS, BindFlag::ShaderResource), Result::Unsupported,
         "GL cannot store R24G8_TYPELESS"},
        {"view-only format", Tex(Format::R24_UNORM_X8_TYPELESS, BindFlag::ShaderResource), Result::InvalidArg,
         "is a view format"},
        {"compressed render target", Tex(Format::BC1_UNORM, BindFlag::RenderTarget), Result::InvalidArg,
         "cannot be rendered to"},
        {"unrenderable format as target", Tex(Format::R9G9B9E5_SHAREDEXP, BindFlag::RenderTarget),
         Result::Unsupported, "GL cannot render to R9G9B9E5_SHAREDEXP"},
        {"colour as depth", Tex(Format::R8G8B8A8_UNORM, BindFlag::DepthStencil), Result::InvalidArg,
         "cannot be a depth-stencil target"},
        {"sample count not a power", Tex(Format::R8G8B8A8_UNORM, BindFlag::RenderTarget, 8, 3),
         Result::InvalidArg, "sample counts are 1, 2, 4, 8 or 16"},
    };
    uint32_t levels = 0;
    device_->CheckMultisampleQualityLevels(Format::R8G8B8A8_UNORM, 16, &levels);
    // No quality levels means the driver does not offer 16 samples. Where it does, the texture
    // would be created and the row would fail, so it is added just in the first case.
    if (!levels)
        cases.push_back({"sample count the driver lacks",
                         Tex(Format::R8G8B8A8_UNORM, BindFlag::RenderTarget, 8, 16), Result::Unsupported,
                         "16 samples of R8G8B8A8_UNORM are not offered"});
    for (const BadTexture& c : cases) {
        SCOPED_TRACE(c.name);
        log_.Clear();
        Ref<Texture> t;
        EXPECT_EQ(device_->CreateTexture2D(c.desc, nullptr, t.Out()), c.result);
        EXPECT_FALSE(t);
        EXPECT_TRUE(log_.Contains(c.logged)) << (log_.Lines().empty() ? "(no log)" : log_.Lines()[0]);
    }
    // Views in formats GL cannot read: a typeless view and an integer view of depth.
    Texture2DDesc dd = Tex(Format::R32_TYPELESS, BindFlag::DepthStencil | BindFlag::ShaderResource);
    Ref<Texture> depth;
    // This creation has to succeed: the views made from the texture are what gets refused, not the
    // texture.
    ASSERT_EQ(device_->CreateTexture2D(dd, nullptr, depth.Out()), Result::Ok);
    ViewDesc v;
    v.dimension = ViewDimension::Texture2D;
    // An integer reading of depth storage. The view format that goes with this storage is
    // R32_FLOAT, as in row 53 of the surface table in format_test.cpp.
    v.format = Format::R32_UINT;
    Ref<ShaderResourceView> srv;
    log_.Clear();
    EXPECT_EQ(device_->CreateShaderResourceView(depth.get(), &v, srv.Out()), Result::InvalidArg);
    EXPECT_TRUE(log_.Contains("cannot read a depth-stencil resource"));
    Ref<ShaderResourceView> none;
    // Without a description there is no format to read by, since the resource itself is typeless.
    // A null description is not wrong in itself: the structured buffer in front_test.cpp is viewed
    // that way.
    EXPECT_EQ(device_->CreateShaderResourceView(depth.get(), nullptr, none.Out()), Result::InvalidArg);
    // The log was not cleared since the previous view, but the two messages differ, so the lookup
    // stays unambiguous.
    EXPECT_TRUE(log_.Contains("need a description with a format"));
    // An input element in a format no vertex input takes.
    std::string vsText =
        "#qvglsl vertex 450\nlayout(location = QV_IN_POSITION(0)) in vec4 p;\n"
        "void main() { gl_Position = p; }\n";
    Ref<Shader> vs;
    // A valid shader that reads POSITION0. The three refused layouts below are matched against it,
    // so their faults have to lie in the element.
    ASSERT_EQ(device_->CreateShader(Stage::Vertex, vsText.data(), vsText.size(), vs.Out()), Result::Ok);
    InputElementDesc e = {"POSITION", 0, Format::BC1_UNORM, 0, 0, InputClassification::PerVertex, 0};
    Ref<InputLayout> layout;
    log_.Clear();
    EXPECT_EQ(device_->CreateInputLayout(&e, 1, vs.get(), layout.Out()), Result::InvalidArg);
    EXPECT_TRUE(log_.Contains("BC1_UNORM is not a vertex format"));
    // A layout that leaves a shader input unfed.
    e.semanticName = "NORMAL";
    // The format has to be a valid one again, or BC1_UNORM could be refused first and hide the
    // semantic under test.
    e.format = Format::R32G32B32_FLOAT;
    EXPECT_EQ(device_->CreateInputLayout(&e, 1, vs.get(), layout.Out()), Result::InvalidArg);
    EXPECT_TRUE(log_.Contains("reads POSITION0, which the layout does not feed"));
    // Differs from NORMAL, which is a known name that this shader does not read; this name is
    // itself unknown and gets its own message.
    e.semanticName = "BONES";
    EXPECT_EQ(device_->CreateInputLayout(&e, 1, vs.get(), layout.Out()), Result::InvalidArg);
    EXPECT_TRUE(log_.Contains("not in the vertex semantic table"));
}

// Binds beyond the slots the context offers are refused whole; what was bound stays.
TEST_F(GpuBadInput, SlotsBeyondTheContextAreRefused) {
    // The limits come from the device, so the cases sit just past whatever this context offers
    // instead of at fixed numbers.
    SlotLimits l = device_->GetSlotLimits();
    Ref<Buffer> cb(MakeConstantBuffer(nullptr, 16));
    // Two entries, so that a bind starting at the last slot runs one past the end: the first entry
    // would fit and the second does not.
    Buffer* cbs[2] = {cb.get(), cb.get()};
    // Empty arrays are enough for the slot cases, because the range has to be refused whether or
    // not there is an object in it.
    ShaderResourceView* srvs[2] = {nullptr, nullptr};
    SamplerState* samplers[1] = {nullptr};
    UnorderedAccessView* uavs[1] = {nullptr};
    // One more than the limit is passed below, so these arrays cover limits of up to 8 render
    // targets and 16 viewports. If the limits grow, the arrays must grow too.
    RenderTargetView* rtvs[9] = {};
    Viewport vps[17] = {};
    uint32_t strides[1] = {0}, offsets[1] = {0};
    // The calls hold references to the arrays above, so they must run before this function
    // returns.
    struct Case {
        const char* name;
        std::function<void()> call;
        const char* logged;
    } cases[] = {
        {"constant buffer", [&] { ctx_->SetConstantBuffers(Stage::Pixel, l.constantBuffers - 1, 2, cbs); },
         "pixel-stage slots"},
        {"shader resource", [&] { ctx_->SetShaderResources(Stage::Vertex, l.shaderResources, 1, srvs); },
         "vertex-stage slots"},
        {"sampler", [&] { ctx_->SetSamplers(Stage::Compute, l.samplers, 1, samplers); },
         "compute-stage slots"},
        {"unordered access",
         [&] { ctx_->SetUnorderedAccessViews(Stage::Pixel, l.unorderedAccessViews, 1, uavs); }, "beyond the"},
        {"unordered access in the vertex stage",
         [&] { ctx_->SetUnorderedAccessViews(Stage::Vertex, 0, 1, uavs); }, "has no unordered-access slots"},
        {"vertex buffer", [&] { ctx_->SetVertexBuffers(l.vertexBuffers, 1, cbs, strides, offsets); },
         "beyond the"},
        {"render targets", [&] { ctx_->SetRenderTargets(l.renderTargets + 1, rtvs, nullptr); }, "beyond the"},
        {"viewports", [&] { ctx_->SetViewports(l.viewports + 1, vps); }, "beyond the"},
        {"index format", [&] { ctx_->SetIndexBuffer(cb.get(), Format::R8_UINT, 0); }, "not an index format"},
        {"constant buffer bound as vertex buffer",
         [&] { ctx_->SetVertexBuffers(0, 1, cbs, strides, offsets); }, "not created as a vertex buffer"},
        {"constant range off the grid",
         [&] {
             // As in front_test.cpp, the start counts 16-byte constants and 3 is not on the grid
             // of 16.
             uint32_t first = 3, num = 16;
             ctx_->SetConstantBuffers(Stage::Pixel, 0, 1, cbs, &first, &num);
         },
         "do not start on a multiple of 16"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log_.Clear();
        c.call();
        EXPECT_TRUE(log_.Contains(c.logged)) << (log_.Lines().empty() ? "(no log)" : log_.Lines()[0]);
    }
    // Draws without a vertex shader or topology are skipped, logged once.
    log_.Clear();
    // Two equal draws and one expected line: the second must be skipped in silence, or a faulty
    // frame would fill the log.
    ctx_->Draw(3, 0);
    ctx_->Draw(3, 0);
    EXPECT_EQ(log_.Lines().size(), 1u);
    EXPECT_TRUE(log_.Contains("no vertex shader is bound"));
}

// Calls on a thread that does not hold the device do nothing, and say so.
TEST_F(GpuBadInput, OtherDevicesObjectsAndMapsOfDefaultBuffers) {
    Ref<Device> other;
    Ref<Context> otherCtx;
    ASSERT_EQ(CreateNullDevice(DeviceParams{}, other.Out(), nullptr, otherCtx.Out()), Result::Ok);
    Ref<Buffer> foreign;
    // The same description makes the buffer on the other device and the one on this device, so the
    // owner is the single difference between the two.
    BufferDesc d;
    d.byteWidth = 64;
    d.bindFlags = BindFlag::VertexBuffer;
    ASSERT_EQ(other->CreateBuffer(d, nullptr, foreign.Out()), Result::Ok);
    Buffer* vbs[] = {foreign.get()};
    uint32_t stride = 16, offset = 0;
    log_.Clear();
    ctx_->SetVertexBuffers(0, 1, vbs, &stride, &offset);
    EXPECT_TRUE(log_.Contains("another device"));
    Ref<Buffer> mine;
    ASSERT_EQ(device_->CreateBuffer(d, nullptr, mine.Out()), Result::Ok);
    MappedSubresource m;
    // The description left the usage at its default, which is neither dynamic nor staging, so the
    // map is refused although the buffer belongs to this device.
    EXPECT_EQ(ctx_->Map(mine.get(), 0, MapType::WriteDiscard, 0, &m), Result::InvalidArg);
    EXPECT_TRUE(log_.Contains("only dynamic and staging resources can be mapped"));
    // Covers bytes 60 to 79 of a 64-byte buffer: the first 4 would fit and the other 16 reach past
    // its end. The source array holds all 20.
    Box box{60, 0, 0, 80, 1, 1};
    uint8_t bytes[20] = {};
    log_.Clear();
    ctx_->UpdateSubresource(mine.get(), 0, &box, bytes, 0, 0);
    EXPECT_TRUE(log_.Contains("reaches past the subresource"));
}

}  // namespace
}  // namespace gputest
