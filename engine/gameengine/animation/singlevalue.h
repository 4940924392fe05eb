// SingleVector3Value and SingleQuaternionValue: animated values holding one
// constant Vector3 or Quaternion, stored in animation files as one packed
// 32-bit word; SingleValue<T>, a constant value stored in T's own form, and
// SingleContributionValue<float>, a constant float with its own weight.
#pragma once

#include <cstdint>

#include "gameengine/meta/animationvalueinterface.h"
#include "gameengine/meta/metainstance.h"
#include "gameengine/meta/metamath.h"

// One constant value of T. Its result takes the caller's contribution
// (additive results scaled as T's result setter does); it has no keys, no
// copy through Clone and the base's start and end times.
template <class T>
class SingleValue : public AnimationValueInterfaceBase {
public:
    MetaClassDescription* GetValueClass() const override { return GetMetaClassDescription<T>(); }
    void ComputeValue(void* result, PlaybackController* controller, float time,
                      const float* contribution) override;
    bool IsStatic() const override { return true; }
    MetaClassDescription* GetOwnDescription() const override;
    void* GetMostDerivedObject() override { return this; }

    // Streams only the value, through T's serialize operation, and answers
    // success whatever that answered: animation files are read on past a
    // value whose stored layout does not map (the reader's block checks
    // catch a file cut inside it).
    static int32_t MetaOperation_Serialize(void* object, MetaClassDescription* type,
                                           MetaMemberDescription* member, void* userData);

    T mValue{};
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

class SingleVector3Value final : public SingleValueOf<Vector3> {
public:
    AnimationValueInterfaceBase* Clone() const override { return new SingleVector3Value(*this); }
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
    AnimationValueInterfaceBase* Clone() const override { return new SingleQuaternionValue(*this); }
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
struct MetaType<SingleValue<T>> {
    static void RegisterMetaClass(MetaClassDescription* description);
};
template <class T>
struct MetaType<SingleContributionValue<T>> {
    static void RegisterMetaClass(MetaClassDescription* description);
};

// Instantiated in singlevalue.cpp.
QV_DECLARE_INSTANCE(SingleValue<Transform>);
QV_DECLARE_INSTANCE(SingleValue<float>);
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
