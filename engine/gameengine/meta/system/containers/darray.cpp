// DArray instances of the common element types, compiled once here.
#include "gameengine/meta/system/containers/darrayimpl.h"

QV_INSTANTIATE(DArray<bool>);
QV_INSTANTIATE(DArray<int32_t>);
