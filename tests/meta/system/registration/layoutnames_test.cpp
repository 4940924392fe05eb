// The descriptions of the layout tables: stored raw and clean names and the
// Symbols files name them by, their shapes (class flags, extension, members,
// member flags, value lists, operations in install order), and the lookups
// by extension.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gameengine/animation/walk/guide.h"
#include "gameengine/meta/system/containers/list.h"
#include "gameengine/meta/system/registration/metacatalogue.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/meta/records/recordcatalogue.h"
#include "gameengine/resource/archives/archiverecords.h"
#include "support/goldennames.h"
#include "support/performoperation.h"

namespace layoutnames_test {

// Fixture shared by the tests below. It holds no data of its own; its part is to have the engine
// types registered before a test body starts. The expectation tables are locals of the test
// bodies, so their `GetMetaClassDescription` calls run after `SetUp`. Moving a table to namespace
// scope would run those calls during static initialization, ahead of the registration.
class LayoutNames : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object and calls this before each test, so a run of the
    // whole suite in one process calls `RegisterEngineTypes` several times. The tests therefore
    // rely on repeated registration leaving the descriptions as they were: a second pass that
    // appended members, values or operations again would break the exact list comparisons below.
    void SetUp() override { Meta::RegisterEngineTypes(); }
};

// Pins the stored names as literal text. A stored name need not follow the C++ spelling of the
// type: `EnlightenModuleRecords::EnlightenMeshSettings` is expected under
// `EnlightenModule::EnlightenMeshSettings`, and `ChoreEnums::EnumExtentsMode` under
// `Chore::EnumExtentsMode`. Renaming one of these C++ scopes must leave the strings here
// unchanged.
TEST_F(LayoutNames, GoldenRawAndCleanNamesAndSymbols) {
    // Columns are the description, raw name, clean name and 64-bit Symbol value. The clean name is
    // the raw one without the `class ` and `struct ` keywords and without `std::`, at every
    // template depth: `class Set<struct X,struct std::less<struct X> >` becomes `Set<X,less<X> >`.
    // The space between closing brackets after `less<...>` stays in both forms and is part of the
    // expected text. The Symbol values are written out rather than computed from the neighbouring
    // strings, so an expectation cannot shift along with the code under test.
    const golden::TypeName table[] = {
        {GetMetaClassDescription<Meta::DependentResource>(), "struct Meta::DependentResource",
         "Meta::DependentResource", 0x5183CFAAB69784D5ull},
        {GetMetaClassDescription<Set<Meta::DependentResource>>(),
         "class Set<struct Meta::DependentResource,struct std::less<struct Meta::DependentResource> >",
         "Set<Meta::DependentResource,less<Meta::DependentResource> >", 0x2E19ECA8D55E8260ull},
        {GetMetaClassDescription<Meta::AgentResourceContext>(), "struct Meta::AgentResourceContext",
         "Meta::AgentResourceContext", 0x91E8421A820D689Cull},
        {GetMetaClassDescription<K7LightEnvInternalData::QualityEntry>(),
         "struct K7LightEnvInternalData::QualityEntry", "K7LightEnvInternalData::QualityEntry",
         0x38EE5091D7563A52ull},
        {GetMetaClassDescription<K7LightEnvInternalData>(), "class K7LightEnvInternalData",
         "K7LightEnvInternalData", 0xCE407A73BFF0986Full},
        {GetMetaClassDescription<K7MaterialSwizzleParams>(), "struct K7MaterialSwizzleParams",
         "K7MaterialSwizzleParams", 0x31F400367064CC15ull},
        {GetMetaClassDescription<K7RenderStateBlock>(), "struct K7RenderStateBlock", "K7RenderStateBlock",
         0x1456DC3C88E2BA17ull},
        {GetMetaClassDescription<K7SamplerStateBlock>(), "struct K7SamplerStateBlock", "K7SamplerStateBlock",
         0xA9A6475B2B2A9DD0ull},
        {GetMetaClassDescription<K7MaterialEnlightenPrecomputeParams>(),
         "struct K7MaterialEnlightenPrecomputeParams", "K7MaterialEnlightenPrecomputeParams",
         0x486BEDE397F78A0Eull},
        {GetMetaClassDescription<K7ToonGradientRegion>(), "struct K7ToonGradientRegion",
         "K7ToonGradientRegion", 0x804E4C2E62FBF2EDull},
        {GetMetaClassDescription<DCArray<K7ToonGradientRegion>>(),
         "class DCArray<struct K7ToonGradientRegion>", "DCArray<K7ToonGradientRegion>",
         0xD877776D9337467Cull},
        {GetMetaClassDescription<List<K7ToonGradientRegion>>(), "class List<struct K7ToonGradientRegion>",
         "List<K7ToonGradientRegion>", 0x3ED8341C5DBA894Cull},
        {GetMetaClassDescription<K7LightEnvLOD>(), "struct K7LightEnvLOD", "K7LightEnvLOD",
         0x39380826BFD667A8ull},
        {GetMetaClassDescription<K7LightCinematicRigLOD>(), "struct K7LightCinematicRigLOD",
         "K7LightCinematicRigLOD", 0x1A50C7FBC5C81BD0ull},
        {GetMetaClassDescription<EnlightenModuleRecords::EnlightenSystemSettings>(),
         "struct EnlightenModule::EnlightenSystemSettings", "EnlightenModule::EnlightenSystemSettings",
         0x593F9647E67E405Dull},
        {GetMetaClassDescription<EnlightenModuleRecords::EnlightenPrimitiveSettings>(),
         "struct EnlightenModule::EnlightenPrimitiveSettings", "EnlightenModule::EnlightenPrimitiveSettings",
         0xEA086C95C87CA185ull},
        {GetMetaClassDescription<EnlightenModuleRecords::EnlightenProbeVolumeSettings>(),
         "struct EnlightenModule::EnlightenProbeVolumeSettings",
         "EnlightenModule::EnlightenProbeVolumeSettings", 0x17C3DEFAAB9829B0ull},
        {GetMetaClassDescription<EnlightenModuleRecords::EnlightenAutoProbeVolumeSettings>(),
         "struct EnlightenModule::EnlightenAutoProbeVolumeSettings",
         "EnlightenModule::EnlightenAutoProbeVolumeSettings", 0xF82881A26B7647A6ull},
        {GetMetaClassDescription<EnlightenModuleRecords::EnlightenAdaptiveProbeVolumeSettings>(),
         "struct EnlightenModule::EnlightenAdaptiveProbeVolumeSettings",
         "EnlightenModule::EnlightenAdaptiveProbeVolumeSettings", 0x4175FE7ABFC543AAull},
        {GetMetaClassDescription<EnlightenModuleRecords::EnlightenCubemapSettings>(),
         "struct EnlightenModule::EnlightenCubemapSettings", "EnlightenModule::EnlightenCubemapSettings",
         0x0E030A302425D453ull},
        {GetMetaClassDescription<EnlightenModuleRecords::EnlightenMeshSettings>(),
         "struct EnlightenModule::EnlightenMeshSettings", "EnlightenModule::EnlightenMeshSettings",
         0x8EEA3302024628B7ull},
        {GetMetaClassDescription<EnlightenModuleRecords::EnlightenMeshSettings::AutoUVSettings>(),
         "struct EnlightenModule::EnlightenMeshSettings::AutoUVSettings",
         "EnlightenModule::EnlightenMeshSettings::AutoUVSettings", 0x74A5F683AFAC29EDull},
        {GetMetaClassDescription<EnlightenModuleRecords::EnlightenLightSettings>(),
         "struct EnlightenModule::EnlightenLightSettings", "EnlightenModule::EnlightenLightSettings",
         0xCA26CD88FAD4EF7Eull},
        {GetMetaClassDescription<Guide>(), "class Guide", "Guide", 0xF79982D872D6EFAAull},
        {GetMetaClassDescription<DCArray<Guide>>(), "class DCArray<class Guide>", "DCArray<Guide>",
         0x106930CCC0A67F81ull},
        {GetMetaClassDescription<AutoActStatus>(), "class AutoActStatus", "AutoActStatus",
         0xD6652FB7B143EA32ull},
        {GetMetaClassDescription<TextAlignmentType>(), "struct TextAlignmentType", "TextAlignmentType",
         0x4DC6F34A18FB8B3Eull},
        {GetMetaClassDescription<MovieCaptureInfo>(), "class MovieCaptureInfo", "MovieCaptureInfo",
         0x5353B1FC8FC624C7ull},
        {GetMetaClassDescription<ParticleSpriteRecords::Animation>(), "struct ParticleSprite::Animation",
         "ParticleSprite::Animation", 0x2BF8E79FDA2D294Eull},
        {GetMetaClassDescription<ProjectDatabaseIDPair>(), "struct ProjectDatabaseIDPair",
         "ProjectDatabaseIDPair", 0x6E67F91CAE37F2F0ull},
        {GetMetaClassDescription<K7TextureRecords::StreamHeader>(), "struct K7Texture::StreamHeader",
         "K7Texture::StreamHeader", 0xCAF8E0A43C21920Eull},
        {GetMetaClassDescription<K7TextureRecords::RegionStreamHeader>(),
         "struct K7Texture::RegionStreamHeader", "K7Texture::RegionStreamHeader", 0xE07A1BAABCB1ACFCull},
        {GetMetaClassDescription<DCArray<K7TextureRecords::RegionStreamHeader>>(),
         "class DCArray<struct K7Texture::RegionStreamHeader>", "DCArray<K7Texture::RegionStreamHeader>",
         0xDF80A104789F65C9ull},
        {GetMetaClassDescription<K7TextureRecords::AuxiliaryData>(), "struct K7Texture::AuxiliaryData",
         "K7Texture::AuxiliaryData", 0x3298AD1E4E7A789Full},
        {GetMetaClassDescription<CompressedPathBlockingValueRecords::CompressedPathInfoKey>(),
         "struct CompressedPathBlockingValue::CompressedPathInfoKey",
         "CompressedPathBlockingValue::CompressedPathInfoKey", 0x5A21B47B07AE5F3Aull},
        {GetMetaClassDescription<FilterArea>(), "class FilterArea", "FilterArea", 0xC8A7A09B43C48E97ull},
        {GetMetaClassDescription<StringFilter>(), "class StringFilter", "StringFilter",
         0x570C0DE6C831EC23ull},
        {GetMetaClassDescription<ResourceGroups>(), "class ResourceGroups", "ResourceGroups",
         0x7E3D4347720BF477ull},
        {GetMetaClassDescription<PhysicsData>(), "class PhysicsData", "PhysicsData", 0x4D797D8C9D925179ull},
        {GetMetaClassDescription<Handle<PhysicsData>>(), "class Handle<class PhysicsData>",
         "Handle<PhysicsData>", 0xC2254DAAD52E7340ull},
        {GetMetaClassDescription<SoundReverbPreset>(), "class SoundReverbPreset", "SoundReverbPreset",
         0x5D043364452053FEull},
        {GetMetaClassDescription<SoundEventBankMap>(), "class SoundEventBankMap", "SoundEventBankMap",
         0xF4DB84D1EC8B1578ull},
        {GetMetaClassDescription<Map<String, DCArray<String>>>(),
         "class Map<class String,class DCArray<class String>,struct std::less<class String> >",
         "Map<String,DCArray<String>,less<String> >", 0x7BCA165CC80E6EDBull},
        {GetMetaClassDescription<Rect>(), "struct Rect", "Rect", 0x336ADB075A965645ull},
        {GetMetaClassDescription<Matrix4>(), "class Matrix4", "Matrix4", 0x794CE6477AD312C6ull},
        {GetMetaClassDescription<ChoreEnums::EnumExtentsMode>(), "struct Chore::EnumExtentsMode",
         "Chore::EnumExtentsMode", 0x4F5348AAD96B21B6ull},
        {GetMetaClassDescription<EnlightenModuleEnums::EnumeProbeResolutionWithDefault>(),
         "struct EnlightenModule::EnumeProbeResolutionWithDefault",
         "EnlightenModule::EnumeProbeResolutionWithDefault", 0xCCE2FC8ABD78A775ull},
        {GetMetaClassDescription<EnlightenModuleEnums::EnumeUpdateMethodWithDefault>(),
         "struct EnlightenModule::EnumeUpdateMethodWithDefault",
         "EnlightenModule::EnumeUpdateMethodWithDefault", 0x7B6B9766211625BFull},
        {GetMetaClassDescription<EnumDepthOfFieldType>(), "struct EnumDepthOfFieldType",
         "EnumDepthOfFieldType", 0xF17A1008ADE9BDCDull},
        {GetMetaClassDescription<KeyframedValue<String>>(), "class KeyframedValue<class String>",
         "KeyframedValue<String>", 0x72D57A55D36D2C57ull},
        {GetMetaClassDescription<KeyframedValue<String>::Sample>(),
         "struct KeyframedValue<class String>::Sample", "KeyframedValue<String>::Sample",
         0x64BCEAD0F0233316ull},
        {GetMetaClassDescription<DCArray<KeyframedValue<String>::Sample>>(),
         "class DCArray<struct KeyframedValue<class String>::Sample>",
         "DCArray<KeyframedValue<String>::Sample>", 0xE4E5A2E3EC044937ull},
        {GetMetaClassDescription<AnimatedValueInterface<String>>(),
         "class AnimatedValueInterface<class String>", "AnimatedValueInterface<String>",
         0xE0FDB8250AD3923Dull},
        {GetMetaClassDescription<KeyframedValue<CompressedPathBlockingValueRecords::CompressedPathInfoKey>>(),
         "class KeyframedValue<struct CompressedPathBlockingValue::CompressedPathInfoKey>",
         "KeyframedValue<CompressedPathBlockingValue::CompressedPathInfoKey>", 0x03FBA4982FDC6B40ull},
        {GetMetaClassDescription<
             KeyframedValue<CompressedPathBlockingValueRecords::CompressedPathInfoKey>::Sample>(),
         "struct KeyframedValue<struct CompressedPathBlockingValue::CompressedPathInfoKey>::Sample",
         "KeyframedValue<CompressedPathBlockingValue::CompressedPathInfoKey>::Sample", 0xEDAF4FA786B3CD1Dull},
        {GetMetaClassDescription<KeyframedValueSteppedString>(), "class KeyframedValueSteppedString",
         "KeyframedValueSteppedString", 0x580897C10167B2E0ull},
        {GetMetaClassDescription<Map<Symbol, Map<Symbol, Set<Symbol>>>>(),
         "class Map<class Symbol,class Map<class Symbol,class Set<class Symbol,struct std::less<class "
         "Symbol> >,struct std::less<class Symbol> >,struct std::less<class Symbol> >",
         "Map<Symbol,Map<Symbol,Set<Symbol,less<Symbol> >,less<Symbol> >,less<Symbol> >",
         0x5CCE6971528AD1DDull},
        {GetMetaClassDescription<Map<uint32_t, Set<Symbol>>>(),
         "class Map<unsigned int,class Set<class Symbol,struct std::less<class Symbol> >,struct "
         "std::less<unsigned int> >",
         "Map<unsigned int,Set<Symbol,less<Symbol> >,less<unsigned int> >", 0xB3186FCEABE11B2Dull},
        {GetMetaClassDescription<QVArchive2::ResourceEntry>(), "struct QVArchive2::ResourceEntry",
         "QVArchive2::ResourceEntry", 0x263BEFB9F3421395ull},
        {GetMetaClassDescription<DCArray<QVArchive2::ResourceEntry>>(),
         "class DCArray<struct QVArchive2::ResourceEntry>", "DCArray<QVArchive2::ResourceEntry>",
         0xFD05A41DA4F31DDCull},
    };
    golden::ExpectTypeNames(table);
}

// Values in registration order (the list holds the last first).
std::vector<std::pair<std::string, int32_t>> ValueList(const MetaMemberDescription* m) {
    // Names are copied into `std::string`, so the result can be compared by content with the
    // literal tables and doesn't depend on how the description stores its text.
    std::vector<std::pair<std::string, int32_t>> values;
    // Inserting at the front undoes the reversed list. For `ChoreEnums::EnumExtentsMode` the walk
    // meets eSpillout (2) first and eLangRes (1) second, and the second insertion pushes eSpillout
    // back, giving eLangRes, eSpillout. A null `mValues` skips the loop and yields an empty
    // vector, which is what the cases without a value list compare against. `m` itself is
    // dereferenced unchecked, so the caller has to rule out null first.
    for (const MetaEnumDescription* v = m->mValues; v; v = v->mNext)
        values.insert(values.begin(), {v->mName, v->mValue});
    return values;
}

// One expected row of the shape test. Rows are brace-initialized by position, so the order of
// these fields has to match the rows; swapping two fields of like type, such as `memberFlags` and
// another integer list, needs all the rows rewritten.
struct Shape {
    MetaClassDescription* description;
    // Class flags without the `MetaFlag_Registered` bit, which the comparison masks out. A row
    // that included that bit could never match.
    uint32_t flags;
    // Null states that the description must have a null extension. An empty string is a different
    // expectation and would not match a null one.
    const char* extension;
    // Names in description order. Base classes count as members here and appear as `Baseclass_...`
    // entries, usually ahead of the type's own fields, though the enumeration wrappers list theirs
    // after `mVal`.
    std::vector<std::string> members;
    // Runs parallel to `members`: entry i belongs to name i, and both lists need the same length.
    // In `DependentResource`, the 0x20 in third place belongs to `mRenderQualities`. A member
    // added to a row needs its flag added at the same position, even when that flag is 0.
    std::vector<uint32_t> memberFlags;
    // Operation ids in the order they were installed. The comparison is by sequence, so the same
    // ids in another order fail, and an empty list states that the helper must report no
    // operations for the type.
    std::vector<int32_t> operations;
};

TEST_F(LayoutNames, FlagsExtensionsMembersAndOperations) {
    // Shared by the rows for enumeration wrappers. The value comes first and the base second, so
    // the matching flags are 0x40 for `mVal` and 0x10 for the base. Elsewhere in the table 0x10
    // likewise goes with the `Baseclass_` entries, and 0x40 with members such as `mAlignmentType`
    // and `mTangentMode`, whose values are enumerated.
    const std::vector<std::string> enumMembers{"mVal", "Baseclass_EnumBase"};
    const std::vector<uint32_t> enumFlags{0x40, 0x10};
    const std::vector<int32_t> enumOps{6, 10, 23, 9};
    // The `Set` and `Map` rows expect nothing but the container base, whereas `DCArray` also
    // describes its `mSize` and `mCapacity`. That is why the arrays have a separate list and three
    // flags instead of one.
    const std::vector<std::string> containerBase{"Baseclass_ContainerInterface"};
    const std::vector<std::string> arrayMembers{"Baseclass_ContainerInterface", "mSize", "mCapacity"};
    // Applies to `DCArray` whatever the element type: the `K7ToonGradientRegion` and `Guide`
    // arrays share it. Its first four ids, 74, 75, 15, 9, are the complete list expected of the
    // `Map` row, so a change to the operations common to containers can affect both expectations.
    const std::vector<int32_t> arrayOps{74, 75, 15, 9, 10, 23, 54};
    // A fixed-size array member is described element by element, with the index as part of the
    // name, not as one entry. Four elements plus `mStationaryLightIndex` make five names, hence
    // the five zero flags in the row that uses this list. `K7MaterialSwizzleParams` follows the
    // same pattern with `mSwizzle[0]` to `mSwizzle[3]`.
    const std::vector<std::string> entries{"mEntryForQuality[0]", "mEntryForQuality[1]",
                                           "mEntryForQuality[2]", "mEntryForQuality[3]",
                                           "mStationaryLightIndex"};
    // Covers a selection of the types from the name test; `List<K7ToonGradientRegion>`, for
    // instance, has its names checked there but no row here. Empty braces are assertions too: the
    // `Matrix4` row requires that no members are described while operation 74 is installed, and
    // `AgentResourceContext` must have neither members nor operations.
    const Shape shapes[] = {
        {GetMetaClassDescription<Meta::DependentResource>(),
         0x0,
         nullptr,
         {"mResourceName", "mMetaClassDescriptionCrc", "mRenderQualities", "mVisible"},
         {0, 0, 0x20, 0},
         {}},
        // The set template's own operations, and no MetaOperation_ObjectCrc.
        {GetMetaClassDescription<Set<Meta::DependentResource>>(),
         0x100,
         nullptr,
         containerBase,
         {0x10},
         {74, 75, 9}},
        {GetMetaClassDescription<Meta::AgentResourceContext>(), 0x0, nullptr, {}, {}, {}},
        {GetMetaClassDescription<K7LightEnvInternalData::QualityEntry>(),
         0x0,
         nullptr,
         {"mShadowLayer", "mFlags"},
         {0, 0},
         {}},
        {GetMetaClassDescription<K7LightEnvInternalData>(), 0x20, nullptr, entries, {0, 0, 0, 0, 0}, {}},
        {GetMetaClassDescription<K7MaterialSwizzleParams>(),
         0x0,
         nullptr,
         {"mSwizzle[0]", "mSwizzle[1]", "mSwizzle[2]", "mSwizzle[3]"},
         {0, 0, 0, 0},
         {}},
        {GetMetaClassDescription<K7RenderStateBlock>(), 0x0, nullptr, {"mData"}, {0}, {}},
        {GetMetaClassDescription<K7SamplerStateBlock>(), 0x0, nullptr, {"mData"}, {0}, {}},
        {GetMetaClassDescription<K7ToonGradientRegion>(),
         0x0,
         nullptr,
         {"mColor", "mSize", "mGradientSize"},
         {0, 0, 0},
         {}},
        {GetMetaClassDescription<DCArray<K7ToonGradientRegion>>(),
         0x100,
         nullptr,
         arrayMembers,
         {0x10, 0, 0},
         arrayOps},
        {GetMetaClassDescription<K7LightEnvLOD>(), 0x0, nullptr, {"mFlags"}, {0x40000}, {}},
        {GetMetaClassDescription<K7LightCinematicRigLOD>(), 0x0, nullptr, {"mFlags"}, {0x40000}, {}},
        {GetMetaClassDescription<EnlightenModuleRecords::EnlightenMeshSettings>(),
         0x0,
         nullptr,
         {"mEnlightenLightingMode", "mAutoUVSettings", "mEnlightenQuality"},
         {0, 0, 0},
         {}},
        {GetMetaClassDescription<EnlightenModuleRecords::EnlightenMeshSettings::AutoUVSettings>(),
         0x0,
         nullptr,
         {"mSimplificationMode", "mMaxDistance", "mMaxInitialNormalDeviation", "mMaxGeneralNormalDeviation",
          "mExpansionFactor", "mSignificantAreaRatio"},
         {0, 0, 0, 0, 0, 0},
         {}},
        {GetMetaClassDescription<Guide>(),
         0x0,
         nullptr,
         {"m_Time", "m_Bitfield", "m_AutoActRole"},
         {0, 0, 0x40},
         {6}},
        {GetMetaClassDescription<DCArray<Guide>>(), 0x100, nullptr, arrayMembers, {0x10, 0, 0}, arrayOps},
        {GetMetaClassDescription<AutoActStatus>(), 0x0, nullptr, {"m_Status"}, {0x40}, {6}},
        // No MetaOperation_ToString of its own.
        {GetMetaClassDescription<TextAlignmentType>(), 0x0, nullptr, {"mAlignmentType"}, {0x40}, {4, 10}},
        {GetMetaClassDescription<MovieCaptureInfo>(), 0x0, nullptr, {"mFPS", "mCType"}, {0, 0}, {4}},
        {GetMetaClassDescription<ParticleSpriteRecords::Animation>(),
         0x0,
         nullptr,
         {"mName", "mStartFrame", "mFrameCount"},
         {0, 0, 0},
         {}},
        {GetMetaClassDescription<ProjectDatabaseIDPair>(), 0x0, nullptr, {"mProjectID", "mDBID"}, {0, 0}, {}},
        {GetMetaClassDescription<K7TextureRecords::StreamHeader>(),
         0x0,
         nullptr,
         {"mRegionCount", "mAuxDataCount", "mTotalDataSize"},
         {0, 0, 0},
         {}},
        {GetMetaClassDescription<K7TextureRecords::RegionStreamHeader>(),
         0x0,
         nullptr,
         {"mFaceIndex", "mMipIndex", "mMipCount", "mDataSize", "mPitch", "mSlicePitch"},
         {0, 0, 0, 0, 0, 0},
         {}},
        {GetMetaClassDescription<K7TextureRecords::AuxiliaryData>(),
         0x0,
         nullptr,
         {"mType", "mData"},
         {0, 0},
         {}},
        {GetMetaClassDescription<CompressedPathBlockingValueRecords::CompressedPathInfoKey>(),
         0x0,
         nullptr,
         {"mFocusAgentName", "mFocusAgentBoneName", "mFocusAgentOffset", "mfDampingFactor"},
         {0, 0, 0, 0},
         {}},
        {GetMetaClassDescription<FilterArea>(), 0x0, nullptr, {"mText"}, {0}, {}},
        {GetMetaClassDescription<StringFilter>(), 0x0, nullptr, {"mFilterStrings"}, {0}, {}},
        {GetMetaClassDescription<ResourceGroups>(), 0x20, nullptr, {"mGroups"}, {0}, {4}},
        {GetMetaClassDescription<PhysicsData>(), 0x0, "k7bullet", {"mDataBuffer"}, {0}, {}},
        // The handle shape, and the mixer of the resource step last.
        {GetMetaClassDescription<Handle<PhysicsData>>(),
         0x20004,
         nullptr,
         {"Baseclass_HandleBase"},
         {0x10},
         {74, 15, 9, 6, 13, 24, 48, 10, 54, 7}},
        {GetMetaClassDescription<SoundReverbPreset>(), 0x0, nullptr, {"mPreset"}, {0}, {}},
        {GetMetaClassDescription<SoundEventBankMap>(),
         0x0,
         "soundeventbankmap",
         {"mBankMap", "mbLoadAllBanksGlobally"},
         {0, 0},
         {}},
        {GetMetaClassDescription<Map<String, DCArray<String>>>(),
         0x100,
         nullptr,
         containerBase,
         {0x10},
         {74, 75, 15, 9}},
        {GetMetaClassDescription<Rect>(), 0x2, nullptr, {"left", "right", "top", "bottom"}, {0, 0, 0, 0}, {}},
        {GetMetaClassDescription<Matrix4>(), 0x2, nullptr, {}, {}, {74}},
        {GetMetaClassDescription<ChoreEnums::EnumExtentsMode>(), 0x8008, nullptr, enumMembers, enumFlags,
         enumOps},
        {GetMetaClassDescription<EnumDepthOfFieldType>(), 0x8008, nullptr, enumMembers, enumFlags, enumOps},
        {GetMetaClassDescription<KeyframedValue<String>>(),
         0x0,
         nullptr,
         {"Baseclass_AnimatedValueInterface<T>", "Baseclass_KeyframedValueInterface", "mMinVal", "mMaxVal",
          "mSamples"},
         {0x10, 0x10, 0, 0, 0},
         {74}},
        {GetMetaClassDescription<KeyframedValue<String>::Sample>(),
         0x0,
         nullptr,
         {"mTime", "mbInterpolateToNextKey", "mTangentMode", "mValue", "mRecipTimeToNextSample"},
         {0, 0x2000, 0x40, 0, 0x2021},
         {}},
        {GetMetaClassDescription<AnimatedValueInterface<String>>(),
         0x0,
         nullptr,
         {"Baseclass_AnimationValueInterfaceBase"},
         {0x10},
         {}},
        {GetMetaClassDescription<KeyframedValueSteppedString>(),
         0x0,
         nullptr,
         {"Baseclass_KeyframedValue<String>"},
         {0x10},
         {}},
        {GetMetaClassDescription<QVArchive2::ResourceEntry>(),
         0x0,
         nullptr,
         {"mNameCRC", "mOffset", "mSize", "mNamePageIndex", "mNamePageOffset"},
         {0, 0, 0, 0, 0},
         {}},
    };
    // The checks are EXPECT macros, so a mismatch in one property still lets the remaining
    // properties and the later rows be reported in the same run.
    for (const Shape& s : shapes) {
        // All rows fail at the same source lines, so the clean type name is attached to any
        // failure in this iteration to tell which row it came from.
        SCOPED_TRACE(s.description->GetCleanTypeName().c_str());
        // Registration state is not part of a type's shape, so its bit is cleared before
        // comparing. All other bits must match exactly: a wrapper has to give 0x8008, and an extra
        // or absent flag fails the row.
        EXPECT_EQ(s.description->GetFlags() & ~MetaFlag_Registered, s.flags);
        // The extension is a C string, so a present one is compared by characters; plain equality
        // would compare two addresses. The other branch insists on null, so a type that
        // unexpectedly gained an extension is caught as well.
        if (s.extension)
            EXPECT_STREQ(s.description->mExtension, s.extension);
        else
            EXPECT_EQ(s.description->mExtension, nullptr);
        // Vector equality checks length, order and content together, so a member that is added,
        // dropped or moved fails even when the remaining names are right.
        EXPECT_EQ(golden::MemberNames(s.description), s.members);
        EXPECT_EQ(golden::MemberFlags(s.description), s.memberFlags);
        EXPECT_EQ(golden::OperationIds(s.description), s.operations);
    }
}

// Checks the names and numbers attached to single members, which the shape test does not look at,
// and then uses two of these lists through the conversion operations.
TEST_F(LayoutNames, ValueListsOfWrappersFlagSetsAndInlineEnumerations) {
    using Values = std::vector<std::pair<std::string, int32_t>>;
    // A description, the name of one of its members, and the name/value pairs expected for that
    // member in registration order.
    struct Case {
        MetaClassDescription* description;
        const char* member;
        // Left empty when the member must carry no value list at all.
        Values values;
    };
    // Numbers belong to the names and are not positions: `EnumExtentsMode` starts at 1, and
    // `TextAlignmentType` goes from 2 to 4, 8, 16 and 32. The 0x40000 listed for the low quality
    // entries of the two LOD types is an enumeration value; the 0x40000 in their shape rows is the
    // member's flag word, read from a different place, so changing one does not imply changing the
    // other.
    const Case cases[] = {
        {GetMetaClassDescription<ChoreEnums::EnumExtentsMode>(), "mVal", {{"eLangRes", 1}, {"eSpillout", 2}}},
        {GetMetaClassDescription<EnlightenModuleEnums::EnumeProbeResolutionWithDefault>(),
         "mVal",
         {{"Full", 0}, {"1/2", 1}, {"1/4", 2}, {"1/8", 3}, {"Use Level Default", 4}}},
        {GetMetaClassDescription<EnlightenModuleEnums::EnumeUpdateMethodWithDefault>(),
         "mVal",
         {{"Dynamic", 0}, {"Static", 1}, {"Use Level Default", 2}}},
        {GetMetaClassDescription<EnumDepthOfFieldType>(),
         "mVal",
         {{"eDepthOfFieldType_Default", 1}, {"eDepthOfFieldType_Brush", 2}}},
        {GetMetaClassDescription<K7LightEnvLOD>(),
         "mFlags",
         {{"LOD on High Quality", 0x10000},
          {"LOD on Medium Quality", 0x20000},
          {"LOD on Low Quality", 0x40000}}},
        {GetMetaClassDescription<K7LightCinematicRigLOD>(),
         "mFlags",
         {{"LOD Intensity on High Quality", 0x10000},
          {"LOD Intensity on Medium Quality", 0x20000},
          {"LOD Intensity on Low Quality", 0x40000}}},
        {GetMetaClassDescription<TextAlignmentType>(),
         "mAlignmentType",
         {{"None", 0},
          {"Left Justified", 1},
          {"Centered", 2},
          {"Right Justified", 4},
          {"Top", 8},
          {"Middle", 16},
          {"Bottom", 32}}},
        // Named by the acting code: flagged, with no list here.
        {GetMetaClassDescription<Guide>(), "m_AutoActRole", {}},
        {GetMetaClassDescription<AutoActStatus>(), "m_Status", {}},
        {GetMetaClassDescription<KeyframedValue<String>::Sample>(),
         "mTangentMode",
         {{"eTangentUnknown", 0},
          {"eTangentStepped", 1},
          {"eTangentKnot", 2},
          {"eTangentSmooth", 3},
          {"eTangentFlat", 4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description->GetCleanTypeName().c_str());
        const MetaMemberDescription* m = c.description->GetMemberDescription(c.member);
        // A fatal check, because `ValueList` dereferences the pointer straight away. If a member
        // is not found, the whole test body returns here, so the remaining cases and the
        // conversion checks below are skipped in that run.
        ASSERT_NE(m, nullptr);
        // Compares names and values as ordered pairs. Exchanging two entries in the registration
        // fails here even if both keep their numbers.
        EXPECT_EQ(ValueList(m), c.values);
    }

    // The wrappers convert through their names like every wrapper.
    EnlightenModuleEnums::EnumeProbeResolutionWithDefault resolution;
    // The operation receives its string argument by address, so the text needs a named object that
    // outlives the call.
    String useDefault("Use Level Default");
    // Name to value: the text is the last entry of this wrapper's list, paired with 4, so `mVal`
    // must become 4. The status is checked apart from the value, which separates a conversion that
    // reports failure from one that succeeds with the wrong number.
    EXPECT_EQ(Perform(resolution, MetaOperation_FromString, &useDefault), eMetaOp_Succeed);
    EXPECT_EQ(resolution.mVal, 4);
    // Value to name, the opposite direction. With 2 as input the expected text is eSpillout, which
    // sits at zero-based position 1 because this list starts at 1. A lookup that took the value
    // for a zero-based index would run past the two entries instead of finding the name.
    ChoreEnums::EnumExtentsMode mode(2);
    String text;
    EXPECT_EQ(Perform(mode, MetaOperation_ToString, &text), eMetaOp_Succeed);
    EXPECT_EQ(text, "eSpillout");
}

// Comparisons here are between pointers: the lookup must return the very description object that
// `GetMetaClassDescription` gives for the type, not an equal copy.
TEST_F(LayoutNames, ResourceExtensionsFindTheirDescriptions) {
    // The two extensions looked up first are the same literals the shape rows expect for
    // `PhysicsData` and `SoundEventBankMap`. If one changes, both tests need the new text.
    EXPECT_EQ(MetaClassDescription::FindByExtension("k7bullet"), GetMetaClassDescription<PhysicsData>());
    EXPECT_EQ(MetaClassDescription::FindByExtension("soundeventbankmap"),
              GetMetaClassDescription<SoundEventBankMap>());
    // Same extension as in the first lookup but with capitals, so the match has to ignore letter
    // case. An exact character comparison would pass the checks above and fail this one.
    EXPECT_EQ(MetaClassDescription::FindByExtension("K7Bullet"), GetMetaClassDescription<PhysicsData>());
    // `PropertySet` has no row in the tables above; this checks that the lookup also reaches a
    // description registered outside the set of types this suite covers in detail.
    EXPECT_EQ(MetaClassDescription::FindByExtension("prop"), GetMetaClassDescription<PropertySet>());
}

}  // namespace layoutnames_test
