// Parameter binding benchmarks: binding an unchanged draw of 10 parameters
// (4 parameter blocks, a buffer resource and 5 textures, all cached) against
// binding the same with the GPU layer's context calls, on one headless GL
// device; and creating a group of 4 textures and 3 blocks and binding into
// it against a linear-heap allocation and clear of the same bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "gameengine/core/base/linearheap.h"
#include "gameengine/core/math/vector.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/render/gfx/dx11/gfxplatformcontext_dx11.h"
#include "gameengine/render/gfx/gfxplatformparameterstate.h"
#include "gameengine/render/gfx/k7effectparameterbuffer.h"
#include "gameengine/render/gfx/k7effectparametergroup.h"
#include "gameengine/render/gfx/k7effectparameterlist.h"
#include "gameengine/render/gfx/k7gfxbuffer.h"
#include "gameengine/render/gfx/k7texture.h"
#include "gameengine/render/gfx/renderframestats.h"
#include "gameengine/resource/base/enginepreferences.h"
#include "support/renderstreams.h"

namespace parameterbindingbench {

// Parameter ids. The position in this array is the constant buffer slot: id 8 is at index 2 and is
// bound to slot 2, both in the shader's entries and in the raw calls.
constexpr uint32_t kBlocks[4] = {0, 3, 8, 12};
constexpr uint32_t kTextures[5] = {61, 62, 63, 64, 65};
constexpr uint32_t kBufferResource = 30;
// One item is a full draw's binding, all 10 parameters, not a single parameter.
constexpr int kBindsPerIteration = 100;

// The preference source is a lambda without captures, so it reaches the set through this global.
// Scene::Make sets it and the destructor clears it, so two scenes must not be alive at once.
PropertySet* gPrefs = nullptr;

// The back end headless, a program reading the 10 parameters, the blocks' buffer, a structured buffer and
// textures.
struct Scene {
    // Owns what gPrefs points to. Members are destroyed after the destructor's body, by which time
    // the source has been detached.
    std::unique_ptr<PropertySet> prefs;
    // Set once Initialize has succeeded, so the destructor does not destroy a context that never
    // came up.
    bool up = false;
    GFXPlatformShader_DX11* vs = nullptr;
    GFXPlatformShader_DX11* ps = nullptr;
    GFXPlatformProgram_DX11* program = nullptr;
    K7EffectParameterBuffer* blocks = nullptr;
    K7GFXBuffer* structured = nullptr;
    K7Texture textures[5];
    // Indexed by parameter id, not by slot: the offset of the third block is offsets[8]. Filled by
    // ConfigureForMask.
    int32_t offsets[30] = {};

    // Stops at the first failure and leaves the members made so far in place. The destructor tests
    // each pointer, so a half-built scene can simply go out of scope.
    bool Make() {
        Meta::RegisterEngineTypes();
        DeclareParameterBuffers();
        prefs = std::make_unique<PropertySet>();
        prefs->SetKeyValue(Symbol("Windowed"), true);
        prefs->SetKeyValue(Symbol("Window Size"), Vector2(64.0f, 64.0f));
        gPrefs = prefs.get();
        EnginePreferences::SetSource([] { return gPrefs; });
        if (!GFXPlatformContext_DX11::Initialize(nullptr)) return false;
        up = true;
        std::vector<renderstreams::StreamEntry> entries;
        for (uint32_t i = 0; i < 4; ++i)
            entries.push_back({uint16_t(kBlocks[i]),
                               uint16_t(K7EffectParameterTable::GetEntry(kBlocks[i]).mSize), uint8_t(i)});
        // Textures take slots 0 to 4 and the buffer resource follows at slot 5, the same slots
        // BM_BindRawContextCalls uses.
        for (uint32_t i = 0; i < 5; ++i)
            entries.push_back({uint16_t(kTextures[i]), 0, uint8_t(i), uint8_t(i)});
        entries.push_back({uint16_t(kBufferResource), 0, 5});
        // The vertex shader gets no entries, so the pixel stage alone reads parameters; that is
        // why the raw calls bind to that stage only.
        vs = renderstreams::CreateShader(0, {}, "void main() { gl_Position = vec4(0.0); }\n", 0);
        ps = renderstreams::CreateShader(1, entries, renderstreams::kSolidColorPixel);
        if (!vs || !ps) return false;
        GFXPlatformProgramParams pp;
        pp.mpVertexShader = vs;
        pp.mpPixelShader = ps;
        program = GFXPlatformContext_DX11::CreateProgram(pp);
        if (!program) return false;
        GFXPlatformContext_DX11::GetInstance()->SetProgram(program);

        K7EffectParameterMask mask;
        for (uint32_t id : kBlocks)
            mask.Set(id);
        blocks = new K7EffectParameterBuffer;
        // Takes the reference that the destructor gives back with ModifyRefCount(-1); the
        // structured buffer below is handled the same way.
        blocks->ModifyRefCount(1);
        // Yields two results: the total size in 32-bit words, and each block's offset written into
        // the array.
        const uint32_t words =
            blocks->ConfigureForMask(mask, offsets, K7EffectParameterBuffer::eUsage_Immutable);
        std::vector<uint32_t> zeros(words, 0);
        ParameterBufferUploadList list;
        if (!K7EffectParameterBuffer::Update(list, nullptr, blocks, zeros.data(), words * 4, 0)) return false;
        structured = K7GFXBuffer::Create(eGFXPlatformBuffer_ShaderResource, 16, eGFXPlatformFormat_F32x4,
                                         eGFXPlatformAccess_Default);
        structured->ModifyRefCount(1);
        // 16 elements of four floats make the 64 floats passed. The temporary vector lives until
        // the end of the full expression, so its data is valid throughout the call.
        if (!structured->CreatePlatformBuffer(16, std::vector<float>(64, 0.0f).data())) return false;
        for (K7Texture& t : textures)
            if (!t.CreateRenderTarget(4, 4, eSurface_RGBA8, false)) return false;
        return true;
    }
    // Releases the device objects while the context still exists, the program before the shaders
    // it was made from, and the context after them. The preference source is detached last.
    ~Scene() {
        for (K7Texture& t : textures)
            t.ReleaseResources();
        if (structured) structured->ModifyRefCount(-1);
        if (blocks) blocks->ModifyRefCount(-1);
        if (program) GFXPlatformContext_DX11::DestroyProgram(program);
        if (vs) GFXPlatformContext_DX11::DestroyShader(vs);
        if (ps) GFXPlatformContext_DX11::DestroyShader(ps);
        if (up) GFXPlatformContext_DX11::DestroyContext();
        EnginePreferences::SetSource(nullptr);
        gPrefs = nullptr;
    }
};

// Splits the draw over two lists, blocks and structured buffer in `own`, textures in `parent`, so
// each bind has to gather its parameters from both.
void BM_BindDrawParameters_Cached(benchmark::State& st) {
    Scene scene;
    if (!scene.Make()) {
        st.SkipWithError("the headless back end could not be brought up");
        return;
    }
    LinearHeap heap;
    K7EffectParameterMask mask;
    for (uint32_t id : kBlocks)
        mask.Set(id);
    for (uint32_t id : kTextures)
        mask.Set(id);
    mask.Set(kBufferResource);
    K7EffectParameterList own, parent;
    // The draw's mask without the five textures, leaving the four blocks and the buffer resource
    // for the own group.
    K7EffectParameterMask ownMask = mask;
    for (uint32_t id : kTextures)
        ownMask.Clear(id);
    K7EffectParameterGroup* blocks = own.AddGroupForMask(&heap, ownMask);
    blocks->BindBufferBlocks(scene.blocks, nullptr, nullptr, scene.offsets, 0);
    blocks->SetBufferWithDesc(kBufferResource, scene.structured, ZeroResourceView());
    SceneResourceTable table;
    for (uint32_t i = 0; i < 5; ++i)
        table.SetTexture(kTextures[i], &scene.textures[i]);
    K7EffectParameterMask tableMask;
    // Derives the mask from the table's contents, so the parent group covers just the textures set
    // above.
    GetSceneResourceParameterMask(table, &tableMask);
    parent.AddGroupForMask(&heap, tableMask)->BindSceneResources(table);

    GFXPlatformParameterState state(2, 1);
    RenderFrameStats stats;
    // An untimed first bind. It puts everything on the device, so the timed binds meet bindings
    // that are already current.
    state.BindDrawParameters(&stats, &own, &parent, mask, nullptr);
    for (auto _ : st) {
        for (int i = 0; i < kBindsPerIteration; ++i)
            state.BindDrawParameters(&stats, &own, &parent, mask, nullptr);
        benchmark::ClobberMemory();
    }
    // A total for the whole run, the first bind included. If the repeated binds reach no device
    // call, it stays at the first bind's figure however many iterations run.
    st.counters["device_binds"] =
        double(stats.mConstantBufferBinds + stats.mTextureBinds + stats.mBufferResourceBinds);
    st.SetItemsProcessed(st.iterations() * kBindsPerIteration);
}
BENCHMARK(BM_BindDrawParameters_Cached);

// The same 10 bindings made through the GPU layer's context with the views and samplers in hand.
void BM_BindRawContextCalls(benchmark::State& st) {
    Scene scene;
    if (!scene.Make()) {
        st.SkipWithError("the headless back end could not be brought up");
        return;
    }
    gpu::Context* ctx = GFXPlatformContext_DX11::GetDeviceContext();
    GFXPlatformContext_DX11* context = GFXPlatformContext_DX11::GetInstance();
    gpu::Buffer* buffer = scene.blocks->GetPlatformBuffer()->mpBuffer;
    // The views the binder completes an all-zero description to.
    ResourceViewDesc full = ZeroResourceView();
    full.mMipCount = 1;
    full.mSliceCount = 1;
    // Views and the sampler are looked up before the loop, so the timed part is the context calls
    // alone.
    gpu::ShaderResourceView* views[5];
    for (uint32_t i = 0; i < 5; ++i)
        views[i] = scene.textures[i].GetShaderResourceView(full, false);
    gpu::ShaderResourceView* structured = GFXPlatformBuffer_DX11::GetShaderResourceView(
        scene.structured->GetPlatformBuffer(), ResourceViewDesc::ForBuffer(0, 64));
    gpu::SamplerState* sampler = context->GetSamplerState(K7SamplerStateBlock::sDefault.mData);
    uint32_t first[4], count[4];
    for (uint32_t i = 0; i < 4; ++i) {
        first[i] = uint32_t(scene.offsets[kBlocks[i]]) / 4;
        // Divides the size by 4 and rounds up to a multiple of 16: a size of 68 gives 17 and then
        // 32, while 192 gives 48 and stays 48.
        count[i] = (K7EffectParameterTable::GetEntry(kBlocks[i]).mSize / 4 + 15) & ~15u;
    }
    for (auto _ : st) {
        for (int n = 0; n < kBindsPerIteration; ++n) {
            // The 10 parameters take 15 calls: four for blocks, two for each of the five textures
            // because of the sampler, and one for the structured buffer.
            for (uint32_t i = 0; i < 4; ++i)
                ctx->SetConstantBuffers(gpu::Stage::Pixel, i, 1, &buffer, &first[i], &count[i]);
            for (uint32_t i = 0; i < 5; ++i) {
                ctx->SetShaderResources(gpu::Stage::Pixel, i, 1, &views[i]);
                ctx->SetSamplers(gpu::Stage::Pixel, i, 1, &sampler);
            }
            ctx->SetShaderResources(gpu::Stage::Pixel, 5, 1, &structured);
        }
        benchmark::ClobberMemory();
    }
    st.SetItemsProcessed(st.iterations() * kBindsPerIteration);
}
BENCHMARK(BM_BindRawContextCalls);

// Groups made, or plain allocations done, between two heap resets.
constexpr int kGroupsPerIteration = 1000;

// Three blocks and four textures. Both benchmarks below use this mask, which is what makes the
// baseline's byte count equal to the group's.
K7EffectParameterMask GroupMask() {
    K7EffectParameterMask m;
    for (uint32_t id : {0u, 3u, 8u, 61u, 62u, 63u, 64u})
        m.Set(id);
    return m;
}

void BM_GroupCreateAndBind(benchmark::State& st) {
    // There is no Scene here to do it, so the parameter buffers are declared before any group is
    // laid out.
    DeclareParameterBuffers();
    LinearHeap heap;
    const K7EffectParameterMask mask = GroupMask();
    // The buffer and textures are default-constructed and get no device resource; the loop times
    // group creation and binding into the group, with no device brought up.
    K7EffectParameterBuffer buffer;
    K7Texture textures[4];
    for (auto _ : st) {
        for (int n = 0; n < kGroupsPerIteration; ++n) {
            K7EffectParameterGroup* g = K7EffectParameterGroup::Create(&heap, mask);
            g->SetBuffer(0, &buffer, 0);
            g->SetBuffer(3, &buffer, 192);
            g->SetBuffer(8, &buffer, 320);
            // Ids 61 to 64, all present in the mask the group was created from.
            for (uint32_t i = 0; i < 4; ++i)
                g->SetTexture(61 + i, &textures[i], ZeroResourceView());
            benchmark::DoNotOptimize(g);
        }
        // Groups are not freed one by one; the reset reclaims the whole batch, and no pointer to a
        // group is used after it.
        heap.Reset();
    }
    st.SetItemsProcessed(st.iterations() * kGroupsPerIteration);
}
BENCHMARK(BM_GroupCreateAndBind);

void BM_HeapAllocAndClear(benchmark::State& st) {
    DeclareParameterBuffers();
    LinearHeap heap;
    K7EffectParameterGroupLayout layout;
    // Worked out once, outside the loop, so the baseline pays for the allocation and the clear but
    // not for the layout.
    const uint32_t bytes = ComputeParameterGroupLayout(&layout, GroupMask());
    for (auto _ : st) {
        for (int n = 0; n < kGroupsPerIteration; ++n) {
            void* p = heap.Alloc(bytes, 8);
            std::memset(p, 0, bytes);
            // Exposes the cleared memory, so the memset cannot be dropped as a dead store.
            benchmark::DoNotOptimize(p);
        }
        heap.Reset();
    }
    st.SetItemsProcessed(st.iterations() * kGroupsPerIteration);
}
BENCHMARK(BM_HeapAllocAndClear);

}  // namespace parameterbindingbench
