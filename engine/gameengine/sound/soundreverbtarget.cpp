// The main thread's reverb: the frame's target from the current preset, and a
// channel's send from its controller's flags and the scene agent's keys.
#include <atomic>

#include "gameengine/animation/playbackcontroller.h"
#include "gameengine/meta/propertyset.h"
#include "gameengine/meta/recordcatalogue.h"
#include "gameengine/scene/agent.h"
#include "gameengine/scene/scene.h"
#include "gameengine/sound/audiothread/audiomessages.h"
#include "gameengine/sound/soundsystemimpl.h"

namespace {

using Impl = SoundSystem::Implementation;

std::atomic<int32_t> gReverbPresetIndex{0};

const Symbol kSceneAudioReverb("Scene Audio Reverb");
const Symbol kSceneAudioReverbScale("Scene Audio Reverb Scale");

}  // namespace

int32_t SoundSystem::GetReverbPresetIndex() { return gReverbPresetIndex.load(std::memory_order_relaxed); }

void SoundSystem::SetReverbPresetIndex(int32_t index) {
    if (index >= 0) gReverbPresetIndex.store(index, std::memory_order_relaxed);
}

void Impl::UpdateReverbTarget(AudioMessageBuffer* buffer, Scene* scene) {
    if (mbStudioMode) return;
    // The authored regime takes the scene's reverb definition, which scenes
    // do not carry yet: its target stays as it is.
    if (mbCustomBusTree) return;
    (void)scene;
    const SoundReverbDefinition target =
        SoundSystemInternal::ReverbPresetToTarget(SoundSystem::GetReverbPresetIndex());
    if (!SoundSystemInternal::ReverbTarget::Differs(target, mReverbTarget)) return;
    mReverbTarget = target;
    SoundSystemInternal::PushMessage(buffer, SoundSystemInternal::AudioMessageKey::kSetReverbTarget,
                                     mReverbTarget);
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
