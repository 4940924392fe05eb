// The path-agent script functions on the demo game's scene: a script thread
// walks the Guide (a walker on the demo's walk boxes) with
// PathAgentToAndWait from the first room through the corridor to the other,
// then turns it towards Hero with PathAgentFaceAgent; the thread goes on
// once the Guide stands at the path's end, and the Guide then faces Hero.
// Frames run in the engine's order under a fixed clock.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "gameengine/animation/engine/animationmixers.h"
#include "gameengine/animation/chore/animationmanager.h"
#include "gameengine/animation/mixer/animationmixertyped.h"
#include "gameengine/animation/scriptapi/luapathagent.h"
#include "gameengine/animation/walk/mover.h"
#include "gameengine/animation/walk/pathmover.h"
#include "gameengine/animation/walk/walkanimator.h"
#include "gameengine/animation/walk/walkanimatornames.h"
#include "gameengine/meta/system/registration/metacatalogue.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/hosted/node.h"
#include "gameengine/resource/tree/resourcedirectory.h"
#include "gameengine/scene/world/walk/pathrequest.h"
#include "gameengine/scene/world/walk/walkboxes.h"
#include "gameengine/sound/common/soundambience.h"
#include "scene/scenetest.h"
#include "scene/walkerdemo.h"
#include "support/demodata.h"

namespace demopathagent_test {

// One step drives both the update calls and the mover clock, so they cannot drift apart.
constexpr float kFrameStep = 1.0f / 30.0f;
float FrameStep() { return kFrameStep; }

std::string Shown(const Vector3& v) {
    return "(" + std::to_string(v.x) + ", " + std::to_string(v.y) + ", " + std::to_string(v.z) + ")";
}

}  // namespace demopathagent_test

namespace pad = demopathagent_test;

#if defined(QV_QVMETA_CONVERT)

// Holds the converted demo scene with its two agents, and replaces the walk code's process-wide
// clock and services for the length of a test.
class PathAgentDemo : public SceneTest {
protected:
    void SetUp() override {
        LuaPathAgent::BindScriptFunctions();
        SceneTest::SetUp();
        AnimationMixers::Install();
        WalkAnimator::ResetGlobals();
        Mover::Install();
        PathMover::Install();
        WalkAnimator::Install();
        WalkAnimator::TestDoubles services = WalkAnimator::GetTestDoubles();
        // The cast makes the lambda return PropertySet* rather than std::nullptr_t. Starting from
        // the current doubles leaves the other services as they were.
        services.mpGetPreferences = [] { return static_cast<PropertySet*>(nullptr); };
        WalkAnimator::SetTestDoubles(services);
        MoverClock::Source clock;
        clock.mpDelta = &pad::FrameStep;
        clock.mpFrameTime = &pad::FrameStep;
        MoverClock::Set(clock);

        const std::string stage(folder.Folder().c_str());
        walkerdemo::StageMarket(stage, true);
        // The ambience agent's key, and the types of the harbour's mesh and
        // light keys, which the engine's start-up registers.
        GetMetaClassDescription<Handle<SoundAmbience::AmbienceDefinition>>();
        Meta::InstallAreaCatalogues();
        Meta::RegisterEngineTypes();
        ASSERT_EQ(demodata::Convert(demodata::DemoFile("demo_game.scene.json"), stage + "demo_game.scene"), 0);
        // The scene file has just been written into the stage folder, so the directories are
        // refreshed before it is opened by name.
        ResourceDirectory::RefreshAll();
        // A fatal failure here or below skips the test body, but TearDown still runs.
        ASSERT_NE(OpenNow("demo_game.scene"), nullptr);
        mpGuide = scenetest::Find("Guide");
        mpHero = scenetest::Find("Hero");
        ASSERT_NE(mpGuide, nullptr);
        ASSERT_NE(mpHero, nullptr);
        ASSERT_NE(PathTo::FindForAgent(mpGuide), nullptr) << "the walker's path-to module";
        // Notes are joined without a separator, so note(0) followed by note('faced') leaves
        // "0faced".
        Run("log = '' function note(s) log = log .. tostring(s) end");
    }
    // The agent pointers are dropped before the base class takes the scene down. The clock,
    // doubles, consumers, services and setup routines are static state that would otherwise reach
    // the next test, so they are put back to default or null values.
    void TearDown() override {
        mpGuide = mpHero = nullptr;
        SceneTest::TearDown();
        MoverClock::Set(MoverClock::Source());
        WalkAnimator::SetTestDoubles(WalkAnimator::TestDoubles());
        AnimationManager::SetConsumers(AnimationManager::Consumers());
        PathAgentServices::Set(PathAgentServices());
        AgentModules::SetSetupRoutine("WalkAnimator", nullptr);
        AgentModules::SetSetupRoutine("PathTo", nullptr);
        WalkAnimator::ResetGlobals();
        PlaybackController::KillAll();
        PlaybackController::DeleteUnreferenced();
    }
    // Paths advance first, then playback and animation, locomotion, movers and layers. Scripts run
    // last, so a waiting thread sees the positions this frame produced.
    void Frame() {
        PathMover::UpdateAll();
        PlaybackController::UpdateAll(pad::kFrameStep, pad::kFrameStep);
        AnimationManager::UpdateAll(AnimationManager::eFrameUpdate);
        WalkAnimator::UpdateAllLocomotion(pad::kFrameStep);
        Mover::UpdateAll(pad::kFrameStep);
        WalkAnimator::UpdateAllLayers(pad::kFrameStep);
        PropertySet::FlushPendingCallbacks();
        ScriptManager::Update();
    }
    std::string Log() { return Run1("return log"); }

    Agent* mpGuide = nullptr;
    Agent* mpHero = nullptr;
};

TEST_F(PathAgentDemo, AScriptThreadWalksTheGuideToTheOtherRoomAndTurnsItTowardsHero) {
    // select('#', ...) counts returned values, so the logged 0 shows that the walking call returns
    // nothing to the script.
    Run("ThreadStart(function() "
        "  note(select('#', PathAgentToAndWait('Guide', Vector(8.5, 0, 2)))) "
        "  PathAgentFaceAgent('Guide', 'Hero') note('faced') "
        "end)");
    // No frame has run yet: the path must already exist when the script call above returns,
    // because the thread runs up to its first wait at once.
    const PathMover* mover = PathMover::GetForAgent(mpGuide, false);
    ASSERT_NE(mover, nullptr);
    ASSERT_NE(mover->mpPath, nullptr) << "a path over the walk boxes";
    EXPECT_GE(mover->mpPath->GetSegmentCount(), 2) << "bent into the corridor";
    const Vector3* end = mpGuide->mhAgentProps.GetObject()->GetKeyValue<Vector3>(WalkAnimatorKeys::kPathOffset);
    ASSERT_NE(end, nullptr);
    // Copied by value, since the pointer leads into the agent's properties, which the walk's
    // frames may change.
    const Vector3 pathEnd = *end;
    int frames = 0;
    // At most 900 frames, or 30 seconds of game time at 1/30 each. The loop ends at the first
    // note, so the comparison below also requires the turn to finish in the same script update as
    // the walk's return.
    for (; frames < 900 && Log().empty(); ++frames)
        Frame();
    EXPECT_EQ(Log(), "0faced");
    EXPECT_GT(frames, 30) << "the thread waited for the walk";
    EXPECT_FALSE(mover->IsPathing());
    const Vector3 at = mpGuide->GetNode()->GetGlobalPosition();
    EXPECT_LT(std::hypot(at.x - pathEnd.x, at.z - pathEnd.z), 0.05f) << pad::Shown(at);
    // Checked against the requested point as well as the stored end, so a path cut short of its
    // target fails here.
    EXPECT_LT(std::hypot(at.x - 8.5f, at.z - 2.0f), 0.05f) << pad::Shown(at);
    // Facing Hero, in the horizontal plane.
    const Vector3 forward = Vector3(0, 0, 1) * mpGuide->GetNode()->GetGlobalRotation();
    const Vector3 toHero = mpHero->GetNode()->GetGlobalPosition() - at;
    const float length = std::hypot(toHero.x, toHero.z);
    // Guards the divisions below: with the two agents almost on one spot the direction would mean
    // nothing.
    ASSERT_GT(length, 0.1f);
    // For example, an offset to Hero of x 3 and z 4 has length 5, so forward should be 0.6 and
    // 0.8. Forward itself is not flattened, so a Guide tilted up or down would fall short of these
    // values.
    EXPECT_NEAR(forward.x, toHero.x / length, 1e-3f) << pad::Shown(forward);
    EXPECT_NEAR(forward.z, toHero.z / length, 1e-3f) << pad::Shown(forward);
}

#endif  // QV_QVMETA_CONVERT
