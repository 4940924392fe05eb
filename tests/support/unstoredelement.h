// UnstoredElement: an element type flagged never serialized, whose serialize
// operation answers "not applicable" and stores nothing, as such types do.
#pragma once

#include <cstdint>

#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/description/metatype.h"

struct UnstoredElement {
    int32_t mValue = 0;
    bool operator==(const UnstoredElement&) const = default;
    bool operator<(const UnstoredElement& other) const { return mValue < other.mValue; }
};

QV_META_TYPE_NAME(UnstoredElement, "struct UnstoredElement");

template <>
struct MetaType<UnstoredElement> {
    static int32_t Serialize(void*, MetaClassDescription*, MetaMemberDescription*, void*) {
        return eMetaOp_Invalid;
    }
    static void RegisterMetaClass(MetaClassDescription* d) {
        static MetaOperationDescription sOperations[] = {{MetaOperation_Serialize, &Serialize}};
        d->AddFlags(MetaFlag_NotSerialized);
        d->mTypeFunctions = &MetaTypeFunctionsOf<UnstoredElement>::kTable;
        d->InstallOperations(sOperations);
    }
};
