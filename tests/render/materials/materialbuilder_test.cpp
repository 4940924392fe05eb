// The material builder: pre-shader programs between text and bytes, sets
// made from JSON descriptions (keys of each kind, parents, material data with
// compiled data), the faults it reports, the listing, and the tool itself.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gameengine/app/shell/input/inputstandins.h"
#include "gameengine/core/math/color.h"
#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/core/math/vector.h"
#include "gameengine/meta/records/enumcatalogue.h"
#include "gameengine/meta/system/handles/metahandle.h"
#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/system/types/metamath.h"
#include "gameengine/render/gfx/k7renderstateblock.h"
#include "gameengine/render/materials/k7materialpreshadercode.h"
#include "render/materialtest.h"
#include "stream/resourcetest.h"
#include "support/memorymetastream.h"

namespace materialbuilder_test {

using namespace materialtest;
using golden::Bytes;
using golden::Join;
// Checks the builder by exact results: program text against bytes and back, JSON descriptions
// against the sets loaded from them, and faulty input against the message that names its place. A
// description goes through LoadSet or BuildSets to a PropertySet, whose material data holds the
// compiled entries and their pre-shader programs. The helpers here assemble a program in one call
// and run the command-line tool as a separate process, so its exit status and output are tested as
// a caller sees them. The last test sends the demo's own descriptions down the same path.
Bytes F(float value) { return golden::F32(value); }

// Assembles lines that are expected to be valid. It uses EXPECT because gtest's ASSERT macros
// return without a value and so cannot stand in a function that returns Bytes; after a fault the
// caller still gets whatever out holds.
Bytes Assemble(const std::vector<std::string>& lines) {
    Bytes out;
    std::string error;
    EXPECT_TRUE(AssemblePreShader(lines, &out, &error)) << error;
    return out;
}

// Runs the tool; its exit status and what it printed on both streams.
int RunTool(const std::string& arguments, std::string* output) {
    // The arguments go to the shell as they are, so callers put their own quotes around paths. The
    // redirection at the end matters because popen hands back standard output alone, and the tests
    // also look for fault messages.
    const std::string command = std::string("'") + QV_MATERIAL_BUILD + "' " + arguments + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    // -1 cannot be mistaken for one of the statuses the tests expect from the tool, which are 0, 1
    // and 2.
    if (!pipe) return -1;
    char buffer[4096];
    size_t n;
    // Callers reuse one string for several runs; clearing it keeps text of an earlier run from
    // satisfying a later search.
    output->clear();
    while ((n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0) output->append(buffer, n);
    // pclose gives a wait status, not an exit code. WEXITSTATUS has a meaning only after a normal
    // exit, so a tool killed by a signal is reported as -1.
    const int status = ::pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Tests that build or read property sets run in the environment of MaterialTest. The PreShaderCode
// tests work on text and bytes alone and use plain TEST.
class MaterialBuilderTest : public MaterialTest {};

}  // namespace materialbuilder_test

using namespace materialbuilder_test;

// Compares whole programs byte for byte. An opcode takes one byte, a float operand four, and an
// input index or selector one. A program that does not close itself gets the end opcode, 1, added:
// "const 2.0", "const 3", "pow" becomes 2 and four bytes, 2 and four bytes, 24, then 1.
TEST(PreShaderCode, ProgramsAssembleToTheirBytes) {
    struct Case {
        std::vector<std::string> lines;
        Bytes bytes;
    };
    // The empty program still yields an end byte, while "end" and "stop" get no second one.
    // Selectors x, y, z, w, zero and none become 1 to 6, and a selector written as a number is
    // stored unchanged, even 9. The -0 case works because bytes are compared: as floats, 0 and -0
    // would be equal.
    const Case cases[] = {
        {{"const 2.0", "const 3", "pow"}, Join({{2}, F(2.0f), {2}, F(3.0f), {24, 1}})},
        {{}, {1}},
        {{"end"}, {1}},
        {{"stop"}, {53}},
        {{"external", "splatx", "pass", "end"}, {35, 30, 60, 1}},
        {{"const2 1 -2", "const3 0.5 1e3 -0", "const4 1 2 3 4"},
         Join({{3}, F(1), F(-2), {4}, F(0.5f), F(1000), F(-0.0f), {5}, F(1), F(2), F(3), F(4), {1}})},
        {{"input 0", "input2 255", "input3 0x10", "input4 7"}, {6, 0, 7, 255, 8, 16, 9, 7, 1}},
        {{"input 4", "swizzle y none one one"}, {6, 4, 29, 2, 0, 6, 6, 1}},
        {{"input4 0", "swizzle x y z w", "swizzle zero 9 0 6"}, {9, 0, 29, 1, 2, 3, 4, 29, 5, 9, 0, 6, 1}},
        {{"input2 0", "transform2d 4 8"}, {7, 0, 34, 4, 8, 1}},
        {{"  mul  ", "selectge", "nop"}, {22, 59, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines.empty() ? "(empty)" : c.lines.front());
        // The byte 0xEE stands for a program already in the buffer, and the comparison below
        // starts one past it.
        Bytes out = {0xEE};
        std::string error;
        ASSERT_TRUE(AssemblePreShader(c.lines, &out, &error)) << error;
        EXPECT_EQ(Bytes(out.begin() + 1, out.end()), c.bytes);
        EXPECT_EQ(out.front(), 0xEE);  // appended after what was there
    }
}

TEST(PreShaderCode, FaultsNameTheLineAndLeaveTheBytes) {
    struct Case {
        std::vector<std::string> lines;
        const char* fault;
    };
    // The number cases sit just past what is accepted: 1e99 is a valid number but overflows a
    // float, and 256 is one more than an input's byte can hold. Opcode names are case-sensitive,
    // so "MUL" is unknown although "mul" assembles.
    const Case cases[] = {
        {{"const 1", "frobnicate"}, "line 2 \"frobnicate\": unknown opcode"},
        {{""}, "no opcode"},
        {{"const"}, "takes 1 operand(s)"},
        {{"add 1"}, "takes 0 operand(s)"},
        {{"const2 1"}, "takes 2 operand(s)"},
        {{"const one"}, "\"one\" is not a float"},
        {{"const 1e99"}, "\"1e99\" is not a float"},
        {{"input 256"}, "\"256\" is not an input 0..255"},
        {{"input -1"}, "\"-1\" is not an input 0..255"},
        {{"input x"}, "is not an input"},
        {{"swizzle x y z q"}, "\"q\" is not a selector"},
        {{"transform2d 1"}, "takes 2 operand(s)"},
        {{"MUL"}, "unknown opcode"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        // In the first case "const 1" is good and its bytes must not show up after this 7 when the
        // second line fails.
        Bytes out = {7};
        std::string error;
        EXPECT_FALSE(AssemblePreShader(c.lines, &out, &error));
        EXPECT_NE(error.find(c.fault), std::string::npos) << error;
        EXPECT_EQ(out, Bytes{7});
    }
}

// Walks the opcode table in both directions, then takes a program through both conversions. An
// opcode added to the table needs a name that no other has, or the lookup by name would return the
// wrong code.
TEST(PreShaderCode, EveryOpcodeHasANameAndListsBack) {
    std::vector<std::string> names;
    for (int code = 0; code <= ePreShader_LastOpcode; ++code) {
        const PreShaderOpcodeInfo& info = GetPreShaderOpcodeInfo(uint8_t(code));
        ASSERT_STRNE(info.mName, "") << code;
        EXPECT_EQ(FindPreShaderOpcode(info.mName), code);
        for (const std::string& other : names) EXPECT_NE(other, info.mName);
        names.push_back(info.mName);
        // Within the table just 1, "end", and 53, "stop", end a program. Marking another opcode
        // this way would cut listings short at that point.
        EXPECT_EQ(info.mbEndsProgram, code == 1 || code == 53) << code;
    }
    // Bytes past the table have no name, count as one byte long and end the program, so a walk
    // over unknown bytes stops there instead of reading operands of unknown length.
    for (int code : {61, 100, 255}) {
        EXPECT_STREQ(GetPreShaderOpcodeInfo(uint8_t(code)).mName, "");
        EXPECT_TRUE(GetPreShaderOpcodeInfo(uint8_t(code)).mbEndsProgram);
        EXPECT_EQ(GetPreShaderInstructionSize(uint8_t(code)), 1u);
    }
    EXPECT_EQ(FindPreShaderOpcode("nosuch"), -1);
    // Pairs of opcode and total size, the opcode byte included: const4 is 1 + 4 * 4 = 17, swizzle
    // 1 + 4 selectors = 5, transform2d 1 + 2 = 3, and add, without operands, 1.
    const size_t sizes[][2] = {{2, 5}, {3, 9}, {4, 13}, {5, 17}, {6, 2}, {9, 2}, {29, 5}, {34, 3}, {20, 1}};
    for (const auto& s : sizes) EXPECT_EQ(GetPreShaderInstructionSize(uint8_t(s[0])), s[1]) << s[0];

    // Text to bytes and back.
    const std::vector<std::string> program = {"const 2", "input3 12", "swizzle y none one one", "transform2d 4 8",
                                              "lerp", "const4 1 0.5 -0.25 3", "rsqrt"};
    // The comparison is of text, so the program above must be written in the form the listing
    // uses: "const 2" comes back as it is, whereas "const 2.0" would assemble to the same bytes
    // and still differ here.
    const Bytes bytes = Assemble(program);
    std::vector<std::string> lines;
    std::string error;
    ASSERT_TRUE(DisassemblePreShader(bytes.data(), bytes.size(), 0, &lines, &error)) << error;
    std::vector<std::string> expected = program;
    // The assembler added the end opcode, and the listing shows it as a line of its own.
    expected.push_back("end");
    EXPECT_EQ(lines, expected);
    // A program that starts later, and opcodes past the table end it.
    const Bytes two = {22, 1, 20, 200};
    // Emptied so that the check below sees the second listing alone, whether the call appends or
    // replaces.
    lines.clear();
    // Starting at offset 2 skips the program "mul", "end" in front. 20 lists as "add", and 200,
    // past the table, as an end that keeps its number.
    ASSERT_TRUE(DisassemblePreShader(two.data(), two.size(), 2, &lines, &error));
    EXPECT_EQ(lines, (std::vector<std::string>{"add", "end(200)"}));
}

TEST(PreShaderCode, AProgramRunningPastTheBufferIsRefused) {
    // In order: no bytes at all, a program without an end, a const with two of its four operand
    // bytes, an input without its index, a swizzle one selector short, and a transform2d with one
    // operand. In the last, the 1 is that operand and not an end opcode, so operand bytes must be
    // skipped by size and not scanned.
    const Bytes cases[] = {{}, {22}, {2, 0, 0}, {6}, {29, 1, 2, 3}, {20, 34, 1}};
    for (const Bytes& bytes : cases) {
        std::vector<std::string> lines;
        std::string error;
        EXPECT_FALSE(DisassemblePreShader(bytes.data(), bytes.size(), 0, &lines, &error)) << bytes.size();
        EXPECT_NE(error.find("runs past the buffer's end"), std::string::npos);
    }
    std::vector<std::string> lines;
    std::string error;
    const Bytes one = {1};
    // A start equal to the size leaves nothing to read, just like the null buffer of size 0 below,
    // and both are refused rather than listed as empty programs.
    EXPECT_FALSE(DisassemblePreShader(one.data(), one.size(), 1, &lines, &error));
    EXPECT_FALSE(DisassemblePreShader(nullptr, 0, 0, &lines, &error));
}

// A bare JSON value gets its type from its shape: true is a bool, a number a float, text a String,
// and a list of two, three or four numbers a vector of that size. Other types must be named by an
// object with "type" and "value". Color is such a case, since its four bare numbers would become a
// Vector4.
TEST_F(MaterialBuilderTest, KeysOfEveryKindAreStoredWithTheirTypes) {
    std::unique_ptr<PropertySet> set = LoadSet(R"({"sets": [{"file": "keys.prop", "keys": {
        "bare bool": true, "bare float": 0.5, "bare string": "text", "bare pair": [1, 2],
        "bare triple": [1, 2, 3], "bare four": [1, 2, 3, 4],
        "int": {"type": "int", "value": -7}, "symbol": {"type": "Symbol", "value": "name"},
        "color": {"type": "Color", "value": [0.1, 0.2, 0.3, 1]},
        "vector4": {"type": "Vector4", "value": [4, 3, 2, 1]},
        "texture": {"type": "Texture", "value": "rock.d3dtx"},
        "set": {"type": "Handle<PropertySet>", "value": "other.prop"},
        "blend": {"type": "BlendMode", "value": "Multiply"},
        "blend number": {"type": "BlendMode", "value": 9},
        "light": {"type": "EnumK7MaterialLightModelType", "value": "eMaterialLightModel_Default"},
        "quality": {"type": "EnlightenModule::EnumeQuality", "value": "High"}}}]})");
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(*set->GetKeyValue<bool>(Symbol("bare bool")), true);
    EXPECT_EQ(*set->GetKeyValue<float>(Symbol("bare float")), 0.5f);
    EXPECT_EQ(*set->GetKeyValue<String>(Symbol("bare string")), String("text"));
    EXPECT_EQ(set->GetKeyValue<Vector2>(Symbol("bare pair"))->y, 2.0f);
    EXPECT_EQ(set->GetKeyValue<Vector3>(Symbol("bare triple"))->z, 3.0f);
    EXPECT_EQ(set->GetKeyValue<Vector4>(Symbol("bare four"))->w, 4.0f);
    // As a bare value -7 would follow the number rule and be stored as a float; the stated type
    // makes it an int32_t.
    EXPECT_EQ(*set->GetKeyValue<int32_t>(Symbol("int")), -7);
    EXPECT_EQ(*set->GetKeyValue<Symbol>(Symbol("symbol")), Symbol("name"));
    EXPECT_EQ(set->GetKeyValue<Color>(Symbol("color"))->g, 0.2f);
    EXPECT_EQ(set->GetKeyValue<Vector4>(Symbol("vector4"))->x, 4.0f);
    const auto* texture = set->GetKeyValue<Handle<K7Texture>>(Symbol("texture"));
    ASSERT_NE(texture, nullptr);
    // The handle is compared by resource name alone. The test supplies no texture called
    // rock.d3dtx, so a description can refer to resources that are not at hand when it is built.
    EXPECT_EQ(texture->GetObjectInfo()->GetName(), Symbol("rock.d3dtx"));
    const auto* other = set->GetKeyValue<Handle<PropertySet>>(Symbol("set"));
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->GetObjectInfo()->GetName(), Symbol("other.prop"));
    // The stored type is checked apart from the value, because an enum kept as a plain integer
    // could hold the same number and still not be found as a BlendMode.
    EXPECT_EQ(set->GetKeyType(Symbol("blend")), GetMetaClassDescription<BlendMode>());
    EXPECT_EQ(set->GetKeyValue<BlendMode>(Symbol("blend"))->mVal, BlendMode::eMultiply);
    // An enum value given as a number is taken as it stands, without a lookup by name.
    EXPECT_EQ(set->GetKeyValue<BlendMode>(Symbol("blend number"))->mVal, 9);
    EXPECT_EQ(set->GetKeyType(Symbol("light")), GetMetaClassDescription<EnumK7MaterialLightModelType>());
    // The default light model is -1, so enum values must stay signed on their way through the
    // builder.
    EXPECT_EQ(set->GetKeyValue<EnumK7MaterialLightModelType>(Symbol("light"))->mVal, -1);
    EXPECT_EQ(set->GetKeyValue<EnlightenModuleEnums::EnumeQuality>(Symbol("quality"))->mVal, 3);
    // A plain set holds no material data.
    EXPECT_EQ(FindMaterialData(set.get(), kMaterialPropMaterialData, true), nullptr);
}

// Two compiled entries share the work: the first fills nearly every list, by name in some places
// and by number in others, and the second leaves most members out to show the defaults and its own
// bit lists.
TEST_F(MaterialBuilderTest, MaterialDataFromItsDescription) {
    std::unique_ptr<PropertySet> set = LoadSet(R"({"sets": [{"file": "stone.prop",
      "parents": ["module_material.prop", "base_stone.prop"],
      "material": {
        "domain": "Decal", "flags": ["DoubleSidedNormals", "NoRuntimeProperties"],
        "legacyRenderTexture": "Render Texture", "legacyBlendModeRuntime": "Runtime Blend",
        "runtimeProperties": [{"name": "zeta", "runtimeName": "Zeta"}, {"name": "alpha", "runtimeName": "Alpha"},
                              {"name": "listed"}],
        "compiled": [
          {"quality": 1, "variant": 1, "flags": 3,
           "parameters": [{"name": "Material - Gloss Exponent", "propertyType": "GlossExponent", "valueType": "float",
                           "flags": 2, "scalarOffset": 4, "preShaderScalarOffset": 0, "nestedMaterial": 0},
                          {"name": "p2", "propertyType": 30, "valueType": 3}],
           "textures": [{"name": "Material - Toon Texture", "texture": "ramp.d3dtx", "propertyType": "Toon",
                         "textureTypes": ["PrimaryColor", "Normal", 16], "firstParam": 0, "paramCount": 1,
                         "slot": 2, "layout": 1}],
           "transforms": [{"prefix": "Diffuse", "flags": 2, "scalarOffsets": [8, 12], "preShaderScalarOffsets": [1, 5]}],
           "nestedMaterials": ["nested.prop"],
           "preShaders": [{"valueType": "float4", "flags": 2, "scalarOffset": 16, "program": ["input 0", "const 2", "mul"]},
                          {"valueType": "float2", "scalarOffset": 20, "program": ["external", "stop"]}],
           "staticParameters": [{"name": "Material - Static", "nestedMaterial": 0}],
           "textureParams": [{"paramType": 2, "valueType": "float2", "flags": 2, "scalarOffset": 24}],
           "passes": [{"pass": "DecalGBuffer", "blendMode": "AlphaBlend", "crc": "0xfedcba9876543210"},
                      {"pass": 16, "blendMode": 0, "crc": 42}],
           "channels": ["DiffuseColor", "SecondarySpecularAlbedoColor"], "shaderInputs": ["ObjectDiffuseColor", 0],
           "sceneTextures": ["Depth"], "optionalProperties": ["ToonShades"],
           "parameterBufferSizes": [28, 4], "preShaderBufferSize": 6},
          {"quality": 2, "blendModes": ["AlphaTest"], "materialPasses": ["Main"],
           "passes": [{"pass": "Glow", "blendMode": "Opaque"}]}]}}]})");
    ASSERT_NE(set, nullptr);
    std::vector<std::string> parents;
    // The parents are turned into text so that a mismatch prints readable numbers. Their order is
    // checked too and must be that of the description.
    for (const PropertySet::ParentInfo& p : set->GetParentList())
        parents.push_back(std::to_string(p.mhParent.GetObjectInfo()->GetName().GetCRC()));
    EXPECT_EQ(parents, (std::vector<std::string>{std::to_string(Symbol("module_material.prop").GetCRC()),
                                                 std::to_string(Symbol("base_stone.prop").GetCRC())}));
    K7MaterialData* data = GetMaterialData(set.get());
    ASSERT_NE(data, nullptr);
    // Both names come from the file name: "stone.prop" without its extension gives "stone", and
    // with "_runtime.prop" added it names the runtime set.
    EXPECT_EQ(data->mMaterialName, Symbol("stone"));
    EXPECT_EQ(data->mRuntimePropertiesName, Symbol("stone_runtime.prop"));
    EXPECT_EQ(data->mLegacyRenderTextureProperty, Symbol("Render Texture"));
    EXPECT_EQ(data->mLegacyBlendModeRuntimeProperty, Symbol("Runtime Blend"));
    EXPECT_EQ(data->mDomain, eMaterialDomain_Decal);
    // The description names two flags, but the mask limits the check to bit 0x4; other bits are
    // not compared.
    EXPECT_EQ(data->mFlags.mFlags & 0x4, 0x4u);
    EXPECT_EQ(data->mVersion, 3);
    ASSERT_EQ(data->mRuntimeProperties.GetSize(), 3);
    // Runtime properties are stored in ascending order of their name's CRC, not in the order of
    // the description. The strict comparison also rules out two equal names side by side.
    for (int32_t i = 1; i < 3; ++i)
        EXPECT_LT(data->mRuntimeProperties[i - 1].mName.GetCRC(), data->mRuntimeProperties[i].mName.GetCRC());
    for (const K7MaterialRuntimeProperty& p : data->mRuntimeProperties)
        if (p.mName == Symbol("listed")) {
            // A property listed without a "runtimeName" keeps an empty one; its own name is not
            // copied there.
            EXPECT_TRUE(p.mRuntimeName.IsEmpty());
        }

    ASSERT_EQ(data->mCompiledData2.GetSize(), 2);
    const K7MaterialCompiledData& c = data->mCompiledData2[0];
    EXPECT_EQ(data->SelectCompiledData(1, 1), &data->mCompiledData2[0]);
    // The variant is kept as a bit of the flags: 3 from the description, plus 0x4 for variant 1,
    // gives 0x7.
    EXPECT_EQ(c.mFlags.mFlags, 0x7u);
    ASSERT_EQ(c.mParameters.GetSize(), 2);
    EXPECT_EQ(c.mParameters[0].mName, Symbol("Material - Gloss Exponent"));
    // "GlossExponent" and "float" are looked up in their tables, where both happen to be 0. The
    // second parameter gives its property and value types directly as 30 and 3.
    EXPECT_EQ(c.mParameters[0].mPropertyType, 0);
    EXPECT_EQ(c.mParameters[0].mValueType, 0);
    EXPECT_EQ(c.mParameters[0].mFlags, 2u);
    EXPECT_EQ(c.mParameters[0].mScalarOffset, 4);
    EXPECT_EQ(c.mParameters[0].mPreShaderScalarOffset, 0);
    EXPECT_EQ(c.mParameters[0].mNestedMaterialIndex, 0);
    // An offset that is left out becomes -1, which stands for no place in the buffer. 0 could not
    // serve, as it is a valid offset: the first parameter has it as its pre-shader offset.
    EXPECT_EQ(c.mParameters[1].mScalarOffset, -1);
    // The reverse table leads from a property type to an index in mParameters: type 0 to the first
    // parameter, type 30 to the second.
    EXPECT_EQ(c.mParameterIndexForProperty[0], 0);
    EXPECT_EQ(c.mParameterIndexForProperty[30], 1);
    ASSERT_EQ(c.mTextures.GetSize(), 1);
    EXPECT_EQ(c.mTextures[0].mTextureName, Symbol("ramp.d3dtx"));
    EXPECT_EQ(c.mTextures[0].mTextureNameWithoutExtension, Symbol("ramp"));
    EXPECT_EQ(c.mTextures[0].mPropertyType, 0);
    // The list of types is folded into one mask, names and numbers alike: PrimaryColor is bit 0,
    // Normal bit 4 and the plain 16 bit 16, together 0x10011.
    EXPECT_EQ(c.mTextures[0].mTextureTypes[0], (1u << 0) | (1u << 4) | (1u << 16));
    EXPECT_EQ(c.mTextures[0].mTextureIndex, 2);
    EXPECT_EQ(c.mTextures[0].mLayout, 1);
    EXPECT_EQ(c.mTextureIndexForProperty[0], 0);
    ASSERT_EQ(c.mTransforms.GetSize(), 1);
    // Each pair in the description is split into two fields, so 8 and 12 become offsets 0 and 1.
    // The two checks take one from either pair, which would show a swap.
    EXPECT_EQ(c.mTransforms[0].mScalarOffset1, 12);
    EXPECT_EQ(c.mTransforms[0].mPreShaderScalarOffset0, 1);
    ASSERT_EQ(c.mNestedMaterials.GetSize(), 1);
    EXPECT_EQ(c.mNestedMaterials[0].mhMaterial.GetObjectInfo()->GetName(), Symbol("nested.prop"));
    // The programs lie one after the other.
    ASSERT_EQ(c.mPreShaders.GetSize(), 2);
    EXPECT_EQ(c.mPreShaders[0].mPreShaderOffset, 0);
    EXPECT_EQ(c.mPreShaders[0].mValueType, 3);
    EXPECT_EQ(c.mPreShaders[0].mScalarParameterOffset, 16);
    // The first program takes 2 bytes for the input, 5 for the const, 1 for mul and 1 for the
    // added end, so the second starts at 9. It closes itself with "stop" and gets no end byte,
    // which makes 11 bytes in total.
    EXPECT_EQ(c.mPreShaders[1].mPreShaderOffset, 9);
    const Bytes code(c.mPreShaderBuffer.GetData(), c.mPreShaderBuffer.GetData() + c.mPreShaderBuffer.GetSize());
    EXPECT_EQ(code, Join({{6, 0, 2}, F(2.0f), {22, 1, 35, 53}}));
    EXPECT_EQ(c.mStaticParameters[0].mName, Symbol("Material - Static"));
    EXPECT_EQ(c.mTextureParams[0].mParamType, 2);
    EXPECT_EQ(c.mTextureParams[0].mValueType, 1);
    ASSERT_EQ(c.mPasses.GetSize(), 2);
    EXPECT_EQ(c.mPasses[0].mPassType, 15);
    EXPECT_EQ(c.mPasses[0].mBlendMode, 2);
    // This CRC is written as text and uses the top bit of 64. Passing it through a double, with 53
    // bits of precision, would round it. The second pass shows that a small one may be a plain
    // number.
    EXPECT_EQ(c.mPasses[0].mMaterialCrc, 0xfedcba9876543210ull);
    EXPECT_EQ(c.mPasses[1].mMaterialCrc, 42u);
    // Without lists of their own, the blend-mode and pass bits are those of the passes.
    EXPECT_EQ(c.mMaterialBlendModes[0], (1u << 2) | 1u);
    // DecalGBuffer is pass 15 and the other pass is given as 16, so both bits are set. The same
    // rule gives blend-mode bits 2 and 0 above.
    EXPECT_EQ(c.mMaterialPasses[0], (1u << 15) | (1u << 16));
    EXPECT_TRUE(c.mMaterialChannels.Test(1));
    // Channel 45 and shader input 72 lie beyond the first 32 bits, so these sets span several
    // words and a bit must land in the right one.
    EXPECT_TRUE(c.mMaterialChannels.Test(45));
    EXPECT_TRUE(c.mShaderInputs.Test(72));
    EXPECT_TRUE(c.mShaderInputs.Test(0));
    // Depth is scene texture 1, hence the mask 1 << 1 = 2, while ToonShades is optional property 0
    // and gives 1.
    EXPECT_EQ(c.mSceneTextures[0], 2u);
    EXPECT_EQ(c.mOptionalPropertyTypes[0], 1u);
    EXPECT_EQ(c.mParameterBufferScalarSize[0], 28u);
    EXPECT_EQ(c.mParameterBufferScalarSize[1], 4u);
    EXPECT_EQ(c.mPreShaderParameterBufferScalarSize, 6u);
    const K7MaterialCompiledData& d = data->mCompiledData2[1];
    EXPECT_EQ(d.GetVariant(), 0);
    // Lists given in the entry win over its passes: the sole pass here is Glow with Opaque, yet
    // the masks hold AlphaTest, bit 1, and Main, bit 0. The variant and the CRC were left out and
    // read as 0.
    EXPECT_EQ(d.mMaterialBlendModes[0], 2u);
    EXPECT_EQ(d.mMaterialPasses[0], 1u);
    EXPECT_EQ(d.mPasses[0].mMaterialCrc, 0u);
}

// A child is written with handles to its parents, so the builder needs an object for each parent
// name. This test checks that such help is temporary: nothing stays registered for an unknown
// parent, and a parent that was already loaded is not left with a child.
TEST_F(MaterialBuilderTest, ParentStandInsLeaveTheHandleTableAsItWas) {
    auto* loaded = new PropertySet();
    Handle<PropertySet> hLoaded = Named("loaded_parent.prop", loaded);
    std::vector<MaterialSetFile> files =
        BuildSets(R"({"sets": [{"file": "child.prop", "parents": ["unknown_parent.prop", "loaded_parent.prop"]}]})");
    ASSERT_EQ(files.size(), 1u);
    // This must be checked before the child is read back below, since the child that is read holds
    // a handle of this very name.
    EXPECT_FALSE(HandleObjectTable::Contains(ResourceAddress(Symbol("unknown_parent.prop"))));
    // The set already loaded was the parent while the child was written.
    EXPECT_EQ(loaded->GetNumChildren(), 0);
    std::unique_ptr<PropertySet> child(ReadPropertySetBytes(files[0].mBytes));
    ASSERT_NE(child, nullptr);
    ASSERT_EQ(child->GetNumParents(), 2);
    // An unknown parent is no fault: its name is written, keeps its place as the first parent, and
    // comes back when the set is read.
    EXPECT_EQ(child->GetParentList().front().mhParent.GetObjectInfo()->GetName(), Symbol("unknown_parent.prop"));
}

// A message leads from the outside in: the set, then the key or list entry, then the fault itself.
// Cases compare a fragment, so the wording around it may change but the quoted part may not.
TEST_F(MaterialBuilderTest, FaultsNameTheSetAndThePlace) {
    struct Case {
        const char* description;
        const char* fault;
    };
    // Several cases sit next to valid input: variant 2 follows 0 and 1, channel bit 64 is past the
    // set while 45 is accepted, and quality 4294967296 is 2 to the power 32, too large for 32
    // bits. In the "muls" case the assembler's own message, with its line number, follows the
    // place that the builder adds.
    const Case cases[] = {
        {"not json", "is not JSON"},
        {R"({"materials": []})", "unknown member \"materials\""},
        {R"({"sets": {}})", "\"sets\": is not a list"},
        {R"({"sets": [{"file": "a.txt"}]})", "must name a .prop file"},
        {R"({"sets": [{"file": "x/a.prop"}]})", "must be a bare file name"},
        {R"({"sets": [{}]})", "must name a .prop file"},
        {R"({"sets": [{"file": "a.prop"}, {"file": "a.prop"}]})", "set \"a.prop\": is described twice"},
        {R"({"sets": [{"file": "a.prop", "colour": 1}]})", "unknown member \"colour\""},
        {R"({"sets": [{"file": "a.prop", "parents": [1]}]})", "parent 0: is not a set name"},
        {R"({"sets": [{"file": "a.prop", "keys": {"k": {"type": "Quaternion", "value": 1}}}]})",
         "key \"k\": \"Quaternion\" is no key type"},
        {R"({"sets": [{"file": "a.prop", "keys": {"k": {"type": "BlendMode", "value": "Blend"}}}]})",
         "\"Blend\" is no value of BlendMode"},
        {R"({"sets": [{"file": "a.prop", "keys": {"k": {"type": "int", "value": 1.5}}}]})", "is not an integer"},
        {R"({"sets": [{"file": "a.prop", "keys": {"k": {"type": "Vector3", "value": [1, 2]}}}]})",
         "is not a list of 3 numbers"},
        {R"({"sets": [{"file": "a.prop", "keys": {"k": {"type": "bool"}}}]})", "has no \"value\""},
        {R"({"sets": [{"file": "a.prop", "keys": {"k": null}}]})", "holds no value of a known kind"},
        {R"({"sets": [{"file": "a.prop", "material": {"domain": "Sky"}}]})", "\"Sky\" is no name of its table"},
        {R"({"sets": [{"file": "a.prop", "material": {"compiled": [{"variant": 2}]}}]})", "is neither 0 nor 1"},
        {R"({"sets": [{"file": "a.prop", "material": {"compiled": [{"shaders": []}]}}]})",
         "compiled data 0: unknown member \"shaders\""},
        {R"({"sets": [{"file": "a.prop", "material": {"compiled": [{"passes": [{"pass": "Mane"}]}]}}]})",
         "pass 0 \"pass\": \"Mane\" is no name of its table"},
        {R"({"sets": [{"file": "a.prop", "material": {"compiled": [{"passes": [{"crc": "0xzz"}]}]}}]})",
         "\"0xzz\" is not a CRC"},
        {R"({"sets": [{"file": "a.prop", "material": {"compiled": [{"channels": [64]}]}}]})",
         "bit 64 is outside the set"},
        {R"({"sets": [{"file": "a.prop", "material": {"compiled": [{"preShaders": [{"program": ["muls"]}]}]}}]})",
         "pre-shader 0: pre-shader line 1 \"muls\": unknown opcode"},
        {R"({"sets": [{"file": "a.prop", "material": {"runtimeProperties": [{"name": "a"}, {"name": "a"}]}}]})",
         "lists a runtime property twice"},
        {R"({"sets": [{"file": "a.prop", "material": {"compiled": [{"parameters": [{"valueType": "float5"}]}]}}]})",
         "parameter 0 \"valueType\": \"float5\" is no name of its table"},
        {R"({"sets": [{"file": "a.prop", "material": {"compiled": [{"parameterBufferSizes": [1]}]}}]})",
         "is not a list of two sizes"},
        {R"({"sets": [{"file": "a.prop", "material": {"compiled": [{"quality": 4294967296}]}}]})", "is out of range"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        // The list starts with an entry from before so that the check below can tell a cleared
        // list from one that was merely not added to. This differs from AssemblePreShader, which
        // keeps what its output held.
        std::vector<MaterialSetFile> files = {{"left", {1}}};
        std::string error;
        EXPECT_FALSE(BuildMaterialSetsFromJson(c.description, &files, &error));
        EXPECT_NE(error.find(c.fault), std::string::npos) << error;
        EXPECT_TRUE(files.empty());
    }
    // A fault in a later set takes the earlier sets back too.
    std::vector<MaterialSetFile> files;
    std::string error;
    // The second set has no usable file name to be called by, so the message gives its index,
    // counted from 0: "set 1".
    EXPECT_FALSE(BuildMaterialSetsFromJson(R"({"sets": [{"file": "good.prop"}, {"file": "bad"}]})", &files, &error));
    EXPECT_TRUE(files.empty());
    EXPECT_NE(error.find("set 1"), std::string::npos) << error;
}

// Sets store names as CRCs, so a listing can print a name only if it is given or known to the
// lister. The test lists one set twice, with and without extra names, to show both forms.
TEST_F(MaterialBuilderTest, TheListingShowsWhatTheSetHolds) {
    std::vector<MaterialSetFile> files = BuildSets(R"({"sets": [{"file": "listed.prop",
        "parents": ["module_decal_material.prop"],
        "keys": {"Material - Blend Mode": {"type": "BlendMode", "value": "Alpha"}, "weight": 0.5},
        "material": {"domain": "Decal", "runtimeProperties": [{"name": "Material - Blend Mode", "runtimeName": "shown"}],
          "compiled": [{"quality": 2, "variant": 1,
            "parameters": [{"name": "Material - Light Wrap", "propertyType": "LightWrap", "valueType": "float", "scalarOffset": 3}],
            "textures": [{"name": "tex", "texture": "t.d3dtx", "textureTypes": ["CubeMap"]}],
            "preShaders": [{"valueType": "float", "scalarOffset": 1, "program": ["input 2", "swizzle y none one one"]}],
            "passes": [{"pass": "DecalGlow", "blendMode": "AlphaTestBlend", "crc": "0xabc"}],
            "channels": ["Glow"]}]}}]})");
    ASSERT_EQ(files.size(), 1u);
    std::string listing, error;
    // These are the names the lister is told about. "Material - Blend Mode" and the parent's name
    // are not among them and are still expected as text, so it knows those by itself.
    ASSERT_TRUE(ListMaterialSet(files[0].mBytes, &listing, &error, {"listed", "listed_runtime.prop", "weight", "shown"}))
        << error;
    // The lines are searched one by one, so their order is not checked. The key "weight" and the
    // parameter are matched only in part, leaving the rest of their lines open. Flags 0x4 appear
    // although the description gives none, because variant 1 sets that bit.
    for (const char* line : {
             "parents: \"module_decal_material.prop\"\n",
             "key \"Material - Blend Mode\" BlendMode = Alpha\n",
             "key \"weight\" float = ",
             "material \"listed\": domain Decal, runtime set \"listed_runtime.prop\", flags 0x0, version 3, 1 compiled\n",
             "  runtime property \"Material - Blend Mode\" -> \"shown\"\n",
             "  compiled 0: quality 2, variant 1, flags 0x4, buffers 0 0, pre-shader inputs 0\n",
             "    blend modes: AlphaTestBlend\n",
             "    passes: DecalGlow\n",
             "    channels: Glow\n",
             "    shader inputs: -\n",
             "    parameter \"Material - Light Wrap\": property LightWrap, value float, flags 0x0, scalar 3,",
             "types CubeMap, layout 0",
             "    pre-shader float, flags 0x0, at 0, result scalar 1: input 2; swizzle y none one one; end;\n",
             "    pass DecalGlow AlphaTestBlend: crc 0xabc\n",
         })
        EXPECT_NE(listing.find(line), std::string::npos) << line << "\n" << listing;
    // Names it does not know are shown as numbers.
    std::string bare;
    ASSERT_TRUE(ListMaterialSet(files[0].mBytes, &bare, &error));
    char hex[24];
    // The prefix and 16 zero-padded digits take 18 characters and a terminator, which fits in the
    // 24. Without the padding, a CRC with leading zeros would not match the listing.
    std::snprintf(hex, sizeof(hex), "0x%016llx", static_cast<unsigned long long>(Symbol("weight").GetCRC()));
    EXPECT_NE(bare.find(std::string("key ") + hex + " float"), std::string::npos) << bare;
    // Bytes that are no set.
    for (const Bytes& bad : {Bytes{}, Bytes{1, 2, 3}, Bytes(files[0].mBytes.begin(), files[0].mBytes.begin() + 20)}) {
        // The error is emptied so that the message compared below belongs to this input. The third
        // input is the start of a valid set cut off after 20 bytes, so a good beginning alone must
        // not be accepted.
        error.clear();
        EXPECT_FALSE(ListMaterialSet(bad, &listing, &error));
        EXPECT_EQ(error, "does not read as a property set");
    }
}

// Exit statuses are part of what is tested: 0 for success, 1 for input that cannot be read or
// built, and 2 for wrong arguments.
TEST_F(MaterialBuilderTest, TheToolWritesListsAndRefuses) {
    restest::TempFolder folder;
    folder.Write("m.json", R"({"sets": [{"file": "one.prop", "material": {"domain": "Mesh",
        "compiled": [{"quality": 0, "passes": [{"pass": "Main", "crc": "0x10"}]}]}},
        {"file": "two.prop", "parents": ["one.prop"]}]})");
    std::string output;
    // The test does not make the folder "out"; the tool has to create it.
    ASSERT_EQ(RunTool("'" + folder.File("m.json") + "' '" + folder.File("out") + "'", &output), 0) << output;
    EXPECT_NE(output.find("wrote " + folder.File("out/one.prop")), std::string::npos) << output;
    EXPECT_TRUE(std::filesystem::exists(folder.File("out/two.prop")));
    // No file with the temporary suffix may remain beside the finished one.
    EXPECT_FALSE(std::filesystem::exists(folder.File("out/one.prop.tmp")));
    // The tool writes what the builder makes.
    std::vector<MaterialSetFile> files = BuildSets(folder.Read("m.json"));
    ASSERT_EQ(files.size(), 2u);
    // The same description is built in this process and compared byte for byte, so the output must
    // not depend on anything particular to a run, such as addresses or leftover memory.
    EXPECT_EQ(folder.Read("out/one.prop"), std::string(files[0].mBytes.begin(), files[0].mBytes.end()));
    EXPECT_EQ(folder.Read("out/two.prop"), std::string(files[1].mBytes.begin(), files[1].mBytes.end()));

    ASSERT_EQ(RunTool("--list '" + folder.File("out/one.prop") + "' '" + folder.File("out/two.prop") + "'", &output), 0)
        << output;
    EXPECT_NE(output.find("material \"one\": domain Mesh, runtime set \"one_runtime.prop\""), std::string::npos) << output;
    EXPECT_NE(output.find("    pass Main Opaque: crc 0x10\n"), std::string::npos) << output;
    // The parent appears as a number: the file holds just the CRC of its name, and listing
    // one.prop in the same call does not supply the text.
    EXPECT_NE(output.find(folder.File("out/two.prop") + ":\nparents: 0x"), std::string::npos) << output;

    folder.Write("bad.json", R"({"sets": [{"file": "x.prop", "keys": {"k": {"type": "Nope", "value": 1}}}]})");
    EXPECT_EQ(RunTool("'" + folder.File("bad.json") + "' '" + folder.File("bad") + "'", &output), 1);
    EXPECT_NE(output.find("k7material-build: " + folder.File("bad.json") + ": set \"x.prop\" key \"k\": \"Nope\" is no key type"),
              std::string::npos)
        << output;
    // A description that fails leaves no output folder behind, so the tool must not create it
    // before the build has succeeded.
    EXPECT_FALSE(std::filesystem::exists(folder.File("bad")));
    folder.Write("junk.prop", "MSV6 but not really");
    // A file that opens but does not parse and a file that is missing, below, both give status 1;
    // the message tells them apart.
    EXPECT_EQ(RunTool("--list '" + folder.File("junk.prop") + "'", &output), 1);
    EXPECT_NE(output.find("junk.prop: does not read as a property set"), std::string::npos) << output;
    EXPECT_EQ(RunTool("--list '" + folder.File("missing.prop") + "'", &output), 1);
    EXPECT_NE(output.find("cannot read"), std::string::npos) << output;
    EXPECT_EQ(RunTool("", &output), 2);
    EXPECT_NE(output.find("usage: k7material-build"), std::string::npos);
    // Three plain arguments are as wrong as none: building takes a description and an output
    // folder.
    EXPECT_EQ(RunTool("a b c", &output), 2);
}

// The demo's material sets and the hero's (characters/).
TEST_F(MaterialBuilderTest, TheDemoMaterialsBuildAndLoad) {
    std::vector<MaterialSetFile> files;
    for (const char* source : {"/materials/demo.materials.json", "/characters/hero.materials.json"}) {
        std::ifstream in(std::string(QV_DEMO_FOLDER) + source);
        // Checked at once, because a file that fails to open would otherwise give empty text and a
        // misleading message about JSON.
        ASSERT_TRUE(in) << QV_DEMO_FOLDER << source;
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (MaterialSetFile& file : BuildSets(text))
            files.push_back(std::move(file));
    }
    std::vector<std::string> names;
    for (const MaterialSetFile& file : files) names.push_back(file.mName);
    // The order is that of the two source files and of the sets inside them. A set added to either
    // description must be added here as well.
    EXPECT_EQ(names, (std::vector<std::string>{"module_material.prop", "module_decal_material.prop",
                                               "town_cobblestone.prop", "lantern_glass.prop",
                                               "door_moss.prop", "hero_skin.prop"}));
    // The two module sets are built but not examined further. Bit k of the mask stands for quality
    // key k: 0x7 means keys 0, 1 and 2, 0x3 the first two, and 0x2 key 1 alone.
    const struct {
        const char* name;
        int32_t domain;
        int32_t qualities;  // material quality keys with a variant-1 compiled data
    } materials[] = {{"town_cobblestone.prop", eMaterialDomain_Mesh, 0x7},
                     {"lantern_glass.prop", eMaterialDomain_Mesh, 0x3},
                     {"door_moss.prop", eMaterialDomain_Decal, 0x2},
                     {"hero_skin.prop", eMaterialDomain_Mesh, 0x7}};
    for (const auto& m : materials) {
        SCOPED_TRACE(m.name);
        const MaterialSetFile* file = nullptr;
        for (const MaterialSetFile& f : files)
            if (f.mName == m.name) file = &f;
        ASSERT_NE(file, nullptr);
        std::unique_ptr<PropertySet> set(ReadPropertySetBytes(file->mBytes));
        ASSERT_NE(set, nullptr);
        K7MaterialData* data = GetMaterialData(set.get());
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(data->mDomain, m.domain);
        for (int32_t key = 0; key < 3; ++key) {
            K7MaterialCompiledData* compiled = data->SelectCompiledData(key, 1);
            // The check works both ways: a quality that the mask leaves out must give null and not
            // a neighbouring entry. For door_moss.prop, 0x2 shifted by 0, 1 and 2 gives 0, 1 and 0
            // in the lowest bit, so only key 1 may find data.
            EXPECT_EQ(compiled != nullptr, ((m.qualities >> key) & 1) != 0) << key;
            if (!compiled) continue;
            EXPECT_FALSE(compiled->mPasses.IsEmpty());
            // Every parameter and pre-shader result lands inside a block the
            // entry binds: flag 2 picks the base block, else the main one.
            const auto expectInBound = [&](uint32_t flags, int32_t offset, int32_t valueType) {
                // A negative offset means that the value has no place in a block, so there is no
                // range to check.
                if (offset < 0) return;
                const int32_t block = (flags & 2) ? 0 : 1;
                EXPECT_NE(compiled->mFlags.mFlags & (1u << block), 0u) << key << " block " << block;
                // Offsets count scalars from 0, so a value may end exactly at the size: two
                // components at offset 26 fit a block of 28, and at 27 they would not.
                EXPECT_LE(uint32_t(offset + GetValueTypeInfo(valueType).mComponentCount),
                          compiled->mParameterBufferScalarSize[block])
                    << key << " offset " << offset;
            };
            for (const K7MaterialParameter& p : compiled->mParameters)
                expectInBound(p.mFlags, p.mScalarOffset, p.mValueType);
            // A pre-shader writes its result into the same blocks as the parameters, so it is held
            // to the same limit.
            for (const K7MaterialPreShader& p : compiled->mPreShaders)
                expectInBound(p.mFlags, p.mScalarParameterOffset, p.mValueType);
        }
    }
}
