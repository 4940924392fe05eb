// D3DMesh: the mesh resource ("d3dmesh") behind Handle<D3DMesh>. It holds
// one model's geometry in K7MeshData (levels of detail with their batches,
// textures, material slots and overrides, bones, local transforms, effect
// preloads, the packed vertex states the GPU draws from, optional CPU
// skinning data) with optional occlusion geometry and resources embedded in
// the file. Its stored form reads layouts 19 to 55 and is written at 55; the
// vertex states' buffer bytes sit in the stream's asynchronous section and are
// created by load jobs while the mesh is read.
#pragma once

#include <atomic>
#include <cstdint>
#include <set>
#include <vector>

#include "gameengine/app/shell/input/inputstandins.h"
#include "gameengine/core/data/binarybuffer.h"
#include "gameengine/core/math/geometrytypes.h"
#include "gameengine/core/handles/handle.h"
#include "gameengine/core/handles/ptr.h"
#include "gameengine/core/base/string.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/core/math/transform.h"
#include "gameengine/meta/system/types/bitset.h"
#include "gameengine/meta/system/callbacks/callbacklist.h"
#include "gameengine/meta/system/containers/dcarray.h"
#include "gameengine/meta/system/types/enumbase.h"
#include "gameengine/meta/system/types/flags.h"
#include "gameengine/meta/system/handles/metahandle.h"
#include "gameengine/meta/system/description/metatype.h"
#include "gameengine/meta/resources/toolprops.h"
#include "gameengine/render/gfx/k7gfxvertexstate.h"
#include "gameengine/render/gfx/k7texture.h"
#include "gameengine/render/materials/lightenvgroup.h"

class PropertySet;
class K7OcclusionMeshData;

class MetaClassDescription;
struct MetaMemberDescription;

// Two texture slots of a batch (indices into K7MeshData::mTextures, -1 none).
// Stored as (slot number, index) pairs of the set slots ended by -1.
struct K7MeshTextureIndices {
    int32_t mIndex[2] = {-1, -1};

    static int32_t MetaOperation_Serialize(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                           void* userData);
};

struct K7MeshBatch {
    BoundingBox mBoundingBox{};
    Sphere mBoundingSphere{};
    Flags mBatchUsage;
    uint32_t mMinVertIndex = 0;
    uint32_t mMaxVertIndex = 0;
    uint32_t mBaseIndex = 0;
    uint32_t mStartIndex = 0;
    uint32_t mNumPrimitives = 0;
    uint32_t mNumIndices = 0;
    K7MeshTextureIndices mTextureIndices;
    int32_t mMaterialIndex = -1;
    uint32_t mAdjacencyStartIndex = 0;
};

struct K7MeshLOD {
    DCArray<K7MeshBatch> mBatches[2];
    BitSetBase<1> mVertexStreams{};
    BoundingBox mBoundingBox{};
    Sphere mBoundingSphere{};
    Flags mFlags;
    uint32_t mVertexStateIndex = 0;
    uint32_t mNumPrimitives = 0;
    uint32_t mNumBatches = 0;
    uint32_t mVertexStart = 0;
    uint32_t mVertexCount = 0;
    uint32_t mTextureAtlasWidth = 0;
    uint32_t mTextureAtlasHeight = 0;
    float mPixelSize = 0.0f;
    float mDistance = 0.0f;
    DCArray<Symbol> mBones;
};

struct K7MeshTexture {
    int32_t mTextureType = -1;
    Handle<K7Texture> mhTexture;
    Symbol mNameSymbol;
    BoundingBox mBoundingBox{};
    Sphere mBoundingSphere{};
    float mMaxObjAreaPerUVArea = 0.0f;
    float mAverageObjAreaPerUVArea = 0.0f;
};

struct K7MeshMaterial {
    enum : int32_t { eFlag_Embedded = 0x1 };
    Handle<PropertySet> mhMaterial;
    Symbol mBaseMaterialName;
    Symbol mLegacyRenderTextureProperty;
    BoundingBox mBoundingBox{};
    Sphere mBoundingSphere{};
    Flags mFlags;
};

struct K7MeshMaterialOverride {
    Handle<PropertySet> mhOverrideMaterial;
    uint32_t mMaterialIndex = 0;
};

struct K7MeshBoneEntry {
    Symbol mBoneName;
    BoundingBox mBoundingBox{};
    Sphere mBoundingSphere{};
    int32_t mNumVerts = 0;
};

struct K7MeshLocalTransformEntry {
    Transform mTransform;
    int32_t mCameraFacingType = 0;
};

struct K7MaterialRequirements {
    BitSetBase<1> mPasses{};
    BitSetBase<2> mChannels{};
    BitSetBase<3> mInputs{};
};

struct K7MeshEffectPreloadDynamicFeatures {
    BitSetBase<1> mDynamicFeatures{};
    int32_t mPriority = 0;
};

struct K7MeshEffectPreloadEntry {
    uint32_t mEffectType = 219;
    BitSetBase<3> mStaticEffectFeatures{};
    uint64_t mMaterialCRC = 0;
    DCArray<K7MeshEffectPreloadDynamicFeatures> mDynamicEffectFeatures;
};

struct K7MeshEffectPreload {
    int32_t mEffectQuality = -1;
    DCArray<K7MeshEffectPreloadEntry> mEntries;
    uint32_t mTotalEffectCount = 0;
};

struct K7MeshTexCoordTransform {
    Vector2 mScale{1.0f, 1.0f};
    Vector2 mOffset{0.0f, 0.0f};
    bool IsIdentity() const {
        return mScale.x == 1.0f && mScale.y == 1.0f && mOffset.x == 0.0f && mOffset.y == 0.0f;
    }
};

// The data of skinning on the processor, shared with the skinning jobs
// through its own reference count: a vertex block, then a weight block.
class K7MeshCPUSkinningData {
public:
    int32_t mPositionFormat = 0;
    int32_t mWeightFormat = 0;
    int32_t mNormalFormat = 0;
    BitSetBase<1> mVertexStreams{};  // bit 3 normal, 4 tangent, 5 smoothed normal
    uint32_t mNormalCount = 0;
    uint32_t mWeightOffset = 0;
    uint32_t mVertexSize = 0;
    uint32_t mWeightSize = 0;
    BinaryBuffer mData;

    // Whether the record describes blocks its data holds in the layout the skinning kernels read.
    bool IsConsistent(uint32_t vertexCount) const;

    int32_t ModifyRefCount(int32_t delta) {
        const int32_t now = mRefCount.fetch_add(delta, std::memory_order_acq_rel) + delta;
        if (now == 0) delete this;
        return now;
    }

private:
    std::atomic<int32_t> mRefCount{0};
};

inline void PtrModifyRefCount(K7MeshCPUSkinningData* data, int delta) { data->ModifyRefCount(delta); }

class K7MeshData {
public:
    enum : uint32_t {
        eFlag_Skinned = 0x1,
        eFlag_CPUSkinning = 0x10,
        eFlag_ComputeSkinning = 0x20,
    };
    static constexpr uint32_t kTexCoordSets = 4;

    K7MeshData();
    ~K7MeshData();
    // A copy shares the vertex states and the skinning record (one more
    // count each) and copies everything else.
    K7MeshData(const K7MeshData& other);
    K7MeshData& operator=(const K7MeshData&) = delete;

    // Back to a freshly constructed mesh: arrays emptied, states and skinning data released.
    void Reset();
    // The vertex state a level draws from; null for a level whose state index is out of range.
    K7GFXVertexState* GetLODVertexState(int32_t lod) const;
    // Whether some override of the material slot holds the handle.
    bool HasMaterialOverride(uint32_t materialIndex, const HandleBase& material) const;
    // The GPU bytes of every vertex state's buffers.
    uint64_t GetByteSize() const;
    // The level for a screen size: the first i with size > level i + 1's pixel size, else the last.
    int32_t FindLODForPixelSize(float size) const;
    // Specified with no engine user named.
    bool HasTextureWithName(const Symbol& name) const;
    // The mesh's texture dependencies, then the names of its materials.
    void CollectDependencies(std::set<Symbol>* names) const;
    // The mesh's default property keys, each made when absent: visibility, the lighting settings, and
    // per material slot its override, light group and render-texture keys.
    void SetToolPropertyDefaults(PropertySet* set) const;

    // After the members: the texture-coordinate transforms, the CPU skinning
    // record (flag 0x10), then the vertex states.
    static int32_t MetaOperation_Serialize(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                           void* userData);
    static int32_t MetaOperation_SerializeFinish(void* object, MetaClassDescription* d,
                                                 MetaMemberDescription* m, void* userData);

    DCArray<K7MeshLOD> mLODs;
    DCArray<K7MeshTexture> mTextures;
    DCArray<K7MeshMaterial> mMaterials;
    DCArray<K7MeshMaterialOverride> mMaterialOverrides;
    DCArray<K7MeshBoneEntry> mBones;
    DCArray<K7MeshLocalTransformEntry> mLocalTransforms;
    K7MaterialRequirements mMaterialRequirements;
    BitSetBase<1> mVertexStreams{};
    BoundingBox mBoundingBox{};
    Sphere mBoundingSphere{};
    int32_t mEndianType = 0;
    Vector3 mPositionScale{1.0f, 1.0f, 1.0f};
    Vector3 mPositionWScale{0.0f, 0.0f, 0.0f};
    Vector3 mPositionOffset{0.0f, 0.0f, 0.0f};
    float mLightmapTexelAreaPerSurfaceArea = 0.0f;
    Symbol mPropertyKeyBase;
    uint32_t mVertexCount = 0;
    Flags mFlags;
    DCArray<K7MeshEffectPreload> mMeshPreload;

    // Not members: written by the serializer's own part.
    std::vector<Ptr<K7GFXVertexState>> mVertexStates;
    Ptr<K7MeshCPUSkinningData> mpCPUSkinningData;
    K7MeshTexCoordTransform mTexCoordTransforms[kTexCoordSets];

private:
    // Indices a read gave that point past their arrays: cleared (-1) or, for a level's state, logged.
    void CheckIndices();
};

class D3DMesh {
public:
    static constexpr int32_t kWriteVersion = 55;
    static constexpr int32_t kOldestVersion = 19;
    static constexpr int32_t kEmbeddedResourcesVersion = 22;
    static constexpr int32_t kOcclusionVersion = 52;

    D3DMesh();
    ~D3DMesh();
    // A copy shares the mesh data's states and skinning record, the
    // properties (one more lock) and the embedded resources (one more
    // reference each); it starts without callbacks and without occlusion
    // data, and only the mesh that read the embedded resources deletes them.
    D3DMesh(const D3DMesh& other);
    D3DMesh& operator=(const D3DMesh&) = delete;

    // Empties the mesh: the destroy callbacks called, then its data reset, its
    // embedded resources deleted (the mesh is their only owner) and the
    // callbacks let go.
    void Clear();
    bool HasMaterialOverride(uint32_t materialIndex, const HandleBase& material) const {
        return mMeshData.HasMaterialOverride(materialIndex, material);
    }
    K7OcclusionMeshData* GetOcclusionData() const { return mpOcclusionData; }
    // The set named "\"<name>\" Mesh Properties" in the object cache: the one found, else a new one holding
    // the defaults. Meshes of one name share one set.
    void CreateMeshProperties();
    const Handle<PropertySet>& GetMeshProperties() const { return mhMeshProperties; }
    // The mesh owns the data given (null drops what it had).
    // Test double's entry: the mesh reads its occlusion data itself; tests give a mesh some.
    void SetOcclusionData(K7OcclusionMeshData* data);

    static int32_t MetaOperation_Serialize(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                           void* userData);
    static int32_t MetaOperation_SerializeFinish(void* object, MetaClassDescription* d,
                                                 MetaMemberDescription* m, void* userData);
    static int32_t MetaOperation_AddToCache(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                            void* userData);
    // The int32 at the user data: the GPU bytes of the mesh's buffers.
    static int32_t MetaOperation_GetSize(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                         void* userData);
    // With a HandleCollector asking for mesh textures (flag 0x2): an entry for each of the mesh's
    // dependencies the object cache holds (nothing is loaded or made for the lookup).
    static int32_t MetaOperation_CollectHandles(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                                void* userData);
    // The Set<String> at the user data gets the decimal text of each dependency's name Symbol.
    static int32_t MetaOperation_CollectDependencyNames(void* object, MetaClassDescription* d,
                                                        MetaMemberDescription* m, void* userData);
    // Makes meshes known to the handle walk (their visibility keys come from their names).
    static void RegisterWithHandleCollector();

    String mName;
    int32_t mVersion = 0;
    K7MeshData mMeshData;
    DCArray<HandleBase> mInternalResources;
    ToolProps mToolProps;
    float mLightmapGlobalScale = 1.0f;
    int32_t mLightmapTexCoordVersion = 0;
    uint64_t mLODParamCRC = 0;
    // Called with the mesh and its description when it is cleared or goes:
    // the mesh render objects drawing it let their instances of it go.
    CallbackList mDestroyCallbacks;

private:
    int32_t SerializeInternalResources(class MetaStream* stream, std::vector<std::pair<Symbol, HandleBase>>* map);

    K7OcclusionMeshData* mpOcclusionData = nullptr;
    HandleLock<PropertySet> mhMeshProperties;
    bool mbOwnsInternalResources = true;
};

// The key of a mesh property: the Symbol of the base's text, " - " and the suffix.
Symbol MakeMeshPropertyKey(const Symbol& base, const char* suffix);

// ---- Mesh and material operations of the mesh's batches (d3dmeshmaterials.cpp) ----

struct GFXDrawCall;

// ORs the batch's material feature bits into the word: 0x10 texture slot 0, 0x20 slots 0 and 1,
// 0x100 ambient occlusion on, 0x2 batch usage bit 0, 0x4 usage bits 0 and 1, 0x8 usage bit 0 on a
// mesh with flag 0x10 or 0x20.
void GetBatchMaterialFeatures(uint32_t* features, const K7MeshData& mesh, const K7MeshBatch& batch);
// The draw of a batch's triangles (a strip with usage bit 3); nothing for a batch without indices.
void SetupBatchDrawCall(GFXDrawCall& draw, const K7MeshBatch& batch);
// The name of the effect variant a preload entry stands for with the dynamic features and quality.
int32_t MakeMeshPreloadEffectName(const K7MeshEffectPreloadEntry& entry, char* buffer, int32_t bufferSize,
                                  const BitSetBase<1>& dynamicFeatures, int32_t effectQuality);
// The passes, channels and shader inputs of the material's compiled data whose quality bit is in the
// mask (unchanged without a set or data); the mesh form over its materials, then its overrides.
// Specified with no engine user named.
void AccumulateMaterialRequirements(K7MaterialRequirements* requirements, const Handle<PropertySet>& material,
                                    uint32_t qualityMask);
// Specified with no engine user named.
void AccumulateMeshMaterialRequirements(K7MaterialRequirements* requirements, const K7MeshData& mesh,
                                        uint32_t qualityMask);
// Names a material depends on, by the flags: 1 the textures it assigns, 2 its texture keys, 4 its
// parameter names, 8 its static parameter names; its parents' the same way.
void CollectMaterialDependencies(std::set<Symbol>* names, PropertySet* material, int32_t flags);
void CollectMeshTextureDependencies(std::set<Symbol>* names, const K7MeshData& mesh);
void CollectMeshMaterialNames(std::set<Symbol>* names, const K7MeshData& mesh);

QV_META_TYPE_NAME(K7MeshTextureIndices, "struct K7MeshTextureIndices");
QV_META_TYPE_NAME(K7MeshBatch, "struct K7MeshBatch");
QV_META_TYPE_NAME(K7MeshLOD, "struct K7MeshLOD");
QV_META_TYPE_NAME(K7MeshTexture, "struct K7MeshTexture");
QV_META_TYPE_NAME(K7MeshMaterial, "struct K7MeshMaterial");
QV_META_TYPE_NAME(K7MeshMaterialOverride, "struct K7MeshMaterialOverride");
QV_META_TYPE_NAME(K7MeshBoneEntry, "struct K7MeshBoneEntry");
QV_META_TYPE_NAME(K7MeshLocalTransformEntry, "struct K7MeshLocalTransformEntry");
QV_META_TYPE_NAME(K7MaterialRequirements, "struct K7MaterialRequirements");
QV_META_TYPE_NAME(K7MeshEffectPreloadDynamicFeatures, "struct K7MeshEffectPreloadDynamicFeatures");
QV_META_TYPE_NAME(K7MeshEffectPreloadEntry, "struct K7MeshEffectPreloadEntry");
QV_META_TYPE_NAME(K7MeshEffectPreload, "struct K7MeshEffectPreload");
QV_META_TYPE_NAME(K7MeshTexCoordTransform, "struct K7MeshTexCoordTransform");
QV_META_TYPE_NAME(K7MeshCPUSkinningData, "struct K7MeshCPUSkinningData");
QV_META_TYPE_NAME(K7MeshData, "class K7MeshData");
QV_META_DECLARE_TYPE(K7MeshTextureIndices);
QV_META_DECLARE_TYPE(K7MeshBatch);
QV_META_DECLARE_TYPE(K7MeshLOD);
QV_META_DECLARE_TYPE(K7MeshTexture);
QV_META_DECLARE_TYPE(K7MeshMaterial);
QV_META_DECLARE_TYPE(K7MeshMaterialOverride);
QV_META_DECLARE_TYPE(K7MeshBoneEntry);
QV_META_DECLARE_TYPE(K7MeshLocalTransformEntry);
QV_META_DECLARE_TYPE(K7MaterialRequirements);
QV_META_DECLARE_TYPE(K7MeshEffectPreloadDynamicFeatures);
QV_META_DECLARE_TYPE(K7MeshEffectPreloadEntry);
QV_META_DECLARE_TYPE(K7MeshEffectPreload);
QV_META_DECLARE_TYPE(K7MeshTexCoordTransform);
QV_META_DECLARE_TYPE(K7MeshCPUSkinningData);
QV_META_DECLARE_TYPE(K7MeshData);
