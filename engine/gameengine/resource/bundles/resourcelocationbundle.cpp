// ResourceConcreteLocation_Bundle: naming and finding a bundle's location,
// reaching the bundle through the object cache, and answering from its
// entry table.
#include "gameengine/resource/bundles/resourcelocationbundle.h"

#include <cstring>
#include <mutex>

#include "gameengine/core/handles/handle.h"
#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/meta/system/description/metaclassdescription.h"
#include "gameengine/resource/tree/objcachemgr.h"
#include "gameengine/resource/bundles/resourcebundle.h"

namespace {

// Bundles are attached on the main thread, but a search and a creation of
// the same name never interleave.
std::mutex gCreateLock;

}  // namespace

// The bundle of the location for one operation: its record is locked
// (so the cache keeps it) and stamped, and it is loaded when it is not.
class ResourceConcreteLocation_Bundle::Reach {
public:
    explicit Reach(const ResourceConcreteLocation_Bundle& location) {
        // Looks the record up by the address kept at construction, so each operation starts from
        // the object cache and no bundle pointer is held between calls.
        ObjCacheMgr::RetrieveObject(mHandle, location.mBundleAddress,
                                    GetMetaClassDescription<ResourceBundle>());
        mpInfo = mHandle.GetObjectInfo();
        if (!mpInfo) return;
        // The lock comes before the load and before the bundle pointer is read, so the object
        // cannot be dropped between loading and use.
        mpInfo->AdjustLockCount(1);
        mpInfo->mLastUsedFrame.store(gCurrentFrame.load(std::memory_order_relaxed),
                                     std::memory_order_relaxed);
        // A record with no object name is not loaded here: its bundle is either already in memory
        // or the Reach tests false.
        if (!mpInfo->GetLoadedObject() && !mpInfo->mObjectName.IsEmpty()) mpInfo->EnsureIsLoaded();
        mpBundle = static_cast<ResourceBundle*>(mpInfo->GetLoadedObject());
    }
    ~Reach() {
        // Tests the record, not the bundle: the count was raised even when loading gave no bundle,
        // and must be lowered then too.
        if (mpInfo) mpInfo->AdjustLockCount(-1);
    }
    // A copy would lower the lock count a second time for a single raise.
    Reach(const Reach&) = delete;
    Reach& operator=(const Reach&) = delete;

    // Unchecked, so callers test the Reach first; it is null when there is no record or no loaded
    // object.
    ResourceBundle* operator->() const { return mpBundle; }
    explicit operator bool() const { return mpBundle != nullptr; }
    HandleObjectInfo* GetInfo() const { return mpInfo; }

private:
    // Destroyed only after the destructor body has run, so the lock count is given back while the
    // handle is still set.
    HandleBase mHandle;
    HandleObjectInfo* mpInfo = nullptr;
    ResourceBundle* mpBundle = nullptr;
};

// With no holder, a bundle named "12345" gives "<Cache>/12345/"; with one, the holder's own name
// replaces "<Cache>/".
Symbol ResourceConcreteLocation_Bundle::MakeLocationName(HandleLocation* holder, const String& bundleName) {
    Symbol name = holder ? ResourceConcreteLocation::Of(holder)->GetName() : Symbol("<Cache>/");
    name.Concat(bundleName.c_str());
    name.Concat("/");
    return name;
}

Ptr<ResourceConcreteLocation> ResourceConcreteLocation_Bundle::FindOrCreate(ResourceBundle* bundle,
                                                                            HandleObjectInfo* info) {
    if (!bundle || !info) return Ptr<ResourceConcreteLocation>();
    const Ptr<HandleLocation> holder = info->GetLocation();
    // A bundle without a holder is named by its memory address in decimal, which keeps two such
    // bundles apart while both live. The location name is built from mName, so this comes first.
    if (holder)
        bundle->mName = ResourceConcreteLocation::Of(holder.get())->GetResourceName(info->mObjectName);
    else
        bundle->mName = String(static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(bundle)));
    const Symbol name = MakeLocationName(holder.get(), bundle->mName);

    std::lock_guard<std::mutex> lock(gCreateLock);
    // An existing location is returned as it is, with the bundle address it was created with.
    if (Ptr<ResourceConcreteLocation> found = ResourceConcreteLocation::Find(name)) return found;
    // Registered by the base constructor; it lives until the locations are destroyed.
    return Ptr<ResourceConcreteLocation>(
        new ResourceConcreteLocation_Bundle(name, info->GetResourceAddress().Resolve()));
}

ResourceConcreteLocation_Bundle::ResourceConcreteLocation_Bundle(Symbol name,
                                                                 const ResourceAddress& bundleAddress)
    : ResourceConcreteLocation(name, 1),
      mBundleAddress(bundleAddress),
      mLocationAddress(bundleAddress.MakeSubLocation(eResourceAddress_Bundle)) {}

ResourceConcreteLocation_Bundle::~ResourceConcreteLocation_Bundle() = default;

bool ResourceConcreteLocation_Bundle::GetResourceSymbols(Set<Symbol>& set, const String* filter) {
    MetaClassDescription* type = nullptr;
    if (filter) {
        // Only "*.<extension>" patterns, naming a registered class.
        if (filter->size() < 3 || std::strncmp(filter->c_str(), "*.", 2) != 0) return false;
        // Skips the "*.", so "*.abc" looks up "abc". An unknown extension has to stop here,
        // because a null type is also what a call without a filter passes on.
        type = MetaClassDescription::FindByExtension(filter->c_str() + 2);
        if (!type) return false;
    }
    // Made only after the filter is accepted, so a bad pattern never causes a load.
    Reach bundle(*this);
    if (!bundle) return false;
    bundle->GetResourceNames(set, type);
    return true;
}

bool ResourceConcreteLocation_Bundle::HasResource(Symbol name) {
    Reach bundle(*this);
    return bundle && bundle->HasResource(name);
}

// Goes through HasResource, so merely asking for access can load the bundle.
int32_t ResourceConcreteLocation_Bundle::GetResourceAccess(Symbol name) { return HasResource(name) ? 3 : 0; }

bool ResourceConcreteLocation_Bundle::SetResourceAccess(Symbol, int32_t) { return false; }

bool ResourceConcreteLocation_Bundle::MakeResourceWritable(Symbol) { return false; }

bool ResourceConcreteLocation_Bundle::QueryResourceFlag(Symbol, int32_t, void*) { return false; }

// The holder first describes the bundle itself; then the size is replaced by the entry's and the
// offset is added to. A holder offset of 1000 and an entry offset of 200 give 1200. With no
// holder, the caller's mOffset is the base. When the entry has no stored range, info stays
// untouched.
bool ResourceConcreteLocation_Bundle::GetResourceInfo(Symbol name, ResourceInfo& info) {
    Reach bundle(*this);
    uint32_t offset = 0, size = 0;
    if (!bundle || !bundle->GetStoredRange(name, &offset, &size)) return false;
    if (const Ptr<HandleLocation> holder = bundle.GetInfo()->GetLocation())
        ResourceConcreteLocation::Of(holder.get())->GetResourceInfo(bundle.GetInfo()->mObjectName, info);
    info.mSize = size;
    info.mOffset += offset;
    return true;
}

String ResourceConcreteLocation_Bundle::GetResourceName(Symbol name) {
    Reach bundle(*this);
    return bundle ? bundle->GetResourceNameText(name) : String();
}

Ptr<DataStream> ResourceConcreteLocation_Bundle::OpenStream(Symbol name, int32_t mode, int32_t) {
    if (mode != kResourceStreamRead) return Ptr<DataStream>();
    Reach bundle(*this);
    if (!bundle) return Ptr<DataStream>();
    // A worker never waits on the job callbacks: it reads what the last
    // locked install left.
    if (Thread::IsMainThread()) bundle->WaitForPendingJob();
    // The entry's name serves twice: to find the entry, and as the child of the bundle
    // sub-location that becomes the stream's address.
    return bundle->OpenResourceStream(name, mLocationAddress.MakeChild(name));
}

// Changes the bundle itself, so it belongs on the main thread; false when the bundle cannot be
// reached.
bool ResourceConcreteLocation_Bundle::DeleteResource(Symbol name) {
    Reach bundle(*this);
    return bundle && bundle->RemoveResource(name);
}

// Entries are not written through the location: they join the table through the bundle's own
// calls, such as AddResource, and are serialized when it is written.
Ptr<DataStream> ResourceConcreteLocation_Bundle::CreateStream(const String&, int32_t) {
    return Ptr<DataStream>();
}
