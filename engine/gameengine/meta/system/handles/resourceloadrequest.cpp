// The user-data records of the resource load, save, delete and rename operations.
#include "gameengine/meta/system/handles/resourceloadrequest.h"

#include "gameengine/core/handles/handleobjectinfo.h"

// Sets up and tears down the operation requests, keeping the record's reference count balanced for
// as long as a request exists.
ResourceLoadRequest::ResourceLoadRequest() : mpLegacyCipher(Blowfish::FindInstance()) {}

ObjectStorageRequest::ObjectStorageRequest(HandleObjectInfo* info, const ResourceAddress& address,
                                           const Ptr<HandleLocation>& location)
    : mpInfo(info), mAddress(address), mpLocation(location) {
    if (info) info->AdjustRefCount(1);
}

// Lets go of the location first and the record last. The pointer is cleared before the count
// drops, so the request never holds a record it no longer owns.
ObjectStorageRequest::~ObjectStorageRequest() {
    mpLocation = nullptr;
    HandleObjectInfo* info = mpInfo;
    mpInfo = nullptr;
    if (info) info->AdjustRefCount(-1);
}

// Gives back a reference that no constructor takes: whoever sets mpInfo must have counted it.
ObjectRenameRequest::~ObjectRenameRequest() {
    mpSourceLocation = nullptr;
    mpTargetLocation = nullptr;
    HandleObjectInfo* info = mpInfo;
    mpInfo = nullptr;
    if (info) info->AdjustRefCount(-1);
}
