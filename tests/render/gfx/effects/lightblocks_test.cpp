// Light and shadow constant blocks: the forward lights, ambient rows, key
// light and fog, the cinematic rig, the light grid's packed arrays and the
// shadow pass block, word by word against their formulas.
#include "gameengine/render/gfx/effects/k7lightblocks.h"

#include <gtest/gtest.h>

#include <cmath>

#include "gameengine/core/math/compactencoding.h"
#include "render/parameterblockstest.h"

namespace lightblocks_test {

using parameterblockstest::Block;

// Numbers of the constant blocks under test. A Block is made from one of them and then looks up
// its members by name, and GetDefaultBlock takes the same numbers.
enum : uint32_t { kLights = 5, kLightEnv = 6, kLightCin = 7, kShadow = 9, kEnvHigh = 16, kEnvLow = 18,
                  kAmbient = 20 };

// Declares the parameter buffers before a test builds a Block. The wrap tunable is global and
// KeyLightCompleteOrNot turns it on, so it is reset here and the result of a test does not depend
// on which one ran before.
class LightBlocks : public ::testing::Test {
protected:
    void SetUp() override {
        DeclareParameterBuffers();
        SetLightWrapTunable(false);
    }
};

// A light of kind 4 with three different colour channels, so that swapped channels show. The outer
// distance is 10; tests that care about the inner one set it themselves.
LightInstanceParams PointLight(const Vector3& position) {
    LightInstanceParams l;
    l.mKind = 4;
    l.mPosition = position;
    l.mColor = {1.0f, 0.5f, 0.25f, 1.0f};
    l.mOuterDistance = 10.0f;
    return l;
}

TEST_F(LightBlocks, OnePrimaryLightFillsTheLastWordOnly) {
    LightInstanceParams light = PointLight({1, 2, 3});
    light.mIntensity = 2.0f;
    light.mSpecularIntensity = 0.5f;
    light.mWrap = 1.0f;
    light.mRimOcclusion = 3.0f;  // clamped to 2 after the + 1
    light.mCellColors[2] = {0.1f, 0.2f, 0.3f, 1.0f};
    ObjectLightsDesc d;
    d.mPrimary[0].mpLight = &light;
    // The filled block is read back through b.F(name, word), where the word counts from the start
    // of the named member. One Vector4 of a member is four words.
    Block b(kLights);
    uint32_t flags = 0;
    FillBufferLightsParameters(b.data(), flags, d, Matrix4());
    // Each light member holds one word per primary light, filled from the back: light 0 goes to
    // word 3 and light 1 to word 2. With a single light, words 0 to 2 must be written as 0.
    for (const char* m : {"sLightEnabled", "sLightPositionX", "sLightPositionY", "sLightIntensity", "sLightColorR",
                          "sLightWrapAroundA", "sLightMinDistance"})
        for (uint32_t w = 0; w < 3; ++w)
            EXPECT_EQ(b.F(m, w), 0.0f) << m << " word " << w;
    EXPECT_EQ(b.F("sLightEnabled", 3), 1.0f);
    EXPECT_EQ(b.F("sLightPositionY", 3), 2.0f);
    // The intensity is stored in its own word and is not multiplied into the colours. Green stays
    // 0.5, and specular blue is 0.25 x the specular intensity 0.5 = 0.125.
    EXPECT_EQ(b.F("sLightIntensity", 3), 2.0f);
    EXPECT_EQ(b.F("sLightColorG", 3), 0.5f);
    EXPECT_EQ(b.F("sLightSpecularColorB", 3), 0.125f);
    EXPECT_EQ(b.F("sLightWrapAroundA", 3), 0.5f);
    EXPECT_EQ(b.F("sLightWrapAroundB", 3), 0.5f);
    EXPECT_EQ(b.F("sLightRimOcclusion", 3), 2.0f);
    // The cell colours are stored by channel: four words of red, then four of green. Word 4 + 3 is
    // therefore the green of light 0.
    EXPECT_EQ(b.F("sCellColors2", 4 + 3), 0.2f);  // the green row
    EXPECT_EQ(b.F("sLight0Color", 1), 0.5f);
    EXPECT_EQ(b.F("sLight0SpecularColor", 0), 0.5f);
    // The light has no rim intensity, so the rim flag must stay clear.
    EXPECT_EQ(flags, 0u);
    // Weight 1 adds nothing to the harmonics.
    for (uint32_t w = 0; w < 4; ++w)
        EXPECT_EQ(b.F("sSHParam0", w), 0.0f);
}

TEST_F(LightBlocks, AttenuationPairs) {
    struct Case {
        float outer, inner, minDistance, invDelta;
    };
    // Read as min + distance x inverse, the second pair gives 2.5 - 1.5 = 1 at the inner distance
    // 6 and 2.5 - 2.5 = 0 at the outer distance 10. With equal distances the slope would be
    // infinite, but it is held at -25.6, and 256 - 25.6 x 10 is still 0. An outer distance of 0.01
    // yields a pair of zeros.
    const Case cases[] = {
        {10.0f, 10.0f, 256.0f, -25.6f},
        {10.0f, 6.0f, 2.5f, -0.25f},
        {0.01f, 0.0f, 0.0f, 0.0f},
    };
    for (const Case& k : cases) {
        LightInstanceParams light = PointLight({0, 0, 0});
        light.mOuterDistance = k.outer;
        light.mInnerDistance = k.inner;
        ObjectLightsDesc d;
        d.mPrimary[1].mpLight = &light;
        Block b(kLights);
        uint32_t flags = 0;
        FillBufferLightsParameters(b.data(), flags, d, Matrix4());
        // The light is in primary slot 1, so its values are in word 2.
        EXPECT_FLOAT_EQ(b.F("sLightMinDistance", 2), k.minDistance) << k.outer << " " << k.inner;
        EXPECT_FLOAT_EQ(b.F("sLightInvDeltaDistance", 2), k.invDelta);
    }
}

TEST_F(LightBlocks, PartialWeightFoldsTheRestIntoTheHarmonics) {
    LightInstanceParams light = PointLight({0, 5, 0});
    light.mColor = {1.0f, 1.0f, 1.0f, 1.0f};
    ObjectLightsDesc d;
    // The second field is the weight. A light at weight 0.25 is only partly a primary light, and a
    // share of the rest goes into the harmonics so that it does not vanish from the object.
    d.mPrimary[0] = {&light, 0.25f, false};
    d.mBoundsRadius = 2.0f;
    Block b(kLights);
    uint32_t flags = 0;
    FillBufferLightsParameters(b.data(), flags, d, Matrix4());
    // 0.75 x 0.25 of the diffuse colour, from +y.
    SH9Color expected;
    expected.AddDirectionalLight({0, 1, 0}, {0.1875f, 0.1875f, 0.1875f, 0.1875f}, 0.0f);
    // Indexing from &x treats a coefficient's four floats as an array, which relies on Vector4
    // keeping them next to each other.
    for (uint32_t w = 0; w < 4; ++w)
        EXPECT_FLOAT_EQ(b.F("sSHParam0", w), (&expected.mCoefficients[0].x)[w]);
    // The linear terms in the order y, z, x: the y term (green) first.
    EXPECT_FLOAT_EQ(b.F("sSHParam123", 0 + 1), (&expected.mCoefficients[1].x)[1]);
    // Without this check, two zeros would satisfy the comparison above.
    EXPECT_GT(b.F("sSHParam123", 0 + 1), 0.0f);
    // Words 4 and 8 begin the z and x terms. A light straight up the y axis contributes to
    // neither.
    EXPECT_FLOAT_EQ(b.F("sSHParam123", 4), 0.0f);
    EXPECT_FLOAT_EQ(b.F("sSHParam123", 8), 0.0f);
    // The five quadratic coefficients start at 4, so the vector at index 2 is coefficient 6.
    EXPECT_FLOAT_EQ(b.F("sSHParam45678", 2 * 4), (&expected.mCoefficients[6].x)[0]);
    // The direct part of the light is scaled by its weight: 1 x 0.25.
    EXPECT_FLOAT_EQ(b.F("sLightColorR", 3), 0.25f);
    // The minimum collects negative light only, and this colour is positive.
    for (uint32_t w = 0; w < 4; ++w)
        EXPECT_EQ(b.F("sSHMin", w), 0.0f);
}

TEST_F(LightBlocks, RimLightPriorityAndShadowDirection) {
    LightInstanceParams strong = PointLight({10, 0, 0}), favoured = PointLight({0, 0, 10});
    // The plain light has ten times the rim intensity of the favoured one, so only the priority
    // flag can make the weaker light win.
    strong.mRimIntensity = 5.0f;
    favoured.mRimIntensity = 0.5f;
    favoured.mbRimPriority = true;
    favoured.mRimWrap = 1.0f;
    struct Case {
        bool priority;
        Vector3 direction;
    };
    // With the flag the primary rim direction points to the light on the z axis; without it the
    // stronger light on the x axis wins. Both directions run from the object's centre towards the
    // light.
    for (const Case k : {Case{true, {0, 0, 1}}, Case{false, {1, 0, 0}}}) {
        favoured.mbRimPriority = k.priority;
        ObjectLightsDesc d;
        d.mPrimary[0].mpLight = &strong;
        d.mPrimary[1].mpLight = &favoured;
        d.mpShadowLight = &favoured;  // kind 4: towards it from the centre
        Block b(kLights);
        uint32_t flags = 0;
        FillBufferLightsParameters(b.data(), flags, d, Matrix4());
        EXPECT_EQ(flags, uint32_t(eLightsFlag_Rim));
        for (int i = 0; i < 3; ++i)
            EXPECT_FLOAT_EQ(b.F("sLightPrimaryRimDirection", i), (&k.direction.x)[i]);
        // The stored value is 1 plus the winner's rim wrap: 1 + 1 = 2 for the favoured light, and
        // 1 for the other, which has no rim wrap.
        EXPECT_FLOAT_EQ(b.F("sLightPrimaryRimWrapAround"), k.priority ? 2.0f : 1.0f);
        // Word 2 belongs to the favoured light in slot 1: red 1 x rim intensity 0.5. It keeps its
        // own rim colour whether or not it wins the primary place.
        EXPECT_FLOAT_EQ(b.F("sLightRimColorR", 2), 0.5f);
        // The shadow direction follows mpShadowLight, so it stays on the z axis in both rounds,
        // whichever light supplies the rim.
        EXPECT_FLOAT_EQ(b.F("sLightPrimaryShadowDirection", 2), 1.0f);
    }
}

TEST_F(LightBlocks, SecondaryAmbientAndMinimumTerms) {
    LightInstanceParams spot = PointLight({0, 0, 4}), point = PointLight({4, 0, 0}), dir, ambient, negative;
    spot.mKind = 1;
    spot.mColor = {1, 1, 1, 1};
    point.mColor = {1, 1, 1, 1};
    dir.mDirection = {0, -1, 0};
    dir.mColor = {0.5f, 0.5f, 0.5f, 0.5f};
    ambient.mColor = {0.1f, 0.2f, 0.3f, 0.0f};
    negative = PointLight({0, 4, 0});
    negative.mColor = {-1.0f, 0.0f, 0.0f, 0.0f};
    // The fourth entry repeats the point light with its flag set. The expected sums below have no
    // term for it, so a flagged light must add nothing.
    const SecondaryLightRef points[] = {{&spot, false}, {&point, false}, {&negative, false}, {&point, true}};
    const SecondaryLightRef dirs[] = {{&dir, false}};
    ObjectLightsDesc d;
    d.mpSecondaryPoint = points;
    d.mSecondaryPointCount = 4;
    d.mpSecondaryDirectional = dirs;
    d.mSecondaryDirectionalCount = 1;
    d.mpAmbientLight = &ambient;
    Block b(kLights);
    uint32_t flags = 0;
    FillBufferLightsParameters(b.data(), flags, d, Matrix4());

    // The spot, the point light and the negative light all stand 4 from the origin with the same
    // distances, so one factor serves for the three. It is the attenuation multiplied by itself.
    const float A = LightAttenuation(spot, 4.0f) * LightAttenuation(spot, 4.0f);  // radius 0: both sides at 4
    SH9Color expected;
    expected.AddDirectionalLight({0, 0, 1}, {A, A, A, A}, 0.0f);      // kind 1: along its direction
    expected.AddConstant({A, A, A, A});                                // kind 4: the constant term
    expected.AddConstant({-A, 0, 0, 0});
    // The directional light is added at its full colour, without attenuation, and its direction is
    // used as it stands, without a change of sign.
    expected.AddDirectionalLight({0, -1, 0}, dir.mColor, 0.0f);
    expected.AddConstant(ambient.mColor);
    for (int c = 0; c < 4; ++c) {
        EXPECT_FLOAT_EQ(b.F("sSHParam0", c), (&expected.mCoefficients[0].x)[c]) << c;
        // Word 8 begins coefficient 3, the x term. None of these lights adds to it, although the
        // point light sits on the x axis, because kind 4 goes into the constant term alone.
        EXPECT_FLOAT_EQ(b.F("sSHParam123", 8 + c), (&expected.mCoefficients[3].x)[c]) << c;
    }
    // Only the negative light counts towards the minimum. Its red of -1 becomes -A, and the
    // channels where it is 0 stay 0 in spite of the positive lights.
    EXPECT_FLOAT_EQ(b.F("sSHMin", 0), -A);
    EXPECT_FLOAT_EQ(b.F("sSHMin", 1), 0.0f);
}

TEST_F(LightBlocks, GroupAmbientTintsSaturatesAndScales) {
    LightGroupAmbient ambient;
    // Only coefficients 0 and 2 are filled, one in red and one in green, so that each expected
    // number comes from a single channel of a single coefficient.
    ambient.mCoefficients[0] = {1.0f, 0.0f, 0.0f, 0.0f};
    ambient.mCoefficients[2] = {0.0f, 1.0f, 0.0f, 0.0f};
    ambient.mIntensity = 2.0f;
    ambient.mSaturation = 0.5f;
    ambient.mTint = {1.0f, 1.0f, 0.5f};
    ObjectLightsDesc d;
    d.mpGroupAmbient = &ambient;
    Block b(kLights);
    uint32_t flags = 0;
    FillBufferLightsParameters(b.data(), flags, d, Matrix4());
    // Coefficient 0, y = 0.3: red 2 (0.7 x 0.5 + 0.3), green 2 (-0.3 x 0.5 + 0.3), blue 2 x 0.5 x 0.15.
    EXPECT_FLOAT_EQ(b.F("sSHParam0", 0), 2.0f * 0.65f);
    EXPECT_FLOAT_EQ(b.F("sSHParam0", 1), 2.0f * 0.15f);
    EXPECT_FLOAT_EQ(b.F("sSHParam0", 2), 2.0f * 0.5f * 0.15f);
    // Saturation 0.5 moves a channel halfway to its luminance. Green alone has luminance 0.59, so
    // its value is (1 - 0.59) x 0.5 + 0.59 = 0.795, and intensity 2 makes it 1.59.
    EXPECT_FLOAT_EQ(b.F("sSHParam123", 4 + 1), 2.0f * (0.41f * 0.5f + 0.59f));  // coefficient 2, green
    // The reflection terms are luminance times intensity, one word per coefficient: 2 x 0.3 and 2
    // x 0.59. They are taken before the tint, which would lower the first to about 0.58.
    EXPECT_FLOAT_EQ(b.F("sLightReflectionSHParams", 0), 0.6f);
    EXPECT_FLOAT_EQ(b.F("sLightReflectionSHParams", 2), 2.0f * 0.59f);
    EXPECT_FLOAT_EQ(b.F("sLightReflectionSHParams", 1), 0.0f);
}

TEST_F(LightBlocks, AmbientRowsAreInTheOrderC0C3C1C2) {
    Vector4 diffuse[4], specular[4];
    // The values name their own origin: the units digit is the coefficient, the tens are the
    // channel and the hundreds mark specular. The 99 in w is not among the expected words.
    for (int i = 0; i < 4; ++i) {
        diffuse[i] = {float(i), float(10 + i), float(20 + i), 99.0f};
        specular[i] = {float(100 + i), float(110 + i), float(120 + i), 99.0f};
    }
    Block b(kAmbient);
    FillBufferLightAmbientParameters(b.data(), diffuse, specular);
    // Coefficient 3 comes second in each row. For red this gives 0, 3, 1, 2, and for specular
    // green the same order on top of 110.
    const float r[4] = {0, 3, 1, 2}, gs[4] = {110, 113, 111, 112};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(b.F("sLightDiffuseSHR", i), r[i]);
        EXPECT_EQ(b.F("sLightSpecularSHG", i), gs[i]);
    }
}

// A key light whose presence value is 7, which the block treats as complete; the test below lowers
// it to 3 and the light disappears. Opacity 4 lies above the accepted range on purpose.
KeyLightFogDesc CompleteKey() {
    KeyLightFogDesc d;
    d.mKeyPresence = 7;
    d.mKey.mKind = 2;
    d.mKey.mColor = {1.0f, 0.5f, 0.0f, 1.0f};
    d.mKey.mIntensity = 2.0f;
    d.mKey.mIntensityScale = 0.5f;
    d.mKey.mDiffuseIntensity = 3.0f;
    d.mKey.mSpecularIntensity = 4.0f;
    d.mKey.mOpacity = 4.0f;
    d.mKey.mWrap = 0.5f;
    d.mKey.mDirection = {0, -1, 0};
    d.mKey.mbCastsShadows = true;
    d.mKey.mModulatedIntensity = 0.25f;
    d.mCameraFar = 100.0f;
    return d;
}

TEST_F(LightBlocks, KeyLightCompleteOrNot) {
    KeyLightFogDesc d = CompleteKey();
    d.mLevel = 3;
    d.mEnvLightCount = 12;
    Block b(kLightEnv);
    FillBufferLightEnvParameters(b.data(), d);
    // The colour is raised to the power 2.2 before use. Intensity 2 x scale 0.5 is 1 here, so it
    // does not show in the result.
    EXPECT_FLOAT_EQ(b.F("sLightEnvKeyColor", 1), std::pow(0.5f, 2.2f));
    EXPECT_FLOAT_EQ(b.F("sLightEnvKeyDiffuseIntensity"), 3.0f);
    EXPECT_FLOAT_EQ(b.F("sLightEnvKeySpecularIntensity"), 4.0f);
    EXPECT_FLOAT_EQ(b.F("sLightEnvKeyOpacity"), 1.0f);
    EXPECT_FLOAT_EQ(b.F("sLightEnvKeyWrap"), 0.0f);  // kind 2 without the tunable
    // The stored direction is the light's own one negated, so it points back towards the light: -1
    // becomes 1.
    EXPECT_FLOAT_EQ(b.F("sLightEnvKeyDirection", 1), 1.0f);
    EXPECT_FLOAT_EQ(b.F("sLightEnvKeyShadowModulatedIntensity"), 5.0f);
    EXPECT_FLOAT_EQ(b.F("sLightEnvKeyShadowMaxDistance"), -1.0f);  // no shadow data
    EXPECT_FLOAT_EQ(b.F("sKeyLightHBAOParam"), 1.0f);
    EXPECT_EQ(b.U("sLightEnvCount"), 12u);

    // With the tunable on, kind 2 keeps its wrap of 0.5. The same block is filled again, so every
    // later check also shows that the new value replaced the earlier one.
    SetLightWrapTunable(true);
    FillBufferLightEnvParameters(b.data(), d);
    EXPECT_FLOAT_EQ(b.F("sLightEnvKeyWrap"), 0.5f);

    // An incomplete key light has to overwrite the colour, intensity and direction left from the
    // last fill with zeros. The shadow distance keeps -1, its value for no shadow.
    d.mKeyPresence = 3;
    FillBufferLightEnvParameters(b.data(), d);
    EXPECT_EQ(b.F("sLightEnvKeyColor", 0), 0.0f);
    EXPECT_EQ(b.F("sLightEnvKeyDiffuseIntensity"), 0.0f);
    EXPECT_EQ(b.F("sLightEnvKeyDirection", 1), 0.0f);
    EXPECT_EQ(b.F("sLightEnvKeyShadowMaxDistance"), -1.0f);
    EXPECT_EQ(b.F("sKeyLightHBAOParam"), 0.0f);
    EXPECT_EQ(b.F("sLightEnvKeyShadowMatrices", 0), 0.0f);
}

TEST_F(LightBlocks, KeyLightShadowMatricesSingleAndCascaded) {
    KeyLightFogDesc d = CompleteKey();
    d.mKey.mShadowMode = 1;
    // Matrix j carries j in its x translation and 10 + j in row 0, column 1. The checks can
    // therefore tell which matrix a word came from and whether it was transposed.
    for (int j = 0; j < 4; ++j) {
        MatrixTranslation(d.mShadowMatrices[j], {float(j), 0.0f, 0.0f});
        d.mShadowMatrices[j].m[0][1] = 10.0f + float(j);
    }
    d.mShadowData = 1;
    Block b(kLightEnv);
    FillBufferLightEnvParameters(b.data(), d);
    EXPECT_EQ(b.F("sLightEnvKeyShadowMatrices", 1 * 4 + 0), 10.0f);  // row 1 = column 1
    EXPECT_EQ(b.F("sLightEnvKeyShadowMaxDistance"), 1.0f);
    EXPECT_EQ(b.F("sKeyLightHBAOParam"), 1.0f);
    // A matrix takes three rows of four words, so word 12 begins the second one. In single mode it
    // must be 0 although all four input matrices are filled.
    EXPECT_EQ(b.F("sLightEnvKeyShadowMatrices", 3 * 4), 0.0f);

    d.mShadowData = 2;
    d.mCascadeCount = 4;
    d.mCascadeMaxDistance = 50.0f;
    d.mCascadeFarDistance = 80.0f;
    d.mKey.mShadowMode = 2;
    FillBufferLightEnvParameters(b.data(), d);
    for (int j = 0; j < 4; ++j) {
        // Row 3j is column 0 of matrix j, so its last word is the x translation. All four cascades
        // are present now.
        EXPECT_EQ(b.F("sLightEnvKeyShadowMatrices", (3 * j) * 4 + 3), float(j));  // translation x
        EXPECT_EQ(b.F("sLightEnvKeyShadowMatrices", (3 * j + 1) * 4), 10.0f + float(j));
    }
    // k D = 0.5: fade from 0.45 to 0.5.
    EXPECT_NEAR(b.F("sLightEnvKeyShadowFadeScale"), 20.0f, 1e-4f);
    EXPECT_NEAR(b.F("sLightEnvKeyShadowFadeBias"), -9.0f, 1e-4f);
    // The far distance as a share of the camera's: 80 / 100.
    EXPECT_FLOAT_EQ(b.F("sLightEnvKeyShadowMaxDistance"), 0.8f);
    EXPECT_EQ(b.F("sKeyLightHBAOParam"), 0.0f);
}

TEST_F(LightBlocks, FogOffAndOn) {
    KeyLightFogDesc d;
    Block b(kLightEnv);
    FillBufferLightEnvParameters(b.data(), d);
    // Without fog the block still gets usable values: a minimum opacity of 1 and a small falloff
    // that is not 0, with density and colour at 0.
    EXPECT_EQ(b.F("sLightEnvFogMinOpacity"), 1.0f);
    EXPECT_EQ(b.F("sLightEnvFogHeightFalloff"), 0.0001f);
    EXPECT_EQ(b.F("sLightEnvFogDensity"), 0.0f);
    EXPECT_EQ(b.F("sLightEnvFogColor", 0), 0.0f);

    d.mbFog = true;
    d.mFogColor = {0.5f, 1.0f, 0.0f, 1.0f};
    d.mFogOpacity = 0.25f;
    d.mFogHeight = 100.0f;
    d.mCameraHeight = 0.0f;
    d.mFogHeightFalloff = 200.0f;
    d.mFogDensity = 3.0f;
    d.mFogStartDistance = 7.0f;
    FillBufferLightEnvParameters(b.data(), d);
    EXPECT_FLOAT_EQ(b.F("sLightEnvFogColor", 0), std::pow(0.5f, 2.2f));
    EXPECT_EQ(b.F("sLightEnvFogStartDistance"), 7.0f);
    // The minimum opacity is the complement of the fog's own opacity, 1 - 0.25, and the falloff is
    // stored as a hundredth: 200 becomes 2.
    EXPECT_EQ(b.F("sLightEnvFogMinOpacity"), 0.75f);
    EXPECT_EQ(b.F("sLightEnvFogHeightFalloff"), 2.0f);
    // (100 - 0) x 2 = 200, clamped to 110.
    EXPECT_FLOAT_EQ(b.F("sLightEnvFogDensity"), std::exp2(110.0f) * 0.01f * 3.0f);
}

// Three lights of kinds 0, 1 and 2 with intensities 1, 4 and 2. They are deliberately out of
// order, so that slots in rig order and slots by rank give different results.
CinematicLightRigDesc SomeRig() {
    CinematicLightRigDesc rig;
    const float intensities[3] = {1.0f, 4.0f, 2.0f};
    for (int i = 0; i < 3; ++i) {
        LightInstanceParams& l = rig.mLights[i];
        l.mKind = i;
        l.mColor = {1, 1, 1, 1};
        l.mIntensity = intensities[i];
        l.mDiffuseIntensity = 1.0f;
        l.mSpecularIntensity = 0.5f;
        l.mWrap = 0.25f;
        l.mShadowIntensity = 3.0f;
        l.mDirection = {0, 0, 1};
    }
    rig.mIntensities[0] = 0.5f;
    rig.mIntensities[1] = 0.75f;
    rig.mEnlightenIntensity = 0.3f;
    rig.mEnlightenSaturation = 0.4f;
    return rig;
}

TEST_F(LightBlocks, CinematicSlotsWithoutAmbientBlocks) {
    CinematicLightRigDesc rig = SomeRig();
    rig.mLights[1].mShadowTerms[0] = rig.mLights[1].mShadowTerms[1] = 1.0f;  // shadowed: no wrap
    Block b(kLightCin);
    // With no ambient blocks to take a light, all three keep their own slots in rig order,
    // unranked.
    FillBufferLightCinParameters(b.data(), nullptr, 0, rig);
    // The light's intensity times the rig's first multiplier: 1 x 0.5, and for the next slot 4 x
    // 0.5 = 2.
    EXPECT_FLOAT_EQ(b.F("sLightCinColor0", 0), 0.5f);
    EXPECT_FLOAT_EQ(b.F("sLightCinColor1", 0), 2.0f);
    EXPECT_FLOAT_EQ(b.F("sLightCinWrap0"), 0.25f);
    EXPECT_FLOAT_EQ(b.F("sLightCinWrap1"), 0.0f);
    // The input is 3, so the shadow intensity is clamped to 1.
    EXPECT_FLOAT_EQ(b.F("sLightCinShadowIntensity2"), 1.0f);
    EXPECT_FLOAT_EQ(b.F("sLightCinEnable0"), 0.5f);
    EXPECT_FLOAT_EQ(b.F("sLightCinDirection2", 2), -1.0f);
    // Kind 0 with the default off, kind 1, kind 2.
    EXPECT_EQ(b.F("sLightCinAmbientOcclusion0"), 0.0f);
    EXPECT_EQ(b.F("sLightCinAmbientOcclusion1"), 1.0f);
    EXPECT_EQ(b.F("sLightCinAmbientOcclusion2"), 0.0f);
    // The environment intensity comes from the rig's second multiplier, 0.75.
    EXPECT_FLOAT_EQ(b.F("sLightCinLightEnvIntensity"), 0.75f);
    EXPECT_FLOAT_EQ(b.F("sLightCinEnlightenSaturation"), 0.4f);

    // The override bit of the rig's mode makes both multipliers 1.
    struct Case {
        int32_t mode;
        uint32_t flags;
        float x;
    };
    // Which flag bit counts depends on the mode: bit 16 for mode 0, bit 17 for mode 1 and bit 18
    // for mode 5. The second case sets bit 16 in mode 1, which is the wrong bit, so the
    // multipliers 0.5 and 0.75 stay in force.
    const Case cases[] = {{0, 1u << 16, 1.0f}, {1, 1u << 16, 0.5f}, {1, 1u << 17, 1.0f}, {5, 1u << 18, 1.0f}};
    for (const Case& k : cases) {
        rig.mMode = k.mode;
        rig.mFlags = k.flags;
        FillBufferLightCinParameters(b.data(), nullptr, 0, rig);
        EXPECT_FLOAT_EQ(b.F("sLightCinColor0", 0), k.x) << k.mode;
        EXPECT_FLOAT_EQ(b.F("sLightCinLightEnvIntensity"), k.x == 1.0f ? 1.0f : 0.75f) << k.mode;
    }

    for (LightInstanceParams& l : rig.mLights)
        l.mbEnabled = false;
    FillBufferLightCinParameters(b.data(), nullptr, 0, rig);
    // The three slots fill the first 36 words, 12 each. Disabled lights must clear them, as the
    // block still holds the values of the loop above.
    for (uint32_t w = 0; w < 36; ++w)
        EXPECT_EQ(b.data()[w], 0.0f) << w;
}

TEST_F(LightBlocks, CinematicRankingFoldsTheThirdLightIntoAmbientBlocks) {
    CinematicLightRigDesc rig = SomeRig();  // intensities 1, 4, 2: ranked 1, 2, 0
    Block ambient(kAmbient);
    // The fill adds to what an ambient block already contains, so the block has to start at zero
    // for the sums below to hold.
    std::memset(ambient.data(), 0, ambient.size() * 4);
    float* blocks[1] = {ambient.data()};
    Block b(kLightCin);
    FillBufferLightCinParameters(b.data(), blocks, 1, rig);
    // With an ambient block present the lights are ranked by intensity. Slot 0 gets light 1 with 4
    // x 0.5 = 2, slot 1 gets light 2 with 2 x 0.5 = 1, and the third slot is cleared because its
    // light moves into the harmonics.
    EXPECT_FLOAT_EQ(b.F("sLightCinColor0", 0), 2.0f);  // light 1
    EXPECT_FLOAT_EQ(b.F("sLightCinColor1", 0), 1.0f);  // light 2
    for (uint32_t w = 24; w < 36; ++w)
        EXPECT_EQ(b.data()[w], 0.0f) << w;
    // Light 0 (colour 0.5) along -z: diffuse with its wrap, specular without.
    SH9Color diffuse, specular;
    diffuse.AddDirectionalLight({0, 0, -1}, {0.5f, 0.5f, 0.5f, 0.5f}, 0.25f);
    // The specular part is the colour 0.5 times the specular intensity 0.5 = 0.25.
    specular.AddDirectionalLight({0, 0, -1}, {0.25f, 0.25f, 0.25f, 0.25f}, 0.0f);
    EXPECT_FLOAT_EQ(ambient.F("sLightDiffuseSHR", 0), diffuse.mCoefficients[0].x);
    // Word 1 of a row is coefficient 3 and word 2 is coefficient 1, the order C0 C3 C1 C2 of the
    // ambient rows. The y term is 0 for a light along z.
    EXPECT_FLOAT_EQ(ambient.F("sLightDiffuseSHG", 1), diffuse.mCoefficients[3].y);
    EXPECT_FLOAT_EQ(ambient.F("sLightSpecularSHB", 1), specular.mCoefficients[3].z);
    EXPECT_FLOAT_EQ(ambient.F("sLightSpecularSHB", 2), 0.0f);

    // Three disabled lights: zero slots, nothing added.
    for (LightInstanceParams& l : rig.mLights)
        l.mbEnabled = false;
    // Cleared again because of the adding: the zeros checked below must mean that nothing was
    // added, not that old values were left.
    std::memset(ambient.data(), 0, ambient.size() * 4);
    FillBufferLightCinParameters(b.data(), blocks, 1, rig);
    for (uint32_t w = 0; w < 36; ++w)
        EXPECT_EQ(b.data()[w], 0.0f) << w;
    for (uint32_t w = 0; w < 24; ++w)
        EXPECT_EQ(ambient.data()[w], 0.0f) << w;
}

// Widened to 32 unsigned bits so that a half shifted left by 16 cannot run into the sign bit of an
// int.
uint32_t Half(float v) { return FloatToHalf(v); }

TEST_F(LightBlocks, PackEnvLightDataBitLayouts) {
    LightInstanceParams spot;
    spot.mKind = 1;
    spot.mPosition = {1, 2, 3};
    spot.mDirection = {0, 0, 1};
    spot.mColor = {1.0f, 0.5f, 2.0f, 1.0f};
    spot.mIntensity = 2.0f;
    spot.mIntensityScale = 0.5f;
    spot.mDiffuseIntensity = 3.0f;
    spot.mSpecularIntensity = 0.25f;
    spot.mWrap = 0.5f;
    spot.mRange = 4.0f;
    spot.mPositionValue = 1.5f;
    spot.mConeTerms[0] = 0.75f;
    spot.mConeTerms[1] = 0.5f;
    spot.mbCastsShadows = true;
    spot.mShadowSoftness = 0.2f;
    spot.mShadowMode = 1;
    EnvLightShadowRecord record;
    record.mLayer = 6;
    record.mBits[0] = 3;
    record.mBits[1] = 5;
    record.mBits[2] = 4;
    // Sixteen different values, so that any swapped row, column or half shows up in the packed
    // words.
    Matrix4 matrix(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    EnvLightShadowInput shadow;
    shadow.mpRecord = &record;
    shadow.mpMatrices = &matrix;
    shadow.mViewport = {0.25f, 0.5f, 0.125f, 1.0f};
    shadow.mTile = 9;
    shadow.mShadowIndex = 2;
    Block b(kEnvHigh);
    // A slot other than 0 exposes a wrong stride. The arrays at 0, 1024, 2048 and 3072 take four
    // words per slot and the one at 4096 takes eight, so slot 3 starts at 4096 + 24.
    const uint32_t slot = 3;
    PackEnvLightData(b.words(), slot, 2, spot, shadow, 2.0f);
    uint32_t* w = b.words();
    float x;
    // The words are unsigned integers, and memcpy reads the position's bits as a float without
    // breaking the aliasing rules.
    std::memcpy(&x, &w[slot * 4], 4);
    EXPECT_EQ(x, 1.0f);
    EXPECT_EQ(w[slot * 4 + 3], Half(-0.25f) | Half(1.5f) << 16);
    // An axis is mapped from -1..1 to 0..1023 and cut to an integer: 0 gives 511.5 and so 511, and
    // 1 gives 1023.
    EXPECT_EQ(w[1024 + slot * 4], 511u | 511u << 10 | 1023u << 20);
    EXPECT_EQ(w[1024 + slot * 4 + 1], Half(0.75f) | Half(0.5f) << 16);
    // About 0.2176 x 255 = 55.5, cut to 55. The blue input of 2 is beyond the range and must stop
    // at 255, or it would run into the bits above its byte.
    const uint32_t g = uint32_t(std::pow(0.5f, 2.2f) * 255.0f);
    EXPECT_EQ(w[2048 + slot * 4], 255u | g << 8 | 255u << 16);
    // With h = 2, the diffuse half is 2 x 3 = 6 and the specular half is 2 x 0.25 = 0.5.
    EXPECT_EQ(w[2048 + slot * 4 + 1], Half(6.0f) | Half(0.5f) << 16);  // h = 2 x 0.5 x 2
    EXPECT_EQ(w[2048 + slot * 4 + 2], Half(0.5f));
    EXPECT_EQ(w[3072 + slot * 4], 6u | 2u << 8 | 9u << 16 | 1u << 31);
    EXPECT_EQ(w[3072 + slot * 4 + 1], (3u | 5u << 3 | 3u << 6) | Half(0.2f * 10.0f * 2.0f) << 16);
    EXPECT_EQ(w[3072 + slot * 4 + 2], Half(0.25f) | Half(0.5f) << 16);
    EXPECT_EQ(w[3072 + slot * 4 + 3], Half(0.125f) | Half(1.0f) << 16);
    // Column 0 (1, 5, 9, 13) and column 1 in pair 2i, columns 2 and 3 in 2i + 1.
    EXPECT_EQ(w[4096 + slot * 8], Half(1) | Half(5) << 16);
    EXPECT_EQ(w[4096 + slot * 8 + 1], Half(9) | Half(13) << 16);
    EXPECT_EQ(w[4096 + slot * 8 + 2], Half(2) | Half(6) << 16);
    EXPECT_EQ(w[4096 + slot * 8 + 6], Half(4) | Half(8) << 16);

    // A point light without a shadow record: no direction, layer 255, flag
    // unless the shadow mode is 2, column 2 of each face.
    LightInstanceParams point = spot;
    point.mKind = 0;
    point.mShadowMode = 0;
    point.mbCastsShadows = false;
    Matrix4 faces[4];
    // Each face is the identity apart from one element, so column 2 of face f reads (0, 0, 1, f +
    // 1).
    for (int f = 0; f < 4; ++f)
        faces[f].m[3][2] = float(f + 1);
    EnvLightShadowInput none;
    none.mpMatrices = faces;
    none.mShadowIndex = 0;
    Block p(kEnvHigh);
    PackEnvLightData(p.words(), 0, 0, point, none, 1.0f);
    // The inverse range 1 / 4 is positive here, whereas the shadowed spot light above stores it
    // negative.
    EXPECT_EQ(p.words()[3], Half(0.25f) | Half(1.5f) << 16);
    // The direction word must not be written at all for this light, which is a stronger demand
    // than its being 0.
    EXPECT_TRUE(p.Untouched(1024));
    EXPECT_EQ(p.words()[2048 + 2], Half(0.5f));  // only kind 2 loses its wrap
    EXPECT_EQ(p.words()[3072], 255u | 0u << 8 | 1u << 31);
    EXPECT_EQ(p.words()[3072 + 1], 0u);
    EXPECT_EQ(p.words()[4096], Half(0) | Half(0) << 16);
    EXPECT_EQ(p.words()[4096 + 1], Half(1) | Half(1) << 16);  // face 0: (0, 0, 1, 1)
    // A face takes two words, so face 1 is in words 2 and 3. Its second word holds 1 and 2 as
    // halves.
    EXPECT_EQ(p.words()[4096 + 3], Half(1) | Half(2) << 16);  // face 1
}

TEST_F(LightBlocks, PackDirectionClampsEachAxis) {
    EXPECT_EQ(PackDirection101010({-1, 0, 1}), 0u | 511u << 10 | 1023u << 20);
    // Each axis is clamped before packing: -3 gives 0 and 3 gives 1023. An unclamped value would
    // spill into the neighbouring ten bits.
    EXPECT_EQ(PackDirection101010({-3, 3, 0}), 0u | 1023u << 10 | 511u << 20);
}

TEST_F(LightBlocks, LowBlockSlots) {
    LightInstanceParams spot;
    spot.mKind = 1;
    spot.mPosition = {1, 2, 3};
    // A direction of length 2, so the expected 1.0 below shows that it is normalised on the way
    // in.
    spot.mDirection = {0, 2, 0};
    spot.mRange = 8.0f;
    spot.mConeTerms[0] = 0.9f;
    spot.mConeTerms[1] = 0.7f;
    spot.mAttenuationTerm = 0.3f;
    spot.mRemainingTerms[0] = 11.0f;
    spot.mRemainingTerms[1] = 12.0f;
    spot.mSpecularTerm = 2.0f;
    spot.mIntensityScale = 0.5f;
    spot.mIntensity = 4.0f;
    spot.mWrap = 0.25f;
    spot.mbCastsShadows = true;
    LightInstanceParams ambient;
    ambient.mKind = 2;
    ambient.mWrap = 0.5f;
    Block b(kEnvLow);
    // Slots 1 and 3 are filled and 0 is left alone, so a wrong stride would show. Most members
    // take four words per slot; the colour data takes eight, so slot 1 starts at word 8 there.
    FillEnvLightDataLow(b.data(), 1, spot, 0.5f, 2);
    FillEnvLightDataLow(b.data(), 3, ambient, 1.0f, -1);
    // The inverse of the range, 1 / 8.
    EXPECT_EQ(b.F("sLightEnvPositionData", 4 + 3), 0.125f);
    EXPECT_EQ(b.F("sLightEnvDirectionData", 4 + 1), 1.0f);
    EXPECT_FLOAT_EQ(b.F("sLightEnvDirectionData", 4 + 3), 0.9f);
    EXPECT_FLOAT_EQ(b.F("sLightEnvAttenuationData", 4 + 1), 0.7f);
    EXPECT_EQ(b.F("sLightEnvAttenuationData", 4 + 2), 1.0f);
    EXPECT_EQ(b.F("sLightEnvColorData", 8 + 0), 1.0f);  // 4 x 0.5 x 0.5 x linear 1
    EXPECT_EQ(b.F("sLightEnvColorData", 8 + 3), 1.0f);  // specular term x intensity scale
    EXPECT_EQ(b.F("sLightEnvColorData", 12 + 0), 11.0f);
    EXPECT_EQ(b.F("sLightEnvColorData", 12 + 2), 0.25f);
    // The shadow layer is stored as a choice of one among four: layer 2 puts a 1 into component 2,
    // and -1, no shadow, leaves all four at 0.
    const float layers[4] = {0, 0, 1, 0};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(b.F("sLightEnvShadowLayerData", 4 + k), layers[k]);
        EXPECT_EQ(b.F("sLightEnvShadowLayerData", 12 + k), 0.0f);
    }
    // Kind 2 gets a zero direction with -1 in w, in the place where the spot light has its first
    // cone term.
    const float direction[4] = {0, 0, 0, -1};
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(b.F("sLightEnvDirectionData", 12 + k), direction[k]);
    EXPECT_EQ(b.F("sLightEnvAttenuationData", 12 + 1), 1.0f);
    EXPECT_EQ(b.F("sLightEnvColorData", 28 + 2), 0.0f);  // kind 2 without the tunable
    EXPECT_TRUE(b.Untouched(0));
}

TEST_F(LightBlocks, ShadowBlockKernelAndDerivedTerms) {
    ShadowViewDesc d;
    d.mbDirectional = false;
    d.mPosition = {0, 0, 5};
    d.mDirection = {0, 0, 1};
    // The view shifts z by -5, which brings the light's position at z = 5 to the origin of view
    // space.
    MatrixTranslation(d.mView, {0, 0, -5});
    d.mProjection = Matrix4(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0);
    d.mFarPlane = 100.0f;
    d.mStart = 10.0f;
    d.mEnd = 60.0f;
    d.mResolution = 1024.0f;
    d.mCascadeCount = 4;
    d.mArrayIndex = 2;
    d.mFilterRadius = 9.0f;
    d.mRadius = 0.0f;
    d.mMomentBias = 3.0f;
    d.mTileIndex = 6;
    Block b(kShadow);
    FillBufferShadowViewParameters(b.data(), d);
    // The first eight words are four offset pairs, each along one axis, with lengths of 3, 6, 9
    // and 12 eighths of a texel. At resolution 1024 an eighth is 1 / 8192. The other eight words
    // must be 0.
    const float kernel[16] = {0.0f, 3.0f / 8192, -6.0f / 8192, 0.0f, 0.0f, -9.0f / 8192, 12.0f / 8192, 0.0f,
                              0, 0, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(b.F("sShadowPCFKernel", i), kernel[i]) << i;
    EXPECT_FLOAT_EQ(b.F("sShadowSDSMTexelScale"), 0.25f / 1024.0f);
    EXPECT_FLOAT_EQ(b.F("sShadowSDSMTexelBias"), 0.5f);
    EXPECT_EQ(b.U("sShadowMSAACount"), 2u);
    // The tile index is stored plus one: 6 becomes 7.
    EXPECT_EQ(b.U("sShadowLightTileIndex"), 7u);
    EXPECT_EQ(b.U("sShadowMapTexelMax"), 1023u);
    EXPECT_FLOAT_EQ(b.F("sShadowMapInvResolution"), 1.0f / 1024.0f);
    EXPECT_EQ(b.F("sShadowMapInvResolution1"), 0.0f);
    EXPECT_EQ(b.F("sShadowFilterRadius"), 4.5f);
    // A radius of 0 must give an inverse of 0, not the infinity that a plain division would leave
    // in the block.
    EXPECT_EQ(b.F("sShadowInvRadius"), 0.0f);
    EXPECT_EQ(b.F("sShadowCascadeCount"), 4.0f);
    // Depth is rescaled from the range 10 to 60: the far plane over its length is 100 / 50 = 2,
    // and the bias is -10 / 50 = -0.2.
    EXPECT_FLOAT_EQ(b.F("sShadowDistanceScale"), 2.0f);
    EXPECT_FLOAT_EQ(b.F("sShadowDistanceBias"), -0.2f);
    EXPECT_FLOAT_EQ(b.F("sShadowMomentBias"), 0.003f);
    EXPECT_FLOAT_EQ(b.F("sShadowPosition", 2), 0.0f);   // into view space
    EXPECT_FLOAT_EQ(b.F("sShadowDirection", 2), -1.0f);
    EXPECT_FLOAT_EQ(b.F("sShadowProjectedDirection", 0), 0.5f);

    // For a directional light the position is copied without the view transform, so z stays at 5.
    // The direction is negated either way.
    d.mbDirectional = true;
    FillBufferShadowViewParameters(b.data(), d);
    EXPECT_EQ(b.F("sShadowPosition", 2), 5.0f);
    EXPECT_EQ(b.F("sShadowDirection", 2), -1.0f);
}

TEST_F(LightBlocks, DefaultShadowBlock) {
    Block b(kShadow);
    InitDefaultBufferShadow(b.data());
    EXPECT_EQ(b.F("sShadowLightColor", 3), 1.0f);
    EXPECT_EQ(b.F("sShadowGutterColor", 3), 1.0f);
    EXPECT_EQ(b.F("sShadowGutterColor", 0), 0.0f);
    // The diagonal elements of a 4 x 4 matrix are those at multiples of 5, so this expects the
    // identity.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(b.F("sShadowViewMatrix", i), i % 5 == 0 ? 1.0f : 0.0f);
    EXPECT_EQ(b.U("sShadowMSAACount"), 0u);
    const uint32_t* table = K7EffectParameterTable::GetDefaultBlock(kShadow);
    // A fatal check, since the memcmp below would read through the pointer.
    ASSERT_NE(table, nullptr);
    // The table's default block has to match the initialiser byte for byte, including words that
    // none of the named checks above look at. The size is in words, hence the 4.
    EXPECT_EQ(std::memcmp(table, b.words(), b.size() * 4), 0);
}

}  // namespace lightblocks_test
