// Render back end benchmarks: 10,000 small draws of one state through
// GFXPlatformContext_DX11::Draw against the same GPU-layer context calls made
// directly (the two alternating, each on a headless GL device of its own), and
// the packed render-state fields through the field table against word, shift
// and mask taken from a local array of the same entries.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "batchthread.h"
#include "benchclock.h"
#include "gameengine/core/math/vector.h"
#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/system/types/metamath.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/render/gfx/dx11/gfxplatformcontext_dx11.h"
#include "gameengine/render/gfx/k7renderstateblock.h"
#include "gameengine/render/gfx/k7texture.h"
#include "gameengine/resource/base/enginepreferences.h"
#include "platform/gpu/device.h"
#include "support/renderstreams.h"

namespace dx11drawbench {

using benchclock::BatchThread;
using benchclock::Timing;

constexpr int kDraws = 10000;
constexpr uint32_t kSize = 64;

// A small triangle from a float2 vertex buffer (in one colour from constant buffer 0).
const char kVs[] = R"(
layout(location = QV_IN_POSITION(0)) in vec2 pos;
void main() { gl_Position = vec4(pos * 0.1, 0.0, 1.0); }
)";
const float kTriangle[] = {-1, -1, 1, -1, -1, 1};
const float kColor[4] = {0.25f, 0.5f, 0.75f, 1.0f};

template <class T>
void Drop(T*& p) {
    if (p) p->Release();
    p = nullptr;
}

// Waits until the GPU has done everything submitted, so each batch pays for its own work.
void Drain(gpu::Device* device, gpu::Context* ctx) {
    gpu::Fence* fence = nullptr;
    if (gpu::Failed(device->CreateFence(0, &fence))) return;
    ctx->Signal(fence, 1);
    fence->WaitForValue(1, -1);
    fence->Release();
}

PropertySet* gPrefs = nullptr;

// The back end, brought up headless with a window-size preference, drawing into a K7Texture.
struct BackEndDraws {
    std::unique_ptr<PropertySet> prefs;
    K7Texture target;
    GFXPlatformShader_DX11* vs = nullptr;
    GFXPlatformShader_DX11* ps = nullptr;
    GFXPlatformProgram_DX11* program = nullptr;
    GFXPlatformBuffer_DX11* vertices = nullptr;
    GFXPlatformVertexState_DX11* state = nullptr;
    GFXPlatformDraw draw;
    bool up = false;

    bool Make() {
        Meta::RegisterEngineTypes();
        prefs = std::make_unique<PropertySet>();
        prefs->SetKeyValue(Symbol("Windowed"), true);
        prefs->SetKeyValue(Symbol("Window Size"), Vector2(float(kSize), float(kSize)));
        gPrefs = prefs.get();
        EnginePreferences::SetSource([] { return gPrefs; });
        if (!GFXPlatformContext_DX11::Initialize(nullptr)) return false;
        up = true;
        GFXPlatformContext_DX11* context = GFXPlatformContext_DX11::GetInstance();
        if (!context || !target.CreateRenderTarget(kSize, kSize, eSurface_RGBA8, false)) return false;
        vs = renderstreams::CreateShader(0, {}, kVs, 1);
        ps = renderstreams::CreateShader(1, {{0, 4, 0}}, renderstreams::kSolidColorPixel);
        if (!vs || !ps || !vs->mpShader || !ps->mpShader) return false;
        GFXPlatformProgramParams pp;
        pp.mpVertexShader = vs;
        pp.mpPixelShader = ps;
        program = GFXPlatformContext_DX11::CreateProgram(pp);
        GFXPlatformBufferParams bp;
        bp.mUsage = eGFXPlatformBuffer_Vertex;
        bp.mStride = 8;
        bp.mpInitialData = kTriangle;
        bp.mByteSize = sizeof kTriangle;
        vertices = GFXPlatformBuffer_DX11::Create(bp);
        if (!program || !vertices) return false;
        state = GFXPlatformContext_DX11::CreateVertexState(renderstreams::PositionStateParams(vs, vertices));
        if (!state) return false;

        GFXClearParams clear;
        clear.mbClearColor = true;
        context->SetRenderTargets(RenderTargetSetDesc(&target), clear, true, true, true);
        context->SetProgram(program);
        if (!context->SetConstantData(0, kColor, 1)) return false;
        draw.mpVertexState = state;
        draw.mRenderState = K7RenderStateBlock::sDefault;
        K7RenderStateBlock::SetField(draw.mRenderState, eRenderState_CullMode, 0);
        K7RenderStateBlock::SetField(draw.mRenderState, eRenderState_DepthTest, 0);
        K7RenderStateBlock::SetField(draw.mRenderState, eRenderState_DepthWrite, 0);
        draw.mPrimitiveType = eGFXPlatformPrimitive_Triangles;
        draw.mCount = 3;
        draw.mScissor = GFXScissorRect{0, 0, 0xFFFF, 0xFFFF};
        context->Draw(draw);  // the state objects made and bound before timing
        Drain(GFXPlatformContext_DX11::GetDevice(), GFXPlatformContext_DX11::GetDeviceContext());
        return true;
    }
    void Run(Timing* t) {
        t->Measure([this] {
            GFXPlatformContext_DX11* context = GFXPlatformContext_DX11::GetInstance();
            for (int i = 0; i < kDraws; ++i)
                context->Draw(draw);
            Drain(GFXPlatformContext_DX11::GetDevice(), GFXPlatformContext_DX11::GetDeviceContext());
        });
    }
    ~BackEndDraws() {
        if (state) GFXPlatformContext_DX11::DestroyVertexState(state);
        if (program) GFXPlatformContext_DX11::DestroyProgram(program);
        if (vs) GFXPlatformContext_DX11::DestroyShader(vs);
        if (ps) GFXPlatformContext_DX11::DestroyShader(ps);
        if (vertices) GFXPlatformBuffer_DX11::Destroy(vertices);
        target.ReleaseResources();
        if (up) GFXPlatformContext_DX11::DestroyContext();
        EnginePreferences::SetSource(nullptr);
        gPrefs = nullptr;
    }
};

// The baseline: the GPU-layer objects and calls the back end uses for those draws, made by
// hand, with the state set once and then only Draw.
struct LayerDraws {
    gpu::Device* device = nullptr;
    gpu::Context* ctx = nullptr;
    gpu::Texture* target = nullptr;
    gpu::RenderTargetView* rtv = nullptr;
    gpu::Shader* vs = nullptr;
    gpu::Shader* ps = nullptr;
    gpu::InputLayout* layout = nullptr;
    gpu::Buffer* vertices = nullptr;
    gpu::Buffer* constants = nullptr;
    gpu::BlendState* blend = nullptr;
    gpu::DepthStencilState* depth = nullptr;
    gpu::RasterizerState* raster = nullptr;

    bool Make() {
        using namespace gpu;
        if (Failed(CreateDevice(DeviceParams{}, &device, nullptr, &ctx))) return false;
        Texture2DDesc td;
        td.width = td.height = kSize;
        td.format = Format::R8G8B8A8_UNORM;
        td.bindFlags = BindFlag::RenderTarget | BindFlag::ShaderResource;
        if (Failed(device->CreateTexture2D(td, nullptr, &target)) ||
            Failed(device->CreateRenderTargetView(target, nullptr, &rtv)))
            return false;
        const std::string v = renderstreams::GlslBlob(0, kVs),
                          f = renderstreams::GlslBlob(1, renderstreams::kSolidColorPixel);
        if (Failed(device->CreateShader(Stage::Vertex, v.data(), v.size(), &vs)) ||
            Failed(device->CreateShader(Stage::Pixel, f.data(), f.size(), &ps)))
            return false;
        InputElementDesc e;
        e.semanticName = "POSITION";
        e.format = Format::R32G32_FLOAT;
        if (Failed(device->CreateInputLayout(&e, 1, vs, &layout))) return false;
        BufferDesc vb;
        vb.byteWidth = sizeof kTriangle;
        vb.usage = Usage::Immutable;
        vb.bindFlags = BindFlag::VertexBuffer;
        SubresourceData vInit{kTriangle, 0, 0};
        BufferDesc cb;
        cb.byteWidth = 16;
        cb.usage = Usage::Immutable;
        cb.bindFlags = BindFlag::ConstantBuffer;
        SubresourceData cInit{kColor, 0, 0};
        if (Failed(device->CreateBuffer(vb, &vInit, &vertices)) ||
            Failed(device->CreateBuffer(cb, &cInit, &constants)))
            return false;
        DepthStencilDesc dd;
        dd.depthEnable = false;
        dd.depthWriteMask = DepthWriteMask::Zero;
        RasterizerDesc rd;
        rd.cullMode = CullMode::Off;
        if (Failed(device->CreateBlendState(BlendDesc{}, &blend)) ||
            Failed(device->CreateDepthStencilState(dd, &depth)) ||
            Failed(device->CreateRasterizerState(rd, &raster)))
            return false;

        ctx->SetRenderTargets(1, &rtv, nullptr);
        Viewport vp{0, 0, float(kSize), float(kSize), 0, 1};
        ctx->SetViewports(1, &vp);
        ctx->SetShader(Stage::Vertex, vs);
        ctx->SetShader(Stage::Pixel, ps);
        ctx->SetInputLayout(layout);
        const uint32_t stride = 8, offset = 0;
        ctx->SetVertexBuffers(0, 1, &vertices, &stride, &offset);
        ctx->SetConstantBuffers(Stage::Pixel, 0, 1, &constants, nullptr, nullptr);
        ctx->SetBlendState(blend, nullptr, 0xFFFFFFFFu);
        ctx->SetDepthStencilState(depth, 0);
        ctx->SetRasterizerState(raster);
        ctx->SetPrimitiveTopology(PrimitiveTopology::TriangleList);
        ctx->Draw(3, 0);
        Drain(device, ctx);
        return true;
    }
    void Run(Timing* t) {
        t->Measure([this] {
            for (int i = 0; i < kDraws; ++i)
                ctx->Draw(3, 0);
            Drain(device, ctx);
        });
    }
    ~LayerDraws() {
        if (ctx) ctx->ClearState();
        Drop(raster);
        Drop(depth);
        Drop(blend);
        Drop(constants);
        Drop(vertices);
        Drop(layout);
        Drop(ps);
        Drop(vs);
        Drop(rtv);
        Drop(target);
        Drop(ctx);
        Drop(device);
    }
};

// 10,000 draws of one state through the back end against the same draws made on the GPU
// layer's context directly. Each side runs on a thread of its own and the two batches
// alternate within every iteration, so a shared machine's load falls on both alike.
// Counters: milliseconds per batch (wall, and CPU of the submitting thread) and the ratios
// back end / layer (goal: within 1.3).
void BM_Draws10k_BackEndVsLayer(benchmark::State& state) {
    BatchThread<BackEndDraws> backEnd;
    BatchThread<LayerDraws> layer;
    if (!backEnd.Made() || !layer.Made()) {
        state.SkipWithError("no headless GL devices");
        return;
    }
    for (auto _ : state) {
        backEnd.RunBatch();
        layer.RunBatch();
    }
    const Timing& a = backEnd.GetTiming();
    const Timing& b = layer.GetTiming();
    const double n = double(state.iterations());
    state.counters["backend_ms"] = 1000.0 * a.wall / n;
    state.counters["layer_ms"] = 1000.0 * b.wall / n;
    state.counters["backend_vs_layer"] = a.wall / b.wall;
    state.counters["backend_cpu_ms"] = 1000.0 * a.cpu / n;
    state.counters["layer_cpu_ms"] = 1000.0 * b.cpu / n;
    state.counters["cpu_backend_vs_layer"] = a.cpu / b.cpu;
}
BENCHMARK(BM_Draws10k_BackEndVsLayer)->Unit(benchmark::kMillisecond);

constexpr int kFieldOps = 4096;

// Field ids and values in an order the compiler cannot see, as state code builds blocks from
// material settings read at run time.
struct FieldWork {
    std::vector<uint32_t> fields, values;
    FieldWork() {
        K7RenderStateBlock::InitializeFieldTable();
        uint32_t seed = 2463534242u;
        for (int i = 0; i < kFieldOps; ++i) {
            seed ^= seed << 13;
            seed ^= seed >> 17;
            seed ^= seed << 5;
            const uint32_t field = seed % eRenderState_FieldCount;
            const K7StateFieldEntry& e = K7RenderStateBlock::sFieldTable[field];
            fields.push_back(field);
            values.push_back((seed >> 7) & (e.mMask >> e.mShift));
        }
    }
};

// Each pass sets every field of the list in turn, reading each back; the sum keeps the work.
uint32_t TablePass(const FieldWork& w, K7RenderStateBlock& block) {
    uint32_t sum = 0;
    for (int i = 0; i < kFieldOps; ++i) {
        K7RenderStateBlock::SetField(block, w.fields[i], w.values[i]);
        sum += K7RenderStateBlock::GetField(block, w.fields[i]);
    }
    return sum;
}

uint32_t LocalPass(const FieldWork& w, const K7StateFieldEntry* entries, uint32_t* data) {
    uint32_t sum = 0;
    for (int i = 0; i < kFieldOps; ++i) {
        const K7StateFieldEntry& e = entries[w.fields[i]];
        data[e.mWord] = (data[e.mWord] & ~e.mMask) | (w.values[i] << e.mShift);
        sum += (data[e.mWord] & e.mMask) >> e.mShift;
    }
    return sum;
}

// SetField and GetField with run-time field ids through the block's field table against the
// same word, shift and mask arithmetic on a local copy of the entries, the two passes
// alternating. Counters: nanoseconds per set-and-get and the ratio table / local (goal: within 1.2).
void BM_StateFields_TableVsLocal(benchmark::State& state) {
    const FieldWork w;
    K7StateFieldEntry local[eRenderState_FieldCount];
    for (uint32_t f = 0; f < eRenderState_FieldCount; ++f)
        local[f] = K7RenderStateBlock::sFieldTable[f];
    K7RenderStateBlock block;
    uint32_t data[3] = {};
    Timing table, direct;
    for (auto _ : state) {
        table.Measure([&] { benchmark::DoNotOptimize(TablePass(w, block)); });
        direct.Measure([&] { benchmark::DoNotOptimize(LocalPass(w, local, data)); });
        benchmark::ClobberMemory();
    }
    const double ops = double(state.iterations()) * kFieldOps;
    state.counters["table_ns"] = 1e9 * table.cpu / ops;
    state.counters["local_ns"] = 1e9 * direct.cpu / ops;
    state.counters["table_vs_local"] = table.cpu / direct.cpu;
}
BENCHMARK(BM_StateFields_TableVsLocal);

}  // namespace dx11drawbench
