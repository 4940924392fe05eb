// RenderObject_Mesh's per-frame update: visibility, draw-data jobs, transform, bounds, probe, preloads.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "gameengine/animation/skeleton/skeletoninstance.h"
#include "gameengine/app/shell/gameengine.h"
#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/core/jobs/jobscheduler.h"
#include "gameengine/core/base/linearheap.h"
#include "gameengine/render/gfx/effects/k7effectcache.h"
#include "gameengine/render/gfx/k7effectparameterbuffer.h"
#include "gameengine/render/gfx/k7effectparametergroup.h"
#include "gameengine/render/gfx/renderframe.h"
#include "gameengine/render/renderobjects/rendermesh.h"
#include "gameengine/render/renderobjects/rendermeshjobs.h"
#include "gameengine/render/pipeline/scenepipeline.h"
#include "gameengine/scene/world/agents/agent.h"

namespace {

// Null when the handle has no object info, so callers test the result before use.
const D3DMesh* LoadedMesh(const Handle<D3DMesh>& handle) {
    HandleObjectInfo* info = handle.GetObjectInfo();
    return info ? static_cast<const D3DMesh*>(info->GetLoadedObject()) : nullptr;
}

Matrix4 MatrixOf(const Transform& t) {
    Matrix4 m;
    MatrixRotationTranslation(m, t.mRot, t.mTrans);
    return m;
}

// Corner i of the box: bit 2 picks x, bit 1 y, bit 0 z from max.
Vector3 Corner(const BoundingBox& box, int32_t i) {
    // For i = 5 (binary 101) this gives max x, min y, max z; running i from 0 to 7 visits all
    // eight corners.
    return Vector3((i & 4) ? box.mMax.x : box.mMin.x, (i & 2) ? box.mMax.y : box.mMin.y,
                   (i & 1) ? box.mMax.z : box.mMin.z);
}

// Stays null until SetProbeServices is called; UpdateLightProbe then still picks its node but
// samples nothing.
MeshProbeServices* gProbes = nullptr;

// Gives null without an effect cache; a null frame counts as frame number 0.
K7EffectCacheProgram* CacheProgramByType(RenderFrame* frame, int32_t type, const char* name) {
    K7EffectCache* cache = K7EffectCache::Get();
    return cache ? cache->GetProgramByType(frame, frame ? frame->GetFrameNumber() : 0, type, name) : nullptr;
}

// Without a cache it returns false and leaves the handle untouched.
bool CachePreloadEffect(int32_t type, const K7EffectFeatures& features, uint64_t materialKey,
                        JobHandleBase* handle) {
    K7EffectCache* cache = K7EffectCache::Get();
    return cache && cache->RequestPreload(type, features, materialKey, handle);
}

// Both pointers start on the cache functions and SetEffectHooks never stores null, so
// PreloadEffects calls through them without a test.
MeshEffectHooks gEffects{CacheProgramByType, CachePreloadEffect};

// What the render thread sums: the table, the twenty targets, the pairs.
struct ProbeSumRecord {
    // Carries the reference UpdateLightProbe takes; SumProbeCoefficients gives it back.
    MeshProbeCoefficientTable* mpTable = nullptr;
    // Entries may be null. The record holds only the addresses, so the floats behind them must
    // live until the render thread callback has run.
    float* mpTargets[20] = {};
    float mWeights[4] = {};
    int32_t mIndices[4] = {};
    int32_t mPairCount = 0;
};

// A target is 24 floats: values[0] is added to floats 0 and 12, values[11] to floats 11 and 23. It
// adds rather than assigns, so several contributions can go into one target.
void AddToBothHalves(float* target, const float* values) {
    for (int32_t k = 0; k < 12; ++k) {
        target[k] += values[k];
        target[12 + k] += values[k];
    }
}

}  // namespace

const MeshEffectHooks& RenderObject_Mesh::GetEffectHooks() { return gEffects; }

void RenderObject_Mesh::SetProbeServices(MeshProbeServices* services) { gProbes = services; }

// A null member brings back the effect cache's own function for that hook.
void RenderObject_Mesh::SetEffectHooks(const MeshEffectHooks& hooks) {
    gEffects.mpGetProgramByType = hooks.mpGetProgramByType ? hooks.mpGetProgramByType : CacheProgramByType;
    gEffects.mpPreloadEffect = hooks.mpPreloadEffect ? hooks.mpPreloadEffect : CachePreloadEffect;
}

// ---- The frame's visibility set-up and draw-data jobs ----

void RenderObject_Mesh::PrepareForFrame(RenderFrame* frame) {
    BuildRenderData(frame);
    // Also picks up handles that a PreloadEffects call without a frame left pending.
    HoldFrameForPreloads(frame);
}

// Works in two steps over calls with the same entry. The first call gives each view its object
// query; a later call finds mpObjectEntry set and, where the object is not hidden, adds one query
// for each mesh instance. A view gets only one of the steps in a call.
void RenderObject_Mesh::Update(LinearHeap*, RenderObjectListEntry* entry) {
    MeshOcclusionServices* occlusion = GetOcclusionServices();
    if (!mbDraw || !entry || entry->mViews.mCount <= 0 || !occlusion) return;
    Agent* agent = mpAgent.get();
    const char* name = agent ? agent->GetName().c_str() : "";
    // "ui_map" is queried with 0, while a bare "ui_" is under four characters and keeps
    // mVisibilityQueryValue.
    const float queryValue =
        (std::strlen(name) >= 4 && std::strncmp(name, "ui_", 3) == 0) ? 0.0f : mVisibilityQueryValue;
    // The last source found wins: the stored matrix, then the agent's node, then the skeleton's
    // "root" node. The nodes are read directly because mWorldMatrix follows only while
    // UpdateTransform still has updates to do.
    Matrix4 world = mWorldMatrix;
    if (agent && agent->GetNode()) {
        world = MatrixOf(agent->GetNode()->GetGlobalTransform());
        if (SkeletonInstance* skeleton = SkeletonInstance::FindForAgent(agent))
            if (Node* root = skeleton->FindNode(Symbol("root"))) world = MatrixOf(root->GetGlobalTransform());
    }
    MeshQueryDesc desc;
    desc.mName = mName;
    desc.mQueryValue = queryValue;
    desc.mSphere.mCenter = mBoundingSphere.mCenter * world;
    // Rotation and translation leave a radius as it is, so only the centre goes through the
    // matrix.
    desc.mSphere.mRadius = mBoundingSphere.mRadius;
    // The corners are transformed one by one, so the queried box turns with the object instead of
    // growing to fit the world axes.
    for (int32_t i = 0; i < 8; ++i)
        desc.mCorners[i] = Corner(mBoundingBox, i) * world;
    for (int32_t v = 0; v < entry->mViews.mCount; ++v) {
        MeshOcclusionServices::ViewEntry* view = occlusion->GetViewEntry(entry, v);
        if (!view) continue;
        if (!view->mpObjectEntry) {
            if (mbCulling) {
                desc.mbUserInput = view->mViewKind == 0 && IsCameraUserInputEnabled() &&
                                   !(GetEffectiveCategory() & eCategory_LockTransform);
                view->mpObjectEntry = occlusion->QueryObjectWithBox(v, desc);
            } else {
                // With culling off there is nothing to test, but the view still gets an entry,
                // which also keeps later calls out of this branch.
                view->mpObjectEntry = occlusion->GetEntry(v, 1);
            }
            continue;
        }
        if (!mbCulling || !occlusion->IsNotHidden(view->mpObjectEntry) || mMeshInstanceList.empty()) continue;
        const int32_t count = int32_t(mMeshInstanceList.size());
        view->mpInstanceEntries = occlusion->AllocateInstanceEntries(v, count);
        // On a failed allocation the view has no instance entries, and PrepareDrawJobs goes by the
        // object's result alone.
        if (!view->mpInstanceEntries) continue;
        view->mInstanceCount = count;
        // Slot i belongs to mMeshInstanceList[i], so the list must keep its order while the
        // entries are in use.
        for (int32_t i = 0; i < count; ++i) {
            MeshInstance& mi = *mMeshInstanceList[i];
            D3DMesh* mesh = static_cast<D3DMesh*>(mi.mhD3DMesh.GetObjectInfo() ? mi.mhD3DMesh.GetObjectInfo()->GetLoadedObject()
                                                                            : nullptr);
            K7OcclusionMeshData* occluder = mesh ? mesh->GetOcclusionData() : nullptr;
            // A loaded mesh with its own occlusion data is queried by that; otherwise, or while
            // the mesh is not loaded, the instance's sphere stands in.
            if (occluder) {
                view->mpInstanceEntries[i] = occlusion->AddObjectQuery(v, occluder, world);
            } else {
                // A copy, so that one instance's sphere does not carry over to the next; name,
                // query value and corners remain the object's.
                MeshQueryDesc one = desc;
                one.mSphere.mCenter = mi.mBoundingSphere.mCenter * world;
                one.mSphere.mRadius = mi.mBoundingSphere.mRadius;
                view->mpInstanceEntries[i] = occlusion->QueryObject(v, one);
            }
        }
    }
}

// Called before and after the visibility results. The first call launches for every object, asking
// for a culling pass if it was not drawn last frame. The second launches the full pass only for an
// object that was not drawn last frame and now turns out to be visible.
void RenderObject_Mesh::PrepareDrawJobs(RenderObjectJobList* jobList, LinearHeap* frameHeap,
                                        RenderObjectListEntry* entry, bool afterVisibility) {
    MeshOcclusionServices* occlusion = GetOcclusionServices();
    // The bounds job goes into the frame's job list, which the frame waits for.
    const auto launch = [&](bool cull) {
        // A hook takes over the whole launch, including adding to the job list.
        if (GetDrawHooks().mpLaunchBoundsJob) {
            GetDrawHooks().mpLaunchBoundsJob(this, jobList, cull);
            return;
        }
        const uint32_t frame = GameEngine::GetFrameNumber();
        LaunchBoundsJobInFrame(cull, true, frameHeap, frame);
        if (jobList) jobList->Add(GetBoundsJob(frame));
    };
    if (!afterVisibility) {
        launch(!mbDrawnLastFrame);
        return;
    }
    // An object drawn last frame had its full pass launched by the first call.
    if (mbDrawnLastFrame || !entry) return;
    // Without occlusion queries nothing can tell the object is hidden: listed
    // in a view, it counts as visible, so a skinned object coming back into
    // view draws this frame's pose, not the one it left with.
    if (!occlusion) {
        if (entry->mViews.mCount > 0) launch(false);
        return;
    }
    // A view without a query (an entry the frame did not list, a skipped
    // frame's) tells nothing either: without any, listed counts as visible.
    bool visible = false, queried = false;
    for (int32_t v = 0; v < entry->mViews.mCount && !visible; ++v) {
        MeshOcclusionServices::ViewEntry* view = occlusion->GetViewEntry(entry, v);
        if (!view || !view->mpObjectEntry) continue;
        queried = true;
        // Blocks until the query has its answer; the test on the next line depends on it.
        occlusion->WaitForResults(view->mpObjectEntry);
        if (!occlusion->IsNotHidden(view->mpObjectEntry)) continue;
        // Without instance queries the object's own result decides. With them at least one
        // instance must be not hidden, and a null instance entry counts as hidden.
        if (!view->mpInstanceEntries) {
            visible = true;
            break;
        }
        for (int32_t i = 0; i < view->mInstanceCount && !visible; ++i)
            visible = view->mpInstanceEntries[i] && occlusion->IsNotHidden(view->mpInstanceEntries[i]);
    }
    // Two views without queries launch the job; if one of them was queried and found hidden,
    // nothing is launched.
    if (visible || (!queried && entry->mViews.mCount > 0)) launch(false);
}

// ---- Transform, scale and dirty bits ----

void RenderObject_Mesh::UpdateTransform(const Transform& world) {
    // mTransformState counts the updates still to do. Starting at 2 with an unmoving transform,
    // the first call writes the new matrix and the second makes the previous matrix equal to it,
    // so the difference between the two dies out.
    if (mTransformState <= 0) return;
    const Vector3 d = world.mTrans - mNodeTransform.mTrans;
    const bool moved = d.x * d.x + d.y * d.y + d.z * d.z > 0.0f;
    const Quaternion& a = world.mRot;
    const Quaternion& b = mNodeTransform.mRot;
    // An exact comparison: a quaternion and its negative are the same rotation but count as
    // turned, which costs no more than an extra invalidation.
    const bool turned = a.x != b.x || a.y != b.y || a.z != b.z || a.w != b.w;
    if ((moved || turned) && GetLightServices()) {
        // The light selections were made for the old place, so each group's is invalidated.
        for (K7LightEnvGroupInstance& group : mLightEnvGroupInstances)
            GetLightServices()->Invalidate(&group.mSelection);
    }
    // Must come before mWorldMatrix is overwritten, or the previous and current matrices would be
    // the same.
    mPreviousWorldMatrix = mWorldMatrix;
    MatrixRotationTranslation(mWorldMatrix, world.mRot, world.mTrans);
    mInverseWorldMatrix = MatrixOf(world.Inverse());
    mNodeTransform = world;
    SetRenderDirty(eDirty_Transform, 0);
    --mTransformState;
}

void RenderObject_Mesh::UpdateScale() {
    // An object scale of 2, axis scale (1, -3, 1) and offset scale (1, 1, 0.5) combine to (2, -6,
    // 1).
    mCombinedScale =
        Vector3(mObjectScale * mAxisScale.x * mOffsetScale.x, mObjectScale * mAxisScale.y * mOffsetScale.y,
                mObjectScale * mAxisScale.z * mOffsetScale.z);
    // Absolute values make a mirrored axis count by its size: (2, -6, 1) gives 6, and so
    // mbScaledUp is true.
    mMaxScale = std::fmax(std::fabs(mCombinedScale.x),
                          std::fmax(std::fabs(mCombinedScale.y), std::fabs(mCombinedScale.z)));
    mbScaledUp = mMaxScale > 1.0f;
    SetRenderDirty(eDirty_Transform, 2);
}

// Bits are only added, down to each triangle batch; neither the object's own bits nor those
// already set below are cleared here.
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

// Fits bounds around the instance's posed bones, stores them in the instance and grows the
// caller's object bounds. Returns the number of bones counted; without a mesh or matrices it
// returns 0 and changes nothing.
int32_t RenderObject_Mesh::ComputeBoneBounds(MeshInstance& instance, const Matrix4* matrices,
                                             int32_t matrixCount, BoundingBox& objectBox,
                                             Sphere& objectSphere) {
    const D3DMesh* mesh = LoadedMesh(instance.mhD3DMesh);
    if (!mesh || !matrices) return 0;
    const DCArray<K7MeshBoneEntry>& bones = mesh->mMeshData.mBones;
    BoundingBox box;
    box.SetEmpty();
    Sphere sphere;
    int32_t counted = 0;
    // Bone j and map entry j belong together, so the loop ends with the shorter list: 60 bones
    // with 58 map entries gives 58.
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
        // The sphere's enclosing cube: centre (1, 0, 0) with radius 2 extends the box from (-1,
        // -2, -2) to (3, 2, 2).
        const Vector3 reach(placed.mRadius, placed.mRadius, placed.mRadius);
        box.Extend(placed.mCenter - reach);
        box.Extend(placed.mCenter + reach);
        ++counted;
    }
    // Stored even when no bone was counted, so readers of the instance box must expect an empty
    // one.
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
        // The node count is the limit for map entries in ComputeBoneBounds, as the skin matrices
        // are indexed by node.
        const int32_t count = skeleton->mNodes.GetSize();
        for (std::unique_ptr<MeshInstance>& instance : mMeshInstanceList)
            ComputeBoneBounds(*instance, matrices, count, box, sphere);
    }
    // Without an agent, skeleton or matrices the box is stored empty, replacing the bounds of the
    // last pass.
    mSkeletonBoundingBox = box;
    mSkeletonBoundingSphere = sphere;
}

void RenderObject_Mesh::LaunchBoundsJob(bool cull, bool async, LinearHeap* frameHeap) {
    LaunchBoundsJobInFrame(cull, async, frameHeap, GameEngine::GetFrameNumber());
}

// Two stamps keep the work to one culling and one full pass a frame. In frame 100 a culling launch
// sets only mBoundsJobCullFrame, so a second culling request returns but a full one goes on; after
// a full launch both kinds return. Since each object passes at most twice, loops through parents,
// children and dependencies come to an end.
void RenderObject_Mesh::LaunchBoundsJobInFrame(bool cull, bool async, LinearHeap* frameHeap, uint32_t frame) {
    // An object with culling off gets the full pass whatever the caller asked for.
    cull = cull && mbCulling;
    if (mBoundsJobFrame == frame || (cull && mBoundsJobCullFrame == frame)) {
        // A synchronous caller expects finished bounds, so it waits for the job launched earlier
        // this frame.
        if (!async && mpBoundsJob) JobScheduler::WaitForJobs(GetBoundsJob(frame), nullptr);
        return;
    }
    // A held job of an older frame lived on that frame's heap: dropped unread.
    if (mBoundsJobCullFrame != frame) mpBoundsJob = nullptr;
    // Stamped before the launches below, since these can lead back to this object.
    mBoundsJobCullFrame = frame;
    if (!cull) mBoundsJobFrame = frame;

    Agent* agent = mpAgent.get();
    Node* node = agent ? agent->GetNode() : nullptr;
    RenderObject_Mesh* parent = node ? FindMeshRenderObjectAbove(node->GetParent()) : nullptr;
    if (parent) parent->LaunchBoundsJobInFrame(cull, async, frameHeap, frame);

    SkeletonInstance* skeleton = agent ? SkeletonInstance::FindForAgent(agent) : nullptr;
    // At most three slots are filled: the own earlier job, the parent's and the shared source's.
    JobHandleBase waits[4];
    int32_t waitCount = 0;
    std::vector<JobHandleBase> children;
    if (skeleton) {
        const HandleBase handle = skeleton->GetSkeletonHandle();
        // Done before the job is queued, because the job reads each instance's bone map.
        for (std::unique_ptr<MeshInstance>& instance : mMeshInstanceList)
            BindSkeleton(*instance, handle);
        // When a culling pass already ran this frame, the full pass waits for it; both write the
        // same skeleton and bounds. It has to be read before mpBoundsJob is replaced below.
        waits[waitCount++] = GetBoundsJob(frame);
        if (parent) waits[waitCount++] = parent->GetBoundsJob(frame);
        SkeletonInstance* source = skeleton->GetSharedSource();
        if (RenderObject_Mesh* followed = source ? FindForAgent(source->mpAgent) : nullptr) {
            // An object that is its own source must not wait for itself.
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
        // Only direct children are looked at, and their jobs come before this one.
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
        // The job lives on the frame's heap, so mpBoundsJob is valid for this frame only.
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
    // Reached for a synchronous call, without a heap or when the job could not be allocated: the
    // same prerequisites are waited for and the work is done on the calling thread.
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
            // Without the bone the probe sits at the box's centre in x and z and at 80% of its
            // height: y from 0 to 2 gives 1.6.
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
    // The offset is in the node's space, so it is rotated with the node before the translation is
    // added.
    const Vector3 world = node.mTrans + mProbeOffset * node.mRot;
    Matrix4 toData;
    MatrixRotationTranslation(toData, dataTransform.mRot, dataTransform.mTrans);
    // Taken into the probe data's space, so data and object moving together cause no new sampling.
    const Vector3 position = world * toData.Inverse();
    const Vector3 d = position - mLastProbePosition;
    // The limit is a squared distance, about 0.032 units: a move of 0.03 gives 0.0009 and keeps
    // the sample, 0.04 gives 0.0016 and samples again. The last position changes only on sampling,
    // so small moves add up until they pass the limit.
    if ((mRenderDirty & eDirty_Ambient) || d.x * d.x + d.y * d.y + d.z * d.z > 0.001f) {
        gProbes->Sample(data, position, &sample);
        mLastProbePosition = position;
    }
    if (params.mbLighting && gProbes->Refresh(data, params.mLightGroupRow, &sample))
        SetRenderDirty(eDirty_Lighting, 2);
    // Adds the sample's own coefficients now; the indirect table's share is added later by
    // SumProbeCoefficients.
    if (params.mpCoefficients) {
        for (int32_t e = 0; e < 20; ++e)
            if (params.mpCoefficients[e]) AddToBothHalves(params.mpCoefficients[e], sample.mCoefficients);
    }
    if (!params.mpIndirectSystem || !params.mpCoefficients || !frame || !frame->GetHeap()) return;
    MeshProbeCoefficientTable* table = gProbes->GetCoefficientTable(params.mpIndirectSystem, data);
    if (!table) return;
    auto* record = frame->GetHeap()->New<ProbeSumRecord>();
    if (!record) return;
    // Taken only once the record exists, so the early returns above leave no reference behind. It
    // keeps the table alive until the render thread has read it.
    table->ModifyRefCount(1);
    record->mpTable = table;
    for (int32_t e = 0; e < 20; ++e)
        record->mpTargets[e] = params.mpCoefficients[e];
    std::memcpy(record->mWeights, sample.mWeights, sizeof record->mWeights);
    std::memcpy(record->mIndices, sample.mIndices, sizeof record->mIndices);
    // Both arrays in the record have four elements, and the callback loops up to this count.
    record->mPairCount = std::clamp(sample.mPairCount, 0, 4);
    frame->AddRenderThreadCallback(SumProbeCoefficients, record);
}

// Blends up to four table entries of 12 floats by weight and adds the result to the targets.
// Weights 0.75 and 0.25 on values 2 and 6 give 3.
int32_t RenderObject_Mesh::SumProbeCoefficients(uint32_t, void* user) {
    auto* record = static_cast<ProbeSumRecord*>(user);
    float sums[12] = {};
    MeshProbeCoefficientTable* table = record->mpTable;
    const uint32_t entries = table ? table->EntryCount() : 0;
    for (int32_t p = 0; p < record->mPairCount && p < 4; ++p) {
        const int32_t index = record->mIndices[p];
        // Indices outside the table are skipped. A null table counts as zero entries, so every
        // index is skipped before the table is dereferenced.
        if (index < 0 || uint32_t(index) >= entries) continue;
        const float weight = std::max(record->mWeights[p], 0.0f);
        const float* entry = table->mEntries.data() + size_t(index) * 12;
        for (int32_t k = 0; k < 12; ++k)
            sums[k] += weight * entry[k];
    }
    record->mpTable = nullptr;
    // Released after the last read of its entries; the sums are local and no longer need the
    // table.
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
        const D3DMesh* mesh = LoadedMesh(instance->mhD3DMesh);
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
                    // Dynamic features sit above the static ones: bit 0 becomes feature 54 and bit
                    // 29 feature 83.
                    for (int32_t i = 0; i < 30; ++i)
                        if (variant.mDynamicFeatures.Test(i)) features.Set(54 + i);
                    JobHandleBase handle;
                    // Only requests still running are kept; finished ones have nothing to wait
                    // for.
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
    // Work still pending from an earlier call is merged in, as the assignment below would
    // otherwise drop its handle.
    if (!mPendingPreloads.IsEmpty()) kept.push_back(std::move(mPendingPreloads));
    mPendingPreloads = JobHandleBase::Combine(kept.data(), int32_t(kept.size()));
    HoldFrameForPreloads(frame);
}

void RenderObject_Mesh::HoldFrameForPreloads(RenderFrame* frame) {
    // Without a frame the handle stays pending for a later call that has one.
    if (!frame || mPendingPreloads.IsEmpty()) return;
    if (!mPendingPreloads.IsComplete()) frame->AddJobDependency(mPendingPreloads, true);
    // Cleared whether or not a dependency was added, so the same jobs are handed to one frame
    // only.
    mPendingPreloads.Clear();
}
