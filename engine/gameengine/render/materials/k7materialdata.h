// K7MaterialData: a material in compiled form, stored in the material's
// property set under "__K7MaterialData__": its domain, the keys mirrored into
// its runtime property set, and one K7MaterialCompiledData per material
// quality and variant with the parameters, textures, transforms, nested
// materials, pre-shaders, static and texture parameters and passes of one
// shader build. The records' defaults are what a container writes for an
// element set without a value.
//
// Main thread only, like the property sets that hold them.
#pragma once

#include <cstdint>
#include <vector>

#include "gameengine/core/data/binarybuffer.h"
#include "gameengine/core/handles/handle.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/meta/system/types/bitset.h"
#include "gameengine/meta/system/callbacks/callbacklist.h"
#include "gameengine/meta/system/containers/dcarray.h"
#include "gameengine/meta/system/types/flags.h"
#include "gameengine/meta/system/description/metatype.h"
#include "gameengine/meta/system/containers/set.h"

class FunctionBase;
class K7MaterialInstance;
class PropertySet;

inline constexpr int32_t kMaterialDataVersion = 3;
// Entries of the compiled data's lookup tables.
inline constexpr int32_t kMaterialParameterLookupCount = 31;
inline constexpr int32_t kMaterialTextureLookupCount = 1;

// K7MaterialData::mFlags bits.
enum : uint32_t {
    eMaterialDataFlag_DoubleSidedNormals = 0x2,
    eMaterialDataFlag_NoRuntimeProperties = 0x4,
};
// K7MaterialData::mRuntimeFlags bits.
enum : uint32_t {
    eMaterialDataRuntime_PropertiesCreated = 0x1,
};
// K7MaterialCompiledData::mFlags bit of the variant.
inline constexpr uint32_t kMaterialCompiledVariantFlag = 0x4;

struct K7MaterialParameter {
    Symbol mName;
    int32_t mPropertyType = -1;
    int32_t mValueType = -1;
    uint32_t mFlags = 0;  // 1 gamma-space colour, 2 parameter buffer 0 (else 1)
    int32_t mScalarOffset = -1;
    int32_t mPreShaderScalarOffset = -1;
    int32_t mNestedMaterialIndex = -1;
};

struct K7MaterialTexture {
    Symbol mName;
    Symbol mTextureName;
    Symbol mTextureNameWithoutExtension;
    int32_t mLayout = 0;
    int32_t mPropertyType = -1;  // 0 "Toon"
    BitSetBase<1> mTextureTypes;
    uint32_t mFirstParamIndex = 0;
    uint32_t mParamCount = 0;
    int32_t mTextureIndex = -1;
    int32_t mNestedMaterialIndex = -1;
};

struct K7MaterialTransform2D {
    Symbol mParameterPrefix;
    uint32_t mFlags = 0;
    int32_t mScalarOffset0 = -1;
    int32_t mScalarOffset1 = -1;
    int32_t mPreShaderScalarOffset0 = -1;
    int32_t mPreShaderScalarOffset1 = -1;
    int32_t mNestedMaterialIndex = -1;

    // The 2 x 3 texture-coordinate matrix of a transform's seventeen values
    // (offset, scale, scale centre, shears a and b, shear centres x and y,
    // rotation in degrees, rotation centre, tiling offset, tiling scale) as
    // m00, m01, m10, m11, m30, m31: (u, v) maps to (u m00 + v m10 + m30,
    // u m01 + v m11 + m31). Scale, shear, rotation, offset, then tiling.
    static void BuildMatrix(const float values[17], float out[6]);
};

struct K7MaterialNestedMaterial {
    Handle<PropertySet> mhMaterial;
};

struct K7MaterialPreShader {
    int32_t mValueType = -1;
    uint32_t mFlags = 0;
    int32_t mPreShaderOffset = -1;
    int32_t mScalarParameterOffset = -1;
};

struct K7MaterialStaticParameter {
    Symbol mName;
    int32_t mNestedMaterialIndex = -1;
};

struct K7MaterialTextureParam {
    int32_t mParamType = -1;
    int32_t mValueType = -1;
    uint32_t mFlags = 0;
    int32_t mScalarOffset = -1;
};

struct K7MaterialPassData {
    int32_t mPassType = 0;
    int32_t mBlendMode = 0;
    uint64_t mMaterialCrc = 0;
};

struct K7MaterialRuntimeProperty {
    Symbol mName;
    Symbol mRuntimeName;  // empty: listed, not copied
};

class K7MaterialCompiledData {
public:
    K7MaterialCompiledData();

    // All 32 entries -1, then each parameter's property type 0..30 and each
    // texture of texture property type 0 (the later one wins).
    void RebuildLookupTables();
    // The first pass of the type (and material blend mode): the draw code's
    // choice of a pass's program.
    const K7MaterialPassData* FindPass(int32_t passType) const;
    const K7MaterialPassData* FindPass(int32_t passType, int32_t materialBlendMode) const;
    int32_t GetVariant() const { return (mFlags.mFlags & kMaterialCompiledVariantFlag) ? 1 : 0; }

    DCArray<K7MaterialParameter> mParameters;
    DCArray<K7MaterialTexture> mTextures;
    DCArray<K7MaterialTransform2D> mTransforms;
    DCArray<K7MaterialNestedMaterial> mNestedMaterials;
    DCArray<K7MaterialPreShader> mPreShaders;
    DCArray<K7MaterialStaticParameter> mStaticParameters;
    DCArray<K7MaterialTextureParam> mTextureParams;
    DCArray<K7MaterialPassData> mPasses;
    int32_t mMaterialQuality = 3;  // matches no request
    BitSetBase<1> mMaterialBlendModes;
    BitSetBase<1> mMaterialPasses;
    BitSetBase<2> mMaterialChannels;
    BitSetBase<3> mShaderInputs;
    BitSetBase<1> mSceneTextures;
    BitSetBase<1> mOptionalPropertyTypes;
    BinaryBuffer mPreShaderBuffer;
    Flags mFlags;
    int32_t mParameterIndexForProperty[kMaterialParameterLookupCount];
    int32_t mTextureIndexForProperty[kMaterialTextureLookupCount];
    uint32_t mParameterBufferScalarSize[2] = {};
    uint32_t mPreShaderParameterBufferScalarSize = 0;
    // Never stored: a malformed pre-shader program of this data was logged.
    bool mbPreShaderFaultLogged = false;
};

class K7MaterialData {
public:
    K7MaterialData() = default;
    // Copies every stored member and the cached key values, takes the
    // source's property set and shares its runtime property set (with a lock
    // of its own); starts with no instances and no change callbacks.
    K7MaterialData(const K7MaterialData& other);
    K7MaterialData& operator=(const K7MaterialData&) = delete;
    // Lets go of every callback aimed at it, of the compiled data and of the
    // runtime property set (which leaves the cache when nothing else holds it).
    ~K7MaterialData();

    // The first compiled data of the quality key (0, 1 or 2) whose variant
    // flag is `variant`; null when none.
    K7MaterialCompiledData* SelectCompiledData(int32_t qualityKey, int32_t variant);
    // The runtime name of a key (binary search of the sorted runtime
    // properties, then, when asked, the parents' material data in order);
    // empty when none or when the material has no runtime properties.
    Symbol GetRuntimeName(Symbol key, bool searchParents);
    // The same through the parents' material data alone (own list not read).
    // Specified with no engine user named.
    Symbol GetRuntimeNameInParents(Symbol key);
    // Whether the key is listed among the runtime properties (binary search),
    // then, when asked, in the parents' material data; flag bit 2 is not read.
    // Specified with no engine user named.
    bool HasRuntimeProperty(Symbol key, bool searchParents);
    // Specified with no engine user named.
    bool HasRuntimePropertyInParents(Symbol key);
    // The texture of that texture name in the first compiled data of the
    // quality key and variant (that one only), then in the parents' data;
    // null when none.
    K7MaterialTexture* FindTextureByTextureName(Symbol textureName, int32_t qualityKey, int32_t variant);
    // The first texture over all compiled data whose key is `key`, then the parents'.
    // Specified with no engine user named.
    K7MaterialTexture* FindTextureByKey(Symbol key);
    // Lets go of this data's callbacks on its set and on the loaded nested
    // materials' sets, sets the domain to -1 and empties the compiled data.
    // Specified with no engine user named.
    void ClearCompiledData();
    // The lookup tables of every compiled data, as after a read.
    // Specified with no engine user named.
    void RebuildPropertyIndexTables();
    // Creates (or takes over and clears) the runtime property set at the
    // cache address of mRuntimePropertiesName and fills it; run while
    // mRuntimeFlags bit 0 is clear, and again once the set it filled has
    // lost all its keys (RuntimePropertiesEmptied).
    void EnsureRuntimeProperties();
    // The set filled with keys and found without any: the runtime sets'
    // clear of a new game (SaveLoadManager::ClearRuntimeProperties) emptied
    // it and nothing read it back, as a load reads back what a save kept.
    // Its mirrored defaults are gone; the material's parameters that follow
    // them read nothing (the cobblestone's colour drew black).
    bool RuntimePropertiesEmptied();
    // Copies into the runtime set, under their runtime names, the values the
    // originating material's set gives the keys `data` lists, then walks the
    // parents of `data`'s set; a key already handled is not handled again.
    // A key holding material data is not copied (the copy would keep its own
    // runtime set alive).
    static void CollectRuntimeProperties(PropertySet* runtime, K7MaterialData* origin, std::vector<Symbol>* seen,
                                         K7MaterialData* data);

    // Writes mVersion as 3; rebuilds the lookup tables after a read or write.
    static int32_t MetaOperation_Serialize(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                           void* userData);
    // After the holding set has loaded: binds to it and caches its keys.
    static int32_t MetaOperation_PropertyValueLoaded(void* object, MetaClassDescription* d,
                                                     MetaMemberDescription* m, void* userData);
    // Binds to the set and caches "Material - Light Model", "Normal Space",
    // "LOD Fully Rough", "Blend Mode" and "Double Sided Normals".
    void OnPropertySetLoaded(PropertySet* set);

    // ---- Material instances (k7materialinstance.cpp) ----
    // The instance list from the tail (the oldest) to the head: SetRenderDirty
    // (mask, 2) on the owner of every instance that has one.
    // Specified with no engine user named.
    void MarkInstanceOwnersDirty(uint32_t mask);
    // Registers the callback (no immediate call) on the owner set under the
    // key's runtime name when there is an owner set and a runtime name,
    // otherwise on the material set under the key itself.
    static void AddInstanceCallback(K7MaterialData* data, PropertySet* materialSet, PropertySet* ownerSet,
                                    Symbol key, FunctionBase* callback);
    // Only the first way; false, the callback deleted, when there is no
    // owner set or no runtime name.
    static bool AddRuntimeCallback(K7MaterialData* data, PropertySet* ownerSet, Symbol key,
                                   FunctionBase* callback);
    // The runtime property set of the data (made when needed) and, for each
    // nested material of `compiled` whose set and data can be had, those of
    // its compiled data of the same quality and variant, recursively. Owners
    // add them as parents of their property set. A set already collected is
    // not walked again, so nested materials that name each other end.
    static void CollectRuntimePropertySets(Set<Handle<PropertySet>>* out, K7MaterialData* data,
                                           K7MaterialCompiledData* compiled);

    Symbol mMaterialName;
    Symbol mRuntimePropertiesName;
    Symbol mLegacyRenderTextureProperty;
    Symbol mLegacyBlendModeRuntimeProperty;
    int32_t mDomain = -1;
    DCArray<K7MaterialRuntimeProperty> mRuntimeProperties;  // sorted by mName
    Flags mFlags;
    Flags mRuntimeFlags;  // never stored
    int32_t mVersion = 0;
    DCArray<K7MaterialCompiledData> mCompiledData2;

    PropertySet* mpPropertySet = nullptr;
    HandleLock<PropertySet> mhRuntimeProperties;
    int32_t mRuntimeKeysFilled = 0;  // the keys the runtime set held once filled
    int32_t mInstanceCount = 0;
    K7MaterialInstance* mpInstanceTail = nullptr;
    K7MaterialInstance* mpInstanceHead = nullptr;
    int32_t mLightModel = -1;
    int32_t mNormalSpace = 0;
    int32_t mLODFullyRough = 0;
    int32_t mBlendMode = -1;
    CallbackList mChangeCallbacks;

private:
    void CopyFrom(const K7MaterialData& other);
    void ReleaseCompiledData();
    // The set this value lives in, bound by the load hook: only that set's
    // callbacks are this data's to remove (a copy's set may be gone).
    PropertySet* mpBoundSet = nullptr;
};

// The material data under "__K7MaterialData__" in the set itself; null when
// the key is absent or holds another type.
K7MaterialData* GetMaterialData(PropertySet* set);
// The same of a handle's set, loaded when needed; null when it cannot be.
K7MaterialData* GetMaterialDataFromPropertySet(const Handle<PropertySet>& handle);
// The data under `key` after a type check: a key present in the set decides
// (null for another type); otherwise, when asked, the parents in order.
K7MaterialData* FindMaterialData(PropertySet* set, Symbol key, bool searchParents);
// A material counts as fully rough at a quality key: key 0 with value 3,
// key 1 with 2 or more, key 2 with 1 or more.
bool IsMaterialFullyRough(int32_t lodFullyRough, int32_t qualityKey);

QV_META_TYPE_NAME(K7MaterialParameter, "struct K7MaterialParameter");
QV_META_TYPE_NAME(K7MaterialTexture, "struct K7MaterialTexture");
QV_META_TYPE_NAME(K7MaterialTransform2D, "struct K7MaterialTransform2D");
QV_META_TYPE_NAME(K7MaterialNestedMaterial, "struct K7MaterialNestedMaterial");
QV_META_TYPE_NAME(K7MaterialPreShader, "struct K7MaterialPreShader");
QV_META_TYPE_NAME(K7MaterialStaticParameter, "struct K7MaterialStaticParameter");
QV_META_TYPE_NAME(K7MaterialTextureParam, "struct K7MaterialTextureParam");
QV_META_TYPE_NAME(K7MaterialPassData, "struct K7MaterialPassData");
QV_META_TYPE_NAME(K7MaterialRuntimeProperty, "struct K7MaterialRuntimeProperty");
QV_META_TYPE_NAME(K7MaterialCompiledData, "class K7MaterialCompiledData");
QV_META_TYPE_NAME(K7MaterialData, "class K7MaterialData");

QV_META_DECLARE_TYPE(K7MaterialParameter);
QV_META_DECLARE_TYPE(K7MaterialTexture);
QV_META_DECLARE_TYPE(K7MaterialTransform2D);
QV_META_DECLARE_TYPE(K7MaterialNestedMaterial);
QV_META_DECLARE_TYPE(K7MaterialPreShader);
QV_META_DECLARE_TYPE(K7MaterialStaticParameter);
QV_META_DECLARE_TYPE(K7MaterialTextureParam);
QV_META_DECLARE_TYPE(K7MaterialPassData);
QV_META_DECLARE_TYPE(K7MaterialRuntimeProperty);
QV_META_DECLARE_TYPE(K7MaterialCompiledData);
QV_META_DECLARE_TYPE(K7MaterialData);

QV_DECLARE_CONTAINER(DCArray<K7MaterialParameter>);
QV_DECLARE_CONTAINER(DCArray<K7MaterialTexture>);
QV_DECLARE_CONTAINER(DCArray<K7MaterialTransform2D>);
QV_DECLARE_CONTAINER(DCArray<K7MaterialNestedMaterial>);
QV_DECLARE_CONTAINER(DCArray<K7MaterialPreShader>);
QV_DECLARE_CONTAINER(DCArray<K7MaterialStaticParameter>);
QV_DECLARE_CONTAINER(DCArray<K7MaterialTextureParam>);
QV_DECLARE_CONTAINER(DCArray<K7MaterialPassData>);
QV_DECLARE_CONTAINER(DCArray<K7MaterialRuntimeProperty>);
QV_DECLARE_CONTAINER(DCArray<K7MaterialCompiledData>);
