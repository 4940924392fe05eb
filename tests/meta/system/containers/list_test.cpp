// List and Deque: the position rules of their slots, node iterators, the
// stored forms with their golden bytes, appending on read and the element
// walks of their meta operations.
#include <gtest/gtest.h>

#include <vector>

#include "gameengine/meta/system/callbacks/delegate.h"
#include "gameengine/meta/system/containers/dequeimpl.h"
#include "gameengine/meta/system/containers/listimpl.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "support/goldenstream.h"
#include "support/performoperation.h"
#include "support/probeelement.h"
#include "support/unstoredelement.h"

using golden::Bytes;
using golden::Join;
using golden::Text;
using golden::U32;

// Exercises List and Deque through the ContainerInterface slots and through the meta operations
// run by Perform. The slot tests compare contents after calls with positions inside and outside
// the container. The stored-form tests write to a golden stream, compare bytes, then read the same
// bytes into a container that already holds an element. The walk tests use ProbeElement, whose
// answers and recorded visits are static state, so the fixture resets them before each test.
QV_INSTANTIATE_CONTAINER(List<ProbeElement>);
QV_INSTANTIATE_CONTAINER(Deque<ProbeElement>);
QV_INSTANTIATE_CONTAINER(List<UnstoredElement>);

namespace {

// The counter and the probe's records are static and outlive a test, so SetUp clears both. It also
// registers the engine types before every test, which means registration has to tolerate being
// repeated.
class ListTest : public ::testing::Test {
protected:
    void SetUp() override {
        Meta::RegisterEngineTypes();
        ProbeElement::Reset();
        sCalls = 0;
    }
    // Static, so its address is a plain function pointer that MakeFunctionDelegate can wrap
    // without an object.
    static void Count(ContainerInterface*) { ++sCalls; }
    static inline int sCalls = 0;
};

template <class C>
auto Elements(const C& c) {
    return std::vector<typename C::value_type>(c.begin(), c.end());
}

TEST_F(ListTest, AFreshListIsEmptyAndItsIteratorAtTheEnd) {
    List<String> l;
    EXPECT_EQ(l.GetNumElements(), 0);
    EXPECT_EQ(l.GetElement(0), nullptr);
    ContainerInterface::Iterator it = l.CreateIterator();
    EXPECT_TRUE(l.IteratorAtEnd(it));
    it.mpDeleter(it.mpState);
}

// Positions are clamped rather than refused: with two elements, index 5 appends like index 2, and
// -3 inserts in front like index 0. A null value inserts a default element, here the empty string.
TEST_F(ListTest, AddElementInsertsBeforeThePosition) {
    struct Case {
        int32_t index;
        std::vector<String> expected;
    };
    const Case cases[] = {
        {0, {"x", "a", "b"}}, {1, {"a", "x", "b"}},  {2, {"a", "b", "x"}},
        {5, {"a", "b", "x"}}, {-3, {"x", "a", "b"}},
    };
    const String x("x");
    for (const Case& c : cases) {
        List<String> l{"a", "b"};
        l.AddElement(c.index, nullptr, &x, nullptr);
        EXPECT_EQ(Elements(l), c.expected) << "index " << c.index;
    }
    List<String> l{"a"};
    l.AddElement(0, nullptr, nullptr, nullptr);
    EXPECT_EQ(Elements(l), (std::vector<String>{"", "a"}));
}

TEST_F(ListTest, SetAndRemoveTakeOnlyPositionsThatExist) {
    List<String> l{"a", "b", "c"};
    const String y("y");
    l.SetElement(1, nullptr, &y, nullptr);
    EXPECT_EQ(Elements(l), (std::vector<String>{"a", "y", "c"}));
    l.SetElement(3, nullptr, &y, nullptr);
    // A null value is not ignored: it resets the existing element to its default, turning "a" into
    // "".
    l.SetElement(0, nullptr, nullptr, nullptr);
    EXPECT_EQ(Elements(l), (std::vector<String>{"", "y", "c"}));
    // The source is the very element being set, so the assignment has to survive aliasing and
    // leave "c" intact.
    l.SetElement(2, nullptr, l.GetElement(2), nullptr);
    EXPECT_EQ(Elements(l), (std::vector<String>{"", "y", "c"}));

    l.RemoveElement(3);
    EXPECT_EQ(l.size(), 3u);
    // Position 3 was past the end and changed nothing, but a negative position counts as the
    // front: -1 drops the leading "" and leaves "y", "c".
    l.RemoveElement(-1);
    EXPECT_EQ(Elements(l), (std::vector<String>{"y", "c"}));

    List<String> empty;
    empty.SetElement(0, nullptr, &y, nullptr);
    empty.RemoveElement(0);
    EXPECT_TRUE(empty.empty());
}

TEST_F(ListTest, ClearingRemovesFromTheLastAndNotifiesPerElement) {
    List<int32_t> l{1, 2, 3};
    l.mChangeCallbacks.Add(MakeFunctionDelegate(&ListTest::Count));
    l.ClearElements();
    EXPECT_TRUE(l.empty());
    // Clearing three elements calls the listener three times, not once for the whole operation.
    EXPECT_EQ(sCalls, 3);
}

TEST_F(ListTest, TheNodeIteratorNamesPositions) {
    List<int32_t> l{5, 6, 7};
    std::vector<String> names;
    std::vector<int32_t> values;
    ContainerInterface::Iterator it = l.CreateIterator();
    // IteratorNext reports whether another element follows, so the first check has to come from
    // IteratorAtEnd; otherwise an empty list would enter the body.
    for (bool more = !l.IteratorAtEnd(it); more; more = l.IteratorNext(it)) {
        String name;
        l.IteratorGetElementName(it, name);
        names.push_back(name);
        values.push_back(*static_cast<int32_t*>(l.IteratorGetElement(it)));
        EXPECT_EQ(l.IteratorGetKey(it), nullptr);
    }
    // The caller owns the iterator state and releases it through the deleter that came with it.
    it.mpDeleter(it.mpState);
    EXPECT_EQ(names, (std::vector<String>{"0", "1", "2"}));
    EXPECT_EQ(values, (std::vector<int32_t>{5, 6, 7}));
}

TEST_F(ListTest, ACopyHasNoListeners) {
    List<int32_t> l{1};
    l.mChangeCallbacks.Add(MakeFunctionDelegate(&ListTest::Count));
    List<int32_t> copy(l);
    EXPECT_TRUE(copy.mChangeCallbacks.IsEmpty());
    // The change on the copy notifies only the copy's own callbacks, of which there are none, so
    // sCalls stays 0. The null value puts a 0 in front of the 1.
    copy.AddElementAndNotify(0, nullptr, nullptr, nullptr);
    EXPECT_EQ(sCalls, 0);
    EXPECT_EQ(Elements(copy), (std::vector<int32_t>{0, 1}));
}

// The stored form is a 32-bit count followed by the elements in list order, so "b", "a" is not
// sorted. Reading appends instead of replacing: a list holding "held" that reads "b", "a" ends as
// "held", "b", "a".
TEST_F(ListTest, GoldenBytesAndAppendingOnRead) {
    struct Case {
        std::vector<String> items;
        Bytes stored;
    };
    const Case cases[] = {
        {{}, U32(0)},
        {{"a"}, Join({U32(1), Text("a")})},
        {{"b", "a"}, Join({U32(2), Text("b"), Text("a")})},
        {{"one", "", "three"}, Join({U32(3), Text("one"), Text(""), Text("three")})},
    };
    for (const Case& c : cases) {
        List<String> l(c.items.begin(), c.items.end());
        golden::Writer writer;
        ASSERT_EQ(Perform(l, MetaOperation_Serialize, &writer.Stream()), eMetaOp_Succeed);
        EXPECT_EQ(writer.Written(), c.stored);
        EXPECT_EQ(golden::WrittenStructure(l), ArrayEvents("List", c.items.size()));

        golden::Reader reader(c.stored);
        List<String> back{"held"};
        EXPECT_EQ(Perform(back, MetaOperation_Serialize, &reader.Stream()), eMetaOp_Succeed);
        std::vector<String> expected{"held"};
        expected.insert(expected.end(), c.items.begin(), c.items.end());
        EXPECT_EQ(Elements(back), expected);
    }
}

TEST_F(ListTest, DamagedCountsFailCleanly) {
    // The count claims 0x10000 elements while a single short string follows; the read fails before
    // adding even that one.
    golden::Reader oversized(Join({U32(0x10000), Text("a")}));
    List<String> l;
    EXPECT_EQ(Perform(l, MetaOperation_Serialize, &oversized.Stream()), eMetaOp_Fail);
    EXPECT_TRUE(l.empty());

    // The second integer has two of its four bytes. Both elements are added before the failure
    // shows, so the list keeps size 2 and callers must not take a failed read to mean an unchanged
    // list.
    golden::Reader truncated(Join({U32(2), U32(4), {1, 0}}));
    List<int32_t> m;
    EXPECT_EQ(Perform(m, MetaOperation_Serialize, &truncated.Stream()), eMetaOp_Fail);
    EXPECT_EQ(m.size(), 2u);

    // Elements that are never stored take no bytes: their count is no damage.
    golden::Reader unstored(U32(3));
    List<UnstoredElement> n;
    EXPECT_EQ(Perform(n, MetaOperation_Serialize, &unstored.Stream()), eMetaOp_Fail);
    EXPECT_EQ(n.size(), 3u);
}

TEST_F(ListTest, WalksVisitEveryElementAndEqualityNeedsTheOrder) {
    List<ProbeElement> l{1, 2, 3};
    // The element holding 2 answers Invalid. Serializing turns that into a failure but still
    // writes all three elements, so the stored count stays true to what follows it.
    ProbeElement::AnswerFor(2, eMetaOp_Invalid);
    golden::Writer writer;
    EXPECT_EQ(Perform(l, MetaOperation_Serialize, &writer.Stream()), eMetaOp_Fail);
    EXPECT_EQ(writer.Written(), Join({U32(3), U32(1), U32(2), U32(3)}));

    // Object CRC: a 2 is no failure, and the list adds nothing per element.
    ObjectCrcState state;
    EXPECT_EQ(Perform(l, MetaOperation_ObjectCrc, &state), eMetaOp_Succeed);
    // Each probe folds its value as crc * 31 + value: 0 becomes 1, then 33, then 1026. A count or
    // per-element term added by the list would change the result.
    EXPECT_EQ(state.mCrc, ((0u * 31 + 1) * 31 + 2) * 31 + 3);
    EXPECT_EQ(Perform(l, MetaOperation_SerializeFinish, nullptr), eMetaOp_Fail);

    struct Case {
        List<ProbeElement> other;
        bool equal;
        size_t pairs;
    };
    // The pair counts show where the comparison stops: 1 against 3 differs at once, so one pair is
    // visited, and lists of different size are told apart without visiting any.
    const Case cases[] = {{{1, 2, 3}, true, 3}, {{3, 2, 1}, false, 1}, {{1, 2}, false, 0}};
    for (const Case& c : cases) {
        // Drops the Invalid answer set for 2 and the visits of the previous case, which would
        // otherwise add to the pair count.
        ProbeElement::Reset();
        // The request starts with the opposite of the expected answer, so the operation must write
        // the result itself. Unequal lists still return success; only mbEqual carries the verdict.
        EquivalenceRequest request{!c.equal, &c.other};
        EXPECT_EQ(Perform(l, MetaOperation_Equivalence, &request), eMetaOp_Succeed);
        EXPECT_EQ(request.mbEqual, c.equal);
        EXPECT_EQ(ProbeElement::ValuesOf(MetaOperation_Equivalence).size(), c.pairs);
    }
}

// A Deque shares the ContainerInterface base member with List, but its description has neither the
// container flag nor an object CRC operation.
TEST_F(ListTest, DescriptionsOfListsAndDeques) {
    MetaClassDescription* list = GetMetaClassDescription<List<int32_t>>();
    EXPECT_EQ(list->GetCleanTypeName(), "List<int>");
    EXPECT_TRUE(list->HasFlags(MetaFlag_Container));
    for (int32_t id : {74, 75, 9, 15})
        EXPECT_NE(list->FindOperation(id), nullptr) << id;
    MetaClassDescription* deque = GetMetaClassDescription<Deque<int32_t>>();
    EXPECT_EQ(deque->GetCleanTypeName(), "Deque<int>");
    EXPECT_FALSE(deque->HasFlags(MetaFlag_Container));
    EXPECT_EQ(deque->FindOperation(MetaOperation_ObjectCrc), nullptr);
    ASSERT_NE(deque->mFirstMember, nullptr);
    EXPECT_STREQ(deque->mFirstMember->mName, "Baseclass_ContainerInterface");
}

// ---------------------------------------------------------------------------
// Deque

TEST_F(ListTest, DequeAppendsAtTheBackAndNeverReplaces) {
    Deque<int32_t> q;
    EXPECT_EQ(q.GetElement(0), nullptr);
    const int32_t one = 1, two = 2;
    q.AddElement(0, nullptr, &one, nullptr);
    // The position is ignored when adding: 2 asks for position 0 and still lands behind 1, and
    // position 7 with a null value appends a 0.
    q.AddElement(0, nullptr, &two, nullptr);
    q.AddElement(7, nullptr, nullptr, nullptr);
    EXPECT_EQ(Elements(q), (std::vector<int32_t>{1, 2, 0}));
    q.SetElement(0, nullptr, &two, nullptr);
    EXPECT_EQ(Elements(q), (std::vector<int32_t>{1, 2, 0}));
    EXPECT_EQ(*static_cast<int32_t*>(q.GetElement(1)), 2);
    EXPECT_EQ(q.GetElement(3), nullptr);
    // Unlike List, a negative position removes nothing here. Of the three calls only the last
    // takes effect, dropping the 1.
    q.RemoveElement(-1);
    q.RemoveElement(3);
    q.RemoveElement(0);
    EXPECT_EQ(Elements(q), (std::vector<int32_t>{2, 0}));
}

TEST_F(ListTest, DequeGoldenBytesHaveNoBrackets) {
    // The first item names its type so that the element type of the braced list can be deduced;
    // the bare braces after it then convert to vectors.
    for (const std::vector<int32_t>& items : {std::vector<int32_t>{}, {3}, {3, 4}, {5, -6, 7}}) {
        Deque<int32_t> q(items.begin(), items.end());
        Bytes expected = U32(uint32_t(items.size()));
        for (int32_t v : items)
            expected = Join({expected, U32(uint32_t(v))});
        golden::Writer writer;
        ASSERT_EQ(Perform(q, MetaOperation_Serialize, &writer.Stream()), eMetaOp_Succeed);
        EXPECT_EQ(writer.Written(), expected);
        // The bytes have the same layout as a List, but no structure events accompany them.
        EXPECT_TRUE(golden::WrittenStructure(q).empty());

        golden::Reader reader(expected);
        Deque<int32_t> back{9};
        EXPECT_EQ(Perform(back, MetaOperation_Serialize, &reader.Stream()), eMetaOp_Succeed);
        std::vector<int32_t> all{9};
        all.insert(all.end(), items.begin(), items.end());
        EXPECT_EQ(Elements(back), all);
    }
    // A count of 99 with one integer behind it is refused before anything is added.
    golden::Reader oversized(Join({U32(99), U32(1)}));
    Deque<int32_t> q;
    EXPECT_EQ(Perform(q, MetaOperation_Serialize, &oversized.Stream()), eMetaOp_Fail);
    EXPECT_TRUE(q.empty());
}

TEST_F(ListTest, DequeWalksVisitEveryElement) {
    Deque<ProbeElement> q{1, 2};
    // The first element fails and the second is still visited, so the failure is only reported
    // after the full walk.
    ProbeElement::AnswerFor(1, eMetaOp_Fail);
    EXPECT_EQ(Perform(q, MetaOperation_SerializeFinish, nullptr), eMetaOp_Fail);
    EXPECT_EQ(ProbeElement::ValuesOf(MetaOperation_SerializeFinish), (std::vector<int32_t>{1, 2}));
    Deque<ProbeElement> same{1, 2};
    EquivalenceRequest request{false, &same};
    EXPECT_EQ(Perform(q, MetaOperation_Equivalence, &request), eMetaOp_Succeed);
    EXPECT_TRUE(request.mbEqual);
}

}  // namespace
