// Walk boxes: adding and removing triangles, the point, triangle and surface
// queries over the shrunk triangles, enabling by triangle and by area, and
// the resource's meta operations.
#include "gameengine/scene/world/walk/walkboxes.h"

#include <algorithm>
#include <cmath>

#include "gameengine/core/math/geometry.h"
#include "gameengine/core/log/log.h"
#include "gameengine/meta/system/stream/memberserializer.h"
#include "gameengine/meta/system/stream/metastream.h"

namespace {

// Whether the triangle's derived indices name entries of the normals.
bool HasDerivedData(const WalkBoxes::Tri& tri, int32_t normals) {
    // Callers index mNormals with these values unchecked, so the face normal, the three corner
    // offsets and the three edge directions all have to pass here first. A triangle still holding
    // the default normal of -1 fails. The corner indices into mVerts are not covered by this test.
    if (tri.mNormal < 0 || tri.mNormal >= normals) return false;
    for (int32_t i = 0; i < 3; ++i)
        if (tri.mVertOffsets[i] < 0 || tri.mVertOffsets[i] >= normals || tri.mEdgeInfo[i].mEdgeDir < 0 ||
            tri.mEdgeInfo[i].mEdgeDir >= normals)
            return false;
    return true;
}

// Leaves y out, so a difference in height alone measures as zero.
float HorizontalLength(const Vector3& v) { return std::sqrt(v.x * v.x + v.z * v.z); }

}  // namespace

void WalkBoxes::Clear() {
    // The arrays are emptied together because triangles refer to vertices and normals by index.
    // The name is kept.
    mTris.ClearElements();
    mVerts.ClearElements();
    mNormals.ClearElements();
    mQuads.ClearElements();
}

// ---- building ----------------------------------------------------------------------------

int32_t WalkBoxes::AddTri(const Vector3& a, const Vector3& b, const Vector3& c, bool alwaysNewVerts) {
    const int32_t ia = AddVert(a, alwaysNewVerts);
    const int32_t ib = AddVert(b, alwaysNewVerts);
    const int32_t ic = AddVert(c, alwaysNewVerts);
    if (ia < 0 || ib < 0 || ic < 0) return -1;
    // The rebuild follows the append, so normals, neighbour links and corner offsets take in the
    // new triangle before its index is returned.
    const int32_t added = AppendTri(ia, ib, ic);
    Update();
    return added;
}

// With `update` false a caller can append several triangles and pay for one rebuild. It must then
// run Update itself before querying, since that is where normals, links and corner offsets are
// rebuilt.
int32_t WalkBoxes::AddTriByIndices(int32_t a, int32_t b, int32_t c, bool update) {
    const int32_t verts = mVerts.GetSize();
    // All three corners are tested before anything is appended, so a refusal leaves the mesh as it
    // was.
    for (int32_t v : {a, b, c})
        if (v < 0 || v >= verts) {
            EngineLog("scene", "walk boxes \"%s\": a triangle cannot use vertex %d of %d", mName.c_str(), v,
                      verts);
            return -1;
        }
    const int32_t added = AppendTri(a, b, c);
    if (update) Update();
    return added;
}

void WalkBoxes::RemoveTri(int32_t index) {
    if (index < 0 || index >= mTris.GetSize()) return;
    mTris.RemoveElement(index);
    // Buddies are triangle indices and must follow the shift: after removing triangle 4, a buddy
    // of 4 becomes -1 and a buddy of 7 becomes 6. The edge links hold triangle indices too and
    // stay out of date until the Update below.
    for (Tri& tri : mTris) {
        if (tri.mQuadBuddy == index)
            tri.mQuadBuddy = -1;
        else if (tri.mQuadBuddy > index)
            --tri.mQuadBuddy;
    }
    // Has to come after the removal, because a vertex counts as used while any remaining triangle
    // names it.
    RemoveOrphanVerts();
    Update();
}

void WalkBoxes::RemoveOrphanVerts() {
    const int32_t count = mVerts.GetSize();
    // Holds -1 for an unused vertex and 0 for a used one, and later the new index of each used
    // one. With five vertices of which 0, 2 and 4 are in use, it ends as 0, -1, 1, -1, 2.
    std::vector<int32_t> remap(size_t(count), -1);
    for (const Tri& tri : mTris)
        for (int32_t v : tri.mVerts)
            if (v >= 0 && v < count) remap[size_t(v)] = 0;
    int32_t kept = 0;
    // Each slot is tested before it is overwritten, so the marker 0 is not confused with the new
    // index 0. `kept` never exceeds i, so moving vertices down cannot destroy one that is still to
    // be read.
    for (int32_t i = 0; i < count; ++i)
        if (remap[size_t(i)] == 0) {
            mVerts[kept] = mVerts[i];
            remap[size_t(i)] = kept++;
        }
    mVerts.Truncate(kept);
    for (Tri& tri : mTris)
        for (int32_t i = 0; i < 3; ++i) {
            int32_t& v = tri.mVerts[i];
            // An index outside the old vertex range is left as it is, since remap has no slot for
            // it.
            if (v >= 0 && v < count) v = remap[size_t(v)];
            // Edges carry their own copy of the corner indices, which would point at the wrong
            // vertices if it were not renumbered too.
            tri.mEdgeInfo[i].mV1 = tri.mVerts[i];
            tri.mEdgeInfo[i].mV2 = tri.mVerts[(i + 1) % 3];
        }
}

int32_t WalkBoxes::WeldVerts() {
    const int32_t count = mVerts.GetSize();
    // A vertex whose target is itself survives; any other is replaced by its target.
    std::vector<int32_t> target(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i)
        target[size_t(i)] = i;
    for (int32_t i = 0; i < count; ++i) {
        // A merged vertex takes no others with it, so targets never form chains and one lookup per
        // corner is enough. With vertices at 0, 0.9e-6 and 1.8e-6 on an axis, the second merges
        // into the first, while the third is too far from the first and survives.
        if (target[size_t(i)] != i) continue;
        for (int32_t j = i + 1; j < count; ++j)
            if (target[size_t(j)] == j && (mVerts[j].mPos - mVerts[i].mPos).LengthSquared() <= 1e-12f)
                target[size_t(j)] = i;
    }
    for (Tri& tri : mTris)
        for (int32_t& v : tri.mVerts)
            if (v >= 0 && v < count) v = target[size_t(v)];
    // Merged vertices are now unreferenced, so this drops them and renumbers corners and edge
    // ends. Update is not run here; links and normals date from before the merge until the caller
    // runs it.
    RemoveOrphanVerts();
    return mVerts.GetSize();
}

// ---- queries ------------------------------------------------------------------------------

bool WalkBoxes::GetPointOnTri(int32_t t, const Vector3& point, float radius, Vector3* out,
                              bool exactOnly) const {
    if (t < 0 || t >= mTris.GetSize()) return false;
    const Tri& tri = mTris[t];
    // Only degeneracy is tested, so a disabled triangle still answers; callers that care filter on
    // the flags first.
    if (tri.mFlags.Test(eTri_Degenerate) || !HasDerivedData(tri, mNormals.GetSize())) return false;
    const Vector3& n = mNormals[tri.mNormal];
    // A triangle without area (its normal is the zero vector) holds nothing.
    if (n.LengthSquared() < 0.5f) return false;
    const Vector3& p0 = GetVertPos(t, 0);
    // Drops the point perpendicularly onto the plane, which relies on the normal having unit
    // length.
    const Vector3 projected = point - n * Dot(point - p0, n);
    Vector3 corner[3];
    // Shrinks the triangle by moving each corner inward in proportion to the radius. A radius of 0
    // gives the triangle itself.
    for (int32_t i = 0; i < 3; ++i)
        corner[i] = GetVertPos(t, i) + mNormals[tri.mVertOffsets[i]] * (tri.mVertScales[i] * radius);
    bool violated = false;
    Vector3 nearest;
    float nearestDistance = 0.0f;
    for (int32_t e = 0; e < 3; ++e) {
        const Vector3& a = corner[e];
        const Vector3& b = corner[(e + 1) % 3];
        // The sign tells on which side of the edge the point lies, with corners running
        // counter-clockwise about the normal. The small negative bound keeps points on an edge
        // inside despite rounding.
        if (Dot(Cross(b - a, projected - a), n) >= -1e-5f) continue;
        Vector3 onEdge;
        ClosestPointOnSegment(onEdge, a, b, projected);
        const float distance = (onEdge - projected).LengthSquared();
        // A point beyond a corner can be outside two edges at once, so the nearest of the edge
        // points is kept. `violated` also tells whether `nearest` has been set yet.
        if (!violated || distance < nearestDistance) {
            nearest = onEdge;
            nearestDistance = distance;
        }
        violated = true;
    }
    // Without an output the answer is plain containment. With one, `exactOnly` keeps that answer
    // and writes the projection even for a miss, while otherwise a miss is moved to the nearest
    // edge and counts as success.
    if (!out) return !violated;
    if (exactOnly) {
        *out = projected;
        return !violated;
    }
    *out = violated ? nearest : projected;
    return true;
}

int32_t WalkBoxes::FindTriangle(const Vector3& point) const {
    int32_t found = -1;
    float best = 0.0f;
    for (int32_t t = 0; t < mTris.GetSize(); ++t) {
        if (mTris[t].mFlags.Test(eTri_Unusable)) continue;
        Vector3 projected;
        // Exact containment at radius 0 makes the distance below purely perpendicular. For floors
        // at heights 0 and 3 and a point at 2.9, the squared distances are 8.41 and 0.01, so the
        // upper floor wins. On a tie the lower index stays.
        if (!GetPointOnTri(t, point, 0.0f, &projected, true)) continue;
        const float distance = (projected - point).LengthSquared();
        if (found < 0 || distance < best) {
            found = t;
            best = distance;
        }
    }
    return found;
}

bool WalkBoxes::GetPosOnWalkBoxes(const Vector3& point, float radius, Vector3* out, bool includeDisabled,
                                  float heightOffset) const {
    if (mTris.IsEmpty()) return false;
    // The start is raised by the offset and the same value passed as the window, which centres the
    // accepted heights on the original point. With height 5 and offset 2 the start is 7 and planes
    // met between 3 and 7 pass.
    if (heightOffset != -1.0f)
        return GetPosOnWalkBoxesAlongDir(point + Vector3(0.0f, heightOffset, 0.0f),
                                         Vector3(0.0f, -1.0f, 0.0f), 0.0f, out, false, heightOffset);
    const uint32_t skip = includeDisabled ? uint32_t(eTri_Degenerate) : uint32_t(eTri_Unusable);
    Vector3 best = point;
    bool any = false;
    for (int32_t t = 0; t < mTris.GetSize(); ++t) {
        const Tri& tri = mTris[t];
        if (tri.mFlags.Test(skip) || !HasDerivedData(tri, mNormals.GetSize())) continue;
        const Vector3& n = mNormals[tri.mNormal];
        // A vertical triangle has no single height at a given x and z, and would divide by zero
        // below.
        if (n.y == 0.0f) continue;
        const Vector3& p0 = GetVertPos(t, 0);
        Vector3 projected = point;
        // Solves the plane equation for y at the point's x and z. With p0 at the origin, normal
        // (0, 0.8, 0.6) and z = 4, y is -(4 * 0.6) / 0.8 = -3.
        projected.y = p0.y - ((point.x - p0.x) * n.x + (point.z - p0.z) * n.z) / n.y;
        Vector3 candidate;
        if (!GetPointOnTri(t, projected, radius, &candidate, false)) continue;
        const float distance = (candidate - projected).Length();
        // The point is already over the shrunk triangle. The first such triangle in index order
        // ends the search, whatever its height.
        if (distance < 1e-5f) {
            if (out) *out = candidate;
            return true;
        }
        if (!any || distance < (best - projected).Length()) {
            best = candidate;
            any = true;
        }
    }
    // False still delivers a position: a nearby candidate, or the given point itself when no
    // triangle offered one.
    if (out) *out = best;
    return false;
}

bool WalkBoxes::LineMeetsTriPlane(int32_t t, uint32_t skip, const Vector3& point, const Vector3& direction,
                                  Vector3* meeting) const {
    // The index is not range-checked here; the callers loop over valid triangles.
    const Tri& tri = mTris[t];
    if (tri.mFlags.Test(skip) || !HasDerivedData(tri, mNormals.GetSize())) return false;
    const Vector3& n = mNormals[tri.mNormal];
    // Dividing by this cancels the length of `direction`, which need not be a unit vector. From 10
    // above a flat triangle with direction (0, -2, 0), `along` is -2, the factor -5 and the
    // meeting 10 below. The line runs both ways, so a plane behind the point is met as well.
    const float along = Dot(direction, n);
    // Parallel to the plane: no point of the line lies on it.
    if (along == 0.0f) return false;
    *meeting = point - direction * (Dot(point - GetVertPos(t, 0), n) / along);
    return true;
}

bool WalkBoxes::GetPosOnWalkBoxesAlongDir(const Vector3& point, const Vector3& direction, float radius,
                                          Vector3* out, bool includeDisabled, float heightWindow) const {
    if (mTris.IsEmpty()) return false;
    const uint32_t skip = includeDisabled ? uint32_t(eTri_Degenerate) : uint32_t(eTri_Unusable);
    const bool windowed = heightWindow != -1.0f;
    bool any = false;
    Vector3 best;
    float bestDistance = 0.0f;
    for (int32_t t = 0; t < mTris.GetSize(); ++t) {
        Vector3 projected;
        if (!LineMeetsTriPlane(t, skip, point, direction, &projected)) continue;
        // Accepts meetings from the point's height down to twice the window below it: a point at 7
        // with window 2 accepts 3 to 7.
        if (windowed && std::fabs(point.y - heightWindow - projected.y) > heightWindow) continue;
        Vector3 candidate;
        if (!GetPointOnTri(t, projected, radius, &candidate, false)) continue;
        const Vector3 gap = candidate - projected;
        // Inside a window only the sideways gap counts, so the climb along a sloping triangle does
        // not make it lose to a flatter one.
        const float distance = windowed ? HorizontalLength(gap) : gap.Length();
        if (distance < 1e-5f) {
            if (out) *out = candidate;
            return true;
        }
        if (!any || distance < bestDistance) {
            best = candidate;
            bestDistance = distance;
            any = true;
        }
    }
    // False covers two outcomes: the nearest candidate was written, or there was none and `out` is
    // untouched. Only a direct hit answers true.
    if (any && out) *out = best;
    return false;
}

bool WalkBoxes::GetNearestPointToLine(const Vector3& point, const Vector3& direction, float radius,
                                      Vector3* out, bool includeDisabled, float heightLimit) const {
    if (mTris.IsEmpty()) return false;
    const uint32_t skip = includeDisabled ? uint32_t(eTri_Degenerate) : uint32_t(eTri_Unusable);
    bool any = false;
    Vector3 best;
    float bestDistance = 0.0f;
    for (int32_t t = 0; t < mTris.GetSize(); ++t) {
        Vector3 meeting;
        if (!LineMeetsTriPlane(t, skip, point, direction, &meeting)) continue;
        // This limit is centred on the point's own height, unlike the window of
        // GetPosOnWalkBoxesAlongDir, which reaches downward from it.
        if (heightLimit != -1.0f && std::fabs(meeting.y - point.y) > heightLimit) continue;
        Vector3 candidate;
        if (!GetPointOnTri(t, meeting, radius, &candidate, false)) continue;
        const float distance = (candidate - meeting).Length();
        if (!any || distance < bestDistance) {
            best = candidate;
            bestDistance = distance;
            any = true;
        }
        // Tested after the candidate is recorded, so leaving the loop here still hands it to
        // `out`.
        if (distance < 1e-5f) break;
    }
    if (any && out) *out = best;
    return any;
}

void WalkBoxes::GetCrossingSegment(int32_t t, int32_t edge, float radius, Vector3& first,
                                   Vector3& second) const {
    const Tri& tri = mTris[t];
    const int32_t dirIndex = tri.mEdgeInfo[edge].mEdgeDir;
    // An edge without a valid direction gets the zero vector and so keeps its full length.
    // Otherwise an edge of length 4 with radius 0.5 runs from 0.5 to 3.5. The triangle and edge
    // numbers must be valid already.
    const Vector3 dir = dirIndex >= 0 && dirIndex < mNormals.GetSize() ? mNormals[dirIndex] : Vector3();
    first = GetVertPos(t, edge) + dir * radius;
    second = GetVertPos(t, (edge + 1) % 3) - dir * radius;
}

Vector3 WalkBoxes::GetCrossingPointForSegment(int32_t t, int32_t edge, float radius, const Vector3& start,
                                              const Vector3& end) const {
    Vector3 a, b, onEdge;
    GetCrossingSegment(t, edge, radius, a, b);
    ClosestPointsBetweenSegments(a, b, start, end, onEdge);
    return onEdge;
}

String WalkBoxes::GetTriText(int32_t tri) const {
    if (tri < 0 || tri >= mTris.GetSize()) return String();
    String text;
    for (int32_t corner = 0; corner < 3; ++corner) {
        const int32_t vert = mTris[tri].mVerts[corner];
        // One bad corner discards the text built so far, so a caller never gets a partial
        // triangle.
        if (vert < 0 || vert >= mVerts.GetSize()) return String();
        const Vector3& p = mVerts[vert].mPos;
        if (corner > 0) text += ", ";
        text += String::Format("(%f,%f,%f)", double(p.x), double(p.y), double(p.z));
    }
    return text;
}

bool WalkBoxes::IsOnTri(int32_t t, const Vector3& point) const {
    if (t < 0 || t >= mTris.GetSize() || !HasDerivedData(mTris[t], mNormals.GetSize())) return false;
    const Tri& tri = mTris[t];
    const Vector3& n = mNormals[tri.mNormal];
    const Vector3 projected = point - n * Dot(point - GetVertPos(t, 0), n);
    // Uses the stored edge directions and the full triangle, without a radius. A point exactly on
    // an edge gives 0 and counts as inside. Flags are not consulted, so disabled triangles answer
    // too.
    for (int32_t e = 0; e < 3; ++e)
        if (Dot(Cross(mNormals[tri.mEdgeInfo[e].mEdgeDir], projected - GetVertPos(t, e)), n) < 0.0f)
            return false;
    return true;
}

// ---- enabling ------------------------------------------------------------------------------

void WalkBoxes::EnableAll() {
    // Degenerate triangles keep their own flag and remain unusable.
    for (Tri& tri : mTris)
        tri.mFlags.Clear(eTri_Disabled);
}

void WalkBoxes::SetTriDisabled(int32_t t, bool disabled) {
    // An index out of range is ignored. The change needs no Update, because queries read the flag
    // as they run.
    if (t < 0 || t >= mTris.GetSize()) return;
    if (disabled)
        mTris[t].mFlags.Set(eTri_Disabled);
    else
        mTris[t].mFlags.Clear(eTri_Disabled);
}

void WalkBoxes::SetTrianglesInBoxEnabled(const BoundingBox& box, const Quaternion& rotation,
                                         const Vector3& position, bool enable) {
    // The conjugate undoes the rotation only for a unit quaternion, so `rotation` must be
    // normalised.
    const Quaternion inverse = rotation.Conjugate();
    const int32_t vertCount = mVerts.GetSize();
    for (int32_t t = 0; t < mTris.GetSize(); ++t) {
        Vector3 local[3];
        bool valid = true;
        for (int32_t i = 0; i < 3 && valid; ++i) {
            const int32_t vert = mTris[t].mVerts[i];
            valid = vert >= 0 && vert < vertCount;
            // The position is subtracted before rotating back, the reverse of how the box was
            // placed. With no rotation and the box at (10, 0, 0), a corner at (12, 0, 0) becomes
            // (2, 0, 0).
            if (valid) local[i] = (mVerts[vert].mPos - position) * inverse;
        }
        if (!valid || !box.IntersectsTriangle(local[0], local[1], local[2])) continue;
        SetTriDisabled(t, !enable);
    }
}

void WalkBoxes::SetAreaEnabled(const BoundingBox& box, const Transform& transform, bool enable) {
    SetTrianglesInBoxEnabled(box, transform.mRot, transform.mTrans, enable);
}

// ---- meta operations ---------------------------------------------------------------------

int32_t WalkBoxes::MetaOperation_Serialize(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                           void* userData) {
    auto* boxes = static_cast<WalkBoxes*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (!boxes || !stream) return eMetaOp_Fail;
    const int32_t result = Meta::DefaultSerialize(object, d, m, userData);
    // Quads are converted only after the members went through completely; a failed pass returns
    // before touching them.
    if (result != eMetaOp_Succeed) return result;
    // A written box is converted too, so what is written again holds no quads.
    if (!boxes->ConvertQuadsAndUpdate() && stream->IsRead()) return eMetaOp_Fail;
    // Also reached when the conversion fails on a write, since the members have already gone to
    // the stream by then.
    return eMetaOp_Succeed;
}

int32_t WalkBoxes::MetaOperation_SetObjectName(void* object, MetaClassDescription*, MetaMemberDescription*,
                                               void* userData) {
    auto* boxes = static_cast<WalkBoxes*>(object);
    auto* name = static_cast<const String*>(userData);
    if (!boxes || !name) return eMetaOp_Fail;
    // The name identifies this resource in log messages such as the one in AddTriByIndices.
    boxes->mName = *name;
    return eMetaOp_Succeed;
}
