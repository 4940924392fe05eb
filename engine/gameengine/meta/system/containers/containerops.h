// Shared pieces of the engine containers: element operations resolved once
// per walk, the checks of stored counts, the block path of plain elements and
// the element-description hook.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

#include "gameengine/core/base/memory.h"
#include "gameengine/meta/system/containers/containerinterface.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/meta/system/description/metatype.h"

// The description a container reports for its elements (slot 1). Counted
// pointers specialise it to answer the shared description of Ptr<PtrBase>.
template <class T>
struct MetaContainerValue {
    static MetaClassDescription* Get() { return GetMetaClassDescription<T>(); }
};

// The element a container makes when it is given none (AddElement or
// SetElement without a value, room made for a stored element): T's
// value-initialised form unless the type's description header says
// otherwise (a colour is opaque black).
template <class T>
struct MetaContainerDefault {
    static T Make() { return T(); }
};

namespace Meta {

// The container's default element made in the raw storage at `place`. A
// plain element is built on zeroed bytes and copied whole, so its padding is
// zero too: elements compared byte for byte (the default equivalence of
// memberless records) then match whenever their fields do.
template <class T>
T* PlaceDefault(T* place) {
    if constexpr (std::is_trivially_copyable_v<T>) {
        alignas(T) unsigned char bytes[sizeof(T)] = {};
        ::new (static_cast<void*>(bytes)) T(MetaContainerDefault<T>::Make());
        std::memcpy(static_cast<void*>(place), bytes, sizeof(T));
        return std::launder(place);
    } else {
        return ::new (static_cast<void*>(place)) T(MetaContainerDefault<T>::Make());
    }
}

// An element given no value takes the default element, made as PlaceDefault
// makes it.
template <class T>
void AssignDefault(T& element) {
    if constexpr (std::is_trivially_copyable_v<T>)
        PlaceDefault(&element);
    else
        element = MetaContainerDefault<T>::Make();
}

// One operation id of an element type, looked up once for a whole walk: the
// type's own function, else the default of the id, else a failure (the rule
// of PerformOperation). Elements are always run without a member context.
class ElementOperation {
public:
    ElementOperation(MetaClassDescription* type, int32_t id);
    int32_t operator()(const void* element, void* userData) const {
        return mFunction ? mFunction(const_cast<void*>(element), mType, nullptr, userData) : eMetaOp_Fail;
    }

private:
    MetaOperation mFunction;
    MetaClassDescription* mType;
};

// Runs the element type's equivalence (9) on one pair with a fresh record.
bool ElementsEqual(const ElementOperation& equivalence, const void* element, const void* other);

// The element count of a standard sequence or of an engine array.
template <class C>
size_t ElementCount(const C& c) {
    if constexpr (requires { c.size(); })
        return c.size();
    else
        return size_t(c.GetSize() > 0 ? c.GetSize() : 0);
}

// Runs `id` of the element type on every element, each with the same user
// data. True when every call answered 1, or with `nonZero` when none
// answered 0.
template <class Range>
bool RunOnEvery(Range& elements, MetaClassDescription* type, int32_t id, void* userData,
                bool nonZero = false) {
    const ElementOperation op(type, id);
    bool ok = true;
    for (auto& element : elements) {
        const int32_t result = op(&element, userData);
        if (nonZero ? result == eMetaOp_Fail : result != eMetaOp_Succeed) ok = false;
    }
    return ok;
}

// The equivalence (9) of two sequences (user data: the result flag and the
// other sequence): equal counts and equal pairs in order, stopping at the
// first unequal pair. Answers 1 whatever the outcome. The element type is
// asked for (`type`, its getter) only once the counts agree.
template <class C>
int32_t SequenceEquivalence(const C& self, MetaClassDescription* (*type)(), void* userData) {
    auto* request = static_cast<EquivalenceRequest*>(userData);
    if (!request || !request->mpOther) return eMetaOp_Fail;
    const C& other = *static_cast<const C*>(request->mpOther);
    request->mbEqual = false;
    if (ElementCount(self) != ElementCount(other)) return eMetaOp_Succeed;
    const ElementOperation equivalence(type(), MetaOperation_Equivalence);
    auto theirs = other.begin();
    for (auto mine = self.begin(); mine != self.end(); ++mine, ++theirs)
        if (!ElementsEqual(equivalence, &*mine, &*theirs)) return eMetaOp_Succeed;
    request->mbEqual = true;
    return eMetaOp_Succeed;
}

// The capacity of an array grown by `delta` (0 at the least), or -1 (logged)
// when it would pass the int32 range.
int32_t GrownCapacity(int32_t capacity, int32_t delta, const char* container);

// Storage for `count` elements of `size` bytes at `alignment`, from any heap;
// null (logged) when it cannot be had.
void* AllocateStorage(int32_t count, size_t size, size_t alignment, const char* container);

// The stream a serialize operation was handed; logs a null one.
MetaStream* StreamOf(void* userData, const char* container);

// Whether elements of `type` store nothing: a type never serialized, or one
// without members and without a serializer of its own (raw and weak
// pointers, records described for their names only).
bool StoresNothing(MetaClassDescription* type);
inline constexpr int32_t kMaxStoredEmptyElements = 0x10000;

// Whether `count` stored elements of `type` can follow in the stream: a
// binary stream holds at least one byte per element, so a larger count is
// damaged data and is refused (logged) before anything is allocated.
// Elements that store nothing take no bytes: up to kMaxStoredEmptyElements
// of them fit. A JSON document holds at least one value or object per
// element.
bool StoredCountFits(MetaStream* stream, int64_t count, MetaClassDescription* type, const char* container);

// The count that leads every stored container: a writer stores `size`, a
// reader sets *count from the stream. False (logged) when it cannot be
// moved, or when `size` is beyond the int32 range.
bool SerializeCount(MetaStream* stream, size_t size, int32_t* count, const char* container);

// How a set's elements go through SerializeUnstoredElements: each in an
// anonymous object of its own. `mpType` is the element type, by which a
// reader checks that the stored count fits what is left of the stream;
// `mNext` hands a writer the elements in order, from `mpCursor`.
struct UnstoredElementWalk {
    MetaClassDescription* mpType = nullptr;
    const void* (*mNext)(void* cursor) = nullptr;
    void* mpCursor = nullptr;
};

// The stored form of a container whose element type is never stored
// (pointers): the count and the array object `container`. Without `each`
// (arrays) the object holds, when not empty, the anonymous object of the
// first element only (`firstElement` when writing), where the element walk
// stops at the element that answers "not applicable", and a reader sizes
// nothing by the stored count, however large. With `each` (sets) it holds
// one anonymous object per element, and a count that does not fit the
// stream fails. `count` takes the count moved. 2 (not applicable) when there
// are elements, else 1.
int32_t SerializeUnstoredElements(MetaStream* stream, size_t size, const char* container, int32_t* count,
                                  const void* firstElement, const UnstoredElementWalk* each = nullptr);

// Whether `count` elements of `type`, each `elementSize` bytes, go through
// `stream` as one block of their bytes instead of one serialize operation
// each: the stream keeps the binary stream's encodings and object calls
// (MetaStream::HasBinaryEncodings), the type's registration declared that its serializer stores
// exactly its bytes and that is still its serializer, and for a type stored
// by the default serializer over its members, the stream holds the running
// layout. A writer of `count` (above 0) such elements records the type's
// version as the element-wise path would. The bytes are those the
// element-wise path moves, so a file does not show which path wrote it.
bool BlockPathApplies(MetaStream* stream, MetaClassDescription* type, size_t elementSize, int64_t count);

template <class T>
bool TakesBlockPath(MetaStream* stream, MetaClassDescription* type, int64_t count) {
    if constexpr (std::is_trivially_copyable_v<T>)
        return BlockPathApplies(stream, type, sizeof(T), count);
    else
        return false;
}

// Moves `bytes` bytes at `data` through the stream's current section in its
// mode; the count moved, fewer when a read meets the section's end or a write
// fails.
uint64_t MoveBlock(MetaStream* stream, void* data, uint64_t bytes);

// 1 when all `count` elements at `elements` were written, else 0.
template <class T>
int32_t WriteElementBlock(MetaStream* stream, T* elements, int32_t count) {
    const uint64_t bytes = uint64_t(count) * sizeof(T);
    return MoveBlock(stream, elements, bytes) == bytes ? eMetaOp_Succeed : eMetaOp_Fail;
}

// Reads `count` stored elements as one block into the unconstructed places
// at `places`; the count read whole. When the section ends early the element
// cut short is left as the element-wise read leaves it: the container's
// default element, then holding the bytes that were there.
template <class T>
int32_t ReadElementBlock(MetaStream* stream, T* places, int32_t count) {
    static_assert(std::is_trivially_copyable_v<T>);
    const uint64_t wanted = uint64_t(count) * sizeof(T);
    const uint64_t got = MoveBlock(stream, places, wanted);
    if (got >= wanted) return count;
    const int32_t whole = int32_t(got / sizeof(T));
    const size_t cut = size_t(got % sizeof(T));
    unsigned char bytes[sizeof(T)];
    std::memcpy(bytes, static_cast<void*>(places + whole), cut);
    new (places + whole) T(MetaContainerDefault<T>::Make());
    std::memcpy(static_cast<void*>(places + whole), bytes, cut);
    return whole;
}

// "%d" of a position: the element name of arrays, lists, deques and sets.
void PositionName(String& out, int32_t index);

// Logs one line for a container whose stored elements did not all read.
void ReportFailedElements(const char* container, int32_t failed, int32_t count);

void FreeIteratorCell(void* cell);

// The iteration state of node containers (maps, lists): a heap cell holding
// a node iterator. A cell that could not be made stands at the end.
template <class It>
ContainerInterface::Iterator MakeIteratorCell(It position) {
    static_assert(std::is_trivially_destructible_v<It> && alignof(It) <= 16);
    ContainerInterface::Iterator out;
    if (void* cell = Memory::Alloc(sizeof(It), 16)) {
        out.mpState = new (cell) It(position);
        out.mpDeleter = &FreeIteratorCell;
    }
    return out;
}

template <class It>
It* IteratorCell(const ContainerInterface::Iterator& iterator) {
    return static_cast<It*>(iterator.mpState);
}

// The node at `index` (0 to size - 1) of a node container, walked from the
// nearer end.
template <class Container>
auto NodeAt(Container& c, int32_t index) {
    const size_t size = c.size();
    if (size_t(index) <= size / 2) {
        auto it = c.begin();
        for (int32_t i = 0; i < index; ++i)
            ++it;
        return it;
    }
    auto it = c.end();
    for (size_t i = size; i > size_t(index); --i)
        --it;
    return it;
}

// The stored form of the sequences (sets, lists, deques, plain arrays): the
// count, then each element through its type's serialize operation; with
// `bracketed`, inside an array object named `container` and one anonymous
// object per element. A reader first calls `reserve(count)` (false: the
// storage cannot be had, answered 3), then `readOne(serialize)` per stored
// element, which adds the element and answers its result. Every element is
// handled even after a failure; 1 only when all answered 1.
// SerializeSequenceElements is the same after the count, for a container
// that looked at the count first.
template <class C, class Reserve, class ReadOne>
int32_t SerializeSequenceElements(MetaStream* stream, C& self, MetaClassDescription* type,
                                  const char* container, bool bracketed, int32_t count, Reserve reserve,
                                  ReadOne readOne) {
    const bool fits = stream->IsWrite() || StoredCountFits(stream, count, type, container);
    if (bracketed) {
        stream->BeginObject(container, nullptr);
        stream->SetObjectAsArrayType();
    }
    const ElementOperation serialize(type, MetaOperation_Serialize);
    int32_t failed = 0;
    int32_t result = eMetaOp_Succeed;
    if (stream->IsWrite()) {
        for (auto& element : self) {
            const uint32_t token = bracketed ? stream->BeginAnonObject(&element) : 0;
            if (serialize(&element, stream) != eMetaOp_Succeed) ++failed;
            if (bracketed) stream->EndAnonObject(token);
        }
    } else if (!fits) {
        result = eMetaOp_Fail;
    } else if (count > 0 && !reserve(count)) {
        result = eMetaOp_OutOfMemory;
    } else {
        for (int32_t i = 0; i < count; ++i) {
            const uint32_t token = bracketed ? stream->BeginAnonObject(nullptr) : 0;
            if (readOne(serialize) != eMetaOp_Succeed) ++failed;
            if (bracketed) stream->EndAnonObject(token);
        }
        ReportFailedElements(container, failed, count);
    }
    if (bracketed) stream->EndObject(container);
    return failed ? eMetaOp_Fail : result;
}

template <class C, class Reserve, class ReadOne>
int32_t SerializeSequence(MetaStream* stream, C& self, MetaClassDescription* type, const char* container,
                          bool bracketed, Reserve reserve, ReadOne readOne) {
    int32_t count = 0;
    if (!SerializeCount(stream, ElementCount(self), &count, container)) return eMetaOp_Fail;
    return SerializeSequenceElements(stream, self, type, container, bracketed, count, reserve, readOne);
}

// A reserve step for containers that need none.
inline bool NoReserve(int32_t) { return true; }

// What every container description holds: the type functions of C, the
// operations, the container flag when asked, and the member
// Baseclass_ContainerInterface at the offset of the base part.
template <class C, size_t N>
void DescribeContainer(MetaClassDescription* d, MetaOperationDescription (&operations)[N],
                       MetaMemberDescription* base, bool containerFlag = true) {
    const C probe;
    const auto offset = reinterpret_cast<const char*>(static_cast<const ContainerInterface*>(&probe)) -
                        reinterpret_cast<const char*>(&probe);
    if (containerFlag) d->AddFlags(MetaFlag_Container);
    d->mTypeFunctions = &MetaTypeFunctionsOf<C>::kTable;
    d->InstallOperations(operations);
    d->AddBaseClass(base, "Baseclass_ContainerInterface", offset,
                    GetMetaClassDescription<ContainerInterface>());
}

}  // namespace Meta

// The slots every engine container fills from its own type and its element
// type: the element and container descriptions, the count, position names
// ("%d") and the concrete object. Self derives from it and its storage. The
// bodies are outside the class so that files which only use an instance
// compiled elsewhere (QV_DECLARE_CONTAINER) need no element description.
template <class Self, class Element>
class ContainerBase : public ContainerInterface {
public:
    using ElementType = Element;

    MetaClassDescription* GetValueClassDescription() override;
    int32_t GetNumElements() override;
    void GetElementName(String& out, int32_t index) override;
    MetaClassDescription* GetContainerClassDescription() override;
    void* GetContainerObject() override;
};

template <class Self, class Element>
MetaClassDescription* ContainerBase<Self, Element>::GetValueClassDescription() {
    return MetaContainerValue<Element>::Get();
}

template <class Self, class Element>
int32_t ContainerBase<Self, Element>::GetNumElements() {
    const size_t count = Meta::ElementCount(*static_cast<const Self*>(this));
    return count > size_t(INT32_MAX) ? INT32_MAX : int32_t(count);
}

template <class Self, class Element>
void ContainerBase<Self, Element>::GetElementName(String& out, int32_t index) {
    Meta::PositionName(out, index);
}

template <class Self, class Element>
MetaClassDescription* ContainerBase<Self, Element>::GetContainerClassDescription() {
    return GetMetaClassDescription<Self>();
}

template <class Self, class Element>
void* ContainerBase<Self, Element>::GetContainerObject() {
    return static_cast<Self*>(this);
}
