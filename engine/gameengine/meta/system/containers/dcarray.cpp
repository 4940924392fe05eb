// DCArray instances of the common element types, compiled once here.
#include "gameengine/meta/system/containers/dcarrayimpl.h"

QV_INSTANTIATE_CONTAINER(DCArray<bool>);
QV_INSTANTIATE_CONTAINER(DCArray<uint8_t>);
QV_INSTANTIATE_CONTAINER(DCArray<int32_t>);
QV_INSTANTIATE_CONTAINER(DCArray<uint32_t>);
QV_INSTANTIATE_CONTAINER(DCArray<uint64_t>);
QV_INSTANTIATE_CONTAINER(DCArray<float>);
QV_INSTANTIATE_CONTAINER(DCArray<String>);
QV_INSTANTIATE_CONTAINER(DCArray<Symbol>);
