// The scene description script functions driven from Lua over an added
// scene: start placement through inherited locations, capture and restore,
// names, parents and agents, selectable agents in and out of a camera's
// view, referenced scenes, deletion, the scene agent's keys, and the answers
// for a missing scene or description.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gameengine/scene/world/walk/walkboxes.h"
#include "scene/luapicktest.h"

namespace luascenedescriptions_test {

// Scripts name these sets with or without the extension: 'desc_parent' in a Lua call finds the set
// stored under this file name.
const char* const kDescParent = "desc_parent.prop";
const char* const kDescSecond = "desc_second.prop";
const Symbol kLocation(Scene::kStartLocationKey);
const Symbol kVisible(Scene::kVisibleAtStartKey);

// False leaves the parents out of the search, so null means the set has no location of its own,
// even where it inherits one.
LocationInfo* LocationOf(PropertySet& set) { return set.GetKeyValue<LocationInfo>(kLocation, false); }

}  // namespace luascenedescriptions_test

using namespace luascenedescriptions_test;

// The room starts with five descriptions; the tests count from there, reaching 4 after a deletion
// and staying at 5 after refused calls.
class SceneDescriptionFunctions : public PickTest {
protected:
    void SetUp() override {
        PickTest::SetUp();
        // A parent set whose location attaches to the hero's head, turned.
        PropertySet parent;
        // No agent of the room starts at (5, 5, 5), and the rotation has y = 1, so a location
        // taken from this parent is recognisable by its values.
        parent.SetKeyValue(kLocation, LocationInfo(String("hero"), Symbol("head"),
                                                   Transform(Quaternion(0, 1, 0, 0), Vector3(5, 5, 5))));
        StoreSet(kDescParent, parent);
        PropertySet second;
        StoreSet(kDescSecond, second);
        // Stored but not added like the room below: the reference test needs a second scene that
        // can be found by name.
        StoreScene("attic.scene", {}, false);
        // Descriptions: room.scene, room.scene_cam (in use), hero, aside, lamp.
        mpScene = AddScene("room.scene", {{"hero", {0, 0, 0}},
                                          {"aside", {40, 0, 0}},
                                          {"lamp", {1, 0, 0}, scenetest::kPlainClassFile}});
        // The tests use mpScene unchecked; a fatal failure here makes gtest skip the test body.
        ASSERT_NE(mpScene, nullptr);
    }

    // Null when the scene has no description of that name, which is how the tests see a deletion
    // or a refused addition.
    Scene::AgentInfo* Info(const char* name) const { return mpScene->FindAgentInfo(Symbol(name)); }
    // The agent must exist and have a node. This reads the live node, not the start location
    // stored in the description.
    static Vector3 NodePosition(const char* agent) { return scenetest::Find(agent)->GetNode()->mLocalXform.mTrans; }

    Scene* mpScene = nullptr;
};

// A setter must first copy the inherited location into the description's own set and then replace
// one part of it. Starting from a blank location would lose the hero, the head node and the
// rotation.
TEST_F(SceneDescriptionFunctions, StartPlacementKeepsTheInheritedAttachmentAndLeavesTheParentAlone) {
    Run("SceneAddAgent('room', 'ghost', 'desc_parent')");
    Scene::AgentInfo* ghost = Info("ghost");
    ASSERT_NE(ghost, nullptr);
    // The location comes from the parent only.
    ghost->mAgentSceneProps.RemoveKey(kLocation);
    // With its own key removed, the description still answers "hero", so the parent's location is
    // in effect before the first setter runs.
    EXPECT_EQ(Eval("SceneGetAgentAttachAgent('room', 'ghost')"), "hero");

    Run("SceneSetAgentStartPosition('room', 'ghost', 1, 2, 3)");
    LocationInfo* own = LocationOf(ghost->mAgentSceneProps);
    ASSERT_NE(own, nullptr);
    // Position (1, 2, 3) replaces (5, 5, 5), while the attachment and the rotation's y = 1 come
    // over from the parent.
    EXPECT_EQ(std::string(own->mAttachmentAgent.c_str()), "hero");
    EXPECT_EQ(own->mAttachmentNode, Symbol("head"));
    EXPECT_TRUE(scenetest::Near(own->mInitialLocalTransform.mTrans, {1, 2, 3}));
    EXPECT_FLOAT_EQ(own->mInitialLocalTransform.mRot.y, 1.0f);
    // Writing through the inherited value would have moved the start of every description sharing
    // this parent, so its (5, 5, 5) must still stand.
    PropertySet* parent = scripttest::NamedSet(kDescParent).GetObject();
    ASSERT_NE(parent, nullptr);
    EXPECT_TRUE(scenetest::Near(LocationOf(*parent)->mInitialLocalTransform.mTrans, {5, 5, 5}));

    // The rotation is stored as given, not normalized; the translation stays.
    Run("SceneSetAgentStartQuaternion('room', 'ghost', 0, 0, 2, 0)");
    own = LocationOf(ghost->mAgentSceneProps);
    // A normalized (0, 0, 2, 0) would read z = 1 here.
    EXPECT_FLOAT_EQ(own->mInitialLocalTransform.mRot.z, 2.0f);
    EXPECT_FLOAT_EQ(own->mInitialLocalTransform.mRot.y, 0.0f);
    EXPECT_TRUE(scenetest::Near(own->mInitialLocalTransform.mTrans, {1, 2, 3}));
    // The agent itself does not move.
    Run("SceneSetAgentStartPosition('room', 'lamp', 9, 9, 9)");
    // The start location belongs to the description: the lamp's node stays at (1, 0, 0) while the
    // stored value becomes (9, 9, 9).
    EXPECT_TRUE(scenetest::Near(NodePosition("lamp"), {1, 0, 0}));
    EXPECT_TRUE(scenetest::Near(LocationOf(Info("lamp")->mAgentSceneProps)->mInitialLocalTransform.mTrans, {9, 9, 9}));
}

// Mode 1 takes the location, 2 the visibility and 3 both. The hero is moved and hidden first, so
// that each captured value differs from the stored one.
TEST_F(SceneDescriptionFunctions, CaptureByModeAndRestoreAllPutAgentsBack) {
    Agent* hero = scenetest::Find("hero");
    Place("hero", {3, 0, 4});
    Agent::SetHidden(hero, true);
    // Mode 2: the visibility only; the stored location stays.
    Run("SceneCaptureAgentInfo('room', 'hero', 2)");
    PropertySet& props = Info("hero")->mAgentSceneProps;
    ASSERT_NE(props.GetKeyValue<bool>(kVisible, false), nullptr);
    // The hidden state is stored inverted, as visible at start = false.
    EXPECT_FALSE(*props.GetKeyValue<bool>(kVisible, false));
    ASSERT_NE(LocationOf(props), nullptr);
    // The hero stands at (3, 0, 4) by now; the old (0, 0, 0) shows that mode 2 left the location
    // alone.
    EXPECT_TRUE(scenetest::Near(LocationOf(props)->mInitialLocalTransform.mTrans, {0, 0, 0}));
    // Mode 3 takes both: the location is not lost on the way.
    Run("SceneCaptureAgentInfo('room', 'hero', 3)");
    ASSERT_NE(LocationOf(props), nullptr);
    EXPECT_TRUE(scenetest::Near(LocationOf(props)->mInitialLocalTransform.mTrans, {3, 0, 4}));

    // Moved away once more so that the restore has something to undo: (-7, 0, 0) must go back to
    // the captured (3, 0, 4).
    Place("hero", {-7, 0, 0});
    Run("SceneRestoreAllAgents('room')");
    // Runs the property callbacks still queued after the restore, before the node and the
    // visibility are read.
    PropertySet::FlushPendingCallbacks();
    EXPECT_TRUE(scenetest::Near(NodePosition("hero"), {3, 0, 4}));
    PropertySet* own = hero->mhAgentProps.GetObject();
    // True lets the search go on into parent sets, so the key may be held there as well.
    ASSERT_NE(own->GetKeyValue<bool>(Agent::kRuntimeVisibleKey, true), nullptr);
    EXPECT_FALSE(*own->GetKeyValue<bool>(Agent::kRuntimeVisibleKey, true));
}

TEST_F(SceneDescriptionFunctions, CapturingTheLocationMakesItsKeyLocalEvenWithNothingToCapture) {
    // The hero's description inherits its location; the hero has no runtime
    // set, so there is no present location to take.
    Scene::AgentInfo* info = Info("hero");
    // Giving the parent and then removing the own key leaves the inherited location alone in
    // effect; the null check below confirms it.
    mpScene->SetAgentInfoParentProperties(info, scripttest::NamedSet(kDescParent));
    info->mAgentSceneProps.RemoveKey(kLocation);
    ASSERT_EQ(LocationOf(info->mAgentSceneProps), nullptr);
    scenetest::Find("hero")->mhRuntimeProps = Handle<PropertySet>();

    Run("SceneCaptureAgentInfo('room', 'hero', 1)");
    // The inherited location is now the description's own, unchanged.
    LocationInfo* own = LocationOf(info->mAgentSceneProps);
    // A capture that removed the key, or stored a default location, would lose the hero attachment
    // and the (5, 5, 5) checked here.
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(std::string(own->mAttachmentAgent.c_str()), "hero");
    EXPECT_TRUE(scenetest::Near(own->mInitialLocalTransform.mTrans, {5, 5, 5}));
}

// Adding a description to the open scene makes no agent: Zed and apple show up among the names but
// not among the agents. Names are sorted by character code, capitals first, while agents keep the
// order of the descriptions.
TEST_F(SceneDescriptionFunctions, NamesParentsAndAgentsComeInTheirOrders) {
    Run("SceneAddAgent('room', 'Zed', 'desc_second') SceneAddAgent('room', 'apple', 'desc_second')");
    // Two parents give two Symbols, not a table.
    Info("lamp")->mAgentSceneProps.AddParent(scripttest::NamedSet(kDescSecond));
    // Counting with select('#') tells separate results from one table. The lamp gives two, its
    // class set and the added desc_second; the scene agent gives one.
    ExpectAll({
        {"SceneGetAgentNames('room')", "[Zed, apple, aside, hero, lamp, room.scene, room.scene_cam]"},
        {"SceneGetAgents('room')", "[room.scene, room.scene_cam, hero, aside, lamp]"},
        {"select('#', SceneGetAgentScenePropNames('room', 'lamp'))", "2.000"},
        {"type(SceneGetAgentScenePropNames('room', 'lamp'))", "userdata"},
        // An agent gives its name.
        {"select('#', SceneGetAgentScenePropNames('room', SceneGetSceneAgent('room')))", "1.000"},
        {"SceneGetAgentSceneProps('room', 'lamp') ~= nil", "true"},
        {"SceneGetSceneAgent('room')", "room.scene"},
    });
}

TEST_F(SceneDescriptionFunctions, SelectableAgentsAndThoseTheCameraSees) {
    // The engine-wide list's order: a new game-selectable one goes first.
    EXPECT_EQ(Eval("SceneGetSelectableAgents('room')"), "[aside, hero]");
    // The hero at the origin is in view, the aside agent 40 units to the side is not, and the
    // lamp's plain class is not selectable at all.
    EXPECT_EQ(Eval("SceneGetSelectableAgentsInCamera('room', 'room.scene_cam')"), "[hero]");
    Agent::SetHidden(scenetest::Find("hero"), true);
    EXPECT_EQ(Eval("SceneGetSelectableAgentsInCamera('room', 'room.scene_cam')"), "[]");
    Selectable::FindForAgent(scenetest::Find("aside"))->SetGameSelectable(false);
    // The hidden hero is still listed: hiding counts for the camera's list only, the
    // game-selectable switch for this one.
    EXPECT_EQ(Eval("SceneGetSelectableAgents('room')"), "[hero]");
    // An agent without a camera sees nothing.
    EXPECT_EQ(Eval("SceneGetSelectableAgentsInCamera('room', 'lamp')"), "[]");
}

// The second identical call must not add a second entry, or index 1 below would find a scene.
TEST_F(SceneDescriptionFunctions, ReferencedScenesAreAddedOnceAndReadByIndex) {
    Run("SceneAddReference('room', 'attic.scene') SceneAddReference('room', 'attic.scene')");
    EXPECT_EQ(mpScene->GetReferencedScenes().GetSize(), 1);
    // A call without an index reads entry 0. With one reference stored, 1 is past the end and -1
    // before the start, and both give nil.
    ExpectAll({
        {"SceneGetReferencedScene('room') == SceneFind('attic')", "true"},
        {"SceneGetReferencedScene('room', 0) == SceneFind('attic')", "true"},
        {"SceneGetReferencedScene('room', 1)", "nil"},
        {"SceneGetReferencedScene('room', -1)", "nil"},
    });
    // A name that is no scene adds nothing.
    Run("SceneAddReference('room', 'cellar.scene')");
    EXPECT_EQ(mpScene->GetReferencedScenes().GetSize(), 1);
}

// Both the description and the live agent go, leaving 5 - 1 = 4 descriptions; the unknown name is
// ignored.
TEST_F(SceneDescriptionFunctions, DeletingADescriptionTakesItsAgentWithIt) {
    Run("SceneDeleteAgent('room', 'lamp') SceneDeleteAgent('room', 'nobody')");
    EXPECT_EQ(Info("lamp"), nullptr);
    EXPECT_EQ(scenetest::Find("lamp"), nullptr);
    EXPECT_EQ(mpScene->GetAgentInfoList().GetCount(), 4);
    EXPECT_EQ(Eval("SceneGetAgents('room')"), "[room.scene, room.scene_cam, hero, aside]");
}

TEST_F(SceneDescriptionFunctions, TheSceneAgentTakesRenderPriorityAndWalkBoxes) {
    WalkBoxes boxes;
    boxes.mName = "room.wbox";
    // The file must exist before the script names it, since a name without a file stores no key.
    WriteFile("room.wbox", scenetest::FileOfObject(&boxes, GetMetaClassDescription<WalkBoxes>(), false));
    // The agent set's new keys are written to its redirect target.
    PropertySet* props = mpScene->GetSceneAgent()->mhAgentProps.GetObject()->GetRedirectTarget();
    Run("SceneSetRenderPriority('room', 7.9)");
    ASSERT_NE(props->GetKeyValue<int32_t>(Symbol("Scene Render Priority"), false), nullptr);
    // The fraction is cut off, not rounded: 7.9 becomes 7.
    EXPECT_EQ(*props->GetKeyValue<int32_t>(Symbol("Scene Render Priority"), false), 7);
    // The missing file comes first because the null check proves something only while no earlier
    // call has stored the key.
    Run("SceneSetWalkBoxes('room', 'missing.wbox')");
    EXPECT_EQ(props->GetKeyValue<Handle<WalkBoxes>>(Symbol("Walk Boxes"), false), nullptr);
    Run("SceneSetWalkBoxes('room', 'room.wbox')");
    Handle<WalkBoxes>* stored = props->GetKeyValue<Handle<WalkBoxes>>(Symbol("Walk Boxes"), false);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->GetObjectName(), Symbol("room.wbox"));
}

// The answer for a missing thing depends on the function: the names return no value at all, the
// agent lists an empty table, and the single lookups nil. The lamp exists but is attached to
// nothing, so it too gives nil.
TEST_F(SceneDescriptionFunctions, AMissingSceneOrDescriptionGivesTheNullAnswers) {
    ExpectAll({
        {"select('#', SceneGetAgentNames('nowhere'))", "0.000"},
        {"SceneGetAgents('nowhere')", "[]"},
        {"SceneGetSelectableAgents('nowhere')", "[]"},
        {"SceneGetSelectableAgentsInCamera('room', 'nobody')", "[]"},
        {"SceneGetAgentAttachAgent('room', 'nobody')", "nil"},
        {"SceneGetAgentAttachAgent('room', 'lamp')", "nil"},
        {"SceneGetAgentScenePropNames('room', 'nobody')", "nil"},
        {"SceneGetAgentScenePropNames('nowhere', 'lamp')", "nil"},
        {"SceneGetAgentSceneProps('room', 'nobody')", "nil"},
        {"SceneGetReferencedScene('nowhere')", "nil"},
        {"SceneGetReferencedScene('room')", "nil"},
        {"SceneGetSceneAgent('nowhere')", "nil"},
    });
    // Unknown scenes, descriptions and sets, as well as absent arguments, must be passed over
    // without a Lua error and without touching the room.
    Run("SceneAddAgent('nowhere', 'x', 'desc_second') SceneAddAgent('room', 'x', 'nothing_here')\n"
        "SceneCaptureAgentInfo('room', 'nobody') SceneRestoreAllAgents('nowhere')\n"
        "SceneSetAgentStartPosition('room', 'nobody', 1, 2, 3) SceneSetRenderPriority('nowhere', 3)\n"
        "SceneSetAgentStartQuaternion() SceneDeleteAgent() SceneSetWalkBoxes('room')");
    EXPECT_EQ(Info("x"), nullptr);
    // Neither addition of x went in, and the delete without arguments took nothing out.
    EXPECT_EQ(mpScene->GetAgentInfoList().GetCount(), 5);
}
