// The path-to module and the path mover on agents of a scene over a strip of
// walk boxes, under a fixed frame clock: the module file and its key
// callbacks; self-driven walks (arrival, speed scale, the distance limit,
// a paused clock, two walks in a row, the goal of a chore's start); the
// refusals; and walks through a walk animator whose pathing player is a
// double that answers as told (approaches inside the arrival radius, a stop
// that waits for the walk animator, the heading hand-over, the final turn,
// begun again each frame past the limit, and ending there all the same).
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "animation/choretest.h"
#include "gameengine/animation/engine/animationmixers.h"
#include "gameengine/animation/values/animation.h"
#include "gameengine/animation/chore/animationmanager.h"
#include "gameengine/animation/mixer/animationmixertyped.h"
#include "gameengine/animation/chore/chore.h"
#include "gameengine/animation/walk/mover.h"
#include "gameengine/animation/walk/pathmover.h"
#include "gameengine/animation/walk/walkanimator.h"
#include "gameengine/animation/walk/walkanimatornames.h"
#include "gameengine/meta/system/animated/keyframedvalue.h"
#include "gameengine/meta/hosted/node.h"
#include "gameengine/scene/world/walk/pathrequest.h"
#include "gameengine/scene/world/walk/pathsegment.h"
#include "gameengine/scene/world/walk/walkpath.h"
#include "scene/scenetest.h"
#include "scene/walkboxestest.h"
#include "support/goldennames.h"

namespace pathmover_test {

using PC = PlaybackController;
namespace K = WalkAnimatorKeys;
namespace P = PathToKeys;

// SetUp stores a set under this name whose parent is the module file; hero and other are both made
// from it, so both agents inherit the module's keys.
const char* const kPathedClass = "class_pathed.prop";
const char* const kBoxes = "strip.wbox";

// Length of a frame in seconds, returned by both clock functions below and passed to the updates
// in RestOfFrame. SetUp puts it back to 0.1, so a case that sets 0 to pause the clock does not
// reach the next test.
float gDelta = 0.1f;
float Delta() { return gDelta; }
float FrameTime() { return gDelta; }

// The pathing player double: the walk animator's mode player and the path
// builders' walk controller, answering as told.
class Player final : public WalkModePlayer, public WalkController {
public:
    // The state is a plain field that the tests write. Looping stands for a walker on the move,
    // and going back to inactive tells the walk animator that a stop has played out.
    int32_t GetWalkState() const override { return mState; }
    int32_t GetGraphKind() const override { return mKind; }
    bool IsGraphStopping() const override { return false; }
    float GetWalkSpeedScale() const override { return 1.0f; }
    float GetRunSpeedScale() const override { return 1.0f; }
    float GetMaxSteeringVelocity() const override { return 0.0f; }
    float GetMinSteeringVelocity() const override { return 0.0f; }
    // The playing calls only log their name. Nothing here moves the agent, so a driven test has to
    // put the agent somewhere else itself to make it walk.
    void Reset() override { mCalls.push_back("reset"); }
    void PlayStartAndLoop() override { mCalls.push_back("start and loop"); }
    void PlayLoop() override { mCalls.push_back("loop"); }
    void PlayTurnToFace() override { mCalls.push_back("turn"); }
    void Restart() override { mCalls.push_back("restart"); }
    void PlayStop() override { mCalls.push_back("stop"); }
    bool IsStopComplete() const override { return mbStopComplete; }
    bool HasStopGraph() const override { return true; }
    bool IsTurnToFaceFinished() const override { return mbTurnFinished; }
    // A start graph is on offer at all times, the loop graph only while mbLoopGraph is set, and
    // any other kind is refused.
    bool HasGraph(int32_t kind) const override {
        return kind == eStartGraph || (kind == eLoopGraph && mbLoopGraph);
    }
    bool IsWalkingFirstSegment() const override { return true; }
    // Offers exactly one start clip, straight ahead along z, with travel and reach both equal to
    // mStartDistance. The list is cleared first, so entries already in the caller's vector do not
    // add to the choice.
    void GetStartCandidates(int32_t, float, std::vector<StartCandidate>& out) override {
        out.clear();
        StartCandidate clip;
        clip.mTravelDistance = mStartDistance;
        clip.mReachDistance = mStartDistance;
        clip.mDisplacement = Vector3(0, 0, mStartDistance);
        out.push_back(clip);
    }
    // Inactive until a test says otherwise; the tests that need a walker in motion set looping
    // before they ask for the walk.
    int32_t mState = eInactive;
    int32_t mKind = eLoopGraph;
    bool mbStopComplete = false;
    bool mbTurnFinished = false;
    bool mbLoopGraph = true;
    float mStartDistance = 0.5f;
    std::vector<std::string> mCalls;
};

// Keyed by the controller's address and owning neither side. Entries must go before the
// controllers or players they name, which is why SetUp and TearDown both clear the map.
std::map<PlaybackController*, WalkModePlayer*> gPlayers;
// Put in place of the walk animator's own lookup by SetUp. A controller that no test registered
// yields null, that is, no mode player.
WalkModePlayer* FindPlayer(PlaybackController* c) {
    const auto it = gPlayers.find(c);
    return it == gPlayers.end() ? nullptr : it->second;
}

// Counts how often the heading key's callback runs. The value is ignored here, because the test
// reads it from the property itself.
int gHeadingWrites = 0;
void HeadingWritten(float) { ++gHeadingWrites; }

bool Near(const Vector3& a, const Vector3& b, float tolerance = 1e-3f) {
    return walkboxestest::Near(a, b, tolerance);
}

}  // namespace pathmover_test

namespace pmt = pathmover_test;
using PathPC = PlaybackController;

// Builds one scene with two pathing agents on a strip of walk boxes, and takes down every global
// service it replaced. Tests use Walk for self-driven walks, call DrivenWalker first for walks led
// by a walk animator, and step time with Frame.
class PathMovers : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        AnimationMixers::Install();
        Mover::Install();
        PathMover::Install();
        // The current services are read, one entry is replaced and the whole is written back, so
        // the other entries keep what they had.
        WalkAnimator::TestDoubles services = WalkAnimator::GetTestDoubles();
        services.mpFindModePlayer = &pmt::FindPlayer;
        WalkAnimator::SetTestDoubles(services);
        pmt::gPlayers.clear();
        pmt::gHeadingWrites = 0;
        pmt::gDelta = 0.1f;
        // Both clock sources read gDelta at call time, so a test can change the frame length in
        // the middle of its run without setting the clock again.
        MoverClock::Source clock;
        clock.mpDelta = &pmt::Delta;
        clock.mpFrameTime = &pmt::FrameTime;
        MoverClock::Set(clock);

        // The module file has to exist before the class set below can name it as its parent, and
        // the class set before the agents are added from it.
        PathTo::CreateModulePropFile(location.get());
        PropertySet pathed;
        pathed.AddParent(scripttest::NamedSet(PathToKeys::kModuleFile));
        StoreSet(pmt::kPathedClass, pathed);
        mBoxes = choretest::CacheObject(new WalkBoxes(walkboxestest::Loaded(walkboxestest::Strip(10))),
                                        pmt::kBoxes);
        // The modules are started afresh before the scene is added, since an agent gets its
        // path-to module during its module set-up. Added earlier, hero would have no module for
        // the tests to find.
        AgentModules::Shutdown();
        AgentModules::Initialize();
        auto scene = std::make_unique<Scene>();
        scene->mName = "path.scene";
        // The scene's own agent gets the plain class without the pathing keys, so it is not one of
        // the pathing agents.
        scene->AddAgentInfo(String("path.scene"), scripttest::NamedSet(scenetest::kPlainClassFile));
        for (const char* name : {"hero", "other"})
            scene->AddAgentInfo(String(name), scripttest::NamedSet(pmt::kPathedClass));
        StoreScene(*scene);
        ASSERT_NE(mpScene = AddNow("path.scene"), nullptr);
        mpHero = scenetest::Find("hero");
        ASSERT_NE(mpHero, nullptr);
        // Written to hero's own properties, after the scene exists. The other agent gets no walk
        // boxes here.
        Props()->SetKeyValue(WalkAnimatorKeys::kWalkBoxes, Handle<WalkBoxes>(mBoxes));
        // The distances in the tests count from x = 0.5: a goal at x = 8.5 on the same line gives
        // a path of length 8.
        mpHero->GetNode()->SetLocalTransform(Transform(Quaternion(), {0.5f, 0, 0.5f}));
        mpMover = PathMover::GetForAgent(mpHero, true);
        ASSERT_NE(mpMover, nullptr);
    }
    void TearDown() override {
        // These point at objects that go with the scene, so they are cleared before the base class
        // takes the scene down.
        mpHero = nullptr;
        mpMover = nullptr;
        SceneTest::TearDown();
        // Both lists are global. A mover left in one of them after the scene is gone would still
        // be visited by UpdateAll in the next test, so the leak is reported here, at the test that
        // made it.
        EXPECT_EQ(PathMover::GetList().GetCount(), 0);
        EXPECT_EQ(Mover::GetList().GetCount(), 0);
        mBoxes.Clear();
        pmt::gPlayers.clear();
        // Empty sources, consumers and doubles are put back so that no function of this fixture is
        // called by a later test.
        MoverClock::Set(MoverClock::Source());
        AnimationManager::SetConsumers(AnimationManager::Consumers());
        WalkAnimator::SetTestDoubles(WalkAnimator::TestDoubles());
        PathAgentServices::Set(PathAgentServices());
        AgentModules::SetSetupRoutine("PathTo", nullptr);
        // Killing comes first and deletion second: controllers stopped here and held by nobody are
        // then collected by the second call.
        PathPC::KillAll();
        PathPC::DeleteUnreferenced();
    }

    // Hero's own set. A value written here hides the one inherited from the class and leaves the
    // other agent's as it was.
    PropertySet* Props() { return mpHero->mhAgentProps.GetObject(); }
    Vector3 Position() { return mpHero->GetNode()->GetGlobalPosition(); }
    // One engine frame of what walking needs, in the frame's order: the
    // path movers, then (where the scripts run) the rest.
    void Frame() {
        // Kept apart from RestOfFrame so that a test can act between the two, at the point of the
        // frame where scripts run, as the stop tests do.
        PathMover::UpdateAll();
        RestOfFrame();
    }
    // The order matters: controllers advance first, then the animations are applied, the walk
    // animator adds its locomotion, and the mover puts the sum on the node. Property callbacks are
    // flushed last, so a value written during the frame has reached its listeners when the frame
    // ends.
    void RestOfFrame() {
        PathPC::UpdateAll(pmt::gDelta, pmt::gDelta);
        AnimationManager::UpdateAll(AnimationManager::eFrameUpdate);
        WalkAnimator::UpdateAllLocomotion(pmt::gDelta);
        Mover::UpdateAll(pmt::gDelta);
        PropertySet::FlushPendingCallbacks();
    }
    // Walks to a point with no chore, so the goal given is the goal used. The returned controller
    // is null when the walk is refused.
    Ptr<PathPC> Walk(const Vector3& goal, const Quaternion& rotation = Quaternion()) {
        return mpMover->PathTo(goal, Handle<Chore>(), {}, rotation);
    }
    // A walk animator on the hero whose pathing controller plays the double.
    WalkAnimator* DrivenWalker() {
        // Must be called before Walk, because it replaces the path mover. The walker it makes has
        // a pathing manager and controller but no freewalk ones; a test that needs freewalk adds
        // them afterwards.
        auto* walk = new WalkAnimator();
        EXPECT_TRUE(mpHero->GetNode()->AddObjData(walk, Symbol()));
        walk->SetAgent(mpHero);
        walk->mhPathingManager = Handle<BlendGraphManager>(ResourceAddress(Symbol("p.bgm")),
                                                           GetMetaClassDescription<BlendGraphManager>());
        walk->mpPathingController = new PathPC();
        // A looping controller plays on past its one second of length, so the walk does not end
        // merely because the controller ran out.
        walk->mpPathingController->SetLength(1.0f);
        walk->mpPathingController->SetLooping(true);
        // The pathing graphs' mover values would make the agent's mover.
        Mover::GetForAgent(mpHero, true);
        walk->mbPathingEnabled = true;
        walk->mfPathMoverDistance = 0.5f;
        // Registered under the raw address, so the controller has to be made first and kept by the
        // walker for as long as the entry stands.
        pmt::gPlayers[walk->mpPathingController.get()] = &mPlayer;
        mpHero->mhRuntimeProps.GetObject()->SetKeyValue(WalkAnimatorKeys::kPathingEnabled, true);
        // The path mover takes the walk animator's forward animation from here on.
        mpHero->GetNode()->RemoveObjData<PathMover>(Symbol());
        // The old pointer died with the object just removed. Anything a test copied from mpMover
        // before calling DrivenWalker is stale too.
        mpMover = PathMover::GetForAgent(mpHero, true);
        return walk;
    }

    Scene* mpScene = nullptr;
    Agent* mpHero = nullptr;
    PathMover* mpMover = nullptr;
    HandleBase mBoxes;
    pmt::Player mPlayer;
};

// Goes from the stored file to the live module: first the defaults in the file, then the values
// the module read from them, then changes made through hero's properties, and last what is left
// once the module is removed.
TEST_F(PathMovers, TheModuleFileHoldsItsKeysAndTheModuleFollowsThem) {
    Handle<PropertySet> module = scripttest::NamedSet(PathToKeys::kModuleFile);
    ASSERT_NE(module.GetObject(), nullptr);
    PropertySet* file = module.GetObject();
    EXPECT_EQ(*file->GetKeyValue<bool>(PathToKeys::kReserved1), true);
    EXPECT_EQ(*file->GetKeyValue<bool>(PathToKeys::kEnablePathing), true);
    EXPECT_EQ(*file->GetKeyValue<float>(PathToKeys::kDistanceTraveled), 0.0f);
    EXPECT_EQ(*file->GetKeyValue<float>(PathToKeys::kMaxPathLength), 1000.0f);
    EXPECT_EQ(*file->GetKeyValue<float>(PathToKeys::kRadius), 0.5f);
    EXPECT_EQ(*file->GetKeyValue<float>(PathToKeys::kAvoidanceRadius), 1.0f);
    EXPECT_TRUE(*file->GetKeyValue<Vector3>(PathToKeys::kUseDir) == Vector3(0, 0, 1));
    EXPECT_EQ(*file->GetKeyValue<bool>(PathToKeys::kReserved2), false);
    // The eight reads above are thus the whole file; a key added to the module file has to be
    // added here as well.
    EXPECT_EQ(file->GetNumKeys(false), 8);

    PathTo* module2 = PathTo::FindForAgent(mpHero);
    ASSERT_NE(module2, nullptr) << "made at module set-up";
    EXPECT_EQ(module2->mpAgent.get(), mpHero);
    EXPECT_EQ(module2->mRadius, 0.5f);
    EXPECT_EQ(module2->mMaxPathLength, 1000.0f);
    // These writes reach the module through callbacks that wait for the flush, so the checks stand
    // after it. Without the flush the module may still hold 1.0, true and (0, 0, 1).
    Props()->SetKeyValue(PathToKeys::kAvoidanceRadius, 2.5f);
    Props()->SetKeyValue(PathToKeys::kEnablePathing, false);
    Props()->SetKeyValue(PathToKeys::kUseDir, Vector3(1, 0, 0));
    PropertySet::FlushPendingCallbacks();
    EXPECT_EQ(module2->mAvoidanceRadius, 2.5f);
    EXPECT_FALSE(module2->mEnablePathing);
    EXPECT_TRUE(module2->mUseDir == Vector3(1, 0, 0));
    // A key of another type is not read.
    Props()->SetKeyValue(PathToKeys::kRadius, int32_t(3));
    // The key now holds the integer 3 while the module keeps its last good float, 0.5.
    PropertySet::FlushPendingCallbacks();
    EXPECT_EQ(module2->mRadius, 0.5f);
    // Gone, its callbacks go with it.
    mpHero->GetNode()->RemoveObjData<PathTo>(Symbol());
    // A callback still bound to the deleted module would be run by the next flush and write into
    // freed memory.
    Props()->SetKeyValue(PathToKeys::kAvoidanceRadius, 4.0f);
    PropertySet::FlushPendingCallbacks();
    // The path builders ask the module's avoidance radius.
    float radius = 0.0f;
    // With its module gone hero has no answer, although its property now says 4.0. The other agent
    // still reports the file's 1.0, since the 2.5 and 4.0 were written to hero's own set.
    EXPECT_FALSE(PathAgentServices::Get().mpGetAvoidanceRadius(mpHero, &radius));
    EXPECT_TRUE(PathAgentServices::Get().mpGetAvoidanceRadius(scenetest::Find("other"), &radius));
    EXPECT_EQ(radius, 1.0f);
}

// The path-to module's six keys reach it through delegates of its setters
// bound to the module: the callback a caller removes with an equal delegate,
// after which the key no longer reaches the module.
TEST_F(PathMovers, EachPathToKeysCallbackIsADelegateOfTheModulesSetter) {
    // Both rounds of each case go through this one module, so its fields show directly whether a
    // key's callback ran.
    PathTo* module = PathTo::FindForAgent(mpHero);
    ASSERT_NE(module, nullptr);
    struct Case {
        const char* mWhat;
        Symbol mKey;
        // Makes a new delegate with the same target and method as the one the module registered.
        // It is equal to that one, not the same object.
        FunctionBase* (*mMake)(PathTo*);
        // Writes a value that depends on the round. Round 0 is sent while the callback is in
        // place, round 1 after it has been removed.
        void (*mSet)(PropertySet*, int round);
        bool (*mHolds)(const PathTo&, int round);
    };
    // Round 0 differs from the file's default in every row, such as radius 0.25 against 0.5 or
    // pathing false against true. A check that passes therefore proves that the value arrived and
    // was not simply there from set-up.
    const Case cases[] = {
        {"EnablePathing", PathToKeys::kEnablePathing,
         [](PathTo* m) { return MakeMethodDelegate(m, &PathTo::SetEnablePathing); },
         [](PropertySet* p, int r) { p->SetKeyValue(PathToKeys::kEnablePathing, r != 0); },
         [](const PathTo& m, int r) { return m.mEnablePathing == (r != 0); }},
        {"DistanceTraveled", PathToKeys::kDistanceTraveled,
         [](PathTo* m) { return MakeMethodDelegate(m, &PathTo::SetDistanceTraveled); },
         [](PropertySet* p, int r) { p->SetKeyValue(PathToKeys::kDistanceTraveled, 3.0f + float(r)); },
         [](const PathTo& m, int r) { return m.mDistanceTraveled == 3.0f + float(r); }},
        {"MaxPathLength", PathToKeys::kMaxPathLength,
         [](PathTo* m) { return MakeMethodDelegate(m, &PathTo::SetMaxPathLength); },
         [](PropertySet* p, int r) { p->SetKeyValue(PathToKeys::kMaxPathLength, 50.0f + float(r)); },
         [](const PathTo& m, int r) { return m.mMaxPathLength == 50.0f + float(r); }},
        {"Radius", PathToKeys::kRadius, [](PathTo* m) { return MakeMethodDelegate(m, &PathTo::SetRadius); },
         [](PropertySet* p, int r) { p->SetKeyValue(PathToKeys::kRadius, 0.25f + float(r)); },
         [](const PathTo& m, int r) { return m.mRadius == 0.25f + float(r); }},
        {"AvoidanceRadius", PathToKeys::kAvoidanceRadius,
         [](PathTo* m) { return MakeMethodDelegate(m, &PathTo::SetAvoidanceRadius); },
         [](PropertySet* p, int r) { p->SetKeyValue(PathToKeys::kAvoidanceRadius, 1.5f + float(r)); },
         [](const PathTo& m, int r) { return m.mAvoidanceRadius == 1.5f + float(r); }},
        {"UseDir", PathToKeys::kUseDir, [](PathTo* m) { return MakeMethodDelegate(m, &PathTo::SetUseDir); },
         [](PropertySet* p, int r) { p->SetKeyValue(PathToKeys::kUseDir, Vector3(float(r), 1.0f, 0.0f)); },
         [](const PathTo& m, int r) { return m.mUseDir == Vector3(float(r), 1.0f, 0.0f); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mWhat);
        c.mSet(Props(), 0);
        PropertySet::FlushPendingCallbacks();
        EXPECT_TRUE(c.mHolds(*module, 0));
        // Built from the setter alone, as an outside caller would do it, with no access to the
        // delegate the module holds.
        FunctionBase* same = c.mMake(module);
        ASSERT_NE(same, nullptr);
        // Removal goes by equality, so this succeeds only if the module bound this very setter to
        // itself and not some wrapper around it.
        EXPECT_TRUE(Props()->RemoveKeyCallback(c.mKey, same));
        // The delegate used for the comparison still belongs to this test after the removal, so it
        // is freed here.
        same->Delete(FunctionBase::kDelete_Free);
        c.mSet(Props(), 1);
        PropertySet::FlushPendingCallbacks();
        // The property has moved on and the module has not: the radius key holds 1.25 while the
        // module still shows 0.25.
        EXPECT_TRUE(c.mHolds(*module, 0));
    }
}

// With no walk animator on hero the path mover moves the agent itself. The test checks the state
// just after the start, the position after one second, and then the end with the distance it
// reports.
TEST_F(PathMovers, ASelfDrivenWalkFollowsThePathAndEndsAtItsGoal) {
    const Ptr<PathPC> controller = Walk({8.5f, 0, 0.5f});
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(controller->GetName(), Symbol("hero - Path mover controller"));
    EXPECT_EQ(controller->GetPriority(), PathMover::kControllerPriority);
    EXPECT_TRUE(controller->TestFlags(PathMover::kControllerFlag | PathPC::eLooping));
    EXPECT_TRUE(mpMover->IsPathing());
    EXPECT_FALSE(mpMover->mFlags & PathMover::eWalkAnimatorDriven);
    // Copied now, because the path is gone once the walk ends and the length is needed again for
    // the distance check.
    const float length = mpMover->mpPath->GetLength();
    EXPECT_NEAR(length, 8.0f, 1e-3f);
    EXPECT_NEAR(mpMover->GetPathDistanceRemaining(), length, 1e-4f);
    EXPECT_TRUE(mpMover->DoesPathReachDestination());
    EXPECT_FALSE(mpMover->IsBlocked());
    // The one value the mover applies: a constant transform of type code 4.
    ASSERT_EQ(mpMover->GetValueCount(), 1);
    AnimationValueInterfaceBase* pose = mpMover->GetValue(0);
    EXPECT_EQ(pose->GetOwnDescription(), GetMetaClassDescription<SingleValue<Transform>>());
    EXPECT_EQ(pose->GetType(), 4);
    EXPECT_EQ(pose->mName, Mover::kMoverValueName);
    EXPECT_TRUE(pose->IsStatic());
    // One unit a second without a forward animation.
    for (int i = 0; i < 10; ++i)
        Frame();
    // Ten frames of 0.1 s at one unit a second give 1.0, which puts the agent at x = 0.5 + 1.0 =
    // 1.5.
    EXPECT_NEAR(mpMover->mDistanceAlongPath, 1.0f, 1e-3f);
    EXPECT_TRUE(pmt::Near(Position(), {1.5f, 0, 0.5f}, 0.02f)) << walkboxestest::Text(Position());
    // Facing the way it walks.
    EXPECT_TRUE(pmt::Near(Vector3::Forward * mpHero->GetNode()->GetGlobalRotation(), {1, 0, 0}, 0.02f));
    // About 7 units are left, some 70 frames. The bound of 100 keeps a walk that fails to end from
    // hanging the test.
    for (int i = 0; i < 100 && mpMover->mpPath; ++i)
        Frame();
    EXPECT_EQ(mpMover->mpPath, nullptr);
    EXPECT_FALSE(controller->IsPlaying()) << "killed at the end";
    // One more frame runs with no path, to show that the agent stays at the goal and is neither
    // carried on nor dropped back.
    Frame();
    EXPECT_TRUE(pmt::Near(Position(), {8.5f, 0, 0.5f}, 0.02f)) << walkboxestest::Text(Position());
    // The distance walked, its last step past the end included.
    const float traveled = *Props()->GetKeyValue<float>(PathToKeys::kDistanceTraveled);
    // The last step counts in full even where it passes the end, so the total lies between 8.0 and
    // 8.1, one frame's step of 0.1 above the length.
    EXPECT_GE(traveled, length);
    EXPECT_LE(traveled, length + 0.1f + 1e-3f);
    // The module learns the distance through its key callback, flushed at the end of the frame.
    EXPECT_FLOAT_EQ(PathTo::FindForAgent(mpHero)->mDistanceTraveled, traveled);
}

namespace pathmover_test {

// The forward travel value: records how the walk animator's forward layer
// stood while the path mover sampled it, and travels 2 units a second.
class ForwardTravel final : public AnimatedValueInterface<Transform> {
public:
    // Carries the root motion name and type code 4, by which it can be taken for the forward
    // travel of the animation it is added to. It keeps a plain pointer to the walker, which must
    // outlive it.
    explicit ForwardTravel(WalkAnimator* walk) : mpWalk(walk) {
        mName = Mover::kRootMotionName;
        SetType(4);
    }
    // Looks at the walk animator's forward controller, not at the controller it is sampled with,
    // since the test is about the state of that layer during the sampling.
    void ComputeValue(void* out, PlaybackController*, float, const float* c) override {
        PlaybackController* forward = mpWalk->mpForwardController.get();
        mSampledContribution = forward->GetContribution();
        mbSampledActive = forward->TestFlags(PlaybackController::eActive);
        auto* r = static_cast<AnimatedValueResult<Transform>*>(out);
        r->mValue = Transform(Quaternion(), Vector3(0.0f, 0.0f, 2.0f));
        // A null contribution means full weight, both for the translation and for the rotation.
        r->mContribution = r->mRotationContribution = c ? *c : 1.0f;
    }
    WalkAnimator* mpWalk;
    // No real contribution is negative, so a value that was not sampled at all cannot pass for a
    // contribution of 0.
    float mSampledContribution = -1.0f;
    bool mbSampledActive = false;
};

}  // namespace pathmover_test

// Gives the walker a forward animation whose only value spies on the forward layer. One frame is
// enough: the spy holds what the layer looked like during the sample, and the controller itself
// shows what it looks like afterwards.
TEST_F(PathMovers, ASelfDrivenWalkTakesTheForwardLayerOverForItsSampleAndGivesItBack) {
    auto* walk = new WalkAnimator();
    ASSERT_TRUE(mpHero->GetNode()->AddObjData(walk, Symbol()));
    walk->SetAgent(mpHero);
    // Lives on the stack and is lent to the walker by pointer, so the pointer must be cleared
    // before this test returns.
    Animation forwardAnimation;
    forwardAnimation.mLength = 1.0f;
    auto* travel = new pmt::ForwardTravel(walk);
    AnimationValueInterfaceBase* owned = travel;
    forwardAnimation.AddValue(&owned);
    walk->mpForwardAnimation = &forwardAnimation;
    walk->mpForwardController = new PathPC();
    // A quarter is neither off nor full, so both halves of the exchange show: 1.0 during the
    // sample, 0.25 again after it.
    walk->mpForwardController->SetContribution(0.25f);
    ASSERT_FALSE(walk->mpForwardController->TestFlags(PathPC::eActive));
    // The path mover picks up the forward animation when it is made. The one from SetUp was made
    // before there was a forward animation, so it is replaced.
    mpHero->GetNode()->RemoveObjData<PathMover>(Symbol());
    mpMover = PathMover::GetForAgent(mpHero, true);
    ASSERT_NE(Walk({8.5f, 0, 0.5f}), nullptr);
    Frame();
    EXPECT_EQ(travel->mSampledContribution, 1.0f) << "full contribution while sampled";
    EXPECT_TRUE(travel->mbSampledActive);
    EXPECT_EQ(walk->mpForwardController->GetContribution(), 0.25f) << "given back";
    EXPECT_FALSE(walk->mpForwardController->TestFlags(PathPC::eActive));
    EXPECT_EQ(walk->mfSavedForwardContribution, 0.25f) << "through the walk animator's forward override";
    // The speed comes from the forward travel of 2 and no longer from the default of one unit a
    // second.
    EXPECT_NEAR(mpMover->mSpeed, 2.0f, 1e-5f);
    // The walk is ended and the mover removed before the animation on the stack goes away, since
    // the mover may still refer to its value.
    mpMover->SetPath(nullptr, false, false);
    mpHero->GetNode()->RemoveObjData<PathMover>(Symbol());
    walk->mpForwardAnimation = nullptr;
}

// Each row walks the same 8 unit path and is told apart by the distance covered and by whether the
// walk ended. Distance is speed 1 times scale, frame length and frames: scale 2 over ten frames of
// 0.1 s gives 2.0.
TEST_F(PathMovers, TheSpeedScaleTheDistanceLimitAndAPausedClockAsTheCasesSay) {
    const struct {
        const char* mName;
        float mScale;
        float mMaxPathLength;
        float mDelta;
        int mFrames;
        float mExpected;
        bool mEnded;
    } kCases[] = {
        {"scale 1", 1.0f, 1000.0f, 0.1f, 10, 1.0f, false},
        {"scale 2 doubles the distance", 2.0f, 1000.0f, 0.1f, 10, 2.0f, false},
        {"scale 0 leaves the scale", 0.0f, 1000.0f, 0.1f, 10, 1.0f, false},
        {"the limit stops it exactly", 1.0f, 0.75f, 0.1f, 20, 0.75f, true},
        {"a paused clock freezes it", 1.0f, 1000.0f, 0.0f, 10, 0.0f, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.mName);
        pmt::gDelta = c.mDelta;
        // The case before has moved the agent, so it goes back to the start and the path has the
        // same length again.
        mpHero->GetNode()->SetLocalTransform(Transform(Quaternion(), {0.5f, 0, 0.5f}));
        Props()->SetKeyValue(PathToKeys::kMaxPathLength, c.mMaxPathLength);
        // The walk takes its limit from the module, which holds the new value only after the
        // flush.
        PropertySet::FlushPendingCallbacks();
        // A scale of 0 leaves the scale as it is. Without this line that case would inherit the 2
        // of the case before it and walk 2.0 where 1.0 is expected.
        mpMover->mScale = 1.0f;
        mpMover->SetSpeedScale(c.mScale);
        ASSERT_NE(Walk({8.5f, 0, 0.5f}), nullptr);
        float reached = 0.0f;
        for (int i = 0; i < c.mFrames; ++i) {
            // Read before the frame, because the path may end within it. At the limit of 0.75 the
            // eighth step is cut from 0.1 to 0.05, and 0.75 is the last distance seen with the
            // path still there.
            if (mpMover->mpPath) reached = mpMover->mDistanceAlongPath;
            Frame();
        }
        if (mpMover->mpPath) reached = mpMover->mDistanceAlongPath;
        EXPECT_NEAR(reached, c.mExpected, 1e-3f);
        EXPECT_EQ(mpMover->mpPath == nullptr, c.mEnded);
        // Ends the walk at once, so that the next case does not start as a second walk replacing
        // this one.
        mpMover->Stop(true);
    }
}

// Asks for a second walk while the first is still under way. The first must end as a walk of its
// own, with its distance booked, before the second begins.
TEST_F(PathMovers, ASecondWalkReplacesTheFirstAndAddsItsDistance) {
    const Ptr<PathPC> first = Walk({8.5f, 0, 0.5f});
    ASSERT_NE(first, nullptr);
    for (int i = 0; i < 15; ++i)
        Frame();
    const float walked = mpMover->mDistanceAlongPath;
    EXPECT_NEAR(walked, 1.5f, 1e-3f);
    const Ptr<PathPC> second = Walk({0.5f, 0, 0.5f});
    ASSERT_NE(second, nullptr);
    // The replacing walk has its own controller, so a script waiting on the first one sees that
    // one end.
    EXPECT_NE(second, first);
    EXPECT_FALSE(first->IsPlaying()) << "the first walk ended";
    EXPECT_NEAR(*Props()->GetKeyValue<float>(PathToKeys::kDistanceTraveled), walked, 1e-3f);
    // The replacing walk has already made one step.
    EXPECT_NEAR(mpMover->mDistanceAlongPath, 0.1f, 1e-3f);
    // The way back is about 1.5 units, some 15 frames; 40 leaves room without letting the loop run
    // for ever.
    for (int i = 0; i < 40 && mpMover->mpPath; ++i)
        Frame();
    EXPECT_EQ(mpMover->mpPath, nullptr);
    // Tells adding from overwriting: 1.5 out and about 1.5 back make about 3.0, above the bound of
    // 2.5, whereas the second walk alone would leave about 1.5.
    EXPECT_GT(*Props()->GetKeyValue<float>(PathToKeys::kDistanceTraveled), walked + 1.0f);
}

// Three reasons for refusing a walk, all with the same outcome: no controller is returned and the
// mover keeps no path.
TEST_F(PathMovers, NoWalkBoxesPathingOffAndAPathOfNoLengthWalkNowhere) {
    const struct {
        const char* mName;
        bool mBoxes;
        bool mEnabled;
        // A turn in place to where it stands: a path of length 0.
        bool mTurnInPlace;
    } kCases[] = {{"no walk boxes", false, true, false},
                  {"pathing off", true, false, false},
                  {"a path of length 0", true, true, true}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.mName);
        // Both keys are written in every case, so neither the missing boxes nor the switched-off
        // pathing carries over to the next one.
        Props()->SetKeyValue(WalkAnimatorKeys::kWalkBoxes,
                             c.mBoxes ? Handle<WalkBoxes>(mBoxes) : Handle<WalkBoxes>());
        Props()->SetKeyValue(PathToKeys::kEnablePathing, c.mEnabled);
        PropertySet::FlushPendingCallbacks();
        // The request is made by hand because the turn-only flag cannot be passed through PathTo.
        PathRequest request(Position(), c.mTurnInPlace ? Position() : Vector3(8.5f, 0, 0.5f), {}, mpHero,
                            Quaternion());
        if (c.mTurnInPlace) request.mFlags |= PathRequest::eFlag_TurnOnly;
        EXPECT_EQ(mpMover->PathToRequest(request), nullptr);
        EXPECT_EQ(mpMover->mpPath, nullptr);
        EXPECT_FALSE(mpMover->IsPathing());
    }
}

// Puts a chore with a placement animation before the mover, once as it is and once with the flag
// that selects the second key, and reads the chosen goal off the end of the path.
TEST_F(PathMovers, AChoresStartIsTheGoalTheSecondKeyWhenItsAnimationSaysSo) {
    for (const bool second : {false, true}) {
        SCOPED_TRACE(second);
        auto* placement = new Animation();
        placement->mLength = 2.0f;
        // The one difference between the rounds: with this bit the start position is taken from
        // the key at time 1, x = 6.5, and without it from the key at time 0, x = 4.5.
        if (second) placement->mFlags.mFlags |= 1u << 18;
        KeyframedValue<float>* contribution = nullptr;
        // Full contribution from beginning to end, so the placement's weight has no part in which
        // key is chosen.
        placement->AddKeyframedFloatValue(&contribution, Symbol("contribution"), 0);
        contribution->AddKey(0.0f, 1.0f, eTangentKnot);
        contribution->AddKey(2.0f, 1.0f, eTangentKnot);
        auto* keys = new KeyframedValue<Transform>();
        // The mover value name marks these keys as the placement of the agent.
        keys->mName = Mover::kMoverValueName;
        keys->SetType(4);
        keys->AddKey(0.0f, Transform(Quaternion(), {4.5f, 0, 0.5f}), eTangentKnot);
        keys->AddKey(1.0f, Transform(Quaternion(), {6.5f, 0, 0.5f}), eTangentKnot);
        AnimationValueInterfaceBase* added = keys;
        placement->AddValue(&added);
        // A name of its own for each round keeps the second animation from meeting the first one
        // in the cache.
        const std::string name = std::string("placement") + (second ? "2" : "1") + ".anm";
        HandleBase animation = choretest::CacheObject(placement, name.c_str());
        auto* chore = new Chore();
        chore->mLength = 2.0f;
        const int32_t index = chore->AddResource(Symbol("hero blocking"),
                                                 GetMetaClassDescription<Animation>(), 0, HandleBase());
        chore->GetResource(index)->mhObject = animation;
        // Ties the animation to the agent named hero. This is how the placement is found for the
        // agent that asks for the walk.
        chore->GetAgent(chore->FindOrAddAgent(String("hero")))->AddResourceIndex(index);
        const std::string choreName = std::string("approach") + (second ? "2" : "1") + ".chore";
        const Handle<Chore> handle(choretest::CacheObject(chore, choreName.c_str()));
        // The point passed in, x = 8.5, matches neither key, so a path ending there would show
        // that the chore had been ignored.
        ASSERT_NE(mpMover->PathTo({8.5f, 0, 0.5f}, handle, {}, Quaternion()), nullptr);
        EXPECT_TRUE(mpMover->mFlags & PathMover::eChoreGoal);
        EXPECT_TRUE(
            pmt::Near(mpMover->mpPath->mEnd, second ? Vector3(6.5f, 0, 0.5f) : Vector3(4.5f, 0, 0.5f)))
            << walkboxestest::Text(mpMover->mpPath->mEnd);
        mpMover->Stop(true);
    }
}

// The goal lies 0.3 away, too near for a walk. What happens then depends on whether the walker is
// moving and on whether the goal is a chore's start. No frame is run, so hero stands at the same
// place with the same facing in all cases.
TEST_F(PathMovers, ADrivenGoalInsideTheArrivalRadiusOnlyTurns) {
    WalkAnimator* walk = DrivenWalker();
    pmt::Player freewalk;
    const struct {
        const char* mName;
        bool mMoving;
        bool mChore;
        bool mWalks;
        uint32_t mFlags;
    } kCases[] = {
        {"standing: it turns in place", false, false, true, PathMover::eFaceOnly | PathMover::eFinalTurn},
        {"moving: the final turn alone", true, false, true, PathMover::eFinalTurn},
        {"a chore's start: nothing walks", false, true, false, 0}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.mName);
        // A freewalk controller whose player reports looping is what makes the walker count as
        // moving; without one it stands.
        walk->mpFreewalkController = c.mMoving ? new PathPC() : nullptr;
        if (c.mMoving) {
            freewalk.mState = WalkModePlayer::eLooping;
            pmt::gPlayers[walk->mpFreewalkController.get()] = &freewalk;
        }
        Quaternion facing;
        // A quarter turn about the vertical, in radians, so the turn to be made is clearly
        // different from zero.
        facing.SetEuler(0.0f, 1.5707964f, 0.0f);
        PathRequest request(Position(), Position() + Vector3(0.3f, 0, 0), {}, mpHero, facing);
        if (c.mChore) request.mFlags |= PathRequest::eFlag_ChoreGoal;
        const Ptr<PathPC> controller = mpMover->PathToRequest(request);
        // A chore's start that near yields no controller, so there is nothing further to check or
        // to stop in that case.
        EXPECT_EQ(controller != nullptr, c.mWalks);
        if (!c.mWalks) continue;
        EXPECT_EQ(controller.get(), walk->mpPathingController.get());
        // Only the two turn flags are compared; the other flags may be set as well.
        EXPECT_EQ(mpMover->mFlags & (PathMover::eFaceOnly | PathMover::eFinalTurn), c.mFlags);
        EXPECT_TRUE(mpMover->mFlags & PathMover::eWalkAnimatorDriven);
        if (c.mMoving) {
            // The final turn takes in all that is left: 0.3 of distance, and the 1.5708 between
            // hero's untouched facing and the one requested.
            EXPECT_NEAR(mpMover->mFinalTurnDistance, 0.3f, 1e-4f);
            EXPECT_NEAR(mpMover->mFinalTurnAngle, 1.5707964f, 1e-4f);
        }
        mpMover->Stop(true);
        // Takes back the stop on the walk animator's side, so that the next case does not begin
        // with a stop pending.
        walk->CancelStop();
    }
}

// With no freewalk to take over, a gentle stop must play out in the walk animator first. The test
// follows the request from the script call to the frame in which the player turns inactive, and
// checks that the path lives exactly that long.
TEST_F(PathMovers, ADrivenStopKeepsThePathUntilTheWalkAnimatorsStopIsDone) {
    WalkAnimator* walk = DrivenWalker();
    mPlayer.mState = WalkModePlayer::eLooping;
    // A start clip shorter than the default 0.5.
    mPlayer.mStartDistance = 0.1f;
    const Ptr<PathPC> controller = Walk({8.5f, 0, 0.5f});
    ASSERT_NE(controller, nullptr);
    // The order counts: the player is restarted first and then plays the start graph into the
    // loop.
    EXPECT_EQ(mPlayer.mCalls, (std::vector<std::string>{"restart", "start and loop"}));
    EXPECT_TRUE(walk->IsEnteringPathing());
    mpHero->GetNode()->SetLocalTransform(Transform(Quaternion(), {1.5f, 0, 0.5f}));
    Frame();
    // The double moves nothing, so the step of 1.0 by hand stands for the animation's motion, and
    // the mover measures it from the node.
    EXPECT_NEAR(mpMover->mDistanceAlongPath, 1.0f, 1e-3f);
    EXPECT_TRUE(walk->mSteeringFlags & 0x1u) << "it steers through the pending turn";

    // PathAgentStop, where the scripts run.
    PathMover::UpdateAll();
    // A stop without force only asks. The request goes to the walk animator, and the path and the
    // mover's stop flag stay until it is done.
    mpMover->Stop(false);
    EXPECT_TRUE(mpMover->mFlags & PathMover::eStopRequested);
    EXPECT_TRUE(walk->GetStopRequests() & WalkAnimator::eStop_Idle);
    EXPECT_TRUE(walk->IsEndingPathing());
    ASSERT_NE(mpMover->mpPath, nullptr);
    RestOfFrame();
    // The walk animator takes the stop up; the stop plays on.
    for (int i = 0; i < 3; ++i) {
        Frame();
        // The requests are cleared once taken up, but that does not end the walk: the player still
        // reports looping, so the path has to stay.
        EXPECT_EQ(walk->GetStopRequests(), 0u);
        EXPECT_NE(mpMover->mpPath, nullptr);
    }
    int ends = 0;
    struct EndCounter {
        int* mpCount;
        void Ended(PathPC*) { ++*mpCount; }
    } counter{&ends};
    // Added after the stop has begun, so it counts only an end that comes with the stop's
    // completion, not one at the moment of the request.
    controller->GetEndCallbacks().Add(MakeMethodDelegate(&counter, &EndCounter::Ended));
    // This is how the double says that the stop has played out.
    mPlayer.mState = WalkModePlayer::eInactive;
    Frame();
    EXPECT_EQ(mpMover->mpPath, nullptr) << "the stop is done";
    // Exactly one end is expected: a second call would wake whoever waits on the walk twice.
    EXPECT_EQ(ends, 1);
    EXPECT_FALSE(mpMover->mFlags & PathMover::eStopRequested);
    // The counter is on the stack while the controller lives on with the walker, so the delegate
    // must be taken off before the test returns.
    controller->GetEndCallbacks().RemoveByTarget(&counter);
}

// A walker with a freewalk manager: the stop hands it to freewalk, the path
// mover ends its walk at its next update, the stop requests are taken up
// and the next walk moves again; a walk asked for in the stop's own frame
// takes the walker back into pathing and keeps its path.
TEST_F(PathMovers, ADrivenStopHandsTheWalkerToFreewalkAndTheNextWalkMoves) {
    // The second round asks for the next walk before the rest of the stop's frame has run, which
    // must cancel the hand-over under way.
    for (const bool sameFrame : {false, true}) {
        SCOPED_TRACE(sameFrame ? "the next walk in the stop's frame" : "the next walk once freewalk has it");
        WalkAnimator* walk = DrivenWalker();
        // This is what sets the test apart from the one before: with a freewalk manager present,
        // the stop enters freewalk and does not play out within pathing.
        walk->mhFreewalkManager = Handle<BlendGraphManager>(ResourceAddress(Symbol("f.bgm")),
                                                            GetMetaClassDescription<BlendGraphManager>());
        walk->mpFreewalkController = new PathPC();
        walk->mbBlendFades = false;
        pmt::Player freewalk;
        pmt::gPlayers[walk->mpFreewalkController.get()] = &freewalk;
        mPlayer.mState = WalkModePlayer::eLooping;
        mPlayer.mStartDistance = 0.1f;
        mpHero->GetNode()->SetLocalTransform(Transform(Quaternion(), {0.5f, 0, 0.5f}));
        ASSERT_NE(Walk({8.5f, 0, 0.5f}), nullptr);
        mpHero->GetNode()->SetLocalTransform(Transform(Quaternion(), {1.5f, 0, 0.5f}));
        Frame();
        // The hand-over between pathing and freewalk happens in the layer update, which Frame does
        // not run, so this test calls it after each frame.
        WalkAnimator::UpdateAllLayers(pmt::gDelta);
        ASSERT_NEAR(mpMover->mDistanceAlongPath, 1.0f, 1e-3f);

        PathMover::UpdateAll();
        mpMover->Stop(false);
        EXPECT_TRUE(walk->IsEnteringFreewalk());
        EXPECT_TRUE(walk->IsFromPathing());
        EXPECT_FALSE(walk->IsEndingPathing());
        if (sameFrame) {
            // The new walk takes the stop back altogether: the walker enters pathing again and no
            // request is left that could end the new path.
            ASSERT_NE(Walk({8.5f, 0, 0.5f}), nullptr);
            EXPECT_TRUE(walk->IsEnteringPathing());
            EXPECT_FALSE(walk->IsEnteringFreewalk());
            EXPECT_FALSE(walk->IsStopRequested());
        }
        RestOfFrame();
        WalkAnimator::UpdateAllLayers(pmt::gDelta);
        if (!sameFrame) {
            // The path mover sees the hand-over only at its next update, so one whole frame is
            // needed before the old path is gone.
            Frame();
            WalkAnimator::UpdateAllLayers(pmt::gDelta);
            EXPECT_EQ(mpMover->mpPath, nullptr) << "the walk ended at the path mover's next update";
            EXPECT_EQ(walk->GetStopRequests(), 0u) << "taken up once the path mover walks no more";
            EXPECT_FALSE(walk->IsEnteringFreewalk()) << "freewalk has it";
            Frame();
            WalkAnimator::UpdateAllLayers(pmt::gDelta);
            ASSERT_NE(Walk({8.5f, 0, 0.5f}), nullptr);
        }
        // In the same-frame round this is the heart of the test: the new path has come through the
        // rest of the frame in which the old one was stopped.
        ASSERT_NE(mpMover->mpPath, nullptr);
        // Measured as a difference, since the distance already on the path need not be 0 in both
        // rounds.
        const float before = mpMover->mDistanceAlongPath;
        const Vector3 from = Position();
        mpHero->GetNode()->SetLocalTransform(Transform(Quaternion(), from + Vector3(1.0f, 0, 0)));
        Frame();
        EXPECT_NEAR(mpMover->mDistanceAlongPath - before, 1.0f, 1e-3f) << "the next walk moves";
        mpMover->Stop(true);
        // Each round makes a walker of its own, so this one goes before DrivenWalker adds the
        // next.
        mpHero->GetNode()->RemoveObjData<WalkAnimator>(Symbol());
        // The map still names the controllers of the removed walker and the freewalk player that
        // goes out of scope here.
        pmt::gPlayers.clear();
    }
}

// Lays a path of three segments by hand, with an animation-driven one at each end, and counts the
// writes to the heading key. Each such end must hand its heading over once, however many frames
// are spent on it.
TEST_F(PathMovers, TheHeadingOfAnimationDrivenEndsIsHandedOverOncePerEnd) {
    DrivenWalker();
    mPlayer.mState = WalkModePlayer::eLooping;
    Props()->AddKeyCallback(Symbol(uint64_t(0x606CFB719EC70A5Cull)),
                            MakeFunctionDelegate(&pmt::HeadingWritten));
    auto* path = new WalkPath();
    // Makes a segment that starts facing along x and ends turned by the given degrees. Facing
    // along x is a yaw of 1.5708, so 30 degrees ends at 1.5708 + 0.5236 = 2.0944.
    const auto turn = [](const Vector3& from, const Vector3& to, float degrees) {
        auto* s = new AnimationDrivenPathSegment();
        s->mStart = from;
        s->mEnd = to;
        s->SetStartDirection({1, 0, 0});
        Quaternion end;
        end.SetEuler(0.0f, 1.5707964f + degrees * 0.017453292f, 0.0f);
        s->SetEndRotation(end);
        s->Recompute();
        return s;
    };
    path->PushBack(turn({0.5f, 0, 0.5f}, {1.5f, 0, 0.5f}, 30.0f));
    path->PushBack(new PathSegment({1.5f, 0, 0.5f}, {5.5f, 0, 0.5f}, -1));
    path->PushBack(turn({5.5f, 0, 0.5f}, {6.5f, 0, 0.5f}, -45.0f));
    path->RebuildOrder();
    path->SetEnds({0.5f, 0, 0.5f}, {6.5f, 0, 0.5f});
    // SetPath is called directly here, without PathTo, so the flag that marks a driven walk has to
    // be set by hand.
    mpMover->mFlags |= PathMover::eWalkAnimatorDriven;
    mpMover->SetPath(path, true, false);
    Frame();
    EXPECT_EQ(pmt::gHeadingWrites, 1);
    const float first = *Props()->GetKeyValue<float>(Symbol(uint64_t(0x606CFB719EC70A5Cull)));
    // Only the size of the heading is checked, not its sign; half a degree of tolerance covers the
    // way through quaternion and radians.
    EXPECT_NEAR(std::fabs(first), 30.0f, 0.5f);
    Frame();
    EXPECT_EQ(pmt::gHeadingWrites, 1) << "once for the start";
    // Puts hero on the plain segment, beyond the first end. What remains ahead is the closing
    // segment with its own heading of 45.
    mpHero->GetNode()->SetLocalTransform(Transform(Quaternion(), {2.5f, 0, 0.5f}));
    Frame();
    Frame();
    // Two frames have passed since the move and one write was added, so the closing heading is not
    // repeated either.
    EXPECT_EQ(pmt::gHeadingWrites, 2) << "the end's, once";
    EXPECT_NEAR(std::fabs(*Props()->GetKeyValue<float>(Symbol(uint64_t(0x606CFB719EC70A5Cull)))), 45.0f,
                0.5f);
}

// Runs the same walk with an ordinary turn distance and with none. In both the agent has to arrive
// at the path's end, and in no frame may a position become infinite or not a number.
TEST_F(PathMovers, TheFinalTurnEndsAtThePathsEndAndAZeroTurnDistanceStaysFinite) {
    for (const float turnDistance : {0.25f, 0.0f}) {
        SCOPED_TRACE(turnDistance);
        // The walker from the first round is kept for the second, since this test does not remove
        // it.
        WalkAnimator* walk =
            WalkAnimator::FindForAgent(mpHero) ? WalkAnimator::FindForAgent(mpHero) : DrivenWalker();
        walk->mfPathMoverDivisor = turnDistance;
        mPlayer.mState = WalkModePlayer::eLooping;
        mpHero->GetNode()->SetLocalTransform(Transform(Quaternion(), {0.5f, 0, 0.5f}));
        ASSERT_NE(Walk({4.5f, 0, 0.5f}), nullptr);
        // Nearly there: the final turn begins and carries it to the end.
        mpHero->GetNode()->SetLocalTransform(Transform(Quaternion(), {4.2f, 0, 0.5f}));
        // With 0.3 left a few frames should do; the bound lets a walk that does not end fail at
        // the checks below.
        for (int i = 0; i < 40 && mpMover->mpPath; ++i) {
            Frame();
            // A division by the turn distance of 0 would show here first, in the displacement,
            // before it spoils the node's position. The frame number tells when.
            EXPECT_TRUE(std::isfinite(walk->mProceduralDisplacement.x)) << i;
            EXPECT_TRUE(std::isfinite(Position().x)) << i;
        }
        EXPECT_TRUE(mpMover->mFlags & PathMover::eFinalTurn || !mpMover->mpPath);
        EXPECT_TRUE(pmt::Near(Position(), {4.5f, 0, 0.5f}, 0.01f)) << walkboxestest::Text(Position());
        mpMover->Stop(true);
        walk->CancelStop();
    }
}

// A driven walk past its distance limit, or pushed beyond 1.1 x its path's
// length, begins the final turn again every frame: at a later frame than the
// first, its turn distance and angle are that frame's.
TEST_F(PathMovers, PastTheLimitTheFinalTurnBeginsAgainEveryFrame) {
    WalkAnimator* walk = DrivenWalker();
    walk->mfPathMoverDivisor = 100.0f;  // a long turn: it does not end within these frames
    const struct {
        const char* mName;
        float mLimit;
        std::vector<Vector3> mPushes;  // where the agent is put before the frames
    } kCases[] = {
        {"a limit shorter than the path", 2.0f, {{2.7f, 0, 0.5f}}},
        {"pushed beyond 1.1 x the length", 100000.0f, {{8.0f, 0, 0.5f}, {3.0f, 0, 0.5f}}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.mName);
        mPlayer.mState = WalkModePlayer::eLooping;
        mpHero->GetNode()->SetLocalTransform(Transform(Quaternion(), {0.5f, 0, 0.5f}));
        ASSERT_NE(Walk({8.5f, 0, 0.5f}), nullptr);
        // Set after the walk has started, in place of the limit the walk took from the module.
        mpMover->mMaxDistanceToTravel = c.mLimit;
        // In the second case the pushes cover 7.5 and 5 units, 12.5 in all and past 1.1 x 8 = 8.8,
        // yet leave hero at x = 3, well short of the end. In the first, one push of 2.2 passes the
        // limit of 2.
        for (const Vector3& at : c.mPushes) {
            mpHero->GetNode()->SetLocalTransform(Transform(Quaternion(), at));
            Frame();
        }
        // The distance walked counts at the end of a frame: the next one begins the turn.
        Frame();
        ASSERT_TRUE(mpMover->mFlags & PathMover::eFinalTurn);
        // Kept to show at the end that the turn distance was measured anew and did not stay at its
        // first value.
        const float firstDistance = mpMover->mFinalTurnDistance;
        const Vector3 end = mpMover->mpPath->mEnd;
        for (int frame = 0; frame < 3; ++frame) {
            // The agent turned and stepped aside since the turn began.
            Quaternion facing;
            facing.SetEuler(0.0f, 0.3f * float(frame + 1), 0.0f);
            // Moves hero back by 0.4 and aside by 0.1 with a new yaw of 0.3, 0.6 or 0.9, so a
            // distance or angle left over from the frame before cannot match.
            mpHero->GetNode()->SetLocalTransform(Transform(facing, Position() + Vector3(-0.4f, 0, 0.1f)));
            const Vector3 at = Position();
            const float yaw = [&] {
                float x, y, z;
                mpHero->GetNode()->GetGlobalRotation().GetEuler(x, y, z);
                return y;
            }();
            // Only the path mover's part of the frame runs before the checks, because the rest
            // would move hero away from the position just noted.
            PathMover::UpdateAll();
            ASSERT_NE(mpMover->mpPath, nullptr) << frame;
            const float dx = end.x - at.x, dz = end.z - at.z;
            EXPECT_NEAR(mpMover->mFinalTurnDistance, std::sqrt(dx * dx + dz * dz), 1e-4f) << frame;
            const Vector3 direction = mpMover->mpPath->mEndDirection;
            // The remainder brings the difference into the half turn either way: a raw difference
            // of 4.0 becomes 4.0 - 6.2832 = -2.2832, the short way round.
            EXPECT_NEAR(mpMover->mFinalTurnAngle,
                        std::remainder(std::atan2(direction.x, direction.z) - yaw, 6.2831855f), 1e-4f)
                << frame;
            RestOfFrame();
        }
        EXPECT_GT(mpMover->mFinalTurnDistance, firstDistance) << "it stepped back from the end";
        mpMover->Stop(true);
        walk->CancelStop();
    }
}

// Begun again every frame, the final turn steps a share of what remains; the
// walk still ends, at the path's end and facing its end direction, once the
// agent no longer takes the share. A walk with no stop graph past a 2 m limit
// of an 8 m path, at 1.08 m/s in frames of 0.1 s, under a long final-turn
// distance and under the default one.
TEST_F(PathMovers, PastTheLimitTheFinalTurnBegunEveryFrameStillEndsAtThePathsEnd) {
    WalkAnimator* walk = DrivenWalker();
    walk->mfWalkSpeedMultiplier = 1.08f;
    mPlayer.mbLoopGraph = false;  // the walk has no stop to wait for
    // At 0.1 s a frame this is 50 seconds. A turn that only ever halves the distance would run for
    // ever, and the bound makes that a failure of the check below.
    constexpr int kBound = 500;
    for (const float turnDistance : {3.0f, 0.25f}) {
        SCOPED_TRACE(turnDistance);
        walk->mfPathMoverDivisor = turnDistance;
        mPlayer.mState = WalkModePlayer::eLooping;
        mpHero->GetNode()->SetLocalTransform(Transform(Quaternion(), {0.5f, 0, 0.5f}));
        ASSERT_NE(Walk({8.5f, 0, 0.5f}), nullptr);
        // Follows from the missing loop graph: the mover does not wait for a stop to play, so the
        // end of the turn ends the walk.
        ASSERT_FALSE(mpMover->mFlags & PathMover::eHasPathingGraph);
        ASSERT_NEAR(mpMover->mpPath->GetLength(), 8.0f, 1e-3f);
        // End and direction are copied while the path exists, since they are compared after the
        // mover has dropped it.
        const Vector3 end = mpMover->mpPath->mEnd;
        const Vector3 direction = mpMover->mpPath->mEndDirection;
        mpMover->mMaxDistanceToTravel = 2.0f;
        // A push of 2.2 passes the limit of 2 and leaves 5.8 to the path's end, which the final
        // turn has to cover.
        mpHero->GetNode()->SetLocalTransform(Transform(Quaternion(), {2.7f, 0, 0.5f}));
        int frames = 0;
        Vector3 before = Position();
        while (mpMover->mpPath && frames < kBound) {
            // Keeps the position from before each frame; after the loop it is the one from which
            // the last frame set out.
            before = Position();
            Frame();
            ++frames;
        }
        EXPECT_EQ(mpMover->mpPath, nullptr) << "still walking after " << frames << " frames";
        EXPECT_TRUE(pmt::Near(Position(), end, 1e-5f)) << walkboxestest::Text(Position());
        EXPECT_TRUE(pmt::Near(Vector3::Forward * mpHero->GetNode()->GetGlobalRotation(), direction, 1e-3f));
        // The long turn walked it up to the end: its last frame puts it there
        // from within a centimetre.
        if (turnDistance > 1.0f) {
            EXPECT_LT((end - before).Length(), 0.01f) << walkboxestest::Text(before);
        }
        mpMover->Stop(true);
        walk->CancelStop();
    }
}

// Pins what the type descriptions expose, then copies a path-to module through its type functions
// and checks that the copy carries the values but stays out of the source's callbacks.
TEST_F(PathMovers, TheDescriptionsListTheStoredMembersAndAPathToCopiesItsAgentAndValues) {
    const struct {
        MetaClassDescription* mpType;
        std::vector<std::string> mMembers;
    } kTypes[] = {
        {GetMetaClassDescription<PathMover>(),
         {"Baseclass_Animation", "mpAgent", "mpPath", "mpController", "mbRun", "mScale", "mSpeed",
          "mDistanceAlongPath", "mMaxDistanceToTravel"}},
        {GetMetaClassDescription<PathTo>(),
         {"mEnablePathing", "mDistanceTraveled", "mMaxPathLength", "mRadius", "mAvoidanceRadius", "mRadius",
          "mUseDir"}},
        {GetMetaClassDescription<Mover>(), {"mpAgent"}},
    };
    for (const auto& t : kTypes) {
        SCOPED_TRACE(t.mpType->mTypeName);
        // Names are compared in order, so moving a member within its description fails as well as
        // adding or dropping one.
        EXPECT_EQ(golden::MemberNames(t.mpType), t.mMembers);
    }
    EXPECT_EQ(mpMover->GetMetaClassDescription(), GetMetaClassDescription<PathMover>());
    EXPECT_EQ(mpMover->GetObject(), static_cast<void*>(mpMover));
    EXPECT_NE(GetMetaClassDescription<PathMover>()->mTypeFunctions->CopyConstruct, nullptr);

    const PathTo* source = PathTo::FindForAgent(mpHero);
    ASSERT_NE(source, nullptr);
    MetaClassDescription* type = GetMetaClassDescription<PathTo>();
    // Raw storage of the right size and alignment: the type's functions construct and destroy the
    // copy in place, and there is no allocation to free.
    alignas(PathTo) unsigned char storage[sizeof(PathTo)];
    type->mTypeFunctions->CopyConstruct(storage, source);
    auto* copy = reinterpret_cast<PathTo*>(storage);
    EXPECT_EQ(copy->mpAgent.get(), mpHero);
    // The switch and all seven 32-bit values.
    EXPECT_EQ(copy->mEnablePathing, source->mEnablePathing);
    EXPECT_EQ(copy->mDistanceTraveled, source->mDistanceTraveled);
    EXPECT_EQ(copy->mRadius, source->mRadius);
    EXPECT_EQ(copy->mMaxPathLength, source->mMaxPathLength);
    EXPECT_EQ(copy->mAvoidanceRadius, source->mAvoidanceRadius);
    EXPECT_TRUE(copy->mUseDir == source->mUseDir);
    // The copy registered no callbacks; dropping it leaves the source's.
    Ptr<Agent> agent = copy->mpAgent;
    // Destroyed without an agent, the copy cannot reach hero's properties through it; the local
    // pointer still holds the agent meanwhile.
    copy->mpAgent = nullptr;
    type->mTypeFunctions->Destroy(storage);
    Props()->SetKeyValue(PathToKeys::kRadius, 0.25f);
    PropertySet::FlushPendingCallbacks();
    // The source still follows its key after the copy is gone, so its callback was not removed
    // along with the copy.
    EXPECT_EQ(PathTo::FindForAgent(mpHero)->mRadius, 0.25f);
}

// A copy owns a clone of the path and joins no list; dropping it leaves the
// original's walk, path and controller as they were.
TEST_F(PathMovers, ACopyOwnsItsOwnPathAndLeavesTheOriginalsWalk) {
    const Ptr<PathPC> controller = Walk({8.5f, 0, 0.5f});
    ASSERT_NE(controller, nullptr);
    ASSERT_NE(mpMover->mpPath, nullptr);
    // Kept as an address, so that after the copy is destroyed the original can be shown to hold
    // this same path object.
    WalkPath* path = mpMover->mpPath;
    const int32_t segments = path->GetSegmentCount();
    const int32_t listed = PathMover::GetList().GetCount();
    MetaClassDescription* type = GetMetaClassDescription<PathMover>();
    alignas(PathMover) unsigned char storage[sizeof(PathMover)];
    type->mTypeFunctions->CopyConstruct(storage, mpMover);
    auto* copy = reinterpret_cast<PathMover*>(storage);
    ASSERT_NE(copy->mpPath, nullptr);
    EXPECT_NE(copy->mpPath, path);
    EXPECT_EQ(copy->mpPath->GetSegmentCount(), segments);
    // The path is cloned but the controller is shared, so destroying the copy must not end that
    // controller.
    EXPECT_EQ(copy->mpController, mpMover->mpController);
    EXPECT_EQ(copy->mpAgent.get(), mpHero);
    EXPECT_EQ(copy->mSpeed, mpMover->mSpeed);
    EXPECT_EQ(copy->GetValueCount(), 1);
    // The copy needs a transform value of its own: a shared one would be released together with
    // the copy.
    EXPECT_NE(copy->mpTransformValue, mpMover->mpTransformValue);
    EXPECT_EQ(PathMover::GetList().GetCount(), listed);
    type->mTypeFunctions->Destroy(storage);
    EXPECT_EQ(mpMover->mpPath, path);
    // Reads through the original's path after the copy is destroyed; had both held the same path,
    // this would touch freed memory.
    EXPECT_EQ(path->GetSegmentCount(), segments);
    EXPECT_EQ(PathMover::GetList().GetCount(), listed);
    EXPECT_TRUE(mpMover->IsPathing());
    EXPECT_FALSE(controller->TestFlags(PathPC::eFinished));
}
