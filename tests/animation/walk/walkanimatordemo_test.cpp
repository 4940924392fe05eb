// The demo's walker end to end: the market's merchant inherits
// "class_walker.prop", which inherits the walk animator's module file and
// names the merchant's idle, face-idle, eye and talk loops and its look-at
// target's properties. The JSON sources in demo/scenes are what the engine
// writes for them (QV_WRITE_DEMO_DATA=1 rewrites them); converted by
// qvmeta-convert, the market opens headless and the merchant idles, hides,
// shows, talks and carries its look-at target. The loops are animations of
// their length that move nothing; an animation's value block has no
// object-stream text form (its reader is bounded by byte positions), so they
// are kept in demo/animations as the binary files the engine writes.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "gameengine/animation/engine/animationmixers.h"
#include "gameengine/animation/values/animation.h"
#include "gameengine/animation/chore/animationmanager.h"
#include "gameengine/animation/chore/chore.h"
#include "gameengine/animation/chore/choreinst.h"
#include "gameengine/animation/mixer/animationmixer.h"
#include "gameengine/animation/mixer/animationmixertyped.h"
#include "gameengine/animation/lookat/procedurallookat.h"
#include "gameengine/animation/acting/style.h"
#include "gameengine/animation/acting/styleidlenames.h"
#include "gameengine/animation/walk/pathmover.h"
#include "gameengine/animation/walk/walkanimator.h"
#include "gameengine/animation/walk/walkanimatornames.h"
#include "gameengine/meta/system/types/metamath.h"
#include "gameengine/meta/hosted/node.h"
#include "gameengine/script/runtime/objects/locationinfo.h"
#include "scene/scenetest.h"
#include "support/demodata.h"
#include "scene/walkerdemo.h"

namespace walkanimatordemo_test {

namespace K = WalkAnimatorKeys;

const char* const kWalkerClass = "class_walker.prop";

// The merchant's loops and their lengths in seconds.
struct Loop {
    Symbol mKey;
    const char* mFile;
    float mLength;
};
const Loop kLoops[] = {{K::kIdle, "merchant_idle.anm", 4.0f},
                       {K::kFaceIdle, "merchant_face.anm", 3.0f},
                       {K::kEyes, "merchant_eyes.anm", 2.0f},
                       {K::kTalk, "merchant_talk.anm", 1.5f}};

std::unique_ptr<Animation> MakeLoop(const Loop& loop) {
    auto animation = std::make_unique<Animation>();
    animation->mName = Symbol(loop.mFile);
    animation->mLength = loop.mLength;
    return animation;
}

PropertySet* gDemoPrefs = nullptr;
PropertySet* DemoPrefs() { return gDemoPrefs; }

}  // namespace walkanimatordemo_test

namespace wad = walkanimatordemo_test;

class WalkAnimatorDemo : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        AnimationMixers::Install();
        WalkAnimator::ResetGlobals();
        WalkAnimator::Install();
        // The preferences hold none of the walk animator's keys: the defaults.
        WalkAnimator::TestDoubles services;
        services.mpGetPreferences = &wad::DemoPrefs;
        wad::gDemoPrefs = &prefs;
        WalkAnimator::SetTestDoubles(services);
    }
    void TearDown() override {
        SceneTest::TearDown();
        EXPECT_EQ(WalkAnimator::GetList().GetCount(), 0);
        WalkAnimator::SetTestDoubles(WalkAnimator::TestDoubles());
        ChoreInst::SetServices(ChoreInst::Services());
        AgentModules::SetSetupRoutine("WalkAnimator", nullptr);
        WalkAnimator::ResetGlobals();
        wad::gDemoPrefs = nullptr;
        PlaybackController::KillAll();
        PlaybackController::DeleteUnreferenced();
    }

    std::string Folder() const { return std::string(folder.Folder().c_str()); }

    // One engine frame of what the walker needs: the scene steps, the
    // controllers' clocks, then the agents' animation managers.
    void Frame(float seconds) {
        SceneFrame(seconds);
        PlaybackController::UpdateAll(seconds, seconds);
        AnimationManager::UpdateAll(AnimationManager::eFrameUpdate);
    }

    PropertySet prefs;
};

#ifdef QV_QVMETA_CONVERT

TEST_F(WalkAnimatorDemo, TheWalkerSourcesAreWhatTheEngineWritesAndConvertBothWays) {
    MetaClassDescription* setType = GetMetaClassDescription<PropertySet>();
    struct Source {
        std::string mName;
        void* mpObject;
        MetaClassDescription* mpType;
    };
    WalkAnimator::CreateModulePropFile(location.get());
    PathTo::CreateModulePropFile(location.get());
    Handle<PropertySet> module = scripttest::NamedSet(WalkAnimatorKeys::kModuleFile);
    Style::RegisterModuleProperties(location.get());
    Handle<PropertySet> pathTo = scripttest::NamedSet(PathToKeys::kModuleFile);
    Handle<PropertySet> style = scripttest::NamedSet(StyleIdleKeys::kModuleFile);
    ASSERT_NE(module.GetObject(), nullptr);
    ASSERT_NE(pathTo.GetObject(), nullptr);
    ASSERT_NE(style.GetObject(), nullptr);
    PropertySet walker;
    walker.AddParent(module);
    walker.AddParent(pathTo);
    // The walkers carry the style module: their idles follow their moods.
    walker.AddParent(style);
    walker.SetKeyValue(Symbol("Demo Class"), String("walker"));
    // The walkers steer at the point half a unit ahead on their paths.
    walker.SetKeyValue(WalkAnimatorKeys::kSteeringLookAhead, 1.0f);
    for (const wad::Loop& loop : wad::kLoops) {
        AnimOrChore value;
        value.mhAnim =
            Handle<Animation>(ResourceAddress(Symbol(loop.mFile)), GetMetaClassDescription<Animation>());
        walker.SetKeyValue(loop.mKey, value);
    }
    walker.SetKeyValue(WalkAnimatorKeys::kLookAtTargetProperties, scripttest::NamedSet("class_prop.prop"));
    const Source sources[] = {{WalkAnimatorKeys::kModuleFile, module.GetObject(), setType},
                              {PathToKeys::kModuleFile, pathTo.GetObject(), setType},
                              {StyleIdleKeys::kModuleFile, style.GetObject(), setType},
                              {wad::kWalkerClass, &walker, setType}};
    for (const wad::Loop& loop : wad::kLoops) {
        std::unique_ptr<Animation> animation = wad::MakeLoop(loop);
        const containertest::Bytes bytes =
            scenetest::FileOfObject(animation.get(), GetMetaClassDescription<Animation>(), false);
        demodata::ExpectDemoFile(std::string("../animations/") + loop.mFile, std::string(bytes.begin(), bytes.end()));
    }
    for (const Source& source : sources)
        demodata::ExpectSourceOf(source.mName, source.mpObject, source.mpType, Folder() + source.mName,
                                 scenetest::FileOfObject(source.mpObject, source.mpType, false));
}

TEST_F(WalkAnimatorDemo, TheMerchantIdlesHidesShowsTalksAndCarriesItsLookAtTarget) {
    walkerdemo::StageMarket(Folder(), false);
    if (HasFatalFailure()) return;

    ASSERT_NE(OpenNow("demo_market.scene"), nullptr);
    Agent* merchant = scenetest::Find("merchant");
    ASSERT_NE(merchant, nullptr);
    WalkAnimator* animator = WalkAnimator::FindForAgent(merchant);
    ASSERT_NE(animator, nullptr) << "a walk animator at module set-up";
    EXPECT_EQ(WalkAnimator::FindForAgent(scenetest::Find("stall")), nullptr);

    const Ptr<PlaybackController> idle = animator->mpIdleController;
    ASSERT_NE(idle, nullptr);
    EXPECT_EQ(idle->GetName(), Symbol("merchant_idle.anm"));
    EXPECT_EQ(idle->GetPriority(), WalkAnimator::kIdlePriority);
    EXPECT_GE(idle->GetTimeScale(), 0.85f);
    EXPECT_LT(idle->GetTimeScale(), 1.15f);
    for (const Ptr<PlaybackController>* layer :
         {&animator->mpFaceIdleController, &animator->mpEyeController}) {
        ASSERT_NE(*layer, nullptr);
        EXPECT_TRUE((*layer)->IsPlaying()) << (*layer)->GetName().AsDebugString();
    }
    EXPECT_EQ(animator->mpTalkController, nullptr) << "not talking";
    AnimationManager* manager = AnimationManager::GetForAgent(merchant, false);
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->FindController(Symbol("merchant_idle.anm")), idle.get());

    // Six seconds: the four-second idle has come round and plays on.
    for (int frame = 0; frame < 12; ++frame)
        Frame(0.5f);
    EXPECT_TRUE(idle->IsPlaying());
    EXPECT_GE(idle->GetOwnTime(), 0.0f);
    EXPECT_LT(idle->GetOwnTime(), 4.0f);

    Agent::SetHidden(merchant, true);
    Frame(0.1f);
    EXPECT_FALSE(idle->IsPlaying());
    Agent::SetHidden(merchant, false);
    Frame(0.1f);
    EXPECT_TRUE(idle->IsPlaying());
    EXPECT_EQ(animator->mpIdleController, idle) << "the same loop plays again";

    merchant->mhAgentProps.GetObject()->SetKeyValue(WalkAnimatorKeys::kTalking, true);
    PropertySet::FlushPendingCallbacks();
    const Ptr<PlaybackController> talk = animator->mpTalkController;
    ASSERT_NE(talk, nullptr);
    EXPECT_EQ(talk->GetName(), Symbol("merchant_talk.anm"));
    Frame(0.05f);  // the frame it starts in
    Frame(0.05f);
    EXPECT_GT(talk->GetEffectiveContribution(), 0.0f);
    EXPECT_LT(talk->GetEffectiveContribution(), 1.0f);
    Frame(0.1f);
    EXPECT_FLOAT_EQ(talk->GetEffectiveContribution(), 1.0f) << "faded in over 0.1 s";

    // The merchant stands a unit in front of the stall; its target half a
    // unit further and one and a half up. Moving the stall moves them both.
    Agent* target = scenetest::Find("obj_lookAtmerchant");
    ASSERT_NE(target, nullptr);
    EXPECT_TRUE(scenetest::Near(Agent::GetGlobalPosition(target), {0, 1.5f, -3.5f}));
    scenetest::Find("stall")->GetNode()->SetLocalTransform(Transform(Quaternion(), {4, 0, -6}));
    Frame(0.05f);
    EXPECT_TRUE(scenetest::Near(Agent::GetGlobalPosition(target), {4, 1.5f, -3.5f}));
}

// The merchant's look-at plays through the real look-at: a chore's look-at
// track for the merchant turns it towards its look-at target
// "obj_lookAtmerchant"; the instance data is the object data of the track's
// controller and the compute stage is the one the "Compute Stage" key holds.
TEST_F(WalkAnimatorDemo, TheMerchantsLookAtPlaysThroughTheProceduralLookAt) {
    walkerdemo::StageMarket(Folder(), false);
    if (HasFatalFailure()) return;
    Scene* market = OpenNow("demo_market.scene");
    ASSERT_NE(market, nullptr);
    Agent* merchant = scenetest::Find("merchant");
    Agent* target = scenetest::Find("obj_lookAtmerchant");
    ASSERT_NE(merchant, nullptr);
    ASSERT_NE(target, nullptr);

    MetaClassDescription* lookType = GetMetaClassDescription<Procedural_LookAt>();
    MetaClassDescription* choreType = GetMetaClassDescription<Chore>();
    Procedural_LookAt written;
    WriteFile("merchant_gaze.look", scenetest::FileOfObject(&written, lookType, false));
    {
        Chore chore;
        chore.mName = "merchant_gaze.chore";
        chore.mLength = 2.0f;
        const int32_t track = chore.AddResource(Symbol("merchant_gaze.look"), lookType, 0, HandleBase());
        chore.GetAgent(chore.FindOrAddAgent("merchant"))->AddResourceIndex(track);
        WriteFile("merchant_gaze.chore", scenetest::FileOfObject(&chore, choreType, false));
    }
    const Handle<Chore> chore(ResourceAddress(Symbol("merchant_gaze.chore")), choreType);
    ASSERT_NE(chore.GetObject(), nullptr);
    PropertySet& keys = chore.GetObject()->GetResource(0)->mResourceProperties;
    keys.SetKeyValue(LookAtKeys::kTargetAgent, String("obj_lookAtmerchant"));
    keys.SetKeyValue(LookAtKeys::kTargetAgentNode, String());
    keys.SetKeyValue(LookAtKeys::kComputeStage,
                     Procedural_LookAt::EnumLookAtComputeStage(Procedural_LookAt::eFinalLookAt));

    const Ptr<PlaybackController> controller(new PlaybackController());
    ASSERT_NE(chore.GetObject()->CreateInstance(market, 0, nullptr, controller.get(), false), nullptr);
    controller->Play();
    for (int i = 0; i < 3; ++i)
        Frame(0.05f);

    Procedural_LookAt_InstanceData* data = nullptr;
    for (PlaybackController* c = PlaybackController::GetFirst(); c && !data;
         c = LinkedList<PlaybackController, 0>::Next(c))
        if (c->GetParent() == controller.get()) data = c->GetObjData<Procedural_LookAt_InstanceData>(Symbol(), false);
    ASSERT_NE(data, nullptr) << "the look-at track's controller holds the instance data";
    EXPECT_NE(data->mpController, nullptr);
    EXPECT_EQ(data->mpController->GetObjData<Procedural_LookAt_InstanceData>(Symbol(), false), data);
    EXPECT_EQ(data->mpAgent.Get(), merchant);
    EXPECT_EQ(std::string(data->mTargetAgentName.c_str()), "obj_lookAtmerchant");
    auto* look = static_cast<Procedural_LookAt*>(chore.GetObject()->GetResource(0)->mhObject.GetObject());
    ASSERT_NE(look, nullptr);
    EXPECT_EQ(look->mLookAtComputeStage.mVal, Procedural_LookAt::eFinalLookAt) << "read from \"Compute Stage\"";
    EXPECT_EQ(look->ResolveTargetAgent(*data), target);
    EXPECT_EQ(look->GetBoundProperties(), &keys);
    // The key changed while it plays: the look-at follows.
    keys.SetKeyValue(LookAtKeys::kComputeStage,
                     Procedural_LookAt::EnumLookAtComputeStage(Procedural_LookAt::eIdleLookAt));
    PropertySet::FlushPendingCallbacks();
    EXPECT_EQ(look->mLookAtComputeStage.mVal, Procedural_LookAt::eIdleLookAt);
    controller->Stop();
    controller->Kill();
}

#endif
