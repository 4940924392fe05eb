// Path segments: the straight, Hermite and animation-driven pieces of walk
// paths, their sampling, closest points and ray tests, and the Hermite
// curve's arc-length table.
#include "gameengine/scene/world/walk/pathsegment.h"

#include <cmath>
#include <utility>

#include "gameengine/core/math/geometry.h"
#include "gameengine/meta/system/stream/memberserializer.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/stream/metastream.h"

namespace {

// Samples and measures the pieces of a walk path by distance travelled. The straight and
// animation-driven kinds interpolate along a chord and refresh their derived values as soon as an
// end point moves. The Hermite kind instead marks itself dirty, and Recompute later rebuilds its
// coefficients and a table from distance to curve parameter, which sampling and closest-point
// queries read. Ray tests reduce to a closest-point query with a fixed tolerance, and loading goes
// through one shared serializer that can refresh derived values afterwards.
constexpr float kPi = 3.14159265358979f;
// Squared length from which a direction counts as given.
constexpr float kNonZero = 1e-8f;
// Beyond this many keys a curve is no longer subdivided; a cubic reaches
// its flatness long before.
constexpr int32_t kMaxArcKeys = 1 << 16;

Vector3 LinearPoint(const Vector3& start, const Vector3& end, float length, float distance) {
    float f = distance / length;
    // The negated test also catches NaN: a zero-length piece sampled at distance 0 gives 0/0,
    // which becomes f = 0 and returns the start.
    if (!(f > 0.0f)) f = 0.0f;
    if (f > 1.0f) f = 1.0f;
    return start + (end - start) * f;
}

// The closest point of start-end to the query moved back by the offset
// turned along `facing` (when it is a direction), with its distances.
void ClosestOnChord(const Vector3& start, const Vector3& end, const Vector3& facing, const Vector3& query,
                    const Vector3& offset, Vector3& outPoint, float& outDistance, float& outAlong) {
    const Quaternion turn(facing.Normalized());
    // The offset is given in the frame of the facing, so it is rotated before it is subtracted.
    // Both the nearest point and outDistance refer to this shifted query, not to the original one.
    const Vector3 shifted = query - offset * turn;
    ClosestPointOnSegment(outPoint, start, end, shifted);
    outAlong = (outPoint - start).Length();
    outDistance = (outPoint - shifted).Length();
}

Vector3 GivenOrForward(const Vector3& direction) {
    return direction.LengthSquared() >= kNonZero ? direction : Vector3::Forward;
}

}  // namespace

// ---- PathBase ------------------------------------------------------------------------------

const MetaTypeFunctions gPathBaseTypeFunctions{
    nullptr,
    [](void* object) { delete static_cast<PathBase*>(object); },
    nullptr,
    nullptr,
    [](void* address) { static_cast<PathBase*>(address)->~PathBase(); },
    [](void** object, MetaClassDescription** description) {
        // The typed pointer is kept in a local because *object is overwritten below. The virtual
        // calls then yield the description and address of the actual segment kind.
        auto* segment = static_cast<PathBase*>(*object);
        *description = segment->GetMetaClassDescription();
        *object = segment->GetObject();
    },
};

PathBase::~PathBase() = default;

MetaClassDescription* PathBase::GetMetaClassDescription() const {
    return ::GetMetaClassDescription<PathBase>();
}

bool PathBase::IntersectsRay(const Vector3& origin, const Vector3& direction, float& outDistance,
                             Vector3& outHit) {
    return StraightIntersectsRay(GetStart(), GetEnd(), origin, direction, outDistance, outHit);
}

bool PathBase::StraightIntersectsRay(const Vector3& start, const Vector3& end, const Vector3& origin,
                                     const Vector3& direction, float& outDistance, Vector3& outHit) {
    Vector3 onPath, onRay;
    // The ray is tested as a finite segment of 1000 times the direction, so a unit direction
    // reaches 1000 units and a shorter one proportionally less.
    ClosestPointsBetweenSegments(start, end, origin, origin + direction * 1000.0f, onPath, &onRay);
    const float gap = (onPath - onRay).Length();
    if (!(gap < 0.1f)) return false;
    // This is the gap between path and ray, below 0.1, not the distance travelled along the ray.
    // On a miss neither output is written.
    outDistance = gap;
    outHit = onPath;
    return true;
}

Vector3 PathBase::Horizontal(const Vector3& v) {
    Vector3 h(v.x, 0.0f, v.z);
    const float length = h.Length();
    // A vector that is almost purely vertical comes back unnormalized, which avoids dividing by a
    // length near zero; callers can't assume a unit result.
    return length > 1e-10f ? h / length : h;
}

Vector3 PathBase::ForwardOf(const Quaternion& orientation) {
    Vector3 forward = Vector3::Forward * orientation;
    forward.y = 0.0f;
    forward.Normalize();
    return forward;
}

// ---- PathSegment ---------------------------------------------------------------------------

PathSegment::PathSegment(const Vector3& start, const Vector3& end, int32_t tri)
    : mStart(start), mEnd(end), mTriIndex(tri) {
    Recompute();
}

Vector3 PathSegment::GetPointAtDistance(float distance) {
    return LinearPoint(mStart, mEnd, mLength, distance);
}

void PathSegment::SetStart(const Vector3& point) {
    mStart = point;
    Recompute();
}

void PathSegment::SetEnd(const Vector3& point) {
    mEnd = point;
    Recompute();
}

Vector3 PathSegment::GetEndDirection() const {
    // Facing the next piece at the joint lets a walker arrive already turned for it. For straight
    // pieces the result is the full chord, not a unit vector: from (0,0,0) to (0,0,5) it is
    // (0,0,5).
    return mpNext ? mpNext->GetStartDirection() : GetStartDirection();
}

void PathSegment::GetClosestPoint(Vector3& outPoint, const Vector3& query, float& outDistance,
                                  float& outAlong, const Vector3& offset) {
    // A piece shorter than 1e-6 has no usable direction to turn the offset by, so the offset is
    // ignored and the start is the answer.
    if ((mEnd - mStart).LengthSquared() < 1e-12f) {
        outPoint = mStart;
        outAlong = 0.0f;
        outDistance = (mStart - query).Length();
        return;
    }
    ClosestOnChord(mStart, mEnd, mEnd - mStart, query, offset, outPoint, outDistance, outAlong);
}

// LinearPoint divides by mLength, so it has to follow every change of the end points.
void PathSegment::Recompute() { mLength = (mEnd - mStart).Length(); }

MetaClassDescription* PathSegment::GetMetaClassDescription() const {
    return ::GetMetaClassDescription<PathSegment>();
}

int32_t PathBase::SerializeMembers(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                   void* userData, PathBase* recomputed) {
    const int32_t result = Meta::DefaultSerialize(object, d, m, userData);
    auto* stream = static_cast<MetaStream*>(userData);
    // The refresh depends only on the stream being in read mode, not on the result, so derived
    // values match whatever members the object now holds.
    if (recomputed && stream && stream->IsRead()) recomputed->Recompute();
    return result == eMetaOp_Fail ? eMetaOp_Fail : eMetaOp_Succeed;
}

int32_t PathSegment::MetaOperation_Serialize(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                             void* userData) {
    // The cast names the exact type because a void pointer can't be adjusted to the PathBase
    // subobject by itself.
    return SerializeMembers(object, d, m, userData, static_cast<PathSegment*>(object));
}

// ---- HermiteCurvePathSegment -----------------------------------------------------------

int32_t HermiteCurvePathSegment::MetaOperation_Serialize(void* object, MetaClassDescription* d,
                                                         MetaMemberDescription* m, void* userData) {
    // Passes null, so nothing is rebuilt here; a newly constructed curve is still dirty and builds
    // its table at the first sampling.
    return SerializeMembers(object, d, m, userData, nullptr);
}

void HermiteCurvePathSegment::SetStart(const Vector3& point) {
    mStart = point;
    // Marking instead of rebuilding lets several setters share one rebuild, but mLength and the
    // table stay those of the earlier curve until Recompute runs.
    mbDirty = true;
}

void HermiteCurvePathSegment::SetEnd(const Vector3& point) {
    mEnd = point;
    mbDirty = true;
}

void HermiteCurvePathSegment::SetStartDirection(const Vector3& direction) {
    // The length is kept on purpose: this vector is the curve's tangent, and a longer one makes
    // the curve hold its initial heading further.
    mStartDir = GivenOrForward(direction);
    mbDirty = true;
}

void HermiteCurvePathSegment::SetEndDirection(const Vector3& direction) {
    mEndDir = GivenOrForward(direction);
    mbDirty = true;
}

void HermiteCurvePathSegment::Recompute() {
    if (!mbDirty) return;
    const Vector3& p0 = mStart;
    const Vector3& p1 = mEnd;
    const Vector3& t0 = mStartDir;
    const Vector3& t1 = mEndDir;
    // Cubic Hermite form in powers of t. At t = 0 only mD = p0 remains; at t = 1 the four
    // coefficients add up to p1, since the tangents cancel. The derivative there is t0 at the
    // start and t1 at the end.
    mA = p0 * 2.0f - p1 * 2.0f + t0 + t1;
    mB = p0 * -3.0f + p1 * 3.0f - t0 * 2.0f - t1;
    mC = t0;
    mD = p0;

    using Sample = KeyframedValue<float>::Sample;
    DCArray<Sample>& keys = mArcLength.mSamples;
    keys.Clear();
    if (keys.GetCapacity() < 256) keys.Resize(256 - keys.GetCapacity());
    const auto addKey = [&keys](float time, float t) {
        Sample sample;
        sample.mTime = time;
        sample.mValue = t;
        // Placeholder, overwritten once the following key's distance is known; the last key keeps
        // it.
        sample.mRecipTimeToNextSample = 1.0f;
        sample.mbInterpolateToNextKey = true;
        sample.mTangentMode = eTangentKnot;
        keys.PushBack(sample);
    };
    addKey(0.0f, 0.0f);

    // Adaptive halving: always to depth 5, then until the midpoint lies on
    // the chord within the flatness bound, never past depth 25.
    std::pair<float, int32_t> stack[32];
    int32_t top = 0;
    float tPrev = 0.0f;
    float tCur = 1.0f;
    int32_t depth = 0;
    float total = 0.0f;
    Vector3 pPrev = Evaluate(tPrev);
    for (;;) {
        const float mid = 0.5f * (tPrev + tCur);
        const Vector3 pCur = Evaluate(tCur);
        const Vector3 chord = pCur - pPrev;
        // The first five halvings are unconditional, giving at least 32 intervals. A symmetric
        // S-shaped curve passes through the middle of its chord, so a flatness test on the whole
        // curve would wrongly accept it as straight.
        bool split = depth < 5;
        if (!split && depth < 25 && keys.GetSize() < kMaxArcKeys) {
            const Vector3 deviation = Evaluate(mid) - (pPrev + pCur) * 0.5f;
            // The bound is relative and squared: 2.5e-5 is 0.005 squared, so a chord of length 2
            // may deviate by 0.01. Deviation is measured from the chord's midpoint, so uneven
            // speed along a straight stretch also splits, keeping distance nearly proportional to
            // t within an interval.
            split = deviation.LengthSquared() / chord.LengthSquared() > 2.5e-5f;
        }
        if (split && top < 32) {
            stack[top++] = {tCur, depth};
            tCur = mid;
            ++depth;
            continue;
        }
        const float length = chord.Length();
        // Completes the previous key now that the gap to the next one is known; a gap of 1e-4 or
        // less stores 0 instead of a huge or infinite reciprocal.
        keys[keys.GetSize() - 1].mRecipTimeToNextSample = length > 1e-4f ? 1.0f / length : 0.0f;
        total += length;
        addKey(total, tCur);
        // Halving keeps the parameters exact in binary, so the final interval ends at exactly 1.
        if (tCur >= 1.0f || top == 0) break;
        tPrev = tCur;
        pPrev = pCur;
        tCur = stack[top - 1].first;
        // The right half lies as deep as the left half just finished, one below the interval that
        // was split. Popping (0.0625, 4) continues at depth 5.
        depth = stack[top - 1].second + 1;
        --top;
    }
    mLength = total;
    mbDirty = false;
}

Vector3 HermiteCurvePathSegment::GetPointAtDistance(float distance) {
    Recompute();
    AnimatedValueResult<float> t;
    const float full = 1.0f;
    // Looks up the parameter by distance, because equal steps of t don't cover equal lengths of
    // the curve.
    mArcLength.Evaluate(&t, distance, &full);
    return Evaluate(t.mValue);
}

void HermiteCurvePathSegment::GetClosestPoint(Vector3& outPoint, const Vector3& query, float& outDistance,
                                              float& outAlong, const Vector3& offset) {
    Recompute();
    outDistance = 1000000.0f;
    outPoint = Vector3();
    outAlong = 0.0f;
    const DCArray<KeyframedValue<float>::Sample>& keys = mArcLength.mSamples;
    // Treats the curve as the chain of chords between table keys, so the result lies on a chord
    // and can differ slightly from the true curve. Each chord turns the offset by its own
    // direction.
    for (int32_t i = 0; i + 1 < keys.GetSize(); ++i) {
        const Vector3 a = Evaluate(Clamp(keys[i].mValue, 0.0f, 1.0f));
        const Vector3 b = Evaluate(Clamp(keys[i + 1].mValue, 0.0f, 1.0f));
        Vector3 c = a;
        Vector3 shifted = query;
        if ((b - a).LengthSquared() >= 1e-12f) {
            shifted = query - offset * Quaternion((b - a).Normalized());
            ClosestPointOnSegment(c, a, b, shifted);
        }
        const float gap = (c - shifted).Length();
        // The strict comparison keeps the earlier chord on a tie. A query farther than the initial
        // 1000000 from every chord leaves the zero point and zero distance along.
        if (gap < outDistance) {
            outPoint = c;
            outDistance = gap;
            // The key's time is the length already covered before this chord, so adding the run
            // within it gives the distance from the curve's start.
            outAlong = keys[i].mTime + (c - a).Length();
        }
    }
}

bool HermiteCurvePathSegment::IntersectsRay(const Vector3& origin, const Vector3& direction,
                                            float& outDistance, Vector3& outHit) {
    if ((mStartDir - mEndDir).LengthSquared() < 1e-12f)
        return StraightIntersectsRay(GetStart(), GetEnd(), origin, direction, outDistance, outHit);
    Recompute();
    const Vector3 s = mStart;
    const Vector3 e = mEnd;
    const Vector3 m = GetPointAtDistance(mLength * 0.5f);
    // Normal of the plane through both ends and the point halfway along the curve; the ray is
    // reduced to the spot where its line meets that plane.
    const Vector3 n = Cross(e - s, m - s).Normalized();
    const float k = Dot(direction, n);
    if (k == 0.0f) return false;
    // With the origin 5 above the plane and the direction pointing straight down, the quotient is
    // 5 / -1 = -5, and subtracting it moves the origin 5 units along the direction onto the plane.
    const Vector3 x = origin - direction * (Dot(origin - s, n) / k);
    Vector3 point;
    float gap = 0.0f, along = 0.0f;
    // The zero offset makes this a plain nearest-point query for the spot in the plane.
    GetClosestPoint(point, x, gap, along, Vector3());
    if (!(gap < 0.1f)) return false;
    outDistance = gap;
    outHit = point;
    return true;
}

MetaClassDescription* HermiteCurvePathSegment::GetMetaClassDescription() const {
    return ::GetMetaClassDescription<HermiteCurvePathSegment>();
}

// ---- AnimationDrivenPathSegment ---------------------------------------------------------

Vector3 AnimationDrivenPathSegment::GetPointAtDistance(float distance) {
    return LinearPoint(mStart, mEnd, mLength, distance);
}

void AnimationDrivenPathSegment::SetStart(const Vector3& point) {
    mStart = point;
    Recompute();
}

void AnimationDrivenPathSegment::SetEnd(const Vector3& point) {
    mEnd = point;
    Recompute();
}

void AnimationDrivenPathSegment::SetStartDirection(const Vector3& direction) {
    // Unlike the Hermite setter this stores a unit vector. It leaves mHeadingChange alone, so
    // Recompute must run before that value is read.
    mStartDirection = direction.LengthSquared() >= kNonZero ? direction.Normalized() : Vector3::Forward;
}

void AnimationDrivenPathSegment::SetEndDirection(const Vector3& direction) {
    mEndDirection = direction.LengthSquared() >= kNonZero ? direction.Normalized() : Vector3::Forward;
}

void AnimationDrivenPathSegment::GetClosestPoint(Vector3& outPoint, const Vector3& query, float& outDistance,
                                                 float& outAlong, const Vector3& offset) {
    // The offset follows the stored start direction rather than the chord, since an animation may
    // face another way than it travels.
    ClosestOnChord(mStart, mEnd, mStartDirection, query, offset, outPoint, outDistance, outAlong);
}

void AnimationDrivenPathSegment::Recompute() {
    // Heading is measured from +z towards +x: (0,0,1) gives 0 and (1,0,0) gives pi/2.
    const auto heading = [](const Vector3& v) { return std::atan2(v.x, v.z); };
    float change = heading(mEndDirection) - heading(mStartDirection);
    // atan2 differences lie within two turns; only values beyond pi wrap.
    while (change > kPi)
        change -= 2.0f * kPi;
    // Wrapping picks the shorter turn: from heading 3.0 to -3.0 the raw change is -6.0, and adding
    // 2 pi gives about 0.28.
    while (change < -kPi)
        change += 2.0f * kPi;
    mHeadingChange = change;
    mLength = (mEnd - mStart).Length();
}

MetaClassDescription* AnimationDrivenPathSegment::GetMetaClassDescription() const {
    return ::GetMetaClassDescription<AnimationDrivenPathSegment>();
}

int32_t AnimationDrivenPathSegment::MetaOperation_Serialize(void* object, MetaClassDescription* d,
                                                            MetaMemberDescription* m, void* userData) {
    return SerializeMembers(object, d, m, userData, static_cast<AnimationDrivenPathSegment*>(object));
}
