// The descriptions' tool operations: moving a description in the list,
// importing the descriptions another scene has, finding a description by
// an inherited set, naming a scene with its scene agent, capturing every
// agent, restoring one completely, and the names of the scene's cameras.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "gameengine/meta/hosted/node.h"
#include "gameengine/script/runtime/objects/locationinfo.h"
#include "scene/scenetest.h"

namespace descriptionorder_test {


// A std::set iterates in the order of its String keys, so the vector comes out in that order and
// not in the order of import or insertion. Expected lists of more than one name must be written in
// the same order.
std::vector<std::string> Names(const std::set<String>& names) {
    std::vector<std::string> out;
    for (const String& name : names)
        out.push_back(name.c_str());
    return out;
}

}  // namespace descriptionorder_test

using namespace descriptionorder_test;
using Strings = std::vector<std::string>;

// Adds nothing to SceneTest; it only gives these tests a suite name of their own.
class SceneDescriptionTools : public SceneTest {};

TEST_F(SceneDescriptionTools, DescriptionsMoveToPositionsEndsAndNeighbours) {
    std::unique_ptr<Scene> town = MakeScene("town.scene", {"a", "b", "c", "d"});
    struct Case {
        const char* what;
        // A pointer to member lets one loop drive four different move methods that share this
        // signature.
        bool (Scene::*move)(const String&);
        const char* name;
        Strings expected;
    };
    // The rows are cumulative: they all act on the same scene, so each expected list starts from
    // the one before. From town.scene a b c d, moving "a" to the back gives town.scene b c d a,
    // and the next row moves "d" out of that. Inserting or reordering rows changes every later
    // expectation.
    const Case cases[] = {
        {"to the back", &Scene::MoveAgentInfoToBack, "a", {"town.scene", "b", "c", "d", "a"}},
        {"to the front", &Scene::MoveAgentInfoToFront, "d", {"d", "town.scene", "b", "c", "a"}},
        {"earlier", &Scene::MoveAgentInfoEarlier, "c", {"d", "town.scene", "c", "b", "a"}},
        {"earlier at the front", &Scene::MoveAgentInfoEarlier, "d", {"d", "town.scene", "c", "b", "a"}},
        {"later", &Scene::MoveAgentInfoLater, "town.scene", {"d", "c", "town.scene", "b", "a"}},
        {"later at the back", &Scene::MoveAgentInfoLater, "a", {"d", "c", "town.scene", "b", "a"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A move that has nowhere to go still returns true, as the rows "earlier at the front" and
        // "later at the back" show; false is kept for a name the scene does not have.
        EXPECT_TRUE((town.get()->*c.move)(String(c.name)));
        EXPECT_EQ(scenetest::InfoNames(*town), c.expected);
    }
    EXPECT_FALSE(town->MoveAgentInfoToBack(String("nobody")));
    // Positions count from 1; past the end is the end.
    EXPECT_TRUE(town->MoveAgentInfoToPosition(String("a"), 2));
    // Before the call the order was d c town.scene b a. Taking "a" out and putting it second
    // pushes c, town.scene and b back by one.
    EXPECT_EQ(scenetest::InfoNames(*town), (Strings{"d", "a", "c", "town.scene", "b"}));
    EXPECT_TRUE(town->MoveAgentInfoToPosition(String("d"), 99));
    EXPECT_EQ(scenetest::InfoNames(*town), (Strings{"a", "c", "town.scene", "b", "d"}));
    town->MoveSceneAgentInfoToEnd();
    EXPECT_EQ(scenetest::InfoNames(*town), (Strings{"a", "c", "b", "d", "town.scene"}));
    // Moving must relink descriptions without dropping or duplicating them, and lookup by name
    // must still work afterwards.
    EXPECT_EQ(town->GetAgentCount(), 5);
    for (const char* name : {"a", "b", "c", "d", "town.scene"})
        EXPECT_NE(town->FindAgentInfo(Symbol(name)), nullptr) << name;
}

TEST_F(SceneDescriptionTools, ImportingCopiesTheMissingDescriptionsButNoSceneAgent) {
    PropertySet sceneModule;
    StoreSet("module_scene.prop", sceneModule);
    std::unique_ptr<Scene> shop = MakeScene("shop.scene", {"clerk", "lamp"}, false);
    shop->AddAgentInfo(String("shop.scene"), scripttest::NamedSet("module_scene.prop"));
    // A key set on the clerk's own scene set, to show later that an import carries the properties
    // along with the name.
    shop->FindAgentInfo(Symbol("clerk"))->mAgentSceneProps.SetKeyValue(Symbol("mood"), String("glum"));
    StoreScene("town.scene", {"lamp"});
    Scene* town = OpenNow("town.scene");
    ASSERT_NE(town, nullptr);
    // The shop describes clerk, lamp and shop.scene. The town already has a lamp, and shop.scene
    // is the shop's scene agent, so just the clerk is taken and reported.
    EXPECT_EQ(Names(town->ImportAgentInfos(shop.get())), (Strings{"clerk"}));
    EXPECT_EQ(scenetest::InfoNames(*town), (Strings{"town.scene", "lamp", "clerk"}));
    Scene::AgentInfo* clerk = town->FindAgentInfo(Symbol("clerk"));
    ASSERT_NE(clerk, nullptr);
    const String* mood = clerk->mAgentSceneProps.GetKeyValue<String>(Symbol("mood"), false);
    ASSERT_NE(mood, nullptr);
    EXPECT_EQ(*mood, String("glum"));
    // The copy keeps its parent set as well as its own keys.
    EXPECT_TRUE(clerk->mAgentSceneProps.IsMyParent(scripttest::NamedSet(scenetest::kClassFile), false));
    // The open scene gives it its agent, which the set-up pass takes.
    ASSERT_NE(clerk->mpAgent, nullptr);
    EXPECT_EQ(clerk->mpAgent->mpScene, town);
    // Nothing is left to import, and one name imports only that one.
    EXPECT_TRUE(town->ImportAgentInfos(shop.get()).empty());
    // A null source scene is accepted and imports nothing.
    EXPECT_TRUE(town->ImportAgentInfos(nullptr).empty());
    std::unique_ptr<Scene> yard = MakeScene("yard.scene", {"dog", "cat"}, false);
    const String cat("cat");
    EXPECT_EQ(Names(town->ImportAgentInfos(yard.get(), &cat)), (Strings{"cat"}));
    EXPECT_EQ(town->FindAgentInfo(Symbol("dog")), nullptr);
    Scene::RemoveAllScenes();
}

TEST_F(SceneDescriptionTools, NamesFindingAndTheScenePropertiesName) {
    PropertySet special;
    StoreSet("class_special.prop", special);
    std::unique_ptr<Scene> scene = std::make_unique<Scene>();
    Scene::AgentInfo* own =
        scene->SetNameWithSceneAgent(String("hall.scene"), scripttest::NamedSet(scenetest::kClassFile));
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(scene->GetName(), String("hall.scene"));
    EXPECT_EQ(scene->FindAgentInfo(Symbol("hall.scene")), own);
    scene->AddAgentInfo(String("statue"), scripttest::NamedSet("class_special.prop"));
    // The scene's own description inherits the class file set, so the statue is the one match for
    // this set.
    Scene::AgentInfo* found = scene->FindAgentInfoInheriting(scripttest::NamedSet("class_special.prop"));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->mAgentName, String("statue"));
    // An empty handle matches no description, rather than the first one.
    EXPECT_EQ(scene->FindAgentInfoInheriting(Handle<PropertySet>()), nullptr);
    EXPECT_EQ(Scene::BuildAgentScenePropertiesName(scene.get(), found),
              String("\"statue:hall.scene\" Scene Properties"));
}

TEST_F(SceneDescriptionTools, CapturingEveryAgentDeletesDescriptionsWithoutOne) {
    StoreScene("town.scene", {"lamp", "guard"});
    Scene* town = OpenNow("town.scene");
    ASSERT_NE(town, nullptr);
    // A description added without its agent.
    town->AddAgentInfo(String("ghost"), scripttest::NamedSet(scenetest::kClassFile));
    Agent* lamp = scenetest::Find("lamp");
    lamp->GetNode()->SetLocalTransform(Transform(Quaternion(), Vector3(3.0f, 0.0f, 0.0f)));
    Agent::SetHidden(lamp, true);
    // The lamp was moved to x = 3 and hidden beforehand, so the capture has to write both values
    // into its description; the checks below read them from there.
    town->CaptureAllAgentInfo(0x3);
    EXPECT_EQ(town->FindAgentInfo(Symbol("ghost")), nullptr);
    Scene::AgentInfo* info = town->FindAgentInfo(Symbol("lamp"));
    ASSERT_NE(info, nullptr);
    const LocationInfo* start =
        info->mAgentSceneProps.GetKeyValue<LocationInfo>(Symbol(Scene::kStartLocationKey), false);
    ASSERT_NE(start, nullptr);
    EXPECT_TRUE(scenetest::Near(start->mInitialLocalTransform.mTrans, Vector3(3.0f, 0.0f, 0.0f)));
    const bool* visible = info->mAgentSceneProps.GetKeyValue<bool>(Symbol(Scene::kVisibleAtStartKey), false);
    ASSERT_NE(visible, nullptr);
    EXPECT_FALSE(*visible);
    // The guard has an agent, so its description survives the pass that deletes the ghost's.
    EXPECT_NE(town->FindAgentInfo(Symbol("guard")), nullptr);

    // Restoring completely: the modules made anew, place and visibility back.
    lamp->GetNode()->SetLocalTransform(Transform(Quaternion(), Vector3(9.0f, 0.0f, 0.0f)));
    // Place and visibility now both differ from what was captured, so the checks after the restore
    // cannot pass by leftover state.
    Agent::SetHidden(lamp, false);
    // Opening the scene may have recorded events too; clearing them leaves those of the restore
    // alone.
    scenetest::gEvents.clear();
    town->RestoreAgentCompletely(lamp);
    // Delivers the property callbacks still queued before the state is checked.
    PropertySet::FlushPendingCallbacks();
    // Exactly one entry: the lamp's camera module is set up once, and the guard's is not touched.
    EXPECT_EQ(Events("camera"), (Strings{"camera lamp"}));
    EXPECT_TRUE(scenetest::Near(lamp->GetNode()->mLocalXform.mTrans, Vector3(3.0f, 0.0f, 0.0f)));
    EXPECT_TRUE(lamp->mbHidden);
}

TEST_F(SceneDescriptionTools, CameraNamesComeFromCameraObjectsAndUnmadeCameraDescriptions) {
    StoreScene("town.scene", {"lamp"});
    Scene* town = OpenNow("town.scene");
    ASSERT_NE(town, nullptr);
    // No agent holds a camera object here (the fixture's camera routine
    // makes none); a description without an agent counts by its module.
    town->AddAgentInfo(String("cam_far"), scripttest::NamedSet("module_camera.prop"));
    town->AddAgentInfo(String("plain"), scripttest::NamedSet(scenetest::kPlainClassFile));
    std::set<String> names;
    town->GetCameraNames(names);
    // The lamp has an agent but no camera object, and "plain" has no agent but also no camera
    // module, so neither is listed.
    EXPECT_EQ(Names(names), (Strings{"cam_far"}));
}
