// RuntimePropertySave: the save visitor over the handle table and the
// placement of each runtime set in the bundle being written.
#include "gameengine/scene/runtimepropertysave.h"

#include "gameengine/core/handleobjectinfo.h"
#include "gameengine/core/handleobjecttable.h"
#include "gameengine/meta/propertyset.h"
#include "gameengine/resource/resourcebundle.h"
#include "gameengine/resource/runtimeproperties.h"
#include "gameengine/scene/agent.h"

namespace {

// Nothing in it differs from the authored data: its one key is the agent's
// visibility, equal to the authored one.
bool HoldsOnlyAuthoredVisibility(PropertySet& set) {
    if (set.GetNumKeys(false) != 1) return false;
    // The two values are compared only when both lookups succeed. If either key is not found the
    // answer is false, and the caller goes on to save the set.
    bool runtime = false;
    bool authored = false;
    return set.GetKeyValue(Agent::kRuntimeVisibleKey, runtime, PropertySet::eSearch_Parents) &&
           set.GetKeyValue(Symbol(Agent::kVisibleAtStartKey), authored, PropertySet::eSearch_Parents) &&
           runtime == authored;
}

}  // namespace

namespace RuntimePropertySave {

// The collecting visitor expects the list itself, so this one unwraps it. The context pointer must
// therefore be a SaveContext.
int32_t SaveRuntimePropertiesVisitor(HandleObjectInfo* info, void* context) {
    return SaveLoadManager::CollectRuntimePropertiesVisitor(info,
                                                            &static_cast<SaveContext*>(context)->mCollected);
}

void SaveRuntimeProperties(SaveContext& context) {
    context.mCollected.clear();
    // The handle table is walked to its end before anything is added to the bundle; the placement
    // below works from the collected list alone.
    HandleObjectTable::ForEach(&SaveRuntimePropertiesVisitor, &context);
    const HandleBase loadedHandle = SaveLoadManager::GetCurrentSaveBundle();
    HandleObjectInfo* loadedInfo = loadedHandle.GetObjectInfo();
    // Stays null when there is no current save or its bundle is not loaded, and every set that
    // passes the filters is then added in full.
    auto* loaded = loadedInfo ? static_cast<ResourceBundle*>(loadedInfo->GetLoadedObject()) : nullptr;
    for (Handle<PropertySet>& handle : context.mCollected) {
        HandleObjectInfo* info = handle.GetObjectInfo();
        auto* set = info ? static_cast<PropertySet*>(info->GetLoadedObject()) : nullptr;
        if (!set || !set->IsRuntime() || set->mPropertyFlags.Test(PropertySet::eNotSavedInSaveGames))
            continue;
        if (set->GetNumKeys(false) == 0 || HoldsOnlyAuthoredVisibility(*set)) continue;
        const Symbol name = handle.GetObjectName();
        // Recorded ahead of the placement, so the names include sets that are carried over or
        // already in place.
        if (context.mpRuntimePropNames) context.mpRuntimePropNames->insert(name);
        const bool modified = (set->mRuntimeFlags & PropertySet::eRuntime_Modified) != 0;
        if (context.mpBundle) {
            // A set that is new or modified is added from memory. An unchanged one is taken over
            // from the loaded save, or needs nothing when that save is the bundle being written.
            if (!loaded || !loaded->HasResource(name) || modified)
                context.mpBundle->AddResource(handle);
            else if (loaded != context.mpBundle)
                context.mpBundle->AddResourceFromPrevious(handle);
        }
        // Lets the next save see the set as unchanged until it is modified again. Sets skipped by
        // the filters above keep their flag.
        set->mRuntimeFlags &= ~uint32_t(PropertySet::eRuntime_Modified);
    }
    context.mCollected.clear();
}

}  // namespace RuntimePropertySave
