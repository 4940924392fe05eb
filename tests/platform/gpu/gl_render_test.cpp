// Rendering through the GL back end on a headless (EGL) device: clears, draws, depth, sRGB, compression,
// multisampling, compute, maps, fences and resizes, each checked by reading the pixels back.
#include <cmath>
#include <cstring>

#include "gputest.h"

namespace gputest {
namespace {

using namespace gpu;

using GpuGl = GlDeviceTest;

// Alpha is 0 as well, so a pixel nobody drew reads (0,0,0,0) and differs from black drawn with
// alpha 1.
constexpr float kBlack[4] = {0, 0, 0, 0};

// Takes no input from the stage before it, so it links with a vertex shader that writes just a
// position. The colour comes from constant slot 0 of the pixel stage.
const char kSolidPs[] = R"(
layout(location = 0) out vec4 color;
layout(std140, row_major, binding = QV_CB(0)) uniform Params { vec4 solid; };
void main() { color = solid; }
)";

// Positions in clip space straight from a vertex buffer.
const char kPositionVs[] = R"(
layout(location = QV_IN_POSITION(0)) in vec3 pos;
void main() { gl_Position = vec4(pos, 1.0); }
)";

// Copied byte for byte into a vec4 of a constant buffer, and copied as 16 bytes in places, so it
// must stay four packed floats.
struct Float4 {
    float v[4];
};

// The tolerance applies to each channel and is inclusive. It absorbs rounding to 8 bits: 0.5 is
// 127.5 of 255 and may be stored as 127 or 128.
bool Near(const Rgba8& p, int r, int g, int b, int a, int tol = 2) {
    return std::abs(p.r - r) <= tol && std::abs(p.g - g) <= tol && std::abs(p.b - b) <= tol &&
           std::abs(p.a - a) <= tol;
}

std::string Show(const Rgba8& p) {
    return "(" + std::to_string(p.r) + "," + std::to_string(p.g) + "," + std::to_string(p.b) + "," +
           std::to_string(p.a) + ")";
}

TEST_F(GpuGl, ClearReadsBack) {
    Ref<Texture> target(MakeTarget(8, 4, Format::R8G8B8A8_UNORM));
    Ref<RenderTargetView> rtv(MakeRtv(target.get()));
    const float color[4] = {1.0f, 0.5f, 0.0f, 1.0f};
    // Clears through the view without binding it as a target, then checks every pixel and not just
    // one.
    ctx_->ClearRenderTargetView(rtv.get(), color);
    std::vector<Rgba8> px = ReadRgba8(target.get());
    ASSERT_EQ(px.size(), 32u);
    for (const Rgba8& p : px)
        EXPECT_TRUE(Near(p, 255, 128, 0, 255, 1)) << Show(p);
}

// A quad over the left half of clip space, moved right by a translation in the
// matrix's fourth row: only the engine's row-vector convention puts it on the right half.
TEST_F(GpuGl, TexturedDrawWithConstantBuffer) {
    // The quad ends up on columns 8 to 15 of 16. With the 2x2 texture over it, each texel covers a
    // block of 4x4 pixels.
    const uint32_t W = 16, H = 8;
    Ref<Texture> target(MakeTarget(W, H, Format::R8G8B8A8_UNORM));
    Ref<RenderTargetView> rtv(MakeRtv(target.get()));

    const uint8_t texels[] = {255, 0, 0,   255, 0,   255, 0,   255,   // row 0: red, green
                              0,   0, 255, 255, 255, 255, 255, 255};  // row 1: blue, white
    Ref<Texture> tex;
    Ref<ShaderResourceView> srv;
    // The row pitch is 8: two texels of 4 bytes.
    MakeImmutableTexture(2, 2, Format::R8G8B8A8_UNORM, texels, 8, &tex, &srv);
    Ref<SamplerState> sampler(MakePointSampler());

    // Mirrors the std140 block of both shaders: the matrix takes bytes 0 to 63 and the tint starts
    // at 64. The translation is the 1 that opens the fourth row.
    struct Params {
        float world[16];
        float tint[4];
    } params = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1}, {1, 1, 1, 0.5f}};
    Ref<Buffer> cb(MakeConstantBuffer(&params, sizeof params));

    struct Vertex {
        float x, y, u, v;
    };
    // Top vertices (y = 1) carry v = 0, so the first texture row belongs at the top of the
    // picture. A back end that flips images would swap red and green with blue and white.
    const Vertex quad[6] = {{-1, 1, 0, 0}, {0, 1, 1, 0},  {-1, -1, 0, 1},
                            {0, 1, 1, 0},  {0, -1, 1, 1}, {-1, -1, 0, 1}};
    BufferDesc vbd;
    vbd.byteWidth = sizeof quad;
    vbd.usage = Usage::Immutable;
    vbd.bindFlags = BindFlag::VertexBuffer;
    SubresourceData vinit{quad, 0, 0};
    Ref<Buffer> vb;
    ASSERT_EQ(device_->CreateBuffer(vbd, &vinit, vb.Out()), Result::Ok);

    // The vector stands left of the matrix, so it is multiplied as a row: x becomes pos.x * 1 +
    // 1.0 * 1, which moves -1..0 to 0..1.
    Ref<Shader> vs(MakeShader(Stage::Vertex, R"(
layout(location = QV_IN_POSITION(0)) in vec2 pos;
layout(location = QV_IN_TEXCOORD(0)) in vec2 tc;
layout(location = 0) out vec2 uv;
layout(std140, row_major, binding = QV_CB(0)) uniform Params { mat4 world; vec4 tint; };
void main() { uv = tc; gl_Position = vec4(pos, 0.0, 1.0) * world; }
)"));
    Ref<Shader> ps(MakeShader(Stage::Pixel, R"(
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 color;
layout(binding = QV_SRV(0)) uniform sampler2D tex;
layout(std140, row_major, binding = QV_CB(0)) uniform Params { mat4 world; vec4 tint; };
void main() { color = texture(tex, uv) * tint; }
)",
                              "#qvsampler 0 0\n"));
    // The appended element lands right after the two position floats, at byte 8, where u sits in
    // Vertex.
    const InputElementDesc elements[] = {
        {"POSITION", 0, Format::R32G32_FLOAT, 0, 0, InputClassification::PerVertex, 0},
        {"TEXCOORD", 0, Format::R32G32_FLOAT, 0, kAppendAlignedElement, InputClassification::PerVertex, 0},
    };
    Ref<InputLayout> layout;
    ASSERT_EQ(device_->CreateInputLayout(elements, 2, vs.get(), layout.Out()), Result::Ok);

    ctx_->ClearRenderTargetView(rtv.get(), kBlack);
    RenderTargetView* rtvs[] = {rtv.get()};
    ctx_->SetRenderTargets(1, rtvs, nullptr);
    SetViewport(W, H);
    ctx_->SetShader(Stage::Vertex, vs.get());
    ctx_->SetShader(Stage::Pixel, ps.get());
    Buffer* cbs[] = {cb.get()};
    // Stages have separate slots, so the one buffer is bound to both: the vertex shader uses the
    // matrix and the pixel shader the tint.
    ctx_->SetConstantBuffers(Stage::Vertex, 0, 1, cbs);
    ctx_->SetConstantBuffers(Stage::Pixel, 0, 1, cbs);
    ShaderResourceView* srvs[] = {srv.get()};
    ctx_->SetShaderResources(Stage::Pixel, 0, 1, srvs);
    SamplerState* samplers[] = {sampler.get()};
    ctx_->SetSamplers(Stage::Pixel, 0, 1, samplers);
    ctx_->SetInputLayout(layout.get());
    Buffer* vbs[] = {vb.get()};
    uint32_t stride = sizeof(Vertex), offset = 0;
    ctx_->SetVertexBuffers(0, 1, vbs, &stride, &offset);
    ctx_->SetPrimitiveTopology(PrimitiveTopology::TriangleList);
    // Culling is off so that the test does not depend on the winding rule, which has a test of its
    // own.
    RasterizerDesc rd;
    rd.cullMode = CullMode::Off;
    Ref<RasterizerState> rs;
    ASSERT_EQ(device_->CreateRasterizerState(rd, rs.Out()), Result::Ok);
    ctx_->SetRasterizerState(rs.get());
    ctx_->Draw(6, 0);

    std::vector<Rgba8> px = ReadRgba8(target.get());
    ASSERT_EQ(px.size(), size_t(W * H));
    for (uint32_t y = 0; y < H; ++y) {
        for (uint32_t x = 0; x < W; ++x) {
            const Rgba8& p = px[y * W + x];
            // The clear colour must survive in the left half; a matrix read the other way round
            // would leave the quad there.
            if (x < 8) {
                EXPECT_TRUE(Near(p, 0, 0, 0, 0)) << "left half at " << x << "," << y << " " << Show(p);
                continue;
            }
            // Splits the right half at column 12 and row 4, the borders between texels. White sets
            // all three channels, which is why it appears in each of the sums below.
            bool right = x >= 12, bottom = y >= 4;
            int r = (!right && !bottom) || (right && bottom) ? 255 : 0;
            int g = (right && !bottom) || (right && bottom) ? 255 : 0;
            int b = (!right && bottom) || (right && bottom) ? 255 : 0;
            // The tint leaves the colour alone and scales alpha by 0.5, hence 128.
            EXPECT_TRUE(Near(p, r, g, b, 128)) << "at " << x << "," << y << " " << Show(p);
        }
    }
}

// Triangles clockwise on screen face the viewer by default and are kept with back-face culling.
TEST_F(GpuGl, WindingFollowsTheEngine) {
    // Draws the same triangle in both vertex orders under both settings of the front face. The
    // four cases together tell a swapped winding from culling that does not work at all, which two
    // cases could not.
    Ref<Texture> target(MakeTarget(4, 4, Format::R8G8B8A8_UNORM));
    Ref<RenderTargetView> rtv(MakeRtv(target.get()));
    Ref<Shader> vs(MakeShader(Stage::Vertex, kPositionVs));
    Ref<Shader> ps(MakeShader(Stage::Pixel, kSolidPs));
    const Float4 white = {{1, 1, 1, 1}};
    Ref<Buffer> cb(MakeConstantBuffer(&white, sizeof white));
    // Top, right-bottom, left-bottom: clockwise as seen on screen.
    const float cw[] = {0, 1, 0.5f, 1, -1, 0.5f, -1, -1, 0.5f};
    // The same three corners with the last two exchanged, which turns the order round and keeps
    // the shape.
    const float ccw[] = {0, 1, 0.5f, -1, -1, 0.5f, 1, -1, 0.5f};
    const InputElementDesc e = {"POSITION", 0, Format::R32G32B32_FLOAT, 0, 0, InputClassification::PerVertex,
                                0};
    Ref<InputLayout> layout;
    ASSERT_EQ(device_->CreateInputLayout(&e, 1, vs.get(), layout.Out()), Result::Ok);
    // The cull mode stays at its default throughout, so a triangle is drawn exactly when its order
    // matches the side the flag calls front.
    struct Case {
        const float* vertices;
        bool frontCounterClockwise;
        bool drawn;
    } cases[] = {{cw, false, true}, {ccw, false, false}, {cw, true, false}, {ccw, true, true}};
    for (const Case& c : cases) {
        BufferDesc d;
        d.byteWidth = sizeof cw;
        d.usage = Usage::Immutable;
        d.bindFlags = BindFlag::VertexBuffer;
        // The buffer is immutable and gets its vertices here, so each case has to create its own.
        SubresourceData init{c.vertices, 0, 0};
        Ref<Buffer> vb;
        ASSERT_EQ(device_->CreateBuffer(d, &init, vb.Out()), Result::Ok);
        RasterizerDesc rd;
        rd.frontCounterClockwise = c.frontCounterClockwise;
        Ref<RasterizerState> rs;
        ASSERT_EQ(device_->CreateRasterizerState(rd, rs.Out()), Result::Ok);
        // Cleared for each case, or a triangle left by an earlier one would pass for a drawn one.
        ctx_->ClearRenderTargetView(rtv.get(), kBlack);
        RenderTargetView* rtvs[] = {rtv.get()};
        ctx_->SetRenderTargets(1, rtvs, nullptr);
        SetViewport(4, 4);
        ctx_->SetRasterizerState(rs.get());
        ctx_->SetShader(Stage::Vertex, vs.get());
        ctx_->SetShader(Stage::Pixel, ps.get());
        Buffer* cbs[] = {cb.get()};
        ctx_->SetConstantBuffers(Stage::Pixel, 0, 1, cbs);
        ctx_->SetInputLayout(layout.get());
        Buffer* vbs[] = {vb.get()};
        uint32_t stride = 12, offset = 0;
        ctx_->SetVertexBuffers(0, 1, vbs, &stride, &offset);
        ctx_->SetPrimitiveTopology(PrimitiveTopology::TriangleList);
        ctx_->Draw(3, 0);
        // Pixel (1, 2) has its centre at (-0.25, -0.25) in clip space. At that height the triangle
        // reaches 0.625 to each side of the middle, so the pixel is well clear of the edges.
        std::vector<Rgba8> px = ReadRgba8(target.get());
        ASSERT_EQ(px.size(), 16u);
        // Pixel (1, 2) lies inside the triangle.
        EXPECT_EQ(px[2 * 4 + 1].r, c.drawn ? 255 : 0)
            << "frontCounterClockwise=" << c.frontCounterClockwise << " clockwise=" << (c.vertices == cw);
    }
}

// Draws one clip-space quad at depth z through the fixture's shaders.
class GpuGlDraw : public GlDeviceTest {
protected:
    // The base class comes first because the objects below need its device. A fatal failure inside
    // it returns just from the base method, so it has to be asked for here before going on.
    void SetUp() override {
        GlDeviceTest::SetUp();
        if (HasFatalFailure()) return;
        // Adopt takes over the reference that the helper returns, so there is no further one to
        // release.
        vs_.Adopt(MakeShader(Stage::Vertex, kPositionVs));
        ps_.Adopt(MakeShader(Stage::Pixel, kSolidPs));
        const InputElementDesc e = {
            "POSITION", 0, Format::R32G32B32_FLOAT, 0, 0, InputClassification::PerVertex, 0};
        ASSERT_EQ(device_->CreateInputLayout(&e, 1, vs_.get(), layout_.Out()), Result::Ok);
        BufferDesc d;
        // Room for one quad: six vertices of three floats. Tests that write their own vertices
        // into this buffer have to stay within 72 bytes.
        d.byteWidth = 6 * 12;
        d.usage = Usage::Dynamic;
        d.cpuAccessFlags = CpuAccess::Write;
        d.bindFlags = BindFlag::VertexBuffer;
        ASSERT_EQ(device_->CreateBuffer(d, nullptr, vb_.Out()), Result::Ok);
        // One vec4, the block that kSolidPs reads.
        color_.Adopt(MakeConstantBuffer(nullptr, 16, Usage::Dynamic));
        RasterizerDesc rd;
        rd.cullMode = CullMode::Off;
        ASSERT_EQ(device_->CreateRasterizerState(rd, noCull_.Out()), Result::Ok);
    }
    void TearDown() override {
        // Mirrors SetUp: the fixture's objects go before the base class tears down.
        vs_.Reset();
        ps_.Reset();
        layout_.Reset();
        vb_.Reset();
        color_.Reset();
        noCull_.Reset();
        GlDeviceTest::TearDown();
    }
    // A quad over x0..x1 (clip space) at depth z in the colour.
    void Quad(float x0, float x1, float z, const Float4& color, Shader* ps = nullptr) {
        // Two triangles over the full height, (x0,1) (x1,1) (x0,-1) and (x1,1) (x1,-1) (x0,-1). A
        // caller picks pixel columns through x0 and x1 alone.
        const float v[18] = {x0, 1, z, x1, 1, z, x0, -1, z, x1, 1, z, x1, -1, z, x0, -1, z};
        MappedSubresource m;
        // Discard gives each call fresh memory, so quads drawn one after another keep their own
        // vertices and colours. An ASSERT here leaves just Quad, and the calling test runs on.
        ASSERT_EQ(ctx_->Map(vb_.get(), 0, MapType::WriteDiscard, 0, &m), Result::Ok);
        std::memcpy(m.data, v, sizeof v);
        ctx_->Unmap(vb_.get(), 0);
        ASSERT_EQ(ctx_->Map(color_.get(), 0, MapType::WriteDiscard, 0, &m), Result::Ok);
        std::memcpy(m.data, &color, 16);
        ctx_->Unmap(color_.get(), 0);
        ctx_->SetShader(Stage::Vertex, vs_.get());
        // A shader passed in replaces kSolidPs but still finds the colour in constant slot 0.
        ctx_->SetShader(Stage::Pixel, ps ? ps : ps_.get());
        ctx_->SetInputLayout(layout_.get());
        Buffer* vbs[] = {vb_.get()};
        uint32_t stride = 12, offset = 0;
        ctx_->SetVertexBuffers(0, 1, vbs, &stride, &offset);
        Buffer* cbs[] = {color_.get()};
        ctx_->SetConstantBuffers(Stage::Pixel, 0, 1, cbs);
        ctx_->SetPrimitiveTopology(PrimitiveTopology::TriangleList);
        // Replaces whatever rasterizer state the caller had set. A test of another state has to
        // set it after this call and draw the six vertices again, as the depth bias and depth clip
        // tests do. Targets, viewport, depth and blend states are left as the caller set them.
        ctx_->SetRasterizerState(noCull_.get());
        ctx_->Draw(6, 0);
    }
    Ref<Shader> vs_, ps_;
    Ref<InputLayout> layout_;
    Ref<Buffer> vb_, color_;
    Ref<RasterizerState> noCull_;
};

const Float4 kRed = {{1, 0, 0, 1}}, kGreen = {{0, 1, 0, 1}}, kBlue = {{0, 0, 1, 1}};

// Depth is 0..1 in clip space: 0.25 lands as 0.25, 1.0 is inside and -0.1 is clipped;
// reversed depth (clear 0, test Greater) keeps the larger value.
TEST_F(GpuGlDraw, DepthRunsZeroToOneAndReversed) {
    // Each pixel of the 4x1 target is 0.5 wide in clip space and serves one question, so the quads
    // below do not touch each other's pixels.
    Ref<Texture> target(MakeTarget(4, 1, Format::R8G8B8A8_UNORM));
    Ref<RenderTargetView> rtv(MakeRtv(target.get()));
    Texture2DDesc dd;
    dd.width = 4;
    dd.height = 1;
    // Typeless storage, which the view below reads as D32_FLOAT.
    dd.format = Format::R32_TYPELESS;
    dd.bindFlags = BindFlag::DepthStencil | BindFlag::ShaderResource;
    Ref<Texture> depth;
    ASSERT_EQ(device_->CreateTexture2D(dd, nullptr, depth.Out()), Result::Ok);
    ViewDesc dv;
    dv.format = Format::D32_FLOAT;
    dv.dimension = ViewDimension::Texture2D;
    Ref<DepthStencilView> dsv;
    ASSERT_EQ(device_->CreateDepthStencilView(depth.get(), &dv, dsv.Out()), Result::Ok);
    RenderTargetView* rtvs[] = {rtv.get()};

    // Reversed depth changes three things together: the clear value, the comparison and which of
    // the two depths is the nearer one. Changing one alone would reject everything or let the
    // farther quad win.
    struct Mode {
        bool reversed;
        float clear;
        Comparison func;
    } modes[] = {{false, 1.0f, Comparison::Less}, {true, 0.0f, Comparison::Greater}};
    for (const Mode& m : modes) {
        DepthStencilDesc d;
        // Just the comparison is set. The test and the depth writes rely on the description's
        // defaults, and the read-back further down shows that the depth was written.
        d.depthFunc = m.func;
        Ref<DepthStencilState> ds;
        ASSERT_EQ(device_->CreateDepthStencilState(d, ds.Out()), Result::Ok);
        ctx_->ClearRenderTargetView(rtv.get(), kBlack);
        ctx_->ClearDepthStencilView(dsv.get(), ClearFlag::Depth, m.clear, 0);
        ctx_->SetRenderTargets(1, rtvs, dsv.get());
        ctx_->SetDepthStencilState(ds.get(), 0);
        SetViewport(4, 1);
        // Pixel 0: the nearer quad drawn first must stay in front of the farther one.
        float nearZ = m.reversed ? 0.75f : 0.25f, farZ = m.reversed ? 0.25f : 0.75f;
        // The order matters: the farther quad must lose because of its depth, as it is drawn last.
        // Normally 0.75 is not less than 0.25, and reversed 0.25 is not greater than 0.75.
        Quad(-1.0f, -0.5f, nearZ, kRed);
        Quad(-1.0f, -0.5f, farZ, kGreen);
        // Pixel 1: exactly on the far end (1.0 or 0.0) is inside the clip volume.
        Quad(-0.5f, 0.0f, m.reversed ? 0.0f : 0.9999f, kBlue);
        // Pixel 2: below 0 in clip space is clipped away.
        Quad(0.0f, 0.5f, -0.1f, kRed);
        std::vector<Rgba8> px = ReadRgba8(target.get());
        ASSERT_EQ(px.size(), 4u);
        // Red shows that the depth test held; green would mean that the later quad went through.
        EXPECT_TRUE(Near(px[0], 255, 0, 0, 255)) << "reversed=" << m.reversed << " " << Show(px[0]);
        // This tells the two depth ranges apart. If clip depth ran from -1 to 1, -0.1 would lie
        // inside, map to 0.45 and pass both comparisons, leaving red here.
        EXPECT_TRUE(Near(px[2], 0, 0, 0, 0)) << "reversed=" << m.reversed << " " << Show(px[2]);
        // Skipped for reversed depth, where the blue quad lies at 0.0: that is not greater than
        // the cleared 0.0, so it leaves no colour to check.
        if (!m.reversed) {
            EXPECT_TRUE(Near(px[1], 0, 0, 255, 255)) << Show(px[1]);
        }
        // Four pixels of one 32-bit float each. The first must hold the clip depth unchanged; a
        // range of -1 to 1 would store 0.25 as 0.625.
        std::vector<uint8_t> z = ReadBack(depth.get());
        ASSERT_EQ(z.size(), 16u);
        float z0;
        std::memcpy(&z0, &z[0], 4);
        EXPECT_FLOAT_EQ(z0, nearZ) << "reversed=" << m.reversed;
        // Unbinds the targets before the next pass clears them and sets a new state.
        ctx_->SetRenderTargets(0, nullptr, nullptr);
    }
}

// A rasterizer depth bias pushes the written depth away from the viewer.
TEST_F(GpuGlDraw, DepthBiasMovesDepth) {
    Ref<Texture> target(MakeTarget(1, 1, Format::R8G8B8A8_UNORM));
    Ref<RenderTargetView> rtv(MakeRtv(target.get()));
    Texture2DDesc dd;
    dd.width = dd.height = 1;
    dd.format = Format::R32_TYPELESS;
    dd.bindFlags = BindFlag::DepthStencil;
    Ref<Texture> depth;
    ASSERT_EQ(device_->CreateTexture2D(dd, nullptr, depth.Out()), Result::Ok);
    ViewDesc dv;
    dv.format = Format::D32_FLOAT;
    dv.dimension = ViewDimension::Texture2D;
    Ref<DepthStencilView> dsv;
    ASSERT_EQ(device_->CreateDepthStencilView(depth.get(), &dv, dsv.Out()), Result::Ok);
    // Index 0 is the depth without bias and index 1 the depth with it, so the loop counter doubles
    // as the flag.
    float written[2];
    for (int biased = 0; biased < 2; ++biased) {
        RasterizerDesc rd;
        rd.cullMode = CullMode::Off;
        rd.depthBias = biased ? 10000 : 0;
        Ref<RasterizerState> rs;
        ASSERT_EQ(device_->CreateRasterizerState(rd, rs.Out()), Result::Ok);
        ctx_->ClearDepthStencilView(dsv.get(), ClearFlag::Depth, 1.0f, 0);
        RenderTargetView* rtvs[] = {rtv.get()};
        ctx_->SetRenderTargets(1, rtvs, dsv.get());
        SetViewport(1, 1);
        const Float4 white = {{1, 1, 1, 1}};
        // Used to fill and bind the buffers. Its own draw goes through the fixture's state, and
        // the clear that follows throws away the depth it wrote.
        Quad(-1, 1, 0.5f, white);
        // Again with the state under test, on a fresh depth buffer.
        ctx_->ClearDepthStencilView(dsv.get(), ClearFlag::Depth, 1.0f, 0);
        ctx_->SetRasterizerState(rs.get());
        ctx_->Draw(6, 0);
        // The depth texture is taken off the context before it is read back.
        ctx_->SetRenderTargets(0, nullptr, nullptr);
        std::vector<uint8_t> z = ReadBack(depth.get());
        ASSERT_EQ(z.size(), 4u);
        std::memcpy(&written[biased], z.data(), 4);
    }
    EXPECT_FLOAT_EQ(written[0], 0.5f);
    // How much one unit of bias adds depends on the depth format and the implementation, so the
    // result is held between loose bounds: it has to move away from the viewer, but by less than
    // 0.1.
    EXPECT_GT(written[1], 0.5f + 1e-5f);
    EXPECT_LT(written[1], 0.6f);
}

// Without depth clipping a quad in front of the near plane is clamped to it
// and drawn; with it (the default) the quad is clipped away.
TEST_F(GpuGlDraw, DepthClipOffClampsInsteadOfClipping) {
    // No depth texture is bound in this test, so a missing quad can be blamed on clipping and not
    // on a depth comparison.
    Ref<Texture> target(MakeTarget(1, 1, Format::R8G8B8A8_UNORM));
    Ref<RenderTargetView> rtv(MakeRtv(target.get()));
    const struct {
        bool depthClip;
        bool drawn;
    } cases[] = {{true, false}, {false, true}};
    for (const auto& c : cases) {
        RasterizerDesc rd;
        rd.cullMode = CullMode::Off;
        rd.depthClipEnable = c.depthClip;
        Ref<RasterizerState> rs;
        ASSERT_EQ(device_->CreateRasterizerState(rd, rs.Out()), Result::Ok);
        ctx_->ClearRenderTargetView(rtv.get(), kBlack);
        RenderTargetView* rtvs[] = {rtv.get()};
        ctx_->SetRenderTargets(1, rtvs, nullptr);
        SetViewport(1, 1);
        // Drawn with the fixture's state, which clips by default, so this draw leaves no pixel.
        // What is checked comes from the second draw.
        Quad(-1, 1, -0.1f, kRed);
        // Again with the state under test.
        ctx_->SetRasterizerState(rs.get());
        ctx_->Draw(6, 0);
        ctx_->SetRenderTargets(0, nullptr, nullptr);
        std::vector<Rgba8> px = ReadRgba8(target.get());
        // A single pixel tells both outcomes apart: red for a clamped quad, the clear colour for a
        // clipped one.
        ASSERT_EQ(px.size(), 1u);
        if (c.drawn)
            EXPECT_TRUE(Near(px[0], 255, 0, 0, 255)) << "depth clip off: " << Show(px[0]);
        else
            EXPECT_TRUE(Near(px[0], 0, 0, 0, 0)) << "depth clip on: " << Show(px[0]);
    }
}

// An sRGB view of typeless storage encodes what is written and decodes what is read.
TEST_F(GpuGlDraw, SrgbViewEncodesAndDecodes) {
    // Typeless storage lets the same bytes be viewed as sRGB and as plain UNORM, which the last
    // part of the test depends on.
    Texture2DDesc d;
    d.width = 2;
    d.height = 1;
    d.format = Format::R8G8B8A8_TYPELESS;
    d.bindFlags = BindFlag::RenderTarget | BindFlag::ShaderResource;
    Ref<Texture> tex;
    ASSERT_EQ(device_->CreateTexture2D(d, nullptr, tex.Out()), Result::Ok);
    Ref<RenderTargetView> srgb(MakeRtv(tex.get(), Format::R8G8B8A8_UNORM_SRGB));
    // Clear: linear 0.5 is stored as sRGB 188.
    const float half[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    ctx_->ClearRenderTargetView(srgb.get(), half);
    // The read-back returns the stored bytes without decoding them, so the encoding done by the
    // view is visible.
    std::vector<Rgba8> px = ReadRgba8(tex.get());
    ASSERT_EQ(px.size(), 2u);
    EXPECT_TRUE(Near(px[0], 188, 188, 188, 255, 1)) << Show(px[0]);
    // A draw through the sRGB view encodes likewise.
    RenderTargetView* rtvs[] = {srgb.get()};
    ctx_->SetRenderTargets(1, rtvs, nullptr);
    SetViewport(2, 1);
    const Float4 quarter = {{0.214f, 0.214f, 0.214f, 1}};  // sRGB 128
    // Covers both pixels, and the check uses the second one. The texture now stores 128, the value
    // that both views read below.
    Quad(-1, 1, 0.5f, quarter);
    px = ReadRgba8(tex.get());
    EXPECT_TRUE(Near(px[1], 128, 128, 128, 255, 1)) << Show(px[1]);

    // Read back through views: sRGB decodes 128 to 0.214, UNORM sees 0.5.
    Ref<Texture> out(MakeTarget(2, 1, Format::R8G8B8A8_UNORM));
    Ref<RenderTargetView> outRtv(MakeRtv(out.get()));
    // Both pixels fetch the same texel, (1, 0), and differ just in the view they go through. A
    // difference in the output can then come from nothing but the view's format.
    Ref<Shader> copy(MakeShader(Stage::Pixel, R"(
layout(location = 0) out vec4 color;
layout(binding = QV_SRV(0)) uniform sampler2D srgbView;
layout(binding = QV_SRV(1)) uniform sampler2D linearView;
void main() {
    ivec2 p = ivec2(gl_FragCoord.xy);
    color = p.x == 0 ? texelFetch(srgbView, ivec2(1, 0), 0) : texelFetch(linearView, ivec2(1, 0), 0);
}
)"));
    ViewDesc sv;
    sv.format = Format::R8G8B8A8_UNORM_SRGB;
    sv.dimension = ViewDimension::Texture2D;
    Ref<ShaderResourceView> srgbSrv, linearSrv;
    ASSERT_EQ(device_->CreateShaderResourceView(tex.get(), &sv, srgbSrv.Out()), Result::Ok);
    // The description is reused with another format; the texture behind both views is the same.
    sv.format = Format::R8G8B8A8_UNORM;
    ASSERT_EQ(device_->CreateShaderResourceView(tex.get(), &sv, linearSrv.Out()), Result::Ok);
    RenderTargetView* outs[] = {outRtv.get()};
    // From here on tex is no longer the render target. That has to happen before its views are
    // read, since GL leaves sampling a texture that is being rendered to undefined.
    ctx_->SetRenderTargets(1, outs, nullptr);
    ShaderResourceView* srvs[] = {srgbSrv.get(), linearSrv.get()};
    ctx_->SetShaderResources(Stage::Pixel, 0, 2, srvs);
    // Sets up the vertices and the fixed state. Its grey is painted over by the next draw, which
    // repeats the quad with the copying shader.
    Quad(-1, 1, 0.5f, quarter);
    ctx_->SetShader(Stage::Pixel, copy.get());
    ctx_->Draw(6, 0);
    px = ReadRgba8(out.get());
    ASSERT_EQ(px.size(), 2u);
    // The stored 128 decodes to about 0.216, and the target is plain UNORM, so it is kept as 0.216
    // * 255 = 55 without being encoded again.
    EXPECT_TRUE(Near(px[0], 55, 55, 55, 255, 2)) << "sRGB view " << Show(px[0]);
    EXPECT_TRUE(Near(px[1], 128, 128, 128, 255, 1)) << "linear view " << Show(px[1]);
}

// A BC1 block (red in the top row, blue in the bottom one) decodes where it should.
TEST_F(GpuGlDraw, Bc1TextureSamples) {
    // colour0 = red (0xF800) > colour1 = blue (0x001F): four-colour mode; rows of
    // two-bit indices: row 0 all 0, rows 1-2 index 2 and 3, row 3 all 1.
    const uint8_t block[8] = {0x00, 0xF8, 0x1F, 0x00, 0x00, 0xAA, 0xFF, 0x55};
    // The end points are stored low byte first, so 00 F8 is 0xF800. The last four bytes are the
    // rows from the top: 0xAA is the index 2 four times, 0xFF the index 3 and 0x55 the index 1.
    Ref<Texture> tex;
    Ref<ShaderResourceView> srv;
    // The pitch counts a row of blocks and not of texels: one 8-byte block spans the whole width
    // of 4.
    MakeImmutableTexture(4, 4, Format::BC1_UNORM, block, 8, &tex, &srv);
    Ref<SamplerState> sampler(MakePointSampler());
    Ref<Shader> ps(MakeShader(Stage::Pixel, R"(
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 color;
layout(binding = QV_SRV(3)) uniform sampler2D tex;
void main() { color = texture(tex, uv); }
)",
                              "#qvsampler 3 5\n"));
    Ref<Texture> target(MakeTarget(4, 4, Format::R8G8B8A8_UNORM));
    Ref<RenderTargetView> rtv(MakeRtv(target.get()));
    // The texture sits in slot 3 and the sampler in slot 5, as the shader's #qvsampler line pairs
    // them. Two different numbers show a mix-up that 0 and 0 would hide.
    DrawFullscreen(rtv.get(), 4, 4, ps.get(), srv.get(), 3, sampler.get(), 5);
    std::vector<Rgba8> px = ReadRgba8(target.get());
    ASSERT_EQ(px.size(), 16u);
    // Checks the first and the last row together. Swapped rows would exchange red and blue, and
    // the tolerance of 8 allows for decoders that expand the 5-bit channels differently.
    for (int x = 0; x < 4; ++x) {
        EXPECT_TRUE(Near(px[x], 255, 0, 0, 255, 8)) << "row 0 " << Show(px[x]);
        EXPECT_TRUE(Near(px[12 + x], 0, 0, 255, 255, 8)) << "row 3 " << Show(px[12 + x]);
    }
    // Index 2 is 2/3 red + 1/3 blue.
    EXPECT_TRUE(Near(px[4], 170, 0, 85, 255, 10)) << Show(px[4]);
}

// A triangle over half of a 4x multisampled target, resolved: inside full, outside empty,
// the diagonal between.
TEST_F(GpuGlDraw, MultisampledTargetResolves) {
    uint32_t levels = 0;
    ASSERT_EQ(device_->CheckMultisampleQualityLevels(Format::R8G8B8A8_UNORM, 4, &levels), Result::Ok);
    // A driver without 4 samples fails here, before the target is made.
    ASSERT_GT(levels, 0u);
    const uint32_t N = 8;
    Ref<Texture> ms(MakeTarget(N, N, Format::R8G8B8A8_UNORM, 4));
    Ref<RenderTargetView> rtv(MakeRtv(ms.get()));
    // Resolving needs a target of the same size and format with a single sample; the multisampled
    // one is not read back itself.
    Ref<Texture> resolved(MakeTarget(N, N, Format::R8G8B8A8_UNORM));
    ctx_->ClearRenderTargetView(rtv.get(), kBlack);
    RenderTargetView* rtvs[] = {rtv.get()};
    ctx_->SetRenderTargets(1, rtvs, nullptr);
    SetViewport(N, N);
    // Lower-left half below the diagonal from top-left to bottom-right.
    const float tri[9] = {-1, 1, 0.5f, 1, -1, 0.5f, -1, -1, 0.5f};
    MappedSubresource m;
    // Fills the fixture's buffers by hand, because Quad would draw a rectangle and this test needs
    // a slanted edge.
    ASSERT_EQ(ctx_->Map(color_.get(), 0, MapType::WriteDiscard, 0, &m), Result::Ok);
    const Float4 white = {{1, 1, 1, 1}};
    std::memcpy(m.data, &white, 16);
    ctx_->Unmap(color_.get(), 0);
    ASSERT_EQ(ctx_->Map(vb_.get(), 0, MapType::WriteDiscard, 0, &m), Result::Ok);
    // The triangle takes 36 of the buffer's 72 bytes, and the draw below uses three vertices to
    // match.
    std::memcpy(m.data, tri, sizeof tri);
    ctx_->Unmap(vb_.get(), 0);
    ctx_->SetShader(Stage::Vertex, vs_.get());
    ctx_->SetShader(Stage::Pixel, ps_.get());
    ctx_->SetInputLayout(layout_.get());
    Buffer* vbs[] = {vb_.get()};
    uint32_t stride = 12, offset = 0;
    ctx_->SetVertexBuffers(0, 1, vbs, &stride, &offset);
    Buffer* cbs[] = {color_.get()};
    ctx_->SetConstantBuffers(Stage::Pixel, 0, 1, cbs);
    ctx_->SetRasterizerState(noCull_.get());
    ctx_->SetPrimitiveTopology(PrimitiveTopology::TriangleList);
    ctx_->Draw(3, 0);
    // Takes the multisampled texture off the context before its samples are resolved, so it is not
    // a target and a source at once.
    ctx_->SetRenderTargets(0, nullptr, nullptr);
    ctx_->ResolveSubresource(resolved.get(), 0, ms.get(), 0, Format::R8G8B8A8_UNORM);
    std::vector<Rgba8> px = ReadRgba8(resolved.get());
    ASSERT_EQ(px.size(), size_t(N * N));
    int partial = 0;
    for (uint32_t y = 0; y < N; ++y)
        for (uint32_t x = 0; x < N; ++x) {
            const Rgba8& p = px[y * N + x];
            // The edge runs through the pixels with x equal to y. A margin of one pixel on each
            // side is left out, so that sample positions do not matter: (2, 4) must be full and
            // (4, 2) empty, while (3, 4) is not judged.
            if (x + 1 < y) {
                EXPECT_EQ(p.r, 255) << x << "," << y;
            }
            if (x > y + 1) {
                EXPECT_EQ(p.r, 0) << x << "," << y;
            }
            // A value in between can arise just from averaging covered and uncovered samples.
            // Without multisampling each pixel would be 0 or 255, and the count would stay 0.
            if (p.r > 0 && p.r < 255) ++partial;
        }
    EXPECT_GT(partial, 0) << "no pixel on the edge averaged its samples";
}

// Maps with discard give the next draws fresh memory and no-overwrite writes beside
// what earlier draws read: each third of the target keeps its own colour. The colours
// come from a dynamic constant buffer, and from a dynamic structured buffer, which a
// software rasterizer reads only when it shades the pixels.
TEST_F(GpuGlDraw, MapDiscardAndNoOverwriteKeepEarlierDraws) {
    // Reads element 0 of its view, so the view's first element chooses the region. The
    // constant-buffer pass chooses it through the bound range instead.
    Ref<Shader> structuredPs(MakeShader(Stage::Pixel, R"(
layout(location = 0) out vec4 color;
layout(std430, binding = QV_SRV_BUFFER(0)) readonly buffer Colors { vec4 colors[]; };
void main() { color = colors[0]; }
)"));
    for (bool structured : {false, true}) {
        SCOPED_TRACE(structured ? "structured buffer" : "constant buffer");
        Ref<Texture> target(MakeTarget(3, 1, Format::R8G8B8A8_UNORM));
        Ref<RenderTargetView> rtv(MakeRtv(target.get()));
        RenderTargetView* rtvs[] = {rtv.get()};
        ctx_->ClearRenderTargetView(rtv.get(), kBlack);
        ctx_->SetRenderTargets(1, rtvs, nullptr);
        Ref<Buffer> colors;
        if (structured) {
            BufferDesc d;
            // Two regions of 256 bytes each, or 32 elements of 16 bytes. The constant buffer of
            // the other pass has the same size, so the maps below fit both.
            d.byteWidth = 512;
            d.usage = Usage::Dynamic;
            d.cpuAccessFlags = CpuAccess::Write;
            d.bindFlags = BindFlag::ShaderResource;
            d.miscFlags = ResourceMisc::BufferStructured;
            d.structureByteStride = 16;
            ASSERT_EQ(device_->CreateBuffer(d, nullptr, colors.Out()), Result::Ok);
        } else {
            colors.Adopt(MakeConstantBuffer(nullptr, 512, Usage::Dynamic));
        }
        Ref<ShaderResourceView> views[2];
        // The loop does not run at all for the constant buffer. View 0 starts at element 0 and
        // view 1 at element 16, which is byte 256.
        for (uint32_t i = 0; structured && i < 2; ++i) {
            ViewDesc v;
            v.dimension = ViewDimension::Buffer;
            v.firstElement = i * 16;
            v.numElements = 16;
            ASSERT_EQ(device_->CreateShaderResourceView(colors.get(), &v, views[i].Out()), Result::Ok);
        }
        ctx_->SetShader(Stage::Vertex, vs_.get());
        ctx_->SetShader(Stage::Pixel, structured ? structuredPs.get() : ps_.get());
        ctx_->SetInputLayout(layout_.get());
        ctx_->SetRasterizerState(noCull_.get());
        ctx_->SetPrimitiveTopology(PrimitiveTopology::TriangleList);
        // One quad over the whole target; the viewport picks the third.
        const float v[18] = {-1, 1, 0.5f, 1, 1, 0.5f, -1, -1, 0.5f, 1, 1, 0.5f, 1, -1, 0.5f, -1, -1, 0.5f};
        MappedSubresource m;
        // The vertices are written once and shared by the three draws; just the colours are mapped
        // again in between.
        ASSERT_EQ(ctx_->Map(vb_.get(), 0, MapType::WriteDiscard, 0, &m), Result::Ok);
        std::memcpy(m.data, v, sizeof v);
        ctx_->Unmap(vb_.get(), 0);
        Buffer* vbs[] = {vb_.get()};
        uint32_t stride = 12, offset = 0;
        ctx_->SetVertexBuffers(0, 1, vbs, &stride, &offset);
        // Region r is bytes 256r..256r+15 of the buffer.
        auto drawThird = [&](int third, uint32_t region) {
            // A viewport of one pixel squeezes the whole quad into that column, so the draws share
            // their vertices and still write separate pixels.
            Viewport vp{float(third), 0, 1, 1, 0, 1};
            ctx_->SetViewports(1, &vp);
            if (structured) {
                ShaderResourceView* srvs[] = {views[region].get()};
                ctx_->SetShaderResources(Stage::Pixel, 0, 1, srvs);
            } else {
                Buffer* cbs[] = {colors.get()};
                // Counted in 16-byte constants: region 1 starts at constant 16, which is byte 256
                // and keeps to the required multiple of 16.
                uint32_t first = region * 16, num = 16;
                ctx_->SetConstantBuffers(Stage::Pixel, 0, 1, cbs, &first, &num);
            }
            ctx_->Draw(6, 0);
        };
        // Red goes to region 0. No read-back or wait comes before the last draw, so the later maps
        // happen while this one may still be pending.
        ASSERT_EQ(ctx_->Map(colors.get(), 0, MapType::WriteDiscard, 0, &m), Result::Ok);
        std::memcpy(m.data, &kRed, 16);
        ctx_->Unmap(colors.get(), 0);
        drawThird(0, 0);
        // No-overwrite promises to leave alone what earlier draws read. The write keeps to that:
        // it starts at byte 256, and red lies in bytes 0 to 15.
        ASSERT_EQ(ctx_->Map(colors.get(), 0, MapType::WriteNoOverwrite, 0, &m), Result::Ok);
        std::memcpy(static_cast<uint8_t*>(m.data) + 256, &kGreen, 16);
        ctx_->Unmap(colors.get(), 0);
        drawThird(1, 1);
        // Blue goes to the same offset that red used. Without fresh memory a draw that has not run
        // yet would pick it up, and pixel 0 would come out blue.
        ASSERT_EQ(ctx_->Map(colors.get(), 0, MapType::WriteDiscard, 0, &m), Result::Ok);
        std::memcpy(m.data, &kBlue, 16);
        ctx_->Unmap(colors.get(), 0);
        drawThird(2, 0);
        // Read just once, after the last draw, because a read-back in between would make the
        // earlier draws finish and hide a mistake in the maps.
        std::vector<Rgba8> px = ReadRgba8(target.get());
        ASSERT_EQ(px.size(), 3u);
        EXPECT_TRUE(Near(px[0], 255, 0, 0, 255)) << Show(px[0]);
        EXPECT_TRUE(Near(px[1], 0, 255, 0, 255)) << Show(px[1]);
        EXPECT_TRUE(Near(px[2], 0, 0, 255, 255)) << Show(px[2]);
        // A null array empties the slot, so that the view is no longer bound when its reference
        // goes at the end of the pass.
        ctx_->SetShaderResources(Stage::Pixel, 0, 1, nullptr);
    }
}

// Alpha blending over two targets: one state for both, then a different state per target.
TEST_F(GpuGlDraw, BlendStatesApplyToTheirTargets) {
    Ref<Texture> t0(MakeTarget(1, 1, Format::R8G8B8A8_UNORM)), t1(MakeTarget(1, 1, Format::R8G8B8A8_UNORM));
    Ref<RenderTargetView> r0(MakeRtv(t0.get())), r1(MakeRtv(t1.get()));
    // Writes the same colour to both targets, so a difference between them can come just from the
    // blend state.
    Ref<Shader> two(MakeShader(Stage::Pixel, R"(
layout(location = 0) out vec4 c0;
layout(location = 1) out vec4 c1;
layout(std140, row_major, binding = QV_CB(0)) uniform Params { vec4 solid; };
void main() { c0 = solid; c1 = solid; }
)"));
    // Sets the entry for target 0 alone. Without independent blending that entry has to count for
    // target 1 too, which the first case checks.
    BlendDesc shared;
    shared.renderTarget[0].blendEnable = true;
    shared.renderTarget[0].srcBlend = Blend::SrcAlpha;
    shared.renderTarget[0].destBlend = Blend::InvSrcAlpha;
    BlendDesc perTarget = shared;
    perTarget.independentBlendEnable = true;
    perTarget.renderTarget[1].blendEnable = false;
    // Target 1 takes green and alpha without blending. Red keeps the 255 of the clear, green
    // becomes 255 and alpha 128, which gives (255,255,0,128).
    perTarget.renderTarget[1].renderTargetWriteMask = ColorWrite::Green | ColorWrite::Alpha;
    // Target 0 mixes half green with half of the red clear in both cases, giving 128 and 128. Its
    // alpha of 128 is the shader's 0.5 as written: the description sets blend factors for the
    // colour and leaves those for alpha at their defaults.
    struct Case {
        const BlendDesc* desc;
        Rgba8 t0, t1;
    } cases[] = {{&shared, {128, 128, 0, 128}, {128, 128, 0, 128}},
                 {&perTarget, {128, 128, 0, 128}, {255, 255, 0, 128}}};
    const Float4 halfGreen = {{0, 1, 0, 0.5f}};
    for (const Case& c : cases) {
        Ref<BlendState> bs;
        ASSERT_EQ(device_->CreateBlendState(*c.desc, bs.Out()), Result::Ok);
        const float red[4] = {1, 0, 0, 1};
        // Both targets start from opaque red, so the kept share of the old colour shows in the red
        // channel.
        ctx_->ClearRenderTargetView(r0.get(), red);
        ctx_->ClearRenderTargetView(r1.get(), red);
        RenderTargetView* rtvs[] = {r0.get(), r1.get()};
        ctx_->SetRenderTargets(2, rtvs, nullptr);
        SetViewport(1, 1);
        ctx_->SetBlendState(bs.get(), nullptr, 0xFFFFFFFFu);
        Quad(-1, 1, 0.5f, halfGreen, two.get());
        // Back to the default blending, so that the state does not reach past its own case.
        ctx_->SetBlendState(nullptr, nullptr, 0xFFFFFFFFu);
        std::vector<Rgba8> p0 = ReadRgba8(t0.get()), p1 = ReadRgba8(t1.get());
        ASSERT_EQ(p0.size(), 1u);
        ASSERT_EQ(p1.size(), 1u);
        EXPECT_TRUE(Near(p0[0], c.t0.r, c.t0.g, c.t0.b, c.t0.a))
            << "independent=" << c.desc->independentBlendEnable << " " << Show(p0[0]);
        EXPECT_TRUE(Near(p1[0], c.t1.r, c.t1.g, c.t1.b, c.t1.a))
            << "independent=" << c.desc->independentBlendEnable << " " << Show(p1[0]);
    }
}

// Two points at the centres of pixels (2, 2) and (5, 5) of an 8x8 target, red and green.
const char kTwoPointsVs[] = R"(
layout(location = 0) out vec4 vcolor;
void main() {
    float c = gl_VertexID == 0 ? -0.375 : 0.375;
    vcolor = gl_VertexID == 0 ? vec4(1, 0, 0, 1) : vec4(0, 1, 0, 1);
    gl_Position = vec4(c, -c, 0.5, 1.0);
}
)";

// The geometry stage grows each point into a square whose half side comes from its own
// constant buffer, passing the point's colour on. Without it the points stay single pixels,
// also once it is unbound again.
TEST_F(GpuGlDraw, GeometryStageExpandsPoints) {
    const uint32_t N = 8;
    Ref<Texture> target(MakeTarget(N, N, Format::R8G8B8A8_UNORM));
    Ref<RenderTargetView> rtv(MakeRtv(target.get()));
    Ref<Shader> pointsVs(MakeShader(Stage::Vertex, kTwoPointsVs));
    // The loop emits the corners as a strip: top left, top right, bottom left, bottom right. The
    // offset is added in clip space, where w is 1, so no division changes the size.
    Ref<Shader> gs(MakeShader(Stage::Geometry, R"(
layout(points) in;
layout(triangle_strip, max_vertices = 4) out;
layout(location = 0) in vec4 vcolor[];
layout(location = 0) out vec4 color;
layout(std140, row_major, binding = QV_CB(1)) uniform Sprite { vec4 halfSide; };
void main() {
    for (int i = 0; i < 4; ++i) {
        vec2 corner = vec2((i & 1) != 0 ? 1.0 : -1.0, (i & 2) != 0 ? -1.0 : 1.0);
        gl_Position = gl_in[0].gl_Position + vec4(corner * halfSide.xy, 0.0, 0.0);
        color = vcolor[0];
        EmitVertex();
    }
    EndPrimitive();
}
)"));
    // Inputs are matched by location and not by name. Location 0 carries the colour both from the
    // geometry shader and straight from the vertex shader, so this shader serves all three passes.
    Ref<Shader> ps(MakeShader(Stage::Pixel, R"(
layout(location = 0) in vec4 color;
layout(location = 0) out vec4 outColor;
void main() { outColor = color; }
)"));
    // 1.5 pixels each way: the 3x3 pixels around each point.
    const Float4 halfSide = {{1.5f * 2 / N, 1.5f * 2 / N, 0, 0}};
    // The half side is 1.5 * 2 / 8 = 0.375. Around the centre of pixel 2, at 2.5, it reaches from
    // 1 to 4 and so covers the pixels 1, 2 and 3.
    Ref<Buffer> cb(MakeConstantBuffer(&halfSide, sizeof halfSide));
    RenderTargetView* rtvs[] = {rtv.get()};
    SetViewport(N, N);
    Buffer* cbs[] = {cb.get()};
    // Slot 1 of the geometry stage alone. No other stage has this buffer, so the squares get their
    // size just if the stage's own slots reach the shader.
    ctx_->SetConstantBuffers(Stage::Geometry, 1, 1, cbs);
    ctx_->SetShader(Stage::Vertex, pointsVs.get());
    ctx_->SetShader(Stage::Pixel, ps.get());
    // The vertex shader makes its points from gl_VertexID, so there is no layout and no vertex
    // buffer.
    ctx_->SetInputLayout(nullptr);
    ctx_->SetRasterizerState(noCull_.get());
    ctx_->SetPrimitiveTopology(PrimitiveTopology::PointList);
    // The third pass repeats the first after the geometry shader was in use, which shows that
    // unbinding really removes the stage.
    for (int pass = 0; pass < 3; ++pass) {
        const bool expanded = pass == 1;
        SCOPED_TRACE(pass == 0 ? "no geometry shader" : expanded ? "geometry shader" : "unbound again");
        ctx_->SetRenderTargets(1, rtvs, nullptr);
        ctx_->ClearRenderTargetView(rtv.get(), kBlack);
        ctx_->SetShader(Stage::Geometry, expanded ? gs.get() : nullptr);
        ctx_->Draw(2, 0);
        std::vector<Rgba8> px = ReadRgba8(target.get());
        ASSERT_EQ(px.size(), size_t(N * N));
        for (int y = 0; y < int(N); ++y)
            for (int x = 0; x < int(N); ++x) {
                // A reach of 1 around the centre is the 3x3 square and 0 the single pixel. The
                // squares cover pixels 1 to 3 and 4 to 6, so they touch at a corner and do not
                // overlap.
                const int reach = expanded ? 1 : 0;
                const bool red = std::abs(x - 2) <= reach && std::abs(y - 2) <= reach;
                const bool green = std::abs(x - 5) <= reach && std::abs(y - 5) <= reach;
                EXPECT_TRUE(Near(px[y * N + x], red ? 255 : 0, green ? 255 : 0, 0, red || green ? 255 : 0))
                    << "at " << x << "," << y << " " << Show(px[y * N + x]);
            }
    }
    ctx_->SetShader(Stage::Geometry, nullptr);
}

// A pass-through geometry shader keeps the triangles where they are and colours each from the
// texel of its primitive index, read through a view bound to the geometry stage.
TEST_F(GpuGlDraw, PassThroughGeometryStageColoursEachTriangle) {
    const uint32_t N = 4;
    Ref<Texture> target(MakeTarget(N, N, Format::R8G8B8A8_UNORM));
    Ref<RenderTargetView> rtv(MakeRtv(target.get()));
    // Two triangles over the target, split along the diagonal from top-right to bottom-left.
    Ref<Shader> quadVs(MakeShader(Stage::Vertex, R"(
void main() {
    const vec2 corners[6] = vec2[6](vec2(-1, 1), vec2(1, 1), vec2(-1, -1), vec2(1, 1), vec2(1, -1), vec2(-1, -1));
    gl_Position = vec4(corners[gl_VertexID], 0.5, 1.0);
}
)"));
    // The palette is read with texelFetch, which uses no sampler state, so no #qvsampler line is
    // given. The primitive index is 0 for the first triangle and 1 for the second.
    Ref<Shader> gs(MakeShader(Stage::Geometry, R"(
layout(triangles) in;
layout(triangle_strip, max_vertices = 3) out;
layout(location = 0) out vec4 color;
layout(binding = QV_SRV(2)) uniform sampler2D palette;
void main() {
    for (int i = 0; i < 3; ++i) {
        gl_Position = gl_in[i].gl_Position;
        color = texelFetch(palette, ivec2(gl_PrimitiveIDIn, 0), 0);
        EmitVertex();
    }
    EndPrimitive();
}
)"));
    Ref<Shader> ps(MakeShader(Stage::Pixel, R"(
layout(location = 0) in vec4 color;
layout(location = 0) out vec4 outColor;
void main() { outColor = color; }
)"));
    const uint8_t texels[] = {0, 0, 255, 255, 255, 255, 0, 255};  // blue, yellow
    Ref<Texture> tex;
    Ref<ShaderResourceView> palette;
    MakeImmutableTexture(2, 1, Format::R8G8B8A8_UNORM, texels, 8, &tex, &palette);
    ctx_->ClearRenderTargetView(rtv.get(), kBlack);
    RenderTargetView* rtvs[] = {rtv.get()};
    ctx_->SetRenderTargets(1, rtvs, nullptr);
    SetViewport(N, N);
    ShaderResourceView* srvs[] = {palette.get()};
    // Slot 2 of the geometry stage, matching QV_SRV(2) in the shader. The pixel stage does not get
    // this view.
    ctx_->SetShaderResources(Stage::Geometry, 2, 1, srvs);
    ctx_->SetShader(Stage::Vertex, quadVs.get());
    ctx_->SetShader(Stage::Geometry, gs.get());
    ctx_->SetShader(Stage::Pixel, ps.get());
    ctx_->SetInputLayout(nullptr);
    ctx_->SetRasterizerState(noCull_.get());
    ctx_->SetPrimitiveTopology(PrimitiveTopology::TriangleList);
    ctx_->Draw(6, 0);
    // Stage and view are taken off again, so neither stays bound once the references of this test
    // are gone.
    ctx_->SetShader(Stage::Geometry, nullptr);
    ctx_->SetShaderResources(Stage::Geometry, 2, 1, nullptr);
    std::vector<Rgba8> px = ReadRgba8(target.get());
    ASSERT_EQ(px.size(), size_t(N * N));
    for (uint32_t y = 0; y < N; ++y)
        for (uint32_t x = 0; x < N; ++x) {
            const Rgba8& p = px[y * N + x];
            // The centres of these pixels lie exactly on the shared diagonal, for example (0, 3)
            // at 0.5 + 3.5 = 4. Which triangle gets them is up to the fill rule, so both colours
            // are accepted, but not the clear colour.
            if (x + y == N - 1) {
                // On the shared edge: one triangle or the other, never none.
                EXPECT_TRUE(Near(p, 0, 0, 255, 255) || Near(p, 255, 255, 0, 255)) << x << "," << y << Show(p);
            } else if (x + y < N - 1) {
                EXPECT_TRUE(Near(p, 0, 0, 255, 255))
                    << "first triangle at " << x << "," << y << " " << Show(p);
            } else {
                EXPECT_TRUE(Near(p, 255, 255, 0, 255))
                    << "second triangle at " << x << "," << y << " " << Show(p);
            }
        }
}

// A compute shader reads a structured buffer and a constant buffer and writes another
// structured buffer, which reads back.
TEST_F(GpuGl, ComputeWritesStructuredBuffer) {
    // Must stay a multiple of 64, the group size in the shader, or the division in Dispatch would
    // leave the last elements unwritten.
    const uint32_t kCount = 256;
    Ref<Shader> cs(MakeShader(Stage::Compute, R"(
layout(local_size_x = 64) in;
layout(std140, binding = QV_CB(0)) uniform Params { uint add; };
layout(std430, binding = QV_SRV_BUFFER(0)) readonly buffer In { uint inValues[]; };
layout(std430, binding = QV_UAV_BUFFER(0)) buffer Out { uint outValues[]; };
void main() {
    uint i = gl_GlobalInvocationID.x;
    outValues[i] = inValues[i] * inValues[i] + add;
}
)"));
    // Each element holds its own index, so a read from the wrong place gives a wrong square and
    // not just a shifted equal value.
    std::vector<uint32_t> input(kCount);
    for (uint32_t i = 0; i < kCount; ++i)
        input[i] = i;
    BufferDesc d;
    d.byteWidth = kCount * 4;
    d.bindFlags = BindFlag::ShaderResource;
    d.miscFlags = ResourceMisc::BufferStructured;
    d.structureByteStride = 4;
    d.usage = Usage::Immutable;
    SubresourceData init{input.data(), 0, 0};
    Ref<Buffer> in, out;
    ASSERT_EQ(device_->CreateBuffer(d, &init, in.Out()), Result::Ok);
    // The description is reused for the output. An immutable buffer cannot be written by the
    // shader, so the usage changes along with the binding.
    d.bindFlags = BindFlag::UnorderedAccess;
    d.usage = Usage::Default;
    ASSERT_EQ(device_->CreateBuffer(d, nullptr, out.Out()), Result::Ok);
    Ref<ShaderResourceView> srv;
    Ref<UnorderedAccessView> uav;
    // Without a description the view covers the structured buffer as it was made, here 256
    // elements of 4 bytes.
    ASSERT_EQ(device_->CreateShaderResourceView(in.get(), nullptr, srv.Out()), Result::Ok);
    ASSERT_EQ(device_->CreateUnorderedAccessView(out.get(), nullptr, uav.Out()), Result::Ok);
    // The shader reads just the first value; the others fill the buffer up to 16 bytes.
    const uint32_t params[4] = {7, 0, 0, 0};
    Ref<Buffer> cb(MakeConstantBuffer(params, 16));
    ctx_->SetShader(Stage::Compute, cs.get());
    Buffer* cbs[] = {cb.get()};
    ctx_->SetConstantBuffers(Stage::Compute, 0, 1, cbs);
    ShaderResourceView* srvs[] = {srv.get()};
    ctx_->SetShaderResources(Stage::Compute, 0, 1, srvs);
    UnorderedAccessView* uavs[] = {uav.get()};
    ctx_->SetUnorderedAccessViews(Stage::Compute, 0, 1, uavs);
    // 256 / 64 = 4 groups, which run the shader once for each element.
    ctx_->Dispatch(kCount / 64, 1, 1);
    // The test issues no barrier of its own, so making the shader's writes visible to this read is
    // up to the device.
    std::vector<uint8_t> bytes = ReadBuffer(out.get());
    ASSERT_EQ(bytes.size(), kCount * 4);
    for (uint32_t i = 0; i < kCount; ++i) {
        uint32_t v;
        std::memcpy(&v, &bytes[i * 4], 4);
        // Element 0 gives 7, so the constant shows even where the square is zero, and element 255
        // gives 65025 + 7 = 65032.
        ASSERT_EQ(v, i * i + 7) << "element " << i;
    }
}

// Fences and event queries complete once the GPU has passed them.
TEST_F(GpuGl, FencesAndEventQueriesComplete) {
    Ref<Texture> target(MakeTarget(64, 64, Format::R8G8B8A8_UNORM));
    Ref<RenderTargetView> rtv(MakeRtv(target.get()));
    Ref<Fence> fence;
    // Starts at 0, below the first value that the loop signals.
    ASSERT_EQ(device_->CreateFence(0, fence.Out()), Result::Ok);
    QueryDesc qd;
    Ref<Query> query;
    ASSERT_EQ(device_->CreateQuery(qd, query.Out()), Result::Ok);
    uint32_t done = 0;
    // An event query never ended counts as complete.
    EXPECT_EQ(ctx_->GetData(query.get(), &done, 4, 0), Result::Ok);
    // Signals must rise, so the frame number serves as the value. The query is ended again in each
    // frame without being read in between.
    for (uint64_t frame = 1; frame <= 3; ++frame) {
        const float c[4] = {float(frame) / 3, 0, 0, 1};
        ctx_->ClearRenderTargetView(rtv.get(), c);
        ctx_->End(query.get());
        ctx_->Signal(fence.get(), frame);
    }
    // Nothing has waited yet, so the GPU may be anywhere; just values beyond the last signal are
    // wrong.
    EXPECT_LE(fence->GetCompletedValue(), 3u);
    // The limit keeps a lost signal from hanging the test: it fails here instead.
    EXPECT_TRUE(fence->WaitForValue(3, 10000));
    EXPECT_EQ(fence->GetCompletedValue(), 3u);
    EXPECT_EQ(WaitForQuery(query.get(), &done, 4), Result::Ok);
    EXPECT_EQ(done, 1u);
    // A value never signalled does not complete.
    EXPECT_FALSE(fence->WaitForValue(4, 10));
}

// An offscreen swap chain resizes once nobody holds its buffer, and its new buffer renders.
TEST_F(GpuGl, SwapChainResizes) {
    // There is no window, so the sizes come from this description alone.
    SwapChainDesc d;
    d.width = 64;
    d.height = 32;
    Ref<SwapChain> sc;
    ASSERT_EQ(device_->CreateSwapChain(nullptr, d, sc.Out()), Result::Ok);
    Ref<Texture> buffer;
    ASSERT_EQ(sc->GetBuffer(0, buffer.Out()), Result::Ok);
    EXPECT_EQ(buffer->GetDesc().width, 64u);
    EXPECT_EQ(sc->Present(1, 0), Result::Ok);
    // Refused because the test still holds the buffer it got above. The same call succeeds once
    // that reference is gone.
    EXPECT_EQ(sc->ResizeBuffers(0, 32, 16, Format::UNKNOWN, 0), Result::InvalidCall);
    EXPECT_TRUE(log_.Contains("references to the old buffers"));
    buffer.Reset();
    ASSERT_EQ(sc->ResizeBuffers(0, 32, 16, Format::UNKNOWN, 0), Result::Ok);
    // The old buffer went with the resize, so the new one has to be fetched before its size can be
    // checked or a view made.
    ASSERT_EQ(sc->GetBuffer(0, buffer.Out()), Result::Ok);
    EXPECT_EQ(buffer->GetDesc().width, 32u);
    EXPECT_EQ(buffer->GetDesc().height, 16u);
    // The resize passed UNKNOWN, which keeps the format the chain had instead of choosing a new
    // one.
    EXPECT_EQ(buffer->GetDesc().format, Format::R8G8B8A8_UNORM);
    ViewDesc v;
    // An sRGB view on a buffer whose own format is plain UNORM, whereas the sRGB test above uses
    // typeless storage for this.
    v.format = Format::R8G8B8A8_UNORM_SRGB;
    v.dimension = ViewDimension::Texture2D;
    Ref<RenderTargetView> rtv;
    ASSERT_EQ(device_->CreateRenderTargetView(buffer.get(), &v, rtv.Out()), Result::Ok);
    const float one[4] = {1, 1, 1, 1};
    ctx_->ClearRenderTargetView(rtv.get(), one);
    std::vector<Rgba8> px = ReadRgba8(buffer.get());
    ASSERT_EQ(px.size(), 32u * 16u);
    // A tolerance of 0 is possible because 1.0 encodes to exactly 255. The last pixel is the
    // corner that a buffer left at a wrong size would miss.
    EXPECT_TRUE(Near(px.back(), 255, 255, 255, 255, 0));
    EXPECT_EQ(sc->Present(0, 0), Result::Ok);
    // Two presents succeeded, one before and one after the resize, so the count carries on across
    // it.
    EXPECT_EQ(sc->GetPresentCount(), 2u);
    // Comes last, because from here on the device reports itself as lost and nothing more can be
    // drawn with it.
    device_->SimulateDeviceLoss(Result::DeviceReset);
    EXPECT_EQ(sc->Present(1, 0), Result::DeviceReset);
    // The reason handed to the simulated loss comes back both from the present and from this
    // query.
    EXPECT_EQ(device_->GetDeviceRemovedReason(), Result::DeviceReset);
}

}  // namespace
}  // namespace gputest
