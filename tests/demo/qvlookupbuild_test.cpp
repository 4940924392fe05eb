// qvlookup-build and its generator: the random lookup's bytes are spread
// evenly and carry no pattern; the blue noise holds every byte value equally
// often in each channel, its channels differ, and its spectrum has next to
// no energy at low frequencies where white noise has its share. The tool
// writes exactly the generator's texels as an RGBA PNG, the same on every
// run, and refuses what it does not know. The SMAA's area table holds the
// areas its reconstructed lines cut, and its search table takes every pair
// an edge search can stop at to the run's true end.
#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "demo/demotools.h"
#include "lookupimages.h"
#include "stream/resourcetest.h"

namespace qvlookupbuild_test {

using lookupimages::kSide;

// One channel of RGBA8 texels.
std::vector<double> Channel(const std::vector<uint8_t>& texels, int32_t channel) {
    std::vector<double> values;
    for (size_t i = size_t(channel); i < texels.size(); i += 4)
        values.push_back(double(texels[i]));
    return values;
}

// The channel's mean power at the wrapping frequencies of radius 1 to 4,
// relative to white noise of its variance (about 1 for white noise).
double LowFrequencyPower(const std::vector<double>& values) {
    const double mean = std::accumulate(values.begin(), values.end(), 0.0) / double(values.size());
    double variance = 0.0;
    for (double v : values)
        variance += (v - mean) * (v - mean);
    variance /= double(values.size());
    const double pi = std::acos(-1.0);
    double sum = 0.0;
    int32_t count = 0;
    for (int32_t ky = -4; ky <= 4; ++ky)
        for (int32_t kx = -4; kx <= 4; ++kx) {
            if ((kx == 0 && ky == 0) || kx * kx + ky * ky > 16) continue;
            std::complex<double> f = 0.0;
            for (int32_t y = 0; y < kSide; ++y)
                for (int32_t x = 0; x < kSide; ++x)
                    f += (values[size_t(y * kSide + x)] - mean) *
                         std::polar(1.0, -2.0 * pi * double(kx * x + ky * y) / double(kSide));
            sum += std::norm(f) / (double(values.size()) * variance);
            ++count;
        }
    return sum / double(count);
}

// How often each byte value appears in the channel.
std::vector<int32_t> Histogram(const std::vector<double>& values) {
    std::vector<int32_t> counts(256, 0);
    for (double v : values)
        ++counts[size_t(v)];
    return counts;
}

TEST(QvLookupImages, TheRandomLookupIsEvenlySpreadAndWhite) {
    const std::vector<uint8_t> texels = lookupimages::RandomLookup();
    ASSERT_EQ(texels.size(), size_t(kSide) * kSide * 4);
    for (int32_t channel = 0; channel < 4; ++channel) {
        SCOPED_TRACE(channel);
        const std::vector<double> values = Channel(texels, channel);
        // Chi-square over the 256 values: 255 is its mean for uniform bytes,
        // 400 lies far out in its tail.
        const double expected = double(values.size()) / 256.0;
        double chi = 0.0;
        for (int32_t n : Histogram(values))
            chi += (n - expected) * (n - expected) / expected;
        EXPECT_LT(chi, 400.0);
        const double power = LowFrequencyPower(values);
        EXPECT_GT(power, 0.5);
        EXPECT_LT(power, 2.0);
    }
}

TEST(QvLookupImages, TheBlueNoiseHoldsEveryValueEquallyOftenAndLacksLowFrequencies) {
    const std::vector<uint8_t> texels = lookupimages::BlueNoise();
    ASSERT_EQ(texels.size(), size_t(kSide) * kSide * 4);
    std::vector<std::vector<double>> channels;
    for (int32_t channel = 0; channel < 4; ++channel) {
        SCOPED_TRACE(channel);
        channels.push_back(Channel(texels, channel));
        const std::vector<int32_t> counts = Histogram(channels.back());
        EXPECT_EQ(*std::min_element(counts.begin(), counts.end()), kSide * kSide / 256);
        EXPECT_EQ(*std::max_element(counts.begin(), counts.end()), kSide * kSide / 256);
        EXPECT_LT(LowFrequencyPower(channels.back()), 0.1) << "white noise has about 1";
    }
    for (int32_t a = 0; a < 4; ++a)
        for (int32_t b = a + 1; b < 4; ++b)
            EXPECT_NE(channels[size_t(a)], channels[size_t(b)]) << a << " " << b;
}

TEST(QvLookupImages, RanksAreAPermutationForEverySide) {
    for (int32_t side : {1, 3, 8, 16}) {
        SCOPED_TRACE(side);
        std::vector<uint32_t> ranks = lookupimages::BlueNoiseRanks(side, 7);
        ASSERT_EQ(ranks.size(), size_t(side) * size_t(side));
        std::sort(ranks.begin(), ranks.end());
        for (size_t i = 0; i < ranks.size(); ++i)
            ASSERT_EQ(ranks[i], uint32_t(i));
    }
}

// The areas a pixel of a run takes by the crossing codes at its ends (0
// none, 3 towards its own side, 1 the far side, 4 both) and its distances:
// the line leaves each stepping end half a pixel high on its crossing's side
// and meets the edge at the run's middle.
TEST(QvLookupImages, TheSmaaAreasAreWhatTheReconstructedLineCuts) {
    using lookupimages::SmaaAreaFor;
    const struct {
        int32_t mC1, mC2;
        double mD1, mD2, mOwn, mFar;
    } cases[] = {
        {0, 0, 3, 5, 0.0, 0.0},               // no steps: a straight edge
        {4, 4, 0, 2, 0.0, 0.0},               // crossings on both sides: no step either
        {3, 1, 0, 2, 1.0 / 3.0, 0.0},         // a staircase step (Z), first pixel of three
        {3, 1, 1, 1, 1.0 / 24.0, 1.0 / 24.0}, // its middle pixel: both sides a little
        {3, 3, 0, 0, 0.25, 0.0},              // a one-pixel U: both ends on the own side
        {1, 0, 0, 9, 0.0, 0.45},              // an L towards the far side, half of a run of 10
        {1, 0, 6, 3, 0.0, 0.0},               // ...and nothing past the middle
    };
    for (const auto& c : cases) {
        const lookupimages::SmaaArea a = SmaaAreaFor(c.mC1, c.mC2, c.mD1, c.mD2);
        EXPECT_NEAR(a.mOwn, c.mOwn, 1e-9) << c.mC1 << c.mC2 << " at " << c.mD1 << ", " << c.mD2;
        EXPECT_NEAR(a.mFar, c.mFar, 1e-9) << c.mC1 << c.mC2 << " at " << c.mD1 << ", " << c.mD2;
        const lookupimages::SmaaArea mirrored = SmaaAreaFor(c.mC2, c.mC1, c.mD2, c.mD1);
        EXPECT_NEAR(mirrored.mOwn, a.mOwn, 1e-9) << "the same from the other end";
        EXPECT_NEAR(mirrored.mFar, a.mFar, 1e-9);
    }
    // A step's pixels together cut the two triangles: L / 8 a side.
    for (int32_t length : {1, 4, 9}) {
        double own = 0.0, far = 0.0;
        for (int32_t d1 = 0; d1 < length; ++d1) {
            const lookupimages::SmaaArea a = SmaaAreaFor(3, 1, d1, length - 1 - d1);
            own += a.mOwn;
            far += a.mFar;
        }
        EXPECT_NEAR(own, length / 8.0, 1e-9) << length;
        EXPECT_NEAR(far, length / 8.0, 1e-9) << length;
    }
    // The table: each block's texel (i, j) is the pattern's areas at i^2, j^2.
    const std::vector<uint8_t> table = lookupimages::SmaaAreaLookup();
    ASSERT_EQ(table.size(), size_t(lookupimages::kAreaSide) * lookupimages::kAreaSide * 4);
    for (const auto& [c1, c2, i, j] : {std::array{3, 1, 0, 1}, {3, 1, 2, 3}, {1, 3, 4, 0}, {3, 3, 1, 5}, {0, 4, 2, 2}}) {
        const size_t at = (size_t(c2 * 16 + j) * lookupimages::kAreaSide + size_t(c1 * 16 + i)) * 4;
        const lookupimages::SmaaArea a = SmaaAreaFor(c1, c2, i * i, j * j);
        EXPECT_EQ(table[at], std::lround(a.mOwn * 255.0)) << c1 << c2 << " " << i << ", " << j;
        EXPECT_EQ(table[at + 1], std::lround(a.mFar * 255.0));
        EXPECT_EQ(table[at + 2], 0);
        EXPECT_EQ(table[at + 3], 255);
    }
}

// The edge search as the blend-weight pass runs it, on a row of pixels
// with random flags: two pixels a step, each pair read as a filtered fetch
// would read it (0.75 the nearer pixel A, 0.25 the farther B; 0.875 the
// row along the edge, 0.125 the row across), stopping where an edge ends or
// a crossing edge begins; the table turns the last pair into the end. It
// finds the true end of every run, both ways.
TEST(QvLookupImages, TheSmaaSearchTableFindsTheRunsEnd) {
    using lookupimages::kSearchHeight;
    using lookupimages::kSearchWidth;
    const std::vector<uint8_t> table = lookupimages::SmaaSearchLookup();
    ASSERT_EQ(table.size(), size_t(kSearchWidth) * kSearchHeight * 4);
    constexpr int32_t kPixels = 40, kSteps = 32;
    std::mt19937 random(17);
    for (int32_t row = 0; row < 400; ++row) {
        // Per pixel: edge along the run's row, crossing (on its side facing
        // the first end) in the run's row and in the row across. Fewer
        // crossings than edges, so that runs are long.
        std::vector<int32_t> edge(kPixels), cross(kPixels), crossFar(kPixels), edgeFar(kPixels);
        for (int32_t x = 0; x < kPixels; ++x) {
            edge[size_t(x)] = random() % 8 != 0;
            cross[size_t(x)] = random() % 6 == 0;
            crossFar[size_t(x)] = random() % 6 == 0;
            edgeFar[size_t(x)] = random() % 2;
        }
        const auto at = [&](const std::vector<int32_t>& v, int32_t x) { return x >= 0 && x < kPixels ? v[size_t(x)] : 0; };
        const auto crosses = [&](int32_t x) { return at(cross, x) || at(crossFar, x); };
        // The pair A, A + s in 32nds: (edge, crossing).
        const auto pair = [&](int32_t a, int32_t s) {
            const int32_t e = 21 * at(edge, a) + 7 * at(edge, a + s) + 3 * at(edgeFar, a) + at(edgeFar, a + s);
            const int32_t c = 21 * at(cross, a) + 7 * at(cross, a + s) + 3 * at(crossFar, a) + at(crossFar, a + s);
            return std::pair{e, c};
        };
        const auto search = [&](int32_t p, int32_t s, bool second) {
            int32_t a = second ? p + s : p;
            auto [e, c] = pair(a, s);
            for (int32_t k = 1; k < kSteps && 2 * e > 53 && c == 0; ++k) {  // 0.8281 x 32 = 26.5
                a += 2 * s;
                std::tie(e, c) = pair(a, s);
            }
            const int32_t u = std::clamp(c + (second ? 33 : 0), 0, kSearchWidth - 1);
            const int32_t v = std::clamp(32 - e, 0, kSearchHeight - 1);
            const int32_t d = int32_t(std::lround(table[(size_t(v) * kSearchWidth + size_t(u)) * 4] / 127.0));
            return a + s * (d - 1);
        };
        for (int32_t p = 0; p < kPixels; ++p) {
            if (!edge[size_t(p)]) continue;
            // The run through p: towards the first end (smaller x) it goes on
            // while the pixel has no crossing and the next one an edge; the
            // second end likewise, the crossing being the next pixel's.
            int32_t first = p, last = p;
            while (!crosses(first) && at(edge, first - 1)) --first;
            while (at(edge, last + 1) && !crosses(last + 1)) ++last;
            EXPECT_EQ(search(p, -1, false), first) << "row " << row << ", pixel " << p;
            EXPECT_EQ(search(p, 1, true), last) << "row " << row << ", pixel " << p;
        }
    }
}

#ifdef QV_QVLOOKUP_BUILD
demotools::ToolRun RunLookupBuild(const restest::TempFolder& folder, const std::string& arguments) {
    return demotools::RunTool(QV_QVLOOKUP_BUILD, arguments, folder.File("errors.txt"));
}

TEST(QvLookupBuild, ItWritesTheGeneratorsTexelsAsAnRgbaPngTheSameEachRun) {
    restest::TempFolder folder;
    using namespace lookupimages;
    const struct {
        const char* mKind;
        std::vector<uint8_t> mTexels;
        int32_t mWidth, mHeight;
    } kinds[] = {{"random", RandomLookup(), kSide, kSide},
                 {"bluenoise", BlueNoise(), kSide, kSide},
                 {"smaa-area", SmaaAreaLookup(), kAreaSide, kAreaSide},
                 {"smaa-search", SmaaSearchLookup(), kSearchWidth, kSearchHeight}};
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.mKind);
        for (const char* name : {"first.png", "second.png"})
            ASSERT_EQ(RunLookupBuild(folder, std::string(k.mKind) + " '" + folder.File(name) + "'").mStatus, 0);
        EXPECT_EQ(folder.Read("first.png"), folder.Read("second.png"));
        int width = 0, height = 0, channels = 0;
        stbi_uc* png = stbi_load(folder.File("first.png").c_str(), &width, &height, &channels, 0);
        ASSERT_NE(png, nullptr);
        const std::vector<uint8_t> texels(png, png + size_t(width) * size_t(height) * size_t(channels));
        stbi_image_free(png);
        EXPECT_EQ(width, k.mWidth);
        EXPECT_EQ(height, k.mHeight);
        EXPECT_EQ(channels, 4) << "the alpha is data";
        EXPECT_TRUE(texels == k.mTexels);
    }
}

TEST(QvLookupBuild, UnknownKindsWrongArgumentsAndUnwritablePathsAreRefused) {
    restest::TempFolder folder;
    const struct {
        std::string mArguments;
        int mStatus;
        const char* mMessage;
    } cases[] = {
        {"noise '" + folder.File("out.png") + "'", 2,
         "unknown lookup \"noise\" (random, bluenoise, smaa-area or smaa-search)"},
        {"random", 2, "usage: qvlookup-build <random|bluenoise|smaa-area|smaa-search> <output.png>"},
        {"random '" + folder.File("out.png") + "' extra", 2, "usage: qvlookup-build"},
        {"bluenoise '" + folder.File("missing/folder/out.png") + "'", 1, "cannot write"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mArguments);
        const demotools::ToolRun run = RunLookupBuild(folder, c.mArguments);
        EXPECT_EQ(run.mStatus, c.mStatus);
        EXPECT_NE(run.mErrors.find(c.mMessage), std::string::npos) << run.mErrors;
        EXPECT_FALSE(folder.Exists("out.png"));
    }
}
#endif

}  // namespace qvlookupbuild_test
