// SingleVector3Value and SingleQuaternionValue: animated values holding one
// constant Vector3 or Quaternion, stored in animation files as one packed
// 32-bit word; SingleValue<T>, a constant value of any animatable type stored
// in T's own form, and SingleContributionValue<float>, a constant float with
// its own weight.
#pragma once

#include <cstdint>
#include <type_traits>

#include "gameengine/core/math/color.h"
#include "gameengine/core/math/geometrytypes.h"
#include "gameengine/meta/system/animated/animationvalueinterface.h"
#include "gameengine/meta/base/metainstance.h"
#include "gameengine/meta/system/types/metamath.h"

class AnimOrChore;
class D3DMesh;
class K7Texture;
class LocationInfo;
class PhonemeKey;
class PhonemeTable;
class PropertySet;
class Scene;
class WalkBoxes;
struct ScriptEnum;
template <int N>
class SoundEventName;
class K7PositionSampleData;
class K7NormalSampleData;
class K7HeapAllocator;
template <class D, class A>
class K7VertexBufferSample;
namespace CompressedPathBlockingValueRecords {
struct CompressedPathInfoKey;
}

namespace single_value_detail {

// The value a new constant holds: T's own empty value (0 and false for the
// numbers), but an opaque colour and a unit radius.
template <class T>
T Initial() {
    return T();
}
template <>
inline Color Initial<Color>() {
    Color c;
    c.a = 1.0f;
    return c;
}
template <>
inline Polar Initial<Polar>() {
    Polar p;
    p.mR = 1.0f;
    return p;
}

// The types whose additive result is weighed by the contribution (a float
// and each component of a vector multiplied, a rotation taken from the
// identity, a transform both ways); every other type stores it as it is.
template <class T>
inline constexpr bool kScalesAdditive = std::is_same_v<T, float> || std::is_same_v<T, Vector3> ||
                                        std::is_same_v<T, Quaternion> || std::is_same_v<T, Transform>;

}  // namespace single_value_detail

// One constant value of T: whatever the time or controller, its result is
// the value with the caller's contribution (0 for an additive value, whose
// part of the result the types above scale). It has no keys, no copy through
// Clone and the base's start and end times.
template <class T>
class SingleValue : public AnimationValueInterfaceBase {
public:
    SingleValue() = default;
    // The name, the whole flags word and the value (a handle's reference, a
    // text, shared vertex data and the rest as T copies itself).
    SingleValue(const SingleValue&) = default;
    SingleValue& operator=(const SingleValue&) = default;
    ~SingleValue() override = default;

    MetaClassDescription* GetValueClass() const override { return GetMetaClassDescription<T>(); }
    void ComputeValue(void* result, PlaybackController* controller, float time,
                      const float* contribution) override;
    bool IsStatic() const override { return true; }
    MetaClassDescription* GetOwnDescription() const override;
    void* GetMostDerivedObject() override { return this; }

    // Streams only the value, through T's serialize operation (or the
    // default one), and answers success whatever that answered: animation
    // files are read on past a value whose stored layout does not map (the
    // reader's block checks catch a file cut inside it).
    static int32_t MetaOperation_Serialize(void* object, MetaClassDescription* type,
                                           MetaMemberDescription* member, void* userData);

    T mValue = single_value_detail::Initial<T>();

private:
    // The value into its part of the result with the caller's contribution.
    void Store(void* result, bool additive, const float* contribution) const;
    [[gnu::noinline]] void StoreRefreshed(void* result, const float* contribution);
};

// A constant weighed by its own factor times the caller's contribution
// (nothing clamps the product); additive results scale below 0.99999. Today
// for float.
template <class T>
class SingleContributionValue : public SingleValue<T> {
public:
    void ComputeValue(void* result, PlaybackController* controller, float time,
                      const float* contribution) override;
    MetaClassDescription* GetOwnDescription() const override;
    void* GetMostDerivedObject() override { return this; }

    float mContributionFactor = 1.0f;
};

template <class T>
class SingleValueOf : public AnimatedValueInterface<T> {
public:
    // The constant value with its contribution: the caller's for a vector,
    // the controller's effective contribution for a rotation (the caller's
    // when there is no controller); an additive value scaled by it as the
    // type's result setter does (a vector per component, a rotation from the
    // identity).
    void ComputeValue(void* result, PlaybackController* controller, float time,
                      const float* contribution) override;
    bool IsStatic() const override { return true; }

    T mValue{};
};

// Like every constant value, it is not copied through Clone (the base's null).
class SingleVector3Value final : public SingleValueOf<Vector3> {
public:
    MetaClassDescription* GetOwnDescription() const override;
    void* GetMostDerivedObject() override { return this; }

    // Reads the packed word (or the escape 0xFFFFFFFF and the full vector;
    // a word of scale index 3 fails, logged); writes the escape and the full
    // vector, which every reader takes back exactly.
    static int32_t MetaOperation_Serialize(void* object, MetaClassDescription* type,
                                           MetaMemberDescription* member, void* userData);
};

class SingleQuaternionValue final : public SingleValueOf<Quaternion> {
public:
    MetaClassDescription* GetOwnDescription() const override;
    void* GetMostDerivedObject() override { return this; }

    // The 32-bit quaternion packing, both ways.
    static int32_t MetaOperation_Serialize(void* object, MetaClassDescription* type,
                                           MetaMemberDescription* member, void* userData);
};

// The packed Vector3 word: three 10-bit codes in [-scale, scale] and a scale
// index (0: 1.0, 1: 1.5, 2: 2.0; the unnamed index 3 reads as 2.0).
Vector3 DecodePackedVector3(uint32_t word);
inline constexpr uint32_t kPackedVector3Escape = 0xFFFFFFFFu;

template <class T>
struct MetaTypeName<SingleValue<T>> : MetaTemplateTypeName<"class SingleValue", T> {};
template <class T>
struct MetaTypeName<SingleContributionValue<T>> : MetaTemplateTypeName<"class SingleContributionValue", T> {};
template <class T>
struct MetaType<SingleContributionValue<T>> {
    static void RegisterMetaClass(MetaClassDescription* description);
};

// A constant value class: its description comes from a layout table (the
// animation area's singlevalues.table for the types of this area and below,
// the owning area's table for the handles of resource types above it), its
// code from that area's instance of the template (singlevalueimpl.h), so the
// value types need not be complete here.
#define QV_DECLARE_SINGLE_VALUE(...)                                      \
    template <>                                                           \
    struct MetaType<SingleValue<__VA_ARGS__>> {                           \
        static void RegisterMetaClass(MetaClassDescription* description); \
    }

QV_DECLARE_SINGLE_VALUE(int32_t);
QV_DECLARE_SINGLE_VALUE(float);
QV_DECLARE_SINGLE_VALUE(bool);
QV_DECLARE_SINGLE_VALUE(uint64_t);
QV_DECLARE_SINGLE_VALUE(Vector2);
QV_DECLARE_SINGLE_VALUE(Vector3);
QV_DECLARE_SINGLE_VALUE(Vector4);
QV_DECLARE_SINGLE_VALUE(Color);
QV_DECLARE_SINGLE_VALUE(Polar);
QV_DECLARE_SINGLE_VALUE(Quaternion);
QV_DECLARE_SINGLE_VALUE(Transform);
QV_DECLARE_SINGLE_VALUE(Symbol);
QV_DECLARE_SINGLE_VALUE(String);
QV_DECLARE_SINGLE_VALUE(ScriptEnum);
QV_DECLARE_SINGLE_VALUE(Handle<D3DMesh>);
QV_DECLARE_SINGLE_VALUE(Handle<K7Texture>);
QV_DECLARE_SINGLE_VALUE(Handle<PropertySet>);
QV_DECLARE_SINGLE_VALUE(Handle<Scene>);
QV_DECLARE_SINGLE_VALUE(Handle<WalkBoxes>);
QV_DECLARE_SINGLE_VALUE(Handle<PhonemeTable>);
QV_DECLARE_SINGLE_VALUE(SoundEventName<0>);
QV_DECLARE_SINGLE_VALUE(SoundEventName<1>);
QV_DECLARE_SINGLE_VALUE(SoundEventName<2>);
QV_DECLARE_SINGLE_VALUE(K7VertexBufferSample<K7PositionSampleData, K7HeapAllocator>);
QV_DECLARE_SINGLE_VALUE(K7VertexBufferSample<K7NormalSampleData, K7HeapAllocator>);
QV_DECLARE_SINGLE_VALUE(AnimOrChore);
QV_DECLARE_SINGLE_VALUE(PhonemeKey);
QV_DECLARE_SINGLE_VALUE(LocationInfo);
QV_DECLARE_SINGLE_VALUE(CompressedPathBlockingValueRecords::CompressedPathInfoKey);

// The classes above, instantiated in singlevalue.cpp.
QV_DECLARE_INSTANCE(SingleContributionValue<float>);

QV_META_TYPE_NAME(SingleVector3Value, "class SingleVector3Value");
QV_META_TYPE_NAME(SingleQuaternionValue, "class SingleQuaternionValue");
template <>
struct MetaType<SingleVector3Value> {
    static void RegisterMetaClass(MetaClassDescription* description);
};
template <>
struct MetaType<SingleQuaternionValue> {
    static void RegisterMetaClass(MetaClassDescription* description);
};
