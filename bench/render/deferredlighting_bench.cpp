// The depth bins of a view's light clustering against their plain baseline
// in the same run: the bins of 256 lights over a 4096-bin view, built and
// copied into the upload memory as bytes (BuildLightDepthBins: the lowest
// and highest light index of each group and bin in two bytes), against the
// same bins built and copied as 32-bit integers (goal: at most 1.0x).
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

// The baseline: the same bins, each index a 32-bit integer.
void BuildBinsAsInts(uint32_t* out, const LightBinRange* lights, uint32_t count) {
    for (uint32_t i = 0; i < kBins * 8; ++i) {
        out[2 * i] = 255;
        out[2 * i + 1] = 0;
    }
    const float s = float(kBins) / kFar;
    const auto bin = [&](float depth) {
        const float b = s * depth;
        const int64_t k = b == b && b > 0.0f ? int64_t(std::min(b, float(kBins - 1))) : 0;
        return uint32_t(std::clamp<int64_t>(k, 0, int64_t(kBins) - 1));
    };
    for (uint32_t i = 0; i < count; ++i) {
        const LightBinRange& l = lights[i];
        if (!l.mbInView) continue;
        const uint32_t first = bin(l.mNearest), last = bin(l.mFarthest);
        for (uint32_t g = 0; g < 8; ++g) {
            if (!(l.mGroups & (1u << g))) continue;
            uint32_t* p = out + 2 * size_t(kBins) * g;
            for (uint32_t b = first; b <= last; ++b) {
                p[2 * b] = std::min(p[2 * b], i);
                p[2 * b + 1] = std::max(p[2 * b + 1], i);
            }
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
