// The particle geometry of a view: the vertex record fill of every layout
// mask, the sprite, quad and streak builders, the plain and the subdivided
// strips, and the draw finaliser that sets each draw's primitives.
#include <cmath>
#include <cstddef>
#include <cstring>

#include "gameengine/core/math/transformspline.h"
#include "gameengine/render/particles/particlebucket.h"
#include "gameengine/render/particles/particlesprite.h"
#include "gameengine/render/particles/particlevertex.h"
#include "gameengine/render/particles/particlegeometry.h"
#include "gameengine/render/gfx/renderview.h"

namespace {

using Geometry = EnumParticleGeometryType;
namespace Layout = ParticleVertexLayout;

// The settings of a particle without an emitter.
const ParticleEmitterState& NoEmitterState() {
    // Built on the first call and then shared as read-only data, so a particle whose mpEmitter is
    // null reads the defaults of ParticleEmitterState instead of going through a null pointer.
    static const ParticleEmitterState state;
    return state;
}

// A squared length under 1e-20, or a NaN, gives 1, so callers can divide by the result without a
// zero check. The price is that a near-zero vector does not report its true length.
float GeomGuardedLength(const Vector3& v) {
    const float q = Dot(v, v);
    return q >= 1e-20f ? std::sqrt(q) : 1.0f;
}

// A near-zero vector is divided by 1 and comes back as it was, not as a unit vector. The strip
// builders rely on this: the squared length of the result is about 1 for a real direction and
// about 0 for none.
Vector3 GeomGuardedUnit(const Vector3& v) { return v * (1.0f / GeomGuardedLength(v)); }

// Maps 0..1 to 0..255 and clamps outside it. The result stays a float and the caller's cast
// truncates, so 0.5 becomes 127.5 and ends as 127.
float GeomClampByte(float v) {
    if (!(v > 0.0f)) return 0.0f;  // a NaN too
    return v < 1.0f ? v * 255.0f : 255.0f;
}

// A random number in [0, 1): the top 24 bits, so a float cannot round it up to 1.
float GeomUnit(Random& r) { return float(r.NextUInt() >> 8) * (1.0f / 16777216.0f); }

// Spreads the 32 random bits over about -1 to 1. The float conversion can round up, so the upper
// end is reachable, unlike in GeomUnit.
float GeomSigned(Random& r) { return float(r.NextUInt()) * 2.3283064e-10f * 2.0f - 1.0f; }

// Goes through memcpy because the target is a raw byte buffer: the offset needs no float alignment
// and no aliasing rule is broken.
void PutFloat(uint8_t* v, int32_t offset, float f) { std::memcpy(v + offset, &f, sizeof f); }

void PutVector(uint8_t* v, int32_t offset, float x, float y, float z, float w) {
    const float f[4] = {x, y, z, w};
    std::memcpy(v + offset, f, sizeof f);
}

// Reads the first three floats of a vertex, so the position has to stay the first field of the
// vertex record. SetPosition depends on the same placement.
Vector3 GetPosition(const uint8_t* v) {
    float p[3];
    std::memcpy(p, v, sizeof p);
    return Vector3{p[0], p[1], p[2]};
}

void SetPosition(uint8_t* v, const Vector3& p) {
    const float f[3] = {p.x, p.y, p.z};
    std::memcpy(v, f, sizeof f);
}

// The corner lies behind the fields the mask selects. Only records with the four-corner or strip
// stride have room for it; a one-vertex instanced record does not.
void SetCorner(uint8_t* v, int32_t mask, float x, float y) {
    const float f[2] = {x, y};
    std::memcpy(v + Layout::CornerOffset(mask), f, sizeof f);
}

// A vertex under construction: zero but for an opaque black colour.
void ResetTemplate(uint8_t* v, int32_t size) {
    // Clears the whole stride, corner included, so no stale stack bytes reach the output.
    std::memset(v, 0, size_t(size));
    // Alpha is the top byte, the same packing FillVertices uses for mColor.
    const uint32_t black = 0xFF000000u;
    std::memcpy(v + offsetof(ParticleVertex, mColor), &black, sizeof black);
}

// A zero lifetime counts as age 0 and avoids the division. The ratio is not clamped: an age past
// the lifetime gives more than 1.
float AgeRatio(float age, float life) { return life != 0.0f ? age / life : 0.0f; }

// Moves p by the particle's camera offset, toward the camera when positive.
Vector3 ApplyCameraOffset(const Vector3& p, const ParticleEmitterState& params, bool space) {
    if (params.mfCameraOffset == 0.0f) return p;
    // The particle's position is in the emitter's space when the bucket has one, so the camera
    // position must be brought there through the inverse before the two are subtracted.
    Vector3 c = params.mCameraTransform.mTrans;
    if (space) c = c * params.mWorldInverse;
    // The offset is a distance along the unit direction: 2 moves the point two units toward the
    // camera, -2 two units away. A particle at the camera itself has no direction and stays put.
    return p + GeomGuardedUnit(c - p) * params.mfCameraOffset;
}

}  // namespace

// The fade of a particle of this emitter at depth d: the bucket's service.
float ComputeParticleFade(const ParticleEmitterState& s, float d) { return ParticleBucket::ComputeEmitterFade(d, s); }

// ---- the vertex fill ------------------------------------------------------------------------

template <int32_t N>
void ParticleBucketImpl<N>::FillVertices(uint8_t* out, const ParticleEntry& e, const ParticleSprite* sprite,
                                         float depth, float time, float stripCoord, const ParticleBucket& bucket,
                                         Random& colorRandom) {
    // Writes the fixed vertex record first, then the optional fields that the bits of N select,
    // each at its own layout offset. The corner is left to the caller. Strip builders pass an
    // altered copy of the entry, so position, velocity and colour here may differ from those in
    // the bucket.
    const ParticleEmitterState& p = e.mpEmitter.get() ? *e.mpEmitter.get() : NoEmitterState();
    ParticleVertex v;
    v.mAgeRatio = AgeRatio(e.mAge, e.mLifetime);
    v.mPropertyRow = e.mTexCoordV;

    // An index of 0 or more picks an animation of the sprite. A negative one picks a single fixed
    // frame: -1 is frame 0, -5 is frame 4.
    const int32_t k = e.mAnimIndex;
    if (sprite) {
        float start = 0.0f, count = 1.0f;
        if (k >= 0) {
            // An index past the animations, or an animation without frames, shows frame 0.
            if (k < sprite->mAnimations.GetSize() && sprite->mAnimations[k].mFrameCount >= 1) {
                start = float(sprite->mAnimations[k].mStartFrame);
                count = float(sprite->mAnimations[k].mFrameCount);
            }
        } else {
            start = float(-(int64_t(k) + 1));
        }
        // The frame wraps inside the animation. With start 8, count 4 and time * speed = 7.5, t is
        // 3.5, mFrame is 11.5 and mNextFrame wraps back to 8, so the last frame blends into the
        // first.
        float t = std::fmod(time * e.mAnimSpeed, count);
        // Keeps t clear of count, so that adding start in float precision does not round mFrame up
        // into the frame after the animation.
        if (t >= count - 0.01f) t = count - 0.01f;
        v.mFrame = start + t;
        v.mNextFrame = start + std::fmod(std::floor(t) + 1.0f, count);
    } else {
        // Without a sprite there are no frames to choose, and the two fields carry the raw time
        // (or 1 for a negative index) and the animation speed.
        v.mFrame = k >= 0 ? time : 1.0f;
        v.mNextFrame = e.mAnimSpeed;
    }

    v.mPosition[0] = e.mPosition.x;
    v.mPosition[1] = e.mPosition.y;
    v.mPosition[2] = e.mPosition.z;
    v.mPositionW = p.mfPositionW;

    const float scale = p.mfGeometryScale * p.mfDrawSizeScale;
    const float sx = e.mSize[0] * scale, sy = e.mSize[1] * scale;
    // Layouts 2 and 3 turn by their orientation, so for them the angle is the emitter's offset
    // alone; the entry's mRotation has meaning only in layouts 0 and 1.
    float a = p.mfRotationOffset;
    if constexpr (kLayout < 2) {
        a += p.mfRotationEnable * e.mRotation;
        // Plain sprites turn by their own rotation whatever the enable says.
        if constexpr (N == 0 || N == 8) a += e.mRotation;
    }
    const float sa = std::sin(a), ca = std::cos(a);
    // A 2x2 rotation with the size folded in, row by row. At angle 0 it is (sx, 0, 0, sy), so
    // corner (1, 1) maps to (sx, sy).
    v.mCornerTransform[0] = ca * sx;
    v.mCornerTransform[1] = -sa * sy;
    v.mCornerTransform[2] = sa * sx;
    v.mCornerTransform[3] = ca * sy;

    // A flicker of 0.25 gives a factor between 0.75 and 1. The random number is drawn only when
    // the flicker is positive, so switching a flicker on or off shifts the sequence for the
    // particles that follow. Colour and alpha draw separately.
    float g = 1.0f;
    if (p.mfColorFlicker > 0.0f) g = (1.0f - p.mfColorFlicker) + GeomUnit(colorRandom) * p.mfColorFlicker;
    g *= p.mfBrightness;
    float h = 1.0f;
    if (p.mfAlphaFlicker > 0.0f) h = (1.0f - p.mfAlphaFlicker) + GeomUnit(colorRandom) * p.mfAlphaFlicker;
    h *= p.mEffectColor.a;
    // The depth fade scales alpha alone, and brightness scales colour alone.
    const float f = ComputeParticleFade(p, depth);
    // The spawn constructor halves the colour, so a spawn value of 1, unchanged since and with all
    // factors at 1, arrives as 0.5 and is stored as 127. This leaves headroom for factors up to 2
    // before the clamp cuts in.
    const uint32_t r = uint32_t(GeomClampByte(e.mColor[0] * p.mEffectColor.r * g));
    const uint32_t gg = uint32_t(GeomClampByte(e.mColor[1] * p.mEffectColor.g * g));
    const uint32_t b = uint32_t(GeomClampByte(e.mColor[2] * p.mEffectColor.b * g));
    const uint32_t al = uint32_t(GeomClampByte(f * e.mColor[3] * h));
    // Red sits in the low byte and alpha in the high one, as ResetTemplate expects.
    v.mColor = r | (gg << 8) | (b << 16) | (al << 24);
    std::memcpy(out, &v, sizeof v);

    // Odd masks carry an axis: the velocity, or +Y when the emitter orients by rotation. Only
    // layout 3 has an orientation to turn +Y with; in layout 1 it stays as it is. For strips the
    // velocity has already been replaced by the direction of the strip.
    if constexpr ((N & 1) != 0) {
        Vector3 axis = e.mVelocity;
        if (p.mbOrientByRotation) {
            axis = Vector3{0.0f, 1.0f, 0.0f};
            if constexpr (kLayout == 3) axis = axis * e.mOrientation;
        }
        PutVector(out, Layout::AxisOffset(N), axis.x, axis.y, axis.z, e.mDirectionScale);
    }
    if constexpr ((N & 2) != 0) {
        // In an emitter's space a particle that turns with the emitter takes
        // the space's rotation after its own.
        Quaternion q = e.mOrientation;
        // Both conditions are needed: the emitter must ask for it and the bucket must have a local
        // space. Otherwise the particle's own orientation is written.
        if (p.mbOrientWithEmitter) {
            const Ptr<ParticleEmitterState> space = bucket.mKey.mpLocalSpace;
            if (space) q = e.mOrientation * space->mTransform.mRot;
        }
        PutVector(out, Layout::OrientationOffset(N), q.x, q.y, q.z, q.w);
    }
    // The strip coordinate is computed by the strip builders; sprites pass 0, and their masks lack
    // this bit.
    if constexpr ((N & 4) != 0) PutFloat(out, Layout::StripCoordOffset(N), stripCoord);
    if constexpr ((N & 8) != 0) PutFloat(out, Layout::LightingOffset(N), p.mfLightBlend);
}

// ---- sprites, quads and streaks -----------------------------------------------------------

template <int32_t N>
int32_t ParticleBucketImpl<N>::BuildSprites(const ParticleGeometryInput& in) const {
    // Writes one vertex per particle when instanced, else four, and returns the number of
    // particles written. Missing output, items or random sources give 0 before anything is
    // written.
    uint8_t* out = in.mpJob ? in.mpJob->mpVertices : nullptr;
    if (!out || !in.mpItems || !in.mpColorRandom || !in.mpTurbulenceRandom) return 0;
    const ParticleEmitterState* owner = mKey.mpPrivateOwner.get();
    const float amplitude = owner ? owner->mfTurbulence * owner->mfGeometryTurbulence : 0.0f;
    const bool worldAligned = mKey.mGeometryType == Geometry::eParticleGeometry_Quad && mKey.mbWorldAlignedQuads;
    // World-aligned quads need four different positions, which one instance record cannot hold, so
    // they are expanded to four vertices even in an instanced bucket. GetViewVertexBytes and
    // SetDrawPrimitives apply the same test; change all three together, or the stride and the
    // draws no longer match the data.
    const bool oneVertex = mbInstanced && !worldAligned;
    const bool space = mKey.mpLocalSpace.get() != nullptr;
    const int32_t stride = Layout::Stride(N, oneVertex);
    const ParticleSprite* sprite = in.mpJob->mpSprite;
    Random& turbulence = *in.mpTurbulenceRandom;
    alignas(16) uint8_t v[Layout::Size(N) + Layout::kCornerSize];
    int32_t written = 0;
    for (int32_t i = 0; i < in.mVisibleCount; ++i) {
        const ParticleSortItem& item = in.mpItems[i];
        // A stale index is skipped without moving out, so the written vertices stay contiguous and
        // the returned count can be below mVisibleCount.
        if (item.mIndex < 0 || size_t(item.mIndex) >= size_t(mEntries.GetSize())) continue;
        const ParticleEntry& e = mEntries[size_t(item.mIndex)];
        const ParticleEmitterState& params = e.mpEmitter.get() ? *e.mpEmitter.get() : NoEmitterState();
        // An instanced record is filled straight in the output; an expanded one is built once in v
        // and copied for each corner.
        uint8_t* target = oneVertex ? out : v;
        if (!oneVertex) ResetTemplate(v, stride);
        // The animation time is the particle's own age, so particles of one emitter animate
        // independently. Strips pass a time from the emitter's clock instead.
        FillVertices(target, e, sprite, item.mDepth, e.mAge, 0.0f, *this, *in.mpColorRandom);
        Vector3 p = GetPosition(target);
        // The jitter moves the centre, so the four corners shift together and the quad keeps its
        // shape. Each axis gets its own draw, within plus or minus amplitude.
        if (amplitude > 0.0f) {
            p.x += GeomSigned(turbulence) * amplitude;
            p.y += GeomSigned(turbulence) * amplitude;
            p.z += GeomSigned(turbulence) * amplitude;
        }
        // The pull grows with age: at half the lifetime and strength 1 the particle is halfway to
        // the target, at the end of its life on it.
        p = p + (in.mTarget - p) * (AgeRatio(e.mAge, e.mLifetime) * in.mPullStrength);
        p = ApplyCameraOffset(p, params, space);
        if (oneVertex) {
            SetPosition(out, p);
            out += stride;
            ++written;
            continue;
        }
        // The corners run around the outline, and offsets below uses the same order, so position
        // and corner of one vertex belong together.
        static constexpr float kCorners[4][2] = {{-1.0f, -1.0f}, {1.0f, -1.0f}, {1.0f, 1.0f}, {-1.0f, 1.0f}};
        const float scale = params.mfGeometryScale * params.mfDrawSizeScale;
        const float sx = e.mSize[0] * scale, sy = e.mSize[1] * scale;
        const float w = e.mWobble;
        // Wobble folds the quad along the diagonal of corners 0 and 2. With sx = sy = 2 and w =
        // 0.25, corner 1 is (1.5, -1.5, 0.5) and corner 3 is (-1.5, 1.5, 0.5), while 0 and 2 stay
        // at full size in the plane. At w = 0 the quad is flat.
        const Vector3 offsets[4] = {Vector3{-sx, -sy, 0.0f}, Vector3{sx * (1.0f - w), -sy * (1.0f - w), sx * w},
                                    Vector3{sx, sy, 0.0f}, Vector3{-sx * (1.0f - w), sy * (1.0f - w), sx * w}};
        for (int32_t c = 0; c < 4; ++c) {
            Vector3 corner = p;
            // Other sprites repeat the centre in all four vertices and differ only in the corner
            // field.
            if (worldAligned) {
                Vector3 o = offsets[c];
                if constexpr (kLayout >= 2) o = o * e.mOrientation;
                corner = p + o;
            }
            SetPosition(v, corner);
            SetCorner(v, N, kCorners[c][0], kCorners[c][1]);
            std::memcpy(out, v, size_t(stride));
            out += stride;
        }
        ++written;
    }
    return written;
}

// ---- strips -------------------------------------------------------------------------------

namespace {

// What both strip builders read from the bucket's emitter.
struct StripSettings {
    // Coordinates follow the travelled length when set, else the place along the strip.
    bool mDistanceMode = false;
    // The pull toward the target follows particle age when set, else the place along the strip.
    bool mAgeMode = false;
    float mTiling = 0.0f;
    float mScroll = 0.0f;
    float mAnimationTime = 0.0f;
    float mStrength = 0.0f;
    float mAmplitude = 0.0f;
    bool mAttach = false;
};

StripSettings ReadStripSettings(const ParticleEmitterState& s, float strength) {
    StripSettings r;
    r.mTiling = s.mfStripTexScale;
    r.mDistanceMode = s.mfStripTexScale > 0.0f;
    // Only the fraction is kept, so the coordinate does not lose float precision as the emitter's
    // clock grows.
    r.mScroll = std::fmod(s.mfTime * s.mfStripTexScroll, 1.0f);
    r.mAnimationTime = s.mfTime * s.mfSpriteFrameRate * s.mfSpriteRate;
    r.mAgeMode = s.mfAgeRate > 0.0f;
    r.mStrength = strength;
    r.mAmplitude = s.mfTurbulence * s.mfGeometryTurbulence;
    r.mAttach = s.mbStripFromEmitter;
    return r;
}

// Writes the two sides of the strip at one point and returns the position behind them. The vertex
// is filled once and only the corner changes, so both sides share one flicker draw and have the
// same colour.
template <int32_t N, typename Entry, typename Bucket>
uint8_t* EmitStripPair(uint8_t* out, const Entry& copy, const ParticleSprite* sprite, float depth, float time,
                       float coord, const Bucket& bucket, Random& colorRandom, bool space) {
    // Strips always use the stride with a corner, whatever mbInstanced says, since the corner is
    // what tells the two sides apart.
    constexpr int32_t stride = Layout::Stride(N, false);
    alignas(16) uint8_t v[stride];
    ResetTemplate(v, stride);
    Bucket::FillVertices(v, copy, sprite, depth, time, coord, bucket, colorRandom);
    const ParticleEmitterState& params = copy.mpEmitter.get() ? *copy.mpEmitter.get() : NoEmitterState();
    // The camera offset is applied to the vertex only. The callers' running length and direction
    // come from positions without it, so it does not alter texture coordinates.
    SetPosition(v, ApplyCameraOffset(GetPosition(v), params, space));
    SetCorner(v, N, 0.0f, -1.0f);
    std::memcpy(out, v, size_t(stride));
    SetCorner(v, N, 0.0f, 1.0f);
    std::memcpy(out + stride, v, size_t(stride));
    return out + 2 * stride;
}

float Lerp(float a, float b, float t) { return a + (b - a) * t; }

}  // namespace

// Emits one vertex pair per particle in list order, carrying the previous point, the length so far
// and the direction from one to the next. Returns the particle count, or 0 with nothing written.
template <int32_t N>
int32_t ParticleBucketImpl<N>::BuildStrip(const ParticleGeometryInput& in, uint8_t* out) const {
    const ParticleEmitterState* owner = mKey.mpPrivateOwner.get();
    const int32_t count = in.mVisibleCount;
    if (count < 2 || !owner || !out || !in.mpItems || !in.mpColorRandom || !in.mpTurbulenceRandom) return 0;
    // One bad index drops the whole strip, unlike a sprite, because the draw is sized from the
    // particle count and a missing pair would leave it reading vertices never written. The check
    // runs before the first write.
    for (int32_t i = 0; i < count; ++i)
        if (in.mpItems[i].mIndex < 0 || size_t(in.mpItems[i].mIndex) >= size_t(mEntries.GetSize())) return 0;
    const StripSettings s = ReadStripSettings(*owner, in.mPullStrength);
    const bool space = mKey.mpLocalSpace.get() != nullptr;
    const ParticleSprite* sprite = in.mpJob ? in.mpJob->mpSprite : nullptr;
    // count is at least 2 here, so F is at least 1 and the division holds.
    const uint32_t F = uint32_t(count - 1);
    const float step = 1.0f / float(F);
    const Vector3 start = GeomGuardedUnit(mEntries[size_t(in.mpItems[1].mIndex)].mPosition -
                                          mEntries[size_t(in.mpItems[0].mIndex)].mPosition);
    // Puts the point before the first one a unit behind the origin, so a first particle at the
    // origin still gets a direction, that of the first segment.
    Vector3 previous = in.mOrigin - start;
    Vector3 previousUnit = start;
    Vector3 smoothed = in.mAxis;
    float length = 0.0f;
    bool pin = s.mAttach;
    Random& jitter = *in.mpTurbulenceRandom;
    for (int32_t i = 0; i < count; ++i) {
        const ParticleSortItem& item = in.mpItems[i];
        // A copy, because position and velocity are changed for drawing only; the bucket's entry
        // must keep its simulated values. It holds its own reference to the emitter state.
        ParticleEntry copy = mEntries[size_t(item.mIndex)];
        // The place along the strip comes from the index in the bucket's array, not from the
        // position in the list. With five items, index 2 gives u = 0.5.
        const uint32_t k = uint32_t(item.mIndex);
        const float u = float(k) * step;
        const float ratio = AgeRatio(copy.mAge, copy.mLifetime);
        // The entries at index 0 and F get no jitter, which keeps both ends of the strip still.
        if (s.mAmplitude > 0.0f && k > 0 && k < F) {
            const float prev[3] = {previousUnit.x, previousUnit.y, previousUnit.z};
            float* pos[3] = {&copy.mPosition.x, &copy.mPosition.y, &copy.mPosition.z};
            for (int32_t c = 0; c < 3; ++c) {
                // The draw lies within half the amplitude either way. Each axis is then reduced by
                // the previous direction's component: a strip running along +X gets no jitter in x
                // and the full amount in y and z.
                const float a = (float(jitter.NextUInt()) * 2.3283064e-10f - 0.5f) * s.mAmplitude;
                *pos[c] += a - a * prev[c];
            }
        }
        // Comes after the jitter, which it overrides, and before the pull, which still applies.
        // Only the first listed particle is attached.
        if (pin) copy.mPosition = in.mOrigin;
        pin = false;
        const float f = s.mAgeMode ? ratio * s.mStrength : u * s.mStrength;
        copy.mPosition = copy.mPosition + (in.mTarget - copy.mPosition) * f;
        const Vector3 d = copy.mPosition - previous;
        const float l = GeomGuardedLength(d);
        const Vector3 unit = d * (1.0f / l);
        previous = copy.mPosition;
        previousUnit = unit;
        length += l;
        // The weight is about 1 for a real segment, which then replaces the direction outright,
        // and about 0 for coincident points, which keep the last good direction instead of
        // collapsing to zero.
        smoothed = smoothed + (d - smoothed) * Dot(unit, unit);
        // FillVertices writes the velocity as the axis of odd masks, so this is how the strip's
        // direction reaches the vertex.
        copy.mVelocity = smoothed;
        const float coord = s.mDistanceMode ? length * s.mTiling + s.mScroll : u + s.mScroll;
        out = EmitStripPair<N>(out, copy, sprite, item.mDepth, s.mAnimationTime, coord, *this, *in.mpColorRandom,
                               space);
    }
    return count;
}

// Runs a Catmull-Rom curve through the particles and emits S extra pairs inside each segment, plus
// one closing pair: F * (S + 1) + 1 in all. The output must have room for that many, the number
// GetViewVertexBytes counts.
template <int32_t N>
int32_t ParticleBucketImpl<N>::BuildStripSubdivided(const ParticleGeometryInput& in, uint8_t* out,
                                                    int32_t S) const {
    const ParticleEmitterState* owner = mKey.mpPrivateOwner.get();
    const int32_t count = in.mVisibleCount;
    if (S < 1) return BuildStrip(in, out);
    if (count < 2 || !owner || !out || !in.mpItems || !in.mpColorRandom || !in.mpTurbulenceRandom) return 0;
    for (int32_t i = 0; i < count; ++i)
        if (in.mpItems[i].mIndex < 0 || size_t(in.mpItems[i].mIndex) >= size_t(mEntries.GetSize())) return 0;
    const StripSettings s = ReadStripSettings(*owner, in.mPullStrength);
    const bool space = mKey.mpLocalSpace.get() != nullptr;
    const ParticleSprite* sprite = in.mpJob ? in.mpJob->mpSprite : nullptr;
    const int32_t F = count - 1;
    const float indexStep = 1.0f / float(F);
    const float pointStep = 1.0f / (float(F) * float(S + 1));
    const float tStep = 1.0f / float(S + 1);
    // Positions past the end repeat the last particle. There is no lower clamp, so callers pass 0
    // or more.
    const auto entryAt = [&](int32_t listPos) -> const ParticleEntry& {
        return mEntries[size_t(in.mpItems[listPos < F ? listPos : F].mIndex)];
    };
    const Vector3 start = GeomGuardedUnit(entryAt(1).mPosition - entryAt(0).mPosition);
    Vector3 previous = in.mOrigin - start;
    Vector3 smoothed = start;
    Vector3 lastUnit = start;
    float length = 0.0f;
    Random& jitter = *in.mpTurbulenceRandom;
    const auto drawJitter = [&](const Vector3& damp) {
        Vector3 j;
        float* c[3] = {&j.x, &j.y, &j.z};
        const float dv[3] = {damp.x, damp.y, damp.z};
        for (int32_t i = 0; i < 3; ++i) {
            const float a = (float(jitter.NextUInt()) * 2.3283064e-10f - 0.5f) * s.mAmplitude;
            *c[i] = a - a * dv[i];
        }
        return j;
    };
    Vector3 J[4];
    // J runs parallel to the control points. The first two stay zero because both stand for the
    // first particle, which gets no jitter; no segment exists yet, so the axis does the damping.
    if (s.mAmplitude > 0.0f) {
        J[2] = drawJitter(in.mAxis);
        J[3] = drawJitter(in.mAxis);
    }
    // The curve runs from C[1] to C[2], with C[0] and C[3] shaping its ends. The first particle is
    // doubled to stand in for a missing predecessor, and with two particles the window is 0, 0, 1,
    // 1.
    int32_t window[4] = {0, 0, 1 < F ? 1 : F, 2 < F ? 2 : F};
    Vector3 C[4];
    for (int32_t i = 0; i < 4; ++i)
        C[i] = entryAt(window[i]).mPosition + J[i];
    if (s.mAttach) C[0] = C[1] = in.mOrigin;
    CatmullRomCoefficients curve;
    ComputeCatmullRomCoefficients(curve, C[0], C[1], C[2], C[3]);
    int32_t k = 0;
    for (int32_t j = 0; j < F; ++j) {
        const ParticleEntry& first = entryAt(j);
        const ParticleEntry& next = entryAt(j + 1);
        const float depth0 = in.mpItems[j].mDepth, depth1 = in.mpItems[j + 1].mDepth;
        // The index-based pull blends the two array indices, so it uses the same scale as
        // BuildStrip does.
        const float k0 = float(uint32_t(in.mpItems[j].mIndex)), k1 = float(uint32_t(in.mpItems[j + 1].mIndex));
        const float firstRatio = AgeRatio(first.mAge, first.mLifetime);
        // t stops at S / (S + 1): the point at t = 1 is the next segment's first, and emitting it
        // here would double it. With S = 2 the values are 0, 1/3 and 2/3.
        for (int32_t i = 0; i <= S; ++i) {
            const float t = float(i) * tStep;
            Vector3 p = ((curve.mA * t + curve.mB) * t + curve.mC) * t + curve.mD;
            // Fields not blended below, such as the orientation and the emitter reference, come
            // from the segment's first particle.
            ParticleEntry copy = first;
            for (int32_t ch = 0; ch < 4; ++ch)
                copy.mColor[ch] = Lerp(first.mColor[ch], next.mColor[ch], t);
            copy.mSize[0] = Lerp(first.mSize[0], next.mSize[0], t);
            copy.mSize[1] = Lerp(first.mSize[1], next.mSize[1], t);
            copy.mLifetime = Lerp(first.mLifetime, next.mLifetime, t);
            copy.mAnimSpeed = Lerp(first.mAnimSpeed, next.mAnimSpeed, t);
            copy.mAge = Lerp(first.mAge, next.mAge, t);
            const float f = s.mAgeMode ? firstRatio * s.mStrength : (k0 + (k1 - k0) * t) * indexStep * s.mStrength;
            p = p + (in.mTarget - p) * f;
            // Length and direction are measured between the curve points after the pull, so
            // texture coordinates follow the drawn shape rather than the straight line between
            // particles.
            const Vector3 seg = p - previous;
            const float l = GeomGuardedLength(seg);
            const Vector3 unit = seg * (1.0f / l);
            previous = p;
            lastUnit = unit;
            length += l;
            smoothed = smoothed + (seg - smoothed) * Dot(unit, unit);
            copy.mPosition = p;
            copy.mVelocity = smoothed;
            const float coord = s.mDistanceMode ? length * s.mTiling + s.mScroll : float(k) * pointStep + s.mScroll;
            out = EmitStripPair<N>(out, copy, sprite, Lerp(depth0, depth1, t), s.mAnimationTime, coord, *this,
                                   *in.mpColorRandom, space);
            ++k;
        }
        for (int32_t w = 0; w < 3; ++w)
            window[w] = window[w + 1];
        window[3] = j + 3 < F ? j + 3 : F;
        // Each offset moves along with its particle as the window slides. Drawing a fresh one
        // instead would move a shared control point between segments and break the curve at the
        // joint.
        if (s.mAmplitude > 0.0f) {
            J[0] = J[1];
            J[1] = J[2];
            J[2] = J[3];
            J[3] = drawJitter(lastUnit);
        }
        for (int32_t w = 0; w < 4; ++w)
            C[w] = entryAt(window[w]).mPosition + J[w];
        ComputeCatmullRomCoefficients(curve, C[0], C[1], C[2], C[3]);
    }
    // The closing point: the last particle itself, without jitter.
    const ParticleSortItem& lastItem = in.mpItems[F];
    ParticleEntry copy = entryAt(F);
    const float f = s.mAgeMode ? AgeRatio(copy.mAge, copy.mLifetime) * s.mStrength : s.mStrength;
    copy.mPosition = copy.mPosition + (in.mTarget - copy.mPosition) * f;
    const Vector3 seg = copy.mPosition - previous;
    length += GeomGuardedLength(seg);
    copy.mVelocity = seg;
    // Matches the index coordinate of the inner points: their last k is F * (S + 1) - 1, one
    // pointStep short of 1.
    const float coord = s.mDistanceMode ? length * s.mTiling + s.mScroll : 1.0f + s.mScroll;
    EmitStripPair<N>(out, copy, sprite, lastItem.mDepth, s.mAnimationTime, coord, *this, *in.mpColorRandom, space);
    return count;
}

template <int32_t N>
int32_t ParticleBucketImpl<N>::BuildGeometry(const ParticleGeometryInput& in) {
    // The cast is unchecked, so the layout mask must name the bucket's real type. A mask other
    // than N returns before the bucket is read.
    const auto* bucket = static_cast<const ParticleBucketImpl<N>*>(in.mpBucket);
    if (!bucket || in.mLayoutMask != N) return 0;
    // Bit 4 of the mask separates strips from sprites at compile time, so each instantiation calls
    // only its own kind of builder.
    if constexpr ((N & 4) != 0) {
        uint8_t* out = in.mpJob ? in.mpJob->mpVertices : nullptr;
        return in.mSubdivisions > 0 ? bucket->BuildStripSubdivided(in, out, in.mSubdivisions)
                                    : bucket->BuildStrip(in, out);
    } else {
        return bucket->BuildSprites(in);
    }
}

// ---- the draw finaliser -------------------------------------------------------------------

namespace {

// 268435456 bytes, the most one view of a bucket may ask for.
constexpr size_t kMaxViewVertexBytes = size_t(1) << 28;

int32_t StripDivisions(const ParticleBucketKey& key) {
    if (!key.mpPrivateOwner) return 0;
    const ParticleEmitterState& owner = *key.mpPrivateOwner;
    const int32_t tier = key.mQualityTier >= 0 && key.mQualityTier < 3 ? key.mQualityTier : 0;
    const float d = std::floor(float(owner.mStripSubdivisions) * owner.mLODKeys[tier].mDivisionScale + 0.5f);
    // Converting a NaN or an out-of-range float to int is undefined, so a NaN becomes 0 and the
    // rest is clamped first. The bound of 1e9 also lets 2 * divisions + 2 fit an int in
    // SetDrawPrimitives.
    return d == d ? int32_t(std::fmax(std::fmin(d, 1e9f), -1e9f)) : 0;
}

}  // namespace

// Must agree with what the builders write: one or four vertices per sprite, two per strip point.
// Zero means there is nothing to draw, or more than the limit.
size_t ParticleBucket::GetViewVertexBytes(int32_t particles) const {
    if (particles <= 0) return 0;
    const int32_t g = mKey.mGeometryType;
    const int32_t mask = GetLayoutMask();
    const bool strip = g == Geometry::eParticleGeometry_Strip || g == Geometry::eParticleGeometry_StripFacing;
    const bool oneVertex = !strip && mbInstanced && !(g == Geometry::eParticleGeometry_Quad && mKey.mbWorldAlignedQuads);
    const size_t stride = size_t(Layout::Stride(mask, oneVertex));
    const size_t n = size_t(particles);
    if (!strip) {
        const size_t bytes = stride * n * (oneVertex ? 1 : 4);
        return bytes > kMaxViewVertexBytes ? 0 : bytes;
    }
    const int32_t s = StripDivisions(mKey);
    const size_t extra = s > 0 ? size_t(s) : 0;
    // Past what a frame can hold the view draws nothing.
    const double bytes = double(stride) * 2.0 * (double(n) + double(n - 1) * double(extra));
    // The size is tested in double, where a huge product cannot wrap, and computed in size_t only
    // once it is known to fit. Four particles with 2 divisions make 4 + 3 * 2 = 10 points, or 20
    // vertices.
    return bytes > double(kMaxViewVertexBytes) ? 0 : stride * 2 * (n + (n - 1) * extra);
}

void ApplyDrawPrimitives(GFXDrawCall& draw, const ParticleDrawRecord& r) {
    // A draw of no primitives keeps type 0 and is never submitted.
    draw.mPrimitiveType = 0;
    // Clearing first means each early return below leaves a draw without primitives, not one with
    // last frame's counts.
    draw.mIndexCount = 0;
    uint32_t type = 0;
    switch (r.mPrimitiveKind) {
        case eParticlePrimitive_TriangleList:
            type = eGFXPlatformPrimitive_Triangles;
            break;
        case eParticlePrimitive_TriangleStrip:
            type = eGFXPlatformPrimitive_TriangleStrip;
            break;
        default:
            return;  // the device has no quad primitives
    }
    if (r.mPrimitiveCount <= 0 || r.mInstanceCount <= 0) return;
    draw.mVertexOffset = uint32_t(r.mVertexOffset);
    // A last vertex below the first, the 0 and -1 that SetDrawPrimitives starts from, means no
    // range; strips leave it so. The casts need 4 * kParticlesPerDraw - 1 to fit 16 bits.
    if (r.mVertexRangeLast >= r.mVertexRangeFirst)
        draw.SetVertexRange(uint16_t(r.mVertexRangeFirst), uint16_t(r.mVertexRangeLast));
    draw.SetPrimitives(type, 0, r.mPrimitiveCount, uint32_t(r.mInstanceCount));
}

// Works in two steps: it shares the rendered particles out over the view's records, then copies
// the records to their draws.
void ParticleBucket::SetDrawPrimitives(int32_t view, int32_t renderedCount, bool quadPrimitives) {
    const int32_t g = mKey.mGeometryType;
    const bool strip = g == Geometry::eParticleGeometry_Strip || g == Geometry::eParticleGeometry_StripFacing;
    const int32_t divisions = strip ? StripDivisions(mKey) : 0;
    const bool oneVertex = mbInstanced && !(g == Geometry::eParticleGeometry_Quad && mKey.mbWorldAlignedQuads);
    // Each pass's draws of the view (main, glow, linear depth) take the
    // particles in chunks of the shared indices' reach; a strip is one draw.
    int32_t passes[3] = {-1, -1, -1};
    // Each pass draws all the particles again, so each has its own remaining count. A slot of -1
    // in passes is free and is claimed by the first record of a new pass.
    int32_t remaining[3] = {renderedCount, renderedCount, renderedCount};
    for (ParticleDrawRecord& r : mDrawRecords) {
        if (r.mView != view) continue;
        int32_t slot = 0;
        while (slot < 2 && passes[slot] != -1 && passes[slot] != r.mPass)
            ++slot;
        passes[slot] = r.mPass;
        int32_t& left = remaining[slot];
        // Reset before the share is known, so a record left with no particles keeps kind None and
        // its draw comes out empty.
        r.mPrimitiveKind = eParticlePrimitive_None;
        r.mPrimitiveCount = 0;
        r.mInstanceCount = 0;
        r.mVertexRangeFirst = 0;
        r.mVertexRangeLast = -1;
        // With a reach of 100, for example, 250 particles split into 100, 100 and 50 over
        // successive records of a pass, and further records get none.
        const int32_t a = strip ? left : (left < kParticlesPerDraw ? left : kParticlesPerDraw);
        left -= a;
        if (a <= 0) continue;
        if (strip) {
            // A strip has two triangles less than it has vertices. Four particles with 2 divisions
            // give 6 * 3 = 18 from 20 vertices; without divisions they give 6 from 8.
            const int64_t primitives = divisions >= 1 ? int64_t(2 * divisions + 2) * (a - 1) : int64_t(2) * a - 2;
            if (primitives <= 0) continue;
            r.mPrimitiveKind = eParticlePrimitive_TriangleStrip;
            r.mPrimitiveCount = int32_t(primitives);
            r.mInstanceCount = 1;
        } else if (oneVertex) {
            // One quad of four vertices, 0 to 3, repeated for each particle as an instance.
            r.mPrimitiveKind = quadPrimitives ? eParticlePrimitive_Quad : eParticlePrimitive_TriangleList;
            r.mPrimitiveCount = quadPrimitives ? 1 : 2;
            r.mInstanceCount = a;
            if (!quadPrimitives) r.mVertexRangeLast = 3;
        } else {
            // Four vertices per particle in a single instance: 3 particles make 6 triangles over
            // vertices 0 to 11.
            r.mPrimitiveKind = quadPrimitives ? eParticlePrimitive_Quad : eParticlePrimitive_TriangleList;
            r.mPrimitiveCount = quadPrimitives ? a : 2 * a;
            r.mInstanceCount = 1;
            if (!quadPrimitives) r.mVertexRangeLast = 4 * a - 1;
        }
    }
    // Runs after all records are final; a record without a draw keeps its values only.
    for (ParticleDrawRecord& r : mDrawRecords)
        if (r.mView == view && r.mpDraw) ApplyDrawPrimitives(*r.mpDraw, r);
}

// The builders the geometry jobs call, by layout mask.
int32_t BuildParticleGeometry(const ParticleGeometryInput& in) {
    using Fn = int32_t (*)(const ParticleGeometryInput&);
    // The position in the table is the layout mask, so the order must not change; BuildGeometry
    // returns 0 if the mask and the entry disagree.
    static constexpr Fn kBuilders[16] = {
        &ParticleBucketImpl<0>::BuildGeometry,  &ParticleBucketImpl<1>::BuildGeometry,
        &ParticleBucketImpl<2>::BuildGeometry,  &ParticleBucketImpl<3>::BuildGeometry,
        &ParticleBucketImpl<4>::BuildGeometry,  &ParticleBucketImpl<5>::BuildGeometry,
        &ParticleBucketImpl<6>::BuildGeometry,  &ParticleBucketImpl<7>::BuildGeometry,
        &ParticleBucketImpl<8>::BuildGeometry,  &ParticleBucketImpl<9>::BuildGeometry,
        &ParticleBucketImpl<10>::BuildGeometry, &ParticleBucketImpl<11>::BuildGeometry,
        &ParticleBucketImpl<12>::BuildGeometry, &ParticleBucketImpl<13>::BuildGeometry,
        &ParticleBucketImpl<14>::BuildGeometry, &ParticleBucketImpl<15>::BuildGeometry,
    };
    // Guards the table lookup against a mask outside 0..15.
    if (in.mLayoutMask < 0 || in.mLayoutMask > 15) return 0;
    return kBuilders[in.mLayoutMask](in);
}

// Registers the dispatcher as a plain function pointer, which is how the geometry jobs reach these
// builders.
void InstallParticleGeometryBuilders() { ParticleGeometryBuilders::Set(&BuildParticleGeometry); }

// The template bodies are defined in this source file, so other translation units can link only to
// what is instantiated here. A new member template body needs its own line, and the list must
// follow the definitions.
#define QV_PARTICLE_GEOMETRY(N)                                                                                  \
    template void ParticleBucketImpl<N>::FillVertices(uint8_t*, const ParticleEntry&, const ParticleSprite*,     \
                                                      float, float, float, const ParticleBucket&, Random&);     \
    template int32_t ParticleBucketImpl<N>::BuildSprites(const ParticleGeometryInput&) const;                   \
    template int32_t ParticleBucketImpl<N>::BuildStrip(const ParticleGeometryInput&, uint8_t*) const;           \
    template int32_t ParticleBucketImpl<N>::BuildStripSubdivided(const ParticleGeometryInput&, uint8_t*,        \
                                                                 int32_t) const;                               \
    template int32_t ParticleBucketImpl<N>::BuildGeometry(const ParticleGeometryInput&);
// One line per mask, the same sixteen that kBuilders holds.
QV_PARTICLE_GEOMETRY(0)
QV_PARTICLE_GEOMETRY(1)
QV_PARTICLE_GEOMETRY(2)
QV_PARTICLE_GEOMETRY(3)
QV_PARTICLE_GEOMETRY(4)
QV_PARTICLE_GEOMETRY(5)
QV_PARTICLE_GEOMETRY(6)
QV_PARTICLE_GEOMETRY(7)
QV_PARTICLE_GEOMETRY(8)
QV_PARTICLE_GEOMETRY(9)
QV_PARTICLE_GEOMETRY(10)
QV_PARTICLE_GEOMETRY(11)
QV_PARTICLE_GEOMETRY(12)
QV_PARTICLE_GEOMETRY(13)
QV_PARTICLE_GEOMETRY(14)
QV_PARTICLE_GEOMETRY(15)
#undef QV_PARTICLE_GEOMETRY
