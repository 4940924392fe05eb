// The evaluation of keyframed vertex normals.
#include "gameengine/animation/vertexnormalkeys.h"

#include "gameengine/meta/keyframedvalueimpl.h"

// Gives the value and the slope of a track whose keys hold whole arrays of normals. Both
// evaluations first settle the tracks and times that need no segment, then take the segment's
// earlier key lo and branch on the tangent modes: a straight blend, a held key or the array from
// CurveValue. Keys share their arrays by reference, so blending and normalising work on the
// private copy from MakeUnique and leave the keys unchanged.
K7NormalSample InterpolateNormalSamples(const K7NormalSample& a, const K7NormalSample& b, float u) {
    if (u > 0.999999f && !a.mpData) return b;
    K7NormalSample out = a;
    K7VertexSampleDataBase* data = out.MakeUnique();
    // A later key without an array blends as an empty one: nothing moves.
    if (data && b.mpData) data->Lerp(*b.mpData, u);
    return out;
}

namespace {

using Track = KeyframedValue<K7NormalSample>;
using Sample = Track::Sample;
using Result = AnimatedValueResult<K7NormalSample>;

// A curve segment's value: its first control array, chosen by the earlier
// key's tangent (the later key when flat, the key before when smooth, else
// 2 lo - hi), made private and normalised.
K7NormalSample CurveValue(const Sample* s, int32_t lo) {
    // lo must be below the last index, as the key after it is bound whatever the tangent. The
    // blend at 2 runs past the earlier key: 0.5 at lo and 0.2 at hi give 0.2 + (0.5 - 0.2) x 2 =
    // 0.8.
    const Sample& a = s[lo];
    const Sample& b = s[lo + 1];
    K7NormalSample p0;
    if (a.mTangentMode == eTangentFlat)
        p0 = b.mValue;
    else if (a.mTangentMode == eTangentSmooth)
        p0 = lo > 0 ? s[lo - 1].mValue : a.mValue;
    else
        p0 = InterpolateNormalSamples(b.mValue, a.mValue, 2.0f);
    // After the flat and smooth choices p0 still shares a key's array; normalising it without the
    // private copy would rewrite that key.
    if (K7VertexSampleDataBase* data = p0.MakeUnique()) data->Normalize();
    return p0;
}

}  // namespace

template <>
void Track::ComputeSegmentValue(void* out, float t, const float* contribution, int32_t segment) {
    using namespace keyframed_detail;
    auto* result = static_cast<Result*>(out);
    const bool additive = this->TestFlag16();
    const float c = contribution ? *contribution : 1.0f;
    const int32_t count = mSamples.GetSize();
    if (count == 0) return StoreEmpty(result, additive);
    const Sample* s = &mSamples[0];
    // The negated test also sends a NaN time to the first key instead of into the segment search.
    if (count == 1 || !(t >= s[0].mTime)) return Store(result, additive, s[0].mValue, c);
    if (t >= s[count - 1].mTime) return Store(result, additive, s[count - 1].mValue, c);
    // A segment passed in is used as it is, so it must lie between 0 and count - 2; a negative one
    // asks for the search.
    const int32_t lo = segment >= 0 ? segment : FindSegment(s, count, t);
    const Sample& a = s[lo];
    const Sample& b = s[lo + 1];
    if (a.mTangentMode == eTangentKnot &&
        (b.mTangentMode == eTangentStepped || b.mTangentMode == eTangentKnot)) {
        const float u = (t - a.mTime) * a.mRecipTimeToNextSample;
        return Store(result, additive, InterpolateNormalSamples(a.mValue, b.mValue, u), c);
    }
    if (a.mTangentMode == eTangentStepped) return Store(result, additive, a.mValue, c);
    Store(result, additive, CurveValue(s, lo), c);
}

template <>
void Track::ComputeDerivative(void* out, PlaybackController*, float t, const float* contribution) {
    using namespace keyframed_detail;
    auto* result = static_cast<Result*>(out);
    const bool additive = this->TestFlag16();
    const float c = contribution ? *contribution : 1.0f;
    const int32_t count = mSamples.GetSize();
    if (count < 2) return StoreEmpty(result, additive);
    const Sample* s = &mSamples[0];
    if (!(t >= s[0].mTime) || t > s[count - 1].mTime) return StoreEmpty(result, additive);
    // At exactly the last key's time the last segment answers, which keeps s[lo + 1] in range:
    // with 4 keys lo is 2.
    const int32_t lo = t >= s[count - 1].mTime ? count - 2 : FindSegment(s, count, t);
    const Sample& a = s[lo];
    const Sample& b = s[lo + 1];
    if (a.mTangentMode == eTangentKnot && b.mTangentMode == eTangentKnot)
        return Store(result, additive, a.mValue, c);
    if (a.mTangentMode == eTangentStepped) return StoreEmpty(result, additive);
    Store(result, additive, CurveValue(s, lo), c);
}
