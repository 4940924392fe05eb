// The arrays, lists and maps start-up registers for stored data to name:
// found by their clean names with their shapes, made and edited through
// their descriptions alone (the element each makes when given none, indices
// past either end, the element count a read appends to, where a write stops,
// how array and list checksums differ), the map keyed by description
// pointers that stores no keys, the nested Symbol maps' stored form, and the
// Symbol list that only its first request registers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gameengine/core/math/color.h"
#include "gameengine/meta/hosted/dlgobjid.h"
#include "gameengine/meta/system/containers/list.h"
#include "gameengine/meta/system/containers/map.h"
#include "gameengine/meta/system/registration/metacatalogue.h"
#include "gameengine/meta/system/types/metacommon.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/meta/system/containers/set.h"
#include "meta/propertysetfixture.h"
#include "support/describedobject.h"
#include "support/goldennames.h"
#include "support/goldenstream.h"
#include "support/logcapture.h"
#include "support/performoperation.h"
#include "support/probeelement.h"

namespace registeredcontainers_test {

using golden::Bytes;
using golden::Join;
using golden::U32;
using golden::U64;

using DescriptionCounts = Map<const MetaClassDescription*, int32_t>;

// Looks among registered descriptions alone, with no fallback to the catalogue, so a null answer
// means that nothing has registered the name so far. The shape test and the Symbol list test
// depend on that.
MetaClassDescription* Find(const char* cleanName) {
    return MetaClassDescription::FindByTypeSymbol(Symbol(cleanName));
}

using Made = testsupport::DescribedObject;

// Registers the engine's types ahead of each test and clears what the probe elements hold over
// from the one before.
class RegisteredContainers : public ::testing::Test {
protected:
    void SetUp() override {
        Meta::InstallAreaCatalogues();
        Meta::RegisterEngineTypes();
        // The probe's forced answers and its record of calls are reached through static functions
        // and so outlive a test. Without the reset, a failure asked for with AnswerFor could reach
        // the next one.
        ProbeElement::Reset();
    }
    // As a fixture member it is built before SetUp and destroyed after the test body, so it
    // outlasts the handles that are local to a test.
    propset_test::HandleTableScope mTable;
};

TEST_F(RegisteredContainers, StartUpRegistersEachWithItsShape) {
    using namespace testsupport;
    // The names are looked up by their Symbol and must match to the letter, including "__ptr64"
    // and the space between closing brackets.
    const ContainerShape shapes[] = {
        ArrayShape("DCArray<Handle<AudioData> >"),
        ArrayShape("DCArray<Handle<K7Texture> >"),
        ArrayShape("DCArray<K7MeshPropertyEntry>"),
        ListShape("List<Handle<AudioData> >"),
        ListShape("List<Handle<D3DMesh> >"),
        ListShape("List<Handle<K7Texture> >"),
        ListShape("List<Handle<SoundData> >"),
        MapShape("Map<MetaClassDescription const * __ptr64,int,less<MetaClassDescription const * __ptr64> >"),
        MapShape("Map<PreloadPackage::ResourceKey,PreloadPackage::ResourceSeenTimes,"
                 "less<PreloadPackage::ResourceKey> >"),
        MapShape("Map<Symbol,DCArray<LanguageResLocal>,less<Symbol> >"),
        MapShape("Map<unsigned int,Font::GlyphInfo,less<unsigned int> >"),
        MapShape("Map<unsigned int,LanguageRes,less<unsigned int> >"),
    };
    for (const ContainerShape& shape : shapes)
        ExpectContainerShape(Find(shape.mName), shape);

    // The records the arrays hold and the description-pointer key.
    MetaClassDescription* entry = Find("K7MeshPropertyEntry");
    ASSERT_NE(entry, nullptr);
    // The vectors compare in order, so moving a member within the record fails this as surely as
    // renaming one.
    EXPECT_EQ(golden::MemberNames(entry),
              (std::vector<std::string>{"mIncludeFilter", "mExcludeFilter", "mhProperties", "mPriority"}));
    EXPECT_EQ(golden::MemberFlags(entry), (std::vector<uint32_t>{0, 0, 0, 0}));
    EXPECT_TRUE(golden::OperationIds(entry).empty());
    // Compares addresses: the array must name the very description found under the element's name,
    // not a second one with equal contents.
    EXPECT_EQ(Made(Find("DCArray<K7MeshPropertyEntry>")).Container()->GetValueClassDescription(), entry);
    MetaClassDescription* parallel = Find("DlgNodeInstanceParallel::ElemInstanceData");
    ASSERT_NE(parallel, nullptr);
    EXPECT_EQ(golden::MemberNames(parallel), std::vector<std::string>{"mElemID"});
    EXPECT_TRUE(golden::OperationIds(parallel).empty());
}

TEST_F(RegisteredContainers, TheDescriptionPointerKeyHasNoTypeFunctions) {
    MetaClassDescription* key = GetMetaClassDescription<const MetaClassDescription*>();
    EXPECT_EQ(key->GetCleanTypeName(), "MetaClassDescription const * __ptr64");
    EXPECT_EQ(key->mSize, sizeof(void*));
    // Without type functions New has nothing to make an object with and answers null. The
    // description still gives a name and a pointer's size, which is enough for the map to report
    // it as its key type.
    EXPECT_EQ(key->mTypeFunctions, nullptr);
    EXPECT_EQ(key->New(), nullptr);
    EXPECT_EQ(key->mFirstMember, nullptr);
    EXPECT_TRUE(golden::OperationIds(key).empty());
    DescriptionCounts counts;
    EXPECT_EQ(counts.GetKeyClassDescription(), key);
}

// The stored form holds the count and the values; a read can give the keys
// no value but null, so every stored entry lands on the one null key. The
// read answers success and logs it once, and what follows in the stream
// reads as written.
TEST_F(RegisteredContainers, ADescriptionMapStoresNoKeysAndReadsBackOnTheNullKey) {
    MetaClassDescription* first = GetMetaClassDescription<int32_t>();
    MetaClassDescription* second = GetMetaClassDescription<float>();
    DescriptionCounts counts{{first, 11}, {second, 22}};
    // The map sorts its keys by address, and which description lies lower can change from run to
    // run, so the expected order is worked out here. std::less orders any two pointers, which the
    // built-in comparison does not promise for unrelated objects. If first lies lower, the values
    // are stored as 11 and then 22.
    const int32_t lower = std::less<const MetaClassDescription*>()(first, second) ? 11 : 22;
    const int32_t higher = lower == 11 ? 22 : 11;

    golden::Writer writer;
    EXPECT_EQ(Perform(counts, MetaOperation_Serialize, &writer.Stream()), eMetaOp_Succeed);
    // Twelve bytes in all: the count and two values of four bytes each, with nothing in between
    // for the keys.
    EXPECT_EQ(writer.Written(), Join({U32(2), U32(uint32_t(lower)), U32(uint32_t(higher))}));

    // Stored right behind the map. If the read skipped bytes for keys, or took too few for the
    // values, the number read after it would not be 0x5151.
    const int32_t marker = 0x5151;
    const Bytes file =
        testsupport::StoredFileOf(&counts, GetMetaClassDescription<DescriptionCounts>(), &marker);
    MetaStream reader;
    ASSERT_TRUE(AttachReader(reader, file));
    DescriptionCounts back;
    testsupport::LogCapture log;
    EXPECT_EQ(Perform(back, MetaOperation_Serialize, &reader), eMetaOp_Succeed);
    int32_t trailer = 0;
    EXPECT_TRUE(reader.serialize_int32(trailer));
    EXPECT_EQ(trailer, 0x5151) << "the stream stays in step";
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back.begin()->first, nullptr);
    // Both stored entries go to the null key and the later one replaces the earlier, so the value
    // left is the one written last. With 11 and 22 stored in that order, 22 remains.
    EXPECT_EQ(back.begin()->second, higher);
    // Two entries were read but one line is logged: the message comes once for the read, not once
    // per entry.
    EXPECT_EQ(log.mLines.size(), 1u);
    EXPECT_TRUE(log.Has("pointer keys"));
}

TEST_F(RegisteredContainers, ADescriptionMapNamesNoEntryAndComparesKeysAsPointers) {
    MetaClassDescription* a = GetMetaClassDescription<int32_t>();
    MetaClassDescription* b = GetMetaClassDescription<float>();
    DescriptionCounts counts{{a, 3}, {b, 4}};
    // Covers both real entries, the index just past them and a negative one. The name starts as
    // "unset", so an empty result shows that the call cleared it and did not merely leave it
    // alone.
    for (int32_t index : {0, 1, 2, -1}) {
        String name("unset");
        counts.GetElementName(name, index);
        EXPECT_TRUE(name.empty()) << index;
    }
    ContainerInterface::Iterator it = counts.CreateIterator();
    String name("unset");
    counts.IteratorGetElementName(it, name);
    EXPECT_TRUE(name.empty());
    // The iterator carries its own state and the function that frees it, and whoever created the
    // iterator has to make this call.
    it.mpDeleter(it.mpState);

    // Keys fold nothing into the checksum: only the values do.
    DescriptionCounts onA{{a, 3}}, onB{{b, 3}};
    // The three states start out alike, so any difference between them could only come from what
    // the operations fold in.
    ObjectCrcState crcA, crcB, crcValue;
    EXPECT_EQ(Perform(onA, MetaOperation_ObjectCrc, &crcA), eMetaOp_Succeed);
    EXPECT_EQ(Perform(onB, MetaOperation_ObjectCrc, &crcB), eMetaOp_Succeed);
    int32_t three = 3;
    EXPECT_EQ(Perform(three, MetaOperation_ObjectCrc, &crcValue), eMetaOp_Succeed);
    EXPECT_EQ(crcA.mCrc, crcB.mCrc);
    // Matching the bare number 3 shows more than that the key is left out: the map adds neither
    // its count nor a step per entry.
    EXPECT_EQ(crcA.mCrc, crcValue.mCrc);

    // Equal only for the same descriptions holding equal values.
    EXPECT_TRUE(Equal(onA, DescriptionCounts{{a, 3}}));
    // The two maps share a checksum and are still unequal, so an equal checksum must not be taken
    // for equal maps of this type.
    EXPECT_FALSE(Equal(onA, onB));
    EXPECT_FALSE(Equal(onA, DescriptionCounts{{a, 5}}));
}

// Both "unsigned int" maps key by 4-byte unsigned numbers: a key above
// 0x7FFFFFFF sorts last, and the stored key is 4 bytes.
TEST_F(RegisteredContainers, UnsignedIntKeysAreFourByteUnsignedNumbers) {
    for (const char* name : {"Map<unsigned int,Font::GlyphInfo,less<unsigned int> >",
                             "Map<unsigned int,LanguageRes,less<unsigned int> >"}) {
        SCOPED_TRACE(name);
        Made made(Find(name));
        ContainerInterface* map = made.Container();
        EXPECT_EQ(map->GetKeyClassDescription(), GetMetaClassDescription<uint32_t>());
        // Read as signed, 0x80000005 is -2147483643 and would sort before 5. The high key goes in
        // first, so the order found below comes from the comparison and not from the order of
        // insertion.
        const uint32_t high = 0x80000005u, low = 5u;
        // Both calls pass index 0, yet two entries result: when a key is given, the key picks the
        // entry. The null value leaves each entry with a default one.
        map->SetElement(0, &high, nullptr, nullptr);
        map->SetElement(0, &low, nullptr, nullptr);
        ASSERT_EQ(map->GetNumElements(), 2);
        EXPECT_EQ(*static_cast<const uint32_t*>(map->GetKey(0)), low);
        EXPECT_EQ(*static_cast<const uint32_t*>(map->GetKey(1)), high);
        String text;
        map->GetElementName(text, 1);
        // 0x80000005 printed as an unsigned decimal; a signed conversion would print a minus sign.
        EXPECT_EQ(text, "2147483653");

        // The second writer stores one default value by itself, so the whole map can be checked
        // without spelling out the layout of GlyphInfo or LanguageRes.
        golden::Writer whole, value;
        EXPECT_EQ(made.Perform(MetaOperation_Serialize, &whole.Stream()), eMetaOp_Succeed);
        EXPECT_EQ(Meta::PerformOperation(map->GetElement(0), map->GetValueClassDescription(), nullptr,
                                         MetaOperation_Serialize, &value.Stream()),
                  eMetaOp_Succeed);
        const Bytes element = value.Written();
        // Both entries hold default values, so the same bytes stand behind either key.
        EXPECT_EQ(whole.Written(), Join({U32(2), U32(low), element, U32(high), element}));
    }
}

// Each instance made through its description makes its own default element
// when given none: opaque black colours, the null dialog object id, empty
// property sets and handles. AddElement at 0 puts the new element first.
TEST_F(RegisteredContainers, AddElementWithoutAValueMakesTheDefaultElement) {
    // The check gets an untyped pointer because the container interface hands elements out that
    // way; the row knows which type to cast to. The lambdas capture nothing, which lets them
    // convert to plain function pointers.
    struct Case {
        const char* name;
        bool (*isDefault)(const void* element);
    };
    const Case cases[] = {
        {"DCArray<Color>",
         [](const void* e) {
             return *static_cast<const Color*>(e) == Color{0.0f, 0.0f, 0.0f, 1.0f};
         }},
        {"List<Color>",
         [](const void* e) {
             return *static_cast<const Color*>(e) == Color{0.0f, 0.0f, 0.0f, 1.0f};
         }},
        {"DCArray<DlgNodeInstanceParallel::ElemInstanceData>",
         [](const void* e) {
             uint64_t id = 0;
             // mElemID is the record's one member, so its 64-bit id is read from the start of the
             // element.
             std::memcpy(&id, e, sizeof id);
             return id == DlgObjID::kNullValue;
         }},
        {"DCArray<PropertySet>",
         [](const void* e) { return static_cast<const PropertySet*>(e)->GetKeyCount() == 0; }},
        {"DCArray<Handle<AudioData> >",
         [](const void* e) { return static_cast<const HandleBase*>(e)->GetObjectInfo() == nullptr; }},
        {"List<Handle<SoundData> >",
         [](const void* e) { return static_cast<const HandleBase*>(e)->GetObjectInfo() == nullptr; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Made made(Find(c.name));
        ASSERT_NE(made.Get(), nullptr);
        ContainerInterface* container = made.Container();
        // The null third argument means that no value is given, so the container has to make the
        // element itself.
        container->AddElement(0, nullptr, nullptr, nullptr);
        ASSERT_EQ(container->GetNumElements(), 1);
        EXPECT_TRUE(c.isDefault(container->GetElement(0)));
    }

    Made colours(Find("DCArray<Color>"));
    const Color red{1.0f, 0.0f, 0.0f, 1.0f};
    // Red goes in at index 0 and the default is then added at index 0 as well, which moves red to
    // index 1. Had the second call appended or overwritten, red would not be found there.
    colours.Container()->AddElement(0, nullptr, &red, nullptr);
    colours.Container()->AddElement(0, nullptr, nullptr, nullptr);
    ASSERT_EQ(colours.Container()->GetNumElements(), 2);
    EXPECT_EQ(*static_cast<Color*>(colours.Container()->GetElement(0)), (Color{0.0f, 0.0f, 0.0f, 1.0f}));
    EXPECT_EQ(*static_cast<Color*>(colours.Container()->GetElement(1)), red);
}

// Growing an array of whole values by a count constructs each new element,
// so the array can be walked and destroyed at once.
TEST_F(RegisteredContainers, AllocateElementsConstructsTheElementsItAdds) {
    // These elements own or refer to other data, so raw memory taken for one of them would do harm
    // as soon as it was used or destroyed.
    for (const char* name : {"DCArray<PropertySet>", "DCArray<DCArray<String> >",
                             "DCArray<Handle<K7Texture> >", "DCArray<K7MeshPropertyEntry>"}) {
        SCOPED_TRACE(name);
        Made made(Find(name));
        ContainerInterface* container = made.Container();
        // The array starts empty, and asking for 3 raises its element count to 3 at once, not just
        // the room it has set aside.
        ASSERT_TRUE(container->AllocateElements(3));
        ASSERT_EQ(container->GetNumElements(), 3);
        MetaClassDescription* element = container->GetValueClassDescription();
        // A lone element made by the same description serves as the yardstick for a default one.
        Made fresh(element);
        for (int32_t i = 0; i < 3; ++i) {
            // The answer starts out false, so an operation that never set it would fail the check
            // and not pass unnoticed.
            EquivalenceRequest same{false, fresh.Get()};
            Meta::PerformOperation(container->GetElement(i), element, nullptr, MetaOperation_Equivalence,
                                   &same);
            EXPECT_TRUE(same.mbEqual) << i;
        }
        golden::Writer writer;
        // Writing walks through every element, and the end of the loop body destroys the array, so
        // both uses follow straight after the growth.
        EXPECT_EQ(made.Perform(MetaOperation_Serialize, &writer.Stream()), eMetaOp_Succeed);
    }
}

TEST_F(RegisteredContainers, ListIndicesPastEitherEnd) {
    // An edit is made through the container interface on a list holding before, and the list must
    // then hold after.
    struct Case {
        const char* what;
        std::vector<int32_t> before;
        void (*edit)(ContainerInterface* list);
        std::vector<int32_t> after;
    };
    // Static, so the lambdas can take its address without capturing it; with a capture they would
    // no longer convert to function pointers.
    static const int32_t kNine = 9;
    // A negative index counts as 0 for adding, setting and removing, and an index past the end
    // adds at the back: 7 on {1, 2} gives {1, 2, 9}. On an empty list, removing and setting change
    // nothing; setting does not create the missing element.
    const Case cases[] = {
        {"a negative index inserts first",
         {1, 2},
         [](ContainerInterface* l) { l->AddElement(-4, nullptr, &kNine, nullptr); },
         {9, 1, 2}},
        {"an index past the count appends",
         {1, 2},
         [](ContainerInterface* l) { l->AddElement(7, nullptr, &kNine, nullptr); },
         {1, 2, 9}},
        {"no value appends the default",
         {1},
         [](ContainerInterface* l) { l->AddElement(1, nullptr, nullptr, nullptr); },
         {1, 0}},
        {"a negative index removes the first",
         {1, 2, 3},
         [](ContainerInterface* l) { l->RemoveElement(-1); },
         {2, 3}},
        {"a negative index sets the first",
         {1, 2},
         [](ContainerInterface* l) { l->SetElement(-2, nullptr, &kNine, nullptr); },
         {9, 2}},
        {"removing from an empty list", {}, [](ContainerInterface* l) { l->RemoveElement(0); }, {}},
        {"setting in an empty list",
         {},
         [](ContainerInterface* l) { l->SetElement(0, nullptr, &kNine, nullptr); },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Made made(Find("List<int>"));
        // The typed pointer is used to fill the list and read it back, so that only the edit under
        // test goes through the interface.
        auto* list = static_cast<List<int32_t>*>(made.Get());
        list->assign(c.before.begin(), c.before.end());
        c.edit(made.Container());
        EXPECT_EQ(std::vector<int32_t>(list->begin(), list->end()), c.after);
    }
}

TEST_F(RegisteredContainers, AListIsItsCountAndItsElements) {
    List<int32_t> list{5, 7};
    golden::Writer writer;
    EXPECT_EQ(Perform(list, MetaOperation_Serialize, &writer.Stream()), eMetaOp_Succeed);
    // The numbers are stored in four bytes each with the lowest byte first: count 2, then 5, then
    // 7.
    EXPECT_EQ(writer.Written(), (Bytes{0x02, 0, 0, 0, 0x05, 0, 0, 0, 0x07, 0, 0, 0}));
    golden::Writer empty;
    List<int32_t> none;
    EXPECT_EQ(Perform(none, MetaOperation_Serialize, &empty.Stream()), eMetaOp_Succeed);
    // An empty list still writes its count, so a reader finds four zero bytes and not an empty
    // stream.
    EXPECT_EQ(empty.Written(), (Bytes{0, 0, 0, 0}));
}

// An array adds one to the running checksum after each element; a list
// folds in its elements' checksums alone, so a list of elements matches the
// elements checked one after the other.
TEST_F(RegisteredContainers, ArraysAddOnePerElementToTheChecksumListsNothing) {
    // perElementStep says whether the container adds one to the checksum after each element, which
    // is where arrays and lists part ways.
    struct Case {
        const char* name;
        bool perElementStep;
    };
    const Case cases[] = {
        {"DCArray<Color>", true},
        {"DCArray<Handle<K7Texture> >", true},
        {"DCArray<K7MeshPropertyEntry>", true},
        {"List<Color>", false},
        {"List<Handle<D3DMesh> >", false},
        {"List<int>", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Made made(Find(c.name));
        ContainerInterface* container = made.Container();
        // Three elements, because a single one could not show whether the step comes after every
        // element or once per container.
        for (int32_t i = 0; i < 3; ++i)
            container->AddElement(i, nullptr, nullptr, nullptr);
        ObjectCrcState whole;
        EXPECT_EQ(made.Perform(MetaOperation_ObjectCrc, &whole), eMetaOp_Succeed);
        ObjectCrcState folded;
        MetaClassDescription* element = container->GetValueClassDescription();
        // Rebuilds the container's checksum by hand, passing one running state through the
        // elements in order. The step belongs inside the loop because the next element continues
        // from the raised value; adding 3 at the end need not give the same number.
        for (int32_t i = 0; i < 3; ++i) {
            Meta::PerformOperation(container->GetElement(i), element, nullptr, MetaOperation_ObjectCrc,
                                   &folded);
            if (c.perElementStep) ++folded.mCrc;
        }
        EXPECT_EQ(whole.mCrc, folded.mCrc);
    }
}

TEST_F(RegisteredContainers, AnArrayReadAppendsToTheElementsItHolds) {
    const Color a{0.1f, 0.2f, 0.3f, 0.4f}, b{0.5f, 0.6f, 0.7f, 0.8f};
    DCArray<Color> stored;
    // The order a, b, a lets the final check notice elements that arrive reversed or are stored
    // once too few.
    for (const Color& c : {a, b, a})
        stored.PushBack(c);
    golden::Writer writer;
    EXPECT_EQ(Perform(stored, MetaOperation_Serialize, &writer.Stream()), eMetaOp_Succeed);

    DCArray<Color> held;
    // Two elements are already there before the read. The stored count says how many to add, not
    // how many to end up with, so 2 held and 3 stored give 5. Code that wants exactly the stored
    // elements must read into an empty array.
    held.PushBack(b);
    held.PushBack(b);
    golden::Reader reader(writer.Written());
    EXPECT_EQ(Perform(held, MetaOperation_Serialize, &reader.Stream()), eMetaOp_Succeed);
    ASSERT_EQ(held.GetSize(), 5);
    // The held pair keeps its place in front and the stored three follow in the order they were
    // written.
    const Color expected[] = {b, b, a, b, a};
    for (int32_t i = 0; i < 5; ++i)
        EXPECT_EQ(held[i], expected[i]) << i;
}

// The array's answer is the failing element's, and nothing behind it is written.
TEST_F(RegisteredContainers, AnArrayWriteStopsAtTheElementThatFails) {
    Made made(Find("DCArray<PropertySet>"));
    ContainerInterface* container = made.Container();
    for (int32_t i = 0; i < 3; ++i) {
        container->AddElement(i, nullptr, nullptr, nullptr);
        // The elements carry probe values 1, 2 and 3, so the record of calls shows which of them
        // the write reached.
        static_cast<PropertySet*>(container->GetElement(i))->SetKeyValue("probe", ProbeElement(i + 1));
    }
    // The failure is tied to the probe value 2, which sits in the middle element, so there is one
    // element before it and one behind it.
    ProbeElement::AnswerFor(2, eMetaOp_Fail);
    golden::Writer writer;
    EXPECT_EQ(made.Perform(MetaOperation_Serialize, &writer.Stream()), eMetaOp_Fail);
    // 2 is listed because that element was asked and failed; 3 is missing because the write ended
    // before reaching it.
    EXPECT_EQ(ProbeElement::ValuesOf(MetaOperation_Serialize), (std::vector<int32_t>{1, 2}));
}

// One outer key, one inner key, an empty set: count 1, outer key, count 1,
// inner key, set count 0.
TEST_F(RegisteredContainers, NestedSymbolMapsStoreEachLevelInTurn) {
    MetaClassDescription* d =
        Find("Map<Symbol,Map<Symbol,Set<Symbol,less<Symbol> >,less<Symbol> >,less<Symbol> >");
    // Checked before the object is made, since everything below works through this description.
    ASSERT_NE(d, nullptr);
    Made made(d);
    const Symbol outer("outer"), inner("inner");
    ContainerInterface* container = made.Container();
    // With a key and no value, the entry gets a default inner map, which is then filled in place.
    container->SetElement(0, &outer, nullptr, nullptr);
    // The element comes back as an untyped pointer to the map, so it is cast to the map's own type
    // first and then to the interface. Casting straight to the interface would be right only if
    // that base lay at the very start of the map.
    auto* value =
        static_cast<ContainerInterface*>(static_cast<Map<Symbol, Set<Symbol>>*>(container->GetElement(0)));
    ASSERT_EQ(container->GetNumElements(), 1);
    value->SetElement(0, &inner, nullptr, nullptr);
    golden::Writer writer;
    EXPECT_EQ(made.Perform(MetaOperation_Serialize, &writer.Stream()), eMetaOp_Succeed);
    // 28 bytes: three counts of four bytes and two Symbols of eight. The empty set still stores
    // its count.
    EXPECT_EQ(writer.Written(), Join({U32(1), U64(outer.GetCRC()), U32(1), U64(inner.GetCRC()), U32(0)}));
}

// Start-up registration makes the Symbol list (the save code's), and the
// list of Symbol lists names that one description as its element. The
// check runs in a fresh process, where nothing asked for either before.
TEST(RegisteredSymbolList, TheListOfListsNamesTheStartUpInstance) {
    // In this style the child runs the test program again from the start, where a plain fork would
    // inherit whatever earlier tests had already registered.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Expectations that fail in the child do not reach the parent, so the result travels as the
    // exit code: 0 only if both conditions hold. _Exit ends the child there, without running the
    // destructors of static objects.
    EXPECT_EXIT(
        {
            Meta::InstallAreaCatalogues();
            Meta::RegisterEngineTypes();
            const bool before = Find("List<Symbol>") != nullptr;
            MetaClassDescription* outer = Find("List<List<Symbol> >");
            bool after = false;
            if (outer) {
                // The Symbol list was looked up before this point on purpose: asking the outer
                // list for its element type might itself register the inner one and hide that
                // start-up had not.
                Made lists(outer);
                MetaClassDescription* element = lists.Container()->GetValueClassDescription();
                // Compares addresses, so a second description registered under the same name would
                // not pass.
                after = element && Find("List<Symbol>") == element;
            }
            std::_Exit(before && after ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace registeredcontainers_test
