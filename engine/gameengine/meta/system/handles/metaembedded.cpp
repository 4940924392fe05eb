// Embedded resources: naming the embedded members and handing them to the
// object cache.
#include "gameengine/meta/system/handles/metaembedded.h"

#include <atomic>

#include "gameengine/meta/base/metalog.h"

namespace {

// Names the embedded resource members of an object and registers them with the object cache or
// releases them from it. ForEachEmbedded does the walk for both operations, which differ only in
// the callback they pass. The cache is installed through SetEmbeddedObjectCache and is not owned
// here; the release store pairs with the acquire load in the walk, so a thread that sees the
// pointer also sees what was written to the cache before it was installed.
std::atomic<EmbeddedObjectCache*> gCache{nullptr};

bool IsEmbedded(const MetaMemberDescription* m) {
    // The embedded flag alone is not enough: a member is left out when it or its type is marked as
    // not serialized, or when it has no type.
    return (m->mFlags & MetaFlag_EmbeddedResource) && !(m->mFlags & MetaFlag_NotSerialized) &&
           m->mMemberType && !m->mMemberType->HasFlags(MetaFlag_NotSerialized);
}

// Calls `visit` with the cache name of every embedded member.
template <class Visit>
int32_t ForEachEmbedded(void* object, MetaClassDescription* d, void* userData, Visit visit) {
    auto* info = static_cast<HandleObjectInfo*>(userData);
    if (!object || !d || !info) return eMetaOp_Fail;
    EmbeddedObjectCache* cache = nullptr;
    for (MetaMemberDescription* m = d->mFirstMember; m; m = m->mNextMember) {
        if (!IsEmbedded(m)) continue;
        // Loaded at the first embedded member, so an object without any succeeds even when no
        // cache is installed.
        if (!cache) cache = gCache.load(std::memory_order_acquire);
        if (!cache) {
            MetaLog("embedded resource \"%s\" of %s: no object cache", m->mName, d->mTypeName);
            return eMetaOp_Fail;
        }
        const Symbol name(Meta::EmbeddedResourceName(cache->GetResourceName(info), m->mName));
        visit(cache, name, static_cast<char*>(object) + m->mOffset, m->mMemberType);
    }
    return eMetaOp_Succeed;
}

}  // namespace

namespace Meta {

void SetEmbeddedObjectCache(EmbeddedObjectCache* cache) { gCache.store(cache, std::memory_order_release); }

String EmbeddedResourceName(const Symbol& owner, const char* memberName) {
    // The owner value 12 and the member "mMesh" give "12:mMesh" Embedded Resource, with the inner
    // quotes as part of the name. Releasing rebuilds this text to find the entry, so the owner's
    // name must be the same as at registration.
    String name("\"");
    name += String((unsigned long long)owner.GetCRC());
    name += ":";
    name += memberName;
    name += "\" Embedded Resource";
    return name;
}

int32_t RegisterEmbeddedResources(void* object, MetaClassDescription* d, MetaMemberDescription*,
                                  void* userData) {
    return ForEachEmbedded(
        object, d, userData,
        [](EmbeddedObjectCache* cache, const Symbol& name, void* member, MetaClassDescription* type) {
            cache->RegisterEmbeddedObject(name, member, type);
        });
}

int32_t UnregisterEmbeddedResources(void* object, MetaClassDescription* d, MetaMemberDescription*,
                                    void* userData) {
    return ForEachEmbedded(object, d, userData,
                           [](EmbeddedObjectCache* cache, const Symbol& name, void*, MetaClassDescription*) {
                               cache->ReleaseEmbeddedObject(name);
                           });
}

}  // namespace Meta
