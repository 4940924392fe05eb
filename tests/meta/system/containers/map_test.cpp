// Map: keyed and positional slots, the double notification of AddElement,
// node iterators, the stored form with its golden bytes, merging on read,
// damaged counts and the entry walks of its meta operations.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "gameengine/meta/system/callbacks/delegate.h"
#include "gameengine/meta/system/containers/mapimpl.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "support/goldenstream.h"
#include "support/performoperation.h"
#include "support/probeelement.h"

using golden::Bytes;
using golden::Join;
using golden::Text;
using golden::U32;
using golden::U64;

// Exercises Map through its keyed and positional slots, its node iterator, and the meta operations
// run by Perform. Entries turns a map into a vector of pairs in key order, which is how the slot,
// read and copy tests compare contents. Stored forms are checked against golden bytes and then
// read back, including reads into a filled map and from damaged input. Walk tests use ProbeElement
// values, whose static answers and records the fixture resets before each test.
QV_INSTANTIATE_CONTAINER(Map<int32_t, ProbeElement>);

namespace {

// The listener counter is shared by all tests of the fixture, so it is set back to 0 before each
// one, together with the probe's state.
class MapTest : public ::testing::Test {
protected:
    void SetUp() override {
        Meta::RegisterEngineTypes();
        ProbeElement::Reset();
        sCalls = 0;
    }
    static void Count(ContainerInterface*) { ++sCalls; }
    static inline int sCalls = 0;
};

// The pairs are copied with a non-const key, so the result compares directly with a vector written
// out in a test.
template <class K, class V>
std::vector<std::pair<K, V>> Entries(const Map<K, V>& m) {
    return std::vector<std::pair<K, V>>(m.begin(), m.end());
}

TEST_F(MapTest, AnEmptyMapHasNoEntries) {
    Map<String, int32_t> m;
    EXPECT_EQ(m.GetNumElements(), 0);
    EXPECT_EQ(m.GetElement(0), nullptr);
    EXPECT_EQ(m.GetKey(0), nullptr);
    ContainerInterface::Iterator it = m.CreateIterator();
    EXPECT_TRUE(m.IteratorAtEnd(it));
    // At the end the iterator yields a null element rather than a stale address, so an empty map
    // can be probed this way.
    EXPECT_EQ(m.IteratorGetElement(it), nullptr);
    it.mpDeleter(it.mpState);
}

TEST_F(MapTest, SetElementByKeyInsertsOrAssigns) {
    Map<String, int32_t> m{{"a", 1}};
    const String b("b"), a("a");
    const int32_t five = 5;
    // With a key given, the position plays no part: both calls pass 0, yet the first inserts "b"
    // as a new entry and the second finds "a". The null value resets "a" from 1 to 0.
    m.SetElement(0, &b, &five, nullptr);
    m.SetElement(0, &a, nullptr, nullptr);
    EXPECT_EQ(Entries(m), (std::vector<std::pair<String, int32_t>>{{"a", 0}, {"b", 5}}));

    // Without a key the position decides; outside the entries nothing happens.
    const int32_t seven = 7;
    // Position 1 is "b" in key order, so its 5 becomes 7; 2 and -1 lie outside the two entries.
    m.SetElement(1, nullptr, &seven, nullptr);
    m.SetElement(2, nullptr, &seven, nullptr);
    m.SetElement(-1, nullptr, &seven, nullptr);
    EXPECT_EQ(Entries(m), (std::vector<std::pair<String, int32_t>>{{"a", 0}, {"b", 7}}));
}

TEST_F(MapTest, AddElementIsSetElementAndNotifiesTwiceThroughTheWrapper) {
    Map<String, int32_t> m{{"a", 1}};
    m.mChangeCallbacks.Add(MakeFunctionDelegate(&MapTest::Count));
    const String a("a");
    const int32_t nine = 9;
    EXPECT_EQ(m.AddElementAndNotify(0, &a, &nine, nullptr), 1);
    // AddElement notifies once by itself and the wrapper notifies again, so one call counts twice.
    // The direct AddElement further down raises the count by just one, from 2 to 3.
    EXPECT_EQ(sCalls, 2);
    EXPECT_EQ(Entries(m), (std::vector<std::pair<String, int32_t>>{{"a", 9}}));

    // Without a key it assigns at the position and adds nothing.
    const int32_t four = 4;
    m.AddElement(0, nullptr, &four, nullptr);
    EXPECT_EQ(sCalls, 3);
    EXPECT_EQ(Entries(m), (std::vector<std::pair<String, int32_t>>{{"a", 4}}));
}

TEST_F(MapTest, RemoveElementTakesOnlyPositionsThatExist) {
    Map<int32_t, int32_t> m{{1, 10}, {2, 20}, {3, 30}};
    // Unlike a List, where -1 removes the front element, a Map ignores negative positions just as
    // it ignores those past the end.
    m.RemoveElement(-1);
    m.RemoveElement(3);
    EXPECT_EQ(m.size(), 3u);
    m.RemoveElement(1);
    EXPECT_EQ(Entries(m), (std::vector<std::pair<int32_t, int32_t>>{{1, 10}, {3, 30}}));
    // The listener is added only now, so the earlier removal is not counted: clearing the two
    // remaining entries gives exactly two calls.
    m.mChangeCallbacks.Add(MakeFunctionDelegate(&MapTest::Count));
    m.ClearElements();
    EXPECT_TRUE(m.empty());
    EXPECT_EQ(sCalls, 2);
}

TEST_F(MapTest, PositionsFollowKeyOrder) {
    // The keys are given out of order on purpose. Position 2 must yield key 30 with "c", although
    // that pair comes first in the initializer.
    Map<int32_t, String> m{{30, "c"}, {10, "a"}, {20, "b"}, {40, "d"}, {50, "e"}};
    for (int32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(*static_cast<int32_t*>(m.GetKey(i)), 10 * (i + 1));
        EXPECT_EQ(*static_cast<String*>(m.GetElement(i)), String(1, char('a' + i)));
    }
    EXPECT_EQ(m.GetElement(5), nullptr);
    EXPECT_EQ(m.GetElement(-1), nullptr);
}

TEST_F(MapTest, ElementNamesAreTheKeysText) {
    Map<String, int32_t> byText{{"door", 1}};
    Map<Symbol, int32_t> bySymbol{{Symbol("door"), 1}};
    Map<int32_t, int32_t> byNumber{{42, 1}};
    // The stale text shows that the name is always overwritten: a Symbol key gives an empty name
    // even though it was made from "door", and so does a position past the end.
    String name("stale");
    byText.GetElementName(name, 0);
    EXPECT_EQ(name, "door");
    name = "stale";
    bySymbol.GetElementName(name, 0);
    EXPECT_EQ(name, "");
    byNumber.GetElementName(name, 0);
    EXPECT_EQ(name, "42");
    name = "stale";
    byText.GetElementName(name, 1);
    EXPECT_EQ(name, "");
}

TEST_F(MapTest, TheNodeIteratorVisitsEveryEntryInOrder) {
    Map<String, int32_t> m{{"b", 2}, {"a", 1}, {"c", 3}};
    std::vector<std::pair<String, int32_t>> seen;
    ContainerInterface::Iterator it = m.CreateIterator();
    for (bool more = !m.IteratorAtEnd(it); more; more = m.IteratorNext(it)) {
        String name;
        m.IteratorGetElementName(it, name);
        EXPECT_EQ(name, *static_cast<String*>(m.IteratorGetKey(it)));
        seen.emplace_back(name, *static_cast<int32_t*>(m.IteratorGetElement(it)));
    }
    EXPECT_TRUE(m.IteratorAtEnd(it));
    // Stepping on from the end is allowed and keeps returning false. The same state can then be
    // rewound by ResetIterator to the first key, so it is released only after that.
    EXPECT_FALSE(m.IteratorNext(it));
    m.ResetIterator(it);
    EXPECT_EQ(*static_cast<String*>(m.IteratorGetKey(it)), "a");
    it.mpDeleter(it.mpState);
    EXPECT_EQ(seen, Entries(m));
}

// Both copy construction and assignment leave the listeners behind. The last step changes the copy
// at position 0, and the original's listener must not hear of it.
TEST_F(MapTest, CopiesTakeTheEntriesButNoCallbacks) {
    Map<String, int32_t> m{{"a", 1}};
    m.mChangeCallbacks.Add(MakeFunctionDelegate(&MapTest::Count));
    Map<String, int32_t> copy(m);
    Map<String, int32_t> assigned;
    assigned = m;
    EXPECT_EQ(Entries(copy), Entries(m));
    EXPECT_EQ(Entries(assigned), Entries(m));
    EXPECT_TRUE(copy.mChangeCallbacks.IsEmpty());
    EXPECT_TRUE(assigned.mChangeCallbacks.IsEmpty());
    copy.AddElement(0, nullptr, nullptr, nullptr);
    EXPECT_EQ(sCalls, 0);
}

TEST_F(MapTest, DescriptionIsAContainerWithTheBaseMember) {
    MetaClassDescription* d = GetMetaClassDescription<Map<Symbol, float>>();
    // The raw type name keeps the class and struct keywords and spells out the comparator, so a
    // change to Map's template parameters shows up here.
    EXPECT_STREQ(d->mTypeName, "class Map<class Symbol,float,struct std::less<class Symbol> >");
    EXPECT_TRUE(d->HasFlags(MetaFlag_Container));
    ASSERT_NE(d->mFirstMember, nullptr);
    EXPECT_STREQ(d->mFirstMember->mName, "Baseclass_ContainerInterface");
    // The base is the only described member; entries are reached through the container slots, not
    // through members.
    EXPECT_EQ(d->mFirstMember->mNextMember, nullptr);
    for (int32_t id : {74, 75, 15, 9})
        EXPECT_NE(d->FindOperation(id), nullptr) << id;
    EXPECT_EQ(d->FindOperation(MetaOperation_FromString), nullptr);

    Map<Symbol, float> m{{Symbol("x"), 1.0f}};
    void* object = &m;
    MetaClassDescription* type = GetMetaClassDescription<ContainerInterface>();
    // The address goes in described as a mere ContainerInterface. The call replaces the type with
    // the map's own description and leaves the address as it was, so code holding only the
    // interface can find the concrete type.
    type->CastToConcreteObject(&object, &type);
    EXPECT_EQ(object, &m);
    EXPECT_EQ(type, d);
}

// ---------------------------------------------------------------------------
// Stored form

TEST_F(MapTest, GoldenBytesOfSymbolKeyedMaps) {
    // The keys order as unsigned 64-bit values: 1, then 3, then 0x8000000000000000. A signed
    // comparison would put the last one first and change the stored bytes.
    const Symbol a(uint64_t(3)), b(uint64_t(1)), c(uint64_t(0x8000000000000000));
    struct Case {
        std::vector<std::pair<Symbol, int32_t>> entries;
        Bytes stored;
    };
    // Entries are stored as a 32-bit count and then key and value in key order, whatever the order
    // of insertion. For {3: 7, 1: -1} that is 2, then 1 with 0xFFFFFFFF, then 3 with 7.
    const Case cases[] = {
        {{}, U32(0)},
        {{{a, 7}}, Join({U32(1), U64(3), U32(7)})},
        {{{a, 7}, {b, -1}}, Join({U32(2), U64(1), U32(0xFFFFFFFF), U64(3), U32(7)})},
        {{{c, 5}, {a, 7}, {b, 6}},
         Join({U32(3), U64(1), U32(6), U64(3), U32(7), U64(0x8000000000000000), U32(5)})},
    };
    for (const Case& k : cases) {
        Map<Symbol, int32_t> m(k.entries.begin(), k.entries.end());
        golden::Writer writer;
        ASSERT_EQ(Perform(m, MetaOperation_Serialize, &writer.Stream()), eMetaOp_Succeed);
        EXPECT_EQ(writer.Written(), k.stored) << k.entries.size() << " entries";

        golden::Reader reader(k.stored);
        Map<Symbol, int32_t> back;
        EXPECT_EQ(Perform(back, MetaOperation_Serialize, &reader.Stream()), eMetaOp_Succeed);
        EXPECT_EQ(Entries(back), Entries(m));
    }
}

TEST_F(MapTest, GoldenBytesOfStringAndIntegerKeyedMaps) {
    Map<String, String> texts{{"zeta", "z"}, {"alpha", ""}};
    golden::Writer writer;
    ASSERT_EQ(Perform(texts, MetaOperation_Serialize, &writer.Stream()), eMetaOp_Succeed);
    EXPECT_EQ(writer.Written(), Join({U32(2), Text("alpha"), Text(""), Text("zeta"), Text("z")}));

    Map<int32_t, Symbol> numbers{{2, Symbol(uint64_t(9))}, {-1, Symbol(uint64_t(8))}};
    golden::Writer second;
    ASSERT_EQ(Perform(numbers, MetaOperation_Serialize, &second.Stream()), eMetaOp_Succeed);
    // Integer keys sort as signed numbers: -1 precedes 2 although its stored bits, 0xFFFFFFFF,
    // would be the larger unsigned value.
    EXPECT_EQ(second.Written(), Join({U32(2), U32(0xFFFFFFFF), U64(8), U32(2), U64(9)}));
    // Writing this map also leaves two zero words in the debug section. The reader below is not
    // given them and still restores equal entries.
    EXPECT_EQ(second.Written(MetaStream::eSection_Debug), Join({U32(0), U32(0)}));

    golden::Reader reader(second.Written());
    Map<int32_t, Symbol> back;
    EXPECT_EQ(Perform(back, MetaOperation_Serialize, &reader.Stream()), eMetaOp_Succeed);
    EXPECT_EQ(Entries(back), Entries(numbers));
}

// Only values are bracketed, and the key decides how: a String key gives its text, a Symbol key
// its number as #42, and an integer key an unnamed element.
TEST_F(MapTest, ValuesAreNamedByTextAndSymbolKeysAndAnonymousOtherwise) {
    Map<String, int32_t> texts{{"door", 1}};
    Map<Symbol, int32_t> symbols{{Symbol(uint64_t(42)), 1}};
    Map<int32_t, int32_t> numbers{{5, 1}};
    EXPECT_EQ(golden::WrittenStructure(texts), (std::vector<String>{"begin door", "end door"}));
    EXPECT_EQ(golden::WrittenStructure(symbols), (std::vector<String>{"begin #42", "end #42"}));
    EXPECT_EQ(golden::WrittenStructure(numbers), (std::vector<String>{"element", "end element"}));

    Map<String, int32_t> empty;
    EXPECT_TRUE(golden::WrittenStructure(empty).empty());
    golden::Writer d;
    ASSERT_EQ(Perform(empty, MetaOperation_Serialize, &d.Stream()), eMetaOp_Succeed);
    // An empty map produces no structure events but still writes its zero count, which a reader
    // needs.
    EXPECT_EQ(d.Written(), U32(0));
}

TEST_F(MapTest, ReadingMergesAndALaterKeyWins) {
    // The stored data holds "b" twice. Its value goes from 2 to 5 and then to 8, "c" is inserted,
    // and "a", absent from the stream, keeps its 1.
    golden::Reader reader(Join({U32(3), Text("b"), U32(5), Text("c"), U32(6), Text("b"), U32(8)}));
    Map<String, int32_t> m{{"a", 1}, {"b", 2}};
    EXPECT_EQ(Perform(m, MetaOperation_Serialize, &reader.Stream()), eMetaOp_Succeed);
    EXPECT_EQ(Entries(m), (std::vector<std::pair<String, int32_t>>{{"a", 1}, {"b", 8}, {"c", 6}}));
}

TEST_F(MapTest, DamagedCountsFailCleanly) {
    // One complete entry follows the count, but the count is far beyond what the stream can hold,
    // so the read fails before taking that entry.
    golden::Reader oversized(Join({U32(0x40000000), Text("a"), U32(1)}));
    Map<String, int32_t> m;
    EXPECT_EQ(Perform(m, MetaOperation_Serialize, &oversized.Stream()), eMetaOp_Fail);
    EXPECT_TRUE(m.empty());

    // Every stored entry is handled; the one cut short fails the read.
    golden::Reader truncated(Join({U32(2), Text("a"), U32(1), Text("b"), {2, 0}}));
    Map<String, int32_t> n;
    EXPECT_EQ(Perform(n, MetaOperation_Serialize, &truncated.Stream()), eMetaOp_Fail);
    // The key "b" was read whole and only its value is cut short, so its entry remains in the map
    // after the failure, next to the intact "a".
    EXPECT_EQ(n.size(), 2u);
    EXPECT_EQ(n["a"], 1);
}

// ---------------------------------------------------------------------------
// Entry walks

TEST_F(MapTest, EveryEntryIsWrittenEvenAfterAFailure) {
    Map<int32_t, ProbeElement> m{{1, 10}, {2, 20}, {3, 30}};
    // The probe holding 20 answers Invalid, which makes the result a failure. Entry 3 is written
    // all the same, so the bytes still match the count of 3 in front of them.
    ProbeElement::AnswerFor(20, eMetaOp_Invalid);
    golden::Writer writer;
    EXPECT_EQ(Perform(m, MetaOperation_Serialize, &writer.Stream()), eMetaOp_Fail);
    EXPECT_EQ(writer.Written(), Join({U32(3), U32(1), U32(10), U32(2), U32(20), U32(3), U32(30)}));

    EXPECT_EQ(Perform(m, MetaOperation_SerializeFinish, nullptr), eMetaOp_Fail);
    EXPECT_EQ(ProbeElement::ValuesOf(MetaOperation_SerializeFinish), (std::vector<int32_t>{10, 20, 30}));
}

TEST_F(MapTest, ObjectCrcFoldsKeysAndValuesWithoutCountingEntries) {
    Map<int32_t, ProbeElement> m{{1, 10}, {2, 20}};
    ObjectCrcState state;
    EXPECT_EQ(Perform(m, MetaOperation_ObjectCrc, &state), eMetaOp_Succeed);

    // The expected CRC is built by hand from the same descriptions: each key, then its value, in
    // key order. The map must fold nothing else, such as a count or a separator, or the two sums
    // part.
    ObjectCrcState expected;
    MetaClassDescription* keyType = GetMetaClassDescription<int32_t>();
    MetaClassDescription* valueType = GetMetaClassDescription<ProbeElement>();
    for (auto& [key, value] : m) {
        // The key inside a map is const, so a copy supplies a non-const address for the operation.
        int32_t k = key;
        Meta::PerformOperation(&k, keyType, nullptr, MetaOperation_ObjectCrc, &expected);
        Meta::PerformOperation(&value, valueType, nullptr, MetaOperation_ObjectCrc, &expected);
    }
    EXPECT_EQ(state.mCrc, expected.mCrc);
}

TEST_F(MapTest, EquivalenceWalksKeysThenValues) {
    struct Case {
        Map<String, int32_t> other;
        bool equal;
    };
    const Map<String, int32_t> mine{{"a", 1}, {"b", 2}};
    // The cases differ in one thing at a time: nothing, a value, a key with its value unchanged,
    // and the number of entries.
    const Case cases[] = {
        {{{"a", 1}, {"b", 2}}, true},
        {{{"a", 1}, {"b", 3}}, false},
        {{{"a", 1}, {"c", 2}}, false},
        {{{"a", 1}}, false},
    };
    for (const Case& c : cases) {
        Map<String, int32_t> m(mine);
        // Starting from the wrong verdict proves that the operation sets mbEqual in both
        // directions. A difference is reported there, while the return value stays a success.
        EquivalenceRequest request{!c.equal, &c.other};
        EXPECT_EQ(Perform(m, MetaOperation_Equivalence, &request), eMetaOp_Succeed);
        EXPECT_EQ(request.mbEqual, c.equal);
    }
}

}  // namespace
