// TEMPORARY: stand-ins for the handle layer's request-record bodies until
// they land from the handles branch. Remove on merge.
#include "gameengine/core/resourceloadrequest.h"

ResourceLoadRequest::ResourceLoadRequest() : mpStreamContext(Blowfish::FindInstance()) {}

ObjectStorageRequest::ObjectStorageRequest(HandleObjectInfo* info, const ResourceAddress& address,
                                           const Ptr<ResourceConcreteLocation>& location)
    : mpInfo(info), mAddress(address), mpLocation(location) {}

ObjectStorageRequest::~ObjectStorageRequest() = default;
ObjectRenameRequest::~ObjectRenameRequest() = default;
