// The keyframed values: key data, the stored form and the descriptions.
#include "gameengine/meta/keyframedvalueimpl.h"

// Gives the keyframed value types their runtime descriptions and compiles the float templates.
// GetOwnDescription is how code holding only a base pointer reaches the description of the actual
// type.
KeyframedValueInterface::~KeyframedValueInterface() = default;

MetaClassDescription* KeyframedValueInterface::GetOwnDescription() const {
    return GetMetaClassDescription<KeyframedValueInterface>();
}

MetaClassDescription* KeyframedValueSteppedString::GetOwnDescription() const {
    return GetMetaClassDescription<KeyframedValueSteppedString>();
}

void MetaType<KeyframedValueInterface>::RegisterMetaClass(MetaClassDescription* d) {
    d->AddFlags(MetaFlag_NotSerialized | MetaFlag_NoObjectCrc);
    d->mTypeFunctions = &MetaCastingTypeFunctions<KeyframedValueInterface, KeyframedValueInterface>::kTable;
}

QV_INSTANTIATE(KeyframedValueSample<float>);
QV_INSTANTIATE_CONTAINER(DCArray<KeyframedValueSample<float>>);
// Describing KeyframedValue<float> asks for the description of its sample array, whose element is
// the sample type, so the three are instantiated together.
QV_INSTANTIATE(KeyframedValue<float>);
