// The platform's script functions in a running engine over the fake
// storefront clients: the achievement table handed back to the calling
// script thread, statistics by kind, unlocks, and the host queries.
#include "app/apptest.h"
#include "app/storefrontfake.h"
#include "gameengine/app/shell/platform/platformpc.h"
#include "gameengine/app/shell/storefront/storefront.h"
#include "gameengine/app/shell/platform/registryvalues.h"
#include "gameengine/script/framer/resourceframer.h"
#include "gameengine/script/runtime/scriptmanager.h"

#include <fstream>
#include <sstream>

namespace luaplatform_test {
namespace {

using Values = std::vector<std::string>;

// Binary mode brings the bytes back unchanged. A file that cannot be opened gives empty text.
std::string ReadAllText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Replaces the whole file. The stream is a temporary that closes at the end of the statement, so
// the text is written out before the next script reads it.
void WriteAllText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Keeps the values in the order the script returned them; nil and booleans arrive as the words
// "nil", "true" and "false".
Values RunScript(const char* text) {
    Values out;
    for (const String& value : ScriptManager::RunString(text, false))
        out.emplace_back(value.c_str());
    return out;
}

class PlatformScriptFunctions : public apptest::EngineCycleTest {
protected:
    // The first fake client is present, with A achieved and B not, which is what the achievement
    // table is checked against.
    void Configure() override {
        fakes.first.mbPresent = true;
        fakes.first.mAchievements = {{"A", true}, {"B", false}};
    }
    // A queued storefront answer reaches the engine only in a loop, so tests run a frame between
    // queueing it and asking the script for the data.
    void Frames(int32_t count) {
        for (int32_t i = 0; i < count; ++i) {
            apptest::Advance(0.016);
            GameEngine::Loop();
        }
    }

    // As a member it is in place before SetUp runs and outlasts TearDown, so the engine never
    // starts or stops without the fakes.
    storefrontfake::ScopedStorefronts fakes;
};

TEST_F(PlatformScriptFunctions, TheAchievementTableComesBackToTheCallingScript) {
    EXPECT_EQ(RunScript("return IsRunningSteam(), IsRunningGog(), IsRunningRail()"),
              (Values{"true", "false", "false"}));
    // This call has no data to return but still registers the name A. The later call lists only B
    // and 7, yet its table has an entry for A.
    EXPECT_EQ(RunScript("local t = PlatformGetAchievements({'A'}) return type(t), next(t)"),
              (Values{"table", "nil"}))
        << "no data yet: an empty table";
    fakes.first.QueueStatsReceived(0x123, storefront::eResultOK);
    Frames(1);
    EXPECT_EQ(RunScript("local t = PlatformGetAchievements({'B', 7}) "
                        "return t.A.id, t.A.achieved, t.B.achieved, t['7'].achieved"),
              (Values{"A", "true", "false", "false"}))
        << "names registered before and now, a number read as text";
    // select('#') counts results, so this tells one returned table from no value even when no
    // names are passed.
    EXPECT_EQ(RunScript("return select('#', PlatformGetAchievements())"), Values{"1"})
        << "one value, the table";

    // The unlock takes two steps: SetAchievement goes out during the script call, and StoreStats
    // follows with the next frame.
    RunScript("PlatformUnlockAchievement('B')");
    EXPECT_EQ(fakes.first.mCalls.back(), "SetAchievement B");
    Frames(1);
    EXPECT_EQ(fakes.first.mCalls.back(), "StoreStats");
}

TEST_F(PlatformScriptFunctions, StatisticsAreIntegersOnlyForTheKindInt) {
    fakes.first.QueueStatsReceived(0x123, storefront::eResultOK);
    Frames(1);
    // Drops what receiving the statistics recorded, so the list compared below holds the SetStat
    // calls alone.
    fakes.first.TakeCalls();
    // With "int" the text '0x10' is read as 16, 2.9 is cut to 2 and 'many' becomes 0. A boolean
    // value makes no call at all, so x is absent from the list. The kind is compared with its
    // case: 'Int' sends y as a float.
    RunScript(
        "PlatformSetStat('kills', '0x10', 'int') PlatformSetStat('ratio', '1.5') PlatformSetStat('n', 2.9, "
        "'int')"
        "PlatformSetStat('bad', 'many', 'int') PlatformSetStat('x', true) PlatformSetStat('y', 3, 'Int')");
    EXPECT_EQ(fakes.first.TakeCalls(), (Values{"SetStat kills=16", "SetStat ratio=1.500000", "SetStat n=2",
                                               "SetStat bad=0", "SetStat y=3.000000"}));
    // kills was stored as an integer, so asking for it under the float kind finds nothing and
    // gives nil.
    EXPECT_EQ(RunScript("return PlatformGetStat('kills', 'int'), PlatformGetStat('ratio'), "
                        "PlatformGetStat('kills', 'Int')"),
              (Values{"16", "1.5", "nil"}))
        << "\"Int\" asks for a float statistic";
}

TEST_F(PlatformScriptFunctions, HostQueriesAnswerFromThePlatform) {
    // The locale has to be set before the query: GetUserSystemLanguage answers "korean" from it,
    // while the region stays "OTHER".
    folders.Set("LC_ALL", "ko_KR.UTF-8");
    QVPlatform* platform = QVPlatform::Get();
    ASSERT_NE(platform, nullptr);
    EXPECT_EQ(RunScript("return PlatformGetMachineID()"), Values{platform->GetMachineID().c_str()});
    EXPECT_EQ(RunScript("return PlatformGetRegion(), GetUserSystemLanguage(), PlatformGetUserID()"),
              (Values{"OTHER", "korean", "76561197960287930"}));
    EXPECT_EQ(RunScript("return PlatformIsConnectedToInternet()"),
              Values{platform->IsConnectedToInternet() ? "true" : "false"});

    // The client appears while the engine is already running. StartExternalPlatforms alone does
    // not make IsRunningRail true; the frame after it does.
    fakes.third.mbPresent = true;
    RunScript("StartExternalPlatforms()");
    EXPECT_EQ(RunScript("return IsRunningRail()"), Values{"false"});
    Frames(1);
    EXPECT_EQ(RunScript("return IsRunningRail()"), Values{"true"})
        << "its holder made, it started with the next frame";
    EXPECT_EQ(platform->GetPlatformName(), String("PC-steam")) << "the language query found no second client";
}

TEST_F(PlatformScriptFunctions, InstallValuesAreTheirTextOrNil) {
    QVPlatform* platform = QVPlatform::Get();
    ASSERT_NE(platform, nullptr);
    // Tale gets all five values, with Manual stored as empty text, and Bare gets only a language.
    // That gives the nil checks a present but empty value, a missing value under a known key, and
    // a key that was never written.
    ASSERT_TRUE(platform->RegistrySetString("Tale", "Install Location", "/opt/tale"));
    ASSERT_TRUE(platform->RegistrySetString("Tale", "Language", "english"));
    ASSERT_TRUE(platform->RegistrySetString("Tale", "Manual", ""));
    ASSERT_TRUE(platform->RegistrySetString("Tale", "Readme", "/opt/tale/readme.txt"));
    ASSERT_TRUE(platform->RegistrySetString("Tale", "Uninstaller", "/opt/tale/remove"));
    ASSERT_TRUE(platform->RegistrySetString("Bare", "Language", "french"));
    EXPECT_EQ(RunScript("return InstallGetPath('Tale'), InstallGetLanguage('Tale'), InstallGetReadme('Tale'), "
                        "InstallGetUninstaller('Tale')"),
              (Values{"/opt/tale", "english", "/opt/tale/readme.txt", "/opt/tale/remove"}));
    // An empty value, an absent one and an absent key all read as nil.
    EXPECT_EQ(RunScript("return InstallGetManual('Tale'), InstallGetPath('Bare'), InstallGetPath('None'), "
                        "InstallGetPath()"),
              (Values{"nil", "nil", "nil", "nil"}));

    // A value longer than the read buffer (1,024 bytes of UTF-16 with its
    // terminator) reads as failure; the stand-in's write limit is not asked.
    RegistryValues::Values values;
    // The file is parsed, changed and written back directly, which is how a value longer than the
    // normal write accepts gets in.
    std::string text = ReadAllText(RegistryValues::GetPath());
    ASSERT_TRUE(RegistryValues::Parse(text.data(), text.size(), &values, nullptr));
    // 511 characters and the terminator make 512 units of two bytes, exactly 1,024, so this still
    // reads. The 512 characters of the next value need 1,026 bytes and give nil.
    values["Software\\Quorvane Games\\Tale\\"]["Install Location"] = std::string(511, 'x');
    values["Software\\Quorvane Games\\Tale\\"]["Readme"] = std::string(512, 'x');
    WriteAllText(RegistryValues::GetPath(), RegistryValues::Format(values));
    EXPECT_EQ(RunScript("return #InstallGetPath('Tale'), InstallGetReadme('Tale')"), (Values{"511", "nil"}));
}

TEST_F(PlatformScriptFunctions, StreamingInstallRunsTheAssemblyInTheRunningEngine) {
    ASSERT_NE(ResourceFramer::Get(), nullptr);
    // The count 0 means the function returns nothing, and 'after' shows that the chunk ran on past
    // the call.
    EXPECT_EQ(RunScript("return select('#', StreamingInstall_UpdateResourceSets()), 'after'"),
              (Values{"0", "after"}));
}

// A plain test that starts its own engine, because the fixture would make a storefront client
// present.
TEST(PlatformScriptFunctionsWithoutStorefront, GetAchievementsIsNil) {
    apptest::ScopedUserFolders folders;
    apptest::ScopedServices services;
    apptest::ScopedClock clock;
    ASSERT_TRUE(GameEngine::Initialize(""));
    GameEngine::ClearRestartRequest();
    EXPECT_EQ(RunScript("return PlatformGetAchievements({'A'}), PlatformGetStat('s')"),
              (Values{"nil", "nil"}));
    // Without a client the user id is empty text, not nil, unlike the achievement table and the
    // statistic above.
    EXPECT_EQ(RunScript("return IsRunningSteam(), PlatformGetUserID()"), (Values{"false", ""}));
    // No fixture cleans up here. The quit flag and the step slots are static state that would
    // otherwise carry over into the next test of the process.
    GameEngine::Shutdown();
    Application_PC::ClearQuit();
    EngineSteps::ClearSlots();
}

}  // namespace
}  // namespace luaplatform_test
