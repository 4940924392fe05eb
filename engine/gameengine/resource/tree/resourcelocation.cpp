// Resource locations: logical locations searched by priority, concrete
// locations that hold resources, the root "<>" and the user and temp mounts.
#include "gameengine/resource/tree/resourcelocation.h"

#include <algorithm>
#include <unordered_map>

#include "gameengine/core/text/debugnametable.h"
#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/core/handles/resourcelookup.h"
#include "gameengine/meta/system/containers/mapimpl.h"
#include "gameengine/resource/tree/metaresource.h"
#include "gameengine/resource/tree/resourcedirectory.h"
#include "gameengine/resource/tree/resourcepatchset.h"
#include "gameengine/stream/resourcelog.h"
#include "platform/os/sync.h"

// Keeps the process-wide tree through which a resource name leads to the location that holds it.
// Each location enters itself in the lists and name maps when constructed and leaves them when
// destroyed. A search starts at the root and goes depth first through snapshots of the child
// lists, higher priorities first, and a concrete location asks its children before itself.
// Enumerations into maps follow the same order, so the first location to supply a name wins. The
// root must exist before user data is mounted, or the mount is not attached to it, and it is
// forgotten before the locations are deleted.
QV_INSTANTIATE_CONTAINER(Map<Symbol, Ptr<ResourceConcreteLocation>>);

namespace {

// Three recursive locks guard the tree; the interning lock of the addresses
// may be taken under any of them, never the reverse.
constinit os::CriticalSection gLogicalLock{4000};   // the logical list, names, children
constinit os::CriticalSection gConcreteLock{4000};  // the concrete lists and names
// Where the root and logical locks are both held, the root lock is taken first:
// ResourceCreateRootLocation runs a location's constructor under it, and ResourceExistsInRoot a
// whole search. Code holding the logical lock must therefore not ask for the root lock.
constinit os::CriticalSection gRootLock{4000};      // the root and the default location

// Written under the root lock, at start-up and shutdown only; read without
// it, so a search from any thread never waits for one in progress.
std::atomic<ResourceLogicalLocation*> gpRoot{nullptr};
ResourceConcreteLocation* gpDefault = nullptr;
// The handle table lets its records of the name find their location again.
ResourceConcreteLocation::ResourceOpenedHook gpOpenedHook = &HandleObjectTable::OnResourceOpened;

constexpr Symbol kRootName("<>");

// What address resolution and handle records ask of the tree.
bool LocateConcreteAddress(Symbol name, ResourceAddress* locationAddress) {
    Ptr<ResourceConcreteLocation> location = ResourceFindConcreteLocation(name);
    if (!location) return false;
    *locationAddress = location->GetAddress();
    return true;
}

bool FindConcreteAddress(Symbol locationName, ResourceAddress* locationAddress) {
    Ptr<ResourceConcreteLocation> location = ResourceConcreteLocation::Find(locationName);
    if (!location) return false;
    *locationAddress = location->GetAddress();
    return true;
}

Ptr<HandleLocation> FindLocation(Symbol name) { return ResourceFindConcreteLocation(name); }

Ptr<HandleLocation> FindLocationByAddress(const ResourceAddress& address) {
    return ResourceConcreteLocation::FindByAddress(address);
}

// A null stream alone is ambiguous; found tells a name that no location holds (false) from one
// whose location could not open it (true).
Ptr<DataStream> OpenByName(Symbol name, bool* found) {
    Ptr<ResourceConcreteLocation> location = ResourceFindConcreteLocation(name);
    *found = location != nullptr;
    return location ? location->OpenStream(name, kResourceStreamRead, 0) : Ptr<DataStream>();
}

// Goes to the location the address names, without a search from the root. Reading opens the
// existing resource; any other mode creates it through OpenResource for writing, so the opened
// hook hears of it.
Ptr<DataStream> OpenAt(const ResourceAddressString& address, int32_t mode, bool* found) {
    Ptr<ResourceConcreteLocation> location =
        ResourceConcreteLocation::FindByAddress(address.GetLocationAddress());
    *found = location != nullptr;
    if (!location) return Ptr<DataStream>();
    const String name = address.GetName();
    return mode == kResourceStreamRead
               ? location->OpenStream(Symbol(name), kResourceStreamRead, 0)
               : ResourceConcreteLocation::OpenResource(location.get(), name, kResourceStreamWrite);
}

constexpr ResourceStreamOpener kOpener{&OpenByName, &OpenAt};

constexpr ResourceLookup kLookup{&LocateConcreteAddress, &FindConcreteAddress, &FindLocation,
                                 &FindLocationByAddress};

// What the areas below ask of the tree, installed once with the first
// location (before it they find nothing): address resolution and handle
// locations, resource streams, and the default load, save, rename and
// delete of resource objects.
void InstallServices() {
    // A function-local static is initialized once even when two threads construct their first
    // locations together; the later one waits until the installation is finished.
    static const bool sInstalled = [] {
        InstallResourceLookup(kLookup);
        ResourceStreams::Install(kOpener);
        Meta::InstallResourceDefaults();
        return true;
    }();
    (void)sInstalled;
}

}  // namespace

// The process-wide lists, newest first, and the name maps.
struct ResourceLocationLists {
    static inline LinkedList<ResourceLogicalLocation> logical;
    // The constructor's listIndex picks the slot. A concrete location is in the logical list as
    // well, so these lists need links of their own, which the argument 1 selects.
    static inline LinkedList<ResourceConcreteLocation, 1> concrete[2];
    // Made on first use and never destroyed, so they outlive every location.
    static std::unordered_map<uint64_t, ResourceLogicalLocation*>& LogicalNames() {
        static auto* names = new std::unordered_map<uint64_t, ResourceLogicalLocation*>;
        return *names;
    }
    static std::unordered_map<uint64_t, ResourceConcreteLocation*>& ConcreteNames() {
        static auto* names = new std::unordered_map<uint64_t, ResourceConcreteLocation*>;
        return *names;
    }

    static void LinkLogical(ResourceLogicalLocation* l) { logical.AddHead(l); }
    static void UnlinkLogical(ResourceLogicalLocation* l) { logical.Remove(l); }
    // mListIndex must not change while the location is linked, or UnlinkConcrete would remove it
    // from the wrong list.
    static void LinkConcrete(ResourceConcreteLocation* c) { concrete[c->mListIndex].AddHead(c); }
    static void UnlinkConcrete(ResourceConcreteLocation* c) { concrete[c->mListIndex].Remove(c); }
    static ResourceConcreteLocation* NextConcrete(ResourceConcreteLocation* c) {
        return LinkedList<ResourceConcreteLocation, 1>::Next(c);
    }
    static ResourceLogicalLocation* NextLogical(ResourceLogicalLocation* l) {
        return LinkedList<ResourceLogicalLocation>::Next(l);
    }
    static void ForgetChildren(ResourceLogicalLocation* l) {
        l->mChildren.clear();
        l->mbDirty = true;
    }

    // A location that goes takes its name out of the map only when the map
    // still leads to it: a newer location of the same name keeps its entry.
    template <class Names, class Location>
    static void EraseName(Names& names, Symbol name, Location* location) {
        // When the newer of two locations with one name is destroyed, the entry goes and the older
        // one is not put back, although it is still in the list.
        auto it = names.find(name.GetCRC());
        if (it != names.end() && it->second == location) names.erase(it);
    }
};

// ---------------------------------------------------------------------------
// ResourceLogicalLocation

ResourceLogicalLocation::ResourceLogicalLocation(Symbol name) : mName(name) {
    InstallServices();
    os::ScopedLock lock(gLogicalLock);
    ResourceLocationLists::LinkLogical(this);
    // Overwrites an entry of the same name: Find returns the newest location, while GetAllNames
    // walks the list.
    ResourceLocationLists::LogicalNames()[name.GetCRC()] = this;
}

// Does not search other locations for entries that point here, so the location has to be out of
// its parents' child lists first.
ResourceLogicalLocation::~ResourceLogicalLocation() {
    os::ScopedLock lock(gLogicalLock);
    ResourceLocationLists::UnlinkLogical(this);
    ResourceLocationLists::EraseName(ResourceLocationLists::LogicalNames(), mName, this);
}

// Rebuilds the flat child array only after a change, then copies it, so callers can walk the
// children without holding gLogicalLock while other threads edit the list. The children must still
// live until the walk ends.
void ResourceLogicalLocation::TakeChildSnapshot(ChildSnapshot& out) {
    os::ScopedLock lock(gLogicalLock);
    if (mbDirty) {
        mChildArray.resize(mChildren.size());
        for (size_t i = 0; i < mChildren.size(); ++i)
            mChildArray[i] = mChildren[i].mpLocation;
        mbDirty = false;
    }
    out.mCount = int32_t(mChildArray.size());
    // Child lists that fit the inline array need no heap memory. mpChildren points into this very
    // snapshot, so a copy of it would still lead to the original.
    if (size_t(out.mCount) > sizeof(out.mInline) / sizeof(out.mInline[0])) {
        out.mMore = mChildArray;
        out.mpChildren = out.mMore.data();
    } else {
        std::copy(mChildArray.begin(), mChildArray.end(), out.mInline);
        out.mpChildren = out.mInline;
    }
}

void ResourceLogicalLocation::Activate() {
    mbActive = true;
    std::vector<ResourceLocationChild> children;
    {
        os::ScopedLock lock(gLogicalLock);
        // Copied so that the children are activated with the lock released. The flag above is set
        // first, so a child added from then on is activated by AddChild even if this copy misses
        // it.
        children = mChildren;
    }
    for (const ResourceLocationChild& c : children)
        c.mpLocation->Activate();
}

// The reverse order of Activate: children first, own flag last, all under the lock, which a
// child's own call takes again.
void ResourceLogicalLocation::Deactivate() {
    os::ScopedLock lock(gLogicalLock);
    for (const ResourceLocationChild& c : mChildren)
        c.mpLocation->Deactivate();
    mbActive = false;
}

bool ResourceLogicalLocation::IsActive() { return mbActive; }

// The logical enumerations: every child is asked, even after one said false.
#define QV_FOR_EACH_CHILD_AND(call)                      \
    ChildSnapshot snapshot;                              \
    TakeChildSnapshot(snapshot);                         \
    bool result = true;                                  \
    for (int32_t i = 0; i < snapshot.mCount; ++i)        \
        result = snapshot.mpChildren[i]->call && result; \
    return result

// The macro puts the call to the left of &&; the other way round a false result would stop later
// children from being asked. Answers true, false, true ask all three and give false.
bool ResourceLogicalLocation::GetResourceAddressesByCRC(ResourceAddressMapByCRC& map, const String* filter) {
    QV_FOR_EACH_CHILD_AND(GetResourceAddressesByCRC(map, filter));
}

bool ResourceLogicalLocation::GetResourceAddresses(ResourceAddressMap& map, const String* filter) {
    QV_FOR_EACH_CHILD_AND(GetResourceAddresses(map, filter));
}

bool ResourceLogicalLocation::GetResourceLocations(ResourceLocationMap& map, const String* filter) {
    QV_FOR_EACH_CHILD_AND(GetResourceLocations(map, filter));
}

bool ResourceLogicalLocation::GetResourceSymbols(Set<Symbol>& set, const String* filter) {
    QV_FOR_EACH_CHILD_AND(GetResourceSymbols(set, filter));
}

bool ResourceLogicalLocation::GetResourceNames(Set<String>& set, const String* filter) {
    QV_FOR_EACH_CHILD_AND(GetResourceNames(set, filter));
}

#undef QV_FOR_EACH_CHILD_AND

ResourceAddress ResourceLogicalLocation::LocateAddress(Symbol name) {
    Ptr<ResourceConcreteLocation> location = LocateConcrete(name);
    if (!location) return ResourceAddress();
    return location->GetAddress().MakeChild(name);
}

// The first child that answers wins, with its whole subtree searched before the next child. A
// plain logical location holds no resources itself, so null here means that none of its children
// has the name.
Ptr<ResourceConcreteLocation> ResourceLogicalLocation::LocateConcrete(Symbol name) {
    ChildSnapshot snapshot;
    TakeChildSnapshot(snapshot);
    for (int32_t i = 0; i < snapshot.mCount; ++i)
        if (Ptr<ResourceConcreteLocation> found = snapshot.mpChildren[i]->LocateConcrete(name)) return found;
    return Ptr<ResourceConcreteLocation>();
}

void ResourceLogicalLocation::AddChild(Symbol entryName, int32_t priority,
                                       ResourceLogicalLocation* location) {
    if (!location) {
        ResourceLog("AddChild: no location to attach under %s", DebugNameTable::Describe(entryName).c_str());
        return;
    }
    // Activated before it is inserted, so a search through an active parent does not meet the
    // child half-way, and outside the lock, like the children in Activate.
    if (IsActive()) location->Activate();
    os::ScopedLock lock(gLogicalLock);
    // After every entry of the same priority, so equal priorities keep their order.
    auto at = std::find_if(mChildren.begin(), mChildren.end(),
                           [priority](const ResourceLocationChild& c) { return c.mPriority < priority; });
    // The list stays sorted from high to low priority. With 10000, 0, 0 a new 5 goes in before the
    // first 0 and a new 0 goes to the end.
    mChildren.insert(at, ResourceLocationChild{entryName, priority, location});
    mbDirty = true;
}

// Entry name and location must both match, and one call removes one entry, so a pair attached
// twice has to be removed twice. The location is deactivated only when an entry was found.
void ResourceLogicalLocation::RemoveChild(Symbol entryName, ResourceLogicalLocation* location) {
    os::ScopedLock lock(gLogicalLock);
    mbDirty = true;
    auto it = std::find_if(mChildren.begin(), mChildren.end(), [&](const ResourceLocationChild& c) {
        return c.mName == entryName && c.mpLocation == location;
    });
    if (it == mChildren.end()) return;
    mChildren.erase(it);
    location->Deactivate();
}

// Appends to three parallel arrays: one child fills the same position in each, in search order,
// provided the arrays were equally long before.
void ResourceLogicalLocation::GetChildren(DCArray<Symbol>& locationNames, DCArray<Symbol>& entryNames,
                                          DCArray<int32_t>& priorities) {
    os::ScopedLock lock(gLogicalLock);
    for (const ResourceLocationChild& c : mChildren) {
        locationNames.PushBack(c.mpLocation->GetName());
        entryNames.PushBack(c.mName);
        priorities.PushBack(c.mPriority);
    }
}

// Unlike RemoveChild this leaves the children active.
void ResourceLogicalLocation::ClearChildren() {
    os::ScopedLock lock(gLogicalLock);
    mChildren.clear();
    mbDirty = true;
}

bool ResourceLogicalLocation::NeedsRefresh() {
    os::ScopedLock lock(gLogicalLock);
    return mbDirty;
}

// The lock covers the lookup only; the plain pointer returned does not keep the location alive.
ResourceLogicalLocation* ResourceLogicalLocation::Find(Symbol name) {
    os::ScopedLock lock(gLogicalLock);
    auto& names = ResourceLocationLists::LogicalNames();
    auto it = names.find(name.GetCRC());
    return it == names.end() ? nullptr : it->second;
}

void ResourceLogicalLocation::GetAllNames(Set<Symbol>& names) {
    os::ScopedLock lock(gLogicalLock);
    for (ResourceLogicalLocation* l = ResourceLocationLists::logical.GetHead(); l;
         l = ResourceLocationLists::NextLogical(l))
        names.insert(l->GetName());
}

void ResourceLogicalLocation::DestroyAll() {
    // Nothing may reach a location being deleted through the root.
    ResourceClearRootLocation();
    {
        os::ScopedLock root(gRootLock);
        gpDefault = nullptr;
    }
    os::ScopedLock lock(gLogicalLock);
    // Every child list is emptied before the first deletion, because the deletions follow the
    // order of this list and would otherwise leave parents pointing at children already gone.
    for (ResourceLogicalLocation* l = ResourceLocationLists::logical.GetHead(); l;
         l = ResourceLocationLists::NextLogical(l))
        ResourceLocationLists::ForgetChildren(l);
    // Concrete locations are in this list too, so the loop ends them as well.
    while (ResourceLogicalLocation* l = ResourceLocationLists::logical.GetHead())
        delete l;  // its destructor unlinks it
}

namespace {

// The result is true with or without a root and whatever the call returned, so callers of the All
// functions learn only from the container they passed.
template <class Call>
bool WithRoot(Call call) {
    if (ResourceLogicalLocation* root = ResourceGetRootLocation()) call(root);
    return true;
}

}  // namespace

bool ResourceLogicalLocation::GetResourceSymbolsAll(Set<Symbol>& set, const String* filter) {
    return WithRoot([&](ResourceLogicalLocation* root) { root->GetResourceSymbols(set, filter); });
}

bool ResourceLogicalLocation::GetResourceNamesAll(Set<String>& set, const String* filter) {
    return WithRoot([&](ResourceLogicalLocation* root) { root->GetResourceNames(set, filter); });
}

bool ResourceLogicalLocation::GetResourceAddressesAll(ResourceAddressMap& map, const String* filter) {
    return WithRoot([&](ResourceLogicalLocation* root) { root->GetResourceAddresses(map, filter); });
}

bool ResourceLogicalLocation::GetResourceAddressesByCRCAll(ResourceAddressMapByCRC& map,
                                                           const String* filter) {
    return WithRoot([&](ResourceLogicalLocation* root) { root->GetResourceAddressesByCRC(map, filter); });
}

bool ResourceLogicalLocation::GetResourceLocationsAll(ResourceLocationMap& map, const String* filter) {
    return WithRoot([&](ResourceLogicalLocation* root) { root->GetResourceLocations(map, filter); });
}

ResourceAddress ResourceLogicalLocation::LocateAddressAll(Symbol name) {
    ResourceLogicalLocation* root = ResourceGetRootLocation();
    return root ? root->LocateAddress(name) : ResourceAddress();
}

// ---------------------------------------------------------------------------
// ResourceConcreteLocation

ResourceConcreteLocation::ResourceConcreteLocation(Symbol name, int32_t listIndex)
    : ResourceLogicalLocation(name), mListIndex(listIndex == 0 ? 0 : 1) {
    // The base constructor has already entered the location among the logical ones. A listIndex
    // other than 0 becomes 1, and FindByAddress searches list 1 only, while Find by name covers
    // both.
    os::ScopedLock lock(gConcreteLock);
    ResourceLocationLists::LinkConcrete(this);
    ResourceLocationLists::ConcreteNames()[name.GetCRC()] = this;
}

ResourceConcreteLocation::~ResourceConcreteLocation() {
    os::ScopedLock lock(gConcreteLock);
    ResourceLocationLists::UnlinkConcrete(this);
    ResourceLocationLists::EraseName(ResourceLocationLists::ConcreteNames(), GetName(), this);
}

namespace {

// The concrete enumerations: the children first, then this location's own
// names where the map has none yet.
template <class MapType, class MakeValue>
bool AddOwnEntries(ResourceConcreteLocation* self, MapType& map, const String* filter, MakeValue makeValue) {
    // Names the children supplied are kept: if a child gave "door.mesh" and this location holds it
    // too, the child's value stays. This matches LocateConcrete, which also prefers children.
    os::ScopedLock lock(gConcreteLock);
    Set<Symbol> own;
    self->GetResourceSymbols(own, filter);
    for (Symbol name : own)
        if (map.find(name) == map.end()) map.emplace(name, makeValue(name));
    return true;
}

}  // namespace

bool ResourceConcreteLocation::GetResourceAddressesByCRC(ResourceAddressMapByCRC& map, const String* filter) {
    ResourceLogicalLocation::GetResourceAddressesByCRC(map, filter);
    return AddOwnEntries(this, map, filter, [this](Symbol name) { return GetAddress().MakeChild(name); });
}

bool ResourceConcreteLocation::GetResourceAddresses(ResourceAddressMap& map, const String* filter) {
    ResourceLogicalLocation::GetResourceAddresses(map, filter);
    return AddOwnEntries(this, map, filter, [this](Symbol name) { return GetAddress().MakeChild(name); });
}

bool ResourceConcreteLocation::GetResourceLocations(ResourceLocationMap& map, const String* filter) {
    ResourceLogicalLocation::GetResourceLocations(map, filter);
    return AddOwnEntries(this, map, filter, [this](Symbol) { return Ptr<ResourceConcreteLocation>(this); });
}

bool ResourceConcreteLocation::GetResourceNames(Set<String>& set, const String* filter) {
    os::ScopedLock lock(gConcreteLock);
    Set<Symbol> own;
    GetResourceSymbols(own, filter);
    for (Symbol name : own)
        set.insert(GetResourceName(name));
    return true;
}

// Children come before the location itself, so what is attached to a concrete location overrides
// its own resources of the same name. The child search runs before gConcreteLock is taken here;
// HasResource runs under it.
Ptr<ResourceConcreteLocation> ResourceConcreteLocation::LocateConcrete(Symbol name) {
    if (Ptr<ResourceConcreteLocation> found = ResourceLogicalLocation::LocateConcrete(name)) return found;
    os::ScopedLock lock(gConcreteLock);
    return HasResource(name) ? Ptr<ResourceConcreteLocation>(this) : Ptr<ResourceConcreteLocation>();
}

bool ResourceConcreteLocation::QueryLocationFlag(const DeleteJobRequest&, JobHandleBase*) { return false; }

bool ResourceConcreteLocation::RenameResource(Symbol, const String&) { return false; }

void ResourceConcreteLocation::SetCacheMode(int32_t) {}

bool ResourceConcreteLocation::IsCacheBusy() { return false; }

Ptr<ResourceConcreteLocation> ResourceConcreteLocation::Find(Symbol name) {
    os::ScopedLock lock(gConcreteLock);
    auto& names = ResourceLocationLists::ConcreteNames();
    auto it = names.find(name.GetCRC());
    return it == names.end() ? Ptr<ResourceConcreteLocation>() : Ptr<ResourceConcreteLocation>(it->second);
}

// Goes through its list newest first, so of two locations with equal addresses the newer is found.
// An empty address is turned away first and cannot match a location whose address is empty too.
Ptr<ResourceConcreteLocation> ResourceConcreteLocation::FindByAddress(const ResourceAddress& address) {
    if (address.IsEmpty()) return Ptr<ResourceConcreteLocation>();
    os::ScopedLock lock(gConcreteLock);
    for (ResourceConcreteLocation* c = ResourceLocationLists::concrete[1].GetHead(); c;
         c = ResourceLocationLists::NextConcrete(c))
        if (c->GetAddress() == address) return Ptr<ResourceConcreteLocation>(c);
    return Ptr<ResourceConcreteLocation>();
}

void ResourceConcreteLocation::GetAllNames(Set<Symbol>& names) {
    os::ScopedLock lock(gConcreteLock);
    for (const auto& list : ResourceLocationLists::concrete)
        for (ResourceConcreteLocation* c = list.GetHead(); c; c = ResourceLocationLists::NextConcrete(c))
            names.insert(c->GetName());
}

// The hook is told as soon as the stream is open, not when its content is committed, and not at
// all when no stream could be made.
Ptr<DataStream> ResourceConcreteLocation::OpenResource(ResourceConcreteLocation* location, const String& name,
                                                       int32_t mode) {
    if (!location) return Ptr<DataStream>();
    Ptr<DataStream> stream = location->CreateStream(name, mode);
    if (stream && gpOpenedHook) gpOpenedHook(location->GetAddress().MakeChild(Symbol(name)));
    return stream;
}

// The set extra begins as everything in the destination and loses each name that was copied;
// deleteExtra removes the rest. Copying a and b onto a destination holding a and c returns 2 and
// leaves c in extra.
uint32_t ResourceConcreteLocation::MirrorTo(ResourceConcreteLocation* destination,
                                            ResourceConcreteLocation* source, bool deleteExtra) {
    if (!destination || !source) return 0;
    Set<Symbol> extra;
    destination->GetResourceSymbols(extra, nullptr);
    Set<String> names;
    source->GetResourceNames(names, nullptr);
    uint32_t count = 0;
    for (const String& name : names) {
        const Symbol symbol(name);
        Ptr<DataStream> from = source->OpenStream(symbol, kResourceStreamRead, 0);
        if (!from) continue;
        Ptr<DataStream> to = OpenResource(destination, name, kResourceStreamWrite);
        if (!to) continue;
        // A copy counts once it has replaced the old resource whole.
        if (DataStream::CopyAllAndCommit(from, to) > 0) {
            ++count;
            extra.erase(symbol);
        }
    }
    if (deleteExtra)
        for (Symbol name : extra)
            destination->DeleteResource(name);
    return count;
}

void ResourceConcreteLocation::SetDefaultLocation(ResourceConcreteLocation* location) {
    os::ScopedLock lock(gRootLock);
    gpDefault = location;
}

Ptr<ResourceConcreteLocation> ResourceConcreteLocation::GetDefaultLocation() {
    os::ScopedLock lock(gRootLock);
    return Ptr<ResourceConcreteLocation>(gpDefault);
}

void ResourceConcreteLocation::SetResourceOpenedHook(ResourceOpenedHook hook) {
    // Null puts the handle table's hook back instead of switching the hook off.
    gpOpenedHook = hook ? hook : &HandleObjectTable::OnResourceOpened;
}

// ---------------------------------------------------------------------------
// The root and the mounts

void ResourceCreateRootLocation() {
    // A second call changes nothing. The lock orders the writers, so a relaxed load will do; the
    // release store pairs with the acquire load in ResourceGetRootLocation, which thus sees a
    // fully constructed location.
    os::ScopedLock lock(gRootLock);
    if (!gpRoot.load(std::memory_order_relaxed))
        gpRoot.store(new ResourceLogicalLocation(kRootName), std::memory_order_release);
}

void ResourceClearRootLocation() {
    os::ScopedLock lock(gRootLock);
    // Only forgets the root: the location stays in the logical list, and DestroyAll deletes it
    // from there.
    gpRoot.store(nullptr, std::memory_order_release);
}

ResourceLogicalLocation* ResourceGetRootLocation() { return gpRoot.load(std::memory_order_acquire); }

Ptr<ResourceConcreteLocation> ResourceFindConcreteLocation(Symbol name) {
    ResourceLogicalLocation* root = ResourceGetRootLocation();
    return root ? root->LocateConcrete(name) : Ptr<ResourceConcreteLocation>();
}

Ptr<ResourceConcreteLocation> ResourceFindConcreteLocation(const ResourceAddress& address) {
    const Symbol name = address.GetName();
    return name.IsEmpty() ? Ptr<ResourceConcreteLocation>() : ResourceFindConcreteLocation(name);
}

bool ResourceExistsInRoot(Symbol name) {
    // Held for the whole search, so ResourceClearRootLocation waits until it has ended.
    os::ScopedLock lock(gRootLock);
    ResourceLogicalLocation* root = gpRoot.load(std::memory_order_acquire);
    return root && root->LocateConcrete(name);
}

namespace {

// The set `setName` maps the platform's location into a new logical location
// `logicalName` and is enabled, which attaches the location there under the
// set's name with priority 0.
void Mount(const Ptr<ResourceConcreteLocation>& location, const char* setName, const char* logicalName) {
    auto* set = new ResourcePatchSet();
    set->SetName(Symbol(setName));
    set->AddMapping(location->GetName(), Symbol(logicalName));
    // Not kept here, since the constructor enters the location in the lists and DestroyAll deletes
    // it. It has to exist before Enable, which attaches the mapped location to it.
    new ResourceLogicalLocation(Symbol(logicalName));
    if (!set->Enable(false, false)) ResourceLog("mount: the set %s could not be enabled", setName);
}

}  // namespace

void ResourceMountUserData(Ptr<ResourceConcreteLocation> location) {
    if (!location) {
        ResourceLog("ResourceMountUserData: no user-data location");
        return;
    }
    location->SetHoldsInstalledContent(false);
    Mount(location, "User Data", "<User>");
    ResourceLogicalLocation* root = ResourceGetRootLocation();
    if (!root) {
        ResourceLog("ResourceMountUserData: there is no root location to attach <User> to");
        return;
    }
    // Children are searched from high priority to low, so 10000 puts user data ahead of root
    // entries with smaller numbers. Find returns the location Mount has just made, the newest of
    // its name.
    root->AddChild(Symbol("User"), 10000, ResourceLogicalLocation::Find(Symbol("<User>")));
}

void ResourceMountTempSpace(Ptr<ResourceConcreteLocation> location) {
    if (!location) {
        ResourceLog("ResourceMountTempSpace: no temp location");
        return;
    }
    location->SetHoldsInstalledContent(false);
    // Not attached to the root here, unlike user data, so this mount alone does not let a search
    // by resource name reach temp files; the logical location is found by its own name.
    Mount(location, "Temp Space", "<Temp>");
}

void ResourceShutdownLocations() {
    // Forgotten under the root lock, the root lets a search in progress end
    // first and no later search reach the locations deleted below.
    ResourceClearRootLocation();
    // Sets name locations; they go first.
    ResourcePatchSet::DestroyAll();
    ResourceLogicalLocation::DestroyAll();
    // Last, after the locations that may still use a directory while they are being deleted.
    ResourceDirectory::ReleaseAll();
}
