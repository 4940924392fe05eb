// Particle buckets and the manager's matching: layout masks and attributes,
// blend classes, emission (reservation, overlap kill, sub-frame advance),
// removal, sampling, the dispatch's draw records, key matching, idle
// deletion and shutdown.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "gameengine/meta/system/registration/metacatalogue.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/app/shell/platform/qvplatform.h"
#include "gameengine/render/gfx/renderconfig.h"
#include "gameengine/render/particles/particlebucket.h"
#include "gameengine/render/particles/particleemitter.h"
#include "gameengine/render/particles/particlemanager.h"
#include "gameengine/render/particles/particlesprite.h"
#include "gameengine/render/pipeline/scenepasses.h"
#include "gameengine/core/handles/handleobjecttable.h"
#include "meta/propertysetfixture.h"
#include "render/renderobjectstest.h"
#include "support/unloadeverything.h"

namespace particlebucket_test {

// A particle of the given emitter state with plain values whose results are easy to work out. The
// age is the time it has already lived when emitted, which the bucket uses to move it forward;
// velocity and rotation speed are left for the tests that need them.
ParticleSpawnRecord Record(ParticleEmitterState* state, const Vector3& position, float age = 0.0f) {
    ParticleSpawnRecord r;
    r.mpState = state;
    r.mPosition = position;
    r.mColor[0] = r.mColor[1] = r.mColor[2] = r.mColor[3] = 1.0f;
    r.mSize[0] = 2.0f;
    r.mSize[1] = 1.0f;
    // With a size of 2 and a bucket size scale of 1 this gives the radius of 1 that the emission
    // test expects.
    r.mfRadiusScale = 0.5f;
    r.mfLifetime = 3.0f;
    r.mfAge = age;
    return r;
}

// Holds one reference for the length of a test. Reference counts checked below are therefore this
// one plus those of particles and bucket keys.
struct StateRef {
    Ptr<ParticleEmitterState> state{new ParticleEmitterState()};
    ParticleEmitterState* operator->() const { return state.get(); }
    ParticleEmitterState* get() const { return state.get(); }
};

}  // namespace particlebucket_test

using namespace particlebucket_test;

class ParticleBuckets : public ::testing::Test {
protected:
    // Runs before each test in the same process, so both calls have to bear being repeated.
    void SetUp() override {
        Meta::InstallAreaCatalogues();
        Meta::RegisterEngineTypes();
    }
};

TEST_F(ParticleBuckets, LayoutMaskAndAttributes) {
    struct Case {
        int32_t geometry;
        bool facing, rotation3D, lit;
        int32_t mask;
    };
    // The mask is a set of bits: 1 for facing or geometry 3 and 5, 2 for 3D rotation, 4 for
    // geometry 4 and 5, 8 for lit. Geometry 5 alone gives 1 + 4 = 5; geometry 2 with rotation and
    // light gives 2 + 8 = 10.
    const Case cases[] = {
        {1, false, false, false, 0}, {1, true, false, false, 1},  {3, false, false, false, 1},
        {1, false, true, false, 2},  {4, false, false, false, 4}, {5, false, false, false, 5},
        {2, false, true, true, 10},  {5, true, true, true, 15},
    };
    for (const Case& c : cases) {
        ParticleBucketKey key;
        key.mGeometryType = c.geometry;
        key.mbFacing = c.facing;
        key.mbRotation3D = c.rotation3D;
        key.mbLit = c.lit;
        EXPECT_EQ(ParticleBucket::ComputeLayoutMask(key, false), c.mask);
        // The bucket must come to the same mask on its own as the static function did from the
        // key.
        std::unique_ptr<ParticleBucket> bucket(ParticleBucket::Create(key, nullptr));
        EXPECT_EQ(bucket->GetLayoutMask(), c.mask);
    }
    // Attributes for every mask: four fixed, one per mask bit, the corner last.
    for (int32_t n = 0; n < 16; ++n) {
        // Twelve entries are enough: four fixed, up to four optional, the corner and the end mark
        // make ten.
        ParticleVertexAttribute a[12];
        const int32_t count = ParticleBucket::BuildVertexAttributes(n, a);
        // Mask 5 has two bits set, so it gives 5 + 2 = 7 attributes.
        EXPECT_EQ(count, 5 + __builtin_popcount(unsigned(n))) << n;
        EXPECT_EQ(a[0].mAttribute, eParticleAttribute_Position);
        EXPECT_EQ(a[3].mFormat, 38);
        EXPECT_EQ(a[count - 1].mFormat, 2);
        EXPECT_EQ(a[count - 1].mAttribute, eParticleAttribute_Lightmap);
        EXPECT_EQ(a[count - 1].mIndex, 0);
        // The entry after the last one carries -1 as its end mark, so the list can be walked
        // without the count.
        EXPECT_EQ(a[count].mAttribute, -1);
        // Optional attributes follow the four fixed ones in bit order with no gaps, so the
        // position moves on only for bits that are set. For mask 10 the second bit's attribute is
        // at 4, the fourth bit's at 5 and the corner at 6.
        int32_t at = 4;
        if (n & 1) {
            EXPECT_EQ(a[at++].mIndex, 0);
        }
        if (n & 2) {
            EXPECT_EQ(a[at++].mIndex, 1);
        }
        if (n & 4) {
            EXPECT_EQ(a[at++].mIndex, 1);
        }
        if (n & 8) {
            EXPECT_EQ(a[at++].mIndex, 2);
        }
    }
}

TEST_F(ParticleBuckets, BlendClassDecidesThePass) {
    struct Case {
        int32_t blend;
        bool shaderDepth;
        int32_t pass;
    };
    // The shader depth flag splits only the blended modes; mode 15 has it set and still goes to
    // the opaque pass.
    const Case cases[] = {
        {-1, false, ParticleBucket::ePass_Opaque},  // no sprite: the sprite's mode is 0
        {0, false, ParticleBucket::ePass_Opaque},
        {1, false, ParticleBucket::ePass_Blended},
        {8, true, ParticleBucket::ePass_BlendedShaderDepth},
        {3, false, ParticleBucket::ePass_Blended},  // alpha-tested: as blended
        {12, true, ParticleBucket::ePass_BlendedShaderDepth},
        {15, true, ParticleBucket::ePass_Opaque},
    };
    for (const Case& c : cases) {
        ParticleBucketKey key;
        key.mBlendMode = c.blend;
        key.mbShaderDepthTest = c.shaderDepth;
        std::unique_ptr<ParticleBucket> bucket(ParticleBucket::Create(key, nullptr));
        EXPECT_EQ(bucket->mPassKind, c.pass) << c.blend;
    }
    // Asked for directly, because the pass alone cannot tell alpha-tested from blended: both end
    // in the blended pass.
    EXPECT_EQ(ParticleBucket::BlendClass(3), ParticleBucket::eBlend_AlphaTest);
    EXPECT_EQ(ParticleBucket::BlendClass(9), ParticleBucket::eBlend_Blended);
    EXPECT_EQ(ParticleBucket::BlendClass(15), ParticleBucket::eBlend_Opaque);
}

TEST_F(ParticleBuckets, SoftDepthNeedsADeviceTierAboveZero) {
    struct Case {
        int32_t quality;
        bool softDepth;
        bool kept;  // the key copy keeps the request and the bucket counts as soft depth
    };
    const Case cases[] = {
        {0, true, true},
        {1, true, true},
        {4, true, false},  // the lowest quality has device tier 0
        {0, false, false},
    };
    // Quality level and platform are shared by the whole process, so they are kept here and put
    // back after the loop.
    const int32_t level = RenderConfig::GetQualityLevel();
    const int32_t platform = QVPlatform::GetPlatformType();
    for (const Case& c : cases) {
        // The lowest quality is one of the levels of a platform that allows it.
        QVPlatform::SetPlatformTypeForTests(c.quality == 4 ? 8 : platform);
        RenderConfig::SetQualityLevel(c.quality);
        // Makes sure the level was really taken; a level the platform refuses would leave the case
        // testing another one.
        ASSERT_EQ(RenderConfig::GetQualityLevel(), c.quality);
        ParticleBucketKey key;
        key.mBlendMode = 1;
        key.mbSoftDepth = c.softDepth;
        std::unique_ptr<ParticleBucket> bucket(ParticleBucket::Create(key, nullptr));
        // The request is dropped when the bucket is made. The key copy, the scene feature and the
        // effect bits must all agree, or the shader and the pass would disagree about whether
        // scene depth is there.
        EXPECT_EQ(bucket->mKey.mbSoftDepth, c.kept) << c.quality;
        EXPECT_EQ(bucket->HasSceneFeature(1), c.kept) << c.quality;
        EXPECT_EQ((bucket->GetEffectFeatureBits() & 0x80u) != 0, c.kept) << c.quality;
    }
    // The platform goes back before the level, as in the loop, because it decides which levels are
    // allowed.
    QVPlatform::SetPlatformTypeForTests(platform);
    RenderConfig::SetQualityLevel(level);
}

// A bucket that a view draws this frame but that has neither a sprite nor
// a material loses its particles; one no view draws, one of geometry None
// and one with a sprite keep theirs.
TEST_F(ParticleBuckets, ParticlesWithNothingToDrawWithAreDropped) {
    renderobjectstest::FrameRig rig;
    rig.Begin(7);
    Camera camera;  // at the origin, looking down +z
    camera.OnCullObjects(true);
    camera.SetHFOV(60.0f);
    camera.SetAspectRatio(1.0f);
    camera.SetNearClip(0.1f);
    camera.SetFarClip(100.0f);
    // The two views share a camera and differ only in their pass, so a difference in outcome comes
    // from the pass.
    RenderView* main = rig.AddView(&camera, {eScenePass_Main_Alpha});
    RenderView* other = rig.AddView(&camera, {eScenePass_Glow});
    propset_test::HandleTableScope table;  // the sprite is a cache object
    auto* sprite = new ParticleSprite();
    const Symbol name("nothing_to_draw_with.sprite");
    Handle<ParticleSprite> hSprite;
    HandleObjectTable::AddCacheObject(hSprite, sprite, GetMetaClassDescription<ParticleSprite>(), true, &name);
    // The first box spans z from 9 to 11, well between the clip planes at 0.1 and 100; its mirror
    // image lies behind the camera.
    const BoundingBox ahead{{-1, -1, 9}, {1, 1, 11}}, behind{{-1, -1, -11}, {1, 1, -9}};
    struct Case {
        const char* what;
        RenderView* view;
        int32_t geometry;
        bool withSprite;
        BoundingBox bounds;
        bool dropped;
    };
    // The first row is the one that drops its particle. Each other row changes a single thing from
    // it, and that alone must be enough to keep the particle.
    const Case cases[] = {
        {"drawn, nothing to draw with", main, 1, false, ahead, true},
        {"drawn with a sprite", main, 1, true, ahead, false},
        {"no main pass", other, 1, false, ahead, false},
        {"bounds outside the view", main, 1, false, behind, false},
        {"geometry None", main, 6, false, ahead, false},
    };
    StateRef s;
    for (const Case& c : cases) {
        ParticleBucketKey key;
        key.mGeometryType = c.geometry;
        // The tier matches the current level, so a particle cannot be lost to the quality check
        // instead of the rule under test.
        key.mQualityTier = ParticleEmitter::GetParticleQualityLevel();
        if (c.withSprite) key.mhSprite = hSprite;
        ParticleBucketImpl<0> bucket{Ptr<Scene>(), key};
        ParticleSpawnRecord r = Record(s.get(), {0, 0, 10});
        bucket.EmitParticles(&r, 1);
        // Set by hand after the emission, so the case and not the particle's position decides
        // whether the view sees the bucket.
        bucket.mBounds = c.bounds;
        RenderObjectViewList list = renderobjectstest::FrameRig::ListOf({c.view});
        bucket.Render(&list, nullptr);
        EXPECT_EQ(bucket.GetParticleCount(), c.dropped ? 0 : 1) << c.what;
    }
    rig.End();
    // The test's own handle is let go before the unload, so it no longer holds the sprite when the
    // table is emptied.
    hSprite.Clear();
    testsupport::UnloadEverything();  // the table lets go of the sprite only when it unloads
}

TEST_F(ParticleBuckets, EmitReservesAdvancesAndKillsOverlaps) {
    StateRef s;
    ParticleBucketImpl<0> bucket{Ptr<Scene>(), ParticleBucketKey()};
    // A scale of 1 on both axes leaves the radius at size times radius scale, 2 x 0.5 = 1.
    bucket.mSizeScale[0] = bucket.mSizeScale[1] = 1.0f;
    bucket.mExpectedParticleCount = 100;
    // Any value but 0 will do: it makes the reset by the emission visible.
    bucket.mTimeSinceEmit = 3.0f;
    ParticleSpawnRecord records[2] = {Record(s.get(), {0, 0, 0}), Record(s.get(), {10, 0, 0}, 0.5f)};
    records[1].mVelocity = Vector3{2.0f, 0.0f, 0.0f};
    records[1].mfRotationSpeed = 4.0f;
    bucket.EmitParticles(records, 2);
    // Space is reserved for the expected 100 particles and not just for the two that arrive.
    EXPECT_EQ(bucket.GetCapacity(), 100);
    EXPECT_EQ(bucket.mTimeSinceEmit, 0.0f);
    ASSERT_EQ(bucket.GetParticleCount(), 2);
    // A reference to the bucket's own entries, so the particles of the second emission are seen
    // through it as well.
    const auto& e = bucket.GetEntries();
    // A spawn colour of 1 is stored as 0.5.
    EXPECT_EQ(e[0].mColor[0], 0.5f);
    EXPECT_EQ(e[0].mRadius, 1.0f);
    EXPECT_EQ(e[0].mTexCoordV, 0.5f);  // no properties: the middle row
    // Moved by the part of the frame it has lived.
    EXPECT_EQ(e[1].mPosition.x, 11.0f);
    // Both advances use the age of 0.5: the position goes from 10 to 10 + 2 x 0.5 = 11 and the
    // rotation from 0 to 4 x 0.5 = 2.
    EXPECT_EQ(e[1].mRotation, 2.0f);
    // One reference from the test and one from each of the two particles.
    EXPECT_EQ(s->mRefCount.load(), 3);

    // Under overlap kill a new particle inside a live one is born dead.
    s->mbOverlapKill = true;
    // The first lies 0.5 from the live particle at x = 0, inside its radius of 1. The second, at
    // 5, is clear of both that one and the one at 11.
    ParticleSpawnRecord overlap[2] = {Record(s.get(), {0.5f, 0, 0}), Record(s.get(), {5, 0, 0})};
    bucket.EmitParticles(overlap, 2);
    // A particle born dead still takes an entry, so the count rises by two; it is marked by an age
    // equal to its lifetime, not left out.
    ASSERT_EQ(bucket.GetParticleCount(), 4);
    EXPECT_EQ(e[2].mAge, e[2].mLifetime);
    EXPECT_EQ(e[3].mAge, 0.0f);

    // An empty emission still resets the idle time.
    bucket.mTimeSinceEmit = 2.0f;
    // A count of 0 allows a null record pointer.
    bucket.EmitParticles(nullptr, 0);
    EXPECT_EQ(bucket.mTimeSinceEmit, 0.0f);
}

TEST_F(ParticleBuckets, RemoveTakesOnlyThatEmitter) {
    StateRef a, b;
    ParticleBucketImpl<2> bucket{Ptr<Scene>(), ParticleBucketKey()};
    std::vector<ParticleSpawnRecord> records;
    // The two emitters alternate, so the removal has to pick entries from between those that stay
    // and cannot cut off one run.
    for (int32_t i = 0; i < 6; ++i)
        records.push_back(Record(i % 2 ? b.get() : a.get(), {float(i), 0, 0}));
    bucket.EmitParticles(records.data(), 6);
    // The live counts are set by hand to the three particles each emitter has in the bucket.
    a->mLiveCount = 3;
    b->mLiveCount = 3;
    bucket.mExpectedParticleCount = 4;
    bucket.RemoveParticlesOf(a.get());
    EXPECT_EQ(bucket.GetParticleCount(), 3);
    for (const auto& entry : bucket.GetEntries())
        EXPECT_EQ(entry.mpEmitter.get(), b.get());
    EXPECT_EQ(a->mLiveCount, 0);
    // The expected count falls by the particles removed: 4 - 3 = 1. Taking b's three from that
    // would give -2, which is held at 0.
    EXPECT_EQ(bucket.mExpectedParticleCount, 1);
    // Each removed particle gave back its reference, so only the test's own is left.
    EXPECT_EQ(a->mRefCount.load(), 1);
    bucket.RemoveParticlesOf(b.get());
    EXPECT_EQ(bucket.GetParticleCount(), 0);
    EXPECT_EQ(bucket.mExpectedParticleCount, 0);  // never below 0
    // Removing an emitter that has no particles here must leave the count at 0.
    bucket.RemoveParticlesOf(a.get());
    EXPECT_EQ(bucket.mExpectedParticleCount, 0);
}

TEST_F(ParticleBuckets, Sampling) {
    StateRef s;
    ParticleBucketImpl<0> bucket{Ptr<Scene>(), ParticleBucketKey()};
    Vector3 p, v;
    float size[2], color[4];
    // An empty bucket has nothing to report and says so with false.
    EXPECT_FALSE(bucket.SampleParticle(0.5f, p, v, size, color));
    std::vector<ParticleSpawnRecord> records;
    for (int32_t i = 0; i < 5; ++i)
        records.push_back(Record(s.get(), {float(i), 0, 0}));
    // With a single particle each t finds that one, while interpolation fails for want of a
    // second.
    bucket.EmitParticles(records.data(), 1);
    for (const float t : {0.0f, 0.7f, 1.0f}) {
        EXPECT_TRUE(bucket.SampleParticle(t, p, v, size, color));
        EXPECT_EQ(p.x, 0.0f);
    }
    EXPECT_FALSE(bucket.SampleParticleInterpolated(0.5f, p, v, size, color));
    // Now there are five particles whose x equals their index, so the sampled x shows directly
    // which were used.
    bucket.EmitParticles(records.data() + 1, 4);
    struct Case {
        float t;
        float nearest;
        bool interpolated;
        float between;
    };
    // Interpolation spreads t over the four gaps between five particles: 0.3 x 4 = 1.2, a fifth of
    // the way from particle 1 to particle 2. At t = 1 the last particle has no next one, so only
    // plain sampling succeeds; 7 is held at 1 and behaves the same.
    const Case cases[] = {
        {0.25f, 1.0f, true, 1.0f}, {0.5f, 2.0f, true, 2.0f}, {0.3f, 1.0f, true, 1.2f},
        {1.0f, 4.0f, false, 0.0f}, {-3.0f, 0.0f, true, 0.0f}, {7.0f, 4.0f, false, 0.0f},  // held in [0, 1]
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(bucket.SampleParticle(c.t, p, v, size, color));
        EXPECT_EQ(p.x, c.nearest) << c.t;
        EXPECT_EQ(bucket.SampleParticleInterpolated(c.t, p, v, size, color), c.interpolated) << c.t;
        if (c.interpolated) {
            EXPECT_NEAR(p.x, c.between, 1e-5f) << c.t;
        }
    }
    // A local-space bucket reports world positions.
    ParticleBucketKey local;
    local.mpLocalSpace = s.state;
    MatrixRotationTranslation(s->mWorld, Quaternion(), Vector3{0.0f, 5.0f, 0.0f});
    ParticleBucketImpl<0> space{Ptr<Scene>(), local};
    // Emits the record with x = 2 in local space; the emitter's matrix adds 5 in y when the
    // particle is sampled.
    space.EmitParticles(records.data() + 2, 1);
    EXPECT_TRUE(space.SampleParticle(0.0f, p, v, size, color));
    EXPECT_EQ(p, (Vector3{2.0f, 5.0f, 0.0f}));
}

TEST_F(ParticleBuckets, DispatchRecordsOneDrawPerChunk) {
    StateRef s;
    struct Case {
        int32_t geometry;
        int32_t particles, expected, subdivisions;
        int32_t views;
        std::vector<int32_t> counts;
        int32_t firstVertices;
    };
    // The larger of the live and expected counts is drawn, once per view. A chunk holds at most
    // 16384 quads, which at 4 vertices each is 65536, so 40000 splits into 16384 + 16384 + 7232.
    // In the last row the 4 gaps between 5 points gain 2 points each, giving 13 points and 26
    // vertices.
    const Case cases[] = {
        {1, 3, 0, 0, 1, {3}, 12},
        {1, 2, 40000, 0, 1, {16384, 16384, 7232}, 65536},
        {1, 0, 10, 0, 2, {10, 10}, 40},
        {4, 5, 0, 0, 1, {5}, 10},   // strip: 2 vertices a point
        {4, 5, 0, 2, 1, {5}, 26},   // two subdivisions: 2 (5 + 4 x 2)
    };
    for (const Case& c : cases) {
        ParticleBucketKey key;
        key.mGeometryType = c.geometry;
        // Ties the bucket to the state that carries the strip's subdivision count.
        key.mpPrivateOwner = s.state;
        s->mStripSubdivisions = c.subdivisions;
        std::unique_ptr<ParticleBucket> bucket(ParticleBucket::Create(key, nullptr));
        std::vector<ParticleSpawnRecord> records(size_t(c.particles), Record(s.get(), {0, 0, 0}));
        bucket->EmitParticles(records.data(), c.particles);
        // Differs from the number emitted in several rows, so the draw count shows which of the
        // two was used.
        bucket->mExpectedParticleCount = c.expected;
        EXPECT_TRUE(bucket->Dispatch(c.views, 0));
        std::vector<int32_t> counts;
        for (const ParticleDrawRecord& r : bucket->GetDrawRecords())
            counts.push_back(r.mParticleCount);
        EXPECT_EQ(counts, c.counts);
        ASSERT_FALSE(bucket->GetDrawRecords().empty());
        EXPECT_EQ(bucket->GetDrawRecords()[0].mVertexCount, c.firstVertices);
        // Within one view the second chunk starts where the vertices of the first end. With two
        // views the second record belongs to the other view, so this offset does not apply to it.
        if (c.counts.size() > 1 && c.views == 1) {
            EXPECT_EQ(bucket->GetDrawRecords()[1].mVertexOffset, 65536);
        }
        // Nothing ages: the particles are kept.
        EXPECT_EQ(bucket->GetParticleCount(), c.particles);
    }
    // A bucket of another quality tier drops its particles.
    ParticleBucketKey key;
    key.mQualityTier = 1;
    std::unique_ptr<ParticleBucket> bucket(ParticleBucket::Create(key, nullptr));
    EXPECT_FALSE(bucket->Dispatch(1, 0));
}

TEST_F(ParticleBuckets, KeysMatch) {
    StateRef s;
    // Gives a default key with one change made to it, so each row below tests a single field
    // against the base.
    const auto with = [](auto change) {
        ParticleBucketKey k;
        change(k);
        return k;
    };
    const ParticleBucketKey base;
    struct Case {
        ParticleBucketKey key;
        bool match;
    };
    // Pivots are compared with a tolerance that lies between 0.0001 and 0.01. The depth scale and
    // bias may differ without keeping two emitters from sharing a bucket.
    const Case cases[] = {
        {base, true},
        {with([](ParticleBucketKey& k) { k.mPivot[0] = 0.0001f; }), true},
        {with([](ParticleBucketKey& k) { k.mPivot[1] = 0.01f; }), false},
        {with([](ParticleBucketKey& k) { k.mLinearDepthAlphaScaleBias = Vector2{3.0f, 1.0f}; }), true},
        {with([](ParticleBucketKey& k) { k.mbPrivate = true; }), true},  // not compared; the manager skips the walk
        {with([](ParticleBucketKey& k) { k.mBlendMode = 1; }), false},
        {with([](ParticleBucketKey& k) { k.mQualityTier = 2; }), false},
        {with([](ParticleBucketKey& k) { k.mAffectorGroup = Symbol("wind"); }), false},
        {with([&](ParticleBucketKey& k) { k.mpLocalSpace = s.state; }), false},
        {with([](ParticleBucketKey& k) { k.mbMatchFlag = false; }), false},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(ParticleManager::KeysMatch(base, cases[i].key), cases[i].match) << i;
}

TEST_F(ParticleBuckets, ManagerSharesPrivatesAndDeletesIdleBuckets) {
    StateRef s;
    ParticleManager manager(nullptr);
    ParticleBucketKey key;
    ParticleBucket* a = manager.FindOrCreateBucket(key);
    ParticleBucketKey pivot = key;
    pivot.mPivot[0] = 0.0001f;
    // A pivot within the tolerance finds the first bucket again and makes no new one.
    EXPECT_EQ(manager.FindOrCreateBucket(pivot), a);
    ParticleBucketKey own = key;
    own.mbPrivate = true;
    own.mpPrivateOwner = s.state;
    ParticleBucket* b = manager.FindOrCreateBucket(own);
    EXPECT_NE(b, a);
    // The same private key asked for twice gives two buckets, so this call adds a third one, which
    // the count below includes.
    EXPECT_NE(manager.FindOrCreateBucket(own), b);
    EXPECT_EQ(manager.GetBucketCount(), 3);
    ParticleBucketKey grouped = key;
    grouped.mAffectorGroup = Symbol("wind");
    ParticleBucket* g = manager.FindOrCreateBucket(grouped);
    // Making the bucket also made its affector group: the lookup passes false and still finds it.
    EXPECT_EQ(g->mpAffectorGroup, manager.FindOrCreateAffectorGroup(Symbol("wind"), false));
    EXPECT_EQ(manager.FindOrCreateAffectorGroup(Symbol("other"), false), nullptr);

    // A used bucket and one holding particles stay; empty ones go after 5 s.
    a->mEmitterCount = 1;
    ParticleSpawnRecord r = Record(s.get(), {0, 0, 0});
    b->EmitParticles(&r, 1);
    // Six seconds pass and all four buckets are still there; the seventh update takes the two idle
    // ones. That fits an idle time compared with 5 before the step is added: the sixth update sees
    // 5, which is not above the limit, and the seventh sees 6.
    for (int32_t frame = 0; frame < 6; ++frame)
        manager.UpdateBuckets(1.0f);
    EXPECT_EQ(manager.GetBucketCount(), 4);
    manager.UpdateBuckets(1.0f);
    // Left are the bucket in use and the private one with a particle; the second private bucket
    // and the grouped one are gone.
    EXPECT_EQ(manager.GetBucketCount(), 2);
    // Shutdown takes the remaining buckets whether used or not. With them go the references held
    // by the particle and by the private bucket's key.
    manager.Shutdown();
    EXPECT_EQ(manager.GetBucketCount(), 0);
    // The test's own state and key references are left.
    EXPECT_EQ(s->mRefCount.load(), 2);
}
