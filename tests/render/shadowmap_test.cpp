// Local light shadow maps: which casters a spot light's camera keeps and in
// which of the four lists, the key layout, the static map cached across
// updates (kept, redrawn when a caster goes or comes, casters never cached
// forcing the dynamic part), the blur and EVSM program choice.
#include <gtest/gtest.h>

#include <vector>

#include "gameengine/core/linearheap.h"
#include "gameengine/render/k7occlusion.h"
#include "gameengine/render/lighting/shadowcamera.h"
#include "gameengine/render/lighting/shadowmap.h"
#include "gameengine/scene/camera.h"

namespace shadowmap_test {
namespace {

// Used twice for the light: as the quarter turn about x that tilts it downward, and as the full
// cone angle, so the cone reaches 45 degrees to each side of its axis.
constexpr float kRightAngle = 1.5707964f;

// A spot light 5 above the origin shining down through a right-angle cone.
class SpotShadowFixture : public ::testing::Test {
protected:
    // The light is described twice, once as the LocalShadowLight that builds the camera and once
    // as the ShadowCasterLight that culling reads. The two must agree, or casters would be tested
    // against a different cone than the camera sees. The query set comes last because it needs
    // both the frame and the camera.
    void SetUp() override {
        LocalShadowLight spot;
        spot.mType = 1;
        spot.mPosition = Vector3(0, 5, 0);
        spot.mRotation = Quaternion::FromAxisAngle(Vector3(1, 0, 0), kRightAngle);
        spot.mRange = 20;
        spot.mConeAngle = kRightAngle;
        Matrix4 matrix;
        int32_t count = 0;
        mpCamera = ShadowCamera::MakeLocalShadowCameras(&mHeap, &matrix, count, spot, 0.0f);
        ASSERT_NE(mpCamera, nullptr);
        mpFrame = K7OcclusionFrame::Create(&mHeap);
        ASSERT_NE(mpFrame, nullptr);
        mpSet = mpFrame->CreateQuerySet(mpCamera, 0.0f);
        ASSERT_NE(mpSet, nullptr);
        mLight.mType = 1;
        mLight.mMobility = eLightEnvStationary;
        mLight.mLightGroupMask = 1;
        mLight.mPosition = spot.mPosition;
        // The direction is written out by hand, so it has to change together with the rotation
        // above.
        mLight.mDirection = Vector3(0, -1, 0);
        mLight.mRange = spot.mRange;
        mLight.mConeAngle = spot.mConeAngle;
    }

    // The tests also write the other mobilities as bare numbers: 0 for a static light, 2 for a
    // moveable one.
    static constexpr int32_t eLightEnvStationary = 1;

    static ShadowCasterRecord Caster(uint64_t key, Vector3 centre, uint32_t flags = eShadowCaster_Static) {
        ShadowCasterRecord r;
        r.mStaticKey = key;
        // The offset of 1000 lets a test read from an entry's key which of the two keys was used:
        // caster 2 shows up as 1002 in a dynamic list.
        r.mDynamicKey = key + 1000;
        r.mRenderObjectIndex = int32_t(key);
        r.mLightGroupMask = 1;
        r.mFlags = flags;
        r.mCentre = centre;
        r.mRadius = 0.5f;
        return r;
    }

    // Culls against the fixture's single camera. The result is a mask with a bit per camera that
    // kept something, so here it is 1 or 0. The cache decides the split between new and cached
    // lists, so culling has to come before the UpdateCache call that takes those lists.
    uint32_t Cull(const std::vector<ShadowCasterRecord>& casters, ShadowCasterLists& lists,
                  const LocalShadowMapCache* cache, bool staticWanted = true) {
        K7OcclusionQuerySet* cameras[1] = {mpSet};
        return LocalShadowMaps::CullShadowCasters(&mHeap, lists, casters.data(), uint32_t(casters.size()), mLight,
                                                  cache, cameras, 1, staticWanted);
    }

    LinearHeap mHeap{0x40000};
    Camera* mpCamera = nullptr;
    K7OcclusionFrame* mpFrame = nullptr;
    K7OcclusionQuerySet* mpSet = nullptr;
    ShadowCasterLight mLight;
};

TEST_F(SpotShadowFixture, CullingSortsCastersIntoTheFourLists) {
    // The light is at height 5, so at height 0 the cone is 5 wide to each side: caster 5, 12 to
    // the side, falls outside. Caster 4 lies on the axis but 35 away, past the range of 20 even
    // with its radius of 0.5.
    std::vector<ShadowCasterRecord> casters = {
        Caster(1, {0, 0, 0}),                                 // static, seen
        Caster(2, {1, 1, 0}, 0),                              // dynamic, seen
        Caster(3, {0, 0, 1}, eShadowCaster_Static | eShadowCaster_NeverCached),  // drawn with the dynamic ones
        Caster(4, {0, -30, 0}),                               // beyond the range
        Caster(5, {12, 0, 0}),                                // outside the cone
        Caster(6, {0, 1, 0}),                                 // another light group
        Caster(7, {0, 2, 1}, eShadowCaster_StaticAlt),        // static by its other flag
    };
    // Indices run one behind the keys: this is caster 6, and the next line puts caster 7 in
    // environment group 3. A light whose own group is -1 still keeps caster 7.
    casters[5].mLightGroupMask = 2;
    casters[6].mEnvGroupIndex = 3;
    LocalShadowMapCache cache;
    ShadowCasterLists lists;
    EXPECT_EQ(Cull(casters, lists, &cache), 1u);
    using L = ShadowCasterLists;
    // The static ones are casters 1 and 7, the dynamic ones 2 and 3. The cache is still empty, so
    // nothing can land in a cached list.
    EXPECT_EQ(lists.mCounts[L::eStaticNew], 2u);
    EXPECT_EQ(lists.mCounts[L::eDynamicNew], 2u);
    EXPECT_EQ(lists.mCounts[L::eStaticCached] + lists.mCounts[L::eDynamicCached], 0u);
    // Camera 0's bit is bit 58 above the caster's own key.
    EXPECT_EQ(lists.mpEntries[L::eStaticNew][0].mKey, (uint64_t(1) << 58) | 1u);
    EXPECT_EQ(lists.mpEntries[L::eDynamicNew][0].mKey, (uint64_t(1) << 58) | 1002u);
    // Caster 3 carries the static flag, yet its entry uses the dynamic key, 1003, because it may
    // not be cached.
    EXPECT_EQ(lists.mpEntries[L::eDynamicNew][1].mKey, (uint64_t(1) << 58) | 1003u);
    EXPECT_NE(lists.mpEntries[L::eStaticNew][0].mpQueries[0], nullptr);
    // Query slots go by camera, and only one camera was passed.
    EXPECT_EQ(lists.mpEntries[L::eStaticNew][0].mpQueries[1], nullptr);
    // A key with all its bits set must not spill into the camera bits, so only its low 58 bits are
    // kept.
    EXPECT_EQ(LocalShadowMaps::MakeCasterKey(0xA, 0xFFFFFFFFFFFFFFFFull) >> 58, 0xAu);

    // A light of one environment group keeps only that group's casters.
    mLight.mEnvGroupIndex = 3;
    EXPECT_EQ(Cull(casters, lists, &cache), 1u);
    EXPECT_EQ(lists.mCounts[L::eStaticNew], 1u);
    EXPECT_EQ(lists.mCounts[L::eDynamicNew], 0u);
    mLight.mEnvGroupIndex = -1;
    // A static light draws no dynamic caster; static casters can be left out.
    mLight.mMobility = 0;
    EXPECT_EQ(Cull(casters, lists, &cache), 1u);
    // Caster 3 drops out along with caster 2, since being never cached makes it count as dynamic.
    EXPECT_EQ(lists.mCounts[L::eDynamicNew], 0u);
    EXPECT_EQ(lists.mCounts[L::eStaticNew], 2u);
    // With the light still static, leaving out static casters as well leaves nothing, so no camera
    // bit is set.
    EXPECT_EQ(Cull(casters, lists, &cache, false), 0u);
    EXPECT_EQ(lists.mCounts[L::eStaticNew], 0u);
    // Without a cache every caster is drawn with the dynamic ones.
    mLight.mMobility = 2;
    EXPECT_EQ(Cull(casters, lists, nullptr), 1u);
    // Casters 1, 2, 3 and 7, which are all that pass the range, cone and group tests.
    EXPECT_EQ(lists.mCounts[L::eDynamicNew], 4u);
    // A moveable light's cache counts once it has stood still for over 2 frames.
    cache.mUnchangedFrames = 2;
    EXPECT_FALSE(LocalShadowMaps::CacheCounts(&cache, 2));
    cache.mUnchangedFrames = 3;
    EXPECT_TRUE(LocalShadowMaps::CacheCounts(&cache, 2));
    EXPECT_TRUE(LocalShadowMaps::CacheCounts(&cache, 1));
    EXPECT_FALSE(LocalShadowMaps::CacheCounts(nullptr, 0));
}

TEST_F(SpotShadowFixture, TheStaticMapIsCachedUntilItsCastersChange) {
    std::vector<ShadowCasterRecord> casters = {Caster(1, {0, 0, 0}), Caster(2, {1, 0, 0}), Caster(3, {0, 0, 1})};
    LocalShadowMapCache cache;
    // Large enough for blur kind 2, which the loop below expects.
    cache.mSoftness = 1.6f;
    ShadowCasterLists lists;
    ShadowMapRedraw redraw;
    using L = ShadowCasterLists;
    struct Step {
        const char* what;
        size_t casters;
        bool addDynamic;
        bool redrawn, staticRedrawn;
    };
    // The steps share one cache and build on each other, so their order matters. When the dynamic
    // caster goes, the map is redrawn once more to remove its shadow, while the static map is
    // kept.
    const Step steps[] = {
        {"first update", 3, false, true, true},
        {"unchanged", 3, false, false, false},
        {"unchanged again", 3, false, false, false},
        {"one static caster fewer", 2, false, true, true},
        {"a dynamic caster comes", 2, true, true, false},
        {"it stays", 2, true, false, false},
        {"it goes", 2, false, true, false},
    };
    uint32_t frame = 10;
    for (const Step& s : steps) {
        std::vector<ShadowCasterRecord> now(casters.begin(), casters.begin() + long(s.casters));
        if (s.addDynamic) now.push_back(Caster(9, {-1, 0, 0}, 0));
        Cull(now, lists, &cache);
        EXPECT_EQ(LocalShadowMaps::UpdateCache(cache, lists, 1, 0, frame, redraw), s.redrawn) << s.what;
        // Checked on idle steps too: redraw is reused, so UpdateCache has to clear the flag left
        // by an earlier step.
        EXPECT_EQ(redraw.mbStatic, s.staticRedrawn) << s.what;
        if (s.redrawn) {
            EXPECT_EQ(cache.mLastUpdateFrame, frame) << s.what;
            EXPECT_TRUE(redraw.mbEVSM);
            EXPECT_EQ(redraw.mBlurKind, 2);
            EXPECT_EQ(redraw.mbDynamic, s.addDynamic) << s.what;
        }
        // Only static casters are counted here; the added dynamic one does not enter these keys.
        EXPECT_EQ(cache.mStaticKeys.size(), s.casters) << s.what;
        EXPECT_TRUE(cache.mbHasStaticMap);
        ++frame;
    }
    EXPECT_EQ(lists.mCounts[L::eStaticCached], 2u);
    // Every static caster gone: the map is let go and the dynamic part redrawn.
    Cull({}, lists, &cache);
    EXPECT_TRUE(LocalShadowMaps::UpdateCache(cache, lists, 1, 2, frame, redraw));
    EXPECT_FALSE(redraw.mbStatic);
    EXPECT_FALSE(cache.mbHasStaticMap);
    EXPECT_FALSE(redraw.mbEVSM);  // below quality 0 nothing is converted
}

TEST_F(SpotShadowFixture, ACasterNeverCachedRedrawsEveryUpdate) {
    std::vector<ShadowCasterRecord> casters = {Caster(1, {0, 0, 0}),
                                               Caster(2, {1, 0, 0}, eShadowCaster_Static | eShadowCaster_NeverCached)};
    LocalShadowMapCache cache;
    ShadowCasterLists lists;
    ShadowMapRedraw redraw;
    for (int frame = 0; frame < 4; ++frame) {
        Cull(casters, lists, &cache);
        // The sum is tested because the caster may be listed as new or as cached, depending on
        // what the last update stored.
        EXPECT_EQ(lists.mCounts[ShadowCasterLists::eDynamicNew] + lists.mCounts[ShadowCasterLists::eDynamicCached],
                  1u);
        EXPECT_TRUE(LocalShadowMaps::UpdateCache(cache, lists, 1, 1, uint32_t(frame), redraw)) << frame;
        // Caster 1's static map is drawn once and then reused, even though the dynamic part is
        // redrawn on each pass.
        EXPECT_EQ(redraw.mbStatic, frame == 0) << frame;
        EXPECT_TRUE(redraw.mbDynamic);
        EXPECT_NE(cache.mDynamicFlags & eShadowCaster_NeverCached, 0u);
    }
}

TEST(LocalShadowMaps, BlurKindsProgramsAndFeatureBits) {
    const struct {
        float softness;
        // The pairs bracket the thresholds: kind 1 starts above 0.01 and by 0.02, kind 2 above 1.5
        // and by 1.6.
        int32_t blur;
    } blurs[] = {{1.5f, 1}, {1.6f, 2}, {0.01f, 0}, {0.02f, 1}, {0.0f, 0}};
    for (const auto& b : blurs)
        EXPECT_EQ(LocalShadowMaps::BlurKind(b.softness), b.blur) << b.softness;
    const struct {
        // Types run on from 191 by blur kind, with layout 0 three further on: layout 0 with blur 1
        // gives 191 + 3 + 1 = 195.
        int32_t layout, blur, type;
        const char* name;
    } programs[] = {
        {1, 0, 191, "CS_EnvLightMakeEVSM_Linear_Blur0"},     {1, 1, 192, "CS_EnvLightMakeEVSM_Linear_Blur3x3"},
        {1, 2, 193, "CS_EnvLightMakeEVSM_Linear_Blur9x9"},   {0, 0, 194, "CS_EnvLightMakeEVSM_NonLinear_Blur0"},
        {0, 1, 195, "CS_EnvLightMakeEVSM_NonLinear_Blur3x3"}, {0, 2, 196, "CS_EnvLightMakeEVSM_NonLinear_Blur9x9"},
    };
    for (const auto& p : programs) {
        // Reset for each row, so a name left from the row before cannot pass.
        const char* name = nullptr;
        EXPECT_EQ(LocalShadowMaps::EVSMProgram(p.layout, p.blur, &name), p.type);
        EXPECT_STREQ(name, p.name);
    }
    EXPECT_EQ(LocalShadowMaps::EVSMFeatureBits(true, true, false), uint64_t(1) << 44);
    EXPECT_EQ(LocalShadowMaps::EVSMFeatureBits(true, true, true), (uint64_t(1) << 44) | (uint64_t(1) << 45));
    EXPECT_EQ(LocalShadowMaps::EVSMFeatureBits(false, true, true), uint64_t(1) << 45);
    // The third argument sets bit 45 only together with the second; alone it gives no bits.
    EXPECT_EQ(LocalShadowMaps::EVSMFeatureBits(false, false, true), 0u);
}

}  // namespace
}  // namespace shadowmap_test
