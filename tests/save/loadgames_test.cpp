// Loading and new games: a request is only recorded; the next frame's step
// tears the game down in order, turns the save-game sets off and on as the
// save (or the new game's list) says, reads the runtime sets back and boots
// the recorded script, with "loaded" telling the script which it was; the
// placements wait for their agents. A new game shows the loading screen
// around its reconfiguration; a script whose extension is not "lua" is a
// load, and without a bundle it is dropped.
#include <gtest/gtest.h>

#include "gameengine/animation/mixer/playbackcontroller.h"
#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/dialog/language/languagedb.h"
#include "gameengine/resource/tree/objcachemgr.h"
#include "save/savetest.h"

namespace loadgames_test {

using savetest::gHeard;
using savetest::HeardWith;
using savetest::Placed;

const std::vector<std::string> kTearDown = {
    "teardown dialogs",        "teardown localized names", "teardown bus settings",
    "teardown script garbage", "teardown scenes",          "teardown script runtime",
    "teardown runtime sets",   "teardown cache frame",     "teardown controllers"};

List<Symbol> SetNames(std::initializer_list<const char*> names) {
    List<Symbol> out;
    for (const char* name : names)
        out.push_back(Symbol(name));
    return out;
}

std::string Crc(const char* name) { return std::to_string(Symbol(name).GetCRC()); }

}  // namespace loadgames_test

using namespace loadgames_test;

class LoadGames : public SaveTest {
protected:
    void SetUp() override {
        SaveTest::SetUp();
        WriteScript("room_boot.lua", "Booted = loaded and 'loaded' or 'fresh'");
        std::unique_ptr<Scene> room = MakeScene("room.scene", {"hero", "guest"});
        room->FindAgentInfo(Symbol("hero"))
            ->mAgentSceneProps.SetKeyValue(Symbol(Scene::kStartLocationKey), Placed({1, 0, 0}));
        StoreScene(*room);
        StoreScene("other.scene", {"stranger"});
    }
    // Boots the room's script as a game start does; it becomes the script
    // a save records.
    void Boot() {
        ScriptManager::SetBootScript(String("room_boot.lua"), false);
        Frame();
        ASSERT_EQ(Global("Booted"), "fresh");
        ASSERT_NE(OpenNow("room.scene"), nullptr);
    }
};

class NewGames : public LoadGames {};

TEST_F(LoadGames, ARequestIsOnlyRecordedAndTheNextStepCarriesItOutInOrder) {
    Boot();
    MakeSet("Chapter 1", true);
    MakeSet("Chapter 2", false);
    Handle<PropertySet> logic = SaveLoadManager::GetRuntimeProperties(Symbol("logic.prop"));
    logic->SetKeyValue(Symbol("door open"), true);
    ASSERT_TRUE(Save("slot"));
    // The game goes on: other sets, other values, a controller playing.
    ResourcePatchSet::Find(Symbol("Chapter 1"))->Disable(true);
    ASSERT_TRUE(ResourcePatchSet::Find(Symbol("Chapter 2"))->Enable(false, true));
    logic = SaveLoadManager::GetRuntimeProperties(Symbol("logic.prop"));
    logic->SetKeyValue(Symbol("door open"), false);
    Run("Marker = 1");

    gHeard.clear();
    SaveGameManager::LoadGame(Bundle("slot.bundle"));
    EXPECT_TRUE(SaveGameManager::HasPendingRequest());
    EXPECT_EQ(gHeard, (std::vector<std::string>{"event begin", "Time number 10",
                                                "Loading=" + Crc("slot.bundle"), "event end"}));
    EXPECT_NE(Scene::FindSceneBySymbol(Symbol("room.scene")), nullptr);
    EXPECT_EQ(Global("Marker"), "1");

    gHeard.clear();
    EXPECT_TRUE(SaveGameManager::Update());
    EXPECT_FALSE(SaveGameManager::HasPendingRequest());
    std::vector<std::string> expected = kTearDown;
    for (const char* heard : {"event begin", "Load Game PatchSet=", "event end"})
        expected.push_back(heard);
    expected[kTearDown.size() + 1] += Crc("Chapter 1");
    EXPECT_EQ(gHeard, expected);
    EXPECT_EQ(Scene::GetSceneList().GetCount(), 0);
    EXPECT_EQ(ScriptManager::GetState(), nullptr);
    EXPECT_TRUE(IsOn("Chapter 1"));
    EXPECT_FALSE(IsOn("Chapter 2"));
    // The runtime sets as saved, fresh from the read.
    logic = SaveLoadManager::GetRuntimeProperties(Symbol("logic.prop"));
    ASSERT_NE(logic->GetKeyValue<bool>(Symbol("door open")), nullptr);
    EXPECT_TRUE(*logic->GetKeyValue<bool>(Symbol("door open")));
    EXPECT_EQ(logic->mRuntimeFlags & PropertySet::eRuntime_Modified, 0u);
    EXPECT_EQ(ScriptManager::GetBootScript(), "room_boot.lua");
    ASSERT_NE(SaveGameManager::GetLoadedSave().GetObject(), nullptr);

    // The script update of the same frame boots it, told it is a load.
    ScriptManager::Update();
    EXPECT_EQ(Global("Booted"), "loaded");
    EXPECT_EQ(Global("Marker"), "nil");
    EXPECT_FALSE(SaveGameManager::Update());
}

// A name the save lists that the bundle does not store is passed over: no
// set is made for it, and the others are read.
TEST_F(LoadGames, ARuntimeSetTheBundleDoesNotStoreIsPassedOver) {
    Boot();
    SaveLoadManager::GetRuntimeProperties(Symbol("logic.prop"))->SetKeyValue(Symbol("count"), int32_t(4));
    ASSERT_TRUE(Save("slot"));
    Handle<ResourceBundle> bundle = Bundle("slot.bundle");
    Handle<SaveGame> record(bundle->GetResource(Symbol(SaveGame::kEntryName)));
    ASSERT_NE(record.GetObject(), nullptr);
    record->mRuntimePropNames.insert(Symbol("gone.prop"));
    SaveGameManager::LoadGame(bundle);
    ASSERT_TRUE(SaveGameManager::Update());
    EXPECT_FALSE(ObjCacheMgr::IsCached(SaveLoadManager::GetRuntimeAddress(Symbol("gone.prop"))));
    const int32_t* count =
        SaveLoadManager::GetRuntimeProperties(Symbol("logic.prop"))->GetKeyValue<int32_t>(Symbol("count"));
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(*count, 4);
}

// The placement of an agent its scene creates two frames after the load is
// applied in that frame's set-up pass, and the entry leaves the list.
TEST_F(LoadGames, AnAgentCreatedTwoFramesLaterIsPlacedThenAndItsEntryIsGone) {
    Boot();
    scenetest::Find("hero")->GetNode()->SetLocalTransform(Transform(Quaternion(), Vector3(4, 0, 2)));
    ASSERT_TRUE(Save("slot"));
    SaveGameManager::LoadGame(Bundle("slot.bundle"));
    Frame();
    ASSERT_EQ(Global("Booted"), "loaded");
    ASSERT_EQ(SaveGameManager::GetPendingPlacements().GetSize(), 1);
    Frame();
    EXPECT_EQ(SaveGameManager::GetPendingPlacements().GetSize(), 1);
    Scene::RequestOpen(ResourceAddress(Symbol("room.scene")), Scene::CompletionCallback(), 1000);
    Frame();
    Agent* hero = scenetest::Find("hero");
    ASSERT_NE(hero, nullptr);
    EXPECT_TRUE(SaveGameManager::GetPendingPlacements().IsEmpty());
    EXPECT_TRUE(scenetest::Near(Agent::GetGlobalPosition(hero), Vector3(4, 0, 2)));
}

TEST_F(NewGames, ALuaScriptShowsTheLoadingScreenAroundTheSetsAndBootsFresh) {
    Boot();
    MakeSet("Chapter 1", true);
    Run("Marker = 1");
    gHeard.clear();
    SaveGameManager::NewGame(String("room_boot.lua"), List<Symbol>());
    EXPECT_EQ(HeardWith("New Game"), std::vector<std::string>{"New Game=room_boot.lua"});
    gHeard.clear();
    EXPECT_TRUE(SaveGameManager::Update());
    std::vector<std::string> expected = kTearDown;
    expected.push_back("loading 0");
    expected.push_back("loading deferred");
    EXPECT_EQ(gHeard, expected);
    EXPECT_FALSE(IsOn("Chapter 1"));
    EXPECT_EQ(ScriptManager::GetBootScript(), "room_boot.lua");
    ScriptManager::Update();
    EXPECT_EQ(Global("Booted"), "fresh");
    EXPECT_EQ(Global("Marker"), "nil");
}

// The language lookups gather the per-language database names once; the
// tear-down has them gathered again, so a database the new game brings
// serves its lines by name.
TEST_F(NewGames, TheTearDownHasThePerLanguageDatabasesGatheredAgain) {
    Boot();
    const Symbol lineName("late_1.lang");
    ASSERT_EQ(LanguageDB::FindLanguageResByResName(lineName, nullptr, false), nullptr);
    LanguageDB db;
    db.miUniqueID = 7;
    db.mProjectID = 1;
    const uint32_t id = LanguageDB::MakeResourceID(1, 7, 1);
    db.mLanguageResources[id].mID = id;
    db.mLanguageResources[id].mResName = lineName;
    WriteFile("late_english.landb", scenetest::FileOfObject(&db, GetMetaClassDescription<LanguageDB>(), false));
    // Gathered already: the new file is not among the names.
    EXPECT_EQ(LanguageDB::FindLanguageResByResName(lineName, nullptr, false), nullptr);
    SaveGameManager::NewGame(String("room_boot.lua"), List<Symbol>());
    ASSERT_TRUE(SaveGameManager::Update());
    LanguageRes* found = LanguageDB::FindLanguageResByResName(lineName, nullptr, false);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->mID, id);
    LanguageDB::ResetDatabaseNames();
}

// The extension test is exact: "LUA" makes the request a load, and a load
// without a bundle is dropped with the game as it was.
TEST_F(NewGames, AnUpperCaseExtensionIsALoadWithoutABundleAndIsDropped) {
    Boot();
    Run("Marker = 1");
    gHeard.clear();
    SaveGameManager::NewGame(String("ROOM_BOOT.LUA"), List<Symbol>());
    EXPECT_FALSE(SaveGameManager::Update());
    EXPECT_FALSE(SaveGameManager::HasPendingRequest());
    EXPECT_TRUE(HeardWith("teardown").empty());
    EXPECT_NE(Scene::FindSceneBySymbol(Symbol("room.scene")), nullptr);
    EXPECT_EQ(Global("Marker"), "1");
    EXPECT_TRUE(ScriptManager::GetBootScript().empty());
}

TEST_F(NewGames, TheSetListSaysWhichSaveGameSetsStayOrComeOn) {
    struct Case {
        const char* what;
        List<Symbol> keep;
        bool firstOn, secondOn, thirdOn;
    } const cases[] = {
        {"no list: every save-game set off", List<Symbol>(), false, false, false},
        {"the sets that are on stay", SetNames({"First", "Second"}), true, true, false},
        {"a set named comes on", SetNames({"Third"}), false, false, true},
        {"names without a set are passed over", SetNames({"Nowhere", "First"}), true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResourcePatchSet::DestroyAll();
        MakeSet("First", true);
        MakeSet("Second", true);
        MakeSet("Third", false);
        MakeSet("Constant", true, false);
        EXPECT_EQ(SaveGameManager::GetSaveGameSetNames().size(), 2u);
        SaveGameManager::NewGame(String("room_boot.lua"), c.keep);
        ASSERT_TRUE(SaveGameManager::Update());
        EXPECT_EQ(IsOn("First"), c.firstOn);
        EXPECT_EQ(IsOn("Second"), c.secondOn);
        EXPECT_EQ(IsOn("Third"), c.thirdOn);
        EXPECT_TRUE(IsOn("Constant"));
    }
}

// A new game drops the placements an earlier load left waiting, and keeps
// the loaded save's record.
TEST_F(NewGames, ANewGameDropsThePlacementsOfAnEarlierLoad) {
    Boot();
    scenetest::Find("hero")->GetNode()->SetLocalTransform(Transform(Quaternion(), Vector3(4, 0, 2)));
    ASSERT_TRUE(Save("slot"));
    SaveGameManager::LoadGame(Bundle("slot.bundle"));
    ASSERT_TRUE(SaveGameManager::Update());
    ASSERT_EQ(SaveGameManager::GetPendingPlacements().GetSize(), 1);
    SaveGameManager::NewGame(String("room_boot.lua"), List<Symbol>());
    EXPECT_TRUE(SaveLoadManager::GetCurrentSaveBundle().IsEmpty());
    ASSERT_TRUE(SaveGameManager::Update());
    EXPECT_TRUE(SaveGameManager::GetPendingPlacements().IsEmpty());
    EXPECT_NE(SaveGameManager::GetLoadedSave().GetObject(), nullptr);
}
