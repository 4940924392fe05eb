// SQL tool properties: the local-database switch read from the preferences
// and their parents, and the default "tool_sql.prop".
#include "gameengine/app/tools/sqltoolprops.h"
#include "app/apptest.h"
#include "gameengine/app/prefs/propertyfiles.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/resource/tree/objcachemgr.h"
#include "gameengine/resource/tree/resourcedirectory.h"

namespace sqltoolprops_test {
namespace {

// Checks how the local-database switch is read from the live preferences and what the default tool
// file contains. The fixture fetches the preferences after the engine cycle has started, and the
// first test changes one key through several types before moving it to a parent set. The second
// test writes the default file to a temporary folder and reads it back.
class SqlToolProperties : public apptest::EngineCycleTest {
protected:
    void SetUp() override {
        EngineCycleTest::SetUp();
        prefs = GameEngine::GetPreferencesObject();
        ASSERT_NE(prefs, nullptr);
    }

    PropertySet* prefs = nullptr;
};

TEST_F(SqlToolProperties, TheSwitchIsTrueOnlyForABoolTrueInThePreferencesOrTheirParents) {
    const Symbol key(SqlToolProps::kUseOnlyLocalDatabase);
    EXPECT_FALSE(GetSqlUseOnlyLocalDatabase()) << "absent";
    prefs->SetKeyValue<String>(key, String("true"));
    EXPECT_FALSE(GetSqlUseOnlyLocalDatabase()) << "not a bool";
    // Neither the text "true" nor the number 1 is converted; a value of another type counts as
    // false.
    prefs->SetKeyValue<int32_t>(key, 1);
    EXPECT_FALSE(GetSqlUseOnlyLocalDatabase()) << "not a bool";
    prefs->SetKeyValue<bool>(key, false);
    EXPECT_FALSE(GetSqlUseOnlyLocalDatabase());
    prefs->SetKeyValue<bool>(key, true);
    EXPECT_TRUE(GetSqlUseOnlyLocalDatabase());
    // The set's own value has to go first, so that the true read below can come only from the
    // parent.
    prefs->RemoveKey(key);

    Handle<PropertySet> parent;
    auto* set = new PropertySet();
    set->SetKeyValue<bool>(key, true);
    ObjCacheMgr::AddCachedObject(parent, ResourceAddress("qvcache:sqltoolprops_test tool.prop"), set,
                                 GetMetaClassDescription<PropertySet>());
    ASSERT_TRUE(prefs->AddParent(parent));
    EXPECT_TRUE(GetSqlUseOnlyLocalDatabase()) << "true in a parent";
    // Takes the test's set out of the preferences again before the test ends.
    prefs->RemoveParent(parent);
}

TEST_F(SqlToolProperties, TheDefaultFileHoldsItsOneKey) {
    restest::TempFolder folder;
    Ptr<ResourceConcreteLocation> location =
        ResourceConcreteLocation_Directory::CreateForPath(Symbol("<Tools>/"), folder.Folder(), false);
    ASSERT_TRUE(location);
    ASSERT_TRUE(SqlToolProps::WriteDefaultFile(location.get()));
    PropertySet stored;
    ASSERT_TRUE(PropertyFiles::ReadSet(location.get(), Symbol("tool_sql.prop"), stored));
    EXPECT_EQ(stored.GetNumKeys(false), 1);
    const bool* value = stored.GetKeyValue<bool>(Symbol("SQL Use Only Local Database"));
    ASSERT_NE(value, nullptr);
    // The written default is true, while a preferences set without the key reads as false, so a
    // missing key and the default file give different answers.
    EXPECT_TRUE(*value);
    EXPECT_EQ(SqlToolProps::kDefaultServer, "localhost");
    EXPECT_FALSE(SqlToolProps::IsConnected());
}

}  // namespace
}  // namespace sqltoolprops_test
