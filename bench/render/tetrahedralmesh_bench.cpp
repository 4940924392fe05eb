// Point location in a tetrahedral mesh of 105,456 tetrahedra (a 26-cube
// lattice, six per cube) against brute-force containment testing.
//
// Two sets of 256 points: scattered through the mesh, where the walk runs from
// tetrahedron 0 for every point (no hint), and along a path of nearby
// points, where it starts from the previous answer (as probe lighting calls
// it frame after frame). The baseline, on each set (argument 0 and 1), tests
// each tetrahedron's containment in turn, with the same stored weight
// matrices, until one holds the point.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "gameengine/render/mesh/tetrahedralmesh.h"
#include "support/tetrahedrallattice.h"

namespace {

constexpr int kCubes = 26;
constexpr float kSpacing = 1.0f;
constexpr int kPoints = 256;

struct Fixture {
    TetrahedralMeshData mesh;
    std::vector<Vector3> scattered;  // spread through the whole mesh
    std::vector<Vector3> path;       // small steps along a curve

    Fixture() {
        const TetrahedralLattice lattice(kCubes, kSpacing);
        lattice.BuildMesh(mesh);
        const float extent = float(kCubes) * kSpacing;
        uint32_t seed = 12345u;
        auto next = [&seed, extent] {
            seed = seed * 1664525u + 1013904223u;
            return (float(seed >> 8) / float(1 << 24)) * extent * 0.999f;
        };
        for (int i = 0; i < kPoints; ++i) {
            const float x = next(), y = next(), z = next();
            scattered.emplace_back(x, y, z);
        }
        for (int i = 0; i < kPoints; ++i) {
            const float t = float(i) / float(kPoints);
            path.emplace_back(extent * (0.1f + 0.8f * t), extent * 0.5f, extent * (0.3f + 0.4f * t * t));
        }
    }
};

const Fixture& MeshFixture() {
    static const Fixture fixture;
    return fixture;
}

// The first tetrahedron whose four weights are all >= 0.
int32_t BruteForce(const TetrahedralMeshData& mesh, const Vector3& p, float w[4]) {
    for (int32_t i = 0; i < mesh.mTetrahedraCount; ++i) {
        const TetrahedronRecord& t = mesh.mpTetrahedra[i];
        const Vector3 d = p - mesh.mpVertices[t.mCorners[3]];
        for (int k = 0; k < 3; ++k)
            w[k] = d.x * t.mRows[k][0] + d.y * t.mRows[k][1] + d.z * t.mRows[k][2];
        w[3] = 1.0f - w[0] - w[1] - w[2];
        if (w[0] >= 0.0f && w[1] >= 0.0f && w[2] >= 0.0f && w[3] >= 0.0f) return i;
    }
    return -1;
}

void BM_FindTetrahedron_NoHint(benchmark::State& state) {
    const Fixture& f = MeshFixture();
    float w[4];
    // Both ways must agree on every point for the figures to compare.
    for (const Vector3& p : f.scattered)
        if (f.mesh.FindTetrahedron(p, w, -1) != BruteForce(f.mesh, p, w))
            state.SkipWithError("answers differ");
    for (auto _ : state) {
        for (const Vector3& p : f.scattered)
            benchmark::DoNotOptimize(f.mesh.FindTetrahedron(p, w, -1));
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

void BM_FindTetrahedron_PreviousAnswerAsHint(benchmark::State& state) {
    const Fixture& f = MeshFixture();
    float w[4];
    for (auto _ : state) {
        int32_t hint = -1;
        for (const Vector3& p : f.path) {
            hint = f.mesh.FindTetrahedron(p, w, hint);
            benchmark::DoNotOptimize(hint);
        }
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

// Argument 0: the scattered points; 1: the path.
void BM_BruteForceContainment_Baseline(benchmark::State& state) {
    const Fixture& f = MeshFixture();
    const std::vector<Vector3>& points = state.range(0) ? f.path : f.scattered;
    float w[4];
    for (auto _ : state) {
        for (const Vector3& p : points)
            benchmark::DoNotOptimize(BruteForce(f.mesh, p, w));
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

}  // namespace

BENCHMARK(BM_FindTetrahedron_NoHint);
BENCHMARK(BM_FindTetrahedron_PreviousAnswerAsHint);
BENCHMARK(BM_BruteForceContainment_Baseline)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
