// Scene sound: the ambience and music systems' per-scene entries, their
// channels and, for music, the controllers, fades and drift.
#include "gameengine/sound/system/soundscenesound.h"

#include <set>
#include <utility>

#include "gameengine/app/prefs/preferences.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/scene/world/agents/agent.h"
#include "gameengine/scene/world/scenes/scene.h"
#include "gameengine/sound/resources/sounddata.h"
#include "gameengine/sound/system/soundinterfaces.h"
#include "gameengine/sound/system/soundsystemimpl.h"

namespace SoundSystemInternal::MainThread {

namespace {

using Impl = SoundSystem::Implementation;
using Source = HandleAndSoundEventName;

// No scene gives the empty symbol, so with the bottom-scene-only setting on and no bottom scene,
// no named scene is allowed.
Symbol NameOf(const Scene* scene) { return scene ? Symbol(scene->GetName()) : Symbol(); }

// With the bottom-scene-only setting on, only the bottom scene's sound plays.
bool IsAllowed(Symbol scene, Symbol bottom) {
    return !(GetEnginePreferenceSettings().mbSwitches[6] && scene != bottom);
}

// The scene must not be null. A time scale of 0 counts as stopped even while the scene is active.
bool IsRunning(const Scene* scene) { return scene->IsActive() && scene->GetTimeScale() != 0.0f; }

// A new channel record under the next id, holding a copy of the source.
ChannelRecord& NewRecord(Impl& impl, const Source& source, bool direct, int32_t* id) {
    *id = impl.mCount++;
    ChannelRecord& record = impl.mChannels[*id];
    record.mParams.mChannelId = *id;
    Ptr<SoundInstance> instance(new SoundInstance());
    instance->mRequest.mAsset = source;
    instance->mRequest.mbDirectMode = direct;
    record.mpInstance = instance;
    instance->BindTracks();
    return record;
}

void MarkNew(ChannelRecord& record) { record.mParams.mDirtyFlags |= kCreationPending; }

}  // namespace

// IsLoaded may load the asset on the spot, so this test can cost a load and belongs on the main
// thread.
bool IsPlayable(const HandleAndSoundEventName& source) {
    return source.mKind != Source::eNone && (source.IsLoaded() || source.IsNamedEvent());
}

void ClearSource(HandleAndSoundEventName& source) { source = HandleAndSoundEventName(); }

// ---- the shared scheme ------------------------------------------------------

template <class Entry>
void SceneSoundScheme<Entry>::Request(Symbol scene, const HandleAndSoundEventName& source) {
    // A scene holds one pending request and the last one wins: A then B before the next update
    // leaves B alone, in A's place in the queue.
    for (PendingSceneSound& pending : mPending)
        if (pending.mScene == scene) {
            pending.mSource = source;
            return;
        }
    mPending.push_back(PendingSceneSound{scene, source});
}

template <class Entry>
int32_t SceneSoundScheme<Entry>::Find(Symbol scene) const {
    // Detached music carries the empty name, so a search by a scene's own name passes over it.
    for (size_t i = 0; i < mEntries.size(); ++i)
        if (mEntries[i].mScene == scene) return int32_t(i);
    return -1;
}

// Places the entry by ascending priority, ahead of equals: with 10 and 20 present, a new 20 lands
// at index 1. The insertion can move the other entries, so callers take their reference or pointer
// from the returned index afterwards.
template <class Entry>
int32_t SceneSoundScheme<Entry>::Insert(Scene* scene) {
    const int32_t priority = scene->GetPriority();
    size_t at = 0;
    while (at < mEntries.size() && mEntries[at].mScenePriority < priority)
        ++at;
    Entry entry;
    entry.mScene = NameOf(scene);
    entry.mScenePriority = priority;
    mEntries.insert(mEntries.begin() + std::ptrdiff_t(at), entry);
    return int32_t(at);
}

template <class Entry>
bool SceneSoundScheme<Entry>::IsKnown(Symbol scene) const {
    // Pending requests count as known, which keeps Discover from queueing a module's source over
    // one already requested for that scene.
    for (const PendingSceneSound& pending : mPending)
        if (pending.mScene == scene) return true;
    return Find(scene) >= 0;
}

template <class Entry>
void SceneSoundScheme<Entry>::RemoveGone(const SoundSystem::Implementation& impl) {
    std::erase_if(mEntries, [&impl](const Entry& entry) {
        // Both conditions must hold. A live scene keeps its entry after the channel has ended, so
        // Discover does not start the sound again; a nameless entry stays as long as its channel
        // does, which keeps drifting music alive.
        return !impl.mChannels.count(entry.mChannelId) &&
               (entry.mScene.IsEmpty() || !Scene::FindSceneBySymbol(entry.mScene));
    });
}

template <class Entry>
template <class Module>
void SceneSoundScheme<Entry>::Discover(bool audibleOnly) {
    // Queues the module's source for scenes that have neither an entry nor a request; the entry
    // itself is made later by ApplySource.
    const Symbol bottom = NameOf(Scene::GetBottomScene());
    for (Scene* scene = Scene::GetSceneList().GetHead(); scene; scene = Scene::SceneList::Next(scene)) {
        const Symbol name = NameOf(scene);
        if (IsKnown(name) || (audibleOnly && !IsAllowed(name, bottom))) continue;
        Module* module = SoundSceneInterfaceModule::FindForScene<Module>(scene);
        if (!module) continue;
        HandleAndSoundEventName source = module->GetCurrentSource();
        // An unplayable source queues nothing, so the scene stays unknown and its module is asked
        // again at the next update.
        if (IsPlayable(source)) mPending.push_back(PendingSceneSound{name, std::move(source)});
    }
}

// The member definitions live in this source file, so the two entry types are instantiated here
// for users of the header. Discover is a member template, which these lines leave out; the calls
// in the two Update methods instantiate it.
template class SceneSoundScheme<SceneSoundEntry>;
template class SceneSoundScheme<MusicSceneEntry>;

// ---- ambience -----------------------------------------------------------------

void AmbienceSystem::ApplyTraits(Scene* scene, ChannelRecord& record, bool pausing) {
    // ApplySource passes false for a channel it has just made; the entry loop of the same Update
    // then comes by with true and settles the pause state.
    if (pausing) {
        const bool allowed = IsAllowed(NameOf(scene), NameOf(Scene::GetBottomScene()));
        // Paused unless the scene both runs and is allowed: an active scene at time scale 0 pauses
        // its ambience, and so does a running scene that is not the bottom one while the setting
        // is on.
        record.mParams.SetPaused(!IsRunning(scene) || !allowed);
    }
    if (!record.mpInstance) return;
    SoundSystem::PlayRequest& request = record.mpInstance->mRequest;
    request.mBus = kBus;
    if (SoundAmbienceInterface* module =
            SoundSceneInterfaceModule::FindForScene<SoundAmbienceInterface>(scene)) {
        record.mParams.SetVolume(module->mfVolume);
        request.mfBaseVolume = module->mfVolume;
    }
}

void AmbienceSystem::Update(SoundSystem::Implementation& impl) {
    // Scenes that may not be heard are included: their ambience gets a channel too and is held
    // paused by ApplyTraits, ready to go on when the scene is allowed.
    Discover<SoundAmbienceInterface>(false);
    std::vector<PendingSceneSound> pending;
    // The swap empties the shared list before any request is applied, so the loop walks a list
    // nothing else touches, and a request arriving meanwhile waits for the next update.
    pending.swap(mPending);
    for (const PendingSceneSound& request : pending)
        if (Scene* scene = Scene::FindSceneBySymbol(request.mScene))
            ApplySource(impl, scene, request.mSource);
    for (SceneSoundEntry& entry : mEntries) {
        Scene* scene = entry.mScene.IsEmpty() ? nullptr : Scene::FindSceneBySymbol(entry.mScene);
        // The scene is gone: the entry gives up its channel and source here and is left for
        // RemoveGone, since erasing inside the loop would upset the iteration.
        if (!scene) {
            SoundSystem::StopChannel(entry.mChannelId);
            entry.mChannelId = -1;
            ClearSource(entry.mSource);
            continue;
        }
        if (ChannelRecord* record = impl.FindChannelRecord(entry.mChannelId))
            ApplyTraits(scene, *record, true);
    }
    RemoveGone(impl);
}

void AmbienceSystem::ApplySource(SoundSystem::Implementation& impl, Scene* scene,
                                 const HandleAndSoundEventName& source) {
    // Brings the scene's entry to the given source. With A playing, A again leaves the channel
    // alone, B stops it and starts a new one, and an unplayable source stops it and starts
    // nothing.
    const bool nothing = !IsPlayable(source);
    int32_t index = Find(NameOf(scene));
    if (index < 0) {
        if (nothing) return;
        index = Insert(scene);
    }
    SceneSoundEntry& entry = mEntries[size_t(index)];
    // Both facts describe the old source and must be taken before mSource is overwritten below.
    const bool wasNothing = !IsPlayable(entry.mSource);
    const bool same = entry.mSource == source;
    if (entry.mChannelId >= 0 && (!same || nothing)) {
        SoundSystem::StopChannel(entry.mChannelId);
        entry.mChannelId = -1;
    }
    entry.mSource = source;
    // Re-applying what plays changes nothing: the channel goes on.
    if (nothing || (same && !wasNothing)) return;
    int32_t id = -1;
    ChannelRecord& record = NewRecord(impl, source, true, &id);
    // Ambience loops whatever the module says; ApplyTraits takes only the volume and the bus.
    record.mParams.SetLooping(true);
    ApplyTraits(scene, record, false);
    record.Update(impl);
    MarkNew(record);
    entry.mChannelId = id;
}

// ---- music ------------------------------------------------------------------

void MusicSystem::SetControllerFlags(MusicSceneEntry& entry, bool looping) {
    // Looping music also runs without time sync. When looping ends, that flag is cleared only for
    // music still tied to a scene; detached music keeps it, so it goes on independently of scene
    // time.
    PlaybackController* controller = entry.mpController.get();
    if (!controller) return;
    if (looping) {
        controller->SetFlags(PlaybackController::eLooping | PlaybackController::eDisableTimeSync);
    } else {
        controller->ClearFlags(PlaybackController::eLooping);
        if (!entry.mbDetached) controller->ClearFlags(PlaybackController::eDisableTimeSync);
    }
}

// Cuts the entry from its scene but keeps channel, controller and source. The empty name hides it
// from lookups by scene and makes it a candidate for the takeover in ApplySource.
void MusicSystem::Detach(MusicSceneEntry& entry) {
    entry.mScene = Symbol();
    entry.mScenePriority = -1;
    entry.mbDetached = true;
}

// Without a module the entry keeps its earlier fade time and stop rule.
void MusicSystem::ReadModule(MusicSceneEntry& entry, Scene* scene) {
    SoundMusicInterface* module = SoundSceneInterfaceModule::FindForScene<SoundMusicInterface>(scene);
    if (!module) return;
    entry.mfFadeTime = module->mfFadeTime;
    entry.mbStopWithScene = module->mbStopWithScene;
    SetControllerFlags(entry, module->mbLooping);
}

// Needs the entry's scene name, source and fade time already set. For a scene named Cave the
// controller is called "Cave - Music".
void MusicSystem::StartController(SoundSystem::Implementation&, MusicSceneEntry& entry,
                                  ChannelRecord& record) {
    Symbol name = entry.mScene;
    name.Concat(" - Music");
    Ptr<PlaybackController> controller(new PlaybackController());
    entry.mpController = controller;
    float length = 0.0f;
    // An event GUID decides first, then sound data; any other source leaves the length at 0.
    if (!entry.mSource.mEventName.mEventGuid.IsEmpty())
        length = SoundSystem::GetEventLength(entry.mSource.mEventName.mEventGuid);
    else if (entry.mSource.IsSoundData()) {
        // A music file is played as a stream.
        auto* data = static_cast<SoundData*>(entry.mSource.mHandle.GetObject());
        length = data->GetLength();
        data->SetStream(true);
    }
    controller->SetLength(length);
    controller->SetName(name);
    // A script's unlock leaves the music playing.
    controller->SetFlags(PlaybackController::eDrift);
    record.mParams.mbReportStart = true;
    if (record.mpInstance) record.mpInstance->mRequest.mpController = controller;
    if (entry.mfFadeTime > 0.0f)
        controller->FadeIn(entry.mfFadeTime, 0);
    else
        controller->Play();
    SoundSystem::AttachChannelHolder(controller.get(), record.mParams.mChannelId);
}

// With a fade time of 2 the controller fades for two seconds; with 0, or without a controller, the
// channel stops at once. Either way the entry lets go of the channel id immediately, so a new
// music can start while the old one fades.
void MusicSystem::StopEntry(MusicSceneEntry& entry) {
    // A fading controller stops its channel once it is no longer active.
    if (entry.mfFadeTime > 0.0f && entry.mpController)
        entry.mpController->FadeOut(entry.mfFadeTime, 0);
    else
        SoundSystem::StopChannel(entry.mChannelId);
    entry.mChannelId = -1;
}

// Runs at each update for an entry with a live channel, so edits to the agent's properties or
// module reach music that is already playing.
void MusicSystem::ApplySettings(MusicSceneEntry& entry, Scene* scene, ChannelRecord* record) {
    if (record && record->mpInstance) record->mpInstance->mRequest.mBus = kBus;
    const Symbol agentName = scene ? scene->mSoundAgentNames[Scene::eSoundAgent_Music] : Symbol();
    Agent* agent = agentName.IsEmpty() ? nullptr : Agent::FindAgent(agentName);
    if (!agent) return;
    PropertySet* props = agent->mhAgentProps.GetObject();
    if (record && props) {
        // Every float property of the agent reaches the music event as the
        // parameter of its name; the modules' own keys never do.
        std::set<uint64_t> keys;
        props->GetKeys(keys, true);
        MetaClassDescription* floatType = GetMetaClassDescription<float>();
        for (uint64_t crc : keys) {
            const Symbol key(crc);
            // The type is checked before the value is read as a float; keys of other types are
            // skipped.
            if (SoundInterfaceModules::IsInterfaceKey(key) || props->GetKeyType(key) != floatType) continue;
            if (const float* value = props->GetKeyValue<float>(key)) record->SetEventParameter(key, *value);
        }
    }
    SoundMusicInterface* module = FindAgentModule<SoundMusicInterface>(agent);
    // The float parameters have been passed on by now; without a module, volume, looping and fade
    // time stay as they were.
    if (!module) return;
    if (record) {
        record->mParams.SetVolume(module->mfVolume);
        if (record->mpInstance) record->mpInstance->mRequest.mfBaseVolume = module->mfVolume;
        record->mParams.SetLooping(module->mbLooping);
    }
    entry.mfFadeTime = module->mfFadeTime;
    entry.mbStopWithScene = module->mbStopWithScene;
    SetControllerFlags(entry, module->mbLooping);
}

// Follows the ambience scheme, but the old music may fade out, and before a new channel is made a
// drifting music of the same source is looked for.
void MusicSystem::ApplySource(SoundSystem::Implementation& impl, Scene* scene,
                              const HandleAndSoundEventName& source) {
    const bool nothing = !IsPlayable(source);
    int32_t index = Find(NameOf(scene));
    if (index < 0) {
        if (nothing) return;
        index = Insert(scene);
    }
    // The pointer stays good to the end: nothing is inserted or erased after Insert.
    MusicSceneEntry* entry = &mEntries[size_t(index)];
    const bool wasNothing = !IsPlayable(entry->mSource);
    const bool same = entry->mSource == source;
    if (entry->mChannelId >= 0 && (!same || nothing)) {
        // The old music fades out over the module's current fade time.
        ReadModule(*entry, scene);
        StopEntry(*entry);
    }
    entry->mSource = source;
    if (nothing || (same && !wasNothing)) return;

    // A drifting music of the same source is taken over without a break.
    for (MusicSceneEntry& other : mEntries) {
        // Takes only a nameless entry that still has its controller and an equal source.
        if (&other == entry || !other.mScene.IsEmpty() || !other.mpController || !(other.mSource == source))
            continue;
        entry->mChannelId = other.mChannelId;
        entry->mSource = other.mSource;
        entry->mpController = std::move(other.mpController);
        // The drift mark is dropped, so the music stays with its new scene until StartDrift is
        // called again.
        entry->mbDrift = false;
        entry->mbDetached = other.mbDetached;
        entry->mfFadeTime = other.mfFadeTime;
        entry->mbStopWithScene = other.mbStopWithScene;
        entry->mScene = NameOf(scene);
        entry->mScenePriority = scene->GetPriority();
        // The donor gives up source and channel id so that two entries never claim one channel;
        // nameless and without a channel, it is then dropped by RemoveGone.
        ClearSource(other.mSource);
        other.mChannelId = -1;
        ChannelRecord* adopted = impl.FindChannelRecord(entry->mChannelId);
        if (adopted) {
            ApplySettings(*entry, scene, adopted);
            return;
        }
        // The channel ended before it could be taken over, so a fresh one is started below.
        entry->mChannelId = -1;
        break;
    }

    int32_t id = -1;
    ChannelRecord& record = NewRecord(impl, source, false, &id);
    // The order matters: StartController needs the fade time read here, and ApplySettings sets
    // looping on the controller that StartController creates.
    ReadModule(*entry, scene);
    StartController(impl, *entry, record);
    ApplySettings(*entry, scene, &record);
    record.Update(impl);
    MarkNew(record);
    entry->mChannelId = id;
    // Must be cleared before the loop below, which stops detached entries and would otherwise stop
    // the music just started.
    entry->mbDetached = false;
    // A new music replaces every drifting one.
    for (MusicSceneEntry& other : mEntries)
        if (other.mbDetached) StopEntry(other);
}

void MusicSystem::Update(SoundSystem::Implementation& impl) {
    // A scene that may not be heard is passed over: a music that drifted
    // out of it would otherwise be taken back at once, only to pause there.
    Discover<SoundMusicInterface>(true);
    std::vector<PendingSceneSound> pending;
    // As with ambience, requests made while these are applied wait for the next update.
    pending.swap(mPending);
    for (const PendingSceneSound& request : pending)
        if (Scene* scene = Scene::FindSceneBySymbol(request.mScene))
            ApplySource(impl, scene, request.mSource);
    const Symbol bottom = NameOf(Scene::GetBottomScene());
    for (MusicSceneEntry& entry : mEntries) {
        Scene* scene = entry.mScene.IsEmpty() ? nullptr : Scene::FindSceneBySymbol(entry.mScene);
        if (!scene) {
            // Unless it is set to stop with its scene, the music outlives it as a detached entry.
            // Later updates come through here again, and repeating Detach changes nothing.
            if (!entry.mbStopWithScene) {
                Detach(entry);
                continue;
            }
            StopEntry(entry);
            ClearSource(entry.mSource);
            continue;
        }
        ChannelRecord* record = impl.FindChannelRecord(entry.mChannelId);
        // The channel has ended; the entry stays while the scene lives, so the music is not
        // discovered and started anew.
        if (!record) continue;
        const bool allowed = IsAllowed(entry.mScene, bottom);
        const bool running = IsRunning(scene);
        // Music with a controller is paused through it, otherwise on the channel itself. Play is
        // called only on a controller flagged as paused, not at each update.
        if (PlaybackController* controller = entry.mpController.get()) {
            if (allowed) {
                if (!running)
                    controller->Pause();
                else if (controller->TestFlags(PlaybackController::ePaused))
                    controller->Play();
            } else if (entry.mbDrift) {
                // The music leaves its scene and plays on.
                controller->SetFlags(PlaybackController::eDisableTimeSync);
                // Detach comes before ApplySettings below, which still runs with this scene: by
                // then mbDetached is set, so SetControllerFlags leaves the time sync flag just set
                // in place.
                Detach(entry);
            } else {
                controller->Pause();
            }
        } else {
            record->mParams.SetPaused(!running || !allowed);
        }
        ApplySettings(entry, scene, record);
    }
    RemoveGone(impl);
}

// Only marks the entry; the music leaves when Update next finds its scene not allowed. A scene
// without an entry is ignored.
void MusicSystem::StartDrift(Scene* scene) {
    const int32_t index = Find(NameOf(scene));
    if (index >= 0) mEntries[size_t(index)].mbDrift = true;
}

void MusicSystem::OnChannelStarted(int32_t channelId, bool started) {
    if (started || channelId < 0) return;
    // The event did not resolve or load: while the module still selects it,
    // a later update finds no entry for the scene and tries again.
    for (MusicSceneEntry& entry : mEntries) {
        if (entry.mChannelId != channelId) continue;
        // StopEntry comes first because it may need the controller for a fade. Clearing controller
        // and name afterwards keeps the failed entry out of the takeover and lets Discover see the
        // scene as unknown.
        StopEntry(entry);
        entry.mpController.Clear();
        entry.mScene = Symbol();
    }
}

void MusicSystem::OnChannelFinished(int32_t channelId, bool eventUnloaded) {
    // Only an unloaded event erases the entry, after which Discover can start the scene's music
    // again. After any other ending the entry stays, and the finished music is not restarted.
    if (!eventUnloaded || channelId < 0) return;
    std::erase_if(mEntries,
                  [channelId](const MusicSceneEntry& entry) { return entry.mChannelId == channelId; });
}

}  // namespace SoundSystemInternal::MainThread
