// Deque bodies: the slots, the stored form, the meta operations and the
// description. Included only where an instance is made.
#pragma once

#include "gameengine/meta/system/containers/deque.h"
#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/system/stream/metastream.h"

// Gives Deque its behaviour in two layers. The positional slots test the index against
// GetNumElements and then work on the standard deque directly, so a bad index ends in null or no
// change. The meta operations are static functions that cast the untyped object back to Deque and
// leave the walk to shared Meta helpers, with the element description taken from
// MetaContainerValue<T>. RegisterMetaClass puts those operations into the type's description,
// where generic code finds them.
template <class T>
Deque<T>::~Deque() = default;

template <class T>
void* Deque<T>::GetElement(int32_t index) {
    // With 3 elements, 0 to 2 pass, while -1 and 3 give null. The negative test must come before
    // the cast below, which would turn -1 into a huge index.
    if (index < 0 || index >= this->GetNumElements()) return nullptr;
    return &(*this)[size_t(index)];
}

template <class T>
void Deque<T>::RemoveElement(int32_t index) {
    // An index equal to the count must stop here, since erasing at end() is undefined.
    if (index < 0 || index >= this->GetNumElements()) return;
    this->erase(this->begin() + index);
}

template <class T>
void Deque<T>::AddElement(int32_t, const void*, const void* value, MetaClassDescription*) {
    // Index and key are ignored: the new element goes to the back whatever position was asked for.
    if (value)
        this->push_back(*static_cast<const T*>(value));
    else
        this->emplace_back();
}

template <class T>
void Deque<T>::SetElement(int32_t, const void*, const void*, MetaClassDescription*) {}

// Stored as the count and the elements front to back, with no object or
// element bracket. Reading appends; every element is handled.
template <class T>
int32_t Deque<T>::MetaOperation_Serialize(void* object, MetaClassDescription*, MetaMemberDescription*,
                                          void* userData) {
    auto* self = static_cast<Deque*>(object);
    MetaStream* stream = Meta::StreamOf(userData, "Deque");
    if (!stream) return eMetaOp_Fail;
    return Meta::SerializeSequence(stream, *self, MetaContainerValue<T>::Get(), "Deque", false,
                                   &Meta::NoReserve, [self, stream](const Meta::ElementOperation& serialize) {
                                       // The element is read into a local and then moved to the
                                       // back, even when its read failed, so each call adds
                                       // exactly one element.
                                       T element = T();
                                       const int32_t result = serialize(&element, stream);
                                       self->push_back(static_cast<T&&>(element));
                                       return result;
                                   });
}

template <class T>
int32_t Deque<T>::MetaOperation_SerializeFinish(void* object, MetaClassDescription*, MetaMemberDescription*,
                                                void* userData) {
    return Meta::RunOnEvery(*static_cast<Deque*>(object), MetaContainerValue<T>::Get(),
                            ::MetaOperation_SerializeFinish, userData)
               ? eMetaOp_Succeed
               : eMetaOp_Fail;
}

template <class T>
int32_t Deque<T>::MetaOperation_Equivalence(void* object, MetaClassDescription*, MetaMemberDescription*,
                                            void* userData) {
    return Meta::SequenceEquivalence(*static_cast<Deque*>(object), &MetaContainerValue<T>::Get, userData);
}

template <class T>
void MetaType<Deque<T>>::RegisterMetaClass(MetaClassDescription* d) {
    using Q = Deque<T>;
    static MetaOperationDescription sOperations[] = {
        {MetaOperation_Serialize, &Q::MetaOperation_Serialize},
        {MetaOperation_SerializeFinish, &Q::MetaOperation_SerializeFinish},
        {MetaOperation_Equivalence, &Q::MetaOperation_Equivalence},
    };
    // Static, like the operation table, because the description is given its address and may
    // outlive this call.
    static MetaMemberDescription sBase;
    Meta::DescribeContainer<Q>(d, sOperations, &sBase, false);
}
