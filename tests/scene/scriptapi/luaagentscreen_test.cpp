// The agent screen script functions from Lua over real scenes: projection
// through the scene camera or a named one, picking with scene priorities and
// the game-selectable flag, the selection-box tests, the distance to a
// projected box, screen and cursor positions turned into world points, and
// visibility, area and occlusion of boxes.
#include <gtest/gtest.h>

#include "gameengine/scene/scriptapi/luaagentscreen.h"
#include "scene/luapicktest.h"

namespace luaagentscreen_test {

const Quaternion kQuarterTurnY(0.0f, 0.70710678f, 0.0f, 0.70710678f);

}  // namespace luaagentscreen_test

using namespace luaagentscreen_test;
using picktest::Placed;

class AgentScreenFunctions : public PickTest {};

TEST_F(AgentScreenFunctions, ProjectThroughTheSceneCameraOrANamedOne) {
    StoreBoxClass("class_pick_tall.prop", Vector3(-0.5f, 0, -0.5f), Vector3(0.5f, 2, 0.5f));
    AddScene("screen.scene", {{"hero", {1, 0, 0}},
                              {"tall", {0, 0, 3}, "class_pick_tall.prop"},
                              {"plain", {0, 0, 0}, scenetest::kPlainClassFile},
                              {"side_cam", {0, 0, -20}, picktest::kCameraClass}});
    AddScene("dark.scene", {{"lost", {0, 0, 0}}}, 1000, false);
    ExpectAll({
        {"AgentGetScreenPos('hero')", "(0.432, 0.500, 10.000)"},
        {"AgentGetLogicalScreenPos('hero')", "(0.432, 0.500, 10.000)"},
        {"AgentGetLogicalScreenPos('hero', 'side_cam')", "(0.466, 0.500, 20.000)"},
        // A second agent without a camera, or none at all: nothing to project with.
        {"AgentGetLogicalScreenPos('hero', 'plain')", "(0.000, 0.000, 0.000)"},
        {"AgentGetLogicalScreenPos('hero', 'nobody')", "(0.000, 0.000, 0.000)"},
        {"AgentGetScreenPos('tall')", "(0.500, 0.500, 13.000)"},
        {"AgentGetSelectionScreenPos('tall')", "(0.500, 0.407, 13.000)"},
        {"AgentGetSelectionScreenPos('plain')", "(0.500, 0.500, 10.000)"},
        // tan(40 degrees) x depth 10 x 0.2.
        {"AgentGetPixelScale('hero')", "1.678"},
        {"AgentGetCamera('hero')", "screen.scene_cam"},
        {"AgentGetScreenPos('lost')", "(0.000, 0.000, 0.000)"},
        {"AgentGetLogicalScreenPos('lost')", "(0.000, 0.000, 0.000)"},
        {"AgentGetSelectionScreenPos('lost')", "(0.000, 0.000, 0.000)"},
        {"AgentGetPixelScale('lost')", "1.000"},
        {"AgentGetCamera('lost')", "nil"},
        {"AgentGetScreenPos('nobody')", "nil"},
        {"AgentGetLogicalScreenPos()", "nil"},
        {"AgentGetSelectionScreenPos('nobody')", "nil"},
        {"AgentGetPixelScale('nobody')", "1.000"},
        {"AgentGetCamera('nobody')", "nil"},
    });
    // Without the device's game viewport only the logical form projects.
    SetViewport(false);
    EXPECT_EQ(Eval("AgentGetScreenPos('hero')"), "(0.000, 0.000, 0.000)");
    SetViewport(true);
    EXPECT_EQ(Eval("AgentGetLogicalScreenPos('hero')"), "(0.432, 0.500, 10.000)");
}

TEST_F(AgentScreenFunctions, PickByPriorityNearestFirstAndTheGameSelectableFlag) {
    StoreBoxClass("class_pick_shy.prop", Vector3(-0.5f, -0.5f, -0.5f), Vector3(0.5f, 0.5f, 0.5f), false);
    // edge_box lies on the ray through the viewport's left edge.
    AddScene("near.scene",
             {{"near_box", {0, 0, 0}},
              {"side_box", {3, 0, 0}},
              {"edge_box", {7.364f, 0, 0}},
              {"shy_box", {0, 0, -5}, "class_pick_shy.prop"}},
             1000);
    AddScene("far.scene", {{"far_box", {0, 0, 20}}}, 2000);
    // Nothing is picked without a game window.
    EXPECT_EQ(Eval("AgentAtScreenPos({x = 0.5, y = 0.5})"), "nil");
    EXPECT_EQ(Eval("AgentAtLogicalScreenPos({x = 0.5, y = 0.5})"), "nil");
    OpenWindow();
    PointCursor(800, 450);
    ExpectAll({
        {"AgentAtLogicalScreenPos({x = 0.5, y = 0.5})", "far_box"},
        {"AgentAtLogicalScreenPos({x = 0.5, y = 0.5}, true, 'near.scene')", "near_box"},
        {"AgentAtLogicalScreenPos({x = 0.5, y = 0.5}, false, 'near.scene')", "shy_box"},
        {"AgentAtLogicalScreenPos({x = 0.296, y = 0.5})", "side_box"},
        {"AgentAtLogicalScreenPos({x = 0.5, y = 0.1})", "nil"},
        {"AgentAtLogicalScreenPos()", "nil"},
        {"AgentsAtLogicalScreenPos({x = 0.5, y = 0.5})", "[near_box, far_box]"},
        {"AgentsAtLogicalScreenPos({x = 0.5, y = 0.5}, false)", "[shy_box, near_box, far_box]"},
        {"AgentsAtLogicalScreenPos({x = 0.5, y = 0.5}, true, 'far.scene')", "[far_box]"},
        {"AgentsAtLogicalScreenPos({x = 0.5, y = 0.1})", "nil"},
        {"AgentAtScreenPos({x = 0.5, y = 0.5})", "far_box"},
        {"AgentAtScreenPos({x = 0.5, y = 0.5}, true, 'near.scene')", "near_box"},
        // Off the viewport: the ray through the nearest edge pixel.
        {"AgentAtScreenPos({x = -0.5, y = 0.5})", "edge_box"},
        {"IsAgentAtLogicalScreenPos('near_box', {x = 0.5, y = 0.5})", "true"},
        {"IsAgentAtLogicalScreenPos('side_box', {x = 0.5, y = 0.5})", "false"},
        {"IsAgentAtLogicalScreenPos('near.scene_cam', {x = 0.5, y = 0.5})", "false"},
        {"IsAgentAtLogicalScreenPos('nobody', {x = 0.5, y = 0.5})", "false"},
        {"AgentAtCursorPos()", "far_box"},
        {"AgentIsUnderCursor('near_box')", "true"},
        {"AgentIsUnderCursor('side_box')", "false"},
        {"AgentIsUnderCursor('nobody')", "false"},
    });
    PointCursor(474, 450);
    EXPECT_EQ(Eval("AgentAtCursorPos()"), "side_box");
    EXPECT_EQ(Eval("AgentIsUnderCursor('side_box')"), "true");
    // A window that is not active picks nothing; without a cursor nothing is under it.
    window->mbActive = false;
    EXPECT_EQ(Eval("AgentAtCursorPos()"), "nil");
    EXPECT_EQ(Eval("AgentAtLogicalScreenPos({x = 0.5, y = 0.5})"), "nil");
    window->mbActive = true;
    Cursor::DestroyAll();
    EXPECT_EQ(Eval("AgentIsUnderCursor('side_box')"), "false");
    EXPECT_EQ(Eval("AgentAtCursorPos()"), "nil");
}

TEST_F(AgentScreenFunctions, SelectionBoxesAnswerCornersCentresAndContainment) {
    StoreBoxClass("class_pick_small.prop", Vector3(-0.1f, -0.1f, -0.1f), Vector3(0.1f, 0.1f, 0.1f));
    StoreBoxClass("class_pick_offset.prop", Vector3(0, 0, 0), Vector3(2, 2, 2));
    StoreBoxClass("class_pick_slab.prop", Vector3(-1, -0.5f, -0.2f), Vector3(1, 0.5f, 0.2f));
    AddScene("boxes.scene", {{"crate", {0, 0, 0}},
                             {"small", {0.2f, 0, 0}, "class_pick_small.prop"},
                             {"overlap", {0.8f, 0, 0}},
                             {"apart", {5, 0, 0}},
                             {"offset", {1, 0, 0}, "class_pick_offset.prop"},
                             {"turned", {0, 0, 3}, "class_pick_slab.prop", kQuarterTurnY},
                             {"plain", {0, 0, -3}, scenetest::kPlainClassFile}});
    ExpectAll({
        {"AgentGetCorner('crate', 7)", "(-0.500, -0.500, -0.500)"},
        {"AgentGetCorner('crate', 0)", "(0.500, 0.500, 0.500)"},
        {"AgentGetCorner('crate', 5)", "(-0.500, 0.500, -0.500)"},
        {"AgentGetCorner('plain', 7)", "(0.000, 0.000, 0.000)"},
        {"AgentGetCorner('nobody', 7)", "(0.000, 0.000, 0.000)"},
        {"AgentGetSelectionCenter('offset')", "(1.000, 1.000, 1.000)"},
        {"AgentGetSelectionCenter('offset', true)", "(2.000, 1.000, 1.000)"},
        // The world flag is read only when it is the last of two arguments.
        {"AgentGetSelectionCenter('offset', true, 1)", "(1.000, 1.000, 1.000)"},
        {"AgentGetSelectionCenter('offset', false)", "(1.000, 1.000, 1.000)"},
        {"AgentGetSelectionCenter('plain')", "nil"},
        {"AgentGetSelectionCenter('nobody', true)", "nil"},
        // Bounds included; the point is brought into the agent's turned frame.
        {"AgentContainingPos('crate', {x = 0.5, y = 0, z = 0})", "true"},
        {"AgentContainingPos('crate', {x = 0.51, y = 0, z = 0})", "false"},
        {"AgentContainingPos('turned', {x = 0, y = 0, z = 3.9})", "true"},
        {"AgentContainingPos('turned', {x = 0.9, y = 0, z = 3})", "false"},
        {"AgentContainingPos('plain', {x = 0, y = 0, z = -3})", "false"},
        {"AgentCollide('crate', 'overlap')", "true"},
        {"AgentCollide('crate', 'apart')", "false"},
        {"AgentCollide('crate', 'plain')", "false"},
        {"AgentCollide('crate', 'nobody')", "false"},
        {"AgentContaining('crate', 'small')", "true"},
        {"AgentContaining('small', 'crate')", "false"},
        {"AgentContaining('crate', 'overlap')", "false"},
        {"AgentContaining('plain', 'crate')", "false"},
    });
}

TEST_F(AgentScreenFunctions, TheDistanceToAProjectedBoxIsZeroInsideAndToItsOutlineOutside) {
    AddScene("dist.scene", {{"target", {0, 0, 0}},
                            {"behind", {0, 0, -20}},
                            {"straddle", {0, 0, -10}},
                            {"plain", {3, 0, 0}, scenetest::kPlainClassFile}});
    AddScene("dark.scene", {{"lost", {0, 0, 0}}}, 1000, false);
    // The target's front face covers x 0.5 -+ 0.035737 and y 0.5 -+ 0.063532.
    ExpectAll({
        {"AgentDistanceToScreenPos('target', {x = 0.5, y = 0.5, z = 0})", "0.000"},
        {"AgentDistanceToScreenPos('target', {x = 0.635737, y = 0.5, z = 7})", "0.100"},
        {"AgentDistanceToScreenPos('target', {x = 0.5, y = 0.336468, z = 0})", "0.100"},
        {"AgentDistanceToScreenPos('target', {x = 0.565737, y = 0.603532, z = 0})", "0.050"},
        {"AgentDistanceToScreenPos('behind', {x = 0.5, y = 0.5, z = 0})", "0.000"},
        // Around the camera: clipped at the plane just in front, it covers the centre.
        {"AgentDistanceToScreenPos('straddle', {x = 0.5, y = 0.5, z = 0})", "0.000"},
        {"AgentDistanceToScreenPos('plain', {x = 0.5, y = 0.5, z = 0})", "inf"},
        {"AgentDistanceToScreenPos('lost', {x = 0.5, y = 0.5, z = 0})", "inf"},
        {"AgentDistanceToScreenPos('nobody', {x = 0.5, y = 0.5, z = 0})", "inf"},
    });
}

TEST_F(AgentScreenFunctions, ScreenAndCursorPositionsBecomeWorldPoints) {
    AddScene("move.scene", {{"mover", {1, 0, 0}},
                            {"rock", {0, 0, 0}},
                            {"holder", {10, 0, 0}, picktest::kBoxClass, kQuarterTurnY},
                            {"child", {0, 0, 0}},
                            {"side_cam", {0, 0, -20}, picktest::kCameraClass}});
    AddScene("dark.scene", {{"lost", {0, 0, 0}}}, 1000, false);
    ExpectAll({
        // The near plane (0.01) by default; the agent is not moved.
        {"AgentGetWorldPosFromScreenPos('mover', {x = 0.5, y = 0.5})", "(0.000, 0.000, -9.990)"},
        {"AgentGetWorldPosFromScreenPos('mover', {x = 0.5, y = 0.5}, 5)", "(0.000, 0.000, -5.000)"},
        {"AgentGetWorldPosFromScreenPos('mover', {x = 0.25, y = 0.5}, 10)", "(3.682, 0.000, 0.000)"},
        {"AgentGetWorldPosFromScreenPos('lost', {x = 0.5, y = 0.5})", "nil"},
        {"AgentGetWorldPosFromScreenPos('nobody', {x = 0.5, y = 0.5})", "nil"},
        {"select('#', AgentSetWorldPosFromLogicalScreenPos('nobody', {x = 0.5, y = 0.5}))", "0.000"},
    });
    EXPECT_EQ(PositionOf("mover"), "(1.000, 0.000, 0.000)");

    struct Move {
        const char* call;
        const char* position;
    } moves[] = {
        // No depth, or one below 0.001: the agent's own distance (10).
        {"AgentSetWorldPosFromScreenPos('mover', {x = 0.25, y = 0.5})", "(3.682, 0.000, 0.000)"},
        {"AgentSetWorldPosFromScreenPos('mover', {x = 0.25, y = 0.5}, 0.0005)", "(3.682, 0.000, 0.000)"},
        // Below the near plane: the near plane.
        {"AgentSetWorldPosFromScreenPos('mover', {x = 0.25, y = 0.5}, 0.005)", "(0.004, 0.000, -9.990)"},
        {"AgentSetWorldPosFromScreenPos('mover', {x = 0.25, y = 0.5}, 4)", "(1.473, 0.000, -6.000)"},
        // A fourth argument names the camera; the screen form ignores it.
        {"AgentSetWorldPosFromLogicalScreenPos('mover', {x = 0.5, y = 0.5}, 5, 'side_cam')",
         "(0.000, 0.000, -15.000)"},
        {"AgentSetWorldPosFromScreenPos('mover', {x = 0.5, y = 0.5}, 5, 'side_cam')",
         "(0.000, 0.000, -5.000)"},
        {"AgentSetWorldPosFromLogicalScreenPos('mover', {x = 0.5, y = 0.5}, 5)", "(0.000, 0.000, -5.000)"},
        // A fourth agent without a camera: the agent stays.
        {"AgentSetWorldPosFromLogicalScreenPos('mover', {x = 0.5, y = 0.5}, 5, 'rock')",
         "(1.000, 0.000, 0.000)"},
    };
    for (const Move& m : moves) {
        Place("mover", Vector3(1, 0, 0));
        Run(m.call);
        EXPECT_EQ(PositionOf("mover"), m.position) << m.call;
    }

    // An attached agent lands on the world point through its turned parent.
    Agent::AttachToNode(scenetest::Find("child"), scenetest::Find("holder")->GetNode(), true);
    PropertySet::FlushPendingCallbacks();
    ASSERT_EQ(scenetest::Find("child")->GetNode()->GetParent(), scenetest::Find("holder")->GetNode());
    Run("AgentSetWorldPosFromScreenPos('child', {x = 0.25, y = 0.5}, 10)");
    EXPECT_EQ(PositionOf("child"), "(3.682, 0.000, 0.000)");

    // The first cursor's pixel, clamped to the viewport, at the agent's depth.
    Place("mover", Vector3(0, 0, 0));
    PointCursor(400, 450);
    EXPECT_EQ(Eval("AgentGetWorldPosFromCursorPos('mover')"), "(3.682, 0.000, 0.000)");
    PointCursor(-100, 450);
    EXPECT_EQ(Eval("AgentGetWorldPosFromCursorPos('mover')"), "(7.364, 0.000, 0.000)");
    EXPECT_EQ(PositionOf("mover"), "(0.000, 0.000, 0.000)");
    Run("AgentSetWorldPosFromCursorPos('mover')");
    EXPECT_EQ(PositionOf("mover"), "(7.364, 0.000, 0.000)");
    EXPECT_EQ(Eval("AgentGetWorldPosFromCursorPos('lost')"), "nil");
    EXPECT_EQ(Eval("AgentGetWorldPosFromCursorPos('nobody')"), "nil");
}

// The shared routines under those functions: a viewport position clamped to
// the 1600 x 900 viewport on each side before it becomes a world point, and
// one box edge clipped at the plane just in front of the camera.
TEST_F(AgentScreenFunctions, ScreenPositionsClampAndBoxEdgesClipAtTheNearDepth) {
    AddScene("clip.scene", {{"mover", {0, 0, 0}}});
    AddScene("dark.scene", {{"lost", {0, 0, 0}}}, 1000, false);
    Agent* mover = scenetest::Find("mover");
    ASSERT_NE(mover, nullptr);
    const auto at = [&](int32_t x, int32_t y) {
        Vector3 out(99, 99, 99);
        EXPECT_TRUE(ScreenPosToWorld(mover, x, y, 10.0f, out)) << x << ", " << y;
        return out;
    };
    const struct {
        int32_t x, y, clampedX, clampedY;
    } clamps[] = {{-50, 450, 0, 450}, {2000, 450, 1600, 450}, {800, -30, 800, 0}, {800, 5000, 800, 900},
                  {-1, -1, 0, 0}, {400, 300, 400, 300}};
    for (const auto& c : clamps) {
        const Vector3 got = at(c.x, c.y), want = at(c.clampedX, c.clampedY);
        EXPECT_EQ(got.x, want.x) << c.x << ", " << c.y;
        EXPECT_EQ(got.y, want.y) << c.x << ", " << c.y;
        EXPECT_EQ(got.z, want.z) << c.x << ", " << c.y;
    }
    EXPECT_NEAR(at(0, 450).x, 7.364f, 0.001f) << "the viewport's left edge at depth 10";
    Vector3 unused;
    EXPECT_FALSE(ScreenPosToWorld(scenetest::Find("lost"), 0, 0, 1.0f, unused)) << "no active camera";
    EXPECT_FALSE(ScreenPosToWorld(nullptr, 0, 0, 1.0f, unused));

    Camera* camera = Camera::FindForAgent(scenetest::Find("clip.scene_cam"));
    ASSERT_NE(camera, nullptr);
    // Corners in the camera's space; their projections are stand-ins.
    const Vector3 corners[4] = {{4, 0, 2}, {0, 0, -2}, {1, 1, -0.5f}, {1, 1, 3}};
    const Vector3 projected[4] = {{10, 20, 2}, {30, 40, -2}, {50, 60, -0.5f}, {70, 80, 3}};
    Vector3 points[6];
    Vector3 sum;
    int32_t count = 0;
    ClipBoxEdgeToScreen(camera, 1, 2, sum, count, points, corners, projected);
    EXPECT_EQ(count, 0) << "both corners behind";
    EXPECT_EQ(sum.x, 0.0f);
    EXPECT_EQ(sum.y, 0.0f);
    ClipBoxEdgeToScreen(camera, 0, 3, sum, count, points, corners, projected);
    ASSERT_EQ(count, 2) << "both in front";
    EXPECT_EQ(points[0].x, 10.0f);
    EXPECT_EQ(points[1].y, 80.0f);
    EXPECT_EQ(sum.x, 80.0f);
    // Depths 2 and -2: the crossing lies 0.49975 of the way from the front.
    ClipBoxEdgeToScreen(camera, 1, 0, sum, count, points, corners, projected);
    ASSERT_EQ(count, 4);
    EXPECT_EQ(points[2].x, 10.0f) << "the front corner first";
    const Vector3 crossing = corners[0] + (corners[1] - corners[0]) * 0.49975f;
    EXPECT_NEAR(crossing.z, kBoxClipDepth, 1e-6f);
    const Vector3 expected =
        camera->WorldToScreenUnchecked(crossing * Agent::GetGlobalTransform(camera->GetAgent()));
    EXPECT_NEAR(points[3].x, expected.x, 1e-4f);
    EXPECT_NEAR(points[3].y, expected.y, 1e-4f);
    EXPECT_EQ(points[3].z, 0.0f);
    EXPECT_NEAR(sum.x, 90.0f + expected.x, 1e-3f);
    // Without a render device the clipped point projects as the checked
    // projection does: the zero vector, next to the front corner's own.
    SetViewport(false);
    ClipBoxEdgeToScreen(camera, 1, 0, sum, count, points, corners, projected);
    SetViewport(true);
    ASSERT_EQ(count, 6);
    EXPECT_EQ(points[4].x, 10.0f);
    EXPECT_EQ(points[5].x, 0.0f);
    EXPECT_EQ(points[5].y, 0.0f);
    EXPECT_NEAR(sum.x, 100.0f + expected.x, 1e-3f);
}

TEST_F(AgentScreenFunctions, VisibilityAreaOcclusionAndTheSelectableKey) {
    StoreBoxClass("class_pick_wall.prop", Vector3(-3, -3, -0.1f), Vector3(3, 3, 0.1f));
    AddScene("vis.scene", {{"target", {0, 0, 0}},
                           {"behind", {0, 0, -30}},
                           {"wall", {0, 0, -4}, "class_pick_wall.prop"},
                           {"plain", {0, 0, 0}, scenetest::kPlainClassFile}});
    ExpectAll({
        {"AgentIsOnScreen('target')", "true"},
        {"AgentIsOnScreen('behind')", "false"},
        {"AgentIsOnScreen('plain')", "false"},
        {"AgentIsOnScreen('nobody')", "false"},
        {"AgentScreenArea('behind')", "0.000"},
        {"AgentScreenArea('plain')", "0.000"},
        {"AgentScreenArea('nobody')", "0.000"},
        {"AgentSelectionIsOccluded('target')", "true"},
        {"AgentSelectionIsOccluded('wall')", "false"},
        {"AgentSelectionIsOccluded('plain')", "false"},
        {"AgentSelectionIsOccluded('nobody')", "false"},
    });
    // The front face's outline: 2 x 0.035737 by 2 x 0.063532.
    ASSERT_EQ(luaL_loadstring(L, "return AgentScreenArea('target')"), LUA_OK);
    ASSERT_EQ(lua_pcallk(L, 0, 1, 0, 0, nullptr), LUA_OK);
    EXPECT_NEAR(lua_tonumber(L, -1), 4.0f * 0.035737f * 0.063532f, 2e-5f);
    lua_settop(L, 0);

    // The key is written into the agent's own set; a set without it anywhere gains none.
    Run("AgentSetSelectable('target', false)");
    Run("AgentSetSelectable('plain', false)");
    PropertySet::FlushPendingCallbacks();
    PropertySet* target = scenetest::Find("target")->mhAgentProps.GetObject()->GetRedirectTarget();
    ASSERT_NE(target, nullptr);
    EXPECT_TRUE(target->ExistKey(Selectable::kGameSelectableKey, false));
    EXPECT_FALSE(Selectable::FindForAgent(scenetest::Find("target"))->IsGameSelectable());
    EXPECT_FALSE(
        scenetest::Find("plain")->mhAgentProps.GetObject()->ExistKey(Selectable::kGameSelectableKey, true));
    OpenWindow();
    EXPECT_EQ(Eval("AgentsAtLogicalScreenPos({x = 0.5, y = 0.5})"), "[wall]");
    Run("AgentSetSelectable('target', true)");
    PropertySet::FlushPendingCallbacks();
    EXPECT_EQ(Eval("AgentsAtLogicalScreenPos({x = 0.5, y = 0.5})"), "[wall, target]");
}
