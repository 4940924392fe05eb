// List instances of the common element types, compiled once here.
#include "gameengine/meta/system/containers/listimpl.h"

QV_INSTANTIATE_CONTAINER(List<bool>);
QV_INSTANTIATE_CONTAINER(List<int32_t>);
QV_INSTANTIATE_CONTAINER(List<uint32_t>);
QV_INSTANTIATE_CONTAINER(List<float>);
QV_INSTANTIATE_CONTAINER(List<String>);
QV_INSTANTIATE_CONTAINER(List<Symbol>);
