// The scheduler's thread-group list and the array of id ranges, made
// through their descriptions alone: their shapes, the pointer description
// with nothing in it, and an array slot appended or set from no value
// holding the bounds {0, 0}.
#include <gtest/gtest.h>

#include "gameengine/meta/system/types/jobmeta.h"
#include "gameengine/meta/system/registration/metacatalogue.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/system/types/trange.h"
#include "meta/propertysetfixture.h"
#include "support/describedobject.h"

namespace jobrangecontainers_test {

// The handle table scope is a member, so it exists before SetUp registers anything and lasts until
// the fixture is destroyed after the test.
class JobRangeContainers : public ::testing::Test {
protected:
    void SetUp() override {
        Meta::InstallAreaCatalogues();
        Meta::RegisterEngineTypes();
    }
    propset_test::HandleTableScope mTable;
};

TEST_F(JobRangeContainers, TheListAndTheArrayHaveTheirShapes) {
    using namespace testsupport;
    // The names are the stored spellings, not the C++ ones: the pointer carries "* __ptr64",
    // uint32_t reads as "unsigned int", and a space parts the closing brackets.
    const struct {
        MetaClassDescription* mpType;
        ContainerShape mShape;
    } kCases[] = {
        {GetMetaClassDescription<List<JobThreadGroup*>>(), ListShape("List<JobThreadGroup * __ptr64>")},
        {GetMetaClassDescription<DCArray<TRange<uint32_t>>>(), ArrayShape("DCArray<TRange<unsigned int> >")},
    };
    for (const auto& c : kCases) {
        ASSERT_NE(c.mpType, nullptr);
        SCOPED_TRACE(c.mpType->GetCleanTypeName().c_str());
        ExpectContainerShape(c.mpType, c.mShape);
    }
    MetaClassDescription* pointer = GetMetaClassDescription<JobThreadGroup*>();
    ASSERT_NE(pointer, nullptr);
    // The pointer type is described without members, so nothing of the thread group can be reached
    // through it.
    EXPECT_EQ(pointer->mFirstMember, nullptr);
    EXPECT_EQ(GetMetaClassDescription<List<JobThreadGroup*>>()
                  ->GetMemberDescription("Baseclass_ContainerInterface")
                  ->mMemberType,
              GetMetaClassDescription<ContainerInterface>());
}

TEST_F(JobRangeContainers, ARangeAppendedOrSetFromNoValueIsZero) {
    testsupport::DescribedObject made(GetMetaClassDescription<DCArray<TRange<uint32_t>>>());
    ASSERT_NE(made.Get(), nullptr);
    ContainerInterface* ranges = made.Container();
    // A second view of the object behind the interface. Changes made through the interface can be
    // read here with their real type; the cast is valid because the description names exactly this
    // array.
    auto& array = *static_cast<DCArray<TRange<uint32_t>>*>(made.Get());
    const TRange<uint32_t> given(3, 9);
    MetaClassDescription* element = ranges->GetValueClassDescription();
    EXPECT_EQ(element, GetMetaClassDescription<TRange<uint32_t>>());
    // Index 0 and then 1 are each the current end of the array, so both calls append. The bounds 3
    // and 9 differ from zero and from each other.
    ranges->AddElement(0, nullptr, &given, element);
    ranges->AddElement(1, nullptr, nullptr, nullptr);
    ASSERT_EQ(array.GetSize(), 2);
    EXPECT_TRUE(array[0] == given);
    EXPECT_TRUE(array[1] == TRange<uint32_t>(0, 0)) << "appended from no value";
    // Slot 0 held {3, 9} until now, so zeros here must have been written by this call.
    ranges->SetElement(0, nullptr, nullptr, nullptr);
    EXPECT_TRUE(array[0] == TRange<uint32_t>(0, 0)) << "set from no value";
}

}  // namespace jobrangecontainers_test
