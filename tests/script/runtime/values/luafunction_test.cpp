// Lua functions in engine callback lists, key callbacks of property sets,
// calls queued from other threads, LuaRef calls with a value, and what the
// runtime reset does to all of them and to the other areas' reset steps.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "gameengine/core/base/memoryhooks.h"
#include "gameengine/meta/system/callbacks/callbacklist.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/script/runtime/values/luafunction.h"
#include "gameengine/script/runtime/values/luaref.h"
#include "gameengine/script/runtime/queuedluacall.h"
#include "gameengine/script/base/scripthooks.h"
#include "gameengine/script/runtime/objects/scriptobject.h"
#include "meta/propertysetfixture.h"
#include "script/scripttest.h"
#include "support/logcapture.h"

namespace luafunction_test {

// Counts its live copies: the queue's argument copies.
struct Copied {
    // Atomic, so copies may be made and destroyed on any thread without losing a count.
    static inline std::atomic<int> sLive{0};
    int32_t mValue = 0;
    Copied() { ++sLive; }
    Copied(const Copied& other) : mValue(other.mValue) { ++sLive; }
    // Assignment creates no object, so it leaves the live count alone.
    Copied& operator=(const Copied&) = default;
    ~Copied() { --sLive; }
};

}  // namespace luafunction_test

using luafunction_test::Copied;

// The namespace is closed around this part because a specialization of MetaType must be declared
// in a namespace that encloses the template.
QV_META_TYPE_NAME(Copied, "class LuaFunctionCopied");
template <>
struct MetaType<Copied> {
    static void RegisterMetaClass(MetaClassDescription* d) {
        // Supplies the operations the meta system runs on a Copied through its description.
        // AddArgument refuses a type that has no copy operation, so the queue tests depend on this
        // table.
        d->mTypeFunctions = &MetaTypeFunctionsOf<Copied>::kTable;
    }
};

namespace luafunction_test {

// Lua functions in these tests report through the global Record, which joins its arguments into
// one string and appends it to "calls"; Calls() then hands the strings to C++ and empties the
// table. A call with 5 gives "5;", and a call without arguments gives an empty string, so it still
// counts as a call.
class LuaFunctions : public ScriptTest {
protected:
    void SetUp() override {
        Meta::RegisterEngineTypes();
        ScriptTest::SetUp();
        // select('#', ...) also counts nil arguments, which the length of the table t would not do
        // reliably.
        Run("calls = {}; function Record(...) local t = {...}; local s = ''; "
            "for i = 1, select('#', ...) do s = s .. tostring(t[i]) .. ';' end; calls[#calls + 1] = s end");
    }
    // The reset runs while the services are still installed, and they are cleared afterwards. A
    // test whose services point at its own locals must therefore clear them before it returns.
    void TearDown() override {
        ScriptManager::Shutdown();
        ScriptHooks::SetResetServices({});
        ScriptTest::TearDown();
    }
    // The calls Record saw, in order, and forgets them.
    std::vector<std::string> Calls() {
        std::vector<std::string> out;
        lua_getglobal(L, "calls");
        for (int i = 1;; ++i) {
            lua_rawgeti(L, -1, i);
            // The first nil ends the list. It stays on the stack at the break and is removed by
            // lua_settop below.
            if (lua_isnil(L, -1)) break;
            out.push_back(lua_tostring(L, -1));
            lua_pop(L, 1);
        }
        lua_settop(L, 0);
        Run("calls = {}");
        return out;
    }
};

TEST_F(LuaFunctions, ANamedFunctionJoinsACallbackListAndIsCalledWithTheValue) {
    CallbackList list;
    EXPECT_TRUE(LUAFunction::AddToList(list, "Record"));
    // An empty name still adds an entry, one without a reference, which does nothing when the list
    // is called.
    EXPECT_TRUE(LUAFunction::AddToList(list, ""));
    EXPECT_EQ(list.Count(), 2u);
    auto* empty = static_cast<LUAFunction*>(list.GetTail());
    EXPECT_EQ(empty->GetRef(), LUAFunction::kNoRef);
    int32_t value = 5;
    list.Call(&value, GetMetaClassDescription<int32_t>());
    EXPECT_EQ(Calls(), (std::vector<std::string>{"5;"}));
    EXPECT_STREQ(empty->GetArgClassDescription()->mTypeName, "class LUAFunction");
}

TEST_F(LuaFunctions, TheCallbackListMakesScriptFunctionsAtItsTail) {
    CallbackList list;
    Run("Other = function(v) Record('other', v) end");
    EXPECT_TRUE(CallbackList::AddLuaFunction(list, "Record"));
    EXPECT_TRUE(CallbackList::AddLuaFunction(list, "Other"));
    auto* tail = dynamic_cast<LUAFunction*>(list.GetTail());
    ASSERT_NE(tail, nullptr) << "a LUAFunction becomes the new tail";
    // Fetches the function the tail holds in the registry and compares it with the global by
    // identity.
    lua_rawgeti(L, LUA_REGISTRYINDEX, tail->GetRef());
    lua_getglobal(L, "Other");
    EXPECT_TRUE(lua_rawequal(L, -1, -2));
    lua_settop(L, 0);
    EXPECT_TRUE(CallbackList::AddLuaFunction(list, ""));
    EXPECT_EQ(static_cast<LUAFunction*>(list.GetTail())->GetRef(), LUAFunction::kNoRef);
    EXPECT_EQ(list.Count(), 3u);
    int32_t value = 7;
    list.Call(&value, GetMetaClassDescription<int32_t>());
    EXPECT_EQ(Calls(), (std::vector<std::string>{"7;", "other;7;"})) << "in list order; the empty one calls nothing";
}

TEST_F(LuaFunctions, AFunctionFromTheStackJoinsTheList) {
    CallbackList list;
    Run("f = function(v) Record('f', v) end");
    lua_getglobal(L, "f");
    // The registry reference keeps the function alive, so the stack can be cleared straight away.
    EXPECT_TRUE(LUAFunction::Create(list, L, -1));
    lua_settop(L, 0);
    String text("hi");
    list.Call(&text, GetMetaClassDescription<String>());
    EXPECT_EQ(Calls(), (std::vector<std::string>{"f;hi;"}));
}

// Each LUAFunction takes its own registry slot, so two that hold the same function have different
// reference numbers. Equality has to compare the functions behind the references: a equals b
// despite unequal refs, two empty ones are equal, and a callback of another kind never matches.
TEST_F(LuaFunctions, Equality) {
    Run("f = function() end; g = function() end");
    lua_getglobal(L, "f");
    LUAFunction a(L, -1);
    LUAFunction b(L, -1);
    lua_getglobal(L, "g");
    LUAFunction c(L, -1);
    lua_settop(L, 0);
    EXPECT_NE(a.GetRef(), b.GetRef());
    EXPECT_TRUE(a.IsEqual(&b));
    EXPECT_FALSE(a.IsEqual(&c));
    LUAFunction none1, none2;
    EXPECT_TRUE(none1.IsEqual(&none2));
    EXPECT_FALSE(none1.IsEqual(&a));
    std::vector<std::string> log;
    propset_test::LogCallback other("other", &log);
    EXPECT_FALSE(a.IsEqual(&other));
    // Built from a name, it takes the function the global f holds and so equals the one taken from
    // the stack.
    LUAFunction named(String("f"));
    EXPECT_TRUE(named.IsEqual(&a));
}

TEST_F(LuaFunctions, SettingFromTheStackAgainLetsGoOfTheHeldReference) {
    Run("f = function() end; g = function() end");
    LUAFunction function;
    lua_getglobal(L, "f");
    function.SetFromStack(L, -1);
    const int first = function.GetRef();
    lua_getglobal(L, "g");
    function.SetFromStack(L, -1);
    // The first reference was given back before the new one was taken: the
    // registry hands the same number out again, now for g.
    EXPECT_EQ(function.GetRef(), first);
    lua_rawgeti(L, LUA_REGISTRYINDEX, function.GetRef());
    // The stack is now f, g and the registry's value, so -2 is g.
    EXPECT_TRUE(lua_rawequal(L, -1, -2));
    lua_pushboolean(L, 1);
    // A slot released twice could be handed out again here while the LUAFunction still uses it; a
    // different number shows that it was released once.
    const int next = luaL_ref(L, LUA_REGISTRYINDEX);
    EXPECT_NE(next, first);
    luaL_unref(L, LUA_REGISTRYINDEX, next);
    lua_settop(L, 0);
}

TEST_F(LuaFunctions, TheResetReleasesEveryReferenceAndRemovesScriptCallbacksFromTheDialogLists) {
    // The services are plain function pointers and their lambdas cannot capture. Static pointers
    // give them access to the lists and the log of this test.
    static CallbackList* sDialog[4];
    static CallbackList* sSubtitle[4];
    static std::vector<std::string>* sLog;
    CallbackList dialog[4], subtitle[4];
    std::vector<std::string> log;
    for (int i = 0; i < 4; ++i) {
        sDialog[i] = &dialog[i];
        sSubtitle[i] = &subtitle[i];
    }
    sLog = &log;
    ScriptHooks::ResetServices services;
    services.mpShutdownSubtitles = [] { sLog->push_back("subtitles"); };
    services.mpForgetDialogUITable = [] { sLog->push_back("dialog ui"); };
    services.mpReleaseInputMapperRefs = [] { sLog->push_back("input mappers"); };
    services.mpClearCursorScriptFunctions = [] {
        // The counts are taken in the middle of the reset: 1 and 0 show that the dialog lists had
        // already lost their script callbacks, and the subtitle lists everything, when the cursors
        // were cleared.
        sLog->push_back(std::string("cursors, dialog list ") + std::to_string(sDialog[0]->Count()) +
                        ", subtitle list " + std::to_string(sSubtitle[0]->Count()));
    };
    services.mpRemoveDialogGraphScriptCallbacks = [] {
        for (CallbackList* list : sDialog)
            LUAFunction::RemoveAllFrom(*list);
    };
    // The reset asks for the subtitle lists by index and empties them itself; for the dialog lists
    // it relies on the service above.
    services.mpSubtitleCallbacks = [](int32_t i) { return sSubtitle[i]; };
    ScriptHooks::SetResetServices(services);

    // Each dialog list gets three entries: a named function, an empty one and a native callback.
    // Only the native one is to survive.
    for (int i = 0; i < 4; ++i) {
        LUAFunction::AddToList(dialog[i], "Record");
        LUAFunction::AddToList(dialog[i], "");
        dialog[i].Add(new propset_test::LogCallback("native", &log));
        LUAFunction::AddToList(subtitle[i], "Record");
        subtitle[i].Add(new propset_test::LogCallback("native", &log));
    }
    // Belongs to no list, so emptying the callback lists cannot reach it. The reset has to find it
    // among all LUAFunctions.
    LUAFunction standalone(String("Record"));
    EXPECT_NE(standalone.GetRef(), LUAFunction::kNoRef);
    ScriptManager::Shutdown();
    EXPECT_EQ(log, (std::vector<std::string>{"subtitles", "dialog ui", "input mappers",
                                             "cursors, dialog list 1, subtitle list 0"}));
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(dialog[i].Count(), 1u);
        EXPECT_EQ(subtitle[i].Count(), 0u);
    }
    EXPECT_EQ(standalone.GetRef(), LUAFunction::kNoRef);
    // Walks every LUAFunction still in existence; none may keep a registry number once the reset
    // is over.
    for (LUAFunction* f = LUAFunction::GetFirst(); f; f = LUAFunction::GetNext(f))
        EXPECT_EQ(f->GetRef(), LUAFunction::kNoRef);
    // The services reach this test's locals through the static pointers. TearDown runs another
    // reset after those locals are gone, so the services must be removed here.
    ScriptHooks::SetResetServices({});
}

// Adds a property set with two int keys, "a" = 1 and "b" = 2, and a Lua function OnKey to watch
// them. OnKey records whether the key it was given equals the global Key, and then the value, so a
// correct call for 7 reads "true;7;".
class LuaKeyCallbacks : public LuaFunctions {
protected:
    void SetUp() override {
        LuaFunctions::SetUp();
        table.emplace();
        set.emplace();
        set->SetKeyValue<int32_t>("a", 1);
        set->SetKeyValue<int32_t>("b", 2);
        Run("function OnKey(key, value) Record(tostring(key == Key), value) end");
    }
    // Goes in the reverse order of SetUp: the script callbacks are removed while the set still
    // exists, then the set goes, then the handle table. The base TearDown resets again, so a
    // second Shutdown has to be harmless.
    void TearDown() override {
        ScriptManager::Shutdown();
        set.reset();
        table.reset();
        LuaFunctions::TearDown();
    }
    // Gives the callback its function, key and argument type before attaching it and adding it to
    // the set. The returned pointer must not be used once the callback has been removed by
    // ClearRef, by the reset or by the end of the set.
    LUAPropertyKeyCallback* Watch(const char* key, const char* function = "OnKey") {
        auto* callback = new LUAPropertyKeyCallback();
        callback->SetFromName(function);
        callback->mKey = Symbol(key);
        callback->mpArgType = GetMetaClassDescription<int32_t>();
        callback->Attach(&*set);
        set->AddKeyCallback(Symbol(key), callback);
        return callback;
    }
    // Key is set first, since OnKey compares against it. Key callbacks are held back until the
    // flush, so without that line Calls() would find nothing.
    void Change(const char* key, int32_t value) {
        ScriptManager::PushSymbol(L, Symbol(key));
        lua_setglobal(L, "Key");
        set->SetKeyValue<int32_t>(key, value);
        PropertySet::FlushPendingCallbacks();
    }
    // Optionals let SetUp create both after the base fixture is ready and let a test end the set
    // early with reset().
    std::optional<propset_test::HandleTableScope> table;
    std::optional<PropertySet> set;
};

TEST_F(LuaKeyCallbacks, ACallbackGetsTheKeyAndItsValue) {
    // Counts are compared with this starting value, so callbacks alive before the test do not
    // matter.
    const int32_t live = LUAPropertyKeyCallback::GetLiveCount();
    Watch("a");
    EXPECT_EQ(LUAPropertyKeyCallback::GetLiveCount(), live + 1);
    EXPECT_TRUE(set->mPropertyFlags.Test(PropertySet::eScriptCallbacks));
    Change("a", 7);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"true;7;"}));
    Change("b", 8);
    EXPECT_EQ(Calls(), (std::vector<std::string>{}));
}

TEST_F(LuaKeyCallbacks, TheSameFunctionOnDifferentKeysIsTwoCallbacks) {
    LUAPropertyKeyCallback* a = Watch("a");
    LUAPropertyKeyCallback* b = Watch("b");
    // The function is the same, but the key takes part in the comparison.
    EXPECT_FALSE(a->IsEqual(b));
    EXPECT_EQ(LUAPropertyKeyCallback::GetCount(), 2);
    // Clearing the reference takes the callback out of the global list and stops it from firing:
    // the change to "a" below records nothing.
    a->ClearRef();
    EXPECT_EQ(LUAPropertyKeyCallback::GetCount(), 1);
    EXPECT_EQ(LUAPropertyKeyCallback::GetFirst(), b);
    Change("a", 3);
    Change("b", 4);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"true;4;"}));
}

// Both callbacks have the same function and key and so compare equal. Removal must go by identity:
// a search by equality could take out the first when the second is cleared. The single recorded
// call shows that one is left and still works.
TEST_F(LuaKeyCallbacks, ClearingARefRemovesExactlyThatCallback) {
    LUAPropertyKeyCallback* first = Watch("a");
    LUAPropertyKeyCallback* second = Watch("a");
    EXPECT_TRUE(first->IsEqual(second));
    second->ClearRef();
    EXPECT_EQ(LUAPropertyKeyCallback::GetCount(), 1);
    EXPECT_EQ(LUAPropertyKeyCallback::GetFirst(), first);
    EXPECT_NE(first->GetRef(), LUAFunction::kNoRef);
    Change("a", 9);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"true;9;"}));
}

TEST_F(LuaKeyCallbacks, ADyingSetDetachesItsCallbacks) {
    const int32_t live = LUAPropertyKeyCallback::GetLiveCount();
    Watch("a");
    Watch("b");
    set.reset();
    EXPECT_EQ(LUAPropertyKeyCallback::GetCount(), 0);
    // The live count returns to its start, so the callbacks were destroyed and not merely
    // unlinked.
    EXPECT_EQ(LUAPropertyKeyCallback::GetLiveCount(), live);
}

TEST_F(LuaKeyCallbacks, TheResetDeletesEveryKeyCallback) {
    const int32_t live = LUAPropertyKeyCallback::GetLiveCount();
    Watch("a");
    Watch("b");
    ScriptManager::Shutdown();
    EXPECT_EQ(LUAPropertyKeyCallback::GetCount(), 0);
    EXPECT_EQ(LUAPropertyKeyCallback::GetLiveCount(), live);
    // The set outlives the reset, so it must no longer list the callback either.
    EXPECT_FALSE(set->HasKeyCallback(Symbol("a")));
}

TEST_F(LuaFunctions, QueuedCallsRunInOrderWithCopiesOfTheirArguments) {
    auto* first = new LuaCallback(String("Record"));
    int32_t n = 1;
    String text("two");
    first->AddArgument(&n, GetMetaClassDescription<int32_t>());
    first->AddArgument(&text, GetMetaClassDescription<String>());
    // Changed after it was added; the call must still deliver "two", the copy taken by
    // AddArgument.
    text = "changed";
    ScriptManager::QueueCall(first);
    auto* second = new LuaCallback(String("Record"));
    ScriptManager::QueueCall(second);
    EXPECT_EQ(ScriptManager::GetQueuedCallCount(), 2);
    // Queuing runs nothing; the calls wait for the frame.
    EXPECT_EQ(Calls(), (std::vector<std::string>{}));
    Frame();
    EXPECT_EQ(ScriptManager::GetQueuedCallCount(), 0);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"1;two;", ""}));
}

// First queues Second while the queue is being run. RunQueuedCalls goes on until the queue is
// empty, so one call of it runs both.
TEST_F(LuaFunctions, AQueuedCallQueuedByAQueuedCallRunsInTheSamePass) {
    lua_register(L, "QueueAnother", [](lua_State*) {
        ScriptManager::QueueCall(new LuaCallback(String("Second")));
        return 0;
    });
    Run("function First() Record('first'); QueueAnother() end; function Second() Record('second') end");
    ScriptManager::QueueCall(new LuaCallback(String("First")));
    ScriptManager::RunQueuedCalls(L);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"first;", "second;"}));
    EXPECT_EQ(ScriptManager::GetQueuedCallCount(), 0);
}

// A call can be dropped because its global does not exist, because it has no name, because the
// global is not a function, or because the reset comes first. In each case the argument copies
// must be destroyed with it, and sLive shows whether they were.
TEST_F(LuaFunctions, ADroppedCallDestroysItsArgumentCopies) {
    Copied::sLive = 0;
    {
        Copied value;
        auto* nowhere = new LuaCallback(String("NoSuchFunction"));
        EXPECT_TRUE(nowhere->AddArgument(&value, GetMetaClassDescription<Copied>()));
        auto* unnamed = new LuaCallback(String());
        EXPECT_TRUE(unnamed->AddArgument(&value, GetMetaClassDescription<Copied>()));
        // The local value plus one copy in each of the two calls.
        EXPECT_EQ(Copied::sLive, 3);
        ScriptManager::QueueCall(nowhere);
        ScriptManager::QueueCall(unnamed);
        Run("NotAFunction = 3");
        auto* notFunction = new LuaCallback(String("NotAFunction"));
        notFunction->AddArgument(&value, GetMetaClassDescription<Copied>());
        ScriptManager::QueueCall(notFunction);
        ScriptManager::RunQueuedCalls(L);
        // The third call had raised the count to 4; running the queue destroyed all three copies
        // and left the local value.
        EXPECT_EQ(Copied::sLive, 1);
        // The reset drops what is queued without running it.
        auto* later = new LuaCallback(String("Record"));
        later->AddArgument(&value, GetMetaClassDescription<Copied>());
        ScriptManager::QueueCall(later);
        ScriptManager::Shutdown();
        EXPECT_EQ(ScriptManager::GetQueuedCallCount(), 0);
        EXPECT_EQ(Copied::sLive, 1);
    }
    EXPECT_EQ(Copied::sLive, 0);
    // A type without copy is refused.
    LuaCallback call(String("x"));
    LUAFunction function;
    EXPECT_FALSE(call.AddArgument(&function, function.GetArgClassDescription()));
    EXPECT_TRUE(call.GetArguments().empty());
}

// A text the heap cannot copy goes as an empty text, with a log line, and the
// arguments after it keep their places; a text handed over needs no room for
// its characters; without even an argument's block nothing is appended and
// the handed text stays whole. The heap here refuses blocks of a megabyte
// and more (the string pool holds less), or every block.
TEST_F(LuaFunctions, AQueuedTextTheHeapCannotHoldGoesEmptyAndAHandedTextNeedsNoCopy) {
    // Records the length of a string instead of its characters. In Lua 0 counts as true, so an
    // empty text gives "0" and does not fall through to tostring.
    Run("function Sized(...) local t = {...}; local s = ''; "
        "for i = 1, select('#', ...) do s = s .. (type(t[i]) == 'string' and #t[i] or tostring(t[i])) .. ';' end; "
        "calls[#calls + 1] = s end");
    constexpr size_t kLarge = size_t(3) << 20;
    constexpr size_t kMegabyte = size_t(1) << 20;
    // All three large texts are made before any allocation is refused. "handed" and "kept" are
    // separate copies, since each is moved from or offered for moving later.
    const String large(kLarge, 'q');
    String handed = large;
    String kept = large;
    testsupport::LogCapture log;
    int32_t after = 7;

    auto* copied = new LuaCallback(String("Sized"));
    // The limit covers only the few lines under test and is lifted before the expectations, which
    // may allocate themselves. The results wait in locals until then.
    memory_hooks::SetThreadRefusesAllocationsFrom(kMegabyte);
    const bool copiedLarge = copied->AddArgument(&large, GetMetaClassDescription<String>());
    const bool copiedAfter = copied->AddArgument(&after, GetMetaClassDescription<int32_t>());
    memory_hooks::SetThreadRefusesAllocationsFrom(SIZE_MAX);
    // False reports the lost text, yet an empty argument was appended in its place, so the 7 after
    // it stays second.
    EXPECT_FALSE(copiedLarge);
    EXPECT_TRUE(copiedAfter);
    EXPECT_TRUE(log.Has("no memory to copy a text of 3145728 bytes for Sized; it is passed empty"))
        << log.mLines.size();

    auto* taken = new LuaCallback(String("Sized"));
    memory_hooks::SetThreadRefusesAllocationsFrom(kMegabyte);
    // Moving takes over the existing characters, so no block of a megabyte is needed and the same
    // limit does not matter.
    const bool tookLarge = taken->AddArgument(std::move(handed));
    memory_hooks::SetThreadRefusesAllocationsFrom(SIZE_MAX);
    EXPECT_TRUE(tookLarge);
    EXPECT_TRUE(handed.empty());

    // Never queued, so it is destroyed at the end of the test. Its name is stored before the heap
    // starts refusing every block.
    LuaCallback starved(String("Sized"));
    memory_hooks::SetThreadRefusesAllocations(true);
    const bool tookStarved = starved.AddArgument(std::move(kept));
    memory_hooks::SetThreadRefusesAllocations(false);
    EXPECT_FALSE(tookStarved);
    EXPECT_TRUE(starved.GetArguments().empty());
    EXPECT_EQ(kept.size(), kLarge);

    ScriptManager::QueueCall(copied);
    ScriptManager::QueueCall(taken);
    Frame();
    // The copied text arrives with length 0, followed by 7; the handed one arrives with all 3 *
    // 2^20 = 3145728 bytes.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"0;7;", "3145728;"}));
}

TEST_F(LuaFunctions, ALuaRefCallsItsFunctionWithOneValue) {
    Run("function OnValue(v) Record('value', v) end");
    lua_getglobal(L, "OnValue");
    LuaRef ref;
    // The LuaRef holds the function on its own, so the stack can be cleared before the call.
    LuaRef::Store(ref, L, -1);
    lua_settop(L, 0);
    float value = 2.5f;
    EXPECT_TRUE(ref.CallWithValue(L, &value, GetMetaClassDescription<float>()));
    EXPECT_EQ(Calls(), (std::vector<std::string>{"value;2.5;"}));
    // Without a Lua state there is nothing to call into, and the result is false.
    EXPECT_FALSE(ref.CallWithValue(nullptr, &value, GetMetaClassDescription<float>()));
    lua_pushnumber(L, 3);
    LuaRef number;
    LuaRef::Store(number, L, -1);
    lua_settop(L, 0);
    // A number can be stored but not called. The call reports false and leaves nothing on the
    // stack.
    EXPECT_FALSE(number.CallWithValue(L, &value, GetMetaClassDescription<float>()));
    EXPECT_EQ(lua_gettop(L), 0);
}

// A worker queues while a queued call runs on the main thread.
class QueuedCallThreads : public LuaFunctions {};

// Both are globals because a lambda registered as a Lua C function cannot capture. The thread also
// has to outlive that function, as it is joined only after the queue has run.
std::atomic<bool> gWorkerQueued{false};
std::thread gWorker;

TEST_F(QueuedCallThreads, AWorkerQueuingWhileAQueuedCallRunsDoesNotWait) {
    // Cleared at the start, so a repeated run in the same process does not see the flag of the run
    // before.
    gWorkerQueued = false;
    lua_register(L, "StartWorkerAndWait", [](lua_State* S) {
        gWorker = std::thread([] {
            // The worker only creates a call by name and queues it; the Lua state is used by the
            // main thread alone.
            ScriptManager::QueueCall(new LuaCallback(String("FromWorker")));
            gWorkerQueued = true;
        });
        // The deadline keeps a failure from hanging. If QueueCall waited for the running call to
        // finish, the flag would stay false for ten seconds and the test would record
        // "main;false;".
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!gWorkerQueued && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        lua_pushboolean(S, gWorkerQueued.load());
        return 1;
    });
    Run("function Main() Record('main', StartWorkerAndWait()) end; function FromWorker() Record('worker') "
        "end");
    ScriptManager::QueueCall(new LuaCallback(String("Main")));
    ScriptManager::RunQueuedCalls(L);
    gWorker.join();
    // The worker's call was queued during the pass and runs in that same pass, after Main has
    // returned.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"main;true;", "worker;"}));
}

}  // namespace luafunction_test
