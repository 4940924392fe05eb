// PlaybackController: advancing, looping, ends, time placement, fades,
// trees, script unlocks and the sweeps that delete unreferenced controllers.
#include "gameengine/animation/mixer/playbackcontroller.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <vector>

#include "gameengine/core/handles/handle.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/core/handles/resourceaddress.h"
#include "gameengine/meta/system/callbacks/delegate.h"
#include "gameengine/meta/system/types/flags.h"
#include "gameengine/meta/system/description/metaoperations.h"

namespace playbackcontroller_test {

using PC = PlaybackController;

// Every test starts and ends with an empty list.
class PlaybackControllerTest : public ::testing::Test {
protected:
    void SetUp() override { PC::DeleteUnreferenced(); }
    // The references go first, since the sweep deletes only controllers that nobody refers to. The
    // count then proves that a test left nothing behind, which is why tests that build trees
    // detach the children before they end.
    void TearDown() override {
        mHeld.clear();
        PC::DeleteUnreferenced();
        EXPECT_EQ(PC::GetLiveCount(), 0);
    }
    // The returned pointer is borrowed: mHeld keeps the one reference, so it stays valid until the
    // test clears mHeld or ends. The reference counts checked further down include this one.
    PC* Make(float length, uint32_t flags = 0) {
        mHeld.emplace_back(new PC());
        PC* c = mHeld.back().get();
        c->SetLength(length);
        c->SetFlags(flags);
        return c;
    }
    std::vector<Ptr<PC>> mHeld;
};

// Counts calls of the callbacks it is registered on.
struct Counter {
    int mCalls = 0;
    void Hit(PlaybackController*) { ++mCalls; }
};

TEST_F(PlaybackControllerTest, AdvanceTable) {
    struct Case {
        const char* mName;
        float mLength, mStart, mSpeed, mDelta;
        uint32_t mFlags;
        float mTime;
        int32_t mLoops;
    } const cases[] = {
        {"inside", 2.0f, 0.5f, 1.0f, 0.25f, 0, 0.75f, 0},
        {"loop forward", 2.0f, 1.9f, 1.0f, 0.3f, PC::eLooping, 0.2f, 1},
        {"loop backward", 2.0f, 0.1f, -1.0f, 0.3f, PC::eLooping, 1.8f, 1},
        {"past the end", 2.0f, 1.9f, 1.0f, 0.3f, 0, 2.0f, 0},
        {"before the start", 2.0f, 0.1f, -1.0f, 0.3f, 0, 0.0f, 0},
    };
    // Controllers of earlier rows stay in the list and keep being updated, which does no harm
    // because each is checked only in its own round.
    for (const Case& k : cases) {
        PC* c = Make(k.mLength, k.mFlags);
        c->SetTimeScale(k.mSpeed);
        c->SetTime(k.mStart);
        c->Play();
        PC::UpdateAll(k.mDelta, k.mDelta);  // the starting frame holds
        EXPECT_FLOAT_EQ(c->GetTime(), k.mStart) << k.mName;
        PC::UpdateAll(k.mDelta, k.mDelta);
        // With a length of 2, going forward gives 1.9 + 0.3 = 2.2, which wraps to 0.2; going
        // backward gives 0.1 - 0.3 = -0.2, which wraps to 1.8. Both count one loop, as direction
        // does not change the sign. Without looping the same steps stop at 2.0 and 0.0. The
        // tolerance covers the rounding in the wrap.
        EXPECT_NEAR(c->GetTime(), k.mTime, 1e-5f) << k.mName;
        EXPECT_EQ(c->GetLoops(), k.mLoops) << k.mName;
    }
}

// A root without a scene takes the short step; a controller under a playing
// root (contribution 1, no scene) takes the full one with the same
// arithmetic. Both must agree exactly, frame by frame.
TEST_F(PlaybackControllerTest, PlainRootsStepAsControllersUnderAParentDo) {
    enum Fade { eNone, eLinearIn, eLinearOut, eSmoothClock, eToAndPause };
    struct Case {
        const char* mName;
        float mLength, mStart, mSpeed;
        uint32_t mFlags;
        Fade mFade;
    } const cases[] = {
        {"loop forward", 2.0f, 0.5f, 1.0f, PC::eLooping, eNone},
        {"loop backward", 2.0f, 0.1f, -1.0f, PC::eLooping, eNone},
        {"to the end", 1.0f, 0.0f, 1.0f, 0, eNone},
        {"pause at end", 1.0f, 0.5f, 1.0f, PC::ePauseAtEnd, eNone},
        {"back to the start", 1.0f, 0.9f, -1.0f, PC::ePauseAtStart, eNone},
        {"standing still", 1.0f, 0.3f, 0.0f, 0, eNone},
        {"fading in", 5.0f, 0.0f, 1.0f, PC::eLooping, eLinearIn},
        {"fading out", 5.0f, 0.0f, 1.0f, PC::eLooping, eLinearOut},
        {"smooth by clock", 5.0f, 0.0f, 2.0f, PC::eLooping, eSmoothClock},
        {"fade then pause", 5.0f, 1.0f, 1.0f, 0, eToAndPause},
    };
    // The steps include a standstill of 0 and one of 3.0 that is longer than the 2 second loops.
    // The ten values run three times over the 30 frames.
    const float deltas[] = {0.1f, 0.25f, 0.0f, 0.37f, 1.3f, 0.016f, 0.25f, 0.5f, 3.0f, 0.033f};
    // Only these bits have to agree between the two paths; the others, eActive among them, are not
    // compared.
    constexpr uint32_t kCompared = PC::ePlaying | PC::ePaused | PC::eEnded | PC::eFinished | PC::eFadingIn |
                                   PC::eFadingOut | PC::eFading | PC::eJustStarted | PC::ePauseWhenFadeDone;
    for (const Case& k : cases) {
        // The parent must not end or wrap while the pair is compared. The 30 frames add up to
        // about 17.5 seconds, far below its 1000.
        PC* root = Make(1000.0f, PC::eLooping);
        root->Play();
        PC* pair[2] = {Make(k.mLength, k.mFlags), Make(k.mLength, k.mFlags)};
        for (PC* c : pair) {
            c->SetTimeScale(k.mSpeed);
            c->SetTime(k.mStart);
            c->Play();
            if (k.mFade == eLinearIn) c->FadeIn(0.8f, 0);
            if (k.mFade == eLinearOut) c->FadeOut(1.1f, 0);
            if (k.mFade == eSmoothClock) c->FadeIn(0.9f, 2);
            if (k.mFade == eToAndPause) c->FadeTo(0.6f, 1.0f, 0.25f, true, 0);
        }
        // The parent is attached last, so both controllers go through identical calls before this
        // one difference.
        pair[1]->SetParent(Ptr<PC>(root));
        for (int frame = 0; frame < 30; ++frame) {
            const float d = deltas[frame % 10];
            PC::UpdateAll(d, d);
            const PC* a = pair[0];
            const PC* b = pair[1];
            SCOPED_TRACE(testing::Message() << k.mName << ", frame " << frame);
            // Exact equality is intended here and below: the two paths must do the same operations
            // in the same order, and a tolerance would hide a difference in rounding.
            EXPECT_EQ(a->GetOwnTime(), b->GetOwnTime());
            EXPECT_EQ(a->GetTime(), b->GetTime());
            // Equality alone takes -0.0 and 0.0 as the same, so the sign is compared separately.
            EXPECT_EQ(std::signbit(a->GetTime()), std::signbit(b->GetTime()));
            EXPECT_EQ(a->GetLoops(), b->GetLoops());
            EXPECT_EQ(a->GetContribution(), b->GetContribution());
            EXPECT_EQ(a->GetEffectiveContribution(), b->GetEffectiveContribution());
            EXPECT_EQ(a->GetFlags() & kCompared, b->GetFlags() & kCompared);
        }
        // Needed in each round: an attached child and its parent keep each other alive past the
        // sweep in TearDown.
        pair[1]->DetachFromParent(root);
    }
}

// The short step hands its time to the children that follow its clock.
TEST_F(PlaybackControllerTest, APlainRootPassesItsTimeToSlavedChildren) {
    PC* root = Make(3.0f, PC::eLooping);
    root->Play();
    // The child is as long as the root, so each time of the root is valid for it. It is not played
    // itself and moves only with its parent's clock.
    PC* child = Make(3.0f, PC::eTimeSlaved);
    child->SetParent(Ptr<PC>(root));
    // The first step is the starting frame and holds at 0. The others give 0.75, 1.75 and then
    // 3.75, which wraps to 0.75 in a length of 3, so the child is also checked across a loop.
    for (float d : {0.5f, 0.75f, 1.0f, 2.0f}) {
        PC::UpdateAll(d, d);
        EXPECT_EQ(child->GetTime(), root->GetTime());
    }
    EXPECT_GT(root->GetLoops(), 0);
    child->DetachFromParent(root);
}

TEST_F(PlaybackControllerTest, ZeroLengthEndsOnItsFirstAdvance) {
    PC* c = Make(0.0f);
    Counter ends, stops;
    c->GetEndCallbacks().Add(MakeMethodDelegate(&ends, &Counter::Hit));
    c->GetStopCallbacks().Add(MakeMethodDelegate(&stops, &Counter::Hit));
    c->Play();
    // Even with no length to play, the starting frame holds, so the end is reported by the second
    // update and not by this one.
    PC::UpdateAll(0.1f, 0.1f);
    EXPECT_EQ(ends.mCalls, 0);
    PC::UpdateAll(0.1f, 0.1f);
    EXPECT_EQ(ends.mCalls, 1);
    // End and stop both arrive within that one update: without a pause flag, reaching the end also
    // stops the controller.
    EXPECT_EQ(stops.mCalls, 1);
    EXPECT_TRUE(c->TestFlags(PC::eFinished));
    EXPECT_FALSE(c->TestFlags(PC::eActive));
}

TEST_F(PlaybackControllerTest, PauseAtEndHoldsAndFinishesActive) {
    PC* c = Make(1.0f, PC::ePauseAtEnd);
    Counter ends;
    c->GetEndCallbacks().Add(MakeMethodDelegate(&ends, &Counter::Hit));
    c->Play();
    PC::UpdateAll(0.1f, 0.1f);
    // A step of 2.0 overshoots the length of 1.0, and the time is held at the end.
    PC::UpdateAll(2.0f, 2.0f);
    EXPECT_FLOAT_EQ(c->GetTime(), 1.0f);
    EXPECT_TRUE(c->TestFlags(PC::eEnded | PC::ePaused));
    PC::UpdateAll(0.1f, 0.1f);
    EXPECT_EQ(ends.mCalls, 1);
    EXPECT_TRUE(c->TestFlags(PC::eFinished));
    // Pausing at the end finishes the controller without deactivating it, unlike the zero-length
    // one above, which loses eActive.
    EXPECT_TRUE(c->TestFlags(PC::eActive));
}

TEST_F(PlaybackControllerTest, SetTimeTable) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float mIn;
        bool mLooping;
        float mOut;
    } const cases[] = {{-0.5f, false, 1.5f}, {3.0f, false, 2.0f},  {nan, false, 0.0f},
                       {3.0f, true, 1.0f},   {1e31f, false, 2.0f}, {-1e31f, true, 0.0f}};
    // With a length of 2, a negative time counts back from the end, so -0.5 becomes 1.5. A time
    // past the end is clamped, 3.0 to 2.0, or wrapped when looping, 3.0 to 1.0. Not-a-number
    // becomes 0. The huge values must come out as finite times in range: 1e31 clamps to 2.0, and
    // -1e31 on a loop gives 0.
    for (const Case& k : cases) {
        PC* c = Make(2.0f, k.mLooping ? uint32_t(PC::eLooping) : 0u);
        c->SetTime(k.mIn);
        EXPECT_FLOAT_EQ(c->GetTime(), k.mOut) << k.mIn << (k.mLooping ? " looping" : "");
    }
}

TEST_F(PlaybackControllerTest, HugeLoopWrapsAtOnce) {
    // A plain subtraction loop would take 1e9 steps here.
    PC* c = Make(0.001f, PC::eLooping);
    c->Play();
    PC::UpdateAll(0.1f, 0.1f);
    PC::UpdateAll(1e6f, 1e6f);
    EXPECT_GT(c->GetTime(), 0.0f);
    // The end itself is a valid resting place after a wrap, so the upper bound is inclusive and
    // the lower one is not.
    EXPECT_LE(c->GetTime(), 0.001f);
    // The expected count is 1e6 / 0.001, about 1e9, which still fits an int32. The bound is loose
    // because 0.001 has no exact float form and the division rounds.
    EXPECT_GT(c->GetLoops(), 900000000);
}

TEST_F(PlaybackControllerTest, SmoothFadeInIsHalfWayHalfWay) {
    PC* c = Make(10.0f);
    Counter fades;
    c->GetFadeCallbacks().Add(MakeMethodDelegate(&fades, &Counter::Hit));
    // There is no Play before this: the fade itself gets the controller going, and the updates
    // below show that it has a starting frame too.
    c->FadeIn(1.0f, 1);
    EXPECT_FLOAT_EQ(c->GetEffectiveContribution(), 0.0f);
    PC::UpdateAll(0.5f, 0.5f);  // starting frame
    PC::UpdateAll(0.5f, 0.5f);
    // Halfway through the second, a symmetric curve is at 0.5 just as a line would be. This checks
    // the midpoint, not the shape of the curve.
    EXPECT_NEAR(c->GetEffectiveContribution(), 0.5f, 1e-6f);
    PC::UpdateAll(0.5f, 0.5f);
    EXPECT_FLOAT_EQ(c->GetEffectiveContribution(), 1.0f);
    PC::UpdateAll(0.5f, 0.5f);
    // One further update has run since the target was reached; by now the callback has come
    // exactly once and the fade flags are gone.
    EXPECT_EQ(fades.mCalls, 1);
    EXPECT_FALSE(c->TestFlags(PC::eFading | PC::eFadingIn));
}

// A fading root without children or mute takes a shorter contribution path
// in the frame step: what it publishes matches a root with a child.
TEST_F(PlaybackControllerTest, ALoneFadingRootPublishesAsARootWithAChild) {
    struct Case {
        const char* mName;
        int32_t mCurve;
        bool mFadeOut, mMuted;
    } const cases[] = {
        {"linear in", 0, false, false},
        {"smooth in", 1, false, false},
        {"linear out", 0, true, false},
        {"muted linear in", 0, false, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.mName);
        PC* pair[2] = {Make(10.0f), Make(10.0f)};
        PC* child = Make(10.0f);
        child->SetParent(Ptr<PC>(pair[1]));
        Counter fades[2];
        for (int i = 0; i < 2; ++i) {
            pair[i]->GetFadeCallbacks().Add(MakeMethodDelegate(&fades[i], &Counter::Hit));
            pair[i]->Play();
        }
        // This uses up the starting frame before the fades begin, so the first compared frame
        // already advances them.
        PC::UpdateAll(0.1f, 0.1f);
        for (PC* c : pair) {
            k.mFadeOut ? c->FadeOut(0.5f, k.mCurve) : c->FadeIn(0.5f, k.mCurve);
            if (k.mMuted) c->SetMuted(true);
        }
        // A fade of 0.5 takes five steps of 0.1. Eight frames also cover the callback and some
        // time after it.
        for (int frame = 0; frame < 8; ++frame) {
            PC::UpdateAll(0.1f, 0.1f);
            SCOPED_TRACE(testing::Message() << "frame " << frame);
            EXPECT_EQ(pair[0]->GetContribution(), pair[1]->GetContribution());
            EXPECT_EQ(pair[0]->GetEffectiveContribution(), pair[1]->GetEffectiveContribution());
            EXPECT_EQ(pair[0]->GetActiveContribution(), pair[1]->GetActiveContribution());
            // The whole flag word has to match here, with no mask: both are roots and differ only
            // in having a child.
            EXPECT_EQ(pair[0]->GetFlags(), pair[1]->GetFlags());
            EXPECT_EQ(fades[0].mCalls, fades[1].mCalls);
        }
        // A muted fade never reaches its target.
        EXPECT_EQ(fades[0].mCalls, k.mMuted ? 0 : 1);
        if (!k.mMuted) {
            EXPECT_EQ(pair[0]->GetActiveContribution(), k.mFadeOut ? 0.0f : 1.0f);
        }
        child->DetachFromParent(pair[1]);
    }
}

TEST_F(PlaybackControllerTest, LinearFadeOutEndsOnTheNextUpdate) {
    PC* c = Make(10.0f);
    Counter ends, stops;
    c->GetEndCallbacks().Add(MakeMethodDelegate(&ends, &Counter::Hit));
    c->GetStopCallbacks().Add(MakeMethodDelegate(&stops, &Counter::Hit));
    c->Play();
    PC::UpdateAll(0.1f, 0.1f);
    c->FadeOut(0.4f, 0);
    // The fade runs 0.4 seconds and the starting frame is already behind it, so 0.2 brings it to
    // one half.
    PC::UpdateAll(0.2f, 0.2f);
    EXPECT_NEAR(c->GetEffectiveContribution(), 0.5f, 1e-6f);
    PC::UpdateAll(0.2f, 0.2f);
    EXPECT_FLOAT_EQ(c->GetEffectiveContribution(), 0.0f);
    // The fade marks the controller as ended in the update that reaches zero, but its callbacks
    // wait for the next one. Code that reacts to the end therefore sees it one update later.
    EXPECT_TRUE(c->TestFlags(PC::eEnded));
    EXPECT_EQ(ends.mCalls, 0);
    PC::UpdateAll(0.2f, 0.2f);
    EXPECT_EQ(ends.mCalls, 1);
    EXPECT_EQ(stops.mCalls, 1);
    EXPECT_FALSE(c->TestFlags(PC::eActive));
}

TEST_F(PlaybackControllerTest, CrossfadeTargetsTheOutgoingContribution) {
    PC* out = Make(10.0f);
    PC* in = Make(10.0f);
    out->SetContribution(0.8f);
    in->SetContribution(0.0f);
    out->Play();
    in->Play();
    // Both contributions are set before this call, because the incoming controller is expected to
    // rise to the 0.8 that the outgoing one has at this point, not to 1.
    PC::Crossfade(Ptr<PC>(out), Ptr<PC>(in), 1.0f, -1.0f, 0);
    PC::UpdateAll(0.5f, 0.5f);
    PC::UpdateAll(0.5f, 0.5f);
    // The first update is the starting frame. After the second, half of the fade has passed: out
    // has fallen from 0.8 to 0.4 and in has risen from 0 to 0.4.
    EXPECT_NEAR(out->GetEffectiveContribution(), 0.4f, 1e-6f);
    EXPECT_NEAR(in->GetEffectiveContribution(), 0.4f, 1e-6f);
    PC::UpdateAll(0.5f, 0.5f);
    EXPECT_NEAR(in->GetEffectiveContribution(), 0.8f, 1e-6f);
    EXPECT_TRUE(out->TestFlags(PC::eEnded));
    EXPECT_FALSE(in->TestFlags(PC::ePaused));
}

TEST_F(PlaybackControllerTest, ChildOfAPlayingRootIsActiveAtOnce) {
    PC* root = Make(5.0f);
    PC* child = Make(5.0f);
    root->SetContribution(0.5f);
    child->SetContribution(0.5f);
    root->Play();
    // The child was not played; joining an active root is enough to activate it.
    child->SetParent(Ptr<PC>(root));
    EXPECT_TRUE(child->TestFlags(PC::eActive));
    // Contributions multiply down the tree: 0.5 of the root times 0.5 of the child.
    EXPECT_FLOAT_EQ(child->GetActiveContribution(), 0.25f);
    root->SetSoundVolume(0.5f);
    EXPECT_FLOAT_EQ(child->GetEffectiveSoundVolume(), 0.5f);
    child->SetMuted(true);
    EXPECT_FLOAT_EQ(child->GetActiveContribution(), 0.0f);
    child->SetMuted(false);
    // Muting hides the contribution without overwriting it, so unmuting brings 0.25 back.
    EXPECT_FLOAT_EQ(child->GetActiveContribution(), 0.25f);
    child->SyncTimeToParent();
    // Once synchronized, the child follows a time set on its parent at once, with no update in
    // between.
    root->SetTime(1.5f);
    EXPECT_FLOAT_EQ(child->GetTime(), 1.5f);
    // A root that stops releases its children, which go on by their own state.
    root->Kill();
    EXPECT_EQ(child->GetParent(), nullptr);
    EXPECT_EQ(root->GetFirstChild(), nullptr);
    // On its own again, the child is inactive because it had been active only through its root.
    EXPECT_FALSE(child->TestFlags(PC::eActive));
    EXPECT_TRUE(root->IsRootPaused() == false);
}

// The children are the live controllers whose parent is this one, and only
// those: grandchildren and detached controllers are not among them.
TEST_F(PlaybackControllerTest, GetChildrenListsTheDirectChildren) {
    PC* root = Make(5.0f);
    PC* a = Make(5.0f);
    PC* b = Make(5.0f);
    PC* grandchild = Make(5.0f);
    a->SetParent(Ptr<PC>(root));
    b->SetParent(Ptr<PC>(root));
    grandchild->SetParent(Ptr<PC>(a));
    std::set<Ptr<PC>> children;
    root->GetChildren(children);
    // A set of references has no regard for the order in which the children are listed.
    EXPECT_EQ(children, (std::set<Ptr<PC>>{Ptr<PC>(a), Ptr<PC>(b)}));
    b->DetachFromParent(root);
    // The set is emptied here, so the result does not depend on whether GetChildren replaces the
    // contents or adds to them.
    children.clear();
    root->GetChildren(children);
    EXPECT_EQ(children, (std::set<Ptr<PC>>{Ptr<PC>(a)}));
    children.clear();
    grandchild->GetChildren(children);
    EXPECT_TRUE(children.empty());
    grandchild->DetachFromParent(a);
    a->DetachFromParent(root);
}

// Scripts letting go of a controller that nothing else would end (paused or
// looping) stop it; one that plays once through, or fades out, goes on.
TEST_F(PlaybackControllerTest, ScriptUnlockStopsALoopingOrPausedController) {
    // Looping or being paused makes the unlock stop the controller, but two things overrule that:
    // the eDrift flag and a running fade out. The rows with a fade out cover both the looping and
    // the paused case.
    struct Case {
        uint32_t mFlags;
        bool mPause;
        bool mFadeOut;
        bool mStops;
    } const cases[] = {
        {PC::eLooping, false, false, true}, {0, true, false, true},
        {0, false, false, false},           {PC::eLooping | PC::eDrift, false, false, false},
        {PC::eLooping, false, true, false}, {0, true, true, false},
    };
    for (const Case& k : cases) {
        PC* c = Make(2.0f, k.mFlags);
        c->Play();
        if (k.mPause) c->Pause();
        if (k.mFadeOut) c->FadeOut(1.0f, 0);
        Counter stops;
        // Added after the pause and the fade, so the count reflects the unlock alone.
        c->GetStopCallbacks().Add(MakeMethodDelegate(&stops, &Counter::Hit));
        MetaClassDescription* d = GetMetaClassDescription<PC>();
        EXPECT_EQ(Meta::PerformOperation(c, d, nullptr, MetaOperation_ScriptLock, nullptr), eMetaOp_Succeed);
        EXPECT_TRUE(c->IsScriptLocked());
        EXPECT_EQ(Meta::PerformOperation(c, d, nullptr, MetaOperation_ScriptUnlock, nullptr),
                  eMetaOp_Succeed);
        EXPECT_FALSE(c->IsScriptLocked());
        EXPECT_EQ(c->TestFlags(PC::eFinished), k.mStops) << k.mFlags;
        EXPECT_EQ(!c->TestFlags(PC::eActive), k.mStops) << k.mFlags;
        EXPECT_EQ(stops.mCalls, k.mStops ? 1 : 0) << k.mFlags;
        if (k.mStops) {
            // Stopping also clears the pause; a stopped controller is not left looking paused.
            EXPECT_FALSE(c->TestFlags(PC::ePaused));
        }
        // The counter dies with this round while the controller lives until TearDown, so its
        // delegate must not stay behind.
        c->GetStopCallbacks().RemoveByTarget(&stops);
    }
}

// The description makes controllers from their pool and never copies one;
// its flag word is described as a Flags with no names for its bits (no
// flag-name list, member flags 0), its loop count and priority as int32.
TEST_F(PlaybackControllerTest, TheDescriptionMakesControllersFromThePool) {
    MetaClassDescription* d = GetMetaClassDescription<PC>();
    ASSERT_NE(d->mTypeFunctions, nullptr);
    EXPECT_EQ(d->mTypeFunctions->CopyConstruct, nullptr);
    const struct {
        const char* mpMember;
        MetaClassDescription* mpType;
    } members[] = {{"mFlags", GetMetaClassDescription<Flags>()},
                   {"mLoops", GetMetaClassDescription<int32_t>()},
                   {"mPriority", GetMetaClassDescription<int32_t>()}};
    for (const auto& m : members) {
        const MetaMemberDescription* member = d->GetMemberDescription(m.mpMember);
        ASSERT_NE(member, nullptr) << m.mpMember;
        EXPECT_EQ(member->mMemberType, m.mpType) << m.mpMember;
        EXPECT_EQ(member->mFlags, 0u) << m.mpMember;
        EXPECT_EQ(member->mValues, nullptr) << m.mpMember;
    }
    ObjectPool* pool = PC::GetAllocationPool();
    ASSERT_NE(pool, nullptr);
    // The figures are taken relative to the present state, since the pool may already be in use.
    // One object made must cost exactly one pool element, and deleting it must give that back.
    const int64_t before = pool->GetUsedBytes();
    const int32_t live = PC::GetLiveCount();
    void* made = d->New();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(pool->GetUsedBytes(), before + pool->GetElementSize());
    EXPECT_EQ(PC::GetLiveCount(), live + 1);
    d->Delete(made);
    EXPECT_EQ(pool->GetUsedBytes(), before);
    EXPECT_EQ(PC::GetLiveCount(), live);
}

// Releases its controller and asks for sweeps from inside the callbacks.
struct Releaser {
    Ptr<PC> mTarget;
    Ptr<PC> mOther;
    void OnEnd(PlaybackController*) {
        // Dropping these leaves both controllers unreferenced while the update is still walking
        // over them and running this very callback. Deleting either one now would pull it out from
        // under the walk, hence the count checked below.
        mTarget = nullptr;
        mOther = nullptr;
        PC::DeleteUnreferenced();  // inside the walk: only recorded
        EXPECT_GE(PC::GetLiveCount(), 2);
    }
};

TEST_F(PlaybackControllerTest, ReleasesInsideCallbacksWaitForTheSweep) {
    Releaser releaser;
    // Created without Make, so that the releaser holds the references and its callback can bring
    // them to zero.
    releaser.mTarget = new PC();
    releaser.mOther = new PC();
    releaser.mTarget->SetLength(0.0f);
    releaser.mTarget->GetEndCallbacks().Add(MakeMethodDelegate(&releaser, &Releaser::OnEnd));
    releaser.mTarget->Play();
    PC::UpdateAll(0.1f, 0.1f);
    EXPECT_EQ(PC::GetLiveCount(), 2);
    // The second update runs OnEnd and then carries out the recorded sweep before it returns, so
    // both are gone.
    PC::UpdateAll(0.1f, 0.1f);
    EXPECT_EQ(PC::GetLiveCount(), 0);
}

struct SweepInKill {
    int mCalls = 0;
    void OnStop(PlaybackController*) {
        ++mCalls;
        PC::DeleteUnreferenced();
    }
};

TEST_F(PlaybackControllerTest, KillAllSweepsOnceEveryCallbackRan) {
    SweepInKill sweeper;
    // Nobody holds a reference to these three from the start. They last until KillAll only because
    // no sweep happens in between.
    for (int i = 0; i < 3; ++i) {
        auto* c = new PC();
        c->Play();
        c->GetStopCallbacks().Add(MakeMethodDelegate(&sweeper, &SweepInKill::OnStop));
    }
    PC::KillAll();
    // A sweep carried out at the first callback would delete controllers whose own callbacks had
    // not yet run, and the count would fall short.
    EXPECT_EQ(sweeper.mCalls, 3);
    EXPECT_EQ(PC::GetLiveCount(), 0);
}

TEST_F(PlaybackControllerTest, ControllerDelegatesHoldAReference) {
    PC* a = Make(1.0f);
    PC* b = Make(1.0f);
    a->GetPlayStateCallbacks().Add(MakePlaybackControllerDelegate(b, &PC::FollowActive));
    // One reference is held by mHeld and one by the delegate.
    EXPECT_EQ(b->GetRefCount(), 2);
    a->Play();
    // b was not played: a's change of state reached it through FollowActive.
    EXPECT_TRUE(b->TestFlags(PC::eActive));
    EXPECT_TRUE(a->GetPlayStateCallbacks().RemoveMethod(b, &PC::FollowActive));
    EXPECT_EQ(b->GetRefCount(), 1);
}

// A class that holds its controller part behind another base: its own
// function, taken as a controller member, needs the address adjusted. A call
// on the unadjusted address would land in mTail.
struct Ahead {
    virtual ~Ahead() = default;
    // The padding gives the first base some size of its own, which pushes the controller part away
    // from the start of the whole object.
    int64_t mPad[3] = {};
};
// The order of the bases matters: with PlaybackController first, its address could equal that of
// the object and there would be nothing to adjust.
struct OffsetController final : Ahead, PlaybackController {
    void Hit(PlaybackController*) { ++mCalls; }
    int mCalls = 0;
    int64_t mTail[8] = {};
};

// The delegate calls the object its function belongs to, holds one
// reference on the controller and answers the controller as its object.
TEST_F(PlaybackControllerTest, ADelegateOnAnAdjustedFunctionCallsItsWholeObject) {
    auto* watched = new OffsetController();
    PC* part = watched;
    // Compared as void pointers, because comparing the typed ones would convert watched to its
    // base and find them equal. If the addresses were the same, the rest of the test would prove
    // nothing.
    ASSERT_NE(static_cast<void*>(part), static_cast<void*>(watched));
    mHeld.emplace_back(part);
    PC* source = Make(1.0f);
    // The cast turns a member of the derived class into one of its base. Calling it is valid only
    // on a controller that really is an OffsetController, and the pointer carries the adjustment
    // with it.
    const auto hit = static_cast<void (PC::*)(PC*)>(&OffsetController::Hit);
    FunctionBase* delegate = MakePlaybackControllerDelegate(part, hit);
    ASSERT_NE(delegate, nullptr);
    EXPECT_EQ(part->GetRefCount(), 2);
    // The object reported is the controller part, not the whole object, so the removal below can
    // find the delegate by the same pointer it was made with.
    EXPECT_EQ(delegate->GetObject(), static_cast<void*>(part));
    source->GetPlayStateCallbacks().Add(delegate);
    source->Play();
    EXPECT_EQ(watched->mCalls, 1);
    EXPECT_TRUE(source->GetPlayStateCallbacks().RemoveMethod(part, hit));
    EXPECT_EQ(part->GetRefCount(), 1);
}

// The locked-resource array grows by the larger of its capacity and 10,
// keeps its records' references and lets go of them when cleared.
TEST_F(PlaybackControllerTest, LockedResourcesGrowByTenOrTheirCapacity) {
    HandleBase record(HandleObjectInfo::Create(ResourceAddress(String("locked.anm")), nullptr, nullptr));
    HandleObjectInfo* info = record.GetObjectInfo();
    ASSERT_NE(info, nullptr);
    // Counts are compared with this starting value, since the handle above already refers to the
    // record.
    const int32_t refs = info->GetRefCount();
    PC::LockedResourceArray array;
    struct Step {
        int32_t appendTo;  // size after the appends
        int32_t capacity;
    };
    // The growth goes 0 to 10, then 10 + 10 = 20 at the eleventh element and 20 + 20 = 40 at the
    // twenty-first. The second step fills the array exactly and must not grow it.
    for (const Step& step : {Step{1, 10}, Step{10, 10}, Step{11, 20}, Step{21, 40}}) {
        while (array.mSize < step.appendTo)
            ASSERT_TRUE(PC::AppendLockedResource(array, info));
        EXPECT_EQ(array.mCapacity, step.capacity) << step.appendTo;
        // The same record is appended each time, and each element holds a reference of its own.
        EXPECT_EQ(info->GetRefCount(), refs + step.appendTo);
        EXPECT_EQ(array.mpStorage[step.appendTo - 1].GetObjectInfo(), info);
    }
    // The index is the first element to go: 0 to 4 stay, and the storage keeps its capacity of 40.
    PC::ReleaseLockedResourcesFrom(array, 5);
    EXPECT_EQ(array.mSize, 5);
    EXPECT_EQ(array.mCapacity, 40);
    EXPECT_EQ(info->GetRefCount(), refs + 5);
    PC::ReleaseLockedResourcesFrom(array, 9);  // past the end: nothing
    EXPECT_EQ(array.mSize, 5);
    PC::FreeLockedResources(array);
    EXPECT_EQ(array.mSize, 0);
    EXPECT_EQ(array.mCapacity, 0);
    EXPECT_EQ(array.mpStorage, nullptr);
    EXPECT_EQ(info->GetRefCount(), refs);
}

// A held resource stays locked while its controller lives.
TEST_F(PlaybackControllerTest, HeldHandlesLockTheirRecordsUntilReleased) {
    HandleBase record(HandleObjectInfo::Create(ResourceAddress(String("held.anm")), nullptr, nullptr));
    HandleObjectInfo* info = record.GetObjectInfo();
    PC* c = Make(1.0f);
    c->HoldHandle(record);
    // An empty handle has no record to lock and is not counted.
    c->HoldHandle(HandleBase());
    EXPECT_EQ(c->GetHeldHandleCount(), 1);
    EXPECT_EQ(info->GetLockCount(), 1);
    c->ReleaseHeldHandles();
    EXPECT_EQ(c->GetHeldHandleCount(), 0);
    EXPECT_EQ(info->GetLockCount(), 0);
    // Releasing the handles keeps the storage for later ones.
    EXPECT_EQ(c->GetLockedResources().mCapacity, 10);
    c->HoldHandle(record);
    // This drops the last reference, and the sweep then deletes the controller with the handle
    // still held. Its destruction has to unlock the record, leaving only the reference of the
    // local handle.
    mHeld.clear();
    PC::DeleteUnreferenced();
    EXPECT_EQ(info->GetLockCount(), 0);
    EXPECT_EQ(info->GetRefCount(), 1);
}

TEST_F(PlaybackControllerTest, GamePausedStillSweeps) {
    PC* held = Make(1.0f);
    held->Play();
    // Made without a reference, so that the sweep alone can remove it.
    new PC();
    PC::UpdateAll(0.0f, 0.0f);
    EXPECT_EQ(PC::GetLiveCount(), 1);
    // A step of zero does not use up the starting frame, so the controller still starts properly
    // once time moves again.
    EXPECT_TRUE(held->TestFlags(PC::eJustStarted));
}

}  // namespace playbackcontroller_test

namespace playbackcontroller_test {

TEST_F(PlaybackControllerTest, UpdatingAThousandControllersAllocatesNothing) {
    for (int i = 0; i < 1000; ++i) {
        PC* c = Make(1.0f + float(i % 7), i % 2 ? uint32_t(PC::eLooping) : 0u);
        c->Play();
        if (i % 3 == 0) c->FadeIn(0.5f, i % 3);
    }
    // The starting frame runs before the count is taken, so one-time allocations made there are
    // not measured.
    PC::UpdateAll(0.016f, 0.016f);
    const uint64_t before = Memory::GetThreadAllocationCount();
    // 60 steps of 0.033 cover about 2 seconds, so the measured frames include loops wrapping, the
    // 0.5 second fades completing and the 1 second controllers ending, not just plain stepping.
    for (int frame = 0; frame < 60; ++frame)
        PC::UpdateAll(0.033f, 0.033f);
    EXPECT_EQ(Memory::GetThreadAllocationCount(), before);
}

}  // namespace playbackcontroller_test
