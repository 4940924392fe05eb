// The platform user, storage, achievement, statistics and joystick script
// functions in a running engine (the fixed answers, the cursor limits from
// the fullscreen size, the calls that reach the platform object and its
// storefronts, the waiting functions inside a script thread), and the
// engine callbacks' frame number, version and cache flush.
#include <lauxlib.h>
#include <lua.h>

#include "app/apptest.h"
#include "app/storefrontfake.h"
#include "gameengine/app/shell/input/padinput.h"
#include "gameengine/app/shell/platform/platformpc.h"
#include "gameengine/meta/system/types/metamath.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/script/runtime/scriptmanager.h"

namespace luaplatformusers_test {
namespace {

using Values = std::vector<std::string>;

// Each value the script returns comes back as its text, so a whole answer can be compared at once:
// nil reads "nil", true reads "true" and 0.25 reads "0.25". The copy into std::string lets the
// expected rows be written as plain literals.
Values RunText(const char* text) {
    Values out;
    for (const String& value : ScriptManager::RunString(text, false))
        out.emplace_back(value.c_str());
    return out;
}

// Answers as the desktop platform does and records what reaches it.
class RecordingPlatform : public QVPlatform {
public:
    // The quotes keep an empty offer visible in the log, as "store ''".
    void OpenStore(const String& offer) override { mCalls.push_back("store '" + std::string(offer.c_str()) + "'"); }
    void SetRichPresence(const String& key, const String& value) override {
        mCalls.push_back("presence " + std::string(key.c_str()) + " " + value.c_str());
    }
    // The held-back flag is not looked at here, so an "unlock" entry shows that the caller had
    // already let the unlock through.
    bool UnlockAchievement(const String& name) override {
        mCalls.push_back("unlock " + std::string(name.c_str()));
        return true;
    }
    void OpenAchievementUI() override { mCalls.push_back("achievements"); }
    bool AreAchievementsSuppressed() override { return mbSuppressed; }
    // Start and stop playing: as the desktop, the thread is let go at once.
    void RequestSignIn(bool start, void*& thread) override {
        // The entry is written before the slot is cleared; the other way round, every request
        // would read as coming from the main state. The slot is a reference, so the null on the
        // next line is what the caller sees afterwards.
        mCalls.push_back(std::string(start ? "start" : "stop") + (thread ? " in a thread" : ""));
        thread = nullptr;
    }
    // Logs twice around the real base call: first whether a thread came in, then whether the slot
    // is empty once the base returns. The second entry is therefore the base class's doing and not
    // this recorder's. An empty slot on entry that stays empty would log it too.
    void OpenAccountPickerUI(Ptr<ScriptThread>& caller) override {
        mCalls.push_back(caller ? "picker from a thread" : "picker");
        QVPlatform::OpenAccountPickerUI(caller);
        if (!caller) mCalls.push_back("slot cleared");
    }
    // A quarter has an exact binary form, so the script's text for it is "0.25" with no rounding
    // digits.
    float GetChunkProgress(int32_t chunk) override {
        mCalls.push_back("chunk " + std::to_string(chunk));
        return 0.25f;
    }
    Values mCalls;
    bool mbSuppressed = false;
};

class PlatformUserFunctions : public apptest::EngineCycleTest {
protected:
    void Configure() override {
        fakes.first.mbPresent = true;
        fakes.first.mAchievements = {{"A", true}};
    }
    void TearDown() override {
        // The recorder is a member of this fixture and dies with it, so the earlier platform goes
        // back first and the engine's own teardown runs against that one. The pointer stays null
        // in tests that never called Record, and then nothing is swapped.
        if (previous) QVPlatform::Set(previous);
        EngineCycleTest::TearDown();
    }
    // Call it once per test at most. A second call would save the recorder itself as the previous
    // platform, and TearDown would then put back an object about to be destroyed.
    RecordingPlatform& Record() {
        previous = QVPlatform::Get();
        QVPlatform::Set(&recorder);
        return recorder;
    }
    // The clock moves 0.016 s before each loop, so every frame sees time pass.
    void Frames(int32_t count) {
        for (int32_t i = 0; i < count; ++i) {
            apptest::Advance(0.016);
            GameEngine::Loop();
        }
    }

    storefrontfake::ScopedStorefronts fakes;
    RecordingPlatform recorder;
    QVPlatform* previous = nullptr;
};

TEST_F(PlatformUserFunctions, TheFixedAnswersAreThoseOfTheDesktop) {
    // Each row is one script run and the full list of values it must answer. The long row adds up
    // select('#', f()) over its functions, which tells no value (0) from a returned nil (1), so a
    // single stray nil would make the sum 1.
    const struct {
        const char* call;
        Values expected;
    } rows[] = {
        {"return IsUserOnline(), GetConnectionStatus(), GetCurrentUserXUID()", {"true", "Connected", ""}},
        {"return IsStorageSelected(), GetPrefsLoaded(), IsUserSignedIn()", {"true", "true", "true"}},
        {"return IsSaveGameCorrupt(), IsSystemUIShowing(), GameRelaunched(), ShowSystemMessageUI('x')",
         {"false", "false", "false", "false"}},
        {"return GetStats(), GetStatsMeta(), GetProfile(), GetFriends()", {"nil", "nil", "nil", "nil"}},
        // The count of every value these calls answer: none.
        {"local n = 0 for _, f in ipairs({function() return SetMessagesWhileLoading(1) end, "
         "function() return SetContentName('n') end, function() return SetContentSize(3) end, "
         "function() return StorageDeviceErrorOnRemoval() end, function() return ShowStorageDeviceSelectionUI() end, "
         "function() return ShowSignInUI() end, function() return SetNotifyPositionUI(2) end, "
         "function() return WriteGamerPicture('p') end, function() return InputSetJoystickDeadzone(0.2) end, "
         "function() return UpdateStatInt64('12', 3, 'kills', 4) end, function() return StartPlayingGame() end, "
         "function() return StopPlayingGame() end}) do n = n + select('#', f()) end return n",
         {"0"}},
        {"return EngineGetVersion()", {"v28 - 07/2018"}},
        {"return select('#', EngineFlushCache('kept', 2))", {"2"}},
    };
    for (const auto& row : rows)
        EXPECT_EQ(RunText(row.call), row.expected) << row.call;
}

TEST_F(PlatformUserFunctions, TheJoystickFlagAndCursorLimitsFollowTheScript) {
    // Both settings are tried, so a fixed answer could not pass.
    RunText("InputEnableJoystick(true)");
    EXPECT_EQ(RunText("return InputIsJoystickEnabled()"), Values{"true"});
    RunText("InputEnableJoystick(false)");
    EXPECT_EQ(RunText("return InputIsJoystickEnabled()"), Values{"false"});

    PropertySet* prefs = GameEngine::GetPreferencesObject();
    ASSERT_NE(prefs, nullptr);
    // The limits are fractions of this size. It is set here so that the expected pixels do not
    // depend on the preferences the engine started with.
    prefs->SetKeyValue<Vector2>(Symbol("Fullscreen Size"), Vector2(1920.0f, 1080.0f));
    RunText("InputSetCursorLimits(0.1, -0.5, 0.9, 2)");
    Vector2 low, high;
    PadInput::GetCursorLimits(low, high);
    // Fractions are held to 0..1 before they are scaled: 0.1 * 1920 = 192 and -0.5 becomes 0; 0.9
    // * 1920 = 1728 and 2 becomes 1, giving 1080.
    EXPECT_EQ(low, Vector2(192.0f, 0.0f));
    EXPECT_EQ(high, Vector2(1728.0f, 1080.0f));
}

// The platform decides whether unlocks are held back; a held-back unlock
// reaches no storefront.
TEST_F(PlatformUserFunctions, AHeldBackUnlockReachesNoStorefront) {
    RecordingPlatform& platform = Record();
    // The two halves differ only in this flag, so the missing first entry can have no other cause.
    platform.mbSuppressed = true;
    RunText("PlatformUnlockAchievement('held')");
    EXPECT_EQ(platform.mCalls, Values{});
    platform.mbSuppressed = false;
    RunText("PlatformUnlockAchievement('made')");
    EXPECT_EQ(platform.mCalls, Values{"unlock made"});
}

TEST_F(PlatformUserFunctions, RequestsReachThePlatformWithTheirTexts) {
    RecordingPlatform& platform = Record();
    RunText("ShowMarketplaceUI('offer', 3) ShowMarketplaceUI('offer', 3, 'extra') ShowMarketplaceUI() "
            "SetRichPresenceGameState('In the town') WriteAchievement('first') ShowAchievementsUI()");
    // Of the three store calls only the one with two arguments passes its offer on; with three
    // arguments or none the platform gets an empty text.
    EXPECT_EQ(platform.mCalls, (Values{"store 'offer'", "store ''", "store ''", "presence GameState In the town",
                                       "unlock first", "achievements"}));
    EXPECT_EQ(RunText("return GetAchievements()"), Values{"nil"}) << "no storefront behind this platform";

    // Start and stop playing hand the platform the calling thread (none in
    // the main state); a script string runs in a thread of its own.
    platform.mCalls.clear();
    lua_State* L = ScriptManager::GetState();
    ASSERT_NE(L, nullptr);
    // Loading and calling the chunk directly on the main state, instead of through RunText, is
    // what makes the thread slot empty. The call takes no arguments and leaves no results, so the
    // stack ends as it began.
    ASSERT_EQ(luaL_loadstring(L, "StartPlayingGame() StopPlayingGame()"), LUA_OK);
    ASSERT_EQ(lua_pcallk(L, 0, 0, 0, 0, nullptr), LUA_OK);
    EXPECT_EQ(RunText("local t = ThreadStart(function() StartPlayingGame() StopPlayingGame() end) "
                      "return ThreadIsRunning(t)"),
              Values{"false"})
        << "the thread ran to its end within its start";
    EXPECT_EQ(platform.mCalls, (Values{"start", "stop", "start in a thread", "stop in a thread"}));
    platform.mCalls.clear();
    EXPECT_EQ(RunText("return PlatformChunkCheckProgress(3)"), Values{"0.25"});
    EXPECT_EQ(platform.mCalls, Values{"chunk 3"});
    platform.mCalls.clear();
    // The returned text shows that the script carried on past the picker in the same run, which
    // fits the cleared slot logged below.
    EXPECT_EQ(RunText("PlatformOpenAccountPickerUI() return 'after'"), Values{"after"});
    EXPECT_EQ(platform.mCalls, (Values{"picker from a thread", "slot cleared"}))
        << "the calling thread is handed over and let go";
}

TEST_F(PlatformUserFunctions, AchievementsReachTheRunningStorefront) {
    // The stats answer is queued and a frame is run before the unlock is tried, so the storefront
    // has had its turn to take the answer in.
    fakes.first.QueueStatsReceived(0x123, storefront::eResultOK);
    Frames(1);
    RunText("WriteAchievement('A')");
    EXPECT_EQ(fakes.first.mCalls.back(), "SetAchievement A");
    // Only the type is compared, because a table's own text holds an address that changes from run
    // to run.
    EXPECT_EQ(RunText("return type(GetAchievements())"), Values{"table"}) << "the running storefront's table";
}

// The flag is set by the last statement in the coroutine. Had one of the calls yielded, the single
// resume would have come back early with 0 and "suspended" in place of 1 and "dead".
TEST_F(PlatformUserFunctions, TheWaitingFunctionsReturnAtOnceInAScriptThread) {
    // Each call inside a thread: the thread ends in the same run.
    EXPECT_EQ(RunText("local done = 0 "
                      "local t = coroutine.create(function() UpdateStatsAndWait() UpdateAchievementsAndWait() "
                      "UpdateProfileAndWait() UpdateFriendsAndWait(1, 2) StartPlayingGame() StopPlayingGame() "
                      "ShowAchievementsUI() GetAchievements() done = 1 end) "
                      "coroutine.resume(t) return done, coroutine.status(t)"),
              (Values{"1", "dead"}));
    EXPECT_EQ(RunText("UpdateStatsAndWait() UpdateFriendsAndWait(1, 2) return 'after'"), Values{"after"});
}

TEST_F(PlatformUserFunctions, TheFrameNumberMovesOnWithEachFrame) {
    // The start value depends on how many frames the set-up ran, so the test compares with the
    // number read here plus one. The size check guards the before[0] below.
    const Values before = RunText("return EngineGetFrameNumber()");
    ASSERT_EQ(before.size(), 1u);
    Frames(1);
    EXPECT_EQ(RunText("return EngineGetFrameNumber()"), Values{std::to_string(std::stoi(before[0]) + 1)});
}

// The desktop platform with no storefront running.
class PlatformUsersWithoutStorefront : public apptest::EngineCycleTest {
protected:
    // Unlike the fixture above, nothing marks the first storefront as present, and that is the
    // whole difference between the two.
    storefrontfake::ScopedStorefronts fakes;
};

TEST_F(PlatformUsersWithoutStorefront, AchievementsAreNilAndUnlocksGoNowhere) {
    // A precondition: the nil below has to come from the desktop platform and not from a recorder
    // left in place. Reaching the return also shows that the unlock raised no script error.
    ASSERT_NE(dynamic_cast<Platform_PC*>(QVPlatform::Get()), nullptr);
    EXPECT_EQ(RunText("WriteAchievement('A') return GetAchievements()"), Values{"nil"});
    EXPECT_TRUE(fakes.first.mCalls.empty());
}

}  // namespace
}  // namespace luaplatformusers_test
