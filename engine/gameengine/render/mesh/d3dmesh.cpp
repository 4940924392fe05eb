// D3DMesh and K7MeshData: construction and clearing, the stored form (the
// members through the described records, then the mesh's own parts), the
// checks that keep what a file says within the mesh's arrays, and the small
// queries other code asks of a mesh.
#include "gameengine/render/mesh/d3dmesh.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <type_traits>
#include <utility>

#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/core/handles/resourceaddress.h"
#include "gameengine/core/math/color.h"
#include "gameengine/meta/records/enumcatalogue.h"
#include "gameengine/meta/resources/handlecollector.h"
#include "gameengine/meta/system/handles/metaembedded.h"
#include "gameengine/meta/system/types/metamath.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/meta/system/containers/set.h"
#include "gameengine/render/gfx/k7occlusionmeshdata.h"
#include "gameengine/render/base/renderlog.h"
#include "gameengine/resource/tree/objcachemgr.h"

namespace {

// Nested meshes (a mesh embedded in a mesh) are read at most this deep.
constexpr int32_t kMaxEmbeddingDepth = 64;
thread_local int32_t tEmbeddingDepth = 0;

struct DepthScope {
    DepthScope() { ++tEmbeddingDepth; }
    ~DepthScope() { --tEmbeddingDepth; }
};

int32_t DefaultSerialize(void* object, MetaClassDescription* d, MetaMemberDescription* m, void* userData) {
    MetaOperation serialize = Meta::GetDefaultOperation(::MetaOperation_Serialize);
    return serialize ? serialize(object, d, m, userData) : int32_t(eMetaOp_Fail);
}

int32_t DefaultFinish(void* object, MetaClassDescription* d, MetaMemberDescription* m, void* userData) {
    MetaOperation finish = Meta::GetDefaultOperation(::MetaOperation_SerializeFinish);
    return finish ? finish(object, d, m, userData) : int32_t(eMetaOp_Succeed);
}

template <class T>
int32_t SerializeObject(T& object, MetaStream* stream) {
    return Meta::PerformOperation(&object, GetMetaClassDescription<T>(), nullptr, ::MetaOperation_Serialize, stream);
}

// A stored count: not negative and, at a byte an entry at least, within what the stream has left.
bool CountFits(MetaStream* stream, int32_t count, const char* what) {
    if (count >= 0 && uint64_t(count) <= stream->GetRemaining()) return true;
    RenderLog("a stored mesh's count of %d %s does not fit the %llu bytes left", count, what,
              static_cast<unsigned long long>(stream->GetRemaining()));
    return false;
}

}  // namespace

// The key of the mesh's lighting settings in its property set, and their type.
constexpr uint64_t kMeshLightingKey = 0xB8459793CE36A468ull;
constexpr const char* kMeshLightingTypeName = "EnlightenModule::EnlightenMeshSettings";

// ---- K7MeshTextureIndices ----

int32_t K7MeshTextureIndices::MetaOperation_Serialize(void* object, MetaClassDescription*, MetaMemberDescription*,
                                                      void* userData) {
    auto* self = static_cast<K7MeshTextureIndices*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (!self || !stream) return eMetaOp_Fail;
    if (stream->IsWrite()) {
        bool ok = true;
        for (uint32_t slot = 0; slot < 2; ++slot) {
            if (self->mIndex[slot] < 0) continue;
            uint32_t number = slot;
            ok = ok && stream->serialize_uint32(number) && stream->serialize_int32(self->mIndex[slot]);
        }
        int32_t end = -1;
        return ok && stream->serialize_int32(end) ? eMetaOp_Succeed : eMetaOp_Fail;
    }
    // Until the -1 that ends the list; a stream that ends first fails the read.
    int32_t slot = -1;
    if (!stream->serialize_int32(slot)) return eMetaOp_Fail;
    while (slot >= 0) {
        int32_t index = -1;
        if (!stream->serialize_int32(index)) return eMetaOp_Fail;
        if (slot < 2) self->mIndex[slot] = index;
        if (!stream->serialize_int32(slot)) return eMetaOp_Fail;
    }
    return eMetaOp_Succeed;
}

// ---- K7MeshCPUSkinningData ----

bool K7MeshCPUSkinningData::IsConsistent(uint32_t vertexCount) const {
    const uint32_t normals = uint32_t(std::popcount(mVertexStreams[0] & 0x38u));
    if (mPositionFormat != 3 && mPositionFormat != 6) return false;
    if (mNormalCount > 3 || mNormalCount != normals) return false;
    if (mVertexSize != (mPositionFormat == 3 ? 16u : 12u) + 4u * mNormalCount) return false;
    if (mWeightSize != 8) return false;
    const uint64_t vertexBytes = uint64_t(vertexCount) * mVertexSize;
    const uint64_t weightEnd = uint64_t(mWeightOffset) + uint64_t(vertexCount) * 8u;
    return vertexBytes <= mWeightOffset && mData.GetSize() >= 0 && weightEnd <= uint64_t(mData.GetSize());
}

// ---- K7MeshData ----

K7MeshData::K7MeshData() = default;
K7MeshData::~K7MeshData() = default;

K7MeshData::K7MeshData(const K7MeshData& other)
    : mLODs(other.mLODs),
      mTextures(other.mTextures),
      mMaterials(other.mMaterials),
      mMaterialOverrides(other.mMaterialOverrides),
      mBones(other.mBones),
      mLocalTransforms(other.mLocalTransforms),
      mMaterialRequirements(other.mMaterialRequirements),
      mVertexStreams(other.mVertexStreams),
      mBoundingBox(other.mBoundingBox),
      mBoundingSphere(other.mBoundingSphere),
      mEndianType(other.mEndianType),
      mPositionScale(other.mPositionScale),
      mPositionWScale(other.mPositionWScale),
      mPositionOffset(other.mPositionOffset),
      mLightmapTexelAreaPerSurfaceArea(other.mLightmapTexelAreaPerSurfaceArea),
      mPropertyKeyBase(other.mPropertyKeyBase),
      mVertexCount(other.mVertexCount),
      mFlags(other.mFlags),
      mMeshPreload(other.mMeshPreload),
      mVertexStates(other.mVertexStates),
      mpCPUSkinningData(other.mpCPUSkinningData) {
    for (uint32_t i = 0; i < kTexCoordSets; ++i)
        mTexCoordTransforms[i] = other.mTexCoordTransforms[i];
}

void K7MeshData::Reset() {
    mLODs.Clear();
    mTextures.Clear();
    mMaterials.Clear();
    mMaterialOverrides.Clear();
    mBones.Clear();
    mLocalTransforms.Clear();
    mMaterialRequirements = K7MaterialRequirements();
    mVertexStreams = BitSetBase<1>();
    mBoundingBox = BoundingBox();
    mBoundingSphere = Sphere();
    mEndianType = 0;
    mPositionScale = Vector3(1.0f, 1.0f, 1.0f);
    mPositionWScale = Vector3(0.0f, 0.0f, 0.0f);
    mPositionOffset = Vector3(0.0f, 0.0f, 0.0f);
    mLightmapTexelAreaPerSurfaceArea = 0.0f;
    mPropertyKeyBase = Symbol();
    mVertexCount = 0;
    mFlags = Flags();
    mMeshPreload.Clear();
    mVertexStates.clear();
    mpCPUSkinningData.Clear();
    for (K7MeshTexCoordTransform& t : mTexCoordTransforms)
        t = K7MeshTexCoordTransform();
}

K7GFXVertexState* K7MeshData::GetLODVertexState(int32_t lod) const {
    if (lod < 0 || lod >= mLODs.GetSize()) return nullptr;
    const uint32_t index = mLODs[lod].mVertexStateIndex;
    return index < mVertexStates.size() ? mVertexStates[index].get() : nullptr;
}

bool K7MeshData::HasMaterialOverride(uint32_t materialIndex, const HandleBase& material) const {
    for (const K7MeshMaterialOverride& o : mMaterialOverrides)
        if (o.mMaterialIndex == materialIndex && o.mhOverrideMaterial == material) return true;
    return false;
}

uint64_t K7MeshData::GetByteSize() const {
    uint64_t bytes = 0;
    for (const Ptr<K7GFXVertexState>& s : mVertexStates)
        if (s) bytes += s->GetByteSize();
    return bytes;
}

void K7MeshData::SetToolPropertyDefaults(PropertySet* set) const {
    if (!set) return;
    auto put = [set](Symbol key, const auto& value) {
        using T = std::decay_t<decltype(value)>;
        PropertySet::KeyInfo* info = nullptr;
        set->GetKeyInfo(key, &info, nullptr, PropertySet::eKey_Create);
        if (info) info->SetValue(set, &value, GetMetaClassDescription<T>());
    };
    put(MakeMeshPropertyKey(mPropertyKeyBase, "Visible"), true);
    // The lighting record is the lighting subsystem's, described in the meta catalogue; a new one
    // holds its defaults.
    if (MetaClassDescription* type = MetaClassDescription::FindByTypeSymbol(Symbol(kMeshLightingTypeName))) {
        if (void* lighting = type->New()) {
            PropertySet::KeyInfo* info = nullptr;
            set->GetKeyInfo(Symbol(kMeshLightingKey), &info, nullptr, PropertySet::eKey_Create);
            if (info) info->SetValue(set, lighting, type);
            type->Delete(lighting);
        }
    }
    for (const K7MeshMaterial& m : mMaterials) {
        const Symbol slot = m.mBaseMaterialName;
        const Symbol render = m.mLegacyRenderTextureProperty.IsEmpty() ? slot : m.mLegacyRenderTextureProperty;
        put(MakeMeshPropertyKey(slot, "Material Override"), Handle<PropertySet>());
        put(MakeMeshPropertyKey(slot, "LightEnv Group"), EnumK7LightEnvGroup());
        put(MakeMeshPropertyKey(render, "Render Scene"), Symbol());
        put(MakeMeshPropertyKey(render, "Render Camera"), Symbol());
        put(MakeMeshPropertyKey(render, "Render Resolution"), EnumRenderTextureResolution(3));
        put(MakeMeshPropertyKey(render, "Render Clear Color"), Color{0.0f, 0.0f, 0.0f, 1.0f});
    }
}

void K7MeshData::CheckIndices() {
    const int32_t materials = mMaterials.GetSize(), textures = mTextures.GetSize();
    int32_t cleared = 0;
    for (int32_t l = 0; l < mLODs.GetSize(); ++l) {
        K7MeshLOD& lod = mLODs[l];
        for (DCArray<K7MeshBatch>& batches : lod.mBatches)
            for (K7MeshBatch& b : batches) {
                if (b.mMaterialIndex >= materials || b.mMaterialIndex < -1) {
                    b.mMaterialIndex = -1;
                    ++cleared;
                }
                for (int32_t& t : b.mTextureIndices.mIndex)
                    if (t >= textures || t < -1) {
                        t = -1;
                        ++cleared;
                    }
            }
        if (lod.mVertexStateIndex >= mVertexStates.size())
            RenderLog("mesh level %d draws from vertex state %u of %zu: it is not drawn", l, lod.mVertexStateIndex,
                      mVertexStates.size());
    }
    for (K7MeshMaterialOverride& o : mMaterialOverrides)
        if (o.mMaterialIndex >= uint32_t(materials)) {
            // No slot of that number: the override can never apply.
            o.mMaterialIndex = uint32_t(-1);
            ++cleared;
        }
    if (cleared) RenderLog("a stored mesh named %d material or texture indices past its arrays", cleared);
}

int32_t K7MeshData::MetaOperation_Serialize(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                            void* userData) {
    auto* self = static_cast<K7MeshData*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (!self || !stream) return eMetaOp_Fail;
    int32_t result = DefaultSerialize(object, d, m, userData);
    if (result != eMetaOp_Succeed) return result;
    const bool reading = stream->IsRead();

    // 1. Texture-coordinate transforms other than the identity.
    if (reading) {
        for (K7MeshTexCoordTransform& t : self->mTexCoordTransforms)
            t = K7MeshTexCoordTransform();
        uint32_t count = 0;
        if (!stream->serialize_uint32(count)) return eMetaOp_Fail;
        if (!CountFits(stream, int32_t(count > 0x7FFFFFFF ? -1 : int32_t(count)), "texture-coordinate sets"))
            return eMetaOp_Fail;
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t set = 0;
            if (!stream->serialize_uint32(set)) return eMetaOp_Fail;
            if (set >= kTexCoordSets) {
                RenderLog("a stored mesh names texture-coordinate set %u of %u", set, kTexCoordSets);
                return eMetaOp_Fail;
            }
            result = SerializeObject(self->mTexCoordTransforms[set], stream);
            if (result != eMetaOp_Succeed) return result;
        }
    } else {
        uint32_t count = 0;
        for (const K7MeshTexCoordTransform& t : self->mTexCoordTransforms)
            count += t.IsIdentity() ? 0 : 1;
        if (!stream->serialize_uint32(count)) return eMetaOp_Fail;
        for (uint32_t set = 0; set < kTexCoordSets; ++set) {
            if (self->mTexCoordTransforms[set].IsIdentity()) continue;
            uint32_t number = set;
            if (!stream->serialize_uint32(number)) return eMetaOp_Fail;
            result = SerializeObject(self->mTexCoordTransforms[set], stream);
            if (result != eMetaOp_Succeed) return result;
        }
    }

    // 2. The CPU skinning record.
    if (self->mFlags.Test(eFlag_CPUSkinning)) {
        if (reading) self->mpCPUSkinningData = new K7MeshCPUSkinningData;
        if (!self->mpCPUSkinningData) {
            RenderLog("a mesh flagged for CPU skinning has no skinning record to store");
            return eMetaOp_OutOfMemory;
        }
        result = SerializeObject(*self->mpCPUSkinningData, stream);
        if (result != eMetaOp_Succeed) return result;
        if (reading && !self->mpCPUSkinningData->IsConsistent(self->mVertexCount)) {
            // The skinning kernels trust the record: an inconsistent one would read past its data.
            RenderLog("a stored mesh's CPU skinning record does not match its %u vertices; it is dropped",
                      self->mVertexCount);
            self->mpCPUSkinningData.Clear();
            self->mFlags.Clear(eFlag_CPUSkinning);
        }
    }

    // 3. The vertex states.
    int32_t count = int32_t(self->mVertexStates.size());
    if (!stream->serialize_int32(count)) return eMetaOp_Fail;
    if (reading) {
        if (!CountFits(stream, count, "vertex states")) return eMetaOp_Fail;
        self->mVertexStates.resize(size_t(count));
    }
    for (int32_t i = 0; i < count; ++i) {
        if (reading) self->mVertexStates[size_t(i)] = new K7GFXVertexState;
        K7GFXVertexState* state = self->mVertexStates[size_t(i)].get();
        if (!state) {
            RenderLog("a mesh to be stored lacks vertex state %d", i);
            return eMetaOp_OutOfMemory;
        }
        result = SerializeObject(*state, stream);
        if (result != eMetaOp_Succeed) return result;
    }
    if (reading) self->CheckIndices();
    return eMetaOp_Succeed;
}

int32_t K7MeshData::MetaOperation_SerializeFinish(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                                  void* userData) {
    auto* self = static_cast<K7MeshData*>(object);
    if (!self) return eMetaOp_Fail;
    int32_t result = DefaultFinish(object, d, m, userData);
    if (result != eMetaOp_Succeed) return result;
    MetaClassDescription* stateType = GetMetaClassDescription<K7GFXVertexState>();
    for (const Ptr<K7GFXVertexState>& s : self->mVertexStates) {
        if (!s) continue;
        result = Meta::PerformOperation(s.get(), stateType, nullptr, ::MetaOperation_SerializeFinish, userData);
        if (result != eMetaOp_Succeed) return result;
    }
    return eMetaOp_Succeed;
}

// ---- D3DMesh ----

D3DMesh::D3DMesh() = default;

D3DMesh::D3DMesh(const D3DMesh& other)
    : mName(other.mName),
      mVersion(other.mVersion),
      mMeshData(other.mMeshData),
      mInternalResources(other.mInternalResources),
      mToolProps(other.mToolProps),
      mLightmapGlobalScale(other.mLightmapGlobalScale),
      mLightmapTexCoordVersion(other.mLightmapTexCoordVersion),
      mLODParamCRC(other.mLODParamCRC),
      mhMeshProperties(other.mhMeshProperties),
      mbOwnsInternalResources(false) {}

D3DMesh::~D3DMesh() {
    Clear();
    delete mpOcclusionData;
    mpOcclusionData = nullptr;
}

void D3DMesh::SetOcclusionData(K7OcclusionMeshData* data) {
    if (data == mpOcclusionData) return;
    delete mpOcclusionData;
    mpOcclusionData = data;
}

void D3DMesh::Clear() {
    if (!mDestroyCallbacks.IsEmpty()) mDestroyCallbacks.Call(this, GetMetaClassDescription<D3DMesh>());
    mMeshData.Reset();
    // The cache records of embedded resources never delete their objects: the mesh does.
    for (HandleBase& h : mInternalResources) {
        HandleObjectInfo* info = h.GetObjectInfo();
        void* object = info && mbOwnsInternalResources ? info->GetLoadedObject() : nullptr;
        MetaClassDescription* type = h.GetTypeDescription();
        h.Clear();
        if (object && type) type->Delete(object);
    }
    mInternalResources.Clear();
    // What it reads next is its own.
    mbOwnsInternalResources = true;
    mDestroyCallbacks.Clear();
}

int32_t D3DMesh::SerializeInternalResources(MetaStream* stream, std::vector<std::pair<Symbol, HandleBase>>* map) {
    int32_t count = mInternalResources.GetSize();
    if (!stream->serialize_int32(count)) return eMetaOp_Fail;
    if (stream->IsWrite()) {
        for (HandleBase& h : mInternalResources) {
            Symbol name = h.GetObjectName();
            MetaClassDescription* type = h.GetTypeDescription();
            void* object = h.GetObject();
            if (!type || !object) return eMetaOp_Fail;
            uint64_t typeSymbol = type->GetCleanTypeSymbol().GetCRC();
            if (!stream->serialize_Symbol(name) || !stream->serialize_uint64(typeSymbol)) return eMetaOp_Fail;
            stream->BeginBlock();
            const int32_t result =
                Meta::PerformOperation(object, type, nullptr, ::MetaOperation_Serialize, stream);
            stream->EndBlock();
            if (result != eMetaOp_Succeed) return result;
        }
        return eMetaOp_Succeed;
    }
    if (!CountFits(stream, count, "embedded resources")) return eMetaOp_Fail;
    if (count > 0 && !mInternalResources.Resize(count)) return eMetaOp_OutOfMemory;
    for (int32_t i = 0; i < count; ++i) {
        Symbol name;
        uint64_t typeSymbol = 0;
        if (!stream->serialize_Symbol(name) || !stream->serialize_uint64(typeSymbol)) return eMetaOp_Fail;
        stream->BeginBlock();
        MetaClassDescription* type = MetaClassDescription::FindByTypeSymbol(typeSymbol);
        if (!type) {
            RenderLog("a mesh embeds a resource of unknown type %llu; it is skipped",
                      static_cast<unsigned long long>(typeSymbol));
            stream->SkipToEndOfCurrentBlock();
            stream->EndBlock();
            continue;
        }
        void* object = type->New();
        if (!object) {
            stream->EndBlock();
            return eMetaOp_OutOfMemory;
        }
        const int32_t result = Meta::PerformOperation(object, type, nullptr, ::MetaOperation_Serialize, stream);
        stream->EndBlock();
        if (result != eMetaOp_Succeed) {
            type->Delete(object);
            return result;
        }
        HandleBase handle;
        HandleObjectTable::CreateInfo(handle, name, object, type, false);
        if (!mInternalResources.PushBack(handle)) {
            type->Delete(object);
            return eMetaOp_OutOfMemory;
        }
        map->emplace_back(name, handle);
    }
    return eMetaOp_Succeed;
}

int32_t D3DMesh::MetaOperation_Serialize(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                         void* userData) {
    auto* self = static_cast<D3DMesh*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (!self || !stream) return eMetaOp_Fail;
    const bool reading = stream->IsRead();
    if (reading && tEmbeddingDepth >= kMaxEmbeddingDepth) {
        RenderLog("meshes embedded more than %d deep are not read", kMaxEmbeddingDepth);
        return eMetaOp_Fail;
    }
    DepthScope depth;
    if (!reading) self->mVersion = kWriteVersion;
    int32_t result = DefaultSerialize(object, d, m, userData);
    if (result != eMetaOp_Succeed) return result;
    if (reading && self->mVersion < kOldestVersion) {
        RenderLog("mesh \"%s\" has layout %d; layouts before %d are not read", self->mName.c_str(), self->mVersion,
                  kOldestVersion);
        return eMetaOp_Fail;
    }

    std::vector<std::pair<Symbol, HandleBase>> embedded;
    if (self->mVersion >= kEmbeddedResourcesVersion) {
        result = self->SerializeInternalResources(stream, &embedded);
        if (result != eMetaOp_Succeed) return result;
    }

    if (!reading) {
        uint32_t legacy = 0;
        bool occlusion = self->mpOcclusionData != nullptr;
        if (!stream->serialize_uint32(legacy) || !stream->serialize_bool(occlusion)) return eMetaOp_Fail;
        if (occlusion) {
            stream->BeginBlock();
            result = SerializeObject(*self->mpOcclusionData, stream);
            stream->EndBlock();
            if (result != eMetaOp_Succeed) return result;
        }
        stream->BeginBlock();
        result = SerializeObject(self->mMeshData, stream);
        stream->EndBlock();
        return result;
    }

    uint32_t legacy = 0;
    if (!stream->serialize_uint32(legacy)) return eMetaOp_Fail;
    if (legacy > 0) {
        stream->BeginBlock();
        stream->SkipToEndOfCurrentBlock();
        stream->EndBlock();
    }
    if (self->mVersion >= kOcclusionVersion) {
        bool occlusion = false;
        if (!stream->serialize_bool(occlusion)) return eMetaOp_Fail;
        if (occlusion) {
            delete self->mpOcclusionData;
            self->mpOcclusionData = new K7OcclusionMeshData;
            stream->BeginBlock();
            result = SerializeObject(*self->mpOcclusionData, stream);
            stream->EndBlock();
            if (result != eMetaOp_Succeed) return result;
        }
    }
    stream->BeginBlock();
    result = SerializeObject(self->mMeshData, stream);
    if (result == eMetaOp_Succeed) {
        // Embedded materials: the slot refers to the material the file carries.
        for (K7MeshMaterial& material : self->mMeshData.mMaterials) {
            if (!material.mFlags.Test(K7MeshMaterial::eFlag_Embedded)) continue;
            const Symbol name = material.mhMaterial.GetObjectName();
            for (const auto& [embeddedName, handle] : embedded)
                if (embeddedName == name) {
                    material.mhMaterial.SetObjectInfo(handle.GetObjectInfo());
                    break;
                }
        }
    }
    stream->EndBlock();
    return result;
}

int32_t D3DMesh::MetaOperation_SerializeFinish(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                               void* userData) {
    auto* self = static_cast<D3DMesh*>(object);
    if (!self) return eMetaOp_Fail;
    int32_t result = DefaultFinish(object, d, m, userData);
    if (result != eMetaOp_Succeed) return result;
    for (HandleBase& h : self->mInternalResources) {
        void* embedded = h.GetObjectInfo() ? h.GetObjectInfo()->GetLoadedObject() : nullptr;
        if (!embedded || !h.GetTypeDescription()) continue;
        result = Meta::PerformOperation(embedded, h.GetTypeDescription(), nullptr, ::MetaOperation_SerializeFinish,
                                        userData);
        if (result != eMetaOp_Succeed) return result;
    }
    if (self->mpOcclusionData) {
        result = Meta::PerformOperation(self->mpOcclusionData, GetMetaClassDescription<K7OcclusionMeshData>(),
                                        nullptr, ::MetaOperation_SerializeFinish, userData);
        if (result != eMetaOp_Succeed) return result;
    }
    result = Meta::PerformOperation(&self->mMeshData, GetMetaClassDescription<K7MeshData>(), nullptr,
                                    ::MetaOperation_SerializeFinish, userData);
    if (result != eMetaOp_Succeed) return result;
    auto* stream = static_cast<MetaStream*>(userData);
    if (stream && stream->IsRead()) self->CreateMeshProperties();
    return eMetaOp_Succeed;
}

void D3DMesh::CreateMeshProperties() {
    String name("\"");
    name += mName;
    name += "\" Mesh Properties";
    const ResourceAddress address(Symbol(name), eResourceAddress_Cache);
    Handle<PropertySet> found;
    HandleObjectTable::FindHandle(found, address);
    if (!found.IsEmpty()) {
        mhMeshProperties = found;
        return;
    }
    MetaClassDescription* setType = GetMetaClassDescription<PropertySet>();
    auto* set = static_cast<PropertySet*>(setType->New());
    if (!set) return;
    set->mPropertyFlags.Set(PropertySet::eGenerated);
    mMeshData.SetToolPropertyDefaults(set);
    Handle<PropertySet> made;
    HandleObjectTable::FindOrCreateWithObject(made, address, set, setType);
    HandleObjectInfo* info = made.GetObjectInfo();
    if (!info || made.IsEmpty()) {
        setType->Delete(set);
        return;
    }
    // Another load registered its set first: that one is the mesh's.
    if (info->GetLoadedObject() != set) setType->Delete(set);
    info->SetFlags(HandleObjectInfo::eLoaded);
    mhMeshProperties = made;
}

int32_t D3DMesh::MetaOperation_AddToCache(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                          void* userData) {
    const int32_t result = Meta::RegisterEmbeddedResources(object, d, m, userData);
    auto* info = static_cast<HandleObjectInfo*>(userData);
    if (result == eMetaOp_Succeed && info) info->SetSizeBytes(uint32_t(sizeof(D3DMesh)));
    return result;
}

int32_t D3DMesh::MetaOperation_GetSize(void* object, MetaClassDescription*, MetaMemberDescription*,
                                       void* userData) {
    auto* self = static_cast<D3DMesh*>(object);
    if (auto* size = static_cast<int32_t*>(userData))
        *size = self ? int32_t(std::min<uint64_t>(self->mMeshData.GetByteSize(), 0x7FFFFFFF)) : 0;
    return eMetaOp_Succeed;
}

int32_t D3DMesh::MetaOperation_CollectHandles(void* object, MetaClassDescription*, MetaMemberDescription*,
                                              void* userData) {
    auto* self = static_cast<D3DMesh*>(object);
    auto* collector = static_cast<HandleCollector*>(userData);
    if (!self || !collector || !(collector->mFlags & HandleCollector::eRecord_MeshTextures)) return eMetaOp_Succeed;
    std::set<Symbol> names;
    self->mMeshData.CollectDependencies(&names);
    for (const Symbol& name : names) {
        HandleBase cached;
        ObjCacheMgr::FindCachedObject(cached, ResourceAddress(name));
        if (cached.GetObjectInfo()) collector->AddResourceEntry(cached);
    }
    return eMetaOp_Succeed;
}

int32_t D3DMesh::MetaOperation_CollectDependencyNames(void* object, MetaClassDescription*, MetaMemberDescription*,
                                                      void* userData) {
    auto* self = static_cast<D3DMesh*>(object);
    auto* names = static_cast<Set<String>*>(userData);
    if (!self || !names) return eMetaOp_Succeed;
    std::set<Symbol> dependencies;
    self->mMeshData.CollectDependencies(&dependencies);
    for (const Symbol& name : dependencies)
        names->insert(String(Symbol::AsDebugString(name.GetCRC())));
    return eMetaOp_Succeed;
}

void D3DMesh::RegisterWithHandleCollector() {
    HandleCollector::MeshType type;
    type.mpDescription = GetMetaClassDescription<D3DMesh>();
    type.mpGetName = [](const void* mesh) { return static_cast<const D3DMesh*>(mesh)->mName; };
    HandleCollector::SetMeshType(type);
}

Symbol MakeMeshPropertyKey(const Symbol& base, const char* suffix) {
    Symbol key = base;
    key.Concat(" - ");
    key.Concat(suffix ? suffix : "");
    return key;
}
