// RenderObject_Mesh's build of its draw data (BuildRenderData) and its release.
#include <algorithm>
#include <set>

#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/meta/resources/handlecollector.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/animation/skeleton/skeletoninstance.h"
#include "gameengine/render/gfx/k7effectparameterbuffer.h"
#include "gameengine/render/gfx/k7effectparametergroup.h"
#include "gameengine/render/gfx/renderframe.h"
#include "gameengine/render/materials/k7materialdata.h"
#include "gameengine/render/gfx/k7renderresource.h"
#include "gameengine/render/gfx/renderconfig.h"
#include "gameengine/render/gfx/renderthread.h"
#include "gameengine/render/gfx/effects/sharedparameterblocks.h"
#include "gameengine/render/renderobjects/rendermesh.h"
#include "gameengine/scene/world/agents/agent.h"
#include "gameengine/scene/world/scenes/scene.h"

namespace {

// These numbers serve twice: as mask bits when a parameter group is laid out and as the slot when
// a buffer is bound to it. Both uses must take the same constant.
constexpr uint32_t kBufferObject = 3;
constexpr uint32_t kBufferInstance = 4;
constexpr uint32_t kBufferLights = 5;
constexpr uint32_t kBufferMeshBatch = 23;
constexpr uint32_t kSamplerLightMapFlat = 111;
constexpr uint32_t kSamplerStaticShadowMap = 62;
constexpr uint32_t kGenerateLinesPass = 0x200;

// Rounds up to a multiple of 64 words: 0 stays 0, 1 and 64 give 64, 65 gives 128.
uint32_t RoundUp64(uint32_t words) { return (words + 63u) & ~63u; }

// Keeps the group usable as a shift count in a 32-bit mask. The special values -1 and -2 must be
// handled before the call, because clamping would turn both into group 0.
int32_t ClampGroup(int32_t group) { return std::clamp(group, 0, 19); }

// The mesh a handle names, loaded on demand unless a load is under way.
D3DMesh* ResolveMesh(const Handle<D3DMesh>& handle) {
    HandleObjectInfo* info = handle.GetObjectInfo();
    if (!info) return nullptr;
    if (info->HasFlags(HandleObjectInfo::eLoading)) return static_cast<D3DMesh*>(info->GetLoadedObject());
    return static_cast<D3DMesh*>(info->GetObject());
}

// Returns just what is already loaded and, unlike ResolveMesh, never asks the handle for a load.
// The result can be null for an instance whose mesh has gone, so callers test it.
D3DMesh* CachedMesh(const Handle<D3DMesh>& handle) {
    HandleObjectInfo* info = handle.GetObjectInfo();
    return info ? static_cast<D3DMesh*>(info->GetLoadedObject()) : nullptr;
}

// The word of a batch record's member, from the parameter table.
uint32_t MemberWord(const char* name, uint32_t fallback) {
    // A negative index means the table has no such member, and the fixed position is used:
    // "sMeshBatchBaseIndex", if not found, lands in word 4.
    const int32_t member = K7EffectParameterTable::FindMember(name);
    return member >= 0 ? K7EffectParameterTable::GetMember(uint32_t(member)).mOffset : fallback;
}

}  // namespace

// Prefers the flagged set when it resolves to an object and otherwise gives the agent's own
// properties; without an agent the handle is empty. Parents from meshes and materials are attached
// to this set.
Handle<PropertySet> RenderObject_Mesh::GetFlaggedProps() const {
    Agent* agent = mpAgent.get();
    if (!agent) return Handle<PropertySet>();
    Handle<PropertySet> flagged = Agent::FindFlaggedPropertySet(agent);
    return flagged.GetObject() ? flagged : agent->mhAgentProps;
}

// Returns false when a wanted mesh has failed to load, though the build still goes on with the
// others. If the object is already prepared under the same settings it returns true at once,
// without looking at the meshes. With collect set, the property callbacks are not called here;
// their targets are only gathered in the set.
bool RenderObject_Mesh::RebuildRenderData(RenderFrame* frame, bool collect, PropertySet::TargetSet* givenTargets) {
    const int32_t quality = RenderConfig::GetQualityLevel();
    constexpr int32_t kLightingModel = 1;
    if (mbPreparedToDraw && quality == mQualityLevel && kLightingModel == mLightingModel) return true;
    const bool settingsChanged = quality != mQualityLevel || kLightingModel != mLightingModel;
    mQualityLevel = quality;
    mLightingModel = kLightingModel;
    // Set before the work, so that a call coming back in during the build, for example from a
    // property callback, returns early instead of starting a second build.
    mbPreparedToDraw = true;
    if (!mpObjectParameterBuffer) {
        auto* buffer = new K7EffectParameterBuffer;
        buffer->ConfigureForKind(kBufferObject, K7EffectParameterBuffer::eUsage_Dynamic);
        mpObjectParameterBuffer = buffer;
    }
    PropertySet::TargetSet localTargets;
    PropertySet::TargetSet& targets = givenTargets ? *givenTargets : localTargets;

    bool result = true;
    // A set, so a mesh named by both mhMesh and mMeshList counts once; the size comparison below
    // relies on that.
    std::set<D3DMesh*> wanted;
    const auto want = [&](const Handle<D3DMesh>& handle) {
        HandleObjectInfo* info = handle.GetObjectInfo();
        if (!info) return;
        if (info->HasFlags(HandleObjectInfo::eLoadFailed)) result = false;
        if (D3DMesh* mesh = ResolveMesh(handle)) wanted.insert(mesh);
    };
    want(mhMesh);
    for (int32_t i = 0; i < mMeshList.GetSize(); ++i)
        want(mMeshList[i]);

    // The instances are kept only if their number matches and each has a loaded, prepared and
    // still wanted mesh. With instances for A and B and the list changed to A and C, the counts
    // agree but B isn't wanted, so everything is rebuilt.
    bool rebuild = settingsChanged || wanted.size() != mMeshInstanceList.size();
    for (size_t i = 0; !rebuild && i < mMeshInstanceList.size(); ++i) {
        const MeshInstance& mi = *mMeshInstanceList[i];
        D3DMesh* mesh = CachedMesh(mi.mhD3DMesh);
        rebuild = !mesh || !mi.mbPrepared || !wanted.count(mesh);
    }

    if (rebuild) {
        // Release has to come before the clear: property sets and meshes hold callbacks to the
        // instances and this object, and the parameter stores may still be in use by recorded
        // frames.
        for (auto& instance : mMeshInstanceList)
            ReleaseMeshInstance(*instance);
        mMeshInstanceList.clear();
        mMeshInstanceList.reserve(wanted.size());
        AddMeshInstance(frame, mhMesh, wanted, targets);
        for (int32_t i = 0; i < mMeshList.GetSize(); ++i)
            AddMeshInstance(frame, mMeshList[i], wanted, targets);
        // The order matters. Textures and materials are gathered from the mesh instances just
        // added, and the layout needs the block sizes and masks that material setup produced.
        BuildTextureInstances();
        BuildMaterialInstances();
        LayoutMaterialParameters(frame, GetFlaggedProps(), targets);
        if (!mMeshInstanceList.empty()) {
            // The local bounds of the drawn meshes and the batch records.
            BuildBatchParameters(frame);
            if (GetDrawHooks().mpBuildBatchParameters) GetDrawHooks().mpBuildBatchParameters(this);
        }
        Agent* agent = mpAgent.get();
        if (PropertySet* props = agent ? agent->mhAgentProps.GetObject() : nullptr) {
            props->MarkKeyChanged(Symbol("Render Texture Overrides"));
            props->MarkKeyChanged(kMeshKeyLightmapData);
            // The object joins its mesh and material instances as a target, so one call below
            // reaches the callbacks of all of them.
            targets.insert(this);
            if (!collect) props->CallCallbacksForTargets(targets);
        }
        if (mpScene && mpScene->mbPreloadShaders) PreloadEffects(frame);
    }

    // From here on the steps also run when the instances were kept, which is how a cleared
    // mbPreparedToDraw refreshes lights, overrides and materials without rebuilding the meshes.
    ClearLightGroupInstances();
    BuildLightEnvSelections();
    ApplyPendingTextureOverrides();
    // The object's outline and line values are gathered once and handed to each material's update.
    K7MaterialFrameOverrides overrides;
    overrides.mOutlineColor = mToonOutlineColor;
    overrides.mbOverrideOutlineColor = mbOverrideToonOutlineColor;
    overrides.mLineFalloff = Vector3(mNPRLineFalloff, mNPRLineBias, mNPRLineFalloffBiasOverride);
    overrides.mLineAlphaFalloff = Vector3(mNPRLineAlphaFalloff, mNPRLineAlphaBias, mNPRLineAlphaFalloffBiasOverride);
    for (K7MaterialInstance& material : mMaterialInstances)
        material.Update(frame, mpMaterialParameterBuffer.get(), overrides, &mMaterialValue);
    return result;
}

// The wanted set serves as a to-do list: a mesh is erased once it has its instance, so a second
// handle to the same mesh adds nothing. A handle that gives no mesh is skipped.
void RenderObject_Mesh::AddMeshInstance(RenderFrame* frame, const Handle<D3DMesh>& handle, std::set<D3DMesh*>& wanted,
                                        PropertySet::TargetSet& targets) {
    D3DMesh* mesh = ResolveMesh(handle);
    if (!mesh || !wanted.count(mesh)) return;
    // Each instance is allocated on its own, so its address, which goes into callbacks, survives
    // growth of the list.
    mMeshInstanceList.push_back(std::make_unique<MeshInstance>());
    MeshInstance& instance = *mMeshInstanceList.back();
    instance.mhD3DMesh = handle;
    PrepareMeshInstance(instance, frame, targets);
    wanted.erase(mesh);
}

// Does nothing if the instance is already prepared or its mesh isn't loaded. For each level it
// first adds up the size of all parameter groups, then allocates one store and places the groups
// in it. ReleaseMeshInstance undoes the work.
void RenderObject_Mesh::PrepareMeshInstance(MeshInstance& instance, RenderFrame*, PropertySet::TargetSet& targets) {
    D3DMesh* mesh = CachedMesh(instance.mhD3DMesh);
    if (instance.mbPrepared || !mesh) return;
    const K7MeshData& data = mesh->mMeshData;
    instance.mbVisible = true;
    instance.mpOwner = this;
    instance.mhSceneProperties = GetFlaggedProps();
    instance.mhMeshProps = mesh->GetMeshProperties();
    // The mesh's own properties become a parent of the agent-side set. The handles of both are
    // kept in the instance so that the release can undo exactly this link.
    if (PropertySet* props = instance.mhSceneProperties.GetObject())
        if (!instance.mhMeshProps.IsEmpty()) props->AddParent(instance.mhMeshProps);
    instance.mbDeformable = data.mFlags.Test(K7MeshData::eFlag_Skinned);
    instance.mBoundingSphere = instance.mSkinnedBoundingSphere = data.mBoundingSphere;
    instance.mBoundingBox = instance.mSkinnedBoundingBox = data.mBoundingBox;
    Agent* agent = mpAgent.get();
    if (PropertySet* props = agent ? agent->mhAgentProps.GetObject() : nullptr) {
        // The callback holds the instance's address and must be removed before the instance goes,
        // which ReleaseMeshInstance does. Listing the instance as a target lets the build call it
        // once the materials are laid out.
        props->AddKeyCallback(MakeMeshPropertyKey(data.mPropertyKeyBase, "Visible"),
                              MakeMethodDelegate(&instance, &MeshInstance::SetVisible));
        targets.insert(&instance);
    }
    const int32_t lodCount = data.mLODs.GetSize();
    instance.mLODs.SetSize(lodCount);
    for (int32_t l = 0; l < lodCount; ++l) {
        const K7MeshLOD& source = data.mLODs[l];
        MeshLODInstance& lod = instance.mLODs[l];
        lod.mBoundingSphere = source.mBoundingSphere;
        lod.mBoundingBox = source.mBoundingBox;
        lod.mVertexStateIndex = int32_t(source.mVertexStateIndex);
        lod.mBones.assign(source.mBones.begin(), source.mBones.end());
        // The last level alone gets a nonzero threshold: with three levels the values are 0, 0 and
        // 0.001, and a single level gets 0.001.
        lod.mDetailThreshold = l == lodCount - 1 ? 0.001f : 0.0f;
        lod.mParameterMask = K7EffectParameterMask();
        lod.mParameterMask.Set(kBufferInstance);
        // A level whose vertex state is missing is not drawable: no groups.
        if (!data.GetLODVertexState(l)) continue;
        K7EffectParameterGroupLayout lodLayout;
        // The layout function returns bytes, while the layouts record their size and alignment in
        // words; hence the factors of 4 further down.
        uint32_t total = ComputeParameterGroupLayout(&lodLayout, lod.mParameterMask);
        uint32_t alignment = lodLayout.mAlignment;
        std::vector<K7EffectParameterGroupLayout> layouts;
        for (int32_t s = 0; s < 2; ++s) {
            const DCArray<K7MeshBatch>& batches = source.mBatches[s];
            lod.mBatches[s].assign(size_t(batches.GetSize()), TriangleSetInstance());
            for (int32_t b = 0; b < batches.GetSize(); ++b) {
                TriangleSetInstance& batch = lod.mBatches[s][b];
                batch.mParameterMask.Set(kBufferLights);
                batch.mParameterMask.Set(kBufferMeshBatch);
                // Sampler slots are reserved only for textures the batch really has. Batches can
                // therefore differ in size, and each keeps its own layout.
                if (batches[b].mTextureIndices.mIndex[0] >= 0) batch.mParameterMask.Set(kSamplerLightMapFlat);
                if (batches[b].mTextureIndices.mIndex[1] >= 0) batch.mParameterMask.Set(kSamplerStaticShadowMap);
                layouts.emplace_back();
                total += ComputeParameterGroupLayout(&layouts.back(), batch.mParameterMask);
                alignment = std::max(alignment, layouts.back().mAlignment);
            }
        }
        // The old store is retired rather than overwritten, since recorded draws may point into
        // it. If the new allocation fails, just this level goes without groups and the next one is
        // tried.
        RetireParameterStore(lod.mParameterStore);
        if (!lod.mParameterStore.Allocate(total, nullptr, size_t(alignment) * 4)) continue;
        uint8_t* at = lod.mParameterStore.GetData();
        lod.mpParameterGroup = K7EffectParameterGroup::InitFromLayout(at, lodLayout);
        at += lodLayout.mTotalWords * 4;
        // Walks the layouts in the order the sizing loop appended them, set 0 and then set 1.
        // Another order here would place groups with the wrong layout and offset.
        size_t next = 0;
        for (int32_t s = 0; s < 2; ++s)
            for (TriangleSetInstance& batch : lod.mBatches[s]) {
                const K7EffectParameterGroupLayout& layout = layouts[next++];
                batch.mpParameterGroup = K7EffectParameterGroup::InitFromLayout(at, layout);
                at += layout.mTotalWords * 4;
            }
    }
    // A mesh that goes, or is read again, releases its instances here; one
    // callback per prepared instance, however often it is prepared.
    if (instance.mpWatchedMesh != mesh) {
        if (instance.mpWatchedMesh)
            instance.mpWatchedMesh->mDestroyCallbacks.RemoveMethod(this, &RenderObject_Mesh::OnMeshObjectChanged);
        mesh->mDestroyCallbacks.Add(MakeMethodDelegate(this, &RenderObject_Mesh::OnMeshObjectChanged));
        instance.mpWatchedMesh = mesh;
    }
    instance.mbPrepared = true;
}

namespace {

// Parameter stores that the draws of frames still in flight point into (the
// level and batch groups, the material groups): they go with the render
// resources' deferred destroys, once no frame recorded until now can read them.
class RetiredParameterStores final : public K7RenderResource {
public:
    std::vector<ByteBuffer> mStores;
};

}  // namespace

// Moves the memory out, so the caller can allocate the same store anew right away. An empty store
// costs nothing.
void RenderObject_Mesh::RetireParameterStore(ByteBuffer& store) {
    if (store.GetSize() == 0) return;
    std::vector<ByteBuffer> stores;
    stores.push_back(std::move(store));
    RetireParameterStores(stores);
}

// Takes over all the buffers and leaves the caller's list empty. The current frame number is
// marked before Destroy is called, so that the deferred destroy takes account of the frame being
// recorded. The object must come from new and is not touched again afterwards.
void RenderObject_Mesh::RetireParameterStores(std::vector<ByteBuffer>& stores) {
    if (stores.empty()) return;
    auto* retired = new RetiredParameterStores();
    retired->mStores = std::move(stores);
    stores.clear();
    K7RenderResource::MarkUsedInFrame(retired, RenderThread::GetCurrentFrameNumber());
    K7RenderResource::Destroy(retired);
}

// Undoes PrepareMeshInstance and leaves an empty, unprepared instance that can be prepared again.
// The order counts: constant blocks and stores are taken out of the levels before the levels are
// cleared, and the property links are cut before their handles are.
void RenderObject_Mesh::ReleaseMeshInstance(MeshInstance& instance) {
    if (D3DMesh* mesh = instance.mpWatchedMesh) {
        instance.mpWatchedMesh = nullptr;
        mesh->mDestroyCallbacks.RemoveMethod(this, &RenderObject_Mesh::OnMeshObjectChanged);
    }
    ReleaseLODConstants(instance);
    for (MeshLODInstance& lod : instance.mLODs) {
        lod.mBatches[0].clear();
        lod.mBatches[1].clear();
    }
    // The link is removed through the stored handle and not through GetFlaggedProps, which could
    // give another set by now.
    PropertySet* agentSide = instance.mhSceneProperties.GetObject();
    if (agentSide && !instance.mhMeshProps.IsEmpty() && instance.mhMeshProps.IsLoaded())
        agentSide->RemoveParent(instance.mhMeshProps);
    Agent* agent = mpAgent.get();
    // These callbacks carry the instance's address, so none may remain once it is released.
    if (PropertySet* props = agent ? agent->mhAgentProps.GetObject() : nullptr) props->RemoveAllCallbacks(&instance);
    instance.mhMeshProps.Clear();
    instance.mhSceneProperties.Clear();
    // Collects the stores of all levels first, so they are retired together as a single resource.
    std::vector<ByteBuffer> stores;
    for (MeshLODInstance& lod : instance.mLODs)
        if (lod.mParameterStore.GetSize() > 0) stores.push_back(std::move(lod.mParameterStore));
    RetireParameterStores(stores);
    instance.mLODs.Clear();
    instance.mVertexStates.clear();
    // The vertex animations' values are owned: deleted with their records.
    instance.mVertexAnimationInstances.Clear();
    instance.mSkinning = K7MeshInstanceSkinning();
    instance.mTextureMap.clear();
    instance.mMaterialMap.clear();
    instance.mBoneMap.clear();
    instance.mhBoneMapSkeleton.Clear();
    instance.mbDeformable = false;
    instance.mbPrepared = false;
}

// Runs from the mesh's destroy callbacks. The instance is matched by the watched pointer or by
// what its handle has loaded, and a null object matches nothing. Released instances stay in the
// list unprepared, which makes the next RebuildRenderData build them afresh.
void RenderObject_Mesh::OnMeshObjectChanged(D3DMesh* object) {
    bool released = false;
    for (auto& instance : mMeshInstanceList)
        if (object && (instance->mpWatchedMesh == object || CachedMesh(instance->mhD3DMesh) == object)) {
            ReleaseMeshInstance(*instance);
            released = true;
        }
    if (!released) return;
    // The material instances were set up from the data of the meshes, so they go as well, even if
    // only one mesh changed.
    ClearMaterialInstances();
    mbPreparedToDraw = false;
    SetRenderDirty(eDirty_All, 2);
}

// ---- Textures ----

void RenderObject_Mesh::ClearTextureInstances() {
    Agent* agent = mpAgent.get();
    PropertySet* props = agent ? agent->mhAgentProps.GetObject() : nullptr;
    // Each instance is detached before it is destroyed, also when there is no agent; the property
    // set passed is then null.
    for (auto& texture : mTextureInstances)
        texture->Detach(props);
    mTextureInstances.clear();
}

// Shares one texture instance among all meshes that use the same texture with the same type. If
// two meshes each have that texture as their first, there is one instance and both maps hold 0 at
// that place; the same texture with another type gets an instance of its own.
void RenderObject_Mesh::BuildTextureInstances() {
    ClearTextureInstances();
    for (auto& instance : mMeshInstanceList) {
        D3DMesh* mesh = CachedMesh(instance->mhD3DMesh);
        if (!mesh) continue;
        const DCArray<K7MeshTexture>& textures = mesh->mMeshData.mTextures;
        instance->mTextureMap.assign(size_t(textures.GetSize()), -1);
        for (int32_t t = 0; t < textures.GetSize(); ++t) {
            const K7MeshTexture& source = textures[t];
            int32_t found = -1;
            for (size_t i = 0; i < mTextureInstances.size() && found < 0; ++i)
                if (mTextureInstances[i]->mTextureType == source.mTextureType &&
                    mTextureInstances[i]->mhTexture == source.mhTexture)
                    found = int32_t(i);
            if (found >= 0) {
                TextureInstance& merged = *mTextureInstances[found];
                // A shared instance has to cover all its uses: the bounds grow over both, and the
                // larger area ratio is kept, so 4 and 9 leave 9.
                merged.mBoundingBox.Extend(source.mBoundingBox.mMin);
                merged.mBoundingBox.Extend(source.mBoundingBox.mMax);
                merged.mBoundingSphere.Merge(source.mBoundingSphere);
                merged.mMaxObjAreaPerUVArea = std::max(merged.mMaxObjAreaPerUVArea, source.mMaxObjAreaPerUVArea);
            } else {
                auto added = std::make_unique<TextureInstance>();
                added->mpOwner = this;
                added->mBoundingBox = source.mBoundingBox;
                added->mBoundingSphere = source.mBoundingSphere;
                added->mTextureType = source.mTextureType;
                added->mhTexture = source.mhTexture;
                added->mMaxObjAreaPerUVArea = source.mMaxObjAreaPerUVArea;
                mTextureInstances.push_back(std::move(added));
                found = int32_t(mTextureInstances.size()) - 1;
            }
            // Maps the mesh's own texture index to the index in the shared list.
            instance->mTextureMap[t] = found;
        }
    }
    SetRenderDirty(eDirty_Textures, 2);
}

// ---- Materials ----

void RenderObject_Mesh::ClearMaterialInstances() {
    for (K7MaterialInstance& material : mMaterialInstances)
        material.Reset();
    // The inherited parents are taken off the flagged set, the one LayoutMaterialParameters was
    // given when it attached them.
    Handle<PropertySet> flagged = GetFlaggedProps();
    if (PropertySet* set = flagged.GetObject())
        for (const Handle<PropertySet>& parent : mInheritedParents)
            set->RemoveParent(parent);
    mMaterialInstances.clear();
    mInheritedParents.clear();
}

void RenderObject_Mesh::BuildMaterialInstances() {
    ClearMaterialInstances();
    // Counts materials before duplicates are merged, so it is an upper limit: meshes with 3 and 2
    // materials reserve 5 places even if some are shared.
    size_t total = 0;
    for (auto& instance : mMeshInstanceList)
        if (D3DMesh* mesh = CachedMesh(instance->mhD3DMesh)) total += size_t(mesh->mMeshData.mMaterials.GetSize());
    // Callbacks hold the instances' addresses: the list never grows while
    // they are registered.
    mMaterialInstances.reserve(std::max<size_t>(total, 4));
    const Handle<PropertySet> agentProps = mpAgent ? mpAgent->mhAgentProps : Handle<PropertySet>();
    for (auto& instance : mMeshInstanceList) {
        D3DMesh* mesh = CachedMesh(instance->mhD3DMesh);
        if (!mesh) continue;
        const DCArray<K7MeshMaterial>& materials = mesh->mMeshData.mMaterials;
        instance->mMaterialMap.assign(size_t(materials.GetSize()), 0);
        // Maps the mesh's own material index to the shared instance; several entries may name the
        // same one.
        for (int32_t j = 0; j < materials.GetSize(); ++j)
            instance->mMaterialMap[j] = AddMaterialInstance(agentProps, materials[j]);
    }
}

// Returns the index of the instance that already has this material, or adds one.
int32_t RenderObject_Mesh::AddMaterialInstance(const Handle<PropertySet>& agentProps, const K7MeshMaterial& material) {
    for (size_t i = 0; i < mMaterialInstances.size(); ++i)
        if (mMaterialInstances[i].mhMaterial == material.mhMaterial) return int32_t(i);
    // Refuses instead of letting the list reallocate. The -1 ends up in the mesh's material map,
    // and the pass calculation in LayoutMaterialParameters skips it.
    if (mMaterialInstances.size() == mMaterialInstances.capacity()) return -1;
    mMaterialInstances.emplace_back();
    K7MaterialInstance& added = mMaterialInstances.back();
    added.mpOwner = this;
    BindMaterialInstance(added, material, agentProps, mQualityLevel, IsAlphaFaded(), mMaterialOverrides);
    return int32_t(mMaterialInstances.size()) - 1;
}

// Works in two passes: the first gives each material its offsets and sums the sizes, the second
// allocates one store and sets the pointers into it. It also collects flags, passes, shadow groups
// and inherited property sets from the materials, so it must run again whenever their setup
// changes.
void RenderObject_Mesh::LayoutMaterialParameters(RenderFrame*, const Handle<PropertySet>& agentSide,
                                                 PropertySet::TargetSet& targets) {
    // Base and main blocks share one GPU buffer, each on a 64-word step;
    // the pre-shader inputs are CPU words only.
    uint32_t offset = 0;
    uint32_t preShader = 0;
    uint32_t groupBytes = 0;
    uint32_t alignment = 1;
    std::vector<K7EffectParameterGroupLayout> layouts(mMaterialInstances.size());
    for (size_t i = 0; i < mMaterialInstances.size(); ++i) {
        K7MaterialInstance& m = mMaterialInstances[i];
        // With a base block of 10 words and a main block of 70, the base starts at 0, the main at
        // 64 and the next material's base at 64 + 128 = 192. Pre-shader offsets are counted
        // separately and without rounding.
        m.mBaseBlock.mScalarOffset = offset;
        offset += RoundUp64(m.mBaseBlock.mScalarCount);
        m.mMainBlock.mScalarOffset = offset;
        offset += RoundUp64(m.mMainBlock.mScalarCount);
        m.mPreShaderBlock.mScalarOffset = preShader;
        preShader += m.mPreShaderBlock.mScalarCount;
        groupBytes += ComputeParameterGroupLayout(&layouts[i], m.mParameterMask);
        alignment = std::max(alignment, layouts[i].mAlignment);
    }
    mMaterialParameterWords = offset;
    mPreShaderWords = preShader;
    auto* buffer = new K7EffectParameterBuffer;
    buffer->Configure(offset, K7EffectParameterBuffer::eUsage_Deferred);
    mpMaterialParameterBuffer = buffer;
    mLightEnvGroupMask = mLightEnvGroupSet.mFlags.mFlags;

    // The old store may still be read by frames in flight.
    RetireParameterStore(mMaterialStore);
    // One allocation holds the groups, then the base and main blocks, then the pre-shader words.
    // For 256 bytes of groups, 192 block words and 20 pre-shader words that is 256 + 212 * 4 =
    // 1104 bytes, with the blocks at byte 256 and the pre-shader words at 1024. If it fails, all
    // pointers below become null and the rest still runs.
    mMaterialStore.Allocate(groupBytes + (offset + preShader) * 4, nullptr, size_t(alignment) * 4);
    uint8_t* groups = mMaterialStore.GetData();
    float* blocks = groups ? reinterpret_cast<float*>(groups + groupBytes) : nullptr;
    float* preShaderWords = blocks ? blocks + offset : nullptr;

    mMaterialDataFlags = mMaterialDataFlags2 = mMaterialFeatures = 0;
    Set<Handle<PropertySet>> wantedParents;
    for (size_t i = 0; i < mMaterialInstances.size(); ++i) {
        K7MaterialInstance& m = mMaterialInstances[i];
        m.mBaseBlock.mpData = blocks ? blocks + m.mBaseBlock.mScalarOffset : nullptr;
        m.mMainBlock.mpData = blocks ? blocks + m.mMainBlock.mScalarOffset : nullptr;
        m.mPreShaderBlock.mpData = preShaderWords ? preShaderWords + m.mPreShaderBlock.mScalarOffset : nullptr;
        m.mpParameterGroup = groups ? K7EffectParameterGroup::InitFromLayout(groups, layouts[i]) : nullptr;
        if (groups) groups += layouts[i].mTotalWords * 4;
        m.ClearTextureHandles();
        if (m.mpParameterGroup) {
            // Binds a block only if the material's mask has its slot. Just the first mask word is
            // tested, so both slot numbers must stay below 32.
            if (m.mParameterMask.mWords[0] & (1u << kMaterialBaseParameter))
                m.mpParameterGroup->SetBuffer(kMaterialBaseParameter, buffer, m.mBaseBlock.mScalarOffset);
            if (m.mParameterMask.mWords[0] & (1u << kMaterialMainParameter))
                m.mpParameterGroup->SetBuffer(kMaterialMainParameter, buffer, m.mMainBlock.mScalarOffset);
        }
        targets.insert(&m);
        // A material without its data or compiled data adds no flags and no parents, but it keeps
        // its blocks and is still marked dirty.
        if (m.mpMaterialData && m.mpCompiledData) {
            mMaterialDataFlags |= m.mpMaterialData->mFlags.mFlags;
            mMaterialDataFlags2 |= m.mpCompiledData->mFlags.mFlags;
            mMaterialFeatures |= m.mSceneTextures;
            K7MaterialData::CollectRuntimePropertySets(&wantedParents, m.mpMaterialData, m.mpCompiledData);
        }
        m.ApplyOverride();
        if (m.mFlags & eMaterialInstance_ShadowCast) {
            // A group of -1 means the object's own group and -2 means none. With the object in
            // group 3, a material at -1 sets bit 3; a material at 25 is clamped and sets bit 19.
            const int32_t group = m.mLightEnvGroup == -1 ? mLightEnvGroup.mVal : m.mLightEnvGroup;
            if (group != -2) mLightEnvGroupMask |= 1u << ClampGroup(group);
        }
        // The blocks now lie in new memory, so every change bit is set to have the material update
        // its contents again.
        m.MarkDirty(eMaterialInstance_ChangeBits);
    }

    mbCastShadows = AnyMaterialCastsShadows();

    PropertySet* side = agentSide.GetObject();
    // Only the difference is applied to the property set. With A and B attached and B and C
    // wanted, A is removed, B is left untouched and C is added. The erase gives the next position,
    // so that branch must not advance again.
    for (auto it = mInheritedParents.begin(); it != mInheritedParents.end();) {
        if (wantedParents.count(*it)) {
            ++it;
            continue;
        }
        if (side) side->RemoveParent(*it);
        it = mInheritedParents.erase(it);
    }
    for (const Handle<PropertySet>& parent : wantedParents)
        if (!mInheritedParents.count(parent)) {
            if (side) side->AddParent(parent);
            mInheritedParents.insert(parent);
        }

    mMaterialPasses = 0;
    for (auto& instance : mMeshInstanceList) {
        instance->mMaterialPasses = 0;
        // Indexes outside the list, such as the -1 of a refused material, add no passes.
        for (int32_t index : instance->mMaterialMap)
            if (index >= 0 && index < int32_t(mMaterialInstances.size()))
                instance->mMaterialPasses |= mMaterialInstances[index].mMaterialPasses;
        mMaterialPasses |= instance->mMaterialPasses;
        // Line output needs both a material with the line pass and the object's own switch.
        const bool lines = (instance->mMaterialPasses & kGenerateLinesPass) && mbGenerateLines;
        static const K7GFXVertexAttributeDesc kLineOutput[2] = {{6, 0, 0}, {4, 6, 7}};
        static const uint32_t kLineHash = K7GFXVertexState::HashAttributes(kLineOutput, 2);
        for (MeshLODInstance& lod : instance->mLODs) {
            // The fields are written in both cases, so that a level doesn't keep line attributes
            // from an earlier layout.
            lod.mLineAttributeCount = lines ? 2 : 0;
            lod.mLineAttributeHash = lines ? kLineHash : 0;
            for (int32_t a = 0; a < 2; ++a) {
                lod.mLineAttributes[a][0] = lines ? int32_t(kLineOutput[a].mFormat) : 0;
                lod.mLineAttributes[a][1] = lines ? kLineOutput[a].mAttribute : 0;
                lod.mLineAttributes[a][2] = lines ? int32_t(kLineOutput[a].mAttributeIndex) : 0;
            }
        }
    }
    SetSceneFeature(0, (mMaterialDataFlags & 0x10000) || (mMaterialFeatures & 0x2));
    SetSceneFeature(2, (mMaterialFeatures & 0x1) != 0);
}

// Runs setup again on the existing material instances and lays them out anew only if one of them
// changed. With force, the inherited parents are dropped first and count as a change, so the
// layout attaches the wanted ones again.
void RenderObject_Mesh::RefreshMaterials(RenderFrame* frame, bool force) {
    bool changed = false;
    Handle<PropertySet> flagged = GetFlaggedProps();
    if (force && !mInheritedParents.empty()) {
        if (PropertySet* set = flagged.GetObject())
            for (const Handle<PropertySet>& parent : mInheritedParents)
                set->RemoveParent(parent);
        mInheritedParents.clear();
        changed = true;
    }
    K7MaterialInstanceParams params;
    params.mQuality = mQualityLevel;
    params.mbFading = IsAlphaFaded();
    params.mbForceSetup = force;
    // The |= doesn't short-circuit, so Setup runs on each material even after one has reported a
    // change.
    for (K7MaterialInstance& material : mMaterialInstances)
        changed |= material.Setup(params, mMaterialOverrides);
    if (changed) {
        // The layout fills a fresh set, so only the material instances have their callbacks called
        // here.
        PropertySet::TargetSet targets;
        LayoutMaterialParameters(frame, flagged, targets);
        if (PropertySet* props = mpAgent ? mpAgent->mhAgentProps.GetObject() : nullptr)
            props->CallCallbacksForTargets(targets);
        // The layout has made new parameter groups, which have no light parameters yet, so the
        // selections are built and bound again.
        BuildLightEnvSelections();
    }
    ClearRenderDirty(eDirty_TextureOverrides);
}

// ---- Light-environment groups ----

void RenderObject_Mesh::ClearLightEnvSelections() {
    MeshLightServices* lights = GetLightServices();
    // The light services were given the address of each selection, so they are detached before the
    // list is cleared. Without services the parameter buffers are still released.
    for (K7LightEnvGroupInstance& selection : mLightEnvGroupInstances) {
        if (lights) lights->Detach(mpScene.get(), this, &selection.mSelection);
        ObjectLightSelection::ReleaseParameterBuffer(selection.mSelection);
    }
    mLightEnvGroupInstances.clear();
    std::fill(std::begin(mLightEnvSelectionOfGroup), std::end(mLightEnvSelectionOfGroup), -1);
}

// Finds the groups used by the object and its materials and attaches one light selection per group
// from 0 to 7. Groups 8 to 19 appear in mUsedGroupMask only. With the object in group 3 and
// materials at -1, 9 and -2, the mask has bits 3 and 9, and only group 3 gets a selection.
void RenderObject_Mesh::BuildLightEnvSelections() {
    // Old bindings go first, because the selections they belong to are released below and not
    // every material is bound again.
    for (K7MaterialInstance& m : mMaterialInstances)
        if (m.mpParameterGroup) m.mpParameterGroup->Unbind(kMaterialLightEnvParameter);
    mUsedGroupMask = 0;
    uint32_t counted = 0;  // groups 0..7 with a selection
    const int32_t own = mLightEnvGroup.mVal;
    if (own != -2) {
        const int32_t g = ClampGroup(own);
        mUsedGroupMask |= 1u << g;
        if (g < 8) counted |= 1u << g;
    }
    for (K7MaterialInstance& m : mMaterialInstances) {
        const int32_t group = m.mLightEnvGroup == -1 ? own : m.mLightEnvGroup;
        if (group == -2) continue;
        const int32_t g = ClampGroup(group);
        mUsedGroupMask |= 1u << g;
        if (g < 8) counted |= 1u << g;
    }
    // Comes before the early return, so that a change to a low quality level also gets rid of the
    // old selections.
    ClearLightEnvSelections();
    // The comparison is unsigned, so a level of -1 goes on.
    if (!counted || uint32_t(mQualityLevel) <= 1u) return;
    int32_t count = 0;
    // Each round drops the lowest set bit, so the loop runs once per group: 0b1010 takes two
    // rounds.
    for (uint32_t bits = counted; bits; bits &= bits - 1)
        ++count;
    // The list gets its full size before anything is attached, since growing it later would move
    // the selections whose addresses the light services were given.
    mLightEnvGroupInstances.resize(size_t(count));
    MeshLightServices* lights = GetLightServices();
    int32_t next = 0;
    for (int32_t g = 0; g < 8; ++g) {
        if (!(counted & (1u << g))) continue;
        // Selections are packed without gaps: if groups 1 and 3 are used, group 1 maps to 0 and
        // group 3 to 1, and the rest stay at -1.
        mLightEnvSelectionOfGroup[g] = next;
        mLightEnvGroupInstances[next].mGroup = g;
        if (lights) lights->Attach(mpScene.get(), this, g, &mLightEnvGroupInstances[next].mSelection);
        ++next;
    }
    for (K7MaterialInstance& m : mMaterialInstances) {
        const int32_t group = m.mLightEnvGroup == -1 ? own : m.mLightEnvGroup;
        // Here the group is tested and not clamped, so a material outside 0 to 7 stays without
        // light parameters.
        if (group < 0 || group > 7 || mLightEnvSelectionOfGroup[group] < 0 || !lights) continue;
        lights->BindParameters(&mLightEnvGroupInstances[mLightEnvSelectionOfGroup[group]].mSelection,
                               m.mpParameterGroup);
    }
}

bool RenderObject_Mesh::AnyMaterialCastsShadows() const {
    for (const K7MaterialInstance& m : mMaterialInstances)
        if (m.mFlags & eMaterialInstance_ShadowCast) return true;
    return false;
}

// Applies the same rule as the layout: the object's own group set plus the group of each
// shadow-casting material. It only returns the mask; UpdateLightEnvGroups stores it.
uint32_t RenderObject_Mesh::UpdateLightEnvGroupMask() {
    uint32_t mask = mLightEnvGroupSet.mFlags.mFlags;
    for (K7MaterialInstance& m : mMaterialInstances) {
        if (!(m.mFlags & eMaterialInstance_ShadowCast)) continue;
        const int32_t group = m.mLightEnvGroup == -1 ? mLightEnvGroup.mVal : m.mLightEnvGroup;
        if (group != -2) mask |= 1u << ClampGroup(group);
    }
    return mask;
}

// Releases one material per call and returns true when none are left. It must be called with
// rising indexes from 0: for three materials, 0 and 1 return false, while 2 resets the last,
// clears the list and returns true. An empty list is done at once.
bool RenderObject_Mesh::ReleaseMaterialInstanceStep(int32_t index) {
    const int32_t count = int32_t(mMaterialInstances.size());
    if (index >= 0 && index < count) mMaterialInstances[index].Reset();
    if (index == count - 1) {
        mMaterialInstances.clear();
        mbCastShadows = false;
    }
    return index + 1 >= count;
}

// Fills the map from mesh bone to skeleton node by bone name, once per skeleton.
void RenderObject_Mesh::BindSkeleton(MeshInstance& instance, const HandleBase& skeleton) {
    if (skeleton == instance.mhBoneMapSkeleton) return;
    D3DMesh* mesh = CachedMesh(instance.mhD3DMesh);
    SkeletonInstance* live = GetSkeletonInstance();
    // Leaves without storing the handle, so a mesh or skeleton that isn't ready yet is tried again
    // on the next call.
    if (!mesh || !skeleton.IsLoaded() || !live) return;
    const DCArray<K7MeshBoneEntry>& bones = mesh->mMeshData.mBones;
    instance.mBoneMap.assign(size_t(bones.GetSize()), -1);
    for (int32_t i = 0; i < bones.GetSize(); ++i)
        instance.mBoneMap[i] = live->FindNodeIndex(bones[i].mBoneName);
    // Stored last, because a matching handle tells later calls that the map is complete.
    instance.mhBoneMapSkeleton = skeleton;
}

void RenderObject_Mesh::LeaveCinematicLightRig() {
    if (!mpLightRig) return;
    // The rig is told only if light services exist, but the pointer is dropped either way.
    if (MeshLightServices* lights = GetLightServices()) lights->LeaveRig(mpLightRig, this);
    mpLightRig = nullptr;
}

// ---- Meta operations ----

// The walk's mesh records: the draw data built, then each drawn mesh's
// handle (with eRecord_Meshes) and the collection of the mesh, loaded on
// demand.
int32_t RenderObject_Mesh::MetaOperation_CollectHandles(void* object, MetaClassDescription*, MetaMemberDescription*,
                                                        void* userData) {
    auto* mesh = static_cast<RenderObject_Mesh*>(object);
    auto* walk = static_cast<HandleCollector*>(userData);
    if (!mesh || !walk) return eMetaOp_Succeed;
    // The walk reads mMeshInstanceList, which the build fills; unbuilt or outdated instances would
    // give the wrong meshes.
    mesh->BuildRenderData(nullptr);
    for (auto& instance : mesh->mMeshInstanceList) {
        if (instance->mhD3DMesh.IsEmpty()) continue;
        // The handle is recorded before anything is loaded, so a mesh that can't be loaded is
        // still listed.
        if (walk->mFlags & HandleCollector::eRecord_Meshes) walk->RecordHandle(instance->mhD3DMesh);
        // A mesh let go of since the build is loaded again for its walk.
        D3DMesh* loaded = CachedMesh(instance->mhD3DMesh);
        if (!loaded && instance->mhD3DMesh.IsLoadedOrLoadable()) loaded = instance->mhD3DMesh.GetObject();
        if (loaded)
            Meta::PerformOperation(loaded, ::GetMetaClassDescription<D3DMesh>(), nullptr, ::MetaOperation_CollectHandles,
                                   walk);
    }
    return eMetaOp_Succeed;
}

// ---- Batch records, material binding, level constants and material changes ----

void RenderObject_Mesh::UpdateLightEnvGroups() {
    mLightEnvGroupMask = UpdateLightEnvGroupMask();
    mbCastShadows = AnyMaterialCastsShadows();
    // Makes the next RebuildRenderData run again. If meshes and settings are unchanged it keeps
    // the instances and just redoes the light selections, overrides and material updates.
    mbPreparedToDraw = false;
}

void RenderObject_Mesh::InvalidateMaterials(uint32_t flags) {
    // Bits outside the change bits are masked off, so a caller can't alter other material flags
    // through this.
    for (K7MaterialInstance& m : mMaterialInstances)
        m.MarkDirty(flags & eMaterialInstance_ChangeBits);
}

// Rebuilds the object's local bounds and writes one record per batch into a single buffer, ordered
// by instance, level, set and batch. It needs the parameter groups from PrepareMeshInstance, since
// each record is bound to its batch's group.
void RenderObject_Mesh::BuildBatchParameters(RenderFrame* frame) {
    // The bounds only ever grow in the loop, so they are emptied first; otherwise a removed mesh
    // would still count.
    mBoundingBox.SetEmpty();
    mBoundingSphere = Sphere();
    uint32_t total = 0;
    bool skinned = false;
    for (std::unique_ptr<MeshInstance>& instance : mMeshInstanceList) {
        if (!instance->mbPrepared) continue;
        mBoundingBox.Extend(instance->mBoundingBox.mMin);
        mBoundingBox.Extend(instance->mBoundingBox.mMax);
        mBoundingSphere.Merge(instance->mBoundingSphere);
        for (const MeshLODInstance& lod : instance->mLODs)
            total += uint32_t(lod.mBatches[0].size() + lod.mBatches[1].size());
        skinned |= instance->mbDeformable;
    }
    if (total > 0) {
        // Each record takes the entry's size rounded up to 64 words. For a size of 5 the stride is
        // 64, and record 3 starts at word 192.
        const uint32_t strideWords = (K7EffectParameterTable::GetEntry(kBufferMeshBatch).mSize + 63u) & ~63u;
        auto* buffer = new K7EffectParameterBuffer();
        buffer->Configure(total * strideWords, K7EffectParameterBuffer::eUsage_Immutable);
        mpBatchParameterBuffer = Ptr<K7EffectParameterBuffer>(buffer);
        // The buffer is configured in words but the update is sized in bytes, hence the factor 4.
        // Without a frame there is no memory to write to, and the loop below only binds the
        // offsets.
        auto* records = frame ? static_cast<uint32_t*>(frame->AllocateResourceUpdate(
                                    buffer, 0, total * strideWords * 4, int32_t(kBufferMeshBatch)))
                              : nullptr;
        // The member positions are looked up once, in the same order as the values array further
        // down; the two lists must stay in step.
        const uint32_t words[5] = {MemberWord("sMeshBatchIndex", 0), MemberWord("sMeshBatchStartIndex", 1),
                                   MemberWord("sMeshBatchNumPrimitives", 2),
                                   MemberWord("sMeshBatchAdjacencyStartIndex", 3),
                                   MemberWord("sMeshBatchBaseIndex", 4)};
        uint32_t record = 0;
        for (std::unique_ptr<MeshInstance>& instance : mMeshInstanceList) {
            const D3DMesh* mesh = CachedMesh(instance->mhD3DMesh);
            if (!mesh) continue;
            const DCArray<K7MeshLOD>& lods = mesh->mMeshData.mLODs;
            const int32_t lodCount = std::min(lods.GetSize(), instance->mLODs.GetSize());
            for (int32_t l = 0; l < lodCount; ++l) {
                for (int32_t set = 0; set < 2; ++set) {
                    const DCArray<K7MeshBatch>& batches = lods[l].mBatches[set];
                    std::vector<TriangleSetInstance>& own = instance->mLODs[l].mBatches[set];
                    const int32_t count = std::min(batches.GetSize(), int32_t(own.size()));
                    // A record past the counted total would write past the
                    // buffer: the counts come from the same instances, so this
                    // only guards a list changed in between.
                    for (int32_t b = 0; b < count && record < total; ++b, ++record) {
                        const K7MeshBatch& batch = batches[b];
                        const uint32_t offset = record * strideWords;
                        if (records) {
                            uint32_t* r = records + offset;
                            // The first value is the batch's index within its own set and starts
                            // again at 0 for each level and set, unlike the running record number.
                            const uint32_t values[5] = {uint32_t(b), batch.mStartIndex, batch.mNumPrimitives,
                                                        batch.mAdjacencyStartIndex, batch.mBaseIndex};
                            for (int32_t i = 0; i < 5; ++i)
                                if (words[i] < strideWords) r[words[i]] = values[i];
                        }
                        // A batch without a group, as after a failed allocation, still uses up its
                        // record, so the numbering stays in line with the counted total.
                        if (own[size_t(b)].mpParameterGroup)
                            own[size_t(b)].mpParameterGroup->SetBuffer(kBufferMeshBatch, buffer, offset);
                    }
                }
            }
        }
    }
    // The skeleton bounds start out equal to the local bounds just built.
    mSkeletonBoundingSphere = mBoundingSphere;
    mSkeletonBoundingBox = mBoundingBox;
    SetCategoryFlag(eCategory_Skinned, skinned);
    SetRenderDirty(eDirty_All, 2);
}

// Copies what the mesh knows about the material into the instance and then runs its first setup.
// The fields are filled before Setup, which receives only the parameters and the texture
// overrides.
void RenderObject_Mesh::BindMaterialInstance(K7MaterialInstance& instance, const K7MeshMaterial& material,
                                             const Handle<PropertySet>& ownerProps, int32_t qualityLevel,
                                             bool fading, const K7MaterialTextureOverrides& overrides) {
    instance.mhOwnerProperties = ownerProps;
    instance.mKeyPrefix = material.mBaseMaterialName;
    instance.mRenderTextureKeyPrefix = material.mLegacyRenderTextureProperty;
    instance.mhBaseMaterial = material.mhMaterial;
    instance.mhMaterial = material.mhMaterial;
    instance.mBoundingBox = material.mBoundingBox;
    instance.mBoundingSphere = material.mBoundingSphere;
    K7MaterialInstanceParams params;
    params.mQuality = qualityLevel;
    params.mVariant = 1;
    params.mDomain = 0;
    params.mbFading = fading;
    params.mbForceSetup = false;
    instance.Setup(params, overrides);
}

// Gives each level's constant block back to the shared pool. The pool and index are reset to -1
// even without a pool, so a second release finds nothing to return.
void RenderObject_Mesh::ReleaseLODConstants(MeshInstance& instance) {
    SharedParameterBlockPool* pool = SharedParameterBlockPool::Get();
    for (MeshLODInstance& lod : instance.mLODs) {
        SharedParameterBlockHandle handle{lod.mConstantPool, lod.mConstantIndex};
        if (pool && !handle.IsNone()) pool->ReleaseInstanceBlock(&handle);
        lod.mConstantPool = lod.mConstantIndex = -1;
    }
}
