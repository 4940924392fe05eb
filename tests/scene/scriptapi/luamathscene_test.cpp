// The segment tests against what a scene holds, from Lua over real scenes:
// an agent's selection box (as stored, untransformed) by outcodes and face
// crossings, and the scene's physics world by its closest hit, with the nil
// answers for a missing agent, selectable, scene or world.
#include <gtest/gtest.h>

#include "gameengine/scene/physics/physicsworld.h"
#include "scene/luapicktest.h"
#include "scene/tools/boxworld.h"

using picktest::Placed;

class MathSceneFunctions : public PickTest {
protected:
    void SetUp() override {
        PickTest::SetUp();
        PhysicsWorld::InstallAllocator();
        PhysicsWorld::Install();
    }
};

// The box runs from (-1, 0, -1) to (1, 2, 1) whatever the agent's placement.
TEST_F(MathSceneFunctions, SegmentsAgainstTheSelectionBox) {
    StoreBoxClass("class_math_box.prop", Vector3(-1, 0, -1), Vector3(1, 2, 1));
    AddScene("boxes.scene",
             {{"box", {50, 0, 0}, "class_math_box.prop"}, {"plain", {0, 0, 0}, scenetest::kPlainClassFile}});
    ExpectAll({
        // Starting inside, or on a face, is a hit at the origin.
        {"MathRayAgentIntersect(Vector(0, 1, 0), Vector(0, 0, 10), 'box')", "0.000"},
        {"MathRayAgentIntersect(Vector(1, 1, 0), Vector(10, 0, 0), 'box')", "0.000"},
        // Ending inside is a hit at the end.
        {"MathRayAgentIntersect(Vector(0, 1, -5), Vector(0, 0, 5), 'box')", "1.000"},
        // Crossing the box: the near face's fraction.
        {"MathRayAgentIntersect(Vector(0, 1, -5), Vector(0, 0, 10), 'box')", "0.400"},
        {"MathRayAgentIntersect(Vector(-3, 1, -3), Vector(6, 0, 6), 'box')", "0.333"},
        {"MathRayAgentIntersect(Vector(0, 10, 0), Vector(0, -20, 0), 'box')", "0.400"},
        // Both ends beyond the same face, or passing beside the box.
        {"MathRayAgentIntersect(Vector(0, 3, -5), Vector(0, 0, 10), 'box')", "nil"},
        {"MathRayAgentIntersect(Vector(-5, 1, 3), Vector(10, 0, 10), 'box')", "nil"},
        // The segment stops short of the box.
        {"MathRayAgentIntersect(Vector(0, 1, -5), Vector(0, 0, 3), 'box')", "nil"},
        // Ends beyond different faces, the segment cutting past a corner.
        {"MathRayAgentIntersect(Vector(-3, 1, 0), Vector(3, 0, -3), 'box')", "nil"},
        {"MathRayAgentIntersect({x = 0, y = 1, z = -5}, {z = 10}, 'box')", "0.400"},
        {"MathRayAgentIntersect(Vector(0, 1, 0), Vector(0, 0, 1), 'plain')", "nil"},
        {"MathRayAgentIntersect(Vector(0, 1, 0), Vector(0, 0, 1), 'nobody')", "nil"},
        {"MathRayAgentIntersect(Vector(0, 1, 0), Vector(0, 0, 1))", "nil"},
    });
}

TEST_F(MathSceneFunctions, SegmentsAgainstThePhysicsWorld) {
    Scene* solid = AddScene("solid.scene", {});
    Scene* empty = AddScene("empty.scene", {});
    ASSERT_NE(solid, nullptr);
    PhysicsWorld* world = PhysicsWorld::Get(solid, true);
    ASSERT_NE(world, nullptr);
    const std::vector<char> data = SerializedBoxWorld(10.0f);
    ASSERT_TRUE(world->LoadPhysicsData(data.data(), int32_t(data.size())));
    ExpectAll({
        // The box's near face is at z = 9.
        {"MathRaySceneIntersect(Vector(0, 0, 0), Vector(0, 0, 20), 'solid.scene')", "0.450"},
        {"MathRaySceneIntersect(Vector(0, 0, 0), Vector(0, 0, 20), 'solid')", "0.450"},
        {"MathRaySceneIntersect(Vector(0, 0, 0), Vector(0, 0, 5), 'solid.scene')", "nil"},
        {"MathRaySceneIntersect(Vector(5, 0, 0), Vector(0, 0, 20), 'solid.scene')", "nil"},
        // A scene without a world is not given one.
        {"MathRaySceneIntersect(Vector(0, 0, 0), Vector(0, 0, 20), 'empty.scene')", "nil"},
        {"MathRaySceneIntersect(Vector(0, 0, 0), Vector(0, 0, 20), 'missing.scene')", "nil"},
        {"MathRaySceneIntersect(Vector(0, 0, 0), Vector(0, 0, 20))", "nil"},
    });
    EXPECT_EQ(PhysicsWorld::Get(empty, false), nullptr);
}
