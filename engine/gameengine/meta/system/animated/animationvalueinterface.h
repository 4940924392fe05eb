// AnimationValueInterfaceBase and AnimatedValueInterface<T>: the named,
// flagged interface of every animated value, the result record an
// evaluation writes, and the context through which animation files hand key
// storage to the values they read.
#pragma once

#include <cstdint>

#include "gameengine/core/handles/handle.h"
#include "gameengine/core/handles/ptr.h"
#include "gameengine/core/math/quaternion.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/core/math/transform.h"
#include "gameengine/meta/base/metainstance.h"
#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/system/containers/set.h"

class AnimationMixerBase;
class MetaStream;
class MixerHierarchyNode;
class PlaybackController;

// Flag bits of mFlags; the top byte is the value-type code.
enum AnimationValueFlags : uint32_t {
    eAnimValue_Disabled = 0x1,
    eAnimValue_NotPrepared = 0x200,
    eAnimValue_Style = 0x1000,
    eAnimValue_OwnedByHolder = 0x4000,
    eAnimValue_NeedsRefresh = 0x8000,
    eAnimValue_Additive = 0x10000,
    eAnimValue_NotOwnedByAnimation = 0x20000,
    eAnimValue_RuntimeProperty = 0x80000,
    eAnimValue_TransientProperty = 0x100000,
    eAnimValue_Attachment = 0x400000,
};

// The key storage an animation file hands to the values it reads.
struct AnimationValueSerializeContext {
    MetaStream* mpStream = nullptr;
    uint8_t* mpKeyBuffer = nullptr;
    int32_t mCapacity = 0;
    int32_t mUsed = 0;

    // n bytes of the key buffer (the used count grows by n rounded up to 4).
    // Null, with nothing changed, without a buffer or when n bytes do not fit
    // in what is left; n of 0 or less always gives the current place.
    uint8_t* Allocate(int32_t n);
    // Rounds the used count up to 32, so a value's keys start aligned.
    void AlignUsed() { mUsed = (mUsed + 31) & ~31; }
    // Writing: the key data a value stores, counted as Allocate will take it
    // when the file is read, so the writer can store the buffer's size.
    void CountWritten(int32_t n) {
        if (n > 0) mUsed += (n + 3) & ~3;
    }
};

// What an evaluation writes. The caller prepares it (value empty, additive
// value neutral, contribution 0, additive mix 1); a plain value writes one
// half only.
template <class T>
struct AnimatedValueResult {
    T mValue{};
    T mAdditiveValue{};
    float mContribution = 0.0f;
    float mAdditiveMix = 1.0f;

    // Stores a sample: as the additive value with contribution 0 when
    // `additive` is set, else as the value with the given contribution (the
    // keyframed values' store of the kinds that do not scale).
    void Set(bool additive, const T& value, float contribution);
};

// Translation and rotation carry their own contributions.
template <>
struct AnimatedValueResult<Transform> {
    Transform mValue;
    Transform mAdditiveValue;
    float mContribution = 0.0f;          // translation
    float mRotationContribution = 0.0f;  // rotation
    float mAdditiveMix = 1.0f;
};

class AnimationValueInterfaceBase {
public:
    AnimationValueInterfaceBase() = default;
    AnimationValueInterfaceBase(const AnimationValueInterfaceBase&) = default;
    AnimationValueInterfaceBase& operator=(const AnimationValueInterfaceBase&) = default;
    virtual ~AnimationValueInterfaceBase();

    // A copy with the same name, flags and data; null for values that
    // cannot be copied.
    virtual AnimationValueInterfaceBase* Clone() const;
    // Specified with no engine user named.
    virtual float GetStartTime() const;
    virtual float GetEndTime() const;
    virtual AnimationMixerBase* AsMixer();
    virtual MixerHierarchyNode* AsMixerHierarchyNode();
    // Adds the animated names to `names` (the own name unless flag 0x200).
    virtual void Prepare(Set<Symbol>* names);
    // The description of the value type T.
    virtual MetaClassDescription* GetValueClass() const = 0;
    // The object's serialize operation; the stored type flags are not read.
    virtual int32_t Serialize(AnimationValueSerializeContext* context, uint16_t typeFlags);
    // Runs whenever flag 0x8000 is set before the value is read; clears it.
    virtual void Update();
    // Writes an AnimatedValueResult<T> at `result`; `contribution` points at
    // the weight the caller applies.
    virtual void ComputeValue(void* result, PlaybackController* controller, float time,
                              const float* contribution) = 0;
    virtual void ComputeDerivative(void* result, PlaybackController* controller, float time,
                                   const float* contribution);
    // Only mixers take values. Others clear the caller's pointer; a value
    // handed over owned (flag 0x4000, as a mixer entry would own it) is
    // deleted, any other stays its owner's.
    // Specified with no engine user named.
    virtual MixerHierarchyNode* AddValue(PlaybackController* controller, AnimationValueInterfaceBase** value,
                                         const HandleBase& transitionMap, const float* weight, int32_t flag);
    // Specified with no engine user named.
    virtual bool RemoveController(PlaybackController* controller);
    virtual bool IsStatic() const;
    virtual bool IsEmpty() const;
    // Key times, tangent modes and values into the arrays that are not null
    // (values that own something, such as handles and strings, are
    // copy-constructed into raw storage); answers the key count.
    virtual int32_t GetKeys(float* times, int32_t* modes, void* values) const;
    // Specified with no engine user named.
    virtual bool IsLookAtBlocking() const;
    // The description of the most-derived class, and the start of that object.
    virtual MetaClassDescription* GetOwnDescription() const;
    virtual void* GetMostDerivedObject();

    // A Transform value at `time` with no controller and full weight: the
    // value's rotation times its additive rotation, and its translation plus
    // the additive translation turned by the value's rotation.
    Transform EvaluateTransform(float time);

    void SetType(int32_t code) { mFlags = (mFlags & 0x00FFFFFFu) | (uint32_t(code) << 24); }
    // Signed: codes above 127 match no consumer.
    int32_t GetType() const { return int32_t(int8_t(mFlags >> 24)); }
    // The additive bit after a pending refresh.
    bool TestFlag16() {
        if (mFlags & eAnimValue_NeedsRefresh) Update();
        return (mFlags & eAnimValue_Additive) != 0;
    }
    // Bit 0 clear after a pending refresh.
    // Specified with no engine user named.
    bool IsEnabled() {
        if (mFlags & eAnimValue_NeedsRefresh) Update();
        return (mFlags & eAnimValue_Disabled) == 0;
    }

    // `base` moved towards the value as the controller plays it: the value
    // at the controller's time with full weight, its translation and
    // rotation blended in by their contributions times the controller's
    // active contribution, its additive part applied last. An inactive
    // controller leaves the base. The controller reference is the caller's
    // and is released either way. Defined with the playback controllers
    // (animation/mixer/animationmixer.cpp), whose state it reads.
    // Specified with no engine user named.
    static Transform BlendOntoTransform(AnimationValueInterfaceBase* value, const Transform& base,
                                        Ptr<PlaybackController> controller);

    Symbol mName;
    uint32_t mFlags = 0;
};

// Values are owned by their holders, never counted.
inline void PtrModifyRefCount(AnimationValueInterfaceBase*, int) {}

template <class T>
class AnimatedValueInterface : public AnimationValueInterfaceBase {
public:
    MetaClassDescription* GetValueClass() const override { return GetMetaClassDescription<T>(); }
    MetaClassDescription* GetOwnDescription() const override;
    void* GetMostDerivedObject() override { return this; }
    // Made only as the base of a description's stored part.
    void ComputeValue(void*, PlaybackController*, float, const float*) override {}
};

// The shared full weight: 512 floats of 1.0, for entries and evaluations
// that bring no weight of their own.
const float* GetFullWeightTable();
inline constexpr int32_t kFullWeightCount = 512;

// How a value is copied into its part of a result: assigned, unless its
// type keeps part of the result's own value (a specialisation says how).
template <class T>
struct AnimatedValueStore {
    static void Assign(T& target, const T& value) { target = value; }
};

// Writes a plain value's half of a result. Non-additive: the value with
// contribution c. Additive: the additive value with contribution 0, scaled
// by c below 0.99999 (or when c is not a number) for the types that scale
// (float per component, rotations from the identity, translations by c).
namespace AnimatedValueResultSet {
template <class T>
void Set(AnimatedValueResult<T>* r, bool additive, const T& value, float c) {
    if (!additive) {
        AnimatedValueStore<T>::Assign(r->mValue, value);
        r->mContribution = c;
        return;
    }
    AnimatedValueStore<T>::Assign(r->mAdditiveValue, value);
    r->mContribution = 0.0f;
}
}  // namespace AnimatedValueResultSet

template <class T>
void AnimatedValueResult<T>::Set(bool additive, const T& value, float contribution) {
    AnimatedValueResultSet::Set(this, additive, value, contribution);
}

namespace AnimatedValueResultSet {
// Full weight from 0.99999 on; a contribution that is not a number scales.
inline bool Scales(float c) { return !(c >= 0.99999f); }
inline void SetScaled(AnimatedValueResult<float>* r, bool additive, float value, float c) {
    Set(r, additive, additive && Scales(c) ? value * c : value, c);
}
inline void SetScaled(AnimatedValueResult<Vector3>* r, bool additive, const Vector3& value, float c) {
    Set(r, additive, additive && Scales(c) ? value * c : value, c);
}
// Rotations and transforms: a contribution that is not a number scales too,
// unless `notANumberScales` is false (the keyframed tracks' rule: only a
// contribution below 0.99999 scales, so one that is not a number stores the
// value whole).
void SetScaled(AnimatedValueResult<Quaternion>* r, bool additive, const Quaternion& value, float c,
               bool notANumberScales = true);
void SetScaled(AnimatedValueResult<Transform>* r, bool additive, const Transform& value, float c,
               bool notANumberScales = true);
}  // namespace AnimatedValueResultSet

QV_META_TYPE_NAME(AnimationValueInterfaceBase, "class AnimationValueInterfaceBase");
template <class T>
struct MetaTypeName<AnimatedValueInterface<T>> : MetaTemplateTypeName<"class AnimatedValueInterface", T> {};

QV_META_DECLARE_TYPE(AnimationValueInterfaceBase);
template <class T>
struct MetaType<AnimatedValueInterface<T>> {
    static void RegisterMetaClass(MetaClassDescription* description);
};

template <class T>
MetaClassDescription* AnimatedValueInterface<T>::GetOwnDescription() const {
    return GetMetaClassDescription<AnimatedValueInterface<T>>();
}

template <class T>
void MetaType<AnimatedValueInterface<T>>::RegisterMetaClass(MetaClassDescription* d) {
    static MetaMemberDescription sBase;
    d->mTypeFunctions =
        &MetaCastingTypeFunctions<AnimatedValueInterface<T>, AnimationValueInterfaceBase>::kTable;
    d->AddBaseClass(&sBase, "Baseclass_AnimationValueInterfaceBase", 0,
                    GetMetaClassDescription<AnimationValueInterfaceBase>());
}

// Instantiated in animationvalueinterface.cpp (float) and by the layout tables.
QV_DECLARE_INSTANCE(AnimatedValueInterface<float>);
