// Word writers shared by the constant-block fillers: floats, 32-bit
// integers, vectors, colours and matrices stored at a word offset of a block.
#pragma once

#include <cstdint>
#include <cstring>

#include "gameengine/core/math/color.h"
#include "gameengine/core/math/matrix4.h"
#include "gameengine/core/math/vector.h"

namespace K7BlockWords {

inline void PutU32(float* block, uint32_t word, uint32_t value) { std::memcpy(block + word, &value, 4); }
inline void Put3(float* block, uint32_t word, const Vector3& v) {
    block[word] = v.x;
    block[word + 1] = v.y;
    block[word + 2] = v.z;
}
inline void Put4(float* block, uint32_t word, const Vector4& v) { std::memcpy(block + word, &v, 16); }
inline void Put4(float* block, uint32_t word, const Color& c) { std::memcpy(block + word, &c, 16); }
// Row after row, as Matrix4 stores it.
inline void PutMatrix(float* block, uint32_t word, const Matrix4& m) { std::memcpy(block + word, m.m, 64); }
// Columns 0, 1 and 2 of m as three rows (the 3x4 transposed form), starting
// at `row` rows of four words past `word`.
inline void PutColumns012(float* block, uint32_t word, const Matrix4& m) {
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 4; ++r)
            block[word + c * 4 + r] = m.m[r][c];
}

}  // namespace K7BlockWords
