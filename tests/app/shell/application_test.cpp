// The application loop over the offscreen window layer: activation pairs,
// power suspend and the suspended loop's sleeps, Alt+Enter and Alt+F4, the
// window's close, the pump's repeats, filters and nesting, and the cursor.
#include "app/apptest.h"
#include "gameengine/app/shell/input/cursor.h"
#include "gameengine/app/shell/window/displayprefs.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/script/runtime/scriptmanager.h"
#include "platform/window/window.h"

namespace application_test {
namespace {

using apptest::Advance;
using apptest::gSleeps;

// Both counters hold a balance, not a total: a pause adds one and a resume takes one away. 1 means
// one open pause, 2 a doubled pause and -1 a resume that had no pause before it.
int32_t gMoviePauses = 0;
int32_t gMixerSuspended = 0;

// Records what it sees; consumes what its predicate says.
class RecordingFilter final : public Application_PC::MessageFilter {
public:
    explicit RecordingFilter(std::vector<window::MessageKind>* log, bool consume = false)
        : mpLog(log), mbConsume(consume) {}
    // Only key presses, quit and close are logged, so activation or other window traffic cannot
    // upset the expected lists. The entry is made before the nested pump, and the answer decides
    // whether older filters get the message.
    bool PreTranslateMessage(const window::Message& message) override {
        if (message.kind == window::eMessage_KeyDown || message.kind == window::eMessage_SysKeyDown ||
            message.kind == window::eMessage_Quit || message.kind == window::eMessage_Close)
            mpLog->push_back(message.kind);
        if (mbPumpInside) Application_PC::PumpMessages();
        return mbConsume;
    }
    // Not owned; the log has to outlive the filter.
    std::vector<window::MessageKind>* mpLog;
    bool mbConsume;
    bool mbPumpInside = false;
};

class ApplicationLoop : public apptest::EngineCycleTest {
protected:
    void Configure() override {
        // The counters are globals and outlast a test, so each test starts them from zero.
        gMoviePauses = 0;
        gMixerSuspended = 0;
        services->mpPauseMovies = [](bool pause) { gMoviePauses += pause ? 1 : -1; };
        services->mpSetMixerSuspended = [](bool on) { gMixerSuspended += on ? 1 : -1; };
    }
    void SetUp() override {
        EngineCycleTest::SetUp();
        // A failed assertion leaves SetUp early with the layer still null, and the test body is
        // then not run. The layer is fetched last, once the engine and its window are up.
        ASSERT_TRUE(Application_PC::Initialize());
        ShowWindow();
        layer = GameEngine::GetGameWindow()->GetWindow();
    }
    void TearDown() override {
        // The tests change the engine's global time scale, so it is put back to normal before the
        // engine cycle is torn down.
        GameEngine::SetTimeScale(1.0f);
        EngineCycleTest::TearDown();
    }

    window::Window* layer = nullptr;
};

TEST_F(ApplicationLoop, DeactivationFreezesTimeOnceAndActivationGivesItBack) {
    // A scale other than the usual 1 shows that activation gives back the saved value and not a
    // default.
    GameEngine::SetTimeScale(3.5f);
    window::PostActivation(layer, false);
    Application_PC::PumpMessages();
    EXPECT_FALSE(Application_PC::IsAppActive());
    EXPECT_EQ(GameEngine::GetTimeScale(), 0.0f);
    EXPECT_EQ(gMoviePauses, 1);
    EXPECT_EQ(gMixerSuspended, 1);

    // A second deactivation keeps the first saved scale and the one pause.
    window::PostActivation(layer, false);
    // The scale is already 0 here. Saving it again would overwrite 3.5 with 0, and the later
    // activation would leave time frozen.
    Application_PC::PumpMessages();
    EXPECT_EQ(GameEngine::GetGameWindow()->GetSavedTimeScale(), 3.5f);
    EXPECT_EQ(gMoviePauses, 1);

    window::PostActivation(layer, true);
    Application_PC::PumpMessages();
    EXPECT_TRUE(Application_PC::IsAppActive());
    EXPECT_EQ(GameEngine::GetTimeScale(), 3.5f);
    EXPECT_EQ(gMoviePauses, 0);
    EXPECT_EQ(gMixerSuspended, 0);

    // Activation without a deactivation changes only the flag.
    window::PostActivation(layer, true);
    // A resume without its pause would take the balance to -1, which the check below would catch.
    Application_PC::PumpMessages();
    EXPECT_EQ(GameEngine::GetTimeScale(), 3.5f);
    EXPECT_EQ(gMoviePauses, 0);
}

TEST_F(ApplicationLoop, APowerSuspendStopsFramesAndTheLoopSleepsUntilTheResume) {
    window::PostPowerEvent(window::ePower_Suspend);
    Application_PC::PumpMessages();
    ASSERT_TRUE(GameEngine::IsSuspended());
    EXPECT_EQ(gMoviePauses, 1);

    const uint32_t frame = GameEngine::GetFrameNumber();
    // Drops the sleeps recorded so far, so the list compared below holds just these three
    // iterations.
    gSleeps.clear();
    Application_PC::Tick();  // the first suspended iteration measures from itself
    Application_PC::Tick();  // 30 ms later: still faster than 0.033 s apart
    // At least 0.05 s now lies between the two iterations, which is over the 0.033 s limit, so the
    // 30 is missing and only the closing 0 is recorded.
    Advance(0.05);
    Application_PC::Tick();  // slower than that: no sleep
    // Each iteration ends with the foreground's yield (0).
    const std::vector<int32_t> expected = {30, 0, 30, 0, 0};
    EXPECT_EQ(gSleeps, expected) << "two throttling sleeps, then none";
    EXPECT_EQ(GameEngine::GetFrameNumber(), frame) << "no engine frame while suspended";

    window::PostPowerEvent(window::ePower_ResumeSuspend);
    Application_PC::PumpMessages();
    EXPECT_FALSE(GameEngine::IsSuspended());
    // Read before the next Tick, so this is the count the resume itself left.
    EXPECT_EQ(GameEngine::GetSkipRenderCount(), 4);
    Advance(0.016);
    Application_PC::Tick();
    EXPECT_EQ(GameEngine::GetFrameNumber(), frame + 1);
}

TEST_F(ApplicationLoop,
       AltEnterWritesTheWindowedPreferenceWhoseWatchSwitchesOnceAndAltWithOtherKeysIsSwallowed) {
    PropertySet* prefs = GameEngine::GetPreferencesObject();
    ASSERT_NE(prefs, nullptr);
    // Runs callbacks still waiting from the set-up, which could otherwise be counted as switches
    // below.
    PropertySet::FlushPendingCallbacks();
    static int32_t switches = 0;
    // The static lets the captureless lambdas reach the counter, but its first value is set only
    // once per process; this line resets it when the test is repeated.
    switches = 0;
    DisplayPrefs::SetDisplaySwitch({[] { ++switches; }, [] { ++switches; }});
    const bool wasWindowed = DisplayPrefs::IsWindowed();
    window::PostKey(layer, window::eKey_Return, true, true, false);
    Application_PC::PumpMessages();
    const bool* windowed = prefs->GetKeyValue<bool>("Windowed");
    ASSERT_NE(windowed, nullptr);
    EXPECT_EQ(*windowed, !wasWindowed) << "the key asks for the other mode";
    EXPECT_EQ(switches, 0) << "only the preference is written";
    // The switch happens in two steps: the pump writes the preference, and its watch runs only at
    // this flush. That is why the count is 0 above and 1 below.
    PropertySet::FlushPendingCallbacks();
    EXPECT_EQ(DisplayPrefs::IsWindowed(), !wasWindowed);
    EXPECT_EQ(switches, 1) << "the key's watch switches the display once";
    // Removes the counting hooks so that later display changes do not reach this test's counter.
    DisplayPrefs::SetDisplaySwitch({});

    window::PostKey(layer, 'X', true, true, false);
    Application_PC::PumpMessages();
    EXPECT_FALSE(Application_PC::IsQuit());
}

TEST_F(ApplicationLoop, AltF4AndTheWindowsCloseEndTheLoopWithCodeOne) {
    for (int way = 0; way < 2; ++way) {
        // Without this the second way would find the quit flag already set by the first and pass
        // without doing anything.
        Application_PC::ClearQuit();
        if (way == 0)
            window::PostKey(layer, window::eKey_F4, true, true, false);
        else
            window::PostClose(layer);
        // The quit message the key or close posts comes in the same pass.
        Application_PC::PumpMessages();
        EXPECT_TRUE(Application_PC::IsQuit()) << way;
        EXPECT_EQ(Application_PC::GetExitCode(), 1) << way;
    }
    // The quit flag is still set from the loop above, so this shows that a later quit message
    // replaces the exit code, from 1 to 7.
    window::PostQuitMessage(7);
    Application_PC::PumpMessages();
    EXPECT_EQ(Application_PC::GetExitCode(), 7);
}

TEST_F(ApplicationLoop, ThePumpDropsRepeatsAndOffersTheRestToFiltersNewestFirst) {
    std::vector<window::MessageKind> older, newer;
    RecordingFilter first(&older), second(&newer, true);
    Application_PC::AddMessageFilter(&first);
    Application_PC::AddMessageFilter(&second);
    // One real press followed by two auto-repeats, told apart by the last argument; three posts
    // must give one entry.
    window::PostKey(layer, 'A', true, false, false);
    window::PostKey(layer, 'A', true, false, true);
    window::PostKey(layer, 'A', true, false, true);
    Application_PC::PumpMessages();
    EXPECT_EQ(newer, (std::vector<window::MessageKind>{window::eMessage_KeyDown})) << "one press, no repeats";
    EXPECT_TRUE(older.empty()) << "the newest filter consumed it";

    // A pump started from inside a message's handling does nothing.
    second.mbConsume = false;
    second.mbPumpInside = true;
    // Only the newer log needs clearing, since the older one was just shown to be empty. With
    // consuming off, both filters see both keys, hence two entries each.
    newer.clear();
    window::PostKey(layer, 'B', true, false, false);
    window::PostKey(layer, 'C', true, false, false);
    Application_PC::PumpMessages();
    EXPECT_EQ(newer.size(), 2u);
    EXPECT_EQ(older.size(), 2u);
    // The filters are locals of this test and the pump keeps hold of their addresses, so they must
    // be taken out before the function returns.
    Application_PC::RemoveMessageFilter(&first);
    Application_PC::RemoveMessageFilter(&second);
}

TEST_F(ApplicationLoop, TheSystemCursorFollowsTheWindowsFlagOverTheActiveWindow) {
    GameEngine::GetGameWindow()->SetSystemCursorFlag(false);
    Advance(0.016);
    Application_PC::Tick();
    EXPECT_FALSE(Application_PC::IsCursorShown());
    GameEngine::GetGameWindow()->SetSystemCursorFlag(true);
    Advance(0.016);
    Application_PC::Tick();
    EXPECT_TRUE(Application_PC::IsCursorShown());
}

// The window's flag only counts while cursor 0 lies inside the client area.
TEST_F(ApplicationLoop, TheSystemCursorShowsWhileCursorZeroIsOutsideTheWindow) {
    ASSERT_NE(Cursor::GetCursorByIndex(0), nullptr);
    // Windowed: the view is the client area, which gives pixels a logical place.
    ScriptManager::RunString("FullScreen(false)", false);
    // Runs the preference callbacks the mode change may have left waiting, so the position check
    // below sees the finished state.
    PropertySet::FlushPendingCallbacks();
    ASSERT_LT(GameWindow::PixelToLogicalPos(-40, 10).x, 0.0f);
    // With the flag off a shown cursor can come only from the position, which is what the cases
    // vary.
    GameEngine::GetGameWindow()->SetSystemCursorFlag(false);
    struct Case {
        int32_t x, y;
        bool shown;
    };
    // Left of the client area, inside it, then above it. Having the inside case in the middle
    // makes the cursor go from shown to hidden and back, so a state that sticks would fail.
    for (const Case& c : {Case{-40, 10, true}, Case{10, 10, false}, Case{10, -40, true}}) {
        Cursor::SetPosByIndex(0, c.x, c.y);
        Advance(0.016);
        Application_PC::Tick();
        EXPECT_EQ(Application_PC::IsCursorShown(), c.shown) << c.x << "," << c.y;
    }
    GameEngine::GetGameWindow()->SetSystemCursorFlag(true);
}

}  // namespace
}  // namespace application_test
