// WalkBoxes: the "wbox" resource saying where agents may stand and walk: a
// triangle mesh with footstep materials, neighbour links across shared
// edges and per-corner offsets that shrink the surface by an agent's radius;
// its building, queries, enabling, the tool's editing operations, and the
// path search over its triangles with the path builders.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "gameengine/core/math/geometrytypes.h"
#include "gameengine/core/handles/handle.h"
#include "gameengine/core/base/string.h"
#include "gameengine/core/math/transform.h"
#include "gameengine/core/math/vector.h"
#include "gameengine/meta/system/containers/dcarray.h"
#include "gameengine/meta/records/enumcatalogue.h"
#include "gameengine/meta/system/types/flags.h"
#include "gameengine/meta/system/handles/metahandle.h"
#include "gameengine/meta/system/containers/sarray.h"

class Agent;
class PathBase;
class WalkPath;
struct PathRequest;
struct SearchElement;
struct PullChain;
class SearchSet;

// Main thread only; a path search writes the visited bits into the shared
// resource, so two searches on the same walk boxes must not overlap.
class WalkBoxes {
public:
    // Triangle flags (Tri::mFlags).
    enum : uint32_t {
        eTri_Selected = 0x1,
        eTri_Visited = 0x10,     // by the running path search
        eTri_Disabled = 0x20,    // by a script; kept in the file
        eTri_Degenerate = 0x40,  // set by every update
        eTri_NoPick = 0x800,     // left out of triangle picking only
        eTri_Unusable = eTri_Disabled | eTri_Degenerate,
        eTri_Closed = eTri_Unusable | eTri_Visited,
    };
    // Edge flags (Edge::mFlags, not stored).
    enum : uint32_t { eEdge_Shared = 0x2 };
    // Vertex flags (Vert::mFlags).
    enum : uint32_t { eVert_Selected = 0x1, eVert_Split = 0x4 };

    // Edge i of a triangle runs from corner i to corner (i + 1) mod 3. The
    // leading word is not stored; a default edge is all zero.
    struct Edge {
        uint32_t mFlags = 0;
        int32_t mV1 = 0;
        int32_t mV2 = 0;
        int32_t mEdgeDest = 0;      // the triangle across the edge, -1 for none
        int32_t mEdgeDestEdge = 0;  // the same edge within that triangle
        int32_t mEdgeDir = 0;       // mNormals index of the unit direction mV1 to mV2
        float mMaxRadius = 0.0f;    // as loaded; nothing computes it
    };

    struct Tri {
        SoundFootstepsEnums::EnumMaterial mFootstepMaterial{1};
        Flags mFlags;
        int32_t mNormal = -1;
        int32_t mQuadBuddy = -1;
        float mMaxRadius = 0.0f;
        SArray<int32_t, 3> mVerts;
        SArray<Edge, 3> mEdgeInfo;
        // Per corner: the mNormals index of the inward direction and the
        // distance the corner moves per unit of agent radius.
        SArray<int32_t, 3> mVertOffsets;
        SArray<float, 3> mVertScales;
    };

    struct Vert {
        Flags mFlags;
        Vector3 mPos;
    };

    struct Quad {
        SArray<int32_t, 4> mVerts;
    };

    WalkBoxes() = default;
    WalkBoxes(const WalkBoxes&) = default;
    WalkBoxes& operator=(const WalkBoxes&) = default;
    ~WalkBoxes() = default;

    // Specified with no engine user named.
    void Clear();

    // ---- building
    // Unless `alwaysNew`, the first vertex within squared distance 1e-12.
    // Specified with no engine user named.
    int32_t AddVert(const Vector3& position, bool alwaysNew);
    // The first entry within squared distance 1.0000001e-6, else a new one.
    // Specified with no engine user named.
    int32_t AddNormal(const Vector3& vector);
    // Material 1, flags 0, corners through AddVert, then Update.
    // Specified with no engine user named.
    int32_t AddTri(const Vector3& a, const Vector3& b, const Vector3& c, bool alwaysNewVerts);
    // -1 (nothing added) for a corner outside the vertices.
    // Specified with no engine user named.
    int32_t AddTriByIndices(int32_t a, int32_t b, int32_t c, bool update);
    // Later triangles move down; vertices no triangle uses go.
    // Specified with no engine user named.
    void RemoveTri(int32_t index);
    // Specified with no engine user named.
    void RemoveOrphanVerts();
    // Merges each vertex with any later one within squared distance 1e-12;
    // answers the vertex count.
    // Specified with no engine user named.
    int32_t WeldVerts();
    // Rebuilds normals, degeneracy, neighbour links and corner offsets from
    // the corners and their positions.
    void Update();
    // Whether every corner index names a vertex (checked on load).
    bool HasValidCorners() const;

    // ---- queries
    bool GetPointOnTri(int32_t tri, const Vector3& point, float radius, Vector3* out, bool exactOnly) const;
    int32_t FindTriangle(const Vector3& point) const;
    // heightOffset -1: plain vertical projection.
    bool GetPosOnWalkBoxes(const Vector3& point, float radius, Vector3* out, bool includeDisabled,
                           float heightOffset = -1.0f) const;
    // heightWindow -1: no window. A triangle parallel to the direction is skipped.
    bool GetPosOnWalkBoxesAlongDir(const Vector3& point, const Vector3& direction, float radius, Vector3* out,
                                   bool includeDisabled, float heightWindow = -1.0f) const;
    // The point of the triangles nearest to the line through `point` along
    // `direction`: per triangle the line meets its plane (a parallel
    // triangle is skipped; with a height limit other than -1, so is a
    // meeting farther than the limit above or below the point) and the
    // triangle's point nearest that meeting, within the radius, is the
    // candidate; the nearest candidate wins and a distance below 1e-5 ends
    // the search. False, `out` untouched, when no triangle gives one.
    bool GetNearestPointToLine(const Vector3& point, const Vector3& direction, float radius, Vector3* out,
                               bool includeDisabled, float heightLimit = -1.0f) const;
    // Where the line through `point` along `direction` meets the plane of
    // triangle t; false for a triangle of the skipped flags, one without its
    // derived data, or a plane parallel to the line.
    bool LineMeetsTriPlane(int32_t t, uint32_t skip, const Vector3& point, const Vector3& direction,
                           Vector3* meeting) const;
    // The edge with each end moved toward the other by the radius.
    void GetCrossingSegment(int32_t tri, int32_t edge, float radius, Vector3& first, Vector3& second) const;
    Vector3 GetCrossingPointForSegment(int32_t tri, int32_t edge, float radius, const Vector3& start,
                                       const Vector3& end) const;
    // Specified with no engine user named.
    bool IsOnTri(int32_t tri, const Vector3& point) const;
    bool IsUsable(int32_t tri) const {
        return tri >= 0 && tri < mTris.GetSize() && !mTris[tri].mFlags.Test(eTri_Unusable);
    }
    const Vector3& GetVertPos(int32_t tri, int32_t corner) const {
        return mVerts[mTris[tri].mVerts[corner]].mPos;
    }
    // The three corners as "(x,y,z), (x,y,z), (x,y,z)"; empty out of range
    // or for a corner index outside the vertices.
    // Specified with no engine user named.
    String GetTriText(int32_t tri) const;

    // ---- enabling
    void EnableAll();
    // Every triangle that meets the box placed by the rotation and position
    // (its corners brought into the box's frame, overlap by separating axes)
    // has 0x20 cleared when enabling and set otherwise. Triangles whose
    // corners name no vertex are left alone.
    void SetTrianglesInBoxEnabled(const BoundingBox& box, const Quaternion& rotation, const Vector3& position,
                                  bool enable);
    // The same with the placement as a transform.
    // Specified with no engine user named.
    void SetAreaEnabled(const BoundingBox& box, const Transform& transform, bool enable);
    // Sets (or clears) 0x20 on a triangle in range.
    void SetTriDisabled(int32_t tri, bool disabled);

    // ---- the tool's operations (the engine calls only PickEdgeVerts)
    // Tool's routine (the walk-box editor).
    int32_t PickVert(const Vector3& origin, const Vector3& direction, float* outDistance) const;
    // edge | triangle << 8, or -1.
    int32_t PickEdge(const Vector3& origin, const Vector3& direction, float* outDistance) const;
    std::set<int32_t> PickEdgeVerts(const Vector3& origin, const Vector3& direction) const;
    // Tool's routine (the walk-box editor).
    int32_t PickTri(const Vector3& origin, const Vector3& direction, float* outDistance) const;
    // Tool's routine (the walk-box editor).
    void GetSelectedTris(std::vector<int32_t>& out) const;
    // Tool's routine (the walk-box editor).
    void GetSelectedTriVerts(std::set<int32_t>& out) const;
    // Tool's routine (the walk-box editor).
    void GetSelectedVerts(std::vector<int32_t>& out) const;
    // Tool's routine (the walk-box editor).
    void GetTrisUsingVert(int32_t vert, std::vector<int32_t>& out) const;
    // Tool's routine (the walk-box editor).
    void SelectTri(int32_t tri, bool clearOthers);
    // Tool's routine (the walk-box editor).
    void SelectVert(int32_t vert, bool clearOthers);
    // Tool's routine (the walk-box editor).
    void SelectTrisFromVerts();
    // Tool's routine (the walk-box editor).
    void ConstrainSelectedVertsMove(Vector3& offset, bool snap) const;
    // Tool's routine (the walk-box editor).
    void MoveSelectedVerts(const Vector3& offset);
    // Tool's routine (the walk-box editor).
    void SplitSelectedVerts();

    // ---- path search (walkboxessearch.cpp)
    bool FindPathForRequest(PathRequest& request);
    bool FindPath(PathRequest& request);
    bool SearchPath(PathRequest& request, int32_t startTri, int32_t goalTri, SearchSet& open);
    bool BuildStraightPath(SearchElement* goalElement, PathRequest& request, const Vector3& goal,
                           float radius, WalkPath* path);
    // The element to continue from (null when the segment starts at the
    // request's start); `outStart` receives the segment's start. With the
    // chain of the element's goal element, its line tests use the chain.
    SearchElement* PullString(const Vector3& end, PathRequest& request, SearchElement* element, float radius,
                              Vector3& outStart, const PullChain* chain = nullptr);
    // 0 nothing tested, 1 the line passes every crossing, 2 it misses one.
    int32_t LineCrossesEdges(const Vector3& point, const Vector3& target, SearchElement* element,
                             float radius, SearchElement* stop, const PullChain* chain = nullptr) const;

    // ---- curved, walk-animator and avoiding builds (walkboxesbuild.cpp)
    bool BuildTurnPath(PathRequest& request);
    bool BuildDirectHermitePath(PathRequest& request);
    void AddHermiteSegment(PathRequest& request);
    void AddAnimationDrivenSegment(PathRequest& request);
    bool BuildCurvedPath(SearchElement* goalElement, PathRequest& request, float radius);
    bool BuildHermitePath(SearchElement* goalElement, PathRequest& request, const Vector3& goal, float radius,
                          WalkPath* path);
    bool BuildWalkAnimatorPath(SearchElement* goalElement, PathRequest& request);
    void BuildStartAnimationPath(PathRequest& request);
    bool AvoidObstacles(PathRequest& request, float clearance, WalkPath* out);
    // Adds to `newPath` the detour of `segment` around the obstacle; true
    // when the detour ends at the next segment's end (which it replaces).
    bool BuildSideStep(Agent* agent, const Vector3& goal, PathBase* segment, const Vector3& closest,
                       const Vector3& obstacle, float clearance, PathBase* next, WalkPath* newPath);
    bool BuildSideStepForRequest(PathRequest& request, PathBase* segment, const Vector3& closest,
                                 const Vector3& obstacle, float clearance, PathBase* next, WalkPath* newPath);
    // The common end of a build: with a segment, the path's cached ends,
    // directions and requested ends are set and the answer is true.
    static bool FinishPath(PathRequest& request);

    // Members, then every quad as two triangles, the quads emptied and one
    // update; after a write the same conversion runs in memory.
    static int32_t MetaOperation_Serialize(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                           void* userData);
    static int32_t MetaOperation_SetObjectName(void* object, MetaClassDescription* d,
                                               MetaMemberDescription* m, void* userData);
    // The conversion of the quads, once, then the update; false (logged)
    // when a corner names no vertex.
    bool ConvertQuadsAndUpdate();

    String mName;
    DCArray<Tri> mTris;
    DCArray<Vert> mVerts;
    // Unit vectors shared by normals, edge directions and corner offsets;
    // rebuilt by every update.
    DCArray<Vector3> mNormals;
    // As the tool wrote them; converted on load and then emptied.
    DCArray<Quad> mQuads;

private:
    struct Index;
    void UpdateNormals(Index* index);
    void UpdateNeighbours();
    void UpdateCorners(Index* index);
    void UpdateOutline(Index* index);
    int32_t AddNormalIndexed(const Vector3& vector, Index* index);
    int32_t AddVertIndexed(const Vector3& position, bool alwaysNew, Index* index);
    int32_t AppendTri(int32_t a, int32_t b, int32_t c);
};

QV_META_TYPE_NAME(WalkBoxes, "class WalkBoxes");
QV_META_TYPE_NAME(WalkBoxes::Edge, "struct WalkBoxes::Edge");
QV_META_TYPE_NAME(WalkBoxes::Tri, "struct WalkBoxes::Tri");
QV_META_TYPE_NAME(WalkBoxes::Vert, "struct WalkBoxes::Vert");
QV_META_TYPE_NAME(WalkBoxes::Quad, "struct WalkBoxes::Quad");
QV_META_DECLARE_TYPE(WalkBoxes);
QV_META_DECLARE_TYPE(WalkBoxes::Edge);
QV_META_DECLARE_TYPE(WalkBoxes::Tri);
QV_META_DECLARE_TYPE(WalkBoxes::Vert);
QV_META_DECLARE_TYPE(WalkBoxes::Quad);
QV_DECLARE_HANDLES(WalkBoxes);
