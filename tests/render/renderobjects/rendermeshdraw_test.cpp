// The mesh draw submission: which instances, levels and batches draw, in
// which views and passes, with which program slot, render state and sort
// key; the batch effect features; the program selection from the material's
// passes; the level's shared constant block.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "animation/posetest.h"
#include "gameengine/animation/skeleton/skeletoninstance.h"
#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/render/gfx/bonematrixtexture.h"
#include "gameengine/render/gfx/effects/k7effectcache.h"
#include "gameengine/render/gfx/effects/k7effectfeatures.h"
#include "gameengine/render/gfx/effects/k7effecttypes.h"
#include "gameengine/render/materials/k7materialdata.h"
#include "gameengine/render/gfx/effects/sharedparameterblocks.h"
#include "gameengine/render/gfx/rendertexture.h"
#include "render/rendermeshdrawtest.h"
#include "render/rendertest.h"

namespace rendermeshdraw_test {

using namespace rendermeshdrawtest;
using MeshObj = RenderObject_Mesh;

uint64_t Passes(std::initializer_list<int32_t> ids) {
    uint64_t mask = 0;
    // The 1 is widened to 64 bits before the shift, so ids up to 63 are possible; a plain int
    // would overflow from 31 on. Passes 1 and 6, for example, give 0x42.
    for (int32_t id : ids) mask |= uint64_t(1) << id;
    return mask;
}

// A camera view of the G-buffer, main, after and linear-depth, glow passes.
const uint64_t kMainPasses = Passes({1, 6, 7, 9, 10, 11, 12, 13, 16, 17});

// The fixture supplies two ways into the draw code. Most tests go through Draw, which handles a
// whole object; the ones that must choose the quality, antialias type or compute support for a
// single level build a LODDrawContext and call the level or batch method themselves.
class MeshDraw : public MeshDrawTest {
protected:
    // The sort class is passed in because a recorded draw's key is checked against it. The default
    // layer and depth are the ones the fixture's view draws with, so the strings match the table
    // without naming them.
    std::vector<std::string> Described(int32_t sortClass, int32_t layer = 0, float depth = 5.0f) const {
        std::vector<std::string> out;
        for (const RecordedDraw& r : mPasses.mDraws) out.push_back(Describe(r, sortClass, layer, depth));
        return out;
    }
    // A draw context for the instance's first level in the given views.
    MeshObj::LODDrawContext LevelContext(MeshObj::MeshInstance& instance, const D3DMesh* data,
                                         MeshObj::ObjectDrawRecord& record,
                                         std::vector<MeshObj::MeshViewRecord>& views) {
        // The context holds plain pointers and owns nothing. The instance, the mesh data, the
        // record and the views all have to outlive it.
        MeshObj::LODDrawContext context;
        context.mpParams = &mContext;
        context.mpFrame = mFrame.get();
        context.mpHeap = &mHeap;
        context.mpRecord = &record;
        context.mpInstance = &instance;
        context.mpLOD = &instance.mLODs[0];
        // The instance's level and the mesh's own level must have the same index, as must the
        // vertex state, since the draw walks their batches side by side.
        context.mpSourceLOD = &data->mMeshData.mLODs[0];
        context.mpMesh = &data->mMeshData;
        context.mpVertexState = data->mMeshData.GetLODVertexState(0);
        // This points into the caller's vector, so adding views after the context is made could
        // leave it dangling.
        context.mpViews = views.data();
        context.mViewCount = int32_t(views.size());
        return context;
    }
    // A built mesh object of one 16 x 16 material whose compiled passes are `passes`.
    MeshObj* MeshWithPasses(const char* name, const std::string& passes) {
        rendermeshtest::MeshRecipe recipe;
        recipe.mName = std::string(name) + ".d3dmesh";
        // The pass list goes into the material's text and is compiled with it. That is what lets
        // the selection tests work from real pass entries, where SetPrograms would put programs
        // into the slots directly.
        recipe.mMaterials = {Material((std::string(name) + ".prop").c_str(), 16, 16, 4, "{}", passes)};
        // Two empty texture entries, so that a batch may name texture index 0 or 1 without running
        // past the mesh's list.
        recipe.mTextures = {{}, {}};
        Handle<D3DMesh> handle = Mesh(recipe);
        Agent* agent = MakeAgent(name);
        Set(agent, Symbol("D3D Mesh"), handle);
        MeshObj* mesh = Attach(agent);
        // A failed attach and a failed build both come back as null, so callers check the pointer
        // once before they use the mesh.
        return mesh && mesh->BuildRenderData(nullptr) ? mesh : nullptr;
    }
};

// One row of the draw table: the program slots the batch has, a change made to the object or its
// material, and the exact draws that must follow. An expected string starts with the pass and the
// slot, so "10:1" is slot 1 drawn in pass 10.
struct GoldenCase {
    const char* mWhat;
    std::function<void(MeshObj*, K7MaterialInstance&)> mSetUp;
    std::vector<int32_t> mSlots;
    int32_t mSortClass;
    std::vector<std::string> mDraws;
};

// The view draws at depth 5 with layer 0; the default object writes and
// tests depth (less-or-equal), culls back faces and writes no render mask.
const GoldenCase kGoldenCases[] = {
    {"opaque: G-buffer, then the main draw on the depth it laid",
     [](MeshObj*, K7MaterialInstance&) {},
     {0, 1, 2},
     0,
     {"1:2 z113 c1 w15 s7/2/0/0/127 gbuffer", "6:0 z102 c1 w15 opaque-far"}},
    {"alpha: one layered draw in Main_Alpha",
     [](MeshObj*, K7MaterialInstance& m) { m.mBlendMode = BlendMode::eAlpha; },
     {0, 1, 2},
     3,
     {"10:0 z103 c1 w7 layered2"}},
    {"alpha with its depth pre-pass: PreZ first, in the same pass",
     [](MeshObj* mesh, K7MaterialInstance& m) {
         // Blending alone gives one draw. With the pre-pass flag as well, slot 1 draws first and
         // writes depth (z113), and the blended draw follows in the same pass without writing it
         // (z103). Layers 0 and 2 in the sort key keep the two in that order.
         m.mBlendMode = BlendMode::eAlpha;
         mesh->mbZ3DAlpha = true;
     },
     {0, 1, 2},
     3,
     {"10:1 z113 c1 w7 layered0", "10:0 z103 c1 w7 layered2"}},
    {"antialiased alpha draws before the resolve",
     [](MeshObj* mesh, K7MaterialInstance& m) {
         // The flag changes the pass and nothing else: the same layered draw moves from pass 10 to
         // pass 7.
         m.mBlendMode = BlendMode::eAlpha;
         mesh->mbAntialiasedAlpha = true;
     },
     {0},
     3,
     {"7:0 z103 c1 w7 layered2"}},
    {"outlined: the outline after the main draw, culling nothing",
     [](MeshObj*, K7MaterialInstance&) {},
     {0, 1, 2, 7},
     0,
     {"1:2 z113 c1 w15 s7/2/0/0/127 gbuffer", "6:0 z102 c1 w15 opaque-far", "6:7 z113 c1 w15 outline"}},
    {"glowing: a glow draw by depth",
     [](MeshObj*, K7MaterialInstance&) {},
     {0, 2, 5},
     0,
     {"1:2 z113 c1 w15 s7/2/0/0/127 gbuffer", "6:0 z102 c1 w15 opaque-far", "17:5 z103 c1 w15 depth"}},
    {"a glowing blended glass: its glow draw tests the depth and writes none",
     [](MeshObj*, K7MaterialInstance& m) { m.mBlendMode = BlendMode::eAlpha; },
     {0, 5},
     3,
     {"10:0 z103 c1 w7 layered2", "17:5 z103 c1 w7 depth"}},
    {"forced linear depth of an alpha batch",
     [](MeshObj* mesh, K7MaterialInstance& m) {
         // Forcing linear depth adds the slot 8 draw in pass 16 beside the blended one. It tests
         // depth but leaves it unwritten, like the blended draw itself.
         m.mBlendMode = BlendMode::eAlpha;
         mesh->mbForceLinearDepth = true;
     },
     {0, 8},
     3,
     {"10:0 z103 c1 w7 layered2", "16:8 z103 c1 w7 depth"}},
    {"after antialiasing: no G-buffer, the main draw writes depth",
     [](MeshObj* mesh, K7MaterialInstance&) { mesh->mbAfterAntialiasing = true; },
     {0, 1, 2},
     0,
     {"12:0 z113 c1 w15 opaque"}},
    {"after post effects",
     [](MeshObj* mesh, K7MaterialInstance&) { mesh->mbAfterPostEffects = true; },
     {0, 1, 2},
     0,
     {"11:0 z113 c1 w15 opaque"}},
    {"without screen-space lines: Main_AfterSSLines and no G-buffer",
     [](MeshObj* mesh, K7MaterialInstance&) { mesh->mSSLineEnable = false; },
     {0, 1, 2},
     0,
     {"13:0 z113 c1 w15 opaque"}},
    {"render mask set: the G-buffer marks the stencil",
     [](MeshObj* mesh, K7MaterialInstance&) { mesh->mRenderMaskWrite.mVal = 2; },
     {0, 1, 2},
     0,
     {"1:2 z113 c1 w15 s7/2/128/0/255 gbuffer-masked", "6:0 z102 c1 w15 opaque-far"}},
    {"render mask set off the depth path: a stencil PreZ into the G-buffer pass",
     [](MeshObj* mesh, K7MaterialInstance&) {
         // Without screen-space lines there is no G-buffer draw that could write the mask. The
         // slot 1 program is drawn into pass 1 in its place, just to mark the stencil; it writes
         // no depth, so the main draw in pass 13 has to write its own.
         mesh->mRenderMaskWrite.mVal = 2;
         mesh->mSSLineEnable = false;
     },
     {0, 1, 2},
     0,
     {"1:1 z103 c1 w15 s7/2/128/0/128 depth", "13:0 z113 c1 w15 opaque"}},
    {"render mask cleared off the depth path",
     [](MeshObj* mesh, K7MaterialInstance&) {
         // The value 3 clears where 2 sets. The draws are the same as in the case before, except
         // that the stencil reference is 0 instead of 128; the write mask of 128 limits the change
         // to that one bit.
         mesh->mRenderMaskWrite.mVal = 3;
         mesh->mSSLineEnable = false;
     },
     {0, 1, 2},
     0,
     {"1:1 z103 c1 w15 s7/2/0/0/128 depth", "13:0 z113 c1 w15 opaque"}},
    {"render mask tested for set: every draw tests bit 128",
     [](MeshObj* mesh, K7MaterialInstance&) { mesh->mRenderMaskTest.mVal = 2; },
     {0, 1, 2},
     0,
     {"1:2 z113 c1 w15 s2/2/128/128/127 gbuffer", "6:0 z102 c1 w15 s2/0/128/128/0 opaque-far"}},
    {"a material with no G-buffer program (Main and PreZ only): its main draw lays its own depth",
     [](MeshObj*, K7MaterialInstance&) {},
     {0, 1},
     0,
     {"6:0 z113 c1 w15 opaque"}},
    {"alpha with its depth pre-pass but no PreZ program: the main draw alone",
     [](MeshObj* mesh, K7MaterialInstance& m) {
         // The object asks for the pre-pass exactly as in the earlier case, but slot 1 has no
         // program. The missing draw is skipped and the blended draw keeps its state and its
         // layer.
         m.mBlendMode = BlendMode::eAlpha;
         mesh->mbZ3DAlpha = true;
     },
     {0},
     3,
     {"10:0 z103 c1 w7 layered2"}},
    {"no program at all: nothing", [](MeshObj*, K7MaterialInstance&) {}, {}, 0, {}},
    {"render mask tested for clear",
     [](MeshObj* mesh, K7MaterialInstance&) { mesh->mRenderMaskTest.mVal = 3; },
     {0, 1, 2},
     0,
     {"1:2 z113 c1 w15 s2/2/0/128/127 gbuffer", "6:0 z102 c1 w15 s2/0/0/128/0 opaque-far"}},
};

}  // namespace rendermeshdraw_test

using namespace rendermeshdraw_test;

// Each row is compared as a whole list, so an extra draw, a missing one or a different order fails
// as well as a wrong state.
TEST_F(MeshDraw, TheDrawsOfEachBatchKindFollowTheTableInItsOrder) {
    for (const GoldenCase& c : kGoldenCases) {
        SCOPED_TRACE(c.mWhat);
        // The recorder belongs to the fixture and keeps its draws between rows, so it is emptied
        // before each one.
        mPasses.mDraws.clear();
        MeshObj* mesh = Drawn();
        ASSERT_NE(mesh, nullptr);
        // The programs go in before the row's change, so that the change works on a complete
        // object and has the last word.
        SetPrograms(mesh, c.mSlots);
        c.mSetUp(mesh, mesh->mMaterialInstances[0]);
        Draw(mesh, {Record(View(0, kMainPasses))});
        EXPECT_EQ(Described(c.mSortClass), c.mDraws);
    }
}

// Any one of these conditions is enough to stop the batch. Each case spoils one thing on an
// otherwise drawable object, covering the instance, the material's flags, the index map and the
// level's primitive count.
TEST_F(MeshDraw, AHiddenInstanceOrAMaterialNotSetUpRecordsNothing) {
    const struct {
        const char* what;
        std::function<void(MeshObj*)> change;
    } cases[] = {
        {"hidden through its visibility key", [](MeshObj* m) { m->mMeshInstanceList[0]->mbVisible = false; }},
        {"material not set up", [](MeshObj* m) { m->mMaterialInstances[0].mFlags &= ~uint32_t(eMaterialInstance_SetUp); }},
        {"material hidden", [](MeshObj* m) { m->mMaterialInstances[0].mFlags &= ~uint32_t(eMaterialInstance_Visible); }},
        {"a texture slot suppressed",
         [](MeshObj* m) { m->mMaterialInstances[0].mFlags &= ~uint32_t(eMaterialInstance_NoSuppressedSlot); }},
        {"material index past the map",
         [](MeshObj* m) { m->mMeshInstanceList[0]->mMaterialMap.clear(); }},
        {"no primitives in the level",
         [](MeshObj* m) {
             // The count sits in the mesh asset itself, not in the instance, so the const of the
             // handle's object is cast away to change it.
             const_cast<D3DMesh*>(static_cast<const D3DMesh*>(m->mMeshInstanceList[0]->mhD3DMesh.GetObject()))
                 ->mMeshData.mLODs[0]
                 .mNumPrimitives = 0;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        mPasses.mDraws.clear();
        MeshObj* mesh = Drawn();
        SetPrograms(mesh, {0, 1, 2});
        Draw(mesh, {Record(View(0, kMainPasses))});
        // A control draw on the same object before the change: the G-buffer and the main draw.
        // Without it an empty list afterwards could come from a setup that draws nothing anyway.
        ASSERT_EQ(mPasses.mDraws.size(), 2u);
        mPasses.mDraws.clear();
        c.change(mesh);
        Draw(mesh, {Record(View(0, kMainPasses))});
        EXPECT_TRUE(mPasses.mDraws.empty());
    }
}

TEST_F(MeshDraw, ALevelOtherThanTheFirstBelowOnePixelIsNotDrawn) {
    // The size check is tested with feature 19 switched on.
    RenderConfig::SetFeatureEnabled(19, true);
    for (float pixelSize : {0.5f, 2.0f}) {
        mPasses.mDraws.clear();
        MeshObj* mesh = Drawn(1, 2);
        SetPrograms(mesh, {0});
        // Without screen-space lines the batch has no G-buffer draw, so a drawn level gives
        // exactly one draw and the count is easy to read. Several tests below do this for the same
        // reason.
        mesh->mSSLineEnable = false;
        auto* data = const_cast<D3DMesh*>(static_cast<const D3DMesh*>(mesh->mMeshInstanceList[0]->mhD3DMesh.GetObject()));
        data->mMeshData.mLODs[1].mPixelSize = pixelSize;
        // Metric 0 picks the last level.
        Draw(mesh, {Record(View(0, kMainPasses))}, 0.0f);
        // Makes sure that the second level was the one selected. The first level is exempt from
        // the size check, so the expected count would mean nothing if it had been chosen.
        ASSERT_EQ(mesh->SelectLOD(0.0f, data->mMeshData), 1);
        // At 0.5 pixels the level is below one pixel and draws nothing; at 2 it draws once.
        EXPECT_EQ(mPasses.mDraws.size(), pixelSize < 1.0f ? 0u : 1u) << pixelSize;
    }
}

// Of the five combinations just one is dropped: unskinned, culling on and outside the plane. A
// skinned mesh is kept even when its sphere is outside, because a pose can carry the vertices away
// from the sphere stored with the batch.
TEST_F(MeshDraw, OnlyUnskinnedMeshesWithCullingOnAreCulledPerBatch) {
    const struct {
        bool skinned, culling, outside;
        bool drawn;
    } cases[] = {
        {false, true, true, false}, {false, true, false, true}, {false, false, true, true},
        {true, true, true, true},   {true, false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.skinned) + std::to_string(c.culling) + std::to_string(c.outside));
        mPasses.mDraws.clear();
        MeshObj* mesh = Drawn();
        SetPrograms(mesh, {0});
        mesh->mSSLineEnable = false;
        mesh->mMeshInstanceList[0]->mbDeformable = c.skinned;
        mesh->mbCulling = c.culling;
        MeshObj::MeshViewRecord r = Record(View(0, kMainPasses));
        // x > 3 is outside; the unit sphere at the origin lies beyond it or straddles x > -0.5.
        r.mClipPlanes[0] = Vector4(-1.0f, 0.0f, 0.0f, c.outside ? -3.0f : -0.5f);
        // With the sphere centred on the origin the plane's normal contributes nothing, so the
        // distance is its w alone. At 3 units that is more than the radius of 1 and the batch is
        // outside; at 0.5 the sphere still reaches across the plane and the batch is kept.
        r.mClipPlaneCount = 1;
        Draw(mesh, {r});
        EXPECT_EQ(!mPasses.mDraws.empty(), c.drawn);
    }
}

// Two filters act on each view independently. A view whose light group mask lacks the object's
// group is dropped, and so is one without a pass that the batch draws in. The surviving views keep
// the order in which they were given.
TEST_F(MeshDraw, AViewIsDroppedByItsPassesAndLightGroups) {
    MeshObj* mesh = Drawn();
    SetPrograms(mesh, {0});
    mesh->mSSLineEnable = false;
    mesh->mLightEnvGroup.mVal = 2;
    MeshObj::MeshViewRecord otherGroup = Record(View(0, kMainPasses));
    // The object is in group 2. This mask has bit 3 alone and refuses it, while the next view's
    // bit 2 accepts it.
    otherGroup.mLightGroupMask = 1u << 3;
    MeshObj::MeshViewRecord sameGroup = Record(View(0, kMainPasses));
    sameGroup.mLightGroupMask = 1u << 2;
    // The mask is left as Record makes it, and such a view accepts the object whatever its group.
    MeshObj::MeshViewRecord anyGroup = Record(View(0, kMainPasses));
    MeshObj::MeshViewRecord noPasses = Record(View(0, Passes({2})));
    Draw(mesh, {otherGroup, sameGroup, anyGroup, noPasses});
    ASSERT_EQ(mPasses.mDraws.size(), 2u);
    EXPECT_EQ(mPasses.mDraws[0].mpView, sameGroup.mpView);
    EXPECT_EQ(mPasses.mDraws[1].mpView, anyGroup.mpView);
}

// What counts is whether the scale flips the winding, which is the sign of the product of its
// three factors. One negative axis gives -1 and cull mode 2; two negative axes cancel out and give
// mode 1 again.
TEST_F(MeshDraw, AMirroredObjectCullsFrontFacesAndADoubleSidedOneNothing) {
    const struct {
        Vector3 scale;
        bool doubleSided;
        uint32_t cull;
    } cases[] = {
        {Vector3(1, 1, 1), false, 1},
        {Vector3(-1, 1, 1), false, 2},
        {Vector3(-1, -1, 1), false, 1},
        {Vector3(-1, 1, 1), true, 0},
    };
    for (const auto& c : cases) {
        mPasses.mDraws.clear();
        MeshObj* mesh = Drawn();
        SetPrograms(mesh, {0});
        mesh->mSSLineEnable = false;
        mesh->mCombinedScale = c.scale;
        // Being double-sided overrides the mirroring: the scale in this row would ask for mode 2,
        // and the result is 0.
        if (c.doubleSided) mesh->mMaterialInstances[0].mFlags |= eMaterialInstance_DoubleSided;
        Draw(mesh, {Record(View(0, kMainPasses))});
        ASSERT_EQ(mPasses.mDraws.size(), 1u);
        EXPECT_EQ(K7RenderStateBlock::GetField(mPasses.mDraws[0].mDraw.mRenderState, eRenderState_CullMode), c.cull);
    }
}

// The two batch sets are drawn by different rules. Set 0 supplies the main draw and set 1 the
// shadow draw, so a view that has both passes must not show a shadow draw from set 0 or a main
// draw from set 1.
TEST_F(MeshDraw, BatchSetOneGoesOnlyIntoTheShadowPass) {
    MeshObj* mesh = Drawn(1, 1, 1);
    SetPrograms(mesh, {0, 6});
    mesh->mSSLineEnable = false;
    mesh->mMaterialInstances[0].mFlags |= eMaterialInstance_ShadowCast;
    // The first view has the main passes and the shadow pass, the second just the shadow pass.
    // That makes three draws: slot 0 in pass 13 and slot 6 in pass 15 for the first view, and slot
    // 6 in pass 15 for the second.
    Draw(mesh, {Record(View(0, kMainPasses | Passes({15}))), Record(View(2, Passes({15})))});
    std::vector<std::string> got;
    for (const RecordedDraw& r : mPasses.mDraws)
        got.push_back(std::to_string(r.mpView->mParams.mKind) + ":" + std::to_string(r.mPass) + ":" +
                      std::to_string(r.mSlot));
    // Batch set 0: the main draw only; batch set 1: the shadow draw in both views.
    EXPECT_EQ(got, (std::vector<std::string>{"0:13:0", "0:15:6", "2:15:6"}));
    // A material that casts no shadow draws no shadow.
    mPasses.mDraws.clear();
    // The slot 6 program is still there, so the missing flag is what stops the draw.
    mesh->mMaterialInstances[0].mFlags &= ~uint32_t(eMaterialInstance_ShadowCast);
    Draw(mesh, {Record(View(2, Passes({15})))});
    EXPECT_TRUE(mPasses.mDraws.empty());
}

// Draws in shadow views of kind 2 and 4 carry the level's start instances
// (id 37): one zeroed 32-bit element per shadow batch; other views none.
TEST_F(MeshDraw, ShadowViewDrawsBindOneStartInstancePerShadowBatch) {
    MeshObj* mesh = Drawn(1, 1, 3);
    SetPrograms(mesh, {0, 6});
    mesh->mSSLineEnable = false;
    mesh->mMaterialInstances[0].mFlags |= eMaterialInstance_ShadowCast;
    // Kinds 2 and 4 must bind the buffer. Kinds 0 and 3 draw the same three shadow batches in the
    // same pass and must not.
    for (int32_t kind : {0, 2, 3, 4}) {
        SCOPED_TRACE(kind);
        mPasses.mDraws.clear();
        Draw(mesh, {Record(View(kind, Passes({15})))});
        ASSERT_EQ(mPasses.mDraws.size(), 3u) << "one shadow draw per shadow batch";
        for (const RecordedDraw& r : mPasses.mDraws) {
            const K7GFXBuffer* bound = nullptr;
            // A draw's parameters are a chain of groups, and id 37 may sit in any link. A link
            // without a group is skipped, and the search stops at the first resource it finds.
            for (const K7EffectParameterList* l = &r.mDraw.mParameters; l && !bound; l = l->mpNext)
                if (l->mpGroup) bound = static_cast<const K7GFXBuffer*>(l->mpGroup->GetBoundResource(37));
            if (kind == 2 || kind == 4) {
                ASSERT_NE(bound, nullptr);
                // The buffer has room for the level's three shadow batches, so three elements are
                // expected on every one of the three draws, not one element each.
                EXPECT_EQ(bound->mCount, 3u);
                EXPECT_EQ(bound->mBufferFormat, int32_t(eGFXPlatformFormat_U32));
            } else {
                EXPECT_EQ(bound, nullptr);
            }
        }
    }
}

// The alpha-tested blend modes give 0x40000. Of the antialias types tried with them, 3, 4 and 8
// add 0x80000 and 0, 1 and 9 do not. A blend mode without an alpha test stays at 0 even with type
// 4.
TEST_F(MeshDraw, AlphaTestFeaturesFollowTheBlendModeAndTheAntialiasType) {
    const struct {
        int32_t blend;
        int32_t antialias;
        uint32_t features;
    } cases[] = {
        {BlendMode::eNormal, 0, 0},
        {BlendMode::eAlphaTest, 0, 0x40000},
        {BlendMode::eAlphaTest, 3, 0xC0000},
        {BlendMode::eAlphaTest, 8, 0xC0000},
        {BlendMode::eAlphaTest, 9, 0x40000},
        {BlendMode::eAlphaAlphaTest, 1, 0x40000},
        {BlendMode::eInverseAlphaTest, 4, 0xC0000},
        {BlendMode::eMultiplyInverseAlphaTest, 0, 0x40000},
        {BlendMode::eAlpha, 4, 0},
        {BlendMode::eAdd, 0, 0},
    };
    MeshObj* mesh = Drawn();
    SetPrograms(mesh, {0});
    auto& instance = *mesh->mMeshInstanceList[0];
    auto* data = static_cast<const D3DMesh*>(instance.mhD3DMesh.GetObject());
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.blend) + " " + std::to_string(c.antialias));
        mesh->mMaterialInstances[0].mBlendMode = c.blend;
        MeshObj::TriangleSetInstance& batch = instance.mLODs[0].mBatches[0][0];
        // The batch caches its features and works them out again while this bit is set. The blend
        // mode is changed behind the object's back here, so without the bit the next draw would
        // keep the features of the row before.
        batch.mDirty |= MeshObj::eDirty_States;
        MeshObj::ObjectDrawRecord record;
        std::vector<MeshObj::MeshViewRecord> views = {Record(View(0, kMainPasses))};
        MeshObj::LODDrawContext context = LevelContext(instance, data, record, views);
        context.mAntialiasType = c.antialias;
        EXPECT_TRUE(mesh->DrawTriangleSet(context, 0, 0x3FFFFF, 0));
        EXPECT_EQ(batch.mEffectFeatures, c.features);
        // The draw clears the bit once the features are current, which is why each row has to set
        // it again.
        EXPECT_EQ(batch.mDirty & MeshObj::eDirty_States, 0u);
    }
}

// A mesh of an indirect-lighting system with the "enlighten" coordinates
// (stream 9) draws with the ENL_TEXTURE feature and its system's texture
// bound as Sampler_sEnlightenMap; without the coordinates, without a
// system, below Mid or when the system has no texture it draws without.
TEST_F(MeshDraw, AMeshOfAnIndirectLightingSystemBindsTheSystemsTexture) {
    class SystemLights final : public rendermeshtest::RecordingLights {
    public:
        // The texture is given for one particular system pointer and null for any other, so a draw
        // that passes on the wrong system fails the test.
        K7Texture* GetIndirectLightingTexture(void* system, RenderFrame*) override {
            return system == &mSystem ? mpTexture : nullptr;
        }
        // Just its address matters: it identifies the system, and its contents are not read.
        int mSystem = 0;
        K7Texture* mpTexture = nullptr;
    } lights;
    K7Texture irradiance;
    lights.mpTexture = &irradiance;
    // The light services are shared by all mesh objects. The local ones are installed here and the
    // fixture's are put back at the end, before the local object goes out of scope.
    RenderObject_Mesh::SetLightServices(&lights);
    MeshObj* mesh = Drawn();
    SetPrograms(mesh, {0});
    auto& instance = *mesh->mMeshInstanceList[0];
    auto* data = static_cast<D3DMesh*>(instance.mhD3DMesh.GetObject());
    const struct {
        const char* what;
        bool coordinates;
        bool system;
        bool texture;
        int32_t quality;
        bool bound;
    } cases[] = {{"coordinates, a system with its texture, Mid", true, true, true, 1, true},
                 {"at High", true, true, true, 0, true},
                 {"no enlighten coordinates", false, true, true, 1, false},
                 {"no system", true, false, true, 1, false},
                 {"the system has no texture", true, true, false, 1, false},
                 {"Low", true, true, true, 2, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        mPasses.mDraws.clear();
        // The streams are emptied in each round, because the mesh is reused and stream 9 would
        // otherwise stay set from an earlier row.
        data->mMeshData.mVertexStreams = BitSetBase<1>{};
        if (c.coordinates) data->mMeshData.mVertexStreams.Set(9);
        lights.mpTexture = c.texture ? &irradiance : nullptr;
        MeshObj::ObjectDrawRecord record;
        std::vector<MeshObj::MeshViewRecord> views = {Record(View(0, kMainPasses))};
        MeshObj::LODDrawContext context = LevelContext(instance, data, record, views);
        // A smaller number is a higher quality here: 0 is High, 1 Mid and 2 Low. The first two
        // allow the texture and the third refuses it although everything else is present.
        context.mQualityLevel = c.quality;
        mesh->RenderMeshLODInstance(context, 0x3FFFFF, c.system ? &lights.mSystem : nullptr);
        ASSERT_FALSE(mPasses.mDraws.empty());
        for (const RecordedDraw& d : mPasses.mDraws) {
            // The feature bit and the binding have to agree in every draw. A program compiled with
            // the feature but without the texture would sample nothing that was set for it.
            EXPECT_EQ((d.mFeatures & 0x200u) != 0, c.bound) << "pass " << d.mPass;
            const void* bound = nullptr;
            for (const K7EffectParameterList* l = &d.mDraw.mParameters; l && !bound; l = l->mpNext)
                if (l->mpGroup && l->mpGroup->FindEntry(149) >= 0) bound = l->mpGroup->GetBoundResource(149);
            EXPECT_EQ(bound, c.bound ? &irradiance : nullptr) << "pass " << d.mPass;
        }
    }
    RenderObject_Mesh::SetLightServices(&mLights);
}

// The level keeps its constants in a shared, counted pool. A block is looked up by its values, so
// equal levels use the same block, and the flag 0x2 decides when a level gives up its block and
// takes one for its present values.
TEST_F(MeshDraw, TheLevelBlockIsRebuiltOnlyWhileItsFlagIsSet) {
    // The pool is created for this test, and the levels must return their blocks before it is
    // destroyed at the end.
    SharedParameterBlockPool* pool = SharedParameterBlockPool::Create();
    MeshObj* mesh = Drawn();
    SetPrograms(mesh, {0});
    auto& lod = mesh->mMeshInstanceList[0]->mLODs[0];
    auto* data = const_cast<D3DMesh*>(static_cast<const D3DMesh*>(mesh->mMeshInstanceList[0]->mhD3DMesh.GetObject()));
    lod.mFlags |= 0x2;
    Draw(mesh, {Record(View(0, kMainPasses))});
    // The level's two fields together name the block. They are copied because the level will
    // overwrite them when it moves to another block.
    const SharedParameterBlockHandle first{lod.mConstantPool, lod.mConstantIndex};
    ASSERT_FALSE(first.IsNone());
    EXPECT_EQ(lod.mFlags & 0x2u, 0u);
    EXPECT_EQ(pool->GetUseCount(SharedParameterBlockPool::eInstance, first), 1);
    // A second mesh whose level holds the same values shares the block.
    MeshObj* twin = Drawn();
    SetPrograms(twin, {0});
    auto& twinLOD = twin->mMeshInstanceList[0]->mLODs[0];
    twinLOD.mFlags |= 0x2;
    Draw(twin, {Record(View(0, kMainPasses))});
    EXPECT_EQ(twinLOD.mConstantPool, first.mPage);
    EXPECT_EQ(twinLOD.mConstantIndex, first.mSlot);
    // One use from each of the two levels. The second draw found the first block by its contents
    // and counted it up instead of filling a new one.
    EXPECT_EQ(pool->GetUseCount(SharedParameterBlockPool::eInstance, first), 2);

    // Changed values wait for the flag.
    data->mMeshData.mPositionScale = Vector3(2, 2, 2);
    // Both the object's and the level's flags are cleared, since a dirty object could pass its
    // bits down to the level and cause the very rebuild that must not happen yet.
    mesh->mRenderDirty = 0;
    lod.mFlags = 0;
    Draw(mesh, {Record(View(0, kMainPasses))});
    // The scale has changed but the flag is clear, so the level goes on using the block with the
    // old values.
    EXPECT_EQ(lod.mConstantIndex, first.mSlot);
    lod.mFlags |= 0x2;
    Draw(mesh, {Record(View(0, kMainPasses))});
    const SharedParameterBlockHandle second{lod.mConstantPool, lod.mConstantIndex};
    EXPECT_FALSE(second.mPage == first.mPage && second.mSlot == first.mSlot);
    // Moving to the new block returned the old one, so its count falls from 2 to 1. The twin still
    // uses it, and it must keep its contents.
    EXPECT_EQ(pool->GetUseCount(SharedParameterBlockPool::eInstance, first), 1);
    // Releasing the instances gives the blocks back.
    MeshObj::ReleaseLODConstants(*mesh->mMeshInstanceList[0]);
    EXPECT_EQ(pool->GetUseCount(SharedParameterBlockPool::eInstance, second), 0);
    MeshObj::ReleaseLODConstants(*twin->mMeshInstanceList[0]);
    SharedParameterBlockPool::Destroy();
}

// The selection fills a batch's program slots from the material's compiled passes. It takes the
// entries whose blend mode fits the material's, leaves out the shadow pass unless the material
// casts shadows, and derives the features from the batch's usage, the mesh flags and the batch's
// textures. The object's pass mask gathers the slots that were filled.
TEST_F(MeshDraw, ProgramSelectionTakesTheMaterialsPassesOfItsBlendClass) {
    // The test starts with a new effect cache and destroys it at the end, so programs requested by
    // other tests have no influence.
    rendertest::FreshEffectCache();
    const std::string passes =
        R"("passes": [{"pass": "Main", "blendMode": "Opaque"}, {"pass": "PreZ", "blendMode": "Opaque"},
                      {"pass": "GBuffer", "blendMode": "AlphaBlend"}, {"pass": "ShadowMap", "blendMode": "Opaque"},
                      {"pass": "Glow", "blendMode": "Opaque", "crc": 7}, {"pass": "DecalGlow", "blendMode": "Opaque"}])";
    MeshObj* mesh = MeshWithPasses("programs", passes);
    ASSERT_NE(mesh, nullptr);
    K7MeshData& data = mesh->mMeshInstanceList[0]->mhD3DMesh.GetObject()->mMeshData;
    K7MaterialInstance& material = mesh->mMaterialInstances[0];
    ASSERT_NE(material.mpCompiledData, nullptr);
    const struct {
        const char* what;
        int32_t blend;
        bool castsShadows;
        uint32_t usage;
        uint32_t meshFlags;
        int32_t texture0, texture1;
        uint32_t passMask;
        uint32_t features;
    } cases[] = {
        {"opaque: Main, PreZ, Glow", 0, false, 0, 0, -1, -1, 0x23, 0},
        {"casting shadows adds ShadowMap", 0, true, 0, 0, -1, -1, 0x63, 0},
        {"alpha takes the blended entries only", BlendMode::eAlpha, true, 0, 0, -1, -1, 0x4, 0},
        {"skinned", 0, false, 0x1, 0, -1, -1, 0x23, 0x2},
        {"skinned with one bone", 0, false, 0x3, 0, -1, -1, 0x23, 0x6},
        {"skinned with CPU skinning data", 0, false, 0x1, 0x10, -1, -1, 0x23, 0xA},
        {"a lightmap texture", 0, false, 0, 0, 0, -1, 0x23, 0x10},
        {"a lightmap and a shadow texture", 0, false, 0, 0, 0, 1, 0x23, 0x30},
        {"a shadow texture alone adds nothing", 0, false, 0, 0, -1, 1, 0x23, 0},
    };
    // Ambient occlusion adds its own bit when the configuration has it on. It is read from there
    // and put into the expected features, so the table holds for either setting.
    const uint32_t hbao = RenderConfig::IsAmbientOcclusionEnabled() ? 0x100u : 0u;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // One mesh serves all rows. The material and the batch are therefore written in full each
        // time, including the shadow flag, which is set or cleared explicitly.
        material.mBlendMode = c.blend;
        material.mFlags = c.castsShadows ? material.mFlags | eMaterialInstance_ShadowCast
                                         : material.mFlags & ~uint32_t(eMaterialInstance_ShadowCast);
        K7MeshBatch& batch = data.mLODs[0].mBatches[0][0];
        batch.mBatchUsage.mFlags = c.usage;
        batch.mTextureIndices.mIndex[0] = c.texture0;
        batch.mTextureIndices.mIndex[1] = c.texture1;
        // The mesh's flags follow the batch: whenever the batch has a usage, the mesh gets its bit
        // 0 as well. In the CPU skinning row that makes 0x10 | 1 = 0x11.
        data.mFlags.mFlags = c.meshFlags | (c.usage ? 1u : 0u);
        // Marked so that the check after the call can show that choosing the programs clears the
        // bit.
        mesh->SetRenderDirty(MeshObj::eDirty_Shadows, 0);
        mesh->SelectPrograms(MapQualityToEffectQuality(mesh->mQualityLevel), false);
        EXPECT_EQ(mesh->mRenderDirty & MeshObj::eDirty_Shadows, 0u);
        // The mask has one bit per slot: 0x23 is slots 0, 1 and 5, and 0x63 adds the shadow slot
        // 6. The DecalGlow entry contributes no bit. For the blended material the one AlphaBlend
        // entry remains, GBuffer in slot 2, giving 0x4; the shadow flag adds nothing there because
        // its entry is opaque.
        EXPECT_EQ(mesh->mPassMask, c.passMask);
        const auto& slots = mesh->mMeshInstanceList[0]->mLODs[0].mBatches[0][0].mPrograms;
        for (int32_t slot = 0; slot < MeshObj::eProgram_Count; ++slot) {
            auto* effect = static_cast<K7EffectCacheEffect*>(slots[slot]);
            // Checked in both directions: a slot in the mask must have a program and a slot
            // outside it must be empty, so no program is left over from the row before.
            ASSERT_EQ(effect != nullptr, ((c.passMask >> slot) & 1u) != 0) << slot;
            if (!effect) continue;
            EXPECT_EQ(effect->mType, MaterialPassTable::Get(slot).mEffectType);
            // The Glow entry is the one with a crc, 7, and its slot must carry that value; the
            // slots whose entries name none have 0.
            EXPECT_EQ(effect->mUserValue, slot == 5 ? 7u : 0u);
            // An effect may not keep all requested features at a given quality. The expected value
            // goes through the same two reductions as the request, first for the quality and then
            // for the effect type, so the table can list the plain bits.
            const K7EffectStaticFeatures want = NormalizeStaticFeatures(
                effect->mType,
                NormalizeStaticFeaturesForQuality(K7EffectStaticFeatures{{c.features | hbao, 0}},
                                                  MapQualityToEffectQuality(mesh->mQualityLevel)),
                effect->mQuality);
            EXPECT_EQ(effect->mStaticFeatures.mWords[0], want.mWords[0]) << slot;
        }
    }
    K7EffectCache::Destroy();
}

// The line-generation pass draws with "CS_LineGeneration", a type no
// platform has: the running one never gets a program for it, at any quality.
TEST_F(MeshDraw, APassWhoseTypeTheRunningPlatformLacksGetsNoProgram) {
    rendertest::FreshEffectCache();
    const std::string passes =
        R"("passes": [{"pass": "Main", "blendMode": "Opaque"},
                      {"pass": "ProceduralLinesCS_Generate", "blendMode": "Opaque"}])";
    MeshObj* mesh = MeshWithPasses("platformpasses", passes);
    ASSERT_NE(mesh, nullptr);
    const K7MaterialInstance& material = mesh->mMaterialInstances[0];
    ASSERT_NE(material.mpCompiledData, nullptr);
    // These two checks secure the premise: pass 9 draws with effect type 180, and that type is not
    // available at effect quality 0. If either table changed, the loop below would be testing
    // something else.
    ASSERT_EQ(MaterialPassTable::Get(9).mEffectType, 180);
    ASSERT_EQ(GetEffectDescription(180).mQualityAvailability & 1u, 0u) << "built for effect quality 0";
    for (int32_t quality = 0; quality < kEffectQualityCount; ++quality) {
        // A fresh array for each quality, so an entry that was not chosen shows its initial type
        // of -1 and not a value from the round before.
        MeshObj::BatchPass chosen[MeshObj::eProgram_Count];
        // Main alone is chosen, bit 0. The material does name the line pass, so its absence comes
        // from the platform check.
        EXPECT_EQ(MeshObj::GetBatchPasses(material, quality, chosen), 0x1u) << quality;
        EXPECT_EQ(chosen[9].mEffectType, -1) << quality;
    }
    K7EffectCache::Destroy();
}

// The environment-light shadow views ask whether a mesh casts into them:
// its key and its shadow-casting batches decide; the programs are chosen
// again only for stale shadow data or another lightmap permission.
TEST_F(MeshDraw, AnEnvironmentShadowCasterHasItsKeyOnAndAShadowCastingBatch) {
    // The answer rests on a cached program choice. It is renewed when the shadow bit is dirty or
    // when the lightmap permission differs from the one used last, while the object's key is
    // consulted on each call. The steps below change one of these at a time.
    rendertest::FreshEffectCache();
    const std::string passes =
        R"("passes": [{"pass": "Main", "blendMode": "Opaque"}, {"pass": "ShadowMap", "blendMode": "Opaque"}])";
    rendermeshtest::MeshRecipe recipe;
    recipe.mName = "caster.d3dmesh";
    recipe.mMaterials = {Material("caster.prop", 16, 16, 4, "{}", passes)};
    recipe.mTextures = {{}, {}};
    Handle<D3DMesh> handle = Mesh(recipe);
    Agent* agent = MakeAgent("Caster");
    Set(agent, Symbol("D3D Mesh"), handle);
    MeshObj* mesh = Attach(agent);
    ASSERT_TRUE(mesh->BuildRenderData(nullptr));
    K7MaterialInstance& material = mesh->mMaterialInstances[0];
    // This changes the material's flag and marks nothing dirty, which is what lets the test tell a
    // cached answer from a new one.
    const auto casts = [&](bool on) {
        material.mFlags = on ? material.mFlags | eMaterialInstance_ShadowCast
                             : material.mFlags & ~uint32_t(eMaterialInstance_ShadowCast);
    };

    casts(true);
    mesh->SetRenderDirty(MeshObj::eDirty_Shadows, 0);
    EXPECT_TRUE(mesh->IsEnvironmentShadowCaster(nullptr, false));
    // The call chose the programs and took the bit off, so the next call with the same permission
    // has no reason to choose again.
    EXPECT_EQ(mesh->mRenderDirty & MeshObj::eDirty_Shadows, 0u);
    // Nothing stale, the same permission: the earlier choice stands.
    casts(false);
    EXPECT_TRUE(mesh->IsEnvironmentShadowCaster(nullptr, false));
    // Another permission chooses again.
    EXPECT_FALSE(mesh->IsEnvironmentShadowCaster(nullptr, true));
    // The permission is remembered with the choice. Asking again with true would now use the
    // cached result.
    EXPECT_TRUE(mesh->mbSelectedLightmapPermission);
    casts(true);
    // The material casts again, but the cached choice says otherwise and the permission is
    // unchanged. Without this mark the next answer would still be false.
    mesh->SetRenderDirty(MeshObj::eDirty_Shadows, 0);
    EXPECT_TRUE(mesh->IsEnvironmentShadowCaster(nullptr, true));
    // The key keeps a casting mesh out.
    Set(agent, kMeshKeyEnvShadowCaster, false);
    EXPECT_FALSE(mesh->IsEnvironmentShadowCaster(nullptr, true));
    Set(agent, kMeshKeyEnvShadowCaster, true);
    // Turning the key back on is enough. The programs chosen earlier are still valid, so the mesh
    // casts again at once.
    EXPECT_TRUE(mesh->IsEnvironmentShadowCaster(nullptr, true));
    K7EffectCache::Destroy();
}

// Under baked lighting a mesh leaves the dynamic shadow casters only when
// its programs take their light from a lightmap: the permission alone, or
// lightmap data without the mesh's lightmap coordinates, keeps it casting
// (the bake holds no shadow of a mesh it does not cover).
TEST_F(MeshDraw, UnderBakedLightingOnlyALightmappedMeshLeavesTheDynamicCasters) {
    rendertest::FreshEffectCache();
    const std::string passes =
        R"("passes": [{"pass": "Main", "blendMode": "Opaque"}, {"pass": "ShadowMap", "blendMode": "Opaque"}])";
    rendermeshtest::MeshRecipe recipe;
    recipe.mName = "baked.d3dmesh";
    recipe.mMaterials = {Material("baked.prop", 16, 16, 4, "{}", passes)};
    recipe.mTextures = {{}, {}};
    Handle<D3DMesh> handle = Mesh(recipe);
    Agent* agent = MakeAgent("Baked");
    Set(agent, Symbol("D3D Mesh"), handle);
    MeshSceneLightmapData data;
    MeshSceneLightmapData::Entry* entry = data.mEntries.AddDefault();
    // The entry has to match the mesh by name, level and light quality before the level counts as
    // lightmapped.
    entry->mMeshName = Symbol("baked.d3dmesh");
    entry->mLODIndex = 0;
    entry->mLightQuality = 1;  // this fixture's level
    MeshObj* mesh = Attach(agent);
    const int32_t quality = MapQualityToEffectQuality(mesh->mQualityLevel);
    ASSERT_TRUE(mesh->BuildRenderData(nullptr));
    mesh->mbCastShadows = true;
    // The second argument is the lightmap permission for the choice of programs.
    // CastsShadowThisFrame takes its own flag, and the mesh leaves the casters just when both are
    // true and the chosen programs really use a lightmap.
    mesh->SelectPrograms(quality, true);
    EXPECT_TRUE(mesh->CastsShadowThisFrame(true)) << "permission, no lightmap";
    Set(agent, kMeshKeyLightmapData, data);
    // The data was set after the draw data had been built. The level picks it up from the property
    // change, without another BuildRenderData.
    ASSERT_TRUE(mesh->mMeshInstanceList[0]->mLODs[0].mbLightmap);
    mesh->SelectPrograms(quality, true);
    EXPECT_TRUE(mesh->CastsShadowThisFrame(true)) << "lightmap data, no lightmap coordinates";
    auto* meshData = const_cast<D3DMesh*>(static_cast<const D3DMesh*>(handle.GetObject()));
    // The last missing piece. The data and the permission were there before, but without stream 6
    // the programs have no coordinates to read a lightmap with.
    meshData->mMeshData.mVertexStreams.Set(6);  // the lightmap coordinates
    mesh->SelectPrograms(quality, true);
    EXPECT_TRUE(mesh->mbSelectedLightmapped);
    EXPECT_FALSE(mesh->CastsShadowThisFrame(true)) << "lightmapped";
    // The same program choice, asked for a scene item without baked light: its shadow is not in
    // what that item draws, so the mesh has to cast.
    EXPECT_TRUE(mesh->CastsShadowThisFrame(false)) << "the scene item draws no baked light";
    // Choosing again without the permission drops the lightmapped programs. The baked-light query
    // then answers true, although the data and the coordinates are still there.
    mesh->SelectPrograms(quality, false);
    EXPECT_TRUE(mesh->CastsShadowThisFrame(true)) << "chosen without the permission";
    K7EffectCache::Destroy();
}

// The draw skins the level ahead of its batches: with the skeleton's skin
// matrices a mesh skinned in the vertex shader hands its bone rows, through
// the frame's bone-matrix atlas, to every draw's parameters; without a pose
// (no skeleton) the same mesh draws unskinned, and an unskinned mesh ignores
// the skeleton.
TEST_F(MeshDraw, ASkinnedLevelGivesItsDrawsTheBoneRowsOfThePose) {
    posetest::SetUpPoseTypes();
    auto skeleton = std::make_unique<Skeleton>();
    skeleton->mEntries.PushBack(posetest::Joint("hip", -1, {0, 0, 0}));
    skeleton->mEntries.PushBack(posetest::Joint("knee", 0, {0, 1, 0}));
    // The rest data is computed from the whole joint list, so it comes after both joints, the hip
    // as the root and the knee as its child, have been added.
    skeleton->ComputeRestData();
    HandleBase skl;
    HandleObjectTable::CreateInfo(skl, Symbol("drawnlegs.skl"), skeleton.get(), GetMetaClassDescription<Skeleton>(),
                                  false);
    const struct {
        const char* what;
        uint32_t flags;
        bool posed;
        bool rows;
    } cases[] = {
        {"skinned in the vertex shader, posed", K7MeshData::eFlag_Skinned, true, true},
        {"skinned, no pose this frame", K7MeshData::eFlag_Skinned, false, false},
        {"not skinned", 0, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        mPasses.mDraws.clear();
        RenderObject_Mesh* mesh = Drawn();
        SetPrograms(mesh, {0});
        mesh->mSSLineEnable = false;
        RenderObject_Mesh::MeshInstance& instance = *mesh->mMeshInstanceList[0];
        const D3DMesh* d3d = static_cast<const D3DMesh*>(instance.mhD3DMesh.GetObjectInfo()->GetLoadedObject());
        const_cast<D3DMesh*>(d3d)->mMeshData.mFlags = Flags(c.flags);
        // The mesh's bones 0 and 1 map straight to the skeleton's joints of the same index, so
        // both rows of the pose are used.
        instance.mBoneMap = {0, 1};
        Agent* agent = mesh->mpAgent.get();
        SkeletonInstance* pose = SkeletonInstance::Create(skeleton.get(), agent, agent->GetNode(), skl);
        ASSERT_NE(pose, nullptr);
        // The skin matrices come from the update; the check after it makes sure the posed cases
        // really have a pose to hand over.
        pose->Update();
        ASSERT_NE(pose->GetSkinMatrices(), nullptr);
        BoneMatrixAtlas atlas;
        // The atlas belongs to this round alone and the context merely points to it. A new one per
        // case means that a block found afterwards was written by this case, and the pointer is
        // taken away again before the atlas goes.
        mContext.mpBoneAtlas = &atlas;
        RenderView* view = View(0, 1u << 13);
        std::vector<RenderObject_Mesh::MeshViewRecord> views = {Record(view)};
        RenderObject_Mesh::ObjectDrawRecord record;
        // The test calls DrawMeshInstance itself in order to pass the pose. The object's dirty
        // bits have to be handed down to the levels and batches first, or the draw would work with
        // stale states.
        mesh->PropagateDirtyBits();
        mesh->DrawMeshInstance(&mContext, nullptr, 0, nullptr, record, views.data(), 1, c.posed ? pose : nullptr,
                               1000.0f);
        mContext.mpBoneAtlas = nullptr;
        ASSERT_FALSE(mPasses.mDraws.empty());
        for (const RecordedDraw& d : mPasses.mDraws)
            EXPECT_EQ(d.mDraw.mParameters.mMask.Test(BoneMatrixAtlas::kSkinningBuffer), c.rows);
        // The draws' masks and the atlas must tell the same story: a level that is not skinned in
        // the shader must not take up space in the atlas either.
        EXPECT_EQ(atlas.GetLastSkinningBlock() != nullptr, c.rows);
        agent->GetNode()->ClearObjData();  // before the skeleton goes
    }
}

// A level drawn in a frame with a light scene takes the parameters of its
// lightmap page from the light scene into the level's list, which every
// batch's draw carries; a frame without a light scene adds none.
TEST_F(MeshDraw, ALevelTakesItsLightmapPageFromTheLightScene) {
    class PageLights final : public rendermeshtest::RecordingLights {
    public:
        void AddLightmapPageParameters(void*, int32_t page, LinearHeap* heap, K7EffectParameterList* list) override {
            // The page is recorded before the range check, so the test sees that the level asked
            // even for a page that does not exist.
            mPages.push_back(page);
            if (page < 0 || page >= 2) return;
            K7EffectParameterMask mask;
            mask.Set(110);
            // The group comes from the frame's heap and is not freed here; it has to last until
            // the recorded draws have been examined.
            K7EffectParameterGroup* group = K7EffectParameterGroup::Create(heap, mask);
            group->SetTexture(110, &mTextures[page], ZeroResourceView());
            list->AddGroupSettingIds(heap, group);
        }
        std::vector<int32_t> mPages;
        K7Texture mTextures[2];
    } lights;
    RenderObject_Mesh::SetLightServices(&lights);
    MeshObj* mesh = Drawn();
    SetPrograms(mesh, {0});
    mesh->mSSLineEnable = false;
    // The draw code decides by whether the pointer is null and passes it on to the light services.
    // The services above ignore it, so an address that can be told from null is enough.
    int lightFrame = 0;
    const struct {
        bool lightScene;
        int32_t page;
        // Page 5 is past the two textures: the services are asked and bind nothing. Without a
        // light scene page 1 would be valid, but the services are not asked at all.
        int32_t bound;  // the page texture bound, -1 none
    } cases[] = {{true, 1, 1}, {true, 0, 0}, {true, 5, -1}, {false, 1, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.page) + (c.lightScene ? " with a light scene" : ""));
        mPasses.mDraws.clear();
        lights.mPages.clear();
        mContext.mpLightFrame = c.lightScene ? reinterpret_cast<LightScene*>(&lightFrame) : nullptr;
        mesh->mMeshInstanceList[0]->mLODs[0].mLightmapPage = c.page;
        Draw(mesh, {Record(View(0, kMainPasses))});
        EXPECT_EQ(lights.mPages, c.lightScene ? std::vector<int32_t>{c.page} : std::vector<int32_t>{});
        ASSERT_EQ(mPasses.mDraws.size(), 1u);
        const void* bound = nullptr;
        // The page's group was added to the level's list, which the batch's own list links to, so
        // the search has to follow the chain beyond the first link.
        for (const K7EffectParameterList* l = &mPasses.mDraws[0].mDraw.mParameters; l && !bound; l = l->mpNext)
            if (l->mpGroup && l->mpGroup->FindEntry(110) >= 0) bound = l->mpGroup->GetBoundResource(110);
        EXPECT_EQ(bound, c.bound >= 0 ? &lights.mTextures[c.bound] : nullptr);
    }
    mContext.mpLightFrame = nullptr;
    RenderObject_Mesh::SetLightServices(&mLights);
}

// With the GPU culling of shadow casters ("computecullshadows") on a device
// with compute, a shadow view of kind 2 or 4 reserves one instance record per
// shadow batch from the light scene: each record holds the batch's world
// sphere and its first index, triangle count and base vertex; the view binds
// the reserved start instances (id 37) and its triangle-list shadow draws
// read their arguments from the record's indirect draw. Without compute, or
// when the light scene reserves nothing, the zeroed pooled buffer serves and
// the draws stay direct.
TEST_F(MeshDraw, GpuCulledShadowBatchesDrawFromTheirInstanceRecords) {
    class ReservingLights final : public rendermeshtest::RecordingLights {
    public:
        bool ReserveShadowInstances(void*, RenderFrame*, LinearHeap*, RenderPass* pass, uint32_t n,
                                    MeshShadowInstances& out) override {
            // The result is reset first, so a refused reservation leaves no pointers from an
            // earlier one for the caller to use by mistake.
            out = MeshShadowInstances();
            if (!mbReserve) return false;
            mPasses.push_back(pass);
            // A record is 8 floats, 32 bytes, and the next reservation starts behind the records
            // already given out.
            out.mpBatchData = reinterpret_cast<uint8_t*>(mRecords + mUsed * 8);
            out.mpIndirectDraw = &mIndirect;
            out.mpInstanceStart = &mStarts;
            // The instances start at 7 and not at 0, so a draw that forgot to add the first
            // instance would read at a wrong offset and fail. An indirect draw has five argument
            // words, hence the factor of 5 below.
            out.mFirstInstance = 7 + mUsed;
            out.mFirstArgument = out.mFirstInstance * 5;
            out.mCount = n;
            mUsed += n;
            return true;
        }
        bool mbReserve = true;
        float mRecords[8 * 16] = {};
        uint32_t mUsed = 0;
        std::vector<RenderPass*> mPasses;
        K7GFXBuffer mIndirect, mStarts;
    } lights;
    RenderObject_Mesh::SetLightServices(&lights);
    MeshObj* mesh = Drawn(1, 1, 2);
    SetPrograms(mesh, {0, 6});
    mesh->mSSLineEnable = false;
    mesh->mMaterialInstances[0].mFlags |= eMaterialInstance_ShadowCast;
    mesh->mMaxScale = 2.0f;
    MatrixTranslation(mesh->mWorldMatrix, Vector3(1.0f, 2.0f, 3.0f));
    auto& instance = *mesh->mMeshInstanceList[0];
    auto* data = static_cast<D3DMesh*>(instance.mhD3DMesh.GetObject());
    DCArray<K7MeshBatch>& shadowBatches = data->mMeshData.mLODs[0].mBatches[1];
    // The two batches differ in the sphere's position, the start index and the base index, so
    // records written in the wrong order or to the wrong place are noticed.
    for (int32_t b = 0; b < shadowBatches.GetSize(); ++b) {
        shadowBatches[b].mBoundingSphere.mCenter = Vector3(1.0f, 0.0f, float(b));
        shadowBatches[b].mStartIndex = 36u * uint32_t(b);
        shadowBatches[b].mBaseIndex = 10u + uint32_t(b);
    }
    int lightFrame = 0;
    mContext.mpLightFrame = reinterpret_cast<LightScene*>(&lightFrame);

    const struct {
        const char* what;
        bool compute;
        bool reserve;
        int32_t kind;
        bool culled;
    } cases[] = {{"kind 2 with compute", true, true, 2, true},
                 {"kind 4 with compute", true, true, 4, true},
                 {"kind 3: no instance data", true, true, 3, false},
                 {"no compute: the pooled buffer", false, true, 2, false},
                 {"nothing reserved: the pooled buffer", true, false, 4, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        mPasses.mDraws.clear();
        lights.mbReserve = c.reserve;
        lights.mUsed = 0;
        lights.mPasses.clear();
        // Records are wiped along with the counter, so values from an earlier culled case cannot
        // pass for this one's.
        std::fill(std::begin(lights.mRecords), std::end(lights.mRecords), 0.0f);
        RenderView* view = View(c.kind, Passes({15}));
        MeshObj::ObjectDrawRecord record;
        std::vector<MeshObj::MeshViewRecord> views = {Record(view)};
        MeshObj::LODDrawContext context = LevelContext(instance, data, record, views);
        // Compute support is set on the context directly, which lets both answers be tested on
        // whatever device runs the test.
        context.mbComputeCapable = c.compute;
        mesh->RenderMeshLODInstance(context, 0x3FFFFF, nullptr);
        ASSERT_EQ(mPasses.mDraws.size(), 2u) << "one shadow draw per shadow batch";
        for (size_t b = 0; b < 2; ++b) {
            const GFXDrawCall& draw = mPasses.mDraws[b].mDraw;
            const K7GFXBuffer* bound = nullptr;
            for (const K7EffectParameterList* l = &draw.mParameters; l && !bound; l = l->mpNext)
                if (l->mpGroup) bound = static_cast<const K7GFXBuffer*>(l->mpGroup->GetBoundResource(37));
            if (!c.culled) {
                EXPECT_EQ(draw.mpIndirectArgs, nullptr);
                // A direct draw keeps its own count: 12 triangles of 3 indices make 36. The pooled
                // buffer must also be a different one from the reserved start instances.
                EXPECT_EQ(draw.mIndexCount, 36u);
                EXPECT_NE(bound, &lights.mStarts);
                continue;
            }
            EXPECT_EQ(draw.mpIndirectArgs, &lights.mIndirect);
            // Five 32-bit words are 20 bytes per indirect draw. The first batch reads at 7 * 20 =
            // 140 and the second at 160.
            EXPECT_EQ(draw.mIndirectOffset, (7u + uint32_t(b)) * 20u);
            EXPECT_EQ(bound, &lights.mStarts);
            const float* r = lights.mRecords + b * 8;
            // The stored sphere is in world space. The centre (1, 0, b) is doubled and then moved
            // by (1, 2, 3), giving (3, 2, 3 + 2b), and the radius of 1 becomes 2.
            EXPECT_FLOAT_EQ(r[0], 3.0f);
            EXPECT_FLOAT_EQ(r[1], 2.0f);
            EXPECT_FLOAT_EQ(r[2], 3.0f + 2.0f * float(b));
            EXPECT_FLOAT_EQ(r[3], 2.0f);
            uint32_t words[4];
            // The second half of a record holds integers inside float storage. Their bits are
            // copied out, since reading them as floats would convert them and a pointer cast would
            // break the aliasing rules.
            std::memcpy(words, r + 4, sizeof(words));
            EXPECT_EQ(words[0], 36u * b);
            EXPECT_EQ(words[1], 12u);
            EXPECT_EQ(words[2], 10u + b);
            EXPECT_EQ(words[3], 0u);
        }
        if (c.culled) {
            // One reservation covers the shadow batches of the view together. Reserving per batch
            // would record the pass twice here.
            ASSERT_EQ(lights.mPasses.size(), 1u);
            EXPECT_EQ(lights.mPasses[0], view->GetPass(15)) << "the culling runs ahead of the view's shadow draws";
        }
    }
    mContext.mpLightFrame = nullptr;
    RenderObject_Mesh::SetLightServices(&mLights);
}

// From quality level 2 on, the draws of a batch take the feature bits of
// the object's light selection for the material's light-environment group
// (its light count and key light); below level 2, or for a group the object
// holds no selection for, none.
// A material that shows a render texture reads the texture's target of the
// frame through Sampler_sMaterialInput0 + its render-texture slot, in the
// main views only; the view holds a use of the target and the texture is
// marked used in the frame.
TEST_F(MeshDraw, AMaterialsRenderTextureTargetIsBoundInMainViews) {
    MeshObj* mesh = Drawn();
    SetPrograms(mesh, {0});
    auto& instance = *mesh->mMeshInstanceList[0];
    auto* data = static_cast<D3DMesh*>(instance.mhD3DMesh.GetObject());
    K7MaterialInstance& material = mesh->mMaterialInstances[0];
    // The instance deletes its render texture when reset: it gets one of its own.
    RenderTexture* owned = new RenderTexture(Ptr<Scene>());
    RenderTexture& texture = *owned;
    material.mpRenderTexture = owned;
    // Slot 2 leads to parameter id 117, which is searched for below; the slot is added to the id
    // of the first material input, 115.
    material.mRenderTextureSlot = 2;
    // A frame number that differs from the -1 of an unused texture and from 0, so the mark left on
    // the texture can be recognised.
    mContext.mFrameNumber = 41;
    const struct {
        const char* what;
        int32_t kind;
        int32_t target;
        bool bound;
    } cases[] = {{"a main view and a target", 0, 7, true},
                 {"a render-texture view", 5, 7, false},
                 {"no target this frame", 0, -1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        mPasses.mDraws.clear();
        // Resetting comes before the target is set, because it clears what the last frame left,
        // including the used mark that the end of each round examines.
        texture.ResetForFrame();
        texture.mTargetId = c.target;
        MeshObj::ObjectDrawRecord record;
        RenderView* view = View(c.kind, kMainPasses);
        std::vector<MeshObj::MeshViewRecord> views = {Record(view)};
        MeshObj::LODDrawContext context = LevelContext(instance, data, record, views);
        EXPECT_TRUE(mesh->DrawTriangleSet(context, 0, 0x3FFFFF, 0));
        EXPECT_FALSE(mPasses.mDraws.empty());
        for (const RecordedDraw& d : mPasses.mDraws) {
            const K7EffectParameterGroup* holder = nullptr;
            for (const K7EffectParameterList* l = &d.mDraw.mParameters; l && !holder; l = l->mpNext)
                if (l->mpGroup && l->mpGroup->FindEntry(117) >= 0) holder = l->mpGroup;
            if (!c.bound) {
                // Id 117 may well have an entry here, for instance an ordinary texture. What must
                // not appear is a read of the frame's target.
                EXPECT_TRUE(!holder || holder->GetEntry(uint32_t(holder->FindEntry(117))).mKind !=
                                           eEffectBinding_TargetRead)
                    << "pass " << d.mPass;
                continue;
            }
            if (!holder) {
                ADD_FAILURE() << "nothing bound in pass " << d.mPass;
                continue;
            }
            EXPECT_EQ(holder->GetEntry(uint32_t(holder->FindEntry(117))).mKind, eEffectBinding_TargetRead);
            // For this kind of binding the resource slot holds the target's id as a number, so it
            // is compared as an integer and not followed as a pointer.
            EXPECT_EQ(reinterpret_cast<uintptr_t>(holder->GetBoundResource(117)), 7u);
        }
        // The view's record of the use tells the frame that the target is read there. A binding
        // without it would leave the target's lifetime unaware of this view, and a use without a
        // binding would keep it for nothing.
        EXPECT_EQ(view->mTargetUses.GetCount(), c.bound ? 1 : 0);
        if (c.bound) {
            EXPECT_EQ(view->mTargetUses.GetId(view->mTargetUses.mUses.mpHead), 7);
        }
        // Where nothing is bound the texture must stay unmarked and keep the -1 from the reset.
        EXPECT_EQ(texture.GetUsedFrame(), c.bound ? 41 : -1);
    }
}

TEST_F(MeshDraw, DrawsTakeTheLightSelectionFeaturesFromLevelTwo) {
    MeshObj* mesh = Drawn();
    SetPrograms(mesh, {0});
    mesh->mSSLineEnable = false;
    // The object gets a single selection, for group 2, entered by hand together with its place in
    // the table by group. No light scene is needed, and groups 3 and -2 have nothing to find.
    mesh->mLightEnvGroupInstances.resize(1);
    mesh->mLightEnvGroupInstances[0].mGroup = 2;
    mesh->mLightEnvGroupInstances[0].mSelection.mShaderFlags =
        ObjectLightSelection::eShader_OneLight | ObjectLightSelection::eShader_TwoLights;
    mesh->mLightEnvSelectionOfGroup[2] = 0;
    auto& instance = *mesh->mMeshInstanceList[0];
    auto* data = static_cast<D3DMesh*>(instance.mhD3DMesh.GetObject());
    const struct {
        int32_t quality;
        int32_t group;
        uint32_t features;
    } cases[] = {{0, 2, 0}, {1, 2, 0}, {2, 2, 0x88}, {4, 2, 0x88}, {2, 3, 0}, {3, -2, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.quality) + " group " + std::to_string(c.group));
        mPasses.mDraws.clear();
        mesh->mMaterialInstances[0].mLightEnvGroup = c.group;
        MeshObj::ObjectDrawRecord record;
        std::vector<MeshObj::MeshViewRecord> views = {Record(View(0, kMainPasses))};
        MeshObj::LODDrawContext context = LevelContext(instance, data, record, views);
        context.mQualityLevel = c.quality;
        EXPECT_TRUE(mesh->DrawTriangleSet(context, 0, 0x3FFFFF, 0));
        ASSERT_EQ(mPasses.mDraws.size(), 1u);
        // Just the light bits are compared. The mask 0x1F8 covers bits 3 to 8, so features from
        // other sources cannot disturb the result.
        EXPECT_EQ(mPasses.mDraws[0].mFeatures & 0x1F8u, c.features);
    }
}

// Both settings belong to the view and are copied into the render state of each of its draws,
// whatever the pass. The four rows combine them freely, which shows that neither depends on the
// other.
TEST_F(MeshDraw, EveryDrawTakesTheViewsDepthClippingAndDepthDirection) {
    const struct {
        const char* what;
        bool depthClip;
        bool inverted;
    } cases[] = {{"a view as made: clipped, forward depth", true, false},
                 {"a view without depth clipping", false, false},
                 {"a reversed-depth view", true, true},
                 {"both", false, true}};
    bool first = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        mPasses.mDraws.clear();
        MeshObj* mesh = Drawn();
        ASSERT_NE(mesh, nullptr);
        // Slot 1 has a program too, but an opaque batch with a G-buffer draw needs no separate
        // depth draw. Three draws remain of the four programs.
        SetPrograms(mesh, {0, 1, 2, 5});
        RenderView* view = View(0, kMainPasses);
        ASSERT_NE(view, nullptr);
        // The default is read from a view that nothing has changed yet, before the row's own
        // values are written to it.
        if (first) {
            EXPECT_TRUE(view->mbDepthClip) << "views clip depth unless told otherwise";
        }
        first = false;
        // Set before Draw, because the render states are put together while the draws are
        // recorded; a later change to the view would not reach them.
        view->mbDepthClip = c.depthClip;
        view->mbInvertedDepth = c.inverted;
        Draw(mesh, {Record(view)});
        // The G-buffer, main and glow draws.
        EXPECT_EQ(mPasses.mDraws.size(), 3u);
        for (const RecordedDraw& d : mPasses.mDraws) {
            EXPECT_EQ(K7RenderStateBlock::GetField(d.mDraw.mRenderState, eRenderState_DepthClip),
                      c.depthClip ? 1u : 0u)
                << "pass " << d.mPass;
            EXPECT_EQ(K7RenderStateBlock::GetField(d.mDraw.mRenderState, eRenderState_InvertDepth),
                      c.inverted ? 1u : 0u)
                << "pass " << d.mPass;
        }
    }
}
