// ResourceDirectory_CloudSync: the files of one cloud location read as a
// directory. It lists exactly the files the location knows and has not
// marked for deletion and reads their bytes from the real directory
// underneath; it never writes.
#pragma once

#include "gameengine/core/handles/ptr.h"
#include "gameengine/core/base/string.h"
#include "gameengine/resource/tree/resourcedirectory.h"

class CloudLocation;

class ResourceDirectory_CloudSync final : public ResourceDirectory {
public:
    static constexpr const char* kDisabledPath = "logical:<[disabled]>/";

    // Path: the underlying directory's path, the location's name and
    // ".mft/"; registered in the directory map (once per address).
    static Ptr<ResourceDirectory_CloudSync> Create(const Ptr<ResourceDirectory>& underlying,
                                                   const CloudLocation& location);
    ~ResourceDirectory_CloudSync() override;

    void Refresh() override {}
    bool GetResourceNames(Set<String>& names, const String* filter) override;
    bool GetSubdirectoryNames(Set<String>&, const String*) override { return true; }
    bool HasResource(Symbol name) override;
    int32_t GetResourceAccess(Symbol) override { return 1; }
    bool SetResourceAccess(Symbol, int32_t) override { return false; }
    bool GetResourceInfo(Symbol name, ResourceInfo& info) override;
    String GetResourceName(Symbol name) override;
    bool DeleteResource(Symbol) override { return false; }
    bool RenameResource(Symbol, const String&) override { return false; }
    Ptr<DataStream> CreateStream(const String&, int32_t) override { return Ptr<DataStream>(); }
    Ptr<DataStream> OpenStream(Symbol name, int32_t mode, int32_t flags) override;

    // Finds and caches the location (through NetworkCloudSync::FindLocation)
    // once its sizes were refreshed; null when it cannot.
    CloudLocation* ResolveCloudLocation();
    // The next listing looks the location up and refreshes its sizes again.
    void ClearCloudLocation() { mpLocation = nullptr; }
    // Out of the directory map, address "logical:<[disabled]>/", no
    // underlying directory: every listing fails from then on, without a
    // look-up. The cached location is left as it is.
    void Disable();

    // Test double's entry: the engine never calls this; tests read the directory's parts through it.
    const String& GetLocationName() const { return mLocationName; }
    // Test double's entry: the engine never calls this; tests read the directory's parts through it.
    const Ptr<ResourceDirectory>& GetUnderlying() const { return mpUnderlying; }

private:
    ResourceDirectory_CloudSync(const Ptr<ResourceDirectory>& underlying, const String& path,
                                const String& name)
        : ResourceDirectory(path), mpUnderlying(underlying), mLocationName(name) {}
    // The visible file's name, empty when it is not visible.
    String VisibleName(Symbol name);
    bool IsPartial(const String& fileName);

    Ptr<ResourceDirectory> mpUnderlying;
    String mLocationName;
    CloudLocation* mpLocation = nullptr;
};
