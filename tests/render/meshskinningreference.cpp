/*
 * Skins a run of packed vertices in plain scalar code. For each vertex the bone matrices are
 * blended into one, which moves the position and then turns each vector; Decode unpacks a vector's
 * bytes, and Encode packs the result through Clamp and Truncate. The row's formats and stride
 * choose the layouts, and both output pointers advance by what was written, so the results lie
 * tightly packed.
 */
#include "render/meshskinningreference.h"

#include <climits>
#include <cstring>

namespace meshskinningtest {
namespace {

// The processor's truncating conversion: a value outside int32 (or a NaN) gives INT_MIN.
int32_t Truncate(float x) {
    // The lower limit is the next float below -2147483648, so that value itself still converts.
    // The test is negated because a NaN fails both comparisons, and casting one would be
    // undefined.
    if (!(x > -2147483904.0f && x < 2147483648.0f)) return INT32_MIN;
    return int32_t(x);
}

// Clamp as the kernels do: a NaN becomes the low bound.
float Clamp(float x, float lo, float hi) {
    const float m = x > lo ? x : lo;
    return m < hi ? m : hi;
}

float Decode(int32_t format, uint8_t byte) {
    if (format == 38) return float(byte) * (1.0f / 255.0f) * 2.0f - 1.0f;
    return float(int8_t(byte)) / 127.5f;
}

uint32_t Encode(int32_t format, const float t[4], uint8_t* out) {
    if (format == 25) {
        for (int k = 0; k < 4; ++k) {
            const int16_t v = int16_t(Truncate(Clamp(t[k] * 32767.0f, -32768.0f, 32767.0f)));
            std::memcpy(out + 2 * k, &v, 2);
        }
        return 8;
    }
    for (int k = 0; k < 4; ++k) {
        if (format == 37) {
            out[k] = uint8_t(int8_t(Truncate(Clamp(t[k] * 127.5f, -128.0f, 127.0f))));
        } else {
            // Maps -1 to 0, 0 to 127 (127.5 truncated) and 1 to 255.
            out[k] = uint8_t(Truncate(Clamp((t[k] * 0.5f + 0.5f) * 255.0f, 0.0f, 255.0f)));
        }
    }
    return 4;
}

}  // namespace

void ReferenceSkin(const K7MeshSkinningKernelRow& row, uint8_t* positionOut, uint8_t* vectorOut,
                   const uint8_t* vertices, const uint8_t* weights, uint32_t count, const float* scale,
                   const float* offset, const float* palette) {
    const uint32_t boneOffset = row.mPositionFormat == 3 ? 12 : 8;
    for (uint32_t v = 0; v < count; ++v) {
        const uint8_t* src = vertices + size_t(v) * row.mSourceStride;
        const uint8_t* bones = src + boneOffset;
        float m[16];
        std::memcpy(m, palette + bones[0] * 16, sizeof m);
        // A 255 ends the bone list. With one bone the matrix is used whole and the weights are not
        // read.
        if (bones[1] != 255) {
            uint16_t raw[4];
            std::memcpy(raw, weights + size_t(v) * 8, 8);
            float w[4];
            // The factor is 1/65535, so a raw 65535 weighs 1.
            for (int i = 0; i < 4; ++i) w[i] = float(raw[i]) * 1.5259022e-05f;
            for (int k = 0; k < 16; ++k) m[k] = w[0] * m[k] + w[1] * palette[bones[1] * 16 + k];
            for (int i = 2; i < 4 && bones[i] != 255; ++i) {
                for (int k = 0; k < 16; ++k) m[k] = m[k] + w[i] * palette[bones[i] * 16 + k];
            }
        }

        float p[3];
        if (row.mPositionFormat == 3) {
            std::memcpy(p, src, 12);
        } else {
            uint16_t h[3];
            std::memcpy(h, src, 6);
            for (int k = 0; k < 3; ++k) p[k] = K7MeshSkinningKernels::HalfToFloatLikeF16C(h[k]);
        }
        float o[4];
        for (int k = 0; k < 4; ++k) {
            // The translation sits in elements 12 to 14; the vectors further down leave it out.
            const float q = p[0] * m[k] + p[1] * m[4 + k] + p[2] * m[8 + k] + m[12 + k];
            o[k] = q * (k < 3 ? scale[k] : 0.0f) + (k < 3 ? offset[k] : 0.0f);
        }
        if (row.mOutputPositionFormat == 3) {
            std::memcpy(positionOut, o, 12);
            positionOut += 12;
        } else {
            for (int k = 0; k < 4; ++k) {
                // There is no clamp as in Encode: the low 16 bits of the truncated product are
                // kept, so 0.5 gives 32767.
                const uint16_t u = row.mOutputPositionFormat == 26 ? uint16_t(Truncate(o[k] * 65535.0f))
                                                                   : K7MeshSkinningKernels::FloatToHalfLikeF16C(o[k]);
                std::memcpy(positionOut + 2 * k, &u, 2);
            }
            positionOut += 8;
        }

        for (uint32_t n = 0; n < row.mNormalCount; ++n) {
            const uint8_t* in = src + boneOffset + 4 + 4 * n;
            float c[4];
            for (int k = 0; k < 4; ++k) c[k] = Decode(row.mNormalFormat, in[k]);
            float t[4];
            for (int k = 0; k < 4; ++k) {
                t[k] = c[0] * m[k] + c[1] * m[4 + k] + c[2] * m[8 + k] + (k == 3 ? c[3] : 0.0f);
            }
            vectorOut += Encode(row.mOutputNormalFormat, t, vectorOut);
        }
    }
}

}  // namespace meshskinningtest
