// The demo's style idles end to end: the market's merchant inherits the
// style module through "class_walker.prop", the demo's agent map names its
// idle set "merchant_idles.prop" (the engine's file of a calm and a tense
// idle), and its mood changes cross-fade the two idles headless.
#include <gtest/gtest.h>

#include <string>

#include "gameengine/animation/engine/animationmixers.h"
#include "gameengine/animation/engine/animationengine.h"
#include "gameengine/animation/chore/animationmanager.h"
#include "gameengine/animation/mixer/animationmixertyped.h"
#include "gameengine/animation/chore/animorchore.h"
#include "gameengine/animation/chore/chore.h"
#include "gameengine/animation/chore/choreinst.h"
#include "gameengine/animation/acting/actormapping.h"
#include "gameengine/animation/mixer/playbackcontroller.h"
#include "gameengine/animation/acting/style.h"
#include "gameengine/animation/acting/styleidlemanager.h"
#include "gameengine/animation/acting/styleidlenames.h"
#include "gameengine/animation/acting/styleidletransitions.h"
#include "gameengine/animation/walk/walkanimator.h"
#include "gameengine/app/shell/gameengine.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/meta/system/types/trange.h"
#include "gameengine/resource/tree/resourcedirectory.h"
#include "gameengine/scene/world/agents/agentmodules.h"
#include "support/demodata.h"
#include "scene/scenetest.h"
#include "support/ownstepwork.h"
#include "scene/walkerdemo.h"

namespace styleidlesdemo_test {

const char* const kIdleSet = "merchant_idles.prop";

// Only the animation side is filled in. The handle refers to the file by name, so the idle can be
// built before that file is in the test's folder.
AnimOrChore Loop(const char* file) {
    AnimOrChore idle;
    idle.mhAnim = Handle<Animation>(ResourceAddress(Symbol(file)), GetMetaClassDescription<Animation>());
    return idle;
}

// Calm plays the merchant's idle loop, tense its face loop; both cross-fade
// over half a second.
PropertySet MerchantIdles() {
    PropertySet set;
    for (const auto& [name, file] : {std::pair{"calm", "merchant_idle.anm"}, std::pair{"tense", "merchant_face.anm"}}) {
        PropertySet idle;
        idle.SetKeyValue<AnimOrChore>(StyleIdleKeys::kIdleAnimation, Loop(file));
        idle.SetKeyValue<float>(StyleIdleKeys::kIdleTransitionTime, 0.5f);
        // The mood's name is the key in the outer set, and the same text is later written to the
        // agent's idle property to choose this entry.
        set.SetKeyValue<PropertySet>(Symbol(name), idle);
    }
    return set;
}

const char* const kMoods = "merchant_moods.chore";
const char* const kTransitions = "merchant_moods.trans";

// Builds one keyframed value from (time, value) pairs and hands it to the animation. The pairs are
// added in the order given, so callers list them by rising time.
template <class T>
void AddKeys(Animation& animation, const String& name, std::initializer_list<std::pair<float, T>> keys) {
    auto* value = new KeyframedValue<T>;
    value->mName = Symbol(name);
    value->SetType(5);
    for (const auto& [time, v] : keys)
        value->AddKey(time, v, 0);
    // AddValue takes the address of a base-class pointer, and a pointer to a KeyframedValue
    // pointer doesn't convert to that, hence this local.
    AnimationValueInterfaceBase* added = value;
    animation.AddValue(&added);
}

// The merchant's moods over two seconds: calm, then tense from 1 s; the
// transitions track fades tense in and calm out between 0.5 s and 1.5 s.
void BuildMoods(Chore& chore, const StyleIdleTransitionsRes& transitions) {
    // The control keys are named by the transitions resource itself, so the one passed in has to
    // be the same resource that is stored under the name the chore adds. The mood goes on the
    // merchant's own resource, the fades on the transitions track.
    chore.mName = "merchant_moods";
    chore.mLength = 2.0f;
    const int32_t own = chore.AddResource(Symbol("merchant"), nullptr, Chore::eAdd_AgentResource, HandleBase());
    // This call adds the agent; the same call for the track below finds it again, so both
    // resources belong to one merchant.
    chore.GetAgent(chore.FindOrAddAgent("merchant"))->AddResourceIndex(own);
    AddKeys<String>(chore.GetResource(own)->mControlAnimation, String("Style Idle"),
                    {{0.0f, String("calm")}, {1.0f, String("tense")}});
    const int32_t track = chore.AddResource(Symbol(kTransitions), GetMetaClassDescription<StyleIdleTransitionsRes>(),
                                            0, HandleBase());
    chore.GetAgent(chore.FindOrAddAgent("merchant"))->AddResourceIndex(track);
    Animation& controls = chore.GetResource(track)->mControlAnimation;
    // Between 0.5 s and 1.5 s the incoming share is t - 0.5 and the outgoing share 1.5 - t, so
    // they add up to 1 throughout: at 1 s each is 0.5, at 1.25 s they are 0.75 and 0.25.
    AddKeys<float>(controls, transitions.MakeKeyName(String("Incoming Contribution")),
                   {{0.0f, 0.0f}, {0.5f, 0.0f}, {1.5f, 1.0f}});
    AddKeys<float>(controls, transitions.MakeKeyName(String("Outgoing Contribution")),
                   {{0.0f, 1.0f}, {0.5f, 1.0f}, {1.5f, 0.0f}});
    // The end marker comes at 1.6 s, after both ramps have reached their last keys at 1.5 s, so
    // the transition isn't closed in the middle of a fade.
    AddKeys<String>(controls, transitions.MakeKeyName(String("Transition")),
                    {{0.5f, String(":Start Transition")}, {1.6f, String(":End Transition")}});
}

}  // namespace styleidlesdemo_test

namespace sid = styleidlesdemo_test;

class StyleIdlesDemo : public SceneTest {
protected:
    using PC = PlaybackController;

    void SetUp() override {
        SceneTest::SetUp();
        AnimationMixers::Install();
        Style::ResetSwitches();
        Style::SetUseNewStyleIdles(true);
    }
    // Global state outlives a test, so the set-up routine, the animation consumers and the style
    // switches are all put back here. The controllers held by a test body are locals and already
    // released by now, which lets DeleteUnreferenced remove them.
    void TearDown() override {
        SceneTest::TearDown();
        AgentModules::SetSetupRoutine("Style", nullptr);
        AnimationManager::SetConsumers(AnimationManager::Consumers());
        Style::ResetSwitches();
        Style::SetUseNewStyleIdles(true);
        // Preferences are shut down only if the test got as far as initializing them; one that
        // failed earlier leaves the flag false.
        if (mbPreferences) ownstepwork::Run(ePhase_Shutdown, "31");
        PC::KillAll();
        PC::DeleteUnreferenced();
    }

    std::string Folder() const { return std::string(folder.Folder().c_str()); }
    // Advances the controllers in two steps, a microsecond and then the given time, so four frames
    // of 0.1 s add up to 0.400004 s. Loops that need a certain moment therefore ask the controller
    // for its time and don't count frames. The flush comes last, so callbacks see the advanced
    // state.
    static void Frame(float seconds) {
        PC::UpdateAll(1e-6f, 1e-6f);
        PC::UpdateAll(seconds, seconds);
        PropertySet::FlushPendingCallbacks();
    }

    // Set right after the initialize step has run, and read by TearDown.
    bool mbPreferences = false;
};

#ifdef QV_QVMETA_CONVERT

TEST_F(StyleIdlesDemo, TheMerchantsIdleSetIsWhatTheEngineWritesAndItsMoodsCrossFade) {
    PropertySet idles = sid::MerchantIdles();
    MetaClassDescription* setType = GetMetaClassDescription<PropertySet>();
    GetMetaClassDescription<AnimOrChore>();
    // Compares the demo's text source with the set built here. This test converts the idle set
    // nowhere else, so the file left at this path is the one the market's merchant uses.
    demodata::ExpectSourceOf(sid::kIdleSet, &idles, setType, Folder() + sid::kIdleSet,
                             scenetest::FileOfObject(&idles, setType, false));
    // A fatal failure inside a helper ends only the helper, so the test has to look for it and
    // stop by itself.
    if (HasFatalFailure()) return;

    // The routine and the module have to be in place before the scene opens, because the
    // merchant's Style is made while its agents are set up.
    AgentModules::SetSetupRoutine("Style", &Style::SetupAgent);
    Style::Install();
    // The first slot follows its keys from set-up on.
    Style::SetPersistentBehavior(true, 0);
    walkerdemo::StageMarket(Folder(), false);
    if (HasFatalFailure()) return;
    ASSERT_EQ(demodata::Convert(demodata::DemoFile(std::string(ActorMapping::kAgentMapFile) + ".json"),
                                Folder() + ActorMapping::kAgentMapFile),
              0);
    ResourceDirectory::RefreshAll();
    // The preferences object is asked for only after this step, and its keys are set before the
    // market opens, so the agent map is known when the merchant first needs its idles.
    ownstepwork::Run(ePhase_Initialize, "21");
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
    // The counterpart: an agent that doesn't inherit the style module has no Style, and Find
    // answers null.
    EXPECT_EQ(Style::Find(scenetest::Find("stall")), nullptr);
    PropertySet* props = merchant->mhAgentProps.GetObject();
    StyleIdleManager& manager = style->GetIdleManager();
    // Slots are numbered from 1 while the key arrays start at 0, so slot 1 goes with kGuide[0] and
    // kIdle[0].
    const Symbol slot = StyleIdleManager::SlotKey(1);

    // The guide and the active switch are written before the idle, and the flush delivers all
    // three changes; the slot's controller is looked up only after it.
    props->SetKeyValue<String>(StyleIdleKeys::kGuide[0], String("hero"));
    props->SetKeyValue<bool>(StyleIdleKeys::kStyleIdleActive, true);
    props->SetKeyValue<String>(StyleIdleKeys::kIdle[0], String("calm"));
    PropertySet::FlushPendingCallbacks();
    // Held by a counted pointer because the slot moves on to another controller, and this one is
    // still examined during the fade.
    const Ptr<PC> calm(manager.GetCurrentController(slot));
    ASSERT_NE(calm, nullptr);
    EXPECT_EQ(calm->GetName(), Symbol("merchant_idle.anm"));
    EXPECT_EQ(calm->GetPriority(), -600);
    for (int i = 0; i < 4; ++i)
        Frame(0.1f);

    props->SetKeyValue<String>(StyleIdleKeys::kIdle[0], String("tense"));
    PropertySet::FlushPendingCallbacks();
    const Ptr<PC> tense(manager.GetCurrentController(slot));
    ASSERT_NE(tense, nullptr);
    EXPECT_EQ(tense->GetName(), Symbol("merchant_face.anm"));
    EXPECT_EQ(tense->GetPriority(), -599) << "above calm while it fades in";
    // Half of the 0.5 s transition. An even fade would stand near 0.5; the wide bounds only
    // require that it is under way and not finished.
    Frame(0.25f);
    EXPECT_GT(tense->GetContribution(), 0.2f);
    EXPECT_LT(tense->GetContribution(), 0.8f);
    EXPECT_FLOAT_EQ(calm->GetContribution(), 1.0f) << "calm stays beneath it";
    // Another 0.6 s brings the total to about 0.85 s, past the 0.5 s transition, so calm must have
    // left the fading list and tense dropped from -599 to the resting -600.
    for (int i = 0; i < 6; ++i)
        Frame(0.1f);
    EXPECT_TRUE(manager.GetFadingIdles(slot).empty());
    EXPECT_EQ(tense->GetPriority(), -600) << "settled";
}

TEST_F(StyleIdlesDemo, TheMerchantsMoodChoreDrivesTheIdlesThroughItsTransitionsTrack) {
    MetaClassDescription* transType = GetMetaClassDescription<StyleIdleTransitionsRes>();
    MetaClassDescription* choreType = GetMetaClassDescription<Chore>();
    StyleIdleTransitionsRes transitions;
    // The guide's name is set before the chore is built, since BuildMoods asks this object for its
    // key names.
    transitions.mGuideName = "Style Guide";
    demodata::ExpectSourceOf(sid::kTransitions, &transitions, transType, Folder() + sid::kTransitions,
                             scenetest::FileOfObject(&transitions, transType, false));
    if (HasFatalFailure()) return;
    // The chore is the test's: chores have no text source the converter
    // reads. Its track finds the converted transitions file as it is added.
    ResourceDirectory::RefreshAll();
    Chore moods;
    sid::BuildMoods(moods, transitions);
    WriteFile(sid::kMoods, scenetest::FileOfObject(&moods, choreType, false));

    AgentModules::SetSetupRoutine("Style", &Style::SetupAgent);
    Style::Install();
    Style::SetPersistentBehavior(true, 0);
    walkerdemo::StageMarket(Folder(), false);
    if (HasFatalFailure()) return;
    for (const std::string name :
         {std::string(ActorMapping::kAgentMapFile), std::string(sid::kIdleSet), std::string(sid::kTransitions)})
        ASSERT_EQ(demodata::Convert(demodata::DemoFile(name + ".json"), Folder() + name), 0) << name;
    ResourceDirectory::RefreshAll();
    ownstepwork::Run(ePhase_Initialize, "21");
    mbPreferences = true;
    PropertySet* prefs = GameEngine::GetPreferencesObject();
    ASSERT_NE(prefs, nullptr);
    prefs->SetKeyValue<String>(Symbol(ActorMapping::kAgentMapKey), String(ActorMapping::kAgentMapFile));
    prefs->SetKeyValue<bool>(Symbol(StyleIdleKeys::kUseNewStyleIdles), true);

    Scene* market = OpenNow("demo_market.scene");
    ASSERT_NE(market, nullptr);
    Agent* merchant = scenetest::Find("merchant");
    ASSERT_NE(merchant, nullptr);
    Style* style = Style::Find(merchant);
    ASSERT_NE(style, nullptr);
    PropertySet* props = merchant->mhAgentProps.GetObject();
    props->SetKeyValue<String>(StyleIdleKeys::kGuide[0], String("hero"));
    props->SetKeyValue<bool>(StyleIdleKeys::kStyleIdleActive, true);
    props->SetKeyValue<String>(StyleIdleKeys::kIdle[0], String("calm"));
    PropertySet::FlushPendingCallbacks();
    StyleIdleManager& manager = style->GetIdleManager();
    const Symbol slot = StyleIdleManager::SlotKey(1);
    const Ptr<PC> calm(manager.GetCurrentController(slot));
    ASSERT_NE(calm, nullptr);
    // 0.6 s, longer than the idle's own 0.5 s transition, so calm has settled before the chore
    // takes over.
    for (int i = 0; i < 6; ++i)
        Frame(0.1f);

    // The chore is loaded from the file written above, so the test plays what was stored and not
    // the object in memory.
    const Handle<Chore> chore(ResourceAddress(Symbol(sid::kMoods)), choreType);
    ASSERT_NE(chore.GetObject(), nullptr);
    const Ptr<PC> controller(new PC());
    ASSERT_NE(chore.GetObject()->CreateInstance(market, 0, nullptr, controller.get(), false), nullptr);
    // Asked for before Play: creating the instance is enough to put the track in charge of the
    // slot.
    StyleIdleTransitionsResInst* inst = manager.GetTransitions(slot);
    ASSERT_NE(inst, nullptr) << "the chore's transitions track is in charge of the slot";
    controller->Play();
    // A chore frame needs more than the controllers: their new times are passed to the chore's
    // values, then the agents are updated, and a second flush delivers the property changes made
    // on the way.
    auto frame = [&] {
        Frame(0.05f);
        ChoreInst::UpdateAllSyncValues();
        AnimationEngine::UpdateAgents();
        PropertySet::FlushPendingCallbacks();
    };
    // Stops on the first frame at or past 1 s, where the mood key turns to tense and the two fades
    // cross.
    while (controller->GetTime() < 1.0f)
        frame();
    ASSERT_TRUE(inst->mbTransitionActive);
    const Ptr<PC> tense(manager.GetCurrentController(slot));
    ASSERT_NE(tense, nullptr);
    EXPECT_EQ(tense->GetName(), Symbol("merchant_face.anm"));
    // The expected share follows the track's ramp at the controller's actual time. The tolerance
    // of 0.06 is a little over one 0.05 s frame, so a value from the frame before still passes.
    EXPECT_NEAR(tense->GetContribution(), controller->GetTime() - 0.5f, 0.06f) << "the chore fades tense in";
    EXPECT_NEAR(calm->GetContribution(), 1.5f - controller->GetTime(), 0.06f) << "and calm out";
    // Runs past the end marker at 1.6 s but stops before the chore's 2 s length is reached.
    while (controller->GetTime() < 1.7f)
        frame();
    EXPECT_FALSE(inst->mbTransitionActive);
    // Ending the transition keeps the same tense controller in the slot; a restarted idle would be
    // a different one.
    EXPECT_EQ(manager.GetCurrentController(slot), tense.get());
    EXPECT_TRUE(manager.GetFadingIdles(slot).empty());
    controller->Stop();
    controller->Kill();
}

#endif
