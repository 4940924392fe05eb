// SH9Color: the directional light's terms with and without wrap, and the
// accumulated lobe's peak.
#include "gameengine/core/sh9color.h"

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
        // Wrap raises the constant term and lowers the linear one: at wrap 0 they are 4/17 and
        // 8/17, at wrap 1 both are 6/17.
        const float constant = 4.0f / 17.0f + 2.0f / 17.0f * k.wrap;
        const float linear = (2.0f / 3.0f - k.wrap / 6.0f) * 12.0f / 17.0f;
        EXPECT_FLOAT_EQ(sh.mCoefficients[0].x, 2.0f * constant);
        EXPECT_FLOAT_EQ(sh.mCoefficients[0].z, 0.5f * constant);
        EXPECT_EQ(sh.mCoefficients[0].w, 0.0f);
        // The light's green is 1, so the y components show the linear factor times the direction
        // with no colour scale.
        EXPECT_FLOAT_EQ(sh.mCoefficients[1].y, linear * k.direction.x);
        EXPECT_FLOAT_EQ(sh.mCoefficients[2].y, linear * k.direction.y);
        EXPECT_FLOAT_EQ(sh.mCoefficients[3].y, linear * k.direction.z);
    }
}

TEST(SH9Color, AnUnwrappedLightPeaksAtOneAndAccumulates) {
    SH9Color sh;
    // (1, 2, 2) has length 3, so the division gives a unit direction.
    const Vector3 d = Vector3{1, 2, 2} / 3.0f;
    sh.AddDirectionalLight(d, {1, 1, 1, 1}, 0.0f);
    // Towards the light the three bands add up to 4/17 + 8/17 + 5/17 = 1. Facing away only the
    // linear band changes sign, which leaves 1/17.
    EXPECT_NEAR(sh.Evaluate(d).x, 1.0f, 1e-5f);
    // Facing away: the clamped lobe's small ringing, not light.
    EXPECT_NEAR(sh.Evaluate(-d).x, 4.0f / 17.0f - 8.0f / 17.0f + 5.0f / 17.0f, 1e-5f);
    sh.AddDirectionalLight(d, {1, 1, 1, 1}, 0.0f);
    sh.AddConstant({0.5f, 0, 0, 0});
    // Two lights give 1 each and the constant adds its 0.5 unscaled.
    EXPECT_NEAR(sh.Evaluate(d).x, 2.5f, 1e-5f);
    sh.Clear();
    EXPECT_EQ(sh.Evaluate(d).x, 0.0f);
}

}  // namespace sh9color_test
