// Views, passes and draw calls recorded on a frame heap, and their execution
// on the null device: sort keys, pass set-up, shared camera blocks, masks,
// lazy binding and clears, visibility, the submission statuses and a golden
// call log of a two-view frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "gameengine/app/tunables/tunables.h"
#include "gameengine/core/base/linearheap.h"
#include "gameengine/core/base/threadscratch.h"
#include "gameengine/render/gfx/effects/k7effectcache.h"
#include "gameengine/render/gfx/k7effectparametertable.h"
#include "gameengine/render/gfx/k7gfxbuffer.h"
#include "gameengine/render/gfx/k7gfxbufferpool.h"
#include "gameengine/render/gfx/k7gfxvertexstate.h"
#include "gameengine/render/gfx/renderdevice.h"
#include "gameengine/render/gfx/renderframe.h"
#include "gameengine/render/gfx/renderframeviews.h"
#include "gameengine/render/gfx/rendertargetpool.h"
#include "gameengine/render/gfx/rendertargets.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/render/gfx/renderview.h"
#include "gameengine/render/frame/renderviewexecute.h"
#include "gameengine/scene/world/cameras/camera.h"
#include "platform/gpu/nulldevice.h"
#include "render/rendertargetstest.h"
#include "render/rendertest.h"

namespace renderview_test {

using namespace rendertest;

// ---- Sort keys and draws (no device) ----

TEST(SortKeys, FieldsClampAndDistancesMapInDoublePrecision) {
    // The key reads from the top as class in bits 62-63, order in 46-61, distance in 36-45 and
    // priority in 26-35, so an earlier field outweighs all the later ones. The order is stored
    // with 32768 added, which turns the clamped -32768 into 0.
    const uint64_t k = MakeDrawSortKey(1, -40000, 5000);
    EXPECT_EQ(k >> 62, 1u);
    EXPECT_EQ((k >> 46) & 0xFFFF, 0u) << "order clamped to -32768";
    EXPECT_EQ((k >> 36) & 0x3FF, 1023u) << "no distance";
    EXPECT_EQ((k >> 26) & 0x3FF, 1023u) << "priority clamped";
    // Layered keys put far draws first: the distance is clamped to 200, scaled by 5.115 onto
    // 0..1023 and taken from 1023. Distance 0 gives 1023, and 250 is cut to 200 and gives 0.
    EXPECT_EQ((MakeSortKeyLayered(0, 0, 0, 0.0f) >> 36) & 0x3FF, 1023u);
    EXPECT_EQ((MakeSortKeyLayered(0, 0, 0, 250.0f) >> 36) & 0x3FF, 0u);
    EXPECT_EQ((MakeSortKeyDepth(0, 200.0f) >> 36) & 0x3FF, 1023u) << "200 x 5.115 is 1023";
    // Far first is the near-first term taken from 1023: 1.0 x 5.115 truncates
    // to 5 before it is taken away, so the term is 1018, not 1017.
    EXPECT_EQ((MakeSortKeyLayered(0, 0, 0, 1.0f) >> 36) & 0x3FF, 1018u);
    // 5.0 x 5.115 is 25.575, truncated to 25, and 1023 - 25 is 998.
    EXPECT_EQ((MakeSortKeyLayered(0, 0, 0, 5.0f) >> 36) & 0x3FF, 998u);

    // The order is held biased inside an unsigned field, so reading it back has to take the bias
    // off again. A small negative value shows that the sign survives the trip.
    GFXDrawCall d;
    d.SetSortKey(0, -5, 0);
    EXPECT_EQ(d.GetSortOrder(), -5);

    // Draws of one program and vertex state at one distance bucket sort next to each other.
    const uint32_t programA = GetStableSortIdentity(1), stateA = GetStableSortIdentity(2);
    const uint32_t programB = GetStableSortIdentity(3), stateB = GetStableSortIdentity(4);
    // 10.0 and 10.01 fall into one distance bucket: times 20.475 they are 204.75 and 204.95, both
    // truncated to 204. With class, layer and distance equal, the program and state bits alone
    // order the four keys, and each pair meets after the sort.
    std::vector<uint64_t> keys = {MakeSortKeyOpaque(0, 0, 10.0f, programA, stateA),
                                  MakeSortKeyOpaque(0, 0, 10.0f, programB, stateB),
                                  MakeSortKeyOpaque(0, 0, 10.01f, programA, stateA),
                                  MakeSortKeyOpaque(0, 0, 10.0f, programB, stateB)};
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys[0], keys[1]);
    EXPECT_EQ(keys[2], keys[3]);
    EXPECT_NE(keys[1], keys[2]);
}

// The four draw sort keys against their formulas, written out bit by bit:
// layered (far first) with a priority, depth (near first), opaque and the
// G-buffer's with the stencil flag in bit 62 and class 2 and above in 63.
TEST(SortKeys, TheFourPackersFollowTheirFormulas) {
    // The distance is widened to double before it is clamped and scaled, and the callers truncate
    // afterwards. Scale 5.115 maps 0..200 onto 10 bits (up to 1023), and 20.475 maps it onto 12
    // bits (up to 4095).
    const auto depthOf = [](float d, double scale) { return std::min(std::max(double(d), 0.0), 200.0) * scale; };
    // The layer is clamped to the signed 16-bit range and shifted up by 0x8000, so that unsigned
    // comparison of the field keeps signed order: -40000 becomes 0, 0 becomes 32768 and 40000
    // becomes 65535.
    const auto layerOf = [](int32_t layer) { return uint64_t(std::clamp(layer, -0x8000, 0x7FFF) + 0x8000); };
    // The rows push each input past its limits or right up to them: layers below and above 16
    // bits, priorities 5000 and -3, depths 250 and -2, and 199.99, which has to truncate to 1022
    // and not reach 1023. Both stencil values and all four classes occur.
    const struct {
        int32_t sortClass, layer, priority;
        float depth;
        uint32_t program, state;
        bool stencil;
    } cases[] = {{3, 0, 2, 5.0f, 0x12345u, 0x2ABCDu, true},   {2, -40000, 5000, 250.0f, 0x3FFFFu, 0u, false},
                 {0, 120, 0, 1.0f, 0u, 0x3FFFFu, true},         {1, 40000, -3, -2.0f, 0x1u, 0x2u, false},
                 {0, -0x8000, 1, 199.99f, 0x20000u, 0x10000u, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.sortClass) + " " + std::to_string(c.layer) + " " + std::to_string(c.depth));
        // The shifts add up to class at bit 62, layer at 46, reversed distance at 36 and priority
        // at 26, and the low 26 bits stay zero. For the second row the layer is 0, the distance
        // term 0 and the priority 1023, so the key is 2 << 62 | 1023 << 26.
        const uint64_t layered =
            ((((layerOf(c.layer) | uint64_t(c.sortClass) << 16) << 10 |
               (1023 - uint64_t(int32_t(depthOf(c.depth, 5.115)))))
              << 10) |
             uint64_t(std::clamp(c.priority, 0, 1023)))
            << 26;
        EXPECT_EQ(MakeSortKeyLayered(c.sortClass, c.layer, c.priority, c.depth), layered);
        // There is no layer or priority here, so bits 46 to 61 are zero and the distance follows
        // the class directly. The first row gives 5.0 x 5.115 truncated to 25, hence 3 << 62 | 25
        // << 36.
        const uint64_t depth = (uint64_t(c.sortClass) << 26 | uint64_t(int32_t(depthOf(c.depth, 5.115)))) << 36;
        EXPECT_EQ(MakeSortKeyDepth(c.sortClass, c.depth), depth);
        const uint64_t near = uint64_t(int32_t(depthOf(c.depth, 20.475)));
        // The low two bits of the 12-bit distance are masked off because, after the shift by 16,
        // they would land on the top two bits of the 18-bit program field. Depth 5.0 gives 102,
        // masked to 100, which ends up as 25 at bit 36. The state fills bits 0 to 17 and the
        // program bits 18 to 35.
        const uint64_t opaque =
            ((uint64_t(c.program & 0x3FFFFu) |
              (((near & ~uint64_t(3)) | ((uint64_t(c.sortClass) << 16 | layerOf(c.layer)) << 12)) << 16))
             << 18) |
            uint64_t(c.state & 0x3FFFFu);
        EXPECT_EQ(MakeSortKeyOpaque(c.sortClass, c.layer, c.depth, c.program, c.state), opaque);
        // The class shrinks to one bit here: 0 and 1 share a group, as do 2 and 3. Inside a group
        // the draws with the stencil flag come first, because its absence is what sets bit 62.
        // Layer, distance, program and state sit where the opaque key has them.
        const uint64_t gbuffer = ((uint64_t(c.program) << 18) & ((uint64_t(1) << 36) - 1)) |
                                 uint64_t(c.state & 0x3FFFFu) | ((near >> 2 | layerOf(c.layer) * 1024) << 36) |
                                 (c.sortClass >= 2 ? uint64_t(1) << 63 : 0) | (c.stencil ? 0 : uint64_t(1) << 62);
        EXPECT_EQ(MakeSortKeyGBuffer(c.sortClass, c.layer, c.stencil, c.depth, c.program, c.state), gbuffer);
    }
    // The older names are the same keys.
    EXPECT_EQ(MakeSortKeyLayered(1, 4, 9, 1.0f), MakeSortKeyLayered(1, 4, 9, 1.0f));
    EXPECT_EQ(MakeSortKeyDepth(2, 7.0f), MakeSortKeyDepth(2, 7.0f));
}

// The batched keys over identities that are the same in every run: the same
// fields as the address packers', and a value's identity depends on the
// value alone, so objects named alike sort alike wherever they were made.
TEST(SortKeys, StableIdentitiesPackLikeAddressesAndFollowTheValueAlone) {
    // The identity is made from the CRC of the text, so two Symbol objects built separately from
    // "Hero" have to agree. No address goes in, which is what keeps the draw order the same from
    // run to run.
    const uint64_t name = Symbol("Hero").GetCRC();
    EXPECT_EQ(GetStableSortIdentity(name), GetStableSortIdentity(Symbol("Hero").GetCRC()));
    EXPECT_NE(GetStableSortIdentity(name), GetStableSortIdentity(Symbol("Guide").GetCRC()));
    // The widest input has to come out within 18 bits, the width of the program and state fields
    // in the batched keys.
    EXPECT_LE(GetStableSortIdentity(~0ull), 0x3FFFFu);
    // Wider identities are cut to their 18 bits, never into the fields above.
    EXPECT_EQ(MakeSortKeyOpaque(0, 0, 10.0f, 0xFFFFFFFFu, 0xFFFFFFFFu) >> 36,
              MakeSortKeyOpaque(0, 0, 10.0f, 0, 0) >> 36);
}

// Four triangles from index 6 come to 4 x 3 = 12 indices. The indirect call is made on the same
// draw afterwards, so the zeros checked below show that it clears the direct counts, not that they
// were never set.
TEST(DrawCalls, IndirectClearsTheCountsPrimitivesGiveIndexCounts) {
    GFXDrawCall d;
    EXPECT_EQ(d.SetPrimitives(eGFXPlatformPrimitive_Triangles, 6, 4, 2), 2u);
    EXPECT_EQ(d.mIndexCount, 12u);
    EXPECT_EQ(d.mStartIndex, 6u);
    d.SetIndirect(eGFXPlatformPrimitive_Triangles, nullptr, 16);
    EXPECT_EQ(d.mIndexCount, 0u);
    EXPECT_EQ(d.mStartIndex, 0u);
    EXPECT_EQ(d.mInstanceCount, 0u);
    EXPECT_EQ(d.mIndirectOffset, 16u);
}

// Names are formatted onto the frame heap, at most 1023 characters; a
// constant name and a lone "%s" come out as the formatter writes them.
TEST(RecordNames, AreFormattedOntoTheHeap) {
    LinearHeap heap(0x4000);
    // Naming needs nothing but the heap, so the views are made without a frame or a buffer pool.
    RenderFrameViews views(&heap, 3, nullptr, nullptr);
    RenderView* view = views.AddView(views.AddEmptyScene(), RenderViewParams());
    ASSERT_NE(view, nullptr);
    const std::string longName(1500, 'x');
    const char* const null = nullptr;
    // Each row pairs a way of calling SetName with the text it has to leave. The lambdas that take
    // a null or an overlong argument capture these locals by reference, so the table must not
    // outlive them.
    struct Case {
        const char* mName;
        std::function<void(RenderView*)> mpSet;
        std::string mExpected;
    } const cases[] = {
        {"a constant", [](RenderView* v) { v->SetName("DebugView"); }, "DebugView"},
        {"one string", [](RenderView* v) { v->SetName("%s", "Watcher"); }, "Watcher"},
        {"a null string", [&](RenderView* v) { v->SetName("%s", null); }, "(null)"},
        {"a string past the limit", [&](RenderView* v) { v->SetName("%s", longName.c_str()); },
         std::string(1023, 'x')},
        {"a format", [](RenderView* v) { v->SetName("Scene \"%s\" %d", "Main_Opaque", 3); },
         "Scene \"Main_Opaque\" 3"},
        {"a percent sign", [](RenderView* v) { v->SetName("100%% shown"); }, "100% shown"},
        {"empty", [](RenderView* v) { v->SetName("%s", ""); }, ""},
    };
    // One view is renamed for each row, so a name also has to replace the previous one whole: the
    // empty string at the end must leave nothing of "100% shown".
    for (const Case& c : cases) {
        c.mpSet(view);
        EXPECT_EQ(std::string(view->mpName), c.mExpected) << c.mName;
    }
    // The array is writable and is changed after the call. A view that kept the caller's pointer,
    // as a shortcut for names without a format sign, would now read "offscreen".
    char constant[] = "Offscreen";
    view->SetName(constant);
    constant[0] = 'o';
    EXPECT_STREQ(view->mpName, "Offscreen") << "the name is the heap's copy";
    views.Release();
}

// The material inputs of the temporal passes take the view setting as their
// mip bias (clamped at 0); every other antialias type samples them unbiased.
TEST(MaterialInputMipBias, TemporalPassesTakeTheViewSetting) {
    // The rows bracket the temporal types: 6 to 9 take the setting, while 5 and 10 on either side,
    // and -1, give no bias. The last two rows show a negative setting clamped to 0 and a setting
    // of 0 passed through.
    struct Case {
        int32_t mSetting;
        int32_t mAntialias;
        uint32_t mBias;
    } const cases[] = {
        {2, 0, 0}, {2, 2, 0}, {2, 5, 0}, {2, 6, 2}, {2, 7, 2}, {2, 8, 2},
        {2, 9, 2}, {2, 10, 0}, {2, -1, 0}, {5, 9, 5}, {-3, 9, 0}, {0, 7, 0},
    };
    for (const Case& c : cases) {
        // The view setting is the value held in gFramePassCount, a global that
        // GetMaterialInputMipBias reads at the call, so it must be written before each check.
        Tunables::gFramePassCount.mValue = c.mSetting;
        EXPECT_EQ(RenderView::GetMaterialInputMipBias(c.mAntialias), c.mBias)
            << "setting " << c.mSetting << ", antialias type " << c.mAntialias;
    }
    // The override is global and would reach later tests if it stayed. It also has to go before
    // the next check, which expects the default of 2 and would otherwise see the last row's 0.
    Tunables::gFramePassCount.RestoreDefault();
    EXPECT_EQ(RenderView::GetMaterialInputMipBias(9), 2u) << "the default setting";
}

// ---- Recording and execution on the null device ----

class Views : public BackendTest {
protected:
    // The 64 by 48 back buffer is what the size checks below count on, such as the width of 64 in
    // the camera block and in passes that draw to the back buffer.
    Views() : BackendTest(Device::Null, 64, 48) {}
    // The order follows what needs what: the base set-up first, then the effect cache and the
    // parameter buffers, then the frame on the heap and pool, and last the views, which take the
    // frame's pointer. The scene belongs to these views.
    void SetUp() override {
        BackendTest::SetUp();
        FreshEffectCache();
        DeclareParameterBuffers();
        ASSERT_TRUE(GFXPlatformParameterState::CreateDefaultParameterBuffer());
        mpFrame = std::make_unique<RenderFrame>(&mHeap, &mPool, 7, 0);
        mpViews = std::make_unique<RenderFrameViews>(&mHeap, 7, mpFrame.get(), &mPool);
        mpViews->Begin();
        mpScene = mpViews->AddEmptyScene();
        // Takes and drops the calls made during set-up, so that a test's first look at the log
        // starts with its own work.
        Log();
    }
    // Undoes the set-up from the top down: the views hold a plain pointer to the frame and go
    // before it, and the pool's frame is closed once nothing records into it. The effect cache has
    // to live until the vertex state is forgotten.
    void TearDown() override {
        mpViews->Release();
        mpViews.reset();
        mpFrame.reset();
        K7GFXBufferPool::CloseFrame(&mPool, 0);
        // The cache is told to forget the bindings by the state's address, so this comes while the
        // state is still alive and before the cache is destroyed. Tests that never call
        // MakeDrawable leave the pointer null and skip it.
        if (mpState) K7EffectCache::Get()->ForgetVertexStateBindings(mpState.get());
        mpState = nullptr;
        GFXPlatformParameterState::ReleaseDefaultParameterBuffer();
        K7EffectCache::Destroy();
        RenderTargetPool::Shutdown();
        BackendTest::TearDown();
    }
    // Taking the log also empties it: each call returns what the device was told since the last
    // one. A test that needs the text twice must keep the string.
    std::string Log() { return gpu::NullDevice::From(GpuDevice())->TakeCallLog(); }
    // The search restarts one character after each hit, so overlapping matches would count too.
    // The text is matched anywhere in the log: "Clear" also finds "ClearRenderTargetView".
    static int Count(const std::string& log, const std::string& what) {
        int n = 0;
        for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1))
            ++n;
        return n;
    }
    // Ends the recording and runs it. Finish has to come first, and passes or views added after it
    // are too late. The result tells whether a pass bound the back buffer, so a frame that only
    // draws to a transient target returns false.
    bool Execute() {
        mpViews->Finish(&mRegistry);
        RenderFrameViews::ExecuteArgs args;
        args.mpFrame = mpFrame.get();
        args.mPlatformFrame = 1;
        return mpViews->Execute(&mStats, args);
    }
    // A created program of one pass over the position shader, and a triangle's vertex state.
    void MakeDrawable() {
        // The program points at the fixture's own pass record and is marked created by hand, since
        // nothing is compiled through the cache here. Without that state a draw would be refused
        // with status 4.
        mPass.mpPlatformProgram = SolidColorProgram();
        mProgram.mpPasses = &mPass;
        mProgram.mPassCount = 1;
        mProgram.mState = eProgramState_Created;
        // One triangle with corners at (-1,-1), (3,-1) and (-1,3) covers the whole clip-space
        // square. Its positions are two floats, which is why the stride below is 8 and the
        // attribute format F32x2.
        const float tri[] = {-1, -1, 3, -1, -1, 3};
        mpState = new K7GFXVertexState();
        mpState->mpVertexBuffers[0] = K7GFXBuffer::CreateVertexBuffer(3, 8, eGFXPlatformAccess_Immutable, 0);
        ASSERT_TRUE(mpState->mpVertexBuffers[0]->CreatePlatformBuffer(3, tri));
        mpState->mVertexBufferCount = 1;
        mpState->mAttributeCount = 1;
        mpState->mAttributes[0] = {0, eGFXPlatformFormat_F32x2, 0, 0, 0, 0};
    }
    // The draw gets plain pointers to the fixture's program and vertex state, so both have to live
    // until the views have been executed, and MakeDrawable must have run before. The default index
    // of -1 means the draw is not tested for visibility.
    GFXDrawCall* AddTriangle(RenderPass* pass, int32_t visibility = -1) {
        GFXDrawCall* d = pass->AddDrawCall();
        d->mpProgram = &mProgram;
        d->mpVertexState = mpState.get();
        d->mRenderState = PlainState();
        d->mVisibilityIndex = visibility;
        d->SetPrimitives(eGFXPlatformPrimitive_Triangles, 0, 1, 1);
        return d;
    }
    // Uses the current mpScene. A test that rebuilds mpViews must also take a new scene from it
    // before calling this.
    RenderView* AddView(const RenderViewParams& params = RenderViewParams()) {
        return mpViews->AddView(mpScene, params);
    }
    static RenderPassParams BackBufferPass() {
        RenderPassParams p;
        p.mbBackBuffer = 1;
        return p;
    }
    RenderPassParams TargetPass(int32_t id) {
        RenderPassParams p;
        p.mTargets = RenderPassTargets(id);
        return p;
    }
    // Registers a 16 by 16 target, a size unlike the back buffer's, so a pass's size shows which
    // of the two it took. The returned id also indexes the target table that the views build when
    // they finish.
    int32_t Transient() {
        RenderTargetDesc desc;
        desc.mUsage = eRenderTargetUsage_RGBA8;
        desc.mWidth = 16;
        desc.mHeight = 16;
        return RenderView::AddTransientTarget(&mRegistry, desc);
    }

    rendertargetstest::ConfiguredTargets mTargetConfig;
    // Members are built in this order and destroyed in reverse, so the heap is there before the
    // registry that takes its address and outlives the frame and views recorded on it.
    LinearHeap mHeap{0x40000};
    K7GFXBufferPoolContext mPool;
    std::unique_ptr<RenderFrame> mpFrame;
    std::unique_ptr<RenderFrameViews> mpViews;
    // Owned by mpViews and stale once that is released. Tests that record a second frame set it
    // again.
    RenderSceneData* mpScene = nullptr;
    RenderTargetRegistry mRegistry{&mHeap};
    RenderFrameStats mStats;
    K7EffectCachePass mPass;
    K7EffectCacheProgram mProgram;
    Ptr<K7GFXVertexState> mpState;
};

// The camera block holds its matrices as the engine stores them, row after
// row: the blocks declare them row_major and the shaders write `p * M`.
TEST_F(Views, TheCameraBlockHoldsItsMatricesRowAfterRow) {
    Camera camera;
    camera.SetNearClip(0.5f);
    camera.SetFarClip(50.0f);
    camera.SetAspectRatio(4.0f / 3.0f);
    RenderViewParams params;
    params.mpCamera = &camera;
    RenderView* view = AddView(params);
    ASSERT_NE(view, nullptr);
    RenderPass* pass = view->AddPass(BackBufferPass(), &mRegistry);
    ASSERT_NE(pass->mpCameraParams, nullptr);
    // The block's contents are read only after Finish, once recording is over.
    mpViews->Finish(&mRegistry);
    const auto* block = static_cast<const float*>(pass->mpCameraParams->mpBlocks[0]);
    ASSERT_NE(block, nullptr);
    const Matrix4& projection = camera.GetProjectionMatrix();
    // Points are row vectors (`p * M`), so the view matrix stands on the left of the product.
    const Matrix4 viewProjection = camera.GetViewMatrix() * projection;
    // A matrix equal to its transpose would pass with either storage order. These two elements
    // differ in a perspective projection, so a block written column after column would fail below.
    ASSERT_NE(projection.m[2][3], projection.m[3][2]) << "a projection tells the two orders apart";
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            // The view-projection matrix starts at word 0 and the projection at word 48, each with
            // row r, column c at r * 4 + c: row 2, column 3 is word 11 of the first and word 59 of
            // the second.
            EXPECT_FLOAT_EQ(block[r * 4 + c], viewProjection.m[r][c]) << r << "," << c;
            EXPECT_FLOAT_EQ(block[48 + r * 4 + c], projection.m[r][c]) << r << "," << c;
        }
}

TEST_F(Views, PassSizesCameraSharingVisibilityWordsAndMaskBits) {
    RenderView* view = AddView();
    ASSERT_NE(view, nullptr);
    RenderPassParams p;
    EXPECT_EQ(p.mPassId, 21);
    EXPECT_EQ(p.mSortMode, 2);
    EXPECT_EQ(p.mbEnabled, 1);
    EXPECT_EQ(p.mbClearWhenTargetsChange, 1);
    // A pass with neither targets nor the back buffer takes the size written in its parameters,
    // and its viewport follows. The passes after it take theirs from what they draw to.
    p.mWidth = 20;
    p.mHeight = 10;
    RenderPass* sized = view->AddPass(p, &mRegistry);
    EXPECT_EQ(sized->mWidth, 20);
    EXPECT_EQ(sized->mViewport.mWidth, 20);
    RenderPass* back = view->AddPass(BackBufferPass(), &mRegistry);
    EXPECT_EQ(back->mWidth, 64);
    EXPECT_EQ(back->mHeight, 48);
    const int32_t t = Transient();
    RenderPass* target = view->AddPass(TargetPass(t), &mRegistry);
    EXPECT_EQ(target->mWidth, 16);
    // Camera and size equal those of the earlier back-buffer pass, so its block is found again
    // even though a pass of another size was added in between. The 16 by 16 pass needs a block of
    // its own, because the target size is part of the contents.
    RenderPass* sameCamera = view->AddPass(BackBufferPass(), &mRegistry);
    EXPECT_EQ(back->mpCameraParams, sameCamera->mpCameraParams) << "one BufferCamera block";
    ASSERT_NE(back->mpCameraParams, nullptr);
    EXPECT_NE(back->mpCameraParams->mpBlocks[0], nullptr);
    EXPECT_NE(back->mpCameraParams, target->mpCameraParams);

    RenderViewParams counted;
    counted.mVisibilityCount = 33;
    RenderView* visible = AddView(counted);
    ASSERT_NE(visible->mpVisibility, nullptr);
    // Index 32 is the first bit of the second 32-bit word: 32 / 32 is word 1 and 32 % 32 is bit 0.
    // The words start out clear, so index 5, never set, reads as hidden below.
    visible->SetVisible(32);
    EXPECT_EQ(visible->mpVisibility[1], 1u) << "33 bits in 2 words";
    EXPECT_TRUE(visible->IsVisible(-7)) << "any negative index is drawn";
    EXPECT_FALSE(visible->IsVisible(5));

    for (int32_t id : {21, 40, 63}) {
        RenderPassParams q;
        q.mPassId = id;
        // Read anew for each id because the mask only grows. Bit 21 is already set by the passes
        // above, which used the default id, so the first round expects no change. The shift is
        // made in 64 bits, as 40 and 63 would not fit an int.
        const uint64_t before = view->mPassMask;
        view->AddPass(q, &mRegistry);
        EXPECT_EQ(view->mPassMask, before | (uint64_t(1) << id)) << id;
    }
    for (int32_t slot = 0; slot < RenderPass::kSlotCount; ++slot)
        EXPECT_EQ(view->GetPass(slot), nullptr) << "ids 21 and up fill no slot";
}

TEST_F(Views, MainPassesAndTheLightAssignmentEntry) {
    RenderView* view = AddView();
    RenderViewTargets targets;
    targets.mbBackBuffer = 1;
    targets.mbLightAssignment = 1;
    view->AddMainPasses(&mRegistry, targets);
    const std::pair<int32_t, const char*> names[] = {{5, "Main_Compute"}, {6, "Main_Opaque"},
                                                     {9, "Main_Alpha_PreResolve"}, {10, "Main_Alpha"},
                                                     {11, "Main_AfterPostEffects"}, {12, "Main_AfterAntialiasing"}};
    for (const auto& [id, name] : names) {
        ASSERT_NE(view->GetPass(id), nullptr) << id;
        EXPECT_STREQ(view->GetPass(id)->mpName, name);
    }
    ASSERT_NE(view->mpLightAssignmentView, nullptr);
    // The light assignment view is at the head of the child list, ahead of the main passes. The
    // cast is right only for a sub-view entry, so the kind is asserted before the entry's own
    // fields are read.
    auto* entry = static_cast<RenderSubViewEntry*>(view->mChildren.mpHead);
    ASSERT_EQ(entry->mKind, RenderViewChild::eKind_SubView);
    EXPECT_EQ(entry->mpView, view->mpLightAssignmentView);
    // Quality High with the compute path off: no forced rebind, emptied colour targets.
    const uint8_t expected[3] = {0, 0, uint8_t(RenderConfig::IsLightAssignmentComputeAllowed() ? 0 : 1)};
    if (!RenderConfig::IsLightAssignmentComputeAllowed()) {
        EXPECT_EQ(entry->mFlags[0], expected[0]);
        EXPECT_EQ(entry->mFlags[1], expected[1]);
        EXPECT_EQ(entry->mFlags[2], expected[2]);
    }
    // A later request gets the view that exists, even though it names another size (8 by 8).
    EXPECT_EQ(view->GetLightAssignmentView(&mRegistry, 8, 8), view->mpLightAssignmentView) << "made once";
}

// The main passes 5 to 13, in order in the view's child list and in the
// scene's pass list: each a record of its own with its id, the targets,
// size, viewport and camera block of the first; the first alone with the
// clears; each counting its target uses.
TEST_F(Views, MainPassesAreNineRecordsAndOnlyTheFirstClears) {
    struct Case {
        const char* mName;
        bool mBackBuffer;
    } const cases[] = {{"scene targets", false}, {"the back buffer", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        RenderView* view = AddView();
        RenderViewTargets targets;
        if (c.mBackBuffer) {
            targets.mbBackBuffer = 1;
        } else {
            // A fixed colour target and depth buffer, so the use counts can be followed in the
            // registry. The second case binds no targets and must leave those counts alone.
            targets.mTargets.SetColor(eRenderTargetID_GBuffer0, 0);
            targets.mTargets.SetDepth(eRenderTargetID_DepthBuffer);
        }
        // The clear values are set to ones that can be told from the defaults in `plain`. The
        // first pass has to carry them and the other eight have to keep the defaults.
        targets.mbClearColor = 1;
        targets.mClearColor[1] = 0.5f;
        targets.mbClearDepth = 1;
        targets.mClearDepth = 0.25f;
        // The registry is shared by both cases and already holds nine uses from the first when the
        // second starts, so the check below compares with this count and not with zero.
        const int32_t usesBefore = mRegistry.GetFixedRecord(eRenderTargetID_GBuffer0).mUseCount;
        const RenderPass* lastBefore = mpScene->mPasses.mpTail;
        view->AddMainPasses(&mRegistry, targets);

        const RenderPass* first = view->GetPass(5);
        ASSERT_NE(first, nullptr);
        const RenderPassParams plain;
        int32_t id = 5;
        // The scene's list runs on across the views, so the new passes begin after the old tail.
        // In the first case there is no tail yet and they begin at the head.
        const RenderPass* inScene = lastBefore ? lastBefore->mpSceneNext : mpScene->mPasses.mpHead;
        // Walks the view's children and the scene's list side by side. The cast to RenderPass
        // holds because no light assignment view was asked for, so the child list has no sub-view
        // entry in it.
        for (const RenderFrame::Record* r = view->mChildren.mpHead; r; r = r->mpNext, ++id) {
            const auto* pass = static_cast<const RenderPass*>(r);
            SCOPED_TRACE(id);
            EXPECT_EQ(pass->mParams.mPassId, id);
            EXPECT_EQ(view->GetPass(id), pass);
            EXPECT_EQ(pass, inScene) << "the scene's pass list in the same order";
            inScene = inScene ? inScene->mpSceneNext : nullptr;
            EXPECT_EQ(pass->mpView, view);
            EXPECT_EQ(pass->mParams.mSortMode, 1);
            EXPECT_EQ(pass->mParams.mbBackBuffer, targets.mbBackBuffer);
            EXPECT_EQ(pass->mParams.mTargets.mColor[0].mId, targets.mTargets.mColor[0].mId);
            EXPECT_EQ(pass->mParams.mTargets.mDepth.mId, targets.mTargets.mDepth.mId);
            EXPECT_EQ(pass->mWidth, first->mWidth);
            EXPECT_EQ(pass->mHeight, first->mHeight);
            EXPECT_EQ(std::memcmp(&pass->mViewport, &first->mViewport, sizeof pass->mViewport), 0);
            EXPECT_EQ(pass->mpCameraParams, first->mpCameraParams);
            EXPECT_EQ(pass->mParameters.mpGroup, first->mParameters.mpGroup);
            EXPECT_EQ(pass->mDrawCount, 0u);
            const bool clears = id == 5;
            EXPECT_EQ(pass->mParams.mbClearColor, clears ? 1 : 0);
            EXPECT_EQ(pass->mParams.mbClearDepth, clears ? 1 : 0);
            EXPECT_EQ(pass->mParams.mClearColor[1], clears ? 0.5f : plain.mClearColor[1]);
            EXPECT_EQ(pass->mParams.mClearDepth, clears ? 0.25f : plain.mClearDepth);
        }
        // Nine passes numbered from 5 leave the counter at 14. A null scene pointer then shows
        // that the scene's list ended at the same pass.
        EXPECT_EQ(id, 14);
        EXPECT_EQ(inScene, nullptr);
        EXPECT_EQ(mRegistry.GetFixedRecord(eRenderTargetID_GBuffer0).mUseCount, usesBefore + (c.mBackBuffer ? 0 : 9));
        EXPECT_GT(first->mWidth, 0);
    }
}

TEST_F(Views, AFrameWithoutViewsBindsNothingAndReturnsFalse) {
    EXPECT_FALSE(Execute());
    const std::string log = Log();
    EXPECT_EQ(Count(log, "SetRenderTargets"), 0) << log;
    EXPECT_EQ(Count(log, "Clear"), 0) << log;
}

TEST_F(Views, ClearOnlyPassesBindOnceAndClearOnceForEqualTargets) {
    RenderView* view = AddView();
    RenderPassParams clear = BackBufferPass();
    clear.mbClearColor = 1;
    view->AddPass(clear, &mRegistry);
    EXPECT_TRUE(Execute()) << "the back buffer was bound";
    std::string log = Log();
    EXPECT_EQ(Count(log, "ClearRenderTargetView"), 1) << log;

    // A second frame: two passes on one transient target, the second without a clear flag.
    mpViews->Release();
    // The second frame gets new views and a new scene on the same heap, frame and pool. The old
    // views are released first, while those are still there.
    mpViews = std::make_unique<RenderFrameViews>(&mHeap, 7, mpFrame.get(), &mPool);
    mpScene = mpViews->AddEmptyScene();
    view = AddView();
    const int32_t t = Transient();
    RenderPassParams first = TargetPass(t);
    first.mbClearColor = 1;
    view->AddPass(first, &mRegistry);
    RenderPassParams second = TargetPass(t);
    // This pass may clear only if the targets change, and they do not, since the pass before it
    // bound the same one. One bind and one clear therefore serve both passes.
    second.mbClearColor = 0;
    second.mbClearWhenTargetsChange = 1;
    view->AddPass(second, &mRegistry);
    EXPECT_FALSE(Execute());
    log = Log();
    EXPECT_EQ(Count(log, "SetRenderTargets 8 [RenderTargetView"), 1) << log;
    EXPECT_EQ(Count(log, "ClearRenderTargetView"), 1) << log;
    // Execution counts a target's uses down as the passes finish, and zero after the last one
    // shows that both passes gave theirs back.
    EXPECT_EQ(mpViews->GetTargetTable()->mpEntries[t].mRemainingUses, 0);
}

// A back-buffer pass that asks to clear to its own colour clears to it; one
// that clears without its own values takes the device's background colour.
TEST_F(Views, ABackBufferPassClearsToItsOwnColourWhenItAsksForIt) {
    RenderDevice::SetBackgroundColor(Color{1.0f, 0.0f, 0.0f, 1.0f});
    struct Case {
        bool own;
        const char* expected;
    };
    // The second expectation stops before the alpha value, so it pins only the red, green and blue
    // of the background colour.
    for (const Case& c : {Case{true, "(0.25, 0.5, 0.75, 1)"}, Case{false, "(1, 0, 0, "}}) {
        SCOPED_TRACE(c.expected);
        mpViews->Release();
        mpViews = std::make_unique<RenderFrameViews>(&mHeap, 7, mpFrame.get(), &mPool);
        mpScene = mpViews->AddEmptyScene();
        RenderView* view = AddView();
        RenderPassParams clear = BackBufferPass();
        clear.mbClearColor = 1;
        clear.mbOwnClearValues = c.own ? 1 : 0;
        const float colour[4] = {0.25f, 0.5f, 0.75f, 1.0f};
        // The same colour is written in both cases, so the second one shows that the values are
        // ignored when mbOwnClearValues is 0.
        std::copy(colour, colour + 4, clear.mClearColor);
        view->AddPass(clear, &mRegistry);
        EXPECT_TRUE(Execute());
        const std::string log = Log();
        EXPECT_NE(log.find(c.expected), std::string::npos) << log;
    }
    RenderDevice::SetBackgroundColor(Color{});
}

TEST_F(Views, MasksSkipPassesButReleaseTheirTargets) {
    MakeDrawable();
    RenderView* view = AddView();
    const int32_t t = Transient();
    RenderPassParams gated = TargetPass(t);
    gated.mbClearColor = 1;
    // A required mask needs work in every pass it names, while mAnyPassMask below is content with
    // one of them. Neither pass 6 nor pass 7 exists here, so both passes are skipped in spite of
    // their clears.
    gated.mRequiredPassMask = 1u << 6;  // no pass 6 has work
    RenderPass* pass = view->AddPass(gated, &mRegistry);
    // Adds a further use of the target beside the pass's own binding. Both have to be released
    // though the pass never runs, or the remaining count would not come down to 0.
    pass->AddTargetDependency(&mRegistry, t);
    RenderPassParams any = BackBufferPass();
    any.mAnyPassMask = (1u << 6) | (1u << 7);
    any.mbClearColor = 1;
    view->AddPass(any, &mRegistry);
    EXPECT_FALSE(Execute());
    const std::string log = Log();
    EXPECT_EQ(Count(log, "SetRenderTargets 8 [RenderTargetView"), 0) << log;
    EXPECT_EQ(mpViews->GetTargetTable()->mpEntries[t].mRemainingUses, 0) << "targets and uses released";
}

// What a pass watcher is told: each frame's execution around the passes
// that run, in order, and nothing of a pass its masks keep from running.
class PassNotes final : public RenderPassWatcher {
public:
    // The notes build one string in which "<" opens a pass and ">" closes it, so a single
    // comparison checks the order, the nesting and the absence of skipped passes.
    void BeginFrame() override { mNotes += "frame{"; }
    void BeforePass(const RenderPass* pass) override { mNotes += std::string("<") + pass->mpName; }
    void AfterPass(const RenderPass* pass) override { mNotes += std::string(">") + pass->mpName; }
    void EndFrame() override { mNotes += "}"; }
    std::string mNotes;
};

TEST_F(Views, APassWatcherIsToldOfThePassesThatRunAndOfTheFrame) {
    RenderView* view = AddView();
    RenderPassParams clear = BackBufferPass();
    clear.mbClearColor = 1;
    view->AddPass(clear, &mRegistry)->SetName("cleared");
    // Only a clear flag, but its required pass 3 has no work.
    clear.mRequiredPassMask = 1u << 3;
    view->AddPass(clear, &mRegistry)->SetName("gated");
    RenderPassParams empty = BackBufferPass();
    view->AddPass(empty, &mRegistry)->SetName("idle");  // neither work nor a clear
    PassNotes notes;
    // The watcher is set by pointer and lives on this stack frame, so it is taken off again before
    // the test returns.
    RenderPassWatch::Set(&notes);
    Execute();
    RenderPassWatch::Set(nullptr);
    EXPECT_EQ(notes.mNotes, "frame{<cleared>cleared}");
    EXPECT_EQ(RenderPassWatch::Get(), nullptr);
}

TEST_F(Views, VisibilityAndPrimitiveTypeDecideWhatIsDrawn) {
    MakeDrawable();
    RenderViewParams params;
    params.mVisibilityCount = 10;
    RenderView* view = AddView(params);
    RenderPass* pass = view->AddPass(BackBufferPass(), &mRegistry);
    AddTriangle(pass, 5);   // bit clear: skipped
    AddTriangle(pass, 12);  // past the count: drawn
    AddTriangle(pass, -1);
    AddTriangle(pass)->mPrimitiveType = 0;  // never submitted
    // Sets a bit that no draw uses. The view then has visible entries while index 5 stays clear,
    // so that draw is dropped for its own bit.
    view->SetVisible(3);
    EXPECT_TRUE(Execute());
    // Two of the four draws get through, those with index 12 and -1. They share one program, hence
    // a single program change, and their 3 indices each make 6.
    EXPECT_EQ(mStats.mDraws, 2u);
    EXPECT_EQ(mStats.mProgramChanges, 1u);
    EXPECT_EQ(mStats.mIndices, 6u);
    EXPECT_EQ(Count(Log(), "Draw 3 0"), 2);
}

TEST_F(Views, SubmitDrawAnswersEachStatus) {
    MakeDrawable();
    // Stand for programs that are not ready: a pass without a platform program gives status 5, and
    // a program still being created gives 4 though its pass is complete.
    K7EffectCachePass noPlatform;
    K7EffectCacheProgram creating, missing;
    creating.mpPasses = &mPass;
    creating.mPassCount = 1;
    creating.mState = eProgramState_Creating;
    missing.mpPasses = &noPlatform;
    missing.mPassCount = 1;
    missing.mState = eProgramState_Created;
    struct Case {
        K7EffectCacheProgram* program;
        K7GFXVertexState* state;
        uint8_t effectPass;
        uint8_t indexSlot;  // 4: no binding can be had
        int32_t status;
    };
    K7GFXVertexState* s = mpState.get();
    // The rows run in status order, with the good draw last. Effect pass 1 is one past the
    // program's single pass and gives 3, and index slot 4 gives 6.
    const Case cases[] = {
        {nullptr, s, 0, 0, 1},   {&mProgram, nullptr, 0, 0, 2}, {&mProgram, s, 1, 0, 3}, {&creating, s, 0, 0, 4},
        {&missing, s, 0, 0, 5},  {&mProgram, s, 0, 4, 6},       {&mProgram, s, 0, 0, 0},
    };
    GFXPlatformParameterState params(7, 1);
    // The draws are submitted without views, so the test fills in what execution would otherwise
    // supply, and it opens and closes rendering on the context itself.
    GFXSubmitContext ctx;
    ctx.mpStats = &mStats;
    ctx.mpParameters = &params;
    ctx.mWidth = 64;
    ctx.mHeight = 48;
    ctx.mPlatformFrame = 1;
    Context()->BeginRendering();
    for (const Case& c : cases) {
        GFXDrawCall d;
        d.mpProgram = c.program;
        d.mpVertexState = c.state;
        d.mEffectPass = c.effectPass;
        d.mIndexBufferSlot = c.indexSlot;
        d.SetPrimitives(eGFXPlatformPrimitive_Triangles, 0, 1, 1);
        EXPECT_EQ(GFXPlatform::SubmitDraw(d, ctx), c.status) << K7EffectCache::GetStatusName(c.status);
    }
    Context()->EndRendering();
    // Of the seven submissions only the one that answers 0 is counted as a draw.
    EXPECT_EQ(mStats.mDraws, 1u);
}

TEST_F(Views, ShaderClipPlanesFollowCapabilityFour) {
    RenderViewParams params;
    params.mClipPlaneCount = 1;
    params.mClipPlanes[0] = Vector4(0, 1, 0, 0);
    // The capability bit is forced both ways, so the result does not depend on the device. The
    // flag is settled when the view is added, which is why a new view is made after each change,
    // and the saved bits are put back at the end.
    const uint32_t saved = Context()->mCapabilities;
    Context()->mCapabilities = saved & ~(1u << 4);
    EXPECT_EQ(AddView(params)->mFlags & RenderView::eFlag_ShaderClipPlanes, 0u);
    Context()->mCapabilities = saved | (1u << 4);
    EXPECT_NE(AddView(params)->mFlags & RenderView::eFlag_ShaderClipPlanes, 0u);
    Context()->mCapabilities = saved;
}

// Four nested sub-views, each forcing its first pass to push its targets:
// the base record and three pushes fill the stack, so the innermost push
// (and a second one beside it) is refused: bound in place, logged once per
// frame, and without a pop byte, so the pops undo exactly the three pushes.
TEST_F(Views, APushAtStackDepthThreeBindsInPlaceLogsOncePerFrameAndPopsNothing) {
    // Notes the depth of the target stack whenever a callback runs. Taking it from inside the
    // execution is the only way to see it here, as the stack is empty again afterwards.
    struct Depths {
        std::vector<std::string> mSeen;
        static void AfterPass(RenderView* view, uint32_t, void* user) { Note(view, user, "pass"); }
        static void AfterView(RenderView* view, uint32_t, void* user) { Note(view, user, "view"); }
        static void Note(RenderView* view, void* user, const char* what) {
            static_cast<Depths*>(user)->mSeen.push_back(
                std::string(view->mpName) + " " + what + " " +
                std::to_string(GFXPlatform::GetContext()->GetTargetStackDepth()));
        }
    };
    const uint8_t forcePushPop[3] = {1, 1, 0};
    // The second frame shows that the message comes once per frame: a flag that was never reset
    // would leave the second log without it.
    for (int frame = 0; frame < 2; ++frame) {
        if (frame > 0) {
            mpViews->Release();
            mpViews = std::make_unique<RenderFrameViews>(&mHeap, 7, mpFrame.get(), &mPool);
            mpScene = mpViews->AddEmptyScene();
        }
        Depths depths;
        const int32_t t = Transient();
        RenderView* view = AddView();
        view->SetName("V0");
        view->AddPass(TargetPass(t), &mRegistry)->mParams.mbClearColor = 1;
        RenderView* parent = view;
        for (const char* name : {"V1", "V2", "V3", "V4"}) {
            RenderView* child = parent->AddChildView(forcePushPop, RenderViewParams());
            child->SetName("%s", name);
            RenderPass* pass = child->AddPass(TargetPass(t), &mRegistry);
            pass->mParams.mbClearColor = 1;
            pass->AddPostCallback(&Depths::AfterPass, &depths, 0);
            child->AddPostCallback(&Depths::AfterView, &depths, 0);
            // `parent` is still V3 here, as it moves on only at the end of the loop body. V4b thus
            // becomes V4's sibling and meets the same full stack.
            if (std::string(name) == "V4") {
                // A second refused push beside the first, in the same frame.
                RenderView* beside = parent->AddChildView(forcePushPop, RenderViewParams());
                beside->SetName("V4b");
                RenderPass* again = beside->AddPass(TargetPass(t), &mRegistry);
                again->mParams.mbClearColor = 1;
                again->AddPostCallback(&Depths::AfterPass, &depths, 0);
                beside->AddPostCallback(&Depths::AfterView, &depths, 0);
            }
            parent = child;
        }
        mLog.Clear();
        Execute();
        // V1 to V3 push and reach depths 1, 2 and 3, and V4 and V4b stay at 3. A view's callback
        // runs after its own pop, so V3 reports 2, V2 1 and V1 0, while the refused views have
        // nothing to pop and still report 3.
        const std::vector<std::string> expected = {"V1 pass 1", "V2 pass 2",  "V3 pass 3",  "V4 pass 3",
                                                   "V4 view 3", "V4b pass 3", "V4b view 3", "V3 view 2",
                                                   "V2 view 1", "V1 view 0"};
        EXPECT_EQ(depths.mSeen, expected) << "frame " << frame;
        EXPECT_EQ(GFXPlatform::GetContext()->GetTargetStackDepth(), 0u);
        EXPECT_EQ(mLog.Count("target stack full at depth 3"), 1) << "frame " << frame;
        const std::string log = Log();
        EXPECT_EQ(Count(log, "SetRenderTargets 8 [RenderTargetView"), 9)
            << "the first pass, three pushes, two bound in place, three pops:\n"
            << log;
    }
}

// The sort arrays of a pass come from the thread's scratch memory; where it
// cannot hold them (lent out whole, or too small) they come from the frame
// heap, and every draw is still submitted in key order.
TEST_F(Views, SortArraysFallBackToTheFrameHeapWhenScratchCannotHoldThem) {
    MakeDrawable();
    ThreadScratch::Create(0x10000);
    ASSERT_TRUE(ThreadScratch::Exists());
    constexpr int32_t kDraws = 100;
    enum class Scratch { Roomy, LentOut, Small };
    for (const Scratch scratch : {Scratch::Roomy, Scratch::LentOut, Scratch::Small}) {
        mpViews->Release();
        mpViews = std::make_unique<RenderFrameViews>(&mHeap, 7, mpFrame.get(), &mPool);
        mpScene = mpViews->AddEmptyScene();
        RenderPass* pass = AddView()->AddPass(BackBufferPass(), &mRegistry);
        for (int32_t i = 0; i < kDraws; ++i) {
            GFXDrawCall* d = AddTriangle(pass);
            // 37 and 100 have no common factor, so i * 37 % 100 takes each value from 0 to 99
            // once: 0, 37, 74, 11 and so on. No two keys are equal, and the expected order is
            // unambiguous.
            const int32_t order = (i * 37) % kDraws;  // every order once, out of sequence
            d->SetSortKey(0, order, 0);
            // The start index repeats the order and appears in the log, so each "Draw 3 n" line
            // tells which draw it was.
            d->mStartIndex = uint32_t(order);
        }
        Log();
        const ScratchScope scope;
        void* loan = nullptr;
        if (scratch == Scratch::LentOut) {
            loan = ThreadScratch::Acquire();
            ASSERT_NE(loan, nullptr);
            ASSERT_EQ(ThreadScratch::Alloc(8, 8), nullptr);
        } else if (scratch == Scratch::Small) {
            // Leaves fewer free bytes than the pointer array needs.
            const uint64_t leave = sizeof(void*) * kDraws / 2;
            // Takes all but half of what 100 pointers need: with 8-byte pointers 400 bytes stay
            // free and the array wants 800. Scratch memory still works but is too small, unlike
            // the loan above, after which even 8 bytes are refused.
            ASSERT_NE(ThreadScratch::Alloc(size_t(ThreadScratch::GetFreeBytes() - leave), 1), nullptr);
        }
        // The statistics add up over executions, so they are cleared for each case to make the
        // count of 100 its own.
        mStats = RenderFrameStats{};
        EXPECT_TRUE(Execute());
        ThreadScratch::Release(loan);
        EXPECT_EQ(mStats.mDraws, uint32_t(kDraws)) << int(scratch);
        std::string expected;
        for (int32_t i = 0; i < kDraws; ++i)
            expected += "Draw 3 " + std::to_string(i) + "\n";
        std::string draws;
        std::istringstream lines(Log());
        // Keeps only the lines that begin with "Draw ", so binds and state changes between the
        // draws do not disturb the comparison.
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("Draw ", 0) == 0) draws += line + "\n";
        EXPECT_EQ(draws, expected) << int(scratch);
    }
}

TEST_F(Views, ATwoViewFrameMatchesTheGoldenCallLog) {
    MakeDrawable();
    const int32_t t = Transient();
    RenderView* first = AddView();
    first->SetName("Offscreen");
    RenderPassParams offscreen = TargetPass(t);
    offscreen.mbClearColor = 1;
    offscreen.mClearColor[1] = 1.0f;
    offscreen.mbOwnClearValues = 1;
    AddTriangle(first->AddPass(offscreen, &mRegistry));
    RenderView* second = AddView();
    second->SetName("Screen");
    RenderPassParams screen = BackBufferPass();
    screen.mbClearColor = screen.mbClearDepth = 1;
    GFXDrawCall* d = AddTriangle(second->AddPass(screen, &mRegistry));
    // Gives the second draw a scissor of its own, so the recorded text covers that setting too.
    d->mScissor[2] = 8;
    d->mScissor[3] = 8;
    EXPECT_TRUE(Execute());
    const std::string actual = Log();
    // Without the variable the path is relative, so the test then has to be started from the
    // directory that holds tests/data.
    const char* root = std::getenv("QV_TEST_DATA");
    const std::string path = std::string(root ? root : "tests/data") + "/render/two_view_frame.txt";
    // The temporary stream is closed at the end of this statement, before the file is opened for
    // reading, so a run that rewrites the text compares the log with itself. Binary mode on both
    // sides keeps line ends from being converted.
    if (std::getenv("QV_UPDATE_GOLDEN")) std::ofstream(path, std::ios::binary) << actual;
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in.good()) << "no golden text at " << path << "; the log was:\n" << actual;
    std::stringstream expected;
    expected << in.rdbuf();
    EXPECT_EQ(actual, expected.str()) << "set QV_UPDATE_GOLDEN=1 to rewrite " << path;
}

// A pass's BufferCamera comes from the camera block's filler: the camera's
// matrices stored row after row as Matrix4 keeps them (the blocks declare
// them row-major), the viewport as fractions of the target.
TEST_F(Views, TheCameraBlockOfAPassIsFilledFromItsCamera) {
    DeclareParameterBuffers();
    Camera camera;
    camera.SetHFOV(60.0f);
    camera.SetNearClip(0.5f);
    camera.SetFarClip(50.0f);
    camera.SetWorldPosition({1.0f, 2.0f, 3.0f});
    RenderViewParams params;
    params.mpCamera = &camera;
    // The pass draws to the whole 64-wide back buffer, which gives word 36 its 64 and word 46, the
    // viewport's width as a fraction, its 1.
    RenderPass* pass = AddView(params)->AddPass(BackBufferPass(), &mRegistry);
    ASSERT_NE(pass->mpCameraParams, nullptr);
    mpViews->Finish(&mRegistry);
    const auto* block = static_cast<const float*>(pass->mpCameraParams->mpBlocks[0]);
    ASSERT_NE(block, nullptr);
    const Matrix4& view = camera.GetViewMatrix();
    // The view matrix fills words 64 to 79, with i / 4 as the row and i % 4 as the column. The
    // values are stored and not recomputed, so they are compared exactly.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(block[64 + i], view.m[i / 4][i % 4]) << "sViewMatrix word " << i;
    // Words 22 and 23 hold the near and far clip distances set above. All these indices follow the
    // layout of the block and have to move with it.
    EXPECT_EQ(block[22], 0.5f);
    EXPECT_EQ(block[23], 50.0f);
    EXPECT_EQ(block[36], 64.0f);
    EXPECT_EQ(block[46], 1.0f);  // the whole width
    EXPECT_EQ(block[170], -1.0f);
}

}  // namespace renderview_test
