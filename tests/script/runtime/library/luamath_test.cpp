// The vector, quaternion and math script functions driven from Lua: fresh
// results by argument count, the in-place writes into Vector3 userdata and
// plain tables, the safe length rule, the signed angles, the plane tests,
// the rotations and the answers for missing or unusable arguments.
#include <gtest/gtest.h>

#include <lauxlib.h>
#include <lua.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "script/scripttest.h"

namespace luamath_test {

// Writes NaN and the infinities by hand, since printf may spell them differently or add a sign to
// NaN from one platform to another.
std::string Number(double v) {
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    char text[32];
    // Anything that would round to zero is printed as 0, so that -0.00001 or a negative zero gives
    // 0.0000 and not -0.0000. The limit 0.00005 is half a unit of the last printed decimal.
    std::snprintf(text, sizeof text, "%.4f", std::fabs(v) < 0.00005 ? 0.0 : v);
    return text;
}

// A value as text: numbers to four decimals, a Vector3 userdata as (x, y, z)
// and a table with a field w as q(x, y, z, w).
std::string Text(lua_State* L, int index) {
    switch (lua_type(L, index)) {
        case LUA_TNIL:
            return "nil";
        case LUA_TBOOLEAN:
            return lua_toboolean(L, index) ? "true" : "false";
        case LUA_TNUMBER:
            // A number is handled before strings are, because lua_tostring on a number would print
            // it in Lua's own format and change the stack slot into a string.
            return Number(lua_tonumber(L, index));
        case LUA_TSTRING:
            return lua_tostring(L, index);
        default:
            break;
    }
    // The userdata check comes before GetVector3 because that call also accepts a plain table and
    // would put a userdata in its place. A table has to fall through to the branch below.
    if (ScriptManager::IsVector3Userdata(L, index)) {
        Vector3 v;
        ScriptManager::GetVector3(L, index, v);
        return "(" + Number(v.x) + ", " + Number(v.y) + ", " + Number(v.z) + ")";
    }
    if (lua_istable(L, index)) {
        std::string out = "q(";
        for (const char* key : {"x", "y", "z", "w"}) {
            lua_getfield(L, index, key);
            // lua_tonumber gives 0 for nil, so a field the table lacks prints as 0.0000. Any table
            // is written this way, quaternion or not.
            out += Number(lua_tonumber(L, -1)) + (key[0] == 'w' ? ")" : ", ");
            lua_pop(L, 1);
        }
        return out;
    }
    // Other types show only their type name, such as function, which is enough to make a wrong
    // result visible.
    return lua_typename(L, lua_type(L, index));
}

// A case is a complete Lua chunk with its own return and the text that Values must make of all the
// values it returns.
struct Case {
    const char* chunk;
    const char* expected;
};

}  // namespace luamath_test

using luamath_test::Case;

class LuaMathTest : public ScriptTest {
protected:
    // Runs the chunk; every value it returns as text, separated by blanks.
    std::string Values(const std::string& chunk) {
        // The chunk may return any number of values. Those above this mark are its results, and
        // resetting to the mark at the end drops them, so one case cannot disturb the next.
        const int top = lua_gettop(L);
        std::string out;
        // The chunk runs only if it compiled. Either failure leaves its message on top of the
        // stack, which becomes the text of the case, so one broken chunk fails alone and the rest
        // of the table still runs. An error value that has no text shows as a question mark.
        if (luaL_loadstring(L, chunk.c_str()) != LUA_OK ||
            lua_pcallk(L, 0, LUA_MULTRET, 0, 0, nullptr) != LUA_OK) {
            out = std::string("error: ") + (lua_tostring(L, -1) ? lua_tostring(L, -1) : "?");
        } else {
            // No results leave the text empty, which is how the tables check that a function
            // pushes nothing. Two results such as 1 and 2 give "1.0000 2.0000", with a blank only
            // between them.
            for (int i = top + 1; i <= lua_gettop(L); ++i)
                out += (i > top + 1 ? " " : "") + luamath_test::Text(L, i);
        }
        lua_settop(L, top);
        return out;
    }
    void ExpectAll(const std::vector<Case>& cases) {
        // The chunk is printed on a failure, since the line number is the same for the whole
        // table.
        for (const Case& c : cases)
            EXPECT_EQ(Values(c.chunk), c.expected) << c.chunk;
    }
};

// The number of arguments decides how they are read. A single one is taken as a vector, so {x = 4}
// gives (4, 0, 0) with the absent fields as 0. Two or three are taken as numbers one by one, and
// text that is no number, like 'a', counts as 0 without an error.
TEST_F(LuaMathTest, VectorBuildsByArgumentCount) {
    ExpectAll({
        {"return Vector()", "(0.0000, 0.0000, 0.0000)"},
        {"return Vector(1, 2)", "(1.0000, 2.0000, 0.0000)"},
        {"return Vector(1, 2, 3)", "(1.0000, 2.0000, 3.0000)"},
        {"return Vector({x = 4})", "(4.0000, 0.0000, 0.0000)"},
        {"return Vector(Vector(1, 2, 3))", "(1.0000, 2.0000, 3.0000)"},
        {"return Vector('a', 2)", "(0.0000, 2.0000, 0.0000)"},
        // More than three: the arguments come back unchanged.
        {"return Vector(1, 2, 3, 4)", "1.0000 2.0000 3.0000 4.0000"},
        // A fresh value, not the argument.
        {"local v = Vector(1, 2, 3) local c = Vector(v) c.x = 9 return v", "(1.0000, 2.0000, 3.0000)"},
    });
}

// The expected values can be worked out by hand. The projection of (2, 3, 0) on (4, 0, 0) scales
// the second vector by 8 / 16, which gives (2, 0, 0); the dot product is 4 + 10 + 18 = 32; and the
// points (1, 1, 1) and (4, 5, 1) are (3, 4, 0) apart, so 5, or 25 squared.
TEST_F(LuaMathTest, ArithmeticAndMeasures) {
    // VectorCompare allows a tolerance: a difference of 0.00001 in one component still counts as
    // equal and 0.001 does not. The finite check has to look at each component, so the bad value
    // stands in x, y and z in turn, as an infinity of either sign or as a NaN.
    ExpectAll({
        {"return VectorAdd(Vector(1, 2, 3), {x = 1, y = 1, z = 1})", "(2.0000, 3.0000, 4.0000)"},
        {"return VectorSubtract(Vector(1, 2, 3), Vector(3, 2, 1))", "(-2.0000, 0.0000, 2.0000)"},
        {"return VectorCross(Vector(1, 0, 0), Vector(0, 1, 0))", "(0.0000, 0.0000, 1.0000)"},
        {"return VectorScale(Vector(1, 2, 3), 2)", "(2.0000, 4.0000, 6.0000)"},
        {"return VectorNegate(Vector(1, -2, 3))", "(-1.0000, 2.0000, -3.0000)"},
        {"return VectorProject(Vector(2, 3, 0), Vector(4, 0, 0))", "(2.0000, 0.0000, 0.0000)"},
        // Onto the zero vector: the zero vector rather than a result that is not finite.
        {"return VectorProject(Vector(2, 3, 0), Vector())", "(0.0000, 0.0000, 0.0000)"},
        {"return VectorProject()", "(0.0000, 0.0000, 0.0000)"},
        {"return VectorDot(Vector(1, 2, 3), Vector(4, 5, 6))", "32.0000"},
        {"return VectorLength(Vector(3, 4, 0))", "5.0000"},
        {"return VectorLengthSq(Vector(3, 4, 0))", "25.0000"},
        {"return VectorDistance(Vector(1, 1, 1), Vector(4, 5, 1))", "5.0000"},
        {"return VectorDistanceSq(Vector(1, 1, 1), Vector(4, 5, 1))", "25.0000"},
        {"return VectorCompare(Vector(1, 2, 3), Vector(1, 2, 3.00001))", "true"},
        {"return VectorCompare(Vector(1, 2, 3), Vector(1, 2, 3.001))", "false"},
        {"return VectorIsFinite(Vector(1, -2, 3))", "true"},
        {"return VectorIsFinite(Vector(math.huge, 0, 1))", "false"},
        {"return VectorIsFinite(Vector(0, 0 / 0, 1))", "false"},
        {"return VectorIsFinite(Vector(0, 0, -math.huge))", "false"},
        {"return VectorIsFinite()", "true"},
        // Missing vectors read as zero, missing numbers as 0.
        {"return VectorAdd()", "(0.0000, 0.0000, 0.0000)"},
        {"return VectorScale(Vector(1, 2, 3))", "(0.0000, 0.0000, 0.0000)"},
        {"return VectorLength()", "0.0000"},
        {"return VectorCompare()", "true"},
    });
}

// A zero vector has no direction, so every function here returns it as zero whatever length is
// asked for, where a plain division by its length would give NaN. For other vectors only the
// direction counts: (3, 0, 4) has length 5 and becomes (0.6, 0, 0.8), or (3, 0, 4) again when 5 is
// asked for.
TEST_F(LuaMathTest, LengthsFollowTheSafeLengthRule) {
    // VectorClamp takes the maximum before the minimum. With 10 and 2 a length of 1 grows to 2, a
    // length of 20 shrinks to 10 and a length of 5 stays. Passing them the other way round would
    // clamp to a range that does not exist.
    ExpectAll({
        {"return VectorNormalize(Vector(3, 0, 4))", "(0.6000, 0.0000, 0.8000)"},
        {"return VectorNormalize(Vector(3, 0, 4), 5)", "(3.0000, 0.0000, 4.0000)"},
        {"return VectorLength(VectorNormalize(Vector(1, 1, 1), 5))", "5.0000"},
        {"return VectorNormalize(Vector())", "(0.0000, 0.0000, 0.0000)"},
        {"return VectorNormalize(Vector(), 5)", "(0.0000, 0.0000, 0.0000)"},
        {"return VectorSetLength(Vector(0, 2, 0), 3)", "(0.0000, 3.0000, 0.0000)"},
        {"return VectorSetLength(Vector(), 3)", "(0.0000, 0.0000, 0.0000)"},
        {"return VectorClamp(Vector(1, 0, 0), 10, 2)", "(2.0000, 0.0000, 0.0000)"},
        {"return VectorClamp(Vector(0, 20, 0), 10, 2)", "(0.0000, 10.0000, 0.0000)"},
        {"return VectorClamp(Vector(0, 0, 5), 10, 2)", "(0.0000, 0.0000, 5.0000)"},
        // The minimum is read only with exactly three arguments.
        {"return VectorClamp(Vector(1, 0, 0), 10)", "(1.0000, 0.0000, 0.0000)"},
        {"return VectorClamp(Vector(1, 0, 0), 10, 2, 0)", "(1.0000, 0.0000, 0.0000)"},
        {"return VectorClamp(Vector(), 10, 2)", "(0.0000, 0.0000, 0.0000)"},
    });
}

// The chunks return v and not the call, because these functions answer nothing; the change is seen
// only through the caller's own value. That is also why the argument keeps its kind: a userdata is
// written through, and a table stays the same table with new numbers in its fields.
TEST_F(LuaMathTest, InPlaceFunctionsWriteIntoTheirFirstArgument) {
    // In the table {y = 1} the absent x and z are read as 0, and all three fields are written
    // afterwards: adding (1, 1, 1) gives 1, 2, 1. Numbers, strings and absent arguments cannot
    // take fields, so those calls have to pass quietly and leave the value as it was.
    ExpectAll({
        {"local v = Vector(1, 2, 3) VectorAddInPlace(v, Vector(1, 1, 1)) return v",
         "(2.0000, 3.0000, 4.0000)"},
        {"local v = Vector(1, 2, 3) VectorSubtractInPlace(v, Vector(1, 1, 1)) return v",
         "(0.0000, 1.0000, 2.0000)"},
        {"local v = Vector(1, 0, 0) VectorCrossInPlace(v, Vector(0, 1, 0)) return v",
         "(0.0000, 0.0000, 1.0000)"},
        {"local v = Vector(1, 2, 3) VectorScaleInPlace(v, -2) return v", "(-2.0000, -4.0000, -6.0000)"},
        {"local v = Vector(1, 2, 3) VectorNegateInPlace(v) return v", "(-1.0000, -2.0000, -3.0000)"},
        {"local v = Vector(0, 0, 4) VectorNormalizeInPlace(v) return v", "(0.0000, 0.0000, 1.0000)"},
        {"local v = Vector() VectorNormalizeInPlace(v) return v", "(0.0000, 0.0000, 0.0000)"},
        {"local v = Vector(0, 2, 0) VectorSetLengthInPlace(v, 7) return v", "(0.0000, 7.0000, 0.0000)"},
        {"local v = Vector(1, 0, 0) VectorClampInPlace(v, 10, 2) return v", "(2.0000, 0.0000, 0.0000)"},
        {"local v = Vector(1, 0, 0) VectorClampInPlace(v, 10) return v", "(1.0000, 0.0000, 0.0000)"},
        // A missing second vector reads as zero, not as the first.
        {"local v = Vector(1, 2, 3) VectorAddInPlace(v) return v", "(1.0000, 2.0000, 3.0000)"},
        // A plain table keeps being a table and gets plain fields.
        {"local t = {x = 1, y = 2, z = 3} VectorScaleInPlace(t, 2) return type(t), t.x, t.y, t.z",
         "table 2.0000 4.0000 6.0000"},
        {"local t = {y = 1} VectorAddInPlace(t, Vector(1, 1, 1)) return t.x, t.y, t.z",
         "1.0000 2.0000 1.0000"},
        // Nothing is pushed.
        {"return VectorAddInPlace(Vector(1, 2, 3), Vector(1, 1, 1))", ""},
        // A value that takes no fields is left alone, without an error.
        {"VectorAddInPlace(5, Vector(1, 0, 0)) VectorNegateInPlace() return 'ok'", "ok"},
        {"local s = 'text' VectorScaleInPlace(s, 2) return s", "text"},
    });
}

// A number that is not given is written as 0 and does not keep the old component: (9, 9, 9) set
// with 1 and 2 becomes (1, 2, 0). The target may be an empty table, which then gets all three
// fields.
TEST_F(LuaMathTest, VectorSetWritesTheThreeNumbers) {
    ExpectAll({
        {"local v = Vector(9, 9, 9) VectorSet(v, 1, 2, 3) return v", "(1.0000, 2.0000, 3.0000)"},
        {"local v = Vector(9, 9, 9) VectorSet(v, 1, 2) return v", "(1.0000, 2.0000, 0.0000)"},
        {"local t = {} VectorSet(t, 1, 2, 3) return t.x, t.y, t.z", "1.0000 2.0000 3.0000"},
        {"return VectorSet(Vector(), 1, 2, 3)", ""},
        {"VectorSet(5, 1, 2, 3) VectorSet() return 'ok'", "ok"},
    });
}

// The angles are in radians, and swapping the two vectors flips the sign. Yaw is positive from +z
// towards +x, pitch from +y towards +z and roll from +x towards +y. The lengths do not count: (0,
// 0, 2) and (0, 0, -5) are simply opposite, which gives pi.
TEST_F(LuaMathTest, SignedAnglesAboutTheAxes) {
    // The results match atan2 of the cross product's part along the axis and the dot product. For
    // (1, 1, 0) and (0, 1, 1) the cross product is (1, -1, 1) and the dot product 1, so the yaw is
    // atan2(-1, 1), or -0.7854. With no part along the axis and a dot product of 0, the answer is
    // 0.
    ExpectAll({
        {"return VectorGetYawDelta(Vector(0, 0, 1), Vector(1, 0, 0))", "1.5708"},
        {"return VectorGetYawDelta(Vector(1, 0, 0), Vector(0, 0, 1))", "-1.5708"},
        {"return VectorGetYawDelta(Vector(0, 0, 2), Vector(0, 0, -5))", "3.1416"},
        {"return VectorGetPitchDelta(Vector(0, 1, 0), Vector(0, 0, 3))", "1.5708"},
        {"return VectorGetRollDelta(Vector(1, 0, 0), Vector(0, 1, 0))", "1.5708"},
        // A turn about another axis has no part about this one.
        {"return VectorGetYawDelta(Vector(1, 0, 0), Vector(0, 1, 0))", "0.0000"},
        // The parts off the axis are not projected away: projected, the turn
        // would be -90 degrees.
        {"return VectorGetYawDelta(Vector(1, 1, 0), Vector(0, 1, 1))", "-0.7854"},
        {"return VectorGetYawDelta()", "0.0000"},
    });
}

// A ray that runs parallel to the plane never meets it; the yes or no function answers false and
// the other gives the zero vector, which a caller cannot tell from a real hit at the origin. The
// real hit here starts at height 5 and falls to the plane at height 1, so it ends at (2, 1, 3).
TEST_F(LuaMathTest, PlanesLinesAndDirections) {
    // The math functions work in degrees, unlike the quaternion functions, which take radians. +z
    // is the direction without rotation, +x is a yaw of 90 and straight up a pitch of -90. Because
    // the axis length is kept until the quaternion is normalised, it changes the angle in general:
    // an axis of length 3 turned by 90 would rotate by about 143 degrees. The case with 180 is not
    // affected, as its w is 0.
    ExpectAll({
        {"return MathDoRayAndPlaneIntersect(Vector(), Vector(1, 0, 0), Vector(), Vector(0, 1, 0))", "false"},
        {"return MathDoRayAndPlaneIntersect(Vector(), Vector(0, -1, 0), Vector(), Vector(0, 1, 0))", "true"},
        {"return MathDoRayAndPlaneIntersect()", "false"},
        {"return MathRayPlaneIntersect(Vector(2, 5, 3), Vector(0, -1, 0), Vector(0, 1, 0), Vector(0, 1, 0))",
         "(2.0000, 1.0000, 3.0000)"},
        {"return MathRayPlaneIntersect(Vector(2, 5, 3), Vector(1, 0, 0), Vector(), Vector(0, 1, 0))",
         "(0.0000, 0.0000, 0.0000)"},
        {"return MathPointLineDistance(Vector(0, 5, 0), Vector(-1, 0, 0), Vector(1, 0, 0))", "5.0000"},
        {"return MathPointLineDistance(Vector(3, 0, 4), Vector(0, 1, 0), Vector(0, 2, 0))", "5.0000"},
        // Two equal points name no line: the distance to the point.
        {"return MathPointLineDistance(Vector(3, 4, 1), Vector(0, 0, 1), Vector(0, 0, 1))", "5.0000"},
        {"return MathPointLineDistance()", "0.0000"},
        {"return MathGetEulars(Vector(0, 0, 5))", "(0.0000, 0.0000, 0.0000)"},
        {"return MathGetEulars(Vector(3, 0, 0))", "(0.0000, 90.0000, 0.0000)"},
        {"return MathGetEulars(Vector(0, 2, 0))", "(-90.0000, 0.0000, 0.0000)"},
        {"return MathGetEulars()", "(0.0000, 0.0000, 0.0000)"},
        {"return MathRotateAroundAxis(Vector(1, 0, 0), Vector(0, 1, 0), 90)", "(0.0000, 0.0000, -1.0000)"},
        // The axis is not normalised first; the quaternion is.
        {"return MathRotateAroundAxis(Vector(1, 0, 0), Vector(0, 3, 0), 180)", "(-1.0000, 0.0000, 0.0000)"},
        {"return MathRotateAroundAxis(Vector(1, 2, 3))", "(1.0000, 2.0000, 3.0000)"},
    });
}

// One argument is a direction to face, two are an axis and an angle in radians, four are the
// components. Facing +x is a quarter turn about y, so y and w are both the sine and cosine of 45
// degrees, 0.7071. The length of the direction or the axis does not matter.
TEST_F(LuaMathTest, QuaternionsByArgumentCount) {
    // The four components are brought to unit length: (0, 3, 0, 4) is divided by 5 and gives 0.6
    // and 0.8. Where there is nothing to normalise, a zero quaternion, a zero axis or a zero
    // direction, the answer is the identity.
    ExpectAll({
        {"return Quaternion()", "q(0.0000, 0.0000, 0.0000, 1.0000)"},
        {"return Quaternion(Vector())", "q(0.0000, 0.0000, 0.0000, 1.0000)"},
        {"return Quaternion(Vector(0, 0, 7))", "q(0.0000, 0.0000, 0.0000, 1.0000)"},
        {"return Quaternion(Vector(5, 0, 0))", "q(0.0000, 0.7071, 0.0000, 0.7071)"},
        {"return Quaternion(Vector(0, 3, 0), math.pi / 2)", "q(0.0000, 0.7071, 0.0000, 0.7071)"},
        {"return Quaternion(Vector(0, 0, 0), 1)", "q(0.0000, 0.0000, 0.0000, 1.0000)"},
        {"return Quaternion(0, 0, 0, 2)", "q(0.0000, 0.0000, 0.0000, 1.0000)"},
        {"return Quaternion(0, 3, 0, 4)", "q(0.0000, 0.6000, 0.0000, 0.8000)"},
        {"return Quaternion(0, 0, 0, 0)", "q(0.0000, 0.0000, 0.0000, 1.0000)"},
        // Three or more than four: the arguments come back unchanged.
        {"return Quaternion(1, 2, 3)", "1.0000 2.0000 3.0000"},
        {"return Quaternion(1, 2, 3, 4, 5)", "1.0000 2.0000 3.0000 4.0000 5.0000"},
    });
}

// Two quarter turns about y make a half turn, which is (0, 1, 0, 0). In the product of a turn
// about x with one about y the sign of z shows the order: it is 0.5 here and would be -0.5 with
// the factors swapped.
TEST_F(LuaMathTest, QuaternionProductsAnglesAndBlends) {
    // An absent quaternion reads as the identity, whose forward is +z. QuaternionGetEuler answers
    // in radians, while MathGetEulars gives degrees. Halfway to a quarter turn is 45 degrees, so
    // the blend holds the sine and cosine of 22.5 degrees, 0.3827 and 0.9239. A quaternion and its
    // negation are the same rotation, hence the blend with w = -1 stays put.
    ExpectAll({
        {"local q = Quaternion(Vector(0, 1, 0), math.pi / 2) return QuaternionComposite(q, q)",
         "q(0.0000, 1.0000, 0.0000, 0.0000)"},
        // The product is not normalised.
        {"return QuaternionComposite({x = 0, y = 0, z = 0, w = 2}, {x = 0, y = 0, z = 0, w = 3})",
         "q(0.0000, 0.0000, 0.0000, 6.0000)"},
        // q1 x q2 applies q2 first.
        {"return QuaternionComposite(Quaternion(Vector(1, 0, 0), math.pi / 2), Quaternion(Vector(0, 1, 0), "
         "math.pi / 2))",
         "q(0.5000, 0.5000, 0.5000, 0.5000)"},
        {"return QuaternionComposite()", "q(0.0000, 0.0000, 0.0000, 1.0000)"},
        {"return QuaternionGetEuler(Quaternion(Vector(1, 0, 0), 0.5))", "(0.5000, 0.0000, 0.0000)"},
        {"return QuaternionGetEuler(Quaternion(Vector(0, 1, 0), -0.25))", "(0.0000, -0.2500, 0.0000)"},
        {"return QuaternionGetEuler()", "(0.0000, 0.0000, 0.0000)"},
        {"return QuaternionGetForward(Quaternion(Vector(1, 0, 0)))", "(1.0000, 0.0000, 0.0000)"},
        {"return QuaternionGetForward(Quaternion(Vector(0, 0, -3)))", "(0.0000, 0.0000, -1.0000)"},
        {"return QuaternionGetForward()", "(0.0000, 0.0000, 1.0000)"},
        {"return QuaternionSlerp(Quaternion(), Quaternion(Vector(0, 1, 0), math.pi / 2), 0.5)",
         "q(0.0000, 0.3827, 0.0000, 0.9239)"},
        // The shorter arc: the negated identity blends as the identity.
        {"return QuaternionSlerp(Quaternion(), {x = 0, y = 0, z = 0, w = -1}, 0.5)",
         "q(0.0000, 0.0000, 0.0000, 1.0000)"},
        {"return QuaternionSlerp()", "q(0.0000, 0.0000, 0.0000, 1.0000)"},
    });
}
