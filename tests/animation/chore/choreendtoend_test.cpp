// Chores end to end: from the test folder a scene, an agent skinned by a
// .skl, an .anm with a bone track and a property track, and a .chore that
// plays the animation on the agent (with its own time and contribution
// values and an attachment) beside a blocking track, all loaded by name.
// The chore is instanced under a controller and runs through the engine's
// frame steps: the bone turns, the property is written with one callback
// per change, the agent hangs on the post while the chore plays and the
// mover gets the blocked mover track. When the chore ends everything it
// made goes and the sweeps delete every controller.
#include <gtest/gtest.h>

#include <vector>

#include "animation/choreplaytest.h"
#include "gameengine/animation/chore/blockingvalue.h"
#include "gameengine/app/services/enginesteps.h"
#include "gameengine/meta/hosted/node.h"
#include "gameengine/script/runtime/objects/locationinfo.h"
#include "gameengine/script/base/scripthooks.h"

namespace choreendtoend_test {

using choreplaytest::Add;
using choreplaytest::AgentTrack;
using choreplaytest::Keys;
using choreplaytest::kGlow;
using PC = PlaybackController;

constexpr float kLength = 2.0f;

// What the agent's mover is handed.
struct MoverLog {
    int mBegins = 0;
    std::vector<AnimationValueInterfaceBase*> mValues;
} gMover;

int32_t MoverBegin(Agent*, PC*, Animation*) {
    ++gMover.mBegins;
    return 0;
}
bool MoverAddValue(Agent*, PC*, AnimationValueInterfaceBase* value) {
    gMover.mValues.push_back(value);
    return true;
}

std::vector<float> gGlowWrites;
void OnGlow(float value) { gGlowWrites.push_back(value); }

class ChoreEndToEnd : public ChorePlayTest {
protected:
    void SetUp() override {
        ChorePlayTest::SetUp();
        // The engine's own frame steps and sync registration.
        AnimationEngine::Install();
        gMover = MoverLog();
        gGlowWrites.clear();
        AnimationManager::Consumers consumers;
        consumers.mpMoverBegin = &MoverBegin;
        consumers.mpMoverAddValue = &MoverAddValue;
        AnimationManager::SetConsumers(consumers);

        // The animation: the arm turns a radian about z, the glow goes from
        // 1 to 3.
        {
            Animation wave;
            wave.mName = Symbol("wave.anm");
            wave.mLength = kLength;
            Add(wave, Keys<Transform>(Symbol("arm"), 3, eAnimValue_NotPrepared,
                                      {{0.0f, Transform(Quaternion(), Vector3(0, 1, 0))},
                                       {kLength, Transform(posetest::TurnZ(1.0f), Vector3(0, 1, 0))}}));
            Add(wave, Keys<float>(kGlow, 5, eAnimValue_RuntimeProperty, {{0.0f, 1.0f}, {kLength, 3.0f}}));
            WriteFile("wave.anm", scenetest::FileOfObject(&wave, GetMetaClassDescription<Animation>()));
        }
        // The chore: the hero plays the animation, following its time and
        // contribution values, hung on the post; a blocking track moves it.
        {
            Chore chore;
            chore.mName = "wave";
            chore.mLength = kLength;
            const int32_t index =
                chore.AddResource(Symbol("wave.anm"), GetMetaClassDescription<Animation>(), 0, HandleBase());
            ChoreResource* play = chore.GetResource(index);
            play->mResLength = kLength;
            play->mControlAnimation.Clear();
            Add(play->mControlAnimation, Keys<float>(ChoreNames::kTime, 1, eAnimValue_TransientProperty,
                                                     {{0.0f, 0.0f}, {kLength, 1.0f}}));
            Add(play->mControlAnimation,
                Keys<float>(ChoreNames::kContribution, 2, eAnimValue_TransientProperty,
                            {{0.0f, 1.0f}, {kLength, 1.0f}}));
            ChoreAgent* hero = chore.GetAgent(chore.FindOrAddAgent("hero"));
            hero->AddResourceIndex(index);
            ChoreAgent::Attachment& a = hero->mAttachment;
            a.mbDoAttach = true;
            a.mAttachTo = "post";
            a.mbAttachPreserveWorldPos = false;
            a.mAttachPos = Vector3(0, 0, 2);
            ChoreResource* blocking = hero->AddBlockingResource(true);
            ASSERT_NE(blocking, nullptr);
            blocking->mResLength = kLength;
            Add(blocking->mControlAnimation,
                Keys<Transform>(ChoreNames::kBlocking, 4, 0,
                                {{0.0f, Transform()}, {kLength, Transform(Quaternion(), Vector3(4, 0, 0))}}));
            Add(blocking->mControlAnimation,
                Keys<Transform>(ChoreNames::kBlocking, 7, 0,
                                {{0.0f, Transform(Quaternion(), Vector3(0, 0, 1))}}));
            WriteFile("wave.chore", scenetest::FileOfObject(&chore, GetMetaClassDescription<Chore>()));
        }
        OpenStage();
        mpPost = scenetest::Find("post");
        ASSERT_NE(mpPost, nullptr);
        mpSkeleton = SkeletonInstance::FindForAgent(mpHero);
        ASSERT_NE(mpSkeleton, nullptr);
    }
    void TearDown() override {
        ChorePlayTest::TearDown();
        EngineSteps::ClearSlots();
        ScriptHooks::SetAnimOrChoreServices({});
        ScriptHooks::RegisterType(ScriptHooks::eType_AnimOrChore, nullptr);
    }

    // One engine frame: the controllers' step with the frame's time, the
    // agents' animation step as installed, the skeleton, the callbacks.
    void EngineFrame(float seconds) {
        ++scripttest::gFrameNumber;
        PC::UpdateAll(seconds, seconds);
        EngineStepFunction agents = EngineSteps::GetSlot(ePhase_Frame, "6.13");
        ASSERT_NE(agents, nullptr);
        agents();
        mpSkeleton->Update();
        PropertySet::FlushPendingCallbacks();
    }
    float Glow() { return *mpHero->mhRuntimeProps.GetObject()->GetKeyValue<float>(kGlow); }
    const Transform& Arm() {
        return mpSkeleton->mNodes[mpSkeleton->FindNodeIndex(Symbol("arm"))].mNode.mLocalXform;
    }

    Agent* mpPost = nullptr;
    SkeletonInstance* mpSkeleton = nullptr;
};

TEST_F(ChoreEndToEnd, AChorePlaysItsAnimationOnTheSkinnedAgentAndLetsEverythingGo) {
    const int32_t controllersBefore = PC::GetLiveCount();
    {
        Chore* chore = Load("wave.chore");
        ASSERT_NE(chore, nullptr);
        ASSERT_EQ(chore->GetNumResources(), 2);
        mpHero->mhRuntimeProps.GetObject()->AddKeyCallback(kGlow, MakeFunctionDelegate(&OnGlow));

        PC* c = nullptr;
        ChoreInst* instance = Play(chore, &c);
        ASSERT_NE(instance, nullptr);
        EXPECT_EQ(c->GetLength(), kLength);
        ChoreAgentInst* hero = instance->FindAgentInst(Symbol("hero"));
        ASSERT_NE(hero, nullptr);
        EXPECT_EQ(hero->GetAgent(), mpHero);
        EXPECT_EQ(hero->mTimeSyncs.GetCount(), 1);
        EXPECT_EQ(hero->mContributionSyncs.GetCount(), 1);
        // The animation's pose, its glow and the blocked mover are mixed
        // for the hero; the placing transform is not.
        EXPECT_NE(hero->mAnimation.FindValue(Symbol("SkeletonPose")), nullptr);
        EXPECT_NE(hero->mAnimation.FindValue(kGlow), nullptr);
        ASSERT_NE(hero->mAnimation.FindValue(ChoreNames::kBlocking), nullptr);
        EXPECT_EQ(hero->mAnimation.FindValue(ChoreNames::kBlocking, nullptr, 7), nullptr);
        EXPECT_EQ(gMover.mBegins, 1);
        ASSERT_EQ(gMover.mValues.size(), 1u);
        AnimationMixerBase* moverMixer = gMover.mValues[0]->AsMixer();
        ASSERT_NE(moverMixer, nullptr);
        AnimationMixerValueInfo* moverEntry = OnlyEntry(moverMixer);
        ASSERT_NE(moverEntry, nullptr);
        auto* blocked = dynamic_cast<BlockingValue*>(moverEntry->mpValue);
        ASSERT_NE(blocked, nullptr);
        EXPECT_EQ(blocked->GetWrappedValue(),
                  chore->GetResource(1)->mControlAnimation.FindValue(ChoreNames::kBlocking, nullptr, 4));

        c->Play();
        EXPECT_EQ(mpHero->GetNode()->GetParent(), nullptr);
        float last = Glow();
        size_t writes = 0;
        // The first frame starts the chore; its clock runs from the next.
        for (const float step : {0.25f, 0.25f, 0.25f, 0.5f}) {
            EngineFrame(step);
            const float t = c->GetTime();
            SCOPED_TRACE(t);
            EXPECT_TRUE(c->TestFlags(PC::eActive));
            EXPECT_TRUE(posetest::Near(Arm().mRot, posetest::TurnZ(t / kLength), 1e-4f));
            EXPECT_NEAR(Glow(), 1.0f + 2.0f * t / kLength, 1e-4f);
            // One callback per write: the newly applied animation writes
            // once, then each change.
            const bool changed = writes == 0 || Glow() != last;
            ASSERT_EQ(gGlowWrites.size(), writes + (changed ? 1 : 0));
            writes = gGlowWrites.size();
            EXPECT_FLOAT_EQ(gGlowWrites.back(), Glow());
            last = Glow();
            // Attached under the post while the chore plays.
            EXPECT_EQ(mpHero->GetNode()->GetParent(), mpPost->GetNode());
            EXPECT_TRUE(scenetest::Near(mpHero->GetNode()->mLocalXform.mTrans, Vector3(0, 0, 2)));
        }
        EXPECT_EQ(writes, 4u);
        // Paused, nothing changes and nothing is written.
        c->Pause();
        EngineFrame(0.25f);
        EXPECT_EQ(gGlowWrites.size(), writes);
        c->Play();

        // The chore runs out and stops: its tracks, the hero's animation
        // and the attachment go; the runtime glow keeps its last value.
        for (int i = 0; i < 8 && c->TestFlags(PC::ePlaying); ++i)
            EngineFrame(0.5f);
        EXPECT_FALSE(c->TestFlags(PC::ePlaying | PC::eActive));
        EXPECT_FALSE(instance->IsListed());
        EXPECT_EQ(c->GetFirstChild(), nullptr);
        EXPECT_EQ(hero->GetAgent(), nullptr);
        EXPECT_EQ(mpHero->GetNode()->GetParent(), nullptr);
        EXPECT_NEAR(Glow(), 3.0f, 1e-4f);
        AnimationManager* manager = AnimationManager::GetForAgent(mpHero, false);
        ASSERT_NE(manager, nullptr);
        EXPECT_TRUE(manager->mpControllers.empty());
        mpHero->mhRuntimeProps.GetObject()->RemoveAllCallbacks(nullptr, kGlow);
    }
    mControllers.clear();
    mChores.clear();
    PC::DeleteUnreferenced();
    EXPECT_EQ(ChoreInst::GetCount(), 0);
    EXPECT_EQ(PC::GetLiveCount(), controllersBefore);
}

}  // namespace choreendtoend_test
