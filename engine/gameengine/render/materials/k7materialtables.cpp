// The material name tables, their one-time fill and the conversions over
// them. Index lists in the rows below ("0-3, 5") name the channels, passes or
// bits a row covers, as the tables are described.
#include "gameengine/render/materials/k7materialtables.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "gameengine/app/shell/input/inputstandins.h"
#include "gameengine/core/math/color.h"
#include "gameengine/core/math/vector.h"
#include "gameengine/meta/system/handles/metahandle.h"
#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/system/types/metamath.h"
#include "gameengine/render/gfx/effects/k7effectfeatures.h"
#include "gameengine/render/gfx/effects/k7materialkeys.h"
#include "gameengine/render/gfx/k7renderstateblock.h"

namespace {

// ---- index lists -----------------------------------------------------------

// Calls `add` for every index of a list such as "0-3, 5, 9-13".
template <class Add>
void ForEachIndex(const char* list, Add add) {
    // For "0-3, 5" the first pass reads 0, sees the hyphen, reads 3 and adds 0, 1, 2 and 3; the
    // second skips the comma and space and adds 5. Lists may hold only numbers, hyphens, commas
    // and spaces, since strtol consumes nothing at another character and the loop would not
    // advance.
    const char* p = list;
    while (*p) {
        while (*p == ' ' || *p == ',')
            ++p;
        // Separators at the end of a list lead here; without this stop strtol would read the empty
        // rest as 0 and add index 0.
        if (!*p) break;
        char* end = nullptr;
        const long first = std::strtol(p, &end, 10);
        // A lone number is treated as a range of one, so both forms share the loop below.
        long last = first;
        p = end;
        // Starts one past the hyphen, because strtol would take "-3" as minus three.
        if (*p == '-') last = std::strtol(p + 1, &end, 10), p = end;
        // Both ends are included; a range written high to low adds nothing.
        for (long i = first; i <= last; ++i)
            add(int32_t(i));
    }
}

// Used for channel lists, whose indexes go up to 45 and so do not fit the 32-bit result of Mask.
BitSetBase<2> Bits(const char* list) {
    BitSetBase<2> bits;
    ForEachIndex(list, [&bits](int32_t i) { bits.Set(i); });
    return bits;
}

// Every index must lie in 0 to 31, as a larger shift of a 32-bit value is undefined. The pass
// lists given to it stop at 19.
uint32_t Mask(const char* list) {
    uint32_t mask = 0;
    ForEachIndex(list, [&mask](int32_t i) { mask |= 1u << i; });
    return mask;
}

// ---- the tables --------------------------------------------------------------

struct Tables {
    // Turns true once all rows are written, which makes later calls of InitializeMaterialTables do
    // nothing.
    bool mbFilled = false;
    K7MaterialShaderStageInfo mStages[kMaterialShaderStageCount];
    K7MaterialValueTypeInfo mValueTypes[kMaterialValueTypeCount];
    // Null until the fill, so GetValueTypeMeta gives null for every index before that.
    MetaClassDescription* mPropertyValueTypes[kMaterialPropertyValueTypeCount] = {};
    K7MaterialTextureTypeInfo mTextureTypes[kMaterialTextureTypeCount];
    // The two rows and the end row.
    K7MaterialSceneTextureInfo mSceneTextures[kMaterialSceneTextureCount + 1];
    K7MaterialLightModelInfo mLightModels[kMaterialLightModelCount];
    K7MaterialDomainInfo mDomains[kMaterialDomainCount];
    K7MaterialPassInfo mPasses[kMaterialPassCount];
    K7MaterialBlendModeInfo mBlendModes[kMaterialBlendModeCount];
    K7MaterialChannelInfo mChannels[kMaterialChannelCount];
    K7MaterialPropertyInfo mProperties[kMaterialPropertyCount];
    K7MaterialTexturePropertyInfo mTextureProperties[kMaterialTexturePropertyCount];
    K7MaterialOptionalPropertyInfo mOptionalProperties[kMaterialOptionalPropertyCount];
    K7MaterialInputInfo mInputs[kMaterialInputCount];
    K7MaterialTransformComponentInfo mTransformComponents[kMaterialTransformComponentCount];
};

// The one instance behind all lookups below. Only InitializeMaterialTables and its fill helpers
// write to it; the fill takes no lock, so it must finish before other threads read rows.
Tables gTables;

// Bounds-checked access shared by the row getters. N comes from the array itself, so resizing a
// table moves its limit too. The returned reference stays valid until static destruction, and an
// index out of range gives an empty row instead of a failure.
template <class Row, int N>
const Row& RowOf(const Row (&rows)[N], int32_t index) {
    // One empty row exists for each combination of row type and table size, and callers share it,
    // hence the const reference.
    static const Row kEmpty{};
    return index >= 0 && index < N ? rows[index] : kEmpty;
}

// Indexed by the mKind of a channel row: Gloss has kind 2 and so reads as "Scalar".
constexpr const char* kChannelKindNames[kMaterialChannelKindCount] = {"Color", "Normal", "Scalar", "Vector"};

// The material key of the text, from the material key list.
Symbol MaterialKey(const char* text) {
    // Compares the plain text, so a listed key comes back as the shared symbol in kMaterialKeys.
    // Text missing from that list still gets a usable symbol, built from the text itself.
    for (int32_t i = 0; i < kMaterialKeyCount; ++i)
        if (std::strcmp(GetMaterialKeyText(i), text) == 0) return kMaterialKeys[i];
    return Symbol(text);
}

void FillStagesAndValueTypes(Tables& t) {
    // The index of a stage is also its bit in the stage masks of properties and inputs: Vertex 1,
    // Pixel 2, Geometry 4, Compute 8. A mask of 12 is thus geometry and compute. Reordering these
    // rows would change the meaning of those masks.
    t.mStages[0] = {"Vertex", 1};
    t.mStages[1] = {"Pixel", 2};
    t.mStages[2] = {"Geometry", 1};
    t.mStages[3] = {"Compute", 1};

    // For rows 0 to 3 the index is the component count minus one, a rule that
    // ComponentCountToValueType and the swizzle helpers depend on. The three names are ordered by
    // precision: fixed, half, float.
    t.mValueTypes[0] = {1, 3, {"fixed", "half", "float"}};
    t.mValueTypes[1] = {2, 4, {"fixed2", "half2", "float2"}};
    t.mValueTypes[2] = {3, 5, {"fixed3", "half3", "float3"}};
    t.mValueTypes[3] = {4, 6, {"fixed4", "half4", "float4"}};
    // This is a structure, not a numeric type, so its name is the same at each precision.
    t.mValueTypes[4] = {4, -1, {"K7MaterialChannels", "K7MaterialChannels", "K7MaterialChannels"}};

    // This numbering differs from the value types above: float is 1 here but 0 there, and Vector4
    // and Color are 4 and 5 here while MetaTypeToValueType maps both to 3. Keep the two kinds of
    // index apart.
    t.mPropertyValueTypes[0] = GetMetaClassDescription<bool>();
    t.mPropertyValueTypes[1] = GetMetaClassDescription<float>();
    t.mPropertyValueTypes[2] = GetMetaClassDescription<Vector2>();
    t.mPropertyValueTypes[3] = GetMetaClassDescription<Vector3>();
    t.mPropertyValueTypes[4] = GetMetaClassDescription<Vector4>();
    t.mPropertyValueTypes[5] = GetMetaClassDescription<Color>();
    // The texture class's handle; the render texture describes itself through
    // the stand-in the input area keeps until the texture resource is described.
    t.mPropertyValueTypes[6] = GetMetaClassDescription<Handle<K7Texture>>();
}

void FillTextures(Tables& t) {
    // The value type column uses the numbering of mValueTypes, so 3 means four components and 0 a
    // single one. The kind column is 0 except for CubeMap, which has 2, and VolumeMap, which has
    // 1.
    const struct {
        const char* mName;
        int32_t mKind, mValueType, mSecond;
    } kTextures[kMaterialTextureTypeCount] = {
        {"PrimaryColor", 0, 3, 0},     {"Color", 0, 3, 0},
        {"DetailColor", 0, 3, 0},      {"SharpDetail", 0, 0, 0},
        {"Normal", 0, 3, 1},           {"Misc", 0, 3, 0},
        {"Vector2D", 0, 1, 3},         {"NormalDxDy", 0, 1, 1},
        {"LinePatternMap", 0, 3, 0},   {"LineVisibilityMap", 0, 3, 0},
        {"LineGenerationStyleMap", 0, 3, 0}, {"PackedDetailMap", 0, 1, 0},
        {"SingleChannelDetailMap", 0, 0, 0}, {"NormalXY", 0, 2, 1},
        {"CubeMap", 2, 3, 0},          {"VolumeMap", 1, 3, 0},
        {"ObjectNormal", 0, 3, 1},
    };
    // The first number of the closing pair is 1 in each row, so the local table carries only the
    // second.
    for (int32_t i = 0; i < kMaterialTextureTypeCount; ++i)
        t.mTextureTypes[i] = {kTextures[i].mName, kTextures[i].mKind, kTextures[i].mValueType,
                              {1, kTextures[i].mSecond}};
    t.mSceneTextures[0] = {"Color", {2, 1}};
    t.mSceneTextures[1] = {"Depth", {0, 1}};
    // The end row has an empty name, and the array is one longer than the row count to hold it.
    // GetSceneTextureInfo can therefore return it like the other rows.
    t.mSceneTextures[2] = {"", {-1, 0}};
}

void FillLightModels(Tables& t) {
    // Row 6 is the deprecated NPR model's slot: it repeats the PBS row.
    constexpr const char* kPbsChannels = "0-3, 5, 7-13, 25-28, 33-41, 43-45";
    // Surface normal, gloss, line colour, line visibility, line generation style, diffuse albedo,
    // line alpha and specular albedo.
    constexpr const char* kPbsNeeded = "0, 7, 25-27, 35, 37, 40";
    // The PBS set plus AnisotropyMask (43) and SecondarySpecularAlbedoColor (45). Hair, Hybrid
    // Hair and Hybrid Cloth share it.
    constexpr const char* kHairNeeded = "0, 7, 25-27, 35, 37, 40, 43, 45";
    // Rows stand in light model order because GetLightModelInfo uses the model number as the
    // index, so inserting a row in the middle would shift the models after it. The channel columns
    // are index lists in the numbering of FillChannels: "0-2" in the Phong row stands for
    // SurfaceNormal, DiffuseColor and SpecularColor.
    const struct {
        const char* mName;
        const char* mMacro;
        int32_t mAttribute;
        const char* mChannels;
        uint32_t mExcluded;
        const char* mNeeded;
        int32_t mAttributes[2];
    } kModels[kMaterialLightModelCount] = {
        {"Unlit", "MATERIAL_LIGHTMODEL_UNLIT", -1, "3, 5, 9-13, 33, 34, 36, 38, 39", 3, "3", {0, 0}},
        {"VertexLit", "MATERIAL_LIGHTMODEL_VERTEXDIFFUSE", 3, "1, 3-5, 9-13, 33-36, 38, 39", 3, "1, 4", {0, 0}},
        {"Diffuse", "MATERIAL_LIGHTMODEL_DIFFUSE", 3, "0, 1, 3, 5, 8-13, 33-36, 38, 39", 3, "0, 1", {0, 0}},
        {"Phong", "MATERIAL_LIGHTMODEL_PHONG", 1, "0-3, 5, 8-13, 33-36, 38, 39", 3, "0-2", {4, 0}},
        {"PhongGloss", "MATERIAL_LIGHTMODEL_PHONGGLOSS", 1, "0-3, 5, 7-13, 33-36, 38, 39", 0, "0-2, 7", {1, 0}},
        {"Toon", "MATERIAL_LIGHTMODEL_TOON", 1, "0-3, 5, 9-13, 33-36, 38, 39", 3, "0-2", {4, 1}},
        {"Physically Based Shading", "MATERIAL_LIGHTMODEL_PBS", 3, kPbsChannels, 1, kPbsNeeded, {0, 0}},
        {"Physically Based Shading", "MATERIAL_LIGHTMODEL_PBS", 3, kPbsChannels, 1, kPbsNeeded, {0, 0}},
        {"Cloth", "MATERIAL_LIGHTMODEL_CLOTH", 1, "0-3, 5, 7-13, 25-28, 33-40, 43", 1, kPbsNeeded, {0, 0}},
        {"Hair", "MATERIAL_LIGHTMODEL_HAIR", 1, kPbsChannels, 1, kHairNeeded, {0, 0}},
        {"Skin", "MATERIAL_LIGHTMODEL_SKIN", 1, kPbsChannels, 1, kPbsNeeded, {0, 0}},
        {"Hybrid Cloth", "MATERIAL_LIGHTMODEL_HYBRID_CLOTH", 1, "0-3, 5, 7-13, 25-28, 33-40, 43, 45", 1,
         kHairNeeded, {0, 0}},
        {"DiffuseNoDirection", "MATERIAL_LIGHTMODEL_DIFFUSENODIRECTION", 3, "1, 3, 5, 8-13, 33-36, 38, 39", 3,
         "0, 1", {0, 0}},
        {"Hybrid Hair", "MATERIAL_LIGHTMODEL_HYBRID_HAIR", 1, kPbsChannels, 1, kHairNeeded, {0, 0}},
    };
    // Copied field by field because the two channel lists must be parsed from text into bit sets
    // on the way.
    for (int32_t i = 0; i < kMaterialLightModelCount; ++i) {
        K7MaterialLightModelInfo& row = t.mLightModels[i];
        row.mName = kModels[i].mName;
        row.mMacro = kModels[i].mMacro;
        row.mAttribute = kModels[i].mAttribute;
        // The Unlit list, for example, sets bits 3, 5, 9 to 13, 33, 34, 36, 38 and 39.
        row.mChannels = Bits(kModels[i].mChannels);
        row.mExcludedFeatures = kModels[i].mExcluded;
        row.mRequiredChannels = Bits(kModels[i].mNeeded);
        row.mAttributes[0] = kModels[i].mAttributes[0];
        row.mAttributes[1] = kModels[i].mAttributes[1];
    }
}

void FillDomainsPassesBlendModes(Tables& t) {
    // The row index is the domain number GetDomainInfo takes. The pass rows below name their
    // domain through eMaterialDomain_ enumerators instead.
    t.mDomains[0] = {"Mesh", {16, 1}};
    t.mDomains[1] = {"Particle", {0, 1}};
    t.mDomains[2] = {"Decal", {0, 1}};
    t.mDomains[3] = {"Post", {0, 1}};
    t.mDomains[4] = {"ExportMeshShader", {0, 256}};

    // Short forms for the three domains that own several passes; the other two own one pass each
    // and are spelled out in their rows.
    constexpr int32_t M = eMaterialDomain_Mesh, P = eMaterialDomain_Particle, D = eMaterialDomain_Decal;
    // The position of a row is its pass type, and also its bit in the pass masks of channels and
    // properties. In a property's list "0, 19" therefore means Main and MayaShader. A pass added
    // anywhere but at the end would renumber the later ones and change what those lists and the
    // mask in FillChannels cover.
    const K7MaterialPassInfo kPasses[kMaterialPassCount] = {
        {"Main", 0, M},
        {"PreZ", 13, M},
        {"GBuffer", 18, M},
        {"GBufferLines", 19, M},
        {"GBufferOutline", 22, M},
        {"Glow", 17, M},
        {"ShadowMap", 16, M},
        {"Outline", 21, M},
        {"LinearDepth", 15, M},
        {"ProceduralLinesCS_Generate", 180, M},
        {"ProceduralLinesCS_Rasterize", 11, M},
        {"ProceduralLinesCS_LinearDepth", 12, M},
        {"ParticleMain", 1, P},
        {"ParticleGlow", 2, P},
        {"ParticleLinearDepth", 3, P},
        {"DecalGBuffer", 5, D},
        {"DecalEmissive", 6, D},
        {"DecalGlow", 7, D},
        {"Post", 32, eMaterialDomain_Post},
        {"MayaShader", -1, eMaterialDomain_ExportMeshShader},
        {"LightBake", 212, M},
    };
    for (int32_t i = 0; i < kMaterialPassCount; ++i)
        t.mPasses[i] = kPasses[i];

    // Rows follow the material blend mode number that GetBlendModeInfo takes.
    t.mBlendModes[0] = {"Opaque", 0xC0000, 0};
    t.mBlendModes[1] = {"AlphaTest", 0, eMaterialBlendFlag_AlphaTested};
    t.mBlendModes[2] = {"AlphaBlend", 0x1C1000, eMaterialBlendFlag_Blended};
    // Carries both flags, so code testing for either blending or alpha testing finds this mode.
    t.mBlendModes[3] = {"AlphaTestBlend", 0x101000, eMaterialBlendFlag_Blended | eMaterialBlendFlag_AlphaTested};
}

void FillChannels(Tables& t) {
    // Kinds: 0 Color, 1 Normal, 2 Scalar, 3 Vector; value types by index.
    const struct {
        // Written out because the numbering has gaps: 6, 18 to 23 and 29 to 32 have no row here.
        // Counting positions would misplace the channels that follow a gap.
        int32_t mIndex;
        const char* mName;
        const char* mMacro;
        // Read together with the value type: a Color or Normal has three components (2) apart from
        // the two vertex colours, which have four (3), and a Scalar has one (0).
        int32_t mKind;
        int32_t mValueType;
    } kChannels[] = {
        {0, "SurfaceNormal", "MATERIAL_CHANNEL_SURFACENORMAL", 1, 2},
        {1, "DiffuseColor", "MATERIAL_CHANNEL_DIFFUSECOLOR", 0, 2},
        {2, "SpecularColor", "MATERIAL_CHANNEL_SPECULARCOLOR", 0, 2},
        {3, "EmissiveColor", "MATERIAL_CHANNEL_EMISSIVECOLOR", 0, 2},
        {4, "VertexNormal", "MATERIAL_CHANNEL_VERTEXNORMAL", 2, 0},
        {5, "InvertShadow", "MATERIAL_CHANNEL_INVERTSHADOW", 2, 0},
        {7, "Gloss", "MATERIAL_CHANNEL_GLOSS", 2, 0},
        {8, "AmbientOcclusion", "MATERIAL_CHANNEL_AO", 2, 0},
        {9, "Glow", "MATERIAL_CHANNEL_GLOW", 2, 0},
        {10, "OutlineSize", "MATERIAL_CHANNEL_OUTLINESIZE", 2, 0},
        {11, "VertexOffset", "MATERIAL_CHANNEL_VERTEXOFFSET", 3, 2},
        {12, "VertexColor0", "MATERIAL_CHANNEL_VERTEXCOLOR0", 0, 3},
        {13, "VertexColor1", "MATERIAL_CHANNEL_VERTEXCOLOR1", 0, 3},
        {14, "TexCoord0", "MATERIAL_CHANNEL_TEXCOORD0", 3, 1},
        {15, "TexCoord1", "MATERIAL_CHANNEL_TEXCOORD1", 3, 1},
        {16, "TexCoord2", "MATERIAL_CHANNEL_TEXCOORD2", 3, 1},
        {17, "TexCoord3", "MATERIAL_CHANNEL_TEXCOORD3", 3, 1},
        {24, "NprHatching", "MATERIAL_CHANNEL_NPRHATCHING", 2, 0},
        {25, "LineColor", "MATERIAL_CHANNEL_LINECOLOR", 0, 2},
        {26, "LineVisibility", "MATERIAL_CHANNEL_LINE_VISIBILITY", 2, 0},
        {27, "LineGenerationStyle", "MATERIAL_CHANNEL_LINE_GENERATION_STYLE", 2, 0},
        {28, "LineWidth", "MATERIAL_CHANNEL_LINEWIDTH", 2, 0},
        {33, "DetailColor", "MATERIAL_CHANNEL_DETAILCOLOR", 0, 2},
        {34, "DetailAlpha", "MATERIAL_CHANNEL_DETAILALPHA", 2, 0},
        {35, "DiffuseAlbedoColor", "MATERIAL_CHANNEL_DIFFUSEALBEDOCOLOR", 0, 2},
        {36, "FinalColor", "MATERIAL_CHANNEL_FINALCOLOR", 0, 2},
        {37, "LineAlpha", "MATERIAL_CHANNEL_LINEALPHA", 2, 0},
        {38, "Opacity", "MATERIAL_CHANNEL_OPACITY", 2, 0},
        {39, "OpacityMask", "MATERIAL_CHANNEL_OPACITYMASK", 2, 0},
        {40, "SpecularAlbedoColor", "MATERIAL_CHANNEL_SPECULAR_ALBEDO_COLOR", 0, 2},
        {41, "Anisotropy", "MATERIAL_CHANNEL_ANISOTROPY", 2, 0},
        {42, "SmoothSurfaceNormal", "MATERIAL_CHANNEL_SMOOTHSURFACENORMAL", 1, 2},
        {43, "AnisotropyMask", "MATERIAL_CHANNEL_ANISOTROPY_MASK", 2, 0},
        {44, "AnisotropyTangent", "MATERIAL_CHANNEL_ANISOTROPY_TANGENT", 3, 2},
        {45, "SecondarySpecularAlbedoColor", "MATERIAL_CHANNEL_SECONDARY_SPECULAR_ALBEDO_COLOR", 0, 2},
    };
    // Channels absent from the list keep the initial state of their row, so readers must cope with
    // a row that has no name.
    for (const auto& c : kChannels) {
        K7MaterialChannelInfo& row = t.mChannels[c.mIndex];
        row.mName = c.mName;
        row.mMacro = c.mMacro;
        row.mKind = c.mKind;
        row.mValueType = c.mValueType;
        // The vertex colour and texture-coordinate channels name inputs 0 to 5.
        if (c.mIndex >= 12 && c.mIndex <= 17) row.mInput = c.mIndex - 12;
    }
    // Pass 5 gives 0x20, passes 12 and 13 give 0x3000 and pass 17 gives 0x20000. No other channel
    // has its pass mask set here.
    t.mChannels[9].mPassMask = 0x23020;  // Glow, ParticleMain, ParticleGlow, DecalGlow
    // Writes all four components whatever the channel's value type. Channels not passed to it keep
    // the default their row starts with.
    const auto set = [&t](int32_t index, float x, float y, float z, float w) {
        float* d = t.mChannels[index].mDefault;
        d[0] = x, d[1] = y, d[2] = z, d[3] = w;
    };
    // SurfaceNormal, SmoothSurfaceNormal and AnisotropyTangent start as the unit vector along z,
    // so an unset direction still has length one.
    for (int32_t i : {0, 42, 44})
        set(i, 0, 0, 1, 0);
    // These are all scalars, so only x carries the value. Opacity, opacity mask and line alpha are
    // among them and start at one.
    for (int32_t i : {4, 10, 24, 27, 37, 38, 39})
        set(i, 1, 0, 0, 0);
    // The two vertex colours start as black with a fourth component of one.
    for (int32_t i : {12, 13})
        set(i, 0, 0, 0, 1);
    set(35, 1, 1, 1, 1);
}

void FillProperties(Tables& t) {
    // Property value types: 1 float, 2 Vector2, 3 Vector3, 4 Vector4, 5 Color.
    constexpr const char* kLinePasses = "3, 9-11, 19";
    // Row order is the property type number used by GetPropertyInfo, and the mbPerFrame test below
    // also counts on it. The shared list kLinePasses covers GBufferLines, the three
    // ProceduralLinesCS passes and MayaShader.
    const struct {
        const char* mName;
        const char* mMacro;
        // May be null, as for ToonGradientCutoff; the property then gets an empty symbol as its
        // key.
        const char* mKey;
        // An index into mPropertyValueTypes, not into mValueTypes.
        int32_t mValueType;
        // Values left out of the braces become zero, so {20} is 20, 0, 0, 0 and {25, 12.5f, 0}
        // ends with a fourth zero.
        float mDefault[4];
        // Stage bits: 2 is pixel, 3 vertex and pixel, 9 vertex and compute, 12 geometry and
        // compute.
        uint32_t mStages;
        const char* mPasses;
    } kProperties[kMaterialPropertyCount] = {
        {"GlossExponent", "MATERIAL_PROP_GLOSSEXPONENT", "Material - Gloss Exponent", 1, {1}, 2, "0, 19"},
        {"GlowIntensity", "MATERIAL_PROP_GLOWINTENSITY", "Material - Glow Intensity", 1, {0}, 2, "0, 13, 17, 19"},
        {"SpecularPower", "MATERIAL_PROP_SPECULARPOWER", "Material - Specular Power", 1, {20}, 2, "0, 19"},
        {"OutlineColor", "MATERIAL_PROP_OUTLINECOLOR", "Material - Outline Color", 5, {0, 0, 0, 0}, 2, "4, 7, 19"},
        {"OutlineInvertColor", "MATERIAL_PROP_OUTLINEINVERTCOLOR", "Material - Outline Invert Color", 5,
         {0, 0, 0, 0}, 2, "4, 7, 19"},
        {"OutlineZRange", "MATERIAL_PROP_OUTLINEZRANGE", "Material - Outline Z Range", 2, {0, 1000}, 9,
         "4, 7, 19"},
        {"ToonGradientCutoff", "MATERIAL_PROP_TOONGRADIENTCUTOFF", nullptr, 1, {0}, 2, "0, 19"},
        {"LineGenerateCreases", "MATERIAL_PROP_LINE_GENERATE_CREASES", "Material - Generate Creases", 1, {0}, 12,
         kLinePasses},
        {"LineGenerateBoundaries", "MATERIAL_PROP_LINE_GENERATE_BOUNDARIES", "Material - Generate Boundaries", 1,
         {0}, 12, kLinePasses},
        {"LineCreaseAngle", "MATERIAL_PROP_LINE_CREASE_ANGLE", "Material - Crease Angle", 1, {50}, 12, kLinePasses},
        {"LineSmoothJaggedCreaseAngle", "MATERIAL_PROP_LINE_SMOOTH_JAGGED_CREASE_ANGLE",
         "Material - Smooth/Jagged Crease Angle", 1, {45}, 12, kLinePasses},
        {"LineGenerateSmooth", "MATERIAL_PROP_LINE_GENERATE_SMOOTH", "Material - Generate Smooth", 1, {1}, 12,
         kLinePasses},
        {"LineGenerateJagged", "MATERIAL_PROP_LINE_GENERATE_JAGGED", "Material - Generate Jagged", 1, {1}, 12,
         kLinePasses},
        {"LineMinWidth", "MATERIAL_PROP_LINE_MIN_WIDTH", "Material - Minimum Line Width", 1, {1}, 12, kLinePasses},
        {"LineMaxWidth", "MATERIAL_PROP_LINE_MAX_WIDTH", "Material - Maximum Line Width", 1, {1}, 12, kLinePasses},
        {"LineWidthFromLighting", "MATERIAL_PROP_LINE_WIDTH_FROM_LIGHTING", "Material - Line Width From Lighting",
         1, {0}, 12, kLinePasses},
        {"LineLightingType", "MATERIAL_PROP_LINE_LIGHTING_TYPE", "Material - Line Width Lighting Type", 1, {0}, 12,
         kLinePasses},
        {"LineLightingId", "MATERIAL_PROP_LINE_LIGHTING_ID", "Material - Line Width Light Id", 1, {3}, 12,
         kLinePasses},
        {"LinePatternRepeat", "MATERIAL_PROP_LINE_PATTERN_REPEAT", "Material - Line Pattern Repeat", 1, {1}, 12,
         kLinePasses},
        {"LitLineBias", "MATERIAL_PROP_LIT_LINE_BIAS", "Material - Lit Line Bias", 1, {0.2f}, 12, kLinePasses},
        {"LitLineScale", "MATERIAL_PROP_LIT_LINE_SCALE", "Material - Lit Line Scale", 1, {1}, 12, kLinePasses},
        {"ConformNormal", "MATERIAL_PROP_CONFORMNORMAL", "Material - Conform Normal", 1, {0}, 2,
         "0, 3, 9-11, 19"},
        {"NPRLineFalloff", "MATERIAL_PROP_NPR_LINE_FALLOFF", "Material - Line Falloff Overrides", 3,
         {25, 12.5f, 0}, 2, kLinePasses},
        {"NPRLineAlphaFalloff", "MATERIAL_PROP_NPR_LINE_ALPHA_FALLOFF", "Material - Line Alpha Falloff Overrides",
         3, {25, 12.5f, 0}, 2, kLinePasses},
        {"DrawHiddenLines", "MATERIAL_PROP_DRAW_HIDDEN_LINES", "Material - Draw Hidden Lines", 1, {0}, 2,
         kLinePasses},
        {"AlphaMeshCullsLines", "MATERIAL_PROP_ALPHA_CULLS_LINES", "Material - Force Linear Culls Lines", 1, {1}, 2,
         "3, 8-11, 14, 19"},
        {"UseArtistNormal", "MATERIAL_PROP_USE_ARTIST_NORMAL", "Material - Smooth Lines From Artist Normal", 1,
         {1}, 12, kLinePasses},
        {"HorizonFade", "MATERIAL_PROP_HORIZON_FADE", "Material - Horizon Fade", 1, {1}, 2, "0, 19"},
        {"HairTerms", "MATERIAL_PROP_HAIR_TERMS", "Material - Hair Terms", 4, {256, 128, -0.3f, -1}, 2, "0, 19"},
        {"ClothOffsetScale", "MATERIAL_PROP_CLOTH_OFFSET_SCALE", "Material - Cloth Offset Fix", 1, {1}, 2,
         "0, 19"},
        {"LightWrap", "MATERIAL_PROP_LIGHTWRAP", "Material - Light Wrap", 1, {-1}, 3, "0, 12, 19"},
    };
    for (int32_t i = 0; i < kMaterialPropertyCount; ++i) {
        K7MaterialPropertyInfo& row = t.mProperties[i];
        row.mName = kProperties[i].mName;
        row.mMacro = kProperties[i].mMacro;
        // The null test comes first because MaterialKey hands its text to strcmp, which must not
        // get null.
        row.mKey = kProperties[i].mKey ? MaterialKey(kProperties[i].mKey) : Symbol();
        row.mValueType = kProperties[i].mValueType;
        // The size comes from the destination row, so that array must not grow beyond the four
        // floats held by the local table.
        std::memcpy(row.mDefault, kProperties[i].mDefault, sizeof row.mDefault);
        row.mStageMask = kProperties[i].mStages;
        // The list "0, 19" becomes 0x80001: bit 0 for Main and bit 19 for MayaShader.
        row.mPassMask = Mask(kProperties[i].mPasses);
        // Picks OutlineColor (3), NPRLineFalloff (22) and NPRLineAlphaFalloff (23) by position.
        // When rows are inserted or moved ahead of them, these numbers must change too.
        row.mbPerFrame = i == 3 || i == 22 || i == 23;
    }
    t.mTextureProperties[0] = {"Toon", "MATERIAL_TEXTUREPROP_TOON", MaterialKey("Material - Toon Texture"),
                               {5, 0x40}};
    // Names its type through a class description directly, since mPropertyValueTypes has no
    // integer entry to index.
    t.mOptionalProperties[0] = {"ToonShades", MaterialKey("Material - Toon Shades"),
                                GetMetaClassDescription<int32_t>(), {3, 0x40, 1}};
}

void FillInputs(Tables& t) {
    // Stage masks: 15 every stage, 2 pixel only, 9 vertex and compute, 1 vertex.
    const struct {
        // Explicit for the same reason as in FillChannels: 57 and 58 have no row and stay at their
        // initial state.
        int32_t mIndex;
        const char* mName;
        const char* mMacro;
        // Uses the mValueTypes numbering, so Position with 2 has three components and VertexColor0
        // with 3 has four.
        int32_t mValueType;
        uint32_t mStages;
    } kInputs[] = {
        {0, "VertexColor0", "MATERIAL_INPUT_VERTEXCOLOR0", 3, 15},
        {1, "VertexColor1", "MATERIAL_INPUT_VERTEXCOLOR1", 3, 15},
        {2, "TexCoord0", "MATERIAL_INPUT_TEXCOORD0", 1, 15},
        {3, "TexCoord1", "MATERIAL_INPUT_TEXCOORD1", 1, 15},
        {4, "TexCoord2", "MATERIAL_INPUT_TEXCOORD2", 1, 15},
        {5, "TexCoord3", "MATERIAL_INPUT_TEXCOORD3", 1, 15},
        {6, "Position", "MATERIAL_INPUT_POSITION", 2, 15},
        {7, "LinearDepth", "MATERIAL_INPUT_LINEARDEPTH", 0, 15},
        {8, "SmoothNormal", "MATERIAL_INPUT_SMOOTHNORMAL", 2, 9},
        {9, "VertexNormal", "MATERIAL_INPUT_VERTEXNORMAL", 2, 15},
        {10, "VertexTangent", "MATERIAL_INPUT_VERTEXTANGENT", 2, 15},
        {11, "VertexBinormal", "MATERIAL_INPUT_VERTEXBINORMAL", 2, 15},
        {12, "Camera", "MATERIAL_INPUT_CAMERA", 2, 15},
        {13, "SurfaceNormal", "MATERIAL_INPUT_SURFACENORMAL", 2, 2},
        {14, "Reflection", "MATERIAL_INPUT_REFLECTION", 2, 2},
        {15, "SharpFilter", "MATERIAL_INPUT_SHARPDETAIL", 0, 2},
        {16, "DstLinearDepth", "MATERIAL_INPUT_DSTLINEARDEPTH", 0, 2},
        {17, "Time", "MATERIAL_INPUT_TIME", 0, 15},
        {18, "CameraFar", "MATERIAL_INPUT_CAMERAFAR", 0, 15},
        {19, "ObjectToWorld0", "MATERIAL_INPUT_OBJECTTOWORLD0", 3, 15},
        {20, "ObjectToWorld1", "MATERIAL_INPUT_OBJECTTOWORLD1", 3, 15},
        {21, "ObjectToWorld2", "MATERIAL_INPUT_OBJECTTOWORLD2", 3, 15},
        {22, "ObjectPosition", "MATERIAL_INPUT_OBJECTPOSITION", 2, 9},
        {23, "FrontFace", "MATERIAL_INPUT_FRONTFACE", 0, 2},
        {24, "LineTexCoord", "MATERIAL_INPUT_LINETEXCOORD", 1, 2},
        {25, "LightIntensitySmooth", "MATERIAL_INPUT_LIGHTINTENSITYSMOOTH", 0, 2},
        {26, "LightIntensityQuantized", "MATERIAL_INPUT_LIGHTINTENSITYQUANTIZED", 0, 2},
        {27, "Shadow", "MATERIAL_INPUT_SHADOW", 0, 2},
        {28, "LightColorDiffuse", "MATERIAL_INPUT_LIGHTCOLORDIFFUSE", 2, 2},
        {29, "LightColorSpecular", "MATERIAL_INPUT_LIGHTCOLORSPECULAR", 2, 2},
        {30, "LightCinKeyIntensity", "MATERIAL_INPUT_LIGHTCINKEYINTENSITY", 0, 2},
        {31, "LightCinRimIntensity", "MATERIAL_INPUT_LIGHTCINRIMINTENSITY", 0, 2},
        {32, "LightCinFillIntensity", "MATERIAL_INPUT_LIGHTCINFILLINTENSITY", 0, 2},
        {33, "CameraPosition", "MATERIAL_INPUT_CAMERAPOSITION", 2, 15},
        {34, "ScreenTexCoord", "MATERIAL_INPUT_SCREENTEXCOORD", 1, 2},
        {35, "SceneTime", "MATERIAL_INPUT_SCENE_TIME", 0, 15},
        {36, "ObjectScale", "MATERIAL_INPUT_OBJECTSCALE", 3, 15},
        {37, "HeightFog", "MATERIAL_INPUT_HEIGHTFOG", 0, 2},
        {38, "HeightFogColor", "MATERIAL_INPUT_HEIGHTFOGCOLOR", 2, 2},
        {39, "LightColor", "MATERIAL_INPUT_LIGHTCOLOR", 2, 2},
        {40, "LightColorEmissive", "MATERIAL_INPUT_LIGHTCOLOREMISSIVE", 2, 2},
        {41, "ColorOverlay", "MATERIAL_INPUT_COLOROVERLAY", 2, 2},
        {42, "ColorOverlayAmount", "MATERIAL_INPUT_COLOROVERLAYAMOUNT", 0, 2},
        {43, "DepthFog", "MATERIAL_INPUT_DEPTHFOG", 0, 2},
        {44, "DepthFogColor", "MATERIAL_INPUT_DEPTHFOGCOLOR", 2, 2},
        {45, "GraphicBlackThreshold", "MATERIAL_INPUT_GRAPHICBLACKTHRESHOLD", 0, 15},
        {46, "GraphicBlackAlpha", "MATERIAL_INPUT_GRAPHICBLACKALPHA", 0, 15},
        {47, "GraphicBlackSoftness", "MATERIAL_INPUT_GRAPHICBLACKSOFTNESS", 0, 15},
        {48, "GraphicBlackNear", "MATERIAL_INPUT_GRAPHICBLACKNEAR", 0, 15},
        {49, "GraphicBlackFar", "MATERIAL_INPUT_GRAPHICBLACKFAR", 0, 15},
        {50, "ParticleFrameTime", "MATERIAL_INPUT_PARTICLEFRAMETIME", 0, 1},
        {51, "ParticleFrameRate", "MATERIAL_INPUT_PARTICLEFRAMERATE", 0, 1},
        {52, "ParticleFrameIndex", "MATERIAL_INPUT_PARTICLEFRAMEINDEX", 0, 1},
        {53, "ParticleLife", "MATERIAL_INPUT_PARTICLELIFE", 0, 1},
        {54, "DecalSurfaceNormal", "MATERIAL_INPUT_DECALSURFACENORMAL", 3, 2},
        {55, "DecalSurfaceTranslucency", "MATERIAL_INPUT_DECALSURFACETRANSLUCENCY", 0, 2},
        {56, "DecalTranslucency", "MATERIAL_INPUT_DECALTRANSLUCENCY", 0, 2},
        {59, "ObjectVertexNormal", "MATERIAL_INPUT_OBJECTVERTEXNORMAL", 2, 1},
        {60, "ViewVertexNormal", "MATERIAL_INPUT_VIEWVERTEXNORMAL", 2, 1},
        {61, "WindDirection", "MATERIAL_INPUT_WINDDIRECTION", 2, 15},
        {62, "WindSpeed", "MATERIAL_INPUT_WINDSPEED", 0, 15},
        {63, "WindIdleStrength", "MATERIAL_INPUT_WINDIDLESTRENGTH", 0, 15},
        {64, "WindIdleSpacialFrequency", "MATERIAL_INPUT_WINDIDLESPACIALFREQ", 0, 15},
        {65, "WindGustSpeed", "MATERIAL_INPUT_WINDGUSTSPEED", 0, 15},
        {66, "WindGustStrength", "MATERIAL_INPUT_WINDGUSTSTRENGTH", 0, 15},
        {67, "WindGustSpacialFrequency", "MATERIAL_INPUT_WINDGUSTSPACIALFREQ", 0, 15},
        {68, "WindGustIdleStrengthMultiplier", "MATERIAL_INPUT_WINDGUSTIDLESTRENGTHMULT", 0, 15},
        {69, "DetailColor", "MATERIAL_INPUT_DETAILCOLOR", 2, 2},
        {70, "DetailAlpha", "MATERIAL_INPUT_DETAILALPHA", 0, 2},
        {71, "WindGustSeparationExponent", "MATERIAL_INPUT_WINDGUSTSEPARATIONEXPONENT", 0, 15},
        {72, "ObjectDiffuseColor", "MATERIAL_INPUT_OBJECTDIFFUSECOLOR", 2, 2},
    };
    for (const auto& in : kInputs) {
        K7MaterialInputInfo& row = t.mInputs[in.mIndex];
        row.mName = in.mName;
        row.mMacro = in.mMacro;
        row.mValueType = in.mValueType;
        row.mStageMask = in.mStages;
        // The reverse of the link set in FillChannels: input 0 leads to channel 12 and input 5 to
        // channel 17. Both sides must change together, or a channel and its input would point at
        // different partners.
        if (in.mIndex <= 5) row.mChannel = 12 + in.mIndex;
    }
    // The normals, the tangent and the binormal: SmoothNormal, VertexNormal, VertexTangent,
    // VertexBinormal, SurfaceNormal, ObjectVertexNormal and ViewVertexNormal.
    for (int32_t i : {8, 9, 10, 11, 13, 59, 60})
        t.mInputs[i].mFlags = 1;
    // SharpFilter, the three ObjectToWorld rows and DecalSurfaceNormal. The flags are assigned,
    // not combined, which works because no input is in both lists; one added to both would keep
    // only 256.
    for (int32_t i : {15, 19, 20, 21, 54})
        t.mInputs[i].mFlags = 256;
    // ObjectToWorld0 to ObjectToWorld2 take matrix rows 0 to 2, which requires them to stay next
    // to each other at 19, 20 and 21.
    for (int32_t row = 0; row < 3; ++row)
        t.mInputs[19 + row].mMatrixRow = row;
    // Same scheme as for the channels. The calls below give ones to DstLinearDepth and both decal
    // translucencies in x, ones to ObjectScale in all components, and a z-facing vector with a
    // fourth component of one to DecalSurfaceNormal.
    const auto set = [&t](int32_t index, float x, float y, float z, float w) {
        float* d = t.mInputs[index].mDefault;
        d[0] = x, d[1] = y, d[2] = z, d[3] = w;
    };
    set(16, 1, 0, 0, 0);
    set(36, 1, 1, 1, 1);
    set(54, 0, 0, 1, 1);
    set(55, 1, 0, 0, 0);
    set(56, 1, 0, 0, 0);
}

void FillTransformComponents(Tables& t) {
    // The closing number is 1 for the two scales and 0 for the rest, the values of a transform
    // that changes nothing. Row order is the component number taken by MakeTransformKey.
    const K7MaterialTransformComponentInfo kComponents[kMaterialTransformComponentCount] = {
        {"MoveU", "Move U", 0},
        {"MoveV", "Move V", 0},
        {"ScaleU", "Scale U", 1},
        {"ScaleV", "Scale V", 1},
        {"ScaleOriginU", "Scale Origin U", 0},
        {"ScaleOriginV", "Scale Origin V", 0},
        {"ShearU", "Shear U", 0},
        {"ShearV", "Shear V", 0},
        {"ShearOriginU", "Shear Origin U", 0},
        {"ShearOriginV", "Shear Origin V", 0},
        {"RotateOriginU", "Rotate Origin U", 0},
        {"RotateOriginV", "Rotate Origin V", 0},
        {"Rotate", "Rotate", 0},
    };
    for (int32_t i = 0; i < kMaterialTransformComponentCount; ++i)
        t.mTransformComponents[i] = kComponents[i];
}

// Scans the selectors up to the first 0 (at most four).
template <class Visit>
// Specified with no engine user named: the swizzle helpers read their selectors through it.
int32_t CountSelectors(const int32_t selectors[4], Visit visit) {
    // Visits each selector with its position and returns how many came before the first zero or
    // the end of the four. Selectors behind a zero are ignored: 1, 0, 3, 0 counts as one.
    int32_t count = 0;
    // The count is tested first, so a full set of four never leads to a read past the array.
    while (count < 4 && selectors[count] != eMaterialSwizzle_None) {
        // A visitor that returns false ends the scan and makes the whole result -1, which no
        // accepted list can produce.
        if (!visit(count, selectors[count])) return -1;
        ++count;
    }
    return count;
}

}  // namespace

// Has to run before the lookups below give useful rows; until then they return rows in their
// initial state. Each fill step writes its own tables and reads none of the others, so their order
// does not matter.
void InitializeMaterialTables() {
    Tables& t = gTables;
    if (t.mbFilled) return;
    FillStagesAndValueTypes(t);
    FillTextures(t);
    FillLightModels(t);
    FillDomainsPassesBlendModes(t);
    FillChannels(t);
    FillProperties(t);
    FillInputs(t);
    FillTransformComponents(t);
    t.mbFilled = true;
}

void MaterialSystemInitialize() {}

void MaterialSystemShutdown() {}

// This getter and the similar ones below accept any integer. The -1 that the name and type lookups
// return for "not found" can be passed straight in and yields an empty row.
const K7MaterialShaderStageInfo& GetShaderStageInfo(int32_t index) { return RowOf(gTables.mStages, index); }
const K7MaterialValueTypeInfo& GetValueTypeInfo(int32_t valueType) {
    return RowOf(gTables.mValueTypes, valueType);
}
const K7MaterialTextureTypeInfo& GetTextureTypeInfo(int32_t index) {
    return RowOf(gTables.mTextureTypes, index);
}
// One more index than kMaterialSceneTextureCount is accepted, and the last one gives the end row.
const K7MaterialSceneTextureInfo& GetSceneTextureInfo(int32_t index) {
    return RowOf(gTables.mSceneTextures, index);
}
const K7MaterialLightModelInfo& GetLightModelInfo(int32_t lightModel) {
    return RowOf(gTables.mLightModels, lightModel);
}
const K7MaterialDomainInfo& GetDomainInfo(int32_t domain) { return RowOf(gTables.mDomains, domain); }
// The pass type is the same number as the bit position in a pass mask, so a caller walking a mask
// can look up each set bit here.
const K7MaterialPassInfo& MaterialPassTable::Get(int32_t passType) { return RowOf(gTables.mPasses, passType); }
const K7MaterialBlendModeInfo& GetBlendModeInfo(int32_t materialBlendMode) {
    return RowOf(gTables.mBlendModes, materialBlendMode);
}
const K7MaterialChannelInfo& GetChannelInfo(int32_t channel) { return RowOf(gTables.mChannels, channel); }
const K7MaterialPropertyInfo& GetPropertyInfo(int32_t propertyType) {
    return RowOf(gTables.mProperties, propertyType);
}
const K7MaterialTexturePropertyInfo& GetTexturePropertyInfo(int32_t index) {
    return RowOf(gTables.mTextureProperties, index);
}
const K7MaterialOptionalPropertyInfo& GetOptionalPropertyInfo(int32_t index) {
    return RowOf(gTables.mOptionalProperties, index);
}
// Gives an empty string, not null, for an unknown kind, so the result can be printed or compared
// directly.
const char* GetChannelKindName(int32_t kind) {
    return kind >= 0 && kind < kMaterialChannelKindCount ? kChannelKindNames[kind] : "";
}
const K7MaterialInputInfo& GetInputInfo(int32_t input) { return RowOf(gTables.mInputs, input); }
const K7MaterialTransformComponentInfo& GetTransformComponentInfo(int32_t component) {
    return RowOf(gTables.mTransformComponents, component);
}

int32_t GetValueTypeParameterType(int32_t valueType) { return GetValueTypeInfo(valueType).mParameterType; }

// Indexed by a property row's mValueType: OutlineColor has 5 and so leads to the description of
// Color.
MetaClassDescription* GetValueTypeMeta(int32_t index) {
    return index >= 0 && index < kMaterialPropertyValueTypeCount ? gTables.mPropertyValueTypes[index] : nullptr;
}

// Compares description pointers, not type names, and undoes GetValueTypeMeta.
int32_t GetValueTypeMetaIndex(const MetaClassDescription* type) {
    // Also keeps a null type from matching the null entries of a table that has not been filled
    // yet.
    if (!type) return -1;
    for (int32_t i = 0; i < kMaterialPropertyValueTypeCount; ++i)
        if (gTables.mPropertyValueTypes[i] == type) return i;
    return -1;
}

// Level 0 gives key 0, level 4 gives key 2 and the levels between give key 1. Numbers outside 0 to
// 4 also give 1.
int32_t MaterialQualityKeyForRenderQuality(int32_t renderQuality) {
    return renderQuality == 0 ? 0 : renderQuality == 4 ? 2 : 1;
}

// Several levels can fall on one bit: 0x0E, levels 1 to 3, becomes 0x2, while 0x12, levels 1 and
// 4, becomes 0x6. Bits above level 4 are dropped.
uint32_t RenderQualityMaskToMaterialQualityMask(uint32_t renderQualityMask) {
    uint32_t out = 0;
    for (int32_t level = 0; level <= 4; ++level)
        if (renderQualityMask & (1u << level)) out |= 1u << MaterialQualityKeyForRenderQuality(level);
    return out;
}

// Goes the opposite way: it finds the render levels that share the material key and adds the
// effect quality bit of each. Key 1 therefore collects levels 1, 2 and 3, and a key outside 0 to 2
// adds nothing.
uint32_t EffectQualityMaskForMaterialQuality(uint32_t* mask, int32_t key) {
    // Bits already in the caller's mask are kept, so repeated calls can gather several keys. With
    // a null pointer the mask starts at zero and is only returned.
    uint32_t value = mask ? *mask : 0;
    for (int32_t level = 0; level <= 4; ++level)
        if (MaterialQualityKeyForRenderQuality(level) == key) value |= 1u << MapQualityToEffectQuality(level);
    if (mask) *mask = value;
    return value;
}

const char* GetHLSLTypeName(int32_t valueType, int32_t precision) {
    // Tested before the precision, so the structure name comes back even for a precision outside 0
    // to 2.
    if (valueType == 4) return "K7MaterialChannels";
    if (valueType < 0 || valueType > 3 || precision < 0 || precision > 2) return "";
    // Value type 2 with precision 1 gives "half3". The table must be filled first.
    return gTables.mValueTypes[valueType].mTypeNames[precision];
}

Symbol MakeTransformKey(Symbol prefix, int32_t component) {
    // Works on a copy, as Concat changes the symbol it is called on. With the prefix "Detail" and
    // component 2 the key becomes "Detail Scale U".
    Symbol key = prefix;
    key.Concat(" ");
    key.Concat(GetTransformComponentInfo(component).mDisplayName);
    return key;
}

int32_t BlendModeToMaterialBlendMode(int32_t blendMode) {
    // Only the alpha family counts as blended. Add and multiply modes with an alpha test are
    // reduced to AlphaTest, and a value not listed, unknown numbers included, becomes Opaque.
    switch (blendMode) {
        case BlendMode::eAlpha:
        case BlendMode::eAlphaAdd:
        case BlendMode::eAlphaSubtract:
            return eMaterialBlendMode_AlphaBlend;
        case BlendMode::eAlphaAlphaTest:
        case BlendMode::eAlphaInverseAlphaTest:
            return eMaterialBlendMode_AlphaTestBlend;
        case BlendMode::eAlphaTest:
        case BlendMode::eInverseAlphaTest:
        case BlendMode::eAddAlphaTest:
        case BlendMode::eAddInverseAlphaTest:
        case BlendMode::eMultiplyAlphaTest:
        case BlendMode::eMultiplyInverseAlphaTest:
            return eMaterialBlendMode_AlphaTest;
        default:
            return eMaterialBlendMode_Opaque;
    }
}

int32_t BlendModeToMaterialBlendMode(BlendMode mode) { return BlendModeToMaterialBlendMode(mode.mVal); }

int32_t GetChannelIndexByName(const char* name) {
    if (!name) return -1;
    // Built once before the loop; the names are then compared as symbols, so Symbol decides what
    // counts as equal.
    const Symbol wanted(name);
    for (int32_t i = 0; i < kMaterialChannelCount; ++i) {
        const char* own = gTables.mChannels[i].mName;
        // Skips the gaps in the channel numbering. Without the test for empty text, an empty name
        // could match an unnamed row and return its index.
        if (own && *own && Symbol(own) == wanted) return i;
    }
    return -1;
}

// Three components give value type 2. Zero, negative counts and counts above four give -1.
int32_t ComponentCountToValueType(int32_t count) { return count >= 1 && count <= 4 ? count - 1 : -1; }

// Compares with the descriptions directly, so it works before the tables are filled. Types with no
// numeric shader form in this list, such as bool, give -1, unlike in GetValueTypeMetaIndex, which
// has an entry for bool.
int32_t MetaTypeToValueType(const MetaClassDescription* type) {
    if (!type) return -1;
    if (type == GetMetaClassDescription<float>()) return 0;
    if (type == GetMetaClassDescription<Vector2>()) return 1;
    if (type == GetMetaClassDescription<Vector3>()) return 2;
    if (type == GetMetaClassDescription<Vector4>() || type == GetMetaClassDescription<Color>()) return 3;
    return -1;
}

// The values 1, 2 and 3 move in a cycle to 3, 1 and 2, so applying this twice does not restore the
// input. Anything else becomes 0.
int32_t MaterialKindRemap(int32_t value) { return value == 1 ? 3 : value == 2 ? 1 : value == 3 ? 2 : 0; }

int32_t StoreSeven(int32_t* out) {
    *out = 7;
    return *out;
}

int32_t SwizzleSelectorCountToValueType(const int32_t selectors[4]) {
    // The visitor accepts everything, so the count is 0 to 4 and the result -1 to 3: two selectors
    // give value type 1 and an empty list gives -1.
    return CountSelectors(selectors, [](int32_t, int32_t) { return true; }) - 1;
}

int32_t SwizzleSourceValueType(const int32_t selectors[4]) {
    // Remains -1 when the list is empty or holds only constants, meaning that no source component
    // is read.
    int32_t highest = -1;
    CountSelectors(selectors, [&highest](int32_t, int32_t s) {
        // Selectors X to W are one above their component index, so X and Z together give 2: the
        // source needs at least three components. Constant selectors are passed over.
        if (s >= eMaterialSwizzle_X && s <= eMaterialSwizzle_W && s - 1 > highest) highest = s - 1;
        return true;
    });
    return highest;
}

int32_t ConstantSwizzleValue(Vector4* out, const int32_t selectors[4]) {
    // Values are gathered here first, so a list rejected halfway leaves the output vector
    // untouched.
    float values[4] = {};
    const int32_t count = CountSelectors(selectors, [&values](int32_t i, int32_t s) {
        // A single selector that reads a source component means the swizzle is not constant, and
        // the function returns -1.
        if (s != eMaterialSwizzle_Zero && s != eMaterialSwizzle_One) return false;
        values[i] = s == eMaterialSwizzle_One ? 1.0f : 0.0f;
        return true;
    });
    if (count < 0) return -1;
    // An empty list is treated as the single value zero: x is cleared and value type 0 is
    // returned.
    if (count == 0) {
        out->x = 0.0f;
        return 0;
    }
    float* components[4] = {&out->x, &out->y, &out->z, &out->w};
    // Writes only the selected components. One followed by Zero sets x to 1 and y to 0, leaves z
    // and w as they were, and returns value type 1.
    for (int32_t i = 0; i < count; ++i)
        *components[i] = values[i];
    return count - 1;
}

void IdentitySwizzle(int32_t valueType, int32_t out[4]) {
    // Selectors start at 1 because 0 ends a list, so value type 1 gives 1, 2, 0, 0. A value type
    // outside 0 to 3 gives four zeros.
    for (int32_t i = 0; i < 4; ++i)
        out[i] = valueType >= 0 && valueType <= 3 && i <= valueType ? i + 1 : 0;
}

bool IsSwizzleSelectorValid(int32_t selector, int32_t sourceValueType) {
    switch (selector) {
        case eMaterialSwizzle_X:
        case eMaterialSwizzle_Y:
        case eMaterialSwizzle_Z:
        case eMaterialSwizzle_W:
            // The source must reach the chosen component: Z needs value type 2 or 3. The upper
            // limit shuts out value type 4, which has no components to select by position.
            return sourceValueType >= selector - 1 && sourceValueType <= 3;
        case eMaterialSwizzle_Zero:
        case eMaterialSwizzle_One:
            // Constants read nothing from the source, so they are valid whatever its type, even
            // -1.
            return true;
        default:
            // The zero that ends a list also lands here, so callers should check only the
            // selectors in front of it.
            return false;
    }
}
