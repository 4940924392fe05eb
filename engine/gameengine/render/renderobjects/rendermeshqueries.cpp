// RenderObject_Mesh's queries: meshes, materials, level of detail, bounds and skeleton others ask for.
#include <algorithm>
#include <cmath>

#include "gameengine/animation/skeleton/skeletoninstance.h"
#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/render/gfx/renderconfig.h"
#include "gameengine/render/renderobjects/rendermesh.h"
#include "gameengine/scene/world/agents/agent.h"

namespace {

// Corner i of the box: bit 2 picks x, bit 1 y, bit 0 z from max.
Vector3 Corner(const BoundingBox& box, int32_t i) {
    // Corner 5 is binary 101 and takes x and z from max and y from min; 0 is the all-min corner
    // and 7 the all-max one.
    return Vector3((i & 4) ? box.mMax.x : box.mMin.x, (i & 2) ? box.mMax.y : box.mMin.y,
                   (i & 1) ? box.mMax.z : box.mMin.z);
}

}  // namespace

// True only if at least one batch uses the instance and every batch that does so belongs to a mesh
// with an override for the material; the first one without ends the search with false. Meshes that
// are not loaded are passed over.
bool RenderObject_Mesh::QueryMaterialUse(K7MaterialInstance* instance, const Handle<PropertySet>& material) {
    bool found = false;
    for (auto& mi : mMeshInstanceList) {
        D3DMesh* mesh = mi->mhD3DMesh.GetObject();
        if (!mesh) continue;
        for (const K7MeshLOD& lod : mesh->mMeshData.mLODs)
            for (const DCArray<K7MeshBatch>& set : lod.mBatches)
                for (int32_t b = 0; b < set.GetSize(); ++b) {
                    const int32_t index = set[b].mMaterialIndex;
                    if (index < 0 || index >= int32_t(mi->mMaterialMap.size())) continue;
                    const int32_t m = mi->mMaterialMap[index];
                    // Instances are compared by address, so the argument must point into this
                    // object's own list; an equal copy would never match.
                    if (m < 0 || m >= int32_t(mMaterialInstances.size()) || &mMaterialInstances[m] != instance)
                        continue;
                    // The override is asked for by the mesh's own index, not by the mapped one,
                    // since the mesh knows nothing of this object's list.
                    if (!mesh->HasMaterialOverride(uint32_t(index), material)) return false;
                    found = true;
                }
    }
    return found;
}

Handle<D3DMesh> RenderObject_Mesh::GetFirstMeshHandle() const {
    // An object without meshes gives a default handle, which the caller has to test.
    return mMeshInstanceList.empty() ? Handle<D3DMesh>() : mMeshInstanceList.front()->mhD3DMesh;
}

int32_t RenderObject_Mesh::GetMaterialCount() {
    // A build that is due runs first, so the count and the indices accepted by GetMaterial
    // describe the same list.
    BuildRenderData(nullptr);
    return int32_t(mMaterialInstances.size());
}

K7MaterialInstance* RenderObject_Mesh::GetMaterial(int32_t index) {
    BuildRenderData(nullptr);
    // The pointer leads into the list's storage, so it should not be kept across anything that may
    // rebuild or resize the list.
    return index >= 0 && index < int32_t(mMaterialInstances.size()) ? &mMaterialInstances[index] : nullptr;
}

// Maps a flat batch number of the mesh to this object's material. The mesh's index is read first,
// from the mesh data, and is then taken through the map of an instance that is current after any
// build.
K7MaterialInstance* RenderObject_Mesh::GetMaterialForMeshBatch(const Handle<D3DMesh>& meshHandle, int32_t batch) {
    MeshInstance* found = nullptr;
    // The loop does not stop at a match, so if the same mesh appears twice the last instance is
    // used. The second search below follows the same rule.
    for (auto& mi : mMeshInstanceList)
        if (mi->mhD3DMesh == meshHandle) found = mi.get();
    D3DMesh* mesh = found ? found->mhD3DMesh.GetObject() : nullptr;
    if (!mesh || batch < 0 || mesh->mMeshData.mLODs.GetSize() == 0) return nullptr;
    // Batches count through the first level's two sets.
    const K7MeshLOD& lod = mesh->mMeshData.mLODs[0];
    // Stays -1 when the number lies past both sets, which the range test at the end turns into
    // null. With 3 batches in the first set, number 4 is entry 1 of the second.
    int32_t materialIndex = -1;
    if (batch < lod.mBatches[0].GetSize())
        materialIndex = lod.mBatches[0][batch].mMaterialIndex;
    else if (batch - lod.mBatches[0].GetSize() < lod.mBatches[1].GetSize())
        materialIndex = lod.mBatches[1][batch - lod.mBatches[0].GetSize()].mMaterialIndex;
    // A build that was due makes the mesh instances anew: the one found
    // before it is gone, so it is looked up again.
    if (!IsPreparedFor(RenderConfig::GetQualityLevel())) {
        BuildRenderData(nullptr);
        found = nullptr;
        for (auto& mi : mMeshInstanceList)
            if (mi->mhD3DMesh == meshHandle) found = mi.get();
        if (!found) return nullptr;
    }
    if (materialIndex < 0 || materialIndex >= int32_t(found->mMaterialMap.size())) return nullptr;
    const int32_t m = found->mMaterialMap[materialIndex];
    return m >= 0 && m < int32_t(mMaterialInstances.size()) ? &mMaterialInstances[m] : nullptr;
}

// Searches the list as it stands, without building first, and returns the first match. Materials
// whose handle has no object info are skipped.
K7MaterialInstance* RenderObject_Mesh::FindMaterialByName(Symbol name) {
    for (K7MaterialInstance& m : mMaterialInstances) {
        HandleObjectInfo* info = m.mhMaterial.GetObjectInfo();
        if (info && info->GetName() == name) return &m;
    }
    return nullptr;
}

// Scales the metric by the object's and the global factor, looks up the level and then shifts it
// by the object's bias. Metric 400 with factors 0.5 and 1 looks up 200; if that is level 1, a bias
// of 1 gives level 2.
int32_t RenderObject_Mesh::SelectLOD(float metric, const K7MeshData& lodTable) const {
    const int32_t count = lodTable.mLODs.GetSize();
    // Besides saving the lookup, this guarantees a count of at least 2 below, so the clamp's upper
    // bound is never under its lower one.
    if (count <= 1 || !RenderConfig::IsFeatureEnabled(19)) return 0;
    const float scaled = metric * mLODScale * RenderConfig::GetGlobalLODScale();
    const int32_t index = lodTable.FindLODForPixelSize(scaled) + mLODBias;
    // The bias may push the index past either end, so the clamp has to come after it.
    return std::clamp(index, 0, count - 1);
}

// Builds first so that the bounds are current. `corners` must have room for eight entries, while
// `center` and `sphere` may be null.
void RenderObject_Mesh::GetWorldBoxCorners(RenderFrame* frame, Vector3* center, Vector3 corners[8],
                                           Sphere* sphere) {
    BuildRenderData(frame);
    const Vector3 scale(mOffsetScale.x * mAxisScale.x * mObjectScale, mOffsetScale.y * mAxisScale.y * mObjectScale,
                        mOffsetScale.z * mAxisScale.z * mObjectScale);
    Agent* agent = mpAgent.get();
    const Transform world = agent && agent->GetNode() ? agent->GetNode()->GetGlobalTransform() : Transform();
    Vector3 sum(0.0f, 0.0f, 0.0f);
    for (int32_t i = 0; i < 8; ++i) {
        const Vector3 c = Corner(mBoundingBox, i);
        // Scale is applied in the mesh's space before the agent's transform; the other way round
        // would stretch along world axes and move the corner away from the agent.
        corners[i] = Vector3(c.x * scale.x, c.y * scale.y, c.z * scale.z) * world;
        sum = sum + corners[i];
    }
    // The mean of the eight corners is the transformed centre of the box.
    if (center) *center = sum * 0.125f;
    if (sphere) {
        const Vector3& c = mBoundingSphere.mCenter;
        sphere->mCenter = Vector3(c.x * scale.x, c.y * scale.y, c.z * scale.z) * world;
        // A sphere cannot be stretched per axis, so the largest factor is used to keep it covering
        // the mesh. Absolute values let mirrored axes count: scales 1, -3 and 2 turn radius 2 into
        // 6.
        sphere->mRadius =
            mBoundingSphere.mRadius * std::max({std::fabs(scale.x), std::fabs(scale.y), std::fabs(scale.z)});
    }
}

// Being const, this cannot trigger a build and works from the bounds as they were last set.
Sphere RenderObject_Mesh::GetWorldBoundingSphere() const {
    Agent* agent = mpAgent.get();
    const Transform world = agent && agent->GetNode() ? agent->GetNode()->GetGlobalTransform() : Transform();
    Sphere out;
    out.mCenter = mBoundingSphere.mCenter * world;
    out.mRadius = mBoundingSphere.mRadius;
    return out;
}

void RenderObject_Mesh::CollectMeshHandles(Set<Handle<D3DMesh>>& out) const {
    // Several instances of one mesh add a single entry, and what the set already holds is kept.
    for (const auto& mi : mMeshInstanceList)
        if (mi->mhD3DMesh.IsLoadedOrLoadable()) out.insert(mi->mhD3DMesh);
}

void RenderObject_Mesh::CollectVisibleMeshHandles(Set<Handle<D3DMesh>>& out) const {
    for (const auto& mi : mMeshInstanceList)
        if (mi->mbVisible && mi->mhD3DMesh.IsLoadedOrLoadable()) out.insert(mi->mhD3DMesh);
}

// The list owns the result, and a build that remakes the instances ends its life, so look it up
// again instead of storing it.
RenderObject_Mesh::MeshInstance* RenderObject_Mesh::FindMeshInstance(Symbol meshName) {
    for (auto& mi : mMeshInstanceList) {
        HandleObjectInfo* info = mi->mhD3DMesh.GetObjectInfo();
        if (info && info->GetName() == meshName) return mi.get();
    }
    return nullptr;
}

SkeletonInstance* RenderObject_Mesh::GetSkeletonInstance() const { return SkeletonInstance::FindForAgent(mpAgent.get()); }

// The batch must come from the mesh of this very instance, because its material index only has
// meaning in that instance's map.
K7MaterialInstance* RenderObject_Mesh::GetBatchMaterial(const MeshInstance& instance, const K7MeshBatch& batch) {
    const int32_t index = batch.mMaterialIndex;
    if (index < 0 || size_t(index) >= instance.mMaterialMap.size()) return nullptr;
    const int32_t material = instance.mMaterialMap[size_t(index)];
    if (material < 0 || size_t(material) >= mMaterialInstances.size()) return nullptr;
    return &mMaterialInstances[size_t(material)];
}
