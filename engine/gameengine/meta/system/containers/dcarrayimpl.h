// DCArray bodies: storage, growth, the container slots, the meta operations
// and the description. Included only where an element type is instantiated.
#pragma once

#include <cstring>

#include "gameengine/core/base/memory.h"
#include "gameengine/meta/system/containers/dcarray.h"
#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/base/metalog.h"
#include "gameengine/meta/system/stream/metastream.h"

// ---------------------------------------------------------------------------
// Storage

template <class T>
T* DCArray<T>::Allocate(int32_t count) {
    // The block is raw memory: a place becomes an element only by placement new, and `mSize` has
    // to follow that.
    return static_cast<T*>(Meta::AllocateStorage(count, sizeof(T), alignof(T), "DCArray"));
}

template <class T>
void DCArray<T>::Release(T* storage) {
    // Gives back memory only. Elements still alive in the block must be destroyed or moved out and
    // destroyed before this call.
    Memory::Free(storage);
}

// All growth of an existing array passes through here, except copy assignment, which allocates for
// itself. Pointers and references to elements are invalid after a successful call with a non-zero
// delta.
template <class T>
bool DCArray<T>::Resize(int32_t delta) {
    if (delta == 0) return true;
    // A negative result is a refused capacity; returning here leaves elements and storage as they
    // were.
    const int32_t capacity = Meta::GrownCapacity(mCapacity, delta, "DCArray");
    if (capacity < 0) return false;
    T* storage = nullptr;
    if (capacity > 0) {
        storage = Allocate(capacity);
        // The elements stay where they are when the new storage cannot be had.
        if (!storage) return false;
    }
    // Size 6, capacity 8 and a delta of -4 give capacity 4 and 4 kept elements.
    const int32_t kept = mSize < capacity ? mSize : capacity;
    if constexpr (std::is_trivially_copyable_v<T>) {
        if (kept > 0) std::memcpy(static_cast<void*>(storage), mpStorage, size_t(kept) * sizeof(T));
    } else {
        // Kept elements are move-constructed, since the new places hold no objects to assign to.
        for (int32_t i = 0; i < kept; ++i)
            ::new (storage + i) T(std::move(mpStorage[i]));
        // Runs over the old size, not `kept`: moved-from elements still need their destructors,
        // and those beyond the new capacity end here.
        for (int32_t i = 0; i < mSize; ++i)
            mpStorage[i].~T();
    }
    Release(mpStorage);
    // When the capacity falls to 0 `storage` is still null, which keeps the rule that null storage
    // and zero capacity go together.
    mpStorage = storage;
    mSize = kept;
    mCapacity = capacity;
    return true;
}

// The slow path of PushBack. The copying overload passes a fresh copy, so a value that lies in
// this array is not lost when Resize releases the old block.
template <class T>
bool DCArray<T>::GrowAndAppend(T&& value) {
    // The argument is an amount to add: capacity 0 becomes 4, 4 becomes 8, and 6 becomes 12.
    if (!Resize(mCapacity > 4 ? mCapacity : 4)) return false;
    ::new (mpStorage + mSize) T(std::move(value));
    ++mSize;
    return true;
}

template <class T>
T* DCArray<T>::AppendDefault() {
    if (mSize == mCapacity && !Resize(mCapacity > 4 ? mCapacity : 4)) return nullptr;
    // The count rises only after the element exists, so elements below `mSize` are always
    // constructed.
    T* element = Meta::PlaceDefault(mpStorage + mSize);
    ++mSize;
    return element;
}

template <class T>
void DCArray<T>::Truncate(int32_t count) {
    // PopBack on an empty array passes -1, which becomes 0 and then changes nothing.
    if (count < 0) count = 0;
    // This never grows the array; AllocateElements relies on that when it calls here with a larger
    // count.
    if (count >= mSize) return;
    // Types with nothing to destroy skip the loop, so truncating them only lowers the count.
    if constexpr (!std::is_trivially_destructible_v<T>) {
        for (int32_t i = count; i < mSize; ++i)
            mpStorage[i].~T();
    }
    mSize = count;
}

template <class T>
bool DCArray<T>::SetSize(int32_t count) {
    if (count < 0) count = 0;
    if (count <= mSize) {
        Truncate(count);
        return true;
    }
    // Grows by just what is missing, without doubling: capacity 8 and a count of 10 give 10.
    // Raising the size one at a time this way therefore reallocates on each call once the array is
    // full.
    if (mCapacity < count && !Resize(count - mCapacity)) return false;
    for (int32_t i = mSize; i < count; ++i)
        ::new (mpStorage + i) T();
    // Set after the loop, which uses the old size as its starting point.
    mSize = count;
    return true;
}

// ---------------------------------------------------------------------------
// Copies

template <class T>
DCArray<T>::DCArray(const DCArray& other) {
    *this = other;
}

// Takes over the block without touching an element, so pointers to elements stay good and now
// belong to this array.
template <class T>
DCArray<T>::DCArray(DCArray&& other) noexcept
    : mSize(other.mSize), mCapacity(other.mCapacity), mpStorage(other.mpStorage) {
    // The emptied source can still be used or destroyed; its destructor finds no elements and no
    // block.
    other.mSize = other.mCapacity = 0;
    other.mpStorage = nullptr;
}

template <class T>
DCArray<T>& DCArray<T>::operator=(const DCArray& other) {
    if (this == &other) return *this;
    // Own capacity 8 against 4 stays 8 and reuses the block; own 4 against 16 needs a new block of
    // 16.
    const int32_t capacity = other.mCapacity > mCapacity ? other.mCapacity : mCapacity;
    T* storage = mpStorage;
    if (capacity > 0 && (!mpStorage || mCapacity < other.mCapacity)) {
        // Allocated before anything is destroyed; this order is what lets the array keep its
        // elements on failure.
        storage = Allocate(capacity);
        if (!storage) return *this;
    }
    // The old elements must end while `mpStorage` still points to their block, so this comes
    // before the release and the pointer change.
    Truncate(0);
    if (storage != mpStorage) {
        Release(mpStorage);
        mpStorage = storage;
    }
    mCapacity = capacity;
    if constexpr (std::is_trivially_copyable_v<T>) {
        // An empty source may have null storage, which memcpy must not be given.
        if (other.mSize > 0)
            std::memcpy(static_cast<void*>(mpStorage), other.mpStorage, size_t(other.mSize) * sizeof(T));
    } else {
        // Copy-constructs instead of assigning, because after Truncate(0) every place is raw
        // memory, even in a reused block.
        for (int32_t i = 0; i < other.mSize; ++i)
            ::new (mpStorage + i) T(other.mpStorage[i]);
    }
    mSize = other.mSize;
    return *this;
}

template <class T>
DCArray<T>& DCArray<T>::operator=(DCArray&& other) noexcept {
    // A self-move would otherwise destroy the elements it is meant to keep.
    if (this == &other) return *this;
    // Elements first, then their block: Truncate still needs the memory that Release gives back.
    Truncate(0);
    Release(mpStorage);
    mSize = other.mSize;
    mCapacity = other.mCapacity;
    mpStorage = other.mpStorage;
    other.mSize = other.mCapacity = 0;
    other.mpStorage = nullptr;
    return *this;
}

template <class T>
DCArray<T>::~DCArray() {
    // Release runs no destructors, so strings and other owning elements would leak what they hold
    // without this step.
    Truncate(0);
    Release(mpStorage);
}

// ---------------------------------------------------------------------------
// Slots

template <class T>
void* DCArray<T>::GetElement(int32_t index) {
    return index >= 0 && index < mSize ? mpStorage + index : nullptr;
}

template <class T>
bool DCArray<T>::AllocateElements(int32_t count) {
    // Resize adds to the capacity: with size 3 and capacity 4, a count of 6 gives capacity 10.
    // Elements 0 to 2 stay and 3 to 5 are made below.
    if (count < 0 || !Resize(count)) return false;
    for (int32_t i = mSize; i < count; ++i)
        Meta::PlaceDefault(mpStorage + i);
    // Handles a count below the old size: from 3 elements to 2, the third is destroyed. For a
    // larger count it does nothing and the next line sets the size.
    Truncate(count);
    mSize = count;
    return true;
}

template <class T>
void DCArray<T>::ClearElements() {
    Truncate(0);
}

template <class T>
void DCArray<T>::RemoveElement(int32_t index) {
    if (mSize == 0 || index < 0) return;
    if (index > mSize - 1) index = mSize - 1;
    // Closes the gap by moving each later element down one place. Removing index 1 of 4 moves 2 to
    // 1 and 3 to 2, and the moved-from slot 3 is then destroyed.
    for (int32_t j = index; j < mSize - 1; ++j)
        mpStorage[j] = std::move(mpStorage[j + 1]);
    Truncate(mSize - 1);
}

template <class T>
void DCArray<T>::AddElement(int32_t index, const void* key, const void* value,
                            MetaClassDescription* valueType) {
    // After both clamps an index equal to the size is a plain append.
    if (index < 0) index = 0;
    if (index > mSize) index = mSize;
    // A value taken from this array would move under the shift.
    const T* source = static_cast<const T*>(value);
    if (source && source >= mpStorage && source < mpStorage + mSize) {
        // The copy lives outside the array's block, so the nested call skips this branch and the
        // recursion goes one level deep.
        T copy(*source);
        AddElement(index, key, &copy, valueType);
        return;
    }
    // Adds a constructed slot at the end for the shift to assign into. If it cannot be had,
    // nothing is inserted and the caller gets no sign of it.
    if (!AppendDefault()) return;
    // Runs from the end down so that no element is overwritten before it has moved. Inserting at 1
    // into 3 elements moves 2 to 3, then 1 to 2.
    for (int32_t j = mSize - 1; j > index; --j)
        mpStorage[j] = std::move(mpStorage[j - 1]);
    // Slot `index` is still a live object, moved-from or default, so assigning to it is valid.
    SetElement(index, key, value, valueType);
}

template <class T>
void DCArray<T>::SetElement(int32_t index, const void*, const void* value, MetaClassDescription*) {
    // Unlike AddElement this does not clamp: a position outside the array is ignored.
    if (index < 0 || index >= mSize) return;
    if (value)
        mpStorage[index] = *static_cast<const T*>(value);
    else
        Meta::AssignDefault(mpStorage[index]);
}

// ---------------------------------------------------------------------------
// Meta operations

template <class T>
int32_t DCArray<T>::MetaOperation_Serialize(void* object, MetaClassDescription*, MetaMemberDescription*,
                                            void* userData) {
    // `object` must be the address of the DCArray itself; a pointer to one of its bases passed as
    // void* need not match it.
    auto* self = static_cast<DCArray*>(object);
    MetaStream* stream = Meta::StreamOf(userData, "DCArray");
    if (!stream) return eMetaOp_Fail;
    MetaClassDescription* type = MetaContainerValue<T>::Get();
    // Elements never stored (pointers): a stored count sizes nothing; a
    // reader of a non-empty array gets the one empty element stored files
    // expect to find, however large the count.
    if (type && type->HasFlags(MetaFlag_NotSerialized)) {
        int32_t stored = 0;
        const int32_t result =
            Meta::SerializeUnstoredElements(stream, size_t(self->mSize), "DCArray", &stored, self->mpStorage);
        // A stored count of 500 adds one element, not 500. This happens whatever `result` is, and
        // running out of memory takes its place.
        if (stream->IsRead() && stored > 0 && !self->AppendDefault()) return eMetaOp_OutOfMemory;
        return result;
    }
    int32_t count = 0;
    // The count stands before the object in the stream, so a failure here returns with no object
    // open.
    if (!Meta::SerializeCount(stream, size_t(self->mSize), &count, "DCArray")) return eMetaOp_Fail;
    stream->BeginObject("DCArray", nullptr);
    stream->SetObjectAsArrayType();
    const Meta::ElementOperation serialize(type, ::MetaOperation_Serialize);
    int32_t result = eMetaOp_Succeed;
    // An empty array skips the elements but still writes or reads the object around them.
    if (count >= 1) {
        const bool block = Meta::TakesBlockPath<T>(stream, type, count);
        if (stream->IsWrite() && block) {
            result = Meta::WriteElementBlock(stream, self->mpStorage, self->mSize);
        } else if (stream->IsWrite()) {
            for (int32_t i = 0; i < self->mSize && result == eMetaOp_Succeed; ++i) {
                // Each element stored singly has an anonymous object of its own; the token pairs
                // this call with its end.
                const uint32_t token = stream->BeginAnonObject(self->mpStorage + i);
                result = serialize(self->mpStorage + i, stream);
                stream->EndAnonObject(token);
            }
        } else if (!Meta::StoredCountFits(stream, count, type, "DCArray")) {
            // The count is judged before Resize, so a count that does not fit never sizes an
            // allocation.
            result = eMetaOp_Fail;
        } else if (!self->Resize(count)) {
            // Resize adds `count` to the capacity, so the elements read go after those already
            // held and nothing is replaced.
            result = eMetaOp_OutOfMemory;
        } else if (block) {
            // Decided at compile time, so the block read is not instantiated for element types
            // that cannot be filled as raw bytes.
            if constexpr (std::is_trivially_copyable_v<T>) {
                // Those read whole and the one cut short stay, as element by element.
                const int32_t whole = Meta::ReadElementBlock(stream, self->mpStorage + self->mSize, count);
                // With a count of 5 and 2 read whole, the size grows by 3: the two good ones and
                // the one cut short. The other places stay uncounted.
                self->mSize += whole < count ? whole + 1 : count;
                if (whole < count) {
                    result = eMetaOp_Fail;
                    MetaLog("DCArray: stored element %d of %d did not read", int(whole), int(count));
                }
            }
        } else {
            // Stops at the first failure. The element that failed stays, since AppendDefault has
            // already counted it.
            for (int32_t i = 0; i < count && result == eMetaOp_Succeed; ++i) {
                const uint32_t token = stream->BeginAnonObject(nullptr);
                T* element = self->AppendDefault();
                result = element ? serialize(element, stream) : int32_t(eMetaOp_OutOfMemory);
                // Closed on failure too, so begin and end stay paired.
                stream->EndAnonObject(token);
                // Only a failed read is logged here; running out of memory is told by the result
                // alone.
                if (result == eMetaOp_Fail)
                    MetaLog("DCArray: stored element %d of %d did not read", int(i), int(count));
            }
        }
    }
    // All branches after BeginObject come through here with their result, so the object is closed
    // on errors as well. A return added above would leave it open.
    stream->EndObject("DCArray");
    return result;
}

template <class T>
int32_t DCArray<T>::MetaOperation_SerializeFinish(void* object, MetaClassDescription*, MetaMemberDescription*,
                                                  void* userData) {
    auto* self = static_cast<DCArray*>(object);
    // An empty array has nothing to finish: its element type is not asked for.
    if (self->mSize == 0) return eMetaOp_Succeed;
    return Meta::RunOnEvery(*self, MetaContainerValue<T>::Get(), ::MetaOperation_SerializeFinish, userData)
               ? eMetaOp_Succeed
               : eMetaOp_Fail;
}

// Each element also advances the running CRC by one, so arrays of equal
// elements but different lengths differ.
template <class T>
int32_t DCArray<T>::MetaOperation_ObjectCrc(void* object, MetaClassDescription*, MetaMemberDescription*,
                                            void* userData) {
    auto* self = static_cast<DCArray*>(object);
    auto* state = static_cast<ObjectCrcState*>(userData);
    if (!state) return eMetaOp_Fail;
    const Meta::ElementOperation crc(MetaContainerValue<T>::Get(), ::MetaOperation_ObjectCrc);
    bool ok = true;
    for (int32_t i = 0; i < self->mSize; ++i) {
        // A failure is remembered but does not end the loop, so later elements still enter the
        // CRC.
        if (crc(self->mpStorage + i, state) != eMetaOp_Succeed) ok = false;
        ++state->mCrc;
    }
    return ok ? eMetaOp_Succeed : eMetaOp_Fail;
}

template <class T>
int32_t DCArray<T>::MetaOperation_Equivalence(void* object, MetaClassDescription*, MetaMemberDescription*,
                                              void* userData) {
    // Passes the getter itself, not its result, leaving the type lookup to SequenceEquivalence.
    return Meta::SequenceEquivalence(*static_cast<DCArray*>(object), &MetaContainerValue<T>::Get, userData);
}

template <class T>
int32_t DCArray<T>::MetaOperation_FromString(void* object, MetaClassDescription*, MetaMemberDescription* m,
                                             void* userData) {
    // The conversion to the interface pointer is made while the type is known, as the base's
    // address need not be that of the array. The shared parser then works through the container
    // slots.
    ContainerInterface* container = static_cast<DCArray*>(object);
    return ContainerInterface::MetaOperation_FromString(
        container, GetMetaClassDescription<ContainerInterface>(), m, userData);
}

template <class T>
int32_t DCArray<T>::MetaOperation_PreloadDependentResources(void* object, MetaClassDescription*,
                                                            MetaMemberDescription*, void* userData) {
    // The result is dropped on purpose of the return below: an element that cannot preload does
    // not make the operation fail.
    Meta::RunOnEvery(*static_cast<DCArray*>(object), MetaContainerValue<T>::Get(),
                     ::MetaOperation_PreloadDependentResources, userData);
    return eMetaOp_Succeed;
}

// ---------------------------------------------------------------------------
// Description

template <class T>
void MetaType<DCArray<T>>::RegisterMetaClass(MetaClassDescription* d) {
    using A = DCArray<T>;
    // Static because the description is handed these records by address. ToString is the
    // interface's own function, while FromString goes through the wrapper above.
    static MetaOperationDescription sOperations[] = {
        {MetaOperation_Serialize, &A::MetaOperation_Serialize},
        {MetaOperation_SerializeFinish, &A::MetaOperation_SerializeFinish},
        {MetaOperation_ObjectCrc, &A::MetaOperation_ObjectCrc},
        {MetaOperation_Equivalence, &A::MetaOperation_Equivalence},
        {MetaOperation_FromString, &A::MetaOperation_FromString},
        {MetaOperation_ToString, &ContainerInterface::MetaOperation_ToString},
        {MetaOperation_PreloadDependentResources, &A::MetaOperation_PreloadDependentResources},
    };
    static MetaMemberDescription sBase, sSize, sCapacity;
    // The class has virtual functions, so offsetof is not guaranteed for it; the offsets are
    // measured on a real, empty object instead. MetaType is a friend so that it can reach the
    // private counters.
    const A probe;
    const auto offset = [&probe](const int32_t& field) {
        return int64_t(reinterpret_cast<const char*>(&field) - reinterpret_cast<const char*>(&probe));
    };
    // The container part is described before the two counters are added as members.
    Meta::DescribeContainer<A>(d, sOperations, &sBase);
    d->AddMember(&sSize, "mSize", offset(probe.mSize), 0, GetMetaClassDescription<int32_t>());
    d->AddMember(&sCapacity, "mCapacity", offset(probe.mCapacity), 0, GetMetaClassDescription<int32_t>());
}
