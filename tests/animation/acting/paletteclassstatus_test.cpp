// Palette class statuses: the per-slot chains of an agent's statuses, their
// cross-fades and priorities frame by frame, the preferences they read,
// refusals and stops, the dialog that ends its statuses, the scene teardown
// and a class that goes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "animation/styleidletest.h"
#include "gameengine/animation/acting/actingpaletteclass.h"
#include "gameengine/animation/acting/actingpreferences.h"
#include "gameengine/animation/chore/chore.h"
#include "gameengine/animation/chore/choreinst.h"
#include "gameengine/animation/acting/paletteclassstatus.h"
#include "gameengine/animation/acting/styleguide.h"
#include "gameengine/core/shared/periodic.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/scene/world/scenes/scene.h"

namespace paletteclassstatus_test {

using namespace styleidletest;
using Status = ActingPaletteClass::PaletteClassStatus;
namespace AP = ActingPreferences;

// A class whose default group plays calm_loop.anm and whose second group,
// "tense", plays tense_loop.anm with its own transition time.
std::unique_ptr<ActingPaletteClass> MakeClass(const char* name, float tenseTime = 0.4f) {
    // The default group is used without being created, so a new class must already have one. Only
    // that group gets a talking idle here; "tense" differs by its idle and its transition time.
    auto c = std::make_unique<ActingPaletteClass>();
    c->mName = name;
    c->GetDefaultPaletteGroup()->mIdle = AnimationIdle("calm_loop.anm");
    c->GetDefaultPaletteGroup()->mTalkingIdle = AnimationIdle("third_loop.anm");
    ActingPaletteGroup* tense = c->CreatePaletteGroup(String("tense"));
    tense->mIdle = AnimationIdle("tense_loop.anm");
    tense->mIdleTransitionTimeOverride = tenseTime;
    return c;
}

// Serves as the hook that tells the older style path which dialog is running; the test then
// expects 7 as the status's owner.
int32_t RunningDialog() { return 7; }

}  // namespace paletteclassstatus_test

namespace pcs = paletteclassstatus_test;

class PaletteClassStatuses : public StyleIdleTest {
protected:
    void SetUp() override {
        StyleIdleTest::SetUp();
        ASSERT_NE(mpStyle, nullptr);
        // Taken before the statuses are installed, so that TearDown puts back the services as they
        // were before this fixture touched them.
        mSavedServices = Scene::GetServices();
        Acting::InstallPaletteClassStatuses();
        mpPrefs = LoadPreferences();
        // With these four keys gone each test starts from the behaviour without preferences, such
        // as the 0.5 s transition, and sets the one key it is about.
        for (Symbol key : {ActingPreferences::kFirstPaletteFadeInTime, ActingPreferences::kPaletteStopFadeTime, ActingPreferences::kLowerPreviousPalettePriority,
                           ActingPreferences::kPaletteGroupTransitionTime})
            mpPrefs->RemoveKey(key);
        mpClass = pcs::MakeClass("calm");
        mpOther = pcs::MakeClass("cross");
    }
    void TearDown() override {
        // The statuses go first, while the classes they play still exist, then the monitor and
        // only then the classes. The base fixture is torn down last because the statuses belong to
        // its agent.
        Acting::DeleteAllStatuses();
        Acting::DestroyPaletteClassMonitor();
        mpClass.reset();
        mpOther.reset();
        Scene::SetServices(mSavedServices);
        StyleIdleTest::TearDown();
    }

    // Group -1 plays the class's default group, and a null class asks for a stop. False means the
    // request was refused. An owner is the dialog's id, by which StopStatusesOfOwner later finds
    // the status.
    bool PlayClass(int32_t slot, ActingPaletteClass* c, int32_t group = -1, int32_t owner = -1) {
        return Acting::PlayPaletteClass(slot, mpStyle, Handle<StyleGuide>(), c, false, group, owner);
    }
    // The found group is used unchecked, so the class must be one from MakeClass, which always
    // adds "tense".
    int32_t TenseID(ActingPaletteClass* c) { return c->FindPaletteGroupByName(String("tense"))->miUniqueID; }
    ActingPaletteClass::PaletteClassStatus* Current(int32_t slot) { return Acting::FindCurrentStatus(slot, mpStyle); }
    // The list runs from the oldest status to the newest, so the last entry is the one Current
    // returns. It goes by the agent's key, not by the agent.
    std::vector<ActingPaletteClass::PaletteClassStatus*> All(int32_t slot) { return Acting::GetStatuses(slot, mpStyle->GetAgentKey()); }
    // One frame: the controllers' clock, then the statuses and the monitor.
    void Frame(float seconds) {
        Advance(seconds);
        Periodic::UpdateAll();
    }
    void FramesFor(float seconds, float step = 0.05f) {
        // Summing float steps can end a hair below the target and cost one frame too many; the
        // small margin prevents it. 0.6 s at 0.05 s is thus 12 frames. A step that does not divide
        // the time overshoots it.
        for (float t = 0.0f; t < seconds - 1e-5f; t += step)
            Frame(step);
    }

    Scene::Services mSavedServices;
    // Not owned here, unlike the two classes, which a test may destroy early to see what becomes
    // of their statuses.
    PropertySet* mpPrefs = nullptr;
    std::unique_ptr<ActingPaletteClass> mpClass;
    std::unique_ptr<ActingPaletteClass> mpOther;
};

TEST_F(PaletteClassStatuses, ANewClassStartsAboveTheOldOneAndTheChainSettlesBackToItsBasePriority) {
    ASSERT_TRUE(PlayClass(1, mpClass.get()));
    ActingPaletteClass::PaletteClassStatus* first = Current(1);
    ASSERT_NE(first, nullptr);
    // -600 is the base priority of a status with no predecessor.
    EXPECT_EQ(first->mPriority, -600);
    ASSERT_NE(first->mpController, nullptr);
    EXPECT_EQ(first->mpController->GetName(), Symbol("calm_loop.anm"));
    const AnimOrChore* talking = AgentProps()->GetKeyValue<AnimOrChore>(StyleIdleKeys::kAgentTalkingIdle);
    ASSERT_NE(talking, nullptr) << "the group's talking idle goes to the agent";
    EXPECT_EQ(talking->mhAnim.GetObjectName(), Symbol("third_loop.anm"));
    // Without a first fade time the group's 0.5 s applies, so 0.6 s brings the status past its
    // fade and into playing.
    FramesFor(0.6f);
    EXPECT_EQ(first->mState, ActingPaletteClass::PaletteClassStatus::eStatePlaying);

    ASSERT_TRUE(PlayClass(1, mpOther.get(), TenseID(mpOther.get())));
    ActingPaletteClass::PaletteClassStatus* second = Current(1);
    ASSERT_NE(second, first);
    EXPECT_EQ(second->mpPrevStatus, first);
    // One above its predecessor: -600 + 1 = -599. The controller has to carry the same number as
    // the status, here and after the chain settles.
    EXPECT_EQ(second->mPriority, -599);
    EXPECT_EQ(second->mpController->GetPriority(), -599);
    EXPECT_EQ(second->mState, ActingPaletteClass::PaletteClassStatus::eStateFadingIn);
    // It fades in over the tense group's own 0.4 s; the old one plays on.
    FramesFor(0.2f);
    EXPECT_EQ(first->mState, ActingPaletteClass::PaletteClassStatus::eStatePlaying);
    // 0.2 s of a 0.4 s fade is about half. The wide bounds leave room for the shape of the curve
    // and for the frame in which the fade begins.
    EXPECT_GT(second->mpController->GetContribution(), 0.2f);
    EXPECT_LT(second->mpController->GetContribution(), 0.8f);
    // 0.5 s have now passed since the change, more than the 0.4 s fade. Only once the new status
    // is playing does the old one begin to fade out.
    FramesFor(0.3f);
    EXPECT_EQ(second->mState, ActingPaletteClass::PaletteClassStatus::eStatePlaying);
    FramesFor(0.1f);
    // The first status has been purged by now, so its pointer must not be read from here on. With
    // no predecessor left, the survivor drops from -599 back to -600.
    const std::vector<ActingPaletteClass::PaletteClassStatus*> left = All(1);
    ASSERT_EQ(left.size(), 1u) << "the old status faded out over 0.01 s and was purged";
    EXPECT_EQ(left[0], second);
    EXPECT_EQ(second->mpPrevStatus, nullptr);
    EXPECT_EQ(second->mPriority, -600);
    EXPECT_EQ(second->mpController->GetPriority(), -600);
}

TEST_F(PaletteClassStatuses, TheSameClassAndGroupIsRefusedUntilItFadesOutThenRestartsBeneathANewOne) {
    ASSERT_TRUE(PlayClass(1, mpClass.get()));
    ActingPaletteClass::PaletteClassStatus* first = Current(1);
    EXPECT_FALSE(PlayClass(1, mpClass.get())) << "fading in";
    FramesFor(0.6f);
    // The class was started with group -1, and naming its default group by id is refused as well:
    // the id is resolved before the two requests are compared.
    EXPECT_FALSE(PlayClass(1, mpClass.get(), mpClass->GetDefaultPaletteGroup()->miUniqueID)) << "playing";
    EXPECT_EQ(All(1).size(), 1u);

    // A stop fade of 0.5 s keeps the status alive and fading out when the class is asked for again
    // 0.1 s later.
    mpPrefs->SetKeyValue<float>(ActingPreferences::kPaletteStopFadeTime, 0.5f);
    ASSERT_TRUE(PlayClass(1, nullptr));
    EXPECT_EQ(first->mState, ActingPaletteClass::PaletteClassStatus::eStateFadingOut);
    FramesFor(0.1f);
    ASSERT_TRUE(PlayClass(1, mpClass.get())) << "fading out: it starts over";
    const std::vector<ActingPaletteClass::PaletteClassStatus*> statuses = All(1);
    // The request does two things: the old status turns from fading out to fading in, and a new
    // status is chained above it. Hence two entries, with the old one first.
    ASSERT_EQ(statuses.size(), 2u);
    EXPECT_EQ(statuses[0], first);
    EXPECT_EQ(first->mState, ActingPaletteClass::PaletteClassStatus::eStateFadingIn);
    EXPECT_EQ(statuses[1]->mpPrevStatus, first);
}

TEST_F(PaletteClassStatuses, LowerPreviousPalettePriorityActsOnSlotTwoAloneAndSlotOneIgnoresIt) {
    mpPrefs->SetKeyValue<bool>(ActingPreferences::kLowerPreviousPalettePriority, true);
    struct Case {
        int32_t mSlot;
        int32_t mNew;
        int32_t mOld;
    };
    // Slot 1 raises the new status to -599 with the preference on. Slot 2 leaves the new one at
    // -600 and lowers the old one to -601. Slots 3 and 4 keep both at -600.
    for (const Case& c : {Case{1, -599, -600}, Case{2, -600, -601}, Case{3, -600, -600}, Case{4, -600, -600}}) {
        SCOPED_TRACE(c.mSlot);
        ASSERT_TRUE(PlayClass(c.mSlot, mpClass.get()));
        ActingPaletteClass::PaletteClassStatus* old = Current(c.mSlot);
        // No frame runs between the two plays or before the checks, so the priorities seen are
        // those the play call sets itself.
        ASSERT_TRUE(PlayClass(c.mSlot, mpOther.get()));
        ActingPaletteClass::PaletteClassStatus* now = Current(c.mSlot);
        EXPECT_EQ(now->mPriority, c.mNew);
        EXPECT_EQ(now->mpController->GetPriority(), c.mNew);
        EXPECT_EQ(old->mPriority, c.mOld);
        EXPECT_EQ(old->mpController->GetPriority(), c.mOld);
    }
}

TEST_F(PaletteClassStatuses, TheFirstStatusFadesInOverTheFirstFadeTimeTheGroupsTimeOrAtOnce) {
    struct Case {
        const char* mpWhat;
        float mFirstFade;  // below -50: no key
        bool mInstant;
        float mAfter;      // seconds played
        float mLow, mHigh;  // the contribution then
    };
    // The first three rows look halfway through the fade: 0.1 of 0.2 s, or 0.25 of 0.5 s. A stored
    // -1 and a key that is absent both lead to the group's time. The instant row ignores its 0.2 s
    // and is at full contribution after 0.05 s.
    const Case cases[] = {
        {"first fade 0.2", 0.2f, false, 0.1f, 0.3f, 0.7f},
        {"unset: the group's 0.5", -1.0f, false, 0.25f, 0.3f, 0.7f},
        {"no key: the group's 0.5", -100.0f, false, 0.25f, 0.3f, 0.7f},
        {"instant change", 0.2f, true, 0.05f, 0.999f, 1.001f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpWhat);
        mpPrefs->RemoveKey(ActingPreferences::kFirstPaletteFadeInTime);
        // The -50 limit parts the two negative rows: -1 is really stored, while -100 leaves the
        // key removed by the line above.
        if (c.mFirstFade > -50.0f) mpPrefs->SetKeyValue<float>(ActingPreferences::kFirstPaletteFadeInTime, c.mFirstFade);
        auto owner = pcs::MakeClass("fresh");
        owner->mInstantChange = c.mInstant;
        ASSERT_TRUE(PlayClass(3, owner.get()));
        PC* controller = Current(3)->mpController.get();
        ASSERT_NE(controller, nullptr);
        // One frame without time runs the updates once before any fade time counts; the time to be
        // tested then passes in two equal steps.
        Frame(0.0f);
        FramesFor(c.mAfter, c.mAfter / 2.0f);
        EXPECT_GE(controller->GetContribution(), c.mLow);
        EXPECT_LE(controller->GetContribution(), c.mHigh);
        // Empties slot 3, so that the next row again starts a first status rather than a
        // cross-fade, and does so before this pass's class is destroyed.
        Acting::DeleteAllStatuses();
    }
}

TEST_F(PaletteClassStatuses, StopsEmptySlotsRefusalsAndAZeroFade) {
    EXPECT_TRUE(PlayClass(2, nullptr)) << "a stop on an empty slot";
    // An AnimOrChore with nothing in it is treated like a null class: a stop, which succeeds even
    // with nothing to stop.
    EXPECT_TRUE(Acting::PlayAnimOrChore(2, mpStyle, AnimOrChore(), false, -1)) << "an empty request stops";
    EXPECT_TRUE(All(2).empty());
    EXPECT_FALSE(PlayClass(5, mpClass.get())) << "slot 5 has no statuses";
    EXPECT_EQ(Acting::FindCurrentStatus(0, mpStyle), nullptr);

    ASSERT_TRUE(Acting::PlayAnimOrChore(2, mpStyle, styleidletest::AnimationIdle("calm_loop.anm"), false, -1));
    ActingPaletteClass::PaletteClassStatus* first = Current(2);
    // Single animations follow the opposite rule to palette classes: a different one is refused
    // while the slot is playing, and the same one is accepted and chained above the first.
    EXPECT_FALSE(Acting::PlayAnimOrChore(2, mpStyle, styleidletest::AnimationIdle("tense_loop.anm"), false, -1))
        << "a different animation is refused";
    EXPECT_EQ(Current(2), first);
    ASSERT_TRUE(Acting::PlayAnimOrChore(2, mpStyle, styleidletest::AnimationIdle("calm_loop.anm"), false, -1));
    EXPECT_EQ(Current(2)->mpPrevStatus, first) << "the same one cross-fades";
    EXPECT_EQ(Current(2)->mSourceKind, ActingPaletteClass::PaletteClassStatus::eSourceAnimOrChore);
    // A status started from an animation has no palette group, which its id shows as -1.
    EXPECT_EQ(Current(2)->mPaletteGroupID, -1);

    mpPrefs->SetKeyValue<float>(ActingPreferences::kPaletteStopFadeTime, 0.0f);
    ActingPaletteClass::PaletteClassStatus* last = Current(2);
    ASSERT_TRUE(PlayClass(2, nullptr));
    // The status can still be read because no frame has run to purge it; its state is already
    // detached and its controller released.
    EXPECT_EQ(last->mState, ActingPaletteClass::PaletteClassStatus::eStateDetached) << "a zero fade ends the status in the same call";
    EXPECT_EQ(last->mpController, nullptr);
}

TEST_F(PaletteClassStatuses, TransitionTimesBetweenGroups) {
    ActingPaletteGroup own;
    own.mIdleTransitionTimeOverride = 0.3f;
    ActingPaletteGroup other;
    other.mIdleTransitionTimeOverride = 0.8f;
    ActingPaletteGroup plain;
    struct Case {
        const ActingPaletteGroup* mpFrom;
        const ActingPaletteGroup* mpTo;
        float mExpected;
    };
    // The group being entered decides if it has its own time, then the group being left, and then
    // the general time of 0.5 s. Going from 0.3 to 0.8 gives 0.8, while going from 0.3 to a group
    // without an override gives 0.3.
    const Case cases[] = {{nullptr, nullptr, 0.5f}, {&own, nullptr, 0.3f}, {nullptr, &own, 0.3f},
                          {&own, &other, 0.8f},     {&own, &plain, 0.3f}, {&plain, &plain, 0.5f}};
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(Acting::GetPaletteTransitionTime(c.mpFrom, c.mpTo), c.mExpected);
    // The preference replaces only the general 0.5 s, the last resort when neither group has its
    // own time.
    mpPrefs->SetKeyValue<float>(ActingPreferences::kPaletteGroupTransitionTime, 0.7f);
    EXPECT_FLOAT_EQ(Acting::GetPaletteTransitionTime(nullptr, nullptr), 0.7f);
    EXPECT_FLOAT_EQ(Acting::GetPaletteTransitionTime(&plain, &plain), 0.7f);
}

TEST_F(PaletteClassStatuses, AGroupIdTheClassLacksPlaysItsDefaultGroup) {
    ASSERT_TRUE(PlayClass(1, mpClass.get(), 9999));
    ActingPaletteClass::PaletteClassStatus* status = Current(1);
    ASSERT_NE(status, nullptr);
    // The status records the id of the group it really plays, not the 9999 that was asked for.
    EXPECT_EQ(status->mPaletteGroupID, mpClass->GetDefaultPaletteGroup()->miUniqueID);
    EXPECT_EQ(status->mpController->GetName(), Symbol("calm_loop.anm"));
}

TEST_F(PaletteClassStatuses, TheNewControllerTakesThePredecessorsPhaseOrItsTimeWhenItHasNoLength) {
    struct Case {
        float mPreviousLength;
        float mExpected;  // tense_loop.anm is 4 s long
    };
    // At 1 s of 2 s the predecessor is at phase 0.5, and 0.5 of the new 4 s is 2 s. With a length
    // of 0 no phase can be formed, so its time of 1 s is taken as it is.
    for (const Case& c : {Case{2.0f, 2.0f}, Case{0.0f, 1.0f}}) {
        SCOPED_TRACE(c.mPreviousLength);
        ASSERT_TRUE(PlayClass(4, mpClass.get()));
        PC* previous = Current(4)->mpController.get();
        previous->SetTime(1.0f);
        previous->SetLength(c.mPreviousLength);
        // The other group of the same class is a new request, so it is not refused and gets a
        // predecessor to take its time from.
        ASSERT_TRUE(PlayClass(4, mpClass.get(), TenseID(mpClass.get())));
        EXPECT_NEAR(Current(4)->mpController->GetTime(), c.mExpected, 1e-4f);
        Acting::DeleteAllStatuses();
    }
}

TEST_F(PaletteClassStatuses, ADialogThatEndsEndsItsStatusesAtOnceAndClearsTheAgentsStyleKeys) {
    // Both keys get values that differ from the cleared state, so that the checks at the end can
    // tell clearing from never having been set.
    AgentProps()->SetKeyValue<String>(StyleIdleKeys::kIdle[0], String("calm"));
    AgentProps()->SetKeyValue<bool>(StyleIdleKeys::kStyleIdleActive, true);
    ASSERT_TRUE(PlayClass(1, mpClass.get(), -1, 7));
    ASSERT_TRUE(PlayClass(3, mpOther.get(), -1, 8));
    // Held through a Ptr of its own, because the status that owns the controller is gone by the
    // time its flags are read.
    const Ptr<PC> controller = Current(1)->mpController;
    FramesFor(0.6f);

    Acting::StopStatusesOfOwner(7);
    EXPECT_TRUE(All(1).empty()) << "ended and purged in the same call";
    // Purging empties the slot's list but leaves the agent's entry for that slot in place.
    EXPECT_TRUE(Acting::HasStatusKey(1, mpStyle->GetAgentKey()));
    ASSERT_EQ(All(3).size(), 1u) << "another dialog's status plays on";
    EXPECT_TRUE(controller->TestFlags(PC::eFadingOut)) << "its controller fades out by itself";
    const bool* active = AgentProps()->GetKeyValue<bool>(StyleIdleKeys::kStyleIdleActive);
    // The style keys stay on the agent with cleared values, false and an empty string, rather than
    // being removed.
    ASSERT_NE(active, nullptr);
    EXPECT_FALSE(*active);
    const String* idle = AgentProps()->GetKeyValue<String>(StyleIdleKeys::kIdle[0]);
    ASSERT_NE(idle, nullptr);
    EXPECT_TRUE(idle->empty());
}

TEST_F(PaletteClassStatuses, RemovingAllScenesDeletesEveryStatusAndKeepsTheKeysAClassTakesItsOwn) {
    ASSERT_TRUE(PlayClass(1, mpClass.get()));
    ASSERT_TRUE(PlayClass(2, mpOther.get()));
    // Copied now, since the style it comes from goes with the scene and the lookups after that
    // need the key.
    const String key = mpStyle->GetAgentKey();
    // Destroying a class takes its own statuses with it and leaves those of the other class, here
    // in slot 1, alone.
    mpOther.reset();
    EXPECT_TRUE(Acting::GetStatuses(2, key).empty()) << "the class went with its statuses";
    ASSERT_EQ(Acting::GetStatuses(1, key).size(), 1u);

    Scene::RemoveAllScenes();
    // The fixture's pointers lead into the removed scene; they are cleared so that TearDown does
    // not follow them.
    mpScene = nullptr;
    mpAgent = nullptr;
    mpStyle = nullptr;
    EXPECT_TRUE(Acting::GetStatuses(1, key).empty());
    EXPECT_TRUE(Acting::HasStatusKey(1, key));
    EXPECT_TRUE(Acting::HasStatusKey(2, key));
}

TEST_F(PaletteClassStatuses, TheOlderStylePathPlaysAGroupOfTheGuideThroughAStatusTheDialogOwns) {
    StyleGuide guide;
    ActingPaletteClass* happy = guide.CreatePaletteClass(false);
    happy->mName = "happy";
    // The default group is created explicitly here, unlike in MakeClass, where the class brings
    // one along.
    happy->CreateDefaultPaletteGroup()->mIdle = styleidletest::AnimationIdle("calm_loop.anm");
    happy->CreatePaletteGroup(String("excited"))->mIdle = styleidletest::AnimationIdle("tense_loop.anm");
    StoreGuide("hero.style", guide);
    Style::LegacyServices legacy = Style::GetLegacyServices();
    ASSERT_EQ(legacy.mpPlayPaletteClass, nullptr) << "the older path calls the statuses, no double set";
    // The older path asks this hook for the running dialog and makes its id the owner of the
    // status, which is why stopping owner 7 at the end finds it.
    legacy.mpCurrentDialogID = &pcs::RunningDialog;
    Style::SetLegacyServices(legacy);
    // The older path is chosen both by the static switch and by the preference, so the two are set
    // to agree. The flush below delivers callbacks waiting on the property changes before the idle
    // is applied.
    Style::SetUseNewStyleIdles(false);
    mpPrefs->SetKeyValue<bool>(Symbol(StyleIdleKeys::kUseNewStyleIdles), false);
    AgentProps()->SetKeyValue<bool>(StyleIdleKeys::kStyleIdleActive, true);
    PropertySet::FlushPendingCallbacks();

    // The idle's name is the class name, with the group's name in brackets after it if it is not
    // the default group: "happy (excited)" plays tense_loop.anm, and plain "happy" plays
    // calm_loop.anm.
    ASSERT_TRUE(mpStyle->ApplyIdle(1, String("hero"), String("happy (excited)"), false));
    ActingPaletteClass::PaletteClassStatus* status = Current(1);
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->mOwnerID, 7);
    ASSERT_NE(status->mpController, nullptr);
    EXPECT_EQ(status->mpController->GetName(), Symbol("tense_loop.anm"));
    ASSERT_TRUE(mpStyle->ApplyIdle(1, String("hero"), String("happy"), false));
    EXPECT_EQ(Current(1)->mpController->GetName(), Symbol("calm_loop.anm"));
    FramesFor(0.6f);

    Acting::StopStatusesOfOwner(7);
    EXPECT_TRUE(All(1).empty()) << "the run's end purges what it asked for";
}

TEST_F(PaletteClassStatuses, AChorePlaysOnTheAgentUnderEachOfTheThreeDefaultActorNames) {
    for (const char* actor : {"default", "Default", "DEFAULT"}) {
        SCOPED_TRACE(actor);
        Chore chore;
        chore.mName = "shrug";
        chore.mLength = 1.0f;
        // The agent resource is added to the chore first, and its index is then linked to the
        // chore agent named by the actor, the name under test.
        const int32_t own = chore.AddResource(Symbol(actor), nullptr, Chore::eAdd_AgentResource, HandleBase());
        chore.GetAgent(chore.FindOrAddAgent(actor))->AddResourceIndex(own);
        const std::string file = std::string("shrug_") + actor + ".chore";
        // The chore is written out as a file because the idle refers to it by resource address and
        // loads it from there.
        WriteFile(file.c_str(), scenetest::FileOfObject(&chore, GetMetaClassDescription<Chore>()));
        AnimOrChore idle;
        idle.SetFromAddress(ResourceAddress(Symbol(file.c_str())), GetMetaClassDescription<Chore>());
        ASSERT_TRUE(Acting::PlayAnimOrChore(3, mpStyle, idle, false, -1));
        PC* controller = Current(3)->mpController.get();
        ASSERT_NE(controller, nullptr);
        ChoreInst* instance = ChoreInst::FindForController(controller);
        ASSERT_NE(instance, nullptr);
        // A non-null result shows that the chore agent with the default name was bound to the
        // fixture's agent, which has a different name from the chore's.
        EXPECT_NE(instance->FindAgentInstForAgent(mpAgent), nullptr);
        Acting::DeleteAllStatuses();
    }
}

TEST_F(PaletteClassStatuses, AStatusChoreInstancesEveryChoreAgentEvenOneWithoutAnAgent) {
    Chore chore;
    chore.mName = "pair";
    chore.mLength = 1.0f;
    chore.FindOrAddAgent("default");
    // No agent of this name is in the scene, yet the chore agent must still get its instance.
    chore.FindOrAddAgent("stranger");
    WriteFile("pair.chore", scenetest::FileOfObject(&chore, GetMetaClassDescription<Chore>()));
    AnimOrChore idle;
    idle.SetFromAddress(ResourceAddress(Symbol("pair.chore")), GetMetaClassDescription<Chore>());
    ASSERT_TRUE(Acting::PlayAnimOrChore(3, mpStyle, idle, false, -1));
    ChoreInst* instance = ChoreInst::FindForController(Current(3)->mpController.get());
    ASSERT_NE(instance, nullptr);
    const std::string agent = mpAgent->GetName().c_str();
    // Each entry is the chore agent's name, a colon and the name of the bound agent. Nothing after
    // the colon in "stranger:" means an instance without an agent.
    EXPECT_EQ(styleidletest::BoundChoreAgents(instance), (std::vector<std::string>{"default:" + agent, "stranger:"}));
    Acting::DeleteAllStatuses();
}

namespace paletteclassstatus_test {

// The controllers the agent's mover was offered an animation under.
std::vector<PlaybackController*> gMoverOffers;
// Notes only under which controller the offer came; the pointers are kept for comparison and not
// owned.
int32_t RecordMoverOffer(Agent*, PlaybackController* controller, Animation*) {
    gMoverOffers.push_back(controller);
    return -1;
}

}  // namespace paletteclassstatus_test

TEST_F(PaletteClassStatuses, AStatusAnimationIsAppliedWithEveryKindOfValueItsMoverValuesToo) {
    // The current hooks are read, one is replaced and the set is written back, so the other
    // consumers stay installed.
    AnimationManager::Consumers consumers = AnimationManager::GetConsumers();
    consumers.mpMoverBegin = &pcs::RecordMoverOffer;
    AnimationManager::SetConsumers(consumers);
    struct Case {
        const char* mpWhat;
        int32_t mSlot;
        bool mbPaletteGroup;
    };
    // The two rows cover both entry points, PlayPaletteClass and PlayAnimOrChore. Each has its own
    // slot, so the second does not meet the status left by the first.
    for (const Case& c : {Case{"palette group", 1, true}, Case{"animation", 2, false}}) {
        SCOPED_TRACE(c.mpWhat);
        // The list is global and outlives a pass; clearing it makes the count of one below belong
        // to this play alone.
        pcs::gMoverOffers.clear();
        if (c.mbPaletteGroup)
            ASSERT_TRUE(PlayClass(c.mSlot, mpClass.get()));
        else
            ASSERT_TRUE(Acting::PlayAnimOrChore(c.mSlot, mpStyle, styleidletest::AnimationIdle("tense_loop.anm"),
                                                false, -1));
        PC* controller = Current(c.mSlot)->mpController.get();
        ASSERT_NE(controller, nullptr);
        // No frame has run, so the offer must come from within the play call, exactly once and
        // under the status's own controller.
        ASSERT_EQ(pcs::gMoverOffers.size(), 1u);
        EXPECT_EQ(pcs::gMoverOffers[0], controller);
    }
}

// The time step moves each status's controller as the frame's walk would:
// by its own speed, and not at all while it is paused, stopped or driven by
// its owner.
TEST_F(PaletteClassStatuses, TheTimeStepTakesEachControllersOwnAdvance) {
    ASSERT_TRUE(PlayClass(1, mpClass.get()));
    PC* controller = Current(1)->mpController.get();
    ASSERT_NE(controller, nullptr);
    struct Case {
        const char* mpWhat;
        void (*mpSet)(PC*);
        float mExpected;
    };
    // Each row starts at 0.5 s and is stepped by 0.25 s: 0.5 + 0.25 = 0.75 at normal speed, and
    // 0.5 + 2 * 0.25 = 1.0 at double speed. The other three must stay at 0.5.
    const Case cases[] = {
        {"playing", [](PC*) {}, 0.75f},
        {"at twice its speed", [](PC* c) { c->SetTimeScale(2.0f); }, 1.0f},
        {"paused", [](PC* c) { c->Pause(); }, 0.5f},
        {"stopped", [](PC* c) { c->Stop(); }, 0.5f},
        {"driven by its owner", [](PC* c) { c->SetFlags(PC::eDrivenByOwner); }, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpWhat);
        // One controller serves all rows, so flag, speed, play state and time are put back each
        // time. The row's own change comes after that, or the reset would undo it.
        controller->ClearFlags(PC::eDrivenByOwner);
        controller->SetTimeScale(1.0f);
        controller->Play();
        controller->SetTime(0.5f);
        c.mpSet(controller);
        // The step is called directly instead of through Frame, so the controllers' normal clock
        // adds nothing to the time measured.
        Acting::StepAllStatuses(0.25f);
        EXPECT_NEAR(controller->GetOwnTime(), c.mExpected, 1e-5f);
    }
}
