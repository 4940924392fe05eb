// GPU layer benchmarks: draw submission through the layer against the same GL calls made
// directly (the two alternating), and state-object creation on a hot cache against making the GL object.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "batchthread.h"
#include "benchclock.h"
#include "platform/gpu/device.h"

namespace {

using namespace gpu;

constexpr int kDraws = 10000;
constexpr int kRegions = 64;  // constant ranges of 256 bytes, one per draw in turn
constexpr int kTextures = 4;

// A small triangle placed by the draw's constant range, textured and tinted.
const char kVs[] = R"(
layout(std140, row_major, binding = QV_CB(0)) uniform Draw { vec4 placeAndTint; };
layout(location = 0) out vec2 uv;
void main() {
    vec2 p = vec2((gl_VertexID << 1) & 2, gl_VertexID & 2) * 0.1;
    uv = p * 5.0;
    gl_Position = vec4(p + placeAndTint.xy, 0.5, 1.0);
}
)";
const char kPs[] = R"(
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 color;
layout(binding = QV_SRV(0)) uniform sampler2D tex;
layout(std140, row_major, binding = QV_CB(0)) uniform Draw { vec4 placeAndTint; };
void main() { color = texture(tex, uv) * placeAndTint.z; }
)";

// A headless device for a benchmark, or null (and the benchmark skipped) without one.
Device* HeadlessDevice(benchmark::State& state) {
    Device* device = nullptr;
    if (Failed(CreateDevice(DeviceParams{}, &device, nullptr, nullptr)))
        state.SkipWithError("no headless GL device");
    return device;
}

template <class T>
void Drop(T*& p) {
    if (p) p->Release();
    p = nullptr;
}

// A headless device with everything both draw loops use.
struct Scene {
    Device* device = nullptr;
    Context* ctx = nullptr;
    Texture* target = nullptr;
    RenderTargetView* rtv = nullptr;
    Shader* vs[2] = {};
    Shader* ps[2] = {};
    Texture* textures[kTextures] = {};
    ShaderResourceView* srvs[kTextures] = {};
    SamplerState* sampler = nullptr;
    BlendState* blends[2] = {};
    Buffer* cb = nullptr;
    Fence* fence = nullptr;
    uint64_t fenceValue = 0;

    bool Make() {
        if (Failed(CreateDevice(DeviceParams{}, &device, nullptr, &ctx))) return false;
        Texture2DDesc td;
        td.width = td.height = 64;
        td.format = Format::R8G8B8A8_UNORM;
        td.bindFlags = BindFlag::RenderTarget;
        if (Failed(device->CreateTexture2D(td, nullptr, &target))) return false;
        if (Failed(device->CreateRenderTargetView(target, nullptr, &rtv))) return false;
        for (int p = 0; p < 2; ++p) {
            std::string v = std::string("#qvglsl vertex 450\n") + kVs;
            std::string f =
                std::string("#qvglsl pixel 450\n#qvsampler 0 0\n") + kPs + (p ? "// second\n" : "");
            if (Failed(device->CreateShader(Stage::Vertex, v.data(), v.size(), &vs[p]))) return false;
            if (Failed(device->CreateShader(Stage::Pixel, f.data(), f.size(), &ps[p]))) return false;
        }
        for (int t = 0; t < kTextures; ++t) {
            uint8_t texels[16 * 16 * 4];
            for (size_t i = 0; i < sizeof texels; ++i)
                texels[i] = uint8_t(i * (t + 1));
            Texture2DDesc d;
            d.width = d.height = 16;
            d.format = Format::R8G8B8A8_UNORM;
            d.usage = Usage::Immutable;
            d.bindFlags = BindFlag::ShaderResource;
            SubresourceData init{texels, 64, 0};
            if (Failed(device->CreateTexture2D(d, &init, &textures[t]))) return false;
            if (Failed(device->CreateShaderResourceView(textures[t], nullptr, &srvs[t]))) return false;
        }
        if (Failed(device->CreateSamplerState(SamplerDesc{}, &sampler))) return false;
        BlendDesc opaque, alpha;
        alpha.renderTarget[0].blendEnable = true;
        alpha.renderTarget[0].srcBlend = Blend::SrcAlpha;
        alpha.renderTarget[0].destBlend = Blend::InvSrcAlpha;
        if (Failed(device->CreateBlendState(opaque, &blends[0])) ||
            Failed(device->CreateBlendState(alpha, &blends[1])))
            return false;
        std::vector<float> regions(kRegions * 64, 0.0f);
        for (int r = 0; r < kRegions; ++r) {
            regions[r * 64 + 0] = -0.9f + 0.025f * r;
            regions[r * 64 + 1] = -0.9f + 0.02f * (r % 8);
            regions[r * 64 + 2] = 0.5f + 0.5f * float(r % 2);
        }
        BufferDesc bd;
        bd.byteWidth = uint32_t(regions.size() * 4);
        bd.usage = Usage::Immutable;
        bd.bindFlags = BindFlag::ConstantBuffer;
        SubresourceData init{regions.data(), 0, 0};
        if (Failed(device->CreateBuffer(bd, &init, &cb))) return false;
        return Succeeded(device->CreateFence(0, &fence));
    }

    // Waits until the GPU has done everything submitted, so each iteration pays for its own work.
    void Drain() {
        ctx->Signal(fence, ++fenceValue);
        fence->WaitForValue(fenceValue, -1);
    }

    ~Scene() {
        if (ctx) ctx->ClearState();
        Drop(fence);
        Drop(cb);
        for (auto& b : blends)
            Drop(b);
        Drop(sampler);
        for (auto& s : srvs)
            Drop(s);
        for (auto& t : textures)
            Drop(t);
        for (auto& s : vs)
            Drop(s);
        for (auto& s : ps)
            Drop(s);
        Drop(rtv);
        Drop(target);
        Drop(ctx);
        Drop(device);
    }
};

using benchclock::BatchThread;
using benchclock::Timing;

// The layer's side: a headless device with the draw state set once.
struct LayerDraws {
    Scene s;
    RasterizerState* rs = nullptr;

    bool Make() {
        if (!s.Make()) return false;
        Context* ctx = s.ctx;
        ctx->SetRenderTargets(1, &s.rtv, nullptr);
        Viewport vp{0, 0, 64, 64, 0, 1};
        ctx->SetViewports(1, &vp);
        ctx->SetSamplers(Stage::Pixel, 0, 1, &s.sampler);
        ctx->SetPrimitiveTopology(PrimitiveTopology::TriangleList);
        RasterizerDesc rd;
        rd.cullMode = CullMode::Off;
        if (Failed(s.device->CreateRasterizerState(rd, &rs))) return false;
        ctx->SetRasterizerState(rs);
        return true;
    }
    // 10,000 draws, then a wait until the GPU has done them.
    void Run(Timing* t) {
        t->Measure([this] { Draws(); });
    }
    void Draws() {
        Context* ctx = s.ctx;
        for (int i = 0; i < kDraws; ++i) {
            if (i % 8 == 0) {
                ctx->SetShader(Stage::Vertex, s.vs[(i / 8) % 2]);
                ctx->SetShader(Stage::Pixel, s.ps[(i / 8) % 2]);
            }
            ctx->SetBlendState(s.blends[i % 2], nullptr, 0xFFFFFFFFu);
            ctx->SetShaderResources(Stage::Pixel, 0, 1, &s.srvs[i % kTextures]);
            uint32_t first = uint32_t(i % kRegions) * 16, num = 16;
            ctx->SetConstantBuffers(Stage::Vertex, 0, 1, &s.cb, &first, &num);
            ctx->SetConstantBuffers(Stage::Pixel, 0, 1, &s.cb, &first, &num);
            ctx->Draw(3, 0);
        }
        s.Drain();
    }
    ~LayerDraws() {
        if (s.ctx) s.ctx->ClearState();
        Drop(rs);
    }
};

// The baseline: the GL calls the layer makes for the same draws, written by hand, on a GL
// context of its own (a device's, used for nothing else).
struct DirectDraws {
    Device* device = nullptr;
    GLuint vsProg[2] = {}, psProg[2] = {};
    GLuint target = 0, fbo = 0, pipeline = 0, vao = 0, sampler = 0, cb = 0, textures[kTextures] = {};
    GLuint vsCb = 0, psCb = 0, psUnit = 0;

    bool Make() {
        if (Failed(CreateDevice(DeviceParams{}, &device, nullptr, nullptr))) return false;
        SlotLimits lim = device->GetSlotLimits();
        vsCb = 0 * lim.constantBuffers;
        psCb = 1 * lim.constantBuffers;
        psUnit = 1 * lim.shaderResources;
        auto program = [&](GLenum stage, const char* body, const char* defines) {
            std::string text = std::string("#version 450 core\n") + defines + body;
            const char* src = text.c_str();
            return glCreateShaderProgramv(stage, 1, &src);
        };
        char vsDefines[64], psDefines[128];
        std::snprintf(vsDefines, sizeof vsDefines, "#define QV_CB(n) (%u + (n))\n", vsCb);
        std::snprintf(psDefines, sizeof psDefines,
                      "#define QV_CB(n) (%u + (n))\n#define QV_SRV(n) (%u + (n))\n", psCb, psUnit);
        for (int p = 0; p < 2; ++p) {
            vsProg[p] = program(GL_VERTEX_SHADER, kVs, vsDefines);
            psProg[p] = program(GL_FRAGMENT_SHADER, kPs, psDefines);
        }
        glCreateTextures(GL_TEXTURE_2D, 1, &target);
        glTextureStorage2D(target, 1, GL_RGBA8, 64, 64);
        glCreateFramebuffers(1, &fbo);
        glNamedFramebufferTexture(fbo, GL_COLOR_ATTACHMENT0, target, 0);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
        glCreateProgramPipelines(1, &pipeline);
        glBindProgramPipeline(pipeline);
        glUseProgram(0);
        glCreateVertexArrays(1, &vao);
        glBindVertexArray(vao);
        glViewport(0, 0, 64, 64);
        glDisable(GL_CULL_FACE);
        glCreateSamplers(1, &sampler);
        glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glBindSampler(psUnit, sampler);
        for (int t = 0; t < kTextures; ++t) {
            std::vector<uint8_t> texels(16 * 16 * 4);
            for (size_t i = 0; i < texels.size(); ++i)
                texels[i] = uint8_t(i * (t + 1));
            glCreateTextures(GL_TEXTURE_2D, 1, &textures[t]);
            glTextureStorage2D(textures[t], 1, GL_RGBA8, 16, 16);
            glTextureSubImage2D(textures[t], 0, 0, 0, 16, 16, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        }
        std::vector<float> regions(kRegions * 64, 0.0f);
        for (int r = 0; r < kRegions; ++r) {
            regions[r * 64 + 0] = -0.9f + 0.025f * r;
            regions[r * 64 + 1] = -0.9f + 0.02f * (r % 8);
            regions[r * 64 + 2] = 0.5f + 0.5f * float(r % 2);
        }
        glCreateBuffers(1, &cb);
        glNamedBufferStorage(cb, GLsizeiptr(regions.size() * 4), regions.data(), 0);
        glBlendFuncSeparate(GL_ONE, GL_ZERO, GL_ONE, GL_ZERO);
        return glGetError() == GL_NO_ERROR;
    }
    void Run(Timing* t) {
        t->Measure([this] { Draws(); });
    }
    void Draws() {
        for (int i = 0; i < kDraws; ++i) {
            if (i % 8 == 0) {
                glUseProgramStages(pipeline, GL_VERTEX_SHADER_BIT, vsProg[(i / 8) % 2]);
                glUseProgramStages(pipeline, GL_FRAGMENT_SHADER_BIT, psProg[(i / 8) % 2]);
            }
            // The layer sets one blend state for every target with the calls without an index.
            if (i % 2) {
                glEnable(GL_BLEND);
                glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ZERO);
            } else {
                glDisable(GL_BLEND);
                glBlendFuncSeparate(GL_ONE, GL_ZERO, GL_ONE, GL_ZERO);
            }
            glBindTextureUnit(psUnit, textures[i % kTextures]);
            GLintptr offset = GLintptr(i % kRegions) * 256;
            glBindBufferRange(GL_UNIFORM_BUFFER, vsCb, cb, offset, 256);
            glBindBufferRange(GL_UNIFORM_BUFFER, psCb, cb, offset, 256);
            glDrawArrays(GL_TRIANGLES, 0, 3);
        }
        GLsync sync = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        glClientWaitSync(sync, GL_SYNC_FLUSH_COMMANDS_BIT, GL_TIMEOUT_IGNORED);
        glDeleteSync(sync);
    }
    ~DirectDraws() {
        if (!device) return;
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        glBindProgramPipeline(0);
        glBindVertexArray(0);
        glDeleteBuffers(1, &cb);
        glDeleteTextures(kTextures, textures);
        glDeleteSamplers(1, &sampler);
        glDeleteVertexArrays(1, &vao);
        glDeleteProgramPipelines(1, &pipeline);
        glDeleteFramebuffers(1, &fbo);
        glDeleteTextures(1, &target);
        for (int p = 0; p < 2; ++p) {
            glDeleteProgram(vsProg[p]);
            glDeleteProgram(psProg[p]);
        }
        device->Release();
    }
};

// 10,000 small draws with state changes through the layer against the same GL calls made
// directly. Each side runs on a thread of its own (both alike, so that neither gets the main
// thread's heap, whose growing and trimming costs differ) and the two batches alternate within
// every iteration, so a shared machine's load falls on both alike. Counters: milliseconds per
// batch (wall, and CPU of the submitting thread) and the ratios layer / direct (goal: within 1.2).
void BM_Draws10k_LayerVsDirectGl(benchmark::State& state) {
    BatchThread<LayerDraws> layer;
    BatchThread<DirectDraws> direct;
    if (!layer.Made() || !direct.Made()) {
        state.SkipWithError("no headless GL devices");
        return;
    }
    for (auto _ : state) {
        layer.RunBatch();
        direct.RunBatch();
    }
    const Timing& a = layer.GetTiming();
    const Timing& b = direct.GetTiming();
    const double n = double(state.iterations());
    state.counters["layer_ms"] = 1000.0 * a.wall / n;
    state.counters["direct_ms"] = 1000.0 * b.wall / n;
    state.counters["layer_vs_direct"] = a.wall / b.wall;
    state.counters["layer_cpu_ms"] = 1000.0 * a.cpu / n;
    state.counters["direct_cpu_ms"] = 1000.0 * b.cpu / n;
    state.counters["cpu_layer_vs_direct"] = a.cpu / b.cpu;
}
BENCHMARK(BM_Draws10k_LayerVsDirectGl)->Unit(benchmark::kMillisecond);

// Creating a sampler whose description the device already holds is a cache lookup.
void BM_CreateSampler_HotCache(benchmark::State& state) {
    Device* device = HeadlessDevice(state);
    if (!device) return;
    SamplerDesc d;
    d.filter = Filter::Anisotropic;
    d.maxAnisotropy = 16;
    d.addressU = d.addressV = AddressMode::Wrap;
    SamplerState* keep = nullptr;
    device->CreateSamplerState(d, &keep);
    for (auto _ : state) {
        SamplerState* s = nullptr;
        device->CreateSamplerState(d, &s);
        benchmark::DoNotOptimize(s);
        s->Release();
    }
    keep->Release();
    device->Release();
}
BENCHMARK(BM_CreateSampler_HotCache);

// The baseline: making the GL sampler object with its parameters.
void BM_CreateSampler_DirectGl(benchmark::State& state) {
    Device* device = HeadlessDevice(state);
    if (!device) return;
    const float border[4] = {0, 0, 0, 0};
    for (auto _ : state) {
        GLuint s;
        glCreateSamplers(1, &s);
        glSamplerParameteri(s, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        glSamplerParameteri(s, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glSamplerParameterf(s, GL_TEXTURE_MAX_ANISOTROPY, 16.0f);
        glSamplerParameteri(s, GL_TEXTURE_WRAP_S, GL_REPEAT);
        glSamplerParameteri(s, GL_TEXTURE_WRAP_T, GL_REPEAT);
        glSamplerParameteri(s, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
        glSamplerParameterf(s, GL_TEXTURE_LOD_BIAS, 0.0f);
        glSamplerParameterf(s, GL_TEXTURE_MIN_LOD, -3.402823466e+38f);
        glSamplerParameterf(s, GL_TEXTURE_MAX_LOD, 3.402823466e+38f);
        glSamplerParameterfv(s, GL_TEXTURE_BORDER_COLOR, border);
        benchmark::DoNotOptimize(s);
        glDeleteSamplers(1, &s);
    }
    device->Release();
}
BENCHMARK(BM_CreateSampler_DirectGl);

// Blend states: the hot cache against a description the cache has never seen.
void BM_CreateBlendState_HotCache(benchmark::State& state) {
    Device* device = HeadlessDevice(state);
    if (!device) return;
    BlendDesc d;
    d.renderTarget[0].blendEnable = true;
    d.renderTarget[0].srcBlend = Blend::SrcAlpha;
    d.renderTarget[0].destBlend = Blend::InvSrcAlpha;
    BlendState* keep = nullptr;
    device->CreateBlendState(d, &keep);
    for (auto _ : state) {
        BlendState* s = nullptr;
        device->CreateBlendState(d, &s);
        benchmark::DoNotOptimize(s);
        s->Release();
    }
    keep->Release();
    device->Release();
}
BENCHMARK(BM_CreateBlendState_HotCache);

// The baseline: every description new (the cache misses, files a new object and drops it).
void BM_CreateBlendState_ColdCache(benchmark::State& state) {
    Device* device = HeadlessDevice(state);
    if (!device) return;
    BlendDesc d;
    d.renderTarget[0].blendEnable = true;
    uint8_t mask = 0;
    for (auto _ : state) {
        d.renderTarget[0].renderTargetWriteMask = uint8_t(++mask & 0xF);
        BlendState* s = nullptr;
        device->CreateBlendState(d, &s);
        benchmark::DoNotOptimize(s);
        s->Release();
    }
    device->Release();
}
BENCHMARK(BM_CreateBlendState_ColdCache);

}  // namespace

// llvmpipe's rasterizer threads compete with everything else on a shared machine and make a
// batch's time swing by several times; with its rasterizing on the submitting thread, both sides
// of the comparison do the same work there and the ratio holds still. LP_NUM_THREADS set by the
// caller is kept.
int main(int argc, char** argv) {
    setenv("LP_NUM_THREADS", "0", 0);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
