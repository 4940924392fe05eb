// List bodies: positional walks, node iterators, the stored form, the meta
// operations and the description. Included only where an instance is made.
#pragma once

#include "gameengine/meta/system/containers/list.h"
#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/base/metalog.h"
#include "gameengine/meta/system/stream/metastream.h"

// Implements List on top of two ways of reaching a node. The positional slots go through Walk,
// which turns an index into a list position or end(), so each of them costs a walk along the
// links. The iterator slots keep a list position in a heap-like cell inside Iterator, which
// CreateIterator makes, IteratorNext advances and ResetIterator replaces. The meta operations cast
// the untyped object back to List and pass the walk over the elements to shared Meta helpers;
// RegisterMetaClass installs them in the description.
template <class T>
List<T>::~List() = default;

template <class T>
typename List<T>::Position List<T>::Walk(int32_t index) {
    if (index < 0) index = 0;
    // Tested after the clamp, so an empty list gives end() even for index 0 and NodeAt gets only
    // positions that exist. With 3 elements, -5 finds the first node, 2 the last, and 3 gives
    // end().
    if (size_t(index) >= this->size()) return this->end();
    return Meta::NodeAt(*this, index);
}

// ---------------------------------------------------------------------------
// Slots

template <class T>
void* List<T>::GetElement(int32_t index) {
    const Position at = Walk(index);
    // end() holds no element and must not be dereferenced, so it becomes null.
    return at == this->end() ? nullptr : &*at;
}

template <class T>
ContainerInterface::Iterator List<T>::CreateIterator() {
    // On an empty list begin() equals end(), so the new iterator is at its end at once.
    return Meta::MakeIteratorCell(this->begin());
}

template <class T>
void List<T>::ResetIterator(Iterator& iterator) {
    // The old cell has to be released before the assignment overwrites the only pointer to it held
    // here. An iterator without a deleter is simply replaced.
    if (iterator.mpDeleter) iterator.mpDeleter(iterator.mpState);
    iterator = CreateIterator();
}

template <class T>
bool List<T>::IteratorAtEnd(const Iterator& iterator) {
    const Position* cell = Meta::IteratorCell<Position>(iterator);
    // An iterator with no cell counts as finished, so a loop over it stops at once.
    return !cell || *cell == this->end();
}

template <class T>
bool List<T>::IteratorNext(Iterator& iterator) {
    Position* cell = Meta::IteratorCell<Position>(iterator);
    // Advancing past end() is undefined, so a finished iterator stays where it is.
    if (!cell || *cell == this->end()) return false;
    // Tells whether the new position holds an element. With 2 elements the first call gives true,
    // the second moves to end() and gives false, and later calls give false without moving.
    return ++*cell != this->end();
}

// The position is counted by walking from the first node.
template <class T>
void List<T>::IteratorGetElementName(const Iterator& iterator, String& out) {
    const Position* cell = Meta::IteratorCell<Position>(iterator);
    // A cell on the third node gives 2, one at the end gives the count, and a missing cell gives
    // 0. Naming every element this way takes quadratic time.
    int32_t index = 0;
    for (Position p = this->begin(); cell && p != *cell && p != this->end(); ++p)
        ++index;
    Meta::PositionName(out, index);
}

template <class T>
void* List<T>::IteratorGetElement(const Iterator& iterator) {
    // The end test also covers a missing cell, so both dereferences are valid: the first yields
    // the list position, the second the element.
    return IteratorAtEnd(iterator) ? nullptr : &**Meta::IteratorCell<Position>(iterator);
}

template <class T>
void* List<T>::IteratorGetKey(const Iterator&) {
    return nullptr;
}

template <class T>
void List<T>::RemoveElement(int32_t index) {
    const Position at = Walk(index);
    // Only the erased node goes away. Iterators on other nodes stay valid, but one standing on
    // this node must not be used again.
    if (at != this->end()) this->erase(at);
}

template <class T>
void List<T>::AddElement(int32_t index, const void*, const void* value, MetaClassDescription*) {
    // No end test is needed, as inserting before end() appends. With 3 elements, index 7 adds at
    // the back and -1 at the front.
    const Position at = Walk(index);
    if (value)
        this->insert(at, *static_cast<const T*>(value));
    else
        this->insert(at, MetaContainerDefault<T>::Make());
}

template <class T>
void List<T>::SetElement(int32_t index, const void*, const void* value, MetaClassDescription*) {
    const Position at = Walk(index);
    if (at == this->end()) return;
    // The value may be the element being replaced.
    T replacement = value ? T(*static_cast<const T*>(value)) : MetaContainerDefault<T>::Make();
    // erase returns the node after the removed one, and inserting before it keeps the position:
    // replacing index 1 of a, b, c with x gives a, x, c. Pointers to the old element are dead
    // afterwards.
    this->insert(this->erase(at), static_cast<T&&>(replacement));
}

// ---------------------------------------------------------------------------
// Meta operations

// Stored as the count and an array object "List" holding the elements in
// order. Reading appends; every element is handled even after a failure.
template <class T>
int32_t List<T>::MetaOperation_Serialize(void* object, MetaClassDescription*, MetaMemberDescription*,
                                         void* userData) {
    auto* self = static_cast<List*>(object);
    MetaStream* stream = Meta::StreamOf(userData, "List");
    if (!stream) return eMetaOp_Fail;
    return Meta::SerializeSequence(stream, *self, MetaContainerValue<T>::Get(), "List", true,
                                   &Meta::NoReserve, [self, stream](const Meta::ElementOperation& serialize) {
                                       // The default element is linked in first and then read in
                                       // place, so it stays in the list even if its read fails.
                                       // List nodes do not move, which keeps its address good.
                                       return serialize(&self->emplace_back(MetaContainerDefault<T>::Make()),
                                                        stream);
                                   });
}

template <class T>
int32_t List<T>::MetaOperation_SerializeFinish(void* object, MetaClassDescription*, MetaMemberDescription*,
                                               void* userData) {
    return Meta::RunOnEvery(*static_cast<List*>(object), MetaContainerValue<T>::Get(),
                            ::MetaOperation_SerializeFinish, userData)
               ? eMetaOp_Succeed
               : eMetaOp_Fail;
}

template <class T>
int32_t List<T>::MetaOperation_Equivalence(void* object, MetaClassDescription*, MetaMemberDescription*,
                                           void* userData) {
    return Meta::SequenceEquivalence(*static_cast<List*>(object), &MetaContainerValue<T>::Get, userData);
}

// The elements fold into the running CRC; the list adds nothing of its own.
template <class T>
int32_t List<T>::MetaOperation_ObjectCrc(void* object, MetaClassDescription*, MetaMemberDescription*,
                                         void* userData) {
    return Meta::RunOnEvery(*static_cast<List*>(object), MetaContainerValue<T>::Get(),
                            ::MetaOperation_ObjectCrc, userData, true)
               ? eMetaOp_Succeed
               : eMetaOp_Fail;
}

// ---------------------------------------------------------------------------
// Description

template <class T>
void MetaType<List<T>>::RegisterMetaClass(MetaClassDescription* d) {
    using L = List<T>;
    // One table per element type, static so that it remains valid after registration returns.
    static MetaOperationDescription sOperations[] = {
        {MetaOperation_Serialize, &L::MetaOperation_Serialize},
        {MetaOperation_SerializeFinish, &L::MetaOperation_SerializeFinish},
        {MetaOperation_Equivalence, &L::MetaOperation_Equivalence},
        {MetaOperation_ObjectCrc, &L::MetaOperation_ObjectCrc},
    };
    static MetaMemberDescription sBase;
    Meta::DescribeContainer<L>(d, sOperations, &sBase);
}
