// Engine state: reset kinds, codes and user bits, the game name, the version
// text and build stamp, the executable version and the scene-audio scales.
#include <regex>

#include "app/apptest.h"
#include "gameengine/core/shared/buildlabels.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/properties/propertyset.h"

namespace enginestate_test {
namespace {

// Exercises engine-wide settings through GameEngine's static calls, so what one test changes is
// still there for the next. The fixture therefore reads the reset flags before each test, and
// afterwards sets the first-start kind and writes the eight saved user bits back. Kind and user
// bits share one 32-bit word, which is why several tests mask that word or compare it whole. The
// scene-audio test also swaps a service hook to choose which scene agent the engine sees.
class EngineState : public ::testing::Test {
protected:
    void SetUp() override {
        Meta::RegisterEngineTypes();
        saved = GameEngine::GetResetFlags();
    }
    void TearDown() override {
        GameEngine::SetResetFlags(GameEngine::eReset_FirstStart, true);
        // User bit i is bit 8 + i of the flag word: a saved 0x0900 turns bits 0 and 3 on again and
        // the other six off.
        for (int i = 0; i < 8; ++i)
            GameEngine::SetResetUserBit(i, (saved >> (8 + i)) & 1);
    }
    uint32_t saved = 0;
};

TEST_F(EngineState, ResetKindsGiveTheirCodesAndKeepTheUserBits) {
    GameEngine::SetResetFlags(GameEngine::eReset_FirstStart, true);
    EXPECT_EQ(GameEngine::GetResetCode(), 1);
    GameEngine::SetResetUserBit(3, true);
    GameEngine::SetResetUserBit(0, true);
    GameEngine::SetResetFlags(GameEngine::eReset_Engine, true);
    EXPECT_EQ(GameEngine::GetResetCode(), 2);
    EXPECT_EQ(GameEngine::GetResetFlags() & GameEngine::eReset_KindMask, uint32_t(GameEngine::eReset_Engine));
    EXPECT_TRUE(GameEngine::GetResetUserBit(3));
    EXPECT_TRUE(GameEngine::GetResetUserBit(0));
    GameEngine::SetResetFlags(GameEngine::eReset_Other, true);
    EXPECT_EQ(GameEngine::GetResetCode(), 3);
    // Two kinds are now set at once, so the code has to choose: 2 for the engine kind, not the 3
    // reported just before.
    GameEngine::SetResetFlags(GameEngine::eReset_Engine, false);  // ORed in: 0x20 wins
    EXPECT_EQ(GameEngine::GetResetCode(), 2);
    // User bits 3 and 0 are 0x0800 and 0x0100; their sum survives three changes of kind.
    EXPECT_EQ(GameEngine::GetResetFlags() & 0x0000FF00u, 0x0900u);
}

TEST_F(EngineState, UserBitsOutsideZeroToSevenAreIgnored) {
    // Comparing the whole word catches a stray shift: 8 would land on 0x10000 and -1 on 0x80, in
    // the kind's byte.
    const uint32_t before = GameEngine::GetResetFlags();
    GameEngine::SetResetUserBit(8, true);
    GameEngine::SetResetUserBit(-1, true);
    EXPECT_EQ(GameEngine::GetResetFlags(), before);
    EXPECT_FALSE(GameEngine::GetResetUserBit(8));
    EXPECT_FALSE(GameEngine::GetResetUserBit(-1));
    GameEngine::SetResetUserBit(7, true);
    EXPECT_TRUE(GameEngine::GetResetFlags() & 0x8000u);
    GameEngine::SetResetUserBit(7, false);
    EXPECT_FALSE(GameEngine::GetResetUserBit(7));
}

TEST_F(EngineState, TheVersionTextListsLabelsNewestFirstThenTheBuildStamp) {
    // Labels other tests of the program added are not this test's.
    ClearBuildVersionInfo();
    const std::string stamp = GameEngine::GetBuildStamp();
    EXPECT_TRUE(std::regex_match(stamp, std::regex(R"(\d\d/\d\d/\d{4} \d\d:\d\d:\d\d [0-9a-f]{12})")))
        << stamp;
    // With no labels the separator still stands in front of the stamp.
    EXPECT_EQ(std::string(GameEngine::GetVersionString().c_str()), " | " + stamp);

    GameEngine::AddBuildVersionInfo("A");
    GameEngine::AddBuildVersionInfo("B");
    GameEngine::AddBuildVersionInfo("A");  // known: ignored
    GameEngine::AddBuildVersionInfo("");
    // The repeated A keeps its old place instead of moving to the front, and the empty label adds
    // no separator.
    EXPECT_EQ(std::string(GameEngine::GetVersionString().c_str()), "B | A | " + stamp);
    ClearBuildVersionInfo();
}

TEST_F(EngineState, TheExecutableVersionIsFourNumbers) {
    const std::string version = GameEngine::GetExecutableFileVersion().c_str();
    EXPECT_TRUE(std::regex_match(version, std::regex(R"(\d+\.\d+\.\d+\.\d+)"))) << version;
}

TEST_F(EngineState, TheGameNameHoldsAtMost511Characters) {
    GameEngine::SetGameName("The Quorvane Demo");
    EXPECT_STREQ(GameEngine::GetGameName(), "The Quorvane Demo");
    const std::string longName(600, 'q');
    GameEngine::SetGameName(longName.c_str());
    EXPECT_EQ(std::strlen(GameEngine::GetGameName()), 511u);
    GameEngine::SetGameName(nullptr);
    EXPECT_STREQ(GameEngine::GetGameName(), "");
}

// Lets the hook below follow a change of agent without being installed again.
PropertySet* gSceneAgent = nullptr;

TEST_F(EngineState, SceneAudioScalesKeepTheLastValueASceneGave) {
    apptest::ScopedServices services;
    EXPECT_EQ(GameEngine::GetSceneAudioMusicScale(), 1.0f);
    PropertySet agent;
    agent.SetKeyValue<float>("Scene Audio: Music", 0.25f);
    gSceneAgent = &agent;
    services->mpBottomSceneAgentProperties = [] { return gSceneAgent; };
    EXPECT_EQ(GameEngine::GetSceneAudioMusicScale(), 0.25f);
    // The agent has the music key alone, so the voice scale stays at 1.
    EXPECT_EQ(GameEngine::GetSceneAudioVoiceScale(), 1.0f);
    PropertySet bare;
    gSceneAgent = &bare;
    EXPECT_EQ(GameEngine::GetSceneAudioMusicScale(), 0.25f) << "a later scene without the key";
    // Both sets are locals, so the global must not go on pointing at one.
    gSceneAgent = nullptr;
}

}  // namespace
}  // namespace enginestate_test
