// qvlookup-build and its generator: the random lookup's bytes are spread
// evenly and carry no pattern; the blue noise holds every byte value equally
// often in each channel, its channels differ, and its spectrum has next to
// no energy at low frequencies where white noise has its share. The tool
// writes exactly the generator's texels as an RGBA PNG, the same on every
// run, and refuses what it does not know.
#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numeric>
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

#ifdef QV_QVLOOKUP_BUILD
demotools::ToolRun RunLookupBuild(const restest::TempFolder& folder, const std::string& arguments) {
    return demotools::RunTool(QV_QVLOOKUP_BUILD, arguments, folder.File("errors.txt"));
}

TEST(QvLookupBuild, ItWritesTheGeneratorsTexelsAsAnRgbaPngTheSameEachRun) {
    restest::TempFolder folder;
    const struct {
        const char* mKind;
        std::vector<uint8_t> mTexels;
    } kinds[] = {{"random", lookupimages::RandomLookup()}, {"bluenoise", lookupimages::BlueNoise()}};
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
        EXPECT_EQ(width, kSide);
        EXPECT_EQ(height, kSide);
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
        {"noise '" + folder.File("out.png") + "'", 2, "unknown lookup \"noise\" (random or bluenoise)"},
        {"random", 2, "usage: qvlookup-build <random|bluenoise> <output.png>"},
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
