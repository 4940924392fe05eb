// The intrinsic operations: comparison, arithmetic, conversion, object CRC,
// interpolation and text output, and the defaults behind them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "gameengine/meta/records/enumcatalogue.h"
#include "gameengine/meta/system/types/metacommon.h"
#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/system/types/metamath.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/records/recordcatalogue.h"
#include "support/memorymetastream.h"

namespace {

class IntrinsicOps : public ::testing::Test {
protected:
    // GoogleTest runs this before each test in the fixture, so registration is repeated within one
    // process and has to tolerate that. The descriptions fetched in the tests rely on it for their
    // operations.
    void SetUp() override { Meta::RegisterEngineTypes(); }
};

// Sends one operation through the type's description, with no member description. What userData
// must point to depends on the id: a ComparisonResult, ArithmeticRequest, ConvertFromRequest,
// ObjectCrcState, LerpRequest or, for text, a String. The void pointer hides a mismatch from the
// compiler, so the typed helpers below pair id and structure.
template <class T>
int32_t Run(T& value, int32_t id, void* userData) {
    return Meta::PerformOperation(&value, GetMetaClassDescription<T>(), nullptr, id, userData);
}

template <class T>
ComparisonResult Compare(T a, T b) {
    // All three flags start false, so a true flag in the result was set by the operation. The
    // object is a, the other operand is b, and mbLess therefore means a < b.
    ComparisonResult r{false, false, false, &b};
    EXPECT_EQ(Run(a, MetaOperation_Comparison, &r), eMetaOp_Succeed);
    return r;
}

// The operands are picked so that the wrong signedness flips the answer: -1 read as an unsigned
// byte is 255 and would be greater than 1, while 255 read as a signed byte is -1 and would be
// less.
TEST_F(IntrinsicOps, ComparisonFollowsEachTypesSignedness) {
    EXPECT_TRUE(Compare<int8_t>(-1, 1).mbLess);
    EXPECT_TRUE(Compare<uint8_t>(255, 1).mbGreater);
    EXPECT_TRUE(Compare<int16_t>(-300, 2).mbLess);
    EXPECT_TRUE(Compare<uint16_t>(65535, 2).mbGreater);
    EXPECT_TRUE(Compare<int32_t>(7, 7).mbEqual);
    EXPECT_TRUE(Compare<uint32_t>(0xFFFFFFFFu, 0).mbGreater);
    EXPECT_TRUE(Compare<double>(1.0, 2.0).mbLess);
    // Every ordered comparison with NaN is false, so equality here is what remains when neither
    // side is less, not a test with ==.
    const ComparisonResult nan = Compare<float>(std::nanf(""), 1.0f);
    EXPECT_TRUE(nan.mbEqual);  // neither less nor greater
    EXPECT_FALSE(nan.mbLess || nan.mbGreater);
    EXPECT_TRUE(Compare<float>(-0.0f, 0.0f).mbEqual);
}

// Computes a op b with the object as left operand. The result goes to separate storage that starts
// at 99 by default, so an operation that writes nothing shows up as the start value.
template <class T>
T Arith(int32_t op, T a, T b, T start = T(99)) {
    T result = start;
    ArithmeticRequest r{op, &b, &result};
    EXPECT_EQ(Run(a, MetaOperation_Arithmetic, &r), eMetaOp_Succeed);
    return result;
}

TEST_F(IntrinsicOps, ArithmeticTable) {
    EXPECT_EQ(Arith<uint32_t>(eArithmetic_Maximum, 0xFFFFFFFFu, 1), 0xFFFFFFFFu);
    EXPECT_EQ(Arith<int32_t>(eArithmetic_Maximum, -1, 1), 1);
    EXPECT_EQ(Arith<int32_t>(eArithmetic_Minimum, -1, 1), -1);
    // Narrow results wrap to the width of the type: 127 + 1 = 128 does not fit in a signed byte
    // and becomes -128. In the same way 0 - 1 gives 255 for uint8.
    EXPECT_EQ(Arith<int8_t>(eArithmetic_Add, 127, 1), -128);
    EXPECT_EQ(Arith<uint8_t>(eArithmetic_Subtract, 0, 1), 255);
    // 300 * 300 = 90000, and taking away 65536 once leaves 24464, which fits in int16.
    EXPECT_EQ(Arith<int16_t>(eArithmetic_Multiply, 300, 300), int16_t(90000 - 65536 * 1));
    // Wrapping is part of the expected behaviour for int32 as well. Signed overflow is undefined
    // in C++, so a plain int addition would not guarantee this value.
    EXPECT_EQ(Arith<int32_t>(eArithmetic_Add, INT32_MAX, 1), INT32_MIN);
    EXPECT_EQ(Arith<int32_t>(eArithmetic_Subtract, 3, 10), -7);
    // Division truncates toward zero: -3.5 becomes -3, where rounding down would give -4.
    EXPECT_EQ(Arith<int32_t>(eArithmetic_Divide, -7, 2), -3);
    EXPECT_EQ(Arith<uint32_t>(eArithmetic_Divide, 7, 2), 3u);
    // The quotient 128 is out of range for int8 and wraps back to -128.
    EXPECT_EQ(Arith<int8_t>(eArithmetic_Divide, -128, -1), -128);
    // Integer division by zero gives 0 and goes on.
    EXPECT_EQ(Arith<int32_t>(eArithmetic_Divide, 5, 0), 0);
    // The true quotient, 2147483648, is one above INT32_MAX. The built-in division is undefined
    // for this pair and traps on some processors, so it needs handling apart from the zero
    // divisor.
    EXPECT_EQ(Arith<int32_t>(eArithmetic_Divide, INT32_MIN, -1), INT32_MIN);
    EXPECT_EQ(Arith<float>(eArithmetic_Divide, 1.0f, 4.0f), 0.25f);
    EXPECT_EQ(Arith<double>(eArithmetic_Multiply, 1.5, 4.0), 6.0);
    // A code above 5 leaves the result untouched and still succeeds.
    EXPECT_EQ(Arith<int32_t>(6, 1, 2, 42), 42);
    // The operands differ from 42, so an operation that treated the unknown code as one of the
    // known ones would be noticed.
    EXPECT_EQ(Arith<float>(6, 1, 2, 42.0f), 42.0f);
    // Float maximum keeps the object when object - other >= 0 and minimum the other.
    EXPECT_EQ(Arith<float>(eArithmetic_Maximum, 2.0f, 1.0f), 2.0f);
    EXPECT_EQ(Arith<float>(eArithmetic_Minimum, 2.0f, 1.0f), 1.0f);
    // NaN - 1 is NaN, and NaN >= 0 is false, so the maximum falls to the other operand, 1. Writing
    // the test as object < other would return NaN instead.
    EXPECT_EQ(Arith<float>(eArithmetic_Maximum, std::nanf(""), 1.0f), 1.0f);
    EXPECT_EQ(Arith<double>(eArithmetic_Maximum, -2.0, 3.0), 3.0);
}

// The source's C++ type and its description are passed separately, so the same four bytes can be
// offered as int32_t, as the built-in int or as the built-in long. The description given must
// match the memory layout of source, because the operation sees only an untyped pointer.
template <class T, class S>
int32_t Convert(T& target, const S& source, MetaClassDescription* sourceType) {
    ConvertFromRequest r{&source, sourceType};
    return Run(target, MetaOperation_ConvertFrom, &r);
}

TEST_F(IntrinsicOps, ConversionTable) {
    int32_t i = 5;
    EXPECT_EQ(Convert(i, int32_t(9), GetMetaClassDescription<int32_t>()), eMetaOp_Succeed);
    EXPECT_EQ(i, 9);
    // The built-in int and long have descriptions of their own, distinct from int32_t's, and int32
    // has to accept each of the three as a source.
    EXPECT_EQ(Convert(i, int32_t(-4), GetMetaClassDescription<MetaBuiltin<int>>()), eMetaOp_Succeed);
    EXPECT_EQ(i, -4);
    EXPECT_EQ(Convert(i, int32_t(8), GetMetaClassDescription<MetaBuiltin<MetaLong32>>()), eMetaOp_Succeed);
    EXPECT_EQ(i, 8);
    EXPECT_EQ(Convert(i, true, GetMetaClassDescription<bool>()), eMetaOp_Succeed);
    EXPECT_EQ(i, 1);
    EXPECT_EQ(Convert(i, 2.5f, GetMetaClassDescription<float>()), eMetaOp_Fail);
    // A refused conversion leaves the target alone: i still holds the 1 that came from the bool.
    EXPECT_EQ(i, 1);

    uint32_t u = 0;
    EXPECT_EQ(Convert(u, uint32_t(7), GetMetaClassDescription<MetaBuiltin<MetaULong32>>()), eMetaOp_Succeed);
    EXPECT_EQ(u, 7u);
    // Equal size is not enough: uint32 accepts the built-in unsigned long but refuses the built-in
    // int.
    EXPECT_EQ(Convert(u, int32_t(3), GetMetaClassDescription<MetaBuiltin<int>>()), eMetaOp_Fail);
    EXPECT_EQ(Convert(u, false, GetMetaClassDescription<bool>()), eMetaOp_Succeed);
    EXPECT_EQ(u, 0u);

    uint64_t w = 0;
    // The value needs more than 32 bits, so a copy through a 32-bit intermediate would lose the
    // leading 1 and fail the check below.
    EXPECT_EQ(Convert(w, 0x123456789ull, GetMetaClassDescription<MetaBuiltin<unsigned long long>>()),
              eMetaOp_Succeed);
    EXPECT_EQ(w, 0x123456789ull);
    EXPECT_EQ(Convert(w, int32_t(1), GetMetaClassDescription<int32_t>()), eMetaOp_Fail);

    float f = 0;
    // The four components all differ, so 0.5 shows that a float takes the fourth component of a
    // ColorHDR.
    EXPECT_EQ(Convert(f, ColorHDR{1, 2, 3, 0.5f}, GetMetaClassDescription<ColorHDR>()), eMetaOp_Succeed);
    EXPECT_EQ(f, 0.5f);
    EXPECT_EQ(Convert(f, true, GetMetaClassDescription<bool>()), eMetaOp_Succeed);
    EXPECT_EQ(f, 1.0f);

    // These types convert nothing through their own operation.
    int8_t i8 = 3;
    EXPECT_EQ(Convert(i8, int32_t(1), GetMetaClassDescription<int32_t>()), eMetaOp_Fail);
    EXPECT_EQ(i8, 3);
    int16_t i16 = 3;
    EXPECT_EQ(Convert(i16, int32_t(1), GetMetaClassDescription<int32_t>()), eMetaOp_Fail);
    int64_t i64 = 3;
    // Even a source of the target's own type is refused here, and the same holds for String below.
    EXPECT_EQ(Convert(i64, int64_t(1), GetMetaClassDescription<int64_t>()), eMetaOp_Fail);
    String s("keep");
    EXPECT_EQ(Convert(s, String("x"), GetMetaClassDescription<String>()), eMetaOp_Fail);
    EXPECT_EQ(s, "keep");
}

// The conversion into a String (DebugString's) copies a String source and
// leaves any other to the default conversion; the string stream step writes
// a copy of the text and reads the stored text back into it.
TEST_F(IntrinsicOps, ConversionIntoStringAndTheStringStreamStep) {
    String target("keep");
    const String source("copied");
    ConvertFromRequest fromText{&source, GetMetaClassDescription<String>()};
    // Called directly, because String's registered conversion refuses a String source, as the
    // conversion table shows. DebugString reaches the copying behaviour through its own registered
    // operation further down.
    EXPECT_EQ(Meta::ConvertIntoString(&target, GetMetaClassDescription<String>(), nullptr, &fromText),
              eMetaOp_Succeed);
    EXPECT_EQ(target, "copied");
    const int32_t number = 7;
    ConvertFromRequest fromNumber{&number, GetMetaClassDescription<int32_t>()};
    String byDefault("keep");
    // Each call gets its own request, so neither can affect the other's input. Only the two return
    // codes are compared, not the text left in the targets.
    ConvertFromRequest sameRequest = fromNumber;
    EXPECT_EQ(Meta::ConvertIntoString(&target, GetMetaClassDescription<String>(), nullptr, &fromNumber),
              Meta::DefaultConvertFrom(&byDefault, GetMetaClassDescription<String>(), nullptr, &sameRequest));
    DebugString debug("old");
    EXPECT_EQ(Convert(debug, source, GetMetaClassDescription<String>()), eMetaOp_Succeed);
    EXPECT_EQ(static_cast<const String&>(debug), "copied");
}

TEST_F(IntrinsicOps, DefaultConversionTable) {
    bool b = false;
    int32_t one = 1, zero = 0, two = 2;
    MetaClassDescription* builtinInt = GetMetaClassDescription<MetaBuiltin<int>>();
    // bool has no conversion of its own: the default takes the built-in "int" as 1 or not.
    EXPECT_EQ(Convert(b, one, builtinInt), eMetaOp_Succeed);
    EXPECT_TRUE(b);
    EXPECT_EQ(Convert(b, zero, builtinInt), eMetaOp_Succeed);
    EXPECT_FALSE(b);
    EXPECT_EQ(Convert(b, two, builtinInt), eMetaOp_Succeed);
    EXPECT_FALSE(b);
    // The same value 2 gives a different answer under a different source description: the built-in
    // int is true only for exactly 1, int32_t for anything but 0. The two rows cannot be merged.
    EXPECT_EQ(Convert(b, two, GetMetaClassDescription<int32_t>()), eMetaOp_Succeed);
    EXPECT_TRUE(b);  // from int32 any value but 0

    Vector3 v;
    // A single float is spread over every component of a vector.
    EXPECT_EQ(Convert(v, 2.0f, GetMetaClassDescription<float>()), eMetaOp_Succeed);
    EXPECT_EQ(v, (Vector3{2, 2, 2}));
    Vector4 v4;
    EXPECT_EQ(Convert(v4, 3.0f, GetMetaClassDescription<float>()), eMetaOp_Succeed);
    EXPECT_EQ(v4, (Vector4{3, 3, 3, 3}));

    ColorHDR hdr;
    // Red, green and blue are carried over, but the alpha of 0.4 is dropped and the fourth
    // component becomes 1.
    EXPECT_EQ(Convert(hdr, Color{0.1f, 0.2f, 0.3f, 0.4f}, GetMetaClassDescription<Color>()), eMetaOp_Succeed);
    EXPECT_EQ(hdr, (ColorHDR{0.1f, 0.2f, 0.3f, 1.0f}));
    Color c;
    // The fourth component scales the others: 0.5 * 2 = 1, 0.25 * 2 = 0.5 and 1 * 2 = 2, with
    // alpha set to 1. Nothing is clamped, so blue may exceed 1.
    EXPECT_EQ(Convert(c, ColorHDR{0.5f, 0.25f, 1.0f, 2.0f}, GetMetaClassDescription<ColorHDR>()),
              eMetaOp_Succeed);
    EXPECT_EQ(c, (Color{1.0f, 0.5f, 2.0f, 1.0f}));

    Transform t;
    EXPECT_EQ(Convert(t, 1.0f, GetMetaClassDescription<float>()), eMetaOp_Fail);
    int32_t i = 0;
    // With no source and no source type the conversion must fail. It is called directly because
    // int32 has its own conversion, which would otherwise be run in place of the default.
    ConvertFromRequest none{nullptr, nullptr};
    EXPECT_EQ(Meta::DefaultConvertFrom(&i, GetMetaClassDescription<int32_t>(), nullptr, &none), eMetaOp_Fail);
}

// The rows of the default conversion that no type's own operation covers.
TEST_F(IntrinsicOps, DefaultConversionOfTheRemainingPairs) {
    // The engine's own enumerations: the default conversion knows them by
    // their Symbols.
    const auto convert = [](void* target, MetaClassDescription* targetType, const void* source,
                            MetaClassDescription* sourceType) {
        // Goes straight to the default conversion, so a type's own registered operation cannot
        // answer first.
        ConvertFromRequest r{source, sourceType};
        return Meta::DefaultConvertFrom(target, targetType, nullptr, &r);
    };

    // The combined alignment flags split into the horizontal and vertical enumerations.
    const struct {
        // Flags 1, 2 and 4 map to horizontal values 1, 2 and 3, and flags 8, 16 and 32 to vertical
        // values 1, 2 and 3. Bits of the other group count as nothing set and give 0: flag 8 read
        // horizontally, or 3 read vertically.
        int32_t flags;
        bool horizontal;
        int32_t expected;
    } alignments[] = {
        {1, true, 1},  {2, true, 2},   {4, true, 3},   {8, true, 0},  {0, true, 0},
        {8, false, 1}, {16, false, 2}, {32, false, 3}, {4, false, 0}, {3, false, 0},
    };
    for (const auto& c : alignments) {
        const TextAlignmentType source{c.flags};
        // Starts at -1, which no row expects, so a written 0 can be told from a target that was
        // never touched.
        int32_t out = -1;
        MetaClassDescription* target = c.horizontal ? GetMetaClassDescription<EnumHTextAlignmentType>()
                                                    : GetMetaClassDescription<EnumVTextAlignmentType>();
        EXPECT_EQ(convert(&out, target, &source, GetMetaClassDescription<TextAlignmentType>()),
                  eMetaOp_Succeed);
        EXPECT_EQ(out, c.expected) << c.flags << (c.horizontal ? " horizontal" : " vertical");
    }
    EnumHTextAlignmentType right;
    String name;
    const TextAlignmentType rightFlags{4};
    ConvertFromRequest request{&rightFlags, GetMetaClassDescription<TextAlignmentType>()};
    // The leading :: is needed: inside a test body a plain Run would find the member of
    // testing::Test before the helper above. This goes through the registered dispatch, and flag 4
    // becomes value 3, whose name is checked below. ASSERT stops the test early because the name
    // depends on the conversion.
    ASSERT_EQ(::Run(right, MetaOperation_ConvertFrom, &request), eMetaOp_Succeed);
    ASSERT_EQ(::Run(right, MetaOperation_ToString, &name), eMetaOp_Succeed);
    EXPECT_EQ(name, "Right Justified");

    // Equals 2^32 + 5, so keeping only the low 32 bits leaves 5. The int32 to int16 case below
    // likewise keeps 0x2345 out of 0x12345.
    const uint64_t wide = 0x100000005ull;
    uint32_t narrow = 0;
    EXPECT_EQ(
        convert(&narrow, GetMetaClassDescription<uint32_t>(), &wide, GetMetaClassDescription<uint64_t>()),
        eMetaOp_Succeed);
    EXPECT_EQ(narrow, 5u);

    const int32_t big = 0x12345;
    int16_t low = 0;
    EXPECT_EQ(convert(&low, GetMetaClassDescription<int16_t>(), &big, GetMetaClassDescription<int32_t>()),
              eMetaOp_Succeed);
    EXPECT_EQ(low, 0x2345);

    for (const bool on : {true, false}) {
        // Starts at 7, so neither expected value, 1 or 0, can be left over from the initial state.
        EnumK7LightEnvBakeOnStatic bake(7);
        EXPECT_EQ(convert(&bake, GetMetaClassDescription<EnumK7LightEnvBakeOnStatic>(), &on,
                          GetMetaClassDescription<bool>()),
                  eMetaOp_Succeed);
        EXPECT_EQ(bake.mVal, on ? 1 : 0);
    }

    // A 4-byte wrapper takes the built-in int unchecked.
    const int32_t seven = 7;
    EnumHBAOBlurQuality quality(0);
    EXPECT_EQ(convert(&quality, GetMetaClassDescription<EnumHBAOBlurQuality>(), &seven,
                      GetMetaClassDescription<MetaBuiltin<int>>()),
              eMetaOp_Succeed);
    EXPECT_EQ(quality.mVal, 7);

    const float half = 0.5f;
    Vector2 v;
    EXPECT_EQ(convert(&v, GetMetaClassDescription<Vector2>(), &half, GetMetaClassDescription<float>()),
              eMetaOp_Succeed);
    EXPECT_EQ(v, (Vector2{0.5f, 0.5f}));
}

// Returns the running checksum after the object has been added to it. start stands for whatever
// was hashed earlier, which lets a caller check chaining as well as a fresh sum.
template <class T>
uint32_t CrcOf(T value, uint32_t start = 0) {
    ObjectCrcState state{start, false};
    EXPECT_EQ(Run(value, MetaOperation_ObjectCrc, &state), eMetaOp_Succeed);
    return state.mCrc;
}

TEST_F(IntrinsicOps, ObjectCrcChainsTheValueBytes) {
    const int32_t i = 0x01020304;
    // The expected sum is taken over the value's bytes in memory, so the check does not depend on
    // the machine's byte order.
    EXPECT_EQ(CrcOf(i), ComputeCRC32(0, &i, 4));
    EXPECT_EQ(CrcOf(i, 77), ComputeCRC32(77, &i, 4));
    const uint16_t h = 0xBEEF;
    EXPECT_EQ(CrcOf(h), ComputeCRC32(0, &h, 2));
    const double d = 1.25;
    EXPECT_EQ(CrcOf(d), ComputeCRC32(0, &d, 8));
    EXPECT_EQ(CrcOf(true), ComputeCRC32(0, "\x01", 1));
    // Only the four characters count; neither a length nor the terminating zero goes into the sum.
    EXPECT_EQ(CrcOf(String("text")), ComputeCRC32(0, "text", 4));
    // int64 has neither an operation nor members: nothing is added.
    EXPECT_EQ(CrcOf(int64_t(5), 1234), 1234u);
    // A Vector3 adds its three floats in member order.
    const Vector3 v{1, 2, 3};
    // Chaining three 4-byte sums equals one pass over 12 bytes, which holds only while the floats
    // lie next to each other without padding.
    EXPECT_EQ(CrcOf(v), ComputeCRC32(0, &v, 12));
}

// The operation overwrites its object, here the by-value copy start, which is then returned. The
// caller's own value stays as it was.
template <class T>
T Lerp(T start, T target, float t) {
    LerpRequest r{t, &target};
    EXPECT_EQ(Run(start, MetaOperation_Lerp, &r), eMetaOp_Succeed);
    return start;
}

TEST_F(IntrinsicOps, InterpolationTable) {
    EXPECT_EQ(Lerp<int32_t>(10, 4, 0.5f), 7);
    // 10 + (4 - 10) * 0.5 = 7. In unsigned arithmetic 4 - 10 would wrap to a huge number, so
    // interpolating downwards is worth its own row.
    EXPECT_EQ(Lerp<uint32_t>(10, 4, 0.5f), 7u);
    EXPECT_EQ(Lerp<int32_t>(10, 4, 1.0f), 4);
    EXPECT_EQ(Lerp<uint32_t>(10, 4, 1.0f), 4u);
    // A NaN fraction leaves an int32 at its start value. The span between these ends is also too
    // wide for an int32.
    EXPECT_EQ(Lerp<int32_t>(INT32_MIN, INT32_MAX, std::nanf("")), INT32_MIN);
    EXPECT_EQ(Lerp<float>(1.0f, 3.0f, 0.25f), 1.5f);
    EXPECT_EQ(Lerp<String>("start", "target", 0.49f), "start");
    // Text cannot be blended, so it switches to the target once the fraction reaches one half.
    EXPECT_EQ(Lerp<String>("start", "target", 0.5f), "target");
    EXPECT_EQ(Lerp<bool>(false, true, 0.49f), false);
    // Unlike int32, a bool takes the target for a NaN fraction. This fits a rule that keeps the
    // start only while t < 0.5, since that comparison is false for NaN.
    EXPECT_EQ(Lerp<bool>(false, true, std::nanf("")), true);
    EXPECT_EQ(Lerp(Vector3{0, 0, 0}, Vector3{2, 4, 6}, 0.5f), (Vector3{1, 2, 3}));

    const Quaternion a = Quaternion::Identity;
    Quaternion b;
    b.SetEuler(0, 1.0f, 0);
    Quaternion expected;
    // The expected rotation comes from Slerp itself, because it is compared exactly; a
    // component-wise blend would give other numbers.
    Quaternion::Slerp(a, b, 0.3f, expected);
    EXPECT_EQ(Lerp(a, b, 0.3f), expected);

    const Transform from(a, Vector3{0, 0, 0}), to(b, Vector3{10, 0, 0});
    const Transform mid = Lerp(from, to, 0.3f);
    EXPECT_EQ(mid.mRot, expected);
    // The translation is blended linearly, 0 + 10 * 0.3 = 3, and compared with a tolerance since
    // 0.3 has no exact float form.
    EXPECT_FLOAT_EQ(mid.mTrans.x, 3.0f);
}

// The output starts as "unchanged", so an empty result, as for a Symbol, proves that the operation
// cleared it, and any other result that the text was replaced and not appended to.
template <class T>
String TextOf(T value) {
    String out("unchanged");
    EXPECT_EQ(Run(value, MetaOperation_ToString, &out), eMetaOp_Succeed);
    return out;
}

TEST_F(IntrinsicOps, TextOutputTable) {
    EXPECT_EQ(TextOf(String("copy me")), "copy me");
    EXPECT_EQ(TextOf(DebugString("debug")), "debug");
    EXPECT_EQ(TextOf(true), "True");
    EXPECT_EQ(TextOf(false), "False");
    // The 8-bit types must print as numbers; treated as characters they would give a single byte
    // of text.
    EXPECT_EQ(TextOf(int8_t(-5)), "-5");
    EXPECT_EQ(TextOf(uint8_t(250)), "250");
    EXPECT_EQ(TextOf(int16_t(-32768)), "-32768");
    EXPECT_EQ(TextOf(uint16_t(65535)), "65535");
    EXPECT_EQ(TextOf(int32_t(INT32_MIN)), "-2147483648");
    EXPECT_EQ(TextOf(uint32_t(4294967295u)), "4294967295");
    EXPECT_EQ(TextOf(int64_t(INT64_MIN)), "-9223372036854775808");
    EXPECT_EQ(TextOf(uint64_t(18446744073709551615ull)), "18446744073709551615");
    // Floating-point values are written with six decimals, trailing zeros included.
    EXPECT_EQ(TextOf(1.5f), "1.500000");
    EXPECT_EQ(TextOf(-0.25), "-0.250000");
    EXPECT_EQ(TextOf(Symbol("anything")), "");  // a symbol keeps no text
}

TEST_F(IntrinsicOps, MarkersAnswerSuccess) {
    for (MetaClassDescription* d : {GetMetaClassDescription<int32_t>(), GetMetaClassDescription<float>(),
                                    GetMetaClassDescription<bool>()}) {
        ASSERT_NE(d->FindOperation(MetaOperation_ScalarMarker), nullptr);
        // Calls the function directly with a null object and null user data, so a marker must
        // answer without touching either. The ASSERT before it keeps a missing marker from being
        // called through a null pointer.
        EXPECT_EQ(d->FindOperation(MetaOperation_ScalarMarker)(nullptr, d, nullptr, nullptr),
                  eMetaOp_Succeed);
    }
    EXPECT_EQ(GetMetaClassDescription<uint32_t>()->FindOperation(MetaOperation_ScalarMarker), nullptr);
}

TEST_F(IntrinsicOps, OperationsPresentAfterRegistration) {
    // The order matters: character i of each row below answers for ids[i]. A new id needs one more
    // character in every row.
    const int32_t ids[] = {MetaOperation_Comparison,      MetaOperation_ConvertFrom,
                           MetaOperation_ObjectCrc,       MetaOperation_Lerp,
                           MetaOperation_ScalarMarker,    MetaOperation_ToString,
                           MetaOperation_FromString,      MetaOperation_Equivalence,
                           MetaOperation_CreateAnimMixer, MetaOperation_CreateComputedValue};
    const struct {
        MetaClassDescription* d;
        // A dash means that no operation is registered, not that the request fails: bool has none
        // for conversion, yet converts through the default. The reverse holds too, as int64 has a
        // conversion operation that refuses the int64 source tried above.
        const char* present;  // one character per id above
    } rows[] = {
        {GetMetaClassDescription<int8_t>(), "yyy--yyy--"},
        {GetMetaClassDescription<uint8_t>(), "yyy--yyy--"},
        {GetMetaClassDescription<int16_t>(), "yyy--yyy--"},
        {GetMetaClassDescription<uint16_t>(), "yyy--yyy--"},
        {GetMetaClassDescription<int32_t>(), "yyyyyyyyyy"},
        {GetMetaClassDescription<uint32_t>(), "yyyy-yyy--"},
        {GetMetaClassDescription<int64_t>(), "-y---yy---"},
        {GetMetaClassDescription<uint64_t>(), "-yy--yy---"},
        {GetMetaClassDescription<float>(), "yyyyyyyyyy"},
        {GetMetaClassDescription<double>(), "y-y--yyy--"},
        {GetMetaClassDescription<bool>(), "--yyyyyyyy"},
        {GetMetaClassDescription<String>(), "-yyy-yyyyy"},
    };
    // Checks absence as strictly as presence, so registering an extra operation also fails until
    // its row is updated. The message names the type and id, since all rows share one check.
    for (const auto& row : rows)
        for (size_t i = 0; i < std::size(ids); ++i)
            EXPECT_EQ(row.d->FindOperation(ids[i]) != nullptr, row.present[i] == 'y')
                << row.d->mTypeName << " id " << ids[i];
}

}  // namespace
