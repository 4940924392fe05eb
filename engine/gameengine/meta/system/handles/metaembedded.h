// Embedded resources: members whose objects the object cache keeps as
// resources of their own, and the cache interface the handle layer fills.
#pragma once

#include "gameengine/core/base/string.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/meta/system/description/metaclassdescription.h"

class HandleObjectInfo;

// What the meta system needs of the object cache; the handle layer installs
// its implementation with Meta::SetEmbeddedObjectCache.
class EmbeddedObjectCache {
public:
    virtual ~EmbeddedObjectCache() = default;
    // The name Symbol of the resource a handle record stands for.
    virtual Symbol GetResourceName(const HandleObjectInfo* info) = 0;
    // Registers `object` as a persistent, locked cache entry of that name.
    virtual void RegisterEmbeddedObject(const Symbol& name, void* object, MetaClassDescription* type) = 0;
    virtual void ReleaseEmbeddedObject(const Symbol& name) = 0;
};

namespace Meta {

void SetEmbeddedObjectCache(EmbeddedObjectCache* cache);

// The cache name of an embedded member: "\"<owner name value>:<member>\" Embedded Resource".
String EmbeddedResourceName(const Symbol& owner, const char* memberName);

// Defaults of MetaOperation_AddToCache and MetaOperation_RemoveFromCache; the
// user data is the owner's HandleObjectInfo. 0 for a null argument or when a
// member needs the cache and none is installed.
int32_t RegisterEmbeddedResources(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                  void* userData);
int32_t UnregisterEmbeddedResources(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                    void* userData);

}  // namespace Meta
