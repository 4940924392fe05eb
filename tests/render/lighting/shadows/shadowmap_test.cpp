// Local light shadow maps: which casters a spot light's camera keeps and in
// which of the four lists, the key layout, a culling's memo answering as a
// fresh culling whatever changed between frames, the static map cached across
// updates (kept, redrawn when a caster goes or comes, casters never cached
// forcing the dynamic part), the blur and EVSM program choice.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gameengine/core/base/linearheap.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/core/handles/resourceaddress.h"
#include "gameengine/render/gfx/effects/k7effectcache.h"
#include "gameengine/render/gfx/k7effectparametergroup.h"
#include "gameengine/render/gfx/effects/k7effecttypes.h"
#include "gameengine/render/gfx/effects/k7shaderpackageformat.h"
#include "gameengine/render/gfx/k7occlusion.h"
#include "gameengine/render/lighting/lightscene.h"
#include "gameengine/render/lighting/shadows/shadowcamera.h"
#include "gameengine/render/lighting/shadows/shadowmap.h"
#include "gameengine/render/gfx/rendertargets.h"
#include "gameengine/render/gfx/renderview.h"
#include "gameengine/scene/world/cameras/camera.h"
#include "gameengine/stream/datastreamfactory.h"
#include "render/rendertest.h"
#include "render/scenepipelinetest.h"

namespace shadowmap_test {
namespace {

// Radians, since FromAxisAngle takes them. As a cone angle it is the full opening, so the cone's
// edge lies 45 degrees off the axis.
constexpr float kRightAngle = 1.5707964f;

// A spot light 5 above the origin shining down through a right-angle cone.
class SpotShadowFixture : public ::testing::Test {
protected:
    // The light is described twice, once for building the camera and once for culling. Position,
    // range and cone are copied from one to the other so that both agree. The camera has to exist
    // before the query set, which is made for it.
    void SetUp() override {
        LocalShadowLight spot;
        spot.mType = 1;
        spot.mPosition = Vector3(0, 5, 0);
        // A quarter turn about x takes the camera's forward axis, +z, to -y. This is the same
        // direction the culling light is given as a vector below.
        spot.mRotation = Quaternion::FromAxisAngle(Vector3(1, 0, 0), kRightAngle);
        spot.mRange = 20;
        spot.mConeAngle = kRightAngle;
        Matrix4 matrix;
        int32_t count = 0;
        mpCamera = ShadowCamera::MakeLocalShadowCameras(&mHeap, &matrix, count, spot, 0.0f);
        ASSERT_NE(mpCamera, nullptr);
        mpFrame = K7OcclusionFrame::Create(&mHeap);
        ASSERT_NE(mpFrame, nullptr);
        // This one query set serves each call of Cull in a test. Tests that compare result counts
        // make their own sets instead.
        mpSet = mpFrame->CreateQuerySet(mpCamera, 0.0f);
        ASSERT_NE(mpSet, nullptr);
        mLight.mType = 1;
        mLight.mMobility = eLightEnvStationary;
        mLight.mLightGroupMask = 1;
        mLight.mPosition = spot.mPosition;
        mLight.mDirection = Vector3(0, -1, 0);
        mLight.mRange = spot.mRange;
        mLight.mConeAngle = spot.mConeAngle;
    }

    // Mobility is passed as a plain number in these tests: 0 is a static light, 1 this one, 2 a
    // moveable one.
    static constexpr int32_t eLightEnvStationary = 1;

    // The dynamic key is the static key plus 1000, so an entry's key tells which side a caster was
    // put on: caster 3 shows as 3 among the static ones and as 1003 among the dynamic ones. The
    // radius of 0.5 is small against the distances used, so a caster is clearly inside or outside
    // the cone.
    static LocalShadowCaster Caster(uint64_t key, Vector3 centre, uint32_t flags = eShadowCaster_Static) {
        LocalShadowCaster r;
        r.mStaticKey = key;
        r.mDynamicKey = key + 1000;
        r.mRenderObjectIndex = int32_t(key);
        r.mLightGroupMask = 1;
        r.mFlags = flags;
        r.mCentre = centre;
        r.mRadius = 0.5f;
        return r;
    }

    // Culls for the single camera of the fixture, always with the current mLight. A test changes
    // the light by writing to that member between calls. No memo is passed, so each call works
    // everything out again.
    uint32_t Cull(const std::vector<LocalShadowCaster>& casters, ShadowCasterLists& lists,
                  const LocalShadowMapCache* cache, bool staticWanted = true) {
        K7OcclusionQuerySet* cameras[1] = {mpSet};
        return LocalShadowMaps::CullShadowCasters(&mHeap, lists, casters.data(), uint32_t(casters.size()), mLight,
                                                  cache, cameras, 1, staticWanted);
    }

    // The camera, the occlusion frame and the culling all take this heap. The raw pointers below
    // are therefore never deleted here, and nothing made from the heap may be used after the
    // fixture is gone.
    LinearHeap mHeap{0x40000};
    Camera* mpCamera = nullptr;
    K7OcclusionFrame* mpFrame = nullptr;
    K7OcclusionQuerySet* mpSet = nullptr;
    ShadowCasterLight mLight;
};

// The light sits at height 5 with a range of 20. Caster 4 is 35 below it, out of range even with
// its radius. Caster 5 is 12 off the axis at a depth of 5, where a 45 degree edge has reached only
// 5. Casters 1, 2, 3 and 7 remain.
TEST_F(SpotShadowFixture, CullingSortsCastersIntoTheFourLists) {
    std::vector<LocalShadowCaster> casters = {
        Caster(1, {0, 0, 0}),                                 // static, seen
        Caster(2, {1, 1, 0}, 0),                              // dynamic, seen
        Caster(3, {0, 0, 1}, eShadowCaster_Static | eShadowCaster_NeverCached),  // drawn with the dynamic ones
        Caster(4, {0, -30, 0}),                               // beyond the range
        Caster(5, {12, 0, 0}),                                // outside the cone
        Caster(6, {0, 1, 0}),                                 // another light group
        Caster(7, {0, 2, 1}, eShadowCaster_StaticAlt),        // static by its other flag
    };
    // Indices run one behind the keys: casters[5] is key 6 and casters[6] is key 7. Mask 2 shares
    // no bit with the light's mask 1, so caster 6 drops out. Caster 7's environment group does not
    // matter until the light names one.
    casters[5].mLightGroupMask = 2;
    casters[6].mEnvGroupIndex = 3;
    LocalShadowMapCache cache;
    ShadowCasterLists lists;
    EXPECT_EQ(Cull(casters, lists, &cache), 1u);
    using L = ShadowCasterLists;
    // Casters 1 and 7 are the static ones, 2 and 3 the dynamic ones. The cache is still empty, so
    // none of them can be in a cached list.
    EXPECT_EQ(lists.mCounts[L::eStaticNew], 2u);
    EXPECT_EQ(lists.mCounts[L::eDynamicNew], 2u);
    EXPECT_EQ(lists.mCounts[L::eStaticCached] + lists.mCounts[L::eDynamicCached], 0u);
    // Camera 0's bit is bit 58 above the caster's own key.
    EXPECT_EQ(lists.mpEntries[L::eStaticNew][0].mKey, (uint64_t(1) << 58) | 1u);
    EXPECT_EQ(lists.mpEntries[L::eDynamicNew][0].mKey, (uint64_t(1) << 58) | 1002u);
    EXPECT_EQ(lists.mpEntries[L::eDynamicNew][1].mKey, (uint64_t(1) << 58) | 1003u);
    // The query slots go by camera index. With one camera, slot 0 holds a result and slot 1 stays
    // null.
    EXPECT_NE(lists.mpEntries[L::eStaticNew][0].mpQueries[0], nullptr);
    EXPECT_EQ(lists.mpEntries[L::eStaticNew][0].mpQueries[1], nullptr);
    // The caster's own key is cut to its low 58 bits. Otherwise a key of all ones would spill into
    // the camera bits and the shift would not give back 0xA.
    EXPECT_EQ(LocalShadowMaps::MakeCasterKey(0xA, 0xFFFFFFFFFFFFFFFFull) >> 58, 0xAu);

    // A light of one environment group keeps only that group's casters.
    mLight.mEnvGroupIndex = 3;
    // Only caster 7 carries group 3, and it is static, so one static entry is left and no dynamic
    // one.
    EXPECT_EQ(Cull(casters, lists, &cache), 1u);
    EXPECT_EQ(lists.mCounts[L::eStaticNew], 1u);
    EXPECT_EQ(lists.mCounts[L::eDynamicNew], 0u);
    mLight.mEnvGroupIndex = -1;
    // A static light draws no dynamic caster; static casters can be left out.
    mLight.mMobility = 0;
    EXPECT_EQ(Cull(casters, lists, &cache), 1u);
    // Caster 3 vanishes as well, although it has the static flag: being never cached puts it on
    // the dynamic side. The two static entries that stay are casters 1 and 7.
    EXPECT_EQ(lists.mCounts[L::eDynamicNew], 0u);
    EXPECT_EQ(lists.mCounts[L::eStaticNew], 2u);
    // With static casters unwanted and dynamic ones ruled out by the light's mobility, nothing is
    // left to draw and the result is 0.
    EXPECT_EQ(Cull(casters, lists, &cache, false), 0u);
    EXPECT_EQ(lists.mCounts[L::eStaticNew], 0u);
    // Without a cache every caster is drawn with the dynamic ones.
    mLight.mMobility = 2;
    EXPECT_EQ(Cull(casters, lists, nullptr), 1u);
    // These are casters 1, 2, 3 and 7. The light's mobility is 2 here, so dynamic casters are
    // allowed again.
    EXPECT_EQ(lists.mCounts[L::eDynamicNew], 4u);
    // A moveable light's cache counts once it has stood still for over 2 frames.
    cache.mUnchangedFrames = 2;
    EXPECT_FALSE(LocalShadowMaps::CacheCounts(&cache, 2));
    cache.mUnchangedFrames = 3;
    EXPECT_TRUE(LocalShadowMaps::CacheCounts(&cache, 2));
    EXPECT_TRUE(LocalShadowMaps::CacheCounts(&cache, 1));
    // A missing cache never counts, not even for a static light, so a null pointer is a valid
    // argument.
    EXPECT_FALSE(LocalShadowMaps::CacheCounts(nullptr, 0));
}

// Two cullings' lists entry by entry: keys, flags, objects, which cameras'
// results exist and what they hold.
void ExpectSameLists(const ShadowCasterLists& a, const ShadowCasterLists& b, const std::string& what) {
    for (int32_t l = 0; l < ShadowCasterLists::eListCount; ++l) {
        // The counts must match before entries are indexed. A failed ASSERT leaves only this
        // helper, so the calling test carries on with its next frame.
        ASSERT_EQ(a.mCounts[l], b.mCounts[l]) << what << ", list " << l;
        for (uint32_t e = 0; e < a.mCounts[l]; ++e) {
            const ShadowCasterEntry& x = a.mpEntries[l][e];
            const ShadowCasterEntry& y = b.mpEntries[l][e];
            EXPECT_EQ(x.mKey, y.mKey) << what << ", list " << l << " entry " << e;
            EXPECT_EQ(x.mFlags, y.mFlags) << what;
            EXPECT_EQ(x.mRenderObjectIndex, y.mRenderObjectIndex) << what;
            for (int i = 0; i < 4; ++i) {
                // Past this check both pointers are null or both are set. Testing x alone is then
                // enough before the two are dereferenced.
                ASSERT_EQ(x.mpQueries[i] == nullptr, y.mpQueries[i] == nullptr) << what << ", camera " << i;
                if (!x.mpQueries[i]) continue;
                const auto* p = static_cast<const K7OcclusionResult*>(x.mpQueries[i]);
                const auto* q = static_cast<const K7OcclusionResult*>(y.mpQueries[i]);
                EXPECT_NE(p, q) << what << ": each culling makes its own results";
                EXPECT_EQ(p->mKind, q->mKind) << what;
                EXPECT_EQ(p->mState, q->mState) << what;
                // The floats are compared exactly, without a tolerance, because a remembered
                // answer has to be the same value a new calculation gives.
                EXPECT_EQ(p->mScreenArea, q->mScreenArea) << what;
                EXPECT_EQ(p->mFade, q->mFade) << what;
                EXPECT_EQ(p->mDepth, q->mDepth) << what;
                EXPECT_EQ(p->mRectMin[0], q->mRectMin[0]) << what;
                EXPECT_EQ(p->mRectMax[1], q->mRectMax[1]) << what;
                EXPECT_EQ(p->mStraddleMask, q->mStraddleMask) << what;
            }
        }
    }
}

// A culling that keeps a memo answers, frame after frame, what a culling
// without one answers, whatever changed in between: nothing, the cache's
// keys (recorded from the lists, or one dropped), a caster's place or
// flags, the light's groups, its camera, or a moveable light's cache
// starting to count.
TEST_F(SpotShadowFixture, ACullingWithAMemoAnswersAsAFreshOne) {
    // The same light moved by half a unit along x. Its camera is built up front, and the case that
    // moves the camera swaps it in.
    LocalShadowLight moved;
    moved.mType = 1;
    moved.mPosition = Vector3(0.5f, 5, 0);
    moved.mRotation = Quaternion::FromAxisAngle(Vector3(1, 0, 0), kRightAngle);
    moved.mRange = 20;
    moved.mConeAngle = kRightAngle;
    Matrix4 matrix;
    int32_t count = 0;
    Camera* movedCamera = ShadowCamera::MakeLocalShadowCameras(&mHeap, &matrix, count, moved, 0.0f);
    ASSERT_NE(movedCamera, nullptr);

    // Everything a case may change besides the light. It is built anew for each case, so neither
    // cached keys nor a memo carry over from the case before.
    struct World {
        std::vector<LocalShadowCaster> casters;
        LocalShadowMapCache cache;
        Camera* camera;
    };
    const struct {
        const char* what;
        int32_t mobility;
        // A plain function pointer, which lambdas without captures convert to. Whatever a change
        // touches must therefore come in as a parameter.
        void (*change)(World&, ShadowCasterLight&, Camera*);
    } cases[] = {
        {"nothing", 1, [](World&, ShadowCasterLight&, Camera*) {}},
        {"a cached key dropped", 1, [](World& w, ShadowCasterLight&, Camera*) { w.cache.mStaticKeys.pop_back(); }},
        {"the cache emptied", 1, [](World& w, ShadowCasterLight&, Camera*) { w.cache.mStaticKeys.clear(); }},
        {"a caster moved", 1, [](World& w, ShadowCasterLight&, Camera*) { w.casters[0].mCentre.x += 0.25f; }},
        {"a caster became static", 1,
         [](World& w, ShadowCasterLight&, Camera*) { w.casters[1].mFlags = eShadowCaster_Static; }},
        {"the light's groups", 1, [](World& w, ShadowCasterLight& l, Camera*) {
             // The casters are made with mask 1, so under mask 2 all would drop out. Giving
             // casters[4], key 6, the new mask leaves exactly one to be kept.
             l.mLightGroupMask = 2;
             w.casters[4].mLightGroupMask = 2;
         }},
        {"the camera moved", 1, [](World& w, ShadowCasterLight& l, Camera* c) {
             // The camera and the light's position have to move together, since the culling is
             // given both.
             w.camera = c;
             l.mPosition.x = 0.5f;
         }},
        {"a moveable light's cache starts to count", 2,
         [](World& w, ShadowCasterLight&, Camera*) { w.cache.mUnchangedFrames = 3; }},
    };
    for (const auto& c : cases) {
        // The cases write to the fixture's light, so it is put back at the end of each round.
        // Otherwise mask 2 or the shifted position would leak into the next case.
        const ShadowCasterLight light = mLight;
        mLight.mMobility = c.mobility;
        World w;
        w.casters = {Caster(1, {0, 0, 0}), Caster(2, {1, 1, 0}, 0),
                     Caster(3, {0, 0, 1}, eShadowCaster_Static | eShadowCaster_NeverCached),
                     Caster(5, {12, 0, 0}), Caster(6, {0, 1, 2})};
        w.camera = mpCamera;
        // Two is the last value at which a moveable light's cache does not count yet. The last
        // case raises it to 3 and so crosses the limit.
        w.cache.mUnchangedFrames = 2;
        // Frame 0 fills the memo, frame 1 culls right after the change, and frame 2 culls again
        // with no further change by the case. A memo that is stale, or that is refreshed wrongly,
        // shows up in one of the last two.
        for (int frame = 0; frame < 3; ++frame) {
            if (frame == 1) c.change(w, mLight, movedCamera);
            // Each culling gets a query set of its own, new every frame. Their results can then be
            // told apart and counted separately.
            K7OcclusionQuerySet* memoSet = mpFrame->CreateQuerySet(w.camera, 0.0f);
            K7OcclusionQuerySet* freshSet = mpFrame->CreateQuerySet(w.camera, 0.0f);
            ShadowCasterLists withMemo, fresh;
            // The memo lives in the cache and is handed in as the last argument. The second call
            // leaves that argument out and so has nothing to reuse, while both read the same
            // cached keys.
            const uint32_t a = LocalShadowMaps::CullShadowCasters(&mHeap, withMemo, w.casters.data(),
                                                                  uint32_t(w.casters.size()), mLight, &w.cache,
                                                                  &memoSet, 1, true, &w.cache.mCulling);
            const uint32_t b = LocalShadowMaps::CullShadowCasters(&mHeap, fresh, w.casters.data(),
                                                                  uint32_t(w.casters.size()), mLight, &w.cache,
                                                                  &freshSet, 1, true);
            const std::string what = std::string(c.what) + ", frame " + std::to_string(frame);
            EXPECT_EQ(a, b) << what;
            ExpectSameLists(withMemo, fresh, what);
            // Reusing an answer does not excuse the memo from making results: its set must end up
            // with as many as the fresh one.
            EXPECT_EQ(memoSet->GetResultCount(), freshSet->GetResultCount()) << what;
            ShadowMapRedraw redraw;
            // This has to follow both cullings, because it records the lists' keys in the cache.
            // Run between them, it would have the second culling sort against other keys than the
            // first. From the next frame on, the recorded casters can count as cached.
            LocalShadowMaps::UpdateCache(w.cache, withMemo, mLight.mMobility, 1, uint32_t(frame), redraw);
        }
        mLight = light;
    }
}

TEST_F(SpotShadowFixture, TheStaticMapIsCachedUntilItsCastersChange) {
    std::vector<LocalShadowCaster> casters = {Caster(1, {0, 0, 0}), Caster(2, {1, 0, 0}), Caster(3, {0, 0, 1})};
    LocalShadowMapCache cache;
    // Above the limit for the widest blur, so each redraw below expects blur kind 2. A softness of
    // 1.5 would give kind 1.
    cache.mSoftness = 1.6f;
    ShadowCasterLists lists;
    ShadowMapRedraw redraw;
    using L = ShadowCasterLists;
    struct Step {
        const char* what;
        // How many casters from the front of the vector are present. A step with 2 thus loses
        // caster 3, and no other.
        size_t casters;
        bool addDynamic;
        bool redrawn, staticRedrawn;
    };
    const Step steps[] = {
        {"first update", 3, false, true, true},
        {"unchanged", 3, false, false, false},
        {"unchanged again", 3, false, false, false},
        {"one static caster fewer", 2, false, true, true},
        {"a dynamic caster comes", 2, true, true, false},
        {"it stays", 2, true, false, false},
        {"it goes", 2, false, true, false},
    };
    // The number advances on steps without a redraw too, so the update frame kept in the cache is
    // only compared on steps that draw.
    uint32_t frame = 10;
    for (const Step& s : steps) {
        std::vector<LocalShadowCaster> now(casters.begin(), casters.begin() + long(s.casters));
        if (s.addDynamic) now.push_back(Caster(9, {-1, 0, 0}, 0));
        Cull(now, lists, &cache);
        // The lists just culled are weighed against what the cache recorded last time. When a
        // static caster leaves, nothing new appears: two cached entries against three recorded
        // keys is what calls for the redraw.
        EXPECT_EQ(LocalShadowMaps::UpdateCache(cache, lists, 1, 0, frame, redraw), s.redrawn) << s.what;
        EXPECT_EQ(redraw.mbStatic, s.staticRedrawn) << s.what;
        if (s.redrawn) {
            EXPECT_EQ(cache.mLastUpdateFrame, frame) << s.what;
            EXPECT_TRUE(redraw.mbEVSM);
            EXPECT_EQ(redraw.mBlurKind, 2);
            // When the dynamic caster goes, the map is redrawn with no dynamic part at all, which
            // removes the shadow it left behind. The static part is kept in that step.
            EXPECT_EQ(redraw.mbDynamic, s.addDynamic) << s.what;
        }
        // A departed caster's key must leave the cache too. The dynamic caster is not counted
        // among these keys.
        EXPECT_EQ(cache.mStaticKeys.size(), s.casters) << s.what;
        EXPECT_TRUE(cache.mbHasStaticMap);
        ++frame;
    }
    EXPECT_EQ(lists.mCounts[L::eStaticCached], 2u);
    // Every static caster gone: the map is let go and the dynamic part redrawn.
    Cull({}, lists, &cache);
    // The culling before this ran on zero casters, so two recorded keys meet empty lists. That
    // still counts as a change and returns true, though there is no static caster to draw.
    EXPECT_TRUE(LocalShadowMaps::UpdateCache(cache, lists, 1, 2, frame, redraw));
    EXPECT_FALSE(redraw.mbStatic);
    EXPECT_FALSE(cache.mbHasStaticMap);
    EXPECT_FALSE(redraw.mbEVSM);  // below quality 0 nothing is converted
}

TEST_F(SpotShadowFixture, ACasterNeverCachedRedrawsEveryUpdate) {
    std::vector<LocalShadowCaster> casters = {Caster(1, {0, 0, 0}),
                                               Caster(2, {1, 0, 0}, eShadowCaster_Static | eShadowCaster_NeverCached)};
    LocalShadowMapCache cache;
    ShadowCasterLists lists;
    ShadowMapRedraw redraw;
    for (int frame = 0; frame < 4; ++frame) {
        Cull(casters, lists, &cache);
        // The sum is checked because it does not matter here whether the caster is listed as new
        // or as cached, only that it stays on the dynamic side.
        EXPECT_EQ(lists.mCounts[ShadowCasterLists::eDynamicNew] + lists.mCounts[ShadowCasterLists::eDynamicCached],
                  1u);
        // An ordinary dynamic caster that stays put causes no redraw, as the test above shows. The
        // never cached flag is what makes the difference, while the static part is still drawn
        // just once, on frame 0.
        EXPECT_TRUE(LocalShadowMaps::UpdateCache(cache, lists, 1, 1, uint32_t(frame), redraw)) << frame;
        EXPECT_EQ(redraw.mbStatic, frame == 0) << frame;
        EXPECT_TRUE(redraw.mbDynamic);
        EXPECT_NE(cache.mDynamicFlags & eShadowCaster_NeverCached, 0u);
    }
}

TEST(LocalShadowMaps, BlurKindsProgramsAndFeatureBits) {
    // The pairs close in on the two limits: kind 0 turns into 1 between 0.01 and 0.02, and kind 1
    // into 2 between 1.5 and 1.6.
    const struct {
        float softness;
        int32_t blur;
    } blurs[] = {{1.5f, 1}, {1.6f, 2}, {0.01f, 0}, {0.02f, 1}, {0.0f, 0}};
    for (const auto& b : blurs)
        EXPECT_EQ(LocalShadowMaps::BlurKind(b.softness), b.blur) << b.softness;
    // The types run in two groups of three: layout 1 starts at 191 and layout 0 at 194, with the
    // blur kind added. Layout 0 with blur 2 gives 194 + 2 = 196.
    const struct {
        int32_t layout, blur, type;
        const char* name;
    } programs[] = {
        {1, 0, 191, "CS_EnvLightMakeEVSM_Linear_Blur0"},     {1, 1, 192, "CS_EnvLightMakeEVSM_Linear_Blur3x3"},
        {1, 2, 193, "CS_EnvLightMakeEVSM_Linear_Blur9x9"},   {0, 0, 194, "CS_EnvLightMakeEVSM_NonLinear_Blur0"},
        {0, 1, 195, "CS_EnvLightMakeEVSM_NonLinear_Blur3x3"}, {0, 2, 196, "CS_EnvLightMakeEVSM_NonLinear_Blur9x9"},
    };
    for (const auto& p : programs) {
        const char* name = nullptr;
        EXPECT_EQ(LocalShadowMaps::EVSMProgram(p.layout, p.blur, &name), p.type);
        EXPECT_STREQ(name, p.name);
    }
    // Bit 44 follows the first argument. Bit 45 shows up only in the cases where the second and
    // third are both true.
    EXPECT_EQ(LocalShadowMaps::EVSMFeatureBits(true, true, false), uint64_t(1) << 44);
    EXPECT_EQ(LocalShadowMaps::EVSMFeatureBits(true, true, true), (uint64_t(1) << 44) | (uint64_t(1) << 45));
    EXPECT_EQ(LocalShadowMaps::EVSMFeatureBits(false, true, true), uint64_t(1) << 45);
    EXPECT_EQ(LocalShadowMaps::EVSMFeatureBits(false, false, true), 0u);
}

// Stand-in programs of the six conversions in their four feature variants,
// loaded into a fresh effect cache and marked created.
void LoadEVSMPrograms() {
    // The fresh cache has to be in place before the pointer is fetched, since everything below
    // works on that instance.
    rendertest::FreshEffectCache();
    K7EffectCache* cache = K7EffectCache::Get();
    ASSERT_NE(cache, nullptr);
    // One compute shader serves all the programs. Its mask names the three parameters the dispatch
    // test looks up: 133 for the output and 137 and 138 for the inputs.
    std::vector<K7ShaderPackageShader> shaders(1);
    shaders[0].mStage = eEffectShader_Compute;
    for (uint32_t id : {133u, 137u, 138u})
        shaders[0].mMask.Set(id);
    std::vector<K7ShaderPackageProgram> records;
    for (int32_t type = 191; type <= 196; ++type)
        for (uint32_t variant = 0; variant < 4; ++variant) {
            // Six types times four variants make 24 records. Bit 0 of the variant stands for
            // feature 44 and bit 1 for feature 45, so variant 2 has feature 45 alone.
            K7ShaderPackageProgram r;
            r.mType = uint32_t(type);
            K7EffectStaticFeatures features;
            for (int32_t bit : {44, 45})
                if (variant & (1u << (bit - 44))) {
                    features.Set(bit);
                    r.mFeatures.Set(bit);
                }
            r.mQuality = uint32_t(cache->FindEffect(type, features, 0, 0)->mQuality);  // the highest quality
            K7ShaderPackagePass pass;
            pass.mShaders[0] = 0;
            pass.mGroupSize[0] = pass.mGroupSize[1] = 8;
            pass.mGroupSize[2] = 1;
            r.mPasses.push_back(pass);
            records.push_back(r);
        }
    std::vector<std::vector<uint8_t>> code(shaders.size(), std::vector<uint8_t>(4, 0));
    // The stream is made over this buffer by pointer and size. Being static, the bytes outlive the
    // function, and a later call replaces them only after it has asked for a fresh cache.
    static std::vector<uint8_t> sPackage;
    sPackage = WriteShaderPackage(196, shaders, code, records);
    ASSERT_TRUE(cache->LoadShaderPackage(DataStreamFactory::CreateBufferStream(
                                             ResourceAddress(Symbol("evsm.k7fxpack")), sPackage.data(), sPackage.size()),
                                         "test"));
    for (const K7ShaderPackageProgram& r : records) {
        K7EffectStaticFeatures features;
        for (int32_t bit : {44, 45})
            if (r.mFeatures.Has(bit)) features.Set(bit);
        // Each program is looked up by type and features, just as it was recorded. A null here
        // means the package did not provide that combination.
        K7EffectCacheProgram* program =
            cache->FindProgram(cache->FindEffect(int32_t(r.mType), features, 0, 0), 0, false);
        ASSERT_NE(program, nullptr) << r.mType;
        cache->SetProgramState(program, eProgramState_Created);
    }
}

// The target bound to a parameter of the dispatch, -1 without one.
int32_t DispatchTarget(const GFXDispatch* d, uint32_t parameter, bool* writable = nullptr) {
    // The first list node is part of the dispatch itself and the others hang off it. The first
    // group that has the parameter decides the answer.
    for (const K7EffectParameterList* n = &d->mParameters; n; n = n->mpNext) {
        const K7EffectParameterGroup* g = n->mpGroup;
        if (!g) continue;
        const int32_t e = g->FindEntry(parameter);
        if (e < 0) continue;
        // Written only when the parameter is found, so the caller has to give the flag a starting
        // value.
        if (writable) *writable = g->GetEntry(uint32_t(e)).mKind == eEffectBinding_TargetWrite;
        uint32_t id = 0;
        // The target's id is four bytes at offset 8 of the slot. Copying them avoids reading
        // through a pointer of the wrong type or alignment.
        __builtin_memcpy(&id, g->SlotOf(uint32_t(e)) + 8, 4);
        return int32_t(id);
    }
    return -1;
}

TEST(LocalShadowMaps, MakeEVSMDispatchesOverTheMapWithItsSources) {
    // The order matters: allocators first, then the targets' quality, then the programs, and only
    // then a frame that records with them.
    Memory::InitializeAllocators();
    RenderTargets::SetupForQuality(0);
    LoadEVSMPrograms();
    const int32_t quality = 0;
    scenepipelinetest::RecordedFrame frame;
    auto target = [&frame](int32_t usage) {
        RenderTargetDesc desc;
        desc.mUsage = usage;
        desc.mWidth = desc.mHeight = 256;
        return RenderView::AddTransientTarget(&frame.mRegistry, desc);
    };
    const int32_t staticMap = target(eRenderTargetUsage_Depth), dynamicMap = target(eRenderTargetUsage_Depth);
    const int32_t output = target(eRenderTargetUsage_R32UI);
    const EVSMOutputBlock block{output, 2, 64, 128};
    const struct {
        // With both maps, the static one is input 0 and the dynamic one input 1. With a single
        // map, that map takes input 0 whichever it is, input 1 stays unbound (-1) and feature 45
        // is off.
        int32_t layout, blur, staticSource, dynamicSource;
        int32_t type, input0, input1;
        bool twoInputs;
    } cases[] = {
        {0, 2, staticMap, dynamicMap, 196, staticMap, dynamicMap, true},
        {1, 0, staticMap, -1, 191, staticMap, -1, false},
        {0, 1, -1, dynamicMap, 195, dynamicMap, -1, false},
    };
    for (const auto& c : cases) {
        // A new view for each case, so a child count of exactly 1 shows what this one call
        // recorded.
        RenderView* view = frame.AddView("Convert");
        ASSERT_TRUE(LightScene::MakeEVSM(view, &frame.mRegistry, c.layout, c.blur, c.staticSource,
                                              c.dynamicSource, true, block, 256, quality));
        ASSERT_EQ(view->mChildren.mCount, 1);
        const auto* pass = static_cast<const RenderPass*>(view->mChildren.mpHead);
        EXPECT_STREQ(pass->mpName, "Make EVSM");
        ASSERT_EQ(pass->mDispatchCount, 1u);
        const GFXDispatch* d = pass->mpDispatches;
        // The dispatch holds threads, not groups: the full map size of 256 is expected, not 256 /
        // 8 = 32 for the programs' groups of 8.
        EXPECT_EQ(d->mThreads[0], 256u);
        EXPECT_EQ(d->mThreads[1], 256u);
        EXPECT_EQ(d->mThreads[2], 1u);
        ASSERT_NE(d->mpProgram, nullptr);
        EXPECT_EQ(d->mpProgram->mpEffect->mType, c.type);
        EXPECT_TRUE(d->mpProgram->mpEffect->mStaticFeatures.Has(44));
        EXPECT_EQ(d->mpProgram->mpEffect->mStaticFeatures.Has(45), c.twoInputs);
        bool writable = false;
        // The output must be bound for writing. The flag starts as false, so a parameter that is
        // not found fails the next check too.
        EXPECT_EQ(DispatchTarget(d, 133, &writable), output);
        EXPECT_TRUE(writable);
        EXPECT_EQ(DispatchTarget(d, 137), c.input0);
        EXPECT_EQ(DispatchTarget(d, 138), c.input1);
        const K7EffectParameterGroup* g = d->mParameters.mpGroup;
        ASSERT_NE(g, nullptr);
        EXPECT_GE(g->FindEntry(9), 0) << "the block's place goes in the shadow parameters";
    }
    // No source, no output or no frame: nothing is recorded.
    RenderView* none = frame.AddView("None");
    EXPECT_FALSE(LightScene::MakeEVSM(none, &frame.mRegistry, 0, 0, -1, -1, true, block, 256, quality));
    EXPECT_FALSE(LightScene::MakeEVSM(none, &frame.mRegistry, 0, 0, staticMap, -1, true, EVSMOutputBlock(), 256,
                                           quality));
    // Both refused calls must leave the view untouched, not just return false.
    EXPECT_EQ(none->mChildren.mCount, 0);
    // Drops the cache with the programs loaded for this test, so that later tests do not find them
    // marked as created.
    K7EffectCache::Destroy();
}

}  // namespace
}  // namespace shadowmap_test
