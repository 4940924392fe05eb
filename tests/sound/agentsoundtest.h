// The agent sound modules' fixture: the scene sound fixture (scenes opened
// from stored descriptions, the stepped sound system in studio mode) with
// the footsteps, 3D, snapshot, emitter and voice speaker modules installed
// and their default files written by their own writers; step sounds of known
// levels, 3D step events, a parameter-bounded loop and a mixer snapshot in
// the master bank; foot nodes the tests lift and lower under an agent, and
// walk boxes of two materials.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "gameengine/app/shell/gameengine.h"
#include "gameengine/core/shared/periodic.h"
#include "gameengine/resource/bundles/runtimeproperties.h"
#include "gameengine/meta/system/types/metamath.h"
#include "gameengine/meta/hosted/node.h"
#include "gameengine/scene/world/walk/walkboxes.h"
#include "gameengine/sound/common/soundengine.h"
#include "gameengine/sound/modules/soundfootsteps.h"
#include "gameengine/sound/modules/soundmoduletypes.h"
#include "gameengine/sound/modules/soundplaybackmodules.h"
#include "gameengine/sound/system/soundvoicespeaker.h"
#include "sound/scenesoundtest.h"

namespace agentsoundtest {

inline const char* const kAgentMasterJson = R"({
  "name": "Master Bank",
  "buses": [ { "path": "bus:/" }, { "path": "bus:/Music" }, { "path": "bus:/Ambience" },
             { "path": "bus:/SFX" } ],
  "audio": [ { "name": "theme", "file": "theme.wav" }, { "name": "other", "file": "other.wav" },
             { "name": "wind", "file": "wind.wav" }, { "name": "chirp", "file": "chirp.wav" },
             { "name": "step", "file": "eventstep.wav" }, { "name": "gravel", "file": "eventgravel.wav" },
             { "name": "hum", "file": "hum.wav" } ],
  "events": [
    { "path": "event:/Theme", "bus": "bus:/Music", "instruments": [ { "start": 0, "sound": "theme" } ],
      "loop": { "start": 0, "end": 1000 } },
    { "path": "event:/Other", "bus": "bus:/Music", "instruments": [ { "start": 0, "sound": "other" } ],
      "loop": { "start": 0, "end": 1000 } },
    { "path": "event:/Wind", "bus": "bus:/Ambience", "instruments": [ { "start": 0, "sound": "wind" } ] },
    { "path": "event:/Chirp", "bus": "bus:/Ambience", "instruments": [ { "start": 0, "sound": "chirp" } ] },
    { "path": "event:/Step", "bus": "bus:/SFX", "3d": true, "minDistance": 1, "maxDistance": 20,
      "instruments": [ { "start": 0, "sound": "step" } ] },
    { "path": "event:/Gravel", "bus": "bus:/SFX", "3d": true, "minDistance": 1, "maxDistance": 20,
      "instruments": [ { "start": 0, "sound": "gravel" } ] },
    { "path": "event:/Line", "bus": "bus:/SFX",
      "instruments": [ { "start": 0, "programmer": "line", "length": 500 } ] },
    { "path": "event:/Hum", "bus": "bus:/SFX", "length": 300,
      "parameters": [ { "name": "Speed", "min": 0, "max": 1, "default": 0 } ],
      "instruments": [ { "start": 0, "sound": "hum" } ],
      "loop": { "start": 0, "end": 100, "parameter": "Speed", "below": 0.5 } } ],
  "snapshots": [ { "path": "snapshot:/Quiet", "buses": { "bus:/Music": -12 } } ] })";

// The step sounds' levels (each 0.1 s long), the events' and the hum's.
inline constexpr float kStepA = 0.1f, kStepB = 0.2f, kStepC = 0.3f, kGrass = 0.4f;
inline constexpr float kEventStep = 0.5f, kEventGravel = 0.25f, kHum = 0.3f;

inline const char* const kFootstepsClass = "class_footsteps.prop";
inline const char* const kFootsteps2Class = "class_footsteps2.prop";
inline const char* const kSound3dClass = "class_sound3d.prop";
inline const char* const kSnapshotClass = "class_snapshot.prop";
inline const char* const kEmitterClass = "class_emitter.prop";
inline const char* const kSpeakerClass = "class_speaker.prop";

// The two floor materials: Wood for x < 0, Grass for x > 0.
inline constexpr int32_t kWood = 18, kGrassMaterial = 6, kGravel = 8;

class AgentSoundTest : public scenesoundtest::SceneSoundTest {
protected:
    void SetUp() override {
        mEngineFrame = SoundSystemInternal::GetEngineFrame();
        scenesoundtest::SceneSoundTest::SetUp();
        if (HasFatalFailure()) return;

        StoreClass(kFootstepsClass, FootSteps::kModuleFile);
        StoreClass(kFootsteps2Class, Footsteps2::kModuleFile);
        StoreClass(kSound3dClass, Sound3dInstance::kModuleFile);
        StoreClass(kSnapshotClass, SoundSnapshotInstance::kModuleFile);
        StoreClass(kEmitterClass, SoundEventEmitterInstance::kModuleFile);
        StoreClass(kSpeakerClass, VoiceSpeaker::kModuleFile);
        // Every frame of the engine lasts 1/60 s.
        GameEngine::SetFixedTimeStep(1.0f / 60.0f);
        GameEngine::UpdateFrameTime(0.0f);
        // The playback modules wait for the scenes' event banks: one bank asked
        // for and handled, as a scene's bank list does.
        SoundSystem::LoadEventBank(Symbol("Master Bank.bank"), Symbol("scene banks"));
        for (int i = 0; i < 10 && !SoundSystem::AreEventBanksReady(); ++i)
            Tick();
        ASSERT_TRUE(SoundSystem::AreEventBanksReady());
    }
    void TearDown() override {
        CloseAll();
        GameEngine::SetFixedTimeStep(0.0f);
        scenesoundtest::SceneSoundTest::TearDown();
        // The sound frames ticked here are not left to the tests after.
        SoundSystemInternal::SetEngineFrame(mEngineFrame);
    }

    void WriteSounds() override {
        const int tenth = soundtest::kRate / 10;
        WriteFile("stepA.wav", audiotest::MakeWav(audiotest::Constant(kStepA, tenth)));
        WriteFile("stepB.wav", audiotest::MakeWav(audiotest::Constant(kStepB, tenth)));
        WriteFile("stepC.wav", audiotest::MakeWav(audiotest::Constant(kStepC, tenth)));
        WriteFile("grass.wav", audiotest::MakeWav(audiotest::Constant(kGrass, tenth)));
        WriteFile("eventstep.wav", audiotest::MakeWav(audiotest::Constant(kEventStep, tenth)));
        WriteFile("eventgravel.wav", audiotest::MakeWav(audiotest::Constant(kEventGravel, tenth)));
        WriteFile("hum.wav", audiotest::MakeWav(audiotest::Constant(kHum, tenth)));
    }
    const char* MasterJson() override { return kAgentMasterJson; }
    std::vector<const char*> PreloadedEvents() override {
        return {"event:/Theme", "event:/Step", "event:/Gravel", "event:/Hum"};
    }
    void InstallModules() override {
        SoundInterfaceModules::Install();
        SoundModuleTypes::Install();
    }
    void UninstallModules() override { SoundModuleTypes::Uninstall(); }

    static Handle<SoundData> Sound(const char* name) {
        return Handle<SoundData>(ResourceAddress(Symbol(name)), GetMetaClassDescription<SoundData>());
    }
    static DCArray<Handle<SoundData>> Sounds(std::initializer_list<const char*> names) {
        DCArray<Handle<SoundData>> list;
        for (const char* name : names)
            list.PushBack(Sound(name));
        return list;
    }

    // Opens a scene whose agents' descriptions the caller may fill first
    // (their scene properties: the first parent of each agent's set).
    Scene* OpenDescribed(const char* name, const std::vector<std::pair<std::string, const char*>>& agents,
                         const std::function<void(const std::string&, PropertySet&)>& describe) {
        std::unique_ptr<Scene> scene = MakeScene(name, {});
        for (const auto& [agent, cls] : agents) {
            Scene::AgentInfo* info = scene->AddAgentInfo(String(agent.c_str()), scripttest::NamedSet(cls));
            if (info && describe) describe(agent, info->mAgentSceneProps);
        }
        StoreScene(*scene);
        return AddNow(name);
    }

    // Every scene closed, the feet let go first.
    void CloseAll() {
        for (Ptr<Node>& foot : feet)
            foot->DetachFromParent(false);
        feet.clear();
        Scene::RemoveAllScenes();
        // What the agents wrote lives in their runtime sets, which outlive
        // the scenes; the next case starts without it.
        SaveLoadManager::ClearRuntimeProperties(false);
    }

    // A child node of the agent's node, at that height above it.
    Node* AddFoot(const char* agent, const char* name, const Vector3& offset = Vector3{0.0f, 0.0f, 0.0f}) {
        Agent* a = scenetest::Find(agent);
        EXPECT_NE(a, nullptr) << agent;
        if (!a) return nullptr;
        Ptr<Node> foot = new Node();
        foot->mName = Symbol(name);
        foot->SetAgent(a);
        foot->AttachTo(a->GetNode(), false);
        feet.push_back(foot);
        Place(foot.get(), offset);
        return foot.get();
    }
    static void Place(Node* node, const Vector3& position) {
        Transform local;
        local.mTrans = position;
        node->SetLocalTransform(local);
    }
    static void Lift(Node* foot, float height) {
        Transform local = foot->mLocalXform;
        local.mTrans.y = height;
        foot->SetLocalTransform(local);
    }
    static void PlaceAgent(const char* agent, const Vector3& position) {
        if (Agent* a = scenetest::Find(agent)) Place(a->GetNode(), position);
    }

    // Walk boxes of two triangles, Wood to the left of x = 0 and Grass to
    // its right, stored under the name and set as the scene's footstep boxes
    // (what the scene's "Footstep Walk Boxes" key sets).
    void StoreFloor(Scene* scene, const char* name = "floor.wbox") {
        WalkBoxes boxes;
        const int32_t wood =
            boxes.AddTri(Vector3{-10.0f, 0.0f, -10.0f}, Vector3{-10.0f, 0.0f, 10.0f}, Vector3{-0.5f, 0.0f, 0.0f}, true);
        const int32_t grass =
            boxes.AddTri(Vector3{10.0f, 0.0f, 10.0f}, Vector3{10.0f, 0.0f, -10.0f}, Vector3{0.5f, 0.0f, 0.0f}, true);
        boxes.mTris[wood].mFootstepMaterial.mVal = kWood;
        boxes.mTris[grass].mFootstepMaterial.mVal = kGrassMaterial;
        WriteFile(name, soundtest::StoredBytes(boxes));
        if (scene)
            scene->mSettings.mhFootstepWalkBoxes =
                Handle<WalkBoxes>(ResourceAddress(Symbol(name)), GetMetaClassDescription<WalkBoxes>());
    }

    // One frame: key callbacks, the per-frame objects (the footsteps), then
    // controllers, sound and the audio thread (whose frame waits for the
    // loader's opens itself: nothing here waits on the wall clock).
    static std::vector<float> Tick() {
        PropertySet::FlushPendingCallbacks();
        Periodic::UpdateAll();
        return SteppedSoundSystem::Frame(1.0f / 60.0f);
    }
    // The peak of each of `count` frames.
    static std::vector<float> TickPeaks(int count) {
        std::vector<float> peaks;
        for (int i = 0; i < count; ++i)
            peaks.push_back(soundtest::Peak(Tick()));
        return peaks;
    }
    // Frames until something is heard: the frame's peak, 0 when nothing was
    // heard in `maxFrames`; `frames` gets the count of silent frames before.
    static float TickUntilHeard(int maxFrames = 120, int* frames = nullptr) {
        for (int i = 0; i < maxFrames; ++i) {
            const float peak = soundtest::Peak(Tick());
            if (peak > 0.0f) {
                if (frames) *frames = i;
                // The next frame is whole: the onset frame may hold part of one.
                return std::max(peak, soundtest::Peak(Tick()));
            }
        }
        return 0.0f;
    }
    // Frames until a whole frame is silent again.
    static void TickUntilSilent(int maxFrames = 120) {
        for (int i = 0; i < maxFrames; ++i)
            if (soundtest::Peak(Tick()) == 0.0f) return;
    }

    std::vector<Ptr<Node>> feet;
    int32_t mEngineFrame = 0;
};

}  // namespace agentsoundtest
