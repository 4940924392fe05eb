// The idle manager: slot settings resolved through the preferences (in
// against transition settings, the fallbacks, the unset values), immediate
// and faded plays, quick successions where only the newest completes,
// stops that fade or kill, groups deleted once silent, the stored form and
// checksum of a transition, the project's slot-defaults file and the
// global manager's life.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "animation/actingtest.h"
#include "gameengine/animation/chore/chore.h"
#include "gameengine/animation/acting/idlemanager.h"
#include "gameengine/animation/mixer/playbackcontroller.h"
#include "gameengine/app/services/enginesteps.h"
#include "gameengine/core/shared/periodic.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/script/base/scripthooks.h"

namespace idlemanager_test {

using PC = PlaybackController;

// The group used by nearly all tests here. When it has gone, asking for it with creation allowed
// makes a new one under the same name.
const Symbol kGroup("a dialog");

// Makes a handle from the name alone. No such chore has to be stored, which the test with
// "missing.chore" relies on.
Handle<Chore> ChoreNamed(const char* name) {
    return Handle<Chore>(ResourceAddress(Symbol(name)), GetMetaClassDescription<Chore>());
}

IdleTransitionSettings Transition(float time, int32_t style) {
    IdleTransitionSettings t;
    t.mTransitionTime = time;
    t.mTransitionStyle = style;
    return t;
}

IdleSlotDefaults Defaults(IdleTransitionSettings in, IdleTransitionSettings transition, IdleTransitionSettings out,
                          int32_t priority) {
    IdleSlotDefaults d;
    d.mTransitionInDefault = in;
    d.mTransitionDefault = transition;
    d.mTransitionOutDefault = out;
    d.mBasePriority = priority;
    return d;
}

// The contribution a fade from 0 (or to 0 when `out`) shows at fraction g.
float Faded(int32_t curve, float g, bool out) {
    // Curve 0 is linear, any other value is the eased curve. At g = 0.25 the eased one gives
    // ((1.25 * 0.25) + 0.5) * 0.25 = 0.203125, at 0.5 it gives 0.5, and at 1 it reaches 1.
    const float rise = curve == 0 ? g : ((1.5f - g) * g + 0.5f) * g;
    return out ? 1.0f - rise : rise;
}

}  // namespace idlemanager_test

using namespace idlemanager_test;

// Each test writes slot defaults into the preferences, plays or stops idles in slots of one group
// and moves time on by hand with Frame. Nothing advances between those calls, so fades can be
// checked at exact fractions.
class IdleManagerTest : public ActingTest {
protected:
    void SetUp() override {
        ActingTest::SetUp();
        mpPrefs = LoadPreferences();
        ASSERT_NE(mpPrefs, nullptr);
        // All slot keys are removed, so a test starts from the built-in fallbacks and sees just
        // the defaults it sets itself.
        for (int32_t slot = IdleSlotKeys::kFirstSlot; slot <= IdleSlotKeys::kLastSlot; ++slot)
            mpPrefs->RemoveKey(Symbol(IdleSlotKeys::KeyText(slot).c_str()));
        for (const char* name : {"wave.chore", "rest.chore", "nod.chore"}) {
            Chore chore;
            chore.mName = name;
            // Longer than the time that any test here steps through.
            chore.mLength = 10.0f;
            StoreObject(name, &chore, GetMetaClassDescription<Chore>());
        }
        IdleManager::Create();
        mpManager = IdleManager::Get();
        ASSERT_NE(mpManager, nullptr);
    }
    void TearDown() override {
        // The manager goes first, while its controllers still exist, because its slots take their
        // callbacks off the controllers as they go. After that the controllers can be killed and
        // the unreferenced ones deleted.
        IdleManager::Destroy();
        PC::KillAll();
        PC::DeleteUnreferenced();
        ActingTest::TearDown();
    }

    void SetSlot(int32_t slot, const IdleSlotDefaults& d) {
        // A failed ASSERT_TRUE leaves only this helper, and the calling test goes on.
        ASSERT_TRUE(mpPrefs->SetKeyValue<IdleSlotDefaults>(Symbol(IdleSlotKeys::KeyText(slot).c_str()), d));
    }
    // Makes the group and the slot if they are missing. To check that a group has gone, use
    // FindGroup instead, since this call would bring it back. A pointer from here is stale once
    // the group is deleted.
    IdleInstance* Slot(int32_t slot) { return mpManager->GetGroup(kGroup, true)->GetInstance(slot); }
    // One engine frame: the controllers, then the periodic objects' pass.
    void Frame(float dt) {
        // The controllers move first, so a fade that ends in this frame can let its group be
        // deleted by the manager's update in the same frame.
        PC::UpdateAll(dt, dt);
        mpManager->Update();
    }
    // Play, with the new controllers' clocks running from the next frame on
    // (a controller's first frame after it starts does not advance it).
    static void Play(IdleInstance* instance, const Handle<Chore>& chore, int32_t style, float time) {
        instance->Play(chore, style, time);
        if (PC* c = instance->GetController()) c->ClearFlags(PC::eJustStarted);
        for (int32_t i = 0; i < instance->GetFadingInControllers().GetSize(); ++i)
            instance->GetFadingInControllers()[i]->ClearFlags(PC::eJustStarted);
    }
    // A settled idle in the slot.
    static PC* Settle(IdleInstance* instance, const char* chore = "wave.chore") {
        Play(instance, ChoreNamed(chore), eIdleStyle_Immediate, -1.0f);
        return instance->GetController();
    }
    // Plays are listed from oldest to newest: index 0 is the earliest one still fading in, and the
    // last index is the latest.
    static PC* FadingIn(IdleInstance* instance, int32_t i) { return instance->GetFadingInControllers()[i].get(); }
    static PC* FadingOut(IdleInstance* instance, int32_t i) {
        return instance->GetFadingOutControllers()[i].get();
    }

    PropertySet* mpPrefs = nullptr;
    IdleManager* mpManager = nullptr;
};

// Slot 1 is the background slot, so slot n has the key of "Idle Slot n - 1": slot 11 is number 10.
// Numbers outside 1 to 11 give an empty key and therefore find no defaults.
TEST_F(IdleManagerTest, SlotKeysAndTheirLookupInThePreferences) {
    const struct {
        int32_t slot;
        const char* key;
    } keys[] = {{0, ""},
                {1, "Idle Defaults: Background Slot"},
                {2, "Idle Defaults: Idle Slot 1"},
                {3, "Idle Defaults: Idle Slot 2"},
                {11, "Idle Defaults: Idle Slot 10"},
                {12, ""},
                {-1, ""}};
    for (const auto& k : keys) {
        SCOPED_TRACE(k.slot);
        EXPECT_STREQ(IdleSlotKeys::KeyText(k.slot).c_str(), k.key);
        EXPECT_EQ(GetIdleSlotDefaults(k.slot), nullptr) << "no key yet";
    }
    SetSlot(2, Defaults(Transition(0.5f, 3), Transition(1.0f, 4), Transition(0.3f, 2), 7));
    IdleSlotDefaults* found = GetIdleSlotDefaults(2);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found, GetIdleSlotDefaultsByKey(String("Idle Defaults: Idle Slot 1")));
    EXPECT_EQ(found->mBasePriority, 7);
    // The pointer is the preference's value: writes change it in place.
    found->mBasePriority = 9;
    EXPECT_EQ(Slot(2)->GetBasePriority(), 9);
    // A key of another type is no slot's defaults.
    mpPrefs->SetKeyValue<int32_t>(Symbol("Idle Defaults: Idle Slot 2"), 3);
    // A missing key and a key of the wrong type both give null, so a caller needs a single check.
    EXPECT_EQ(GetIdleSlotDefaults(3), nullptr);
    EXPECT_EQ(GetIdleSlotDefaultsByKey(String()), nullptr);
}

TEST_F(IdleManagerTest, ResolvedSettingsFallBackThroughTheSlotDefaults) {
    SetSlot(2, Defaults(Transition(0.5f, 3), Transition(1.0f, 4), Transition(0.3f, 2), 7));
    // -1 and 1 in the defaults count as unset, like a missing key.
    SetSlot(3, Defaults(Transition(-1.0f, 1), Transition(-1.0f, 1), Transition(-1.0f, 1), -99999));
    // The priority -99999 stored for slot 3 counts as unset as well, so that row expects 100, the
    // same as a slot without a key.
    const struct {
        int32_t slot;
        float in, transition, out;
        int32_t inStyle, style, outStyle, priority;
    } cases[] = {
        {2, 0.5f, 1.0f, 0.3f, 3, 4, 2, 7},
        {3, 0.25f, 0.25f, 0.25f, 4, 4, 4, 100},
        {4, 0.25f, 0.25f, 0.25f, 4, 4, 4, 100},    // no key
        {0, 0.25f, 0.25f, 0.25f, 4, 4, 4, 100},    // no key for the slot number
        {12, 0.25f, 0.25f, 0.25f, 4, 4, 4, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.slot);
        // The instance stands alone, without group or manager. Its slot number is enough to
        // resolve the settings from the preferences.
        IdleInstance instance(c.slot);
        EXPECT_EQ(instance.GetTransitionInTime(), c.in);
        EXPECT_EQ(instance.GetTransitionTime(), c.transition);
        EXPECT_EQ(instance.GetTransitionOutTime(), c.out);
        EXPECT_EQ(instance.GetTransitionInStyle(), c.inStyle);
        EXPECT_EQ(instance.GetTransitionStyle(), c.style);
        EXPECT_EQ(instance.GetTransitionOutStyle(), c.outStyle);
        EXPECT_EQ(instance.GetBasePriority(), c.priority);
        // With nothing playing, the next idle gets the base priority itself.
        EXPECT_EQ(instance.GetNextPriority(), c.priority);
        EXPECT_FALSE(instance.IsActive());
    }
    // An instance's own setting wins over its slot's.
    IdleInstance own(2);
    own.mOverrides.mTransitionOutDefault = Transition(2.0f, 3);
    own.mOverrides.mBasePriority = -5;
    EXPECT_EQ(own.GetTransitionOutTime(), 2.0f);
    EXPECT_EQ(own.GetTransitionOutStyle(), 3);
    EXPECT_EQ(own.GetBasePriority(), -5);
    // Only the overridden settings change. The time for fading in was not overridden and still
    // comes from the slot's defaults.
    EXPECT_EQ(own.GetTransitionInTime(), 0.5f);
}

TEST_F(IdleManagerTest, ASilentSlotFadesInWithItsInSettingsABusyOneWithItsTransitionSettings) {
    // In, transition and out differ in time or curve, so the contribution at a given moment tells
    // which of them was used.
    SetSlot(2, Defaults(Transition(0.5f, 3), Transition(1.0f, 4), Transition(0.25f, 3), -5));
    IdleInstance* slot = Slot(2);
    // Style 1 with time -1 asks for the slot's own settings. Nothing plays yet, so these are the
    // "in" settings: linear over 0.5 s.
    Play(slot, ChoreNamed("wave.chore"), 1, -1.0f);
    ASSERT_EQ(slot->GetFadingInControllers().GetSize(), 1);
    PC* wave = FadingIn(slot, 0);
    // A newcomer becomes the slot's controller only when its fade completes. Until then it is
    // found in the list of those fading in.
    EXPECT_EQ(slot->GetController(), nullptr);
    EXPECT_EQ(wave->GetPriority(), -5);
    EXPECT_TRUE(wave->TestFlags(PC::eLooping | PC::eFadingIn));
    Frame(0.125f);
    // One step of 0.125 s out of 0.5 s is a fraction of 0.25. The three steps that follow complete
    // the fade.
    EXPECT_NEAR(wave->GetContribution(), Faded(0, 0.25f, false), 1e-4f) << "linear over 0.5 s";
    for (int32_t i = 0; i < 3; ++i)
        Frame(0.125f);
    EXPECT_EQ(slot->GetController(), wave) << "settled";
    EXPECT_EQ(slot->GetFadingInControllers().GetSize(), 0);
    EXPECT_EQ(wave->GetPriority(), -5);
    // The settled idle sits at the base of -5, so the next one goes above it at -4.
    EXPECT_EQ(slot->GetNextPriority(), -4);

    // Settled, fading in and still fading out all count as busy.
    for (int32_t state = 0; state < 3; ++state) {
        SCOPED_TRACE(state);
        IdleInstance* busy = Slot(3 + state);
        Settle(busy);
        if (state == 1) Play(busy, ChoreNamed("nod.chore"), 3, 5.0f);
        if (state == 2) busy->Stop(3, 5.0f);
        ASSERT_TRUE(busy->IsActive());
    }
    Play(slot, ChoreNamed("rest.chore"), 1, -1.0f);
    PC* rest = FadingIn(slot, 0);
    EXPECT_EQ(rest->GetPriority(), -4) << "one above the settled idle";
    Frame(0.25f);
    EXPECT_NEAR(rest->GetContribution(), Faded(1, 0.25f, false), 1e-4f) << "eased over 1 s";
    // During the fade the old idle keeps playing underneath, and it is killed only once the
    // newcomer has fully taken over.
    EXPECT_EQ(slot->GetController(), wave);
    EXPECT_FALSE(wave->TestFlags(PC::eFinished));
    for (int32_t i = 0; i < 3; ++i)
        Frame(0.25f);
    EXPECT_EQ(slot->GetController(), rest);
    EXPECT_TRUE(wave->TestFlags(PC::eFinished)) << "the replaced idle is killed";
    // Back at the base once settled. Otherwise the priority would climb by one with each play.
    EXPECT_EQ(rest->GetPriority(), -5);
    for (int32_t state = 0; state < 3; ++state) {
        IdleInstance* busy = Slot(3 + state);
        const float time = busy->GetTransitionTime();
        Play(busy, ChoreNamed("rest.chore"), 1, -1.0f);
        // The newest is last in the list. In state 1 the long fade of nod.chore is still ahead of
        // it.
        PC* newcomer = FadingIn(busy, busy->GetFadingInControllers().GetSize() - 1);
        Frame(time / 4.0f);
        EXPECT_NEAR(newcomer->GetContribution(), Faded(1, 0.25f, false), 1e-4f) << state;
    }
}

// Times within about a millionth of zero count as zero on either side, as with 5e-7 and -5e-7.
// Style 2 is immediate even with a time of 3 s.
TEST_F(IdleManagerTest, ATimeOfZeroIsImmediateWhateverTheStyle) {
    SetSlot(2, Defaults(Transition(0.4f, 3), Transition(0.8f, 4), Transition(0.2f, 3), 11));
    const struct {
        int32_t style;
        float time;
    } cases[] = {{1, 0.0f}, {3, 0.0f}, {4, 5e-7f}, {4, -5e-7f}, {2, 3.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.style);
        IdleInstance* slot = Slot(2);
        // Null in the first round only. In later rounds it is the idle of the round before, which
        // the new one must replace at once.
        PC* before = slot->GetController();
        Play(slot, ChoreNamed("wave.chore"), c.style, c.time);
        PC* now = slot->GetController();
        ASSERT_NE(now, nullptr);
        EXPECT_NE(now, before);
        EXPECT_EQ(slot->GetFadingInControllers().GetSize(), 0);
        // Priority 11 in all five rounds: an immediate play settles directly at the base and does
        // not go on top of its predecessor.
        EXPECT_EQ(now->GetPriority(), 11);
        EXPECT_EQ(slot->GetNextPriority(), 12);
        // Full contribution without a single frame having run.
        EXPECT_FLOAT_EQ(now->GetContribution(), 1.0f);
        EXPECT_TRUE(now->TestFlags(PC::eLooping));
        EXPECT_TRUE(now->IsPlaying());
        if (before) {
            EXPECT_TRUE(before->TestFlags(PC::eFinished));
        }
    }
    // A value that is no style starts nothing and stops nothing.
    IdleInstance* slot = Slot(2);
    PC* settled = slot->GetController();
    // Styles 1 to 4 are default, immediate, linear and eased. 0, 5 and -2 lie outside them, so
    // both Play and Stop have to leave the slot untouched.
    for (int32_t style : {0, 5, -2}) {
        Play(slot, ChoreNamed("rest.chore"), style, 0.5f);
        slot->Stop(style, 0.5f);
        EXPECT_EQ(slot->GetController(), settled);
        EXPECT_EQ(slot->GetFadingInControllers().GetSize() + slot->GetFadingOutControllers().GetSize(), 0);
    }
}

TEST_F(IdleManagerTest, WithoutAKeyADefaultTransitionIsAQuarterSecondEasedAtPriority100) {
    IdleInstance* slot = Slot(4);
    Play(slot, ChoreNamed("wave.chore"), 1, -1.0f);
    PC* wave = FadingIn(slot, 0);
    EXPECT_EQ(wave->GetPriority(), 100);
    // A quarter of the built-in 0.25 s, so the eased curve should show 0.203125 here.
    Frame(0.0625f);
    EXPECT_NEAR(wave->GetContribution(), Faded(1, 0.25f, false), 1e-4f);
    for (int32_t i = 0; i < 3; ++i)
        Frame(0.0625f);
    EXPECT_EQ(slot->GetController(), wave);
    EXPECT_EQ(wave->GetPriority(), 100);
}

TEST_F(IdleManagerTest, OfThreeQuickPlaysOnlyTheThirdCompletesAndSettles) {
    SetSlot(2, Defaults(Transition(0.25f, 3), Transition(0.5f, 3), Transition(0.25f, 3), 20));
    IdleInstance* slot = Slot(2);
    PC* settled = Settle(slot);
    Play(slot, ChoreNamed("wave.chore"), 1, -1.0f);
    Frame(0.125f);
    Play(slot, ChoreNamed("rest.chore"), 1, -1.0f);
    Frame(0.125f);
    Play(slot, ChoreNamed("nod.chore"), 1, -1.0f);
    ASSERT_EQ(slot->GetFadingInControllers().GetSize(), 3);
    PC* first = FadingIn(slot, 0);
    PC* second = FadingIn(slot, 1);
    PC* third = FadingIn(slot, 2);
    // The settled idle has the base of 20, and each further play goes one above the one before:
    // 21, 22, 23.
    EXPECT_EQ(first->GetPriority(), 21);
    EXPECT_EQ(second->GetPriority(), 22);
    EXPECT_EQ(third->GetPriority(), 23);
    // The first two reach full contribution first, and nothing completes.
    Frame(0.25f);
    // Time is now 0.625 s. Two fades are through, yet the slot still waits for the third.
    Frame(0.125f);
    EXPECT_FLOAT_EQ(first->GetContribution(), 1.0f);
    EXPECT_FLOAT_EQ(second->GetContribution(), 1.0f);
    EXPECT_EQ(slot->GetController(), settled);
    EXPECT_EQ(slot->GetFadingInControllers().GetSize(), 3);
    Frame(0.125f);
    EXPECT_EQ(slot->GetController(), third);
    EXPECT_EQ(slot->GetFadingInControllers().GetSize(), 0);
    for (PC* killed : {settled, first, second})
        EXPECT_TRUE(killed->TestFlags(PC::eFinished));
    EXPECT_FALSE(third->TestFlags(PC::eFinished));
    // The winner drops from 23 to the base of 20, which leaves 21 for the next play.
    EXPECT_EQ(third->GetPriority(), 20);
    EXPECT_EQ(slot->GetNextPriority(), 21);
}

TEST_F(IdleManagerTest, AFadeOutKeepsTheGroupUntilTheUpdateAfterItEnds) {
    SetSlot(2, Defaults(Transition(0.25f, 3), Transition(0.25f, 3), Transition(0.5f, 3), 0));
    PC* settled = Settle(Slot(2));
    Slot(3);  // a slot that never plays keeps no group alive
    IdleGroup* group = mpManager->FindGroup(kGroup);
    ASSERT_NE(group, nullptr);
    group->StopAll(1, -1.0f);
    IdleInstance* slot = group->FindInstance(2);
    // A stop empties the slot's controller at once and moves the idle to the list of those fading
    // out.
    EXPECT_EQ(slot->GetController(), nullptr);
    ASSERT_EQ(slot->GetFadingOutControllers().GetSize(), 1);
    EXPECT_EQ(FadingOut(slot, 0), settled);
    EXPECT_TRUE(settled->TestFlags(PC::eFadingOut));
    // The fade-out takes 0.5 s, so the three steps show contributions of 0.75, 0.5 and 0.25, and
    // the group must survive each update.
    for (int32_t i = 0; i < 3; ++i) {
        Frame(0.125f);
        EXPECT_NEAR(settled->GetContribution(), Faded(0, 0.25f * float(i + 1), true), 1e-4f);
        ASSERT_EQ(mpManager->FindGroup(kGroup), group);
    }
    // Only the controllers are stepped here, without the manager. This separates the end of the
    // fade from the deletion of the group, which happens in the update below.
    PC::UpdateAll(0.125f, 0.125f);
    EXPECT_EQ(group->CountActiveInstances(), 0) << "the fade-out completed";
    EXPECT_EQ(mpManager->FindGroup(kGroup), group);
    mpManager->Update();
    // The pointers to the group and its slot are stale from here on.
    EXPECT_EQ(mpManager->FindGroup(kGroup), nullptr);
    EXPECT_EQ(mpManager->GetGroupCount(), 0);
}

// The slot goes through each state in turn, and an immediate change kills what is settled or
// fading in but leaves alone what already fades out.
TEST_F(IdleManagerTest, AnImmediateStopLetsEarlierFadeOutsFinish) {
    SetSlot(2, Defaults(Transition(0.25f, 3), Transition(0.5f, 3), Transition(0.5f, 3), 0));
    IdleInstance* slot = Slot(2);
    PC* old = Settle(slot);
    slot->Stop(1, -1.0f);
    Play(slot, ChoreNamed("rest.chore"), 1, -1.0f);
    PC* newcomer = FadingIn(slot, 0);
    Frame(0.125f);
    // This immediate play kills the newcomer, which is why index 0 is the next play below. The old
    // idle goes on fading out.
    Settle(slot, "nod.chore");
    PC* settled = slot->GetController();
    Play(slot, ChoreNamed("wave.chore"), 4, 1.0f);
    PC* fading = FadingIn(slot, 0);
    // A time of zero makes the stop immediate although the style asks for a linear fade.
    slot->Stop(3, 0.0f);
    EXPECT_EQ(slot->GetController(), nullptr);
    EXPECT_EQ(slot->GetFadingInControllers().GetSize(), 0);
    for (PC* killed : {newcomer, settled, fading})
        EXPECT_TRUE(killed->TestFlags(PC::eFinished));
    ASSERT_EQ(slot->GetFadingOutControllers().GetSize(), 1);
    EXPECT_EQ(FadingOut(slot, 0), old);
    EXPECT_TRUE(old->TestFlags(PC::eFadingOut));
    // The old idle has used 0.125 s of its 0.5 s, so three more steps finish it.
    for (int32_t i = 0; i < 3; ++i)
        Frame(0.125f);
    // The earlier fade-out finished, and with nothing left playing the group
    // went in the update after it.
    EXPECT_EQ(mpManager->FindGroup(kGroup), nullptr);
    // Fetched again because the slot was deleted together with its group.
    slot = Slot(2);
    // Style 2 stops at once whatever the time; so do a negative time and NaN.
    for (float time : {3.0f, -0.5f, std::nanf("")}) {
        Settle(slot);
        PC* c = slot->GetController();
        // Only the time 3.0 goes with style 2. NaN compares unequal to everything, so it takes
        // style 4 like the negative time.
        slot->Stop(time == 3.0f ? 2 : 4, time);
        EXPECT_FALSE(slot->IsActive()) << time;
        EXPECT_TRUE(c->TestFlags(PC::eFinished));
    }
}

// Playing an empty handle, or one whose chore does not exist, acts as a stop. In and transition
// are eased over 0.25 s and out is linear over 0.5 s, so 0.75 after 0.125 s shows that the out
// settings were used.
TEST_F(IdleManagerTest, AnEmptyOrMissingChoreFadesTheSlotOutWithItsOutSettings) {
    SetSlot(2, Defaults(Transition(0.25f, 4), Transition(0.25f, 4), Transition(0.5f, 3), 0));
    for (const char* name : {"", "missing.chore"}) {
        SCOPED_TRACE(name);
        IdleInstance* slot = Slot(2);
        PC* settled = Settle(slot);
        const Handle<Chore> chore = *name ? ChoreNamed(name) : Handle<Chore>();
        Play(slot, chore, 1, -1.0f);
        EXPECT_EQ(slot->GetController(), nullptr);
        EXPECT_EQ(slot->GetFadingInControllers().GetSize(), 0);
        ASSERT_EQ(slot->GetFadingOutControllers().GetSize(), 1);
        EXPECT_EQ(FadingOut(slot, 0), settled);
        Frame(0.125f);
        EXPECT_NEAR(settled->GetContribution(), Faded(0, 0.25f, true), 1e-4f) << "linear over 0.5 s";
        for (int32_t i = 0; i < 3; ++i)
            Frame(0.125f);
        // The group goes after each round, so the second name starts with a new slot.
        EXPECT_EQ(mpManager->FindGroup(kGroup), nullptr);
    }
}

TEST_F(IdleManagerTest, StopAllStopsEachSlotWithItsOwnOutSettings) {
    SetSlot(2, Defaults(Transition(0.25f, 4), Transition(0.25f, 4), Transition(0.5f, 3), 0));
    SetSlot(3, Defaults(Transition(0.25f, 4), Transition(0.25f, 4), Transition(0.25f, 2), 0));
    PC* linear = Settle(Slot(2));
    PC* immediate = Settle(Slot(3));
    PC* eased = Settle(Slot(4));  // no key: 0.25 s eased
    IdleManager::StopGroup(kGroup);
    EXPECT_TRUE(immediate->TestFlags(PC::eFinished));
    EXPECT_FALSE(Slot(3)->IsActive());
    // Stepped without the manager's update. At 0.125 s the linear fade of 0.5 s shows 0.75 and the
    // eased one of 0.25 s shows 0.5.
    PC::UpdateAll(0.125f, 0.125f);
    EXPECT_NEAR(linear->GetContribution(), Faded(0, 0.25f, true), 1e-4f);
    EXPECT_NEAR(eased->GetContribution(), Faded(1, 0.5f, true), 1e-4f);
    // Stopping a group that does not exist is simply ignored.
    IdleManager::StopGroup(Symbol("no such group"));
}

TEST_F(IdleManagerTest, ADefaultFadeOfNoTimePlaysTheNewcomerAtFullContributionUntilTheNextChange) {
    // The transition time of 0 comes from the slot's defaults here. Unlike a zero passed to Play,
    // it does not make the play immediate: the newcomer sounds in full but never settles, so the
    // old idle stays the slot's controller.
    SetSlot(2, Defaults(Transition(0.2f, 4), Transition(0.0f, 4), Transition(0.2f, 4), 30));
    IdleInstance* slot = Slot(2);
    PC* settled = Settle(slot);
    Play(slot, ChoreNamed("rest.chore"), 1, -1.0f);
    ASSERT_EQ(slot->GetFadingInControllers().GetSize(), 1);
    PC* newcomer = FadingIn(slot, 0);
    for (int32_t i = 0; i < 3; ++i)
        Frame(0.1f);
    EXPECT_FLOAT_EQ(newcomer->GetContribution(), 1.0f);
    // Still one above the base of 30, because only settling would bring it down.
    EXPECT_EQ(newcomer->GetPriority(), 31);
    EXPECT_EQ(slot->GetController(), settled);
    EXPECT_EQ(slot->GetFadingInControllers().GetSize(), 1);
    // A stop right after a play: the newcomer has no contribution yet and
    // ends at once instead of waiting for a fade that never runs.
    Play(slot, ChoreNamed("nod.chore"), 4, 0.3f);
    slot->Stop(1, -1.0f);
    // Three steps make 0.3 s, which outlasts the 0.2 s fade-out of the idles that did have a
    // contribution.
    for (int32_t i = 0; i < 3; ++i)
        Frame(0.1f);
    // Nothing plays in the slot any more: its group went, and the slot with it.
    EXPECT_EQ(mpManager->FindGroup(kGroup), nullptr);
}

// A slot that goes takes its callbacks off the controllers it kills: one
// still held elsewhere, and stepped by its holder, must not call into it.
TEST_F(IdleManagerTest, ARemovedSlotLeavesNoCallbackOnTheControllersItKilled) {
    SetSlot(2, Defaults(Transition(0.5f, 3), Transition(0.5f, 3), Transition(0.5f, 3), 0));
    IdleInstance* slot = Slot(2);
    Settle(slot);
    slot->Stop(1, -1.0f);
    Play(slot, ChoreNamed("rest.chore"), 1, -1.0f);
    ASSERT_EQ(slot->GetFadingOutControllers().GetSize(), 1);
    ASSERT_EQ(slot->GetFadingInControllers().GetSize(), 1);
    // These references keep both controllers alive after their slot is gone, so that their state
    // can still be read.
    const Ptr<PC> leaving(FadingOut(slot, 0));
    const Ptr<PC> coming(FadingIn(slot, 0));
    // There must be callbacks before the removal, or finding none afterwards would prove nothing.
    EXPECT_FALSE(leaving->GetFadeCallbacks().IsEmpty());
    EXPECT_FALSE(coming->GetFadeCallbacks().IsEmpty());
    // Deletes the slot, so the pointer to it must not be used after this.
    EXPECT_TRUE(mpManager->FindGroup(kGroup)->RemoveInstance(2));
    for (const Ptr<PC>& c : {leaving, coming}) {
        EXPECT_TRUE(c->TestFlags(PC::eFinished));
        EXPECT_TRUE(c->GetFadeCallbacks().IsEmpty());
    }
}

TEST_F(IdleManagerTest, GroupsAndSlotsAreMadeOnceAndOwnTheirInstances) {
    IdleGroup* group = mpManager->GetGroup(kGroup, true);
    EXPECT_EQ(mpManager->GetGroup(kGroup, false), group);
    // CreateGroup gives null for a name in use and does not hand back the existing group.
    // CreateInstance treats slots the same way. GetGroup with true is the call that finds or makes
    // one.
    EXPECT_EQ(mpManager->CreateGroup(kGroup), nullptr);
    EXPECT_EQ(mpManager->GetGroup(Symbol("other"), false), nullptr);
    IdleInstance* slot = group->GetInstance(2);
    EXPECT_EQ(group->CreateInstance(2), nullptr);
    EXPECT_EQ(group->GetInstance(2), slot);
    PC* settled = Settle(slot);
    Settle(group->GetInstance(5));
    EXPECT_EQ(group->CountActiveInstances(), 2);
    EXPECT_TRUE(group->RemoveInstance(2));
    EXPECT_FALSE(group->RemoveInstance(2));
    EXPECT_TRUE(settled->TestFlags(PC::eFinished)) << "a removed slot kills its controllers";
    // Slot 5 is still playing: removing a group does not wait for it to fall silent.
    EXPECT_TRUE(mpManager->RemoveGroup(kGroup));
    EXPECT_FALSE(mpManager->RemoveGroup(kGroup));
    mpManager->GetGroup(Symbol("b"), true);
    mpManager->GetGroup(Symbol("c"), true);
    mpManager->RemoveAllGroups();
    EXPECT_EQ(mpManager->GetGroupCount(), 0);
}

TEST_F(IdleManagerTest, TheGlobalManagerLivesBetweenStartUpAndShutdown) {
    const int32_t periodic = Periodic::GetCount();
    // The fixture's pointer to the manager is stale after this, so the rest of the test goes
    // through Get. The manager is one of the periodic objects, hence the count that drops by one.
    IdleManager::Destroy();
    EXPECT_EQ(IdleManager::Get(), nullptr);
    EXPECT_EQ(Periodic::GetCount(), periodic - 1);
    IdleManager::SetIdle(kGroup, 2, ChoreNamed("wave.chore"), 2, 0.0f);  // no manager: nothing
    // Both slots are remembered and then cleared, so that calling them below runs what Install put
    // there and no other engine steps. They are put back at the end.
    const EngineStepFunction start = EngineSteps::GetSlot(ePhase_Initialize, "46");
    const EngineStepFunction shutdown = EngineSteps::GetSlot(ePhase_Shutdown, "12");
    EngineSteps::SetSlot(ePhase_Initialize, "46", nullptr);
    EngineSteps::SetSlot(ePhase_Shutdown, "12", nullptr);
    IdleManager::Install();
    EngineSteps::GetSlot(ePhase_Initialize, "46")();
    ASSERT_NE(IdleManager::Get(), nullptr);
    EXPECT_EQ(Periodic::GetCount(), periodic);
    IdleManager::SetIdle(kGroup, 2, ChoreNamed("wave.chore"), 2, 0.0f);
    IdleInstance* slot = IdleManager::Get()->FindGroup(kGroup)->FindInstance(2);
    ASSERT_NE(slot, nullptr);
    // The reference lets the controller outlive the manager, so its finished flag can be checked
    // after shutdown.
    Ptr<PC> playing(slot->GetController());
    ASSERT_TRUE(playing);
    EngineSteps::GetSlot(ePhase_Shutdown, "12")();
    EXPECT_EQ(IdleManager::Get(), nullptr);
    EXPECT_TRUE(playing->TestFlags(PC::eFinished));
    // A restart makes it again.
    EngineSteps::GetSlot(ePhase_Initialize, "46")();
    EXPECT_NE(IdleManager::Get(), nullptr);
    EXPECT_TRUE(ScriptHooks::IsType(ScriptHooks::eType_IdleSlotDefaults, GetMetaClassDescription<IdleSlotDefaults>()));
    // The manager made by the restart is left for TearDown to destroy.
    EngineSteps::SetSlot(ePhase_Initialize, "46", start);
    EngineSteps::SetSlot(ePhase_Shutdown, "12", shutdown);
}

TEST_F(IdleManagerTest, ATransitionIsStoredAsTimeThenStyleAndFoldsStyleThenTime) {
    IdleTransitionSettings t = Transition(0.75f, 3);
    const actingtest::Bytes section = actingtest::SectionOf(&t, GetMetaClassDescription<IdleTransitionSettings>());
    ASSERT_GE(section.size(), 8u);
    float time;
    int32_t style;
    // The last eight bytes of the section are the time and then the style. They are copied out
    // because the bytes may not be aligned for a float or an integer.
    std::memcpy(&time, section.data() + section.size() - 8, 4);
    std::memcpy(&style, section.data() + section.size() - 4, 4);
    EXPECT_EQ(time, 0.75f);
    EXPECT_EQ(style, 3);
    IdleSlotDefaults d = Defaults(Transition(0.5f, 2), t, Transition(1.5f, 4), -998);
    d.mSlotFriendlyName = Symbol("Idle Slot 4");
    IdleSlotDefaults read;
    // Starts with everything unset, so the values compared below must come from the stored bytes.
    read.SetUnset();
    ASSERT_EQ(actingtest::Read(&read, GetMetaClassDescription<IdleSlotDefaults>(),
                               actingtest::Written(&d, GetMetaClassDescription<IdleSlotDefaults>())),
              eMetaOp_Succeed);
    EXPECT_EQ(read.mTransitionInDefault.mTransitionStyle, 2);
    EXPECT_EQ(read.mTransitionDefault.mTransitionStyle, 3);
    EXPECT_EQ(read.mTransitionDefault.mTransitionTime, 0.75f);
    EXPECT_EQ(read.mTransitionOutDefault.mTransitionStyle, 4);
    EXPECT_EQ(read.mBasePriority, -998);
    EXPECT_EQ(read.mSlotFriendlyName, Symbol("Idle Slot 4"));

    ObjectCrcState crc;
    // A start value other than 0 shows that the operation continues the sum it is given.
    crc.mCrc = 17;
    ASSERT_EQ(Meta::PerformOperation(&t, GetMetaClassDescription<IdleTransitionSettings>(), nullptr,
                                     MetaOperation_ObjectCrc, &crc),
              eMetaOp_Succeed);
    const int32_t styleValue = 3;
    const float timeValue = 0.75f;
    // The style goes in first and the time second, the reverse of the stored order. Swapping the
    // two would change the checksum without touching the file format.
    uint32_t expected = ComputeCRC32(17, &styleValue, 4);
    expected = ComputeCRC32(expected, &timeValue, 4);
    EXPECT_EQ(crc.mCrc, expected);
    for (int32_t op : {int32_t(MetaOperation_ValueTypeMarker)})
        EXPECT_EQ(Meta::PerformOperation(&t, GetMetaClassDescription<IdleTransitionSettings>(), nullptr, op, nullptr),
                  eMetaOp_Succeed);
    for (int32_t op : {int32_t(MetaOperation_ScriptLock), int32_t(MetaOperation_ScriptUnlock)})
        EXPECT_EQ(Meta::PerformOperation(&d, GetMetaClassDescription<IdleSlotDefaults>(), nullptr, op, nullptr),
                  eMetaOp_Succeed);
}

TEST_F(IdleManagerTest, TheProjectFileHoldsElevenSlotsAndMergesWithoutTouchingAKey) {
    PropertySet existing;
    // Differs in every field from what the new keys get, so an overwritten key would be noticed.
    IdleSlotDefaults mine = Defaults(Transition(2.0f, 3), Transition(2.0f, 3), Transition(2.0f, 3), 5);
    existing.SetKeyValue<IdleSlotDefaults>(Symbol("Idle Defaults: Idle Slot 3"), mine);
    StoreObject(IdleSlotKeys::kDefaultsFile, &existing, GetMetaClassDescription<PropertySet>());
    ASSERT_TRUE(CreateIdleSlotDefaultsProp(location.get()));
    EXPECT_FALSE(CreateIdleSlotDefaultsProp(nullptr));
    PropertySet* stored = scripttest::NamedSet(IdleSlotKeys::kDefaultsFile).GetObject();
    ASSERT_NE(stored, nullptr);
    // Eleven and not twelve: the key that was there already is one of the eleven slots.
    EXPECT_EQ(stored->GetNumKeys(false), 11);
    for (int32_t slot = 1; slot <= 11; ++slot) {
        SCOPED_TRACE(slot);
        const IdleSlotDefaults* d =
            stored->GetKeyValue<IdleSlotDefaults>(Symbol(IdleSlotKeys::KeyText(slot).c_str()), false);
        ASSERT_NE(d, nullptr);
        // Slot 4 is the one called "Idle Slot 3", as the background slot takes number 1.
        if (slot == 4) {
            EXPECT_EQ(d->mBasePriority, 5) << "an existing key is kept";
            EXPECT_EQ(d->mTransitionOutDefault.mTransitionTime, 2.0f);
            continue;
        }
        for (const IdleTransitionSettings* t : {&d->mTransitionInDefault, &d->mTransitionDefault, &d->mTransitionOutDefault}) {
            EXPECT_EQ(t->mTransitionTime, 0.25f);
            EXPECT_EQ(t->mTransitionStyle, 4);
        }
        // With the project file in use a slot has this priority and not the fallback of 100, since
        // -998 is an ordinary value and does not count as unset.
        EXPECT_EQ(d->mBasePriority, -998);
        // The friendly name is the key without its "Idle Defaults: " prefix, so slot 5 is "Idle
        // Slot 4".
        const std::string name = slot == 1 ? "Background Slot" : "Idle Slot " + std::to_string(slot - 1);
        EXPECT_EQ(d->mSlotFriendlyName, Symbol(name.c_str()));
    }
}
