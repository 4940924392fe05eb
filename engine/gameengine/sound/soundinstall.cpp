// The sound area's place in the engine: creation at start-up, the update each
// frame, destruction at shutdown, the window's mixer calls, resource-set
// changes, the default sound file, the scene sound interface modules and the
// sound script functions.
#include "gameengine/app/defaultmodulefiles.h"
#include "gameengine/app/engineservices.h"
#include "gameengine/app/enginesteps.h"
#include "gameengine/app/gameengine.h"
#include "gameengine/app/hlsplayer.h"
#include "gameengine/resource/resourcepatchset.h"
#include "gameengine/sound/audiothread/audiothread.h"
#include "gameengine/sound/audiothread/soundengine.h"
#include "gameengine/sound/luasound.h"
#include "gameengine/sound/soundanimatedvalues.h"
#include "gameengine/sound/sounddata.h"
#include "gameengine/sound/soundinterfaces.h"
#include "gameengine/sound/soundmoduletypes.h"
#include "gameengine/sound/soundsystem.h"
#include "gameengine/sound/soundsystemimpl.h"

namespace {

void CreateStep() {
    // A refresh the sets asked for before the sound system ran is taken over.
    if (ResourcePatchSet::TakeSoundRefreshPending()) SoundSystem::RequestBankMapReload();
    SoundSystem::Create();
}

// Movies play their sound through the audio layer the sound system runs:
// its core, once the audio thread reported it up, while it stays up.
void GiveMoviesTheAudioSystem() {
    SoundSystem* system = SoundSystem::Get();
    SoundSystemInternal::AudioThread* thread = system ? system->GetAudioThread() : nullptr;
    const bool up = thread && system->GetImplementation()->mbAudioThreadUp && !thread->IsMiddlewareReleased();
    HLSPlayer_MediaEngine::SetAudioSystem(up ? thread->GetCore() : nullptr);
}

void DestroyStep() {
    HLSPlayer_MediaEngine::SetAudioSystem(nullptr);
    SoundSystem::Destroy();
}

void FrameStep() {
    if (!SoundSystem::IsCreated()) return;
    // The sample cache measures keep-alive requests against these.
    SoundSystemInternal::SetEngineFrame(int32_t(GameEngine::GetFrameNumber()));
    SoundSystemInternal::SetEngineTime(SoundSystemInternal::GetEngineTime() + GameEngine::GetFrameTime());
    SoundSystem::Update();
    GiveMoviesTheAudioSystem();
}

void MixerSuspended(bool suspended) {
    if (SoundSystem::IsCreated()) SoundSystem::SetMixerSuspended(suspended);
}

void MasterMuted(bool muted) {
    if (SoundSystem::IsCreated()) SoundSystem::SetMasterMuted(muted);
}

const ResourceSetSoundRefresh kSoundRefresh = {
    &SoundSystem::RequestBankMapReload,
    &SoundSystem::NotifyResourceSetsChanged,
};

}  // namespace

void SoundEngine::Install() {
    EngineSteps::SetSlot(ePhase_Initialize, "44", &CreateStep);
    EngineSteps::SetSlot(ePhase_Frame, "6.1", &FrameStep);
    EngineSteps::SetSlot(ePhase_Shutdown, "25", &DestroyStep);
    EngineServices& services = GetEngineServices();
    services.mpSetMixerSuspended = &MixerSuspended;
    services.mpSetMasterMuted = &MasterMuted;
    ResourcePatchSet::SetSoundRefresh(&kSoundRefresh);
    DefaultModuleFiles::SetWriter("sound_data", &SoundData::CreateDefaultPropertySet);
    SoundInterfaceModules::Install();
    SoundModuleTypes::Install();
    SoundAnimatedValues::Install();
    LuaSound::BindScriptFunctions();
}
