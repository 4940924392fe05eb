// The processor skinning kernels over 100,000 vertices of four influences,
// each member with no, one or three vectors and float32 or float16 source
// positions, against the plain scalar reference (built without
// vectorization) in the same run: `kernel_vs_reference` is the ratio of
// their times.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "benchclock.h"
#include "gameengine/core/math/compactencoding.h"
#include "gameengine/render/renderobjects/meshskinningkernels.h"
#include "render/meshskinningreference.h"

namespace meshskinningbench {

using benchclock::Timing;

// Also the number of items both kernels get per call, so the millisecond counters are times for
// this many vertices.
constexpr uint32_t kVertices = 100000;
constexpr uint32_t kBones = 64;

// Sized for the full palette the kernels may address. The benchmark fills the first 64 matrices
// (1,024 floats) and the rest stay zero; bone indices are drawn from 0 to 63 to match.
struct alignas(16) Palette {
    float m[K7MeshSkinningKernels::kPaletteEntries * 16] = {};
};

void BM_SkinningKernel_VsReference(benchmark::State& state) {
    const int row = int(state.range(0));
    const K7MeshSkinningKernelRow& r = K7MeshSkinningKernels::Row(row);
    // The fixed seed gives each row the same sequence of draws on every run.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    std::uniform_int_distribution<int> bone(0, kBones - 1), byte(0, 255);
    static Palette palette;
    for (uint32_t i = 0; i < kBones * 16; ++i) palette.m[i] = value(rng);
    std::vector<uint8_t> vertices(size_t(kVertices) * r.mSourceStride), weights(size_t(kVertices) * 8);
    for (uint32_t v = 0; v < kVertices; ++v) {
        uint8_t* rec = vertices.data() + size_t(v) * r.mSourceStride;
        // Offset of the four bone index bytes, right after the position: 12 for three floats, 8
        // for four halves. The vectors follow at four bytes each, so three vectors after a float
        // position end at 12 + 4 + 12 = 28.
        uint32_t at = 12;
        if (r.mPositionFormat == 3) {
            const float p[3] = {value(rng), value(rng), value(rng)};
            std::memcpy(rec, p, 12);
        } else {
            const uint16_t h[4] = {FloatToHalf(value(rng)), FloatToHalf(value(rng)), FloatToHalf(value(rng)), 0};
            std::memcpy(rec, h, 8);
            at = 8;
        }
        for (int i = 0; i < 4; ++i) rec[at + i] = uint8_t(bone(rng));
        for (uint32_t k = 0; k < 4 * r.mNormalCount; ++k) rec[at + 4 + k] = uint8_t(byte(rng));
        // The weights add up to 65,535, the largest 16-bit value; a fourth 16384 would make the
        // sum 65,536 and overflow that range.
        const uint16_t w[4] = {16384, 16384, 16384, 16383};
        std::memcpy(weights.data() + size_t(v) * 8, w, 8);
    }
    // The extra byte keeps the vector buffer non-empty, and its pointer valid, for rows that write
    // no vectors.
    std::vector<uint8_t> positions(size_t(kVertices) * r.mPositionBytes), vectors(size_t(kVertices) * r.mVectorBytes + 1);
    const float scale[3] = {0.5f, 0.5f, 0.5f}, offset[3] = {0.5f, 0.5f, 0.5f};
    const K7MeshSkinningKernel kernel = K7MeshSkinningKernels::Kernel(row);
    Timing kernelTime, referenceTime;
    for (auto _ : state) {
        // Kernel and reference are timed in turn within each iteration, so a change in machine
        // speed affects both. They write to the same output buffers, which therefore hold the
        // reference's result at the end.
        kernelTime.Measure([&] {
            kernel(positions.data(), vectors.data(), vertices.data(), weights.data(), kVertices, scale, offset, palette.m);
        });
        benchmark::DoNotOptimize(positions.data());
        referenceTime.Measure([&] {
            meshskinningtest::ReferenceSkin(r, positions.data(), vectors.data(), vertices.data(), weights.data(),
                                            kVertices, scale, offset, palette.m);
        });
        benchmark::DoNotOptimize(positions.data());
    }
    const double n = double(state.iterations());
    state.counters["kernel_ms"] = 1000.0 * kernelTime.wall / n;
    state.counters["reference_ms"] = 1000.0 * referenceTime.wall / n;
    // Both sums cover the same iterations, so no division by n is needed. A value below 1 means
    // the kernel is faster: 2 ms against 8 ms gives 0.25.
    state.counters["kernel_vs_reference"] = kernelTime.wall / referenceTime.wall;
    state.SetLabel(std::string("N=") + std::to_string(r.mNormalCount) + " P=" + std::to_string(r.mPositionFormat) +
                   " out " + std::to_string(r.mOutputPositionFormat) + "/" + std::to_string(r.mOutputNormalFormat));
}

// Every member with no, one or three vectors (rows 1-15 and 27-37 of the family).
void Rows(benchmark::internal::Benchmark* b) {
    // The row index becomes the benchmark's argument, read back through state.range(0).
    for (int row = 0; row < K7MeshSkinningKernels::kRowCount; ++row) {
        if (K7MeshSkinningKernels::Row(row).mNormalCount != 2) b->Arg(row);
    }
}
BENCHMARK(BM_SkinningKernel_VsReference)->Apply(Rows)->Unit(benchmark::kMillisecond);

}  // namespace meshskinningbench
