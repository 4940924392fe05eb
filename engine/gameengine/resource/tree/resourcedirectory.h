// Resource directories: ResourceDirectory (a flat collection of named files),
// the registry of directories by folder address, and the directory location.
#pragma once

#include <atomic>
#include <cstdint>

#include "gameengine/core/handles/ptr.h"
#include "gameengine/core/handles/resourceaddress.h"
#include "gameengine/core/base/string.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/meta/system/containers/set.h"
#include "gameengine/resource/tree/resourcelocation.h"
#include "gameengine/stream/datastream.h"

class ResourceDirectory;

void PtrModifyRefCount(ResourceDirectory* directory, int delta);

// Directories are shared: one per folder address, kept alive by the
// registry until ResourceDirectory::ReleaseAll. Filters are wildcard
// patterns (null: every name).
class ResourceDirectory {
public:
    // The path is parsed as a file address: a folder path ending in '/' gives
    // the folder address.
    explicit ResourceDirectory(const String& path);
    ResourceDirectory(const ResourceDirectory&) = delete;
    ResourceDirectory& operator=(const ResourceDirectory&) = delete;
    // Takes the directory's address out of the registry.
    virtual ~ResourceDirectory();

    virtual void Refresh();
    // Deletes every resource; the AND of the deletions.
    // Specified with no engine user named.
    virtual bool DeleteAllResources();
    virtual bool GetResourceNames(Set<String>& names, const String* filter) = 0;
    // Full paths of the sub-folders.
    virtual bool GetSubdirectoryNames(Set<String>& paths, const String* filter) = 0;
    // Every folder below this one, each as its registered directory's path.
    // Specified with no engine user named.
    virtual bool GetAllSubdirectoryNames(Set<String>& paths, const String* filter);
    virtual bool HasResource(Symbol name) = 0;
    // Bits: 1 readable, 2 writable; 0 when absent.
    virtual int32_t GetResourceAccess(Symbol name) = 0;
    virtual bool SetResourceAccess(Symbol name, int32_t bits) = 0;
    virtual bool GetResourceInfo(Symbol name, ResourceInfo& info) = 0;
    virtual String GetResourceName(Symbol name) = 0;
    virtual bool DeleteResource(Symbol name) = 0;
    virtual bool RenameResource(Symbol name, const String& newName);
    // Opens for writing, creating when absent; a replaced file takes the old
    // one's place when the stream is committed.
    virtual Ptr<DataStream> CreateStream(const String& name, int32_t mode) = 0;
    // True when at least one byte was copied (and the copy committed); the
    // target keeps its old content otherwise.
    // Specified with no engine user named.
    virtual bool CopyResource(Symbol source, const String& target, bool replace);
    virtual Ptr<DataStream> OpenStream(Symbol name, int32_t mode, int32_t flags) = 0;
    // Removes what replacements killed before their end left behind (the
    // ones of running processes stay); how many went. None by default.
    virtual int32_t RemoveStaleScratchFiles() { return 0; }

    const String& GetPath() const { return mPath; }
    const ResourceAddress& GetAddress() const { return mAddress; }

    void ModifyRefCount(int delta);

    // The directory registered under the path's address, else a new folder
    // directory for the path (recorded under its own address).
    static Ptr<ResourceDirectory> GetOrCreate(const String& path, bool createFolders);
    // Specified with no engine user named.
    static Ptr<ResourceDirectory> FindByAddress(const ResourceAddress& address);
    // For directory kinds made elsewhere; nothing when the address is taken.
    static void Register(ResourceDirectory* directory);
    static void Unregister(ResourceDirectory* directory);
    static void RefreshAll();
    // Engine shutdown: releases every registered directory.
    static void ReleaseAll();

protected:
    // Gives the directory another path and address (a kind that stops
    // serving takes itself out of the registry first).
    void Repoint(const String& path);

private:
    ResourceDirectory* mpPrev = nullptr;  // kept for directory lists; unused by the base
    ResourceDirectory* mpNext = nullptr;
    std::atomic<int32_t> mRefCount{0};
    String mPath;
    ResourceAddress mAddress;
};

inline void PtrModifyRefCount(ResourceDirectory* directory, int delta) { directory->ModifyRefCount(delta); }
QV_META_TYPE_NAME(ResourceDirectory, "class ResourceDirectory");

// A directory in the location tree: every per-resource operation goes to it.
class ResourceConcreteLocation_Directory : public ResourceConcreteLocation {
public:
    // Each returns the location already bound to the name when there is one
    // (whatever its kind); null when no directory results.
    static Ptr<ResourceConcreteLocation> Create(Symbol name, const Ptr<ResourceDirectory>& directory);
    static Ptr<ResourceConcreteLocation> CreateForPath(Symbol name, const String& path, bool createFolders);
    // Where a location's resources are, for a log line: a folder location's
    // folder, else the location's name.
    static String PlaceOf(ResourceConcreteLocation* location);

    bool GetResourceAddressesByCRC(ResourceAddressMapByCRC& map, const String* filter) override;
    bool GetResourceSymbols(Set<Symbol>& set, const String* filter) override;
    bool GetResourceNames(Set<String>& set, const String* filter) override;

    const ResourceAddress& GetAddress() override { return mpDirectory->GetAddress(); }
    bool HasResource(Symbol name) override { return mpDirectory->HasResource(name); }
    int32_t GetResourceAccess(Symbol name) override { return mpDirectory->GetResourceAccess(name); }
    bool SetResourceAccess(Symbol name, int32_t bits) override {
        return mpDirectory->SetResourceAccess(name, bits);
    }
    bool MakeResourceWritable(Symbol name) override;
    // Specified with no engine user named.
    bool QueryResourceFlag(Symbol, int32_t, void*) override { return false; }
    bool GetResourceInfo(Symbol name, ResourceInfo& info) override {
        return mpDirectory->GetResourceInfo(name, info);
    }
    String GetResourceName(Symbol name) override { return mpDirectory->GetResourceName(name); }
    Ptr<DataStream> OpenStream(Symbol name, int32_t mode, int32_t flags) override {
        return mpDirectory->OpenStream(name, mode, flags);
    }
    bool DeleteResource(Symbol name) override { return mpDirectory->DeleteResource(name); }
    bool RenameResource(Symbol name, const String& newName) override {
        return mpDirectory->RenameResource(name, newName);
    }
    Ptr<DataStream> CreateStream(const String& name, int32_t mode) override {
        return mpDirectory->CreateStream(name, mode);
    }

    const Ptr<ResourceDirectory>& GetDirectory() const { return mpDirectory; }
    // Game data folders do; the mounts clear it for user and temp space.
    bool HoldsInstalledContent() override { return mbInstalledContent; }
    void SetHoldsInstalledContent(bool holds) override { mbInstalledContent = holds; }

private:
    ResourceConcreteLocation_Directory(Symbol name, const Ptr<ResourceDirectory>& directory)
        : ResourceConcreteLocation(name), mpDirectory(directory) {}

    Ptr<ResourceDirectory> mpDirectory;
    bool mbInstalledContent = true;
};
