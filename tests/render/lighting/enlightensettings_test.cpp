// The indirect-lighting value types and the precompute tool's rules: the
// light-environment and GI enumerations by name and number, the records'
// defaults and stored forms, the "Auto" and "Use Default" resolution of lighting modes and
// qualities, the sample lookups, the settings digest and the signature
// converted from a bare value.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "gameengine/meta/records/enumcatalogue.h"
#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/records/recordcatalogue.h"
#include "gameengine/render/lighting/enlightenmodules.h"
#include "support/goldenstream.h"

namespace enlightensettings_test {
namespace {

using namespace EnlightenModuleEnums;
using Settings = EnlightenModuleRecords::EnlightenSettings;
using Primitive = EnlightenModuleRecords::EnlightenPrimitiveSettings;

// SetUp runs before each test, so the types are registered many times in one process and repeated
// calls must be harmless.
class EnlightenSettingsTest : public ::testing::Test {
protected:
    void SetUp() override { Meta::RegisterEngineTypes(); }
};

// The value a name converts to through the description (-999: refused).
int32_t ValueOf(MetaClassDescription* d, const char* name) {
    // The value itself serves as the object, with the name passed along as the operation's
    // argument. A refused name returns the marker even if the conversion had already written
    // something to the value.
    int32_t value = -999;
    String text(name);
    return Meta::PerformOperation(&value, d, nullptr, MetaOperation_FromString, &text) == eMetaOp_Succeed
               ? value
               : -999;
}

// The name of a value ("" when it has none).
std::string NameOf(MetaClassDescription* d, int32_t value) {
    // An enumeration's names hang as a linked list on its first member, so the description must
    // have one. If two names shared a value, the first in the list would be returned.
    for (const MetaEnumDescription* v = d->mFirstMember->mValues; v; v = v->mNext)
        if (v->mValue == value) return v->mName;
    return "";
}

// Shorthand that keeps the tables below to one line a case.
template <class T>
MetaClassDescription* D() {
    return GetMetaClassDescription<T>();
}

TEST_F(EnlightenSettingsTest, EnumerationNamesAndNumbersBothWays) {
    // Each row is read in both directions, so a name here must also be the first one listed for
    // its number. The same number means different things in different types: 2 is Auto for an
    // update method but Use Level Default in its variant with a default.
    const struct {
        MetaClassDescription* type;
        const char* name;
        int32_t value;
    } cases[] = {
        {D<EnumK7LightEnvType>(), "eLightEnvType_DirectionalAmbient", 4},
        {D<EnumK7LightEnvMobility>(), "eLightEnvMobility_Moveable", 2},
        {D<EnumK7LightEnvShadowType>(), "eLightEnvShadowType_PerLight", 2},
        {D<EnumK7LightEnvShadowType>(), "eLightEnvShadowType_Modulated", 3},
        {D<EnumK7LightEnvShadowQuality>(), "eLightEnvShadowQuality_High", 2},
        {D<EnumK7LightEnvLODBehavior>(), "eLightEnvLOD_BakeOnly", 1},
        {D<EnumK7LightEnvBakeOnStatic>(), "eLightEnvBakeOnStatic_NeverAllow", 2},
        {D<EnumK7LightEnvEnlightenBakeBehavior>(), "eLightEnvEnlightenBake_Enable", 1},
        {D<EnumeQuality>(), "Auto", 4},
        {D<EnumeQualityWithDefault>(), "Use Default", 5},
        {D<EnumeQualityWithDefault>(), "Auto", 4},
        {D<EnumeInstanceType>(), "Fully Dynamic", 2},
        {D<EnumeInstanceType>(), "Disabled", 5},
        {D<EnumeUpdateMethod>(), "Auto", 2},
        {D<EnumeUpdateMethodWithDefault>(), "Use Level Default", 2},
        {D<EnumeProbeResolution>(), "1/8", 3},
        {D<EnumeProbeResolutionWithDefault>(), "Use Level Default", 4},
        {D<EnumeDisplayQuality>(), "High", 2},
        {D<EnumeRadiositySampleRate>(), "VeryHigh", 3},
        {D<EnumeSimplifyMode>(), "simplifyUsingUvs", 2},
        {D<EnumeAutoUVSimplificationMode>(), "EAUM Disable", 2},
        {D<EnumeBackfaceType>(), "doubleSided", 4},
        {D<EnumeProbeSampleMethod>(), "Force Multiple", 2},
        {D<EnumeAgentUsage>(), "Conservative", 2},
        {D<EnumeDistributedBuildSystem>(), "SN-DBS", 1},
        {D<EnumeSceneOptimisationMode>(), "Voxelisation", 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ValueOf(c.type, c.name), c.value) << c.name;
        EXPECT_EQ(NameOf(c.type, c.value), c.name) << c.value;
    }
    // The holes and the names a type lacks.
    EXPECT_EQ(NameOf(D<EnumeInstanceType>(), 1), "");
    // Values need not be contiguous: number 1 has no name in either of these types, so code that
    // counts upwards through an enumeration will meet gaps.
    EXPECT_EQ(NameOf(D<EnumK7LightEnvShadowType>(), 1), "");
    // Use Default exists only in the variant type. The plain quality refuses the name instead of
    // mapping it to something close.
    EXPECT_EQ(ValueOf(D<EnumeQuality>(), "Use Default"), -999);
}

TEST_F(EnlightenSettingsTest, TheEnumerationsAreNamedUnderTheObjectModule) {
    // The names are compared in full, with the struct keyword and the enclosing scope, because the
    // description stores them that way. Moving an enumeration to another scope would change its
    // name.
    const struct {
        MetaClassDescription* type;
        const char* name;
    } cases[] = {
        {D<EnlightenModule::EnumeQuality>(), "struct EnlightenModule::EnumeQuality"},
        {D<EnlightenModule::EnumeQualityWithDefault>(), "struct EnlightenModule::EnumeQualityWithDefault"},
        {D<EnlightenModule::EnumeInstanceType>(), "struct EnlightenModule::EnumeInstanceType"},
        {D<EnlightenModule::EnumeUpdateMethod>(), "struct EnlightenModule::EnumeUpdateMethod"},
        {D<EnlightenModule::EnumeUpdateMethodWithDefault>(), "struct EnlightenModule::EnumeUpdateMethodWithDefault"},
        {D<EnlightenModule::EnumeProbeResolution>(), "struct EnlightenModule::EnumeProbeResolution"},
        {D<EnlightenModule::EnumeProbeResolutionWithDefault>(),
         "struct EnlightenModule::EnumeProbeResolutionWithDefault"},
        {D<EnlightenModule::EnumeDisplayQuality>(), "struct EnlightenModule::EnumeDisplayQuality"},
        {D<EnlightenModule::EnumeRadiositySampleRate>(), "struct EnlightenModule::EnumeRadiositySampleRate"},
        {D<EnlightenModule::EnumeSimplifyMode>(), "struct EnlightenModule::EnumeSimplifyMode"},
        {D<EnlightenModule::EnumeAutoUVSimplificationMode>(),
         "struct EnlightenModule::EnumeAutoUVSimplificationMode"},
        {D<EnlightenModule::EnumeBackfaceType>(), "struct EnlightenModule::EnumeBackfaceType"},
        {D<EnlightenModule::EnumeProbeSampleMethod>(), "struct EnlightenModule::EnumeProbeSampleMethod"},
        {D<EnlightenModule::EnumeAgentUsage>(), "struct EnlightenModule::EnumeAgentUsage"},
        {D<EnlightenModule::EnumeDistributedBuildSystem>(), "struct EnlightenModule::EnumeDistributedBuildSystem"},
        {D<EnlightenModule::EnumeSceneOptimisationMode>(), "struct EnlightenModule::EnumeSceneOptimisationMode"},
    };
    for (const auto& c : cases) {
        // These stop the test at once, since the lines after them read through the pointer.
        ASSERT_NE(c.type, nullptr) << c.name;
        ASSERT_NE(c.type->mTypeName, nullptr) << c.name;
        EXPECT_STREQ(c.type->mTypeName, c.name);
    }
}

TEST_F(EnlightenSettingsTest, RecordsStartFromTheirDefaults) {
    K7LightEnvInternalData internal;
    for (const K7LightEnvInternalData::QualityEntry& e : internal.mEntryForQuality) {
        // An untouched layer has all bits set and an untouched light index is -1, so a 0 in either
        // is a value somebody stored.
        EXPECT_EQ(e.mShadowLayer, 0xFFFFFFFFu);
        EXPECT_EQ(uint32_t(e.mFlags.mFlags), 0u);
    }
    EXPECT_EQ(internal.mStationaryLightIndex, -1);
    MetaClassDescription* d = D<K7LightEnvInternalData>();
    // Four entries of 8 bytes and a 4-byte index make 36.
    EXPECT_EQ(d->mSize, 36u);
    EXPECT_TRUE(d->HasFlags(0x20));
    int32_t members = 0;
    // The entries lie at offsets 0, 8, 16 and 24 with nothing between them. The fifth member, the
    // light index, is only counted here.
    for (MetaMemberDescription* m = d->mFirstMember; m; m = m->mNextMember, ++members)
        if (members < 4) {
            EXPECT_EQ(m->mOffset, int64_t(members * 8)) << m->mName;
        }
    EXPECT_EQ(members, 5);

    const Primitive primitive;
    EXPECT_EQ(primitive.mSystemId, String("Default"));
    // A new primitive fixes nothing itself: mode 4 is decided by the kind of mesh, update method 2
    // is Use Level Default and quality 5 is Use Default.
    EXPECT_EQ(primitive.mEnlightenLightingMode.mVal, 4);
    EXPECT_EQ(primitive.mEnlightenUpdateMethod.mVal, 2);
    EXPECT_EQ(primitive.mEnlightenQuality.mVal, 5);
    const EnlightenModuleRecords::EnlightenLightSettings light;
    EXPECT_EQ(light.mEnlightenSaturation, 1.0f);
    const EnlightenModuleRecords::EnlightenSystemSettings system;
    // 4 is Auto. A primitive left at Use Default with this as its fallback therefore ends up with
    // the automatic choice, as the quality test below shows.
    EXPECT_EQ(system.mDefaultQuality.mVal, 4);
    EXPECT_EQ(system.mAdaptiveProbeResolution.mVal, 0);
    const EnlightenModuleRecords::EnlightenProbeVolumeSettings probes;
    EXPECT_EQ(probes.mQuality.mVal, 3);
    EXPECT_EQ(probes.mLightmapType, String("High"));
    EXPECT_TRUE(probes.mResolution == Vector3(10, 10, 10));
    const EnlightenModuleRecords::EnlightenAutoProbeVolumeSettings autoProbes;
    EXPECT_EQ(autoProbes.mMinProbeSetSize, 4);
    EXPECT_EQ(autoProbes.mMergingThreshold, 0.4f);
    EXPECT_EQ(autoProbes.mMaxProbeSpacing, 50);
    EXPECT_EQ(EnlightenModuleRecords::EnlightenAdaptiveProbeVolumeSettings().GetQuality().mVal, 4);
    EXPECT_EQ(EnlightenModuleRecords::EnlightenCubemapSettings().mFaceWidth, 16);

    const Settings settings;
    // The rows refer to levels inside settings, which must therefore outlive the table. In each
    // row the cluster size is twice the output pixel size, and the system and probe budgets are
    // equal.
    const struct {
        const Settings::Quality& level;
        float pixels, cluster;
        int32_t samples, system, probe;
    } levels[] = {{settings.mQualityLevels.mBackground, 100, 200, 16, 32, 32},
                  {settings.mQualityLevels.mLow, 20, 40, 16, 48, 48},
                  {settings.mQualityLevels.mMedium, 4, 8, 16, 64, 64},
                  {settings.mQualityLevels.mHigh, 2, 4, 32, 128, 128}};
    for (const auto& l : levels) {
        EXPECT_EQ(l.level.mSystem.mOutputPixelSize, l.pixels);
        EXPECT_EQ(l.level.mSystem.mClusterSize, l.cluster);
        EXPECT_EQ(l.level.mSystem.mSamplesPerCluster, l.samples);
        EXPECT_EQ(l.level.mSystem.mRadiosityBudget, l.system);
        EXPECT_EQ(l.level.mProbe.mRadiosityBudget, l.probe);
    }
    // The numbers above belong to the table of levels, not to the level type, so a level made on
    // its own has to be filled in before use.
    EXPECT_EQ(Settings::Quality().mSystem.mOutputPixelSize, 0.0f) << "a standalone level is all zero";
    EXPECT_EQ(settings.mCubemapBudget, 8);
    EXPECT_EQ(settings.mEnlightenLightmapDisplayQuality.mVal, 2);
    EXPECT_EQ(settings.mAdaptiveProbeErrorThreshold, 0.25f);
    EXPECT_TRUE(settings.mAutomaticProbePlacement.mWalkBoxes);
    // The automatic light mode gives 2 for meshes that are not fixed. The lighting mode test below
    // relies on this default.
    EXPECT_EQ(settings.mAutoLightMode.mDynamic.mVal, 2);
    EXPECT_EQ(settings.mAutoQualityLevels.mAutoOutputPixels, 10.0f);
    EXPECT_EQ(settings.mRadiositySampleRate.mVal, 2);
    const EnlightenModuleRecords::EnlightenBuildSettings build;
    EXPECT_TRUE(build.mIncludeDebugDataSteps);
    EXPECT_EQ(build.mAgentUsage.mVal, 2);
    EXPECT_EQ(build.mDistributedBuildSystem.mVal, 1);
    EXPECT_EQ(build.mDesiredSystemSize, 20);
    EXPECT_EQ(build.mSystemDependenciesMaxDistance, 4);
}

// A probe level's description makes it as a plain word: New zeroes it,
// Construct zeroes old bytes, CopyConstruct copies the word.
TEST_F(EnlightenSettingsTest, AProbeLevelIsMadeAsAZeroedWord) {
    // The size must hold because the test passes plain 32-bit integers where the description
    // expects a probe level.
    static_assert(sizeof(Settings::Quality::Probe) == 4);
    MetaClassDescription* d = D<Settings::Quality::Probe>();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->mSize, 4u);
    ASSERT_NE(d->mTypeFunctions, nullptr);
    void* made = d->New();
    ASSERT_NE(made, nullptr);
    // Starting from -1 makes sure that the zero checked below was really read from the new object.
    int32_t word = -1;
    std::memcpy(&word, made, 4);
    EXPECT_EQ(word, 0);
    // The integer stands in for used memory: had Construct left it alone, the old pattern would
    // remain.
    int32_t old = 0x7F7F7F7F;
    d->Construct(&old);
    EXPECT_EQ(old, 0);
    const int32_t source = 96;
    // Copying over the object that New made is fine without a Destroy in between, as the level is
    // a plain word and owns nothing.
    d->CopyConstruct(made, &source);
    std::memcpy(&word, made, 4);
    EXPECT_EQ(word, 96);
    // What the description's New made goes back through its Delete, so that both ends use the same
    // allocator.
    d->Delete(made);
}

TEST_F(EnlightenSettingsTest, QualityResolvesThroughTheDefaultTheMatteMarkAndTheSize) {
    Settings settings;
    EnlightenMeshInfo mesh;
    mesh.mName = "Yard_OBJ_Matte_Wall";
    mesh.mBoxMax = Vector3(200, 0, 0);
    Settings matte;
    matte.mAutoQualityLevels.mMatte = EnumeQuality(1);
    // Makes a mesh whose scaled box is the given length across. For 200 the box runs from -1 to
    // 99, which is 100 wide, and the x scale of 2 makes it 200. The scales of 5 and 7 act on flat
    // axes and add nothing, so a wrong axis or a skipped minimum would show.
    auto sized = [](float diagonal) {
        EnlightenMeshInfo m;
        m.mName = "wall";
        m.mBoxMin = Vector3(-1, 0, 0);
        m.mBoxMax = Vector3(diagonal / 2.0f - 1.0f, 0, 0);
        m.mScale = Vector3(2, 5, 7);
        return m;
    };
    // The sizes sit on or just under the limits, which belong to the coarser level: 200 gives
    // level 1 and 199.9 gives level 2, while 40 gives level 2 and 39.9 gives level 3.
    const EnlightenMeshInfo d1000 = sized(1000), d200 = sized(200), d199 = sized(199.9f), d40 = sized(40),
                            d39 = sized(39.9f);
    EnlightenMeshInfo nan = sized(10);
    // Comparisons with NaN are false, so a broken box reaches none of the size limits and ends at
    // level 3, the same result as having no mesh.
    nan.mBoxMax.x = std::numeric_limits<float>::quiet_NaN();
    // The quality is settled in steps. A level in range is used as it is. Use Default and numbers
    // out of range take the fallback, so 5 with fallback 2 gives 2 and 9 with fallback 0 gives 0.
    // Only a result of Auto looks at the mesh, so 5 with fallback 4 goes on to the automatic
    // choice.
    const struct {
        const char* what;
        int32_t quality;
        const EnlightenMeshInfo* mesh;
        const Settings* levels;
        int32_t fallback;
        int32_t expected;
    } cases[] = {
        {"a fixed level", 1, &mesh, &settings, 3, 1},
        {"Use Default takes Medium", 5, nullptr, &settings, 2, 2},
        {"out of range takes the default", 9, nullptr, &settings, 0, 0},
        {"matte in capitals", 4, &mesh, &matte, 2, 1},
        {"Use Default with Auto goes automatic", 5, &mesh, &matte, 4, 1},
        {"1000 across", 4, &d1000, &settings, 2, 0},
        {"200 across", 4, &d200, &settings, 2, 1},
        {"199.9 across", 4, &d199, &settings, 2, 2},
        {"40 across", 4, &d40, &settings, 2, 2},
        {"39.9 across", 4, &d39, &settings, 2, 3},
        {"NaN", 4, &nan, &settings, 2, 3},
        {"no mesh", 4, nullptr, &settings, 2, 3},
    };
    for (const auto& c : cases) {
        Primitive primitive;
        // The raw number goes straight into the enumeration, which is how a value such as 9, which
        // has no name, can reach the lookup.
        primitive.mEnlightenQuality = EnumeQualityWithDefault(c.quality);
        EXPECT_EQ(EnlightenModule::GetQuality(primitive, c.mesh, *c.levels, EnumeQuality(c.fallback)).mVal,
                  c.expected)
            << c.what;
    }
}

TEST_F(EnlightenSettingsTest, LightingModeAndRadiosityFollowTheMeshKind) {
    const Settings::AutoLightMode modes;
    EnlightenMeshInfo fixed, deforming, both, neither;
    // The kind of a mesh is held in two bits of its category, 0x80000 for fixed and 0x100000 for
    // deforming. 0x180000 sets both, and the mesh left at its default has neither.
    fixed.mCategory = 0x80000;
    deforming.mCategory = 0x100000;
    both.mCategory = 0x180000;
    // Only mode 4 looks at the mesh for the lighting mode: the fixed bit gives 0 even beside the
    // deforming bit, and anything else gives 2. Radiosity is not derived from that result, since a
    // mesh with neither bit, or no mesh at all, resolves to 2 and still takes part, while one that
    // only deforms does not.
    const struct {
        int32_t mode;
        const EnlightenMeshInfo* mesh;
        int32_t lighting;
        bool radiosity;
    } cases[] = {
        {4, nullptr, 2, true}, {4, &fixed, 0, true},   {4, &deforming, 2, false},
        {4, &both, 0, true},   {4, &neither, 2, true}, {0, &deforming, 0, true},
        {3, nullptr, 3, true}, {2, &fixed, 2, false},  {5, nullptr, 5, false},
    };
    for (const auto& c : cases) {
        Primitive primitive;
        // An explicit mode passes through unchanged, 5 without a mesh included. Modes 0 and 3 take
        // part in radiosity, while 2 and 5 do not.
        primitive.mEnlightenLightingMode = EnumeInstanceType(c.mode);
        EXPECT_EQ(EnlightenModule::GetLightingMode(primitive, c.mesh, modes).mVal, c.lighting) << c.mode;
        EXPECT_EQ(EnlightenModule::IsRadiosity(primitive, c.mesh), c.radiosity) << c.mode;
    }
}

TEST_F(EnlightenSettingsTest, SampleLookupsAndQualityLevels) {
    // The count grows fourfold with each rate from 0 to 3, but the factor is 4 for both of the
    // lowest rates. Rates outside that range, such as 4 and -1, are treated as rate 1 and not
    // clamped to the nearest end.
    const struct {
        int32_t rate, count, factor;
    } rates[] = {{0, 2048, 4}, {1, 8192, 4}, {2, 32768, 16}, {3, 131072, 64}, {4, 8192, 4}, {-1, 8192, 4}};
    for (const auto& r : rates) {
        Settings settings;
        settings.mRadiositySampleRate = EnumeRadiositySampleRate(r.rate);
        EXPECT_EQ(settings.GetRadiositySampleCount(), r.count) << r.rate;
        EXPECT_EQ(settings.GetRadiositySampleFactor(), r.factor) << r.rate;
    }
    const Settings::QualityLevels levels;
    // The lookup returns a reference into the table, so addresses are compared. The reference is
    // good only while the table lives.
    EXPECT_EQ(&levels.GetQuality(EnumeQuality(0)), &levels.mBackground);
    EXPECT_EQ(&levels.GetQuality(EnumeQuality(2)), &levels.mMedium);
    // Auto is not resolved here. Like any number out of range it lands on High, so code that wants
    // the automatic choice must settle the quality with the mesh first.
    EXPECT_EQ(&levels.GetQuality(EnumeQuality(4)), &levels.mHigh) << "Auto";
    EXPECT_EQ(&levels.GetQuality(EnumeQuality(17)), &levels.mHigh);
}

TEST_F(EnlightenSettingsTest, TheSettingsDigestAddsScaledValues) {
    // A float counts as its value times 10000 with the rest cut off: 1.5 adds 15000, while 0.00001
    // comes to 0.1 and adds nothing. NaN adds zero, and values too large for a signed 64-bit
    // integer stop at its ends. Those cases need their own handling because the plain C++
    // conversion is undefined for them.
    const struct {
        float value;
        uint64_t added;
    } floats[] = {
        {-0.5f, uint64_t(-5000)},
        {0.00001f, 0},
        {1.5f, 15000},
        {std::numeric_limits<float>::quiet_NaN(), 0},
        {std::numeric_limits<float>::infinity(), uint64_t(std::numeric_limits<int64_t>::max())},
        {-1e30f, uint64_t(std::numeric_limits<int64_t>::min())},
    };
    for (const auto& f : floats) {
        // Starting at 100 shows that the value is added to the digest and does not replace it. For
        // -0.5 the unsigned sum wraps below zero, and the subtraction wraps it back.
        uint64_t hash = 100;
        EnlightenModule::AddToSettingsHash(hash, f.value);
        EXPECT_EQ(hash - 100, f.added) << f.value;
    }
    uint64_t hash = 0;
    // Integers are added without the scale, and a negative one wraps in the same way.
    EnlightenModule::AddToSettingsHash(hash, int32_t(-3));
    EXPECT_EQ(hash, uint64_t(-3));
    hash = 0;
    // The components are scaled one by one and summed: 10000 + 20000 + 5000 = 35000.
    EnlightenModule::AddToSettingsHash(hash, Vector3(1, 2, 0.5f));
    EXPECT_EQ(hash, 35000u);
    // The levels: 16 floats and 12 integers of the default table.
    hash = 0;
    EnlightenModule::AddToSettingsHash(hash, Settings::QualityLevels());
    // The floats sum to 378 and give 3780000, the sample counts add 80 and the two sets of budgets
    // add 544, so the digest is 3780624. Changing a default level changes this number.
    EXPECT_EQ(hash, uint64_t((100 + 200 + 20 + 40 + 4 + 8 + 2 + 4) * 10000 + (16 + 16 + 16 + 32) +
                             2 * (32 + 48 + 64 + 128)));
}

TEST_F(EnlightenSettingsTest, ASignatureConvertsFromABareValueAsOutOfDate) {
    EnlightenSignature signature;
    uint64_t value = 5;
    // The request carries only the address of the value along with its type, so the value has to
    // stay alive until the operation has run.
    ConvertFromRequest request{&value, GetMetaClassDescription<uint64_t>()};
    ASSERT_EQ(Meta::PerformOperation(&signature, GetMetaClassDescription<EnlightenSignature>(), nullptr,
                                     MetaOperation_ConvertFrom, &request),
              eMetaOp_Succeed);
    EXPECT_EQ(signature.mSignature, 5u);
    EXPECT_EQ(signature.mMagicNumber, 0x29384756u);
    // The bare number becomes the signature and the magic number is filled in, so the record looks
    // well formed. The version stays 0, and that is what marks it as out of date.
    EXPECT_EQ(signature.mVersion, 0u);
    // Another type goes to the default conversion, which a float does not pass.
    float other = 2.0f;
    ConvertFromRequest refused{&other, GetMetaClassDescription<float>()};
    EnlightenSignature untouched;
    EXPECT_NE(Meta::PerformOperation(&untouched, GetMetaClassDescription<EnlightenSignature>(), nullptr,
                                     MetaOperation_ConvertFrom, &refused),
              eMetaOp_Succeed);
    // A refused conversion must not leave a half-filled record. The zero also shows that a
    // signature made by default does not carry the magic number.
    EXPECT_EQ(untouched.mMagicNumber, 0u);
}

TEST_F(EnlightenSettingsTest, LightEnvironmentRecordsStoreTheirMembersInOrder) {
    // The baked record: the four quality entries (shadow layer, then flags),
    // each in a block of its own as the default serializer frames records,
    // and the stationary light index.
    K7LightEnvInternalData internal;
    for (uint32_t i = 0; i < 4; ++i) {
        // Each entry gets a layer of its own and only entry 2 has flags, so swapped entries or
        // swapped fields would change the bytes.
        internal.mEntryForQuality[i].mShadowLayer = 10u + i;
        internal.mEntryForQuality[i].mFlags.mFlags = i == 2 ? 3u : 0u;
    }
    // The starting value must survive storage too, with all 32 bits kept.
    internal.mEntryForQuality[3].mShadowLayer = 0xFFFFFFFFu;
    internal.mStationaryLightIndex = 7;
    MetaClassDescription* d = D<K7LightEnvInternalData>();
    golden::Writer writer;
    ASSERT_EQ(Meta::SerializeObject(&writer.Stream(), &internal, d), eMetaOp_Succeed);
    const golden::Bytes written = writer.Written();
    golden::Bytes expected;
    // Each entry's block starts with its length, which counts the length word itself: 4 + 4 + 4 =
    // 12. The four entries take 48 bytes.
    for (uint32_t i = 0; i < 4; ++i) {
        const golden::Bytes entry =
            golden::Join({golden::U32(12u), golden::U32(internal.mEntryForQuality[i].mShadowLayer),
                          golden::U32(internal.mEntryForQuality[i].mFlags.mFlags)});
        expected.insert(expected.end(), entry.begin(), entry.end());
    }
    // The index is a plain integer and gets no block around it, so the whole record is 52 bytes.
    const golden::Bytes index = golden::U32(7u);
    expected.insert(expected.end(), index.begin(), index.end());
    EXPECT_EQ(written, expected);

    K7LightEnvInternalData back;
    golden::Reader reader(written);
    ASSERT_EQ(Meta::SerializeObject(&reader.Stream(), &back, d), eMetaOp_Succeed);
    // Nothing may be left over: a reader that skipped a field could still return the right values
    // for the others.
    EXPECT_EQ(reader.Left(), 0u);
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(back.mEntryForQuality[i].mShadowLayer, internal.mEntryForQuality[i].mShadowLayer) << i;
        EXPECT_EQ(uint32_t(back.mEntryForQuality[i].mFlags.mFlags),
                  uint32_t(internal.mEntryForQuality[i].mFlags.mFlags))
            << i;
    }
    EXPECT_EQ(back.mStationaryLightIndex, 7);
    const char* const names[] = {"mEntryForQuality[0]", "mEntryForQuality[1]", "mEntryForQuality[2]",
                                 "mEntryForQuality[3]", "mStationaryLightIndex"};
    int32_t n = 0;
    // The limit keeps the loop inside the array of names. That there are exactly five members is
    // checked in the defaults test.
    for (MetaMemberDescription* m = d->mFirstMember; m && n < 5; m = m->mNextMember, ++n)
        EXPECT_STREQ(m->mName, names[n]);

    // The LOD word: one flag member naming the three quality bits.
    MetaClassDescription* lod = D<K7LightEnvLOD>();
    EXPECT_EQ(lod->mSize, 4u);
    MetaMemberDescription* flags = lod->mFirstMember;
    ASSERT_NE(flags, nullptr);
    EXPECT_STREQ(flags->mName, "mFlags");
    EXPECT_EQ(flags->mNextMember, nullptr);
    EXPECT_NE(flags->mFlags & MetaFlag_FlagBits, 0u);
    const struct {
        const char* name;
        int32_t bit;
    } bits[] = {{"LOD on High Quality", 0x10000},
                {"LOD on Medium Quality", 0x20000},
                {"LOD on Low Quality", 0x40000}};
    for (const auto& b : bits) {
        // The names are searched for, so their order in the list does not matter. A missing name
        // runs off the end and leaves v null, which the next check reports.
        const MetaEnumDescription* v = flags->mValues;
        while (v && std::strcmp(v->mName, b.name) != 0)
            v = v->mNext;
        ASSERT_NE(v, nullptr) << b.name;
        EXPECT_EQ(v->mValue, b.bit) << b.name;
    }
    // Counting the names catches an extra one, which the search above would not notice.
    int32_t named = 0;
    for (const MetaEnumDescription* v = flags->mValues; v; v = v->mNext)
        ++named;
    EXPECT_EQ(named, 3);
    K7LightEnvLOD low;
    EXPECT_EQ(uint32_t(low.mFlags.mFlags), 0u);
    low.mFlags.mFlags = 0x40000u;
    golden::Writer lodWriter;
    ASSERT_EQ(Meta::SerializeObject(&lodWriter.Stream(), &low, lod), eMetaOp_Succeed);
    // Written as the top object, the record is just its 4-byte word with no block length in front,
    // unlike the entries nested in the baked record.
    EXPECT_EQ(lodWriter.Written(), golden::U32(0x40000u));
}

}  // namespace
}  // namespace enlightensettings_test
