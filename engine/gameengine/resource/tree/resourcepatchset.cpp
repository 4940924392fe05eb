// Resource sets: the global lists, enabling, disabling and reconfiguring
// sets, the unloading of what a change touches and the refresh after it.
#include "gameengine/resource/tree/resourcepatchset.h"

#include <algorithm>
#include <unordered_map>

#include "gameengine/core/handles/handle.h"
#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/meta/system/containers/dcarrayimpl.h"
#include "gameengine/meta/system/containers/map.h"
#include "gameengine/meta/base/metamemberoffset.h"
#include "gameengine/meta/system/description/metatype.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/resource/tree/containerdiskcache.h"
#include "gameengine/resource/base/enginepreferences.h"
#include "gameengine/resource/tree/objcachemgr.h"

// Switches named sets of source-to-destination location mappings in and out of the location tree.
// Enabling resolves the mapped names to locations, unloads what the sources hold if asked, then
// attaches each source under its destination with the set's name and priority. Disabling unloads
// first and then detaches; both record the result in the preferences and end with a refresh of the
// object cache, sound and container cache. ReconfigureAll does the same for many sets in one pass,
// including sets due to be destroyed. The lists and the name map in ResourcePatchSetLists are
// shared by all of it, and a set whose locations cannot be found waits on the pending list.
QV_INSTANTIATE_CONTAINER(DCArray<ResourcePatchSet::SetData>);

void MetaType<ResourcePatchSet::SetData>::RegisterMetaClass(MetaClassDescription* d) {
    using D = ResourcePatchSet::SetData;
    static MetaMemberDescription sMembers[2];
    // A real object, so that member offsets can be taken from the addresses of its fields.
    const D probe;
    d->mTypeFunctions = &MetaTypeFunctionsOf<D>::kTable;
    d->AddMember(&sMembers[0], "mSrcLocation", Meta::MemberOffset(probe, &probe.mSrcLocation), 0,
                 GetMetaClassDescription<Symbol>());
    d->AddMember(&sMembers[1], "mDstLocation", Meta::MemberOffset(probe, &probe.mDstLocation), 0,
                 GetMetaClassDescription<Symbol>());
}

// The set list (hook 0), in creation order; the pending list (hook 1); the
// name map.
struct ResourcePatchSetLists {
    static inline LinkedList<ResourcePatchSet, 0> all;
    static inline LinkedList<ResourcePatchSet, 1> pending;
    // Grows by one per set constructed, so no two sets share a serial, even when one is allocated
    // at the address of a deleted one. Zero is never handed out.
    static inline uint64_t nextSerial = 1;
    // Made on first use and never destroyed, so it outlives every set.
    static std::unordered_map<uint64_t, ResourcePatchSet*>& Names() {
        // Keyed by the CRC of the name; the pointers do not own the sets.
        static auto* names = new std::unordered_map<uint64_t, ResourcePatchSet*>;
        return *names;
    }

    static bool IsPending(const ResourcePatchSet* set) {
        const auto* hook = static_cast<const ListNode<ResourcePatchSet, 1>*>(set);
        // The sole member of a list has no neighbours, so both links are null just as for an
        // unlinked set; the comparison with the head tells the two apart.
        return hook->mpPrev || hook->mpNext || pending.GetHead() == set;
    }
    static void AddPending(ResourcePatchSet* set) {
        // Linking a set that is already in the list would corrupt its links, and a set may fail to
        // resolve several times in a row.
        if (!IsPending(set)) pending.AddTail(set);
    }
    // Does nothing to the list when the set is not pending, so the destructor and ResolveMappings
    // call it without asking. The links are cleared afterwards because IsPending reads them.
    static void RemovePending(ResourcePatchSet* set) {
        if (IsPending(set)) pending.Remove(set);
        static_cast<ListNode<ResourcePatchSet, 1>*>(set)->mpPrev = nullptr;
        static_cast<ListNode<ResourcePatchSet, 1>*>(set)->mpNext = nullptr;
    }
    // A set takes its name out of the map only where the map still leads to
    // it: a newer set of the same name keeps its entry.
    static void EraseName(Symbol name, ResourcePatchSet* set) {
        if (name.IsEmpty()) return;
        auto& names = Names();
        auto it = names.find(name.GetCRC());
        if (it != names.end() && it->second == set) names.erase(it);
    }
};

namespace {

// The hook tables and the function below are optional: null means the feature is absent, and the
// steps that use it are skipped or, for sound, remembered.
const ResourceSetCloudSync* gpCloudSync = nullptr;
const ResourceSetSoundRefresh* gpSoundRefresh = nullptr;
ResourcePatchSet::ReassembleHook gpReassemble = nullptr;
// Set when a refresh was due while no sound hooks were installed; TakeSoundRefreshPending hands it
// over.
bool gbSoundRefreshPending = false;

using LocationArray = std::vector<ResourceLogicalLocation*>;

}  // namespace

// ---------------------------------------------------------------------------
// Identity

ResourcePatchSet::ResourcePatchSet() : mSerial(ResourcePatchSetLists::nextSerial++) {
    ResourcePatchSetLists::all.AddTail(this);
}

// Unlinks the set from the lists and the map and nothing more: children it attached and its
// preference entries stay. ReconfigureAll therefore runs RemoveMappings before it deletes a set.
ResourcePatchSet::~ResourcePatchSet() {
    ResourcePatchSetLists::EraseName(mName, this);
    ResourcePatchSetLists::RemovePending(this);
    ResourcePatchSetLists::all.Remove(this);
}

// The old entry is erased while mName still holds the old name. Children are attached under mName
// and removed by it, so a rename belongs to a time when the set is disabled.
void ResourcePatchSet::SetName(Symbol name) {
    ResourcePatchSetLists::EraseName(mName, this);
    mName = name;
    // Overwrites an entry of the same name, so Find leads to the set named last.
    if (!name.IsEmpty()) ResourcePatchSetLists::Names()[name.GetCRC()] = this;
}

Ptr<ResourcePatchSet> ResourcePatchSet::Find(Symbol name) {
    if (name.IsEmpty()) return Ptr<ResourcePatchSet>();
    auto& names = ResourcePatchSetLists::Names();
    auto it = names.find(name.GetCRC());
    return it == names.end() ? Ptr<ResourcePatchSet>() : Ptr<ResourcePatchSet>(it->second);
}

void ResourcePatchSet::SetDescription(const String& description) {
    mDescription = description;
    mDescription.ReplaceBackslashes();
    mDescription.LowerCaseInPlace();
}

// Records the pair and touches no location; the source is attached when the mappings are next
// applied.
void ResourcePatchSet::AddMapping(Symbol source, Symbol destination) {
    mMappings.PushBack(SetData{source, destination});
}

// The pointer may dangle, so it is compared with the live sets and never dereferenced itself. The
// serial catches a reused address: if set 7 was deleted and set 9 now sits in its memory, asking
// for serial 7 answers false.
bool ResourcePatchSet::IsAlive(const ResourcePatchSet* set, uint64_t serial) {
    for (ResourcePatchSet* s = ResourcePatchSetLists::all.GetHead(); s;
         s = LinkedList<ResourcePatchSet, 0>::Next(s))
        if (s == set) return s->mSerial == serial;
    return false;
}

// ---------------------------------------------------------------------------
// Enumeration

void ResourcePatchSet::GetAllNames(Set<Symbol>& names) {
    for (ResourcePatchSet* s = ResourcePatchSetLists::all.GetHead(); s;
         s = LinkedList<ResourcePatchSet, 0>::Next(s))
        names.insert(s->mName);
}

// The walk is in creation order and later assignments overwrite, so of several sets with one name
// the last created is returned.
void ResourcePatchSet::GetAll(Map<Symbol, Ptr<ResourcePatchSet>>& sets) {
    for (ResourcePatchSet* s = ResourcePatchSetLists::all.GetHead(); s;
         s = LinkedList<ResourcePatchSet, 0>::Next(s))
        sets[s->mName] = Ptr<ResourcePatchSet>(s);
}

// Appends to the vector. Working from this copy lets a caller enable the sets while
// ResolveMappings takes them off the list.
void ResourcePatchSet::CollectPending(std::vector<Ptr<ResourcePatchSet>>& sets) {
    for (ResourcePatchSet* s = ResourcePatchSetLists::pending.GetHead(); s;
         s = LinkedList<ResourcePatchSet, 1>::Next(s))
        sets.push_back(Ptr<ResourcePatchSet>(s));
}

int32_t ResourcePatchSet::GetCount() { return int32_t(ResourcePatchSetLists::all.GetCount()); }
int32_t ResourcePatchSet::GetPendingCount() { return int32_t(ResourcePatchSetLists::pending.GetCount()); }
bool ResourcePatchSet::IsPending() const { return ResourcePatchSetLists::IsPending(this); }

void ResourcePatchSet::DestroyAll() {
    // Both loops read the head again each time and end only because the body unlinks it.
    while (ResourcePatchSet* s = ResourcePatchSetLists::pending.GetHead())
        ResourcePatchSetLists::RemovePending(s);
    while (ResourcePatchSet* s = ResourcePatchSetLists::all.GetHead())
        delete s;  // its destructor unlinks it
    ResourcePatchSetLists::Names().clear();
}

// ---------------------------------------------------------------------------
// The steps

bool ResourcePatchSet::ResolveMappings(LocationArray& sources, LocationArray& destinations) {
    const size_t count = size_t(mMappings.GetSize());
    // Resolving is all or nothing. With three mappings whose second source is unknown, the arrays
    // hold one location and two nulls, the set goes on the pending list and the answer is false. A
    // set without mappings resolves at once.
    sources.assign(count, nullptr);
    destinations.assign(count, nullptr);
    for (size_t i = 0; i < count; ++i) {
        ResourceLogicalLocation* source = ResourceLogicalLocation::Find(mMappings[int32_t(i)].mSrcLocation);
        ResourceLogicalLocation* destination =
            source ? ResourceLogicalLocation::Find(mMappings[int32_t(i)].mDstLocation) : nullptr;
        if (!source || !destination) {
            ResourcePatchSetLists::AddPending(this);
            return false;
        }
        sources[i] = source;
        destinations[i] = destination;
    }
    ResourcePatchSetLists::RemovePending(this);
    return true;
}

void ResourcePatchSet::ApplyMappings(const LocationArray& sources, const LocationArray& destinations) {
    ResourceLogicalLocation* root = ResourceGetRootLocation();
    const size_t count = std::min(sources.size(), destinations.size());
    for (size_t i = 0; i < count; ++i) {
        if (!sources[i] || !destinations[i]) continue;
        // A source placed directly under the root is activated explicitly before it is attached;
        // RemoveMappings has the matching Deactivate.
        if (destinations[i] == root) sources[i]->Activate();
        // The set's name is the entry name, which RemoveMappings needs to find the same child
        // again. Nothing here checks for an existing entry, so callers test IsEnabled first.
        destinations[i]->AddChild(mName, mPriority, sources[i]);
    }
    mFlags |= eResourceSetEnabled;
    UpdatePreferences(true);
}

void ResourcePatchSet::RemoveMappings() {
    ResourceLogicalLocation* root = ResourceGetRootLocation();
    for (const SetData& mapping : mMappings) {
        // Looked up again by name instead of keeping pointers from the time of enabling; a mapping
        // whose location no longer exists is passed over.
        ResourceLogicalLocation* source = ResourceLogicalLocation::Find(mapping.mSrcLocation);
        ResourceLogicalLocation* destination = ResourceLogicalLocation::Find(mapping.mDstLocation);
        if (!source || !destination) continue;
        // Under the logical-location lock: marks the destination dirty,
        // erases this set's entry of the source and deactivates it.
        destination->RemoveChild(mName, source);
        if (destination == root) source->Deactivate();
    }
    mFlags &= ~uint32_t(eResourceSetEnabled);
    UpdatePreferences(false);
}

// The enabled-sets map (and the sticky-sets set of a sticky set) read from
// the preferences and their parents, changed, and stored in the preferences
// themselves.
void ResourcePatchSet::UpdatePreferences(bool enabled) {
    PropertySet* prefs = EnginePreferences::Get();
    if (!prefs) return;
    Map<Symbol, int32_t> sets;
    // Works on a copy, so the parents stay unchanged. If a parent holds A with 10 and B is enabled
    // with priority 20, the preferences themselves then store both A with 10 and B with 20.
    if (const auto* stored = prefs->GetKeyValue<Map<Symbol, int32_t>>(kEnabledSetsKey, true)) sets = *stored;
    if (enabled)
        sets[mName] = mPriority;
    else
        sets.erase(mName);
    prefs->SetKeyValue(kEnabledSetsKey, sets);
    if (!(mFlags & eResourceSetSticky)) return;
    Set<Symbol> sticky;
    if (const auto* stored = prefs->GetKeyValue<Set<Symbol>>(kStickySetsKey, true)) sticky = *stored;
    if (enabled)
        sticky.insert(mName);
    else
        sticky.erase(mName);
    prefs->SetKeyValue(kStickySetsKey, sticky);
}

void ResourcePatchSet::CollectResourceNames(ResourceAddressMapByCRC& names) {
    for (const SetData& mapping : mMappings) {
        ResourceLogicalLocation* source = ResourceLogicalLocation::Find(mapping.mSrcLocation);
        ResourceLogicalLocation* destination = ResourceLogicalLocation::Find(mapping.mDstLocation);
        // An inactive destination makes none of these names reachable, so there is nothing to
        // unload for it.
        if (!source || !destination || !destination->IsActive()) continue;
        // When Enable asks, the source may not be attached to anything active yet. It stays active
        // after the enumeration.
        if (!source->IsActive()) source->Activate();
        source->GetResourceAddressesByCRC(names, nullptr);
    }
}

// Repeats passes over the names until none is left or a pass changes nothing. Names still in the
// map at the end belong to loaded objects that could not be unloaded, and the answer is then
// false.
bool ResourcePatchSet::UnloadResources(ResourceAddressMapByCRC& names) {
    MetaClassDescription* const propertySetType = GetMetaClassDescription<PropertySet>();
    while (!names.empty()) {
        int32_t changed = 0;
        for (auto it = names.begin(); it != names.end();) {
            HandleBase handle;
            // The handle is sought by the bare resource name, so an object of that name is found
            // whichever location it was loaded from.
            HandleObjectTable::FindHandle(handle, ResourceAddress(it->second.GetName()));
            HandleObjectInfo* info = handle.IsEmpty() ? nullptr : handle.GetObjectInfo();
            const bool byName = info && info->HasFlags(HandleObjectInfo::eLocateByName);
            // Nothing to unload: no object, one not loaded, or one not located by name, which a
            // change of search order does not move.
            if (!info || !info->IsLoaded() || !byName) {
                // An object that is not loaded may still remember where it was found; dropping
                // that makes the next load search again.
                if (byName) info->DropNameLocation();
                it = names.erase(it);
                continue;
            }
            if (info->CanUnload()) {
                info->Unload();
                info->DropNameLocation();
                it = names.erase(it);
                ++changed;
                continue;
            }
            // A set that stays because its children hold it: the children
            // go first, in a later pass.
            auto* set = info->mpType == propertySetType ? static_cast<PropertySet*>(info->GetLoadedObject())
                                                        : nullptr;
            if (set) {
                for (const Ptr<PropertySet>& child : set->GetChildList()) {
                    HandleObjectInfo* childInfo = child ? child->GetHandleObjectInfo() : nullptr;
                    if (!childInfo || !childInfo->IsLoaded() ||
                        !childInfo->HasFlags(HandleObjectInfo::eLocateByName))
                        continue;
                    const ResourceAddress address = childInfo->GetResourceAddress();
                    // Skipping names already in the map keeps a child from being counted as a
                    // change again and again, which would stop the passes from ending.
                    if (address.IsEmpty() || names.count(childInfo->GetName())) continue;
                    names.emplace(childInfo->GetName(), address);
                    // Counts as progress: a parent P held by child C adds C in one pass, and once
                    // C is gone a later pass can unload P.
                    ++changed;
                }
            }
            ++it;
        }
        // Another pass would meet the same objects in the same state, so the loop would never end.
        if (changed == 0) break;
    }
    return names.empty();
}

bool ResourcePatchSet::UnloadOwnResources() {
    ResourceAddressMapByCRC names;
    CollectResourceNames(names);
    return UnloadResources(names);
}

// Runs after the tree has its new shape, since failed loads are retried and locations looked up
// against it.
void ResourcePatchSet::RefreshAfterChange() {
    ObjCacheMgr::RetryFailedLoads();
    ObjCacheMgr::RefreshLocations();
    if (gpSoundRefresh) {
        gpSoundRefresh->mpSetResourceRefreshPending();
        gpSoundRefresh->mpSetLocationRefreshPending();
    } else {
        gbSoundRefreshPending = true;
    }
    if (ContainerDiskCache* cache = ContainerDiskCache::Get()) cache->Update();
}

// ---------------------------------------------------------------------------
// Switching

bool ResourcePatchSet::Enable(bool requireUnload, bool force) {
    // Already enabled counts as success; applying again would attach the sources twice.
    if (IsEnabled()) return true;
    LocationArray sources, destinations;
    // Failure leaves the tree unchanged and the set on the pending list.
    if (!ResolveMappings(sources, destinations)) return false;
    // What the sources hold now is loaded again through the new search order.
    if (requireUnload && !UnloadOwnResources() && !force) return false;
    ApplyMappings(sources, destinations);
    RefreshAfterChange();
    return true;
}

bool ResourcePatchSet::Disable(bool force) {
    // Unloading comes first because the names are gathered through destinations that are still
    // active. Force ignores the result but does not skip the unloading; without it, a resource
    // that stays loaded keeps the set enabled, though others may already be unloaded.
    if (!UnloadOwnResources() && !force) return false;
    RemoveMappings();
    RefreshAfterChange();
    return true;
}

void ResourcePatchSet::ReconfigureAll(const Set<ResourcePatchSet*>& toDisable,
                                      const Set<ResourcePatchSet*>& toEnable) {
    const bool cloud = gpCloudSync != nullptr;
    if (cloud) gpCloudSync->mpMarkUpdatedContentSets();

    // A copy, because sets marked for destruction are added whether or not the caller listed them.
    Set<ResourcePatchSet*> disableList = toDisable;
    std::vector<ResourcePatchSet*> doomed;
    for (ResourcePatchSet* s = ResourcePatchSetLists::all.GetHead(); s;
         s = LinkedList<ResourcePatchSet, 0>::Next(s))
        if (s->mFlags & eResourceSetDestroyPending) {
            disableList.insert(s);
            doomed.push_back(s);
        }

    // Resolved before anything is disabled.
    struct Resolution {
        LocationArray sources, destinations;
        bool ok = false;
        uint64_t serial = 0;
    };
    std::map<ResourcePatchSet*, Resolution> resolved;
    for (ResourcePatchSet* s : toEnable) {
        Resolution& r = resolved[s];
        // Kept so that IsAlive can later tell this set from another one at the same address.
        r.serial = s->mSerial;
        r.ok = s->ResolveMappings(r.sources, r.destinations);
    }

    // Gathers names from both the disabled and the enabled sets, so the unloading happens once,
    // after the tree has changed.
    ResourceAddressMapByCRC affected;
    for (ResourcePatchSet* s : disableList) {
        // Must precede RemoveMappings, which detaches the sources and may deactivate them.
        s->CollectResourceNames(affected);
        s->RemoveMappings();
    }
    if (cloud) gpCloudSync->mpReleaseUpdatedContentArchives();

    Set<ResourcePatchSet*> enableList = toEnable;
    std::set<Symbol> recreate;
    for (ResourcePatchSet* d : doomed) {
        // A doomed set leaves the enable list before its memory goes, and its name is kept
        // instead. Listed to enable, or in neither list, the name is enabled again below if a set
        // of that name exists by then; listed only to disable, it is not.
        if (enableList.erase(d))
            recreate.insert(d->mName);
        else if (!toDisable.count(d))
            recreate.insert(d->mName);
        delete d;
    }

    // The content updates are applied even without a reassemble hook; the hook runs only when they
    // report true.
    if (cloud && gpCloudSync->mpApplyContentUpdates() && gpReassemble) gpReassemble();

    for (ResourcePatchSet* s : enableList) {
        const Resolution& r = resolved[s];
        // The assembly above may have deleted a set or enabled it already;
        // an enabled set applied again would get a second child per mapping.
        if (!r.ok || !IsAlive(s, r.serial) || s->IsEnabled()) continue;
        s->ApplyMappings(r.sources, r.destinations);
        // Objects already loaded under names the new sets supply must go too, so that the next
        // load finds the new source.
        s->CollectResourceNames(affected);
    }
    // The result is not used: objects that cannot be unloaded stay loaded and the change goes on.
    UnloadResources(affected);

    for (Symbol name : recreate) {
        // Found by name because the old object was deleted; this is a different set registered
        // since, or an older one that holds the name.
        Ptr<ResourcePatchSet> s = Find(name);
        if (!s || s->IsEnabled()) continue;
        LocationArray sources, destinations;
        if (s->ResolveMappings(sources, destinations)) s->ApplyMappings(sources, destinations);
    }
    RefreshAfterChange();
}

// ---------------------------------------------------------------------------
// Queries

Ptr<ResourceConcreteLocation> ResourcePatchSet::LocateResource(Symbol name) {
    // Asks the sources in mapping order, whatever the set's priority and whether or not it is
    // enabled; the first hit wins.
    for (const SetData& mapping : mMappings)
        if (ResourceLogicalLocation* source = ResourceLogicalLocation::Find(mapping.mSrcLocation))
            if (Ptr<ResourceConcreteLocation> found = source->LocateConcrete(name)) return found;
    return Ptr<ResourceConcreteLocation>();
}

ResourceAddress ResourcePatchSet::GetResourceAddress(Symbol name) {
    Ptr<ResourceConcreteLocation> location = LocateResource(name);
    // The address is built from the holder's own address; a name found nowhere gives an empty one.
    return location ? location->GetAddress().MakeChild(name) : ResourceAddress();
}

// ---------------------------------------------------------------------------
// Hooks

void ResourcePatchSet::SetCloudSync(const ResourceSetCloudSync* cloudSync) { gpCloudSync = cloudSync; }
void ResourcePatchSet::SetSoundRefresh(const ResourceSetSoundRefresh* soundRefresh) {
    // The pointer is kept, so the table must outlive its use. A refresh remembered earlier is not
    // delivered here; it waits for TakeSoundRefreshPending.
    gpSoundRefresh = soundRefresh;
}
void ResourcePatchSet::SetReassembleHook(ReassembleHook hook) { gpReassemble = hook; }

// Reads and clears, so a second call answers false until another refresh is missed.
bool ResourcePatchSet::TakeSoundRefreshPending() {
    const bool pending = gbSoundRefreshPending;
    gbSoundRefreshPending = false;
    return pending;
}
