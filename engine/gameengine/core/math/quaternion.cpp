// Quaternion: Euler angles, directions, rotation vectors, slerp and spline.
#include "gameengine/core/math/quaternion.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numbers>

namespace {

// Kept in double because the getters compute in double and narrow to float when they store a
// result.
constexpr double kHalfPi = std::numbers::pi / 2.0;

// Written on the main thread when settings are applied, read by animation
// code on any thread.
std::atomic<bool> sSplineSignMode{false};

// A NaN length fails both comparisons, so it counts as not unit.
bool IsUnitDirection(const Vector3& d) {
    const float len = d.Length();
    return len >= 0.999999f && len <= 1.000001f;
}

// Pitch that lifts +Z to the direction's height. The length window lets |y|
// exceed 1 by a hair, where asin has no value.
float DirectionPitch(const Vector3& d) { return -std::asin(std::clamp(d.y, -1.0f, 1.0f)); }

// p + (q - p) * s, normalised.
Quaternion Blend(const Quaternion& p, const Quaternion& q, float s) {
    // s may lie outside 0..1: the spline passes values from -1 to 2 to extrapolate past a key.
    Quaternion r = p + (q - p) * s;
    r.Normalize();
    return r;
}

// p turned to q's hemisphere.
Quaternion Aligned(const Quaternion& p, const Quaternion& q) { return Dot(p, q) >= 0.0f ? p : -p; }

// A dot product of zero counts as positive. The result is never 0, so multiplying a key by it
// cannot wipe the key out.
float Sign(const Quaternion& p, const Quaternion& q) { return Dot(p, q) >= 0.0f ? 1.0f : -1.0f; }

}  // namespace

// The yaw is measured from +Z towards +X, so (1, 0, 0) gives pi / 2. A direction outside the unit
// window is skipped without any report, so callers must normalise first.
Quaternion::Quaternion(const Vector3& direction) {
    if (IsUnitDirection(direction))
        SetEuler(DirectionPitch(direction), std::atan2(direction.x, direction.z), 0.0f);
}

// The axis must be a unit vector. The final Normalize does not repair a longer one, it changes the
// angle: axis (0, 0, 2) with 90 degrees gives z = 1.414 and w = 0.707, a turn of about 127
// degrees.
Quaternion::Quaternion(const Vector3& axis, float angle) {
    const float s = std::sin(angle * 0.5f);
    *this = Quaternion(axis.x * s, axis.y * s, axis.z * s, std::cos(angle * 0.5f));
    Normalize();
}

// When the direction is not of unit length the quaternion keeps its previous value.
void Quaternion::SetDirection(const Vector3& direction) {
    if (IsUnitDirection(direction))
        SetEuler(DirectionPitch(direction), std::atan2(direction.x, direction.z), 0.0f);
}

void Quaternion::SetDirectionAngles(const Vector3& direction) {
    if (IsUnitDirection(direction))
        SetEulerAngles(DirectionPitch(direction), std::atan2(direction.x, direction.z), 0.0f);
}

// The factor order differs from SetEulerAngles, so the same three angles generally give another
// rotation. Read the result back with GetEuler, not with the three-float GetEulerAngles.
void Quaternion::SetEuler(float ax, float ay, float az) {
    const Quaternion qx{std::sin(ax * 0.5f), 0.0f, 0.0f, std::cos(ax * 0.5f)};
    const Quaternion qy{0.0f, std::sin(ay * 0.5f), 0.0f, std::cos(ay * 0.5f)};
    const Quaternion qz{0.0f, 0.0f, std::sin(az * 0.5f), std::cos(az * 0.5f)};
    *this = qy * qz * qx;
    Normalize();
}

void Quaternion::GetEuler(float& ax, float& ay, float& az) const {
    const double qx = x, qy = y, qz = z, qw = w;
    const double n = qx * qx + qy * qy + qz * qz + qw * qw;
    // For a unit quaternion this is half the sine of az. Comparing it with multiples of n, and
    // dividing by n below, lets the method accept other lengths as well.
    const double test = qx * qy + qz * qw;
    // Within about 3.6 degrees of the pole, ax and ay turn about the same axis and cannot be told
    // apart, so ax becomes 0 and ay carries the whole turn. That ay is not wrapped and can reach 2
    // * pi in size.
    if (test > 0.499 * n) {
        ay = float(2.0 * std::atan2(qx, qw));
        az = float(kHalfPi);
        ax = 0.0f;
    } else if (test < -0.499 * n) {
        ay = float(-2.0 * std::atan2(qx, qw));
        az = float(-kHalfPi);
        ax = 0.0f;
    } else {
        ay = float(std::atan2(2.0 * qy * qw - 2.0 * qx * qz, qx * qx - qy * qy - qz * qz + qw * qw));
        az = float(std::asin(2.0 * test / n));
        ax = float(std::atan2(2.0 * qx * qw - 2.0 * qy * qz, -qx * qx + qy * qy - qz * qz + qw * qw));
    }
}

void Quaternion::SetEulerAngles(float ax, float ay, float az) {
    const double hx = ax * 0.5, hy = ay * 0.5, hz = az * 0.5;
    const double cx = std::cos(hx), sx = std::sin(hx);
    const double cy = std::cos(hy), sy = std::sin(hy);
    const double cz = std::cos(hz), sz = std::sin(hz);
    // qZ * qY * qX expanded.
    x = float(sx * cy * cz - cx * sy * sz);
    y = float(cx * sy * cz + sx * cy * sz);
    z = float(cx * cy * sz - sx * sy * cz);
    w = float(cx * cy * cz + sx * sy * sz);
    Normalize();
}

// Inverse of SetEulerAngles: the pole is at ay = +-pi / 2, where az is set to 0 and ax takes the
// combined turn. The window is narrower than in GetEuler, about 0.4 degrees.
void Quaternion::GetEulerAngles(float& ax, float& ay, float& az) const {
    const double qx = x, qy = y, qz = z, qw = w;
    const double n = qx * qx + qy * qy + qz * qz + qw * qw;
    const double test = qw * qy - qx * qz;
    if (test > 0.49999 * n) {
        ax = float(2.0 * std::atan2(qx, qw));
        ay = float(kHalfPi);
        az = 0.0f;
    } else if (test < -0.49999 * n) {
        ax = float(2.0 * std::atan2(qx, qw));
        ay = float(-kHalfPi);
        az = 0.0f;
    } else {
        ax = float(std::atan2(2.0 * qw * qx + 2.0 * qz * qy, qw * qw - qx * qx - qy * qy + qz * qz));
        ay = float(std::asin(2.0 * test / n));
        az = float(std::atan2(2.0 * qx * qy + 2.0 * qw * qz, qw * qw + qx * qx - qy * qy - qz * qz));
    }
}

// Despite the shared name, this follows the angle order of GetEuler and SetEuler, not that of the
// three-float overload. The result holds ax, ay, az in x, y, z.
void Quaternion::GetEulerAngles(Vector3& out) const {
    const double sqx = double(x) * x, sqy = double(y) * y, sqz = double(z) * z, sqw = double(w) * w;
    const double unit = sqx + sqy + sqz + sqw;
    const double test = double(x) * y + double(z) * w;
    if (test > 0.499 * unit) {
        out = Vector3(0.0f, float(2.0 * std::atan2(double(x), double(w))), 1.5707964f);
        return;
    }
    if (!(test >= -0.499 * unit)) {  // below the lower pole, or unordered
        out = Vector3(0.0f, float(-2.0 * std::atan2(double(x), double(w))), -1.5707964f);
        return;
    }
    const float heading = std::atan2(float(2.0 * y * w - 2.0 * x * z), float(sqx - sqy - sqz + sqw));
    const float attitude = std::asin(float(2.0 * test / unit));
    const float bank = std::atan2(float(2.0 * x * w - 2.0 * y * z), float(-sqx + sqy - sqz + sqw));
    out = Vector3(bank, heading, attitude);
}

void Quaternion::NormalizePrecise() {
    // The squares are summed in float and widened afterwards; just the root and the divisions run
    // in double.
    const double s = double(x * x + y * y + z * z + w * w);
    if (s > 1e-20) {
        const double f = 1.0 / std::sqrt(s);
        x = float(x * f);
        y = float(y * f);
        z = float(z * f);
        w = float(w * f);
        return;
    }
    // Too short to have a direction, so the result is the identity rotation. Multiplying by 0
    // instead of storing it keeps each component's sign and lets a NaN stay visible.
    x *= 0.0f;
    y *= 0.0f;
    z *= 0.0f;
    w = 1.0f;
}

void Quaternion::GetAxisAngle(Vector3& axis, float& angle) const {
    // A unit quaternion's w may exceed 1 by rounding, where acos has no value.
    angle = 2.0f * std::acos(std::clamp(w, -1.0f, 1.0f));
    // Near 0 and near a full turn the vector part vanishes and defines no axis, so +X stands in.
    // The angle covers 0 to 2 * pi: w = 1 gives 0 and w = -1 gives 2 * pi.
    if ((angle > -1e-6f && angle < 1e-6f) || (angle > 6.2831845f && angle < 6.2831864f)) {
        axis = Vector3(1.0f, 0.0f, 0.0f);
        return;
    }
    axis = Vector3(x, y, z);
    axis.Normalize();
}

Vector3 Quaternion::ToRotationVector() const {
    const Vector3 v{x, y, z};
    const float d = v.Length();
    if (d < 1e-6f) return Vector3();
    // atan2 uses only the ratio of d to w, so the angle does not depend on unit length. As d is
    // not negative, the angle runs up to 2 * pi and is not reduced to the shorter way round. For z
    // = w = 0.7071 the result is (0, 0, 1.5708).
    return v * (2.0f * std::atan2(d, w) / d);
}

bool Quaternion::IsRoughlyUnit() const {
    const float len = std::sqrt(LengthSquared());
    return len >= 0.95f && len <= 1.05f;
}

bool Quaternion::IsValidRotation() const {
    const float len = std::sqrt(LengthSquared());
    auto inRange = [](float c) { return c >= -1.0f && c <= 1.0f; };
    // The range test adds to the length test: (0, 0, 0, 1.0005) has an acceptable length but is
    // rejected for w above 1.
    return std::fabs(len - 1.0f) <= 0.001f && inRange(x) && inRange(y) && inRange(z) && inRange(w);
}

bool Quaternion::IsClose(const Quaternion& other, float tolerance) const {
    // q and -q are the same rotation, so the sign is matched before subtracting; otherwise equal
    // rotations could look far apart.
    const Quaternion a = Dot(*this, other) >= 0.0f ? *this : -*this;
    const Quaternion d = a - other;
    const float limit = tolerance * 0.0002618f;
    // Comparing squares avoids a root. The comparison is strict, so a tolerance of 0 never
    // succeeds, even for identical values.
    return limit * limit > d.LengthSquared();
}

void Quaternion::SlerpShortestPath(Quaternion& out, const Quaternion& a, const Quaternion& b, float t) {
    Quaternion to = b;
    float d = Dot(a, b);
    // Negating b takes the shorter arc. The result at t = 1 is then -b, the same rotation with the
    // other sign.
    if (d < 0.0f) {
        to = -to;
        d = -d;
    }
    float k0, k1;
    // Almost parallel inputs use linear weights: the sine would be close to 0 as a divisor, and a
    // dot product rounded above 1 has no acos.
    if (double(d) >= 0.999999) {
        k0 = 1.0f - t;
        k1 = t;
    } else {
        // sin(acos d) without a second trigonometric call; (1 - d) is exact.
        const float theta = std::acos(d);
        const float inv = 1.0f / std::sqrt((1.0f - d) * (1.0f + d));
        k0 = std::sin((1.0f - t) * theta) * inv;
        k1 = std::sin(t * theta) * inv;
    }
    out = a * k0 + to * k1;
}

Quaternion QuaternionFromRotationVector(const Vector3& v) {
    const float theta = v.Length();
    // sin(theta / 2) / theta loses its meaning at 0, so small angles use the series 1/2 - theta^2
    // / 48. A zero vector gives s = 0.5 and the result (0, 0, 0, 1).
    const float s =
        theta >= 0.06499675f ? std::sin(theta * 0.5f) / theta : 0.5f - theta * theta * 0.020833334f;
    return {v.x * s, v.y * s, v.z * s, std::cos(theta * 0.5f)};
}

Quaternion QuaternionFromRotationVector4(const Vector4& v) { return QuaternionFromRotationVector(v.xyz()); }

bool QuaternionsRoughlyAligned(const Quaternion& a, const Quaternion& b) {
    // Three axes are needed because a rotation about one of them leaves that one in place. A
    // relative quarter turn about Up is caught by the other two.
    for (const Vector3& axis : {Vector3::Left, Vector3::Up, Vector3::Forward}) {
        const float d = Dot(axis * a, axis * b);
        // Opposite images may come out a hair below -1, where acos has no
        // value and every comparison would pass.
        if (d < 1.0f && std::acos(std::max(d, -1.0f)) * 57.295776f > 89.0f) return false;
    }
    return true;
}

// Relaxed order is enough because the flag publishes no other data. The spline loads it once per
// call, so one evaluation never mixes the two modes.
void SetQuaternionSplineSignMode(bool on) { sSplineSignMode.store(on, std::memory_order_relaxed); }
bool GetQuaternionSplineSignMode() { return sSplineSignMode.load(std::memory_order_relaxed); }

// Reads four consecutive keys and moves from keys[1] at t = 0 to keys[2] at t = 1, up to sign; the
// outer two shape the curve.
void InterpolateQuaternionSpline(const Quaternion* keys, Quaternion& out, float t) {
    const Quaternion& q0 = keys[0];
    const Quaternion& q1 = keys[1];
    const Quaternion& q2 = keys[2];
    const Quaternion& q3 = keys[3];
    // Written so that a NaN parameter counts as 0.
    const float u = t > 0.0f ? (t < 1.0f ? t : 1.0f) : 0.0f;

    if (!GetQuaternionSplineSignMode()) {
        // Three levels of blends. At u = 0, A, B and AB are all q1 and the last blend returns AB;
        // at u = 1, B, C and BC are q2. Signs are matched again before each blend, from the values
        // at this u.
        const Quaternion A = Blend(Aligned(q0, q1), q1, u + 1.0f);
        const Quaternion B = Blend(Aligned(q1, q2), q2, u);
        const Quaternion C = Blend(Aligned(q2, q3), q3, u - 1.0f);
        const Quaternion AB = Blend(Aligned(A, B), B, u * 0.5f + 0.5f);
        const Quaternion BC = Blend(Aligned(B, C), C, u * 0.5f);
        out = Blend(Aligned(AB, BC), BC, u);
        return;
    }

    // In this mode the signs come from the keys and stay fixed over the whole segment, whatever u
    // is.
    const float s01 = Sign(q1, q0), s12 = Sign(q2, q1), s23 = Sign(q3, q2);
    const Quaternion a0 = q0 * s01, b1 = q1 * s12, c2 = q2 * s23;
    // The pyramid at the segment's middle fixes the sign of the last blend.
    const Quaternion Am = Blend(a0, q1, 1.5f);
    // These weights are those of the final pyramid at u = 0.5 and must change together with them:
    // 1.5 = u + 1, -0.5 = u - 1, 0.75 = u * 0.5 + 0.5.
    const Quaternion Bm = Blend(b1, q2, 0.5f);
    const Quaternion Cm = Blend(c2, q3, -0.5f);
    const Quaternion ABm = Blend(Am * s12, Bm, 0.75f);
    const Quaternion BCm = Blend(Bm * s23, Cm, 0.25f);
    const float s = Sign(BCm, ABm);

    const Quaternion A = Blend(a0, q1, u + 1.0f);
    const Quaternion B = Blend(b1, q2, u);
    const Quaternion C = Blend(c2, q3, u - 1.0f);
    // B starts from q1 * s12 while A ends on q1, so A needs the same factor to meet B at u = 0.
    const Quaternion AB = Blend(A * s12, B, u * 0.5f + 0.5f);
    const Quaternion BC = Blend(B * s23, C, u * 0.5f);
    out = Blend(AB * s, BC, u);
}

void Quaternion::LerpShortestPath(Quaternion& out, const Quaternion& a, const Quaternion& b, float t) {
    // Flips a, not b as SlerpShortestPath does: for a negative dot product t = 0 gives -a and t =
    // 1 gives b.
    const float s = Dot(a, b) >= 0.0f ? 1.0f : -1.0f;
    const Quaternion from = a * s;
    out = (b - from) * t + from;
    out.Normalize();
}
