// The path-agent script functions driven from Lua over a scene whose agents
// walk a strip of walk boxes under a fixed frame clock: the missing-agent
// answers, a walk to its end, the wait from a script thread, the avoid
// table, the final facing, the arrival settings, blocked paths, the use
// position, matching and facing.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "animation/choretest.h"
#include "gameengine/animation/engine/animationmixers.h"
#include "gameengine/animation/chore/animationmanager.h"
#include "gameengine/animation/mixer/animationmixertyped.h"
#include "gameengine/animation/scriptapi/luacontroller.h"
#include "gameengine/animation/scriptapi/luapathagent.h"
#include "gameengine/animation/walk/mover.h"
#include "gameengine/animation/walk/pathmover.h"
#include "gameengine/animation/walk/walkanimator.h"
#include "gameengine/animation/walk/walkanimatornames.h"
#include "gameengine/app/prefs/preferences.h"
#include "gameengine/meta/hosted/node.h"
#include "gameengine/scene/world/walk/pathrequest.h"
#include "gameengine/scene/world/walk/walkpath.h"
#include "scene/scenetest.h"
#include "scene/walkboxestest.h"

namespace luapathagent_test {

// Walks agents over a strip of walk boxes by calling the Lua path functions, then advancing the
// engine frame by frame and reading positions, movers and script answers. SetUp builds the
// classes, the boxes and the scene and puts the movers on a fixed clock, so nothing moves until a
// test calls Frame. Plain tests let the mover carry the hero. Tests that call GraphWalker instead
// give it a walk animator whose blend graphs are played by a double, and they set that double's
// state by hand. Several of these settings are global, so TearDown puts them back after each test.
const char* const kWalkerClass = "class_walker.prop";
const char* const kStripBoxes = "walkstrip.wbox";

// The clock takes plain function pointers, which cannot carry a fixture with them, so the step
// lives at namespace scope. Frame hands the same value to the updaters that take a step.
float gStep = 0.1f;
float StepDelta() { return gStep; }
float StepTime() { return gStep; }

// The walk animator's pathing player: the mode player and the path builders'
// walk controller, with every graph kind.
class GraphPlayer final : public WalkModePlayer, public WalkController {
public:
    // The tests write mState directly. The double never changes state by itself, so a walk or a
    // stop lasts until the test says otherwise.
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
    void PlayTurnToFace() override { ++mTurns; }
    void Restart() override {}
    void PlayStop() override { ++mStops; }
    // A stop is never reported as complete here. The test ends one by setting mState to eInactive.
    bool IsStopComplete() const override { return false; }
    bool HasStopGraph() const override { return true; }
    bool IsTurnToFaceFinished() const override { return false; }
    // Both ends of the range count, so the double claims a turn graph and a stop graph. That is
    // what sends a facing request through the mover instead of turning the agent at once.
    bool HasGraph(int32_t kind) const override { return kind >= eTurnToFaceGraph && kind <= eStopGraph; }
    bool IsWalkingFirstSegment() const override { return true; }
    // Offers a single short start clip of 0.1 along +z, whatever is asked for. The vector is
    // cleared first, so entries left by an earlier call do not mix with it.
    void GetStartCandidates(int32_t, float, std::vector<StartCandidate>& out) override {
        out.clear();
        StartCandidate clip;
        clip.mTravelDistance = clip.mReachDistance = 0.1f;
        clip.mDisplacement = Vector3(0, 0, 0.1f);
        out.push_back(clip);
    }
    int32_t mState = eInactive;
    int mTurns = 0;
    int mStops = 0;
};

// Neither pointer owns its target: the player is a member of the fixture, and the controller
// belongs to the walk animator. TearDown clears both before those objects go away.
GraphPlayer* gGraphPlayer = nullptr;
PlaybackController* gGraphController = nullptr;
// Answers for the one registered controller and gives null for others. Once both globals are
// cleared, a null controller matches but still gets a null player.
WalkModePlayer* FindGraphPlayer(PlaybackController* c) { return c == gGraphController ? gGraphPlayer : nullptr; }

}  // namespace luapathagent_test

namespace lpat = luapathagent_test;

// The scene holds four agents. Hero, other and ghost have the walker class and the boxes, while
// post has a plain class without the path-to module. Ghost stands exactly where other does but is
// hidden, so the two differ by that flag alone in the avoid test.
class PathAgentScripts : public SceneTest {
protected:
    void SetUp() override {
        // The engine binds them before it makes its state, as here.
        LuaPathAgent::BindScriptFunctions();
        LuaController::BindScriptFunctions();
        SceneTest::SetUp();
        AnimationMixers::Install();
        Mover::Install();
        PathMover::Install();
        MoverClock::Source clock;
        clock.mpDelta = &lpat::StepDelta;
        clock.mpFrameTime = &lpat::StepTime;
        MoverClock::Set(clock);

        // The module's property file has to exist first, because the walker class takes it as its
        // parent and gets its path-to keys, such as the radius and the use direction, from there.
        PathTo::CreateModulePropFile(location.get());
        PropertySet walker;
        walker.AddParent(scripttest::NamedSet(PathToKeys::kModuleFile));
        StoreSet(lpat::kWalkerClass, walker);
        mBoxes = choretest::CacheObject(new WalkBoxes(walkboxestest::Loaded(walkboxestest::Strip(10))),
                                        lpat::kStripBoxes);
        AgentModules::Shutdown();
        AgentModules::Initialize();
        auto scene = std::make_unique<Scene>();
        scene->mName = "walk.scene";
        scene->AddAgentInfo(String("walk.scene"), scripttest::NamedSet(scenetest::kPlainClassFile));
        for (const char* name : {"hero", "other", "ghost"})
            scene->AddAgentInfo(String(name), scripttest::NamedSet(lpat::kWalkerClass));
        scene->AddAgentInfo(String("post"), scripttest::NamedSet(scenetest::kPlainClassFile));
        StoreScene(*scene);
        // A failed ASSERT returns from SetUp, so the lines below never look for agents in a scene
        // that was not added.
        ASSERT_NE(AddNow("walk.scene"), nullptr);
        mpHero = scenetest::Find("hero");
        ASSERT_NE(mpHero, nullptr);
        // The boxes are set on each walker by itself, so a test can take them from the hero
        // without touching the others.
        for (const char* name : {"hero", "other", "ghost"})
            scenetest::Find(name)->mhAgentProps.GetObject()->SetKeyValue(WalkAnimatorKeys::kWalkBoxes,
                                                                         Handle<WalkBoxes>(mBoxes));
        // The walkers stand on the middle line of the strip, z = 0.5, so a walk along +x has a
        // length equal to the difference in x.
        Place("hero", {0.5f, 0, 0.5f});
        Place("other", {9.5f, 0, 0.5f});
        Place("ghost", {9.5f, 0, 0.5f});
        Place("post", {5.0f, 0, 3.0f});
        scenetest::Find("ghost")->mbHidden = true;
        // This note calls tostring, since the tests also log a vector, which .. could not join to
        // a string by itself.
        Run("log = '' function note(s) log = log .. tostring(s) end");
    }
    // The scene goes down while the boxes are still held, and the handle is cleared after it. The
    // services then get default-constructed values, so no pointer to this file's functions stays
    // behind for the next test. The controllers are killed before the unreferenced ones are
    // deleted.
    void TearDown() override {
        UseCurvedPaths = false;
        lpat::gGraphPlayer = nullptr;
        lpat::gGraphController = nullptr;
        mpHero = nullptr;
        SceneTest::TearDown();
        mBoxes.Clear();
        MoverClock::Set(MoverClock::Source());
        AnimationManager::SetConsumers(AnimationManager::Consumers());
        WalkAnimator::SetTestDoubles(WalkAnimator::TestDoubles());
        PathAgentServices::Set(PathAgentServices());
        AgentModules::SetSetupRoutine("PathTo", nullptr);
        PlaybackController::KillAll();
        PlaybackController::DeleteUnreferenced();
    }

    // The transform is local, so it is a world position only for an agent without a parent. It is
    // replaced whole: leaving the rotation out also drops an earlier turn.
    void Place(const char* name, const Vector3& at, const Quaternion& rotation = Quaternion()) {
        scenetest::Find(name)->GetNode()->SetLocalTransform(Transform(rotation, at));
    }
    Vector3 Position(const char* name = "hero") { return scenetest::Find(name)->GetNode()->GetGlobalPosition(); }
    // May give null, as for an agent that has not walked yet, so a caller has to check or must
    // have started a walk before.
    PathMover* Mover() { return PathMover::GetForAgent(mpHero, false); }
    // The order is part of the test. Movers, controllers and animations advance first, then
    // waiting property callbacks run, and scripts come last, so a thread released by the end of a
    // walk writes to the log within that same frame.
    void Frame() {
        PathMover::UpdateAll();
        PlaybackController::UpdateAll(lpat::gStep, lpat::gStep);
        AnimationManager::UpdateAll(AnimationManager::eFrameUpdate);
        WalkAnimator::UpdateAllLocomotion(lpat::gStep);
        ::Mover::UpdateAll(lpat::gStep);
        PropertySet::FlushPendingCallbacks();
        ScriptManager::Update();
    }
    // Frames until the hero stops walking (at most `limit`); the count.
    int WalkToTheEnd(int limit = 400) {
        // The limit keeps a walk that never ends from hanging the test; at 0.1 seconds a frame,
        // 400 frames are 40 seconds of walking. A result of 0 means that the hero was not walking
        // to begin with, and a result equal to the limit that it may still be.
        int frames = 0;
        while (frames < limit && Mover() && Mover()->IsPathing()) {
            Frame();
            ++frames;
        }
        return frames;
    }
    std::string Show(const std::string& expression) { return Run1("return tostring(" + expression + ")"); }
    std::string Log() { return Run1("return log"); }
    // The hero walks by its walk animator's blend graphs, played by the double.
    WalkAnimator* GraphWalker() {
        // Starts from the doubles already in place and changes one entry, so the others are kept.
        WalkAnimator::TestDoubles services = WalkAnimator::GetTestDoubles();
        services.mpFindModePlayer = &lpat::FindGraphPlayer;
        WalkAnimator::SetTestDoubles(services);
        auto* walk = new WalkAnimator();
        EXPECT_TRUE(mpHero->GetNode()->AddObjData(walk, Symbol()));
        walk->SetAgent(mpHero);
        walk->mhPathingManager = Handle<BlendGraphManager>(ResourceAddress(Symbol("walker.bgm")),
                                                           GetMetaClassDescription<BlendGraphManager>());
        // The length and the looping keep this controller from running out during a long walk. Its
        // address is also the key by which FindGraphPlayer knows the double, so it must be
        // registered below before the walk animator asks for a player.
        walk->mpPathingController = new PlaybackController();
        walk->mpPathingController->SetLength(1.0f);
        walk->mpPathingController->SetLooping(true);
        ::Mover::GetForAgent(mpHero, true);
        walk->mbPathingEnabled = true;
        lpat::gGraphPlayer = &mGraphPlayer;
        lpat::gGraphController = walk->mpPathingController.get();
        // Set beside the member of the walk animator. Blend-graph walking can be switched off
        // again through this key, after which a facing call turns the agent at once.
        mpHero->mhRuntimeProps.GetObject()->SetKeyValue(WalkAnimatorKeys::kPathingEnabled, true);
        return walk;
    }

    lpat::GraphPlayer mGraphPlayer;
    Agent* mpHero = nullptr;
    HandleBase mBoxes;
};

TEST_F(PathAgentScripts, MissingAgentsGiveEachFunctionsMissingResult) {
    // Most queries give false, zero or nil for a missing agent, but PathAgentToAndWait hands back
    // the goal it was given, and a use position is the zero vector whichever of the two agents is
    // missing. Functions without a result are counted with select, as tostring would raise an
    // error on nothing.
    const std::pair<const char*, const char*> cases[] = {
        {"PathAgentTo('nobody', Vector(1, 0, 0))", "nil"},
        {"PathAgentToAndWait('nobody', Vector(2, 0, 3))", "2.000000,0.000000,3.000000"},
        {"PathAgentDoesPathReachDestination('nobody')", "false"},
        {"PathAgentIsPathing('nobody')", "false"},
        {"PathAgentIsBlocked('nobody')", "false"},
        {"PathAgentGetPathDistanceRemaining('nobody')", "0"},
        {"PathAgentGetSpeedScale('nobody')", "0"},
        {"PathAgentSamplePath('nobody', 1)", "0.000000,0.000000,0.000000"},
        {"PathAgentGetUsePosition('nobody', 'hero')", "0.000000,0.000000,0.000000"},
        {"PathAgentGetUsePosition('hero', 'nobody')", "0.000000,0.000000,0.000000"},
        {"PathAgentGetWalkBoxes('nobody')", "nil"},
        {"select('#', PathAgentStop('nobody'))", "0"},
        {"select('#', PathAgentWait('nobody'))", "0"},
        {"select('#', PathAgentFacePos('nobody', Vector(1, 0, 0)))", "0"},
        {"select('#', PathAgentFaceCamera('nobody'))", "0"},
    };
    for (const auto& [expression, expected] : cases) {
        SCOPED_TRACE(expression);
        EXPECT_EQ(Show(expression), expected);
    }
    // The agent itself is untouched by a missing second agent.
    Run("PathAgentFaceAgent('hero', 'nobody') PathAgentMatchAgent('hero', 'nobody')");
    EXPECT_TRUE(walkboxestest::Near(Position(), {0.5f, 0, 0.5f}));
    // An agent without a mover answers as an idle one.
    EXPECT_EQ(Show("PathAgentGetSpeedScale('other')"), "1");
    EXPECT_EQ(Show("PathAgentIsPathing('other')"), "false");
}

TEST_F(PathAgentScripts, PathAgentToWalksTheAgentToTheGoalAndAnswersAboutThePath) {
    Run("walk = PathAgentTo('hero', Vector(8.5, 0, 0.5))");
    EXPECT_EQ(Show("walk ~= nil"), "true");
    EXPECT_EQ(Show("ControllerIsPlaying(walk)"), "true");
    EXPECT_EQ(Show("PathAgentIsPathing('hero')"), "true");
    EXPECT_EQ(Show("PathAgentDoesPathReachDestination('hero')"), "true");
    // The way from x = 0.5 to 8.5 is 8 long. Scaling by 100 and rounding gives a whole 800 and
    // hides float noise in the last digits.
    EXPECT_EQ(Show("math.floor(PathAgentGetPathDistanceRemaining('hero') * 100 + 0.5)"), "800");
    // The sample is a distance along the path, not a fraction of it: 0.5 + 4 = 4.5.
    EXPECT_EQ(Show("PathAgentSamplePath('hero', 4)"), "4.500000,0.000000,0.500000");
    EXPECT_EQ(Show("PathAgentGetWalkBoxes('hero') ~= nil"), "true");
    // PathAgentTo made the walk animator it sets the arrival values in.
    EXPECT_NE(WalkAnimator::FindForAgent(mpHero), nullptr);
    // More than zero frames shows that the hero really walked and was not simply put at the goal.
    EXPECT_GT(WalkToTheEnd(), 0);
    EXPECT_FALSE(Mover()->IsPathing());
    EXPECT_TRUE(walkboxestest::Near(Position(), {8.5f, 0, 0.5f}, 1e-2f));
    EXPECT_EQ(Show("PathAgentIsPathing('hero')"), "false");
    // The controller returned by PathAgentTo follows the walk and stops with it, so a script can
    // wait on either.
    EXPECT_EQ(Show("ControllerIsPlaying(walk)"), "false");
}

TEST_F(PathAgentScripts, ToAndWaitResumesTheThreadWhenTheWalkEnds) {
    Run("ThreadStart(function() note(select('#', PathAgentToAndWait('hero', Vector(6.5, 0, 0.5)))) "
        "note('arrived') end)");
    // Still empty: the thread is suspended inside the call, before its first note.
    EXPECT_EQ(Log(), "");
    const Vector3* end = mpHero->mhAgentProps.GetObject()->GetKeyValue<Vector3>(WalkAnimatorKeys::kPathOffset);
    ASSERT_NE(end, nullptr) << "written before the thread waits";
    EXPECT_TRUE(walkboxestest::Near(*end, {6.5f, 0, 0.5f}, 1e-3f));
    // Ends with the first note, so a walk that never finishes costs 400 frames and then fails the
    // check on the log.
    for (int frame = 0; frame < 400 && Log().empty(); ++frame)
        Frame();
    // The 0 is the count of returned values: a wait that ran its course gives none, unlike the
    // failed start below, which gives the goal.
    EXPECT_EQ(Log(), "0arrived");
    EXPECT_TRUE(walkboxestest::Near(Position(), *end, 1e-2f));

    // A walk that cannot start (no walk boxes) returns the goal at once.
    mpHero->mhAgentProps.GetObject()->SetKeyValue(WalkAnimatorKeys::kWalkBoxes, Handle<WalkBoxes>());
    Run("log = '' ThreadStart(function() note(PathAgentToAndWait('hero', Vector(3, 0, 0.5))) end)");
    EXPECT_EQ(Log(), "3.000000,0.000000,0.500000");

    // Outside a script thread nothing could resume the call: it returns.
    mpHero->mhAgentProps.GetObject()->SetKeyValue(WalkAnimatorKeys::kWalkBoxes, Handle<WalkBoxes>(mBoxes));
    // The missing thread prevents only the waiting. The walk starts all the same, from 6.5 back
    // towards 1.5, and is still under way in the checks that follow.
    EXPECT_EQ(Run("return select('#', PathAgentToAndWait('hero', Vector(1.5, 0, 0.5)))"),
              std::vector<std::string>{"0"});
    EXPECT_EQ(Run("PathAgentWait('hero') return 'back'"), std::vector<std::string>{"back"});
    EXPECT_TRUE(Mover()->IsPathing());
    // This thread joins a walk that is already running. The log stays as it was until the stop
    // ends the walk and an update lets the thread go on.
    Run("ThreadStart(function() PathAgentWait('hero') note('waited') end)");
    EXPECT_EQ(Log(), "3.000000,0.000000,0.500000");
    Run("PathAgentStop('hero', true)");
    ScriptManager::Update();
    EXPECT_EQ(Log(), "3.000000,0.000000,0.500000waited");
}

TEST_F(PathAgentScripts, TheAvoidTableSkipsTheAgentItselfHiddenAndUnknownAgents) {
    // Three rows of squares, so that a walk can step around an agent.
    WalkBoxes grid;
    // Each unit square is two triangles sharing a diagonal. Three rows cover z from 0 to 3, so a
    // walk along z = 1.5 has a free row on either side.
    for (int32_t row = 0; row < 3; ++row)
        for (int32_t k = 0; k < 10; ++k) {
            const float x = float(k), z = float(row);
            grid.AddTri({x, 0, z}, {x, 0, z + 1}, {x + 1, 0, z}, false);
            grid.AddTri({x + 1, 0, z + 1}, {x + 1, 0, z}, {x, 0, z + 1}, false);
        }
    HandleBase gridBoxes = choretest::CacheObject(new WalkBoxes(walkboxestest::Loaded(grid)), "walkgrid.wbox");
    // Only a walk through the blend graphs, on the curved builds, steps around agents.
    WalkAnimator* walker = GraphWalker();
    mGraphPlayer.mState = WalkModePlayer::eLooping;
    UseCurvedPaths = true;
    mpHero->mhAgentProps.GetObject()->SetKeyValue(WalkAnimatorKeys::kWalkBoxes, Handle<WalkBoxes>(gridBoxes));
    Place("hero", {0.5f, 0, 1.5f});
    // Halfway between the start at 0.5 and the goal at 8.5, right on the straight line. Other and
    // ghost share the spot, so a difference between them comes from the hidden flag.
    Place("other", {4.5f, 0, 1.5f});
    Place("ghost", {4.5f, 0, 1.5f});
    // Gives the path length for one avoid table. The length is read before the stop, since an
    // immediate stop drops the path, and -1 stands for no path. The stop is then cancelled in the
    // walk animator, so that it does not carry over into the next walk.
    const auto walk = [this, walker](const std::string& avoid) {
        Place("hero", {0.5f, 0, 1.5f});
        Run("PathAgentTo('hero', Vector(8.5, 0, 1.5), nil, " + avoid + ")");
        const float length = Mover() && Mover()->mpPath ? Mover()->mpPath->GetLength() : -1.0f;
        Run("PathAgentStop('hero', true)");
        walker->CancelStop();
        return length;
    };
    const float plain = walk("nil");
    // The straight way is 8 long, so this also rejects the -1 of a walk that had no path. Without
    // it the comparisons below could agree on a failure.
    ASSERT_GT(plain, 7.9f);
    // The last table mixes an unknown name with a number and a boolean, which are passed over
    // without an error.
    for (const char* skipped : {"{}", "{'hero'}", "{'ghost'}", "{'nobody', 42, true}"}) {
        SCOPED_TRACE(skipped);
        EXPECT_NEAR(walk(skipped), plain, 1e-4f);
    }
    // An agent in the way changes the path.
    EXPECT_GT(std::fabs(walk("{'hero', 'other'}") - plain), 1e-3f);
}

TEST_F(PathAgentScripts, TheFifthArgumentChoosesTheFinalFacing) {
    // The hero faces -z: along the path is +x. A walk through the blend
    // graphs on the curved builds ends along the final facing.
    WalkAnimator* walker = GraphWalker();
    mGraphPlayer.mState = WalkModePlayer::eLooping;
    UseCurvedPaths = true;
    // Opposite to the identity's +z, so a facing kept from the agent and one taken from the
    // identity cannot be confused.
    const Quaternion facingBack(Vector3(0, 0, -1));
    struct Case {
        // The third argument onwards, after the agent and the goal; a third entry in the text is
        // therefore the fifth argument.
        const char* mpArguments;
        Vector3 mEndDirection;
    };
    // The height of the direction is dropped before it is judged. (0, 1, 0) leaves nothing and
    // counts as no direction, while (0, 3, 2) leaves (0, 0, 2), which is +z.
    const Case cases[] = {
        // Four arguments: the identity, which asks for no final facing (the
        // curve then ends along the identity's forward, not the agent's).
        {"nil, nil", {0, 0, 1}},
        // nil, the zero vector and a height alone keep the facing at the call.
        {"nil, nil, nil", {0, 0, -1}},
        {"nil, nil, Vector(0, 0, 0)", {0, 0, -1}},
        {"nil, nil, Vector(0, 1, 0)", {0, 0, -1}},
        {"nil, nil, Vector(0, 3, 2)", {0, 0, 1}},
        // A very short direction is still a direction.
        {"nil, nil, Vector(0, 0, 0.00001)", {0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpArguments);
        // The facing at the time of the call is an input here, so the hero is turned back for each
        // row.
        Place("hero", {0.5f, 0, 0.5f}, facingBack);
        Run(std::string("PathAgentTo('hero', Vector(6.5, 0, 0.5), ") + c.mpArguments + ")");
        ASSERT_NE(Mover()->mpPath, nullptr);
        ASSERT_NE(Mover()->mpPath->GetLastSegment(), nullptr);
        // Normalized because the length of a segment's end direction is not under test, just where
        // it points.
        const Vector3 end = Mover()->mpPath->GetLastSegment()->GetEndDirection().Normalized();
        EXPECT_TRUE(walkboxestest::Near(end, c.mEndDirection, 1e-3f)) << walkboxestest::Text(end);
        Run("PathAgentStop('hero', true)");
        walker->CancelStop();
    }
}

TEST_F(PathAgentScripts, ArrivalArgumentsFallBackToThePropertiesThenToTheirDefaults) {
    namespace K = WalkAnimatorKeys;
    struct Case {
        const char* mpArguments;
        bool mbProperties;
        float mDistance;
        float mTime;
    };
    // A value of zero or less counts as not given: -3 with properties set gives the 0.7 stored
    // there, and 0 without them gives the default 0.2. Each value falls back by itself, so 0.6
    // alone still leaves the time at its default 0.1.
    const Case cases[] = {
        {"", false, 0.2f, 0.1f},
        {", 0, 0", false, 0.2f, 0.1f},
        {", -3, 0", true, 0.7f, 0.4f},
        {", 0.5, 0.3", true, 0.5f, 0.3f},
        {", 0.6", false, 0.6f, 0.1f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpArguments);
        PropertySet* props = mpHero->mhAgentProps.GetObject();
        // Keys set for one row would still be there in the next, so both are removed before they
        // are set again where the row asks for them.
        props->RemoveKey(K::kPathMoverDistance);
        props->RemoveKey(K::kPathMoverDivisor);
        if (c.mbProperties) {
            props->SetKeyValue<float>(K::kPathMoverDistance, 0.7f);
            props->SetKeyValue<float>(K::kPathMoverDivisor, 0.4f);
        }
        Run(std::string("PathAgentTo('hero', Vector(6.5, 0, 0.5), nil, nil, nil") + c.mpArguments + ")");
        const WalkAnimator* walk = WalkAnimator::FindForAgent(mpHero);
        ASSERT_NE(walk, nullptr);
        EXPECT_FLOAT_EQ(walk->mfPathMoverDistance, c.mDistance);
        EXPECT_FLOAT_EQ(walk->mfPathMoverDivisor, c.mTime);
        Run("PathAgentStop('hero', true)");
    }
}

TEST_F(PathAgentScripts, APathCrossingADisabledTriangleIsBlocked) {
    Run("PathAgentTo('hero', Vector(8.5, 0, 0.5))");
    EXPECT_EQ(Show("PathAgentIsBlocked('hero')"), "false");
    auto* boxes = static_cast<WalkBoxes*>(mBoxes.GetObject());
    // The path's node ids are indexes into the triangles of the boxes, so the first one names a
    // triangle that the path does cross.
    const int32_t crossed = *Mover()->mpPath->GetNodeIds().begin();
    boxes->mTris[crossed].mFlags.Set(WalkBoxes::eTri_Disabled);
    // No frame runs between the change and the question: the flags are looked up when the script
    // asks, not remembered from when the path was built.
    EXPECT_EQ(Show("PathAgentIsBlocked('hero')"), "true");
    boxes->mTris[crossed].mFlags.Clear(WalkBoxes::eTri_Disabled);
    Run("PathAgentStop('hero', true)");
    EXPECT_EQ(Show("PathAgentIsBlocked('other')"), "false");
}

TEST_F(PathAgentScripts, SpeedScaleAndPathLengthSettings) {
    // The rows build on each other. Zero is refused and leaves the 2 of the row before, while a
    // negative scale is taken as it is.
    const std::pair<const char*, const char*> cases[] = {
        {"PathAgentSetSpeedScale('hero', 2)", "2"},
        {"PathAgentSetSpeedScale('hero', 0)", "2"},
        {"PathAgentSetSpeedScale('hero', -1.5)", "-1.5"},
    };
    for (const auto& [script, expected] : cases) {
        SCOPED_TRACE(script);
        Run(script);
        EXPECT_EQ(Show("PathAgentGetSpeedScale('hero')"), expected);
    }
    Run("PathAgentSetMaxPathLength('hero', 3)");
    // The agent set's new keys go to the set its redirect names.
    const float* length =
        mpHero->mhAgentProps.GetObject()->GetRedirectTarget()->GetKeyValue<float>(PathToKeys::kMaxPathLength, false);
    ASSERT_NE(length, nullptr) << "made in the agent's own set";
    EXPECT_EQ(*length, 3.0f);
}

// The keep-speed-scale preference starts on: a scale set by a script is also
// written into the agent's speed-scale key; switched off by its key, only the
// mover takes it.
TEST_F(PathAgentScripts, ASetSpeedScaleReachesTheAgentsKeyWhileTheKeepPreferenceIsOn) {
    PropertySet* props = mpHero->mhAgentProps.GetObject();
    Run("PathAgentSetSpeedScale('hero', 2)");
    const float* kept = props->GetKeyValue<float>(WalkAnimatorKeys::kSpeedScale, true);
    ASSERT_NE(kept, nullptr) << "written with the preference at its start value";
    EXPECT_EQ(*kept, 2.0f);

    PropertySet prefs;
    EnginePreferenceHandlers::Register(prefs);
    prefs.SetKeyValue<bool>(Symbol(0x656e21a13c0b804bull), false);
    // The handler learns of the change when waiting callbacks are flushed. Without this the next
    // script call would still see the preference on.
    PropertySet::FlushPendingCallbacks();
    Run("PathAgentSetSpeedScale('hero', 3)");
    EXPECT_EQ(Show("PathAgentGetSpeedScale('hero')"), "3");
    EXPECT_EQ(*props->GetKeyValue<float>(WalkAnimatorKeys::kSpeedScale, true), 2.0f) << "the key is left alone";
    // The set the handlers were registered with is local to this test, so they are reset before it
    // goes out of scope.
    EnginePreferenceHandlers::Reset();
}

TEST_F(PathAgentScripts, TheUsePositionAddsBothRadiiAlongTheUsedAgentsDirection) {
    // Both radii are 0.5 and the use direction (0, 0, 1) from the module file.
    const Quaternion turned(Vector3(1, 0, 0));
    Place("other", {4, 0, 0.5f}, turned);
    // Other faces +x at x = 4, so the use direction (0, 0, 1) turns into +x and the point is 4 +
    // 0.5 + 0.5 = 5.
    EXPECT_EQ(Show("PathAgentGetUsePosition('hero', 'other')"), "5.000000,0.000000,0.500000");
    mpHero->mhAgentProps.GetObject(); // the hero keeps its module
    // A use direction four times as long must give the same point: only its direction counts, or
    // the radii would be stretched with it.
    scenetest::Find("other")->mhAgentProps.GetObject()->SetKeyValue(PathToKeys::kUseDir, Vector3(0, 0, 4));
    PropertySet::FlushPendingCallbacks();
    EXPECT_EQ(Show("PathAgentGetUsePosition('hero', 'other')"), "5.000000,0.000000,0.500000");
    // Without a path-to module: the agent's forward, the user's radius alone.
    Place("post", {5, 0, 3}, turned);
    // Post has no radius of its own, so the hero's 0.5 is added alone: 5 + 0.5 = 5.5. With post as
    // the user as well, no radius is left and the point is its own position.
    EXPECT_EQ(Show("PathAgentGetUsePosition('hero', 'post')"), "5.500000,0.000000,3.000000");
    EXPECT_EQ(Show("PathAgentGetUsePosition('post', 'post')"), "5.000000,0.000000,3.000000");
}

TEST_F(PathAgentScripts, MatchAgentTakesTheGlobalTransformUnderAParent) {
    const Quaternion turned(Vector3(1, 0, 0));
    Place("other", {3, 0, 0.5f}, turned);
    Place("post", {1, 0, 1});
    // The parent is away from the origin, so a match that copied the global position into the
    // local transform would end up in the wrong place.
    Agent::AttachToNode(mpHero, scenetest::Find("post")->GetNode(), false);
    Run("PathAgentMatchAgent('hero', 'other')");
    Node* node = mpHero->GetNode();
    EXPECT_TRUE(walkboxestest::Near(node->GetGlobalPosition(), {3, 0, 0.5f}));
    // The global (3, 0, 0.5) less the parent's (1, 0, 1) gives (2, 0, -0.5).
    EXPECT_TRUE(walkboxestest::Near(node->mLocalXform.mTrans, {2, 0, -0.5f}));
    EXPECT_TRUE(walkboxestest::Near(Vector3(0, 0, 1) * node->GetGlobalRotation(), {1, 0, 0}));
}

TEST_F(PathAgentScripts, FacingTurnsAtOnceWithoutBlendGraphWalking) {
    // Straight ahead along +z but five units up, so a facing that kept the height would tilt the
    // hero.
    Place("other", {0.5f, 5, 4.5f});
    // From the hero at (0.5, 0, 0.5) the first target lies at (4, 2, 0), which without its height
    // is +x. The rows need no reset, because each result depends on the position, which a turn
    // leaves alone.
    const std::pair<const char*, Vector3> cases[] = {
        {"PathAgentFacePos('hero', Vector(4.5, 2, 0.5))", {1, 0, 0}},
        {"PathAgentFacePos('hero', Vector(-3.5, 0, 0.5))", {-1, 0, 0}},
        // The target's height is dropped.
        {"PathAgentFaceAgent('hero', 'other')", {0, 0, 1}},
    };
    for (const auto& [script, forward] : cases) {
        SCOPED_TRACE(script);
        Run(script);
        EXPECT_TRUE(walkboxestest::Near(Vector3(0, 0, 1) * mpHero->GetNode()->GetGlobalRotation(), forward, 1e-3f))
            << walkboxestest::Text(Vector3(0, 0, 1) * mpHero->GetNode()->GetGlobalRotation());
        EXPECT_TRUE(walkboxestest::Near(Position(), {0.5f, 0, 0.5f}));
    }
    // No active camera: nothing turns.
    Run("PathAgentFaceCamera('hero')");
    // Still the +z of the last row above.
    EXPECT_TRUE(walkboxestest::Near(Vector3(0, 0, 1) * mpHero->GetNode()->GetGlobalRotation(), {0, 0, 1}, 1e-3f));
}

TEST_F(PathAgentScripts, ABlendGraphWalkerStopsThroughItsStopUnlessImmediate) {
    WalkAnimator* walk = GraphWalker();
    // Both ways of stopping run on the same walk animator, the awaited one first. The position and
    // the player's state are set anew, and the cancel at the end of the loop clears the stop for
    // the second pass.
    for (const bool immediate : {false, true}) {
        SCOPED_TRACE(immediate);
        Place("hero", {0.5f, 0, 0.5f});
        mGraphPlayer.mState = WalkModePlayer::eLooping;
        Run("walk = PathAgentTo('hero', Vector(8.5, 0, 0.5))");
        ASSERT_EQ(Show("walk ~= nil"), "true");
        ASSERT_TRUE(Mover()->mFlags & PathMover::eWalkAnimatorDriven);
        Run(immediate ? "PathAgentStop('hero', true)" : "PathAgentStop('hero')");
        EXPECT_FALSE(Mover()->mFlags & PathMover::eFaceOnly);
        if (immediate) {
            EXPECT_EQ(Mover()->mpPath, nullptr) << "ended at once";
            EXPECT_FALSE(Mover()->IsPathing());
        } else {
            // An ordinary stop is a request: the path stays while the stop transition plays.
            EXPECT_TRUE(Mover()->mFlags & PathMover::eStopRequested) << "the stop transition is awaited";
            EXPECT_NE(Mover()->mpPath, nullptr);
            // The walk animator's stop plays out, and the walk ends with it.
            for (int frame = 0; frame < 5; ++frame)
                Frame();
            // The double goes inactive here in place of a stop graph that has run out. The path is
            // dropped in the frame after that, not by the passing of time in the five frames
            // before.
            mGraphPlayer.mState = WalkModePlayer::eInactive;
            Frame();
            EXPECT_EQ(Mover()->mpPath, nullptr);
        }
        walk->CancelStop();
    }
}

TEST_F(PathAgentScripts, ABlendGraphWalkerWithATurnGraphTurnsThroughItsMover) {
    GraphWalker();
    // Kept to compare exactly: asking for the turn must leave the rotation as it was, since the
    // mover carries it out over later frames.
    const Quaternion before = mpHero->GetNode()->GetGlobalRotation();
    Run("PathAgentFacePos('hero', Vector(4.5, 0, 0.5))");
    ASSERT_NE(Mover(), nullptr);
    EXPECT_TRUE(Mover()->mFlags & PathMover::eFaceOnly) << "a turn-only request";
    EXPECT_TRUE(Mover()->IsPathing());
    EXPECT_TRUE(mpHero->GetNode()->GetGlobalRotation() == before) << "not turned at once";
    Run("PathAgentStop('hero', true)");
    // Without blend-graph walking the same call turns at once.
    mpHero->mhRuntimeProps.GetObject()->SetKeyValue(WalkAnimatorKeys::kPathingEnabled, false);
    Run("PathAgentFacePos('hero', Vector(4.5, 0, 0.5))");
    EXPECT_TRUE(walkboxestest::Near(Vector3(0, 0, 1) * mpHero->GetNode()->GetGlobalRotation(), {1, 0, 0}, 1e-3f));
}
