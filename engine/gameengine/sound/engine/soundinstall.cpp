// The sound area's place in the engine: creation at start-up, the update each
// frame, destruction at shutdown, the window's mixer calls, resource-set
// changes, the default sound file, the scene sound interface modules, the
// sound tracks' answer to the chores' silence test, the scenes' event banks
// and the sound script functions.
#include "gameengine/animation/chore/chore.h"
#include "gameengine/app/tools/defaultmodulefiles.h"
#include "gameengine/app/services/engineservices.h"
#include "gameengine/app/services/enginesteps.h"
#include "gameengine/app/shell/gameengine.h"
#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/resource/loading/asyncloadmanager.h"
#include "gameengine/app/graphics/hlsplayer.h"
#include "gameengine/resource/tree/resourcepatchset.h"
#include "gameengine/scene/world/scenes/scene.h"
#include "gameengine/scene/world/settings/scenesettings.h"
#include "gameengine/sound/audiothread/audiothread.h"
#include "gameengine/sound/common/soundengine.h"
#include "gameengine/sound/scriptapi/luasound.h"
#include "gameengine/sound/engine/soundanimatedvalues.h"
#include "gameengine/sound/voice/soundbankset.h"
#include "gameengine/sound/resources/sounddata.h"
#include "gameengine/sound/system/soundeventdata.h"
#include "gameengine/sound/system/soundinterfaces.h"
#include "gameengine/sound/modules/soundmoduletypes.h"
#include "gameengine/sound/system/soundsystem.h"
#include "gameengine/sound/system/soundsystemimpl.h"

namespace {

// A scene's "Scene Audio Event Banks": the banks bound to the scene's name
// are dropped, then the array's are loaded under that name, in order.
void LoadSceneEventBanks(Scene* scene, const void* banks, MetaClassDescription* type) {
    if (!scene || !banks || type != GetMetaClassDescription<DCArray<SoundBankFileName>>()) return;
    const Symbol owner(scene->GetName().c_str());
    SoundSystem::ReleaseEventBanks(owner);
    const auto& list = *static_cast<const DCArray<SoundBankFileName>*>(banks);
    for (int32_t i = 0; i < list.GetSize(); ++i)
        SoundSystem::LoadEventBank(list[i].GetFileName(), owner);
}

// A closing scene lets go of the banks held under its name.
void UnloadSceneSoundBanks(Scene* scene) {
    if (scene && SoundSystem::IsCreated()) SoundSystem::ReleaseEventBanks(Symbol(scene->GetName().c_str()));
}

void ReloadBusSettings() { SoundSystem::ResetBusSettings(); }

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

// A batch's preloads reach the sample cache as keep-alive requests. The
// batch counts its frames in preload batches (the handles' keep-alive
// counter); the cache counts engine frames, so the frames left are carried
// over to it: a batch's count taken as a frame number lies long past and
// the cache would drop the preload at its next tick.
int32_t KeepUntilFrame(int32_t batchFrame) {
    const int32_t ahead = batchFrame - gPreloadBatch.load(std::memory_order_relaxed);
    return SoundSystemInternal::GetEngineFrame() + (ahead > 0 ? ahead : 0);
}

void PreloadSoundData(int32_t frame, Symbol name, Symbol location, float due, float keepUntil, bool flag) {
    SoundSystem::LoadCachedSound(KeepUntilFrame(frame), name, location, due, keepUntil, flag);
}

void PreloadEvent(int32_t frame, Symbol name, float due, float keepUntil, bool flag) {
    SoundSystem::RequestEventSampleLoad(KeepUntilFrame(frame), name, due, keepUntil, flag);
}

}  // namespace

void SoundEngine::FillAsyncLoadServices(AsyncLoadServices& services) {
    services.mpPreloadSoundData = &PreloadSoundData;
    services.mpPreloadEvent = &PreloadEvent;
    services.mpWaitForPreloads = &SoundSystem::WaitForSampleCacheIdle;
}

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
    LuaSound::SetServices(LuaSound::GetSoundSystemServices());
    SceneProperties::Services scene = SceneProperties::GetServices();
    scene.mpLoadEventBanks = &LoadSceneEventBanks;
    SceneProperties::SetServices(scene);
    Scene::Services scenes = Scene::GetServices();
    scenes.mpUnloadSoundBanks = &UnloadSceneSoundBanks;
    scenes.mpReloadSoundBuses = &ReloadBusSettings;
    Scene::SetServices(scenes);
    LuaSound::BindScriptFunctions();
}
