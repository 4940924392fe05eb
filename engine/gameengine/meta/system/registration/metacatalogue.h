// Type catalogues: each area's described types by stored name, as the layout
// tables list them (tools/metagen writes one catalogue per area), through
// which start-up registration reaches the getters of types it cannot include,
// and the ordered registration lists those getters run in.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gameengine/meta/system/handles/metahandle.h"
#include "gameengine/meta/system/description/metaoperations.h"

struct MetaCatalogueEntry {
    const char* mRawName;  // the description's raw name; the registration lists name it clean
    MetaClassDescription* (*mGetter)();
    // Resource classes: the description of Handle<T>, and the install of its mixer.
    MetaClassDescription* (*mHandleGetter)();
    void (*mInstallHandleMixer)();
    // Described by a layout table (not by hand): the generated round trip covers it.
    bool mbEmitted;
};

// One area's catalogue, static storage of the area; installed once.
struct MetaTypeCatalogue {
    const char* mArea;
    const MetaCatalogueEntry* mEntries;
    size_t mCount;
    MetaTypeCatalogue* mNext;
};

// The meta area's own catalogue (generated).
MetaTypeCatalogue* MetaCatalogue_meta();

namespace Meta {

// Makes an area's catalogue known to start-up registration (and to every
// later walk); installing one twice changes nothing. An area above meta
// installs its own before Meta::RegisterEngineTypes runs; the meta area's is
// always there.
void InstallTypeCatalogue(MetaTypeCatalogue* catalogue);
// Installs the catalogue of every area that generates one (resource, render,
// sound, ...). The build writes it beside the engine library, outside every
// area, since it names areas above meta and above its callers.
void InstallAreaCatalogues();
// The installed catalogues, the meta area's first.
MetaTypeCatalogue* GetFirstCatalogue();
// The entry whose raw name cleans to `cleanName`; null when no catalogue has it.
// Test double's entry: the engine never calls this; tests look catalogue entries up through it.
const MetaCatalogueEntry* FindCatalogueEntry(const char* cleanName);

// The clean names of registration step 3, 5, 6 or 7 in their order, ended by
// null (generated from the registration list); null for another step.
const char* const* GetRegistrationList(int32_t step);

// A resource handle's mixer comes from the animation area's maker.
template <class T>
void InstallHandleMixer() {
    static MetaOperationDescription sRecord{MetaOperation_CreateAnimMixer, &CreateAnimMixerThroughMaker};
    GetMetaClassDescription<Handle<T>>()->InstallOperation(&sRecord);
}

}  // namespace Meta
