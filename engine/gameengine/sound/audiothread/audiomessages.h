// The audio-thread messages: their keys (the Symbols of their names) and the
// payload records, laid out byte for byte as they travel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "gameengine/core/math/quaternion.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/core/math/vector.h"
#include "gameengine/sound/audiothread/audiomessagequeue.h"
#include "gameengine/sound/audiothread/channelparams.h"
#include "gameengine/sound/common/soundreverb.h"

// Only pointers to these types travel in the records, so declarations are enough.
class String;
namespace os {
class CriticalSection;
}

namespace SoundSystemInternal {

struct MixerSnapshot;

namespace AudioMessageKey {
// The macro turns one word into both the constant and its hashed text: SetBusVolume gives
// kSetBusVolume, made from "SetBusVolume". As inline constants they have one address throughout
// the program, which suits the key pointers in the dispatcher's entries.
#define QV_AUDIO_MESSAGE(name) inline constexpr Symbol k##name(#name);
// Game to audio thread.
QV_AUDIO_MESSAGE(SetBusVolume)
QV_AUDIO_MESSAGE(SetBusMute)
QV_AUDIO_MESSAGE(CreateLowLevelChannel)
QV_AUDIO_MESSAGE(CreateEventChannel)
QV_AUDIO_MESSAGE(CreateAmbienceChannel)
QV_AUDIO_MESSAGE(CreateStreamChannel)
QV_AUDIO_MESSAGE(StopChannel)
QV_AUDIO_MESSAGE(PauseChannel)
QV_AUDIO_MESSAGE(SetChannelLooping)
QV_AUDIO_MESSAGE(SetChannelFilter)
QV_AUDIO_MESSAGE(ChannelTimeControl)
QV_AUDIO_MESSAGE(SetChannelParameters)
QV_AUDIO_MESSAGE(SetBusFade)
QV_AUDIO_MESSAGE(SetChannel3DAttributes)
QV_AUDIO_MESSAGE(SetListenerAttributes)
QV_AUDIO_MESSAGE(SetReverbTarget)
QV_AUDIO_MESSAGE(RequestEventSampleLoad)
QV_AUDIO_MESSAGE(LoadCachedSound)
QV_AUDIO_MESSAGE(UnloadEventSamples)
QV_AUDIO_MESSAGE(AddSampleReference)
QV_AUDIO_MESSAGE(ReleaseSampleReference)
QV_AUDIO_MESSAGE(AddDialogSampleReference)
QV_AUDIO_MESSAGE(ReleaseDialogSampleReference)
QV_AUDIO_MESSAGE(LowLevelChannelSetup)
QV_AUDIO_MESSAGE(SetChannelMixerSnapshot)
QV_AUDIO_MESSAGE(RequestSoundLength)
QV_AUDIO_MESSAGE(DeleteHandedObjects)
QV_AUDIO_MESSAGE(StopChannelsUsingSound)
QV_AUDIO_MESSAGE(StampTime)
QV_AUDIO_MESSAGE(QueryCacheIdle)
QV_AUDIO_MESSAGE(MuteMaster)
QV_AUDIO_MESSAGE(SuspendMixer)
QV_AUDIO_MESSAGE(GetChannelTime)
QV_AUDIO_MESSAGE(GetSoundLength)
QV_AUDIO_MESSAGE(GetEventLength)
QV_AUDIO_MESSAGE(LookupEventGuid)
QV_AUDIO_MESSAGE(ShutdownFMOD)
QV_AUDIO_MESSAGE(ReinitializeFMOD)
QV_AUDIO_MESSAGE(Fence)
// Audio thread to game.
QV_AUDIO_MESSAGE(AudioThreadState)
QV_AUDIO_MESSAGE(AudioInfoReport)
QV_AUDIO_MESSAGE(ChannelNotifications)
QV_AUDIO_MESSAGE(ChannelEnded)
QV_AUDIO_MESSAGE(SoundLength)
#undef QV_AUDIO_MESSAGE
}  // namespace AudioMessageKey

// Every payload record starts its padding zeroed, so the bytes that travel
// are defined.
struct CreateEventChannelMsg {
    // A channel made by the audio thread itself, such as an ambience's event, keeps -1 here.
    int32_t mChannelId = -1;
    // Padding is written out as a member so that it is zeroed and copied like any other field.
    // This one brings the 8-byte Symbol to offset 8.
    uint8_t mPad0[4] = {};
    Symbol mEventName;
    ChannelParams mParams;
    int32_t mKind = 0;  // 0 event, 1 snapshot, 2 voice
    uint8_t mPad1[4] = {};
    Symbol mVoiceName, mVoiceLocation, mSpeaker, mWaveName;
    float mfKnownLength = 0.0f;
    uint8_t mPad2[4] = {};
};
// ChannelParams fills 120 bytes, from 16 to 136; mKind and its padding end at 144, four Symbols at
// 176, and the length with its padding at 184. A changed ChannelParams breaks these asserts first.
static_assert(sizeof(CreateEventChannelMsg) == 184 && offsetof(CreateEventChannelMsg, mParams) == 16 &&
              offsetof(CreateEventChannelMsg, mKind) == 136 &&
              offsetof(CreateEventChannelMsg, mfKnownLength) == 176);

struct CreateAmbienceChannelMsg {
    int32_t mChannelId = -1;
    uint8_t mPad0[4] = {};
    ChannelParams mParams;
    // AmbienceChannel::Make casts this back to SoundAmbience::AmbienceDefinition, so the sender
    // must store that type. Null is allowed and gives a channel that plays nothing.
    void* mpDefinition = nullptr;
    Symbol mName;
};
static_assert(sizeof(CreateAmbienceChannelMsg) == 144 && offsetof(CreateAmbienceChannelMsg, mParams) == 8);

using StreamReadFunction = void (*)(void* context, void* destination, uint32_t bytes);
using StreamReleaseFunction = void (*)(void* context);

struct CreateStreamChannelMsg {
    int32_t mChannelId = -1;
    uint8_t mPad0[4] = {};
    ChannelParams mParams;
    StreamReadFunction mpRead = nullptr;
    StreamReleaseFunction mpRelease = nullptr;
    // Reading and releasing have a context each, so the two functions may work on different
    // objects.
    void* mpReadContext = nullptr;
    void* mpReleaseContext = nullptr;
    int32_t mChannels = 0, mSampleRate = 0, mDecodeBufferSize = 0, mBufferLength = 0, mFormat = 0;
    // The five integers end at 180, and these 4 bytes round the record up to 184, a multiple of
    // its 8-byte pointer alignment.
    uint8_t mPad1[4] = {};
};
static_assert(sizeof(CreateStreamChannelMsg) == 184 && offsetof(CreateStreamChannelMsg, mpRead) == 128 &&
              offsetof(CreateStreamChannelMsg, mChannels) == 160);

struct CreateLowLevelChannelMsg {
    int32_t mChannelId = -1;
    uint8_t mPad0[4] = {};
    Symbol mName;
    Symbol mLocation;
    uint8_t mbReleaseAtOnce = 0;
    uint8_t mbStream = 0;
    // Two flags and six bytes of padding bring mParams to offset 32.
    uint8_t mPad1[6] = {};
    ChannelParams mParams;
};
static_assert(sizeof(CreateLowLevelChannelMsg) == 152 && offsetof(CreateLowLevelChannelMsg, mParams) == 32);

// The 4-byte payload leaves the next header at offset 20 of the buffer, not on an 8-byte boundary,
// which is why headers and payloads are read by memcpy.
struct ChannelIdMsg {
    int32_t mChannelId = -1;
};
// The record does not say which of the two it is; only the key it is pushed under does.
struct ChannelFlagMsg {  // PauseChannel, SetChannelLooping
    int32_t mChannelId = -1;
    uint8_t mbValue = 0;
    uint8_t mPad[3] = {};
};
struct SetChannelFilterMsg {
    int32_t mChannelId = -1;
    int32_t mWhich = 0;  // 0 pan, 1 low-pass, 2 high-pass
    uint8_t mbEnabled = 0;
    uint8_t mPad[3] = {};
};
struct ChannelTimeControlMsg {
    int32_t mChannelId = -1;
    int32_t mCode = 0;
    float mfValue = 0.0f;
};
// One name and one value per message, so setting several parameters takes several messages.
struct SetChannelParametersMsg {
    int32_t mChannelId = -1;
    uint8_t mPad0[4] = {};
    Symbol mName;
    float mfValue = 0.0f;
    uint8_t mPad1[4] = {};
};
struct SetChannel3DAttributesMsg {
    int32_t mChannelId = -1;
    Vector3 mPosition;
};
struct LowLevelChannelSetupMsg {
    int32_t mChannelId = -1;
    uint8_t mPad[4] = {};
    Symbol mBus;
};
struct SetChannelMixerSnapshotMsg {
    int32_t mChannelId = -1;
    uint8_t mPad0[4] = {};
    // If the push returns false the message never left, and the reference is still the sender's to
    // release.
    MixerSnapshot* mpSnapshot = nullptr;  // the sender's reference is handed over
    float mfWeight = 1.0f;
    uint8_t mPad1[4] = {};
};
struct SoundKeyMsg {  // StopChannelsUsingSound, UnloadEventSamples, the dialog sample references
    Symbol mName;
    Symbol mLocation;
};
struct SetBusVolumeMsg {
    int32_t mBusIndex = 0;
    float mfVolume = 1.0f;
};
struct SetBusMuteMsg {
    int32_t mBusIndex = 0;
    uint8_t mbMuted = 0;
    uint8_t mPad[3] = {};
};
// The bus is named by Symbol here, while SetBusVolumeMsg and SetBusMuteMsg take an index.
struct SetBusFadeMsg {
    Symbol mBus;
    int32_t mKind = 0;  // 1 volume, 2 reverb wet level, 3 low-pass factor, 4 high-pass factor
    float mfValue = 0.0f;
};
struct SetListenerAttributesMsg {
    Vector3 mPosition;
    // The position ends at 12 and the quaternion must start at 16, hence 4 bytes here. The flag at
    // 32 needs only 3 more, because the vector after it can start at 36.
    uint8_t mPad0[4] = {};
    Quaternion mOrientation;
    uint8_t mbPlayerOrigin = 0;
    uint8_t mPad1[3] = {};
    Vector3 mPlayerOrigin;
};
static_assert(sizeof(SetListenerAttributesMsg) == 48 &&
              offsetof(SetListenerAttributesMsg, mOrientation) == 16 &&
              offsetof(SetListenerAttributesMsg, mPlayerOrigin) == 36);
struct RequestEventSampleLoadMsg {
    Symbol mEvent;
    float mfOrder = 0.0f;
    float mfExpiry = -1.0f;
    int32_t mKeepUntil = -1;
    uint8_t mPad[4] = {};
};
// Ends in the same order, expiry and keep fields as RequestEventSampleLoadMsg, but names the sound
// by name and location.
struct LoadCachedSoundMsg {
    Symbol mName;
    Symbol mLocation;
    float mfOrder = 0.0f;
    float mfExpiry = -1.0f;
    int32_t mKeepUntil = -1;
    uint8_t mPad[4] = {};
};
struct SampleReferenceMsg {
    Symbol mBank;
    Symbol mLocation;
    Symbol mOwner;
};
// Unlike GetSoundLengthMsg this has no reply cell, so the sender has nothing to wait on.
struct RequestSoundLengthMsg {
    Symbol mName;
    Symbol mLocation;
    uint8_t mbLoad = 0;
    uint8_t mPad[7] = {};
};
// Only the pointers are copied, so after a successful push the arrays belong to the receiver and
// the sender must not touch them. They need delete[], for which null is harmless.
struct DeleteHandedObjectsMsg {
    String* mpA = nullptr;  // arrays made with new[]
    String* mpB = nullptr;
};
struct ByteMsg {  // MuteMaster, SuspendMixer
    uint8_t mbValue = 0;
};
struct QueryCacheIdleMsg {
    // Points at a byte of the sender's, which must stay valid until the message has been handled.
    uint8_t* mpDone = nullptr;
};
struct ReplyMsg {  // ShutdownFMOD, ReinitializeFMOD
    // AudioReply takes the cell's address from the first 8 bytes of the payload, so mpReply must
    // stay the first member in each record that has one. The cell and the result it points at must
    // live until the handler has set the cell to null.
    AudioReplyCell* mpReply = nullptr;
};
struct GetChannelTimeMsg {
    AudioReplyCell* mpReply = nullptr;
    int32_t mChannelId = -1;
    uint8_t mPad[4] = {};
};
struct GetSoundLengthMsg {
    AudioReplyCell* mpReply = nullptr;
    Symbol mName;
    Symbol mLocation;
    uint8_t mbLoad = 0;
    uint8_t mPad[7] = {};
};
// AudioReply casts the result address to the type of its value without a check, so the sender must
// provide a result of the type that the handler of the chosen key writes.
struct KeyRequestMsg {  // GetEventLength, LookupEventGuid
    AudioReplyCell* mpReply = nullptr;
    Symbol mKey;
};
struct FenceMsg {
    AudioReplyCell* mpReply = nullptr;
    os::CriticalSection* mpLock = nullptr;
};

// Audio thread to game.
struct AudioThreadStateMsg {
    uint8_t mbFailed = 0;
    uint8_t mbBusesFromBusHolder = 0;
    uint8_t mbStudioMode = 0;
};
struct AudioInfoReportMsg {
    // The text travels inside the record, so no pointer has to outlive the message. With the
    // terminator, 31 characters fit.
    char mName[32] = {};
    Symbol mBus;
    Symbol mParent;
    int32_t mIndex = -1;
    uint8_t mbHasLowPass = 0;
    uint8_t mbHasHighPass = 0;
    uint8_t mPad[2] = {};
};
static_assert(sizeof(AudioInfoReportMsg) == 56);
struct ChannelReportMsg {  // ChannelNotifications (event unloaded), ChannelEnded (started)
    int32_t mChannelId = -1;
    uint8_t mbFlag = 0;
    uint8_t mPad[3] = {};
};
struct SoundLengthMsg {
    Symbol mName;
    float mfSeconds = 0.0f;
    uint8_t mPad[4] = {};
};

// Pushes one record as a message's payload.
template <class T>
bool PushMessage(AudioMessageBuffer* buffer, Symbol key, const T& payload) {
    // Copies the record's bytes as they are, so T must be plain data, and pointers in it are
    // copied without what they point at. False means the buffer was full and nothing was written;
    // the caller has to deal with that.
    return AudioMessageQueue::Push(buffer, key, &payload, sizeof(T));
}

// Reads a payload record from its unaligned place in a buffer.
template <class T>
T ReadPayload(const uint8_t* payload) {
    // Copying into a local gives an aligned object, which a cast of the payload pointer would not.
    // No size is checked, so T must be the type that was pushed under the key.
    T value;
    std::memcpy(static_cast<void*>(&value), payload, sizeof(T));
    return value;
}

}  // namespace SoundSystemInternal
