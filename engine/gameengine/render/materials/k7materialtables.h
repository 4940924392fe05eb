// The material vocabulary: the constant tables of shader stages, value types,
// texture types, scene textures, light models, domains, passes, material blend
// modes, channels, properties, texture and optional properties, channel kinds,
// shader inputs and 2D transform components, whose row indices are the
// numbers compiled material data stores; and the conversions and swizzle
// helpers built on them.
//
// InitializeMaterialTables fills them once at graphics start-up (before any
// material loads, after the material key Symbols exist); they are read-only
// afterwards. Every accessor answers an empty row (no components, types -1,
// no excluded features, empty names) for an index outside its table, since
// callers pass numbers read from material files.
#pragma once

#include <cstdint>

#include "gameengine/core/text/symbol.h"
#include "gameengine/meta/system/types/bitset.h"

class MetaClassDescription;
struct BlendMode;
struct Vector4;

inline constexpr int32_t kMaterialShaderStageCount = 4;
inline constexpr int32_t kMaterialValueTypeCount = 5;
inline constexpr int32_t kMaterialPropertyValueTypeCount = 7;
inline constexpr int32_t kMaterialTextureTypeCount = 17;
inline constexpr int32_t kMaterialSceneTextureCount = 2;
inline constexpr int32_t kMaterialLightModelCount = 14;
inline constexpr int32_t kMaterialDomainCount = 5;
inline constexpr int32_t kMaterialPassCount = 21;
inline constexpr int32_t kMaterialBlendModeCount = 4;
inline constexpr int32_t kMaterialChannelCount = 46;
inline constexpr int32_t kMaterialChannelKindCount = 4;
inline constexpr int32_t kMaterialPropertyCount = 31;
inline constexpr int32_t kMaterialTexturePropertyCount = 1;
inline constexpr int32_t kMaterialOptionalPropertyCount = 1;
inline constexpr int32_t kMaterialInputCount = 79;
inline constexpr int32_t kMaterialTransformComponentCount = 13;

// Domains (mDomain of material data).
enum : int32_t {
    eMaterialDomain_Mesh = 0,
    eMaterialDomain_Particle = 1,
    eMaterialDomain_Decal = 2,
    eMaterialDomain_Post = 3,
    eMaterialDomain_ExportMeshShader = 4,
};

// Material blend modes (bits of mMaterialBlendModes).
enum : int32_t {
    eMaterialBlendMode_Opaque = 0,
    eMaterialBlendMode_AlphaTest = 1,
    eMaterialBlendMode_AlphaBlend = 2,
    eMaterialBlendMode_AlphaTestBlend = 3,
};

// Flags of a blend-mode row.
enum : uint32_t {
    eMaterialBlendFlag_Blended = 0x1,
    eMaterialBlendFlag_AlphaTested = 0x100,
};

// Swizzle selectors (the values of EnumK7MaterialSwizzleType).
enum : int32_t {
    eMaterialSwizzle_None = 0,
    eMaterialSwizzle_X = 1,
    eMaterialSwizzle_Y = 2,
    eMaterialSwizzle_Z = 3,
    eMaterialSwizzle_W = 4,
    eMaterialSwizzle_Zero = 5,
    eMaterialSwizzle_One = 6,
};

struct K7MaterialShaderStageInfo {
    const char* mName = "";
    int32_t mAttribute = 0;
};

struct K7MaterialValueTypeInfo {
    int32_t mComponentCount = 0;
    int32_t mParameterType = -1;           // the effect parameter table's numbering
    const char* mTypeNames[3] = {"", "", ""};  // by precision: fixed, half, float
};

struct K7MaterialTextureTypeInfo {
    const char* mName = "";
    int32_t mSamplerKind = -1;  // 0 2D, 1 volume, 2 cube
    int32_t mSampleValueType = -1;
    int32_t mAttributes[2] = {};
};

struct K7MaterialSceneTextureInfo {
    const char* mName = "";
    int32_t mAttributes[2] = {-1, 0};
};

struct K7MaterialLightModelInfo {
    const char* mName = "";
    const char* mMacro = "";
    int32_t mAttribute = 0;
    BitSetBase<2> mChannels;  // the channels it can take
    uint32_t mExcludedFeatures = 0;
    BitSetBase<2> mRequiredChannels;
    int32_t mAttributes[2] = {};
};

struct K7MaterialDomainInfo {
    const char* mName = "";
    int32_t mAttributes[2] = {};
};

struct K7MaterialPassInfo {
    const char* mName = "";
    int32_t mEffectType = -1;  // the effect cache's key of the pass's draws
    int32_t mDomain = -1;
};

struct K7MaterialBlendModeInfo {
    const char* mName = "";
    uint32_t mExcludedFeatures = 0;
    uint32_t mFlags = 0;
};

// The compile-time columns nobody reads at run time are kept where they are
// known: the kind, the input that feeds the channel and its pass mask.
struct K7MaterialChannelInfo {
    const char* mName = "";  // empty for the reserved rows
    const char* mMacro = "";
    int32_t mKind = -1;   // channel kind table
    int32_t mInput = -1;  // shader input table
    uint32_t mPassMask = 0;
    int32_t mValueType = -1;
    float mDefault[4] = {};
};

struct K7MaterialPropertyInfo {
    const char* mName = "";
    const char* mMacro = "";
    Symbol mKey;                 // empty for ToonGradientCutoff
    int32_t mValueType = -1;     // property value type table
    float mDefault[4] = {};
    uint32_t mStageMask = 0;     // 1 vertex, 2 pixel, 4 geometry, 8 compute
    uint32_t mPassMask = 0;      // bit i = pass type i
    bool mbPerFrame = false;
};

struct K7MaterialTexturePropertyInfo {
    const char* mName = "";
    const char* mMacro = "";
    Symbol mKey;
    int32_t mAttributes[2] = {};
};

struct K7MaterialOptionalPropertyInfo {
    const char* mName = "";
    Symbol mKey;
    MetaClassDescription* mpValueType = nullptr;
    int32_t mAttributes[3] = {};
};

struct K7MaterialInputInfo {
    const char* mName = "";  // empty for the reserved rows
    const char* mMacro = "";
    int32_t mValueType = -1;
    uint32_t mStageMask = 0;
    int32_t mChannel = -1;    // the channel a vertex input feeds
    int32_t mMatrixRow = -1;  // the ObjectToWorld rows
    uint32_t mFlags = 0;      // 1 normal-like, 256 no filtering
    float mDefault[4] = {};
};

struct K7MaterialTransformComponentInfo {
    const char* mName = "";
    const char* mDisplayName = "";  // the suffix of the transform's keys
    float mDefault = 0.0f;
};

// Fills every table; later calls change nothing.
void InitializeMaterialTables();
// Empty hooks of engine start-up (after the tables are filled) and shutdown.
void MaterialSystemInitialize();
void MaterialSystemShutdown();

// Specified with no engine user named.
const K7MaterialShaderStageInfo& GetShaderStageInfo(int32_t index);
const K7MaterialValueTypeInfo& GetValueTypeInfo(int32_t valueType);
const K7MaterialTextureTypeInfo& GetTextureTypeInfo(int32_t index);
const K7MaterialSceneTextureInfo& GetSceneTextureInfo(int32_t index);
const K7MaterialLightModelInfo& GetLightModelInfo(int32_t lightModel);
const K7MaterialDomainInfo& GetDomainInfo(int32_t domain);
const K7MaterialBlendModeInfo& GetBlendModeInfo(int32_t materialBlendMode);
const K7MaterialChannelInfo& GetChannelInfo(int32_t channel);
const K7MaterialPropertyInfo& GetPropertyInfo(int32_t propertyType);
const K7MaterialTexturePropertyInfo& GetTexturePropertyInfo(int32_t index);
const K7MaterialOptionalPropertyInfo& GetOptionalPropertyInfo(int32_t index);
// Specified with no engine user named.
const char* GetChannelKindName(int32_t kind);
const K7MaterialInputInfo& GetInputInfo(int32_t input);
const K7MaterialTransformComponentInfo& GetTransformComponentInfo(int32_t component);

struct MaterialPassTable {
    static const K7MaterialPassInfo& Get(int32_t passType);
};

// The effect parameter type of a value type; -1 outside the table.
// Specified with no engine user named.
int32_t GetValueTypeParameterType(int32_t valueType);
// bool, float, Vector2, Vector3, Vector4, Color, Handle<K7Texture>: the meta
// types a material key may hold; null outside 0..6.
// Specified with no engine user named.
MetaClassDescription* GetValueTypeMeta(int32_t index);
// Its place in that table; -1 for another type.
int32_t GetValueTypeMetaIndex(const MetaClassDescription* type);

// Render quality 0 -> 0, 4 -> 2, any other -> 1.
int32_t MaterialQualityKeyForRenderQuality(int32_t renderQuality);
// The keys of the render levels 0..4 present in the mask.
// Specified with no engine user named.
uint32_t RenderQualityMaskToMaterialQualityMask(uint32_t renderQualityMask);
// Adds to the mask the effect quality bit of each render level whose
// material quality key is `key`; answers the mask.
// Specified with no engine user named.
uint32_t EffectQualityMaskForMaterialQuality(uint32_t* mask, int32_t key);
// By precision 0 fixed, 1 half, 2 float; value type 4 is "K7MaterialChannels";
// "" otherwise.
// Specified with no engine user named.
const char* GetHLSLTypeName(int32_t valueType, int32_t precision);
// The Symbol of the prefix's text, a blank and the component's display name.
Symbol MakeTransformKey(Symbol prefix, int32_t component);
int32_t BlendModeToMaterialBlendMode(BlendMode mode);
int32_t BlendModeToMaterialBlendMode(int32_t blendMode);
// The first named channel whose name's Symbol is the name's; -1 for none.
// Specified with no engine user named.
int32_t GetChannelIndexByName(const char* name);
// Specified with no engine user named.
int32_t ComponentCountToValueType(int32_t count);
// Specified with no engine user named.
int32_t MetaTypeToValueType(const MetaClassDescription* type);
// Specified with no engine user named.
int32_t MaterialKindRemap(int32_t value);
// Specified with no engine user named.
int32_t StoreSeven(int32_t* out);

// Swizzles of four selectors; a 0 selector ends one.
// Specified with no engine user named.
int32_t SwizzleSelectorCountToValueType(const int32_t selectors[4]);
// Specified with no engine user named.
int32_t SwizzleSourceValueType(const int32_t selectors[4]);
// Specified with no engine user named.
int32_t ConstantSwizzleValue(Vector4* out, const int32_t selectors[4]);
// Specified with no engine user named.
void IdentitySwizzle(int32_t valueType, int32_t out[4]);
// Specified with no engine user named.
bool IsSwizzleSelectorValid(int32_t selector, int32_t sourceValueType);
