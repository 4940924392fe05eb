// The indirect-lighting data records: binding the kit's blocks in place
// after a read or a copy, and the records' operations.
#include "gameengine/render/lighting/enlightendata.h"

#include <cstring>

#include "gameengine/meta/system/handles/metaembedded.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/render/gfx/memberserialize.h"
#include "platform/lighting/giblocks.h"

namespace {

// The result is the buffer's own data pointer, not a copy, so it must be taken again whenever the
// buffer's storage changes. An empty buffer gives null before any layout is looked up, and a block
// that BindBlock refuses gives null too.
void* Bound(BinaryBuffer& buffer, int32_t kind) {
    if (!buffer.mpData) return nullptr;
    return gi::BindBlock(buffer.mpData, buffer.mDataSize, gi::GetBlockLayout(kind)) ? buffer.mpData : nullptr;
}

// The descriptor pointer slots back to zero: stored blocks hold no addresses.
void ClearSlots(BinaryBuffer& buffer, int32_t kind) {
    const gi::BlockLayout& l = gi::GetBlockLayout(kind);
    // The slots are reached by offsets from the block's start, so a block shorter than its header
    // is left untouched instead of being written past its end.
    if (!buffer.mpData || buffer.mDataSize < l.mHeaderBytes) return;
    for (int32_t i = 0; i < l.mSubBlockCount; ++i)
        std::memset(buffer.mpData + l.mDescriptors[i], 0, sizeof(void*));
}

}  // namespace

// ---- EnlightenSystemData ----

EnlightenSystemData::EnlightenSystemData(const EnlightenSystemData& other)
    : mName(other.mName),
      mEnvTileName(other.mEnvTileName),
      mRadSystemCore(other.mRadSystemCore),
      mInputWorkspace(other.mInputWorkspace),
      mClusterAlbedoWorkspaceMaterial(other.mClusterAlbedoWorkspaceMaterial),
      mPrecomputedVisibility(other.mPrecomputedVisibility) {
    // The four bound pointers are missing from the initializer list and start null through their
    // member defaults. The copied bytes can still carry the source's slot addresses, so binding
    // has to come after the buffers are in place.
    BindKitBlocks();
}

EnlightenSystemData& EnlightenSystemData::operator=(const EnlightenSystemData& other) {
    // Self-assignment leaves the buffers as they are, so the existing bindings still hold.
    if (this == &other) return *this;
    mName = other.mName;
    mEnvTileName = other.mEnvTileName;
    mRadSystemCore = other.mRadSystemCore;
    mInputWorkspace = other.mInputWorkspace;
    mClusterAlbedoWorkspaceMaterial = other.mClusterAlbedoWorkspaceMaterial;
    mPrecomputedVisibility = other.mPrecomputedVisibility;
    // The pointers still refer to the storage held before the assignments, and have to be taken
    // again from the new contents.
    BindKitBlocks();
    return *this;
}

// Each pointer is worked out on its own, so one refused block becomes null without affecting the
// other three. Code that replaces a buffer must call this again before using the matching pointer.
void EnlightenSystemData::BindKitBlocks() {
    mpRadSystemCore = Bound(mRadSystemCore, gi::eBlock_RadSystemCore);
    mpInputWorkspace = Bound(mInputWorkspace, gi::eBlock_InputWorkspace);
    mpClusterAlbedoWorkspaceMaterial = Bound(mClusterAlbedoWorkspaceMaterial, gi::eBlock_ClusterMaterial);
    // This block has no layout kind and is only accepted or refused as a whole, which is why the
    // write path clears no slots in it.
    mpPrecomputedVisibility =
        mPrecomputedVisibility.mpData && gi::AcceptVisibilityBlock(mPrecomputedVisibility.mpData,
                                                                   mPrecomputedVisibility.mDataSize)
            ? mPrecomputedVisibility.mpData
            : nullptr;
}

int32_t EnlightenSystemData::MetaOperation_Serialize(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                                     void* userData) {
    auto* stream = static_cast<MetaStream*>(userData);
    if (!object || !stream) return eMetaOp_Fail;
    auto* self = static_cast<EnlightenSystemData*>(object);
    if (!stream->IsRead()) {
        // A copy whose blocks hold no addresses is written.
        EnlightenSystemData stored(*self);
        // Copying binds the new record and so fills its slots; clearing must therefore follow the
        // copy. Working on the copy also keeps the live record bound while it is being written.
        ClearSlots(stored.mRadSystemCore, gi::eBlock_RadSystemCore);
        ClearSlots(stored.mInputWorkspace, gi::eBlock_InputWorkspace);
        ClearSlots(stored.mClusterAlbedoWorkspaceMaterial, gi::eBlock_ClusterMaterial);
        return SerializeDefaultMembers("EnlightenSystemData", &stored, d, m, stream);
    }
    const int32_t result = SerializeDefaultMembers("EnlightenSystemData", object, d, m, stream);
    if (result != eMetaOp_Succeed) return result;
    // Binding waits until the members are read, because it needs the final data pointers and
    // sizes.
    self->BindKitBlocks();
    return eMetaOp_Succeed;
}

// ---- EnlightenProbeData ----

EnlightenProbeData::EnlightenProbeData(const EnlightenProbeData& other)
    : mEnvTileName(other.mEnvTileName), mRadProbeSetCore(other.mRadProbeSetCore) {
    BindKitBlocks();
}

// Follows the same order as the system record: buffer first, binding second, with self-assignment
// leaving both alone.
EnlightenProbeData& EnlightenProbeData::operator=(const EnlightenProbeData& other) {
    if (this == &other) return *this;
    mEnvTileName = other.mEnvTileName;
    mRadProbeSetCore = other.mRadProbeSetCore;
    BindKitBlocks();
    return *this;
}

void EnlightenProbeData::BindKitBlocks() { mpRadProbeSetCore = Bound(mRadProbeSetCore, gi::eBlock_ProbeSetCore); }

int32_t EnlightenProbeData::MetaOperation_Serialize(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                                    void* userData) {
    auto* stream = static_cast<MetaStream*>(userData);
    if (!object || !stream) return eMetaOp_Fail;
    auto* self = static_cast<EnlightenProbeData*>(object);
    if (!stream->IsRead()) {
        EnlightenProbeData stored(*self);
        // The kind must be the one BindKitBlocks uses for this buffer, since it selects which
        // offsets are zeroed.
        ClearSlots(stored.mRadProbeSetCore, gi::eBlock_ProbeSetCore);
        return SerializeDefaultMembers("EnlightenProbeData", &stored, d, m, stream);
    }
    const int32_t result = SerializeDefaultMembers("EnlightenProbeData", object, d, m, stream);
    if (result != eMetaOp_Succeed) return result;
    self->BindKitBlocks();
    return eMetaOp_Succeed;
}

// ---- EnlightenData ----

int32_t EnlightenData::MetaOperation_SetObjectName(void* object, MetaClassDescription*, MetaMemberDescription*,
                                                   void* userData) {
    auto* self = static_cast<EnlightenData*>(object);
    const auto* name = static_cast<const String*>(userData);
    if (!self || !name) return eMetaOp_Fail;
    // The caller may pass this object's own mName, in which case there is nothing to assign.
    if (name != &self->mName) self->mName = *name;
    return eMetaOp_Succeed;
}

int32_t EnlightenData::MetaOperation_AddToCache(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                                void* userData) {
    return Meta::RegisterEmbeddedResources(object, d, m, userData);
}

int32_t EnlightenData::MetaOperation_Serialize(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                               void* userData) {
    // No binding step is needed at this level: the bound pointers belong to the elements of the
    // two arrays, whose classes have serializers of their own.
    return SerializeDefaultMembers("EnlightenData", object, d, m, static_cast<MetaStream*>(userData));
}

int32_t EnlightenData::MetaOperation_SerializeFinish(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                                     void* userData) {
    // The leading :: picks the global operation. Inside this class the bare name would mean this
    // very method.
    MetaOperation finish = Meta::GetDefaultOperation(::MetaOperation_SerializeFinish);
    // Having no default operation counts as success.
    return finish ? finish(object, d, m, userData) : eMetaOp_Succeed;
}

// Reports a size of zero whatever the arrays hold, and succeeds even when no place for the result
// is given.
int32_t EnlightenData::MetaOperation_GetSize(void*, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    if (auto* size = static_cast<int32_t*>(userData)) *size = 0;
    return eMetaOp_Succeed;
}
