// DCArray instances of the common element types, compiled once here.
#include "gameengine/meta/dcarrayimpl.h"

QV_INSTANTIATE_DCARRAY(bool);
QV_INSTANTIATE_DCARRAY(uint8_t);
QV_INSTANTIATE_DCARRAY(int32_t);
QV_INSTANTIATE_DCARRAY(uint32_t);
QV_INSTANTIATE_DCARRAY(uint64_t);
QV_INSTANTIATE_DCARRAY(float);
QV_INSTANTIATE_DCARRAY(String);
QV_INSTANTIATE_DCARRAY(Symbol);
