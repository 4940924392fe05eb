// Geometry for the lighting kit's tests: squares of triangle patches.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/lighting/giblocks.h"

namespace gitest {

// n x n quads (two triangle patches each) from a corner along two edges.
inline std::vector<gi::TrianglePatch> Square(const float corner[3], const float u[3], const float v[3], int32_t n,
                                             int32_t material) {
    std::vector<gi::TrianglePatch> out;
    auto at = [&](int32_t i, int32_t j, float* p) {
        for (int32_t k = 0; k < 3; ++k)
            p[k] = corner[k] + u[k] * float(i) / float(n) + v[k] * float(j) / float(n);
    };
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = 0; j < n; ++j) {
            gi::TrianglePatch a{}, b{};
            at(i, j, a.mCorners[0]);
            at(i + 1, j, a.mCorners[1]);
            at(i + 1, j + 1, a.mCorners[2]);
            at(i, j, b.mCorners[0]);
            at(i + 1, j + 1, b.mCorners[1]);
            at(i, j + 1, b.mCorners[2]);
            a.mMaterial = b.mMaterial = material;
            out.push_back(a);
            out.push_back(b);
        }
    return out;
}

}  // namespace gitest
