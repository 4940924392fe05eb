// SoundSystem: the engine's one entry to sound, on the main thread. It owns
// the main-thread state and the audio thread's context, starts and ends the
// audio thread, runs the per-frame update, and sends the mixer, bank, sample
// and query requests; what needs an answer waits on queue B.
#pragma once

#include <cstdint>
#include <memory>

#include "gameengine/core/base/string.h"
#include "gameengine/core/text/symbol.h"

class Agent;
class PropertySet;
class PlaybackController;
class Scene;
struct HandleAndSoundEventName;
struct ThreePtrRecord;
class SoundSystem;
namespace SoundSystemInternal {
class AudioThread;
namespace MainThread {
struct ChannelRecord;
}
}  // namespace SoundSystemInternal

class SoundSystem {
public:
    class Implementation;
    struct PlayRequest;
    struct PlayResult;
    struct StreamDescription;

    // The language key of the preferences, known by its value.
    static constexpr uint64_t kLanguageKey = 0x077A4944320E63D9ull;

    // Once per engine; a second Create keeps the first. Returns after the
    // audio thread reported whether it started.
    static void Create();
    static void Destroy();
    static bool IsCreated();
    static SoundSystem* Get();
    // The per-frame update, after the playback controllers moved on.
    static void Update();
    static String GetFMODVersionString(bool withPatch);
    // The output the next Create starts the audio thread with (tests choose
    // an offline one); audio::OutputType values.
    // Test double's entry: the engine never calls this; tests choose an offline output.
    static void SetOutputType(int32_t output);
    // Tests: the next Create runs the audio thread on the caller's thread,
    // one loop pass per AudioThread::Pass.
    // Test double's entry: the engine never calls this; tests step the audio thread.
    static void SetStepped(bool stepped);

    // Playing (sound/system/soundplay.h has the records): sound data, an event or
    // a snapshot; any other kind answers {null, -1}.
    static PlayResult Play(const HandleAndSoundEventName& asset, const ThreePtrRecord& options);
    // Starts an instance of the event at the path directly through the
    // middleware (which frees it when it ends), with the parameter set when
    // one is named, the user language and the volume when it is not below
    // -1e-6; whether it started.
    static bool PlayFireAndForgetEvent(float volume, const String& path, const String* parameter, float value);
    // The event a speaking agent voices a line with: the voice speaker's
    // voice event (its alternate one for a line whose sound properties ask
    // to play positionally, when it names one); empty for an agent that is
    // no voice speaker. `lineProperties` may be null.
    static Symbol GetSpeakerVoiceEvent(PropertySet* lineProperties, Agent* agent);
    static int32_t PlayPrepared(const PlayRequest& request);
    // An endless PCM stream a producer fills (sound/system/soundstream.h); its
    // controller is left paused. Null after a failed start-up. The
    // description's release function is always called once.
    // Specified with no engine user named.
    static SoundSystemInternal::MainThread::ChannelRecord* PlayStream(const StreamDescription& stream);

    // Scene sound (sound/system/soundscenesound.h): what a scene's ambience and
    // music modules select, applied at the next update (a later report of
    // the same scene replaces one still waiting).
    static void SetSceneAmbience(Scene* scene, const HandleAndSoundEventName& source);
    static void SetSceneMusic(Scene* scene, const HandleAndSoundEventName& source);
    // The scene's music may drift on when the scene stops being the one heard.
    static void StartMusicDriftForSceneChange(Scene* scene);
    // The event preload modules' request; nothing acts on it yet.
    static void RequestSoundInstanceRefresh();
    // Ties the controller to a play or channel id: when the controller goes,
    // the play or channel stops.
    static void AttachChannelHolder(PlaybackController* controller, int32_t id);

    // A play by its id; an id that names nothing is ignored.
    static int32_t GetChannelId(PlaybackController* controller);
    static void StopChannel(int32_t id);
    // A stop request like StopChannel's: no stop cuts a channel short, so
    // its coda plays out (a looped sound's ending after its loop, an event's
    // stop trigger or cue).
    static void StopChannelWithCoda(int32_t id);
    // The timeline position of a play started at once, asked of the audio
    // thread; 0 for any other id (a chore sound's among them).
    static float GetChannelRawTime(int32_t id);
    static void SetChannelPitch(int32_t id, float pitch);
    static void SetChannelRawTime(int32_t id, float seconds);
    static void SetChannelDistances(int32_t id, float minDistance, float maxDistance);
    static void SetChannelEventParameter(int32_t id, Symbol key, float value);
    // Specified with no engine user named.
    static bool IsChannelAlive(int32_t id);

    // Mixer.
    static void SetMasterMuted(bool muted);
    static void SetMixerSuspended(bool suspended);
    static void BindBusProperties(Agent* agent);
    static void ResetBusSettings();
    static void SetAudioThreadPauseThreshold(float seconds);
    static void ReloadMasterBanks();
    // Specified with no engine user named.
    static void ShutdownAudioDevice();
    // Specified with no engine user named.
    static void ReinitializeAudioDevice();
    // Specified with no engine user named.
    static uint32_t GetSampleRate();
    // Specified with no engine user named.
    static uint32_t GetSpeakerCount();
    static bool IsStudioMode();

    // Banks and samples.
    static void LoadEventBank(Symbol bank, Symbol owner);
    static void UnloadEventBank(Symbol bank, Symbol owner);
    static void ReleaseEventBanks(Symbol owner);
    static bool AreEventBanksReady();
    static void AddDialogSampleReference(Symbol owner, Symbol voice);
    static void ReleaseDialogSampleReference(Symbol owner, Symbol voice);
    static void UnloadSound(Symbol sound);
    static void RequestEventSampleLoad(int32_t keepUntil, Symbol event, float order, float expiry,
                                       bool synchronous);
    static void LoadCachedSound(int32_t keepUntil, Symbol sound, Symbol location, float order, float expiry,
                                bool synchronous);
    static void UnloadEventSamples(Symbol name, Symbol location);
    static void WaitForSampleCacheIdle();
    static void RunSampleCacheMaintenance();
    static void NotifyResourceSetsChanged();
    static void RequestBankMapReload();

    // Synchronous queries; the empty answer after a failed audio start-up.
    static float GetEventLength(Symbol event);
    static float GetSoundLength(Symbol sound, Symbol location, int32_t streamed);
    static Symbol LookupEventGuid(Symbol path);
    static float GetVoiceLengthById(int32_t wave);
    static float GetVoiceLengthByName(Symbol wave);

    // Specified with no engine user named.
    static uint32_t GetUserLanguageIndex();
    static void SetUserLanguageIndex(uint32_t index);
    // The preferences' language key changed: a known language of a non-zero
    // index becomes the user language; another leaves it as it is. Creation
    // registers it on the key and applies the key's value.
    static void OnUserLanguageChanged(const String& language);
    // The game language was chosen (the languages call it once they wrote
    // the preferences' language key): its non-zero index becomes the user
    // language at once, and a sound system that could not follow the key
    // when it was made, for the preferences lacked it then, follows it from
    // now on. Index 0 (no known language) leaves the user language alone.
    static void OnGameLanguageSet(uint32_t index);
    // The current reverb preset (0-23; starts at 0, "Off"): what the scenes'
    // "Scene Audio Reverb" key last set; a negative index changes nothing.
    static int32_t GetReverbPresetIndex();
    // Test double's entry: the engine never calls this; tests set what the scenes' "Scene Audio Reverb" key sets.
    static void SetReverbPresetIndex(int32_t index);
    // The scene master factor of the master bus's category volume: what the
    // scenes' "Scene Audio: Master" key last set (a negative factor changes
    // nothing). The standard buses' volume and scale settings and the voice
    // mute are the engine preferences' (app/prefs/preferences.h).
    // Test double's entry: the engine never calls this; tests set what the scenes' "Scene Audio: Master" key sets.
    static void SetSceneMasterFactor(float factor);

    Implementation* GetImplementation() const { return mpImpl.get(); }
    SoundSystemInternal::AudioThread* GetAudioThread() const { return mpThread.get(); }

    ~SoundSystem();

private:
    SoundSystem();
    // Whether the system exists and its audio thread started.
    static SoundSystem* Working();

    std::unique_ptr<SoundSystemInternal::AudioThread> mpThread;
    std::unique_ptr<Implementation> mpImpl;
};

struct AsyncLoadServices;

// The sound area's start-up: its step slots (creation, frame, shutdown), the
// window's mixer services and its default-file writer.
namespace SoundEngine {
void Install();
// The sound side of what the asynchronous loads ask (the join of the areas
// installs the whole table): batch preloads of sound data and event samples
// into the sample cache, and the wait for them.
void FillAsyncLoadServices(AsyncLoadServices& services);
}  // namespace SoundEngine
