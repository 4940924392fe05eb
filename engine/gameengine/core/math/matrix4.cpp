// Matrix4: element-wise operations, inverses, builders and projections.
#include "gameengine/core/math/matrix4.h"

#include <cmath>
#include <numbers>
#include <utility>

namespace {

// The half turn about +Y as the engine has always built it: the quaternion
// (0, 1, 0, cos(pi/2) in float) normalised, so m[0][2] and m[2][0] are not
// exactly 0.
// Specified with no engine user named: MatrixHalfTurnY's matrix.
const Matrix4& HalfTurnY() {
    // The matrix is built once, on the first call, and then shared by reference. The language
    // makes the initialisation of a local static safe across threads, so no lock is needed here.
    static const Matrix4 sH = [] {
        Quaternion q{0.0f, 1.0f, 0.0f, std::cos(std::numbers::pi_v<float> / 2.0f)};
        q.Normalize();
        Matrix4 h;
        MatrixRotation(h, q);
        return h;
    }();
    return sH;
}

// Starts from the identity, which also clears row 3. Callers that want a translation must
// therefore set it after this call, as MatrixScalingTranslation does.
void SetDiagonal(Matrix4& out, float sx, float sy, float sz) {
    out.SetIdentity();
    out.m[0][0] = sx;
    out.m[1][1] = sy;
    out.m[2][2] = sz;
}

// Adds to row 3 instead of storing into it, so it relies on that row being zero. Both callers run
// MatrixRotation first, which clears it; on a matrix that already has a translation the two would
// accumulate.
void AddTranslation(Matrix4& out, const Vector3& t) {
    out.m[3][0] += t.x;
    out.m[3][1] += t.y;
    out.m[3][2] += t.z;
}

// diag(s, 1) * R(q) with t in row 3.
void ScaledRotationTranslation(Matrix4& out, float sx, float sy, float sz, const Quaternion& q,
                               const Vector3& t) {
    MatrixRotation(out, q);
    const float s[3] = {sx, sy, sz};
    // Multiplying row r scales the image of axis r, so the scale acts along the local axes before
    // the rotation. Scaling columns would stretch the result along the parent's axes instead. The
    // translation is added after this loop so that it stays unscaled: with sx = 2, the point (1,
    // 0, 0) lands at 2 * row 0 + t.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            out.m[r][c] *= s[r];
    AddTranslation(out, t);
}

// The 2x2 minors of rows 0-1 (s) and rows 2-3 (c) from which the
// determinant and the adjugate are both built.
struct Minors {
    // Both arrays list the column pairs in the same order: 01, 02, 03, 12, 13, 23. Entry i of one
    // therefore complements entry 5 - i of the other, a pairing that the determinant and Inverse
    // depend on.
    float s[6];
    float c[6];
    float det;
};

Minors ComputeMinors(const Matrix4& a) {
    const auto& m = a.m;
    Minors k;
    k.s[0] = m[0][0] * m[1][1] - m[1][0] * m[0][1];
    k.s[1] = m[0][0] * m[1][2] - m[1][0] * m[0][2];
    k.s[2] = m[0][0] * m[1][3] - m[1][0] * m[0][3];
    k.s[3] = m[0][1] * m[1][2] - m[1][1] * m[0][2];
    k.s[4] = m[0][1] * m[1][3] - m[1][1] * m[0][3];
    k.s[5] = m[0][2] * m[1][3] - m[1][2] * m[0][3];
    k.c[5] = m[2][2] * m[3][3] - m[3][2] * m[2][3];
    k.c[4] = m[2][1] * m[3][3] - m[3][1] * m[2][3];
    k.c[3] = m[2][1] * m[3][2] - m[3][1] * m[2][2];
    k.c[2] = m[2][0] * m[3][3] - m[3][0] * m[2][3];
    k.c[1] = m[2][0] * m[3][2] - m[3][0] * m[2][2];
    k.c[0] = m[2][0] * m[3][1] - m[3][0] * m[2][1];
    // Laplace expansion over the top two rows: each s[i] meets c[5 - i], the minor of the two
    // columns it leaves out. For diag(2, 3, 4, 5), s[0] = 6 and c[5] = 20 are the only non-zero
    // minors, so det = 120.
    k.det = k.s[0] * k.c[5] - k.s[1] * k.c[4] + k.s[2] * k.c[3] + k.s[3] * k.c[2] - k.s[4] * k.c[1] +
            k.s[5] * k.c[0];
    return k;
}

// Depth runs from 0 at zn to 1 at zf; left-handed views look along +Z,
// right-handed ones along -Z.
void SetPerspective(Matrix4& out, float sx, float sy, float zn, float zf, bool rightHanded) {
    // Starting from zero rather than the identity leaves m[3][3] at 0, so w' is z alone (or -z
    // when right-handed) and the later divide by w' gives perspective. zn and zf must differ, as
    // their difference is a divisor.
    out.SetZero();
    out.m[0][0] = sx;
    out.m[1][1] = sy;
    if (rightHanded) {
        out.m[2][2] = zf / (zn - zf);
        out.m[2][3] = -1.0f;
        out.m[3][2] = zn * zf / (zn - zf);
    } else {
        // With zn = 1 and zf = 5 this gives 1.25, and m[3][2] is -1.25. At z = 1 the depth is
        // (1.25 - 1.25) / 1 = 0, and at z = 5 it is (6.25 - 1.25) / 5 = 1.
        out.m[2][2] = zf / (zf - zn);
        out.m[2][3] = 1.0f;
        out.m[3][2] = -zn * zf / (zf - zn);
    }
}

void SetOrtho(Matrix4& out, float sx, float sy, float tx, float ty, float zn, float zf, bool rightHanded) {
    // The identity keeps the w column at (0, 0, 0, 1), so w stays 1 and depth is linear in z. With
    // zn = 1 and zf = 5, left-handed, depth is 0.25 * z - 0.25: 0 at z = 1 and 1 at z = 5. The
    // right-handed form gives the same depths at z = -1 and z = -5.
    out.SetIdentity();
    out.m[0][0] = sx;
    out.m[1][1] = sy;
    out.m[3][0] = tx;
    out.m[3][1] = ty;
    if (rightHanded) {
        out.m[2][2] = 1.0f / (zn - zf);
        out.m[3][2] = zn / (zn - zf);
    } else {
        out.m[2][2] = 1.0f / (zf - zn);
        out.m[3][2] = -zn / (zf - zn);
    }
}

// The operation is a template parameter, so the lambdas of operator+ and operator- can be inlined
// into the loop.
template <class Op>
Matrix4 Elementwise(const Matrix4& a, const Matrix4& b, Op op) {
    Matrix4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = op(a.m[i][j], b.m[i][j]);
    return r;
}

}  // namespace

Matrix4 Matrix4::operator+(const Matrix4& b) const {
    return Elementwise(*this, b, [](float x, float y) { return x + y; });
}

Matrix4 Matrix4::operator-(const Matrix4& b) const {
    return Elementwise(*this, b, [](float x, float y) { return x - y; });
}

// Scales all sixteen elements, the w column included, so m[3][3] becomes s for an affine matrix.
// To scale space, use MatrixUniformScaling instead.
Matrix4 Matrix4::operator*(float s) const {
    Matrix4 r = *this;
    for (auto& row : r.m)
        for (float& e : row)
            e *= s;
    return r;
}

// Exact comparison: 0 equals -0, and a matrix holding a NaN is unequal even to itself. IsIdentity
// is the variant with a tolerance.
bool Matrix4::operator==(const Matrix4& b) const {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            if (m[i][j] != b.m[i][j]) return false;
    return true;
}

Matrix4 Matrix4::Transpose() const {
    Matrix4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = m[j][i];
    return r;
}

float Matrix4::Determinant() const { return ComputeMinors(*this).det; }

// Adjugate divided by the determinant. Columns 0 and 1 of the result combine rows 1 and 0 with the
// lower minors c; columns 2 and 3 combine rows 3 and 2 with the upper minors s. For diag(2, 3, 4,
// 5), r.m[0][0] = 3 * 20 / 120 = 0.5.
Matrix4 Matrix4::Inverse() const {
    const Minors k = ComputeMinors(*this);
    // The zero test is exact, so a nearly singular matrix still goes through and yields very large
    // elements. NaN needs its own test because it compares unequal to 0. A caller cannot tell this
    // identity from a real inverse.
    if (k.det == 0.0f || std::isnan(k.det)) return Matrix4();
    const float* s = k.s;
    const float* c = k.c;
    const auto& a = m;
    const float inv = 1.0f / k.det;
    Matrix4 r;
    r.m[0][0] = (a[1][1] * c[5] - a[1][2] * c[4] + a[1][3] * c[3]) * inv;
    r.m[0][1] = (-a[0][1] * c[5] + a[0][2] * c[4] - a[0][3] * c[3]) * inv;
    r.m[0][2] = (a[3][1] * s[5] - a[3][2] * s[4] + a[3][3] * s[3]) * inv;
    r.m[0][3] = (-a[2][1] * s[5] + a[2][2] * s[4] - a[2][3] * s[3]) * inv;
    r.m[1][0] = (-a[1][0] * c[5] + a[1][2] * c[2] - a[1][3] * c[1]) * inv;
    r.m[1][1] = (a[0][0] * c[5] - a[0][2] * c[2] + a[0][3] * c[1]) * inv;
    r.m[1][2] = (-a[3][0] * s[5] + a[3][2] * s[2] - a[3][3] * s[1]) * inv;
    r.m[1][3] = (a[2][0] * s[5] - a[2][2] * s[2] + a[2][3] * s[1]) * inv;
    r.m[2][0] = (a[1][0] * c[4] - a[1][1] * c[2] + a[1][3] * c[0]) * inv;
    r.m[2][1] = (-a[0][0] * c[4] + a[0][1] * c[2] - a[0][3] * c[0]) * inv;
    r.m[2][2] = (a[3][0] * s[4] - a[3][1] * s[2] + a[3][3] * s[0]) * inv;
    r.m[2][3] = (-a[2][0] * s[4] + a[2][1] * s[2] - a[2][3] * s[0]) * inv;
    r.m[3][0] = (-a[1][0] * c[3] + a[1][1] * c[1] - a[1][2] * c[0]) * inv;
    r.m[3][1] = (a[0][0] * c[3] - a[0][1] * c[1] + a[0][2] * c[0]) * inv;
    r.m[3][2] = (-a[3][0] * s[3] + a[3][1] * s[1] - a[3][2] * s[0]) * inv;
    r.m[3][3] = (a[2][0] * s[3] - a[2][1] * s[1] + a[2][2] * s[0]) * inv;
    return r;
}

// With upper 3x3 = s * R, the inverse is transpose(R) / s, which equals the transpose of the block
// divided by s squared. Row 0 alone supplies s squared, so the other rows must have the same
// length and row 0 must not be zero; there is no identity fallback as in Inverse. For a scale of
// 2, k = 0.25 and an element of 2 becomes 0.5.
Matrix4 Matrix4::InverseAffineUniformScale() const {
    const float k = 1.0f / (m[0][0] * m[0][0] + m[0][1] * m[0][1] + m[0][2] * m[0][2]);
    Matrix4 r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r.m[i][j] = m[j][i] * k;
    const Vector3 t = GetRow3(3);
    // Reads the 3x3 block of r, so it must follow the loop that fills it. The new translation is
    // -t times that inverse: with a scale of 2 and t = (6, 0, 0) it is (-3, 0, 0).
    for (int j = 0; j < 3; ++j)
        r.m[3][j] = -(t.x * r.m[0][j] + t.y * r.m[1][j] + t.z * r.m[2][j]);
    r.m[0][3] = r.m[1][3] = r.m[2][3] = 0.0f;
    r.m[3][3] = 1.0f;
    return r;
}

bool Matrix4::IsIdentity(float tolerance) const {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            if (!(std::fabs(m[i][j] - (i == j ? 1.0f : 0.0f)) < tolerance)) return false;
    return true;
}

void MatrixInverse(const Matrix4& m, Matrix4& out) { out = m.Inverse(); }

void MatrixInverseGaussJordan(const Matrix4& in, Matrix4& out) {
    // All work is done on this copy and out is written just before returning, so in and out may be
    // the same matrix.
    Matrix4 a = in;
    // Counts how often each column has served as pivot. Since the pivot row is swapped to the
    // index of its column, the same count marks finished rows.
    int pivotUse[4] = {0, 0, 0, 0};
    int stepRow[4], stepCol[4];
    for (int step = 0; step < 4; ++step) {
        float big = 0.0f;
        int row = 0, col = 0;
        for (int j = 0; j < 4; ++j) {
            if (pivotUse[j] == 1) continue;
            for (int k = 0; k < 4; ++k) {
                if (pivotUse[k] == 0) {
                    // With >= and big starting at 0, even an all-zero remainder selects an unused
                    // row and column, and the pivot test below then reports it as singular.
                    if (std::fabs(a.m[j][k]) >= big) {
                        big = std::fabs(a.m[j][k]);
                        row = j;
                        col = k;
                    }
                } else if (pivotUse[k] > 1) {
                    out.SetIdentity();
                    return;
                }
            }
        }
        ++pivotUse[col];
        // Brings the pivot onto the diagonal. The swap is recorded below because it has to be
        // undone at the end.
        if (row != col)
            for (int c = 0; c < 4; ++c)
                std::swap(a.m[row][c], a.m[col][c]);
        stepRow[step] = row;
        stepCol[step] = col;
        const float pivot = a.m[col][col];
        if (pivot == 0.0f) {
            out.SetIdentity();
            return;
        }
        const float inv = 1.0f / pivot;
        // The inverse is built in place: the pivot column is no longer needed, so it takes over
        // the matching identity column. Writing 1 before the row is scaled leaves 1 / pivot here,
        // so a pivot of 4 becomes 0.25.
        a.m[col][col] = 1.0f;
        for (int c = 0; c < 4; ++c)
            a.m[col][c] *= inv;
        for (int r = 0; r < 4; ++r) {
            if (r == col) continue;
            const float f = a.m[r][col];
            // Same in-place step for the other rows: f must be saved first, then the cleared
            // element receives -f times the scaled pivot element.
            a.m[r][col] = 0.0f;
            for (int c = 0; c < 4; ++c)
                a.m[r][c] -= a.m[col][c] * f;
        }
    }
    // Swapping rows of the input amounts to swapping columns of its inverse, so the swaps are
    // undone on columns, last one first.
    for (int step = 3; step >= 0; --step)
        if (stepRow[step] != stepCol[step])
            for (int r = 0; r < 4; ++r)
                std::swap(a.m[r][stepRow[step]], a.m[r][stepCol[step]]);
    out = a;
}

void MatrixUniformScaling(Matrix4& out, float s) { SetDiagonal(out, s, s, s); }

void MatrixScaling(Matrix4& out, float sx, float sy, float sz) { SetDiagonal(out, sx, sy, sz); }

void MatrixTranslation(Matrix4& out, const Vector3& t) {
    out.SetIdentity();
    out.SetRow3(3, t);
}

void MatrixScalingTranslation(Matrix4& out, const Vector3& s, const Vector3& t) {
    SetDiagonal(out, s.x, s.y, s.z);
    out.SetRow3(3, t);
}

// Gives the same matrix as MatrixScalingTranslation with the arguments in the other order: the
// scale acts first and tx, ty, tz are not scaled.
void MatrixTranslationScaling(Matrix4& out, float tx, float ty, float tz, float sx, float sy, float sz) {
    SetDiagonal(out, sx, sy, sz);
    out.SetRow3(3, Vector3(tx, ty, tz));
}

// Expects a unit quaternion; it is not normalised here, and another length can give rows that are
// not orthonormal. A quarter turn about Z, z = w = 0.7071, gives row 0 = (0, 1, 0), so +X goes to
// +Y.
void Matrix4::SetRotation(const Quaternion& q) {
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    const float rows[3][3] = {
        {1.0f - 2.0f * (y * y + z * z), 2.0f * (x * y + w * z), 2.0f * (x * z - w * y)},
        {2.0f * (x * y - w * z), 1.0f - 2.0f * (x * x + z * z), 2.0f * (y * z + w * x)},
        {2.0f * (x * z + w * y), 2.0f * (y * z - w * x), 1.0f - 2.0f * (x * x + y * y)}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            m[r][c] = rows[r][c];
    m[3][0] = m[3][1] = m[3][2] = 0.0f;
}

void Matrix4::SetLookAt(const Vector3& eye, const Vector3& direction, const Vector3& up) {
    MatrixLookAtDirection(*this, eye, direction, up);
}

// Equals rotation Z by roll, then X by pitch, then Y by yaw, in row-vector order. A yaw of 90
// turns +Z to +X, and a positive pitch tips +Z towards -Y.
void Matrix4::SetYawPitchRoll(float yaw, float pitch, float roll) {
    constexpr float kRadiansPerDegree = 0.017453292f;
    const float sy = std::sin(yaw * kRadiansPerDegree), cy = std::cos(yaw * kRadiansPerDegree);
    const float sp = std::sin(pitch * kRadiansPerDegree), cp = std::cos(pitch * kRadiansPerDegree);
    const float sr = std::sin(roll * kRadiansPerDegree), cr = std::cos(roll * kRadiansPerDegree);
    *this = Matrix4(sr * sp * sy + cr * cy, sr * cp, sr * sp * cy - cr * sy, 0.0f,  //
                    cr * sp * sy - sr * cy, cr * cp, cr * sp * cy + sr * sy, 0.0f,  //
                    sy * cp, -sp, cy * cp, 0.0f,                                    //
                    0.0f, 0.0f, 0.0f, 1.0f);
}

void MatrixRotation(Matrix4& out, const Quaternion& q) {
    // SetRotation leaves the w column alone, so it is filled here; otherwise a fresh out would
    // keep stale values there.
    out.m[0][3] = out.m[1][3] = out.m[2][3] = 0.0f;
    out.m[3][3] = 1.0f;
    out.SetRotation(q);
}

// The angle is in radians, unlike SetYawPitchRoll's degrees. A positive angle turns +Y towards +Z.
void MatrixRotationX(Matrix4& out, float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    out.SetIdentity();
    out.m[1][1] = c;
    out.m[1][2] = s;
    out.m[2][1] = -s;
    out.m[2][2] = c;
}

// A positive angle turns +Z towards +X, which is why the minus sign sits in row 0 here and not in
// the lower row as for X and Z.
void MatrixRotationY(Matrix4& out, float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    out.SetIdentity();
    out.m[0][0] = c;
    out.m[0][2] = -s;
    out.m[2][0] = s;
    out.m[2][2] = c;
}

void MatrixRotationZ(Matrix4& out, float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    out.SetIdentity();
    out.m[0][0] = c;
    out.m[0][1] = s;
    out.m[1][0] = -s;
    out.m[1][1] = c;
}

void MatrixRotationTranslation(Matrix4& out, const Quaternion& q, const Vector3& t) {
    MatrixRotation(out, q);
    AddTranslation(out, t);
}

void MatrixUniformScaleRotationTranslation(Matrix4& out, float s, const Quaternion& q, const Vector3& t) {
    ScaledRotationTranslation(out, s, s, s, q, t);
}

void MatrixScaleRotationTranslation(Matrix4& out, const Vector3& s, const Quaternion& q, const Vector3& t) {
    ScaledRotationTranslation(out, s.x, s.y, s.z, q, t);
}

// The axes are stored as columns because the inverse of a rotation is its transpose, and row 3
// brings the eye to the origin. y needs no normalising, being the cross product of two
// perpendicular unit vectors. direction must have a length and up must not be parallel to it, or x
// has no direction. Eye (0, 0, -5) looking along +Z puts the world origin at z = 5.
void MatrixLookAtDirection(Matrix4& out, const Vector3& eye, const Vector3& direction, const Vector3& up) {
    const Vector3 z = direction.Normalized();
    const Vector3 x = Cross(up, z).Normalized();
    const Vector3 y = Cross(z, x);
    out = Matrix4(x.x, y.x, z.x, 0.0f,  //
                  x.y, y.y, z.y, 0.0f,  //
                  x.z, y.z, z.z, 0.0f,  //
                  -Dot(x, eye), -Dot(y, eye), -Dot(z, eye), 1.0f);
}

void MatrixLookAtLH(Matrix4& out, const Vector3& eye, const Vector3& target, const Vector3& up) {
    MatrixLookAtDirection(out, eye, target - eye, up);
}

// Passes the direction from target to eye, so the target ends up on local -Z, where the
// right-handed projections look. Eye (0, 0, 5) with the target at the origin puts that target at z
// = -5.
void MatrixLookAtRH(Matrix4& out, const Vector3& eye, const Vector3& target, const Vector3& up) {
    MatrixLookAtDirection(out, eye, eye - target, up);
}

// H stands on the left, so the turn happens in m's local space, before m. The product is a
// separate matrix, so out may be m itself.
void MatrixHalfTurnY(Matrix4& out, const Matrix4& m) { out = HalfTurnY() * m; }

void MatrixCylindricalBillboard(Matrix4& out, const Matrix4& view) {
    const Vector3 s = Cross(view.GetRow3(2), view.GetRow3(1)).Normalized();
    // s turned a quarter in the XZ plane, so it is horizontal and perpendicular to s; row 1 keeps
    // the identity's +Y. For an identity view s = (-1, 0, 0) and forward = (0, 0, -1).
    Vector3 forward{-s.z, 0.0f, s.x};
    const float lsq = s.z * s.z + s.x * s.x;
    // When s is almost vertical its horizontal part has no usable length; the guard then leaves
    // forward unscaled instead of dividing by nearly zero.
    if (lsq >= kNormalizeMinLengthSquared) forward *= 1.0f / std::sqrt(lsq);
    out.SetIdentity();
    out.SetRow3(0, s);
    out.SetRow3(2, forward);
}

// Row 1 is exactly the up vector turned by q, while the view only decides how the other two axes
// turn around it. The view's row 2 must not be parallel to u, or their cross product vanishes.
void MatrixBillboard(Matrix4& out, const Matrix4& view, const Quaternion& q) {
    const Vector3 u = Vector3::Up * q;
    const Vector3 x = Cross(view.GetRow3(2), u).Normalized();
    out.SetIdentity();
    out.SetRow3(0, x);
    out.SetRow3(1, u);
    out.SetRow3(2, Cross(x, u).Normalized());
}

// w and h are the size of the view at the near plane: x = w / 2 at z = zn gives zn / zn = 1, the
// edge of the view.
void MatrixPerspectiveLH(Matrix4& out, float w, float h, float zn, float zf) {
    SetPerspective(out, 2.0f * zn / w, 2.0f * zn / h, zn, zf, false);
}

// fov is the full vertical angle in radians and aspect is width over height. With fov = pi / 2 and
// aspect = 2, yScale is 1 and the x scale 0.5.
void MatrixPerspectiveFovLH(Matrix4& out, float fov, float aspect, float zn, float zf) {
    const float yScale = 1.0f / std::tan(fov / 2.0f);
    SetPerspective(out, yScale / aspect, yScale, zn, zf, false);
}

void MatrixOrthoLH(Matrix4& out, float w, float h, float zn, float zf) {
    SetOrtho(out, 2.0f / w, 2.0f / h, 0.0f, 0.0f, zn, zf, false);
}

// Maps l to -1 and r to +1, b to -1 and t to +1. With l = 0 and r = 800, x' = 0.0025 * x - 1.
// Passing b greater than t flips y, as for coordinates that grow downwards.
void MatrixOrthoOffCenterLH(Matrix4& out, float l, float r, float b, float t, float zn, float zf) {
    SetOrtho(out, 2.0f / (r - l), 2.0f / (t - b), -(l + r) / (r - l), -(t + b) / (t - b), zn, zf, false);
}

// zn and zf are positive distances here too; the planes lie at z = -zn and z = -zf.
void MatrixPerspectiveRH(Matrix4& out, float w, float h, float zn, float zf) {
    SetPerspective(out, 2.0f * zn / w, 2.0f * zn / h, zn, zf, true);
}

void MatrixPerspectiveFovRH(Matrix4& out, float fov, float aspect, float zn, float zf) {
    const float yScale = 1.0f / std::tan(fov / 2.0f);
    SetPerspective(out, yScale / aspect, yScale, zn, zf, true);
}

void MatrixOrthoRH(Matrix4& out, float w, float h, float zn, float zf) {
    SetOrtho(out, 2.0f / w, 2.0f / h, 0.0f, 0.0f, zn, zf, true);
}

void MatrixOrthoOffCenterRH(Matrix4& out, float l, float r, float b, float t, float zn, float zf) {
    SetOrtho(out, 2.0f / (r - l), 2.0f / (t - b), -(l + r) / (r - l), -(t + b) / (t - b), zn, zf, true);
}
