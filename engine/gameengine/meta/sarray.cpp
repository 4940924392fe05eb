// SArray instances of the common element types, compiled once here.
#include "gameengine/meta/sarrayimpl.h"

QV_INSTANTIATE_SARRAY(int32_t, 3);
QV_INSTANTIATE_SARRAY(int32_t, 4);
QV_INSTANTIATE_SARRAY(float, 3);
QV_INSTANTIATE_SARRAY(float, 9);
QV_INSTANTIATE_SARRAY(uint32_t, 3);
QV_INSTANTIATE_SARRAY(uint8_t, 32);
