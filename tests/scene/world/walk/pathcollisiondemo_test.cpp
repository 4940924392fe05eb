// Two walkers sent across each other on the demo's walk boxes, end to end:
// each has a physics body and a path mover, the scene's physics world
// reports their contact to the path movers' handler (as the walk animator
// registers it), one of them walks a detour round the other, and both
// arrive. Frames run in the engine's order under a fixed clock.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "gameengine/animation/engine/animationmixers.h"
#include "gameengine/animation/chore/animationmanager.h"
#include "gameengine/animation/mixer/animationmixertyped.h"
#include "gameengine/animation/walk/mover.h"
#include "gameengine/animation/walk/pathmover.h"
#include "gameengine/animation/walk/walkanimator.h"
#include "gameengine/animation/walk/walkanimatornames.h"
#include "gameengine/meta/hosted/node.h"
#include "gameengine/resource/tree/resourcedirectory.h"
#include "gameengine/scene/world/walk/pathrequest.h"
#include "gameengine/scene/physics/physicsobject.h"
#include "gameengine/scene/physics/physicsworld.h"
#include "gameengine/scene/world/walk/walkboxes.h"
#include "gameengine/scene/world/walk/walkpath.h"
#include "scene/scenetest.h"
#include "scene/walkerdemo.h"

namespace pathcollisiondemo_test {

// Sets two agents walking towards each other's starting point and follows them frame by frame
// until both stop or a frame limit is reached. The fixture stages the demo files, stores a small
// scene with two walkers and opens it, then gives each walker walk boxes, a physics body, a path
// mover and a contact handler. In each frame the movers act first and the physics world last, so a
// contact found there can change the paths from the next frame on. Teardown puts the shared hooks
// and clocks back.
constexpr float kStep = 1.0f / 30.0f;
// Serves as both the frame delta and the frame time of the mover clock, so movement and turning do
// not depend on the machine's speed.
float Delta() { return kStep; }
const char* const kCrossingWalker = "class_crossing_walker.prop";

// Gives every agent the same upright box, 0.5 wide and deep and 1.8 high, standing on the agent's
// origin. Returning true says that the box is valid.
bool Body(Agent*, BoundingBox& box) {
    box.mMin = Vector3(-0.25f, 0.0f, -0.25f);
    box.mMax = Vector3(0.25f, 1.8f, 0.25f);
    return true;
}

}  // namespace pathcollisiondemo_test

namespace pcd = pathcollisiondemo_test;

#if defined(QV_QVMETA_CONVERT)

class PathCollisionDemo : public SceneTest {
protected:
    // The order matters: the mixers, movers and module routines must be in place before the scene
    // opens, because opening it sets up the agents' modules.
    void SetUp() override {
        SceneTest::SetUp();
        AnimationMixers::Install();
        Mover::Install();
        PathMover::Install();
        MoverClock::Source clock;
        clock.mpDelta = &pcd::Delta;
        clock.mpFrameTime = &pcd::Delta;
        MoverClock::Set(clock);
        PhysicsWorld::InstallAllocator();
        PhysicsObject::RegisterModule(location.get());
        PhysicsWorld::Install();
        PhysicsObject::SetSelectionBoxQuery(&pcd::Body);

        walkerdemo::StageMarket(std::string(folder.Folder().c_str()), true);
        // The walker's class inherits from the path-to and the physics module sets, which is how
        // each agent made from it gets both modules.
        PropertySet walker;
        walker.AddParent(scripttest::NamedSet(PathToKeys::kModuleFile));
        walker.AddParent(scripttest::NamedSet(PhysicsObject::kModuleFile));
        AgentModules::SetSetupRoutine("PhysicsObject", &PhysicsObject::SetupAgentModule);
        StoreSet(pcd::kCrossingWalker, walker);
        auto scene = std::make_unique<Scene>();
        scene->mName = "crossing.scene";
        scene->AddAgentInfo(String("crossing.scene"), scripttest::NamedSet(scenetest::kPlainClassFile));
        for (const char* name : {"ann", "ben"})
            scene->AddAgentInfo(String(name), scripttest::NamedSet(pcd::kCrossingWalker));
        StoreScene(*scene);
        // The class and scene files were only just written, so the directories are read again
        // before the scene is opened by name.
        ResourceDirectory::RefreshAll();
        ASSERT_NE(mpScene = AddNow("crossing.scene"), nullptr);
        mBoxes = Handle<WalkBoxes>(ResourceAddress(Symbol("demo_walk.wbox")),
                                   GetMetaClassDescription<WalkBoxes>());
        ASSERT_NE(mBoxes.GetObject(), nullptr);
        mpScene->mSettings.mhWalkBoxes = mBoxes;
        // True creates the world if the scene has none yet.
        PhysicsWorld* world = PhysicsWorld::Get(mpScene, true);
        ASSERT_NE(world, nullptr);
        for (const char* name : {"ann", "ben"}) {
            Agent* agent = scenetest::Find(name);
            ASSERT_NE(agent, nullptr);
            agent->mhAgentProps.GetObject()->SetKeyValue(WalkAnimatorKeys::kWalkBoxes, mBoxes);
            agent->mhAgentProps.GetObject()->SetKeyValue(Symbol("Collisions Enabled"), true);
            // Key changes reach their listeners through queued callbacks. They are delivered here,
            // before the next line looks for the body that enabling collisions should have made.
            PropertySet::FlushPendingCallbacks();
            ASSERT_NE(world->FindObject(agent), nullptr);
            ASSERT_NE(PathMover::GetForAgent(agent, true), nullptr);
            // A walk animator for the push; the handler the pathing manager registers.
            auto* walk = new WalkAnimator();
            ASSERT_TRUE(agent->GetNode()->AddObjData(walk, Symbol()));
            walk->SetAgent(agent);
            // The handler is registered for each walker, so either of them can react to a contact
            // with the other.
            ASSERT_TRUE(
                world->RegisterCollision(agent, &PathMover::OnAgentCollision, nullptr));
        }
    }
    void TearDown() override {
        // The fixture's own handle to the walk boxes is released before the base class takes the
        // scene and its resources down.
        mBoxes.Clear();
        SceneTest::TearDown();
        // Path movers must go with their agents; one left in the global list would be updated in
        // later tests.
        EXPECT_EQ(PathMover::GetList().GetCount(), 0);
        MoverClock::Set(MoverClock::Source());
        WalkAnimator::SetTestDoubles(WalkAnimator::TestDoubles());
        AnimationManager::SetConsumers(AnimationManager::Consumers());
        PathAgentServices::Set(PathAgentServices());
        PhysicsObject::SetSelectionBoxQuery(nullptr);
        AgentModules::SetSetupRoutine("PathTo", nullptr);
        AgentModules::SetSetupRoutine("PhysicsObject", nullptr);
        PlaybackController::KillAll();
        PlaybackController::DeleteUnreferenced();
    }
    // Physics comes after the movers, so contacts are tested at the positions reached in this
    // frame. The final flush delivers property changes before the next frame begins.
    void Frame() {
        PathMover::UpdateAll();
        PlaybackController::UpdateAll(pcd::kStep, pcd::kStep);
        AnimationManager::UpdateAll(AnimationManager::eFrameUpdate);
        Mover::UpdateAll(pcd::kStep);
        // False only looks the world up, so a frame never creates one.
        if (PhysicsWorld* world = PhysicsWorld::Get(mpScene, false)) world->Update(pcd::kStep);
        PropertySet::FlushPendingCallbacks();
    }

    Scene* mpScene = nullptr;
    Handle<WalkBoxes> mBoxes;
};

TEST_F(PathCollisionDemo, WalkersSentAcrossEachOtherTouchOneDetoursAndBothArrive) {
    Agent* ann = scenetest::Find("ann");
    Agent* ben = scenetest::Find("ben");
    // Across the first room, towards each other.
    const Vector3 annGoal(2.6f, 0.0f, 1.5f), benGoal(0.4f, 0.0f, 1.5f);
    // Each walker starts on the other's goal, 2.2 apart on the same line, so the direct paths must
    // meet.
    ann->GetNode()->SetLocalTransform(Transform(Quaternion(), benGoal));
    ben->GetNode()->SetLocalTransform(Transform(Quaternion(), annGoal));
    PathMover* annMover = PathMover::GetForAgent(ann, false);
    PathMover* benMover = PathMover::GetForAgent(ben, false);
    ASSERT_NE(annMover->PathTo(annGoal, Handle<Chore>(), {}, Quaternion()), nullptr);
    ASSERT_NE(benMover->PathTo(benGoal, Handle<Chore>(), {}, Quaternion()), nullptr);
    // The first paths are remembered by address, to notice later that a mover has switched to
    // another one.
    const WalkPath* annFirst = annMover->mpPath;
    const WalkPath* benFirst = benMover->mpPath;
    bool touched = false;
    bool detoured = false;
    int frames = 0;
    // The limit of 600 frames is 20 seconds at 1/30 each, so walkers that block each other for
    // good fail the test and do not hang it.
    for (; frames < 600 && (annMover->IsPathing() || benMover->IsPathing()); ++frames) {
        Frame();
        // Both results are latched, since a contact or a detour may last only part of the walk.
        touched = touched || annMover->IsBlockingAgent(ben);
        // A mover that has arrived no longer holds its path, which would also differ from the
        // first one. The IsPathing check keeps arrival from counting as a detour.
        detoured = detoured || (annMover->IsPathing() && annMover->mpPath != annFirst) ||
                   (benMover->IsPathing() && benMover->mpPath != benFirst);
    }
    EXPECT_TRUE(touched) << "the world reported the contact";
    EXPECT_TRUE(detoured) << "one walked round the other";
    // The loop also ends at the frame limit, so stopping has to be checked separately from being
    // near the goal.
    EXPECT_FALSE(annMover->IsPathing());
    EXPECT_FALSE(benMover->IsPathing());
    EXPECT_LT((Agent::GetGlobalPosition(ann) - annGoal).Length(), 0.05f) << "arrived";
    EXPECT_LT((Agent::GetGlobalPosition(ben) - benGoal).Length(), 0.05f) << "arrived";
}

#endif
