// End to end: a property set packed into an archive by the tool, loaded by
// name, pushed to a script through its handle, read and written through its
// metatable, watched by a Lua key callback, then vectors, symbols and a JSON
// round trip, and the reset that leaves nothing of the script side behind.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/resource/archives/resourcelocationqvarchive.h"
#include "gameengine/script/runtime/values/httpjson.h"
#include "gameengine/script/runtime/values/luafunction.h"
#include "gameengine/script/runtime/values/luaref.h"
#include "gameengine/script/runtime/functions/scriptcall.h"
#include "gameengine/script/runtime/objects/scriptobject.h"
#include "script/scriptresourcetest.h"

namespace scriptvaluesendtoend_test {

class ScriptValuesEndToEnd : public ScriptResourceTest {
protected:
    void SetUp() override {
        Meta::RegisterEngineTypes();
        ScriptResourceTest::SetUp();
    }
    void TearDown() override {
        ScriptManager::Shutdown();
        mounted.Clear();
        packsLocation.Clear();
        ScriptResourceTest::TearDown();
    }

    // Writes the set into the source folder, packs the folder with the tool
    // and mounts the archive it wrote.
    void PackAndMount(const char* name, PropertySet& set) {
        const containertest::Bytes bytes = scripttest::FileOf(set);
        source.Write(name, std::string(bytes.begin(), bytes.end()));
#ifdef QV_QVARCH_PACK
        const std::string archive = packs.File("Game.qvarch2");
        const std::string command = std::string("'") + QV_QVARCH_PACK + "' '" + source.Folder().c_str() +
                                    "' '" + archive + "' >/dev/null";
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
#endif
        packsLocation =
            ResourceConcreteLocation_Directory::CreateForPath(Symbol("<Packs>/"), packs.Folder(), false);
        ASSERT_TRUE(packsLocation);
        Ptr<DataStream> file = packsLocation->OpenStream(Symbol("Game.qvarch2"), kResourceStreamRead, 0);
        ASSERT_TRUE(file);
        mounted = ResourceLocation_QVArchive::Create(Symbol("<Game>/"), file, eArchiveCache_None,
                                                     ResourceAddress());
        ASSERT_TRUE(mounted);
        ASSERT_TRUE(ResourceLocation_QVArchive::GetArchive(mounted.get()));
        ResourceGetRootLocation()->AddChild(Symbol("game"), 0, mounted.get());
    }

    restest::TempFolder source;
    restest::TempFolder packs;
    Ptr<ResourceConcreteLocation> packsLocation;
    Ptr<ResourceConcreteLocation> mounted;
};

TEST_F(ScriptValuesEndToEnd, APackedSetThroughItsHandleIntoAScriptAndBack) {
#ifndef QV_QVARCH_PACK
    GTEST_SKIP() << "qvarch-pack is not built";
#endif
    {
        PropertySet hero;
        hero.SetKeyValue<int32_t>("health", 100);
        hero.SetKeyValue<String>("name", String("Clementine"));
        hero.SetKeyValue<Vector3>("position", Vector3(1, 2, 3));
        hero.SetKeyValue<Symbol>("tag", Symbol("Door"));
        ASSERT_NO_FATAL_FAILURE(PackAndMount("hero.prop", hero));
    }
    EXPECT_TRUE(mounted->HasResource(Symbol("hero.prop")));

    // The handle goes to the script as its record's script object.
    Handle<PropertySet> handle = scripttest::NamedSet("hero.prop");
    ASSERT_GT(LuaPushHandleScriptObject(L, handle), 0);
    lua_setglobal(L, "hero");
    PropertySet* set = handle.GetObject();
    ASSERT_NE(set, nullptr);

    // A Lua key callback attached from C++.
    Run("seen = {}; function OnHealth(key, value) seen[#seen + 1] = tostring(key == HealthKey) .. ':' .. "
        "value end");
    ScriptManager::PushSymbol(L, Symbol("health"));
    lua_setglobal(L, "HealthKey");
    auto* callback = new LUAPropertyKeyCallback();
    callback->SetFromName("OnHealth");
    callback->mKey = Symbol("health");
    callback->mpArgType = GetMetaClassDescription<int32_t>();
    callback->Attach(set);
    set->AddKeyCallback(Symbol("health"), callback);

    // Reads and writes through "PropertySetMetaTable".
    EXPECT_EQ(Run1("return hero.name .. ' ' .. hero.health"), "Clementine 100");
    EXPECT_EQ(Run1("return hero.missing"), "nil");
    Run("hero.health = hero.health - 10; hero.missing = 5");
    EXPECT_EQ(*set->GetKeyValue<int32_t>("health"), 90);
    EXPECT_FALSE(set->ExistKey(Symbol("missing")));
    EXPECT_TRUE(set->mPropertyFlags.Test(PropertySet::eChangedByScript));
    PropertySet::FlushPendingCallbacks();
    EXPECT_EQ(Run1("return #seen .. ' ' .. seen[1]"), "1 true:90");

    // Vector and Symbol arithmetic on the set's values.
    Run("local p = hero.position; hero.position = p * 2 + {x = 1, y = 0, z = 0}; "
        "door = hero.tag .. 'Open'; dot = p * p");
    EXPECT_EQ(*set->GetKeyValue<Vector3>("position"), Vector3(3, 4, 6));
    EXPECT_EQ(Run1("return dot"), "14");
    lua_getglobal(L, "door");
    EXPECT_EQ(ScriptManager::GetSymbolFromStack(L, -1), Symbol("DoorOpen"));
    lua_settop(L, 0);

    // JSON there and back; the vector userdata has no JSON form.
    Run("t = {n = hero.health, s = hero.name, b = true, nested = {1, 2, {deep = 'y'}}, sym = hero.tag, "
        "v = hero.position}");
    lua_getglobal(L, "t");
    HttpJson writer;
    const String json = writer.ToJson(L, -1);
    lua_settop(L, 0);
    EXPECT_NE(std::string(json.c_str()).find("\"v\":null"), std::string::npos) << json.c_str();
    HttpJson reader(L);
    ASSERT_TRUE(reader.ParseToLua(json)) << reader.GetError().c_str();
    lua_setglobal(L, "back");
    EXPECT_EQ(Run1("return back.n .. back.s .. tostring(back.b) .. back.nested[2] .. back.nested[3].deep"),
              "90Clementinetrue2y");
    EXPECT_EQ(Run1("return back.sym == hero.tag"), "true");
    EXPECT_EQ(Run1("return back.v"), "nil");

    // An engine record's LuaRef keeps its slot across the reset.
    Run("function Kept() end");
    lua_getglobal(L, "Kept");
    LuaRef kept;
    LuaRef::Store(kept, L, -1);
    lua_settop(L, 0);

    EXPECT_GT(ScriptObject::GetLiveCount(), 0);
    EXPECT_GT(LUAPropertyKeyCallback::GetLiveCount(), 0);
    ScriptManager::Shutdown();
    EXPECT_EQ(ScriptObject::GetLiveCount(), 0);
    EXPECT_EQ(LUAPropertyKeyCallback::GetLiveCount(), 0);
    EXPECT_EQ(LUAPropertyKeyCallback::GetCount(), 0);
    for (LUAFunction* f = LUAFunction::GetFirst(); f; f = LUAFunction::GetNext(f))
        EXPECT_EQ(f->GetRef(), LUAFunction::kNoRef);
    EXPECT_FALSE(set->HasKeyCallback(Symbol("health")));
    EXPECT_EQ(LuaRef::GetSlotCount(kept.GetSlot()), 1);

    // A new state: the reference reads nil there, and calling it does nothing.
    ScriptManager::StateInitialize(false, false);
    L = ScriptManager::GetState();
    kept.Push(L);
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_settop(L, 0);
    EXPECT_FALSE(kept.Call(L));
}

}  // namespace scriptvaluesendtoend_test
