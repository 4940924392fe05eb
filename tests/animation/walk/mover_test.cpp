// The agent mover on agents of a scene, under a fixed frame clock: outside
// moves adopted, root motion as a velocity scaled by the global time scale,
// the adopt mark, absolute values approached geometrically, layers on top of
// the base, forced updates, the agent updated last, locked nodes, refused
// values, disabled movers and inactive scenes; the walk animator's pending
// turn and offset; the seams the mover fills.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "gameengine/animation/engine/animationmixers.h"
#include "gameengine/animation/values/animation.h"
#include "gameengine/animation/chore/animationmanager.h"
#include "gameengine/animation/mixer/animationmixertyped.h"
#include "gameengine/animation/blend/blendgraphinst.h"
#include "gameengine/animation/chore/cameravalues.h"
#include "gameengine/animation/walk/mover.h"
#include "gameengine/animation/walk/walkanimator.h"
#include "gameengine/animation/walk/walkanimatornames.h"
#include "gameengine/meta/hosted/node.h"
#include "gameengine/scene/scriptapi/luaagenttransform.h"
#include "gameengine/script/runtime/objects/locationinfo.h"
#include "animation/choretest.h"
#include "scene/scenetest.h"
#include "scene/walkboxestest.h"

namespace mover_test {

const char* const kClass = "class_moved.prop";

// The step that both clock functions report. The clock holds pointers to the functions, so a test
// changes the step just by writing this variable; SetUp puts it back to 1.
float gDelta = 1.0f;
float Delta() { return gDelta; }
float FrameTime() { return gDelta; }

// A Transform value of the mover kind at its caller's contribution.
class MoverValue final : public AnimatedValueInterface<Transform> {
public:
    // The name tells root motion from an absolute value, and the flags can make it a layer value.
    // The tests use this one class for all three.
    MoverValue(Symbol name, const Transform& value, uint32_t flags = 0) : mValue(value) {
        mName = name;
        mFlags = flags;
        SetType(4);
    }
    void ComputeValue(void* out, PlaybackController*, float, const float* c) override {
        auto* r = static_cast<AnimatedValueResult<Transform>*>(out);
        r->mValue = mValue;
        // Without a contribution from the caller the value counts in full. Rotation and
        // translation get the same weight.
        r->mContribution = r->mRotationContribution = c ? *c : 1.0f;
    }
    Transform mValue;
};

// A float value: the mover refuses it.
class FloatValue final : public AnimatedValueInterface<float> {
public:
    // The type number is the same as MoverValue's, so it isn't what sets the two apart.
    FloatValue() { SetType(4); }
    // Leaves the result unwritten, which does no harm as long as the mover turns the value down
    // before computing it.
    void ComputeValue(void*, PlaybackController*, float, const float*) override {}
};

// Compares each axis on its own with a strict bound, so a NaN in either vector makes it false.
bool Near(const Vector3& a, const Vector3& b, float tolerance = 1e-4f) {
    return std::fabs(a.x - b.x) < tolerance && std::fabs(a.y - b.y) < tolerance &&
           std::fabs(a.z - b.z) < tolerance;
}

std::string Text(const Vector3& v) {
    return "(" + std::to_string(v.x) + ", " + std::to_string(v.y) + ", " + std::to_string(v.z) + ")";
}

}  // namespace mover_test

namespace mvt = mover_test;
using MoverPC = PlaybackController;

// A scene with two agents, hero and other, neither of which has a mover at first. Tests get one by
// asking Mover::GetForAgent with true or by playing a value through Play, then step time by hand
// with Update or UpdateAll. The clock, the hooks and the mover list are shared by the whole
// process, so SetUp installs what is needed and TearDown puts defaults back.
class Movers : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        AnimationMixers::Install();
        Mover::Install();
        mvt::gDelta = 1.0f;
        MoverClock::Source clock;
        clock.mpDelta = &mvt::Delta;
        clock.mpFrameTime = &mvt::FrameTime;
        MoverClock::Set(clock);
        PropertySet moved;
        // Both agents name this set as their class, so it is stored before the scene is added.
        StoreSet(mvt::kClass, moved);
        auto scene = std::make_unique<Scene>();
        scene->mName = "move.scene";
        scene->AddAgentInfo(String("move.scene"), scripttest::NamedSet(scenetest::kPlainClassFile));
        for (const char* name : {"hero", "other"})
            scene->AddAgentInfo(String(name), scripttest::NamedSet(mvt::kClass));
        StoreScene(*scene);
        ASSERT_NE(mpScene = AddNow("move.scene"), nullptr);
        mpHero = scenetest::Find("hero");
        mpOther = scenetest::Find("other");
        ASSERT_NE(mpHero, nullptr);
        ASSERT_NE(mpOther, nullptr);
    }
    void TearDown() override {
        // The references to the controllers go first, then the scene with its agents. The
        // animations are members and live until the fixture itself is destroyed, so they are still
        // there while the movers go away.
        mControllers.clear();
        SceneTest::TearDown();
        // Movers are data on the agents' nodes, so once the scene is gone the global list must be
        // empty. A count above zero means that a mover outlived its node or failed to leave the
        // list.
        EXPECT_EQ(Mover::GetList().GetCount(), 0);
        MoverClock::Set(MoverClock::Source());
        AnimationManager::SetConsumers(AnimationManager::Consumers());
        WalkAnimator::SetTestDoubles(WalkAnimator::TestDoubles());
        BlendGraphInst::gServices = BlendGraphInst::Services();
        MoverSampler::SetHooks(MoverSampler::Hooks());
        LuaAgentTransform::SetMoverServices(LuaAgentTransform::MoverServices());
        Agent::SetAttachmentMovedHook(nullptr);
        // Stops whatever still runs, then frees the controllers that nobody refers to, so the next
        // test starts without them.
        MoverPC::KillAll();
        MoverPC::DeleteUnreferenced();
    }

    // Returns a raw pointer that stays valid until TearDown, because mControllers keeps a
    // reference. The controller is playing already, and its length of 10 is well beyond the few
    // steps a test takes.
    MoverPC* Controller(float contribution = 1.0f, uint32_t flags = 0) {
        mControllers.emplace_back(new MoverPC());
        MoverPC* c = mControllers.back().get();
        c->SetLength(10.0f);
        c->SetFlags(flags);
        c->Play();
        c->SetContribution(contribution);
        return c;
    }
    // The value on the agent's mover under a new controller, through the
    // agent's animation manager.
    MoverPC* Play(Agent* agent, mvt::MoverValue* value, float contribution = 1.0f, uint32_t flags = 0) {
        // Held through a unique_ptr, so the animation keeps its address when the vector grows; the
        // mover goes on using it after this call.
        mAnimations.emplace_back(std::make_unique<Animation>());
        AnimationValueInterfaceBase* owned = value;
        mAnimations.back()->AddValue(&owned);
        MoverPC* c = Controller(contribution, flags);
        // Applying an animation with mover values also makes the agent's mover if it has none.
        // Tests rely on this when they call MoverOf right after Play.
        AnimationManager::GetForAgent(agent, true)
            ->ApplyAnimation(c, mAnimations.back().get(), ~0u, HandleBase());
        return c;
    }
    // This is the local transform. It equals the world position only while the agent has no
    // parent; in the attachment test it is relative to the other agent.
    static Vector3 Position(Agent* agent) { return agent->GetNode()->mLocalXform.mTrans; }
    // Never makes a mover, so null means that the agent has none.
    static Mover* MoverOf(Agent* agent) { return Mover::GetForAgent(agent, false); }

    Scene* mpScene = nullptr;
    Agent* mpHero = nullptr;
    Agent* mpOther = nullptr;
    std::vector<Ptr<MoverPC>> mControllers;
    std::vector<std::unique_ptr<Animation>> mAnimations;
};

TEST_F(Movers, TheUpdateFollowsItsValuesAndTheNodeAsTheCasesSay) {
    const Transform kAtTwo(Quaternion(), {2, 0, 0});
    const struct Case {
        const char* mName;
        // Root motion of 1 per unit of time moves by step times scale: two frames at scale 0.5
        // give 2 * 0.5 = 1. An absolute value at contribution 0.5 closes half of the remaining gap
        // each frame, so x goes 0, 1, 1.5, 1.75 towards 2.
        float mTimeScale;
        int mFrames;
        // 0 root motion (1, 0, 0); 1 absolute at (2, 0, 0); 2 none.
        int mValue;
        float mContribution;
        // The node is moved after the value is in place and before the first frame. That frame
        // only takes over (5, 0, 5), and the second adds the root motion, hence (6, 0, 5) and not
        // (7, 0, 5).
        bool mMoveOutsideFirst;
        Vector3 mExpected;
    } kCases[] = {
        {"root motion, scale 1", 1.0f, 2, 0, 1.0f, false, {2, 0, 0}},
        {"root motion, scale 0.5", 0.5f, 2, 0, 1.0f, false, {1, 0, 0}},
        {"an outside move taken, root motion from the next update on", 1.0f, 2, 0, 1.0f, true, {6, 0, 5}},
        {"absolute at half contribution, once", 1.0f, 1, 1, 0.5f, false, {1, 0, 0}},
        {"absolute at half contribution, three times", 1.0f, 3, 1, 0.5f, false, {1.75f, 0, 0}},
        {"no values: an outside move is kept", 1.0f, 3, 2, 1.0f, true, {5, 0, 5}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.mName);
        mpHero->GetNode()->SetLocalTransform(Transform());
        // The scale is global and stays as the last case leaves it, which is 1.
        Scene::SetGlobalTimeScale(c.mTimeScale);
        Mover* mover = Mover::GetForAgent(mpHero, true);
        ASSERT_NE(mover, nullptr);
        // This first update lets the new mover settle at the origin and clears its new mark.
        // Without it, the outside move would be met by a mover that is still starting up.
        mover->Update(1.0f);
        MoverPC* controller = nullptr;
        if (c.mValue == 0)
            controller =
                Play(mpHero, new mvt::MoverValue(Mover::kRootMotionName, Transform(Quaternion(), {1, 0, 0})),
                     c.mContribution);
        else if (c.mValue == 1)
            controller = Play(mpHero, new mvt::MoverValue(Mover::kMoverValueName, kAtTwo), c.mContribution);
        if (c.mMoveOutsideFirst) mpHero->GetNode()->SetLocalTransform(Transform(Quaternion(), {5, 0, 5}));
        for (int i = 0; i < c.mFrames; ++i)
            Mover::UpdateAll(1.0f);
        EXPECT_TRUE(mvt::Near(Position(mpHero), c.mExpected)) << mvt::Text(Position(mpHero));
        if (controller) controller->Kill();
        // Removing the mover gives the next case a fresh one, with no base or remembered transform
        // carried over. The controller is killed before that.
        mpHero->GetNode()->RemoveObjData<Mover>(Symbol());
    }
}

TEST_F(Movers, TheAdoptMarkTakesTheNodeAsTheBaseAndTheValuesApplyOnTop) {
    Play(mpHero, new mvt::MoverValue(Mover::kRootMotionName, Transform(Quaternion(), {1, 0, 0})));
    Mover::UpdateAll(1.0f);
    ASSERT_TRUE(mvt::Near(Position(mpHero), {1, 0, 0}));
    Mover* mover = MoverOf(mpHero);
    // Locked, the node is not written, yet the output is what the mover
    // remembers. The next update finds the node where the lock held it and
    // goes on from there: no jump to where the base had got to.
    mpHero->GetNode()->AdjustLockCount(true);
    // The base goes on from 1 to 2 and is remembered as the last output, while the node stays at
    // 1.
    Mover::UpdateAll(1.0f);
    EXPECT_TRUE(mvt::Near(Position(mpHero), {1, 0, 0}));
    EXPECT_TRUE(mvt::Near(mover->mLastTransform.mTrans, {2, 0, 0}));
    mpHero->GetNode()->AdjustLockCount(false);
    // The node is at 1 but the mover remembers 2, so this counts as an outside move. The update
    // adopts 1 and adds no root motion; the next one goes on to 2.
    Mover::UpdateAll(1.0f);
    EXPECT_TRUE(mvt::Near(Position(mpHero), {1, 0, 0})) << mvt::Text(Position(mpHero));
    Mover::UpdateAll(1.0f);
    EXPECT_TRUE(mvt::Near(Position(mpHero), {2, 0, 0})) << mvt::Text(Position(mpHero));

    // AgentSetPos with its adopt flag: the new place is the base.
    mpHero->GetNode()->SetLocalTransform(Transform(Quaternion(), {0, 0, 7}));
    mover->mFlags |= Mover::eAdoptNode;
    // With the mark, the new place and the root motion count in the same update: (0, 0, 7) becomes
    // (1, 0, 7). An unmarked outside move would cost one frame of root motion, as in the lock case
    // above.
    Mover::UpdateAll(1.0f);
    EXPECT_TRUE(mvt::Near(Position(mpHero), {1, 0, 7})) << mvt::Text(Position(mpHero));
    Mover::UpdateAll(1.0f);
    EXPECT_TRUE(mvt::Near(Position(mpHero), {2, 0, 7})) << mvt::Text(Position(mpHero));
    // The mark works once; the update that honours it clears it.
    EXPECT_FALSE(mover->mFlags & Mover::eAdoptNode);
}

// A new mover starts from where the node stands. Were its first base the
// identity, a walk animator that holds the node (a transition playing) would
// keep any outside change from counting, and the agent would be thrown to
// the origin by its first update.
TEST_F(Movers, ANewMoverStartsFromTheNodeEvenWhileAWalkAnimatorHoldsIt) {
    auto* walk = new WalkAnimator();
    ASSERT_TRUE(mpHero->GetNode()->AddObjData(walk, Symbol()));
    // This bit alone is enough to make the animator hold the node, as the next check confirms.
    walk->mFlags |= 0x1;
    ASSERT_TRUE(walk->HasHoldBits());
    // The node has to be placed before the mover is made, because the place it has then is what
    // the mover must start from.
    mpHero->GetNode()->SetLocalTransform(Transform(Quaternion(), {3, 0, 4}));
    ASSERT_NE(Mover::GetForAgent(mpHero, true), nullptr);
    Mover::UpdateAll(1.0f);
    EXPECT_TRUE(mvt::Near(Position(mpHero), {3, 0, 4})) << mvt::Text(Position(mpHero));
    EXPECT_FALSE(MoverOf(mpHero)->mFlags & Mover::eNew);
}

TEST_F(Movers, ALayerShowsWhileItPlaysAndTheNodeReturnsToTheBaseAfter) {
    mpHero->GetNode()->SetLocalTransform(Transform(Quaternion(), {1, 0, 1}));
    // The name is that of an absolute value; the layer flag is what sends it to the layer mixer,
    // as the two checks on held values show.
    MoverPC* layer = Play(
        mpHero,
        new mvt::MoverValue(Mover::kMoverValueName, Transform(Quaternion(), {4, 0, 0}), Mover::kLayerValue));
    Mover::UpdateAll(1.0f);
    // At full contribution the layer replaces the base in the output. Added to it, the result
    // would have been (5, 0, 1).
    EXPECT_TRUE(mvt::Near(Position(mpHero), {4, 0, 0}));
    EXPECT_TRUE(mvt::Near(MoverOf(mpHero)->mBaseTransform.mTrans, {1, 0, 1})) << "the layer leaves the base";
    EXPECT_TRUE(MoverOf(mpHero)->HasLayerValues());
    EXPECT_FALSE(MoverOf(mpHero)->HasAbsoluteValues());
    layer->Kill();
    EXPECT_TRUE(MoverOf(mpHero)->mControllers.empty()) << "the stop took the controller out";
    // Killing the layer takes its controller out at once, but the node is written only by an
    // update, so it returns to the base here.
    Mover::UpdateAll(1.0f);
    EXPECT_TRUE(mvt::Near(Position(mpHero), {1, 0, 1}));
}

TEST_F(Movers, AForcedUpdateRunsAtTheFramesStepAndAZeroStepWithoutTheDirtyBitDoesNothing) {
    Play(mpHero, new mvt::MoverValue(Mover::kRootMotionName, Transform(Quaternion(), {1, 0, 0})));
    Mover* mover = MoverOf(mpHero);
    // Set apart from 1 so that the result tells which step was used: 1 * 0.25 = 0.25.
    mvt::gDelta = 0.25f;
    // The dirty bit from the values: the update runs, with the frame's step.
    mover->Update(0.0f);
    EXPECT_TRUE(mvt::Near(Position(mpHero), {0.25f, 0, 0}));
    // The update clears both marks, which is why the same call right after it has no effect.
    EXPECT_FALSE(mover->mFlags & (Mover::eDirty | Mover::eNew));
    mover->Update(0.0f);
    EXPECT_TRUE(mvt::Near(Position(mpHero), {0.25f, 0, 0})) << "clean, a zero step does nothing";
    mover->mFlags |= Mover::eDirty;
    // Marked by hand, the zero step runs again and adds another 0.25, giving 0.5.
    mover->Update(0.0f);
    EXPECT_TRUE(mvt::Near(Position(mpHero), {0.5f, 0, 0}));
}

// The attachment key moving the agent under the parent it already has marks
// its mover dirty; a key that moves nothing, or an agent without a mover,
// leaves everything as it was.
TEST_F(Movers, ANewTransformFromTheAttachmentKeyMarksTheMoverDirty) {
    // Writes the key and then delivers the change at once, through the changed-key callbacks and
    // the flush of pending ones, so the checks can follow directly.
    auto setLocation = [](Agent* agent, const LocationInfo& info) {
        PropertySet* runtime = agent->mhRuntimeProps.GetObject();
        ASSERT_NE(runtime, nullptr);
        runtime->SetKeyValue(Symbol(Agent::kAttachmentKey), info);
        runtime->CallChangedKeyCallbacks(true);
        PropertySet::FlushPendingCallbacks();
    };
    // Attaches to the agent other at a local offset of (1, 0, 0). The first use of it sets the
    // parent; later ones can only change the transform.
    LocationInfo info(String("other"), Symbol(), Transform(Quaternion(), Vector3(1.0f, 0.0f, 0.0f)));
    setLocation(mpHero, info);
    ASSERT_EQ(mpHero->GetNode()->GetParent(), mpOther->GetNode());
    EXPECT_EQ(MoverOf(mpHero), nullptr) << "no mover is made for the key";
    Mover* mover = Mover::GetForAgent(mpHero, true);
    ASSERT_NE(mover, nullptr);
    // A new mover may carry marks from being made. With both cleared, a dirty bit found later can
    // come only from the key.
    mover->mFlags &= ~uint32_t(Mover::eDirty | Mover::eNew);
    setLocation(mpHero, info);
    EXPECT_FALSE(mover->mFlags & Mover::eDirty) << "the same transform moves nothing";
    // Same parent, new offset: x goes from 1 to 2, and this is the change that has to mark the
    // mover.
    info.mInitialLocalTransform.mTrans.x = 2.0f;
    setLocation(mpHero, info);
    EXPECT_TRUE(mover->mFlags & Mover::eDirty);
    EXPECT_TRUE(mvt::Near(Position(mpHero), {2.0f, 0, 0}));
}

TEST_F(Movers, TheLastAgentIsUpdatedAfterAllOthersEvenAtTheFrontOfTheList) {
    // The hero's mover is made first, so it heads the list.
    Mover* first = Mover::GetForAgent(mpHero, true);
    Mover* second = Mover::GetForAgent(mpOther, true);
    ASSERT_EQ(Mover::GetList().GetHead(), first);
    const Symbol heroName = mpHero->mNameSymbol;
    // Only the symbol is swapped, to make the hero the agent that goes last. It is put back at the
    // end, so the teardown finds the agent under its own name.
    mpHero->mNameSymbol = Mover::kLastAgentName;
    std::vector<Agent*> order;
    // Each node tells who moved it, in order.
    struct Listener : NodeListener {
        void OnNodeChanged(Node*) override { mpOrder->push_back(mpNode->GetAgent()); }
        std::vector<Agent*>* mpOrder = nullptr;
    };
    Listener heroListener, otherListener;
    heroListener.mpOrder = otherListener.mpOrder = &order;
    mpHero->GetNode()->AddListener(&heroListener);
    mpOther->GetNode()->AddListener(&otherListener);
    // Listeners hear a node only while its world transform is valid.
    mpHero->GetNode()->GetGlobalTransform();
    mpOther->GetNode()->GetGlobalTransform();
    // The values go straight onto the movers, without the animation manager. Each node must really
    // move, because an update that changes nothing would give its listener nothing to record.
    for (Mover* mover : {first, second}) {
        AnimationValueInterfaceBase* value =
            new mvt::MoverValue(Mover::kRootMotionName, Transform(Quaternion(), {1, 0, 0}));
        mAnimations.emplace_back(std::make_unique<Animation>());
        mAnimations.back()->AddValue(&value);
        MoverPC* c = Controller();
        mover->AddController(c, mAnimations.back().get());
        // The controller is added before its value, and the value is fetched back from the
        // animation that now holds it.
        mover->AddValue(c, mAnimations.back()->GetValue(0));
    }
    Mover::UpdateAll(1.0f);
    // The list order alone would have given hero first. Each agent also appears just once, so
    // neither is updated twice.
    EXPECT_EQ(order, (std::vector<Agent*>{mpOther, mpHero}));
    // The listeners are locals and must leave their nodes before they go out of scope.
    heroListener.Detach();
    otherListener.Detach();
    mpHero->mNameSymbol = heroName;
}

TEST_F(Movers, RefusedValuesDisabledMoversAndInactiveScenesChangeNothing) {
    Mover* mover = Mover::GetForAgent(mpHero, true);
    mvt::FloatValue refused;
    // The refused value lives on the stack, which works because the mover doesn't keep it.
    EXPECT_FALSE(mover->AddValue(Controller(), &refused));
    EXPECT_FALSE(mover->HasAbsoluteValues());
    // The refusal comes before a mixer is made, so the pointer is still null.
    EXPECT_EQ(mover->mpAbsoluteMixer, nullptr);

    Play(mpHero, new mvt::MoverValue(Mover::kRootMotionName, Transform(Quaternion(), {1, 0, 0})));
    // The mover keeps its value while disabled and merely skips the update, so enabling it needs
    // no new Play.
    Mover::EnableForAgent(mpHero, false);
    Mover::UpdateAll(1.0f);
    EXPECT_TRUE(mvt::Near(Position(mpHero), {0, 0, 0}));
    Mover::EnableForAgent(mpHero, true);
    mpScene->mbActive = false;
    Mover::UpdateAll(1.0f);
    EXPECT_TRUE(mvt::Near(Position(mpHero), {0, 0, 0}));
    EXPECT_TRUE(mover->mFlags & Mover::eDirty) << "the marks wait for the next update";
    mpScene->mbActive = true;
    Mover::UpdateAll(1.0f);
    // One step only: the two updates that were skipped are not made up for, or x would be 3.
    EXPECT_TRUE(mvt::Near(Position(mpHero), {1, 0, 0}));
}

TEST_F(Movers, TheWalkAnimatorsPendingTurnIsAppliedAndItsPendingOffsetConsumed) {
    auto* walk = new WalkAnimator();
    ASSERT_TRUE(mpHero->GetNode()->AddObjData(walk, Symbol()));
    // Root motion of zero gives the mover a value to play, while any movement seen below comes
    // from the animator alone.
    Play(mpHero, new mvt::MoverValue(Mover::kRootMotionName, Transform(Quaternion(), {0, 0, 0})));
    Quaternion quarter;
    // A quarter turn about y, pi / 2 in radians.
    quarter.SetEuler(0.0f, 1.5707964f, 0.0f);
    walk->mSteeringRotation = quarter;
    walk->mProceduralDisplacement = Vector3(0, 0, 2);
    // Both bits are set, for the turn and for the offset. After the update 0x1 is left, so 0x2
    // stands for the offset.
    walk->mSteeringFlags = 0x3;
    Mover::UpdateAll(1.0f);
    EXPECT_TRUE(mvt::Near(Position(mpHero), {0, 0, 2}));
    EXPECT_EQ(walk->mSteeringFlags, 0x1u) << "the offset is consumed, the turn stays";
    EXPECT_TRUE(mvt::Near(walk->mProceduralDisplacement, {0, 0, 0}));
    // The quarter turn takes the forward direction to +x, so the rotation has reached the node and
    // not only the animator.
    EXPECT_TRUE(mvt::Near(Vector3::Forward * mpHero->GetNode()->mLocalXform.mRot, {1, 0, 0}));
    // Without manual steering neither is taken.
    walk->mbManualSteering = false;
    walk->mProceduralDisplacement = Vector3(0, 0, 2);
    walk->mSteeringFlags = 0x3;
    Mover::UpdateAll(1.0f);
    // The second offset would have led to (0, 0, 4). The place is unchanged, and both bits still
    // stand, so the offset remains pending.
    EXPECT_TRUE(mvt::Near(Position(mpHero), {0, 0, 2}));
    EXPECT_EQ(walk->mSteeringFlags, 0x3u);
}

TEST_F(Movers, AWalkAnimatorThatSnapsPutsTheMovedAgentOntoItsWalkBoxesLast) {
    auto* walk = new WalkAnimator();
    ASSERT_TRUE(mpHero->GetNode()->AddObjData(walk, Symbol()));
    walk->SetAgent(mpHero);
    // One 4 x 4 quad at height 0.
    const HandleBase boxes = choretest::CacheObject(
        new WalkBoxes(walkboxestest::Loaded(walkboxestest::QuadGrid(1, 1, 4.0f))), "mover.wbox");
    // The walk boxes are found through the agent's properties, so they are set there and not on
    // the animator.
    mpHero->mhAgentProps.GetObject()->SetKeyValue(WalkAnimatorKeys::kWalkBoxes, Handle<WalkBoxes>(boxes));
    // No value is played in this test, so the mover must be made explicitly; UpdateAll goes
    // through movers, not agents.
    Mover::GetForAgent(mpHero, true);
    struct Case {
        bool snap;
        float height;
        float expected;
    };
    const Case cases[] = {
        {false, 0.5f, 0.5f},  // without the key's switch the agent stays where it was put
        {true, 0.5f, 0.0f},   // within the height window: onto the surface
        {true, 5.0f, 5.0f},   // beyond it: no triangle takes the point
    };
    for (const Case& c : cases) {
        walk->mbSnapToWalkBoxes = c.snap;
        // Moving the node between cases is an outside move, which the update adopts before the
        // snap. Each case thus starts from its own height, whatever the previous one left.
        mpHero->GetNode()->SetWorldTransform(Transform(Quaternion(), Vector3(1.0f, c.height, 1.0f)), true);
        Mover::UpdateAll(1.0f);
        EXPECT_NEAR(mpHero->GetNode()->GetGlobalPosition().y, c.expected, 1e-5f) << c.snap << " " << c.height;
    }
}

TEST_F(Movers, TheWalkAnimatorsQuestionsAndTheGraphWrapsReachTheMover) {
    Mover* mover = Mover::GetForAgent(mpHero, true);
    // The walk animator's flag and the graph wraps.
    Mover::AddFlags(mpHero, Mover::eResetRootRotation);
    EXPECT_TRUE(mover->mFlags & Mover::eResetRootRotation);
    // Cleared so that the next check can be met only by the graph's own call.
    mover->mFlags &= ~Mover::eResetRootRotation;
    BlendGraphInst::gServices.mpMoverWrapped(mpHero);
    EXPECT_TRUE(mover->mFlags & Mover::eResetRootRotation);
    // The pending-move test: values held by the absolute or layer mixer.
    EXPECT_FALSE(Mover::HasPendingMove(mpHero));
    MoverPC* c = Play(mpHero, new mvt::MoverValue(Mover::kMoverValueName, Transform()));
    // The transform is the identity, so the test is about a value being held, not about any
    // distance to go.
    EXPECT_TRUE(Mover::HasPendingMove(mpHero));
    c->Kill();
    // The kill has already taken the value out; no update is needed in between.
    EXPECT_FALSE(Mover::HasPendingMove(mpHero));
    // The forward animation's travel: the root-motion value, else the mover value.
    Animation forward;
    AnimationValueInterfaceBase* value = new mvt::MoverValue(Mover::kMoverValueName, Transform());
    forward.AddValue(&value);
    bool alternate = false;
    EXPECT_EQ(Mover::FindTravelValue(mpHero, &forward, &alternate),
              forward.GetValue(0));
    // Set because the animation has no root-motion value and the search fell back on the mover
    // value.
    EXPECT_TRUE(alternate);
    EXPECT_EQ(Mover::FindTravelValue(mpOther, &forward, &alternate), nullptr)
        << "no mover, no travel";
    // AgentSetPos's accept mark; an animation without mover values makes no mover.
    AnimationManager::GetConsumers().mpMoverBegin(mpOther, Controller(), &forward);
    // Beginning an animation through the manager's consumer makes the mover when the agent has
    // none.
    EXPECT_NE(MoverOf(mpOther), nullptr);
    Animation plain;
    AnimationManager* manager = AnimationManager::GetForAgent(mpOther, true);
    // The mover made just above has to go first, or the check for null would not tell whether
    // applying the plain animation made one.
    mpOther->GetNode()->RemoveObjData<Mover>(Symbol());
    manager->ApplyAnimation(Controller(), &plain, ~0u, HandleBase());
    EXPECT_EQ(MoverOf(mpOther), nullptr);
}

TEST_F(Movers, ACopyJoinsNoListAndSharesTheMixers) {
    Mover* mover = Mover::GetForAgent(mpHero, true);
    Play(mpHero, new mvt::MoverValue(Mover::kMoverValueName, Transform()));
    {
        // The inner scope ends the copy's life before the last checks, so its destructor is tested
        // as well.
        Mover copy(*mover);
        EXPECT_EQ(Mover::GetList().GetCount(), 1);
        // The same pointer, not an equal mixer: copying the mover doesn't copy the values it
        // mixes.
        EXPECT_EQ(copy.mpAbsoluteMixer, mover->mpAbsoluteMixer);
        EXPECT_EQ(copy.mControllers.size(), 1u);
        EXPECT_EQ(copy.mpAgent.get(), mpHero);
    }
    // Destroying the copy must not unlink the original or lower the count, although the copy was
    // never in the list.
    EXPECT_EQ(Mover::GetList().GetCount(), 1);
    EXPECT_EQ(Mover::GetList().GetHead(), mover);
}

TEST_F(Movers, AgentSetPosWithItsMarkMakesTheNewPlaceTheBase) {
    Play(mpHero, new mvt::MoverValue(Mover::kRootMotionName, Transform(Quaternion(), {1, 0, 0})));
    Mover::UpdateAll(1.0f);
    ASSERT_TRUE(mvt::Near(Position(mpHero), {1, 0, 0}));
    // The third argument is what sets the adopt mark. The node is at (0, 0, 4) at once, and the
    // next update adds the root motion to it in the same step.
    scenetest::ExpectLuaTrue(L, "AgentSetPos('hero', Vector(0, 0, 4), true) return true");
    EXPECT_TRUE(MoverOf(mpHero)->mFlags & Mover::eAdoptNode);
    Mover::UpdateAll(1.0f);
    EXPECT_TRUE(mvt::Near(Position(mpHero), {1, 0, 4})) << mvt::Text(Position(mpHero));
    scenetest::ExpectLuaTrue(L, "AgentSetPos('hero', Vector(0, 0, 8)) return true");
    // The earlier mark was used up by the update, and the call without the third argument sets no
    // new one.
    EXPECT_FALSE(MoverOf(mpHero)->mFlags & Mover::eAdoptNode);
}

TEST_F(Movers, TheComputedTransformAddsTheRootMotionOnceAndBlendsTheValuesWithoutAStep) {
    Mover* mover = Mover::GetForAgent(mpHero, true);
    // The base is written directly and no update runs in this test, so the results depend on
    // ComputeTransform alone.
    mover->mBaseTransform = Transform(Quaternion(), {1, 0, 1});
    Transform out;
    mover->ComputeTransform(out);
    EXPECT_TRUE(out == mover->mBaseTransform) << "no values: the base";
    Play(mpHero, new mvt::MoverValue(Mover::kRootMotionName, Transform(Quaternion(), {0, 0, 2})));
    // Contribution 0.5 goes with the absolute value only; the root motion plays at full weight.
    Play(mpHero, new mvt::MoverValue(Mover::kMoverValueName, Transform(Quaternion(), {5, 0, 1})), 0.5f);
    mover->mBaseTransform = Transform(Quaternion(), {1, 0, 1});
    // No time step is passed in, so the root motion counts whole: z goes from 1 to 3 before the
    // blend, whatever the clock says.
    mover->ComputeTransform(out);
    // (1, 0, 3) after the root motion, halfway to (5, 0, 1) after the value.
    EXPECT_TRUE(mvt::Near(out.mTrans, {3, 0, 2})) << mvt::Text(out.mTrans);
    // The result goes only to out. Calling it again would start from the same base and not add the
    // root motion twice.
    EXPECT_TRUE(mvt::Near(mover->mBaseTransform.mTrans, {1, 0, 1})) << "the base is kept";
}
