// The walk animator's locomotion against a player double: lean, steering,
// still frames, the blend parameters, the procedural move and the fades;
// the blend-graph manager keys; the head-turn value; the transitions with
// their generated chores, the window and the target; the position
// constraint, the forward velocity and the controller shutdown; the two
// per-frame passes and what they allocate.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gameengine/animation/mixer/animationmixer.h"
#include "gameengine/animation/skeleton/skeletonpose.h"
#include "gameengine/animation/walk/walkanimatorheadturn.h"
#include "gameengine/app/services/enginesteps.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/meta/system/animated/keyframedvalue.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/meta/hosted/skeleton.h"
#include "gameengine/scene/physics/physicsobject.h"
#include "gameengine/scene/physics/physicsworld.h"
#include "scene/walkanimatortest.h"
#include "scene/walkboxestest.h"

namespace walkmotion_test {

// Euler angles are taken in radians, so the degrees go through the animator's own factor. The
// middle argument is the turn about y; the other two stay 0, which makes the result comparable
// with a pure heading change.
Quaternion YawDegrees(float degrees) {
    Quaternion q;
    q.SetEuler(0.0f, degrees * WalkAnimator::kDegreesToRadians, 0.0f);
    return q;
}

// q and -q are the same rotation, so the sign of the dot product is dropped. Both arguments must
// have unit length. The dot is the cosine of half the angle between them, so 1e-6 accepts about
// 0.16 degrees: a yaw of 0.2 degrees still counts as different from the identity, which the
// smallest manual-steering case depends on.
bool Near(const Quaternion& a, const Quaternion& b) {
    const float dot = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    return std::fabs(std::fabs(dot) - 1.0f) < 1e-6f;
}

float Norm(const Vector3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

}  // namespace walkmotion_test

using namespace walkmotion_test;

class WalkMotion : public WalkAnimators {
protected:
    void SetUp() override {
        WalkAnimators::SetUp();
        // With this flag off the walk graphs count as off: AgentBGMActive then answers false even
        // for a looping player, as the script test further down checks. The tests here therefore
        // start with it on.
        mpAnimator->mbUseNewWalkAnimator = true;
    }
    // Returns the controller member itself by reference, so Attach can assign through it. Any mode
    // other than freewalk and strafe ends up at the pathing slot.
    Ptr<PC>& Slot(int32_t mode) {
        return mode == WalkAnimator::eMode_Freewalk ? mpAnimator->mpFreewalkController
               : mode == WalkAnimator::eMode_Strafe ? mpAnimator->mpStrafeController
                                                    : mpAnimator->mpPathingController;
    }
    // Fills the mode's slot directly with a controller around the caller's player double, without
    // a manager key. The slot keeps the reference, so the returned raw pointer is good for as long
    // as the slot is not reassigned or cleared.
    PC* Attach(int32_t mode, Player& player) {
        Slot(mode) = NewController(&player);
        return Slot(mode).get();
    }
    // Where the agent set's own writes land: the set its redirect names.
    PropertySet* Own() { return Props()->GetRedirectTarget(); }
    // Looks in the given set alone. A key that is absent leaves the fallback in place, so -999 in
    // a test means "not written here", which is different from a written 0.
    static float Read(PropertySet* set, Symbol key, float fallback = -999.0f) {
        float value = fallback;
        set->GetKeyValue<float>(key, value, PropertySet::eSearch_Local);
        return value;
    }
    // The new manager is handed to the cache as a raw pointer, and a handle stays in the fixture,
    // so the object remains referenced until TearDown clears the list. Tests compare lock counts
    // on the returned handle.
    HandleBase CacheManager(const char* name) {
        mManagerHandles.push_back(choretest::CacheObject(new BlendGraphManager(), name));
        return mManagerHandles.back();
    }
    HandleBase CacheNamedChore(const char* name, float length, bool heroResource = false) {
        auto chore = std::make_unique<Chore>();
        chore->mName = name;
        chore->mLength = length;
        chore->FindOrAddAgent("Hero");
        // The unique_ptr is empty after release, so the chore is reached through this copy when
        // the resource is added after caching.
        Chore* raw = chore.get();
        mChoreHandles.push_back(choretest::CacheObject(chore.release(), name));
        // The Hero agent exists in either case; the flag adds a resource to it, whose control
        // animation can then carry a track such as the transition window.
        if (heroResource)
            raw->AddResource(Symbol("Hero"), GetMetaClassDescription<Animation>(), 0x10, HandleBase());
        return mChoreHandles.back();
    }
    static BGMTransitionEntry Entry(int32_t kind, const HandleBase& chore) {
        BGMTransitionEntry entry;
        entry.mKind = kind;
        entry.mhChore = Handle<Chore>(chore);
        return entry;
    }
    // The order matters. The base tears down first, because the retiring list is expected to be
    // emptied by the animators' own shutdown. The list is static, so it is cleared after the check
    // to keep one failing test from spilling into the next. The manager handles go last, after
    // whatever still used them.
    void TearDown() override {
        WalkAnimators::TearDown();
        EXPECT_TRUE(WalkAnimator::GetRetiringTransitions().empty()) << "the animators took theirs along";
        WalkAnimator::GetRetiringTransitions().clear();
        mManagerHandles.clear();
    }

    // gtest runs TearDown before it destroys the fixture object, so this double still exists while
    // the base class tears its animators down.
    Player mPlayer;
    std::vector<HandleBase> mManagerHandles;
};

// ---- speed, direction and lean ----------------------------------------------------------------

TEST_F(WalkMotion, TheLeanFollowsItsTargetAndStaysWithinAHundred) {
    struct Case {
        const char* name;
        float direction;
        float startLean;
        float leanVelocity;
        float expected;
    };
    // A lean velocity of 1000 leaves room for far more than 5 units in one update of 0.1, so the
    // first three cases read the target itself. In the last case the velocity is 0 and the lean
    // cannot move towards its target, so 150 can come down to 100 through the clamp alone.
    const Case cases[] = {
        {"8 degrees: below a tenth of the range, target 0", 8.0f, 0.0f, 1000.0f, 0.0f},
        {"9 degrees: target 5", 9.0f, 0.0f, 1000.0f, 5.0f},
        {"-9 degrees: target -5", -9.0f, 0.0f, 1000.0f, -5.0f},
        {"a lean above 100 is clamped", 0.0f, 150.0f, 0.0f, 100.0f},
    };
    // With manual steering on, the lean would decay towards 0 instead of following the direction,
    // as the next test shows.
    mpAnimator->mbManualSteering = false;
    mPlayer.mState = WalkModePlayer::eLooping;
    Attach(WalkAnimator::eMode_Freewalk, mPlayer);
    for (const Case& c : cases) {
        // Both ends of the lean velocity range get the same value, so the rate does not depend on
        // where between them the current lean falls.
        mPlayer.mMaxLean = mPlayer.mMinLean = c.leanVelocity;
        Input(1.0f, c.direction);
        // The lean carries over from one update to the next, so each case writes its own start
        // value.
        Runtime()->SetKeyValue(K::kLeanIn, c.startLean);
        ASSERT_TRUE(mpAnimator->UpdateFreewalk(0.1f)) << c.name;
        EXPECT_NEAR(Read(Runtime(), K::kLeanIn), c.expected, 1e-4f) << c.name;
    }
}

// The decay may not carry the lean past zero. A lean of 1 decays at 100 x 1 / 90 + 200, about
// 201.1, and times 0.05 that is about 10.06, which would overshoot to -9.06; the result has to be
// 0. A lean of 50 decays at about 255.6, loses 12.78 and ends near 37.22.
TEST_F(WalkMotion, ManualSteeringDecaysTheLeanToExactlyZero) {
    struct Case {
        float startLean;
        float expected;
    };
    // G = 0.5 x 0.1; decay = ((300 - 200) x |lean / 90| + 200) x G.
    const Case cases[] = {
        {1.0f, 0.0f}, {-1.0f, 0.0f}, {50.0f, 50.0f - (100.0f * 50.0f / 90.0f + 200.0f) * 0.05f}};
    mPlayer.mState = WalkModePlayer::eLooping;
    Attach(WalkAnimator::eMode_Freewalk, mPlayer);
    for (const Case& c : cases) {
        Input(1.0f, 0.0f);
        Runtime()->SetKeyValue(K::kLeanIn, c.startLean);
        mpAnimator->UpdateFreewalk(0.1f);
        EXPECT_NEAR(Read(Runtime(), K::kLeanIn), c.expected, 1e-3f) << c.startLean;
        // The tolerance above would accept a small residue, so the cases that end at rest are
        // compared with 0 exactly.
        if (c.expected == 0.0f) {
            EXPECT_EQ(Read(Runtime(), K::kLeanIn), 0.0f);
        }
    }
}

// The step is a limit and not a fixed amount. For 0.2 degrees it is about 10.09 x 0.05 = 0.50,
// more than is needed, so the whole 0.2 is turned. For 30 degrees it is 23.33 x 0.05 = 1.17, and
// the agent turns by that much. A positive direction gives a negative yaw.
TEST_F(WalkMotion, ManualSteeringTurnsByAtMostItsStepAndLeavesNoTurnAngle) {
    struct Case {
        float direction;
        float expectedYaw;
    };
    // Step = ((90 - 10) x |turn| / 180 + 10) x G, G = 0.05.
    const Case cases[] = {
        {0.2f, -0.2f},
        {30.0f, -(80.0f * 30.0f / 180.0f + 10.0f) * 0.05f},
    };
    mPlayer.mState = WalkModePlayer::eLooping;
    Attach(WalkAnimator::eMode_Freewalk, mPlayer);
    for (const Case& c : cases) {
        Input(1.0f, c.direction);
        mpAnimator->UpdateFreewalk(0.1f);
        EXPECT_TRUE(Near(mpAnimator->mSteeringRotation, YawDegrees(c.expectedYaw))) << c.direction;
        EXPECT_TRUE(mpAnimator->mSteeringFlags & 0x1);
        // Turn angle and turn rate live in different sets: the first in the agent's own set, the
        // second in the runtime set. Comparing with 0 also proves that they were written, since an
        // absent key would read -999.
        EXPECT_EQ(Read(Own(), K::kWalkParamTurnAngle), 0.0f);
        EXPECT_EQ(Read(Runtime(), K::kWalkParamTurnRate), 0.0f);
    }
}

// The still-frame counter starts at 10, so a new animator counts as already standing and speed 0
// gives its player nothing to do. The first frame with speed resets the counter to 0 and starts
// the graph. After that a stop needs mMaxStillFrames updates in a row without speed.
TEST_F(WalkMotion, ANewAnimatorWaitsForSpeedAndAStopComesAfterTheStillFrames) {
    EXPECT_EQ(mpAnimator->mStillFrames, 10);
    Attach(WalkAnimator::eMode_Freewalk, mPlayer);
    Input(0.0f, 0.0f);
    mpAnimator->UpdateFreewalk(0.1f);
    EXPECT_FALSE(mPlayer.Called("start and loop")) << "speed 0 starts nothing";
    Input(1.0f, 0.0f);
    mpAnimator->UpdateFreewalk(0.1f);
    EXPECT_TRUE(mPlayer.Called("start and loop"));
    EXPECT_EQ(mpAnimator->mStillFrames, 0);

    // The state is set by hand, as this double is not told to follow its commands. The recorded
    // calls are cleared so that the checks below see the still frames and not the start.
    mPlayer.mState = WalkModePlayer::eLooping;
    mPlayer.mCalls.clear();
    Input(0.0f, 0.0f);
    // Runs one update fewer than the limit, and none of them may stop the player; the update after
    // the loop is the one that reaches it.
    for (int32_t frame = 1; frame < mpAnimator->mMaxStillFrames; ++frame) {
        mpAnimator->UpdateFreewalk(0.1f);
        EXPECT_FALSE(mPlayer.Called("stop")) << "still frame " << frame;
    }
    mpAnimator->UpdateFreewalk(0.1f);
    EXPECT_TRUE(mPlayer.Called("stop"));
}

// A path mover already displaces the agent, so the walk's own parameters must not be added on top.
// The move speed is written as 0 and the other five keys stay absent, which shows as -999. Once
// the mover is off, the same animator and input write them again.
TEST_F(WalkMotion, WhileAPathMoverMovesTheAgentOnlyTheMoveSpeedIsWritten) {
    gPathMoverActive = true;
    Attach(WalkAnimator::eMode_Freewalk, mPlayer);
    Input(2.0f, 10.0f);
    mpAnimator->UpdateFreewalk(0.1f);
    EXPECT_EQ(Read(Runtime(), K::kWalkParamMoveSpeed), 0.0f);
    for (Symbol key : {K::kWalkParamSpeed, K::kWalkParamTurnRate, K::kWalkParamZeroed})
        EXPECT_EQ(Read(Runtime(), key), -999.0f);
    for (Symbol key : {K::kWalkParamStepDistance, K::kWalkParamTurnAngle})
        EXPECT_EQ(Read(Own(), key), -999.0f);

    gPathMoverActive = false;
    mpAnimator->UpdateFreewalk(0.1f);
    const float speed = 2.0f * mpAnimator->mfWalkSpeedMultiplier;
    EXPECT_FLOAT_EQ(Read(Runtime(), K::kWalkParamSpeed), speed);
    // The step distance is the scaled speed times 0.05, half of the 0.1 passed in.
    EXPECT_FLOAT_EQ(Read(Own(), K::kWalkParamStepDistance), speed * 0.05f);
}

TEST_F(WalkMotion, StrafeMovesForwardUpToNinetyDegrees) {
    struct Case {
        float velocityDirection;
        float expected;
    };
    // The limit is inclusive on both sides: 90 and -90 still count as forward, 90.5 does not.
    const Case cases[] = {{90.0f, 1.0f}, {-90.0f, 1.0f}, {90.5f, 0.0f}, {-120.0f, 0.0f}};
    // With a factor time of 0 the forward factor reaches its target in one update, so the cases
    // can expect exactly 0 or 1.
    mpAnimator->mfForwardFactorTime = 0.0f;
    Attach(WalkAnimator::eMode_Strafe, mPlayer);
    for (const Case& c : cases) {
        Props()->SetKeyValue(K::kVelocityDirection, c.velocityDirection);
        // The start value lies between the two possible results, so neither 0 nor 1 can be left
        // over from the case before.
        Props()->SetKeyValue(K::kWalkParamForwardFactor, 0.5f);
        // The input direction of 20 is independent of the velocity direction under test: it must
        // reach the turn angle unchanged, while the velocity direction decides the forward factor.
        Input(1.0f, 20.0f);
        ASSERT_TRUE(mpAnimator->UpdateStrafe(0.1f));
        EXPECT_EQ(Read(Own(), K::kWalkParamForwardFactor), c.expected) << c.velocityDirection;
        EXPECT_EQ(Read(Own(), K::kWalkParamTurnAngle), 20.0f) << "the raw direction";
    }
}

TEST_F(WalkMotion, TheProceduralMoveStepsBySpeedAndStoresAtMostTheTarget) {
    struct Case {
        const char* name;
        float speed;
        float target;
        float distance;
        float storedSpeed;
    };
    // The distance uses the mean speed of the frame. From rest, 0.1 of speed is gained in 0.1 s,
    // so the mean is 0.05 and the distance 0.005. Slowing from 3, the mean is 2.95 and the
    // distance 0.295, yet the stored speed drops straight to the target of 1 instead of 2.9.
    const Case cases[] = {
        {"at speed: target x G", 2.0f, 2.0f, 0.2f, 2.0f},
        {"accelerating from rest", 0.0f, 2.0f, (0.5f * 0.1f) * 0.1f, 0.1f},
        {"slowing down: decelerated distance, speed at the target at once", 3.0f, 1.0f, (3.0f - 0.05f) * 0.1f,
         1.0f},
    };
    for (const Case& c : cases) {
        mpAnimator->mfProceduralSpeed = c.speed;
        // Cleared in each case so that bit 0x2 can be there afterwards only because this step
        // produced a displacement.
        mpAnimator->mSteeringFlags = 0;
        mpAnimator->StepProceduralMotion(0.0f, c.target, 0.1f);
        const Vector3 d = mpAnimator->mProceduralDisplacement;
        EXPECT_NEAR(Norm(d), c.distance, 1e-5f) << c.name;
        EXPECT_EQ(d.y, 0.0f);
        EXPECT_FLOAT_EQ(mpAnimator->mfProceduralSpeed, c.storedSpeed) << c.name;
        EXPECT_TRUE(mpAnimator->mSteeringFlags & 0x2);
    }
    // The agent's 45-degree turn carries the heading into the world.
    mpAnimator->mfProceduralSpeed = 1.0f;
    // Speed and target are both 1 over a time of 1, so the displacement has length 1 and its x
    // part is the square root of 0.5, about 0.707. The absolute value leaves open to which side
    // the agent is turned.
    mpAnimator->StepProceduralMotion(0.0f, 1.0f, 1.0f);
    EXPECT_NEAR(std::fabs(mpAnimator->mProceduralDisplacement.x), std::sqrt(0.5f), 1e-5f);
    // Speed and target at 0 must give a zero displacement and also take bit 0x2 back, which the
    // call just above had set.
    mpAnimator->mfProceduralSpeed = 0.0f;
    mpAnimator->StepProceduralMotion(0.0f, 0.0f, 0.1f);
    EXPECT_EQ(Norm(mpAnimator->mProceduralDisplacement), 0.0f) << "stopped";
    EXPECT_FALSE(mpAnimator->mSteeringFlags & 0x2);
}

// Fades advance by the frame time divided by the fade time, so a fade time of 0 needs its own
// path: the fade has to be complete after one update. The cases run in order on one animator and
// one player, and each arranges the state it depends on.
TEST_F(WalkMotion, EveryFadeTimeOfZeroCompletesInOneFrame) {
    SetKey(K::kIdle, Anim("idle.anm"));
    // The mode fade-out hands over to the idle and the idle fade reads this controller, so neither
    // case could run without it.
    ASSERT_NE(mpAnimator->mpIdleController, nullptr);
    PC* controller = Attach(WalkAnimator::eMode_Freewalk, mPlayer);
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::function<bool()> done;
    };
    WalkAnimator& a = *mpAnimator;
    const Case cases[] = {
        {"mode fade in",
         [&] {
             a.mfModeFadeInTime = 0.0f;
             controller->SetContribution(0.0f);
             Input(1.0f, 0.0f);
             a.UpdateFreewalk(0.1f);
         },
         [&] { return controller->GetContribution() == 1.0f; }},
        {"mode fade out",
         [&] {
             a.mfModeFadeOutTime = 0.0f;
             // Puts the animator in the middle of stopping. When the fade is done in this one
             // update, the player must be inactive, the fading-out mark gone and the idle on its
             // way in, all in the same frame.
             a.mbModeFadingOut = true;
             a.mStillFrames = 10;
             mPlayer.mState = WalkModePlayer::eStopping;
             Input(0.0f, 0.0f);
             a.UpdateFreewalk(0.1f);
         },
         [&] {
             return mPlayer.mState == WalkModePlayer::eInactive && a.mbIdleFadingIn && !a.mbModeFadingOut;
         }},
        {"idle fade",
         [&] {
             a.mfIdleFadeTime = 0.0f;
             a.mbIdleFadingIn = true;
             a.mpIdleController->SetContribution(0.0f);
             Input(0.0f, 0.0f);
             a.UpdateFreewalk(0.1f);
         },
         [&] { return !a.mbIdleFadingIn && a.mpIdleController->GetContribution() == 1.0f; }},
        {"head-turn fade",
         [&] {
             a.mfHeadTurnFadeTime = 0.0f;
             mPlayer.mState = WalkModePlayer::eLooping;
             a.UpdateHeadTurn(10.0f, 0.05f);
         },
         [&] { return a.mfHeadTurnWeight == 1.0f; }},
        {"layer fade",
         [&] {
             a.mfLayerFadeTime = 0.0f;
             controller->SetContribution(0.0f);
             a.FadeInModeController(controller, 0.01f);
         },
         [&] { return controller->GetContribution() == 1.0f; }},
    };
    for (const Case& c : cases) {
        c.arrange();
        EXPECT_TRUE(c.done()) << c.name;
    }
    // A looping player with speed would normally be updated, so the refusal below can come only
    // from the time step of 0.
    mPlayer.mState = WalkModePlayer::eLooping;
    Input(1.0f, 0.0f);
    EXPECT_EQ(mpAnimator->UpdateMode(0.0f, WalkAnimator::eMode_Freewalk), false) << "no update at dt 0";
}

// ---- blend-graph managers ---------------------------------------------------------------------

TEST_F(WalkMotion, TheSameManagerTwiceMakesOneControllerAndHoldsOneLock) {
    // The second write of the same manager must change nothing: one player in the log and one lock
    // on the manager. A lock taken per write would never be balanced by the single release when
    // the key changes.
    const HandleBase manager = CacheManager("walk.bgm");
    SetKey(K::kFreewalkManager, Handle<BlendGraphManager>(manager));
    SetKey(K::kFreewalkManager, Handle<BlendGraphManager>(manager));
    EXPECT_EQ(gPlayerLog, (std::vector<std::string>{"made 2"}));
    EXPECT_EQ(Locks(manager), 1);
    PC* c = mpAnimator->mpFreewalkController.get();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->GetName(), Symbol("Hero: Traditional Freewalk"));
    // A transition's top-level controller starts at -548, one above this value.
    EXPECT_EQ(c->GetPriority(), -549);
    EXPECT_TRUE(c->TestFlags(PC::eLooping | PC::eActive));
    EXPECT_EQ(c->GetContribution(), 0.0f) << "the mode update fades it in";
}

// The log fixes the order of a replacement: the old player is removed before the new one is made,
// so two freewalk players never stand side by side. The lock moves with the manager, and an empty
// handle releases the last one and clears the controller.
TEST_F(WalkMotion, AReplacedManagersControllerIsKilledAndItsPlayerGoesFirst) {
    const HandleBase first = CacheManager("first.bgm");
    const HandleBase second = CacheManager("second.bgm");
    SetKey(K::kFreewalkManager, Handle<BlendGraphManager>(first));
    // This reference keeps the old controller alive after the slot drops it. Without it IsPlaying
    // would be asked of a destroyed object, and a new controller could even turn up at the same
    // address and upset the comparison below.
    Ptr<PC> old = mpAnimator->mpFreewalkController;
    SetKey(K::kFreewalkManager, Handle<BlendGraphManager>(second));
    EXPECT_EQ(gPlayerLog, (std::vector<std::string>{"made 2", "removed", "made 2"}));
    EXPECT_FALSE(old->IsPlaying());
    EXPECT_NE(mpAnimator->mpFreewalkController, old);
    EXPECT_EQ(Locks(first), 0);
    EXPECT_EQ(Locks(second), 1);
    SetKey(K::kFreewalkManager, Handle<BlendGraphManager>());
    EXPECT_EQ(mpAnimator->mpFreewalkController, nullptr) << "an empty key leaves the mode without controller";
    EXPECT_EQ(Locks(second), 0);
}

TEST_F(WalkMotion, TheHeadTurnIsMadeOnceAndNeverByStrafeAlone) {
    // The managers' settings are in place before the first key is written, because the controllers
    // are built while the key is handled.
    gManagersUseHeadTurn = true;
    gManagerIdle = Anim("strafe.anm");
    SetKey(K::kStrafeManager, Handle<BlendGraphManager>(CacheManager("strafe.bgm")));
    EXPECT_NE(mpAnimator->mpStrafeController, nullptr);
    EXPECT_NE(mpAnimator->mpStrafeBlendIdleController, nullptr) << "its own idle as the strafe blend idle";
    EXPECT_EQ(mpAnimator->mpHeadTurnController, nullptr) << "no freewalk manager, no head turn";

    SetKey(K::kFreewalkManager, Handle<BlendGraphManager>(CacheManager("walk.bgm")));
    Ptr<PC> headTurn = mpAnimator->mpHeadTurnController;
    ASSERT_NE(headTurn, nullptr);
    EXPECT_EQ(headTurn->GetName(), Symbol("Head Turn"));
    EXPECT_EQ(headTurn->GetParent(), mpAnimator->mpFreewalkController.get());
    ASSERT_NE(mpAnimator->mpHeadTurnValue, nullptr);
    EXPECT_EQ(mpAnimator->mpHeadTurnValue->mNodeName, Symbol("Neck"));
    // The value plays in a skeleton-pose mixer of the animation, under the
    // head-turn controller at full weight; neither owns the other.
    AnimationValueInterfaceBase* found = mpAnimator->mpHeadTurnAnimation->FindValue(Symbol("SkeletonPose"));
    ASSERT_NE(found, nullptr);
    EXPECT_NE(found, mpAnimator->mpHeadTurnValue) << "a mixer holds the value";
    AnimationMixerBase* mixer = found->AsMixer();
    ASSERT_NE(mixer, nullptr);
    EXPECT_EQ(mixer->GetValueClass(), GetMetaClassDescription<SkeletonPose>());
    EXPECT_EQ(mixer->GetType(), 8);
    EXPECT_EQ(mixer->mFlags & 0x4000u, 0u);
    EXPECT_EQ(mpAnimator->mpHeadTurnValue->mFlags & 0x4000u, 0u);
    EXPECT_EQ(mpAnimator->mpHeadTurnAnimation->GetValueCount(), 1);
    // The value may sit in either the active or the inactive list, so both are walked. A total of
    // exactly 1 also rules out a second registration of the same value.
    int32_t entries = 0;
    for (const auto* lists : {&mixer->GetActiveValues(), &mixer->GetInactiveValues()})
        for (AnimationMixerValueInfo* e = lists->GetHead(); e; e = lists->Next(e)) {
            ++entries;
            EXPECT_EQ(e->mpValue, mpAnimator->mpHeadTurnValue);
            EXPECT_EQ(e->mpController.get(), headTurn.get());
        }
    EXPECT_EQ(entries, 1);
    // What the agent's pose evaluates is that mixer: with the freewalk
    // controller (the head turn's parent) faded in, the neck turns by the
    // angle at the weight through it.
    mpAnimator->mpFreewalkController->SetContribution(1.0f);
    mixer->Update();
    Skeleton skeleton;
    // The root is bone 0 and the neck bone 1; the checks below index the pose by these positions.
    skeleton.mEntries.PushBack(posetest::Joint("root", -1, {0, 0, 0}));
    skeleton.mEntries.PushBack(posetest::Joint("Neck", 0, {0, 1.5f, 0}));
    mpAnimator->mbHeadTurnEnabled = true;
    mpAnimator->mfHeadTurnAngle = 30.0f;
    mpAnimator->mfHeadTurnWeight = 0.5f;
    PoseMemory memory;
    SkeletonPoseResult pose;
    ASSERT_TRUE(pose.Allocate(memory, &skeleton, skeleton.mEntries.GetSize(), false));
    for (int32_t b = 0; b < pose.mBoneCount; ++b)
        pose.mpContributions[b] = 0.0f;
    // Each bone comes in at full contribution, so the 0.5 read back at the neck is the head-turn
    // weight and nothing else. The rotation is the full angle of 30 degrees with its sign turned;
    // the weight goes into the contribution and does not shorten the angle.
    const std::vector<float> full(size_t(pose.mBoneCount), 1.0f);
    mixer->ComputeValue(&pose, headTurn.get(), 0.0f, full.data());
    EXPECT_FLOAT_EQ(pose.mpContributions[1], 0.5f);
    EXPECT_TRUE(Near(SkeletonPoseResult::GetBone(pose.mpTransforms, 1).mRot, YawDegrees(-30.0f)));
    // A later pathing manager finds the head turn already there and must keep it, still under the
    // freewalk controller.
    SetKey(K::kPathingManager, Handle<BlendGraphManager>(CacheManager("path.bgm")));
    EXPECT_EQ(mpAnimator->mpHeadTurnController, headTurn) << "made once";
}

// The blend idle belongs to the freewalk manager when there is one. In the first case the pathing
// manager is alone and its strafe.anm is taken. In the second the freewalk manager has already
// brought blend.anm, and the pathing manager that follows must not replace it. The controller is
// named after its animation, which is how the check tells them apart.
TEST_F(WalkMotion, APathingManagerTakesTheBlendIdleOnlyWithoutAFreewalkManager) {
    struct Case {
        bool withFreewalk;
        const char* expectedIdle;
    };
    const Case cases[] = {{false, "strafe.anm"}, {true, "blend.anm"}};
    for (const Case& c : cases) {
        // Empty handles first remove what the previous case left, so each case starts without
        // either manager.
        SetKey(K::kPathingManager, Handle<BlendGraphManager>());
        SetKey(K::kFreewalkManager, Handle<BlendGraphManager>());
        if (c.withFreewalk) {
            gManagerIdle = Anim("blend.anm");
            SetKey(K::kFreewalkManager, Handle<BlendGraphManager>(CacheManager("walk.bgm")));
        }
        gManagerIdle = Anim("strafe.anm");
        SetKey(K::kPathingManager, Handle<BlendGraphManager>(CacheManager("path.bgm")));
        ASSERT_NE(mpAnimator->mpBlendIdleController, nullptr) << c.withFreewalk;
        EXPECT_EQ(mpAnimator->mpBlendIdleController->GetName(), Symbol(c.expectedIdle)) << c.withFreewalk;
        EXPECT_TRUE(std::find(gPlayerLog.begin(), gPlayerLog.end(), "made 4") != gPlayerLog.end());
        // The pathing key was written last, so the newest player in the list is the pathing one.
        EXPECT_TRUE(gMadePlayers.back()->Called("reset")) << "a new pathing player starts reset";
    }
}

// ---- head-turn value --------------------------------------------------------------------------

class HeadTurnValue : public WalkMotion {
protected:
    void SetUp() override {
        WalkMotion::SetUp();
        mSkeleton.mEntries.PushBack(posetest::Joint("root", -1, {0, 0, 0}));
        mSkeleton.mEntries.PushBack(posetest::Joint("Neck", 0, {0, 1.5f, 0}));
        // The value is wired to the animator by hand and evaluated directly, without a manager or
        // a mixer around it.
        mValue.mpWalkAnimator = mpAnimator;
        mpAnimator->mbHeadTurnEnabled = true;
        // The value looks at the state of the current walk player, so a freewalk controller with
        // the fixture's double has to be in place.
        Attach(WalkAnimator::eMode_Freewalk, mPlayer);
    }
    // One evaluation with the neck's incoming contribution.
    bool Evaluate(const Skeleton& skeleton, float incoming) {
        mResult = SkeletonPoseResult();
        EXPECT_TRUE(mResult.Allocate(mMemory, &skeleton, skeleton.mEntries.GetSize(), false));
        // The 0.5 is a marker: a bone that is left alone still reads 0.5 afterwards, while one
        // that is written at no weight reads 0.
        for (int32_t b = 0; b < mResult.mBoneCount; ++b)
            mResult.mpContributions[b] = 0.5f;
        mWeights.assign(size_t(mResult.mBoneCount), incoming);
        mValue.ComputeValue(&mResult, nullptr, 0.0f, mWeights.data());
        // Coverage other than none means that the value has put out a pose; a neck written at
        // weight 0 does not count as output.
        return mResult.mCoverage != SkeletonPoseResult::eCoverage_None;
    }
    Skeleton mSkeleton;
    BGM_HeadTurn_Value mValue;
    PoseMemory mMemory;
    SkeletonPoseResult mResult;
    std::vector<float> mWeights;
};

TEST_F(HeadTurnValue, TheNeckTurnsByTheAngleAtTheWeight) {
    struct Case {
        const char* name;
        bool enabled;
        int32_t state;
        float weight;
        bool output;
        float neckWeight;
        bool identity;
    };
    // Off and weight 0 are different outcomes. Switched off, the neck keeps its marker of 0.5 and
    // its transform is not looked at. At weight 0 with the player stopping, the neck is written as
    // identity with contribution 0, but nothing is reported as output.
    const Case cases[] = {
        {"head turn off: the neck is left alone", false, WalkModePlayer::eLooping, 0.5f, false, 0.5f, false},
        {"angle 30, weight 0.5", true, WalkModePlayer::eLooping, 0.5f, true, 0.5f, false},
        {"weight 0 outside the loop: identity at 0", true, WalkModePlayer::eStopping, 0.0f, false, 0.0f,
         true},
    };
    for (const Case& c : cases) {
        mpAnimator->mbHeadTurnEnabled = c.enabled;
        mPlayer.mState = c.state;
        mpAnimator->mfHeadTurnAngle = 30.0f;
        mpAnimator->mfHeadTurnWeight = c.weight;
        EXPECT_EQ(Evaluate(mSkeleton, 1.0f), c.output) << c.name;
        EXPECT_FLOAT_EQ(mResult.mpContributions[1], c.neckWeight) << c.name;
        const Transform neck = SkeletonPoseResult::GetBone(mResult.mpTransforms, 1);
        if (c.output) {
            EXPECT_TRUE(Near(neck.mRot, YawDegrees(-30.0f))) << c.name;
        }
        if (c.identity) {
            EXPECT_TRUE(Near(neck.mRot, Quaternion())) << c.name;
        }
        EXPECT_EQ(mResult.mpContributions[0], 0.5f) << "other bones untouched: " << c.name;
    }
}

// The neck's index is cached per skeleton. The second skeleton has the same two joints in the
// opposite order, so an index kept from the first would turn the root instead of the neck. On a
// skeleton without a neck the cached index becomes -1 and must not be used for a write, as it
// would land in front of the arrays.
TEST_F(HeadTurnValue, ASkeletonSwapFindsTheNeckAgainAndNoNeckWritesNothing) {
    mPlayer.mState = WalkModePlayer::eLooping;
    mpAnimator->mfHeadTurnWeight = 1.0f;
    EXPECT_TRUE(Evaluate(mSkeleton, 1.0f));
    EXPECT_EQ(mValue.mCachedNodeIndex, 1);
    Skeleton other;
    other.mEntries.PushBack(posetest::Joint("Neck", -1, {0, 0, 0}));
    other.mEntries.PushBack(posetest::Joint("root", 0, {0, 0, 0}));
    EXPECT_TRUE(Evaluate(other, 1.0f));
    EXPECT_EQ(mValue.mCachedNodeIndex, 0) << "the new serial re-resolves the index";
    Skeleton headless;
    headless.mEntries.PushBack(posetest::Joint("root", -1, {0, 0, 0}));
    EXPECT_FALSE(Evaluate(headless, 1.0f));
    EXPECT_EQ(mValue.mCachedNodeIndex, -1);
    EXPECT_EQ(mResult.mpContributions[0], 0.5f);
}

// ---- transition keys --------------------------------------------------------------------------

namespace walkmotion_test {

struct Keys {
    std::vector<float> times;
    std::vector<float> values;
};
// Reads a named float track back as parallel lists. A track that does not exist gives empty lists,
// which is what the case without a time value expects. The cast is unchecked, so the name must
// belong to a float track.
Keys KeysOf(ChoreResource& resource, const char* name) {
    Keys keys;
    auto* value = static_cast<KeyframedValue<float>*>(resource.GetControlAnimation().FindValue(Symbol(name)));
    if (!value) return keys;
    for (int32_t i = 0; i < value->mSamples.GetSize(); ++i) {
        keys.times.push_back(value->mSamples[i].mTime);
        keys.values.push_back(value->mSamples[i].mValue);
    }
    return keys;
}
// The length goes into the resource itself, since the key builder takes the time range as
// arguments but not the clip's own length. The contribution track is always added, the time track
// on request.
std::unique_ptr<ChoreResource> FreshResource(float length, bool withTime) {
    auto resource = std::make_unique<ChoreResource>();
    resource->mResLength = length;
    if (withTime) resource->GetControlAnimation().AddKeyframedFloatValue(nullptr, Symbol("time"), 1);
    resource->GetControlAnimation().AddKeyframedFloatValue(nullptr, Symbol("contribution"), 2);
    return resource;
}

}  // namespace walkmotion_test

// The time track runs from 0 to 1 per pass. With length 1 over 2.5 there are two full passes and a
// half: it reaches 1 at 1 and 2, falls back to 0 a thousandth later and ends at 0.5. One pass
// instead stretches 0 to 1 over the whole 2.5. The contribution rises within 0.25; with a fade-out
// it falls from 2.25 to 2.5, without one it holds 1 to the end and drops at 2.501.
TEST(WalkTransitionKeys, TimeAndContributionKeysForLoopsOnePassesAndFades) {
    struct Case {
        const char* name;
        float length;
        int32_t loop;
        bool withTime;
        bool fadeOut;
        Keys time;
        Keys contribution;
    };
    const Case cases[] = {
        {"a loop of length 1 over 0..2.5",
         1.0f,
         1,
         true,
         false,
         {{0, 1, 1.001f, 2, 2.001f, 2.5f}, {0, 1, 0, 1, 0, 0.5f}},
         {{0, 0.25f, 2.5f, 2.501f}, {0, 1, 1, 0}}},
        {"one pass", 1.0f, 0, true, true, {{0, 2.5f}, {0, 1}}, {{0, 0.25f, 2.25f, 2.5f}, {0, 1, 1, 0}}},
        {"no time value", 1.0f, 1, false, false, {}, {{0, 0.25f, 2.5f, 2.501f}, {0, 1, 1, 0}}},
        {"a loop of length 0 is one pass",
         0.0f,
         1,
         true,
         false,
         {{0, 2.5f}, {0, 1}},
         {{0, 0.25f, 2.5f, 2.501f}, {0, 1, 1, 0}}},
    };
    for (const Case& c : cases) {
        choretest::LogCapture log;
        std::unique_ptr<ChoreResource> resource = FreshResource(c.length, c.withTime);
        // The unique_ptr goes on owning the resource; the Ptr is a temporary for this call. The
        // range is 0 to 2.5 and the fade 0.25 in all cases.
        BuildTransitionKeys(Ptr<ChoreResource>(resource.get()), c.loop, 0.0f, 2.5f, 0.25f, c.fadeOut);
        const Keys time = KeysOf(*resource, "time");
        const Keys contribution = KeysOf(*resource, "contribution");
        // The loop indexes the expected lists by the actual count, so a differing size has to end
        // the test before it reads past them.
        ASSERT_EQ(time.times.size(), c.time.times.size()) << c.name;
        for (size_t i = 0; i < time.times.size(); ++i) {
            EXPECT_NEAR(time.times[i], c.time.times[i], 1e-5f) << c.name << " key " << i;
            EXPECT_NEAR(time.values[i], c.time.values[i], 1e-5f) << c.name << " key " << i;
        }
        ASSERT_EQ(contribution.times.size(), c.contribution.times.size()) << c.name;
        for (size_t i = 0; i < contribution.times.size(); ++i) {
            EXPECT_NEAR(contribution.times[i], c.contribution.times[i], 1e-5f) << c.name;
            EXPECT_EQ(contribution.values[i], c.contribution.values[i]) << c.name;
        }
        // A loop of length 0 could never fill the range by repeating, so it is keyed as one pass
        // and reported. The capture is new for each case, and the other cases must stay silent.
        EXPECT_EQ(log.Has("keyed as one pass"), c.length == 0.0f) << c.name;
    }
}

// ---- transitions ------------------------------------------------------------------------------

TEST_F(WalkMotion, ASecondTransitionRetiresTheFirstUntilItHasFadedIn) {
    const HandleBase start = CacheNamedChore("start.chore", 2.0f);
    DCArray<BGMTransitionEntry> sequence;
    sequence.PushBack(Entry(BGMTransitionEntry::eStart, start));
    Ptr<PC> first, second;
    mpAnimator->TransitionBGM(first, sequence, Handle<BlendGraphManager>(), 2.0f);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetPriority(), -548);
    // Moved away from the default of -548, so that the second transition's -300 can only have been
    // taken over from this one.
    first->SetPriority(-300);
    // Hangs below the first transition to show that retiring it in the end kills the whole tree
    // and not just its top.
    PC* child = new PC();
    child->SetParent(first);
    const HandleBase pending = CacheManager("next.bgm");
    // The pending manager is locked at once, so that it stays loaded while the transition runs,
    // but it becomes the freewalk manager only when the transition is through. Bit 0x1 marks the
    // transition as running.
    mpAnimator->TransitionBGM(second, sequence, Handle<BlendGraphManager>(pending), 2.0f);
    EXPECT_EQ(mpAnimator->mpTopLevelController, second);
    EXPECT_EQ(second->GetPriority(), -300) << "the older transition's priority";
    ASSERT_EQ(WalkAnimator::GetRetiringTransitions().size(), 1u);
    EXPECT_EQ(WalkAnimator::GetRetiringTransitions()[0].mpController, first);
    EXPECT_TRUE(first->IsPlaying()) << "still playing while the second fades in";
    EXPECT_EQ(Locks(pending), 1);
    EXPECT_TRUE(mpAnimator->mFlags & 0x1);

    // The first step only clears the just-started mark.
    PC::UpdateAll(0.2f, 0.2f);
    PC::UpdateAll(0.2f, 0.2f);
    // Property callbacks may be queued, so they are delivered here before the checks on the
    // applied manager.
    PropertySet::FlushPendingCallbacks();
    EXPECT_TRUE(WalkAnimator::GetRetiringTransitions().empty());
    EXPECT_FALSE(first->IsPlaying());
    EXPECT_FALSE(child->IsPlaying()) << "killed with its children";
    EXPECT_EQ(mpAnimator->mhFreewalkManager, Handle<BlendGraphManager>(pending))
        << "the pending manager applied";
    EXPECT_TRUE(mpAnimator->mhPendingFreewalkManager.IsEmpty());
}

TEST_F(WalkMotion, ASequencesBlocksCoverTheTimeWithTheLoopInTheMiddle) {
    struct Block {
        float start;
        float end;
        bool loop;
    };
    struct Case {
        float time;
        std::vector<Block> blocks;
        bool startMissing = false;
    };
    const HandleBase start = CacheNamedChore("start.chore", 2.0f);
    const HandleBase loop = CacheNamedChore("loop.chore", 0.5f);
    const HandleBase stop = CacheNamedChore("stop.chore", 1.0f);
    // A start chore that is not loaded counts 0: it plays nothing and the loop starts at 0.
    const Case cases[] = {
        {5.0f, {{0, 2, false}, {2, 4, true}, {4, 5, false}}},
        {2.0f, {{0, 2, false}, {2, 3, false}}},
        {5.0f, {{0, 4, true}, {4, 5, false}}, true},
    };
    for (const Case& c : cases) {
        DCArray<BGMTransitionEntry> sequence;
        sequence.PushBack(Entry(BGMTransitionEntry::eStart,
                                c.startMissing ? HandleBase(ChoreValue("missing.chore").mhChore) : start));
        sequence.PushBack(Entry(BGMTransitionEntry::eLoop, loop));
        sequence.PushBack(Entry(BGMTransitionEntry::eStop, stop));
        Ptr<PC> top;
        mpAnimator->TransitionBGM(top, sequence, Handle<BlendGraphManager>(), c.time);
        auto* chore = static_cast<Chore*>(mpAnimator->mhTransitionChore.GetObject());
        ASSERT_NE(chore, nullptr) << c.time;
        EXPECT_EQ(chore->mLength, std::max(c.time, c.startMissing ? 1.0f : 3.0f));
        EXPECT_EQ(top->GetName(), Symbol("TestBGMTransition.chore"));
        ASSERT_EQ(chore->GetNumResources(), int32_t(c.blocks.size())) << c.time;
        for (int32_t i = 0; i < chore->GetNumResources(); ++i) {
            const ChoreResource* resource = chore->GetResource(i);
            ASSERT_EQ(resource->mBlocks.GetSize(), 1);
            EXPECT_FLOAT_EQ(resource->mBlocks[0].mStartTime, c.blocks[size_t(i)].start) << c.time << " " << i;
            EXPECT_FLOAT_EQ(resource->mBlocks[0].mEndTime, c.blocks[size_t(i)].end) << c.time << " " << i;
            EXPECT_EQ(resource->mBlocks[0].mbLoopingBlock, c.blocks[size_t(i)].loop);
        }
        // The last block's contribution is back at 0 at its end.
        Keys last = KeysOf(*chore->GetResource(chore->GetNumResources() - 1), "contribution");
        // back() on an empty list is undefined, so a missing track has to end the test here.
        ASSERT_FALSE(last.times.empty());
        EXPECT_FLOAT_EQ(last.times.back(), c.blocks.back().end);
        EXPECT_EQ(last.values.back(), 0.0f);
    }
}

// A negative time means "until stopped", so no chore of fixed length is generated. A looping
// top-level controller holds the intro, while the loop waits in the retiring list and moves in
// below the same controller when the intro ends.
TEST_F(WalkMotion, ANegativeTimeLoopsAfterTheIntroUnderTheLoopingController) {
    const HandleBase start = CacheNamedChore("start.chore", 2.0f);
    const HandleBase loop = CacheNamedChore("loop.chore", 0.5f);
    const HandleBase stop = CacheNamedChore("stop.chore", 1.0f);
    DCArray<BGMTransitionEntry> sequence;
    sequence.PushBack(Entry(BGMTransitionEntry::eStart, start));
    sequence.PushBack(Entry(BGMTransitionEntry::eLoop, loop));
    sequence.PushBack(Entry(BGMTransitionEntry::eStop, stop));
    Ptr<PC> top;
    mpAnimator->TransitionBGM(top, sequence, Handle<BlendGraphManager>(), -1.0f);
    EXPECT_EQ(top->GetName(), Symbol("Looping BMG Transition"));
    EXPECT_TRUE(top->TestFlags(PC::eLooping));
    PC* intro = top->GetFirstChild();
    ASSERT_NE(intro, nullptr);
    EXPECT_EQ(intro->GetName(), Symbol("start.chore"));
    EXPECT_EQ(intro->GetNextSibling(), nullptr) << "the stop entry does not play";
    ASSERT_EQ(WalkAnimator::GetRetiringTransitions().size(), 1u);
    // Takes its own reference, because the list entry disappears as soon as the intro is killed.
    Ptr<PC> waiting = WalkAnimator::GetRetiringTransitions()[0].mpController;
    EXPECT_EQ(waiting->GetName(), Symbol("loop.chore"));
    EXPECT_TRUE(waiting->TestFlags(PC::eLooping));

    intro->Kill();  // as its chore's end does
    EXPECT_TRUE(WalkAnimator::GetRetiringTransitions().empty());
    EXPECT_EQ(waiting->GetParent(), top.get()) << "the loop takes the intro's place";
    EXPECT_FALSE(mpAnimator->mFlags & 0x1) << "the transition reached its loop";

    // Without an intro the loop plays at once under the top-level controller.
    DCArray<BGMTransitionEntry> loopOnly;
    loopOnly.PushBack(Entry(BGMTransitionEntry::eLoop, loop));
    loopOnly.PushBack(Entry(BGMTransitionEntry::eStop, stop));
    mpAnimator->TransitionBGM(top, loopOnly, Handle<BlendGraphManager>(), -1.0f);
    ASSERT_NE(top->GetFirstChild(), nullptr);
    EXPECT_EQ(top->GetFirstChild()->GetName(), Symbol("loop.chore"));
    // The loop's stop ends the transition, and its top-level controller with it.
    top->GetFirstChild()->Kill();
    EXPECT_EQ(mpAnimator->mpTopLevelController, nullptr);
    // Bit 0x2 makes the next layer pass skip its forward motion for one frame, as the
    // forward-layer test below shows.
    EXPECT_TRUE(mpAnimator->mFlags & 0x2);
    EXPECT_TRUE(top->TestFlags(PC::eFinished)) << "not left playing without an owner";
}

TEST_F(WalkMotion, TheWindowComesFromThePlayingChoresTrack) {
    // The last argument gives the Hero agent a resource; the window track is added to that
    // resource's control animation.
    const HandleBase start = CacheNamedChore("window.chore", 4.0f, true);
    auto* chore = static_cast<Chore*>(start.GetObject());
    ChoreResource* hero = chore->GetResource(chore->FindResourceIndex(Symbol("Hero")));
    ASSERT_NE(hero, nullptr);
    auto* track = new KeyframedValue<bool>();
    track->mName = K::kTransitionWindowTrack;
    for (auto [time, open] : {std::pair{1.0f, true}, std::pair{3.0f, false}}) {
        KeyframedValue<bool>::Sample sample;
        sample.mTime = time;
        sample.mValue = open;
        track->mSamples.PushBack(sample);
    }
    // AddValue takes the address of a base-class pointer. A pointer to the derived track pointer
    // would not convert to that, so the track goes through this variable.
    AnimationValueInterfaceBase* owned = track;
    hero->GetControlAnimation().AddValue(&owned);
    // A loop alone plays through a generated chore, whose agents carry no
    // window track: the window stays the whole time.
    struct Case {
        int32_t kind;
        float start;
        float end;
        float leftAtTwo;
    };
    // Played alone, the start chore keeps its track: the window is 1 to 3, and at time 2 there is
    // 3 - 2 = 1 left. As a loop the same chore leaves a window of 0 to 4, so at time 2 there is 4
    // - 2 = 2 left.
    const Case cases[] = {
        {BGMTransitionEntry::eStart, 1.0f, 3.0f, 1.0f},
        {BGMTransitionEntry::eLoop, 0.0f, 4.0f, 2.0f},
    };
    for (const Case& c : cases) {
        DCArray<BGMTransitionEntry> sequence;
        sequence.PushBack(Entry(c.kind, start));
        Ptr<PC> top;
        mpAnimator->TransitionBGM(top, sequence, Handle<BlendGraphManager>(), 4.0f);
        EXPECT_EQ(mpAnimator->mfTransitionWindowStart, c.start) << c.kind;
        EXPECT_EQ(mpAnimator->mfTransitionWindowEnd, c.end) << c.kind;
        top->SetTime(2.0f);
        EXPECT_FLOAT_EQ(mpAnimator->GetTransitionTimeLeft(), c.leftAtTwo) << c.kind;
    }
}

TEST_F(WalkMotion, TheTargetSnapsWhenCloseAndPullsHalfWayWithoutAController) {
    SetKey(K::kIdle, Anim("idle.anm"));
    mpAnimator->PlayBlendIdle(Anim("blend.anm"));
    ASSERT_NE(mpAnimator->mpBlendIdleController, nullptr);
    // Put at 0 so that the 1 expected at the end shows that reaching the target has restarted the
    // blend idle.
    mpAnimator->mpBlendIdleController->SetContribution(0.0f);
    const Vector3 target(4.0f, 2.0f, 6.0f);
    mpAnimator->SetTransitionTarget(target);
    EXPECT_TRUE(mpAnimator->IsMovingToTransitionTarget());
    Vector3 out;
    // No transition controller is playing, so there is no remaining time to spread the distance
    // over and the position goes half way: from (0, 2, 0) towards (4, 2, 6) gives x = 2 and z = 3.
    mpAnimator->ConstrainPosition(out, Vector3(0.0f, 2.0f, 0.0f), 0.05f);
    EXPECT_NEAR(out.x, 2.0f, 1e-5f);
    EXPECT_NEAR(out.z, 3.0f, 1e-5f);
    // Each axis is off by 0.005, about 0.009 in all. That is near enough to snap, so the result is
    // compared exactly and bit 0x4, the pull towards the target, is cleared.
    mpAnimator->ConstrainPosition(out, Vector3(4.005f, 2.005f, 5.995f), 0.05f);
    EXPECT_EQ(out.x, target.x);
    EXPECT_EQ(out.z, target.z);
    EXPECT_FALSE(mpAnimator->mFlags & 0x4) << "reached";
    EXPECT_EQ(mpAnimator->mpBlendIdleController->GetContribution(), 1.0f) << "the blend idle restarts";
}

// ---- position constraint, forward velocity, shutdown ----------------------------------------

TEST_F(WalkMotion, TheWalkBoxesHoldTheAgentAndAWallWithinTheSlideAngleStopsTheWalk) {
    auto boxes = std::make_unique<WalkBoxes>(walkboxestest::Loaded(walkboxestest::QuadGrid(1, 1, 4.0f)));
    const HandleBase handle = choretest::CacheObject(boxes.release(), "motion.wbox");
    SetKey(K::kWalkBoxes, Handle<WalkBoxes>(handle));
    mpAnimator->mbClampToWalkBoxes = true;
    mPlayer.mState = WalkModePlayer::eLooping;
    Attach(WalkAnimator::eMode_Freewalk, mPlayer);
    // The agent stands 0.05 in front of the edge z = 4, so the steps of 0.5 below cross it at
    // either angle.
    mpHero->GetNode()->SetWorldTransform(Transform(Quaternion(), Vector3(2.3f, 0.0f, 3.95f)), true);
    Vector3 out;
    mpAnimator->ConstrainPosition(out, Vector3(1.0f, 0.3f, 1.0f), 0.1f);
    EXPECT_NEAR(out.y, 0.0f, 1e-5f) << "on the triangle's surface";
    EXPECT_FALSE(mpAnimator->mbOffWalkBoxes);

    struct Case {
        float degreesToWall;
        bool stops;
    };
    // One 4 x 4 quad: the wall is its edge z = 4, along x.
    const Case cases[] = {{10.0f, true}, {30.0f, false}};
    for (const Case& c : cases) {
        mPlayer.mCalls.clear();
        // Reset so that a heading read below was set by this case. A heading is measured from z,
        // so a wall along x reads as half a turn of pi, with either sign.
        mpAnimator->mfWallHeading = 0.0f;
        const float a = c.degreesToWall * WalkAnimator::kDegreesToRadians;
        const Vector3 proposed(2.3f + 0.5f * std::cos(a), 0.0f, 3.95f + 0.5f * std::sin(a));
        mpAnimator->ConstrainPosition(out, proposed, 0.1f);
        EXPECT_TRUE(mpAnimator->mbOffWalkBoxes);
        EXPECT_NEAR(out.z, 4.0f, 1e-4f) << "the nearest point on the boxes";
        EXPECT_EQ(mPlayer.Called("stop"), c.stops) << c.degreesToWall;
        if (c.stops) {
            EXPECT_NEAR(std::fabs(mpAnimator->mfWallHeading), 3.14159265f / 2.0f, 1e-4f);
        }
    }
    // Beyond the height window the proposed point stands, off the boxes.
    mpAnimator->ConstrainPosition(out, Vector3(1.0f, -5.0f, 1.0f), 0.1f);
    EXPECT_EQ(out.y, -5.0f);
    EXPECT_TRUE(mpAnimator->mbOffWalkBoxes);
    struct Snap {
        float height;
        float expected;
    };
    // From a height of 0.5 the agent is set down on the surface at 0; from 5 the surface is out of
    // reach and the agent stays where it is.
    for (const Snap& snap : {Snap{0.5f, 0.0f}, Snap{5.0f, 5.0f}}) {
        mpHero->GetNode()->SetWorldTransform(Transform(Quaternion(), Vector3(1.0f, snap.height, 1.0f)), true);
        mpAnimator->SnapToWalkBoxes();
        EXPECT_NEAR(mpHero->GetNode()->GetGlobalPosition().y, snap.expected, 1e-5f) << snap.height;
    }
    // A deferred transition leaves the walk boxes in charge.
    mpAnimator->mFlags |= 0x1 | 0x4 | 0x8;
    mpAnimator->ConstrainPosition(out, Vector3(1.0f, 0.5f, 1.0f), 0.1f);
    EXPECT_NEAR(out.y, 0.0f, 1e-5f);
}

// Without a forward animation there is no root motion to measure, so the multiplier itself stands
// in as the speed along z. The run flag selects which multiplier, while GetWalkVelocity gives the
// walk one.
TEST_F(WalkMotion, TheForwardVelocityWithoutAnAnimationIsTheWalkOrRunMultiplier) {
    ASSERT_EQ(mpAnimator->mpForwardRootValue, nullptr);
    mpAnimator->mbUseRunSpeed = true;
    EXPECT_EQ(mpAnimator->GetForwardAnimVelocity().z, mpAnimator->mfRunSpeedMultiplier);
    mpAnimator->mbUseRunSpeed = false;
    EXPECT_EQ(mpAnimator->GetForwardAnimVelocity().z, mpAnimator->mfWalkSpeedMultiplier);
    EXPECT_EQ(mpAnimator->GetWalkVelocity().z, mpAnimator->mfWalkSpeedMultiplier);
}

TEST_F(WalkMotion, KillingAllControllersLeavesOnlyTheOverlayAndNoLock) {
    gManagersUseHeadTurn = true;
    gManagerIdle = Anim("blend.anm");
    const HandleBase walk = CacheManager("walk.bgm");
    const HandleBase path = CacheManager("path.bgm");
    SetKey(K::kFreewalkManager, Handle<BlendGraphManager>(walk));
    SetKey(K::kPathingManager, Handle<BlendGraphManager>(path));
    SetKey(K::kIdle, Anim("idle.anm"));
    SetKey(K::kOverlay, Anim("overlay.anm"));
    // The freewalk key was written first, so its player is the first one made. The list of made
    // players still holds it after the shutdown, which lets the call record be read at the end.
    Player* freewalk = gMadePlayers.front().get();
    ASSERT_NE(mpAnimator->mpHeadTurnController, nullptr);
    mpAnimator->KillAllControllers();
    for (const Ptr<PC>* c : {&mpAnimator->mpIdleController, &mpAnimator->mpBlendIdleController,
                             &mpAnimator->mpFreewalkController, &mpAnimator->mpPathingController,
                             &mpAnimator->mpHeadTurnController, &mpAnimator->mpTopLevelController})
        EXPECT_EQ(*c, nullptr);
    // The overlay is no part of the locomotion, so it is the one controller that survives the
    // shutdown.
    EXPECT_NE(mpAnimator->mpOverlayController, nullptr);
    EXPECT_EQ(mpAnimator->mpHeadTurnAnimation, nullptr);
    EXPECT_EQ(mpAnimator->mpHeadTurnValue, nullptr);
    EXPECT_TRUE(freewalk->Called("shutdown"));
    EXPECT_EQ(Locks(walk), 0);
    EXPECT_EQ(Locks(path), 0);
    EXPECT_TRUE(gPlayers.empty()) << "every player removed";
}

// ---- the per-frame passes ---------------------------------------------------------------------

TEST_F(WalkMotion, TheForwardLayerFollowsTheAgentsMotion) {
    SetKey(K::kForward, Anim("forward.anm"));
    PC* forward = mpAnimator->mpForwardController.get();
    ASSERT_NE(forward, nullptr);
    Node* node = mpHero->GetNode();
    // The offset is turned by the agent's rotation, so dz is a step along the agent's own forward
    // axis whatever its heading.
    const auto moveBy = [&](float dz) {
        Transform world = node->GetGlobalTransform();
        world.mTrans = world.mTrans + Vector3(0.0f, 0.0f, dz) * world.mRot;
        node->SetWorldTransform(world, true);
    };
    struct Case {
        const char* name;
        std::function<void()> arrange;
        float dz;
        std::function<bool()> expected;
    };
    WalkAnimator& a = *mpAnimator;
    // The cases run in order and build on each other: the third finds the contribution at 0
    // because the second faded it there. With a fade time and a frame of 0.1 each, a fade is 0.1 /
    // 0.1 = 1, so one frame takes it all the way.
    const Case cases[] = {
        {"moving plays it paused under the walk's clock, advanced by dt", [&] { forward->SetTime(0.0f); },
         0.1f,
         [&] { return forward->TestFlags(PC::ePaused) && std::fabs(forward->GetTime() - 0.1f) < 1e-5f; }},
        {"standing still fades it by dt / fade time", [&] { forward->SetContribution(1.0f); }, 0.0f,
         [&] { return std::fabs(forward->GetContribution() - 0.0f) < 1e-5f; }},
        {"at contribution 0 it stops at time 0", [&] { forward->SetTime(0.5f); }, 0.0f,
         [&] { return forward->GetTime() == 0.0f && !forward->TestFlags(PC::ePaused); }},
        {"ResetMotion stops it at once",
         [&] {
             forward->SetContribution(1.0f);
             forward->SetTime(0.5f);
             a.ResetMotion();
         },
         0.1f, [&] { return forward->GetTime() == 0.0f && !a.mbResetMotion; }},
        {"the engine-wide switch off: never played",
         [&] {
             // This switch is static and would outlive the test, so the check of this case turns
             // it on again before it answers.
             WalkAnimator::sbForwardMotionEnabled = false;
             forward->SetContribution(0.0f);
         },
         0.1f,
         [&] {
             WalkAnimator::sbForwardMotionEnabled = true;
             return forward->GetTime() == 0.0f;
         }},
        {"bit 0x2 skips one frame and is cleared",
         [&] {
             a.mFlags |= 0x2;
             forward->SetTime(0.3f);
         },
         0.1f, [&] { return !(a.mFlags & 0x2) && forward->GetTime() == 0.3f; }},
        {"a frame of no time (the engine's time scale at 0) neither fades nor advances it, and takes the "
         "agent's pose",
         [&] {
             forward->SetContribution(0.5f);
             forward->SetTime(0.3f);
             // The engine's time scale is global as well and is put back to 1 by this case's
             // check. The previous position must still follow the agent in a frame of no time;
             // otherwise the 0.4 moved here would count as motion in the next frame.
             Scene::SetGlobalTimeScale(0.0f);
         },
         0.4f,
         [&] {
             Scene::SetGlobalTimeScale(1.0f);
             const Vector3 at = node->GetGlobalTransform().mTrans;
             return std::fabs(forward->GetContribution() - 0.5f) < 1e-6f && forward->GetTime() == 0.3f &&
                    (a.mPrevPos - at).LengthSquared() < 1e-12f;
         }},
    };
    a.mfLayerFadeTime = 0.1f;
    // Gives the pass a previous pose to measure from, so the first case sees its own step of 0.1
    // and nothing earlier.
    mpAnimator->UpdateLayers(0.1f);
    for (const Case& c : cases) {
        c.arrange();
        moveBy(c.dz);
        mpAnimator->UpdateLayers(0.1f);
        EXPECT_TRUE(c.expected()) << c.name;
    }
}

// The frame of 0.01 is kept short so that an ordinary fade could barely have begun. With blend
// fades off, the pathing layer must go from 1 to 0 and the blend idle from 0 to 1 within that
// single frame.
TEST_F(WalkMotion, BlendFadesOffCompleteTheLayerFadesInOneFrame) {
    mpAnimator->PlayBlendIdle(Anim("blend.anm"));
    SetKey(K::kBlendFades, false);
    PC* pathing = Attach(WalkAnimator::eMode_Pathing, mPlayer);
    pathing->SetContribution(1.0f);
    mpAnimator->mpBlendIdleController->SetContribution(0.0f);
    mpAnimator->UpdateLayers(0.01f);
    EXPECT_EQ(pathing->GetContribution(), 0.0f);
    EXPECT_EQ(mpAnimator->mpBlendIdleController->GetContribution(), 1.0f);
}

// Moving back by 0.1 in 0.1 s is -1 unit per second; against the root's 2 units that is a rate of
// -0.5. Clamping raises it to the minimum of 0.5, so the time goes from 1 to 1.05 and the
// animation does not run backwards.
TEST_F(WalkMotion, ABackwardForwardRateIsRaisedToTheMinimum) {
    SetKey(K::kForward, Anim("forward.anm"));
    PC* forward = mpAnimator->mpForwardController.get();
    ASSERT_NE(forward, nullptr);
    // The root travels 2 units forward over the animation.
    KeyframedValue<Transform> root;
    KeyframedValue<Transform>::Sample sample;
    sample.mTangentMode = eTangentKnot;
    sample.mValue = Transform(Quaternion(), Vector3(0.0f, 0.0f, 2.0f));
    root.mSamples.PushBack(sample);
    mpAnimator->mpForwardRootValue = &root;
    mpAnimator->mbClampForwardRate = true;
    mpAnimator->mfMinForwardRate = 0.5f;
    // This pass records the agent's pose before the step back. The animation time is set
    // afterwards so that the pass cannot move it.
    mpAnimator->UpdateLayers(0.1f);
    forward->SetTime(1.0f);
    Node* node = mpHero->GetNode();
    Transform world = node->GetGlobalTransform();
    world.mTrans = world.mTrans + Vector3(0.0f, 0.0f, -0.1f) * world.mRot;
    node->SetWorldTransform(world, true);
    mpAnimator->UpdateLayers(0.1f);
    EXPECT_NEAR(forward->GetTime(), 1.0f + 0.5f * 0.1f, 1e-5f) << "rate -0.5 raised to 0.5";
    // The animator points to a local variable here, and it outlives this function, so the pointer
    // is taken back before the variable goes.
    mpAnimator->mpForwardRootValue = nullptr;
}

TEST_F(WalkMotion, TheLocomotionPassSkipsOtherAgentsAndStoppedScenes) {
    mpAnimator->mbOverTheShoulder = false;
    Attach(WalkAnimator::eMode_Freewalk, mPlayer);
    Input(1.0f, 0.0f);
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::function<void()> restore;
        bool updates;
    };
    // Each case undoes its change before the next one runs, so a skipped update has exactly one
    // cause. The last one gives the animator another agent, for which it is not the registered
    // animator.
    const Case cases[] = {
        {"the registered agent in an active scene", [] {}, [] {}, true},
        {"an inactive scene", [&] { mpScene->mbActive = false; }, [&] { mpScene->mbActive = true; }, false},
        {"a time scale of 0", [&] { mpScene->SetTimeScale(0.0f); }, [&] { mpScene->SetTimeScale(1.0f); },
         false},
        {"an agent that is not the registered one",
         [&] { mpAnimator->mpAgent = scenetest::Find("Sidekick"); }, [&] { mpAnimator->mpAgent = mpHero; },
         false},
    };
    for (const Case& c : cases) {
        // An advance recorded on the player is the sign that the pass has reached this animator,
        // so the record starts empty for each case.
        mPlayer.mAdvances.clear();
        c.arrange();
        mpAnimator->UpdateLocomotion(0.1f);
        c.restore();
        EXPECT_EQ(!mPlayer.mAdvances.empty(), c.updates) << c.name;
    }
}

TEST_F(WalkMotion, BothPassesOverFiftyAnimatorsAllocateNothingAfterTheFirstFrame) {
    // The players outlive the animators, whose shutdown reaches them.
    std::vector<std::unique_ptr<Player>> players;
    std::vector<std::unique_ptr<WalkAnimator>> animators;
    // These 49 and the fixture's own animator make the fifty.
    for (int32_t i = 0; i < 49; ++i) {
        animators.push_back(std::make_unique<WalkAnimator>());
        WalkAnimator* a = animators.back().get();
        a->mpAgent = mpHero;
        a->mbUseNewWalkAnimator = true;
        players.push_back(std::make_unique<Player>());
        // The double's own records take their room up front.
        players.back()->mCalls.reserve(16);
        players.back()->mAdvances.reserve(16);
        a->mpFreewalkController = NewController(players.back().get());
    }
    mPlayer.mCalls.reserve(16);
    mPlayer.mAdvances.reserve(16);
    Attach(WalkAnimator::eMode_Freewalk, mPlayer);
    SetKey(K::kForward, Anim("forward.anm"));
    Input(1.0f, 10.0f);
    // The first frame may allocate, for instance to grow lists or create keys; the count starts
    // after both passes have run once.
    WalkAnimator::UpdateAllLocomotion(0.1f);
    WalkAnimator::UpdateAllLayers(0.1f);
    // The counter belongs to the calling thread, so other threads do not disturb it. The reading
    // between the two passes shows which of them allocated if the test fails.
    const uint64_t before = Memory::GetThreadAllocationCount();
    WalkAnimator::UpdateAllLocomotion(0.1f);
    const uint64_t mid = Memory::GetThreadAllocationCount();
    WalkAnimator::UpdateAllLayers(0.1f);
    EXPECT_EQ(mid, before);
    EXPECT_EQ(Memory::GetThreadAllocationCount(), before);
    // The agent belongs to the scene and not to these extra animators, so it is detached before
    // they are destroyed.
    for (auto& a : animators)
        a->mpAgent = nullptr;
}

namespace walkmotion_test {

// A box 1 wide and deep and 2 high, standing on the agent's origin, given out for any agent that
// is asked about.
bool UnitBox(Agent*, BoundingBox& box) {
    box.mMin = Vector3(-0.5f, 0.0f, -0.5f);
    box.mMax = Vector3(0.5f, 2.0f, 0.5f);
    return true;
}
int gCollisions = 0;
void CountCollision(Agent*, const Vector3*, const Vector3*, Agent*) { ++gCollisions; }

}  // namespace walkmotion_test

// Hero has a physics body before the pathing key is written, Sidekick has none. Both get the same
// manager and a pathing controller, but a collision slot needs a body to hang on, and the key must
// not create one.
TEST_F(WalkMotion, APathingManagerRegistersTheCollisionSlotOnlyForAnAgentWithABody) {
    PhysicsWorld::InstallAllocator();
    PhysicsObject::RegisterModule(location.get());
    PhysicsWorld::Install();
    PhysicsObject::SetSelectionBoxQuery(&UnitBox);
    // The current set of doubles is copied and one entry replaced, so the others stay as the
    // fixture installed them.
    WalkAnimator::TestDoubles services = WalkAnimator::GetTestDoubles();
    services.mpAgentCollision = &CountCollision;
    WalkAnimator::SetTestDoubles(services);
    ASSERT_NE(PhysicsObject::Create(mpHero), nullptr);
    Agent* sidekick = scenetest::Find("Sidekick");
    WalkAnimator* other = WalkAnimator::FindForAgent(sidekick);
    const HandleBase manager = CacheManager("path.bgm");
    SetKey(K::kPathingManager, Handle<BlendGraphManager>(manager));
    SetKey(K::kPathingManager, Handle<BlendGraphManager>(manager), sidekick);
    ASSERT_NE(other->mpPathingController, nullptr);
    PhysicsWorld* world = PhysicsWorld::Get(mpScene, false);
    ASSERT_NE(world, nullptr);
    EXPECT_TRUE(world->IsRegisteredForCollision(world->FindObject(mpHero)));
    EXPECT_EQ(world->FindObject(sidekick), nullptr) << "no body, no registration";
    // The query is registered outside the fixture and would stay in force for later tests.
    PhysicsObject::SetSelectionBoxQuery(nullptr);
}

// Runs the whole chain in frame order, locomotion, then layers, then the controllers, with a
// player that came from a manager key. The slots 6.16 and 6.21 are checked first.
TEST_F(WalkMotion, FramesOfBothPassesWalkTheAgentFromInputToStop) {
    EXPECT_NE(EngineSteps::GetSlot(ePhase_Frame, "6.16"), nullptr);
    EXPECT_NE(EngineSteps::GetSlot(ePhase_Frame, "6.21"), nullptr);
    gManagerIdle = Anim("blend.anm");
    SetKey(K::kFreewalkManager, Handle<BlendGraphManager>(CacheManager("walk.bgm")));
    Player* player = gMadePlayers.back().get();
    // Lets the double change its state when it is commanded, so the start command shows as
    // eStarting after one frame.
    player->mbFollowCommands = true;
    PC* freewalk = mpAnimator->mpFreewalkController.get();
    ASSERT_NE(freewalk, nullptr);
    const auto frame = [] {
        WalkAnimator::UpdateAllLocomotion(0.05f);
        WalkAnimator::UpdateAllLayers(0.05f);
        PC::UpdateAll(0.05f, 0.05f);
    };
    Input(1.0f, 45.0f);
    frame();
    EXPECT_TRUE(player->Called("start and loop"));
    EXPECT_EQ(player->mState, WalkModePlayer::eStarting);
    EXPECT_GT(freewalk->GetContribution(), 0.0f);
    // The test itself moves the player on from its start to the loop. Three more frames of 0.05
    // bring the total to 0.2 s, by which time the mode has to be faded in completely.
    player->mState = WalkModePlayer::eLooping;
    for (int i = 0; i < 3; ++i)
        frame();
    EXPECT_EQ(freewalk->GetContribution(), 1.0f) << "faded in";
    EXPECT_TRUE(mpAnimator->mSteeringFlags & 0x1) << "the loop steers";
    EXPECT_FALSE(Near(mpAnimator->mSteeringRotation, Quaternion()));
    EXPECT_TRUE(gMoverFlags & 0x10);

    Input(0.0f, 0.0f);
    int frames = 0;
    // The limit of 20 ends the loop if the stop never comes; the comparison below then fails
    // instead of the test hanging.
    while (!player->Called("stop") && frames < 20) {
        frame();
        ++frames;
    }
    EXPECT_EQ(frames, mpAnimator->mMaxStillFrames) << "the stop graph after the still frames";
}

TEST_F(WalkMotion, TheTransitionScriptFunctionsStartTargetAndAnswer) {
    CacheNamedChore("start.chore", 2.0f);
    // The vector goes in as a Lua global so that the script lines below can pass it by name.
    ScriptManager::PushVector3(L, Vector3(1.0f, 2.0f, 3.0f));
    lua_setglobal(L, "kTarget");
    // A start chore alone with a time equal to its length of 2 is played directly, so the
    // controller carries the chore's own name and not that of a generated one. The last two
    // arguments ask for a target and give its position, which sets bit 0x4.
    RunLua("kTop = AgentTransitionBGM('Hero', 'start.chore', nil, nil, 2, nil, true, kTarget)");
    ASSERT_NE(mpAnimator->mpTopLevelController, nullptr);
    EXPECT_EQ(mpAnimator->mpTopLevelController->GetName(), Symbol("start.chore"));
    EXPECT_TRUE(mpAnimator->mFlags & 0x4);
    EXPECT_TRUE(scenetest::Near(mpAnimator->mTransitionTargetPos, {1, 2, 3}));
    lua_getglobal(L, "kTop");
    EXPECT_FALSE(lua_isnil(L, -1)) << "the controller comes back";
    lua_pop(L, 1);
    RunLua("AgentTransitionBGM('Hero', 'start.chore', nil, nil, 2)");
    EXPECT_FALSE(mpAnimator->mFlags & 0x4) << "no target clears the old one";
    // A target asked for but not readable as a vector is the origin.
    RunLua("AgentTransitionBGM('Hero', 'start.chore', nil, nil, 2, nil, true, 'up there')");
    EXPECT_TRUE(mpAnimator->mFlags & 0x4);
    EXPECT_TRUE(scenetest::Near(mpAnimator->mTransitionTargetPos, {0, 0, 0}));
    RunLua("AgentTransitionBGM('Hero', 'start.chore', nil, nil, 2)");
    EXPECT_FALSE(mpAnimator->mFlags & 0x4);

    // Active while the freewalk controller's graph runs, whether or not it
    // could hand over to a transition now.
    Attach(WalkAnimator::eMode_Freewalk, mPlayer);
    struct Active {
        int32_t mState;
        bool mbCanTransitionOut;
        bool mbActive;
    };
    // The hand-over flag takes both values for inactive and for running players, and the answer
    // follows the state alone.
    const Active cases[] = {
        {WalkModePlayer::eInactive, false, false},
        {WalkModePlayer::eInactive, true, false},
        {WalkModePlayer::eLooping, false, true},
        {WalkModePlayer::eStopping, true, true},
    };
    for (const Active& c : cases) {
        mPlayer.mState = c.mState;
        mPlayer.mbCanTransitionOut = c.mbCanTransitionOut;
        RunLua("kActive = AgentBGMActive('Hero')");
        lua_getglobal(L, "kActive");
        EXPECT_EQ(bool(lua_toboolean(L, -1)), c.mbActive) << c.mState << " " << c.mbCanTransitionOut;
        lua_pop(L, 1);
    }
    mPlayer.mState = WalkModePlayer::eLooping;
    mpAnimator->mbUseNewWalkAnimator = false;
    RunLua("kActive = AgentBGMActive('Hero')");
    lua_getglobal(L, "kActive");
    EXPECT_FALSE(lua_toboolean(L, -1)) << "the walk graphs are off";
    lua_pop(L, 1);
    mpAnimator->mbUseNewWalkAnimator = true;
    choretest::LogCapture log;
    // A position not readable as a vector sets the origin as the target.
    RunLua("AgentSetBGMTransitionTarget('Hero', kTarget)");
    ASSERT_TRUE(scenetest::Near(mpAnimator->mTransitionTargetPos, {1, 2, 3}));
    // Cleared by hand, because the call before has set it and the next one must be seen to set it
    // again.
    mpAnimator->mFlags &= ~0x4u;
    RunLua("AgentSetBGMTransitionTarget('Hero', true)");
    EXPECT_TRUE(log.Has("AgentSetBGMTransitionTarget: the position is not a vector"));
    EXPECT_TRUE(mpAnimator->mFlags & 0x4);
    EXPECT_TRUE(scenetest::Near(mpAnimator->mTransitionTargetPos, {0, 0, 0}));
    RunLua("AgentBGMActive('Plain')");
    EXPECT_TRUE(log.Has("AgentBGMActive: the agent has no walk animator"));
}

// Either a running transition, bit 0x1, or a pending target, bit 0x4, is enough for a yes. Bits
// 0x8, 0x20 and 0x80 do not count, even together. An agent without a walk animator and a name that
// matches no agent both answer false.
TEST_F(WalkMotion, TransitioningHoldsWhileATransitionRunsOrATargetIsSet) {
    const auto transitioning = [this](const char* agent) {
        RunLua((std::string("kTransitioning = AgentBGMTransitioning('") + agent + "')").c_str());
        lua_getglobal(L, "kTransitioning");
        const bool on = lua_toboolean(L, -1);
        lua_pop(L, 1);
        return on;
    };
    const struct {
        uint32_t mFlags;
        bool mbTransitioning;
    } cases[] = {{0x0, false}, {0x1, true}, {0x4, true}, {0x5, true}, {0x8 | 0x20 | 0x80, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mFlags);
        // Replaces the low eight bits and keeps the rest, so each case sets exactly the flags
        // under test.
        mpAnimator->mFlags = (mpAnimator->mFlags & ~0xFFu) | c.mFlags;
        EXPECT_EQ(transitioning("Hero"), c.mbTransitioning);
    }
    EXPECT_FALSE(transitioning("Plain")) << "no walk animator";
    EXPECT_FALSE(transitioning("nobody"));
}

TEST_F(WalkMotion, ShutdownTakesTheRetiredTransitionsAndTheirCallbacksAlong) {
    const HandleBase start = CacheNamedChore("start.chore", 2.0f);
    const HandleBase loop = CacheNamedChore("loop.chore", 0.5f);
    DCArray<BGMTransitionEntry> looping;
    looping.PushBack(Entry(BGMTransitionEntry::eStart, start));
    looping.PushBack(Entry(BGMTransitionEntry::eLoop, loop));
    Ptr<PC> first, second;
    mpAnimator->TransitionBGM(first, looping, Handle<BlendGraphManager>(), -1.0f);
    mpAnimator->TransitionBGM(second, looping, Handle<BlendGraphManager>(), -1.0f);
    // The first call leaves its loop waiting for the intro, which is one entry. The second retires
    // the first transition and adds its own waiting loop, which makes three.
    ASSERT_EQ(WalkAnimator::GetRetiringTransitions().size(), 3u)
        << "two waiting loops and the first transition";
    mpAnimator->KillAllControllers();
    EXPECT_TRUE(WalkAnimator::GetRetiringTransitions().empty());
    EXPECT_TRUE(first->TestFlags(PC::eFinished)) << "killed";
    EXPECT_TRUE(second->TestFlags(PC::eFinished));
    EXPECT_EQ(mpAnimator->mpTopLevelController, nullptr);
    // The local references keep both controllers alive after the shutdown. RemoveByTarget returns
    // how many callbacks it took out, so 0 means that none was left pointing at the animator,
    // which could otherwise be called after it is gone.
    for (PC* c : {first.get(), second.get()}) {
        EXPECT_EQ(c->GetStopCallbacks().RemoveByTarget(mpAnimator), 0u) << "no callback reaches the animator";
        EXPECT_EQ(c->GetFadeCallbacks().RemoveByTarget(mpAnimator), 0u);
    }
}
