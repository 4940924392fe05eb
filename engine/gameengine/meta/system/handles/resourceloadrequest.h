// The user-data records of the resource load, save, delete and rename
// operations (MetaOperation_Load, _Save, _Delete, _Rename) that handle
// records pass to a type's operations.
#pragma once

#include <cstdint>

#include "gameengine/core/handles/handlelocation.h"
#include "gameengine/core/handles/ptr.h"
#include "gameengine/core/handles/resourceaddress.h"
#include "gameengine/core/base/string.h"
#include "gameengine/stream/blowfish.h"
#include "gameengine/stream/datastream.h"

class HandleObjectInfo;

enum ResourceLoadMode : int32_t {
    eResourceLoad_Locate = 0,  // only find the location
    eResourceLoad_Probe = 1,   // tell whether the resource exists (mbFound)
    eResourceLoad_Load = 2,    // read the object
};

// MetaOperation_Load. A new request holds a reference to the shared legacy
// cipher and nothing else; the caller sets mode and address. Locations are
// the resource area's concrete locations (ResourceConcreteLocation::Of).
struct ResourceLoadRequest {
    int32_t mMode = eResourceLoad_Locate;
    ResourceAddress mAddress;
    Ptr<HandleLocation> mpLocation;  // null: to be found
    Ptr<DataStream> mpStream;
    Ptr<Blowfish> mpLegacyCipher;  // of legacy enciphered streams
    void* mpObject = nullptr;      // the object read; the caller deletes it when the load failed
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
    Ptr<HandleLocation> mpLocation;  // the save replaces it with where it wrote
    bool mbCompress = false;
    // The name's text, for a resource new to its location: a Symbol keeps
    // none, and the location cannot spell a name it does not list.
    String mNameText;

    ObjectStorageRequest() = default;
    ObjectStorageRequest(HandleObjectInfo* info, const ResourceAddress& address,
                         const Ptr<HandleLocation>& location);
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
    Ptr<HandleLocation> mpSourceLocation;
    Ptr<HandleLocation> mpTargetLocation;

    ObjectRenameRequest() = default;
    ~ObjectRenameRequest();
    ObjectRenameRequest(const ObjectRenameRequest&) = delete;
    ObjectRenameRequest& operator=(const ObjectRenameRequest&) = delete;
};
