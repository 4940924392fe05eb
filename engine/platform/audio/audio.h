// Audio layer, core: the system, sounds, channels, channel groups, DSPs, reverb and 3D over our own mixer.
//
// Every call returns a Result; 0 is success. Objects other than the system are small value handles
// that carry a generation: a handle whose object is gone (a channel that ended, a released sound)
// answers kErrInvalidHandle instead of touching freed memory. The core is safe to call from any
// thread; the mixer runs on its own thread (or on the caller's for the manual offline sink).
#pragma once

#include <cstddef>
#include <cstdint>

namespace audio {

// Result codes. 0, 13, 16, 18, 38 and 46 are the values callers rely on; the rest are ours.
enum Result : int {
    kOk = 0,
    kErrChannelAlloc = 2,  // all channels are in use
    kErrFileBad = 13,      // a read failed
    kErrFileCouldNotSeek = 14,
    kErrFileEof = 16,  // a read came up short at the end of the file
    kErrFileNotFound = 18,
    kErrFormat = 19,       // not a format the layer decodes, or the data is damaged
    kErrInitialized = 24,  // already initialized
    kErrInternal = 28,
    kErrInvalidHandle = 30,
    kErrInvalidParam = 31,
    kErrInvalidPosition = 32,
    kErrMemory = 38,    // the memory pool is exhausted
    kErrNotReady = 46,  // a non-blocking open is not finished: ask again
    kErrOutputInit = 51,
    kErrUninitialized = 52,
    kErrUnsupported = 60,
    kErrEventNotFound = 74,  // studio: no such event, bus, parameter, property or table entry
    kErrAlreadyLoaded = 76,  // studio: the bank is loaded already
    kErrNotLoaded = 77,      // studio: the bank or the sample data is not loaded
    kErrBankCorrupt = 78,    // studio: the bank file is damaged or truncated
};

const char* ResultText(Result result);

// Log lines of the layer go to standard error until a handler is installed.
using LogHandler = void (*)(const char* line);
void SetLogHandler(LogHandler handler);

// Mode bits of sound creation and of Channel::setMode.
using Mode = uint32_t;
constexpr Mode kModeDefault = 0x0;
constexpr Mode kModeLoopOff = 0x1;
constexpr Mode kModeLoopNormal = 0x2;
constexpr Mode kMode2D = 0x8;
constexpr Mode kMode3D = 0x10;
constexpr Mode kModeCreateStream = 0x80;
constexpr Mode kModeCreateSample = 0x100;
constexpr Mode kModeCreateCompressedSample = 0x200;
constexpr Mode kModeOpenUser = 0x400;       // PCM from the read callback of the extended settings
constexpr Mode kModeOpenMemory = 0x800;     // nameOrData is the file's bytes (copied)
constexpr Mode kModeOpenOnly = 0x2000;      // open and read the header; decode nothing yet
constexpr Mode kModeNonBlocking = 0x10000;  // open on the loader thread; calls answer 46 until ready
constexpr Mode kMode3DInverseRolloff = 0x100000;
constexpr Mode kMode3DLinearRolloff = 0x200000;
constexpr Mode kMode3DLinearSquareRolloff = 0x400000;
constexpr Mode kModeIgnoreTags = 0x2000000;
constexpr Mode kModeLowMem = 0x8000000;
// nameOrData is the file's bytes, not copied for a blocking sample; non-blocking and streamed
// opens copy them all the same, so the bytes may go as soon as createSound returns.
constexpr Mode kModeOpenMemoryPoint = 0x10000000;

// Sample formats of user-opened sounds.
enum SoundFormat : int {
    kFormatNone = 0,
    kFormatPcm8 = 1,
    kFormatPcm16 = 2,
    kFormatPcm24 = 3,
    kFormatPcm32 = 4,
    kFormatPcmFloat = 5
};

// Sound types; the suggestion of the extended settings is only a hint, the data decides.
enum SoundType : int {
    kSoundTypeUnknown = 0,
    kSoundTypeContainer = 5,  // our sound container: sub-sounds, each a WAV or Ogg Vorbis file
    kSoundTypeOggVorbis = 14,
    kSoundTypeUser = 17,
    kSoundTypeWav = 20,
};

enum OpenState : int {
    kOpenReady = 0,
    kOpenLoading = 1,
    kOpenError = 2,
    kOpenConnecting = 3,
    kOpenBuffering = 4,
    kOpenSeeking = 5,
    kOpenPlaying = 6,
    kOpenSetPosition = 7,
};

using TimeUnit = uint32_t;
constexpr TimeUnit kTimeUnitMs = 0x1;
constexpr TimeUnit kTimeUnitPcm = 0x2;       // sample frames
constexpr TimeUnit kTimeUnitPcmBytes = 0x4;  // bytes of 16-bit frames

enum DspType : int { kDspLowPassSimple = 20, kDspHighPassSimple = 26, kDspPan = 27 };

// Parameters of the DSP types.
constexpr int kLowPassSimpleCutoff = 0;   // float Hz, 10..22000, default 5000
constexpr int kHighPassSimpleCutoff = 0;  // float Hz, 10..22000, default 1000
constexpr int kPanMode = 0;               // int, stored only
constexpr int kPan2DStereoPosition = 1;   // float -100..100
constexpr int kPan2DDirection = 2;        // float degrees -180..180, 0 ahead, 90 to the right
constexpr int kPan2DExtent = 3;           // float degrees 0..360, 360 spreads to both sides evenly
constexpr int kPan2DRotation = 4;         // float, stored only
constexpr int kPan2DLfeLevel = 5;         // float dB -80..20, stored only (stereo output has no LFE)
constexpr int kPan2DStereoMode = 6;       // int 0 distributed, 1 discrete
constexpr int kPanParameterCount = 7;

enum SpeakerMode : int {
    kSpeakerModeDefault = 0,
    kSpeakerModeRaw = 1,
    kSpeakerModeMono = 2,
    kSpeakerModeStereo = 3
};

// Init flags of System::init.
using InitFlags = uint32_t;
constexpr InitFlags kInitNormal = 0x0;
constexpr InitFlags kInit3DRightHanded = 0x4;

enum OutputType : int {
    kOutputAuto = 0,  // SDL2 audio; SDL's dummy driver where there is no sound hardware
    kOutputSdl = 1,
    kOutputOffline = 2,         // no thread: System::renderOffline mixes on the caller's thread
    kOutputOfflineClocked = 3,  // the mixer thread renders in real time into a discarding sink
};

// System callback types (a bit mask for System::setCallback).
using SystemCallbackType = uint32_t;
constexpr SystemCallbackType kSystemCallbackDeviceListChanged = 0x1;
constexpr SystemCallbackType kSystemCallbackDeviceLost = 0x2;
constexpr SystemCallbackType kSystemCallbackMemoryAllocationFailed = 0x4;

enum ChannelCallbackType : int {
    kChannelCallbackEnd = 0,
    kChannelCallbackVirtualVoice = 1,
    kChannelCallbackSyncPoint = 2
};

struct Vector3 {
    float x = 0, y = 0, z = 0;
};

// Reverb properties in the order of the twelve values: times in ms, frequencies in Hz, ratios and
// percentages in %, gains in dB.
struct ReverbProperties {
    float decayTime;
    float earlyDelay;
    float lateDelay;
    float hfReference;
    float hfDecayRatio;
    float diffusion;
    float density;
    float lowShelfFrequency;
    float lowShelfGain;
    float highCut;
    float earlyLateMix;
    float wetLevel;
};
constexpr ReverbProperties kReverbOff = {1000, 7, 11, 5000, 100, 100, 100, 250, 0, 20, 96, -80};
constexpr ReverbProperties kReverbGeneric = {1500, 7, 11, 5000, 83, 100, 100, 250, 0, 14500, 96, -8};

class System;
class Sound;
class Channel;
class ChannelGroup;
class Dsp;

namespace detail {
struct SystemImpl;
struct Access;
}  // namespace detail

// File system callbacks. Open reports 0 or 18, read 0, 13 or 16 (short read at the end).
using FileOpenCallback = Result (*)(const char* name, unsigned int* fileSize, void** handle, void* userData);
using FileCloseCallback = Result (*)(void* handle, void* userData);
using FileReadCallback = Result (*)(void* handle, void* buffer, unsigned int sizeBytes,
                                    unsigned int* bytesRead, void* userData);
using FileSeekCallback = Result (*)(void* handle, unsigned int position, void* userData);

using SystemCallback = Result (*)(System* system, SystemCallbackType type, void* data1, void* data2,
                                  void* userData);
using SoundPcmReadCallback = Result (*)(Sound sound, void* data, unsigned int dataBytes);
using SoundPcmSetPosCallback = Result (*)(Sound sound, int subSound, unsigned int position, TimeUnit unit);
using SoundNonBlockCallback = Result (*)(Sound sound, Result result);
// data1 of a sync-point callback is the sync point's index.
using ChannelCallback = Result (*)(Channel channel, ChannelCallbackType type, void* data1, void* data2);

// Extended settings of sound creation. Its size is fixed at 232 bytes so that a caller that states
// the size as a number keeps working.
struct CreateSoundExInfo {
    int cbSize = sizeof(CreateSoundExInfo);
    unsigned int length = 0;            // bytes of memory data; for open-user the sound's length in bytes
    unsigned int fileOffset = 0;        // where the data starts in the file or memory
    int numChannels = 0;                // open-user
    int defaultFrequency = 0;           // open-user
    SoundFormat format = kFormatNone;   // open-user
    unsigned int decodeBufferSize = 0;  // open-user: frames fetched per read callback
    int initialSubSound = 0;
    int numSubSounds = 0;
    const int* inclusionList = nullptr;  // container: decode only these sub-sounds
    int inclusionListNum = 0;
    SoundPcmReadCallback pcmReadCallback = nullptr;
    SoundPcmSetPosCallback pcmSetPosCallback = nullptr;
    SoundNonBlockCallback nonBlockCallback = nullptr;  // called on the loader thread
    void* userData = nullptr;                          // becomes the sound's user data
    SoundType suggestedSoundType = kSoundTypeUnknown;
    unsigned char reserved[140];
};
static_assert(sizeof(CreateSoundExInfo) == 232, "the extended settings keep their size");

// Channels and channel groups share these operations.
class ChannelControl {
public:
    ChannelControl() = default;
    explicit operator bool() const { return sys_ != nullptr; }

    Result setVolume(float volume);
    Result getVolume(float* volume);
    Result setPaused(bool paused);
    // Test double's entry: the engine never calls this; tests read the pause the engine set.
    Result getPaused(bool* paused);
    Result setPitch(float pitch);
    // Test double's entry: the engine never calls this; tests read the pitch the engine set.
    Result getPitch(float* pitch);
    Result setPan(float pan);  // -1 left .. 1 right; a balance for stereo sources
    Result setMute(bool mute);
    // Test double's entry: the engine never calls this; tests read the mute the engine set.
    Result getMute(bool* mute);
    Result set3DAttributes(const Vector3* position, const Vector3* velocity);
    Result set3DMinMaxDistance(float minDistance, float maxDistance);
    Result get3DMinMaxDistance(float* minDistance, float* maxDistance);
    Result setReverbProperties(int instance, float wet);  // send level, linear
    Result addDSP(int index, Dsp dsp);  // index 0 is the head, the last effect before the fader
    Result getDSP(int index, Dsp* dsp);
    Result stop();
    Result isPlaying(bool* playing);
    // Specified with no engine user named: the audio thread's channels answer their audibility through it.
    Result getAudibility(float* audibility);
    Result setCallback(ChannelCallback callback);
    Result setUserData(void* userData);
    Result getUserData(void** userData);
    // Specified with no engine user named.
    Result getSystemObject(System** system);

    // Test double's entry: the engine never calls this; tests compare channels and groups.
    friend bool operator==(const ChannelControl& a, const ChannelControl& b) {
        return a.sys_ == b.sys_ && a.id_ == b.id_ && a.group_ == b.group_;
    }

protected:
    friend struct detail::Access;
    detail::SystemImpl* sys_ = nullptr;
    uint64_t id_ = 0;
    bool group_ = false;
};

class Channel : public ChannelControl {
public:
    Result setMode(Mode mode);
    Result getMode(Mode* mode);
    Result setLoopCount(int count);  // -1 forever, 0 play once, n repeat n more times
    Result getLoopCount(int* count);
    Result setPosition(unsigned int position, TimeUnit unit);
    Result getPosition(unsigned int* position, TimeUnit unit);
    Result getCurrentSound(Sound* sound);
    Result setChannelGroup(ChannelGroup group);
    // Specified with no engine user named.
    Result getChannelGroup(ChannelGroup* group);
};

class ChannelGroup : public ChannelControl {
public:
    ChannelGroup() { group_ = true; }
    Result addGroup(ChannelGroup child);
    Result getNumGroups(int* count);
    Result getGroup(int index, ChannelGroup* group);
    Result getNumChannels(int* count);
    Result getChannel(int index, Channel* channel);
    Result release();  // channels move to the master group, child groups to this group's parent
};

class Sound {
public:
    Sound() = default;
    explicit operator bool() const { return sys_ != nullptr; }

    Result getOpenState(OpenState* state, unsigned int* percentBuffered = nullptr, bool* starving = nullptr,
                        bool* diskBusy = nullptr);
    Result getLength(unsigned int* length, TimeUnit unit);
    // Test double's entry: the engine never calls this; tests read the format the decoder found.
    Result getFormat(SoundType* type, SoundFormat* format, int* channels, int* bits);
    Result getNumSubSounds(int* count);
    Result getSubSound(int index, Sound* subSound);
    Result getLoopPoints(unsigned int* start, TimeUnit startUnit, unsigned int* end, TimeUnit endUnit);
    Result getNumSyncPoints(int* count);
    // Test double's entry: the engine never calls this; tests read where a sync point was found.
    Result getSyncPointInfo(int index, char* name, int nameLength, unsigned int* offset, TimeUnit unit);
    Result setUserData(void* userData);
    Result getUserData(void** userData);
    // Specified with no engine user named.
    Result getSystemObject(System** system);
    // Stops the channels that play the sound (they end and detach), then frees it. A sub-sound
    // belongs to its parent and is released with it.
    Result release();

    friend bool operator==(const Sound& a, const Sound& b) { return a.sys_ == b.sys_ && a.id_ == b.id_; }

private:
    friend struct detail::Access;
    detail::SystemImpl* sys_ = nullptr;
    uint64_t id_ = 0;
};

class Dsp {
public:
    Dsp() = default;
    explicit operator bool() const { return sys_ != nullptr; }

    Result setParameterFloat(int index, float value);
    // Test double's entry: the engine never calls this; tests read the values the engine set.
    Result getParameterFloat(int index, float* value);
    Result setParameterInt(int index, int value);
    Result setChannelFormat(uint32_t channelMask, int numChannels, SpeakerMode speakerMode);
    Result release();  // also takes it out of the chain that holds it


private:
    friend struct detail::Access;
    detail::SystemImpl* sys_ = nullptr;
    uint64_t id_ = 0;
};

struct SoftwareFormat {
    int sampleRate = 48000;
    SpeakerMode speakerMode = kSpeakerModeStereo;
    int numRawSpeakers = 2;
};

// The version the layer reports.
constexpr uint32_t kVersion = 0x00011002;
constexpr int kMaxChannels = 256;
constexpr int kMixBlockFrames = 256;  // the mixer's step; sync points, ends and delays are exact to a frame

class System {
public:
    static Result create(System** system);
    Result release();

    // Before init.
    Result setOutput(OutputType output);
    Result init(int maxChannels, InitFlags flags, void* extraDriverData);

    Result setFileSystem(FileOpenCallback open, FileCloseCallback close, FileReadCallback read,
                         FileSeekCallback seek, void* asyncRead, void* asyncCancel, int blockAlign);
    Result setFileUserData(void* userData);
    Result setCallback(SystemCallback callback, SystemCallbackType mask);
    // Test double's entry: the engine never calls this; tests hand their system callback its data.
    Result setUserData(void* userData);
    Result getVersion(uint32_t* version);
    Result update();  // device checks; call regularly from one thread

    Result getNumDrivers(int* count);
    Result setDriver(int index);
    Result getSoftwareFormat(int* sampleRate, SpeakerMode* speakerMode, int* numRawSpeakers);

    Result mixerSuspend();
    Result mixerResume();
    Result setReverbProperties(int instance, const ReverbProperties* properties);
    // Test double's entry: the engine never calls this; tests read the reverb the engine set.
    Result getReverbProperties(int instance, ReverbProperties* properties);
    Result set3DListenerAttributes(int listener, const Vector3* position, const Vector3* velocity,
                                   const Vector3* forward, const Vector3* up);

    Result createSound(const char* nameOrData, Mode mode, CreateSoundExInfo* exInfo, Sound* sound);
    Result createStream(const char* nameOrData, Mode mode, CreateSoundExInfo* exInfo, Sound* sound);
    Result playSound(Sound sound, ChannelGroup group, bool paused, Channel* channel);
    Result createDSPByType(DspType type, Dsp* dsp);
    Result createChannelGroup(const char* name, ChannelGroup* group);
    Result getMasterChannelGroup(ChannelGroup* group);
    Result getChannel(int index, Channel* channel);
    // Test double's entry: the engine never calls this; tests and benchmarks count the channels playing.
    Result getChannelsPlaying(int* playing);

    // Offline output: mixes `frames` frames of interleaved stereo float into `out` on the caller's thread.
    // Test double's entry: the engine never calls this; tests drive the offline mixer.
    Result renderOffline(float* out, int frames);
    // Frames the mixer has produced since init (the clock that timelines run on).
    // Test double's entry: the engine never calls this; tests read how far the mixer ran.
    Result getMixClock(uint64_t* frames);
    // Non-blocking opens queued or running on the loader thread (their callbacks included).
    // Test double's entry: the engine never calls this; tests wait for the loader thread.
    Result getPendingOpens(int* count);

    detail::SystemImpl* impl() { return impl_; }

private:
    System() = default;
    friend struct detail::SystemImpl;
    detail::SystemImpl* impl_ = nullptr;
};

// The fixed memory pool every allocation of the layer comes from. Call before the first system is
// created; without it the layer makes a default pool of kDefaultPoolBytes. Allocation callbacks are
// not supported (pass null).
constexpr int kDefaultPoolBytes = 64 << 20;
Result MemoryInitialize(void* pool, int poolLength, void* allocCallback, void* reallocCallback,
                        void* freeCallback, uint32_t memoryTypeMask);
// Lets go of the pool given to MemoryInitialize (kErrInitialized while anything is allocated from
// it), so its owner may free it; the next allocation makes a default pool again.
Result MemoryRelease();
Result MemoryGetStats(int* currentAllocated, int* maxAllocated, bool blocking);

}  // namespace audio
