// Archive locations: ResourceLocation_QVArchive (an archive as a concrete
// location of the resource tree, with its cache mode), the list of every
// archive location, and ResourceDirectory_QVArchive (a directory view of an
// archive).
#include "gameengine/resource/archives/resourcelocationqvarchive.h"

#include <vector>

#include "gameengine/core/containers/linkedlist.h"

// Every archive location, in the order they were made. Locations are made
// and released on the main thread, but names are looked up from loading
// threads too, so the list has a lock of its own; nothing else is called
// while it is held.
struct ArchiveLocationList {
    using List = LinkedList<ResourceLocation_QVArchive>;
    // Both statics are constant-initialized, so they are ready before any constructor of a static
    // object runs, whichever source file that object is in.
    static inline constinit os::CriticalSection lock{4000};
    static inline constinit List list;  // oldest at the head

    // Create calls this only after the constructor has returned, so a walk of the list never meets
    // a half-built location. Adding at the tail is what keeps the list oldest first.
    static void Link(ResourceLocation_QVArchive* l) {
        os::ScopedLock guard(lock);
        list.AddTail(l);
    }
    // Nothing for a location that is not linked.
    static void Unlink(ResourceLocation_QVArchive* l) {
        os::ScopedLock guard(lock);
        list.Remove(l);
    }
    // Oldest first. Locations live until the tree is destroyed, so the
    // snapshot stays valid while the main thread uses it.
    static std::vector<ResourceLocation_QVArchive*> Snapshot() {
        // The count and the walk share one hold of the lock, so the reserved room is exactly what
        // the loop fills. The lock is gone by the time the caller uses the pointers, so callers
        // may take an archive lock or release an archive while they loop.
        os::ScopedLock guard(lock);
        std::vector<ResourceLocation_QVArchive*> out;
        out.reserve(size_t(list.GetCount()));
        for (ResourceLocation_QVArchive* l = list.GetHead(); l; l = List::Next(l))
            out.push_back(l);
        return out;
    }
};

// ---------------------------------------------------------------------------
// ResourceLocation_QVArchive: the list operations

Ptr<ResourceConcreteLocation> ResourceLocation_QVArchive::Create(Symbol name, const Ptr<DataStream>& file,
                                                                 int32_t cacheMode,
                                                                 const ResourceAddress& parent) {
    // On a hit the file, cache mode and parent are ignored, and the result may be a location of
    // another kind. Callers that need the archive go through GetArchive, which checks the type.
    if (Ptr<ResourceConcreteLocation> existing = ResourceConcreteLocation::Find(name)) return existing;
    Ptr<QVArchive2> archive = QVArchive2::Create(file, parent);
    String fileName;
    // The file's address carries only a symbol, so the name text is asked of the location that
    // holds the file. Without a file, or when no location has that address, the name stays empty.
    if (file) {
        const ResourceAddress& fileAddress = file->GetResourceAddress();
        if (Ptr<ResourceConcreteLocation> holder =
                ResourceConcreteLocation::FindByAddress(fileAddress.GetLocationAddress()))
            fileName = holder->GetResourceName(fileAddress.GetName());
    }
    // The cache mode is only stored here; it reaches the archive in Activate or SetCacheMode.
    auto* location = new ResourceLocation_QVArchive(name, archive, fileName, cacheMode);
    ArchiveLocationList::Link(location);
    return Ptr<ResourceConcreteLocation>(location);
}

ResourceLocation_QVArchive::ResourceLocation_QVArchive(Symbol name, const Ptr<QVArchive2>& archive,
                                                       const String& fileName, int32_t cacheMode)
    : ResourceConcreteLocation(name), mFileName(fileName), mCacheMode(cacheMode) {
    // Going through SetArchive also takes over the archive's address. With a null archive mAddress
    // stays as default-constructed.
    SetArchive(archive);
}

ResourceLocation_QVArchive::~ResourceLocation_QVArchive() {
    // Unlinking comes first, so no later snapshot can hand out a location that is being torn down.
    ArchiveLocationList::Unlink(this);
    Ptr<QVArchive2> archive = Archive();
    // After a Deactivate the flag is already false, so the mode is not withdrawn a second time.
    // The local pointer keeps the archive alive through the call.
    if (mbCacheModeApplied) {
        mbCacheModeApplied = false;
        if (archive) archive->ClearCacheMode();
    }
    SetArchive(Ptr<QVArchive2>());
}

// The walk runs oldest first and stops at the first match, so of two locations with the same file
// name the older one is returned.
Ptr<ResourceConcreteLocation> ResourceLocation_QVArchive::FindByFileName(const String& fileName) {
    for (ResourceLocation_QVArchive* l : ArchiveLocationList::Snapshot())
        if (l->mFileName == fileName) return Ptr<ResourceConcreteLocation>(l);
    return Ptr<ResourceConcreteLocation>();
}

// Names are added to what the set already holds, and two locations with the same file name give
// one entry.
void ResourceLocation_QVArchive::GetFileNames(Set<String>& names, const String& pattern) {
    for (ResourceLocation_QVArchive* l : ArchiveLocationList::Snapshot())
        if (pattern.WildcardMatch(l->mFileName)) names.insert(l->mFileName);
}

void ResourceLocation_QVArchive::ReleaseArchivesIn(const ResourceAddress& address) {
    for (ResourceLocation_QVArchive* l : ArchiveLocationList::Snapshot()) {
        // A location already emptied is skipped, so calling this again for the same address does
        // no harm. The local pointer keeps the archive alive while its parent address is resolved
        // and compared.
        Ptr<QVArchive2> archive = l->Archive();
        if (archive && archive->GetParentAddress().Resolve() == address) ReleaseArchive(l);
    }
}

int32_t ResourceLocation_QVArchive::GetLocationCount() {
    os::ScopedLock guard(ArchiveLocationList::lock);
    return ArchiveLocationList::list.GetCount();
}

Ptr<QVArchive2> ResourceLocation_QVArchive::GetArchive(ResourceConcreteLocation* location) {
    // The cast gives null for a null pointer as well as for another kind of location, so both end
    // in a null archive.
    auto* archiveLocation = dynamic_cast<ResourceLocation_QVArchive*>(location);
    return archiveLocation ? archiveLocation->Archive() : Ptr<QVArchive2>();
}

Ptr<QVArchive2> ResourceLocation_QVArchive::ReplaceArchive(ResourceConcreteLocation* location,
                                                           const Ptr<DataStream>& file,
                                                           const ResourceAddress& parent) {
    auto* archiveLocation = dynamic_cast<ResourceLocation_QVArchive*>(location);
    // The type is checked before the archive is made, so the stream is not touched for a location
    // of another kind.
    if (!archiveLocation) return Ptr<QVArchive2>();
    Ptr<QVArchive2> archive = QVArchive2::Create(file, parent);
    // Only the archive and its address change. The location keeps the file name it was made with,
    // and FindByFileName goes on matching that name.
    archiveLocation->SetArchive(archive);
    return archive;
}

void ResourceLocation_QVArchive::ReleaseArchive(ResourceConcreteLocation* location) {
    if (auto* archiveLocation = dynamic_cast<ResourceLocation_QVArchive*>(location))
        archiveLocation->SetArchive(Ptr<QVArchive2>());
}

// Callers take one copy and use it for both the null test and the call. Testing the member and
// then reading it again would let a release on another thread slip in between.
Ptr<QVArchive2> ResourceLocation_QVArchive::Archive() {
    os::ScopedLock lock(mArchiveLock);
    return mpArchive;
}

void ResourceLocation_QVArchive::SetArchive(const Ptr<QVArchive2>& archive) {
    // Declared outside the block so that it outlives the lock: it may hold the last reference, and
    // the archive's destructor would then run here.
    Ptr<QVArchive2> old;
    {
        os::ScopedLock lock(mArchiveLock);
        old = mpArchive;
        mpArchive = archive;
        // A released archive leaves the address it had, so the location
        // keeps its place in address searches.
        if (archive) mAddress = archive->GetAddress();
    }
    // The old archive goes when its last lookup ends, outside the lock.
}

// ---------------------------------------------------------------------------
// ResourceLocation_QVArchive: the location operations

void ResourceLocation_QVArchive::Activate() {
    // Set even when there is no archive. The flag only feeds IsActive; lookups don't consult it.
    mbActive = true;
    Ptr<QVArchive2> archive = Archive();
    if (!archive) return;
    archive->Activate();
    // The flag keeps a repeated Activate, or one that follows a SetCacheMode which already applied
    // the mode, from applying it twice.
    if (!mbCacheModeApplied && mCacheMode != eArchiveCache_None) {
        archive->SetCacheMode(mCacheMode);
        mbCacheModeApplied = true;
    }
}

void ResourceLocation_QVArchive::Deactivate() {
    mbActive = false;
    Ptr<QVArchive2> archive = Archive();
    // The mode is withdrawn while the archive still holds its container:
    // closed, it could no longer reach it.
    if (mbCacheModeApplied) {
        // mCacheMode is kept, so the next Activate applies the same mode again: a location with
        // mode 2 goes back to 2.
        mbCacheModeApplied = false;
        if (archive) archive->ClearCacheMode();
    }
    if (archive) archive->Deactivate();
}

bool ResourceLocation_QVArchive::IsActive() { return mbActive; }

bool ResourceLocation_QVArchive::GetResourceSymbols(Set<Symbol>& set, const String* filter) {
    Ptr<QVArchive2> archive = Archive();
    return archive && archive->GetResourceSymbols(set, filter);
}

bool ResourceLocation_QVArchive::GetResourceNames(Set<String>& set, const String* filter) {
    Ptr<QVArchive2> archive = Archive();
    return archive && archive->GetResourceNames(set, filter);
}

bool ResourceLocation_QVArchive::HasResource(Symbol name) {
    Ptr<QVArchive2> archive = Archive();
    return archive && archive->HasResource(name);
}

// 1 means readable only; a dynamic archive's location answers 3 for an entry that can also be
// written.
int32_t ResourceLocation_QVArchive::GetResourceAccess(Symbol name) { return HasResource(name) ? 1 : 0; }

// Without an archive the result is false and info is left untouched.
bool ResourceLocation_QVArchive::GetResourceInfo(Symbol name, ResourceInfo& info) {
    Ptr<QVArchive2> archive = Archive();
    return archive && archive->GetResourceInfo(name, &info.mSize, &info.mOffset);
}

String ResourceLocation_QVArchive::GetResourceName(Symbol name) {
    Ptr<QVArchive2> archive = Archive();
    return archive ? archive->GetResourceName(name, nullptr) : String();
}

Ptr<DataStream> ResourceLocation_QVArchive::OpenStream(Symbol name, int32_t mode, int32_t) {
    // A mode that asks for reading and writing together is refused too, not narrowed to reading.
    if (mode & kResourceStreamWrite) return Ptr<DataStream>();
    Ptr<QVArchive2> archive = Archive();
    return archive ? archive->OpenResource(name) : Ptr<DataStream>();
}

void ResourceLocation_QVArchive::SetCacheMode(int32_t mode) {
    Ptr<QVArchive2> archive = Archive();
    // With nothing applied, any mode is accepted and takes effect at once if there is an archive,
    // even before Activate. Without an archive it is only stored, for a later Activate to apply.
    if (!mbCacheModeApplied) {
        mCacheMode = mode;
        if (mode != eArchiveCache_None && archive) {
            archive->SetCacheMode(mode);
            mbCacheModeApplied = true;
        }
    } else if (mCacheMode == eArchiveCache_None) {
        mCacheMode = mode;
        if (archive) archive->SetCacheMode(mode);
    } else if (mCacheMode == eArchiveCache_DiskBackground && mode == eArchiveCache_DiskSynchronous) {
        // The pending background copy is hurried along, not started again.
        if (archive) {
            // With 1 stored, a repeated request for 1 matches no branch, so the copy is hurried
            // only once.
            mCacheMode = mode;
            archive->MakeCachingSynchronous();
        }
    } else if (mode == eArchiveCache_None) {
        mCacheMode = mode;
        if (archive) archive->ClearCacheMode();
        // Clearing the flag reopens the first branch. To go from 1 to 2, callers therefore pass -1
        // and then 2; passing 2 directly leaves mode 1 stored and applied.
        mbCacheModeApplied = false;
    }
    // Any other change (1 to 2, 0 to 1, ...) leaves the applied mode alone.
}

bool ResourceLocation_QVArchive::IsCacheBusy() {
    // Answers without taking the archive lock when no mode is applied.
    if (!mbCacheModeApplied) return false;
    Ptr<QVArchive2> archive = Archive();
    return archive && archive->IsCaching();
}

// ---------------------------------------------------------------------------
// ResourceDirectory_QVArchive

ResourceDirectory_QVArchive::ResourceDirectory_QVArchive(const String& path, const Ptr<QVArchive2>& archive)
    : ResourceDirectory(path), mpArchive(archive) {}

ResourceDirectory_QVArchive::~ResourceDirectory_QVArchive() = default;

bool ResourceDirectory_QVArchive::GetResourceNames(Set<String>& names, const String* filter) {
    // No method of the directory reassigns mpArchive, so it is read without the lock that the
    // location needs.
    return mpArchive && mpArchive->GetResourceNames(names, filter);
}

bool ResourceDirectory_QVArchive::HasResource(Symbol name) { return HasResource(name, nullptr); }

bool ResourceDirectory_QVArchive::HasResource(Symbol name, String* nameOut) {
    if (!HasResourceSymbol(name)) return false;
    // A true answer from HasResourceSymbol proves mpArchive is not null, so it is used unchecked
    // here. When the name is absent *nameOut keeps its old value.
    if (nameOut) *nameOut = mpArchive->GetResourceName(name, nullptr);
    return true;
}

int32_t ResourceDirectory_QVArchive::GetResourceAccess(Symbol name) {
    return HasResourceSymbol(name) ? 1 : 0;
}

bool ResourceDirectory_QVArchive::GetResourceInfo(Symbol name, ResourceInfo& info) {
    return mpArchive && mpArchive->GetResourceInfo(name, &info.mSize, &info.mOffset);
}

String ResourceDirectory_QVArchive::GetResourceName(Symbol name) {
    return mpArchive ? mpArchive->GetResourceName(name, nullptr) : String();
}

Ptr<DataStream> ResourceDirectory_QVArchive::OpenStream(Symbol name, int32_t, int32_t) {
    return mpArchive ? mpArchive->OpenResource(name) : Ptr<DataStream>();
}

// The null test for both HasResource overloads and GetResourceAccess lives here; without an
// archive every name counts as absent.
bool ResourceDirectory_QVArchive::HasResourceSymbol(Symbol name) {
    return mpArchive && mpArchive->HasResource(name);
}
