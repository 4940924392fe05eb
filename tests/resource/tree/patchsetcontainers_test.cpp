// The patch-set containers through their descriptions: the sets by name
// (counted entries whose count moves to the new set first, positions past
// the end left alone, a new key without a value holding no set) and the set
// of sets by address (no object CRC of its own, nothing stored of a set).
#include <gtest/gtest.h>

#include <memory>

#include "gameengine/meta/system/registration/metacatalogue.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/resource/tree/resourcepatchset.h"
#include "support/describedobject.h"

namespace patchsetcontainers_test {
namespace {

// Makes each container from its registered class description, drives it through
// ContainerInterface, and checks the outcome there or on the typed container underneath. Both
// tests start from the fixture's registration, look the description up by the symbol of its type
// name, and compare its shape before making an object. The map test owns its patch sets outside
// the map, so their reference counts show what the entries hold after each step.
constexpr const char kByName[] = "Map<Symbol,Ptr<ResourcePatchSet>,less<Symbol> >";
// Used as a lookup key, so the text has to match the registered type name, '* __ptr64' and the
// blank before the last '>' included.
constexpr const char kSets[] = "Set<ResourcePatchSet * __ptr64,less<ResourcePatchSet * __ptr64> >";
using ByName = Map<Symbol, Ptr<ResourcePatchSet>>;

class PatchSetContainers : public ::testing::Test {
protected:
    // gtest runs this before each test, so both registrations are repeated within one process.
    void SetUp() override {
        Meta::InstallAreaCatalogues();
        Meta::RegisterEngineTypes();
    }
};

TEST_F(PatchSetContainers, SetsByNameCountTheirEntriesAndLeavePlacesPastTheEnd) {
    MetaClassDescription* d = MetaClassDescription::FindByTypeSymbol(Symbol(kByName));
    testsupport::ExpectContainerShape(d, testsupport::MapShape(kByName));
    ASSERT_NE(d, nullptr);
    // Declared outside the block below, so the sets outlive the map and their counts can still be
    // read once it is gone.
    std::unique_ptr<ResourcePatchSet> sets[3] = {std::make_unique<ResourcePatchSet>(),
                                                 std::make_unique<ResourcePatchSet>(),
                                                 std::make_unique<ResourcePatchSet>()};
    auto counts = [&] {
        return std::vector<int32_t>{sets[0]->GetRefCount(), sets[1]->GetRefCount(), sets[2]->GetRefCount()};
    };
    {
        // Ends with this block and takes the map with it; the zero counts checked after the block
        // depend on that.
        testsupport::DescribedObject made(d);
        auto* byName = static_cast<ByName*>(made.Get());
        ContainerInterface* map = made.Container();
        MetaClassDescription* element = map->GetValueClassDescription();
        (*byName)[Symbol("a")] = sets[0].get();
        (*byName)[Symbol("b")] = sets[1].get();
        (*byName)[Symbol("c")] = sets[0].get();
        // Entries a and c share set 0 (2), b holds set 1 (1), and set 2 is in no entry yet (0).
        EXPECT_EQ(counts(), (std::vector<int32_t>{2, 1, 0}));

        // The cases run in order on one map, each starting from the state the last one left:
        // replacing b's set turns 2, 1, 0 into 2, 0, 1, and emptying c then takes set 0 from 2 to
        // 1.
        struct Case {
            const char* what;
            int32_t index;
            const char* key;
            int value;  // the set given; -1: no value
            size_t entries;
            std::vector<int32_t> counts;
        } cases[] = {
            {"element 5 of three: nothing", 5, nullptr, 2, 3, {2, 1, 0}},
            {"a negative element: nothing", -1, nullptr, 2, 3, {2, 1, 0}},
            {"a key's set replaced", 0, "b", 2, 3, {2, 0, 1}},
            {"the same set again keeps its count", 0, "b", 2, 3, {2, 0, 1}},
            {"a new key without a value holds no set", 0, "d", -1, 4, {2, 0, 1}},
            {"a known key without a value lets its set go", 0, "c", -1, 4, {1, 0, 1}},
        };
        for (const Case& c : cases) {
            const Symbol key = c.key ? Symbol(c.key) : Symbol();
            Ptr<ResourcePatchSet> value;
            if (c.value >= 0) value = sets[c.value].get();
            // Without a key the index picks the entry; with one the key decides, and the index is
            // a mere 0.
            map->SetElement(c.index, c.key ? &key : nullptr, c.value >= 0 ? &value : nullptr, element);
            // The local pointer counts too: kept, it would make set 2 read 2 instead of 1 in the
            // third case.
            value = nullptr;
            EXPECT_EQ(byName->size(), c.entries) << c.what;
            EXPECT_EQ(counts(), c.counts) << c.what;
        }
        // Find gives the address of the entry's pointer, which tells an entry holding no set from
        // a missing entry.
        const Ptr<ResourcePatchSet>* added = byName->Find(Symbol("d"));
        ASSERT_NE(added, nullptr);
        EXPECT_EQ(added->get(), nullptr);
        // By place: the first entry in key order takes the set.
        Ptr<ResourcePatchSet> value(sets[1].get());
        map->SetElement(0, nullptr, &value, element);
        value = nullptr;
        // Asked through begin(), so it does not matter which of the four keys sorts first.
        EXPECT_EQ(byName->begin()->second.get(), sets[1].get());
        EXPECT_EQ(sets[1]->GetRefCount(), 1);
    }
    EXPECT_EQ(counts(), (std::vector<int32_t>{0, 0, 0})) << "the map gave every count back";
    for (auto& set : sets)
        EXPECT_NE(set.get(), nullptr) << "no set is deleted through its count";
}

TEST_F(PatchSetContainers, TheSetOfSetsKeepsAddressesAndStoresNothingOfThem) {
    MetaClassDescription* d = MetaClassDescription::FindByTypeSymbol(Symbol(kSets));
    testsupport::ExpectContainerShape(d, testsupport::SetShape(kSets));
    ASSERT_NE(d, nullptr);
    MetaClassDescription* pointer = MetaClassDescription::FindByTypeSymbol(Symbol("ResourcePatchSet * __ptr64"));
    ASSERT_NE(pointer, nullptr);
    EXPECT_EQ(pointer->mSize, sizeof(void*));
    EXPECT_EQ(pointer->mTypeFunctions, nullptr);

    testsupport::DescribedObject made(d);
    ContainerInterface* set = made.Container();
    set->AddElement(0, nullptr, nullptr, set->GetValueClassDescription());
    ASSERT_EQ(set->GetNumElements(), 1);
    // GetElement returns the address of the slot, hence the double pointer; the null read here is
    // the stored element.
    EXPECT_EQ(*static_cast<ResourcePatchSet**>(set->GetElement(0)), nullptr) << "without a value: a null set";
}

}  // namespace
}  // namespace patchsetcontainers_test
