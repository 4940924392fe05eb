// Set: unique inserts through the slots, positional access, the stored form
// with its "Set" object and golden bytes, appending on read and the element
// walks of its meta operations.
#include <gtest/gtest.h>

#include <vector>

#include "gameengine/meta/system/callbacks/delegate.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/system/containers/setimpl.h"
#include "support/goldenjson.h"
#include "support/goldenstream.h"
#include "support/performoperation.h"
#include "support/probeelement.h"
#include "support/recordingmetastream.h"
#include "support/unstoredelement.h"

using golden::Bytes;
using golden::Join;
using golden::Text;
using golden::U32;
using golden::U64;

QV_INSTANTIATE_CONTAINER(Set<ProbeElement>);
QV_INSTANTIATE_CONTAINER(Set<UnstoredElement>);

namespace {

// Registration comes first because the operations below look up descriptions by type. ProbeElement
// keeps its calls and planned answers in static state, so without the reset a test would see what
// an earlier one recorded.
class SetTest : public ::testing::Test {
protected:
    void SetUp() override {
        Meta::RegisterEngineTypes();
        ProbeElement::Reset();
    }
};

// Copies in iteration order, so comparing the result checks the sort order as well as the
// contents.
template <class T>
std::vector<T> Items(const Set<T>& s) {
    return std::vector<T>(s.begin(), s.end());
}

TEST_F(SetTest, AddElementInsertsOnceAndSetElementChangesNothing) {
    Set<String> s;
    EXPECT_EQ(s.GetNumElements(), 0);
    EXPECT_EQ(s.GetElement(0), nullptr);
    const String b("b"), a("a");
    // The position and the key are ignored: 5 lies beyond an empty set, and the element still goes
    // in where the order puts it.
    s.AddElement(5, &b, &b, nullptr);
    s.AddElement(0, nullptr, &a, nullptr);
    s.AddElement(0, nullptr, &b, nullptr);
    // A null value inserts a default element, here the empty string, which sorts before "a". The
    // repeated "b" above adds nothing, so four calls leave three elements.
    s.AddElement(0, nullptr, nullptr, nullptr);
    EXPECT_EQ(Items(s), (std::vector<String>{"", "a", "b"}));
    // Position 1 holds "a". Writing "b" over it in place would leave two equal elements, so the
    // slot does nothing for a set.
    s.SetElement(1, nullptr, &b, nullptr);
    EXPECT_EQ(Items(s), (std::vector<String>{"", "a", "b"}));
}

TEST_F(SetTest, PositionsAreTheOrderAndNamesTheirNumbers) {
    Set<int32_t> s{30, 10, 20};
    // The set iterates as 10, 20, 30, so position 2 is 30 whatever the insertion order was.
    // Position 3 is one past the end and answers null.
    EXPECT_EQ(*static_cast<int32_t*>(s.GetElement(2)), 30);
    EXPECT_EQ(s.GetElement(3), nullptr);
    String name;
    // The name is the position in decimal, "2", and not the value 30 stored there.
    s.GetElementName(name, 2);
    EXPECT_EQ(name, "2");
    // Positions -1 and 3 are out of range and remove nothing. Position 0 takes out the 10, which
    // leaves 20 and 30.
    s.RemoveElement(-1);
    s.RemoveElement(3);
    s.RemoveElement(0);
    EXPECT_EQ(Items(s), (std::vector<int32_t>{20, 30}));
    EXPECT_FALSE(s.IsKeyed());
    EXPECT_EQ(s.GetContainerClassDescription(), GetMetaClassDescription<Set<int32_t>>());
}

TEST_F(SetTest, GoldenBytesWithTheSetObject) {
    struct Case {
        std::vector<int32_t> items;
        Bytes stored;
    };
    // The stored form is a 32-bit count, then the elements in ascending order. For {9, -3} that is
    // 2, then 0xFFFFFFFD (-3 in two's complement), then 9, because the order is signed; an
    // unsigned order would swap the two.
    const Case cases[] = {
        {{}, U32(0)},
        {{4}, Join({U32(1), U32(4)})},
        {{9, -3}, Join({U32(2), U32(0xFFFFFFFD), U32(9)})},
        {{3, 1, 2}, Join({U32(3), U32(1), U32(2), U32(3)})},
    };
    for (const Case& c : cases) {
        Set<int32_t> s(c.items.begin(), c.items.end());
        golden::Writer writer;
        ASSERT_EQ(Perform(s, MetaOperation_Serialize, &writer.Stream()), eMetaOp_Succeed);
        EXPECT_EQ(writer.Written(), c.stored);
        // The "Set" object leaves no bytes in the binary form, so the comparison above cannot
        // notice if it is missing. The recorded structure is compared separately.
        EXPECT_EQ(golden::WrittenStructure(s), ArrayEvents("Set", c.items.size()))
            << c.items.size() << " elements";

        // Reads the expected bytes and not the writer's output, so matching mistakes in writing
        // and reading cannot cancel out.
        golden::Reader reader(c.stored);
        Set<int32_t> back;
        EXPECT_EQ(Perform(back, MetaOperation_Serialize, &reader.Stream()), eMetaOp_Succeed);
        EXPECT_EQ(Items(back), Items(s));
    }

    Set<String> texts{"b", "a"};
    golden::Writer writer;
    ASSERT_EQ(Perform(texts, MetaOperation_Serialize, &writer.Stream()), eMetaOp_Succeed);
    EXPECT_EQ(writer.Written(), Join({U32(2), Text("a"), Text("b")}));

    // Symbols are ordered by their 64-bit number, so 1 is stored before 2. The whole form is 4 + 8
    // + 8 = 20 bytes.
    Set<Symbol> symbols{Symbol(uint64_t(2)), Symbol(uint64_t(1))};
    golden::Writer symbolWriter;
    ASSERT_EQ(Perform(symbols, MetaOperation_Serialize, &symbolWriter.Stream()), eMetaOp_Succeed);
    EXPECT_EQ(symbolWriter.Written(), Join({U32(2), U64(1), U64(2)}));
}

TEST_F(SetTest, ReadingAddsAndDropsDuplicates) {
    golden::Reader reader(Join({U32(3), Text("b"), Text("c"), Text("b")}));
    // Reading does not clear the set: "a" stays, both stored copies of "b" meet the one already
    // there, and only "c" is new. The stored elements need not be sorted.
    Set<String> s{"a", "b"};
    EXPECT_EQ(Perform(s, MetaOperation_Serialize, &reader.Stream()), eMetaOp_Succeed);
    EXPECT_EQ(Items(s), (std::vector<String>{"a", "b", "c"}));
}

TEST_F(SetTest, DamagedCountsFailCleanly) {
    // The count promises 1000 elements but four bytes follow. The read fails before it adds even
    // the one element that is complete.
    golden::Reader oversized(Join({U32(1000), U32(1)}));
    Set<int32_t> s;
    EXPECT_EQ(Perform(s, MetaOperation_Serialize, &oversized.Stream()), eMetaOp_Fail);
    EXPECT_TRUE(s.empty());

    // The count of 2 passes the check here because five bytes follow. The first element reads as 5
    // and the second has one byte of its four, so the read fails and the 5 stays: nothing is
    // rolled back.
    golden::Reader truncated(Join({U32(2), U32(5), {1}}));
    Set<int32_t> t;
    EXPECT_EQ(Perform(t, MetaOperation_Serialize, &truncated.Stream()), eMetaOp_Fail);
    EXPECT_EQ(Items(t), (std::vector<int32_t>{5})) << "an element that did not read is not added";
}

// Elements of a type that is never stored are walked like any others, each
// in its anonymous object of the "Set" array: the set answers "not
// applicable", as they do (no failure). A reader adds none of them (no empty
// element for an owner to walk), and a stored count the stream cannot hold is
// refused.
TEST_F(SetTest, NeverStoredElementsAreWalkedEachInItsObject) {
    Set<UnstoredElement> s{UnstoredElement{1}, UnstoredElement{2}, UnstoredElement{3}};
    golden::Writer writer;
    EXPECT_EQ(Perform(s, MetaOperation_Serialize, &writer.Stream()), eMetaOp_Invalid);
    // The count is written although no element adds a byte after it.
    EXPECT_EQ(writer.Written(), U32(3));
    RecordingMetaStream recorder;
    EXPECT_EQ(Perform(s, MetaOperation_Serialize, &recorder), eMetaOp_Invalid);
    EXPECT_EQ(recorder.mEvents, ArrayEvents("Set", 3));

    golden::JsonWriter json;
    EXPECT_EQ(Perform(s, MetaOperation_Serialize, &json.Stream()), eMetaOp_Invalid);
    const String text = json.Close();
    EXPECT_NE(text.find(golden::Keys("<Set>:[{},{},{}]").c_str()), String::npos) << text.c_str();

    golden::JsonReader reader(text);
    ASSERT_TRUE(reader.Attached());
    Set<UnstoredElement> back;
    EXPECT_EQ(Perform(back, MetaOperation_Serialize, &reader.Stream()), eMetaOp_Invalid);
    EXPECT_TRUE(back.empty());

    // A count of 3 with nothing behind it is accepted, since these elements take no bytes. The
    // much larger count below is refused.
    golden::Reader binary(writer.Written());
    EXPECT_EQ(Perform(back, MetaOperation_Serialize, &binary.Stream()), eMetaOp_Invalid);
    EXPECT_TRUE(back.empty());

    golden::Reader huge(U32(0x7FFFFFFF));
    EXPECT_EQ(Perform(back, MetaOperation_Serialize, &huge.Stream()), eMetaOp_Fail);
    EXPECT_TRUE(back.empty());

    // With no elements, nothing can answer "not applicable", so the empty set succeeds.
    Set<UnstoredElement> none;
    golden::JsonWriter empty;
    EXPECT_EQ(Perform(none, MetaOperation_Serialize, &empty.Stream()), eMetaOp_Succeed);
    EXPECT_NE(empty.Close().find(golden::Keys("<Set>:[]").c_str()), String::npos);
}

TEST_F(SetTest, WalksVisitEveryElement) {
    Set<ProbeElement> s{1, 2, 3};
    // The first element is the one that fails, so a walk that stopped at a failure would record
    // {1} and not {1, 2, 3}. The failure must still be the result of the whole walk.
    ProbeElement::AnswerFor(1, eMetaOp_Fail);
    golden::Writer writer;
    EXPECT_EQ(Perform(s, MetaOperation_Serialize, &writer.Stream()), eMetaOp_Fail);
    EXPECT_EQ(ProbeElement::ValuesOf(MetaOperation_Serialize), (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(Perform(s, MetaOperation_SerializeFinish, nullptr), eMetaOp_Fail);
    EXPECT_EQ(ProbeElement::ValuesOf(MetaOperation_SerializeFinish), (std::vector<int32_t>{1, 2, 3}));

    // The object CRC reaches the elements through the base member.
    MetaClassDescription* d = GetMetaClassDescription<Set<ProbeElement>>();
    // The set has no CRC operation of its own, so the values recorded below can only come from the
    // default handling.
    EXPECT_EQ(d->FindOperation(MetaOperation_ObjectCrc), nullptr);
    ObjectCrcState state;
    Meta::PerformOperation(&s, d, nullptr, MetaOperation_ObjectCrc, &state);
    EXPECT_EQ(ProbeElement::ValuesOf(MetaOperation_ObjectCrc), (std::vector<int32_t>{1, 2, 3}));
}

TEST_F(SetTest, EquivalenceComparesInOrder) {
    const Set<int32_t> mine{1, 2};
    for (const auto& [other, equal] :
         std::vector<std::pair<Set<int32_t>, bool>>{{{1, 2}, true}, {{1, 3}, false}, {{1}, false}}) {
        Set<int32_t> s(mine);
        // The request starts with the opposite of the expected answer, so an operation that never
        // writes mbEqual fails the check. The return value only says that the comparison ran; {1}
        // against {1, 2} succeeds with mbEqual false.
        EquivalenceRequest request{!equal, &other};
        EXPECT_EQ(Perform(s, MetaOperation_Equivalence, &request), eMetaOp_Succeed);
        EXPECT_EQ(request.mbEqual, equal);
    }
}

}  // namespace
