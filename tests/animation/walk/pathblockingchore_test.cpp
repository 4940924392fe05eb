// A chore's path-blocking track played end to end: the chore, stored and
// loaded, moves the post along its route and turns it towards the hero
// through the post's mover while it plays, under the engine's own
// installation and a fixed frame clock; once the chore ends the value lets
// its controller go.
#include <gtest/gtest.h>

#include "animation/choreplaytest.h"
#include "gameengine/animation/engine/animationengine.h"
#include "gameengine/animation/walk/compressedpathblockingvalue.h"
#include "gameengine/animation/walk/mover.h"
#include "gameengine/app/services/enginesteps.h"
#include "gameengine/meta/hosted/node.h"
#include "gameengine/script/base/scripthooks.h"

namespace pathblockingchore_test {

// One length serves the route's last key, the animation, its resource in the chore and the chore
// itself, so they all end together.
constexpr float kChoreLength = 2.0f;
constexpr float kFrame = 1.0f / 30.0f;
// The mover clock takes functions rather than values, so the step is wrapped in one; EngineFrame
// hands the same step to the controllers and the movers, which keeps all of them on one time.
float Frame() { return kFrame; }

}  // namespace pathblockingchore_test

namespace pbc = pathblockingchore_test;

class PathBlockingChore : public ChorePlayTest {
protected:
    void SetUp() override {
        ChorePlayTest::SetUp();
        AnimationEngine::Install();
        MoverClock::Source clock;
        clock.mpDelta = &pbc::Frame;
        clock.mpFrameTime = &pbc::Frame;
        MoverClock::Set(clock);
        {
            // The post walks from (0, 0, 0) to (1, 0, 0) facing +z, its path
            // keys turning it towards the hero all the way.
            Animation route;
            route.mName = Symbol("route.anm");
            route.mLength = pbc::kChoreLength;
            auto* value = new CompressedPathBlockingValue();
            value->mName = ChoreNames::kPathBlocking;
            value->SetType(4);
            value->mAgentName = Symbol("post");
            for (int32_t i = 0; i < 2; ++i) {
                KeyframedValue<Transform>::Sample s;
                // Key 0 lies at 0 s and x 0, key 1 at 2 s and x 1, so the route averages half a
                // unit per second.
                s.mTime = pbc::kChoreLength * float(i);
                s.mTangentMode = eTangentKnot;
                s.mbInterpolateToNextKey = true;
                s.mValue = Transform(Quaternion(), Vector3(float(i), 0.0f, 0.0f));
                value->mSamples.PushBack(s);
            }
            value->RecomputeKeys();
            KeyframedValue<CompressedPathBlockingValue::CompressedPathInfoKey>::Sample key;
            // A single key at time 0 names the hero as the focus; there is no later key to replace
            // it along the route.
            key.mTime = 0.0f;
            key.mTangentMode = eTangentKnot;
            key.mValue.mFocusAgentName = Symbol("hero");
            value->mCompressedPathInfoKeys.mSamples.PushBack(key);
            value->mCompressedPathInfoKeys.RecomputeKeys();
            choreplaytest::Add(route, value);
            WriteFile("route.anm", scenetest::FileOfObject(&route, GetMetaClassDescription<Animation>()));
        }
        {
            Chore chore;
            chore.mName = "route";
            chore.mLength = pbc::kChoreLength;
            // The index ties the chore together: through it the resource gets its length, and the
            // post's agent entry lists it as one of its own.
            const int32_t index =
                chore.AddResource(Symbol("route.anm"), GetMetaClassDescription<Animation>(), 0, HandleBase());
            chore.GetResource(index)->mResLength = pbc::kChoreLength;
            chore.GetAgent(chore.FindOrAddAgent("post"))->AddResourceIndex(index);
            WriteFile("route.chore", scenetest::FileOfObject(&chore, GetMetaClassDescription<Chore>()));
        }
        OpenStage();
        mpPost = scenetest::Find("post");
        ASSERT_NE(mpPost, nullptr);
        // Seen from the post's start at the origin the hero stands atan(4/3), about 53 degrees,
        // off +z; the first upper bound in the test rests on this placing.
        mpHero->GetNode()->SetLocalTransform(Transform(Quaternion(), Vector3(4.0f, 0.0f, 3.0f)));
    }
    // The settings undone after the base teardown are static and outlast the fixture, so without
    // this a later test in the same process would start with this one's clock and hooks.
    void TearDown() override {
        ChorePlayTest::TearDown();
        MoverClock::Set(MoverClock::Source());
        CompressedPathBlockingValue::SetEvaluator(nullptr);
        EngineSteps::ClearSlots();
        ScriptHooks::SetAnimOrChoreServices({});
        ScriptHooks::RegisterType(ScriptHooks::eType_AnimOrChore, nullptr);
    }
    // Controllers advance first, so the agents' step and then the movers work from this frame's
    // chore time; pending property callbacks are flushed last. A failed assertion in here leaves
    // only this helper, and the calling test runs on.
    void EngineFrame() {
        ++scripttest::gFrameNumber;
        PC::UpdateAll(pbc::kFrame, pbc::kFrame);
        EngineStepFunction agents = EngineSteps::GetSlot(ePhase_Frame, "6.13");
        ASSERT_NE(agents, nullptr);
        agents();
        Mover::UpdateAll(pbc::kFrame);
        PropertySet::FlushPendingCallbacks();
    }

    Agent* mpPost = nullptr;
};

TEST_F(PathBlockingChore, ThePostTurnsTowardsTheHeroWhileTheChorePlays) {
    Chore* chore = Load("route.chore");
    ASSERT_NE(chore, nullptr);
    PC* controller = nullptr;
    ChoreInst* instance = Play(chore, &controller);
    ASSERT_NE(instance, nullptr);
    controller->Play();
    Node* post = mpPost->GetNode();
    const Vector3 hero = mpHero->GetNode()->GetGlobalPosition();
    EngineFrame();
    const float first = scenetest::YawDegreesTowards(post, hero);
    EXPECT_LT(first, 53.0f) << "already turning (it faced +z, 53 degrees off)";
    EXPECT_GT(first, 1.0f) << "not at once";
    // With the frame above this makes 21 frames, or 0.7 s; at an even pace the post is then near x
    // 0.35, between the two bounds checked below.
    for (int i = 0; i < 20; ++i)
        EngineFrame();
    EXPECT_LT(scenetest::YawDegreesTowards(post, hero), 1.0f) << "faces the hero";
    EXPECT_GT(post->GetGlobalPosition().x, 0.2f) << "walked along its route";
    EXPECT_LT(post->GetGlobalPosition().x, 1.0f);

    // The hero steps round: the post follows with its gaze.
    mpHero->GetNode()->SetLocalTransform(Transform(Quaternion(), Vector3(-4.0f, 0.0f, 3.0f)));
    // By the end of this loop 41 frames, about 1.37 s, have run. That is still inside the 2 s
    // chore, so the second turn is also made while the track plays.
    for (int i = 0; i < 20; ++i)
        EngineFrame();
    // The hero's position is read afresh, since the copy taken at the start still holds the old
    // place.
    EXPECT_LT(scenetest::YawDegreesTowards(post, mpHero->GetNode()->GetGlobalPosition()), 1.0f);
}
