// Resource directories: ResourceDirectory (a flat collection of named files),
// the registry of directories by folder address, and the directory location.
#include "gameengine/resource/tree/resourcedirectory.h"

#include <map>
#include <vector>

#include "gameengine/core/text/debugnametable.h"
#include "gameengine/resource/tree/resourcedirectorylinux.h"
#include "platform/os/sync.h"

namespace {

// The registry: directories by folder address, and the references that keep
// them alive until shutdown.
struct Registry {
    // Holds no reference: an entry stays valid because the directory's destructor removes it
    // through Unregister.
    std::map<ResourceAddress, ResourceDirectory*> byAddress;
    std::vector<Ptr<ResourceDirectory>> keepAlive;
};

// Guards both members of Registry. Constant initialization makes it usable by static constructors
// that run before any dynamic initialization.
constinit os::CriticalSection gRegistryLock{4000};

Registry& GetRegistry() {
    static auto* registry = new Registry;  // outlives every directory
    return *registry;
}

// The caller holds gRegistryLock. The key is the directory's own address, which can differ from
// the one a caller looked up; an entry already there is replaced, while the older directory stays
// alive through keepAlive.
void Record(ResourceDirectory* directory) {
    Registry& r = GetRegistry();
    r.keepAlive.push_back(Ptr<ResourceDirectory>(directory));
    r.byAddress[directory->GetAddress()] = directory;
}

}  // namespace

// ---------------------------------------------------------------------------
// ResourceDirectory

ResourceDirectory::ResourceDirectory(const String& path)
    : mPath(path), mAddress(path, eResourceAddress_File) {}

ResourceDirectory::~ResourceDirectory() { Unregister(this); }

// The registry's key does not follow the change. Unregister looks up the current address, so a
// registered directory must be unregistered before this call, or its old entry would stay behind.
void ResourceDirectory::Repoint(const String& path) {
    mPath = path;
    mAddress = ResourceAddress(path, eResourceAddress_File);
}

void ResourceDirectory::ModifyRefCount(int delta) {
    // fetch_add returns the count before the change, so delta is added again to get the new one: 1
    // with delta -1 gives 0 and deletes. Only the call that reaches 0 deletes, and acquire-release
    // ordering makes the other threads' earlier writes visible to it.
    if (mRefCount.fetch_add(delta, std::memory_order_acq_rel) + delta == 0) delete this;
}

void ResourceDirectory::Refresh() {}

bool ResourceDirectory::DeleteAllResources() {
    Set<String> names;
    GetResourceNames(names, nullptr);
    bool result = true;
    // The names were collected beforehand, so deleting does not disturb the listing.
    // DeleteResource stands left of && so that one failure does not stop the remaining deletions.
    for (const String& name : names)
        result = DeleteResource(Symbol(name)) && result;
    return result;
}

// Depth-first walk. The filter applies at each level, so folders below one that the listing leaves
// out are not reached. Each folder visited is also registered and thus lives until ReleaseAll.
bool ResourceDirectory::GetAllSubdirectoryNames(Set<String>& paths, const String* filter) {
    Set<String> children;
    if (!GetSubdirectoryNames(children, filter)) return false;
    bool result = true;
    for (const String& child : children) {
        Ptr<ResourceDirectory> directory = GetOrCreate(child, false);
        if (!directory) {
            result = false;
            continue;
        }
        paths.insert(directory->GetPath());
        // The recursive call comes first so that it runs even after an earlier failure; the paths
        // found so far are kept when the result is false.
        result = directory->GetAllSubdirectoryNames(paths, filter) && result;
    }
    return result;
}

bool ResourceDirectory::RenameResource(Symbol, const String&) { return false; }

bool ResourceDirectory::CopyResource(Symbol source, const String& target, bool replace) {
    // Copying a resource onto itself succeeds without opening a stream, even when replace is
    // false.
    if (Symbol(target) == source) return true;
    if (HasResource(Symbol(target)) && !replace) return false;
    // The source is opened before the target is created, so a source that cannot be opened leaves
    // the target alone.
    Ptr<DataStream> from = OpenStream(source, kResourceStreamRead, 0);
    if (!from) return false;
    Ptr<DataStream> to = CreateStream(target, kResourceStreamWrite);
    if (!to) return false;
    // An empty, failed or cut-off copy is never committed, so the target keeps what it held.
    return DataStream::CopyAllAndCommit(from, to) > 0;
}

Ptr<ResourceDirectory> ResourceDirectory::GetOrCreate(const String& path, bool createFolders) {
    const ResourceAddress address(path, eResourceAddress_File);
    // Held across both lookup and creation, so two threads asking for the same folder cannot each
    // create a directory. For a registered folder createFolders has no effect.
    os::ScopedLock lock(gRegistryLock);
    Registry& r = GetRegistry();
    if (auto it = r.byAddress.find(address); it != r.byAddress.end())
        return Ptr<ResourceDirectory>(it->second);
    Ptr<ResourceDirectory> directory = ResourceDirectory_Linux::Create(path, createFolders);
    // A failed creation is not recorded, so a later call tries again.
    if (directory) Record(directory.get());
    return directory;
}

Ptr<ResourceDirectory> ResourceDirectory::FindByAddress(const ResourceAddress& address) {
    os::ScopedLock lock(gRegistryLock);
    Registry& r = GetRegistry();
    auto it = r.byAddress.find(address);
    return it == r.byAddress.end() ? Ptr<ResourceDirectory>() : Ptr<ResourceDirectory>(it->second);
}

void ResourceDirectory::Register(ResourceDirectory* directory) {
    if (!directory) return;
    os::ScopedLock lock(gRegistryLock);
    // When the address is taken, the registry keeps no reference to the new directory, whose life
    // then depends on its other holders.
    if (GetRegistry().byAddress.count(directory->GetAddress()) == 0) Record(directory);
}

// Removes only the address entry. The reference in keepAlive remains, so a directory unregistered
// by hand still lives, and is still refreshed, until ReleaseAll.
void ResourceDirectory::Unregister(ResourceDirectory* directory) {
    os::ScopedLock lock(gRegistryLock);
    Registry& r = GetRegistry();
    // A newer directory recorded under the same address keeps its entry.
    auto it = r.byAddress.find(directory->GetAddress());
    if (it != r.byAddress.end() && it->second == directory) r.byAddress.erase(it);
}

void ResourceDirectory::RefreshAll() {
    std::vector<Ptr<ResourceDirectory>> directories;
    {
        os::ScopedLock lock(gRegistryLock);
        // The copy lets Refresh run without the lock, and its references keep the directories
        // alive even if ReleaseAll runs meanwhile.
        directories = GetRegistry().keepAlive;
    }
    for (const Ptr<ResourceDirectory>& d : directories)
        d->Refresh();
}

void ResourceDirectory::ReleaseAll() {
    std::vector<Ptr<ResourceDirectory>> released;
    {
        os::ScopedLock lock(gRegistryLock);
        // Swapped out so that the destructors run after the lock is released; each takes it again
        // in Unregister. Directories still held elsewhere keep their address entry and can still
        // be found.
        released.swap(GetRegistry().keepAlive);
    }
    released.clear();  // directories no one else holds go now
}

// ---------------------------------------------------------------------------
// ResourceConcreteLocation_Directory

Ptr<ResourceConcreteLocation> ResourceConcreteLocation_Directory::Create(
    Symbol name, const Ptr<ResourceDirectory>& directory) {
    if (Ptr<ResourceConcreteLocation> existing = ResourceConcreteLocation::Find(name)) return existing;
    if (!directory) return Ptr<ResourceConcreteLocation>();
    return Ptr<ResourceConcreteLocation>(new ResourceConcreteLocation_Directory(name, directory));
}

Ptr<ResourceConcreteLocation> ResourceConcreteLocation_Directory::CreateForPath(Symbol name,
                                                                                const String& path,
                                                                                bool createFolders) {
    // Checked before GetOrCreate, so a name already bound neither creates folders nor registers a
    // directory.
    if (Ptr<ResourceConcreteLocation> existing = ResourceConcreteLocation::Find(name)) return existing;
    return Create(name, ResourceDirectory::GetOrCreate(path, createFolders));
}

String ResourceConcreteLocation_Directory::PlaceOf(ResourceConcreteLocation* location) {
    if (!location) return String();
    auto* folder = dynamic_cast<ResourceConcreteLocation_Directory*>(location);
    if (folder && folder->GetDirectory()) return folder->GetDirectory()->GetPath();
    return DebugNameTable::Describe(location->GetName());
}

bool ResourceConcreteLocation_Directory::GetResourceAddressesByCRC(ResourceAddressMapByCRC& map,
                                                                   const String* filter) {
    // The base class fills the map first, and its entries win over this folder's in the loop
    // below. They stay in the map even when the folder's listing fails.
    ResourceLogicalLocation::GetResourceAddressesByCRC(map, filter);
    Set<String> names;
    if (!mpDirectory->GetResourceNames(names, filter)) return false;
    const ResourceAddress& address = mpDirectory->GetAddress();
    for (const String& name : names) {
        const Symbol symbol(name);
        if (map.find(symbol) == map.end()) map.emplace(symbol, address.MakeChild(symbol));
    }
    return true;
}

bool ResourceConcreteLocation_Directory::GetResourceSymbols(Set<Symbol>& set, const String* filter) {
    Set<String> names;
    const bool result = mpDirectory->GetResourceNames(names, filter);
    // Names gathered before a failed listing are still added; only the result reports the failure.
    for (const String& name : names)
        set.insert(Symbol(name));
    return result;
}

bool ResourceConcreteLocation_Directory::GetResourceNames(Set<String>& set, const String* filter) {
    return mpDirectory->GetResourceNames(set, filter);
}

bool ResourceConcreteLocation_Directory::MakeResourceWritable(Symbol name) {
    // An absent resource gives false without reaching SetResourceAccess.
    return HasResource(name) && SetResourceAccess(name, 2);
}
