// Vector2, Vector3 and Vector4: rows of 32-bit floats, their arithmetic and the
// world direction constants (right-handed, +Y up).
#pragma once

#include <cmath>
#include <initializer_list>

struct lua_State;

// Below this squared length a vector or quaternion is never divided by its
// length: the result would be noise or infinities.
inline constexpr float kNormalizeMinLengthSquared = 1e-20f;

// Finite and below 1e30 in magnitude: the check computed speeds, times,
// contributions and weights pass before they are applied, so NaN and
// runaway values stay out.
inline bool IsValidFloat(float x) { return std::isfinite(x) && std::fabs(x) < 1e30f; }

// A value below low, or not a number, becomes low; then one at or above high
// becomes high. NaN never leaks into what is clamped.
inline float Clamp(float value, float low, float high) {
    if (!(value >= low)) value = low;
    if (value >= high) value = high;
    return value;
}

// The smaller of a and b decided by the sign of a - b: b when the
// difference is not negative, a otherwise (a NaN in either argument gives a);
// the particle chains clamp their pull with it.
inline float FloatMin(float a, float b) {
    const float d = a - b;
    return d >= 0.0f ? b : a;
}

struct Vector2 {
    float x = 0.0f;
    float y = 0.0f;

    constexpr Vector2() = default;
    constexpr Vector2(float x_, float y_) : x(x_), y(y_) {}

    // Specified with no engine user named.
    constexpr Vector2 operator+(const Vector2& o) const { return {x + o.x, y + o.y}; }
    constexpr Vector2 operator-(const Vector2& o) const { return {x - o.x, y - o.y}; }
    // Specified with no engine user named.
    constexpr Vector2 operator-() const { return {-x, -y}; }
    constexpr Vector2 operator*(float s) const { return {x * s, y * s}; }
    // Specified with no engine user named.
    constexpr Vector2 operator/(float s) const { return {x / s, y / s}; }
    // Specified with no engine user named.
    Vector2& operator+=(const Vector2& o) { return *this = *this + o; }
    // Specified with no engine user named.
    Vector2& operator-=(const Vector2& o) { return *this = *this - o; }
    // Specified with no engine user named.
    Vector2& operator*=(float s) { return *this = *this * s; }
    bool operator==(const Vector2&) const = default;
};

struct Vector3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    static const Vector3 Up;       // (0, 1, 0)
    static const Vector3 Forward;  // (0, 0, 1)
    static const Vector3 Left;     // (-1, 0, 0)

    // The "Vector3" metatable of scripts, over 12-byte userdata x, y, z
    // (defined with the script runtime). The arithmetic converts its operands
    // (a table {x, y, z} or a vector text works too); any other operand raises
    // "Vector3 expected, got <type>".
    static int LuaIndex(lua_State* L);
    static int LuaNewIndex(lua_State* L);
    static int LuaAdd(lua_State* L);
    static int LuaSub(lua_State* L);
    static int LuaMul(lua_State* L);
    static int LuaUnm(lua_State* L);
    static int LuaEq(lua_State* L);
    static int LuaToString(lua_State* L);

    constexpr Vector3() = default;
    constexpr Vector3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}

    constexpr Vector3 operator+(const Vector3& o) const { return {x + o.x, y + o.y, z + o.z}; }
    constexpr Vector3 operator-(const Vector3& o) const { return {x - o.x, y - o.y, z - o.z}; }
    constexpr Vector3 operator-() const { return {-x, -y, -z}; }
    constexpr Vector3 operator*(float s) const { return {x * s, y * s, z * s}; }
    constexpr Vector3 operator/(float s) const { return {x / s, y / s, z / s}; }
    Vector3& operator+=(const Vector3& o) { return *this = *this + o; }
    Vector3& operator-=(const Vector3& o) { return *this = *this - o; }
    Vector3& operator*=(float s) { return *this = *this * s; }
    bool operator==(const Vector3&) const = default;

    constexpr float LengthSquared() const { return x * x + y * y + z * z; }
    float Length() const { return std::sqrt(LengthSquared()); }

    // Scales the vector to `length` and returns the length it divided by; a
    // vector shorter than the guard counts as length 1, so it is only
    // multiplied by `length`.
    float Normalize(float length = 1.0f) {
        const float lsq = LengthSquared();
        const float len = lsq < kNormalizeMinLengthSquared ? 1.0f : std::sqrt(lsq);
        *this *= length / len;
        return len;
    }
    Vector3 Normalized() const {
        Vector3 v = *this;
        v.Normalize();
        return v;
    }
    // The rise to `other` over the horizontal run; 999999.9 for a run
    // within 1e-6.
    // Specified with no engine user named.
    float SlopeTo(const Vector3& other) const {
        const float dx = other.x - x, dz = other.z - z;
        const float run = std::sqrt(dx * dx + dz * dz);
        return run >= -1e-6f && run <= 1e-6f ? 999999.9f : (other.y - y) / run;
    }
    // Scale vectors kept away from zero: (0, 0, 0) is passed on as it is;
    // otherwise a component of magnitude below 1e-6 becomes 1e-6 (zero or
    // positive) or -1e-6 (negative).
    static void EnsureNonZeroComponents(Vector3& out, const Vector3& in) {
        out = in;
        if (in.x == 0.0f && in.y == 0.0f && in.z == 0.0f) return;
        for (float* c : {&out.x, &out.y, &out.z}) {
            if (*c > -1e-6f && *c < 1e-6f) *c = *c < 0.0f ? -1e-6f : 1e-6f;
        }
    }
};

inline constexpr Vector3 Vector3::Up{0.0f, 1.0f, 0.0f};
inline constexpr Vector3 Vector3::Forward{0.0f, 0.0f, 1.0f};
inline constexpr Vector3 Vector3::Left{-1.0f, 0.0f, 0.0f};

struct Vector4 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 0.0f;

    constexpr Vector4() = default;
    constexpr Vector4(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
    constexpr Vector4(const Vector3& v, float w_) : x(v.x), y(v.y), z(v.z), w(w_) {}

    constexpr Vector4 operator+(const Vector4& o) const { return {x + o.x, y + o.y, z + o.z, w + o.w}; }
    constexpr Vector4 operator-(const Vector4& o) const { return {x - o.x, y - o.y, z - o.z, w - o.w}; }
    constexpr Vector4 operator-() const { return {-x, -y, -z, -w}; }
    constexpr Vector4 operator*(float s) const { return {x * s, y * s, z * s, w * s}; }
    // Specified with no engine user named.
    constexpr Vector4 operator/(float s) const { return {x / s, y / s, z / s, w / s}; }
    Vector4& operator+=(const Vector4& o) { return *this = *this + o; }
    // Specified with no engine user named.
    Vector4& operator-=(const Vector4& o) { return *this = *this - o; }
    // Specified with no engine user named.
    Vector4& operator*=(float s) { return *this = *this * s; }
    bool operator==(const Vector4&) const = default;

    constexpr Vector3 xyz() const { return {x, y, z}; }
};

constexpr Vector2 operator*(float s, const Vector2& v) { return v * s; }
constexpr Vector3 operator*(float s, const Vector3& v) { return v * s; }
constexpr Vector4 operator*(float s, const Vector4& v) { return v * s; }

constexpr float Dot(const Vector2& a, const Vector2& b) { return a.x * b.x + a.y * b.y; }
constexpr float Dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
constexpr float Dot(const Vector4& a, const Vector4& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}

constexpr Vector3 Cross(const Vector3& a, const Vector3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Specified with no engine user named.
inline float Length(const Vector2& v) { return std::sqrt(Dot(v, v)); }
inline float Length(const Vector3& v) { return v.Length(); }
// Specified with no engine user named.
inline float Length(const Vector4& v) { return std::sqrt(Dot(v, v)); }

static_assert(sizeof(Vector2) == 8 && alignof(Vector2) == 4);
static_assert(sizeof(Vector3) == 12 && alignof(Vector3) == 4, "arrays of Vector3 are tightly packed");
static_assert(sizeof(Vector4) == 16 && alignof(Vector4) == 4);
