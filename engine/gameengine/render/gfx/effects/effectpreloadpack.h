// Shader preload packs ("k7fxpreloadpack"): the file, a pack as read, and
// what playing one reaches outside the pack (K7EffectPreloadTarget: the
// effect cache and the render frame being built). The operations are
// K7EffectPreload's (effectpreload.h): OpenRecordingStream, AddEntry,
// WritePack, ReadPack, PlayPack.
//
// The file is little-endian without padding:
//   header      u32 magic 0x87E10AD4, u32 entry count E, u32 layout count L,
//               u32 light-group count G
//   L layouts   u32 index format, u32 attribute count A (<= 32), u32 buffer
//               count B (<= 32), u32 vertices per instance, B x u32 strides,
//               A x 6 x u32 attributes (attribute, format, step, attribute
//               index, buffer index, buffer offset)
//   E entries   44 bytes: i32 effect type, 3 x u32 features, u64 material
//               key, 3 x u32 pass data, i32 layout number (-1 none), f32 time
//   G groups    u64 name, u32 count C, C x 24 bytes (i32 effect type,
//               3 x u32 features, u64 material key)
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "gameengine/core/jobs/jobhandle.h"
#include "gameengine/render/gfx/effects/effectpreload.h"
#include "gameengine/render/gfx/gfxplatform.h"

constexpr uint32_t kEffectPreloadPackMagic = 0x87E10AD4u;
constexpr uint32_t kEffectPreloadHeaderBytes = 16;
constexpr uint32_t kEffectPreloadLayoutBytes = 16;  // without its strides and attributes
constexpr uint32_t kEffectPreloadAttributeBytes = 24;
constexpr uint32_t kEffectPreloadEntryBytes = 44;
constexpr uint32_t kEffectPreloadGroupBytes = 12;  // without its sub-entries
constexpr uint32_t kEffectPreloadLightBytes = 24;
// Playback stops starting programs once the cache holds this many in creation or created.
constexpr uint32_t kEffectPreloadBudget = 99999;

// An entry as read: the layout's number in the file, and the layout it
// resolves to during playback.
struct K7EffectPreloadPackEntry : K7EffectPreloadEntry {
    int32_t mLayoutIndex = -1;
};

// A read pack; it lives for one PlayPack.
struct K7EffectPreloadPack {
    uint32_t mMagic = 0;
    uint32_t mEntryCount = 0;
    uint32_t mLayoutCount = 0;
    uint32_t mLightGroupCount = 0;
    std::vector<GFXPlatformVertexLayout> mLayouts;  // each layout's index format in mHeaderWord0
    std::vector<K7EffectPreloadPackEntry> mEntries;
    K7EffectPreloadLightGroups mLightGroups;  // read and kept; playback does not use them
};

// The pack's bytes for the entries in the given order, the layouts numbered
// in the set's order (an entry's layout outside the set is written as -1).
std::vector<uint8_t> EncodeEffectPreloadPack(const std::vector<K7EffectPreloadEntry>& entries,
                                             const std::set<const GFXPlatformVertexLayout*>& layouts,
                                             const K7EffectPreloadLightGroups& lightGroups);
// Refuses (false, nothing kept, a trace for a wrong magic and one log line
// naming `source`) a wrong magic, counts that need more bytes than there
// are, a layout over 32 attributes or buffers and a layout number outside
// -1..L-1.
// Test double's entry: the engine decodes through ReadPack and PlayPack; tests and the fuzz target decode bytes.
bool DecodeEffectPreloadPack(const uint8_t* bytes, size_t size, K7EffectPreloadPack* pack, const char* source);

// Where playing a pack (and recording an entry's layout) goes. The engine's
// target is the effect cache and the render frame being built; tests,
// benchmarks and the fuzz target install stand-ins.
class K7EffectPreloadTarget {
public:
    virtual ~K7EffectPreloadTarget() = default;
    // The programs in creation plus those created; 0 without a cache.
    virtual uint32_t GetInFlightCount() = 0;
    // The shared copy of an equal layout; null without a cache.
    virtual const GFXPlatformVertexLayout* FindOrCreateVertexLayout(const GFXPlatformVertexLayout& layout) = 0;
    // Starts the creation of the entry's program at the job time; false when
    // the variant does not exist. The handle is empty when nothing is to wait for.
    virtual bool StartPreload(const K7EffectPreloadEntry& entry, float jobTime, int32_t priority,
                              JobHandleBase* handle) = 0;
    // The frame being built waits for the jobs too.
    virtual void AddFrameDependency(const JobHandleBase& handle) = 0;

    // Null puts the engine's back.
    // Test double's entry: the engine never calls this; tests, benchmarks and the fuzz target install stand-ins.
    static void Set(K7EffectPreloadTarget* target);
    static K7EffectPreloadTarget* Get();
};

// What playback reads of the render configuration and the device, and what
// it does with it to an entry.
struct K7EffectPreloadQuality {
    int32_t mLevel = -1;
    int32_t mTier = 1;     // RenderDevice::GetTierForKind of the level
    int32_t mSetting = 0;  // the quality setting (the shadow quality)
    bool mbGlow = false;
    bool mbDeferredShadows = false;

    static K7EffectPreloadQuality Current();
    // The environment-light shadow mark and apply effects (68 to 73, 75, 76)
    // without a quality setting; 74, the directional blend, always plays.
    bool Skips(int32_t effectType) const;
    // With feature 76 set, 76 to 78 as the tier has them (0 none, 1 76, 2 all
    // three, 3 76 and 77; another tier leaves them); 60 goes with deferred
    // shadows, 64 without glow, 65 unless the level is 3 with a setting.
    // Test double's entry: playback applies the rule record by record (FeatureRule::Head); tests check it on a feature set.
    void Apply(K7EffectFeatures& features) const;
};

// "LOW", "NORMAL", "CRITICAL" for -1, 0, 1; "Unknown" otherwise.
const char* GetEffectPreloadPriorityName(int32_t priority);
