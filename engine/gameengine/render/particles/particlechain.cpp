// The chain pass of a chain emitter's private bucket, run by the simulation
// after the particle update: the particles, in array order, form one chain
// held at a common segment length. 0Point keeps the lengths, 1Point also
// pins the head to the emitter, 2Point pins the head to the emitter and the
// tail to the target and solves the interior with damped springs.
#include <algorithm>
#include <cmath>

#include "gameengine/meta/hosted/node.h"
#include "gameengine/render/particles/particlebucket.h"

namespace {

// Finite and below 1e30 in magnitude (a NaN fails the comparison); no
// branches, so the checks stay off the chain's critical path.
bool ChainFinite(float v) { return std::fabs(v) < 1e30f; }

bool ChainFinite(const Vector3& v) { return ChainFinite(v.x) & ChainFinite(v.y) & ChainFinite(v.z); }

// One segment P[k+1] - P[k] of a chain whose positions the pass does not
// move: its spring term (d / g × (g - a) × -15, g relaxed by B) and whether
// the relaxed length is finite and below the rest length.
struct ChainSegment {
    Vector3 mSpring;
    bool mbValid;
};

// Segments are measured ahead in blocks of this many, on the stack.
constexpr size_t kChainBlock = 64;

[[gnu::always_inline]] inline ChainSegment MeasureSegment(const Vector3& d, float a, float B, float L0) {
    float g = d.Length();
    g = g + (std::min(g, a) - g) * B;
    ChainSegment out;
    out.mbValid = ChainFinite(g) & (g < L0);
    out.mSpring = d * ((g - a) * -15.0f / g);
    return out;
}

// The 2Point interior when the pull toward the straight line is 0: the
// positions stay where they are (but for an invalid particle's reset), so
// every segment's spring term is measured ahead, a block at a time. The two
// impulses of a particle are linear in u = V[i] - V[i-1]:
//   J1 = C·sl + 0.1C·u,  J2 = C·sr - 0.2C²·sl + (0.1C - 0.02C²)·u,
//   V[i] - J1 - J2 - drift = V[i] - (0.2C - 0.02C²)·u + w,
// with sl, sr the left and right spring terms and w the rest, so only u, one
// multiply-add and the speed limit stay on the chain's sequential path (the
// same sums as the step-by-step form, grouped otherwise). A speed at or
// below the limit is left as it is, without the square root.
struct ChainTerms {
    Vector3 mLeft;   // C·sl
    Vector3 mRight;  // C·sr - 0.2C²·sl
    Vector3 mOwn;    // w
    bool mbValid;
};

[[gnu::always_inline]] inline ChainTerms TermsOf(const ChainSegment& left, const ChainSegment& right, float C,
                                                 const Vector3& drift) {
    const Vector3 sl = -left.mSpring;
    ChainTerms t;
    t.mLeft = sl * C;
    t.mRight = right.mSpring * C - sl * (0.2f * C * C);
    t.mOwn = -(sl * (C - 0.2f * C * C)) - right.mSpring * C - drift;
    t.mbValid = left.mbValid & right.mbValid;
    return t;
}

template <class Entry>
void TwoPointUnpulled(Entry* P, size_t n, const Vector3& E, const Vector3& T, float a, float B, float C, float L0,
                      const Vector3& drift, float inv) {
    const float own = 0.2f * C - 0.02f * C * C;
    const float toNext = 0.1f * C - 0.02f * C * C;
    const float toPrevious = 0.1f * C;
    ChainSegment seg[kChainBlock + 1];
    ChainTerms terms[kChainBlock];
    bool resetBefore = false;
    for (size_t start = 1; start + 1 < n; start += kChainBlock) {
        const size_t end = std::min(start + kChainBlock, n - 1);
        for (size_t k = start - 1; k < end; ++k)
            seg[k - start + 1] = MeasureSegment(P[k + 1].mPosition - P[k].mPosition, a, B, L0);
        for (size_t i = start; i < end; ++i)
            terms[i - start] = TermsOf(seg[i - start], seg[i - start + 1], C, drift);
        for (size_t i = start; i < end; ++i) {
            // A reset predecessor moved: its segment is measured again.
            const ChainTerms t = resetBefore
                                     ? TermsOf(MeasureSegment(P[i].mPosition - P[i - 1].mPosition, a, B, L0),
                                               seg[i - start + 1], C, drift)
                                     : terms[i - start];
            Vector3& Vp = P[i - 1].mVelocity;
            Vector3& Vi = P[i].mVelocity;
            Vector3& Vn = P[i + 1].mVelocity;
            const Vector3 u = Vi - Vp;
            const Vector3 J1 = t.mLeft + u * toPrevious;
            const Vector3 J2 = t.mRight + u * toNext;
            Vp += J1;
            Vn += J2;
            Vi = Vi - u * own + t.mOwn;
            const bool valid = t.mbValid & ChainFinite(J1) & ChainFinite(J2) & ChainFinite(Vi);
            const float msq = Vi.LengthSquared();
            if (msq > 25.0f) Vi = Vi * (5.0f / std::sqrt(msq));
            resetBefore = !valid;
            if (!valid) {
                P[i].mPosition = E + (T - E) * (float(i) * inv);
                Vp = Vector3();
                Vi = Vector3();
                Vn = Vector3();
            }
        }
    }
}

}  // namespace

template <int32_t N>
bool ParticleBucketImpl<N>::ApplyChainConstraints(float dt) {
    const size_t n = size_t(mEntries.GetSize());
    if (n < 2) return false;
    const ParticleEmitterState* s = mEntries[0].mpEmitter.get();
    if (!s) return false;
    const int32_t type = s->mConstraintType;
    if (type == EnumEmitterConstraintType::eEmitterConstraintType_None) return false;
    if (type < EnumEmitterConstraintType::eEmitterConstraintType_0Point ||
        type > EnumEmitterConstraintType::eEmitterConstraintType_2Point)
        return true;

    const float h = std::min(s->mfTimeScale, 2.0f) * dt;
    const Vector3 E = s->mWorld.GetRow3(3);
    Vector3 T = E;
    // The emitter's update brings a live target's world transform up to
    // date before the jobs run; the pass only reads it.
    if (type == EnumEmitterConstraintType::eEmitterConstraintType_2Point && s->mTargetAgent.Get() &&
        s->mpTargetNode)
        T = s->mpTargetNode->mGlobalXform.mTrans;
    const Vector3 Vh = s->mVelocity + s->mWind * (1.0f - s->mfWindShare);
    const float L0 = s->mfConstraintLength * s->mfRandomizedValue;
    const float W = (T - E).Length();
    float ratio = std::fabs(W / L0);
    // A zero rest length with the target on the emitter gives 0/0.
    if (!std::isfinite(ratio)) ratio = 0.0f;
    const float o = std::clamp(ratio, 0.0f, 1.0f);
    const float Lc = ratio > 1.0f ? W : L0;
    const float a = Lc / float(n - 1);
    ParticleEntry* const P = mEntries.GetData();

    if (type == EnumEmitterConstraintType::eEmitterConstraintType_2Point) {
        P[0].mPosition = E;
        P[0].mVelocity = Vh;
        P[n - 1].mPosition = T;
        P[n - 1].mVelocity = Vector3();
        if (n > 2) {
            const float B = dt > 0.030303031f ? std::min(33.0f * dt - 1.0f, 1.0f) : 0.0f;
            const float C = std::min(40.0f * h, 1.0f);
            const float F = FloatMin(std::pow(o, 200.0f), 1.0f);
            const Vector3 D = (s->mWind * s->mfWindShare + s->mAcceleration) * s->mfAccelerationScale * h;
            const float inv = 1.0f / float(n - 1);
            if (F == 0.0f) {
                TwoPointUnpulled(P, n, E, T, a, B, C, L0, D * (1.0f - s->mfDrag) * o, inv);
            } else {
                for (size_t i = 1; i + 1 < n; ++i) {
                    bool valid = true;
                    Vector3& Vi = P[i].mVelocity;
                    for (size_t j : {i - 1, i + 1}) {
                        const Vector3 d = P[j].mPosition - P[i].mPosition;
                        float g = d.Length();
                        g = g + (std::min(g, a) - g) * B;
                        valid = valid && ChainFinite(g) && g < L0;
                        const Vector3 J = (d / g * (g - a) * -15.0f + (Vi - P[i - 1].mVelocity) * 0.1f) * C;
                        P[j].mVelocity += J;
                        Vi -= J;
                        valid = valid && ChainFinite(J) && ChainFinite(Vi);
                    }
                    Vi -= D * (1.0f - s->mfDrag) * o;
                    const float msq = Vi.LengthSquared();
                    const float m = msq < 1e-20f ? 1.0f : std::sqrt(msq);
                    Vi = Vi / m * std::min(m, 5.0f);
                    const Vector3 S = E + (T - E) * (float(i) * inv);
                    if (!valid) {
                        P[i].mPosition = S;
                        P[i - 1].mVelocity = Vector3();
                        Vi = Vector3();
                        P[i + 1].mVelocity = Vector3();
                    }
                    P[i].mPosition += (S - P[i].mPosition) * F;
                    Vi += (Vector3() - Vi) * F;
                }
            }
        }
        P[0].mPosition = E;
        P[n - 1].mPosition = T;
        return true;
    }

    if (type == EnumEmitterConstraintType::eEmitterConstraintType_1Point) {
        P[0].mPosition = E;
        P[0].mVelocity = Vh;
    }
    for (size_t i = 1; i < n; ++i) {
        const Vector3 d = P[i].mPosition - P[i - 1].mPosition;
        const float dsq = d.LengthSquared();
        const float r = dsq < 1e-20f ? 1.0f : 1.0f / std::sqrt(dsq);
        const float f = std::clamp(r * a, 0.0f, 1.0f);
        P[i].mVelocity = P[i - 1].mVelocity + (P[i].mVelocity - P[i - 1].mVelocity) * f;
        P[i].mPosition = P[i - 1].mPosition + d * (r * a);
    }
    return true;
}

template bool ParticleBucketImpl<0>::ApplyChainConstraints(float);
template bool ParticleBucketImpl<1>::ApplyChainConstraints(float);
template bool ParticleBucketImpl<2>::ApplyChainConstraints(float);
template bool ParticleBucketImpl<3>::ApplyChainConstraints(float);
template bool ParticleBucketImpl<4>::ApplyChainConstraints(float);
template bool ParticleBucketImpl<5>::ApplyChainConstraints(float);
template bool ParticleBucketImpl<6>::ApplyChainConstraints(float);
template bool ParticleBucketImpl<7>::ApplyChainConstraints(float);
template bool ParticleBucketImpl<8>::ApplyChainConstraints(float);
template bool ParticleBucketImpl<9>::ApplyChainConstraints(float);
template bool ParticleBucketImpl<10>::ApplyChainConstraints(float);
template bool ParticleBucketImpl<11>::ApplyChainConstraints(float);
template bool ParticleBucketImpl<12>::ApplyChainConstraints(float);
template bool ParticleBucketImpl<13>::ApplyChainConstraints(float);
template bool ParticleBucketImpl<14>::ApplyChainConstraints(float);
template bool ParticleBucketImpl<15>::ApplyChainConstraints(float);
