// RenderObject_Mesh's per-frame update of its draw data: the dirty bits
// handed down to the level and batch instances, and the skinned bounds
// computed from the skeleton's matrices.
#include <algorithm>

#include "gameengine/core/handleobjectinfo.h"
#include "gameengine/render/renderobjects/rendermesh.h"

void RenderObject_Mesh::PropagateDirtyBits() {
    const uint32_t dirty = mRenderDirty;
    for (std::unique_ptr<MeshInstance>& instance : mMeshInstanceList) {
        for (MeshLODInstance& lod : instance->mLODs) {
            lod.mFlags |= dirty;
            for (std::vector<TriangleSetInstance>& set : lod.mBatches)
                for (TriangleSetInstance& batch : set) batch.mDirty |= dirty;
        }
    }
}

int32_t RenderObject_Mesh::ComputeBoneBounds(MeshInstance& instance, const Matrix4* matrices, int32_t matrixCount,
                                             BoundingBox& objectBox, Sphere& objectSphere) {
    HandleObjectInfo* info = instance.mhMesh.GetObjectInfo();
    const D3DMesh* mesh = info ? static_cast<const D3DMesh*>(info->GetLoadedObject()) : nullptr;
    if (!mesh || !matrices) return 0;
    const DCArray<K7MeshBoneEntry>& bones = mesh->mMeshData.mBones;
    BoundingBox box;
    box.SetEmpty();
    Sphere sphere;
    int32_t counted = 0;
    const int32_t mapped = std::min(bones.GetSize(), int32_t(instance.mBoneMap.size()));
    for (int32_t j = 0; j < mapped; ++j) {
        const K7MeshBoneEntry& bone = bones[j];
        const int32_t node = instance.mBoneMap[size_t(j)];
        // A map entry past the skeleton's matrices is a stale map: skipped
        // like an unmapped bone rather than read past the array.
        if (bone.mNumVerts <= 0 || node < 0 || node >= matrixCount) continue;
        Sphere placed;
        placed.mCenter = bone.mBoundingSphere.mCenter * matrices[node];
        placed.mRadius = bone.mBoundingSphere.mRadius;
        sphere.Merge(placed);
        objectSphere.Merge(placed);
        const Vector3 reach(placed.mRadius, placed.mRadius, placed.mRadius);
        box.Extend(placed.mCenter - reach);
        box.Extend(placed.mCenter + reach);
        ++counted;
    }
    instance.mSkinnedBoundingBox = box;
    if (sphere.mRadius > 1e-6f || counted > 0) instance.mSkinnedBoundingSphere = sphere;
    // An empty box (min at +max float) would spread the object box over all
    // of space: only a box of counted bones is merged.
    if (counted > 0) {
        objectBox.Extend(box.mMin);
        objectBox.Extend(box.mMax);
    }
    return counted;
}
