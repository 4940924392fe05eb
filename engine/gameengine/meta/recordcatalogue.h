// The stored records of the engine that are plain data: texture, archive,
// lighting, material, acting, path, scene and sound records and the small
// resources made of such data. Their descriptions come from the layout
// tables (tools/metagen/tables/meta). A record named inside a class that
// does not exist yet lives in a namespace named after that class
// ("ParticleSpriteRecords::Animation" is "ParticleSprite::Animation"), from
// which the class takes it when it arrives. The texture's records are in
// texturerecords.h, which the render area's texture includes.
#pragma once

#include <cstdint>

#include "gameengine/core/binarybuffer.h"
#include "gameengine/core/color.h"
#include "gameengine/core/symbol.h"
#include "gameengine/core/vector.h"
#include "gameengine/meta/bitset.h"
#include "gameengine/meta/dcarray.h"
#include "gameengine/meta/enumcatalogue.h"
#include "gameengine/meta/flags.h"
#include "gameengine/meta/k7stateblocks.h"
#include "gameengine/meta/keyframedvalue.h"
#include "gameengine/meta/map.h"
#include "gameengine/meta/metahandle.h"
#include "gameengine/meta/metamath.h"
#include "gameengine/meta/metavaluetypes.h"
#include "gameengine/meta/sarray.h"
#include "gameengine/meta/set.h"
#include "gameengine/meta/texturerecords.h"

namespace Meta {

// A resource a preload package names: which one, of which type, at which
// render qualities, and whether it shows.
struct DependentResource {
    Symbol mResourceName;
    uint64_t mMetaClassDescriptionCrc = 0;
    BitSetBase<1> mRenderQualities;
    bool mVisible = false;

    // Sets order by name, then by type.
    bool operator<(const DependentResource& other) const {
        if (mResourceName.GetCRC() != other.mResourceName.GetCRC())
            return mResourceName.GetCRC() < other.mResourceName.GetCRC();
        return mMetaClassDescriptionCrc < other.mMetaClassDescriptionCrc;
    }
};

// The context a resource is loaded in for an agent; nothing of it is stored.
struct AgentResourceContext {};
static_assert(sizeof(AgentResourceContext) == 1, "its description zeroes one byte");

}  // namespace Meta

class K7LightEnvInternalData {
public:
    struct QualityEntry {
        uint32_t mShadowLayer = 0;
        Flags mFlags;
    };

    QualityEntry mEntryForQuality[4];
    int32_t mStationaryLightIndex = 0;
};

struct K7MaterialSwizzleParams {
    EnumK7MaterialSwizzleType mSwizzle[4];
};

struct K7MaterialEnlightenPrecomputeParams {
    float mIndirectReflectivity = 0.0f;
    float mIndirectTransparency = 0.0f;
};

// The LOD behaviour of a light, and of a cinematic rig's intensity, per
// quality level (named bits of mFlags).
struct K7LightEnvLOD {
    Flags mFlags;
};
struct K7LightCinematicRigLOD {
    Flags mFlags;
};

namespace EnlightenModuleRecords {

struct EnlightenSystemSettings {
    EnlightenModuleEnums::EnumeQuality mDefaultQuality;
    EnlightenModuleEnums::EnumeProbeResolution mAdaptiveProbeResolution;
    bool mDisableEnlighten = false;
};

struct EnlightenPrimitiveSettings {
    String mSystemId;
    EnlightenModuleEnums::EnumeInstanceType mEnlightenLightingMode;
    EnlightenModuleEnums::EnumeUpdateMethod mEnlightenUpdateMethod;
    EnlightenModuleEnums::EnumeQualityWithDefault mEnlightenQuality;
};

struct EnlightenProbeVolumeSettings {
    EnlightenModuleEnums::EnumeQuality mQuality;
    String mLightmapType;
    Vector3 mResolution{};
};

struct EnlightenAutoProbeVolumeSettings {
    EnlightenModuleEnums::EnumeQuality mQuality;
    int32_t mMinProbeSetSize = 0;
    float mMergingThreshold = 0.0f;
    int32_t mMinProbeSpacing = 0;
    int32_t mMaxProbeSpacing = 0;
};

struct EnlightenAdaptiveProbeVolumeSettings {
    EnlightenModuleEnums::EnumeQuality mQuality;
};

struct EnlightenCubemapSettings {
    int32_t mFaceWidth = 0;
    Vector3 mBoxOrigin{};
};

// The lighting settings of a mesh; a new mesh property set holds these
// defaults: "Radiosity" lighting, UVs simplified using the UVs, "Auto" quality.
struct EnlightenMeshSettings {
    struct AutoUVSettings {
        EnlightenModuleEnums::EnumeSimplifyMode mSimplificationMode{2};  // "simplifyUsingUvs"
        float mMaxDistance = 0.5f;
        float mMaxInitialNormalDeviation = 30.0f;
        float mMaxGeneralNormalDeviation = 60.0f;
        float mExpansionFactor = 0.6f;
        float mSignificantAreaRatio = 0.1f;
    };

    EnlightenModuleEnums::EnumeInstanceType mEnlightenLightingMode{0};
    // Two fields that are not stored.
    int32_t mReserved0 = 0;
    int32_t mReserved1 = -1;
    AutoUVSettings mAutoUVSettings;
    EnlightenModuleEnums::EnumeQuality mEnlightenQuality{4};  // "Auto"
};

struct EnlightenLightSettings {
    float mEnlightenSaturation = 0.0f;
    bool mEnlightenOnly = false;
    bool mCastDynamicEnlightenShadows = false;
};

}  // namespace EnlightenModuleRecords

class AutoActStatus {
public:
    int32_t m_Status = 0;

    // From an int32: the status; otherwise the default conversion.
    static int32_t MetaOperation_ConvertFrom(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                             void* userData);
};

// A text's alignment bits: 1, 2 and 4 across, 8, 16 and 32 down.
struct TextAlignmentType {
    int32_t mAlignmentType = 0;

    // Takes the number of the first name that equals the text, in the order
    // "Centered", "Left Justified", "Right Justified", "Top", "Middle",
    // "Bottom", "None"; any other text leaves the value. Always 1.
    static int32_t MetaOperation_FromString(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                            void* userData);
};

// The settings of a movie capture.
class MovieCaptureInfo {
public:
    using EnumCompressorType = MovieCaptureInfoEnums::EnumCompressorType;

    // Fills the description after its name and size; generated from the
    // layout table.
    static MetaClassDescription* RegisterMetaClass(MetaClassDescription* description);

    // 30 frames a second, "Uncompressed".
    int32_t mFPS = 30;
    EnumCompressorType mCType{1};
};

namespace ParticleSpriteRecords {

// A named run of a sprite's frames.
struct Animation {
    Symbol mName;
    int32_t mStartFrame = 0;
    int32_t mFrameCount = 0;
};

}  // namespace ParticleSpriteRecords

struct ProjectDatabaseIDPair {
    uint32_t mProjectID = 0;
    int32_t mDBID = -1;
};

namespace CompressedPathBlockingValueRecords {

// Where an agent walking a path looks: an agent (and a bone of it), an
// offset from it and how softly the look follows.
struct CompressedPathInfoKey {
    Symbol mFocusAgentName;
    Symbol mFocusAgentBoneName;
    Vector3 mFocusAgentOffset{};
    float mfDampingFactor = 12.5f;
};

}  // namespace CompressedPathBlockingValueRecords

// The key arithmetic of path keys for keyframed and compressed tracks: the
// offset and the damping factor blend (linearly, or on the Catmull-Rom cubic
// of four keys), the names always come from one key: the first of a linear
// segment, the first control key of a curve.
template <>
struct KeyframedArithmetic<CompressedPathBlockingValueRecords::CompressedPathInfoKey> {
    using Key = CompressedPathBlockingValueRecords::CompressedPathInfoKey;
    static constexpr bool kDefined = true;
    // a + (b - a) x u, names of a.
    static Key Linear(const Key& a, const Key& b, float u);
    // 2 from - to, the missing neighbour of a curve: Linear(to, from, 2).
    static Key Extrapolated(const Key& from, const Key& to);
    // The cubic at u clamped to [0, 1], names of p0.
    static Key Curve(const Key& p0, const Key& p1, const Key& p2, const Key& p3, float u);
    // The slopes: (hi - lo) x the reciprocal gap (names of lo), and the
    // cubic's derivative at the clamped u (names of p0).
    static Key LinearSlope(const Key& lo, const Key& hi, float recip);
    static Key CurveSlope(const Key& p0, const Key& p1, const Key& p2, const Key& p3, float u);
};

// A text filter of the tools.
class FilterArea {
public:
    String mText;
};

class StringFilter {
public:
    Set<String> mFilterStrings;
};

// The weight of each resource group.
class ResourceGroups {
public:
    Map<Symbol, float> mGroups;
};

// A physics scene's data as the physics tools exported it, kept as bytes until
// the physics world imports it.
class PhysicsData {
public:
    BinaryBuffer mDataBuffer;
};

class SoundReverbPreset {
public:
    int32_t mPreset = 0;
};

// Which sound banks each bank needs, and whether every bank loads at start.
class SoundEventBankMap {
public:
    Map<String, DCArray<String>> mBankMap;
    bool mbLoadAllBanksGlobally = false;
};

QV_META_TYPE_NAME(Meta::DependentResource, "struct Meta::DependentResource");
QV_META_TYPE_NAME(Meta::AgentResourceContext, "struct Meta::AgentResourceContext");
QV_META_TYPE_NAME(K7LightEnvInternalData, "class K7LightEnvInternalData");
QV_META_TYPE_NAME(K7LightEnvInternalData::QualityEntry, "struct K7LightEnvInternalData::QualityEntry");
QV_META_TYPE_NAME(K7MaterialSwizzleParams, "struct K7MaterialSwizzleParams");
QV_META_TYPE_NAME(K7MaterialEnlightenPrecomputeParams, "struct K7MaterialEnlightenPrecomputeParams");
QV_META_TYPE_NAME(K7LightEnvLOD, "struct K7LightEnvLOD");
QV_META_TYPE_NAME(K7LightCinematicRigLOD, "struct K7LightCinematicRigLOD");
QV_META_TYPE_NAME(EnlightenModuleRecords::EnlightenSystemSettings,
                  "struct EnlightenModule::EnlightenSystemSettings");
QV_META_TYPE_NAME(EnlightenModuleRecords::EnlightenPrimitiveSettings,
                  "struct EnlightenModule::EnlightenPrimitiveSettings");
QV_META_TYPE_NAME(EnlightenModuleRecords::EnlightenProbeVolumeSettings,
                  "struct EnlightenModule::EnlightenProbeVolumeSettings");
QV_META_TYPE_NAME(EnlightenModuleRecords::EnlightenAutoProbeVolumeSettings,
                  "struct EnlightenModule::EnlightenAutoProbeVolumeSettings");
QV_META_TYPE_NAME(EnlightenModuleRecords::EnlightenAdaptiveProbeVolumeSettings,
                  "struct EnlightenModule::EnlightenAdaptiveProbeVolumeSettings");
QV_META_TYPE_NAME(EnlightenModuleRecords::EnlightenCubemapSettings,
                  "struct EnlightenModule::EnlightenCubemapSettings");
QV_META_TYPE_NAME(EnlightenModuleRecords::EnlightenMeshSettings,
                  "struct EnlightenModule::EnlightenMeshSettings");
QV_META_TYPE_NAME(EnlightenModuleRecords::EnlightenMeshSettings::AutoUVSettings,
                  "struct EnlightenModule::EnlightenMeshSettings::AutoUVSettings");
QV_META_TYPE_NAME(EnlightenModuleRecords::EnlightenLightSettings,
                  "struct EnlightenModule::EnlightenLightSettings");
QV_META_TYPE_NAME(AutoActStatus, "class AutoActStatus");
QV_META_TYPE_NAME(TextAlignmentType, "struct TextAlignmentType");
QV_META_TYPE_NAME(MovieCaptureInfo, "class MovieCaptureInfo");
QV_META_TYPE_NAME(ParticleSpriteRecords::Animation, "struct ParticleSprite::Animation");
QV_META_TYPE_NAME(ProjectDatabaseIDPair, "struct ProjectDatabaseIDPair");
QV_META_TYPE_NAME(CompressedPathBlockingValueRecords::CompressedPathInfoKey,
                  "struct CompressedPathBlockingValue::CompressedPathInfoKey");
QV_META_TYPE_NAME(FilterArea, "class FilterArea");
QV_META_TYPE_NAME(StringFilter, "class StringFilter");
QV_META_TYPE_NAME(ResourceGroups, "class ResourceGroups");
QV_META_TYPE_NAME(PhysicsData, "class PhysicsData");
QV_META_TYPE_NAME(SoundReverbPreset, "class SoundReverbPreset");
QV_META_TYPE_NAME(SoundEventBankMap, "class SoundEventBankMap");

QV_META_DECLARE_TYPE(Meta::DependentResource);
QV_META_DECLARE_TYPE(Meta::AgentResourceContext);
QV_META_DECLARE_TYPE(K7LightEnvInternalData);
QV_META_DECLARE_TYPE(K7LightEnvInternalData::QualityEntry);
QV_META_DECLARE_TYPE(K7MaterialSwizzleParams);
QV_META_DECLARE_TYPE(K7MaterialEnlightenPrecomputeParams);
QV_META_DECLARE_TYPE(K7LightEnvLOD);
QV_META_DECLARE_TYPE(K7LightCinematicRigLOD);
QV_META_DECLARE_TYPE(EnlightenModuleRecords::EnlightenSystemSettings);
QV_META_DECLARE_TYPE(EnlightenModuleRecords::EnlightenPrimitiveSettings);
QV_META_DECLARE_TYPE(EnlightenModuleRecords::EnlightenProbeVolumeSettings);
QV_META_DECLARE_TYPE(EnlightenModuleRecords::EnlightenAutoProbeVolumeSettings);
QV_META_DECLARE_TYPE(EnlightenModuleRecords::EnlightenAdaptiveProbeVolumeSettings);
QV_META_DECLARE_TYPE(EnlightenModuleRecords::EnlightenCubemapSettings);
QV_META_DECLARE_TYPE(EnlightenModuleRecords::EnlightenMeshSettings);
QV_META_DECLARE_TYPE(EnlightenModuleRecords::EnlightenMeshSettings::AutoUVSettings);
QV_META_DECLARE_TYPE(EnlightenModuleRecords::EnlightenLightSettings);
QV_META_DECLARE_TYPE(AutoActStatus);
QV_META_DECLARE_TYPE(TextAlignmentType);
QV_META_DECLARE_TYPE(MovieCaptureInfo);
QV_META_DECLARE_TYPE(ParticleSpriteRecords::Animation);
QV_META_DECLARE_TYPE(ProjectDatabaseIDPair);
QV_META_DECLARE_TYPE(CompressedPathBlockingValueRecords::CompressedPathInfoKey);
QV_META_DECLARE_TYPE(FilterArea);
QV_META_DECLARE_TYPE(StringFilter);
QV_META_DECLARE_TYPE(ResourceGroups);
QV_META_DECLARE_TYPE(PhysicsData);
QV_META_DECLARE_TYPE(SoundReverbPreset);
QV_META_DECLARE_TYPE(SoundEventBankMap);

// Compiled with the record tables.
QV_DECLARE_CONTAINER(Set<Meta::DependentResource>);
QV_DECLARE_CONTAINER(Map<String, DCArray<String>>);
QV_DECLARE_HANDLES(PhysicsData);
QV_DECLARE_INSTANCE(AnimatedValueInterface<CompressedPathBlockingValueRecords::CompressedPathInfoKey>);
QV_DECLARE_INSTANCE(KeyframedValueSample<CompressedPathBlockingValueRecords::CompressedPathInfoKey>);
QV_DECLARE_CONTAINER(
    DCArray<KeyframedValueSample<CompressedPathBlockingValueRecords::CompressedPathInfoKey>>);
QV_DECLARE_INSTANCE(KeyframedValue<CompressedPathBlockingValueRecords::CompressedPathInfoKey>);
