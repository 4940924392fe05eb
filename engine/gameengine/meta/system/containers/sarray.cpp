// SArray instances of the common element types, compiled once here.
#include "gameengine/meta/system/containers/sarrayimpl.h"

QV_INSTANTIATE(SArray<int32_t, 3>);
QV_INSTANTIATE(SArray<int32_t, 4>);
QV_INSTANTIATE(SArray<float, 3>);
QV_INSTANTIATE(SArray<float, 9>);
QV_INSTANTIATE(SArray<uint32_t, 3>);
QV_INSTANTIATE(SArray<uint8_t, 32>);
