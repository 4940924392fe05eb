// Recording a frame's calls on the null device and replaying them on the GL device:
// the replay draws the picture the same calls draw on the GL device directly.
#include <cstring>
#include <memory>

#include "gputest.h"
#include "platform/gpu/callrecording.h"
#include "platform/gpu/nulldevice.h"

using namespace gpu;
using gputest::Ref;

namespace {

constexpr uint32_t W = 64, H = 48;

// Puts the directives between the header line and the GLSL, because the blob parser refuses a
// directive that comes after shader code.
std::string Blob(Stage stage, const char* glsl, const char* directives = "") {
    return std::string("#qvglsl ") + StageName(stage) + " 450\n" + directives + glsl;
}

// A small scene through every kind of call a frame makes: resources with initial
// data, a texture written by an update, a dynamic constant buffer mapped once per
// draw (the second map rewrites some bytes with the values they had), states, a depth
// buffer, an indexed draw and an instanced one, into an offscreen swap chain's buffer.
struct Scene {
    // Borrowed, not owned: device and context must outlive the scene. The Ref members below
    // release their objects when the scene is destroyed, which matters while a recording is
    // running.
    Device* dev;
    Context* ctx;
    Ref<SwapChain> chain;
    Ref<Texture> backBuffer, depth, tex;
    Ref<RenderTargetView> rtv;
    Ref<DepthStencilView> dsv;
    Ref<ShaderResourceView> srv;
    Ref<Buffer> vb, ib, cb;
    Ref<Shader> vs, ps;
    Ref<InputLayout> layout;
    Ref<SamplerState> sampler;
    Ref<BlendState> blend;
    Ref<RasterizerState> raster;
    Ref<DepthStencilState> depthState;

    Scene(Device* d, Context* c) : dev(d), ctx(c) {}

    // The ASSERT macros return from this function alone, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE; otherwise Frame would run on null objects. Each view follows its
    // resource, and the input layout follows the vertex shader it is created with.
    void Build() {
        SwapChainDesc sd;
        sd.width = W, sd.height = H, sd.format = Format::R8G8B8A8_UNORM;
        ASSERT_EQ(dev->CreateSwapChain(nullptr, sd, chain.Out()), Result::Ok);
        ASSERT_EQ(chain->GetBuffer(0, backBuffer.Out()), Result::Ok);
        ASSERT_EQ(dev->CreateRenderTargetView(backBuffer.get(), nullptr, rtv.Out()), Result::Ok);

        Texture2DDesc dd;
        dd.width = W, dd.height = H, dd.format = Format::D24_UNORM_S8_UINT,
        dd.bindFlags = BindFlag::DepthStencil;
        ASSERT_EQ(dev->CreateTexture2D(dd, nullptr, depth.Out()), Result::Ok);
        ASSERT_EQ(dev->CreateDepthStencilView(depth.get(), nullptr, dsv.Out()), Result::Ok);

        Texture2DDesc td;
        td.width = 4, td.height = 4, td.format = Format::R8G8B8A8_UNORM,
        td.bindFlags = BindFlag::ShaderResource;
        // Created without data, so the texels have to arrive through the UpdateSubresource call
        // below and the replay has to repeat it.
        ASSERT_EQ(dev->CreateTexture2D(td, nullptr, tex.Out()), Result::Ok);
        ASSERT_EQ(dev->CreateShaderResourceView(tex.get(), nullptr, srv.Out()), Result::Ok);
        // Rows 20 bytes apart (4 of padding), as callers hand them.
        uint8_t texels[4 * 20] = {};
        for (uint32_t y = 0; y < 4; ++y)
            for (uint32_t x = 0; x < 4; ++x) {
                // Texel x=2, y=1 starts at byte 1 * 20 + 2 * 4 = 28 and gets the colour (120, 60,
                // 200, 255). Every texel has its own colour, so a wrong row pitch would show in
                // the picture.
                uint8_t* p = texels + y * 20 + x * 4;
                p[0] = uint8_t(60 * x), p[1] = uint8_t(60 * y), p[2] = 200, p[3] = 255;
            }
        // texels is gone once Build returns, while the replay runs later, so the recording can't
        // just keep this pointer.
        ctx->UpdateSubresource(tex.get(), 0, nullptr, texels, 20, 0);

        // Four corners of x, y, u, v: 16 bytes each, which is the stride Frame passes, with the
        // texture coordinates at byte 8 as in the input layout.
        const float quad[] = {-0.8f, -0.8f, 0, 1, 0.8f, -0.8f, 1, 1, 0.8f, 0.8f, 1, 0, -0.8f, 0.8f, 0, 0};
        BufferDesc vbd;
        vbd.byteWidth = sizeof quad, vbd.usage = Usage::Immutable, vbd.bindFlags = BindFlag::VertexBuffer;
        SubresourceData vinit{quad, 0, 0};
        ASSERT_EQ(dev->CreateBuffer(vbd, &vinit, vb.Out()), Result::Ok);
        // Two triangles that share the diagonal from corner 0 to corner 2.
        const uint16_t indices[] = {0, 1, 2, 0, 2, 3};
        BufferDesc ibd;
        ibd.byteWidth = sizeof indices, ibd.usage = Usage::Immutable, ibd.bindFlags = BindFlag::IndexBuffer;
        SubresourceData iinit{indices, 0, 0};
        ASSERT_EQ(dev->CreateBuffer(ibd, &iinit, ib.Out()), Result::Ok);
        BufferDesc cbd;
        cbd.byteWidth = 256, cbd.usage = Usage::Dynamic, cbd.bindFlags = BindFlag::ConstantBuffer;
        cbd.cpuAccessFlags = CpuAccess::Write;
        ASSERT_EQ(dev->CreateBuffer(cbd, nullptr, cb.Out()), Result::Ok);

        // place holds the offset in xy, the scale in z and the depth in w. Each instance moves 0.1
        // to the right of the one before.
        const std::string v = Blob(Stage::Vertex, R"(
layout(location = QV_IN_POSITION(0)) in vec2 pos;
layout(location = QV_IN_TEXCOORD(0)) in vec2 tc;
layout(location = 0) out vec2 uv;
layout(std140, row_major, binding = QV_CB(0)) uniform Params { vec4 place; vec4 tint; };
void main() {
    uv = tc;
    vec2 p = pos * place.z + place.xy + vec2(gl_InstanceID * 0.1, 0.0);
    gl_Position = vec4(p, place.w, 1.0);
}
)");
        // The directive pairs texture slot 0 with sampler slot 0, since the GLSL has one combined
        // sampler2D where the calls bind texture and sampler separately.
        const std::string p = Blob(Stage::Pixel, R"(
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 color;
layout(binding = QV_SRV(0)) uniform sampler2D tex;
layout(std140, row_major, binding = QV_CB(0)) uniform Params { vec4 place; vec4 tint; };
void main() { color = texture(tex, uv) * tint; }
)",
                                   "#qvsampler 0 0\n");
        ASSERT_EQ(dev->CreateShader(Stage::Vertex, v.data(), v.size(), vs.Out()), Result::Ok);
        ASSERT_EQ(dev->CreateShader(Stage::Pixel, p.data(), p.size(), ps.Out()), Result::Ok);
        const InputElementDesc elements[] = {
            {"POSITION", 0, Format::R32G32_FLOAT, 0, 0, InputClassification::PerVertex, 0},
            {"TEXCOORD", 0, Format::R32G32_FLOAT, 0, 8, InputClassification::PerVertex, 0},
        };
        ASSERT_EQ(dev->CreateInputLayout(elements, 2, vs.get(), layout.Out()), Result::Ok);

        SamplerDesc smp;
        smp.filter = Filter::MinMagMipPoint;
        ASSERT_EQ(dev->CreateSamplerState(smp, sampler.Out()), Result::Ok);
        BlendDesc bd;
        // Used by the second draw of a frame; the first one is drawn without it.
        bd.renderTarget[0].blendEnable = true;
        bd.renderTarget[0].srcBlend = Blend::SrcAlpha;
        bd.renderTarget[0].destBlend = Blend::InvSrcAlpha;
        ASSERT_EQ(dev->CreateBlendState(bd, blend.Out()), Result::Ok);
        RasterizerDesc rd;
        // With culling off, the winding of the quad does not matter.
        rd.cullMode = CullMode::Off;
        ASSERT_EQ(dev->CreateRasterizerState(rd, raster.Out()), Result::Ok);
        DepthStencilDesc dsd;
        // Both draws use depth 0.5. LessEqual lets the second pass where it covers the first; with
        // Less, those pixels would be rejected and the blending would go untested.
        dsd.depthFunc = Comparison::LessEqual;
        ASSERT_EQ(dev->CreateDepthStencilState(dsd, depthState.Out()), Result::Ok);
    }

    // Takes exactly eight floats, the two vec4 of the shaders' Params block, 32 bytes of the 256
    // in the buffer. WriteDiscard gives up the old contents, so both vectors are written each
    // time, even where a value stays the same.
    void SetParams(const float (&params)[8]) {
        MappedSubresource m;
        ASSERT_EQ(ctx->Map(cb.get(), 0, MapType::WriteDiscard, 0, &m), Result::Ok);
        std::memcpy(m.data, params, sizeof params);
        ctx->Unmap(cb.get(), 0);
    }

    // Sets every state its draws use and clears both targets first, so the calls between the two
    // marks can be replayed repeatedly without relying on what an earlier run left bound.
    void Frame() {
        const float clear[4] = {0.1f, 0.2f, 0.3f, 1.0f};
        ctx->ClearRenderTargetView(rtv.get(), clear);
        ctx->ClearDepthStencilView(dsv.get(), ClearFlag::Depth, 1.0f, 0);
        RenderTargetView* rtvs[] = {rtv.get()};
        ctx->SetRenderTargets(1, rtvs, dsv.get());
        Viewport vp;
        vp.width = W, vp.height = H;
        ctx->SetViewports(1, &vp);
        ctx->SetShader(Stage::Vertex, vs.get());
        ctx->SetShader(Stage::Pixel, ps.get());
        Buffer* cbs[] = {cb.get()};
        ctx->SetConstantBuffers(Stage::Vertex, 0, 1, cbs);
        ctx->SetConstantBuffers(Stage::Pixel, 0, 1, cbs);
        ShaderResourceView* srvs[] = {srv.get()};
        ctx->SetShaderResources(Stage::Pixel, 0, 1, srvs);
        SamplerState* samplers[] = {sampler.get()};
        ctx->SetSamplers(Stage::Pixel, 0, 1, samplers);
        ctx->SetInputLayout(layout.get());
        Buffer* vbs[] = {vb.get()};
        const uint32_t stride = 16, offset = 0;
        ctx->SetVertexBuffers(0, 1, vbs, &stride, &offset);
        ctx->SetIndexBuffer(ib.get(), Format::R16_UINT, 0);
        ctx->SetPrimitiveTopology(PrimitiveTopology::TriangleList);
        ctx->SetRasterizerState(raster.get());
        ctx->SetDepthStencilState(depthState.get(), 0);
        ctx->SetBlendState(nullptr, nullptr, 0xFFFFFFFF);
        // Scaled by 0.9 and moved by -0.2, the quad covers x from -0.92 to 0.52 and y from -0.72
        // to 0.72.
        SetParams({-0.2f, 0.0f, 0.9f, 0.5f, 1.0f, 1.0f, 1.0f, 1.0f});
        ctx->DrawIndexed(6, 0, 0);
        // The same place and depth, a new tint: the map rewrites the first bytes as they were.
        const float factor[4] = {0, 0, 0, 0};
        ctx->SetBlendState(blend.get(), factor, 0xFFFFFFFF);
        SetParams({-0.2f, 0.0f, 0.9f, 0.5f, 1.0f, 0.5f, 0.2f, 0.5f});
        // Three instances at half alpha over the first quad; the last one reaches x = 0.72.
        ctx->DrawIndexedInstanced(6, 3, 0, 0, 0);
        chain->Present(0, 0);
    }
};

class CallRecordingTest : public gputest::GlDeviceTest {};

TEST_F(CallRecordingTest, ReplayOfARecordedFrameDrawsTheSamePicture) {
    // The frame drawn on the GL device directly.
    std::vector<gputest::Rgba8> direct;
    {
        // The inner scope releases the direct scene before the replay creates its own objects on
        // the same device.
        Scene scene(device_.get(), ctx_.get());
        ASSERT_NO_FATAL_FAILURE(scene.Build());
        scene.Frame();
        direct = ReadRgba8(scene.backBuffer.get());
    }

    // The same calls on the null device, recorded: the scene, a mark, the frame.
    Ref<Device> null;
    Ref<Context> nullCtx;
    FeatureLevel level;
    ASSERT_EQ(CreateNullDevice(DeviceParams{}, null.Out(), &level, nullCtx.Out()), Result::Ok);
    NullDevice* recorder = NullDevice::From(null.get());
    ASSERT_NE(recorder, nullptr);
    // Must come before the scene is built, since the replayer creates its objects from the
    // recorded creation calls.
    recorder->StartRecording();
    uint32_t backBufferId;
    std::shared_ptr<CallRecording> recording;
    {
        Scene scene(null.get(), nullCtx.get());
        ASSERT_NO_FATAL_FAILURE(scene.Build());
        // The id is how the replayer's counterpart of this texture is found later, when the
        // recorded object itself is gone.
        backBufferId = scene.backBuffer->GetId();
        recorder->MarkRecording();
        scene.Frame();  // its present marks the frame's end
        // Taken while the scene is still alive, so the releases at the end of this scope are not
        // part of the recording.
        recording = recorder->TakeRecording();
    }
    ASSERT_NE(recording, nullptr);
    // The first mark ends the setup and the second, set by Present, ends the frame.
    ASSERT_EQ(recording->marks.size(), 2u);
    // Taking the recording hands it over and ends it, so a second call has nothing to give.
    EXPECT_EQ(recorder->TakeRecording(), nullptr);

    CallReplayer replayer(device_.get(), ctx_.get());
    // Runs the setup calls once, up to the first mark. The frame calls below need the objects this
    // creates.
    replayer.Run(*recording, 0, recording->marks[0]);
    auto* replayedBuffer = replayer.As<Texture>(backBufferId);
    ASSERT_NE(replayedBuffer, nullptr);
    // The frame's span replayed three times over the same objects, as the benchmark does.
    for (int i = 0; i < 3; ++i) {
        replayer.Run(*recording, recording->marks[0], recording->marks[1]);
        std::vector<gputest::Rgba8> replayed = ReadRgba8(replayedBuffer);
        // Must hold before the loop, which indexes both pictures by the same pixel number.
        ASSERT_EQ(replayed.size(), direct.size());
        uint32_t off = 0;
        for (size_t p = 0; p < direct.size(); ++p) {
            // Steps through the four channels from the address of r, so Rgba8 has to be four bytes
            // in a row.
            const uint8_t* a = &direct[p].r;
            const uint8_t* b = &replayed[p].r;
            for (int c = 0; c < 4; ++c)
                off += std::abs(int(a[c]) - int(b[c])) > 1;
        }
        EXPECT_EQ(off, 0u) << "replay " << i;
    }
    // A call that fails in the replay might leave the picture unchanged, so failures are checked
    // apart from the pixels.
    EXPECT_EQ(replayer.GetFailureCount(), 0u) << replayer.GetFirstFailure();
    // The picture is the scene's, not a cleared target: the tinted quad is in the middle.
    const gputest::Rgba8 centre = direct[(H / 2) * W + W / 2];
    // Pixel 0 lies near the edge of clip space, beyond the quads' reach of 0.92 in x and 0.72 in
    // y, so it keeps the clear colour, while the centre is covered by every quad.
    const gputest::Rgba8 corner = direct[0];
    EXPECT_NE(std::memcmp(&centre, &corner, 4), 0);
}

TEST(CallRecording, ObjectsReleasedWhileRecordingAreReleasedInTheReplay) {
    Ref<Device> null;
    Ref<Context> ctx;
    ASSERT_EQ(CreateNullDevice(DeviceParams{}, null.Out(), nullptr, ctx.Out()), Result::Ok);
    NullDevice* recorder = NullDevice::From(null.get());
    recorder->StartRecording();
    uint32_t kept, dropped;
    // Declared outside the block below, so it is still held when the recording is taken and no
    // release is recorded for it.
    Ref<Buffer> keep;
    {
        BufferDesc d;
        d.byteWidth = 64, d.bindFlags = BindFlag::VertexBuffer;
        ASSERT_EQ(null->CreateBuffer(d, nullptr, keep.Out()), Result::Ok);
        // Goes out of scope at the end of the block, while the recording still runs, so its
        // release is recorded after its creation.
        Ref<Buffer> gone;
        ASSERT_EQ(null->CreateBuffer(d, nullptr, gone.Out()), Result::Ok);
        kept = keep->GetId();
        // Read here because the buffer can no longer be asked once the block ends.
        dropped = gone->GetId();
    }
    std::shared_ptr<CallRecording> recording = recorder->TakeRecording();
    ASSERT_NE(recording, nullptr);

    // Replayed on a second null device: the released buffer is gone, the kept one lives.
    Ref<Device> target;
    Ref<Context> targetCtx;
    ASSERT_EQ(CreateNullDevice(DeviceParams{}, target.Out(), nullptr, targetCtx.Out()), Result::Ok);
    CallReplayer replayer(target.get(), targetCtx.get());
    // Runs the whole recording, releases included.
    replayer.Run(*recording, 0, recording->calls.size());
    EXPECT_NE(replayer.Find(kept), nullptr);
    // The id was known during the replay, but the recorded release removed its object, so the
    // lookup gives null.
    EXPECT_EQ(replayer.Find(dropped), nullptr);
    EXPECT_EQ(replayer.GetFailureCount(), 0u);
}

}  // namespace
