// The descriptions of the sound event names: two stored Symbols, equality by
// the event identity, and constructors that give each type its kind.
#include "gameengine/animation/values/soundeventname.h"

#include "gameengine/animation/mixer/animationmixertypedimpl.h"

#include <cstddef>

#include "gameengine/meta/system/description/metaoperations.h"

// Registers the sound event name types with the meta system and compiles their mixers. The base
// type lists its two Symbols as members, and each numbered type adds only a base class link, so it
// reaches those Symbols through the base. Both levels install the same equivalence operation,
// which reports its answer through the request and uses the return value only for success or
// failure.
int32_t SoundEventNameBase::MetaOperation_Equivalence(void* object, MetaClassDescription*,
                                                      MetaMemberDescription*, void* userData) {
    auto* request = static_cast<EquivalenceRequest*>(userData);
    if (!object || !request || !request->mpOther) return eMetaOp_Fail;
    request->mbEqual = *static_cast<const SoundEventNameBase*>(object) ==
                       *static_cast<const SoundEventNameBase*>(request->mpOther);
    return eMetaOp_Succeed;
}

void MetaType<SoundEventNameBase>::RegisterMetaClass(MetaClassDescription* d) {
    static MetaOperationDescription sOperations[] = {
        {MetaOperation_Equivalence, &SoundEventNameBase::MetaOperation_Equivalence}};
    // The kind gets no member record here, so a reader of the description sees two fields only.
    static MetaMemberDescription sGuid, sDisplay;
    d->mTypeFunctions = &MetaTypeFunctionsOf<SoundEventNameBase>::kTable;
    d->InstallOperations(sOperations);
    d->AddMember(&sGuid, "mEventGuid", offsetof(SoundEventNameBase, mEventGuid), 0,
                 GetMetaClassDescription<Symbol>());
    d->AddMember(&sDisplay, "mEventDisplayName", offsetof(SoundEventNameBase, mEventDisplayName), 0,
                 GetMetaClassDescription<Symbol>());
}

template <int N>
void MetaType<SoundEventName<N>>::RegisterMetaClass(MetaClassDescription* d) {
    // The shared operation casts the object straight to the base. That holds because the base sits
    // at offset 0, as the link below states.
    static MetaOperationDescription sOperations[] = {
        {MetaOperation_Equivalence, &SoundEventNameBase::MetaOperation_Equivalence}};
    static MetaMemberDescription sBase;
    d->mTypeFunctions = &MetaTypeFunctionsOf<SoundEventName<N>>::kTable;
    d->InstallOperations(sOperations);
    d->AddBaseClass(&sBase, "Baseclass_SoundEventNameBase", 0, GetMetaClassDescription<SoundEventNameBase>());
}

// The template bodies are in this file, so a further N needs its line here and its extern line in
// the header.
template struct MetaType<SoundEventName<0>>;
template struct MetaType<SoundEventName<1>>;
template struct MetaType<SoundEventName<2>>;

// The mixers of the three name types.
template class AnimationMixer<SoundEventName<0>>;
template class AnimationMixer<SoundEventName<1>>;
template class AnimationMixer<SoundEventName<2>>;
