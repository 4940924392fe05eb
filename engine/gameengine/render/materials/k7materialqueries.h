// Material queries other parts of the engine make without a material
// instance: direct reads of a few material keys, a parent by name, a set's
// material data with its parents, and key copies between sets.
#pragma once

#include <cstdint>

#include "gameengine/core/handles/handle.h"
#include "gameengine/core/text/symbol.h"

class PropertySet;
class K7MaterialData;
struct K7MaterialRuntimeProperty;

// The key readers look the key up in the set and its parents; the value
// counts only when it reads as the expected type (that type, or enumerations
// both scripts can name). A missing set or key, or another type, gives the
// default (0 or false). The handle forms mark the handle used and load its
// set when needed.
int32_t GetMaterialLightModel(PropertySet* set);      // "Material - Light Model"
int32_t GetMaterialBlendMode(PropertySet* set);       // "Material - Blend Mode"
int32_t GetMeshAlphaMode(const Handle<PropertySet>& material);
// Specified with no engine user named.
float GetMaterialGlossExponent(PropertySet* set);     // "Material - Gloss Exponent"
bool IsMaterialDoubleSided(PropertySet* set);         // "Material - Double Sided"
bool IsMaterialDoubleSided(const Handle<PropertySet>& material);
// Specified with no engine user named.
bool IsMaterialDoubleSidedNormals(PropertySet* set);  // "Material - Double Sided Normals"
bool IsMaterialDoubleSidedNormals(const Handle<PropertySet>& material);
// Specified with no engine user named.
bool IsMaterialShadowCaster(PropertySet* set);        // "Material - Shadow Cast Enable"
bool IsMaterialShadowCaster(const Handle<PropertySet>& material);

// A copy of the first parent handle, in list order, whose object name is
// `name`; the empty handle when none is.
// Specified with no engine user named.
Handle<PropertySet> FindParentHandleByName(PropertySet* set, Symbol name);

// The material data under "__K7MaterialData__" in the set or its parents;
// null when none (or when no set can be had from the handle).
// Specified with no engine user named.
K7MaterialData* FindMaterialDataWithParents(PropertySet* set);
// Specified with no engine user named.
K7MaterialData* FindMaterialDataWithParents(const Handle<PropertySet>& material);

// Copies the value of a source key (the source set alone, or with its
// parents when flags bit 1 is set) into the destination under another key,
// overwriting when flags bit 0 is set; nothing when the key is not found.
// Specified with no engine user named.
void CopyKeyValue(PropertySet* source, PropertySet* destination, Symbol sourceKey, Symbol destinationKey,
                  int32_t flags);
// The copy of a runtime property's key to its runtime name.
// Specified with no engine user named.
void CopyRuntimePropertyValue(PropertySet* source, PropertySet* destination, const K7MaterialRuntimeProperty& property,
                              int32_t flags);
