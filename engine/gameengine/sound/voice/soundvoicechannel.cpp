// The dialog channel: finding or loading a voice line's audio, handing it to
// the dialog event, and the line's own position.
#include "gameengine/sound/voice/soundvoicechannel.h"

#include "gameengine/sound/audiothread/samplecache.h"
#include "gameengine/sound/common/soundengine.h"
#include "gameengine/sound/voice/soundbankmap.h"

namespace SoundSystemInternal {

using audio::kOk;
namespace studio = audio::studio;

namespace {

// Plays one voice line through a dialog event. The sound comes either from a key the WaveTable
// gives for the speaker and wave, or from a voice file held by reference in the sample cache.
// PrepareVoice picks the source at construction and again on resuming; BeginLoad, PollLoad and
// IsLoading follow its progress, and OnProgrammerSound hands the sound to the event. Position and
// play-once handling act on the marked sound in the event's channel group. The event must let go
// of the voice before ReleaseVoice runs.
Ptr<AudioThread::Channel> MakeDialogChannel(AudioThread& owner, int32_t serial,
                                            const CreateEventChannelMsg& msg) {
    return Ptr<AudioThread::Channel>(new AudioThread::EventDialogChannel(owner, serial, msg));
}

}  // namespace

void AudioThread::EventDialogChannel::Install() { AudioThread::SetVoiceChannelFactory(&MakeDialogChannel); }

AudioThread::EventDialogChannel::EventDialogChannel(AudioThread& owner, int32_t serial,
                                                    const CreateEventChannelMsg& msg)
    : EventChannel(owner, serial, msg.mParams, msg.mEventName),
      mVoiceKey{msg.mVoiceName, msg.mVoiceLocation, 0},
      mSpeaker(msg.mSpeaker),
      mWave(msg.mWaveName),
      mfKnownLength(msg.mfKnownLength) {
    mKind = eChannelKind_Dialog;
    // Must come before PrepareVoice, which chooses its source by mTableKey. With no table or no
    // entry the key stays empty. It is looked up once, so resuming uses the same key even if the
    // table has changed.
    if (const auto* table = static_cast<const WaveTable*>(owner.mpWaveTable))
        if (const SoundBankWaveMapEntry* entry = table->Find(mSpeaker, mWave)) mTableKey = entry->strFileName;
    PrepareVoice();
}

AudioThread::EventDialogChannel::~EventDialogChannel() {
    // The event goes first: its programmer instrument holds the voice.
    Release();
    ReleaseVoice();
}

void AudioThread::EventDialogChannel::PrepareVoice() {
    // The table key takes precedence: if its lookup fails the channel is marked failed, and the
    // voice key is not tried.
    if (!mTableKey.empty()) {
        studio::SoundInfo info;
        audio::System* core = mOwner.GetCore();
        if (!mOwner.GetStudio() || !core ||
            mOwner.GetStudio()->getSoundInfo(mTableKey.c_str(), &info) != kOk) {
            mbFailed = true;
            return;
        }
        audio::Sound sound;
        core->createSound(info.nameOrData, info.mode | 0x10200, &info.exInfo, &sound);
        // The key may name one sound inside a larger one; the index is kept for GetPlayableVoice,
        // which fetches the sub-sound once the parent is open.
        mSubSound = info.subSoundIndex;
        if (!sound) mbFailed = true;
        mVoice = sound;
        return;
    }
    if (HasVoiceKey()) {
        SampleCache& cache = mOwner.GetSampleCache();
        // The request takes a reference that ReleaseVoice must return. The sound may not be loaded
        // yet, so an empty handle here is no failure; BeginLoad asks the cache again.
        cache.RequestSound(mVoiceKey, 0, 0.0f, -1.0f, GetEngineFrame());
        mbHoldsReference = true;
        mVoice = cache.GetCachedSound(mVoiceKey, false);
        return;
    }
    mbFailed = true;
}

void AudioThread::EventDialogChannel::ReleaseVoice() {
    if (HasVoiceKey()) {
        // The cache owns this sound, so only the reference goes back. The flag keeps it to one
        // return: after Suspend, the destructor's call finds it false.
        if (mbHoldsReference) mOwner.GetSampleCache().ReleaseReference(mVoiceKey, true);
        mbHoldsReference = false;
    } else if (mVoice && !mOwner.IsMiddlewareReleased()) {
        // This sound was created by the channel itself, so it is released directly, but only while
        // the middleware still exists.
        mVoice.release();
    }
    mVoice = audio::Sound();
}

audio::Sound AudioThread::EventDialogChannel::GetPlayableVoice() {
    // A negative index means the voice is the whole sound and needs no sub-sound.
    if (mSubSound < 0) return mVoice;
    if (!mVoice) return audio::Sound();
    audio::OpenState state = audio::kOpenError;
    const audio::Result result = mVoice.getOpenState(&state);
    if (result != kOk || state == audio::kOpenError) {
        // Logs 0 when the query itself succeeded but the sound is in the error state.
        SoundLog("FMOD Sound call failed with error code %d.", result != kOk ? int(result) : 0);
        return audio::Sound();
    }
    audio::Sound sub;
    audio::Result asked;
    // The sub-sound may take a moment after the sound opened.
    while ((asked = mVoice.getSubSound(mSubSound, &sub)) == audio::Result(46))
        ;
    return asked == kOk ? sub : audio::Sound();
}

void AudioThread::EventDialogChannel::OnProgrammerSound(studio::EventCallbackType type, void* parameters) {
    if (type != studio::kEventCallbackCreateProgrammerSound || !parameters) return;
    auto* properties = static_cast<studio::ProgrammerSoundProperties*>(parameters);
    audio::Sound voice = GetPlayableVoice();
    if (!voice) return;
    // The tag goes on the sound actually handed over, so a sub-sound carries it rather than its
    // parent.
    voice.setUserData(GetVoiceTag());
    properties->sound = voice;
    // GetPlayableVoice has already resolved any sub-sound, so no index is passed on.
    properties->subSoundIndex = -1;
}

void AudioThread::EventDialogChannel::BeginLoad() {
    if (!HasVoiceKey()) return;
    mVoice = mOwner.GetSampleCache().GetCachedSound(mVoiceKey, false);
    unsigned int ms = 0;
    // A measured length replaces the one from the request: 2500 ms becomes 2.5 s. If the sound is
    // absent or the query fails, the requested length stays.
    if (mVoice && mVoice.getLength(&ms, audio::kTimeUnitMs) == kOk) mfKnownLength = float(ms) * 0.001f;
}

bool AudioThread::EventDialogChannel::IsReady() { return mVoice && !IsLoading(); }

void AudioThread::EventDialogChannel::PollLoad() {
    // A sound from the table key can still fail after it was created, while it opens, so its state
    // is polled. Cached voices are left out.
    if (HasVoiceKey() || !mVoice) return;
    audio::OpenState state = audio::kOpenReady;
    if (mVoice.getOpenState(&state) == kOk && state == audio::kOpenError) mbFailed = true;
}

bool AudioThread::EventDialogChannel::IsLoading() {
    // Suspend has dropped the voice, so a suspended channel counts as loading and IsReady stays
    // false.
    if (mbSuspended) return true;
    if (HasVoiceKey()) return !mOwner.GetSampleCache().GetCachedSound(mVoiceKey, false);
    // Without a voice there is nothing to wait for; the same goes for a state query that fails.
    if (!mVoice) return false;
    audio::OpenState state = audio::kOpenReady;
    if (mVoice.getOpenState(&state) != kOk) return false;
    return state == audio::kOpenLoading || state == audio::kOpenConnecting ||
           state == audio::kOpenBuffering || state == audio::kOpenSeeking;
}

float AudioThread::EventDialogChannel::GetTimelinePosition() {
    audio::ChannelGroup group;
    float seconds = 0.0f;
    // Prefers the voice's own position; the event's timeline serves only when no marked sound can
    // be found.
    if (mInstance.isValid() && mInstance.getChannelGroup(&group) == kOk &&
        GetMarkedSoundPosition(group, &seconds))
        return seconds;
    return EventChannel::GetTimelinePosition();
}

void AudioThread::EventDialogChannel::SetTimelinePosition(float seconds) {
    if (!mInstance.isValid()) return;
    EventChannel::SetTimelinePosition(seconds);
    audio::ChannelGroup group;
    if (mInstance.getChannelGroup(&group) == kOk) SetMarkedSoundPosition(group, seconds);
    // The event's seek plays the line on a new channel: it is made to play once again.
    mbVoiceOnce = false;
}

bool AudioThread::EventDialogChannel::IsPlaying() {
    studio::PlaybackState state = studio::kPlaybackStopped;
    if (mInstance.getPlaybackState(&state) != kOk) return false;
    // Starting and stopping count as playing too, so a line fading out is not yet over.
    return state != studio::kPlaybackStopped;
}

void AudioThread::EventDialogChannel::Update(float seconds) {
    EventChannel::Update(seconds);
    // A line plays once even when its sound was made looping.
    audio::ChannelGroup group;
    // Tried at each update until PlayMarkedSoundsOnce reports success, since the voice may not be
    // in the group yet.
    if (!mbVoiceOnce && mInstance.isValid() && mInstance.getChannelGroup(&group) == kOk)
        mbVoiceOnce = PlayMarkedSoundsOnce(group);
}

void AudioThread::EventDialogChannel::Suspend() {
    EventChannel::Suspend();
    // Resuming prepares the voice anew, so play-once has to be applied again.
    mbVoiceOnce = false;
    ReleaseVoice();
}

void AudioThread::EventDialogChannel::Unsuspend() {
    // Comes before the event resumes, so that its programmer callback can find a voice.
    PrepareVoice();
    EventChannel::Unsuspend();
}

CreateEventChannelMsg AudioThread::EventDialogChannel::CloneRequest() {
    // The base request is extended with the voice, speaker and wave, not the table key: the clone
    // does its own table lookup. A length measured by BeginLoad is passed along.
    CreateEventChannelMsg msg = EventChannel::CloneRequest();
    msg.mKind = 2;
    msg.mVoiceName = mVoiceKey.mName;
    msg.mVoiceLocation = mVoiceKey.mLocation;
    msg.mSpeaker = mSpeaker;
    msg.mWaveName = mWave;
    msg.mfKnownLength = mfKnownLength;
    return msg;
}

}  // namespace SoundSystemInternal
