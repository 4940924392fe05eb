// The material-set fuzz target's seeds, made here by the material builder
// (the code of k7material-build) and kept in tests/data/render/fuzzmaterial
// (run with QV_WRITE_FUZZ_SEEDS=1 to rewrite them): a mesh material with every
// kind of compiled record, a decal material with a module parent and a
// nested material, a plain module set, and sets whose keys hold other types.
#include <gtest/gtest.h>

#include <string>

#include "render/materialtest.h"
#include "support/fuzzseeds.h"

namespace materialseeds_test {

using namespace materialtest;

// The JSON below describes five sets that the builder turns into bytes, and the test compares each
// result with its committed seed, so an edit here also calls for rewritten seeds. Offsets in
// mesh.prop's first compiled record fit together: counted in floats, the float3 at 4 ends at 6,
// transforms start at 8 and 12, the float4 covers 16 to 19, and the float2 at 24 ends at 25, below
// the buffer size of 28. Its transform2d operands 1 and 5 repeat the transform's
// preShaderScalarOffsets. In lookups.prop, pass 99 and blend mode 7 lie outside their tables, and
// property types repeat.
constexpr char kSeeds[] = R"({"sets": [
  {"file": "mesh.prop", "parents": ["module_material.prop"],
   "keys": {"Material - Blend Mode": {"type": "BlendMode", "value": "Alpha Test"},
            "Material - Light Model": {"type": "EnumK7MaterialLightModelType", "value": "eMaterialLightModel_Phong"},
            "Material - Normal Space": {"type": "EnumK7MaterialNormalSpaceType", "value": "eMaterialNormalSpace_World"},
            "Material - LOD Fully Rough": {"type": "EnumK7MaterialLODFullyRough", "value": "eMaterialFullyRough_Always"},
            "Material - Double Sided Normals": true,
            "Material - Gloss Exponent": 8,
            "Material - Toon Texture": {"type": "Texture", "value": "ramp.d3dtx"},
            "Material - Diffuse Color": {"type": "Color", "value": [1, 0.5, 0.25, 1]}},
   "material": {"domain": "Mesh", "legacyBlendModeRuntime": "Blend", "legacyRenderTexture": "Render Texture",
     "runtimeProperties": [{"name": "Material - Diffuse Color", "runtimeName": "Diffuse"},
                           {"name": "Material - Gloss Exponent"}],
     "compiled": [
       {"quality": 0, "variant": 1, "flags": 3,
        "parameters": [{"name": "Material - Gloss Exponent", "propertyType": "GlossExponent", "valueType": "float",
                        "flags": 2, "scalarOffset": 0, "preShaderScalarOffset": 0},
                       {"name": "Material - Diffuse Color", "valueType": "float3", "flags": 1, "scalarOffset": 4}],
        "textures": [{"name": "Material - Toon Texture", "texture": "ramp.d3dtx", "propertyType": "Toon",
                      "textureTypes": ["PrimaryColor"], "firstParam": 0, "paramCount": 1, "slot": 0}],
        "transforms": [{"prefix": "Diffuse", "scalarOffsets": [8, 12], "preShaderScalarOffsets": [1, 5]}],
        "preShaders": [{"valueType": "float4", "scalarOffset": 16,
                        "program": ["input 0", "const 2", "pow", "swizzle x x zero one", "transform2d 1 5"]},
                       {"valueType": "float", "scalarOffset": 20, "program": ["external", "frac", "stop"]}],
        "staticParameters": [{"name": "Material - Static"}],
        "textureParams": [{"paramType": 1, "valueType": "float2", "scalarOffset": 24}],
        "passes": [{"pass": "Main", "blendMode": "AlphaTest", "crc": "0x0123456789abcdef"},
                   {"pass": "ShadowMap", "blendMode": "AlphaTest", "crc": "0x0123456789abcdf0"}],
        "channels": ["DiffuseColor", "Gloss", "Opacity"], "shaderInputs": ["TexCoord0", "Time"],
        "sceneTextures": ["Depth"], "optionalProperties": ["ToonShades"],
        "parameterBufferSizes": [28, 4], "preShaderBufferSize": 9},
       {"quality": 1, "variant": 1, "passes": [{"pass": "Main", "blendMode": "AlphaTest", "crc": 17}]},
       {"quality": 2, "variant": 0}]}},
  {"file": "decal.prop", "parents": ["module_decal_material.prop"],
   "keys": {"Material - Blend Mode": {"type": "BlendMode", "value": -1}},
   "material": {"domain": "Decal", "flags": ["NoRuntimeProperties"],
     "compiled": [{"quality": 1, "variant": 1, "nestedMaterials": ["mesh.prop"],
                   "parameters": [{"name": "Material - Gloss Exponent", "propertyType": 0, "valueType": 0, "nestedMaterial": 0}],
                   "passes": [{"pass": "DecalGBuffer", "blendMode": "AlphaBlend", "crc": "0xdeca1"}]}]}},
  {"file": "module.prop", "keys": {"Decal Fade": 1.0, "Name": "module"}},
  {"file": "wrongtypes.prop",
   "keys": {"__K7MaterialData__": {"type": "int", "value": 3},
            "Material - Light Model": {"type": "int", "value": 7},
            "Material - Double Sided Normals": 1.0}},
  {"file": "lookups.prop",
   "material": {"domain": 9, "compiled": [{"quality": 3,
     "parameters": [{"propertyType": -1}, {"propertyType": 31}, {"propertyType": 5}, {"propertyType": 5}],
     "textures": [{"propertyType": 0}, {"propertyType": -1}, {"propertyType": 0}],
     "passes": [{"pass": 99, "blendMode": 7}]}]}}
]})";

// A plain TEST has no fixture, so the body does its own setup, in the order MaterialTest::SetUp
// uses: allocators, catalogues, types, handle table, material tables.
TEST(MaterialSeeds, CommittedSeedsAreTheSetsTheBuilderMakes) {
    Memory::InitializeAllocators();
    Meta::InstallAreaCatalogues();
    Meta::RegisterEngineTypes();
    // Being a local, the handle table lives until the end of the body, so it outlasts the sets
    // read in the loop and the final flush.
    propset_test::HandleTableScope table;
    InitializeMaterialTables();
    const std::vector<MaterialSetFile> files = BuildSets(kSeeds);
    // BuildSets reports a refused description with a non-fatal EXPECT and still returns its
    // vector. Without this fatal check an empty result would skip the loop and compare no seed.
    ASSERT_EQ(files.size(), 5u);
    // The set is owned by the loop body and destroyed before the next file is read. A failed read
    // is recorded but does not stop the byte comparison, so one run reports on each of the five
    // files.
    for (const MaterialSetFile& file : files) {
        // Each reads back as a set.
        std::unique_ptr<PropertySet> set(ReadPropertySetBytes(file.mBytes));
        EXPECT_NE(set, nullptr) << file.mName;
        // The string is built from an iterator range because the stored bytes are binary: the
        // length comes from the vector, and a zero byte does not cut the data short.
        ExpectCommittedSeed("render/fuzzmaterial", file.mName.c_str(),
                            std::string(file.mBytes.begin(), file.mBytes.end()));
    }
    // The flush comes after the last set is gone and while the handle table still exists, the same
    // order as MaterialTest::TearDown, which flushes before it resets its table.
    PropertySet::FlushPendingCallbacks();
}

}  // namespace materialseeds_test
