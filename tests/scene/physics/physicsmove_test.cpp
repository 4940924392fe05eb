// Kinematic moves: the arc that ends at its target, moves that only stop,
// frozen scenes, moves that end at rest, several movers, moves that leave
// the node alone, the done callbacks, the refused arguments, the bouncing
// paths' ground contact, the frame's physics-world step, and copies made
// through the description.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "gameengine/core/shared/periodic.h"
#include "gameengine/meta/system/description/metaclassdescription.h"
#include "gameengine/scene/physics/physics.h"
#include "scene/scenetest.h"

namespace physicsmove_test {

float gPhysicsNow = 0.0f;
float PhysicsNow() { return gPhysicsNow; }

std::vector<std::pair<std::string, float>> gPhysicsSteps;
void RecordPhysicsStep(Scene* scene, float dt) { gPhysicsSteps.emplace_back(scene->GetName().c_str(), dt); }

}  // namespace physicsmove_test

using namespace physicsmove_test;

class KinematicMoves : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        gPhysicsNow = 0.0f;
        Physics::SetTimeSource(&PhysicsNow);
        StoreScene("moves.scene", {"ball", "crate"});
        moves = AddNow("moves.scene");
        ASSERT_NE(moves, nullptr);
        ball = scenetest::Find("ball");
        crate = scenetest::Find("crate");
        Run("function Done(name) Rec('done ' .. name) end");
        Physics::AddDoneMovingCallback(ScriptManager::GetGlobalFunctionRef("Done"));
    }
    void TearDown() override {
        Physics::Manager::StopAllMovingAgents(false);
        Physics::ClearDoneMovingCallbacks();
        Physics::SetTimeSource(nullptr);
        SceneTest::TearDown();
    }
    // The frame's pass over the periodic objects after `dt` seconds.
    void Advance(float dt, int frames = 1) {
        for (int i = 0; i < frames; ++i) {
            gPhysicsNow += dt;
            Periodic::UpdateAll();
        }
    }
    static Vector3 At(Agent* agent) { return agent->GetNode()->mLocalXform.mTrans; }
    static void Put(Agent* agent, const Vector3& p) {
        agent->GetNode()->SetLocalTransform(Transform(Quaternion(), p));
    }

    Scene* moves = nullptr;
    Agent* ball = nullptr;
    Agent* crate = nullptr;
};

TEST_F(KinematicMoves, TheArcEndsAtItsTargetAfterItsTime) {
    Put(ball, {0, 1, 0});
    ASSERT_TRUE(Physics::MoveAgentToByTime(ball, {4, 1, 2}, 1.0f, true, true));
    EXPECT_EQ(Physics::GetMovingAgents().GetSize(), 1);
    Advance(0.5f);
    // Half way the arc is at its height: 4.9 t^2 above the straight line's end.
    EXPECT_TRUE(scenetest::Near(At(ball), Vector3(2.0f, 1.0f + 2.45f * 0.5f, 1.0f)));
    EXPECT_TRUE(Events("done").empty());
    Advance(0.7f);
    EXPECT_TRUE(scenetest::Near(At(ball), Vector3(4, 1, 2)));
    EXPECT_EQ(Events("done"), (std::vector<std::string>{"done ball"}));
    EXPECT_TRUE(Physics::GetMovingAgents().IsEmpty());
    EXPECT_EQ(Physics::FindState(ball), nullptr);
    Advance(0.5f);
    EXPECT_EQ(Events("done").size(), 1u);
}

TEST_F(KinematicMoves, AMoveToWhereTheAgentStandsOnlyStopsTheRunningOne) {
    ASSERT_TRUE(Physics::MoveAgentToByTime(ball, {5, 0, 0}, 1.0f, true, false));
    Advance(0.5f);
    const Vector3 halfway = At(ball);
    EXPECT_FALSE(Physics::MoveAgentToByTime(ball, halfway, 1.0f, true, false));
    EXPECT_TRUE(Physics::GetMovingAgents().IsEmpty());
    // By speed to the same place nothing happens at all: the move runs on.
    ASSERT_TRUE(Physics::MoveAgentToBySpeed(ball, {0, 0, 0}, 2.0f, true, false));
    EXPECT_FALSE(Physics::MoveAgentToBySpeed(ball, At(ball), 2.0f, true, false));
    EXPECT_EQ(Physics::GetMovingAgents().GetSize(), 1);
    Advance(0.1f);
    EXPECT_TRUE(Events("done").empty());
}

TEST_F(KinematicMoves, APausedOrInactiveSceneFreezesItsMoves) {
    ASSERT_TRUE(
        Physics::MoveAgent(ball, {1, 0, 0}, Vector3(), true, Physics::eEnd_Stopped, 0.0f, false, 0.0f));
    Advance(0.5f);
    const Vector3 before = At(ball);
    moves->mTimeScale = 0.0f;
    Advance(0.5f, 3);
    EXPECT_EQ(At(ball), before);
    moves->mTimeScale = 1.0f;
    moves->mbActive = false;
    Advance(0.5f, 3);
    EXPECT_EQ(At(ball), before);
    // Frozen is not at rest: the move goes on once the scene does.
    EXPECT_EQ(Physics::GetMovingAgents().GetSize(), 1);
    moves->mbActive = true;
    Advance(0.5f);
    EXPECT_TRUE(scenetest::Near(At(ball), before + Vector3(0.5f, 0, 0)));
}

TEST_F(KinematicMoves, TheStoppedModeEndsAtRest) {
    // Slowing to a halt at t = 1.
    ASSERT_TRUE(
        Physics::MoveAgent(ball, {1, 0, 0}, {-1, 0, 0}, true, Physics::eEnd_Stopped, 0.0f, false, 0.0f));
    int frames = 0;
    while (!Physics::GetMovingAgents().IsEmpty() && frames < 100) {
        Advance(0.1f);
        ++frames;
    }
    EXPECT_GE(frames, 9);
    EXPECT_LE(frames, 11);
    EXPECT_EQ(Events("done"), (std::vector<std::string>{"done ball"}));
    // Nothing to move: done in the first frame.
    ASSERT_TRUE(
        Physics::MoveAgent(crate, Vector3(), Vector3(), true, Physics::eEnd_Stopped, 0.0f, false, 0.0f));
    Advance(0.1f);
    EXPECT_EQ(Events("done"), (std::vector<std::string>{"done ball", "done crate"}));
}

TEST_F(KinematicMoves, StoppingOneMoverLeavesTheOthersMoving) {
    ASSERT_TRUE(Physics::MoveAgentToByTime(ball, {5, 0, 0}, 1.0f, true, false));
    ASSERT_TRUE(Physics::MoveAgentToByTime(crate, {0, 0, 5}, 1.0f, true, false));
    Physics::Manager::StopMovingAgent(ball, false);
    ASSERT_EQ(Physics::GetMovingAgents().GetSize(), 1);
    EXPECT_EQ(Physics::GetMovingAgents()[0].get(), crate);
    Advance(0.5f);
    EXPECT_TRUE(scenetest::Near(At(crate), Vector3(0, 0, 2.5f)));
    EXPECT_EQ(At(ball), Vector3());
    // With notify the callbacks run once per stopped move.
    Physics::Manager::StopMovingAgent(crate, true);
    Physics::Manager::StopMovingAgent(crate, true);
    ASSERT_TRUE(Physics::MoveAgentToByTime(ball, {5, 0, 0}, 1.0f, true, false));
    ASSERT_TRUE(Physics::MoveAgentToByTime(crate, {0, 0, 0}, 1.0f, true, false));
    Physics::Manager::StopAllMovingAgents(true);
    EXPECT_EQ(Events("done"), (std::vector<std::string>{"done crate", "done ball", "done crate"}));
    EXPECT_TRUE(Physics::GetMovingAgents().IsEmpty());
}

// The moving-agent list keeps the order moves started in and, when full,
// grows by its capacity, at least 10 (a list that doubled from empty would
// hold 1, 2, 4, ...). The list lives for the process: it may start with the
// room an earlier test left.
TEST_F(KinematicMoves, TheMovingListGrowsByItsCapacityAtLeastTen) {
    std::vector<std::string> names;
    for (int i = 0; i < 25; ++i)
        names.push_back("mover" + std::to_string(i));
    StoreScene("movers.scene", names);
    ASSERT_NE(AddNow("movers.scene"), nullptr);
    std::vector<std::pair<int32_t, int32_t>> growths;  // capacity before, after
    int32_t capacity = Physics::GetMovingAgents().GetCapacity();
    for (const std::string& name : names) {
        Agent* mover = scenetest::Find(name.c_str());
        ASSERT_NE(mover, nullptr) << name;
        ASSERT_TRUE(Physics::MoveAgentToByTime(mover, {1, 0, 0}, 1.0f, true, false)) << name;
        if (Physics::GetMovingAgents().GetCapacity() != capacity) {
            growths.emplace_back(capacity, Physics::GetMovingAgents().GetCapacity());
            capacity = growths.back().second;
        }
    }
    ASSERT_FALSE(growths.empty());
    for (const auto& [before, after] : growths)
        EXPECT_EQ(after, before + std::max(before, 10)) << "from " << before;
    // Stopping one in the middle keeps the others in the order they started.
    Physics::Manager::StopMovingAgent(scenetest::Find("mover3"), false);
    ASSERT_EQ(Physics::GetMovingAgents().GetSize(), 24);
    for (int32_t i = 0; i < 24; ++i)
        EXPECT_EQ(Physics::GetMovingAgents()[i].get(), scenetest::Find(names[size_t(i < 3 ? i : i + 1)].c_str()))
            << i;
}

TEST_F(KinematicMoves, WithoutApplyTheNodeStaysWhileThePathGoesOn) {
    ASSERT_TRUE(Physics::MoveAgentToByTime(ball, {2, 0, 0}, 1.0f, false, false));
    Advance(0.25f);
    EXPECT_EQ(At(ball), Vector3());
    EXPECT_TRUE(scenetest::Near(Physics::GetMovingAgentPos(ball), Vector3(0.5f, 0, 0)));
    EXPECT_EQ(Physics::GetMovingAgentPos(crate), Vector3());
}

TEST_F(KinematicMoves, TimesAndSpeedsThatCannotMoveAreRefusedAfterTheStop) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (float time : {0.0f, -1.0f, nan, inf}) {
        SCOPED_TRACE(time);
        ASSERT_TRUE(Physics::MoveAgentToByTime(ball, {1, 0, 0}, 1.0f, true, false));
        EXPECT_FALSE(Physics::MoveAgentToByTime(ball, {3, 0, 0}, time, true, false));
        EXPECT_TRUE(Physics::GetMovingAgents().IsEmpty());
    }
    ASSERT_TRUE(Physics::MoveAgentToByTime(ball, {1, 0, 0}, 1.0f, true, false));
    EXPECT_FALSE(Physics::MoveAgent(ball, {1, 0, 0}, Vector3(), true, Physics::eEnd_Time, nan, false, 0.0f));
    EXPECT_TRUE(Physics::GetMovingAgents().IsEmpty());
    for (float speed : {0.0f, -2.0f, nan}) {
        SCOPED_TRACE(speed);
        ASSERT_TRUE(Physics::MoveAgentToByTime(ball, {1, 0, 0}, 1.0f, true, false));
        EXPECT_FALSE(Physics::MoveAgentToBySpeed(ball, {3, 0, 0}, speed, true, false));
        EXPECT_TRUE(Physics::GetMovingAgents().IsEmpty());
    }
    EXPECT_FALSE(Physics::MoveAgentToByTime(nullptr, {3, 0, 0}, 1.0f, true, false));
    EXPECT_TRUE(Events("done").empty());
}

// A free move's duration: 0 (and below) ends it at its first update where
// it started, with its done callback; an infinite one runs until stopped.
TEST_F(KinematicMoves, AFreeMovesDurationOfZeroEndsItAtItsFirstUpdate) {
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float duration;
        bool ends;
    } kCases[] = {{0.0f, true}, {-1.0f, true}, {inf, false}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.duration);
        Put(ball, Vector3());
        scenetest::gEvents.clear();
        ASSERT_TRUE(
            Physics::MoveAgent(ball, {1, 0, 0}, Vector3(), true, Physics::eEnd_Time, c.duration, false, 0.5f));
        ASSERT_EQ(Physics::GetMovingAgents().GetSize(), 1);
        Advance(0.25f, 2);
        EXPECT_EQ(Physics::GetMovingAgents().IsEmpty(), c.ends);
        EXPECT_EQ(Events("done"), c.ends ? std::vector<std::string>{"done ball"} : std::vector<std::string>{});
        EXPECT_EQ(At(ball), c.ends ? Vector3() : Vector3(0.5f, 0, 0));
        Physics::Manager::StopMovingAgent(ball, false);
    }
}

// The bounce's restitution: 0.5 when the call leaves it out; given, it is
// read as a number, nil and other values as 0.
TEST_F(KinematicMoves, TheRestitutionDefaultsOnlyWhenLeftOut) {
    const struct {
        const char* tail;
        float restitution;
    } kCases[] = {{"", 0.5f}, {", 0.25", 0.25f}, {", nil", 0.0f}, {", 'soft'", 0.0f}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.tail);
        Put(ball, Vector3());
        // Thrown up from the ground: the first contact is a second away.
        Run(std::string("PhysicsMoveAgent('ball', {x = 0, y = 5, z = 0}, {x = 0, y = -9.8, z = 0}, true, "
                        "'stopped', 0, true") +
            c.tail + ")");
        const Physics::State* state = Physics::FindState(ball);
        ASSERT_NE(state, nullptr);
        EXPECT_FLOAT_EQ(state->mRestitution, c.restitution);
        Run(std::string("PhysicsMoveAgentThroughByTime('ball', {x = 1, y = 0, z = 0}, 1, true, true, 'time', 0, "
                        "true") +
            c.tail + ")");
        state = Physics::FindState(ball);
        ASSERT_NE(state, nullptr);
        EXPECT_FLOAT_EQ(state->mRestitution, c.restitution);
        Physics::Manager::StopMovingAgent(ball, false);
    }
}

// The end mode from the script, compared without regard to case: "time"
// ends the move at its duration, "stopped" and any other text at rest.
TEST_F(KinematicMoves, TheScriptsEndModeIgnoresCaseAndAnyOtherTextEndsAtRest) {
    const struct {
        const char* mode;
        bool endsAtItsTime;
    } kModes[] = {{"time", true}, {"TIME", true}, {"Time", true}, {"stopped", false}, {"soon", false}};
    for (const auto& c : kModes) {
        SCOPED_TRACE(c.mode);
        Put(ball, Vector3());
        scenetest::gEvents.clear();
        Run(std::string("PhysicsMoveAgent('ball', {x = 1, y = 0, z = 0}, {x = 0, y = 0, z = 0}, true, '") +
            c.mode + "', 0.5)");
        ASSERT_EQ(Physics::GetMovingAgents().GetSize(), 1);
        Advance(0.3f, 2);
        EXPECT_EQ(Physics::GetMovingAgents().IsEmpty(), c.endsAtItsTime);
        EXPECT_EQ(Events("done").size(), c.endsAtItsTime ? 1u : 0u);
        Run("PhysicsStopMovingAgent('ball')");
        EXPECT_TRUE(Physics::GetMovingAgents().IsEmpty());
        EXPECT_EQ(Events("done").size(), c.endsAtItsTime ? 1u : 0u);
    }
}

// The script functions over the moves: the arc's start speed, the position
// of a move that leaves the node alone, the null answers, and the stops
// that call the done callbacks when asked.
TEST_F(KinematicMoves, TheScriptFunctionsStartReadAndStopMoves) {
    Run("PhysicsMoveAgentToByTime('ball', {x = 0, y = 2, z = 0}, 1, true, true)");
    const Physics::State* arc = Physics::FindState(ball);
    ASSERT_NE(arc, nullptr);
    // (2 - 0) / 1 + 4.9 * 1: the arc meets its target at its time.
    EXPECT_NEAR(arc->mVelocity.y, 6.9f, 1e-5f);
    // Arguments 4 and 5 absent: no gravity, and the node stays.
    Run("PhysicsMoveAgentToByTime('crate', {x = 3, y = 0, z = 0}, 1)");
    Advance(0.5f);
    EXPECT_EQ(At(crate), Vector3());
    const char* position =
        "local v = PhysicsGetMovingAgentPos(%s) return string.format('%%.3f %%.3f %%.3f', v.x, v.y, v.z)";
    char text[160];
    const struct {
        const char* agent;
        const char* expected;
    } kPositions[] = {
        {"'crate'", "1.500 0.000 0.000"},
        {"'ball'", "0.000 2.225 0.000"},  // 6.9 * 0.5 - 4.9 * 0.25
        {"'nobody'", "0.000 0.000 0.000"},
        {"nil", "0.000 0.000 0.000"},
    };
    for (const auto& c : kPositions) {
        std::snprintf(text, sizeof(text), position, c.agent);
        EXPECT_EQ(Run1(text), c.expected) << c.agent;
    }
    // By speed to where the agent stands: nothing happens, the move runs on.
    Run("PhysicsMoveAgentToBySpeed('crate', PhysicsGetMovingAgentPos('crate'), 2)");
    EXPECT_EQ(Physics::GetMovingAgents().GetSize(), 2);
    Run("PhysicsStopMovingAgent('nobody', true) PhysicsStopMovingAgent('ball', true)");
    EXPECT_EQ(Events("done"), (std::vector<std::string>{"done ball"}));
    Run("PhysicsMoveAgentToByTime('ball', {x = 1, y = 0, z = 0}, 1, true)");
    Run("PhysicsStopAllMovingAgents(true)");
    EXPECT_EQ(Events("done").size(), 3u);
    EXPECT_TRUE(Physics::GetMovingAgents().IsEmpty());
    Run("PhysicsMoveAgentToByTime('ball', {x = 2, y = 0, z = 0}, 1, true) PhysicsStopAllMovingAgents()");
    EXPECT_EQ(Events("done").size(), 3u);
    EXPECT_TRUE(Physics::GetMovingAgents().IsEmpty());
}

TEST_F(KinematicMoves, GroundContactBouncesSolvesLinesAndKeepsShortFlightsBouncing) {
    // Dropped from 1 with gravity: contact after sqrt(2 / 9.8) seconds, then
    // a flight at half the speed.
    Put(ball, {0, 1, 0});
    ASSERT_TRUE(
        Physics::MoveAgent(ball, Vector3(), {0, -9.8f, 0}, true, Physics::eEnd_Time, 5.0f, true, 0.5f));
    Physics::State* state = Physics::FindState(ball);
    ASSERT_NE(state, nullptr);
    EXPECT_NEAR(state->mTimeToGround, std::sqrt(2.0f / 9.8f), 1e-4f);
    Advance(0.5f);
    EXPECT_GT(At(ball).y, 0.0f);
    EXPECT_NEAR(state->mVelocity.y, 0.5f * 9.8f * std::sqrt(2.0f / 9.8f), 1e-3f);
    // Flights soon get shorter than 0.1 s: from then on it bounces at full speed.
    Advance(0.05f, 40);
    EXPECT_EQ(state->mRestitution, 1.0f);
    EXPECT_TRUE(state->mbBounce);

    // Without vertical acceleration the contact is where the line meets y = 0,
    // and a level line has none.
    Put(crate, {0, 2, 0});
    ASSERT_TRUE(Physics::MoveAgent(crate, {0, -1, 0}, Vector3(), true, Physics::eEnd_Time, 5.0f, true, 1.0f));
    EXPECT_NEAR(Physics::FindState(crate)->mTimeToGround, 2.0f, 1e-5f);
    ASSERT_TRUE(Physics::MoveAgent(crate, {1, 0, 0}, Vector3(), true, Physics::eEnd_Time, 5.0f, true, 1.0f));
    EXPECT_FALSE(Physics::FindState(crate)->mbBounce);
    EXPECT_EQ(Physics::FindState(crate)->mTimeToGround, -1.0f);
    // Rising away with gravity pulling up: the roots are not real.
    ASSERT_TRUE(Physics::MoveAgent(crate, {0, 1, 0}, {0, 1, 0}, true, Physics::eEnd_Time, 5.0f, true, 1.0f));
    EXPECT_FALSE(Physics::FindState(crate)->mbBounce);
    EXPECT_TRUE(std::isfinite(Physics::FindState(crate)->mTimeToGround));
}

TEST_F(KinematicMoves, DestroyingAMoverTakesItOffTheList) {
    ASSERT_TRUE(Physics::MoveAgentToByTime(ball, {5, 0, 0}, 1.0f, true, false));
    Scene::DestroyAgent(moves, ball);
    Scene::ProcessDeferredAgentDeletions(moves);
    EXPECT_TRUE(Physics::GetMovingAgents().IsEmpty());
    Advance(0.5f);
    EXPECT_TRUE(Events("done").empty());
}

TEST_F(KinematicMoves, ThePhysicsStepScalesEachScenesWorldStep) {
    gPhysicsSteps.clear();
    Scene::StepPhysicsAll(0.1f);
    EXPECT_TRUE(gPhysicsSteps.empty());
    Physics::SetWorldStepper(&RecordPhysicsStep);
    moves->mTimeScale = 2.0f;
    Scene::StepPhysicsAll(0.1f);
    moves->mbActive = false;
    Scene::StepPhysicsAll(0.1f);
    moves->mbActive = true;
    Physics::SetWorldStepper(nullptr);
    ASSERT_EQ(gPhysicsSteps.size(), 2u);
    EXPECT_FLOAT_EQ(gPhysicsSteps[0].second, 0.2f);
    EXPECT_EQ(gPhysicsSteps[1].second, 0.0f);
}

// Destroying a copy of a running move stops that move, as destroying the
// move itself does: the agent is never left moving while off the list, where
// no stop would reach it.
TEST_F(KinematicMoves, DestroyingACopyStopsTheMoveItCopied) {
    ASSERT_TRUE(Physics::MoveAgentToByTime(ball, {5, 0, 0}, 1.0f, true, false));
    Physics::State* running = Physics::FindState(ball);
    ASSERT_NE(running, nullptr);
    MetaClassDescription* d = MetaClassDescription::FindByTypeSymbol(Symbol("Physics::State"));
    ASSERT_NE(d, nullptr);
    alignas(Physics::State) unsigned char copy[sizeof(Physics::State)];
    d->CopyConstruct(copy, running);
    d->Destroy(copy);
    EXPECT_EQ(Physics::FindState(ball), nullptr);
    EXPECT_TRUE(Physics::GetMovingAgents().IsEmpty());
    Advance(1.5f);
    EXPECT_TRUE(Events("done").empty());
    // A new move starts and stops as usual.
    ASSERT_TRUE(Physics::MoveAgentToByTime(ball, {0, 0, 3}, 1.0f, true, false));
    EXPECT_EQ(Physics::GetMovingAgents().GetSize(), 1);
    Physics::Manager::StopMovingAgent(ball, false);
    EXPECT_EQ(Physics::FindState(ball), nullptr);
    EXPECT_TRUE(Physics::GetMovingAgents().IsEmpty());
}

// A move copied through its description is one more per-frame object with
// the source's agent and values; destroying the copy takes it off again.
TEST_F(KinematicMoves, ACopiedMoveIsANewPeriodicObject) {
    MetaClassDescription* d = MetaClassDescription::FindByTypeSymbol(Symbol("Physics::State"));
    ASSERT_NE(d, nullptr);
    ASSERT_NE(d->mTypeFunctions, nullptr);
    Physics::State source;
    source.mpAgent = ball;
    source.mVelocity = Vector3(1.0f, 2.0f, 3.0f);
    source.mDuration = 2.5f;
    source.mEndMode = Physics::eEnd_Stopped;
    source.mbBounce = true;
    const int32_t before = Periodic::GetCount();
    alignas(Physics::State) unsigned char copy[sizeof(Physics::State)];
    d->CopyConstruct(copy, &source);
    auto* copied = reinterpret_cast<Physics::State*>(copy);
    EXPECT_EQ(Periodic::GetCount(), before + 1);
    EXPECT_EQ(copied->mpAgent.get(), ball);
    EXPECT_EQ(copied->mVelocity, source.mVelocity);
    EXPECT_EQ(copied->mDuration, 2.5f);
    EXPECT_EQ(copied->mEndMode, Physics::eEnd_Stopped);
    EXPECT_TRUE(copied->mbBounce);
    d->Destroy(copy);
    EXPECT_EQ(Periodic::GetCount(), before);
    void* made = d->New();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(Periodic::GetCount(), before + 1);
    d->Delete(made);
    EXPECT_EQ(Periodic::GetCount(), before);
}
