// Matrix4 multiply and Quaternion slerp against plain scalar code written here.
//
// Each pair runs the same inputs: 256 products of independent matrices (the
// skinning and scene-graph pattern), a chain of 256 products where each
// depends on the last, and 256 slerps of random unit quaternions.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>

#include "gameengine/core/math/matrix4.h"
#include "gameengine/core/math/quaternion.h"

namespace math_bench {

constexpr int kCount = 256;

// The baselines' own types; they get copies of the same inputs.
struct ScalarMatrix {
    // The constructor fills this with a memcpy of sizeof(Matrix4) bytes, so its size and element
    // order must match Matrix4.
    float m[4][4];
};

struct ScalarQuat {
    // Filled from a Quaternion in the same way, so the order x, y, z, w has to match.
    float x, y, z, w;
};

struct Inputs {
    Matrix4 a[kCount], b[kCount];
    Matrix4 r[kCount];  // rigid motions, so a long chain stays finite
    Quaternion qa[kCount], qb[kCount];
    float t[kCount];
    ScalarMatrix sa[kCount], sb[kCount], sr[kCount];
    ScalarQuat sqa[kCount], sqb[kCount];

    Inputs() {
        uint32_t seed = 12345;
        auto next = [&seed] {
            // The top 24 bits of the state convert to float exactly, so the largest result is
            // 16777215/16777216 and 1 is never reached. From 12345 the state becomes 87628868,
            // whose top bits are 342300, giving about 0.0204.
            seed = seed * 1664525u + 1013904223u;
            return float(seed >> 8) / float(1 << 24);  // [0, 1)
        };
        for (int i = 0; i < kCount; ++i) {
            Quaternion q(next() - 0.5f, next() - 0.5f, next() - 0.5f, next() - 0.5f);
            q.Normalize();
            MatrixScaleRotationTranslation(a[i], Vector3(1 + next(), 1 + next(), 1 + next()), q,
                                           Vector3(next(), next(), next()));
            for (auto& row : b[i].m)
                for (float& e : row)
                    e = next() * 2 - 1;
            // Unlike a[i], this has no scale: a factor of 1.5 a link would pass float's range
            // within 256 links. Each translation is shorter than 0.0174, so a whole chain moves
            // less than 4.5.
            MatrixRotationTranslation(r[i], q, Vector3(next(), next(), next()) * 0.01f);
            qa[i] = q;
            qb[i] = Quaternion(next() - 0.5f, next() - 0.5f, next() - 0.5f, next() - 0.5f);
            qb[i].Normalize();
            t[i] = next();
            // The baselines get copies rather than fresh draws, so both sides of a pair work on
            // identical numbers.
            std::memcpy(&sa[i], &a[i], sizeof(Matrix4));
            std::memcpy(&sb[i], &b[i], sizeof(Matrix4));
            std::memcpy(&sr[i], &r[i], sizeof(Matrix4));
            std::memcpy(&sqa[i], &qa[i], sizeof(Quaternion));
            std::memcpy(&sqb[i], &qb[i], sizeof(Quaternion));
        }
    }
};

// Not const, and escaped every pass, so no pass can reuse an earlier one.
Inputs& GetInputs() {
    static Inputs sInputs;
    return sInputs;
}

template <class Out>
void Publish(Inputs& in, Out* out) {
    // Handing over the address makes the results observable, and the clobber forces their writes
    // to memory, so the compiler cannot drop the loop that made them.
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
    benchmark::DoNotOptimize(&in);
}

// Builds the product in a local, so a caller may assign the result over one of its own operands,
// as the chain does.
inline ScalarMatrix ScalarMultiply(const ScalarMatrix& a, const ScalarMatrix& b) {
    ScalarMatrix r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float s = 0.0f;
            for (int k = 0; k < 4; ++k)
                s += a.m[i][k] * b.m[k][j];
            r.m[i][j] = s;
        }
    return r;
}

inline ScalarQuat ScalarSlerp(const ScalarQuat& a, ScalarQuat b, float t) {
    float d = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    // A quaternion and its negation are the same rotation; flipping b takes the shorter arc and
    // leaves d at zero or above.
    if (d < 0.0f) {
        b = {-b.x, -b.y, -b.z, -b.w};
        d = -d;
    }
    float k0 = 1.0f - t, k1 = t;
    // Nearly equal inputs keep the linear weights, because sin(theta) would approach zero as a
    // divisor and a dot product rounded above 1 would make acos return NaN. Otherwise, with d =
    // 0.5 and t = 0.5, theta is 60 degrees and both weights are 0.5 / 0.866, about 0.577, which
    // keeps the result at unit length.
    if (d < 0.999999f) {
        const float theta = std::acos(d);
        const float s = std::sin(theta);
        k0 = std::sin((1.0f - t) * theta) / s;
        k1 = std::sin(t * theta) / s;
    }
    return {k0 * a.x + k1 * b.x, k0 * a.y + k1 * b.y, k0 * a.z + k1 * b.z, k0 * a.w + k1 * b.w};
}

void BM_Matrix4Multiply_Engine(benchmark::State& state) {
    Inputs& in = GetInputs();
    // Static storage shared by all runs of this function, which is fine while it is registered
    // without extra threads.
    static Matrix4 out[kCount];
    for (auto _ : state) {
        for (int i = 0; i < kCount; ++i)
            out[i] = in.a[i] * in.b[i];
        Publish(in, out);
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_Matrix4Multiply_ScalarBaseline(benchmark::State& state) {
    Inputs& in = GetInputs();
    const ScalarMatrix* a = in.sa;
    const ScalarMatrix* b = in.sb;
    static ScalarMatrix out[kCount];
    for (auto _ : state) {
        for (int i = 0; i < kCount; ++i)
            out[i] = ScalarMultiply(a[i], b[i]);
        Publish(in, out);
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_Matrix4Chain_Engine(benchmark::State& state) {
    Inputs& in = GetInputs();
    for (auto _ : state) {
        Matrix4 acc;
        // Each product needs the one before it, so this times the latency of a multiply, where the
        // independent products above can overlap in the processor.
        for (int i = 0; i < kCount; ++i)
            acc = acc * in.r[i];
        Publish(in, &acc);
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_Matrix4Chain_ScalarBaseline(benchmark::State& state) {
    Inputs& in = GetInputs();
    const ScalarMatrix* a = in.sr;
    for (auto _ : state) {
        // Starts from the identity, so the first link yields r[0] itself.
        ScalarMatrix acc = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
        for (int i = 0; i < kCount; ++i)
            acc = ScalarMultiply(acc, a[i]);
        Publish(in, &acc);
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_QuaternionSlerp_Engine(benchmark::State& state) {
    Inputs& in = GetInputs();
    static Quaternion out[kCount];
    for (auto _ : state) {
        for (int i = 0; i < kCount; ++i)
            Quaternion::Slerp(in.qa[i], in.qb[i], in.t[i], out[i]);
        Publish(in, out);
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_QuaternionSlerp_ScalarBaseline(benchmark::State& state) {
    Inputs& in = GetInputs();
    const ScalarQuat* qa = in.sqa;
    const ScalarQuat* qb = in.sqb;
    static ScalarQuat out[kCount];
    for (auto _ : state) {
        for (int i = 0; i < kCount; ++i)
            out[i] = ScalarSlerp(qa[i], qb[i], in.t[i]);
        Publish(in, out);
    }
    // Counts single slerps, not passes, so the rate compares directly with the engine's.
    state.SetItemsProcessed(state.iterations() * kCount);
}

BENCHMARK(BM_Matrix4Multiply_Engine);
BENCHMARK(BM_Matrix4Multiply_ScalarBaseline);
BENCHMARK(BM_Matrix4Chain_Engine);
BENCHMARK(BM_Matrix4Chain_ScalarBaseline);
BENCHMARK(BM_QuaternionSlerp_Engine);
BENCHMARK(BM_QuaternionSlerp_ScalarBaseline);

}  // namespace math_bench
