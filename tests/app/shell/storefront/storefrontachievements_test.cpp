// The storefront adapters' achievement maps under their stored names: the
// map shape, records without members, and setting by a new name inserting a
// default record before the given one is assigned.
#include <gtest/gtest.h>

#include <vector>

#include "gameengine/app/shell/storefront/storefrontgalaxy.h"
#include "gameengine/app/shell/storefront/storefrontrail.h"
#include "gameengine/app/shell/storefront/storefrontsteam.h"
#include "gameengine/meta/system/registration/metacatalogue.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/stream/datastream.h"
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

// One map per adapter: its record's name and achieved flag, and the names of
// the record's stored members (none: nothing of a record is stored).
template <class Record, String Record::*kName, bool Record::*kAchieved>
void ExpectSettingByName(const char* mapName, const char* recordName,
                         std::vector<const char*> storedMembers = {}) {
    SCOPED_TRACE(mapName);
    MetaClassDescription* d = MetaClassDescription::FindByTypeSymbol(Symbol(mapName));
    testsupport::ExpectContainerShape(d, testsupport::MapShape(mapName));
    if (!d) return;
    DescribedObject map(d);
    ContainerInterface* achievements = map.Container();
    MetaClassDescription* record = achievements->GetValueClassDescription();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->GetCleanTypeName(), recordName);
    std::vector<const char*> members;
    for (const MetaMemberDescription* m = record->mFirstMember; m; m = m->mNextMember)
        members.push_back(m->mName);
    ASSERT_EQ(members.size(), storedMembers.size());
    for (size_t i = 0; i < members.size(); ++i)
        EXPECT_STREQ(members[i], storedMembers[i]);
    EXPECT_EQ(achievements->GetKeyClassDescription(), GetMetaClassDescription<String>());

    // A new name with no value: a default record, not achieved.
    const String fresh("ACH_FIRST_STEPS");
    achievements->SetElement(0, &fresh, nullptr, record);
    ASSERT_EQ(achievements->GetNumElements(), 1);
    auto* stored = static_cast<Record*>(achievements->GetElement(0));
    EXPECT_TRUE((stored->*kName).empty());
    EXPECT_FALSE(stored->*kAchieved);

    // A new name with a value: inserted, then the value assigned.
    Record given;
    given.*kName = "ACH_TOWN";
    given.*kAchieved = true;
    const String town("ACH_TOWN");
    achievements->SetElement(0, &town, &given, record);
    ASSERT_EQ(achievements->GetNumElements(), 2);
    stored = static_cast<Record*>(achievements->GetElement(1));  // key order
    EXPECT_EQ(stored->*kName, "ACH_TOWN");
    EXPECT_TRUE(stored->*kAchieved);

    // A position past the end removes nothing.
    achievements->RemoveElement(5);
    EXPECT_EQ(achievements->GetNumElements(), 2);
}

TEST_F(StorefrontAchievements, EachMapSetsByNameWithADefaultRecordFirst) {
    ExpectSettingByName<Steam::Achievement, &Steam::Achievement::mName, &Steam::Achievement::mAchieved>(
        "Map<String,Steam::Achievement,less<String> >", "Steam::Achievement");
    using Rail = RailAchievementManager::Achievement;
    ExpectSettingByName<Rail, &Rail::mAchievementID, &Rail::mbAchieved>(
        "Map<String,RailAchievementManager::Achievement,less<String> >",
        "RailAchievementManager::Achievement", {"mAchievementID", "mbAchieved", "mbAchievedClient"});
    ExpectSettingByName<GogAchievement, &GogAchievement::mApiName, &GogAchievement::mAchieved>(
        "Map<String,GogAchievement,less<String> >", "GogAchievement");
}

}  // namespace storefrontachievements_test

namespace storefrontachievements_test {

using RailRecord = RailAchievementManager::Achievement;
constexpr const char kRailMap[] = "Map<String,RailAchievementManager::Achievement,less<String> >";

// A stored Rail map whose entries are written in the order given (keys may
// repeat), as a file with the record's layout.
MemoryMetaStream::Bytes RailFile(const std::vector<RailRecord>& entries) {
    Ptr<DataStream> file = MakeMemoryStream({});
    MetaStream stream;
    bool compress = false;
    EXPECT_TRUE(stream.Attach(file, MetaStream::eMode_Write, &compress));
    int32_t count = int32_t(entries.size());
    stream.serialize_int32(count);
    for (const RailRecord& entry : entries) {
        String key = entry.mAchievementID;
        RailRecord record = entry;
        EXPECT_EQ(Meta::PerformOperation(&key, GetMetaClassDescription<String>(), nullptr,
                                         MetaOperation_Serialize, &stream),
                  eMetaOp_Succeed);
        EXPECT_EQ(Meta::PerformOperation(&record, GetMetaClassDescription<RailRecord>(), nullptr,
                                         MetaOperation_Serialize, &stream),
                  eMetaOp_Succeed);
    }
    stream.Close();
    return ReadAll(file);
}

TEST_F(StorefrontAchievements, RailRecordsReadBackUnderTheirIdsInAnyOrderAndARepeatedKeyOverwrites) {
    struct Case {
        const char* what;
        std::vector<RailRecord> written;
        std::vector<RailRecord> expected;  // in key order
    };
    const Case cases[] = {
        {"key order", {{"A", true, false}, {"B", false, true}}, {{"A", true, false}, {"B", false, true}}},
        {"reversed", {{"B", false, true}, {"A", true, true}}, {{"A", true, true}, {"B", false, true}}},
        {"a key twice: the later record", {{"A", true, true}, {"A", false, true}}, {{"A", false, true}}},
    };
    MetaClassDescription* d = MetaClassDescription::FindByTypeSymbol(Symbol(kRailMap));
    ASSERT_NE(d, nullptr);
    for (const Case& c : cases) {
        DescribedObject map(d);
        ASSERT_EQ(testsupport::ReadStoredFile(RailFile(c.written), map.Get(), d), eMetaOp_Succeed) << c.what;
        ContainerInterface* read = map.Container();
        ASSERT_EQ(read->GetNumElements(), int32_t(c.expected.size())) << c.what;
        for (int32_t i = 0; i < read->GetNumElements(); ++i) {
            const auto* record = static_cast<const RailRecord*>(read->GetElement(i));
            EXPECT_EQ(*static_cast<const String*>(read->GetKey(i)), c.expected[size_t(i)].mAchievementID);
            EXPECT_EQ(record->mAchievementID, c.expected[size_t(i)].mAchievementID) << c.what;
            EXPECT_EQ(record->mbAchieved, c.expected[size_t(i)].mbAchieved) << c.what;
            EXPECT_EQ(record->mbAchievedClient, c.expected[size_t(i)].mbAchievedClient) << c.what;
        }
        // The map's own writing reads back the same.
        DescribedObject again(d);
        ASSERT_EQ(testsupport::ReadStoredFile(testsupport::StoredFileOf(map.Get(), d), again.Get(), d),
                  eMetaOp_Succeed)
            << c.what;
        EquivalenceRequest equivalence{false, again.Get()};
        map.Perform(MetaOperation_Equivalence, &equivalence);
        EXPECT_TRUE(equivalence.mbEqual) << c.what;
    }
}

TEST_F(StorefrontAchievements, RailMapsSetByPositionOnlyInsideAndDifferOnTheClientFlag) {
    MetaClassDescription* d = MetaClassDescription::FindByTypeSymbol(Symbol(kRailMap));
    ASSERT_NE(d, nullptr);
    MetaClassDescription* record = GetMetaClassDescription<RailRecord>();
    DescribedObject a(d), b(d);
    const RailRecord first{"A", true, false}, second{"B", false, false};
    for (DescribedObject* map : {&a, &b}) {
        map->Container()->SetElement(0, &first.mAchievementID, &first, record);
        map->Container()->SetElement(0, &second.mAchievementID, &second, record);
    }
    // Position 5 of two entries: nothing changes.
    const RailRecord other{"Z", true, true};
    a.Container()->SetElement(5, nullptr, &other, record);
    ASSERT_EQ(a.Container()->GetNumElements(), 2);
    EXPECT_EQ(static_cast<RailRecord*>(a.Container()->GetElement(1))->mAchievementID, "B");
    EXPECT_FALSE(static_cast<RailRecord*>(a.Container()->GetElement(1))->mbAchievedClient);

    struct Case {
        const char* what;
        bool clientFlag;
        bool equivalent;
    };
    const Case cases[] = {{"same records", false, true}, {"only mbAchievedClient differs", true, false}};
    for (const Case& c : cases) {
        static_cast<RailRecord*>(b.Container()->GetElement(0))->mbAchievedClient = c.clientFlag;
        EquivalenceRequest equivalence{false, b.Get()};
        a.Perform(MetaOperation_Equivalence, &equivalence);
        EXPECT_EQ(equivalence.mbEqual, c.equivalent) << c.what;
    }
}

}  // namespace storefrontachievements_test
