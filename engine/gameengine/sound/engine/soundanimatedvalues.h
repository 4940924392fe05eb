// The sound area's resource types as animated values: the keyframed handle
// tracks of sound data, reverb definitions, event and snapshot data and
// ambience definitions (the keyframed template's handle rule), the constant
// values of the seven animatable sound handle types, the typed interfaces of
// the bus snapshot handles, and the handle mixers of every sound resource
// type.
#pragma once

#include "gameengine/animation/values/singlevalue.h"
#include "gameengine/meta/system/animated/keyframedvalue.h"
#include "gameengine/sound/common/soundambience.h"
#include "gameengine/sound/mix/soundbussnapshot.h"
#include "gameengine/sound/resources/sounddata.h"
#include "gameengine/sound/system/soundeventdata.h"
#include "gameengine/sound/resources/soundmeta.h"

namespace SoundAnimatedValues {
// Hands the sound resource types' handle mixers to the animation area and
// registers the sound handle tracks.
void Install();
}  // namespace SoundAnimatedValues

// Instantiated by the sound area's layout table (animatedvalues.table).
QV_DECLARE_INSTANCE(AnimatedValueInterface<Handle<SoundData>>);
QV_DECLARE_INSTANCE(KeyframedValueSample<Handle<SoundData>>);
QV_DECLARE_CONTAINER(DCArray<KeyframedValueSample<Handle<SoundData>>>);
QV_DECLARE_INSTANCE(KeyframedValue<Handle<SoundData>>);
QV_DECLARE_INSTANCE(AnimatedValueInterface<Handle<SoundReverbDefinition>>);
QV_DECLARE_INSTANCE(KeyframedValueSample<Handle<SoundReverbDefinition>>);
QV_DECLARE_CONTAINER(DCArray<KeyframedValueSample<Handle<SoundReverbDefinition>>>);
QV_DECLARE_INSTANCE(KeyframedValue<Handle<SoundReverbDefinition>>);
QV_DECLARE_INSTANCE(AnimatedValueInterface<Handle<SoundEventData>>);
QV_DECLARE_INSTANCE(KeyframedValueSample<Handle<SoundEventData>>);
QV_DECLARE_CONTAINER(DCArray<KeyframedValueSample<Handle<SoundEventData>>>);
QV_DECLARE_INSTANCE(KeyframedValue<Handle<SoundEventData>>);
QV_DECLARE_INSTANCE(AnimatedValueInterface<Handle<SoundEventSnapshotData>>);
QV_DECLARE_INSTANCE(KeyframedValueSample<Handle<SoundEventSnapshotData>>);
QV_DECLARE_CONTAINER(DCArray<KeyframedValueSample<Handle<SoundEventSnapshotData>>>);
QV_DECLARE_INSTANCE(KeyframedValue<Handle<SoundEventSnapshotData>>);
QV_DECLARE_INSTANCE(AnimatedValueInterface<Handle<SoundAmbience::AmbienceDefinition>>);
QV_DECLARE_INSTANCE(KeyframedValueSample<Handle<SoundAmbience::AmbienceDefinition>>);
QV_DECLARE_CONTAINER(DCArray<KeyframedValueSample<Handle<SoundAmbience::AmbienceDefinition>>>);
QV_DECLARE_INSTANCE(KeyframedValue<Handle<SoundAmbience::AmbienceDefinition>>);

// Instantiated in soundanimatedvalues.cpp, described by animatedvalues.table.
QV_DECLARE_SINGLE_VALUE(Handle<SoundData>);
QV_DECLARE_SINGLE_VALUE(Handle<SoundEventData>);
QV_DECLARE_SINGLE_VALUE(Handle<SoundEventSnapshotData>);
QV_DECLARE_SINGLE_VALUE(Handle<SoundReverbDefinition>);
QV_DECLARE_SINGLE_VALUE(Handle<SoundBusSnapshot::Snapshot>);
QV_DECLARE_SINGLE_VALUE(Handle<SoundBusSnapshot::SnapshotSuite>);
QV_DECLARE_SINGLE_VALUE(Handle<SoundAmbience::AmbienceDefinition>);
