// Set bodies: the slots, the stored form, the meta operations and the
// description. Included only where an instance is made.
#pragma once

#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/base/metalog.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/meta/system/containers/set.h"

template <class T, class L>
Set<T, L>::~Set() {
    // The container base goes before the nodes.
    this->ReleaseBase();
}

// ---------------------------------------------------------------------------
// Slots

template <class T, class L>
void* Set<T, L>::GetElement(int32_t index) {
    if (index < 0 || index >= this->GetNumElements()) return nullptr;
    return const_cast<T*>(&*Meta::NodeAt(*this, index));
}

template <class T, class L>
void Set<T, L>::RemoveElement(int32_t index) {
    if (index < 0 || index >= this->GetNumElements()) return;
    this->erase(Meta::NodeAt(*this, index));
}

template <class T, class L>
void Set<T, L>::AddElement(int32_t, const void*, const void* value, MetaClassDescription*) {
    if (value)
        this->insert(*static_cast<const T*>(value));
    else
        this->insert(MetaContainerDefault<T>::Make());
}

template <class T, class L>
void Set<T, L>::SetElement(int32_t, const void*, const void*, MetaClassDescription*) {}

// ---------------------------------------------------------------------------
// Meta operations

// Stored as the count and the elements in order, each in its anonymous
// object inside an array object "Set" that is written even when empty.
// Reading adds to the elements held and drops duplicates; every element is
// read even after a failure, and only those that read are added. Elements
// never stored (pointers) are walked the same way, each answering "not
// applicable": none is added, and the set answers "not applicable" when it
// holds or reads any (that is no failure; a damaged count still is one).
template <class T, class L>
int32_t Set<T, L>::MetaOperation_Serialize(void* object, MetaClassDescription*, MetaMemberDescription*,
                                           void* userData) {
    auto* self = static_cast<Set*>(object);
    MetaStream* stream = Meta::StreamOf(userData, "Set");
    if (!stream) return eMetaOp_Fail;
    MetaClassDescription* type = MetaContainerValue<T>::Get();
    if (type && type->HasFlags(MetaFlag_NotSerialized)) {
        auto element = self->begin();
        const Meta::UnstoredElementWalk each{
            type, [](void* cursor) -> const void* { return &*(*static_cast<decltype(element)*>(cursor))++; },
            &element};
        return Meta::SerializeUnstoredElements(stream, self->size(), "Set", nullptr, nullptr, &each);
    }
    return Meta::SerializeSequence(stream, *self, type, "Set", true, &Meta::NoReserve,
                                   [self, stream](const Meta::ElementOperation& serialize) {
                                       T element = MetaContainerDefault<T>::Make();
                                       const int32_t result = serialize(&element, stream);
                                       // An element that did not read is no
                                       // stored value (a set of pointers would
                                       // gain a null its owner walks).
                                       if (result == eMetaOp_Succeed) self->insert(static_cast<T&&>(element));
                                       return result;
                                   });
}

template <class T, class L>
int32_t Set<T, L>::MetaOperation_SerializeFinish(void* object, MetaClassDescription*, MetaMemberDescription*,
                                                 void* userData) {
    return Meta::RunOnEvery(*static_cast<Set*>(object), MetaContainerValue<T>::Get(),
                            ::MetaOperation_SerializeFinish, userData)
               ? eMetaOp_Succeed
               : eMetaOp_Fail;
}

template <class T, class L>
int32_t Set<T, L>::MetaOperation_Equivalence(void* object, MetaClassDescription*, MetaMemberDescription*,
                                             void* userData) {
    return Meta::SequenceEquivalence(*static_cast<Set*>(object), &MetaContainerValue<T>::Get, userData);
}

// ---------------------------------------------------------------------------
// Description

// No object CRC of its own: the default reaches the elements through the
// Baseclass_ContainerInterface member.
template <class T, class L>
void MetaType<Set<T, L>>::RegisterMetaClass(MetaClassDescription* d) {
    using S = Set<T, L>;
    static MetaOperationDescription sOperations[] = {
        {MetaOperation_Serialize, &S::MetaOperation_Serialize},
        {MetaOperation_SerializeFinish, &S::MetaOperation_SerializeFinish},
        {MetaOperation_Equivalence, &S::MetaOperation_Equivalence},
    };
    static MetaMemberDescription sBase;
    Meta::DescribeContainer<S>(d, sOperations, &sBase);
}
