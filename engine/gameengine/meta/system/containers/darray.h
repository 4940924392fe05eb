// DArray: a growable array of plain elements, copied and moved as bytes,
// reached only as a member of other records (no ContainerInterface).
#pragma once

#include <cstdint>
#include <type_traits>

#include "gameengine/meta/base/metainstance.h"
#include "gameengine/meta/system/description/metatype.h"

// Elements are neither constructed nor destroyed one by one; a slot beyond
// mSize holds whatever was last there. Appending to a full array doubles the
// capacity (8 from empty). Growth that cannot get memory keeps the elements
// and reports false.
//
// The bodies are in darrayimpl.h; common instances are compiled in
// darray.cpp (listed at the end of this file), others with
// QV_INSTANTIATE in the .cpp that needs them.
// Element types whose arrays copy an empty source as an empty copy with no
// storage (capacity 0) rather than with the source's spare capacity. A type
// opts in next to its own definition.
template <class T>
struct DArrayCopiesEmptyAsBare : std::false_type {};
template <>
struct DArrayCopiesEmptyAsBare<bool> : std::true_type {};
// Element types whose arrays assign into the storage they have: the count
// drops to 0, storage smaller than the source's capacity is freed, the
// capacity becomes the larger of both and storage is allocated only when
// there are elements to copy; an array left without storage has capacity 0.
// A copy is an empty array assigned from the source. A type opts in next to
// its own definition.
template <class T>
struct DArrayAssignsInPlace : std::false_type {};

template <class T>
class DArray {
    static_assert(std::is_trivially_copyable_v<T>, "DArray holds plain elements");

public:
    DArray() = default;
    // A copy has the source's capacity (a negative one read as 0) and its
    // elements; when that storage cannot be had the copy is empty. For the
    // types of DArrayCopiesEmptyAsBare a source without elements gives a copy
    // of capacity 0 without storage.
    DArray(const DArray& other);
    DArray(DArray&& other) noexcept;
    DArray& operator=(const DArray& other);
    DArray& operator=(DArray&& other) noexcept;
    ~DArray();

    // Changes the capacity by `delta`, keeping the first min(size, new
    // capacity) elements.
    bool Resize(int32_t delta);
    bool Add(const T& value) {
        if (mSize == mCapacity && !Resize(mCapacity ? mCapacity : 8)) return false;
        mpStorage[mSize++] = value;
        return true;
    }

    int32_t GetSize() const { return mSize; }
    // Test double's entry: the engine never calls this; tests read the capacity through it.
    int32_t GetCapacity() const { return mCapacity; }
    T& operator[](int32_t index) { return mpStorage[index]; }
    const T& operator[](int32_t index) const { return mpStorage[index]; }
    T* begin() { return mpStorage; }
    T* end() { return mpStorage + (mSize > 0 ? mSize : 0); }
    const T* begin() const { return mpStorage; }
    const T* end() const { return mpStorage + (mSize > 0 ? mSize : 0); }

    // Stored as the count and the elements, with no object or bracket.
    static int32_t MetaOperation_Serialize(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                           void* userData);
    static int32_t MetaOperation_SerializeFinish(void* object, MetaClassDescription* d,
                                                 MetaMemberDescription* m, void* userData);
    // The elements fold into the running CRC; the array adds nothing.
    static int32_t MetaOperation_ObjectCrc(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                           void* userData);

    int32_t mSize = 0;
    int32_t mCapacity = 0;
    T* mpStorage = nullptr;
};

template <class T>
struct MetaTypeName<DArray<T>> : MetaTemplateTypeName<"class DArray", T> {};

template <class T>
struct MetaType<DArray<T>> {
    static void RegisterMetaClass(MetaClassDescription* description);
};

// Instantiated in darray.cpp.
QV_DECLARE_INSTANCE(DArray<bool>);
QV_DECLARE_INSTANCE(DArray<int32_t>);
