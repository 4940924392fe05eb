// Test helpers for the math value types: printers, tolerant comparisons and
// shared values.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

#include "gameengine/core/math/geometrytypes.h"
#include "gameengine/core/math/matrix4.h"
#include "gameengine/core/math/quaternion.h"
#include "gameengine/core/math/vector.h"

// gtest uses these operators to print values in failed checks; without them it falls back to a
// dump of the raw bytes.
inline std::ostream& operator<<(std::ostream& os, const Vector3& v) {
    return os << "(" << v.x << ", " << v.y << ", " << v.z << ")";
}
inline std::ostream& operator<<(std::ostream& os, const Vector4& v) {
    return os << "(" << v.x << ", " << v.y << ", " << v.z << ", " << v.w << ")";
}
inline std::ostream& operator<<(std::ostream& os, const Quaternion& q) {
    return os << "(" << q.x << ", " << q.y << ", " << q.z << ", " << q.w << ")";
}
inline std::ostream& operator<<(std::ostream& os, const Matrix4& m) {
    for (int r = 0; r < 4; ++r)
        os << (r ? " | " : "[") << m.m[r][0] << " " << m.m[r][1] << " " << m.m[r][2] << " " << m.m[r][3];
    return os << "]";
}

// Being a float, this differs slightly from pi, so results computed from it are compared with a
// tolerance.
inline constexpr float kPi = 3.14159265358979f;

inline const Vector3 kX{1, 0, 0}, kY{0, 1, 0}, kZ{0, 0, 1};
// It reaches 1 from the origin on each axis, so its edges are 2 long.
inline const BoundingBox kUnitBox{{-1, -1, -1}, {1, 1, 1}};

// The rotation by `angle` about a unit axis.
inline Quaternion AxisAngle(const Vector3& axis, float angle) {
    // A quaternion holds the sine and cosine of half the angle: a quarter turn about z gives about
    // (0, 0, 0.707, 0.707). An axis that is not of unit length would give a quaternion that is not
    // of unit length either.
    const float s = std::sin(angle * 0.5f);
    return {axis.x * s, axis.y * s, axis.z * s, std::cos(angle * 0.5f)};
}

// The tolerance is absolute and applies to each component separately. A NaN component fails,
// because its comparison with the tolerance is false.
inline ::testing::AssertionResult Near(const Vector3& a, const Vector3& b, float tol = 1e-5f) {
    if (std::fabs(a.x - b.x) <= tol && std::fabs(a.y - b.y) <= tol && std::fabs(a.z - b.z) <= tol)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << a << " vs " << b;
}

// This compares the stored components, so q and -q count as different although they turn points
// alike; SameRotation accepts both.
inline ::testing::AssertionResult Near(const Quaternion& a, const Quaternion& b, float tol = 1e-5f) {
    if (std::fabs(a.x - b.x) <= tol && std::fabs(a.y - b.y) <= tol && std::fabs(a.z - b.z) <= tol &&
        std::fabs(a.w - b.w) <= tol)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << a << " vs " << b;
}

// The same rotation: equal up to the sign of the whole quaternion.
inline ::testing::AssertionResult SameRotation(const Quaternion& a, const Quaternion& b, float tol = 1e-5f) {
    // (0, 0, 0, 1) and (0, 0, 0, -1), for example, fail the first comparison and match on the
    // second.
    if (Near(a, b, tol) || Near(a, -b, tol)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << a << " vs " << b << " (either sign)";
}

inline ::testing::AssertionResult Near(const Matrix4& a, const Matrix4& b, float tol = 1e-5f) {
    // The negated test makes a NaN entry fail, which a plain "greater than" would let pass. The
    // first mismatch in row order ends the search and is the one reported.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (!(std::fabs(a.m[r][c] - b.m[r][c]) <= tol))
                return ::testing::AssertionFailure()
                       << a << "\n vs " << b << " at [" << r << "][" << c << "]";
    return ::testing::AssertionSuccess();
}
