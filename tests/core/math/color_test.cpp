// Color conversions: gamma, RGBM, packing, desaturation, unit range,
// validity, broadcast limits and the CIE spaces.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>

#include "gameengine/core/math/color.h"

namespace color_test {

::testing::AssertionResult Near(const Color& got, const Color& want, float tolerance) {
    const float gotC[] = {got.r, got.g, got.b, got.a};
    const float wantC[] = {want.r, want.g, want.b, want.a};
    // The negated test makes a NaN difference fail; with `>` it would pass. A tolerance of 0 asks
    // for equal channels.
    for (int i = 0; i < 4; ++i)
        if (!(std::fabs(gotC[i] - wantC[i]) <= tolerance))
            return ::testing::AssertionFailure()
                   << "channel " << i << ": " << gotC[i] << " against " << wantC[i] << " (" << got.r << ", "
                   << got.g << ", " << got.b << ", " << got.a << ")";
    return ::testing::AssertionSuccess();
}

// Index 0 is the lowest byte, which holds red; index must stay within 0 to 3, since a shift by 32
// is undefined.
uint8_t Byte(uint32_t packed, int index) { return uint8_t(packed >> (8 * index)); }

}  // namespace color_test

using namespace color_test;

TEST(ColorConversions, GammaAndLinearLeaveAlpha) {
    Color c{0.5f, 0.25f, 1.0f, 0.3f};
    const Color linear = c.ToLinear();
    EXPECT_TRUE(Near(linear, Color{std::pow(0.5f, 2.2f), std::pow(0.25f, 2.2f), 1.0f, 0.3f}, 1e-6f));
    c.GammaToLinear();
    EXPECT_EQ(c, linear);
    c.LinearToGamma();
    EXPECT_TRUE(Near(c, Color{0.5f, 0.25f, 1.0f, 0.3f}, 1e-5f));
    // Green 2 becomes about 2.144, so a channel above 1 is raised to the power without clamping.
    EXPECT_TRUE(Near(Color{0.5f, 2, 0, 0.7f}.Pow1_1(),
                     Color{std::pow(0.5f, 1.1f), std::pow(2.0f, 1.1f), 0, 0.7f}, 1e-6f));
}

TEST(ColorConversions, RGBMEncodesBlackWithTheSmallestMultiplier) {
    const Color black = Color{0, 0, 0, 1}.EncodeRGBM(2.2f, 6.0f);
    // 255 / 6 is 42.5, and 43 is the first whole step above it.
    EXPECT_FLOAT_EQ(black.a, 43.0f / 255.0f);
    EXPECT_TRUE(Near(black, Color{0, 0, 0, 43.0f / 255.0f}, 0));
    // A channel at the top of the range gives a multiplier of 1; beyond it clamps.
    const Color top = Color{1000, 0, 0, 1}.EncodeRGBM(1.0f, 6.0f);
    EXPECT_TRUE(Near(top, Color{1, 0, 0, 1}, 1e-6f));
    // Decoding brings a linear encoding (gamma 1) back to within one step of 1/255.
    const Color source{1.5f, 0.75f, 3.0f, 1};
    // Both calls need the same gamma and range. The range of 6 also scales the 1/255 step, hence
    // the tolerance of 6/255.
    const Color round = source.EncodeRGBM(1.0f, 6.0f).DecodeRGBM(1.0f, 6.0f);
    EXPECT_TRUE(Near(round, Color{1.5f, 0.75f, 3.0f, 1}, 6.0f / 255.0f));
}

TEST(ColorConversions, PackingTruncatesAndSaturatesOutOfRangeChannels) {
    const uint32_t packed = Color{1, 0.5f, 0, 1}.ToPackedRGBA8();
    EXPECT_EQ(Byte(packed, 0), 255);
    // 0.5 * 255 is 127.5; rounding to nearest would give 128.
    EXPECT_EQ(Byte(packed, 1), 127);
    EXPECT_EQ(Byte(packed, 2), 0);
    EXPECT_EQ(Byte(packed, 3), 255);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float channel;
        uint8_t byte;
    };
    // Saturation is at the int32 limits, not at 0 and 255, and then the low byte is kept. A
    // channel slightly out of range therefore wraps instead of clamping.
    const Case cases[] = {
        {nan, 0},
        {1e30f, 0xFF},   // int32 maximum, low byte 0xFF
        {-1e30f, 0x00},  // int32 minimum, low byte 0
        {std::numeric_limits<float>::infinity(), 0xFF},
        {2.0f, 0xFE},            // 510: low 8 bits
        {-1.0f / 255.0f, 0xFF},  // -1
    };
    for (const Case& c : cases)
        EXPECT_EQ(Byte(Color{c.channel, 0, 0, 0}.ToPackedRGBA8(), 0), c.byte) << c.channel;
}

TEST(ColorConversions, DesaturateMovesTowardsLuminance) {
    Color grey{1, 0, 0, 0.5f};
    // The argument is the share of colour kept, not removed. At 0, pure red turns into its
    // luminance weight 0.3 in r, g and b.
    grey.Desaturate(0);
    EXPECT_TRUE(Near(grey, Color{0.3f, 0.3f, 0.3f, 0.5f}, 1e-6f));
    Color kept{0.2f, 0.4f, 0.6f, 1};
    kept.Desaturate(1);
    EXPECT_TRUE(Near(kept, Color{0.2f, 0.4f, 0.6f, 1}, 1e-6f));
}

TEST(ColorConversions, NormalizeToUnitDividesByTheLargestChannel) {
    struct Case {
        Color in, out;
    };
    // Only r, g and b choose the divisor and are divided by it; alpha is just capped at 1. The
    // first row divides by 2, not by its alpha of 3.
    const Case cases[] = {
        {{2, 1, 0.5f, 3}, {1, 0.5f, 0.25f, 1}},
        {{0.5f, 4, 2, 0.5f}, {0.125f, 1, 0.5f, 0.5f}},
        {{0.5f, 0.25f, 1, 1}, {0.5f, 0.25f, 1, 1}},  // already in range
    };
    for (const Case& c : cases) {
        Color got = c.in;
        got.NormalizeToUnit();
        EXPECT_TRUE(Near(got, c.out, 1e-6f));
    }
}

TEST(ColorConversions, ValidityNeedsFiniteModestChannels) {
    // The limit is on magnitude, so negative channels pass. The extra parentheses stop the macro
    // from splitting its argument at the commas inside the braces.
    EXPECT_TRUE((Color{1, -5, 1e29f, 0}).IsValid());
    EXPECT_FALSE((Color{1, 1, 1, 1e30f}).IsValid());
    EXPECT_FALSE((Color{std::nanf(""), 0, 0, 0}).IsValid());
    EXPECT_FALSE((Color{0, -std::numeric_limits<float>::infinity(), 0, 0}).IsValid());
}

TEST(ColorConversions, BroadcastSafeKeepsTheCompositeSignalInRange) {
    Color safe{0.5f, 0.5f, 0.5f, 1};
    safe.MakeBroadcastSafe();
    EXPECT_TRUE(Near(safe, Color{0.5f, 0.5f, 0.5f, 1}, 1e-6f));
    // Yellow starts at 0.886 + 0.447 = 1.333, above the upper bound, and blue at 0.114 - 0.447 =
    // -0.333, below the lower one. Magenta, from -0.177 to 1.003, is within both already.
    for (Color c : {Color{1, 1, 0, 1}, Color{0, 0, 1, 1}, Color{1, 0, 1, 1}}) {
        c.MakeBroadcastSafe();
        const float y = 0.299f * c.r + 0.587f * c.g + 0.114f * c.b;
        const float v = (c.r - y) * 0.877f, u = (c.b - y) * 0.492f;
        const float chroma = std::sqrt(u * u + v * v);
        EXPECT_LE(y + chroma, 1.2f + 1e-4f);
        EXPECT_GE(y - chroma, -0.2f - 1e-4f);
    }
}

// Mid grey has no chroma; saturated yellow is pulled in until luminance plus
// chroma is about 1.199; a grey or a colour whose luminance is already past
// the limit neither turns into not-a-number nor reverses its hue.
TEST(ColorConversions, TheCompositeLimitScalesChromaOnly) {
    // Returns luminance first, then the chroma amplitude, the length of the (u, v) vector.
    const auto signal = [](float r, float g, float b) {
        const float y = 0.299f * r + 0.587f * g + 0.114f * b;
        const float v = (r - y) * 0.877f, u = (b - y) * 0.492f;
        return std::pair<float, float>(y, std::sqrt(u * u + v * v));
    };
    float r = 0.5f, g = 0.5f, b = 0.5f;
    Color::LimitToNTSCRange(r, g, b);
    EXPECT_EQ(r, 0.5f);
    EXPECT_EQ(g, 0.5f);
    EXPECT_EQ(b, 0.5f);
    r = 1, g = 1, b = 0;
    const float before = signal(r, g, b).first;
    Color::LimitToNTSCRange(r, g, b);
    const auto [y, chroma] = signal(r, g, b);
    // Luminance stays at 0.886, so chroma has to shrink from 0.447 to about 0.313, a factor of
    // 0.7.
    EXPECT_NEAR(y, before, 1e-3f);
    EXPECT_NEAR(y + chroma, 1.199f, 1e-3f);
    // The second colour has luminance 1.532, which leaves no room for chroma. The result is a grey
    // at that same luminance, not one lowered to the limit.
    for (Color c : {Color{2, 2, 2, 1}, Color{1.6f, 1.6f, 1.0f, 1}}) {
        const float luminance = signal(c.r, c.g, c.b).first;
        Color::LimitToNTSCRange(c.r, c.g, c.b);
        EXPECT_NEAR(c.r, luminance, 1e-5f);
        EXPECT_NEAR(c.g, luminance, 1e-5f);
        EXPECT_NEAR(c.b, luminance, 1e-5f);
    }
}

TEST(ColorConversions, WhiteInTheCIESpaces) {
    EXPECT_TRUE(Near(Color{1, 1, 1, 0.25f}.ToXYZ(), Color{95.05f, 100, 108.9f, 0.25f}, 1e-3f));
    // a and b are slightly off 0 because the reference white differs a little from the XYZ of
    // white: 500 * (cbrt(95.05 / 95.047) - 1) is 0.0053.
    EXPECT_TRUE(Near(Color{1, 1, 1, 0.5f}.ToLab(), Color{100, 0.0053f, -0.0104f, 0.5f}, 5e-4f));
    // Black needs the linear part of the Lab curve; a plain cube root would give L = -16.
    EXPECT_TRUE(Near(Color{0, 0, 0, 1}.ToLab(), Color{0, 0, 0, 1}, 1e-4f));
}
