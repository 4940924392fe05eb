// The walk-box script functions on the demo's walk boxes (two rooms joined
// by a corridor, converted from the demo's source): triangles switched by
// index and around an agent's selection box with and without a margin,
// positions validated and snapped, a vertex moved, the point under a placed
// cursor; the box-overlap and nearest-point-to-line queries behind them.
#include <gtest/gtest.h>

#include <string>

#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/resource/tree/resourcedirectory.h"
#include "gameengine/scene/world/walk/walkboxes.h"
#include "scene/luapicktest.h"
#include "support/demodata.h"

namespace luawalkboxes_test {

// A point of the corridor's middle triangles, and one of the triangles
// beside them.
const Vector3 kCorridorMiddle(5.5f, 0.0f, 1.5f);
const Vector3 kCorridorBeside(4.5f, 0.0f, 1.5f);

bool Near(const Vector3& a, const Vector3& b) { return (a - b).LengthSquared() < 1e-10f; }

}  // namespace luawalkboxes_test

namespace lwb = luawalkboxes_test;

#if defined(QV_QVMETA_CONVERT)

class WalkBoxFunctions : public PickTest {
protected:
    void SetUp() override {
        PickTest::SetUp();
        const std::string path = std::string(folder.Folder().c_str()) + "demo_walk.wbox";
        ASSERT_EQ(demodata::Convert(demodata::DemoFile("demo_walk.wbox.json"), path), 0);
        ResourceDirectory::RefreshAll();
        boxes = Handle<WalkBoxes>(ResourceAddress(Symbol("demo_walk.wbox")), GetMetaClassDescription<WalkBoxes>());
        ASSERT_NE(boxes.GetObject(), nullptr);
        ASSERT_GT(Boxes().mTris.GetSize(), 3);
        // The file keeps one triangle disabled; the tests start from none.
        Boxes().EnableAll();
    }
    void TearDown() override {
        boxes.Clear();
        PickTest::TearDown();
    }

    WalkBoxes& Boxes() { return *boxes.GetObject(); }
    int32_t DisabledCount() {
        int32_t n = 0;
        for (const WalkBoxes::Tri& tri : Boxes().mTris)
            n += tri.mFlags.Test(WalkBoxes::eTri_Disabled) ? 1 : 0;
        return n;
    }
    std::string Valid(const Vector3& p) {
        return Eval("WalkBoxesValidatePosition('demo_walk.wbox', Vector(" + std::to_string(p.x) + ", " +
                    std::to_string(p.y) + ", " + std::to_string(p.z) + "))");
    }
    // The centre of a triangle: inside it and in no other.
    Vector3 Centre(int32_t tri) {
        return (Boxes().GetVertPos(tri, 0) + Boxes().GetVertPos(tri, 1) + Boxes().GetVertPos(tri, 2)) *
               (1.0f / 3.0f);
    }
    // The scene's walk boxes as its "Walk Boxes" key sets them.
    void UseAsSceneWalkBoxes(Scene* scene) {
        scene->mSettings.mhWalkBoxes = boxes;
        boxes.GetObjectInfo()->AdjustLockCount(1);
    }

    Handle<WalkBoxes> boxes;
};

TEST_F(WalkBoxFunctions, TrianglesAreSwitchedByIndexAndValidationSkipsDisabledOnes) {
    const std::string count = std::to_string(Boxes().mTris.GetSize());
    const Vector3 inTwo = Centre(2);
    EXPECT_EQ(Valid(inTwo), "true");
    Run("WalkBoxesDisableTri('demo_walk.wbox', 2.9)");
    EXPECT_TRUE(Boxes().mTris[2].mFlags.Test(WalkBoxes::eTri_Disabled)) << "2.9 is triangle 2";
    EXPECT_EQ(DisabledCount(), 1);
    EXPECT_EQ(Valid(inTwo), "false") << "no enabled triangle holds the point";
    Run("WalkBoxesDisableTri('demo_walk.wbox', " + count + ") WalkBoxesDisableTri('demo_walk.wbox', -1)");
    EXPECT_EQ(DisabledCount(), 1) << "indices out of range change nothing";
    Run("WalkBoxesDisableTri('demo_walk.wbox', 2, false)");
    EXPECT_EQ(DisabledCount(), 0);
    EXPECT_EQ(Valid(inTwo), "true");
    EXPECT_EQ(Eval("WalkBoxesValidatePosition('nowhere.wbox', Vector(5.5, 0, 1.5))"), "false");
    EXPECT_EQ(Valid(Vector3(5.5f, 0.0f, 2.5f)), "false") << "beside the corridor";
}

TEST_F(WalkBoxFunctions, TheAreaAroundAnAgentFollowsItsBoxAndMargin) {
    StoreBoxClass("class_crate.prop", Vector3(-0.25f, -0.5f, -0.25f), Vector3(0.25f, 1.0f, 0.25f));
    ASSERT_NE(AddScene("yard", {{"crate", lwb::kCorridorMiddle, "class_crate.prop"}}), nullptr);
    struct Step {
        const char* chunk;
        const char* middle;
        const char* beside;
    };
    const Step steps[] = {
        {"WalkBoxesDisableAreaAroundAgent('demo_walk.wbox', 'crate')", "false", "true"},
        {"WalkBoxesEnableAll('demo_walk.wbox')", "true", "true"},
        {"WalkBoxesDisableAreaAroundAgent('demo_walk.wbox', 'crate', 0.5)", "false", "false"},
        // Enabling uses the box without margin: the triangles beside stay off.
        {"WalkBoxesEnableAreaAroundAgent('demo_walk.wbox', 'crate')", "true", "false"},
        {"WalkBoxesDisableTri('demo_walk.wbox', 2) WalkBoxesEnableAll('demo_walk.wbox')", "true", "true"},
        {"WalkBoxesDisableAreaAroundAgent('demo_walk.wbox', 'crate', Vector(1.5, 0, 0))", "false", "false"},
        {"WalkBoxesEnableAll('demo_walk.wbox')", "true", "true"},
        {"WalkBoxesDisableAreaAroundAgent('demo_walk.wbox', 'nobody', 0.5)", "true", "true"},
    };
    for (const Step& step : steps) {
        Run(step.chunk);
        EXPECT_EQ(Valid(lwb::kCorridorMiddle), step.middle) << step.chunk;
        EXPECT_EQ(Valid(lwb::kCorridorBeside), step.beside) << step.chunk;
    }
    EXPECT_EQ(DisabledCount(), 0) << "EnableAll clears what DisableTri and the areas set";
}

TEST_F(WalkBoxFunctions, PositionsSnapOntoTheEnabledTrianglesOfTheChosenWalkBoxes) {
    Scene* scene = AddScene("yard", {});
    ASSERT_NE(scene, nullptr);
    UseAsSceneWalkBoxes(scene);
    ExpectAll({
        {"WalkBoxesPosOnWalkBoxes(Vector(5.5, 3, 1.5), 0, 'demo_walk.wbox')", "(5.500, 0.000, 1.500)"},
        // Beyond every triangle: the nearest corner, of the second room.
        {"WalkBoxesPosOnWalkBoxes(Vector(5.5, 3, 5), 0, 'demo_walk.wbox', -1)", "(7.000, 0.000, 3.000)"},
        // Two arguments: the bottom scene's walk boxes; one: none at all.
        {"WalkBoxesPosOnWalkBoxes(Vector(5.5, 3, 1.5), 0)", "(5.500, 0.000, 1.500)"},
        {"WalkBoxesPosOnWalkBoxes(Vector(5.5, 3, 1.5))", "(0.000, 0.000, 0.000)"},
        {"WalkBoxesPosOnWalkBoxes(Vector(5.5, 3, 1.5), 0, 'nowhere.wbox')", "(0.000, 0.000, 0.000)"},
    });
}

TEST_F(WalkBoxFunctions, AVertexMovesOnlyWithinTheVertexArray) {
    const int32_t count = Boxes().mVerts.GetSize();
    const Vector3 last = Boxes().mVerts[count - 1].mPos;
    Run("WalkBoxesSetVertexPos('demo_walk.wbox', " + std::to_string(count) + ", Vector(1, 2, 3))");
    EXPECT_EQ(Boxes().mVerts[count - 1].mPos, last) << "the count is out of range";
    const int32_t normals = Boxes().mNormals.GetSize();
    Run("WalkBoxesSetVertexPos('demo_walk.wbox', " + std::to_string(count - 1) + ".7, Vector(1, 2, 3))");
    EXPECT_EQ(Boxes().mVerts[count - 1].mPos, Vector3(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(Boxes().mNormals.GetSize(), normals) << "nothing is recomputed";
}

TEST_F(WalkBoxFunctions, TheClickPositionIsWhereTheCursorsRayMeetsTheWalkBoxes) {
    OpenWindow();
    Scene* scene = AddScene("yard", {});
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(Eval("WalkBoxesGetClickPos()"), "nil") << "the scene has no walk boxes";
    UseAsSceneWalkBoxes(scene);
    // The camera straight above the corridor, looking down.
    Quaternion down;
    down.SetEuler(1.5707964f, 0.0f, 0.0f);
    scenetest::Find("yard_cam")->GetNode()->SetLocalTransform(Transform(down, Vector3(5.5f, 10.0f, 1.5f)));
    PointCursor(800, 450);
    ExpectAll({
        {"WalkBoxesGetClickPos()", "(5.500, 0.000, 1.500)"},
        {"WalkBoxesGetClickPos('demo_walk.wbox')", "(5.500, 0.000, 1.500)"},
        {"WalkBoxesGetClickPos(nil, AgentFind('yard_cam'))", "(5.500, 0.000, 1.500)"},
        {"WalkBoxesGetClickPos(nil, 'nowhere')", "nil"},
        {"WalkBoxesGetClickPos('nowhere.wbox')", "nil"},
    });
}

#endif

// The queries behind the area and click functions on one unit square of two
// triangles in the plane y = 0.
TEST(WalkBoxesQueries, BoxOverlapAndTheNearestPointToALine) {
    WalkBoxes boxes;
    boxes.AddTri(Vector3(0, 0, 0), Vector3(0, 0, 1), Vector3(1, 0, 0), false);
    boxes.AddTri(Vector3(1, 0, 0), Vector3(0, 0, 1), Vector3(1, 0, 1), false);
    struct BoxCase {
        BoundingBox box;
        Vector3 position;
        int32_t disabled;
        const char* why;
    };
    const BoxCase cases[] = {
        {{Vector3(-0.1f, -0.1f, -0.1f), Vector3(0.1f, 0.1f, 0.1f)}, Vector3(), 1, "around the first corner"},
        {{Vector3(-0.1f, -0.1f, -0.1f), Vector3(0.1f, 0.1f, 0.1f)}, Vector3(0.5f, 0, 0.5f), 2, "on the diagonal"},
        {{Vector3(-0.1f, 0.05f, -0.1f), Vector3(0.1f, 0.2f, 0.1f)}, Vector3(0.5f, 0, 0.5f), 0, "above the plane"},
        {{Vector3(-0.1f, -0.1f, -0.1f), Vector3(0.1f, 0.1f, 0.1f)}, Vector3(0.8f, 0, 0.8f), 1, "inside the second"},
        // Near the first triangle's hypotenuse but on the second's side only
        // by the separating axis of that edge.
        {{Vector3(-0.05f, -0.1f, -0.05f), Vector3(0.05f, 0.1f, 0.05f)}, Vector3(0.6f, 0, 0.6f), 1, "past the edge"},
        {{Vector3(-0.1f, -0.1f, -0.1f), Vector3(0.1f, 0.1f, 0.1f)}, Vector3(3, 0, 3), 0, "far away"},
    };
    for (const BoxCase& c : cases) {
        boxes.EnableAll();
        boxes.SetTrianglesInBoxEnabled(c.box, Quaternion(), c.position, false);
        int32_t disabled = 0;
        for (const WalkBoxes::Tri& tri : boxes.mTris)
            disabled += tri.mFlags.Test(WalkBoxes::eTri_Disabled) ? 1 : 0;
        EXPECT_EQ(disabled, c.disabled) << c.why;
    }
    boxes.EnableAll();

    Vector3 out(7, 7, 7);
    EXPECT_TRUE(boxes.GetNearestPointToLine(Vector3(0.25f, 5, 0.25f), Vector3(0, -1, 0), 0, &out, false));
    EXPECT_TRUE(lwb::Near(out, Vector3(0.25f, 0, 0.25f)));
    EXPECT_TRUE(boxes.GetNearestPointToLine(Vector3(3, 1, 0.5f), Vector3(0, -1, 0), 0, &out, false));
    EXPECT_TRUE(lwb::Near(out, Vector3(1, 0, 0.5f))) << "off the triangles: the nearest edge point";
    EXPECT_FALSE(boxes.GetNearestPointToLine(Vector3(0.25f, 5, 0.25f), Vector3(0, -1, 0), 0, &out, false, 1.0f))
        << "the plane lies beyond the height limit";
    EXPECT_FALSE(boxes.GetNearestPointToLine(Vector3(0.25f, 5, 0.25f), Vector3(1, 0, 0), 0, &out, false))
        << "parallel to every triangle";
    WalkBoxes empty;
    out = Vector3(7, 7, 7);
    EXPECT_FALSE(empty.GetNearestPointToLine(Vector3(), Vector3(0, -1, 0), 0, &out, false));
    EXPECT_EQ(out, Vector3(7, 7, 7));
}
