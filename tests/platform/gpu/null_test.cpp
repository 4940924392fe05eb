// The null device: it refuses what the real device refuses, completes everything at once,
// and its call log for a small frame matches a golden text.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "gputest.h"
#include "platform/gpu/nulldevice.h"

namespace gputest {
namespace {

using namespace gpu;

// QV_TEST_DATA replaces the data root. Without it the path is relative to the working directory,
// so the frame test reads tests/data/gpu/null_frame.txt and has to be started from the directory
// that holds tests.
std::string GoldenPath(const char* name) {
    const char* root = std::getenv("QV_TEST_DATA");
    return std::string(root ? root : "tests/data") + "/gpu/" + name;
}

// Puts the "#qvglsl" line with stage name and version 450 in front of `body`. The newline ends
// that directive, so the body's own first line, which may be a directive such as "#qvsampler 0 0",
// starts a line of its own.
std::string Blob(Stage stage, const char* body) {
    return std::string("#qvglsl ") + StageName(stage) + " 450\n" + body;
}

class GpuNull : public ::testing::Test {
protected:
    // A fatal failure here makes gtest skip the test body, so the tests use device_, ctx_ and
    // null_ without checking them again.
    void SetUp() override {
        ASSERT_EQ(CreateNullDevice(DeviceParams{}, device_.Out(), nullptr, ctx_.Out()), Result::Ok);
        null_ = NullDevice::From(device_.get());
        ASSERT_NE(null_, nullptr);
    }
    // Declared before the device and context. Members are destroyed in reverse order, so the
    // capture is still alive while those two are released.
    LogCapture log_;
    Ref<Device> device_;
    Ref<Context> ctx_;
    // Borrowed from device_ and not released by the fixture; valid as long as device_ holds the
    // device.
    NullDevice* null_ = nullptr;
};

// Records the calls of one small frame the way the engine's render code makes them.
TEST_F(GpuNull, FrameCallLogMatchesGolden) {
    // The call log is read once, at the end, so the creation calls below belong to the compared
    // run just as the frame's calls do. Adding, dropping or reordering a device call here can
    // change the text and then needs a new golden file.
    SwapChainDesc scd;
    scd.width = 320;
    scd.height = 180;
    Ref<SwapChain> sc;
    ASSERT_EQ(device_->CreateSwapChain(nullptr, scd, sc.Out()), Result::Ok);
    Ref<Texture> backBuffer;
    ASSERT_EQ(sc->GetBuffer(0, backBuffer.Out()), Result::Ok);
    ViewDesc rv;
    rv.format = Format::R8G8B8A8_UNORM_SRGB;
    rv.dimension = ViewDimension::Texture2D;
    Ref<RenderTargetView> rtv;
    ASSERT_EQ(device_->CreateRenderTargetView(backBuffer.get(), &rv, rtv.Out()), Result::Ok);

    Texture2DDesc dd;
    dd.width = 320;
    dd.height = 180;
    // Typeless because the texture is bound both as depth and as a shader resource. The depth view
    // below names the typed format, D24_UNORM_S8_UINT.
    dd.format = Format::R24G8_TYPELESS;
    dd.bindFlags = BindFlag::DepthStencil | BindFlag::ShaderResource;
    Ref<Texture> depth;
    ASSERT_EQ(device_->CreateTexture2D(dd, nullptr, depth.Out()), Result::Ok);
    ViewDesc dv;
    dv.format = Format::D24_UNORM_S8_UINT;
    dv.dimension = ViewDimension::Texture2D;
    Ref<DepthStencilView> dsv;
    ASSERT_EQ(device_->CreateDepthStencilView(depth.get(), &dv, dsv.Out()), Result::Ok);

    const uint8_t texels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    Texture2DDesc td;
    td.width = td.height = 2;
    td.format = Format::R8G8B8A8_UNORM;
    td.usage = Usage::Immutable;
    td.bindFlags = BindFlag::ShaderResource;
    // Two texels of four bytes make the row pitch of 8. An immutable texture can't be written
    // later, so its texels are given at creation.
    SubresourceData init{texels, 8, 0};
    Ref<Texture> tex;
    ASSERT_EQ(device_->CreateTexture2D(td, &init, tex.Out()), Result::Ok);
    Ref<ShaderResourceView> srv;
    ASSERT_EQ(device_->CreateShaderResourceView(tex.get(), nullptr, srv.Out()), Result::Ok);

    std::string vsCode =
        Blob(Stage::Vertex, "layout(location = QV_IN_POSITION(0)) in vec3 p;\nvoid main() {}\n");
    std::string psCode = Blob(Stage::Pixel, "#qvsampler 0 0\nvoid main() {}\n");
    Ref<Shader> vs, ps;
    ASSERT_EQ(device_->CreateShader(Stage::Vertex, vsCode.data(), vsCode.size(), vs.Out()), Result::Ok);
    ASSERT_EQ(device_->CreateShader(Stage::Pixel, psCode.data(), psCode.size(), ps.Out()), Result::Ok);
    // POSITION takes bytes 0 to 11 and the appended TEXCOORD, two 16-bit floats, bytes 12 to 15.
    // That gives the stride of 16 passed to SetVertexBuffers. The vertex shader declares just the
    // position, and the layout must still be accepted with the extra element.
    const InputElementDesc elements[] = {
        {"POSITION", 0, Format::R32G32B32_FLOAT, 0, 0, InputClassification::PerVertex, 0},
        {"TEXCOORD", 0, Format::R16G16_FLOAT, 0, kAppendAlignedElement, InputClassification::PerVertex, 0},
    };
    Ref<InputLayout> layout;
    ASSERT_EQ(device_->CreateInputLayout(elements, 2, vs.get(), layout.Out()), Result::Ok);

    // Three vertices of four floats: x, y, z and one zero float whose four bytes serve as the
    // TEXCOORD pair. The buffer is 48 bytes, 3 x 16.
    const float tri[12] = {0, 1, 0.5f, 0, 1, -1, 0.5f, 0, -1, -1, 0.5f, 0};
    BufferDesc vbd;
    vbd.byteWidth = sizeof tri;
    vbd.usage = Usage::Immutable;
    vbd.bindFlags = BindFlag::VertexBuffer;
    SubresourceData vinit{tri, 0, 0};
    Ref<Buffer> vb;
    ASSERT_EQ(device_->CreateBuffer(vbd, &vinit, vb.Out()), Result::Ok);
    BufferDesc cbd;
    cbd.byteWidth = 256;
    cbd.usage = Usage::Dynamic;
    cbd.bindFlags = BindFlag::ConstantBuffer;
    cbd.cpuAccessFlags = CpuAccess::Write;
    Ref<Buffer> cb;
    ASSERT_EQ(device_->CreateBuffer(cbd, nullptr, cb.Out()), Result::Ok);

    BlendDesc bd;
    bd.renderTarget[0].blendEnable = true;
    bd.renderTarget[0].srcBlend = Blend::SrcAlpha;
    bd.renderTarget[0].destBlend = Blend::InvSrcAlpha;
    Ref<BlendState> blend;
    ASSERT_EQ(device_->CreateBlendState(bd, blend.Out()), Result::Ok);
    RasterizerDesc rd;
    rd.cullMode = CullMode::Off;
    // Two creations from an equal description must return the same object. Each Ref still releases
    // its own reference, so the shared state has to count both.
    Ref<RasterizerState> rs, rsAgain;
    ASSERT_EQ(device_->CreateRasterizerState(rd, rs.Out()), Result::Ok);
    ASSERT_EQ(device_->CreateRasterizerState(rd, rsAgain.Out()), Result::Ok);
    EXPECT_EQ(rs.get(), rsAgain.get());
    SamplerDesc sd;
    Ref<SamplerState> sampler;
    ASSERT_EQ(device_->CreateSamplerState(sd, sampler.Out()), Result::Ok);
    Ref<Fence> fence;
    ASSERT_EQ(device_->CreateFence(0, fence.Out()), Result::Ok);

    // The frame.
    RenderTargetView* rtvs[] = {rtv.get()};
    ctx_->SetRenderTargets(1, rtvs, dsv.get());
    const float clear[4] = {0.25f, 0.5f, 0.75f, 1};
    ctx_->ClearRenderTargetView(rtv.get(), clear);
    ctx_->ClearDepthStencilView(dsv.get(), ClearFlag::Depth | ClearFlag::Stencil, 1.0f, 0);
    Viewport vp{0, 0, 320, 180, 0, 1};
    ctx_->SetViewports(1, &vp);
    ctx_->SetShader(Stage::Vertex, vs.get());
    ctx_->SetShader(Stage::Pixel, ps.get());
    MappedSubresource m;
    // The buffer was made Dynamic with CPU write access to allow this map. The tint fills the
    // first 16 of its 256 bytes, and the map is closed before the buffer is bound and drawn with.
    ASSERT_EQ(ctx_->Map(cb.get(), 0, MapType::WriteDiscard, 0, &m), Result::Ok);
    const float tint[4] = {1, 0.5f, 0.25f, 1};
    std::memcpy(m.data, tint, sizeof tint);
    ctx_->Unmap(cb.get(), 0);
    Buffer* cbs[] = {cb.get()};
    ctx_->SetConstantBuffers(Stage::Pixel, 0, 1, cbs);
    ShaderResourceView* srvs[] = {srv.get()};
    ctx_->SetShaderResources(Stage::Pixel, 0, 1, srvs);
    SamplerState* samplers[] = {sampler.get()};
    ctx_->SetSamplers(Stage::Pixel, 0, 1, samplers);
    ctx_->SetBlendState(blend.get(), nullptr, 0xFFFFFFFFu);
    ctx_->SetRasterizerState(rs.get());
    ctx_->SetInputLayout(layout.get());
    Buffer* vbs[] = {vb.get()};
    uint32_t stride = 16, offset = 0;
    ctx_->SetVertexBuffers(0, 1, vbs, &stride, &offset);
    ctx_->SetPrimitiveTopology(PrimitiveTopology::TriangleList);
    ctx_->Draw(3, 0);
    ctx_->Signal(fence.get(), 1);
    ASSERT_EQ(sc->Present(1, 0), Result::Ok);
    // Read straight after the signal with no wait: the fence began at 0 and has to show 1 already.
    EXPECT_EQ(fence->GetCompletedValue(), 1u);

    std::string actual = null_->TakeCallLog();
    std::string path = GoldenPath("null_frame.txt");
    // The variable counts as set whatever its value, even "0". The temporary stream is closed at
    // the end of the statement, so the read below sees the whole new text and the comparison runs
    // against what was just written. Binary mode on both sides keeps line endings unchanged.
    if (std::getenv("QV_UPDATE_GOLDEN")) {
        std::ofstream(path, std::ios::binary) << actual;
    }
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in.good()) << "no golden text at " << path << "; the log was:\n" << actual;
    std::stringstream expected;
    expected << in.rdbuf();
    EXPECT_EQ(actual, expected.str()) << "set QV_UPDATE_GOLDEN=1 to rewrite " << path;
}

// What the null device refuses it refuses as the GL device does, with a log line.
TEST_F(GpuNull, RefusesBadInputLikeTheRealDevice) {
    std::string bad = "DXBC\x01\x02";
    Ref<Shader> s;
    EXPECT_EQ(device_->CreateShader(Stage::Pixel, bad.data(), bad.size(), s.Out()), Result::InvalidArg);
    EXPECT_TRUE(log_.Contains("not GLSL for this engine"));
    Texture2DDesc td;
    td.width = td.height = 4;
    // A number cast to the enum. The refusal has to print it as "Format(200)", so the log shows
    // which value was passed.
    td.format = Format(200);
    td.bindFlags = BindFlag::ShaderResource;
    Ref<Texture> t;
    EXPECT_EQ(device_->CreateTexture2D(td, nullptr, t.Out()), Result::InvalidArg);
    EXPECT_TRUE(log_.Contains("Format(200)"));
    // Even a null view is refused at slot 60, as the slot range is what counts. SetShaderResources
    // returns no result here, so the refusal is looked for in the log.
    ShaderResourceView* none[1] = {nullptr};
    ctx_->SetShaderResources(Stage::Pixel, 60, 1, none);
    EXPECT_TRUE(log_.Contains("beyond the 48"));
    // The two kinds of refusal differ in the call log: a failed creation is recorded together with
    // its result, while a refused bind leaves no entry.
    std::string calls = null_->TakeCallLog();
    EXPECT_NE(calls.find("CreateShader -> InvalidArg"), std::string::npos) << calls;
    EXPECT_EQ(calls.find("SetShaderResources"), std::string::npos) << "a refused bind is not a call";
}

// Multisampled targets: a typeless format offers the counts its typed
// members do (the engine makes its multisampled scene targets typeless),
// up to 8; a compressed one offers none.
TEST_F(GpuNull, MultisampledTexturesOfTypelessFormatsAreMadeAsTheirTypedOnes) {
    struct Case {
        Format format;
        uint32_t count;
        bool made;
    } cases[] = {
        {Format::R8G8B8A8_TYPELESS, 4, true},  {Format::R32G8X24_TYPELESS, 4, true},
        {Format::R8G8B8A8_UNORM, 8, true},     {Format::R8G8B8A8_TYPELESS, 16, false},
        {Format::BC1_UNORM, 4, false},
    };
    for (const Case& c : cases) {
        Texture2DDesc td;
        td.width = td.height = 4;
        td.format = c.format;
        td.sampleDesc.count = c.count;
        // Bind flags are matched to the format, a depth format getting DepthStencil and the
        // compressed one ShaderResource, so that the sample count and not the binding decides the
        // outcome.
        td.bindFlags = c.format == Format::BC1_UNORM ? BindFlag::ShaderResource : BindFlag::RenderTarget;
        if (c.format == Format::R32G8X24_TYPELESS) td.bindFlags = BindFlag::DepthStencil;
        // Starts at 7, which no case expects, so a call that returns Ok without writing the count
        // fails the check. An unsupported count is not an error: the query returns Ok with 0
        // levels, and creating the texture is what fails.
        uint32_t levels = 7;
        ASSERT_EQ(device_->CheckMultisampleQualityLevels(c.format, c.count, &levels), Result::Ok);
        EXPECT_EQ(levels, c.made ? 1u : 0u) << FormatName(c.format) << " x" << c.count;
        Ref<Texture> t;
        EXPECT_EQ(Succeeded(device_->CreateTexture2D(td, nullptr, t.Out())), c.made)
            << FormatName(c.format) << " x" << c.count;
    }
}

// Queries and fences complete at once; maps hand out memory of the right size.
TEST_F(GpuNull, CompletesAtOnce) {
    Ref<Query> q;
    ASSERT_EQ(device_->CreateQuery(QueryDesc{}, q.Out()), Result::Ok);
    // GetData is called once, with no polling, and must deliver at the first attempt. The 4 is the
    // size of `done` in bytes.
    ctx_->End(q.get());
    uint32_t done = 0;
    EXPECT_EQ(ctx_->GetData(q.get(), &done, 4, 0), Result::Ok);
    EXPECT_EQ(done, 1u);
    Texture2DDesc td;
    td.width = 10;
    td.height = 3;
    td.format = Format::BC1_UNORM;
    td.usage = Usage::Staging;
    td.cpuAccessFlags = CpuAccess::Read;
    // 10 is not a whole number of blocks.
    Ref<Texture> t;
    EXPECT_EQ(device_->CreateTexture2D(td, nullptr, t.Out()), Result::InvalidArg);
    td.width = 12;
    td.height = 8;
    ASSERT_EQ(device_->CreateTexture2D(td, nullptr, t.Out()), Result::Ok);
    MappedSubresource m;
    ASSERT_EQ(ctx_->Map(t.get(), 0, MapType::Read, 0, &m), Result::Ok);
    // BC1 stores 4 x 4 texels in 8 bytes. 12 x 8 texels are 3 blocks across and 2 block rows, so a
    // row is 24 bytes and the whole slice 48.
    EXPECT_EQ(m.rowPitch, 3u * 8u);
    EXPECT_EQ(m.depthPitch, 3u * 8u * 2u);
    ctx_->Unmap(t.get(), 0);
    // The texture was created with CPU read access alone, so a write map is refused although the
    // read map before it worked.
    EXPECT_EQ(ctx_->Map(t.get(), 0, MapType::Write, 0, &m), Result::InvalidArg);
    Ref<Output> out;
    ASSERT_EQ(device_->EnumOutputs(0, out.Out()), Result::Ok);
    uint32_t count = 0;
    // With a null array the call reports how many modes there are. With room for 2 of the 4 it
    // returns MoreData and sets the count to the number that fitted.
    ASSERT_EQ(out->GetDisplayModeList(Format::B8G8R8A8_UNORM, 0, &count, nullptr), Result::Ok);
    EXPECT_EQ(count, 4u);
    ModeDesc modes[2];
    count = 2;
    EXPECT_EQ(out->GetDisplayModeList(Format::B8G8R8A8_UNORM, 0, &count, modes), Result::MoreData);
    EXPECT_EQ(count, 2u);
}

// A thread that does not hold the device cannot use its context.
TEST_F(GpuNull, ContextBelongsToOneThread) {
    ASSERT_EQ(device_->UnbindFromCurrentThread(), Result::Ok);
    // Draw returns nothing, so the refusal shows in two places: a log line, and no Draw entry in
    // the call log. After the device is bound again the same call must be recorded, which shows
    // that the refusal did not last.
    ctx_->Draw(3, 0);
    EXPECT_TRUE(log_.Contains("not bound to"));
    EXPECT_EQ(null_->TakeCallLog().find("Draw"), std::string::npos);
    ASSERT_EQ(device_->BindToCurrentThread(), Result::Ok);
    ctx_->Draw(3, 0);
    EXPECT_NE(null_->TakeCallLog().find("Draw 3 0"), std::string::npos);
}

}  // namespace
}  // namespace gputest
