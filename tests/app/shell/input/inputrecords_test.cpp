// The queued input event's description (its code and type stored as plain
// numbers, its mapper filter, its agent never stored) and the tonemapping
// enumeration's names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gameengine/app/shell/input/inputmapper.h"
#include "gameengine/app/tunables/renderenums.h"
#include "gameengine/meta/system/registration/metacatalogue.h"
#include "gameengine/meta/system/description/metaclassdescription.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "support/goldennames.h"
#include "support/goldenstream.h"

namespace inputrecords_test {

class InputRecords : public ::testing::Test {
protected:
    void SetUp() override {
        Meta::InstallAreaCatalogues();
        Meta::RegisterEngineTypes();
    }
};

TEST_F(InputRecords, ARawEventStoresItsFieldsAndFilterButNotItsAgent) {
    MetaClassDescription* d = GetMetaClassDescription<InputMapper::RawEvent>();
    EXPECT_EQ(golden::MemberNames(d),
              (std::vector<std::string>{"mKey", "mType", "mX", "mY", "mController", "mIMAPFilter"}));
    EXPECT_EQ(golden::MemberFlags(d), (std::vector<uint32_t>{0x40, 0x40, 0, 0, 0, 0}));
    EXPECT_EQ(d->GetMemberDescription("mKey")->mValues, nullptr);  // no names attached
    MetaClassDescription* filter = d->GetMemberDescription("mIMAPFilter")->mMemberType;
    EXPECT_EQ(filter->GetCleanTypeName(), "DArray<InputMapper * __ptr64>");
    EXPECT_FALSE(filter->HasFlags(MetaFlag_Container));

    InputMapper::RawEvent event;
    event.mInputCode = 0x51;
    event.mEventType = 1;
    event.mX = 0.25f;
    event.mY = 0.75f;
    event.mControllerIndex = 2;
    golden::Writer writer;
    ASSERT_EQ(Meta::SerializeObject(&writer.Stream(), &event, d), eMetaOp_Succeed);
    InputMapper::RawEvent read;
    golden::Reader reader(writer.Written());
    ASSERT_EQ(Meta::SerializeObject(&reader.Stream(), &read, d), eMetaOp_Succeed);
    EXPECT_EQ(reader.Left(), 0u);
    EXPECT_EQ(read.mInputCode, 0x51);
    EXPECT_EQ(read.mEventType, 1);
    EXPECT_EQ(read.mX, 0.25f);
    EXPECT_EQ(read.mY, 0.75f);
    EXPECT_EQ(read.mControllerIndex, 2);
    EXPECT_EQ(read.mIMAPFilter.GetSize(), 0);
    // The code and type lead the bytes as plain 32-bit numbers.
    const golden::Bytes bytes = writer.Written();
    ASSERT_GE(bytes.size(), 8u);
    EXPECT_EQ(golden::Bytes(bytes.begin(), bytes.begin() + 8),
              golden::Join({golden::U32(0x51), golden::U32(1)}));
}

TEST_F(InputRecords, TheTonemapNamesBothWays) {
    MetaClassDescription* d = GetMetaClassDescription<EnumTonemapType>();
    EXPECT_EQ(d->GetCleanTypeName(), "EnumTonemapType");
    const struct {
        const char* mName;
        int32_t mValue;
    } kCases[] = {{"eTonemapType_Default", 1}, {"eTonemapType_Filmic", 2}};
    for (const auto& c : kCases) {
        EnumTonemapType value(-7);
        String text(c.mName);
        ASSERT_EQ(Meta::PerformOperation(&value, d, nullptr, MetaOperation_FromString, &text),
                  eMetaOp_Succeed);
        EXPECT_EQ(value.mVal, c.mValue);
        String back;
        ASSERT_EQ(Meta::PerformOperation(&value, d, nullptr, MetaOperation_ToString, &back), eMetaOp_Succeed);
        EXPECT_EQ(back, c.mName);
    }
    // A value other than 1 or 2 has no name.
    EnumTonemapType other(3);
    String text;
    Meta::PerformOperation(&other, d, nullptr, MetaOperation_ToString, &text);
    EXPECT_NE(text, "eTonemapType_Default");
    EXPECT_NE(text, "eTonemapType_Filmic");
}

}  // namespace inputrecords_test
