// Sound events and snapshots as resources: each records only its name (the
// Symbol of the event's GUID text, which the audio thread resolves); loading
// reads nothing. Events ask the audio thread their length once.
#pragma once

#include <cstdint>

#include "gameengine/core/handles/handle.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/meta/system/handles/metahandle.h"
#include "gameengine/meta/system/description/metatype.h"

class HandleObjectInfo;

class SoundEventData {
public:
    Symbol mEventName;
    Symbol mDisplayName;
    float mLength = 0.0f;  // 0 or less: not known yet
    HandleObjectInfo* mpCacheInfo = nullptr;

    // The cached object of the name, made (and kept for the process) when absent.
    static Handle<SoundEventData> FindOrCreateHandle(Symbol name);
    float GetLength(bool refresh = false);

    static int32_t MetaOperation_Load(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                      void* userData);
    static int32_t MetaOperation_GetLength(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                           void* userData);
    // A chore track of the event plays it in the track's blocks (sound/engine/soundchore.cpp).
    static int32_t MetaOperation_AddToPlaybackController(void* object, MetaClassDescription* d,
                                                         MetaMemberDescription* m, void* userData);
};

class SoundEventSnapshotData {
public:
    // What a snapshot's controller runs for.
    static constexpr float kLength = 0.5f;

    Symbol mEventName;
    Symbol mDisplayName;
    float mLength = 0.0f;
    HandleObjectInfo* mpCacheInfo = nullptr;

    static Handle<SoundEventSnapshotData> FindOrCreateHandle(Symbol name);

    static int32_t MetaOperation_Load(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                      void* userData);
    static int32_t MetaOperation_GetLength(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                           void* userData);
    // A chore track of the event plays it in the track's blocks (sound/engine/soundchore.cpp).
    static int32_t MetaOperation_AddToPlaybackController(void* object, MetaClassDescription* d,
                                                         MetaMemberDescription* m, void* userData);
};

QV_META_TYPE_NAME(SoundEventData, "class SoundEventData");
QV_META_TYPE_NAME(SoundEventSnapshotData, "class SoundEventSnapshotData");
template <>
struct MetaType<SoundEventData> {
    static void RegisterMetaClass(MetaClassDescription* description);
};
template <>
struct MetaType<SoundEventSnapshotData> {
    static void RegisterMetaClass(MetaClassDescription* description);
};

QV_DECLARE_HANDLES(SoundEventData);
QV_DECLARE_HANDLES(SoundEventSnapshotData);
