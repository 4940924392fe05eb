// Value operations: conversion from text, equality, the mixer and computed-value
// creators, and the defaults of those ids.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "gameengine/meta/system/animated/computedvalue.h"
#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/system/types/metamath.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "support/performoperation.h"

namespace {

// Runs value operations through their descriptions and checks both the result code and the value
// left behind. Text conversion goes through two small helpers, one that returns the code and one
// that expects success and returns the value. Equality is tried on plain values and on a class
// whose members count their comparisons, which shows where the default stops. The creators for
// mixers and computed values take a request structure and answer in it. The mixer maker and the
// comparison counter are shared by the whole process, so tests set them before use, and the maker
// is put back afterwards.
class ValueOps : public ::testing::Test {
protected:
    void SetUp() override { Meta::RegisterEngineTypes(); }
};

// Returns the result code unchanged, so that callers can tell a refused text from a converted one;
// the value is altered in place.
template <class T>
int32_t FromTextResult(T& value, const char* text) {
    // The operation receives its text as a pointer to a String, so the literal is wrapped in one
    // that lives through the call.
    String source(text);
    return Meta::PerformOperation(&value, GetMetaClassDescription<T>(), nullptr, MetaOperation_FromString,
                                  &source);
}

// Passing a start value different from the expected one proves that the conversion wrote
// something: a "0" result from a start of 5 can't be a leftover.
template <class T>
T Parsed(const char* text, T start = T()) {
    EXPECT_EQ(FromTextResult(start, text), eMetaOp_Succeed) << text;
    return start;
}

TEST_F(ValueOps, BoolFromText) {
    // Just six spellings mean true. All other texts, even " true" or "tRUE", still succeed and
    // give false, with no trimming and no general disregard of case.
    const struct {
        const char* text;
        bool value;
    } cases[] = {
        {"true", true}, {"1", true},      {"True", true},   {"TRUE", true},   {"t", true},
        {"T", true},    {"yes", false},   {" true", false}, {"true ", false}, {"TRUE\n", false},
        {"", false},    {"false", false}, {"0", false},     {"tRUE", false},
    };
    // Starts from the opposite of the expected value, so an operation that wrote nothing would
    // fail each row.
    for (const auto& c : cases)
        EXPECT_EQ(Parsed<bool>(c.text, !c.value), c.value) << '"' << c.text << '"';
}

TEST_F(ValueOps, IntegersFromText) {
    // Leading white space is skipped and reading stops at the first character that is not a digit.
    EXPECT_EQ(Parsed<int32_t>("  -12abc"), -12);
    // Out-of-range text is held at the limits of 32 bits instead of wrapping.
    EXPECT_EQ(Parsed<int32_t>("99999999999"), 2147483647);
    EXPECT_EQ(Parsed<int32_t>("-99999999999"), INT32_MIN);
    EXPECT_EQ(Parsed<int32_t>("-2147483648"), INT32_MIN);
    EXPECT_EQ(Parsed<int32_t>("+17"), 17);
    EXPECT_EQ(Parsed<int32_t>("abc", 5), 0);
    EXPECT_EQ(Parsed<int32_t>("\t\n 8"), 8);
    // Narrow types keep the low bits of the parsed number: 300 - 256 = 44.
    EXPECT_EQ(Parsed<int8_t>("300"), 44);
    // -40000 + 65536 = 25536, the low 16 bits read as a signed number.
    EXPECT_EQ(Parsed<int16_t>("-40000"), int16_t(-40000 + 65536));
    // For uint32_t a minus sign wraps, so -1 gives the largest value. The next two texts are out
    // of range and reach that same value by clamping.
    EXPECT_EQ(Parsed<uint32_t>("-1"), 4294967295u);
    EXPECT_EQ(Parsed<uint32_t>("4294967296"), 4294967295u);
    EXPECT_EQ(Parsed<uint32_t>("-99999999999"), 4294967295u);
    EXPECT_EQ(Parsed<uint32_t>(" +42x"), 42u);
    EXPECT_EQ(Parsed<uint16_t>("65537"), 1);
    EXPECT_EQ(Parsed<uint8_t>("257"), 1);
}

TEST_F(ValueOps, SixtyFourBitIntegersAcceptDigitsOnly) {
    // An empty text or a lone minus counts as zero and succeeds, replacing the 9.
    EXPECT_EQ(Parsed<int64_t>("-0", 9), 0);
    EXPECT_EQ(Parsed<int64_t>("", 9), 0);
    EXPECT_EQ(Parsed<int64_t>("-", 9), 0);
    EXPECT_EQ(Parsed<int64_t>("-9223372036854775808"), INT64_MIN);
    // 2^64 + 5 wraps to 5.
    EXPECT_EQ(Parsed<int64_t>("18446744073709551621"), 5);
    EXPECT_EQ(Parsed<uint64_t>("18446744073709551621"), 5u);
    EXPECT_EQ(Parsed<uint64_t>("12345678901234567890"), 12345678901234567890ull);
    // Unlike the narrower integers, these accept no plus sign, white space or trailing text, and a
    // failure leaves the target as it was.
    for (const char* bad : {"+5", " 5", "5 ", "--5", "5-", "1e3", "0x10"}) {
        int64_t v = 77;
        EXPECT_EQ(FromTextResult(v, bad), eMetaOp_Fail) << bad;
        EXPECT_EQ(v, 77) << bad;
    }
    uint64_t u = 77;
    EXPECT_EQ(FromTextResult(u, "12 "), eMetaOp_Fail);
    // The unsigned form refuses the minus sign too, where uint32_t would wrap.
    EXPECT_EQ(FromTextResult(u, "-1"), eMetaOp_Fail);
    EXPECT_EQ(u, 77u);
    EXPECT_EQ(Parsed<uint64_t>("", 3), 0u);
}

TEST_F(ValueOps, RealsFromText) {
    EXPECT_EQ(Parsed<float>("1e3x"), 1000.0f);
    EXPECT_EQ(Parsed<float>("no digits", 5.0f), 0.0f);
    EXPECT_EQ(Parsed<float>("  -2.5"), -2.5f);
    // Hexadecimal floats are understood: 1 * 2^3 = 8.
    EXPECT_EQ(Parsed<float>("0x1p3"), 8.0f);
    EXPECT_TRUE(std::isinf(Parsed<float>("inf")));
    EXPECT_TRUE(std::isnan(Parsed<float>("nan")));
    EXPECT_EQ(Parsed<float>("0.1"), float(0.1));  // through double, then rounded
    EXPECT_EQ(Parsed<double>("0.1"), 0.1);
    // Far below the range of float, so a double that passed through one would come out as 0.
    EXPECT_EQ(Parsed<double>("1e-300"), 1e-300);
}

TEST_F(ValueOps, TextsFromText) {
    EXPECT_EQ(Parsed<String>("any text at all, kept whole"), "any text at all, kept whole");
    EXPECT_EQ(Parsed<DebugString>("debug"), "debug");
    // Source and target are the same object here, so the assignment has to survive copying a
    // String onto itself.
    String self("itself");
    EXPECT_EQ(Meta::PerformOperation(&self, GetMetaClassDescription<String>(), nullptr,
                                     MetaOperation_FromString, &self),
              eMetaOp_Succeed);
    EXPECT_EQ(self, "itself");
    EXPECT_EQ(Parsed<Symbol>("Name"), Symbol("name"));
}

TEST_F(ValueOps, EqualityComparesTheBits) {
    // The two zeros compare equal with ==, but differ in the sign bit. The reverse holds for the
    // NaN below: never equal to itself with ==, yet its bits are the same.
    EXPECT_FALSE(Equal(0.0f, -0.0f));
    const float nan = std::nanf("");
    EXPECT_TRUE(Equal(nan, nan));
    EXPECT_FALSE(Equal(0.0, -0.0));
    EXPECT_TRUE(Equal<int32_t>(-7, -7));
    EXPECT_FALSE(Equal<uint16_t>(1, 2));
    EXPECT_TRUE(Equal<int8_t>(3, 3));
    EXPECT_TRUE(Equal(true, true));
    EXPECT_FALSE(Equal(String("Text"), String("text")));
    EXPECT_TRUE(Equal(String("text"), String("text")));
    EXPECT_TRUE(Equal(Symbol("A"), Symbol("a")));
    // Without an operation of their own, 64-bit integers use the default's byte compare.
    EXPECT_TRUE(Equal<int64_t>(1ll << 40, 1ll << 40));
    EXPECT_FALSE(Equal<uint64_t>(1, 2));
}

// Counts the member comparisons the default makes.
struct Triple {
    int32_t mA = 0, mB = 0, mC = 0;
};
// Reset to 0 before each comparison that is checked, as it keeps counting across calls.
int gMemberCompares = 0;
// Answers through the request and reports success even when the values differ: the result code
// says that the comparison ran, mbEqual says how it ended.
int32_t CountingEquality(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    ++gMemberCompares;
    auto* r = static_cast<EquivalenceRequest*>(userData);
    // Four bytes is the size of Counted and of each int32_t in Triple.
    r->mbEqual = std::memcmp(object, r->mpOther, 4) == 0;
    return eMetaOp_Succeed;
}
// A wrapper with the size and layout of an int32_t, so its description can be laid over the
// integer members of Triple.
struct Counted {
    int32_t mValue = 0;
};

}  // namespace

QV_META_TYPE_NAME(Counted, "struct Counted");
QV_META_TYPE_NAME(Triple, "struct Triple");
// The unnamed namespace is closed around these blocks because a specialisation has to stand in a
// namespace that encloses its template.
template <>
struct MetaType<Counted> {
    static void RegisterMetaClass(MetaClassDescription* d) {
        // Static, because the description is handed the address of this record, which must remain
        // valid after the function returns.
        static MetaOperationDescription sEquality{MetaOperation_Equivalence, &CountingEquality};
        d->InstallOperation(&sEquality);
    }
};
template <>
struct MetaType<Triple> {
    static void RegisterMetaClass(MetaClassDescription* d) {
        static MetaMemberDescription sA, sB, sC;
        // The members are int32_t in the struct but are registered as Counted, which routes their
        // comparison to CountingEquality.
        d->AddMember(&sA, "mA", offsetof(Triple, mA), 0, GetMetaClassDescription<Counted>());
        d->AddMember(&sB, "mB", offsetof(Triple, mB), 0, GetMetaClassDescription<Counted>());
        d->AddMember(&sC, "mC", offsetof(Triple, mC), 0, GetMetaClassDescription<Counted>());
    }
};

namespace {

// With mA different the count is 1. With only mC different all three are compared, as they are for
// equal objects. Triple installs no equality of its own, so this is the default at work.
TEST_F(ValueOps, DefaultEqualityStopsAtTheFirstUnequalMember) {
    Triple a, b;
    b.mA = 1;
    gMemberCompares = 0;
    EXPECT_FALSE(Equal(a, b));
    EXPECT_EQ(gMemberCompares, 1);
    b = a;
    b.mC = 1;
    gMemberCompares = 0;
    EXPECT_FALSE(Equal(a, b));
    EXPECT_EQ(gMemberCompares, 3);
    gMemberCompares = 0;
    EXPECT_TRUE(Equal(a, a));
    EXPECT_EQ(gMemberCompares, 3);
    // Transform has no operation: its members decide, exactly for the rotation.
    Transform t1, t2;
    t2.mTrans.x = 1e-5f;  // within the Vector3 tolerance
    EXPECT_TRUE(Equal(t1, t2));
    // The translation still differs by an accepted 1e-5, so this much smaller rotation change
    // alone turns the result.
    t2.mRot.x = 1e-7f;
    EXPECT_FALSE(Equal(t1, t2));
}

// Stands for the animation area's mixer maker: answers a marker address and
// remembers the type it was asked for.
MetaClassDescription* gAskedType = nullptr;
AnimationMixerBase* MarkerMaker(MetaClassDescription* type) {
    gAskedType = type;
    // Only a recognisable address: the test compares it and never reads through it.
    return reinterpret_cast<AnimationMixerBase*>(0x40);
}

TEST_F(ValueOps, MixersComeFromTheRegisteredMaker) {
    MetaClassDescription* types[] = {
        GetMetaClassDescription<Vector2>(),   GetMetaClassDescription<Vector3>(),
        GetMetaClassDescription<Vector4>(),   GetMetaClassDescription<Quaternion>(),
        GetMetaClassDescription<Transform>(), GetMetaClassDescription<float>(),
        GetMetaClassDescription<int32_t>(),   GetMetaClassDescription<bool>(),
        GetMetaClassDescription<String>(),    GetMetaClassDescription<Symbol>(),
        GetMetaClassDescription<Color>()};
    // The maker is one setting for the whole process; it is saved here and restored below so that
    // later tests find it unchanged.
    const AnimMixerMaker previous = Meta::GetAnimMixerMaker();
    for (MetaClassDescription* d : types) {
        // Each type is first asked without a maker: the operation still succeeds and simply leaves
        // the mixer null.
        Meta::SetAnimMixerMaker(nullptr);
        CreateAnimMixerRequest none;
        EXPECT_EQ(Meta::PerformOperation(nullptr, d, nullptr, MetaOperation_CreateAnimMixer, &none),
                  eMetaOp_Succeed);
        EXPECT_EQ(none.mpMixer, nullptr) << d->mTypeName;
        Meta::SetAnimMixerMaker(&MarkerMaker);
        CreateAnimMixerRequest r;
        EXPECT_EQ(Meta::PerformOperation(nullptr, d, nullptr, MetaOperation_CreateAnimMixer, &r),
                  eMetaOp_Succeed);
        EXPECT_EQ(r.mpMixer, reinterpret_cast<AnimationMixerBase*>(0x40)) << d->mTypeName;
        EXPECT_EQ(gAskedType, d);
    }
    // The request starts with a 1 in its first field and an old mixer pointer. MarkerMaker is
    // still installed, yet the answer is null, so such a request makes no mixer and the old
    // pointer is overwritten.
    CreateAnimMixerRequest flagged{1, reinterpret_cast<AnimationMixerBase*>(0x10)};
    EXPECT_EQ(Meta::PerformOperation(nullptr, GetMetaClassDescription<float>(), nullptr,
                                     MetaOperation_CreateAnimMixer, &flagged),
              eMetaOp_Succeed);
    EXPECT_EQ(flagged.mpMixer, nullptr);
    Meta::SetAnimMixerMaker(previous);
    // Types without a creator fall to the default, which makes none.
    CreateAnimMixerRequest none;
    EXPECT_EQ(Meta::PerformOperation(nullptr, GetMetaClassDescription<double>(), nullptr,
                                     MetaOperation_CreateAnimMixer, &none),
              eMetaOp_Fail);
    EXPECT_EQ(none.mpMixer, nullptr);
}

TEST_F(ValueOps, ComputedValuesStartEmptyAndTakeTheInitialValue) {
    CreateComputedValueRequest fresh;
    EXPECT_EQ(Meta::PerformOperation(nullptr, GetMetaClassDescription<Vector3>(), nullptr,
                                     MetaOperation_CreateComputedValue, &fresh),
              eMetaOp_Succeed);
    ASSERT_NE(fresh.mpValue, nullptr);
    EXPECT_EQ(fresh.mpValue->GetWeight(), 0.0f);  // nothing evaluated into it yet
    EXPECT_EQ(*static_cast<Vector3*>(fresh.mpValue->GetValue()), Vector3());
    // A new value shows its own result storage as its value, hence the same address from both
    // calls.
    EXPECT_EQ(fresh.mpValue->GetValue(), fresh.mpValue->GetResult());
    EXPECT_EQ(fresh.mpValue->GetValueClassDescription(), GetMetaClassDescription<Vector3>());
    // No buffer was supplied for this one, so its memory has to be freed as well. The value built
    // in the test's own buffer is released with 0 instead.
    fresh.mpValue->Release(ComputedValueBase::kRelease_Free);

    const String initial("a long initial value that leaves the inline text buffer");
    // Passed with its size in the request; a value placed here starts at the buffer's first byte,
    // as the address check shows.
    alignas(16) unsigned char buffer[256];
    CreateComputedValueRequest inPlace{nullptr, &initial, buffer, int32_t(sizeof(buffer))};
    EXPECT_EQ(Meta::PerformOperation(nullptr, GetMetaClassDescription<String>(), nullptr,
                                     MetaOperation_CreateComputedValue, &inPlace),
              eMetaOp_Succeed);
    EXPECT_EQ(static_cast<void*>(inPlace.mpValue), static_cast<void*>(buffer));
    EXPECT_EQ(*static_cast<const String*>(inPlace.mpValue->GetValue()), initial);
    inPlace.mpValue->Release(0);

    // double has no creator for computed values: the default reports failure and the pointer stays
    // null.
    CreateComputedValueRequest none;
    EXPECT_EQ(Meta::PerformOperation(nullptr, GetMetaClassDescription<double>(), nullptr,
                                     MetaOperation_CreateComputedValue, &none),
              eMetaOp_Fail);
    EXPECT_EQ(none.mpValue, nullptr);
}

TEST_F(ValueOps, FromTextDefaultConvertsNothing) {
    Triple t;
    t.mA = 5;
    // Triple has no text conversion, so the default answers: it fails and leaves mA at 5.
    EXPECT_EQ(FromTextResult(t, "1"), eMetaOp_Fail);
    EXPECT_EQ(t.mA, 5);
}

}  // namespace
