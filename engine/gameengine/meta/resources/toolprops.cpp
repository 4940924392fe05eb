// ToolProps: its description and its serializer.
#include "gameengine/meta/resources/toolprops.h"

#include <cstddef>

#include "gameengine/meta/base/metalog.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/meta/properties/propertyset.h"

// Stands in for tool properties in a resource's stream: writing stores a false flag and nothing
// more, while reading takes the flag and, when it is true, reads a PropertySet into a local that
// dies at the end of the block. The registration below installs this function as the type's
// serialize operation.
int32_t ToolProps::MetaOperation_Serialize(void* object, MetaClassDescription*, MetaMemberDescription*,
                                           void* userData) {
    auto* props = static_cast<ToolProps*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (!props || !stream) return eMetaOp_Fail;
    // Must come before serialize_bool: no set is written after the flag, so a stored true would
    // make the next read take the following bytes for a PropertySet. Saving therefore changes the
    // object too.
    if (stream->IsWrite()) props->mbHasProps = false;
    if (!stream->serialize_bool(props->mbHasProps)) return eMetaOp_Fail;
    // Reading the unwanted set moves the stream on to what the resource stored after it. The flag
    // stays true afterwards, although the set is gone.
    if (stream->IsRead() && props->mbHasProps) {
        PropertySet skipped;
        // Tool-only sets may hold types a game build cannot read: such a set
        // is dropped all the same, and the resource still loads.
        if (Meta::PerformOperation(&skipped, GetMetaClassDescription<PropertySet>(), nullptr,
                                   ::MetaOperation_Serialize, stream) == eMetaOp_Fail)
            MetaLog("ToolProps: the stored tool properties could not be read; they are dropped");
    }
    return eMetaOp_Succeed;
}

void MetaType<ToolProps>::RegisterMetaClass(MetaClassDescription* d) {
    static MetaOperationDescription sOperations[] = {
        {MetaOperation_Serialize, &ToolProps::MetaOperation_Serialize},
        {MetaOperation_ReleaseDependencies, &Meta::ReturnSuccess},
    };
    static MetaMemberDescription sHasProps;
    d->AddFlags(MetaFlag_NotBlocked | MetaFlag_Bit400000);
    d->mTypeFunctions = &MetaTypeFunctionsOf<ToolProps>::kTable;
    d->InstallOperations(sOperations);
    d->AddMember(&sHasProps, "mbHasProps", offsetof(ToolProps, mbHasProps), 0,
                 GetMetaClassDescription<bool>());
}
