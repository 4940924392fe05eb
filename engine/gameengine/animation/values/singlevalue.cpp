// The constant values: the packed Vector3 and Quaternion ones, the
// SingleValue<T> classes of this area's value types and of the resource
// handles in its reach, and SingleContributionValue<float>.
#include "gameengine/animation/values/singlevalue.h"

#include <type_traits>

#include "gameengine/animation/values/phonemekey.h"
#include "gameengine/animation/mixer/playbackcontroller.h"
#include "gameengine/animation/values/singlevalueimpl.h"
#include "gameengine/animation/values/soundeventname.h"
#include "gameengine/animation/values/vertexsample.h"
#include "gameengine/app/shell/input/inputstandins.h"
#include "gameengine/core/math/compactencoding.h"
#include "gameengine/core/log/log.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/meta/records/recordcatalogue.h"
#include "gameengine/scene/world/scenes/scene.h"
#include "gameengine/scene/world/walk/walkboxes.h"
#include "gameengine/script/runtime/objects/locationinfo.h"
#include "gameengine/script/runtime/objects/scriptenum.h"

// Evaluates constant animation values and reads or writes their packed forms. Evaluation ignores
// time: the stored value goes into the result slot with a contribution, which comes from the
// caller or, for a rotation, from its controller. The stream operations turn one 32-bit word into
// a Vector3 or Quaternion, and the registration code at the end attaches them to the class
// descriptions. The explicit instantiations supply the template code that other sources link
// against.
template <class T>
void SingleValueOf<T>::ComputeValue(void* result, PlaybackController* controller, float,
                                    const float* contribution) {
    float c = contribution ? *contribution : 1.0f;
    // A rotation takes its weight from its controller's tree; evaluated
    // without one (as a mixer's own evaluation may be), from the caller.
    if constexpr (std::is_same_v<T, Quaternion>)
        if (controller) c = controller->GetEffectiveContribution();
    AnimatedValueResultSet::SetScaled(static_cast<AnimatedValueResult<T>*>(result), this->TestFlag16(),
                                      mValue, c);
}

// The body of ComputeValue is visible only in this source, so a further value type needs its own
// line here or it will not link.
template class SingleValueOf<Vector3>;
template class SingleValueOf<Quaternion>;

// Multiplies the two weights and hands the product on: a factor of 0.5 with a caller's 0.5 gives
// 0.25, and with no caller's weight the factor stands alone. The controller is dropped, so it has
// no influence on the result.
template <class T>
void SingleContributionValue<T>::ComputeValue(void* result, PlaybackController*, float,
                                              const float* contribution) {
    const float c = mContributionFactor * (contribution ? *contribution : 1.0f);
    // The qualified call is needed; an unqualified one would dispatch back to this override and
    // never end.
    SingleValue<T>::ComputeValue(result, nullptr, 0.0f, &c);
}

template <class T>
MetaClassDescription* SingleContributionValue<T>::GetOwnDescription() const {
    return GetMetaClassDescription<SingleContributionValue>();
}

// The top two bits choose the scale, and the lower thirty hold x, y and z, ten bits each from the
// lowest up. For 0x40000000 the index is 1, so the scale is 1.5, and all three codes are 0 within
// the range -1.5 to 1.5.
Vector3 DecodePackedVector3(uint32_t word) {
    static const float kScales[4] = {1.0f, 1.5f, 2.0f, 2.0f};
    const uint32_t index = word >> 30;
    // SingleVector3Value refuses such words before decoding, so this branch is for direct callers.
    if (index == 3) EngineLog("animation", "packed vector word 0x%08X names no scale; read with 2.0", word);
    const float s = kScales[index];
    return {DequantizeFloat(word & 0x3FFu, 10, -s, s), DequantizeFloat((word >> 10) & 0x3FFu, 10, -s, s),
            DequantizeFloat((word >> 20) & 0x3FFu, 10, -s, s)};
}

// Reading accepts both stored forms, and writing produces just the full one. A packed value that
// is loaded and saved therefore takes more room, the marker word and then the vector.
int32_t SingleVector3Value::MetaOperation_Serialize(void* object, MetaClassDescription*,
                                                    MetaMemberDescription*, void* userData) {
    auto* self = static_cast<SingleVector3Value*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (!self || !stream) return eMetaOp_Fail;
    MetaClassDescription* vector = GetMetaClassDescription<Vector3>();
    // Starts as the escape because the write path sends it unchanged; the read path overwrites it.
    uint32_t word = kPackedVector3Escape;
    if (stream->IsWrite()) {
        // The full vector keeps every value exactly; a packed word would not.
        if (!stream->serialize_uint32(word)) return eMetaOp_Fail;
        return Meta::PerformOperation(&self->mValue, vector, nullptr, ::MetaOperation_Serialize, stream);
    }
    if (!stream->serialize_uint32(word)) return eMetaOp_Fail;
    // Must come before the scale check. The escape has all bits set, so its top two bits are also
    // 3 and it would be refused as a bad packed word.
    if (word == kPackedVector3Escape)
        return Meta::PerformOperation(&self->mValue, vector, nullptr, ::MetaOperation_Serialize, stream);
    // On this failure the word has already been taken from the stream, while mValue keeps what it
    // held.
    if ((word >> 30) == 3u) {
        EngineLog("animation", "SingleVector3Value %s: packed word 0x%08X names no scale; not read",
                  self->mName.AsDebugString(), word);
        return eMetaOp_Fail;
    }
    self->mValue = DecodePackedVector3(word);
    return eMetaOp_Succeed;
}

// One word in both directions, with no full-size escape as the vector has. Four floats are
// squeezed into 32 bits, so a value may come back slightly changed after a save and load.
int32_t SingleQuaternionValue::MetaOperation_Serialize(void* object, MetaClassDescription*,
                                                       MetaMemberDescription*, void* userData) {
    auto* self = static_cast<SingleQuaternionValue*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (!self || !stream) return eMetaOp_Fail;
    uint32_t word = 0;
    if (stream->IsWrite()) {
        // Packs a copy, so saving leaves mValue as it was.
        Quaternion packed = self->mValue;
        word = packed.Pack32();
        return stream->serialize_uint32(word) ? eMetaOp_Succeed : eMetaOp_Fail;
    }
    if (!stream->serialize_uint32(word)) return eMetaOp_Fail;
    UnpackQuaternion32(self->mValue, word);
    return eMetaOp_Succeed;
}

MetaClassDescription* SingleVector3Value::GetOwnDescription() const {
    return GetMetaClassDescription<SingleVector3Value>();
}

MetaClassDescription* SingleQuaternionValue::GetOwnDescription() const {
    return GetMetaClassDescription<SingleQuaternionValue>();
}

namespace {

// The value interface as the one member; the serializer, when given, as the
// one operation.
template <class V>
void Describe(MetaClassDescription* d, MetaOperation serialize) {
    // These statics exist once for each V, so every class gets its own descriptions. They must be
    // static because the class description keeps using them after this function returns.
    static MetaMemberDescription sBase;
    static MetaOperationDescription sOperations[] = {{MetaOperation_Serialize, serialize}};
    d->mTypeFunctions = &MetaCastingTypeFunctions<V, AnimationValueInterfaceBase>::kTable;
    // Without a serializer nothing is installed, and the null entry in the table is never handed
    // over.
    if (serialize) d->InstallOperations(sOperations);
    // Offset 0 states that the interface base lies at the very start of V; a class with another
    // base in front of it could not be described this way.
    d->AddBaseClass(&sBase, "Baseclass_AnimationValueInterfaceBase", 0,
                    GetMetaClassDescription<AnimationValueInterfaceBase>());
}

}  // namespace

void MetaType<SingleVector3Value>::RegisterMetaClass(MetaClassDescription* d) {
    Describe<SingleVector3Value>(d, &SingleVector3Value::MetaOperation_Serialize);
}

void MetaType<SingleQuaternionValue>::RegisterMetaClass(MetaClassDescription* d) {
    Describe<SingleQuaternionValue>(d, &SingleQuaternionValue::MetaOperation_Serialize);
}

// Passes no serializer, so this class gets its base member and no operation of its own.
template <class T>
void MetaType<SingleContributionValue<T>>::RegisterMetaClass(MetaClassDescription* d) {
    Describe<SingleContributionValue<T>>(d, nullptr);
}

// Each line emits the whole class for one type, which needs that type complete; this is why the
// headers above are included although singlevalue.h only forward-declares many of them. A type
// declared there still needs an instantiation somewhere to link.
template class SingleValue<int32_t>;
template class SingleValue<float>;
template class SingleValue<bool>;
template class SingleValue<uint64_t>;
template class SingleValue<Vector2>;
template class SingleValue<Vector3>;
template class SingleValue<Vector4>;
template class SingleValue<Color>;
template class SingleValue<Polar>;
template class SingleValue<Quaternion>;
template class SingleValue<Transform>;
template class SingleValue<Symbol>;
template class SingleValue<String>;
template class SingleValue<ScriptEnum>;
template class SingleValue<Handle<D3DMesh>>;
template class SingleValue<Handle<K7Texture>>;
template class SingleValue<Handle<PropertySet>>;
template class SingleValue<Handle<Scene>>;
template class SingleValue<Handle<WalkBoxes>>;
template class SingleValue<SoundEventName<0>>;
template class SingleValue<SoundEventName<1>>;
template class SingleValue<SoundEventName<2>>;
template class SingleValue<K7PositionSample>;
template class SingleValue<K7NormalSample>;
template class SingleValue<PhonemeKey>;
template class SingleValue<LocationInfo>;
template class SingleValue<CompressedPathBlockingValueRecords::CompressedPathInfoKey>;
// Counterpart of the QV_DECLARE_INSTANCE line in the header. It follows the member definitions
// above, which must be visible for their code to be generated.
QV_INSTANTIATE(SingleContributionValue<float>);
