// The map of locations by name symbol through its description: its shape,
// a copy adding one reference a location and its destruction taking it
// back, and setting entries moving references from the old location to the
// new one.
#include <gtest/gtest.h>

#include "gameengine/meta/system/containers/map.h"
#include "gameengine/meta/system/registration/metacatalogue.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "resource/memorylocation.h"
#include "support/describedobject.h"
#include "support/templocation.h"

namespace locationmap_test {

using LocationMap = Map<Symbol, Ptr<ResourceConcreteLocation>>;
// The lookup is by the symbol of this exact text, which spells out the comparator that the alias
// above leaves to its default.
constexpr const char kLocationMap[] = "Map<Symbol,Ptr<ResourceConcreteLocation>,less<Symbol> >";

class LocationMapTest : public TempLocationTest {
protected:
    void SetUp() override {
        // The base fixture comes first, then the catalogues and the engine types, so that the
        // map's description can be found by name in the test body.
        TempLocationTest::SetUp();
        Meta::InstallAreaCatalogues();
        Meta::RegisterEngineTypes();
        // Locations are deleted by the shutdown of the location tree.
        for (int i = 0; i < 3; ++i) {
            mLocations[i] = new memloc::MemoryLocation(i == 0 ? "<A>/" : i == 1 ? "<B>/" : "<C>/");
            // A location may already be referenced when the test begins, so the tests compare
            // differences from this baseline instead of absolute counts.
            mBase[i] = mLocations[i]->GetRefCount();
        }
    }
    // Each location's count above what it held before the test.
    std::vector<int32_t> Extra() const {
        std::vector<int32_t> extra;
        for (int i = 0; i < 3; ++i)
            extra.push_back(mLocations[i]->GetRefCount() - mBase[i]);
        return extra;
    }

    memloc::MemoryLocation* mLocations[3] = {};
    int32_t mBase[3] = {};
};

TEST_F(LocationMapTest, CopiesCountEveryLocationOnceAndDestroyingGivesItBack) {
    MetaClassDescription* d = MetaClassDescription::FindByTypeSymbol(Symbol(kLocationMap));
    testsupport::ExpectContainerShape(d, testsupport::MapShape(kLocationMap));
    ASSERT_NE(d, nullptr);
    {
        // The map lives in this inner block so that its destruction happens before the last check
        // of the counts.
        testsupport::DescribedObject map(d);
        auto* locations = static_cast<LocationMap*>(map.Get());
        (*locations)[Symbol("a")] = mLocations[0];
        (*locations)[Symbol("b")] = mLocations[1];
        (*locations)[Symbol("also a")] = mLocations[0];
        // Two keys hold the first location, one holds the second and none the third.
        EXPECT_EQ(Extra(), (std::vector<int32_t>{2, 1, 0}));

        // Raw aligned storage, because the description constructs and destroys the copy. C++ runs
        // no destructor for it, so Destroy has to be called exactly once.
        alignas(LocationMap) unsigned char copy[sizeof(LocationMap)];
        d->CopyConstruct(copy, map.Get());
        // Counted by entry and not by distinct location: the first goes from 2 to 4 and the second
        // from 1 to 2.
        EXPECT_EQ(Extra(), (std::vector<int32_t>{4, 2, 0})) << "one more reference an entry";
        EXPECT_EQ(reinterpret_cast<LocationMap*>(copy)->size(), 3u);
        d->Destroy(copy);
        EXPECT_EQ(Extra(), (std::vector<int32_t>{2, 1, 0})) << "the copy's references are gone";

        struct Case {
            const char* what;
            int32_t index;
            const char* key;
            int value;  // the location set; -1: no value
            // The counts expected after this case. The cases share one map, so each starts from
            // the state the previous one left and their order matters.
            std::vector<int32_t> extra;
        };
        MetaClassDescription* element = map.Container()->GetValueClassDescription();
        // From {2, 1, 0}, moving "b" to the third location gives {2, 0, 1}. The new key "c" adds
        // the second for {2, 1, 1}, clearing "also a" takes one from the first for {1, 1, 1}, and
        // position 9 changes nothing.
        const Case cases[] = {
            {"a key's location replaced", 0, "b", 2, {2, 0, 1}},
            {"a new key", 0, "c", 1, {2, 1, 1}},
            {"no value: the entry holds null", 0, "also a", -1, {1, 1, 1}},
            {"position past the end: nothing", 9, nullptr, 2, {1, 1, 1}},
        };
        for (const Case& c : cases) {
            const Symbol key = c.key ? Symbol(c.key) : Symbol();
            Ptr<ResourceConcreteLocation> value;
            if (c.value >= 0) value = mLocations[c.value];
            // A null key selects the entry by position, and a null value stores an empty pointer.
            // With a key given, the index of 0 has no say in which entry is set.
            map.Container()->SetElement(c.index, c.key ? &key : nullptr, c.value >= 0 ? &value : nullptr,
                                        element);
            // The local pointer holds a reference too, and would add one to the count if it were
            // still set.
            value.Clear();
            EXPECT_EQ(Extra(), c.extra) << c.what;
        }
        // By position (key order): the entry's old location loses the reference the new one gains.
        auto* atOne = static_cast<Ptr<ResourceConcreteLocation>*>(map.Container()->GetElement(1));
        // Remembered before the entry is overwritten. Key order follows the symbols, so the test
        // does not assume which location is at position 1.
        ResourceConcreteLocation* old = atOne->get();
        const std::vector<int32_t> before = Extra();
        Ptr<ResourceConcreteLocation> first(mLocations[0]);
        map.Container()->SetElement(1, nullptr, &first, element);
        first.Clear();
        EXPECT_EQ(atOne->get(), mLocations[0]);
        std::vector<int32_t> expected = before;
        ++expected[0];
        // Takes one off the old location's count. If the old one was also the first location, the
        // plus and minus cancel; if the entry was null, nothing matches and just the gain remains.
        for (int i = 0; i < 3; ++i)
            if (old == mLocations[i]) --expected[size_t(i)];
        EXPECT_EQ(Extra(), expected);
        auto held = [this] {
            int32_t sum = 0;
            for (int32_t e : Extra())
                sum += e;
            return sum;
        };
        const int32_t heldBefore = held();
        // One entry holds null since the cases above, and it may be the one at position 0.
        // Removing it then drops no reference.
        const bool firstHeld =
            static_cast<Ptr<ResourceConcreteLocation>*>(map.Container()->GetElement(0))->get();
        map.Container()->RemoveElement(0);
        EXPECT_EQ(held(), heldBefore - (firstHeld ? 1 : 0)) << "a removed entry drops its reference";
    }
    // The map is gone by now, so each location is back at its baseline.
    EXPECT_EQ(Extra(), (std::vector<int32_t>{0, 0, 0})) << "destroying the map drops every reference";
}

}  // namespace locationmap_test
