// List instances of the common element types, compiled once here.
#include "gameengine/meta/listimpl.h"

QV_INSTANTIATE_LIST(bool);
QV_INSTANTIATE_LIST(int32_t);
QV_INSTANTIATE_LIST(uint32_t);
QV_INSTANTIATE_LIST(float);
QV_INSTANTIATE_LIST(String);
QV_INSTANTIATE_LIST(Symbol);
