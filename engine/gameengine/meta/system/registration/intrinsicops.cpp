// The operations of the intrinsic types: comparison, arithmetic, conversion,
// object CRC, interpolation, the operation-14 markers and text output.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <type_traits>

#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/system/types/metamath.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/registration/metaregistration.h"

namespace {

// Implements the operations of the built-in value types as free functions and installs them in
// tables. Every handler has the same signature: the object is the left operand or the value to
// change, and the user data is a request, a running state or the String to fill, depending on the
// operation. Templates cover types that differ only in width or signedness, and separate functions
// cover the special cases. Each Install function in namespace Meta pairs type getters with
// handlers and passes the list to InstallEntries. The handlers keep no state between calls.
template <class T>
T Load(const void* p) {
    T v;
    // Copying bytes works for any alignment, which a cast and dereference would not.
    std::memcpy(&v, p, sizeof(T));
    return v;
}

// ---------------------------------------------------------------------------
// Comparison: equal when neither is less nor greater, so a float NaN equals
// everything.

template <class T>
int32_t Compare(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    auto* r = static_cast<ComparisonResult*>(userData);
    const T a = Load<T>(object), b = Load<T>(r->mpOther);
    r->mbLess = a < b;
    r->mbGreater = a > b;
    // Derived from the other two instead of using ==. With 3 against 5 only less is set; with NaN
    // on either side both tests are false, so equal is set.
    r->mbEqual = !r->mbLess && !r->mbGreater;
    return eMetaOp_Succeed;
}

// ---------------------------------------------------------------------------
// Arithmetic: integers wrap at their width and divide truncating in their
// signedness; a zero divisor gives 0 rather than stopping the process.

template <class T>
T IntegerResult(int32_t op, T a, T b) {
    using U = std::make_unsigned_t<T>;
    // Only codes from add to divide arrive here, because Arithmetic filters the others, so the
    // default case means divide.
    switch (op) {
        case eArithmetic_Add:
            // Signed overflow is undefined, so the sum is formed from the unsigned values and cast
            // back. For int8_t, 100 + 100 is 200, which becomes -56.
            return T(U(a) + U(b));
        case eArithmetic_Subtract:
            return T(U(a) - U(b));
        case eArithmetic_Multiply:
            return T(U(a) * U(b));
        case eArithmetic_Maximum:
            return a < b ? b : a;
        case eArithmetic_Minimum:
            return b < a ? b : a;
        default:
            if (b == 0) return 0;
            // The true quotient of the lowest int32_t and -1 is 2147483648, which does not fit and
            // traps on some processors; negating in unsigned gives the lowest value again. The
            // signedness test matters: in uint8_t, T(-1) is 255, an ordinary divisor, and 7 / 255
            // must give 0.
            if constexpr (std::is_signed_v<T>)
                if (b == T(-1)) return T(U(0) - U(a));  // the lowest value divided by -1 wraps
            return T(a / b);
    }
}

// Float maximum keeps the object when object - other >= 0 and minimum takes
// the other then; double compares plainly.
template <class T>
T FloatResult(int32_t op, T a, T b) {
    switch (op) {
        case eArithmetic_Add:
            return a + b;
        case eArithmetic_Subtract:
            return a - b;
        case eArithmetic_Multiply:
            return a * b;
        case eArithmetic_Maximum:
            // The outcome differs from a plain comparison when the difference is NaN: the test is
            // then false and the other operand is returned. That happens for a NaN operand and
            // also for two infinities of the same sign. The double branch below keeps the object
            // when either operand is NaN.
            if constexpr (std::is_same_v<T, float>) return a - b >= 0 ? a : b;
            return a < b ? b : a;
        case eArithmetic_Minimum:
            // With a NaN difference the minimum keeps the object, the opposite of the maximum
            // above.
            if constexpr (std::is_same_v<T, float>) return a - b >= 0 ? b : a;
            return b < a ? b : a;
        default:
            // No zero check is needed as for integers: under IEEE rules 1 / 0 gives infinity and 0
            // / 0 gives NaN.
            return a / b;
    }
}

// A code above 5 leaves the result untouched and still succeeds.
template <class T>
int32_t Arithmetic(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    auto* r = static_cast<ArithmeticRequest*>(userData);
    // A code below add and a missing result pointer are passed over in the same way, so success
    // does not prove that a result was written.
    if (r->mOp < eArithmetic_Add || r->mOp > eArithmetic_Divide || !r->mpResult) return eMetaOp_Succeed;
    const T a = Load<T>(object), b = Load<T>(r->mpOther);
    T out;
    if constexpr (std::is_floating_point_v<T>)
        out = FloatResult<T>(r->mOp, a, b);
    else
        out = IntegerResult<T>(r->mOp, a, b);
    // Written after both operands were read, so the result may be stored over the object or the
    // other operand.
    std::memcpy(r->mpResult, &out, sizeof(T));
    return eMetaOp_Succeed;
}

// ---------------------------------------------------------------------------
// Conversion

bool IsType(const MetaClassDescription* d, Symbol name) { return d && d->mTypeSymbol == name; }

// Compares description addresses, so it relies on a type having one description.
template <class T>
bool IsType(const MetaClassDescription* d) {
    return d == GetMetaClassDescription<T>();
}

// Refuses every source, including the same type, and leaves the object alone.
int32_t ConvertNothing(void*, MetaClassDescription*, MetaMemberDescription*, void*) { return eMetaOp_Fail; }

// 32-bit integers copy from their own kind and the same-width built-ins, and
// take 0 or 1 from bool.
template <class T>
int32_t Convert32(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    static_assert(sizeof(T) == 4);
    const auto* r = static_cast<const ConvertFromRequest*>(userData);
    MetaClassDescription* s = r->mpSourceType;
    // The signedness must agree: int32_t takes "int" and "long" but not "unsigned int", and
    // uint32_t the reverse. Flags is accepted by both, as its bits are copied unchanged.
    const bool same = IsType<T>(s) || IsType(s, "Flags"_sym) ||
                      (std::is_signed_v<T> ? IsType(s, "int"_sym) || IsType(s, "long"_sym)
                                           : IsType(s, "unsigned int"_sym) || IsType(s, "unsigned long"_sym));
    if (same) {
        std::memcpy(object, r->mpSource, 4);
        return eMetaOp_Succeed;
    }
    // A bool is read as a bool and then widened; copying 4 bytes from it would read past its end.
    if (IsType<bool>(s)) {
        *static_cast<T*>(object) = Load<bool>(r->mpSource) ? 1 : 0;
        return eMetaOp_Succeed;
    }
    return eMetaOp_Fail;
}

int32_t ConvertUInt64(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    const auto* r = static_cast<const ConvertFromRequest*>(userData);
    // Accepts the type's own description or the compiler's built-in name for the same width. A
    // narrower or signed integer is refused, not widened.
    if (IsType<uint64_t>(r->mpSourceType) || IsType(r->mpSourceType, "unsigned __int64"_sym)) {
        std::memcpy(object, r->mpSource, 8);
        return eMetaOp_Succeed;
    }
    return eMetaOp_Fail;
}

int32_t ConvertFloat(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    const auto* r = static_cast<const ConvertFromRequest*>(userData);
    // Reduces a colour to its intensity and ignores the other channels.
    if (IsType<ColorHDR>(r->mpSourceType)) {
        *static_cast<float*>(object) = static_cast<const ColorHDR*>(r->mpSource)->intensity;
        return eMetaOp_Succeed;
    }
    if (IsType<bool>(r->mpSourceType)) {
        *static_cast<float*>(object) = Load<bool>(r->mpSource) ? 1.0f : 0.0f;
        return eMetaOp_Succeed;
    }
    // Integers and double end here as well; there is no numeric conversion to float, and the
    // object keeps its value.
    return eMetaOp_Fail;
}

// ---------------------------------------------------------------------------
// Object CRC: the value's bytes, chained into the running CRC-32.

template <size_t kBytes>
int32_t CrcBytes(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    auto* state = static_cast<ObjectCrcState*>(userData);
    // The bytes are taken as they lie in memory, so the CRC depends on the byte order. It also
    // separates values that compare equal, such as 0.0 and -0.0.
    state->mCrc = ComputeCRC32(state->mCrc, object, kBytes);
    return eMetaOp_Succeed;
}

int32_t CrcString(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    const auto* text = static_cast<const String*>(object);
    auto* state = static_cast<ObjectCrcState*>(userData);
    // Runs over the characters, not the String object, whose bytes would include pointers. No
    // length or terminator goes in, so an empty text contributes no bytes and nothing marks where
    // one text ends and the next begins.
    state->mCrc = ComputeCRC32(state->mCrc, text->data(), uint32_t(text->size()));
    return eMetaOp_Succeed;
}

// ---------------------------------------------------------------------------
// Interpolation: the object is the start and the result.

// Float to integer without the undefined cases: NaN gives 0, values beyond
// the range saturate.
int64_t Truncate(float value) {
    // Only a NaN differs from itself. The test must come first, because a NaN would pass both
    // range checks below and reach the cast.
    if (!(value == value)) return 0;
    // As a float this constant rounds to 2^63, one above the highest int64_t. The next smaller
    // float is 2^63 - 2^39, which fits, so whatever gets past both checks can be cast.
    if (value >= 9.2233720e18f) return std::numeric_limits<int64_t>::max();
    if (value <= -9.2233720e18f) return std::numeric_limits<int64_t>::min();
    return int64_t(value);
}

int32_t LerpInt32(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    const auto* r = static_cast<const LerpRequest*>(userData);
    const int32_t start = Load<int32_t>(object), target = Load<int32_t>(r->mpTarget);
    // Subtracts in unsigned so that distant values wrap instead of overflowing. From -2000000000
    // to 2000000000 the difference becomes -294967296; at t = 1 the wrapping addition below still
    // arrives at 2000000000.
    const int32_t difference = int32_t(uint32_t(target) - uint32_t(start));
    // The fraction is cut towards the start value: from 10 to 20 at t = 0.25 the step is 2 and the
    // result 12, and from 20 to 10 it is -2 and the result 18. Differences beyond 2^24 may be
    // rounded by the conversion to float.
    int64_t step = Truncate(float(difference) * r->mT);
    // t is not limited to 0..1, so the step can leave the 32-bit range: a difference of 2000000000
    // at t = 2 gives 4000000000, which is held at 2147483647.
    if (step > INT32_MAX) step = INT32_MAX;
    if (step < INT32_MIN) step = INT32_MIN;
    *static_cast<int32_t*>(object) = int32_t(uint32_t(start) + uint32_t(int32_t(step)));
    return eMetaOp_Succeed;
}

int32_t LerpUInt32(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    const auto* r = static_cast<const LerpRequest*>(userData);
    const uint32_t start = Load<uint32_t>(object), target = Load<uint32_t>(r->mpTarget);
    // 64 bits hold every difference of two uint32_t values, so nothing wraps here, unlike in
    // LerpInt32. A negative step works through the unsigned addition: from 10 to 0 at t = 0.5 the
    // step is -5 and the sum comes to 5. Values extrapolated past either end wrap at 32 bits.
    const int64_t difference = int64_t(target) - int64_t(start);
    *static_cast<uint32_t*>(object) =
        uint32_t(uint64_t(start) + uint64_t(Truncate(float(difference) * r->mT)));
    return eMetaOp_Succeed;
}

// t is not clamped, so values outside 0..1 extrapolate. At t = 0 finite inputs give the start
// exactly; at t = 1 rounding can leave the result slightly off the target.
float LerpFloat(float start, float target, float t) { return start + (target - start) * t; }

int32_t LerpFloatOp(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    const auto* r = static_cast<const LerpRequest*>(userData);
    auto* value = static_cast<float*>(object);
    *value = LerpFloat(*value, Load<float>(r->mpTarget), r->mT);
    return eMetaOp_Succeed;
}

// Stepped values take the target from t = 0.5 on (and for a NaN t).
template <class T>
int32_t LerpStep(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    const auto* r = static_cast<const LerpRequest*>(userData);
    // Uses assignment rather than a byte copy, because String is one of the types and has to
    // manage its own storage.
    if (!(r->mT < 0.5f)) *static_cast<T*>(object) = *static_cast<const T*>(r->mpTarget);
    return eMetaOp_Succeed;
}

// Takes its inputs by reference and returns a new vector, so the caller can assign the result over
// an input.
Vector3 LerpVector(const Vector3& a, const Vector3& b, float t) {
    return {LerpFloat(a.x, b.x, t), LerpFloat(a.y, b.y, t), LerpFloat(a.z, b.z, t)};
}

int32_t LerpVector3(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    const auto* r = static_cast<const LerpRequest*>(userData);
    auto* v = static_cast<Vector3*>(object);
    *v = LerpVector(*v, *static_cast<const Vector3*>(r->mpTarget), r->mT);
    return eMetaOp_Succeed;
}

int32_t LerpQuaternion(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    const auto* r = static_cast<const LerpRequest*>(userData);
    auto* q = static_cast<Quaternion*>(object);
    // Slerp writes into the object, so the start must be a copy; otherwise it would be input and
    // output at once.
    const Quaternion start = *q;
    Quaternion::Slerp(start, *static_cast<const Quaternion*>(r->mpTarget), r->mT, *q);
    return eMetaOp_Succeed;
}

int32_t LerpTransform(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    const auto* r = static_cast<const LerpRequest*>(userData);
    auto* x = static_cast<Transform*>(object);
    const auto* target = static_cast<const Transform*>(r->mpTarget);
    // Copied for the same reason as in LerpQuaternion. The translation needs no copy, because
    // LerpVector returns its result by value.
    const Quaternion start = x->mRot;
    Quaternion::Slerp(start, target->mRot, r->mT, x->mRot);
    // Rotation and translation are blended separately with the same t.
    x->mTrans = LerpVector(x->mTrans, target->mTrans, r->mT);
    return eMetaOp_Succeed;
}

// ---------------------------------------------------------------------------
// Text output

template <class T>
int32_t FormatValue(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    // Large enough for the longest case: the highest double in %f takes 309 digits, a point and 6
    // decimals, plus a sign and the terminator, 318 characters in all. The %f text is for reading,
    // not for restoring a value: 0.0000001 prints as 0.000000.
    char text[512];
    const T v = Load<T>(object);
    // The 8-bit types are widened to print as numbers; int8_t 65 gives "65", not a letter.
    if constexpr (std::is_same_v<T, int8_t> || std::is_same_v<T, int32_t>)
        std::snprintf(text, sizeof(text), "%d", int(v));
    else if constexpr (std::is_same_v<T, uint8_t> || std::is_same_v<T, uint32_t>)
        std::snprintf(text, sizeof(text), "%u", unsigned(v));
    else if constexpr (std::is_same_v<T, int16_t>)
        std::snprintf(text, sizeof(text), "%hd", v);
    else if constexpr (std::is_same_v<T, uint16_t>)
        std::snprintf(text, sizeof(text), "%hu", v);
    else if constexpr (std::is_same_v<T, int64_t>)
        std::snprintf(text, sizeof(text), "%lld", (long long)v);
    else if constexpr (std::is_same_v<T, uint64_t>)
        std::snprintf(text, sizeof(text), "%llu", (unsigned long long)v);
    else
        std::snprintf(text, sizeof(text), "%f", double(v));
    *static_cast<String*>(userData) = text;
    return eMetaOp_Succeed;
}

int32_t BoolToString(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    *static_cast<String*>(userData) = *static_cast<const bool*>(object) ? "True" : "False";
    return eMetaOp_Succeed;
}

// Also installed for DebugString, so an object of that type must be readable as a String.
int32_t CopyText(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    *static_cast<String*>(userData) = *static_cast<const String*>(object);
    return eMetaOp_Succeed;
}

// A table entry stores the getter rather than its result, so building a table looks up no
// description.
template <class T>
constexpr MetaClassDescription* (*kGet)() = &GetMetaClassDescription<T>;

}  // namespace

namespace Meta {

void InstallComparisonOps() {
    // The type appears twice in an entry, in the getter and in the handler's template argument.
    // The two must agree, as the handler loads sizeof(T) bytes from whatever object it is given.
    // The 64-bit integers, bool and String have no entry here.
    static MetaInstallEntry sEntries[] = {
        {kGet<int8_t>, {MetaOperation_Comparison, &Compare<int8_t>}},
        {kGet<uint8_t>, {MetaOperation_Comparison, &Compare<uint8_t>}},
        {kGet<int16_t>, {MetaOperation_Comparison, &Compare<int16_t>}},
        {kGet<uint16_t>, {MetaOperation_Comparison, &Compare<uint16_t>}},
        {kGet<int32_t>, {MetaOperation_Comparison, &Compare<int32_t>}},
        {kGet<int32_t>, {MetaOperation_Comparison, &Compare<int32_t>}},
        {kGet<uint32_t>, {MetaOperation_Comparison, &Compare<uint32_t>}},
        {kGet<float>, {MetaOperation_Comparison, &Compare<float>}},
        {kGet<double>, {MetaOperation_Comparison, &Compare<double>}},
    };
    InstallEntries(sEntries);
}

// Covers the same types as the comparison table, so a type that can be ordered here can also be
// calculated with.
void InstallArithmeticOps() {
    static MetaInstallEntry sEntries[] = {
        {kGet<int8_t>, {MetaOperation_Arithmetic, &Arithmetic<int8_t>}},
        {kGet<uint8_t>, {MetaOperation_Arithmetic, &Arithmetic<uint8_t>}},
        {kGet<int16_t>, {MetaOperation_Arithmetic, &Arithmetic<int16_t>}},
        {kGet<uint16_t>, {MetaOperation_Arithmetic, &Arithmetic<uint16_t>}},
        {kGet<int32_t>, {MetaOperation_Arithmetic, &Arithmetic<int32_t>}},
        {kGet<int32_t>, {MetaOperation_Arithmetic, &Arithmetic<int32_t>}},
        {kGet<uint32_t>, {MetaOperation_Arithmetic, &Arithmetic<uint32_t>}},
        {kGet<float>, {MetaOperation_Arithmetic, &Arithmetic<float>}},
        {kGet<double>, {MetaOperation_Arithmetic, &Arithmetic<double>}},
    };
    InstallEntries(sEntries);
}

void InstallConvertFromOps() {
    // int32_t, uint32_t, uint64_t and float accept something; the other types listed refuse every
    // source. bool and double have no entry.
    static MetaInstallEntry sEntries[] = {
        {kGet<int8_t>, {MetaOperation_ConvertFrom, &ConvertNothing}},
        {kGet<int16_t>, {MetaOperation_ConvertFrom, &ConvertNothing}},
        {kGet<int32_t>, {MetaOperation_ConvertFrom, &Convert32<int32_t>}},
        {kGet<int64_t>, {MetaOperation_ConvertFrom, &ConvertNothing}},
        {kGet<uint8_t>, {MetaOperation_ConvertFrom, &ConvertNothing}},
        {kGet<uint16_t>, {MetaOperation_ConvertFrom, &ConvertNothing}},
        {kGet<uint32_t>, {MetaOperation_ConvertFrom, &Convert32<uint32_t>}},
        {kGet<uint64_t>, {MetaOperation_ConvertFrom, &ConvertUInt64}},
        {kGet<float>, {MetaOperation_ConvertFrom, &ConvertFloat}},
        {kGet<String>, {MetaOperation_ConvertFrom, &ConvertNothing}},
    };
    InstallEntries(sEntries);
}

void InstallObjectCrcOps() {
    // The byte count is written by hand and nothing checks it against the type: too small a count
    // would miss changes, too large a one would read past the value.
    static MetaInstallEntry sEntries[] = {
        {kGet<bool>, {MetaOperation_ObjectCrc, &CrcBytes<1>}},
        {kGet<int8_t>, {MetaOperation_ObjectCrc, &CrcBytes<1>}},
        {kGet<uint8_t>, {MetaOperation_ObjectCrc, &CrcBytes<1>}},
        {kGet<int16_t>, {MetaOperation_ObjectCrc, &CrcBytes<2>}},
        {kGet<uint16_t>, {MetaOperation_ObjectCrc, &CrcBytes<2>}},
        {kGet<int32_t>, {MetaOperation_ObjectCrc, &CrcBytes<4>}},
        {kGet<int32_t>, {MetaOperation_ObjectCrc, &CrcBytes<4>}},
        {kGet<uint32_t>, {MetaOperation_ObjectCrc, &CrcBytes<4>}},
        {kGet<uint64_t>, {MetaOperation_ObjectCrc, &CrcBytes<8>}},
        {kGet<float>, {MetaOperation_ObjectCrc, &CrcBytes<4>}},
        {kGet<double>, {MetaOperation_ObjectCrc, &CrcBytes<8>}},
        {kGet<String>, {MetaOperation_ObjectCrc, &CrcString}},
    };
    InstallEntries(sEntries);
}

void InstallLerpOps() {
    // String and bool have no values in between, so they switch at the halfway point; the other
    // types blend.
    static MetaInstallEntry sEntries[] = {
        {kGet<String>, {MetaOperation_Lerp, &LerpStep<String>}},
        {kGet<bool>, {MetaOperation_Lerp, &LerpStep<bool>}},
        {kGet<int32_t>, {MetaOperation_Lerp, &LerpInt32}},
        {kGet<float>, {MetaOperation_Lerp, &LerpFloatOp}},
        {kGet<uint32_t>, {MetaOperation_Lerp, &LerpUInt32}},
        {kGet<Vector3>, {MetaOperation_Lerp, &LerpVector3}},
        {kGet<Quaternion>, {MetaOperation_Lerp, &LerpQuaternion}},
        {kGet<Transform>, {MetaOperation_Lerp, &LerpTransform}},
    };
    InstallEntries(sEntries);
}

void InstallOp14Markers() {
    // All three types share one handler, so an entry carries no information besides being there.
    static MetaInstallEntry sEntries[] = {
        {kGet<int32_t>, {MetaOperation_ScalarMarker, &ReturnSuccess}},
        {kGet<float>, {MetaOperation_ScalarMarker, &ReturnSuccess}},
        {kGet<bool>, {MetaOperation_ScalarMarker, &ReturnSuccess}},
    };
    InstallEntries(sEntries);
}

void InstallToStringOps() {
    // FormatValue picks its format from T at compile time, so a new number type needs a branch
    // there as well; otherwise it is printed through the %f fallback.
    static MetaInstallEntry sEntries[] = {
        {kGet<String>, {MetaOperation_ToString, &CopyText}},
        {kGet<String>, {MetaOperation_ToString, &CopyText}},
        {kGet<DebugString>, {MetaOperation_ToString, &CopyText}},
        {kGet<DebugString>, {MetaOperation_ToString, &CopyText}},
        {kGet<bool>, {MetaOperation_ToString, &BoolToString}},
        {kGet<int8_t>, {MetaOperation_ToString, &FormatValue<int8_t>}},
        {kGet<float>, {MetaOperation_ToString, &FormatValue<float>}},
        {kGet<double>, {MetaOperation_ToString, &FormatValue<double>}},
        {kGet<uint8_t>, {MetaOperation_ToString, &FormatValue<uint8_t>}},
        {kGet<uint16_t>, {MetaOperation_ToString, &FormatValue<uint16_t>}},
        {kGet<uint32_t>, {MetaOperation_ToString, &FormatValue<uint32_t>}},
        {kGet<uint64_t>, {MetaOperation_ToString, &FormatValue<uint64_t>}},
        {kGet<int16_t>, {MetaOperation_ToString, &FormatValue<int16_t>}},
        {kGet<int32_t>, {MetaOperation_ToString, &FormatValue<int32_t>}},
        {kGet<int64_t>, {MetaOperation_ToString, &FormatValue<int64_t>}},
    };
    InstallEntries(sEntries);
}

}  // namespace Meta
