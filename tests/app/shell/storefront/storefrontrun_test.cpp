// End to end over the local storefront client: one run of the engine
// unlocks an achievement and sets statistics from a script, and the next
// run finds them through the script functions and the platform's name.
#include <fstream>
#include <iterator>
#include "app/apptest.h"
#include "gameengine/app/shell/platform/qvplatform.h"
#include "gameengine/script/runtime/scriptmanager.h"

namespace storefrontrun_test {
namespace {

using Values = std::vector<std::string>;

// The game's script of the first run: the storefronts started, a few frames
// for the statistics to arrive, then an achievement and two statistics.
constexpr const char* kFirstRun = R"(
StartExternalPlatforms()
ThreadStart(function()
    for _ = 1, 3 do WaitForNextFrame() end
    PlatformUnlockAchievement("ACH_FIRST_STEPS")
    PlatformSetStat("chapters", 1, "int")
    PlatformSetStat("playtime", "12.5")
end)
)";

class StorefrontRuns : public ::testing::Test {
protected:
    StorefrontRuns() { folders.Set("QUORVANE_STOREFRONT", "callback"); }

    // One run of the engine: started, a script, some frames, shut down.
    Values RunEngine(const char* script, const char* query) {
        EXPECT_TRUE(GameEngine::Initialize(""));
        GameEngine::ClearRestartRequest();
        ScriptManager::RunString(script, false);
        for (int i = 0; i < 8; ++i) {
            apptest::Advance(0.016);
            GameEngine::Loop();
        }
        Values out;
        for (const String& value : ScriptManager::RunString(query, false))
            out.emplace_back(value.c_str());
        platformName = QVPlatform::Get() ? QVPlatform::Get()->GetPlatformName().c_str() : "";
        GameEngine::Shutdown();
        Application_PC::ClearQuit();
        EngineSteps::ClearSlots();
        return out;
    }

    apptest::ScopedUserFolders folders;
    apptest::ScopedServices services;
    apptest::ScopedClock clock;
    std::string platformName;
};

TEST_F(StorefrontRuns, WhatOneRunUnlocksTheNextRunFinds) {
    const char* query =
        "local t = PlatformGetAchievements({'ACH_FIRST_STEPS', 'ACH_OTHER'}) "
        "return t.ACH_FIRST_STEPS.achieved, t.ACH_OTHER.achieved, PlatformGetStat('chapters', 'int'), "
        "PlatformGetStat('playtime')";
    EXPECT_EQ(RunEngine(kFirstRun, query), (Values{"true", "false", "1", "12.5"}));
    const std::string record = folders.Path("data") + "/Quorvane Games/storefront/callback.json";
    std::ifstream in(record);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("\"ACH_FIRST_STEPS\": true"), std::string::npos) << text;

    EXPECT_EQ(RunEngine("StartExternalPlatforms()", query), (Values{"true", "false", "1", "12.5"}))
        << "the next run reads them back";
    EXPECT_EQ(platformName, "PC-steam");

    folders.Unset("QUORVANE_STOREFRONT");
    EXPECT_EQ(RunEngine("StartExternalPlatforms()", "return PlatformGetAchievements()"), Values{"nil"});
    EXPECT_EQ(platformName, "PC") << "without the setting no storefront runs";
}

// Statistics by kind: only "int" (case-sensitive) selects an integer one,
// and a text value scans as C's "%i" does.
TEST_F(StorefrontRuns, StatisticKindsAndTextValues) {
    constexpr const char* kScript = R"(
StartExternalPlatforms()
ThreadStart(function()
    for _ = 1, 3 do WaitForNextFrame() end
    PlatformSetStat("s", "0x10", "int")
    PlatformSetStat("t", "017", "int")
    PlatformSetStat("f", 2.5)
    PlatformSetStat("g", "x", "int")
end)
)";
    EXPECT_EQ(
        RunEngine(kScript,
                  "return PlatformGetStat('s', 'int'), PlatformGetStat('t', 'int'), PlatformGetStat('f'), "
                  "PlatformGetStat('f', 'Int'), PlatformGetStat('g', 'int'), PlatformGetStat('none')"),
        (Values{"16", "15", "2.5", "2.5", "0", "nil"}));
}

}  // namespace
}  // namespace storefrontrun_test
