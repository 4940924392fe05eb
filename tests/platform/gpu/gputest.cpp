// Test support for the GPU layer.
#include "gputest.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "support/glsession.h"

namespace gputest {

using namespace gpu;

// Gives GPU tests a headless device, helpers that make objects and draw, and readbacks that turn
// GPU results into plain bytes. A log handler is registered for the lifetime of the capture
// object, and its lines are kept under a lock because worker threads may log while a test reads.
// Readbacks copy into a staging resource and map it through the shared context, so they belong on
// the thread that context is bound to. The helpers that return raw pointers hand the caller a
// reference to release or adopt. Teardown fails a test whose device counted back-end errors.
LogCapture::LogCapture() { SetLogHandler(&LogCapture::OnLine, this); }
LogCapture::~LogCapture() { SetLogHandler(nullptr, nullptr); }

// The handler is a plain function, so the object comes back through the user pointer given at
// registration. The text is copied into a string, so the line need not outlive the call.
void LogCapture::OnLine(LogLevel, const char* line, void* user) {
    auto* self = static_cast<LogCapture*>(user);
    std::lock_guard<std::mutex> lock(self->lock_);
    self->lines_.emplace_back(line);
}

// Returns a copy taken under the lock, so a caller can walk it while more lines arrive; two calls
// may see different contents.
std::vector<std::string> LogCapture::Lines() {
    std::lock_guard<std::mutex> lock(lock_);
    return lines_;
}

bool LogCapture::Contains(const std::string& text) {
    std::lock_guard<std::mutex> lock(lock_);
    for (const std::string& l : lines_)
        if (l.find(text) != std::string::npos) return true;
    return false;
}

void LogCapture::Clear() {
    std::lock_guard<std::mutex> lock(lock_);
    lines_.clear();
}

void PinLoadedModules() { glsession::PinLoadedModules(); }

// Vertex ids 0, 1 and 2 give uv (0,0), (2,0) and (0,2), hence positions (-1,1), (3,1) and (-1,-3):
// one oversized triangle whose visible part has uv from 0 to 1. MakeShader puts the header line in
// front.
const char kFullscreenVs[] = R"(
layout(location = 0) out vec2 uv;
void main() {
    // Three vertices that cover the target: uv (0,0) is its top-left texel.
    vec2 p = vec2((gl_VertexID << 1) & 2, gl_VertexID & 2);
    uv = p;
    gl_Position = vec4(p.x * 2.0 - 1.0, 1.0 - p.y * 2.0, 0.0, 1.0);
}
)";

void GlDeviceTest::SetUp() {
    DeviceParams params;
    params.flags = DeviceFlag::Debug;
    FeatureLevel level;
    Result r = CreateDevice(params, device_.Out(), &level, ctx_.Out());
    ASSERT_EQ(r, Result::Ok) << "no headless GL device; log: "
                             << (log_.Lines().empty() ? "" : log_.Lines()[0]);
    PinLoadedModules();
}

void GlDeviceTest::TearDown() {
    // Null when SetUp's assertion failed or a test dropped the device itself. The context is used
    // here without its own check, so a test must drop or replace the two together.
    if (device_) {
        ctx_->ClearState();
        std::string errors;
        // These lines only fill in the failure message; the device's own count decides the result.
        for (const std::string& l : log_.Lines())
            if (l.find("GL error") != std::string::npos) errors += l + "\n";
        EXPECT_EQ(device_->GetBackEndErrorCount(), 0u) << "GL reported errors:\n" << errors;
    }
    fullscreenVs_.Reset();
    ctx_.Reset();
    device_.Reset();
}

Shader* GlDeviceTest::MakeShader(Stage stage, const std::string& glsl, const std::string& directives) {
    // The parts are joined with no separator, so directives must end in a newline unless the
    // source begins with one.
    std::string blob = std::string("#qvglsl ") + StageName(stage) + " 450\n" + directives + glsl;
    Shader* s = nullptr;
    Result r = device_->CreateShader(stage, blob.data(), blob.size(), &s);
    EXPECT_EQ(r, Result::Ok) << "shader did not compile";
    return s;
}

Texture* GlDeviceTest::MakeTarget(uint32_t w, uint32_t h, Format format, uint32_t samples,
                                  uint32_t extraBind) {
    Texture2DDesc d;
    d.width = w;
    d.height = h;
    d.format = format;
    d.sampleDesc.count = samples;
    // With more than one sample the extra bind flags are dropped, leaving a render target only.
    d.bindFlags = BindFlag::RenderTarget | (samples > 1 ? 0u : extraBind);
    Texture* t = nullptr;
    EXPECT_EQ(device_->CreateTexture2D(d, nullptr, &t), Result::Ok);
    return t;
}

RenderTargetView* GlDeviceTest::MakeRtv(Texture* texture, Format viewFormat) {
    ViewDesc v;
    v.format = viewFormat == Format::UNKNOWN ? texture->GetDesc().format : viewFormat;
    v.dimension =
        texture->GetDesc().sampleDesc.count > 1 ? ViewDimension::Texture2DMS : ViewDimension::Texture2D;
    RenderTargetView* rtv = nullptr;
    EXPECT_EQ(device_->CreateRenderTargetView(texture, &v, &rtv), Result::Ok);
    return rtv;
}

std::vector<uint8_t> GlDeviceTest::ReadBack(Texture* texture, uint32_t subresource) {
    // Mip and array counts match the source, so the subresource index picks the same image in the
    // copy.
    TextureDesc t = texture->GetDesc();
    Texture2DDesc d;
    d.width = t.width;
    d.height = t.height;
    d.mipLevels = t.mipLevels;
    d.arraySize = t.arraySize;
    d.format = t.format;
    d.usage = Usage::Staging;
    d.cpuAccessFlags = CpuAccess::Read;
    Ref<Texture> staging;
    EXPECT_EQ(device_->CreateTexture2D(d, nullptr, staging.Out()), Result::Ok);
    // EXPECT does not stop the function, so failures here and at the map return an empty vector;
    // callers check the size before indexing.
    if (!staging) return {};
    ctx_->CopyResource(staging.get(), texture);
    MappedSubresource m;
    EXPECT_EQ(ctx_->Map(staging.get(), subresource, MapType::Read, 0, &m), Result::Ok);
    if (!m.data) return {};
    // Takes the whole depth pitch, including any row padding, and copies it before Unmap ends the
    // pointer's validity.
    std::vector<uint8_t> out(static_cast<uint8_t*>(m.data), static_cast<uint8_t*>(m.data) + m.depthPitch);
    ctx_->Unmap(staging.get(), subresource);
    return out;
}

Result GlDeviceTest::WaitForQuery(Query* query, void* data, uint32_t size) {
    Result r = Result::NotReady;
    // Sleeping 1 ms per poll, this waits at least about ten seconds before returning NotReady; any
    // other result, failures included, ends the loop at once.
    for (int polls = 0; polls < 10000; ++polls) {
        r = ctx_->GetData(query, data, size, 0);
        if (r != Result::NotReady) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return r;
}

std::vector<Rgba8> GlDeviceTest::ReadRgba8(Texture* texture) {
    std::vector<uint8_t> bytes = ReadBack(texture);
    // Four bytes per texel: 64 bytes from a 4x4 target become 16 entries. An empty readback stays
    // empty.
    std::vector<Rgba8> out(bytes.size() / 4);
    if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * 4);
    return out;
}

std::vector<uint8_t> GlDeviceTest::ReadBuffer(Buffer* buffer) {
    BufferDesc d;
    d.byteWidth = buffer->GetDesc().byteWidth;
    d.usage = Usage::Staging;
    d.cpuAccessFlags = CpuAccess::Read;
    Ref<Buffer> staging;
    EXPECT_EQ(device_->CreateBuffer(d, nullptr, staging.Out()), Result::Ok);
    if (!staging) return {};
    ctx_->CopyResource(staging.get(), buffer);
    MappedSubresource m;
    EXPECT_EQ(ctx_->Map(staging.get(), 0, MapType::Read, 0, &m), Result::Ok);
    if (!m.data) return {};
    std::vector<uint8_t> out(static_cast<uint8_t*>(m.data), static_cast<uint8_t*>(m.data) + d.byteWidth);
    ctx_->Unmap(staging.get(), 0);
    return out;
}

void GlDeviceTest::MakeImmutableTexture(uint32_t w, uint32_t h, Format format, const void* data,
                                        uint32_t pitch, Ref<Texture>* texture,
                                        Ref<ShaderResourceView>* view) {
    Texture2DDesc d;
    d.width = w;
    d.height = h;
    d.format = format;
    d.usage = Usage::Immutable;
    d.bindFlags = BindFlag::ShaderResource;
    SubresourceData init{data, pitch, 0};
    // A failed ASSERT returns from this helper only; the calling test runs on unless it checks for
    // a fatal failure.
    ASSERT_EQ(device_->CreateTexture2D(d, &init, texture->Out()), Result::Ok);
    ASSERT_EQ(device_->CreateShaderResourceView(texture->get(), nullptr, view->Out()), Result::Ok);
}

SamplerState* GlDeviceTest::MakePointSampler() {
    SamplerDesc d;
    d.filter = Filter::MinMagMipPoint;
    SamplerState* s = nullptr;
    EXPECT_EQ(device_->CreateSamplerState(d, &s), Result::Ok);
    return s;
}

Buffer* GlDeviceTest::MakeConstantBuffer(const void* data, uint32_t bytes, Usage usage) {
    BufferDesc d;
    d.byteWidth = bytes;
    d.usage = usage;
    d.bindFlags = BindFlag::ConstantBuffer;
    // Only dynamic buffers get CPU write access; null data creates the buffer without initial
    // contents.
    d.cpuAccessFlags = usage == Usage::Dynamic ? uint32_t(CpuAccess::Write) : 0u;
    SubresourceData init{data, 0, 0};
    Buffer* b = nullptr;
    EXPECT_EQ(device_->CreateBuffer(d, data ? &init : nullptr, &b), Result::Ok);
    return b;
}

void GlDeviceTest::SetViewport(uint32_t w, uint32_t h) {
    Viewport vp{0, 0, float(w), float(h), 0, 1};
    ctx_->SetViewports(1, &vp);
}

void GlDeviceTest::DrawFullscreen(RenderTargetView* rtv, uint32_t w, uint32_t h, Shader* ps,
                                  ShaderResourceView* srv, uint32_t srvSlot, SamplerState* sampler,
                                  uint32_t samplerSlot) {
    // Compiled on the first draw and kept for later ones until teardown.
    if (!fullscreenVs_) fullscreenVs_.Adopt(MakeShader(Stage::Vertex, kFullscreenVs));
    RenderTargetView* rtvs[] = {rtv};
    ctx_->SetRenderTargets(1, rtvs, nullptr);
    SetViewport(w, h);
    ctx_->SetShader(Stage::Vertex, fullscreenVs_.get());
    ctx_->SetShader(Stage::Pixel, ps);
    // Positions come from the vertex id, so no vertex input is needed.
    ctx_->SetInputLayout(nullptr);
    // A null view or sampler skips the call, so whatever an earlier draw bound in that slot stays
    // bound.
    if (srv) ctx_->SetShaderResources(Stage::Pixel, srvSlot, 1, &srv);
    if (sampler) ctx_->SetSamplers(Stage::Pixel, samplerSlot, 1, &sampler);
    ctx_->SetPrimitiveTopology(PrimitiveTopology::TriangleList);
    ctx_->Draw(3, 0);
}

}  // namespace gputest
