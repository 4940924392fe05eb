// K7MaterialData and K7MaterialCompiledData: the lookup tables, the choice
// of a compiled data, runtime names and listed keys, texture lookups, the
// runtime property set, the load hook that binds the data to its set,
// clearing the compiled data, and the searches for a set's data.
#include "gameengine/render/materials/k7materialdata.h"

#include <algorithm>

#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/meta/records/enumcatalogue.h"
#include "gameengine/meta/system/stream/memberserializer.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/render/gfx/effects/k7materialkeys.h"
#include "gameengine/render/gfx/k7renderstateblock.h"
#include "gameengine/render/base/renderlog.h"
#include "gameengine/resource/bundles/runtimeproperties.h"

namespace {

// These four keys are read in OnPropertySetLoaded, which keeps their values as plain members so
// that users of the data need no key lookup.
const Symbol kLightModelKey("Material - Light Model");
const Symbol kNormalSpaceKey("Material - Normal Space");
const Symbol kLODFullyRoughKey("Material - LOD Fully Rough");
const Symbol kDoubleSidedNormalsKey("Material - Double Sided Normals");

// The sets a walk over parents has entered: a stored parent list that loops
// back is not followed again.
using Visited = std::vector<const PropertySet*>;

// Returns false on a second visit, which the walks treat as a dead end. A set reached through two
// parents is therefore also walked once; the searches lose nothing by it, since the first visit
// already gave whatever it could.
bool Enter(Visited& visited, const PropertySet* set) {
    if (std::find(visited.begin(), visited.end(), set) != visited.end()) return false;
    visited.push_back(set);
    return true;
}

// A parent's set, marked used this frame and loaded when needed; null when
// it cannot be loaded.
PropertySet* ParentSet(const Handle<PropertySet>& parent) { return parent.GetObject(); }

// Depth first in parent-list order. A set that has the key itself decides for its whole branch:
// the result of GetValue is returned even when null, and that set's own parents are not asked. The
// caller's loop then moves on to the next parent.
K7MaterialData* FindIn(PropertySet* set, Symbol key, bool searchParents, Visited& visited) {
    if (!set || !Enter(visited, set)) return nullptr;
    if (PropertySet::KeyInfo* info = set->FindLocalKey(key)) return info->GetValue<K7MaterialData>();
    if (!searchParents) return nullptr;
    for (const PropertySet::ParentInfo& parent : set->GetParentList())
        if (K7MaterialData* data = FindIn(ParentSet(parent.mhParent), key, true, visited)) return data;
    return nullptr;
}

// The entry of a key in the data's sorted runtime properties; null when none.
const K7MaterialRuntimeProperty* FindRuntimeProperty(const K7MaterialData& data, Symbol key) {
    const DCArray<K7MaterialRuntimeProperty>& list = data.mRuntimeProperties;
    // The binary search needs the list in ascending order of the name's CRC; in an unsorted list,
    // entries that exist would be missed. It stops at the first entry not below the key, so
    // equality is checked afterwards: with CRCs 10, 20, 40 and a key of 30 it stops at 40, and the
    // result is null.
    const K7MaterialRuntimeProperty* found =
        std::lower_bound(list.begin(), list.end(), key, [](const K7MaterialRuntimeProperty& p, Symbol k) {
            return p.mName.GetCRC() < k.GetCRC();
        });
    return found != list.end() && found->mName == key ? found : nullptr;
}

// The three overloads define what counts as an answer for AskParents: true, a Symbol that is not
// empty, or a pointer that is not null. A pointer picks the template, because the bool overload
// would need a conversion.
bool Answered(bool value) { return value; }
bool Answered(const Symbol& value) { return !value.IsEmpty(); }
template <class T>
bool Answered(T* value) {
    return value != nullptr;
}

// Asks the material data of each parent of the data's set, in parent-list
// order (each parent marked used and loaded when needed, one that cannot be
// had skipped); the first answer that names something wins.
template <class Ask>
auto AskParents(K7MaterialData* data, Visited& visited, Ask ask) -> decltype(ask(data)) {
    using Answer = decltype(ask(data));
    // Data not yet bound to a set has no parents to ask. In that case, and when the walk comes
    // back to a set, the answer is the empty value of its type: false, an empty Symbol or null.
    if (!data || !data->mpPropertySet || !Enter(visited, data->mpPropertySet)) return Answer();
    for (const PropertySet::ParentInfo& parent : data->mpPropertySet->GetParentList()) {
        PropertySet* set = ParentSet(parent.mhParent);
        if (!set) continue;
        // FindIn gets a list of its own. It enters the set in which it finds the data, and if that
        // went into `visited`, the nested AskParents for that data would be refused at its own set
        // and never reach the grandparents.
        Visited search;
        K7MaterialData* parentData = FindIn(set, kMaterialPropMaterialData, true, search);
        if (!parentData) continue;
        Answer answer = ask(parentData);
        if (Answered(answer)) return answer;
    }
    return Answer();
}

Symbol RuntimeNameIn(K7MaterialData* data, Symbol key, bool searchParents, Visited& visited) {
    // The flag ends the question for this data and everything above it: the empty name is returned
    // before the parents are asked. A caller inside AskParents still goes on to the next sibling
    // parent.
    if (!data || (data->mFlags.mFlags & eMaterialDataFlag_NoRuntimeProperties)) return Symbol();
    // An entry with an empty runtime name stops the search here when this is the data first asked.
    // When it belongs to a parent, AskParents sees no answer in it and tries the next parent.
    if (const K7MaterialRuntimeProperty* found = FindRuntimeProperty(*data, key)) return found->mRuntimeName;
    if (!searchParents) return Symbol();
    return AskParents(data, visited, [&](K7MaterialData* parent) { return RuntimeNameIn(parent, key, true, visited); });
}

// Unlike the runtime names, the question of a listed key ignores flag bit 2.
// Specified with no engine user named: HasRuntimeProperty's walk.
bool HasRuntimePropertyIn(K7MaterialData* data, Symbol key, bool searchParents, Visited& visited) {
    if (!data) return false;
    // Being listed is enough: an entry whose runtime name is empty still gives true here, although
    // GetRuntimeName has no name to return for it.
    if (FindRuntimeProperty(*data, key)) return true;
    if (!searchParents) return false;
    return AskParents(data, visited,
                      [&](K7MaterialData* parent) { return HasRuntimePropertyIn(parent, key, true, visited); });
}

// The texture of the name in the first compiled data of the quality key and
// variant only, then in the parents' data.
K7MaterialTexture* TextureByNameIn(K7MaterialData* data, Symbol name, int32_t qualityKey, int32_t variant,
                                   Visited& visited) {
    if (!data) return nullptr;
    // When no compiled data matches, or the matching one lacks the texture, the parents are asked
    // with the same quality key and variant.
    if (K7MaterialCompiledData* compiled = data->SelectCompiledData(qualityKey, variant))
        for (K7MaterialTexture& texture : compiled->mTextures)
            if (texture.mTextureName == name) return &texture;
    return AskParents(data, visited, [&](K7MaterialData* parent) {
        return TextureByNameIn(parent, name, qualityKey, variant, visited);
    });
}

// Specified with no engine user named: FindTextureByKey's walk.
K7MaterialTexture* TextureByKeyIn(K7MaterialData* data, Symbol key, Visited& visited) {
    if (!data) return nullptr;
    // Compares mName, where TextureByNameIn compares mTextureName, and goes through every compiled
    // data in array order whatever its quality or variant. The first match wins.
    for (K7MaterialCompiledData& compiled : data->mCompiledData2)
        for (K7MaterialTexture& texture : compiled.mTextures)
            if (texture.mName == key) return &texture;
    return AskParents(data, visited, [&](K7MaterialData* parent) { return TextureByKeyIn(parent, key, visited); });
}

// Walks from the data up through its parents, so the nearest entry for a key decides its runtime
// name. `origin` stays the same all the way up, while `data` is the level being read.
void CollectIn(PropertySet* runtime, K7MaterialData* origin, std::vector<Symbol>* seen, K7MaterialData* data,
               Visited& visited) {
    if (!data) return;
    for (const K7MaterialRuntimeProperty& p : data->mRuntimeProperties) {
        if (std::find(seen->begin(), seen->end(), p.mName) != seen->end()) continue;
        // Marked before the checks below, so an entry that is then skipped still hides the
        // parents' entries for the same key. A child listing a key with an empty runtime name thus
        // keeps that key out of the runtime set.
        seen->push_back(p.mName);
        if (p.mRuntimeName.IsEmpty() || !origin->mpPropertySet) continue;
        PropertySet::KeyInfo* key = nullptr;
        // The value is looked up from the origin's set, not from the set that listed the key. If a
        // parent lists a key and the origin overrides its value, the override is what gets
        // mirrored.
        origin->mpPropertySet->GetKeyInfo(p.mName, &key, nullptr, PropertySet::eKey_SearchParents);
        if (!key || !key->GetType()) continue;
        // A copy of material data would hold the runtime set it lives in.
        if (Meta::IsReadableAs(key->GetType(), GetMetaClassDescription<K7MaterialData>())) {
            RenderLog("K7MaterialData: material %s lists material data among its runtime properties; it is "
                      "not mirrored",
                      origin->mMaterialName.AsDebugString());
            continue;
        }
        runtime->SetKeyValue(p.mRuntimeName, key->GetValue(), key->GetType(), true);
    }
    if (!data->mpPropertySet || !Enter(visited, data->mpPropertySet)) return;
    for (const PropertySet::ParentInfo& parent : data->mpPropertySet->GetParentList()) {
        PropertySet* set = ParentSet(parent.mhParent);
        if (!set) continue;
        Visited search;
        // FindIn may give null for a parent branch without material data; the call then returns at
        // its first check.
        CollectIn(runtime, origin, seen, FindIn(set, kMaterialPropMaterialData, true, search), visited);
    }
}

// The key's value when the key (here or in a parent) holds exactly T.
template <class T>
bool ReadTyped(PropertySet* set, Symbol key, T* out) {
    return set->GetKeyValue<T>(key, *out, PropertySet::eSearch_Parents);
}

}  // namespace

// ---- compiled data -----------------------------------------------------------

K7MaterialCompiledData::K7MaterialCompiledData() {
    // -1 means that no parameter or texture has the property type, so a fresh compiled data
    // answers correctly before any rebuild.
    std::fill(std::begin(mParameterIndexForProperty), std::end(mParameterIndexForProperty), -1);
    std::fill(std::begin(mTextureIndexForProperty), std::end(mTextureIndexForProperty), -1);
}

// The tables hold positions in mParameters and mTextures, so this must run again after either
// array is changed or reordered; otherwise they point at the wrong entries.
void K7MaterialCompiledData::RebuildLookupTables() {
    std::fill(std::begin(mParameterIndexForProperty), std::end(mParameterIndexForProperty), -1);
    std::fill(std::begin(mTextureIndexForProperty), std::end(mTextureIndexForProperty), -1);
    for (int32_t k = 0; k < mParameters.GetSize(); ++k) {
        // The unsigned cast lets one comparison reject both ends of the range: a type of -1
        // becomes 4294967295 and is skipped. When a type occurs twice the later entry wins, so
        // parameters 2 and 5 of the same type leave 5.
        const uint32_t type = uint32_t(mParameters[k].mPropertyType);
        if (type < uint32_t(kMaterialParameterLookupCount)) mParameterIndexForProperty[type] = k;
    }
    // Only textures of property type 0 are entered, the last one winning; the other slots of the
    // texture table stay at -1.
    for (int32_t k = 0; k < mTextures.GetSize(); ++k)
        if (mTextures[k].mPropertyType == 0) mTextureIndexForProperty[0] = k;
}

// Ignores the blend mode: when a pass type is stored once for each of several modes, the first
// stored is returned. Use the overload below when the mode matters.
const K7MaterialPassData* K7MaterialCompiledData::FindPass(int32_t passType) const {
    for (const K7MaterialPassData& pass : mPasses)
        if (pass.mPassType == passType) return &pass;
    return nullptr;
}

// Both values must match. There is no fallback to a pass of the same type with another blend mode,
// so the caller has to handle null.
const K7MaterialPassData* K7MaterialCompiledData::FindPass(int32_t passType, int32_t materialBlendMode) const {
    for (const K7MaterialPassData& pass : mPasses)
        if (pass.mPassType == passType && pass.mBlendMode == materialBlendMode) return &pass;
    return nullptr;
}

// ---- material data -----------------------------------------------------------

K7MaterialData::K7MaterialData(const K7MaterialData& other) { CopyFrom(other); }

// The runtime set comes with the flag that says it was made: a copy that
// made it again would clear the set its source's users hang on.
void K7MaterialData::CopyFrom(const K7MaterialData& other) {
    mMaterialName = other.mMaterialName;
    mRuntimePropertiesName = other.mRuntimePropertiesName;
    mLegacyRenderTextureProperty = other.mLegacyRenderTextureProperty;
    mLegacyBlendModeRuntimeProperty = other.mLegacyBlendModeRuntimeProperty;
    mDomain = other.mDomain;
    mRuntimeProperties = other.mRuntimeProperties;
    mFlags = other.mFlags;
    mRuntimeFlags = other.mRuntimeFlags;
    mVersion = other.mVersion;
    mCompiledData2 = other.mCompiledData2;
    // mpBoundSet is deliberately absent from this list. The destructor removes callbacks through
    // it, so a copy touches only a set that was bound to it by OnPropertySetLoaded.
    mpPropertySet = other.mpPropertySet;
    mhRuntimeProperties = other.mhRuntimeProperties;
    mLightModel = other.mLightModel;
    mNormalSpace = other.mNormalSpace;
    mLODFullyRough = other.mLODFullyRough;
    mBlendMode = other.mBlendMode;
}

// The nested materials' sets that are loaded (an unloaded one is not loaded
// for this) forget this data's callbacks, then the compiled data goes.
void K7MaterialData::ReleaseCompiledData() {
    for (K7MaterialCompiledData& compiled : mCompiledData2) {
        for (K7MaterialNestedMaterial& nested : compiled.mNestedMaterials) {
            HandleObjectInfo* info = nested.mhMaterial.GetObjectInfo();
            auto* set = info ? static_cast<PropertySet*>(info->GetLoadedObject()) : nullptr;
            if (!set) continue;
            // This data can be registered in two places, on the nested set and in the change
            // callbacks of that set's material data. Both are cleared, since an entry left behind
            // would still name this object after it is gone.
            set->RemoveAllCallbacks(this);
            if (K7MaterialData* data = GetMaterialData(set)) data->mChangeCallbacks.RemoveByTarget(this);
        }
    }
    // Must come after the loop, which reaches the nested sets through handles stored in this
    // array.
    mCompiledData2.Clear();
}

// Names, flags and the runtime property list survive; only the domain, the compiled data and the
// callbacks are dropped.
void K7MaterialData::ClearCompiledData() {
    if (mpPropertySet) mpPropertySet->RemoveAllCallbacks(this);
    mDomain = -1;
    ReleaseCompiledData();
}

void K7MaterialData::RebuildPropertyIndexTables() {
    for (K7MaterialCompiledData& compiled : mCompiledData2)
        compiled.RebuildLookupTables();
}

K7MaterialData::~K7MaterialData() {
    // Uses mpBoundSet and not mpPropertySet, because CopyFrom also hands the latter to copies.
    if (mpBoundSet) mpBoundSet->RemoveAllCallbacks(this);
    ReleaseCompiledData();
    if (mhRuntimeProperties.GetObjectInfo()) {
        // A local handle takes over the set first, so this object's own handle is already clear
        // when the flush runs.
        Handle<PropertySet> runtime(mhRuntimeProperties);
        mhRuntimeProperties.Clear();
        SaveLoadManager::FlushRuntimeProperties(runtime);
    }
    mChangeCallbacks.Clear();
    mpPropertySet = nullptr;
    mpBoundSet = nullptr;
}

// Both values must match exactly, with no step to a neighbouring quality: with entries (0, 0) and
// (1, 0), asking for (1, 1) gives null. The result points into mCompiledData2 and is invalid once
// that array is cleared or replaced.
K7MaterialCompiledData* K7MaterialData::SelectCompiledData(int32_t qualityKey, int32_t variant) {
    for (K7MaterialCompiledData& compiled : mCompiledData2)
        if (compiled.mMaterialQuality == qualityKey && compiled.GetVariant() == variant) return &compiled;
    return nullptr;
}

Symbol K7MaterialData::GetRuntimeName(Symbol key, bool searchParents) {
    Visited visited;
    return RuntimeNameIn(this, key, searchParents, visited);
}

// Starts directly at the parents, so neither this data's own entry for the key nor its own
// NoRuntimeProperties flag has a say.
Symbol K7MaterialData::GetRuntimeNameInParents(Symbol key) {
    Visited visited;
    return AskParents(this, visited, [&](K7MaterialData* parent) { return RuntimeNameIn(parent, key, true, visited); });
}

bool K7MaterialData::HasRuntimeProperty(Symbol key, bool searchParents) {
    Visited visited;
    return HasRuntimePropertyIn(this, key, searchParents, visited);
}

bool K7MaterialData::HasRuntimePropertyInParents(Symbol key) {
    Visited visited;
    return AskParents(this, visited,
                      [&](K7MaterialData* parent) { return HasRuntimePropertyIn(parent, key, true, visited); });
}

K7MaterialTexture* K7MaterialData::FindTextureByTextureName(Symbol textureName, int32_t qualityKey, int32_t variant) {
    Visited visited;
    return TextureByNameIn(this, textureName, qualityKey, variant, visited);
}

K7MaterialTexture* K7MaterialData::FindTextureByKey(Symbol key) {
    Visited visited;
    return TextureByKeyIn(this, key, visited);
}

// Keys already in `seen` are skipped and new ones are added to it, so calls sharing a list do not
// mirror a key twice. Values always come from `origin`, even when `data` is another material's.
void K7MaterialData::CollectRuntimeProperties(PropertySet* runtime, K7MaterialData* origin,
                                              std::vector<Symbol>* seen, K7MaterialData* data) {
    if (!runtime || !origin || !seen) return;
    Visited visited;
    CollectIn(runtime, origin, seen, data, visited);
}

void K7MaterialData::EnsureRuntimeProperties() {
    const ResourceAddress address = SaveLoadManager::GetRuntimeAddress(mRuntimePropertiesName);
    if (!mhRuntimeProperties.GetObjectInfo()) {
        // A set already known under the runtime address is adopted before one is requested, so
        // materials with the same runtime name share it.
        Handle<PropertySet> existing;
        HandleObjectTable::FindHandle(existing, address);
        if (existing.GetObjectInfo() && !existing.IsEmpty()) mhRuntimeProperties = existing;
    }
    HandleObjectInfo* info = mhRuntimeProperties.GetObjectInfo();
    auto* runtime = info ? static_cast<PropertySet*>(info->GetLoadedObject()) : nullptr;
    if (runtime) {
        // A loaded set is refilled in place, which keeps handles to it good but drops the
        // callbacks registered on it. Calling this again therefore cuts off whoever was listening.
        runtime->ClearParents(0);
        runtime->ClearAllCallbacks();
    } else {
        mhRuntimeProperties = SaveLoadManager::GetRuntimeProperties(mRuntimePropertiesName);
        runtime = mhRuntimeProperties.GetObject();
    }
    if (!runtime) {
        RenderLog("K7MaterialData: no runtime property set for material %s",
                  mMaterialName.AsDebugString());
    } else {
        if (!(mFlags.mFlags & eMaterialDataFlag_NoRuntimeProperties)) {
            std::vector<Symbol> seen;
            CollectRuntimeProperties(runtime, this, &seen, this);
        }
        // Stands outside the flag test, so a material with NoRuntimeProperties still gets its
        // legacy blend mode key.
        if (!mLegacyBlendModeRuntimeProperty.IsEmpty()) {
            const BlendMode none{BlendMode::eDefault};
            runtime->SetKeyValue(mLegacyBlendModeRuntimeProperty, none, true);
        }
    }
    // Counted after the legacy key is written, so that key is included. RuntimePropertiesEmptied
    // later compares against this count.
    mRuntimeKeysFilled = runtime ? runtime->GetKeyCount() : 0;
    // Set even when no runtime set could be had; the count is then 0, and RuntimePropertiesEmptied
    // answers false.
    mRuntimeFlags.Set(eMaterialDataRuntime_PropertiesCreated);
}

bool K7MaterialData::RuntimePropertiesEmptied() {
    // A set that was never filled, or was filled with nothing, cannot have been emptied. With 5
    // keys filled, a count of 0 now gives true, while a count of 2 gives false.
    if (!(mRuntimeFlags.mFlags & eMaterialDataRuntime_PropertiesCreated) || mRuntimeKeysFilled == 0) return false;
    HandleObjectInfo* info = mhRuntimeProperties.GetObjectInfo();
    auto* runtime = info ? static_cast<PropertySet*>(info->GetLoadedObject()) : nullptr;
    // A set that is no longer loaded gives false: only one still in memory without keys counts as
    // emptied.
    return runtime && runtime->GetKeyCount() == 0;
}

void K7MaterialData::OnPropertySetLoaded(PropertySet* set) {
    mpPropertySet = set;
    mpBoundSet = set;
    // A null set unbinds the data but leaves the values cached from the previous set as they were.
    if (!set) return;
    EnumK7MaterialLightModelType lightModel(-1);
    // A missing key, or one of another type, gives -1 for the light model, whereas the three
    // values below fall back to 0.
    mLightModel = ReadTyped(set, kLightModelKey, &lightModel) ? lightModel.mVal : -1;
    EnumK7MaterialNormalSpaceType normalSpace(0);
    mNormalSpace = ReadTyped(set, kNormalSpaceKey, &normalSpace) ? normalSpace.mVal : 0;
    EnumK7MaterialLODFullyRough fullyRough(0);
    mLODFullyRough = ReadTyped(set, kLODFullyRoughKey, &fullyRough) ? fullyRough.mVal : 0;
    BlendMode blendMode;
    // A stored blend mode of -1 is treated like a missing key and becomes 0.
    mBlendMode = ReadTyped(set, kMaterialPropBlendMode, &blendMode) && blendMode.mVal != -1 ? blendMode.mVal : 0;
    bool doubleSided = false;
    // The flag is written both ways, so the set's key overrides whatever mFlags held before,
    // including a value read from the stream.
    if (ReadTyped(set, kDoubleSidedNormalsKey, &doubleSided) && doubleSided)
        mFlags.Set(eMaterialDataFlag_DoubleSidedNormals);
    else
        mFlags.Clear(eMaterialDataFlag_DoubleSidedNormals);
}

int32_t K7MaterialData::MetaOperation_Serialize(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                                void* userData) {
    auto* data = static_cast<K7MaterialData*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (!data || !stream) return eMetaOp_Fail;
    // Set before the members are serialized, so the stream carries the current version even when
    // the data was read from an older one.
    if (stream->IsWrite()) data->mVersion = kMaterialDataVersion;
    const int32_t result = Meta::DefaultSerialize(object, d, m, userData);
    if (result != eMetaOp_Succeed) return result;
    // A read replaces the arrays, so the lookup tables have to be rebuilt from them. A failed read
    // returns before this point.
    for (K7MaterialCompiledData& compiled : data->mCompiledData2)
        compiled.RebuildLookupTables();
    return eMetaOp_Succeed;
}

int32_t K7MaterialData::MetaOperation_PropertyValueLoaded(void* object, MetaClassDescription*,
                                                          MetaMemberDescription*, void* userData) {
    auto* data = static_cast<K7MaterialData*>(object);
    const auto* request = static_cast<const PropertyValueLoadedRequest*>(userData);
    if (!data || !request) return eMetaOp_Fail;
    data->OnPropertySetLoaded(request->mpSet);
    return eMetaOp_Succeed;
}

// ---- finding a set's data ----------------------------------------------------

K7MaterialData* GetMaterialData(PropertySet* set) {
    // Looks only at the set's own key; use FindMaterialData when data inherited from a parent will
    // do.
    if (!set) return nullptr;
    PropertySet::KeyInfo* info = set->FindLocalKey(kMaterialPropMaterialData);
    return info ? info->GetValue<K7MaterialData>() : nullptr;
}

K7MaterialData* GetMaterialDataFromPropertySet(const Handle<PropertySet>& handle) {
    // GetObject loads the set when needed, so this can cause a load, unlike the lookup in
    // ReleaseCompiledData.
    return GetMaterialData(handle.GetObject());
}

K7MaterialData* FindMaterialData(PropertySet* set, Symbol key, bool searchParents) {
    Visited visited;
    return FindIn(set, key, searchParents, visited);
}

// The roughness value needed falls as the quality key rises: a value of 2 is not fully rough at
// key 0 but is at keys 1 and 2. Key 0 accepts exactly 3, and a key outside 0 to 2 gives false for
// any value.
bool IsMaterialFullyRough(int32_t lodFullyRough, int32_t qualityKey) {
    switch (qualityKey) {
        case 0:
            return lodFullyRough == 3;
        case 1:
            return lodFullyRough >= 2;
        case 2:
            return lodFullyRough >= 1;
        default:
            return false;
    }
}
