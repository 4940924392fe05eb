// Set instances of the common element types, compiled once here.
#include "gameengine/meta/system/containers/setimpl.h"

QV_INSTANTIATE_CONTAINER(Set<int32_t>);
QV_INSTANTIATE_CONTAINER(Set<uint64_t>);
QV_INSTANTIATE_CONTAINER(Set<String>);
QV_INSTANTIATE_CONTAINER(Set<Symbol>);
