// The audio thread: the context of the thread "Audio Thread", which alone
// owns the audio middleware. It starts the middleware and the master banks,
// indexes events, snapshots and buses by GUID, keeps the channel registry,
// the buses, the sample cache and the mixer snapshots, serves queues A and
// B, and reports through queue C.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "gameengine/core/handles/ptr.h"
#include "gameengine/core/math/quaternion.h"
#include "gameengine/core/math/random.h"
#include "gameengine/core/base/string.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/core/jobs/threadsync.h"
#include "gameengine/core/math/vector.h"
#include "gameengine/core/handles/weakpointer.h"
#include "gameengine/sound/audiothread/audiomessagequeue.h"
#include "gameengine/sound/audiothread/audiomessages.h"
#include "gameengine/sound/common/soundreverb.h"
#include "platform/audio/audio.h"
#include "platform/audio/studio.h"

class Thread;

namespace SoundBusSystem {
struct BusDescription;
}

namespace SoundSystemInternal {

// A loaded event, snapshot or bus: its GUID and its path without the prefix.
struct GuidEntry {
    audio::studio::Guid mGuid;
    Symbol mPath;
    String mPathText;
};
// Keyed by the Symbol of the GUID's text.
using GuidMap = std::map<Symbol, GuidEntry>;

// {resource name, location, event flag}: a sound file, or (flag set) an event.
struct SampleKey {
    Symbol mName;
    Symbol mLocation;
    uint8_t mbEvent = 0;

    friend bool operator<(const SampleKey& a, const SampleKey& b) {
        if (a.mName != b.mName) return a.mName < b.mName;
        if (a.mLocation != b.mLocation) return a.mLocation < b.mLocation;
        return a.mbEvent < b.mbEvent;
    }
    friend bool operator==(const SampleKey&, const SampleKey&) = default;
};

// The middleware's file name of a sound or bank: "%llx/%llx", location then name.
void FormatMiddlewareFileName(char (&out)[40], Symbol location, Symbol name);

// A set of bus levels in dB that mixes down buses while registered; shared
// between the threads, so its count is atomic.
struct MixerSnapshot {
    std::atomic<int32_t> mRefCount{0};
    std::map<Symbol, float> mLevels;
    float mfFadeTime = 0.0f;

    MixerSnapshot() = default;
    static MixerSnapshot* Create();
};
void PtrModifyRefCount(MixerSnapshot* snapshot, int delta);

// The middleware's file system: files named "%llx/%llx" (location, name)
// are opened as read streams of that location. Open answers 0 or 18, read 0,
// 13 or 16 (short at the end; the position moves on by the size asked).
audio::Result FMODFileOpen(const char* name, unsigned int* fileSize, void** handle, void* userData);
audio::Result FMODFileClose(void* handle, void* userData);
audio::Result FMODFileRead(void* handle, void* buffer, unsigned int size, unsigned int* bytesRead,
                           void* userData);
audio::Result FMODFileSeek(void* handle, unsigned int position, void* userData);

// The two event parameters ambience channels never randomize: "Stop Trigger"
// and one more reserved name.
bool IsReservedParameter(Symbol name);
// Game-controlled and not reserved.
bool IsRandomizableParameter(const audio::studio::ParameterDescription& parameter);

// The formatted "FMOD_ERR(0x%08X)" of a result, in one static buffer.
const char* FormatFMODError(int result);

// Specified with no engine user named.
int64_t GetFMODMemoryInUse();
// Specified with no engine user named.
int64_t GetFMODMemoryFree();
// Specified with no engine user named.
int64_t GetFMODMemoryPoolSize();
// Specified with no engine user named.
int64_t GetFMODMemoryReserve();
// Specified with no engine user named.
int64_t GetFMODMemoryBudget();
bool IsMemoryPressure();
void SetMemoryPressure();
void ClearMemoryPressure();

class AudioThread {
public:
    class Channel;
    class EventChannel;
    class EventSnapshotChannel;
    class EventDialogChannel;
    class AmbienceChannel;
    class StreamChannel;
    class LowLevelChannel;
    class Bus;
    class EventSystemBus;
    class LowLevelBus;
    class SampleCache;

    static constexpr int64_t kPoolBytes = 262144000;
    static constexpr int32_t kMaxChannels = 256;
    static constexpr int32_t kWakeTimeoutMs = 20;

    // What tests and the facade choose before Start.
    struct Settings {
        audio::OutputType mOutput = audio::kOutputAuto;
        int64_t mPoolBytes = kPoolBytes;
    };

    // Voice and ambience channels are registered here by the sound system at
    // creation; without a factory they make nothing.
    using EventChannelFactory = Ptr<Channel> (*)(AudioThread& owner, int32_t serial,
                                                 const CreateEventChannelMsg& msg);
    using AmbienceChannelFactory = Ptr<Channel> (*)(AudioThread& owner, int32_t serial,
                                                    const CreateAmbienceChannelMsg& msg);
    static void SetVoiceChannelFactory(EventChannelFactory factory);
    static void SetAmbienceChannelFactory(AmbienceChannelFactory factory);

    AudioThread();
    ~AudioThread();
    AudioThread(const AudioThread&) = delete;
    AudioThread& operator=(const AudioThread&) = delete;

    void SetReturnQueue(AudioMessageQueue* queue) { mpReturnQueue = queue; }
    Settings& GetSettings() { return mSettings; }

    // Main thread. Start finds the master banks and starts the thread; a
    // thread that cannot be created reports {1, 0, 0} and answers false.
    bool Start();
    void Stop();
    bool IsRunning() const { return mpThread != nullptr; }
    // While the loop ends and its channels go (channels that stop others
    // leave them alone then).
    bool IsStopping() const { return mStopRequested.load() != 0 || !mbStarted; }

    // The same life on the caller's thread, one loop pass per Pass call, so
    // tests step the thread with an injected clock.
    bool StartStepped();
    void Pass(int32_t waitMs = 0);
    void StopStepped();

    // The main thread's senders: queue A's writer, and the synchronous
    // requests of queue B (the thread must be running).
    AudioMessageQueue& GetQueueA() { return mQueueA; }
    AudioMessageQueue& GetQueueB() { return mQueueB; }
    SyncEvent& GetWakeEvent() { return mWake; }
    // A stepped thread answers them at once on the caller's thread.
    template <class Msg>
    bool SendRequest(Symbol key, Msg& msg, void* result);
    // Whether synchronous requests are answered: the thread runs, or it is
    // stepped on this thread.
    bool AnswersRequests() const { return mpThread != nullptr || (mbStepped && mbStarted); }

    // The loop.
    int32_t ThreadMain(Symbol masterLocation, Symbol stringsLocation);
    void Tick(int32_t waitMs);
    bool InitializeFMOD();
    void ReleaseFMOD();
    bool LoadMasterBanks(Symbol masterLocation, Symbol stringsLocation);
    // Strings bank first; the facade reloads both while the thread waits in a fence.
    void UnloadMasterBanks();
    static void FindMasterBankLocations(Symbol* masterLocation, Symbol* stringsLocation);
    void BuildGuidMaps();
    void SetUpBuses();
    void PostThreadState(bool started);
    void ShutdownMiddleware();
    bool RestartMiddleware();
    void ClearBuses();
    Bus* GetOrCreateBus(const String& name, int32_t index);

    // Channel registry.
    int32_t NextChannelSerial() { return mNextChannelSerial++; }
    void RegisterChannel(const Ptr<Channel>& channel, int32_t serial, int32_t gameId);
    Channel* FindChannelByGameId(int32_t gameId);
    Channel* FindChannelBySerial(int32_t serial);
    int32_t CreateLowLevelChannel(const CreateLowLevelChannelMsg& msg);
    Ptr<Channel> MakeEventChannel(int32_t serial, const CreateEventChannelMsg& msg);
    Ptr<Channel> MakeAmbienceChannel(int32_t serial, const CreateAmbienceChannelMsg& msg);
    Ptr<Channel> MakeStreamChannel(int32_t serial, const CreateStreamChannelMsg& msg);
    Ptr<Channel> MakeLowLevelChannel(int32_t serial, const CreateLowLevelChannelMsg& msg);
    Vector3 ListenerTransform(const Vector3& position, bool ignoresPlayerOrigin) const;

    // GUID maps.
    const GuidEntry* FindEventGuid(Symbol key) const;
    const GuidEntry* FindBusGuid(Symbol key) const;
    Symbol LookupEventGuidKey(Symbol path) const;
    Symbol LookupBusGuidKey(Symbol path) const;

    // Sound lengths.
    struct SoundLengthRequest {
        Symbol mName;
        Symbol mLocation;
        uint8_t mbEvent = 0;
        AudioReplyCell* mpReply = nullptr;
        bool mbNotify = false;
        bool mbHoldsReference = false;  // the cache request took one
    };
    bool ResolveSoundLength(SoundLengthRequest& request);
    // `mode` is the request byte, handed to the sample cache's RequestSound as it is.
    void QueueSoundLength(SoundLengthRequest request, uint8_t mode);
    void PostSoundLength(Symbol name, float seconds);

    // Mixer snapshots (low-level mode).
    int32_t AddMixerSnapshot(const Ptr<MixerSnapshot>& snapshot, float weight);
    void RemoveMixerSnapshot(int32_t id);
    void SetMixerSnapshotWeight(int32_t id, float weight);
    void ApplyMixerSnapshots();

    // Sample-cache queries of the low-level channels.
    audio::Sound GetCachedSound(const SampleKey& key, bool addReference);
    bool IsCachedSoundFailed(const SampleKey& key);
    bool IsCachedSoundOutOfMemory(const SampleKey& key);

    // Buses.
    void CreateStudioBuses();
    void RebuildStudioBuses();
    void UnlockStudioBuses();
    void CreateLowLevelBuses();
    void ReleaseLowLevelBuses();
    void RebuildLowLevelBuses();
    Bus* CreateLowLevelBus(LowLevelBus* parent, const String& name,
                           const SoundBusSystem::BusDescription& description, int32_t index);
    // The sound-effects bus, else the master bus.
    Bus* GetDefaultBus();
    Bus* FindBus(Symbol key);
    Bus* GetStandardBus(int32_t index);

    // Mixer utilities: the standard bus of a studio path (index, slot; -1 and
    // null for any other path), a studio object's path, the first key of a
    // path map holding an object, and the channel-group walkers.
    std::pair<int32_t, Bus**> GetStandardBusSlot(Symbol path);
    String LookupStudioPath(const audio::studio::Guid& id);
    // Specified with no engine user named.
    template <class PathMap, class Object>
    static Symbol FindPathOfObject(const PathMap& map, const Object* object) {
        for (const auto& [key, value] : map)
            if (value == object) return key;
        return Symbol();
    }
    // Specified with no engine user named.
    static void SetMarkedSoundPosition(audio::ChannelGroup group, float seconds);
    static bool GetMarkedSoundPosition(audio::ChannelGroup group, float* seconds);
    // Tagged channels end with their sound (cached sounds are made looping); false when none plays yet.
    static bool PlayMarkedSoundsOnce(audio::ChannelGroup group);
    // Specified with no engine user named.
    static void StopChannelsPlayingSound(audio::ChannelGroup group, audio::Sound sound);

    // Queue C: a message that does not fit waits, in order, ahead of later ones.
    template <class T>
    void PostReturn(Symbol key, const T& payload) {
        PostReturnBytes(key, &payload, sizeof(T));
    }
    void PostReturnBytes(Symbol key, const void* payload, uint64_t size);
    // The stepped loop's queue B, handled now: what was published before,
    // then the write buffer.
    void AnswerQueueB();
    // Answers the length requests whose sounds have opened since they came.
    void SettlePendingLengths();
    void PublishReturn();

    // Dispatch tables and handlers (owner, payload).
    static void FillDispatchers(AudioThread& owner);
    static void OnSetBusVolume(void* owner, const uint8_t* payload);
    static void OnSetBusMute(void* owner, const uint8_t* payload);
    static void OnCreateLowLevelChannel(void* owner, const uint8_t* payload);
    static void OnCreateEventChannel(void* owner, const uint8_t* payload);
    static void OnCreateAmbienceChannel(void* owner, const uint8_t* payload);
    static void OnCreateStreamChannel(void* owner, const uint8_t* payload);
    static void OnStopChannel(void* owner, const uint8_t* payload);
    static void OnPauseChannel(void* owner, const uint8_t* payload);
    static void OnSetChannelLooping(void* owner, const uint8_t* payload);
    static void OnSetChannelFilter(void* owner, const uint8_t* payload);
    static void OnChannelTimeControl(void* owner, const uint8_t* payload);
    static void OnSetChannelParameters(void* owner, const uint8_t* payload);
    static void OnSetBusFade(void* owner, const uint8_t* payload);
    static void OnSetChannel3DAttributes(void* owner, const uint8_t* payload);
    static void OnSetListenerAttributes(void* owner, const uint8_t* payload);
    static void OnSetReverbTarget(void* owner, const uint8_t* payload);
    static void OnRequestEventSampleLoad(void* owner, const uint8_t* payload);
    static void OnLoadCachedSound(void* owner, const uint8_t* payload);
    static void OnUnloadEventSamples(void* owner, const uint8_t* payload);
    static void OnAddSampleReference(void* owner, const uint8_t* payload);
    static void OnReleaseSampleReference(void* owner, const uint8_t* payload);
    static void OnAddDialogSampleReference(void* owner, const uint8_t* payload);
    static void OnReleaseDialogSampleReference(void* owner, const uint8_t* payload);
    static void OnLowLevelChannelSetup(void* owner, const uint8_t* payload);
    static void OnSetChannelMixerSnapshot(void* owner, const uint8_t* payload);
    static void OnRequestSoundLength(void* owner, const uint8_t* payload);
    static void OnDeleteHandedObjects(void* owner, const uint8_t* payload);
    static void OnStopChannelsUsingSound(void* owner, const uint8_t* payload);
    static void OnStampTime(void* owner, const uint8_t* payload);
    static void OnQueryCacheIdle(void* owner, const uint8_t* payload);
    static void OnMuteMaster(void* owner, const uint8_t* payload);
    static void OnSuspendMixer(void* owner, const uint8_t* payload);
    static void OnGetChannelTime(void* owner, const uint8_t* payload);
    static void OnGetSoundLength(void* owner, const uint8_t* payload);
    static void OnGetEventLength(void* owner, const uint8_t* payload);
    static void OnLookupEventGuid(void* owner, const uint8_t* payload);
    static void OnShutdownFMOD(void* owner, const uint8_t* payload);
    static void OnReinitializeFMOD(void* owner, const uint8_t* payload);
    static void OnFence(void* owner, const uint8_t* payload);

    // Queue-B requests in the gap between a middleware shutdown and restart
    // answer without calling the middleware.
    bool IsMiddlewareReleased() const { return mbMiddlewareShutDown; }
    bool IsStudioMode() const { return mbStudioMode; }
    // Test double's entry: the engine never calls this; tests read where the buses came from.
    bool AreBusesFromBusHolder() const { return mbBusesFromBusHolder; }
    bool IsBusReverbChanged() const { return mbBusReverbChanged; }
    // Test double's entry: the engine never calls this; tests read whether the mixer is suspended.
    bool IsMixerSuspended() const { return mbMixerSuspended; }
    audio::studio::StudioSystem* GetStudio() { return mpStudio; }
    audio::System* GetCore() { return mpCore; }
    SampleCache& GetSampleCache() { return *mpSampleCache; }
    Random& GetRandom() { return mRandom; }
    // Test double's entry: the engine never calls this; tests read the reverb interpolation.
    const SoundReverbDefinition& GetReverbApplied() const { return mReverbApplied; }
    // Test double's entry: the engine never calls this; tests read the reverb interpolation.
    const SoundReverbDefinition& GetReverbTarget() const { return mReverbTarget; }
    // Test double's entry: the engine never calls this; tests read the reverb interpolation.
    float GetReverbT() const { return mfReverbT; }
    // Test double's entry: the engine never calls this; tests read the bus registry.
    const std::map<Symbol, Ptr<Bus>>& GetBuses() const { return mBuses; }
    const std::map<int32_t, Ptr<Channel>>& GetChannels() const { return mChannels; }
    // Test double's entry: the engine never calls this; tests read the event lookups.
    const GuidMap& GetEventGuids() const { return mEventGuids; }
    const GuidMap& GetSnapshotGuids() const { return mSnapshotGuids; }
    // Test double's entry: the engine never calls this; tests read the event lookups.
    const GuidMap& GetLanguageEventGuids() const { return mLanguageEventGuids; }
    // Test double's entry: the engine never calls this; tests read the time a stamp message set.
    int64_t GetStampTime() const { return mStampTime; }
    double mPauseThreshold = 1.0;
    void* mpWaveTable = nullptr;

private:
    friend class SampleCache;
    struct Registration {
        bool mbRemoved = false;
        Ptr<MixerSnapshot> mpSnapshot;
        float mfWeight = 1.0f;
        bool mbNew = true;
    };
    struct StandardSlot {
        const char* name;
        int32_t index;
    };

    static void ThreadEntry(void* user);
    bool InitializeFMODMemory();
    void ReleaseFMODMemory();
    void InstallFMODFileSystem();
    void ReleaseFMODThreadContexts();
    void ApplyReverbStep();
    void ApplyKeptMixerState();
    void ApplyListener();
    void FlushReturnBacklog();
    void ReportBuses();
    void EndThread();
    void LinkStudioBus(Symbol key, EventSystemBus* bus);

    Settings mSettings;
    Thread* mpThread = nullptr;
    audio::studio::StudioSystem* mpStudio = nullptr;
    audio::System* mpCore = nullptr;
    Symbol mMasterBankLocation, mStringsBankLocation;
    audio::studio::Bank mMasterBank, mStringsBank;
    std::map<int32_t, Ptr<Channel>> mChannels;
    std::map<int32_t, Ptr<Channel>> mNewChannels;
    std::map<int32_t, WeakPtr<Channel>> mChannelIds;
    std::map<Symbol, Ptr<Bus>> mBuses;
    Bus* mpStandardBuses[5] = {};  // master, music, voice, ambient, sfx
    bool mbBusesFromBusHolder = false;
    bool mbStudioMode = false;
    bool mbWalkingChannels = false;
    bool mbBusReverbChanged = false;
    bool mbMiddlewareShutDown = false;
    bool mbMixerSuspended = false;
    bool mbMasterMuted = false;
    std::map<int32_t, Registration> mRegistrations;
    int32_t mNextSnapshotId = 0;
    bool mbSnapshotsDirty = false;
    Vector3 mListenerPosition;
    Quaternion mListenerOrientation;
    bool mbPlayerOriginEnabled = false;
    Vector3 mPlayerOrigin;
    std::atomic<int32_t> mStopRequested{0};
    std::unique_ptr<SampleCache> mpSampleCache;
    std::vector<SoundLengthRequest> mPendingLengths;
    int32_t mNextChannelSerial = 0;
    SoundReverbDefinition mReverbFrom, mReverbApplied, mReverbTarget;
    float mfReverbT = 1.0f;
    int64_t mReverbStamp = 0;
    Random mRandom;
    SyncEvent mWake;
    AudioMessageDispatcher mDispatcherA;
    AudioMessageQueue mQueueA;
    AudioMessageQueue* mpReturnQueue = nullptr;
    AudioMessageDispatcher mDispatcherB;
    AudioMessageQueue mQueueB;
    GuidMap mEventGuids, mSnapshotGuids, mLanguageEventGuids, mBusGuids;
    int64_t mStampTime = 0;
    int32_t mRawSpeakerCount = 2;
    void* mpPool = nullptr;
    bool mbStarted = false;
    bool mbStepped = false;
    std::thread::id mSteppingThread;  // the thread that runs a stepped thread's passes
    bool mbMiddlewareUp = false;
    std::deque<std::vector<uint8_t>> mReturnBacklog;
    Symbol mStartMaster, mStartStrings;
};

template <class Msg>
bool AudioThread::SendRequest(Symbol key, Msg& msg, void* result) {
    AudioReplyCell cell{result};
    msg.mpReply = &cell;
    if (!PushMessage(mQueueB.GetWriteBuffer(), key, msg)) return false;
    // A stepped thread answers on the thread that steps it, which cannot
    // wait for a pass; any other thread waits for the next pass.
    const bool here = mbStepped && mbStarted && std::this_thread::get_id() == mSteppingThread;
    if (here)
        AnswerQueueB();
    else
        mQueueB.Flush(mWake);
    int step = 0;
    while (cell.load(std::memory_order_acquire) != nullptr) {
        // A request kept for a later pass (the length of a sound still
        // opening on the loader thread) is settled here.
        if (here) SettlePendingLengths();
        AudioSpinWait(step);
    }
    return true;
}

}  // namespace SoundSystemInternal
