// The vector, quaternion and math script functions that need no scene. They
// compute in 32-bit floats and push fresh values, except the InPlace
// variants, which write the result into the value of their first argument
// and push nothing. Missing vectors read as the zero vector, missing
// quaternions as the identity and missing numbers as 0.
#include "gameengine/script/runtime/library/luamath.h"

#include <lua.h>

#include <algorithm>
#include <cmath>

#include "gameengine/core/log/log.h"
#include "gameengine/core/math/quaternion.h"
#include "gameengine/script/runtime/functions/scriptcall.h"
#include "gameengine/script/runtime/scriptmanager.h"

namespace {

constexpr float kDegreesPerRadian = 57.295776f;
// Half a degree in radians: the rotation quaternion takes half the angle.
constexpr float kHalfRadiansPerDegree = 0.008726646f;
constexpr float kCompareDistanceSq = 1e-8f;

// The length a vector is divided by: 1 for one shorter than the guard, so
// the zero vector stays the zero vector.
float SafeLength(const Vector3& v) {
    const float lsq = v.LengthSquared();
    return lsq < kNormalizeMinLengthSquared ? 1.0f : std::sqrt(lsq);
}

// A Vector3 argument read only when the count reaches it: the in-place
// functions keep a copy of their target above the arguments.
Vector3 VectorArg(const ScriptCallFrame& frame, int position) {
    return frame.Has(position) ? ScriptGetVector3Arg(frame.GetState(), position) : Vector3();
}

Quaternion QuaternionArg(const ScriptCallFrame& frame, int position) {
    return frame.Has(position) ? ScriptGetQuaternionArg(frame.GetState(), position) : Quaternion();
}

// Sets the fields x, y and z of the value at the index through the normal
// assignment (a Vector3 userdata takes them through its metatable, a table
// gets plain fields) with the interned key strings. A value that cannot take
// fields is left alone, so the call raises no error.
void WriteFields(lua_State* L, int index, const Vector3& v) {
    index = lua_absindex(L, index);
    if (lua_type(L, index) != LUA_TTABLE && !ScriptManager::IsVector3Userdata(L, index)) {
        EngineLog("script", "a vector write was given a %s, which takes no fields",
                  lua_typename(L, lua_type(L, index)));
        return;
    }
    const int keys[3] = {ScriptManager::GetKeyRefX(), ScriptManager::GetKeyRefY(),
                         ScriptManager::GetKeyRefZ()};
    const float values[3] = {v.x, v.y, v.z};
    for (int i = 0; i < 3; ++i) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, keys[i]);
        lua_pushnumber(L, values[i]);
        lua_settable(L, index);
    }
}

// The calling frame of a function with one result: reads and computes with
// the arguments on the stack, clears it, then pushes the result.
template <typename Result, typename Compute>
int PushResult(lua_State* L, Compute compute, void (*push)(lua_State*, Result)) {
    ScriptCallFrame frame(L);
    const auto result = compute(frame);
    frame.Clear();
    push(L, result);
    return frame.Results();
}

void PushNumber(lua_State* L, float value) { lua_pushnumber(L, value); }
void PushBoolean(lua_State* L, bool value) { lua_pushboolean(L, value); }

template <typename Compute>
int NumberResult(lua_State* L, Compute compute) {
    return PushResult(L, compute, &PushNumber);
}
template <typename Compute>
int BooleanResult(lua_State* L, Compute compute) {
    return PushResult(L, compute, &PushBoolean);
}
template <typename Compute>
int QuaternionResult(lua_State* L, Compute compute) {
    return PushResult(L, compute, &ScriptManager::PushQuaternion);
}

// One result vector, or (in place) the vector written into argument 1 and
// nothing pushed. The target is copied above the arguments before any is
// converted, since the conversion replaces a table argument by a new
// Vector3 userdata.
template <bool InPlace, typename Compute>
int VectorResult(lua_State* L, Compute compute) {
    if (!InPlace) return PushResult(L, compute, &ScriptManager::PushVector3);
    ScriptCallFrame frame(L);
    if (frame.Has(1))
        lua_pushvalue(L, 1);
    else
        lua_pushnil(L);
    WriteFields(L, -1, compute(frame));
    frame.Clear();
    return frame.Results();
}

// ---- the computations shared by the fresh and in-place forms ---------------------

Vector3 Add(const ScriptCallFrame& f) { return VectorArg(f, 1) + VectorArg(f, 2); }
Vector3 Subtract(const ScriptCallFrame& f) { return VectorArg(f, 1) - VectorArg(f, 2); }
Vector3 CrossOf(const ScriptCallFrame& f) { return Cross(VectorArg(f, 1), VectorArg(f, 2)); }
Vector3 Scale(const ScriptCallFrame& f) { return VectorArg(f, 1) * f.GetNumber(2); }
Vector3 Negate(const ScriptCallFrame& f) { return VectorArg(f, 1) * -1.0f; }
Vector3 SetLength(const ScriptCallFrame& f) {
    const Vector3 v = VectorArg(f, 1);
    return v * (f.GetNumber(2) / SafeLength(v));
}
Vector3 NormalizeOf(const ScriptCallFrame& f) {
    const Vector3 v = VectorArg(f, 1);
    return v * (1.0f / SafeLength(v));
}
// The minimum is read only when exactly three arguments are given.
Vector3 Clamp(const ScriptCallFrame& f) {
    const Vector3 v = VectorArg(f, 1);
    const float maximum = f.GetNumber(2);
    const float minimum = f.ArgCount() == 3 ? f.GetNumber(3) : 0.0f;
    const float length = v.Length();
    if (length < minimum) return v * (minimum / SafeLength(v));
    if (length > maximum) return v * (maximum / SafeLength(v));
    return v;
}

// The signed angle in radians from a to b about the axis, by the right-hand
// rule; the components off the axis are not projected away.
float SignedAngle(const ScriptCallFrame& f, const Vector3& axis) {
    const Vector3 a = VectorArg(f, 1), b = VectorArg(f, 2);
    const Vector3 u = a * (1.0f / SafeLength(a)), w = b * (1.0f / SafeLength(b));
    return std::atan2(Dot(Cross(u, w), axis), Dot(u, w));
}

// The rotation that turns +Z onto the direction with no roll; the identity
// for the zero vector.
Quaternion FromDirection(const Vector3& direction) {
    if (direction.LengthSquared() < kNormalizeMinLengthSquared) return Quaternion();
    const Vector3 d = direction * (1.0f / SafeLength(direction));
    Quaternion q;
    q.SetEuler(-std::asin(std::clamp(d.y, -1.0f, 1.0f)), std::atan2(d.x, d.z), 0.0f);
    return q;
}

// ---- the script functions ------------------------------------------------------------

int luaMathDoRayAndPlaneIntersect(lua_State* L) {
    return BooleanResult(L, [](const ScriptCallFrame& f) {
        VectorArg(f, 1);
        VectorArg(f, 3);
        return Dot(VectorArg(f, 4), VectorArg(f, 2)) != 0.0f;
    });
}

int luaMathGetEulars(lua_State* L) {
    return VectorResult<false>(L, [](const ScriptCallFrame& f) {
        const Vector3 d = NormalizeOf(f);
        const float pitch = -std::asin(std::clamp(d.y, -1.0f, 1.0f));
        const float yaw = std::atan2(d.x, d.z);
        return Vector3(pitch * kDegreesPerRadian, yaw * kDegreesPerRadian, 0.0f);
    });
}

// Two points closer than the guard name no line: the distance is then the
// one to the point, not a division by zero.
int luaMathPointLineDistance(lua_State* L) {
    return NumberResult(L, [](const ScriptCallFrame& f) {
        const Vector3 p = VectorArg(f, 1), a = VectorArg(f, 2), b = VectorArg(f, 3);
        const float lineSq = (b - a).LengthSquared();
        if (lineSq < kNormalizeMinLengthSquared) return (a - p).Length();
        return std::sqrt(Cross(a - p, b - a).LengthSquared() / lineSq);
    });
}

int luaMathRayPlaneIntersect(lua_State* L) {
    return VectorResult<false>(L, [](const ScriptCallFrame& f) {
        const Vector3 o = VectorArg(f, 1), d = VectorArg(f, 2), q = VectorArg(f, 3), n = VectorArg(f, 4);
        const float denominator = Dot(n, d);
        if (denominator == 0.0f) return Vector3();
        const float t = (Dot(n, o) - Dot(n, q)) / denominator;
        return o - d * t;
    });
}

int luaMathRotateAroundAxis(lua_State* L) {
    return VectorResult<false>(L, [](const ScriptCallFrame& f) {
        const Vector3 v = VectorArg(f, 1);
        return v * Quaternion(VectorArg(f, 2), 2.0f * (f.GetNumber(3) * kHalfRadiansPerDegree));
    });
}

int luaQuaternionComposite(lua_State* L) {
    return QuaternionResult(
        L, [](const ScriptCallFrame& f) { return QuaternionArg(f, 1) * QuaternionArg(f, 2); });
}

int luaQuaternionGetEuler(lua_State* L) {
    return VectorResult<false>(L, [](const ScriptCallFrame& f) {
        Vector3 angles;
        QuaternionArg(f, 1).GetEuler(angles.x, angles.y, angles.z);
        return angles;
    });
}

int luaQuaternionGetForward(lua_State* L) {
    return VectorResult<false>(
        L, [](const ScriptCallFrame& f) { return Vector3::Forward * QuaternionArg(f, 1); });
}

// By the argument count; with 3 or more than 4 the arguments come back as
// they are.
int luaQuaternion(lua_State* L) {
    const int count = lua_gettop(L);
    if (count == 3 || count > 4) return count;
    return QuaternionResult(L, [count](const ScriptCallFrame& f) {
        if (count == 1) return FromDirection(VectorArg(f, 1));
        if (count == 2) return Quaternion(NormalizeOf(f), f.GetNumber(2));
        Quaternion q;
        if (count == 4) {
            q = Quaternion(f.GetNumber(1), f.GetNumber(2), f.GetNumber(3), f.GetNumber(4));
            q.Normalize();
        }
        return q;
    });
}

int luaQuaternionSlerp(lua_State* L) {
    return QuaternionResult(L, [](const ScriptCallFrame& f) {
        Quaternion out;
        Quaternion::SlerpShortestPath(out, QuaternionArg(f, 1), QuaternionArg(f, 2), f.GetNumber(3));
        return out;
    });
}

int luaVectorAdd(lua_State* L) { return VectorResult<false>(L, &Add); }
int luaVectorAddInPlace(lua_State* L) { return VectorResult<true>(L, &Add); }
int luaVectorSubtract(lua_State* L) { return VectorResult<false>(L, &Subtract); }
int luaVectorSubtractInPlace(lua_State* L) { return VectorResult<true>(L, &Subtract); }
int luaVectorCross(lua_State* L) { return VectorResult<false>(L, &CrossOf); }
int luaVectorCrossInPlace(lua_State* L) { return VectorResult<true>(L, &CrossOf); }
int luaVectorScale(lua_State* L) { return VectorResult<false>(L, &Scale); }
int luaVectorScaleInPlace(lua_State* L) { return VectorResult<true>(L, &Scale); }
int luaVectorNegate(lua_State* L) { return VectorResult<false>(L, &Negate); }
int luaVectorNegateInPlace(lua_State* L) { return VectorResult<true>(L, &Negate); }
int luaVectorSetLength(lua_State* L) { return VectorResult<false>(L, &SetLength); }
int luaVectorSetLengthInPlace(lua_State* L) { return VectorResult<true>(L, &SetLength); }
int luaVectorNormalizeInPlace(lua_State* L) { return VectorResult<true>(L, &NormalizeOf); }
int luaVectorClamp(lua_State* L) { return VectorResult<false>(L, &Clamp); }
int luaVectorClampInPlace(lua_State* L) { return VectorResult<true>(L, &Clamp); }

// The length defaults to 1.
int luaVectorNormalize(lua_State* L) {
    return VectorResult<false>(L, [](const ScriptCallFrame& f) {
        const Vector3 v = VectorArg(f, 1);
        return v * ((f.Has(2) ? f.GetNumber(2) : 1.0f) / SafeLength(v));
    });
}

// Onto a b shorter than the guard: the zero vector, not a division by zero.
int luaVectorProject(lua_State* L) {
    return VectorResult<false>(L, [](const ScriptCallFrame& f) {
        const Vector3 a = VectorArg(f, 1), b = VectorArg(f, 2);
        const float bb = Dot(b, b);
        return bb < kNormalizeMinLengthSquared ? Vector3() : b * (Dot(a, b) / bb);
    });
}

int luaVectorCompare(lua_State* L) {
    return BooleanResult(L, [](const ScriptCallFrame& f) {
        return (VectorArg(f, 1) - VectorArg(f, 2)).LengthSquared() < kCompareDistanceSq;
    });
}

// False when any component is infinite or not a number.
int luaVectorIsFinite(lua_State* L) {
    return BooleanResult(L, [](const ScriptCallFrame& f) {
        const Vector3 v = VectorArg(f, 1);
        return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
    });
}

int luaVectorDistance(lua_State* L) {
    return NumberResult(
        L, [](const ScriptCallFrame& f) { return (VectorArg(f, 1) - VectorArg(f, 2)).Length(); });
}
int luaVectorDistanceSq(lua_State* L) {
    return NumberResult(
        L, [](const ScriptCallFrame& f) { return (VectorArg(f, 1) - VectorArg(f, 2)).LengthSquared(); });
}
int luaVectorDot(lua_State* L) {
    return NumberResult(L, [](const ScriptCallFrame& f) { return Dot(VectorArg(f, 1), VectorArg(f, 2)); });
}
int luaVectorLength(lua_State* L) {
    return NumberResult(L, [](const ScriptCallFrame& f) { return VectorArg(f, 1).Length(); });
}
int luaVectorLengthSq(lua_State* L) {
    return NumberResult(L, [](const ScriptCallFrame& f) { return VectorArg(f, 1).LengthSquared(); });
}
int luaVectorGetPitchDelta(lua_State* L) {
    return NumberResult(L,
                        [](const ScriptCallFrame& f) { return SignedAngle(f, Vector3(1.0f, 0.0f, 0.0f)); });
}
int luaVectorGetYawDelta(lua_State* L) {
    return NumberResult(L,
                        [](const ScriptCallFrame& f) { return SignedAngle(f, Vector3(0.0f, 1.0f, 0.0f)); });
}
int luaVectorGetRollDelta(lua_State* L) {
    return NumberResult(L,
                        [](const ScriptCallFrame& f) { return SignedAngle(f, Vector3(0.0f, 0.0f, 1.0f)); });
}

// Writes the three numbers into the value itself, which is not converted.
int luaVectorSet(lua_State* L) {
    ScriptCallFrame frame(L);
    if (frame.Has(1)) WriteFields(L, 1, Vector3(frame.GetNumber(2), frame.GetNumber(3), frame.GetNumber(4)));
    frame.Clear();
    return frame.Results();
}

// By the argument count; with more than 3 the arguments come back as they
// are.
int luaVector(lua_State* L) {
    const int count = lua_gettop(L);
    if (count > 3) return count;
    return VectorResult<false>(L, [count](const ScriptCallFrame& f) {
        if (count == 1) return VectorArg(f, 1);
        if (count == 0) return Vector3();
        return Vector3(f.GetNumber(1), f.GetNumber(2), count == 3 ? f.GetNumber(3) : 0.0f);
    });
}

const ScriptFunctionBinding kBindings[] = {
    {"MathDoRayAndPlaneIntersect", &luaMathDoRayAndPlaneIntersect},
    {"MathGetEulars", &luaMathGetEulars},
    {"MathPointLineDistance", &luaMathPointLineDistance},
    {"MathRayPlaneIntersect", &luaMathRayPlaneIntersect},
    {"MathRotateAroundAxis", &luaMathRotateAroundAxis},
    {"Quaternion", &luaQuaternion},
    {"QuaternionComposite", &luaQuaternionComposite},
    {"QuaternionGetEuler", &luaQuaternionGetEuler},
    {"QuaternionGetForward", &luaQuaternionGetForward},
    {"QuaternionSlerp", &luaQuaternionSlerp},
    {"Vector", &luaVector},
    {"VectorAdd", &luaVectorAdd},
    {"VectorAddInPlace", &luaVectorAddInPlace},
    {"VectorClamp", &luaVectorClamp},
    {"VectorClampInPlace", &luaVectorClampInPlace},
    {"VectorCompare", &luaVectorCompare},
    {"VectorCross", &luaVectorCross},
    {"VectorCrossInPlace", &luaVectorCrossInPlace},
    {"VectorDistance", &luaVectorDistance},
    {"VectorDistanceSq", &luaVectorDistanceSq},
    {"VectorDot", &luaVectorDot},
    {"VectorGetPitchDelta", &luaVectorGetPitchDelta},
    {"VectorGetRollDelta", &luaVectorGetRollDelta},
    {"VectorGetYawDelta", &luaVectorGetYawDelta},
    {"VectorIsFinite", &luaVectorIsFinite},
    {"VectorLength", &luaVectorLength},
    {"VectorLengthSq", &luaVectorLengthSq},
    {"VectorNegate", &luaVectorNegate},
    {"VectorNegateInPlace", &luaVectorNegateInPlace},
    {"VectorNormalize", &luaVectorNormalize},
    {"VectorNormalizeInPlace", &luaVectorNormalizeInPlace},
    {"VectorProject", &luaVectorProject},
    {"VectorScale", &luaVectorScale},
    {"VectorScaleInPlace", &luaVectorScaleInPlace},
    {"VectorSet", &luaVectorSet},
    {"VectorSetLength", &luaVectorSetLength},
    {"VectorSetLengthInPlace", &luaVectorSetLengthInPlace},
    {"VectorSubtract", &luaVectorSubtract},
    {"VectorSubtractInPlace", &luaVectorSubtractInPlace},
};

}  // namespace

namespace LuaMath {

void BindScriptFunctions() { LuaBindScriptFunctions(kBindings, "script"); }

}  // namespace LuaMath
