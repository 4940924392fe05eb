// The depth bins of a view's light clustering against their plain baseline
// in the same run: the bins of 256 lights over a 4096-bin view, built and
// copied into the upload memory as bytes (BuildLightDepthBins: the lowest
// and highest light index of each group and bin in two bytes), against the
// same bins built the same way and copied as 32-bit integers (goal: at most 1.0x).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "gameengine/render/lighting/lightclustering.h"

namespace deferredlightingbench {

constexpr uint32_t kBins = 4096;
constexpr uint32_t kLights = 256;
constexpr float kFar = 200.0f;

std::vector<LightBinRange> Lights() {
    std::mt19937 random(11);
    std::uniform_real_distribution<float> depth(0.0f, kFar), size(0.5f, 12.0f);
    std::uniform_int_distribution<uint32_t> groups(1, 255);
    std::vector<LightBinRange> lights(kLights);
    for (LightBinRange& l : lights) {
        l.mNearest = depth(random);
        l.mFarthest = l.mNearest + size(random);
        l.mGroups = groups(random);
        l.mbInView = true;
    }
    // Nearest first, as the visible lights come.
    std::sort(lights.begin(), lights.end(),
              [](const LightBinRange& a, const LightBinRange& b) { return a.mNearest < b.mNearest; });
    return lights;
}

void BM_LightDepthBinsAsBytes(benchmark::State& state) {
    const std::vector<LightBinRange> lights = Lights();
    std::vector<uint8_t> bins(kBins * 8 * 2), upload(bins.size());
    for (auto _ : state) {
        BuildLightDepthBins(bins.data(), kBins, kFar, lights.data(), kLights, true);
        std::memcpy(upload.data(), bins.data(), bins.size());
        benchmark::DoNotOptimize(upload.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_LightDepthBinsAsBytes);

// The baseline: the same bins by the same overwriting, each index a 32-bit integer.
void BuildBinsAsInts(uint32_t* out, const LightBinRange* lights, uint32_t count) {
    const float s = float(kBins) / kFar;
    const auto bin = [&](float depth) {
        const float b = s * depth;
        const int64_t k = b == b && b > 0.0f ? int64_t(std::min(b, float(kBins - 1))) : 0;
        return uint32_t(std::clamp<int64_t>(k, 0, int64_t(kBins) - 1));
    };
    uint32_t first[kLights], last[kLights];
    for (uint32_t i = 0; i < count; ++i) {
        first[i] = bin(lights[i].mNearest);
        last[i] = std::max(bin(lights[i].mFarthest), first[i]);
    }
    static uint32_t lowest[kBins], highest[kBins];
    for (uint32_t g = 0; g < 8; ++g) {
        const auto in = [&](uint32_t i) { return lights[i].mbInView && (lights[i].mGroups & (1u << g)); };
        std::fill_n(lowest, kBins, 255u);
        std::fill_n(highest, kBins, 0u);
        for (uint32_t i = 0; i < count; ++i)
            if (in(i)) std::fill(highest + first[i], highest + last[i] + 1, i);
        for (uint32_t i = count; i-- > 0;)
            if (in(i)) std::fill(lowest + first[i], lowest + last[i] + 1, i);
        uint32_t* p = out + 2 * size_t(kBins) * g;
        for (uint32_t b = 0; b < kBins; ++b) {
            p[2 * b] = lowest[b];
            p[2 * b + 1] = highest[b];
        }
    }
}

void BM_LightDepthBinsAsInts(benchmark::State& state) {
    const std::vector<LightBinRange> lights = Lights();
    std::vector<uint32_t> bins(kBins * 8 * 2), upload(bins.size());
    for (auto _ : state) {
        BuildBinsAsInts(bins.data(), lights.data(), kLights);
        std::memcpy(upload.data(), bins.data(), bins.size() * 4);
        benchmark::DoNotOptimize(upload.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_LightDepthBinsAsInts);

}  // namespace deferredlightingbench
