// Rendering through the GL back end on a headless (EGL) device: clears, draws, depth, sRGB, compression,
// multisampling, compute, maps, fences and resizes, each checked by reading the pixels back.
#include <cmath>
#include <cstring>

#include "gputest.h"

namespace gputest {
namespace {

using namespace gpu;

using GpuGl = GlDeviceTest;

constexpr float kBlack[4] = {0, 0, 0, 0};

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

struct Float4 {
    float v[4];
};

bool Near(const Rgba8& p, int r, int g, int b, int a, int tol = 2) {
    return std::abs(p.r - r) <= tol && std::abs(p.g - g) <= tol && std::abs(p.b - b) <= tol && std::abs(p.a - a) <= tol;
}

std::string Show(const Rgba8& p) {
    return "(" + std::to_string(p.r) + "," + std::to_string(p.g) + "," + std::to_string(p.b) + "," +
           std::to_string(p.a) + ")";
}

TEST_F(GpuGl, ClearReadsBack) {
    Ref<Texture> target(MakeTarget(8, 4, Format::R8G8B8A8_UNORM));
    Ref<RenderTargetView> rtv(MakeRtv(target.get()));
    const float color[4] = {1.0f, 0.5f, 0.0f, 1.0f};
    ctx_->ClearRenderTargetView(rtv.get(), color);
    std::vector<Rgba8> px = ReadRgba8(target.get());
    ASSERT_EQ(px.size(), 32u);
    for (const Rgba8& p : px) EXPECT_TRUE(Near(p, 255, 128, 0, 255, 1)) << Show(p);
}

// A quad over the left half of clip space, moved right by a translation in the
// matrix's fourth row: only the engine's row-vector convention puts it on the right half.
TEST_F(GpuGl, TexturedDrawWithConstantBuffer) {
    const uint32_t W = 16, H = 8;
    Ref<Texture> target(MakeTarget(W, H, Format::R8G8B8A8_UNORM));
    Ref<RenderTargetView> rtv(MakeRtv(target.get()));

    const uint8_t texels[] = {255, 0, 0, 255, 0, 255, 0, 255,     // row 0: red, green
                              0, 0, 255, 255, 255, 255, 255, 255};  // row 1: blue, white
    Texture2DDesc td;
    td.width = td.height = 2;
    td.format = Format::R8G8B8A8_UNORM;
    td.usage = Usage::Immutable;
    td.bindFlags = BindFlag::ShaderResource;
    SubresourceData init{texels, 8, 0};
    Ref<Texture> tex;
    ASSERT_EQ(device_->CreateTexture2D(td, &init, tex.Out()), Result::Ok);
    Ref<ShaderResourceView> srv;
    ASSERT_EQ(device_->CreateShaderResourceView(tex.get(), nullptr, srv.Out()), Result::Ok);
    SamplerDesc sd;
    sd.filter = Filter::MinMagMipPoint;
    Ref<SamplerState> sampler;
    ASSERT_EQ(device_->CreateSamplerState(sd, sampler.Out()), Result::Ok);

    struct Params {
        float world[16];
        float tint[4];
    } params = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1}, {1, 1, 1, 0.5f}};
    Ref<Buffer> cb(MakeConstantBuffer(&params, sizeof params));

    struct Vertex {
        float x, y, u, v;
    };
    const Vertex quad[6] = {{-1, 1, 0, 0}, {0, 1, 1, 0}, {-1, -1, 0, 1}, {0, 1, 1, 0}, {0, -1, 1, 1}, {-1, -1, 0, 1}};
    BufferDesc vbd;
    vbd.byteWidth = sizeof quad;
    vbd.usage = Usage::Immutable;
    vbd.bindFlags = BindFlag::VertexBuffer;
    SubresourceData vinit{quad, 0, 0};
    Ref<Buffer> vb;
    ASSERT_EQ(device_->CreateBuffer(vbd, &vinit, vb.Out()), Result::Ok);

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
    RasterizerDesc rd;
    rd.cullMode = CullMode::None;
    Ref<RasterizerState> rs;
    ASSERT_EQ(device_->CreateRasterizerState(rd, rs.Out()), Result::Ok);
    ctx_->SetRasterizerState(rs.get());
    ctx_->Draw(6, 0);

    std::vector<Rgba8> px = ReadRgba8(target.get());
    ASSERT_EQ(px.size(), size_t(W * H));
    for (uint32_t y = 0; y < H; ++y) {
        for (uint32_t x = 0; x < W; ++x) {
            const Rgba8& p = px[y * W + x];
            if (x < 8) {
                EXPECT_TRUE(Near(p, 0, 0, 0, 0)) << "left half at " << x << "," << y << " " << Show(p);
                continue;
            }
            bool right = x >= 12, bottom = y >= 4;
            int r = (!right && !bottom) || (right && bottom) ? 255 : 0;
            int g = (right && !bottom) || (right && bottom) ? 255 : 0;
            int b = (!right && bottom) || (right && bottom) ? 255 : 0;
            EXPECT_TRUE(Near(p, r, g, b, 128)) << "at " << x << "," << y << " " << Show(p);
        }
    }
}

// Triangles clockwise on screen face the viewer by default and are kept with back-face culling.
TEST_F(GpuGl, WindingFollowsTheEngine) {
    Ref<Texture> target(MakeTarget(4, 4, Format::R8G8B8A8_UNORM));
    Ref<RenderTargetView> rtv(MakeRtv(target.get()));
    Ref<Shader> vs(MakeShader(Stage::Vertex, kPositionVs));
    Ref<Shader> ps(MakeShader(Stage::Pixel, kSolidPs));
    const Float4 white = {{1, 1, 1, 1}};
    Ref<Buffer> cb(MakeConstantBuffer(&white, sizeof white));
    // Top, right-bottom, left-bottom: clockwise as seen on screen.
    const float cw[] = {0, 1, 0.5f, 1, -1, 0.5f, -1, -1, 0.5f};
    const float ccw[] = {0, 1, 0.5f, -1, -1, 0.5f, 1, -1, 0.5f};
    const InputElementDesc e = {"POSITION", 0, Format::R32G32B32_FLOAT, 0, 0, InputClassification::PerVertex, 0};
    Ref<InputLayout> layout;
    ASSERT_EQ(device_->CreateInputLayout(&e, 1, vs.get(), layout.Out()), Result::Ok);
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
        SubresourceData init{c.vertices, 0, 0};
        Ref<Buffer> vb;
        ASSERT_EQ(device_->CreateBuffer(d, &init, vb.Out()), Result::Ok);
        RasterizerDesc rd;
        rd.frontCounterClockwise = c.frontCounterClockwise;
        Ref<RasterizerState> rs;
        ASSERT_EQ(device_->CreateRasterizerState(rd, rs.Out()), Result::Ok);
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
        std::vector<Rgba8> px = ReadRgba8(target.get());
        ASSERT_EQ(px.size(), 16u);
        // Pixel (1, 2) lies inside the triangle.
        EXPECT_EQ(px[2 * 4 + 1].r, c.drawn ? 255 : 0)
            << "frontCounterClockwise=" << c.frontCounterClockwise << " clockwise=" << (c.vertices == cw);
    }
}

}  // namespace
}  // namespace gputest
