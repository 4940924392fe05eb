// Set instances of the common element types, compiled once here.
#include "gameengine/meta/setimpl.h"

QV_INSTANTIATE_SET(int32_t);
QV_INSTANTIATE_SET(uint64_t);
QV_INSTANTIATE_SET(String);
QV_INSTANTIATE_SET(Symbol);
