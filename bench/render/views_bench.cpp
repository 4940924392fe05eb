// Views, passes and draw calls, dynamic draw data and occlusion queries, each
// against its baseline in the same run:
// - 10,000 draws sharing program and targets recorded into a frame's views
//   and executed (sort, submission, binding, the back end's Draw) on the
//   null device, against the same draws issued on its gpu::Context with the
//   state set once per batch (goal: within 1.5);
// - DynamicDrawDataPool::Acquire on a warm pool against creating the vertex
//   and index buffers it hands out on the null device (goal: within 0.2);
// - K7OcclusionQuerySet::QueryBounds against the same arithmetic inline,
//   without result records (goal: within 1.5).
// Each pair alternates within every iteration, so a shared machine's load
// falls on both alike.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "benchclock.h"
#include "gameengine/core/base/linearheap.h"
#include "gameengine/core/math/matrix4.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/core/math/vector.h"
#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/system/types/metamath.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/render/gfx/dx11/gfxplatformcontext_dx11.h"
#include "gameengine/render/gfx/dynamicdrawdata.h"
#include "gameengine/render/gfx/gfxplatformparameterstate.h"
#include "gameengine/render/gfx/effects/k7effectcache.h"
#include "gameengine/render/gfx/effects/k7effectfeatures.h"
#include "gameengine/render/gfx/k7effectparametertable.h"
#include "gameengine/render/gfx/k7gfxbuffer.h"
#include "gameengine/render/gfx/k7gfxbufferpool.h"
#include "gameengine/render/gfx/k7gfxvertexstate.h"
#include "gameengine/render/gfx/k7occlusion.h"
#include "gameengine/render/gfx/renderframe.h"
#include "gameengine/render/gfx/renderframeviews.h"
#include "gameengine/render/gfx/renderview.h"
#include "gameengine/resource/base/enginepreferences.h"
#include "gameengine/scene/world/cameras/camera.h"
#include "platform/gpu/device.h"
#include "platform/gpu/nulldevice.h"
#include "support/renderstreams.h"

namespace viewsbench {

using benchclock::Timing;

// The sums of a Timing and the fastest single pass, which a shared
// machine's load disturbs least.
struct PassTiming {
    Timing sum;
    double fastest = 1e30;
    template <class Pass>
    void Measure(Pass pass) {
        const double before = sum.cpu;
        sum.Measure(pass);
        fastest = std::min(fastest, sum.cpu - before);
    }
};

constexpr int kDraws = 10000;
constexpr uint32_t kSize = 64;
constexpr int32_t kHeapPage = 0x400000;

const char kVs[] = R"(
layout(location = QV_IN_POSITION(0)) in vec2 pos;
void main() { gl_Position = vec4(pos * 0.1, 0.0, 1.0); }
)";
const float kTriangle[] = {-1, -1, 1, -1, -1, 1};

PropertySet* gPrefs = nullptr;

// The back end on the null device with the effect tables, an effect cache and
// the default parameter buffer, as the render start-up leaves them.
struct NullBackEnd {
    std::unique_ptr<PropertySet> prefs;
    bool up = false;

    NullBackEnd() {
        Memory::InitializeAllocators();
        Meta::RegisterEngineTypes();
        prefs = std::make_unique<PropertySet>();
        prefs->SetKeyValue(Symbol("Windowed"), true);
        prefs->SetKeyValue(Symbol("Window Size"), Vector2(float(kSize), float(kSize)));
        gPrefs = prefs.get();
        EnginePreferences::SetSource([] { return gPrefs; });
        GFXPlatformContext_DX11::SetDeviceCreator(&gpu::CreateNullDevice);
        up = GFXPlatformContext_DX11::Initialize(nullptr);
        if (!up) return;
        if (!AreEffectFeaturesInitialized()) InitializeEffectFeatures();
        K7EffectCache::Create();
        DeclareParameterBuffers();
        GFXPlatformParameterState::CreateDefaultParameterBuffer();
    }
    ~NullBackEnd() {
        if (up) {
            GFXPlatformParameterState::ReleaseDefaultParameterBuffer();
            K7EffectCache::Destroy();
            GFXPlatformContext_DX11::DestroyContext();
        }
        GFXPlatformContext_DX11::SetDeviceCreator(nullptr);
        EnginePreferences::SetSource(nullptr);
        gPrefs = nullptr;
    }
    static gpu::NullDevice* Log() { return gpu::NullDevice::From(GFXPlatformContext_DX11::GetDevice()); }
};

// ---- 10,000 draws: views and passes against the context ----

// One program of the float2-position shader, one vertex state, one render state.
struct EngineDraws {
    GFXPlatformShader_DX11* vs = nullptr;
    GFXPlatformShader_DX11* ps = nullptr;
    GFXPlatformProgram_DX11* platform = nullptr;
    K7EffectCachePass pass;
    K7EffectCacheProgram program;
    Ptr<K7GFXVertexState> state;
    K7RenderStateBlock renderState = K7RenderStateBlock::sDefault;
    LinearHeap heap{kHeapPage};
    K7GFXBufferPoolContext pool;
    RenderFrameStats stats;

    bool Make() {
        vs = renderstreams::CreateShader(0, {}, kVs, 1);
        ps = renderstreams::CreateShader(1, {{0, 4, 0}}, renderstreams::kSolidColorPixel);
        if (!vs || !ps) return false;
        GFXPlatformProgramParams pp;
        pp.mpVertexShader = vs;
        pp.mpPixelShader = ps;
        platform = GFXPlatformContext_DX11::CreateProgram(pp);
        if (!platform) return false;
        pass.mpPlatformProgram = platform;
        program.mpPasses = &pass;
        program.mPassCount = 1;
        program.mState = eProgramState_Created;
        state = new K7GFXVertexState();
        state->mpVertexBuffers[0] = K7GFXBuffer::CreateVertexBuffer(3, 8, eGFXPlatformAccess_Immutable, 0);
        if (!state->mpVertexBuffers[0]->CreatePlatformBuffer(3, kTriangle)) return false;
        state->mVertexBufferCount = 1;
        state->mAttributeCount = 1;
        state->mAttributes[0] = {0, eGFXPlatformFormat_F32x2, 0, 0, 0, 0};
        K7RenderStateBlock::SetField(renderState, eRenderState_CullMode, 0);
        K7RenderStateBlock::SetField(renderState, eRenderState_DepthTest, 0);
        K7RenderStateBlock::SetField(renderState, eRenderState_DepthWrite, 0);
        Frame(1);  // the input binding and state objects made before timing
        return true;
    }
    // Recorded on the frame heap, finished and executed: a frame's whole road.
    [[gnu::noinline]] void Frame(int draws) {
        heap.Reset();
        {
            RenderFrame frame(&heap, &pool, 7, 0);
            RenderFrameViews views(&heap, 7, &frame, &pool);
            views.Begin();
            RenderView* view = views.AddView(views.AddEmptyScene(), RenderViewParams());
            RenderPassParams params;
            params.mbBackBuffer = 1;
            RenderPass* p = view->AddPass(params, nullptr);
            const uint64_t key = MakeSortKeyOpaque(
                0, 0, 10.0f, GetStableSortIdentity(uint64_t(reinterpret_cast<uintptr_t>(&program))),
                GetStableSortIdentity(uint64_t(reinterpret_cast<uintptr_t>(state.get()))));
            for (int i = 0; i < draws; ++i) {
                GFXDrawCall* d = p->AddDrawCall();
                d->mSortKey = key;
                d->mpProgram = &program;
                d->mpVertexState = state.get();
                d->mRenderState = renderState;
                d->SetPrimitives(eGFXPlatformPrimitive_Triangles, 0, 1, 1);
            }
            views.Finish();
            RenderFrameViews::ExecuteArgs args;
            args.mpFrame = &frame;
            args.mPlatformFrame = 1;
            stats = RenderFrameStats{};
            views.Execute(&stats, args);
            views.Release();
        }
        K7GFXBufferPool::CloseFrame(&pool, 0);
    }
    ~EngineDraws() {
        if (K7EffectCache* cache = K7EffectCache::Get(); cache && state)
            cache->ForgetVertexStateBindings(state.get());
        state = nullptr;
        if (platform) GFXPlatformContext_DX11::DestroyProgram(platform);
        if (vs) GFXPlatformContext_DX11::DestroyShader(vs);
        if (ps) GFXPlatformContext_DX11::DestroyShader(ps);
    }
};

template <class T>
void Drop(T*& p) {
    if (p) p->Release();
    p = nullptr;
}

// The baseline: the same objects made on the null device's context by hand;
// each batch sets the state once, then draws.
struct ContextDraws {
    gpu::Device* device = nullptr;
    gpu::Context* ctx = nullptr;
    gpu::Texture* target = nullptr;
    gpu::RenderTargetView* rtv = nullptr;
    gpu::Shader* vs = nullptr;
    gpu::Shader* ps = nullptr;
    gpu::InputLayout* layout = nullptr;
    gpu::Buffer* vertices = nullptr;
    gpu::BlendState* blend = nullptr;
    gpu::DepthStencilState* depth = nullptr;
    gpu::RasterizerState* raster = nullptr;

    bool Make() {
        using namespace gpu;
        device = GFXPlatformContext_DX11::GetDevice();
        ctx = GFXPlatformContext_DX11::GetDeviceContext();
        if (!device || !ctx) return false;
        Texture2DDesc td;
        td.width = td.height = kSize;
        td.format = Format::R8G8B8A8_UNORM;
        td.bindFlags = BindFlag::RenderTarget;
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
        BufferDesc vb;
        vb.byteWidth = sizeof kTriangle;
        vb.usage = Usage::Immutable;
        vb.bindFlags = BindFlag::VertexBuffer;
        SubresourceData init{kTriangle, 0, 0};
        DepthStencilDesc dd;
        dd.depthEnable = false;
        dd.depthWriteMask = DepthWriteMask::Zero;
        RasterizerDesc rd;
        rd.cullMode = CullMode::Off;
        return Succeeded(device->CreateInputLayout(&e, 1, vs, &layout)) &&
               Succeeded(device->CreateBuffer(vb, &init, &vertices)) &&
               Succeeded(device->CreateBlendState(BlendDesc{}, &blend)) &&
               Succeeded(device->CreateDepthStencilState(dd, &depth)) &&
               Succeeded(device->CreateRasterizerState(rd, &raster));
    }
    [[gnu::noinline]] void Frame(int draws) {
        using namespace gpu;
        ctx->SetRenderTargets(1, &rtv, nullptr);
        Viewport vp{0, 0, float(kSize), float(kSize), 0, 1};
        ctx->SetViewports(1, &vp);
        ctx->SetShader(Stage::Vertex, vs);
        ctx->SetShader(Stage::Pixel, ps);
        ctx->SetInputLayout(layout);
        const uint32_t stride = 8, offset = 0;
        ctx->SetVertexBuffers(0, 1, &vertices, &stride, &offset);
        ctx->SetBlendState(blend, nullptr, 0xFFFFFFFFu);
        ctx->SetDepthStencilState(depth, 0);
        ctx->SetRasterizerState(raster);
        ctx->SetPrimitiveTopology(PrimitiveTopology::TriangleList);
        for (int i = 0; i < draws; ++i)
            ctx->Draw(3, 0);
    }
    ~ContextDraws() {
        if (ctx) ctx->ClearState();
        Drop(raster);
        Drop(depth);
        Drop(blend);
        Drop(vertices);
        Drop(layout);
        Drop(ps);
        Drop(vs);
        Drop(rtv);
        Drop(target);
    }
};

// Counters: milliseconds per batch of 10,000 draws on each side, the ratio
// views / context (goal: within 1.5) and the ratio of the fastest batches.
// The null device's call log, which both sides write to, is emptied between
// batches outside the timing.
void BM_Draws10k_ViewsVsContext(benchmark::State& state) {
    NullBackEnd backEnd;
    EngineDraws engine;
    ContextDraws context;
    if (!backEnd.up || !engine.Make() || !context.Make()) {
        state.SkipWithError("no null device");
        return;
    }
    NullBackEnd::Log()->TakeCallLog();
    PassTiming views, direct;
    for (auto _ : state) {
        views.Measure([&] { engine.Frame(kDraws); });
        NullBackEnd::Log()->TakeCallLog();
        direct.Measure([&] { context.Frame(kDraws); });
        NullBackEnd::Log()->TakeCallLog();
    }
    if (engine.stats.mDraws != uint32_t(kDraws)) state.SkipWithError("the views did not submit every draw");
    const double n = double(state.iterations());
    state.counters["views_ms"] = 1000.0 * views.sum.cpu / n;
    state.counters["context_ms"] = 1000.0 * direct.sum.cpu / n;
    state.counters["views_vs_context"] = views.sum.cpu / direct.sum.cpu;
    state.counters["fastest_views_vs_context"] = views.fastest / direct.fastest;
}
BENCHMARK(BM_Draws10k_ViewsVsContext)->Unit(benchmark::kMillisecond);

// ---- Dynamic draw data: a warm pool against new buffers ----

constexpr int kAcquires = 1000;
constexpr uint32_t kVertices = 300, kIndices = 600;
constexpr int32_t kPreset = 11;  // position, texture coordinate, colour

// Counters: nanoseconds per acquisition (a warm pool: the set taken, listed,
// mapped for the frame, given back) and per creation of the same vertex and
// index buffers on the null device (made, then dropped and released), and
// the ratio pool / buffers (goal: within 0.2).
void BM_DynamicDrawData_WarmPoolVsNewBuffers(benchmark::State& state) {
    NullBackEnd backEnd;
    if (!backEnd.up) {
        state.SkipWithError("no null device");
        return;
    }
    DynamicDrawDataPool::Create();
    LinearHeap heap(kHeapPage);
    K7GFXBufferPoolContext pool;
    uint32_t stride = 0;
    bool ok = true;
    {
        // Warms the pool with the one set every acquisition takes.
        RenderFrame frame(&heap, &pool, 2, 0);
        DynamicDrawDataList list;
        DynamicDrawDataResult result;
        ok = DynamicDrawDataPool::AcquirePresetIndexed(&list, &frame, &result, kPreset, kVertices, kIndices);
        stride = result.mVertexStride;
        DynamicDrawDataPool::ReleaseFrameList(&list);
    }
    K7GFXBufferPool::CloseFrame(&pool, 0);
    const uint32_t vertexCapacity = (kVertices * 4 / 3 + 15) & ~15u,
                   indexCapacity = (kIndices * 4 / 3 + 15) & ~15u;
    NullBackEnd::Log()->TakeCallLog();
    Timing warm, fresh;
    uint32_t frameNumber = 3;
    for (auto _ : state) {
        warm.Measure([&] {
            heap.Reset();
            {
                RenderFrame frame(&heap, &pool, frameNumber++, 0);
                for (int i = 0; i < kAcquires; ++i) {
                    DynamicDrawDataList list;
                    DynamicDrawDataResult result;
                    ok &= DynamicDrawDataPool::AcquirePresetIndexed(&list, &frame, &result, kPreset,
                                                                    kVertices, kIndices);
                    benchmark::DoNotOptimize(result.mpVertexData);
                    DynamicDrawDataPool::ReleaseFrameList(&list);
                }
            }
            K7GFXBufferPool::CloseFrame(&pool, 0);
        });
        fresh.Measure([&] {
            for (int i = 0; i < kAcquires; ++i) {
                Ptr<K7GFXBuffer> vb = K7GFXBuffer::CreateVertexBuffer(vertexCapacity, stride,
                                                                      eGFXPlatformAccess_DynamicDiscard, 0);
                Ptr<K7GFXBuffer> ib = K7GFXBuffer::CreateIndexBuffer(indexCapacity, eGFXPlatformFormat_U16,
                                                                     eGFXPlatformAccess_DynamicDiscard);
                ok &= vb->CreatePlatformBuffer(vertexCapacity, nullptr) &&
                      ib->CreatePlatformBuffer(indexCapacity, nullptr);
            }
            K7GFXResourceManager::ReleaseDeferred(0xFFFFFFF0u, 0xFFFFFFF0u);
        });
        NullBackEnd::Log()->TakeCallLog();
    }
    if (!ok || DynamicDrawDataPool::GetFreeCount() != 1)
        state.SkipWithError("the pool did not hand out its set");
    DynamicDrawDataPool::Destroy();
    const double ops = double(state.iterations()) * kAcquires;
    state.counters["pool_ns"] = 1e9 * warm.cpu / ops;
    state.counters["buffers_ns"] = 1e9 * fresh.cpu / ops;
    state.counters["pool_vs_buffers"] = warm.cpu / fresh.cpu;
}
BENCHMARK(BM_DynamicDrawData_WarmPoolVsNewBuffers)->Unit(benchmark::kMillisecond);

// ---- Occlusion: QueryBounds against the arithmetic inline ----

constexpr int kQueries = 4096;

struct Bounds {
    Sphere sphere;
    Vector3 corners[8];
};

// Boxes scattered in front of, around and behind a camera at the origin.
std::vector<Bounds> MakeBounds() {
    std::vector<Bounds> out(kQueries);
    uint32_t seed = 2463534242u;
    auto next = [&seed] {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        return float(seed % 20001) / 1000.0f - 10.0f;  // -10 .. 10
    };
    for (Bounds& b : out) {
        const Vector3 c(next(), next() * 0.5f, 15.0f + next() * 1.4f);  // ahead of the camera, 1 .. 29 away
        const float h = 0.05f + std::fabs(next()) * 0.1f;
        for (int k = 0; k < 8; ++k)
            b.corners[k] =
                Vector3(c.x + ((k & 1) ? h : -h), c.y + ((k & 2) ? h : -h), c.z + ((k & 4) ? h : -h));
        b.sphere.mCenter = c;
        b.sphere.mRadius = h * 1.7320508f;
    }
    return out;
}

float Distance(const Vector4& p, const Vector3& v) { return p.x * v.x + p.y * v.y + p.z * v.z + p.w; }

// The bounds test of QueryBounds written out: the projected square of the
// sphere, the area threshold, the distance and plane tests, the size fade and
// the corners' straddle; the visible count is what it keeps.
int InlineBounds(const K7OcclusionCamera& cam, const std::vector<Bounds>& all, float maxDistance) {
    int visibleCount = 0;
    const Matrix4& V = cam.mViewMatrix;
    const Matrix4& P = cam.mProjectionMatrix;
    for (const Bounds& b : all) {
        const float r = b.sphere.mRadius;
        const Vector3 c = b.sphere.mCenter * V;
        float e = std::fabs(c.z) - r;
        if (!(e - cam.mNearClip >= 0.0f)) e = cam.mNearClip;
        const float depth = c.x * P.m[0][3] + c.y * P.m[1][3] - e * P.m[2][3] + P.m[3][3];
        float minX = 3.4e38f, minY = 3.4e38f, maxX = -3.4e38f, maxY = -3.4e38f;
        for (int k = 0; k < 4; ++k) {
            const float x = k < 2 ? c.x - r : c.x + r;
            const float y = (k & 1) ? c.y + r : c.y - r;
            const float w = x * P.m[0][3] + y * P.m[1][3] - e * P.m[2][3] + P.m[3][3];
            const float X = (x * P.m[0][0] + y * P.m[1][0] - e * P.m[2][0] + P.m[3][0]) / w;
            const float Y = (x * P.m[0][1] + y * P.m[1][1] - e * P.m[2][1] + P.m[3][1]) / w;
            minX = std::min(minX, X);
            maxX = std::max(maxX, X);
            minY = std::min(minY, Y);
            maxY = std::max(maxY, Y);
        }
        const float area = (maxY - minY) * (maxX - minX) * 0.25f;
        const float minimum = cam.mVisibilityThreshold;
        if (area < minimum) continue;
        bool visible = !(maxDistance >= 0.0f && e - r >= maxDistance);
        for (int i = 0; i < cam.mPlaneCount && visible; ++i)
            visible = Distance(cam.mPlanes[i], b.sphere.mCenter) >= -r;
        float fade = SizeFade(area, minimum);
        uint32_t straddle = 0;
        for (int i = 0; i < cam.mPlaneCount && visible; ++i) {
            int outside = 0;
            for (int k = 0; k < 8; ++k)
                outside += Distance(cam.mPlanes[i], b.corners[k]) <= 0.0f;
            if (outside == 8) visible = false;
            if (outside > 0 && outside < 8) straddle |= 1u << i;
        }
        if (visible && maxDistance >= 0.0f) {
            bool allFar = true;
            for (int k = 0; k < 8 && allFar; ++k)
                allFar = -(b.corners[k] * V).z >= maxDistance;
            visible = !allFar;
        }
        benchmark::DoNotOptimize(depth + fade + float(straddle));
        visibleCount += visible;
    }
    return visibleCount;
}

// Counters: nanoseconds per query on each side and the ratio QueryBounds /
// inline (goal: within 1.5); both must agree on what is visible.
void BM_Occlusion_QueryBoundsVsInline(benchmark::State& state) {
    Memory::InitializeAllocators();
    const std::vector<Bounds> all = MakeBounds();
    Camera camera;
    camera.SetNearClip(0.1f);
    camera.SetFarClip(100.0f);
    camera.SetHFOV(60.0f);
    camera.SetAspectRatio(16.0f / 9.0f);
    K7OcclusionCamera snapshot;
    snapshot.SetFromCamera(&camera);
    snapshot.mVisibilityThreshold = 0.0001f;
    constexpr float kMaxDistance = 25.0f;
    LinearHeap heap(kHeapPage);
    std::vector<K7OcclusionQueryDesc> descs(all.size());
    for (size_t i = 0; i < all.size(); ++i) {
        descs[i].mMaxDistance = kMaxDistance;
        descs[i].mSphere = all[i].sphere;
        std::copy(all[i].corners, all[i].corners + 8, descs[i].mCorners);
    }
    Timing query, inlined;
    int queried = 0, computed = 0;
    for (auto _ : state) {
        query.Measure([&] {
            heap.Reset();
            K7OcclusionFrame* frame = K7OcclusionFrame::Create(&heap);
            K7OcclusionQuerySet* set = frame->AddQuerySet(snapshot);
            queried = 0;
            for (const K7OcclusionQueryDesc& d : descs)
                queried += K7OcclusionQuery::IsNotHidden(set->QueryBounds(d));
        });
        inlined.Measure([&] { computed = InlineBounds(snapshot, all, kMaxDistance); });
    }
    if (queried != computed || queried == 0 || queried == kQueries)
        state.SkipWithError("the two sides disagree, or everything is on one side");
    const double ops = double(state.iterations()) * kQueries;
    state.counters["query_ns"] = 1e9 * query.cpu / ops;
    state.counters["inline_ns"] = 1e9 * inlined.cpu / ops;
    state.counters["query_vs_inline"] = query.cpu / inlined.cpu;
    state.counters["visible"] = queried;
}
BENCHMARK(BM_Occlusion_QueryBoundsVsInline);

}  // namespace viewsbench
