// The ambience channel: plays an ambience definition by deciding, on every
// audio tick, per event of the definition whether it plays again, how loud
// and how long until the next decision, every draw from the audio thread's
// generator. The events play on event channels of their own, registered by
// serial only, which the ambience steers (volume fades, random parameter
// values, pause and stop).
#pragma once

#include <cstdint>
#include <vector>

#include "gameengine/core/handles/ptr.h"
#include "gameengine/sound/audiothread/channel.h"
#include "gameengine/sound/common/soundambience.h"

namespace SoundSystemInternal {

class AudioThread::AmbienceChannel : public AudioThread::Channel {
public:
    // One event context's schedule.
    struct Slot {
        const SoundAmbience::EventContext* mpContext = nullptr;
        int32_t mEventSerial = -1;  // the event channel last started; -1 none yet
        float mfTimer = 0.0f;       // seconds to the next decision
        float mfVolume = 0.0f;      // dB, drawn at the last decision that played
        int32_t mFadeId = -1;       // the fade carrying the volume on the event channel
    };

    // Takes a reference to the definition copy (null plays nothing).
    AmbienceChannel(AudioThread& owner, int32_t serial, const ChannelParams& params, Symbol name,
                    SoundAmbience::AmbienceDefinition* definition);
    ~AmbienceChannel() override;

    // The kind-5 factory of the audio thread (CreateAmbienceChannel).
    static void Install();
    static Ptr<Channel> Make(AudioThread& owner, int32_t serial, const CreateAmbienceChannelMsg& msg);

    void Stop(bool immediate) override;
    // Specified with no engine user named.
    float GetAudibility() override { return mParams.mfVolume; }
    bool IsLooping() override { return true; }
    bool CanStartAtOffset() override { return false; }
    // Specified with no engine user named.
    Ptr<Channel> Clone() override;
    bool HasFailed() override { return false; }
    bool Start(float offset) override;
    void Release() override;
    void Update(float seconds) override;
    void SetVolume(float gain) override;
    void SetPaused(bool paused) override;
    bool IsPlaying() override;

    // Test double's entry: the engine never calls this; tests read the channel's slots.
    const std::vector<Slot>& GetSlots() const { return mSlots; }
    // Test double's entry: the engine never calls this; tests read the channel's definition.
    const SoundAmbience::AmbienceDefinition* GetDefinition() const { return mpDefinition.get(); }
    // The slot's event channel while the audio thread still has it.
    Channel* FindEventChannel(const Slot& slot);

private:
    void Decide(Slot& slot);
    // Every slot's event channel that still exists: a soft stop.
    void StopEventsSoftly();
    // A soft stop that also keeps an event channel that has not started yet
    // from starting.
    static void StopSoftly(Channel* channel);

    Ptr<SoundAmbience::AmbienceDefinition> mpDefinition;
    std::vector<Slot> mSlots;
};

}  // namespace SoundSystemInternal
