// Meshes on screen: Render of an unchanged mesh object of 32 batches seen in
// two views (a G-buffer and a main draw per batch and view, 128 draws),
// against recording the same 128 draws from ready templates with
// AddDrawCallToPass and the sort-key packers in a plain loop. Each
// iteration builds its frame on a heap reset before it. Goal: at most 2x,
// read from BM_MeshRenderVsTemplates's "ratio".
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "benchclock.h"
#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/core/base/linearheap.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/meta/system/registration/metacatalogue.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/render/mesh/d3dmesh.h"
#include "gameengine/render/gfx/effects/k7effectcache.h"
#include "gameengine/render/gfx/effects/k7effectfeatures.h"
#include "gameengine/render/gfx/k7effectparametertable.h"
#include "gameengine/render/gfx/k7gfxbufferpool.h"
#include "gameengine/render/gfx/k7gfxresource.h"
#include "gameengine/render/gfx/k7gfxvertexstate.h"
#include "gameengine/render/materials/k7materialtables.h"
#include "gameengine/render/gfx/renderconfig.h"
#include "gameengine/render/gfx/renderframe.h"
#include "gameengine/render/gfx/renderframeviews.h"
#include "gameengine/render/renderobjects/rendermesh.h"
#include "gameengine/render/gfx/renderview.h"
#include "gameengine/render/pipeline/scenepipeline.h"
#include "gameengine/stream/datastreamfactory.h"
#include "support/standinpackage.h"

namespace rendermeshdrawbench {

// World holds one hand-assembled mesh object whose batches already have their programs, so Render
// has no loading to do. Run adds a heap, a pool and, on request, templates captured from a real
// Render. RenderOneFrame and Templates::RecordOneFrame go through the same cycle of heap reset,
// frame, draws and pool return, and both give back the number of draws. Two benchmarks time the
// sides alone; the third alternates them and reports the ratio.
constexpr int kBatches = 32;
constexpr int kViews = 2;
// Index 0 is the G-buffer pass and index 1 the main pass, and Templates::mDraws follows this
// order. World's types and mpEffects run the other way, with Main at 0, so the two indices must
// not be mixed.
constexpr int32_t kPassIds[2] = {1, 6};

// The engine services and one mesh object drawing a mesh of 32 batches.
struct World {
    Handle<D3DMesh> mhMesh;
    std::unique_ptr<RenderObject_Mesh> mpObject;
    // The stream reads from these bytes by pointer, so they are kept for the world's lifetime.
    std::vector<uint8_t> mPackage;
    K7EffectCacheEffect* mpEffects[2] = {};  // the Main and G-buffer effects

    // A package of one program per effect, each marked created.
    bool MakePrograms() {
        if (!AreEffectFeaturesInitialized()) InitializeEffectFeatures();
        // Starts from an empty cache. mpEffects and the batches keep raw pointers to its effects,
        // so it must not be recreated while this world is in use.
        K7EffectCache::Destroy();
        K7EffectCache::Create();
        RenderConfig::SetQualityLevel(0);
        K7EffectCache* cache = K7EffectCache::Get();
        const int32_t types[2] = {MaterialPassTable::Get(RenderObject_Mesh::eProgram_Main).mEffectType,
                                  MaterialPassTable::Get(RenderObject_Mesh::eProgram_GBuffer).mEffectType};
        // The main draws of an opaque batch on the depth path ask for the
        // main effect with dynamic bit 12; the G-buffer's variant maps to
        // its plain program.
        struct Variant {
            int32_t mEffect;
            K7EffectDynamicFeatures mDynamic;
        };
        // The first number indexes types and mpEffects, the second holds the dynamic features;
        // 0x1000 is 1 << 12. That gives two programs for the main effect and one for the G-buffer.
        const Variant variants[] = {{0, 0}, {0, 0x1000}, {1, 0}};
        std::vector<renderstreams::StandInProgram> programs;
        for (const Variant& variant : variants) {
            const int32_t type = types[variant.mEffect];
            // A negative type means that the pass table names no effect for this program, so there
            // is nothing to package.
            if (type < 0) return false;
            renderstreams::StandInProgram program;
            program.mType = uint32_t(type);
            program.mFeatures = JoinEffectFeatures(K7EffectStaticFeatures(), variant.mDynamic);
            // Taken from the effect itself, so that the packaged program carries the quality the
            // later lookup expects.
            program.mQuality = uint32_t(cache->FindEffect(type, K7EffectStaticFeatures(), 0, -1)->mQuality);
            programs.push_back(program);
        }
        mPackage = renderstreams::StandInPackage(programs);
        if (!cache->LoadShaderPackage(DataStreamFactory::CreateBufferStream(ResourceAddress(Symbol("mesh.k7fxpack")),
                                                                            mPackage.data(), mPackage.size()),
                                      "bench"))
            return false;
        for (int i = 0; i < 2; ++i) mpEffects[i] = cache->FindEffect(types[i], K7EffectStaticFeatures(), 0, -1);
        // The same list drives packaging and lookup, so a variant added above is also checked and
        // marked here.
        for (const Variant& variant : variants) {
            K7EffectCacheProgram* prog = cache->FindProgram(mpEffects[variant.mEffect], variant.mDynamic, false);
            if (!prog) return false;
            cache->SetProgramState(prog, eProgramState_Created);
        }
        return true;
    }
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
        // Must succeed before the batches are set up, because they copy the effect pointers it
        // stores.
        if (!MakePrograms()) return false;

        auto* mesh = new D3DMesh();
        K7MeshData& data = mesh->mMeshData;
        data.mVertexStates.push_back(Ptr<K7GFXVertexState>(new K7GFXVertexState()));
        K7MeshLOD* lod = data.mLODs.AddDefault();
        // Twelve triangles per batch come to 384 for the level, and must agree with the batch
        // values below.
        lod->mNumPrimitives = 12 * kBatches;
        lod->mPixelSize = 100.0f;
        for (int b = 0; b < kBatches; ++b) {
            K7MeshBatch* batch = lod->mBatches[0].AddDefault();
            batch->mMaterialIndex = 0;
            batch->mNumPrimitives = 12;
            batch->mNumIndices = 36;
            // Batches lie one after another in the index buffer, 36 indices (12 triangles) apart:
            // batch 2 starts at 72.
            batch->mStartIndex = uint32_t(36 * b);
            batch->mBoundingSphere.mRadius = 1.0f;
        }
        const Symbol name("bench_mesh.d3dmesh");
        HandleObjectTable::AddCacheObject(mhMesh, mesh, GetMetaClassDescription<D3DMesh>(), true, &name);

        mpObject = std::make_unique<RenderObject_Mesh>(Ptr<Scene>());
        RenderObject_Mesh& o = *mpObject;
        // Runs before the instance list is replaced by hand; done afterwards, it could rebuild
        // what is set up below.
        o.BuildRenderData(nullptr);
        o.mMeshInstanceList.clear();
        auto instance = std::make_unique<RenderObject_Mesh::MeshInstance>();
        instance->mhD3DMesh = mhMesh;
        instance->mbPrepared = true;
        // Maps the mesh's material 0, which the batches name in mMaterialIndex, to entry 0 of
        // mMaterialInstances.
        instance->mMaterialMap = {0};
        instance->mLODs.SetSize(1);
        // Runs parallel to the mesh's own batches: one level, batch group 0 and 32 entries, so
        // that batch b here describes batch b there.
        instance->mLODs[0].mBatches[0].resize(kBatches);
        for (RenderObject_Mesh::TriangleSetInstance& batch : instance->mLODs[0].mBatches[0])
        {
            batch.mPrograms[RenderObject_Mesh::eProgram_Main] = mpEffects[0];
            batch.mPrograms[RenderObject_Mesh::eProgram_GBuffer] = mpEffects[1];
        }
        o.mMeshInstanceList.push_back(std::move(instance));
        o.mMaterialInstances.resize(1);
        K7MaterialInstance& m = o.mMaterialInstances[0];
        // The flags are set directly, as no real material is loaded that would lead to them.
        m.mFlags = eMaterialInstance_SetUp | eMaterialInstance_Visible | eMaterialInstance_NoSuppressedSlot;
        m.mBlendMode = 0;
        // Marks the programs as chosen, so that the effects assigned by hand above stand.
        o.mbProgramsSelected = true;
        o.ClearRenderDirty(RenderObject_Mesh::eDirty_Shadows);
        // With culling off, the 32 batches draw in both views whatever the default view parameters
        // would show.
        o.mbCulling = false;
        return true;
    }
};

// Built on first use and shared by the three benchmarks. A failure is remembered as null, so the
// later ones skip as well.
World* GetWorld() {
    static World* world = [] {
        auto* w = new World();
        return w->Make() ? w : nullptr;
    }();
    return world;
}

// One frame's heap, views and the two views of the two passes.
struct FrameOf {
    // mViews takes the address of mFrame, so mFrame must stay declared first. Both views are added
    // to the same scene.
    FrameOf(LinearHeap* heap, K7GFXBufferPoolContext* pool, uint32_t n)
        : mFrame(heap, pool, n, 0), mViews(heap, n, &mFrame, pool) {
        mViews.Begin();
        RenderSceneData* scene = mViews.AddEmptyScene();
        for (RenderView*& view : mpViews) {
            RenderViewParams params;
            params.mbExecute = 0;
            view = mViews.AddView(scene, params);
            for (int32_t id : kPassIds) {
                RenderPassParams p;
                p.mPassId = id;
                p.mbBackBuffer = 1;
                view->AddPass(p, nullptr);
                // Marks the pass as present in the view. Ids 1 and 6 give the bits 2 and 64, so
                // the mask gains 0x42; the 64-bit cast keeps the shift valid for ids of 32 and
                // more.
                view->mPassMask |= uint64_t(1) << id;
            }
        }
        // The context points into this object, so a FrameOf must not be copied or moved.
        mContext.mpViews = &mViews;
    }
    ~FrameOf() { mViews.Release(); }
    // Sums both passes of both views; a pass that the view does not have counts as zero.
    uint32_t Draws() const {
        uint32_t n = 0;
        for (RenderView* view : mpViews)
            for (int32_t id : kPassIds)
                if (RenderPass* pass = view->GetPass(id)) n += pass->mDrawCount;
        return n;
    }
    RenderFrame mFrame;
    RenderFrameViews mViews;
    RenderView* mpViews[kViews] = {};
    SceneRenderContext mContext;
};

// One frame of the object's Render in both views; the draws it recorded.
[[gnu::noinline]] uint32_t RenderOneFrame(RenderObject_Mesh& object, LinearHeap& heap, K7GFXBufferPoolContext& pool,
                        uint32_t frameNumber) {
    uint32_t draws = 0;
    // The previous frame is already destroyed at this point, so its memory can be reused.
    heap.Reset();
    {
        FrameOf f(&heap, &pool, frameNumber);
        RenderObjectListEntry entry;
        entry.mpObject = &object;
        entry.mViews.mCount = kViews;
        for (int v = 0; v < kViews; ++v) entry.mViews.mFirst.mViews[v] = reinterpret_cast<uintptr_t>(f.mpViews[v]);
        object.Render(&entry.mViews, &f.mContext);
        // Counted inside the scope, since the views are released at its end.
        draws = f.Draws();
    }
    K7GFXBufferPool::ReturnToPool(&pool);
    return draws;
}

// The baseline's templates: the first view's draws of one Render.
struct Templates {
    std::vector<GFXDrawCall> mDraws[2];
    // Renders into one view, so each pass should yield one draw per batch. The result is false
    // unless both lists hold exactly 32, because RecordOneFrame indexes them by batch without
    // checking.
    bool Make(RenderObject_Mesh& object, LinearHeap& heap, K7GFXBufferPoolContext& pool) {
        {
            FrameOf f(&heap, &pool, 5);
            RenderObjectListEntry entry;
            entry.mpObject = &object;
            entry.mViews.mCount = 1;
            entry.mViews.mFirst.mViews[0] = reinterpret_cast<uintptr_t>(f.mpViews[0]);
            object.Render(&entry.mViews, &f.mContext);
            for (int i = 0; i < 2; ++i)
                for (GFXDrawCall* d = f.mpViews[0]->GetPass(kPassIds[i])->mpDraws; d; d = d->mpNext) {
                    mDraws[i].push_back(*d);
                    // The link points to a draw on the frame heap, which is reset below.
                    mDraws[i].back().mpNext = nullptr;
                }
        }
        // Leaves heap and pool as a timed frame expects them, after the capture frame has gone.
        heap.Reset();
        K7GFXBufferPool::ReturnToPool(&pool);
        return mDraws[0].size() == size_t(kBatches) && mDraws[1].size() == size_t(kBatches);
    }
    // One frame of the templates recorded again per view, batch and pass
    // with their sort keys packed afresh; the draws recorded.
    [[gnu::noinline]] uint32_t RecordOneFrame(LinearHeap& heap, K7GFXBufferPoolContext& pool, uint32_t frameNumber) const {
        uint32_t draws = 0;
        heap.Reset();
        {
            FrameOf f(&heap, &pool, frameNumber);
            for (RenderView* view : f.mpViews)
                for (int b = 0; b < kBatches; ++b) {
                    // Works on a copy, so the templates stay unchanged from frame to frame while
                    // the key is replaced.
                    GFXDrawCall g = mDraws[0][size_t(b)];
                    // The key is packed for each draw instead of being reused from the template,
                    // so that the baseline includes that cost. Program and vertex state enter it
                    // as identities derived from their addresses.
                    g.mSortKey = MakeSortKeyGBuffer(
                        0, 0, false, 5.0f,
                        GetStableSortIdentity(uint64_t(reinterpret_cast<uintptr_t>(g.mpProgram))),
                        GetStableSortIdentity(uint64_t(reinterpret_cast<uintptr_t>(g.mpVertexState))));
                    view->AddDrawCallToPass(kPassIds[0], g);
                    GFXDrawCall m = mDraws[1][size_t(b)];
                    m.mSortKey = MakeSortKeyOpaque(
                        0, 0, 1000.0f,
                        GetStableSortIdentity(uint64_t(reinterpret_cast<uintptr_t>(m.mpProgram))),
                        GetStableSortIdentity(uint64_t(reinterpret_cast<uintptr_t>(m.mpVertexState))));
                    view->AddDrawCallToPass(kPassIds[1], m);
                }
            draws = f.Draws();
        }
        K7GFXBufferPool::ReturnToPool(&pool);
        return draws;
    }
};

// What each benchmark runs on: the world, a frame heap and pool, and the
// baseline's templates when asked for; null, with the benchmark skipped,
// when they cannot be made.
struct Run {
    World* mpWorld = nullptr;
    LinearHeap mHeap{0x800000};
    K7GFXBufferPoolContext mPool;
    Templates mTemplates;
    bool Make(benchmark::State& state, bool templates) {
        mpWorld = GetWorld();
        if (!mpWorld) {
            state.SkipWithError("no mesh world");
            return false;
        }
        // Templates are captured just when asked for, and the capture happens before the caller's
        // timed loop starts.
        if (templates && !mTemplates.Make(*mpWorld->mpObject, mHeap, mPool)) {
            state.SkipWithError("no templates");
            return false;
        }
        return true;
    }
};

void BM_MeshRenderTwoViews(benchmark::State& state) {
    Run run;
    // Make has already marked the benchmark as skipped, with its reason, so returning is enough.
    if (!run.Make(state, false)) return;
    uint32_t frameNumber = 10, draws = 0;
    for (auto _ : state) draws = RenderOneFrame(*run.mpWorld->mpObject, run.mHeap, run.mPool, ++frameNumber);
    // Two passes, two views and 32 batches make 128. Each frame overwrites draws, so this checks
    // the last one.
    if (draws != 2 * kViews * kBatches) state.SkipWithError("not every batch drew in both passes of both views");
    state.SetItemsProcessed(state.iterations() * 2 * kViews * kBatches);
}
BENCHMARK(BM_MeshRenderTwoViews)->Unit(benchmark::kMicrosecond);

void BM_RecordMeshDrawsFromTemplates(benchmark::State& state) {
    Run run;
    if (!run.Make(state, true)) return;
    uint32_t frameNumber = 10, draws = 0;
    // Uses the same heap size, pool handling and starting frame number as the Render benchmark,
    // which leaves the recording itself as the difference.
    for (auto _ : state) draws = run.mTemplates.RecordOneFrame(run.mHeap, run.mPool, ++frameNumber);
    if (draws != 2 * kViews * kBatches) state.SkipWithError("not every template was recorded");
    state.SetItemsProcessed(state.iterations() * 2 * kViews * kBatches);
}
BENCHMARK(BM_RecordMeshDrawsFromTemplates)->Unit(benchmark::kMicrosecond);

// Both in one run: every iteration times 16 frames of Render, then 16 of the
// baseline, so a shared machine's load falls on both alike; the counter
// "ratio" is Render's time over the baseline's.
void BM_MeshRenderVsTemplates(benchmark::State& state) {
    Run run;
    if (!run.Make(state, true)) return;
    RenderObject_Mesh& object = *run.mpWorld->mpObject;
    constexpr int kFrames = 16;
    benchclock::Timing render, baseline;
    // Both sides draw from one counter, so numbers do not repeat: the first iteration gives 11 to
    // 26 to Render and 27 to 42 to the baseline.
    uint32_t frameNumber = 10, rendered = 0, recorded = 0;
    for (auto _ : state) {
        render.Measure([&] {
            for (int i = 0; i < kFrames; ++i) rendered = RenderOneFrame(object, run.mHeap, run.mPool, ++frameNumber);
        });
        baseline.Measure([&] {
            for (int i = 0; i < kFrames; ++i)
                recorded = run.mTemplates.RecordOneFrame(run.mHeap, run.mPool, ++frameNumber);
        });
    }
    // A ratio means something just when both sides did the same work, so no counters are set if
    // either one missed a draw.
    if (rendered != 2 * kViews * kBatches || recorded != rendered) {
        state.SkipWithError("the two sides recorded different draws");
        return;
    }
    // Frames per side, since an iteration runs 16 of each. With 100 iterations that is 1,600, and
    // 0.08 seconds of CPU time would show as 50 microseconds per frame.
    const double frames = double(state.iterations()) * kFrames;
    state.counters["render_us"] = render.cpu * 1e6 / frames;
    state.counters["baseline_us"] = baseline.cpu * 1e6 / frames;
    // The frame count cancels out, so the raw totals are divided. If the baseline measured no
    // time, the ratio is reported as 0 instead of dividing by zero.
    state.counters["ratio"] = baseline.cpu > 0 ? render.cpu / baseline.cpu : 0.0;
}
// The time column covers a whole iteration, meaning 32 frames from both sides together; the
// per-frame figures are in the counters.
BENCHMARK(BM_MeshRenderVsTemplates)->Unit(benchmark::kMicrosecond);

}  // namespace rendermeshdrawbench
