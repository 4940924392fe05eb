// The keyframed values: key data, the stored form and the descriptions.
#include "gameengine/meta/system/animated/keyframedvalueimpl.h"

#include <cstddef>
#include <cstring>

// Reads a key's time and tangent mode without knowing the value type: the virtual GetNumKeys and
// GetKey supply the sample, and the field is copied from its offset in a float sample. The asserts
// below guard that shared layout at compile time.
KeyframedValueInterface::~KeyframedValueInterface() = default;

// The key part of a sample lies before its value, so it sits at the same
// places whatever the value type.
static_assert(offsetof(KeyframedValueSample<float>, mTime) == 0);
static_assert(offsetof(KeyframedValueSample<float>, mTangentMode) ==
              offsetof(KeyframedValueSample<Quaternion>, mTangentMode));

// A result of 0.0 may also be a real key's time, so callers that must tell them apart check the
// index against GetNumKeys.
float KeyframedValueInterface::GetKeyTime(int32_t index) {
    const void* sample = index >= 0 && index < GetNumKeys() ? GetKey(index) : nullptr;
    if (!sample) return 0.0f;
    float time;
    // The sample may hold another value type, so its bytes are copied rather than read through a
    // float sample pointer.
    std::memcpy(&time, static_cast<const char*>(sample) + offsetof(KeyframedValueSample<float>, mTime),
                sizeof(time));
    return time;
}

int32_t KeyframedValueInterface::GetKeyTangentMode(int32_t index) {
    const void* sample = index >= 0 && index < GetNumKeys() ? GetKey(index) : nullptr;
    // 0 equals eTangentUnknown.
    if (!sample) return 0;
    int32_t mode;
    std::memcpy(&mode, static_cast<const char*>(sample) + offsetof(KeyframedValueSample<float>, mTangentMode),
                sizeof(mode));
    return mode;
}

MetaClassDescription* KeyframedValueInterface::GetOwnDescription() const {
    return GetMetaClassDescription<KeyframedValueInterface>();
}

// Without this override the inherited one would report KeyframedValue<String>.
MetaClassDescription* KeyframedValueSteppedString::GetOwnDescription() const {
    return GetMetaClassDescription<KeyframedValueSteppedString>();
}

void MetaType<KeyframedValueInterface>::RegisterMetaClass(MetaClassDescription* d) {
    d->AddFlags(MetaFlag_NotSerialized | MetaFlag_NoObjectCrc);
    d->mTypeFunctions = &MetaCastingTypeFunctions<KeyframedValueInterface, KeyframedValueInterface>::kTable;
}

QV_INSTANTIATE(KeyframedValueSample<float>);
QV_INSTANTIATE_CONTAINER(DCArray<KeyframedValueSample<float>>);
QV_INSTANTIATE(KeyframedValue<float>);
