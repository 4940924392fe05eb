// Descriptions of the resource types the engine containers hold: counted
// pointers, ResourceAddress and its name order, and the container instances
// the streams use (the locations' are with the locations).
#pragma once

#include "gameengine/core/handles/ptr.h"
#include "gameengine/core/handles/resourceaddress.h"
#include "gameengine/meta/system/containers/containerops.h"
#include "gameengine/meta/system/containers/dcarray.h"
#include "gameengine/meta/system/containers/map.h"
#include "gameengine/meta/base/metainstance.h"
#include "gameengine/meta/base/metatypename.h"

class DataStream;

template <class T>
struct MetaTypeName<Ptr<T>> : MetaTemplateTypeName<"class Ptr", T> {};

// Containers of counted pointers answer the shared description of
// Ptr<PtrBase> (null until something registers it).
template <class T>
struct MetaContainerValue<Ptr<T>> {
    static MetaClassDescription* Get() { return MetaClassDescription::FindByTypeSymbol("Ptr<PtrBase>"_sym); }
};

QV_META_TYPE_NAME(DataStream, "class DataStream");
QV_META_TYPE_NAME(ResourceAddress, "class ResourceAddress");
QV_META_TYPE_NAME(ResourceAddress::CompareCRC, "struct ResourceAddress::CompareCRC");

template <>
struct MetaType<ResourceAddress> {
    static void RegisterMetaClass(MetaClassDescription* description);
};

QV_DECLARE_CONTAINER(DCArray<Ptr<DataStream>>);
QV_DECLARE_CONTAINER(Map<Symbol, ResourceAddress>);
QV_DECLARE_CONTAINER(Map<Symbol, ResourceAddress, ResourceAddress::CompareCRC>);
