// Matrix4: row-vector convention, composition order, builders, projections,
// inverses, look-at and billboards.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

#include "core/mathtest.h"
#include "gameengine/core/math/matrix4.h"

namespace {

// Checks 4x4 matrix arithmetic by building matrices and comparing the results with hand-worked
// values, plain scalar loops, quaternion rotation or a second route to the same matrix. Small
// helpers turn builders that write through a reference into functions that return a matrix, so
// that products read as expressions. Exact equality is used where the arithmetic must agree to the
// bit, and a tolerance where rounding is expected. The tests share one constant matrix, and the
// threaded test also switches a process-wide spline mode that it sets to false before it ends.
Matrix4 Make(void (*build)(Matrix4&, const Quaternion&), const Quaternion& q) {
    Matrix4 m;
    build(m, q);
    return m;
}
Matrix4 Scaling(float x, float y, float z) {
    Matrix4 m;
    MatrixScaling(m, x, y, z);
    return m;
}
Matrix4 Translation(const Vector3& t) {
    Matrix4 m;
    MatrixTranslation(m, t);
    return m;
}
Matrix4 Rotation(const Quaternion& q) { return Make(MatrixRotation, q); }

// Not symmetric, not affine (its last column is 3, 0, -2, 1) and invertible, so shortcuts that
// suit only rotations or translations give wrong answers on it.
const Matrix4 kGeneric(2, -1, 0, 3, 1, 4, 2, 0, 0, 1, 5, -2, 3, 0, 1, 1);

TEST(Matrix4, PointsAreRowsAndTranslationIsRowThree) {
    const Vector3 t{5, -6, 7};
    const Matrix4 m = Translation(t);
    EXPECT_EQ(m.m[3][0], 5.0f);
    EXPECT_EQ(m.m[3][2], 7.0f);
    EXPECT_EQ(m.m[0][3], 0.0f);
    EXPECT_EQ(Vector3(1, 2, 3) * m, Vector3(6, -4, 10));
    // Rows 0-2 are the images of the axes.
    Matrix4 srt;
    MatrixScaleRotationTranslation(srt, Vector3(2, 3, 4), AxisAngle(kY, 0.6f), t);
    for (int r = 0; r < 3; ++r) {
        const Vector3 axis = r == 0 ? kX : r == 1 ? kY : kZ;
        // Multiplying a point adds row 3, so t is taken off again before the comparison. For kX
        // what remains is row 0, the rotated X axis at length 2.
        EXPECT_TRUE(Near(axis * srt - t, srt.GetRow3(r))) << r;
    }
    EXPECT_EQ(Vector4(1, 2, 3, 0) * m, Vector4(1, 2, 3, 0));  // directions ignore row 3
}

TEST(Matrix4, ProductAppliesLeftOperandFirst) {
    const Matrix4 ops[] = {Scaling(2, 3, 4), Translation(Vector3(1, -2, 3)), Rotation(AxisAngle(kZ, 0.7f)),
                           Rotation(AxisAngle(Vector3(1, 1, 1).Normalized(), -1.3f))};
    const Vector3 p{0.5f, -1.5f, 2.5f};
    // Covers all 16 ordered pairs, including an operation with itself, so a product with swapped
    // operands fails on the pairs that do not commute.
    for (const Matrix4& a : ops)
        for (const Matrix4& b : ops)
            EXPECT_TRUE(Near(p * (a * b), (p * a) * b, 1e-4f)) << a << " " << b;
    // Scale then move, not move then scale.
    EXPECT_EQ(Vector3(1, 1, 1) * (Scaling(2, 2, 2) * Translation(kX)), Vector3(3, 2, 2));
    // Moving first gives (2, 1, 1), which doubles to (4, 2, 2). Scaling first gives (2, 2, 2),
    // which moves to (3, 2, 2).
    EXPECT_EQ(Vector3(1, 1, 1) * (Translation(kX) * Scaling(2, 2, 2)), Vector3(4, 2, 2));
}

TEST(Matrix4, ProductMatchesScalarSumsExactly) {
    // A fixed seed gives the same matrices on every run. The unsigned multiply and add wrap by
    // definition, so there is no overflow to guard against.
    uint32_t seed = 7;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        // The shift drops the low bits, which repeat quickly in this kind of generator, and leaves
        // a 24-bit value that stays positive as int32_t. The remainder 0..2000 becomes
        // -1000..1000, then about -27 to 27. Dividing by 37 leaves fractions that floats must
        // round, so the order of additions can show in the result.
        return float(int32_t(seed >> 8) % 2001 - 1000) / 37.0f;
    };
    for (int n = 0; n < 8; ++n) {
        Matrix4 a, b;
        for (auto* m : {&a, &b})
            for (auto& row : m->m)
                for (float& e : row)
                    e = next();
        const Matrix4 p = a * b;
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) {
                float s = 0;
                for (int k = 0; k < 4; ++k)
                    s += a.m[i][k] * b.m[k][j];
                // Exact on purpose: the operator has to round just as this loop does, adding k = 0
                // to 3 in turn. A reordered sum or a fused multiply-add can change the last bit
                // and fail here.
                EXPECT_EQ(p.m[i][j], s) << i << j;
            }
        Matrix4 c = a;
        c *= b;
        EXPECT_EQ(c, p);
    }
}

TEST(Matrix4, BuildersScaleThenRotateThenMove) {
    const Vector3 s{2, 0.5f, 3}, t{-1, 4, 2};
    const Quaternion q = AxisAngle(Vector3(1, 2, -1).Normalized(), 0.9f);
    const Vector3 p{0.3f, -0.7f, 1.1f};
    Matrix4 m;
    MatrixScaleRotationTranslation(m, s, q, t);
    EXPECT_TRUE(Near(m, Scaling(s.x, s.y, s.z) * Rotation(q) * Translation(t)));
    // The same transform without a matrix: scale each component, rotate by the quaternion, then
    // add t. This ties the builder to the quaternion operator as well as to the matrix product.
    EXPECT_TRUE(Near(p * m, Vector3(p.x * s.x, p.y * s.y, p.z * s.z) * q + t));
    // m still holds the previous result here and in the calls below, so a builder that leaves an
    // element unwritten is caught by the comparison after it.
    MatrixUniformScaleRotationTranslation(m, 2.5f, q, t);
    EXPECT_TRUE(Near(m, Scaling(2.5f, 2.5f, 2.5f) * Rotation(q) * Translation(t)));
    MatrixRotationTranslation(m, q, t);
    EXPECT_TRUE(Near(m, Rotation(q) * Translation(t)));
    MatrixScalingTranslation(m, s, t);
    EXPECT_EQ(m, Scaling(s.x, s.y, s.z) * Translation(t));
    // The translation comes first in the argument list, yet the scale is still applied first: row
    // 3 is t itself, not t times s.
    MatrixTranslationScaling(m, t.x, t.y, t.z, s.x, s.y, s.z);
    EXPECT_EQ(m, Scaling(s.x, s.y, s.z) * Translation(t));
    MatrixUniformScaling(m, 3);
    EXPECT_EQ(m, Scaling(3, 3, 3));
    m.SetZero();
    EXPECT_EQ(m, Matrix4() - Matrix4());
}

TEST(Matrix4, RotationMatchesQuaternionRotation) {
    const Quaternion rotations[] = {AxisAngle(kX, 0.4f), AxisAngle(kY, -2.1f), AxisAngle(kZ, 3.0f),
                                    AxisAngle(Vector3(-1, 2, 0.5f).Normalized(), 1.7f)};
    for (const Quaternion& q : rotations)
        for (const Vector3& p : {kX, kY, kZ, Vector3(0.3f, -2, 1.5f)})
            EXPECT_TRUE(Near(p * Rotation(q), p * q)) << q;
    EXPECT_EQ(Rotation(Quaternion::Identity), Matrix4());

    struct Axis {
        void (*build)(Matrix4&, float);
        Vector3 axis;
    };
    for (const Axis& a : {Axis{MatrixRotationX, kX}, Axis{MatrixRotationY, kY}, Axis{MatrixRotationZ, kZ}})
        for (float angle : {0.5f, -1.2f, 2.8f}) {
            Matrix4 m;
            a.build(m, angle);
            EXPECT_TRUE(Near(m, Rotation(AxisAngle(a.axis, angle)))) << a.axis << " " << angle;
        }
    Matrix4 rz;
    MatrixRotationZ(rz, kPi / 2);
    // Fixes the sign of a positive angle: a quarter turn about Z takes +X to +Y. Near is needed
    // because the cosine of a float kPi / 2 is not exactly zero.
    EXPECT_TRUE(Near(kX * rz, kY));
}

// One projection under test and what to expect of it. The builders take different arguments, so
// each is wrapped in a lambda; these capture the test's locals by reference, which a plain
// function pointer could not hold, and must not outlive them.
struct ProjectionCase {
    const char* name;
    std::function<void(Matrix4&)> build;
    bool perspective, rightHanded;
    Vector2 centre;  // of the view volume, at the near and far planes
};

// Returns the clip-space vector before the divide by w. Callers divide themselves, except for
// orthographic matrices, where w stays 1.
Vector4 Clip(const Matrix4& m, const Vector3& p) { return Vector4(p, 1.0f) * m; }

TEST(Matrix4, ProjectionsMapDepthToZeroOne) {
    const float zn = 0.5f, zf = 100.0f;
    const ProjectionCase cases[] = {
        {"PerspectiveFovRH",
         [&](Matrix4& m) { MatrixPerspectiveFovRH(m, 1.0f, 1.5f, zn, zf); },
         true,
         true,
         {}},
        {"PerspectiveRH", [&](Matrix4& m) { MatrixPerspectiveRH(m, 0.8f, 0.6f, zn, zf); }, true, true, {}},
        {"OrthoRH", [&](Matrix4& m) { MatrixOrthoRH(m, 8, 6, zn, zf); }, false, true, {}},
        {"OrthoOffCenterRH",
         [&](Matrix4& m) { MatrixOrthoOffCenterRH(m, -2, 4, -1, 3, zn, zf); },
         false,
         true,
         {1, 1}},
        {"PerspectiveFovLH",
         [&](Matrix4& m) { MatrixPerspectiveFovLH(m, 1.0f, 1.5f, zn, zf); },
         true,
         false,
         {}},
        {"PerspectiveLH", [&](Matrix4& m) { MatrixPerspectiveLH(m, 0.8f, 0.6f, zn, zf); }, true, false, {}},
        {"OrthoLH", [&](Matrix4& m) { MatrixOrthoLH(m, 8, 6, zn, zf); }, false, false, {}},
        {"OrthoOffCenterLH",
         [&](Matrix4& m) { MatrixOrthoOffCenterLH(m, -2, 4, -1, 3, zn, zf); },
         false,
         false,
         {1, 1}},
    };
    for (const ProjectionCase& c : cases) {
        Matrix4 m;
        c.build(m);
        // Right-handed views look along -Z.
        const float ahead = c.rightHanded ? -1.0f : 1.0f;
        const Vector4 n = Clip(m, Vector3(c.centre.x, c.centre.y, ahead * zn));
        const Vector4 f = Clip(m, Vector3(c.centre.x, c.centre.y, ahead * zf));
        // Halfway is a distance of 50.25. An orthographic depth there is 0.5 but a perspective one
        // is about 0.995, so only the open range 0 to 1 is checked for both.
        const Vector4 mid = Clip(m, Vector3(c.centre.x, c.centre.y, ahead * (zn + zf) / 2));
        // The sign of w is checked by itself because negating both z and w would leave every ratio
        // below unchanged.
        EXPECT_GT(n.w, 0.0f) << c.name;
        EXPECT_NEAR(n.z / n.w, 0.0f, 1e-6f) << c.name;
        EXPECT_NEAR(f.z / f.w, 1.0f, 1e-6f) << c.name;
        EXPECT_GT(mid.z / mid.w, 0.0f) << c.name;
        EXPECT_LT(mid.z / mid.w, 1.0f) << c.name;
        EXPECT_NEAR(n.x / n.w, 0.0f, 1e-6f) << c.name;
        EXPECT_NEAR(n.y / n.w, 0.0f, 1e-6f) << c.name;
        EXPECT_EQ(m.m[3][3], c.perspective ? 0.0f : 1.0f) << c.name;
        if (c.perspective) {
            // With this element at -1 or 1 and m[3][3] at 0, w equals the distance in front of the
            // eye: a right-handed z of -0.5 gives w = 0.5.
            EXPECT_EQ(m.m[2][3], ahead) << c.name;
        }
    }
}

TEST(Matrix4, ProjectionsMapTheViewVolumeEdges) {
    const float fov = 1.0f, aspect = 1.5f, zn = 0.5f, zf = 100.0f;
    // The field of view is the full vertical angle, so half of it gives the top edge: 0.5 *
    // tan(0.5) is about 0.273, and times the aspect 1.5 the right edge is about 0.410.
    const float top = zn * std::tan(fov / 2), right = top * aspect;
    Matrix4 m;
    MatrixPerspectiveFovRH(m, fov, aspect, zn, zf);
    Vector4 c = Clip(m, Vector3(right, top, -zn));
    EXPECT_NEAR(c.x / c.w, 1.0f, 1e-5f);
    EXPECT_NEAR(c.y / c.w, 1.0f, 1e-5f);
    MatrixPerspectiveRH(m, 0.8f, 0.6f, zn, zf);
    // The 0.8 and 0.6 are the full width and height at the near plane, so the corner lies at half
    // of each.
    c = Clip(m, Vector3(-0.4f, 0.3f, -zn));
    EXPECT_NEAR(c.x / c.w, -1.0f, 1e-5f);
    EXPECT_NEAR(c.y / c.w, 1.0f, 1e-5f);
    MatrixOrthoOffCenterLH(m, -2, 4, -1, 3, zn, zf);
    // x = 4 is the right bound and y = -1 the bottom one, giving 1 and -1. The depth of 1 only has
    // to lie between the planes, since z is not checked.
    c = Clip(m, Vector3(4, -1, 1));
    EXPECT_NEAR(c.x, 1.0f, 1e-6f);
    EXPECT_NEAR(c.y, -1.0f, 1e-6f);
}

TEST(Matrix4, InversesUndoTheMatrix) {
    Matrix4 srt, proj, affine;
    MatrixScaleRotationTranslation(srt, Vector3(2, 3, 0.5f), AxisAngle(Vector3(1, 2, 3).Normalized(), 0.8f),
                                   Vector3(4, -5, 6));
    MatrixPerspectiveFovRH(proj, 1.0f, 1.5f, 0.5f, 100.0f);
    MatrixUniformScaleRotationTranslation(affine, 2.5f, AxisAngle(kY, -1.1f), Vector3(1, 2, 3));
    const Matrix4 cases[] = {srt,
                             proj,
                             affine,
                             kGeneric,
                             Matrix4(0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 2, 0, 0, 3, 0),  // needs pivoting
                             Matrix4()};
    for (const Matrix4& m : cases) {
        const Matrix4 inv = m.Inverse();
        // Both orders are checked, and the two algorithms are then compared with each other. The
        // tolerance allows for rounding in the inverse and in the product.
        EXPECT_TRUE(Near(m * inv, Matrix4(), 1e-4f)) << m;
        EXPECT_TRUE(Near(inv * m, Matrix4(), 1e-4f)) << m;
        Matrix4 gj, viaFn;
        MatrixInverseGaussJordan(m, gj);
        MatrixInverse(m, viaFn);
        EXPECT_TRUE(Near(gj, inv, 1e-4f)) << m;
        EXPECT_EQ(viaFn, inv);
    }
    // Uses the matrix with one scale of 2.5 on all axes. srt scales its axes differently, so it is
    // not a case for this inverse.
    EXPECT_TRUE(Near(affine.InverseAffineUniformScale(), affine.Inverse(), 1e-5f));
    EXPECT_TRUE(Near(Translation(kX).InverseAffineUniformScale(), Translation(-kX)));
    // Division multiplies by the inverse on the right, so it cancels the right-hand factor of the
    // product. The wider tolerance covers the rounding of a product, an inverse and a second
    // product.
    EXPECT_TRUE(Near((kGeneric * srt) / srt, kGeneric, 1e-3f));
    Matrix4 d = kGeneric * srt;
    d /= srt;
    EXPECT_TRUE(Near(d, kGeneric, 1e-3f));
}

TEST(Matrix4, SingularInversesGiveIdentity) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Matrix4 zero;
    zero.SetZero();
    const Matrix4 cofactorCases[] = {
        Matrix4(1, 2, 3, 4, 1, 2, 3, 4, 5, 6, 7, 9, 2, 0, 1, 1),  // two equal rows
        Matrix4(1, 2, 3, 4, 0, 1, 0, 2, 5, 6, 7, 9, 1, 3, 3, 6),  // row 3 = row 0 + row 1
        zero,
        Matrix4(1, 0, 0, 0, 0, nan, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1),
    };
    // A matrix without an inverse yields the identity rather than infinities. The NaN case matters
    // because a NaN determinant compares unequal to zero, so a plain test for zero would let it
    // through.
    for (const Matrix4& m : cofactorCases)
        EXPECT_EQ(m.Inverse(), Matrix4()) << m;
    // Elimination finds an exact zero pivot only where the arithmetic is exact.
    const Matrix4 eliminationCases[] = {
        zero,
        Matrix4(1, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1),  // equal rows, zero column
        Matrix4(2, 0, 1, 3, 1, 0, 4, 2, 5, 0, 7, 1, 3, 0, 1, 1),
    };
    // In the last case column 1 is zero in every row. Row operations keep it zero, so no pivot can
    // be found there.
    for (const Matrix4& m : eliminationCases) {
        // Starts from a matrix that is not the identity, so a failure path that returns without
        // writing the output does not pass.
        Matrix4 out = kGeneric;
        MatrixInverseGaussJordan(m, out);
        EXPECT_EQ(out, Matrix4()) << m;
    }
}

TEST(Matrix4, DeterminantTransposeAndElementwise) {
    Matrix4 swap(0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    struct Case {
        Matrix4 m;
        float det;
    };
    // A swap of two rows gives -1. Expanding kGeneric along row 0 gives 2 * 26 + 1 * (-5) + 0 - 3
    // * 55 = -118.
    const Case cases[] = {{Matrix4(), 1},
                          {Scaling(2, 3, 4), 24},
                          {Rotation(AxisAngle(kX, 0.3f)), 1},
                          {swap, -1},
                          {kGeneric, -118}};
    for (const Case& c : cases)
        EXPECT_NEAR(c.m.Determinant(), c.det, 1e-5f) << c.m;
    const Matrix4 t = kGeneric.Transpose();
    EXPECT_EQ(t.m[0][3], 3.0f);
    EXPECT_EQ(t.m[3][0], kGeneric.m[0][3]);
    EXPECT_EQ(t.Transpose(), kGeneric);
    EXPECT_EQ((kGeneric + kGeneric) - kGeneric, kGeneric);
    EXPECT_EQ(kGeneric * 2.0f, kGeneric + kGeneric);
    Matrix4 m = kGeneric;
    // Halving and doubling are exact in binary floating point, so m returns to kGeneric to the bit
    // and the subtraction leaves exact zeros.
    m *= 0.5f;
    m += m;
    m -= kGeneric;
    EXPECT_EQ(m, Matrix4() - Matrix4());
}

TEST(Matrix4, IsIdentityIsStrict) {
    Matrix4 off;
    off.m[3][0] = 1e-5f;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        Matrix4 m;
        float tolerance;
        bool identity;
    };
    // A difference equal to the tolerance fails, for 0 as for 1e-5. NaN must fail too, although
    // the tolerance of 1 is wide: comparisons with NaN are false, so the test has to ask for
    // "within" and not reject on "beyond".
    const Case cases[] = {{Matrix4(), 0.0f, false}, {Matrix4(), 1e-6f, true}, {off, 1e-6f, false},
                          {off, 1e-4f, true},       {off, 1e-5f, false},      {Matrix4() * nan, 1.0f, false}};
    for (const Case& c : cases)
        EXPECT_EQ(c.m.IsIdentity(c.tolerance), c.identity) << c.m << " tol " << c.tolerance;
}

TEST(Matrix4, LookAtPlacesEyeAtOriginFacingTarget) {
    struct Case {
        Vector3 eye, target, up;
    };
    const Case cases[] = {
        {{1, 2, 3}, {4, 2, -1}, kY}, {{0, 0, 0}, {0, 0, -1}, kY}, {{-3, 5, 2}, {1, -1, 0}, kY}};
    for (const Case& c : cases) {
        // The view matrix keeps lengths, so the target must land this far along the view axis. In
        // the first case the offset (3, 0, -4) has length 5.
        const float dist = (c.target - c.eye).Length();
        Matrix4 rh, lh;
        MatrixLookAtRH(rh, c.eye, c.target, c.up);
        MatrixLookAtLH(lh, c.eye, c.target, c.up);
        for (const Matrix4* m : {&rh, &lh}) {
            EXPECT_TRUE(Near(c.eye * *m, Vector3(), 1e-5f)) << c.eye;
            // Plus one for both hands: the left-handed view is also a pure rotation and move, not
            // a mirror image of the right-handed one.
            EXPECT_NEAR(m->Determinant(), 1.0f, 1e-5f);
            EXPECT_EQ(Vector4(m->m[0][3], m->m[1][3], m->m[2][3], m->m[3][3]), Vector4(0, 0, 0, 1));
            // Only the sign is checked, because up need not be perpendicular to the view direction
            // and then its y in view space is less than 1.
            EXPECT_GT(((c.eye + c.up) * *m).y, 0.0f) << "up stays up";
        }
        // The camera view looks along -Z; the left-handed twin along +Z.
        EXPECT_TRUE(Near(c.target * rh, Vector3(0, 0, -dist), 1e-4f)) << c.eye;
        EXPECT_TRUE(Near(c.target * lh, Vector3(0, 0, dist), 1e-4f)) << c.eye;
    }
    // Up along the view direction: the guard keeps the matrix finite.
    Matrix4 m;
    MatrixLookAtRH(m, Vector3(0, 0, 0), Vector3(0, 5, 0), kY);
    for (auto& row : m.m)
        for (float e : row)
            EXPECT_FALSE(std::isnan(e));
    // The third argument is a direction, not a target, and need not have unit length. Facing +Z
    // with Y up needs no turn, so only the move by minus the eye is left.
    MatrixLookAtDirection(m, Vector3(1, 1, 1), Vector3(0, 0, 3), kY);
    EXPECT_TRUE(Near(m, Translation(Vector3(-1, -1, -1))));
}

TEST(Matrix4, MemberRotationKeepsTheWColumnAndClearsTheTranslation) {
    const Quaternion q = AxisAngle(Vector3(1, 2, 3).Normalized(), 0.9f);
    Matrix4 m(9, 9, 9, 3, 9, 9, 9, 7, 9, 9, 9, 11, 12, 13, 14, 15);
    // Replaces the upper 3x3 and zeroes the 12, 13, 14 of row 3, but leaves the last column 3, 7,
    // 11, 15 as it was.
    m.SetRotation(q);
    const Matrix4 r = Rotation(q);
    for (int row = 0; row < 3; ++row)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(m.m[row][c], r.m[row][c]) << row << c;
    EXPECT_EQ(Vector4(m.m[0][3], m.m[1][3], m.m[2][3], m.m[3][3]), Vector4(3, 7, 11, 15));
    EXPECT_EQ(m.GetRow3(3), Vector3());

    // The member look-at is the builder's; a zero direction stays finite.
    Matrix4 member, built;
    member.SetLookAt(Vector3(1, 2, 3), Vector3(0, 1, 4), kY);
    MatrixLookAtDirection(built, Vector3(1, 2, 3), Vector3(0, 1, 4), kY);
    EXPECT_EQ(member, built);
    member.SetLookAt(Vector3(1, 2, 3), Vector3(), kY);
    for (auto& row : member.m)
        for (float e : row)
            EXPECT_TRUE(std::isfinite(e));
    EXPECT_EQ(member.m[3][3], 1.0f);
}

TEST(Matrix4, YawPitchRollInDegrees) {
    Matrix4 m;
    m.SetYawPitchRoll(0, 0, 0);
    EXPECT_TRUE(m.IsIdentity(1e-7f));
    m.SetYawPitchRoll(90, 0, 0);
    // Yaw turns about Y and carries +Z to +X. Below, pitch turns about X and carries +Z to -Y, and
    // roll turns about Z and carries +X to +Y.
    EXPECT_TRUE(Near(m.GetRow3(2), Vector3(1, 0, 0))) << m;
    EXPECT_TRUE(Near(m.GetRow3(0), Vector3(0, 0, -1))) << m;
    m.SetYawPitchRoll(0, 90, 0);
    EXPECT_TRUE(Near(m.GetRow3(2), Vector3(0, -1, 0))) << m;
    m.SetYawPitchRoll(0, 0, 90);
    EXPECT_TRUE(Near(m.GetRow3(0), Vector3(0, 1, 0))) << m;
    EXPECT_TRUE(Near(m.GetRow3(1), Vector3(-1, 0, 0))) << m;
    // Any three angles give a rotation.
    m.SetYawPitchRoll(30, -40, 125);
    EXPECT_NEAR(m.Determinant(), 1.0f, 1e-5f);
    // A product with the transpose equal to the identity means unit, perpendicular rows. The
    // determinant of +1 above rules out a reflection.
    EXPECT_TRUE((m * m.Transpose()).IsIdentity(1e-5f));
}

TEST(Matrix4, HalfTurnYIsAppliedFirst) {
    const float w = std::cos(kPi / 2);  // not exactly 0 in float
    Matrix4 h;
    MatrixHalfTurnY(h, Matrix4());
    EXPECT_EQ(h.m[0][0], -1.0f);
    EXPECT_EQ(h.m[1][1], 1.0f);
    EXPECT_EQ(h.m[2][2], -1.0f);
    // The half turn comes from a quaternion with y = 1 and this tiny w, so the corner elements are
    // -2yw and 2yw instead of zero.
    EXPECT_FLOAT_EQ(h.m[0][2], -2 * w);
    EXPECT_FLOAT_EQ(h.m[2][0], 2 * w);
    const Matrix4 t = Translation(Vector3(1, 2, 3));
    Matrix4 ht = t;
    // Source and destination are the same object, so the source must be used before it is
    // overwritten. kX turns to (-1, 0, 0) and then moves to (0, 2, 3); turning last would give
    // (-2, 2, -3).
    MatrixHalfTurnY(ht, ht);  // in place
    EXPECT_TRUE(Near(kX * ht, Vector3(0, 2, 3)));
    EXPECT_TRUE(Near(kZ * ht, Vector3(1, 2, 2)));
}

TEST(Matrix4, Billboards) {
    const Matrix4 halfTurn(-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1);
    Matrix4 m;
    MatrixCylindricalBillboard(m, Matrix4());
    EXPECT_EQ(m, halfTurn);
    MatrixBillboard(m, Matrix4(), Quaternion::Identity);
    EXPECT_EQ(m, halfTurn);

    Matrix4 view;
    // The eye is higher than the target, so this view is tilted. The cylindrical billboard must
    // drop that tilt and still return unit, perpendicular axes.
    MatrixLookAtRH(view, Vector3(3, 2, 5), Vector3(0, 1, 0), kY);
    const Quaternion roll = AxisAngle(kZ, 0.3f);
    MatrixCylindricalBillboard(m, view);
    EXPECT_EQ(m.GetRow3(1), kY);  // stays upright
    EXPECT_NEAR(m.GetRow3(0).Length(), 1.0f, 1e-6f);
    EXPECT_NEAR(m.GetRow3(2).Length(), 1.0f, 1e-6f);
    EXPECT_NEAR(Dot(m.GetRow3(0), m.GetRow3(2)), 0.0f, 1e-6f);
    MatrixBillboard(m, view, roll);
    EXPECT_TRUE(Near(m.GetRow3(1), kY * roll));
    // The absolute value accepts either handedness; only the unit volume is checked.
    EXPECT_NEAR(std::fabs(m.Determinant()), 1.0f, 1e-5f);
    // The view has a translation but the billboard carries none, so a position has to be applied
    // separately.
    EXPECT_EQ(m.GetRow3(3), Vector3());
}

// The half-turn constant is built on first use and the spline's sign mode is
// shared; both are read from many threads.
TEST(MathThreads, SharedConstantsAndSignMode) {
    std::atomic<int> bad{0};
    std::vector<std::thread> threads;
    const Quaternion keys[4] = {AxisAngle(kX, 0.1f), AxisAngle(kX, 0.4f), AxisAngle(kY, 0.9f),
                                AxisAngle(kY, 1.5f)};
    // i is captured by value because the loop changes it while threads run. The other locals are
    // captured by reference, which holds because every thread is joined before they go out of
    // scope.
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&, i] {
            for (int n = 0; n < 500; ++n) {
                // One thread flips the mode while all four interpolate. At parameter 1 the spline
                // must reach keys[2] in either mode, so the check does not depend on timing.
                if (i == 0) SetQuaternionSplineSignMode(n % 2 == 0);
                Matrix4 h;
                MatrixHalfTurnY(h, Matrix4());
                Quaternion q;
                InterpolateQuaternionSpline(keys, q, 1.0f);
                // Workers only count failures in the atomic; the expectation itself runs on the
                // main thread after the joins.
                if (h.m[0][0] != -1.0f || !SameRotation(q, keys[2])) ++bad;
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(bad.load(), 0);
    // The mode outlives this test, so it is set to a known value for whatever runs next in the
    // process.
    SetQuaternionSplineSignMode(false);
}

TEST(Matrix4, IsIdentityComparesStrictlyWithinTheTolerance) {
    const struct {
        Matrix4 m;
        float tolerance;
        bool identity;
    } cases[] = {
        {Matrix4(), 0.0f, false},  // strict: not even the identity is within 0
        {Matrix4(), 1e-6f, true},
        {Matrix4(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.5e-6f, 0, 0, 1), 1e-6f, true},
        {Matrix4(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 2e-6f, 0, 0, 1), 1e-6f, false},
        {Translation(kX), 1e-3f, false},
    };
    // An offset of 0.5e-6 lies within 1e-6 and 2e-6 does not. Both sit in the translation row, so
    // the check has to cover more than the rotation part.
    for (const auto& c : cases)
        EXPECT_EQ(c.m.IsIdentity(c.tolerance), c.identity) << c.m << " within " << c.tolerance;
}

}  // namespace
