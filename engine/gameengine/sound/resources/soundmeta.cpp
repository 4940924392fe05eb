// Meta descriptions of the bus holder, bus descriptions, asset collections,
// the children map and the reverb definition, written as member tables.
#include "gameengine/sound/resources/soundmeta.h"

#include <iterator>

#include "gameengine/core/text/symbol.h"
#include "gameengine/meta/system/containers/dcarrayimpl.h"
#include "gameengine/meta/system/containers/mapimpl.h"
#include "gameengine/meta/system/handles/metahandleimpl.h"
#include "gameengine/meta/base/metamemberoffset.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/stream/serializedversioninfo.h"

namespace {

// Type descriptions are built from small tables, one row per member with its name, offset, flags
// and type. Each RegisterMetaClass makes a default-constructed probe object, measures its fields
// to get the offsets, and lets AddMembers copy the rows into static member records that the
// description goes on using. The bus holder also replaces the version CRC operation. Names, row
// order and types together describe the layout, so an edit to a row is a change to the described
// format and not just to this code.
struct MemberRow {
    const char* name;
    int64_t offset;
    uint32_t flags;
    MetaClassDescription* type;
};

// Both arrays share the one N, so a table whose row count differs from its record array does not
// compile: nine rows against sMembers[8] would be rejected.
template <size_t N>
void AddMembers(MetaClassDescription* d, MetaMemberDescription (&records)[N], const MemberRow (&rows)[N]) {
    // Members are added in row order, which makes the order of a table part of the description.
    for (size_t i = 0; i < N; ++i)
        d->AddMember(&records[i], rows[i].name, rows[i].offset, rows[i].flags, rows[i].type);
}

// The holder's layout CRC is the default one with one more byte of value 1.
int32_t BusHolderVersionCrc(void* object, MetaClassDescription* d, MetaMemberDescription* m, void* userData) {
    // The default CRC has to come first, because it fills the value that the extra byte is then
    // folded into.
    const int32_t result = MetaClassDescription::ComputeVersionCrc(object, d, m, userData);
    // A failure is passed on unchanged, before userData is touched.
    if (result != eMetaOp_Succeed) return result;
    auto* info = static_cast<SerializedVersionInfo*>(userData);
    const uint8_t one = 1;
    // The computed CRC is the starting value for the one extra byte, so the result depends on the
    // whole layout and on that byte. Dropping or changing the byte would give the holder a
    // different version.
    info->mVersionCrc = ComputeCRC32(info->mVersionCrc, &one, 1);
    return eMetaOp_Succeed;
}

}  // namespace

void MetaType<AssetCollection>::RegisterMetaClass(MetaClassDescription* d) {
    // The records must outlive this call, so they are static; the rows and the probe are needed
    // only while it runs.
    static MetaMemberDescription sMembers[3];
    const AssetCollection probe;
    // Measures a field's distance from the start of the probe. The offset is the same for every
    // object of the type, so it stays valid after the probe is gone.
    const auto at = [&probe](const void* field) { return Meta::MemberOffset(probe, field); };
    const MemberRow rows[] = {
        {"mIncludeMasks", at(&probe.mIncludeMasks), 0, GetMetaClassDescription<DCArray<String>>()},
        {"mExcludeMasks", at(&probe.mExcludeMasks), 0, GetMetaClassDescription<DCArray<String>>()},
        {"mPreFilter", at(&probe.mPreFilter), MetaFlag_Bit20, GetMetaClassDescription<String>()},
    };
    d->mExtension = "acol";
    d->mTypeFunctions = &MetaTypeFunctionsOf<AssetCollection>::kTable;
    AddMembers(d, sMembers, rows);
}

void MetaType<SoundBusSystem::BusDescription>::RegisterMetaClass(MetaClassDescription* d) {
    using D = SoundBusSystem::BusDescription;
    // One record for each of the eight rows below; a new member needs this count raised as well as
    // a row.
    static MetaMemberDescription sMembers[8];
    const D probe;
    const auto at = [&probe](const void* field) { return Meta::MemberOffset(probe, field); };
    // A bus contains child buses of its own type, so the children row asks for the description of
    // a map over D while D itself is still being registered.
    const MemberRow rows[] = {
        {"fVolumedB", at(&probe.fVolumedB), 0, GetMetaClassDescription<float>()},
        {"fReverbWetLeveldB", at(&probe.fReverbWetLeveldB), 0, GetMetaClassDescription<float>()},
        {"fLowPassFrequencyCutoff", at(&probe.fLowPassFrequencyCutoff), 0, GetMetaClassDescription<float>()},
        {"fHighPassFrequencyCutoff", at(&probe.fHighPassFrequencyCutoff), 0,
         GetMetaClassDescription<float>()},
        {"bEnableLowPass", at(&probe.bEnableLowPass), 0, GetMetaClassDescription<bool>()},
        {"bEnableHighPass", at(&probe.bEnableHighPass), 0, GetMetaClassDescription<bool>()},
        {"children", at(&probe.children), 0, GetMetaClassDescription<Map<String, D>>()},
        {"autoAssignPatternCollection", at(&probe.autoAssignPatternCollection), 0,
         GetMetaClassDescription<AssetCollection>()},
    };
    // No file extension is set, unlike for the other three types here: a bus is stored inside a
    // holder, as its masterBus or as a child of another bus.
    d->mTypeFunctions = &MetaTypeFunctionsOf<D>::kTable;
    AddMembers(d, sMembers, rows);
}

void MetaType<SoundBusSystem::BusHolder>::RegisterMetaClass(MetaClassDescription* d) {
    using H = SoundBusSystem::BusHolder;
    static MetaMemberDescription sMembers[2];
    // Registers the CRC function above for this type alone; the other types here install no
    // operation of their own.
    static MetaOperationDescription sOperations[] = {
        {MetaOperation_GetVersionCrc, &BusHolderVersionCrc},
    };
    const H probe;
    const auto at = [&probe](const void* field) { return Meta::MemberOffset(probe, field); };
    const MemberRow rows[] = {
        {"masterBus", at(&probe.masterBus), 0, GetMetaClassDescription<SoundBusSystem::BusDescription>()},
        {"assetMap", at(&probe.assetMap), MetaFlag_Bit20, GetMetaClassDescription<Map<Symbol, Symbol>>()},
    };
    // Matches the ending of SoundData::kBusHolderFile, "master.audiobus", so the two have to
    // change together.
    d->mExtension = "audiobus";
    d->mTypeFunctions = &MetaTypeFunctionsOf<H>::kTable;
    AddMembers(d, sMembers, rows);
    d->InstallOperations(sOperations);
}

void MetaType<SoundReverbDefinition>::RegisterMetaClass(MetaClassDescription* d) {
    using R = SoundReverbDefinition;
    static MetaMemberDescription sMembers[14];
    const R probe;
    const auto at = [&probe](const void* field) { return Meta::MemberOffset(probe, field); };
    // Looked up once and shared by the thirteen float rows; only mbEnabled has another type.
    MetaClassDescription* f = GetMetaClassDescription<float>();
    const MemberRow rows[] = {
        {"mbEnabled", at(&probe.mbEnabled), 0, GetMetaClassDescription<bool>()},
        {"mfRoomEffectLevel", at(&probe.mfRoomEffectLevel), 0, f},
        {"mfRoomEffectLevelHighFrequency", at(&probe.mfRoomEffectLevelHighFrequency), 0, f},
        {"mfRoomEffectLevelLowFrequency", at(&probe.mfRoomEffectLevelLowFrequency), 0, f},
        {"mfDecayTime", at(&probe.mfDecayTime), 0, f},
        {"mfDecayHighFrequencyRatio", at(&probe.mfDecayHighFrequencyRatio), 0, f},
        {"mfReflections", at(&probe.mfReflections), 0, f},
        {"mfReflectionsDelay", at(&probe.mfReflectionsDelay), 0, f},
        {"mfReverb", at(&probe.mfReverb), 0, f},
        {"mfReverbDelay", at(&probe.mfReverbDelay), 0, f},
        {"mfHighFrequencyReference", at(&probe.mfHighFrequencyReference), 0, f},
        {"mfLowFrequencyReference", at(&probe.mfLowFrequencyReference), 0, f},
        {"mfDiffusion", at(&probe.mfDiffusion), 0, f},
        {"mfDensity", at(&probe.mfDensity), 0, f},
    };
    d->mExtension = "reverb";
    d->mTypeFunctions = &MetaTypeFunctionsOf<R>::kTable;
    AddMembers(d, sMembers, rows);
}

// The code for this map is generated here, next to the bus description that is its value type.
QV_INSTANTIATE_CONTAINER(Map<String, SoundBusSystem::BusDescription>);
// Handles are instantiated for the holder and the reverb definition, and not here for
// AssetCollection or BusDescription, which appear above as members of other types.
QV_INSTANTIATE_HANDLES(SoundBusSystem::BusHolder);
QV_INSTANTIATE_HANDLES(SoundReverbDefinition);
