// Descriptions of the resource types the engine containers hold: counted
// pointers, ResourceAddress and its name order, and the container instances
// the streams use (the locations' are with the locations).
#include "gameengine/meta/system/handles/resourcemeta.h"

#include "gameengine/meta/system/containers/dcarrayimpl.h"
#include "gameengine/meta/system/containers/mapimpl.h"
#include "gameengine/stream/datastream.h"

void MetaType<ResourceAddress>::RegisterMetaClass(MetaClassDescription* description) {
    description->mTypeFunctions = &MetaTypeFunctionsOf<ResourceAddress>::kTable;
}

QV_INSTANTIATE_CONTAINER(DCArray<Ptr<DataStream>>);
QV_INSTANTIATE_CONTAINER(Map<Symbol, ResourceAddress>);
QV_INSTANTIATE_CONTAINER(Map<Symbol, ResourceAddress, ResourceAddress::CompareCRC>);
