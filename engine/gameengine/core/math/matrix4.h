// Matrix4: row-major 4x4 float matrices for row vectors (p' = p * M), their
// builders (scale, rotation, translation, look-at, projections) and inverses.
#pragma once

#include "gameengine/core/math/quaternion.h"
#include "gameengine/core/math/vector.h"

// m[r][c]; rows 0-2 of an affine matrix are the images of the x, y and z axes,
// row 3 the translation. A * B applies A first, then B.
class Matrix4 {
public:
    float m[4][4];

    Matrix4() { SetIdentity(); }
    constexpr Matrix4(float m00, float m01, float m02, float m03, float m10, float m11, float m12, float m13,
                      float m20, float m21, float m22, float m23, float m30, float m31, float m32, float m33)
        : m{{m00, m01, m02, m03}, {m10, m11, m12, m13}, {m20, m21, m22, m23}, {m30, m31, m32, m33}} {}

    void SetIdentity() {
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                m[r][c] = r == c ? 1.0f : 0.0f;
    }
    void SetZero() {
        for (auto& row : m)
            for (float& e : row)
                e = 0.0f;
    }

    // The rotation of q in the upper 3x3 and no translation; the w column
    // (elements 3, 7, 11, 15) is left as it is.
    void SetRotation(const Quaternion& q);
    // The view matrix of MatrixLookAtDirection: the eye to the origin and
    // `direction` to local +Z.
    // Specified with no engine user named.
    void SetLookAt(const Vector3& eye, const Vector3& direction, const Vector3& up);
    // The rotation of yaw, pitch and roll in degrees (the shadow views' set-up);
    // all zero gives the identity.
    void SetYawPitchRoll(float yaw, float pitch, float roll);

    Vector3 GetRow3(int r) const { return {m[r][0], m[r][1], m[r][2]}; }
    void SetRow3(int r, const Vector3& v) {
        m[r][0] = v.x;
        m[r][1] = v.y;
        m[r][2] = v.z;
    }

    inline Matrix4 operator*(const Matrix4& b) const;
    // Specified with no engine user named.
    Matrix4& operator*=(const Matrix4& b) { return *this = *this * b; }
    // Specified with no engine user named.
    Matrix4 operator/(const Matrix4& b) const { return *this * b.Inverse(); }
    // Specified with no engine user named.
    Matrix4& operator/=(const Matrix4& b) { return *this = *this / b; }
    Matrix4 operator+(const Matrix4& b) const;
    // Specified with no engine user named.
    Matrix4& operator+=(const Matrix4& b) { return *this = *this + b; }
    Matrix4 operator-(const Matrix4& b) const;
    // Specified with no engine user named.
    Matrix4& operator-=(const Matrix4& b) { return *this = *this - b; }
    Matrix4 operator*(float s) const;
    // Specified with no engine user named.
    Matrix4& operator*=(float s) { return *this = *this * s; }
    // Specified with no engine user named.
    bool operator==(const Matrix4& b) const;

    // Specified with no engine user named.
    Matrix4 Transpose() const;
    // Specified with no engine user named.
    float Determinant() const;
    // General inverse by cofactors; the identity when the determinant is 0 or
    // not a number.
    Matrix4 Inverse() const;
    // For affine matrices whose upper 3x3 is a rotation times a uniform scale.
    Matrix4 InverseAffineUniformScale() const;
    // Every element strictly within `tolerance` of the identity's.
    // Specified with no engine user named.
    bool IsIdentity(float tolerance) const;
};

static_assert(sizeof(Matrix4) == 64 && alignof(Matrix4) == 4);

// Each row of the product is a blend of b's rows, four lanes at a time; the
// sum runs in the same order as the scalar one, so results are identical.
inline Matrix4 Matrix4::operator*(const Matrix4& b) const {
    typedef float Row __attribute__((vector_size(16)));
    Row r0, r1, r2, r3;
    __builtin_memcpy(&r0, b.m[0], 16);
    __builtin_memcpy(&r1, b.m[1], 16);
    __builtin_memcpy(&r2, b.m[2], 16);
    __builtin_memcpy(&r3, b.m[3], 16);
    Matrix4 out(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    for (int i = 0; i < 4; ++i) {
        const Row row = r0 * m[i][0] + r1 * m[i][1] + r2 * m[i][2] + r3 * m[i][3];
        __builtin_memcpy(out.m[i], &row, 16);
    }
    return out;
}

// The point (p, 1) times m; the w column is not applied.
inline Vector3 operator*(const Vector3& p, const Matrix4& m) {
    return {p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
            p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
            p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2]};
}

inline Vector4 operator*(const Vector4& v, const Matrix4& m) {
    Vector4 r;
    float* out = &r.x;
    for (int c = 0; c < 4; ++c)
        out[c] = v.x * m.m[0][c] + v.y * m.m[1][c] + v.z * m.m[2][c] + v.w * m.m[3][c];
    return r;
}

// Builders: each writes all of `out`.
// Specified with no engine user named.
void MatrixUniformScaling(Matrix4& out, float s);
void MatrixScaling(Matrix4& out, float sx, float sy, float sz);
void MatrixTranslation(Matrix4& out, const Vector3& t);
void MatrixScalingTranslation(Matrix4& out, const Vector3& s, const Vector3& t);
void MatrixTranslationScaling(Matrix4& out, float tx, float ty, float tz, float sx, float sy, float sz);
void MatrixRotation(Matrix4& out, const Quaternion& q);
// Specified with no engine user named.
void MatrixRotationX(Matrix4& out, float angle);
// Specified with no engine user named.
void MatrixRotationY(Matrix4& out, float angle);
void MatrixRotationZ(Matrix4& out, float angle);
void MatrixRotationTranslation(Matrix4& out, const Quaternion& q, const Vector3& t);
void MatrixUniformScaleRotationTranslation(Matrix4& out, float s, const Quaternion& q, const Vector3& t);
void MatrixScaleRotationTranslation(Matrix4& out, const Vector3& s, const Quaternion& q, const Vector3& t);

// View matrices: the eye maps to the origin and `direction` to local +Z.
void MatrixLookAtDirection(Matrix4& out, const Vector3& eye, const Vector3& direction, const Vector3& up);
// Specified with no engine user named.
void MatrixLookAtLH(Matrix4& out, const Vector3& eye, const Vector3& target, const Vector3& up);
// The camera view: the camera looks along its local -Z.
void MatrixLookAtRH(Matrix4& out, const Vector3& eye, const Vector3& target, const Vector3& up);

// out = H * m with H the half turn about +Y.
// Specified with no engine user named.
void MatrixHalfTurnY(Matrix4& out, const Matrix4& m);
// Specified with no engine user named.
void MatrixCylindricalBillboard(Matrix4& out, const Matrix4& view);
// Specified with no engine user named.
void MatrixBillboard(Matrix4& out, const Matrix4& view, const Quaternion& q);

// Projections map depth from 0 at the near plane to 1 at the far plane. The
// right-handed ones look along -Z (m[2][3] = -1).
// Specified with no engine user named.
void MatrixPerspectiveLH(Matrix4& out, float w, float h, float zn, float zf);
// Specified with no engine user named.
void MatrixPerspectiveFovLH(Matrix4& out, float fov, float aspect, float zn, float zf);
// Specified with no engine user named.
void MatrixOrthoLH(Matrix4& out, float w, float h, float zn, float zf);
void MatrixOrthoOffCenterLH(Matrix4& out, float l, float r, float b, float t, float zn, float zf);
// Specified with no engine user named.
void MatrixPerspectiveRH(Matrix4& out, float w, float h, float zn, float zf);
void MatrixPerspectiveFovRH(Matrix4& out, float fov, float aspect, float zn, float zf);
// Specified with no engine user named.
void MatrixOrthoRH(Matrix4& out, float w, float h, float zn, float zf);
void MatrixOrthoOffCenterRH(Matrix4& out, float l, float r, float b, float t, float zn, float zf);

// Specified with no engine user named.
void MatrixInverse(const Matrix4& m, Matrix4& out);
// Full-pivoting Gauss-Jordan; the identity when singular.
// Specified with no engine user named.
void MatrixInverseGaussJordan(const Matrix4& m, Matrix4& out);
