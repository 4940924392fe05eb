// The resource script functions that create, copy, delete, save and name
// resources: in-memory and stored creation, copies through the cache and
// byte for byte, existence by table, address and Symbol, the listings, and
// the rows that answer with a fixed value.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <iterator>

#include "core/jobtest.h"
#include "gameengine/core/jobs/jobcallbacks.h"
#include "gameengine/resource/tree/objcachemgr.h"
#include "gameengine/resource/tree/resourcelocation.h"
#include "script/scriptresourcetest.h"

namespace luaresourcecreate_test {

class ResourceFileFunctions : public ScriptResourceTest {
protected:
    void SetUp() override {
        ScriptResourceTest::SetUp();
        ASSERT_TRUE(JobCallbackQueues::Initialize());
        ASSERT_TRUE(ObjCacheMgr::Initialize());
        other = ResourceConcreteLocation_Directory::CreateForPath(Symbol("<Other>/"), otherFolder.Folder(),
                                                                  false);
        ASSERT_TRUE(other);
        PropertySet set;
        set.SetKeyValue<int32_t>(Symbol("value"), 3);
        StoreSet("a.prop", set);
        folder.Write("x.bin", "raw bytes");
        ResourceDirectory::RefreshAll();
    }
    void TearDown() override {
        ScriptManager::Shutdown();
        ObjCacheMgr::Shutdown();
        other.Clear();
        JobCallbackQueues::Shutdown();
        ScriptResourceTest::TearDown();
    }

    void ExpectLuaRows(const std::vector<std::pair<std::string, std::string>>& rows) {
        for (const auto& [expression, expected] : rows)
            EXPECT_EQ(Run1("return " + expression), expected) << expression;
    }
    // The set stored at the path, read back as the engine reads it.
    static int32_t StoredValue(const std::string& path) {
        Handle<PropertySet> set(ResourceAddress(String(path.c_str())),
                                GetMetaClassDescription<PropertySet>());
        const int32_t* value = set.GetObject() ? set->GetKeyValue<int32_t>(Symbol("value")) : nullptr;
        return value ? *value : -1;
    }

    // Property sets are saved on a job: true once `done` holds.
    static bool SaveEnds(const std::function<bool()>& done) {
        return jobtest::WaitUntil([&] {
            JobCallbackQueues::Dispatch(0);
            return done();
        });
    }

    restest::TempFolder otherFolder;
    Ptr<ResourceConcreteLocation> other;
};

TEST_F(ResourceFileFunctions, CreateMakesInMemoryAndStoredResourcesOnce) {
    ExpectLuaRows({
        {"Create('made.prop')", "true"},
        {"Create('made.prop')", "false"},
        {"Create('qvcache:made.prop')", "false"},
        {"Create('made.nosuchtype')", "false"},
        {"Create('locator:made.prop')", "false"},
        {"Create('')", "false"},
        // A location that already holds the name, and one that does not exist.
        {"Create('logical:<ScriptTest>/a.prop')", "false"},
        {"Create('logical:<Nowhere>/new.prop')", "false"},
        {"Create('logical:<Other>/new.prop')", "true"},
        {"Create('logical:<Other>/new.prop')", "false"},
        {"ResourceExists('qvcache:made.prop')", "true"},
        {"ResourceExists('qvcache:made.nosuchtype')", "false"},
    });
    // The in-memory one is kept until the cache lets go of its keepers.
    HandleBase made;
    ObjCacheMgr::FindCachedObject(made, ResourceAddress("qvcache:made.prop"));
    ASSERT_NE(made.GetObjectInfo(), HandleObjectInfo::GetEmptyInfo());
    EXPECT_TRUE(made.GetObjectInfo()->HasFlags(HandleObjectInfo::ePersistent));
    ObjCacheMgr::Get()->FlushAll();
    EXPECT_NE(made.GetObjectInfo()->GetLoadedObject(), nullptr);
    // The stored one is an empty set in the folder, saved again by Save.
    const std::string path = otherFolder.File("new.prop");
    ASSERT_TRUE(SaveEnds([&] { return std::filesystem::exists(path); }));
    EXPECT_EQ(StoredValue(path), -1);
    Handle<PropertySet> stored(ResourceAddress(String(path.c_str())), GetMetaClassDescription<PropertySet>());
    ASSERT_NE(stored.GetObject(), nullptr);
    stored->SetKeyValue<int32_t>(Symbol("value"), 8);
    const std::string created = otherFolder.Read("new.prop");
    EXPECT_EQ(Run1("return Save('logical:<Other>/new.prop')"), "true");
    ASSERT_TRUE(SaveEnds([&] { return otherFolder.Read("new.prop") != created; }));
    stored.Clear();
    ObjCacheMgr::Get()->FlushAll();
    EXPECT_EQ(StoredValue(path), 8);
    EXPECT_EQ(Run("return Save('absent.prop'), Save(3)"), (std::vector<std::string>{"false", "false"}));
}

// A resource created at a location is the one a look-up by its name finds
// once the location holds it: one record, not a second read from the file.
TEST_F(ResourceFileFunctions, ACreatedResourceIsTheOneItsNameFinds) {
    ASSERT_EQ(Run1("return Create('logical:<ScriptTest>/fresh.prop')"), "true");
    ASSERT_TRUE(SaveEnds([&] { return std::filesystem::exists(folder.File("fresh.prop")); }));
    ResourceDirectory::RefreshAll();
    HandleBase created;
    ObjCacheMgr::FindCachedObject(created, ResourceAddress(String("logical:<ScriptTest>/fresh.prop")).Resolve());
    ASSERT_NE(created.GetObjectInfo(), HandleObjectInfo::GetEmptyInfo());
    auto* made = static_cast<PropertySet*>(created.GetObjectInfo()->GetLoadedObject());
    ASSERT_NE(made, nullptr);
    made->SetKeyValue<int32_t>(Symbol("value"), 5);
    Handle<PropertySet> byName(ResourceAddress(String("fresh.prop")), GetMetaClassDescription<PropertySet>());
    EXPECT_EQ(byName.GetObjectInfo(), created.GetObjectInfo());
    ASSERT_NE(byName.GetObject(), nullptr);
    EXPECT_EQ(*byName->GetKeyValue<int32_t>(Symbol("value")), 5);
    EXPECT_EQ(Run1("return ResourceExists('fresh.prop')"), "true");
    Handle<PropertySet> byAddress(ResourceAddress(String("logical:<ScriptTest>/fresh.prop")),
                                  GetMetaClassDescription<PropertySet>());
    EXPECT_EQ(byAddress.GetObjectInfo(), created.GetObjectInfo());
}

// The user folder as the engine mounts it: "<User>/" behind the logical
// location "<User>" on the root. A set Create makes there is the record the
// typed look-ups find, by name, by logical address and from a script, at
// once (before its save has ended) and after the folder holds the file.
TEST_F(ResourceFileFunctions, ACreatedUserResourceIsTheOneTypedLookUpsFind) {
    restest::TempFolder userFolder;
    Ptr<ResourceConcreteLocation> user =
        ResourceConcreteLocation_Directory::CreateForPath(Symbol("<User>/"), userFolder.Folder(), false);
    ASSERT_TRUE(user);
    ResourceMountUserData(user);
    ASSERT_EQ(Run1("return Create('logical:<User>/check.prop')"), "true");
    HandleBase created;
    ObjCacheMgr::FindCachedObject(created, ResourceAddress(String("logical:<User>/check.prop")).Resolve());
    ASSERT_NE(created.GetObjectInfo(), HandleObjectInfo::GetEmptyInfo());
    ASSERT_NE(created.GetObjectInfo()->GetLoadedObject(), nullptr);

    const auto expectFound = [&](const char* when) {
        SCOPED_TRACE(when);
        Handle<PropertySet> byName(ResourceAddress(Symbol("check.prop")), GetMetaClassDescription<PropertySet>());
        EXPECT_EQ(byName.GetObjectInfo(), created.GetObjectInfo());
        Handle<PropertySet> byAddress(ResourceAddress(String("logical:<User>/check.prop")),
                                      GetMetaClassDescription<PropertySet>());
        EXPECT_EQ(byAddress.GetObjectInfo(), created.GetObjectInfo());
        // The property functions read their set through the typed look-up.
        for (const char* set : {"'logical:<User>/check.prop'", "'check.prop'", "'check'"}) {
            auto* made = static_cast<PropertySet*>(created.GetObjectInfo()->GetLoadedObject());
            ASSERT_NE(made, nullptr);
            made->SetKeyValue<String>(Symbol("value"), String("kept"));
            Run(std::string("PropertySet(") + set + ", 'value', 'made')");
            const String* value = made->GetKeyValue<String>(Symbol("value"));
            EXPECT_TRUE(value && *value == "made") << set;
            EXPECT_EQ(Run1(std::string("return PropertyGet(") + set + ", 'value')"), "made") << set;
            made->RemoveKey(Symbol("value"));
        }
    };
    expectFound("before the save ends");
    ASSERT_TRUE(SaveEnds([&] { return std::filesystem::exists(userFolder.File("check.prop")); }));
    ResourceDirectory::RefreshAll();
    expectFound("once the folder holds the file");
    EXPECT_EQ(Run("return ResourceExists('logical:<User>/check.prop'), ResourceExists('check.prop')"),
              (std::vector<std::string>{"true", "true"}));
    created.Clear();
    user.Clear();
}

TEST_F(ResourceFileFunctions, CopiesGoThroughTheCacheOrByteForByte) {
    const std::string written = folder.Read("a.prop");
    ExpectLuaRows({
        // Onto itself: nothing is written.
        {"ResourceCopy('a.prop', 'a.prop')", "true"},
        {"ResourceCopy('x.bin', 'x.bin')", "true"},
        // A type's resource into another folder and into the cache.
        {"ResourceCopy('a.prop', 'logical:<Other>/b.prop')", "true"},
        {"ResourceCopy('a.prop', 'qvcache:c.prop')", "true"},
        // Bytes no type describes into another folder; never into the cache.
        {"ResourceCopy('x.bin', 'logical:<Other>/y.bin')", "true"},
        {"ResourceCopy('x.bin', 'qvcache:x.bin')", "false"},
        {"ResourceCopy('absent.bin', 'logical:<Other>/z.bin')", "false"},
        {"ResourceCopy('x.bin', 'logical:<Nowhere>/z.bin')", "false"},
        {"ResourceCopy('absent.prop', 'logical:<Other>/z.prop')", "false"},
        {"ResourceCopy()", "false"},
    });
    EXPECT_EQ(folder.Read("a.prop"), written);
    // The copies onto themselves left the folder as it was.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()),
                            std::filesystem::directory_iterator()),
              2);
    ASSERT_TRUE(SaveEnds([&] { return std::filesystem::exists(otherFolder.File("b.prop")); }));
    EXPECT_EQ(StoredValue(otherFolder.File("b.prop")), 3);
    EXPECT_EQ(otherFolder.Read("y.bin"), "raw bytes");
    EXPECT_FALSE(std::filesystem::exists(otherFolder.File("z.bin")));
    EXPECT_FALSE(std::filesystem::exists(otherFolder.File("z.prop")));
    HandleBase cached;
    ObjCacheMgr::FindCachedObject(cached, ResourceAddress("qvcache:c.prop"));
    auto* copy = static_cast<PropertySet*>(cached.GetObject());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(*copy->GetKeyValue<int32_t>(Symbol("value")), 3);
}

// A resource held by a handle since before it was stored still copies: the
// copy looks the record's name up when the record has no location yet.
TEST_F(ResourceFileFunctions, ACopyFindsAResourceStoredAfterItsHandleWasMade) {
    Handle<PropertySet> early(ResourceAddress(String("late.prop")), GetMetaClassDescription<PropertySet>());
    ASSERT_FALSE(early.GetLocation());
    folder.Write("late.prop", folder.Read("a.prop"));
    ResourceDirectory::RefreshAll();
    EXPECT_EQ(Run1("return ResourceCopy('late.prop', 'logical:<Other>/late2.prop')"), "true");
    ASSERT_TRUE(SaveEnds([&] { return std::filesystem::exists(otherFolder.File("late2.prop")); }));
    EXPECT_EQ(StoredValue(otherFolder.File("late2.prop")), 3);
}

TEST_F(ResourceFileFunctions, ExistenceDeletionAndNames) {
    ScriptManager::PushSymbol(L, Symbol("a.prop"));
    lua_setglobal(L, "aSymbol");
    ScriptManager::PushSymbol(L, Symbol("absent.prop"));
    lua_setglobal(L, "absentSymbol");
    const std::string binSymbol = std::string("symbol: \"") + Symbol("x.bin").AsDebugString() + "\"";
    ExpectLuaRows({
        // A script object's table exists without a look at any location.
        {"ResourceExists(Load('a.prop'))", "true"},
        {"ResourceExists({})", "false"},
        {"ResourceExists('a.prop')", "true"},
        {"ResourceExists('x.bin')", "true"},
        {"ResourceExists('absent.prop')", "false"},
        {"ResourceExists('logical:<ScriptTest>/x.bin')", "true"},
        {"ResourceExists('logical:<Other>/x.bin')", "false"},
        {"ResourceExists(aSymbol)", "true"},
        {"ResourceExists(absentSymbol)", "false"},
        {"ResourceExists(4)", "false"},
        {"ResourceGetName('a.prop')", "a.prop"},
        {"ResourceGetName('absent.prop')", "nil"},
        {"ResourceGetName('x.nosuchtype')", "nil"},
        {"table.concat(ResourceGetNames('*.prop'), ' ')", "a.prop"},
        {"#ResourceGetNames('nomatch*')", "0"},
        {"#ResourceGetSymbols('*')", "2"},
        {"tostring(ResourceGetSymbols('*.bin')[1])", binSymbol},
        {"table.concat(ResourceLocationGetNames('<ScriptTest>/', '*'), ' ')", "a.prop x.bin"},
        {"#ResourceLocationGetNames('<Nowhere>/', '*')", "0"},
        {"#ResourceLocationGetSymbols('<ScriptTest>/', '*.bin')", "1"},
        {"#ResourceLocationGetSymbols('<Nowhere>/', '*')", "0"},
        {"ResourceAddressGetResourceName('logical:<Other>/new.prop')", "new.prop"},
        {"ResourceResolveAddressToConcreteLocationID('absent.prop')", "nil"},
    });
    ASSERT_EQ(Run1("return Create('logical:<Other>/doomed.prop')"), "true");
    ASSERT_TRUE(SaveEnds([&] { return std::filesystem::exists(otherFolder.File("doomed.prop")); }));
    ExpectLuaRows({
        {"ResourceDelete('logical:<Other>/doomed.prop')", "true"},
        {"ResourceDelete('logical:<Other>/doomed.prop')", "false"},
        {"ResourceDelete('absent.prop')", "false"},
        {"ResourceDelete()", "false"},
    });
    EXPECT_FALSE(std::filesystem::exists(otherFolder.File("doomed.prop")));
}

TEST_F(ResourceFileFunctions, RowsWithFixedAnswers) {
    const struct {
        const char* call;
        std::vector<std::string> results;
    } rows[] = {
        {"LoadFromJSONAndSaveAsResource('a.prop', '{}')", {"false"}},
        {"SaveAsJSON('a.prop')", {"false"}},
        {"ResourceGetURL('a.prop')", {"nil"}},
        {"ResourceGetURLAsLocal('a.prop')", {"nil"}},
        {"ResourceResolveURLToConcrete('http://x/a.prop')", {"nil"}},
        {"ResourceSetResourceGetURL('A', 'a.prop')", {"nil"}},
        {"ResourceOpenUser('u', 2)", {"u", "2"}},
        {"ResourceInitializeLegacySubproject('p', true)", {"p", "true"}},
        {"ResourceInitializeSubprojects()", {}},
        {"ResourceInitializeWritebackCache('w')", {"w"}},
        {"ResourceLoadManifest('m')", {}},
        {"ResourceSaveManifest('m')", {}},
        {"ResourcePrintLocations('*')", {}},
        {"ResourceReportReferencedAssets('a')", {}},
        {"ResourceSetLoadingCall('f')", {}},
        {"ResourceGetLoadingCall()", {""}},
    };
    for (const auto& row : rows)
        EXPECT_EQ(Run(std::string("return ") + row.call), row.results) << row.call;
}

}  // namespace luaresourcecreate_test
