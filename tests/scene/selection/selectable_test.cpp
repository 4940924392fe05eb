// Selectables: the list order (blockers, game-selectable, the rest), the box
// widening at set-up, pixel and logical picking with scene priorities, the
// screen hull of boxes behind or beside the camera, occlusion, and the
// game window's picking through them.
#include <gtest/gtest.h>

#include <memory>

#include "gameengine/app/shell/input/cursor.h"
#include "gameengine/app/shell/window/gamewindow.h"
#include "gameengine/app/shell/input/inputagent.h"
#include "gameengine/core/math/geometry.h"
#include "gameengine/meta/system/types/metamath.h"
#include "gameengine/scene/world/cameras/camera.h"
#include "gameengine/scene/world/cameras/cameralayer.h"
#include "gameengine/scene/selection/selectable.h"
#include "gameengine/script/runtime/objects/locationinfo.h"
#include "scene/scenetest.h"

namespace selectable_test {

// SetUp stores a property set under each of these two names, with the camera or the selectable
// module's defaults as its parent. The scenes built below then name them as the classes of their
// agents, so a test gets a working camera or selection box without setting keys of its own.
const char* const kSelCameraClass = "class_sel_camera.prop";
const char* const kSelBoxClass = "class_sel_box.prop";

// One agent to place: its name, start position and class file. The pointers are not owned, so the
// strings must outlive the entry. Leaving out the class gives a plain selection box.
struct SelPlaced {
    const char* name;
    Vector3 position;
    const char* cls = kSelBoxClass;
};

}  // namespace selectable_test

using namespace selectable_test;

// Builds small scenes whose geometry can be worked out by hand. The viewport is 1600 by 900 and
// each scene's camera sits at z = -10 looking along +z, so a box at the origin lies under pixel
// (800, 450), which is logical position (0.5, 0.5). Tests call AddScene first, then look entries
// up by agent name, change them through SetKey or Move, and pick again. The selectable list is
// static state shared by the tests, which is why TearDown checks that it ends up empty.
class Selectables : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        CameraViewport viewport;
        viewport.mbDeviceExists = true;
        viewport.mWidth = 1600;
        viewport.mHeight = 900;
        CameraViewport::Set(viewport);
        // The module default files have to exist before the loop below, because the class sets
        // name them as parents.
        Camera::WriteDefaultFile(location.get());
        Selectable::WriteDefaultFile(location.get());
        for (auto [cls, module] : {std::pair{kSelCameraClass, Camera::kModuleFile},
                                   std::pair{kSelBoxClass, Selectable::kModuleFile}}) {
            PropertySet set;
            set.AddParent(scripttest::NamedSet(module));
            StoreSet(cls, set);
        }
        // The routines are registered before a scene is added, since they are what turns an agent
        // with these modules in its class into one with a camera or a selectable.
        AgentModules::SetSetupRoutine("Camera", &Camera::SetupAgentModule);
        AgentModules::SetSetupRoutine("Selectable", &Selectable::SetupAgent);
        SceneCameras::Install();
    }
    // The base class goes first so that the scenes and their agents are gone before the set-up
    // routine and the cameras are taken away. The count at the end catches a selectable that
    // outlived its agent, which would otherwise show up in the picks of a later test.
    void TearDown() override {
        SceneTest::TearDown();
        AgentModules::SetSetupRoutine("Selectable", nullptr);
        SceneCameras::Shutdown();
        CameraViewport::Set(CameraViewport());
        EXPECT_EQ(Selectable::GetSelectableList().GetCount(), 0);
    }

    // A scene with a camera at (0, 0, -10) looking along +z and the placed
    // agents; the camera is made active.
    Scene* AddScene(const char* name, const std::vector<SelPlaced>& agents, int32_t priority = 0,
                    const char* cameraName = nullptr) {
        // This scene is only the source for the stored file. It is released on return, and callers
        // get the separate scene that AddNow brings in under the same name.
        auto scene = std::make_unique<Scene>();
        scene->mName = name;
        scene->AddAgentInfo(String(name), scripttest::NamedSet(scenetest::kPlainClassFile));
        std::vector<SelPlaced> all = agents;
        // Without an explicit name the camera is called after its scene, so "window.scene" gets
        // "window.scene_cam". The string must stay alive until the loop is done, as the entry
        // inserted below keeps only its character pointer.
        const std::string camera = cameraName ? cameraName : std::string(name) + "_cam";
        all.insert(all.begin(), SelPlaced{camera.c_str(), Vector3(0, 0, -10), kSelCameraClass});
        for (const SelPlaced& p : all) {
            Scene::AgentInfo* info = scene->AddAgentInfo(String(p.name), scripttest::NamedSet(p.cls));
            // The position travels in the agent's scene properties, so it has to be set before
            // StoreScene. Setting it afterwards would leave the added agent without it.
            info->mAgentSceneProps.SetKeyValue(
                Symbol(Scene::kStartLocationKey),
                LocationInfo(String(""), Symbol(), Transform(Quaternion(), p.position)));
        }
        StoreScene(*scene);
        Scene* added = AddNow(name);
        EXPECT_NE(added, nullptr);
        // EXPECT_NE records the failure but does not stop, and ASSERT_NE cannot be used in a
        // function that returns a value, so the null case needs its own return.
        if (!added) return nullptr;
        added->SetPriority(priority);
        Agent* cam = scenetest::Find(camera.c_str());
        EXPECT_NE(cam, nullptr);
        SceneCameras::ActivateCamera(added, cam->GetNode()->GetObjData<Camera>(Symbol(), false));
        return added;
    }

    static Selectable* Of(const char* agent) { return Selectable::FindForAgent(scenetest::Find(agent)); }
    // A missed pick becomes "(none)", so a failed comparison prints a readable name instead of
    // dereferencing null.
    static std::string Name(Selectable* s) { return s ? scenetest::NameOf(s->GetAgent()) : "(none)"; }
    static std::vector<std::string> ListNames() {
        std::vector<std::string> out;
        for (Selectable* s = Selectable::GetSelectableList().GetHead(); s;
             s = Selectable::SelectableList::Next(s))
            out.push_back(Name(s));
        return out;
    }
    template <class T>
    static void SetKey(const char* agent, Symbol key, const T& value) {
        scenetest::Find(agent)->mhAgentProps.GetObject()->SetKeyValue(key, value);
        // Key changes reach the selectable through callbacks that may still be pending. Flushing
        // them here lets the caller check the list or the box on its next line.
        PropertySet::FlushPendingCallbacks();
    }
    // Replaces the whole local transform, so a rotation the agent had is lost. The frame number
    // advances too, which puts later queries in a new frame.
    static void Move(const char* agent, const Vector3& position) {
        Node* node = scenetest::Find(agent)->GetNode();
        node->SetLocalTransform(Transform(Quaternion(), position));
        ++scripttest::gFrameNumber;
    }
};

// The agents arrive as crate, blocker_wall, barrel and share one class, so nothing in their
// properties marks the wall as a blocker. A newly added game-selectable entry goes directly behind
// the blockers, which is why barrel ends up ahead of the older crate.
TEST_F(Selectables, BlockersLeadGameSelectableEntriesAndTheRestFollow) {
    AddScene("order.scene", {{"crate", {5, 0, 0}}, {"blocker_wall", {6, 0, 0}}, {"barrel", {7, 0, 0}}});
    EXPECT_EQ(ListNames(), (std::vector<std::string>{"blocker_wall", "barrel", "crate"}));
    // Not game-selectable: to the tail, out of reach of game-selectable picks.
    SetKey("barrel", Selectable::kGameSelectableKey, false);
    EXPECT_EQ(ListNames(), (std::vector<std::string>{"blocker_wall", "crate", "barrel"}));
    // The other two boxes stand at x = 5 and 6, clear of the centre pixel, so barrel is the only
    // candidate there. The two picks below therefore differ only in whether they demand
    // game-selectable entries.
    Move("barrel", {0, 0, 0});
    EXPECT_EQ(Selectable::GetNearestGameSelectableAtScreenPos(800, 450), nullptr);
    EXPECT_EQ(Name(Selectable::GetNearestAtScreenPos(800, 450, false, nullptr)), "barrel");
    // Back again: right behind the blockers.
    SetKey("barrel", Selectable::kGameSelectableKey, true);
    EXPECT_EQ(ListNames(), (std::vector<std::string>{"blocker_wall", "barrel", "crate"}));
}

// With both corners at zero the box has no volume, and set-up raises the maximum to 0.001 on each
// axis. Writing the same zero key later takes the value as it is, so the maximum falls back to
// zero.
TEST_F(Selectables, ADegenerateBoxIsWidenedOnlyAtSetUp) {
    PropertySet flat;
    flat.AddParent(scripttest::NamedSet(kSelBoxClass));
    flat.SetKeyValue(Selectable::kSelectionMinKey, Vector3());
    flat.SetKeyValue(Selectable::kSelectionMaxKey, Vector3());
    StoreSet("class_sel_flat.prop", flat);
    AddScene("flat.scene", {{"pebble", {0, 0, 0}, "class_sel_flat.prop"}});
    EXPECT_TRUE(scenetest::Near(Of("pebble")->mBoundingBox.mMax, Vector3(0.001f, 0.001f, 0.001f)));
    SetKey("pebble", Selectable::kSelectionMaxKey, Vector3());
    EXPECT_TRUE(scenetest::Near(Of("pebble")->mBoundingBox.mMax, Vector3()));
}

TEST_F(Selectables, PixelAndLogicalPicksFindTheNearestBox) {
    AddScene("pick.scene", {{"far", {0, 0, 5}}, {"near", {0, 0, 0}}, {"aside", {4, 0, 0}}});
    // Picks answer the camera's scene only through the ray: the centre pixel
    // and the centre of the viewport both see "near" first.
    EXPECT_EQ(Name(Selectable::GetNearestAtScreenPos(800, 450, true, nullptr)), "near");
    EXPECT_EQ(Name(Selectable::GetNearestAtLogicalScreenPos(0.5f, 0.5f, true, nullptr)), "near");
    SelectableHitSet hits;
    Selectable::CollectAtLogicalScreenPos(hits, 0.5f, 0.5f, true, nullptr);
    // Both "near" and "far" lie on the centre ray, while "aside" at x = 4 is missed. The set is
    // ordered by hit parameter, so its first entry is the nearest box.
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(scenetest::NameOf(hits.begin()->second.mpAgent.get()), "near");
    EXPECT_TRUE(Of("near")->IsUnderScreenPos(800, 450));
    EXPECT_TRUE(Of("near")->IsAtLogicalScreenPos(0.5f, 0.5f));
    EXPECT_FALSE(Of("aside")->IsUnderScreenPos(800, 450));
    EXPECT_FALSE(Of("aside")->IsAtLogicalScreenPos(0.5f, 0.5f));
    // Hidden agents and scenes with input off are passed over.
    Agent::SetHidden(scenetest::Find("near"), true);
    EXPECT_EQ(Name(Selectable::GetNearestAtScreenPos(800, 450, true, nullptr)), "far");
    // "near" and "far" share this scene, so turning its input off removes "far" as well, the one
    // box that was still being picked.
    scenetest::Find("near")->mpScene->mbInputEnabled = false;
    EXPECT_EQ(Selectable::GetNearestAtScreenPos(800, 450, true, nullptr), nullptr);
}

// The box reaches 20 units each way from the origin and so contains the camera at z = -10. The
// pixel pick finds no hit from inside, whereas the logical pick reports one at parameter exactly
// 0, ahead of boxes farther along the ray.
TEST_F(Selectables, ACameraInsideABoxMissesByPixelAndHitsAtZeroByLogicalPosition) {
    PropertySet wide;
    wide.AddParent(scripttest::NamedSet(kSelBoxClass));
    wide.SetKeyValue(Selectable::kSelectionMinKey, Vector3(-20, -20, -20));
    wide.SetKeyValue(Selectable::kSelectionMaxKey, Vector3(20, 20, 20));
    StoreSet("class_sel_wide.prop", wide);
    AddScene("inside.scene", {{"room", {0, 0, 0}, "class_sel_wide.prop"}});
    EXPECT_EQ(Selectable::GetNearestAtScreenPos(800, 450, true, nullptr), nullptr);
    EXPECT_FALSE(Of("room")->IsUnderScreenPos(800, 450));
    SelectableHitSet hits;
    Selectable::CollectAtLogicalScreenPos(hits, 0.5f, 0.5f, true, nullptr);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits.begin()->first, 0.0f);
    EXPECT_TRUE(Of("room")->IsAtLogicalScreenPos(0.5f, 0.5f));
}

// Both cameras stand at the same place, so the boxes lie on one ray with their front faces 9.5 and
// 14.5 units away. By distance alone low_box would win; priority 10 against 0 reverses that.
TEST_F(Selectables, TheHigherPriorityScenePicksFirstEvenWhenFarther) {
    AddScene("low.scene", {{"low_box", {0, 0, 0}}}, 0);
    AddScene("high.scene", {{"high_box", {0, 0, 5}}}, 10);
    EXPECT_EQ(Name(Selectable::GetNearestAtScreenPos(800, 450, true, nullptr)), "high_box");
    EXPECT_EQ(Name(Selectable::GetNearestAtLogicalScreenPos(0.5f, 0.5f, true, nullptr)), "high_box");
    // The newer scene's box is met first: the older scene's lower priority
    // is not even tried.
    SelectableHitSet hits;
    Selectable::PickAtScreenPos(hits, 800, 450, true, nullptr, false);
    EXPECT_EQ(hits.size(), 1u);
    // A scene filter keeps the pick in one scene.
    EXPECT_EQ(Name(Selectable::GetNearestAtScreenPos(800, 450, true, scenetest::Find("low_box")->mpScene)),
              "low_box");
}

// The boxes coincide, so both hits have the same parameter. The set holds one entry per parameter
// and a later hit does not replace the first, which makes list order decide between them.
TEST_F(Selectables, TwoHitsAtTheSameParameterKeepTheFirstFound) {
    AddScene("twins.scene", {{"twin_a", {0, 0, 0}}, {"twin_b", {0, 0, 0}}});
    SelectableHitSet hits;
    Selectable::PickAtScreenPos(hits, 800, 450, true, nullptr, true);
    ASSERT_EQ(hits.size(), 1u);
    // The newer game-selectable entry sits first in the list.
    EXPECT_EQ(Name(hits.begin()->second.mpSelectable.Get()), ListNames().front());
}

TEST_F(Selectables, TheScreenHullFollowsTheBoxAndTheView) {
    AddScene("hull.scene", {{"ahead", {0, 0, 0}}, {"behind", {0, 0, -10.2f}}, {"back", {0, 0, -30}}});
    Vector3 hull[Selectable::kMaxHullVertices];
    float lo = 0.0f, hi = 0.0f;
    // The unit box faces the camera, so its far corners project inside the near face and drop out
    // of the hull. Only the near corners at z = -0.5 count towards the depth range, hence 9.5 for
    // both limits rather than 9.5 and 10.5. The values are depths along the view direction: the
    // straight distance to a corner would be about 9.53.
    const int32_t count = Of("ahead")->GetScreenHull(hull, lo, hi);
    // A box seen face on: four corners, the first repeated at the end.
    ASSERT_EQ(count, 5);
    EXPECT_EQ(hull[0].x, hull[4].x);
    EXPECT_TRUE(PointInPolygon2D(count, hull, Vector3(0.5f, 0.5f, 0.0f)));
    EXPECT_NEAR(lo, 9.5f, 1e-3f);
    EXPECT_NEAR(hi, 9.5f, 1e-3f);
    // Straddling the camera: the points behind it move just in front.
    Vector3 behind[Selectable::kMaxHullVertices];
    // This box spans z from -10.7 to -9.7 around the camera at -10. Its front corners are 0.3
    // ahead, and the rear ones are brought to a depth of 0.01, which becomes the lower limit.
    ASSERT_GT(Of("behind")->GetScreenHull(behind, lo, hi), 0);
    EXPECT_NEAR(lo, 0.01f, 1e-4f);
    // Wholly behind: no hull.
    EXPECT_FALSE(Of("back")->IsOnScreen());
}

// The wall's near face is 5.9 units from the camera and 3 units to each side, far wider on screen
// than the target's half unit at 9.5. The reverse question is false because the target lies behind
// the wall.
TEST_F(Selectables, ABoxInFrontOccludesOnlyWhenItCoversTheTarget) {
    PropertySet wall;
    wall.AddParent(scripttest::NamedSet(kSelBoxClass));
    wall.SetKeyValue(Selectable::kSelectionMinKey, Vector3(-3, -3, -0.1f));
    wall.SetKeyValue(Selectable::kSelectionMaxKey, Vector3(3, 3, 0.1f));
    StoreSet("class_sel_wall.prop", wall);
    AddScene("occlude.scene", {{"target", {0, 0, 0}}, {"wall", {0, 0, -4}, "class_sel_wall.prop"}});
    EXPECT_TRUE(Selectable::IsSelectionOccluded(scenetest::Find("target")));
    EXPECT_FALSE(Selectable::IsSelectionOccluded(scenetest::Find("wall")));
    Move("wall", {20, 0, -4});
    EXPECT_FALSE(Selectable::IsSelectionOccluded(scenetest::Find("target")));
    // The wall has already been moved aside, so this result comes from the hiding alone: a hidden
    // agent counts as occluded with nothing in front of it.
    Agent::SetHidden(scenetest::Find("target"), true);
    EXPECT_TRUE(Selectable::IsSelectionOccluded(scenetest::Find("target")));
}

TEST_F(Selectables, TheGameWindowPicksThroughSelectables) {
    AddScene("window.scene", {{"hero", {0, 0, 0}}, {"crowd", {0, 0, 3}}, {"aside", {4, 0, 0}}});
    AddScene("other.scene", {{"stranger", {40, 0, 0}}});
    // Install changes services that outlive this test, so they are copied first and put back on
    // the last line. The checks in between are EXPECT ones, which carry on after a failure and so
    // cannot skip the restore.
    const InputAgentServices saved = GetInputAgentServices();
    Selectable::Install();
    Scene* scene = scenetest::Find("hero")->mpScene;
    Scene* other = scenetest::Find("stranger")->mpScene;
    // No game window: nothing is picked.
    EXPECT_EQ(GameWindow::GetAgentAtScreenPos(800, 450, true, nullptr), nullptr);
    EXPECT_EQ(GameWindow::GetAgentAtLogicalScreenPos(Vector2(0.5f, 0.5f), true, nullptr), nullptr);
    // Constructing this object is what gives the static queries a window to work with; the same
    // call returned null just before it.
    scenetest::TestGameWindow gameWindow;
    EXPECT_EQ(scenetest::NameOf(GameWindow::GetAgentAtScreenPos(800, 450, true, nullptr)), "hero");
    EXPECT_EQ(scenetest::NameOf(GameWindow::GetAgentAtScreenPos(800, 450, true, scene)), "hero");
    // "stranger" stands at x = 40, off the centre ray, so limiting the pick to its scene leaves
    // nothing, although "hero" is under the pixel.
    EXPECT_EQ(GameWindow::GetAgentAtScreenPos(800, 450, true, other), nullptr);
    EXPECT_EQ(GameWindow::GetAgentAtScreenPos(10, 10, true, nullptr), nullptr);
    EXPECT_EQ(scenetest::NameOf(GameWindow::GetAgentAtLogicalScreenPos(Vector2(0.5f, 0.5f), true, scene)),
              "hero");
    std::vector<std::string> names;
    for (Agent* agent : GameWindow::GetAgentsAtLogicalScreenPos(Vector2(0.5f, 0.5f), true, nullptr))
        names.push_back(scenetest::NameOf(agent));
    EXPECT_EQ(names, (std::vector<std::string>{"hero", "crowd"}));
    // A window that is not active picks nothing.
    gameWindow.mbActive = false;
    EXPECT_EQ(GameWindow::GetAgentAtScreenPos(800, 450, true, nullptr), nullptr);
    EXPECT_EQ(GameWindow::GetAgentAtLogicalScreenPos(Vector2(0.5f, 0.5f), true, scene), nullptr);
    EXPECT_TRUE(GameWindow::GetAgentsAtLogicalScreenPos(Vector2(0.5f, 0.5f), true, nullptr).empty());
    gameWindow.mbActive = true;
    // "crowd" is behind "hero" and would not be the nearest pick, yet the answer is true: the
    // query asks whether the agent's own box is under the position.
    EXPECT_TRUE(GameWindow::IsAgentAtScreenPos(scenetest::Find("crowd"), 800, 450));
    EXPECT_FALSE(GameWindow::IsAgentAtLogicalScreenPos(scenetest::Find("aside"), Vector2(0.5f, 0.5f)));
    // The camera has no selectable of its own.
    EXPECT_FALSE(GameWindow::IsAgentAtScreenPos(scenetest::Find("window.scene_cam"), 800, 450));
    EXPECT_EQ(Cursor::GetAgentUnderCursor(7, true), nullptr);
    EXPECT_FALSE(Cursor::IsAgentUnderCursor(scenetest::Find("hero"), 7));
    GetInputAgentServices() = saved;
}

// A point is inside when a ray from it crosses the outline an odd number of times. The notch is an
// L, a low bar with a column from x = 3 to 4. Going right from (3.5, 3) crosses only the edge at x
// = 4, so it is inside; from (1, 3) it crosses x = 3 and x = 4, so it is outside, although the
// outline's bounds contain it. Counts of 2 and 0 show that an outline too short to enclose an area
// holds no point.
TEST(PointInPolygon2D, TheEvenOddRuleWithStrictEdges) {
    const Vector3 square[4] = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}};
    const Vector3 notch[6] = {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {3, 4, 0}, {3, 1, 0}, {0, 1, 0}};
    struct Case {
        const Vector3* polygon;
        int count;
        Vector3 point;
        bool inside;
    } cases[] = {
        {square, 4, {1, 1, 0}, true},   {square, 4, {3, 1, 0}, false}, {square, 4, {1, -1, 0}, false},
        {notch, 6, {3.5f, 3, 0}, true}, {notch, 6, {1, 3, 0}, false},  {square, 2, {1, 0.5f, 0}, false},
        {square, 0, {1, 1, 0}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PointInPolygon2D(c.count, c.polygon, c.point), c.inside)
            << c.count << " vertices, point " << c.point.x << " " << c.point.y;
}
