// The dialog channel: a voice line as a studio dialog event whose programmer
// instrument is fed the line's recorded audio, from the bank's audio table
// (by the wave map's file name) or from a sound file through the sample cache.
#pragma once

#include "gameengine/core/base/string.h"
#include "gameengine/sound/audiothread/audiothread.h"
#include "gameengine/sound/audiothread/channel.h"

namespace SoundSystemInternal {

class AudioThread::EventDialogChannel : public AudioThread::EventChannel {
public:
    EventDialogChannel(AudioThread& owner, int32_t serial, const CreateEventChannelMsg& msg);
    ~EventDialogChannel() override;

    float GetTimelinePosition() override;
    float GetLength() override { return mfKnownLength; }
    void Suspend() override;
    void Unsuspend() override;
    void BeginLoad() override;
    bool IsReady() override;
    void PollLoad() override;
    bool IsLoading() override;
    // Specified with no engine user named.
    void SetTimelinePosition(float seconds) override;
    bool IsPlaying() override;
    void Update(float seconds) override;
    void OnProgrammerSound(audio::studio::EventCallbackType type, void* parameters) override;

    // Finds the audio-table sound or asks the sample cache for the file.
    void PrepareVoice();
    // What the event's programmer instrument plays: the sound or its sub-sound.
    audio::Sound GetPlayableVoice();

    // Makes these channels for the audio thread's dialog creations.
    static void Install();

protected:
    // Specified with no engine user named: Clone's request, with the voice keys and length.
    CreateEventChannelMsg CloneRequest() override;

private:
    bool HasVoiceKey() const { return !mVoiceKey.mName.IsEmpty() && !mVoiceKey.mLocation.IsEmpty(); }
    void ReleaseVoice();

    audio::Sound mVoice;
    SampleKey mVoiceKey;
    Symbol mSpeaker, mWave;
    String mTableKey;
    int32_t mSubSound = -1;
    float mfKnownLength = 0.0f;
    bool mbHoldsReference = false;  // the sample cache's, taken by PrepareVoice
    bool mbVoiceOnce = false;       // the voice's own channel set to play once
};

}  // namespace SoundSystemInternal
