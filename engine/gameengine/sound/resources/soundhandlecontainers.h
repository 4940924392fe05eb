// The registered array and lists of the sound area's handles: older audio
// data and sound data. Nothing in the engine holds them; stored data that
// names their types makes them through their descriptions.
#pragma once

#include "gameengine/meta/system/containers/dcarray.h"
#include "gameengine/meta/system/containers/list.h"
#include "gameengine/sound/resources/sounddata.h"
#include "gameengine/sound/resources/voicedata.h"

QV_DECLARE_CONTAINER(DCArray<Handle<AudioData>>);
QV_DECLARE_CONTAINER(List<Handle<AudioData>>);
QV_DECLARE_CONTAINER(List<Handle<SoundData>>);
