// The description of Flags: one int32 member, converted only from an int32.
#include "gameengine/meta/system/types/flags.h"

#include <cstring>

#include "gameengine/meta/system/description/metaoperations.h"

namespace {

// Copies the 32 bits of an int32 unchanged, so -1 sets every flag. Unlike the enumeration wrappers
// it never falls back to the default conversion: any other source type, uint32 included, fails and
// leaves the flags as they were.
int32_t FlagsConvertFrom(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    const auto* request = static_cast<const ConvertFromRequest*>(userData);
    if (!request || !request->mpSource || request->mpSourceType != GetMetaClassDescription<int32_t>())
        return eMetaOp_Fail;
    std::memcpy(&static_cast<Flags*>(object)->mFlags, request->mpSource, sizeof(uint32_t));
    return eMetaOp_Succeed;
}

}  // namespace

void MetaType<Flags>::RegisterMetaClass(MetaClassDescription* d) {
    static MetaOperationDescription sOperations[] = {
        {MetaOperation_ConvertFrom, &FlagsConvertFrom},
        {MetaOperation_ValueTypeMarker, &Meta::ReturnSuccess},
    };
    static MetaMemberDescription sFlags;
    static_assert(sizeof(Flags) == 4);
    d->AddFlags(MetaFlag_NotBlocked);
    d->mTypeFunctions = &MetaTypeFunctionsOf<Flags>::kTable;
    d->InstallOperations(sOperations);
    // The field is unsigned in memory but described as int32, the same type the conversion
    // accepts; both have the same 32 bits.
    d->AddMember(&sFlags, "mFlags", offsetof(Flags, mFlags), 0, GetMetaClassDescription<int32_t>());
}
