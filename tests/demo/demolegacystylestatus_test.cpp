// End to end: the older style path under a running legacy dialog, headless.
// The demo market is opened from its sources (the merchant inherits
// "module_style.prop"), beside the demo's legacy dialog (demo_legacy.dlg
// with demo_english.langdb) and the hero's style guide (hero.style), all
// converted by qvmeta-convert from the demo's object-stream text. The areas
// install as the engine's start-up installs them: the dialog area fills the
// style's current-dialog query and the runtime's end-of-run hook. With "Use
// New Style Idles" off, the merchant's "happy (excited)" idle, asked for
// while the solo item "guard bark" runs, plays the excited group's loop
// through a palette class status the run owns, and the run's end purges it.
#include <gtest/gtest.h>

#include <string>

#include "demoboot.h"
#include "dialog/dialogenginetest.h"
#include "gameengine/animation/engine/animationmixers.h"
#include "gameengine/animation/chore/animationmanager.h"
#include "gameengine/animation/mixer/animationmixertyped.h"
#include "gameengine/animation/acting/paletteclassstatus.h"
#include "gameengine/animation/mixer/playbackcontroller.h"
#include "gameengine/animation/acting/style.h"
#include "gameengine/animation/acting/styleguide.h"
#include "gameengine/animation/acting/styleidlenames.h"
#include "gameengine/app/shell/gameengine.h"
#include "gameengine/core/shared/periodic.h"
#include "gameengine/dialog/engine/dialogengine.h"
#include "gameengine/dialog/legacyrun/dialogmanager.h"
#include "gameengine/dialog/legacy/dialogresource.h"
#include "gameengine/dialog/language/languagedatabase.h"
#include "gameengine/dialog/language/lineplayback.h"
#include "gameengine/meta/properties/propertyset.h"
#include "scene/scenetest.h"
#include "scene/walkerdemo.h"
#include "support/demodata.h"
#include "support/ownstepwork.h"

namespace demolegacystylestatus_test {

const char* const kDialog = "demo_legacy.dlg";
const char* const kDatabase = "demo_english.langdb";
const char* const kGuide = "hero.style";

}  // namespace demolegacystylestatus_test

namespace dlss = demolegacystylestatus_test;

#ifdef QV_QVMETA_CONVERT

class DemoLegacyStyleStatus : public SceneTest {
protected:
    using PC = PlaybackController;
    using Status = ActingPaletteClass::PaletteClassStatus;

    void SetUp() override {
        // A demo booted earlier in this process keeps its archives and its
        // runs (the engine's final shutdown is not undone).
        if (demoboot::BootedInThisProcess()) {
            mbSkipped = true;
            GTEST_SKIP() << "a demo booted in this process: run this suite alone";
        }
        SceneTest::SetUp();
        AnimationMixers::Install();
        Style::ResetSwitches();
        // The first slot follows its keys from set-up on, as a script's
        // StyleIdleUsePersistentBehavior asks.
        Style::SetPersistentBehavior(true, 0);
        Style::SetPersistentBehavior(true, 1);
        Style::Install();
        Acting::InstallPaletteClassStatuses();
        DialogEngine::Install();
        // A line in a test has no voice to play.
        LinePlaybackHooks hooks = LinePlayback::GetHooks();
        hooks.mpPlaySound = nullptr;
        hooks.mpPlayVoiceEvent = nullptr;
        LinePlayback::SetHooks(hooks);
        ScriptManager::Shutdown();
        ScriptManager::StateInitialize(false, false);
        L = ScriptManager::GetState();
        ASSERT_NE(L, nullptr);

        const std::string at(folder.Folder().c_str());
        for (const std::string name : {dlss::kDialog, dlss::kDatabase, dlss::kGuide})
            ASSERT_EQ(demodata::Convert(demodata::DemoFile(name + ".json"), at + name), 0) << name;
        walkerdemo::StageMarket(at, false);
        if (HasFatalFailure()) return;
        ownstepwork::Run(ePhase_Initialize, "21");
        mbPreferences = true;
        PropertySet* prefs = GameEngine::GetPreferencesObject();
        ASSERT_NE(prefs, nullptr);
        prefs->SetKeyValue<bool>(Symbol(StyleIdleKeys::kUseNewStyleIdles), false);
        Style::SetUseNewStyleIdles(false);
        LanguageDatabase::SetCurrent(String(dlss::kDatabase));
        ASSERT_NE(LanguageDatabase::GetCurrent().GetObject(), nullptr);
    }
    void TearDown() override {
        if (mbSkipped) return;
        Acting::DeleteAllStatuses();
        Acting::DestroyPaletteClassMonitor();
        DialogManager& legacy = DialogManager::Get();
        legacy.Reset();
        legacy.mNextID = 1;
        DialogManager::SetHooks(LegacyDialogRuntimeHooks());
        Scene::RemoveAllScenes();
        dialogenginetest::UndoInstall();
        AgentModules::SetSetupRoutine("Style", nullptr);
        AnimationManager::SetConsumers(AnimationManager::Consumers());
        Style::SetLegacyServices(Style::LegacyServices());
        Style::ResetSwitches();
        Style::SetUseNewStyleIdles(true);
        if (mbPreferences) ownstepwork::Run(ePhase_Shutdown, "31");
        SceneTest::TearDown();
        PC::KillAll();
        PC::DeleteUnreferenced();
    }

    // One engine frame: the dialog runs, the controllers, the statuses and
    // their monitor, then the agents' key callbacks.
    void Frame() {
        SceneFrame(0.1f);
        DialogManager::Get().Update();
        PC::UpdateAll(0.1f, 0.1f);
        Periodic::UpdateAll();
        PropertySet::FlushPendingCallbacks();
    }

    bool mbPreferences = false;
    bool mbSkipped = false;
};

TEST_F(DemoLegacyStyleStatus, TheRunningDialogOwnsTheExcitedIdlesStatusAndItsEndPurgesIt) {
    ASSERT_NE(Style::GetLegacyServices().mpCurrentDialogID, nullptr) << "the dialog area's install fills the query";
    ASSERT_EQ(DialogManager::GetHooks().mpEndActingStatusesForDialog, &Acting::StopStatusesOfOwner);
    ASSERT_NE(OpenNow("demo_market.scene"), nullptr);
    Agent* merchant = scenetest::Find("merchant");
    ASSERT_NE(merchant, nullptr);
    Style* style = Style::Find(merchant);
    ASSERT_NE(style, nullptr) << "the merchant inherits \"module_style.prop\"";
    PropertySet* props = merchant->mhAgentProps.GetObject();
    ASSERT_NE(props, nullptr);
    ASSERT_EQ(Acting::FindCurrentStatus(1, style), nullptr);

    DialogManager& legacy = DialogManager::Get();
    // The solo item plays to its end; the dialog is stopped by the game.
    const struct {
        const char* mpName;
        bool mbStopped;
    } kRuns[] = {{"guard bark", false}, {"demo talk", true}};
    for (const auto& [name, stopped] : kRuns) {
        SCOPED_TRACE(name);
        props->SetKeyValue<bool>(StyleIdleKeys::kStyleIdleActive, true);
        props->SetKeyValue<String>(StyleIdleKeys::kGuide[0], String("hero"));
        // Asked for with no dialog running: a status nobody owns.
        props->SetKeyValue<String>(StyleIdleKeys::kGuide[1], String("hero"));
        props->SetKeyValue<String>(StyleIdleKeys::kIdle[1], String("happy"));
        PropertySet::FlushPendingCallbacks();
        ASSERT_NE(Acting::FindCurrentStatus(2, style), nullptr);
        ASSERT_EQ(Acting::FindCurrentStatus(2, style)->mOwnerID, -1);
        const int32_t run =
            legacy.Run(Handle<DialogResource>(String(dlss::kDialog)), String(name), String());
        ASSERT_GT(run, 0);
        Frame();
        ASSERT_NE(legacy.FindInstance(run), nullptr);
        ASSERT_EQ(legacy.GetCurrentOrSoloID(), run) << "the current dialog or the one solo item running";

        props->SetKeyValue<String>(StyleIdleKeys::kIdle[0], String("happy (excited)"));
        PropertySet::FlushPendingCallbacks();
        Status* status = Acting::FindCurrentStatus(1, style);
        ASSERT_NE(status, nullptr) << "the older path plays the guide's group through a status";
        EXPECT_EQ(status->mOwnerID, run) << "owned by the running dialog";
        ASSERT_NE(status->mpController, nullptr);
        const Ptr<PC> excited = status->mpController;
        EXPECT_EQ(excited->GetName(), Symbol("merchant_face.anm")) << "the excited group's idle";
        ASSERT_NE(status->mhStyleGuide.GetObject(), nullptr);
        EXPECT_EQ(status->mhStyleGuide.GetObjectName(), Symbol(dlss::kGuide));
        // The monitor's frame starts it; it fades in over the next ones.
        for (int32_t frame = 0; frame < 3; ++frame)
            Frame();
        EXPECT_EQ(status->mState, Status::eStateFadingIn);
        EXPECT_GT(excited->GetContribution(), 0.0f);
        EXPECT_LT(excited->GetContribution(), 1.0f);

        if (stopped) {
            EXPECT_TRUE(legacy.Stop(run));
        }
        for (int32_t frame = 0; frame < 200 && legacy.FindInstance(run); ++frame)
            Frame();
        ASSERT_EQ(legacy.FindInstance(run), nullptr) << "the run ends";
        EXPECT_TRUE(Acting::GetStatuses(1, style->GetAgentKey()).empty()) << "the run's end purged its status";
        EXPECT_TRUE(excited->TestFlags(PC::eFadingOut) || !excited->IsPlaying()) << "its idle fades out";
        const bool* active = props->GetKeyValue<bool>(StyleIdleKeys::kStyleIdleActive);
        ASSERT_NE(active, nullptr);
        EXPECT_FALSE(*active);
        const String* idle = props->GetKeyValue<String>(StyleIdleKeys::kIdle[0]);
        ASSERT_NE(idle, nullptr);
        EXPECT_TRUE(idle->empty()) << "the agent's style keys are cleared";
        ASSERT_NE(Acting::FindCurrentStatus(2, style), nullptr) << "the unowned status plays on";
        EXPECT_EQ(Acting::FindCurrentStatus(2, style)->mOwnerID, -1);
        EXPECT_NE(Acting::FindCurrentStatus(2, style)->mState, Status::eStateDetached);
    }
}

#endif
