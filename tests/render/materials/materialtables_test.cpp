// The material name tables: the rows read at run time, the conversions and
// swizzle helpers, and the empty row every accessor gives outside its table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "gameengine/app/shell/input/inputstandins.h"
#include "gameengine/core/math/color.h"
#include "gameengine/core/math/vector.h"
#include "gameengine/meta/system/handles/metahandle.h"
#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/system/types/metamath.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/render/gfx/effects/k7effectfeatures.h"
#include "gameengine/render/gfx/k7renderstateblock.h"
#include "gameengine/render/materials/k7materialtables.h"

namespace materialtables_test {

// Checks the material tables through their accessors and helper functions, comparing rows with
// literal values written out in each test. The fixture registers the engine types before it fills
// the tables, since several tests compare rows with registered type descriptions. SetUp runs
// before each test, so in one process the tables are filled repeatedly, and the last test pins
// down that a repeat moves and changes nothing. Row numbers are the shared vocabulary: a pass,
// channel or value type number in one test means the same row in another.
class MaterialTablesTest : public ::testing::Test {
protected:
    void SetUp() override {
        Meta::RegisterEngineTypes();
        InitializeMaterialTables();
    }
};

}  // namespace materialtables_test

using namespace materialtables_test;

TEST_F(MaterialTablesTest, PassesDrawWithTheirEffectTypes) {
    struct Row {
        const char* name;
        int32_t effectType;
        int32_t domain;
    };
    // The position in this array is the pass number, so reordering rows changes what is checked.
    // The array is sized by the table's count: an extra row here would not compile, and a missing
    // one would leave a null name that fails the string comparison. MayaShader's -1 is also the
    // effect type of the empty row, so -1 alone does not show that a pass number is invalid.
    const Row rows[kMaterialPassCount] = {
        {"Main", 0, 0},
        {"PreZ", 13, 0},
        {"GBuffer", 18, 0},
        {"GBufferLines", 19, 0},
        {"GBufferOutline", 22, 0},
        {"Glow", 17, 0},
        {"ShadowMap", 16, 0},
        {"Outline", 21, 0},
        {"LinearDepth", 15, 0},
        {"ProceduralLinesCS_Generate", 180, 0},
        {"ProceduralLinesCS_Rasterize", 11, 0},
        {"ProceduralLinesCS_LinearDepth", 12, 0},
        {"ParticleMain", 1, 1},
        {"ParticleGlow", 2, 1},
        {"ParticleLinearDepth", 3, 1},
        {"DecalGBuffer", 5, 2},
        {"DecalEmissive", 6, 2},
        {"DecalGlow", 7, 2},
        {"Post", 32, 3},
        {"MayaShader", -1, 4},
        {"LightBake", 212, 0},
    };
    for (int32_t i = 0; i < kMaterialPassCount; ++i) {
        SCOPED_TRACE(i);
        const K7MaterialPassInfo& pass = MaterialPassTable::Get(i);
        EXPECT_STREQ(pass.mName, rows[i].name);
        EXPECT_EQ(pass.mEffectType, rows[i].effectType);
        EXPECT_EQ(pass.mDomain, rows[i].domain);
    }
}

TEST_F(MaterialTablesTest, BlendModesExcludeFeaturesAndCarryFlags) {
    struct Row {
        const char* name;
        uint32_t excluded, flags;
    };
    // AlphaTestBlend's flags are the union of the two modes it combines, 0x100 | 0x1 = 0x101. Its
    // excluded features are not such a union: they are AlphaBlend's 0x1C1000 without the 0xC0000
    // bits, which leaves 0x101000.
    const Row rows[kMaterialBlendModeCount] = {
        {"Opaque", 0xC0000, 0}, {"AlphaTest", 0, 0x100}, {"AlphaBlend", 0x1C1000, 0x1}, {"AlphaTestBlend", 0x101000, 0x101}};
    for (int32_t i = 0; i < kMaterialBlendModeCount; ++i) {
        SCOPED_TRACE(i);
        EXPECT_STREQ(GetBlendModeInfo(i).mName, rows[i].name);
        EXPECT_EQ(GetBlendModeInfo(i).mExcludedFeatures, rows[i].excluded);
        EXPECT_EQ(GetBlendModeInfo(i).mFlags, rows[i].flags);
    }
}

TEST_F(MaterialTablesTest, ValueTypesAndTheirMetaTypes) {
    const int32_t components[] = {1, 2, 3, 4, 4};
    // Value types 3 and 4 both have four components, so the component count alone cannot tell them
    // apart. The parameter type does: the last one has none and gives -1.
    const int32_t parameterTypes[] = {3, 4, 5, 6, -1};
    for (int32_t i = 0; i < kMaterialValueTypeCount; ++i) {
        EXPECT_EQ(GetValueTypeInfo(i).mComponentCount, components[i]);
        EXPECT_EQ(GetValueTypeParameterType(i), parameterTypes[i]);
    }
    // The order is the property value type numbering, checked in both directions: index to
    // description and back. Vector4 and Color keep separate indices, 4 and 5, so the reverse
    // lookup has to go by the type itself and not by its four floats.
    MetaClassDescription* const metas[] = {
        GetMetaClassDescription<bool>(),    GetMetaClassDescription<float>(),   GetMetaClassDescription<Vector2>(),
        GetMetaClassDescription<Vector3>(), GetMetaClassDescription<Vector4>(), GetMetaClassDescription<Color>(),
        GetMetaClassDescription<Handle<K7Texture>>()};
    for (int32_t i = 0; i < kMaterialPropertyValueTypeCount; ++i) {
        EXPECT_EQ(GetValueTypeMeta(i), metas[i]) << i;
        EXPECT_EQ(GetValueTypeMetaIndex(metas[i]), i);
    }
    // Index 7 is the first past the seven types. Outside the list the forward lookup gives null
    // and the reverse gives -1, for an unlisted type such as int32_t as well as for null.
    EXPECT_EQ(GetValueTypeMeta(7), nullptr);
    EXPECT_EQ(GetValueTypeMetaIndex(GetMetaClassDescription<int32_t>()), -1);
    EXPECT_EQ(GetValueTypeMetaIndex(nullptr), -1);
    EXPECT_EQ(std::string(GetValueTypeMeta(6)->GetCleanTypeName().view()), "Handle<K7Texture>");
}

TEST_F(MaterialTablesTest, LightModelSixIsPhysicallyBasedShading) {
    const K7MaterialLightModelInfo& npr = GetLightModelInfo(6);
    const K7MaterialLightModelInfo& pbs = GetLightModelInfo(7);
    EXPECT_STREQ(npr.mName, "Physically Based Shading");
    EXPECT_STREQ(npr.mName, pbs.mName);
    EXPECT_STREQ(npr.mMacro, pbs.mMacro);
    EXPECT_EQ(npr.mAttribute, pbs.mAttribute);
    EXPECT_EQ(npr.mExcludedFeatures, pbs.mExcludedFeatures);
    // A channel mask is held in two words, and both are compared so that a difference in the
    // higher channels is not missed.
    for (int w = 0; w < 2; ++w) {
        EXPECT_EQ(npr.mChannels[w], pbs.mChannels[w]);
        EXPECT_EQ(npr.mRequiredChannels[w], pbs.mRequiredChannels[w]);
    }
    // The excluded features by row, and a row's channel lists.
    const uint32_t excluded[kMaterialLightModelCount] = {3, 3, 3, 3, 0, 3, 1, 1, 1, 1, 1, 1, 3, 1};
    for (int32_t i = 0; i < kMaterialLightModelCount; ++i) EXPECT_EQ(GetLightModelInfo(i).mExcludedFeatures, excluded[i]) << i;
    const K7MaterialLightModelInfo& unlit = GetLightModelInfo(0);
    // The samples fall on both sides of the boundaries between channel ranges: 9 to 13 are present
    // while 8 and 14 are not, and 33 and 34 are present while 35 is not.
    for (int32_t channel : {3, 5, 9, 10, 11, 12, 13, 33, 34, 36, 38, 39}) EXPECT_TRUE(unlit.mChannels.Test(channel)) << channel;
    for (int32_t channel : {0, 1, 2, 4, 8, 14, 35, 37, 40}) EXPECT_FALSE(unlit.mChannels.Test(channel)) << channel;
    // Required channels are a separate mask from the supported ones: channel 5 is in the supported
    // list above, while this mask is sampled on its own with 3 set and 0 clear.
    EXPECT_TRUE(unlit.mRequiredChannels.Test(3));
    EXPECT_FALSE(unlit.mRequiredChannels.Test(0));
    const K7MaterialLightModelInfo& hair = GetLightModelInfo(9);
    for (int32_t channel : {0, 7, 25, 26, 27, 35, 37, 40, 43, 45}) EXPECT_TRUE(hair.mRequiredChannels.Test(channel)) << channel;
    EXPECT_FALSE(hair.mRequiredChannels.Test(28));
}

TEST_F(MaterialTablesTest, ShaderTypeNames) {
    struct Case {
        int32_t valueType, precision;
        const char* name;
    };
    // The precision picks the base word and the value type adds the component count, so {2, 1}
    // gives "half3" and {0, 2} gives plain "float" with no digit. Value type 4 has one name
    // whatever the precision, even 9. For the other types a number outside the range gives an
    // empty string, not null.
    const Case cases[] = {
        {0, 0, "fixed"},  {0, 1, "half"},  {0, 2, "float"},  {1, 2, "float2"}, {2, 1, "half3"},
        {3, 0, "fixed4"}, {4, 0, "K7MaterialChannels"},    {4, 2, "K7MaterialChannels"},
        {4, 9, "K7MaterialChannels"},  {5, 2, ""},  {-1, 0, ""},  {0, 3, ""},  {2, -1, ""},
    };
    for (const Case& c : cases) EXPECT_STREQ(GetHLSLTypeName(c.valueType, c.precision), c.name) << c.valueType << " " << c.precision;
}

TEST_F(MaterialTablesTest, EveryBlendModeHasAMaterialBlendMode) {
    struct Case {
        int32_t mode;
        int32_t material;
    };
    // The results are rows of the blend mode table: 0 Opaque, 1 AlphaTest, 2 AlphaBlend, 3
    // AlphaTestBlend. Alpha test variants of add and multiply keep only the test and give 1, while
    // plain add and multiply fall to 0. Values that match no listed mode, such as 15 and -2, also
    // give 0.
    const Case cases[] = {
        {BlendMode::eDefault, 0},           {BlendMode::eNormal, 0},
        {BlendMode::eAlpha, 2},             {BlendMode::eAlphaAlphaTest, 3},
        {BlendMode::eAlphaTest, 1},         {BlendMode::eInverseAlphaTest, 1},
        {BlendMode::eAdd, 0},               {BlendMode::eMultiply, 0},
        {BlendMode::eInverseMultiply, 0},   {BlendMode::eAlphaAdd, 2},
        {BlendMode::eAlphaSubtract, 2},     {BlendMode::eAlphaInverseAlphaTest, 3},
        {BlendMode::eAddAlphaTest, 1},      {BlendMode::eAddInverseAlphaTest, 1},
        {BlendMode::eMultiplyAlphaTest, 1}, {BlendMode::eMultiplyInverseAlphaTest, 1},
        {15, 0},                            {-2, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BlendModeToMaterialBlendMode(c.mode), c.material) << c.mode;
        // The conversion accepts both a bare number and a BlendMode object, and the two forms must
        // agree, including for numbers that name no mode.
        BlendMode mode;
        mode.mVal = c.mode;
        EXPECT_EQ(BlendModeToMaterialBlendMode(mode), c.material) << c.mode;
    }
}

TEST_F(MaterialTablesTest, QualityKeysAndMasks) {
    // Only level 0 maps to key 0 and only level 4 to key 2; the other levels tried, with those
    // past 4 and the -1 below, share the middle key 1.
    const int32_t keys[] = {0, 1, 1, 1, 2, 1, 1, 1};
    for (int32_t level = 0; level < 8; ++level) EXPECT_EQ(MaterialQualityKeyForRenderQuality(level), keys[level]) << level;
    EXPECT_EQ(MaterialQualityKeyForRenderQuality(-1), 1);
    EXPECT_EQ(RenderQualityMaskToMaterialQualityMask(0x1), 0x1u);
    // Each set level bit becomes the bit of that level's key: 0x10 is level 4, whose key 2 gives
    // 0x4. Levels 1 to 3 (0x0E) share key 1 and merge into the single bit 0x2.
    EXPECT_EQ(RenderQualityMaskToMaterialQualityMask(0x10), 0x4u);
    EXPECT_EQ(RenderQualityMaskToMaterialQualityMask(0x0E), 0x2u);
    EXPECT_EQ(RenderQualityMaskToMaterialQualityMask(0x1F), 0x7u);
    EXPECT_EQ(RenderQualityMaskToMaterialQualityMask(0), 0u);
    for (int32_t key = 0; key < 3; ++key) {
        // Bit 31 is set beforehand to show that the function adds bits to the caller's mask and
        // keeps what was there, so callers can accumulate several keys but must start from a known
        // value. For key 1 the expected bits are gathered from levels 1, 2 and 3.
        uint32_t expected = 0x80000000u;
        for (int32_t level = 0; level <= 4; ++level)
            if (MaterialQualityKeyForRenderQuality(level) == key) expected |= 1u << MapQualityToEffectQuality(level);
        uint32_t mask = 0x80000000u;
        EXPECT_EQ(EffectQualityMaskForMaterialQuality(&mask, key), expected) << key;
        EXPECT_EQ(mask, expected);
    }
    // No level maps to key 3, so nothing is added and the mask stays zero.
    uint32_t none = 0;
    EXPECT_EQ(EffectQualityMaskForMaterialQuality(&none, 3), 0u);
}

TEST_F(MaterialTablesTest, TransformKeysContinueThePrefix) {
    // The key is the prefix, one space and the component's display name, so it equals the symbol
    // made from the whole text. Changing a display name therefore changes the key under which a
    // transform value is found.
    EXPECT_EQ(MakeTransformKey(Symbol("prefix"), 0), Symbol("prefix Move U"));
    EXPECT_EQ(MakeTransformKey(Symbol("Diffuse"), 12), Symbol("Diffuse Rotate"));
    EXPECT_EQ(MakeTransformKey(Symbol("Diffuse"), 4), Symbol("Diffuse Scale Origin U"));
    const char* const names[kMaterialTransformComponentCount] = {
        "Move U",  "Move V",         "Scale U",        "Scale V",         "Scale Origin U",  "Scale Origin V", "Shear U",
        "Shear V", "Shear Origin U", "Shear Origin V", "Rotate Origin U", "Rotate Origin V", "Rotate"};
    for (int32_t i = 0; i < kMaterialTransformComponentCount; ++i) {
        EXPECT_STREQ(GetTransformComponentInfo(i).mDisplayName, names[i]);
        // Scale U and Scale V (2 and 3) default to 1 and the rest to 0, which together make a
        // transform that changes nothing.
        EXPECT_EQ(GetTransformComponentInfo(i).mDefault, (i == 2 || i == 3) ? 1.0f : 0.0f) << i;
    }
}

TEST_F(MaterialTablesTest, ChannelsByName) {
    struct Case {
        const char* name;
        int32_t index;
    };
    // Lookup ignores case, as "surfacenormal" shows. Row 6 has an empty name, yet searching for ""
    // gives -1: the search must not match unnamed rows, or an empty name would resolve to a
    // channel with no kind or value type.
    const Case cases[] = {{"SurfaceNormal", 0},  {"Gloss", 7},     {"Glow", 9},      {"TexCoord3", 17},
                          {"NprHatching", 24},   {"DetailColor", 33}, {"SecondarySpecularAlbedoColor", 45},
                          {"surfacenormal", 0},  {"Reserved", -1}, {"", -1},         {"NoSuchChannel", -1}};
    for (const Case& c : cases) EXPECT_EQ(GetChannelIndexByName(c.name), c.index) << c.name;
    EXPECT_EQ(GetChannelIndexByName(nullptr), -1);
    // 0x23020 has bits 5, 12, 13 and 17 set, which are the numbers of Glow, ParticleMain,
    // ParticleGlow and DecalGlow in the pass table.
    EXPECT_EQ(GetChannelInfo(9).mPassMask, 0x23020u);
    // Row 6 is a gap inside the table that reads like the empty row. It holds its place so that
    // later channels keep their numbers, so an index within range does not guarantee a usable
    // channel.
    EXPECT_EQ(GetChannelInfo(6).mKind, -1);
    EXPECT_EQ(GetChannelInfo(6).mValueType, -1);
    EXPECT_STREQ(GetChannelInfo(6).mName, "");
    EXPECT_EQ(GetChannelInfo(0).mDefault[2], 1.0f);
    EXPECT_EQ(GetChannelInfo(35).mDefault[3], 1.0f);
    EXPECT_STREQ(GetChannelKindName(3), "Vector");
}

TEST_F(MaterialTablesTest, PropertiesCarryTheirKeys) {
    EXPECT_STREQ(GetPropertyInfo(0).mName, "GlossExponent");
    EXPECT_EQ(GetPropertyInfo(0).mKey, Symbol("Material - Gloss Exponent"));
    // A property can lack a key even though its row is inside the table, so code that looks up
    // values by key has to allow for an empty symbol.
    EXPECT_TRUE(GetPropertyInfo(6).mKey.IsEmpty());
    EXPECT_EQ(GetPropertyInfo(30).mKey, Symbol("Material - Light Wrap"));
    EXPECT_EQ(GetPropertyInfo(30).mDefault[0], -1.0f);
    EXPECT_EQ(GetPropertyInfo(3).mValueType, 5);
    EXPECT_EQ(GetPropertyInfo(28).mDefault[1], 128.0f);
    // Walking the whole table also catches a row that wrongly gains the per-frame mark, not just
    // the loss of it on 3, 22 or 23.
    for (int32_t i = 0; i < kMaterialPropertyCount; ++i)
        EXPECT_EQ(GetPropertyInfo(i).mbPerFrame, i == 3 || i == 22 || i == 23) << i;
    EXPECT_EQ(GetTexturePropertyInfo(0).mKey, Symbol("Material - Toon Texture"));
    EXPECT_EQ(GetOptionalPropertyInfo(0).mKey, Symbol("Material - Toon Shades"));
    EXPECT_EQ(GetOptionalPropertyInfo(0).mpValueType, GetMetaClassDescription<int32_t>());
}

TEST_F(MaterialTablesTest, Conversions) {
    // One to four components map to value types 0 to 3, so the type is the count minus one; 0 and
    // 5 are refused with -1.
    const int32_t byCount[] = {-1, 0, 1, 2, 3, -1};
    for (int32_t count = 0; count < 6; ++count) EXPECT_EQ(ComponentCountToValueType(count), byCount[count]);
    EXPECT_EQ(MetaTypeToValueType(GetMetaClassDescription<float>()), 0);
    EXPECT_EQ(MetaTypeToValueType(GetMetaClassDescription<Vector2>()), 1);
    EXPECT_EQ(MetaTypeToValueType(GetMetaClassDescription<Vector3>()), 2);
    EXPECT_EQ(MetaTypeToValueType(GetMetaClassDescription<Vector4>()), 3);
    EXPECT_EQ(MetaTypeToValueType(GetMetaClassDescription<Color>()), 3);
    // This numbering differs from the property value types: bool is index 0 there but has no value
    // type here, and float is 1 there but 0 here. The two results must not be interchanged.
    EXPECT_EQ(MetaTypeToValueType(GetMetaClassDescription<bool>()), -1);
    EXPECT_EQ(MetaTypeToValueType(nullptr), -1);
    // Kinds 1, 2 and 3 rotate to 3, 1 and 2, while 0 and 4 both give 0, so the mapping cannot be
    // reversed.
    const int32_t remap[] = {0, 3, 1, 2, 0};
    for (int32_t v = 0; v < 5; ++v) EXPECT_EQ(MaterialKindRemap(v), remap[v]);
    int32_t seven = 0;
    EXPECT_EQ(StoreSeven(&seven), 7);
    EXPECT_EQ(seven, 7);
}

TEST_F(MaterialTablesTest, Swizzles) {
    enum { N = eMaterialSwizzle_None, X = eMaterialSwizzle_X, Y = eMaterialSwizzle_Y, Z = eMaterialSwizzle_Z,
           W = eMaterialSwizzle_W, O = eMaterialSwizzle_Zero, I = eMaterialSwizzle_One };
    struct Case {
        int32_t s[4];
        int32_t count, source, constant;
        float value[4];
    };
    // Selectors count up to the first None, and later ones are ignored. {Y, X, N, N} has two,
    // giving value type 1, and needs a source of type 1 because Y is its highest component. {O, Z,
    // I, I} needs type 2 for Z and, as it reads the source, is not constant. {I, O, N, W} is
    // constant, since its W lies after the None.
    const Case cases[] = {
        {{N, X, X, X}, -1, -1, 0, {0, 9, 9, 9}},
        {{X, N, W, W}, 0, 0, -1, {9, 9, 9, 9}},
        {{Y, X, N, N}, 1, 1, -1, {9, 9, 9, 9}},
        {{X, Y, Z, W}, 3, 3, -1, {9, 9, 9, 9}},
        {{O, I, I, N}, 2, -1, 2, {0, 1, 1, 9}},
        {{I, I, I, I}, 3, -1, 3, {1, 1, 1, 1}},
        {{O, Z, I, I}, 3, 2, -1, {9, 9, 9, 9}},
        {{I, O, N, W}, 1, -1, 1, {1, 0, 9, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.s[0] << c.s[1] << c.s[2] << c.s[3]);
        EXPECT_EQ(SwizzleSelectorCountToValueType(c.s), c.count);
        EXPECT_EQ(SwizzleSourceValueType(c.s), c.source);
        // The nines mark components the function leaves alone: for {O, I, I, N} it writes 0, 1, 1
        // and w must still be 9. A swizzle starting with None is a special case that writes a
        // single 0 and returns 0, although its selector count gives -1.
        Vector4 out{9, 9, 9, 9};
        EXPECT_EQ(ConstantSwizzleValue(&out, c.s), c.constant);
        // Where the swizzle is not constant, only the -1 result is checked and the contents of out
        // are left unspecified.
        if (c.constant >= 0 || c.s[0] == N) {
            EXPECT_EQ(out.x, c.value[0]);
            EXPECT_EQ(out.y, c.value[1]);
            EXPECT_EQ(out.z, c.value[2]);
            EXPECT_EQ(out.w, c.value[3]);
        }
    }
    const int32_t identity[5][4] = {{1, 0, 0, 0}, {1, 2, 0, 0}, {1, 2, 3, 0}, {1, 2, 3, 4}, {0, 0, 0, 0}};
    for (int32_t type = 0; type < 5; ++type) {
        // Filling with 7 shows that all four slots are written: type 1 gives {1, 2, 0, 0}, with
        // zeros after its two components, and type 4 gives four zeros.
        int32_t out[4] = {7, 7, 7, 7};
        IdentitySwizzle(type, out);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], identity[type][i]) << type;
    }
    struct Valid {
        int32_t selector, source;
        bool valid;
    };
    // A component selector is valid when the source has that component, so Y needs at least type 1
    // and W needs type 3; a source outside 0 to 3 offers none, which refuses X with 4 or -1. Zero
    // and One read no source and pass even with -1 or 9. None and the unknown selector 7 are
    // refused.
    const Valid valid[] = {{X, 0, true},  {X, 3, true},  {X, 4, false}, {Y, 0, false}, {Y, 1, true}, {Z, 1, false},
                           {Z, 2, true},  {W, 2, false}, {W, 3, true},  {O, -1, true}, {I, 9, true}, {N, 3, false},
                           {7, 3, false}, {X, -1, false}};
    for (const Valid& v : valid) EXPECT_EQ(IsSwizzleSelectorValid(v.selector, v.source), v.valid) << v.selector << " " << v.source;
}

TEST_F(MaterialTablesTest, OtherTablesRows) {
    EXPECT_STREQ(GetShaderStageInfo(1).mName, "Pixel");
    EXPECT_EQ(GetShaderStageInfo(1).mAttribute, 2);
    EXPECT_STREQ(GetTextureTypeInfo(14).mName, "CubeMap");
    EXPECT_EQ(GetTextureTypeInfo(14).mSamplerKind, 2);
    EXPECT_EQ(GetTextureTypeInfo(15).mSamplerKind, 1);
    EXPECT_EQ(GetTextureTypeInfo(13).mSampleValueType, 2);
    EXPECT_STREQ(GetSceneTextureInfo(1).mName, "Depth");
    EXPECT_STREQ(GetDomainInfo(4).mName, "ExportMeshShader");
    EXPECT_EQ(GetDomainInfo(4).mAttributes[1], 256);
    EXPECT_STREQ(GetInputInfo(72).mName, "ObjectDiffuseColor");
    // Input 57 is an unnamed row between named ones, so an empty name does not mean the end of the
    // table has been reached.
    EXPECT_STREQ(GetInputInfo(57).mName, "");
    EXPECT_EQ(GetInputInfo(2).mChannel, 14);
    EXPECT_EQ(GetInputInfo(20).mMatrixRow, 1);
    EXPECT_EQ(GetInputInfo(15).mFlags, 256u);
    EXPECT_EQ(GetInputInfo(36).mDefault[3], 1.0f);
    EXPECT_EQ(GetInputInfo(13).mStageMask, 2u);
}

TEST_F(MaterialTablesTest, IndicesOutsideATableGiveTheEmptyRow) {
    // These values cover just below zero, far below and far above. The empty row uses "" for
    // names, so callers can read the text without a null check, -1 for type and effect numbers,
    // where 0 would name a real entry, and 0 for masks and counts.
    for (int32_t bad : {-1, -1000, 1000}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(GetValueTypeInfo(bad).mComponentCount, 0);
        EXPECT_EQ(GetValueTypeInfo(bad).mParameterType, -1);
        EXPECT_EQ(GetValueTypeParameterType(bad), -1);
        EXPECT_EQ(GetLightModelInfo(bad).mExcludedFeatures, 0u);
        EXPECT_STREQ(GetLightModelInfo(bad).mName, "");
        EXPECT_EQ(GetLightModelInfo(bad).mChannels[0], 0u);
        EXPECT_EQ(MaterialPassTable::Get(bad).mEffectType, -1);
        EXPECT_STREQ(MaterialPassTable::Get(bad).mName, "");
        EXPECT_EQ(GetBlendModeInfo(bad).mExcludedFeatures, 0u);
        EXPECT_EQ(GetBlendModeInfo(bad).mFlags, 0u);
        EXPECT_EQ(GetPropertyInfo(bad).mValueType, -1);
        EXPECT_TRUE(GetPropertyInfo(bad).mKey.IsEmpty());
        EXPECT_EQ(GetChannelInfo(bad).mValueType, -1);
        EXPECT_EQ(GetInputInfo(bad).mValueType, -1);
        EXPECT_STREQ(GetTextureTypeInfo(bad).mName, "");
        EXPECT_STREQ(GetSceneTextureInfo(bad).mName, "");
        EXPECT_STREQ(GetDomainInfo(bad).mName, "");
        EXPECT_STREQ(GetShaderStageInfo(bad).mName, "");
        EXPECT_STREQ(GetTexturePropertyInfo(bad).mName, "");
        EXPECT_EQ(GetOptionalPropertyInfo(bad).mpValueType, nullptr);
        EXPECT_STREQ(GetChannelKindName(bad), "");
        EXPECT_STREQ(GetTransformComponentInfo(bad).mDisplayName, "");
    }
    // The first row past each table's end.
    EXPECT_EQ(GetValueTypeInfo(kMaterialValueTypeCount).mComponentCount, 0);
    // 1000 alone would not reveal a bound that is off by one. For passes, the count is 21, so row
    // 20 (LightBake) is the last real one and 21 must already give the empty row.
    EXPECT_EQ(GetLightModelInfo(kMaterialLightModelCount).mExcludedFeatures, 0u);
    EXPECT_EQ(MaterialPassTable::Get(kMaterialPassCount).mEffectType, -1);
    EXPECT_EQ(GetBlendModeInfo(kMaterialBlendModeCount).mFlags, 0u);
    EXPECT_EQ(GetPropertyInfo(kMaterialPropertyCount).mValueType, -1);
    EXPECT_EQ(GetChannelInfo(kMaterialChannelCount).mKind, -1);
    EXPECT_EQ(GetInputInfo(kMaterialInputCount).mValueType, -1);
    // Light model -1 (Default) has no row.
    EXPECT_STREQ(GetLightModelInfo(-1).mName, "");
}

TEST_F(MaterialTablesTest, FillingTwiceChangesNothing) {
    // Comparing addresses, not just contents, shows that a second fill does not move the rows, so
    // a reference obtained earlier still points at the same pass.
    const K7MaterialPassInfo* before = &MaterialPassTable::Get(1);
    InitializeMaterialTables();
    EXPECT_EQ(&MaterialPassTable::Get(1), before);
    EXPECT_EQ(MaterialPassTable::Get(1).mEffectType, 13);
    // An initialize and shutdown pair must leave the tables filled: the key read afterwards comes
    // from a row that shutdown would have emptied if it owned the tables.
    MaterialSystemInitialize();
    MaterialSystemShutdown();
    EXPECT_EQ(GetPropertyInfo(0).mKey, Symbol("Material - Gloss Exponent"));
}
