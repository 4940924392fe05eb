// The particle simulation update of every entry layout: ageing and deaths,
// the affector step (kill planes and boxes, collision planes, boxes,
// spheres, ellipsoids and cylinders, forces and attractors), integration,
// drag, rotation, wave, bounds and the agents particles carry; the group's
// view and its copy in a local-space bucket's space.
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <new>

#include "gameengine/core/base/threadscratch.h"
#include "gameengine/render/particles/particlebucket.h"
#include "gameengine/render/particles/particlemanager.h"

namespace {

constexpr float kTiny = 1e-20f;

// A squared length below 1e-20 counts as length 1.
float GuardedLength(const Vector3& v) {
    const float lsq = v.LengthSquared();
    return lsq < kTiny ? 1.0f : std::sqrt(lsq);
}

Vector3 GuardedNormal(const Vector3& v) { return v * (1.0f / GuardedLength(v)); }

// The direction part of a row-vector transform.
Vector3 TransformDirection(const Vector3& v, const Matrix4& m) {
    return {v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0], v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1],
            v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2]};
}

Vector3 Reflect(const Vector3& v, const Vector3& n, float k) { return (v - n * (2.0f * Dot(v, n))) * k; }

Vector3 DivideAxes(const Vector3& a, const Vector3& b) { return {a.x / b.x, a.y / b.y, a.z / b.z}; }
Vector3 MultiplyAxes(const Vector3& a, const Vector3& b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }

// One shape's frame: its rotation part and that part's inverse.
struct ShapeFrame {
    Matrix4 R;
    Matrix4 Rinv;
    Vector3 c;  // the centre in the shape's frame
    ShapeFrame() = default;
    explicit ShapeFrame(const ParticleCollisionShapeParams& s) : R(s.mMatrix) {
        R.m[3][0] = R.m[3][1] = R.m[3][2] = 0.0f;
        R.m[3][3] = 1.0f;
        Rinv = R.Inverse();
        c = TransformDirection(Vector3{s.mMatrix.m[3][0], s.mMatrix.m[3][1], s.mMatrix.m[3][2]}, Rinv);
    }
};

// The default parameters of a particle without an emitter state.
const ParticleEmitterState& DefaultState() {
    static const ParticleEmitterState* const state = new ParticleEmitterState();
    return *state;
}

// Lowers an emitter's live count by one, never below 0: buckets simulated on
// other workers lower the same count.
void LowerLiveCount(ParticleEmitterState* state) {
    if (!state) return;
    std::atomic_ref<int32_t> live(state->mLiveCount);
    int32_t v = live.load(std::memory_order_relaxed);
    while (v > 0 && !live.compare_exchange_weak(v, v - 1, std::memory_order_relaxed)) {
    }
}

Color TwiceColor(const float* c) { return Color{2.0f * c[0], 2.0f * c[1], 2.0f * c[2], 2.0f * c[3]}; }

// The simulation of one mask's entries (of its layout L).
template <class Entry, int32_t L>
class Simulator {
public:
    Simulator(ParticleBucket& bucket, DCArray<Entry>& entries, std::vector<ParticleHandOver>& handOvers)
        : mBucket(bucket), mEntries(entries), mHandOvers(handOvers) {}

    void Run(float dt);

private:
    // The affector step: false when the particle died (any kill agent is placed).
    bool ApplyParticleAffectors(Entry& e, const ParticleEmitterState& params, float P, bool mortal,
                                float& collided, Vector3& force);
    // Life loss and agent hand-over at a hit; false when the hit ended the particle.
    bool Hit(Entry& e, const ParticleEmitterState& params, float lifeLoss, float P, bool mortal,
             const Vector3& normal);
    // The kill rule: places the kill agent when it resolves and the emitter exists.
    void Kill(const Entry& e, const ParticleEmitterState& params, const Vector3& position, const Vector3& direction,
              float speed);
    void PlaceAgentAtParticle(const WeakPtr<Agent>& agent, const Entry& e, const ParticleEmitterState& params,
                              const Vector3& position, const Vector3& direction, float speed);
    // Entry `last` (the last live one) takes the slot; Run drops the tail.
    void Die(int32_t i, int32_t last);

    ParticleBucket& mBucket;
    DCArray<Entry>& mEntries;
    std::vector<ParticleHandOver>& mHandOvers;
    // A shape's frame of kind k (boxes, ellipsoids, cylinders), made once per
    // update when scratch memory holds them, else for each particle.
    const ShapeFrame& FrameOf(int32_t kind, int32_t index, const ParticleCollisionShapeParams& s) {
        if (mpFrames[kind]) return mpFrames[kind][index];
        mFallbackFrame = ShapeFrame(s);
        return mFallbackFrame;
    }

    ParticleAffectorView mView;
    uint32_t* mpCounters = nullptr;
    const ShapeFrame* mpFrames[3] = {nullptr, nullptr, nullptr};
    ShapeFrame mFallbackFrame;
    bool mbAffectors = false;
};

template <class Entry, int32_t L>
void Simulator<Entry, L>::PlaceAgentAtParticle(const WeakPtr<Agent>& agent, const Entry& e,
                                               const ParticleEmitterState& params, const Vector3& position,
                                               const Vector3& direction, float speed) {
    ParticleHandOver& h = mHandOvers.emplace_back();
    h.mKind = ParticleHandOver::eKind_PlaceAgent;
    h.mAgent = agent;
    h.mPosition = position;
    h.mDirection = direction;
    h.mSpeed = speed;
    h.mSize[0] = e.mSize[0];
    h.mSize[1] = e.mSize[1];
    h.mColor = TwiceColor(e.mColor);
    h.mTint = params.mEffectColor;
}

template <class Entry, int32_t L>
void Simulator<Entry, L>::Kill(const Entry& e, const ParticleEmitterState& params, const Vector3& position,
                               const Vector3& direction, float speed) {
    if (!params.mKillAgent.Get() || !params.mpEmitter) return;
    PlaceAgentAtParticle(params.mKillAgent, e, params, position, direction, speed);
}

template <class Entry, int32_t L>
bool Simulator<Entry, L>::Hit(Entry& e, const ParticleEmitterState& params, float lifeLoss, float P, bool mortal,
                              const Vector3& normal) {
    if (!mortal) return true;
    e.mAge += e.mLifetime * lifeLoss * P;
    const float speed = e.mVelocity.Length();
    if (e.mAge > e.mLifetime) {
        Kill(e, params, e.mPosition, normal, speed);
        return false;
    }
    if (params.mCollisionAgent.Get() && params.mpEmitter)
        PlaceAgentAtParticle(params.mCollisionAgent, e, params, e.mPosition, normal, speed);
    return true;
}

template <class Entry, int32_t L>
bool Simulator<Entry, L>::ApplyParticleAffectors(Entry& e, const ParticleEmitterState& params, float P,
                                                 bool mortal, float& collided, Vector3& force) {
    const ParticleAffectorView& v = mView;
    const float bounce = e.mBounce * params.mfBounceScale;
    const float r = e.mRadius;
    const Vector3 grow{r, r, r};
    bool hit = false;

    // Kill planes and boxes: the counters start afresh for every particle.
    if (v.mKillPlaneCount > 0) {
        if (mpCounters) std::memcpy(mpCounters, v.mpKillCounters, sizeof(uint32_t) * size_t(v.mKillCounterCount));
        for (int32_t k = 0; k < v.mKillPlaneCount; ++k) {
            const ParticleKillPlaneParams& kp = v.mpKillPlanes[k];
            const Vector3 n{kp.mPlane[0], kp.mPlane[1], kp.mPlane[2]};
            if (!(Dot(n, e.mPosition) + kp.mPlane[3] >= 0.0f)) continue;
            const int32_t ci = kp.mCounterIndex;
            uint32_t* counter = mpCounters && ci >= 0 && ci < v.mKillCounterCount ? &mpCounters[ci] : nullptr;
            if (!counter || *counter == 0) {
                Kill(e, params, n * -kp.mPlane[3], n, e.mVelocity.Length());
                return false;
            }
            --*counter;
        }
    }

    // Collision planes, first hit only.
    for (int32_t k = 0; k < v.mCollisionPlaneCount; ++k) {
        const ParticleCollisionPlaneParams& cp = v.mpCollisionPlanes[k];
        const Vector3 n{cp.mPlane[0], cp.mPlane[1], cp.mPlane[2]};
        const float d = Dot(n, e.mPosition) + cp.mPlane[3];
        if (!(d >= 0.0f)) continue;
        const float lsq = e.mVelocity.LengthSquared();
        const Vector3 u = lsq < kTiny ? e.mVelocity : e.mVelocity * (1.0f / std::sqrt(lsq));
        const float into = Dot(u, n);
        const float t = d / (into > 1e-6f ? into : 1e-6f);
        // Too deep behind the plane, or behind it without moving into it.
        if (t > 0.1f) return false;
        e.mPosition = e.mPosition - u * (t * 1.01f + 0.001f);
        e.mVelocity = Reflect(e.mVelocity, n, cp.mRestitution * bounce);
        if (!Hit(e, params, cp.mLifeLoss, P, mortal, n)) return false;
        hit = true;
        break;
    }

    // Collision boxes, first hit only.
    for (int32_t k = 0; k < v.mBoxCount; ++k) {
        const ParticleCollisionBoxParams& s = v.mpBoxes[k];
        const Vector3 E = s.mExtents + grow;
        if (E.x == 0.0f || E.y == 0.0f || E.z == 0.0f) continue;
        const ShapeFrame& f = FrameOf(0, k, s);
        Vector3 d = e.mPosition * f.Rinv - f.c;
        if (!(std::fabs(d.x) <= E.x && std::fabs(d.y) <= E.y && std::fabs(d.z) <= E.z)) continue;
        const Vector3 q = DivideAxes(d, E);
        const float ax = std::fabs(q.x), ay = std::fabs(q.y), az = std::fabs(q.z);
        const int32_t a = az > ay && az > ax ? 2 : ay > ax ? 1 : 0;
        float qa = a == 0 ? q.x : a == 1 ? q.y : q.z;
        if (qa * qa >= kTiny) qa = qa > 0.0f ? 1.0f : -1.0f;
        Vector3 m;
        (a == 0 ? m.x : a == 1 ? m.y : m.z) = qa;
        (a == 0 ? d.x : a == 1 ? d.y : d.z) = (a == 0 ? E.x : a == 1 ? E.y : E.z) * qa;
        e.mPosition = (f.c + d) * f.R;
        e.mVelocity = TransformDirection(Reflect(TransformDirection(e.mVelocity, f.Rinv), m, s.mRestitution * bounce),
                                         f.R);
        if (!Hit(e, params, s.mLifeLoss, P, mortal, TransformDirection(m, f.R))) return false;
        hit = true;
        break;
    }

    // Spheres of uniform scale, first hit only.
    for (int32_t k = 0; k < v.mSphereCount; ++k) {
        const ParticleCollisionSphereParams& s = v.mpSpheres[k];
        const Vector3 d = e.mPosition - s.mPosition;
        const float dist = GuardedLength(d);
        const float reach = s.mExtents.x + r;
        if (!(dist < reach)) continue;
        const Vector3 n = d * (1.0f / dist);
        e.mPosition = s.mPosition + n * reach;
        e.mVelocity = Reflect(e.mVelocity, n, s.mRestitution * bounce);
        if (!Hit(e, params, s.mLifeLoss, P, mortal, n)) return false;
        hit = true;
        break;
    }

    // Spheres of unequal scale, first hit only.
    for (int32_t k = 0; k < v.mEllipsoidCount; ++k) {
        const ParticleCollisionSphereParams& s = v.mpEllipsoids[k];
        const Vector3 E = s.mExtents + grow;
        if (E.x == 0.0f || E.y == 0.0f || E.z == 0.0f) continue;
        const ShapeFrame& f = FrameOf(1, k, s);
        const Vector3 sc = DivideAxes(e.mPosition * f.Rinv - f.c, E);
        const float dist = GuardedLength(sc);
        if (!(dist < 1.0f)) continue;
        const Vector3 u = sc * (1.0f / dist);
        const Vector3 m = GuardedNormal(u);
        const Vector3 local = MultiplyAxes(DivideAxes(f.c, E) + u * (1.0f + 1.1f * r), E);
        e.mPosition = local * f.R;
        e.mVelocity = TransformDirection(Reflect(TransformDirection(e.mVelocity, f.Rinv), m, s.mRestitution * bounce),
                                         f.R);
        if (!Hit(e, params, s.mLifeLoss, P, mortal, TransformDirection(m, f.R))) return false;
        hit = true;
        break;
    }

    // Cylinders along their local Z, first hit only.
    for (int32_t k = 0; k < v.mCylinderCount; ++k) {
        const ParticleCollisionCylinderParams& s = v.mpCylinders[k];
        const Vector3 E = s.mExtents + grow;
        if (E.x == 0.0f || E.y == 0.0f || E.z == 0.0f) continue;
        const ShapeFrame& f = FrameOf(2, k, s);
        Vector3 l = e.mPosition * f.Rinv;
        const float a = l.x / E.x - f.c.x / E.x, b = l.y / E.y - f.c.y / E.y;
        if (!(a * a + b * b < 1.0f && std::fabs(l.z / E.z - f.c.z / E.z) < 1.0f)) continue;
        const float lsq = a * a + b * b;
        const float len = lsq < kTiny ? 1.0f : std::sqrt(lsq);
        const float mx = a / len, my = b / len;
        l.x = (f.c.x / E.x + mx * (1.0f + 1.1f * r)) * E.x;
        l.y = (f.c.y / E.y + my * (1.0f + 1.1f * r)) * E.y;
        e.mPosition = l * f.R;
        Vector3 vl = TransformDirection(e.mVelocity, f.Rinv);
        const float along = 2.0f * (vl.x * mx + vl.y * my);
        vl.x -= along * mx;
        vl.y -= along * my;
        e.mVelocity = TransformDirection(vl * (s.mRestitution * bounce), f.R);
        if (!Hit(e, params, s.mLifeLoss, P, mortal, TransformDirection(Vector3{mx, my, 0.0f}, f.R))) return false;
        hit = true;
        break;
    }

    // Forces, then attractors at the position the collisions left.
    force = v.mForce * params.mfForceScale;
    for (int32_t k = 0; k < v.mAttractorCount; ++k) {
        const ParticleAttractorParams& at = v.mpAttractors[k];
        const Vector3 d = at.mPosition - e.mPosition;
        const float dist = GuardedLength(d);
        const float t = 1.0f - dist * at.mInvRadius;
        const float f = t > 0.0f ? t : 0.0f;
        force = force + d * (f * at.mStrength * params.mfAttractorScale / dist);
        if (mortal) {
            e.mAge += f * at.mLifeDrain * e.mLifetime * P * std::fabs(params.mfAttractorScale);
            if (e.mAge > e.mLifetime) return false;
        }
    }
    collided = hit ? 1.0f : 0.0f;
    return true;
}

template <class Entry, int32_t L>
void Simulator<Entry, L>::Die(int32_t i, int32_t last) {
    Entry& e = mEntries[i];
    ParticleEmitterState* state = e.mpEmitter.get();
    const ParticleEmitterState& params = state ? *state : DefaultState();
    // Only an emitter with attached agents has a slot to release.
    if (params.mpEmitter && !params.mpEmitter->mAttachedAgents.IsEmpty()) {
        ParticleHandOver& h = mHandOvers.emplace_back();
        h.mKind = ParticleHandOver::eKind_ReleaseAttached;
        h.mSlot = e.mId;
        h.mpState = state;
    }
    if (params.mDeathAgent.Get()) {
        const float speed = GuardedLength(e.mVelocity);
        const Vector3 direction = std::isnan(speed) ? Vector3{0.0f, 1.0f, 0.0f} : e.mVelocity * (1.0f / speed);
        PlaceAgentAtParticle(params.mDeathAgent, e, params, e.mPosition, direction, speed);
    }
    LowerLiveCount(state);
    // The last live entry takes the slot (the dead one's reference goes);
    // the one moved in is updated next.
    if (i != last) mEntries[i] = std::move(mEntries[last]);
}

template <class Entry, int32_t L>
void Simulator<Entry, L>::Run(float dt) {
    ScratchScope scratch;
    const ParticleBucketKey& key = mBucket.mKey;
    ParticleEmitterState* const space = key.mpLocalSpace.get();

    // The affectors: the group's view, carried into bucket space for a local
    // bucket. Without scratch memory for the counters or the copies the
    // affectors sit this update out.
    if (mBucket.mpAffectorGroup) {
        mBucket.mpAffectorGroup->GetView(mView);
        mbAffectors = mView.HasArrays() || mView.mForce.LengthSquared() > 0.0f;
        if (mbAffectors && mView.mKillCounterCount > 0) {
            mpCounters = static_cast<uint32_t*>(
                scratch.Alloc(sizeof(uint32_t) * size_t(mView.mKillCounterCount), alignof(uint32_t)));
            if (!mpCounters) mbAffectors = false;
        }
        if (mbAffectors && space && !ParticleBucket::BringAffectorsIntoBucketSpace(mView, *space))
            mbAffectors = false;
        if (mbAffectors) {
            const ParticleCollisionShapeParams* shapes[3] = {mView.mpBoxes, mView.mpEllipsoids, mView.mpCylinders};
            const int32_t counts[3] = {mView.mBoxCount, mView.mEllipsoidCount, mView.mCylinderCount};
            for (int32_t kind = 0; kind < 3; ++kind) {
                if (counts[kind] <= 0) continue;
                auto* frames = static_cast<ShapeFrame*>(
                    scratch.Alloc(sizeof(ShapeFrame) * size_t(counts[kind]), alignof(ShapeFrame)));
                if (!frames) continue;
                for (int32_t k = 0; k < counts[kind]; ++k)
                    new (&frames[k]) ShapeFrame(shapes[kind][k]);
                mpFrames[kind] = frames;
            }
        }
    }

    BoundingBox box;
    box.mMin = Vector3{FLT_MAX, FLT_MAX, FLT_MAX};
    box.mMax = Vector3{-FLT_MAX, -FLT_MAX, -FLT_MAX};
    if (key.mpPrivateOwner) {
        Vector3 origin, axis, target;
        float pull = 0.0f;
        mBucket.ComputePullTarget(origin, axis, target, pull);
        if (pull > 0.0f) {
            Vector3 p = origin + (target - origin) * pull;
            p.x = std::fmin(std::fmax(p.x, -FLT_MAX), FLT_MAX);
            p.y = std::fmin(std::fmax(p.y, -FLT_MAX), FLT_MAX);
            p.z = std::fmin(std::fmax(p.z, -FLT_MAX), FLT_MAX);
            box.mMin = box.mMax = p;
        }
    }

    // What a particle's emitter parameters give every particle of it, worked
    // out again only when the next particle has other parameters.
    const ParticleEmitterState* cached = nullptr;
    const ParticleEmitterState* params = nullptr;
    ParticleEmitter* emitter = nullptr;
    Vector3 acceleration, displacement;
    float P = 0.0f, ageStep = 0.0f, moveStep = 0.0f, stretch = 1.0f, margin0 = 0.0f, scale = 1.0f;
    bool mortal = false, expire = false, drag = false, quadratic = false, displace = false, carries = false;
    const bool affectors = mbAffectors;
    // Removal only shrinks the array (at the end): its storage stays where it is.
    Entry* const entries = mEntries.GetData();
    int32_t n = mEntries.GetSize();
    for (int32_t i = 0; i < n;) {
        Entry& e = entries[i];
        ParticleEmitterState* const state = e.mpEmitter.get();
        if (state != cached || !params) {
            cached = state;
            params = state ? state : &DefaultState();
            emitter = params->mpEmitter;
            carries = emitter && !emitter->mAttachedAgents.IsEmpty();
            acceleration = (params->mWind * params->mfWindShare + params->mAcceleration) * params->mfAccelerationScale;
            P = params->mfTimeScale * dt;
            mortal = params->mfAgeRate > 0.0f;
            ageStep = mortal ? params->mfAgeRate * P : P;
            moveStep = P * params->mfGravityScale;
            expire = params->mbExpire;
            drag = params->mfDrag != 0.0f;
            quadratic = params->mfQuadraticDrag != 0.0f;
            displacement = params->mDisplacement;
            displace = !space && displacement.LengthSquared() != 0.0f;
            stretch = std::fabs(params->mfDirectionScale) + 1.0f;
            margin0 = params->mfBoundsMargin;
            scale = params->mfGeometryScale * params->mfDrawSizeScale;
        }

        if (expire) e.mAge = e.mLifetime;
        e.mAge += ageStep;
        if (!(e.mAge < e.mLifetime) && (mortal || expire)) {
            Die(i, --n);
            continue;
        }

        float C = 0.0f;
        Vector3 F;
        if (affectors && !ApplyParticleAffectors(e, *params, P, mortal, C, F)) {
            Die(i, --n);
            continue;
        }

        e.mVelocity = e.mVelocity + acceleration * (P * (1.0f - C)) + F * P;
        if (displace) e.mPosition = e.mPosition + displacement;
        if (C != 0.0f && e.mVelocity.LengthSquared() < 0.05f * 0.05f) e.mVelocity = Vector3();
        e.mPosition = e.mPosition + e.mVelocity * moveStep;
        // No linear drag for a particle without a radius (the factor has no value).
        if (drag && e.mRadius != 0.0f) e.mVelocity = e.mVelocity * (1.0f - P * params->mfDrag / e.mRadius);
        if (quadratic) {
            const float s = GuardedLength(e.mVelocity);
            const float q = s * s * params->mfQuadraticDrag * 0.28905f * e.mRadius;
            if (q < s && s > 0.0f && std::isfinite(s) && s < 1e30f)
                e.mVelocity = e.mVelocity - e.mVelocity * (q / s);
            else
                e.mVelocity = Vector3();
        } else if (!(e.mVelocity.LengthSquared() <= FLT_MAX)) {
            // Without quadratic drag only a speed that is not finite (or whose
            // square is not) stops: the same answer as the general form.
            e.mVelocity = Vector3();
        }

        Quaternion orientation;
        if constexpr (L == 0 || L == 1) {
            e.mRotation += P * e.mRotationSpeed;
        } else {
            Quaternion q;
            q.SetEuler(P * e.mAngularVelocity.x, P * e.mAngularVelocity.y, P * e.mAngularVelocity.z);
            const Quaternion& o = e.mOrientation;
            Quaternion r{o.w * q.x + o.x * q.w + o.y * q.z - o.z * q.y, o.w * q.y + o.y * q.w + o.z * q.x - o.x * q.z,
                         o.w * q.z + o.z * q.w + o.x * q.y - o.y * q.x, o.w * q.w - o.x * q.x - o.y * q.y - o.z * q.z};
            r.Normalize();
            e.mOrientation = r;
            orientation = r;
        }

        if (e.mWobbleFrequency != 0.0f) e.mWobble = std::sin(e.mAge * 6.2831855f * e.mWobbleFrequency);

        const float margin = (stretch * e.mRadius + margin0) * scale;
        const Vector3& p = e.mPosition;
        if (p.x - margin <= box.mMin.x) box.mMin.x = p.x - margin;
        if (p.y - margin <= box.mMin.y) box.mMin.y = p.y - margin;
        if (p.z - margin <= box.mMin.z) box.mMin.z = p.z - margin;
        if (p.x + margin > box.mMax.x) box.mMax.x = p.x + margin;
        if (p.y + margin > box.mMax.y) box.mMax.y = p.y + margin;
        if (p.z + margin > box.mMax.z) box.mMax.z = p.z + margin;

        if (carries) {
            ParticleHandOver& h = mHandOvers.emplace_back();
            h.mKind = ParticleHandOver::eKind_UpdateAttached;
            h.mSlot = e.mId;
            h.mpState = state;
            h.mPosition = e.mPosition;
            h.mDirection = e.mVelocity;
            h.mOrientation = orientation;
            h.mSize[0] = e.mSize[0];
            h.mSize[1] = e.mSize[1];
            h.mColor = TwiceColor(e.mColor);
            h.mTint = params->mEffectColor;
        }
        ++i;
    }
    // The entries the dead left behind: moved from, or a dead last one.
    mEntries.Truncate(n);

    mBucket.ApplyChainConstraints(dt);
    mBucket.mBounds = box;
}

}  // namespace

// ---- the group's view and its bucket-space copy ------------------------------------------

void ParticleAffectorGroup::GetView(ParticleAffectorView& view) const {
    view = ParticleAffectorView();
    view.mForce = mForce;
    const auto take = [](const auto& array, auto& pointer, int32_t& count) {
        count = array.GetSize();
        pointer = count > 0 ? array.GetData() : nullptr;
    };
    take(mAttractors, view.mpAttractors, view.mAttractorCount);
    take(mKillPlanes, view.mpKillPlanes, view.mKillPlaneCount);
    take(mCollisionPlanes, view.mpCollisionPlanes, view.mCollisionPlaneCount);
    take(mBoxes, view.mpBoxes, view.mBoxCount);
    take(mSpheres, view.mpSpheres, view.mSphereCount);
    take(mEllipsoids, view.mpEllipsoids, view.mEllipsoidCount);
    take(mCylinders, view.mpCylinders, view.mCylinderCount);
    take(mKillCounters, view.mpKillCounters, view.mKillCounterCount);
}

namespace {

// A plane (a, b, c, d) of world space in the space whose points `world` takes
// to world space: each component is the plane's dot product with one row.
void PlaneToLocal(float* plane, const Matrix4& world) {
    const float a = plane[0], b = plane[1], c = plane[2], d = plane[3];
    for (int32_t r = 0; r < 4; ++r)
        plane[r] = world.m[r][0] * a + world.m[r][1] * b + world.m[r][2] * c + world.m[r][3] * d;
}

template <class T>
T* CopyToScratch(const T* source, int32_t count) {
    auto* copy = static_cast<T*>(ThreadScratch::Alloc(sizeof(T) * size_t(count), alignof(T)));
    if (copy) std::memcpy(static_cast<void*>(copy), static_cast<const void*>(source), sizeof(T) * size_t(count));
    return copy;
}

}  // namespace

bool ParticleBucket::BringAffectorsIntoBucketSpace(ParticleAffectorView& view, const ParticleEmitterState& space) {
    const Matrix4& W = space.mWorld;
    const Matrix4& Winv = space.mWorldInverse;
    ParticleAttractorParams* attractors = nullptr;
    ParticleKillPlaneParams* killPlanes = nullptr;
    ParticleCollisionPlaneParams* planes = nullptr;
    ParticleCollisionShapeParams* shapes[4] = {};
    const ParticleCollisionShapeParams* sources[4] = {view.mpBoxes, view.mpSpheres, view.mpEllipsoids,
                                                      view.mpCylinders};
    const int32_t counts[4] = {view.mBoxCount, view.mSphereCount, view.mEllipsoidCount, view.mCylinderCount};
    if (view.mAttractorCount > 0 && !(attractors = CopyToScratch(view.mpAttractors, view.mAttractorCount)))
        return false;
    if (view.mKillPlaneCount > 0 && !(killPlanes = CopyToScratch(view.mpKillPlanes, view.mKillPlaneCount)))
        return false;
    if (view.mCollisionPlaneCount > 0 && !(planes = CopyToScratch(view.mpCollisionPlanes, view.mCollisionPlaneCount)))
        return false;
    for (int32_t k = 0; k < 4; ++k)
        if (counts[k] > 0 && !(shapes[k] = CopyToScratch(sources[k], counts[k]))) return false;

    view.mForce = TransformDirection(view.mForce, Winv);
    for (int32_t i = 0; i < view.mAttractorCount; ++i)
        attractors[i].mPosition = attractors[i].mPosition * Winv;
    for (int32_t i = 0; i < view.mKillPlaneCount; ++i)
        PlaneToLocal(killPlanes[i].mPlane, W);
    for (int32_t i = 0; i < view.mCollisionPlaneCount; ++i)
        PlaneToLocal(planes[i].mPlane, W);
    // A shape's whole frame comes along: its centre and the matrix the tests
    // read its rotation and translation from.
    for (int32_t k = 0; k < 4; ++k)
        for (int32_t i = 0; i < counts[k]; ++i) {
            shapes[k][i].mPosition = shapes[k][i].mPosition * Winv;
            shapes[k][i].mMatrix = shapes[k][i].mMatrix * Winv;
        }
    if (attractors) view.mpAttractors = attractors;
    if (killPlanes) view.mpKillPlanes = killPlanes;
    if (planes) view.mpCollisionPlanes = planes;
    if (shapes[0]) view.mpBoxes = shapes[0];
    if (shapes[1]) view.mpSpheres = shapes[1];
    if (shapes[2]) view.mpEllipsoids = shapes[2];
    if (shapes[3]) view.mpCylinders = shapes[3];
    return true;
}

void ParticleBucket::ComputePullTarget(Vector3& origin, Vector3& axis, Vector3& target, float& strength) const {
    origin = Vector3();
    axis = Vector3{0.0f, 1.0f, 0.0f};
    strength = 0.0f;
    const ParticleEmitterState* params = mKey.mpPrivateOwner.get();
    const ParticleEmitterState* space = mKey.mpLocalSpace.get();
    if (params && params->mpEmitter) {
        // The emitter's matrix holds its local offset and rotation already:
        // in its own space it sits at the origin, emitting along +Z.
        if (space == params) {
            axis = Vector3{0.0f, 0.0f, 1.0f};
        } else {
            origin = params->mWorld.GetRow3(3);
            axis = GuardedNormal(params->mWorld.GetRow3(2));
            if (space) {
                origin = origin * space->mWorldInverse;
                axis = GuardedNormal(TransformDirection(axis, space->mWorldInverse));
            }
        }
    }
    target = origin;
    if (!params) return;
    strength = params->mfTargetLerp * params->mfTargetRenderLerp;
    // The jobs only read the target: the emitter's update clears a dead one
    // and brings a live one's world transform up to date.
    if (params->mTargetAgent.Get() && params->mpTargetNode) {
        target = params->mpTargetNode->mGlobalXform.mTrans;
        if (space) target = target * space->mWorldInverse;
    }
}

// ---- the update of each mask --------------------------------------------------------------

template <int32_t N>
void ParticleBucketImpl<N>::Simulate(float dt) {
    Simulator<ParticleEntry, kLayout>(*this, mEntries, mHandOvers).Run(dt);
}

template void ParticleBucketImpl<0>::Simulate(float);
template void ParticleBucketImpl<1>::Simulate(float);
template void ParticleBucketImpl<2>::Simulate(float);
template void ParticleBucketImpl<3>::Simulate(float);
template void ParticleBucketImpl<4>::Simulate(float);
template void ParticleBucketImpl<5>::Simulate(float);
template void ParticleBucketImpl<6>::Simulate(float);
template void ParticleBucketImpl<7>::Simulate(float);
template void ParticleBucketImpl<8>::Simulate(float);
template void ParticleBucketImpl<9>::Simulate(float);
template void ParticleBucketImpl<10>::Simulate(float);
template void ParticleBucketImpl<11>::Simulate(float);
template void ParticleBucketImpl<12>::Simulate(float);
template void ParticleBucketImpl<13>::Simulate(float);
template void ParticleBucketImpl<14>::Simulate(float);
template void ParticleBucketImpl<15>::Simulate(float);
