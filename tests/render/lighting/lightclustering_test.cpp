// Visible lights and their clusters: the enable and LOD tests, the forced
// modulated light, the sort key, the grid and slice sizes, the box bounds of
// wide spots, gathering (view mask, fade, the invisible tail), the light
// volume tests and the clusters against brute-force sampling.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "gameengine/core/base/linearheap.h"
#include "gameengine/render/lighting/environmentlight.h"
#include "gameengine/meta/records/k7stateblocks.h"
#include "gameengine/render/lighting/lightclustering.h"
#include "gameengine/render/lighting/lightclusteringjob.h"
#include "gameengine/render/lighting/lightscene.h"
#include "gameengine/render/pipeline/environmenttile.h"
#include "gameengine/render/gfx/renderconfig.h"
#include "gameengine/render/gfx/rendertargets.h"
#include "gameengine/render/gfx/renderview.h"
#include "render/rendertargetstest.h"

namespace lightclustering_test {
namespace {

constexpr float kPi = 3.14159265f;

// Builds a point light that passes the enable test by default: stationary, with state flags 7.
// Callers change single fields afterwards to switch one condition off at a time.
EnvLightDesc Point(const Vector3& at, float radius) {
    EnvLightDesc d;
    d.mType = eLightEnvType_Point;
    d.mMobility = eLightEnvMobility_Stationary;
    d.mPosition = at;
    d.mRadius = radius;
    d.mStateFlags = 7;
    return d;
}

// A spot at `at` opening along `axis` (rotation taken from +z to the axis).
EnvLightDesc Spot(const Vector3& at, const Vector3& axis, float radius, float outerDegrees) {
    // Starts from the point light and turns its local +z onto the axis. The quaternion (cross, 1 +
    // dot) divided by its length is the shortest rotation between two unit vectors, which is why
    // the axis is normalized first.
    EnvLightDesc d = Point(at, radius);
    d.mType = eLightEnvType_Spot;
    const Vector3 z(0, 0, 1), a = axis.Normalized();
    const Vector3 c = Cross(z, a);
    const float w = 1.0f + Dot(z, a);
    // For an axis of (0, 0, -1) both the cross product and w are zero, so normalizing would divide
    // by zero. A half turn about x takes +z to -z instead.
    if (w < 1e-6f)
        d.mRotation = Quaternion(1, 0, 0, 0);
    else
        d.mRotation = Quaternion(c.x, c.y, c.z, w) * (1.0f / std::sqrt(c.LengthSquared() + w * w));
    // The angles are full opening angles in radians: 60 degrees gives 1.047, and InsideLight
    // halves it to 30 degrees on each side of the axis.
    d.mSpotAngleOuter = outerDegrees * kPi / 180.0f;
    d.mSpotAngleInner = d.mSpotAngleOuter * 0.5f;
    return d;
}

// The reference the volume and cluster tests are measured against. It works from the light's
// description alone and calls none of the functions under test, so a mistake there cannot hide
// itself here.
bool InsideLight(const Vector3& q, const EnvLightDesc& d) {
    const Vector3 v = q - d.mPosition;
    if (v.LengthSquared() > d.mRadius * d.mRadius) return false;
    if (d.mType != eLightEnvType_Spot) return true;
    const Vector3 axis = (Vector3(0, 0, 1) * d.mRotation).Normalized();
    const float h = std::max(d.mSpotAngleInner, d.mSpotAngleOuter) * 0.5f;
    // Compares dot products instead of angles, so there is no division by the length of v. At the
    // apex both sides are zero and the point counts as inside; a half-angle above 90 degrees works
    // too, as its cosine is negative.
    return Dot(v, axis) >= std::cos(h) * v.Length();
}

// A camera at the origin looking down -z.
LightViewRecord View(uint32_t width, uint32_t height, float nearClip = 0.1f, float farClip = 100.0f) {
    // The view matrix has no rotation or offset, so view space and world space agree for this
    // camera. The cluster sampling relies on that when it compares view-space points with
    // world-space lights.
    LightViewRecord v;
    MatrixLookAtRH(v.mView, Vector3(0, 0, 0), Vector3(0, 0, -1), Vector3(0, 1, 0));
    const float fov = 60.0f * kPi / 180.0f;
    v.mAspect = float(width) / float(height);
    MatrixPerspectiveFovRH(v.mProjection, fov, v.mAspect, nearClip, farClip);
    v.mNearClip = nearClip;
    v.mFarClip = farClip;
    v.mWidth = width;
    v.mHeight = height;
    // Half of the 60 degree vertical field, so about 0.577. It must match the field of view given
    // to the projection, because the sampling unprojects with it.
    v.mTanHalfFovY = std::tan(fov * 0.5f);
    return v;
}

EnvLightData Data(int32_t mobility, uint32_t lodFlags, int32_t behaviour) {
    EnvLightData d;
    d.mDesc = Point(Vector3(), 1.0f);
    d.mDesc.mMobility = mobility;
    // The low bits keep the light enabled, while the LOD bits sit above them: 0x10000 covers
    // quality 0, 0x20000 quality 1, and 0x40000 both 2 and 3, as the cases below show.
    d.mFlags = 7 | lodFlags;
    d.mLODBehavior = behaviour;
    return d;
}

TEST(LightClusteringTest, EnableAndLODTestsFollowQualityBehaviourAndMobility) {
    const struct {
        int32_t mobility;
        uint32_t lod;
        int32_t behaviour, quality;
        bool includeBaked, expected;
    } cases[] = {
        {1, 0, 0, 0, false, true},             // no LOD: a stationary light takes part
        {1, 0x10000, 0, 0, true, false},       // LOD on High, Disable: out at High
        {1, 0x10000, 0, 1, true, true},        // ... but not at Medium
        {1, 0x40000, 0, 2, true, false},       // Low covers quality 2
        {1, 0x40000, 0, 3, true, false},       // and 3
        {1, 0x40000, 0, 4, true, true},        // no bit for other qualities
        {1, 0x20000, 1, 1, false, false},      // BakeOnly without baked lights
        {1, 0x20000, 1, 1, true, true},        // BakeOnly with them
        {0, 0, 0, 0, false, false},            // static lights only when baked ones count
        {0, 0, 0, 0, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mobility " << c.mobility << " lod " << c.lod << " quality " << c.quality);
        // The third argument, the forced flag, is false here, so the outcome rests on the LOD,
        // mobility and baked rules.
        EXPECT_EQ(LightAffectsView(Data(c.mobility, c.lod, c.behaviour), c.quality, false, c.includeBaked),
                  c.expected);
    }
    // Both checks below pass true for the forced flag and for baked lights. Forcing therefore
    // overrides neither a hidden state nor a radius that is practically zero.
    EnvLightData off = Data(1, 0, 0);
    // 5 is 7 without bit 1. Only the description changes; mFlags stays 7, so the result has to
    // come from the description's state flags.
    off.mDesc.mStateFlags = 5;  // the tile is hidden
    EXPECT_FALSE(LightAffectsView(off, 0, true, true));
    EnvLightData tiny = Data(1, 0, 0);
    tiny.mDesc.mRadius = 1e-6f;
    EXPECT_FALSE(LightAffectsView(tiny, 0, true, true));
}

TEST(LightClusteringTest, AModulatedStationaryLightIsForcedOnWhateverItsColour) {
    EnvLightData d = Data(eLightEnvMobility_Stationary, 0, 0);
    // With zero intensity and a black colour the light adds nothing, so it is dropped unless
    // something forces it on. The next checks change only the shadow type, then the mobility.
    d.mDesc.mIntensity = 0.0f;
    d.mDesc.mColor = Color{0, 0, 0, 1};
    EXPECT_FALSE(LightAffectsView(d, 0, IsModulatedShadowLight(d, false), true));
    d.mShadowType = eLightEnvShadowType_Modulated;
    EXPECT_TRUE(IsModulatedShadowLight(d, false));
    EXPECT_TRUE(LightAffectsView(d, 0, IsModulatedShadowLight(d, false), true));
    // The modulated type alone does not count for a static light; the second argument makes it
    // count whatever the mobility.
    d.mDesc.mMobility = eLightEnvMobility_Static;
    EXPECT_FALSE(IsModulatedShadowLight(d, false));
    EXPECT_TRUE(IsModulatedShadowLight(d, true));  // the quality entry's forced bit
}

// The key's top bit is set for lights that are not static. Below it the high half holds priority +
// 2047 clamped to 0..4095, and the low 16 bits hold brightness times 255 clamped to 0..65535. So
// priority 5000 gives 4095, -3000 gives 0, and intensity 1000 gives 65535, not a carry into the
// priority. Pure red at 2.0 * 0.5 gives 76, since red weighs about 0.3.
TEST(LightClusteringTest, TheSortKeyPutsMobilityAndPriorityAboveBrightness) {
    const struct {
        int32_t mobility, priority;
        Color colour;
        float intensity, dimmer;
        uint32_t key;
    } cases[] = {
        {0, 0, {1, 1, 1, 1}, 1.0f, 1.0f, (2047u << 16) | 255u},
        {1, 0, {1, 1, 1, 1}, 1.0f, 1.0f, ((0x8000u | 2047u) << 16) | 255u},
        {2, 5000, {0, 0, 0, 1}, 1.0f, 1.0f, (0x8000u | 4095u) << 16},
        {1, -3000, {1, 0, 0, 1}, 2.0f, 0.5f, (0x8000u << 16) | 76u},
        {1, 1, {1, 1, 1, 1}, 1000.0f, 1.0f, ((0x8000u | 2048u) << 16) | 65535u},
        {1, 0, {1, 1, 1, 1}, -1.0f, 1.0f, (0x8000u | 2047u) << 16},
    };
    for (const auto& c : cases) {
        EnvLightDesc d = Point(Vector3(), 1.0f);
        d.mMobility = c.mobility;
        d.mColor = c.colour;
        d.mIntensity = c.intensity;
        d.mIntensityDimmer = c.dimmer;
        EXPECT_EQ(MakeLightSortKey(d, c.priority), c.key) << c.priority;
    }
}

TEST(LightClusteringTest, GridSlicesAndWideSpotBounds) {
    LightClusteringJob job;
    job.Setup(View(1920, 1080, 0.1f, 100.0f), 0, nullptr, 0, nullptr);
    // Tiles are 32 pixels wide and high, and a partial tile counts as a whole one: 1920 / 32 = 60,
    // while 1080 / 32 = 33.75 becomes 34. Each tile has 16 slices, and each cluster takes 8 words
    // of light bits.
    EXPECT_EQ(job.mGridWidth, 60u);
    EXPECT_EQ(job.mGridHeight, 34u);
    // The grid the light manager allocates for the view is the job's.
    EXPECT_EQ(ComputeLightClusterConstants(1920, 1080, 0.1f, 100.0f, false).GridElements(), 60u * 34u * 16u * 8u);
    const struct {
        float depth;
        uint32_t slice;
    } slices[] = {{-20.0f, 0}, {0.05f, 0}, {4.9f, 0}, {100.0f, 15}, {1000.0f, 15}, {std::nanf(""), 0}};
    // Depths outside the range clamp to the first or last slice. NaN needs an answer of its own,
    // because converting it to an unsigned integer is undefined in C++; here it lands in slice 0.
    for (const auto& s : slices) EXPECT_EQ(job.GetSlice(s.depth), s.slice) << s.depth;
    // Slices are spaced logarithmically. Evenly spaced ones would put depth 50 of 100 near slice
    // 8, so a result above 10 tells the two apart.
    EXPECT_GT(job.GetSlice(50.0f), 10u);
    // A far clip below twice the slicing near still slices finitely.
    LightClusteringJob close;
    // A far clip of 6 leaves little room beyond the slicing near of 5, where a scale taken from
    // the logarithm of their ratio could grow out of hand. The far clip must still reach the last
    // slice.
    close.Setup(View(64, 64, 0.1f, 6.0f), 0, nullptr, 0, nullptr);
    EXPECT_TRUE(std::isfinite(close.mSliceScale));
    EXPECT_EQ(close.GetSlice(6.0f), 15u);

    Matrix4 identity;
    Vector3 points[8];
    // A narrow cone is bounded by five points, a wide one by the eight corners of a box. A pyramid
    // around 171 degrees would need a base half-width of 4 * tan(85.5 degrees), about 51 for a
    // range of only 4, and the tangent has no limit towards 180.
    EXPECT_EQ(BuildSpotLightBounds(points, Spot(Vector3(), Vector3(0, 0, -1), 4.0f, 60.0f), identity), 5u);
    EXPECT_EQ(BuildSpotLightBounds(points, Spot(Vector3(), Vector3(0, 0, -1), 4.0f, 171.0f), identity), 8u);
    EXPECT_EQ(GetLightVolumeCorners(points, Point(Vector3(1, 2, 3), 1.0f), identity), 8u);
    // The corners run from the minimum to the maximum: (1, 2, 3) minus the radius 1 comes first
    // and plus the radius comes last. The values are small whole numbers, so exact comparison
    // holds.
    EXPECT_EQ(points[0], Vector3(0, 1, 2));
    EXPECT_EQ(points[7], Vector3(2, 3, 4));
}

TEST(LightClusteringTest, ALightBehindTheNearPlaneBinsIntoSliceZeroAndOneAtTheFarClipIntoFifteen) {
    const LightViewRecord view = View(320, 240, 0.1f, 100.0f);
    ClusterLight lights[3];
    lights[0].mDesc = Point(Vector3(0, 0, 3), 2.0f);      // entirely behind the camera
    lights[1].mDesc = Point(Vector3(0, 0, -2), 1.0f);     // nearer than 5
    lights[2].mDesc = Point(Vector3(0, 0, -99.5f), 3.0f); // at the far clip
    // Bit 0 stands for view 0, the view index passed to Setup below.
    for (ClusterLight& l : lights) l.mViewMask = 1;
    // The job writes into the caller's buffer, so it is sized from the same pixel size: 10 * 8
    // tiles * 16 slices * 8 words = 10240 elements.
    std::vector<uint32_t> out(ComputeLightClusterConstants(320, 240, 0.1f, 100.0f, false).GridElements());
    auto job = std::make_unique<LightClusteringJob>();
    job->Setup(view, 0, lights, 3, out.data());
    EXPECT_EQ(job->Run(), 0);
    const uint32_t W = job->mGridWidth, H = job->mGridHeight;
    // Counts the clusters of one slice that hold the light. In the buffer x runs fastest, then the
    // row, then the slice, with 8 words per cluster. Light i is bit i, so these three lights all
    // lie in the first word.
    auto bitsIn = [&](uint32_t slice, uint32_t bit) {
        uint32_t n = 0;
        for (uint32_t y = 0; y < H; ++y)
            for (uint32_t x = 0; x < W; ++x) n += (out[((slice * H + y) * W + x) * 8] >> bit) & 1u;
        return n;
    };
    auto slicesOf = [&](uint32_t bit) {
        std::vector<uint32_t> s;
        for (uint32_t k = 0; k < 16; ++k)
            if (bitsIn(k, bit)) s.push_back(k);
        return s;
    };
    // Behind the camera: its bounds project onto the near plane, within the
    // screen, at slice 0; no cluster lies behind the camera to take it.
    Vector3 lo, hi;
    ASSERT_TRUE(ProjectLightBounds(lo, hi, lights[0].mDesc, view.mView, view.mProjection, view.mNearClip));
    EXPECT_GE(lo.x, -1.0f);
    EXPECT_LE(hi.x, 1.0f);
    // Depth counts positive in front of the camera. The sphere spans z from 1 to 5, which is depth
    // -5 to -1, so even its far side is negative.
    EXPECT_LT(hi.z, 0.0f);
    EXPECT_EQ(job->GetSlice(lo.z), 0u);
    EXPECT_EQ(job->GetSlice(hi.z), 0u);
    EXPECT_TRUE(slicesOf(0).empty());
    // This sphere spans depths 1 to 3, inside the first slice. The next one spans 96.5 to 102.5
    // and so crosses the far clip, yet it stays in the last slice and is not dropped.
    EXPECT_EQ(slicesOf(1), std::vector<uint32_t>{0});
    EXPECT_EQ(slicesOf(2), std::vector<uint32_t>{15});
    // A light of another view is not binned.
    lights[1].mViewMask = 2;
    // The same buffer is used again, and the first run left this light's bit in slice 0. An empty
    // result therefore also shows that a run does not keep bits from the one before.
    job->Setup(view, 0, lights, 3, out.data());
    job->Run();
    EXPECT_TRUE(slicesOf(1).empty());
}

TEST(LightClusteringTest, VolumeTestsNeverMissWhatSamplingFinds) {
    // The fixed seed makes a run repeatable with the same standard library. The distribution's
    // exact output differs between libraries, so the counts at the end are loose lower bounds.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    const EnvLightDesc spots[] = {Spot(Vector3(0, 0, 0), Vector3(0, 0, -1), 6.0f, 50.0f),
                                  Spot(Vector3(1, 2, -1), Vector3(1, -1, 0.5f), 4.0f, 120.0f),
                                  Spot(Vector3(0, 0, 0), Vector3(0, 1, 0), 5.0f, 10.0f)};
    uint32_t hits = 0, misses = 0;
    for (const EnvLightDesc& spot : spots) {
        for (int s = 0; s < 300; ++s) {
            const Vector3 centre(u(random) * 8.0f, u(random) * 8.0f, u(random) * 8.0f);
            // Radii run from 0.2 to 2.2, and centres fill a cube of 8 units either way, so the
            // spheres fall inside, across and well outside the cones.
            const float radius = 0.2f + (u(random) + 1.0f);
            bool sampled = false;
            for (int k = 0; k < 400 && !sampled; ++k) {
                Vector3 o(u(random), u(random), u(random));
                // Rejects points of the cube outside the unit ball. About 52 percent remain, so
                // some 210 of the 400 tries test a real point of the sphere.
                if (o.LengthSquared() > 1.0f) continue;
                sampled = InsideLight(centre + o * radius, spot);
            }
            const bool tested = SphereTouchesSpotCone(centre, radius, spot);
            // The check runs one way only. A sampled point inside the cone proves contact, so the
            // test must report it, but finding no point proves nothing: a thin contact can slip
            // between samples, and the test may also be conservative.
            if (sampled) {
                EXPECT_TRUE(tested) << centre.x << " " << centre.y << " " << centre.z << " r " << radius;
            }
            (tested ? hits : misses) += 1;
        }
    }
    EXPECT_GT(hits, 15u);
    EXPECT_GT(misses, 50u);  // the test rejects, not only accepts

    // This cone reaches 5 units along +x with a half-angle of 20 degrees, so it rises no higher
    // than 5 * sin(20 degrees), about 1.7. The spot at y = 4 pointing up is clear of it.
    const EnvLightDesc a = Spot(Vector3(0, 0, 0), Vector3(1, 0, 0), 5.0f, 40.0f);
    const struct {
        EnvLightDesc other;
        bool overlap;
    } pairs[] = {
        {Spot(Vector3(3, 0, 0), Vector3(-1, 0, 0), 5.0f, 40.0f), true},   // facing each other
        {Spot(Vector3(3, 0, 0), Vector3(0, 0, 1), 5.0f, 30.0f), true},    // apex inside a's cone
        {Spot(Vector3(0, 4, 0), Vector3(0, 1, 0), 3.0f, 30.0f), false},   // pointing away above
        {Point(Vector3(4, 0, 0), 1.0f), true},
        {Point(Vector3(-3, 0, 0), 1.0f), false},                          // behind the apex
        {Point(Vector3(20, 0, 0), 1.0f), false},
    };
    for (const auto& p : pairs) {
        EXPECT_EQ(LightsOverlap(a, p.other), p.overlap) << p.other.mPosition.x << " " << p.other.mPosition.y;
        // The arguments are swapped because overlap has to be symmetric, although a spot against a
        // point and a point against a spot may be handled differently.
        EXPECT_EQ(LightsOverlap(p.other, a), p.overlap);
    }
    // A position 100 units away and a radius of zero could never overlap by volume, so the answer
    // must come from the type: a directional key light overlaps the spot, and an ambient one does
    // not.
    EnvLightDesc key = Point(Vector3(100, 0, 0), 0.0f);
    key.mType = eLightEnvType_DirectionalKey;
    EXPECT_TRUE(LightsOverlap(a, key));
    EnvLightDesc ambient = key;
    ambient.mType = eLightEnvType_Ambient;
    EXPECT_FALSE(LightsOverlap(a, ambient));
}

TEST(LightClusteringTest, ClustersHoldEveryLightThatSamplingFindsInThem) {
    // The spot lights' bounds come from the lighting area, as the light manager's install sets up.
    InstallLightSelectionServices();
    const LightViewRecord view = View(256, 192, 0.5f, 60.0f);
    std::vector<ClusterLight> lights;
    const EnvLightDesc descs[] = {Point(Vector3(-2, 1, -8), 2.5f), Point(Vector3(3, -1, -20), 6.0f),
                                  Spot(Vector3(0, 2, -6), Vector3(0.3f, -1, -0.4f), 7.0f, 45.0f),
                                  Spot(Vector3(-1, 0, -1), Vector3(0, 0, -1), 12.0f, 25.0f)};
    for (const EnvLightDesc& d : descs) lights.push_back({d, 1u});
    std::vector<uint32_t> out(ComputeLightClusterConstants(256, 192, 0.1f, 100.0f, false).GridElements());
    auto job = std::make_unique<LightClusteringJob>();
    job->Setup(view, 0, lights.data(), uint32_t(lights.size()), out.data());
    job->Run();
    const uint32_t W = job->mGridWidth, H = job->mGridHeight;
    const float F = view.mFarClip;
    // The 17 borders of the 16 slices, as fractions of the far clip. They invert slice =
    // log2(depth / far) * scale + bias. The first and last are set directly, because slice 0
    // reaches back to the near clip and slice 15 ends at the far clip.
    float b[17];
    b[0] = view.mNearClip / F;
    for (int i = 1; i < 16; ++i) b[i] = std::exp2((float(i) - job->mSliceBias) / job->mSliceScale);
    b[16] = 1.0f;
    std::mt19937 random(3);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    uint32_t set = 0, found = 0, missed = 0;
    for (uint32_t k = 0; k < 16; ++k)
        for (uint32_t y = 0; y < H; ++y)
            for (uint32_t x = 0; x < W; ++x) {
                const uint32_t word = out[((k * H + y) * W + x) * 8];
                for (uint32_t i = 0; i < lights.size(); ++i) {
                    const bool bit = (word >> i) & 1u;
                    set += bit;
                    bool inside = false;
                    for (int s = 0; s < 40 && !inside; ++s) {
                        // A point of the cluster: depth in the slice, screen position in the tile.
                        const float depth = F * (b[k] + (b[k + 1] - b[k]) * u(random));
                        // Maps a random point of the 32-pixel tile to -1..1 across the screen.
                        // Tile 0 starts at -1, and tile 7 ends at 8 * 32 / 256 * 2 - 1 = 1. The y
                        // line is flipped because row 0 is the top of the screen.
                        const float sx = (float(x) + u(random)) * 32.0f / 256.0f * 2.0f - 1.0f;
                        const float sy = 1.0f - (float(y) + u(random)) * 32.0f / 192.0f * 2.0f;
                        // Skips points off the screen in a partial last tile. At 256 by 192 the
                        // tiles fit exactly, so this matters once the view size is not a multiple
                        // of 32.
                        if (sx > 1.0f || sy < -1.0f) continue;
                        // Half the height of the view at this depth. Scaling the screen position
                        // by it, and x also by the aspect, undoes the projection; z is negative
                        // because the camera looks down -z.
                        const float t = depth * view.mTanHalfFovY;
                        inside = InsideLight(Vector3(sx * t * view.mAspect, sy * t, -depth), lights[i].mDesc);
                    }
                    // Only a light found in a cluster that lacks its bit is a miss. A bit with no
                    // sample behind it is allowed, since binning may be conservative; the limit on
                    // the total below keeps that in check.
                    if (inside) {
                        ++found;
                        if (!bit) ++missed;
                    }
                }
            }
    EXPECT_EQ(missed, 0u);
    // Guards against an empty pass: if the sampling hardly ever hit a light, zero misses would
    // mean nothing.
    EXPECT_GT(found, 100u);
    // With 8 * 6 * 16 clusters and four lights there are 3072 possible bits, and fewer than 768
    // may be set. A job that marked every cluster would pass the miss check but fail here.
    EXPECT_LT(set, W * H * 16 * uint32_t(lights.size()) / 4);  // far from every cluster
}

TEST(LightClusteringTest, GatheringListsVisibleLightsFirstAndTheOthersFromTheEnd) {
    std::vector<std::unique_ptr<EnvironmentLight>> owned;
    // The vector owns the lights and the raw pointers are borrowed. They stay valid as the vector
    // grows, because only the unique_ptrs move, not the lights.
    auto make = [&](const Vector3& at, float radius, uint32_t flags) {
        auto l = std::make_unique<EnvironmentLight>();
        l->mType = eLightEnvType_Point;
        l->mMobility = eLightEnvMobility_Moveable;
        l->mWorldTransform.mTrans = at;
        l->mRadius = radius;
        l->mColor = Color{1, 1, 1, 1};
        l->mIntensity = l->mIntensityDimmer = 1.0f;
        l->mFlags = flags;
        l->mVisibleThresholdScale = 1.0f;
        l->mShadowType = eLightEnvShadowType_PerLight;
        owned.push_back(std::move(l));
        return owned.back().get();
    };
    // One light for each outcome: plainly visible, disabled by flags 5, too small on screen, and
    // large enough to enclose the camera.
    EnvironmentLight* lights[] = {make(Vector3(0, 0, -10), 3.0f, 7), make(Vector3(0, 0, -10), 3.0f, 5),
                                  make(Vector3(0, 0, -90), 0.3f, 7), make(Vector3(0, 0, -10), 30.0f, 7)};
    LightViewRecord views[1] = {View(640, 480)};
    VisibleLight array[8];
    ViewLightList list;
    list.mpViews = views;
    list.mViewCount = 1;
    list.mpLights = array;
    // Both lists share this array. Visible lights fill it from index 0 upwards and the others from
    // index 7 downwards, so the first one rejected is in slot 7 and the second in slot 6.
    list.mCapacity = 8;
    LinearHeap heap(0x4000);
    // The shadow setting is the render configuration's (on by default).
    const bool configured = RenderConfig::GetShadowQuality() != 0;
    RenderConfig::Initialize();
    const int32_t shadowQuality = RenderConfig::GetShadowQuality();
    ASSERT_NE(shadowQuality, 0);
    GatherViewSettings settings;
    // The light of radius 0.3 at distance 90 covers about 0.6 percent of the half screen height,
    // so its share of the screen area is far below this.
    settings.mVisibilityThreshold = 0.001f;
    GatherViewLights(0, lights, 4, list, &heap, settings);
    // The tiny far light's coverage is below the threshold: faded out.
    ASSERT_EQ(list.mVisibleCount, 2u);
    ASSERT_EQ(list.mInvisibleCount, 2u);
    EXPECT_EQ(array[0].mpLight, lights[0]);
    EXPECT_EQ(array[1].mpLight, lights[3]);
    EXPECT_EQ(array[7].mpLight, lights[1]);
    EXPECT_EQ(array[6].mpLight, lights[2]);
    EXPECT_EQ(array[0].mViewMask, 1u);
    // The depth range is the centre's depth less and plus the radius: 10 - 3 and 10 + 3.
    EXPECT_FLOAT_EQ(array[0].mDepthMin, 7.0f);
    EXPECT_FLOAT_EQ(array[0].mDepthMax, 13.0f);
    EXPECT_GT(array[0].mCoverage, 0.01f);
    EXPECT_FLOAT_EQ(array[1].mCoverage, 1.0f);  // around the camera: the whole screen
    EXPECT_FLOAT_EQ(array[0].mFade, 1.0f);
    EXPECT_EQ(array[0].mSortKey, MakeLightSortKey(array[0].mData));
    EXPECT_NE(array[0].mpShadowState, nullptr);
    // The entry points at the light's own shadow state and holds no separate one. With shadow
    // quality 0 the second gathering leaves this pointer null.
    EXPECT_EQ(array[0].mpShadowState, lights[0]->GetLocalShadowState());
    // Without a threshold every seen light is fully visible.
    settings.mVisibilityThreshold = 0.0f;
    RenderConfig::SetShadowQuality(0);
    GatherViewLights(0, lights, 4, list, &heap, settings);
    // The setting is shared by the whole process, so it goes back before anything else runs, and
    // before the possible shutdown.
    RenderConfig::SetShadowQuality(shadowQuality);
    if (!configured) RenderConfig::Shutdown();
    // The tiny light is back among the visible ones, while the light with flags 5 stays out
    // whatever the threshold.
    EXPECT_EQ(list.mVisibleCount, 3u);
    EXPECT_EQ(array[0].mpShadowState, nullptr);

    // With the light scene a light takes its tile's group, a light of no tile
    // group 0; a list of kind 2 keeps no group index.
    EnvironmentTile tile;
    LightEnvEntry entries[2];
    LightScene scene;
    scene.envEntries = entries;
    scene.envEntryCapacity = 2;
    // One entry is already in use as group 0, so the tile added next gets index 1.
    scene.envEntryCount = 1;
    ASSERT_EQ(scene.AddGroup(&tile), 1);
    lights[3]->mpTile = &tile;
    settings.mpLightScene = &scene;
    for (const int32_t kind : {0, 2}) {
        list.mKind = kind;
        GatherViewLights(0, lights, 4, list, &heap, settings);
        // The threshold is still zero, so the same three lights are visible and only the group
        // index can differ between the kinds.
        ASSERT_EQ(list.mVisibleCount, 3u);
        for (uint32_t i = 0; i < list.mVisibleCount; ++i)
            EXPECT_EQ(array[i].mGroupIndex, kind != 2 && array[i].mpLight == lights[3] ? 1 : 0) << kind;
    }
    // The tile is declared after the lights and so is destroyed before them. Clearing the pointer
    // keeps the light from outliving the tile it refers to.
    lights[3]->mpTile = nullptr;
}

// A light that gives no light (black, intensity 0) is gathered only when its
// shadow is modulated: by its shadow type, or by bit 1 (0x2) of its quality
// entry for the list's quality, the bit the deferred shadows read too.
TEST(LightClusteringTest, GatheringForcesOnALightWhoseQualityEntryHasTheModulatedBit) {
    const struct {
        const char* what;
        int32_t quality;
        uint32_t flags;
        int32_t entry;
        bool gathered;
    } cases[] = {
        {"no bit", 0, 0x0u, 0, false},         {"bit 1 of the list's entry", 0, 0x2u, 0, true},
        {"bit 1 at Medium", 1, 0x2u, 1, true}, {"bits 0 and 1", 2, 0x3u, 2, true},
        {"bit 0 alone", 0, 0x1u, 0, false},    {"bit 1 of another entry", 0, 0x2u, 1, false},
    };
    LightViewRecord views[1] = {View(640, 480)};
    VisibleLight array[2];
    LinearHeap heap(0x4000);
    GatherViewSettings settings;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh light for each case, so no flag carries over. The array outlives it, which means
        // its entries may be read only within the same pass of the loop.
        EnvironmentLight light;
        light.mType = eLightEnvType_Point;
        light.mMobility = eLightEnvMobility_Moveable;
        light.mWorldTransform.mTrans = Vector3(0, 0, -10);
        light.mRadius = 3.0f;
        light.mColor = Color{0, 0, 0, 1};
        light.mIntensity = 0.0f;
        light.mFlags = 7;
        light.mVisibleThresholdScale = 1.0f;
        light.mShadowType = eLightEnvShadowType_PerLight;
        // The flags go into the entry named by the case, which need not be the list's quality. In
        // the last case entry 1 has the bit while the list asks for quality 0, so the light stays
        // out.
        light.mInternalData.mEntryForQuality[c.entry].mFlags.mFlags = c.flags;
        EnvironmentLight* lights[] = {&light};
        ViewLightList list;
        list.mpViews = views;
        list.mViewCount = 1;
        list.mpLights = array;
        list.mCapacity = 2;
        list.mQuality = c.quality;
        GatherViewLights(0, lights, 1, list, &heap, settings);
        EXPECT_EQ(list.mVisibleCount, c.gathered ? 1u : 0u);
        // The shadow state is released while the light exists and before the heap is reset, so it
        // never refers to heap memory that has been given back.
        light.FreeShadowState();
        heap.Reset();
    }
}

// A view without an occlusion frame sees every light, the ones behind its
// camera too; a light the enable test turns off is listed at the end
// whatever the views see.
TEST(LightClusteringTest, AViewWithoutAnOcclusionFrameSeesEveryLight) {
    std::vector<std::unique_ptr<EnvironmentLight>> owned;
    auto make = [&](const Vector3& at, float intensity) {
        auto l = std::make_unique<EnvironmentLight>();
        l->mType = eLightEnvType_Point;
        l->mMobility = eLightEnvMobility_Moveable;
        l->mWorldTransform.mTrans = at;
        l->mRadius = 1.0f;
        l->mColor = Color{1, 1, 1, 1};
        l->mIntensity = intensity;
        l->mIntensityDimmer = 1.0f;
        l->mFlags = 7;
        owned.push_back(std::move(l));
        return owned.back().get();
    };
    // In front of the cameras, behind them, and in front but dark.
    EnvironmentLight* lights[] = {make(Vector3(0, 0, -10), 1.0f), make(Vector3(0, 0, 20), 1.0f),
                                  make(Vector3(0, 0, -10), 0.0f)};
    // Two identical views, so a light seen by both has mask 3, one bit for each view.
    LightViewRecord views[2] = {View(640, 480), View(640, 480)};
    VisibleLight array[4];
    ViewLightList list;
    list.mpViews = views;
    list.mViewCount = 2;
    list.mpLights = array;
    list.mCapacity = 4;
    LinearHeap heap(0x4000);
    GatherViewSettings settings;
    // A zero threshold turns fading by size off, leaving the enable test as the only thing that
    // can reject a light here.
    settings.mVisibilityThreshold = 0.0f;
    GatherViewLights(0, lights, 3, list, &heap, settings);
    ASSERT_EQ(list.mVisibleCount, 2u);
    ASSERT_EQ(list.mInvisibleCount, 1u);
    const struct {
        uint32_t slot;
        EnvironmentLight* light;
        uint32_t mask;
    } cases[] = {{0, lights[0], 3u}, {1, lights[1], 3u}, {3, lights[2], 0u}};
    for (const auto& c : cases) {
        EXPECT_EQ(array[c.slot].mpLight, c.light) << c.slot;
        EXPECT_EQ(array[c.slot].mViewMask, c.mask) << c.slot;
    }
}

// The scene is shared by all the rows and remembers which buffers have been cleared, so the order
// of the table matters. The plain and the modulated buffer each get their own first clear, and the
// quarter-size passes request none.
TEST(LightClusteringTest, DeferredShadowPassesPickTheirBufferClearOnceAndKeepTheDarkest) {
    K7RenderStateBlock::InitializeFieldTable();  // as the render engine's start-up does
    DeferredShadowScene scene;
    const struct {
        bool quarter, modulated;
        int32_t colour, depth;
        uint8_t clears;
    } cases[] = {
        {false, false, eRenderTargetID_DeferredShadows, eRenderTargetID_DepthBuffer, 1},
        {false, false, eRenderTargetID_DeferredShadows, eRenderTargetID_DepthBuffer, 0},  // only the first clears
        {false, true, eRenderTargetID_DeferredShadows + 1, eRenderTargetID_DepthBuffer, 1},
        {true, false, eRenderTargetID_DeferredShadowsQuarter, eRenderTargetID_DepthBufferQuarter, 0},
        {true, true, eRenderTargetID_DeferredShadowsQuarter + 1, eRenderTargetID_DepthBufferQuarter, 0},
    };
    for (const auto& c : cases) {
        RenderPassParams pass;
        SetDeferredShadowTargets(pass, scene, c.quarter, c.modulated);
        EXPECT_EQ(pass.mTargets.mColor[0].mId, c.colour);
        EXPECT_EQ(pass.mTargets.mDepth.mId, c.depth);
        EXPECT_EQ(pass.mbClearColor, c.clears) << c.quarter << c.modulated;
        EXPECT_EQ(pass.mPassId, 21);
        EXPECT_EQ(pass.mSortMode, 2);
    }
    const struct {
        uint32_t channel;
        bool modulated;
        uint32_t mask;
    } masks[] = {{0, false, 1}, {1, false, 2}, {3, false, 8}, {6, false, 4}, {2, true, 7}};
    // A plain light writes one channel, chosen by its index modulo 4: channel 6 becomes 2, which
    // is mask 4. A modulated one writes the first three channels, mask 7, whatever its index.
    for (const auto& m : masks) {
        // Works on a copy, so the shared default state is unchanged for the next case and for
        // other tests.
        K7RenderStateBlock state = K7RenderStateBlock::sDefault;
        SetDeferredShadowWriteMask(state, m.channel, m.modulated, 0);
        EXPECT_EQ(K7RenderStateBlock::GetField(state, eRenderState_ColorWriteMask), m.mask) << m.channel;
        EXPECT_EQ(K7RenderStateBlock::GetField(state, eRenderState_BlendEnable), 1u);
        // With the minimum operation the lower value stays in the buffer, so overlapping shadows
        // do not add up and the drawing order does not change the result.
        EXPECT_EQ(K7RenderStateBlock::GetField(state, eRenderState_BlendOp), 3u);  // minimum
        EXPECT_EQ(K7RenderStateBlock::GetField(state, eRenderState_SrcBlend), 1u);
        EXPECT_EQ(K7RenderStateBlock::GetField(state, eRenderState_DestBlend), 1u);
    }
}

// On a device of tier 3 (flags 15 and 19), modulated shadows draw into the
// scene's own colour and depth with plain writes of every channel, clearing
// nothing and leaving the shadow buffer's first clear to its first plain
// pass; other kinds and plain shadows keep the shadow buffers.
TEST(LightClusteringTest, ATierThreeDeviceDrawsModulatedShadowsIntoTheScenesOwnTargets) {
    K7RenderStateBlock::InitializeFieldTable();
    rendertargetstest::ScopedDeviceFlags tier3((1u << 15) | (1u << 19));
    DeferredShadowScene scene;
    scene.mKind = 1;
    // Plain marker ids. The check below recognises the scene's own target by the colour id 7.
    scene.mMainColorTarget = 7;
    scene.mMainDepthTarget = 9;
    const struct {
        int32_t kind;
        bool modulated;
        int32_t colour, depth;
        uint8_t clears;
    } cases[] = {
        {1, true, 7, 9, 0},
        {1, true, 7, 9, 0},
        {1, false, eRenderTargetID_DeferredShadows, eRenderTargetID_DepthBuffer, 1},
        {4, true, eRenderTargetID_DeferredShadows + 1, eRenderTargetID_DepthBuffer, 1},  // kind 4 is tier 0
    };
    // The scene lives across the rows. The plain pass comes third and still clears, which shows
    // that the two modulated passes before it did not use up the shadow buffer's first clear.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind * 10 + int32_t(c.modulated));
        scene.mKind = c.kind;
        RenderPassParams pass;
        SetDeferredShadowTargets(pass, scene, false, c.modulated);
        EXPECT_EQ(pass.mTargets.mColor[0].mId, c.colour);
        EXPECT_EQ(pass.mTargets.mDepth.mId, c.depth);
        EXPECT_EQ(pass.mbClearColor, c.clears);
        EXPECT_EQ(pass.mPassId, 21);
        K7RenderStateBlock state = K7RenderStateBlock::sDefault;
        SetDeferredShadowWriteMask(state, 2, c.modulated, c.kind);
        const bool own = c.colour == 7;
        EXPECT_EQ(K7RenderStateBlock::GetField(state, eRenderState_BlendEnable), own ? 0u : 1u);
        // Three outcomes for channel 2: all four channels in the scene's own target, three for a
        // modulated pass into the shadow buffer, and the single bit 1 << 2 = 4 for a plain one.
        EXPECT_EQ(K7RenderStateBlock::GetField(state, eRenderState_ColorWriteMask), own ? 0xFu : c.modulated ? 7u : 4u);
    }
}

}  // namespace
}  // namespace lightclustering_test
