// K7OverlayData: the operation its layout table names.
#include "gameengine/render/overlay/k7overlaydata.h"

#include "gameengine/meta/system/description/metaoperations.h"

// Copies the string passed as user data into the overlay's mName, and fails without touching the
// object when either pointer is null.
int32_t K7OverlayData::MetaOperation_SetObjectName(void* object, MetaClassDescription*,
                                                   MetaMemberDescription*, void* userData) {
    auto* name = static_cast<const String*>(userData);
    if (!object || !name) return eMetaOp_Fail;
    static_cast<K7OverlayData*>(object)->mName = *name;
    return eMetaOp_Succeed;
}
