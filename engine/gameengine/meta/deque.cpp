// Deque instances of the common element types, compiled once here.
#include "gameengine/meta/dequeimpl.h"

QV_INSTANTIATE_DEQUE(int32_t);
QV_INSTANTIATE_DEQUE(uint64_t);
