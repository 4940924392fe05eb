// Resource locations: logical locations searched by priority, concrete
// locations that hold resources, the root "<>" and the user and temp mounts.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "gameengine/core/data/datestamp.h"
#include "gameengine/core/handles/handlelocation.h"
#include "gameengine/core/containers/linkedlist.h"
#include "gameengine/core/handles/ptr.h"
#include "gameengine/core/handles/resourceaddress.h"
#include "gameengine/core/base/string.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/meta/system/containers/dcarray.h"
#include "gameengine/meta/system/containers/map.h"
#include "gameengine/meta/system/handles/resourcemeta.h"
#include "gameengine/meta/system/containers/set.h"
#include "gameengine/stream/datastream.h"
#include "gameengine/stream/resourcestreams.h"

class JobHandleBase;
class ResourceConcreteLocation;
struct DeleteJobRequest;
class ResourceLogicalLocation;

// Counts without deleting: locations live until ResourceLogicalLocation::DestroyAll.
void PtrModifyRefCount(ResourceConcreteLocation* location, int delta);

// Filled by GetResourceInfo; callers zero it (and preset mStreamKind -1) first.
struct ResourceInfo {
    uint64_t mSize = 0;
    uint64_t mOffset = 0;  // of the data inside a containing file
    int32_t mStreamKind = -1;
    DateStamp mCreated;
    DateStamp mModified;
};

QV_META_TYPE_NAME(ResourceConcreteLocation, "class ResourceConcreteLocation");
QV_DECLARE_CONTAINER(Map<Symbol, Ptr<ResourceConcreteLocation>>);

using ResourceAddressMapByCRC = Map<Symbol, ResourceAddress, ResourceAddress::CompareCRC>;
using ResourceAddressMap = Map<Symbol, ResourceAddress>;
using ResourceLocationMap = Map<Symbol, Ptr<ResourceConcreteLocation>>;

// One child of a logical location.
struct ResourceLocationChild {
    Symbol mName;  // the name it was attached under
    int32_t mPriority;
    ResourceLogicalLocation* mpLocation;  // not owned
};

// A named node whose children are searched in priority order (higher first;
// equal priorities in the order they were attached). Filters are wildcard
// patterns (null: every name). Any thread may search and enumerate; children
// are called from a snapshot taken under the logical-location lock.
class ResourceLogicalLocation : public ListNode<ResourceLogicalLocation> {
public:
    explicit ResourceLogicalLocation(Symbol name);
    ResourceLogicalLocation(const ResourceLogicalLocation&) = delete;
    ResourceLogicalLocation& operator=(const ResourceLogicalLocation&) = delete;
    virtual ~ResourceLogicalLocation();

    virtual void Activate();
    virtual void Deactivate();
    virtual bool IsActive();
    // The enumerations ask every child and answer the AND of their results;
    // the first holder of a name in search order keeps it.
    virtual bool GetResourceAddressesByCRC(ResourceAddressMapByCRC& map, const String* filter);
    // Specified with no engine user named.
    virtual bool GetResourceAddresses(ResourceAddressMap& map, const String* filter);
    virtual bool GetResourceLocations(ResourceLocationMap& map, const String* filter);
    virtual bool GetResourceSymbols(Set<Symbol>& set, const String* filter);
    virtual bool GetResourceNames(Set<String>& set, const String* filter);
    // The address of the name inside the first concrete location holding it.
    virtual ResourceAddress LocateAddress(Symbol name);
    virtual Ptr<ResourceConcreteLocation> LocateConcrete(Symbol name);

    // A child attached to an active location is activated first.
    void AddChild(Symbol entryName, int32_t priority, ResourceLogicalLocation* location);
    // Removes the first entry of that name and location and deactivates it.
    void RemoveChild(Symbol entryName, ResourceLogicalLocation* location);
    // For every entry in search order: the child's own name, the entry name, the priority.
    // Specified with no engine user named.
    void GetChildren(DCArray<Symbol>& locationNames, DCArray<Symbol>& entryNames,
                     DCArray<int32_t>& priorities);
    // Forgets the children without deactivating them.
    // Specified with no engine user named.
    void ClearChildren();
    // True while the child array waits to be rebuilt after a change.
    bool NeedsRefresh();

    Symbol GetName() const { return mName; }

    // The location recorded under the name (the newest of that name).
    static ResourceLogicalLocation* Find(Symbol name);
    // Specified with no engine user named.
    static void GetAllNames(Set<Symbol>& names);
    // Deletes every location (engine shutdown).
    static void DestroyAll();

    // The root's enumerations and search.
    static bool GetResourceSymbolsAll(Set<Symbol>& set, const String* filter);
    static bool GetResourceNamesAll(Set<String>& set, const String* filter);
    // Specified with no engine user named.
    static bool GetResourceAddressesAll(ResourceAddressMap& map, const String* filter);
    // Specified with no engine user named.
    static bool GetResourceAddressesByCRCAll(ResourceAddressMapByCRC& map, const String* filter);
    static bool GetResourceLocationsAll(ResourceLocationMap& map, const String* filter);
    // Specified with no engine user named.
    static ResourceAddress LocateAddressAll(Symbol name);

protected:
    // The children in search order, copied under the logical-location lock
    // (on the stack for up to 32), so they are called without it.
    struct ChildSnapshot {
        ResourceLogicalLocation* mInline[32];
        std::vector<ResourceLogicalLocation*> mMore;
        ResourceLogicalLocation** mpChildren = mInline;
        int32_t mCount = 0;
    };
    void TakeChildSnapshot(ChildSnapshot& out);

private:
    friend struct ResourceLocationLists;

    Symbol mName;
    std::vector<ResourceLocationChild> mChildren;  // ordered by priority, descending
    bool mbDirty = false;
    std::vector<ResourceLogicalLocation*> mChildArray;  // rebuilt after a change
    std::atomic<bool> mbActive{false};
};

// A logical location that also holds resources. The concrete enumerations
// ask the children first and add this location's own names where the map
// does not have them yet; the search asks the children before itself.
// List 1 of its links: the concrete-location lists.
class ResourceConcreteLocation : public ResourceLogicalLocation,
                                 public ListNode<ResourceConcreteLocation, 1>,
                                 public HandleLocation {
public:
    // Every location kind of the engine uses list 1.
    ResourceConcreteLocation(Symbol name, int32_t listIndex = 1);
    ~ResourceConcreteLocation() override;

    bool GetResourceAddressesByCRC(ResourceAddressMapByCRC& map, const String* filter) override;
    // Specified with no engine user named.
    bool GetResourceAddresses(ResourceAddressMap& map, const String* filter) override;
    bool GetResourceLocations(ResourceLocationMap& map, const String* filter) override;
    bool GetResourceSymbols(Set<Symbol>& set, const String* filter) override = 0;
    // This location's own names (children are not asked).
    bool GetResourceNames(Set<String>& set, const String* filter) override;
    Ptr<ResourceConcreteLocation> LocateConcrete(Symbol name) override;

    // The location's own address, held for its whole life.
    const ResourceAddress& GetAddress() override = 0;
    bool NeedsRefresh() override { return ResourceLogicalLocation::NeedsRefresh(); }
    virtual bool HasResource(Symbol name) = 0;
    // Bits: 1 readable, 2 writable; 0 when absent.
    virtual int32_t GetResourceAccess(Symbol name) = 0;
    virtual bool SetResourceAccess(Symbol name, int32_t bits) = 0;
    virtual bool MakeResourceWritable(Symbol name) = 0;
    virtual bool QueryResourceFlag(Symbol name, int32_t flag, void* data) = 0;
    virtual bool GetResourceInfo(Symbol name, ResourceInfo& info) = 0;
    virtual String GetResourceName(Symbol name) = 0;
    virtual Ptr<DataStream> OpenStream(Symbol name, int32_t mode, int32_t flags) = 0;
    virtual bool DeleteResource(Symbol name) = 0;
    // Asked before a delete job is made for one of this location's
    // resources: a kind that deletes in its own way fills *handle with the
    // job doing it and answers true. Every kind answers false.
    virtual bool QueryLocationFlag(const DeleteJobRequest& request, JobHandleBase* handle);
    // True when the location holds installed game content, the only kind
    // compiled scripts are taken from; the user and temp mounts and download
    // folders do not.
    virtual bool HoldsInstalledContent() { return false; }
    virtual void SetHoldsInstalledContent(bool) {}
    virtual bool RenameResource(Symbol name, const String& newName);
    virtual void SetCacheMode(int32_t mode);
    virtual bool IsCacheBusy();
    // Opens for writing, creating the resource when absent; a stream opened
    // to replace a resource takes its place when committed.
    virtual Ptr<DataStream> CreateStream(const String& name, int32_t mode) = 0;

    // The concrete location a handle record holds (every place is one).
    static ResourceConcreteLocation* Of(HandleLocation* location) {
        return static_cast<ResourceConcreteLocation*>(location);
    }
    static Ptr<ResourceConcreteLocation> Of(const Ptr<HandleLocation>& location) {
        return Of(location.get());
    }

    static Ptr<ResourceConcreteLocation> Find(Symbol name);
    // The first location of list 1 whose own address equals the address.
    static Ptr<ResourceConcreteLocation> FindByAddress(const ResourceAddress& address);
    // Specified with no engine user named.
    static void GetAllNames(Set<Symbol>& names);
    // CreateStream, then lets a cached handle of the new address look its
    // location up again (through the opened hook, the handle table's unless
    // one is set).
    static Ptr<DataStream> OpenResource(ResourceConcreteLocation* location, const String& name, int32_t mode);
    // Copies every resource of the source into the destination (committing
    // each copy); with deleteExtra, removes the destination's others.
    // Returns the count copied.
    // Specified with no engine user named.
    static uint32_t MirrorTo(ResourceConcreteLocation* destination, ResourceConcreteLocation* source,
                             bool deleteExtra);
    static void SetDefaultLocation(ResourceConcreteLocation* location);
    // Specified with no engine user named.
    static Ptr<ResourceConcreteLocation> GetDefaultLocation();

    // Called by OpenResource with the address of a resource just opened;
    // null restores the handle table's (tests only replace it).
    using ResourceOpenedHook = void (*)(const ResourceAddress& address);
    // Test double's entry: the engine never calls this; tests inject a hook in place of the handle table's.
    static void SetResourceOpenedHook(ResourceOpenedHook hook);

private:
    friend struct ResourceLocationLists;

    int32_t mListIndex;
};

inline void PtrModifyRefCount(ResourceConcreteLocation* location, int delta) {
    location->ModifyRefCount(delta);
}

// The root "<>", set and cleared under the root lock and read without it; it
// is absent before ResourceCreateRootLocation and after shutdown, and
// searches then find nothing.
void ResourceCreateRootLocation();
// Forgets the root (engine shutdown); DestroyAll deletes it.
void ResourceClearRootLocation();
ResourceLogicalLocation* ResourceGetRootLocation();
Ptr<ResourceConcreteLocation> ResourceFindConcreteLocation(Symbol name);
// The same for the address's resource name (null for a location address).
Ptr<ResourceConcreteLocation> ResourceFindConcreteLocation(const ResourceAddress& address);
// The whole search runs under the root lock.
bool ResourceExistsInRoot(Symbol name);

// The platform's user-data location "<User>/" is mapped by the resource set
// "User Data" into a new logical location "<User>" and the set enabled;
// "<User>" is attached to the root as "User" with priority 10000. The temp
// location "<Temp>/" goes under "<Temp>" through the set "Temp Space";
// "<Temp>" stays off the root: temp files are reached as logical:<Temp>/name.
void ResourceMountUserData(Ptr<ResourceConcreteLocation> location);
void ResourceMountTempSpace(Ptr<ResourceConcreteLocation> location);

// Engine shutdown: deletes every resource set, forgets the root and the
// default location (under the root lock, so a search in progress ends
// first), deletes every location and releases the registered directories.
void ResourceShutdownLocations();
