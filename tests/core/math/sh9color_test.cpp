// SH9Color and the scalar accumulation: the directional light's terms in the
// band order (linear y, z, x) with and without the blend, both forms alike,
// and the accumulated lobe's peak.
#include "gameengine/core/math/sh9color.h"

#include <gtest/gtest.h>

namespace sh9color_test {

TEST(SH9Color, DirectionalLightTerms) {
    struct Case {
        Vector3 direction;
        float wrap;
    };
    const Case cases[] = {{{0, 0, 1}, 0.0f}, {{0.6f, 0.8f, 0}, 1.0f}, {{0, -1, 0}, 0.5f}};
    for (const Case& k : cases) {
        SH9Color sh;
        sh.AddDirectionalLight(k.direction, {2.0f, 1.0f, 0.5f, 0.0f}, k.wrap);
        const float constant = 4.0f / 17.0f + 2.0f / 17.0f * k.wrap;
        const float linear = (2.0f / 3.0f - k.wrap / 6.0f) * 12.0f / 17.0f;
        EXPECT_FLOAT_EQ(sh.mCoefficients[0].x, 2.0f * constant);
        EXPECT_FLOAT_EQ(sh.mCoefficients[0].z, 0.5f * constant);
        EXPECT_EQ(sh.mCoefficients[0].w, 0.0f);
        EXPECT_FLOAT_EQ(sh.mCoefficients[1].y, linear * k.direction.y);
        EXPECT_FLOAT_EQ(sh.mCoefficients[2].y, linear * k.direction.z);
        EXPECT_FLOAT_EQ(sh.mCoefficients[3].y, linear * k.direction.x);
        // The quadratic band scales by (1 - blend).
        const float m = 1.0f - k.wrap;
        EXPECT_NEAR(sh.mCoefficients[4].y, 15.0f / 17.0f * m * k.direction.x * k.direction.y, 1e-6f);
        EXPECT_NEAR(sh.mCoefficients[8].y,
                    15.0f / 68.0f * m * (k.direction.x * k.direction.x - k.direction.y * k.direction.y), 1e-6f);
    }
}

TEST(SH9Color, StraightUpAndFullBlendInBothForms) {
    const Vector3 up{0, 0, 1};
    const Vector3 slanted = Vector3{1, 2, 2} / 3.0f;
    float unblended[9] = {};
    AccumulateDirectionalSH9(unblended, up, 1.0f, 0.0f);
    const float expected[9] = {4.0f / 17.0f, 0, 8.0f / 17.0f, 0, 0, 0, 10.0f / 68.0f, 0, 0};
    SH9Color colour;
    colour.AddDirectionalLight(up, {1.0f, 2.0f, 0.0f, 0.5f}, 0.0f);
    for (int i = 0; i < 9; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(unblended[i], expected[i], 1e-7f);
        // The colour form: the same terms per channel, the channel's value as intensity.
        EXPECT_NEAR(colour.mCoefficients[i].x, expected[i], 1e-7f);
        EXPECT_NEAR(colour.mCoefficients[i].y, 2.0f * expected[i], 1e-7f);
        EXPECT_EQ(colour.mCoefficients[i].z, 0.0f);
        EXPECT_NEAR(colour.mCoefficients[i].w, 0.5f * expected[i], 1e-7f);
    }

    // Blend 1 leaves the quadratic band, weighs the constant 1.5 and the linear 0.75 times.
    float zero[9] = {}, full[9] = {};
    AccumulateDirectionalSH9(zero, slanted, 2.0f, 0.0f);
    float seeded[9] = {0, 0, 0, 0, 1, 2, 3, 4, 5};
    AccumulateDirectionalSH9(full, slanted, 2.0f, 1.0f);
    AccumulateDirectionalSH9(seeded, slanted, 2.0f, 1.0f);
    EXPECT_NEAR(full[0], 1.5f * zero[0], 1e-6f);
    for (int i = 1; i < 4; ++i)
        EXPECT_NEAR(full[i], 0.75f * zero[i], 1e-6f) << i;
    for (int i = 4; i < 9; ++i) {
        EXPECT_EQ(full[i], 0.0f) << i;
        EXPECT_EQ(seeded[i], float(i - 3)) << i;
    }
    SH9Color blended;
    blended.AddDirectionalLight(slanted, {2.0f, 2.0f, 2.0f, 2.0f}, 1.0f);
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(blended.mCoefficients[i].z, full[i], 1e-6f) << i;
}

TEST(SH9Color, AnUnwrappedLightPeaksAtOneAndAccumulates) {
    SH9Color sh;
    const Vector3 d = Vector3{1, 2, 2} / 3.0f;
    sh.AddDirectionalLight(d, {1, 1, 1, 1}, 0.0f);
    EXPECT_NEAR(sh.Evaluate(d).x, 1.0f, 1e-5f);
    // Facing away: the clamped lobe's small ringing, not light.
    EXPECT_NEAR(sh.Evaluate(-d).x, 4.0f / 17.0f - 8.0f / 17.0f + 5.0f / 17.0f, 1e-5f);
    sh.AddDirectionalLight(d, {1, 1, 1, 1}, 0.0f);
    sh.AddConstant({0.5f, 0, 0, 0});
    EXPECT_NEAR(sh.Evaluate(d).x, 2.5f, 1e-5f);
    sh.Clear();
    EXPECT_EQ(sh.Evaluate(d).x, 0.0f);
}

}  // namespace sh9color_test
