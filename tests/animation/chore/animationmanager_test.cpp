// The animation manager on an agent of a scene: property keys shared by two
// controllers and released at their end, the write rule under partial
// contributions, writes only on change, values without a mixer or of the
// wrong type, key callbacks that stop controllers, apply animations or
// destroy the manager during a write, the event records, skeleton values,
// the attachment location and the engine frame's step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "animation/posetest.h"
#include "gameengine/animation/engine/animationmixers.h"
#include "gameengine/animation/values/animation.h"
#include "gameengine/animation/engine/animationengine.h"
#include "gameengine/animation/chore/animationmanager.h"
#include "gameengine/animation/skeleton/skeletoninstance.h"
#include "gameengine/app/services/enginesteps.h"
#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/meta/system/callbacks/delegate.h"
#include "gameengine/meta/hosted/node.h"
#include "gameengine/script/base/scripthooks.h"
#include "scene/scenetest.h"

namespace animationmanager_test {

using PC = PlaybackController;
using posetest::LogScope;
using posetest::Near;
using posetest::TurnZ;

// Keys of the animated class: SetUp gives glow 1, tint 2, pose an identity Transform and label a
// text. The tests compare against these starting values.
const char* const kClass = "class_animated.prop";
const Symbol kGlow("glow");
const Symbol kTint("tint");
const Symbol kPose("pose");
const Symbol kLabel("label");
// Kept out of the class set on purpose, so that applying a value of this name finds no such key on
// the agent.
const Symbol kMissing("no such key");
constexpr float kPi = 3.14159265f;

// A value of T that answers one value at its controller's contribution, or
// at fixed contributions when given.
template <class T>
class Constant final : public AnimatedValueInterface<T> {
public:
    // The name is the property key the value drives. The flags pick the set it is written to: with
    // eAnimValue_TransientProperty that is the agent's transient set, otherwise the runtime set.
    Constant(Symbol name, const T& value, uint32_t flags = 0) : mValue(value) {
        this->mName = name;
        this->mFlags = flags;
        this->SetType(5);
    }
    // The controller and time are ignored, so the answer depends only on the fields and the
    // contribution passed in. A null contribution counts as full weight. A value with mFixed set
    // ignores its controller's weight altogether, and a Transform takes its rotation weight from
    // mFixedRotation even when mFixed is not set.
    void ComputeValue(void* out, PlaybackController*, float, const float* c) override {
        auto* r = static_cast<AnimatedValueResult<T>*>(out);
        r->mValue = mValue;
        r->mContribution = mFixed >= 0.0f ? mFixed : (c ? *c : 1.0f);
        if constexpr (std::is_same_v<T, Transform>) r->mRotationContribution = mFixedRotation;
    }
    T mValue;
    // Negative means not fixed: the controller's contribution is used. Zero is a real fixed
    // weight.
    float mFixed = -1.0f;
    float mFixedRotation = 0.0f;
};

// A value whose class has no mixer.
class Mixerless final : public AnimationValueInterfaceBase {
public:
    explicit Mixerless(Symbol name) {
        mName = name;
        SetType(5);
    }
    // Agent stands in as a value class that nobody mixes, which is what makes the manager skip
    // this value.
    MetaClassDescription* GetValueClass() const override { return GetMetaClassDescription<Agent>(); }
    void ComputeValue(void*, PlaybackController*, float, const float*) override {}
};

// What the key callbacks of a test do.
struct Reactions {
    // Key and value of each callback, in the order the callbacks ran.
    std::vector<std::pair<std::string, float>> mCalls;
    // The pointers from here down are requests for one reaction each. React clears a request as it
    // carries it out, so only the first callback after a test sets it acts on it.
    PC* mpKill = nullptr;
    AnimationManager* mpApplyOn = nullptr;
    Animation* mpApply = nullptr;
    PC* mpApplyUnder = nullptr;
    Node* mpDeleteManagerOf = nullptr;
};
// Key callbacks are plain functions without a target, so they reach the running test's reactions
// through this pointer. It must be set whenever a watched key can change.
Reactions* gReactions = nullptr;

// Records the call first, then carries out the pending requests in a fixed order: kill a
// controller, apply an animation, remove a manager. With immediate callbacks this runs inside the
// manager's own write, which is the situation the tests are after.
void React(const char* key, float value) {
    Reactions& r = *gReactions;
    r.mCalls.emplace_back(key, value);
    if (PC* kill = r.mpKill) {
        // Cleared before the kill, because killing can lead to further key changes and so back
        // into this function; the nested call then finds nothing left to do.
        r.mpKill = nullptr;
        kill->Kill();
    }
    if (AnimationManager* manager = r.mpApplyOn) {
        r.mpApplyOn = nullptr;
        manager->ApplyAnimation(r.mpApplyUnder, r.mpApply, AnimationManager::eAllButMover, HandleBase());
    }
    if (Node* node = r.mpDeleteManagerOf) {
        r.mpDeleteManagerOf = nullptr;
        // May destroy the very manager whose write is calling. The record lives in the fixture,
        // not in the manager, so it outlasts the removal.
        node->RemoveObjData<AnimationManager>(Symbol());
    }
}
// A callback receives only the new value, not the key, so each watched key needs a function of its
// own to name it.
void GlowChanged(float v) { React("glow", v); }
void TintChanged(float v) { React("tint", v); }
void Key1Changed(float v) { React("k1", v); }
void Key2Changed(float v) { React("k2", v); }
void Key3Changed(float v) { React("k3", v); }

// The event logger's records, joined.
std::vector<std::string> gEventLog;
// Gives one string per record, such as "begin file.cpp:12", so a whole event can be compared as a
// list of strings.
void BeginEvent(const char* source, int32_t line) {
    gEventLog.push_back(std::string("begin ") + source + ":" + std::to_string(line));
}
void EventAgent(Agent* agent) { gEventLog.push_back("agent " + std::string(agent->GetName().c_str())); }
// The consumer gets a Symbol, so the record holds its CRC; a test has to build the expected text
// from the CRC of the name.
void EventController(Symbol name) { gEventLog.push_back("controller " + std::to_string(name.GetCRC())); }
void EndEvent() { gEventLog.push_back("end"); }

int gSyncCalls = 0;
float gGlowAtSync = 0.0f;
PropertySet* gSyncRuntime = nullptr;
// Notes what glow was at the moment of the sync step. If that is still the starting value, the
// managers had not written yet. gSyncRuntime must be set before this can be called.
void SyncValues() {
    ++gSyncCalls;
    gGlowAtSync = *gSyncRuntime->GetKeyValue<float>(kGlow);
}

// Frame number handed to the engine through CurrentFrame in the skeleton test. Raising it marks a
// new frame, so that a skeleton update is not taken for a repeat within the same one.
uint32_t gFrame = 1;
uint32_t CurrentFrame() { return gFrame; }

// Stage for the tests: one active scene with the agent "hero", whose class holds the animated
// keys, and a manager on that agent. A test makes controllers and animations through the helpers,
// joins them with Apply and then steps with Frame, which runs the managers without advancing
// controller time.
class AnimationManagers : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        // The mixers have to be there before an animation is applied: a value class without one is
        // skipped, and nothing would be written.
        AnimationMixers::Install();
        gReactions = &mReactions;
        gEventLog.clear();
        PropertySet animated;
        animated.SetKeyValue(kGlow, 1.0f);
        animated.SetKeyValue(kTint, 2.0f);
        animated.SetKeyValue(kPose, Transform());
        animated.SetKeyValue(kLabel, String("plain"));
        for (const char* k : {"k1", "k2", "k3", "k4"})
            animated.SetKeyValue(Symbol(k), 0.0f);
        // The class set is stored before the scene that refers to it is added, so the hero
        // inherits the keys when it is created.
        StoreSet(kClass, animated);
        auto scene = std::make_unique<Scene>();
        scene->mName = "anim.scene";
        scene->AddAgentInfo(String("anim.scene"), scripttest::NamedSet(scenetest::kPlainClassFile));
        scene->AddAgentInfo(String("hero"), scripttest::NamedSet(kClass));
        StoreScene(*scene);
        ASSERT_NE(mpScene = AddNow("anim.scene"), nullptr);
        ASSERT_TRUE(mpScene->IsActive());
        mpHero = scenetest::Find("hero");
        ASSERT_NE(mpHero, nullptr);
        mpRuntime = mpHero->mhRuntimeProps.GetObject();
        ASSERT_NE(mpRuntime, nullptr);
        // The second argument asks for the manager to be created; the tests that pass false only
        // look for one.
        mpManager = AnimationManager::GetForAgent(mpHero, true);
        ASSERT_NE(mpManager, nullptr);
    }
    // The order matters. The fixture's references to controllers go first, then the scene with its
    // agents and managers, and only then is the callback record detached. The counts come last,
    // since they prove that no manager and no controller outlived the scene. The animations are
    // not touched here: they go with the fixture object, after everything that played them.
    void TearDown() override {
        mControllers.clear();
        // Consumers and the sync update are set on the classes, not on this fixture, so they are
        // reset here or they would carry over into the next test.
        AnimationManager::SetConsumers(AnimationManager::Consumers());
        AnimationEngine::SetSyncValueUpdate(nullptr);
        // The scene's teardown may still call the key callbacks.
        SceneTest::TearDown();
        gReactions = nullptr;
        EXPECT_EQ(AnimationManager::GetCount(), 0);
        // A controller a test left playing is ended and then collected, so the live count below
        // shows only references that were never released.
        PC::KillAll();
        PC::DeleteUnreferenced();
        EXPECT_EQ(PC::GetLiveCount(), 0);
    }

    // A playing controller of length 10. The fixture keeps a reference, so a test can still ask a
    // killed controller for its flags and callbacks. Without a name it cannot be looked up by
    // FindController.
    PC* Controller(float contribution = 1.0f, const char* name = nullptr, int32_t priority = 0) {
        mControllers.emplace_back(new PC());
        PC* c = mControllers.back().get();
        c->SetLength(10.0f);
        if (name) c->SetName(Symbol(name));
        c->SetPriority(priority);
        c->Play();
        c->SetContribution(contribution);
        return c;
    }
    // An animation owning the values.
    Animation* Make(std::initializer_list<AnimationValueInterfaceBase*> values) {
        mAnimations.emplace_back(std::make_unique<Animation>());
        for (AnimationValueInterfaceBase* v : values)
            mAnimations.back()->AddValue(&v);
        return mAnimations.back().get();
    }
    // Applies to the hero's manager. The result tells whether anything counted as applied: false
    // for an animation of property values alone, true for one that drives the skeleton.
    bool Apply(PC* c, Animation* a) {
        return mpManager->ApplyAnimation(c, a, AnimationManager::eAllButMover, HandleBase());
    }
    // One frame of the managers: new frame number, the property pass, then the callbacks still
    // pending. The flush makes callbacks of sets without eImmediateCallbacks run before the test
    // looks at their effects.
    void Frame() {
        ++gFrame;
        AnimationManager::UpdateAll(AnimationManager::eFrameUpdate);
        PropertySet::FlushPendingCallbacks();
    }
    // Reads the runtime set's own value, not an inherited one, and dereferences it unchecked, so
    // the key must be there as a float.
    float Runtime(Symbol key) { return *mpRuntime->GetKeyValue<float>(key, false); }
    // The agent's combined view: a transient value hides the runtime one here. Compare it with
    // Runtime to tell which set was written.
    PropertySet* AgentProps() { return mpHero->mhAgentProps.GetObject(); }
    void Watch(Symbol key, void (*callback)(float)) {
        mpRuntime->AddKeyCallback(key, MakeFunctionDelegate(callback));
    }
    // Counts active and inactive entries together. The -1 for a missing mixer keeps "no mixer"
    // apart from "a mixer with no entries", which would be 0.
    static int32_t Entries(AnimationMixerBase* mixer) {
        return mixer ? mixer->GetActiveValues().GetCount() + mixer->GetInactiveValues().GetCount() : -1;
    }

    Reactions mReactions;
    Scene* mpScene = nullptr;
    Agent* mpHero = nullptr;
    PropertySet* mpRuntime = nullptr;
    // Not an owner: the manager belongs to the hero's node. After a test removes it there, this
    // pointer must not be used.
    AnimationManager* mpManager = nullptr;
    std::vector<Ptr<PC>> mControllers;
    std::vector<std::unique_ptr<Animation>> mAnimations;
};

TEST_F(AnimationManagers, ItLivesOnTheAgentsNodeAndKnowsItsControllers) {
    EXPECT_EQ(mpManager->GetAgent(), mpHero);
    EXPECT_EQ(mpHero->GetNode()->GetObjData<AnimationManager>(Symbol(), false), mpManager);
    EXPECT_EQ(AnimationManager::GetForAgent(mpHero, false), mpManager);
    EXPECT_EQ(AnimationManager::GetCount(), 1);
    PC* walk = Controller(1.0f, "walk");
    PC* idle = Controller(1.0f, "idle");
    // A controller has no scene until it is applied; applying it gives it the scene of the
    // manager's agent, checked below.
    EXPECT_EQ(walk->GetScene(), nullptr);
    Animation* glow = Make({new Constant<float>(kGlow, 5.0f)});
    // Property values play without counting as applied.
    EXPECT_FALSE(Apply(walk, glow));
    EXPECT_FALSE(Apply(idle, glow));
    EXPECT_EQ(walk->GetScene(), mpScene);
    EXPECT_EQ(mpManager->FindController(Symbol("idle")), idle);
    EXPECT_EQ(mpManager->FindController(Symbol("run")), nullptr);
    // One stop callback however often a controller is applied.
    Apply(walk, glow);
    EXPECT_EQ(walk->GetStopCallbacks().Count(), 1u);
    // Three applies but two distinct controllers: applying one again does not list it twice.
    EXPECT_EQ(mpManager->mpControllers.size(), 2u);

    MetaClassDescription* d = GetMetaClassDescription<AnimationManager>();
    std::vector<std::string> members;
    for (MetaMemberDescription* m = d->mFirstMember; m; m = m->mNextMember)
        members.push_back(m->mName);
    // The described members leave out mAnimationManagerNames, although a copy made through the
    // description carries the names too.
    EXPECT_EQ(members, (std::vector<std::string>{"mpAgent", "mpControllers", "mbLogsEvents"}));
}

// A copy through the description holds the agent, the names, the
// controllers and the logging switch, is listed and animates no key of its
// own. Whichever of the two goes first, the other's controllers play on; the
// one left stops and kills them when it goes (and, when the source went
// first, hears their stop); one that finished meanwhile is only let go.
TEST_F(AnimationManagers, ACopyHoldsTheControllersAndEitherCanGoFirst) {
    MetaClassDescription* d = GetMetaClassDescription<AnimationManager>();
    ASSERT_NE(d->mTypeFunctions->CopyConstruct, nullptr);
    for (const bool sourceFirst : {false, true}) {
        SCOPED_TRACE(sourceFirst ? "the source goes first" : "the copy goes first");
        auto* source = static_cast<AnimationManager*>(d->mTypeFunctions->New());
        // A manager made by the description belongs to no node, so the test names its agent itself
        // and must end it itself.
        source->mpAgent = mpHero;
        source->mAnimationManagerNames.insert(String("face"));
        source->mbLogsEvents = true;
        PC* walk = Controller(1.0f, "walk");
        // Called on the source directly, because the fixture's Apply goes to the hero's own
        // manager.
        source->ApplyAnimation(walk, Make({new Constant<float>(kTint, 3.0f)}), AnimationManager::eAllButMover,
                               HandleBase());
        ASSERT_EQ(source->GetPropertyValueCount(false), 1);
        // Taken with the source already made: the hero's manager and the source give 2, the copy
        // raises it to 3, and losing either brings it back to 2.
        const int32_t listed = AnimationManager::GetCount();

        // The copy is built in place in this storage, so it is ended with Destroy. The source came
        // from New and is ended with Delete; the two must not be swapped.
        alignas(AnimationManager) unsigned char storage[sizeof(AnimationManager)];
        d->mTypeFunctions->CopyConstruct(storage, source);
        auto* copy = reinterpret_cast<AnimationManager*>(storage);
        EXPECT_EQ(AnimationManager::GetCount(), listed + 1);
        EXPECT_EQ(copy->GetAgent(), mpHero);
        EXPECT_EQ(copy->mAnimationManagerNames, source->mAnimationManagerNames);
        EXPECT_TRUE(copy->mbLogsEvents);
        EXPECT_EQ(copy->FindController(Symbol("walk")), walk);
        // Controllers are shared by the copy, mixers are not: the source has one for tint, the
        // copy has none.
        EXPECT_EQ(copy->GetPropertyValueCount(false), 0);

        AnimationManager* left = sourceFirst ? copy : source;
        if (sourceFirst)
            d->mTypeFunctions->Delete(source);
        else
            d->mTypeFunctions->Destroy(copy);
        EXPECT_EQ(AnimationManager::GetCount(), listed);
        EXPECT_TRUE(walk->IsPlaying()) << "the other's controller plays on";
        EXPECT_FALSE(walk->TestFlags(PC::eFinished));
        EXPECT_EQ(left->FindController(Symbol("walk")), walk);
        EXPECT_EQ(walk->GetStopCallbacks().Count(), 1u) << "one stop callback, the one left's";
        if (sourceFirst) {
            // With the source gone, the copy's own stop callback is the one left to react, and it
            // must drop the controller from the copy's list.
            walk->Stop();
            walk->Kill();
            EXPECT_EQ(left->FindController(Symbol("walk")), nullptr) << "the copy heard the stop";
            d->mTypeFunctions->Destroy(copy);
        } else {
            d->mTypeFunctions->Delete(source);
            EXPECT_TRUE(walk->TestFlags(PC::eFinished)) << "the last holder stops and kills it";
        }
        EXPECT_EQ(walk->GetStopCallbacks().Count(), 0u);
    }

    // A controller that stopped while both held it is let go, not killed again.
    auto* source = static_cast<AnimationManager*>(d->mTypeFunctions->New());
    source->mpAgent = mpHero;
    PC* idle = Controller(1.0f, "idle");
    source->ApplyAnimation(idle, Make({new Constant<float>(kTint, 3.0f)}), AnimationManager::eAllButMover,
                           HandleBase());
    alignas(AnimationManager) unsigned char storage[sizeof(AnimationManager)];
    d->mTypeFunctions->CopyConstruct(storage, source);
    // Counts end callbacks, which a second kill would run again. The one from the explicit Kill
    // must stay the only one after both managers are gone.
    struct EndCounter {
        int mCount = 0;
        void Ended(PC*) { ++mCount; }
    } ends;
    idle->GetEndCallbacks().Add(MakeMethodDelegate(&ends, &EndCounter::Ended));
    idle->Stop();
    idle->Kill();
    ASSERT_EQ(ends.mCount, 1);
    d->mTypeFunctions->Delete(source);
    d->mTypeFunctions->Destroy(storage);
    EXPECT_EQ(ends.mCount, 1) << "its end callbacks ran once";
    // The counter is a local while the controller lives on in the fixture until TearDown, so the
    // delegate has to be taken off before the counter goes out of scope.
    idle->GetEndCallbacks().RemoveByTarget(&ends);
}

// A manager that goes stops and kills the controllers it holds, also one
// held paused at its end (finished, still active): its end and stop
// callbacks run and it no longer plays.
TEST_F(AnimationManagers, AManagerGoingKillsAControllerHeldAtItsEnd) {
    struct Counter {
        int mEnds = 0;
        int mStops = 0;
        void Ended(PC*) { ++mEnds; }
        void Stopped(PC*) { ++mStops; }
    } counts;
    PC* held = Controller(1.0f, "held");
    held->SetLength(1.0f);
    // This flag makes the end a pause instead of a stop, which leaves the controller finished and
    // active at once.
    held->SetFlags(PC::ePauseAtEnd);
    Apply(held, Make({new Constant<float>(kGlow, 5.0f)}));
    held->GetEndCallbacks().Add(MakeMethodDelegate(&counts, &Counter::Ended));
    held->GetStopCallbacks().Add(MakeMethodDelegate(&counts, &Counter::Stopped));
    // The steps add up to 2.1 against a length of 1, so the end is passed with room to spare. The
    // end callback runs once on the way, the stop callback not at all.
    for (float delta : {0.5f, 1.5f, 0.1f})
        PC::UpdateAll(delta, delta);
    ASSERT_TRUE(held->TestFlags(PC::eFinished));
    ASSERT_TRUE(held->TestFlags(PC::eActive)) << "held at its end, still playing";
    ASSERT_EQ(counts.mEnds, 1);
    ASSERT_EQ(counts.mStops, 0);

    mpHero->GetNode()->RemoveObjData<AnimationManager>(Symbol());
    // The manager was just destroyed with its node data; clearing the pointer keeps the rest of
    // the test from reaching it.
    mpManager = nullptr;
    EXPECT_FALSE(held->TestFlags(PC::eActive));
    // One run for reaching the end and one for the kill. A controller that is finished but still
    // active is therefore killed, unlike one that had already stopped.
    EXPECT_EQ(counts.mEnds, 2) << "killed: its end callbacks run";
    EXPECT_EQ(counts.mStops, 1);
    // The counter is a local and the controller outlives it, so both delegates are removed here.
    held->GetEndCallbacks().RemoveByTarget(&counts);
    held->GetStopCallbacks().RemoveByTarget(&counts);
}

TEST_F(AnimationManagers, TwoControllersShareAKeysMixerAndItsEndKeepsOrDropsTheKey) {
    Animation* a = Make(
        {new Constant<float>(kGlow, 5.0f), new Constant<float>(kTint, 7.0f, eAnimValue_TransientProperty)});
    PC* first = Controller();
    PC* second = Controller();
    Apply(first, a);
    Apply(second, a);
    // Two controllers on the same key share one mixer, with an entry for each. Runtime and
    // transient keys are kept in separate lists, so each list holds one mixer.
    ASSERT_EQ(mpManager->GetPropertyValueCount(false), 1);
    ASSERT_EQ(mpManager->GetPropertyValueCount(true), 1);
    EXPECT_EQ(Entries(mpManager->FindPropertyMixer(kGlow, false)), 2);
    EXPECT_EQ(Entries(mpManager->FindPropertyMixer(kTint, true)), 2);
    EXPECT_EQ(mpManager->FindPropertyMixer(kGlow, false)->mName, kGlow);

    Frame();
    EXPECT_EQ(Runtime(kGlow), 5.0f);
    ASSERT_NE(mpHero->mAgentTransientProps.GetKeyValue<float>(kTint, false), nullptr);
    EXPECT_EQ(*mpHero->mAgentTransientProps.GetKeyValue<float>(kTint, false), 7.0f);
    EXPECT_EQ(*AgentProps()->GetKeyValue<float>(kTint), 7.0f);
    // The transient value shadows the runtime set, which keeps its own.
    EXPECT_EQ(*mpRuntime->GetKeyValue<float>(kTint), 2.0f);

    // The mixer stays as long as one controller still feeds it: two entries become one, and the
    // second kill removes the mixer.
    first->Kill();
    EXPECT_EQ(Entries(mpManager->FindPropertyMixer(kGlow, false)), 1);
    second->Kill();
    EXPECT_EQ(mpManager->GetPropertyValueCount(false), 0);
    EXPECT_EQ(mpManager->GetPropertyValueCount(true), 0);
    EXPECT_TRUE(mpManager->mpControllers.empty());
    // A runtime key keeps the last value written when its mixer goes. The transient key is removed
    // instead, so the agent reads the runtime set's 2 again.
    EXPECT_EQ(Runtime(kGlow), 5.0f);
    EXPECT_EQ(mpHero->mAgentTransientProps.GetKeyValue<float>(kTint, false), nullptr);
    EXPECT_EQ(*AgentProps()->GetKeyValue<float>(kTint), 2.0f);
    EXPECT_EQ(first->GetStopCallbacks().Count(), 0u);
}

TEST_F(AnimationManagers, PartialContributionsWriteByTheHoldersWeight) {
    // A plain value under any contribution takes the mixed value at once; a
    // Transform moves by its translation and rotation contributions times
    // the larger of the two; no contribution keeps the value.
    Animation* glow = Make({new Constant<float>(kGlow, 5.0f)});
    auto* pose = new Constant<Transform>(kPose, Transform(TurnZ(kPi / 2), Vector3(1, 0, 0)));
    // Fixed weights, so the controller's full contribution does not count. The larger weight is
    // 0.6, which makes the steps 0.2 * 0.6 = 0.12 for the translation and 0.6 * 0.6 = 0.36 for the
    // rotation.
    pose->mFixed = 0.2f;
    pose->mFixedRotation = 0.6f;
    Animation* posed = Make({pose});
    Apply(Controller(0.5f), glow);
    Apply(Controller(), posed);
    Frame();
    // The full 5, although the controller has half weight; a blend from the starting 1 would have
    // given 3.
    EXPECT_EQ(Runtime(kGlow), 5.0f);
    const Transform* t = mpRuntime->GetKeyValue<Transform>(kPose, false);
    ASSERT_NE(t, nullptr);
    EXPECT_NEAR(t->mTrans.x, 0.12f, 1e-5f);
    EXPECT_TRUE(Near(t->mRot, TurnZ(0.36f * kPi / 2), 1e-5f));
    Frame();
    // The step is taken from the current value, not from the start: 0.88 remains to the target of
    // 1, so x goes from 0.12 to 0.2256. Repeated frames keep approaching the target.
    EXPECT_NEAR(mpRuntime->GetKeyValue<Transform>(kPose, false)->mTrans.x, 0.12f + 0.88f * 0.12f, 1e-5f);

    Animation* tint = Make({new Constant<float>(kTint, 9.0f)});
    Apply(Controller(0.0f), tint);
    Frame();
    EXPECT_EQ(Runtime(kTint), 2.0f);
}

TEST_F(AnimationManagers, AnUnchangedValueIsNotWrittenAgain) {
    auto* value = new Constant<float>(kGlow, 5.0f);
    Apply(Controller(), Make({value}));
    // Clears the changes pending from the set-up before the watch is added, so only the manager's
    // writes are counted.
    PropertySet::FlushPendingCallbacks();
    Watch(kGlow, &GlowChanged);
    Frame();
    Frame();
    Frame();
    EXPECT_EQ(mReactions.mCalls, (std::vector<std::pair<std::string, float>>{{"glow", 5.0f}}));
    // Changed inside the value that is already playing, without applying again. The next frame
    // sees a different result and writes once, and the frame after it writes nothing.
    value->mValue = 6.0f;
    Frame();
    Frame();
    EXPECT_EQ(mReactions.mCalls.size(), 2u);
    EXPECT_EQ(Runtime(kGlow), 6.0f);
}

TEST_F(AnimationManagers, KeysTheAgentLacksAndClassesWithoutAMixerAreSkipped) {
    LogScope log;
    // Two values without a mixer and one for a key the agent lacks. Applied twice, that gives four
    // chances to log the missing mixer, of which one line is expected.
    Animation* a = Make({new Mixerless(kGlow), new Mixerless(kTint), new Constant<float>(kMissing, 3.0f)});
    Apply(Controller(), a);
    Apply(Controller(), a);
    EXPECT_EQ(mpManager->GetPropertyValueCount(false), 0);
    // Applying must not create the key on the agent just because an animation names it.
    EXPECT_FALSE(AgentProps()->ExistKey(kMissing));
    Frame();
    EXPECT_EQ(Runtime(kGlow), 1.0f);
    const auto lines =
        std::count_if(log.mLines.lines.begin(), log.mLines.lines.end(), [](const std::string& l) {
            return l.find("Agent") != std::string::npos && l.find("no mixer") != std::string::npos;
        });
    // Logged once a process: a repeated run hears it no more.
    static int runs = 0;
    EXPECT_EQ(lines, runs++ == 0 ? 1 : 0);
}

TEST_F(AnimationManagers, AKeyOfAnotherTypeThanItsMixerEndsTheFramesPass) {
    LogScope log;
    // A float track on a text key: the keys after it in key order wait.
    std::vector<Symbol> keys = {Symbol("k1"), Symbol("k2"), Symbol("k3"), Symbol("k4"), kLabel};
    // Starts empty because the values are made in a loop; the braces of Make take only a fixed
    // list.
    Animation* a = Make({});
    for (Symbol k : keys) {
        AnimationValueInterfaceBase* v = new Constant<float>(k, 4.0f);
        a->AddValue(&v);
    }
    Apply(Controller(), a);
    Frame();
    // The pass goes by the CRC of the keys, not by their names, so which of them were written is
    // worked out from the CRCs: those below label's got 4, those above keep 0.
    for (Symbol k : {Symbol("k1"), Symbol("k2"), Symbol("k3"), Symbol("k4")})
        EXPECT_EQ(Runtime(k), k.GetCRC() < kLabel.GetCRC() ? 4.0f : 0.0f) << k.GetCRC();
    EXPECT_EQ(*mpRuntime->GetKeyValue<String>(kLabel), String("plain"));
    Frame();
    const auto lines =
        std::count_if(log.mLines.lines.begin(), log.mLines.lines.end(),
                      [](const std::string& l) { return l.find("another type") != std::string::npos; });
    // Logged once a process: a repeated run hears it no more.
    static int runs = 0;
    EXPECT_EQ(lines, runs++ == 0 ? 1 : 0);
}

TEST_F(AnimationManagers, AWritesCallbacksMayStopControllersAndApplyAnimations) {
    // Three keys in key order: the first one's callback stops the controller
    // of the second and applies an animation of the third.
    std::vector<Symbol> keys = {Symbol("k1"), Symbol("k2"), Symbol("k3")};
    std::vector<void (*)(float)> callbacks = {&Key1Changed, &Key2Changed, &Key3Changed};
    std::vector<int> order = {0, 1, 2};
    // Sorted by CRC, the order in which the manager visits its mixers. Picking the keys by name
    // could put the callback after the writes it is meant to influence.
    std::sort(order.begin(), order.end(), [&](int a, int b) { return keys[a].GetCRC() < keys[b].GetCRC(); });
    const Symbol first = keys[order[0]], second = keys[order[1]], third = keys[order[2]];
    PC* driving = Controller();
    PC* stopped = Controller();
    Apply(driving, Make({new Constant<float>(first, 1.0f)}));
    Apply(stopped, Make({new Constant<float>(second, 2.0f)}));
    PropertySet::FlushPendingCallbacks();
    // From here a callback runs inside the write itself, in the middle of the pass. Otherwise it
    // would wait for the flush at the end of Frame, when the pass is already over.
    mpRuntime->mPropertyFlags.Set(PropertySet::eImmediateCallbacks);
    Watch(first, callbacks[order[0]]);
    mReactions.mpKill = stopped;
    mReactions.mpApplyOn = mpManager;
    mReactions.mpApply = Make({new Constant<float>(third, 3.0f)});
    mReactions.mpApplyUnder = Controller();
    Frame();
    // Only the first key is watched, so one call shows that it was written once.
    EXPECT_EQ(mReactions.mCalls.size(), 1u);
    EXPECT_EQ(Runtime(first), 1.0f);
    EXPECT_EQ(Runtime(second), 0.0f);  // its controller stopped before its turn
    EXPECT_EQ(Runtime(third), 0.0f);   // added during the pass: the next frame
    // Killing its controller during the pass took the mixer away at once, before the pass reached
    // it.
    EXPECT_EQ(mpManager->FindPropertyMixer(second, false), nullptr);
    Frame();
    EXPECT_EQ(Runtime(third), 3.0f);
    EXPECT_EQ(Runtime(second), 0.0f);
}

TEST_F(AnimationManagers, ACallbackThatDestroysTheManagerEndsItsPass) {
    PC* c = Controller();
    Apply(c, Make({new Constant<float>(kGlow, 5.0f), new Constant<float>(kTint, 6.0f)}));
    PropertySet::FlushPendingCallbacks();
    mpRuntime->mPropertyFlags.Set(PropertySet::eImmediateCallbacks);
    // Both keys are watched because either may come first. Whichever is written first destroys the
    // manager, so a second call would mean that the pass went on afterwards.
    Watch(kGlow, &GlowChanged);
    Watch(kTint, &TintChanged);
    mReactions.mpDeleteManagerOf = mpHero->GetNode();
    Frame();
    EXPECT_EQ(mReactions.mCalls.size(), 1u);
    // Asked through the agent, since mpManager no longer names a live manager here.
    EXPECT_EQ(AnimationManager::GetForAgent(mpHero, false), nullptr);
    // Its destruction killed its controller, which holds nothing of it.
    EXPECT_FALSE(c->IsPlaying());
    EXPECT_EQ(c->GetStopCallbacks().Count(), 0u);
    EXPECT_EQ(AnimationManager::GetCount(), 0);
    // A frame with no manager left must run without touching the one that is gone.
    Frame();
}

TEST_F(AnimationManagers, AManagerDestroyedByAnEarlierOnesCallbackIsPassedOver) {
    Agent* sceneAgent = scenetest::Find("anim.scene");
    ASSERT_NE(sceneAgent, nullptr);
    AnimationManager* later = AnimationManager::GetForAgent(sceneAgent, true);
    // The test depends on this order: the hero's manager comes first, so its callback can destroy
    // the one UpdateAll would visit next.
    ASSERT_EQ(AnimationManager::GetFirst(), mpManager);
    ASSERT_EQ(AnimationManager::GetCount(), 2);
    Apply(Controller(), Make({new Constant<float>(kGlow, 5.0f)}));
    // The scene agent has no such key: its manager is given a controller only.
    later->ApplyAnimation(Controller(), Make({new Constant<float>(kGlow, 5.0f)}),
                          AnimationManager::eAllButMover, HandleBase());
    PropertySet::FlushPendingCallbacks();
    mpRuntime->mPropertyFlags.Set(PropertySet::eImmediateCallbacks);
    Watch(kGlow, &GlowChanged);
    // The hero's write removes the scene agent's manager, not its own, so the walk over the
    // managers loses an element ahead of it.
    mReactions.mpDeleteManagerOf = sceneAgent->GetNode();
    Frame();
    EXPECT_EQ(mReactions.mCalls.size(), 1u);
    EXPECT_EQ(AnimationManager::GetCount(), 1);
    EXPECT_EQ(AnimationManager::GetForAgent(sceneAgent, false), nullptr);
    Frame();
}

TEST_F(AnimationManagers, LoggedWritesNameTheControllersThatMakeUpTheValue) {
    AnimationManager::Consumers consumers;
    consumers.mpBeginEvent = &BeginEvent;
    consumers.mpEventAgent = &EventAgent;
    consumers.mpEventController = &EventController;
    consumers.mpEndEvent = &EndEvent;
    AnimationManager::SetConsumers(consumers);
    mpManager->mbLogsEvents = true;
    Animation* a = Make({new Constant<float>(kGlow, 5.0f)});
    // Three half weights with priorities 1, 3 and 2. The two highest already add up to 1, so "low"
    // has no share in the value and is not named. The order of the names follows priority, not the
    // order of applying.
    Apply(Controller(0.5f, "low", 1), a);
    Apply(Controller(0.5f, "high", 3), a);
    Apply(Controller(0.5f, "middle", 2), a);
    Frame();
    const auto name = [](const char* n) { return "controller " + std::to_string(Symbol(n).GetCRC()); };
    EXPECT_EQ(gEventLog, (std::vector<std::string>{"begin animationmanager.cpp:219", "agent hero",
                                                   name("high"), name("middle"), "end"}));
    gEventLog.clear();
    Frame();
    EXPECT_TRUE(gEventLog.empty());  // nothing written, nothing logged
}

TEST_F(AnimationManagers, SkeletonValuesGoToTheSkeletonWhichTheFrameLeavesAlone) {
    posetest::SetUpPoseTypes();
    // The skeleton update depends on the frame number, so the test supplies its own and raises it
    // before each update that should count.
    ScriptHooks::SetFrameNumberSource(&CurrentFrame);
    auto skeleton = posetest::Chain(2);
    skeleton->ComputeRestData();
    HandleBase handle;
    HandleObjectTable::CreateInfo(handle, Symbol("hero.skl"), skeleton.get(),
                                  GetMetaClassDescription<Skeleton>(), false);
    SkeletonInstance* instance = SkeletonInstance::Create(skeleton.get(), mpHero, mpHero->GetNode(), handle);
    ASSERT_NE(instance, nullptr);
    auto* bone = new posetest::Track("j1", posetest::At(3));
    // The flag is cleared so that the track is released once, by the animation that owns it, and
    // not by its holder on the skeleton as well.
    bone->mFlags &= ~eAnimValue_OwnedByHolder;  // the animation's
    PC* c = Controller();
    EXPECT_TRUE(Apply(c, Make({bone})));
    ++gFrame;
    // Updated directly through the instance first, to show that the track really reached the
    // skeleton before the manager's passes are compared.
    instance->Update();
    const int32_t calls = bone->mCalls;
    EXPECT_GT(calls, 0);
    // The property pass must not evaluate the track, even in a new frame; only the eSkeleton pass
    // below does.
    Frame();
    EXPECT_EQ(bone->mCalls, calls);
    ++gFrame;
    mpManager->Update(AnimationManager::eSkeleton);
    EXPECT_GT(bone->mCalls, calls);
    // A hidden agent's skeleton waits.
    const int32_t shown = bone->mCalls;
    mpHero->mbHidden = true;
    // A new frame again, so that an unchanged call count is due to the hidden agent and not to a
    // repeated frame number.
    ++gFrame;
    mpManager->Update(AnimationManager::eSkeleton);
    EXPECT_EQ(bone->mCalls, shown);
    mpHero->mbHidden = false;
    // Undone in order: the controller ends, then the instance goes while the skeleton it was made
    // from, held by a local of this test, still exists. The frame source is reset so that later
    // tests do not see it.
    c->Kill();
    mpHero->GetNode()->RemoveObjData<SkeletonInstance>(Symbol());
    ScriptHooks::SetFrameNumberSource(nullptr);
}

TEST_F(AnimationManagers, AnAnimatedAttachmentStartsFromTheAgentsPlace) {
    const Symbol location(Agent::kAttachmentKey);
    ASSERT_NE(mpRuntime->GetKeyValue<LocationInfo>(location), nullptr);
    const Transform placed(TurnZ(0.5f), Vector3(4, 5, 6));
    mpHero->GetNode()->SetLocalTransform(placed);
    LocationInfo target;
    // Differs from the agent's place on purpose: finding the placed transform afterwards shows
    // that it came from the node and not from the animated value.
    target.mInitialLocalTransform = Transform(Quaternion(), Vector3(1, 1, 1));
    Apply(Controller(), Make({new Constant<LocationInfo>(location, target, eAnimValue_TransientProperty)}));
    // Read without running a frame, so applying the animation is what put the agent's place into
    // the runtime set itself. The mixer is still listed under the transient keys.
    const LocationInfo* runtime = mpRuntime->GetKeyValue<LocationInfo>(location, false);
    ASSERT_NE(runtime, nullptr);
    EXPECT_EQ(runtime->mInitialLocalTransform, placed);
    EXPECT_EQ(mpManager->GetPropertyValueCount(true), 1);
}

TEST_F(AnimationManagers, ScenesThatAreNotActiveWait) {
    Apply(Controller(), Make({new Constant<float>(kGlow, 5.0f)}));
    // The controller and its mixer stay in place while the scene is inactive; only the writing
    // waits. Once the scene is active again, the next frame writes 5 without another apply.
    mpScene->mbActive = false;
    Frame();
    EXPECT_EQ(Runtime(kGlow), 1.0f);
    mpScene->mbActive = true;
    Frame();
    EXPECT_EQ(Runtime(kGlow), 5.0f);
}

TEST_F(AnimationManagers, TheEngineFrameRunsTheChoresSyncValuesThenTheManagers) {
    AnimationEngine::Install();
    // Checks where Install puts the step, then clears the slots; the test calls UpdateAgents
    // itself instead of running a whole engine frame.
    EXPECT_EQ(EngineSteps::GetSlot(ePhase_Frame, "6.13"), &AnimationEngine::UpdateAgents);
    EngineSteps::ClearSlots();
    gSyncRuntime = mpRuntime;
    gSyncCalls = 0;
    AnimationEngine::SetSyncValueUpdate(&SyncValues);
    Apply(Controller(), Make({new Constant<float>(kGlow, 5.0f)}));
    AnimationEngine::UpdateAgents();
    EXPECT_EQ(gSyncCalls, 1);
    // The starting value proves the order: had the managers gone first, the sync step would have
    // read 5.
    EXPECT_EQ(gGlowAtSync, 1.0f);
    EXPECT_EQ(Runtime(kGlow), 5.0f);
}

// Engine shutdown's input step stops every playback controller, playing or
// paused; one still held stays, finished.
TEST_F(AnimationManagers, EngineShutdownStopsEveryControllerAfterInput) {
    // Emptied first, so the shutdown step found below can only come from this Install.
    EngineSteps::ClearSlots();
    AnimationEngine::Install();
    Ptr<PC> playing(new PC());
    playing->Play();
    // Never played, so the step has to reach controllers that are not active as well.
    Ptr<PC> paused(new PC());
    ASSERT_TRUE(playing->TestFlags(PC::eActive));
    const EngineStepFunction step = EngineSteps::GetSlot(ePhase_Shutdown, "12");
    ASSERT_NE(step, nullptr);
    step();
    // Both can still be read after the step because the local references hold them. Those
    // references end with the test body, before TearDown counts the live controllers.
    for (const Ptr<PC>& c : {playing, paused}) {
        EXPECT_TRUE(c->TestFlags(PC::eFinished));
        EXPECT_FALSE(c->TestFlags(PC::eActive));
    }
    EngineSteps::ClearSlots();
}

}  // namespace animationmanager_test
