// DArray, SArray and BitSetBase: growth and copies, their stored forms with
// golden bytes, appending on read, damaged counts and bit-set conversion
// between widths.
#include <gtest/gtest.h>

#include <vector>

#include "gameengine/meta/system/types/bitset.h"
#include "gameengine/meta/system/containers/darrayimpl.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/system/containers/sarrayimpl.h"
#include "support/goldenstream.h"
#include "support/performoperation.h"
#include "support/probeelement.h"

using golden::Bytes;
using golden::F32;
using golden::Join;
using golden::U32;

QV_INSTANTIATE(DArray<ProbeElement>);
QV_INSTANTIATE(SArray<ProbeElement, 3>);

namespace {

// Runs before each test: the engine types must be registered before a description is asked for,
// and ProbeElement keeps its scripted answers and visit records in static state, which would
// otherwise leak from one test into the next.
class PlainArrayTest : public ::testing::Test {
protected:
    void SetUp() override {
        Meta::RegisterEngineTypes();
        ProbeElement::Reset();
    }
};

// Copies the elements that count towards the size, not the reserved slots, into a vector that
// gtest can compare and print.
template <class T>
std::vector<T> Items(const DArray<T>& a) {
    return std::vector<T>(a.begin(), a.end());
}

// Growth starts at 8 and doubles when an Add finds the storage full: adds 1 to 8 see capacity 8,
// the ninth (index 8) sees 16 and the seventeenth sees 32.
TEST_F(PlainArrayTest, DArrayDoublesFromEightAndCopiesItsCapacity) {
    DArray<int32_t> a;
    std::vector<int32_t> capacities;
    for (int i = 0; i < 17; ++i) {
        ASSERT_TRUE(a.Add(i));
        capacities.push_back(a.GetCapacity());
    }
    EXPECT_EQ(capacities.front(), 8);
    EXPECT_EQ(capacities[8], 16);
    EXPECT_EQ(capacities.back(), 32);

    DArray<int32_t> spare;
    // Resize reserves slots without adding elements. The copy below therefore has size 0 but
    // capacity 4 and storage of its own, which shows that copying follows the source's capacity,
    // not its size.
    ASSERT_TRUE(spare.Resize(4));
    DArray<int32_t> copy(spare);
    EXPECT_EQ(copy.GetSize(), 0);
    EXPECT_EQ(copy.GetCapacity(), 4);
    EXPECT_NE(copy.mpStorage, nullptr);

    DArray<int32_t> assigned;
    assigned = a;
    EXPECT_EQ(Items(assigned), Items(a));
    // 0x40000000 ints of four bytes come to 4 GiB. The refused call has to leave the array as it
    // was, still with its 17 elements.
    EXPECT_FALSE(a.Resize(0x40000000));
    EXPECT_EQ(a.GetSize(), 17);
}

TEST_F(PlainArrayTest, DArrayGoldenBytesAndAppendingOnRead) {
    // The first vector is written out in full because the element type of the list is deduced from
    // it; nested braces such as {1} deduce nothing.
    for (const std::vector<int32_t>& items : {std::vector<int32_t>{}, {1}, {1, 2}, {-1, 0, 7}}) {
        DArray<int32_t> a;
        Bytes expected = U32(uint32_t(items.size()));
        for (int32_t v : items) {
            a.Add(v);
            expected = Join({expected, U32(uint32_t(v))});
        }
        golden::Writer writer;
        ASSERT_EQ(Perform(a, MetaOperation_Serialize, &writer.Stream()), eMetaOp_Succeed);
        EXPECT_EQ(writer.Written(), expected);
        // A DArray opens no array object in the stream, unlike SArray and DCArray, so no structure
        // events are recorded.
        EXPECT_TRUE(golden::WrittenStructure(a).empty());

        golden::Reader reader(expected);
        DArray<int32_t> back;
        EXPECT_EQ(Perform(back, MetaOperation_Serialize, &reader.Stream()), eMetaOp_Succeed);
        EXPECT_EQ(Items(back), items);
        // Reading reserves exactly the stored count: three elements give capacity 3, where three
        // calls of Add would give 8.
        EXPECT_EQ(back.GetCapacity(), int32_t(items.size()));
    }

    DArray<bool> flags;
    flags.Add(true);
    flags.Add(false);
    golden::Writer writer;
    ASSERT_EQ(Perform(flags, MetaOperation_Serialize, &writer.Stream()), eMetaOp_Succeed);
    // A bool is stored as the character '1' or '0', one byte, not as the number 1 or 0.
    EXPECT_EQ(writer.Written(), Join({U32(2), {'1', '0'}}));

    // Two held at capacity 2, three read: capacity and size 5, the old two first.
    DArray<int32_t> held;
    held.Resize(2);
    // Resize has reserved the two slots but left the size at 0. Setting mSize makes them elements,
    // so that the read below has to append behind them.
    held.mSize = 2;
    held[0] = 10;
    held[1] = 11;
    golden::Reader reader(Join({U32(3), U32(1), U32(2), U32(3)}));
    EXPECT_EQ(Perform(held, MetaOperation_Serialize, &reader.Stream()), eMetaOp_Succeed);
    EXPECT_EQ(Items(held), (std::vector<int32_t>{10, 11, 1, 2, 3}));
    EXPECT_EQ(held.GetCapacity(), 5);
}

TEST_F(PlainArrayTest, DArrayDamagedCountsAndFailedElements) {
    // The count claims 0x7FFFFFF0 ints while four bytes follow it. Capacity 0 afterwards shows
    // that the count is refused before storage is reserved for it.
    golden::Reader oversized(Join({U32(0x7FFFFFF0), U32(1)}));
    DArray<int32_t> a;
    EXPECT_EQ(Perform(a, MetaOperation_Serialize, &oversized.Stream()), eMetaOp_Fail);
    EXPECT_EQ(a.GetCapacity(), 0);

    // Every element is written and read even after one fails.
    DArray<ProbeElement> probes;
    for (int32_t v : {1, 2, 3})
        probes.Add(v);
    // From here on the probe holding 2 answers with a failure. The script stays in force for the
    // write, the read, the CRC and the finish step below.
    ProbeElement::AnswerFor(2, eMetaOp_Fail);
    golden::Writer writer;
    EXPECT_EQ(Perform(probes, MetaOperation_Serialize, &writer.Stream()), eMetaOp_Fail);
    // The failed write still produced the count and the three values, which is why its bytes can
    // serve as input for the read that follows.
    EXPECT_EQ(writer.Written(), Join({U32(3), U32(1), U32(2), U32(3)}));
    golden::Reader reader(writer.Written());
    DArray<ProbeElement> back;
    EXPECT_EQ(Perform(back, MetaOperation_Serialize, &reader.Stream()), eMetaOp_Fail);
    EXPECT_EQ(back.GetSize(), 3);

    ObjectCrcState state;
    EXPECT_EQ(Perform(probes, MetaOperation_ObjectCrc, &state), eMetaOp_Fail);
    // Each probe turns the CRC into crc * 31 + value: 0 becomes 1, then 33, then 1026. The failing
    // middle element takes part, and DArray adds nothing of its own, unlike DCArray.
    EXPECT_EQ(state.mCrc, ((0u * 31 + 1) * 31 + 2) * 31 + 3);
    EXPECT_EQ(Perform(probes, MetaOperation_SerializeFinish, nullptr), eMetaOp_Fail);
    EXPECT_EQ(ProbeElement::ValuesOf(MetaOperation_SerializeFinish), (std::vector<int32_t>{1, 2, 3}));
}

TEST_F(PlainArrayTest, DescriptionsNameTheirTemplates) {
    MetaClassDescription* darray = GetMetaClassDescription<DArray<int32_t>>();
    EXPECT_EQ(darray->GetCleanTypeName(), "DArray<int>");
    // A DArray is no container to the meta system: it lacks the flag, and its members start
    // directly with mSize where a DCArray first lists its ContainerInterface base.
    EXPECT_FALSE(darray->HasFlags(MetaFlag_Container));
    ASSERT_NE(darray->mFirstMember, nullptr);
    EXPECT_STREQ(darray->mFirstMember->mName, "mSize");
    EXPECT_STREQ(darray->mFirstMember->mNextMember->mName, "mCapacity");
    MetaClassDescription* sarray = GetMetaClassDescription<SArray<float, 3>>();
    EXPECT_EQ(sarray->GetCleanTypeName(), "SArray<float,3>");
    // Three floats of four bytes and nothing else: the length lives in the type, so there is no
    // size field. The three words of BitSetBase<3> add up to 12 bytes in the same way.
    EXPECT_EQ(sarray->mSize, 12u);
    EXPECT_EQ(GetMetaClassDescription<BitSetBase<3>>()->GetCleanTypeName(), "BitSetBase<3>");
    EXPECT_EQ(GetMetaClassDescription<BitSetBase<3>>()->mSize, 12u);
}

TEST_F(PlainArrayTest, SArrayIsItsElementsBackToBack) {
    SArray<float, 3> a;
    EXPECT_EQ(a[2], 0.0f);
    a[0] = 1.5f;
    a[2] = -2.0f;
    golden::Writer writer;
    ASSERT_EQ(Perform(a, MetaOperation_Serialize, &writer.Stream()), eMetaOp_Succeed);
    // The middle element was never assigned and is written as the 0.0f it was created with. No
    // count precedes the elements, although the array events do report three.
    EXPECT_EQ(writer.Written(), Join({F32(1.5f), F32(0.0f), F32(-2.0f)}));
    EXPECT_EQ(golden::WrittenStructure(a), ArrayEvents("SArray", 3));

    golden::Reader reader(writer.Written());
    SArray<float, 3> back;
    EXPECT_EQ(Perform(back, MetaOperation_Serialize, &reader.Stream()), eMetaOp_Succeed);
    EXPECT_EQ(back[0], 1.5f);
    EXPECT_EQ(back[2], -2.0f);
}

TEST_F(PlainArrayTest, SArrayStopsAtTheFirstFailedElement) {
    SArray<ProbeElement, 3> a;
    for (int32_t i = 0; i < 3; ++i)
        a[i] = ProbeElement(i + 1);
    ProbeElement::AnswerFor(2, eMetaOp_Invalid);
    golden::Writer writer;
    // SArray passes on the element's own answer and leaves the third element unwritten, where a
    // DArray would go on to the end.
    EXPECT_EQ(Perform(a, MetaOperation_Serialize, &writer.Stream()), eMetaOp_Invalid);
    EXPECT_EQ(ProbeElement::ValuesOf(MetaOperation_Serialize), (std::vector<int32_t>{1, 2}));
    // The finish step visits the elements after the failing one too, and reports eMetaOp_Fail
    // although the probe answered eMetaOp_Invalid.
    EXPECT_EQ(Perform(a, MetaOperation_SerializeFinish, nullptr), eMetaOp_Fail);
    EXPECT_EQ(ProbeElement::ValuesOf(MetaOperation_SerializeFinish), (std::vector<int32_t>{1, 2, 3}));

    // Eight bytes for three ints: the first two are read, the third fails and keeps its initial 0.
    golden::Reader truncated(Join({U32(5), U32(6)}));
    SArray<int32_t, 3> b;
    EXPECT_EQ(Perform(b, MetaOperation_Serialize, &truncated.Stream()), eMetaOp_Fail);
    EXPECT_EQ(b[1], 6);
    EXPECT_EQ(b[2], 0);
}

TEST_F(PlainArrayTest, BitSetBitsLiveInTheirWords) {
    BitSetBase<2> bits;
    // Bit n lives in word n / 32 at position n % 32, so 31 is the top bit of word 0 and 32 the
    // lowest bit of word 1.
    bits.Set(31);
    bits.Set(32);
    EXPECT_EQ(bits[0], 0x80000000u);
    EXPECT_EQ(bits[1], 0x1u);
    EXPECT_TRUE(bits.Test(32));
    bits.Clear(31);
    EXPECT_FALSE(bits.Test(31));
    EXPECT_EQ(bits[0], 0u);

    bits.Set(5);
    golden::Writer writer;
    ASSERT_EQ(Perform(bits, MetaOperation_Serialize, &writer.Stream()), eMetaOp_Succeed);
    EXPECT_EQ(writer.Written(), Join({U32(0x20), U32(1)}));
    golden::Reader reader(writer.Written());
    BitSetBase<2> back;
    EXPECT_EQ(Perform(back, MetaOperation_Serialize, &reader.Stream()), eMetaOp_Succeed);
    EXPECT_EQ(back[0], 0x20u);
    EXPECT_EQ(back[1], 1u);

    // A stream that ends inside the words is a failed read, not a success.
    golden::Reader cut(U32(0x7));
    // One of the two words is present. It is kept even though the read as a whole fails.
    BitSetBase<2> partial;
    EXPECT_EQ(Perform(partial, MetaOperation_Serialize, &cut.Stream()), eMetaOp_Fail);
    EXPECT_EQ(partial[0], 0x7u);
}

TEST_F(PlainArrayTest, BitSetConvertsBetweenWidths) {
    BitSetBase<2> stored;
    stored[0] = 0x11111111;
    stored[1] = 0x22222222;
    // The request carries the address of the source together with its description, from which the
    // target learns how many words it may read.
    ConvertFromRequest request{&stored, GetMetaClassDescription<BitSetBase<2>>()};

    BitSetBase<3> wider;
    // Filled with ones beforehand, so that a zero afterwards proves the conversion wrote the word
    // the source does not have.
    wider[2] = 0xFFFFFFFF;
    EXPECT_EQ(Perform(wider, MetaOperation_ConvertFrom, &request), eMetaOp_Succeed);
    EXPECT_EQ(wider[0], 0x11111111u);
    EXPECT_EQ(wider[1], 0x22222222u);
    EXPECT_EQ(wider[2], 0u);

    // A narrower target takes the words it has room for; 0x22222222 is dropped and the conversion
    // still succeeds.
    BitSetBase<1> narrower;
    EXPECT_EQ(Perform(narrower, MetaOperation_ConvertFrom, &request), eMetaOp_Succeed);
    EXPECT_EQ(narrower[0], 0x11111111u);

    // One word into three: the word, then zeros over what was there.
    BitSetBase<1> single;
    single[0] = 0x5;
    ConvertFromRequest fromOne{&single, GetMetaClassDescription<BitSetBase<1>>()};
    BitSetBase<3> widened;
    widened[1] = 9;
    widened[2] = 9;
    EXPECT_EQ(Perform(widened, MetaOperation_ConvertFrom, &fromOne), eMetaOp_Succeed);
    EXPECT_EQ(widened[0], 0x5u);
    EXPECT_EQ(widened[1], 0u);
    EXPECT_EQ(widened[2], 0u);

    // Any other source goes to the default conversion.
    const float number = 1.0f;
    ConvertFromRequest other{&number, GetMetaClassDescription<float>()};
    BitSetBase<1> untouched;
    untouched[0] = 7;
    // The result is deliberately left unchecked; what counts is that the word stays 7 and does not
    // take over the bits of the float, 0x3F800000.
    Perform(untouched, MetaOperation_ConvertFrom, &other);
    EXPECT_EQ(untouched[0], 7u);
}

}  // namespace
