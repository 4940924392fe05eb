// Runtime property sets: made, cleared, released and flushed.
#include "gameengine/resource/bundles/runtimeproperties.h"

#include <vector>

#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/resource/tree/objcachemgr.h"

// Hands out in-memory property sets by name and takes them back, keeping them in the object cache.
// The name becomes a cache-kind address, and the lookup under that address either returns the set
// already loaded there or installs a new empty one. Clearing takes two passes: the walk over the
// handle table only gathers handles, and the sets are flushed or emptied once the walk has let go
// of the table's locks. The persistent mark set at hand-out is what the release, flush and clear
// operations take away again.
ResourceAddress SaveLoadManager::GetRuntimeAddress(Symbol name) {
    return ResourceAddress(name, eResourceAddress_Cache);
}

Handle<PropertySet> SaveLoadManager::GetRuntimeProperties(Symbol name) {
    const ResourceAddress address = GetRuntimeAddress(name);
    Handle<PropertySet> out;
    ObjCacheMgr::FindCachedObject(out, address);
    HandleObjectInfo* info = out.GetObjectInfo();
    // An entry can be known to the cache and still have no object, so it gets one chance to load
    // before a new set replaces it. A set that is there comes back with its keys untouched.
    if (info && !out.IsEmpty()) {
        if (!info->GetLoadedObject()) info->EnsureIsLoaded();
        if (info->GetLoadedObject()) {
            info->SetPersistent(true);
            return out;
        }
    }
    auto* set = new PropertySet();
    if (!set) return Handle<PropertySet>();
    // IsRuntime is what the collecting visitor tests later, so a set made here has to carry this
    // flag for ClearRuntimeProperties to find it.
    set->mPropertyFlags.Set(PropertySet::eRuntime);
    set->mRuntimeFlags |= PropertySet::eRuntime_Modified;
    if (!info || out.IsEmpty()) {
        out.Clear();
        ObjCacheMgr::AddCachedObject(out, address, set, GetMetaClassDescription<PropertySet>());
        info = out.GetObjectInfo();
        if (!info || out.IsEmpty()) {
            // The cache took no entry, so nothing else owns the set and it is deleted here; the
            // caller gets an empty handle.
            out.Clear();
            delete set;
            return out;
        }
    } else {
        // An entry that did not load takes the new set in its place.
        info->MarkUnloaded();
        // The object is supplied by hand, so the entry must stop asking for a load and count as
        // loaded from here on.
        info->ClearFlags(HandleObjectInfo::eNeedsLoad);
        info->SetObject(set);
    }
    info->SetFlags(HandleObjectInfo::eLoaded);
    info->SetPersistent(true);
    return out;
}

int32_t SaveLoadManager::CollectRuntimePropertiesVisitor(HandleObjectInfo* info, void* collected) {
    // Loaded, found by name (runtime sets made here live in the object
    // cache; one read from a resource file is found in its location) and a
    // property set.
    if (!info->HasFlags(HandleObjectInfo::eLoaded) || !info->HasFlags(HandleObjectInfo::eLocateByName) ||
        info->mpType != GetMetaClassDescription<PropertySet>())
        return 0;
    // The type was compared just above, which is what makes this cast valid.
    auto* set = static_cast<PropertySet*>(info->GetLoadedObject());
    if (set && set->IsRuntime())
        static_cast<std::vector<Handle<PropertySet>>*>(collected)->emplace_back(info);
    return 0;
}

void SaveLoadManager::ClearRuntimeProperties(bool release) {
    if (!ObjCacheMgr::Get()) return;
    std::vector<Handle<PropertySet>> collected;
    HandleObjectTable::ForEach(&CollectRuntimePropertiesVisitor, &collected);
    for (Handle<PropertySet>& handle : collected) {
        HandleObjectInfo* info = handle.GetObjectInfo();
        // The table's reference and the collected one.
        if (info->GetRefCount() == 2) {
            info->SetPersistent(false);
            ObjCacheMgr::FlushObject(handle);
            continue;
        }
        // Somebody else still holds this set, so it is emptied in place and the holders' handles
        // keep referring to the same object.
        if (PropertySet* set = static_cast<PropertySet*>(info->GetLoadedObject())) {
            set->ClearKeys(true);
            set->mPropertyFlags.Clear(PropertySet::eNotSavedInSaveGames);
        }
        if (release) info->SetPersistent(false);
    }
}

void SaveLoadManager::ReleaseRuntimeProperties(const Handle<PropertySet>& set) {
    HandleObjectInfo* info = set.GetObjectInfo();
    if (!info) return;
    info->SetPersistent(false);
    // A last use of frame 0 makes the set look unused for as long as possible. The object itself
    // is not touched here.
    info->mLastUsedFrame.store(0, std::memory_order_relaxed);
}

bool SaveLoadManager::FlushRuntimeProperties(Handle<PropertySet>& set) {
    HandleObjectInfo* info = set.GetObjectInfo();
    if (!info) return false;
    info->SetPersistent(false);
    return ObjCacheMgr::FlushObject(set);
}
