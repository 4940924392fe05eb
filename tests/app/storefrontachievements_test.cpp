// The storefront adapters' achievement maps under their stored names: the
// map shape, records without members, and setting by a new name inserting a
// default record before the given one is assigned.
#include <gtest/gtest.h>

#include "gameengine/app/storefrontgalaxy.h"
#include "gameengine/app/storefrontrail.h"
#include "gameengine/app/storefrontsteam.h"
#include "gameengine/meta/metacatalogue.h"
#include "gameengine/meta/metaregistration.h"
#include "support/describedobject.h"

namespace storefrontachievements_test {

using testsupport::DescribedObject;

class StorefrontAchievements : public ::testing::Test {
protected:
    void SetUp() override {
        Meta::InstallAreaCatalogues();
        Meta::RegisterEngineTypes();
    }
};

// One map per adapter: its record's name and achieved flag.
template <class Record, String Record::*kName>
void ExpectSettingByName(const char* mapName, const char* recordName) {
    SCOPED_TRACE(mapName);
    MetaClassDescription* d = MetaClassDescription::FindByTypeSymbol(Symbol(mapName));
    testsupport::ExpectContainerShape(d, testsupport::MapShape(mapName));
    if (!d) return;
    DescribedObject map(d);
    ContainerInterface* achievements = map.Container();
    MetaClassDescription* record = achievements->GetValueClassDescription();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->GetCleanTypeName(), recordName);
    EXPECT_EQ(record->mFirstMember, nullptr) << "nothing of a record is stored";
    EXPECT_EQ(achievements->GetKeyClassDescription(), GetMetaClassDescription<String>());

    // A new name with no value: a default record, not achieved.
    const String fresh("ACH_FIRST_STEPS");
    achievements->SetElement(0, &fresh, nullptr, record);
    ASSERT_EQ(achievements->GetNumElements(), 1);
    auto* stored = static_cast<Record*>(achievements->GetElement(0));
    EXPECT_TRUE((stored->*kName).empty());
    EXPECT_FALSE(stored->mAchieved);

    // A new name with a value: inserted, then the value assigned.
    Record given;
    given.*kName = "ACH_TOWN";
    given.mAchieved = true;
    const String town("ACH_TOWN");
    achievements->SetElement(0, &town, &given, record);
    ASSERT_EQ(achievements->GetNumElements(), 2);
    stored = static_cast<Record*>(achievements->GetElement(1));  // key order
    EXPECT_EQ(stored->*kName, "ACH_TOWN");
    EXPECT_TRUE(stored->mAchieved);

    // A position past the end removes nothing.
    achievements->RemoveElement(5);
    EXPECT_EQ(achievements->GetNumElements(), 2);
}

TEST_F(StorefrontAchievements, EachMapSetsByNameWithADefaultRecordFirst) {
    ExpectSettingByName<Steam::Achievement, &Steam::Achievement::mName>(
        "Map<String,Steam::Achievement,less<String> >", "Steam::Achievement");
    ExpectSettingByName<RailAchievementManager::Achievement, &RailAchievementManager::Achievement::mName>(
        "Map<String,RailAchievementManager::Achievement,less<String> >",
        "RailAchievementManager::Achievement");
    ExpectSettingByName<GogAchievement, &GogAchievement::mApiName>("Map<String,GogAchievement,less<String> >",
                                                                   "GogAchievement");
}

}  // namespace storefrontachievements_test
