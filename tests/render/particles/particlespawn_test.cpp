// The emitter's spawn sampling, colour pick and driver connections, on an
// emitter with a state and a seeded generator: box faces and insides, the
// sphere's first particle, colour shares and clamps, the set's order, drive
// ranges, the second list's reset and a driver without a value.
#include <gtest/gtest.h>

#include <cmath>

#include "gameengine/render/particles/particleemitter.h"

namespace particlespawn_test {

// Wraps an emitter that was never started and plants by hand what sampling reads: a state, a fixed
// seed so that each run draws the same numbers, and half extents 1, 2 and 4, which differ so that
// a swapped axis shows.
struct Sampler {
    ParticleEmitter emitter;
    Sampler() {
        emitter.mpState = new ParticleEmitterState();
        emitter.mRandom.SetSeed(12345u, 0, 0, 0);
        emitter.mVolumeHalfExtents = Vector3{1.0f, 2.0f, 4.0f};
    }
    // The body runs before the emitter member is destroyed, so the emitter's own destructor meets
    // a null state.
    ~Sampler() { emitter.mpState = nullptr; }
    Vector3 Sample(int32_t count = 10) {
        Vector3 p, u, v;
        Vector2 z;
        EXPECT_TRUE(emitter.SampleSpawn(p, u, v, z, Vector3(), count));
        return p;
    }
};

}  // namespace particlespawn_test

using namespace particlespawn_test;

TEST(ParticleSpawn, BoxFillPlacesOnFacesOrInside) {
    for (const float fill : {0.0f, 1.0f}) {
        Sampler s;
        s.emitter.mSpawnShape = EnumEmitterSpawnShape::eEmitterSpawn_Box;
        s.emitter.mfVolumeFill = fill;
        for (int32_t i = 0; i < 200; ++i) {
            s.emitter.mEmitIndex = i % 10;
            const Vector3 p = s.Sample();
            // The largest coordinate measured in half extents: (0.3, -2, 1) gives max(0.3, 1,
            // 0.25) = 1, a point on a face. Below 1 the point is inside.
            const float m = std::fmax(std::fabs(p.x / 1.0f), std::fmax(std::fabs(p.y / 2.0f), std::fabs(p.z / 4.0f)));
            if (fill == 0.0f)
                EXPECT_NEAR(m, 1.0f, 1e-5f);
            else
                EXPECT_LE(m, 1.0f);
        }
    }
}

TEST(ParticleSpawn, TheSpheresFirstParticleWithoutRandomness) {
    struct Case {
        float fill;
        Vector3 expected;
    };
    // With the random weight at zero only the fill moves the point: a filled sphere starts at its
    // centre, a hollow one at -4 on z, the z half extent set by Sampler.
    const Case cases[] = {{1.0f, {0.0f, 0.0f, 0.0f}}, {0.0f, {0.0f, 0.0f, -4.0f}}};
    for (const Case& c : cases) {
        Sampler s;
        s.emitter.mSpawnShape = EnumEmitterSpawnShape::eEmitterSpawn_Sphere;
        s.emitter.mVolumeRandomWeight = Vector3();
        s.emitter.mfVolumeFill = c.fill;
        const Vector3 p = s.Sample();
        EXPECT_NEAR(p.x, c.expected.x, 1e-5f);
        EXPECT_NEAR(p.y, c.expected.y, 1e-5f);
        EXPECT_NEAR(p.z, c.expected.z, 1e-5f);
    }
    // A count of 0 samples at sweep 0 rather than dividing by it.
    Sampler s;
    s.emitter.mSpawnShape = EnumEmitterSpawnShape::eEmitterSpawn_Sphere;
    const Vector3 p = s.Sample(0);
    // isfinite is false for infinity and for NaN, so both x / 0 and 0 / 0 would be caught.
    EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
}

TEST(ParticleSpawn, ColourTypes) {
    const Color red{1, 0, 0, 1}, green{0, 1, 0, 1}, blue{0, 0, 1, 1};
    {
        Sampler s;
        s.emitter.mColors = {red, green, blue};
        s.emitter.mColorType = EnumEmitterColorType::eEmitterColorType_Random_Discrete;
        // The set's order: blue (0, 0, 1), green (0, 1, 0), red (1, 0, 0).
        int32_t counts[3] = {};
        constexpr int32_t kDraws = 30000;
        for (int32_t i = 0; i < kDraws; ++i) {
            const Color c = s.emitter.SampleColor(0.0f);
            // Turns the drawn colour back into its index in the set, the order that the expected
            // shares below follow.
            ++counts[c.r > 0.5f ? 2 : c.g > 0.5f ? 1 : 0];
        }
        // Rounding a uniform draw from 0 to 2 gives the middle index the span 0.5 to 1.5, half of
        // the range, and each end a quarter. Over 30000 draws the standard deviation is about
        // 0.003, so 0.02 leaves wide room.
        EXPECT_NEAR(float(counts[1]) / kDraws, 0.5f, 0.02f);
        EXPECT_NEAR(float(counts[0]) / kDraws, 0.25f, 0.02f);
        EXPECT_NEAR(float(counts[2]) / kDraws, 0.25f, 0.02f);
    }
    struct Case {
        int32_t type;
        float t, keyControl;
        Color expected;
    };
    // Three colours span the indices 0 to 2. A time of 0.25 lands at 0.5, halfway from blue to
    // green, and a key control of 0.5 lands at 1, green. The constant type gives the first colour
    // whatever the time.
    const Case cases[] = {
        {EnumEmitterColorType::eEmitterColorType_Constant, 0.7f, 1.0f, blue},
        {EnumEmitterColorType::eEmitterColorType_Index_Lerp, 0.0f, 1.0f, blue},
        {EnumEmitterColorType::eEmitterColorType_Index_Lerp, 0.25f, 1.0f, {0.0f, 0.5f, 0.5f, 1.0f}},
        {EnumEmitterColorType::eEmitterColorType_KeyControl01, 0.0f, 0.5f, green},
        // Outside [0, 1] the key control is held to the set's ends.
        {EnumEmitterColorType::eEmitterColorType_KeyControl01, 0.0f, 7.0f, red},
        {EnumEmitterColorType::eEmitterColorType_KeyControl01, 0.0f, -3.0f, blue},
    };
    for (const Case& c : cases) {
        Sampler s;
        s.emitter.mColors = {red, green, blue};
        s.emitter.mColorType = c.type;
        s.emitter.mfKeyControl01 = c.keyControl;
        const Color got = s.emitter.SampleColor(c.t);
        EXPECT_NEAR(got.r, c.expected.r, 1e-4f) << c.type << " " << c.t;
        EXPECT_NEAR(got.g, c.expected.g, 1e-4f) << c.type << " " << c.t;
        EXPECT_NEAR(got.b, c.expected.b, 1e-4f) << c.type << " " << c.t;
    }
    Sampler s;
    // An emitter without colours answers opaque white.
    EXPECT_EQ(s.emitter.SampleColor(0.5f), (Color{1, 1, 1, 1}));
    // The two reds differ in alpha alone, which the set's order ignores, so the second is a
    // duplicate.
    s.emitter.mColors = {Color{1, 0, 0, 1}, Color{1, 0, 0, 0.5f}};
    EXPECT_EQ(s.emitter.mColors.size(), 1u);
}

TEST(ParticleSpawn, Connections) {
    // Drive range 10 to 0 over the camera distance onto the size scale.
    struct Case {
        float distance;
        float scale;
    };
    // The range runs backwards, so the fraction is (distance - 10) / (0 - 10): 5 gives 0.5, and 20
    // gives -1, which is held to 0.
    const Case cases[] = {{0.0f, 1.0f}, {10.0f, 0.0f}, {5.0f, 0.5f}, {20.0f, 0.0f}};
    for (const Case& c : cases) {
        Sampler s;
        ParticlePropConnect pc;
        pc.mDriveType = 9;
        pc.mDriveMin = 10.0f;
        pc.mDriveMax = 0.0f;
        pc.mModType = 6;
        s.emitter.mPropConnectsA.PushBack(pc);
        s.emitter.mpState->mCameraTransform.mTrans = Vector3{c.distance, 0.0f, 0.0f};
        s.emitter.UpdatePropConnects();
        EXPECT_NEAR(s.emitter.mfSizeScale, c.scale, 1e-5f) << c.distance;
    }
    // The second list is not applied while its flag is off, but its presence resets.
    {
        Sampler s;
        ParticlePropConnect pc;
        pc.mModType = 5;
        // With equal ends the result is 9 for any fraction, so the driver's value does not matter
        // here.
        pc.mModMin = pc.mModMax = 9.0f;
        s.emitter.mPropConnectsB.PushBack(pc);
        // Values other than 1, so that the reset to 1 can be seen.
        s.emitter.mpState->mfMaxParticlesScale = 4.0f;
        s.emitter.mfEffectScale2 = 3.0f;
        s.emitter.UpdatePropConnects();
        EXPECT_EQ(s.emitter.mpState->mfMaxParticlesScale, 1.0f);
        EXPECT_EQ(s.emitter.mfEffectScale2, 1.0f);
        s.emitter.mbApplyConnectsB = true;
        s.emitter.UpdatePropConnects();
        EXPECT_EQ(s.emitter.mpState->mfMaxParticlesScale, 9.0f);
    }
    // A driver without a value takes the previous connection's fraction.
    {
        Sampler s;
        ParticlePropConnect first;
        first.mDriveType = 5;  // key control 1
        first.mModType = 10;
        ParticlePropConnect noTarget;
        noTarget.mDriveType = 2;  // distance to a target the emitter has not
        noTarget.mModType = 11;
        noTarget.mModMin = 0.0f;
        noTarget.mModMax = 4.0f;
        s.emitter.mfKeyControl01 = 0.25f;
        s.emitter.mPropConnectsA.PushBack(first);
        // The order matters: this connection inherits the 0.25 of the one before it and maps it
        // onto 0 to 4, giving 1.
        s.emitter.mPropConnectsA.PushBack(noTarget);
        s.emitter.UpdatePropConnects();
        EXPECT_NEAR(s.emitter.mfSpeedScale, 0.25f, 1e-6f);
        EXPECT_NEAR(s.emitter.mfIntensityScale, 1.0f, 1e-6f);
    }
}

TEST(ParticleSpawn, BoneShapesWithoutASkeletonUseTheVolumePoint) {
    for (const int32_t shape : {EnumEmitterSpawnShape::eEmitterSpawn_Bones, EnumEmitterSpawnShape::eEmitterSpawn_BoneBoxes}) {
        Sampler s;
        s.emitter.mSpawnShape = shape;
        // Without a skeleton the list stays empty and the bone length 0, and the samples below
        // must fall inside the box of the half extents.
        s.emitter.BuildBoneList();
        EXPECT_TRUE(s.emitter.mBones.IsEmpty());
        EXPECT_EQ(s.emitter.mpState->mfBoneLength, 0.0f);
        for (int32_t i = 0; i < 20; ++i) {
            const Vector3 p = s.Sample();
            EXPECT_LE(std::fabs(p.x), 1.0f);
            EXPECT_LE(std::fabs(p.y), 2.0f);
            EXPECT_LE(std::fabs(p.z), 4.0f);
        }
    }
}
