// Audio layer: the core system's objects (sounds, channels, groups, DSPs) and its state, shared by
// the API, the mixer and the outputs.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/audio/audio.h"
#include "platform/audio/decoder.h"
#include "platform/audio/dsp.h"
#include "platform/audio/memorypool.h"
#include "platform/os/sync.h"
#include "platform/os/thread.h"

namespace audio::detail {

struct ChannelObj;
struct GroupObj;
class Output;

struct SoundObj {
    uint64_t id = 0;
    Mode mode = 0;
    std::atomic<int> openState{kOpenLoading};
    Result openResult = kOk;
    SoundType type = kSoundTypeUnknown;
    int channels = 0;
    int rate = 0;
    int bits = 16;
    uint32_t frames = 0;
    int16_t* pcm = nullptr;         // decoded frames (samples); owned
    const uint8_t* file = nullptr;  // file bytes of streams and containers
    size_t fileSize = 0;
    bool ownsFile = false;
    bool isStream = false;
    uint32_t loopStart = 0;
    uint32_t loopEnd = 0;
    int loopCount = -1;
    PoolVec<SyncPoint> syncs;
    PoolVec<SoundObj*> subs;
    SoundObj* parent = nullptr;
    void* userData = nullptr;
    // Open-user sounds.
    SoundPcmReadCallback pcmRead = nullptr;
    SoundPcmSetPosCallback pcmSetPos = nullptr;
    SoundFormat userFormat = kFormatNone;
    uint32_t decodeFrames = 0;
    // Non-blocking opens: what the loader needs, and a release that waits for it.
    SoundNonBlockCallback nonBlock = nullptr;
    char* name = nullptr;
    const uint8_t* memory = nullptr;
    size_t memorySize = 0;
    bool memoryOwned = false;
    int* inclusion = nullptr;
    int inclusionNum = 0;
    bool releasePending = false;
    ChannelObj* streamChannel = nullptr;  // a stream plays on one channel at a time
};

// Decoding state of a channel that plays a stream or an open-user sound: a window of frames.
struct StreamCursor {
    int16_t* window = nullptr;
    int capacity = 0;  // frames
    uint32_t start = 0;
    int length = 0;
    uint32_t decodePos = 0;  // next frame the source yields
    VorbisStream* vorbis = nullptr;
    uint8_t* userBytes = nullptr;
    bool exhausted = false;
};

struct DspObj {
    uint64_t id = 0;
    DspType type = kDspLowPassSimple;
    float params[8] = {};
    int intParams[8] = {};
    bool bypass = false;
    bool dirty = true;
    OnePole filter;
    ChannelObj* ownerChannel = nullptr;
    GroupObj* ownerGroup = nullptr;
};

// What channels and groups share.
struct ControlState {
    float volume = 1;
    float pitch = 1;
    float pan = 0;
    bool paused = false;
    bool mute = false;
    Vector3 position;
    Vector3 velocity;
    float minDistance = 1;
    float maxDistance = 10000;
    float reverbWet = 1;
    PoolVec<DspObj*> dsps;
    ChannelCallback callback = nullptr;
    void* userData = nullptr;
};

struct ChannelObj {
    uint32_t index = 0;
    uint32_t generation = 1;
    bool active = false;
    ControlState ctl;
    SoundObj* sound = nullptr;
    GroupObj* group = nullptr;
    ChannelObj* groupPrev = nullptr;
    ChannelObj* groupNext = nullptr;
    double position = 0;  // frames
    float frequency = 48000;
    Mode mode = 0;
    int loopCount = 0;
    uint32_t loopStart = 0;
    uint32_t loopEnd = 0;
    uint32_t nextSync = 0;
    uint64_t startClock = 0;       // group clock at which the channel starts; 0 at once
    float gainL = -1, gainR = -1;  // last applied, for the ramp; -1 before the first block
    float audibility = 0;
    StreamCursor* cursor = nullptr;
    uint64_t serial = 0;
};

struct GroupObj {
    uint64_t id = 0;
    char* name = nullptr;
    ControlState ctl;
    GroupObj* parent = nullptr;
    PoolVec<GroupObj*> children;
    ChannelObj* head = nullptr;
    ChannelObj* tail = nullptr;
    int numChannels = 0;
    uint64_t clock = 1;  // frames mixed while it and its parents were running; starts at 1
    float gain = -1;     // last applied, for the ramp
};

struct SystemImpl {
    System* facade = nullptr;
    os::CriticalSection lock{4000};
    bool initialized = false;
    OutputType outputType = kOutputAuto;
    SoftwareFormat format;
    int periodFrames = 1024;
    int numPeriods = 4;
    int maxChannels = kMaxChannels;
    InitFlags initFlags = 0;
    void* userData = nullptr;

    FileOpenCallback fileOpen = nullptr;
    FileCloseCallback fileClose = nullptr;
    FileReadCallback fileRead = nullptr;
    FileSeekCallback fileSeek = nullptr;
    void* fileUserData = nullptr;
    std::atomic<SystemCallback> callback{nullptr};
    std::atomic<uint32_t> callbackMask{0};

    HandleTable<SoundObj> sounds;
    HandleTable<GroupObj> groups;
    HandleTable<DspObj> dsps;
    ChannelObj channels[kMaxChannels];
    uint64_t channelSerial = 0;
    GroupObj* master = nullptr;

    Reverb reverb;
    Vector3 listenerPos, listenerVel;
    Vector3 listenerForward{0, 0, 1};
    Vector3 listenerUp{0, 1, 0};
    bool suspended = false;
    std::atomic<uint64_t> mixClock{0};

    // Mixing scratch, allocated at init.
    float* groupBuffers = nullptr;  // one stereo block per group depth
    int maxDepth = 0;
    float* voiceBuffer = nullptr;
    float* reverbIn = nullptr;

    Output* output = nullptr;
    int driver = 0;

    // Loader thread for non-blocking opens, started on first use.
    os::CriticalSection loaderLock{1000};
    os::Semaphore loaderWake{0};
    PoolVec<SoundObj*> loaderQueue;
    os::ThreadHandle* loader = nullptr;
    std::atomic<bool> loaderQuit{false};
    // Opens queued or running on the loader thread, their callbacks included.
    std::atomic<int> loaderOpens{0};

    // Core work shared by the API and the mixer (lock held).
    SoundObj* sound(uint64_t id) { return sounds.get(id); }
    ChannelObj* channel(uint64_t id);
    GroupObj* group(uint64_t id) { return groups.get(id); }
    DspObj* dsp(uint64_t id) { return dsps.get(id); }
    uint64_t channelId(const ChannelObj* c) const { return (uint64_t(c->generation) << 32) | c->index; }
    Channel channelHandle(ChannelObj* c);
    ChannelGroup groupHandle(GroupObj* g);
    Sound soundHandle(SoundObj* s);

    void stopChannel(ChannelObj* c, bool fireEnd);
    void attachToGroup(ChannelObj* c, GroupObj* g);
    void detachFromGroup(ChannelObj* c);
    void detachDsp(DspObj* d);
    void freeSound(SoundObj* s);
    Result playSound(SoundObj* s, GroupObj* g, bool paused, uint64_t startClock, ChannelObj** out);
    // Specified with no engine user named: getAudibility reads it.
    float audibilityOf(const ChannelObj* c) const;
    Vector3 listenerRight() const;
    void gainsOf(const ChannelObj* c, const Vector3& right, float* gl, float* gr) const;
    void fireSystemCallback(SystemCallbackType type);

    // For the studio layer (each takes the lock): a play that starts when the group's clock reaches
    // startClock, the clock of a group, and a whole file read through the file system.
    Result playSoundAt(Sound sound, ChannelGroup group, uint64_t startClock, Channel* channel);
    uint64_t groupClock(ChannelGroup group);
    Result readFile(const char* name, uint8_t** data, size_t* size);

    // Mixer (mixer.cpp), lock held: one block of at most kMixBlockFrames frames.
    void mixBlock(float* out, int frames);
    // Renders `frames` frames in steps of kMixBlockFrames, taking the lock per step.
    void render(float* out, int frames);
};

// Handle plumbing for the value classes of the interface.
struct Access {
    template <class H>
    static H Make(SystemImpl* s, uint64_t id) {
        H h;
        h.sys_ = s;
        h.id_ = id;
        return h;
    }
    static SystemImpl* Sys(const Sound& h) { return h.sys_; }
    static uint64_t Id(const Sound& h) { return h.id_; }
    static SystemImpl* Sys(const ChannelControl& h) { return h.sys_; }
    static uint64_t Id(const ChannelControl& h) { return h.id_; }
    static bool IsGroup(const ChannelControl& h) { return h.group_; }
    static SystemImpl* Sys(const Dsp& h) { return h.sys_; }
    static uint64_t Id(const Dsp& h) { return h.id_; }
};

// Time units and frames of a sound of `rate` Hz and `channels` channels (bytes of 16-bit frames).
bool UnitToFrames(int rate, int channels, unsigned int value, TimeUnit unit, uint32_t* frames);
bool FramesToUnit(int rate, int channels, double frames, TimeUnit unit, unsigned int* value);

// Opens a sound's data (file or memory) and decodes it; runs on the caller's or the loader thread.
void LoadSound(SystemImpl* sys, SoundObj* s);
void FreeSoundData(SoundObj* s);

}  // namespace audio::detail
