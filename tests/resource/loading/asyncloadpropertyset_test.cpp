// Property sets that arrive through the asynchronous load manager: the sets
// finished in one service pass link to their parents once the pass is over.
#include <gtest/gtest.h>

#include <cstddef>

#include "gameengine/meta/properties/propertyset.h"
#include "resource/asyncloadtest.h"

namespace asyncloadpropertyset_test {

// A key value that looks, as its set finishes loading, at whether a load
// batch is open and whether the set is linked to its parent yet.
struct LoadBatchProbe {
    int32_t mValue = 0;
    static inline int32_t sLoaded = 0;
    static inline bool sBatchOpen = false;
    static inline bool sLinked = true;
};

int32_t ProbeLoaded(void*, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    const auto* request = static_cast<const PropertyValueLoadedRequest*>(userData);
    ++LoadBatchProbe::sLoaded;
    LoadBatchProbe::sBatchOpen = PropertySet::IsLoadBatchOpen();
    LoadBatchProbe::sLinked = request && request->mpSet && request->mpSet->GetNumParents() == 1 &&
                              request->mpSet->GetParentList().front().mbLinked;
    return eMetaOp_Succeed;
}

}  // namespace asyncloadpropertyset_test

QV_META_TYPE_NAME(asyncloadpropertyset_test::LoadBatchProbe, "struct AsyncLoadBatchProbe");

template <>
struct MetaType<asyncloadpropertyset_test::LoadBatchProbe> {
    static void RegisterMetaClass(MetaClassDescription* d) {
        static MetaMemberDescription sValue;
        static MetaOperationDescription sOperations[] = {
            {MetaOperation_PropertyValueLoaded, &asyncloadpropertyset_test::ProbeLoaded}};
        d->mTypeFunctions = &MetaTypeFunctionsOf<asyncloadpropertyset_test::LoadBatchProbe>::kTable;
        d->InstallOperations(sOperations);
        d->AddMember(&sValue, "mValue", offsetof(asyncloadpropertyset_test::LoadBatchProbe, mValue), 0,
                     GetMetaClassDescription<int32_t>());
    }
};

namespace asyncloadpropertyset_test {

using namespace asyncloadtest;

class AsyncLoadPropertySets : public AsyncLoadTest {};

TEST_F(AsyncLoadPropertySets, ASetFinishedInAServicePassLinksToItsParentWhenThePassEnds) {
    PropertySet base;
    base.SetKeyValue<int32_t>("from base", 7);
    memory->Put("base.prop", Stored(base));
    Handle<PropertySet> named(Symbol("base.prop"));
    PropertySet* parent = named.GetObject();
    ASSERT_NE(parent, nullptr);
    {
        PropertySet child;
        ASSERT_TRUE(child.AddParent(named));
        child.SetKeyValue<LoadBatchProbe>("probe", LoadBatchProbe{});
        memory->Put("child.prop", Stored(child));
    }
    ASSERT_EQ(parent->GetNumChildren(), 0);
    LoadBatchProbe::sLoaded = 0;

    Handle<PropertySet> handle(ResourceAddress(Symbol("child.prop")), GetMetaClassDescription<PropertySet>());
    ASSERT_TRUE(AsyncLoadManager::QueueHandle(handle, In(0.0f)));
    ASSERT_TRUE(jobtest::WaitUntil([&] {
        AsyncLoadManager::Update();
        return handle.IsLoaded();
    }));
    EXPECT_EQ(LoadBatchProbe::sLoaded, 1);
    // Inside the pass: the batch was open and the set not linked yet.
    EXPECT_TRUE(LoadBatchProbe::sBatchOpen);
    EXPECT_FALSE(LoadBatchProbe::sLinked);
    // After it: linked, and entered in the parent's child list.
    EXPECT_FALSE(PropertySet::IsLoadBatchOpen());
    EXPECT_EQ(PropertySet::GetLoadBatchCount(), 0);
    PropertySet* loaded = handle.GetObject();
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(loaded->GetNumParents(), 1);
    EXPECT_TRUE(loaded->GetParentList().front().mbLinked);
    ASSERT_EQ(parent->GetNumChildren(), 1);
    EXPECT_EQ(parent->GetChildList().front().get(), loaded);
    const int32_t* inherited = loaded->GetKeyValue<int32_t>("from base");
    ASSERT_NE(inherited, nullptr);
    EXPECT_EQ(*inherited, 7);
}

}  // namespace asyncloadpropertyset_test
