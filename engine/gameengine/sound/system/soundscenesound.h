// Scene sound: one ambience and one music per open scene, as the scene's
// ambience and music modules select them. Both systems share one scheme: the
// modules' reports wait in a pending list (one per scene) until the update,
// which applies them, discovers scenes whose module has not reported, keeps
// each channel's bus, volume and pause in step with its scene and stops the
// channel when its scene goes. Ambience channels are in direct mode; music
// channels follow a playback controller named after the scene, which fades
// them in and out, and a music may drift on without its scene until the next
// scene takes it over. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "gameengine/animation/mixer/playbackcontroller.h"
#include "gameengine/core/handles/ptr.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/sound/system/soundplay.h"
#include "gameengine/sound/system/soundsystem.h"

class Scene;

namespace SoundSystemInternal::MainThread {

// Whether a source plays something: a kind, and a loaded (or loadable)
// resource or an event name with its identity.
bool IsPlayable(const HandleAndSoundEventName& source);
void ClearSource(HandleAndSoundEventName& source);

struct SceneSoundEntry {
    Symbol mScene;               // empty once detached from its scene
    int32_t mScenePriority = 0;  // the scene's render priority when the entry was made
    int32_t mChannelId = -1;
    HandleAndSoundEventName mSource;
    Ptr<PlaybackController> mpController;  // music only
    bool mbDrift = false;                  // music only
    bool mbDetached = false;               // music only
};

struct MusicSceneEntry : SceneSoundEntry {
    float mfFadeTime = 0.0f;
    bool mbStopWithScene = false;
};

struct PendingSceneSound {
    Symbol mScene;
    HandleAndSoundEventName mSource;
};

// The shared per-scene lists: entries in ascending render priority, and the
// pending reports.
template <class Entry>
class SceneSoundScheme {
public:
    // A report replaces the scene's pending one or joins the end.
    void Request(Symbol scene, const HandleAndSoundEventName& source);
    // The entry of that scene name, or -1.
    int32_t Find(Symbol scene) const;
    // A new entry for the scene before the first entry whose priority is
    // not less than the scene's.
    int32_t Insert(Scene* scene);
    bool IsKnown(Symbol scene) const;
    // Drops the entries whose channel record is gone and which have no open scene.
    void RemoveGone(const SoundSystem::Implementation& impl);

    std::vector<Entry> mEntries;
    std::vector<PendingSceneSound> mPending;

protected:
    // Discovery: a scene neither pending nor entered whose module selects
    // something playable gets a pending report; with `audibleOnly`, only a
    // scene that the bottom-scene-only setting lets play.
    template <class Module>
    void Discover(bool audibleOnly);
};

class AmbienceSystem : public SceneSoundScheme<SceneSoundEntry> {
public:
    static constexpr Symbol kBus = Symbol("/Ambience");

    void Update(SoundSystem::Implementation& impl);
    void ApplySource(SoundSystem::Implementation& impl, Scene* scene, const HandleAndSoundEventName& source);

private:
    // Bus, module volume and (with `pausing`) the pause the scene asks for.
    void ApplyTraits(Scene* scene, ChannelRecord& record, bool pausing);
};

class MusicSystem : public SceneSoundScheme<MusicSceneEntry> {
public:
    static constexpr Symbol kBus = Symbol("/Music");

    void Update(SoundSystem::Implementation& impl);
    void ApplySource(SoundSystem::Implementation& impl, Scene* scene, const HandleAndSoundEventName& source);
    // The scene's music may leave it when it stops being the audible one.
    void StartDrift(Scene* scene);
    // The audio thread's reports on music channels.
    void OnChannelStarted(int32_t channelId, bool started);
    void OnChannelFinished(int32_t channelId, bool eventUnloaded);

    void ReadModule(MusicSceneEntry& entry, Scene* scene);
    void StartController(SoundSystem::Implementation& impl, MusicSceneEntry& entry, ChannelRecord& record);
    void StopEntry(MusicSceneEntry& entry);
    void ApplySettings(MusicSceneEntry& entry, Scene* scene, ChannelRecord* record);

private:
    static void SetControllerFlags(MusicSceneEntry& entry, bool looping);
    static void Detach(MusicSceneEntry& entry);
};

}  // namespace SoundSystemInternal::MainThread
