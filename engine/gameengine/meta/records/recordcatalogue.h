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

#include "gameengine/core/data/binarybuffer.h"
#include "gameengine/core/math/color.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/core/math/vector.h"
#include "gameengine/meta/system/types/bitset.h"
#include "gameengine/meta/system/containers/dcarray.h"
#include "gameengine/meta/records/enumcatalogue.h"
#include "gameengine/meta/system/types/flags.h"
#include "gameengine/meta/records/k7stateblocks.h"
#include "gameengine/meta/system/animated/keyframedvalue.h"
#include "gameengine/meta/system/containers/map.h"
#include "gameengine/meta/system/handles/metahandle.h"
#include "gameengine/meta/system/types/metamath.h"
#include "gameengine/meta/system/types/metavaluetypes.h"
#include "gameengine/meta/system/containers/sarray.h"
#include "gameengine/meta/system/containers/set.h"
#include "gameengine/meta/records/texturerecords.h"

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
    // A shadow layer of 0xFFFFFFFF: none assigned at that quality.
    struct QualityEntry {
        uint32_t mShadowLayer = 0xFFFFFFFFu;
        Flags mFlags;
    };

    QualityEntry mEntryForQuality[4];
    int32_t mStationaryLightIndex = -1;
};

struct K7MaterialSwizzleParams {
    EnumK7MaterialSwizzleType mSwizzle[4];
};

struct K7MaterialEnlightenPrecomputeParams {
    float mIndirectReflectivity = 1.0f;
    float mIndirectTransparency = 0.0f;
};

// The type functions of a record whose New gives values its constructor does
// not: the ordinary ones, with `kFill` run on what New made.
template <class T, void (*kFill)(T&)>
struct MetaFilledNewTypeFunctions {
    static void* New() {
        void* made = MetaTypeFunctionsOf<T>::New();
        if (made) kFill(*static_cast<T*>(made));
        return made;
    }
    static constexpr MetaTypeFunctions kTable{&New,
                                              &MetaTypeFunctionsOf<T>::Delete,
                                              &MetaTypeFunctionsOf<T>::Construct,
                                              &MetaTypeFunctionsOf<T>::CopyConstruct,
                                              &MetaTypeFunctionsOf<T>::Destroy,
                                              nullptr};
};

namespace Meta {
// A new dependent resource is wanted at every render quality.
inline void FillNewDependentResource(DependentResource& resource) { resource.mRenderQualities[0] = 0x1Fu; }
}  // namespace Meta
// So is each one a set reads: a stored form without its render qualities
// leaves it wanted at every quality.
template <>
struct MetaContainerDefault<Meta::DependentResource> {
    static Meta::DependentResource Make() {
        Meta::DependentResource resource;
        Meta::FillNewDependentResource(resource);
        return resource;
    }
};
// A new render-state block is the engine's default block (zeros before the
// graphics start-up fills it).
inline void FillNewRenderStateBlock(K7RenderStateBlock& block) { block = K7RenderStateBlock::sDefault; }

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
    EnlightenModuleEnums::EnumeQuality mDefaultQuality{4};                  // "Auto"
    EnlightenModuleEnums::EnumeProbeResolution mAdaptiveProbeResolution{0};  // "Full"
    bool mDisableEnlighten = false;
};

struct EnlightenPrimitiveSettings {
    String mSystemId{"Default"};
    EnlightenModuleEnums::EnumeInstanceType mEnlightenLightingMode{4};   // "Auto"
    EnlightenModuleEnums::EnumeUpdateMethod mEnlightenUpdateMethod{2};   // "Auto"
    EnlightenModuleEnums::EnumeQualityWithDefault mEnlightenQuality{5};  // "Use Default"
};

struct EnlightenProbeVolumeSettings {
    EnlightenModuleEnums::EnumeQuality mQuality{3};  // "High"
    String mLightmapType{"High"};
    Vector3 mResolution{10.0f, 10.0f, 10.0f};
};

struct EnlightenAutoProbeVolumeSettings {
    EnlightenModuleEnums::EnumeQuality mQuality{3};  // "High"
    int32_t mMinProbeSetSize = 4;
    float mMergingThreshold = 0.4f;
    int32_t mMinProbeSpacing = 4;
    int32_t mMaxProbeSpacing = 50;
};

struct EnlightenAdaptiveProbeVolumeSettings {
    // Specified with no engine user named.
    EnlightenModuleEnums::EnumeQuality mQuality{4};  // "Auto"
    EnlightenModuleEnums::EnumeQuality GetQuality() const { return mQuality; }
};

struct EnlightenCubemapSettings {
    int32_t mFaceWidth = 16;
    Vector3 mBoxOrigin{0.0f, 0.0f, 0.0f};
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
    float mEnlightenSaturation = 1.0f;
    bool mEnlightenOnly = false;
    bool mCastDynamicEnlightenShadows = false;
};

// The scene-wide settings of the indirect-lighting precompute (the tool
// file "tool_enlighten.prop"); the run time reads none of them.
struct EnlightenSettings {
    struct Quality {
        struct System {
            float mOutputPixelSize = 0.0f;
            float mClusterSize = 0.0f;
            int32_t mSamplesPerCluster = 0;
            int32_t mRadiosityBudget = 0;
        };
        struct Probe {
            int32_t mRadiosityBudget = 0;
        };
        System mSystem;
        Probe mProbe;
    };
    struct QualityLevels {
        Quality mBackground{{100.0f, 200.0f, 16, 32}, {32}};
        Quality mLow{{20.0f, 40.0f, 16, 48}, {48}};
        Quality mMedium{{4.0f, 8.0f, 16, 64}, {64}};
        Quality mHigh{{2.0f, 4.0f, 32, 128}, {128}};
        // "Background", "Low" and "Medium" give theirs; anything else the high level.
        // Specified with no engine user named.
        const Quality& GetQuality(EnlightenModuleEnums::EnumeQuality level) const;
    };
    struct AutoProbePlacement {
        bool mLightProbes = true;
        bool mStaticMeshes = false;
        bool mWalkBoxes = true;
    };
    // What "Auto" lighting resolves to, by kind of object.
    struct AutoLightMode {
        EnlightenModuleEnums::EnumeInstanceType mStatic{0};      // "Radiosity"
        EnlightenModuleEnums::EnumeInstanceType mDeformable{2};  // "Fully Dynamic"
        EnlightenModuleEnums::EnumeInstanceType mDynamic{2};     // "Fully Dynamic"
    };
    struct AutoQualityLevels {
        EnlightenModuleEnums::EnumeQuality mMatte{4};  // "Auto"
        EnlightenModuleEnums::EnumeQuality mOther{4};  // "Auto"
        float mAutoOutputPixels = 10.0f;
    };

    QualityLevels mQualityLevels;
    int32_t mCubemapBudget = 8;
    int32_t mCubemapEnvironmentResolution = 2;
    EnlightenModuleEnums::EnumeDisplayQuality mEnlightenLightmapDisplayQuality{2};  // "High"
    int32_t mAdaptiveProbeGridSpacing = 2;
    float mAdaptiveProbeErrorThreshold = 0.25f;
    bool mDisableAutoUVSimplification = false;
    AutoProbePlacement mAutomaticProbePlacement;
    AutoLightMode mAutoLightMode;
    AutoQualityLevels mAutoQualityLevels;
    EnlightenModuleEnums::EnumeRadiositySampleRate mRadiositySampleRate{2};  // "High"
    bool mExcludeEnvironmentInPrimaryBounce = false;

    // By the radiosity sample rate: 2048/4, 8192/4, 32768/16, 131072/64, else 8192/4.
    // Specified with no engine user named.
    int32_t GetRadiositySampleCount() const;
    // Specified with no engine user named.
    int32_t GetRadiositySampleFactor() const;
};

// How the precompute is built and distributed.
struct EnlightenBuildSettings {
    bool mIncludeDebugDataSteps = true;
    bool mIncludeConsoleTargets = false;
    EnlightenModuleEnums::EnumeAgentUsage mAgentUsage{2};                          // "Conservative"
    bool mDebugTool = false;
    EnlightenModuleEnums::EnumeDistributedBuildSystem mDistributedBuildSystem{1};  // "SN-DBS"
    bool mIncludeSampleFrameworkSteps = true;
    int32_t mMaxHeapSize = 0;
    bool mBuildPrecomputeLoader = true;
    EnlightenModuleEnums::EnumeSceneOptimisationMode mSceneOptimisationMode{0};  // "None"
    int32_t mDesiredSystemSize = 20;
    int32_t mSystemGenerationVoxelSize = 20;
    int32_t mSystemDependenciesMaxDistance = 4;
};

}  // namespace EnlightenModuleRecords

// The head of a scene's indirect-lighting data: loaded data counts only with
// magic 0x29384756 and version 2.
struct EnlightenSignature {
    static constexpr uint32_t kMagic = 0x29384756u;
    uint64_t mSignature = 0;
    uint32_t mMagicNumber = 0;
    uint32_t mVersion = 0;

    // From a uint64: that signature with the magic and version 0 (so always
    // out of date); otherwise the default conversion.
    static int32_t MetaOperation_ConvertFrom(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                             void* userData);
};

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

// The four coefficient keys of the Catmull-Rom segment between p1 and p2
// (tension 0.5), number by number: out[0] u^3 + out[1] u^2 + out[2] u + out[3]
// gives the key at u. The outputs take their names from p0.
template <class T>
void CatmullRomSegment(T* out, const T& p0, const T& p1, const T& p2, const T& p3);
template <>
void CatmullRomSegment<CompressedPathBlockingValueRecords::CompressedPathInfoKey>(
    CompressedPathBlockingValueRecords::CompressedPathInfoKey* out,
    const CompressedPathBlockingValueRecords::CompressedPathInfoKey& p0,
    const CompressedPathBlockingValueRecords::CompressedPathInfoKey& p1,
    const CompressedPathBlockingValueRecords::CompressedPathInfoKey& p2,
    const CompressedPathBlockingValueRecords::CompressedPathInfoKey& p3);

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
QV_META_TYPE_NAME(EnlightenModuleRecords::EnlightenSettings, "struct EnlightenModule::EnlightenSettings");
QV_META_TYPE_NAME(EnlightenModuleRecords::EnlightenSettings::Quality,
                  "struct EnlightenModule::EnlightenSettings::Quality");
QV_META_TYPE_NAME(EnlightenModuleRecords::EnlightenSettings::Quality::System,
                  "struct EnlightenModule::EnlightenSettings::Quality::System");
QV_META_TYPE_NAME(EnlightenModuleRecords::EnlightenSettings::Quality::Probe,
                  "struct EnlightenModule::EnlightenSettings::Quality::Probe");
QV_META_TYPE_NAME(EnlightenModuleRecords::EnlightenSettings::QualityLevels,
                  "struct EnlightenModule::EnlightenSettings::QualityLevels");
QV_META_TYPE_NAME(EnlightenModuleRecords::EnlightenSettings::AutoProbePlacement,
                  "struct EnlightenModule::EnlightenSettings::AutoProbePlacement");
QV_META_TYPE_NAME(EnlightenModuleRecords::EnlightenSettings::AutoLightMode,
                  "struct EnlightenModule::EnlightenSettings::AutoLightMode");
QV_META_TYPE_NAME(EnlightenModuleRecords::EnlightenSettings::AutoQualityLevels,
                  "struct EnlightenModule::EnlightenSettings::AutoQualityLevels");
QV_META_TYPE_NAME(EnlightenModuleRecords::EnlightenBuildSettings, "struct EnlightenModule::EnlightenBuildSettings");
QV_META_TYPE_NAME(EnlightenSignature, "struct EnlightenSignature");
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
QV_META_DECLARE_TYPE(EnlightenModuleRecords::EnlightenSettings);
QV_META_DECLARE_TYPE(EnlightenModuleRecords::EnlightenSettings::Quality);
QV_META_DECLARE_TYPE(EnlightenModuleRecords::EnlightenSettings::Quality::System);
QV_META_DECLARE_TYPE(EnlightenModuleRecords::EnlightenSettings::Quality::Probe);
QV_META_DECLARE_TYPE(EnlightenModuleRecords::EnlightenSettings::QualityLevels);
QV_META_DECLARE_TYPE(EnlightenModuleRecords::EnlightenSettings::AutoProbePlacement);
QV_META_DECLARE_TYPE(EnlightenModuleRecords::EnlightenSettings::AutoLightMode);
QV_META_DECLARE_TYPE(EnlightenModuleRecords::EnlightenSettings::AutoQualityLevels);
QV_META_DECLARE_TYPE(EnlightenModuleRecords::EnlightenBuildSettings);
QV_META_DECLARE_TYPE(EnlightenSignature);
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
