// Flags: its description and the conversion from 32-bit integers.
#include "gameengine/meta/flags.h"

#include <cstddef>
#include <cstring>

#include "gameengine/meta/metaoperations.h"

namespace {

// From another Flags word or a 32-bit integer the bits are copied; any other
// source takes the default conversion.
int32_t FlagsConvertFrom(void* object, MetaClassDescription* d, MetaMemberDescription* m, void* userData) {
    auto* request = static_cast<ConvertFromRequest*>(userData);
    if (!object || !request || !request->mpSource || !request->mpSourceType)
        return Meta::DefaultConvertFrom(object, d, m, userData);
    MetaClassDescription* source = request->mpSourceType;
    if (source == GetMetaClassDescription<Flags>() || source == GetMetaClassDescription<int32_t>() ||
        source == GetMetaClassDescription<uint32_t>()) {
        std::memcpy(&static_cast<Flags*>(object)->mFlags, request->mpSource, sizeof(uint32_t));
        return eMetaOp_Succeed;
    }
    return Meta::DefaultConvertFrom(object, d, m, userData);
}

}  // namespace

void MetaType<Flags>::RegisterMetaClass(MetaClassDescription* d) {
    static MetaOperationDescription sOperations[] = {
        {MetaOperation_ConvertFrom, &FlagsConvertFrom},
        {MetaOperation_Op4, &Meta::ReturnSuccess},
    };
    static MetaMemberDescription sFlags;
    d->AddFlags(MetaFlag_NotBlocked);
    d->mTypeFunctions = &MetaTypeFunctionsOf<Flags>::kTable;
    d->InstallOperations(sOperations);
    d->AddMember(&sFlags, "mFlags", offsetof(Flags, mFlags), 0, GetMetaClassDescription<int32_t>());
}
