// The style idle manager of a styled agent: priorities climbing while idles
// cross-fade and falling back, the kept controller of the body slot, the
// transition keys of an idle's set, the phase of a replacing idle, the slots
// that share the empty key and the fade-out of everything.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "animation/styleidletest.h"
#include "gameengine/animation/chore/choreinst.h"
#include "gameengine/animation/acting/styleidlemanager.h"
#include "gameengine/meta/system/callbacks/delegate.h"

namespace styleidlemanager_test {

using namespace styleidletest;

// The manager's controller callbacks need no object adjustment: the
// factory makes the optimized delegate, bound to the manager itself and
// equal to another made the same way; no manager makes none.
TEST_F(StyleIdleTest, TheControllerCallbackFactoryMakesTheOptimizedDelegate) {
    using Optimized = MethodOptimizedImpl<StyleIdleManager, void(PlaybackController*)>;
    // Declared before the owning pointers, so the delegates, which hold the manager's address, are
    // destroyed before it.
    StyleIdleManager manager;
    std::unique_ptr<FunctionBase> fade(MakeIdleManagerControllerCallback(&manager, &StyleIdleManager::OnFadeComplete));
    std::unique_ptr<FunctionBase> again(MakeIdleManagerControllerCallback(&manager, &StyleIdleManager::OnFadeComplete));
    std::unique_ptr<FunctionBase> stop(
        MakeIdleManagerControllerCallback(&manager, &StyleIdleManager::OnControllerStopped));
    ASSERT_NE(dynamic_cast<Optimized*>(fade.get()), nullptr);
    // The stored address is the manager's own, with no offset applied, which is what lets the
    // optimized form stand in for the general one.
    EXPECT_EQ(fade->GetObject(), static_cast<void*>(&manager));
    EXPECT_TRUE(fade->IsEqual(again.get()));
    // Same object and same signature, so the method alone makes these two unequal.
    EXPECT_FALSE(fade->IsEqual(stop.get()));
    EXPECT_EQ(MakeIdleManagerControllerCallback(nullptr, &StyleIdleManager::OnFadeComplete), nullptr);
}

TEST_F(StyleIdleTest, AStyledAgentHasOneManagerPerStyle) {
    ASSERT_NE(mpStyle, nullptr);
    EXPECT_EQ(Manager().GetStyle(), mpStyle);
    EXPECT_EQ(mpStyle->GetAgent(), mpAgent);
    // Slots count from one while the guide keys count from zero: slot 1 reads entry 0 and slot 2
    // reads entry 1.
    EXPECT_EQ(StyleIdleManager::SlotKey(1), K::kGuide[0]);
    EXPECT_EQ(StyleIdleManager::SlotKey(2), K::kGuide[1]);
    // Slots below, between and beyond the guide slots get the empty key instead of an error, so
    // state stored under that key belongs to several slots at once.
    for (int32_t slot : {0, 3, 4, 5, 9})
        EXPECT_EQ(StyleIdleManager::SlotKey(slot), Symbol());
    // The set's name is the style's name with its extension dropped and the suffix added.
    EXPECT_STREQ(StyleIdleManager::StyleGuideIdlesName(String("merchant.style")).c_str(),
                 "merchant-IDLES.prop");
}

TEST_F(StyleIdleTest, ThreeIdlesClimbInPriorityAndTheLastReturnsToTheBase) {
    ASSERT_TRUE(Play(1, "calm"));
    PC* calm = Current(1);
    ASSERT_NE(calm, nullptr);
    // -600 is the base. Each idle laid over another takes one more than the idle it covers, here
    // -599 and then -598, so the newest blends on top.
    EXPECT_EQ(calm->GetPriority(), -600);
    EXPECT_FALSE(calm->TestFlags(PC::eFadingIn));  // an empty slot starts without a fade
    EXPECT_EQ(calm->GetName(), Symbol("calm_loop.anm"));
    EXPECT_TRUE(calm->TestFlags(PC::eLooping));

    ASSERT_TRUE(Play(1, "tense"));
    PC* tense = Current(1);
    ASSERT_NE(tense, calm);
    EXPECT_EQ(tense->GetPriority(), -599);
    EXPECT_TRUE(tense->TestFlags(PC::eFadingIn));
    EXPECT_EQ(Fading(1), std::vector<PC*>{calm});
    // The covered idle stays at full contribution while the new one fades in above it. Fading both
    // at once would let whatever lies beneath show through halfway.
    EXPECT_FLOAT_EQ(calm->GetContribution(), 1.0f);
    EXPECT_FALSE(calm->TestFlags(PC::eFadingOut));

    ASSERT_TRUE(Play(1, "third"));
    PC* third = Current(1);
    EXPECT_EQ(third->GetPriority(), -598);
    // Installing the third fades the first out at once.
    EXPECT_TRUE(calm->TestFlags(PC::eFadingOut));
    EXPECT_FALSE(tense->TestFlags(PC::eFadingOut));
    EXPECT_EQ(Fading(1), (std::vector<PC*>{calm, tense}));

    // The fade ends in one frame and the controller stops in the next.
    Advance(0.05f);
    Advance(0.05f);
    EXPECT_EQ(Fading(1), std::vector<PC*>{tense});
    // One idle is still fading beneath, so the priority has not dropped yet. It returns to the
    // base when the list is empty, which keeps long play from climbing without end.
    EXPECT_EQ(third->GetPriority(), -598);
    AdvanceFor(0.7f);
    // The third faded in, the second faded out after it and left the list.
    EXPECT_TRUE(Fading(1).empty());
    EXPECT_EQ(Current(1), third);
    EXPECT_EQ(third->GetPriority(), -600);
    EXPECT_FLOAT_EQ(third->GetContribution(), 1.0f);
}

// Replaying an idle that is still current is not a no-op: a second controller with the same name
// starts above the first, and the first joins the fading list.
TEST_F(StyleIdleTest, TheSameIdleAgainWithoutTransitionsCrossFadesASecondController) {
    ASSERT_TRUE(Play(1, "calm"));
    PC* first = Current(1);
    ASSERT_TRUE(Play(1, "calm"));
    PC* second = Current(1);
    ASSERT_NE(second, first);
    EXPECT_EQ(second->GetName(), first->GetName());
    EXPECT_EQ(second->GetPriority(), -599);
    EXPECT_EQ(Fading(1), std::vector<PC*>{first});
}

TEST_F(StyleIdleTest, ClearingTheBodySlotKeepsItsControllerForTheSameIdle) {
    struct Case {
        int32_t slot;
        bool kept;
    };
    for (const Case c : {Case{2, true}, Case{1, false}}) {
        SCOPED_TRACE(c.slot);
        ASSERT_TRUE(Play(c.slot, "tense_loop.anm"));
        // The counted pointer keeps the controller alive after the slot lets go of it. Otherwise a
        // new controller could land at the same address and pass for the kept one in the
        // comparison below.
        Ptr<PC> played(Current(c.slot));
        ASSERT_TRUE(played);
        // A blank name clears the slot. The idle goes straight out, without passing through the
        // fading list.
        Play(c.slot, " ");
        EXPECT_EQ(Current(c.slot), nullptr);
        EXPECT_TRUE(Fading(c.slot).empty());
        EXPECT_EQ(Manager().GetKeptIdle(StyleIdleManager::SlotKey(c.slot)), c.kept ? played.get() : nullptr);
        // Reuse is asked for by animation name and slot key together; for slot 1 nothing was kept,
        // so the same name is refused.
        EXPECT_EQ(Manager().CanReuseKeptIdle(Symbol("tense_loop.anm"), StyleIdleManager::SlotKey(c.slot)),
                  c.kept);
        // The two seconds asked for here have no effect, because there is nothing in the slot to
        // cross-fade from.
        ASSERT_TRUE(Play(c.slot, "tense_loop.anm", 2.0f));
        PC* again = Current(c.slot);
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(again == played.get(), c.kept);
        // On an empty slot the idle appears at once.
        EXPECT_FALSE(again->TestFlags(PC::eFadingIn));
        EXPECT_TRUE(again->IsPlaying());
        EXPECT_EQ(again->GetPriority(), -600);
        // The kept entry is forgotten once an idle started in the empty slot.
        EXPECT_EQ(Manager().GetKeptIdle(StyleIdleManager::SlotKey(c.slot)), nullptr);
        Play(c.slot, " ");
    }
}

TEST_F(StyleIdleTest, TheTransitionKindChoosesALinearOrEasedFade) {
    // The columns are name, file, transition time and transition kind. Kind 1 is linear, while 2
    // and the unlisted 7 are both eased; an idle with no kind falls back to linear.
    StoreIdles(kIdles, {{"calm", "calm_loop.anm", 0.4f},
                        {"linear", "tense_loop.anm", 0.4f, 1},
                        {"eased", "tense_loop.anm", 0.4f, 2},
                        {"other", "tense_loop.anm", 0.4f, 7},
                        {"kindless", "tense_loop.anm", 0.4f}});
    struct Case {
        const char* idle;
        bool eased;
    };
    for (const Case c :
         {Case{"linear", false}, Case{"eased", true}, Case{"other", true}, Case{"kindless", false}}) {
        SCOPED_TRACE(c.idle);
        // Clearing first lets calm start at full in an empty slot, so each case measures one fade
        // and not the remains of the case before.
        Play(1, " ");
        ASSERT_TRUE(Play(1, "calm"));
        ASSERT_TRUE(Play(1, c.idle));
        PC* incoming = Current(1);
        Advance(0.1f);  // a quarter of the fade
        const float g = 0.25f;
        // At g = 0.25 the eased curve gives (1.25 * 0.25 + 0.5) * 0.25 = 0.203, against 0.25 for
        // the linear one, well outside the 0.01 tolerance. At one half both curves give 0.5 and
        // could not be told apart.
        const float expected = c.eased ? ((1.5f - g) * g + 0.5f) * g : g;
        EXPECT_TRUE(Near(incoming->GetContribution(), expected, 0.01f)) << incoming->GetContribution();
    }
}

// A caller's time of zero or more wins over the idle's own. With no caller time, the idle's time
// is used if it is not negative; a negative one defers to the preference, and to zero when there
// is no preference. An idle without a time key fades for 0.5 s.
TEST_F(StyleIdleTest, TheTransitionTimeComesFromTheIdleThePreferenceOrTheCaller) {
    StoreIdles(kIdles, {{"calm", "calm_loop.anm", 0.5f},
                        {"zero", "tense_loop.anm", 0.0f},
                        {"unset", "tense_loop.anm", -1.0f},
                        {"negative", "tense_loop.anm", -3.0f},
                        {"timeless", "tense_loop.anm"}});
    struct Case {
        const char* idle;
        float preference;  // below 0: no preference key
        float callerTime;
        float fade;  // 0: appears at once
    };
    // Calm's own 0.5 s never matters, since the incoming idle decides: zero over calm appears at
    // once. With a caller time of 0.3 the same idle fades for 0.3 s.
    const Case cases[] = {
        {"zero", -1.0f, -1.0f, 0.0f},   {"unset", 0.2f, -1.0f, 0.2f},     {"negative", 0.2f, -1.0f, 0.2f},
        {"unset", -1.0f, -1.0f, 0.0f},  {"timeless", -1.0f, -1.0f, 0.5f}, {"zero", -1.0f, 0.3f, 0.3f},
        {"timeless", 0.2f, 0.8f, 0.8f},
    };
    PropertySet* prefs = LoadPreferences();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.idle) + " " + std::to_string(c.preference) + " " +
                     std::to_string(c.callerTime));
        // The key must be removed as well as set: the preference of 0.2 from the third case would
        // otherwise turn the fourth case's expected zero into a 0.2 s fade.
        if (c.preference >= 0.0f)
            prefs->SetKeyValue<float>(K::kPaletteGroupTransitionTime, c.preference);
        else
            prefs->RemoveKey(K::kPaletteGroupTransitionTime);
        Play(1, " ");
        ASSERT_TRUE(Play(1, "calm"));
        PC* calm = Current(1);
        ASSERT_TRUE(Play(1, c.idle, c.callerTime));
        PC* incoming = Current(1);
        if (c.fade == 0.0f) {
            EXPECT_FALSE(incoming->TestFlags(PC::eFadingIn));
            EXPECT_FLOAT_EQ(incoming->GetContribution(), 1.0f);
            // What it replaced goes at once rather than staying beneath it.
            EXPECT_TRUE(calm->TestFlags(PC::eFadingOut));
            continue;
        }
        // Halfway is a point where linear and eased fades agree on 0.5, so this checks the length
        // of the fade whatever its kind.
        Advance(c.fade / 2.0f);
        EXPECT_TRUE(Near(incoming->GetContribution(), 0.5f, 0.01f)) << incoming->GetContribution();
    }
}

TEST_F(StyleIdleTest, WithoutAnIdleSetTheFadeIsHalfASecondWhateverTheTime) {
    // Slot 3 has no style-idle set: only files play there.
    ASSERT_TRUE(Play(3, "calm_loop.anm"));
    // The caller's two seconds are ignored here. After 0.25 s the contribution is 0.5, which means
    // a half-second fade; a two-second one would have reached 0.125.
    ASSERT_TRUE(Play(3, "tense_loop.anm", 2.0f));
    PC* incoming = Current(3);
    Advance(0.25f);
    EXPECT_TRUE(Near(incoming->GetContribution(), 0.5f, 0.01f)) << incoming->GetContribution();
    // Calm names an entry of a guide set, not a file, so a slot without a set cannot resolve it.
    EXPECT_FALSE(Play(3, "calm"));
}

TEST_F(StyleIdleTest, GuideIdlesKeepThePhaseAndFilesStartAtZero) {
    struct Case {
        const char* first;
        const char* second;
        float time;
    };
    // calm_loop is 2 s long, tense_loop 4 s: a quarter of the way through.
    for (const Case c : {Case{"calm", "tense", 1.0f}, Case{"calm_loop.anm", "tense_loop.anm", 0.0f}}) {
        SCOPED_TRACE(c.first);
        Play(1, " ");
        ASSERT_TRUE(Play(1, c.first));
        Advance(0.5f);
        ASSERT_TRUE(Play(1, c.second));
        // Calm stands at 0.5 of 2 s, a phase of 0.25, so tense starts at 0.25 * 4 = 1.0 s. Copying
        // the time itself would give 0.5. The file pair starts from zero instead. No time passes
        // after the second play, so this reads the starting point.
        EXPECT_TRUE(Near(Current(1)->GetTime(), c.time)) << Current(1)->GetTime();
    }
}

TEST_F(StyleIdleTest, SlotsThreeToFiveShareTheEmptyKey) {
    ASSERT_TRUE(Play(3, "calm_loop.anm"));
    PC* three = Current(3);
    // Playing in slot 5 replaces what slot 3 was playing, because both look up the same entry.
    // Slot 4 then reports the same current idle and the same fading list without ever having been
    // played.
    ASSERT_TRUE(Play(5, "tense_loop.anm"));
    EXPECT_EQ(Current(4), Current(5));
    EXPECT_EQ(Current(3), Current(5));
    EXPECT_EQ(Fading(4), std::vector<PC*>{three});
    EXPECT_EQ(Current(1), nullptr);
}

// A chore idle instances each of its chore agents, also one that names no
// agent of the scene (that instance has no agent and moves nothing).
TEST_F(StyleIdleTest, AChoreIdleInstancesEveryChoreAgentEvenOneWithoutAnAgent) {
    Chore chore;
    chore.mName = "pair_loop.chore";
    chore.mLength = 2.0f;
    chore.FindOrAddAgent("default");
    chore.FindOrAddAgent("stranger");
    WriteFile("pair_loop.chore", scenetest::FileOfObject(&chore, GetMetaClassDescription<Chore>()));
    ASSERT_TRUE(Play(1, "pair_loop.chore"));
    PC* current = Current(1);
    ASSERT_NE(current, nullptr);
    ChoreInst* instance = current->GetObjData<ChoreInst>(Symbol(), false);
    ASSERT_NE(instance, nullptr);
    // Each entry is the chore agent's name, a colon and the scene agent it is bound to. Here
    // default resolves to the styled agent, while stranger has nothing after its colon but still
    // gets an instance.
    EXPECT_EQ(BoundChoreAgents(instance), (std::vector<std::string>{"default:merchant", "stranger:"}));
}

TEST_F(StyleIdleTest, AGuideIdleWithoutItsAnimationPlaysNothing) {
    PropertySet set;
    PropertySet calmIdle;
    calmIdle.SetKeyValue<AnimOrChore>(K::kIdleAnimation, AnimationIdle("calm_loop.anm"));
    set.SetKeyValue<PropertySet>(Symbol("calm"), calmIdle);
    // This entry exists but holds no animation key, unlike nowhere, which has no entry at all.
    // Both make the play call return false.
    set.SetKeyValue<PropertySet>(Symbol("hollow"), PropertySet());
    StoreSet(kIdles, set);
    EXPECT_FALSE(Play(1, "hollow"));
    EXPECT_FALSE(Play(1, "nowhere"));
    EXPECT_EQ(Current(1), nullptr);
    // A file that does not load leaves nothing playing either.
    ASSERT_TRUE(Play(1, "calm"));
    PC* calm = Current(1);
    // True does not mean that something is playing: the file name was accepted, the slot was
    // emptied and the old idle was sent out, although no controller replaced it.
    EXPECT_TRUE(Play(1, "missing_loop.anm"));
    EXPECT_EQ(Current(1), nullptr);
    EXPECT_TRUE(calm->TestFlags(PC::eFadingOut));
}

TEST_F(StyleIdleTest, AGuideIdleWritesItsTalkingAndMumbleAnimations) {
    PropertySet set;
    PropertySet idle;
    idle.SetKeyValue<AnimOrChore>(K::kIdleAnimation, AnimationIdle("calm_loop.anm"));
    idle.SetKeyValue<AnimOrChore>(K::kTalkingIdleAnimation, AnimationIdle("third_loop.anm"));
    set.SetKeyValue<PropertySet>(Symbol("chatty"), idle);
    StoreSet(kIdles, set);
    ASSERT_TRUE(Play(1, "chatty"));
    const AnimOrChore* talking = AgentProps()->GetKeyValue<AnimOrChore>(K::kAgentTalkingIdle);
    ASSERT_NE(talking, nullptr);
    EXPECT_EQ(talking->mhAnim.GetObjectName(), Symbol("third_loop.anm"));
    const AnimOrChore* mumble = AgentProps()->GetKeyValue<AnimOrChore>(Symbol(K::kMumbleMouthAnimation));
    ASSERT_NE(mumble, nullptr);
    // The idle defines no mumble animation, yet the agent's key is written with an empty value.
    // That way a mumble from an earlier idle cannot linger.
    EXPECT_TRUE(mumble->IsEmpty());
}

TEST_F(StyleIdleTest, FadeOutAllFadesAndForgetsBothGuideSlots) {
    struct Case {
        float fadeOutTime;  // below 0: the agent has no key
        float expected;
    };
    // The order matters: the key set in the second round is not removed again, so the round that
    // expects the default of 0.5 s has to come first.
    for (const Case c : {Case{-1.0f, 0.5f}, Case{0.2f, 0.2f}}) {
        SCOPED_TRACE(c.fadeOutTime);
        if (c.fadeOutTime >= 0.0f) AgentProps()->SetKeyValue<float>(K::kIdleFadeOutTime, c.fadeOutTime);
        // Each well into its fade-in, the outgoing one still held at full.
        ASSERT_TRUE(Play(1, "calm"));
        ASSERT_TRUE(Play(2, "slouch"));
        ASSERT_TRUE(Play(3, "third_loop.anm"));
        AdvanceFor(0.2f);
        ASSERT_TRUE(Play(1, "tense"));
        AdvanceFor(0.2f);
        // Counted pointers are needed because the manager forgets these controllers in the next
        // call, while the checks go on reading them until after they have stopped.
        Ptr<PC> one(Current(1)), outgoing(Fading(1).at(0)), two(Current(2)), three(Current(3));
        Manager().FadeOutAll();
        EXPECT_EQ(Current(1), nullptr);
        EXPECT_EQ(Current(2), nullptr);
        EXPECT_TRUE(Fading(1).empty());
        // Slot 3 lies under the empty key, not a guide key, so the fade-out passes it by.
        EXPECT_EQ(Current(3), three.get());
        for (PC* c2 : {one.get(), outgoing.get(), two.get()})
            EXPECT_TRUE(c2->TestFlags(PC::eFadingOut));
        EXPECT_FALSE(three->TestFlags(PC::eFadingOut));
        Advance(c.expected / 2.0f);
        // Slouch started in an empty slot at full contribution, so half of the fade-out time
        // leaves it at 0.5.
        EXPECT_TRUE(Near(two->GetContribution(), 0.5f, 0.02f)) << two->GetContribution();
        AdvanceFor(c.expected + 0.1f);
        EXPECT_FALSE(two->IsPlaying());
        // The fade-out left slot 3 playing, so it is cleared by hand before the next round.
        Play(3, " ");
    }
}

TEST(StyleIdleFadeData, TheRecordsTypeFunctionsCountTheControllerItPointsTo) {
    MetaClassDescription* d = GetMetaClassDescription<StyleIdleManager::FadeData>();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->mFirstMember, nullptr) << "a shell: never stored";
    // This pointer is the first use. The record's pointer makes it two and the copy's makes it
    // three, so each count below shows exactly what one type function did.
    const Ptr<PC> controller(new PC());
    auto* made = static_cast<StyleIdleManager::FadeData*>(d->New());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->mpPrevious, nullptr);
    EXPECT_EQ(made->mSlot, Symbol());
    made->mpPrevious = controller;
    made->mSlot = StyleIdleManager::SlotKey(2);
    EXPECT_EQ(controller->GetRefCount(), 2);
    // Raw storage with the record's size and alignment: no constructor runs here, so the copy
    // function has to build the record in place and not assign over one.
    alignas(StyleIdleManager::FadeData) unsigned char copy[sizeof(StyleIdleManager::FadeData)];
    d->CopyConstruct(copy, made);
    EXPECT_EQ(controller->GetRefCount(), 3) << "a copy adds a use";
    EXPECT_EQ(reinterpret_cast<StyleIdleManager::FadeData*>(copy)->mSlot, StyleIdleManager::SlotKey(2));
    // The two endings are not interchangeable. The copy lives in a local buffer and is destroyed
    // without freeing memory, while the record made by New is both destroyed and freed by Delete.
    d->Destroy(copy);
    d->Delete(made);
    EXPECT_EQ(controller->GetRefCount(), 1) << "destroying drops the use and leaves the controller";
}

}  // namespace styleidlemanager_test
