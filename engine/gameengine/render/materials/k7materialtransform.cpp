// K7MaterialTransform2D::BuildMatrix: every step is affine, so the matrix is
// read off the images of (0, 0), (1, 0) and (0, 1).
#include <cmath>

#include "gameengine/render/materials/k7materialdata.h"

namespace {

struct UV {
    float u;
    float v;
};

UV ApplyTransform(const float* in, UV p) {
    // Scale about the scale centre.
    p.u = (p.u - in[4]) * in[2] + in[4];
    p.v = (p.v - in[5]) * in[3] + in[5];
    // Shear: a moves u by v, b moves v by u.
    const UV s{p.u + in[6] * (p.v - in[9]), p.v + in[7] * (p.u - in[8])};
    p = s;
    // Rotation about z through the unit quaternion of half the angle.
    const float half = in[10] * 0.008726646f;
    float qz = std::sin(half), qw = std::cos(half);
    const float len2 = qz * qz + qw * qw;
    if (len2 >= 1e-20f) {
        const float inv = 1.0f / std::sqrt(len2);
        qz *= inv;
        qw *= inv;
        const float c = 1.0f - 2.0f * qz * qz;  // cos of the angle
        const float n = 2.0f * qz * qw;         // sin of the angle
        const float du = p.u - in[11], dv = p.v - in[12];
        p.u = du * c - dv * n + in[11];
        p.v = du * n + dv * c + in[12];
    }
    // Offset, then tiling.
    p.u += in[0];
    p.v += in[1];
    p.u = p.u * in[15] + in[13];
    p.v = p.v * in[16] + in[14];
    return p;
}

}  // namespace

void K7MaterialTransform2D::BuildMatrix(const float values[17], float out[6]) {
    const UV o = ApplyTransform(values, {0.0f, 0.0f});
    const UV x = ApplyTransform(values, {1.0f, 0.0f});
    const UV y = ApplyTransform(values, {0.0f, 1.0f});
    out[0] = x.u - o.u;
    out[1] = x.v - o.v;
    out[2] = y.u - o.u;
    out[3] = y.v - o.v;
    out[4] = o.u;
    out[5] = o.v;
}
