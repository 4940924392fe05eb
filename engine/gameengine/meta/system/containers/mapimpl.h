// Map bodies: the keyed slots, node iterators, the stored form, the meta
// operations and the description. Included only where an instance is made.
#pragma once

#include <type_traits>

#include "gameengine/meta/system/containers/map.h"
#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/base/metalog.h"
#include "gameengine/meta/system/stream/metastream.h"

namespace map_detail {

// The bracket around a stored value: String and Symbol keys name it, other
// keys make it anonymous.
template <class K>
uint32_t BeginValue(MetaStream* stream, const K& key) {
    // Named objects are closed by their key, so the anonymous branch alone has a token to hand
    // back. The 0 at the end stands in for the named cases, where EndValue ignores it.
    if constexpr (std::is_same_v<K, String>)
        stream->BeginObject(key.c_str(), nullptr);
    else if constexpr (std::is_same_v<K, Symbol>)
        stream->BeginObjectBySymbol(key, nullptr);
    else
        return stream->BeginAnonObject(nullptr);
    return 0;
}

// Closes what BeginValue opened, picking the branch by the same key type. The key must still hold
// the value it had at BeginValue, and the token must be the one that call returned.
template <class K>
void EndValue(MetaStream* stream, const K& key, uint32_t token) {
    if constexpr (std::is_same_v<K, String>)
        stream->EndObject(key.c_str());
    else if constexpr (std::is_same_v<K, Symbol>)
        stream->EndObjectBySymbol(key);
    else
        stream->EndAnonObject(token);
}

}  // namespace map_detail

// Member and base destructors run after this body, so the entries still exist while ReleaseBase
// runs.
template <class K, class V, class L>
Map<K, V, L>::~Map() {
    // The container base goes before the nodes.
    this->ReleaseBase();
}

// ---------------------------------------------------------------------------
// Slots

template <class K, class V, class L>
void Map<K, V, L>::KeyText(String& out, const K& key) {
    // Cleared first, so text from an earlier call cannot remain if the key type's operation writes
    // nothing.
    out.clear();
    Meta::ElementOperation(MetaContainerValue<K>::Get(), ::MetaOperation_ToString)(&key, &out);
}

template <class K, class V, class L>
void Map<K, V, L>::GetElementName(String& out, int32_t index) {
    if (index < 0 || index >= this->GetNumElements()) {
        out.clear();
        return;
    }
    KeyText(out, Meta::NodeAt(*this, index)->first);
}

template <class K, class V, class L>
void* Map<K, V, L>::GetElement(int32_t index) {
    if (index < 0 || index >= this->GetNumElements()) return nullptr;
    return &Meta::NodeAt(*this, index)->second;
}

// The iterator owns a heap cell holding a tree position. The cell goes back through mpDeleter, as
// ResetIterator does, not by a plain overwrite of the iterator.
template <class K, class V, class L>
ContainerInterface::Iterator Map<K, V, L>::CreateIterator() {
    return Meta::MakeIteratorCell(this->begin());
}

template <class K, class V, class L>
void Map<K, V, L>::ResetIterator(Iterator& iterator) {
    // The old cell is released before the assignment replaces its pointer; afterwards nothing
    // would refer to it.
    if (iterator.mpDeleter) iterator.mpDeleter(iterator.mpState);
    iterator = CreateIterator();
}

template <class K, class V, class L>
bool Map<K, V, L>::IteratorAtEnd(const Iterator& iterator) {
    const Position* cell = Meta::IteratorCell<Position>(iterator);
    // An iterator without a cell counts as being at the end, so the name, element and key slots
    // below can test this once and then dereference.
    return !cell || *cell == this->end();
}

// Steps forward and answers whether the iterator now stands on an entry. With two entries the
// first call answers true, the second moves to the end and answers false, and later calls answer
// false without moving, since stepping past end() is undefined.
template <class K, class V, class L>
bool Map<K, V, L>::IteratorNext(Iterator& iterator) {
    Position* cell = Meta::IteratorCell<Position>(iterator);
    if (!cell || *cell == this->end()) return false;
    return ++*cell != this->end();
}

template <class K, class V, class L>
void Map<K, V, L>::IteratorGetElementName(const Iterator& iterator, String& out) {
    if (IteratorAtEnd(iterator)) {
        out.clear();
        return;
    }
    KeyText(out, (*Meta::IteratorCell<Position>(iterator))->first);
}

template <class K, class V, class L>
void* Map<K, V, L>::IteratorGetElement(const Iterator& iterator) {
    return IteratorAtEnd(iterator) ? nullptr : &(*Meta::IteratorCell<Position>(iterator))->second;
}

// The key is handed out without its const because the slot returns void*. It still sits in the
// ordered tree: a caller that changes how it compares would break the order that lookups rely on.
template <class K, class V, class L>
void* Map<K, V, L>::IteratorGetKey(const Iterator& iterator) {
    if (IteratorAtEnd(iterator)) return nullptr;
    return const_cast<K*>(&(*Meta::IteratorCell<Position>(iterator))->first);
}

template <class K, class V, class L>
bool Map<K, V, L>::IsKeyed() {
    return true;
}

template <class K, class V, class L>
void* Map<K, V, L>::GetKey(int32_t index) {
    if (index < 0 || index >= this->GetNumElements()) return nullptr;
    return const_cast<K*>(&Meta::NodeAt(*this, index)->first);
}

template <class K, class V, class L>
MetaClassDescription* Map<K, V, L>::GetKeyClassDescription() {
    return MetaContainerValue<K>::Get();
}

// Positions after the removed entry shift down by one, and pointers obtained earlier to its key or
// value are no longer valid.
template <class K, class V, class L>
void Map<K, V, L>::RemoveElement(int32_t index) {
    if (index < 0 || index >= this->GetNumElements()) return;
    this->erase(Meta::NodeAt(*this, index));
}

// The notification goes out whatever SetElement did, including when a keyless call found no entry
// at the index and changed nothing.
template <class K, class V, class L>
void Map<K, V, L>::AddElement(int32_t index, const void* key, const void* value,
                              MetaClassDescription* valueType) {
    SetElement(index, key, value, valueType);
    this->NotifyChange();
}

// With a key the index is ignored and a missing entry is created. Without one the index must name
// an existing entry, because there is no key to insert under.
template <class K, class V, class L>
void Map<K, V, L>::SetElement(int32_t index, const void* key, const void* value, MetaClassDescription*) {
    V* target;
    if (key) {
        target = &(*this)[*static_cast<const K*>(key)];
    } else {
        if (index < 0) {
            // The trait decides per key and value type whether a negative index is refused or
            // means the first entry. Where it is allowed, -1 becomes 0, and on an empty map the
            // next test still returns because 0 >= 0.
            if constexpr (!kMapKeylessSetFromFirst<K, V>) return;
            index = 0;
        }
        if (index >= this->GetNumElements()) return;
        target = &Meta::NodeAt(*this, index)->second;
    }
    // A null value resets the entry to V(). Together with a new key this adds an entry holding a
    // default value.
    if (value)
        *target = *static_cast<const V*>(value);
    else
        *target = V();
}

// ---------------------------------------------------------------------------
// Meta operations

// Stored as the count and then key, value, key, value in key order, with no
// object of the map's own. Reading merges into the entries held; a key read
// twice keeps the later value. Every entry is handled even after a failure.
// A pointer key stores nothing, so every stored entry reads under the null
// key: the stream stays in step and the map ends with the last value read.
template <class K, class V, class L>
int32_t Map<K, V, L>::MetaOperation_Serialize(void* object, MetaClassDescription*, MetaMemberDescription*,
                                              void* userData) {
    auto* self = static_cast<Map*>(object);
    MetaStream* stream = Meta::StreamOf(userData, "Map");
    if (!stream) return eMetaOp_Fail;
    int32_t count = 0;
    if (!Meta::SerializeCount(stream, self->size(), &count, "Map")) return eMetaOp_Fail;
    // An empty map is complete once its count is handled. On reading, a count of zero leaves the
    // entries already held as they are.
    if (count <= 0) return eMetaOp_Succeed;
    const Meta::ElementOperation keyOp(MetaContainerValue<K>::Get(), ::MetaOperation_Serialize);
    const Meta::ElementOperation valueOp(MetaContainerValue<V>::Get(), ::MetaOperation_Serialize);
    int32_t failed = 0;
    if (stream->IsWrite()) {
        for (auto& entry : *self) {
            // The key is stored ahead of the bracket and the value inside it, an order the reading
            // loop must mirror. In the next test valueOp stands left of "&& ok" so that it runs
            // even when the key failed; swapping them would skip the value and upset the stream.
            bool ok = keyOp(&entry.first, stream) == eMetaOp_Succeed;
            const uint32_t token = map_detail::BeginValue(stream, entry.first);
            ok = valueOp(&entry.second, stream) == eMetaOp_Succeed && ok;
            map_detail::EndValue(stream, entry.first, token);
            if (!ok) ++failed;
        }
        return failed ? eMetaOp_Fail : eMetaOp_Succeed;
    }
    // The count comes from the stream, so it is checked before the loop creates entries from it.
    if (!Meta::StoredCountFits(stream, count, MetaContainerValue<K>::Get(), "Map")) return eMetaOp_Fail;
    if constexpr (std::is_pointer_v<K>)
        MetaLog("Map: a stream holds no pointer keys; the %d stored entries read under the null key",
                int(count));
    for (int32_t i = 0; i < count; ++i) {
        // A fresh key for each entry, value-initialized so that numbers start at zero and pointers
        // at null instead of carrying over the previous key.
        K key = K();
        bool ok = keyOp(&key, stream) == eMetaOp_Succeed;
        // try_emplace returns the entry already held under an equal key, so its value is read over
        // in place. Otherwise a new entry is made and filled directly in its node, with no copy.
        V& value = self->try_emplace(key).first->second;
        const uint32_t token = map_detail::BeginValue(stream, key);
        ok = valueOp(&value, stream) == eMetaOp_Succeed && ok;
        map_detail::EndValue(stream, key, token);
        if (!ok) ++failed;
    }
    Meta::ReportFailedElements("Map", failed, count);
    return failed ? eMetaOp_Fail : eMetaOp_Succeed;
}

// Stricter than the object CRC below: a key or value answering anything but success makes the
// whole pass fail, though the remaining entries are still visited.
template <class K, class V, class L>
int32_t Map<K, V, L>::MetaOperation_SerializeFinish(void* object, MetaClassDescription*,
                                                    MetaMemberDescription*, void* userData) {
    auto* self = static_cast<Map*>(object);
    const Meta::ElementOperation keyOp(MetaContainerValue<K>::Get(), ::MetaOperation_SerializeFinish);
    const Meta::ElementOperation valueOp(MetaContainerValue<V>::Get(), ::MetaOperation_SerializeFinish);
    bool ok = true;
    for (auto& entry : *self) {
        if (keyOp(&entry.first, userData) != eMetaOp_Succeed) ok = false;
        if (valueOp(&entry.second, userData) != eMetaOp_Succeed) ok = false;
    }
    return ok ? eMetaOp_Succeed : eMetaOp_Fail;
}

// Feeds keys and values to userData in key order. Just eMetaOp_Fail counts against the result, so
// a type for which the operation does not apply causes no failure.
template <class K, class V, class L>
int32_t Map<K, V, L>::MetaOperation_ObjectCrc(void* object, MetaClassDescription*, MetaMemberDescription*,
                                              void* userData) {
    auto* self = static_cast<Map*>(object);
    const Meta::ElementOperation keyOp(MetaContainerValue<K>::Get(), ::MetaOperation_ObjectCrc);
    const Meta::ElementOperation valueOp(MetaContainerValue<V>::Get(), ::MetaOperation_ObjectCrc);
    bool ok = true;
    for (auto& entry : *self) {
        if (keyOp(&entry.first, userData) == eMetaOp_Fail) ok = false;
        if (valueOp(&entry.second, userData) == eMetaOp_Fail) ok = false;
    }
    return ok ? eMetaOp_Succeed : eMetaOp_Fail;
}

// The return value tells whether a comparison could be made; the verdict itself goes into mbEqual.
// Unequal maps therefore still answer success.
template <class K, class V, class L>
int32_t Map<K, V, L>::MetaOperation_Equivalence(void* object, MetaClassDescription*, MetaMemberDescription*,
                                                void* userData) {
    auto* self = static_cast<Map*>(object);
    auto* request = static_cast<EquivalenceRequest*>(userData);
    if (!request || !request->mpOther) return eMetaOp_Fail;
    const auto* other = static_cast<const Map*>(request->mpOther);
    // Set to false up front, so each early return below already carries the right verdict.
    request->mbEqual = false;
    if (self->size() != other->size()) return eMetaOp_Succeed;
    const Meta::ElementOperation keyOp(MetaContainerValue<K>::Get(), ::MetaOperation_Equivalence);
    const Meta::ElementOperation valueOp(MetaContainerValue<V>::Get(), ::MetaOperation_Equivalence);
    auto theirs = other->begin();
    // Equal sizes keep `theirs` from running past its end. Both maps iterate in key order, so
    // comparing position by position is enough: keys 1, 2 against 1, 3 stop at the second pair.
    for (auto mine = self->begin(); mine != self->end(); ++mine, ++theirs) {
        if (!Meta::ElementsEqual(keyOp, &mine->first, &theirs->first) ||
            !Meta::ElementsEqual(valueOp, &mine->second, &theirs->second))
            return eMetaOp_Succeed;
    }
    request->mbEqual = true;
    return eMetaOp_Succeed;
}

// ---------------------------------------------------------------------------
// Description

template <class K, class V, class L>
void MetaType<Map<K, V, L>>::RegisterMetaClass(MetaClassDescription* d) {
    using M = Map<K, V, L>;
    // Static because installing links the records themselves into the description's list, which
    // outlives this call. Each map type gets its own set.
    static MetaOperationDescription sOperations[] = {
        {MetaOperation_Serialize, &M::MetaOperation_Serialize},
        {MetaOperation_SerializeFinish, &M::MetaOperation_SerializeFinish},
        {MetaOperation_ObjectCrc, &M::MetaOperation_ObjectCrc},
        {MetaOperation_Equivalence, &M::MetaOperation_Equivalence},
    };
    static MetaMemberDescription sBase;
    Meta::DescribeContainer<M>(d, sOperations, &sBase);
}
