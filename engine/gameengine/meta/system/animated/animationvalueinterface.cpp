// The animated-value interface: the base behaviour of its operations, the
// serialize context, the result setters, the full-weight table and the
// descriptions of the bases.
#include "gameengine/meta/system/animated/animationvalueinterface.h"

#include "gameengine/core/shared/sharedcallbacks.h"
#include "gameengine/meta/base/metalog.h"
#include "gameengine/meta/base/metamemberoffset.h"
#include "gameengine/meta/system/description/metaoperations.h"

// Supplies the defaults of the animated-value interface, so that a concrete value overrides what
// differs: queries answer null, zero or false, and actions such as Update do nothing. Evaluation
// goes through ComputeValue, which fills a result its caller has prepared, and the setters below
// write either the value half or the additive half of such a result. When a file is read, key
// storage is cut piece by piece from the context's one buffer. The registration at the end
// describes the name and flags that the values share.
AnimationValueInterfaceBase::~AnimationValueInterfaceBase() = default;

AnimationValueInterfaceBase* AnimationValueInterfaceBase::Clone() const { return nullptr; }

Transform AnimationValueInterfaceBase::EvaluateTransform(float time) {
    // The value part starts at zero, the additive part at the identity.
    AnimatedValueResult<Transform> result;
    result.mValue = Transform(Quaternion(0.0f, 0.0f, 0.0f, 0.0f), Vector3());
    result.mAdditiveValue = Transform(Quaternion::Identity, Vector3());
    result.mContribution = 0.0f;
    result.mRotationContribution = 0.0f;
    result.mAdditiveMix = 1.0f;
    ComputeValue(&result, nullptr, time, GetFullWeightTable());
    const Transform& v = result.mValue;
    const Transform& a = result.mAdditiveValue;
    // The additive part applies in the value's own frame. With a value translation of (1,0,0), a
    // value rotation of 90 degrees about Z and an additive translation of (1,0,0), the result lies
    // at (1,1,0).
    return Transform(v.mRot * a.mRot, v.mTrans + a.mTrans * v.mRot);
}
// The start lies after the end, which makes an empty range: taken into a running minimum of starts
// and maximum of ends, it leaves a real range within 0 to 10000 as it is.
float AnimationValueInterfaceBase::GetStartTime() const { return 10000.0f; }
float AnimationValueInterfaceBase::GetEndTime() const { return 0.0f; }
AnimationMixerBase* AnimationValueInterfaceBase::AsMixer() { return nullptr; }
MixerHierarchyNode* AnimationValueInterfaceBase::AsMixerHierarchyNode() { return nullptr; }

void AnimationValueInterfaceBase::Prepare(Set<Symbol>* names) {
    if (names && !(mFlags & eAnimValue_NotPrepared)) names->insert(mName);
}

int32_t AnimationValueInterfaceBase::Serialize(AnimationValueSerializeContext* context, uint16_t) {
    if (!context || !context->mpStream) return eMetaOp_Fail;
    // The pointer and the description must belong to the same class, because the description's
    // offsets are applied to that pointer. A class that overrides one of the two getters has to
    // keep the other in step.
    return Meta::PerformOperation(GetMostDerivedObject(), GetOwnDescription(), nullptr,
                                  MetaOperation_Serialize, context->mpStream);
}

void AnimationValueInterfaceBase::Update() {}
void AnimationValueInterfaceBase::ComputeDerivative(void*, PlaybackController*, float, const float*) {}

MixerHierarchyNode* AnimationValueInterfaceBase::AddValue(PlaybackController*,
                                                          AnimationValueInterfaceBase** value,
                                                          const HandleBase&, const float*, int32_t) {
    if (!value) return nullptr;
    AnimationValueInterfaceBase* handed = *value;
    *value = nullptr;
    // The caller's pointer is already null here, so it cannot dangle after the delete. A value
    // handed to itself is left alone, as deleting it would destroy this object during its own
    // call.
    if (handed && handed != this && (handed->mFlags & eAnimValue_OwnedByHolder)) delete handed;
    return nullptr;
}

bool AnimationValueInterfaceBase::RemoveController(PlaybackController*) { return false; }
bool AnimationValueInterfaceBase::IsStatic() const { return false; }
bool AnimationValueInterfaceBase::IsEmpty() const { return false; }
int32_t AnimationValueInterfaceBase::GetKeys(float*, int32_t*, void*) const { return 0; }
bool AnimationValueInterfaceBase::IsLookAtBlocking() const { return false; }

MetaClassDescription* AnimationValueInterfaceBase::GetOwnDescription() const {
    return GetMetaClassDescription<AnimationValueInterfaceBase>();
}

void* AnimationValueInterfaceBase::GetMostDerivedObject() { return this; }

uint8_t* AnimationValueSerializeContext::Allocate(int32_t n) {
    if (n <= 0) return mpKeyBuffer ? mpKeyBuffer + mUsed : nullptr;
    // The file sizes the buffer; a count it did not size for is refused
    // rather than handed out past the end.
    if (!mpKeyBuffer || mUsed < 0 || int64_t(mUsed) + n > int64_t(mCapacity)) {
        MetaLog("animation key buffer: %d bytes asked for, %d of %d used", n, mUsed, mCapacity);
        return nullptr;
    }
    uint8_t* place = mpKeyBuffer + mUsed;
    // The fit was tested with n itself, but the count grows by the rounded size: 5 bytes at 8 used
    // give offset 8 and move the count to 16. After the last piece the count can exceed the
    // capacity by up to 3, and further requests above 0 are then refused.
    mUsed += (n + 3) & ~3;
    return place;
}

const float* GetFullWeightTable() {
    // Built on the first call and kept until the program ends, so callers may hold the pointer.
    // Reads must stay below kFullWeightCount.
    static const struct Table {
        float mValues[kFullWeightCount];
        Table() {
            for (float& v : mValues)
                v = 1.0f;
        }
    } sTable;
    return sTable.mValues;
}

namespace AnimatedValueResultSet {

void SetScaled(AnimatedValueResult<Quaternion>* r, bool additive, const Quaternion& value, float c,
               bool notANumberScales) {
    // The two tests differ only for a c that is not a number: Scales answers true, the plain
    // comparison false. A c of 0.25 turns an additive rotation of 40 degrees into one of 10.
    if (additive && (notANumberScales ? Scales(c) : c < 0.99999f)) {
        Quaternion scaled;
        Quaternion::SlerpShortestPath(scaled, Quaternion::Identity, value, c);
        // Set stores contribution 0 for an additive value, so c is not carried on to be applied a
        // second time.
        Set(r, true, scaled, c);
        return;
    }
    Set(r, additive, value, c);
}

void SetScaled(AnimatedValueResult<Transform>* r, bool additive, const Transform& value, float c,
               bool notANumberScales) {
    // A plain value is stored whole, with c as the contribution of both translation and rotation;
    // the additive half is not touched.
    if (!additive) {
        r->mValue = value;
        r->mContribution = c;
        r->mRotationContribution = c;
        return;
    }
    r->mAdditiveValue = value;
    if (notANumberScales ? Scales(c) : c < 0.99999f) {
        // Both parts are computed from the unscaled input: a c of 0.5 halves the rotation's angle
        // and turns a translation of (4,0,0) into (2,0,0).
        Quaternion::SlerpShortestPath(r->mAdditiveValue.mRot, Quaternion::Identity, value.mRot, c);
        r->mAdditiveValue.mTrans = value.mTrans * c;
    }
    r->mContribution = 0.0f;
    r->mRotationContribution = 0.0f;
}

}  // namespace AnimatedValueResultSet

namespace {

// The base is never made on its own (its construct step is DoNothing, the
// one of descriptions whose objects only their owner makes); existing values
// go through their virtual destructor.
void DeleteValue(void* object) { delete static_cast<AnimationValueInterfaceBase*>(object); }
// Ends the object through its virtual destructor but leaves the memory to whoever holds it,
// whereas DeleteValue frees it as well.
void DestroyValue(void* object) {
    static_cast<AnimationValueInterfaceBase*>(object)->~AnimationValueInterfaceBase();
}
// Leaves the target unchanged: a copy through the base would carry just the name and flags, so
// whole copies come from Clone.
void CopyNothing(void*, const void*) {}

constexpr MetaTypeFunctions kBaseFunctions{
    nullptr,       &DeleteValue,
    &DoNothing,    &CopyNothing,
    &DestroyValue, &MetaCastingTypeFunctions<AnimationValueInterfaceBase, AnimationValueInterfaceBase>::Cast};

// Measures the members' offsets.
struct Probe final : AnimationValueInterfaceBase {
    // The pure virtuals get empty bodies so that a Probe can be constructed; registration only
    // takes addresses inside it.
    MetaClassDescription* GetValueClass() const override { return nullptr; }
    void ComputeValue(void*, PlaybackController*, float, const float*) override {}
};

}  // namespace

void MetaType<AnimationValueInterfaceBase>::RegisterMetaClass(MetaClassDescription* d) {
    static MetaMemberDescription sName, sFlags;
    // The class has virtual functions, so it is not standard-layout and offsetof is not guaranteed
    // for it. The offsets are measured on a live object instead, counted from its
    // AnimationValueInterfaceBase part.
    const Probe probe;
    const AnimationValueInterfaceBase& base = probe;
    const auto offset = [&base](const void* field) { return Meta::MemberOffset(base, field); };
    d->mTypeFunctions = &kBaseFunctions;
    d->AddMember(&sName, "mName", offset(&base.mName), 0, GetMetaClassDescription<Symbol>());
    // The unsigned flags are described as int32_t, which has the same width, so the type code in
    // the top byte stays part of the described value.
    d->AddMember(&sFlags, "mFlags", offset(&base.mFlags), 0, GetMetaClassDescription<int32_t>());
}

QV_INSTANTIATE(AnimatedValueInterface<float>);
