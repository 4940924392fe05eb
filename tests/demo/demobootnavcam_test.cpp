// The booted demo's camera agent given a navigation camera: its orbit keys,
// set through the agent's property set, reach the camera's setters; the
// position is parked until both limits are known and then clamped.
#include <gtest/gtest.h>

#include "demoboot.h"
#include "gameengine/animation/walk/navcam.h"
#include "gameengine/meta/hosted/node.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/scene/world/agents/agent.h"
#include "gameengine/scene/world/scenes/scene.h"

namespace demobootnavcam_test {
namespace {

class DemoBootNavCam : public demoboot::DemoBootTest {};

TEST_F(DemoBootNavCam, TheCameraAgentsOrbitKeysMoveTheOrbitPosition) {
    demoboot::DemoBoot boot;
    boot.OnTheFixedStep();
    bool attached = false;
    Polar parked, pendingWhileParked, clamped, followed;
    int32_t flagsParked = -1, flagsClamped = -1;
    const int code = boot.Run([&](int32_t frame) {
        Scene* scene = Scene::FindSceneBySymbol(Symbol("demo_game.scene"));
        Agent* agent = scene ? Agent::FindAgent(Symbol("game_cam")) : nullptr;
        if (!agent || !agent->GetNode()) return frame >= 300;
        PropertySet* props = agent->mhAgentProps.GetObject();
        if (!props) return frame >= 300;
        auto set = [&](Symbol key, const Polar& value) {
            props->SetKeyValue(key, value);
            PropertySet::FlushPendingCallbacks();
        };
        auto* nav = new NavCam();
        if (!agent->GetNode()->AddObjDataAtFront(nav, Symbol())) {
            delete nav;
            return true;
        }
        nav->SetAgent(agent);
        attached = NavCam::FindForAgent(agent) == nav;
        // The module set-up's start: no limit known yet.
        nav->mOrbitFlags = 0;
        set(NavCamKeys::kOrbitPosition, Polar{5.0f, 0.25f, 0.5f});
        parked = nav->mOrbitPos;
        pendingWhileParked = nav->mPendingOrbitPos;
        flagsParked = nav->mOrbitFlags;
        set(NavCamKeys::kOrbitMin, Polar{2.0f, -1.0f, -1.0f});
        set(NavCamKeys::kOrbitMax, Polar{4.0f, 1.0f, 0.25f});
        // A value equal to the stored one calls nothing: another one.
        set(NavCamKeys::kOrbitPosition, Polar{6.0f, 0.25f, 0.5f});
        clamped = nav->mOrbitPos;
        flagsClamped = nav->mOrbitFlags;
        set(NavCamKeys::kOrbitPosition, Polar{3.0f, -0.5f, 0.0f});
        followed = nav->mOrbitPos;
        agent->GetNode()->RemoveObjData<NavCam>(Symbol());
        return true;
    });
    EXPECT_EQ(code, 0);
    ASSERT_TRUE(attached);
    EXPECT_EQ(flagsParked, 0);
    EXPECT_EQ(pendingWhileParked.mR, 5.0f);
    EXPECT_NE(parked.mR, 5.0f) << "parked, not applied";
    EXPECT_EQ(flagsClamped, NavCam::eOrbitMinKnown | NavCam::eOrbitMaxKnown | NavCam::eOrbitPositionApplied);
    EXPECT_EQ(clamped.mR, 4.0f);
    EXPECT_EQ(clamped.mTheta, 0.25f);
    EXPECT_EQ(clamped.mPhi, 0.25f);
    EXPECT_EQ(followed.mR, 3.0f);
    EXPECT_EQ(followed.mTheta, -0.5f);
    EXPECT_EQ(followed.mPhi, 0.0f);
}

}  // namespace
}  // namespace demobootnavcam_test
