// The walk animator on agents of a scene: who gets one, binding and
// rebinding, the preload, the priority script functions, destruction, the
// speed scales; the module file and its key callbacks; the layers (priorities,
// idle rates, restarts, hiding, talk, overlay locks, the forward override);
// the look-at node, target and shadow agents and the pose cache; the mode
// requests and queries against a player double; and a few frames end to end.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "animation/choretest.h"
#include "animation/posetest.h"
#include "gameengine/animation/chore/animationmanager.h"
#include "gameengine/animation/mixer/animationmixer.h"
#include "gameengine/animation/chore/choreinst.h"
#include "gameengine/animation/lookat/procedurallookat.h"
#include "gameengine/animation/skeleton/skeletoninstance.h"
#include "gameengine/animation/skeleton/skeletonpose.h"
#include "gameengine/animation/walk/walkanimator.h"
#include "gameengine/animation/walk/walkanimatornames.h"
#include "gameengine/app/shell/gameengine.h"
#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/meta/system/callbacks/delegate.h"
#include "gameengine/meta/resources/handlecollector.h"
#include "gameengine/meta/system/types/metamath.h"
#include "gameengine/meta/hosted/node.h"
#include "gameengine/script/runtime/objects/locationinfo.h"
#include "gameengine/script/runtime/functions/scriptcall.h"
#include "scene/scenetest.h"
#include "scene/walkanimatortest.h"

// ---- life cycle --------------------------------------------------------------------------------

TEST_F(WalkAnimators, OnlyAgentsInheritingTheModuleGetOneWithItsCallbacksAndPose) {
    // The plain agent is the control: it has no animator and no callback on the idle key, so the
    // count of 1 on the hero's set can only come from the hero's own animator.
    Agent* plain = scenetest::Find("Plain");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(WalkAnimator::FindForAgent(plain), nullptr);
    EXPECT_EQ(Props(plain)->GetNumKeyCallbacks(K::kIdle), 0);
    EXPECT_EQ(Props()->GetNumKeyCallbacks(K::kIdle), 1);
    // The two in the list are the hero's and the sidekick's. The hero's comes first because the
    // list keeps construction order.
    EXPECT_EQ(WalkAnimator::GetList().GetCount(), 2);
    EXPECT_EQ(WalkAnimator::GetList().GetHead(), mpAnimator) << "construction order";
    // The previous position is checked against the literal and against the agent's world
    // transform, which shows that the animator starts from where the agent stands and not from the
    // origin.
    const Transform world = Agent::GetGlobalTransform(mpHero);
    EXPECT_TRUE(scenetest::Near(mpAnimator->mPrevPos, Vector3(1, 2, 3)));
    EXPECT_TRUE(scenetest::Near(mpAnimator->mPrevPos, world.mTrans));
    EXPECT_NEAR(mpAnimator->mPrevQuat.y, world.mRot.y, 1e-5f);
    EXPECT_NEAR(mpAnimator->mPrevQuat.w, world.mRot.w, 1e-5f);
}

// Callbacks are counted per key and per property set. The sidekick already has its own animator,
// so its idle count goes 1, 2, 1 while the hero's goes 1, 0, 1 as this animator moves over and
// back.
TEST_F(WalkAnimators, BindingASecondAgentRemovesTheFirstSetsCallbacks) {
    Agent* sidekick = scenetest::Find("Sidekick");
    ASSERT_NE(sidekick, nullptr);
    EXPECT_EQ(Props(sidekick)->GetNumKeyCallbacks(K::kIdle), 1) << "its own animator";
    mpAnimator->SetAgent(sidekick);
    EXPECT_EQ(Props()->GetNumKeyCallbacks(K::kIdle), 0);
    // A second key is checked as well, so that a removal covering just the idle key would not
    // pass.
    EXPECT_EQ(Props()->GetNumKeyCallbacks(K::kOverTheShoulder), 0);
    EXPECT_EQ(Props(sidekick)->GetNumKeyCallbacks(K::kIdle), 2);
    // Binding back must take away this animator's callbacks and leave the sidekick's own one; a
    // removal by key alone would bring the count to 0 here.
    mpAnimator->SetAgent(mpHero);
    EXPECT_EQ(Props(sidekick)->GetNumKeyCallbacks(K::kIdle), 1);
    EXPECT_EQ(Props()->GetNumKeyCallbacks(K::kIdle), 1);
}

TEST_F(WalkAnimators, ThePreloadSucceedsOnlyWhenEveryDependentLoadAnswersOne) {
    // With a loadable idle and no manager the preload answers true, which is the baseline for the
    // failure below.
    SetKey(K::kIdle, Anim("idle.anm"));
    EXPECT_TRUE(mpAnimator->PreloadResources());
    // A manager handle whose type has nothing to load answers 2, which fails.
    SetKey(K::kFreewalkManager, Handle<BlendGraphManager>(ResourceAddress(Symbol("walk.bgm")),
                                                          GetMetaClassDescription<BlendGraphManager>()));
    // Without this check a key that never reached the animator would be hard to tell from a
    // preload that ignores the manager.
    ASSERT_TRUE(mpAnimator->HasFreewalkManager());
    EXPECT_FALSE(mpAnimator->PreloadResources());
    EXPECT_NE(mpAnimator->mpIdleController, nullptr) << "a failed preload changes nothing else";
}

TEST_F(WalkAnimators, ThePriorityFunctionsSetTheSchemeAndTheForwardAndEyePriorities) {
    struct Case {
        const char* mCall;
        int32_t mForward;
        int32_t mEyes;
    };
    // Leaving the argument out counts as true. In every case the eyes sit one above the forward
    // layer: -549 and -548, or -599 and -598.
    for (const Case& c : {Case{"WalkAnimatorUsePrioritiesVer2()", -549, -548},
                          Case{"WalkAnimatorUsePrioritiesVer2(false)", -599, -598},
                          Case{"WalkAnimatorUsePrioritiesVer2(true)", -549, -548},
                          // A given nil is a false boolean, not an absent one.
                          Case{"WalkAnimatorUsePrioritiesVer2(nil)", -599, -598}}) {
        SCOPED_TRACE(c.mCall);
        // The scheme and both priorities are static, so without the reset a case could pass on the
        // values the one before it left behind.
        WalkAnimator::ResetGlobals();
        RunLua(c.mCall);
        // The scheme becomes 3 whatever the argument says; the boolean chooses nothing but the
        // pair of priorities.
        EXPECT_EQ(WalkAnimator::sPriorityScheme, 0x3u);
        EXPECT_EQ(WalkAnimator::sForwardPriority, c.mForward);
        EXPECT_EQ(WalkAnimator::sEyePriority, c.mEyes);
    }
    WalkAnimator::ResetGlobals();
    // The call's results are gathered into a table and joined, so "1,a" proves both the number of
    // returned values and their order.
    RunLua("back = table.concat({WalkAnimatorUseCurrentPriorities(1, 'a')}, ',')");
    EXPECT_EQ(WalkAnimator::sPriorityScheme, 0x3u);
    EXPECT_EQ(WalkAnimator::sForwardPriority, -599);
    lua_getglobal(L, "back");
    EXPECT_STREQ(lua_tostring(L, -1), "1,a") << "its arguments come back";
    // The pop balances the lua_getglobal above, so the stack is back at its former height.
    lua_pop(L, 1);
}

TEST_F(WalkAnimators, TheScriptSettersReachTheAgentsAnimatorAndAnUnreadablePositionIsTheOrigin) {
    // The vector is put into a global because the script strings below can name it but cannot
    // build one themselves.
    ScriptManager::PushVector3(L, Vector3(4, 5, 6));
    lua_setglobal(L, "kSpot");
    // This function takes no agent: the switch is a static of the class, so it holds for every
    // animator at once. The functions after it name the agent they change.
    RunLua("EnableWalkAnimator1(false)");
    EXPECT_FALSE(WalkAnimator::sbForwardMotionEnabled);
    RunLua("EnableWalkAnimator1(true)");
    EXPECT_TRUE(WalkAnimator::sbForwardMotionEnabled);
    RunLua("AgentSetRunning('Hero', true)");
    EXPECT_TRUE(mpAnimator->mbUseRunSpeed);
    RunLua("AgentSetRunning('Hero', false)");
    EXPECT_FALSE(mpAnimator->mbUseRunSpeed);
    RunLua("AgentSetWalkAnimatorPrevPos('Hero', kSpot)");
    EXPECT_TRUE(scenetest::Near(mpAnimator->mPrevPos, {4, 5, 6}));
    // An agent without an animator, or nobody: logged, nothing changes.
    choretest::LogCapture log;
    // Three ways to miss: an agent without an animator, a name no agent has, and no arguments at
    // all. The hero must still be walking and at (4, 5, 6) after them.
    for (const char* call : {"AgentSetRunning('Plain', true)", "AgentSetRunning('Nobody', true)",
                             "AgentSetWalkAnimatorPrevPos()"}) {
        SCOPED_TRACE(call);
        RunLua(call);
    }
    EXPECT_FALSE(mpAnimator->mbUseRunSpeed);
    EXPECT_TRUE(scenetest::Near(mpAnimator->mPrevPos, {4, 5, 6}));
    EXPECT_TRUE(log.Has("AgentSetRunning: the agent has no walk animator"));
    // A position not readable as a vector is the origin, and logged.
    for (const char* call : {"AgentSetWalkAnimatorPrevPos('Hero', true)", "AgentSetWalkAnimatorPrevPos('Hero')"}) {
        SCOPED_TRACE(call);
        // The position goes back to (4, 5, 6) before each bad call. Otherwise the second round
        // would find the origin that the first one left and pass without the call doing anything.
        RunLua("AgentSetWalkAnimatorPrevPos('Hero', kSpot)");
        RunLua(call);
        EXPECT_TRUE(scenetest::Near(mpAnimator->mPrevPos, {0, 0, 0}));
    }
    EXPECT_TRUE(log.Has("AgentSetWalkAnimatorPrevPos: the position is not a vector"));
}

TEST_F(WalkAnimators, TheControllerGettersGiveTheLayersControllersOrNil) {
    // Before any idle or forward layer plays: nil, as for agents without an animator.
    for (const char* call : {"kGot = AgentGetWalkAnimatorIdleController('Hero')",
                             "kGot = AgentGetWalkAnimatorForwardController('Hero')",
                             "kGot = AgentGetWalkAnimatorIdleController('Plain')"}) {
        SCOPED_TRACE(call);
        // A global that was never assigned also reads as nil, so it is given a number first; nil
        // afterwards then proves that the call assigned it.
        RunLua("kGot = 1");
        RunLua(call);
        lua_getglobal(L, "kGot");
        EXPECT_TRUE(lua_isnil(L, -1));
        lua_pop(L, 1);
    }
    // A missing agent answers no value at all, not nil.
    for (const char* call : {"kGot = select('#', AgentGetWalkAnimatorIdleController('Nobody'))",
                             "kGot = select('#', AgentGetWalkAnimatorForwardController('Nobody'))",
                             "kGot = select('#', AgentGetWalkAnimatorForwardController())",
                             "kGot = select('#', AgentGetWalkAnimatorIdleController('Plain')) - 1"}) {
        SCOPED_TRACE(call);
        // The '#' form of select counts the values a call returned, which tells nothing returned
        // from a returned nil. The first three calls give 0; the plain agent gives one nil, and 1
        // - 1 is 0 again, so all four expect 0.
        RunLua(call);
        lua_getglobal(L, "kGot");
        EXPECT_EQ(lua_tointeger(L, -1), 0);
        lua_pop(L, 1);
    }
    // Setting the idle starts its layer, after which the getter must return that very controller
    // and not merely something other than nil.
    SetKey(K::kIdle, Anim("idle.anm"));
    ASSERT_NE(mpAnimator->mpIdleController, nullptr);
    RunLua("kGot = AgentGetWalkAnimatorIdleController('Hero')");
    lua_getglobal(L, "kGot");
    EXPECT_EQ(LuaGetPlaybackController(L, -1), mpAnimator->mpIdleController.get());
    lua_pop(L, 1);
}

// Locks are counted before and after the agent goes, for the walk boxes, the idle and the overlay.
// The order of the steps below matters, because a playing controller holds a lock of its own
// beside the layer's.
TEST_F(WalkAnimators, DestructionUnlinksKillsAndDropsEveryLock) {
    auto boxes = std::make_unique<WalkBoxes>();
    // The unique pointer gives up ownership here, so the test must not delete the boxes itself.
    HandleBase boxesHandle = choretest::CacheObject(boxes.release(), "hall.wbox");
    SetKey(K::kWalkBoxes, Handle<WalkBoxes>(boxesHandle));
    SetKey(K::kIdle, Anim("idle.anm"));
    SetKey(K::kOverlay, Anim("overlay.anm"));
    // This reference keeps the controller alive past its animator, so that its state can still be
    // read after the destruction.
    Ptr<PC> idle = mpAnimator->mpIdleController;
    ASSERT_NE(idle, nullptr);
    EXPECT_EQ(Locks(boxesHandle), 1);
    EXPECT_EQ(Locks(mAnimationHandles[0]), 2) << "the layer's and its controller's";
    const int32_t before = WalkAnimator::GetList().GetCount();
    Scene::DestroyAgent(mpScene, mpHero);
    // Destroying an agent is deferred. The animator's removal and the end of its layers can be
    // expected once the pending deletions have been processed.
    Scene::ProcessDeferredAgentDeletions(mpScene);
    // The fixture's pointer would dangle from here on.
    mpHero = nullptr;
    EXPECT_EQ(WalkAnimator::GetList().GetCount(), before - 1);
    EXPECT_FALSE(idle->IsPlaying());
    // The test's own reference has to go before the sweep. While it is held the controller stays,
    // and so does its lock on the idle, which would leave a count of 1 instead of 0.
    idle = nullptr;
    PC::DeleteUnreferenced();
    // Index 6 is the overlay's animation. That layer was never looked at above, so its lock shows
    // that the release does not depend on the idle alone.
    EXPECT_EQ(Locks(boxesHandle), 0);
    EXPECT_EQ(Locks(mAnimationHandles[0]), 0);
    EXPECT_EQ(Locks(mAnimationHandles[6]), 0);
}

TEST_F(WalkAnimators, TheStoredOperationsReachTheFiveStoredLayers) {
    // The member pointer lets one loop write, read and clear any layer, and the flag tells whether
    // the meta operation is expected to reach it.
    struct Case {
        AnimOrChore WalkAnimator::*mMember;
        const char* mName;
        bool mbCollected;
    };
    // Seven layers are filled and five are expected back. The overlay and the blend idle are there
    // to show that the operation leaves them out.
    const Case cases[] = {{&WalkAnimator::mIdleAnimOrChore, "stored_idle.anm", true},
                          {&WalkAnimator::mFaceIdleAnimOrChore, "stored_face.anm", true},
                          {&WalkAnimator::mForwardAnimOrChore, "stored_forward.anm", true},
                          {&WalkAnimator::mEyeAnimOrChore, "stored_eyes.anm", true},
                          {&WalkAnimator::mTalkAnimOrChore, "stored_talk.anm", true},
                          {&WalkAnimator::mOverlayAnimOrChore, "stored_overlay.anm", false},
                          {&WalkAnimator::mBlendIdleAnimOrChore, "stored_blend.anm", false}};
    // Stored in the folder, each loads only when something follows its handle.
    for (const Case& c : cases) {
        // A minimal animation of one second is written under each name. The object is not put in
        // the cache, since the test has to see the operation load it from its file.
        Animation animation;
        animation.mLength = 1.0f;
        WriteFile(c.mName, scenetest::FileOfObject(&animation, GetMetaClassDescription<Animation>()));
    }
    // The files were written after the folder was last read, so it has to be scanned again before
    // the names can be found.
    ResourceDirectory::RefreshAll();
    for (const Case& c : cases)
        mpAnimator->*c.mMember = Anim(c.mName);
    // A handle without object info counts as not loaded, so the test can ask about a handle that
    // resolves to nothing.
    const auto loaded = [](const AnimOrChore& value) {
        return value.mhAnim.GetObjectInfo() && value.mhAnim.GetObjectInfo()->GetLoadedObject() != nullptr;
    };
    // Assigning a handle must not load anything. If it did, the check after the operation would
    // prove nothing about the operation.
    for (const Case& c : cases)
        ASSERT_FALSE(loaded(mpAnimator->*c.mMember)) << c.mName;
    HandleCollector collector;
    MetaClassDescription* type = GetMetaClassDescription<WalkAnimator>();
    EXPECT_EQ(Meta::PerformOperation(mpAnimator, type, nullptr, MetaOperation_CollectHandles, &collector),
              eMetaOp_Succeed);
    // The walk loads and records the five stored layers' animations, and no
    // other: each as the record the collector holds, of kind 31.
    for (const Case& c : cases) {
        // For the overlay and the blend idle this expects false, so it also fails if the walk
        // touches a layer it should not.
        EXPECT_EQ(loaded(mpAnimator->*c.mMember), c.mbCollected) << c.mName;
        const HandleCollector::Entry* entry = collector.FindEntry(Symbol(c.mName));
        ASSERT_EQ(entry != nullptr, c.mbCollected) << c.mName;
        if (!entry) continue;
        // Comparing the object infos shows that the collector refers to the same resource record
        // as the layer, not to another one of the same name.
        EXPECT_EQ(entry->mInfo.GetObjectInfo(), (mpAnimator->*c.mMember).mhAnim.GetObjectInfo()) << c.mName;
        EXPECT_EQ(entry->mType, GetMetaClassDescription<Animation>()->GetCleanTypeSymbol()) << c.mName;
        EXPECT_EQ(entry->mKind, HandleCollector::eEntry_Inherited) << c.mName;
    }
    // The names above are looked up one by one; the total also rules out duplicates and records of
    // anything that was not asked about.
    EXPECT_EQ(collector.mEntries.size(), 5u);
    EXPECT_EQ(
        Meta::PerformOperation(mpAnimator, type, nullptr, MetaOperation_PreloadDependentResources, nullptr),
        eMetaOp_Succeed);
    // The layers were filled directly and not through their keys, so they are emptied directly
    // too.
    for (const Case& c : cases)
        (mpAnimator->*c.mMember).Clear();
}

// A layer gives the walk one record: its animation when that has or loads its
// object, else its chore (also when the animation names a missing file).
TEST_F(WalkAnimators, EachStoredLayerGivesTheWalkItsAnimationOrElseItsChore) {
    // One animation and two chores exist in the cache. The name "walk_missing.anm" is given to
    // nothing, so a handle to it cannot load.
    CacheAnimation("walk_present.anm", 1.0f);
    CacheChore("walk_fallback.chore");
    CacheChore("walk_unused.chore");
    struct Case {
        const char* mAnimation;  // null: none
        const char* mChore;      // null: none
        const char* mRecorded;   // null: nothing
    };
    // The deciding rows are the third and the fourth. A missing animation with a chore beside it
    // records the chore; a present animation with a chore beside it records the animation, and the
    // chore stays out.
    const Case cases[] = {
        {nullptr, nullptr, nullptr},
        {"walk_missing.anm", nullptr, nullptr},
        {"walk_missing.anm", "walk_fallback.chore", "walk_fallback.chore"},
        {"walk_present.anm", "walk_unused.chore", "walk_present.anm"},
        {nullptr, "walk_fallback.chore", "walk_fallback.chore"},
    };
    MetaClassDescription* type = GetMetaClassDescription<WalkAnimator>();
    mpAnimator->mTalkAnimOrChore.Clear();
    // With the talk layer empty this collects what the other layers give. Each case is then
    // measured against that number and not against a fixed one.
    HandleCollector others;
    ASSERT_EQ(Meta::PerformOperation(mpAnimator, type, nullptr, MetaOperation_CollectHandles, &others),
              eMetaOp_Succeed);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mAnimation ? c.mAnimation : "-") + " / " + (c.mChore ? c.mChore : "-"));
        // The value starts empty and either field may be filled, so a case can hold an animation
        // and a chore at the same time, which the choice between them needs.
        AnimOrChore value;
        if (c.mAnimation) value.mhAnim = AnimationNamed(c.mAnimation);
        if (c.mChore) value.mhChore = ChoreValue(c.mChore).mhChore;
        mpAnimator->mTalkAnimOrChore = value;
        HandleCollector collector;
        EXPECT_EQ(Meta::PerformOperation(mpAnimator, type, nullptr, MetaOperation_CollectHandles, &collector),
                  eMetaOp_Succeed);
        // What the other stored layers give, and one record at most more.
        ASSERT_EQ(collector.mEntries.size(), others.mEntries.size() + (c.mRecorded ? 1u : 0u));
        EXPECT_EQ(collector.FindEntry(Symbol("walk_missing.anm")), nullptr);
        EXPECT_EQ(collector.FindEntry(Symbol("walk_unused.chore")), nullptr);
        // Where nothing is to be recorded the size check above has already said everything; there
        // is no entry to look up.
        if (!c.mRecorded) continue;
        const HandleCollector::Entry* entry = collector.FindEntry(Symbol(c.mRecorded));
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->mKind, HandleCollector::eEntry_Inherited);
        EXPECT_NE(entry->mInfo.GetObjectInfo(), nullptr);
        mpAnimator->mTalkAnimOrChore.Clear();
    }
    mpAnimator->mTalkAnimOrChore.Clear();
}

TEST_F(WalkAnimators, TheSpeedScaleComesFromTheModePlayerOrThePathScale) {
    // Modes 2 and 3 answer from their players and the others from the path scale. The strafe
    // result is also multiplied by the movement multiplier.
    Player freewalk, strafe;
    mpAnimator->mpFreewalkController = NewController(&freewalk);
    mpAnimator->mpStrafeController = NewController(&strafe);
    // A controller without a player stands in for pathing, so mode 4 has nothing to ask and must
    // fall back to the path scale.
    mpAnimator->mpPathingController = NewController(nullptr);
    SetKey(K::kSpeedScale, 0.75f);
    SetKey(K::kMovementMultiplier, 3.0f);
    struct Case {
        int32_t mMode;
        bool mbRun;
        float mScale;
    };
    // The players give 0.5 walking and 2 running. Mode 2 returns them as they are; mode 3
    // multiplies by 3, giving 1.5 and 6. Modes 4 and 7 give the key's 0.75.
    for (const Case& c : {Case{2, false, 0.5f}, Case{2, true, 2.0f}, Case{3, false, 1.5f},
                          Case{3, true, 6.0f}, Case{4, false, 0.75f}, Case{7, false, 0.75f}}) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mMode << " run " << c.mbRun);
        mpAnimator->mbUseRunSpeed = c.mbRun;
        EXPECT_FLOAT_EQ(mpAnimator->GetSpeedScale(c.mMode), c.mScale);
    }
    // Without the key the multiplier counts as 1, so strafing falls from 1.5 to the player's own
    // 0.5.
    Props()->RemoveKey(K::kMovementMultiplier);
    mpAnimator->mbUseRunSpeed = false;
    EXPECT_FLOAT_EQ(mpAnimator->GetSpeedScale(3), 0.5f) << "no multiplier";
}

TEST_F(WalkAnimators, AChoreWithABlockingTrackResetsTheMotion) {
    ASSERT_NE(ChoreInst::GetServices().mpNotifyWalkBlocking, nullptr);
    EXPECT_FALSE(mpAnimator->mbResetMotion);
    // The plain agent has no animator, so this call must cope with finding none; the flag of the
    // hero comes from the second call.
    ChoreInst::GetServices().mpNotifyWalkBlocking(scenetest::Find("Plain"));
    ChoreInst::GetServices().mpNotifyWalkBlocking(mpHero);
    EXPECT_TRUE(mpAnimator->mbResetMotion);
}

// ---- module properties ------------------------------------------------------------------------

TEST_F(WalkAnimators, TheModuleFileHoldsTheSeventyKeysWithTheirDefaultsAndTheLookAtSet) {
    Handle<PropertySet> file = scripttest::NamedSet(K::kModuleFile);
    PropertySet* set = file.GetObject();
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->GetKeyCount(), 70);
    EXPECT_EQ(*set->GetKeyValue<String>(K::kLookAtNode), String("LookHere"));
    EXPECT_TRUE(scenetest::Near(*set->GetKeyValue<Vector3>(K::kLookAtTargetOffset), {0, 1.5f, 1.5f}));
    EXPECT_FLOAT_EQ(set->GetKeyValue<TRange<float>>(K::kIdleScaleRange)->max, 1.15f);
    EXPECT_FLOAT_EQ(*set->GetKeyValue<float>(K::kForwardMaxSpeed), 1e9f);
    EXPECT_EQ(*set->GetKeyValue<int32_t>(K::kMaxStillFrames), 3);
    for (Symbol reserved :
         {K::kReservedVector, K::kReservedProperties, K::kReservedString1, K::kReservedString2,
          K::kReservedAngle1, K::kReservedAngle2, K::kReservedFloat3, K::kReservedFloat4, K::kReservedFlag})
        EXPECT_TRUE(set->ExistKey(reserved, false)) << reserved.AsDebugString();
    EXPECT_TRUE(set->ExistKey(Symbol(uint64_t(0x14A314408120427Cull)), false))
        << "the freewalk manager by value";
    EXPECT_EQ(K::kWalkBoxes, Symbol("Walk Animator - Walk Boxes"));
    // The look-at defaults are a property set stored as a value inside the module set. It has its
    // own four keys and the look-at module file as a parent.
    PropertySet* lookAt = set->GetKeyValue<PropertySet>(K::kLookAtDefaults);
    ASSERT_NE(lookAt, nullptr);
    EXPECT_TRUE(lookAt->IsMyParent(scripttest::NamedSet(K::kLookAtModuleFile), false));
    EXPECT_EQ(lookAt->GetKeyCount(), 4);
    EXPECT_FALSE(*lookAt->GetKeyValue<bool>(K::kUsePrivateNode));
    auto* constraints = lookAt->GetKeyValue<DCArray<Procedural_LookAt::Constraint>>(K::kConstraints);
    ASSERT_NE(constraints, nullptr);
    ASSERT_EQ(constraints->GetSize(), 1);
    const Procedural_LookAt::Constraint& c = (*constraints)[0];
    // Six limits are compared as one vector, so a failure prints them together: 170 to either
    // side, 80 up and down, and no fixed offsets.
    EXPECT_EQ(std::vector<float>({c.mMaxLeftRight, c.mMinLeftRight, c.mMaxUp, c.mMinUp,
                                  c.mLeftRightFixedOffsset, c.mUpDownFixedOffsset}),
              std::vector<float>({170, -170, 80, -80, 0, 0}));
}

TEST_F(WalkAnimators, WritingTheModuleFileAgainAddsOnlyTheMissingKeys) {
    // The address is built from the location's own, so the set edited below is the file stored
    // there, the one that CreateModulePropFile is about to go over again.
    const Handle<PropertySet> stored(location->GetAddress().MakeChild(Symbol(K::kModuleFile)),
                                     GetMetaClassDescription<PropertySet>());
    PropertySet* set = stored.GetObject();
    ASSERT_NE(set, nullptr);
    // Three edits test three rules: a changed default must survive, a foreign key must survive,
    // and a removed key must come back.
    set->SetKeyValue(K::kIdleForceStart, 5.0f);
    set->SetKeyValue(Symbol("Studio Key"), 1.0f);
    ASSERT_TRUE(set->RemoveKey(K::kSnapToWalkBoxes));
    WalkAnimator::CreateModulePropFile(location.get());
    EXPECT_FLOAT_EQ(*set->GetKeyValue<float>(K::kIdleForceStart), 5.0f);
    EXPECT_TRUE(set->ExistKey(Symbol("Studio Key"), false));
    EXPECT_TRUE(set->ExistKey(K::kSnapToWalkBoxes, false));
    // 70 keys, plus the foreign one, minus the removed one, plus its return: 71.
    EXPECT_EQ(set->GetKeyCount(), 71);
}

TEST_F(WalkAnimators, AnAgentOverridingOnlyTheIdleGetsEveryOtherDefault) {
    SetKey(K::kIdle, Anim("idle.anm"));
    // Written where the agent set's new keys go.
    EXPECT_EQ(Props()->GetRedirectTarget()->GetNumKeys(false) > 0, true);
    // None of these settings was written to the agent, so the values can only be the module's
    // defaults, even though the agent's set now has a key of its own.
    EXPECT_FLOAT_EQ(mpAnimator->mfPathMoverLimit, 12.5f);
    EXPECT_FLOAT_EQ(mpAnimator->mIdleScaleRange.min, 0.85f);
    EXPECT_EQ(mpAnimator->mMaxStillFrames, 3);
    EXPECT_FLOAT_EQ(mpAnimator->mfRunSpeedMultiplier, 3.0805025f);
    EXPECT_FLOAT_EQ(mpAnimator->mfPathMoverDistance, 0.1f);
    EXPECT_TRUE(mpAnimator->mbHeadTurnEnabled);
}

TEST_F(WalkAnimators, TheAnimationManagerNamesGoToTheAgentsManager) {
    Set<String> names;
    names.insert(String("upper"));
    SetKey(K::kAnimationManagerNames, names);
    // The manager is fetched from the agent and not through the animator, which proves that the
    // names left the animator and arrived where others will look for them.
    AnimationManager* manager = AnimationManager::GetForAgent(mpHero, false);
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->mAnimationManagerNames.size(), 1u);
    EXPECT_EQ(manager->GetAgent(), mpHero);
}

// A value of the wrong type is ignored and the member keeps what it had. The last step sets the
// right type to show that the earlier refusals did not disable the key.
TEST_F(WalkAnimators, AKeyOfAnotherTypeIsNeverReadAsTheMembersType) {
    SetKey(K::kIdleForceStart, String("soon"));
    EXPECT_FLOAT_EQ(mpAnimator->mIdleForceStart, -1.0f);
    SetKey(K::kIdle, 7.0f);
    EXPECT_EQ(mpAnimator->mpIdleController, nullptr);
    // A float is not rounded into an integer member: 2.5 leaves the default 3 and does not become
    // 2.
    SetKey(K::kMaxStillFrames, 2.5f);
    EXPECT_EQ(mpAnimator->mMaxStillFrames, 3);
    SetKey(K::kIdleForceStart, 2.0f);
    EXPECT_FLOAT_EQ(mpAnimator->mIdleForceStart, 2.0f);
}

// Keys hold degrees and members hold radians. 700 degrees times pi / 180 is 12.217, and the wall
// slide's 0.349 is 20 degrees.
TEST_F(WalkAnimators, AnglesAreStoredInRadians) {
    EXPECT_FLOAT_EQ(mpAnimator->mfMaxTurnRate, 12.217304f) << "the default 700";
    EXPECT_FLOAT_EQ(mpAnimator->mfWallSlideAngle, 0.34906584f);
    SetKey(K::kMaxTurnRate, 180.0f);
    EXPECT_FLOAT_EQ(mpAnimator->mfMaxTurnRate, 3.1415927f);
}

TEST_F(WalkAnimators, TheKeysKnownByTheirValuesReachTheirSettings) {
    // The module file names seven of its keys by value.
    PropertySet* file = scripttest::NamedSet(K::kModuleFile).GetObject();
    ASSERT_NE(file, nullptr);
    for (uint64_t value : {0x7DE0CD9C0394EF5Cull, 0x0AA8685EB606179Bull, 0x928A2B0AFE0A2662ull, 0x7FE1242D47A94E0Aull,
                           0x90A7B73E4BF74F8Bull, 0xAAD764A73FC0210Aull, 0x02A28B3D2159A956ull})
        EXPECT_TRUE(file->ExistKey(Symbol(value), false)) << std::hex << value;
    EXPECT_FALSE(file->ExistKey(K::kSteeringLookAhead, false)) << "no file carries the look-ahead";
    // Absent, the look-ahead is 1; a value set is kept as it is, 0 and
    // negative values too (steering then aims at or behind the point reached).
    EXPECT_FLOAT_EQ(mpAnimator->mfSteeringLookAhead, 1.0f);
    // The factor is a separate setting and starts at 1 as well.
    EXPECT_FLOAT_EQ(mpAnimator->mfSteeringLookAheadFactor, 1.0f);
    // Zero and a negative value are in the list because a clamp or a test for "not set" would turn
    // them into something else.
    for (float value : {3.0f, 0.0f, -2.0f}) {
        SetKey(K::kSteeringLookAhead, value);
        EXPECT_FLOAT_EQ(mpAnimator->mfSteeringLookAhead, value);
    }
    // The idle's start as an int too.
    SetKey(K::kIdleForceStart, int32_t(4));
    // The same key refuses a string in an earlier test, but an integer is converted: 4 becomes
    // 4.0.
    EXPECT_FLOAT_EQ(mpAnimator->mIdleForceStart, 4.0f);
    // Each value-only key into its own setting, in table order.
    for (size_t i = 0; i < std::size(K::kValueAngles); ++i) SetKey(K::kValueAngles[i], 90.0f * float(i + 1));
    // The values differ from one key to the next: 0.5, 1.5, 2.5 and so on. All tables are written
    // before any is read, so a key that lands in its neighbour's slot shows up.
    for (size_t i = 0; i < std::size(K::kValueFloats); ++i) SetKey(K::kValueFloats[i], float(i) + 0.5f);
    // Switches can only alternate, which is enough to tell neighbours apart.
    for (size_t i = 0; i < std::size(K::kValueSwitches); ++i) SetKey(K::kValueSwitches[i], i % 2 == 0);
    // The integers run 1, 11, 21 and so on, which keeps them away from zero and from each other.
    for (size_t i = 0; i < std::size(K::kValueIntegers); ++i) SetKey(K::kValueIntegers[i], int32_t(10 * i + 1));
    for (size_t i = 0; i < std::size(K::kValueAngles); ++i)
        EXPECT_FLOAT_EQ(mpAnimator->mValueAngles[i], 90.0f * float(i + 1) * 0.017453292f) << i;
    for (size_t i = 0; i < std::size(K::kValueFloats); ++i)
        EXPECT_FLOAT_EQ(mpAnimator->mValueFloats[i], float(i) + 0.5f) << i;
    for (size_t i = 0; i < std::size(K::kValueSwitches); ++i)
        EXPECT_EQ(mpAnimator->mValueSwitches[i], i % 2 == 0) << i;
    for (size_t i = 0; i < std::size(K::kValueIntegers); ++i)
        EXPECT_EQ(mpAnimator->mValueIntegers[i], int32_t(10 * i + 1)) << i;
}

// One pathing player is taken through its states while the animator's answers are read. The steps
// build on each other: flags and stop requests set in one part are what the next part clears.
TEST_F(WalkAnimators, PathFollowingAsksTheModesHoldTheRootMotionAndTheStops) {
    Player player;
    Ptr<PC> pathing(NewController(&player));
    mpAnimator->mpPathingController = pathing;
    mpAnimator->mbPathingEnabled = true;
    // Holding: a start of the engaged mode, or a transition's bits.
    player.mState = WalkModePlayer::eStarting;
    // The answer follows the player: starting holds the transform, looping lets it go.
    EXPECT_TRUE(mpAnimator->HoldsTransform(WalkAnimator::eMode_Pathing));
    player.mState = WalkModePlayer::eLooping;
    EXPECT_FALSE(mpAnimator->HoldsTransform(WalkAnimator::eMode_Pathing));
    // No hold flag is set here, which shows that the hold seen above came from the player's state.
    EXPECT_FALSE(mpAnimator->HasHoldBits());
    // The root motion the mode moves and turns itself.
    mpAnimator->mSteeringFlags = 0x3;
    // The two steering bits count for the engaged mode alone: the same flags answer false for
    // freewalk.
    EXPECT_TRUE(mpAnimator->SuppressRootTranslation(WalkAnimator::eMode_Pathing));
    EXPECT_FALSE(mpAnimator->SuppressRootTranslation(WalkAnimator::eMode_Freewalk));
    EXPECT_TRUE(mpAnimator->BlendsRootRotation(WalkAnimator::eMode_Pathing));
    // With manual steering off both answers turn false although the steering flags still hold 0x3,
    // so the flags alone are not enough.
    mpAnimator->mbManualSteering = false;
    EXPECT_FALSE(mpAnimator->SuppressRootTranslation(WalkAnimator::eMode_Pathing));
    EXPECT_FALSE(mpAnimator->BlendsRootRotation(WalkAnimator::eMode_Pathing));
    mpAnimator->mbManualSteering = true;
    // The pathing speed: the walk multiplier at the player's scale.
    EXPECT_FLOAT_EQ(mpAnimator->GetPathingSpeed(WalkAnimator::eMode_Pathing), 1.0805025f * 0.5f);
    // A stop ends pathing and stays readable until taken back or up.
    mpAnimator->RequestStop(WalkAnimator::eStop_Walk, WalkAnimator::eMode_Pathing);
    // The request is kept as a readable bit, and the animator remembers pathing as the mode it
    // comes from.
    EXPECT_EQ(mpAnimator->GetStopRequests(), uint32_t(WalkAnimator::eStop_Walk));
    EXPECT_TRUE(mpAnimator->IsEndingPathing());
    EXPECT_TRUE(mpAnimator->IsFromPathing());
    // The player has already begun its stopping graph when the stop is taken back. Clearing the
    // request would not be enough then; the player has to be told to loop again.
    player.mState = WalkModePlayer::eStopping;
    mpAnimator->CancelStop();
    EXPECT_FALSE(mpAnimator->IsStopRequested());
    EXPECT_FALSE(mpAnimator->IsEndingPathing());
    EXPECT_TRUE(player.Called("loop")) << "the stopping graph loops again";
    // The resets, step by step.
    mpAnimator->RequestStop(WalkAnimator::eStop_Idle, WalkAnimator::eMode_Pathing);
    // The entering flag is put in place to show which reset step removes it.
    mpAnimator->mFlags |= WalkAnimator::eFlag_EnteringPathing;
    // The argument decides how far the reset goes. At 1 the steering flags are cleared and the
    // entering flag stays; at 3 the entering flag and the stop go as well; at 4 the player itself
    // is reset.
    mpAnimator->ResetPathingState(1);
    EXPECT_EQ(mpAnimator->mSteeringFlags, 0u);
    EXPECT_TRUE(mpAnimator->IsEnteringPathing());
    mpAnimator->ResetPathingState(3);
    EXPECT_FALSE(mpAnimator->IsEnteringPathing());
    EXPECT_FALSE(mpAnimator->IsStopRequested());
    // Step 3 must leave the player alone, which is why this is checked before step 4 makes the
    // call.
    EXPECT_FALSE(player.Called("reset"));
    mpAnimator->ResetPathingState(4);
    EXPECT_TRUE(player.Called("reset"));
    // Forcing a mode marks pathing as being entered and names strafe as the source.
    mpAnimator->ForcePathingMode(WalkAnimator::eMode_Strafe);
    EXPECT_TRUE(mpAnimator->IsEnteringPathing());
    EXPECT_TRUE(mpAnimator->IsFromStrafe());
    // The player is a local of this test, so its entry, which is found by the controller, is taken
    // out before the player goes out of scope.
    gPlayers.erase(pathing.get());
    mpAnimator->mpPathingController = nullptr;
}

TEST_F(WalkAnimators, TheChoreAgentMapSendsTheDefaultNamesToTheAgentAndReplaysOnce) {
    // The callback counts how often the forward animation is announced again. Replacing the whole
    // map must replay once, not once per entry.
    mpAnimator->mForwardAnimationCallbacks.Add(MakeFunctionDelegate(&ForwardChanged));
    Map<String, String> remap;
    remap[String("default")] = String("Someone");
    remap[String("Guard")] = String("Watchman");
    SetKey(K::kChoreAgentRemap, remap);
    EXPECT_EQ(gForwardCalls, 1) << "one replay";
    for (const char* name : {"default", "Default", "DEFAULT"})
        EXPECT_EQ(mpAnimator->mChoreAgentRemap[String(name)], String("Hero")) << name;
    // Names other than the default keep the target they were given.
    EXPECT_EQ(mpAnimator->mChoreAgentRemap[String("Guard")], String("Watchman"));
    // Without an agent there is no name to put in, so the map is stored as it came: two entries,
    // with the default still going to "Someone".
    WalkAnimator unbound;
    unbound.SetChoreAgentRemap(remap);
    EXPECT_EQ(unbound.mChoreAgentRemap.size(), 2u);
    EXPECT_EQ(unbound.mChoreAgentRemap[String("default")], String("Someone"));
}

TEST_F(WalkAnimators, ReplacingTheWalkBoxesByTheSameResourceKeepsOneLock) {
    auto boxes = std::make_unique<WalkBoxes>();
    HandleBase handle = choretest::CacheObject(boxes.release(), "yard.wbox");
    SetKey(K::kWalkBoxes, Handle<WalkBoxes>(handle));
    // The second handle is made from the name, not copied from the first, but it leads to the same
    // resource. The lock count must stay at 1: neither 2 from locking twice nor 0 from releasing
    // last.
    SetKey(K::kWalkBoxes,
           Handle<WalkBoxes>(ResourceAddress(Symbol("yard.wbox")), GetMetaClassDescription<WalkBoxes>()));
    EXPECT_EQ(Locks(handle), 1);
    // An empty handle gives the lock back and takes no new one.
    SetKey(K::kWalkBoxes, Handle<WalkBoxes>());
    EXPECT_EQ(Locks(handle), 0);
}

TEST_F(WalkAnimators, ThePreferencesGiveTheIdleLayersPriorityAndTheTalkFadeTime) {
    // The preference first holds a string, so registering has to read it, find the wrong type and
    // leave the switch at false.
    mPrefs.SetKeyValue(K::kIdleLayersLowPriority, String("yes"));
    WalkAnimator::RegisterPreferenceCallbacks();
    EXPECT_FALSE(WalkAnimator::sbIdleLayersLowPriority) << "not a bool";
    mPrefs.SetKeyValue(K::kIdleLayersLowPriority, true);
    // Property callbacks are delivered when they are flushed, so the static does not have to
    // follow until this line has run.
    PropertySet::FlushPendingCallbacks();
    EXPECT_TRUE(WalkAnimator::sbIdleLayersLowPriority) << "the callback follows later values";
    EXPECT_FLOAT_EQ(WalkAnimator::GetTalkFadeTime(), 0.1f);
    // The fade time needs no flush: it is read from the preferences when asked for, with 0.1 as
    // the answer while no value is set.
    mPrefs.SetKeyValue(K::kTalkFadeTime, 0.4f);
    EXPECT_FLOAT_EQ(WalkAnimator::GetTalkFadeTime(), 0.4f);
    mPrefs.ClearAllCallbacks();
}

// ---- layers -----------------------------------------------------------------------------------

TEST_F(WalkAnimators, EachLayerPlaysUnderItsPriority) {
    WalkAnimator::sPriorityScheme = 0x2u;
    WalkAnimator::sEyePriority = -548;
    WalkAnimator::sForwardPriority = -549;
    struct Case {
        Symbol mKey;
        const char* mValue;
        Ptr<PC> WalkAnimator::*mController;
        int32_t mPriority;
        bool mbPlaying;
    };
    for (const Case& c :
         {Case{K::kIdle, "idle.anm", &WalkAnimator::mpIdleController, -1000, true},
          Case{K::kFaceIdle, "face.anm", &WalkAnimator::mpFaceIdleController, -1001, true},
          Case{K::kEyes, "eyes.anm", &WalkAnimator::mpEyeController, -548, true},
          Case{K::kOverlay, "overlay.anm", &WalkAnimator::mpOverlayController, -1000, true},
          Case{K::kForward, "forward.anm", &WalkAnimator::mpForwardController, -549, false}}) {
        SCOPED_TRACE(c.mValue);
        // The key's callback builds the layer at once, so the controller can be read on the next
        // line.
        SetKey(c.mKey, Anim(c.mValue));
        PC* controller = (mpAnimator->*c.mController).get();
        ASSERT_NE(controller, nullptr);
        EXPECT_EQ(controller->GetPriority(), c.mPriority);
        EXPECT_TRUE(controller->TestFlags(PC::eLooping));
        EXPECT_EQ(controller->GetName(), Symbol(c.mValue));
        // The forward layer is the exception: its controller exists and loops but does not play
        // yet, and its contribution is 0.
        EXPECT_EQ(controller->IsPlaying(), c.mbPlaying);
    }
    EXPECT_FLOAT_EQ(mpAnimator->mpForwardController->GetContribution(), 0.0f);
    EXPECT_FLOAT_EQ(mpAnimator->mpOverlayController->GetContribution(), 1.0f);
    // A chore idle plays under the chore priority.
    SetKey(K::kIdle, ChoreValue("idle.chore"));
    ASSERT_NE(mpAnimator->mpIdleController, nullptr);
    EXPECT_EQ(mpAnimator->mpIdleController->GetPriority(), -1000);
    // The priority is the same as for the animation, so the length of 3 is what tells that the
    // chore has taken over the layer.
    EXPECT_FLOAT_EQ(mpAnimator->mpIdleController->GetLength(), 3.0f);
}

TEST_F(WalkAnimators, TheIdleRuleSetsSpeedAndStart) {
    struct Case {
        TRange<float> mRange;
        float mForceStart;
        bool mbRandom;
        float mStart;
    };
    // The range matters when no start is forced: -1 gives a random rate and a random start. A
    // forced start of 2 fixes the start at 2 and the rate at 1, even with a wide range. A range of
    // 1 to 1 gives rate 1 and start 0.
    for (const Case& c : {Case{{0.85f, 1.15f}, -1.0f, true, 0.0f}, Case{{0.85f, 1.15f}, 2.0f, false, 2.0f},
                          Case{{1.0f, 1.0f}, -1.0f, false, 0.0f}}) {
        SCOPED_TRACE(testing::Message()
                     << c.mRange.min << ".." << c.mRange.max << " start " << c.mForceStart);
        // The idle is emptied first because setting the same value again does nothing. The range
        // and the start are written before the idle, since its controller takes them over when it
        // is made.
        SetKey(K::kIdle, AnimOrChore());
        SetKey(K::kIdleScaleRange, c.mRange);
        SetKey(K::kIdleForceStart, c.mForceStart);
        // Random cases are drawn twenty times, the fixed one once. The two names alternate so that
        // every turn starts a new controller and therefore draws again.
        for (int i = 0; i < (c.mbRandom ? 20 : 1); ++i) {
            SetKey(K::kIdle, Anim(i % 2 ? "idle2.anm" : "idle.anm"));
            PC* idle = mpAnimator->mpIdleController.get();
            ASSERT_NE(idle, nullptr);
            if (c.mbRandom) {
                EXPECT_GE(idle->GetTimeScale(), 0.85f);
                EXPECT_LE(idle->GetTimeScale(), 1.15f);
                // The start lies in the half-open range from 0 to 4, so the loop never begins
                // exactly at its end.
                EXPECT_GE(idle->GetOwnTime(), 0.0f);
                EXPECT_LT(idle->GetOwnTime(), 4.0f);
            } else {
                EXPECT_FLOAT_EQ(idle->GetTimeScale(), 1.0f);
                EXPECT_FLOAT_EQ(idle->GetOwnTime(), c.mStart);
            }
        }
    }
}

TEST_F(WalkAnimators, TheSameIdleDoesNothingAndANewOneRestartsTheBlendIdle) {
    SetKey(K::kFreewalkManager, Handle<BlendGraphManager>(ResourceAddress(Symbol("walk.bgm")),
                                                          GetMetaClassDescription<BlendGraphManager>()));
    SetKey(K::kIdle, Anim("idle.anm"));
    // Holding a reference keeps the first controller alive, so a new one could not get its address
    // and pass for the same.
    const Ptr<PC> first = mpAnimator->mpIdleController;
    SetKey(K::kIdle, Anim("idle.anm"));
    EXPECT_EQ(mpAnimator->mpIdleController, first);
    // The manager is set but names no idle of its own yet, so there is nothing to blend in.
    EXPECT_EQ(mpAnimator->mpBlendIdleController, nullptr);
    // This is what the manager answers from now on when asked for its idle.
    gManagerIdle = Anim("blend.anm");
    // The static switch decides whether a change of the idle touches the blend idle. While it is
    // on, the change to the second idle leaves the layer as it was, here empty.
    WalkAnimator::sbKeepBlendIdleOnIdleChange = true;
    SetKey(K::kIdle, Anim("idle2.anm"));
    EXPECT_EQ(mpAnimator->mpBlendIdleController, nullptr) << "kept";
    WalkAnimator::sbKeepBlendIdleOnIdleChange = false;
    // The value goes back to the first idle because it has to differ from the current one;
    // otherwise nothing would restart.
    SetKey(K::kIdle, Anim("idle.anm"));
    ASSERT_NE(mpAnimator->mpBlendIdleController, nullptr);
    EXPECT_EQ(mpAnimator->mpBlendIdleController->GetName(), Symbol("blend.anm"));
    EXPECT_EQ(mpAnimator->mpBlendIdleController->GetPriority(), -1001);
    EXPECT_TRUE(mpAnimator->mpBlendIdleController->IsPlaying());
}

TEST_F(WalkAnimators, AKeySetWhileHiddenStartsWhenShown) {
    Agent::SetHidden(mpHero, true);
    // Both keys arrive while the agent is hidden, and the two layers differ: the idle waits, while
    // the overlay gets its controller right away.
    SetKey(K::kIdle, Anim("idle.anm"));
    SetKey(K::kOverlay, Anim("overlay.anm"));
    EXPECT_EQ(mpAnimator->mpIdleController, nullptr);
    EXPECT_NE(mpAnimator->mpOverlayController, nullptr) << "not skipped while hidden";
    Agent::SetHidden(mpHero, false);
    ASSERT_NE(mpAnimator->mpIdleController, nullptr);
    EXPECT_TRUE(mpAnimator->mpIdleController->IsPlaying());
    const Ptr<PC> idle = mpAnimator->mpIdleController;
    // Hiding again stops the controller without dropping it, which is what allows the same one to
    // play on later.
    Agent::SetHidden(mpHero, true);
    EXPECT_FALSE(idle->IsPlaying());
    // The value equals the current one, so no new controller may be made even though the old one
    // is not playing.
    SetKey(K::kIdle, Anim("idle.anm"));
    EXPECT_EQ(mpAnimator->mpIdleController, idle) << "the same value after a stop";
    Agent::SetHidden(mpHero, false);
    EXPECT_TRUE(idle->IsPlaying());
}

TEST_F(WalkAnimators, TalkingWithoutATalkValueStartsNothing) {
    // The talking switch arrives with no talk value to play. Both directions are tried because
    // switching off must cope with a layer that was never started.
    SetKey(K::kTalking, true);
    EXPECT_EQ(mpAnimator->mpTalkController, nullptr);
    SetKey(K::kTalking, false);
    EXPECT_EQ(mpAnimator->mpTalkController, nullptr);
    EXPECT_FALSE(mpAnimator->HasTalkAnimation());
}

TEST_F(WalkAnimators, ATalkChangeCrossfadesWhileTalkingAndWaitsOtherwise) {
    SetKey(K::kTalk, Anim("talk.anm"));
    EXPECT_EQ(mpAnimator->mpTalkController, nullptr) << "waits for talking";
    EXPECT_TRUE(mpAnimator->HasTalkAnimation());
    SetKey(K::kTalking, true);
    // The reference keeps the first loop readable after the layer has moved on to the next one.
    const Ptr<PC> first = mpAnimator->mpTalkController;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetName(), Symbol("talk.anm"));
    EXPECT_EQ(first->GetPriority(), 10000);
    EXPECT_TRUE(first->TestFlags(PC::eFadingIn));
    SetKey(K::kTalk, Anim("talk.anm"));
    EXPECT_EQ(mpAnimator->mpTalkController, first) << "the same value";
    SetKey(K::kTalk, Anim("talk2.anm"));
    ASSERT_NE(mpAnimator->mpTalkController, nullptr);
    EXPECT_NE(mpAnimator->mpTalkController, first);
    EXPECT_EQ(mpAnimator->mpTalkController->GetName(), Symbol("talk2.anm"));
    // The replaced loop is fading out while the new one is already in the layer, so for a while
    // both play.
    EXPECT_TRUE(first->TestFlags(PC::eFading));
    SetKey(K::kTalking, false);
    EXPECT_EQ(mpAnimator->mpTalkController, nullptr);
    // Talking with no loop to leave: the new one fades in alone.
    SetKey(K::kTalk, AnimOrChore());
    SetKey(K::kTalking, true);
    // Talking is on but the value is empty, so the layer stays empty and the next value has no
    // loop to fade from.
    ASSERT_EQ(mpAnimator->mpTalkController, nullptr);
    SetKey(K::kTalk, Anim("talk.anm"));
    ASSERT_NE(mpAnimator->mpTalkController, nullptr);
    EXPECT_TRUE(mpAnimator->mpTalkController->TestFlags(PC::eFading));
    EXPECT_FLOAT_EQ(mpAnimator->mpTalkController->GetContribution(), 0.0f);
}

TEST_F(WalkAnimators, ReplacingTheOverlayReleasesTheFirstLocksBeforeTakingTheSecond) {
    // One lock is the layer's, one the playing controller's.
    SetKey(K::kOverlay, Anim("overlay.anm"));
    // The two counts must be kept apart: the layer's lock goes when the value is replaced, the
    // controller's when the controller is deleted.
    EXPECT_EQ(Locks(mAnimationHandles[6]), 2);
    SetKey(K::kOverlay, Anim("overlay2.anm"));
    EXPECT_EQ(Locks(mAnimationHandles[6]), 1) << "the layer's lock went first";
    // The replaced controller is no longer referenced but still exists until this sweep, which is
    // why the count reads 1 before it and 0 after it.
    PC::DeleteUnreferenced();
    EXPECT_EQ(Locks(mAnimationHandles[6]), 0);
    EXPECT_EQ(Locks(mAnimationHandles[7]), 2);
    // The name leads to nothing that can be loaded. The old overlay is released all the same, so a
    // failed value does not leave its predecessor running.
    SetKey(K::kOverlay, Anim("missing.anm"));
    PC::DeleteUnreferenced();
    EXPECT_EQ(Locks(mAnimationHandles[7]), 0);
    EXPECT_EQ(mpAnimator->mpOverlayController, nullptr) << "an unloadable value leaves the layer empty";
}

TEST_F(WalkAnimators, HidingStopsTheStrafeBlendIdleWithoutAFreewalkOne) {
    // The style is set on the member and not through its key, so that no mode request is posted on
    // the way.
    mpAnimator->mbOverTheShoulder = true;
    mpAnimator->PlayStrafeBlendIdle(Anim("strafe.anm"));
    const Ptr<PC> strafe = mpAnimator->mpStrafeBlendIdleController;
    ASSERT_NE(strafe, nullptr);
    EXPECT_TRUE(strafe->IsPlaying());
    EXPECT_EQ(mpAnimator->mpBlendIdleController, nullptr);
    // The freewalk blend idle is empty here. Hiding must reach the strafe one regardless, not only
    // after finding the other.
    Agent::SetHidden(mpHero, true);
    EXPECT_FALSE(strafe->IsPlaying());
    Agent::SetHidden(mpHero, false);
    EXPECT_TRUE(strafe->IsPlaying());
}

TEST_F(WalkAnimators, TheForwardOverrideSavesAndRestores) {
    // The flag starts as true because the override saves it and has to give it back; the check at
    // the end would mean little if it had been false throughout.
    mpAnimator->mbResetMotion = true;
    mpAnimator->OverrideForward(true);
    EXPECT_TRUE(mpAnimator->mbResetMotion);
    EXPECT_EQ(mpAnimator->mpForwardController, nullptr) << "no forward layer: nothing";
    SetKey(K::kForward, Anim("forward.anm"));
    PC* forward = mpAnimator->mpForwardController.get();
    ASSERT_NE(forward, nullptr);
    // Now that the layer exists, the override raises the forward controller from contribution 0 to
    // 1 and makes it active.
    mpAnimator->OverrideForward(true);
    EXPECT_FLOAT_EQ(forward->GetContribution(), 1.0f);
    EXPECT_TRUE(forward->TestFlags(PC::eActive));
    // Ending the override puts the contribution back to 0 and the saved motion flag back to true.
    mpAnimator->OverrideForward(false);
    EXPECT_FLOAT_EQ(forward->GetContribution(), 0.0f);
    EXPECT_TRUE(mpAnimator->mbResetMotion);
}

// ---- look-at support --------------------------------------------------------------------------

TEST_F(WalkAnimators, TheLookAtTargetFollowsTheAgent) {
    // The target's name is made from a fixed prefix and the agent's name, which is how it can be
    // found again here.
    SetKey(K::kLookAtTargetProperties, scripttest::NamedSet("target.prop"));
    Agent* target = scenetest::Find("obj_lookAtHero");
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->GetNode()->GetParent(), mpHero->GetNode());
    EXPECT_TRUE(scenetest::Near(target->GetNode()->mLocalXform.mTrans, {0, 1.5f, 1.5f}));
    // The target hangs below the agent's node, so moving the agent to x 10 takes it along: (10, 0,
    // 0) plus the offset (0, 1.5, 1.5).
    mpHero->GetNode()->SetLocalTransform(Transform(Quaternion(), {10, 0, 0}));
    EXPECT_TRUE(scenetest::Near(Agent::GetGlobalPosition(target), {10, 1.5f, 1.5f}));
    // Changing the key to another property set must find the existing target by its name and not
    // make a second one.
    SetKey(K::kLookAtTargetProperties, scripttest::NamedSet("shadow.prop"));
    EXPECT_EQ(scenetest::Find("obj_lookAtHero"), target) << "made once";
}

TEST_F(WalkAnimators, TheScriptGeneratorMakesTheTargetsWhenThePreferenceSaysSo) {
    mPrefs.SetKeyValue(K::kLookAtTargetsByScript, true);
    // The script function records its call and creates nothing, so a target found afterwards would
    // have been made by the animator itself.
    RunLua("function GenerateLookAtTargets(agent, props) Rec('generate', agent) end");
    SetKey(K::kLookAtTargetProperties, scripttest::NamedSet("target.prop"));
    EXPECT_EQ(scenetest::Find("obj_lookAtHero"), nullptr);
    // One entry, with the hero as its agent, shows that the generator ran exactly once.
    EXPECT_EQ(Events("generate"), std::vector<std::string>({"generate Hero"}));
}

TEST_F(WalkAnimators, TheShadowSitsJustAboveTheAgentAndTakesItsVisibility) {
    // The visibility is switched off before the shadow exists, so the shadow has to take it over
    // when it is made.
    mpHero->mhRuntimeProps.GetObject()->SetKeyValue(Agent::kRuntimeVisibleKey, false);
    SetKey(K::kShadowProperties, scripttest::NamedSet("shadow.prop"));
    Agent* shadow = scenetest::Find("Hero_shadow");
    ASSERT_NE(shadow, nullptr);
    EXPECT_EQ(shadow->GetNode()->GetParent(), mpHero->GetNode());
    EXPECT_TRUE(scenetest::Near(shadow->GetNode()->mLocalXform.mTrans, {0, 0.001f, 0}));
    // The variable starts as true, so a false below must have come from the shadow's properties.
    bool visible = true;
    ASSERT_TRUE(shadow->mhRuntimeProps.GetObject()->GetKeyValue<bool>(Agent::kRuntimeVisibleKey, visible,
                                                                      PropertySet::eSearch_Parents));
    EXPECT_FALSE(visible);
    Ptr<Agent> found;
    mpAnimator->FindShadowAgent(found);
    EXPECT_EQ(found.get(), shadow);
    SetKey(K::kShadowProperties, scripttest::NamedSet("shadow.prop"));
    EXPECT_EQ(scenetest::Find("Hero_shadow"), shadow) << "made once";
    // Hiding the agent hides its shadow; showing it shows the shadow again.
    for (const bool hidden : {true, false}) {
        Agent::SetHidden(mpHero, hidden);
        EXPECT_EQ(shadow->mbHidden, hidden);
    }
}

TEST_F(WalkAnimators, TheLookAtNodeIsMovedByEachOffsetUnderTheNameOfTheMoment) {
    posetest::SetUpPoseTypes();
    auto skeleton = posetest::Chain(2);
    // The rest data is computed before an instance is made from the skeleton.
    skeleton->ComputeRestData();
    HandleBase handle;
    HandleObjectTable::CreateInfo(handle, Symbol("hero.skl"), skeleton.get(),
                                  GetMetaClassDescription<Skeleton>(), false);
    SkeletonInstance* instance = SkeletonInstance::Create(skeleton.get(), mpHero, mpHero->GetNode(), handle);
    ASSERT_NE(instance, nullptr);
    // The first offset creates the node under the default name "LookHere" and hangs it below the
    // agent's node.
    SetKey(K::kLookAtNodeOffset, Vector3(0, 2, 0));
    SklAddedNode* node = instance->FindAddedNode(Symbol("LookHere"), false);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->mData.mNode.GetParent(), mpHero->GetNode());
    // A second offset moves the node that is there: the pointer stays the same and the height goes
    // from 2 to 3.
    SetKey(K::kLookAtNodeOffset, Vector3(0, 3, 0));
    EXPECT_EQ(instance->FindAddedNode(Symbol("LookHere"), false), node);
    EXPECT_TRUE(scenetest::Near(node->mData.mNode.mLocalXform.mTrans, {0, 3, 0}));
    // The name is read when an offset arrives, so the order counts: the new name comes first, and
    // the next offset then creates "Gaze" at height 4.
    SetKey(K::kLookAtNode, String("Gaze"));
    SetKey(K::kLookAtNodeOffset, Vector3(0, 4, 0));
    SklAddedNode* gaze = instance->FindAddedNode(Symbol("Gaze"), false);
    ASSERT_NE(gaze, nullptr);
    EXPECT_TRUE(scenetest::Near(gaze->mData.mNode.mLocalXform.mTrans, {0, 4, 0}));
    // The instance was built on a skeleton owned by this test, while the agent's node lives on. It
    // is taken off the node before the skeleton goes.
    mpHero->GetNode()->RemoveObjData<SkeletonInstance>(Symbol());
}

TEST_F(WalkAnimators, ThePoseCacheIsRebuiltForAnotherSkeletonAndReadsOnlyThePoseEntries) {
    auto two = posetest::Chain(2);
    auto five = posetest::Chain(5);
    // Two bones with different weights, and a height of 7 on the second, make it visible that the
    // cache keeps the entries in their places.
    std::vector<float> pose(2 * 28, 0.0f), weights = {1.0f, 0.5f};
    TransformSoA4::Set(pose.data(), 1, Transform(Quaternion(), {0, 7, 0}));
    SkeletonPoseResult in;
    in.mpTransforms = pose.data();
    in.mpContributions = weights.data();
    in.mBoneCount = 2;
    in.mpSkeleton = two.get();
    mpAnimator->StoreLookAtPose(in);
    const SkeletonPoseResult* cached = mpAnimator->GetLookAtPose();
    ASSERT_NE(cached, nullptr);
    EXPECT_EQ(cached->mpSkeleton, two.get());
    EXPECT_FLOAT_EQ(SkeletonPoseResult::GetBone(cached->mpTransforms, 1).mTrans.y, 7.0f);
    EXPECT_FLOAT_EQ(cached->mpContributions[1], 0.5f);
    // Clearing makes the cache answer null; the next store must make it readable again.
    mpAnimator->ClearLookAtPose();
    EXPECT_EQ(mpAnimator->GetLookAtPose(), nullptr) << "the buffers stay";
    // A two-entry pose of the five-joint skeleton: the rest are empty.
    in.mpSkeleton = five.get();
    // The pose still says two entries while its skeleton now has five joints. The store may read
    // no more than two, since the source arrays are not made for five.
    mpAnimator->StoreLookAtPose(in);
    cached = mpAnimator->GetLookAtPose();
    ASSERT_NE(cached, nullptr);
    EXPECT_EQ(cached->mpSkeleton, five.get());
    // The cached pose is as long as the skeleton, not as long as the source: 5, with the joints
    // past the second at weight 0 and an identity rotation.
    EXPECT_EQ(cached->mBoneCount, 5);
    EXPECT_FLOAT_EQ(cached->mpContributions[1], 0.5f);
    EXPECT_FLOAT_EQ(cached->mpContributions[4], 0.0f);
    EXPECT_FLOAT_EQ(SkeletonPoseResult::GetBone(cached->mpAdditiveTransforms, 4).mRot.w, 1.0f);
}

// ---- modes ------------------------------------------------------------------------------------

TEST_F(WalkAnimators, RequestsSetTheirBitsOnceAndEntriesKeepOrReplaceTheSource) {
    mpAnimator->RequestFreewalkSwitch(4);
    EXPECT_EQ(mpAnimator->mFlags, 0x100u | 0x10000u);
    // A foreign source bit is added before the repeat. Had the second call set the source anew,
    // this bit would be gone.
    mpAnimator->mFlags |= 0x8000u;
    mpAnimator->RequestFreewalkSwitch(4);
    EXPECT_EQ(mpAnimator->mFlags, 0x18100u) << "the second call changes nothing";
    // Entering pathing trades the waiting request 0x100 for 0x1000. With source 1 the old 0x10000
    // stays, giving 0x11000; with source 2 it makes way for 0x8000, giving 0x9000.
    mpAnimator->mFlags = 0x10100u;
    mpAnimator->EnterPathing(1);
    EXPECT_EQ(mpAnimator->mFlags, 0x11000u) << "source 1 keeps the source bit";
    mpAnimator->mFlags = 0x10100u;
    mpAnimator->EnterPathing(2);
    EXPECT_EQ(mpAnimator->mFlags, 0x9000u) << "another source replaces it";
    mpAnimator->mFlags = 0;
    mpAnimator->RequestPathingSwitch(2);
    EXPECT_EQ(mpAnimator->mFlags, 0x8100u);
    // Asking for pathing also makes sure that there is a path mover, and it makes just one.
    EXPECT_EQ(gPathMoversMade, 1);
    mpAnimator->ClearModeRequests();
    EXPECT_EQ(mpAnimator->mFlags, 0u);
}

TEST_F(WalkAnimators, FreewalkRunsOnlyWithACurrentSpeedOrAnEngagedTransition) {
    Player freewalk, strafe;
    mpAnimator->mpFreewalkController = NewController(&freewalk);
    mpAnimator->mpStrafeController = NewController(&strafe);
    // The mode tests below are run with the new walk animator switched on for this agent.
    SetKey(K::kUseNewWalkAnimator, true);
    PropertySet* runtime = mpHero->mhRuntimeProps.GetObject();
    EXPECT_FALSE(mpAnimator->IsModeRunning(2)) << "no current speed";
    // There is still no current speed here; the transition flag together with a looping player is
    // what makes the mode count as running.
    mpAnimator->mFlags = WalkAnimator::eFlag_TransitionPlaying;
    freewalk.mState = WalkModePlayer::eLooping;
    EXPECT_TRUE(mpAnimator->IsModeRunning(2)) << "a transition on an engaged player";
    // The speed is 0, yet from here on the mode can run without a transition. It is the presence
    // of the value that counts, not its size.
    runtime->SetKeyValue(K::kCurrentSpeed, 0.0f);
    mpAnimator->mFlags = WalkAnimator::eFlag_EnteringPathing;
    EXPECT_TRUE(mpAnimator->IsModeRunning(2));
    // Turning over the shoulder changes the selected style, so strafe answers true and freewalk
    // false with the same flags and speed.
    mpAnimator->mbOverTheShoulder = true;
    EXPECT_TRUE(mpAnimator->IsModeRunning(3)) << "both keep running while pathing starts";
    EXPECT_FALSE(mpAnimator->IsModeRunning(2)) << "not the selected style";
    mpAnimator->mbOverTheShoulder = false;
    mpAnimator->mFlags = 0;
    EXPECT_TRUE(mpAnimator->IsModeRunning(2));
    gPathMoverActive = true;
    EXPECT_FALSE(mpAnimator->IsModeRunning(2)) << "the path mover walks";
}

TEST_F(WalkAnimators, OverTheShoulderPostsItsRequests) {
    // Freewalk has a manager and strafe has none. That difference decides below between a switch
    // that waits and an entry that happens at once.
    mpAnimator->mhFreewalkManager = Handle<BlendGraphManager>(ResourceAddress(Symbol("walk.bgm")),
                                                              GetMetaClassDescription<BlendGraphManager>());
    SetKey(K::kOverTheShoulder, true);
    EXPECT_TRUE(mpAnimator->mbOverTheShoulder);
    EXPECT_EQ(mpAnimator->mFlags, 0x400u | 0x8000u) << "strafe cannot start: a switch from mode 2";
    // Switching back names mode 3 as the source, and since freewalk is able to start its entry bit
    // 0x800 is set in place of a request.
    SetKey(K::kOverTheShoulder, false);
    EXPECT_EQ(mpAnimator->mFlags, 0x800u | 0x20000u) << "freewalk can start: entered from mode 3";
}

// The end of a path hands the agent to the freewalk style of its control
// mode that has a manager: entered at once when it can start, else asked
// for and started by the locomotion pass once the pathing player lets go
// (a switch pathing asked for never enters pathing again). Without such a
// style pathing ends alone. The stop requests stay until the path mover no
// longer walks; a cancelled stop takes the agent back into pathing.
TEST_F(WalkAnimators, APathsEndHandsTheAgentToTheFreewalkStyleThatCanTakeIt) {
    const Handle<BlendGraphManager> manager(ResourceAddress(Symbol("walk.bgm")),
                                            GetMetaClassDescription<BlendGraphManager>());
    Player freewalk, strafe, pathing;
    mpAnimator->mpFreewalkController = NewController(&freewalk);
    mpAnimator->mpStrafeController = NewController(&strafe);
    mpAnimator->mpPathingController = NewController(&pathing);
    mpAnimator->mhPathingManager = manager;
    mpAnimator->mbPathingEnabled = true;
    SetKey(K::kUseNewWalkAnimator, true);
    Input(0.0f, 0.0f);
    // Each case comes from pathing, so this source bit is part of every expected value and is kept
    // out of the table.
    constexpr uint32_t kFromPathing = 0x10000u;
    struct Case {
        const char* mpWhat;
        bool mbOverTheShoulder;
        bool mbFreewalkManager;
        bool mbStrafeManager;
        uint32_t mKind;
        int32_t mPathingState;  // while the stop is asked for
        uint32_t mAsked;        // the mode bits the stop leaves
        uint32_t mStarted;      // after a pass with the pathing player looping (0: pathing ends alone)
    };
    // A looping pathing player lets the new style be entered at once: 0x800 for freewalk, 0x2000
    // for strafe. A starting one turns that into the waiting requests 0x100 and 0x400. Where the
    // selected style has no manager, or the stop is an idle one, 0x4000 remains and pathing ends
    // alone.
    const Case cases[] = {
        {"walk stop, pathing looping", false, true, false, WalkAnimator::eStop_Walk, WalkModePlayer::eLooping,
         0x800u, 0x800u},
        {"walk stop, pathing starting", false, true, false, WalkAnimator::eStop_Walk,
         WalkModePlayer::eStarting, 0x100u, 0x800u},
        {"shoulder stop, pathing looping", true, false, true, WalkAnimator::eStop_OverTheShoulder,
         WalkModePlayer::eLooping, 0x2000u, 0x2000u},
        {"shoulder stop, pathing starting", true, false, true, WalkAnimator::eStop_OverTheShoulder,
         WalkModePlayer::eStarting, 0x400u, 0x2000u},
        {"walk stop over the shoulder", true, true, false, WalkAnimator::eStop_Walk, WalkModePlayer::eLooping,
         0x4000u, 0},
        {"shoulder stop without a strafe manager", true, true, false, WalkAnimator::eStop_OverTheShoulder,
         WalkModePlayer::eLooping, 0x4000u, 0},
        {"idle stop", false, true, true, WalkAnimator::eStop_Idle, WalkModePlayer::eLooping, 0x4000u, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpWhat);
        mpAnimator->mbOverTheShoulder = c.mbOverTheShoulder;
        mpAnimator->mhFreewalkManager = c.mbFreewalkManager ? manager : Handle<BlendGraphManager>();
        mpAnimator->mhStrafeManager = c.mbStrafeManager ? manager : Handle<BlendGraphManager>();
        // The flags are cleared so that a case does not inherit the mode bits of the one before
        // it.
        mpAnimator->mFlags = 0;
        pathing.mState = c.mPathingState;
        gPathMoverActive = true;  // the path mover walks until it has seen the stop
        mpAnimator->RequestStop(c.mKind, WalkAnimator::eMode_Pathing);
        EXPECT_EQ(mpAnimator->mFlags, c.mAsked | kFromPathing);
        mpAnimator->UpdateLocomotion(0.1f);
        // These two are the waiting requests. The pass has just run with the player still
        // starting, so nothing may have moved.
        if (c.mAsked == 0x100u || c.mAsked == 0x400u) {
            EXPECT_EQ(mpAnimator->mFlags, c.mAsked | kFromPathing) << "waits for the starting pathing player";
        }
        if (!(c.mAsked & 0x4000u)) {
            EXPECT_EQ(mpAnimator->GetStopRequests(), c.mKind);
        }
        // The pathing player now loops, and the second pass may turn a waiting request into an
        // entry: 0x100 into 0x800, and 0x400 into 0x2000.
        pathing.mState = WalkModePlayer::eLooping;
        mpAnimator->UpdateLocomotion(0.1f);
        if (c.mStarted) {
            EXPECT_EQ(mpAnimator->mFlags, c.mStarted | kFromPathing);
        }
        // The path mover has stopped walking, so the next pass may drop the stop request that had
        // to stay readable until now.
        gPathMoverActive = false;
        mpAnimator->UpdateLocomotion(0.1f);
        EXPECT_EQ(mpAnimator->GetStopRequests(), 0u) << "taken up";
    }
    // Cancelled while handed over: pathing is entered again.
    mpAnimator->mbOverTheShoulder = false;
    mpAnimator->mhFreewalkManager = manager;
    mpAnimator->mFlags = 0;
    mpAnimator->RequestStop(WalkAnimator::eStop_Walk, WalkAnimator::eMode_Pathing);
    // The cancel below is meant for a stop whose handover is already under way, so that state is
    // made certain first.
    ASSERT_TRUE(mpAnimator->IsHandingBack());
    mpAnimator->CancelStop();
    // The freewalk bit is gone and 0x1000 has taken its place, while pathing is still named as the
    // source.
    EXPECT_EQ(mpAnimator->mFlags, 0x1000u | kFromPathing);
    EXPECT_FALSE(mpAnimator->IsStopRequested());
    // The entries refer to players that are locals of this test, so they are removed before those
    // go out of scope.
    gPlayers.clear();
}

TEST_F(WalkAnimators, TheStartTestsFollowThePlayersStates) {
    const Handle<BlendGraphManager> manager(ResourceAddress(Symbol("walk.bgm")),
                                            GetMetaClassDescription<BlendGraphManager>());
    mpAnimator->mhFreewalkManager = manager;
    mpAnimator->mhStrafeManager = manager;
    mpAnimator->mhPathingManager = manager;
    EXPECT_TRUE(mpAnimator->CanStartPathing()) << "no players";
    EXPECT_TRUE(mpAnimator->CanStartFreewalk());
    // Strafe has its manager and no player in its way; what it lacks is the over-the-shoulder
    // style.
    EXPECT_FALSE(mpAnimator->CanStartStrafe()) << "not over the shoulder";
    Player freewalk, strafe, pathing;
    mpAnimator->mpFreewalkController = NewController(&freewalk);
    mpAnimator->mpStrafeController = NewController(&strafe);
    mpAnimator->mpPathingController = NewController(&pathing);
    // State 0..8 of the other players: pathing waits for starting freewalk
    // players (1..5); freewalk for a turning or starting pathing player.
    const bool pathingStarts[9] = {true, false, false, false, false, false, true, true, true};
    // The two tables differ in state 2 alone: a pathing player in that state does not hold up
    // freewalk, while a freewalk or strafe player in it holds up pathing. States 1, 3, 4 and 5
    // block in both, and 0, 6, 7 and 8 block in neither.
    const bool freewalkStarts[9] = {true, false, true, false, false, false, true, true, true};
    for (int32_t state = 0; state <= 8; ++state) {
        SCOPED_TRACE(testing::Message() << "state " << state);
        // One player at a time leaves state 0, so a refusal can be put down to that player.
        freewalk.mState = strafe.mState = 0;
        pathing.mState = state;
        EXPECT_EQ(mpAnimator->CanStartFreewalk(), freewalkStarts[state]);
        strafe.mState = state;
        pathing.mState = 0;
        EXPECT_EQ(mpAnimator->CanStartPathing(), pathingStarts[state]);
        // A strafe player blocks freewalk in states 1 to 5. State 2 is included here, unlike for
        // the pathing player above.
        EXPECT_EQ(mpAnimator->CanStartFreewalk(), !(state >= 1 && state <= 5));
        strafe.mState = 0;
        freewalk.mState = state;
        EXPECT_EQ(mpAnimator->CanStartPathing(), pathingStarts[state]);
        EXPECT_EQ(mpAnimator->IsModeTurningOrStarting(2), state == 2 || state == 4);
        EXPECT_EQ(mpAnimator->IsModeLooping(2), state == 6 || state == 7);
    }
    // The loop ends with the freewalk player in state 8, which would allow pathing. The entry bit
    // 0x800 alone is what refuses it now.
    mpAnimator->mFlags = 0x800u;
    EXPECT_FALSE(mpAnimator->CanStartPathing()) << "freewalk being entered";
}

TEST_F(WalkAnimators, PlayerQueriesAnswerNeutrallyWithoutAPlayer) {
    // No mode has a controller yet, so the queries must fall back to an answer that does no harm:
    // not engaged, graph kind 0, velocity 0 and idle.
    EXPECT_FALSE(mpAnimator->IsModeEngaged(2));
    EXPECT_EQ(mpAnimator->GetModeGraphKind(4), 0);
    EXPECT_FLOAT_EQ(mpAnimator->GetMaxSteeringVelocity(3), 0.0f);
    EXPECT_TRUE(mpAnimator->IsFreewalkIdle());
    EXPECT_FALSE(mpAnimator->IsModeRunning(4)) << "pathing not enabled";
    // A command without a player must return quietly; the list of calls at the end starts with the
    // first one made after the player exists.
    mpAnimator->PlayPathingLoop();
    Player pathing;
    pathing.mKind = WalkModePlayer::eStopGraph;
    pathing.mState = WalkModePlayer::eStopping;
    mpAnimator->mpPathingController = NewController(&pathing);
    EXPECT_TRUE(mpAnimator->IsModeInStopGraph(4));
    EXPECT_TRUE(mpAnimator->IsPathingStopping(4));
    EXPECT_FLOAT_EQ(mpAnimator->GetMinSteeringVelocity(4), 10.0f);
    // Four animator calls must arrive at the player as four calls in the same order, with nothing
    // added between them.
    mpAnimator->PlayPathingStartAndLoop();
    mpAnimator->PlayPathingTurnToFace();
    mpAnimator->RestartPathingPlayer();
    mpAnimator->ResetModePlayer(4);
    EXPECT_EQ(pathing.mCalls, std::vector<std::string>({"start and loop", "turn", "restart", "reset"}));
}

// ---- end to end -------------------------------------------------------------------------------

TEST_F(WalkAnimators, FramesLoopTheIdleHideAndShowItAndFadeTheTalkIn) {
    SetKey(K::kIdle, Anim("idle.anm"));
    SetKey(K::kTalk, Anim("talk.anm"));
    SetKey(K::kLookAtTargetProperties, scripttest::NamedSet("target.prop"));
    PC* idle = mpAnimator->mpIdleController.get();
    ASSERT_NE(idle, nullptr);
    EXPECT_EQ(idle->GetPriority(), -1000);
    EXPECT_GE(idle->GetTimeScale(), 0.85f);
    EXPECT_LT(idle->GetTimeScale(), 1.15f);
    // Ten steps of half a second make 5 seconds. Even at the slowest rate of 0.85 that is 4.25
    // seconds of the idle's own time, so it has to wrap round to be still playing.
    for (int i = 0; i < 10; ++i)
        PC::UpdateAll(0.5f, 0.5f);
    EXPECT_TRUE(idle->IsPlaying()) << "loops";
    Agent::SetHidden(mpHero, true);
    // A frame is run in each state, so an update that restarts a hidden layer or drops a shown one
    // would be noticed.
    PC::UpdateAll(0.1f, 0.1f);
    EXPECT_FALSE(idle->IsPlaying());
    Agent::SetHidden(mpHero, false);
    PC::UpdateAll(0.1f, 0.1f);
    EXPECT_TRUE(idle->IsPlaying());
    SetKey(K::kTalking, true);
    PC* talk = mpAnimator->mpTalkController.get();
    ASSERT_NE(talk, nullptr);
    PC::UpdateAll(0.05f, 0.05f);  // the frame it starts in
    EXPECT_FLOAT_EQ(talk->GetEffectiveContribution(), 0.0f);
    // The fade takes 0.1 seconds. This frame adds 0.05 at a rate from 0.85 to 1.15, so about 0.04
    // to 0.06 seconds have passed and the fade is partly done.
    PC::UpdateAll(0.05f, 0.05f);
    EXPECT_GT(talk->GetEffectiveContribution(), 0.0f);
    EXPECT_LT(talk->GetEffectiveContribution(), 1.0f);
    // 0.1 s of the talk loop's own clock, whose speed is drawn in [0.85, 1.15).
    PC::UpdateAll(0.1f, 0.1f);
    // Since the starting frame 0.15 seconds have passed, at least 0.1275 on the loop's own clock.
    // That is past the 0.1 of the fade at any rate drawn, so the contribution is exactly 1.
    EXPECT_FLOAT_EQ(talk->GetEffectiveContribution(), 1.0f);
    // The target was made from its key before all these frames and must still follow the agent: x
    // becomes -4 and the offset stays.
    mpHero->GetNode()->SetLocalTransform(Transform(Quaternion(), {-4, 0, 0}));
    EXPECT_TRUE(
        scenetest::Near(Agent::GetGlobalPosition(scenetest::Find("obj_lookAtHero")), {-4, 1.5f, 1.5f}));
}
