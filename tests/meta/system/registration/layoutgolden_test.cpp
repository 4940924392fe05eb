// The stored forms of the layout-table descriptions: for each described row
// an object of non-default values, its golden binary bytes and JSON document,
// both read back; and the cases the layouts promise (member order, blocks,
// conversions, text reading, the keyframed String values).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gameengine/animation/walk/guide.h"
#include "gameengine/meta/system/types/metacommon.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/records/recordcatalogue.h"
#include "gameengine/resource/archives/archiverecords.h"
#include "support/goldenjson.h"
#include "support/goldenstream.h"
#include "support/performoperation.h"
#include "support/recordingmetastream.h"

namespace layoutgolden_test {

using golden::Bytes;
using golden::F32;
using golden::Join;
using golden::Text;
using golden::U32;
using golden::U64;

Bytes I32(int32_t v) { return U32(uint32_t(v)); }
// Low byte first: 300 is 0x012C and gives 0x2C, 0x01.
Bytes U16(uint16_t v) { return {uint8_t(v), uint8_t(v >> 8)}; }
// A bool is stored as one character, '0' or '1', not as the byte 0 or 1.
Bytes Bool(bool b) { return {uint8_t(b ? '1' : '0')}; }
// A Symbol is stored as its 64-bit CRC; the text of the name does not appear in the bytes.
Bytes Sym(const char* name) { return U64(Symbol(name).GetCRC()); }
// A member block: its length (itself included), then what it holds.
Bytes Block(std::initializer_list<Bytes> parts) {
    // Joined first, because the length has to be known before it can be put in front. Three U32
    // values give the length 16 followed by 12 bytes.
    const Bytes inner = Join(parts);
    return Join({U32(uint32_t(inner.size() + 4)), inner});
}
// A wrapper member: the block of its 4 value bytes.
Bytes Wrapped(int32_t v) { return Block({I32(v)}); }
// The JSON text of a Symbol.
std::string Name(const char* name) {
    // The 64-bit CRC goes into the document as quoted text, not as a bare number. Member names in
    // the expected documents are instead written in angle brackets and handed to golden::Document
    // in that form.
    return "\"" + std::string(golden::Wide(Symbol(name).GetCRC()).c_str()) + "\"";
}

class LayoutGolden : public ::testing::Test {
protected:
    // Runs before each test of the fixture, so the descriptions are registered before a test asks
    // for one.
    void SetUp() override { Meta::RegisterEngineTypes(); }

    // Writes `object`, compares the bytes and the JSON document (its
    // `members`, the version table naming `classes`), then reads both back
    // into a new object and writes that to the same bytes and text.
    template <class T>
    void Expect(T& object, const Bytes& bytes, const std::string& members,
                std::initializer_list<MetaClassDescription*> classes) {
        MetaClassDescription* type = GetMetaClassDescription<T>();
        // One test checks many types through this helper, so the type name is added to each
        // failure message.
        SCOPED_TRACE(type->GetCleanTypeName().c_str());
        golden::Writer writer;
        // An ASSERT leaves only this helper: the calling test goes on with its next record.
        ASSERT_EQ(Perform(object, MetaOperation_Serialize, &writer.Stream()), eMetaOp_Succeed);
        EXPECT_EQ(writer.Written(), bytes);
        // Starts from the type's defaults while the written object holds other values, so a member
        // that reading skips shows up when the copy is written again. T must therefore be default
        // constructible.
        T fromBinary{};
        golden::Reader reader(bytes);
        EXPECT_EQ(Perform(fromBinary, MetaOperation_Serialize, &reader.Stream()), eMetaOp_Succeed);
        // Nothing may be left over: a read that stops early would otherwise go unnoticed if the
        // missing members happened to have their defaults.
        EXPECT_EQ(reader.Left(), 0u);
        // Writing the copy again compares its stored members without T needing an equality
        // operator.
        golden::Writer again;
        ASSERT_EQ(Perform(fromBinary, MetaOperation_Serialize, &again.Stream()), eMetaOp_Succeed);
        EXPECT_EQ(again.Written(), bytes);

        // The first argument is for values that stand outside named members, as a matrix on its
        // own has them; the records checked here have none. The classes have to be passed by the
        // caller, nested ones included, each listed once however often it occurs.
        const String document = golden::Document(nullptr, members.c_str(), classes);
        EXPECT_EQ(golden::WrittenJson(object), document);
        T fromJson{};
        // Reads the expected document and not the one just written, so reading is tested on its
        // own even if writing went wrong.
        EXPECT_EQ(golden::ReadJson(document, fromJson), eMetaOp_Succeed);
        EXPECT_EQ(golden::WrittenJson(fromJson), document);
    }
};

// Short form for the class lists passed to Expect.
template <class T>
MetaClassDescription* D() {
    return GetMetaClassDescription<T>();
}

TEST_F(LayoutGolden, RecordsOfLightingMaterialsAndTextures) {
    using Quality = EnlightenModuleEnums::EnumeQuality;
    // A Flags member lies bare in the bytes and is a plain number in JSON: 0x10 becomes 16. Its
    // class still belongs in the version table.
    K7LightEnvInternalData::QualityEntry entry{3, Flags(0x10)};
    Expect(entry, Join({U32(3), U32(0x10)}), "<mShadowLayer>:3,<mFlags>:16",
           {D<K7LightEnvInternalData::QualityEntry>(), D<Flags>()});

    K7LightEnvInternalData light;
    // Gives each entry its own values, so swapped entries would show: i = 2 yields layer 3 and
    // flags 0x400, which is 1024 in the document.
    for (uint32_t i = 0; i < 4; ++i)
        light.mEntryForQuality[i] = {i + 1, Flags(0x100 << i)};
    light.mStationaryLightIndex = 2;
    // As a member of another record the entry gets a block: 4 + 8 = 12 is its length. On its own,
    // as checked above, it is stored without one.
    const auto entryBytes = [](uint32_t layer, uint32_t flags) { return Block({U32(layer), U32(flags)}); };
    Expect(light,
           Join({entryBytes(1, 0x100), entryBytes(2, 0x200), entryBytes(3, 0x400), entryBytes(4, 0x800),
                 I32(2)}),
           "<mEntryForQuality[0]>:{<mShadowLayer>:1,<mFlags>:256},<mEntryForQuality[1]>:{<mShadowLayer>:2,"
           "<mFlags>:512},<mEntryForQuality[2]>:{<mShadowLayer>:3,<mFlags>:1024},<mEntryForQuality[3]>:{"
           "<mShadowLayer>:4,<mFlags>:2048},<mStationaryLightIndex>:2",
           {D<K7LightEnvInternalData>(), D<K7LightEnvInternalData::QualityEntry>(), D<Flags>()});

    // The bracketed names are the stored names.
    K7MaterialSwizzleParams swizzle;
    // Counts down from 4 to 1, so the values cannot be mistaken for the index they are stored
    // under.
    for (int i = 0; i < 4; ++i)
        swizzle.mSwizzle[i].mVal = 4 - i;
    Expect(
        swizzle, Join({Wrapped(4), Wrapped(3), Wrapped(2), Wrapped(1)}),
        "<mSwizzle[0]>:{<mVal>:4},<mSwizzle[1]>:{<mVal>:3},<mSwizzle[2]>:{<mVal>:2},<mSwizzle[3]>:{<mVal>:1}",
        {D<K7MaterialSwizzleParams>(), D<EnumK7MaterialSwizzleType>()});

    // Unlike the two arrays above, whose elements are members of their own, this one is a single
    // member: one block of length 16 around all three numbers, and one list in the document.
    K7RenderStateBlock state;
    state.mData[0] = 7;
    state.mData[1] = 8;
    state.mData[2] = 9;
    Expect(state, Block({U32(7), U32(8), U32(9)}), "<mData>:{<SArray>:[7,8,9]}", {D<K7RenderStateBlock>()});

    // A single 32-bit number needs no block; 0x1234 is 4660 in the document.
    K7SamplerStateBlock sampler{0x1234};
    Expect(sampler, U32(0x1234), "<mData>:4660", {D<K7SamplerStateBlock>()});

    // The fractions in these records are sums of powers of two, so a float holds them exactly and
    // the document can show them in short form.
    K7MaterialEnlightenPrecomputeParams precompute{0.25f, 0.75f};
    Expect(precompute, Join({F32(0.25f), F32(0.75f)}),
           "<mIndirectReflectivity>:0.25,<mIndirectTransparency>:0.75",
           {D<K7MaterialEnlightenPrecomputeParams>()});

    // The colour has no block in the bytes, where its four floats run straight into the two sizes,
    // 24 bytes in all. In the document it is still an object with its own members, and its class
    // is in the version table.
    K7ToonGradientRegion region{{0.5f, 0.25f, 1.0f, 0.0f}, 2.0f, 3.0f};
    Expect(region, Join({F32(0.5f), F32(0.25f), F32(1.0f), F32(0.0f), F32(2.0f), F32(3.0f)}),
           "<mColor>:{<r>:0.5,<g>:0.25,<b>:1.0,<a>:0.0},<mSize>:2.0,<mGradientSize>:3.0",
           {D<K7ToonGradientRegion>(), D<Color>()});

    // Records with just a Flags member store its four bytes: 0x20000 is 131072, and 0x50000 in the
    // next one is 327680.
    K7LightEnvLOD lod{Flags(0x20000)};
    Expect(lod, U32(0x20000), "<mFlags>:131072", {D<K7LightEnvLOD>(), D<Flags>()});
    K7LightCinematicRigLOD rig{Flags(0x50000)};
    Expect(rig, U32(0x50000), "<mFlags>:327680", {D<K7LightCinematicRigLOD>(), D<Flags>()});

    K7TextureRecords::StreamHeader header{2, 1, 4096};
    Expect(header, Join({I32(2), I32(1), I32(4096)}),
           "<mRegionCount>:2,<mAuxDataCount>:1,<mTotalDataSize>:4096", {D<K7TextureRecords::StreamHeader>()});

    // Six int32 values in member order, 24 bytes: int32 members take no block.
    K7TextureRecords::RegionStreamHeader face{1, 2, 3, 4, 5, 6};
    const Bytes faceBytes = Join({I32(1), I32(2), I32(3), I32(4), I32(5), I32(6)});
    // Checks the expectation itself before it is used, so a slip in the list above is not taken
    // for a fault of the layout.
    ASSERT_EQ(faceBytes.size(), 24u);
    Expect(face, faceBytes,
           "<mFaceIndex>:1,<mMipIndex>:2,<mMipCount>:3,<mDataSize>:4,<mPitch>:5,<mSlicePitch>:6",
           {D<K7TextureRecords::RegionStreamHeader>()});

    K7TextureRecords::AuxiliaryData aux;
    aux.mType = Symbol("normalmap");
    // Everything compared below depends on these three bytes, so the test stops if the buffer
    // cannot be allocated.
    ASSERT_TRUE(aux.mData.Allocate(3, "abc"));
    // Inside the buffer's block a 32-bit size precedes the bytes, which makes the block's length 4
    // + 4 + 3 = 11. The size therefore appears twice in different forms: once with the overhead
    // and once without.
    Expect(aux, Join({Sym("normalmap"), Block({I32(3), {'a', 'b', 'c'}})}),
           "<mType>:" + Name("normalmap") + R"(,<mData>:{"Stream Data":[3,"YWJj"]})",
           {D<K7TextureRecords::AuxiliaryData>()});
    // An empty buffer stores its size 0 and no bytes.
    K7TextureRecords::AuxiliaryData bare;
    bare.mType = Symbol("x");
    // The document changes shape as well: with no bytes to hold, the member is the plain number 0
    // and not an object with stream data.
    Expect(bare, Join({Sym("x"), Block({I32(0)})}), "<mType>:" + Name("x") + ",<mData>:0",
           {D<K7TextureRecords::AuxiliaryData>()});

    EnlightenModuleRecords::EnlightenSystemSettings system{
        Quality(3), EnlightenModuleEnums::EnumeProbeResolution(2), true};
    // Each wrapper takes 8 bytes, a length and a value, and the bool a single byte, so the record
    // has 17. The version table names the wrapper types but not the bool.
    Expect(system, Join({Wrapped(3), Wrapped(2), Bool(true)}),
           "<mDefaultQuality>:{<mVal>:3},<mAdaptiveProbeResolution>:{<mVal>:2},<mDisableEnlighten>:true",
           {D<EnlightenModuleRecords::EnlightenSystemSettings>(), D<Quality>(),
            D<EnlightenModuleEnums::EnumeProbeResolution>()});

    EnlightenModuleRecords::EnlightenPrimitiveSettings primitive{
        String("sys"), EnlightenModuleEnums::EnumeInstanceType(3), EnlightenModuleEnums::EnumeUpdateMethod(1),
        EnlightenModuleEnums::EnumeQualityWithDefault(5)};
    // A String member gets a block around its text, although the text already carries what
    // golden::Text puts before the characters.
    Expect(primitive, Join({Block({Text("sys")}), Wrapped(3), Wrapped(1), Wrapped(5)}),
           R"(<mSystemId>:"sys",<mEnlightenLightingMode>:{<mVal>:3},<mEnlightenUpdateMethod>:{<mVal>:1},)"
           "<mEnlightenQuality>:{<mVal>:5}",
           {D<EnlightenModuleRecords::EnlightenPrimitiveSettings>(),
            D<EnlightenModuleEnums::EnumeInstanceType>(), D<EnlightenModuleEnums::EnumeUpdateMethod>(),
            D<EnlightenModuleEnums::EnumeQualityWithDefault>()});

    EnlightenModuleRecords::EnlightenProbeVolumeSettings probes{Quality(1), String("lm"), {1.0f, 2.0f, 4.0f}};
    // The three floats of the resolution have no block, like the colour above. In the document
    // they differ from it: they are bare stream values without member names, and no class of
    // theirs is listed.
    Expect(probes, Join({Wrapped(1), Block({Text("lm")}), F32(1.0f), F32(2.0f), F32(4.0f)}),
           R"(<mQuality>:{<mVal>:1},<mLightmapType>:"lm",<mResolution>:{"Stream Data":[1.0,2.0,4.0]})",
           {D<EnlightenModuleRecords::EnlightenProbeVolumeSettings>(), D<Quality>()});

    // The two numbers before and after the float differ from each other, so an exchange of
    // neighbouring members would change the bytes.
    EnlightenModuleRecords::EnlightenAutoProbeVolumeSettings autoProbes{Quality(2), 3, 0.5f, 4, 9};
    Expect(autoProbes, Join({Wrapped(2), I32(3), F32(0.5f), I32(4), I32(9)}),
           "<mQuality>:{<mVal>:2},<mMinProbeSetSize>:3,<mMergingThreshold>:0.5,<mMinProbeSpacing>:4,"
           "<mMaxProbeSpacing>:9",
           {D<EnlightenModuleRecords::EnlightenAutoProbeVolumeSettings>(), D<Quality>()});

    EnlightenModuleRecords::EnlightenAdaptiveProbeVolumeSettings adaptive{Quality(4)};
    // The record adds nothing of its own around its only member: the result is just the 8 bytes of
    // the wrapper.
    Expect(adaptive, Wrapped(4), "<mQuality>:{<mVal>:4}",
           {D<EnlightenModuleRecords::EnlightenAdaptiveProbeVolumeSettings>(), D<Quality>()});

    EnlightenModuleRecords::EnlightenCubemapSettings cubemap{128, {0.0f, 1.0f, -1.0f}};
    Expect(cubemap, Join({I32(128), F32(0.0f), F32(1.0f), F32(-1.0f)}),
           R"(<mFaceWidth>:128,<mBoxOrigin>:{"Stream Data":[0.0,1.0,-1.0]})",
           {D<EnlightenModuleRecords::EnlightenCubemapSettings>()});

    EnlightenModuleRecords::EnlightenMeshSettings mesh;
    mesh.mEnlightenLightingMode.mVal = 2;
    // The nested settings become one block holding a wrapper and five floats, with the length 4 +
    // 8 + 20 = 32. The wrapper keeps its own block inside.
    mesh.mAutoUVSettings = {EnlightenModuleEnums::EnumeSimplifyMode(1), 1.0f, 2.0f, 3.0f, 4.0f, 5.0f};
    mesh.mEnlightenQuality.mVal = 3;
    Expect(mesh,
           Join({Wrapped(2), Block({Wrapped(1), F32(1.0f), F32(2.0f), F32(3.0f), F32(4.0f), F32(5.0f)}),
                 Wrapped(3)}),
           "<mEnlightenLightingMode>:{<mVal>:2},<mAutoUVSettings>:{<mSimplificationMode>:{<mVal>:1},"
           "<mMaxDistance>:1.0,<mMaxInitialNormalDeviation>:2.0,<mMaxGeneralNormalDeviation>:3.0,"
           "<mExpansionFactor>:4.0,<mSignificantAreaRatio>:5.0},<mEnlightenQuality>:{<mVal>:3}",
           {D<EnlightenModuleRecords::EnlightenMeshSettings>(), D<EnlightenModuleEnums::EnumeInstanceType>(),
            D<EnlightenModuleRecords::EnlightenMeshSettings::AutoUVSettings>(),
            D<EnlightenModuleEnums::EnumeSimplifyMode>(), D<Quality>()});

    // The two flags are given opposite values so that their order can be read from the bytes.
    EnlightenModuleRecords::EnlightenLightSettings lightSettings{0.5f, true, false};
    Expect(lightSettings, Join({F32(0.5f), Bool(true), Bool(false)}),
           "<mEnlightenSaturation>:0.5,<mEnlightenOnly>:true,<mCastDynamicEnlightenShadows>:false",
           {D<EnlightenModuleRecords::EnlightenLightSettings>()});
}

TEST_F(LayoutGolden, TheIndirectLightingPrecomputeRecords) {
    using Settings = EnlightenModuleRecords::EnlightenSettings;
    using namespace EnlightenModuleEnums;
    Settings settings;
    // Must stay in the same order as levelNames below: the loops match each object with its name
    // by index alone.
    Settings::Quality* levels[] = {&settings.mQualityLevels.mBackground, &settings.mQualityLevels.mLow,
                                   &settings.mQualityLevels.mMedium, &settings.mQualityLevels.mHigh};
    // Each level gets its own numbers: i = 1 sets the sizes 1.5 and 2.5, the counts 2 and 3, and 4
    // for the probe.
    for (int i = 0; i < 4; ++i)
        *levels[i] = {{float(i) + 0.5f, float(i) + 1.5f, i + 1, i + 2}, {i + 3}};
    settings.mCubemapBudget = 3;
    settings.mCubemapEnvironmentResolution = 4;
    settings.mEnlightenLightmapDisplayQuality = EnumeDisplayQuality(1);
    settings.mAdaptiveProbeGridSpacing = 5;
    settings.mAdaptiveProbeErrorThreshold = 0.75f;
    settings.mDisableAutoUVSimplification = true;
    // Only the middle flag is true, so shifting the three by one place would be seen.
    settings.mAutomaticProbePlacement = {false, true, false};
    settings.mAutoLightMode = {EnumeInstanceType(3), EnumeInstanceType(0), EnumeInstanceType(5)};
    settings.mAutoQualityLevels = {EnumeQuality(1), EnumeQuality(2), 12.0f};
    settings.mRadiositySampleRate = EnumeRadiositySampleRate(3);
    settings.mExcludeEnvironmentInPrimaryBounce = true;
    Bytes levelBytes;
    std::string levelText;
    const char* const levelNames[] = {"mBackground", "mLow", "mMedium", "mHigh"};
    // Written out because std::to_string would turn 0.5f into "0.500000". There are five entries
    // for four levels, since level i uses both i and i + 1.
    const char* const halves[] = {"0.5", "1.5", "2.5", "3.5", "4.5"};
    for (int i = 0; i < 4; ++i) {
        // Blocks nest three deep here. The system part has length 4 + 16 = 20 and the probe part 4
        // + 4 = 8, so a level has length 4 + 28 = 32.
        levelBytes = Join({levelBytes, Block({Block({F32(float(i) + 0.5f), F32(float(i) + 1.5f), I32(i + 1),
                                                     I32(i + 2)}),
                                              Block({I32(i + 3)})})});
        // The comma goes before every level but the first, so the joined text can stand inside the
        // braces as it is.
        levelText += std::string(i ? "," : "") + "<" + levelNames[i] + ">:{<mSystem>:{<mOutputPixelSize>:" +
                     halves[i] + ",<mClusterSize>:" + halves[i + 1] + ",<mSamplesPerCluster>:" +
                     std::to_string(i + 1) + ",<mRadiosityBudget>:" + std::to_string(i + 2) +
                     "},<mProbe>:{<mRadiosityBudget>:" + std::to_string(i + 3) + "}}";
    }
    // The outer block around the four levels belongs to mQualityLevels itself; with 4 * 32 bytes
    // inside, its length is 132. The plain numbers and bools that follow have none, while each
    // group of settings is again one block around its members.
    Expect(settings,
           Join({Block({levelBytes}), I32(3), I32(4), Wrapped(1), I32(5), F32(0.75f), Bool(true),
                 Block({Bool(false), Bool(true), Bool(false)}), Block({Wrapped(3), Wrapped(0), Wrapped(5)}),
                 Block({Wrapped(1), Wrapped(2), F32(12.0f)}), Wrapped(3), Bool(true)}),
           "<mQualityLevels>:{" + levelText +
               "},<mCubemapBudget>:3,<mCubemapEnvironmentResolution>:4,<mEnlightenLightmapDisplayQuality>:{"
               "<mVal>:1},<mAdaptiveProbeGridSpacing>:5,<mAdaptiveProbeErrorThreshold>:0.75,"
               "<mDisableAutoUVSimplification>:true,<mAutomaticProbePlacement>:{<mLightProbes>:false,"
               "<mStaticMeshes>:true,<mWalkBoxes>:false},<mAutoLightMode>:{<mStatic>:{<mVal>:3},<mDeformable>:{"
               "<mVal>:0},<mDynamic>:{<mVal>:5}},<mAutoQualityLevels>:{<mMatte>:{<mVal>:1},<mOther>:{<mVal>:2},"
               "<mAutoOutputPixels>:12.0},<mRadiositySampleRate>:{<mVal>:3},<mExcludeEnvironmentInPrimaryBounce>:"
               "true",
           {D<Settings>(), D<Settings::QualityLevels>(), D<Settings::Quality>(), D<Settings::Quality::System>(),
            D<Settings::Quality::Probe>(), D<EnumeDisplayQuality>(), D<Settings::AutoProbePlacement>(),
            D<Settings::AutoLightMode>(), D<EnumeInstanceType>(), D<Settings::AutoQualityLevels>(),
            D<EnumeQuality>(), D<EnumeRadiositySampleRate>()});

    // Each member is assigned by name, so the expected order of the bytes below rests on the
    // description and not on an initializer list.
    EnlightenModuleRecords::EnlightenBuildSettings build;
    build.mIncludeDebugDataSteps = false;
    build.mIncludeConsoleTargets = true;
    build.mAgentUsage = EnumeAgentUsage(1);
    build.mDebugTool = true;
    build.mDistributedBuildSystem = EnumeDistributedBuildSystem(2);
    build.mIncludeSampleFrameworkSteps = false;
    build.mMaxHeapSize = 64;
    build.mBuildPrecomputeLoader = false;
    build.mSceneOptimisationMode = EnumeSceneOptimisationMode(2);
    build.mDesiredSystemSize = 7;
    build.mSystemGenerationVoxelSize = 8;
    build.mSystemDependenciesMaxDistance = 9;
    // Bare bools, blocked wrappers and bare numbers alternate without padding: 5 + 3 * 8 + 4 * 4 =
    // 45 bytes.
    Expect(build,
           Join({Bool(false), Bool(true), Wrapped(1), Bool(true), Wrapped(2), Bool(false), I32(64), Bool(false),
                 Wrapped(2), I32(7), I32(8), I32(9)}),
           "<mIncludeDebugDataSteps>:false,<mIncludeConsoleTargets>:true,<mAgentUsage>:{<mVal>:1},"
           "<mDebugTool>:true,<mDistributedBuildSystem>:{<mVal>:2},<mIncludeSampleFrameworkSteps>:false,"
           "<mMaxHeapSize>:64,<mBuildPrecomputeLoader>:false,<mSceneOptimisationMode>:{<mVal>:2},"
           "<mDesiredSystemSize>:7,<mSystemGenerationVoxelSize>:8,<mSystemDependenciesMaxDistance>:9",
           {D<EnlightenModuleRecords::EnlightenBuildSettings>(), D<EnumeAgentUsage>(),
            D<EnumeDistributedBuildSystem>(), D<EnumeSceneOptimisationMode>()});

    EnlightenSignature signature{0x0102030405060708ull, 0x29384756u, 2};
    // The 64-bit signature is quoted text in the document, while the 32-bit numbers stay plain:
    // 0x29384756 is 691554134. In the bytes both are bare, 16 bytes together.
    Expect(signature, Join({U64(0x0102030405060708ull), U32(0x29384756u), U32(2)}),
           "<mSignature>:\"" + std::string(golden::Wide(0x0102030405060708ull).c_str()) +
               "\",<mMagicNumber>:691554134,<mVersion>:2",
           {D<EnlightenSignature>()});
}

TEST_F(LayoutGolden, RecordsOfActingPathsScenesSoundAndTools) {
    Meta::DependentResource dependent;
    dependent.mResourceName = Symbol("door.prop");
    dependent.mMetaClassDescriptionCrc = 0x1122334455667788ull;
    // The array has a block of length 8 around its one number, but the document shows just that
    // number, with no list and no key for the array.
    dependent.mRenderQualities[0] = 5;
    dependent.mVisible = true;
    Expect(dependent, Join({Sym("door.prop"), U64(0x1122334455667788ull), Block({U32(5)}), Bool(true)}),
           "<mResourceName>:" + Name("door.prop") + ",<mMetaClassDescriptionCrc>:\"" +
               golden::Wide(0x1122334455667788ull).c_str() + "\",<mRenderQualities>:5," + "<mVisible>:true",
           {D<Meta::DependentResource>()});

    Meta::AgentResourceContext context;
    // A record without stored members writes no bytes at all and has empty member text, yet its
    // class is still named in the version table. Reading it back from empty input must succeed.
    Expect(context, Bytes{}, "", {D<Meta::AgentResourceContext>()});

    Guide guide(0.5f);
    guide.m_Bitfield = 3;
    guide.m_AutoActRole = 2;
    Expect(guide, Join({F32(0.5f), I32(3), I32(2)}), "<m_Time>:0.5,<m_Bitfield>:3,<m_AutoActRole>:2",
           {D<Guide>()});
    AutoActStatus status{5};
    Expect(status, I32(5), "<m_Status>:5", {D<AutoActStatus>()});
    // Two alignments can be combined in the one number: 2 | 16 is 18, and the stored form is that
    // number, not names.
    TextAlignmentType alignment{2 | 16};
    Expect(alignment, I32(18), "<mAlignmentType>:18", {D<TextAlignmentType>()});

    MovieCaptureInfo capture;
    // A new one captures 30 frames a second uncompressed; its marker
    // operation answers success.
    EXPECT_EQ(capture.mFPS, 30);
    EXPECT_EQ(capture.mCType.mVal, 1);
    EXPECT_EQ(Meta::PerformOperation(&capture, D<MovieCaptureInfo>(), nullptr, MetaOperation_ValueTypeMarker,
                                     nullptr),
              eMetaOp_Succeed);
    // Moves the compressor away from its default of 1, so reading must really set it.
    capture.mCType.mVal = 3;
    Expect(capture, Join({I32(30), Wrapped(3)}), "<mFPS>:30,<mCType>:{<mVal>:3}",
           {D<MovieCaptureInfo>(), D<MovieCaptureInfo::EnumCompressorType>()});

    ParticleSpriteRecords::Animation animation{Symbol("walk"), 4, 12};
    Expect(animation, Join({Sym("walk"), I32(4), I32(12)}),
           "<mName>:" + Name("walk") + ",<mStartFrame>:4,<mFrameCount>:12",
           {D<ParticleSpriteRecords::Animation>()});

    // The values differ, so the two 32-bit numbers, the first unsigned and the second signed,
    // cannot change places unnoticed.
    ProjectDatabaseIDPair ids{7, 42};
    Expect(ids, Join({U32(7), I32(42)}), "<mProjectID>:7,<mDBID>:42", {D<ProjectDatabaseIDPair>()});

    CompressedPathBlockingValueRecords::CompressedPathInfoKey key{
        Symbol("ben"), Symbol("head"), {1.0f, 0.0f, 2.0f}, 0.5f};
    // The two names take 8 bytes each and the offset follows as three bare floats, so with the
    // damping factor the record has 16 + 12 + 4 = 32 bytes.
    Expect(key, Join({Sym("ben"), Sym("head"), F32(1.0f), F32(0.0f), F32(2.0f), F32(0.5f)}),
           "<mFocusAgentName>:" + Name("ben") + ",<mFocusAgentBoneName>:" + Name("head") +
               R"(,<mFocusAgentOffset>:{"Stream Data":[1.0,0.0,2.0]},<mfDampingFactor>:0.5)",
           {D<CompressedPathBlockingValueRecords::CompressedPathInfoKey>()});

    FilterArea area{String("door")};
    Expect(area, Block({Text("door")}), R"(<mText>:"door")", {D<FilterArea>()});

    StringFilter filter;
    filter.mFilterStrings.insert(String("a"));
    filter.mFilterStrings.insert(String("bc"));
    // One block covers the whole set: the count first, then the strings. The elements have no
    // blocks of their own, unlike a String that is a member. The document keeps the count apart
    // from the list in the same way.
    Expect(filter, Block({I32(2), Text("a"), Text("bc")}),
           R"(<mFilterStrings>:{"Stream Data":[2],<Set>:["a","bc"]})", {D<StringFilter>()});

    ResourceGroups groups;
    // A single entry keeps the expected bytes independent of how the map orders its Symbol keys.
    groups.mGroups[Symbol("face")] = 0.5f;
    // In the bytes the key is followed directly by its value. The document separates them: the
    // count and key are stream data, and the value stands under the key's name.
    Expect(groups, Block({I32(1), Sym("face"), F32(0.5f)}),
           R"(<mGroups>:{"Stream Data":[1,)" + Name("face") + "],<face>:0.5}", {D<ResourceGroups>()});

    PhysicsData physics;
    ASSERT_TRUE(physics.mDataBuffer.Allocate(3, "abc"));
    Expect(physics, Block({I32(3), {'a', 'b', 'c'}}), R"(<mDataBuffer>:{"Stream Data":[3,"YWJj"]})",
           {D<PhysicsData>()});

    SoundReverbPreset preset{7};
    Expect(preset, I32(7), "<mPreset>:7", {D<SoundReverbPreset>()});

    SoundEventBankMap banks;
    // Indexing creates the empty list for "music", and the name of one bank is then added to it.
    banks.mBankMap[String("music")].PushBack(String("a"));
    banks.mbLoadAllBanksGlobally = true;
    // The list inside the map has no block, only its own count, so the two ones in the bytes are
    // the number of map entries and the number of names in the list.
    Expect(banks, Join({Block({I32(1), Text("music"), I32(1), Text("a")}), Bool(true)}),
           R"(<mBankMap>:{"Stream Data":[1,"music"],<music>:{"Stream Data":[1],<DCArray>:["a"]}},)"
           "<mbLoadAllBanksGlobally>:true",
           {D<SoundEventBankMap>()});

    QVArchive2::ResourceEntry entry{0x0102030405060708ull, 512, 64, 1, 9};
    // The stored names differ from the names of the fields: mNameSymbol, mNamePage and mPageOffset
    // are written as mNameCRC, mNamePageIndex and mNamePageOffset. Renaming a field must not
    // change these. The widths add up to 8 + 8 + 4 + 2 + 2 = 24 bytes, and both 64-bit values are
    // quoted in the document.
    Expect(entry, Join({U64(0x0102030405060708ull), U64(512), U32(64), U16(1), U16(9)}),
           "<mNameCRC>:\"" + std::string(golden::Wide(0x0102030405060708ull).c_str()) + "\",<mOffset>:\"" +
               golden::Wide(512).c_str() + "\",<mSize>:64,<mNamePageIndex>:1,<mNamePageOffset>:9",
           {D<QVArchive2::ResourceEntry>()});
}

TEST_F(LayoutGolden, ValuesAndWrappers) {
    // Stored left, right, top, bottom although top lies before right in memory.
    Rect rect{1, 2, 3, 4};
    // The initializer follows memory order, so right is 3 and top is 2, and the bytes read 1, 3,
    // 2, 4.
    Expect(rect, Join({I32(1), I32(3), I32(2), I32(4)}), "<left>:1,<right>:3,<top>:2,<bottom>:4",
           {D<Rect>()});

    Matrix4 matrix;
    Bytes floats;
    std::string values;
    for (int i = 0; i < 16; ++i) {
        matrix.m[i / 4][i % 4] = float(i) + 0.5f;
        floats = Join({floats, F32(float(i) + 0.5f)});
        // Builds "0.5,1.5" and so on as text from the whole number, because std::to_string of the
        // float would add zeros.
        values += (i ? "," : "") + std::to_string(i) + ".5";
    }
    golden::Writer writer;
    ASSERT_EQ(Perform(matrix, MetaOperation_Serialize, &writer.Stream()), eMetaOp_Succeed);
    EXPECT_EQ(writer.Written(), floats);
    // A matrix on its own has no named members, so its sixteen values go in as the first argument
    // and the members are null. Expect always passes members and no values, which is why the steps
    // are written out here.
    EXPECT_EQ(golden::WrittenJson(matrix), golden::Document(values.c_str(), nullptr));

    ChoreEnums::EnumExtentsMode extents(2);
    // On its own a wrapper is just its 4 bytes; the block of length 8 appears only where it is a
    // member of another record.
    Expect(extents, I32(2), "<mVal>:2", {D<ChoreEnums::EnumExtentsMode>()});
    EnlightenModuleEnums::EnumeProbeResolutionWithDefault resolution(4);
    Expect(resolution, I32(4), "<mVal>:4", {D<EnlightenModuleEnums::EnumeProbeResolutionWithDefault>()});
    EnlightenModuleEnums::EnumeUpdateMethodWithDefault update(2);
    Expect(update, I32(2), "<mVal>:2", {D<EnlightenModuleEnums::EnumeUpdateMethodWithDefault>()});
    EnumDepthOfFieldType depth(1);
    Expect(depth, I32(1), "<mVal>:1", {D<EnumDepthOfFieldType>()});

    DateStamp stamp;
    stamp.mSec = 1;
    stamp.mMin = 2;
    stamp.mHour = 3;
    stamp.mMday = 4;
    stamp.mMon = 5;
    stamp.mYear = 124;
    stamp.mWday = 6;
    // Greater than 255, so it proves that this field takes two bytes: 300 is 0x012C, stored as
    // 0x2C, 0x01.
    stamp.mYday = 300;
    stamp.mIsdst = 1;
    // Seven single bytes, the 16-bit day of the year, one byte: ten bytes.
    Expect(stamp, Bytes{1, 2, 3, 4, 5, 124, 6, 0x2C, 0x01, 1},
           "<mSec>:1,<mMin>:2,<mHour>:3,<mMday>:4,<mMon>:5,<mYear>:124,<mWday>:6,<mYday>:300,<mIsdst>:1",
           {D<DateStamp>()});
}

}  // namespace layoutgolden_test
