// The decal render object: its keys and their stored forms, the material
// build and its retry, the visibility requests of Update, and the draws of
// Render (passes, blending, culling against the camera, stencil values and
// the BufferDecal block), on recorded views with stand-in programs.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

#include "gameengine/core/math/transform.h"
#include "gameengine/render/gfx/k7effectparametergroup.h"
#include "gameengine/render/gfx/k7occlusion.h"
#include "gameengine/render/frame/sceneocclusion.h"
#include "render/renderobjectstest.h"

namespace renderdecal_test {

using namespace renderobjectstest;

const Symbol kMaterialKey("Decal - Material");
const Symbol kSizeKey("Decal - Size");
const Symbol kScaleKey("Decal - Scale");
const Symbol kThresholdKey("Decal - Normal Threshold");
const Symbol kStaticKey("Decal - Static");
const Symbol kDoubleSidedKey("Decal - Double Sided");
const Symbol kLayerKey("Decal - Render Layer");
const Symbol kTimeKey("Decal - Material Time");

// Pass slots of a view. A test chooses which of them a view has through the list it hands to
// AddView.
constexpr int32_t kGBuffer = 4, kEmissive = 8, kGlow = 17;

// Records the requests; entries are the test's; the light group is the test's.
class ViewServicesDouble : public RenderViewServices {
public:
    // Returns null for a view with no entry, which is what leads Update to make a request.
    RenderVisibilityEntry* FindVisibility(RenderView* view, const RenderObjectInterface*) override {
        auto it = mEntries.find(view);
        return it == mEntries.end() ? nullptr : &it->second;
    }
    RenderVisibilityEntry* RequestVisibility(RenderView* view, const RenderObjectInterface*,
                                             const RenderVisibilityRequest& request, LinearHeap*) override {
        mRequests.push_back({view, request});
        // Map elements keep their address when others are added, so the returned pointer stays
        // good until a test clears mEntries. The fade of 0.5 is a fixed answer; no culling takes
        // place here.
        RenderVisibilityEntry& e = mEntries[view];
        e.mbVisible = true;
        e.mFade = 0.5f;
        return &e;
    }
    bool WaitForVisibility(RenderView*, RenderVisibilityEntry* entry, float* fade) override {
        *fade = entry ? entry->mFade : 0.0f;
        // A null entry counts as not visible, with a fade of 0.
        return entry && entry->mbVisible;
    }
    int32_t FindLightGroupIndex(RenderView*, EnvironmentTile*) override { return mGroup; }

    // Keyed by view alone, which is enough because each test draws a single decal. Tests put
    // entries in to play a view that was already asked, or clear them between frames.
    std::map<RenderView*, RenderVisibilityEntry> mEntries;
    // Requests in the order they came, so a test can check both how many there were and which view
    // each was for.
    std::vector<std::pair<RenderView*, RenderVisibilityRequest>> mRequests;
    // The group given for any view and tile; static decals turn it into stencil bits.
    int32_t mGroup = 0;
};

class Decals : public RenderObjectsTest {
protected:
    void SetUp() override {
        RenderObjectsTest::SetUp();
        // A fatal assertion in the base SetUp returns from that function only, so without this
        // check the fixture would go on with no scene.
        if (HasFatalFailure()) return;
        mpDecal = ObjectOf<RenderObject_Decal>("decal");
        ASSERT_NE(mpDecal, nullptr);
        SetRenderViewServices(&mServices);
    }
    void TearDown() override {
        // The services are registered as a plain pointer to a member of this fixture, so they have
        // to be taken out before the fixture goes away.
        SetRenderViewServices(nullptr);
        RenderObjectsTest::TearDown();
    }
    void UseMaterial(const char* name, const std::string& description) {
        Handle<PropertySet> m = Material(description, name);
        // ASSERT leaves this helper, not the calling test, so callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(m.GetObject());
        Set("decal", kMaterialKey, m);
    }
    // One frame: Update over the views, then Render.
    void Frame(std::initializer_list<RenderView*> views) {
        RenderObjectListEntry entry;
        entry.mpObject = mpDecal;
        entry.mViews = FrameRig::ListOf(views);
        // Update must come first: it files the visibility requests whose entries decide what
        // Render draws.
        mpDecal->Update(&mRig.mHeap, &entry);
        mpDecal->Render(&entry.mViews, nullptr);
    }
    static uint32_t Field(const GFXDrawCall* d, uint32_t field) {
        return K7RenderStateBlock::GetField(d->mRenderState, field);
    }

    RenderObject_Decal* mpDecal = nullptr;
    ViewServicesDouble mServices;
};

TEST_F(Decals, TheModuleDefaultsGiveTheStoredForms) {
    EXPECT_EQ(mpDecal->mpAgent.get(), scenetest::Find("decal"));
    EXPECT_EQ(mpDecal->mName, Symbol("decal"));
    // The low byte is the category number; flags such as kStaticCategory share the same word, so
    // it is masked before comparing.
    EXPECT_EQ(mpDecal->mRenderCategory & 0xFF, uint32_t(eRenderCategory_Decal));
    const Vector3 h = mpDecal->GetHalfExtents();
    EXPECT_FLOAT_EQ(h.x, 0.5f);
    EXPECT_FLOAT_EQ(h.z, 0.25f);
    // The stored value is a cosine, so 0.5 stands for 60 degrees.
    EXPECT_NEAR(mpDecal->mNormalThreshold, 0.5f, 1e-6f);
    // "Decal - Static" is on by default: the static bit, and the node's transform is locked.
    EXPECT_TRUE(mpDecal->mRenderCategory & RenderObject_Decal::kStaticCategory);
    EXPECT_EQ(mpDecal->mpNode, scenetest::Find("decal")->GetNode());
    EXPECT_EQ(scenetest::Find("decal")->GetNode()->GetLockCount(), 1);
    // Turning the key off has to give back the lock it took, or the node could no longer be moved.
    Set("decal", kStaticKey, false);
    EXPECT_FALSE(mpDecal->mRenderCategory & RenderObject_Decal::kStaticCategory);
    EXPECT_EQ(scenetest::Find("decal")->GetNode()->GetLockCount(), 0);
    Set("decal", kDoubleSidedKey, true);
    EXPECT_EQ(mpDecal->mFlags, 1u);
    Set("decal", kLayerKey, int32_t(7));
    EXPECT_EQ(mpDecal->mRenderLayer, 7);
}

TEST_F(Decals, SizeAndScaleGiveHalfExtentsAndThresholdsAreClampedCosines) {
    // Scale acts on x and y but not on depth: size (1, 1, 0.5) at scale 2 gives half extents (1,
    // 1, 0.25). A single zero half extent makes the box degenerate, so scale 0 does it through x
    // and y while z stays 0.5.
    const struct {
        Vector3 size;
        float scale;
        Vector3 half;
        bool degenerate;
    } boxes[] = {{{1, 1, 0.5f}, 2.0f, {1, 1, 0.25f}, false},
                 {{2, 4, 1}, 0.5f, {0.5f, 1, 0.5f}, false},
                 {{1, 1, 0}, 1.0f, {0.5f, 0.5f, 0}, true},
                 {{1, 1, 1}, 0.0f, {0, 0, 0.5f}, true}};
    for (const auto& b : boxes) {
        Set("decal", kSizeKey, b.size);
        Set("decal", kScaleKey, b.scale);
        const Vector3 h = mpDecal->GetHalfExtents();
        EXPECT_FLOAT_EQ(h.x, b.half.x);
        EXPECT_FLOAT_EQ(h.y, b.half.y);
        EXPECT_FLOAT_EQ(h.z, b.half.z);
        EXPECT_EQ(mpDecal->IsDegenerate(), b.degenerate);
    }
    // The angle is clamped to 0..180 before the cosine is taken: 200 gives cos 180 = -1 rather
    // than -0.94, and -10 gives cos 0 = 1 rather than 0.98.
    const struct {
        float degrees, stored;
    } thresholds[] = {{200.0f, -1.0f}, {-10.0f, 1.0f}, {90.0f, 0.0f}, {60.0f, 0.5f}};
    for (const auto& t : thresholds) {
        Set("decal", kThresholdKey, t.degrees);
        EXPECT_NEAR(mpDecal->mNormalThreshold, t.stored, 1e-6f) << t.degrees;
    }
}

TEST_F(Decals, TheSameMaterialTwiceBuildsNothingAndTheMaterialsOpacityIsTaken) {
    Handle<PropertySet> m = Material(DecalMaterial("decal_a.prop"), "decal_a.prop");
    ASSERT_TRUE(m.GetObject());
    // Drops the bits left over from loading the scene, so that the exact comparison below sees
    // what the material change alone sets.
    mpDecal->ClearAllRenderDirty();
    const int32_t before = mpDecal->GetRebuildRequestCount();
    Set("decal", kMaterialKey, m);
    EXPECT_EQ(mpDecal->mRenderDirty, RenderObject_Decal::kMaterialDirty);
    EXPECT_EQ(mpDecal->GetRebuildRequestCount(), before + 1);
    EXPECT_FLOAT_EQ(mpDecal->mNormalOpacity, 0.75f);
    mpDecal->ClearAllRenderDirty();
    // Setting the same handle again must leave both the dirty bits and the rebuild count as they
    // were.
    Set("decal", kMaterialKey, m);
    EXPECT_EQ(mpDecal->mRenderDirty, 0u);
    EXPECT_EQ(mpDecal->GetRebuildRequestCount(), before + 1);
}

TEST_F(Decals, AFailedSetupKeepsTheDirtyBitAndIsTriedAgainAtTheNextRender) {
    // Only a compiled data of quality key 1 (render qualities 1 to 3).
    std::string description = DecalMaterial("decal_q.prop");
    // The searched text is twelve characters long, quotes included, and the replacement has the
    // same length. If the description lacked it, find would return npos and replace would throw.
    description.replace(description.find(R"("quality": 0)"), 12, R"("quality": 1)");
    ASSERT_NO_FATAL_FAILURE(UseMaterial("decal_q.prop", description));
    mRig.Begin(1);
    RenderView* view = mRig.AddView(nullptr, {kGBuffer, kEmissive, kGlow});
    Frame({view});
    EXPECT_TRUE(mpDecal->mRenderDirty & RenderObject_Decal::kMaterialDirty);
    // The failed build may leave either no instance or one without the set-up flag; both count as
    // not built.
    EXPECT_EQ(mpDecal->mMaterial.GetInstance() == nullptr ||
                  !(mpDecal->mMaterial.GetInstance()->mFlags & eMaterialInstance_SetUp),
              true);
    EXPECT_TRUE(FrameRig::Draws(view, kGBuffer).empty());
    mRig.End();
    mRig.Begin(2);
    view = mRig.AddView(nullptr, {kGBuffer});
    Frame({view});
    // The quality level has not changed, so the retry fails again; the bit has to survive repeated
    // failures, not just the first.
    EXPECT_TRUE(mpDecal->mRenderDirty & RenderObject_Decal::kMaterialDirty);
    mRig.End();

    // Now the level matches the compiled data, and the third frame's retry succeeds with no new
    // material set: the kept dirty bit alone brings it about.
    RenderConfig::SetQualityLevel(1);
    ASSERT_EQ(RenderConfig::GetQualityLevel(), 1);
    mRig.Begin(3);
    view = mRig.AddView(nullptr, {kGBuffer, kEmissive, kGlow});
    Frame({view});
    EXPECT_FALSE(mpDecal->mRenderDirty & RenderObject_Decal::kMaterialDirty);
    ASSERT_NE(mpDecal->mMaterial.GetInstance(), nullptr);
    EXPECT_NE(mpDecal->mMaterial.GetBuffer(), nullptr);
}

TEST_F(Decals, UpdateAsksEachViewWithoutAnEntryOnceAndDegenerateBoxesAreNeitherTestedNorDrawn) {
    ASSERT_NO_FATAL_FAILURE(UseMaterial("decal_a.prop", DecalMaterial("decal_a.prop")));
    mRig.Begin(1);
    RenderView* a = mRig.AddView(nullptr, {kGBuffer});
    RenderView* b = mRig.AddView(nullptr, {kGBuffer});
    // Creates b's entry ahead of the frame, so Update finds it and files a request for a alone.
    mServices.mEntries[b].mbVisible = true;  // b already has one
    Frame({a, b});
    ASSERT_EQ(mServices.mRequests.size(), 1u);
    EXPECT_EQ(mServices.mRequests[0].first, a);
    const RenderVisibilityRequest& r = mServices.mRequests[0].second;
    EXPECT_FLOAT_EQ(r.mThresholdScale, 1.0f);
    // The default box (0.5, 0.5, 0.25) at the origin.
    EXPECT_NEAR(r.mSphere.mRadius, std::sqrt(0.25f + 0.25f + 0.0625f), 1e-5f);
    // Starts below any corner of the default box, so the result comes from the request.
    float maxX = -10;
    for (const Vector3& c : r.mCorners)
        maxX = std::max(maxX, c.x);
    EXPECT_FLOAT_EQ(maxX, 0.5f);
    EXPECT_EQ(FrameRig::Draws(a, kGBuffer).size(), 1u);
    EXPECT_EQ(FrameRig::Draws(b, kGBuffer).size(), 1u);
    mRig.End();

    // Scale 0 makes the x and y half extents zero, which IsDegenerate reports.
    Set("decal", kScaleKey, 0.0f);
    // Entries are keyed by view pointer. If old ones stayed, a new view at a reused address would
    // need no request, and the empty list below would prove nothing.
    mServices.mEntries.clear();
    mServices.mRequests.clear();
    mRig.Begin(2);
    a = mRig.AddView(nullptr, {kGBuffer});
    Frame({a});
    EXPECT_TRUE(mServices.mRequests.empty());
    EXPECT_TRUE(FrameRig::Draws(a, kGBuffer).empty());
}

TEST_F(Decals, EachPassGetsItsBlendingAndAViewWithoutGlowOnlyTheOtherTwo) {
    ASSERT_NO_FATAL_FAILURE(UseMaterial("decal_a.prop", DecalMaterial("decal_a.prop")));
    mRig.Begin(1);
    RenderView* full = mRig.AddView(nullptr, {kGBuffer, kEmissive, kGlow});
    // Slot 6 takes the place of the glow slot, so this view has as many passes as the other and
    // shows that the glow draw does not land in a different slot.
    RenderView* noGlow = mRig.AddView(nullptr, {kGBuffer, kEmissive, 6});
    Frame({full, noGlow});
    EXPECT_EQ(FrameRig::Draws(noGlow, kGBuffer).size(), 1u);
    EXPECT_EQ(FrameRig::Draws(noGlow, kEmissive).size(), 1u);
    EXPECT_TRUE(FrameRig::Draws(noGlow, 6).empty());
    // Both passes keep depth writes off and differ in their blend factors, for colour and alpha
    // alike.
    const struct {
        int32_t slot;
        uint32_t src, dst, alphaSrc, alphaDst;
    } passes[] = {{kGBuffer, 1, 5, 1, 5}, {kEmissive, 4, 1, 1, 0}};
    for (const auto& p : passes) {
        const std::vector<GFXDrawCall*> draws = FrameRig::Draws(full, p.slot);
        ASSERT_EQ(draws.size(), 1u) << p.slot;
        const GFXDrawCall* d = draws[0];
        EXPECT_NE(d->mpProgram, nullptr);
        EXPECT_EQ(Field(d, eRenderState_BlendEnable), 1u) << p.slot;
        EXPECT_EQ(Field(d, eRenderState_SeparateAlphaBlend), 1u) << p.slot;
        EXPECT_EQ(Field(d, eRenderState_DepthWrite), 0u) << p.slot;
        EXPECT_EQ(Field(d, eRenderState_BlendOp), 0u) << p.slot;
        EXPECT_EQ(Field(d, eRenderState_SrcBlend), p.src) << p.slot;
        EXPECT_EQ(Field(d, eRenderState_DestBlend), p.dst) << p.slot;
        EXPECT_EQ(Field(d, eRenderState_AlphaSrcBlend), p.alphaSrc) << p.slot;
        EXPECT_EQ(Field(d, eRenderState_AlphaDestBlend), p.alphaDst) << p.slot;
    }
    // The glow pass takes blend mode 1 of the state block.
    const std::vector<GFXDrawCall*> glow = FrameRig::Draws(full, kGlow);
    ASSERT_EQ(glow.size(), 1u);
    // The decal's state for the view's default camera (at the origin: inside the box), then blend mode 1.
    K7RenderStateBlock expected = K7RenderStateBlock::sDefault;
    for (const auto& f : {std::pair<uint32_t, uint32_t>{eRenderState_DepthWrite, 0},
                          {eRenderState_BlendEnable, 1},
                          {eRenderState_SeparateAlphaBlend, 1},
                          {eRenderState_CullMode, 1},
                          {eRenderState_DepthTest, 0},
                          {eRenderState_InvertDepth, 0}})
        K7RenderStateBlock::SetField(expected, f.first, f.second);
    BlendMode mode;
    mode.mVal = BlendMode::eAlpha;
    // Applied after the listed fields, so where the blend mode writes the same fields its values
    // win.
    K7RenderStateBlock::SetBlendMode(expected, mode);
    for (uint32_t f = 0; f < eRenderState_FieldCount; ++f)
        EXPECT_EQ(Field(glow[0], f), K7RenderStateBlock::GetField(expected, f)) << f;
    // The material's own group follows the draw's blocks.
    EXPECT_TRUE(DrawBinds(glow[0], 3));
    EXPECT_TRUE(DrawBinds(glow[0], 11));
}

TEST_F(Decals, TheCameraInsideTheBoxCullsBackFacesWithoutDepthTestOutsideFrontFacesWithIt) {
    ASSERT_NO_FATAL_FAILURE(UseMaterial("decal_a.prop", DecalMaterial("decal_a.prop")));
    Set("decal", kSizeKey, Vector3(4, 4, 4));  // the box is -2..2 at the origin
    // What counts is the point at the near clip distance in front of the camera, not the camera
    // itself. At z 1.95 the camera is still inside the box, but 1.95 + 0.1 = 2.05 is past the face
    // at 2, so it is treated as outside.
    const struct {
        Vector3 position;
        float nearClip;
        uint32_t cull, depthTest;
    } cameras[] = {{{0, 0, 0}, 0.1f, 1, 0},
                   {{0, 0, -1.5f}, 1.0f, 1, 0},  // the near point (0, 0, -0.5) is inside
                   {{0, 0, -10}, 0.1f, 2, 1},
                   {{0, 0, 1.95f}, 0.1f, 2, 1}};  // near point at z 2.05
    uint32_t frame = 1;
    for (const auto& c : cameras) {
        // Declared inside the loop, it lives until after mRig.End, so the view that was given its
        // address does not outlive it.
        Camera camera;
        camera.SetNearClip(c.nearClip);
        Matrix4 world;
        MatrixTranslation(world, c.position);
        camera.SetWorldMatrix(world);
        // Each round has a new view, and a leftover entry for the same address would hide a
        // missing request.
        mServices.mEntries.clear();
        mRig.Begin(frame++);
        RenderView* view = mRig.AddView(&camera, {kGBuffer});
        Frame({view});
        const std::vector<GFXDrawCall*> draws = FrameRig::Draws(view, kGBuffer);
        ASSERT_EQ(draws.size(), 1u);
        EXPECT_EQ(Field(draws[0], eRenderState_CullMode), c.cull) << c.position.z;
        EXPECT_EQ(Field(draws[0], eRenderState_DepthTest), c.depthTest) << c.position.z;
        mRig.End();
    }
}

TEST_F(Decals, StaticDecalsUseTheLightGroupInTheirStencilOthersTheFixedValues) {
    ASSERT_NO_FATAL_FAILURE(UseMaterial("decal_a.prop", DecalMaterial("decal_a.prop")));
    // A static decal's reference is 0xC000 plus (group + 1) shifted left by four: group 0 gives
    // 0xC010 and group 2 gives 0xC030. Its mask 0xC0F0 covers those four bits. Other decals get
    // 0x8000 for both, whatever the group.
    const struct {
        bool isStatic;
        int32_t group;
        uint32_t reference, mask;
    } cases[] = {{true, 0, 0xC010, 0xC0F0},
                 {true, 2, 0xC030, 0xC0F0},
                 {false, 0, 0x8000, 0x8000},
                 {false, 3, 0x8000, 0x8000}};
    for (const auto& c : cases) {
        Set("decal", kStaticKey, c.isStatic);
        uint32_t reference = 0, mask = 0;
        mpDecal->GetStencil(c.group, &reference, &mask);
        EXPECT_EQ(reference, c.reference) << c.isStatic << " " << c.group;
        EXPECT_EQ(mask, c.mask) << c.isStatic << " " << c.group;
    }
    // A drawn static decal writes the group's values into BufferObject.
    Set("decal", kStaticKey, true);
    mServices.mGroup = 0;
    mRig.Begin(1);
    RenderView* view = mRig.AddView(nullptr, {kGBuffer});
    Frame({view});
    const std::vector<GFXDrawCall*> draws = FrameRig::Draws(view, kGBuffer);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_TRUE(DrawBinds(draws[0], 3));
    uint32_t reference = 0, mask = 0;
    mpDecal->GetStencil(mServices.mGroup, &reference, &mask);
    EXPECT_EQ(reference, 0xC010u);
}

TEST_F(Decals, BufferDecalColumnsMapTheBoxOntoMinusOneToOne) {
    Set("decal", kStaticKey, false);  // an unlocked node can be placed
    Node* node = scenetest::Find("decal")->GetNode();
    Transform t;
    // Turning about three axes makes the matrix unsymmetric, so a block written with rows and
    // columns exchanged would miss the corners.
    t.mRot.SetEuler(0.3f, 0.7f, -0.2f);
    t.mTrans = Vector3(3, -1, 5);
    node->SetWorldTransform(t, true);
    // With the scale of 1.5 set next, the half extents become 1.5, 4.5 and 0.5, all different, so
    // mixed-up axes show.
    Set("decal", kSizeKey, Vector3(2, 6, 1));
    Set("decal", kScaleKey, 1.5f);
    Set("decal", kDoubleSidedKey, true);
    float block[16] = {};
    // The block is filled from the same world matrix that places the corners below, so the result
    // must undo both the placement and the extents.
    mpDecal->FillBufferDecal(block, mpDecal->WorldToBoxOf(mpDecal->GetWorldMatrix()));
    const Vector3 h = mpDecal->GetHalfExtents();
    const Matrix4 world = mpDecal->GetWorldMatrix();
    const float signs[] = {-1.0f, 1.0f};
    for (float sx : signs)
        for (float sy : signs)
            for (float sz : signs) {
                // A corner of the box in its own space, taken to the world as a row vector.
                const Vector3 p = Vector3(sx * h.x, sy * h.y, sz * h.z) * world;
                // Each group of four floats is one column of the world-to-box matrix with its
                // translation part last, so a dot product with (p, 1) gives one box coordinate.
                // Every corner has to come back as its own signs.
                const float boxSpace[3] = {p.x * block[0] + p.y * block[1] + p.z * block[2] + block[3],
                                           p.x * block[4] + p.y * block[5] + p.z * block[6] + block[7],
                                           p.x * block[8] + p.y * block[9] + p.z * block[10] + block[11]};
                EXPECT_NEAR(boxSpace[0], sx, 1e-4f);
                EXPECT_NEAR(boxSpace[1], sy, 1e-4f);
                EXPECT_NEAR(boxSpace[2], sz, 1e-4f);
            }
    // The scalars after the matrix: the threshold cosine, still the default 60 degrees, then the
    // double-sided flag as a float, then the opacity.
    EXPECT_NEAR(block[12], 0.5f, 1e-6f);
    EXPECT_EQ(block[13], 1.0f);
    EXPECT_EQ(block[14], 1.0f);  // no material: the default opacity
}

TEST_F(Decals, ANewMaterialLooksItsPassEffectsUpAgain) {
    // This material has a single pass, so the view's emissive slot stays empty although the view
    // offers it.
    ASSERT_NO_FATAL_FAILURE(
        UseMaterial("decal_g.prop", DecalMaterial("decal_g.prop", R"([{"pass": "DecalGBuffer"}])")));
    mRig.Begin(1);
    RenderView* view = mRig.AddView(nullptr, {kGBuffer, kEmissive, kGlow});
    Frame({view});
    EXPECT_EQ(FrameRig::Draws(view, kGBuffer).size(), 1u);
    EXPECT_TRUE(FrameRig::Draws(view, kEmissive).empty());
    mRig.End();

    ASSERT_NO_FATAL_FAILURE(
        UseMaterial("decal_e.prop", DecalMaterial("decal_e.prop", R"([{"pass": "DecalEmissive"}])")));
    mServices.mEntries.clear();
    mRig.Begin(2);
    view = mRig.AddView(nullptr, {kGBuffer, kEmissive, kGlow});
    Frame({view});
    // If the effects found for the first material were kept, the decal would go on drawing in this
    // slot.
    EXPECT_TRUE(FrameRig::Draws(view, kGBuffer).empty());
    EXPECT_EQ(FrameRig::Draws(view, kEmissive).size(), 1u);
}

TEST_F(Decals, MaterialTimeMarksTheInstanceOnlyWhenItChanges) {
    ASSERT_NO_FATAL_FAILURE(UseMaterial("decal_a.prop", DecalMaterial("decal_a.prop")));
    mRig.Begin(1);
    // A frame has to run before the checks, since the instance is built while rendering and is
    // null until then.
    Frame({mRig.AddView(nullptr, {kGBuffer})});
    K7MaterialInstance* instance = mpDecal->mMaterial.GetInstance();
    ASSERT_NE(instance, nullptr);
    // Clears the change bits the build left behind, so whatever is set afterwards comes from the
    // time key.
    instance->mFlags &= ~eMaterialInstance_ChangeBits;
    // The time is already 0, so this is a change to the same value and must mark nothing.
    Set("decal", kTimeKey, 0.0f);
    EXPECT_EQ(instance->mFlags & eMaterialInstance_ChangeBits, 0u);
    Set("decal", kTimeKey, 1.5f);
    // Of the change bits exactly one may be set; a time change must not mark the rest of the
    // instance.
    EXPECT_EQ(instance->mFlags & eMaterialInstance_ChangeBits, uint32_t(eMaterialInstance_PreShaderDirty));
    EXPECT_FLOAT_EQ(mpDecal->mMaterialTime, 1.5f);
}

TEST_F(Decals, DestructionTakesEveryCallbackOffTheAgentAndTheMaterial) {
    // The test holds this handle to the end, so the material's property set can still be asked
    // after the decal is gone.
    Handle<PropertySet> m = Material(DecalMaterial("decal_a.prop"), "decal_a.prop");
    Set("decal", kMaterialKey, m);
    Agent* agent = scenetest::Find("decal");
    PropertySet* props = agent->mhAgentProps.GetObject();
    EXPECT_TRUE(props->HasKeyCallback(kSizeKey));
    EXPECT_TRUE(m.GetObject()->HasKeyCallback(Symbol("Material - Decal Normal Opacity")));
    // Compares addresses and does not look inside the object, so it can be asked about a decal
    // that has already been destroyed.
    const auto listed = [this](const void* object) {
        for (SceneRenderObject* o = mpScene->mRender.mRenderObjects.GetHead(); o;
             o = LinkedList<SceneRenderObject, 0>::Next(o))
            if (o == object) return true;
        return false;
    };
    // Converted to the list's element type while the object is alive: the comparison goes through
    // void pointers, and a RenderObject_Decal address need not equal that of its base.
    const SceneRenderObject* decal = mpDecal;
    EXPECT_TRUE(listed(decal));
    // Removing the entry destroys the decal, so mpDecal must not be used from here on.
    ASSERT_TRUE(
        agent->GetNode()->RemoveObjDataEntry(GetMetaClassDescription<RenderObject_Decal>(), Symbol()));
    EXPECT_FALSE(props->HasKeyCallback(kSizeKey));
    EXPECT_FALSE(props->HasKeyCallback(kMaterialKey));
    EXPECT_FALSE(m.GetObject()->HasKeyCallback(Symbol("Material - Decal Normal Opacity")));
    EXPECT_FALSE(listed(decal));
    // The decal was static by default and held one lock, which its destruction has to release.
    EXPECT_EQ(agent->GetNode()->GetLockCount(), 0);
}

// A tile owned by one node; the finder walks from the node it is given up,
// as the engine's does, so it answers for the owner itself too.
class DecalTestTile : public EnvironmentTile {
public:
    // An empty handle satisfies the interface; the lookup under test goes by node and tile
    // pointer.
    Handle<PropertySet> GetAgentProperties() override { return Handle<PropertySet>(); }
};
// Globals because SetFinder takes a plain function pointer, which cannot carry the test's own
// variables.
DecalTestTile* gDecalTile = nullptr;
Node* gDecalTileOwner = nullptr;
EnvironmentTile* FindDecalTestTile(Node* node) {
    // Starts with the node itself and climbs until the owner is found or the parents run out; a
    // null node gives null at once.
    for (; node; node = node->GetParent())
        if (node == gDecalTileOwner) return gDecalTile;
    return nullptr;
}

// The tile a decal belongs to is looked up from its node's parent: a decal
// on the tile's own agent is not in it, one under the tile's agent is.
TEST_F(Decals, TheTileIsFoundFromTheParentOfTheDecalsNode) {
    DecalTestTile tile;
    gDecalTile = &tile;
    EnvironmentTile::SetFinder(&FindDecalTestTile);
    Node* decalNode = scenetest::Find("decal")->GetNode();
    Node* holder = scenetest::Find("cam_other")->GetNode();
    ASSERT_TRUE(decalNode && holder);
    // In the first case the finder would answer for the decal's own node, but the search starts at
    // its parent, which is null, so no tile is found. In the second the parent is the owner.
    struct Case {
        const char* mName;
        bool mOwnNodeOwnsTheTile;
        bool mUnderTheOwner;
        bool mInTile;
    } const cases[] = {
        {"the decal's own node owns the tile", true, false, false},
        {"the decal hangs under the tile's owner", false, true, true},
        {"neither", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        gDecalTileOwner = c.mOwnNodeOwnsTheTile ? decalNode : holder;
        decalNode->AttachToParent(c.mUnderTheOwner ? holder : nullptr, false, true);
        // Called by hand because the owner is a test global, and changing it tells the decal
        // nothing; the decal repeats its lookup here.
        mpDecal->OnNodeAttachmentChanged();
        EXPECT_EQ(mpDecal->GetEnvironmentTile().get(), c.mInTile ? &tile : nullptr);
    }
    // The tile is a local, so the decal has to let go of it before the test returns. The owner is
    // cleared and the lookup repeated while the finder is still set; the finder goes last.
    decalNode->AttachToParent(nullptr, false, true);
    gDecalTileOwner = nullptr;
    mpDecal->OnNodeAttachmentChanged();
    EXPECT_EQ(mpDecal->GetEnvironmentTile().get(), nullptr);
    EnvironmentTile::SetFinder(nullptr);
    gDecalTile = nullptr;
}

}  // namespace renderdecal_test

namespace renderdecal_test {

// The frame builder's own view visibility: a view whose occlusion set puts
// the decal behind one of its planes does not draw it; a set it passes, and
// a view without a set, draw it at the set's fade (1 without a minimum size).
TEST_F(Decals, TheFrameBuildersViewVisibilityDrawsTheDecalOnlyWhereItsSetSeesIt) {
    ASSERT_NO_FATAL_FAILURE(UseMaterial("decal_a.prop", DecalMaterial("decal_a.prop")));
    SceneOcclusion& occlusion = SceneOcclusion::Get();
    // Replaces the fixture's double, so the requests of Update and the answers Render waits for
    // come from the real view visibility.
    SetRenderViewServices(&occlusion.GetViewVisibility());
    mRig.Begin(1);
    // Has to follow mRig.Begin and come before the occlusion frame is fetched, since the query
    // sets are added to that frame.
    occlusion.BeginFrame(nullptr, 0, &mRig.mHeap);
    K7OcclusionFrame* frame = mRig.mpViews->GetOcclusionFrame();
    ASSERT_NE(frame, nullptr);
    // Has no planes, so nothing is rejected by it.
    K7OcclusionCamera ahead;
    K7OcclusionCamera behind;
    // A point passes when z - 1000 is not negative. The decal sits at the origin with a radius of
    // 0.75, so its whole sphere is behind the plane.
    behind.mPlanes[behind.mPlaneCount++] = Vector4(0, 0, 1, -1000);  // z >= 1000 only
    RenderView* seen = mRig.AddView(nullptr, {kGBuffer});
    RenderView* hidden = mRig.AddView(nullptr, {kGBuffer});
    RenderView* untested = mRig.AddView(nullptr, {kGBuffer});
    // The sets must be in place before Frame runs, because Update makes the requests that test the
    // decal against them.
    seen->mParams.mpOcclusionSet = frame->AddQuerySet(ahead);
    hidden->mParams.mpOcclusionSet = frame->AddQuerySet(behind);
    Frame({seen, hidden, untested});
    EXPECT_EQ(FrameRig::Draws(seen, kGBuffer).size(), 1u);
    EXPECT_TRUE(FrameRig::Draws(hidden, kGBuffer).empty());
    EXPECT_EQ(FrameRig::Draws(untested, kGBuffer).size(), 1u);
    RenderViewServices& visibility = occlusion.GetViewVisibility();
    float fade = 0.0f;
    EXPECT_TRUE(visibility.WaitForVisibility(seen, visibility.FindVisibility(seen, mpDecal), &fade));
    EXPECT_FLOAT_EQ(fade, 1.0f);
    EXPECT_FALSE(visibility.WaitForVisibility(hidden, visibility.FindVisibility(hidden, mpDecal), &fade));
    // Outside a frame the builder began nothing is recorded.
    occlusion.EndFrame();
    // After EndFrame the request is refused with null, although the view and the decal are still
    // the same.
    EXPECT_EQ(visibility.RequestVisibility(seen, mpDecal, RenderVisibilityRequest(), &mRig.mHeap), nullptr);
    // Puts the double back so that the fixture ends in the state SetUp left it in.
    SetRenderViewServices(&mServices);
}

}  // namespace renderdecal_test
