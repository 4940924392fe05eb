// DArray bodies: storage, copies, the stored form, the meta operations and
// the description. Included only where an instance is made.
#pragma once

#include <cstddef>
#include <cstring>

#include "gameengine/core/base/memory.h"
#include "gameengine/meta/system/containers/containerops.h"
#include "gameengine/meta/system/containers/darray.h"
#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/base/metalog.h"

// Gives DArray its storage handling, its copies and moves, its stored form and its meta
// description. Storage changes go through Resize or the assignments, which treat elements as plain
// bytes and clamp a negative or oversized count before copying. Serializing writes the count and
// then the elements, or reads them onto the end of what the array holds, as one block or one by
// one. The finish and CRC operations pass each element to its own type's operation.
// RegisterMetaClass ties these operations to the description.
template <class T>
bool DArray<T>::Resize(int32_t delta) {
    if (delta == 0) return true;
    // `delta` may be negative to shrink; a negative answer means the new capacity is refused, and
    // nothing has been touched yet.
    const int32_t capacity = Meta::GrownCapacity(mCapacity, delta, "DArray");
    if (capacity < 0) return false;
    T* storage = nullptr;
    if (capacity > 0) {
        storage = static_cast<T*>(Meta::AllocateStorage(capacity, sizeof(T), alignof(T), "DArray"));
        if (!storage) return false;
    }
    // With 6 elements and a new capacity of 4, 4 are kept; a negative count keeps none. The clamp
    // keeps the copy inside both blocks.
    const int32_t kept = mSize < capacity ? (mSize > 0 ? mSize : 0) : capacity;
    if (kept > 0) std::memcpy(static_cast<void*>(storage), mpStorage, size_t(kept) * sizeof(T));
    // The old block goes only after the copy, so both blocks exist for a moment and a failed
    // allocation leaves the array as it was.
    Memory::Free(mpStorage);
    mpStorage = storage;
    mSize = kept;
    mCapacity = capacity;
    return true;
}

template <class T>
DArray<T>::DArray(const DArray& other) {
    // The member initialisers have already made this array empty, so the assignment has nothing of
    // its own to keep or free.
    if constexpr (DArrayAssignsInPlace<T>::value) {
        *this = other;
        return;
    }
    if constexpr (DArrayCopiesEmptyAsBare<T>::value)
        if (other.mSize <= 0) return;
    const int32_t capacity = other.mCapacity > 0 ? other.mCapacity : 0;
    // The capacity starts at 0, so growing by `capacity` gives just that capacity. If it fails,
    // the members keep their empty defaults.
    if (capacity > 0 && Resize(capacity)) {
        mSize = other.mSize < capacity ? (other.mSize > 0 ? other.mSize : 0) : capacity;
        if (mSize > 0) std::memcpy(static_cast<void*>(mpStorage), other.mpStorage, size_t(mSize) * sizeof(T));
    }
}

template <class T>
DArray<T>::DArray(DArray&& other) noexcept
    : mSize(other.mSize), mCapacity(other.mCapacity), mpStorage(other.mpStorage) {
    // The source must forget the block, or both destructors would free it.
    other.mSize = other.mCapacity = 0;
    other.mpStorage = nullptr;
}

// Types that do not assign in place build a full copy and move it in. If the copy gets no memory
// it is empty, and this array becomes empty too.
template <class T>
DArray<T>& DArray<T>::operator=(const DArray& other) {
    if (this == &other) return *this;
    if constexpr (DArrayAssignsInPlace<T>::value) {
        // Dropping the count first means the early return below leaves an empty array, not a count
        // without storage.
        mSize = 0;
        const int32_t theirs = other.mCapacity > 0 ? other.mCapacity : 0;
        // The short block is freed before a new one is asked for, so the old elements are gone
        // even when that allocation fails.
        if (mpStorage && mCapacity < theirs) {
            Memory::Free(mpStorage);
            mpStorage = nullptr;
        }
        // Own capacity 16 against 8 keeps 16 and reuses the block; own 4 against 8 has freed its
        // block above and takes 8.
        const int32_t capacity = mCapacity > theirs ? mCapacity : theirs;
        const int32_t count = other.mSize < capacity ? (other.mSize > 0 ? other.mSize : 0) : capacity;
        if (count > 0 && !mpStorage)
            mpStorage = static_cast<T*>(Meta::AllocateStorage(capacity, sizeof(T), alignof(T), "DArray"));
        if (!mpStorage) {
            // Nothing to copy, or no memory for it: no capacity without storage.
            mCapacity = 0;
            return *this;
        }
        mCapacity = capacity;
        if (count > 0) std::memcpy(static_cast<void*>(mpStorage), other.mpStorage, size_t(count) * sizeof(T));
        mSize = count;
    } else {
        *this = DArray(other);
    }
    return *this;
}

template <class T>
DArray<T>& DArray<T>::operator=(DArray&& other) noexcept {
    // Without this check a self-move would free the block and then drop the pointer to it.
    if (this == &other) return *this;
    Memory::Free(mpStorage);
    mSize = other.mSize;
    mCapacity = other.mCapacity;
    mpStorage = other.mpStorage;
    other.mSize = other.mCapacity = 0;
    other.mpStorage = nullptr;
    return *this;
}

template <class T>
DArray<T>::~DArray() {
    mSize = 0;
    Memory::Free(mpStorage);
}

// Reading appends: the capacity grows by the stored count first, and each
// element is read in place into the next slot.
template <class T>
int32_t DArray<T>::MetaOperation_Serialize(void* object, MetaClassDescription*, MetaMemberDescription*,
                                           void* userData) {
    auto* self = static_cast<DArray*>(object);
    MetaStream* stream = Meta::StreamOf(userData, "DArray");
    if (!stream) return eMetaOp_Fail;
    int32_t count = 0;
    if (!Meta::SerializeCount(stream, Meta::ElementCount(*self), &count, "DArray")) return eMetaOp_Fail;
    MetaClassDescription* type = GetMetaClassDescription<T>();
    if (count > 0 && Meta::TakesBlockPath<T>(stream, type, count)) {
        if (stream->IsWrite()) return Meta::WriteElementBlock(stream, self->mpStorage, count);
        // The stored count is checked against the stream before it is used to size any storage.
        if (!Meta::StoredCountFits(stream, count, type, "DArray")) return eMetaOp_Fail;
        // Grows by the stored count, not to it: capacity 8 and a count of 5 give 13, so the new
        // elements fit after those already held.
        if (!self->Resize(count)) return eMetaOp_OutOfMemory;
        T* places = self->mpStorage + self->mSize;
        // `whole` is the number of elements read completely. With a count of 5 and 2 read whole,
        // slot 2 keeps what the cut left, slots 3 and 4 become defaults, the size still grows by 5
        // and 3 are reported as failed.
        const int32_t whole = Meta::ReadElementBlock(stream, places, count);
        // Every stored element takes its slot, those after the one cut short
        // as the element-wise read leaves them.
        for (int32_t i = whole + 1; i < count; ++i)
            places[i] = MetaContainerDefault<T>::Make();
        self->mSize += count;
        Meta::ReportFailedElements("DArray", count - whole, count);
        return whole == count ? eMetaOp_Succeed : eMetaOp_Fail;
    }
    return Meta::SerializeSequenceElements(
        stream, *self, type, "DArray", false, count, [self](int32_t count) { return self->Resize(count); },
        [self, stream](const Meta::ElementOperation& serialize) {
            // The step checks for room itself, so it does not depend on the growth callback having
            // run.
            if (self->mSize == self->mCapacity && !self->Resize(self->mCapacity ? self->mCapacity : 8))
                return int32_t(eMetaOp_OutOfMemory);
            // The slot is counted before it is read, so an element whose read fails stays in the
            // array.
            T* element = self->mpStorage + self->mSize++;
            *element = MetaContainerDefault<T>::Make();
            return serialize(element, stream);
        });
}

template <class T>
int32_t DArray<T>::MetaOperation_SerializeFinish(void* object, MetaClassDescription*, MetaMemberDescription*,
                                                 void* userData) {
    return Meta::RunOnEvery(*static_cast<DArray*>(object), GetMetaClassDescription<T>(),
                            ::MetaOperation_SerializeFinish, userData)
               ? eMetaOp_Succeed
               : eMetaOp_Fail;
}

template <class T>
int32_t DArray<T>::MetaOperation_ObjectCrc(void* object, MetaClassDescription*, MetaMemberDescription*,
                                           void* userData) {
    return Meta::RunOnEvery(*static_cast<DArray*>(object), GetMetaClassDescription<T>(),
                            ::MetaOperation_ObjectCrc, userData)
               ? eMetaOp_Succeed
               : eMetaOp_Fail;
}

template <class T>
void MetaType<DArray<T>>::RegisterMetaClass(MetaClassDescription* d) {
    using A = DArray<T>;
    // Static because the description is handed these records by address; each element type has its
    // own set.
    static MetaOperationDescription sOperations[] = {
        {MetaOperation_Serialize, &A::MetaOperation_Serialize},
        {MetaOperation_SerializeFinish, &A::MetaOperation_SerializeFinish},
        {MetaOperation_ObjectCrc, &A::MetaOperation_ObjectCrc},
    };
    static MetaMemberDescription sSize, sCapacity;
    d->mTypeFunctions = &MetaTypeFunctionsOf<A>::kTable;
    d->InstallOperations(sOperations);
    // Only the two counters are described as members; the elements are reached through the
    // operations above.
    d->AddMember(&sSize, "mSize", offsetof(A, mSize), 0, GetMetaClassDescription<int32_t>());
    d->AddMember(&sCapacity, "mCapacity", offsetof(A, mCapacity), 0, GetMetaClassDescription<int32_t>());
}
