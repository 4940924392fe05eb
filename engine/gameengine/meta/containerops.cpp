// Shared pieces of the engine containers: element operations, stored-count
// checks and position names.
#include "gameengine/meta/containerops.h"

#include "gameengine/meta/metalog.h"
#include "gameengine/meta/metastream.h"
#include "gameengine/meta/metastreamjson.h"

namespace Meta {

ElementOperation::ElementOperation(MetaClassDescription* type, int32_t id) : mType(type) {
    // A null type skips to the default of the id, and that default then runs with a null
    // description.
    mFunction = type ? type->FindOperation(id) : nullptr;
    if (!mFunction) mFunction = GetDefaultOperation(id);
}

bool ElementsEqual(const ElementOperation& equivalence, const void* element, const void* other) {
    // The record starts as "not equal" and the operation's return code is ignored, so an operation
    // that fails without touching the record counts as a mismatch.
    EquivalenceRequest request{false, other};
    equivalence(element, &request);
    return request.mbEqual;
}

int32_t GrownCapacity(int32_t capacity, int32_t delta, const char* container) {
    // The sum is taken in 64 bits so it cannot wrap: 2147483640 + 16 gives 2147483656, above
    // INT32_MAX, and answers -1. A shrink below zero, such as 4 - 10, answers 0, so callers must
    // tell -1 from an empty capacity.
    const int64_t wanted = int64_t(capacity) + delta;
    if (wanted > INT32_MAX) {
        MetaLog("%s: a capacity of %lld elements is too large", container, static_cast<long long>(wanted));
        return -1;
    }
    return wanted > 0 ? int32_t(wanted) : 0;
}

// The count must not be negative, since the cast to size_t would turn it into a huge size. No
// element is constructed here.
void* AllocateStorage(int32_t count, size_t size, size_t alignment, const char* container) {
    void* block = Memory::AllocFromHeap(eHeap_All, size_t(count) * size, alignment);
    if (!block) MetaLog("%s: no memory for %d elements of %zu bytes", container, int(count), size);
    return block;
}

MetaStream* StreamOf(void* userData, const char* container) {
    if (!userData) MetaLog("%s: serialized without a stream", container);
    return static_cast<MetaStream*>(userData);
}

bool StoredCountFits(MetaStream* stream, int64_t count, MetaClassDescription* type, const char* container) {
    // A count of zero or below passes unexamined, so true does not mean the count is positive.
    if (count <= 0) return true;
    if (type && type->HasFlags(MetaFlag_NotSerialized)) return true;
    // Each stored element of a JSON document is at least one value or object.
    if (auto* json = stream->GetStreamType() == 1 ? dynamic_cast<MetaStream_JSON*>(stream) : nullptr) {
        const uint64_t left = json->GetStoredItemsLeft();
        if (uint64_t(count) <= left) return true;
        MetaLog("%s: a stored count of %lld is more than the %llu values and objects left can hold",
                container, static_cast<long long>(count), static_cast<unsigned long long>(left));
        return false;
    }
    if (stream->GetStreamType() != 0) return true;
    const uint64_t remaining = stream->GetRemaining();
    // One byte per element is only a lower bound: with 10 bytes left a count of 11 is refused,
    // while 10 passes even for wider elements, whose reads can still run out.
    if (uint64_t(count) <= remaining) return true;
    MetaLog("%s: a stored count of %lld is more than the %llu bytes left can hold", container,
            static_cast<long long>(count), static_cast<unsigned long long>(remaining));
    return false;
}

bool SerializeCount(MetaStream* stream, size_t size, int32_t* count, const char* container) {
    *count = 0;
    if (stream->IsWrite()) {
        if (size > size_t(INT32_MAX)) {
            MetaLog("%s: %zu elements are too many to store", container, size);
            return false;
        }
        *count = int32_t(size);
    }
    if (stream->serialize_int32(*count)) return true;
    MetaLog("%s: the element count could not be %s", container, stream->IsWrite() ? "written" : "read");
    return false;
}

void PositionName(String& out, int32_t index) { out = String(index); }

void ReportFailedElements(const char* container, int32_t failed, int32_t count) {
    if (failed > 0) MetaLog("%s: %d of %d stored elements did not read", container, int(failed), int(count));
}

// No destructor runs through the void pointer; whatever the cell holds must already be destroyed
// or need no destruction.
void FreeIteratorCell(void* cell) { Memory::Free(cell); }

}  // namespace Meta
