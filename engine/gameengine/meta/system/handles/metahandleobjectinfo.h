// The handle record's description, and the type services handle records
// call (HandleObjectTypeServices): their objects' cache, destroy, load,
// probe and save operations.
#pragma once

#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/meta/base/metatypename.h"

template <class T>
struct MetaType;

QV_META_TYPE_NAME(HandleObjectInfo, "class HandleObjectInfo");

// The description of the record itself (members mObjectName and mFlags; the
// script lock, script unlock, to-string and object-name operations).
template <>
struct MetaType<HandleObjectInfo> {
    static void RegisterMetaClass(MetaClassDescription* description);
};

namespace Meta {

// Installs the type services for handle records; the description registry
// calls it with the first description registered.
void InstallHandleObjectServices();

}  // namespace Meta
