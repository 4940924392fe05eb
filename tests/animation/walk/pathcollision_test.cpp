// Contacts between walkers on open engine-written walk boxes: free walkers
// pushed clear (only the one the report is for, only while it walks); a
// pathing walker pushed and walking a detour round a standing agent; head-on
// walkers where the one farther from its goal goes round; one handling per
// pair and frame; contacts kept until the pair separates; the roles the walk
// boxes read; and the route after a detour keeping every later segment once.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "animation/choretest.h"
#include "gameengine/animation/engine/animationmixers.h"
#include "gameengine/animation/chore/animationmanager.h"
#include "gameengine/animation/mixer/animationmixertyped.h"
#include "gameengine/animation/walk/mover.h"
#include "gameengine/animation/walk/pathmover.h"
#include "gameengine/animation/walk/walkanimator.h"
#include "gameengine/animation/walk/walkanimatornames.h"
#include "gameengine/meta/hosted/node.h"
#include "gameengine/scene/world/walk/pathrequest.h"
#include "gameengine/scene/world/walk/pathsegment.h"
#include "gameengine/scene/physics/physicsobject.h"
#include "gameengine/scene/physics/physicsworld.h"
#include "gameengine/scene/world/walk/walkpath.h"
#include "scene/scenetest.h"
#include "scene/walkboxestest.h"

namespace pathcollision_test {

using PC = PlaybackController;
const char* const kWalkerClass = "class_contact_walker.prop";
const char* const kOpenBoxes = "open.wbox";

// Both the mover clock, through Step, and the fixture's Frame read this, so a changed step reaches
// both at once; SetUp puts it back to 0.1.
float gStep = 0.1f;
float Step() { return gStep; }

// A free-walk player that is walking or standing as told.
class FreewalkPlayer final : public WalkModePlayer {
public:
    // The one answer that differs between players; the others are fixed so that a stop or a turn
    // counts as finished at once and no graph has to play.
    int32_t GetWalkState() const override { return mState; }
    int32_t GetGraphKind() const override { return eLoopGraph; }
    bool IsGraphStopping() const override { return false; }
    float GetWalkSpeedScale() const override { return 1.0f; }
    float GetRunSpeedScale() const override { return 1.0f; }
    float GetMaxSteeringVelocity() const override { return 0.0f; }
    float GetMinSteeringVelocity() const override { return 0.0f; }
    void Reset() override {}
    void PlayStartAndLoop() override {}
    void PlayLoop() override {}
    void PlayTurnToFace() override {}
    void Restart() override {}
    void PlayStop() override {}
    bool IsStopComplete() const override { return true; }
    bool HasStopGraph() const override { return false; }
    bool IsTurnToFaceFinished() const override { return true; }
    // Standing unless told otherwise; Animator overwrites it with the state the test asks for.
    int32_t mState = eInactive;
};

// Keyed by the walk animator's free-walk controller. The pointers are borrowed from the fixture's
// mPlayers, so the map is emptied in SetUp and again in TearDown, before those players are
// destroyed.
std::map<PC*, WalkModePlayer*> gFreewalkPlayers;
// Stands in for the engine's own lookup of a mode player; a controller that Animator did not
// register yields null.
WalkModePlayer* FindFreewalkPlayer(PC* controller) {
    const auto it = gFreewalkPlayers.find(controller);
    return it == gFreewalkPlayers.end() ? nullptr : it->second;
}

// The agent is ignored, so every body has the same size and two of them touch when their centres
// are about 1.414 apart, twice 0.707. The distances chosen in the tests below rest on that sum.
bool UnitBody(Agent*, BoundingBox& box) {
    // A radius of sqrt(0.5) about the agent.
    box.mMin = Vector3(-0.5f, 0.0f, -0.5f);
    box.mMax = Vector3(0.5f, 2.0f, 0.5f);
    return true;
}

Quaternion Facing(const Vector3& direction) {
    Quaternion q;
    q.SetDirection(direction);
    return q;
}

// The smallest horizontal distance from the path (sampled finely) to a point.
float Clearance(const WalkPath& path, const Vector3& point) {
    // Starts far above any distance on the boxes, so the first sample replaces it. Samples lie
    // 0.02 apart and may stop just short of the end, so the result can be slightly larger than the
    // true clearance.
    float best = 1e9f;
    const float length = path.GetLength();
    for (float d = 0.0f; d <= length; d += 0.02f) {
        Vector3 offset = path.GetPointAtDistance(d) - point;
        // Height is dropped because the bodies are kept apart on the ground plane only.
        offset.y = 0.0f;
        best = std::min(best, offset.Length());
    }
    return best;
}

// The horizontal distance from the point to where the detour's first
// segment ends: the point it passes the obstacle by.
float Beside(const WalkPath& path, const Vector3& point) {
    Vector3 offset = path.GetSegment(0)->GetEnd() - point;
    offset.y = 0.0f;
    return offset.Length();
}

// The path's start is not in the list, so a path of six segments gives six points, entry i being
// the end of segment i.
std::vector<Vector3> SegmentEnds(const WalkPath& path) {
    std::vector<Vector3> ends;
    for (int32_t i = 0; i < path.GetSegmentCount(); ++i)
        ends.push_back(path.GetSegment(i)->GetEnd());
    return ends;
}

}  // namespace pathcollision_test

namespace pct = pathcollision_test;

class PathCollisions : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        AnimationMixers::Install();
        Mover::Install();
        PathMover::Install();
        // The current set is fetched, changed in one place and put back, so the other services
        // stay as they were installed.
        WalkAnimator::TestDoubles services = WalkAnimator::GetTestDoubles();
        services.mpFindModePlayer = &pct::FindFreewalkPlayer;
        WalkAnimator::SetTestDoubles(services);
        pct::gFreewalkPlayers.clear();
        pct::gStep = 0.1f;
        MoverClock::Source clock;
        clock.mpDelta = &pct::Step;
        clock.mpFrameTime = &pct::Step;
        MoverClock::Set(clock);
        PhysicsWorld::InstallAllocator();
        PhysicsObject::RegisterModule(location.get());
        PhysicsWorld::Install();
        // Set before the physics objects are created further down, as the radius read at the end
        // of SetUp is meant to come from this body.
        PhysicsObject::SetSelectionBoxQuery(&pct::UnitBody);

        // The module's property file has to exist before the walker class can take it as a parent;
        // through that parent both walkers get the path module's properties.
        PathTo::CreateModulePropFile(location.get());
        PropertySet walker;
        walker.AddParent(scripttest::NamedSet(PathToKeys::kModuleFile));
        StoreSet(pct::kWalkerClass, walker);
        mBoxes = choretest::CacheObject(new WalkBoxes(walkboxestest::Loaded(walkboxestest::QuadGrid(30, 20))),
                                        pct::kOpenBoxes);
        AgentModules::Shutdown();
        AgentModules::Initialize();
        auto scene = std::make_unique<Scene>();
        scene->mName = "contact.scene";
        // The scene has an agent of its own name with the plain class, so only ann and ben are
        // walkers.
        scene->AddAgentInfo(String("contact.scene"), scripttest::NamedSet(scenetest::kPlainClassFile));
        for (const char* name : {"ann", "ben"})
            scene->AddAgentInfo(String(name), scripttest::NamedSet(pct::kWalkerClass));
        StoreScene(*scene);
        // The scene is stored first and then added by name; ann and ben can be looked up only once
        // it has been added.
        ASSERT_NE(mpScene = AddNow("contact.scene"), nullptr);
        mpScene->mSettings.mhWalkBoxes = mBoxes;
        mpAnn = scenetest::Find("ann");
        mpBen = scenetest::Find("ben");
        ASSERT_NE(mpAnn, nullptr);
        ASSERT_NE(mpBen, nullptr);
        for (Agent* agent : {mpAnn, mpBen}) {
            // The boxes are given to each agent as well as to the scene, under the key the walk
            // animator uses.
            agent->mhAgentProps.GetObject()->SetKeyValue(WalkAnimatorKeys::kWalkBoxes,
                                                         Handle<WalkBoxes>(mBoxes));
            ASSERT_NE(PhysicsObject::Create(agent), nullptr);
            // True asks for a mover to be made here. MoverOf passes false and is dereferenced
            // unchecked throughout the tests, so it depends on this step.
            ASSERT_NE(PathMover::GetForAgent(agent, true), nullptr);
        }
        // Ann's radius serves for both agents, because the body query gives every agent the same
        // box.
        mRadius = mpAnn->GetNode()->GetObjData<PhysicsObject>(Symbol(), false)->GetRadius();
        ASSERT_GT(mRadius, 0.0f);
    }
    void TearDown() override {
        // Dropped before the base teardown takes the scene down, so that no pointer to its agents
        // is kept past it.
        mpAnn = mpBen = nullptr;
        SceneTest::TearDown();
        mBoxes.Clear();
        pct::gFreewalkPlayers.clear();
        // From here on static services are put back to empty values, so that no function of this
        // fixture stays installed; the controllers are killed last and then those without
        // references are deleted.
        MoverClock::Set(MoverClock::Source());
        AnimationManager::SetConsumers(AnimationManager::Consumers());
        WalkAnimator::SetTestDoubles(WalkAnimator::TestDoubles());
        PathAgentServices::Set(PathAgentServices());
        PhysicsObject::SetSelectionBoxQuery(nullptr);
        AgentModules::SetSetupRoutine("PathTo", nullptr);
        PlaybackController::KillAll();
        PlaybackController::DeleteUnreferenced();
    }

    // Writes the local transform, while At reads the global position; the two agree for these
    // agents because they hang under no moved parent.
    static void Place(Agent* agent, const Vector3& at, const Vector3& facing = Vector3::Forward) {
        agent->GetNode()->SetLocalTransform(Transform(pct::Facing(facing), at));
    }
    static Vector3 At(Agent* agent) { return agent->GetNode()->GetGlobalPosition(); }
    static PathMover* MoverOf(Agent* agent) { return PathMover::GetForAgent(agent, false); }
    // A walk animator of the agent's own: free walking (new walk animator)
    // and, with a player, standing or walking as the player says.
    WalkAnimator* Animator(Agent* agent, bool freeWalker, int32_t state = -1) {
        auto* walk = new WalkAnimator();
        EXPECT_TRUE(agent->GetNode()->AddObjData(walk, Symbol()));
        walk->SetAgent(agent);
        walk->mbUseNewWalkAnimator = freeWalker;
        // A negative state, the default, leaves the animator without a free-walk controller or
        // player, which is how a case says that the agent has no free-walk state at all.
        if (state >= 0) {
            walk->mpFreewalkController = new PlaybackController();
            auto player = std::make_unique<pct::FreewalkPlayer>();
            player->mState = state;
            // The controller's address is the key by which FindFreewalkPlayer later answers for
            // this animator; the map borrows the player and mPlayers keeps it alive.
            pct::gFreewalkPlayers[walk->mpFreewalkController.get()] = player.get();
            mPlayers.push_back(std::move(player));
        }
        return walk;
    }
    // Starts a walk with no chore of its own; the controller returned stands for the walk, and the
    // tests take null to mean that no walk began.
    Ptr<PlaybackController> Walk(Agent* agent, const Vector3& goal) {
        return MoverOf(agent)->PathTo(goal, Handle<Chore>(), {}, Quaternion());
    }
    // The contact point the world reports: half way between the two, where
    // their bodies overlap.
    Vector3 ContactPoint() const { return (At(mpAnn) + At(mpBen)) * 0.5f; }
    // The order matters: a is the agent the report is for and b the other one, and several rules
    // below treat the two differently.
    void Report(Agent* a, Agent* b) {
        const Vector3 p = ContactPoint();
        PathMover::OnAgentCollision(a, &p, &p, b);
    }
    // Path movers run first, then controllers and the animation manager, and then the movers, so
    // that what the earlier stages produce is applied in the same frame; property callbacks are
    // flushed last.
    void Frame() {
        PathMover::UpdateAll();
        PlaybackController::UpdateAll(pct::gStep, pct::gStep);
        AnimationManager::UpdateAll(AnimationManager::eFrameUpdate);
        Mover::UpdateAll(pct::gStep);
        PropertySet::FlushPendingCallbacks();
    }

    Scene* mpScene = nullptr;
    Agent* mpAnn = nullptr;
    Agent* mpBen = nullptr;
    HandleBase mBoxes;
    float mRadius = 0.0f;
    // Only grows during a test: players from earlier cases stay alive, so entries left in the map
    // for replaced animators still point at living objects.
    std::vector<std::unique_ptr<pct::FreewalkPlayer>> mPlayers;
};

TEST_F(PathCollisions, FreeWalkersArePushedOnlyWhenTheReportedOneOrElseTheOtherWalksFreely) {
    // kNone is the negative state for which Animator makes no player; the other two are the states
    // a player can report.
    enum { kNone = -1, kStanding = WalkModePlayer::eInactive, kWalking = WalkModePlayer::eLooping };
    struct Case {
        const char* what;
        bool annFree;
        int32_t annState;
        bool annPathing;
        bool benFree;
        int32_t benState;
        bool annMoves;
        bool benMoves;
    };
    // Rows two and four belong together: B is considered only when A is no free walker. A free
    // walker that merely stands still keeps B from being pushed.
    const Case cases[] = {
        {"A walks freely: only A", true, kWalking, false, true, kWalking, true, false},
        {"A stands: B is not pushed either", true, kStanding, false, true, kWalking, false, false},
        {"A free but pathing: nothing", true, kWalking, true, true, kWalking, false, false},
        {"A no free walker, B walks freely: B", false, kNone, false, true, kWalking, false, true},
        {"A no free walker, B stands: nothing", false, kNone, false, true, kStanding, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs a clean start. A contact left over from the case before would make the
        // new report be passed over whole, and a path left over would turn a free walker into a
        // pathing one.
        for (Agent* agent : {mpAnn, mpBen}) {
            agent->GetNode()->RemoveObjData<WalkAnimator>(Symbol());
            MoverOf(agent)->ClearBlockingAgents();
            MoverOf(agent)->mCollidedAgentNames.clear();
            MoverOf(agent)->SetPath(nullptr, false, true);
        }
        Place(mpAnn, {10.0f, 0.0f, 10.0f}, Vector3(1, 0, 0));
        // The offset of 0.8 and 0.3 puts the centres about 0.85 apart, well within the 1.414 of
        // the two radii, so the bodies overlap.
        Place(mpBen, {10.8f, 0.0f, 10.3f}, Vector3(-1, 0, 0));
        Animator(mpAnn, c.annFree, c.annState);
        Animator(mpBen, c.benFree, c.benState);
        if (c.annPathing) {
            ASSERT_NE(Walk(mpAnn, {20.0f, 0.0f, 10.0f}), nullptr);
        }
        // Taken after the walk has begun, so that only movement caused by the report counts.
        const Vector3 ann = At(mpAnn), ben = At(mpBen);
        Report(mpAnn, mpBen);
        EXPECT_EQ(!walkboxestest::Near(At(mpAnn), ann), c.annMoves);
        EXPECT_EQ(!walkboxestest::Near(At(mpBen), ben), c.benMoves);
        // A pushed walker ends clear of the other: the two radii apart, on the boxes.
        if (c.annMoves || c.benMoves) {
            Vector3 apart = At(mpAnn) - At(mpBen);
            apart.y = 0.0f;
            EXPECT_NEAR(apart.Length(), 2.0f * mRadius, 1e-3f);
            EXPECT_NEAR((c.annMoves ? At(mpAnn) : At(mpBen)).y, 0.0f, 1e-4f);
        }
        // The contact is recorded in every row, also in those where nobody is pushed.
        EXPECT_TRUE(MoverOf(mpAnn)->HasCollidedWith("ben"));
        EXPECT_TRUE(MoverOf(mpBen)->HasCollidedWith("ann"));
        EXPECT_TRUE(MoverOf(mpAnn)->IsBlockingAgent(mpBen));
        EXPECT_TRUE(MoverOf(mpBen)->IsBlockingAgent(mpAnn)) << "the contact list is symmetric";
    }
}

TEST_F(PathCollisions, AWalkerPushedPastTheEdgeOfTheBoxesLandsOnTheirNearestPoint) {
    // The boxes start at x = 0: pushed away from ben, ann's clear point lies
    // beyond that edge, and she is put on the edge instead of staying put.
    Place(mpAnn, {0.2f, 0.0f, 10.0f}, Vector3(1, 0, 0));
    Place(mpBen, {0.9f, 0.0f, 10.0f}, Vector3(-1, 0, 0));
    Animator(mpAnn, true, WalkModePlayer::eLooping);
    Animator(mpBen, true, WalkModePlayer::eLooping);
    // With the radius of about 0.707 the clear point would be at x 0.9 - 1.414 = -0.51. If this
    // did not hold, the test would pass through the ordinary push and say nothing about the edge.
    ASSERT_LT(0.9f - 2.0f * mRadius, 0.0f) << "the clear point is off the boxes";
    Report(mpAnn, mpBen);
    EXPECT_NEAR(At(mpAnn).x, 0.0f, 1e-3f);
    EXPECT_NEAR(At(mpAnn).z, 10.0f, 1e-3f);
    EXPECT_NEAR(At(mpAnn).y, 0.0f, 1e-4f);
    // Ann is put on the edge only 0.9 away from Ben, less than the two radii, and Ben is still not
    // moved to make up for it.
    EXPECT_TRUE(walkboxestest::Near(At(mpBen), Vector3(0.9f, 0.0f, 10.0f)));
}

TEST_F(PathCollisions, APathingWalkerWalksADetourRoundAStandingAgentAndArrives) {
    Place(mpAnn, {4.0f, 0.0f, 10.0f}, Vector3(1, 0, 0));
    // Ben is 1.2 ahead and 0.1 to the side, about 1.204 away and so overlapping. He has neither a
    // walk animator nor a path, which makes him a standing obstacle.
    Place(mpBen, {5.2f, 0.0f, 10.1f});
    Animator(mpAnn, false);
    const Vector3 goal(14.0f, 0.0f, 10.0f);
    const Ptr<PlaybackController> walk = Walk(mpAnn, goal);
    ASSERT_NE(walk, nullptr);
    PathMover* mover = MoverOf(mpAnn);
    const WalkPath* before = mover->mpPath;
    // Copied before the report, which puts another path in place of this one; the old path pointer
    // is only compared from then on.
    const Vector3 oldEnd = before->mEnd;
    Report(mpAnn, mpBen);
    ASSERT_NE(mover->mpPath, nullptr);
    EXPECT_NE(mover->mpPath, before) << "a new path";
    const WalkPath& detour = *mover->mpPath;
    EXPECT_TRUE(walkboxestest::Near(detour.mStart, At(mpAnn), 1e-3f)) << "from where it was pushed";
    EXPECT_TRUE(walkboxestest::Near(detour.mEnd, oldEnd, 1e-3f)) << "to where the old route went";
    EXPECT_TRUE(walkboxestest::IsContinuous(detour, 1e-3f));
    EXPECT_GE(pct::Beside(detour, At(mpBen)), 1.0f - 1e-3f)
        << "passes the obstacle at a clearance of at least 1";
    // The distance of 1 is asked only of the point where the detour passes Ben. Along the rest of
    // the path a centre distance above one radius is enough.
    EXPECT_GT(pct::Clearance(detour, At(mpBen)), mRadius) << "never into its body";
    // The new path begins where Ann now stands, so the distance covered on the old one must not
    // carry over, or she would skip the start of the detour.
    EXPECT_EQ(mover->mDistanceAlongPath, 0.0f);
    EXPECT_TRUE(mover->IsPathing()) << "the same walk goes on";
    // The controller is the one handed out when the walk began, so whoever waits on it does not
    // see the walk end because of the detour.
    EXPECT_EQ(mover->mpController.get(), walk.get());
    // Roles: Ann faces Ben, Ben faces away.
    EXPECT_EQ(mover->GetMovementKind(), 2);
    EXPECT_EQ(MoverOf(mpBen)->GetMovementKind(), 3);
    // The same roles are read through the installed service, the way by which the walk boxes get
    // them.
    EXPECT_EQ(PathAgentServices::Get().mpGetMovementKind(mpAnn), 2);
    EXPECT_EQ(PathAgentServices::Get().mpGetMovementKind(mpBen), 3);

    // At most 400 frames of 0.1 s, or 40 s, for a straight distance of 10 units. The bound keeps a
    // walker that gets stuck from hanging the test; the check after the loop then fails.
    for (int i = 0; i < 400 && mover->IsPathing(); ++i)
        Frame();
    EXPECT_FALSE(mover->IsPathing());
    EXPECT_TRUE(walkboxestest::Near(At(mpAnn), goal, 0.05f)) << walkboxestest::Text(At(mpAnn));
    EXPECT_FALSE(mover->IsBlockingAgent(mpBen)) << "separated on the way";
    EXPECT_FALSE(MoverOf(mpBen)->IsBlockingAgent(mpAnn));
}

TEST_F(PathCollisions, HeadOnTheWalkerFartherFromItsGoalDetoursAndEqualDistancesSendB) {
    struct Case {
        const char* what;
        float annGoalX;
        float benGoalX;
        bool annDetours;
    };
    // Ann at x 10 walks +x, Ben at x 11.2 walks -x: both face the other.
    const Case cases[] = {
        {"A farther", 22.0f, 5.0f, true},
        {"B farther", 16.0f, 1.0f, false},
        {"equal distances: B", 19.0f, 2.2f, false},
    };
    // The distances left decide. In the first row Ann has 12 to go and Ben 6.2, so Ann detours; in
    // the second it is 6 against 10.2, so Ben does; in the third both have 9 and the choice falls
    // on Ben, the second agent of the report.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (Agent* agent : {mpAnn, mpBen}) {
            agent->GetNode()->RemoveObjData<WalkAnimator>(Symbol());
            MoverOf(agent)->ClearBlockingAgents();
            MoverOf(agent)->mCollidedAgentNames.clear();
            MoverOf(agent)->SetPath(nullptr, false, true);
        }
        Place(mpAnn, {10.0f, 0.0f, 10.0f});
        Place(mpBen, {11.2f, 0.0f, 10.0f});
        Animator(mpAnn, false);
        Animator(mpBen, false);
        ASSERT_NE(Walk(mpAnn, {c.annGoalX, 0.0f, 10.0f}), nullptr);
        ASSERT_NE(Walk(mpBen, {c.benGoalX, 0.0f, 10.0f}), nullptr);
        // Placed again once both walks have begun, so that at the moment of the report the two
        // stand at the intended spots and face each other, which is what makes this a head-on
        // meeting.
        Place(mpAnn, {10.0f, 0.0f, 10.0f}, Vector3(1, 0, 0));
        Place(mpBen, {11.2f, 0.0f, 10.0f}, Vector3(-1, 0, 0));
        const WalkPath* annPath = MoverOf(mpAnn)->mpPath;
        const WalkPath* benPath = MoverOf(mpBen)->mpPath;
        Report(mpAnn, mpBen);
        // Together the two checks demand that exactly one of them gets a new path; if both went
        // round they could meet again.
        EXPECT_EQ(MoverOf(mpAnn)->mpPath != annPath, c.annDetours);
        EXPECT_EQ(MoverOf(mpBen)->mpPath != benPath, !c.annDetours);
    }
}

TEST_F(PathCollisions, APairIsHandledOnceAFrameAndNotReroutedUntilItSeparates) {
    Place(mpAnn, {4.0f, 0.0f, 10.0f}, Vector3(1, 0, 0));
    Place(mpBen, {5.2f, 0.0f, 10.1f});
    Animator(mpAnn, false);
    ASSERT_NE(Walk(mpAnn, {14.0f, 0.0f, 10.0f}), nullptr);
    PathMover* ann = MoverOf(mpAnn);
    PathMover* ben = MoverOf(mpBen);
    Report(mpAnn, mpBen);
    const WalkPath* first = ann->mpPath;
    const Vector3 pushed = At(mpAnn);
    // The same frame, either way round: nothing.
    Place(mpBen, At(mpAnn) + Vector3(0.9f, 0.0f, 0.0f));
    // At 0.9 the bodies overlap again, so distance is no reason to skip this report; the pair has
    // been handled in this frame and is left alone, whichever of the two is named first.
    Report(mpAnn, mpBen);
    Report(mpBen, mpAnn);
    EXPECT_EQ(ann->mpPath, first);
    EXPECT_TRUE(walkboxestest::Near(At(mpAnn), pushed));
    // One entry each, so the repeated reports added no duplicate name.
    EXPECT_EQ(ann->mCollidedAgentNames.size(), 1u);
    EXPECT_EQ(ben->mCollidedAgentNames.size(), 1u);

    // A later frame while still within the radii: the names go, the contact stays.
    ann->UpdateContacts();
    // A mover's own frame begins with its contacts.
    ASSERT_EQ(ben->mpPath, nullptr);
    // Ben has no path, and his update still clears the names of the frame before; an agent that
    // only stands must do so too, or its old names would remain.
    ben->UpdateOne();
    EXPECT_TRUE(ben->mCollidedAgentNames.empty());
    EXPECT_FALSE(ann->HasCollidedWith("ben"));
    EXPECT_TRUE(ann->IsBlockingAgent(mpBen));
    // The names are gone by now, so it is the contact list alone that keeps this report from
    // making another path.
    Report(mpAnn, mpBen);
    EXPECT_EQ(ann->mpPath, first) << "in contact: not re-pathed";
    EXPECT_FALSE(ann->HasCollidedWith("ben")) << "a contact already held is passed over whole";

    // Apart by just more than the two radii: out of both lists.
    ann->UpdateContacts();
    // About 1.424 apart, just 0.01 beyond the two radii, so the test also pins down the distance
    // at which a contact ends.
    Place(mpBen, At(mpAnn) + Vector3(2.0f * mRadius + 0.01f, 0.0f, 0.0f));
    ann->UpdateContacts();
    // Only Ann's contacts were updated, yet the pair leaves both lists, which keeps them
    // symmetric.
    EXPECT_FALSE(ann->IsBlockingAgent(mpBen));
    EXPECT_FALSE(ben->IsBlockingAgent(mpAnn));
    Report(mpAnn, mpBen);
    EXPECT_NE(ann->mpPath, first) << "a new contact re-paths again";

    ann->ClearBlockingAgents();
    EXPECT_EQ(ann->GetMovementKind(), 1) << "clearing drops the role";
}

TEST_F(PathCollisions, ADetourKeepsEveryLaterSegmentOnceInOrderWhateverWasPassed) {
    // Six straight segments along z 10: x 2, 4, ..., 14.
    for (const int32_t passed : {0, 1, 3}) {
        SCOPED_TRACE(passed);
        mpAnn->GetNode()->RemoveObjData<WalkAnimator>(Symbol());
        PathMover* mover = MoverOf(mpAnn);
        mover->ClearBlockingAgents();
        mover->mCollidedAgentNames.clear();
        mover->SetPath(nullptr, false, true);
        Place(mpAnn, {2.0f, 0.0f, 10.0f}, Vector3(1, 0, 0));
        Animator(mpAnn, false);
        ASSERT_NE(Walk(mpAnn, {14.0f, 0.0f, 10.0f}), nullptr);
        auto* route = new WalkPath();
        for (int32_t i = 0; i <= 6; ++i)
            route->AppendPoint({2.0f + 2.0f * float(i), 0.0f, 10.0f}, Vector3(1, 0, 0), 1);
        // Seven points give six segments, whose ends lie at x 4, 6, 8, 10, 12 and 14.
        ASSERT_EQ(route->GetSegmentCount(), 6);
        route->SetWalkBoxes(Handle<WalkBoxes>(mBoxes));
        const std::vector<Vector3> ends = pct::SegmentEnds(*route);
        // The path is a plain pointer that the mover owns. Assigning to it frees nothing, so the
        // old path is deleted by hand, and from the next line on the route belongs to the mover
        // and must not be deleted here.
        delete mover->mpPath;
        mover->mpPath = route;
        // The index of the current segment equals the number of segments passed, as counting
        // starts at 0.
        mover->mSegmentIndex = passed;
        // Half way along the first segment not yet passed, the obstacle just ahead.
        const float x = 3.0f + 2.0f * float(passed);
        Place(mpAnn, {x, 0.0f, 10.0f}, Vector3(1, 0, 0));
        // Ben stands 1.2 further on, just beyond the end of the current segment, so the detour has
        // to rejoin the route at a later point than that end.
        Place(mpBen, {x + 1.2f, 0.0f, 10.1f});
        Report(mpAnn, mpBen);
        ASSERT_NE(mover->mpPath, route);
        const std::vector<Vector3> got = pct::SegmentEnds(*mover->mpPath);
        // The detour runs to the end of the second remaining segment; every
        // segment after it follows once, in order.
        const size_t kept = ends.size() - size_t(passed) - 2;
        // The one extra stands for the detour itself, which may have several segments; the
        // comparisons below therefore count from the back.
        ASSERT_GE(got.size(), kept + 1);
        for (size_t k = 0; k < kept; ++k)
            EXPECT_TRUE(walkboxestest::Near(got[got.size() - kept + k], ends[size_t(passed) + 2 + k], 1e-3f))
                << k;
        EXPECT_TRUE(walkboxestest::Near(got[got.size() - kept - 1], ends[size_t(passed) + 1], 1e-3f))
            << "the detour ends where the second remaining segment ended";
        for (size_t k = 0; k < ends.size(); ++k) {
            const auto count = std::count_if(got.begin(), got.end(), [&](const Vector3& e) {
                return walkboxestest::Near(e, ends[k], 1e-3f);
            });
            // With one segment passed, the ends at x 4 and 6 must be gone, one being behind Ann
            // and the other replaced by the detour, while 8, 10, 12 and 14 must each appear once.
            // A segment copied twice or left out would show here.
            EXPECT_EQ(count, k < size_t(passed) + 1 ? 0 : 1) << "end " << k;
        }
        EXPECT_GE(pct::Beside(*mover->mpPath, At(mpBen)), 1.0f - 1e-3f);
    }
}
