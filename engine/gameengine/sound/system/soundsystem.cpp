// SoundSystem: creation and destruction around the audio thread, the
// per-frame update, and the mixer, bank, sample and query requests.
#include "gameengine/sound/system/soundsystem.h"

#include <atomic>
#include <cstdio>

#include "gameengine/animation/values/soundeventname.h"
#include "gameengine/app/shell/gameengine.h"
#include "gameengine/core/log/debuglog.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/meta/system/callbacks/delegate.h"
#include "gameengine/meta/hosted/localizeinfo.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/resource/tree/objcachemgr.h"
#include "gameengine/resource/tree/resourcelocation.h"
#include "gameengine/scene/world/agents/agent.h"
#include "gameengine/scene/world/agents/agentmodules.h"
#include "gameengine/scene/world/scenes/scene.h"
#include "gameengine/sound/audiothread/ambiencechannel.h"
#include "gameengine/sound/audiothread/audiomessages.h"
#include "gameengine/sound/audiothread/audiothread.h"
#include "gameengine/sound/audiothread/samplecache.h"
#include "gameengine/sound/common/soundengine.h"
#include "gameengine/sound/common/soundbussystem.h"
#include "gameengine/sound/resources/sounddata.h"
#include "gameengine/sound/system/soundeventdata.h"
#include "gameengine/sound/resources/soundmeta.h"
#include "gameengine/sound/system/soundmodules.h"
#include "gameengine/sound/system/soundplay.h"
#include "gameengine/sound/system/soundsystemimpl.h"
#include "gameengine/sound/voice/soundvoicechannel.h"
#include "gameengine/sound/system/soundvoicespeaker.h"
#include "platform/os/thread.h"

namespace {

using namespace SoundSystemInternal;
namespace K = AudioMessageKey;
using Impl = SoundSystem::Implementation;

// Set by Create and cleared by Destroy. It is also set when the audio thread failed to start,
// which is why most calls go through Working instead of testing it alone.
SoundSystem* gSoundSystem = nullptr;
// Remembers a RequestBankMapReload made while no system exists; Create moves it into the new
// system and clears it.
bool gEarlyBankMapReload = false;
// Written with release and read with acquire order, so it can be read from any thread without a
// lock.
std::atomic<uint32_t> gUserLanguageIndex{0};
// Read by Create, as is gStepped: a change made while a system exists has no effect until the next
// one is created.
int32_t gOutputType = audio::kOutputAuto;
bool gStepped = false;
// Filled together by the first successful format query; a sample rate of 0 means that the device
// has not answered yet.
uint32_t gSampleRate = 0, gSpeakerCount = 0;
// Made by the first Create, gone with Destroy.
Map<String, SoundBusSystem::BusDescription>* gBusDescriptions = nullptr;

// Pushes one record on queue B and waits until the thread took the batch.
template <class T>
void PushAndFlushB(AudioThread& thread, Symbol key, const T& payload) {
    if (PushMessage(thread.GetQueueB().GetWriteBuffer(), key, payload))
        thread.GetQueueB().Flush(thread.GetWakeEvent());
    else
        SoundLog("sound system: no room on queue B for a request");
}

// A sample-load request: queue B and a flush when the main thread asks for
// it at once, else queue A's write buffer; other threads use its side buffer.
template <class T>
void PushSampleRequest(AudioThread& thread, Symbol key, const T& payload, bool synchronous) {
    // The write buffer of queue A is filled by the main thread without a lock, so another thread
    // must go through the locked side buffer. The synchronous wish is ignored there, and a missing
    // side buffer counts as no room.
    if (!Thread::IsMainThread()) {
        AudioMessageQueue& queue = thread.GetQueueA();
        AudioMessageBuffer* side = queue.LockSideBuffer();
        const bool pushed = side && PushMessage(side, key, payload);
        queue.UnlockSideBuffer();
        if (!pushed) SoundLog("sound system: no room for a sample request");
        return;
    }
    if (synchronous) {
        PushAndFlushB(thread, key, payload);
        return;
    }
    if (!PushMessage(thread.GetQueueA().GetWriteBuffer(), key, payload))
        SoundLog("sound system: no room for a sample request");
}

// Sends a request to the audio thread and returns its answer, so the caller waits for a round
// trip. The value of `none` comes back when there is no system, its audio failed to start, the
// thread does not answer requests or the request could not be sent; callers cannot tell these
// cases from a real answer of the same value.
template <class Msg, class Result>
Result Ask(Symbol key, Msg msg, Result none) {
    SoundSystem* system = SoundSystem::Get();
    if (!system || system->GetImplementation()->mbAudioStartFailed ||
        !system->GetAudioThread()->AnswersRequests())
        return none;
    // Starts as `none`, so the caller gets a defined value even if the reply leaves it unwritten.
    Result result = none;
    if (!system->GetAudioThread()->SendRequest(key, msg, &result)) return none;
    return result;
}

// Adapts GetSoundLength to the service hook that Create gives to SoundData, turning the stream
// flag into the integer it takes.
float LengthForData(Symbol name, Symbol location, bool stream) {
    return SoundSystem::GetSoundLength(name, location, stream ? 1 : 0);
}
// The same kind of adapter for LoadCachedSound; the stamp becomes its keepUntil argument.
void PreloadForData(int32_t stamp, Symbol name, Symbol location, float order, float expiry, bool sync) {
    SoundSystem::LoadCachedSound(stamp, name, location, order, expiry, sync);
}

}  // namespace

// Constructor and destructor are defined here because the unique pointers need the complete types
// of the implementation and the audio thread to delete them.
SoundSystem::SoundSystem() = default;
SoundSystem::~SoundSystem() = default;

bool SoundSystem::IsCreated() { return gSoundSystem != nullptr; }
SoundSystem* SoundSystem::Get() { return gSoundSystem; }
void SoundSystem::SetOutputType(int32_t output) { gOutputType = output; }
void SoundSystem::SetStepped(bool stepped) { gStepped = stepped; }

namespace {

bool gLanguageCallbackInstalled = false;

// The preferences when they are loaded and hold the language key, parents included.
PropertySet* PreferencesWithLanguageKey(bool* loaded) {
    // Whether the preferences are loaded is reported apart from the result, so that the caller's
    // log can tell missing preferences from a missing key.
    PropertySet* prefs = GameEngine::GetPreferencesObject();
    *loaded = prefs != nullptr;
    return prefs && prefs->ExistKey(Symbol(SoundSystem::kLanguageKey), true) ? prefs : nullptr;
}

void InstallLanguageCallback() {
    // Create and OnGameLanguageSet both come here, and the flag keeps the callback from being
    // added twice. A failed attempt leaves the flag unset, so a later call tries again.
    if (gLanguageCallbackInstalled) return;
    bool loaded = false;
    PropertySet* prefs = PreferencesWithLanguageKey(&loaded);
    if (!prefs) {
        DebugLogf(eDebugLog_Debug, loaded ? "SET_USER_LANGUAGE_INT_CALLBACK: FAILED, missing UserLanguageInt "
                                            "property key\n"
                                          : "SET_USER_LANGUAGE_INT_CALLBACK: FAILED, null "
                                            "GameEngine::GetPreferences()\n");
        return;
    }
    prefs->AddKeyCallback(Symbol(SoundSystem::kLanguageKey),
                          MakeFunctionDelegate(&SoundSystem::OnUserLanguageChanged));
    // Set before the current value is applied below, so the callback already counts as installed
    // while OnUserLanguageChanged runs.
    gLanguageCallbackInstalled = true;
    DebugLogf(eDebugLog_Debug, "SET_USER_LANGUAGE_INT_CALLBACK: SUCCESS\n");
    // The preference's value now, not only its later changes.
    if (const String* language = prefs->GetKeyValue<String>(Symbol(SoundSystem::kLanguageKey)))
        SoundSystem::OnUserLanguageChanged(*language);
}

void RemoveLanguageCallback() {
    if (!gLanguageCallbackInstalled) return;
    // Cleared even if the preferences or the key are gone by now, so that the next system installs
    // the callback afresh.
    gLanguageCallbackInstalled = false;
    bool loaded = false;
    if (PropertySet* prefs = PreferencesWithLanguageKey(&loaded)) {
        // A second delegate to the same function, made just to name the callback to remove; it
        // stays ours and is deleted afterwards.
        const FunctionBase* same = MakeFunctionDelegate(&SoundSystem::OnUserLanguageChanged);
        prefs->RemoveKeyCallback(Symbol(SoundSystem::kLanguageKey), same);
        delete same;
    }
}

}  // namespace

// The system if its audio thread started, else null. Calls that need live audio use this; calls
// that just record a wish or touch main-thread state test gSoundSystem or use Get.
SoundSystem* SoundSystem::Working() {
    return gSoundSystem && !gSoundSystem->mpImpl->mbAudioStartFailed ? gSoundSystem : nullptr;
}

// Builds the system, wires everything the audio thread will use, starts the thread and waits for
// its report. A second call while a system exists does nothing more. If the audio fails to start
// the system still exists, but Working returns null.
void SoundSystem::Create() {
    if (!gBusDescriptions) gBusDescriptions = new Map<String, SoundBusSystem::BusDescription>();
    if (gSoundSystem) return;
    auto* system = new SoundSystem();
    system->mpThread = std::make_unique<AudioThread>();
    system->mpImpl = std::make_unique<Impl>(system->mpThread.get());
    Impl& impl = *system->mpImpl;
    // The default properties are set up before the services are installed and the thread runs;
    // Destroy clears the handle again.
    SoundData::DefaultPropertyHandle() = Handle<PropertySet>(
        ResourceAddress(Symbol(SoundData::kDefaultsFile)), GetMetaClassDescription<PropertySet>());
    // The bus holder file is optional. It is looked for first, as a loaded object or as a
    // resource, and no handle is made when neither exists.
    const Symbol holderName(SoundData::kBusHolderFile);
    if (Handle<SoundBusSystem::BusHolder>::NameExists(holderName) ||
        ResourceFindConcreteLocation(holderName)) {
        Handle<SoundBusSystem::BusHolder> holder(ResourceAddress(holderName),
                                                 GetMetaClassDescription<SoundBusSystem::BusHolder>());
        if (const SoundBusSystem::BusHolder* loaded = holder.GetObject())
            SoundBusSystem::SetCurrentBusHolder(loaded);
    }
    AudioThread& thread = *system->mpThread;
    // Channel kinds, return queue, wave table and output type are all set before the thread
    // starts, so it finds them in place and no lock is needed for them.
    AudioThread::EventDialogChannel::Install();
    AudioThread::AmbienceChannel::Install();
    thread.SetReturnQueue(&impl.mQueueC);
    thread.mpWaveTable = &impl.mWaveTable;
    thread.GetSettings().mOutput = audio::OutputType(gOutputType);
    // Points into the audio thread, which must therefore live as long as anything uses it; Update
    // signals it after publishing a batch.
    impl.mpWakeEvent = &thread.GetWakeEvent();
    // A reload asked for before creation is taken over once.
    impl.mbBankMapsToReload = gEarlyBankMapReload;
    gEarlyBankMapReload = false;
    // Published before the services and the thread start, since the service functions reach the
    // system through Get and Working.
    gSoundSystem = system;

    SoundDataServices services;
    services.mpGetSoundLength = &LengthForData;
    services.mpLoadCachedSound = &PreloadForData;
    services.mpUnloadEventSamples = &SoundSystem::UnloadEventSamples;
    SoundData::SetServices(services);
    MainThread::InstallSceneQueries();

    if (gStepped)
        thread.StartStepped();
    else
        thread.Start();
    // The thread reports once it started or failed, even when it could not be made.
    while (!impl.mbAudioStatusValid) {
        // Returned messages have to be dispatched inside the loop, as it is their handling that
        // sets the status flag; sleeping alone would wait forever. Until the flag is set,
        // mbAudioStartFailed says nothing final.
        os::SleepMs(16);
        impl.DispatchReturned();
    }
    // Comes after the start report. It may fail here when the preferences are not loaded yet;
    // OnGameLanguageSet then makes up for it.
    InstallLanguageCallback();
}

// Undoes Create in an order that matters: first the ways in from outside are cut, then the thread
// stops, then the objects it used go. Does nothing harmful when no system exists.
void SoundSystem::Destroy() {
    if (gSoundSystem) {
        SoundSystem* system = gSoundSystem;
        // The language callback, the sound data services and the scene queries all lead back into
        // the system, so they are removed while it is still whole.
        RemoveLanguageCallback();
        SoundData::SetServices(SoundDataServices());
        MainThread::RemoveSceneQueries();
        // From here on the audio thread no longer runs, so the main thread can take apart the
        // state they shared.
        system->mpThread->Stop();
        // Controllers outlive the system: their stop callbacks must not reach it.
        for (auto& [id, scheduler] : system->mpImpl->mSchedulers)
            if (scheduler.mpInstance)
                if (PlaybackController* controller = scheduler.mpInstance->mRequest.mpController.get())
                    controller->GetStopCallbacks().RemoveMethod(
                        &scheduler, &MainThread::PlaybackScheduler::OnControllerGone);
        SoundData::DefaultPropertyHandle().Clear();
        SoundBusSystem::SetCurrentBusHolder(nullptr);
        // The thread object lets go of the table before its contents are cleared.
        system->mpThread->mpWaveTable = nullptr;
        system->mpImpl->mWaveTable.mSpeakers.clear();
        // The thread goes before the implementation because it holds a pointer to the return
        // queue, which is part of the implementation.
        system->mpThread.reset();
        system->mpImpl.reset();
        gSoundSystem = nullptr;
        delete system;
    }
    // Outside the test above, because the descriptions do not belong to the system object.
    // Deleting null is harmless, so a second Destroy is too.
    delete gBusDescriptions;
    gBusDescriptions = nullptr;
}

// One frame of sound on the main thread: take in what the audio thread returned, bring scenes,
// schedulers and channel records up to date, then publish all changes as one batch on queue A. It
// does nothing if the audio did not start.
void SoundSystem::Update() {
    SoundSystem* system = Working();
    if (!system) return;
    Impl& impl = *system->mpImpl;
    AudioThread& thread = *system->mpThread;
    SetEngineFrame(GetEngineFrame() + 1);
    // Comes first so that the whole frame works with the latest reports from the audio thread.
    impl.DispatchReturned();
    AudioMessageQueue& queueA = thread.GetQueueA();
    AudioMessageBuffer* buffer = queueA.GetWriteBuffer();
    if (buffer->used + AudioMessageQueue::kHeaderBytes <= buffer->capacity)
        AudioMessageQueue::PushKey(buffer, K::kStampTime);
    // Bank work travels on queue B, so it goes on even in frames where queue A is still busy and
    // the rest is left out.
    impl.ReconcileEventBanks(thread.GetQueueB(), impl.mpWakeEvent);
    // The audio thread has not taken the last batch: compute nothing more.
    if (!queueA.IsPublishedSlotFree()) return;
    impl.ApplySoundLengths();
    SoundModulePass::Run();
    impl.UpdateGlobalBanks();
    // Scene sounds are updated before the schedulers and the channel records, so that what they
    // change still gets into this frame's batch.
    impl.mAmbience.Update(impl);
    impl.mMusic.Update(impl);
    impl.UpdateSchedulers();
    impl.SweepSchedulers();
    // Collects the records that changed in mChangedRecords, which SendChannelRequests reads
    // further down and the cleanup at the end walks again.
    impl.UpdateChannelRecords(impl.mChangedRecords);
    // The listener and the reverb both follow the bottom scene.
    Scene* scene = Scene::GetBottomScene();
    impl.UpdateListener(buffer, scene);
    if (impl.mbStudioMode)
        impl.UpdateReverbSnapshot(scene);
    else
        impl.UpdateReverbTarget(buffer, scene);
    MainThread::PushBusChanges(impl.mBuses, buffer, impl.mbStudioMode);
    impl.PushBusCategoryVolumes(buffer);
    impl.SendChannelRequests(buffer, impl.mChangedRecords, impl.mErasedRecords);
    // The thread is woken just when a batch was really published.
    if (queueA.Publish() && impl.mpWakeEvent) impl.mpWakeEvent->Set();
    if (impl.mbResourceSetsChanged) {
        RunSampleCacheMaintenance();
        impl.mbResourceSetsChanged = false;
    }
    // Dirty flags and changed events are cleared after they have been sent. A frame that returns
    // early does not get here, so its changes stay marked for the next full frame.
    for (const Impl::ChangedRecord& entry : impl.mChangedRecords) {
        entry.mpRecord->mParams.mDirtyFlags = 0;
        entry.mpRecord->mChangedEvents.clear();
    }
    // Erasing comes last: mChangedRecords holds pointers to records, and the loop above still
    // follows them.
    for (int32_t id : impl.mErasedRecords)
        impl.mChannels.erase(id);
}

// ---- playing ----------------------------------------------------------------

SoundSystem::PlayResult SoundSystem::Play(const HandleAndSoundEventName& asset,
                                          const ThreePtrRecord& options) {
    // Returns an empty result when the system does not work, the asset is of another kind or it is
    // not loaded. Otherwise the asset gets a scheduler tied to a controller, and the result holds
    // both the controller and the scheduler's id.
    SoundSystem* system = Working();
    using A = HandleAndSoundEventName;
    if (!system || (asset.mKind != A::eSoundData && asset.mKind != A::eEvent && asset.mKind != A::eSnapshot))
        return {};
    if (!asset.IsLoaded()) return {};
    Impl& impl = *system->mpImpl;
    // Set when the length of a sound is not known yet; the request carries it on so that the
    // scheduler knows the length is provisional.
    bool pending = false;
    // A snapshot keeps this constant length; the other two kinds replace it with their own.
    float length = SoundEventSnapshotData::kLength;
    if (asset.mKind == A::eSoundData)
        length = impl.GetSoundLengthOrRequest(Handle<SoundData>(asset.mHandle.GetObjectInfo()), &pending);
    else if (asset.mKind == A::eEvent)
        length = static_cast<SoundEventData*>(asset.mHandle.GetObject())->GetLength();
    Ptr<PlaybackController> controller = options.mpController;
    // Length and name are set just on a controller made here. One passed in by the caller keeps
    // its own.
    if (!controller) {
        controller = Ptr<PlaybackController>(new PlaybackController());
        controller->SetLength(length);
        controller->SetName(asset.mHandle.GetObjectName());
    }
    // A volume that is not a number leaves the contribution alone.
    if (options.mfVolume < 1.0f) controller->SetContribution(options.mfVolume);
    // Flags are added whether or not the caller supplied the controller, and looping comes on top
    // of those in the options.
    controller->SetFlags(options.mControllerFlags);
    if (options.mbLooping) controller->SetFlags(PlaybackController::eLooping);
    if (options.mpScene) controller->SetScene(options.mpScene.get());

    Impl::ExtendedRequest request;
    request.mRequest.mAsset = asset;
    // A weak pointer, so a waiting request does not keep the agent alive.
    request.mRequest.mpAgent = WeakPtr<Agent>(options.mpAgent.get());
    request.mRequest.mpController = controller;
    request.mRequest.mBus = options.mBus;
    request.mRequest.mPosition = options.mPosition;
    request.mRequest.mbUsePosition = options.mbUsePosition;
    request.mRequest.mbPositional = options.mbPositional;
    request.mRequest.mbLengthPending = pending;
    request.mbStartAtOnce = true;
    // The scheduler and the holder are in place before the controller starts, so playback does not
    // begin without them.
    const int32_t id = impl.CreateScheduler(request);
    AttachChannelHolder(controller.get(), id);
    // Without mbPlayNow the controller is returned unstarted, and the caller has to start it.
    if (options.mbPlayNow) {
        if (options.mfFadeIn > 0.0f)
            controller->FadeIn(options.mfFadeIn, 0);
        else
            controller->Play();
    }
    return {controller, id};
}

// For a caller that has filled in the request itself, controller included. It makes the scheduler
// but does not start the controller; -1 means that the system does not work.
int32_t SoundSystem::PlayPrepared(const PlayRequest& request) {
    SoundSystem* system = Working();
    if (!system) return -1;
    Impl::ExtendedRequest extended;
    extended.mRequest = request;
    extended.mbStartAtOnce = true;
    const int32_t id = system->mpImpl->CreateScheduler(extended);
    if (!request.mbNoChannelHolder) AttachChannelHolder(request.mpController.get(), id);
    return id;
}

// Hangs the id on the controller as object data, which is how GetChannelId finds it later from the
// controller alone.
void SoundSystem::AttachChannelHolder(PlaybackController* controller, int32_t id) {
    if (!controller) return;
    auto* holder = new Impl::ChannelHolder();
    holder->mId = id;
    char name[32];
    // The holder's own address goes into the name, so two living holders cannot have the same one.
    std::snprintf(name, sizeof name, "anon%p", static_cast<void*>(holder));
    if (!controller->AddObjData(holder, Symbol(name))) {
        // When the controller does not take the holder it is still ours to delete. Its id is reset
        // first, so that its destructor sees -1 and not the id of the scheduler just made.
        holder->mId = -1;
        delete holder;
    }
}

// ---- scene sound ------------------------------------------------------------

void SoundSystem::SetSceneAmbience(Scene* scene, const HandleAndSoundEventName& source) {
    // The report names its scene by symbol, so it holds no pointer to a scene that may close
    // before the update.
    if (gSoundSystem && scene) gSoundSystem->mpImpl->mAmbience.Request(Symbol(scene->GetName()), source);
}

void SoundSystem::SetSceneMusic(Scene* scene, const HandleAndSoundEventName& source) {
    if (gSoundSystem && scene) gSoundSystem->mpImpl->mMusic.Request(Symbol(scene->GetName()), source);
}

void SoundSystem::StartMusicDriftForSceneChange(Scene* scene) {
    if (gSoundSystem && scene) gSoundSystem->mpImpl->mMusic.StartDrift(scene);
}

void SoundSystem::RequestSoundInstanceRefresh() {
    if (gSoundSystem) gSoundSystem->mpImpl->mbRefreshRequested = true;
}

// Returns the id from the first holder among the controller's object data, matched by type and not
// by name, since the names differ from holder to holder. -1 for a null controller or one without a
// holder.
int32_t SoundSystem::GetChannelId(PlaybackController* controller) {
    if (!controller) return -1;
    const MetaClassDescription* type = GetMetaClassDescription<Impl::ChannelHolder>();
    for (ObjOwner::ObjData* entry = controller->GetFirstObjData(); entry; entry = entry->mpNext)
        if (entry->mpType == type && entry->mpObject)
            return static_cast<Impl::ChannelHolder*>(entry->mpObject)->mId;
    return -1;
}

void SoundSystem::StopChannel(int32_t id) {
    if (!gSoundSystem) return;
    Impl& impl = *gSoundSystem->mpImpl;
    // The id may name a scheduler or a bare channel record. A scheduler is detached, a record is
    // asked to stop, and an id that names neither is ignored.
    if (MainThread::PlaybackScheduler* scheduler = impl.FindScheduler(id))
        scheduler->Detach();
    else if (MainThread::ChannelRecord* record = impl.FindChannelRecord(id))
        record->mParams.RequestStop();
}

void SoundSystem::StopChannelWithCoda(int32_t id) { StopChannel(id); }

// Asks the audio thread for the position, so each call costs a round trip. 0 also stands for an
// unknown id, a scheduler without a channel and a request that got no answer.
float SoundSystem::GetChannelRawTime(int32_t id) {
    SoundSystem* system = Working();
    if (!system) return 0.0f;
    Impl& impl = *system->mpImpl;
    MainThread::PlaybackScheduler* scheduler = impl.FindScheduler(id);
    if (!scheduler || !scheduler->mbStartAtOnce || scheduler->mWindowChannels.empty()) return 0.0f;
    // A scheduler may hold several channels; the one with the lowest window key speaks for it.
    const int32_t channel = scheduler->mWindowChannels.begin()->second;
    if (!impl.FindChannelRecord(channel)) return 0.0f;
    return Ask(K::kGetChannelTime, GetChannelTimeMsg{nullptr, channel, {}}, 0.0f);
}

namespace {

// The user language's index for a fire-and-forget event, from the
// preferences' language key; 0 when it names no known language.
uint32_t PreferredLanguageIndex(String* language) {
    PropertySet* prefs = GameEngine::GetPreferencesObject();
    const String* value = prefs ? prefs->GetKeyValue<String>(Symbol(SoundSystem::kLanguageKey)) : nullptr;
    // Handed out even when it turns out to name no known language, so that the caller can log the
    // text.
    if (value) *language = *value;
    LocalizeInfo word;
    if (!value || value->empty() || !word.SetLanguage(Symbol(value->c_str()))) return 0;
    return uint32_t(word.GetLanguageIndex());
}

}  // namespace

// Plays an event once with no scheduler, controller or id, so it cannot be stopped or changed
// afterwards. It talks to the studio system directly and returns false if there is none, the event
// cannot be made, the named parameter cannot be set or the start fails.
bool SoundSystem::PlayFireAndForgetEvent(float volume, const String& path, const String* parameter, float value) {
    SoundSystem* system = Working();
    audio::studio::StudioSystem* studio = system ? system->mpThread->GetStudio() : nullptr;
    if (!studio) return false;
    audio::studio::EventDescription description;
    audio::studio::EventInstance instance;
    if (studio->getEvent(path.c_str(), &description) != audio::kOk || !description.isValid() ||
        description.createInstance(&instance) != audio::kOk || !instance.isValid())
        return false;
    constexpr const char* kLanguageParameter = "UserLanguageInt";
    // The caller's parameter is a must: if it cannot be set, the instance is released unplayed, as
    // nothing else holds it.
    if (parameter) {
        audio::studio::ParameterInstance named;
        if (instance.getParameter(parameter->c_str(), &named) != audio::kOk || !named.isValid() ||
            named.setValue(value) != audio::kOk) {
            instance.release();
            return false;
        }
    }
    audio::studio::ParameterInstance languageParameter;
    // The language is filled in from the preferences, unless the caller's own parameter is the
    // language one, whose value then stands. Unlike the caller's parameter, a failure here is
    // merely logged and the event still plays.
    if ((!parameter || *parameter != kLanguageParameter) &&
        instance.getParameter(kLanguageParameter, &languageParameter) == audio::kOk && languageParameter.isValid()) {
        String language;
        const uint32_t index = PreferredLanguageIndex(&language);
        if (index == 0)
            DebugLogf(eDebugLog_Debug,
                      "\"%s\": FAILED to find valid language index, \"UserLanguageInt\"=unknown value:%s\n",
                      path.c_str(), language.c_str());
        else if (languageParameter.setValue(float(index)) == audio::kOk)
            DebugLogf(eDebugLog_Debug, "\"%s\": \"UserLanguageInt\"=%u:%s\n", path.c_str(), index, language.c_str());
        else
            DebugLogf(eDebugLog_Debug,
                      "\"%s\": FAILED to FMOD::Studio::ParameterInstance::setValue, \"UserLanguageInt\"=%u:%s\n",
                      path.c_str(), index, language.c_str());
    }
    // A clearly negative volume means that the event keeps its own: -1 sets nothing, while a
    // rounding error such as -0.0000005 still passes the test.
    if (volume >= -0.000001f) instance.setVolume(volume);
    const bool started = instance.start() == audio::kOk;
    // Releasing a started instance does not cut it off: FMOD destroys it once it has stopped. If
    // the start failed, this simply gives it back.
    instance.release();
    return started;
}

// The voice event of an agent that has the speaker module, or an empty symbol if it has none or no
// event is set.
Symbol SoundSystem::GetSpeakerVoiceEvent(PropertySet* lineProperties, Agent* agent) {
    PropertySet* props = agent ? agent->mhAgentProps.GetObject() : nullptr;
    // The module has to be among the parents of the agent's properties, however far up; without it
    // the voice keys are not even looked at.
    if (!props || !props->IsMyParent(AgentModules::GetModuleHandle(VoiceSpeaker::kModuleFile), true))
        return Symbol();
    const bool* positional =
        lineProperties ? lineProperties->GetKeyValue<bool>(SoundData::Keys::kPositional) : nullptr;
    const auto* voice = props->GetKeyValue<SoundEventName<2>>(VoiceSpeaker::kVoiceEventKey);
    Symbol event = voice ? voice->mEventGuid : Symbol();
    // A positional line prefers the alternate event, but an empty or missing alternate leaves the
    // normal one. Without line properties, or without the key in them, the line counts as not
    // positional.
    if (positional && *positional)
        if (const auto* alternate = props->GetKeyValue<SoundEventName<2>>(VoiceSpeaker::kAltVoiceEventKey);
            alternate && !alternate->mEventGuid.IsEmpty())
            event = alternate->mEventGuid;
    return event;
}

namespace {

// The sound instance behind a scheduler id, or null. The setters below write to it and silently do
// nothing when the scheduler is gone, so callers may keep using an old id.
MainThread::SoundInstance* InstanceOf(int32_t id) {
    SoundSystem* system = SoundSystem::Get();
    MainThread::PlaybackScheduler* scheduler =
        system ? system->GetImplementation()->FindScheduler(id) : nullptr;
    return scheduler ? scheduler->mpInstance.get() : nullptr;
}

}  // namespace

void SoundSystem::SetChannelPitch(int32_t id, float pitch) {
    if (MainThread::SoundInstance* instance = InstanceOf(id)) instance->mfPitch = pitch;
}

void SoundSystem::SetChannelRawTime(int32_t id, float seconds) {
    // Stores the wanted position in the instance; no message goes to the audio thread from here.
    if (MainThread::SoundInstance* instance = InstanceOf(id)) instance->mfRequestedPosition = seconds;
}

void SoundSystem::SetChannelDistances(int32_t id, float minDistance, float maxDistance) {
    if (MainThread::SoundInstance* instance = InstanceOf(id)) {
        instance->mfMinDistance = minDistance;
        instance->mfMaxDistance = maxDistance;
    }
}

void SoundSystem::SetChannelEventParameter(int32_t id, Symbol key, float value) {
    // Keeps one value per parameter, so a later call with the same key replaces the earlier one.
    if (MainThread::SoundInstance* instance = InstanceOf(id)) instance->mEventParameterValues[key] = value;
}

// True for the id of a scheduler as well as that of a channel record, so it also covers the id
// that PlayVoiceData returns.
bool SoundSystem::IsChannelAlive(int32_t id) {
    return gSoundSystem &&
           (gSoundSystem->mpImpl->mSchedulers.count(id) || gSoundSystem->mpImpl->mChannels.count(id));
}

String SoundSystem::GetFMODVersionString(bool withPatch) {
    // Each hexadecimal digit of the version reads as a decimal one.
    const auto digits = [](uint32_t v) { return int((v >> 4) * 10 + (v & 0xF)); };
    const uint32_t version = audio::kVersion;
    // One byte each, from the third lowest down. A value of 0x00021107 splits into 0x02, 0x11 and
    // 0x07, read as 2, 11 and 7, and gives "2.11.07" with the patch or "2.11" without.
    const int major = digits((version >> 16) & 0xFF), minor = digits((version >> 8) & 0xFF),
              patch = digits(version & 0xFF);
    char text[32];
    if (withPatch)
        std::snprintf(text, sizeof text, "%d.%02d.%02d", major, minor, patch);
    else
        std::snprintf(text, sizeof text, "%d.%02d", major, minor);
    return String(text);
}

// ---- mixer ------------------------------------------------------------------

void SoundSystem::SetMasterMuted(bool muted) {
    // The request waits until the thread has taken it, so it is not made while the thread is not
    // running.
    if (SoundSystem* system = Working())
        if (system->mpThread->IsRunning()) PushAndFlushB(*system->mpThread, K::kMuteMaster, ByteMsg{muted});
}

void SoundSystem::SetMixerSuspended(bool suspended) {
    // Guarded like the mute request, for the same wait.
    if (SoundSystem* system = Working())
        if (system->mpThread->IsRunning())
            PushAndFlushB(*system->mpThread, K::kSuspendMixer, ByteMsg{suspended});
}

// Gives each bus the agent's runtime properties for its values and the agent's own properties as
// the listener. In studio mode the buses are left unbound.
void SoundSystem::BindBusProperties(Agent* agent) {
    SoundSystem* system = Working();
    if (!system || system->mpImpl->mbStudioMode || !agent) return;
    PropertySet* values = agent->mhRuntimeProps.GetObject();
    PropertySet* listener = agent->mhAgentProps.GetObject();
    if (!values || !listener) return;
    for (auto& [key, bus] : system->mpImpl->mBuses)
        bus.BindProperties(values, listener);
}

void SoundSystem::ResetBusSettings() {
    SoundSystem* system = Get();
    if (!system) return;
    // This agent's runtime properties hold the bus settings. Without the agent or its properties
    // nothing is reset, not even the buses themselves.
    Agent* agent = Agent::FindAgent(Symbol("audio_buses"));
    PropertySet* values = agent ? agent->mhRuntimeProps.GetObject() : nullptr;
    if (!values) return;
    const Symbol voice("voice");
    // Settings live in two places, so the reset is done twice: here on the bus objects, below on
    // the agent's properties. Doing just one would leave the two in disagreement.
    for (auto& [key, bus] : system->mpImpl->mBuses) {
        // Volume is reset on the voice bus alone; the other buses keep theirs, here and in the
        // properties.
        if (key == voice) bus.SetVolume(1.0f);
        bus.SetReverbWetLevel(1.0f);
        bus.SetLowPassCutoff(1.0f);
        bus.SetHighPassCutoff(1.0f);
    }
    for (auto& [key, bus] : system->mpImpl->mBuses) {
        using MainThread::Bus;
        if (key == voice) values->SetKeyValue(Symbol(Bus::MakePropertyKey(bus.mName, "Volume")), 1.0f);
        values->SetKeyValue(Symbol(Bus::MakePropertyKey(bus.mName, "Reverb Wet Level")), 1.0f);
        for (const char* suffix : {"Low Pass Cutoff", "High Pass Cutoff"}) {
            const Symbol cutoff(Bus::MakePropertyKey(bus.mName, suffix));
            // The cutoff properties are written just where they already exist, parents included,
            // so the reset adds none. Volume and wet level are written without this test.
            if (values->ExistKey(cutoff, true)) values->SetKeyValue(cutoff, 1.0f);
        }
    }
}

void SoundSystem::SetAudioThreadPauseThreshold(float seconds) {
    SoundSystem* system = Get();
    if (!system) return;
    AudioThread& thread = *system->mpThread;
    // The audio thread uses this field, so it is held while the value changes.
    system->mpImpl->WithAudioThreadHeld([&] { thread.mPauseThreshold = double(seconds); });
}

void SoundSystem::ReloadMasterBanks() {
    SoundSystem* system = Working();
    if (!system) return;
    Symbol master, strings;
    // The locations are looked up before the thread is held, which keeps the hold short.
    AudioThread::FindMasterBankLocations(&master, &strings);
    AudioThread& thread = *system->mpThread;
    // Unload, load and map building happen in one hold, so the audio thread does not see missing
    // banks or maps that belong to the old ones.
    system->mpImpl->WithAudioThreadHeld([&] {
        thread.UnloadMasterBanks();
        thread.LoadMasterBanks(master, strings);
        thread.BuildGuidMaps();
    });
}

// Both device calls wait for the audio thread but drop its answer, so the caller does not learn
// whether they succeeded.
void SoundSystem::ShutdownAudioDevice() { Ask(K::kShutdownFMOD, ReplyMsg{}, uint8_t(0)); }
void SoundSystem::ReinitializeAudioDevice() { Ask(K::kReinitializeFMOD, ReplyMsg{}, uint8_t(0)); }

uint32_t SoundSystem::GetSampleRate() {
    // Asks the device until it has answered once, then returns the stored value. Before the core
    // system exists, or if the query fails, the result is 0 and the next call tries again.
    if (gSampleRate == 0 && gSoundSystem && gSoundSystem->mpThread->GetCore()) {
        int rate = 0, speakers = 0;
        audio::SpeakerMode mode{};
        if (gSoundSystem->mpThread->GetCore()->getSoftwareFormat(&rate, &mode, &speakers) == audio::kOk) {
            gSampleRate = uint32_t(rate);
            gSpeakerCount = uint32_t(speakers);
        }
    }
    return gSampleRate;
}

uint32_t SoundSystem::GetSpeakerCount() {
    // Called for its side effect: the same query fills in the speaker count.
    GetSampleRate();
    return gSpeakerCount;
}

bool SoundSystem::IsStudioMode() { return gSoundSystem && gSoundSystem->mpImpl->mbStudioMode; }

// ---- banks and samples ----------------------------------------------------

void SoundSystem::LoadEventBank(Symbol bank, Symbol owner) {
    if (!gSoundSystem) return;
    // Requests wait here, grouped by owner, and asking twice for the same bank adds it once. The
    // loading itself is left to the bank reconciliation in Update.
    gSoundSystem->mpImpl->mBanksToLoad[owner].insert(bank);
    // Makes AreEventBanksReady answer false in studio mode until the new request has been dealt
    // with.
    gSoundSystem->mpImpl->mbEventBanksSettled = false;
}

void SoundSystem::UnloadEventBank(Symbol bank, Symbol owner) {
    if (gSoundSystem) gSoundSystem->mpImpl->mBanksToRelease[owner].insert(bank);
}

void SoundSystem::ReleaseEventBanks(Symbol owner) {
    if (!gSoundSystem) return;
    // Queues the release of each bank the owner holds. The held list itself is not changed here,
    // and an owner that holds none is ignored.
    Impl& impl = *gSoundSystem->mpImpl;
    auto held = impl.mHeldBanks.find(owner);
    if (held == impl.mHeldBanks.end()) return;
    impl.mBanksToRelease[owner].insert(held->second.begin(), held->second.end());
}

bool SoundSystem::AreEventBanksReady() {
    // Outside studio mode there are no event banks to wait for, so the answer is yes as soon as a
    // system exists.
    return gSoundSystem && (!gSoundSystem->mpImpl->mbStudioMode || gSoundSystem->mpImpl->mbEventBanksSettled);
}

void SoundSystem::AddDialogSampleReference(Symbol owner, Symbol voice) {
    if (gSoundSystem) gSoundSystem->mpImpl->AddSpeakerBank(owner, voice);
}

void SoundSystem::ReleaseDialogSampleReference(Symbol owner, Symbol voice) {
    if (gSoundSystem) gSoundSystem->mpImpl->RemoveSpeakerBank(owner, voice);
}

void SoundSystem::UnloadSound(Symbol sound) {
    SoundSystem* system = Working();
    if (!system) return;
    // The audio thread is given the sound's name together with its location's name, so a sound
    // without a location sends nothing.
    Ptr<ResourceConcreteLocation> location = ResourceFindConcreteLocation(sound);
    if (location && !PushMessage(system->mpThread->GetQueueA().GetWriteBuffer(), K::kStopChannelsUsingSound,
                                 SoundKeyMsg{sound, location->GetName()}))
        SoundLog("sound system: no room to stop the channels of a sound");
}

// Asks for an event's samples ahead of use, from any thread. The values go into the message as
// they are; the audio side applies them.
void SoundSystem::RequestEventSampleLoad(int32_t keepUntil, Symbol event, float order, float expiry,
                                         bool synchronous) {
    SoundSystem* system = Working();
    if (!system) return;
    RequestEventSampleLoadMsg msg;
    msg.mEvent = event;
    msg.mfOrder = order;
    msg.mfExpiry = expiry;
    msg.mKeepUntil = keepUntil;
    // Without a running thread the synchronous wish is dropped and the request just joins queue A,
    // because a flush would wait for a thread that takes nothing. LoadCachedSound does the same.
    PushSampleRequest(*system->mpThread, K::kRequestEventSampleLoad, msg,
                      synchronous && system->mpThread->IsRunning());
}

void SoundSystem::LoadCachedSound(int32_t keepUntil, Symbol sound, Symbol location, float order, float expiry,
                                  bool synchronous) {
    SoundSystem* system = Working();
    if (!system) return;
    LoadCachedSoundMsg msg;
    msg.mName = sound;
    msg.mLocation = location;
    msg.mfOrder = order;
    msg.mfExpiry = expiry;
    msg.mKeepUntil = keepUntil;
    PushSampleRequest(*system->mpThread, K::kLoadCachedSound, msg,
                      synchronous && system->mpThread->IsRunning());
}

void SoundSystem::UnloadEventSamples(Symbol name, Symbol location) {
    SoundSystem* system = Working();
    if (system && !PushMessage(system->mpThread->GetQueueA().GetWriteBuffer(), K::kUnloadEventSamples,
                               SoundKeyMsg{name, location}))
        SoundLog("sound system: no room to unload samples");
}

// Blocks the main thread until the sample cache reports idle, asking again about every
// millisecond. It gives up quietly when there is no running thread, no room for the query or no
// answer to the fence.
void SoundSystem::WaitForSampleCacheIdle() {
    SoundSystem* system = Working();
    if (!system || !system->mpThread->IsRunning()) return;
    AudioThread& thread = *system->mpThread;
    for (;;) {
        // The audio thread writes to this local through the pointer in the query. The fence answer
        // also tells that the query is done with it before this round ends.
        uint8_t idle = 0;
        // Pushed without a flush of its own; the fence request that follows sends both.
        if (!PushMessage(thread.GetQueueB().GetWriteBuffer(), K::kQueryCacheIdle, QueryCacheIdleMsg{&idle}))
            return;
        // The query writes only when idle: a fence behind it in the same batch
        // answers once the query was handled.
        FenceMsg fence{nullptr, nullptr};
        uint8_t answered = 0;
        if (!thread.SendRequest(K::kFence, fence, &answered)) return;
        // Still 0 means that the cache was busy, so another round is needed. The atomic read goes
        // with a write made on the other thread.
        if (std::atomic_ref<uint8_t>(idle).load(std::memory_order_acquire)) return;
        os::SleepMs(1);
    }
}

void SoundSystem::RunSampleCacheMaintenance() {
    SoundSystem* system = Working();
    if (!system) return;
    AudioThread& thread = *system->mpThread;
    // The cache belongs to the audio thread, so its entries are dropped while that thread is held.
    system->mpImpl->WithAudioThreadHeld([&] { thread.GetSampleCache().DropEntriesOfVanishedLocations(); });
}

void SoundSystem::NotifyResourceSetsChanged() {
    // Sets just a flag, so several changes within a frame lead to one maintenance run at the end
    // of Update.
    if (gSoundSystem) gSoundSystem->mpImpl->mbResourceSetsChanged = true;
}

void SoundSystem::RequestBankMapReload() {
    if (gSoundSystem)
        gSoundSystem->mpImpl->mbBankMapsToReload = true;
    else
        gEarlyBankMapReload = true;
}

// ---- queries ----------------------------------------------------------------

float SoundSystem::GetEventLength(Symbol event) {
    return Ask(K::kGetEventLength, KeyRequestMsg{nullptr, event}, 0.0f);
}

// A nonzero `streamed` goes out as the message's load flag, reduced to 1. The answer is 0 whenever
// the request cannot be made.
float SoundSystem::GetSoundLength(Symbol sound, Symbol location, int32_t streamed) {
    GetSoundLengthMsg msg;
    msg.mName = sound;
    msg.mLocation = location;
    msg.mbLoad = streamed ? 1 : 0;
    return Ask(K::kGetSoundLength, msg, 0.0f);
}

Symbol SoundSystem::LookupEventGuid(Symbol path) {
    return Ask(K::kLookupEventGuid, KeyRequestMsg{nullptr, path}, Symbol());
}

// Wave files are named by their number: 7 is looked up as "7.wav". The buffer has room for the
// longest 32-bit number, sign included.
float SoundSystem::GetVoiceLengthById(int32_t wave) {
    char name[24];
    std::snprintf(name, sizeof name, "%d.wav", wave);
    return GetVoiceLengthByName(Symbol(name));
}

// Answered from the wave table on the main thread, with no request to the audio thread, so it also
// works when the audio did not start. An unknown wave has length 0.
float SoundSystem::GetVoiceLengthByName(Symbol wave) {
    if (!gSoundSystem) return 0.0f;
    const SoundBankWaveMapEntry* entry = gSoundSystem->mpImpl->mWaveTable.Find(Symbol(), wave);
    return entry ? entry->fLengthSeconds : 0.0f;
}

uint32_t SoundSystem::GetUserLanguageIndex() { return gUserLanguageIndex.load(std::memory_order_acquire); }

// The index is kept in two places, the atomic here and the sound engine's own copy, and goes
// through this function so that they agree. The call needs its namespace: the bare name would find
// this member and recurse.
void SoundSystem::SetUserLanguageIndex(uint32_t index) {
    gUserLanguageIndex.store(index, std::memory_order_release);
    SoundSystemInternal::SetUserLanguageIndex(int32_t(index));
}

void SoundSystem::OnGameLanguageSet(uint32_t index) {
    // Only a made system holds the key's callback: its destruction removes it.
    if (gSoundSystem) InstallLanguageCallback();
    // Comes after the installation, which may itself apply the preference's language, so the index
    // given here wins. An index of 0 keeps the current language.
    if (index != 0) SetUserLanguageIndex(index);
}

void SoundSystem::OnUserLanguageChanged(const String& language) {
    // The language word's lookup is the languages' own (the dialog area installs it).
    LocalizeInfo word;
    // An empty or unknown language word changes nothing, and neither does an index of 0 below: the
    // last good language stays in use.
    if (language.empty() || !word.SetLanguage(Symbol(language.c_str()))) return;
    if (const int32_t index = word.GetLanguageIndex(); index != 0) SetUserLanguageIndex(uint32_t(index));
}
