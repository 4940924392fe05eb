// The mesh's material operations: the feature bits and draw call of a batch,
// the level for a screen size, effect preload names, the material
// requirements of a mesh and the names a mesh and its materials depend on.
#include <algorithm>
#include <cmath>
#include <vector>

#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/render/mesh/d3dmesh.h"
#include "gameengine/render/gfx/effects/k7effecttypes.h"
#include "gameengine/render/materials/k7materialdata.h"
#include "gameengine/render/gfx/renderconfig.h"
#include "gameengine/render/gfx/renderview.h"

namespace {

// The dependency walk looks up a set's compiled data under this key;
// AccumulateMaterialRequirements goes through GetMaterialData instead.
const Symbol kMaterialDataKey("__K7MaterialData__");

// The set of a handle, loaded when the handle names one that is not; null when none can be had.
PropertySet* SetOf(const Handle<PropertySet>& handle) { return handle.IsEmpty() ? nullptr : handle.GetObject(); }

}  // namespace

// Bits are added with OR and none is cleared, so the caller decides what *features starts from. A
// null pointer makes the call a no-op.
void GetBatchMaterialFeatures(uint32_t* features, const K7MeshData& mesh, const K7MeshBatch& batch) {
    if (!features) return;
    const int32_t* slots = batch.mTextureIndices.mIndex;
    // A negative slot means no texture. The second slot counts only together with the first: slots
    // {3, -1} give 0x10, {3, 5} give 0x30 and {-1, 5} give neither bit.
    if (slots[0] >= 0) *features |= 0x10;
    if (slots[0] >= 0 && slots[1] >= 0) *features |= 0x20;
    // This bit follows a global render setting, so the same batch can yield different features
    // once the setting changes.
    if (RenderConfig::IsAmbientOcclusionEnabled()) *features |= 0x100;
    const uint32_t usage = batch.mBatchUsage.mFlags;
    if (usage & 0x1) *features |= 0x2;
    // Both low usage bits are needed here: usage 0x1 gives 0x2, usage 0x3 gives 0x6, and usage 0x2
    // alone adds nothing.
    if ((usage & 0x3) == 0x3) *features |= 0x4;
    if ((usage & 0x1) && mesh.mFlags.Test(K7MeshData::eFlag_CPUSkinning | K7MeshData::eFlag_ComputeSkinning))
        *features |= 0x8;
}

// An empty batch returns before draw is touched, so its fields keep whatever they held and the
// caller must not take them as this batch's.
void SetupBatchDrawCall(GFXDrawCall& draw, const K7MeshBatch& batch) {
    if (batch.mNumIndices == 0) return;
    draw.mPrimitiveType = (batch.mBatchUsage.mFlags & 0x8) ? 5 : 4;
    // The bounds are narrowed to 16 bits, so both must lie within 0 to 65535.
    draw.SetVertexRange(uint16_t(batch.mMinVertIndex), uint16_t(batch.mMaxVertIndex));
    // The batch's base index becomes the offset for vertices, while its start index below selects
    // the place in the index buffer.
    draw.mVertexOffset = batch.mBaseIndex;
    draw.mStartIndex = batch.mStartIndex;
    draw.mIndexCount = batch.mNumIndices;
    draw.mInstanceCount = 1;
}

// Builds the feature set from the entry's three static words plus the dynamic bits, turns the
// quality into a one-bit mask and leaves the naming to MakeEffectName, whose result is returned.
int32_t MakeMeshPreloadEffectName(const K7MeshEffectPreloadEntry& entry, char* buffer, int32_t bufferSize,
                                  const BitSetBase<1>& dynamicFeatures, int32_t effectQuality) {
    K7EffectFeatures features;
    for (int32_t w = 0; w < 3; ++w)
        features.mWords[w] = entry.mStaticEffectFeatures[w];
    // Dynamic bit 0 lands on feature 54 and bit 29 on feature 83. Bits are only added, so a clear
    // dynamic bit does not remove a static feature.
    for (int32_t i = 0; i < 30; ++i)
        if (dynamicFeatures.Test(i)) features.Set(54 + i);
    // Quality 3 becomes mask 0x8. A value outside 0 to 31 becomes an empty mask, which also keeps
    // the shift within the word.
    uint32_t quality[1] = {effectQuality >= 0 && effectQuality < 32 ? 1u << effectQuality : 0u};
    return MakeEffectName(buffer, bufferSize, int32_t(entry.mEffectType), features, quality, entry.mMaterialCRC,
                          false, "");
}

// Compares size with the threshold of the following level, so level 0's own mPixelSize is not read
// and the thresholds must fall from level to level. With 200 for level 1 and 50 for level 2, size
// 300 gives 0, size 200 gives 1 and size 50 gives 2.
int32_t K7MeshData::FindLODForPixelSize(float size) const {
    const int32_t n = mLODs.GetSize();
    // A mesh without levels also answers 0, so the result is not proof that a level 0 exists.
    if (n <= 1) return 0;
    for (int32_t i = 0; i + 1 < n; ++i)
        if (size > mLODs[i + 1].mPixelSize) return i;
    return n - 1;
}

bool K7MeshData::HasTextureWithName(const Symbol& name) const {
    for (const K7MeshTexture& t : mTextures)
        if (t.mhTexture.GetObjectName() == name) return true;
    return false;
}

// Merges into what requirements already holds, which lets several materials share one result; the
// caller clears it beforehand. Resolving the handle may load the material.
void AccumulateMaterialRequirements(K7MaterialRequirements* requirements, const Handle<PropertySet>& material,
                                    uint32_t qualityMask) {
    PropertySet* set = SetOf(material);
    K7MaterialData* data = set && requirements ? GetMaterialData(set) : nullptr;
    if (!data) return;
    for (const K7MaterialCompiledData& c : data->mCompiledData2) {
        // The range test comes before the shift, which would be undefined for a quality outside 0
        // to 31. A qualityMask of 0x5 accepts qualities 0 and 2.
        if (c.mMaterialQuality < 0 || c.mMaterialQuality >= 32 || !((qualityMask >> c.mMaterialQuality) & 1u))
            continue;
        requirements->mPasses[0] |= c.mMaterialPasses[0];
        for (int32_t w = 0; w < 2; ++w)
            requirements->mChannels[w] |= c.mMaterialChannels[w];
        for (int32_t w = 0; w < 3; ++w)
            requirements->mInputs[w] |= c.mShaderInputs[w];
    }
}

// Override materials are merged along with the regular ones, so the result covers a batch
// whichever of the two it is drawn with.
void AccumulateMeshMaterialRequirements(K7MaterialRequirements* requirements, const K7MeshData& mesh,
                                        uint32_t qualityMask) {
    for (const K7MeshMaterial& m : mesh.mMaterials)
        AccumulateMaterialRequirements(requirements, m.mhMaterial, qualityMask);
    for (const K7MeshMaterialOverride& o : mesh.mMaterialOverrides)
        AccumulateMaterialRequirements(requirements, o.mhOverrideMaterial, qualityMask);
}

namespace {

// A stored parent list that loops back is not followed again.
void CollectMaterialDependenciesIn(std::set<Symbol>* names, PropertySet* material, int32_t flags,
                                   std::vector<const PropertySet*>& visited) {
    // The list also keeps a parent shared by two children from being processed twice. It must be
    // filled before the recursion below, or a loop would not end.
    if (std::find(visited.begin(), visited.end(), material) != visited.end()) return;
    visited.push_back(material);
    // A set without compiled data adds no names itself, but its parents are still visited.
    if (K7MaterialData* data = FindMaterialData(material, kMaterialDataKey, true)) {
        for (const K7MaterialCompiledData& c : data->mCompiledData2) {
            for (const K7MaterialTexture& t : c.mTextures) {
                // The flags combine: 2 adds the texture parameter's name, 1 the name of the
                // texture bound to it, 4 the parameter names and 8 the static parameter names.
                if (flags & 2) names->insert(t.mName);
                if (flags & 1) {
                    PropertySet::KeyInfo* info = nullptr;
                    // The search starts at the set being visited and climbs its parents, so a
                    // texture bound on a parent is found for a child that does not set it. info
                    // starts null so that a missing key is skipped.
                    material->GetKeyInfo(t.mName, &info, nullptr, PropertySet::eKey_SearchParents);
                    // Exactly a texture handle, and not the empty one.
                    if (info && info->GetType() == GetMetaClassDescription<Handle<K7Texture>>())
                        if (Handle<K7Texture>* h = info->GetValue<Handle<K7Texture>>(); h && !(*h == HandleBase()))
                            names->insert(h->GetObjectName());
                }
            }
            if (flags & 4)
                for (const K7MaterialParameter& p : c.mParameters)
                    names->insert(p.mName);
            if (flags & 8)
                for (const K7MaterialStaticParameter& p : c.mStaticParameters)
                    names->insert(p.mName);
        }
    }
    for (const PropertySet::ParentInfo& parent : material->GetParentList())
        if (PropertySet* set = SetOf(parent.mhParent)) CollectMaterialDependenciesIn(names, set, flags, visited);
}

}  // namespace

// Starts a fresh visited list per call, while names keeps growing across calls.
void CollectMaterialDependencies(std::set<Symbol>* names, PropertySet* material, int32_t flags) {
    if (!names || !material) return;
    std::vector<const PropertySet*> visited;
    CollectMaterialDependenciesIn(names, material, flags, visited);
}

void CollectMeshTextureDependencies(std::set<Symbol>* names, const K7MeshData& mesh) {
    if (!names) return;
    for (const K7MeshTexture& t : mesh.mTextures)
        names->insert(t.mhTexture.GetObjectName());
    // Flag 1 asks for the bound textures alone, without parameter names.
    for (const K7MeshMaterial& m : mesh.mMaterials)
        if (PropertySet* set = SetOf(m.mhMaterial)) CollectMaterialDependencies(names, set, 1);
}

// Reads the names from the handles without resolving them through SetOf, so this function does not
// ask for a material to be loaded.
void CollectMeshMaterialNames(std::set<Symbol>* names, const K7MeshData& mesh) {
    if (!names) return;
    for (const K7MeshMaterial& m : mesh.mMaterials)
        names->insert(m.mhMaterial.GetObjectName());
}

// A null names is accepted because both helpers test it themselves.
void K7MeshData::CollectDependencies(std::set<Symbol>* names) const {
    CollectMeshTextureDependencies(names, *this);
    CollectMeshMaterialNames(names, *this);
}
