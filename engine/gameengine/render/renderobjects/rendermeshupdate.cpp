// RenderObject_Mesh's per-frame update of its draw data: the dirty bits
// handed down to the level and batch instances, and the skinned bounds
// computed from the skeleton's matrices.
#include <algorithm>

#include "gameengine/core/handleobjectinfo.h"
#include "gameengine/render/k7effectparameterbuffer.h"
#include "gameengine/render/k7effectparametergroup.h"
#include "gameengine/render/renderframe.h"
#include "gameengine/render/renderobjects/rendermesh.h"

namespace {

constexpr uint32_t kBufferMeshBatch = 23;

const D3DMesh* LoadedMesh(const Handle<D3DMesh>& handle) {
    HandleObjectInfo* info = handle.GetObjectInfo();
    return info ? static_cast<const D3DMesh*>(info->GetLoadedObject()) : nullptr;
}

// The word of a batch record's member, from the parameter table.
uint32_t MemberWord(const char* name, uint32_t fallback) {
    const int32_t member = K7EffectParameterTable::FindMember(name);
    return member >= 0 ? K7EffectParameterTable::GetMember(uint32_t(member)).mOffset : fallback;
}

}  // namespace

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
    const D3DMesh* mesh = LoadedMesh(instance.mhMesh);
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

void RenderObject_Mesh::BuildBatchParameters(RenderFrame* frame) {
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
        skinned |= instance->mbSkinned;
    }
    if (total > 0) {
        const uint32_t strideWords = (K7EffectParameterTable::GetEntry(kBufferMeshBatch).mSize + 63u) & ~63u;
        auto* buffer = new K7EffectParameterBuffer();
        buffer->Configure(total * strideWords, K7EffectParameterBuffer::eUsage_Immutable);
        mpBatchParameterBuffer = Ptr<K7EffectParameterBuffer>(buffer);
        auto* records = frame ? static_cast<uint32_t*>(frame->AllocateResourceUpdate(
                                    buffer, 0, total * strideWords * 4, int32_t(kBufferMeshBatch)))
                              : nullptr;
        const uint32_t words[5] = {MemberWord("sMeshBatchIndex", 0), MemberWord("sMeshBatchStartIndex", 1),
                                   MemberWord("sMeshBatchNumPrimitives", 2),
                                   MemberWord("sMeshBatchAdjacencyStartIndex", 3),
                                   MemberWord("sMeshBatchBaseIndex", 4)};
        uint32_t record = 0;
        for (std::unique_ptr<MeshInstance>& instance : mMeshInstanceList) {
            const D3DMesh* mesh = LoadedMesh(instance->mhMesh);
            if (!mesh) continue;
            const DCArray<K7MeshLOD>& lods = mesh->mMeshData.mLODs;
            const int32_t lodCount = std::min(lods.GetSize(), int32_t(instance->mLODs.size()));
            for (int32_t l = 0; l < lodCount; ++l) {
                for (int32_t set = 0; set < 2; ++set) {
                    const DCArray<K7MeshBatch>& batches = lods[l].mBatches[set];
                    std::vector<TriangleSetInstance>& own = instance->mLODs[size_t(l)].mBatches[set];
                    const int32_t count = std::min(batches.GetSize(), int32_t(own.size()));
                    // A record past the counted total would write past the
                    // buffer: the counts come from the same instances, so this
                    // only guards a list changed in between.
                    for (int32_t b = 0; b < count && record < total; ++b, ++record) {
                        const K7MeshBatch& batch = batches[b];
                        const uint32_t offset = record * strideWords;
                        if (records) {
                            uint32_t* r = records + offset;
                            const uint32_t values[5] = {uint32_t(b), batch.mStartIndex, batch.mNumPrimitives,
                                                        batch.mAdjacencyStartIndex, batch.mBaseIndex};
                            for (int32_t i = 0; i < 5; ++i)
                                if (words[i] < strideWords) r[words[i]] = values[i];
                        }
                        if (own[size_t(b)].mpParameterGroup)
                            own[size_t(b)].mpParameterGroup->SetBuffer(kBufferMeshBatch, buffer, offset);
                    }
                }
            }
        }
    }
    mSkeletonBoundingSphere = mBoundingSphere;
    mSkeletonBoundingBox = mBoundingBox;
    SetCategoryFlags(eCategory_Skinned, skinned);
    SetRenderDirty(eDirty_All, 2);
}
