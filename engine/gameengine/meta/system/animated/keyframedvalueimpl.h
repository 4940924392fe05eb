// Bodies of the KeyframedValue<T> templates and their descriptions; included
// only by the .cpp files that instantiate them (keyframedvalue.cpp and the
// layout tables' generated files).
#pragma once

#include <algorithm>
#include <new>
#include <type_traits>

#include "gameengine/core/math/color.h"
#include "gameengine/core/math/geometrytypes.h"
#include "gameengine/core/math/transformspline.h"
#include "gameengine/meta/system/containers/dcarrayimpl.h"
#include "gameengine/meta/system/animated/keyframedvalue.h"
#include "gameengine/meta/system/stream/memberserializer.h"
#include "gameengine/meta/base/metalog.h"
#include "gameengine/meta/base/metamemberoffset.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/meta/system/stream/serializedversioninfo.h"

template <class T>
MetaClassDescription* KeyframedValue<T>::GetOwnDescription() const {
    return GetMetaClassDescription<KeyframedValue<T>>();
}

template <class T>
void KeyframedValue<T>::RecomputeKeys() {
    const int32_t count = mSamples.GetSize();
    for (int32_t i = 0; i < count; ++i) {
        Sample& s = mSamples[i];
        if (i + 1 < count) {
            const float gap = mSamples[i + 1].mTime - s.mTime;
            s.mRecipTimeToNextSample = gap > 0.0001f ? 1.0f / gap : 0.0f;
        } else {
            s.mRecipTimeToNextSample = 1.0f;
        }
        if constexpr (std::is_same_v<T, bool>) s.mTangentMode = eTangentStepped;
        if (s.mTangentMode == eTangentUnknown) {
            if constexpr (std::is_same_v<T, String>)
                s.mTangentMode = eTangentStepped;
            else
                s.mTangentMode = s.mbInterpolateToNextKey ? eTangentKnot : eTangentStepped;
        }
    }
}

template <class T>
void KeyframedValue<T>::AddKey(float time, const T& value, int32_t tangentMode) {
    Sample sample;
    sample.mTime = time;
    sample.mValue = value;
    sample.mRecipTimeToNextSample = 1.0f;
    sample.mbInterpolateToNextKey = true;
    sample.mTangentMode = tangentMode == eTangentUnknown ? eTangentKnot : tangentMode;
    mSamples.PushBack(sample);
    Sample* begin = &mSamples[0];
    std::stable_sort(begin, begin + mSamples.GetSize(),
                     [](const Sample& a, const Sample& b) { return a.mTime < b.mTime; });
    RecomputeKeys();
}

namespace keyframed_detail {

// ---------------------------------------------------------------------------
// Per-type arithmetic of the segment: Linear (between two keys by u),
// Extrapolated (2 from - to, the missing neighbour of a curve), Curve (the
// four control values at u) and the derivative forms. Types without
// arithmetic switch at the middle of a segment and take the nearer control
// value on curves.

enum class Kind { eFloats, eInt, eUInt64, eBool, eSymbol, eHandle, eQuaternion, eTransform, eString, eOwn };

template <class T>
concept HasOwnArithmetic = KeyframedArithmetic<T>::kDefined;
template <class T>
concept CurveFromFirst = HasOwnArithmetic<T> && requires {
    requires KeyframedArithmetic<T>::kCurveFromFirst;
};

template <class T>
constexpr Kind KindOf() {
    if constexpr (HasOwnArithmetic<T>)
        return Kind::eOwn;
    else if constexpr (std::is_same_v<T, float> || std::is_same_v<T, Vector2> || std::is_same_v<T, Vector3> ||
                       std::is_same_v<T, Vector4> || std::is_same_v<T, Color> || std::is_same_v<T, Polar>)
        return Kind::eFloats;
    else if constexpr (std::is_same_v<T, int32_t>)
        return Kind::eInt;
    else if constexpr (std::is_same_v<T, uint64_t>)
        return Kind::eUInt64;
    else if constexpr (std::is_same_v<T, bool>)
        return Kind::eBool;
    else if constexpr (std::is_base_of_v<HandleBase, T>)
        return Kind::eHandle;
    else if constexpr (std::is_same_v<T, Quaternion>)
        return Kind::eQuaternion;
    else if constexpr (std::is_same_v<T, Transform>)
        return Kind::eTransform;
    else if constexpr (std::is_same_v<T, String>)
        return Kind::eString;
    else
        return Kind::eSymbol;
}

template <class T>
constexpr int32_t kFloatCount = int32_t(sizeof(T) / sizeof(float));

template <class T>
float* FloatsOf(T& v) {
    return reinterpret_cast<float*>(&v);
}
template <class T>
const float* FloatsOf(const T& v) {
    return reinterpret_cast<const float*>(&v);
}

inline float Clamp01(float u) { return u > 0.0f ? (u < 1.0f ? u : 1.0f) : 0.0f; }

// u64 from a float by truncation, values below 0 wrapping modulo 2^64 and
// values from 2^63 on converted less 2^63, which is added back. What no
// 64-bit integer holds (2^64 and more, below -2^63, not a number) gives what
// the processor's conversion gives: 0 past the top, 2^63 else.
inline uint64_t WrapU64(float f) {
    constexpr float kHalf = 9223372036854775808.0f;
    constexpr uint64_t kTop = uint64_t(1) << 63;
    if (f >= kHalf) return f - kHalf >= kHalf ? 0 : uint64_t(int64_t(f - kHalf)) + kTop;
    if (!(f > -kHalf)) return kTop;
    return uint64_t(int64_t(f));
}

template <class T>
T Linear(const T& lo, const T& hi, float u) {
    constexpr Kind kind = KindOf<T>();
    if constexpr (kind == Kind::eOwn) {
        return KeyframedArithmetic<T>::Linear(lo, hi, u);
    } else if constexpr (kind == Kind::eFloats) {
        T out = lo;
        for (int32_t i = 0; i < kFloatCount<T>; ++i)
            FloatsOf(out)[i] = FloatsOf(lo)[i] + u * (FloatsOf(hi)[i] - FloatsOf(lo)[i]);
        return out;
    } else if constexpr (kind == Kind::eInt) {
        return lo + int32_t(u * float(int32_t(uint32_t(hi) - uint32_t(lo))));
    } else if constexpr (kind == Kind::eUInt64) {
        return lo + uint64_t(u * float(hi - lo));
    } else if constexpr (kind == Kind::eHandle) {
        return hi;
    } else if constexpr (kind == Kind::eQuaternion) {
        Quaternion out;
        Quaternion::Slerp(lo, hi, u, out);
        return out;
    } else if constexpr (kind == Kind::eTransform) {
        Transform out;
        Transform::Lerp(out, lo, hi, u);
        return out;
    } else if constexpr (kind == Kind::eString) {
        return lo;
    } else {
        return u >= 0.5f ? hi : lo;
    }
}

// 2 from - to.
template <class T>
T Extrapolated(const T& from, const T& to) {
    constexpr Kind kind = KindOf<T>();
    if constexpr (kind == Kind::eOwn) {
        return KeyframedArithmetic<T>::Extrapolated(from, to);
    } else if constexpr (kind == Kind::eFloats) {
        T out = from;
        for (int32_t i = 0; i < kFloatCount<T>; ++i)
            FloatsOf(out)[i] = 2.0f * FloatsOf(from)[i] - FloatsOf(to)[i];
        return out;
    } else if constexpr (kind == Kind::eInt) {
        return to - int32_t(float(int32_t(uint32_t(from) - uint32_t(to))) * -2.0f);
    } else if constexpr (kind == Kind::eUInt64) {
        return 2 * from - to;
    } else if constexpr (kind == Kind::eQuaternion) {
        Quaternion out;
        Quaternion::Slerp(to, from, 2.0f, out);
        return out;
    } else if constexpr (kind == Kind::eTransform) {
        Transform out;
        Quaternion::Slerp(to.mRot, from.mRot, 2.0f, out.mRot);
        out.mTrans = to.mTrans + (from.mTrans - to.mTrans) * 2.0f;
        return out;
    } else {
        return from;
    }
}

struct Cubic {
    float a, b, c, d;
    float At(float s) const { return ((a * s + b) * s + c) * s + d; }
    float SlopeAt(float s) const { return (3.0f * a * s + 2.0f * b) * s + c; }
};

inline Cubic CubicOf(float p0, float p1, float p2, float p3) {
    return {1.5f * p1 - 0.5f * p0 - 1.5f * p2 + 0.5f * p3, p0 - 2.5f * p1 + 2.0f * p2 - 0.5f * p3,
            0.5f * p2 - 0.5f * p0, p1};
}

// The boolean curve's coefficients: each of the cubic's coefficients over
// the points as 0 and 1, reduced to whether it is non-zero.
inline Cubic BoolCubic(bool p0, bool p1, bool p2, bool p3) {
    const auto number = [](bool b) { return b ? 1.0f : 0.0f; };
    const auto bit = [](float f) { return f != 0.0f ? 1.0f : 0.0f; };
    const Cubic c = CubicOf(number(p0), number(p1), number(p2), number(p3));
    return {bit(c.a), bit(c.b), bit(c.c), bit(c.d)};
}

// The cubic segment of the numeric kinds, its value or its slope: floats
// per component, int32 with its coefficients truncated, uint64 wrapped.
template <bool kSlope, class T>
T NumericCurve(const T& p0, const T& p1, const T& p2, const T& p3, float s) {
    constexpr Kind kind = KindOf<T>();
    const auto at = [s](const Cubic& c) { return kSlope ? c.SlopeAt(s) : c.At(s); };
    if constexpr (kind == Kind::eFloats) {
        T out = p1;
        for (int32_t i = 0; i < kFloatCount<T>; ++i)
            FloatsOf(out)[i] =
                at(CubicOf(FloatsOf(p0)[i], FloatsOf(p1)[i], FloatsOf(p2)[i], FloatsOf(p3)[i]));
        return out;
    } else if constexpr (kind == Kind::eInt) {
        const Cubic c = CubicOf(float(p0), float(p1), float(p2), float(p3));
        return int32_t(at({float(int32_t(c.a)), float(int32_t(c.b)), float(int32_t(c.c)), float(p1)}));
    } else {
        const Cubic c = CubicOf(float(p0), float(p1), float(p2), float(p3));
        return WrapU64(
            at({float(WrapU64(c.a)), float(WrapU64(c.b)), float(WrapU64(c.c)), float(WrapU64(c.d))}));
    }
}

template <class T>
T Curve(const T& p0, const T& p1, const T& p2, const T& p3, float u) {
    constexpr Kind kind = KindOf<T>();
    if constexpr (kind == Kind::eOwn) {
        return KeyframedArithmetic<T>::Curve(p0, p1, p2, p3, u);
    } else if constexpr (kind == Kind::eFloats || kind == Kind::eInt || kind == Kind::eUInt64) {
        return NumericCurve<false>(p0, p1, p2, p3, Clamp01(u));
    } else if constexpr (kind == Kind::eBool) {
        const Cubic c = BoolCubic(p0, p1, p2, p3);
        return c.At(Clamp01(u)) != 0.0f;
    } else if constexpr (kind == Kind::eHandle) {
        return p3;
    } else if constexpr (kind == Kind::eQuaternion) {
        const Quaternion keys[4] = {p0, p1, p2, p3};
        Quaternion out;
        InterpolateQuaternionSpline(keys, out, u);
        out.Normalize();
        return out;
    } else if constexpr (kind == Kind::eTransform) {
        return TransformSplineSegment(p0, p1, p2, p3).Evaluate(u);
    } else if constexpr (kind == Kind::eString) {
        return p1;
    } else {
        return p0;
    }
}

// Own arithmetic with slopes (LinearSlope and CurveSlope) has a derivative too.
template <class T>
concept HasOwnSlope = HasOwnArithmetic<T> && requires(const T& v, float u) {
    KeyframedArithmetic<T>::LinearSlope(v, v, u);
    KeyframedArithmetic<T>::CurveSlope(v, v, v, v, u);
};

// The derivative of the discrete kinds is a value of the type: handles,
// strings and Symbols name the key the segment changes from, booleans answer
// whether the value is changing. Rotations and transforms have their own routines
// (RigidSlope below).
template <class T>
constexpr bool kHasDerivative = KindOf<T>() == Kind::eFloats || KindOf<T>() == Kind::eInt
                                || KindOf<T>() == Kind::eUInt64 || KindOf<T>() == Kind::eHandle
                                || KindOf<T>() == Kind::eString || KindOf<T>() == Kind::eBool
                                || std::is_same_v<T, Symbol> || HasOwnSlope<T>;

// The slope of a linear segment (both keys knots): floats per component;
// a handle, string or Symbol segment gives its earlier key; a boolean one whether
// (lo - hi) x recip is not 0.
template <class T>
T LinearSlope(const T& lo, const T& hi, float recip) {
    constexpr Kind kind = KindOf<T>();
    if constexpr (kind == Kind::eOwn) {
        return KeyframedArithmetic<T>::LinearSlope(lo, hi, recip);
    } else if constexpr (kind == Kind::eHandle || kind == Kind::eString || kind == Kind::eSymbol) {
        (void)hi, (void)recip;
        return lo;
    } else if constexpr (kind == Kind::eBool) {
        return ((lo ? 1.0f : 0.0f) - (hi ? 1.0f : 0.0f)) * recip != 0.0f;
    } else if constexpr (kind == Kind::eFloats) {
        T out = lo;
        for (int32_t i = 0; i < kFloatCount<T>; ++i)
            FloatsOf(out)[i] = (FloatsOf(hi)[i] - FloatsOf(lo)[i]) * recip;
        return out;
    } else if constexpr (kind == Kind::eInt) {
        return int32_t(float(int32_t(uint32_t(hi) - uint32_t(lo))) * recip);
    } else {
        return WrapU64(float(hi - lo) * recip);
    }
}

// The slope of a curve segment: a handle or Symbol segment gives the key the
// curve takes (as its value does), a string one the empty String, a boolean
// one whether the cubic of its 0/1 coefficients has a slope at u.
template <class T>
T CurveSlope(const T& p0, const T& p1, const T& p2, const T& p3, float u) {
    constexpr Kind kind = KindOf<T>();
    if constexpr (kind == Kind::eOwn) {
        return KeyframedArithmetic<T>::CurveSlope(p0, p1, p2, p3, u);
    } else if constexpr (kind == Kind::eHandle || kind == Kind::eSymbol) {
        return Curve(p0, p1, p2, p3, u);
    } else if constexpr (kind == Kind::eString) {
        return T();
    } else if constexpr (kind == Kind::eBool) {
        return BoolCubic(p0, p1, p2, p3).SlopeAt(Clamp01(u)) != 0.0f;
    } else {
        return NumericCurve<true>(p0, p1, p2, p3, Clamp01(u));
    }
}

// The written half of the result.
// A keyframed track's rotation or transform scales only below 0.99999 (a
// contribution that is not a number keeps the key whole); the compact tracks
// pass `notANumberScales` on as true.
template <class T>
void Store(AnimatedValueResult<T>* r, bool additive, const T& value, float c, bool notANumberScales = false) {
    constexpr Kind kind = KindOf<T>();
    if constexpr (std::is_same_v<T, float> || std::is_same_v<T, Vector3>) {
        // Of the numeric kinds only numbers and 3-vectors scale.
        AnimatedValueResultSet::SetScaled(r, additive, value, c);
    } else if constexpr (kind == Kind::eQuaternion || kind == Kind::eTransform) {
        AnimatedValueResultSet::SetScaled(r, additive, value, c, notANumberScales);
    } else {
        r->Set(additive, value, c);
    }
}

// The value of no keys and the zero rate of change: the type's empty value,
// a polar coordinate all zeros (not the unit radius it is made with).
template <class T>
T EmptyValue() {
    if constexpr (std::is_same_v<T, Polar>)
        return Polar{0.0f, 0.0f, 0.0f};
    else
        return T();
}

template <class T>
void StoreEmpty(AnimatedValueResult<T>* r, bool additive) {
    if (additive)
        r->mAdditiveValue = EmptyValue<T>();
    else
        r->mValue = EmptyValue<T>();
    r->mContribution = 0.0f;
    if constexpr (std::is_same_v<T, Transform>) r->mRotationContribution = 0.0f;
}

// What a keyframed value without a segment answers. Rotations and
// transforms store the zero value with contribution 0, which the additive
// scaling turns into the identity; the other kinds their empty value.
template <class T>
void StoreNothing(AnimatedValueResult<T>* r, bool additive) {
    constexpr Kind kind = KindOf<T>();
    if constexpr (kind == Kind::eQuaternion)
        AnimatedValueResultSet::SetScaled(r, additive, Quaternion(0.0f, 0.0f, 0.0f, 0.0f), 0.0f);
    else if constexpr (kind == Kind::eTransform)
        AnimatedValueResultSet::SetScaled(r, additive,
                                          Transform(Quaternion(0.0f, 0.0f, 0.0f, 0.0f), Vector3()), 0.0f);
    else
        StoreEmpty(r, additive);
}

// The four control values of the curve between lo and lo + 1.
template <class S, class T>
void ControlValues(const S* samples, int32_t count, int32_t lo, T* p) {
    const int32_t hi = lo + 1;
    const S& a = samples[lo];
    const S& b = samples[hi];
    p[1] = a.mValue;
    p[2] = b.mValue;
    if (a.mTangentMode == eTangentFlat)
        p[0] = b.mValue;
    else if (a.mTangentMode == eTangentSmooth)
        p[0] = lo > 0 ? samples[lo - 1].mValue : a.mValue;
    else
        p[0] = Extrapolated(a.mValue, b.mValue);
    if constexpr (CurveFromFirst<T>) {
        p[3] = b.mValue;  // not read
        return;
    }
    if (b.mTangentMode == eTangentFlat)
        p[3] = a.mValue;
    else if (b.mTangentMode == eTangentSmooth)
        p[3] = hi + 1 < count ? samples[hi + 1].mValue : b.mValue;
    else
        p[3] = Extrapolated(b.mValue, a.mValue);
}

// The rotation slope of two knots: the spherical interpolation at u, the
// identity at the first key.
inline Quaternion KnotSlope(const Quaternion& lo, const Quaternion& hi, float u) {
    if (u >= -1e-6f && u <= 1e-6f) return Quaternion::Identity;
    Quaternion out;
    Quaternion::Slerp(lo, hi, u, out);
    return out;
}

// That of a curve: (3 P0 m + 2 P1) m + P2 over the control rotations, m = u
// held in [0, 1], normalised.
inline Quaternion CurveRotationSlope(const Quaternion& p0, const Quaternion& p1, const Quaternion& p2,
                                     float u) {
    Quaternion out = TransformSplineSegment::RotationSlope(p0, p1, p2, u);
    out.Normalize();
    return out;
}

// The derivative of a rotation or transform segment lo at t (false: a step,
// the zero result). A transform's position from two knots is the velocity
// per second in the first key's frame, from a curve the slope of the
// position cubic per unit of u.
template <class S, class T>
bool RigidSlope(const S* s, int32_t count, int32_t lo, float t, T& out) {
    constexpr bool kRotation = std::is_same_v<T, Quaternion>;
    const S& a = s[lo];
    const S& b = s[lo + 1];
    const float u = (t - a.mTime) * a.mRecipTimeToNextSample;
    if (a.mTangentMode == eTangentKnot && b.mTangentMode == eTangentKnot) {
        if constexpr (kRotation) {
            out = KnotSlope(a.mValue, b.mValue, u);
        } else {
            out.mRot = KnotSlope(a.mValue.mRot, b.mValue.mRot, u);
            out.mTrans =
                (b.mValue.mTrans - a.mValue.mTrans) * a.mValue.mRot.Conjugate() * a.mRecipTimeToNextSample;
        }
        return true;
    }
    if (a.mTangentMode == eTangentStepped) return false;
    T p[4];
    ControlValues(s, count, lo, p);
    if constexpr (kRotation) {
        out = CurveRotationSlope(p[0], p[1], p[2], u);
    } else {
        out = TransformSplineSegment(p[0], p[1], p[2], p[3]).EvaluateDerivative(u);
        out.mRot.Normalize();
    }
    return true;
}

}  // namespace keyframed_detail

template <class T>
void* KeyframedValue<T>::GetKey(int32_t index) {
    return index >= 0 && index < mSamples.GetSize() ? &mSamples[index] : nullptr;
}

template <class T>
MetaClassDescription* KeyframedValue<T>::GetKeyClassDescription() const {
    return GetMetaClassDescription<Sample>();
}

template <class T>
void* KeyframedValue<T>::GetKeyValuePtr(int32_t index) {
    return index >= 0 && index < mSamples.GetSize() ? &mSamples[index].mValue : nullptr;
}

template <class T>
MetaClassDescription* KeyframedValue<T>::GetValueClassDescription() const {
    return GetMetaClassDescription<T>();
}

// Null when the heap cannot supply the object: nothing is copied then.
template <class T>
AnimationValueInterfaceBase* KeyframedValue<T>::Clone() const {
    return new (std::nothrow) KeyframedValue(*this);
}

template <class T>
float KeyframedValue<T>::GetStartTime() const {
    return mSamples.GetSize() > 0 ? mSamples[0].mTime : 1000000.0f;
}

template <class T>
float KeyframedValue<T>::GetEndTime() const {
    return mSamples.GetSize() > 0 ? mSamples[mSamples.GetSize() - 1].mTime : 0.0f;
}

template <class T>
int32_t KeyframedValue<T>::GetKeys(float* times, int32_t* modes, void* values) const {
    const int32_t count = mSamples.GetSize();
    for (int32_t i = 0; i < count; ++i) {
        if (times) times[i] = mSamples[i].mTime;
        if (modes) modes[i] = mSamples[i].mTangentMode;
        if (!values) continue;
        // Values that own something are copy-constructed into the caller's storage.
        if constexpr (std::is_trivially_copyable_v<T>)
            static_cast<T*>(values)[i] = mSamples[i].mValue;
        else
            new (&static_cast<T*>(values)[i]) T(mSamples[i].mValue);
    }
    return count;
}

template <class T>
void KeyframedValue<T>::ComputeSegmentValue(void* out, float t, const float* contribution, int32_t segment) {
    using namespace keyframed_detail;
    auto* result = static_cast<AnimatedValueResult<T>*>(out);
    const bool additive = this->TestFlag16();
    const float c = contribution ? *contribution : 1.0f;
    const int32_t count = mSamples.GetSize();
    if (count == 0) return StoreNothing(result, additive);
    const Sample* s = &mSamples[0];
    if (count == 1 || !(t >= s[0].mTime)) return Store(result, additive, s[0].mValue, c);
    if (t >= s[count - 1].mTime) return Store(result, additive, s[count - 1].mValue, c);
    const int32_t lo = segment >= 0 ? segment : FindSegment(s, count, t);
    if constexpr (KindOf<T>() == Kind::eString) return Store(result, additive, s[lo].mValue, c);
    const Sample& a = s[lo];
    const Sample& b = s[lo + 1];
    const float u = (t - a.mTime) * a.mRecipTimeToNextSample;
    if (a.mTangentMode == eTangentKnot &&
        (b.mTangentMode == eTangentStepped || b.mTangentMode == eTangentKnot))
        return Store(result, additive, Linear(a.mValue, b.mValue, u), c);
    if (a.mTangentMode == eTangentStepped) return Store(result, additive, a.mValue, c);
    T p[4];
    ControlValues(s, count, lo, p);
    Store(result, additive, Curve(p[0], p[1], p[2], p[3], u), c);
}

template <class T>
void KeyframedValue<T>::ComputeDerivative(void* out, PlaybackController*, float t,
                                          const float* contribution) {
    using namespace keyframed_detail;
    auto* result = static_cast<AnimatedValueResult<T>*>(out);
    const bool additive = this->TestFlag16();
    const float c = contribution ? *contribution : 1.0f;
    const int32_t count = mSamples.GetSize();
    if constexpr (KindOf<T>() == Kind::eQuaternion || KindOf<T>() == Kind::eTransform) {
        // t at the last key's time is inside: the last segment at its end.
        const Sample* s = count > 0 ? &mSamples[0] : nullptr;
        if (count < 2 || !(t >= s[0].mTime) || t > s[count - 1].mTime) return StoreNothing(result, additive);
        const int32_t lo = t >= s[count - 1].mTime ? count - 2 : FindSegment(s, count, t);
        T slope;
        if (!RigidSlope(s, count, lo, t, slope)) return StoreNothing(result, additive);
        Store(result, additive, slope, c);
    } else if constexpr (!kHasDerivative<T>) {
        (void)t, (void)c, (void)count;
        return StoreEmpty(result, additive);
    } else {
        const Sample* s = count > 0 ? &mSamples[0] : nullptr;
        if (count < 2 || !(t >= s[0].mTime) || t > s[count - 1].mTime) return StoreEmpty(result, additive);
        const int32_t lo = t >= s[count - 1].mTime ? count - 2 : FindSegment(s, count, t);
        const Sample& a = s[lo];
        const Sample& b = s[lo + 1];
        if (a.mTangentMode == eTangentKnot && b.mTangentMode == eTangentKnot)
            return Store(result, additive, LinearSlope(a.mValue, b.mValue, a.mRecipTimeToNextSample), c);
        if (a.mTangentMode == eTangentStepped) return StoreEmpty(result, additive);
        const float u = (t - a.mTime) * a.mRecipTimeToNextSample;
        T p[4];
        ControlValues(s, count, lo, p);
        Store(result, additive, CurveSlope(p[0], p[1], p[2], p[3], u), c);
    }
}

namespace keyframed_detail {

// T as a member: its block length first unless T is stored unblocked.
template <class T>
bool ReadValue(MetaStream* stream, T* value, MetaClassDescription* type) {
    if (!type->HasFlags(MetaFlag_NotBlocked)) {
        int32_t block = 0;
        if (!stream->serialize_int32(block)) return false;
    }
    return Meta::PerformOperation(value, type, nullptr, MetaOperation_Serialize, stream) == eMetaOp_Succeed;
}

// The running layout in a binary stream: read directly, in stored order.
template <class T>
int32_t ReadFast(KeyframedValue<T>* self, MetaStream* stream) {
    MetaClassDescription* type = GetMetaClassDescription<T>();
    int32_t skipped = 0;
    int32_t flags = 0;
    if (!stream->serialize_int32(skipped) || !stream->serialize_int32(skipped)) return eMetaOp_Fail;
    if (Meta::PerformOperation(&self->mName, GetMetaClassDescription<Symbol>(), nullptr,
                               MetaOperation_Serialize, stream) != eMetaOp_Succeed ||
        !stream->serialize_int32(flags))
        return eMetaOp_Fail;
    self->mFlags = uint32_t(flags);
    if (!ReadValue(stream, &self->mMinVal, type) || !ReadValue(stream, &self->mMaxVal, type))
        return eMetaOp_Fail;
    int32_t count = 0;
    if (!stream->serialize_int32(skipped) || !stream->serialize_int32(count)) return eMetaOp_Fail;
    // No stored samples leave the array as it is.
    if (count <= 0) return eMetaOp_Succeed;
    self->mSamples.ClearElements();
    // Every sample takes at least its time, flag, mode (and block length).
    const uint64_t least = type->HasFlags(MetaFlag_NotBlocked) ? 9 : 13;
    if (uint64_t(count) > stream->GetRemaining() / least) {
        MetaLog("%s: %d samples stored, more than the stream holds",
                GetMetaClassDescription<KeyframedValue<T>>()->GetCleanTypeName().c_str(), count);
        return eMetaOp_Fail;
    }
    // The samples' change callbacks hear of the new count before the samples are read.
    if (!self->mSamples.AllocateElementsAndNotify(count)) return eMetaOp_OutOfMemory;
    for (int32_t i = 0; i < count; ++i) {
        KeyframedValueSample<T>& sample = self->mSamples[i];
        int32_t mode = 0;
        if (!stream->serialize_float(sample.mTime) ||
            !stream->serialize_bool(sample.mbInterpolateToNextKey) || !stream->serialize_int32(mode) ||
            !ReadValue(stream, &sample.mValue, type))
            return eMetaOp_Fail;
        sample.mTangentMode = mode;
        if (i > 0) {
            const float gap = sample.mTime - self->mSamples[i - 1].mTime;
            self->mSamples[i - 1].mRecipTimeToNextSample = gap > 0.0001f ? 1.0f / gap : 0.0f;
        }
    }
    self->mSamples[count - 1].mRecipTimeToNextSample = 1.0f;
    return eMetaOp_Succeed;
}

template <class T>
bool TakesFastPath(MetaStream* stream) {
    if (stream->GetStreamType() != 0) return false;
    MetaClassDescription* own = GetMetaClassDescription<KeyframedValue<T>>();
    const SerializedVersionInfo* running = own->GetVersionInfo();
    if (stream->GetFlags() & MetaStream::eFlag_VersionsMatch) return true;
    const MetaVersionInfo* record = stream->GetStreamVersion(own);
    return record && running && record->mVersionCrc == running->mVersionCrc;
}

}  // namespace keyframed_detail

template <class T>
int32_t KeyframedValue<T>::MetaOperation_Serialize(void* object, MetaClassDescription* d,
                                                   MetaMemberDescription* m, void* userData) {
    auto* stream = static_cast<MetaStream*>(userData);
    auto* self = static_cast<KeyframedValue*>(object);
    if (!stream || !self) return eMetaOp_Fail;
    if (stream->IsRead() && keyframed_detail::TakesFastPath<T>(stream))
        return keyframed_detail::ReadFast(self, stream);
    const int32_t result = Meta::DefaultSerialize(object, d, m, userData);
    if (result == eMetaOp_Succeed && stream->IsRead()) self->RecomputeKeys();
    return result;
}

template <class T>
void MetaType<KeyframedValueSample<T>>::RegisterMetaClass(MetaClassDescription* d) {
    using S = KeyframedValueSample<T>;
    static MetaMemberDescription sTime, sInterpolate, sTangent, sValue, sRecip;
    static MetaEnumDescription sModes[5];
    d->mTypeFunctions = &MetaTypeFunctionsOf<S>::kTable;
    d->AddMember(&sTime, "mTime", offsetof(S, mTime), 0, GetMetaClassDescription<float>());
    d->AddMember(&sInterpolate, "mbInterpolateToNextKey", offsetof(S, mbInterpolateToNextKey),
                 MetaFlag_NoObjectCrc, GetMetaClassDescription<bool>());
    MetaMemberDescription* tangent = d->AddMember(&sTangent, "mTangentMode", offsetof(S, mTangentMode),
                                                  MetaFlag_EnumInt, GetMetaClassDescription<int32_t>());
    tangent->AddValue(&sModes[0], "eTangentUnknown", eTangentUnknown);
    tangent->AddValue(&sModes[1], "eTangentStepped", eTangentStepped);
    tangent->AddValue(&sModes[2], "eTangentKnot", eTangentKnot);
    tangent->AddValue(&sModes[3], "eTangentSmooth", eTangentSmooth);
    tangent->AddValue(&sModes[4], "eTangentFlat", eTangentFlat);
    d->AddMember(&sValue, "mValue", offsetof(S, mValue), 0, GetMetaClassDescription<T>());
    d->AddMember(&sRecip, "mRecipTimeToNextSample", offsetof(S, mRecipTimeToNextSample),
                 MetaFlag_NotSerialized | MetaFlag_Bit20 | MetaFlag_NoObjectCrc,
                 GetMetaClassDescription<float>());
}

template <class T>
void MetaType<KeyframedValue<T>>::RegisterMetaClass(MetaClassDescription* d) {
    using K = KeyframedValue<T>;
    static MetaOperationDescription sOperations[] = {{MetaOperation_Serialize, &K::MetaOperation_Serialize}};
    static MetaMemberDescription sValueBase, sKeyedBase, sMin, sMax, sSamples;
    const K probe;
    const auto offset = [&probe](const void* part) { return Meta::MemberOffset(probe, part); };
    d->mTypeFunctions = &MetaCastingTypeFunctions<K, KeyframedValueInterface>::kTable;
    d->InstallOperations(sOperations);
    d->AddBaseClass(&sValueBase, "Baseclass_AnimatedValueInterface<T>",
                    offset(static_cast<const AnimatedValueInterface<T>*>(&probe)),
                    GetMetaClassDescription<AnimatedValueInterface<T>>());
    d->AddBaseClass(&sKeyedBase, "Baseclass_KeyframedValueInterface",
                    offset(static_cast<const KeyframedValueInterface*>(&probe)),
                    GetMetaClassDescription<KeyframedValueInterface>());
    d->AddMember(&sMin, "mMinVal", offset(&probe.mMinVal), 0, GetMetaClassDescription<T>());
    d->AddMember(&sMax, "mMaxVal", offset(&probe.mMaxVal), 0, GetMetaClassDescription<T>());
    d->AddMember(&sSamples, "mSamples", offset(&probe.mSamples), 0,
                 GetMetaClassDescription<DCArray<typename K::Sample>>());
}
