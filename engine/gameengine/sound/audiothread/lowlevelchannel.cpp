// Stream and low-level channels over core sounds and channels.
#include "gameengine/sound/audiothread/lowlevelchannel.h"

#include <cmath>

#include "gameengine/sound/audiothread/bus.h"
#include "gameengine/sound/audiothread/samplecache.h"
#include "gameengine/sound/common/soundengine.h"
#include "gameengine/sound/common/soundbussystem.h"
#include "platform/os/thread.h"

namespace SoundSystemInternal {

using namespace audio;
using ::Vector3;

// Stream channels.

AudioThread::StreamChannel::StreamChannel(AudioThread& owner, int32_t serial,
                                          const CreateStreamChannelMsg& msg)
    : Channel(owner, serial, eChannelKind_LowLevel, msg.mParams, Symbol("test")),
      mpRead(msg.mpRead),
      mpRelease(msg.mpRelease),
      mpReadContext(msg.mpReadContext),
      mpReleaseContext(msg.mpReleaseContext),
      mChannels(msg.mChannels),
      mSampleRate(msg.mSampleRate),
      mDecodeBufferSize(msg.mDecodeBufferSize == 0 ? msg.mSampleRate : msg.mDecodeBufferSize),
      mBufferLength(msg.mBufferLength == 0 ? msg.mChannels * msg.mSampleRate * 4 : msg.mBufferLength),
      mFormat(msg.mFormat) {}

// The sound is released before the read context is given back, so no read can reach a context that
// is gone. Once the middleware itself is released the handle is left alone, but the release
// function is still called.
AudioThread::StreamChannel::~StreamChannel() {
    if (mSound && !mOwner.IsMiddlewareReleased()) mSound.release();
    // A stream without a release function has nothing to give back.
    if (mpRelease) mpRelease(mpReleaseContext);
}

// The stream object arrives through the sound's user data, set in Start. The acquire load pairs
// with the release store there: until that store, a call leaves the buffer as it came and takes
// nothing from the read function, which covers the calls made while createStream prefills.
Result AudioThread::StreamChannel::PcmRead(Sound sound, void* data, unsigned int bytes) {
    void* user = nullptr;
    sound.getUserData(&user);
    auto* self = static_cast<StreamChannel*>(user);
    if (self && self->mbStarted.load(std::memory_order_acquire) && self->mpRead)
        self->mpRead(self->mpReadContext, data, bytes);
    return kOk;
}

Result AudioThread::StreamChannel::PcmSetPosition(Sound, int, unsigned int, TimeUnit) { return kOk; }

// Builds a new user-fed stream each time, since Suspend drops the old one. The offset is ignored,
// in line with CanStartAtOffset.
bool AudioThread::StreamChannel::Start(float) {
    System* core = mOwner.GetCore();
    if (!core) return false;
    CreateSoundExInfo ex;
    ex.length = unsigned(mBufferLength);
    ex.numChannels = mChannels;
    ex.defaultFrequency = mSampleRate;
    ex.format = SoundFormat(mFormat);
    ex.decodeBufferSize = unsigned(mDecodeBufferSize);
    ex.pcmReadCallback = &StreamChannel::PcmRead;
    ex.pcmSetPosCallback = &StreamChannel::PcmSetPosition;
    ex.userData = this;
    if (core->createStream(nullptr, kModeOpenUser, &ex, &mSound) != kOk) return false;
    ChannelGroup master;
    core->getMasterChannelGroup(&master);
    // Set before playSound so that the read function already answers when playback begins.
    mbStarted.store(true, std::memory_order_release);
    if (core->playSound(mSound, master, true, &mCoreChannel) != kOk) return false;
    // A finite count rather than endless looping: the core channel counts it down, and Update and
    // GetTimelinePosition read the passes made from the difference to 100.
    mCoreChannel.setLoopCount(100);
    mCoreChannel.setMode(kModeLoopNormal);
    mCoreChannel.setPosition(0, kTimeUnitMs);
    mCoreChannel.setVolume(mParams.mfVolume);
    if (!mParams.mbPaused) mCoreChannel.setPaused(false);
    return true;
}

// Turns used-up loops into time and refills the count, so the stream never runs out as long as
// this is called within 100 passes. Each pass counts as one second: with 97 loops left, 3.0 is
// added and the count goes back to 100.
void AudioThread::StreamChannel::Update(float) {
    int remaining = 0;
    if (!mCoreChannel || mCoreChannel.getLoopCount(&remaining) != kOk) return;
    if (remaining < 100) {
        mfLoopSeconds += float(100 - remaining);
        mCoreChannel.setLoopCount(100);
    }
}

// Adds the place within the current pass, the seconds already folded in by Update and the passes
// since then. At 48000 Hz, with 24000 samples into the pass, 5 seconds folded in and 98 loops
// left, the result is 0.5 + 5 + 2 = 7.5.
float AudioThread::StreamChannel::GetTimelinePosition() {
    if (!mCoreChannel || mSampleRate <= 0) return 0.0f;
    unsigned int pcm = 0;
    int remaining = 100;
    if (mCoreChannel.getPosition(&pcm, kTimeUnitPcm) != kOk) return 0.0f;
    mCoreChannel.getLoopCount(&remaining);
    return float(pcm) / float(mSampleRate) + mfLoopSeconds + float(100 - remaining);
}

float AudioThread::StreamChannel::GetAudibility() {
    float a = 0.0f;
    return mCoreChannel && mCoreChannel.getAudibility(&a) == kOk ? a : 0.0f;
}

void AudioThread::StreamChannel::Stop(bool) {
    if (mCoreChannel) mCoreChannel.stop();
}

void AudioThread::StreamChannel::Suspend() {
    // The stream goes with the middleware: forget it, a restart builds a new one.
    if (mSound) mSound.release();
    mSound = Sound();
    mCoreChannel = audio::Channel();
    // Back to unstarted, so the prefill of the next stream is not answered either. mfLoopSeconds
    // is kept, and the timeline of a restarted stream goes on from the seconds counted there.
    mbStarted.store(false, std::memory_order_release);
    Channel::Suspend();
}

void AudioThread::StreamChannel::SetVolume(float gain) {
    if (mCoreChannel) mCoreChannel.setVolume(gain);
}

void AudioThread::StreamChannel::SetPaused(bool paused) {
    if (mCoreChannel) mCoreChannel.setPaused(paused);
}

bool AudioThread::StreamChannel::IsPlaying() {
    bool playing = false;
    return mCoreChannel && mCoreChannel.isPlaying(&playing) == kOk && playing;
}

// Low-level channels.

AudioThread::LowLevelChannel::LowLevelChannel(AudioThread& owner, int32_t serial,
                                              const CreateLowLevelChannelMsg& msg)
    : Channel(owner, serial, eChannelKind_LowLevel, msg.mParams, msg.mName),
      mLocation(msg.mLocation),
      mbReleaseAtOnce(msg.mbReleaseAtOnce != 0),
      mbStream(msg.mbStream != 0) {
    // Asked for at construction, long before BeginLoad fetches the result. It has to follow the
    // member initialisers, because the key and the stream flag are read from them.
    RequestSound();
}

AudioThread::LowLevelChannel::~LowLevelChannel() {
    GiveSoundBack();
    if (mSnapshotRegistration >= 0) mOwner.RemoveMixerSnapshot(mSnapshotRegistration);
    Release();
}

void AudioThread::LowLevelChannel::RequestSound() {
    mOwner.GetSampleCache().RequestSound(GetKey(), mbStream ? 1 : 0, 0.0f, -1.0f, -1);
    mbHoldsReference = true;
}

// The flag makes a second call harmless: after Suspend has given the reference back, the
// destructor finds nothing left to give. A release without the flag would take away a reference
// held by another user of the same key.
void AudioThread::LowLevelChannel::GiveSoundBack() {
    if (!mbHoldsReference) return;
    mbHoldsReference = false;
    mOwner.GetSampleCache().ReleaseReference(GetKey(), mbReleaseAtOnce);
}

bool AudioThread::LowLevelChannel::HasFailed() { return mOwner.IsCachedSoundFailed(GetKey()); }

// May leave mSound empty when the cache has no sound for the key; IsReady reports exactly that.
void AudioThread::LowLevelChannel::BeginLoad() {
    // Asked again without a second reference: the channel holds its one from construction.
    if (mOwner.IsCachedSoundOutOfMemory(GetKey()))
        mOwner.GetSampleCache().RequestSound(GetKey(), mbStream ? 3 : 2, 0.0f, -1.0f, -1);
    mSound = mOwner.GetCachedSound(GetKey(), false);
}

// A suspended channel counts as loading whatever the cache holds, since it has no reference until
// Unsuspend asks again.
bool AudioThread::LowLevelChannel::IsLoading() {
    return mbSuspended || !mOwner.GetCachedSound(GetKey(), false);
}

// Starts the core channel paused, applies the values stored in mParams and unpauses last, so
// nothing is heard with default settings. Setters called before this point only stored their value
// and take effect here.
bool AudioThread::LowLevelChannel::Start(float offset) {
    System* core = mOwner.GetCore();
    if (!core || !mSound) return false;
    ChannelGroup master;
    core->getMasterChannelGroup(&master);
    const Result r = core->playSound(mSound, master, true, &mCoreChannel);
    // Not ready keeps mSound, so the start can be tried again; the other errors below clear it and
    // IsReady turns false.
    if (r == kErrNotReady) return false;
    if (r != kOk) {
        // The sound went away under the channel: nothing can play.
        mSound = Sound();
        return false;
    }
    mCoreChannel.setLoopCount(mParams.mbLooping ? -1 : 0);
    const Mode mode = (mParams.mb3D ? (kMode3D | kMode3DLinearSquareRolloff) : kMode2D) |
                      (mParams.mbLooping ? kModeLoopNormal : kModeLoopOff);
    mCoreChannel.setMode(mode);
    // Plain panning is for 2D only and is left out when the pan effect does the work or the value
    // is practically centred.
    if (!mParams.mb3D && !mParams.mbPanDsp && std::fabs(mParams.mfPan) > 1e-6f)
        mCoreChannel.setPan(mParams.mfPan);
    if (mParams.mb3D) {
        mCoreChannel.set3DMinMaxDistance(mParams.mfMinDistance, mParams.mfMaxDistance);
        Set3DAttributes(mOwner.ListenerTransform(mParams.mPosition, false));
    }
    // A bus set before the start was only noted: the new core channel still has to move there.
    mCurrentBus = Symbol();
    SetOutputBus(mParams.mBusName);
    mCoreChannel.setVolume(GetFadeGain() * mParams.mfVolume);
    mCoreChannel.setPitch(mParams.mfPitch);
    // Must follow SetOutputBus: the level is scaled by the reverb gain of the bus in mCurrentBus.
    ApplyReverb(mParams.mfReverbLevel);
    if (offset > 0.0f) mCoreChannel.setPosition(unsigned(int(offset * 1000.0f)), kTimeUnitMs);
    // The effects can only be made now, as EnableDsp does nothing without a core channel.
    if (mParams.mbLowPass) EnableLowPass(true);
    if (mParams.mbHighPass) EnableHighPass(true);
    if (mParams.mbPanDsp) EnablePanDsp(true);
    unsigned int length = 0, loopStart = 0, loopEnd = 0;
    int syncPoints = 0;
    mSound.getLength(&length, kTimeUnitPcm);
    mSound.getLoopPoints(&loopStart, kTimeUnitPcm, &loopEnd, kTimeUnitPcm);
    mSound.getNumSyncPoints(&syncPoints);
    mLoopEnd = int32_t(loopEnd);
    // Soft stopping needs a loop that leaves part of the sound outside it, and a sync point to
    // leave the loop at. The loop end is inclusive: a length of 48000 with a loop from 0 to 47999
    // covers everything and gives false, while a loop start of 12000 gives true if there is a sync
    // point.
    mbSoftStop = (loopStart != 0 || length != loopEnd + 1) && syncPoints > 0;
    mCoreChannel.setPaused(mParams.mbPaused);
    return true;
}

Result AudioThread::LowLevelChannel::OnSyncPoint(audio::Channel channel, ChannelCallbackType type, void*,
                                                 void*) {
    // The user data is a sample position put there by Stop, not a pointer, so the callback needs
    // no LowLevelChannel to be alive.
    if (type != kChannelCallbackSyncPoint) return kOk;
    void* user = nullptr;
    channel.getUserData(&user);
    const auto target = unsigned(reinterpret_cast<uintptr_t>(user));
    if (target == 0)
        channel.stop();
    else
        channel.setPosition(target, kTimeUnitPcm);
    // One jump only: later sync points in the tail would otherwise send the channel back to the
    // same position.
    channel.setCallback(nullptr);
    return kOk;
}

// A soft stop lets the sound play to its next sync point and then jumps past the loop into the
// tail. With a loop end of 47999 the target is sample 48000; a target of 0 makes the callback stop
// the channel instead.
void AudioThread::LowLevelChannel::Stop(bool immediate) {
    if (!mCoreChannel) return;
    if (immediate || !mbSoftStop) {
        mCoreChannel.stop();
        return;
    }
    mCoreChannel.setMode(kModeLoopOff);
    // The target is stored before the callback is installed, so the callback cannot find an older
    // value.
    mCoreChannel.setUserData(reinterpret_cast<void*>(uintptr_t(uint32_t(mLoopEnd + 1))));
    mCoreChannel.setCallback(&LowLevelChannel::OnSyncPoint);
}

float AudioThread::LowLevelChannel::GetTimelinePosition() {
    unsigned int ms = 0;
    if (!mCoreChannel || mCoreChannel.getPosition(&ms, kTimeUnitMs) != kOk) return 0.0f;
    return float(ms) * 0.001f;
}

// Falls back on the sound the core channel is playing when mSound is empty. A sound in the error
// state, or none at all, yields 0.
float AudioThread::LowLevelChannel::GetLength() {
    Sound sound = mSound;
    if (!sound && mCoreChannel) mCoreChannel.getCurrentSound(&sound);
    OpenState state = kOpenError;
    const Result r = sound ? sound.getOpenState(&state) : kErrInvalidHandle;
    if (r != kOk || state == kOpenError) {
        // Also with no sound at all (an invalid handle): every unread length says so.
        SoundLog("FMOD Sound call failed with error code %d.\n", int(r));
        return 0.0f;
    }
    unsigned int ms = 0;
    Result lr;
    // Polls once a millisecond and blocks the calling thread for as long as the length is not
    // ready.
    while ((lr = sound.getLength(&ms, kTimeUnitMs)) == kErrNotReady)
        os::SleepMs(1);
    return lr == kOk ? float(ms) * 0.001f : 0.0f;
}

float AudioThread::LowLevelChannel::GetAudibility() {
    float a = 0.0f;
    return mCoreChannel && mCoreChannel.getAudibility(&a) == kOk ? a : 0.0f;
}

// Goes through the owner like a normal creation. The copy has the same mChannelId as this channel,
// so it is looked up by its serial.
Ptr<AudioThread::Channel> AudioThread::LowLevelChannel::Clone() {
    CreateLowLevelChannelMsg msg;
    msg.mChannelId = mParams.mChannelId;
    msg.mName = mName;
    msg.mLocation = mLocation;
    msg.mbReleaseAtOnce = mbReleaseAtOnce;
    msg.mbStream = mbStream;
    msg.mParams = mParams;
    const int32_t serial = mOwner.CreateLowLevelChannel(msg);
    return Ptr<Channel>(mOwner.FindChannelBySerial(serial));
}

void AudioThread::LowLevelChannel::Suspend() {
    // The position is read while the core channel is still there, so the
    // restart picks the sound up where it was.
    const float position = GetTimelinePosition();
    // Effects, sound reference and handles all go, and Start rebuilds them from mParams. The start
    // offset is written after the base class has run.
    Release();
    GiveSoundBack();
    mCoreChannel = audio::Channel();
    mSound = Sound();
    mCurrentBus = Symbol();
    Channel::Suspend();
    mParams.mfStartOffset = position;
}

// Takes a new reference in place of the one Suspend gave back. mSound stays empty until BeginLoad
// fetches it.
void AudioThread::LowLevelChannel::Unsuspend() {
    RequestSound();
    mbSuspended = false;
}

// Covers the effects only, not the sound or the core channel. After the middleware is gone the
// handles are just cleared; an empty handle is also what lets EnableDsp build the effect again.
void AudioThread::LowLevelChannel::Release() {
    const bool live = !mOwner.IsMiddlewareReleased();
    for (Dsp* dsp : {&mPanDsp, &mLowPassDsp, &mHighPassDsp}) {
        if (*dsp && live) dsp->release();
        *dsp = Dsp();
    }
}

// The level sent to the core channel contains the bus's gain, so a change on the bus side has to
// be sent anew.
void AudioThread::LowLevelChannel::Update(float) {
    if (mOwner.IsBusReverbChanged()) ApplyReverb(mParams.mfReverbLevel);
}

void AudioThread::LowLevelChannel::Set3DAttributes(const Vector3& p) {
    if (!mParams.mb3D || !mCoreChannel) return;
    const audio::Vector3 position{p.x, p.y, p.z};
    mCoreChannel.set3DAttributes(&position, nullptr);
}

// The gain goes out as given and mParams.mfVolume is not touched, unlike the value setters below,
// which store first.
void AudioThread::LowLevelChannel::SetVolume(float gain) {
    if (mCoreChannel) mCoreChannel.setVolume(gain);
}

void AudioThread::LowLevelChannel::SetPaused(bool paused) {
    if (mCoreChannel) mCoreChannel.setPaused(paused);
}

// Whole milliseconds, cut off rather than rounded: 1.2345 seconds becomes 1234.
void AudioThread::LowLevelChannel::SetTimelinePosition(float seconds) {
    if (mCoreChannel) mCoreChannel.setPosition(unsigned(int(seconds * 1000.0f)), kTimeUnitMs);
}

bool AudioThread::LowLevelChannel::IsPlaying() {
    bool playing = false;
    // A handle whose sound or channel is gone answers not playing.
    return mCoreChannel && mCoreChannel.isPlaying(&playing) == kOk && playing;
}

// Count and mode are changed together, as in Start. Only the two loop bits are exchanged, which
// keeps the 2D or 3D bits the channel was started with.
void AudioThread::LowLevelChannel::SetLooping(bool looping) {
    mParams.mbLooping = looping;
    if (!mCoreChannel) return;
    mCoreChannel.setLoopCount(looping ? -1 : 0);
    Mode mode = 0;
    mCoreChannel.getMode(&mode);
    mode = (mode & ~(kModeLoopOff | kModeLoopNormal)) | (looping ? kModeLoopNormal : kModeLoopOff);
    mCoreChannel.setMode(mode);
}

void AudioThread::LowLevelChannel::SetPitchValue(float pitch) {
    mParams.mfPitch = pitch;
    if (mCoreChannel) mCoreChannel.setPitch(pitch);
}

// On a 3D channel the value is stored but not sent.
void AudioThread::LowLevelChannel::SetPanValue(float pan) {
    mParams.mfPan = pan;
    if (mCoreChannel && !mParams.mb3D) mCoreChannel.setPan(pan);
}

void AudioThread::LowLevelChannel::SetMinDistance(float distance) {
    mParams.mfMinDistance = distance;
    SetDistance(0, distance);
}

void AudioThread::LowLevelChannel::SetMaxDistance(float distance) {
    mParams.mfMaxDistance = distance;
    SetDistance(1, distance);
}

// A 3D channel keeps the other bound the core channel has.
void AudioThread::LowLevelChannel::SetDistance(int which, float distance) {
    // The core call takes both bounds at once, so the current pair is read first and one entry
    // replaced: with 1 and 50 set, a new maximum of 80 sends 1 and 80. Before the start nothing is
    // sent, and Start uses the stored values.
    float bounds[2] = {0.0f, 0.0f};
    if (!mParams.mb3D || !mCoreChannel || mCoreChannel.get3DMinMaxDistance(&bounds[0], &bounds[1]) != kOk)
        return;
    bounds[which] = distance;
    mCoreChannel.set3DMinMaxDistance(bounds[0], bounds[1]);
}

// With no effect present the value waits in the field, and EnableDsp hands it over when it creates
// one.
void AudioThread::LowLevelChannel::SetDspValue(float& field, audio::Dsp& dsp, int parameter, float value) {
    field = value;
    if (dsp) dsp.setParameterFloat(parameter, value);
}

void AudioThread::LowLevelChannel::SetPanDirection(float value) {
    SetDspValue(mParams.mfPanDirection, mPanDsp, kPan2DDirection, value);
}
void AudioThread::LowLevelChannel::SetPanExtent(float value) {
    SetDspValue(mParams.mfPanExtent, mPanDsp, kPan2DExtent, value);
}
void AudioThread::LowLevelChannel::SetPanLfeLevel(float value) {
    SetDspValue(mParams.mfPanLfeLevel, mPanDsp, kPan2DLfeLevel, value);
}
void AudioThread::LowLevelChannel::SetLowPassCutoff(float hertz) {
    SetDspValue(mParams.mfLowPassCutoff, mLowPassDsp, kLowPassSimpleCutoff, hertz);
}
void AudioThread::LowLevelChannel::SetHighPassCutoff(float hertz) {
    SetDspValue(mParams.mfHighPassCutoff, mHighPassDsp, kHighPassSimpleCutoff, hertz);
}

void AudioThread::LowLevelChannel::EnableDsp(Dsp& dsp, bool on, DspType type) {
    if (!on) {
        if (dsp && !mOwner.IsMiddlewareReleased()) dsp.release();
        dsp = Dsp();
        return;
    }
    // An existing effect is kept, so enabling twice does not stack a second one. Without a core
    // channel the caller's flag in mParams is enough for Start to come back here.
    if (dsp || !mCoreChannel || !mOwner.GetCore()) return;
    if (mOwner.GetCore()->createDSPByType(type, &dsp) != kOk) return;
    // Parameters are set before the effect joins the chain, so it never processes sound with its
    // defaults.
    if (type == kDspPan) {
        dsp.setParameterInt(kPan2DStereoMode, 0);
        dsp.setParameterFloat(kPan2DDirection, mParams.mfPanDirection);
        dsp.setParameterFloat(kPan2DExtent, mParams.mfPanExtent);
        dsp.setParameterFloat(kPan2DLfeLevel, mParams.mfPanLfeLevel);
    } else {
        // Both simple filters have their cutoff as parameter 0; the type only selects which stored
        // value goes there.
        dsp.setParameterFloat(0,
                              type == kDspLowPassSimple ? mParams.mfLowPassCutoff : mParams.mfHighPassCutoff);
    }
    // Index 0 is the head of the chain, so the latest effect comes first: Start adds low pass,
    // high pass and pan, which leaves pan, high pass, low pass.
    mCoreChannel.addDSP(0, dsp);
}

void AudioThread::LowLevelChannel::EnablePanDsp(bool on) {
    mParams.mbPanDsp = on;
    EnableDsp(mPanDsp, on, kDspPan);
}

void AudioThread::LowLevelChannel::EnableLowPass(bool on) {
    mParams.mbLowPass = on;
    EnableDsp(mLowPassDsp, on, kDspLowPassSimple);
}

void AudioThread::LowLevelChannel::EnableHighPass(bool on) {
    mParams.mbHighPass = on;
    EnableDsp(mHighPassDsp, on, kDspHighPassSimple);
}

// 0 is pan, 1 is low pass, and every other number means high pass.
bool AudioThread::LowLevelChannel::HasDsp(int which) const {
    return which == 0 ? bool(mPanDsp) : which == 1 ? bool(mLowPassDsp) : bool(mHighPassDsp);
}

// Stores the level unscaled and sends the product, so repeated calls from Update do not compound:
// level 0.5 on a bus with gain 0.4 sends 0.2 each time. With no bus found the level goes out as it
// is.
void AudioThread::LowLevelChannel::ApplyReverb(float level) {
    mParams.mfReverbLevel = level;
    if (!mCoreChannel) return;
    Bus* bus = mOwner.FindBus(mCurrentBus);
    mCoreChannel.setReverbProperties(0, level * (bus ? bus->GetReverbGain() : 1.0f));
}

// Tries the named bus first, or for an empty name outside studio mode the bus mapped to this
// sound's name, and falls back on the default bus when that finds none. mCurrentBus gets the key
// of the bus chosen, not the name asked for, so ApplyReverb can look it up.
void AudioThread::LowLevelChannel::SetOutputBus(Symbol busName) {
    mParams.mBusName = busName;
    Bus* bus = nullptr;
    Symbol name;
    if (!busName.IsEmpty()) {
        name = mOwner.IsStudioMode() ? mOwner.LookupBusGuidKey(busName) : busName;
        bus = mOwner.FindBus(name);
    } else if (!mOwner.IsStudioMode()) {
        if (Ptr<SoundBusSystem::BusHolder> holder = SoundBusSystem::GetCurrentBusHolder()) {
            auto it = holder->assetMap.find(mName);
            if (it != holder->assetMap.end()) {
                bus = mOwner.FindBus(it->second);
                if (bus) name = it->second;
            }
        }
    }
    if (!bus) {
        bus = mOwner.GetDefaultBus();
        name = bus ? Symbol(bus->mName) : Symbol();
        // In studio mode buses are found by their key, so the default bus is recorded by its key
        // as well.
        if (bus && mOwner.IsStudioMode())
            if (auto* studioBus = dynamic_cast<EventSystemBus*>(bus)) name = studioBus->mKey;
    }
    // An unchanged bus is not routed again; Start and Suspend clear mCurrentBus so that a new core
    // channel gets past this test.
    if (name == mCurrentBus) return;
    mCurrentBus = name;
    if (mCoreChannel && bus) mCoreChannel.setChannelGroup(bus->GetChannelGroup());
}

// The old registration goes first, so a channel holds at most one. A null snapshot only removes,
// and -1 marks that none is held.
void AudioThread::LowLevelChannel::SetMixerSnapshot(const Ptr<MixerSnapshot>& snapshot, float weight) {
    if (mSnapshotRegistration >= 0) mOwner.RemoveMixerSnapshot(mSnapshotRegistration);
    mSnapshotRegistration = snapshot ? mOwner.AddMixerSnapshot(snapshot, weight) : -1;
}

// A weight that arrives without a registration is dropped here, not remembered.
void AudioThread::LowLevelChannel::SetSnapshotWeight(float weight) {
    if (mSnapshotRegistration >= 0) mOwner.SetMixerSnapshotWeight(mSnapshotRegistration, weight);
}

}  // namespace SoundSystemInternal
