// Walking the demo's walker end to end: the market's merchant inherits
// "module_path_to.prop" through its class, so it has its path-to module
// from the scene's set-up; on the demo's walk boxes it walks from one room
// to the other by its own path mover, stops still while its mover is
// disabled, and, with the hero's pathing manager (qvbgraph-build over the
// demo's walk graphs, whose animations carry the walker's travel) and the
// path-with-walk-animator key on, walks through the walk animator, turns to
// the goal rotation and ends within the arrival radius. Frames run in the
// engine's order under a fixed clock.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>

#include "gameengine/animation/engine/animationmixers.h"
#include "gameengine/animation/values/animation.h"
#include "gameengine/app/shell/gameengine.h"
#include "gameengine/animation/chore/animationmanager.h"
#include "gameengine/animation/mixer/animationmixertyped.h"
#include "gameengine/animation/blend/blendgraphmanagerinst.h"
#include "gameengine/animation/chore/choreinst.h"
#include "gameengine/animation/walk/mover.h"
#include "gameengine/animation/walk/pathmover.h"
#include "gameengine/animation/lookat/procedurallookat.h"
#include "gameengine/animation/walk/walkanimator.h"
#include "gameengine/animation/walk/walkanimatornames.h"
#include "gameengine/meta/system/types/metamath.h"
#include "gameengine/meta/hosted/node.h"
#include "gameengine/resource/tree/resourcedirectory.h"
#include "gameengine/scene/world/walk/walkboxes.h"
#include "gameengine/script/runtime/objects/locationinfo.h"
#include "scene/scenetest.h"
#include "support/demodata.h"
#include "scene/walkerdemo.h"

namespace pathmoverdemo_test {

namespace K = WalkAnimatorKeys;

constexpr float kStep = 1.0f / 30.0f;
float Delta() { return kStep; }

// The demo's walk graphs and managers and their animations (the demo
// build's stage).
const char* const kStageFiles[] = {"hero_walk_start.bgh",   "hero_walk_loop.bgh", "hero_walk_stop.bgh",
                                   "hero_turn_to_face.bgh", "hero_pathing.bgm",   "2101249.anm",
                                   "2101251.anm",           "2101252.anm",        "2101253.anm",
                                   "hero_idle.anm"};

float HorizontalDistance(const Vector3& a, const Vector3& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.z - b.z) * (a.z - b.z));
}

std::string Text(const Vector3& v) {
    return "(" + std::to_string(v.x) + ", " + std::to_string(v.y) + ", " + std::to_string(v.z) + ")";
}

}  // namespace pathmoverdemo_test

namespace pmd = pathmoverdemo_test;

#if defined(QV_QVMETA_CONVERT) && defined(QV_DEMO_STAGE)

class PathMoverDemo : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        AnimationMixers::Install();
        WalkAnimator::ResetGlobals();
        Mover::Install();
        PathMover::Install();
        WalkAnimator::Install();
        WalkAnimator::TestDoubles services = WalkAnimator::GetTestDoubles();
        services.mpGetPreferences = [] { return static_cast<PropertySet*>(nullptr); };
        WalkAnimator::SetTestDoubles(services);
        MoverClock::Source clock;
        clock.mpDelta = &pmd::Delta;
        clock.mpFrameTime = &pmd::Delta;
        MoverClock::Set(clock);

        const std::string folder = folderText();
        walkerdemo::StageMarket(folder, true);
        for (const char* file : pmd::kStageFiles)
            walkerdemo::CopyInto(folder, std::string(QV_DEMO_STAGE) + "/" + file, file);
        ResourceDirectory::RefreshAll();

        ASSERT_NE(OpenNow("demo_market.scene"), nullptr);
        mpMerchant = scenetest::Find("merchant");
        ASSERT_NE(mpMerchant, nullptr);
        ASSERT_NE(PathTo::FindForAgent(mpMerchant), nullptr) << "a path-to module at module set-up";
        ASSERT_NE(WalkAnimator::FindForAgent(mpMerchant), nullptr);
        mBoxes = Handle<WalkBoxes>(ResourceAddress(Symbol("demo_walk.wbox")),
                                   GetMetaClassDescription<WalkBoxes>());
        ASSERT_NE(mBoxes.GetObject(), nullptr);
        SetKey(WalkAnimatorKeys::kWalkBoxes, mBoxes);
        // Off the stall and into the first room, facing along +x.
        Agent::Detach(mpMerchant, true);
        Quaternion east;
        east.SetEuler(0.0f, 1.5707964f, 0.0f);
        mpMerchant->GetNode()->SetLocalTransform(Transform(east, {1.0f, 0.0f, 1.5f}));
        mpPathMover = PathMover::GetForAgent(mpMerchant, true);
        ASSERT_NE(mpPathMover, nullptr);
    }
    void TearDown() override {
        mBoxes.Clear();
        UseCurvedPaths = false;
        SceneTest::TearDown();
        EXPECT_EQ(PathMover::GetList().GetCount(), 0);
        EXPECT_EQ(Mover::GetList().GetCount(), 0);
        EXPECT_EQ(WalkAnimator::GetList().GetCount(), 0);
        MoverClock::Set(MoverClock::Source());
        WalkAnimator::SetTestDoubles(WalkAnimator::TestDoubles());
        AnimationManager::SetConsumers(AnimationManager::Consumers());
        ChoreInst::SetServices(ChoreInst::Services());
        PathAgentServices::Set(PathAgentServices());
        AgentModules::SetSetupRoutine("WalkAnimator", nullptr);
        AgentModules::SetSetupRoutine("PathTo", nullptr);
        WalkAnimator::ResetGlobals();
        PlaybackController::KillAll();
        PlaybackController::DeleteUnreferenced();
    }

    std::string folderText() const { return std::string(folder.Folder().c_str()); }
    template <class T>
    void SetKey(Symbol key, const T& value) {
        mpMerchant->mhAgentProps.GetObject()->SetKeyValue(key, value);
        PropertySet::FlushPendingCallbacks();
    }
    // The engine's frame for walking: the path movers, the clocks, the
    // agents' animation, the walk animators and the player movement, the
    // walk animators' layers.
    void Frame() {
        PathMover::UpdateAll();
        PlaybackController::UpdateAll(pmd::kStep, pmd::kStep);
        AnimationManager::UpdateAll(AnimationManager::eFrameUpdate);
        WalkAnimator::UpdateAllLocomotion(pmd::kStep);
        Mover::UpdateAll(pmd::kStep);
        WalkAnimator::UpdateAllLayers(pmd::kStep);
        PropertySet::FlushPendingCallbacks();
    }
    Vector3 Position() const { return mpMerchant->GetNode()->GetGlobalPosition(); }
    // Walks until the path is done (or the frames run out), the walker kept
    // on the boxes all along; the frames walked.
    int WalkOut(int limit) {
        int frames = 0;
        for (; frames < limit && mpPathMover->mpPath; ++frames) {
            Frame();
            EXPECT_GE(mBoxes.GetObject()->FindTriangle(Position()), 0) << pmd::Text(Position());
        }
        return frames;
    }

    Agent* mpMerchant = nullptr;
    PathMover* mpPathMover = nullptr;
    Handle<WalkBoxes> mBoxes;
};

TEST_F(PathMoverDemo, TheMerchantWalksToTheOtherRoomByItsOwnPathMoverAndStandsStillWhileItsMoverIsDisabled) {
    // From a corner of the first room: the straight line would leave the
    // boxes before the corridor.
    mpMerchant->GetNode()->SetLocalTransform(Transform(Quaternion(), {0.5f, 0.0f, 0.5f}));
    const Vector3 goal(8.5f, 0.0f, 2.0f);
    const Ptr<PlaybackController> walk = mpPathMover->PathTo(goal, Handle<Chore>(), {}, Quaternion());
    ASSERT_NE(walk, nullptr);
    EXPECT_FALSE(mpPathMover->mFlags & PathMover::eWalkAnimatorDriven);
    EXPECT_TRUE(mpPathMover->DoesPathReachDestination());
    EXPECT_GE(mpPathMover->mpPath->GetSegmentCount(), 2) << "bent into the corridor";

    for (int i = 0; i < 60; ++i)
        Frame();
    const Vector3 before = Position();
    EXPECT_GT(pmd::HorizontalDistance(before, {1.0f, 0, 1.5f}), 1.5f) << pmd::Text(before);
    // AgentEnableMover(false): the node stays though the walk goes on.
    Mover::EnableForAgent(mpMerchant, false);
    for (int i = 0; i < 30; ++i)
        Frame();
    EXPECT_TRUE(scenetest::Near(Position(), before)) << pmd::Text(Position());
    Mover::EnableForAgent(mpMerchant, true);
    WalkOut(600);
    EXPECT_EQ(mpPathMover->mpPath, nullptr) << "arrived";
    EXPECT_FALSE(walk->IsPlaying());
    Frame();
    EXPECT_LT(pmd::HorizontalDistance(Position(), goal), 0.05f) << pmd::Text(Position());
}

TEST_F(PathMoverDemo, WithTheHerosPathingGraphsTheMerchantWalksThroughTheWalkAnimatorAndTurnsToTheGoal) {
    SetKey(WalkAnimatorKeys::kPathingManager,
           Handle<BlendGraphManager>(ResourceAddress(Symbol("hero_pathing.bgm")),
                                     GetMetaClassDescription<BlendGraphManager>()));
    SetKey(WalkAnimatorKeys::kPathingEnabled, true);
    mpMerchant->mhRuntimeProps.GetObject()->SetKeyValue(WalkAnimatorKeys::kPathingEnabled, true);
    WalkAnimator* animator = WalkAnimator::FindForAgent(mpMerchant);
    ASSERT_NE(animator->mpPathingController, nullptr);
    ASSERT_NE(BlendGraphManagerInst::Find(animator->mpPathingController.get()), nullptr);

    // The curved builds, as a project's acting defaults switch them on: the
    // path ends along the goal rotation.
    UseCurvedPaths = true;
    const Vector3 goal(8.5f, 0.0f, 2.0f);
    // Facing north (+z) at the goal.
    const Ptr<PlaybackController> walk = mpPathMover->PathTo(
        goal, Handle<Chore>(), {}, PathMover::GoalRotationFor(mpMerchant, &Vector3::Forward));
    ASSERT_NE(walk, nullptr);
    EXPECT_EQ(walk.get(), animator->mpPathingController.get());
    EXPECT_TRUE(mpPathMover->mFlags & PathMover::eWalkAnimatorDriven);
    EXPECT_TRUE(mpPathMover->mFlags & PathMover::eHasPathingGraph);

    const int frames = WalkOut(1200);
    EXPECT_EQ(mpPathMover->mpPath, nullptr) << "arrived after " << frames << " frames";
    for (int i = 0; i < 30; ++i)
        Frame();
    EXPECT_LT(pmd::HorizontalDistance(Position(), goal), animator->mfPathMoverDistance + 1e-3f)
        << pmd::Text(Position());
    const Vector3 facing = Vector3::Forward * mpMerchant->GetNode()->GetGlobalRotation();
    EXPECT_GT(facing.z, 0.99f) << pmd::Text(facing);
}

// Under a fixed frame step the path mover's turn takes the step as the
// frame's time, not the machine's: two runs turn the walker alike.
TEST(PathMoverClock, AFixedStepIsTheTurnsFrameTime) {
    MoverClock::Set(MoverClock::Source());
    GameEngine::SetFixedTimeStep(0.05f);
    EXPECT_EQ(MoverClock::GetFrameTime(), 0.05f);
    GameEngine::SetFixedTimeStep(0.0f);
    EXPECT_EQ(MoverClock::GetFrameTime(), std::clamp(GameEngine::GetRawFrameTime(), 0.0f, 0.1f));
}

#endif
