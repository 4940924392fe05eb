// The demo's style idles end to end: the market's merchant inherits the
// style module through "class_walker.prop", the demo's agent map names its
// idle set "merchant_idles.prop" (the engine's file of a calm and a tense
// idle), and its mood changes cross-fade the two idles headless.
#include <gtest/gtest.h>

#include <string>

#include "gameengine/animation/animationmanager.h"
#include "gameengine/animation/animationmixertyped.h"
#include "gameengine/animation/animorchore.h"
#include "gameengine/animation/actormapping.h"
#include "gameengine/animation/playbackcontroller.h"
#include "gameengine/animation/style.h"
#include "gameengine/animation/styleidlemanager.h"
#include "gameengine/animation/styleidlenames.h"
#include "gameengine/animation/walkanimator.h"
#include "gameengine/app/gameengine.h"
#include "gameengine/meta/propertyset.h"
#include "gameengine/meta/trange.h"
#include "gameengine/resource/resourcedirectory.h"
#include "gameengine/scene/agentmodules.h"
#include "support/demodata.h"
#include "support/ownstepwork.h"
#include "walkerdemo.h"

namespace styleidlesdemo_test {

const char* const kIdleSet = "merchant_idles.prop";

// Only the animation handle is filled in, from the file's name; nothing here sets a looping flag,
// and the other fields keep their defaults.
AnimOrChore Loop(const char* file) {
    AnimOrChore idle;
    idle.mhAnim = Handle<Animation>(ResourceAddress(Symbol(file)), GetMetaClassDescription<Animation>());
    return idle;
}

// Calm plays the merchant's idle loop, tense its face loop; both cross-fade
// over half a second.
PropertySet MerchantIdles() {
    // A set of sets: each mood name is a key whose value is a small set with the animation and its
    // transition time. The mood later written to the agent's idle key is looked up among these
    // names.
    PropertySet set;
    for (const auto& [name, file] : {std::pair{"calm", "merchant_idle.anm"}, std::pair{"tense", "merchant_face.anm"}}) {
        PropertySet idle;
        idle.SetKeyValue<AnimOrChore>(StyleIdleKeys::kIdleAnimation, Loop(file));
        idle.SetKeyValue<float>(StyleIdleKeys::kIdleTransitionTime, 0.5f);
        set.SetKeyValue<PropertySet>(Symbol(name), idle);
    }
    return set;
}

}  // namespace styleidlesdemo_test

namespace sid = styleidlesdemo_test;

class StyleIdlesDemo : public SceneTest {
protected:
    using PC = PlaybackController;

    // The style switches are global, so they are reset before one is set; a value left by another
    // test would otherwise decide which idle code runs.
    void SetUp() override {
        SceneTest::SetUp();
        AnimationMixers::Install();
        Style::ResetSwitches();
        Style::SetUseNewStyleIdles(true);
    }
    void TearDown() override {
        SceneTest::TearDown();
        AgentModules::SetSetupRoutine("Style", nullptr);
        AnimationManager::SetConsumers(AnimationManager::Consumers());
        Style::ResetSwitches();
        Style::SetUseNewStyleIdles(true);
        // The shutdown work runs only if the matching start-up work did. A test that stops early,
        // before setting the flag, has nothing to shut down.
        if (mbPreferences) ownstepwork::Run(ePhase_Shutdown, "31");
        // Comes last: the test's own references ended with its body and the scene is gone, so the
        // killed controllers are unreferenced and can be deleted.
        PC::KillAll();
        PC::DeleteUnreferenced();
    }

    std::string Folder() const { return std::string(folder.Folder().c_str()); }
    // Advances the controllers twice, first by a millionth of a second and then by the real step,
    // so Frame(0.1f) adds 0.100001 s in all.
    static void Frame(float seconds) {
        PC::UpdateAll(1e-6f, 1e-6f);
        PC::UpdateAll(seconds, seconds);
        PropertySet::FlushPendingCallbacks();
    }

    bool mbPreferences = false;
};

#ifdef QV_QVMETA_CONVERT

TEST_F(StyleIdlesDemo, TheMerchantsIdleSetIsWhatTheEngineWritesAndItsMoodsCrossFade) {
    PropertySet idles = sid::MerchantIdles();
    MetaClassDescription* setType = GetMetaClassDescription<PropertySet>();
    // The result is dropped; the call matters for its effect, before a set holding values of this
    // type is written out.
    GetMetaClassDescription<AnimOrChore>();
    demodata::ExpectSourceOf(sid::kIdleSet, &idles, setType, Folder() + sid::kIdleSet,
                             scenetest::FileOfObject(&idles, setType, false));
    // A fatal assertion inside a helper leaves only the helper, so the test has to check for it
    // and stop by itself.
    if (HasFatalFailure()) return;

    AgentModules::SetSetupRoutine("Style", &Style::SetupAgent);
    Style::Install();
    // The first slot follows its keys from set-up on.
    Style::SetPersistentBehavior(true, 0);
    walkerdemo::StageMarket(Folder(), false);
    if (HasFatalFailure()) return;
    ASSERT_EQ(demodata::Convert(demodata::DemoFile(std::string(ActorMapping::kAgentMapFile) + ".json"),
                                Folder() + ActorMapping::kAgentMapFile),
              0);
    // The files were put into the folder just above; the refresh lets the resource system find
    // them before the scene asks for them.
    ResourceDirectory::RefreshAll();
    ownstepwork::Run(ePhase_Initialize, "21");
    // Set right after the start-up work, so TearDown undoes it even if an assertion below ends the
    // test.
    mbPreferences = true;
    PropertySet* prefs = GameEngine::GetPreferencesObject();
    ASSERT_NE(prefs, nullptr);
    prefs->SetKeyValue<String>(Symbol(ActorMapping::kAgentMapKey), String(ActorMapping::kAgentMapFile));
    prefs->SetKeyValue<bool>(Symbol(StyleIdleKeys::kUseNewStyleIdles), true);

    ASSERT_NE(OpenNow("demo_market.scene"), nullptr);
    Agent* merchant = scenetest::Find("merchant");
    ASSERT_NE(merchant, nullptr);
    Style* style = Style::Find(merchant);
    ASSERT_NE(style, nullptr) << "the merchant inherits \"module_style.prop\"";
    EXPECT_EQ(Style::Find(scenetest::Find("stall")), nullptr);
    PropertySet* props = merchant->mhAgentProps.GetObject();
    StyleIdleManager& manager = style->GetIdleManager();
    // Slots are numbered from 1 but the key arrays from 0: kGuide[0] and kIdle[0] drive the
    // controller found under SlotKey(1).
    const Symbol slot = StyleIdleManager::SlotKey(1);

    props->SetKeyValue<String>(StyleIdleKeys::kGuide[0], String("hero"));
    props->SetKeyValue<bool>(StyleIdleKeys::kStyleIdleActive, true);
    props->SetKeyValue<String>(StyleIdleKeys::kIdle[0], String("calm"));
    PropertySet::FlushPendingCallbacks();
    // The reference keeps calm's controller alive after tense has replaced it as the current one,
    // so its contribution can still be read below.
    const Ptr<PC> calm(manager.GetCurrentController(slot));
    ASSERT_NE(calm, nullptr);
    EXPECT_EQ(calm->GetName(), Symbol("merchant_idle.anm"));
    EXPECT_EQ(calm->GetPriority(), -600);
    // These 0.4 s and the 0.25 s below make 0.65 s since calm started, more than its 0.5 s
    // transition, so it must stand at full contribution by then.
    for (int i = 0; i < 4; ++i)
        Frame(0.1f);

    props->SetKeyValue<String>(StyleIdleKeys::kIdle[0], String("tense"));
    PropertySet::FlushPendingCallbacks();
    const Ptr<PC> tense(manager.GetCurrentController(slot));
    ASSERT_NE(tense, nullptr);
    EXPECT_EQ(tense->GetName(), Symbol("merchant_face.anm"));
    EXPECT_EQ(tense->GetPriority(), -599) << "above calm while it fades in";
    // Half of the 0.5 s transition. The bounds of 0.2 and 0.8 leave room around the middle, so the
    // exact shape of the fade is not tested.
    Frame(0.25f);
    EXPECT_GT(tense->GetContribution(), 0.2f);
    EXPECT_LT(tense->GetContribution(), 0.8f);
    EXPECT_FLOAT_EQ(calm->GetContribution(), 1.0f) << "calm stays beneath it";
    // Another 0.6 s brings tense to 0.85 s, past the end of its fade. Calm is then no longer
    // listed as fading, and tense drops from -599 to the usual -600, leaving room above it for the
    // next idle.
    for (int i = 0; i < 6; ++i)
        Frame(0.1f);
    EXPECT_TRUE(manager.GetFadingIdles(slot).empty());
    EXPECT_EQ(tense->GetPriority(), -600) << "settled";
}

#endif
