// Ambience definitions ("ambience"): the events of a scene's sound bed, each
// with its chance to play, its play and silence times and its volume range.
// The audio thread plays a copy of one (its ambience channel); the copy's
// count is shared between the threads.
#pragma once

#include <atomic>
#include <cstdint>

#include "gameengine/animation/values/soundeventname.h"
#include "gameengine/meta/system/containers/dcarray.h"
#include "gameengine/meta/system/handles/metahandle.h"
#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/system/types/trange.h"

namespace SoundAmbience {

// One event of an ambience; a new context holds the authoring defaults.
struct EventContext {
    SoundEventName<0> mEventname;
    float mPlayChance = 100.0f;  // percent, tested at each decision
    TRange<float> mSilentTimeRange{10.0f, 15.0f};
    TRange<float> mPlayTimeRange{10.0f, 15.0f};
    TRange<float> mVolumeRangedB{0.0f, 0.0f};
    TRange<float> mVolumeFadeTimeRange{0.0f, 0.0f};
};

class AmbienceDefinition {
public:
    AmbienceDefinition() = default;
    // A copy carries the events and starts uncounted.
    AmbienceDefinition(const AmbienceDefinition& other) : mEvents(other.mEvents) {}
    AmbienceDefinition& operator=(const AmbienceDefinition&) = delete;

    // The copy handed to an audio-thread channel: count 0, the events of
    // `loaded`; null when memory runs out.
    static AmbienceDefinition* CreateCopy(const AmbienceDefinition& loaded);

    // Copies handed to channels; never stored.
    std::atomic<int32_t> mRefCount{0};
    DCArray<EventContext> mEvents;
};

// A copy is deleted when its count returns to 0.
void PtrModifyRefCount(AmbienceDefinition* definition, int delta);

}  // namespace SoundAmbience

QV_META_TYPE_NAME(SoundAmbience::EventContext, "struct SoundAmbience::EventContext");
QV_META_DECLARE_TYPE(SoundAmbience::EventContext);
QV_META_TYPE_NAME(SoundAmbience::AmbienceDefinition, "class SoundAmbience::AmbienceDefinition");
QV_META_DECLARE_TYPE(SoundAmbience::AmbienceDefinition);
QV_DECLARE_CONTAINER(DCArray<SoundAmbience::EventContext>);
QV_DECLARE_HANDLES(SoundAmbience::AmbienceDefinition);
