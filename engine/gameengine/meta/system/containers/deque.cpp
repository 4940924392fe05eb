// Deque instances of the common element types, compiled once here.
#include "gameengine/meta/system/containers/dequeimpl.h"

QV_INSTANTIATE_CONTAINER(Deque<int32_t>);
QV_INSTANTIATE_CONTAINER(Deque<uint64_t>);
