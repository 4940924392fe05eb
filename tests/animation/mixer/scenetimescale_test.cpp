// A scene's new time scale flags the controllers of that scene alone.
#include <gtest/gtest.h>

#include <vector>

#include "gameengine/animation/engine/animationengine.h"
#include "gameengine/animation/mixer/playbackcontroller.h"
#include "gameengine/scene/world/scenes/scene.h"

TEST(SceneTimeScaleControllers, OnlyTheScenesControllersAreFlagged) {
    PlaybackController::DeleteUnreferenced();
    Scene own;
    Scene other;
    std::vector<Ptr<PlaybackController>> held;
    for (Scene* scene : {&own, &other, static_cast<Scene*>(nullptr)}) {
        held.emplace_back(new PlaybackController());
        held.back()->SetScene(scene);
    }
    // A child follows its root's scene.
    held.emplace_back(new PlaybackController());
    held.back()->SetParent(held[0]);
    AnimationEngine::FlagSceneControllers(&own);
    EXPECT_TRUE(held[0]->TestFlags(PlaybackController::eTimeSetDirectly));
    EXPECT_FALSE(held[1]->TestFlags(PlaybackController::eTimeSetDirectly));
    EXPECT_FALSE(held[2]->TestFlags(PlaybackController::eTimeSetDirectly));
    EXPECT_TRUE(held[3]->TestFlags(PlaybackController::eTimeSetDirectly));
    // Parent and child hold each other: the child lets go, or the sweep
    // keeps both for the tests that follow.
    held[3]->DetachFromParent(held[0].get());
    held.clear();
    PlaybackController::DeleteUnreferenced();
}
