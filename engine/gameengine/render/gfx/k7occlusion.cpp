// Occlusion queries: camera snapshots, the bounds test and its results, the
// frame's sets, and the gathering of a set's job handles.
#include "gameengine/render/gfx/k7occlusion.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "gameengine/core/math/geometry.h"
#include "gameengine/core/jobs/jobscheduler.h"
#include "gameengine/core/base/linearheap.h"
#include "gameengine/render/gfx/k7occlusionmeshdata.h"
#include "gameengine/scene/world/cameras/camera.h"

namespace {

// Tests bounding spheres and boxes against a snapshot of a camera and records the outcome as query
// results. A frame builds a set from a snapshot; a query on the set fills a test record through
// TestBounds, then allocates either a linked visible result or a smaller hidden one on the frame's
// heap. Finish moves the active sets to the finished list, and the frame's destructor waits for
// jobs on that list alone, so Finish has to run first for a set's jobs to be waited on. The size
// fade factor is shared by all sets.
constexpr float kFloatMax = 3.4028235e38f;

// Relaxed atomic access is enough because the float stands alone: no other data is published along
// with it.
std::atomic<float> gSizeFadeFactor{0.1f};

float PlaneDistance(const Vector4& plane, const Vector3& p) {
    return plane.x * p.x + plane.y * p.y + plane.z * p.z + plane.w;
}

// Gives null both for a null heap and for a failed allocation, so callers need just one check.
template <class T>
T* HeapNew(LinearHeap* heap) {
    void* memory = heap ? heap->Alloc(sizeof(T), alignof(T)) : nullptr;
    return memory ? new (memory) T() : nullptr;
}

}  // namespace

// With the factor at 0.1 and a minimum of 0.02, size 0.021 gives 0.001 / 0.002 = 0.5, and the fade
// reaches 1 at 0.022. The early return also keeps a zero minimum out of the divisor.
float SizeFade(float size, float minimum) {
    if (minimum <= 1e-6f) return 1.0f;
    const float f = gSizeFadeFactor.load(std::memory_order_relaxed);
    return std::clamp((size - minimum) / (f * minimum), 0.0f, 1.0f);
}

void SetSizeFadeFactor(float factor) { gSizeFadeFactor.store(factor, std::memory_order_relaxed); }
float GetSizeFadeFactor() { return gSizeFadeFactor.load(std::memory_order_relaxed); }

void GatherJobHandles(JobScheduler*, JobHandleBase* out, const JobHandleListPosition& first,
                      const JobHandleListPosition& end) {
    if (!out) return;
    std::vector<Job*> jobs;
    JobHandleChunk* chunk = first.mpChunk;
    int32_t index = first.mIndex;
    // The end test comes before the step to the next chunk, so an end given as index 64 of one
    // chunk or index 0 of the next stops at the same handle. With a null end chunk the walk runs
    // to the end of the chain.
    while (chunk && !(chunk == end.mpChunk && index >= end.mIndex)) {
        if (index >= JobHandleChunk::kHandles) {
            chunk = chunk->mpNext;
            index = 0;
            continue;
        }
        const JobHandleBase& h = chunk->mHandles[index++];
        for (int32_t j = 0; j < h.GetJobCount(); ++j)
            if (Job* job = h.GetJob(j)) jobs.push_back(job);
    }
    *out = JobHandleBase::FromJobs(jobs.data(), int32_t(jobs.size()));
}

// ---- Camera snapshot ----

void K7OcclusionCamera::SetFromCamera(Camera* camera) {
    // A null camera leaves the snapshot as it was; a default one has no planes, so no plane
    // rejects anything.
    if (!camera) return;
    camera->BuildDefaultProjection(mProjectionMatrix);
    mViewMatrix = camera->GetViewMatrix();
    mViewProjectionMatrix = mViewMatrix * mProjectionMatrix;
    mNearClip = camera->GetNearClip();
    mbOrthographic = camera->mbProjectionOverride;
    // z >= 0, x >= -w, x <= w, y >= -w, y <= w, z <= w in clip space.
    static const Vector4 kClipPlanes[6] = {{0, 0, 1, 0},  {1, 0, 0, 1},  {-1, 0, 0, 1},
                                           {0, 1, 0, 1},  {0, -1, 0, 1}, {0, 0, -1, 1}};
    const Matrix4& m = mViewProjectionMatrix;
    // A clip-space plane goes back to world space by multiplying the matrix with it as a column:
    // dot(p x M, plane) equals dot(p, M x plane). The order of the table fixes the bit numbers of
    // the fade and straddle masks, so bit 0 is z >= 0 and bit 5 is z <= w.
    for (int32_t i = 0; i < 6; ++i) {
        const Vector4& p = kClipPlanes[i];
        float q[4];
        for (int r = 0; r < 4; ++r)
            q[r] = m.m[r][0] * p.x + m.m[r][1] * p.y + m.m[r][2] * p.z + m.m[r][3] * p.w;
        // Unit normals make plane distances true world lengths, which TestBounds compares with the
        // sphere's radius. A zero normal yields a zero plane instead of a division by zero.
        const float length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]);
        const float inv = length > 0.0f ? 1.0f / length : 0.0f;
        mPlanes[i] = Vector4(q[0] * inv, q[1] * inv, q[2] * inv, q[3] * inv);
    }
    mPlaneCount = 6;
}

// ---- Descriptions and results ----

void K7OcclusionQueryDesc::SetName(const char* text) {
    mpName = text;
    mNameLength = text ? uint32_t(std::strlen(text)) : 0;
}

void K7OcclusionQueryDesc::SetName(Symbol symbol) { SetName(symbol.AsDebugString()); }

bool K7OcclusionQuery::IsNotHidden(const K7OcclusionQuery* query) {
    return query && query->mState != eOcclusionState_Hidden;
}

bool K7OcclusionQuery::WaitForResults(K7OcclusionQuery* query) {
    if (!query) return false;
    // Kinds other than plain are created only by MakeResult, as K7OcclusionResult, which is what
    // makes the downcast valid.
    if (query->mKind != eOcclusionQuery_Plain) {
        auto* result = static_cast<K7OcclusionResult*>(query);
        if (!result->mJob.IsEmpty()) {
            JobScheduler::WaitForJobs(result->mJob, nullptr);
            // Dropping the handle lets later calls skip the wait.
            result->mJob = JobHandleBase();
        }
    }
    return query->mState == eOcclusionState_Visible;
}

// ---- Sets ----

K7OcclusionQuery* K7OcclusionQuerySet::GetEntry(uint8_t index) {
    return index < 2 ? &mBuiltIn[index] : nullptr;
}

// Measures first and rejects afterwards: the rectangle, depth and area are written even when the
// answer is false. Without corners the box tests are skipped and the straddle mask stays 0.
bool K7OcclusionQuerySet::TestBounds(K7OcclusionTestRecord* out, const K7OcclusionQueryDesc& desc,
                                     const Sphere& sphere, const Vector3* corners) const {
    const Matrix4& V = mCamera.mViewMatrix;
    const Matrix4& P = mCamera.mProjectionMatrix;
    const float r = sphere.mRadius;
    const Vector3 c = sphere.mCenter * V;
    // The view looks down negative z, and e is the distance along it to the sphere's nearest
    // point. Taking the absolute value measures a sphere behind the camera like one in front,
    // leaving its rejection to the planes.
    float e = std::fabs(c.z) - r;
    // Keeps the projection from happening closer than the near clip, as when the camera is inside
    // the sphere. The negated comparison also sends a NaN to the near clip.
    if (!(e - mCamera.mNearClip >= 0.0f)) e = mCamera.mNearClip;

    out->mDepth = mCamera.mbOrthographic
                      ? 1.0f / (c.x * P.m[0][2] + c.y * P.m[1][2] - e * P.m[2][2] + P.m[3][2])
                      : c.x * P.m[0][3] + c.y * P.m[1][3] - e * P.m[2][3] + P.m[3][3];
    float minX = kFloatMax, minY = kFloatMax, maxX = -kFloatMax, maxY = -kFloatMax;
    const float z = -e;
    // Projects the four corners of a camera-facing square with side 2r at depth e, standing in for
    // the sphere; k < 2 picks the left side and the low bit of k the upper one.
    for (int32_t k = 0; k < 4; ++k) {
        const float x = k < 2 ? c.x - r : c.x + r;
        const float y = (k & 1) ? c.y + r : c.y - r;
        const float w = x * P.m[0][3] + y * P.m[1][3] + z * P.m[2][3] + P.m[3][3];
        const float X = (x * P.m[0][0] + y * P.m[1][0] + z * P.m[2][0] + P.m[3][0]) / w;
        const float Y = (x * P.m[0][1] + y * P.m[1][1] + z * P.m[2][1] + P.m[3][1]) / w;
        minX = std::min(minX, X);
        maxX = std::max(maxX, X);
        minY = std::min(minY, Y);
        maxY = std::max(maxY, Y);
    }
    out->mRectMin[0] = minX;
    out->mRectMin[1] = minY;
    out->mRectMax[0] = maxX;
    out->mRectMax[1] = maxY;
    // Normalized coordinates span 2 x 2, so a quarter of the area is the share of the view: 1.0
    // wide by 0.5 high gives 0.125. The rectangle is not clipped to the view, so the share can
    // exceed 1.
    out->mScreenArea = (maxY - minY) * (maxX - minX) * 0.25f;

    const float minimum = desc.mAreaFactor * mCamera.mVisibilityThreshold;
    // Leaves before fade and mask are written, so they keep the caller's values; this is why the
    // record must start zeroed.
    if (out->mScreenArea < minimum) return false;

    bool visible = true;
    const float D = desc.mMaxDistance;
    if (D >= 0.0f && e - r >= D) visible = false;
    // The sphere is out only when it lies wholly behind one plane: with radius 2, a centre at -2
    // still passes and one at -2.5 does not.
    for (int32_t i = 0; i < mCamera.mPlaneCount; ++i)
        if (PlaneDistance(mCamera.mPlanes[i], sphere.mCenter) < -r) {
            visible = false;
            break;
        }
    float fade = SizeFade(out->mScreenArea, minimum);
    uint32_t straddle = 0;
    if (visible && corners) {
        for (int32_t i = 0; i < mCamera.mPlaneCount && visible; ++i) {
            float low = r;
            int32_t outside = 0;
            for (int32_t k = 0; k < 8; ++k) {
                const float d = PlaneDistance(mCamera.mPlanes[i], corners[k]);
                low = std::min(low, d);
                if (d <= 0.0f) ++outside;
            }
            // All eight corners must be behind the same plane. A box outside the view but split
            // across several planes therefore still counts as visible.
            if (outside == 8) {
                visible = false;
            } else if (outside > 0) {
                straddle |= 1u << i;
                // The fade falls with the deepest corner and reaches 0 at half a radius behind the
                // plane: with r = 4 and low = -1 it is 1 - 2 / 4 = 0.5. The smallest value over
                // the masked planes and the size fade wins.
                if (desc.mFadePlaneMask & (1u << i))
                    fade = std::min(fade, std::max(0.0f, 1.0f + 2.0f * low / r));
            }
        }
        if (visible && D >= 0.0f) {
            bool allFar = true;
            // One corner nearer than the maximum distance is enough to keep the box.
            for (int32_t k = 0; k < 8 && allFar; ++k)
                allFar = -(corners[k] * V).z >= D;
            if (allFar) visible = false;
        }
    }
    out->mFade = fade;
    out->mStraddleMask = straddle;
    return visible;
}

// Copies by length, so the source needs no terminator and may go away after the query is made. A
// null return means an unnamed query, not a failed one.
const char* K7OcclusionQuerySet::CopyName(const K7OcclusionQueryDesc& desc) {
    if (desc.mNameLength == 0 || !desc.mpName || !mpHeap) return nullptr;
    auto* copy = static_cast<char*>(mpHeap->Alloc(size_t(desc.mNameLength) + 1, 1));
    if (!copy) return nullptr;
    std::memcpy(copy, desc.mpName, desc.mNameLength);
    copy[desc.mNameLength] = '\0';
    return copy;
}

// Links the result at the front of the set's list, newest first. If the heap gives no memory, null
// is returned and neither the list nor the count changes.
K7OcclusionResult* K7OcclusionQuerySet::MakeResult(int32_t kind, const K7OcclusionTestRecord& test,
                                                   const K7OcclusionQueryDesc& desc) {
    auto* q = HeapNew<K7OcclusionResult>(mpHeap);
    if (!q) return nullptr;
    q->mpName = CopyName(desc);
    q->mKind = kind;
    q->mScreenArea = test.mScreenArea;
    q->mFade = test.mFade;
    std::memcpy(q->mRectMin, test.mRectMin, sizeof q->mRectMin);
    std::memcpy(q->mRectMax, test.mRectMax, sizeof q->mRectMax);
    q->mDepth = test.mDepth;
    q->mStraddleMask = test.mStraddleMask;
    q->mState = mpPendingSource ? eOcclusionState_Pending : eOcclusionState_Visible;
    q->mpNext = mpResults;
    mpResults = q;
    ++mResultCount;
    return q;
}

K7OcclusionResult* K7OcclusionQuerySet::AddVisibleQuery(const K7OcclusionTestRecord& test,
                                                        const K7OcclusionQueryDesc& desc) {
    return MakeResult(eOcclusionQuery_Bounds, test, desc);
}

// Hidden results are neither linked nor counted, and carry no rectangle, depth or mask. They must
// stay plain, since WaitForResults would otherwise cast them to the larger type.
K7OcclusionQuery* K7OcclusionQuerySet::AddHiddenQuery(const K7OcclusionTestRecord& test,
                                                      const K7OcclusionQueryDesc& desc) {
    auto* q = HeapNew<K7OcclusionQuery>(mpHeap);
    if (!q) return nullptr;
    q->mpName = CopyName(desc);
    q->mKind = eOcclusionQuery_Plain;
    q->mScreenArea = test.mScreenArea;
    q->mFade = test.mFade;
    q->mState = eOcclusionState_Hidden;
    return q;
}

K7OcclusionQuery* K7OcclusionQuerySet::QueryObject(const K7OcclusionQueryDesc& desc) {
    K7OcclusionTestRecord test;
    if (TestBounds(&test, desc, desc.mSphere, nullptr)) return AddVisibleQuery(test, desc);
    return AddHiddenQuery(test, desc);
}

K7OcclusionQuery* K7OcclusionQuerySet::QueryBounds(const K7OcclusionQueryDesc& desc) {
    K7OcclusionTestRecord test;
    if (TestBounds(&test, desc, desc.mSphere, desc.mCorners)) return AddVisibleQuery(test, desc);
    return AddHiddenQuery(test, desc);
}

K7OcclusionQuery* K7OcclusionQuerySet::AddObjectQuery(const K7OcclusionQueryDesc& desc) {
    K7OcclusionTestRecord test;
    // The record is still zero here, so a query without a mesh comes back hidden with area and
    // fade 0.
    if (!desc.mpMesh) return AddHiddenQuery(test, desc);
    // The radius is used as stored, without the matrix's scale.
    Sphere sphere;
    sphere.mCenter = desc.mpMesh->mBoundingSphere.mCenter * desc.mMatrix;
    sphere.mRadius = desc.mpMesh->mBoundingSphere.mRadius;
    Vector3 corners[8];
    desc.mpMesh->mBoundingBox.GetTransformedCorners(corners, desc.mMatrix);
    if (!TestBounds(&test, desc, sphere, corners)) return AddHiddenQuery(test, desc);
    K7OcclusionResult* q = MakeResult(eOcclusionQuery_Mesh, test, desc);
    // Only the pointer is kept, so the mesh has to outlive uses of it through the result.
    if (q) q->mpMesh = desc.mpMesh;
    return q;
}

// Reduces the cone to a bounding sphere and tests only that, so a light never gets straddle bits
// or a plane fade.
K7OcclusionQuery* K7OcclusionQuerySet::QueryLight(const K7OcclusionQueryDesc& desc) {
    const Vector3 axis = desc.mMatrix.GetRow3(2);
    const Vector3 apex = desc.mMatrix.GetRow3(3);
    Sphere sphere;
    ComputeConeBoundingSphere(sphere, apex, axis, desc.mRange, desc.mConeAngle);
    K7OcclusionTestRecord test;
    if (TestBounds(&test, desc, sphere, nullptr)) return MakeResult(eOcclusionQuery_Light, test, desc);
    return AddHiddenQuery(test, desc);
}

void K7OcclusionQuerySet::WaitForJobs() {
    if (!mpJobChunks) return;
    JobHandleBase all;
    GatherJobHandles(JobScheduler::Get(), &all, JobHandleListPosition{mpJobChunks, 0}, mJobEnd);
    if (!all.IsEmpty()) JobScheduler::WaitForJobs(all, nullptr);
}

// ---- Frames ----

K7OcclusionFrame::~K7OcclusionFrame() {
    for (K7OcclusionQuerySet* s = mpFinished; s; s = s->mpNext)
        s->WaitForJobs();
}

K7OcclusionFrame* K7OcclusionFrame::Create(LinearHeap* heap) {
    return heap ? heap->New<K7OcclusionFrame>(heap) : nullptr;
}

K7OcclusionQuerySet* K7OcclusionFrame::CreateQuerySet(Camera* camera, float visibilityThreshold) {
    K7OcclusionCamera snapshot;
    snapshot.SetFromCamera(camera);
    snapshot.mVisibilityThreshold = visibilityThreshold;
    return AddQuerySet(snapshot);
}

// Entry 0 keeps its defaults, whose state is pending: IsNotHidden accepts it while WaitForResults
// returns false. Entry 1 is set up to pass both.
K7OcclusionQuerySet* K7OcclusionFrame::AddQuerySet(const K7OcclusionCamera& camera) {
    auto* set = HeapNew<K7OcclusionQuerySet>(mpHeap);
    if (!set) return nullptr;
    set->mpHeap = mpHeap;
    set->mBuiltIn[1].mScreenArea = 1.0f;
    set->mBuiltIn[1].mFade = 1.0f;
    set->mBuiltIn[1].mState = eOcclusionState_Visible;
    set->mpOwner = this;
    set->mpNext = mpActive;
    mpActive = set;
    set->mCamera = camera;
    // TestBounds uses the count to index mPlanes, so a caller's value is held to 0 through 10.
    set->mCamera.mPlaneCount = std::clamp(camera.mPlaneCount, 0, K7OcclusionCamera::kMaxPlanes);
    return set;
}

void K7OcclusionFrame::Finish() {
    K7OcclusionQuerySet* s = mpActive;
    mpActive = nullptr;
    while (s) {
        // Both lists link through mpNext, so the successor is read before the set is relinked.
        // Active C, B, A becomes finished A, B, C, ahead of sets finished earlier.
        K7OcclusionQuerySet* next = s->mpNext;
        s->OnFinish();
        s->mpNext = mpFinished;
        mpFinished = s;
        s = next;
    }
}
