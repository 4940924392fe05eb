// SkeletonSceneTest: SceneTest with skeleton instances installed and a stored
// skeleton, root -> arm -> hand one unit apart along +Y ("body.skl"), named by
// the class file kSkeletalClass; agents of that class get an instance at
// module set-up. Tests store their scene, play values under the controllers
// they hold and step frames with AnimationFrame.
#pragma once

#include <memory>

#include "animation/posetest.h"
#include "gameengine/animation/engine/animationmixers.h"
#include "gameengine/animation/mixer/animationmixertyped.h"
#include "gameengine/animation/ik/particleikskeleton.h"
#include "gameengine/animation/skeleton/skeletoninstance.h"
#include "scene/scenetest.h"

class SkeletonSceneTest : public SceneTest {
protected:
    static constexpr const char* kSkeletalClass = "class_skeletal.prop";

    void SetUp() override {
        SceneTest::SetUp();
        AnimationMixers::Install();
        SkeletonInstance::Install();
        ParticleIKSkeleton::Install();
        Skeleton body;
        body.mEntries.PushBack(posetest::Joint("root", -1, {0, 0, 0}));
        body.mEntries.PushBack(posetest::Joint("arm", 0, {0, 1, 0}));
        body.mEntries.PushBack(posetest::Joint("hand", 1, {0, 1, 0}));
        WriteFile("body.skl", scenetest::FileOfObject(&body, GetMetaClassDescription<Skeleton>()));
        PropertySet module;
        StoreSet(SkeletonInstance::kModuleFile, module);
        PropertySet skeletal;
        skeletal.AddParent(scripttest::NamedSet(SkeletonInstance::kModuleFile));
        skeletal.SetKeyValue(Symbol(SkeletonInstance::kSkeletonKey), Handle<Skeleton>(Symbol("body.skl")));
        StoreSet(kSkeletalClass, skeletal);
    }
    void TearDown() override {
        mControllers.reset();
        AgentModules::SetSetupRoutine("SkeletonInstance", nullptr);
        SceneTest::TearDown();
    }

    // One engine frame of the controllers, then the instance's update.
    void AnimationFrame(SkeletonInstance* instance, float seconds) {
        ++scripttest::gFrameNumber;
        PlaybackController::UpdateAll(seconds, seconds);
        instance->Update();
    }

    std::unique_ptr<posetest::Controllers> mControllers = std::make_unique<posetest::Controllers>();
};
