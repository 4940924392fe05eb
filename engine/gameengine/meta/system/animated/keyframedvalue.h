// KeyframedValueInterface and KeyframedValue<T>: animated values given by
// timed samples: their keys, evaluation by segment (held, linear or on a
// Catmull-Rom cubic chosen by the keys' tangent modes), derivatives and the
// stored form with its fast reader.
#pragma once

#include <cstdint>
#include <type_traits>

#include "gameengine/core/handles/weakpointer.h"
#include "gameengine/meta/system/animated/animationvalueinterface.h"
#include "gameengine/meta/system/containers/dcarray.h"
#include "gameengine/meta/system/types/metamath.h"
#include "gameengine/meta/system/types/metavaluetypes.h"

enum TangentMode : int32_t {
    eTangentUnknown = 0,
    eTangentStepped = 1,
    eTangentKnot = 2,
    eTangentSmooth = 3,
    eTangentFlat = 4,
};

// The keyed face of a value: its samples without their value type.
class KeyframedValueInterface {
public:
    KeyframedValueInterface() = default;
    KeyframedValueInterface(const KeyframedValueInterface&) = default;
    KeyframedValueInterface& operator=(const KeyframedValueInterface&) = default;
    virtual ~KeyframedValueInterface();

    // Specified with no engine user named.
    virtual Symbol GetName() const { return Symbol(); }
    virtual int32_t GetNumKeys() const { return 0; }
    // Null outside [0, count).
    virtual void* GetKey(int32_t) { return nullptr; }
    // The description of a key record (the sample), for code that reads keys
    // without knowing the value type.
    // Specified with no engine user named.
    virtual MetaClassDescription* GetKeyClassDescription() const { return nullptr; }
    virtual void* GetKeyValuePtr(int32_t) { return nullptr; }
    virtual MetaClassDescription* GetValueClassDescription() const { return nullptr; }
    // Specified with no engine user named.
    virtual bool TestFlags(uint32_t) const { return false; }
    // Specified with no engine user named.
    virtual void SetFlags(uint32_t) {}
    // Specified with no engine user named.
    virtual void ClearFlags(uint32_t) {}
    // Specified with no engine user named.
    virtual int32_t GetTypeCode() const { return 0; }
    virtual MetaClassDescription* GetOwnDescription() const;
    virtual void* GetMostDerivedObject() { return this; }
    // Rebuilds the per-sample data after the samples changed or were read.
    // Specified with no engine user named.
    virtual void RecomputeKeys() {}

    // The time and the tangent mode of sample i through GetSample (every
    // sample begins with its time and ends its key part with the mode); 0.0
    // and 0 when there is no sample i.
    // Specified with no engine user named.
    float GetKeyTime(int32_t index);
    // Specified with no engine user named.
    int32_t GetKeyTangentMode(int32_t index);
};

namespace keyframed_detail {

// The segment of t: lo with lo + 1 after it, the last key not after t
// (among equal times the last one). t lies in [first, last). The halving
// keeps one load and one select per step on the critical path.
template <class S>
const S* FindSegmentSample(const S* samples, int32_t count, float t) {
    const S* base = samples;
    int32_t n = count - 1;
    while (n > 1) {
        const int32_t half = n >> 1;
        base = t >= base[half].mTime ? base + half : base;
        n -= half;
    }
    return base;
}
template <class S>
int32_t FindSegment(const S* samples, int32_t count, float t) {
    return int32_t(FindSegmentSample(samples, count, t) - samples);
}

}  // namespace keyframed_detail

// Value types of the areas above meta bring their own key arithmetic by
// specialising this with kDefined and the static Linear, Extrapolated and
// Curve (keyframedvalueimpl.h uses them in place of its own); a curve that
// reads only its first control value says so with kCurveFromFirst, which
// spares the evaluators the last one.
template <class T>
struct KeyframedArithmetic {};

// The arithmetic of values that switch between keys as a whole: a segment
// gives its earlier key below u = 0.5 and the later one from there on, and a
// curve makes the same choice between its two inner control values (u as
// the evaluator passes it, unclamped; a u that is not a number gives the
// earlier). The missing neighbour of a curve is the key itself.
template <class T>
struct SwitchingKeyArithmetic {
    static constexpr bool kDefined = true;
    static T Linear(const T& lo, const T& hi, float u) { return u >= 0.5f ? hi : lo; }
    static T Extrapolated(const T& from, const T&) { return from; }
    static T Curve(const T&, const T& p1, const T& p2, const T&, float u) { return u >= 0.5f ? p2 : p1; }
    // The rate of change of a line and of a curve names the earlier key.
    static T LinearSlope(const T& lo, const T&, float) { return lo; }
    static T CurveSlope(const T&, const T& p1, const T&, const T&, float) { return p1; }
};

template <class T>
class KeyframedValueSample {
public:
    float mTime = 0.0f;
    float mRecipTimeToNextSample = 1.0f;  // 1 / (next time - this time); never stored
    bool mbInterpolateToNextKey = true;
    int32_t mTangentMode = eTangentUnknown;
    // The element default of T: its empty value, a colour opaque black.
    T mValue = MetaContainerDefault<T>::Make();
};

template <class T>
class KeyframedValue : public KeyframedValueInterface,
                       public AnimatedValueInterface<T>,
                       public WeakPointerID {
public:
    using Sample = KeyframedValueSample<T>;

    KeyframedValue() = default;
    // A copy has the source's name, flags, range and samples and starts
    // without a weak-pointer slot: weak pointers to the source never see it.
    KeyframedValue(const KeyframedValue&) = default;
    KeyframedValue& operator=(const KeyframedValue&) = default;
    ~KeyframedValue() override = default;

    // ---- the keyed face
    // Specified with no engine user named.
    Symbol GetName() const override { return this->mName; }
    int32_t GetNumKeys() const override { return mSamples.GetSize(); }
    void* GetKey(int32_t index) override;
    // Specified with no engine user named.
    MetaClassDescription* GetKeyClassDescription() const override;
    void* GetKeyValuePtr(int32_t index) override;
    MetaClassDescription* GetValueClassDescription() const override;
    // Specified with no engine user named.
    bool TestFlags(uint32_t mask) const override { return (this->mFlags & mask) != 0; }
    // Specified with no engine user named.
    void SetFlags(uint32_t mask) override { this->mFlags |= mask; }
    // Specified with no engine user named.
    void ClearFlags(uint32_t mask) override { this->mFlags &= ~mask; }
    // The value-type code: the top byte of the flags as a signed number.
    // Specified with no engine user named.
    int32_t GetTypeCode() const override { return this->GetType(); }
    MetaClassDescription* GetOwnDescription() const override;
    void* GetMostDerivedObject() override { return this; }

    // ---- the animated value
    // A new copy (its own weak identity), or null when no memory could be had.
    AnimationValueInterfaceBase* Clone() const override;
    // The first key's time (1000000 without keys), the last key's (0).
    // Specified with no engine user named.
    float GetStartTime() const override;
    float GetEndTime() const override;
    // The segment's value at `time`, into an AnimatedValueResult<T>; the
    // controller is not read.
    void ComputeValue(void* result, PlaybackController*, float time, const float* contribution) override {
        Evaluate(static_cast<AnimatedValueResult<T>*>(result), time, contribution);
    }
    // The same without the virtual call, for callers that know the value
    // type. Float tracks answer a linear segment (a knot followed by a knot
    // or a step) of a plain value inline: tracks are mostly made of those.
    void Evaluate(AnimatedValueResult<T>* result, float time, const float* contribution) {
        int32_t segment = -1;
        if constexpr (std::is_same_v<T, float>)
            if (TryLinearSegment(result, time, contribution, segment)) return;
        ComputeSegmentValue(result, time, contribution, segment);
    }
    // The evaluation of every kind of segment; `segment` is the one of `time`
    // when already found, else -1.
    void ComputeSegmentValue(void* result, float time, const float* contribution, int32_t segment);
    // The slope with respect to the segment parameter.
    void ComputeDerivative(void* result, PlaybackController* controller, float time,
                           const float* contribution) override;
    bool IsStatic() const override { return mSamples.GetSize() < 2; }
    bool IsEmpty() const override { return mSamples.GetSize() == 0; }
    int32_t GetKeys(float* times, int32_t* modes, void* values) const override;
    // Appends a key (tangent mode 0 makes a knot), puts the samples in time
    // order (equal times keep the order they came in) and recomputes the
    // key data.
    void AddKey(float time, const T& value, int32_t tangentMode);
    // Gaps of more than 1e-4 s get their reciprocal, shorter ones 0, the last
    // sample 1; samples of unknown tangent become knots when they
    // interpolate, else steps (bool and String values are always stepped).
    void RecomputeKeys() override;

    // Writes member-wise. Reads a binary stream of the running layout
    // directly (keeping stored tangent modes), any other member-wise and
    // then rebuilds the sample data.
    static int32_t MetaOperation_Serialize(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                           void* userData);

    T mMinVal = MetaContainerDefault<T>::Make();
    T mMaxVal = MetaContainerDefault<T>::Make();
    DCArray<Sample> mSamples;

private:
    // The linear float segment, written as the full evaluation writes it.
    // Answers false for anything else (no segment, additive, a refresh due,
    // another kind), leaving in `segment` the one found, if any.
    bool TryLinearSegment(AnimatedValueResult<T>* r, float t, const float* contribution, int32_t& segment) {
        if constexpr (std::is_same_v<T, float>) {
            const int32_t count = mSamples.GetSize();
            if (count < 2 || (this->mFlags & (eAnimValue_NeedsRefresh | eAnimValue_Additive))) return false;
            const Sample* s = &mSamples[0];
            if (!(t >= s[0].mTime) || t >= s[count - 1].mTime) return false;
            const Sample* found = keyframed_detail::FindSegmentSample(s, count, t);
            const Sample& a = found[0];
            const Sample& b = found[1];
            if (a.mTangentMode != eTangentKnot ||
                (b.mTangentMode != eTangentKnot && b.mTangentMode != eTangentStepped)) {
                segment = int32_t(found - s);
                return false;
            }
            const float u = (t - a.mTime) * a.mRecipTimeToNextSample;
            r->mValue = a.mValue + u * (b.mValue - a.mValue);
            r->mContribution = contribution ? *contribution : 1.0f;
            return true;
        } else {
            (void)r, (void)t, (void)contribution, (void)segment;
            return false;
        }
    }
};

// A keyframed String whose keys always step; stored as its base.
class KeyframedValueSteppedString : public KeyframedValue<String> {
public:
    MetaClassDescription* GetOwnDescription() const override;
    void* GetMostDerivedObject() override { return this; }
};

QV_META_TYPE_NAME(KeyframedValueInterface, "class KeyframedValueInterface");
QV_META_TYPE_NAME(KeyframedValueSteppedString, "class KeyframedValueSteppedString");
template <class T>
struct MetaTypeName<KeyframedValue<T>> : MetaTemplateTypeName<"class KeyframedValue", T> {};
template <class T>
struct MetaTypeName<KeyframedValueSample<T>> : MetaNestedTypeName<"struct", KeyframedValue<T>, "Sample"> {};

QV_META_DECLARE_TYPE(KeyframedValueInterface);
QV_META_DECLARE_TYPE(KeyframedValueSteppedString);
template <class T>
struct MetaType<KeyframedValue<T>> {
    // The float curve is described with the 96 bytes its layout files give it.
    static constexpr uint32_t kDescriptionSize =
        std::is_same_v<T, float> ? 96u : uint32_t(sizeof(KeyframedValue<T>));
    static void RegisterMetaClass(MetaClassDescription* description);
};
template <class T>
struct MetaType<KeyframedValueSample<T>> {
    static void RegisterMetaClass(MetaClassDescription* description);
};

// Instantiated in keyframedvalue.cpp (float) and by the layout tables.
QV_DECLARE_INSTANCE(KeyframedValueSample<float>);
QV_DECLARE_CONTAINER(DCArray<KeyframedValueSample<float>>);
QV_DECLARE_INSTANCE(KeyframedValue<float>);
QV_DECLARE_INSTANCE(AnimatedValueInterface<String>);
QV_DECLARE_INSTANCE(KeyframedValueSample<String>);
QV_DECLARE_CONTAINER(DCArray<KeyframedValueSample<String>>);
QV_DECLARE_INSTANCE(KeyframedValue<String>);
QV_DECLARE_INSTANCE(AnimatedValueInterface<int32_t>);
QV_DECLARE_INSTANCE(KeyframedValueSample<int32_t>);
QV_DECLARE_CONTAINER(DCArray<KeyframedValueSample<int32_t>>);
QV_DECLARE_INSTANCE(KeyframedValue<int32_t>);
QV_DECLARE_INSTANCE(AnimatedValueInterface<uint64_t>);
QV_DECLARE_INSTANCE(KeyframedValueSample<uint64_t>);
QV_DECLARE_CONTAINER(DCArray<KeyframedValueSample<uint64_t>>);
QV_DECLARE_INSTANCE(KeyframedValue<uint64_t>);
QV_DECLARE_INSTANCE(AnimatedValueInterface<bool>);
QV_DECLARE_INSTANCE(KeyframedValueSample<bool>);
QV_DECLARE_CONTAINER(DCArray<KeyframedValueSample<bool>>);
QV_DECLARE_INSTANCE(KeyframedValue<bool>);
QV_DECLARE_INSTANCE(AnimatedValueInterface<Symbol>);
QV_DECLARE_INSTANCE(KeyframedValueSample<Symbol>);
QV_DECLARE_CONTAINER(DCArray<KeyframedValueSample<Symbol>>);
QV_DECLARE_INSTANCE(KeyframedValue<Symbol>);
QV_DECLARE_INSTANCE(AnimatedValueInterface<Vector2>);
QV_DECLARE_INSTANCE(KeyframedValueSample<Vector2>);
QV_DECLARE_CONTAINER(DCArray<KeyframedValueSample<Vector2>>);
QV_DECLARE_INSTANCE(KeyframedValue<Vector2>);
QV_DECLARE_INSTANCE(AnimatedValueInterface<Vector3>);
QV_DECLARE_INSTANCE(KeyframedValueSample<Vector3>);
QV_DECLARE_CONTAINER(DCArray<KeyframedValueSample<Vector3>>);
QV_DECLARE_INSTANCE(KeyframedValue<Vector3>);
QV_DECLARE_INSTANCE(AnimatedValueInterface<Vector4>);
QV_DECLARE_INSTANCE(KeyframedValueSample<Vector4>);
QV_DECLARE_CONTAINER(DCArray<KeyframedValueSample<Vector4>>);
QV_DECLARE_INSTANCE(KeyframedValue<Vector4>);
QV_DECLARE_INSTANCE(AnimatedValueInterface<Color>);
QV_DECLARE_INSTANCE(KeyframedValueSample<Color>);
QV_DECLARE_CONTAINER(DCArray<KeyframedValueSample<Color>>);
QV_DECLARE_INSTANCE(KeyframedValue<Color>);
QV_DECLARE_INSTANCE(AnimatedValueInterface<Polar>);
QV_DECLARE_INSTANCE(KeyframedValueSample<Polar>);
QV_DECLARE_CONTAINER(DCArray<KeyframedValueSample<Polar>>);
QV_DECLARE_INSTANCE(KeyframedValue<Polar>);
QV_DECLARE_INSTANCE(AnimatedValueInterface<Quaternion>);
QV_DECLARE_INSTANCE(KeyframedValueSample<Quaternion>);
QV_DECLARE_CONTAINER(DCArray<KeyframedValueSample<Quaternion>>);
QV_DECLARE_INSTANCE(KeyframedValue<Quaternion>);
QV_DECLARE_INSTANCE(AnimatedValueInterface<Transform>);
QV_DECLARE_INSTANCE(KeyframedValueSample<Transform>);
QV_DECLARE_CONTAINER(DCArray<KeyframedValueSample<Transform>>);
QV_DECLARE_INSTANCE(KeyframedValue<Transform>);
