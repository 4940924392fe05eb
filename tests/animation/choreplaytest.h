// What the tests that play chores share: a scene of agents (one with a
// skeleton whose bones belong to resource groups), chores and animations
// stored as files of the test folder and loaded by name, controllers, and
// the frame's animation steps.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

#include "animation/posetest.h"
#include "gameengine/animation/engine/animationmixers.h"
#include "gameengine/animation/engine/animationengine.h"
#include "gameengine/animation/chore/animationmanager.h"
#include "gameengine/animation/mixer/animationmixertyped.h"
#include "gameengine/animation/chore/choreinst.h"
#include "gameengine/animation/ik/particleikskeleton.h"
#include "gameengine/animation/skeleton/skeletoninstance.h"
#include "gameengine/meta/system/animated/keyframedvalue.h"
#include "gameengine/scene/world/cameras/cameralayer.h"
#include "scene/scenetest.h"

namespace choreplaytest {

using PC = PlaybackController;

inline const char* const kBodyClass = "class_chorebody.prop";
inline const char* const kPropClass = "class_choreprop.prop";
inline const char* const kSceneClass = "class_chorescene.prop";
inline const Symbol kGlow("glow");

// A keyframed value of T with knots at the keys.
template <class T>
KeyframedValue<T>* Keys(Symbol name, int32_t type, uint32_t flags,
                        std::initializer_list<std::pair<float, T>> keys) {
    auto* value = new KeyframedValue<T>;
    value->mName = name;
    value->mFlags = flags;
    value->SetType(type);
    for (const auto& [time, v] : keys) {
        typename KeyframedValue<T>::Sample s;
        s.mTime = time;
        s.mValue = v;
        s.mTangentMode = eTangentKnot;
        value->mSamples.PushBack(s);
    }
    value->RecomputeKeys();
    return value;
}

inline void Add(Animation& animation, AnimationValueInterfaceBase* value) { animation.AddValue(&value); }

// A track of the chore for the agent, played as the agent's own resource.
inline ChoreResource* AgentTrack(Chore& chore, const char* agent, const char* name, float length = 1.0f) {
    const int32_t index = chore.AddResource(Symbol(name), nullptr, Chore::eAdd_AgentResource, HandleBase());
    chore.GetAgent(chore.FindOrAddAgent(agent))->AddResourceIndex(index);
    ChoreResource* track = chore.GetResource(index);
    track->mResLength = length;
    return track;
}

// A bone of the test skeleton and its resource groups.
inline Skeleton::Entry Bone(const char* name, int32_t parent, std::initializer_list<std::pair<const char*, float>> groups) {
    Skeleton::Entry e = posetest::Joint(name, parent, {0, parent < 0 ? 0.0f : 1.0f, 0});
    for (const auto& [group, weight] : groups)
        e.mResourceGroupMembership[Symbol(group)] = weight;
    return e;
}

}  // namespace choreplaytest

// The scene "stage.scene": its scene agent, "hero" with the skeleton
// "body.skl" (root, arm, hand, tail, tip) and a float key "glow", and the
// plain agents "sidekick" (with "glow") and "post".
class ChorePlayTest : public SceneTest {
protected:
    using PC = PlaybackController;

    void SetUp() override {
        SceneTest::SetUp();
        AnimationMixers::Install();
        SkeletonInstance::Install();
        ParticleIKSkeleton::Install();
        AnimationEngine::SetSyncValueUpdate(&ChoreInst::UpdateAllSyncValues);
        using choreplaytest::Bone;
        // Groups: g takes root at 1, arm at 2, hand at 0 and tip at 0.2; h
        // only the tail; every bone is in "all".
        Skeleton body;
        body.mEntries.PushBack(Bone("root", -1, {{"g", 1.0f}, {"all", 1.0f}}));
        body.mEntries.PushBack(Bone("arm", 0, {{"g", 2.0f}, {"all", 1.0f}}));
        body.mEntries.PushBack(Bone("hand", 1, {{"g", 0.0f}, {"all", 1.0f}}));
        body.mEntries.PushBack(Bone("tail", 0, {{"h", 1.0f}, {"all", 1.0f}}));
        body.mEntries.PushBack(Bone("tip", 2, {{"g", 0.2f}, {"all", 1.0f}}));
        WriteFile("body.skl", scenetest::FileOfObject(&body, GetMetaClassDescription<Skeleton>()));
        PropertySet module;
        StoreSet(SkeletonInstance::kModuleFile, module);
        PropertySet bodyClass;
        bodyClass.AddParent(scripttest::NamedSet(SkeletonInstance::kModuleFile));
        bodyClass.SetKeyValue(Symbol(SkeletonInstance::kSkeletonKey), Handle<Skeleton>(Symbol("body.skl")));
        bodyClass.SetKeyValue(choreplaytest::kGlow, 1.0f);
        StoreSet(choreplaytest::kBodyClass, bodyClass);
        PropertySet propClass;
        propClass.SetKeyValue(choreplaytest::kGlow, 1.0f);
        StoreSet(choreplaytest::kPropClass, propClass);
        // The scene agent's class: the scene module, and camera layers.
        PropertySet sceneModule;
        StoreSet("module_scene.prop", sceneModule);
        PropertySet sceneClass;
        sceneClass.AddParent(scripttest::NamedSet("module_scene.prop"));
        StoreSet(choreplaytest::kSceneClass, sceneClass);
        SceneCameras::Install();
    }

    void TearDown() override {
        mControllers.clear();
        mChores.clear();
        // Every chore lets go of its controllers and chores before the
        // scene and the cache go.
        PC::KillAll();
        PC::DeleteUnreferenced();
        EXPECT_EQ(ChoreInst::GetCount(), 0);
        ChoreInst::SetServices(ChoreInst::Services());
        AnimationManager::SetConsumers(AnimationManager::Consumers());
        AnimationEngine::SetSyncValueUpdate(nullptr);
        AgentModules::SetSetupRoutine("SkeletonInstance", nullptr);
        SceneTest::TearDown();
        SceneCameras::Shutdown();
        EXPECT_EQ(PC::GetLiveCount(), 0);
    }

    // The stage with the given extra agents (plain class).
    Scene* OpenStage(std::initializer_list<const char*> extra = {}) {
        auto scene = std::make_unique<Scene>();
        scene->mName = "stage.scene";
        scene->AddAgentInfo(String("stage.scene"), scripttest::NamedSet(choreplaytest::kSceneClass));
        scene->AddAgentInfo(String("hero"), scripttest::NamedSet(choreplaytest::kBodyClass));
        scene->AddAgentInfo(String("sidekick"), scripttest::NamedSet(choreplaytest::kPropClass));
        scene->AddAgentInfo(String("post"), scripttest::NamedSet(scenetest::kPlainClassFile));
        for (const char* name : extra)
            scene->AddAgentInfo(String(name), scripttest::NamedSet(scenetest::kPlainClassFile));
        StoreScene(*scene);
        mpStage = AddNow("stage.scene");
        EXPECT_NE(mpStage, nullptr);
        mpHero = scenetest::Find("hero");
        EXPECT_NE(mpHero, nullptr);
        return mpStage;
    }

    // The chore stored as a file of the folder and loaded by name.
    Chore* StoreAndLoad(Chore& chore, const char* file) {
        WriteFile(file, scenetest::FileOfObject(&chore, GetMetaClassDescription<Chore>()));
        return Load(file);
    }
    Chore* Load(const char* file) {
        mChores.emplace_back(ResourceAddress(Symbol(file)), GetMetaClassDescription<Chore>());
        return mChores.back().GetObject();
    }

    PC* Controller() {
        mControllers.emplace_back(new PC());
        return mControllers.back().get();
    }
    // The chore played under a new controller in the stage.
    ChoreInst* Play(Chore* chore, PC** controller = nullptr, const Map<String, String>* remap = nullptr,
                    bool keepChore = false, bool bindMissing = false) {
        PC* c = Controller();
        if (controller) *controller = c;
        return chore ? chore->CreateInstance(mpStage, 0, remap, c, keepChore, bindMissing) : nullptr;
    }

    // One engine frame of the animation steps: the controllers, then the
    // chores' sync values and the animation managers, then the pending
    // property callbacks.
    void Frame(float seconds) {
        ++scripttest::gFrameNumber;
        PC::UpdateAll(seconds, seconds);
        AnimationEngine::UpdateAgents();
        PropertySet::FlushPendingCallbacks();
    }

    static int32_t EntryCount(AnimationMixerBase* mixer) {
        return mixer ? mixer->GetActiveValues().GetCount() + mixer->GetInactiveValues().GetCount() : -1;
    }
    // The only entry of a mixer.
    static AnimationMixerValueInfo* OnlyEntry(AnimationValueInterfaceBase* value) {
        AnimationMixerBase* mixer = value ? value->AsMixer() : nullptr;
        if (EntryCount(mixer) != 1) return nullptr;
        AnimationMixerValueInfo* e = mixer->GetActiveValues().GetHead();
        return e ? e : mixer->GetInactiveValues().GetHead();
    }

    Scene* mpStage = nullptr;
    Agent* mpHero = nullptr;
    std::vector<Ptr<PC>> mControllers;
    std::vector<Handle<Chore>> mChores;
};
