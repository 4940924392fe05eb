// Quaternion: rotations as (x, y, z, w), Euler angles, rotation vectors,
// spherical interpolation and the four-key quaternion spline.
#pragma once

#include <cmath>
#include <cstdint>

#include "gameengine/core/math/vector.h"

// Products are Hamilton products, so a * b applies b first, then a; a vector
// is rotated by q v q*, written v * q.
struct Quaternion {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 1.0f;

    static const Quaternion Identity;

    constexpr Quaternion() = default;
    constexpr Quaternion(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
    // The rotation that turns +Z onto a unit direction with no roll; the
    // identity when the direction's length is not within 1e-6 of 1.
    explicit Quaternion(const Vector3& direction);
    // The rotation by `angle` radians about the axis, normalised; the
    // identity when that leaves nothing to normalise.
    Quaternion(const Vector3& axis, float angle);
    // (axis x sin(angle / 2), cos(angle / 2)) normalised: the same rotation
    // as the constructor above, by name; a zero axis gives the identity.
    // Specified with no engine user named.
    static Quaternion FromAxisAngle(const Vector3& axis, float angle) { return Quaternion(axis, angle); }

    constexpr Quaternion operator+(const Quaternion& o) const { return {x + o.x, y + o.y, z + o.z, w + o.w}; }
    constexpr Quaternion operator-(const Quaternion& o) const { return {x - o.x, y - o.y, z - o.z, w - o.w}; }
    constexpr Quaternion operator-() const { return {-x, -y, -z, -w}; }
    constexpr Quaternion operator*(float s) const { return {x * s, y * s, z * s, w * s}; }
    constexpr Quaternion operator*(const Quaternion& b) const {
        return {w * b.x + x * b.w + y * b.z - z * b.y, w * b.y - x * b.z + y * b.w + z * b.x,
                w * b.z + x * b.y - y * b.x + z * b.w, w * b.w - x * b.x - y * b.y - z * b.z};
    }
    // This rotation followed by b, in place (the emitter's spawn rotations).
    Quaternion& operator*=(const Quaternion& b) { return *this = *this * b; }
    bool operator==(const Quaternion&) const = default;

    constexpr Quaternion Conjugate() const { return {-x, -y, -z, w}; }
    constexpr float LengthSquared() const { return x * x + y * y + z * z + w * w; }

    // Divides by the length; a quaternion shorter than the guard becomes the
    // identity, since it names no rotation.
    void Normalize() {
        const float lsq = LengthSquared();
        if (lsq < kNormalizeMinLengthSquared) {
            *this = Quaternion();
            return;
        }
        const float len = std::sqrt(lsq);
        x /= len;
        y /= len;
        z /= len;
        w /= len;
    }

    // YZX: q = qY(y) * qZ(z) * qX(x), so X turns first, then Z, then Y.
    void SetEuler(float ax, float ay, float az);
    void GetEuler(float& ax, float& ay, float& az) const;
    // ZYX: q = qZ(z) * qY(y) * qX(x), in double precision.
    void SetEulerAngles(float ax, float ay, float az);
    // Specified with no engine user named.
    void GetEulerAngles(float& ax, float& ay, float& az) const;
    // Bank into x, heading into y and attitude into z (radians), for any
    // length: the poles lie past 0.499 of the squared length.
    // Specified with no engine user named.
    void GetEulerAngles(Vector3& out) const;

    // Normalise scaled in double precision; a squared length of at most
    // 1e-20 (or not a number) gives the identity. The IK constraints and
    // solve normalise their rotations with it.
    void NormalizePrecise();

    // As the direction constructor, but a direction that is not of unit
    // length leaves the quaternion unchanged.
    void SetDirection(const Vector3& direction);
    // Specified with no engine user named.
    void SetDirectionAngles(const Vector3& direction);

    // Axis (1, 0, 0) for rotations within 1e-6 of none or of a full turn.
    void GetAxisAngle(Vector3& axis, float& angle) const;
    // Axis times angle; (0, 0, 0) when the vector part is below 1e-6.
    Vector3 ToRotationVector() const;
    Vector3 GetRotationVector(float factor) const { return ToRotationVector() * factor; }

    // The packed rotations of compactencoding.h: the 32-bit form (which
    // leaves this quaternion normalised) and the 64-bit form.
    uint32_t Pack32();
    // Specified with no engine user named.
    uint64_t Pack64() const;

    // Specified with no engine user named.
    bool IsRoughlyUnit() const;
    // Specified with no engine user named.
    bool IsValidRotation() const;
    // Within `tolerance` (in units of 0.0002618) of `other`, either sign.
    // Specified with no engine user named.
    bool IsClose(const Quaternion& other, float tolerance) const;

    // Shortest-arc spherical blend; t is not clamped and the result is not
    // renormalised.
    static void SlerpShortestPath(Quaternion& out, const Quaternion& a, const Quaternion& b, float t);
    static void Slerp(const Quaternion& a, const Quaternion& b, float t, Quaternion& out) {
        SlerpShortestPath(out, a, b, t);
    }
    // Normalised linear blend along the shorter arc; out may alias a or b.
    static void LerpShortestPath(Quaternion& out, const Quaternion& a, const Quaternion& b, float t);
};

inline constexpr Quaternion Quaternion::Identity{0.0f, 0.0f, 0.0f, 1.0f};

constexpr float Dot(const Quaternion& a, const Quaternion& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}

// v rotated by q.
constexpr Vector3 operator*(const Vector3& v, const Quaternion& q) {
    const Vector3 u{q.x, q.y, q.z};
    const Vector3 t = Cross(u, v) * 2.0f;
    return v + t * q.w + Cross(u, t);
}

Quaternion QuaternionFromRotationVector(const Vector3& v);
// Specified with no engine user named.
Quaternion QuaternionFromRotationVector4(const Vector4& v);

// False when left, up or forward, turned by each of the two, end up more than
// 89 degrees apart.
// Specified with no engine user named.
bool QuaternionsRoughlyAligned(const Quaternion& a, const Quaternion& b);

// Catmull-Rom spline through four consecutive keys keys[0..3], between
// keys[1] (t = 0) and keys[2] (t = 1); t is clamped to [0, 1].
void InterpolateQuaternionSpline(const Quaternion* keys, Quaternion& out, float t);

// The spline's sign mode: off, each blend picks its own sign; on, the signs
// are fixed once per segment. Off until the engine settings are applied.
// Test double's entry: the engine never calls this; tests switch the spline's sign rule through it.
void SetQuaternionSplineSignMode(bool on);
bool GetQuaternionSplineSignMode();

static_assert(sizeof(Quaternion) == 16 && alignof(Quaternion) == 4);
