// The sound system's main-thread state (SoundSystem::Implementation): the
// bus mirror, the banks each owner holds and the requests to load and release
// them, the status the audio thread reported, queue C, the WaveTable; and its
// bank work: the global bank maps' scan, voice speakers' dialog banks entered
// into the WaveTable under a fence, and sound lengths asked of the audio thread.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <type_traits>
#include <vector>

#include "gameengine/core/base/string.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/meta/system/handles/metahandle.h"
#include "gameengine/meta/system/description/metatype.h"
#include "gameengine/sound/audiothread/audiomessagequeue.h"
#include "gameengine/sound/voice/soundbankmap.h"
#include "gameengine/sound/mix/soundbus.h"
#include "gameengine/sound/system/soundchannel.h"
#include "gameengine/sound/system/soundlistener.h"
#include "gameengine/sound/common/soundreverb.h"
#include "gameengine/sound/system/soundscenesound.h"
#include "gameengine/sound/system/soundsystem.h"

class PlaybackController;
class Scene;
class SoundData;
class SyncEvent;

class SoundSystem::Implementation {
public:
    using BankOwners = std::map<Symbol, std::set<Symbol>>;
    using ChannelMap = std::map<int32_t, SoundSystemInternal::MainThread::ChannelRecord>;
    using SchedulerMap = std::map<int32_t, SoundSystemInternal::MainThread::PlaybackScheduler>;

    // Ties a controller to a play: attached to the controller under
    // "anon<address>"; when it goes, the play lets go of its channels.
    struct ChannelHolder {
        int32_t mId = -1;
        ChannelHolder() = default;
        ChannelHolder(const ChannelHolder& other) = default;
        ~ChannelHolder();
    };

    // A play request with the time windows its channels play in.
    struct ExtendedRequest {
        SoundSystem::PlayRequest mRequest;
        std::vector<SoundSystemInternal::MainThread::TimeWindow> mWindows;
        bool mbStartAtOnce = false;
        bool mbStopWhenPaused = false;
    };

    // The owner the global bank maps' banks are held under.
    static constexpr Symbol kGlobalBankOwner = Symbol(uint64_t(0xAB171A31E34452B5ull));
    static constexpr uint64_t kQueueCBytes = 81920;

    // `audioThread` (which may be null) is the context the facade made; it
    // stays the facade's.
    explicit Implementation(SoundSystemInternal::AudioThread* audioThread = nullptr);
    ~Implementation();
    Implementation(const Implementation&) = delete;
    Implementation& operator=(const Implementation&) = delete;

    // A voice speaker takes or gives up a dialog bank.
    void AddSpeakerBank(Symbol speaker, Symbol bank);
    void RemoveSpeakerBank(Symbol speaker, Symbol bank);
    // The sound's length when known; else 1000 s, `pending` set and the
    // length asked of the audio thread.
    float GetSoundLengthOrRequest(const Handle<SoundData>& sound, bool* pending);
    // Turns the global bank maps found by a fresh scan into banks to load and
    // release for the global owner; only after a reload request.
    void UpdateGlobalBanks();
    // Enters bank B's wave map into speaker S's set: `existing` shares
    // another speaker's map, else the wave map resource is loaded. `done`
    // comes back set when S already had B or the wave map does not load.
    static void RegisterBankWaveMap(bool* done, Symbol bank, Symbol speaker, WaveTable& table,
                                    const Ptr<SoundBankWaveMap>* existing);
    // Turns the owners' banks to load and release into sample references on
    // queue B. What did not fit stays requested, and the banks unsettled.
    void ReconcileEventBanks(AudioMessageQueue& queueB, SyncEvent* wake);
    // Dispatches what queue C published since the last call.
    void DispatchReturned();

    // Playing: schedulers under new ids, channel records under new ids, the
    // per-frame record updates and the frame's channel requests.
    int32_t CreateScheduler(const ExtendedRequest& request);
    int32_t CreateChannelRecord(SoundSystemInternal::MainThread::PlaybackScheduler& scheduler);
    SoundSystemInternal::MainThread::ChannelRecord* FindChannelRecord(int32_t id);
    SoundSystemInternal::MainThread::PlaybackScheduler* FindScheduler(int32_t id);
    void UpdateSchedulers();
    void SweepSchedulers();
    // A record listed for the frame's send. A record whose only message is
    // its volume carries the volume in its entry, so the sender writes the
    // message from the list alone: the records lie apart in the channel map,
    // the entries side by side.
    struct ChangedRecord {
        SoundSystemInternal::MainThread::ChannelRecord* mpRecord = nullptr;
        int32_t mChannelId = -1;
        float mfVolume = 0.0f;
        bool mbVolumeOnly = false;
        // The entry of a record as it stands now.
        static ChangedRecord Of(SoundSystemInternal::MainThread::ChannelRecord& record);
    };
    using RecordList = std::vector<ChangedRecord>;
    // Every record's per-frame update; the changed ones listed in id order.
    void UpdateChannelRecords(RecordList& changed);
    void SendChannelRequests(AudioMessageBuffer* buffer, const RecordList& changed,
                             std::vector<int32_t>& erase);
    // One record's requests other than a lone volume change.
    void SendRecordRequests(AudioMessageBuffer* buffer,
                            SoundSystemInternal::MainThread::ChannelRecord& record,
                            std::vector<int32_t>& erase);
    // An ambience definition's channel (its own copy of the definition);
    // false when it can have none.
    bool CreateAmbienceChannel(AudioMessageBuffer* buffer, int32_t id,
                               const SoundSystemInternal::MainThread::ChannelRecord& record);
    // An event, snapshot or dialog line's channel; false when it can have none.
    bool CreateEventChannel(AudioMessageBuffer* buffer, int32_t id,
                            const SoundSystemInternal::MainThread::ChannelRecord& record);
    void ApplySoundLengths();
    // The authored bus tree's bus: the request's when known, else the sound
    // property's when known, else none.
    Symbol ResolveBus(Symbol requested, Symbol fromProperties) const;
    // The listener from the bottom scene's agents, sent when it moved and
    // while it glides.
    void UpdateListener(AudioMessageBuffer* buffer, Scene* scene);
    // Studio buses: the scene's reverb snapshot plays as a named event.
    void UpdateReverbSnapshot(Scene* scene);
    // The frame's reverb target, sent when it changed (not with studio
    // buses): on authored buses the scene's reverb definition when it is
    // another than last time, else the current preset's.
    void UpdateReverbTarget(AudioMessageBuffer* buffer, Scene* scene);
    // A channel's reverb send from its controller's flags and the scene agent's keys.
    static float GetSceneReverbSend(const PlaybackController* controller, Scene* scene);
    // The standard buses' category volumes and the voice mute, sent when changed.
    void PushBusCategoryVolumes(AudioMessageBuffer* buffer);

    // The audio-to-game handlers (owner: the implementation).
    static void OnAudioThreadState(void* owner, const uint8_t* payload);
    static void OnAudioInfoReport(void* owner, const uint8_t* payload);
    static void OnChannelNotifications(void* owner, const uint8_t* payload);
    static void OnChannelEnded(void* owner, const uint8_t* payload);
    static void OnSoundLength(void* owner, const uint8_t* payload);
    static void OnFence(void* owner, const uint8_t* payload);

    // Runs `work` while the audio thread waits in a fence (directly when no
    // audio thread runs beside this one).
    template <class Work>
    void WithAudioThreadHeld(Work&& work) {
        using Fn = std::remove_reference_t<Work>;
        Fence([](void* c) { (*static_cast<Fn*>(c))(); }, const_cast<void*>(static_cast<const void*>(&work)));
    }

    AudioMessageBuffer* GetQueueA() const;

    int32_t mCount = 0;  // the next scheduler or channel id
    ChannelMap mChannels;
    SchedulerMap mSchedulers;
    // Kept from frame to frame, so a frame allocates nothing.
    RecordList mChangedRecords;
    std::vector<int32_t> mErasedRecords;
    SoundSystemInternal::MainThread::BusMap mBuses;
    SoundReverbDefinition mReverbTarget;
    HandleBase mhReverbDefinition;  // the definition the target was last taken from
    float mfLastCategoryVolume[5] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    bool mbLastVoiceMuted = false;
    SoundSystemInternal::MainThread::Bus* mpStandardBuses[5] = {};
    int64_t mLastListenerSyncTime = 0;
    SoundSystemInternal::MainThread::ListenerState mListener;
    SoundSystemInternal::MainThread::AmbienceSystem mAmbience;
    SoundSystemInternal::MainThread::MusicSystem mMusic;
    int32_t mReverbSnapshotId = -1;
    BankOwners mHeldBanks, mBanksToRelease, mBanksToLoad;
    std::set<String> mBankMapNames;
    bool mbBankMapsToReload = false;
    // Status, in the order the audio thread's state report fills it.
    bool mbRefreshRequested = false;
    bool mbAudioStatusValid = false;
    bool mbAudioStartFailed = false;
    // The audio thread reported its start: its middleware may be reached.
    bool mbAudioThreadUp = false;
    bool mbCustomBusTree = false;
    bool mbStudioMode = false;
    bool mbEventBanksSettled = false;
    bool mbSoundLengthsArrived = false;
    bool mbResourceSetsChanged = false;
    SyncEvent* mpWakeEvent = nullptr;
    Implementation* mpSelf = this;
    AudioMessageQueue mQueueC{kQueueCBytes, false};
    AudioMessageDispatcher mReturnHandlers;
    WaveTable mWaveTable;

private:
    void Fence(void (*work)(void*), void* context);

    SoundSystemInternal::AudioThread* mpAudioThread;
};

QV_META_TYPE_NAME(SoundSystem::Implementation::ChannelHolder,
                  "struct SoundSystem::Implementation::ChannelHolder");
template <>
struct MetaType<SoundSystem::Implementation::ChannelHolder> {
    static void RegisterMetaClass(MetaClassDescription* description);
};
