// Occlusion queries: a frame's K7OcclusionFrame holds one K7OcclusionQuerySet
// per camera that renders in it, made from a snapshot of the camera
// (K7OcclusionCamera); render objects and lights query each set with their
// bounds (K7OcclusionQueryDesc) and get a K7OcclusionQuery: hidden or
// visible, the share of the view the bounds cover, a fade, the projected
// rectangle and depth, and the planes the bounds straddle. Every test runs
// on the calling thread when the query is made, so results are final; the
// job fields are kept empty for tests that would run as jobs.
#pragma once

#include <cstdint>
#include <string>

#include "gameengine/core/math/geometrytypes.h"
#include "gameengine/core/jobs/jobhandle.h"
#include "gameengine/core/math/matrix4.h"
#include "gameengine/core/text/symbol.h"

class Camera;
class JobScheduler;
class K7OcclusionFrame;
class K7OcclusionMeshData;
class LinearHeap;

// 1 when the minimum is at most 1e-6, else clamp((size - minimum) / (f x minimum), 0, 1).
float SizeFade(float size, float minimum);
// f of SizeFade (0.1 at start).
// Specified with no engine user named: the fade's global setting f.
void SetSizeFadeFactor(float factor);
// Test double's entry: SizeFade reads the factor itself; tests read it.
float GetSizeFadeFactor();

// A chunked list of job handles: 64 to a chunk, chunks linked, on a heap.
struct JobHandleChunk {
    static constexpr int32_t kHandles = 64;
    JobHandleBase mHandles[kHandles];
    JobHandleChunk* mpNext = nullptr;
};
struct JobHandleListPosition {
    JobHandleChunk* mpChunk = nullptr;
    int32_t mIndex = 0;
};
// One handle over the jobs of the handles from `first` to `end`: empty for
// none, the job itself for one, else a shared array (each job referenced).
void GatherJobHandles(JobScheduler* scheduler, JobHandleBase* out, const JobHandleListPosition& first,
                      const JobHandleListPosition& end);

// A camera's view as the queries test against it. Row vectors: p maps to p x M.
struct K7OcclusionCamera {
    static constexpr int32_t kMaxPlanes = 10;

    Matrix4 mViewMatrix;
    Matrix4 mProjectionMatrix;
    Matrix4 mViewProjectionMatrix;
    // World space, (a, b, c) of unit length; p is inside when a px + b py + c pz + d >= 0.
    Vector4 mPlanes[kMaxPlanes];
    float mNearClip = 0.0f;
    // Scales every query's minimum screen area.
    float mVisibilityThreshold = 0.0f;
    int32_t mPlaneCount = 0;
    bool mbOrthographic = false;

    // Identity matrices, everything else zero.
    K7OcclusionCamera() = default;
    // The camera's matrices (its projection built from its own near and far
    // clip), its near clip and orthographic flag, and the six frustum planes;
    // the threshold is the caller's.
    void SetFromCamera(Camera* camera);
};

// What a caller asks about. Every description starts from maximum distance
// -1 (both distance tests off), area factor 1 and no fade planes.
struct K7OcclusionQueryDesc {
    float mMaxDistance = -1.0f;
    float mAreaFactor = 1.0f;
    uint32_t mFadePlaneMask = 0;  // bit i: straddling plane i lowers the fade
    const char* mpName = nullptr;
    uint32_t mNameLength = 0;

    // The shape each query reads: QueryObject the sphere; QueryBounds the
    // sphere and the eight world corners; AddObjectQuery the occluder mesh
    // and its world matrix; QueryLight the light's matrix (rows x, y, z axis
    // and position; the cone opens along z), range and full cone angle.
    Sphere mSphere;
    Vector3 mCorners[8];
    const K7OcclusionMeshData* mpMesh = nullptr;
    Matrix4 mMatrix;
    float mRange = 0.0f;
    float mConeAngle = 0.0f;

    // The name is not copied here: the query copies it when it is made.
    // Specified with no engine user named.
    void SetName(const char* text, uint32_t length) {
        mpName = text;
        mNameLength = length;
    }
    void SetName(const char* text);
    // Specified with no engine user named.
    void SetName(const std::string& text) { SetName(text.data(), uint32_t(text.size())); }
    // The Symbol's decimal debug text, valid until the thread formats more.
    void SetName(Symbol symbol);
};

// What TestBounds measured; the caller zeroes it first.
struct K7OcclusionTestRecord {
    float mRectMin[2] = {0, 0};
    float mRectMax[2] = {0, 0};
    float mDepth = 0.0f;
    float mScreenArea = 0.0f;
    float mFade = 0.0f;
    uint32_t mStraddleMask = 0;
};

enum K7OcclusionQueryKind : int32_t {
    eOcclusionQuery_Plain = 0,  // hidden, or a built-in result
    eOcclusionQuery_Mesh = 1,
    eOcclusionQuery_Bounds = 2,
    eOcclusionQuery_Light = 4,
};
enum K7OcclusionQueryState : int32_t {
    eOcclusionState_Pending = 0,
    eOcclusionState_Hidden = 1,
    eOcclusionState_Visible = 2,
};

// One result's header; results of kinds 1, 2 and 4 are K7OcclusionResult.
struct K7OcclusionQuery {
    const char* mpName = nullptr;
    int32_t mKind = eOcclusionQuery_Plain;
    float mScreenArea = 0.0f;  // 0.25 x the projected square's NDC width x height
    float mFade = 0.0f;
    int32_t mState = eOcclusionState_Pending;

    // True when the result exists and is not hidden (pending counts as not hidden).
    static bool IsNotHidden(const K7OcclusionQuery* query);
    // False for null; waits for a linked result's job; true when visible.
    static bool WaitForResults(K7OcclusionQuery* query);
};

struct K7OcclusionResult : K7OcclusionQuery {
    K7OcclusionResult* mpNext = nullptr;  // made before it in the same set
    JobHandleBase mJob;
    float mRectMin[2] = {0, 0};
    float mRectMax[2] = {0, 0};
    // Perspective: the clip-space w of the nearest point; orthographic: 1 / its clip-space z.
    float mDepth = 0.0f;
    uint32_t mStraddleMask = 0;  // bit i: the box lies on both sides of plane i
    const K7OcclusionMeshData* mpMesh = nullptr;  // kind 1
    void* mpSpare = nullptr;
};

// One camera's queries for one frame; everything lives on the frame heap.
class K7OcclusionQuerySet {
public:
    // Built-in result 0 (all zero) or 1 (always visible: area 1, fade 1,
    // state 2); null for any other index.
    K7OcclusionQuery* GetEntry(uint8_t index);

    K7OcclusionQuery* QueryObject(const K7OcclusionQueryDesc& desc);
    K7OcclusionQuery* QueryBounds(const K7OcclusionQueryDesc& desc);
    K7OcclusionQuery* AddObjectQuery(const K7OcclusionQueryDesc& desc);
    K7OcclusionQuery* QueryLight(const K7OcclusionQueryDesc& desc);
    // The sphere (and, when given, the eight corners) against the set's
    // camera; true when visible.
    bool TestBounds(K7OcclusionTestRecord* out, const K7OcclusionQueryDesc& desc, const Sphere& sphere,
                    const Vector3* corners) const;
    K7OcclusionResult* AddVisibleQuery(const K7OcclusionTestRecord& test, const K7OcclusionQueryDesc& desc);
    K7OcclusionQuery* AddHiddenQuery(const K7OcclusionTestRecord& test, const K7OcclusionQueryDesc& desc);

    void OnFinish() {}
    void WaitForJobs();

    K7OcclusionCamera& GetCamera() { return mCamera; }
    // Test double's entry: the engine never asks; tests count a set's results.
    uint32_t GetResultCount() const { return mResultCount; }
    // Test double's entry: the engine never asks; tests walk a frame's sets.
    K7OcclusionQuerySet* GetNext() const { return mpNext; }

private:
    friend class K7OcclusionFrame;
    K7OcclusionResult* MakeResult(int32_t kind, const K7OcclusionTestRecord& test,
                                  const K7OcclusionQueryDesc& desc);
    const char* CopyName(const K7OcclusionQueryDesc& desc);

    LinearHeap* mpHeap = nullptr;
    const void* mpPendingSource = nullptr;  // never set here: new results are final
    K7OcclusionFrame* mpOwner = nullptr;
    K7OcclusionQuerySet* mpNext = nullptr;
    K7OcclusionResult* mpResults = nullptr;
    K7OcclusionQuery mBuiltIn[2];
    JobHandleChunk* mpJobChunks = nullptr;  // never filled here
    JobHandleListPosition mJobEnd;
    K7OcclusionCamera mCamera;
    uint32_t mResultCount = 0;
};

// A frame's query sets: the active ones, newest first, and those the frame
// finished. Made on a heap whose context end destroys it, waiting for the
// finished sets' jobs.
class K7OcclusionFrame {
public:
    explicit K7OcclusionFrame(LinearHeap* heap) : mpHeap(heap) {}
    ~K7OcclusionFrame();
    K7OcclusionFrame(const K7OcclusionFrame&) = delete;
    K7OcclusionFrame& operator=(const K7OcclusionFrame&) = delete;

    // A frame registered with the heap; null when the heap gives no memory.
    static K7OcclusionFrame* Create(LinearHeap* heap);

    // A set from a fresh snapshot of the camera with the threshold.
    K7OcclusionQuerySet* CreateQuerySet(Camera* camera, float visibilityThreshold);
    // A set for a snapshot the caller prepared.
    K7OcclusionQuerySet* AddQuerySet(const K7OcclusionCamera& camera);
    // Every active set, newest first, is told it is finished and pushed on
    // the front of the finished list; the active list is left empty.
    void Finish();

    // Test double's entry: the engine never asks; tests walk the active sets.
    K7OcclusionQuerySet* GetFirstActive() const { return mpActive; }
    // Test double's entry: the engine never asks; tests walk the finished sets.
    K7OcclusionQuerySet* GetFirstFinished() const { return mpFinished; }

private:
    LinearHeap* mpHeap;
    K7OcclusionQuerySet* mpActive = nullptr;
    K7OcclusionQuerySet* mpFinished = nullptr;
};
