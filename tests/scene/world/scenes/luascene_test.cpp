// The scene state script functions driven from Lua over open scenes: the
// scene list, bottom scene, hiding, agent priorities, the camera in use and
// the camera-change callbacks, and the null answers for a missing scene.
// Opening, adding and removing over frames is in sceneopen_test.cpp.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scene/luapicktest.h"

class SceneStateFunctions : public PickTest {
protected:
    void SetUp() override {
        PickTest::SetUp();
        // The town's camera "town.scene_cam" is in use; "camB" stands by.
        mpTown = AddScene("town.scene", {{"camB", {0, 0, -5}, picktest::kCameraClass},
                                         {"clerk", {0, 0, 0}, scenetest::kPlainClassFile}});
        mpShop = AddScene("shop.scene", {{"clerk", {0, 0, 0}, scenetest::kPlainClassFile}}, 1000, false);
        ASSERT_NE(mpTown, nullptr);
        ASSERT_NE(mpShop, nullptr);
        scenetest::gEvents.clear();
    }

    static Camera* CameraOf(const char* agent) { return Camera::FindForAgent(scenetest::Find(agent)); }

    Scene* mpTown = nullptr;
    Scene* mpShop = nullptr;
};

TEST_F(SceneStateFunctions, TheSceneListBottomSceneAndHiding) {
    ExpectAll({
        {"table.concat(SceneGetActiveSceneNames(), ' ')", "town.scene shop.scene"},
        {"SceneGetBottomScene() == SceneFind('town')", "true"},
        {"SceneIsHidden('town')", "false"},
        {"(function() SceneHide('town', true) return SceneIsHidden('town') end)()", "true"},
        {"SceneGetBottomScene() == SceneFind('shop')", "true"},
        {"(function() SceneHide('shop', 1) return SceneGetBottomScene() end)()", "nil"},
        {"(function() SceneHide('town') return SceneIsHidden(SceneFind('town')) end)()", "false"},
        {"SceneIsActive(SceneFind('shop'))", "true"},
        // A string names the scene: clerk asks about clerk.scene.
        {"SceneIsActive('clerk')", "false"},
        // An agent's script object gives its scene.
        {"SceneFind(SceneGetSceneAgent('shop')) == SceneFind('shop')", "true"},
        {"SceneIsAsyncLoading('shop')", "false"},
        {"SceneIsAsyncLoading('never.scene')", "false"},
    });
}

TEST_F(SceneStateFunctions, AgentPrioritiesSkipNegativeAndUnchangedValuesAndPickTheNamesScene) {
    Run("SceneSetAgentPriorities({['town.scene'] = 5, ['shop.scene'] = -1})");
    EXPECT_EQ(Eval("SceneGetAgentPriority('town')"), "5.000");
    EXPECT_EQ(Eval("SceneGetAgentPriority('shop')"), "1000.000");
    // Both scenes hold a clerk: the higher priority wins the name.
    EXPECT_EQ(scenetest::Find("clerk")->GetScene(), mpShop);
    Run("SceneSetAgentPriorities({['shop.scene'] = 1, ['town.scene'] = 5})");
    EXPECT_EQ(mpShop->GetAgentPriority(), 1);
    EXPECT_EQ(scenetest::Find("clerk")->GetScene(), mpTown);
    // A value is truncated before its sign is tested.
    Run("SceneSetAgentPriorities({['shop.scene'] = -0.5})");
    EXPECT_EQ(mpShop->GetAgentPriority(), 0);
    Run("SceneSetAgentPriorities('town') SceneSetAgentPriorities()");
    EXPECT_EQ(mpTown->GetAgentPriority(), 5);
}

TEST_F(SceneStateFunctions, TheCameraInUseAndItsChangeCallbacks) {
    Run("function OnCam(agent, scene) Rec('cam', agent, scene) end\n"
        "SceneAddOnCameraChangeCallback('town', 'OnCam')\n"
        "SceneAddOnCameraChangeCallback('town', 'OnCam', true)\n"
        "SceneAddOnCameraChangeCallback('town', 'Missing')\n"
        // An entry without a name calls nothing, not even the global of that name.
        "_G[''] = function(agent) Rec('unnamed', agent) end\n"
        "SceneAddOnCameraChangeCallback('town', '')");
    ExpectAll({
        {"SceneGetCamera('town')", "town.scene_cam"},
        {"SceneGetSceneCamera(SceneFind('town'))", "town.scene_cam"},
        {"SceneGetCamera('shop')", "nil"},
        // Names are compared byte for byte.
        {"SceneRemoveOnCameraChangeCallback('town', 'oncam')", "false"},
    });
    SceneCameras::ActivateCamera(mpTown, CameraOf("camB"));
    EXPECT_EQ(Eval("SceneGetCamera('town')"), "camB");
    // Removing a name added twice takes the first entry only.
    EXPECT_EQ(Eval("SceneRemoveOnCameraChangeCallback('town', 'OnCam')"), "true");
    SceneCameras::ActivateCamera(mpTown, CameraOf("town.scene_cam"));
    EXPECT_EQ(Eval("SceneRemoveOnCameraChangeCallback('town', 'OnCam')"), "true");
    EXPECT_EQ(Eval("SceneRemoveOnCameraChangeCallback('town', 'OnCam')"), "false");
    SceneCameras::ActivateCamera(mpTown, CameraOf("camB"));
    EXPECT_EQ(Events(), (std::vector<std::string>{"cam camB nil", "cam camB town.scene",
                                                  "cam town.scene_cam town.scene"}));
    EXPECT_EQ(mpTown->mCameraChangeCallbacks.size(), 2u);
}

TEST_F(SceneStateFunctions, AMissingSceneGivesTheNullAnswers) {
    ExpectAll({
        {"SceneFind('nowhere')", "nil"},
        {"SceneIsHidden('nowhere')", "nil"},
        {"SceneGetAgentPriority()", "0.000"},
        {"SceneIsActive('nowhere')", "false"},
        {"SceneIsActive()", "false"},
        {"SceneIsActiveByName()", "false"},
        {"SceneGetCamera('nowhere')", "nil"},
        {"SceneGetSceneCamera()", "nil"},
        {"SceneRemoveOnCameraChangeCallback('nowhere', 'f')", "false"},
        {"SceneIsAsyncLoading()", "false"},
        {"select('#', SceneHide('nowhere', true))", "0.000"},
        {"select('#', SceneAddOnCameraChangeCallback('nowhere', 'f'))", "0.000"},
        {"select('#', SceneCallOnAgentSetupCallbacks('nowhere'))", "0.000"},
        {"select('#', DbgSceneDumpLightInfo())", "0.000"},
        {"select('#', ScenePrepareToRender(1))", "0.000"},
    });
}
