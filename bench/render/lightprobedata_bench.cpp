// Light-probe sampling: LightProbeData::SampleSH blending four quantized
// probe records (twelve 16-bit values each, decoded by the square-root law
// while blending) into a sample, against the same blend over records kept
// as decoded floats. Goal: at most 3.0x the baseline (the decode is the
// extra work).
#include <benchmark/benchmark.h>

#include <vector>

#include "gameengine/render/lighting/lightprobedata.h"
#include "support/tetrahedrallattice.h"

namespace lightprobedatabench {

constexpr int kSamples = 256;

struct ProbeFixture {
    LightProbeData data;
    std::vector<float> decoded;  // 12 a probe
    std::vector<LightProbeSample> samples;
    ProbeFixture() {
        TetrahedralLattice lattice(4, 1.0f);
        lattice.BuildMesh(data.mTetrahedralMeshData);
        const int32_t probes = data.GetProbeCount();
        LightProbeSH* records = data.GetOrCreateSHArray(probes, 0);
        decoded.resize(size_t(probes) * 12);
        for (int32_t p = 0; p < probes; ++p)
            for (int k = 0; k < 12; ++k) {
                records[p].mValues[k] = EncodeProbeValue(float((p * 7 + k * 3) % 29) * 0.4f - 5.0f);
                decoded[size_t(p) * 12 + k] = DecodeProbeValue(records[p].mValues[k]);
            }
        for (int i = 0; i < kSamples; ++i) {
            LightProbeSample s;
            const float t = float(i) / kSamples;
            data.FindTetrahedron(Vector3(0.2f + 3.5f * t, 3.7f - 3.4f * t, 0.3f + 3.2f * t * t), s);
            samples.push_back(s);
        }
    }
};

ProbeFixture& Get() {
    static ProbeFixture fixture;
    return fixture;
}

void BM_SampleSH_FourProbes(benchmark::State& state) {
    ProbeFixture& f = Get();
    for (auto _ : state) {
        for (LightProbeSample& s : f.samples) {
            // Moved off its last blend so every component is written again.
            s.mCoefficients[0].x += 1.0f;
            benchmark::DoNotOptimize(f.data.SampleSH(s, 0));
        }
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
}

// The same weights over float records, written the same way.
bool BlendDecoded(const std::vector<float>& decoded, LightProbeSample& s) {
    float sums[12] = {};
    for (int i = 0; i < s.mWeightCount && i < 4; ++i) {
        const float w = s.mWeights[i] > 0.0f ? s.mWeights[i] : 0.0f;
        const float* v = decoded.data() + size_t(s.mProbes[i]) * 12;
        for (int k = 0; k < 12; ++k)
            sums[k] += v[k] * w;
    }
    bool changed = false;
    for (int k = 0; k < 4; ++k) {
        float* c[3] = {&s.mCoefficients[k].x, &s.mCoefficients[k].y, &s.mCoefficients[k].z};
        for (int ch = 0; ch < 3; ++ch) {
            const float value = sums[4 * ch + k];
            if (value < *c[ch] - 1e-6f || value > *c[ch] + 1e-6f) {
                *c[ch] = value;
                changed = true;
            }
        }
    }
    return changed;
}

void BM_SampleDecodedFloats_Baseline(benchmark::State& state) {
    ProbeFixture& f = Get();
    for (auto _ : state) {
        for (LightProbeSample& s : f.samples) {
            s.mCoefficients[0].x += 1.0f;
            benchmark::DoNotOptimize(BlendDecoded(f.decoded, s));
        }
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
}

}  // namespace lightprobedatabench

BENCHMARK(lightprobedatabench::BM_SampleSH_FourProbes);
BENCHMARK(lightprobedatabench::BM_SampleDecodedFloats_Baseline);
