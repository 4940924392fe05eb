// Shared pieces of the engine containers: element operations resolved once
// per walk, the checks of stored counts, the element-description hook and the
// comparator type names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "gameengine/meta/metaoperations.h"
#include "gameengine/meta/metatype.h"

class MetaStream;

// The description a container reports for its elements (slot 1). Counted
// pointers specialise it to answer the shared description of Ptr<PtrBase>.
template <class T>
struct MetaContainerValue {
    static MetaClassDescription* Get() { return GetMetaClassDescription<T>(); }
};

// "struct std::less<class Symbol>", the default comparator's stored name.
template <class T>
struct MetaTypeName<std::less<T>> : MetaTemplateTypeName<"struct std::less", T> {};

namespace Meta {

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

// The stream a serialize operation was handed; logs a null one.
MetaStream* StreamOf(void* userData, const char* container);

// Whether `count` stored elements can follow in the stream: a binary stream
// holds at least one byte per element, so a larger count is damaged data and
// is refused (logged) before anything is allocated.
bool StoredCountFits(MetaStream* stream, int64_t count, const char* container);

// The element count as it is stored; false (logged) above the int32 range.
bool StoredCountOf(size_t size, int32_t* count, const char* container);

// "%d" of a position: the element name of arrays, lists, deques and sets.
void PositionName(String& out, int32_t index);

// Logs one line for a container whose stored elements did not all read.
void ReportFailedElements(const char* container, int32_t failed, int32_t count);

}  // namespace Meta
