// Containers the engine keeps at run time, described so that values made
// through their descriptions inspect, compare and stream like any other: the
// byte sizes by name symbol and the transfer-handle marks.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "gameengine/meta/system/containers/map.h"
#include "gameengine/meta/system/registration/metacatalogue.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/meta/properties/propertysetparentinfo.h"
#include "support/describedobject.h"
#include "support/goldenstream.h"
#include "support/memorymetastream.h"

namespace runtimecontainers_test {

using golden::Bytes;
using Made = testsupport::DescribedObject;

// Looks up container descriptions by clean type name, makes objects through them and checks what
// comes out. The first three tests compare a description with the expected container shape, then
// drive it by streaming or by element calls. Values go in through the typed map or through the
// untyped container interface, and are checked through the typed map or the container interface
// afterwards. The last test gets its descriptions by C++ type instead and removes elements by
// position. The fixture must have installed the catalogues and registered the engine types before
// a name is looked up.
MetaClassDescription* FindRuntime(const char* cleanName) {
    return MetaClassDescription::FindByTypeSymbol(Symbol(cleanName));
}

class RuntimeContainers : public ::testing::Test {
protected:
    void SetUp() override {
        Meta::InstallAreaCatalogues();
        Meta::RegisterEngineTypes();
    }
};

// FindRuntime makes one Symbol of this whole text, so the integer spelling and the space before
// the last bracket are part of the lookup key.
constexpr const char kSizes[] = "Map<Symbol,unsigned __int64,less<Symbol> >";
constexpr const char kMarks[] = "Map<void * __ptr64,bool,less<void * __ptr64> >";

TEST_F(RuntimeContainers, TheSizeMapStoresCountKeySymbolAndValue) {
    testsupport::ExpectContainerShape(FindRuntime(kSizes), testsupport::MapShape(kSizes));
    MetaClassDescription* d = FindRuntime(kSizes);
    ASSERT_NE(d, nullptr);
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, uint64_t>> entries;
    };
    // 5000000000 does not fit in 32 bits: a size cut to its low half would come back as 705032704.
    // The "two" row also stores a size of 0, which must still be written as an entry.
    const Case cases[] = {
        {"empty", {}},
        {"one above 4 GiB", {{"a.bin", 5000000000ull}}},
        {"two", {{"a.bin", 3}, {"b.bin", 0}}},
    };
    for (const Case& c : cases) {
        Made map(d);
        auto* sizes = static_cast<Map<Symbol, uint64_t>*>(map.Get());
        // Writes through the typed map, so the entries do not depend on the description's own
        // element calls; only the streaming below is under test.
        for (const auto& [name, size] : c.entries)
            (*sizes)[Symbol(name)] = size;
        MemoryMetaStream w;
        ASSERT_EQ(map.Perform(MetaOperation_Serialize, &w), eMetaOp_Succeed) << c.what;
        // The layout is a 32-bit count, then 8 bytes of key CRC and 8 bytes of value for each
        // entry. The "two" row therefore takes 4 + 2 * 16 = 36 bytes and the empty row only 4.
        Bytes expected = golden::U32(uint32_t(c.entries.size()));
        // The expected bytes follow the map's own order, not the order of insertion, because
        // Symbol keys need not sort as their texts do.
        for (const auto& [key, value] : *sizes) {
            const Bytes symbol = golden::U64(key.GetCRC()), size = golden::U64(value);
            expected.insert(expected.end(), symbol.begin(), symbol.end());
            expected.insert(expected.end(), size.begin(), size.end());
        }
        EXPECT_EQ(w.GetBytes(), expected) << c.what;

        // A second object made from the same description, so nothing the first map holds can stand
        // in for data that was not read.
        Made back(d);
        MemoryMetaStream r(w.GetBytes());
        ASSERT_EQ(back.Perform(MetaOperation_Serialize, &r), eMetaOp_Succeed) << c.what;
        // Both maps are flattened to pairs of key CRC and value; comparing vectors checks the
        // order and the number of entries as well as their contents.
        std::vector<std::pair<uint64_t, uint64_t>> wrote, read;
        for (const auto& [key, value] : *sizes)
            wrote.emplace_back(key.GetCRC(), value);
        for (const auto& [key, value] : *static_cast<Map<Symbol, uint64_t>*>(back.Get()))
            read.emplace_back(key.GetCRC(), value);
        EXPECT_EQ(read, wrote) << c.what;
    }
}

TEST_F(RuntimeContainers, TheMarkMapSetsByKeyOrInsidePositionsOnly) {
    testsupport::ExpectContainerShape(FindRuntime(kMarks), testsupport::MapShape(kMarks));
    MetaClassDescription* d = FindRuntime(kMarks);
    ASSERT_NE(d, nullptr);
    MetaClassDescription* boolType = GetMetaClassDescription<bool>();
    // Only the addresses matter. Elements of one array have ascending addresses, so key order
    // equals index order and &handles[3] sorts after the three keys present at the start.
    int handles[4] = {};
    struct Case {
        const char* what;
        int32_t index;
        // Null selects the entry by index; otherwise the key decides. In the absent-key row the
        // index is 0, yet entry 0 keeps its true.
        void* key;
        // When hasValue is false the call gets a null value pointer. Those rows set value to true,
        // so a stored false can't have come from the row.
        bool hasValue, value;
        int32_t count;
        std::vector<bool> after;  // in key order
    };
    const Case cases[] = {
        {"position 5 of three: nothing", 5, nullptr, true, false, 3, {true, true, true}},
        {"position 1", 1, nullptr, true, false, 3, {true, false, true}},
        {"position -1: the walk takes no step", -1, nullptr, true, false, 3, {false, true, true}},
        {"position 2 without a value: false", 2, nullptr, false, true, 3, {true, true, false}},
        {"an absent key without a value inserts false",
         0,
         &handles[3],
         false,
         true,
         4,
         {true, true, true, false}},
        {"a present key", 0, &handles[0], true, false, 3, {false, true, true}},
    };
    for (const Case& c : cases) {
        Made map(d);
        auto* marks = static_cast<Map<void*, bool>*>(map.Get());
        // The marks start as true, so a false written by SetElement shows up at exactly the
        // position it reached.
        for (int i = 0; i < 3; ++i)
            (*marks)[&handles[i]] = true;
        const bool value = c.value;
        // The key is passed as the address of the pointer that serves as key, not as that pointer
        // itself. An index past the end changes nothing, whereas -1 lands on the first entry.
        map.Container()->SetElement(c.index, c.key ? &c.key : nullptr, c.hasValue ? &value : nullptr,
                                    boolType);
        // Only the absent key may raise the count from 3 to 4; a position never inserts.
        ASSERT_EQ(map.Container()->GetNumElements(), c.count) << c.what;
        std::vector<bool> after;
        for (const auto& [key, mark] : *marks)
            after.push_back(mark);
        EXPECT_EQ(after, c.after) << c.what;
    }
}

TEST_F(RuntimeContainers, AStoredParentListReadsBackDefaultRecords) {
    constexpr const char kParents[] = "List<PropertySet::ParentInfo>";
    MetaClassDescription* d = FindRuntime(kParents);
    testsupport::ExpectContainerShape(d, testsupport::ListShape(kParents));
    ASSERT_NE(d, nullptr);
    for (const int32_t count : {0, 1, 3}) {
        // The input is the four-byte count and nothing more, so a reader that expected data for
        // each record would run out of bytes.
        golden::Reader reader(golden::U32(uint32_t(count)));
        Made list(d);
        ASSERT_EQ(Meta::SerializeObject(&reader.Stream(), list.Get(), d), eMetaOp_Succeed) << count;
        EXPECT_EQ(reader.Left(), 0u) << count << ": the count is all a parent list stores";
        // The elements exist although nothing was stored for them: a count of 3 yields three
        // records, whose fields are checked for their default state.
        ASSERT_EQ(list.Container()->GetNumElements(), count);
        for (int32_t i = 0; i < count; ++i) {
            const auto* parent = static_cast<const PropertySet::ParentInfo*>(list.Container()->GetElement(i));
            EXPECT_TRUE(parent->mhParent.IsEmpty()) << count;
            EXPECT_FALSE(parent->mbLinked) << count;
        }
    }
    // Removing from an empty list changes nothing.
    Made empty(d);
    empty.Container()->RemoveElement(0);
    EXPECT_EQ(empty.Container()->GetNumElements(), 0);
}

// Removing by index walks the keys in order; a negative index or one at or
// past the end removes nothing; the removed set's keys go with it.
TEST_F(RuntimeContainers, SetMapsRemoveByPositionInKeyOrder) {
    struct Case {
        const char* what;
        int32_t index;
        std::vector<int32_t> left;  // the remaining sets' values, in key order
    };
    const Case cases[] = {
        {"first", 0, {20, 30}},
        {"middle", 1, {10, 30}},
        {"last", 2, {10, 20}},
        {"at the end", 3, {10, 20, 30}},
        {"negative", -1, {10, 20, 30}},
    };
    const Symbol value("Value");
    for (const Case& c : cases) {
        Made bySymbol(GetMetaClassDescription<Map<Symbol, PropertySet>>());
        Made byInt(GetMetaClassDescription<Map<int32_t, PropertySet>>());
        auto* symbols = static_cast<Map<Symbol, PropertySet>*>(bySymbol.Get());
        auto* ints = static_cast<Map<int32_t, PropertySet>*>(byInt.Get());
        // The integer keys equal the stored values, so key order and value order agree: position 1
        // is key 20 with value 20.
        for (int32_t v : {10, 20, 30}) {
            (*ints)[v].SetKeyValue<int32_t>(value, v);
        }
        // Symbol keys in their own order: the values follow it.
        std::vector<Symbol> keys = {Symbol("a"), Symbol("b"), Symbol("c")};
        // Sorting with the Symbol's own comparison gives the order the map walks. The smallest key
        // then gets 10, the next 20 and the last 30, whatever their texts are.
        std::sort(keys.begin(), keys.end());
        for (size_t i = 0; i < keys.size(); ++i)
            (*symbols)[keys[i]].SetKeyValue<int32_t>(value, int32_t(10 * (i + 1)));
        // Both maps get the same index, and one expected list serves for both because position i
        // holds 10 * (i + 1) in each.
        bySymbol.Container()->RemoveElement(c.index);
        byInt.Container()->RemoveElement(c.index);
        std::vector<int32_t> leftSymbols, leftInts;
        // Reading the value out of each remaining set shows that the right set was removed with
        // its key, which a count alone would not tell.
        for (auto& [key, set] : *symbols)
            leftSymbols.push_back(*set.GetKeyValue<int32_t>(value));
        for (auto& [key, set] : *ints)
            leftInts.push_back(*set.GetKeyValue<int32_t>(value));
        EXPECT_EQ(leftSymbols, c.left) << c.what;
        EXPECT_EQ(leftInts, c.left) << c.what;
    }
}

}  // namespace runtimecontainers_test
