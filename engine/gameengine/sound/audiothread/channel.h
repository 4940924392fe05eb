// Channels: the audio-thread channel base with its state machine and fades,
// and the event and snapshot channels over studio event instances.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <vector>

#include "gameengine/sound/audiothread/audiothread.h"
#include "gameengine/sound/audiothread/channelparams.h"
#include "platform/os/sync.h"

namespace SoundSystemInternal {

enum ChannelKind : int32_t {
    eChannelKind_LowLevel = 1,
    eChannelKind_Event = 2,
    eChannelKind_Snapshot = 3,
    eChannelKind_Dialog = 4,
    eChannelKind_Ambience = 5,
};

enum ChannelState : int32_t {
    eChannelState_Created = 0,
    eChannelState_Pending = 1,
    eChannelState_Loading = 2,
    eChannelState_Playing = 3,
    eChannelState_Stopping = 4,
    eChannelState_Finished = 5,
    eChannelState_Suspended = 6,
};

struct ChannelFade {
    float mfFrom = 0.0f;
    float mfTo = 0.0f;
    float mfDuration = 0.0f;
    float mfElapsed = 0.0f;
    float Current() const;
};

class AudioThread::Channel : public WeakPointerID {
public:
    Channel(AudioThread& owner, int32_t serial, int32_t kind, const ChannelParams& params, Symbol name);
    virtual ~Channel();
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    virtual void Stop(bool immediate);
    virtual float GetTimelinePosition();
    virtual float GetLength();
    virtual float GetAudibility() = 0;
    virtual bool IsLooping();
    virtual bool CanStartAtOffset();
    virtual bool IsEventUnloaded();
    virtual Ptr<Channel> Clone() = 0;
    // Specified with no engine user named.
    virtual void SetUserLanguage();
    virtual void Suspend();
    virtual void Unsuspend();
    virtual bool HasFailed();
    virtual void BeginLoad();
    virtual bool IsReady();
    virtual bool Start(float offset);
    virtual void PollLoad();
    virtual bool IsLoading();
    virtual void Release();
    virtual bool IgnoresPlayerOrigin();
    virtual void Update(float seconds);
    virtual void Set3DAttributes(const Vector3& position);
    virtual void SetVolume(float gain);
    virtual void SetPaused(bool paused);
    virtual void SetParameter(Symbol name, float value);
    // Specified with no engine user named.
    virtual void SetTimelinePosition(float seconds);
    virtual bool IsPlaying();

    void UpdateState();
    void SetBaseVolume(float gain);
    void SetUserPaused(bool paused);
    // Specified with no engine user named.
    void ReapplyPaused() { SetUserPaused(mParams.mbPaused); }
    void SetPosition(const Vector3& position);
    void ReapplyPosition() { SetPosition(mParams.mPosition); }
    int32_t AddFade(int32_t fadeId, float targetDb, float seconds);
    bool AdvanceFades(float seconds);
    float GetFadeGain() const;
    void SetState(ChannelState state);

    // The StopChannel request: stops now unless a one-shot is inside its tail.
    void RequestStop();
    // A volume request; a zero inside a one-shot's tail is ignored.
    void RequestVolume(float gain);

    // Specified with no engine user named: one of the small queries on the state alone.
    bool IsNotYetStarted() const { return mState <= eChannelState_Loading; }
    bool IsActive() const { return mState <= eChannelState_Playing || mState == eChannelState_Suspended; }
    bool IsFinished() const { return mState == eChannelState_Finished; }
    bool IsStoppingOrFinished() const {
        return mState == eChannelState_Stopping || mState == eChannelState_Finished;
    }
    bool IsHeld() const;

    int32_t GetSerial() const { return mSerial; }
    int32_t GetKind() const { return mKind; }
    // Test double's entry: the engine never calls this; tests read the channel's state.
    ChannelState GetState() const { return ChannelState(mState); }
    int32_t GetChannelId() const { return mParams.mChannelId; }
    // Specified with no engine user named: an accessor of the parameters; bank unloading asks it.
    bool GetReportStart() const { return mParams.mbReportStart; }
    // Specified with no engine user named: an accessor of the parameters.
    float GetTailTime() const { return mParams.mfTailTime; }
    void SetTailTime(float seconds) { mParams.mfTailTime = seconds; }
    // Specified with no engine user named: an accessor of the parameters.
    float GetStartOffset() const { return mParams.mfStartOffset; }
    void SetStartOffset(float seconds);
    // Test double's entry: the engine never calls this; tests read the stop request.
    bool IsStopRequested() const { return mbStopRequested; }
    Symbol GetName() const { return mName; }
    // Test double's entry: the engine never calls this; tests read and change the parameters.
    ChannelParams& GetParams() { return mParams; }
    // Test double's entry: the engine never calls this; tests read the fades.
    const std::map<int32_t, ChannelFade>& GetFades() const { return mFades; }

    std::atomic<int32_t> mRefCount{0};

protected:
    // Seconds since a counter stamp, on the performance counter.
    static float SecondsSince(int64_t stamp);
    void PostStarted(bool started);

    int32_t mSerial;
    int32_t mKind;
    bool mbStopRequested = false;
    int32_t mState = eChannelState_Created;
    ChannelParams mParams;
    bool mbSuspended = false;
    Symbol mName;
    int64_t mPositionStamp;
    int64_t mUpdateStamp;
    AudioThread& mOwner;
    std::map<int32_t, ChannelFade> mFades;
};

void PtrModifyRefCount(AudioThread::Channel* channel, int delta);

// Reaches a channel from the middleware's callback thread.
struct EventCallbackHolder {
    AudioThread::Channel* mpChannel = nullptr;
    os::CriticalSection mLock{4000};
};

// Guards holders against the callback; made when the audio thread starts.
os::CriticalSection* GetEventCallbackLock();
void CreateEventCallbackLock();
void DeleteEventCallbackLock();

class AudioThread::EventChannel : public AudioThread::Channel {
public:
    EventChannel(AudioThread& owner, int32_t serial, const ChannelParams& params, Symbol eventName);
    ~EventChannel() override;

    void Stop(bool immediate) override;
    float GetTimelinePosition() override;
    float GetLength() override;
    // Specified with no engine user named.
    float GetAudibility() override;
    bool IsLooping() override;
    bool CanStartAtOffset() override { return true; }
    bool IsEventUnloaded() override { return mbEventUnloaded; }
    // Specified with no engine user named.
    Ptr<Channel> Clone() override;
    void SetUserLanguage() override;
    void Suspend() override;
    void Unsuspend() override;
    bool HasFailed() override { return mbFailed; }
    bool Start(float offset) override;
    void Release() override;
    bool IgnoresPlayerOrigin() override;
    void Set3DAttributes(const Vector3& position) override;
    void SetVolume(float gain) override;
    void SetPaused(bool paused) override;
    void SetParameter(Symbol name, float value) override;
    // Specified with no engine user named.
    void SetTimelinePosition(float seconds) override;
    bool IsPlaying() override;

    void ResolveDescription();
    // The programmer-sound callbacks, on the middleware's thread under the
    // holder's lock; only dialog channels answer them.
    virtual void OnProgrammerSound(audio::studio::EventCallbackType, void*) {}
    void SetEventUnloaded(bool unloaded) { mbEventUnloaded = unloaded; }
    // Specified with no engine user named: bank unloading reads the instance through it.
    const audio::studio::EventInstance& GetInstance() const { return mInstance; }
    audio::studio::EventDescription GetDescription() const { return mDescription; }
    static audio::Result OnEventCallback(audio::studio::EventCallbackType type,
                                         audio::studio::EventInstance instance, void* parameters);

protected:
    // The creation request this channel was made from, for Clone.
    // Specified with no engine user named: Clone's request, which nothing in the audio thread asks for.
    virtual CreateEventChannelMsg CloneRequest();
    void Apply3D(const Vector3& position);
    void FreeHolder();

    bool mbEventUnloaded = false;
    audio::studio::EventDescription mDescription;
    audio::studio::EventInstance mInstance;
    EventCallbackHolder* mpHolder = nullptr;
    std::vector<Symbol> mParameterNames;
    std::map<Symbol, float> mParameterValues;
    bool mbFailed = false;
};

class AudioThread::EventSnapshotChannel : public AudioThread::EventChannel {
public:
    EventSnapshotChannel(AudioThread& owner, int32_t serial, const ChannelParams& params, Symbol eventName);

    bool IsLooping() override { return true; }
    bool CanStartAtOffset() override { return false; }
    bool Start(float offset) override;
    void SetVolume(float gain) override;
    void Set3DAttributes(const Vector3&) override {}
    void SetPaused(bool) override {}
    // Specified with no engine user named.
    void SetTimelinePosition(float) override {}
    void ApplyIntensity(float x);

protected:
    // Specified with no engine user named: Clone's request, as a snapshot.
    CreateEventChannelMsg CloneRequest() override;
};

}  // namespace SoundSystemInternal
