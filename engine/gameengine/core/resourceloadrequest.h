// The user-data records of the resource load, save, delete and rename
// operations (MetaOperation_Load, _Save, _Delete, _Rename) that handle
// records pass to a type's operations.
#pragma once

#include <cstdint>

#include "gameengine/core/ptr.h"
#include "gameengine/core/string.h"
#include "gameengine/resource/blowfish.h"
#include "gameengine/resource/datastream.h"
#include "gameengine/resource/resourceaddress.h"
#include "gameengine/resource/resourcelocation.h"

class HandleObjectInfo;

enum ResourceLoadMode : int32_t {
    eResourceLoad_Locate = 0,  // only find the location
    eResourceLoad_Probe = 1,   // tell whether the resource exists (mbFound)
    eResourceLoad_Load = 2,    // read the object
};

// MetaOperation_Load. A new request holds a reference to the shared legacy
// stream context and nothing else; the caller sets mode and address.
struct ResourceLoadRequest {
    int32_t mMode = eResourceLoad_Locate;
    ResourceAddress mAddress;
    Ptr<ResourceConcreteLocation> mpLocation;  // null: to be found
    Ptr<DataStream> mpStream;
    Ptr<Blowfish> mpStreamContext;
    void* mpObject = nullptr;  // the object read; the caller deletes it when the load failed
    uint64_t mBytesRead = 0;
    bool mbFound = false;

    ResourceLoadRequest();
    ResourceLoadRequest(const ResourceLoadRequest&) = delete;
    ResourceLoadRequest& operator=(const ResourceLoadRequest&) = delete;
};

// MetaOperation_Save and MetaOperation_Delete. The record reference is counted.
struct ObjectStorageRequest {
    HandleObjectInfo* mpInfo = nullptr;
    ResourceAddress mAddress;
    Ptr<ResourceConcreteLocation> mpLocation;  // the save replaces it with where it wrote
    bool mbCompress = false;

    ObjectStorageRequest() = default;
    ObjectStorageRequest(HandleObjectInfo* info, const ResourceAddress& address,
                         const Ptr<ResourceConcreteLocation>& location);
    ~ObjectStorageRequest();
    ObjectStorageRequest(const ObjectStorageRequest&) = delete;
    ObjectStorageRequest& operator=(const ObjectStorageRequest&) = delete;
};

// MetaOperation_Rename: read the stored resource from the source location,
// name the new object and store it under the new name at the target. The
// record reference is counted.
struct ObjectRenameRequest {
    HandleObjectInfo* mpInfo = nullptr;
    void* mpNewObject = nullptr;  // the object read; the caller adopts or deletes it
    ResourceAddress mAddress;     // the stored resource's name
    String mNewName;
    Ptr<ResourceConcreteLocation> mpSourceLocation;
    Ptr<ResourceConcreteLocation> mpTargetLocation;

    ObjectRenameRequest() = default;
    ~ObjectRenameRequest();
    ObjectRenameRequest(const ObjectRenameRequest&) = delete;
    ObjectRenameRequest& operator=(const ObjectRenameRequest&) = delete;
};
