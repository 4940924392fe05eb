// The stored layouts of the mesh render object's key value types: members in
// order with their types and flags, the class flags, the defaults a key
// starts from, and the stored bytes of a light-environment group set.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gameengine/meta/system/types/flags.h"
#include "gameengine/meta/system/description/metaclassdescription.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/render/renderobjects/meshkeys.h"
#include "gameengine/render/renderobjects/rendermesh.h"
#include "support/goldennames.h"
#include "support/memorymetastream.h"
#include "support/performoperation.h"

namespace meshkeylayouts_test {
namespace {

// The three vectors run in parallel: index i of each describes the same member, in stored order.
struct KeyLayout {
    MetaClassDescription* description;
    const char* name;
    uint32_t classFlags;
    std::vector<std::string> members;
    std::vector<MetaClassDescription*> memberTypes;
    std::vector<uint32_t> memberFlags;
};

// Collects the member types by following the linked list from the first member; a description
// without members gives an empty vector. Types are later compared by pointer, so a member must
// refer to the very same description.
std::vector<MetaClassDescription*> MemberTypes(const MetaClassDescription* d) {
    std::vector<MetaClassDescription*> types;
    for (const MetaMemberDescription* m = d->mFirstMember; m; m = m->mNextMember) types.push_back(m->mMemberType);
    return types;
}

TEST(MeshKeyLayouts, DescriptionsHoldTheStoredLayouts) {
    MetaClassDescription* i32 = GetMetaClassDescription<int32_t>();
    MetaClassDescription* u32 = GetMetaClassDescription<uint32_t>();
    MetaClassDescription* flags = GetMetaClassDescription<Flags>();
    MetaClassDescription* v2 = GetMetaClassDescription<Vector2>();
    MetaClassDescription* enumBase = GetMetaClassDescription<EnumBase>();
    // The two enums that list EnumBase as a second member have class flags 0x8008, while
    // CameraFacingTypes and ZTestFunction, without that base, have 0x8000. The remaining rows have
    // none.
    const KeyLayout layouts[] = {
        {GetMetaClassDescription<MeshSceneLightmapData::Entry>(), "MeshSceneLightmapData::Entry", 0,
         {"mMeshName", "mLODIndex", "mLightQuality", "mTextureScale", "mTextureOffset", "mTexturePage"},
         {GetMetaClassDescription<Symbol>(), u32, i32, v2, v2, u32},
         {0, 0, 0x40, 0, 0, 0}},
        {GetMetaClassDescription<MeshSceneLightmapData>(), "MeshSceneLightmapData", 0,
         {"mEntries", "mStationaryLightIndices", "mFlags"},
         {GetMetaClassDescription<DCArray<MeshSceneLightmapData::Entry>>(),
          GetMetaClassDescription<DCArray<uint16_t>>(), flags},
         {0, 0, 0}},
        {GetMetaClassDescription<MeshSceneEnlightenData>(), "MeshSceneEnlightenData", 0,
         {"mSystemName", "mUVTransform", "mFlags"},
         {GetMetaClassDescription<Symbol>(), GetMetaClassDescription<Vector4>(), flags},
         {0, 0, 0x40000}},
        {GetMetaClassDescription<FlagsK7LightEnvGroupSet>(), "FlagsK7LightEnvGroupSet", 0, {"mFlags"}, {flags},
         {0x40000}},
        {GetMetaClassDescription<EnumRenderMaskTest>(), "EnumRenderMaskTest", 0x8008,
         {"mVal", "Baseclass_EnumBase"}, {i32, enumBase}, {0x40, 0x10}},
        {GetMetaClassDescription<EnumRenderMaskWrite>(), "EnumRenderMaskWrite", 0x8008,
         {"mVal", "Baseclass_EnumBase"}, {i32, enumBase}, {0x40, 0x10}},
        {GetMetaClassDescription<CameraFacingTypes>(), "CameraFacingTypes", 0x8000, {"mCameraFacingType"}, {i32},
         {0}},
        {GetMetaClassDescription<ZTestFunction>(), "ZTestFunction", 0x8000, {"mZTestType"}, {i32}, {0}},
    };
    for (const KeyLayout& l : layouts) {
        SCOPED_TRACE(l.name);
        golden::ExpectLayout({l.description, l.name, l.classFlags, l.members, l.memberFlags});
        // ExpectLayout is not given the member types, so they are compared here. The guard keeps a
        // missing description from being walked.
        if (l.description) {
            EXPECT_EQ(MemberTypes(l.description), l.memberTypes);
        }
    }
}

TEST(MeshKeyLayouts, ValuesStartFromTheirDefaults) {
    // A const object without an initializer compiles only if the type supplies its own defaults,
    // so what is read here is set by the type and is not leftover memory.
    const MeshSceneLightmapData::Entry entry;
    EXPECT_EQ(entry.mLODIndex, 0u);
    EXPECT_EQ(entry.mLightQuality, 2);
    EXPECT_EQ(entry.mTextureScale, Vector2(0.0f, 0.0f));
    EXPECT_EQ(entry.mTextureOffset, Vector2(0.0f, 0.0f));
    EXPECT_EQ(entry.mTexturePage, 0u);
    const MeshSceneLightmapData data;
    EXPECT_EQ(data.mFlags.mFlags, 0u);
    const MeshSceneEnlightenData enlighten;
    // Unlike the lightmap entry's scale, which starts at zero, the first two components start at
    // one and the last two at zero.
    EXPECT_EQ(enlighten.mUVTransform, Vector4(1.0f, 1.0f, 0.0f, 0.0f));
    EXPECT_EQ(enlighten.mFlags.mFlags, 0u);
    EXPECT_EQ(FlagsK7LightEnvGroupSet().mFlags.mFlags, 0u);
    EXPECT_EQ(ZTestFunction().mZTestType, 4);
    EXPECT_EQ(CameraFacingTypes().mCameraFacingType, 0);
}

TEST(MeshKeyLayouts, AGroupSetIsStoredAsItsOneWord) {
    // These tests have no fixture, so each one that serializes registers the types itself and does
    // not depend on another test having run first.
    Meta::RegisterEngineTypes();
    FlagsK7LightEnvGroupSet groups;
    groups.mFlags = Flags(0x10001);  // Group0 and Ambient Group0
    MemoryMetaStream writer;
    ASSERT_EQ(Perform(groups, MetaOperation_Serialize, &writer), eMetaOp_Succeed);
    // The comparison covers the whole output: four bytes, with no name, count or size around the
    // word.
    EXPECT_EQ(writer.GetBytes(), golden::U32(0x10001));
    FlagsK7LightEnvGroupSet read;
    MemoryMetaStream reader(writer.GetBytes());
    // The bytes hold the bare word and nothing about versions, so the flag is set by hand before
    // reading.
    reader.SetFlags(MetaStream::eFlag_VersionsMatch);
    ASSERT_EQ(Perform(read, MetaOperation_Serialize, &reader), eMetaOp_Succeed);
    EXPECT_EQ(read.mFlags.mFlags, 0x10001u);
}

TEST(MeshKeyLayouts, EnlightenDataIsStoredAsNameTransformAndFlags) {
    Meta::RegisterEngineTypes();
    MeshSceneEnlightenData data;
    data.mSystemName = Symbol("system0");
    // Four different values, all exact in binary, so swapped components would change the bytes and
    // rounding cannot.
    data.mUVTransform = Vector4(0.5f, 0.25f, 0.125f, 2.0f);
    data.mFlags = Flags(MeshSceneEnlightenData::eMeshSceneEnlightenFlag_ProbeLit);
    MemoryMetaStream writer;
    ASSERT_EQ(Perform(data, MetaOperation_Serialize, &writer), eMetaOp_Succeed);
    // The name is stored as its 64-bit CRC and not as text. Together with four floats and the flag
    // word this makes 8 + 16 + 4 = 28 bytes.
    golden::Bytes expected = golden::U64(Symbol("system0").GetCRC());
    for (const float f : {0.5f, 0.25f, 0.125f, 2.0f}) {
        const golden::Bytes word = golden::F32(f);
        expected.insert(expected.end(), word.begin(), word.end());
    }
    // The probe-lit flag is expected as the plain number 1, so giving that enumerator another
    // value would change stored data and fail here.
    const golden::Bytes flags = golden::U32(1);
    expected.insert(expected.end(), flags.begin(), flags.end());
    EXPECT_EQ(writer.GetBytes(), expected);
}

}  // namespace
}  // namespace meshkeylayouts_test
