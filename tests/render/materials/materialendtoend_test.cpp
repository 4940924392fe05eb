// Materials end to end: k7material-build writes a mesh material, a decal
// material and the decal module into a folder, qvarch-pack packs the folder,
// the archive is mounted, and both materials load by name with their data,
// compiled data, nested material and runtime property set.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "gameengine/core/math/color.h"
#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/core/handles/resourceaddress.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/meta/system/types/metamath.h"
#include "gameengine/render/gfx/k7renderstateblock.h"
#include "gameengine/resource/tree/resourcelocation.h"
#include "gameengine/resource/archives/resourcelocationqvarchive.h"
#include "gameengine/resource/bundles/runtimeproperties.h"
#include "render/materialtest.h"
#include "stream/resourcetest.h"
#include "support/unloadeverything.h"

namespace materialendtoend_test {

using namespace materialtest;

// Drives one JSON description of three property sets through two command line tools and back into
// live objects, then compares what was loaded with what was written. The fixture starts the engine
// pieces, and BuildPackAndMount carries the data from text to loose files, to an archive, to a
// child of the root location. The test then asks for sets by name alone and follows them into
// compiled data, passes, the nested material and the runtime sets. Most expected numbers below are
// read off this text, so the two have to change together.
constexpr char kMaterials[] = R"({"sets": [
  {"file": "module_decal_material.prop", "keys": {"Decal Fade": 1.0}},
  {"file": "mesh_stone.prop",
   "keys": {"Material - Blend Mode": {"type": "BlendMode", "value": "Alpha Test"},
            "Material - Light Model": {"type": "EnumK7MaterialLightModelType", "value": "eMaterialLightModel_PBS"},
            "Material - LOD Fully Rough": {"type": "EnumK7MaterialLODFullyRough", "value": "eMaterialFullyRough_OnLowQuality"},
            "Material - Double Sided Normals": true,
            "Material - Gloss Exponent": 12.5,
            "Material - Diffuse Color": {"type": "Color", "value": [0.5, 0.25, 0.125, 1]}},
   "material": {
     "domain": "Mesh",
     "runtimeProperties": [{"name": "Material - Diffuse Color", "runtimeName": "Stone Diffuse"},
                           {"name": "Material - Gloss Exponent", "runtimeName": "Stone Gloss"}],
     "compiled": [
       {"quality": 0, "variant": 1,
        "parameters": [{"name": "Material - Gloss Exponent", "propertyType": "GlossExponent", "valueType": "float", "scalarOffset": 0}],
        "passes": [{"pass": "Main", "blendMode": "AlphaTest", "crc": "0x1111"}]},
       {"quality": 1, "variant": 1,
        "parameters": [{"name": "Material - Gloss Exponent", "propertyType": "GlossExponent", "valueType": "float", "scalarOffset": 0, "flags": 2},
                       {"name": "Material - Diffuse Color", "valueType": "float3", "scalarOffset": 4, "flags": 1}],
        "preShaders": [{"valueType": "float", "scalarOffset": 8, "program": ["input 0", "const 2", "mul"]}],
        "passes": [{"pass": "Main", "blendMode": "AlphaTest", "crc": "0x2222000000000001"},
                   {"pass": "ShadowMap", "blendMode": "AlphaTest", "crc": "0x2222000000000002"}],
        "channels": ["DiffuseColor", "Gloss"], "shaderInputs": ["TexCoord0"],
        "parameterBufferSizes": [12, 0], "preShaderBufferSize": 1},
       {"quality": 2, "variant": 1, "passes": [{"pass": "Main", "blendMode": "AlphaTest", "crc": "0x3333"}]}]}},
  {"file": "decal_moss.prop", "parents": ["module_decal_material.prop"],
   "keys": {"Material - Blend Mode": {"type": "BlendMode", "value": "Alpha"}},
   "material": {
     "domain": "Decal", "legacyBlendModeRuntime": "Moss Blend",
     "compiled": [
       {"quality": 1, "variant": 1, "nestedMaterials": ["mesh_stone.prop"],
        "parameters": [{"name": "Material - Gloss Exponent", "propertyType": "GlossExponent", "valueType": "float", "scalarOffset": 0, "nestedMaterial": 0}],
        "passes": [{"pass": "DecalGBuffer", "blendMode": "AlphaBlend", "crc": "0xdeca100000000015"},
                   {"pass": "DecalEmissive", "blendMode": "AlphaBlend", "crc": "0xdeca100000000016"}]}]}}
]})";

// The address holds a bare name and no location, so resolving it depends on the archive being
// mounted under the root location. The test checks afterwards which location supplied the object.
Handle<PropertySet> Named(const char* name) {
    return Handle<PropertySet>(ResourceAddress(Symbol(name)), GetMetaClassDescription<PropertySet>());
}

// std::system returns a wait status, not an exit code: on Linux a tool exiting with 2 gives 512,
// which WEXITSTATUS turns back into 2. Anything but a normal exit becomes -1, which no exit code
// can equal. Only standard output is dropped, so a tool's error messages still reach the test log.
int RunCommand(const std::string& command) {
    const int status = std::system((command + " > /dev/null").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// SetUp leaves an engine with no materials in it. Mounting is a separate step because it can fail
// with fatal assertions, which the test has to notice for itself.
class MaterialEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        restest::InitializeMemory();
        ::Thread::InitMainThread();
        InitializeAddressInterning();
        ResourceCreateRootLocation();
        // Start-up's registration: every area's catalogue, so that reading
        // finds the render types the stored sets name.
        Meta::InstallAreaCatalogues();
        Meta::RegisterEngineTypes();
        // This scope has to outlive whatever the test loads, so TearDown resets it only after
        // unloading everything.
        mTable = std::make_unique<propset_test::HandleTableScope>();
        InitializeMaterialTables();
    }
    void TearDown() override {
        // The fixture lets go in reverse order of creation: first the archive, which was created
        // over a stream from the packs location, then that location. After this its own pointers
        // hold nothing while the rest is unloaded.
        mArchive.Clear();
        mPacksLocation.Clear();
        PropertySet::FlushPendingCallbacks();
        testsupport::UnloadEverything();  // what the tests loaded or filed
        mTable.reset();
        // The root location was created before the handle table scope, so it is shut down after
        // that scope is gone.
        ResourceShutdownLocations();
    }

    // The tool writes the materials, qvarch-pack packs them, the archive is mounted.
    void BuildPackAndMount() {
        mSource.Write("materials.json", kMaterials);
        const std::string folder = mSource.File("materials");
        // The single quotes keep a path with spaces as one shell argument. A failed ASSERT returns
        // from this helper only, not from the test that called it.
        ASSERT_EQ(RunCommand(std::string("'") + QV_MATERIAL_BUILD + "' '" + mSource.File("materials.json") + "' '" + folder + "'"),
                  0);
        const std::string archive = mPacks.File("Materials.qvarch2");
        ASSERT_EQ(RunCommand(std::string("'") + QV_QVARCH_PACK + "' '" + folder + "' '" + archive + "'"), 0);
        mPacksLocation = ResourceConcreteLocation_Directory::CreateForPath(Symbol("<Packs>/"), mPacks.Folder(), false);
        ASSERT_TRUE(mPacksLocation);
        // The stream is opened by name through the directory location, so the archive is read by
        // way of the engine's own resource code and not from a plain file path.
        Ptr<DataStream> file = mPacksLocation->OpenStream(Symbol("Materials.qvarch2"), kResourceStreamRead, 0);
        ASSERT_TRUE(file);
        mArchive = ResourceLocation_QVArchive::Create(Symbol("<Materials>/"), file, 0, ResourceAddress());
        ASSERT_TRUE(mArchive);
        ASSERT_TRUE(ResourceLocation_QVArchive::GetArchive(mArchive.get()));
        // Until this call the archive can be queried only through mArchive. Being a child of the
        // root location is what lets a handle made from a bare name reach it.
        ResourceGetRootLocation()->AddChild(Symbol("materials"), 0, mArchive.get());
    }

    // Members are destroyed in reverse order, so the temporary folders outlast the locations
    // declared after them. The archive goes into a folder of its own, apart from the files it is
    // packed from.
    restest::TempFolder mSource, mPacks;
    Ptr<ResourceConcreteLocation> mPacksLocation, mArchive;
    std::unique_ptr<propset_test::HandleTableScope> mTable;
};

}  // namespace materialendtoend_test

using namespace materialendtoend_test;

TEST_F(MaterialEndToEnd, PackedMaterialsLoadByNameWithTheirCompiledData) {
    // Without this wrapper a fatal failure in the helper would only end the helper, and the test
    // would go on to use a null mArchive.
    ASSERT_NO_FATAL_FAILURE(BuildPackAndMount());
    for (const char* name : {"mesh_stone.prop", "decal_moss.prop", "module_decal_material.prop"})
        EXPECT_TRUE(mArchive->HasResource(Symbol(name))) << name;

    // The mesh material.
    Handle<PropertySet> stone = Named("mesh_stone.prop");
    PropertySet* stoneSet = stone.GetObject();
    ASSERT_NE(stoneSet, nullptr);
    EXPECT_EQ(stone.GetObjectInfo()->GetLocationAddress(), mArchive->GetAddress());
    K7MaterialData* mesh = FindMaterialData(stoneSet, kMaterialPropMaterialData, true);
    ASSERT_NE(mesh, nullptr);
    // The lookup by key and the lookup by handle must reach the same object, not two equal copies.
    EXPECT_EQ(GetMaterialDataFromPropertySet(stone), mesh);
    EXPECT_EQ(mesh->mpPropertySet, stoneSet);
    EXPECT_EQ(mesh->mMaterialName, Symbol("mesh_stone"));
    EXPECT_EQ(mesh->mDomain, eMaterialDomain_Mesh);
    // The JSON gives no version, so the 3 does not come from kMaterials.
    EXPECT_EQ(mesh->mVersion, 3);
    EXPECT_EQ(mesh->mBlendMode, BlendMode::eAlphaTest);
    // 7 is the number of eMaterialLightModel_PBS, and the 2 on the next line that of
    // eMaterialFullyRough_OnLowQuality.
    EXPECT_EQ(mesh->mLightModel, 7);
    EXPECT_EQ(mesh->mLODFullyRough, 2);
    // Masked, so that other flags set on the material do not affect the check.
    EXPECT_EQ(mesh->mFlags.mFlags & eMaterialDataFlag_DoubleSidedNormals, uint32_t(eMaterialDataFlag_DoubleSidedNormals));
    EXPECT_EQ(GetMaterialDomainFromModule(stoneSet), eMaterialModule_Mesh);
    // Render qualities 0, 1 to 3 and 4 choose the three compiled data.
    const uint64_t mainCrcs[] = {0x1111, 0x2222000000000001ull, 0x2222000000000001ull, 0x2222000000000001ull, 0x3333};
    // The render quality indexes mainCrcs and is also turned into the key of a compiled block.
    // Quality 3, for example, maps to the block with "quality": 1, whose Main pass has the crc
    // 0x2222000000000001.
    for (int32_t quality = 0; quality <= 4; ++quality) {
        SCOPED_TRACE(quality);
        K7MaterialCompiledData* compiled = mesh->SelectCompiledData(MaterialQualityKeyForRenderQuality(quality), 1);
        ASSERT_NE(compiled, nullptr);
        const K7MaterialPassData* main = compiled->FindPass(0, eMaterialBlendMode_AlphaTest);
        ASSERT_NE(main, nullptr);
        EXPECT_EQ(main->mMaterialCrc, mainCrcs[quality]);
        // The blocks are all stored with variant 1, so asking for variant 0 must give null and not
        // the nearest match.
        EXPECT_EQ(mesh->SelectCompiledData(MaterialQualityKeyForRenderQuality(quality), 0), nullptr);
    }
    // Here 1 is the stored quality key itself, not a render quality that still has to be mapped.
    K7MaterialCompiledData* medium = mesh->SelectCompiledData(1, 1);
    ASSERT_NE(medium, nullptr);
    EXPECT_EQ(medium->mParameters.GetSize(), 2);
    // GlossExponent is the only property type this block names. Its slot, 0, leads to the first
    // parameter; the diffuse colour has no property type and is reached by name.
    EXPECT_EQ(medium->mParameterIndexForProperty[0], 0);
    // 6 is the number of the ShadowMap pass, and the same number is its bit in mMaterialPasses
    // below.
    EXPECT_EQ(medium->FindPass(6)->mMaterialCrc, 0x2222000000000002ull);
    EXPECT_TRUE(medium->mMaterialChannels.Test(GetChannelIndexByName("Gloss")));
    EXPECT_TRUE(medium->mMaterialPasses.Test(6));
    EXPECT_EQ(medium->mParameterBufferScalarSize[0], 12u);
    ASSERT_EQ(medium->mPreShaders.GetSize(), 1);
    // 9 is the size of the encoded program, neither its three steps nor the preShaderBufferSize of
    // 1 in the JSON.
    EXPECT_EQ(medium->mPreShaderBuffer.GetSize(), 9);

    // The decal material: its module parent comes from the archive too.
    Handle<PropertySet> moss = Named("decal_moss.prop");
    PropertySet* mossSet = moss.GetObject();
    ASSERT_NE(mossSet, nullptr);
    EXPECT_EQ(GetMaterialDomainFromModule(mossSet), eMaterialModule_Decal);
    // The key is written only in module_decal_material.prop, so finding it through the decal
    // proves that the parent was resolved.
    ASSERT_NE(mossSet->GetKeyValue<float>(Symbol("Decal Fade")), nullptr);
    K7MaterialData* decal = FindMaterialData(mossSet, kMaterialPropMaterialData, true);
    ASSERT_NE(decal, nullptr);
    EXPECT_EQ(decal->mDomain, eMaterialDomain_Decal);
    EXPECT_EQ(decal->mBlendMode, BlendMode::eAlpha);
    // The decal sets no light model, which leaves -1, the number of eMaterialLightModel_Default.
    EXPECT_EQ(decal->mLightModel, -1);
    // Render quality 2 maps to key 1, the only quality the decal was compiled for.
    K7MaterialCompiledData* decalCompiled = decal->SelectCompiledData(MaterialQualityKeyForRenderQuality(2), 1);
    ASSERT_NE(decalCompiled, nullptr);
    EXPECT_EQ(decalCompiled->FindPass(15, eMaterialBlendMode_AlphaBlend)->mMaterialCrc, 0xdeca100000000015ull);
    EXPECT_EQ(decalCompiled->FindPass(16)->mMaterialCrc, 0xdeca100000000016ull);
    EXPECT_EQ(MaterialPassTable::Get(decalCompiled->mPasses[0].mPassType).mEffectType, 5);
    // With no block for quality 0 the answer is null; selection does not fall back to the block
    // for quality 1.
    EXPECT_EQ(decal->SelectCompiledData(0, 1), nullptr);
    // Its nested material is the mesh material, found through its handle.
    ASSERT_EQ(decalCompiled->mNestedMaterials.GetSize(), 1);
    // Comparing pointers shows that the nested handle leads to the mesh material already loaded,
    // not to a second copy.
    EXPECT_EQ(GetMaterialDataFromPropertySet(decalCompiled->mNestedMaterials[0].mhMaterial), mesh);

    // The runtime property sets appear at their cache addresses.
    mesh->EnsureRuntimeProperties();
    Handle<PropertySet> found;
    HandleObjectTable::FindHandle(found, SaveLoadManager::GetRuntimeAddress(Symbol("mesh_stone_runtime.prop")));
    PropertySet* runtime = found.GetObject();
    ASSERT_NE(runtime, nullptr);
    EXPECT_EQ(runtime, mesh->mhRuntimeProperties.GetObject());
    EXPECT_EQ(found.GetObjectInfo()->GetResourceAddress().GetKind(), eResourceAddress_Cache);
    ASSERT_NE(runtime->GetKeyValue<Color>(Symbol("Stone Diffuse")), nullptr);
    // Green is the second component of the stored [0.5, 0.25, 0.125, 1], now found under its
    // runtime name. The values compare exactly because a float holds 0.25 and 12.5 without
    // rounding.
    EXPECT_EQ(runtime->GetKeyValue<Color>(Symbol("Stone Diffuse"))->g, 0.25f);
    EXPECT_EQ(*runtime->GetKeyValue<float>(Symbol("Stone Gloss")), 12.5f);
    EXPECT_EQ(mesh->GetRuntimeName(Symbol("Material - Gloss Exponent"), true), Symbol("Stone Gloss"));

    decal->EnsureRuntimeProperties();
    Handle<PropertySet> decalRuntime;
    HandleObjectTable::FindHandle(decalRuntime, SaveLoadManager::GetRuntimeAddress(Symbol("decal_moss_runtime.prop")));
    ASSERT_NE(decalRuntime.GetObject(), nullptr);
    ASSERT_NE(decalRuntime.GetObject()->GetKeyValue<BlendMode>(Symbol("Moss Blend")), nullptr);
    // legacyBlendModeRuntime supplies only the name of the key. Its value is -1, although the
    // decal's own blend mode is Alpha.
    EXPECT_EQ(decalRuntime.GetObject()->GetKeyValue<BlendMode>(Symbol("Moss Blend"))->mVal, -1);
    found.Clear();
    decalRuntime.Clear();
}
