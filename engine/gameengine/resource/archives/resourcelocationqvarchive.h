// Archive locations: ResourceLocation_QVArchive (an archive as a concrete
// location of the resource tree, with its cache mode), the list of every
// archive location, and ResourceDirectory_QVArchive (a directory view of an
// archive).
#pragma once

#include <atomic>
#include <cstdint>

#include "gameengine/core/containers/linkedlist.h"
#include "gameengine/core/handles/ptr.h"
#include "gameengine/core/base/string.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/meta/system/containers/set.h"
#include "gameengine/resource/archives/qvarchive2.h"
#include "gameengine/resource/tree/resourcedirectory.h"
#include "gameengine/resource/tree/resourcelocation.h"
#include "platform/os/sync.h"

// Cache modes of an archive location.
enum ArchiveCacheMode : int32_t {
    eArchiveCache_None = -1,
    eArchiveCache_Memory = 0,
    eArchiveCache_DiskSynchronous = 1,
    eArchiveCache_DiskBackground = 2,
};

// Every lookup answers from the owned archive, which opens on its first
// lookup (active or not); without an archive lookups answer as for an
// absent resource. Nothing can be written, created, deleted or renamed.
// The cache mode is applied once per activation and withdrawn on
// deactivation and destruction.
// Hook 0 links the location into the list of every archive location.
class ResourceLocation_QVArchive final : public ResourceConcreteLocation,
                                         public ListNode<ResourceLocation_QVArchive> {
public:
    // The concrete location already bound to the name when there is one
    // (whatever its kind); otherwise a new archive location over the file.
    // An empty parent address stands for the location that holds the file.
    static Ptr<ResourceConcreteLocation> Create(Symbol name, const Ptr<DataStream>& file, int32_t cacheMode,
                                                const ResourceAddress& parent);
    // The oldest archive location whose file name is exactly `fileName`
    // (letter case counts); null when none.
    static Ptr<ResourceConcreteLocation> FindByFileName(const String& fileName);
    // The file names of every archive location the wildcard pattern matches.
    static void GetFileNames(Set<String>& names, const String& pattern);
    // Releases the archive of every location whose archive's parent
    // resolves to the address (when the location holding the files goes);
    // the locations stay, empty.
    static void ReleaseArchivesIn(const ResourceAddress& address);
    // Null when the location is not an archive location or has no archive.
    static Ptr<QVArchive2> GetArchive(ResourceConcreteLocation* location);
    // A new archive from the stream in place of the old; null when the
    // location is not an archive location.
    static Ptr<QVArchive2> ReplaceArchive(ResourceConcreteLocation* location, const Ptr<DataStream>& file,
                                          const ResourceAddress& parent);
    static void ReleaseArchive(ResourceConcreteLocation* location);
    // Test double's entry: tests count the archive locations.
    static int32_t GetLocationCount();

    ~ResourceLocation_QVArchive() override;

    void Activate() override;
    void Deactivate() override;
    bool IsActive() override;
    bool GetResourceSymbols(Set<Symbol>& set, const String* filter) override;
    bool GetResourceNames(Set<String>& set, const String* filter) override;

    const ResourceAddress& GetAddress() override { return mAddress; }
    bool HasResource(Symbol name) override;
    int32_t GetResourceAccess(Symbol name) override;
    bool SetResourceAccess(Symbol, int32_t) override { return false; }
    bool MakeResourceWritable(Symbol) override { return false; }
    // Specified with no engine user named.
    bool QueryResourceFlag(Symbol, int32_t, void*) override { return false; }
    bool GetResourceInfo(Symbol name, ResourceInfo& info) override;
    String GetResourceName(Symbol name) override;
    // Null for a mode with the writing bit.
    Ptr<DataStream> OpenStream(Symbol name, int32_t mode, int32_t flags) override;
    bool DeleteResource(Symbol) override { return false; }
    bool QueryLocationFlag(const DeleteJobRequest&, JobHandleBase*) override { return false; }
    bool HoldsInstalledContent() override { return true; }
    bool RenameResource(Symbol, const String&) override { return false; }
    void SetCacheMode(int32_t mode) override;
    bool IsCacheBusy() override;
    Ptr<DataStream> CreateStream(const String&, int32_t) override { return Ptr<DataStream>(); }

    // Test double's entry: tests read the file name the location was made with.
    const String& GetFileName() const { return mFileName; }
    // Test double's entry: tests read the stored cache mode.
    int32_t GetCacheMode() const { return mCacheMode; }
    // Test double's entry: tests read whether the mode is applied.
    bool IsCacheModeApplied() const { return mbCacheModeApplied; }

private:
    friend struct ArchiveLocationList;

    ResourceLocation_QVArchive(Symbol name, const Ptr<QVArchive2>& archive, const String& fileName,
                               int32_t cacheMode);
    // The archive as it is now, held for the caller's lookup.
    Ptr<QVArchive2> Archive();
    // Sets the archive and takes its address.
    void SetArchive(const Ptr<QVArchive2>& archive);

    // Lookups on other threads copy the archive pointer under it, so a
    // release or replacement never deletes an archive in use.
    os::CriticalSection mArchiveLock{4000};
    Ptr<QVArchive2> mpArchive;
    ResourceAddress mAddress;
    String mFileName;
    std::atomic<bool> mbActive{false};
    bool mbCacheModeApplied = false;
    int32_t mCacheMode;
};

// A directory over an archive it owns; read-only like the location.
class ResourceDirectory_QVArchive final : public ResourceDirectory {
public:
    // Specified with no engine user named.
    ResourceDirectory_QVArchive(const String& path, const Ptr<QVArchive2>& archive);
    ~ResourceDirectory_QVArchive() override;

    bool GetResourceNames(Set<String>& names, const String* filter) override;
    // An archive holds no folders: nothing is added.
    bool GetSubdirectoryNames(Set<String>&, const String*) override { return true; }
    bool HasResource(Symbol name) override;
    // Fills *nameOut with the resource's name when it is found.
    bool HasResource(Symbol name, String* nameOut);
    int32_t GetResourceAccess(Symbol name) override;
    bool SetResourceAccess(Symbol, int32_t) override { return false; }
    bool GetResourceInfo(Symbol name, ResourceInfo& info) override;
    String GetResourceName(Symbol name) override;
    bool DeleteResource(Symbol) override { return false; }
    bool RenameResource(Symbol, const String&) override { return false; }
    Ptr<DataStream> CreateStream(const String&, int32_t) override { return Ptr<DataStream>(); }
    Ptr<DataStream> OpenStream(Symbol name, int32_t mode, int32_t flags) override;

    bool HasResourceSymbol(Symbol name);
    // Specified with no engine user named.
    const Ptr<QVArchive2>& GetArchive() const { return mpArchive; }

private:
    Ptr<QVArchive2> mpArchive;
};
