// Test support for skinning: a mesh whose CPU skinning data the kernels read.
#pragma once

#include <cstdint>
#include <cstring>
#include <random>

#include "gameengine/render/mesh/d3dmesh.h"

namespace meshskinningtest {

// A mesh of `count` vertices whose CPU skinning data holds float32
// positions, the vectors the stream bits mark (format 38), two-bone
// influences over bones 0 and 1, and weights summing to 65535.
inline void SkinnedMesh(K7MeshData& mesh, uint32_t count, uint32_t streams) {
    mesh.mVertexCount = count;
    auto* cpu = new K7MeshCPUSkinningData;
    mesh.mpCPUSkinningData = cpu;
    const uint32_t n = uint32_t(__builtin_popcount(streams & 0x38u));
    cpu->mPositionFormat = 3;
    cpu->mNormalFormat = 38;
    cpu->mWeightFormat = 26;
    cpu->mVertexStreams[0] = streams;
    cpu->mNormalCount = n;
    cpu->mVertexSize = 16 + 4 * n;
    cpu->mWeightSize = 8;
    cpu->mWeightOffset = count * cpu->mVertexSize;
    cpu->mData.Allocate(int32_t(cpu->mWeightOffset + count * 8), nullptr);
    std::mt19937 rng(count);
    std::uniform_real_distribution<float> position(-1.0f, 1.0f);
    for (uint32_t v = 0; v < count; ++v) {
        uint8_t* rec = cpu->mData.GetData() + size_t(v) * cpu->mVertexSize;
        const float p[3] = {position(rng), position(rng), position(rng)};
        std::memcpy(rec, p, 12);
        const uint8_t bones[4] = {0, 1, 255, 255};
        std::memcpy(rec + 12, bones, 4);
        for (uint32_t k = 0; k < 4 * n; ++k)
            rec[16 + k] = uint8_t(rng());
        const uint16_t w0 = uint16_t(rng() % 65536);
        const uint16_t w[4] = {w0, uint16_t(65535 - w0), 0, 0};
        std::memcpy(cpu->mData.GetData() + cpu->mWeightOffset + size_t(v) * 8, w, 8);
    }
}

}  // namespace meshskinningtest
