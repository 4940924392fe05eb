// The sound area's place in the engine: creation at start-up, the update each
// frame, destruction at shutdown, the window's mixer calls, resource-set
// changes, the default sound file, the scene sound interface modules, the
// sound tracks' answer to the chores' silence test and the sound script
// functions.
#include "gameengine/animation/chore.h"
#include "gameengine/app/defaultmodulefiles.h"
#include "gameengine/app/engineservices.h"
#include "gameengine/app/enginesteps.h"
#include "gameengine/app/gameengine.h"
#include "gameengine/resource/resourcepatchset.h"
#include "gameengine/sound/audiothread/soundengine.h"
#include "gameengine/sound/luasound.h"
#include "gameengine/sound/soundanimatedvalues.h"
#include "gameengine/sound/sounddata.h"
#include "gameengine/sound/soundeventdata.h"
#include "gameengine/sound/soundinterfaces.h"
#include "gameengine/sound/soundmoduletypes.h"
#include "gameengine/sound/soundsystem.h"

namespace {

void CreateStep() {
    // A refresh the sets asked for before the sound system ran is taken over.
    if (ResourcePatchSet::TakeSoundRefreshPending()) SoundSystem::RequestBankMapReload();
    SoundSystem::Create();
}

void DestroyStep() { SoundSystem::Destroy(); }

void FrameStep() {
    if (!SoundSystem::IsCreated()) return;
    // The sample cache measures keep-alive requests against these.
    SoundSystemInternal::SetEngineFrame(int32_t(GameEngine::GetFrameNumber()));
    SoundSystemInternal::SetEngineTime(SoundSystemInternal::GetEngineTime() + GameEngine::GetFrameTime());
    SoundSystem::Update();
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
    // A chore track of a sound or a sound event is never silent.
    ChoreResource::RegisterTrackKind({GetMetaClassDescription<SoundData>(), false, nullptr});
    ChoreResource::RegisterTrackKind({GetMetaClassDescription<SoundEventData>(), false, nullptr});
    LuaSound::BindScriptFunctions();
}
