// The mesh render object's procedural lines on the null device: the room a
// batch's lines take, the falloff distance, the buffers, inputs and clear
// dispatch each view gets, the generation dispatch of a batch and the
// indirect draws of its result.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gameengine/app/tunables/tunables.h"
#include "gameengine/core/base/linearheap.h"
#include "gameengine/render/gfx/dx11/gfxplatformcontext_dx11.h"
#include "gameengine/render/gfx/dynamicdrawdata.h"
#include "gameengine/render/gfx/gfxplatformparameterstate.h"
#include "gameengine/render/gfx/effects/k7effectcache.h"
#include "gameengine/render/gfx/k7effectparameterbuffer.h"
#include "gameengine/render/gfx/k7effectparametergroup.h"
#include "gameengine/render/gfx/k7gfxbuffer.h"
#include "gameengine/render/gfx/k7gfxbufferpool.h"
#include "gameengine/render/gfx/k7gfxvertexstate.h"
#include "gameengine/render/gfx/renderconfig.h"
#include "gameengine/render/gfx/renderframe.h"
#include "gameengine/render/gfx/renderframeviews.h"
#include "gameengine/render/gfx/renderview.h"
#include "gameengine/render/pipeline/scenepasses.h"
#include "gameengine/render/pipeline/scenepipeline.h"
#include "gameengine/scene/world/cameras/camera.h"
#include "platform/gpu/nulldevice.h"
#include "render/rendermeshtest.h"
#include "render/rendertest.h"

namespace rendermeshlines_test {

using namespace rendermeshtest;
using MeshViewRecord = RenderObject_Mesh::MeshViewRecord;

// Single bits of a material's mFlags. The tests OR them together, so a row or a material can turn
// on several line kinds at once.
constexpr uint32_t kCrease = eMaterialInstance_GenerateCreases;
constexpr uint32_t kBoundary = eMaterialInstance_GenerateBoundaries;
constexpr uint32_t kSmooth = eMaterialInstance_GenerateSmooth;
constexpr uint32_t kJagged = eMaterialInstance_GenerateJagged;
// Bit 9 of mMaterialPasses. The line switches count only while it is set: the last row of the
// table below has smooth and creases on with pass mask 0x1, and the material then answers as if
// both were off.
constexpr uint32_t kLinesPass = 0x200;  // "ProceduralLinesCS_Generate" among the material's passes

// Finds the parameter group of the list that holds the id and asks it for what is bound there. A
// list without such a group gives null, so a missing binding shows up as a failed comparison
// instead of a crash. The result is an untyped pointer so that vertex, index and argument buffers
// can all be compared with it.
const void* BoundResource(const K7EffectParameterList& list, uint32_t id) {
    const K7EffectParameterGroup* g = GroupWith(list, id);
    return g ? g->GetBoundResource(id) : nullptr;
}

// Collects a pass's linked dispatches in list order, which need not be the order they run in;
// tests that care about order read the sort key through OrderOf. A null pass gives an empty
// vector, the same as a pass without dispatches.
std::vector<const GFXDispatch*> Dispatches(const RenderPass* pass) {
    std::vector<const GFXDispatch*> out;
    for (const GFXDispatch* d = pass ? pass->mpDispatches : nullptr; d; d = d->mpNext)
        out.push_back(d);
    return out;
}

// The order sits in 16 bits of the sort key from bit 46 up, stored with 0x8000 added so that
// negative orders sort before positive ones. A stored 0x8000 is order 0, which the clear uses, and
// 0x8002 is order 2, the generation of line index 1.
int32_t OrderOf(uint64_t key) { return int32_t((key >> 46) & 0xFFFF) - 0x8000; }

// Smooth lines alone take 12 vertices a primitive, smooth with one or more of the other kinds
// takes 36, and without smooth the answer is 18 whether or not another kind is on. The answer is
// therefore not zero for a material with no lines at all; callers have to ask the Has... methods
// whether there is anything to generate.
TEST(MeshLineSwitches, RoomPerPrimitiveFollowsTheSmoothSwitchAndTheGeneratePass) {
    const struct {
        const char* what;
        uint32_t flags;
        uint32_t passes;
        uint32_t vertices;
        bool crease, boundary, jagged, smooth;
    } rows[] = {
        {"smooth alone", kSmooth, kLinesPass, 12, false, false, false, true},
        {"smooth and creases", kSmooth | kCrease, kLinesPass, 36, true, false, false, true},
        {"smooth and boundaries", kSmooth | kBoundary, kLinesPass, 36, false, true, false, true},
        {"smooth and jagged", kSmooth | kJagged, kLinesPass, 36, false, false, true, true},
        {"creases alone", kCrease, kLinesPass, 18, true, false, false, false},
        {"every switch", kSmooth | kCrease | kBoundary | kJagged, kLinesPass, 36, true, true, true, true},
        {"no switch", 0, kLinesPass, 18, false, false, false, false},
        {"switches without the generate pass count as none", kSmooth | kCrease, 0x1, 18, false, false, false,
         false},
    };
    for (const auto& r : rows) {
        // A new material for each row, so that the two fields set here are all that differs
        // between rows.
        K7MaterialInstance m;
        m.mFlags = r.flags;
        m.mMaterialPasses = r.passes;
        EXPECT_EQ(m.GetLineVerticesPerPrimitive(), r.vertices) << r.what;
        EXPECT_EQ(m.HasCreaseLines(), r.crease) << r.what;
        EXPECT_EQ(m.HasBoundaryLines(), r.boundary) << r.what;
        EXPECT_EQ(m.HasJaggedLines(), r.jagged) << r.what;
        EXPECT_EQ(m.HasSmoothLines(), r.smooth) << r.what;
    }
}

// Fixture for the line tests: a null device, one frame with an empty scene, a mesh object with two
// materials, and a hand-built instance, level and vertex state with two batches. A test makes view
// records with Record, hands them to RenderLines, which fills in the line buffers and the clear,
// and then dispatches or draws batches against the same records. The dispatch and draw steps
// depend on what RenderLines left in the record and in mInstance, so they cannot come first.
class MeshLines : public MeshObjectTest {
protected:
    void SetUp() override {
        MeshObjectTest::SetUp();
        // The device is created here and not with the fixture, so it comes after the base class's
        // set-up and before the effect cache, the pool and the buffers made below. TearDown takes
        // these down again before it resets the device.
        mDevice.emplace();
        ASSERT_TRUE(mDevice->Ready());
        rendertest::FreshEffectCache();
        DynamicDrawDataPool::Create();
        mpFrame = std::make_unique<RenderFrame>(&mHeap, &mPool, 7, 0);
        // The views keep company with the frame they are given: both share the heap and the pool,
        // and TearDown releases the views before it drops the frame.
        mpViews = std::make_unique<RenderFrameViews>(&mHeap, 7, mpFrame.get(), &mPool);
        mpViews->Begin();
        mpSceneRecord = mpViews->AddEmptyScene();
        mContext.mpViews = mpViews.get();

        mpMesh = MakeMeshAgent("Inker");
        ASSERT_NE(mpMesh, nullptr);
        // The instances and materials that came with the agent are dropped. The tests pass their
        // own mInstance to the calls, and its material map indexes the two materials added here,
        // so their order and number matter.
        mpMesh->mMeshInstanceList.clear();
        mpMesh->mMaterialInstances.clear();
        mpMesh->mMaterialInstances.reserve(2);
        mpMesh->mMaterialInstances.emplace_back();
        mpMesh->mMaterialInstances.emplace_back();
        mpMesh->mMaterialInstances[0].mFlags = kCrease | kSmooth;  // 36 a primitive
        mpMesh->mMaterialInstances[0].mMaterialPasses = kLinesPass;
        mpMesh->mMaterialInstances[1].mFlags = kSmooth;  // 12 a primitive
        mpMesh->mMaterialInstances[1].mMaterialPasses = kLinesPass;
        mpMesh->mBoundingSphere.mRadius = 2.0f;
        // Scene and object hold the same 25 for both falloffs. Blending equal values gives 25
        // whatever the bias, so the reach in these tests does not depend on the override settings;
        // the falloff test sets its own values.
        mpMesh->mNPRLineFalloff = 25.0f;
        mpMesh->mNPRLineAlphaFalloff = 25.0f;
        mScene->mSettings.mNPRLinesFalloff = 25.0f;
        mScene->mSettings.mNPRLinesAlphaFalloff = 25.0f;

        // The map crosses the materials over. Batch 0 has material index 0 and so uses material 1,
        // at 12 vertices a primitive: 10 x 12 = 120. Batch 1 uses material 0, at 36: 4 x 36 = 144.
        // Code that skipped the map would arrive at 360 and 48, and the capacity checks would
        // fail.
        mInstance.mMaterialMap = {1, 0};
        // The first and last of the seven destinations get distinct values, so that a shifted or
        // shortened copy into the parameter block is noticed. They are compared as words 13 to 19
        // of that block.
        mInstance.mLineDestinations[0] = 48;
        mInstance.mLineDestinations[6] = 96;
        mInstance.mSkinning.mExtraStreams = 2;
        for (const auto& [primitives, material] : {std::pair{10u, 0}, std::pair{4u, 1}}) {
            K7MeshBatch* b = mLOD.mBatches[0].AddDefault();
            b->mNumPrimitives = primitives;
            b->mMaterialIndex = material;
        }
        // The layout of a generated line vertex: four half floats and four floats, 8 + 16 = 24
        // bytes. The buffer-mesh test expects this stride, so a change of format here has to be
        // carried over there.
        const K7GFXVertexAttributeDesc line[2] = {{6, 0, 0}, {4, 6, 7}};
        mLODInstance.mLineAttributeCount = 2;
        // The count, the hash and the copied fields must describe the same array. The hash is
        // taken from the very elements the loop below copies, so edit the array and leave the rest
        // to follow.
        mLODInstance.mLineAttributeHash = K7GFXVertexState::HashAttributes(line, 2);
        for (int a = 0; a < 2; ++a) {
            mLODInstance.mLineAttributes[a][0] = int32_t(line[a].mFormat);
            mLODInstance.mLineAttributes[a][1] = line[a].mAttribute;
            mLODInstance.mLineAttributes[a][2] = int32_t(line[a].mAttributeIndex);
        }
        // One entry for each batch of mLOD.mBatches[0]. The dispatch and draw calls are given both
        // lists at the same index, so their lengths have to stay equal.
        mLODInstance.mBatches[0].resize(2);

        // Positions (12-byte elements, usage 8), a normal-like stream with
        // normal and tangent (usage 40) and texture coordinates 1 (usage 8).
        mpState = new K7GFXVertexState();
        mpState->mpVertexBuffers[0] =
            K7GFXBuffer::CreateVertexBuffer(100, 12, eGFXPlatformAccess_Immutable, 8);
        mpState->mpVertexBuffers[1] =
            K7GFXBuffer::CreateVertexBuffer(100, 32, eGFXPlatformAccess_Immutable, 40);
        mpState->mpVertexBuffers[2] =
            K7GFXBuffer::CreateVertexBuffer(100, 8, eGFXPlatformAccess_Immutable, 8);
        mpState->mpIndexBuffers[0] =
            K7GFXBuffer::CreateIndexBuffer(60, eGFXPlatformFormat_U16, eGFXPlatformAccess_Immutable);
        mpState->mVertexBufferCount = 3;
        mpState->mIndexBufferCount = 1;
        // In these entries the first value is the attribute, the fifth the vertex buffer and the
        // last the byte offset. Normal and tangent share buffer 1, the second starting at 16
        // because four floats precede it. Slot 0 (positions) and slot 3 (texture coordinates 1)
        // are the two that the test of missing source data disables by index, so their places must
        // not change.
        mpState->mAttributes[0] = {0, eGFXPlatformFormat_F32x3, 0, 0, 0, 0};
        mpState->mAttributes[1] = {1, eGFXPlatformFormat_F32x4, 0, 0, 1, 0};
        mpState->mAttributes[2] = {2, eGFXPlatformFormat_F32x4, 0, 0, 1, 16};
        mpState->mAttributes[3] = {6, eGFXPlatformFormat_F32x2, 0, 1, 2, 0};
        mpState->mAttributeCount = 4;
    }
    // Undoes SetUp from the outside in: views before the frame they point to, then the pool's
    // frame and the dynamic data, then the effect cache, and the device after everything that was
    // made on it. The base class comes last, as its SetUp came first.
    void TearDown() override {
        mpViews->Release();
        mpViews.reset();
        mpFrame.reset();
        K7GFXBufferPool::CloseFrame(&mPool, 0);
        DynamicDrawDataPool::Destroy();
        // The cache has to forget its bindings for this vertex state while both still exist, so
        // this precedes the release of the state and the cache's destruction. The pointer is still
        // null when SetUp stopped at its check of mpMesh.
        if (mpState) K7EffectCache::Get()->ForgetVertexStateBindings(mpState.get());
        mpState = nullptr;
        // The buffer-mesh test leaves a skinned position buffer here. mInstance is a fixture
        // member and outlives this method, so without the reset it would hold that buffer past the
        // end of the device.
        mInstance.mSkinning.mpPositionOutputs[0] = nullptr;
        K7EffectCache::Destroy();
        mDevice.reset();
        MeshObjectTest::TearDown();
    }

    // A view of the kind with the passes, and its mesh view record at the depth.
    MeshViewRecord Record(int32_t kind, const std::vector<int32_t>& passes, float depth) {
        // Adds a new view to the scene on each call, so a record never starts with dispatches or
        // draws left by an earlier one, even within the same test.
        RenderViewParams params;
        params.mKind = kind;
        RenderView* view = mpViews->AddView(mpSceneRecord, params);
        EXPECT_NE(view, nullptr);
        for (int32_t id : passes) {
            RenderPassParams p;
            p.mPassId = id;
            p.mbBackBuffer = 1;
            view->AddPass(p, nullptr);
        }
        MeshViewRecord r;
        r.mpView = view;
        // Read after the loop, so that it covers the passes just added. The record keeps 32 bits
        // of the view's mask; Main_Lines is bit 18 of it, which one row of the refusal test clears
        // by hand.
        r.mPassMask = uint32_t(view->mPassMask);
        r.mDepth = depth;
        return r;
    }
    // Runs the per-frame line step over all the records in one call. Its results come back through
    // the arguments: buffers, parameter lists and vertex states in the records, and
    // mbLinesGenerated in mInstance. The records are passed as a raw array, so the vector must not
    // be resized during the call.
    void RenderLines(Camera* camera, std::vector<MeshViewRecord>& records) {
        mpMesh->RenderMeshLineInstance(&mContext, camera, mInstance, int32_t(records.size()), nullptr,
                                       mpState.get(), records.data(), mLODInstance, mLOD);
    }
    // A generation effect in slot 9 and rasterise and linear-depth effects in 10 and 11.
    void GiveBatchesLinePrograms() {
        // All three slots of both batches look up the same default key. The tests can therefore
        // tell whether a program is present, but not which of them a dispatch or draw picked.
        K7EffectCache* cache = K7EffectCache::Get();
        for (auto& set : mLODInstance.mBatches[0])
            for (int32_t slot : {9, 10, 11})
                set.mPrograms[slot] = cache->FindOrCreateEffect(180, K7EffectCacheEffectKey());
    }

    std::optional<rendertest::NullDeviceOnFrameHeap> mDevice;
    LinearHeap mHeap{0x40000};
    K7GFXBufferPoolContext mPool;
    std::unique_ptr<RenderFrame> mpFrame;
    std::unique_ptr<RenderFrameViews> mpViews;
    RenderSceneData* mpSceneRecord = nullptr;
    SceneRenderContext mContext;
    // A plain pointer to the object of the agent made in SetUp; the fixture does not delete it.
    RenderObject_Mesh* mpMesh = nullptr;
    // These stand apart from the mesh's own instance list, which SetUp empties. The methods under
    // test take them as arguments, so a test can alter one field and call again without setting up
    // a real mesh.
    RenderObject_Mesh::MeshInstance mInstance;
    RenderObject_Mesh::MeshLODInstance mLODInstance;
    K7MeshLOD mLOD;
    Ptr<K7GFXVertexState> mpState;
};

}  // namespace rendermeshlines_test

using namespace rendermeshlines_test;

// An instance generates its lines only while every switch is on: its
// materials' generate pass, the object's key, the scene's "Generate NPR
// Lines", quality level 0 with the render feature "nprlines" and the render
// configuration's line generation switch.
TEST_F(MeshLines, LinesAreGeneratedOnlyWhileTheScenesSwitchAndTheObjectsKeyAreOn) {
    // These three settings are global and not part of the fixture, so they are put into a known
    // state before the rows run. The rows then vary what belongs to the instance, the object and
    // the scene.
    RenderConfig::SetQualityLevel(0);
    RenderConfig::SetFeatureEnabled(7, true);
    Tunables::gDebugSwitches[2].mValue = true;  // the line generation switch
    const struct {
        const char* what;
        uint32_t passes;
        bool key, scene;
        bool generates;
    } rows[] = {
        {"every switch on", kLinesPass, true, true, true},
        {"the scene's switch off", kLinesPass, true, false, false},
        {"the object's key off", kLinesPass, false, true, false},
        {"materials without the generate pass", 0x1, true, true, false},
    };
    // Compared with the first row, each later row turns off one condition, so a failure names the
    // condition that was ignored.
    for (const auto& r : rows) {
        mInstance.mMaterialPasses = r.passes;
        mpMesh->mbGenerateLines = r.key;
        mScene->mSettings.mbGenerateNPRLines = r.scene;
        EXPECT_EQ(mpMesh->GeneratesLines(mInstance), r.generates) << r.what;
    }
    mScene->mSettings.mbGenerateNPRLines = true;
    RenderConfig::SetQualityLevel(1);
    EXPECT_FALSE(mpMesh->GeneratesLines(mInstance)) << "quality level 1";
    RenderConfig::SetQualityLevel(0);
    Tunables::gDebugSwitches[2].RestoreDefault();
    EXPECT_FALSE(mpMesh->GeneratesLines(mInstance)) << "the line generation switch off";
}

TEST_F(MeshLines, FalloffDistanceBlendsSceneAndObjectAndScalesWithTheCamera) {
    const struct {
        const char* what;
        float sceneLine, sceneAlpha, line, alpha, lineBias, alphaBias;
        float unscaled;
    } rows[] = {
        {"no override: the scene's values", 25, 30, 80, 90, 0, 0, 30},
        {"full override: the object's values", 25, 30, 80, 10, 1, 1, 80},
        {"half way", 20, 10, 40, 10, 0.5f, 0, 30},
        {"the alpha falloff when it is the larger", 20, 10, 20, 50, 0, 1, 50},
    };
    Camera camera;
    camera.SetHFOV(60.0f);
    float h = 0, v = 0;
    camera.GetFieldOfView(h, v);
    // The expected camera scale: a narrower vertical field of view gives a larger factor, so lines
    // are kept to a greater depth when the camera zooms in. It is 1 where 2 x tan(v / 2) equals
    // 1.1546773, a vertical angle just under 60 degrees. The lower bound keeps a field of view of
    // zero from dividing by zero.
    const float factor = 1.1546773f / std::max(2.0f * std::tan(v * 0.5f), 1e-6f);
    // With a factor of exactly 1 the checks with a camera would pass even if the camera were
    // ignored, so the test stops here in that case.
    ASSERT_NE(factor, 1.0f);
    for (const auto& r : rows) {
        mScene->mSettings.mNPRLinesFalloff = r.sceneLine;
        mScene->mSettings.mNPRLinesAlphaFalloff = r.sceneAlpha;
        mpMesh->mNPRLineFalloff = r.line;
        mpMesh->mNPRLineAlphaFalloff = r.alpha;
        mpMesh->mNPRLineFalloffBiasOverride = r.lineBias;
        mpMesh->mNPRLineAlphaFalloffBiasOverride = r.alphaBias;
        EXPECT_FLOAT_EQ(mpMesh->GetLineFalloffDistance(nullptr), r.unscaled)
            << r.what << ": without a camera";
        EXPECT_FLOAT_EQ(mpMesh->GetLineFalloffDistance(&camera), r.unscaled * factor) << r.what;
    }
}

// Each view of the table either gets the line buffers (with or without the
// clear dispatch) or nothing. Falloff 25, radius 2: depth 27 is the last in reach.
TEST_F(MeshLines, ViewsGetBuffersWithinReachAndTheClearOnlyWithMainLines) {
    const struct {
        const char* what;
        int32_t kind;
        std::vector<int32_t> passes;
        float depth;
        bool buffers;
        bool clear;
    } rows[] = {
        {"main view with Main_Lines", 0, {eScenePass_SceneCompute, eScenePass_Main_Lines}, 10.0f, true, true},
        {"main view at the falloff edge",
         0,
         {eScenePass_SceneCompute, eScenePass_Main_Lines},
         27.0f,
         true,
         true},
        {"main view past the falloff distance",
         0,
         {eScenePass_SceneCompute, eScenePass_Main_Lines},
         27.5f,
         false,
         false},
        {"main view without Main_Lines",
         0,
         {eScenePass_SceneCompute, eScenePass_Main_Opaque},
         10.0f,
         true,
         false},
        {"kind 5 view", 5, {eScenePass_SceneCompute, eScenePass_Main_Lines}, 1.0f, true, true},
        {"kind 6 view", 6, {eScenePass_SceneCompute, eScenePass_Main_Lines}, 1.0f, true, true},
        {"shadow view", 2, {eScenePass_SceneCompute, eScenePass_Main_Lines}, 1.0f, false, false},
    };
    // All the views go through a single call, with those that get nothing placed among those that
    // do. A view out of reach must not end the loop for the views after it, nor shift their
    // results.
    std::vector<MeshViewRecord> records;
    for (const auto& r : rows)
        records.push_back(Record(r.kind, r.passes, r.depth));
    // Without a camera the falloff is not scaled, which keeps the edge at exactly 25 + 2.
    RenderLines(nullptr, records);
    EXPECT_TRUE(mInstance.mbLinesGenerated);
    for (size_t i = 0; i < records.size(); ++i) {
        const auto& r = rows[i];
        const MeshViewRecord& rec = records[i];
        EXPECT_EQ(rec.mpLineArguments != nullptr, r.buffers) << r.what;
        EXPECT_EQ(rec.mpLineParameters != nullptr, r.buffers) << r.what;
        EXPECT_EQ(rec.mpLineVertexStates != nullptr, r.buffers) << r.what;
        EXPECT_EQ(rec.mLineArrayCount, r.buffers ? 2 : 0) << r.what;
        const auto dispatches = Dispatches(rec.mpView->GetPass(eScenePass_SceneCompute));
        ASSERT_EQ(dispatches.size(), r.clear ? 1u : 0u) << r.what;
        // The remaining checks dereference the argument buffer and the arrays, which are null for
        // a view without lines.
        if (!r.buffers) continue;
        // Five 32-bit words make the 20 bytes by which the indirect draws step from one batch's
        // arguments to the next. Two batches need 10 words.
        EXPECT_EQ(rec.mpLineArguments->mCount, 10u) << r.what << ": five words per batch";
        if (r.clear) {
            EXPECT_EQ(dispatches[0]->mThreads[0], 2u) << r.what << ": one group per batch";
            EXPECT_EQ(OrderOf(dispatches[0]->mSortKey), 0) << r.what;
            EXPECT_EQ(BoundResource(dispatches[0]->mParameters, 36), rec.mpLineArguments) << r.what;
        }
        for (int32_t b = 0; b < 2; ++b) {
            K7GFXVertexState* generated = rec.mpLineVertexStates[b];
            ASSERT_NE(generated, nullptr) << r.what;
            // A lower bound, since a buffer larger than needed does no harm. Too small a one would
            // not hold the vertices that the dispatch is told it may write.
            EXPECT_GE(generated->mpVertexBuffers[0]->mCount, b == 0 ? 120u : 144u)
                << r.what << ": 12 x 10 and 36 x 4 vertices";
            // The generation step's bindings for a batch: 31 the source positions, 32 the texture
            // coordinates, 33 the generated vertices, 35 the source indices and 36 the view's
            // argument buffer. The vertices belong to the batch, while the arguments are shared by
            // all batches of the view.
            const K7EffectParameterList& list = rec.mpLineParameters[b];
            EXPECT_EQ(BoundResource(list, 31), mpState->mpVertexBuffers[0].get()) << r.what;
            EXPECT_EQ(BoundResource(list, 32), mpState->mpVertexBuffers[2].get()) << r.what;
            EXPECT_EQ(BoundResource(list, 33), generated->mpVertexBuffers[0].get()) << r.what;
            EXPECT_EQ(BoundResource(list, 35), mpState->mpIndexBuffers[0].get()) << r.what;
            EXPECT_EQ(BoundResource(list, 36), rec.mpLineArguments) << r.what;
        }
    }
}

TEST_F(MeshLines, NoSourcePositionsOrLineDataMeansNoLines) {
    // Either missing attribute alone is enough to stop the lines, even in a view that is in reach
    // and has both passes.
    for (int32_t slot : {0, 3}) {
        const GFXPlatformAttributeParams kept = mpState->mAttributes[slot];
        mpState->mAttributes[slot].mAttribute = -1;
        std::vector<MeshViewRecord> records = {
            Record(0, {eScenePass_SceneCompute, eScenePass_Main_Lines}, 1.0f)};
        // Cleared by hand so that the check below shows that the call itself did not set it.
        mInstance.mbLinesGenerated = false;
        RenderLines(nullptr, records);
        EXPECT_EQ(records[0].mpLineArguments, nullptr) << "slot " << slot;
        EXPECT_FALSE(mInstance.mbLinesGenerated) << "slot " << slot;
        EXPECT_TRUE(Dispatches(records[0].mpView->GetPass(eScenePass_SceneCompute)).empty());
        // Put back before the next round, which must run with just the other attribute missing.
        mpState->mAttributes[slot] = kept;
    }
}

TEST_F(MeshLines, BufferMeshCarriesCountsStridesAndOffsets) {
    // Skinned positions take the place of the vertex state's.
    Ptr<K7GFXBuffer> skinned = K7GFXBuffer::CreateVertexBuffer(77, 16, eGFXPlatformAccess_Immutable, 8);
    for (const bool withSkinning : {false, true}) {
        // The skinned buffer differs from the vertex state's in count (77 against 100) and stride
        // (16 against 12), so words 0 and 3 show which of the two was described. The binding at 31
        // has to agree with them.
        mInstance.mSkinning.mpPositionOutputs[0] = withSkinning ? skinned : nullptr;
        std::vector<MeshViewRecord> records = {
            Record(0, {eScenePass_SceneCompute, eScenePass_Main_Lines}, 1.0f)};
        RenderLines(nullptr, records);
        ASSERT_NE(records[0].mpLineParameters, nullptr);
        const K7EffectParameterList& list = records[0].mpLineParameters[0];
        const uint32_t* w = BlockWords(GroupWith(list, 22), 22);
        ASSERT_NE(w, nullptr);
        const uint32_t* dst = reinterpret_cast<const uint32_t*>(&mInstance.mLineDestinations[0]);
        const uint32_t none = uint32_t(-1);
        // The block word by word. Word 1 is compared with itself because its content is not
        // defined. Word 4 is the stride of the generated vertices and word 5 matches the 8-byte
        // stride of the texture coordinate buffer. The final seven are the instance's line
        // destinations, compared bit for bit.
        const uint32_t expected[20] = {withSkinning ? 77u : 100u,
                                       w[1],  // not written
                                       2,
                                       withSkinning ? 16u : 12u,
                                       records[0].mpLineVertexStates[0]->mpVertexBuffers[0]->mStride,
                                       8,
                                       0,
                                       16,
                                       none,
                                       none,
                                       0,
                                       none,
                                       none,
                                       dst[0],
                                       dst[1],
                                       dst[2],
                                       dst[3],
                                       dst[4],
                                       dst[5],
                                       dst[6]};
        for (int i = 0; i < 20; ++i)
            EXPECT_EQ(w[i], expected[i]) << "word " << i << (withSkinning ? " skinned" : "");
        EXPECT_EQ(w[4], 24u) << "4 half floats and 4 floats";
        EXPECT_EQ(BoundResource(list, 31), withSkinning ? skinned.get() : mpState->mpVertexBuffers[0].get());
    }
}

// Two batches dispatched in one view: the clear first, each generation after
// it in line order with its vertex capacity; their draws read the argument
// buffer at line index x 20 bytes.
TEST_F(MeshLines, GenerationDispatchesFollowTheClearAndDrawsReadTheirArguments) {
    GiveBatchesLinePrograms();
    std::vector<MeshViewRecord> records = {
        Record(0, {eScenePass_SceneCompute, eScenePass_ForceLinearDepth, eScenePass_Main_Lines}, 1.0f)};
    RenderLines(nullptr, records);
    MeshViewRecord& rec = records[0];
    // Bits 0 to 21 set, so the request includes Main_Lines at bit 18 and cannot be the reason for
    // a refusal.
    constexpr uint32_t kRequest = 0x3FFFFF;
    const K7EffectParameterList drawParameters;
    int32_t lineIndex[2];
    for (int32_t b = 0; b < 2; ++b) {
        const K7MaterialInstance& material = *mpMesh->GetMaterial(mInstance.mMaterialMap[size_t(b)]);
        // The dispatch copies the record's line count into its parameters and then sets it to
        // zero, so it has to be filled in again for the second batch.
        rec.mLineCount = 5;
        lineIndex[b] = mpMesh->DispatchLineGeneration(
            &mContext, rec, kRequest, mInstance, b, mLOD.mBatches[0][b], mLODInstance.mBatches[0][size_t(b)],
            material, drawParameters, 0x200);
        // The returned line index comes from the record's counter, which begins at 0 for a new
        // record. It selects the batch's arguments in the shared buffer, so the draw must be given
        // this same value.
        EXPECT_EQ(lineIndex[b], b);
        EXPECT_EQ(rec.mLineCount, 0);
    }
    const auto dispatches = Dispatches(rec.mpView->GetPass(eScenePass_SceneCompute));
    ASSERT_EQ(dispatches.size(), 3u);
    std::vector<int32_t> orders;
    for (const GFXDispatch* d : dispatches)
        orders.push_back(OrderOf(d->mSortKey));
    std::sort(orders.begin(), orders.end());
    EXPECT_EQ(orders, (std::vector<int32_t>{0, 1, 2}));
    for (const GFXDispatch* d : dispatches) {
        // A generation's order is its line index plus one, which leaves order 0 to the clear. The
        // clear has no block 24, so it is passed over here. Were a generation to share its order,
        // the arguments could be reset after they had been written.
        const int32_t order = OrderOf(d->mSortKey);
        if (order == 0) continue;
        const int32_t b = order - 1;
        EXPECT_EQ(d->mThreads[0], mLOD.mBatches[0][b].mNumPrimitives);
        const uint32_t* words = BlockWords(GroupWith(d->mParameters, 24), 24);
        ASSERT_NE(words, nullptr);
        EXPECT_EQ(words[0], uint32_t(b)) << "line index";
        EXPECT_EQ(words[1], 5u) << "the record's line count";
        EXPECT_EQ(words[2], b == 0 ? 120u : 144u) << "vertices per primitive x primitives";
        EXPECT_EQ(BoundResource(d->mParameters, 33), rec.mpLineVertexStates[b]->mpVertexBuffers[0].get());
    }

    GFXDrawCall draw;
    draw.mRenderState = K7RenderStateBlock::sDefault;
    // Culling and depth write start switched on, so that finding them off afterwards proves that
    // AddLineDraw changed them.
    K7RenderStateBlock::SetField(draw.mRenderState, 4, 1);
    K7RenderStateBlock::SetField(draw.mRenderState, 2, 1);
    for (int32_t b = 0; b < 2; ++b) {
        const K7MaterialInstance& material = *mpMesh->GetMaterial(mInstance.mMaterialMap[size_t(b)]);
        for (const int32_t pass : {int32_t(eScenePass_ForceLinearDepth), int32_t(eScenePass_Main_Lines)}) {
            // The same template draw serves all four calls. Batch 1's linear-depth draw comes
            // after batch 0's Main_Lines draw and still expects depth write on, so the call has to
            // change its own copy and not the template.
            GFXDrawCall* d = mpMesh->AddLineDraw(&mContext, rec, pass, lineIndex[b], b, draw,
                                                 mLODInstance.mBatches[0][size_t(b)], material, 0, 0x1234);
            ASSERT_NE(d, nullptr);
            EXPECT_EQ(d->mpIndirectArgs, rec.mpLineArguments);
            EXPECT_EQ(d->mIndirectOffset, uint32_t(lineIndex[b]) * 20u);
            EXPECT_EQ(d->mPrimitiveType, 5u);
            EXPECT_EQ(d->mpVertexState, rec.mpLineVertexStates[b]);
            EXPECT_EQ(d->mSortKey, 0x1234u);
            EXPECT_EQ(K7RenderStateBlock::GetField(d->mRenderState, 4), 0u) << "no culling";
            if (pass == eScenePass_ForceLinearDepth) {
                EXPECT_EQ(K7RenderStateBlock::GetField(d->mRenderState, 3), 3u);
                EXPECT_EQ(K7RenderStateBlock::GetField(d->mRenderState, 1), 1u);
                EXPECT_EQ(K7RenderStateBlock::GetField(d->mRenderState, 2), 1u) << "kept";
            } else {
                EXPECT_EQ(K7RenderStateBlock::GetField(d->mRenderState, 2), 0u) << "no depth write";
            }
        }
    }
    EXPECT_EQ(rec.mpView->GetPass(eScenePass_ForceLinearDepth)->mDrawCount, 2u);
    EXPECT_EQ(rec.mpView->GetPass(eScenePass_Main_Lines)->mDrawCount, 2u);
    EXPECT_EQ(mpMesh->AddLineDraw(&mContext, rec, eScenePass_Main_Opaque, 0, 0, draw,
                                  mLODInstance.mBatches[0][0], *mpMesh->GetMaterial(0), 0, 0),
              nullptr)
        << "lines draw only into ForceLinearDepth and Main_Lines";
}

// Each row starts from a set-up that would dispatch and takes away one thing. A refusal returns
// -1, which callers must not use as a line index.
TEST_F(MeshLines, NoGenerationDispatchWithoutWhatItNeeds) {
    GiveBatchesLinePrograms();
    const struct {
        const char* what;
        std::function<void(MeshViewRecord&, uint32_t&, K7MaterialInstance&)> change;
    } rows[] = {
        {"no argument buffer",
         [](MeshViewRecord& r, uint32_t&, K7MaterialInstance&) { r.mpLineArguments = nullptr; }},
        {"view without Main_Lines",
         [](MeshViewRecord& r, uint32_t&, K7MaterialInstance&) { r.mPassMask &= ~(1u << 18); }},
        {"request without Main_Lines",
         [](MeshViewRecord&, uint32_t& request, K7MaterialInstance&) { request = 0x1; }},
        {"material without line switches",
         [](MeshViewRecord&, uint32_t&, K7MaterialInstance& m) { m.mFlags = 0; }},
        {"batch past the record's arrays",
         [](MeshViewRecord& r, uint32_t&, K7MaterialInstance&) { r.mLineArrayCount = 0; }},
        {"batch without its generated-vertex state",
         [](MeshViewRecord& r, uint32_t&, K7MaterialInstance&) { r.mpLineVertexStates[0] = nullptr; }},
    };
    for (const auto& row : rows) {
        // A new view and a new line step for each row, because the change may damage the record.
        std::vector<MeshViewRecord> records = {
            Record(0, {eScenePass_SceneCompute, eScenePass_Main_Lines}, 1.0f)};
        RenderLines(nullptr, records);
        uint32_t request = 0x3FFFFF;
        // A local material, so that the row which clears the flags does not affect the fixture's
        // materials or the rows after it.
        K7MaterialInstance material;
        material.mFlags = kSmooth;
        material.mMaterialPasses = kLinesPass;
        row.change(records[0], request, material);
        EXPECT_EQ(
            mpMesh->DispatchLineGeneration(&mContext, records[0], request, mInstance, 0, mLOD.mBatches[0][0],
                                           mLODInstance.mBatches[0][0], material, K7EffectParameterList(), 0),
            -1)
            << row.what;
        // A refused batch must not use up a line index, or the next batch would take arguments
        // further along than its place among the generated ones.
        EXPECT_EQ(records[0].mLineBatchCounter, 0) << row.what;
    }
    // No lines this frame, or no generation program.
    std::vector<MeshViewRecord> records = {Record(0, {eScenePass_SceneCompute, eScenePass_Main_Lines}, 1.0f)};
    RenderLines(nullptr, records);
    const K7MaterialInstance& material = *mpMesh->GetMaterial(1);
    mInstance.mbLinesGenerated = false;
    EXPECT_EQ(
        mpMesh->DispatchLineGeneration(&mContext, records[0], 0x3FFFFF, mInstance, 0, mLOD.mBatches[0][0],
                                       mLODInstance.mBatches[0][0], material, K7EffectParameterList(), 0),
        -1);
    // Switched on again so that the missing program in slot 9 is the one reason left for the
    // second refusal. The programs in slots 10 and 11 are still there and do not make up for it.
    mInstance.mbLinesGenerated = true;
    mLODInstance.mBatches[0][0].mPrograms[9] = nullptr;
    EXPECT_EQ(
        mpMesh->DispatchLineGeneration(&mContext, records[0], 0x3FFFFF, mInstance, 0, mLOD.mBatches[0][0],
                                       mLODInstance.mBatches[0][0], material, K7EffectParameterList(), 0),
        -1);
}

// A batch's draw in a view with the lines pass: the generation is dispatched
// after the clear in the view's compute pass, and the generated lines are
// drawn indirectly into "Main_Lines".
TEST_F(MeshLines, TheBatchDrawDispatchesItsLinesAfterTheClearAndDrawsThem) {
    GiveBatchesLinePrograms();
    // ORed in, so that the crease and smooth switches from SetUp remain; they decide the 12 and 36
    // vertices a primitive.
    for (K7MaterialInstance& m : mpMesh->mMaterialInstances)
        m.mFlags |= eMaterialInstance_SetUp | eMaterialInstance_Visible | eMaterialInstance_NoSuppressedSlot;
    for (int32_t b = 0; b < 2; ++b)
        mLOD.mBatches[0][b].mNumIndices = 3;
    std::vector<MeshViewRecord> records = {
        Record(0, {eScenePass_SceneCompute, eScenePass_Main_Lines}, 1.0f)};
    RenderLines(nullptr, records);
    ASSERT_TRUE(mInstance.mbLinesGenerated);

    // The context holds plain pointers to locals and fixture members, including the storage of
    // records, so these have to stay in place until the last DrawTriangleSet call.
    ObjectDrawRecord object;
    LODDrawContext c;
    c.mpParams = &mContext;
    c.mpFrame = mpFrame.get();
    c.mpHeap = mpViews->GetHeap();
    c.mpRecord = &object;
    c.mpInstance = &mInstance;
    c.mpLOD = &mLODInstance;
    c.mpSourceLOD = &mLOD;
    c.mpVertexState = mpState.get();
    c.mpViews = records.data();
    c.mViewCount = 1;
    c.mbComputeCapable = GFXPlatform::HasCapability(7);
    // The request holds passes 0 to 21 except 15, so Main_Lines is still asked for. The line
    // dispatch and the indirect draw are not called directly here; they have to follow from the
    // batch's ordinary draw.
    for (int32_t b = 0; b < 2; ++b)
        EXPECT_TRUE(mpMesh->DrawTriangleSet(c, 0, 0x3FFFFF & ~(1u << 15), b));

    const auto dispatches = Dispatches(records[0].mpView->GetPass(eScenePass_SceneCompute));
    ASSERT_EQ(dispatches.size(), 3u) << "the clear and one generation per batch";
    std::vector<int32_t> orders;
    for (const GFXDispatch* d : dispatches)
        orders.push_back(OrderOf(d->mSortKey));
    std::sort(orders.begin(), orders.end());
    EXPECT_EQ(orders, (std::vector<int32_t>{0, 1, 2})) << "the clear first, then the batches by line index";
    // Both batches took a line index, 0 and 1, so the counter stands at the number of argument
    // sets in use.
    EXPECT_EQ(records[0].mLineBatchCounter, 2);
    ASSERT_TRUE(c.mbComputeCapable);
    EXPECT_EQ(records[0].mpView->GetPass(eScenePass_Main_Lines)->mDrawCount, 2u) << "one indirect draw per batch";
}
