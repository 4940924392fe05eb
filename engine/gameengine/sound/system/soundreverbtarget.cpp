// The main thread's reverb and category volumes: the frame's target from the
// scene's reverb definition on authored buses, else from the current preset;
// a channel's send from its controller's flags and the scene agent's keys;
// and the standard buses' category volumes from the preference settings and
// the scene agent's factors.
#include "gameengine/animation/mixer/playbackcontroller.h"
#include "gameengine/app/prefs/preferences.h"
#include "gameengine/app/shell/gameengine.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/meta/records/recordcatalogue.h"
#include "gameengine/scene/world/agents/agent.h"
#include "gameengine/scene/world/cameras/cameralayer.h"
#include "gameengine/scene/world/scenes/scene.h"
#include "gameengine/scene/world/settings/scenesettings.h"
#include "gameengine/sound/audiothread/audiomessages.h"
#include "gameengine/sound/resources/soundmeta.h"
#include "gameengine/sound/system/soundplay.h"
#include "gameengine/sound/system/soundsystemimpl.h"

namespace {

using Impl = SoundSystem::Implementation;

const Symbol kSceneAudioReverb("Scene Audio Reverb");
const Symbol kSceneAudioReverbScale("Scene Audio Reverb Scale");

}  // namespace

// The index the scenes' "Scene Audio Reverb" key last gave (it takes no
// negative value), shared by every scene.
int32_t SoundSystem::GetReverbPresetIndex() { return SceneProperties::GetAudioScales().mReverbPreset; }

void SoundSystem::SetReverbPresetIndex(int32_t index) {
    if (index >= 0) SceneProperties::GetAudioScales().mReverbPreset = index;
}

void Impl::UpdateReverbTarget(AudioMessageBuffer* buffer, Scene* scene) {
    if (mbStudioMode) return;
    SoundReverbDefinition target;
    HandleBase definition;
    if (mbCustomBusTree) {
        // The active camera's definition while it loads, else the scene's; one
        // that is empty, does not load or is of another type turns it off.
        if (!scene) return;
        definition = SceneCameras::GetReverbDefinitionHandle(scene);
        if (definition == mhReverbDefinition) return;
        const void* loaded = definition.GetTypeDescription() == GetMetaClassDescription<SoundReverbDefinition>()
                                 ? LoadNow(definition)
                                 : nullptr;
        target = loaded ? *static_cast<const SoundReverbDefinition*>(loaded)
                        : SoundSystemInternal::ReverbPresetToTarget(0);
    } else {
        target = SoundSystemInternal::ReverbPresetToTarget(SoundSystem::GetReverbPresetIndex());
        if (!SoundSystemInternal::ReverbTarget::Differs(target, mReverbTarget)) return;
    }
    // What does not fit goes next frame: only a sent target counts.
    if (buffer->used + AudioMessageQueue::kHeaderBytes + sizeof target > buffer->capacity ||
        !SoundSystemInternal::PushMessage(buffer, SoundSystemInternal::AudioMessageKey::kSetReverbTarget, target))
        return;
    mReverbTarget = target;
    if (mbCustomBusTree) mhReverbDefinition = definition;
}

float Impl::GetSceneReverbSend(const PlaybackController* controller, Scene* scene) {
    if (!controller) return 0.0f;
    if (controller->TestFlags(PlaybackController::eMusic) ||
        controller->TestFlags(PlaybackController::eAmbient))
        return 0.0f;
    if (!scene) return controller->TestFlags(PlaybackController::eVoice) ? 1.0f : 0.0f;
    Agent* agent = scene->GetSceneAgent();
    if (!agent) return 1.0f;
    Handle<PropertySet> props = Agent::GetSceneProperties(agent);
    PropertySet* set = props.IsLoaded() ? props.GetObject() : nullptr;
    if (!set) return 1.0f;
    const SoundReverbPreset* preset = set->GetKeyValue<SoundReverbPreset>(kSceneAudioReverb);
    const float* scale = set->GetKeyValue<float>(kSceneAudioReverbScale);
    if (preset && preset->mPreset == -1) return 0.0f;
    return scale ? *scale : 1.0f;
}

// ---- category volumes ------------------------------------------------------

namespace {

constexpr int32_t kCategorySlots = 5;

// The factors of music, voice, ambient and sfx are the engine's scene-audio
// scales: the last value the bottom scene's agent gave each.
float SceneFactor(int32_t slot) {
    switch (slot) {
    case 0:  // the last value a scene's "Scene Audio: Master" took
        return SceneProperties::GetAudioScales().mMaster;
    case 1: return GameEngine::GetSceneAudioMusicScale();
    case 2: return GameEngine::GetSceneAudioVoiceScale();
    case 3: return GameEngine::GetSceneAudioAmbientScale();
    default: return GameEngine::GetSceneAudioSfxScale();
    }
}

}  // namespace

void SoundSystem::SetSceneMasterFactor(float factor) {
    if (factor >= 0.0f) SceneProperties::GetAudioScales().mMaster = factor;
}

void Impl::PushBusCategoryVolumes(AudioMessageBuffer* buffer) {
    namespace K = SoundSystemInternal::AudioMessageKey;
    constexpr uint64_t kRoom = 24;
    // The preferences' volume and scale of each standard bus and the voice mute.
    const EnginePreferenceSettings& settings = GetEnginePreferenceSettings();
    const float* volume = settings.mSoundMixA;
    const float* scale = settings.mSoundMixB;
    const bool voiceMuted = settings.mbSoundSwitch;
    for (int32_t k = 0; k < kCategorySlots; ++k) {
        if (!mpStandardBuses[k]) continue;
        float v;
        if (mbStudioMode || mbCustomBusTree)
            v = k == 0 ? volume[0] : k == 1 ? volume[1] : 1.0f;
        else
            v = volume[k] * scale[k] * SceneFactor(k);
        float& last = mfLastCategoryVolume[k];
        if (v >= last - 0.000001f && v <= last + 0.000001f) continue;
        // What does not fit goes next frame: only a sent value counts as the last.
        if (buffer->used + kRoom <= buffer->capacity &&
            SoundSystemInternal::PushMessage(buffer, K::kSetBusVolume,
                                             SoundSystemInternal::SetBusVolumeMsg{k, v}))
            last = v;
    }
    if (mpStandardBuses[2] && voiceMuted != mbLastVoiceMuted) {
        SoundSystemInternal::SetBusMuteMsg msg;
        msg.mBusIndex = 2;
        msg.mbMuted = voiceMuted ? 1 : 0;
        if (buffer->used + kRoom <= buffer->capacity &&
            SoundSystemInternal::PushMessage(buffer, K::kSetBusMute, msg))
            mbLastVoiceMuted = voiceMuted;
    }
}
