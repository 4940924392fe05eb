// The demo town saved and loaded back, headless: converted from the demo's
// sources, with the demo's own town script walking Hero away from where
// the town puts it; a runtime key set, the game saved into the user
// folder, the save loaded, and frames stepped: the recorded boot script
// runs told it is a load and opens the town again, Hero stands where it was
// saved, and the runtime keys hold their values.
#include <gtest/gtest.h>

#include "gameengine/core/shared/periodic.h"
#include "gameengine/scene/logic/rule.h"
#include "save/savetest.h"
#include "scene/demotown.h"

#ifdef QV_QVMETA_CONVERT

namespace savedemo_test {

float gClock = 0.0f;
float Clock() { return gClock; }

// The rule set's runtime set, where its one rule keeps "Inactive".
const char* const kRuleState = "demo_town door rule";

bool RuntimeBool(const char* set, Symbol key) {
    PropertySet* props = SaveLoadManager::GetRuntimeProperties(Symbol(set)).GetObject();
    const bool* value = props ? props->GetKeyValue<bool>(key) : nullptr;
    return value && *value;
}

}  // namespace savedemo_test

class SaveDemoTown : public SaveTest {
protected:
    void SetUp() override {
        SaveTest::SetUp();
        ASSERT_EQ(demotown::Convert(std::string(folder.Folder().c_str())), "");
        savedemo_test::gClock = 0.0f;
        demotown::Install(location.get(), &savedemo_test::Clock);
        // The game's boot script: the town's functions, and the town opened.
        const std::string town = demodata::ReadText(std::string(QV_DEMO_FOLDER) + "/demo_town.lua");
        ASSERT_FALSE(town.empty());
        WriteScript("town_boot.lua",
                    "Booted = loaded and 'loaded' or 'fresh'\n"
                    "function Say(text) end\n" +
                        town +
                        "\nfunction demo_town() TownOpen = true end\n"
                        "SceneOpen(\"demo_town.scene\")\n");
    }
    void TearDown() override {
        SaveTest::TearDown();
        demotown::Uninstall(savedInput);
    }
    // Engine frames with the triggers and the periodic objects (the moves).
    void Frames(int count) {
        for (int i = 0; i < count; ++i) {
            savedemo_test::gClock += 0.05f;
            Frame(0.05f);
            Trigger::UpdateAll();
            Periodic::UpdateAll();
        }
    }

    const InputAgentServices savedInput = GetInputAgentServices();
};

TEST_F(SaveDemoTown, HeroStandsWhereSavedAndTheKeysHoldAfterTheLoad) {
    ScriptManager::SetBootScript(String("town_boot.lua"), false);
    Frames(2);
    ASSERT_EQ(Global("Booted"), "fresh");
    ASSERT_EQ(Global("TownOpen"), "true");
    Agent* hero = scenetest::Find("Hero");
    ASSERT_NE(hero, nullptr);
    ASSERT_TRUE(scenetest::Near(Agent::GetGlobalPosition(hero), Vector3(-3, 0, 0)));

    // Hero walks through the door to the lamp post; the rule set runs once.
    EXPECT_TRUE(Run("DemoTownWalk()").empty());
    Frames(20);
    ASSERT_EQ(Global("DemoTownDone"), "true");
    ASSERT_TRUE(scenetest::Near(Agent::GetGlobalPosition(hero), Vector3(2, 0, 0)));
    ASSERT_TRUE(savedemo_test::RuntimeBool(savedemo_test::kRuleState, Symbol(Rule::kInactiveKey)));
    GameEngine::GetGameLogicProps()->SetKeyValue(Symbol("town visited"), true);

    ResourceAddressString address;
    String file;
    ASSERT_TRUE(SaveGameManager::GetUserSaveAddress(String("saves/town.sav"), address, file));
    EXPECT_EQ(file, "town.bundle");
    ASSERT_TRUE(SaveGameManager::SaveGame(address));
    EXPECT_TRUE(UserFileExists("town.bundle"));
    // After the save the game changes again; the load brings back the save.
    GameEngine::GetGameLogicProps()->SetKeyValue(Symbol("town visited"), false);
    Run("Booted = 'before the load'");

    SaveGameManager::LoadGame(Bundle("town.bundle"));
    Frames(1);
    EXPECT_EQ(Global("Booted"), "loaded");
    EXPECT_EQ(Scene::FindSceneBySymbol(Symbol("demo_town.scene")), nullptr);
    Frames(2);
    EXPECT_EQ(Global("TownOpen"), "true");
    hero = scenetest::Find("Hero");
    ASSERT_NE(hero, nullptr);
    EXPECT_TRUE(scenetest::Near(Agent::GetGlobalPosition(hero), Vector3(2, 0, 0)));
    EXPECT_TRUE(SaveGameManager::GetPendingPlacements().IsEmpty());
    const bool* visited = GameEngine::GetGameLogicProps()->GetKeyValue<bool>(Symbol("town visited"));
    ASSERT_NE(visited, nullptr);
    EXPECT_TRUE(*visited);
    EXPECT_TRUE(savedemo_test::RuntimeBool(savedemo_test::kRuleState, Symbol(Rule::kInactiveKey)));
}

#endif
