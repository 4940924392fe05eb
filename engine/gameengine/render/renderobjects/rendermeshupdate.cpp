// RenderObject_Mesh's per-frame update of its draw data: the transform and
// scale, the dirty bits handed down to the level and batch instances, the
// batch records, the skeleton bounds and their job, the light probe and the
// effect preloads.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "gameengine/animation/skeleton/skeletoninstance.h"
#include "gameengine/app/gameengine.h"
#include "gameengine/core/handleobjectinfo.h"
#include "gameengine/core/jobscheduler.h"
#include "gameengine/core/linearheap.h"
#include "gameengine/render/gfx/effects/k7effectcache.h"
#include "gameengine/render/gfx/k7effectparameterbuffer.h"
#include "gameengine/render/gfx/k7effectparametergroup.h"
#include "gameengine/render/gfx/renderframe.h"
#include "gameengine/render/renderobjects/rendermesh.h"
#include "gameengine/render/renderobjects/rendermeshjobs.h"
#include "gameengine/scene/agent.h"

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

MeshProbeServices* gProbes = nullptr;

K7EffectCacheProgram* CacheProgramByType(RenderFrame* frame, int32_t type, const char* name) {
    K7EffectCache* cache = K7EffectCache::Get();
    return cache ? cache->GetProgramByType(frame, frame ? frame->GetFrameNumber() : 0, type, name) : nullptr;
}

bool CachePreloadEffect(int32_t type, const K7EffectFeatures& features, uint64_t materialKey,
                        JobHandleBase* handle) {
    K7EffectCache* cache = K7EffectCache::Get();
    return cache && cache->RequestPreload(type, features, materialKey, handle);
}

MeshEffectHooks gEffects{CacheProgramByType, CachePreloadEffect};

// What the render thread sums: the table, the twenty targets, the pairs.
struct ProbeSumRecord {
    MeshProbeCoefficientTable* mpTable = nullptr;
    float* mpTargets[20] = {};
    float mWeights[4] = {};
    int32_t mIndices[4] = {};
    int32_t mPairCount = 0;
};

void AddToBothHalves(float* target, const float* values) {
    for (int32_t k = 0; k < 12; ++k) {
        target[k] += values[k];
        target[12 + k] += values[k];
    }
}

}  // namespace

const MeshEffectHooks& RenderObject_Mesh::GetEffectHooks() { return gEffects; }

void RenderObject_Mesh::SetProbeServices(MeshProbeServices* services) { gProbes = services; }

void RenderObject_Mesh::SetEffectHooks(const MeshEffectHooks& hooks) {
    gEffects.mpGetProgramByType = hooks.mpGetProgramByType ? hooks.mpGetProgramByType : CacheProgramByType;
    gEffects.mpPreloadEffect = hooks.mpPreloadEffect ? hooks.mpPreloadEffect : CachePreloadEffect;
}

void RenderObject_Mesh::UpdateTransform(const Transform& world) {
    if (mTransformState <= 0) return;
    const Vector3 d = world.mTrans - mNodeTransform.mTrans;
    const bool moved = d.x * d.x + d.y * d.y + d.z * d.z > 0.0f;
    const Quaternion& a = world.mRot;
    const Quaternion& b = mNodeTransform.mRot;
    const bool turned = a.x != b.x || a.y != b.y || a.z != b.z || a.w != b.w;
    if ((moved || turned) && GetLightServices()) {
        for (K7LightEnvGroupInstance& group : mLightEnvGroupInstances)
            GetLightServices()->Invalidate(&group.mSelection);
    }
    mPreviousWorldMatrix = mWorldMatrix;
    MatrixRotationTranslation(mWorldMatrix, world.mRot, world.mTrans);
    mInverseWorldMatrix = mWorldMatrix.Inverse();
    mNodeTransform = world;
    SetRenderDirty(eDirty_Transform, 0);
    --mTransformState;
}

void RenderObject_Mesh::UpdateScale() {
    mCombinedScale =
        Vector3(mObjectScale * mAxisScale.x * mOffsetScale.x, mObjectScale * mAxisScale.y * mOffsetScale.y,
                mObjectScale * mAxisScale.z * mOffsetScale.z);
    mMaxScale = std::fmax(std::fabs(mCombinedScale.x),
                          std::fmax(std::fabs(mCombinedScale.y), std::fabs(mCombinedScale.z)));
    mbScaledUp = mMaxScale > 1.0f;
    SetRenderDirty(eDirty_Transform, 2);
}

void RenderObject_Mesh::UpdateFrameState(RenderFrame* frame, const ProbeUpdate* probe) {
    Agent* agent = mpAgent.get();
    if (Node* node = agent ? agent->GetNode() : nullptr) UpdateTransform(node->GetGlobalTransform());
    if (probe) UpdateLightProbe(*probe, frame);
    if (mRenderDirty) PropagateDirtyBits();
}

void RenderObject_Mesh::PropagateDirtyBits() {
    const uint32_t dirty = mRenderDirty;
    for (std::unique_ptr<MeshInstance>& instance : mMeshInstanceList) {
        for (MeshLODInstance& lod : instance->mLODs) {
            lod.mFlags |= dirty;
            for (std::vector<TriangleSetInstance>& set : lod.mBatches)
                for (TriangleSetInstance& batch : set)
                    batch.mDirty |= dirty;
        }
    }
}

int32_t RenderObject_Mesh::ComputeBoneBounds(MeshInstance& instance, const Matrix4* matrices,
                                             int32_t matrixCount, BoundingBox& objectBox,
                                             Sphere& objectSphere) {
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

// ---- Skeleton bounds ----

void RenderObject_Mesh::UpdateBoundsFromRoot(bool cull) {
    Agent* agent = mpAgent.get();
    SkeletonInstance* skeleton = agent ? SkeletonInstance::FindForAgent(agent) : nullptr;
    // The skeleton's pose is brought to this frame here: the animation step
    // leaves skeletons out, and this job runs before anything reads the skin
    // matrices. A culling pass (the object was not drawn last frame) asks for
    // the root alone.
    if (skeleton) skeleton->UpdateInMode(cull, false);
    const Matrix4* matrices = skeleton ? skeleton->GetSkinMatrices() : nullptr;
    BoundingBox box;
    box.SetEmpty();
    Sphere sphere;
    if (matrices) {
        const int32_t count = skeleton->mNodes.GetSize();
        for (std::unique_ptr<MeshInstance>& instance : mMeshInstanceList)
            ComputeBoneBounds(*instance, matrices, count, box, sphere);
    }
    mSkeletonBoundingBox = box;
    mSkeletonBoundingSphere = sphere;
}

void RenderObject_Mesh::LaunchBoundsJob(bool cull, bool async, LinearHeap* frameHeap) {
    LaunchBoundsJobInFrame(cull, async, frameHeap, GameEngine::GetFrameNumber());
}

void RenderObject_Mesh::LaunchBoundsJobInFrame(bool cull, bool async, LinearHeap* frameHeap, uint32_t frame) {
    cull = cull && mbCulling;
    if (mBoundsJobFrame == frame || (cull && mBoundsJobCullFrame == frame)) {
        if (!async && mpBoundsJob) JobScheduler::WaitForJobs(GetBoundsJob(frame), nullptr);
        return;
    }
    // A held job of an older frame lived on that frame's heap: dropped unread.
    if (mBoundsJobCullFrame != frame) mpBoundsJob = nullptr;
    mBoundsJobCullFrame = frame;
    if (!cull) mBoundsJobFrame = frame;

    Agent* agent = mpAgent.get();
    Node* node = agent ? agent->GetNode() : nullptr;
    RenderObject_Mesh* parent = node ? FindMeshRenderObjectAbove(node->GetParent()) : nullptr;
    if (parent) parent->LaunchBoundsJobInFrame(cull, async, frameHeap, frame);

    SkeletonInstance* skeleton = agent ? SkeletonInstance::FindForAgent(agent) : nullptr;
    JobHandleBase waits[4];
    int32_t waitCount = 0;
    std::vector<JobHandleBase> children;
    if (skeleton) {
        const HandleBase handle = skeleton->GetSkeletonHandle();
        for (std::unique_ptr<MeshInstance>& instance : mMeshInstanceList)
            BindSkeleton(*instance, handle);
        waits[waitCount++] = GetBoundsJob(frame);
        if (parent) waits[waitCount++] = parent->GetBoundsJob(frame);
        SkeletonInstance* source = skeleton->GetSharedSource();
        if (RenderObject_Mesh* followed = source ? FindForAgent(source->mpAgent) : nullptr) {
            if (followed != this) {
                followed->LaunchBoundsJobInFrame(cull, async, frameHeap, frame);
                waits[waitCount++] = followed->GetBoundsJob(frame);
            }
        }
        // A skeleton whose animation reads another agent's pose (a look-at
        // turning towards that agent's node) is posed after that agent's:
        // run side by side, the reading job would meet the other skeleton
        // half updated, and the head would turn by how the jobs happened to
        // overlap. Two agents looking at each other: the one launched
        // second is posed first, and the first reads its pose of this frame.
        for (AnimationDependency* d = skeleton->mDependencies.GetHead(); d;
             d = LinkedList<AnimationDependency, 0>::Next(d)) {
            Agent* read = d->GetDependentAgent();
            RenderObject_Mesh* other = read && read != agent ? FindForAgent(read) : nullptr;
            if (!other || other == this) continue;
            other->LaunchBoundsJobInFrame(cull, async, frameHeap, frame);
            children.push_back(other->GetBoundsJob(frame));
        }
        for (Node* child = node ? node->GetFirstChild() : nullptr; child; child = child->GetNextSibling()) {
            RenderObject_Mesh* attached = FindForAgent(child->GetAgent());
            if (!attached || attached == this) continue;
            attached->LaunchBoundsJobInFrame(cull, async, frameHeap, frame);
            children.push_back(attached->GetBoundsJob(frame));
        }
    }
    children.insert(children.end(), waits, waits + waitCount);
    const JobHandleBase after = JobHandleBase::Combine(children.data(), int32_t(children.size()));

    if (async && frameHeap) {
        SkeletonAnimationJob* job = frameHeap->New<SkeletonAnimationJob>(this, cull);
        if (job) {
            mpBoundsJob = job;
            if (after.IsEmpty()) {
                JobScheduler::Enqueue(job);
            } else {
                JobScheduler::SubmitAfter(job, after);
            }
            return;
        }
    }
    if (!after.IsEmpty()) JobScheduler::WaitForJobs(after, nullptr);
    UpdateBoundsFromRoot(cull);
}

// ---- Light probe ----

void RenderObject_Mesh::UpdateLightProbe(const ProbeUpdate& params, RenderFrame* frame) {
    Agent* agent = mpAgent.get();
    SkeletonInstance* skeleton = agent ? SkeletonInstance::FindForAgent(agent) : nullptr;
    // A bone node lives in its skeleton instance: a new or departed skeleton chooses again.
    if (mpProbeBoneNode && skeleton != mpProbeSkeleton) mpProbeBoneNode = nullptr;
    if (!mpProbeBoneNode && agent) {
        mpProbeSkeleton = skeleton;
        Node* bone = skeleton ? skeleton->FindNode(mProbeBoneName) : nullptr;
        if (bone) {
            mpProbeBoneNode = bone;
            mProbeOffset = Vector3(0.0f, 0.0f, 0.0f);
        } else if ((mpProbeBoneNode = agent->GetNode())) {
            const BoundingBox& b = mBoundingBox;
            mProbeOffset = Vector3((b.mMin.x + b.mMax.x) * 0.5f, b.mMin.y + 0.8f * (b.mMax.y - b.mMin.y),
                                   (b.mMin.z + b.mMax.z) * 0.5f);
        }
    }
    Transform dataTransform;
    void* data = gProbes ? gProbes->GetProbeData(this, &dataTransform) : nullptr;
    if (!data || !mpProbeBoneNode) return;
    if (!mpProbeSample) mpProbeSample = std::make_unique<MeshLightProbeSample>();
    MeshLightProbeSample& sample = *mpProbeSample;

    const Transform& node = mpProbeBoneNode->GetGlobalTransform();
    const Vector3 world = node.mTrans + mProbeOffset * node.mRot;
    Matrix4 toData;
    MatrixRotationTranslation(toData, dataTransform.mRot, dataTransform.mTrans);
    const Vector3 position = world * toData.Inverse();
    const Vector3 d = position - mLastProbePosition;
    if ((mRenderDirty & eDirty_Ambient) || d.x * d.x + d.y * d.y + d.z * d.z > 0.001f) {
        gProbes->Sample(data, position, &sample);
        mLastProbePosition = position;
    }
    if (params.mbLighting && gProbes->Refresh(data, params.mLightGroupRow, &sample))
        SetRenderDirty(eDirty_Lighting, 2);
    if (params.mpCoefficients) {
        for (int32_t e = 0; e < 20; ++e)
            if (params.mpCoefficients[e]) AddToBothHalves(params.mpCoefficients[e], sample.mCoefficients);
    }
    if (!params.mpIndirectSystem || !params.mpCoefficients || !frame || !frame->GetHeap()) return;
    MeshProbeCoefficientTable* table = gProbes->GetCoefficientTable(params.mpIndirectSystem, data);
    if (!table) return;
    auto* record = frame->GetHeap()->New<ProbeSumRecord>();
    if (!record) return;
    table->ModifyRefCount(1);
    record->mpTable = table;
    for (int32_t e = 0; e < 20; ++e)
        record->mpTargets[e] = params.mpCoefficients[e];
    std::memcpy(record->mWeights, sample.mWeights, sizeof record->mWeights);
    std::memcpy(record->mIndices, sample.mIndices, sizeof record->mIndices);
    record->mPairCount = std::clamp(sample.mPairCount, 0, 4);
    frame->AddRenderThreadCallback(SumProbeCoefficients, record);
}

int32_t RenderObject_Mesh::SumProbeCoefficients(uint32_t, void* user) {
    auto* record = static_cast<ProbeSumRecord*>(user);
    float sums[12] = {};
    MeshProbeCoefficientTable* table = record->mpTable;
    const uint32_t entries = table ? table->EntryCount() : 0;
    for (int32_t p = 0; p < record->mPairCount && p < 4; ++p) {
        const int32_t index = record->mIndices[p];
        if (index < 0 || uint32_t(index) >= entries) continue;
        const float weight = std::max(record->mWeights[p], 0.0f);
        const float* entry = table->mEntries.data() + size_t(index) * 12;
        for (int32_t k = 0; k < 12; ++k)
            sums[k] += weight * entry[k];
    }
    record->mpTable = nullptr;
    if (table) table->ModifyRefCount(-1);
    for (float* target : record->mpTargets)
        if (target) AddToBothHalves(target, sums);
    return 1;
}

// ---- Effect preloads ----

void RenderObject_Mesh::PreloadEffects(RenderFrame* frame) {
    const int32_t quality = MapQualityToEffectQuality(RenderConfig::GetQualityLevel());
    std::vector<JobHandleBase> kept;
    for (std::unique_ptr<MeshInstance>& instance : mMeshInstanceList) {
        const D3DMesh* mesh = LoadedMesh(instance->mhMesh);
        if (!mesh) continue;
        const DCArray<K7MeshEffectPreload>& preloads = mesh->mMeshData.mMeshPreload;
        for (int32_t p = 0; p < preloads.GetSize(); ++p) {
            const K7MeshEffectPreload& preload = preloads[p];
            if (preload.mEffectQuality != quality) continue;
            // The stored count only sizes the list: a corrupt one must not ask for all of memory.
            kept.reserve(kept.size() + std::min<uint32_t>(preload.mTotalEffectCount, 1024));
            for (int32_t e = 0; e < preload.mEntries.GetSize(); ++e) {
                const K7MeshEffectPreloadEntry& entry = preload.mEntries[e];
                for (int32_t v = 0; v < entry.mDynamicEffectFeatures.GetSize(); ++v) {
                    const K7MeshEffectPreloadDynamicFeatures& variant = entry.mDynamicEffectFeatures[v];
                    if (variant.mPriority >= 1) continue;
                    K7EffectFeatures features;
                    std::memcpy(features.mWords, entry.mStaticEffectFeatures.mWords, sizeof features.mWords);
                    for (int32_t i = 0; i < 30; ++i)
                        if (variant.mDynamicFeatures.Test(i)) features.Set(54 + i);
                    JobHandleBase handle;
                    if (gEffects.mpPreloadEffect(int32_t(entry.mEffectType), features, entry.mMaterialCRC,
                                                 &handle) &&
                        !handle.IsEmpty() && !handle.IsComplete())
                        kept.push_back(std::move(handle));
                }
            }
            break;
        }
    }
    if (kept.empty()) return;
    if (!mPendingPreloads.IsEmpty()) kept.push_back(std::move(mPendingPreloads));
    mPendingPreloads = JobHandleBase::Combine(kept.data(), int32_t(kept.size()));
    HoldFrameForPreloads(frame);
}

void RenderObject_Mesh::HoldFrameForPreloads(RenderFrame* frame) {
    if (!frame || mPendingPreloads.IsEmpty()) return;
    if (!mPendingPreloads.IsComplete()) frame->AddJobDependency(mPendingPreloads, true);
    mPendingPreloads.Clear();
}
