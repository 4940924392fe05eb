// The main thread's view of playing sounds: the sound instance (what a play
// asked for, shared with its channels), the channel record whose parameter
// block is recomputed every frame and sent as changes, and the playback
// scheduler that starts and stops channels as its controller plays.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "gameengine/core/handles/ptr.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/sound/audiothread/audiomessages.h"
#include "gameengine/sound/audiothread/channelparams.h"
#include "gameengine/sound/mix/soundparameters.h"
#include "gameengine/sound/system/soundplay.h"

class PropertySet;

namespace SoundSystemInternal::MainThread {

// Dirty bit of a record whose channel the audio thread does not have yet.
inline constexpr uint32_t kCreationPending = 0x1;

struct SoundInstance {
    int32_t mRefCount = 0;
    SoundSystem::PlayRequest mRequest;
    float mfPitch = 1.0f;
    float mfMinDistance = -1.0f;
    float mfMaxDistance = -1.0f;
    float mfRequestedPosition = -1.0f;
    // The parameter slots, the event parameter slots and the start contribution.
    SoundParameters mParameters;
    std::map<Symbol, float> mEventParameterValues;

    // Drops the controllers the request holds and empties every slot.
    void Reset();
    // Fills the request's sound property set from its resource (the
    // sound's own ".prop" or the default one) and raises a sound's stream
    // flag when its set asks for it.
    void BindTracks();
};
void PtrModifyRefCount(SoundInstance* instance, int delta);

struct ChannelRecord {
    // First, so that a frame's sender reads one cache line of a record
    // whose plain values changed.
    std::vector<Symbol> mChangedEvents;
    ChannelParams mParams;
    std::map<Symbol, float> mEventValues;
    float mfLastPitchTrack = 1.0f;
    Ptr<SoundInstance> mpInstance;

    // The per-frame computation of the block from the sound instance; with
    // `force` the timeline is sent whatever the prediction says.
    void Update(SoundSystem::Implementation& impl, bool force = false);
    void SetEventParameter(Symbol key, float value);
    void CreateLowLevelChannel(AudioMessageBuffer* buffer) const;
    void PushLowLevelChanges(AudioMessageBuffer* buffer) const;
    bool HasChanges() const { return mParams.mDirtyFlags != 0 || !mChangedEvents.empty(); }

    // The authored buses' snapshot: the sound's own when set and loadable,
    // else the one the suite of the controller's scene names for the bus;
    // its name, or the empty Symbol.
    Symbol ResolveSnapshot(PropertySet* soundProperties, PlaybackController* controller) const;

private:
    void UpdateSoundData(SoundSystem::Implementation& impl, PlaybackController* controller);
    // The event parameters: the chore track's parameter lists read from
    // "logic_game" and from the sound's agent, the event parameter slots,
    // and the values the game set.
    void UpdateEventParameters();
    void UpdatePosition();
    // SetChannelMixerSnapshot with a mixer snapshot of the named snapshot
    // (none when it cannot be had) and the unscaled volume as its weight.
    void PushMixerSnapshot(AudioMessageBuffer* buffer) const;
};

// One ChannelTimeControl for the bit when it is raised and the buffer has
// room. Inline: a frame sends one per changed value.
inline void PushParameter(AudioMessageBuffer* buffer, int32_t channelId, const ChannelParams& params,
                          uint32_t bit) {
    if (!(params.mDirtyFlags & bit)) return;
    ChannelTimeControlMsg msg;
    msg.mChannelId = channelId;
    if (bit == eChannelParam_StartOffset) {
        msg.mCode = eChannelCode_StartOffset;
        msg.mfValue = params.mfStartOffset;
    } else if (bit == eChannelParam_Volume) {
        msg.mCode = eChannelCode_Volume;
        msg.mfValue = params.mfVolume;
    } else if (bit == eChannelParam_TailTime) {
        msg.mCode = eChannelCode_TailTime;
        msg.mfValue = params.mfTailTime;
    } else {
        msg.mCode = ChannelParams::CodeForBit(bit);
        msg.mfValue = params.ValueForBit(bit);
    }
    AudioMessageQueue::Push(buffer, AudioMessageKey::kChannelTimeControl, &msg, sizeof msg);
}

struct TimeWindow {
    float mfStart = 0.0f;
    float mfEnd = 0.0f;
};

class PlaybackScheduler {
public:
    int32_t mId = -1;
    Ptr<SoundInstance> mpInstance;
    bool mbStartAtOnce = false;
    bool mbStopWhenPaused = false;
    std::vector<TimeWindow> mWindows;
    std::map<int32_t, int32_t> mWindowChannels;  // window index to channel id
    Ptr<PlaybackController> mpHeldController;
    SoundSystem::Implementation* mpImpl = nullptr;

    void Update();
    // Bound into the controller's stop callbacks.
    void OnControllerGone(PlaybackController* controller);
    void Detach();
};

}  // namespace SoundSystemInternal::MainThread
