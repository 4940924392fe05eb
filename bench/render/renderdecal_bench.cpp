// Decals: Update and Render of 200 unchanged decals (a built material, three
// pass programs) in one view with the three decal passes, against recording
// the same 600 draws from a ready template (draw copy, the two blocks'
// frame memory and their bytes, the material group) in a plain loop. Each
// batch builds its frame on a heap reset before it. Goal: at most 2x.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/core/base/linearheap.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/meta/system/registration/metacatalogue.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/render/gfx/effects/k7effectcache.h"
#include "gameengine/render/gfx/effects/k7effectfeatures.h"
#include "gameengine/render/gfx/k7effectparametergroup.h"
#include "gameengine/render/gfx/k7effectparametertable.h"
#include "gameengine/render/gfx/k7gfxbufferpool.h"
#include "gameengine/render/gfx/k7gfxresource.h"
#include "gameengine/render/gfx/effects/k7materialkeys.h"
#include "gameengine/render/materials/k7materialdata.h"
#include "gameengine/render/materials/k7materialtables.h"
#include "gameengine/render/gfx/renderconfig.h"
#include "gameengine/render/gfx/renderframe.h"
#include "gameengine/render/gfx/renderframeviews.h"
#include "gameengine/render/renderobjects/renderdecal.h"
#include "gameengine/render/draw/renderutility.h"
#include "gameengine/render/gfx/renderview.h"
#include "gameengine/stream/datastreamfactory.h"
#include "support/standinpackage.h"

namespace renderdecalbench {

// GetWorld prepares the services, the material and the programs once, and both benchmarks share
// them. An iteration resets the heap, builds a FrameOf, records draws into its view, destroys it
// and then gives the pool its buffers back. One benchmark records through the decals' Update and
// Render; the other replays draws captured from a single decal. Both check the last frame's draw
// count after the loop, so a side that silently records less work is reported as skipped rather
// than as fast.
constexpr int kDecals = 200;
// These are the pass ids of the view. The template loop pairs templates[i] with kSlots[i], and the
// draw counts below name 4, 8 and 17 literally, so a change here has to be made there too.
constexpr int32_t kSlots[3] = {4, 8, 17};

// The engine services, a decal material of the three passes and created
// stand-in programs of the decal effects.
struct World {
    Handle<PropertySet> mhMaterial;
    // The buffer stream is given a pointer into these bytes, so they are kept as a member and live
    // as long as the world.
    std::vector<uint8_t> mPackage;
    // Returns false if the handle table cannot start, the package does not load or a program is
    // missing; GetWorld turns that into null.
    bool Make() {
        Thread::InitMainThread();
        Memory::InitializeAllocators();
        Meta::InstallAreaCatalogues();
        Meta::RegisterEngineTypes();
        if (!HandleObjectTable::Initialize()) return false;
        HandleObjectInfo::CreateEmptyInfo();
        InitializeMaterialTables();
        K7RenderStateBlock::InitializeFieldTable();
        DeclareParameterBuffers();
        K7GFXResourceManager::Initialize();
        if (!AreEffectFeaturesInitialized()) InitializeEffectFeatures();
        // The cache is recreated so that nothing loaded earlier in the same process takes part in
        // the lookups.
        K7EffectCache::Destroy();
        K7EffectCache::Create();
        // Level 0 matches the mMaterialQuality of the one compiled entry added below.
        RenderConfig::SetQualityLevel(0);

        K7MaterialData data;
        data.mDomain = eMaterialDomain_Decal;
        K7MaterialCompiledData* c = data.mCompiledData2.AddDefault();
        c->mMaterialQuality = 0;
        c->mFlags.mFlags = 3 | kMaterialCompiledVariantFlag;
        c->mParameterBufferScalarSize[0] = 64;
        c->mParameterBufferScalarSize[1] = 64;
        // These are mPassType values of the material, a different numbering from the mPassId
        // values in kSlots, even though 17 occurs in both.
        for (int32_t pass : {15, 16, 17})
            c->mPasses.AddDefault()->mPassType = pass;
        // Comes after the last pass is added, so that the tables cover the three passes.
        c->RebuildLookupTables();
        auto* set = new PropertySet();
        set->SetKeyValue(kMaterialPropMaterialData, data);
        const Symbol name("bench_decal.prop");
        HandleObjectTable::AddCacheObject(mhMaterial, set, GetMetaClassDescription<PropertySet>(), true,
                                          &name);

        K7EffectCache* cache = K7EffectCache::Get();
        std::vector<renderstreams::StandInProgram> programs;
        for (uint32_t type : {5u, 6u, 7u}) {
            renderstreams::StandInProgram program;
            program.mType = type;
            // The quality is read from the cache's own effect, found with the same arguments as in
            // the loop below, so that the program in the package matches the one looked up there.
            program.mQuality =
                uint32_t(cache->FindEffect(int32_t(type), K7EffectStaticFeatures(), 0, -1)->mQuality);
            programs.push_back(program);
        }
        mPackage = renderstreams::StandInPackage(programs);
        if (!cache->LoadShaderPackage(
                DataStreamFactory::CreateBufferStream(ResourceAddress(Symbol("decal.k7fxpack")),
                                                      mPackage.data(), mPackage.size()),
                "bench"))
            return false;
        for (int32_t type : {5, 6, 7}) {
            K7EffectCacheProgram* prog =
                cache->FindProgram(cache->FindEffect(type, K7EffectStaticFeatures(), 0, -1), 0, false);
            // A program that did not arrive with the package stops the setup here, before it could
            // show up as missing draws.
            if (!prog) return false;
            // The state is set by hand, so the draws need not wait for a program to be created.
            cache->SetProgramState(prog, eProgramState_Created);
        }
        return true;
    }
};

// The outcome of the first call is kept, null included: a failed setup is not tried again, and
// both benchmarks then skip.
World* GetWorld() {
    static World* world = [] {
        auto* w = new World();
        return w->Make() ? w : nullptr;
    }();
    return world;
}

// One frame's heap, views and the view of the three decal passes.
struct FrameOf {
    // Members are initialised in declaration order, so mFrame must stay declared before mViews,
    // which takes its address. Destruction runs the other way, and the destructor releases the
    // views while the frame still exists.
    FrameOf(LinearHeap* heap, K7GFXBufferPoolContext* pool, uint32_t n)
        : mFrame(heap, pool, n, 0), mViews(heap, n, &mFrame, pool) {
        mViews.Begin();
        RenderViewParams params;
        params.mbExecute = 0;
        mpView = mViews.AddView(mViews.AddEmptyScene(), params);
        for (int32_t slot : kSlots) {
            RenderPassParams p;
            p.mPassId = slot;
            p.mbBackBuffer = 1;
            mpView->AddPass(p, nullptr);
        }
    }
    ~FrameOf() { mViews.Release(); }
    RenderFrame mFrame;
    RenderFrameViews mViews;
    RenderView* mpView = nullptr;
};

// The decals share one material but are separate objects, so Render has to go through per-object
// state 200 times. They are built before the timed loop and reused in every frame.
struct Decals {
    std::vector<std::unique_ptr<RenderObject_Decal>> mDecals;
    explicit Decals(const Handle<PropertySet>& material) {
        for (int i = 0; i < kDecals; ++i) {
            auto d = std::make_unique<RenderObject_Decal>(Ptr<Scene>());
            d->OnMaterial(material);
            mDecals.push_back(std::move(d));
        }
    }
};

void BM_DecalUpdateAndRender(benchmark::State& state) {
    World* world = GetWorld();
    if (!world) {
        state.SkipWithError("no decal world");
        return;
    }
    // 0x800000 is 8 MiB.
    LinearHeap heap(0x800000);
    K7GFXBufferPoolContext pool;
    Decals decals(world->mhMaterial);
    // The number is incremented before use, so the timed frames count 11, 12, 13 and so on, and no
    // two frames of a run share a number.
    uint32_t frameNumber = 10, draws = 0;
    for (auto _ : state) {
        heap.Reset();
        {
            // The inner scope matters: f must be gone before its buffers return to the pool and
            // before the next iteration resets the heap that its views and draws live on.
            FrameOf f(&heap, &pool, ++frameNumber);
            RenderObjectListEntry entry;
            entry.mViews.mCount = 1;
            // The list stores view pointers as integers. With a count of 1, element 0 is the one
            // in use.
            entry.mViews.mFirst.mViews[0] = reinterpret_cast<uintptr_t>(f.mpView);
            for (auto& d : decals.mDecals) {
                entry.mpObject = d.get();
                d->Update(&heap, &entry);
                d->Render(&entry.mViews, nullptr);
            }
            // Read while f is still alive, because the passes belong to its view.
            draws = f.mpView->GetPass(4)->mDrawCount + f.mpView->GetPass(8)->mDrawCount +
                    f.mpView->GetPass(17)->mDrawCount;
        }
        // Giving the buffers back after each frame lets the next one reuse them, so the pool does
        // not keep growing with the iteration count.
        K7GFXBufferPool::ReturnToPool(&pool);
    }
    if (draws != 3 * kDecals) state.SkipWithError("not every decal drew its three passes");
    state.SetItemsProcessed(state.iterations() * kDecals * 3);
}
BENCHMARK(BM_DecalUpdateAndRender)->Unit(benchmark::kMicrosecond);

// The baseline: the first decal's three draws as templates, copied 200 times
// each with fresh blocks holding the template's bytes and the material group.
void BM_RecordDecalDrawsFromTemplate(benchmark::State& state) {
    World* world = GetWorld();
    if (!world) {
        state.SkipWithError("no decal world");
        return;
    }
    LinearHeap heap(0x800000);
    K7GFXBufferPoolContext pool;
    Decals decals(world->mhMaterial);
    RenderObject_Decal& first = *decals.mDecals[0];
    // The templates, recorded once in a frame of their own.
    GFXDrawCall templates[3];
    // Sized in floats. The copies below read mSize floats from them, so entry 3 must stay within
    // 256 and entry 11 within 64.
    float objectBlock[256] = {}, decalBlock[64] = {};
    K7EffectParameterGroup* material = nullptr;
    {
        FrameOf f(&heap, &pool, 5);
        RenderObjectViewList list;
        list.mCount = 1;
        list.mFirst.mViews[0] = reinterpret_cast<uintptr_t>(f.mpView);
        first.Render(&list, nullptr);
        for (int i = 0; i < 3; ++i) {
            RenderPass* pass = f.mpView->GetPass(kSlots[i]);
            if (!pass || !pass->mpDraws) {
                state.SkipWithError("no template draw");
                return;
            }
            // One decal was rendered, so the head of the pass's list is the draw to copy.
            templates[i] = *pass->mpDraws;
            // The recorded parameters belong to this frame, whose heap is reset below. They are
            // emptied here and filled afresh for each copy; the list link is cleared for the same
            // reason.
            templates[i].mParameters = K7EffectParameterList();
            templates[i].mpNext = nullptr;
        }
        // This pointer is used long after the template frame has ended, so decals has to stay
        // alive through the loop.
        material = first.mMaterial.GetInstance()->mpParameterGroup;
        RenderObjectParams params;
        params.mObjectScale = first.GetHalfExtents();
        FillBufferObjectParameters(objectBlock, first.GetWorldMatrix(), params);
        first.FillBufferDecal(decalBlock, first.WorldToBoxOf(first.GetWorldMatrix()));
    }
    heap.Reset();
    K7GFXBufferPool::ReturnToPool(&pool);
    // Indices 3 and 11 select the object and decal blocks, and the same two numbers index the
    // parameter table and the blocks array.
    K7EffectParameterMask mask;
    mask.Set(3);
    mask.Set(11);
    // mSize counts four-byte values, so an entry of 16 would give 64 bytes.
    const uint32_t objectBytes = 4 * K7EffectParameterTable::GetEntry(3).mSize;
    const uint32_t decalBytes = 4 * K7EffectParameterTable::GetEntry(11).mSize;
    uint32_t frameNumber = 10, draws = 0;
    for (auto _ : state) {
        heap.Reset();
        {
            FrameOf f(&heap, &pool, ++frameNumber);
            for (int d = 0; d < kDecals; ++d)
                for (int i = 0; i < 3; ++i) {
                    RenderPass* pass = f.mpView->GetPass(kSlots[i]);
                    GFXDrawCall* draw = pass->AddDrawCallCopy(templates[i]);
                    // Cleared for each draw, so a block that is not allocated stays null and its
                    // copy is skipped.
                    void* blocks[kK7EffectParameterBufferCount] = {};
                    draw->mParameters.AllocateBuffers(&f.mFrame, blocks, mask);
                    if (blocks[3]) std::memcpy(blocks[3], objectBlock, objectBytes);
                    if (blocks[11]) std::memcpy(blocks[11], decalBlock, decalBytes);
                    draw->mParameters.AddGroupSettingIds(pass->mpHeap, material);
                }
            draws = f.mpView->GetPass(4)->mDrawCount + f.mpView->GetPass(8)->mDrawCount +
                    f.mpView->GetPass(17)->mDrawCount;
        }
        K7GFXBufferPool::ReturnToPool(&pool);
    }
    // 200 decals in three passes make 600 draws, the same total the Render benchmark demands.
    if (draws != 3 * kDecals) state.SkipWithError("the template loop lost draws");
    state.SetItemsProcessed(state.iterations() * kDecals * 3);
}
BENCHMARK(BM_RecordDecalDrawsFromTemplate)->Unit(benchmark::kMicrosecond);

}  // namespace renderdecalbench
