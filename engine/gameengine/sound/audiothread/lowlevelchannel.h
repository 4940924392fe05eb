// Stream and low-level channels: an endless PCM stream fed by a read
// function, and a sample-cache sound on a core channel routed to a bus.
#pragma once

#include <cstdint>

#include "gameengine/sound/audiothread/channel.h"

namespace SoundSystemInternal {

class AudioThread::StreamChannel : public AudioThread::Channel {
public:
    StreamChannel(AudioThread& owner, int32_t serial, const CreateStreamChannelMsg& msg);
    ~StreamChannel() override;

    void Stop(bool immediate) override;
    float GetTimelinePosition() override;
    float GetLength() override { return 0.0f; }
    // Specified with no engine user named.
    float GetAudibility() override;
    bool IsLooping() override { return true; }
    bool CanStartAtOffset() override { return false; }
    bool IsEventUnloaded() override { return false; }
    // Specified with no engine user named.
    Ptr<Channel> Clone() override { return Ptr<Channel>(); }
    void Suspend() override;
    bool HasFailed() override { return false; }
    bool IsReady() override { return true; }
    bool Start(float offset) override;
    void Update(float seconds) override;
    void SetVolume(float gain) override;
    void SetPaused(bool paused) override;
    bool IsPlaying() override;

    // Test double's entry: the engine never calls this; tests read the stream's buffer sizes.
    int32_t GetDecodeBufferSize() const { return mDecodeBufferSize; }
    // Test double's entry: the engine never calls this; tests read the stream's buffer sizes.
    int32_t GetBufferLength() const { return mBufferLength; }

private:
    static audio::Result PcmRead(audio::Sound sound, void* data, unsigned int bytes);
    static audio::Result PcmSetPosition(audio::Sound sound, int subSound, unsigned int position,
                                        audio::TimeUnit unit);

    StreamReadFunction mpRead;
    StreamReleaseFunction mpRelease;
    void* mpReadContext;
    void* mpReleaseContext;
    int32_t mChannels, mSampleRate, mDecodeBufferSize, mBufferLength, mFormat;
    std::atomic<bool> mbStarted{false};
    float mfLoopSeconds = 0.0f;
    audio::Sound mSound;
    audio::Channel mCoreChannel;
};

class AudioThread::LowLevelChannel : public AudioThread::Channel {
public:
    LowLevelChannel(AudioThread& owner, int32_t serial, const CreateLowLevelChannelMsg& msg);
    ~LowLevelChannel() override;

    void Stop(bool immediate) override;
    float GetTimelinePosition() override;
    float GetLength() override;
    // Specified with no engine user named.
    float GetAudibility() override;
    bool IsLooping() override { return mParams.mbLooping; }
    bool CanStartAtOffset() override { return true; }
    bool IsEventUnloaded() override { return false; }
    // Specified with no engine user named.
    Ptr<Channel> Clone() override;
    void Suspend() override;
    void Unsuspend() override;
    bool HasFailed() override;
    void BeginLoad() override;
    bool IsReady() override { return bool(mSound); }
    bool Start(float offset) override;
    bool IsLoading() override;
    void Release() override;
    void Update(float seconds) override;
    void Set3DAttributes(const Vector3& position) override;
    void SetVolume(float gain) override;
    void SetPaused(bool paused) override;
    // Specified with no engine user named.
    void SetTimelinePosition(float seconds) override;
    bool IsPlaying() override;

    void SetLooping(bool looping);
    void SetPitchValue(float pitch);
    void SetPanValue(float pan);
    void SetMinDistance(float distance);
    void SetMaxDistance(float distance);
    void SetPanDirection(float value);
    void SetPanExtent(float value);
    void SetPanLfeLevel(float value);
    void SetLowPassCutoff(float hertz);
    void SetHighPassCutoff(float hertz);
    void EnablePanDsp(bool on);
    void EnableLowPass(bool on);
    void EnableHighPass(bool on);
    void ApplyReverb(float level);
    void SetOutputBus(Symbol bus);
    void SetMixerSnapshot(const Ptr<MixerSnapshot>& snapshot, float weight);
    void SetSnapshotWeight(float weight);

    // Test double's entry: the engine never calls this; tests read the output bus.
    Symbol GetCurrentOutputBus() const { return mCurrentBus; }
    // Test double's entry: the engine never calls this; tests read the core channel's state.
    const audio::Channel& GetCoreChannel() const { return mCoreChannel; }
    // Test double's entry: the engine never calls this; tests read the soft stop.
    bool HasSoftStop() const { return mbSoftStop; }
    // Test double's entry: the engine never calls this; tests read the channel's effects.
    bool HasDsp(int which) const;
    SampleKey GetKey() const { return SampleKey{mName, mLocation, 0}; }

private:
    void RequestSound();
    void GiveSoundBack();
    void EnableDsp(audio::Dsp& dsp, bool on, audio::DspType type);
    void SetDistance(int which, float distance);
    static void SetDspValue(float& field, audio::Dsp& dsp, int parameter, float value);
    static audio::Result OnSyncPoint(audio::Channel channel, audio::ChannelCallbackType type, void* data1,
                                     void* data2);

    audio::Sound mSound;
    audio::Channel mCoreChannel;
    audio::Dsp mPanDsp, mLowPassDsp, mHighPassDsp;
    Symbol mLocation;
    Symbol mCurrentBus;
    bool mbReleaseAtOnce;
    bool mbStream;
    bool mbSoftStop = false;
    bool mbHoldsReference = false;
    int32_t mLoopEnd = -1;
    int32_t mSnapshotRegistration = -1;
};

}  // namespace SoundSystemInternal
