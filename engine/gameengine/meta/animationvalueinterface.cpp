// The descriptions of the animated-value bases.
#include "gameengine/meta/animationvalueinterface.h"

#include "gameengine/meta/metamemberoffset.h"

// Describes the animated-value base to the meta system, with its type functions and its two
// fields. The virtual functions answer for the base itself, and AnimatedValueInterface<T>
// overrides them to answer for its own type.
AnimationValueInterfaceBase::~AnimationValueInterfaceBase() = default;

MetaClassDescription* AnimationValueInterfaceBase::GetOwnDescription() const {
    return GetMetaClassDescription<AnimationValueInterfaceBase>();
}

void* AnimationValueInterfaceBase::GetMostDerivedObject() { return this; }

namespace {

// The base is never made on its own; existing values go through their
// virtual destructor.
void DeleteValue(void* object) { delete static_cast<AnimationValueInterfaceBase*>(object); }
// Ends the object through its virtual destructor but, unlike DeleteValue, leaves its memory
// allocated.
void DestroyValue(void* object) {
    static_cast<AnimationValueInterfaceBase*>(object)->~AnimationValueInterfaceBase();
}
void Nothing(void*) {}
void CopyNothing(void*, const void*) {}

constexpr MetaTypeFunctions kBaseFunctions{
    nullptr,       &DeleteValue,
    &Nothing,      &CopyNothing,
    &DestroyValue, &MetaCastingTypeFunctions<AnimationValueInterfaceBase, AnimationValueInterfaceBase>::Cast};

}  // namespace

void MetaType<AnimationValueInterfaceBase>::RegisterMetaClass(MetaClassDescription* d) {
    // Static, so the addresses given to AddMember stay valid after this returns.
    static MetaMemberDescription sName, sFlags;
    const AnimationValueInterfaceBase probe;
    const auto offset = [&probe](const void* field) { return Meta::MemberOffset(probe, field); };
    d->mTypeFunctions = &kBaseFunctions;
    d->AddMember(&sName, "mName", offset(&probe.mName), 0, GetMetaClassDescription<Symbol>());
    // Described as signed over an unsigned field of equal width: a type code of 128 or more reads
    // as negative.
    d->AddMember(&sFlags, "mFlags", offset(&probe.mFlags), 0, GetMetaClassDescription<int32_t>());
}

// Emits the instance that the header declares extern.
QV_INSTANTIATE(AnimatedValueInterface<float>);
