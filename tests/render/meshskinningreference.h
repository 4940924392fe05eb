// A plain scalar skinning of one kernel row's formats, written straight from
// the rules the kernels follow, one component at a time: the tests compare
// the kernels' bytes with it and the benchmarks their time.
#pragma once

#include <cstdint>

#include "gameengine/render/renderobjects/meshskinningkernels.h"

namespace meshskinningtest {

void ReferenceSkin(const K7MeshSkinningKernelRow& row, uint8_t* positionOut, uint8_t* vectorOut,
                   const uint8_t* vertices, const uint8_t* weights, uint32_t count, const float* scale,
                   const float* offset, const float* palette);

}  // namespace meshskinningtest
