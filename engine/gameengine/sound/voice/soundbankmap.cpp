// Bank files, wave maps and the WaveTable's lookups, with their descriptions.
#include "gameengine/sound/voice/soundbankmap.h"

#include "gameengine/meta/system/containers/mapimpl.h"
#include "gameengine/meta/system/handles/metahandleimpl.h"
#include "gameengine/meta/base/metamemberoffset.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/handles/resourceloadrequest.h"
#include "gameengine/sound/resources/sounddata.h"

// Describes bank files and wave maps to the meta system and finds which dialog bank holds a voice
// line. A wave map counts its own references and is deleted here once the count falls to zero or
// below, so one map can sit under several speakers. WaveTable::Find goes through the speakers'
// bank sets to a line's entry, while FindBank gives the shared map by bank name. Loading a bank
// file only makes a small object with its name and location.
void PtrModifyRefCount(SoundBankWaveMap* map, int delta) {
    if (!map) return;
    map->mRefCount += delta;
    if (map->mRefCount <= 0) delete map;
}

int32_t SoundEventBankDummy::MetaOperation_Load(void*, MetaClassDescription*, MetaMemberDescription*,
                                                void* userData) {
    // The audio thread reads the bank itself, by name and location.
    return LoadWithoutReading(
        static_cast<ResourceLoadRequest*>(userData),
        [](Symbol name, const Ptr<ResourceConcreteLocation>& location) -> void* {
            auto* bank = static_cast<SoundEventBankDummy*>(MetaTypeFunctionsOf<SoundEventBankDummy>::New());
            if (!bank) return nullptr;
            bank->mName = name;
            bank->mpLocation = location;
            return bank;
        });
}

namespace {

// The result points into the wave map, so it is good only while that map lives and keeps the
// entry. If two banks have the wave, the one with the lower key wins.
const SoundBankWaveMapEntry* FindInBanks(const WaveTable::BankSet& banks, Symbol wave) {
    for (const auto& [bank, map] : banks) {
        // A bank can be listed without a wave map; it is passed over, not taken as the end of the
        // search.
        if (!map) continue;
        auto it = map->mWaveMap.find(wave);
        if (it != map->mWaveMap.end()) return &it->second;
    }
    return nullptr;
}

}  // namespace

const SoundBankWaveMapEntry* WaveTable::Find(Symbol speaker, Symbol wave) const {
    if (!speaker.IsEmpty()) {
        auto own = mSpeakers.find(speaker);
        if (own != mSpeakers.end())
            if (const SoundBankWaveMapEntry* entry = FindInBanks(own->second, wave)) return entry;
    }
    // Reached for an empty speaker, an unknown one, or one whose banks lack the wave. If S holds
    // only bank 1 and T holds bank 2, asking for S with a wave found only in bank 2 returns the
    // entry under T.
    for (const auto& [name, banks] : mSpeakers)
        if (const SoundBankWaveMapEntry* entry = FindInBanks(banks, wave)) return entry;
    return nullptr;
}

// Gives the address of the table's own pointer, valid until that entry is erased. The pointer in
// it may be null, so a result means the bank is listed, not that it has a wave map.
const Ptr<SoundBankWaveMap>* WaveTable::FindBank(Symbol bank) const {
    for (const auto& [name, banks] : mSpeakers) {
        auto it = banks.find(bank);
        if (it != banks.end()) return &it->second;
    }
    return nullptr;
}

// A bank named "hero.bank" gives the symbol of "hero.bankwavemap", which matches the extension
// registered for SoundBankWaveMap.
Symbol WaveMapNameOfBank(Symbol bank) { return bank.Concat("wavemap"); }

void MetaType<SoundBankWaveMapEntry>::RegisterMetaClass(MetaClassDescription* d) {
    static MetaMemberDescription sMembers[2];
    // Exists only to measure member offsets from; its values are not used.
    const SoundBankWaveMapEntry probe;
    d->mTypeFunctions = &MetaTypeFunctionsOf<SoundBankWaveMapEntry>::kTable;
    d->AddMember(&sMembers[0], "fLengthSeconds", Meta::MemberOffset(probe, &probe.fLengthSeconds), 0,
                 GetMetaClassDescription<float>());
    d->AddMember(&sMembers[1], "strFileName", Meta::MemberOffset(probe, &probe.strFileName), 0,
                 GetMetaClassDescription<String>());
}

void MetaType<SoundBankWaveMap>::RegisterMetaClass(MetaClassDescription* d) {
    static MetaMemberDescription sMembers[1];
    const SoundBankWaveMap probe;
    d->mExtension = "bankwavemap";
    d->mTypeFunctions = &MetaTypeFunctionsOf<SoundBankWaveMap>::kTable;
    d->AddMember(&sMembers[0], "mWaveMap", Meta::MemberOffset(probe, &probe.mWaveMap), 0,
                 GetMetaClassDescription<Map<Symbol, SoundBankWaveMapEntry>>());
}

void MetaType<SoundEventBankDummy>::RegisterMetaClass(MetaClassDescription* d) {
    static MetaOperationDescription sOperations[] = {
        {MetaOperation_Load, &SoundEventBankDummy::MetaOperation_Load},
    };
    d->mExtension = "bank";
    // Banks are opened by the sound system: the asynchronous loader never
    // queues them.
    d->mFlags.fetch_or(MetaFlag_Bit2000000 | MetaFlag_Bit4000000, std::memory_order_relaxed);
    d->mTypeFunctions = &MetaTypeFunctionsOf<SoundEventBankDummy>::kTable;
    d->InstallOperations(sOperations);
}

QV_INSTANTIATE_CONTAINER(Map<Symbol, SoundBankWaveMapEntry>);
QV_INSTANTIATE_HANDLES(SoundEventBankDummy);
