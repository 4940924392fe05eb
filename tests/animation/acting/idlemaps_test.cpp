// The idle maps through their descriptions: their shapes, equality by the
// pointers held, setting by position (walked from the first entry, a negative
// position taking no step, past the end nothing) and an absent key without a
// value inserting null.
#include <gtest/gtest.h>

#include <vector>

#include "gameengine/animation/acting/idlemaps.h"
#include "gameengine/meta/system/registration/metacatalogue.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "support/describedobject.h"

namespace idlemaps_test {

using InstanceMap = Map<int32_t, Ptr<IdleInstance>>;
// The lookup goes by this text made into a Symbol, so it has to match the registered type name,
// spacing included: "int" stands here although the alias above uses int32_t.
constexpr const char kInstances[] = "Map<int,Ptr<IdleInstance>,less<int> >";
constexpr const char kGroups[] = "Map<Symbol,Ptr<IdleGroup>,less<Symbol> >";

class IdleMaps : public ::testing::Test {
protected:
    void SetUp() override {
        // The lookups by type symbol below need the registered types, so both calls precede the
        // test body. They run again before each test and so have to bear repetition.
        Meta::InstallAreaCatalogues();
        Meta::RegisterEngineTypes();
    }
};

// Stand-ins never dereferenced: the maps only hold and compare the pointers.
IdleInstance* StandIn(int i) {
    static char bytes[4];
    return reinterpret_cast<IdleInstance*>(&bytes[i]);
}

TEST_F(IdleMaps, EachHasItsShapeAndCompareTheirPointers) {
    testsupport::ExpectContainerShape(MetaClassDescription::FindByTypeSymbol(Symbol(kGroups)),
                                      testsupport::MapShape(kGroups));
    MetaClassDescription* d = MetaClassDescription::FindByTypeSymbol(Symbol(kInstances));
    testsupport::ExpectContainerShape(d, testsupport::MapShape(kInstances));
    ASSERT_NE(d, nullptr);
    struct Case {
        const char* what;
        std::vector<int> other;  // the stand-ins of keys 1, 2, 3; -1: null
        bool equal;
    };
    const Case cases[] = {
        {"the same pointers", {0, 1, 2}, true},
        {"another instance under key 2", {0, 3, 2}, false},
        {"null under key 3", {0, 1, -1}, false},
    };
    for (const Case& c : cases) {
        testsupport::DescribedObject a(d), b(d);
        auto* mine = static_cast<InstanceMap*>(a.Get());
        auto* theirs = static_cast<InstanceMap*>(b.Get());
        for (int k = 0; k < 3; ++k) {
            (*mine)[k + 1] = StandIn(k);
            (*theirs)[k + 1] = c.other[size_t(k)] < 0 ? nullptr : StandIn(c.other[size_t(k)]);
        }
        // The request starts out false, so the first row passes only if the operation itself
        // writes true.
        EquivalenceRequest request{false, b.Get()};
        a.Perform(MetaOperation_Equivalence, &request);
        EXPECT_EQ(request.mbEqual, c.equal) << c.what;
    }
}

TEST_F(IdleMaps, SettingByPositionStaysInsideAndANewKeyWithoutAValueHoldsNull) {
    MetaClassDescription* d = MetaClassDescription::FindByTypeSymbol(Symbol(kInstances));
    ASSERT_NE(d, nullptr);
    struct Case {
        const char* what;
        int32_t index;
        int32_t key;  // 0: none
        bool hasValue;
        std::vector<IdleInstance*> after;  // keys 1, 2, 3 (and 7)
    };
    const Case cases[] = {
        {"position 5 of three: nothing", 5, 0, true, {StandIn(0), StandIn(1), StandIn(2)}},
        {"position 1", 1, 0, true, {StandIn(0), StandIn(3), StandIn(2)}},
        {"position -1: the walk takes no step", -1, 0, true, {StandIn(3), StandIn(1), StandIn(2)}},
        {"an absent key without a value", 0, 7, false, {StandIn(0), StandIn(1), StandIn(2), nullptr}},
    };
    for (const Case& c : cases) {
        testsupport::DescribedObject map(d);
        auto* instances = static_cast<InstanceMap*>(map.Get());
        for (int k = 0; k < 3; ++k)
            (*instances)[k + 1] = StandIn(k);
        Ptr<IdleInstance> value(StandIn(3));
        // A zero key in the table becomes a null key pointer, which makes the call go by position.
        map.Container()->SetElement(c.index, c.key ? &c.key : nullptr, c.hasValue ? &value : nullptr,
                                    map.Container()->GetValueClassDescription());
        std::vector<IdleInstance*> after;
        // The walk is in key order, so the null under key 7 comes fourth.
        for (const auto& [key, instance] : *instances)
            after.push_back(instance.get());
        EXPECT_EQ(after, c.after) << c.what;
    }
}

}  // namespace idlemaps_test
