// Material property keys and material modules.
#include "gameengine/render/gfx/effects/k7materialkeys.h"

#include "gameengine/meta/system/handles/metahandleimpl.h"
#include "gameengine/meta/properties/propertyset.h"

namespace {

// The position in this list is a key's identity: kMaterialKeys and GetMaterialKeyText both index
// it, so inserting or reordering an entry renumbers the keys after it. The size is spelled out
// here and again as kMaterialKeyCount, and the two must agree. An initializer with fewer than 61
// texts would still compile and leave null pointers at the end.
constexpr const char* kMaterialKeyTexts[61] = {
    "Material - Force Linear Culls Lines",
    "Material - Blend Mode",
    "Material - Shadow Cast Enable",
    "Material - Cell Bands",
    "Material - Cloth Offset Fix",
    "Material - Conform Normal",
    "Material - Decal Normal Opacity",
    "Material - Double Sided",
    "Material - Double Sided Normals",
    "Material - Draw Hidden Lines",
    "Material - Enlighten Albedo Color",
    "Material - Enlighten Albedo Intensity",
    "Material - Enlighten Emissive Color",
    "Material - Enlighten Emissive Intensity",
    "Material - Enlighten Precompute",
    "Material - Enlighten Transparency",
    "__K7MaterialExpressionTree__",
    "Material - Gloss Exponent",
    "Material - Glow Intensity",
    "Material - Hair Terms",
    "Material - Horizon Fade",
    "Material - LOD Fully Rough",
    "__K7LegacyMaterialParams__",
    "Material - Light Group Key",
    "Material - Light Model",
    "Material - Light Wrap",
    "Material - Crease Angle",
    "Material - Generate Boundaries",
    "Material - Generate Creases",
    "Material - Generate Jagged",
    "Material - Generate Silhouette",
    "Material - Generate Smooth",
    "Material - Line Width Light Id",
    "Material - Line Width Lighting Type",
    "Material - Maximum Line Width",
    "Material - Minimum Line Width",
    "Material - Line Pattern Repeat",
    "Material - Smooth/Jagged Crease Angle",
    "Material - Line Width From Lighting",
    "Material - Lit Line Bias",
    "Material - Lit Line Scale",
    "__K7MaterialData__",
    "Material - Line Alpha Falloff Overrides",
    "Material - Line Falloff Overrides",
    "Material - Normal Space",
    "Material - Outline Color",
    "Material - Outline Invert Color",
    "Material - Outline Z Range",
    "Material - Particle Agent 3D Rotation",
    "Material - Particle Face Direction",
    "Material - Particle Geometry Orient By Rotation",
    "Material - Particle Geometry Type",
    "Material - Lightmap Quantize",
    "Material - Light Rim Enable",
    "Material - Shadow Receive Enable",
    "Material - Specular Cell Band",
    "Material - Specular Power",
    "Material - Toon Shades",
    "Material - Toon Texture",
    "Material - Smooth Lines From Artist Normal",
    "Material - Visible",
};

}  // namespace

// GetMaterialModuleFile hands out the addresses of the first four names, so callers hold pointers
// to these objects and not copies. The legacy name has no module kind and can only be reached by
// its own name.
const String kMaterialModuleFile("module_material.prop");
const String kParticleMaterialModuleFile("module_particle_material.prop");
const String kDecalMaterialModuleFile("module_decal_material.prop");
const String kPostMaterialModuleFile("module_post_material.prop");
const String kLegacyMaterialModuleFile("module_legacy_material.prop");

// The texts are constexpr and so exist before any dynamic initialization, which lets the Symbols
// below be built from them whatever order start-up takes.
#define QV_KEY(i) Symbol(kMaterialKeyTexts[i])
// Each index is written out once, 0 to 60. A new key needs its text in the table, a larger
// kMaterialKeyCount and one more QV_KEY entry here, all in the same change.
const Symbol kMaterialKeys[kMaterialKeyCount] = {
    QV_KEY(0),  QV_KEY(1),  QV_KEY(2),  QV_KEY(3),  QV_KEY(4),  QV_KEY(5),  QV_KEY(6),  QV_KEY(7),
    QV_KEY(8),  QV_KEY(9),  QV_KEY(10), QV_KEY(11), QV_KEY(12), QV_KEY(13), QV_KEY(14), QV_KEY(15),
    QV_KEY(16), QV_KEY(17), QV_KEY(18), QV_KEY(19), QV_KEY(20), QV_KEY(21), QV_KEY(22), QV_KEY(23),
    QV_KEY(24), QV_KEY(25), QV_KEY(26), QV_KEY(27), QV_KEY(28), QV_KEY(29), QV_KEY(30), QV_KEY(31),
    QV_KEY(32), QV_KEY(33), QV_KEY(34), QV_KEY(35), QV_KEY(36), QV_KEY(37), QV_KEY(38), QV_KEY(39),
    QV_KEY(40), QV_KEY(41), QV_KEY(42), QV_KEY(43), QV_KEY(44), QV_KEY(45), QV_KEY(46), QV_KEY(47),
    QV_KEY(48), QV_KEY(49), QV_KEY(50), QV_KEY(51), QV_KEY(52), QV_KEY(53), QV_KEY(54), QV_KEY(55),
    QV_KEY(56), QV_KEY(57), QV_KEY(58), QV_KEY(59), QV_KEY(60),
};
#undef QV_KEY

// These two repeat the texts of entries 1 and 41 instead of indexing the table. Reordering the
// table leaves them correct, but a changed text has to be changed in both places.
const Symbol kMaterialPropBlendMode("Material - Blend Mode");
const Symbol kMaterialPropMaterialData("__K7MaterialData__");

const char* GetMaterialKeyText(int32_t index) {
    // The index is signed, so both ends are tested: 60 gives "Material - Visible", while -1 and 61
    // give null.
    return index >= 0 && index < kMaterialKeyCount ? kMaterialKeyTexts[index] : nullptr;
}

const String* GetMaterialModuleFile(int32_t kind) {
    // The slots follow the values of K7MaterialModuleKind, so slot 2 must stay the decal file as
    // long as eMaterialModule_Decal is 2. The table holds addresses only, and so does not read the
    // strings when it is set up.
    static const String* const kFiles[4] = {&kMaterialModuleFile, &kParticleMaterialModuleFile,
                                            &kDecalMaterialModuleFile, &kPostMaterialModuleFile};
    return kind >= 0 && kind < 4 ? kFiles[kind] : nullptr;
}

Handle<PropertySet> GetMaterialModuleHandle(int32_t kind) {
    const String* file = GetMaterialModuleFile(kind);
    // A kind outside 0 to 3 has no file name, and returning here keeps the null pointer from being
    // dereferenced below.
    if (!file) return Handle<PropertySet>();
    return Handle<PropertySet>(ResourceAddress(Symbol(file->c_str())), GetMetaClassDescription<PropertySet>());
}

Handle<PropertySet> GetMeshMaterialModuleHandle() { return GetMaterialModuleHandle(eMaterialModule_Mesh); }
Handle<PropertySet> GetParticleMaterialModuleHandle() { return GetMaterialModuleHandle(eMaterialModule_Particle); }
Handle<PropertySet> GetDecalMaterialModuleHandle() { return GetMaterialModuleHandle(eMaterialModule_Decal); }
Handle<PropertySet> GetPostMaterialModuleHandle() { return GetMaterialModuleHandle(eMaterialModule_Post); }

// A null set yields 0, which a caller cannot tell from a real mesh material.
int32_t GetMaterialDomainFromModule(PropertySet* materialProps) {
    if (!materialProps) return eMaterialModule_Mesh;
    // The list order decides for a set that inherits several modules: one with both the particle
    // and the post module among its parents returns 1. Mesh is not tested because it is the
    // fallback anyway.
    for (int32_t kind : {eMaterialModule_Particle, eMaterialModule_Decal, eMaterialModule_Post})
        if (materialProps->IsMyParent(GetMaterialModuleHandle(kind), true)) return kind;
    return eMaterialModule_Mesh;
}
