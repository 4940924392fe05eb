// Serializing an object's members through the default member serializer, as
// the stored render data blocks do around their own raw blocks.
#pragma once

#include <cstdint>

#include "gameengine/core/log/log.h"
#include "gameengine/meta/system/description/metaclassdescription.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/description/metatype.h"

// The members of `object` through the installed default serializer; a failure,
// logged under `logSource`, when none is installed.
inline int32_t SerializeDefaultMembers(const char* logSource, void* object, MetaClassDescription* description,
                                       MetaMemberDescription* member, MetaStream* stream) {
    MetaOperation serialize = Meta::GetDefaultOperation(MetaOperation_Serialize);
    if (!serialize) {
        EngineLog(logSource, "no member serializer is installed");
        return eMetaOp_Fail;
    }
    return serialize(object, description, member, stream);
}
