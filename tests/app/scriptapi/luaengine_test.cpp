// The engine-family script functions: time scale and stopwatch, reset bits
// and codes, the restart request, quitting, full screen through the display
// preferences, the developer keys, the synthetic click, the callbacks, and
// whether a bundle save is running.
#include <thread>

#include "app/apptest.h"
#include "gameengine/app/shell/window/displayprefs.h"
#include "gameengine/core/math/geometrytypes.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/types/metavaluetypes.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/meta/system/handles/resourceloadrequest.h"
#include "gameengine/resource/bundles/resourcebundle.h"
#include "gameengine/resource/tree/resourcelocation.h"
#include "gameengine/script/runtime/scriptmanager.h"
#include "platform/window/window.h"

namespace luaengine_test {
namespace {

std::vector<std::string> Script(const char* text) {
    std::vector<std::string> out;
    for (const String& value : ScriptManager::RunString(text, false))
        out.emplace_back(value.c_str());
    return out;
}

int32_t gEnters = 0;
int32_t gLeaves = 0;

class EngineScriptFunctions : public apptest::EngineCycleTest {
protected:
    void SetUp() override {
        EngineCycleTest::SetUp();
        saved = GameEngine::GetResetFlags();
        ShowWindow();
        layer = GameEngine::GetGameWindow()->GetWindow();
    }
    void TearDown() override {
        GameEngine::SetTimeScale(1.0f);
        GameEngine::SetResetFlags(GameEngine::eReset_FirstStart, true);
        for (int i = 0; i < 8; ++i)
            GameEngine::SetResetUserBit(i, (saved >> (8 + i)) & 1);
        EngineCycleTest::TearDown();
    }
    uint32_t saved = 0;
    window::Window* layer = nullptr;
};

TEST_F(EngineScriptFunctions, TheTimeScaleIsClampedAndTheStopwatchKeepsItsArguments) {
    Script("SetTimeScale(-1)");
    EXPECT_EQ(Script("return GetTimeScale()"), std::vector<std::string>{"0"});
    Script("SetTimeScale(25)");
    EXPECT_EQ(Script("return GetTimeScale()"), std::vector<std::string>{"10"});
    EXPECT_EQ(Script("PerfElapsedAndReset() return PerfElapsed('a', 2)"),
              (std::vector<std::string>{"a", "2", "0"}));
    apptest::Advance(0.5);
    EXPECT_EQ(Script("return PerfElapsed()"), std::vector<std::string>{"0.5"});
    EXPECT_EQ(Script("return GetNeedResetEngine(), IsEditorMode(), IsFullScreen()"),
              (std::vector<std::string>{"false", "false", "true"}))
        << "without a \"Windowed\" preference the start-up bindings go full screen";
}

TEST_F(EngineScriptFunctions, UserBitsAndResetEngineCarryAcrossTheRestartRequest) {
    Script("SetResetUserBit(8, true) SetResetUserBit(3, true)");
    EXPECT_EQ(Script("return GetResetUserBit(8), GetResetUserBit(3), GetResetCode()"),
              (std::vector<std::string>{"false", "true", "1"}));
    EXPECT_FALSE(GameEngine::IsRestartRequested());
    Script("ResetEngine()");
    EXPECT_TRUE(GameEngine::IsRestartRequested()) << "the script goes on; the loop acts on it";
    EXPECT_EQ(Script("return GetResetCode(), GetResetUserBit(3)"), (std::vector<std::string>{"2", "true"}));
    GameEngine::ClearRestartRequest();
}

TEST_F(EngineScriptFunctions, TheScriptLoadScriptChoseBootsEveryLaterCycle) {
    ScriptManager::ChooseBootScript(String());
    EXPECT_EQ(GameEngine::GetCycleBootScript(), String("_boot.lua"));
    Script("LoadScript('chapter_boot.lua') ResetEngine()");
    EXPECT_EQ(GameEngine::GetCycleBootScript(), String("chapter_boot.lua"));
    // Still the choice once a cycle has booted it, and after a saved game
    // named the script its load boots, until LoadScript chooses another.
    ScriptManager::SetBootScript(GameEngine::GetCycleBootScript(), false);
    ScriptManager::SetBootScript(String("saved_chapter.lua"), true);
    EXPECT_EQ(GameEngine::GetCycleBootScript(), String("chapter_boot.lua"));
    Script("LoadScript('other_boot.lua')");
    EXPECT_EQ(GameEngine::GetCycleBootScript(), String("other_boot.lua"));
    GameEngine::ClearRestartRequest();
    ScriptManager::ChooseBootScript(String());
}

TEST_F(EngineScriptFunctions, EngineQuitClosesTheWindowWithCodeOne) {
    Script("EngineQuit()");
    Application_PC::PumpMessages();
    EXPECT_TRUE(Application_PC::IsQuit());
    EXPECT_EQ(Application_PC::GetExitCode(), 1);
}

// The window's messages are the main thread's: a pump on another thread
// (a worker waiting for a load pumps) takes none of them, and the close is
// the main thread's pump's to carry out.
TEST_F(EngineScriptFunctions, AWindowCloseIsTheMainThreadsEvenWhenAnotherThreadPumps) {
    Application_PC::ClearQuit();
    window::PostClose(layer);
    std::thread([] { Application_PC::PumpMessages(); }).join();
    EXPECT_FALSE(Application_PC::IsQuit()) << "the other thread took the close";
    Application_PC::PumpMessages();
    Application_PC::PumpMessages();  // the quit the close posted
    EXPECT_TRUE(Application_PC::IsQuit());
    EXPECT_EQ(Application_PC::GetExitCode(), 1);
}

TEST_F(EngineScriptFunctions, FullScreenSwitchesOnlyWhenTheDisplayIsInTheOtherModeAndStoresTheState) {
    PropertySet::FlushPendingCallbacks();
    gEnters = 0;
    gLeaves = 0;
    DisplayPrefs::SetDisplaySwitch({[] { ++gEnters; }, [] { ++gLeaves; }});
    Script("FullScreen(false)");
    ASSERT_TRUE(DisplayPrefs::IsWindowed());
    gEnters = 0;
    gLeaves = 0;

    EXPECT_EQ(Script("FullScreen() return IsFullScreen()"), std::vector<std::string>{"true"});
    EXPECT_EQ(gEnters, 1);
    PropertySet* prefs = GameEngine::GetPreferencesObject();
    ASSERT_NE(prefs, nullptr);
    const bool* windowed = prefs->GetKeyValue<bool>("Windowed");
    ASSERT_NE(windowed, nullptr);
    EXPECT_FALSE(*windowed) << "the new state is stored";
    PropertySet::FlushPendingCallbacks();
    EXPECT_EQ(gEnters + gLeaves, 1) << "the key's watch finds nothing to switch back";

    Script("FullScreen(true)");
    EXPECT_EQ(gEnters + gLeaves, 1) << "already full screen";
    Script("FullScreen(false)");
    EXPECT_EQ(Script("return IsFullScreen()"), std::vector<std::string>{"false"});
    EXPECT_EQ(gLeaves, 1);
    DisplayPrefs::SetDisplaySwitch({});
}

// Calls one after the other, each from the mode the one before left: a call
// for the mode the display already has switches nothing and moves nothing;
// leaving full screen puts the window back at "Game Window Position".
TEST_F(EngineScriptFunctions, RepeatedWindowModeCallsSwitchAndRestoreOnlyOnAChangeOfMode) {
    PropertySet* prefs = GameEngine::GetPreferencesObject();
    ASSERT_NE(prefs, nullptr);
    GameWindow_WTL* gameWindow = GameEngine::GetGameWindow();
    Script("FullScreen(true)");
    PropertySet::FlushPendingCallbacks();
    ASSERT_FALSE(DisplayPrefs::IsWindowed());
    gEnters = 0;
    gLeaves = 0;
    DisplayPrefs::SetDisplaySwitch({[] { ++gEnters; }, [] { ++gLeaves; }});

    struct Step {
        const char* mCall;
        const char* mFullScreen;  // what IsFullScreen answers afterwards
        int32_t mEnters;          // switches into full screen so far
        int32_t mLeaves;          // switches into a window so far
        bool mbRestored;          // the window moved to the stored place
    };
    const Step steps[] = {
        {"FullScreen(true)", "true", 0, 0, false},
        {"FullScreen()", "true", 0, 0, false},
        {"FullScreen(false)", "false", 0, 1, true},
        {"FullScreen(false)", "false", 0, 1, false},
        {"FullScreen()", "true", 1, 1, false},
        {"FullScreen()", "true", 1, 1, false},
        {"FullScreen(false)", "false", 1, 2, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.mCall);
        const bool windowedBefore = DisplayPrefs::IsWindowed();
        if (windowedBefore) {
            // A move of a windowed game window is stored: the place is set after it.
            window::SetPosition(layer, 10, 20);
            Application_PC::PumpMessages();
        }
        prefs->SetKeyValue<Rect>("Game Window Position", Rect{210, 120, 0, 0});
        EXPECT_EQ(Script((std::string(step.mCall) + " return IsFullScreen()").c_str()),
                  std::vector<std::string>{step.mFullScreen});
        PropertySet::FlushPendingCallbacks();
        EXPECT_EQ(gEnters, step.mEnters);
        EXPECT_EQ(gLeaves, step.mLeaves);
        if (std::string(step.mFullScreen) == "true") continue;
        int32_t x = 0, y = 0;
        gameWindow->GetPosition(x, y);
        if (step.mbRestored) {
            EXPECT_EQ(x, 210);
            EXPECT_EQ(y, 120);
        } else {
            EXPECT_EQ(x, 10);
            EXPECT_EQ(y, 20);
        }
    }
    DisplayPrefs::SetDisplaySwitch({});
}

TEST_F(EngineScriptFunctions, TheDeveloperKeysAreShiftCtrlAndD) {
    EXPECT_EQ(Script("return DeveloperKeyPressed()"), std::vector<std::string>{"false"});
    window::PostKey(layer, window::eKey_Shift, true, false, false);
    window::PostKey(layer, window::eKey_Control, true, false, false);
    Application_PC::PumpMessages();
    EXPECT_EQ(Script("return DeveloperKeyPressed()"), std::vector<std::string>{"false"});
    window::PostKey(layer, 'D', true, false, false);
    Application_PC::PumpMessages();
    EXPECT_EQ(Script("return DeveloperKeyPressed()"), std::vector<std::string>{"true"});
    window::PostActivation(layer, false);  // lets go of the keys
    Application_PC::PumpMessages();
}

class ClickFilter final : public Application_PC::MessageFilter {
public:
    bool PreTranslateMessage(const window::Message& message) override {
        if (message.kind == window::eMessage_ButtonDown || message.kind == window::eMessage_ButtonUp)
            mKinds.push_back(message.kind);
        return false;
    }
    std::vector<window::MessageKind> mKinds;
};

TEST_F(EngineScriptFunctions, MouseClickQueuesALeftPressAndRelease) {
    ClickFilter filter;
    Application_PC::AddMessageFilter(&filter);
    EXPECT_EQ(Script("return MouseClick(7)"), std::vector<std::string>{"7"});
    Application_PC::PumpMessages();
    Application_PC::RemoveMessageFilter(&filter);
    EXPECT_EQ(filter.mKinds,
              (std::vector<window::MessageKind>{window::eMessage_ButtonDown, window::eMessage_ButtonUp}));
}

TEST_F(EngineScriptFunctions, TheSuspendCallbackHearsSuspendAndResume) {
    Script(
        "heard = '' function OnSuspend(on) heard = heard .. tostring(on) .. ' ' end "
        "RegisterSuspendCallback('OnSuspend')");
    GameEngine::SetSuspended(true);
    GameEngine::SetSuspended(true);  // no change, no call
    GameEngine::SetSuspended(false);
    EXPECT_EQ(Script("return heard"), std::vector<std::string>{"true false "});
}

TEST_F(EngineScriptFunctions, TheShutdownFunctionRunsWhenTheEngineShutsDown) {
    Script("function OnEnd() SetResetUserBit(6, true) end RegisterShutdownCallback('OnEnd')");
    EXPECT_FALSE(GameEngine::GetResetUserBit(6));
    GameEngine::Shutdown();
    EXPECT_TRUE(GameEngine::GetResetUserBit(6));
}

// The function is the global's value when registered: a later registration
// replaces it, and the name given another value afterwards changes nothing.
TEST_F(EngineScriptFunctions, TheShutdownFunctionIsTheValueRegisteredLast) {
    GameEngine::SetResetUserBit(5, false);
    GameEngine::SetResetUserBit(6, false);
    Script(
        "function OnEnd() SetResetUserBit(6, true) end function Other() SetResetUserBit(5, true) end "
        "RegisterShutdownCallback('Other') RegisterShutdownCallback('OnEnd') OnEnd = Other");
    GameEngine::Shutdown();
    EXPECT_TRUE(GameEngine::GetResetUserBit(6));
    EXPECT_FALSE(GameEngine::GetResetUserBit(5));
}

// A game body resets the scripts before engine shutdown: the function runs
// before that reset.
TEST_F(EngineScriptFunctions, TheShutdownFunctionRunsBeforeTheGameBodyResetsTheScripts) {
    Script("function OnEnd() SetResetUserBit(6, true) end RegisterShutdownCallback('OnEnd')");
    // A pending restart ends the body after its first iteration.
    GameEngine::RequestRestart();
    GameEngine::StartGame(nullptr);
    EXPECT_FALSE(ScriptManager::IsInitialized());
    EXPECT_TRUE(GameEngine::GetResetUserBit(6));
}

TEST_F(EngineScriptFunctions, IsSavingAnswersWhileABundleIsWritten) {
    EXPECT_EQ(Script("return IsSaving()"), std::vector<std::string>{"false"});
    const Ptr<ResourceConcreteLocation> user = ResourceConcreteLocation::Find(Symbol("<User>/"));
    ASSERT_NE(user, nullptr);
    // A new file is made first, as a copy makes its own.
    ASSERT_NE(
        ResourceConcreteLocation::OpenResource(user.get(), String("issaving.bundle"), kResourceStreamWrite),
        nullptr);
    ResourceBundle bundle;
    ObjectStorageRequest request(nullptr, ResourceAddress(Symbol("issaving.bundle")), user);
    ASSERT_EQ(Meta::PerformOperation(&bundle, GetMetaClassDescription<ResourceBundle>(), nullptr,
                                     MetaOperation_Save, &request),
              eMetaOp_Succeed);
    // Its copy ends through the frame's job callbacks.
    EXPECT_EQ(Script("return IsSaving()"), std::vector<std::string>{"true"});
    bundle.WaitForPendingJob();
    EXPECT_EQ(Script("return IsSaving()"), std::vector<std::string>{"false"});
    EXPECT_TRUE(user->HasResource(Symbol("issaving.bundle")));
    user->DeleteResource(Symbol("issaving.bundle"));
}

}  // namespace
}  // namespace luaengine_test
