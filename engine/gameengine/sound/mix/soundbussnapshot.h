// Bus snapshots ("bussnapshot": bus levels in decibels by bus name and the
// time their fades take) and snapshot suites ("snapshotsuite": a snapshot
// per bus name, the scene's "Scene Audio: Snapshot Suite"). On authored buses
// a low-level channel registers the snapshot its sound names, or else the one
// its scene's suite names for the channel's bus, with the audio thread as a
// mixer snapshot weighted by the channel's unscaled volume.
#pragma once

#include "gameengine/core/handles/handle.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/meta/system/containers/map.h"
#include "gameengine/meta/system/handles/metahandle.h"
#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/system/description/metatype.h"

namespace SoundSystemInternal {
struct MixerSnapshot;
}

namespace SoundBusSnapshot {

class Snapshot {
public:
    float mfFadeTime = 1.0f;
    Map<Symbol, float> mBusVolumes;

    // The audio thread's copy of the levels and fade time, with one
    // reference for the caller; null when memory runs out.
    SoundSystemInternal::MixerSnapshot* CreateMixerSnapshot() const;
};

class SnapshotSuite {
public:
    Map<Symbol, Handle<Snapshot>> mSnapshotMap;
};

}  // namespace SoundBusSnapshot

QV_META_TYPE_NAME(SoundBusSnapshot::Snapshot, "class SoundBusSnapshot::Snapshot");
QV_META_DECLARE_TYPE(SoundBusSnapshot::Snapshot);
QV_DECLARE_HANDLES(SoundBusSnapshot::Snapshot);
QV_DECLARE_CONTAINER(Map<Symbol, Handle<SoundBusSnapshot::Snapshot>>);
QV_META_TYPE_NAME(SoundBusSnapshot::SnapshotSuite, "class SoundBusSnapshot::SnapshotSuite");
QV_META_DECLARE_TYPE(SoundBusSnapshot::SnapshotSuite);
QV_DECLARE_HANDLES(SoundBusSnapshot::SnapshotSuite);
