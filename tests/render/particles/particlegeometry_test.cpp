// The particle geometry: the vertex record of every layout mask and its
// fill (frames, colour, angle, axis, orientation, lighting), the sprite,
// quad and streak builders, the plain and subdivided strips, and the draw
// finaliser's primitives, on buckets built in memory.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "gameengine/core/base/linearheap.h"
#include "gameengine/core/base/threadscratch.h"
#include "gameengine/meta/system/registration/metacatalogue.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/render/particles/particlebucket.h"
#include "gameengine/render/particles/particlegeometry.h"
#include "gameengine/render/particles/particlesprite.h"
#include "gameengine/render/particles/particlevertex.h"

namespace particlegeometry_test {

using Geometry = EnumParticleGeometryType;
namespace Layout = ParticleVertexLayout;

float GeoFloat(const uint8_t* v, int32_t offset) {
    float f;
    std::memcpy(&f, v + offset, sizeof f);
    return f;
}

Vector3 GeoPosition(const uint8_t* v) { return Vector3{GeoFloat(v, 0), GeoFloat(v, 4), GeoFloat(v, 8)}; }

uint32_t GeoColor(const uint8_t* v) {
    uint32_t c;
    std::memcpy(&c, v + offsetof(ParticleVertex, mColor), sizeof c);
    return c;
}

void GeoNear(const Vector3& a, const Vector3& b, float tolerance = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

Ptr<ParticleEmitterState> GeoState() {
    Ptr<ParticleEmitterState> s(new ParticleEmitterState());
    // No distance fade in the way: the whole depth range is fully visible.
    s->mfNearFadeZero = -1e9f;
    s->mfNearFadeInv = 1e9f;
    s->mfFarFadeZero = 1e9f;
    s->mfFarFadeInv = 1e9f;
    return s;
}

// A bucket of the key's layout whose entries the tests write directly.
template <int32_t N>
struct GeoBucket {
    explicit GeoBucket(ParticleBucketKey key = ParticleBucketKey()) : mp(ParticleBucket::Create(key, nullptr)) {
        EXPECT_EQ(mp->GetLayoutMask(), N);
    }
    ~GeoBucket() { Impl().GetEntriesForTest().Clear(); }
    ParticleBucketImpl<N>& Impl() { return *static_cast<ParticleBucketImpl<N>*>(mp.get()); }
    typename ParticleBucketImpl<N>::ParticleEntry& Add(ParticleEmitterState* state, const Vector3& position,
                                                       float age = 0.0f, float life = 10.0f) {
        auto& e = *Impl().GetEntriesForTest().AddDefault();
        if (state) {
            PtrModifyRefCount(state, 1);
            e.mpEmitter = ParticleStateRef::Adopt(state);
        }
        e.mPosition = position;
        e.mAge = age;
        e.mLifetime = life;
        e.mSize[0] = e.mSize[1] = 1.0f;
        for (float& c : e.mColor)
            c = 1.0f;
        return e;
    }
    // Runs the installed builder over the listed entries (all, in order, by default).
    int32_t Build(std::vector<int32_t> list = {}, int32_t subdivisions = 0) {
        if (list.empty())
            for (int32_t i = 0; i < Impl().GetEntries().GetSize(); ++i)
                list.push_back(i);
        mItems.clear();
        for (int32_t i : list)
            mItems.push_back(ParticleSortItem{i, 5.0f, 0.0f});
        mVertices.assign(size_t(Layout::Stride(N, false)) * 4 * (mItems.size() * size_t(subdivisions + 1) + 1), 0);
        mJob.mpVertices = mVertices.data();
        mJob.mpSprite = mpSprite;
        ParticleGeometryInput in;
        in.mpJob = &mJob;
        in.mpBucket = mp.get();
        in.mLayoutMask = N;
        in.mpItems = mItems.data();
        in.mVisibleCount = int32_t(mItems.size());
        in.mOrigin = mOrigin;
        in.mAxis = mAxis;
        in.mTarget = mTarget;
        in.mPullStrength = mStrength;
        in.mSubdivisions = subdivisions;
        mTurbulence.SetSeed(77, 0, 0, 0);
        mColor.SetSeed(5, 0, 0, 0);
        in.mpTurbulenceRandom = &mTurbulence;
        in.mpColorRandom = &mColor;
        return BuildParticleGeometry(in);
    }
    const uint8_t* Vertex(int32_t i) const { return mVertices.data() + size_t(Layout::Stride(N, false)) * size_t(i); }
    Vector3 Corner(int32_t i) const {
        const uint8_t* v = Vertex(i);
        return Vector3{GeoFloat(v, Layout::CornerOffset(N)), GeoFloat(v, Layout::CornerOffset(N) + 4), 0.0f};
    }
    float StripCoord(int32_t i) const { return GeoFloat(Vertex(i), Layout::StripCoordOffset(N)); }

    std::unique_ptr<ParticleBucket> mp;
    std::vector<ParticleSortItem> mItems;
    std::vector<uint8_t> mVertices;
    ParticleGeometryJobData mJob;
    const ParticleSprite* mpSprite = nullptr;
    Vector3 mOrigin, mAxis{0.0f, 1.0f, 0.0f}, mTarget;
    float mStrength = 0.0f;
    Random mTurbulence, mColor;
};

ParticleBucketKey GeoKey(int32_t geometry, Ptr<ParticleEmitterState> owner = nullptr, bool rotation3D = false,
                         bool lit = false) {
    ParticleBucketKey key;
    key.mGeometryType = geometry;
    key.mpPrivateOwner = std::move(owner);
    key.mbRotation3D = rotation3D;
    key.mbLit = lit;
    return key;
}

// One fill of mask N into a fresh record.
template <int32_t N>
std::vector<uint8_t> GeoFill(GeoBucket<N>& b, int32_t index, const ParticleSprite* sprite, float time,
                             Random& random) {
    std::vector<uint8_t> v(size_t(Layout::Stride(N, false)), 0);
    ParticleBucketImpl<N>::FillVertices(v.data(), b.Impl().GetEntries()[index], sprite, 5.0f, time, 0.25f,
                                        *b.mp, random);
    return v;
}

}  // namespace particlegeometry_test

using namespace particlegeometry_test;

class ParticleGeometry : public ::testing::Test {
protected:
    void SetUp() override {
        Meta::InstallAreaCatalogues();
        Meta::RegisterEngineTypes();
        ParticleGeometryBuilders::Set(&BuildParticleGeometry);
    }
    void TearDown() override { ParticleGeometryBuilders::Set(nullptr); }
};

TEST_F(ParticleGeometry, RecordSizesStridesAndOffsets) {
    const int32_t sizes[16] = {52, 68, 68, 84, 56, 72, 72, 88, 56, 72, 72, 88, 60, 76, 76, 92};
    const int32_t strides[16] = {60, 76, 76, 92, 64, 80, 80, 96, 64, 80, 80, 96, 68, 84, 84, 100};
    for (int32_t n = 0; n < 16; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(Layout::Size(n), sizes[n]);
        EXPECT_EQ(Layout::Stride(n, false), strides[n]);
        EXPECT_EQ(Layout::Stride(n, true), sizes[n]);
    }
    EXPECT_EQ(offsetof(ParticleVertex, mCornerTransform), 16u);
    EXPECT_EQ(offsetof(ParticleVertex, mAgeRatio), 32u);
    EXPECT_EQ(offsetof(ParticleVertex, mFrame), 40u);
    EXPECT_EQ(offsetof(ParticleVertex, mColor), 48u);
    EXPECT_EQ(Layout::AxisOffset(15), 52);
    EXPECT_EQ(Layout::OrientationOffset(15), 68);
    EXPECT_EQ(Layout::StripCoordOffset(15), 84);
    EXPECT_EQ(Layout::LightingOffset(15), 88);
    EXPECT_EQ(Layout::CornerOffset(15), 92);
    // Absent groups take no room: the lighting of mask 8 follows the base.
    EXPECT_EQ(Layout::LightingOffset(8), 52);
    // The declared stream of the full layout, in order: formats and semantic indices.
    ParticleVertexAttribute a[12];
    ASSERT_EQ(ParticleBucket::BuildVertexAttributes(15, a), 9);
    const int32_t formats[9] = {4, 4, 4, 38, 4, 4, 1, 1, 2};
    const int32_t indices[9] = {0, 0, 1, 0, 0, 1, 1, 2, 0};
    int32_t bytes = 0;
    for (int32_t i = 0; i < 9; ++i) {
        EXPECT_EQ(a[i].mFormat, formats[i]);
        EXPECT_EQ(a[i].mIndex, indices[i]);
        bytes += formats[i] == 4 ? 16 : formats[i] == 38 ? 4 : formats[i] == 1 ? 4 : 8;
    }
    EXPECT_EQ(bytes, Layout::Stride(15, false));
}

TEST_F(ParticleGeometry, SpriteFrames) {
    ParticleSprite sprite;
    ParticleSprite::Animation walk;
    walk.mStartFrame = 3;
    walk.mFrameCount = 4;
    ParticleSprite::Animation empty;
    empty.mStartFrame = 9;
    empty.mFrameCount = 0;
    sprite.mAnimations.PushBack(walk);
    sprite.mAnimations.PushBack(empty);
    struct Case {
        const char* name;
        bool withSprite;
        int32_t animation;
        float speed;
        float time;
        float frame, next;
    };
    const Case cases[] = {
        {"fixed frame 0 keeps the fraction", true, -1, 1.0f, 2.25f, 0.25f, 0.0f},
        {"fixed frame 4", true, -5, 1.0f, 0.5f, 4.5f, 4.0f},
        {"an exact multiple starts the run", true, 0, 2.0f, 4.0f, 3.0f, 4.0f},
        {"just below the count is held and wraps", true, 0, 1.0f, 3.999f, 6.99f, 3.0f},
        {"inside the run", true, 0, 1.0f, 5.5f, 4.5f, 5.0f},
        {"an animation past the sprite's shows frame 0", true, 7, 1.0f, 0.5f, 0.5f, 0.0f},
        {"an animation without frames shows frame 0", true, 1, 1.0f, 0.5f, 0.5f, 0.0f},
        {"without a sprite: the time and the speed", false, 0, 3.0f, 1.5f, 1.5f, 3.0f},
        {"without a sprite, a fixed frame: 1", false, -2, 3.0f, 1.5f, 1.0f, 3.0f},
    };
    Ptr<ParticleEmitterState> state = GeoState();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GeoBucket<0> b;
        auto& e = b.Add(state.get(), Vector3{});
        e.mAnimIndex = c.animation;
        e.mAnimSpeed = c.speed;
        Random r;
        const std::vector<uint8_t> v = GeoFill(b, 0, c.withSprite ? &sprite : nullptr, c.time, r);
        EXPECT_NEAR(GeoFloat(v.data(), 40), c.frame, 1e-4f);
        EXPECT_NEAR(GeoFloat(v.data(), 44), c.next, 1e-4f);
    }
}

TEST_F(ParticleGeometry, ColourVarianceAndSaturation) {
    Ptr<ParticleEmitterState> state = GeoState();
    GeoBucket<0> b;
    auto& e = b.Add(state.get(), Vector3{});
    e.mColor[0] = 0.5f;
    e.mColor[1] = 2.0f;   // saturates
    e.mColor[2] = -1.0f;  // clamps to 0
    e.mColor[3] = 1.0f;
    // No variance: nothing drawn from the generator.
    Random r;
    const Random before = r;
    std::vector<uint8_t> v = GeoFill(b, 0, nullptr, 0.0f, r);
    Random copy = before;
    EXPECT_EQ(r.NextUInt(), copy.NextUInt());
    EXPECT_EQ(GeoColor(v.data()), 127u | (255u << 8) | (0u << 16) | (255u << 24));
    // Full variance: two draws, the factors spread over [0, 1).
    state->mfColorFlicker = 1.0f;
    state->mfAlphaFlicker = 1.0f;
    e.mColor[0] = 1.0f;
    uint32_t low = 255, high = 0;
    Random spread;
    for (int32_t i = 0; i < 400; ++i) {
        Random mirror = spread;
        v = GeoFill(b, 0, nullptr, 0.0f, spread);
        mirror.NextUInt();
        mirror.NextUInt();
        Random next = spread;
        ASSERT_EQ(next.NextUInt(), mirror.NextUInt());
        const uint32_t red = GeoColor(v.data()) & 0xFF;
        low = red < low ? red : low;
        high = red > high ? red : high;
    }
    EXPECT_LT(low, 10u);
    EXPECT_GT(high, 245u);
}

TEST_F(ParticleGeometry, AngleAxisOrientationAndLighting) {
    Ptr<ParticleEmitterState> state = GeoState();
    // Mask 0 turns by the particle's own rotation even without the enable; mask 4 does not.
    {
        GeoBucket<0> b;
        b.Add(state.get(), Vector3{}).mRotation = 0.5f;
        Random r;
        const std::vector<uint8_t> v = GeoFill(b, 0, nullptr, 0.0f, r);
        EXPECT_NEAR(GeoFloat(v.data(), 16), std::cos(0.5f), 1e-6f);
        EXPECT_NEAR(GeoFloat(v.data(), 24), std::sin(0.5f), 1e-6f);
    }
    {
        GeoBucket<4> b(GeoKey(Geometry::eParticleGeometry_Strip, state));
        b.Add(state.get(), Vector3{}).mRotation = 0.5f;
        Random r;
        const std::vector<uint8_t> v = GeoFill(b, 0, nullptr, 0.0f, r);
        EXPECT_FLOAT_EQ(GeoFloat(v.data(), 16), 1.0f);
        EXPECT_FLOAT_EQ(GeoFloat(v.data(), 24), 0.0f);
        EXPECT_FLOAT_EQ(GeoFloat(v.data(), Layout::StripCoordOffset(4)), 0.25f);
    }
    // A streak carries its velocity and stretch, or (0, 1, 0) with the align flag.
    for (const bool align : {false, true}) {
        SCOPED_TRACE(align);
        state->mbOrientByRotation = align;
        GeoBucket<1> b(GeoKey(Geometry::eParticleGeometry_Streak));
        auto& e = b.Add(state.get(), Vector3{});
        e.mVelocity = Vector3{3, 4, 5};
        e.mDirectionScale = 2.0f;
        Random r;
        const std::vector<uint8_t> v = GeoFill(b, 0, nullptr, 0.0f, r);
        const Vector3 axis{GeoFloat(v.data(), 52), GeoFloat(v.data(), 56), GeoFloat(v.data(), 60)};
        GeoNear(axis, align ? Vector3{0, 1, 0} : Vector3{3, 4, 5});
        EXPECT_FLOAT_EQ(GeoFloat(v.data(), 64), 2.0f);
    }
    state->mbOrientByRotation = false;
    // A world-space 3D bucket writes the entry's orientation unchanged; the
    // angle is the offset alone.
    {
        GeoBucket<2> b(GeoKey(Geometry::eParticleGeometry_Sprite, nullptr, true));
        auto& e = b.Add(state.get(), Vector3{});
        e.mOrientation = Quaternion{0.0f, 0.6f, 0.0f, 0.8f};
        Random r;
        const std::vector<uint8_t> v = GeoFill(b, 0, nullptr, 0.0f, r);
        EXPECT_FLOAT_EQ(GeoFloat(v.data(), Layout::OrientationOffset(2) + 4), 0.6f);
        EXPECT_FLOAT_EQ(GeoFloat(v.data(), Layout::OrientationOffset(2) + 12), 0.8f);
        EXPECT_FLOAT_EQ(GeoFloat(v.data(), 16), 1.0f);
    }
    // Turning with the emitter: only in a bucket kept in an emitter's space,
    // whose rotation follows the particle's own.
    {
        const float h = std::sqrt(0.5f);
        Ptr<ParticleEmitterState> space = GeoState();
        space->mTransform.mRot = Quaternion{0.0f, 0.0f, h, h};
        const Quaternion own{0.0f, 0.6f, 0.0f, 0.8f};
        const struct {
            const char* mpName;
            bool mbOrient;
            bool mbSpace;
            Quaternion mEntry;
            Quaternion mExpected;
        } cases[] = {
            {"flag clear, in a space", false, true, own, own},
            {"flag set, world space", true, false, own, own},
            {"flag set, in a space, no own turn", true, true, Quaternion{}, Quaternion{0.0f, 0.0f, h, h}},
            {"flag set, in a space", true, true, own, own * Quaternion{0.0f, 0.0f, h, h}},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.mpName);
            state->mbOrientWithEmitter = c.mbOrient;
            ParticleBucketKey key = GeoKey(Geometry::eParticleGeometry_Sprite, nullptr, true);
            if (c.mbSpace) key.mpLocalSpace = space;
            GeoBucket<2> b(key);
            b.Add(state.get(), Vector3{}).mOrientation = c.mEntry;
            Random r;
            const std::vector<uint8_t> v = GeoFill(b, 0, nullptr, 0.0f, r);
            const int32_t o = Layout::OrientationOffset(2);
            EXPECT_NEAR(GeoFloat(v.data(), o), c.mExpected.x, 1e-6f);
            EXPECT_NEAR(GeoFloat(v.data(), o + 4), c.mExpected.y, 1e-6f);
            EXPECT_NEAR(GeoFloat(v.data(), o + 8), c.mExpected.z, 1e-6f);
            EXPECT_NEAR(GeoFloat(v.data(), o + 12), c.mExpected.w, 1e-6f);
        }
        state->mbOrientWithEmitter = false;
    }
    // Lighting: one value per emitter.
    {
        Ptr<ParticleEmitterState> other = GeoState();
        state->mfLightBlend = 0.25f;
        other->mfLightBlend = 0.75f;
        GeoBucket<8> b(GeoKey(Geometry::eParticleGeometry_Sprite, nullptr, false, true));
        b.Add(state.get(), Vector3{});
        b.Add(state.get(), Vector3{1, 0, 0});
        b.Add(other.get(), Vector3{2, 0, 0});
        const float expected[3] = {0.25f, 0.25f, 0.75f};
        for (int32_t i = 0; i < 3; ++i) {
            Random r;
            const std::vector<uint8_t> v = GeoFill(b, i, nullptr, 0.0f, r);
            EXPECT_FLOAT_EQ(GeoFloat(v.data(), 52), expected[i]);
        }
    }
}

TEST_F(ParticleGeometry, SpriteAdjustments) {
    Ptr<ParticleEmitterState> owner = GeoState();
    // Nothing to adjust: every vertex sits on its particle, corners in order.
    {
        GeoBucket<0> b(GeoKey(Geometry::eParticleGeometry_Sprite, owner));
        b.Add(owner.get(), Vector3{1, 2, 3});
        b.Add(owner.get(), Vector3{4, 5, 6});
        ASSERT_EQ(b.Build(), 2);
        const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        for (int32_t i = 0; i < 8; ++i) {
            GeoNear(GeoPosition(b.Vertex(i)), i < 4 ? Vector3{1, 2, 3} : Vector3{4, 5, 6});
            GeoNear(b.Corner(i), Vector3{corners[i % 4][0], corners[i % 4][1], 0});
        }
    }
    // Full pull at the end of life puts the particle on the target; half
    // way it goes half the way. A lifetime of 0 is not pulled.
    {
        GeoBucket<0> b(GeoKey(Geometry::eParticleGeometry_Sprite, owner));
        b.Add(owner.get(), Vector3{0, 0, 0}, 10.0f, 10.0f);
        b.Add(owner.get(), Vector3{0, 0, 0}, 5.0f, 10.0f);
        b.Add(owner.get(), Vector3{0, 0, 0}, 5.0f, 0.0f);
        b.mTarget = Vector3{4, 0, 0};
        b.mStrength = 1.0f;
        ASSERT_EQ(b.Build(), 3);
        GeoNear(GeoPosition(b.Vertex(0)), Vector3{4, 0, 0});
        GeoNear(GeoPosition(b.Vertex(4)), Vector3{2, 0, 0});
        GeoNear(GeoPosition(b.Vertex(8)), Vector3{0, 0, 0});
    }
    // Turbulence: x, y, z drawn in order within the amplitude, alike for
    // two jobs seeded alike.
    {
        owner->mfTurbulence = 0.5f;
        owner->mfGeometryTurbulence = 2.0f;
        GeoBucket<0> b(GeoKey(Geometry::eParticleGeometry_Sprite, owner));
        b.Add(owner.get(), Vector3{0, 0, 0});
        ASSERT_EQ(b.Build(), 1);
        Random r;
        r.SetSeed(77, 0, 0, 0);
        const float x = (float(r.NextUInt()) * 2.3283064e-10f * 2.0f - 1.0f);
        const float y = (float(r.NextUInt()) * 2.3283064e-10f * 2.0f - 1.0f);
        const float z = (float(r.NextUInt()) * 2.3283064e-10f * 2.0f - 1.0f);
        const Vector3 p = GeoPosition(b.Vertex(0));
        GeoNear(p, Vector3{x, y, z});
        const std::vector<uint8_t> first = b.mVertices;
        b.Build();
        EXPECT_EQ(first, b.mVertices);
        owner->mfTurbulence = 0.0f;
    }
    // The camera offset moves toward the camera, mapped into the bucket's
    // local space when there is one.
    {
        Ptr<ParticleEmitterState> space = GeoState();
        space->mfCameraOffset = 1.0f;
        space->mCameraTransform.mTrans = Vector3{0, 0, 10};
        space->mWorldInverse.m[3][0] = -10.0f;  // world to bucket: x - 10
        for (const bool local : {false, true}) {
            SCOPED_TRACE(local);
            ParticleBucketKey key = GeoKey(Geometry::eParticleGeometry_Sprite, owner);
            if (local) key.mpLocalSpace = space;
            GeoBucket<0> b(key);
            b.Add(space.get(), Vector3{0, 0, 0});
            ASSERT_EQ(b.Build(), 1);
            const float k = 1.0f / std::sqrt(2.0f);
            GeoNear(GeoPosition(b.Vertex(0)), local ? Vector3{-k, 0, k} : Vector3{0, 0, 1});
        }
    }
}

TEST_F(ParticleGeometry, WorldAlignedQuads) {
    Ptr<ParticleEmitterState> owner = GeoState();
    struct Case {
        const char* name;
        float wave;
        bool aligned;
        Vector3 corners[4];
    };
    const Case cases[] = {
        {"flat at wave 0", 0.0f, true, {{-1, -2, 0}, {1, -2, 0}, {1, 2, 0}, {-1, 2, 0}}},
        {"closed at wave 1", 1.0f, true, {{-1, -2, 0}, {0, 0, 1}, {1, 2, 0}, {0, 0, 1}}},
        {"without the flag: a sprite", 1.0f, false, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ParticleBucketKey key = GeoKey(Geometry::eParticleGeometry_Quad, owner);
        key.mbWorldAlignedQuads = c.aligned;
        GeoBucket<0> b(key);
        auto& e = b.Add(owner.get(), Vector3{0, 0, 0});
        e.mSize[1] = 2.0f;
        e.mWobble = c.wave;
        e.mRotation = 1.0f;  // a 2D rotation never turns placed corners
        ASSERT_EQ(b.Build(), 1);
        for (int32_t i = 0; i < 4; ++i)
            GeoNear(GeoPosition(b.Vertex(i)), c.corners[i]);
    }
    // A 3D mask turns the corners by the orientation: a half turn about z.
    ParticleBucketKey key = GeoKey(Geometry::eParticleGeometry_Quad, owner, true);
    key.mbWorldAlignedQuads = true;
    GeoBucket<2> b(key);
    b.Add(owner.get(), Vector3{0, 0, 0}).mOrientation = Quaternion{0, 0, 1, 0};
    ASSERT_EQ(b.Build(), 1);
    GeoNear(GeoPosition(b.Vertex(0)), Vector3{1, 1, 0});
}

TEST_F(ParticleGeometry, DrawPrimitives) {
    struct Case {
        const char* name;
        int32_t geometry;
        int32_t divisions;
        bool oneVertex;
        bool quads;
        int32_t rendered;
        int32_t kind, primitives, instances, rangeLast;
    };
    const Case cases[] = {
        {"plain strip", Geometry::eParticleGeometry_Strip, 0, false, false, 5, eParticlePrimitive_TriangleStrip, 8, 1,
         -1},
        {"subdivided strip", Geometry::eParticleGeometry_Strip, 2, false, false, 5, eParticlePrimitive_TriangleStrip,
         24, 1, -1},
        {"one vertex, quads", Geometry::eParticleGeometry_Sprite, 0, true, true, 5, eParticlePrimitive_Quad, 1, 5, -1},
        {"one vertex, triangles", Geometry::eParticleGeometry_Sprite, 0, true, false, 5,
         eParticlePrimitive_TriangleList, 2, 5, 3},
        {"four vertices, quads", Geometry::eParticleGeometry_Sprite, 0, false, true, 5, eParticlePrimitive_Quad, 5, 1,
         -1},
        {"four vertices, triangles", Geometry::eParticleGeometry_Sprite, 0, false, false, 5,
         eParticlePrimitive_TriangleList, 10, 1, 19},
        {"nothing rendered", Geometry::eParticleGeometry_Sprite, 0, false, false, 0, eParticlePrimitive_None, 0, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ptr<ParticleEmitterState> owner = GeoState();
        owner->mStripSubdivisions = c.divisions;
        std::unique_ptr<ParticleBucket> b(ParticleBucket::Create(GeoKey(c.geometry, owner), nullptr));
        b->mbInstanced = c.oneVertex;
        b->mExpectedParticleCount = 5;
        ASSERT_TRUE(b->Dispatch(1, 0));
        b->SetDrawPrimitives(0, c.rendered, c.quads);
        ASSERT_EQ(b->GetDrawRecords().size(), 1u);
        const ParticleDrawRecord& r = b->GetDrawRecords()[0];
        EXPECT_EQ(r.mPrimitiveKind, c.kind);
        EXPECT_EQ(r.mPrimitiveCount, c.primitives);
        EXPECT_EQ(r.mInstanceCount, c.instances);
        EXPECT_EQ(r.mVertexRangeLast, c.rangeLast);
    }
    // 20,000 sprites: two draws of one view, the second from the remainder
    // at the second block of vertices.
    std::unique_ptr<ParticleBucket> b(ParticleBucket::Create(GeoKey(Geometry::eParticleGeometry_Sprite), nullptr));
    b->mExpectedParticleCount = 20000;
    ASSERT_TRUE(b->Dispatch(1, 0));
    b->SetDrawPrimitives(0, 20000);
    ASSERT_EQ(b->GetDrawRecords().size(), 2u);
    EXPECT_EQ(b->GetDrawRecords()[0].mPrimitiveCount, 2 * 16384);
    EXPECT_EQ(b->GetDrawRecords()[1].mPrimitiveCount, 2 * (20000 - 16384));
    EXPECT_EQ(b->GetDrawRecords()[1].mVertexOffset, 65536);
    EXPECT_EQ(b->GetDrawRecords()[1].mVertexRangeLast, 4 * (20000 - 16384) - 1);
    // Fewer rendered than recorded: the draw past them draws nothing.
    b->SetDrawPrimitives(0, 100);
    EXPECT_EQ(b->GetDrawRecords()[0].mPrimitiveCount, 200);
    EXPECT_EQ(b->GetDrawRecords()[1].mPrimitiveKind, eParticlePrimitive_None);
}

TEST_F(ParticleGeometry, PlainStrips) {
    Ptr<ParticleEmitterState> owner = GeoState();
    owner->mbStripFromEmitter = false;
    owner->mfStripTexScale = -1.0f;
    const ParticleBucketKey key = GeoKey(Geometry::eParticleGeometry_Strip, owner);
    // Fewer than two particles: nothing.
    for (int32_t count : {0, 1}) {
        GeoBucket<4> b(key);
        for (int32_t i = 0; i < count; ++i)
            b.Add(owner.get(), Vector3{float(i), 0, 0});
        EXPECT_EQ(b.Build({0}), 0);
    }
    // Two points under jitter: neither moves, index coordinates 0 and 1.
    {
        owner->mfTurbulence = 5.0f;
        GeoBucket<4> b(key);
        b.Add(owner.get(), Vector3{0, 0, 0});
        b.Add(owner.get(), Vector3{0, 3, 0});
        ASSERT_EQ(b.Build(), 2);
        GeoNear(GeoPosition(b.Vertex(0)), Vector3{0, 0, 0});
        GeoNear(GeoPosition(b.Vertex(2)), Vector3{0, 3, 0});
        GeoNear(b.Corner(0), Vector3{0, -1, 0});
        GeoNear(b.Corner(1), Vector3{0, 1, 0});
        EXPECT_FLOAT_EQ(b.StripCoord(0), 0.0f);
        EXPECT_FLOAT_EQ(b.StripCoord(2), 1.0f);
        owner->mfTurbulence = 0.0f;
    }
    // A list that skips particles: the array index sets u (here above 1).
    {
        GeoBucket<4> b(key);
        for (int32_t i = 0; i < 4; ++i)
            b.Add(owner.get(), Vector3{float(i), 0, 0});
        ASSERT_EQ(b.Build({0, 3}), 2);
        EXPECT_FLOAT_EQ(b.StripCoord(2), 3.0f);
    }
    // Attach: the first point on the origin; full pull in index mode puts
    // the last on the target; negative scroll lies in (-1, 0].
    {
        owner->mbStripFromEmitter = true;
        owner->mfAgeRate = 0.0f;
        owner->mfTime = 2.0f;
        owner->mfStripTexScroll = -0.3f;
        GeoBucket<4> b(key);
        b.Add(owner.get(), Vector3{5, 5, 5});
        b.Add(owner.get(), Vector3{1, 0, 0});
        b.Add(owner.get(), Vector3{2, 0, 0});
        b.mOrigin = Vector3{0, 1, 0};
        b.mTarget = Vector3{9, 9, 9};
        b.mStrength = 1.0f;
        ASSERT_EQ(b.Build(), 3);
        GeoNear(GeoPosition(b.Vertex(0)), Vector3{0, 1, 0});
        GeoNear(GeoPosition(b.Vertex(4)), Vector3{9, 9, 9});
        GeoNear(GeoPosition(b.Vertex(2)), Vector3{5.0f, 4.5f, 4.5f});
        EXPECT_NEAR(b.StripCoord(0), -0.6f, 1e-5f);
        owner->mbStripFromEmitter = false;
        owner->mfStripTexScroll = 0.0f;
        owner->mfAgeRate = 1.0f;
    }
    // Coincident neighbours in distance mode: each degenerate segment adds
    // one tiling; the first vertex carries the emitter axis (mask 5).
    {
        owner->mfStripTexScale = 0.5f;
        GeoBucket<5> b(GeoKey(Geometry::eParticleGeometry_StripFacing, owner));
        b.Add(owner.get(), Vector3{0, 0, 0});
        b.Add(owner.get(), Vector3{0, 0, 0});
        b.Add(owner.get(), Vector3{0, 0, 0});
        b.mAxis = Vector3{0, 0, 1};
        ASSERT_EQ(b.Build(), 3);
        EXPECT_FLOAT_EQ(b.StripCoord(0), 0.5f);
        EXPECT_FLOAT_EQ(b.StripCoord(2), 1.0f);
        EXPECT_FLOAT_EQ(b.StripCoord(4), 1.5f);
        const uint8_t* v = b.Vertex(0);
        GeoNear(Vector3{GeoFloat(v, 52), GeoFloat(v, 56), GeoFloat(v, 60)}, Vector3{0, 0, 1});
        owner->mfStripTexScale = -1.0f;
    }
}

TEST_F(ParticleGeometry, SubdividedStrips) {
    Ptr<ParticleEmitterState> owner = GeoState();
    owner->mbStripFromEmitter = false;
    owner->mfStripTexScale = -1.0f;
    owner->mfAgeRate = 0.0f;
    const ParticleBucketKey key = GeoKey(Geometry::eParticleGeometry_Strip, owner);
    // Two particles, S = 1: points at t = 0 and 0.5 and the closing point.
    {
        GeoBucket<4> b(key);
        b.Add(owner.get(), Vector3{0, 0, 0});
        b.Add(owner.get(), Vector3{2, 0, 0});
        ASSERT_EQ(b.Build({}, 1), 2);
        GeoNear(GeoPosition(b.Vertex(0)), Vector3{0, 0, 0});
        GeoNear(GeoPosition(b.Vertex(2)), Vector3{1, 0, 0});
        GeoNear(GeoPosition(b.Vertex(4)), Vector3{2, 0, 0});
        EXPECT_FLOAT_EQ(b.StripCoord(2), 0.5f);
        EXPECT_FLOAT_EQ(b.StripCoord(4), 1.0f);
        // Nothing past the six vertices.
        EXPECT_EQ(GeoColor(b.Vertex(6)), 0u);
    }
    // Even index-mode coordinates; full pull puts the closing point on the target.
    {
        GeoBucket<4> b(key);
        for (int32_t i = 0; i < 3; ++i)
            b.Add(owner.get(), Vector3{float(i), 0, 0});
        b.mTarget = Vector3{0, 4, 0};
        b.mStrength = 1.0f;
        ASSERT_EQ(b.Build({}, 2), 3);
        for (int32_t k = 0; k <= 6; ++k)
            EXPECT_NEAR(b.StripCoord(2 * k), float(k) / 6.0f, 1e-5f);
        GeoNear(GeoPosition(b.Vertex(12)), Vector3{0, 4, 0});
        GeoNear(GeoPosition(b.Vertex(6)), Vector3{0.5f, 2, 0});  // index 1 of 2: half way
    }
    // Attach: the first point at the origin. Jitter never moves the first
    // or the closing point. Coincident particles stay put, each segment adding 1.
    {
        owner->mbStripFromEmitter = true;
        owner->mfTurbulence = 3.0f;
        owner->mfStripTexScale = 1.0f;
        GeoBucket<4> b(key);
        for (int32_t i = 0; i < 3; ++i)
            b.Add(owner.get(), Vector3{4, 4, 4});
        b.mOrigin = Vector3{4, 4, 4};
        ASSERT_EQ(b.Build({}, 1), 3);
        GeoNear(GeoPosition(b.Vertex(0)), Vector3{4, 4, 4});
        GeoNear(GeoPosition(b.Vertex(8)), Vector3{4, 4, 4});
        owner->mfTurbulence = 0.0f;
        b.Build({}, 1);
        for (int32_t k = 0; k < 5; ++k) {
            GeoNear(GeoPosition(b.Vertex(2 * k)), Vector3{4, 4, 4});
            EXPECT_FLOAT_EQ(b.StripCoord(2 * k), float(k + 1));
        }
    }
}

// One jitter draw of the strip builders from the turbulence generator.
float StripJitter(Random& r, float amplitude) { return (float(r.NextUInt()) * 2.3283064e-10f - 0.5f) * amplitude; }

// The plain strip jitters the particles whose array index lies strictly
// between 0 and the last index, damped along the previous segment's
// direction: on a strip along x only y and z move. The test is the index,
// not the place in the list, so a last record of index 1 moves too.
TEST_F(ParticleGeometry, StripJitterFollowsTheArrayIndex) {
    Ptr<ParticleEmitterState> owner = GeoState();
    owner->mbStripFromEmitter = false;
    owner->mfTurbulence = 2.0f;
    const struct {
        const char* mpName;
        std::vector<int32_t> mList;
        int32_t mJittered;  // the strip point of the particle with index 1
    } cases[] = {
        {"in array order", {0, 1, 2}, 1},
        {"index 1 last", {0, 2, 1}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpName);
        GeoBucket<4> b(GeoKey(Geometry::eParticleGeometry_Strip, owner));
        for (int32_t i = 0; i < 3; ++i)
            b.Add(owner.get(), Vector3{float(i), 0, 0});
        ASSERT_EQ(b.Build(c.mList), 3);
        Random expected;
        expected.SetSeed(77, 0, 0, 0);
        const float ax = StripJitter(expected, 2.0f), ay = StripJitter(expected, 2.0f),
                    az = StripJitter(expected, 2.0f);
        (void)ax;  // damped away: the previous segment runs along x
        for (int32_t p = 0; p < 3; ++p) {
            const Vector3 at = Vector3{float(c.mList[size_t(p)]), 0, 0};
            GeoNear(GeoPosition(b.Vertex(2 * p)), p == c.mJittered ? at + Vector3{0, ay, az} : at, 1e-5f);
        }
    }
    owner->mfTurbulence = 0.0f;
}

// The camera offset of a strip point: toward the camera as stored for a
// world-space bucket, through the particle's world-to-bucket matrix for a
// bucket kept in an emitter's space.
TEST_F(ParticleGeometry, StripCameraOffsetInTheBucketSpace) {
    for (const bool local : {false, true}) {
        SCOPED_TRACE(local);
        Ptr<ParticleEmitterState> owner = GeoState();
        owner->mbStripFromEmitter = false;
        owner->mfCameraOffset = 1.0f;
        owner->mCameraTransform.mTrans = Vector3{0, 10, 0};
        MatrixTranslation(owner->mWorld, Vector3{0, 20, 0});
        owner->mWorldInverse = owner->mWorld.Inverse();
        ParticleBucketKey key = GeoKey(Geometry::eParticleGeometry_Strip, owner);
        if (local) key.mpLocalSpace = owner;
        GeoBucket<4> b(key);
        b.Add(owner.get(), Vector3{0, 0, 0});
        b.Add(owner.get(), Vector3{5, 0, 0});
        ASSERT_EQ(b.Build(), 2);
        // The camera sits at y = 10 in the world and at y = -10 in the space.
        GeoNear(GeoPosition(b.Vertex(0)), Vector3{0, local ? -1.0f : 1.0f, 0});
        GeoNear(GeoPosition(b.Vertex(1)), Vector3{0, local ? -1.0f : 1.0f, 0});
    }
}

// A subdivided strip's inner points take colour, size, age and life
// blended across their span; the particles shape the curve with one
// jitter offset each, drawn damped along the emitter axis for the second
// and third particles, so each span starts on its particle plus that
// offset; the first and the closing points carry none.
TEST_F(ParticleGeometry, SubdividedStripPointsBlendTheirSpan) {
    Ptr<ParticleEmitterState> owner = GeoState();
    owner->mbStripFromEmitter = false;
    owner->mfAgeRate = 0.0f;
    const ParticleBucketKey key = GeoKey(Geometry::eParticleGeometry_Strip, owner);
    {
        GeoBucket<4> b(key);
        auto& first = b.Add(owner.get(), Vector3{0, 0, 0}, 1.0f, 10.0f);
        for (float& ch : first.mColor)
            ch = 0.2f;
        first.mSize[0] = first.mSize[1] = 1.0f;
        auto& second = b.Add(owner.get(), Vector3{2, 0, 0}, 3.0f, 20.0f);
        for (float& ch : second.mColor)
            ch = 0.6f;
        second.mSize[0] = second.mSize[1] = 3.0f;
        ASSERT_EQ(b.Build({}, 1), 2);
        const struct {
            int32_t mVertex;
            uint32_t mByte;
            float mSize, mAgeRatio;
        } points[] = {
            {0, 51, 1.0f, 0.1f},            // the first particle: 0.2 x 255
            {2, 102, 2.0f, 2.0f / 15.0f},   // half way: 0.4, size 2, age 2 of a life of 15
            {4, 153, 3.0f, 0.15f},          // the closing point: the second particle's own
        };
        for (const auto& p : points) {
            SCOPED_TRACE(p.mVertex);
            EXPECT_EQ(GeoColor(b.Vertex(p.mVertex)), p.mByte * 0x01010101u);
            EXPECT_NEAR(GeoFloat(b.Vertex(p.mVertex), 16), p.mSize, 1e-5f);
            EXPECT_NEAR(GeoFloat(b.Vertex(p.mVertex), 32), p.mAgeRatio, 1e-6f);
        }
    }
    {
        owner->mfTurbulence = 2.0f;
        GeoBucket<4> b(key);
        for (int32_t i = 0; i < 4; ++i)
            b.Add(owner.get(), Vector3{float(i), 0, 0});
        b.mAxis = Vector3{0, 1, 0};
        ASSERT_EQ(b.Build({}, 1), 4);
        Random expected;
        expected.SetSeed(77, 0, 0, 0);
        Vector3 offsets[2];
        for (Vector3& o : offsets) {
            o.x = StripJitter(expected, 2.0f);
            StripJitter(expected, 2.0f);  // y: damped away along the axis
            o.z = StripJitter(expected, 2.0f);
        }
        GeoNear(GeoPosition(b.Vertex(0)), Vector3{0, 0, 0}, 1e-5f);
        GeoNear(GeoPosition(b.Vertex(4)), Vector3{1, 0, 0} + offsets[0], 1e-5f);
        GeoNear(GeoPosition(b.Vertex(8)), Vector3{2, 0, 0} + offsets[1], 1e-5f);
        GeoNear(GeoPosition(b.Vertex(12)), Vector3{3, 0, 0}, 1e-5f);
        owner->mfTurbulence = 0.0f;
    }
}

// The frame's jobs with the installed builders: vertices on the frame heap,
// the rendered count, the draws' primitives, and two paused frames alike.
TEST_F(ParticleGeometry, FrameJobsBuildAndFinalise) {
    const bool ownScratch = !ThreadScratch::Exists();
    if (ownScratch) ThreadScratch::Create(1 << 20);
    Ptr<ParticleEmitterState> owner = GeoState();
    owner->mfTurbulence = 0.5f;
    owner->mfColorFlicker = 0.5f;
    owner->mSeedC = 11;
    owner->mSeedA = 12;
    GeoBucket<0> b(GeoKey(Geometry::eParticleGeometry_Sprite, owner));
    for (int32_t i = 0; i < 3; ++i)
        b.Add(owner.get(), Vector3{float(i), 0, -4});
    std::vector<uint8_t> frames[2];
    for (std::vector<uint8_t>& bytes : frames) {
        ASSERT_TRUE(b.mp->Dispatch(1, 0));
        LinearHeap heap;
        Matrix4 view;
        ParticleFrameJobs frame;
        frame.mpHeap = &heap;
        frame.mTimeStep = 0.0f;
        frame.mViewCount = 1;
        frame.mpViewMatrices = &view;
        ParticleSimulationJobData* sim = b.mp->SubmitJobs(frame);
        ASSERT_NE(sim, nullptr);
        const ParticleGeometryJobData* job = sim->mppGeometryJobs[0];
        ASSERT_NE(job->mpVertices, nullptr);
        EXPECT_EQ(job->mRenderedCount, 3);
        ASSERT_EQ(b.mp->GetDrawRecords().size(), 1u);
        EXPECT_EQ(b.mp->GetDrawRecords()[0].mPrimitiveKind, eParticlePrimitive_TriangleList);
        EXPECT_EQ(b.mp->GetDrawRecords()[0].mPrimitiveCount, 6);
        EXPECT_EQ(b.mp->GetDrawRecords()[0].mVertexRangeLast, 11);
        bytes.assign(job->mpVertices, job->mpVertices + 12 * Layout::Stride(0, false));
    }
    EXPECT_EQ(frames[0], frames[1]);
    if (ownScratch) ThreadScratch::Destroy();
}
