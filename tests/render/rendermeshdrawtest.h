// Test support for the mesh draw submission and frame render: a frame with
// its heap and views, a recorder standing in for the passes (each draw with
// its pass, program slot, render state and sort key), a mesh object whose
// mesh has drawable levels and batches, and the draws described as text.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "gameengine/core/base/linearheap.h"
#include "gameengine/render/gfx/effects/k7effectcache.h"
#include "gameengine/render/gfx/k7gfxbufferpool.h"
#include "gameengine/render/gfx/renderframe.h"
#include "gameengine/render/gfx/renderframeviews.h"
#include "gameengine/render/gfx/renderview.h"
#include "gameengine/render/pipeline/scenepipeline.h"
#include "render/rendermeshtest.h"

namespace rendermeshdrawtest {

struct RecordedDraw {
    RenderView* mpView = nullptr;
    int32_t mPass = 0;
    int32_t mSlot = 0;
    uint32_t mFeatures = 0;
    GFXDrawCall mDraw;
};

class RecordingPasses : public MeshDrawRecorder {
public:
    GFXDrawCall* AddDraw(RenderView* view, int32_t pass, int32_t slot, uint32_t features,
                         const GFXDrawCall& draw) override {
        mDraws.push_back({view, pass, slot, features, draw});
        return &mDraws.back().mDraw;
    }
    GFXDispatch* AddDispatch(RenderView*, int32_t slot, const GFXDispatch&) override {
        mDispatchSlots.push_back(slot);
        return nullptr;
    }
    // A deque: the draw code changes each recorded draw in place.
    std::deque<RecordedDraw> mDraws;
    std::vector<int32_t> mDispatchSlots;
};

// The packer a key came from, named by recomputing each with the draw's own
// inputs; the batched packers' identities (bits 0-35: the program's and the
// object's, from names the test does not rebuild) are left out.
inline std::string PackerOf(const GFXDrawCall& d, int32_t sortClass, int32_t layer, float depth) {
    constexpr uint64_t kIdentityBits = (uint64_t(1) << 36) - 1;
    const auto batched = [&](uint64_t key) { return (d.mSortKey & ~kIdentityBits) == (key & ~kIdentityBits); };
    for (int32_t order : {0, 1, 2, 3})
        if (d.mSortKey == MakeSortKeyLayered(sortClass, layer, order, depth))
            return "layered" + std::to_string(order);
    if (d.mSortKey == MakeSortKeyDepth(sortClass, depth)) return "depth";
    // The flag: the render-mask write mode is not None.
    for (bool masked : {false, true})
        if (batched(MakeSortKeyGBuffer(sortClass, layer, masked, depth, 0, 0)))
            return masked ? "gbuffer-masked" : "gbuffer";
    // Batches of the tests have unit radius: a depth-writing draw sorts at depth + 1.
    for (float at : {depth, depth + 1.0f, 1000.0f})
        for (int32_t c : {sortClass, 0})
            for (int32_t l : {layer, -0x8000})
                if (batched(MakeSortKeyOpaque(c, l, at, 0, 0)))
                    return at == 1000.0f ? "opaque-far" : l == -0x8000 ? "outline" : at == depth ? "opaque-near" : "opaque";
    return "other";
}

// Pass, slot, then depth test/write/function, cull, colour mask and the stencil fields.
inline std::string Describe(const RecordedDraw& r, int32_t sortClass, int32_t layer, float depth) {
    const K7RenderStateBlock& s = r.mDraw.mRenderState;
    auto f = [&](uint32_t field) { return std::to_string(K7RenderStateBlock::GetField(s, field)); };
    std::string out = std::to_string(r.mPass) + ":" + std::to_string(r.mSlot) + " z" + f(eRenderState_DepthTest) +
                      f(eRenderState_DepthWrite) + f(eRenderState_DepthFunc) + " c" + f(eRenderState_CullMode) + " w" +
                      f(eRenderState_ColorWriteMask);
    if (K7RenderStateBlock::GetField(s, eRenderState_StencilEnable))
        out += " s" + f(eRenderState_StencilFunc) + "/" + f(eRenderState_StencilPassOp) + "/" +
               f(eRenderState_StencilRef) + "/" + f(eRenderState_StencilReadMask) + "/" +
               f(eRenderState_StencilWriteMask);
    return out + " " + PackerOf(r.mDraw, sortClass, layer, depth);
}

class MeshDrawTest : public rendermeshtest::MeshObjectTest {
protected:
    void SetUp() override {
        MeshObjectTest::SetUp();
        K7EffectCache::Destroy();
        mFrame = std::make_unique<RenderFrame>(&mHeap, &mPool, 10, 0);
        mViews = std::make_unique<RenderFrameViews>(&mHeap, 10, mFrame.get(), &mPool);
        mViews->Begin();
        mContext.mpViews = mViews.get();
        RenderObject_Mesh::SetDrawRecorder(&mPasses);
    }
    void TearDown() override {
        RenderObject_Mesh::SetDrawRecorder(nullptr);
        ReleaseFrame();
        MeshObjectTest::TearDown();
    }
    // The frame and its views go (and the pool's frame closes), once.
    void ReleaseFrame() {
        if (mViews) mViews->Release();
        mViews.reset();
        mFrame.reset();
        K7GFXBufferPool::CloseFrame(&mPool, 0);
    }

    RenderView* View(int32_t kind, uint64_t passMask) {
        RenderViewParams params;
        params.mKind = kind;
        params.mbExecute = 0;
        RenderView* view = mViews->AddView(mViews->AddEmptyScene(), params);
        if (view) view->mPassMask = passMask;
        return view;
    }
    static RenderObject_Mesh::MeshViewRecord Record(RenderView* view, float depth = 5.0f) {
        RenderObject_Mesh::MeshViewRecord r;
        r.mpView = view;
        r.mPassMask = uint32_t(view->mPassMask);
        r.mDepth = depth;
        r.mClipPlaneCount = 0;
        return r;
    }

    // A mesh of `batches` batches over one material (and `shadowBatches` in
    // batch set 1) on every one of `lods` levels, drawable: primitives,
    // indices and a unit sphere; its material set up, visible, Normal.
    RenderObject_Mesh* Drawn(int32_t batches = 1, int32_t lods = 1, int32_t shadowBatches = 0) {
        rendermeshtest::MeshRecipe recipe;
        recipe.mName = "drawn" + std::to_string(mMeshes++) + ".d3dmesh";
        recipe.mBatchMaterials.assign(size_t(batches), 0);
        recipe.mMaterials = {Material(("drawn" + std::to_string(mMeshes) + ".prop").c_str())};
        recipe.mLODCount = lods;
        Handle<D3DMesh> handle = Mesh(recipe);
        K7MeshData& data = handle.GetObject()->mMeshData;
        for (K7MeshLOD& lod : data.mLODs) {
            lod.mNumPrimitives = 12;
            for (int32_t b = 0; b < shadowBatches; ++b) lod.mBatches[1].AddDefault()->mMaterialIndex = 0;
            for (DCArray<K7MeshBatch>& set : lod.mBatches)
                for (K7MeshBatch& batch : set) {
                    batch.mNumIndices = 36;
                    batch.mNumPrimitives = 12;
                    batch.mBoundingSphere.mRadius = 1.0f;
                }
        }
        Agent* agent = MakeAgent(("Drawn" + std::to_string(mMeshes)).c_str());
        Set(agent, Symbol("D3D Mesh"), handle);
        RenderObject_Mesh* mesh = Attach(agent);
        EXPECT_TRUE(mesh && mesh->BuildRenderData(nullptr));
        if (!mesh) return nullptr;
        for (K7MaterialInstance& m : mesh->mMaterialInstances) {
            m.mFlags |= eMaterialInstance_SetUp | eMaterialInstance_Visible | eMaterialInstance_NoSuppressedSlot;
            m.mBlendMode = 0;
        }
        // Programs stand in by their slot (no effect cache: nothing is looked up).
        mesh->mbProgramsSelected = true;
        mesh->mbSelectedLightmapPermission = false;
        return mesh;
    }
    static void SetPrograms(RenderObject_Mesh* mesh, const std::vector<int32_t>& slots) {
        for (auto& instance : mesh->mMeshInstanceList)
            for (auto& lod : instance->mLODs)
                for (auto& set : lod.mBatches)
                    for (auto& batch : set) {
                        std::fill(std::begin(batch.mPrograms), std::end(batch.mPrograms), nullptr);
                        for (int32_t slot : slots) batch.mPrograms[slot] = reinterpret_cast<void*>(uintptr_t(0x1000 + 16 * slot));
                    }
    }
    void Draw(RenderObject_Mesh* mesh, std::vector<RenderObject_Mesh::MeshViewRecord> views, float metric = 1000.0f,
              int32_t instance = 0) {
        RenderObject_Mesh::ObjectDrawRecord record;
        mesh->PropagateDirtyBits();
        mesh->DrawMeshInstance(&mContext, nullptr, instance, nullptr, record, views.data(), int32_t(views.size()),
                               nullptr, metric);
    }

    LinearHeap mHeap{0x400000};
    K7GFXBufferPoolContext mPool;
    std::unique_ptr<RenderFrame> mFrame;
    std::unique_ptr<RenderFrameViews> mViews;
    SceneRenderContext mContext;
    RecordingPasses mPasses;
    int32_t mMeshes = 0;
};

}  // namespace rendermeshdrawtest
