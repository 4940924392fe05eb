// DCArray: growth, the slot rules, copies, the stored form with its golden
// bytes, damaged counts and the element walks of its meta operations.
#include <gtest/gtest.h>

#include <vector>

#include "gameengine/meta/system/callbacks/delegate.h"
#include "gameengine/meta/system/containers/dcarrayimpl.h"
#include "gameengine/meta/system/containers/map.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "support/goldenjson.h"
#include "support/goldenstream.h"
#include "support/performoperation.h"
#include "support/probeelement.h"
#include "support/unstoredelement.h"

using golden::Bytes;
using golden::Join;
using golden::Text;
using golden::U32;
using golden::U64;

namespace {

// Elements too large for any storage the heap will give.
struct Huge {
    // One MiB per element, so the 4096 elements that the out-of-memory test asks for come to 4
    // GiB.
    char mBytes[1 << 20];
};

}  // namespace

QV_META_TYPE_NAME(Huge, "struct Huge");
template <>
struct MetaType<Huge> {
    // Registers no members. The test that uses Huge ends when its storage is refused, before an
    // element is read.
    static void RegisterMetaClass(MetaClassDescription*) {}
};

namespace {

class DCArrayTest : public ::testing::Test {
protected:
    // ProbeElement's scripted answers and visit records are static, so they are cleared before
    // each test, as is done once more inside the equivalence loop.
    void SetUp() override {
        Meta::RegisterEngineTypes();
        ProbeElement::Reset();
    }
};

template <class T>
std::vector<T> Items(const DCArray<T>& a) {
    return std::vector<T>(a.begin(), a.end());
}

// Fills through PushBack, so the capacity follows the growth rule: up to four items give 4, five
// give 8. Several tests below rely on these numbers.
template <class T>
DCArray<T> Make(std::initializer_list<T> items) {
    DCArray<T> a;
    for (const T& t : items)
        a.PushBack(t);
    return a;
}

// Hands back the raw result of the operation, so that callers can tell eMetaOp_Fail,
// eMetaOp_Invalid and eMetaOp_OutOfMemory apart.
template <class T>
int32_t Serialize(DCArray<T>& a, MetaStream& stream) {
    return Perform(a, MetaOperation_Serialize, &stream);
}

// For writes that must succeed. It uses EXPECT, not ASSERT, because gtest's fatal assertions can't
// be used in a function that returns a value.
template <class T>
Bytes Write(DCArray<T>& a) {
    golden::Writer stream;
    EXPECT_EQ(Serialize(a, stream.Stream()), eMetaOp_Succeed);
    return stream.Written();
}

// Does nothing when called. The assignment test needs a registered callback whose presence in the
// list can be counted, not its effect.
void CountCall(ContainerInterface*) {}

TEST_F(DCArrayTest, CapacityGrowsFromFourByDoubling) {
    DCArray<int32_t> a;
    EXPECT_EQ(a.GetCapacity(), 0);
    EXPECT_EQ(a.GetData(), nullptr);
    std::vector<int32_t> capacities;
    for (int i = 0; i < 17; ++i) {
        ASSERT_TRUE(a.PushBack(i));
        capacities.push_back(a.GetCapacity());
    }
    // The storage grows when a push finds it full: at the 5th, 9th and 17th element. DArray
    // follows the same doubling but starts at 8.
    EXPECT_EQ(capacities, (std::vector<int32_t>{4, 4, 4, 4, 8, 8, 8, 8, 16, 16, 16, 16, 16, 16, 16, 16, 32}));
    // Checked after the last growth, so every element has been carried over to new storage at
    // least once.
    for (int i = 0; i < 17; ++i)
        EXPECT_EQ(a[i], i);
}

TEST_F(DCArrayTest, AddElementInsertsBeforeThePosition) {
    struct Case {
        int32_t index;
        const char* value;
        std::vector<String> expected;
    };
    // Positions out of range are clamped, not refused: 9 appends and -2 inserts at the front. A
    // null value inserts a default element, here the empty string.
    const Case cases[] = {
        {0, "x", {"x", "a", "b", "c"}},    {1, "x", {"a", "x", "b", "c"}}, {3, "x", {"a", "b", "c", "x"}},
        {0, nullptr, {"", "a", "b", "c"}}, {9, "x", {"a", "b", "c", "x"}}, {-2, "x", {"x", "a", "b", "c"}},
    };
    for (const Case& c : cases) {
        DCArray<String> a = Make<String>({"a", "b", "c"});
        const String value(c.value ? c.value : "");
        a.AddElement(c.index, nullptr, c.value ? &value : nullptr, nullptr);
        EXPECT_EQ(Items(a), c.expected) << "index " << c.index;
    }
}

TEST_F(DCArrayTest, AddElementTakesAValueFromItsOwnElements) {
    DCArray<String> a = Make<String>({"a", "b", "c", "d"});
    // The value points into the array itself, and with four elements at capacity 4 the insertion
    // also has to grow. AddElement must take the value before it moves elements or gives up the
    // old storage; otherwise the pointer would lead to a shifted or freed string.
    a.AddElement(0, nullptr, &a[3], nullptr);
    EXPECT_EQ(Items(a), (std::vector<String>{"d", "a", "b", "c", "d"}));
}

// Removing the first of three maps through the description keeps the
// other two, in order, each with its own entries.
TEST_F(DCArrayTest, RemovingTheFirstMapKeepsTheOthersInOrder) {
    // The type is found by the Symbol of its clean name, so the spaces between the closing
    // brackets are part of the key. The lookup relies on the registration in SetUp.
    MetaClassDescription* d =
        MetaClassDescription::FindByTypeSymbol(Symbol("DCArray<Map<String,String,less<String> > >"));
    ASSERT_NE(d, nullptr);
    void* object = d->New();
    ASSERT_NE(object, nullptr);
    // New returns an untyped pointer to the whole array. It must be cast to the exact array type
    // first; the interface pointer for RemoveElement is then taken from that, which lets the
    // compiler adjust the address of the base class.
    auto* maps = static_cast<DCArray<Map<String, String>>*>(object);
    for (const char* text : {"first", "second", "third"}) {
        Map<String, String> map;
        map["name"] = text;
        // Besides the shared key "name", each map gets a key of its own. Entries left behind by
        // the shift would show up as a third entry or as a foreign key.
        map[text] = text;
        maps->PushBack(map);
    }
    static_cast<ContainerInterface*>(maps)->RemoveElement(0);
    ASSERT_EQ(maps->GetSize(), 2);
    EXPECT_EQ((*maps)[0]["name"], "second");
    EXPECT_EQ((*maps)[1]["name"], "third");
    EXPECT_EQ((*maps)[0].size(), 2u);
    // The last map moved from slot 2 to slot 1, which held "second" before; its old key must be
    // gone, not merged with the new entries.
    EXPECT_EQ((*maps)[1].count("second"), 0u);
    d->Delete(object);
}

TEST_F(DCArrayTest, RemoveElementShiftsDownAndKeepsTheCapacity) {
    struct Case {
        int32_t index;
        std::vector<int32_t> expected;
    };
    // Out-of-range positions are not treated alike: 7 lies past the end and removes the last
    // element, while -1 removes nothing. AddElement differs, as it takes a negative position for
    // the front.
    const Case cases[] = {{1, {1, 3}}, {0, {2, 3}}, {2, {1, 2}}, {7, {1, 2}}, {-1, {1, 2, 3}}};
    for (const Case& c : cases) {
        DCArray<int32_t> a = Make<int32_t>({1, 2, 3});
        a.RemoveElement(c.index);
        EXPECT_EQ(Items(a), c.expected) << "index " << c.index;
        EXPECT_EQ(a.GetCapacity(), 4);
    }
    DCArray<int32_t> empty;
    // On an empty array the same call has no last element to fall back on and leaves the size at
    // 0.
    empty.RemoveElement(0);
    EXPECT_EQ(empty.GetSize(), 0);
}

TEST_F(DCArrayTest, SetElementAssignsOrResetsAndIgnoresTheKey) {
    DCArray<String> a = Make<String>({"a", "b"});
    const String key("key"), value("v");
    // Three outcomes of one call: a value is assigned, a null value resets the element to its
    // default, and position 2, one past the end, is ignored without growing the array. The key
    // changes nothing in any of them.
    a.SetElement(0, &key, &value, nullptr);
    a.SetElement(1, &key, nullptr, nullptr);
    a.SetElement(2, nullptr, &value, nullptr);
    EXPECT_EQ(Items(a), (std::vector<String>{"v", ""}));
}

TEST_F(DCArrayTest, ClearKeepsTheCapacityAndAllocateSetsTheCount) {
    DCArray<String> a = Make<String>({"a", "b", "c", "d", "e"});
    a.ClearElements();
    EXPECT_EQ(a.GetSize(), 0);
    // Five pushes grew the storage to 8, and clearing destroys the elements but keeps the slots
    // for reuse.
    EXPECT_EQ(a.GetCapacity(), 8);

    DCArray<String> b;
    // Creates three default elements at once and reserves exactly three slots, not the four that a
    // first PushBack would give. A negative count is refused.
    ASSERT_TRUE(b.AllocateElements(3));
    EXPECT_EQ(b.GetSize(), 3);
    EXPECT_EQ(b.GetCapacity(), 3);
    EXPECT_EQ(Items(b), (std::vector<String>{"", "", ""}));
    EXPECT_FALSE(b.AllocateElements(-1));
}

TEST_F(DCArrayTest, SlotsAnswerPositionsAndNullOutsideThem) {
    DCArray<int32_t> a = Make<int32_t>({4, 5});
    String name;
    // The name is simply the position as text. It is given even for 7, though the array holds two
    // elements; GetElement, by contrast, answers null outside the range.
    a.GetElementName(name, 7);
    EXPECT_EQ(name, "7");
    EXPECT_EQ(*static_cast<int32_t*>(a.GetElement(1)), 5);
    EXPECT_EQ(a.GetElement(2), nullptr);
    EXPECT_EQ(a.GetElement(-1), nullptr);
    EXPECT_FALSE(a.IsKeyed());
    EXPECT_EQ(a.GetKey(0), nullptr);
    EXPECT_EQ(a.GetValueClassDescription(), GetMetaClassDescription<int32_t>());
    EXPECT_EQ(a.GetContainerClassDescription(), GetMetaClassDescription<DCArray<int32_t>>());
}

TEST_F(DCArrayTest, AssignmentNeverLowersTheCapacityNorCopiesCallbacks) {
    DCArray<String> source = Make<String>({"a", "b"});
    ASSERT_EQ(source.GetCapacity(), 4);
    ASSERT_TRUE(source.mChangeCallbacks.Add(MakeFunctionDelegate(&CountCall)));

    DCArray<String> larger = Make<String>({"1", "2", "3", "4", "5"});
    larger = source;
    // The target already has room for 8 and keeps it, although the source has a capacity of 4.
    EXPECT_EQ(larger.GetCapacity(), 8);
    EXPECT_EQ(Items(larger), Items(source));

    DCArray<String> empty;
    empty = source;
    // A target without storage takes the source's capacity of 4, not its size of 2.
    EXPECT_EQ(empty.GetCapacity(), 4);
    EXPECT_EQ(Items(empty), Items(source));
    EXPECT_TRUE(empty.mChangeCallbacks.IsEmpty());

    DCArray<String> copy(source);
    EXPECT_EQ(copy.GetCapacity(), 4);
    EXPECT_TRUE(copy.mChangeCallbacks.IsEmpty());
    // The callbacks belong to the one array they were added to: neither assignment nor copying
    // passes them on, and the source keeps its own.
    EXPECT_EQ(source.mChangeCallbacks.Count(), 1u);
}

TEST_F(DCArrayTest, GrowthThatCannotGetMemoryKeepsTheElements) {
    DCArray<int32_t> a = Make<int32_t>({1, 2, 3});
    // Both requests come to at least 2 GiB of ints. A refusal must leave the old storage in place:
    // same three elements, same capacity of 4.
    EXPECT_FALSE(a.Resize(INT32_MAX - 2));
    EXPECT_FALSE(a.Resize(0x20000000));
    EXPECT_EQ(Items(a), (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(a.GetCapacity(), 4);
}

TEST_F(DCArrayTest, DescriptionHasTheContainerShape) {
    MetaClassDescription* d = GetMetaClassDescription<DCArray<Symbol>>();
    EXPECT_EQ(d->GetCleanTypeName(), "DCArray<Symbol>");
    EXPECT_TRUE(d->HasFlags(MetaFlag_Container));
    MetaMemberDescription* m = d->mFirstMember;
    ASSERT_NE(m, nullptr);
    // The interface base is listed as a member of its own, marked by its flag, ahead of mSize and
    // mCapacity. The order is checked because the members form a linked list that is walked from
    // mFirstMember.
    EXPECT_STREQ(m->mName, "Baseclass_ContainerInterface");
    EXPECT_EQ(m->mFlags, MetaFlag_BaseClass);
    EXPECT_EQ(m->mMemberType, GetMetaClassDescription<ContainerInterface>());
    ASSERT_NE(m = m->mNextMember, nullptr);
    EXPECT_STREQ(m->mName, "mSize");
    ASSERT_NE(m = m->mNextMember, nullptr);
    EXPECT_STREQ(m->mName, "mCapacity");
    EXPECT_EQ(m->mNextMember, nullptr);
    for (int32_t id : {74, 75, 15, 9, 10, 23, 54})
        EXPECT_NE(d->FindOperation(id), nullptr) << id;

    void* made = d->New();
    ASSERT_NE(made, nullptr);
    // The object gets an element before it is deleted, so that New and Delete are tried on an
    // array that owns storage.
    static_cast<DCArray<Symbol>*>(made)->PushBack(Symbol("x"));
    d->Delete(made);
}

// ---------------------------------------------------------------------------
// Stored form

TEST_F(DCArrayTest, GoldenBytesOfIntegerArrays) {
    // The cases cover an empty array, a negative value (-2 is stored as 0xFFFFFFFE) and
    // 0x01020304, whose four bytes all differ, so that swapped bytes would show.
    const std::vector<std::vector<int32_t>> cases = {{}, {7}, {1, -2}, {0x01020304, 0, 3}};
    for (const auto& items : cases) {
        DCArray<int32_t> a;
        Bytes expected = U32(uint32_t(items.size()));
        for (int32_t v : items) {
            a.PushBack(v);
            expected = Join({expected, U32(uint32_t(v))});
        }
        golden::Writer writer;
        ASSERT_EQ(Serialize(a, writer.Stream()), eMetaOp_Succeed);
        EXPECT_EQ(writer.Written(), expected) << items.size() << " elements";
        EXPECT_EQ(golden::WrittenStructure(a), ArrayEvents("DCArray", items.size()));

        golden::Reader reader(expected);
        DCArray<int32_t> back;
        EXPECT_EQ(Serialize(back, reader.Stream()), eMetaOp_Succeed);
        EXPECT_EQ(Items(back), items);
        // Nothing may be left over: a read that stopped early would misplace whatever follows the
        // array in a stream.
        EXPECT_EQ(reader.Left(), 0u);
    }
}

TEST_F(DCArrayTest, GoldenBytesOfStringBoolAndSymbolArrays) {
    DCArray<String> strings = Make<String>({"ab", "", "xyz"});
    EXPECT_EQ(Write(strings), Join({U32(3), Text("ab"), Text(""), Text("xyz")}));
    DCArray<String> oneString = Make<String>({"q"});
    EXPECT_EQ(Write(oneString), Join({U32(1), Text("q")}));

    DCArray<bool> bools = Make<bool>({true, false});
    EXPECT_EQ(Write(bools), Join({U32(2), {'1', '0'}}));

    // A symbol is its value; its empty text entry goes to the debug section.
    DCArray<Symbol> symbols = Make<Symbol>({Symbol(uint64_t(0x1122334455667788)), Symbol(uint64_t(5))});
    // The writer is kept here instead of calling Write, because the debug section and the current
    // section are checked as well.
    golden::Writer stream;
    ASSERT_EQ(Serialize(symbols, stream.Stream()), eMetaOp_Succeed);
    EXPECT_EQ(stream.Written(), Join({U32(2), U64(0x1122334455667788), U64(5)}));
    // One zero word per symbol: the length of its empty text.
    EXPECT_EQ(stream.Written(MetaStream::eSection_Debug), Join({U32(0), U32(0)}));
    // Writing a symbol switches to the debug section and has to switch back, or the next element
    // would land in the wrong section.
    EXPECT_EQ(stream.CurrentSection(), MetaStream::eSection_Default);

    // The reader gets the default section alone, which shows that the symbol values come back
    // without the debug texts.
    golden::Reader reader(stream.Written());
    DCArray<Symbol> back;
    EXPECT_EQ(Serialize(back, reader.Stream()), eMetaOp_Succeed);
    EXPECT_EQ(Items(back), Items(symbols));
}

TEST_F(DCArrayTest, ReadingAppendsToWhatTheArrayHolds) {
    golden::Reader reader(Join({U32(3), U32(7), U32(8), U32(9)}));
    DCArray<int32_t> a = Make<int32_t>({1, 2});
    EXPECT_EQ(Serialize(a, reader.Stream()), eMetaOp_Succeed);
    EXPECT_EQ(Items(a), (std::vector<int32_t>{1, 2, 7, 8, 9}));
}

TEST_F(DCArrayTest, ACountOfZeroOrLessReadsNothing) {
    for (int32_t count : {0, -5}) {
        // The 99 after the count is bait: position 4 at the end proves that the count was consumed
        // and nothing else. A count of -5 is treated like 0 and is no error.
        golden::Reader reader(Join({U32(uint32_t(count)), U32(99)}));
        DCArray<int32_t> a = Make<int32_t>({1});
        EXPECT_EQ(Serialize(a, reader.Stream()), eMetaOp_Succeed);
        EXPECT_EQ(Items(a), (std::vector<int32_t>{1}));
        EXPECT_EQ(reader.Pos(), 4u);
    }
}

TEST_F(DCArrayTest, DamagedCountsFailCleanly) {
    // More elements than the bytes left could hold: refused before any storage.
    golden::Reader oversized(Join({U32(0x7FFFFFFF), U32(1)}));
    DCArray<int32_t> a;
    EXPECT_EQ(Serialize(a, oversized.Stream()), eMetaOp_Fail);
    EXPECT_EQ(a.GetCapacity(), 0);

    // A count the bytes could hold whose last element is cut short.
    golden::Reader truncated(Join({U32(3), U32(7), U32(8), {1, 2}}));
    DCArray<int32_t> b;
    EXPECT_EQ(Serialize(b, truncated.Stream()), eMetaOp_Fail);
    EXPECT_EQ(b.GetSize(), 3);
    EXPECT_EQ(b[0], 7);
    EXPECT_EQ(b[1], 8);

    // No count at all.
    golden::Reader empty(Bytes{});
    DCArray<int32_t> c = Make<int32_t>({4});
    EXPECT_EQ(Serialize(c, empty.Stream()), eMetaOp_Fail);
    EXPECT_EQ(Items(c), (std::vector<int32_t>{4}));

    // Strings whose stored length runs past the end.
    golden::Reader text(Join({U32(1), U32(1000), {'a', 'b'}}));
    DCArray<String> d;
    EXPECT_EQ(Serialize(d, text.Stream()), eMetaOp_Fail);
    ASSERT_EQ(d.GetSize(), 1);
    // The string keeps the two characters that were there, and its element stays in the array
    // although the read failed.
    EXPECT_EQ(d[0], "ab");
}

TEST_F(DCArrayTest, ACountWhoseStorageCannotBeReservedAnswersOutOfMemory) {
    Bytes stored = U32(4096);
    // One byte per element follows the count, enough to get past the check for damaged counts. The
    // read then fails at the reservation, which has an answer of its own, eMetaOp_OutOfMemory, and
    // consumes nothing beyond the count.
    stored.resize(4 + 4096);
    golden::Reader reader(stored);
    DCArray<Huge> a;
    EXPECT_EQ(Serialize(a, reader.Stream()), eMetaOp_OutOfMemory);
    EXPECT_EQ(a.GetSize(), 0);
    EXPECT_EQ(reader.Pos(), 4u);
}

// Elements of a type that is never serialized take no bytes: their count
// is no sign of damage, and the array answers "not applicable". A reader
// gets one empty element and sizes nothing by the count, however large.
TEST_F(DCArrayTest, ElementsThatAreNeverStoredKeepTheirCount) {
    DCArray<UnstoredElement> a;
    for (int32_t i = 0; i < 3; ++i)
        a.PushBack(UnstoredElement{i});
    golden::Writer writer;
    EXPECT_EQ(Serialize(a, writer.Stream()), eMetaOp_Invalid);
    EXPECT_EQ(writer.Written(), U32(3));

    golden::Reader reader(writer.Written());
    DCArray<UnstoredElement> back;
    EXPECT_EQ(Serialize(back, reader.Stream()), eMetaOp_Invalid);
    EXPECT_EQ(back.GetSize(), 1);

    golden::Reader huge(U32(0x7FFFFFFF));
    DCArray<UnstoredElement> hugeBack;
    EXPECT_EQ(Serialize(hugeBack, huge.Stream()), eMetaOp_Invalid);
    EXPECT_EQ(hugeBack.GetSize(), 1);
    // The capacity stays within the first growth step, so the huge count was never used for a
    // reservation. The same count ahead of ints is answered with eMetaOp_Fail.
    EXPECT_LE(hugeBack.GetCapacity(), 4);
}

// In the JSON stream the array object of never-stored elements holds the
// first element's anonymous object, where the element walk stops on its
// "not applicable"; a reader gets its one empty element from it.
TEST_F(DCArrayTest, NeverStoredElementsKeepTheFirstElementsObjectInJson) {
    DCArray<UnstoredElement> a;
    for (int32_t i = 0; i < 3; ++i)
        a.PushBack(UnstoredElement{i});
    golden::JsonWriter writer;
    EXPECT_EQ(Perform(a, MetaOperation_Serialize, &writer.Stream()), eMetaOp_Invalid);
    // The text must be taken from Close, as the reader below parses it as a complete document.
    const String text = writer.Close();
    // Three elements went in, but the array holds a single empty object, since the walk ended at
    // the first.
    EXPECT_NE(text.find(golden::Keys("<DCArray>:[{}]").c_str()), String::npos) << text.c_str();

    golden::JsonReader reader(text);
    ASSERT_TRUE(reader.Attached());
    DCArray<UnstoredElement> back;
    EXPECT_EQ(Perform(back, MetaOperation_Serialize, &reader.Stream()), eMetaOp_Invalid);
    EXPECT_EQ(back.GetSize(), 1);

    // Without elements nobody answers "not applicable", so an empty array of the same type is
    // written successfully.
    DCArray<UnstoredElement> none;
    golden::JsonWriter empty;
    EXPECT_EQ(Perform(none, MetaOperation_Serialize, &empty.Stream()), eMetaOp_Succeed);
    EXPECT_NE(empty.Close().find(golden::Keys("<DCArray>:[]").c_str()), String::npos);
}

// ---------------------------------------------------------------------------
// Element walks

TEST_F(DCArrayTest, WritingStopsAtTheFirstElementThatFails) {
    DCArray<ProbeElement> a = Make<ProbeElement>({1, 2, 3});
    ProbeElement::AnswerFor(2, eMetaOp_Invalid);
    golden::Writer stream;
    EXPECT_EQ(Serialize(a, stream.Stream()), eMetaOp_Invalid);
    EXPECT_EQ(ProbeElement::ValuesOf(MetaOperation_Serialize), (std::vector<int32_t>{1, 2}));
    // The count goes out before the walk and still says 3. The probe holding 2 had written its
    // value before it answered, and the array returns that answer unchanged.
    EXPECT_EQ(stream.Written(), Join({U32(3), U32(1), U32(2)}));
}

TEST_F(DCArrayTest, ReadingKeepsTheElementThatFailed) {
    golden::Reader reader(Join({U32(3), U32(5), U32(6), U32(7)}));
    // The script matches the value just read, so the second element fails after it has been
    // filled. It stays in the array, and the 7 behind it is never read.
    ProbeElement::AnswerFor(6, eMetaOp_Fail);
    DCArray<ProbeElement> a;
    EXPECT_EQ(Serialize(a, reader.Stream()), eMetaOp_Fail);
    EXPECT_EQ(Items(a), (std::vector<ProbeElement>{5, 6}));
}

TEST_F(DCArrayTest, FinishCrcAndPreloadVisitEveryElement) {
    DCArray<ProbeElement> a = Make<ProbeElement>({1, 2, 3});
    MetaClassDescription* d = GetMetaClassDescription<DCArray<ProbeElement>>();
    // Stays in force for the three operations below. Unlike the serializing walks, none of them
    // stops at the failing element.
    ProbeElement::AnswerFor(2, eMetaOp_Fail);

    EXPECT_EQ(Meta::PerformOperation(&a, d, nullptr, MetaOperation_SerializeFinish, nullptr), eMetaOp_Fail);
    EXPECT_EQ(ProbeElement::ValuesOf(MetaOperation_SerializeFinish), (std::vector<int32_t>{1, 2, 3}));

    // The probe's CRC step is crc * 31 + value; the array adds one per element.
    ObjectCrcState state;
    EXPECT_EQ(Meta::PerformOperation(&a, d, nullptr, MetaOperation_ObjectCrc, &state), eMetaOp_Fail);
    // Worked out from 0: 1 + 1 = 2, then 2 * 31 + 2 + 1 = 65, then 65 * 31 + 3 + 1 = 2019. Without
    // the added ones it would be 1026, the DArray result for the same values.
    EXPECT_EQ(state.mCrc, (((0u * 31 + 1 + 1) * 31 + 2 + 1) * 31 + 3 + 1));

    // The preload answers success even with the failure for 2 still scripted; the visit record
    // shows that each element was reached.
    EXPECT_EQ(Meta::PerformOperation(&a, d, nullptr, MetaOperation_PreloadDependentResources, nullptr),
              eMetaOp_Succeed);
    EXPECT_EQ(ProbeElement::ValuesOf(MetaOperation_PreloadDependentResources),
              (std::vector<int32_t>{1, 2, 3}));

    DCArray<ProbeElement> empty;
    EXPECT_EQ(Meta::PerformOperation(&empty, d, nullptr, MetaOperation_SerializeFinish, nullptr),
              eMetaOp_Succeed);
}

TEST_F(DCArrayTest, EquivalenceComparesSizesThenPairsInOrder) {
    MetaClassDescription* d = GetMetaClassDescription<DCArray<ProbeElement>>();
    struct Case {
        std::vector<int32_t> a, b;
        bool equal;
        size_t pairsVisited;
    };
    // Arrays of different size are unequal without a look at their elements, hence 0 visits. In
    // the last case the walk ends at the pair 2 and 5, the second one, and never reaches the equal
    // 3s.
    const Case cases[] = {
        {{}, {}, true, 0},
        {{1, 2}, {1, 2}, true, 2},
        {{1, 2}, {1}, false, 0},
        {{1, 2, 3}, {1, 5, 3}, false, 2},
    };
    for (const Case& c : cases) {
        ProbeElement::Reset();
        DCArray<ProbeElement> a, b;
        for (int32_t v : c.a)
            a.PushBack(v);
        for (int32_t v : c.b)
            b.PushBack(v);
        // The flag starts as the opposite of the expected result, so an operation that forgot to
        // set it would fail in every case, the empty arrays included.
        EquivalenceRequest request{!c.equal, &b};
        // Success means that the comparison took place; whether the arrays are equal is told by
        // the request alone.
        EXPECT_EQ(Meta::PerformOperation(&a, d, nullptr, MetaOperation_Equivalence, &request),
                  eMetaOp_Succeed);
        EXPECT_EQ(request.mbEqual, c.equal);
        EXPECT_EQ(ProbeElement::ValuesOf(MetaOperation_Equivalence).size(), c.pairsVisited);
    }
}

TEST_F(DCArrayTest, FromTextEmptiesTheArrayAndNotifiesOnce) {
    // Static because the callback is a lambda without captures, which the plus sign turns into a
    // plain function pointer. It is zeroed by hand since a static keeps its value when the test is
    // repeated in one process.
    static int sCalls;
    sCalls = 0;
    DCArray<int32_t> a = Make<int32_t>({1, 2, 3});
    a.mChangeCallbacks.Add(MakeFunctionDelegate(+[](ContainerInterface*) { ++sCalls; }));
    String text("1,2");
    EXPECT_EQ(Meta::PerformOperation(&a, GetMetaClassDescription<DCArray<int32_t>>(), nullptr,
                                     MetaOperation_FromString, &text),
              eMetaOp_Succeed);
    // The text "1,2" is not parsed into elements: the old three are removed, none are added, and
    // the callback runs once for the whole change, not once per element.
    EXPECT_EQ(a.GetSize(), 0);
    EXPECT_EQ(sCalls, 1);
}

}  // namespace
