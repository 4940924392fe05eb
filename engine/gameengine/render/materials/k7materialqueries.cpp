// Direct material key reads, parents by name, material data with parents,
// and key copies.
#include "gameengine/render/materials/k7materialqueries.h"

#include "gameengine/meta/records/enumcatalogue.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/render/gfx/effects/k7materialkeys.h"
#include "gameengine/render/gfx/k7renderstateblock.h"
#include "gameengine/render/materials/k7materialdata.h"

namespace {

const Symbol kLightModelKey("Material - Light Model");
const Symbol kGlossExponentKey("Material - Gloss Exponent");
const Symbol kDoubleSidedKey("Material - Double Sided");
const Symbol kDoubleSidedNormalsKey("Material - Double Sided Normals");
const Symbol kShadowCastKey("Material - Shadow Cast Enable");

// The by-value parameter serves as both default and output slot: a found key overwrites it, while
// a null set or a failed read leaves the caller's default to be returned. T is deduced from that
// default, so 0.0f asks for a float and false for a bool; changing the literal's type changes
// which keys can match.
template <class T>
T ReadKey(PropertySet* set, Symbol key, T value) {
    if (set) set->GetKeyValue<T>(key, value, PropertySet::eSearch_Parents);
    return value;
}

// Unwraps mVal, so the default passed in must be an enumeration wrapper with that member, not a
// plain integer.
int32_t ReadEnum(PropertySet* set, Symbol key, auto value) {
    return ReadKey(set, key, value).mVal;
}

// The set of a handle, marked used and loaded when it names one not loaded.
PropertySet* SetOf(const Handle<PropertySet>& handle) { return handle.IsEmpty() ? nullptr : handle.GetObject(); }

}  // namespace

int32_t GetMaterialLightModel(PropertySet* set) { return ReadEnum(set, kLightModelKey, EnumK7MaterialLightModelType(0)); }

// The result is in BlendMode numbering, not the material blend modes of the tables;
// BlendModeToMaterialBlendMode converts between them.
int32_t GetMaterialBlendMode(PropertySet* set) {
    BlendMode none;
    // Set explicitly so that a missing key yields 0 whatever a fresh BlendMode holds.
    none.mVal = 0;
    return ReadEnum(set, kMaterialPropBlendMode, none);
}

int32_t GetMeshAlphaMode(const Handle<PropertySet>& material) { return GetMaterialBlendMode(SetOf(material)); }

float GetMaterialGlossExponent(PropertySet* set) { return ReadKey(set, kGlossExponentKey, 0.0f); }

bool IsMaterialDoubleSided(PropertySet* set) { return ReadKey(set, kDoubleSidedKey, false); }
bool IsMaterialDoubleSided(const Handle<PropertySet>& material) { return IsMaterialDoubleSided(SetOf(material)); }

bool IsMaterialDoubleSidedNormals(PropertySet* set) { return ReadKey(set, kDoubleSidedNormalsKey, false); }
bool IsMaterialDoubleSidedNormals(const Handle<PropertySet>& material) {
    return IsMaterialDoubleSidedNormals(SetOf(material));
}

bool IsMaterialShadowCaster(PropertySet* set) { return ReadKey(set, kShadowCastKey, false); }
bool IsMaterialShadowCaster(const Handle<PropertySet>& material) { return IsMaterialShadowCaster(SetOf(material)); }

// Looks only at the set's own parent list, not at the parents of those parents.
Handle<PropertySet> FindParentHandleByName(PropertySet* set, Symbol name) {
    if (set)
        for (const PropertySet::ParentInfo& parent : set->GetParentList())
            if (parent.mhParent.GetObjectName() == name) return parent.mhParent;
    return Handle<PropertySet>();
}

K7MaterialData* FindMaterialDataWithParents(PropertySet* set) {
    return FindMaterialData(set, kMaterialPropMaterialData, true);
}

K7MaterialData* FindMaterialDataWithParents(const Handle<PropertySet>& material) {
    return FindMaterialDataWithParents(SetOf(material));
}

void CopyKeyValue(PropertySet* source, PropertySet* destination, Symbol sourceKey, Symbol destinationKey,
                  int32_t flags) {
    if (!source || !destination) return;
    // Stays null when the lookup finds nothing, which the check after the call relies on.
    PropertySet::KeyInfo* key = nullptr;
    // Bits of flags combine: 0 copies a local key without overwriting, 2 also accepts an inherited
    // key, and 3 does both the wider search and the overwrite.
    source->GetKeyInfo(sourceKey, &key, nullptr,
                       (flags & 2) ? PropertySet::eKey_SearchParents : PropertySet::eKey_Local);
    // The type is needed to pass the untyped value on, so a key without one is skipped and the
    // destination stays as it was.
    if (!key || !key->GetType()) return;
    destination->SetKeyValue(destinationKey, key->GetValue(), key->GetType(), (flags & 1) != 0);
}

void CopyRuntimePropertyValue(PropertySet* source, PropertySet* destination, const K7MaterialRuntimeProperty& property,
                              int32_t flags) {
    CopyKeyValue(source, destination, property.mName, property.mRuntimeName, flags);
}
