// The frame's occlusion in the booted demo: each camera view tests the
// meshes listed in it, so Hero's mesh, moved out of the camera's sight,
// is culled and drawn again when it comes back.
#include <gtest/gtest.h>

#include "demoboot.h"
#include "gameengine/meta/hosted/node.h"
#include "gameengine/render/renderobjects/rendermesh.h"
#include "gameengine/scene/world/agents/agent.h"

namespace demobootocclusion_test {
namespace {

class DemoBootOcclusion : public demoboot::DemoBootTest {};

TEST_F(DemoBootOcclusion, AMeshOutOfTheCamerasSightIsCulledAndDrawnAgainWhenItReturns) {
    demoboot::DemoBoot boot;
    constexpr int32_t kSettled = 40, kAway = kSettled + 10, kBack = kAway + 10;
    bool inSight = false, away = true, back = false;
    Vector3 home;
    bool moved = false;
    const int code = boot.Run([&](int32_t frame) {
        Agent* hero = Agent::FindAgent(Symbol("Hero"));
        Node* node = hero ? hero->GetNode() : nullptr;
        RenderObject_Mesh* mesh = hero ? RenderObject_Mesh::FindForAgent(hero) : nullptr;
        if (!node || !mesh) return frame >= 300;
        const bool now = mesh->mbDrawnLastFrame;
        if (frame == kSettled) {
            inSight = now;
            home = Agent::GetGlobalPosition(hero);
            // Far below the scene: behind a plane of the camera's view.
            moved = node->SetWorldPosition(home + Vector3(0.0f, -1000.0f, 0.0f));
        } else if (frame == kAway) {
            away = now;
            node->SetWorldPosition(home);
        } else if (frame == kBack) {
            back = now;
            return true;
        }
        return false;
    });
    EXPECT_EQ(code, 0);
    ASSERT_TRUE(moved);
    EXPECT_TRUE(inSight);
    EXPECT_FALSE(away) << "the mesh out of sight was drawn";
    EXPECT_TRUE(back);
}

}  // namespace
}  // namespace demobootocclusion_test
