// DCArray: the engine's growable contiguous array, a ContainerInterface
// whose elements are constructed, copied and destroyed with T's own members.
#pragma once

#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

#include "gameengine/meta/system/containers/containerinterface.h"
#include "gameengine/meta/system/containers/containerops.h"
#include "gameengine/meta/base/metainstance.h"

// Elements 0 to mSize - 1 are constructed; the places up to mCapacity are
// raw memory; the storage is null exactly when the capacity is 0. Appending
// to a full array grows the capacity by max(capacity, 4), so capacities run
// 0, 4, 8, 16, 32. Removing and clearing never shrink the storage. Growth
// that cannot get memory keeps the elements and reports false.
//
// The slot, operation and description bodies are in dcarrayimpl.h: the
// common element types are instantiated once in dcarray.cpp (see the list at
// the end of this file); a .cpp that needs another element type includes
// dcarrayimpl.h and instantiates it with QV_INSTANTIATE_CONTAINER.
template <class T>
class DCArray : public ContainerBase<DCArray<T>, T> {
public:
    DCArray() = default;
    // Copies carry the elements and the capacity, never the callbacks.
    DCArray(const DCArray& other);
    DCArray(DCArray&& other) noexcept;
    // Never lowers the capacity; when the memory for the copy cannot be had
    // the array keeps what it held.
    DCArray& operator=(const DCArray& other);
    DCArray& operator=(DCArray&& other) noexcept;
    ~DCArray() override;

    // Null for a position outside 0 to mSize - 1.
    void* GetElement(int32_t index) override;
    // Grows the capacity by `count` and makes the count `count`, with new
    // elements default-constructed; false when the memory cannot be had.
    bool AllocateElements(int32_t count) override;
    // Destroys every element; the capacity stays.
    void ClearElements() override;
    // An index at or past the last element removes the last; a negative one
    // removes nothing.
    void RemoveElement(int32_t index) override;
    // Inserts at `index` (clamped to 0 to mSize) a copy of *value, or a
    // default element for a null value; the key is ignored.
    void AddElement(int32_t index, const void* key, const void* value,
                    MetaClassDescription* valueType) override;
    // Assigns *value (a default element for null) to element `index`.
    void SetElement(int32_t index, const void* key, const void* value,
                    MetaClassDescription* valueType) override;

    // Changes the capacity by `delta`, keeping the first min(size, new
    // capacity) elements; false (and nothing changed) when memory runs out.
    bool Resize(int32_t delta);
    // Appends a default-constructed element, the step of the readers,
    // AddElement and the particle code: a full array grows by max(capacity,
    // 4) first; when it cannot, nothing is written and the answer is null.
    T* AppendDefault();
    // The older name of the same step.
    T* AddDefault() { return AppendDefault(); }
    // Destroys the elements from `count` on.
    void Truncate(int32_t count);
    // Makes the count `count`: a smaller one truncates; a larger one first
    // grows the capacity by what is missing when it is below `count` (false,
    // and nothing changed, when the memory cannot be had), then
    // value-initialises (zeroes) the new elements.
    bool SetSize(int32_t count);

    bool PushBack(const T& value) {
        if (mSize == mCapacity) return GrowAndAppend(T(value));
        ::new (mpStorage + mSize) T(value);
        ++mSize;
        return true;
    }
    bool PushBack(T&& value) {
        if (mSize == mCapacity) return GrowAndAppend(std::move(value));
        ::new (mpStorage + mSize) T(std::move(value));
        ++mSize;
        return true;
    }
    // Constructs an element in place at the end from the arguments (a full
    // array grows by max(capacity, 4) first); null, nothing constructed,
    // when the array cannot grow.
    template <class... A>
    T* EmplaceBack(A&&... args) {
        if (mSize == mCapacity && !Resize(mCapacity > 4 ? mCapacity : 4)) return nullptr;
        T* element = ::new (mpStorage + mSize) T(std::forward<A>(args)...);
        ++mSize;
        return element;
    }
    void PopBack() { Truncate(mSize - 1); }
    void Clear() { Truncate(0); }

    int32_t GetSize() const { return mSize; }
    int32_t GetCapacity() const { return mCapacity; }
    bool IsEmpty() const { return mSize == 0; }
    T& operator[](int32_t index) { return mpStorage[index]; }
    const T& operator[](int32_t index) const { return mpStorage[index]; }
    T* GetData() { return mpStorage; }
    const T* GetData() const { return mpStorage; }
    T* begin() { return mpStorage; }
    T* end() { return mpStorage + mSize; }
    const T* begin() const { return mpStorage; }
    const T* end() const { return mpStorage + mSize; }

    // Meta operations of every DCArray description.
    static int32_t MetaOperation_Serialize(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                           void* userData);
    static int32_t MetaOperation_SerializeFinish(void* object, MetaClassDescription* d,
                                                 MetaMemberDescription* m, void* userData);
    static int32_t MetaOperation_ObjectCrc(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                           void* userData);
    static int32_t MetaOperation_Equivalence(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                             void* userData);
    static int32_t MetaOperation_FromString(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                            void* userData);
    static int32_t MetaOperation_PreloadDependentResources(void* object, MetaClassDescription* d,
                                                           MetaMemberDescription* m, void* userData);

private:
    friend struct MetaType<DCArray<T>>;

    bool GrowAndAppend(T&& value);
    static T* Allocate(int32_t count);
    static void Release(T* storage);

    int32_t mSize = 0;
    int32_t mCapacity = 0;
    T* mpStorage = nullptr;
};

template <class T>
struct MetaTypeName<DCArray<T>> : MetaTemplateTypeName<"class DCArray", T> {};

template <class T>
struct MetaType<DCArray<T>> {
    static void RegisterMetaClass(MetaClassDescription* description);
};

// Instantiated in dcarray.cpp.
QV_DECLARE_CONTAINER(DCArray<bool>);
QV_DECLARE_CONTAINER(DCArray<uint8_t>);
QV_DECLARE_CONTAINER(DCArray<int32_t>);
QV_DECLARE_CONTAINER(DCArray<uint32_t>);
QV_DECLARE_CONTAINER(DCArray<uint64_t>);
QV_DECLARE_CONTAINER(DCArray<float>);
QV_DECLARE_CONTAINER(DCArray<String>);
QV_DECLARE_CONTAINER(DCArray<Symbol>);
