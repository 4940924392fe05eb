// The scene sound tests' fixture: scenes opened from stored descriptions
// whose agents carry the sound interface modules (default files written by
// the modules' own writers), over the stepped sound system in studio mode
// with a master bank of music and ambience events; helpers for the modules'
// keys, the systems' entries and the audio thread's channels.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "gameengine/app/tools/defaultmodulefiles.h"
#include "gameengine/app/prefs/preferences.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/scene/world/agents/agentmodules.h"
#include "gameengine/sound/audiothread/ambiencechannel.h"
#include "gameengine/sound/common/soundambience.h"
#include "gameengine/sound/system/soundinterfaces.h"
#include "gameengine/sound/system/soundscenesound.h"
#include "platform/audio/audiotestutil.h"
#include "platform/audio/bankbuilder.h"
#include "scene/scenetest.h"
#include "sound/soundfixture.h"
#include "sound/soundsystemfixture.h"

namespace scenesoundtest {

using namespace SoundSystemInternal;
using namespace SoundSystemInternal::MainThread;

inline const char* const kAmbienceClass = "class_sound_ambience.prop";
inline const char* const kMusicClass = "class_sound_music.prop";
inline constexpr Symbol kBottomSceneOnlyKey = Symbol(uint64_t(0xC37E6E04E00C2666ull));

// Music and ambience events: looped beds at known levels, and two one-shots.
inline const char* const kMasterJson = R"({
  "name": "Master Bank",
  "buses": [ { "path": "bus:/" }, { "path": "bus:/Music" }, { "path": "bus:/Ambience" } ],
  "audio": [ { "name": "theme", "file": "theme.wav" }, { "name": "other", "file": "other.wav" },
             { "name": "wind", "file": "wind.wav" }, { "name": "chirp", "file": "chirp.wav" } ],
  "events": [
    { "path": "event:/Theme", "bus": "bus:/Music", "instruments": [ { "start": 0, "sound": "theme" } ],
      "loop": { "start": 0, "end": 1000 } },
    { "path": "event:/Other", "bus": "bus:/Music", "instruments": [ { "start": 0, "sound": "other" } ],
      "loop": { "start": 0, "end": 1000 } },
    { "path": "event:/Wind", "bus": "bus:/Ambience", "instruments": [ { "start": 0, "sound": "wind" } ] },
    { "path": "event:/Chirp", "bus": "bus:/Ambience", "instruments": [ { "start": 0, "sound": "chirp" } ] }
  ] })";
inline constexpr float kTheme = 0.4f, kOther = 0.2f, kWind = 0.1f, kChirp = 0.05f;

class SceneSoundTest : public SceneTest, protected soundtest::SteppedSoundSystem {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        soundtest::InstallClock();
        Choose();
        WriteFile("theme.wav", audiotest::MakeWav(audiotest::Constant(kTheme, soundtest::kRate)));
        WriteFile("other.wav", audiotest::MakeWav(audiotest::Constant(kOther, soundtest::kRate)));
        WriteFile("wind.wav", audiotest::MakeWav(audiotest::Constant(kWind, soundtest::kRate / 5)));
        WriteFile("chirp.wav", audiotest::MakeWav(audiotest::Constant(kChirp, soundtest::kRate / 5)));
        WriteSounds();
        std::vector<uint8_t> bank;
        std::string error;
        const std::string base = folder.Path();
        ASSERT_TRUE(audio::bank::BuildFromJson(MasterJson(), base, &bank, &error)) << error;
        WriteFile("Master Bank.bank", bank);
        ASSERT_TRUE(audio::bank::BuildFromJson(R"({ "name": "Master Bank.strings" })", base, &bank, &error));
        WriteFile("Master Bank.strings.bank", bank);
        // The modules' default files, by their writers, and classes over them.
        InstallModules();
        DefaultModuleFiles::WriteAll(location.get());
        StoreClass(kAmbienceClass, SoundAmbienceInterface::kModuleFile);
        StoreClass(kMusicClass, SoundMusicInterface::kModuleFile);
        EnginePreferenceHandlers::Register(prefs);
        SoundSystem::Create();
        ASSERT_TRUE(SoundSystem::IsStudioMode());
        // Every event's samples in memory first, so a start is heard at once.
        for (const char* path : PreloadedEvents()) {
            audio::studio::EventDescription description;
            ASSERT_EQ(Audio().GetStudio()->getEvent(path, &description), audio::kOk) << path;
            description.loadSampleData();
            audio::studio::LoadingState state = audio::studio::kLoadingLoading;
            for (int i = 0; i < 400 && state != audio::studio::kLoadingLoaded; ++i) {
                Audio().GetStudio()->update();
                description.getSampleLoadingState(&state);
                if (state != audio::studio::kLoadingLoaded) soundtest::SoundRig::SleepBriefly();
            }
            ASSERT_EQ(state, audio::studio::kLoadingLoaded) << path;
        }
    }
    void TearDown() override {
        Release();
        UninstallModules();
        for (const char* routine :
             {"SoundAmbienceInterface", "SoundListenerInterface", "SoundMusicInterface",
              "SoundReverbInterface", "SoundSfxInterface", "SoundEventPreloadInterface"})
            AgentModules::SetSetupRoutine(routine, nullptr);
        DefaultModuleFiles::ClearWriters();
        EnginePreferenceHandlers::Reset();
        soundtest::RemoveClock();
        SceneTest::TearDown();
    }

    // What a fixture over this one changes: its sound files (written before
    // the banks are built), the master bank's description, the events whose
    // samples are loaded before each test, and the modules it installs.
    virtual void WriteSounds() {}
    virtual const char* MasterJson() { return kMasterJson; }
    virtual std::vector<const char*> PreloadedEvents() {
        return {"event:/Theme", "event:/Other", "event:/Wind", "event:/Chirp"};
    }
    virtual void InstallModules() { SoundInterfaceModules::Install(); }
    virtual void UninstallModules() {}

    void StoreClass(const char* name, const char* module) {
        PropertySet set;
        set.AddParent(scripttest::NamedSet(module));
        StoreSet(name, set);
    }
    // Opens a scene of that render priority with agents of the given classes.
    Scene* Open(const char* name, const std::vector<std::pair<std::string, const char*>>& agents,
                int32_t priority = 0) {
        std::unique_ptr<Scene> scene = MakeScene(name, {});
        for (const auto& [agent, cls] : agents)
            scene->AddAgentInfo(String(agent.c_str()), scripttest::NamedSet(cls));
        StoreScene(*scene);
        Scene* open = AddNow(name);
        if (open) open->SetPriority(priority);
        return open;
    }
    static PropertySet* Props(const char* agent) {
        Agent* a = scenetest::Find(agent);
        return a ? a->mhAgentProps.GetObject() : nullptr;
    }
    template <class T>
    static void Set(const char* agent, Symbol key, const T& value) {
        PropertySet* props = Props(agent);
        ASSERT_NE(props, nullptr) << agent;
        props->SetKeyValue(key, value);
        PropertySet::FlushPendingCallbacks();
    }
    void SetBottomSceneOnly(bool on) {
        prefs.SetKeyValue(kBottomSceneOnlyKey, on);
        PropertySet::FlushPendingCallbacks();
    }
    Symbol Event(const char* path) { return Audio().LookupEventGuidKey(Symbol(path)); }
    SoundEventName<0> EventName(const char* path) {
        SoundEventName<0> name;
        name.mEventGuid = Event(path);
        name.mEventDisplayName = Symbol(path);
        return name;
    }
    // An ambience definition stored under the name, one context per entry.
    void StoreAmbience(const char* name, const std::vector<SoundAmbience::EventContext>& events) {
        SoundAmbience::AmbienceDefinition definition;
        for (const SoundAmbience::EventContext& e : events)
            definition.mEvents.PushBack(e);
        WriteFile(name, soundtest::StoredBytes(definition));
    }
    static Handle<SoundAmbience::AmbienceDefinition> AmbienceHandle(const char* name) {
        return Handle<SoundAmbience::AmbienceDefinition>(
            ResourceAddress(Symbol(name)), GetMetaClassDescription<SoundAmbience::AmbienceDefinition>());
    }
    // A music agent's module keys: enabled, looping, the event and its fade.
    void PlayMusic(const char* agent, const char* path, float fade = 0.0f) {
        Set(agent, SoundMusicInterface::kFadeTimeKey, fade);
        Set(agent, SoundMusicInterface::kLoopingKey, true);
        Set(agent, SoundMusicInterface::kEventNameKey, EventName(path));
        Set(agent, SoundMusicInterface::kEnabledKey, true);
    }

    static AmbienceSystem& Ambience() { return System().mAmbience; }
    static MusicSystem& Music() { return System().mMusic; }
    static ChannelRecord* Record(int32_t id) { return System().FindChannelRecord(id); }
    static AudioThread::Channel* AudioChannel(int32_t id) { return Audio().FindChannelByGameId(id); }
    // One 60 Hz frame: the key callbacks owed, controllers, sound, the audio
    // thread (whose frame waits for the loader's opens itself).
    static std::vector<float> Frame() {
        PropertySet::FlushPendingCallbacks();
        return SteppedSoundSystem::Frame(1.0f / 60.0f);
    }
    // The peak of each of `count` frames.
    static std::vector<float> Peaks(int count) {
        std::vector<float> peaks;
        for (int i = 0; i < count; ++i)
            peaks.push_back(soundtest::Peak(Frame()));
        return peaks;
    }
    // Frames until one is heard (banks and samples load on the layer's threads).
    static bool FramesUntilHeard(int maxFrames = 300) {
        for (int i = 0; i < maxFrames; ++i) {
            if (soundtest::Peak(Frame()) > 0.0f) return true;
            soundtest::SoundRig::SleepBriefly();
        }
        return false;
    }

    PropertySet prefs;
};

}  // namespace scenesoundtest
