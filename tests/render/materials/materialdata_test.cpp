// Material data: its stored form (member order, version 3, the lookup
// tables rebuilt), the load hook that caches the material keys, finding a
// set's data, the choice of a compiled data, runtime names, the runtime
// property set and what a copy and a destruction do with it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/meta/system/callbacks/delegate.h"
#include "gameengine/meta/records/enumcatalogue.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/meta/system/stream/serializedversioninfo.h"
#include "gameengine/render/gfx/k7renderstateblock.h"
#include "gameengine/resource/bundles/runtimeproperties.h"
#include "gameengine/resource/tree/objcachemgr.h"
#include "gameengine/stream/datastreamfactory.h"
#include "render/materialtest.h"

namespace materialdata_test {

using namespace materialtest;

// The load hook caches these keys. It takes the first three as their enumeration types and the
// last as a bool; the hook cases below also store the light model as an int and the double sided
// key as a float to see them passed over.
const Symbol kLightModel("Material - Light Model");
const Symbol kNormalSpace("Material - Normal Space");
const Symbol kFullyRough("Material - LOD Fully Rough");
const Symbol kDoubleSided("Material - Double Sided Normals");

// A material data with every stored member set apart from its default.
K7MaterialData FullData() {
    K7MaterialData data;
    // These four names differ from one another, so two Symbol members read back in the wrong order
    // would fail the comparison.
    data.mMaterialName = Symbol("stone");
    data.mRuntimePropertiesName = Symbol("stone_runtime.prop");
    data.mLegacyRenderTextureProperty = Symbol("legacy texture");
    data.mLegacyBlendModeRuntimeProperty = Symbol("legacy blend");
    data.mDomain = eMaterialDomain_Decal;
    data.mRuntimeProperties.PushBack({Symbol("Material - Diffuse"), Symbol("Diffuse")});
    data.mFlags.mFlags = 0x10;
    // The runtime flag and version 7 are here to be lost: after a write and a read the flags come
    // back as 0 and the version as 3.
    data.mRuntimeFlags.mFlags = 0x1;
    data.mVersion = 7;
    K7MaterialCompiledData* c = data.mCompiledData2.AddDefault();
    // Property type 4 at index 0 is what the round trip test looks up afterwards: the rebuilt
    // table must map 4 to 0.
    c->mParameters.PushBack({Symbol("p"), 4, 2, 3, 8, 12, -1});
    K7MaterialTexture texture;
    texture.mName = Symbol("Material - Texture");
    texture.mTextureName = Symbol("rock.d3dtx");
    texture.mTextureNameWithoutExtension = Symbol("rock");
    texture.mLayout = 2;
    // Type 0 differs from the default of -1 and gives the texture lookup its slot 0, which must
    // come back as index 0.
    texture.mPropertyType = 0;
    texture.mTextureTypes.Set(4);
    texture.mFirstParamIndex = 1;
    texture.mParamCount = 2;
    texture.mTextureIndex = 3;
    texture.mNestedMaterialIndex = 0;
    c->mTextures.PushBack(texture);
    c->mTransforms.PushBack({Symbol("Diffuse"), 2, 16, 20, 4, 8, -1});
    // The handle is made from a name alone, with no set of that name created here, so later checks
    // go by the name and not by the object.
    c->mNestedMaterials.AddDefault()->mhMaterial = Handle<PropertySet>(Symbol("nested.prop"));
    c->mPreShaders.PushBack({3, 2, 0, 24});
    c->mStaticParameters.PushBack({Symbol("static"), 0});
    c->mTextureParams.PushBack({5, 1, 2, 28});
    c->mPasses.PushBack({0, 1, 0x0123456789ABCDEFull});
    c->mMaterialQuality = 2;
    c->mMaterialBlendModes.Set(1);
    c->mMaterialPasses.Set(0);
    // Bit 45 lies in the second 32-bit word (45 - 32 = 13) and bit 72 below in the third (72 - 64
    // = 8). Low bits alone would not show whether the later words of these sets are stored.
    c->mMaterialChannels.Set(45);
    c->mShaderInputs.Set(72);
    c->mSceneTextures.Set(1);
    c->mOptionalPropertyTypes.Set(0);
    const uint8_t code[] = {2, 0, 0, 128, 63, 1};
    // The size comes from the array, so changing the bytes needs no second edit. The comparison
    // checks the size first and then the contents.
    c->mPreShaderBuffer.Allocate(sizeof(code), code);
    c->mFlags.mFlags = 0x5;
    // The two sizes differ so that an exchange of the elements would show.
    c->mParameterBufferScalarSize[0] = 32;
    c->mParameterBufferScalarSize[1] = 8;
    c->mPreShaderParameterBufferScalarSize = 12;
    return data;
}

// The stored members of a record, compared one by one: a record's padding
// bytes hold whatever its copy left there.
auto Members(const K7MaterialParameter& p) {
    // The tuple holds copies of the values, and its == goes through them in turn. A member added
    // to the record has to be added here too, or losing it in the stream would go unnoticed.
    return std::make_tuple(p.mName, p.mPropertyType, p.mValueType, p.mFlags, p.mScalarOffset,
                           p.mPreShaderScalarOffset, p.mNestedMaterialIndex);
}
auto Members(const K7MaterialTexture& t) {
    // Word 0 is enough for mTextureTypes because FullData sets bit 4, which lies there.
    return std::make_tuple(t.mName, t.mTextureName, t.mTextureNameWithoutExtension, t.mLayout, t.mPropertyType,
                           t.mTextureTypes[0], t.mFirstParamIndex, t.mParamCount, t.mTextureIndex,
                           t.mNestedMaterialIndex);
}
auto Members(const K7MaterialTransform2D& t) {
    return std::make_tuple(t.mParameterPrefix, t.mFlags, t.mScalarOffset0, t.mScalarOffset1,
                           t.mPreShaderScalarOffset0, t.mPreShaderScalarOffset1, t.mNestedMaterialIndex);
}
auto Members(const K7MaterialPreShader& p) {
    return std::make_tuple(p.mValueType, p.mFlags, p.mPreShaderOffset, p.mScalarParameterOffset);
}
auto Members(const K7MaterialTextureParam& p) {
    return std::make_tuple(p.mParamType, p.mValueType, p.mFlags, p.mScalarOffset);
}

// The data's own flags, its runtime flags and its version are left out, and the caller checks
// those itself. A failing ASSERT returns from this helper alone: the calling test is marked failed
// but carries on with its next statement.
void ExpectSameStored(const K7MaterialData& a, const K7MaterialData& b) {
    EXPECT_EQ(a.mMaterialName, b.mMaterialName);
    EXPECT_EQ(a.mRuntimePropertiesName, b.mRuntimePropertiesName);
    EXPECT_EQ(a.mLegacyRenderTextureProperty, b.mLegacyRenderTextureProperty);
    EXPECT_EQ(a.mLegacyBlendModeRuntimeProperty, b.mLegacyBlendModeRuntimeProperty);
    EXPECT_EQ(a.mDomain, b.mDomain);
    // Sizes are asserted before the elements are walked, here and for the arrays below, because
    // the loops run to a's size and would index past the end of a shorter b.
    ASSERT_EQ(a.mRuntimeProperties.GetSize(), b.mRuntimeProperties.GetSize());
    for (int32_t i = 0; i < a.mRuntimeProperties.GetSize(); ++i) {
        EXPECT_EQ(a.mRuntimeProperties[i].mName, b.mRuntimeProperties[i].mName);
        EXPECT_EQ(a.mRuntimeProperties[i].mRuntimeName, b.mRuntimeProperties[i].mRuntimeName);
    }
    ASSERT_EQ(a.mCompiledData2.GetSize(), b.mCompiledData2.GetSize());
    for (int32_t k = 0; k < a.mCompiledData2.GetSize(); ++k) {
        const K7MaterialCompiledData& x = a.mCompiledData2[k];
        const K7MaterialCompiledData& y = b.mCompiledData2[k];
        ASSERT_EQ(x.mParameters.GetSize(), y.mParameters.GetSize());
        for (int32_t i = 0; i < x.mParameters.GetSize(); ++i)
            EXPECT_EQ(Members(x.mParameters[i]), Members(y.mParameters[i]));
        ASSERT_EQ(x.mTextures.GetSize(), y.mTextures.GetSize());
        for (int32_t i = 0; i < x.mTextures.GetSize(); ++i)
            EXPECT_EQ(Members(x.mTextures[i]), Members(y.mTextures[i]));
        ASSERT_EQ(x.mTransforms.GetSize(), y.mTransforms.GetSize());
        for (int32_t i = 0; i < x.mTransforms.GetSize(); ++i)
            EXPECT_EQ(Members(x.mTransforms[i]), Members(y.mTransforms[i]));
        // Nested materials are compared by the name in their object info, which works although no
        // nested.prop is loaded.
        ASSERT_EQ(x.mNestedMaterials.GetSize(), y.mNestedMaterials.GetSize());
        for (int32_t i = 0; i < x.mNestedMaterials.GetSize(); ++i)
            EXPECT_EQ(x.mNestedMaterials[i].mhMaterial.GetObjectInfo()->GetName(),
                      y.mNestedMaterials[i].mhMaterial.GetObjectInfo()->GetName());
        ASSERT_EQ(x.mPreShaders.GetSize(), y.mPreShaders.GetSize());
        for (int32_t i = 0; i < x.mPreShaders.GetSize(); ++i)
            EXPECT_EQ(Members(x.mPreShaders[i]), Members(y.mPreShaders[i]));
        ASSERT_EQ(x.mStaticParameters.GetSize(), y.mStaticParameters.GetSize());
        for (int32_t i = 0; i < x.mStaticParameters.GetSize(); ++i) {
            EXPECT_EQ(x.mStaticParameters[i].mName, y.mStaticParameters[i].mName);
            EXPECT_EQ(x.mStaticParameters[i].mNestedMaterialIndex, y.mStaticParameters[i].mNestedMaterialIndex);
        }
        ASSERT_EQ(x.mTextureParams.GetSize(), y.mTextureParams.GetSize());
        for (int32_t i = 0; i < x.mTextureParams.GetSize(); ++i)
            EXPECT_EQ(Members(x.mTextureParams[i]), Members(y.mTextureParams[i]));
        ASSERT_EQ(x.mPasses.GetSize(), y.mPasses.GetSize());
        for (int32_t i = 0; i < x.mPasses.GetSize(); ++i) {
            EXPECT_EQ(x.mPasses[i].mPassType, y.mPasses[i].mPassType);
            EXPECT_EQ(x.mPasses[i].mBlendMode, y.mPasses[i].mBlendMode);
            EXPECT_EQ(x.mPasses[i].mMaterialCrc, y.mPasses[i].mMaterialCrc);
        }
        EXPECT_EQ(x.mMaterialQuality, y.mMaterialQuality);
        // For these bit sets just the word that holds FullData's bit is compared: word 0 for bits
        // 0 and 1, word 1 for bit 45 and word 2 for bit 72. Moving a bit in FullData to another
        // word means changing the index here.
        EXPECT_EQ(x.mMaterialBlendModes[0], y.mMaterialBlendModes[0]);
        EXPECT_EQ(x.mMaterialPasses[0], y.mMaterialPasses[0]);
        EXPECT_EQ(x.mMaterialChannels[1], y.mMaterialChannels[1]);
        EXPECT_EQ(x.mShaderInputs[2], y.mShaderInputs[2]);
        EXPECT_EQ(x.mSceneTextures[0], y.mSceneTextures[0]);
        EXPECT_EQ(x.mOptionalPropertyTypes[0], y.mOptionalPropertyTypes[0]);
        ASSERT_EQ(x.mPreShaderBuffer.GetSize(), y.mPreShaderBuffer.GetSize());
        // The sizes were asserted equal just before, so reading x's length from both buffers stays
        // in range.
        EXPECT_EQ(std::memcmp(x.mPreShaderBuffer.GetData(), y.mPreShaderBuffer.GetData(),
                              size_t(x.mPreShaderBuffer.GetSize())),
                  0);
        EXPECT_EQ(x.mFlags.mFlags, y.mFlags.mFlags);
        EXPECT_EQ(x.mParameterBufferScalarSize[0], y.mParameterBufferScalarSize[0]);
        EXPECT_EQ(x.mParameterBufferScalarSize[1], y.mParameterBufferScalarSize[1]);
        EXPECT_EQ(x.mPreShaderParameterBufferScalarSize, y.mPreShaderParameterBufferScalarSize);
    }
}

std::vector<std::string> MemberNames(MetaClassDescription* d) {
    std::vector<std::string> names;
    // The names come out in list order, so comparing the vectors checks the order of the members
    // and not just their presence.
    for (MetaMemberDescription* m = d->mFirstMember; m; m = m->mNextMember) names.push_back(m->mName);
    return names;
}

std::vector<std::string> LayoutNames(MetaClassDescription* d) {
    std::vector<std::string> names;
    // This reads the version info and not the member list, so a member kept out of the versioned
    // layout is missing here. An entry reads like "mDomain int32", which means a changed type
    // shows as well as a changed name.
    for (const SerializedVersionInfo::MemberDesc& m : d->GetVersionInfo()->mMembers)
        names.push_back(std::string(m.mName.view()) + " " + std::string(m.mTypeName.view()));
    return names;
}

// Runs the load hook on the data with the set as the loaded set.
void Loaded(K7MaterialData& data, PropertySet* set) {
    // The hook takes the set from the request and keeps its address in the data as mpPropertySet,
    // so the set has to outlive the use made of the data. The request itself is needed just for
    // the call.
    PropertyValueLoadedRequest request{nullptr, set};
    EXPECT_EQ(Meta::PerformOperation(&data, GetMetaClassDescription<K7MaterialData>(), nullptr,
                                     MetaOperation_PropertyValueLoaded, &request),
              eMetaOp_Succeed);
}

// The material `data` on `set`: the set's own copy, loaded.
K7MaterialData* LoadedMaterial(PropertySet& set, const K7MaterialData& data) {
    // The set holds a copy, so the hook must run on the data fetched back from it; running it on
    // the argument would leave the set's copy without its cached keys. The returned pointer is
    // good for as long as the key stays on the set.
    set.SetKeyValue(kMaterialPropMaterialData, data);
    K7MaterialData* own = GetMaterialData(&set);
    Loaded(*own, &set);
    return own;
}

// A material on `set` whose runtime set `runtimeName` takes the set's
// "Material - Diffuse" (`diffuse`) as "Diffuse": its data, loaded.
K7MaterialData* DiffuseRuntimeMaterial(PropertySet& set, const char* runtimeName, float diffuse) {
    // The value has to be on the set before the runtime set is filled, because filling reads it
    // from there. A listed key that the set does not have gives no runtime key.
    set.SetKeyValue(Symbol("Material - Diffuse"), diffuse);
    K7MaterialData data;
    data.mRuntimePropertiesName = Symbol(runtimeName);
    data.mRuntimeProperties.PushBack({Symbol("Material - Diffuse"), Symbol("Diffuse")});
    return LoadedMaterial(set, data);
}

// It adds nothing to the base fixture and exists so that these tests run under a name of their
// own.
class MaterialDataTest : public MaterialTest {};

}  // namespace materialdata_test

using namespace materialdata_test;

TEST_F(MaterialDataTest, DefaultsAreThoseOfTheRecords) {
    K7MaterialData data;
    EXPECT_TRUE(data.mMaterialName.IsEmpty());
    // -1 stands for "not set" where 0 is a usable value. The normal space and fully rough members
    // below start at 0 instead, which is also what the load hook leaves when their keys are
    // missing.
    EXPECT_EQ(data.mDomain, -1);
    EXPECT_EQ(data.mLightModel, -1);
    EXPECT_EQ(data.mNormalSpace, 0);
    EXPECT_EQ(data.mLODFullyRough, 0);
    // The blend mode is -1 just until the load hook has run; with no blend mode key the hook makes
    // it 0.
    EXPECT_EQ(data.mBlendMode, -1);
    EXPECT_EQ(data.mVersion, 0);
    EXPECT_EQ(data.mInstanceCount, 0);
    EXPECT_EQ(data.mpPropertySet, nullptr);
    K7MaterialCompiledData compiled;
    // Quality 3 is a value that MaterialQualityKeyForRenderQuality does not return for render
    // qualities 0 to 4, so a compiled data left at its default is not picked for them.
    EXPECT_EQ(compiled.mMaterialQuality, 3);
    // An empty slot must be -1, since 0 would point at the first parameter.
    for (int32_t v : compiled.mParameterIndexForProperty) EXPECT_EQ(v, -1);
    EXPECT_EQ(compiled.mTextureIndexForProperty[0], -1);
    EXPECT_EQ(compiled.mPreShaderBuffer.GetSize(), 0);
    K7MaterialParameter p;
    EXPECT_EQ(p.mPropertyType, -1);
    EXPECT_EQ(p.mValueType, -1);
    EXPECT_EQ(p.mScalarOffset, -1);
    EXPECT_EQ(p.mNestedMaterialIndex, -1);
    K7MaterialTexture t;
    EXPECT_EQ(t.mLayout, 0);
    EXPECT_EQ(t.mPropertyType, -1);
    EXPECT_EQ(t.mTextureIndex, -1);
    K7MaterialPassData pass;
    EXPECT_EQ(pass.mPassType, 0);
    EXPECT_EQ(pass.mMaterialCrc, 0u);
}

TEST_F(MaterialDataTest, TheDescriptionsKeepTheStoredMemberOrder) {
    // The expected lists are written out in full and in order, so a member inserted, dropped or
    // moved in a description fails here before it can change what is stored.
    EXPECT_EQ(MemberNames(GetMetaClassDescription<K7MaterialData>()),
              (std::vector<std::string>{"mMaterialName", "mRuntimePropertiesName", "mLegacyRenderTextureProperty",
                                        "mLegacyBlendModeRuntimeProperty", "mDomain", "mRuntimeProperties", "mFlags",
                                        "mRuntimeFlags", "mVersion", "mCompiledData2"}));
    // The version layout leaves out the never-stored runtime flags.
    EXPECT_EQ(LayoutNames(GetMetaClassDescription<K7MaterialData>()),
              (std::vector<std::string>{"mMaterialName class Symbol", "mRuntimePropertiesName class Symbol",
                                        "mLegacyRenderTextureProperty class Symbol",
                                        "mLegacyBlendModeRuntimeProperty class Symbol", "mDomain int32",
                                        "mRuntimeProperties class DCArray<struct K7MaterialRuntimeProperty>",
                                        "mFlags class Flags", "mVersion int32",
                                        "mCompiledData2 class DCArray<class K7MaterialCompiledData>"}));
    // The two-element array is described as one member per element, with the index as part of the
    // name.
    EXPECT_EQ(MemberNames(GetMetaClassDescription<K7MaterialCompiledData>()),
              (std::vector<std::string>{"mParameters", "mTextures", "mTransforms", "mNestedMaterials", "mPreShaders",
                                        "mStaticParameters", "mTextureParams", "mPasses", "mMaterialQuality",
                                        "mMaterialBlendModes", "mMaterialPasses", "mMaterialChannels", "mShaderInputs",
                                        "mSceneTextures", "mOptionalPropertyTypes", "mPreShaderBuffer", "mFlags",
                                        "mParameterBufferScalarSize[0]", "mParameterBufferScalarSize[1]",
                                        "mPreShaderParameterBufferScalarSize"}));
    // Pairs a description with its expected members, so the small records can share one loop.
    struct Record {
        MetaClassDescription* type;
        std::vector<std::string> members;
    };
    const Record records[] = {
        {GetMetaClassDescription<K7MaterialParameter>(),
         {"mName", "mPropertyType", "mValueType", "mFlags", "mScalarOffset", "mPreShaderScalarOffset",
          "mNestedMaterialIndex"}},
        {GetMetaClassDescription<K7MaterialTexture>(),
         {"mName", "mTextureName", "mTextureNameWithoutExtension", "mLayout", "mPropertyType", "mTextureTypes",
          "mFirstParamIndex", "mParamCount", "mTextureIndex", "mNestedMaterialIndex"}},
        {GetMetaClassDescription<K7MaterialTransform2D>(),
         {"mParameterPrefix", "mFlags", "mScalarOffset0", "mScalarOffset1", "mPreShaderScalarOffset0",
          "mPreShaderScalarOffset1", "mNestedMaterialIndex"}},
        {GetMetaClassDescription<K7MaterialNestedMaterial>(), {"mhMaterial"}},
        {GetMetaClassDescription<K7MaterialPreShader>(),
         {"mValueType", "mFlags", "mPreShaderOffset", "mScalarParameterOffset"}},
        {GetMetaClassDescription<K7MaterialStaticParameter>(), {"mName", "mNestedMaterialIndex"}},
        {GetMetaClassDescription<K7MaterialTextureParam>(), {"mParamType", "mValueType", "mFlags", "mScalarOffset"}},
        {GetMetaClassDescription<K7MaterialPassData>(), {"mPassType", "mBlendMode", "mMaterialCrc"}},
        {GetMetaClassDescription<K7MaterialRuntimeProperty>(), {"mName", "mRuntimeName"}},
    };
    for (const Record& r : records) {
        // Names the record in the failure message, since the expectation below is the same line
        // for the whole table.
        SCOPED_TRACE(std::string(r.type->GetCleanTypeName().view()));
        EXPECT_EQ(MemberNames(r.type), r.members);
    }
}

TEST_F(MaterialDataTest, AWrittenAndReadSetHoldsVersionThree) {
    PropertySet set;
    // The set gets its own copy of the data, and `stored` points into the set. That is how the
    // test can see what writing does to the live object.
    set.SetKeyValue(kMaterialPropMaterialData, FullData());
    K7MaterialData* stored = GetMaterialData(&set);
    ASSERT_NE(stored, nullptr);
    // Confirms that the 7 reached the set, so the 3 found after the write can come from nothing
    // but the write.
    EXPECT_EQ(stored->mVersion, 7);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(WritePropertySetBytes(set, &bytes));
    // Writing stamps the version on the data in the set as well as in the bytes: the source object
    // itself goes from 7 to 3.
    EXPECT_EQ(stored->mVersion, 3);
    ASSERT_GE(bytes.size(), 4u);
    uint32_t tag = 0;
    // The tag is copied out with memcpy because a byte vector's contents should not be read
    // through a uint32_t pointer.
    std::memcpy(&tag, bytes.data(), 4);
    EXPECT_EQ(tag, MetaStream::kTagMSV6);

    // The reader hands over a raw pointer to a new set, and the unique_ptr deletes it when the
    // test leaves, early asserts included.
    std::unique_ptr<PropertySet> read(ReadPropertySetBytes(bytes));
    ASSERT_NE(read, nullptr);
    // With the last argument false the search stays on the set itself, so the data found was read
    // from the bytes and not inherited.
    K7MaterialData* data = FindMaterialData(read.get(), kMaterialPropMaterialData, false);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->mVersion, 3);
    // Nothing calls the load hook by hand here. The pointer to the new set shows that reading ran
    // it, and that the address of the written set was not carried over.
    EXPECT_EQ(data->mpPropertySet, read.get());
    // The runtime flags are never stored.
    EXPECT_EQ(data->mRuntimeFlags.mFlags, 0u);
    EXPECT_EQ(data->mFlags.mFlags, 0x10u);
    // A fresh FullData is compared, not the set that was written, because the write has already
    // changed that one's version.
    const K7MaterialData expected = FullData();
    ExpectSameStored(*data, expected);
    // The lookup tables are rebuilt.
    EXPECT_EQ(data->mCompiledData2[0].mParameterIndexForProperty[4], 0);
    EXPECT_EQ(data->mCompiledData2[0].mTextureIndexForProperty[0], 0);

    // The stream's version table carries the running layouts.
    std::vector<uint8_t> copy(bytes);
    // The stream works on a separate buffer because `bytes` is needed unchanged for the comparison
    // at the end.
    Ptr<DataStream> source = DataStreamFactory::CreateMemoryBufferStream(Symbol("m"), copy.data(), copy.size());
    MetaStream stream;
    bool compress = false;
    ASSERT_TRUE(stream.Attach(source, MetaStream::eMode_Read, &compress));
    for (MetaClassDescription* type :
         {GetMetaClassDescription<K7MaterialData>(), GetMetaClassDescription<K7MaterialCompiledData>(),
          GetMetaClassDescription<K7MaterialParameter>(), GetMetaClassDescription<K7MaterialTexture>(),
          GetMetaClassDescription<K7MaterialPassData>()}) {
        // The lookup must find an entry for the outer types and for the records nested inside
        // them, which shows that the table reaches down through the arrays.
        MetaVersionInfo* record = stream.GetStreamVersion(type);
        ASSERT_NE(record, nullptr) << type->GetCleanTypeName().c_str();
        // The CRC stands for the whole layout, so equality means that the stream was written with
        // the member names and types now running.
        EXPECT_EQ(record->mVersionCrc, type->GetVersionInfo()->mVersionCrc);
    }
    stream.Close();
    // Writing again gives the same bytes.
    std::vector<uint8_t> again;
    // The set that was read is the source this time. Equal bytes mean that nothing was lost or
    // added on the way through, and that the output does not depend on leftover padding or on the
    // runtime flags, which were set just in the first set.
    ASSERT_TRUE(WritePropertySetBytes(*read, &again));
    EXPECT_EQ(again, bytes);
}

TEST_F(MaterialDataTest, TheLookupTablesSkipOutOfRangeTypesAndKeepTheLast) {
    K7MaterialData data;
    K7MaterialCompiledData* c = data.mCompiledData2.AddDefault();
    // Index by index: 5 at 0 and 3, 30 at 4 and 0 at 5 are usable; -1, 31 and 1000 fall outside
    // the table. The second 5 must replace the first, so slot 5 ends as 3.
    const int32_t types[] = {5, -1, 31, 5, 30, 0, 1000};
    for (int32_t type : types) c->mParameters.AddDefault()->mPropertyType = type;
    // The texture table is checked at slot 0. Type 0 occurs at indices 0 and 2, and the later one
    // wins.
    for (int32_t type : {0, -1, 0, 1}) c->mTextures.AddDefault()->mPropertyType = type;
    // Filling with 77 first shows that a rebuild also resets the slots no parameter claims. If it
    // just wrote the ones it found, the 77s would remain.
    std::fill(std::begin(c->mParameterIndexForProperty), std::end(c->mParameterIndexForProperty), 77);
    c->mTextureIndexForProperty[0] = 77;
    PropertySet set;
    set.SetKeyValue(kMaterialPropMaterialData, data);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(WritePropertySetBytes(set, &bytes));
    // Writing rebuilds them as well as reading.
    const K7MaterialCompiledData& written = GetMaterialData(&set)->mCompiledData2[0];
    EXPECT_EQ(written.mParameterIndexForProperty[5], 3);
    std::unique_ptr<PropertySet> read(ReadPropertySetBytes(bytes));
    ASSERT_NE(read, nullptr);
    const K7MaterialCompiledData& r = GetMaterialData(read.get())->mCompiledData2[0];
    for (int32_t type = 0; type < kMaterialParameterLookupCount; ++type) {
        // Slots without a parameter must read -1. With 30 as the highest filled slot and type 31
        // skipped, the table covers types 0 to 30.
        const int32_t expected = type == 5 ? 3 : type == 30 ? 4 : type == 0 ? 5 : -1;
        EXPECT_EQ(r.mParameterIndexForProperty[type], expected) << type;
    }
    EXPECT_EQ(r.mTextureIndexForProperty[0], 2);
    // A copy carries the table.
    const K7MaterialCompiledData copy(r);
    // A copied data is not loaded again, so it has to bring the table along; otherwise a lookup in
    // it would find nothing until the next read.
    EXPECT_EQ(copy.mParameterIndexForProperty[30], 4);
    EXPECT_EQ(copy.mTextureIndexForProperty[0], 2);
}

TEST_F(MaterialDataTest, TheLoadHookCachesTheMaterialKeys) {
    // `keys` puts a case's keys on an empty set, and the other members are what the hook must
    // leave in the data. A key of the wrong type has to give the same result as a missing one.
    struct Case {
        const char* name;
        std::function<void(PropertySet&)> keys;
        int32_t lightModel, normalSpace, fullyRough, blendMode;
        bool doubleSided;
    };
    // Two defaults are at work here: with no usable key the light model stays -1, while the blend
    // mode becomes 0 and not -1. An int 6 under the blend mode key also gives 0, because it is not
    // a BlendMode.
    const Case cases[] = {
        {"nothing set", [](PropertySet&) {}, -1, 0, 0, 0, false},
        {"blend mode -1 becomes 0", [](PropertySet& s) { s.SetKeyValue(kMaterialPropBlendMode, BlendMode{-1}); }, -1, 0, 0,
         0, false},
        {"blend mode 6", [](PropertySet& s) { s.SetKeyValue(kMaterialPropBlendMode, BlendMode{6}); }, -1, 0, 0, 6, false},
        {"blend mode stored as an int", [](PropertySet& s) { s.SetKeyValue<int32_t>(kMaterialPropBlendMode, 6); }, -1, 0,
         0, 0, false},
        {"light model as its enumeration",
         [](PropertySet& s) { s.SetKeyValue(kLightModel, EnumK7MaterialLightModelType(7)); }, 7, 0, 0, 0, false},
        {"light model as an int leaves -1", [](PropertySet& s) { s.SetKeyValue<int32_t>(kLightModel, 7); }, -1, 0, 0, 0,
         false},
        {"normal space and fully rough",
         [](PropertySet& s) {
             // These two share a case, with the different values 1 and 2, so that storing one in
             // the other's member would show.
             s.SetKeyValue(kNormalSpace, EnumK7MaterialNormalSpaceType(1));
             s.SetKeyValue(kFullyRough, EnumK7MaterialLODFullyRough(2));
         },
         -1, 1, 2, 0, false},
        {"double sided", [](PropertySet& s) { s.SetKeyValue(kDoubleSided, true); }, -1, 0, 0, 0, true},
        {"double sided false", [](PropertySet& s) { s.SetKeyValue(kDoubleSided, false); }, -1, 0, 0, 0, false},
        {"double sided as a float", [](PropertySet& s) { s.SetKeyValue(kDoubleSided, 1.0f); }, -1, 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PropertySet set;
        c.keys(set);
        K7MaterialData data;
        data.mFlags.mFlags = 0x2 | 0x10;  // set before: the hook decides bit 1
        // The hook runs on a data that is not stored in the set at all: it needs just the set
        // named in the request.
        Loaded(data, &set);
        EXPECT_EQ(data.mpPropertySet, &set);
        EXPECT_EQ(data.mLightModel, c.lightModel);
        EXPECT_EQ(data.mNormalSpace, c.normalSpace);
        EXPECT_EQ(data.mLODFullyRough, c.fullyRough);
        EXPECT_EQ(data.mBlendMode, c.blendMode);
        // With bit 1 set beforehand, the cases without a true bool show the hook clearing it and
        // not merely leaving it alone. The check after this one shows that the unrelated bit 0x10
        // survives.
        EXPECT_EQ((data.mFlags.mFlags & 0x2) != 0, c.doubleSided);
        EXPECT_EQ(data.mFlags.mFlags & 0x10, 0x10u);
    }
}

TEST_F(MaterialDataTest, TheLoadHookReadsKeysTheParentsHold) {
    auto* base = new PropertySet();
    base->SetKeyValue(kLightModel, EnumK7MaterialLightModelType(3));
    base->SetKeyValue(kDoubleSided, true);
    Handle<PropertySet> hBase = Named("base.prop", base);
    PropertySet child;
    ASSERT_TRUE(child.AddParent(hBase));
    // The child's false hides the parent's true, while the light model, which the child lacks,
    // comes from the parent. If the hook looked at parents first, bit 1 would be set.
    child.SetKeyValue(kDoubleSided, false);
    K7MaterialData data;
    Loaded(data, &child);
    EXPECT_EQ(data.mLightModel, 3);
    EXPECT_EQ(data.mFlags.mFlags & 0x2, 0u);
}

TEST_F(MaterialDataTest, ALoadedSetRunsTheHookOnItsData) {
    // This goes through a real load, with no call to the helper that runs the hook, so it fails if
    // reading a set stops performing the operation on the values inside it.
    std::unique_ptr<PropertySet> set = LoadSet(R"({"sets": [{"file": "m.prop",
        "keys": {"Material - Blend Mode": {"type": "BlendMode", "value": "Alpha"},
                 "Material - Light Model": {"type": "EnumK7MaterialLightModelType", "value": "eMaterialLightModel_Toon"},
                 "Material - Double Sided Normals": true},
        "material": {"domain": "Mesh"}}]})");
    ASSERT_NE(set, nullptr);
    K7MaterialData* data = FindMaterialData(set.get(), kMaterialPropMaterialData, true);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->mpPropertySet, set.get());
    // The names in the source text arrive as numbers: "Alpha" as blend mode 1 and
    // eMaterialLightModel_Toon as light model 5.
    EXPECT_EQ(data->mBlendMode, 1);
    EXPECT_EQ(data->mLightModel, 5);
    EXPECT_EQ(data->mFlags.mFlags & 0x2, 0x2u);
}

TEST_F(MaterialDataTest, FindingTheDataChecksTheTypeBeforeTheParents) {
    auto* base = new PropertySet();
    K7MaterialData good;
    good.mMaterialName = Symbol("base");
    base->SetKeyValue(kMaterialPropMaterialData, good);
    Handle<PropertySet> hBase = Named("base.prop", base);

    PropertySet wrong;
    ASSERT_TRUE(wrong.AddParent(hBase));
    // An int under the material key, on a set whose parent has good data. The set's own key ends
    // the search, so a wrong type gives null and does not fall through to the parent.
    wrong.SetKeyValue<int32_t>(kMaterialPropMaterialData, 5);
    EXPECT_EQ(FindMaterialData(&wrong, kMaterialPropMaterialData, true), nullptr);
    EXPECT_EQ(FindMaterialData(&wrong, kMaterialPropMaterialData, false), nullptr);
    EXPECT_EQ(GetMaterialData(&wrong), nullptr);

    PropertySet plain;
    ASSERT_TRUE(plain.AddParent(hBase));
    // Without a key of its own the set reaches the parent's data, but just when the last argument
    // allows parents. GetMaterialData does not look at parents.
    K7MaterialData* found = FindMaterialData(&plain, kMaterialPropMaterialData, true);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->mMaterialName, Symbol("base"));
    EXPECT_EQ(FindMaterialData(&plain, kMaterialPropMaterialData, false), nullptr);
    EXPECT_EQ(GetMaterialData(&plain), nullptr);
    // The same pointer, not an equal value: a change made through data found this way changes the
    // parent's material.
    EXPECT_EQ(GetMaterialData(base), found);
    EXPECT_EQ(FindMaterialData(nullptr, kMaterialPropMaterialData, true), nullptr);
    EXPECT_EQ(GetMaterialData(nullptr), nullptr);
    // Through a handle.
    EXPECT_EQ(GetMaterialDataFromPropertySet(hBase), found);
    // An empty handle and a handle to a name that cannot be found both give null, so callers need
    // to check the result and not the handle.
    EXPECT_EQ(GetMaterialDataFromPropertySet(Handle<PropertySet>()), nullptr);
    EXPECT_EQ(GetMaterialDataFromPropertySet(Handle<PropertySet>(Symbol("missing.prop"))), nullptr);
}

TEST_F(MaterialDataTest, SelectionByQualityAndVariant) {
    K7MaterialData data;
    struct Entry {
        int32_t quality, variant;
    };
    // Quality and variant, with the position as the identity. Indices 3 and 4 are equal on
    // purpose, and no entry pairs quality 2 with the variant.
    const Entry entries[] = {{3, 0}, {3, 1}, {0, 0}, {1, 1}, {1, 1}, {2, 0}, {0, 1}, {1, 0}};
    for (const Entry& e : entries) {
        K7MaterialCompiledData* c = data.mCompiledData2.AddDefault();
        c->mMaterialQuality = e.quality;
        if (e.variant) c->mFlags.Set(kMaterialCompiledVariantFlag);
    }
    struct Case {
        int32_t renderQuality, variant, index;
    };
    // The expected indices show the mapping: render quality 0 asks for key 0, 1 to 3 ask for key
    // 1, 4 asks for key 2, and 7 falls back to key 1. For example render quality 2 with variant 1
    // becomes key 1 and matches indices 3 and 4, of which the first is taken. Render quality 4
    // with variant 1 matches nothing and gives null, not a neighbouring quality.
    const Case cases[] = {{0, 0, 2}, {0, 1, 6}, {1, 1, 3}, {2, 1, 3}, {3, 1, 3}, {1, 0, 7},
                          {3, 0, 7}, {4, 0, 5}, {4, 1, -1}, {7, 1, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.renderQuality << " " << c.variant);
        K7MaterialCompiledData* chosen =
            data.SelectCompiledData(MaterialQualityKeyForRenderQuality(c.renderQuality), c.variant);
        // Addresses are compared because indices 3 and 4 have the same contents; the array is
        // complete by now, so its elements stay where they are.
        EXPECT_EQ(chosen, c.index < 0 ? nullptr : &data.mCompiledData2[c.index]);
    }
    // Quality 3 matches no request.
    EXPECT_EQ(data.SelectCompiledData(3, 0), &data.mCompiledData2[0]);
    for (int32_t q = 0; q <= 4; ++q) EXPECT_NE(MaterialQualityKeyForRenderQuality(q), 3);
    // Other flag bits do not make a variant.
    data.mCompiledData2[5].mFlags.Set(0x3);
    // Entry 5 now has flag bits set and must still count as variant 0, so the test has to be on
    // kMaterialCompiledVariantFlag and not on the flags being non-zero.
    EXPECT_EQ(data.SelectCompiledData(2, 0), &data.mCompiledData2[5]);
}

TEST_F(MaterialDataTest, PassesAreFoundByTypeAndBlendMode) {
    K7MaterialCompiledData c;
    // The values are pass type, blend mode and CRC; the CRC serves here as a label that tells
    // which pass was returned.
    c.mPasses.PushBack({0, 1, 10});
    c.mPasses.PushBack({0, 0, 11});
    c.mPasses.PushBack({6, 0, 12});
    c.mPasses.PushBack({0, 0, 13});
    // Without a blend mode the first pass of the type wins, which is 10. Asking for blend mode 0
    // skips that one and stops at 11, before the equal pass 13.
    EXPECT_EQ(c.FindPass(0)->mMaterialCrc, 10u);
    EXPECT_EQ(c.FindPass(0, 0)->mMaterialCrc, 11u);
    EXPECT_EQ(c.FindPass(6)->mMaterialCrc, 12u);
    // Both parts have to match: type 6 exists, but with blend mode 0, so the result is null and
    // callers have to check for it.
    EXPECT_EQ(c.FindPass(6, 1), nullptr);
    EXPECT_EQ(c.FindPass(2), nullptr);
}

TEST_F(MaterialDataTest, RuntimeNamesBySearchAndThroughParents) {
    auto* base = new PropertySet();
    K7MaterialData baseData;
    baseData.mRuntimeProperties.PushBack({Symbol("from base"), Symbol("Base Runtime")});
    baseData.mRuntimeProperties.PushBack({Symbol("shared"), Symbol("Base Shared")});
    base->SetKeyValue(kMaterialPropMaterialData, baseData);
    Handle<PropertySet> hBase = Named("base.prop", base);
    // The parent's data is loaded too, as it would be in a real load, so that it knows its own set
    // when a search comes through it.
    Loaded(*GetMaterialData(base), base);

    PropertySet set;
    ASSERT_TRUE(set.AddParent(hBase));
    K7MaterialData data;
    std::vector<K7MaterialRuntimeProperty> list;
    // "unnamed" is listed but has an empty runtime name, while the others get their name with "
    // rt" added. "shared" is listed here and in the base under different runtime names.
    for (const char* name : {"a", "b", "c", "d", "e", "shared", "unnamed"})
        list.push_back({Symbol(name), std::string(name) == "unnamed" ? Symbol() : Symbol((std::string(name) + " rt").c_str())});
    // Entries go in by ascending CRC of their name, the order a binary search on the CRC relies
    // on, not in the order typed above.
    std::sort(list.begin(), list.end(), [](const K7MaterialRuntimeProperty& x, const K7MaterialRuntimeProperty& y) {
        return x.mName.GetCRC() < y.mName.GetCRC();
    });
    for (const K7MaterialRuntimeProperty& p : list) data.mRuntimeProperties.PushBack(p);
    set.SetKeyValue(kMaterialPropMaterialData, data);
    K7MaterialData* own = GetMaterialData(&set);
    Loaded(*own, &set);

    for (const char* name : {"a", "b", "c", "d", "e"})
        EXPECT_EQ(own->GetRuntimeName(Symbol(name), false), Symbol((std::string(name) + " rt").c_str())) << name;
    // The set's own entry is used before the base's "Base Shared", even though parents are
    // allowed.
    EXPECT_EQ(own->GetRuntimeName(Symbol("shared"), true), Symbol("shared rt"));
    EXPECT_TRUE(own->GetRuntimeName(Symbol("unnamed"), true).IsEmpty());
    // The same name is empty without parents and "Base Runtime" with them, so the last argument
    // alone decides whether the base is asked.
    EXPECT_TRUE(own->GetRuntimeName(Symbol("from base"), false).IsEmpty());
    EXPECT_EQ(own->GetRuntimeName(Symbol("from base"), true), Symbol("Base Runtime"));
    EXPECT_TRUE(own->GetRuntimeName(Symbol("nowhere"), true).IsEmpty());

    // Flag bit 2: no runtime names at all.
    own->mFlags.Set(eMaterialDataFlag_NoRuntimeProperties);
    // The flag outranks the list: "a" was found a moment ago. With parents allowed the answer is
    // still empty, so the flag on the derived data also cuts off the base's names.
    EXPECT_TRUE(own->GetRuntimeName(Symbol("a"), false).IsEmpty());
    EXPECT_TRUE(own->GetRuntimeName(Symbol("from base"), true).IsEmpty());
}

TEST_F(MaterialDataTest, EnsureRuntimePropertiesMakesTheSetAtItsCacheAddress) {
    PropertySet set;
    set.SetKeyValue(Symbol("Material - Diffuse"), 0.5f);
    set.SetKeyValue(Symbol("listed only"), 2.0f);
    K7MaterialData data;
    data.mRuntimePropertiesName = Symbol("ensure_runtime.prop");
    data.mLegacyBlendModeRuntimeProperty = Symbol("Runtime Blend");
    // Three kinds of entry: a key with a value and a runtime name, a key with a value but no
    // runtime name, and a name whose key the set lacks. Just the first may give a runtime key.
    std::vector<K7MaterialRuntimeProperty> list = {{Symbol("Material - Diffuse"), Symbol("Diffuse")},
                                                   {Symbol("listed only"), Symbol()},
                                                   {Symbol("absent key"), Symbol("Absent")}};
    std::sort(list.begin(), list.end(), [](const auto& x, const auto& y) { return x.mName.GetCRC() < y.mName.GetCRC(); });
    for (const auto& p : list) data.mRuntimeProperties.PushBack(p);
    set.SetKeyValue(kMaterialPropMaterialData, data);
    K7MaterialData* own = GetMaterialData(&set);
    Loaded(*own, &set);
    // Loading does not make the runtime set; that is left to EnsureRuntimeProperties, and the flag
    // records that it has been done.
    EXPECT_FALSE(own->mRuntimeFlags.Test(eMaterialDataRuntime_PropertiesCreated));

    own->EnsureRuntimeProperties();
    EXPECT_TRUE(own->mRuntimeFlags.Test(eMaterialDataRuntime_PropertiesCreated));
    Handle<PropertySet> found;
    // Looks the set up by address, apart from the material's own handle, to show that both lead to
    // one object and that others can find it by its name.
    HandleObjectTable::FindHandle(found, SaveLoadManager::GetRuntimeAddress(Symbol("ensure_runtime.prop")));
    PropertySet* runtime = own->mhRuntimeProperties.GetObject();
    ASSERT_NE(runtime, nullptr);
    EXPECT_EQ(found.GetObject(), runtime);
    EXPECT_TRUE(runtime->IsRuntime());
    ASSERT_NE(runtime->GetKeyValue<float>(Symbol("Diffuse")), nullptr);
    EXPECT_EQ(*runtime->GetKeyValue<float>(Symbol("Diffuse")), 0.5f);
    EXPECT_FALSE(runtime->ExistKey(Symbol("listed only")));
    EXPECT_FALSE(runtime->ExistKey(Symbol("Absent")));
    // The legacy key is not in the list. It is made from mLegacyBlendModeRuntimeProperty and
    // starts as a BlendMode of -1. The false keeps parents out, so the key must be on the runtime
    // set itself.
    const BlendMode* legacy = runtime->GetKeyValue<BlendMode>(Symbol("Runtime Blend"), false);
    ASSERT_NE(legacy, nullptr);
    EXPECT_EQ(legacy->mVal, -1);
    // Diffuse and the legacy blend key and nothing more, which also rules out keys under some
    // unexpected name.
    EXPECT_EQ(runtime->GetKeyCount(), 2);
}

// A new game clears the runtime sets (the loaded ones lose their keys) and
// reads none back: the material's set, filled once, is filled again when
// render objects next collect it; one a load read back (keys in it) is
// left as the load made it, and one that never held a key is not refilled.
TEST_F(MaterialDataTest, ARuntimeSetANewGameEmptiedIsFilledAgainWhenCollected) {
    ASSERT_TRUE(ObjCacheMgr::Initialize());  // the clear works on the object cache's sets
    struct CacheDown {
        ~CacheDown() { ObjCacheMgr::Shutdown(); }
    } cacheDown;
    PropertySet set;
    K7MaterialData* own = DiffuseRuntimeMaterial(set, "emptied_runtime.prop", 0.5f);
    Set<Handle<PropertySet>> sets;
    // The first collection also makes and fills the runtime set: nothing has called
    // EnsureRuntimeProperties on this material before.
    K7MaterialData::CollectRuntimePropertySets(&sets, own, nullptr);
    PropertySet* runtime = own->mhRuntimeProperties.GetObject();
    ASSERT_NE(runtime, nullptr);
    ASSERT_NE(runtime->GetKeyValue<float>(Symbol("Diffuse")), nullptr);

    SaveLoadManager::ClearRuntimeProperties(false);
    // The handle still gives the same object, so `runtime` stays a good pointer for the rest of
    // the test and what changes is its keys.
    ASSERT_EQ(own->mhRuntimeProperties.GetObject(), runtime) << "held by the material: emptied, not deleted";
    EXPECT_EQ(runtime->GetKeyCount(), 0);
    K7MaterialData::CollectRuntimePropertySets(&sets, own, nullptr);
    ASSERT_NE(runtime->GetKeyValue<float>(Symbol("Diffuse")), nullptr) << "the emptied set filled again";
    EXPECT_EQ(*runtime->GetKeyValue<float>(Symbol("Diffuse")), 0.5f);

    // A load reads its value back after the clear: it stays.
    SaveLoadManager::ClearRuntimeProperties(false);
    // 0.75 differs from the 0.5 on the material's set, so a refill at this point would overwrite
    // it and be seen. Having a key again is what marks the set as no longer emptied.
    runtime->SetKeyValue(Symbol("Diffuse"), 0.75f);
    K7MaterialData::CollectRuntimePropertySets(&sets, own, nullptr);
    EXPECT_EQ(*runtime->GetKeyValue<float>(Symbol("Diffuse")), 0.75f);

    // A material whose set never held a key leaves it empty.
    PropertySet bare;
    K7MaterialData none;
    // It has neither a list nor a legacy key, so filling its runtime set puts nothing in it. An
    // empty set alone must therefore not count as emptied, or it would be filled again at each
    // collection.
    none.mRuntimePropertiesName = Symbol("keyless_runtime.prop");
    K7MaterialData* keyless = LoadedMaterial(bare, none);
    K7MaterialData::CollectRuntimePropertySets(&sets, keyless, nullptr);
    EXPECT_FALSE(keyless->RuntimePropertiesEmptied());
}

TEST_F(MaterialDataTest, ASetAlreadyAtTheAddressIsReusedWithItsParentsAndCallbacksCleared) {
    // This handle makes the set at the address before the material exists, so
    // EnsureRuntimeProperties meets one that is already in use.
    Handle<PropertySet> existing = SaveLoadManager::GetRuntimeProperties(Symbol("reused_runtime.prop"));
    PropertySet* runtime = existing.GetObject();
    ASSERT_NE(runtime, nullptr);
    auto* other = new PropertySet();
    Handle<PropertySet> hOther = Named("other.prop", other);
    ASSERT_TRUE(runtime->AddParent(hOther));
    std::vector<std::string> log;
    runtime->AddKeyCallback(Symbol("Diffuse"), new propset_test::LogCallback("watch", &log));
    runtime->SetKeyValue(Symbol("kept"), 1.0f);

    PropertySet set;
    K7MaterialData* own = DiffuseRuntimeMaterial(set, "reused_runtime.prop", 0.25f);
    own->EnsureRuntimeProperties();

    // The object itself is kept and not replaced, so handles taken earlier go on pointing at the
    // live set.
    EXPECT_EQ(own->mhRuntimeProperties.GetObject(), runtime);
    EXPECT_EQ(runtime->GetNumParents(), 0);
    EXPECT_EQ(runtime->GetNumKeyCallbacks(Symbol("Diffuse")), 0);
    // A notice may be queued and not yet delivered, so the queue is flushed before the log is
    // read. The empty log shows that writing Diffuse did not reach the old watcher.
    PropertySet::FlushPendingCallbacks();
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(*runtime->GetKeyValue<float>(Symbol("Diffuse")), 0.25f);
    // Parents and callbacks go but the keys stay: a value already there that the material does not
    // list is left as it was.
    EXPECT_TRUE(runtime->ExistKey(Symbol("kept")));
    // The test lets go of its handle while the material still has its own, so the runtime set is
    // not kept past the material by this test.
    existing.Clear();
}

TEST_F(MaterialDataTest, TheDerivedMaterialsEntryWinsAndValuesComeFromTheDerivedSet) {
    auto* base = new PropertySet();
    base->SetKeyValue(Symbol("Material - Shared"), 2.0f);
    base->SetKeyValue(Symbol("Material - Base Only"), 3.0f);
    K7MaterialData baseData;
    // The same key, "Material - Shared", gets another runtime name here than in the derived
    // material, which makes it visible whose entry was used.
    std::vector<K7MaterialRuntimeProperty> baseList = {{Symbol("Material - Shared"), Symbol("Base Shared")},
                                                       {Symbol("Material - Base Only"), Symbol("Base Only")}};
    std::sort(baseList.begin(), baseList.end(),
              [](const auto& x, const auto& y) { return x.mName.GetCRC() < y.mName.GetCRC(); });
    for (const auto& p : baseList) baseData.mRuntimeProperties.PushBack(p);
    base->SetKeyValue(kMaterialPropMaterialData, baseData);
    Handle<PropertySet> hBase = Named("chain_base.prop", base);
    Loaded(*GetMaterialData(base), base);

    PropertySet derived;
    ASSERT_TRUE(derived.AddParent(hBase));
    // 1.0 here against 2.0 in the base tells which set the value was read from.
    derived.SetKeyValue(Symbol("Material - Shared"), 1.0f);
    K7MaterialData data;
    data.mRuntimePropertiesName = Symbol("chain_runtime.prop");
    data.mRuntimeProperties.PushBack({Symbol("Material - Shared"), Symbol("Derived Shared")});
    derived.SetKeyValue(kMaterialPropMaterialData, data);
    K7MaterialData* own = GetMaterialData(&derived);
    Loaded(*own, &derived);
    own->EnsureRuntimeProperties();

    PropertySet* runtime = own->mhRuntimeProperties.GetObject();
    ASSERT_NE(runtime, nullptr);
    // Derived entries are handled first and the key is then taken as done, so the base's entry for
    // it adds no second runtime key: Base Shared must not exist.
    EXPECT_EQ(*runtime->GetKeyValue<float>(Symbol("Derived Shared")), 1.0f);
    EXPECT_FALSE(runtime->ExistKey(Symbol("Base Shared")));
    // A key only the base lists: read from the derived set, parents included.
    ASSERT_NE(runtime->GetKeyValue<float>(Symbol("Base Only")), nullptr);
    EXPECT_EQ(*runtime->GetKeyValue<float>(Symbol("Base Only")), 3.0f);

    // The collection walk by hand: the seen list grows with the base's names.
    PropertySet collected;
    std::vector<Symbol> seen;
    K7MaterialData::CollectRuntimeProperties(&collected, own, &seen, own);
    // Tracing the walk: the derived list adds "Material - Shared", the base's entry for that name
    // is skipped as already seen, and "Material - Base Only" is added, which makes 2.
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_EQ(*collected.GetKeyValue<float>(Symbol("Derived Shared")), 1.0f);
}

TEST_F(MaterialDataTest, WithoutRuntimePropertiesTheSetIsMadeButHoldsOnlyTheLegacyKey) {
    PropertySet set;
    set.SetKeyValue(Symbol("Material - Diffuse"), 0.5f);
    K7MaterialData data;
    data.mRuntimePropertiesName = Symbol("empty_runtime.prop");
    data.mLegacyBlendModeRuntimeProperty = Symbol("Runtime Blend");
    // The list entry below would give a Diffuse key if the flag were not set, since the set has a
    // value for it. The flag stops the mirroring but neither the making of the set nor the legacy
    // blend key.
    data.mFlags.Set(eMaterialDataFlag_NoRuntimeProperties);
    data.mRuntimeProperties.PushBack({Symbol("Material - Diffuse"), Symbol("Diffuse")});
    set.SetKeyValue(kMaterialPropMaterialData, data);
    K7MaterialData* own = GetMaterialData(&set);
    Loaded(*own, &set);
    own->EnsureRuntimeProperties();
    PropertySet* runtime = own->mhRuntimeProperties.GetObject();
    ASSERT_NE(runtime, nullptr);
    EXPECT_EQ(runtime->GetKeyCount(), 1);
    EXPECT_TRUE(runtime->ExistKey(Symbol("Runtime Blend")));
}

TEST_F(MaterialDataTest, DestructionReleasesAndRemovesTheRuntimeSet) {
    // The address is taken outside the block, because the runtime set is looked up once more after
    // the material that named it has been destroyed.
    const ResourceAddress address = SaveLoadManager::GetRuntimeAddress(Symbol("gone_runtime.prop"));
    {
        PropertySet set;
        K7MaterialData data;
        data.mRuntimePropertiesName = Symbol("gone_runtime.prop");
        set.SetKeyValue(kMaterialPropMaterialData, data);
        K7MaterialData* own = GetMaterialData(&set);
        Loaded(*own, &set);
        own->EnsureRuntimeProperties();
        EXPECT_TRUE(HandleObjectTable::Contains(address));
        // A copy shares the set with a lock of its own and keeps it alive.
        {
            // The copy is destroyed at the end of this inner block, which must release just its
            // own hold. If it removed the set from the table, the material would lose it while
            // still in use.
            K7MaterialData copy(*own);
            EXPECT_EQ(copy.mhRuntimeProperties.GetObject(), own->mhRuntimeProperties.GetObject());
            EXPECT_TRUE(copy.mRuntimeFlags.Test(eMaterialDataRuntime_PropertiesCreated));
            EXPECT_EQ(copy.mpPropertySet, &set);
        }
        EXPECT_TRUE(HandleObjectTable::Contains(address));
        // The original still reaches its set, so dropping the copy had no effect on it. Leaving
        // the outer block then destroys the last holder, and the address must be free.
        EXPECT_NE(own->mhRuntimeProperties.GetObject(), nullptr);
    }
    EXPECT_FALSE(HandleObjectTable::Contains(address));
}

TEST_F(MaterialDataTest, MaterialDataListedAsARuntimePropertyIsNotMirrored) {
    const ResourceAddress address = SaveLoadManager::GetRuntimeAddress(Symbol("self_runtime.prop"));
    {
        PropertySet set;
        set.SetKeyValue(Symbol("Material - Diffuse"), 0.5f);
        K7MaterialData data;
        data.mMaterialName = Symbol("self");
        data.mRuntimePropertiesName = Symbol("self_runtime.prop");
        // Mirroring this entry would put a copy of the material data into the runtime set. A copy
        // of the data holds the runtime set, so the set would then hold itself and stay alive
        // after the material.
        std::vector<K7MaterialRuntimeProperty> list = {{kMaterialPropMaterialData, Symbol("Data Copy")},
                                                       {Symbol("Material - Diffuse"), Symbol("Diffuse")}};
        std::sort(list.begin(), list.end(),
                  [](const auto& x, const auto& y) { return x.mName.GetCRC() < y.mName.GetCRC(); });
        for (const auto& p : list) data.mRuntimeProperties.PushBack(p);
        set.SetKeyValue(kMaterialPropMaterialData, data);
        K7MaterialData* own = GetMaterialData(&set);
        Loaded(*own, &set);
        own->EnsureRuntimeProperties();
        PropertySet* runtime = own->mhRuntimeProperties.GetObject();
        ASSERT_NE(runtime, nullptr);
        // The entry is skipped on its own: Diffuse, from the same list, is still mirrored.
        EXPECT_FALSE(runtime->ExistKey(Symbol("Data Copy")));
        EXPECT_TRUE(runtime->ExistKey(Symbol("Diffuse")));
    }
    // Nothing holds the runtime set once the material has gone.
    EXPECT_FALSE(HandleObjectTable::Contains(address));
}

TEST_F(MaterialDataTest, DestructionRemovesItsCallbacksAndACopyOutlivesItsSet) {
    auto* set = new PropertySet();
    K7MaterialData data;
    set->SetKeyValue(kMaterialPropMaterialData, data);
    K7MaterialData* own = GetMaterialData(set);
    Loaded(*own, set);
    std::vector<std::string> log;
    // The last argument ties this callback to the data, and the next one has no such tie. Both
    // watch the same key, so the count left afterwards shows which kind was removed.
    set->AddKeyCallback(Symbol("watched"), new propset_test::LogCallback("owned", &log, {}, own));
    set->AddKeyCallback(Symbol("watched"), new propset_test::LogCallback("other", &log));
    auto copy = std::make_unique<K7MaterialData>(*own);
    // The copy keeps the pointer to the set but starts with no change callbacks and an instance
    // count of 0, since those belong to the original.
    EXPECT_EQ(copy->mpPropertySet, set);
    EXPECT_TRUE(copy->mChangeCallbacks.IsEmpty());
    EXPECT_EQ(copy->mInstanceCount, 0);
    // The set and the data in it go first; the copy's destruction touches no set.
    set->RemoveKey(kMaterialPropMaterialData);
    // Removing the key destroyed the data, so `own` must not be used from here on. The one
    // callback left is the untied one.
    EXPECT_EQ(set->GetNumKeyCallbacks(Symbol("watched")), 1);
    delete set;
    copy.reset();
}

TEST_F(MaterialDataTest, AParentLoopEndsTheSearches) {
    // Two sets that list each other: the second names the first before it exists.
    std::vector<MaterialSetFile> files = BuildSets(R"({"sets": [{"file": "loop_b.prop", "parents": ["loop_a.prop"]}]})");
    ASSERT_EQ(files.size(), 1u);
    // Reading loop_b while loop_a does not exist leaves it with a parent known just by name. Once
    // both are in the table that name leads to a, which has b as its parent, and the loop is
    // closed.
    PropertySet* b = ReadPropertySetBytes(files[0].mBytes);
    ASSERT_NE(b, nullptr);
    Handle<PropertySet> hB;
    HandleObjectTable::AddObject(hB, ResourceAddress(Symbol("loop_b.prop")), b, GetMetaClassDescription<PropertySet>());
    auto* a = new PropertySet();
    ASSERT_TRUE(a->AddParent(hB));
    Handle<PropertySet> hA;
    HandleObjectTable::AddObject(hA, ResourceAddress(Symbol("loop_a.prop")), a, GetMetaClassDescription<PropertySet>());
    ASSERT_EQ(b->GetNumParents(), 1);
    // If the parent handle does not resolve to `a` there is no loop, and the checks below would
    // pass without testing anything, so the test is skipped.
    if (b->GetParentList().front().mhParent.GetObject() != a) GTEST_SKIP() << "the table keeps the failed load";
    K7MaterialData data;
    data.mRuntimeProperties.PushBack({Symbol("k"), Symbol()});
    a->SetKeyValue(Symbol("not data"), 1);
    // Neither set has material data yet, so the search goes round the loop and has to end with
    // null by itself.
    EXPECT_EQ(FindMaterialData(a, kMaterialPropMaterialData, true), nullptr);
    EXPECT_EQ(FindMaterialData(b, kMaterialPropMaterialData, true), nullptr);
    a->SetKeyValue(kMaterialPropMaterialData, data);
    K7MaterialData* own = GetMaterialData(a);
    Loaded(*own, a);
    // Starting at b, the data is one step away in its parent a, so stopping at a loop does not
    // stop an ordinary parent search.
    EXPECT_EQ(FindMaterialData(b, kMaterialPropMaterialData, true), own);
    EXPECT_TRUE(own->GetRuntimeName(Symbol("elsewhere"), true).IsEmpty());
    PropertySet runtime;
    std::vector<Symbol> seen;
    K7MaterialData::CollectRuntimeProperties(&runtime, own, &seen, own);
    // "k" is noted once although the walk can come back to a. It is noted even with an empty
    // runtime name and no such key on the set, because the seen list holds the listed names and
    // not the runtime keys made.
    EXPECT_EQ(seen.size(), 1u);
    // The loop is opened before the handles are cleared, as two sets that hold each other would
    // otherwise keep one another alive.
    a->RemoveParent(hB);
    hA.Clear();
    hB.Clear();
}

TEST_F(MaterialDataTest, FullyRoughByQualityKey) {
    struct Case {
        int32_t value, key;
        bool rough;
    };
    // For keys 0 to 2 the material is rough when value plus key reaches 3: value 2 is smooth at
    // key 0 and rough at key 1, value 1 needs key 2, and value 3 is rough at all three. Key 3
    // gives false even for value 3.
    const Case cases[] = {{3, 0, true}, {2, 0, false}, {2, 1, true}, {1, 1, false}, {1, 2, true},
                          {0, 2, false}, {3, 2, true}, {3, 3, false}, {0, 0, false}};
    for (const Case& c : cases) EXPECT_EQ(IsMaterialFullyRough(c.value, c.key), c.rough) << c.value << " " << c.key;
}
