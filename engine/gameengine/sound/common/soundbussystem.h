// Bus descriptions: the authored bus tree (SoundBusSystem::BusDescription),
// asset name patterns (AssetCollection), the "audiobus" resource
// SoundBusSystem::BusHolder, and the process-wide current holder.
#pragma once

#include <atomic>
#include <cstdint>

#include "gameengine/core/handles/ptr.h"
#include "gameengine/core/base/string.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/meta/system/containers/dcarray.h"
#include "gameengine/meta/system/containers/map.h"
#include "gameengine/meta/system/description/metatype.h"

// Name patterns of the assets meant for a bus. Only tools read the masks.
struct AssetCollection {
    DCArray<String> mIncludeMasks;
    DCArray<String> mExcludeMasks;
    String mPreFilter;
    void* mpRuntime = nullptr;  // never serialized

    AssetCollection() = default;
    AssetCollection(const AssetCollection& other)
        : mIncludeMasks(other.mIncludeMasks),
          mExcludeMasks(other.mExcludeMasks),
          mPreFilter(other.mPreFilter) {}
    AssetCollection& operator=(const AssetCollection& other) {
        mIncludeMasks = other.mIncludeMasks;
        mExcludeMasks = other.mExcludeMasks;
        mPreFilter = other.mPreFilter;
        return *this;
    }
};

namespace SoundBusSystem {

// One bus of the tree; its name is the key under which its parent holds it.
struct BusDescription {
    Map<String, BusDescription> children;
    float fVolumedB = 0.0f;
    float fReverbWetLeveldB = 0.0f;
    float fLowPassFrequencyCutoff = 22000.0f;
    float fHighPassFrequencyCutoff = 0.0f;
    bool bEnableLowPass = false;
    bool bEnableHighPass = false;
    AssetCollection autoAssignPatternCollection;

    // The four floats, the two flags and the children pairwise; the pattern
    // collection takes no part.
    // Specified with no engine user named: two descriptions compare equal with their children.
    bool operator==(const BusDescription& other) const;
};

// The "audiobus" resource. Its count is not serialized and starts at 0 in
// every new or copied holder.
struct BusHolder {
    std::atomic<int32_t> mRefCount{0};
    BusDescription masterBus;
    Map<Symbol, Symbol> assetMap;

    BusHolder() = default;
    BusHolder(const BusHolder& other) : masterBus(other.masterBus), assetMap(other.assetMap) {}
    // Nothing assigns one; a copy is made by construction.
    BusHolder& operator=(const BusHolder&) = delete;
};

// The holder the audio thread builds its low-level buses from: null at
// start, later set by the facade's load of "master.audiobus". Any thread.
Ptr<BusHolder> GetCurrentBusHolder();
// Makes a new counted holder from `loaded` (null clears the current one).
void SetCurrentBusHolder(const BusHolder* loaded);

void PtrModifyRefCount(BusHolder* holder, int delta);

}  // namespace SoundBusSystem

QV_META_TYPE_NAME(AssetCollection, "class AssetCollection");
QV_META_TYPE_NAME(SoundBusSystem::BusDescription, "struct SoundBusSystem::BusDescription");
QV_META_TYPE_NAME(SoundBusSystem::BusHolder, "class SoundBusSystem::BusHolder");

template <>
struct MetaType<AssetCollection> {
    static void RegisterMetaClass(MetaClassDescription* description);
};
template <>
struct MetaType<SoundBusSystem::BusDescription> {
    static void RegisterMetaClass(MetaClassDescription* description);
};
template <>
struct MetaType<SoundBusSystem::BusHolder> {
    static void RegisterMetaClass(MetaClassDescription* description);
};
QV_DECLARE_CONTAINER(Map<String, SoundBusSystem::BusDescription>);
