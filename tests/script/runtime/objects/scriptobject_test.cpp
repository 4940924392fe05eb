// Script objects: tables made on first push, the two ownership modes, the
// weak table's keys, rebinding, deletion, the engine objects that take their
// script objects with them, and the order of the runtime reset.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "gameengine/meta/system/containers/containerinterface.h"
#include "gameengine/meta/system/containers/dcarray.h"
#include "gameengine/meta/system/containers/map.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/script/runtime/functions/scriptcall.h"
#include "gameengine/script/runtime/objects/scriptobject.h"
#include "meta/propertysetfixture.h"
#include "script/scripttest.h"

namespace scriptobject_test {

// Records each script lock and unlock, and whether a state existed then.
struct Watched {
    // Null turns recording off. The fixture points it at its own vector in SetUp and clears it in
    // TearDown, so an unlock that comes later can't write into a destroyed vector.
    static inline std::vector<std::string>* sLog = nullptr;
    std::string mName;
};

// Switches to the collectable mode on its first push.
struct Collectable {
    int32_t mValue = 0;
};

}  // namespace scriptobject_test

using scriptobject_test::Collectable;
using scriptobject_test::Watched;

QV_META_TYPE_NAME(Watched, "class ScriptObjectWatched");
template <>
struct MetaType<Watched> {
    // Reads the name through the object pointer, so a Watched must still be alive when its unlock
    // runs, even if that is after the state has closed. An entry reads "lock a (state)":
    // operation, name, and whether GetState() was non-null at that moment.
    static void Log(void* object, const char* what) {
        if (!Watched::sLog) return;
        Watched::sLog->push_back(std::string(what) + " " + static_cast<Watched*>(object)->mName +
                                 (ScriptManager::GetState() ? " (state)" : " (no state)"));
    }
    static int32_t Lock(void* object, MetaClassDescription*, MetaMemberDescription*, void*) {
        Log(object, "lock");
        return eMetaOp_Succeed;
    }
    static int32_t Unlock(void* object, MetaClassDescription*, MetaMemberDescription*, void*) {
        Log(object, "unlock");
        return eMetaOp_Succeed;
    }
    static void RegisterMetaClass(MetaClassDescription* d) {
        // Static, so the operation descriptions outlive this call.
        static MetaOperationDescription sOperations[] = {{MetaOperation_ScriptLock, &Lock},
                                                         {MetaOperation_ScriptUnlock, &Unlock}};
        d->mTypeFunctions = &MetaTypeFunctionsOf<Watched>::kTable;
        d->InstallOperations(sOperations);
    }
};

QV_META_TYPE_NAME(Collectable, "class ScriptObjectCollectable");
template <>
struct MetaType<Collectable> {
    static int32_t Lock(void*, MetaClassDescription*, MetaMemberDescription*, void*) {
        return eMetaOp_Succeed;
    }
    static void RegisterMetaClass(MetaClassDescription* d) {
        static MetaOperationDescription sOperations[] = {{MetaOperation_ScriptLock, &Lock}};
        d->mTypeFunctions = &MetaTypeFunctionsOf<Collectable>::kTable;
        // Apart from the absent unlock operation, this flag is the only difference from how
        // Watched is registered. A Watched stays on the main list after a push, while this type
        // turns collectable.
        d->AddFlags(MetaFlag_Rule);
        d->InstallOperations(sOperations);
    }
};

namespace scriptobject_test {

// Gives each test a fresh state, a lock log and objects whose lifetime the test controls. Counts
// of live script objects are compared with base, since the setup may leave some of its own; the
// list counts are compared as they are.
class ScriptObjects : public ScriptTest {
protected:
    void SetUp() override {
        Meta::RegisterEngineTypes();
        ScriptTest::SetUp();
        Watched::sLog = &log;
        // Taken last, so that script objects made during the setup aren't charged to the test.
        base = ScriptObject::GetLiveCount();
    }
    void TearDown() override {
        // Runs while sLog is set and the deques still hold the objects, because the reset unlocks
        // script objects that are left and Log reads their names. Some tests have already shut
        // down by then, so a second call has to be harmless.
        ScriptManager::Shutdown();
        Watched::sLog = nullptr;
        ScriptTest::TearDown();
    }

    static MetaClassDescription* WatchedType() { return GetMetaClassDescription<Watched>(); }

    // The object's script object with its table made and held by the global.
    ScriptObject* Publish(Watched& object, const char* global) {
        Ptr<ScriptObject> so = ScriptManager::GetScriptObject(&object, WatchedType());
        so->PushTable(L);
        // Pops the table, which leaves the stack as it was and the global as the script's own
        // reference to it.
        lua_setglobal(L, global);
        // The local Ptr ends here and the caller gets a raw pointer. It is good only until the
        // script object is deleted, or collected once it is in collectable mode.
        return so.get();
    }
    // Hands over the entries and empties the log, so each expectation covers only what happened
    // since the previous call. A bare Log() discards what the preparation recorded.
    std::vector<std::string> Log() {
        std::vector<std::string> out;
        out.swap(log);
        return out;
    }

    // Objects outlive their script objects: the fixture holds them past the reset.
    Watched& Make(const char* name) { return watched.emplace_back(Watched{name}); }
    Collectable& MakeCollectable() { return collectables.emplace_back(); }

    // Deques, because emplace_back leaves existing elements where they are. Script objects are
    // looked up by address, and a vector that grew would move the objects away from under them.
    std::deque<Watched> watched;
    std::deque<Collectable> collectables;
    std::vector<std::string> log;
    int32_t base = 0;
};

TEST_F(ScriptObjects, OneScriptObjectPerObjectWithItsTableMadeOnFirstPush) {
    Watched& a = Make("a");
    Ptr<ScriptObject> so = ScriptManager::GetScriptObject(&a, WatchedType());
    ASSERT_TRUE(so);
    EXPECT_EQ(Log(), (std::vector<std::string>{"lock a (state)"}));
    // -1 means that no table exists yet; asking for the script object locks the native object but
    // doesn't build one.
    EXPECT_EQ(so->GetTableRef(), -1);
    EXPECT_EQ(so->GetFlags(), uint32_t(ScriptObject::eOnMainList));
    EXPECT_EQ(ScriptManager::GetScriptObject(&a, WatchedType()), so);
    EXPECT_EQ(ScriptManager::FindScriptObject(&a), so);
    EXPECT_FALSE(ScriptManager::FindScriptObject(nullptr));
    EXPECT_FALSE(ScriptManager::GetScriptObject(nullptr, WatchedType()));
    // The registered name is "class ScriptObjectWatched"; the type name comes back without the
    // leading "class ".
    EXPECT_EQ(so->GetTypeName(), "ScriptObjectWatched");
    so->PushTable(L);
    EXPECT_NE(so->GetTableRef(), -1);
    EXPECT_TRUE(ScriptManager::IsScriptObject(L, -1));
    EXPECT_EQ(ScriptManager::GetScriptObjectFromStack(L, -1), so.get());
    so->PushTable(L);
    EXPECT_TRUE(lua_rawequal(L, -1, -2));
    lua_settop(L, 0);
    EXPECT_EQ(ScriptObject::GetLiveCount(), base + 1);
    EXPECT_EQ(ScriptObject::GetMainListCount(), 1);
}

TEST_F(ScriptObjects, TheTableNamesTheObject) {
    Watched& a = Make("a");
    ScriptObject* so = Publish(a, "t");
    EXPECT_EQ(Run1("return tostring(t)"), "\"K7 Object\"");
    // Binding to null detaches the native object but leaves the script object and its table in
    // place, so the same table now answers with the other text. The quotes belong to the text
    // itself; Run1 adds none.
    so->UpdatePropsMirror(nullptr, nullptr);
    EXPECT_EQ(Run1("return tostring(t)"), "\"unknown script object\"");
    EXPECT_EQ(Run1("return getmetatable(t).__tostring({})"), "(none)");
}

TEST_F(ScriptObjects, OnlyTheEnginesUserdataMakesAScriptObjectTable) {
    // One impostor holds a real userdata of another kind, the other a plain string, so having the
    // right field name is not enough.
    Run("t = {__ScriptObject = io.stdout}; u = {__ScriptObject = 'x'}");
    lua_getglobal(L, "t");
    lua_getglobal(L, "u");
    EXPECT_FALSE(ScriptManager::IsScriptObject(L, 1));
    EXPECT_FALSE(ScriptManager::IsScriptObject(L, 2));
    EXPECT_EQ(ScriptManager::GetScriptObjectFromStack(L, 1), nullptr);
    lua_pushnumber(L, 1);
    EXPECT_FALSE(ScriptManager::IsScriptObject(L, 3));
    lua_settop(L, 0);
    // The collectable finalizer reached by hand with a forged value does nothing.
    Watched& a = Make("a");
    ScriptObject* so = Publish(a, "w");
    // Puts the script object in collectable mode, so that the userdata in its table has a
    // finalizer to call by hand.
    so->Lock(L, false);
    EXPECT_EQ(Run("getmetatable(rawget(w, '__ScriptObject')).__gc(io.stdout)").size(), 0u);
    EXPECT_EQ(ScriptObject::GetLiveCount(), base + 1);
}

TEST_F(ScriptObjects, FreedWeakKeysAreTakenAgainLastFreedFirst) {
    ScriptObject* so[8];
    for (int i = 0; i < 8; ++i) {
        so[i] = ScriptManager::GetScriptObject(&Make(std::to_string(i + 1).c_str()), WatchedType()).get();
        so[i]->PushTable(L);
        // The key is taken here because the table already exists. The tables stay on the stack
        // through the loop, so none can be collected before all eight keys, 1 to 8, are handed
        // out.
        so[i]->Lock(L, true);
        EXPECT_EQ(so[i]->GetTableRef(), i + 1);
    }
    lua_settop(L, 0);
    // Frees key 3, and the next line frees key 7. The last one freed is taken first, so the two
    // later objects get 7 and then 3.
    DeleteObject(so[2]);
    DeleteObject(so[6]);
    ScriptObject* again[2];
    for (int i = 0; i < 2; ++i) {
        again[i] = ScriptManager::GetScriptObject(&Make("later"), WatchedType()).get();
        again[i]->PushTable(L);
        again[i]->Lock(L, true);
    }
    EXPECT_EQ(again[0]->GetTableRef(), 7);
    EXPECT_EQ(again[1]->GetTableRef(), 3);
    lua_settop(L, 0);
    ScriptObject* next = ScriptManager::GetScriptObject(&Make("fresh"), WatchedType()).get();
    next->PushTable(L);
    next->Lock(L, true);
    // Both freed keys are in use again, so the next key follows the highest one, 8.
    EXPECT_EQ(next->GetTableRef(), 9);
    lua_settop(L, 0);
}

TEST_F(ScriptObjects, ASecondLockChangesNothing) {
    Watched& a = Make("a");
    ScriptObject* so = Publish(a, "t");
    so->Lock(L, false);
    const int32_t ref = so->GetTableRef();
    // Compared as a whole, not bit by bit: the switch must also clear eOnMainList, so that a
    // script object is on one list at a time.
    EXPECT_EQ(so->GetFlags(), uint32_t(ScriptObject::eCollectable | ScriptObject::eOnCollectableList));
    EXPECT_EQ(ScriptObject::GetCollectableListCount(), 1);
    so->Lock(L, false);
    EXPECT_EQ(so->GetTableRef(), ref);
    EXPECT_EQ(ScriptObject::GetCollectableListCount(), 1);
    EXPECT_EQ(ScriptObject::GetMainListCount(), 0);
    // The table is still the same one, now held weakly.
    so->PushTable(L);
    lua_getglobal(L, "t");
    EXPECT_TRUE(lua_rawequal(L, -1, -2));
    lua_settop(L, 0);
}

TEST_F(ScriptObjects, ACollectedTableDeletesItsScriptObject) {
    Watched& a = Make("a");
    ScriptObject* so = Publish(a, "t");
    so->Lock(L, false);
    Log();
    // After the lock the engine holds the table only weakly, so this global was the last thing
    // keeping it alive.
    Run("t = nil");
    // The full collection finalizes the table's userdata, which deletes the script object and
    // unlocks the native object while the state is still open. The pointer so dangles from here
    // on.
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_EQ(ScriptObject::GetLiveCount(), base);
    EXPECT_EQ(Log(), (std::vector<std::string>{"unlock a (state)"}));
    EXPECT_FALSE(ScriptManager::FindScriptObject(&a));
}

TEST_F(ScriptObjects, LockedBeforeItsTableTheTableIsBornWeak) {
    Watched& a = Make("a");
    Ptr<ScriptObject> so = ScriptManager::GetScriptObject(&a, WatchedType());
    // With no table there is nothing to key yet: only the mode changes, and the reference stays -1
    // until the first push takes a weak key.
    so->Lock(L, false);
    EXPECT_EQ(so->GetTableRef(), -1);
    so->PushTable(L);
    EXPECT_TRUE(ScriptManager::IsScriptObject(L, -1));
    EXPECT_GT(so->GetTableRef(), 0);
    lua_settop(L, 0);
    // Given up before the collection, so that neither this Ptr nor the cleared stack holds on to
    // anything when the collector runs.
    so = nullptr;
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_EQ(ScriptObject::GetLiveCount(), base);
}

TEST_F(ScriptObjects, ACollectableTypeSwitchesOnItsFirstPush) {
    Collectable& c = MakeCollectable();
    ScriptObject* so = ScriptManager::PushValue(L, &c, GetMetaClassDescription<Collectable>());
    ASSERT_NE(so, nullptr);
    EXPECT_TRUE(so->GetFlags() & ScriptObject::eCollectable);
    // PushValue left the table on the stack, its only strong reference; clearing it lets the
    // collection below delete the script object.
    lua_settop(L, 0);
    // Kept in its mode by a push in keep mode, too.
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_EQ(ScriptObject::GetLiveCount(), base);
    Collectable& d = MakeCollectable();
    Ptr<ScriptObject> kept = ScriptManager::GetScriptObject(&d, GetMetaClassDescription<Collectable>());
    // The second argument keeps the current mode: the type is the same as above, yet this push
    // doesn't switch it to collectable.
    kept->PushTable(L, true);
    EXPECT_FALSE(kept->GetFlags() & ScriptObject::eCollectable);
    lua_settop(L, 0);
}

TEST_F(ScriptObjects, RebindingUnlocksTheOldObjectAndLocksTheNew) {
    Watched& a = Make("a");
    Watched& b = Make("b");
    ScriptObject* so = Publish(a, "t");
    Log();
    // The same script object and table move to b. The old object is unlocked before the new one is
    // locked, and lookup by a's address stops finding anything.
    so->UpdatePropsMirror(&b, WatchedType());
    EXPECT_EQ(Log(), (std::vector<std::string>{"unlock a (state)", "lock b (state)"}));
    EXPECT_FALSE(ScriptManager::FindScriptObject(&a));
    EXPECT_EQ(ScriptManager::FindScriptObject(&b).get(), so);
    EXPECT_EQ(so->GetObject(), &b);
    lua_getglobal(L, "t");
    EXPECT_EQ(ScriptManager::GetScriptObjectFromStack(L, -1), so);
    lua_settop(L, 0);
    EXPECT_EQ(ScriptObject::GetLiveCount(), base + 1);
}

TEST_F(ScriptObjects, ADeletedObjectsTableLosesItsScriptObject) {
    Watched& a = Make("a");
    ScriptObject* so = Publish(a, "t");
    DeleteObject(so);
    // The script still holds the table, so deletion has to clear the field that leads back to the
    // script object. rawget reads the field itself, without going through the metatable.
    EXPECT_EQ(Run1("return rawget(t, '__ScriptObject') == nil"), "true");
    lua_getglobal(L, "t");
    EXPECT_FALSE(ScriptManager::IsScriptObject(L, -1));
    lua_settop(L, 0);
    EXPECT_EQ(ScriptObject::GetLiveCount(), base);
    EXPECT_EQ(ScriptObject::GetMainListCount(), 0);
}

TEST_F(ScriptObjects, TheResetDeletesDefaultObjectsBeforeTheStateClosesAndCollectableOnesAfter) {
    Watched& kept = Make("default");
    Watched& weak = Make("collectable");
    Watched& tableless = Make("tableless");
    Publish(kept, "k");
    // The global w keeps this table alive, so the collector can't delete the script object before
    // the reset does.
    Publish(weak, "w")->Lock(L, false);
    // Collectable but never pushed, so no table or finalizer can bring about its deletion; the
    // reset has to find it by other means.
    ScriptManager::GetScriptObject(&tableless, WatchedType())->Lock(L, false);
    Log();
    ScriptManager::Shutdown();
    EXPECT_EQ(Log(), (std::vector<std::string>{"unlock default (state)", "unlock collectable (no state)",
                                               "unlock tableless (no state)"}));
    // Zero, not base: the reset also removes whatever the setup had made.
    EXPECT_EQ(ScriptObject::GetLiveCount(), 0);
    EXPECT_EQ(ScriptObject::GetMainListCount(), 0);
    EXPECT_EQ(ScriptObject::GetCollectableListCount(), 0);
}

TEST_F(ScriptObjects, AContainerAndASetTakeTheirScriptObjectsWithThem) {
    auto* numbers = new DCArray<int32_t>();
    ScriptManager::PushValue(L, numbers, GetMetaClassDescription<DCArray<int32_t>>());
    lua_setglobal(L, "c");
    EXPECT_EQ(ScriptObject::GetLiveCount(), base + 1);
    delete numbers;
    EXPECT_EQ(ScriptObject::GetLiveCount(), base);
    EXPECT_EQ(Run1("return rawget(c, '__ScriptObject') == nil"), "true");

    // A set that made its own cache entry takes the entry's script object.
    propset_test::HandleTableScope table;
    auto* set = new PropertySet();
    set->SetKeyValue<int32_t>("n", 1);
    ScriptManager::PushValue(L, set, GetMetaClassDescription<PropertySet>());
    lua_setglobal(L, "s");
    EXPECT_EQ(Run1("return s.n"), "1");
    EXPECT_EQ(ScriptObject::GetLiveCount(), base + 1);
    delete set;
    EXPECT_EQ(ScriptObject::GetLiveCount(), base);
    EXPECT_EQ(Run1("return rawget(s, '__ScriptObject') == nil"), "true");
    // A table whose set is gone still answers an index with nil instead of raising an error.
    EXPECT_EQ(Run1("return s.n"), "nil");
    Run("s = nil");
    // Shut down here and not left to TearDown, because the handle table scope above ends with this
    // body, before TearDown runs.
    ScriptManager::Shutdown();
}

TEST_F(ScriptObjects, AControllerLetsItsScriptObjectGoToTheCollector) {
    auto* controller = new PlaybackController();
    MetaClassDescription* type = ScriptHooks::GetType(ScriptHooks::eType_PlaybackController);
    ASSERT_EQ(type, GetMetaClassDescription<PlaybackController>());
    ScriptObject* so = ScriptManager::PushValue(L, controller, type);
    ASSERT_NE(so, nullptr);
    EXPECT_TRUE(controller->IsScriptLocked());
    EXPECT_EQ(LuaGetPlaybackController(L, -1), controller);
    lua_setglobal(L, "pc");
    // The script lock doesn't count as a reference: the controller is deleted although the script
    // still holds its table.
    PlaybackController::DeleteUnreferenced();
    EXPECT_EQ(PlaybackController::GetLiveCount(), 0);
    // Detached, collectable, still alive while the script holds the table.
    EXPECT_EQ(ScriptObject::GetLiveCount(), base + 1);
    // Reading so is still valid because the global pc keeps the table, and with it the script
    // object, from being collected.
    EXPECT_TRUE(so->GetFlags() & ScriptObject::eCollectable);
    EXPECT_EQ(so->GetObject(), nullptr);
    lua_getglobal(L, "pc");
    EXPECT_EQ(LuaGetPlaybackController(L, -1), nullptr);
    lua_settop(L, 0);
    Run("pc = nil");
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_EQ(ScriptObject::GetLiveCount(), base);
}

}  // namespace scriptobject_test

// A pointer key has no text: the object map and the other maps keyed by
// address name every element with the empty string, past the end included.
TEST(ScriptObjectMap, ElementsOfAddressKeyedMapsHaveNoName) {
    int32_t first = 0, second = 0;
    Map<void*, ScriptObject*> objects;
    objects[&first] = nullptr;
    objects[&second] = nullptr;
    Map<void*, bool> flags;
    flags[&first] = true;
    ContainerInterface* const maps[] = {&objects, &flags};
    for (ContainerInterface* map : maps) {
        // With two elements the indices are 0, 1, 2 and 7: both valid ones, the first past the
        // end, and one well beyond it.
        for (int32_t index : {0, map->GetNumElements() - 1, map->GetNumElements(), 7}) {
            // Starts non-empty, so the check passes only if the call really clears the name.
            String name("unset");
            map->GetElementName(name, index);
            EXPECT_TRUE(name.empty()) << index << ": " << name.c_str();
        }
        ContainerInterface::Iterator it = map->CreateIterator();
        // Runs one pass more than there are elements, so the name is also asked for with the
        // iterator at the end.
        for (int32_t n = 0; n <= map->GetNumElements(); ++n) {
            String name("unset");
            map->IteratorGetElementName(it, name);
            EXPECT_TRUE(name.empty()) << n << ": " << name.c_str();
            map->IteratorNext(it);
        }
        // An iterator may carry state of its own; when it supplies a deleter, the caller has to
        // release that state.
        if (it.mpDeleter) it.mpDeleter(it.mpState);
    }
}
