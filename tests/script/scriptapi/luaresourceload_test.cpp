// The resource script functions that load and wait: the untyped resource
// argument, loads now and ahead of need with their request fields, waits
// that end at the first update after the load, keeping and unloading,
// reverting, and the preload batch and low-quality switches.
#include <gtest/gtest.h>

#include <lauxlib.h>
#include <lua.h>

#include "core/jobtest.h"
#include "gameengine/core/jobs/jobscheduler.h"
#include "gameengine/core/shared/sharedconstants.h"
#include "gameengine/resource/loading/asyncloadmanager.h"
#include "gameengine/resource/tree/objcachemgr.h"
#include "gameengine/script/runtime/threads/scriptthread.h"
#include "script/scriptresourcetest.h"

namespace luaresourceload_test {

class ResourceLoadFunctions : public ScriptResourceTest {
protected:
    void SetUp() override {
        ScriptResourceTest::SetUp();
        gGameTime = 0.0f;
        ASSERT_TRUE(ObjCacheMgr::Initialize());
        ASSERT_TRUE(AsyncLoadManager::Create());
        for (const char* name : {"a.prop", "b.prop", "c.prop", "d.prop"}) {
            PropertySet set;
            set.SetKeyValue<int32_t>(Symbol("value"), 1);
            StoreSet(name, set);
        }
    }
    void TearDown() override {
        AsyncLoadManager::Destroy();
        SetLowQualityPreload(false);
        ScriptManager::Shutdown();
        ObjCacheMgr::Shutdown();
        ScriptResourceTest::TearDown();
    }

    static HandleObjectInfo* Record(const char* name) { return scripttest::NamedSet(name).GetObjectInfo(); }
    static const AsyncLoadInfo* Request(const char* name) {
        return static_cast<const AsyncLoadInfo*>(Record(name)->mpAsyncRequest.load());
    }
    // Finishes every load the workers have read (an update finishes at
    // least one of those not due yet).
    static void FinishLoads() {
        ASSERT_TRUE(jobtest::WaitUntil([] { return AsyncLoadManager::GetOutstanding() == 0; }));
        for (int i = 0; i < 100 && AsyncLoadManager::GetCompletedCount() > 0; ++i)
            AsyncLoadManager::Update();
        EXPECT_EQ(AsyncLoadManager::GetCompletedCount(), 0);
    }
    // Each Lua expression's first value as text.
    void ExpectLuaRows(const std::vector<std::pair<std::string, std::string>>& rows) {
        for (const auto& [expression, expected] : rows)
            EXPECT_EQ(Run1("return " + expression), expected) << expression;
    }
};

TEST_F(ResourceLoadFunctions, TheUntypedArgumentTakesItsTypeFromTheName) {
    HandleObjectInfo* const empty = HandleObjectInfo::GetEmptyInfo();
    Run("cachedSet = Create('qvcache:made.prop')");
    const HandleBase made = [] {
        HandleBase h;
        ObjCacheMgr::FindCachedObject(h, ResourceAddress("qvcache:made.prop"));
        return h;
    }();
    ASSERT_NE(made.GetObjectInfo(), empty);
    const struct {
        const char* value;  // Lua text of the argument
        HandleObjectInfo* expected;
    } cases[] = {
        {"'a.prop'", Record("a.prop")},
        {"'logical:<ScriptTest>/b.prop'", nullptr},  // checked by name below
        {"'logical:<ScriptTest>/absent.prop'", empty},
        {"'qvcache:made.prop'", made.GetObjectInfo()},
        {"'qvcache:never.prop'", empty},
        {"'a.nosuchtype'", empty},
        {"'a'", empty},
        {"5", nullptr},
        {"{}", nullptr},
        {"nil", nullptr},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(luaL_dostring(L, (std::string("return ") + c.value).c_str()), LUA_OK) << c.value;
        const HandleBase handle = ScriptManager::GetUntypedResourceHandle(L, -1);
        lua_settop(L, 0);
        if (std::string(c.value) == "'logical:<ScriptTest>/b.prop'") {
            ASSERT_NE(handle.GetObjectInfo(), nullptr);
            EXPECT_EQ(handle.GetObjectName(), Symbol("b.prop"));
            EXPECT_EQ(handle.GetTypeDescription(), GetMetaClassDescription<PropertySet>());
            continue;
        }
        EXPECT_EQ(handle.GetObjectInfo(), c.expected) << c.value;
    }

    // A Symbol the locations hold names its file; one they do not, what the
    // cache holds under it.
    ScriptManager::PushSymbol(L, Symbol("d.prop"));
    EXPECT_EQ(ScriptManager::GetUntypedResourceHandle(L, -1).GetObjectInfo(), Record("d.prop"));
    ScriptManager::PushSymbol(L, Symbol("nowhere.prop"));
    EXPECT_EQ(ScriptManager::GetUntypedResourceHandle(L, -1).GetObjectInfo(), empty);
    // A handle's script object gives its record.
    ScriptManager::PushHandleObjectInfo(L, Record("a.prop"));
    EXPECT_EQ(ScriptManager::GetUntypedResourceHandle(L, -1).GetObjectInfo(), Record("a.prop"));
    lua_settop(L, 0);
}

TEST_F(ResourceLoadFunctions, LoadAsyncReadsItsRequestByArgumentCount) {
    Run("LoadAsync('a.prop', 5) LoadAsync('b.prop', -3, 1.5) LoadAsync('c.prop', 0, 2, nil, 7)"
        " LoadAsync('d.prop', 0.9, 0, 4) LoadAsync('x.nosuchtype') LoadAsync()");
    ASSERT_TRUE(Request("a.prop") && Request("b.prop") && Request("c.prop") && Request("d.prop"));
    EXPECT_EQ(Request("a.prop")->mPriority, 1);
    EXPECT_EQ(Request("b.prop")->mPriority, -1);
    // A fractional priority is truncated first.
    EXPECT_EQ(Request("d.prop")->mPriority, 0);
    EXPECT_EQ(Request("a.prop")->mCategory, Symbol("Lua Async"));
    EXPECT_FLOAT_EQ(Record("b.prop")->mLoadStartTime, 1.5f);
    // nil keeps the request without a deadline, and the load priority after it is read.
    EXPECT_FLOAT_EQ(Record("c.prop")->mLoadStartTime, 2.0f);
    EXPECT_FLOAT_EQ(Record("c.prop")->mLoadDeadline, 0.0f);
    EXPECT_EQ(Record("c.prop")->mKeepUntil, gPreloadBatch.load() + 7);
    EXPECT_FLOAT_EQ(Record("d.prop")->mLoadDeadline, 4.0f);
    FinishLoads();
    EXPECT_TRUE(Record("a.prop")->IsLoaded());
    EXPECT_EQ(Run("return ResourceIsLoaded('c.prop'), ResourceIsLoaded('x.nosuchtype'), ResourceIsLoaded()"),
              (std::vector<std::string>{"true", "false", "false"}));

    // _LoadAsync: the lowest class, the delay, no deadline and no name.
    Run("_LoadAsync('logical:<ScriptTest>/absent.prop') _LoadAsync(3)");
    PropertySet e;
    StoreSet("e.prop", e);
    Run("_LoadAsync('e.prop', 0.25)");
    ASSERT_NE(Request("e.prop"), nullptr);
    EXPECT_EQ(Request("e.prop")->mPriority, -1);
    EXPECT_EQ(Request("e.prop")->mCategory, Symbol());
    EXPECT_FLOAT_EQ(Record("e.prop")->mLoadStartTime, 0.25f);
    FinishLoads();
}

TEST_F(ResourceLoadFunctions, WaitsEndAtTheFirstUpdateAfterTheLoad) {
    Run("log = {}\n"
        "ThreadStart(function() LoadAsyncAndWait('a.prop', 1) log[#log + 1] = 'loading' end)\n");
    EXPECT_NE(ScriptThread::GetFirst()->GetFlags() & ScriptThread::eFlag_WaitHandler, 0u);
    ASSERT_TRUE(jobtest::WaitUntil([] { return AsyncLoadManager::GetOutstanding() == 0; }));
    // Read, but not finished on the main thread yet: the thread still waits.
    Frame();
    EXPECT_EQ(Run1("return #log"), "0");
    AsyncLoadManager::Update();
    Frame();
    EXPECT_EQ(Run1("return log[1]"), "loading");

    // A loaded resource, a resource nobody queued and no resource at all
    // return at once, with no values.
    Run("ThreadStart(function()"
        " local n = select('#', LoadAsyncAndWait('a.prop')) + select('#', WaitForResource('b.prop'))"
        "   + select('#', WaitForResource('x.nosuchtype')) + select('#', WaitForResource())"
        " log[#log + 1] = 'at once ' .. n end)");
    EXPECT_EQ(Run1("return log[2]"), "at once 0");
    EXPECT_FALSE(Record("b.prop")->HasAsyncRequest());

    // WaitForResource waits on a load someone else queued.
    Run("LoadAsync('c.prop') ThreadStart(function() WaitForResource('c.prop') log[#log + 1] = 'queued' end)");
    EXPECT_EQ(Run1("return #log"), "2");
    FinishLoads();
    Frame();
    EXPECT_EQ(Run1("return log[3]"), "queued");

    // Outside a script thread nothing can wait: the calls return at once.
    EXPECT_EQ(Run("LoadAsyncAndWait('d.prop') WaitForResource('d.prop') return 'main'"),
              std::vector<std::string>{"main"});
    FinishLoads();
}

TEST_F(ResourceLoadFunctions, LoadNowPreLoadAndTheLoadingCall) {
    ExpectLuaRows({
        {"type(Load('a.prop'))", "table"},
        {"ResourceIsLoaded('a.prop')", "true"},
        {"Load('a.prop') == Load('a.prop')", "true"},
        {"Load('a.nosuchtype')", "nil"},
        {"Load('absent.prop')", "nil"},
        {"Load(7)", "nil"},
        {"type(LoadWithEncryptionKey('b.prop'))", "table"},
        {"type(LoadWithEncryptionKey('c.prop', 'a key of its own'))", "table"},
        {"LoadWithEncryptionKey('absent.prop', 'k')", "nil"},
        // Only the null handle is no preload; the shared empty record is one.
        {"PreLoad('d.prop', 3)", "true"},
        {"PreLoad('x.nosuchtype')", "true"},
        {"PreLoad(5)", "false"},
        {"PreloadAsync()", "false"},
        {"ResourceIsLoaded('d.prop')", "false"},
        {"(function() ResourceSetLoadingCall('OnLoading') return ResourceGetLoadingCall() end)()", ""},
    });
}

TEST_F(ResourceLoadFunctions, NonPurgableResourcesSurviveUnloadAllAndUnloadTakesOne) {
    Run("Load('a.prop') Load('b.prop') Load('c.prop') ResourceSetNonPurgable('a.prop', true)"
        " ResourceSetNonPurgable('absent.prop', true) ResourceSetNonPurgable('d.prop', false)");
    EXPECT_TRUE(Record("d.prop")->IsLoaded());
    Run("Unload('c.prop') Unload('x.nosuchtype') Unload()");
    EXPECT_FALSE(Record("c.prop")->IsLoaded());
    Run("UnloadAll()");
    EXPECT_TRUE(Record("a.prop")->IsLoaded());
    EXPECT_FALSE(Record("b.prop")->IsLoaded());
    EXPECT_FALSE(Record("d.prop")->IsLoaded());
    Run("ResourceSetNonPurgable('a.prop', false) UnloadAll()");
    EXPECT_FALSE(Record("a.prop")->IsLoaded());
}

TEST_F(ResourceLoadFunctions, RevertReloadsFromTheResourcesOwnLocation) {
    Run("Load('a.prop')");
    PropertySet* loaded = scripttest::NamedSet("a.prop").GetObject();
    ASSERT_NE(loaded, nullptr);
    loaded->SetKeyValue<int32_t>(Symbol("value"), 9);
    const std::string here = std::string("'") + folder.Folder().c_str() + "'";
    ExpectLuaRows({
        {"Revert('absent.prop')", "true"},
        {"Revert('x.nosuchtype')", "false"},
        {"Revert()", "false"},
        {"Revert('a.prop', 'logical:<Nowhere>/')", "false"},
        {"Revert('a.prop', 'qvcache:a.prop')", "false"},
        {"Revert('a.prop', 'b.prop')", "false"},
    });
    EXPECT_EQ(*scripttest::NamedSet("a.prop")->GetKeyValue<int32_t>(Symbol("value")), 9);
    EXPECT_EQ(Run1("return Revert('a.prop', " + here + ")"), "true");
    EXPECT_EQ(*scripttest::NamedSet("a.prop")->GetKeyValue<int32_t>(Symbol("value")), 1);
    scripttest::NamedSet("a.prop")->SetKeyValue<int32_t>(Symbol("value"), 4);
    // Without a location, or with an empty one, the reload is at once; a
    // location given beside a third argument is not read.
    EXPECT_EQ(Run("return Revert('a.prop', ''), Revert('a.prop', 'logical:<Nowhere>/', 0)"),
              (std::vector<std::string>{"true", "true"}));
    EXPECT_EQ(*scripttest::NamedSet("a.prop")->GetKeyValue<int32_t>(Symbol("value")), 1);
}

TEST_F(ResourceLoadFunctions, PreloadBatchAndLowQualitySwitch) {
    const int32_t batch = gPreloadBatch.load();
    Run("ResourceAdvancePreloadBatch() ResourceAdvancePreloadBatch(3)");
    EXPECT_EQ(gPreloadBatch.load(), batch + 4);
    ExpectLuaRows({
        {"ResourceGetLowQualityPreloadEnabled()", "false"},
        {"(function() ResourceEnableLowQualityPreload(true) return ResourceGetLowQualityPreloadEnabled() "
         "end)()",
         "true"},
        {"(function() ResourceEnableLowQualityPreload(1) return ResourceGetLowQualityPreloadEnabled() end)()",
         "true"},
        {"(function() ResourceEnableLowQualityPreload() return ResourceGetLowQualityPreloadEnabled() end)()",
         "false"},
    });
}

}  // namespace luaresourceload_test
