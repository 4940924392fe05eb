// Tests of the BinaryBuffer, Polar, Matrix4 and Quaternion descriptions: the
// buffer's stored form and its damaged sizes, the polar text forms and
// comparison, the bare floats of the matrix and the quaternion.
#include "gameengine/meta/system/types/metavaluetypes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/system/types/metamath.h"
#include "support/memorymetastream.h"

namespace {

using golden::Bytes;

class MetaValueTypes : public ::testing::Test {
protected:
    void SetUp() override { Meta::RegisterEngineTypes(); }

    // The same operation writes and reads, and the stream decides which: one made empty collects
    // bytes, one made from bytes is read. The result is returned unchecked so that the damaged
    // cases can compare it with failure codes.
    static int32_t Serialize(BinaryBuffer& b, MetaStream& stream) {
        return Meta::PerformOperation(&b, GetMetaClassDescription<BinaryBuffer>(), nullptr,
                                      MetaOperation_Serialize, &stream);
    }
};

TEST_F(MetaValueTypes, BinaryBufferIsItsSizeAndItsBytes) {
    MetaClassDescription* d = GetMetaClassDescription<BinaryBuffer>();
    ASSERT_NE(d->mFirstMember, nullptr);
    EXPECT_STREQ(d->mFirstMember->mName, "mDataSize");
    EXPECT_EQ(d->mFirstMember->mMemberType, GetMetaClassDescription<int32_t>());
    // The size is the sole described member. The bytes behind mpData have no member of their own,
    // yet they follow the size in the stored form below.
    EXPECT_EQ(d->mFirstMember->mNextMember, nullptr);
    EXPECT_EQ(d->GetCleanTypeName(), "BinaryBuffer");

    BinaryBuffer b;
    ASSERT_TRUE(b.Allocate(5, "hello"));
    MemoryMetaStream out;
    EXPECT_EQ(Serialize(b, out), eMetaOp_Succeed);
    // Four bytes of size and five of text, with no terminator, make nine.
    const Bytes expected = golden::Join({golden::U32(5), Bytes{'h', 'e', 'l', 'l', 'o'}});
    EXPECT_EQ(out.GetBytes(), expected);

    // Reading replaces what the buffer held.
    BinaryBuffer back;
    ASSERT_TRUE(back.Allocate(2, "xy"));
    // The extra number after the buffer is there to catch a read that goes too far.
    MemoryMetaStream in(golden::Join({expected, golden::U32(7)}));
    EXPECT_EQ(Serialize(back, in), eMetaOp_Succeed);
    ASSERT_EQ(back.mDataSize, 5);
    EXPECT_EQ(std::memcmp(back.mpData, "hello", 5), 0);
    // 4 + 5 = 9, so the four bytes of the trailing number are still unread.
    EXPECT_EQ(in.GetPos(), 9u);
}

TEST_F(MetaValueTypes, EmptyBufferStoresOnlyItsSize) {
    BinaryBuffer empty;
    MemoryMetaStream out;
    EXPECT_EQ(Serialize(empty, out), eMetaOp_Succeed);
    EXPECT_EQ(out.GetBytes(), golden::U32(0));
    BinaryBuffer back;
    // The buffer starts with three bytes, so the checks below show that a stored size of 0 clears
    // it and does not merely skip the read.
    ASSERT_TRUE(back.Allocate(3, "abc"));
    MemoryMetaStream in(golden::U32(0));
    EXPECT_EQ(Serialize(back, in), eMetaOp_Succeed);
    EXPECT_EQ(back.mpData, nullptr);
    EXPECT_EQ(back.mDataSize, 0);
}

TEST_F(MetaValueTypes, DamagedSizesAllocateNothing) {
    // posAfter shows how much was consumed: 4 means the size and none of the bytes. 0xFFFFFFF0 is
    // -16 as an int32_t, and it gives a different code from a size that is merely too large. In
    // the last row both bytes are used up although they do not make a whole size.
    const struct {
        Bytes stored;
        int32_t result;
        uint64_t posAfter;
    } cases[] = {
        // More bytes than the section holds: the read fails before allocating.
        {golden::Join({golden::U32(100), Bytes(10, 0x11)}), eMetaOp_Fail, 4},
        {golden::Join({golden::U32(0x7FFFFFFF), Bytes(3, 0x11)}), eMetaOp_Fail, 4},
        // A negative size reads as empty and skips nothing.
        {golden::Join({golden::U32(0xFFFFFFF0u), Bytes(4, 0x22)}), eMetaOp_OutOfMemory, 4},
        // The size itself cut short.
        {Bytes{1, 0}, eMetaOp_Fail, 2},
    };
    for (const auto& c : cases) {
        BinaryBuffer b;
        // Old contents make it visible whether a failed read has already dropped them.
        ASSERT_TRUE(b.Allocate(4, "keep"));
        MemoryMetaStream in(c.stored);
        EXPECT_EQ(Serialize(b, in), c.result);
        EXPECT_EQ(in.GetPos(), c.posAfter);
        // The length tells the two outcomes apart. The first three rows hold a whole size field
        // (14, 7 and 8 bytes) and end with an empty buffer; the last has just 2 bytes.
        if (c.stored.size() > 2) {
            EXPECT_EQ(b.mpData, nullptr);
            EXPECT_EQ(b.mDataSize, 0);
        } else {
            // Nothing was read, so the buffer keeps its bytes.
            EXPECT_EQ(b.mDataSize, 4);
        }
    }
}

TEST_F(MetaValueTypes, PolarTextForms) {
    MetaClassDescription* d = GetMetaClassDescription<Polar>();
    Polar p{1, 2, 3};
    String text;
    EXPECT_EQ(Meta::PerformOperation(&p, d, nullptr, MetaOperation_ToString, &text), eMetaOp_Succeed);
    EXPECT_EQ(text, "1.000000,2.000000,3.000000");

    // Missing parts repeat the last one given, so "1,2" ends in 2; a part that is no number gives
    // 0, and a fourth is ignored.
    const struct {
        const char* text;
        Polar expected;
    } cases[] = {
        {"1,2,3", {1, 2, 3}},
        {"1,2", {1, 2, 2}},
        {"", {0, 0, 0}},
        {"5", {5, 5, 5}},
        {" 1.5, -2e1 ,x", {1.5f, -20, 0}},
        {"0.25,0.5,0.75,9", {0.25f, 0.5f, 0.75f}},
    };
    for (const auto& c : cases) {
        // No row expects a 7, so a component the parse failed to write would show up.
        Polar out{7, 7, 7};
        String source(c.text);
        EXPECT_EQ(Meta::PerformOperation(&out, d, nullptr, MetaOperation_FromString, &source),
                  eMetaOp_Succeed);
        EXPECT_EQ(out, c.expected) << c.text;
    }
}

TEST_F(MetaValueTypes, PolarEqualityAllowsOneMillionth) {
    MetaClassDescription* d = GetMetaClassDescription<Polar>();
    // The operation answers through the request, not through its result code, which reports
    // success for unequal values too. mbEqual starts as false, so an operation that never wrote it
    // would fail the checks for equality.
    auto equal = [d](Polar a, Polar b) {
        EquivalenceRequest r{false, &b};
        EXPECT_EQ(Meta::PerformOperation(&a, d, nullptr, MetaOperation_Equivalence, &r), eMetaOp_Succeed);
        return r.mbEqual;
    };
    EXPECT_TRUE(equal({1, 2, 3}, {1, 2, 3}));
    // The limit itself still counts as equal, and it holds for each component apart: two
    // differences of one millionth together still pass.
    EXPECT_TRUE(equal({0, 0, 0}, {1e-6f, -1e-6f, 0}));
    EXPECT_FALSE(equal({0, 0, 0}, {0, 0, 2e-6f}));
    // NaN makes Polar values unequal, the opposite of what the vector and colour comparisons do.
    EXPECT_FALSE(equal({0, 0, 0}, {0, std::nanf(""), 0}));
}

TEST_F(MetaValueTypes, PolarMembersAreItsThreeFloats) {
    MetaClassDescription* d = GetMetaClassDescription<Polar>();
    // Three floats of four bytes with no padding, which agrees with the offsets 0, 4 and 8 below.
    EXPECT_EQ(d->mSize, 12u);
    EXPECT_EQ(d->GetCleanTypeName(), "Polar");
    const char* names[] = {"mR", "mTheta", "mPhi"};
    MetaMemberDescription* m = d->mFirstMember;
    for (int i = 0; i < 3; ++i, m = m->mNextMember) {
        ASSERT_NE(m, nullptr);
        EXPECT_STREQ(m->mName, names[i]);
        EXPECT_EQ(m->mOffset, 4 * i);
        EXPECT_EQ(m->mMemberType, GetMetaClassDescription<float>());
    }
    EXPECT_EQ(m, nullptr);
    // Polar is animated and computed like the other value types.
    EXPECT_NE(d->FindOperation(MetaOperation_CreateAnimMixer), nullptr);
    EXPECT_NE(d->FindOperation(MetaOperation_CreateComputedValue), nullptr);
}

// A matrix or a quaternion is its floats in storage order; a stream that ends
// before the last of them fails the read rather than report a whole value.
TEST_F(MetaValueTypes, MatricesAndQuaternionsAreTheirFloatsAndFailWhenCutShort) {
    // Gives 0.5, 1.5, 2.5 and so on. The values all differ, so floats read in the wrong order
    // would be noticed, and a float holds them exactly, so EXPECT_EQ needs no tolerance.
    const auto floats = [](int count) {
        Bytes bytes;
        for (int i = 0; i < count; ++i)
            bytes = golden::Join({bytes, golden::F32(float(i) + 0.5f)});
        return bytes;
    };
    Matrix4 matrix;
    Quaternion rotation;
    const struct {
        // An untyped pointer lets one table hold both types; the description beside it must be
        // that of the object, as nothing else tells the operation what it points to.
        void* object;
        MetaClassDescription* d;
        int count;
    } cases[] = {
        {&matrix, GetMetaClassDescription<Matrix4>(), 16},
        {&rotation, GetMetaClassDescription<Quaternion>(), 4},
    };
    for (const auto& c : cases) {
        MemoryMetaStream whole(floats(c.count));
        EXPECT_EQ(Meta::PerformOperation(c.object, c.d, nullptr, MetaOperation_Serialize, &whole),
                  eMetaOp_Succeed);
        // Reading the object as an array relies on its floats lying side by side from its first
        // byte.
        const auto* read = static_cast<const float*>(c.object);
        for (int i = 0; i < c.count; ++i)
            EXPECT_EQ(read[i], float(i) + 0.5f) << c.d->mTypeName << " " << i;

        // One float short: 15 for the matrix and 3 for the quaternion, so just the last read runs
        // out of bytes.
        MemoryMetaStream cut(floats(c.count - 1));
        EXPECT_EQ(Meta::PerformOperation(c.object, c.d, nullptr, MetaOperation_Serialize, &cut), eMetaOp_Fail)
            << c.d->mTypeName;
    }
}

}  // namespace
