// ResourceConcreteLocation_Bundle: the concrete location of one loaded
// resource bundle, through which its entries have "bundle" addresses (kind 7)
// and are found, loaded and cached like any other resource. It only reads.
#pragma once

#include <cstdint>

#include "gameengine/core/handles/ptr.h"
#include "gameengine/core/handles/resourceaddress.h"
#include "gameengine/core/base/string.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/resource/tree/resourcelocation.h"

class HandleObjectInfo;
class ResourceBundle;

// The location holds no pointer to its bundle: each operation reaches it
// through the object cache (a lock on its record for the operation's
// length), so an unloaded bundle is loaded again on demand and one that
// cannot be loaded answers as for a missing entry. Any loading thread may
// call it; off the main thread nothing waits for a running save (the
// bundle's entry table and data stream are read under its lock, and a save
// installs both in one locked step).
class ResourceConcreteLocation_Bundle final : public ResourceConcreteLocation {
public:
    // The bundle's location, found by name or created; sets the bundle's mName.
    static Ptr<ResourceConcreteLocation> FindOrCreate(ResourceBundle* bundle, HandleObjectInfo* info);
    // The name a bundle of that name text gets: the holder's name (or
    // "<Cache>/") continued with the text and "/".
    static Symbol MakeLocationName(HandleLocation* holder, const String& bundleName);

    ResourceConcreteLocation_Bundle(Symbol name, const ResourceAddress& bundleAddress);
    ~ResourceConcreteLocation_Bundle() override;

    bool GetResourceSymbols(Set<Symbol>& set, const String* filter) override;
    const ResourceAddress& GetAddress() override { return mLocationAddress; }
    bool HasResource(Symbol name) override;
    int32_t GetResourceAccess(Symbol name) override;
    bool SetResourceAccess(Symbol name, int32_t bits) override;
    bool MakeResourceWritable(Symbol name) override;
    // Specified with no engine user named.
    bool QueryResourceFlag(Symbol name, int32_t flag, void* data) override;
    bool GetResourceInfo(Symbol name, ResourceInfo& info) override;
    String GetResourceName(Symbol name) override;
    // Mode 1 (read) only; on the main thread after a running save or copy.
    Ptr<DataStream> OpenStream(Symbol name, int32_t mode, int32_t flags) override;
    // The bundle in memory only: the file is not rewritten.
    bool DeleteResource(Symbol name) override;
    // QueryLocationFlag, RenameResource, SetCacheMode and IsCacheBusy keep
    // the base answers (false, nothing done).
    Ptr<DataStream> CreateStream(const String& name, int32_t mode) override;

private:
    class Reach;

    ResourceAddress mBundleAddress;
    ResourceAddress mLocationAddress;
};
