// Sound banks as resources: the bank file itself (SoundEventBankDummy, loaded
// without reading it), the wave map of a dialog bank (its voice lines with
// their lengths and file names) and the WaveTable, where the voice lines of
// the dialog banks each speaker holds are looked up.
#pragma once

#include <cstdint>
#include <map>

#include "gameengine/core/handles/ptr.h"
#include "gameengine/core/base/string.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/meta/system/containers/map.h"
#include "gameengine/meta/system/handles/metahandle.h"
#include "gameengine/meta/system/description/metatype.h"
#include "gameengine/resource/tree/resourcelocation.h"

struct SoundBankWaveMapEntry {
    float fLengthSeconds = 0.0f;
    String strFileName;  // the line's file name inside the bank
};

// Shared by the WaveTable's entries of every speaker holding the bank; its
// count is changed only while the audio thread waits in a fence.
class SoundBankWaveMap {
public:
    int32_t mRefCount = 0;
    Map<Symbol, SoundBankWaveMapEntry> mWaveMap;

    SoundBankWaveMap() = default;
    SoundBankWaveMap(const SoundBankWaveMap& other) : mWaveMap(other.mWaveMap) {}
    // Nothing assigns one; a copy is made by construction.
    SoundBankWaveMap& operator=(const SoundBankWaveMap&) = delete;
};
void PtrModifyRefCount(SoundBankWaveMap* map, int delta);

// A ".bank" file: its load records the name and the location holding it.
class SoundEventBankDummy {
public:
    Symbol mName;
    Ptr<ResourceConcreteLocation> mpLocation;

    static int32_t MetaOperation_Load(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                      void* userData);
};

// Speaker to the dialog banks loaded for it, each bank once, in bank order.
class WaveTable {
public:
    using BankSet = std::map<Symbol, Ptr<SoundBankWaveMap>>;
    using Speakers = std::map<Symbol, BankSet>;

    // The speaker's banks first (when it is given and has the wave), then
    // every speaker's in key order; null when no bank has the wave.
    const SoundBankWaveMapEntry* Find(Symbol speaker, Symbol wave) const;
    // The first bank entry of that bank under any speaker, in key order.
    const Ptr<SoundBankWaveMap>* FindBank(Symbol bank) const;

    Speakers mSpeakers;
};

// The wave map resource of a bank: the bank's file name continued over "wavemap".
Symbol WaveMapNameOfBank(Symbol bank);

QV_META_TYPE_NAME(SoundBankWaveMapEntry, "struct SoundBankWaveMapEntry");
QV_META_TYPE_NAME(SoundBankWaveMap, "class SoundBankWaveMap");
QV_META_TYPE_NAME(SoundEventBankDummy, "class SoundEventBankDummy");
template <>
struct MetaType<SoundBankWaveMapEntry> {
    static void RegisterMetaClass(MetaClassDescription* description);
};
template <>
struct MetaType<SoundBankWaveMap> {
    static void RegisterMetaClass(MetaClassDescription* description);
};
template <>
struct MetaType<SoundEventBankDummy> {
    static void RegisterMetaClass(MetaClassDescription* description);
};

QV_DECLARE_CONTAINER(Map<Symbol, SoundBankWaveMapEntry>);
QV_DECLARE_HANDLES(SoundBankWaveMap);
QV_DECLARE_HANDLES(SoundEventBankDummy);
