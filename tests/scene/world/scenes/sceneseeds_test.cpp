// The seeds of the scene-file fuzz target (tests/data/scene/fuzz): scene
// files as the engine writes them, checked against the committed ones
// (QV_WRITE_FUZZ_SEEDS=1 rewrites them).
#include <gtest/gtest.h>

#include <string>

#include "gameengine/meta/system/types/metamath.h"
#include "gameengine/script/runtime/objects/locationinfo.h"
#include "scene/scenetest.h"
#include "support/fuzzseeds.h"

namespace sceneseeds_test {

// Runs the scene through its class description, as a stored file would be. The string is built
// from a range, so zero bytes inside the file are kept.
std::string Bytes(Scene& scene) {
    const containertest::Bytes bytes =
        scenetest::FileOfObject(&scene, GetMetaClassDescription<Scene>(), false);
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace sceneseeds_test

class SceneSeeds : public SceneTest {};

TEST_F(SceneSeeds, TheCommittedSeedsAreTheFilesTheEngineWrites) {
    // The smallest seed: a name and no agents.
    Scene empty;
    empty.mName = "empty.scene";
    ExpectCommittedSeed("scene/fuzz", "empty.scene", sceneseeds_test::Bytes(empty));

    std::unique_ptr<Scene> town = MakeScene("town.scene", {"lamp", "guard"});
    town->mbHidden = true;
    town->mReferencedScenes.PushBack(HandleLock<Scene>(scenetest::SceneHandle("props.scene")));
    PropertySet& guard = town->FindAgentInfo(Symbol("guard"))->mAgentSceneProps;
    // The start location gives way to the older keys, so this seed holds the legacy form: position
    // (1, 2, 3) and an attachment to "lamp", which is the other agent in the scene.
    guard.RemoveKey(Symbol(Scene::kStartLocationKey));
    guard.SetKeyValue(Symbol(Scene::kLegacyStartPositionKey), Vector3(1.0f, 2.0f, 3.0f));
    guard.SetKeyValue(Symbol(Scene::kLegacyAttachedKey), true);
    guard.SetKeyValue(Symbol(Scene::kLegacyAttachmentAgentKey), String("lamp"));
    ExpectCommittedSeed("scene/fuzz", "town.scene", sceneseeds_test::Bytes(*town));

    // One agent marked as created at run time beside one that isn't, so a reader meets both cases
    // in one file.
    std::unique_ptr<Scene> visited = MakeScene("visited.scene", {"visitor", "host"});
    visited->FindAgentInfo(Symbol("visitor"))
        ->mAgentSceneProps.SetKeyValue(Symbol(Scene::kRuntimeCreatedKey), true);
    ExpectCommittedSeed("scene/fuzz", "visited.scene", sceneseeds_test::Bytes(*visited));

    Scene twice;
    twice.mName = "twice.scene";
    // Both infos go straight onto the list under one name, giving a file in which a lookup of
    // "lamp" has two candidates.
    for (int i = 0; i < 2; ++i) {
        auto* info = new Scene::AgentInfo();
        info->mAgentName = "lamp";
        twice.mAgentList.AddTail(info);
    }
    ExpectCommittedSeed("scene/fuzz", "twice.scene", sceneseeds_test::Bytes(twice));
}
