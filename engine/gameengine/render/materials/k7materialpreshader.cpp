// The pre-shader interpreter: one switch over the opcodes, operands read in
// place, each read and each stack change checked before it is made.
#include "gameengine/render/materials/k7materialpreshader.h"

#include <cmath>
#include <cstring>

#include "gameengine/render/materials/k7materialtables.h"

namespace {

// Evaluates byte-code programs over a stack of four-float values. RunPreShader moves its read
// pointer only forward, so a program takes at most as many steps as there are bytes from its start
// to the buffer's end. The small helpers work on components, and the QV_ macros wrap the checks
// and stack moves around an expression in which a is the top entry and b the one beneath. Entries
// and count belong to the caller's PreShaderStack: the loop works on a local count and writes it
// back at either exit, so values one program leaves behind are still there for the next.
inline Vector4 Broadcast(float v) { return {v, v, v, v}; }

// A little-endian float operand, read in place without alignment.
inline float ReadFloat(const uint8_t* at) {
    // Operands follow one-byte opcodes and can start at any address, so a float pointer into the
    // buffer could be misaligned. The copy takes the bytes in host order.
    float v;
    std::memcpy(&v, at, 4);
    return v;
}

template <class F>
inline Vector4 Each(const Vector4& a, F f) {
    return {f(a.x), f(a.y), f(a.z), f(a.w)};
}

template <class F>
inline Vector4 Each2(const Vector4& a, const Vector4& b, F f) {
    return {f(a.x, b.x), f(a.y, b.y), f(a.z, b.z), f(a.w, b.w)};
}

inline float Dot4(const Vector4& a, const Vector4& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }

// Through a 32-bit integer: a value whose truncation does not fit (NaN
// among them) or that is integral stays as it is.
inline float Floor(float v) {
    if (!(v >= -2147483648.0f && v < 2147483648.0f)) return v;
    // The conversion cuts toward zero: 2.5 gives 2, already the floor, but -2.5 gives -2 and needs
    // one less. The subtraction cannot overflow, since -2147483648 is integral and has returned
    // before it.
    const int32_t t = int32_t(v);
    if (float(t) == v) return v;
    return float(v < 0.0f ? t - 1 : t);
}

inline float Ceil(float v) {
    if (!(v >= -2147483648.0f && v < 2147483648.0f)) return v;
    const int32_t t = int32_t(v);
    if (float(t) == v) return v;
    // Only positive values need the step up: 2.25 cuts to 2 and becomes 3, while -2.5 cuts to -2,
    // which is its ceiling.
    return float(v > 0.0f ? int64_t(t) + 1 : t);
}

inline float Component(const Vector4& v, int32_t i) {
    switch (i) {
    case 0: return v.x;
    case 1: return v.y;
    case 2: return v.z;
    default: return v.w;
    }
}

// Components are picked from the untouched input, not from the partly written output, so selectors
// y x swap the two instead of doubling one.
inline Vector4 Swizzle(const Vector4& a, const uint8_t selectors[4]) {
    float out[4] = {a.x, a.y, a.z, a.w};
    for (int32_t i = 0; i < 4; ++i) {
        const uint8_t s = selectors[i];
        // The first none ends the whole swizzle, and later selectors are ignored. With (1, 2, 3,
        // 4), the selectors y none one one give (2, 2, 3, 4). A selector above the known ones
        // leaves just its own component as it was.
        if (s == eMaterialSwizzle_None) break;
        if (s <= eMaterialSwizzle_W)
            out[i] = Component(a, s - eMaterialSwizzle_X);
        else if (s == eMaterialSwizzle_Zero)
            out[i] = 0.0f;
        else if (s == eMaterialSwizzle_One)
            out[i] = 1.0f;
    }
    return {out[0], out[1], out[2], out[3]};
}

}  // namespace

const char* GetPreShaderFaultName(PreShaderFault fault) {
    switch (fault) {
    case ePreShaderFault_None: return "";
    case ePreShaderFault_StartOutside: return "start offset outside the buffer";
    case ePreShaderFault_CutOperand: return "program cut at the end of the buffer";
    case ePreShaderFault_InputOutside: return "input read past the pre-shader block";
    case ePreShaderFault_Overflow: return "stack overflow";
    case ePreShaderFault_Underflow: return "stack underflow";
    }
    // Reached by a number that matches no enumerator, which then reads like no fault.
    return "";
}

PreShaderFault RunPreShader(Vector4* result, PreShaderStack* stack, const float* externalInput,
                            const uint8_t* buffer, size_t size, int64_t offset) {
    // An offset equal to the size is refused too, so an empty buffer cannot start a program. This
    // exit comes before the stack is touched and leaves its count as it was.
    if (!buffer || offset < 0 || uint64_t(offset) >= size) {
        *result = Vector4();
        return ePreShaderFault_StartOutside;
    }
    const uint8_t* ip = buffer + offset;
    const uint8_t* const end = buffer + size;
    const float* const p = stack->mpInputs;
    // Without a block the count is taken as 0, so the range check refuses each input opcode before
    // p is dereferenced.
    const uint32_t inputs = p ? stack->mInputCount : 0;
    Vector4* const s = stack->mEntries;
    int32_t n = stack->mCount;
    PreShaderFault fault = ePreShaderFault_None;

// Operands, inputs and stack entries, each checked before it is used.
#define QV_NEED_BYTES(k)                                         \
    if (size_t(end - ip) < size_t(k)) {                          \
        fault = ePreShaderFault_CutOperand;                      \
        goto failed;                                             \
    }
// The sum is made in 32 bits, so a byte index near 255 does not wrap. Input3 at index 5 has last =
// 2 and needs 8 scalars: with 7 in the block, 5 + 2 >= 7 stops the program.
#define QV_NEED_INPUT(i, last)                                   \
    if (uint32_t(i) + uint32_t(last) >= inputs) {                \
        fault = ePreShaderFault_InputOutside;                    \
        goto failed;                                             \
    }
#define QV_NEED_POP(k)                                           \
    if (n < (k)) {                                               \
        fault = ePreShaderFault_Underflow;                       \
        goto failed;                                             \
    }
#define QV_NEED_PUSH()                                           \
    if (n >= PreShaderStack::kCapacity) {                        \
        fault = ePreShaderFault_Overflow;                        \
        goto failed;                                             \
    }
// The break inside the block leaves the switch, which is why the cases built on this macro,
// QV_BINARY and QV_SELECT have none of their own. The copy a keeps the old value while the entry
// is overwritten.
#define QV_UNARY(expr)                                           \
    {                                                            \
        QV_NEED_POP(1);                                          \
        const Vector4 a = s[n - 1];                              \
        s[n - 1] = (expr);                                       \
        break;                                                   \
    }
// Two entries become one, written where the deeper one stood. The value pushed last is a, so
// "const 1", "const 3", "sub" gives 3 - 1 = 2.
#define QV_BINARY(expr)                                          \
    {                                                            \
        QV_NEED_POP(2);                                          \
        const Vector4 a = s[n - 1];                              \
        const Vector4 b = s[n - 2];                              \
        --n;                                                     \
        s[n - 1] = (expr);                                       \
        break;                                                   \
    }
// Compares the x of the two top entries and keeps one of the two whole vectors beneath. Pushing
// 10, 20, 1, 2 makes d = 10, c = 20, bx = 1 and ax = 2; selectgt then leaves 20.
#define QV_SELECT(condition)                                     \
    {                                                            \
        QV_NEED_POP(4);                                          \
        const float ax = s[n - 1].x;                             \
        const float bx = s[n - 2].x;                             \
        const Vector4 c = s[n - 3];                              \
        const Vector4 d = s[n - 4];                              \
        n -= 3;                                                  \
        s[n - 1] = (condition) ? c : d;                          \
        break;                                                   \
    }

    for (;;) {
        QV_NEED_BYTES(1);
        const uint8_t code = *ip++;
        switch (code) {
        case 0: break;
        case 2: {
            QV_NEED_BYTES(4);
            QV_NEED_PUSH();
            s[n++] = Broadcast(ReadFloat(ip));
            ip += 4;
            break;
        }
        case 3:
        case 4:
        case 5: {
            // Fixed-size reads: a copy of a variable length costs more than the operation.
            const int32_t count = code - 1;
            QV_NEED_BYTES(4 * count);
            QV_NEED_PUSH();
            Vector4 v(ReadFloat(ip), ReadFloat(ip + 4), 0.0f, 0.0f);
            if (count >= 3) v.z = ReadFloat(ip + 8);
            if (count >= 4) v.w = ReadFloat(ip + 12);
            ip += 4 * count;
            s[n++] = v;
            break;
        }
        case 6:
        case 7:
        case 8:
        case 9: {
            QV_NEED_BYTES(1);
            const uint8_t i = *ip++;
            const int32_t last = code - 6;
            QV_NEED_INPUT(i, last);
            QV_NEED_PUSH();
            if (code == 6) {
                s[n++] = Broadcast(p[i]);
            } else {
                Vector4 v(p[i], p[i + 1], 0.0f, 0.0f);
                if (last >= 2) v.z = p[i + 2];
                if (last >= 3) v.w = p[i + 3];
                s[n++] = v;
            }
            break;
        }
        case 10: QV_UNARY(-a);
        case 11: QV_UNARY(Broadcast(1.0f) - a);
        case 12: QV_UNARY(a + a);
        // The sign is dropped first, so -4 gives 2 and not NaN.
        case 13: QV_UNARY(Each(a, [](float v) { return std::sqrt(std::fabs(v)); }));
        case 14: QV_UNARY(Each(a, [](float v) {
            v = v > 0.0f ? v : 0.0f;  // NaN fails the test and becomes 0
            return v < 1.0f ? v : 1.0f;
        }));
        case 15: QV_UNARY(Broadcast(0.3f * a.x + 0.59f * a.y + 0.11f * a.z));
        case 16: QV_UNARY(Broadcast(std::sqrt(Dot4(a, a))));
        case 17: QV_UNARY(Each(a, [](float v) { return std::sin(v); }));
        case 18: QV_UNARY(Each(a, [](float v) { return std::cos(v); }));
        case 19: QV_UNARY(Each(a, [](float v) { return std::tan(v); }));
        case 20: QV_BINARY(b + a);
        case 21: QV_BINARY(a - b);
        case 22: QV_BINARY(Each2(a, b, [](float x, float y) { return x * y; }));
        case 23: QV_BINARY(Each2(a, b, [](float x, float y) { return x / y; }));
        // A base that is zero, negative or NaN gives 0 whatever the exponent, so 0 to the power 0
        // is 0 here, not the 1 that std::pow answers.
        case 24: QV_BINARY(Each2(a, b, [](float x, float y) { return x > 0.0f ? std::pow(x, y) : 0.0f; }));
        case 25: QV_BINARY(Broadcast(Dot4(a, b)));
        case 26: QV_BINARY(Vector4(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f));
        case 27: {
            QV_NEED_POP(3);
            const Vector4 a = s[n - 1];
            const Vector4 b = s[n - 2];
            const Vector4 c = s[n - 3];
            n -= 2;
            // The weight c is the deepest entry and acts per component: 0 gives a, the top entry,
            // and 1 gives b. Pushing 0.25, 8, 4 yields 4 + (8 - 4) * 0.25 = 5.
            s[n - 1] = a + Each2(b - a, c, [](float x, float y) { return x * y; });
            break;
        }
        case 28: QV_BINARY(Vector4(a.x * b.x, a.y * b.y, a.z, 0.0f));
        case 29: {
            QV_NEED_BYTES(4);
            const uint8_t* selectors = ip;
            ip += 4;
            QV_NEED_POP(1);
            s[n - 1] = Swizzle(s[n - 1], selectors);
            break;
        }
        case 30: QV_UNARY(Broadcast(a.x));
        case 31: QV_UNARY(Broadcast(a.y));
        case 32: QV_UNARY(Broadcast(a.z));
        case 33: QV_UNARY(Broadcast(a.w));
        case 34: {
            QV_NEED_BYTES(2);
            const uint8_t m = ip[0];
            const uint8_t t = ip[1];
            ip += 2;
            // Four scalars from m and two from t must lie in the block; both ranges are settled
            // before the expression below indexes it.
            QV_NEED_INPUT(m, 3);
            QV_NEED_INPUT(t, 1);
            // The 2x2 matrix is stored column by column. With 2 0 0 3 at m, 5 6 at t and a = (1,
            // 1), the result is (2 + 5, 3 + 6) = (7, 9).
            QV_UNARY(Vector4(p[m] * a.x + p[m + 2] * a.y + p[t], p[m + 1] * a.x + p[m + 3] * a.y + p[t + 1],
                             0.0f, 0.0f));
        }
        case 35:
            QV_NEED_PUSH();
            s[n++] = Broadcast(externalInput ? *externalInput : 0.0f);
            break;
        case 36: QV_UNARY(Each(a, [](float v) { return std::asin(v); }));
        case 37: QV_UNARY(Each(a, [](float v) { return std::acos(v); }));
        case 38: QV_UNARY(Each(a, [](float v) { return std::atan(v); }));
        case 39: QV_UNARY(Each(a, [](float v) { return std::fabs(v); }));
        case 40: QV_UNARY(Each(a, Floor));
        case 41: QV_UNARY(Each(a, Ceil));
        // Truncation makes the fraction keep the sign of its input: -1.25 gives -0.25, not 0.75.
        case 42: QV_UNARY(Each(a, [](float v) { return v - std::trunc(v); }));
        case 43: {
            QV_NEED_POP(1);
            const Vector4 a = s[n - 1];
            // The length covers all four components, so a nonzero w changes the scaling of x, y
            // and z.
            const float length = std::sqrt(Dot4(a, a));
            s[n - 1] = Each(a, [length](float v) { return v / length; });
            break;
        }
        case 44: QV_UNARY(Each(a, [](float v) { return 1.0f / v; }));
        // The lower bound keeps zero and negative input finite: they give about 1000.
        case 45: QV_UNARY(Each(a, [](float v) {
            v = v >= 0.000001f ? v : 0.000001f;  // NaN as well
            return 1.0f / std::sqrt(v);
        }));
        case 46: {
            QV_NEED_POP(2);
            const Vector4 a = s[n - 1];
            const Vector4 b = s[n - 2];
            --n;
            const float k = 2.0f * Dot4(a, b);
            s[n - 1] = a - Each(b, [k](float v) { return k * v; });
            break;
        }
        // When the difference is NaN, as with a NaN operand, the test fails and y, the deeper
        // entry, is taken. Max behaves the same way.
        case 47: QV_BINARY(Each2(a, b, [](float x, float y) { return x - y < 0.0f ? x : y; }));
        case 48: QV_BINARY(Each2(a, b, [](float x, float y) { return x - y >= 0.0f ? x : y; }));
        case 49: QV_BINARY(Each2(a, b, [](float x, float y) { return std::atan2(x, y); }));
        // Packing follows push order: the value pushed first becomes x. The wider packs below do
        // the same.
        case 50: QV_BINARY(Vector4(b.x, a.x, 0.0f, 0.0f));
        case 51: {
            QV_NEED_POP(3);
            const Vector4 v(s[n - 3].x, s[n - 2].x, s[n - 1].x, 0.0f);
            n -= 2;
            s[n - 1] = v;
            break;
        }
        case 52: {
            QV_NEED_POP(4);
            const Vector4 v(s[n - 4].x, s[n - 3].x, s[n - 2].x, s[n - 1].x);
            n -= 3;
            s[n - 1] = v;
            break;
        }
        // An unordered comparison chooses c, except for "differs" (55).
        case 54: QV_SELECT(!(ax < bx || ax > bx));
        case 55: QV_SELECT(ax < bx || ax > bx);
        case 56: QV_SELECT(!(ax >= bx));
        case 57: QV_SELECT(!(ax > bx));
        case 58: QV_SELECT(!(ax <= bx));
        case 59: QV_SELECT(!(ax < bx));
        // Changes nothing, yet still faults on an empty stack.
        case 60: QV_NEED_POP(1); break;
        default:  // 1, 53 and everything above 60
            // With an empty stack the result keeps whatever the caller had in it; it is not
            // cleared.
            if (n > 0) {
                *result = s[--n];
            }
            stack->mCount = n;
            return ePreShaderFault_None;
        }
    }

#undef QV_NEED_BYTES
#undef QV_NEED_INPUT
#undef QV_NEED_POP
#undef QV_NEED_PUSH
#undef QV_UNARY
#undef QV_BINARY
#undef QV_SELECT

failed:
    // Only the results of instructions completed before the fault remain counted, because the
    // checks run before n moves.
    stack->mCount = n;
    *result = Vector4();
    return fault;
}
