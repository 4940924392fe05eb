// DArray instances of the common element types, compiled once here.
#include "gameengine/meta/darrayimpl.h"

QV_INSTANTIATE_DARRAY(bool);
QV_INSTANTIATE_DARRAY(int32_t);
