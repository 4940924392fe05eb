// Bodies of the KeyframedValue<T> templates and their descriptions; included
// only by the .cpp files that instantiate them (keyframedvalue.cpp and the
// layout tables' generated files).
#pragma once

#include <type_traits>

#include "gameengine/meta/dcarrayimpl.h"
#include "gameengine/meta/keyframedvalue.h"
#include "gameengine/meta/memberserializer.h"
#include "gameengine/meta/metamemberoffset.h"
#include "gameengine/meta/metastream.h"

// Supplies the shared code behind every KeyframedValue<T>: its description, its serialisation and
// the repair of its keys after a read. The sample description leaves mRecipTimeToNextSample out of
// the stored form, so a freshly read value has no usable reciprocals until RecomputeKeys fills
// them in. MetaOperation_Serialize makes that call, and the description of KeyframedValue<T>
// installs it as the type's serialise operation.
template <class T>
MetaClassDescription* KeyframedValue<T>::GetOwnDescription() const {
    return GetMetaClassDescription<KeyframedValue<T>>();
}

// Derives each key's reciprocal from its successor, so the samples must already be in ascending
// time order. Code that changes key times or adds keys has to run this again.
template <class T>
void KeyframedValue<T>::RecomputeKeys() {
    const int32_t count = mSamples.GetSize();
    for (int32_t i = 0; i < count; ++i) {
        Sample& s = mSamples[i];
        if (i + 1 < count) {
            const float gap = mSamples[i + 1].mTime - s.mTime;
            // Keys at 1.0 and 1.5 give 1 / 0.5 = 2.0. Keys at the same time, closer than 0.0001 or
            // out of order give 0, which avoids a division by zero or a huge factor.
            s.mRecipTimeToNextSample = gap > 0.0001f ? 1.0f / gap : 0.0f;
        } else {
            // The last key has no successor, so it takes a fixed 1 in place of a quotient.
            s.mRecipTimeToNextSample = 1.0f;
        }
        // A bool cannot be blended, so this overrides even a mode that was stored explicitly.
        if constexpr (std::is_same_v<T, bool>) s.mTangentMode = eTangentStepped;
        // Only an unknown mode is derived, from the older interpolate flag; a mode that was stored
        // explicitly stays as it is. Text is stepped whatever the flag says.
        if (s.mTangentMode == eTangentUnknown) {
            if constexpr (std::is_same_v<T, String>)
                s.mTangentMode = eTangentStepped;
            else
                s.mTangentMode = s.mbInterpolateToNextKey ? eTangentKnot : eTangentStepped;
        }
    }
}

template <class T>
int32_t KeyframedValue<T>::MetaOperation_Serialize(void* object, MetaClassDescription* d,
                                                   MetaMemberDescription* m, void* userData) {
    const int32_t result = Meta::DefaultSerialize(object, d, m, userData);
    auto* stream = static_cast<MetaStream*>(userData);
    // Only a complete read needs the rebuild. Writing leaves the keys untouched, and after a
    // failed read they are left as they arrived.
    if (result == eMetaOp_Succeed && stream && stream->IsRead())
        static_cast<KeyframedValue*>(object)->RecomputeKeys();
    return result;
}

template <class T>
void MetaType<KeyframedValueSample<T>>::RegisterMetaClass(MetaClassDescription* d) {
    using S = KeyframedValueSample<T>;
    // The description is handed the addresses of these records, so they are static; each T gets
    // its own set.
    static MetaMemberDescription sTime, sInterpolate, sTangent, sValue, sRecip;
    static MetaEnumDescription sModes[5];
    d->mTypeFunctions = &MetaTypeFunctionsOf<S>::kTable;
    d->AddMember(&sTime, "mTime", offsetof(S, mTime), 0, GetMetaClassDescription<float>());
    d->AddMember(&sInterpolate, "mbInterpolateToNextKey", offsetof(S, mbInterpolateToNextKey),
                 MetaFlag_NoObjectCrc, GetMetaClassDescription<bool>());
    // The mode is described as an int32_t with named values, so the enumeration has to keep that
    // size.
    MetaMemberDescription* tangent = d->AddMember(&sTangent, "mTangentMode", offsetof(S, mTangentMode),
                                                  MetaFlag_EnumInt, GetMetaClassDescription<int32_t>());
    tangent->AddValue(&sModes[0], "eTangentUnknown", eTangentUnknown);
    tangent->AddValue(&sModes[1], "eTangentStepped", eTangentStepped);
    tangent->AddValue(&sModes[2], "eTangentKnot", eTangentKnot);
    tangent->AddValue(&sModes[3], "eTangentSmooth", eTangentSmooth);
    tangent->AddValue(&sModes[4], "eTangentFlat", eTangentFlat);
    d->AddMember(&sValue, "mValue", offsetof(S, mValue), 0, GetMetaClassDescription<T>());
    // Described but flagged as not serialized, since RecomputeKeys can always derive it from the
    // key times.
    d->AddMember(&sRecip, "mRecipTimeToNextSample", offsetof(S, mRecipTimeToNextSample),
                 MetaFlag_NotSerialized | MetaFlag_Bit20 | MetaFlag_NoObjectCrc,
                 GetMetaClassDescription<float>());
}

template <class T>
void MetaType<KeyframedValue<T>>::RegisterMetaClass(MetaClassDescription* d) {
    using K = KeyframedValue<T>;
    static MetaOperationDescription sOperations[] = {{MetaOperation_Serialize, &K::MetaOperation_Serialize}};
    static MetaMemberDescription sValueBase, sKeyedBase, sMin, sMax, sSamples;
    // A base class has no member name to give to offsetof, so offsets are measured on a real
    // object. K must therefore be default constructible.
    const K probe;
    const auto offset = [&probe](const void* part) { return Meta::MemberOffset(probe, part); };
    d->mTypeFunctions = &MetaCastingTypeFunctions<K, KeyframedValueInterface>::kTable;
    d->InstallOperations(sOperations);
    // The cast moves the pointer to the base part inside the probe, so its distance from the
    // probe's start is the base's offset, which need not be zero for the second base.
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
