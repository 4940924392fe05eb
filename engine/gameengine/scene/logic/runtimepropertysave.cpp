// RuntimePropertySave: the save visitor over the handle table, the
// placement of each runtime set in the bundle being written, and the sets
// read back from a loaded bundle.
#include "gameengine/scene/logic/runtimepropertysave.h"

#include "gameengine/core/text/debugnametable.h"
#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/resource/bundles/resourcebundle.h"
#include "gameengine/resource/tree/resourcelocation.h"
#include "gameengine/resource/bundles/runtimeproperties.h"
#include "gameengine/scene/world/agents/agent.h"
#include "gameengine/scene/world/scenes/scenelog.h"
#include "gameengine/stream/datastream.h"

namespace {

// Nothing in it differs from the authored data: its one key is the agent's
// visibility, equal to the authored one.
bool HoldsOnlyAuthoredVisibility(PropertySet& set) {
    // A set with no keys of its own, or with two or more, is answered false here, so the
    // comparison below never hides a second value that needs saving.
    if (set.GetNumKeys(false) != 1) return false;
    bool runtime = false;
    bool authored = false;
    // Both lookups must succeed before the values are compared. If either key is missing the
    // answer is false and the set is saved, so doubt falls on the side of keeping data.
    return set.GetKeyValue(Agent::kRuntimeVisibleKey, runtime, PropertySet::eSearch_Parents) &&
           set.GetKeyValue(Symbol(Agent::kVisibleAtStartKey), authored, PropertySet::eSearch_Parents) &&
           runtime == authored;
}

}  // namespace

namespace RuntimePropertySave {

int32_t SaveRuntimePropertiesVisitor(HandleObjectInfo* info, void* context) {
    return SaveLoadManager::CollectRuntimePropertiesVisitor(info,
                                                            &static_cast<SaveContext*>(context)->mCollected);
}

void SaveRuntimeProperties(SaveContext& context) {
    // Emptied first, so a context used for an earlier save does not enter that save's sets again.
    context.mCollected.clear();
    HandleObjectTable::ForEach(&SaveRuntimePropertiesVisitor, &context);
    const HandleBase loadedHandle = SaveLoadManager::GetCurrentSaveBundle();
    HandleObjectInfo* loadedInfo = loadedHandle.GetObjectInfo();
    // Stays null when no save bundle is loaded; each set that passes the tests below is then
    // embedded in full.
    auto* loaded = loadedInfo ? static_cast<ResourceBundle*>(loadedInfo->GetLoadedObject()) : nullptr;
    for (Handle<PropertySet>& handle : context.mCollected) {
        HandleObjectInfo* info = handle.GetObjectInfo();
        auto* set = info ? static_cast<PropertySet*>(info->GetLoadedObject()) : nullptr;
        if (!set || !set->IsRuntime() || set->mPropertyFlags.Test(PropertySet::eNotSavedInSaveGames))
            continue;
        // A set left out here keeps its modified mark, because the mark is cleared only at the end
        // of the loop body.
        if (set->GetNumKeys(false) == 0 || HoldsOnlyAuthoredVisibility(*set)) continue;
        const Symbol name = handle.GetObjectName();
        // The name is recorded before the bundle is chosen, so a set that needs no new entry is
        // still listed as held by the save.
        if (context.mpRuntimePropNames) context.mpRuntimePropNames->insert(name);
        const bool modified = (set->mRuntimeFlags & PropertySet::eRuntime_Modified) != 0;
        if (context.mpBundle) {
            // An unmodified set found in the loaded bundle is referenced when another bundle is
            // written, and left alone when that same bundle is written.
            if (!loaded || !loaded->HasResource(name) || modified)
                context.mpBundle->AddResource(handle);
            else if (loaded != context.mpBundle)
                context.mpBundle->AddResourceFromPrevious(handle);
        }
        if (modified && context.mpUnmarked) context.mpUnmarked->push_back(handle);
        // From here on the set counts as equal to its saved entry, so the next save can refer to
        // that entry instead of embedding it.
        set->mRuntimeFlags &= ~uint32_t(PropertySet::eRuntime_Modified);
    }
    context.mCollected.clear();
}

void LoadRuntimeProperties(ResourceBundle& bundle, const Set<Symbol>& names) {
    MetaClassDescription* type = GetMetaClassDescription<PropertySet>();
    for (const Symbol& name : names) {
        const ResourceAddress address =
            bundle.mpLocation ? bundle.mpLocation->GetAddress().MakeChild(name) : ResourceAddress(name);
        // The stream is opened before the set is asked for, so a name without an entry does not
        // create an empty runtime set.
        const Ptr<DataStream> stream = bundle.OpenResourceStream(name, address);
        if (!stream) continue;
        Handle<PropertySet> handle = SaveLoadManager::GetRuntimeProperties(name);
        PropertySet* set = handle.GetObject();
        MetaStream reader;
        if (!set || !reader.Attach(stream, MetaStream::eMode_Read, nullptr)) continue;
        // Emptied before the read, so keys set since the save do not survive beside the loaded
        // ones.
        set->ClearKeys(true);
        set->mPropVersion = 0;
        int32_t result = Meta::PerformOperation(set, type, nullptr, MetaOperation_Serialize, &reader);
        // The finishing pass runs only on a complete read; its result then replaces the first, so
        // the test below covers both passes.
        if (result == eMetaOp_Succeed)
            result = Meta::PerformOperation(set, type, nullptr, MetaOperation_SerializeFinish, &reader);
        if (result != eMetaOp_Succeed)
            SceneLog("the runtime set %s of save \"%s\" did not read (result %d)",
                     DebugNameTable::Describe(name).c_str(), bundle.mName.c_str(), result);
        set->mRuntimeFlags &= ~uint32_t(PropertySet::eRuntime_Modified);
    }
}

}  // namespace RuntimePropertySave
