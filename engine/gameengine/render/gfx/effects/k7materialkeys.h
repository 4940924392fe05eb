// Material property keys and material modules: the keys of material property
// sets, the module property files, and the kind of a material by its parents.
#pragma once

#include <cstdint>

#include "gameengine/core/handles/handle.h"
#include "gameengine/core/base/string.h"
#include "gameengine/core/text/symbol.h"

class PropertySet;

constexpr int32_t kMaterialKeyCount = 61;

enum K7MaterialModuleKind : int32_t {
    eMaterialModule_Mesh = 0,
    eMaterialModule_Particle = 1,
    eMaterialModule_Decal = 2,
    eMaterialModule_Post = 3,
};

extern const String kMaterialModuleFile;          // "module_material.prop"
extern const String kParticleMaterialModuleFile;  // "module_particle_material.prop"
extern const String kDecalMaterialModuleFile;     // "module_decal_material.prop"
extern const String kPostMaterialModuleFile;      // "module_post_material.prop"
extern const String kLegacyMaterialModuleFile;    // "module_legacy_material.prop"

// Every key in static-initialization order (the texts' Symbols).
extern const Symbol kMaterialKeys[kMaterialKeyCount];
const char* GetMaterialKeyText(int32_t index);

extern const Symbol kMaterialPropBlendMode;     // "Material - Blend Mode"
extern const Symbol kMaterialPropMaterialData;  // "__K7MaterialData__"

// The file of module kinds 0..3; null for other kinds.
const String* GetMaterialModuleFile(int32_t kind);
// The module file of kinds 0..3 as a handle; the empty handle for other kinds.
// Specified with no engine user named.
Handle<PropertySet> GetMaterialModuleHandle(int32_t kind);
// The module sets of one fixed domain each.
// Specified with no engine user named.
Handle<PropertySet> GetMeshMaterialModuleHandle();
// Specified with no engine user named.
Handle<PropertySet> GetParticleMaterialModuleHandle();
// Specified with no engine user named.
Handle<PropertySet> GetDecalMaterialModuleHandle();
// Specified with no engine user named.
Handle<PropertySet> GetPostMaterialModuleHandle();
// The domain of a material set by the module set it is or inherits (at any
// depth): 1 particle, 2 decal, 3 post (tested in that order), else 0 (mesh).
// Specified with no engine user named.
int32_t GetMaterialDomainFromModule(PropertySet* materialProps);
