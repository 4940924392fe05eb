// The animated parameters of a playing sound: the ten parameter slots
// (volume, gain, pan, the three surround values, pitch, reverb, low-pass
// and high-pass) and the event parameter slots of an event played by a
// chore, each with the sound's own track (a value of the chore track's
// control animation) and the contributions of the chores that play it,
// found in their animations under the slot's three chore track keys.
#pragma once

#include <cstdint>
#include <vector>

#include "gameengine/core/handles/ptr.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/meta/system/animated/animationvalueinterface.h"

class Agent;
class Animation;
class ChoreAgentInst;
class ChoreResource;
class PlaybackController;

namespace SoundSystemInternal::MainThread {

// One animated parameter of a sound.
struct AnimatedParameter {
    struct Contribution {
        Ptr<AnimationValueInterfaceBase> mpValue;
        Ptr<PlaybackController> mpController;  // whose time drives the value
    };

    Symbol mKey;
    Ptr<AnimationValueInterfaceBase> mpTrack;
    std::vector<Contribution> mContributions;

    void SetTrack(AnimationValueInterfaceBase* value) { mpTrack = Ptr<AnimationValueInterfaceBase>(value); }
    // Skipped without a value or a controller.
    void AddContribution(AnimationValueInterfaceBase* value, PlaybackController* controller);
    // The own track when it is that value, and every contribution of it.
    // Specified with no engine user named: the removal of an animated value.
    void Remove(const AnimationValueInterfaceBase* value);
    void Clear();
    bool HasTrack() const { return mpTrack != nullptr; }
    // The own track's key count; 0 without one.
    int32_t GetTrackKeyCount() const;
    // `fallback`, replaced by the own track's value (plus its additive part)
    // at the driving controller's time when that track is not empty, then
    // multiplied by each contribution's at its own controller's time.
    float Evaluate(PlaybackController* driving, float fallback) const;
    // The product of the contributions alone.
    float EvaluateContributions() const;
};

// The parameter slots, in their order.
enum SoundParameterSlot : int32_t {
    eSoundSlot_Volume = 0,
    eSoundSlot_Gain,
    eSoundSlot_Pan,
    eSoundSlot_SurroundDirection,
    eSoundSlot_SurroundExtent,
    eSoundSlot_SurroundLfe,
    eSoundSlot_Pitch,
    eSoundSlot_Reverb,
    eSoundSlot_LowPass,
    eSoundSlot_HighPass,
    eSoundSlotCount
};

// A slot's key and the three keys of the chore tracks that play it (the
// chore's own track, its language track, its effects track); no chore keys
// for the slots that chores do not drive.
struct SoundParameterKeys {
    Symbol mKey;
    Symbol mChoreKeys[3];
};

// The key of a start contribution track; "contribution" stands in without one.
inline constexpr Symbol kStartContributionKey{uint64_t(0x1209BE46C8FC01E0ull)};

struct SoundParameters {
    SoundParameters();

    AnimatedParameter mSlots[eSoundSlotCount];
    std::vector<AnimatedParameter> mEventSlots;
    // The contribution track of the chore track that started the sound.
    Ptr<AnimationValueInterfaceBase> mpStartContribution;

    // Every slot empty, the event slots gone.
    void Clear();
    // The value in every slot and event slot is let go.
    // Specified with no engine user named: the removal of an animated value from every slot.
    void Remove(const AnimationValueInterfaceBase* value);

    // Binds the tracks of a new sound: the start contribution and the
    // volume slot's chore contributions; for an event (`event`) the event
    // parameter slots from the chore track's control animation, bound to the
    // chores likewise; otherwise the sound-data slots' own tracks and the
    // pitch, reverb and filter slots' chore contributions. `controller` is
    // the sound's controller, whose chain of parents is walked for chores
    // (the chore that started the sound through `starter`, its agent
    // instance, which its chore lists only once its tracks started);
    // `languageTracks` takes the language key rather than the effects key.
    void Bind(const ChoreResource* track, ChoreAgentInst* starter, PlaybackController* controller,
              Agent* agent, bool languageTracks, bool event);

    // The start contribution at `time` (1 without a track).
    float EvaluateStartContribution(PlaybackController* driving, float time) const;
};

}  // namespace SoundSystemInternal::MainThread
