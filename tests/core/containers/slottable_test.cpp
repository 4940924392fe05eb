// SlotTable: ids that carry their entry's generation, the free list, the
// reference counts, and ids that stop working once their object is removed.
#include "gameengine/core/containers/slottable.h"

#include <gtest/gtest.h>

namespace slottable_test {
namespace {

// Each destruction adds one to the caller's counter, so the tests see when the table lets an
// object go. The counter is only borrowed and must outlive the object.
struct Tracked final : SlotObject {
    explicit Tracked(int* deaths) : mpDeaths(deaths) {}
    ~Tracked() override { ++*mpDeaths; }
    int* mpDeaths;
};

TEST(SlotTable, IdsCarryIndexAndGenerationAndEntriesAreReusedUnderANewOne) {
    int deaths = 0;
    SlotTable table(2);
    // An id holds the entry's index plus one from bit 14 up, with the generation below it. Entry 0
    // at generation 0 is therefore 1 << 14 and entry 1 is 2 << 14, which leaves index part 0 to
    // mean no entry.
    const uint32_t a = table.Add(new Tracked(&deaths));
    const uint32_t b = table.Add(new Tracked(&deaths));
    EXPECT_EQ(a, SlotTable::MakeId(0, 0));
    EXPECT_EQ(a, 1u << 14);
    EXPECT_EQ(b, 2u << 14);
    EXPECT_EQ(table.GetInUseCount(), 2);
    Tracked* refused = new Tracked(&deaths);
    // A refused Add does not take the object over, so the caller still has to delete it. That
    // delete counts as a death, hence the reset to 0 before the removes are counted.
    EXPECT_EQ(table.Add(refused), SlotTable::kInvalidId) << "no entry is free";
    delete refused;
    deaths = 0;

    EXPECT_TRUE(table.Remove(a));
    EXPECT_EQ(deaths, 1);
    EXPECT_FALSE(table.Remove(a)) << "a removed id is stale";
    EXPECT_TRUE(table.Acquire(a).IsEmpty());
    const uint32_t c = table.Add(new Tracked(&deaths));
    EXPECT_EQ(c, SlotTable::MakeId(0, 1)) << "the freed entry, one generation on";
    EXPECT_TRUE(table.Acquire(a).IsEmpty());
    EXPECT_EQ(table.GetInUseCount(), 2);
    // This count covers entries 0 and 1 and is a high mark: it is still 2 below, after both
    // entries have been freed.
    EXPECT_EQ(table.GetHighestInUse(), 2);
    EXPECT_TRUE(table.Remove(b));
    EXPECT_TRUE(table.Remove(c));
    EXPECT_EQ(deaths, 3);
    EXPECT_EQ(table.GetInUseCount(), 0);
    EXPECT_EQ(table.GetHighestInUse(), 2);
}

TEST(SlotTable, BadIdsAreRefused) {
    int deaths = 0;
    SlotTable table(4);
    const uint32_t id = table.Add(new Tracked(&deaths));
    // One entry of four is live, and each id here must miss it for a different reason. Acquire and
    // Remove both have to check the range before they look at the entry: index 9 lies outside a
    // table of 4.
    const uint32_t cases[] = {
        SlotTable::kInvalidId,     // index part 0
        id | 0x10u,                // another generation
        SlotTable::MakeId(1, 0),   // an entry never used
        SlotTable::MakeId(9, 0),   // past the last entry
        SlotTable::MakeId(16000, 0),
    };
    for (uint32_t bad : cases) {
        EXPECT_TRUE(table.Acquire(bad).IsEmpty()) << std::hex << bad;
        EXPECT_FALSE(table.Remove(bad)) << std::hex << bad;
    }
    EXPECT_EQ(table.Add(nullptr), SlotTable::kInvalidId);
    // No refused Remove has touched the live object, and its own id still works afterwards.
    EXPECT_EQ(deaths, 0);
    EXPECT_TRUE(table.Remove(id));
    EXPECT_EQ(deaths, 1);
}

TEST(SlotTable, AcquiredReferencesOutliveARemove) {
    int deaths = 0;
    SlotTable table(3);
    auto* object = new Tracked(&deaths);
    const uint32_t id = table.Add(object);
    SlotTable::Reference ref = table.Acquire(id);
    ASSERT_FALSE(ref.IsEmpty());
    EXPECT_EQ(SlotTable::Get(ref), object);
    // Remove ends the id at once but gives up only the table's own hold. The object dies with its
    // last holder, here the Release below, which also empties the caller's reference.
    EXPECT_TRUE(table.Remove(id));
    EXPECT_EQ(deaths, 0) << "the reference keeps the object";
    EXPECT_TRUE(table.Acquire(id).IsEmpty()) << "but the id is dead already";
    EXPECT_EQ(SlotTable::Get(ref), object);
    table.Release(ref);
    EXPECT_TRUE(ref.IsEmpty());
    EXPECT_EQ(SlotTable::Get(ref), nullptr);
    EXPECT_EQ(deaths, 1);
    EXPECT_EQ(table.GetInUseCount(), 0);
    table.Release(ref);  // an empty reference changes nothing
    EXPECT_EQ(deaths, 1);
}

TEST(SlotTable, TheFourBitCountRefusesASixteenthHolder) {
    int deaths = 0;
    SlotTable table(1);
    const uint32_t id = table.Add(new Tracked(&deaths));
    // The table's own hold counts as one, so 14 references bring the count to 15, the most four
    // bits can hold. One more Acquire must come back empty rather than wrap the count to 0.
    SlotTable::Reference refs[14];
    for (SlotTable::Reference& r : refs) {
        r = table.Acquire(id);
        ASSERT_FALSE(r.IsEmpty());
    }
    EXPECT_TRUE(table.Acquire(id).IsEmpty());
    for (SlotTable::Reference& r : refs)
        table.Release(r);
    // The table's hold is still there after all 14 releases, so only the Remove destroys the
    // object.
    EXPECT_EQ(deaths, 0);
    EXPECT_TRUE(table.Remove(id));
    EXPECT_EQ(deaths, 1);
}

TEST(SlotTable, GenerationsWrapAfterOneThousandTwentyFour) {
    int deaths = 0;
    SlotTable table(1);
    uint32_t first = 0;
    // With a single entry each Add reuses it one generation on. The loop runs 1025 times, and at i
    // = 1024 the generation is 1024 mod 1024 = 0, which gives the first id again.
    for (int i = 0; i <= 1024; ++i) {
        const uint32_t id = table.Add(new Tracked(&deaths));
        if (i == 0) first = id;
        if (i == 1024) {
            EXPECT_EQ(id, first);
        }
        EXPECT_TRUE(table.Remove(id));
    }
    EXPECT_EQ(deaths, 1025);
}

}  // namespace
}  // namespace slottable_test
