// Walk boxes' editing operations for the tool: picking vertices, edges and
// triangles along a ray, selection, constrained and plain vertex moves and
// vertex splitting. The engine itself uses only the edge pick.
#include <cmath>

#include "gameengine/core/math/geometry.h"
#include "gameengine/scene/world/walk/walkboxes.h"

// ---- picking --------------------------------------------------------------------------------

int32_t WalkBoxes::PickVert(const Vector3& origin, const Vector3& direction, float* outDistance) const {
    // This value is also what outDistance receives when no vertex is near enough, so the caller
    // should go by the returned -1.
    float best = 111111110.0f;
    int32_t found = -1;
    for (int32_t v = 0; v < mVerts.GetSize(); ++v) {
        Vector3 onRay;
        ClosestPointOnRay(onRay, origin, direction, mVerts[v].mPos);
        const float distance = (onRay - mVerts[v].mPos).Length();
        // Only vertices less than 0.5 from the ray count. The strict comparison keeps the lower
        // index when two are equally near, as with split vertices that still share a position.
        if (distance < 0.5f && distance < best) {
            best = distance;
            found = v;
        }
    }
    if (outDistance) *outDistance = best;
    return found;
}

int32_t WalkBoxes::PickEdge(const Vector3& origin, const Vector3& direction, float* outDistance) const {
    // The start value doubles as the limit: an edge must come nearer than 0.5 to be picked, and
    // outDistance is 0.5 if none does.
    float best = 0.5f;
    int32_t found = -1;
    // The ray is tested as a segment, so the reach is 1000 times the length of direction.
    const Vector3 far = origin + direction * 1000.0f;
    for (int32_t t = 0; t < mTris.GetSize(); ++t) {
        const Tri& tri = mTris[t];
        for (int32_t e = 0; e < 3; ++e) {
            // The hidden diagonal of an authored quad.
            if (tri.mQuadBuddy >= 0 && tri.mEdgeInfo[e].mEdgeDest == tri.mQuadBuddy) continue;
            Vector3 onEdge, onRay;
            ClosestPointsBetweenSegments(GetVertPos(t, e), GetVertPos(t, (e + 1) % 3), origin, far, onEdge,
                                         &onRay);
            const float distance = (onEdge - onRay).Length();
            if (distance < best) {
                best = distance;
                // The edge number sits in the low 8 bits and the triangle above them. Edge 2 of
                // triangle 5 gives 1282, which PickEdgeVerts takes apart again with >> 8 and &
                // 0xFF.
                found = e | (t << 8);
            }
        }
    }
    if (outDistance) *outDistance = best;
    return found;
}

std::set<int32_t> WalkBoxes::PickEdgeVerts(const Vector3& origin, const Vector3& direction) const {
    std::set<int32_t> verts;
    const int32_t picked = PickEdge(origin, direction, nullptr);
    // A failed pick is negative and must not be taken apart, so the set stays empty.
    if (picked < 0) return verts;
    const Tri& tri = mTris[picked >> 8];
    const int32_t e = picked & 0xFF;
    verts.insert(tri.mVerts[e]);
    verts.insert(tri.mVerts[(e + 1) % 3]);
    return verts;
}

int32_t WalkBoxes::PickTri(const Vector3& origin, const Vector3& direction, float* outDistance) const {
    float best = 10000000.0f;
    int32_t found = -1;
    for (int32_t t = 0; t < mTris.GetSize(); ++t) {
        const Tri& tri = mTris[t];
        // The normal's index is checked here because it is used for access directly below.
        if (tri.mFlags.Test(eTri_Unusable | eTri_NoPick) || tri.mNormal < 0 ||
            tri.mNormal >= mNormals.GetSize())
            continue;
        const Vector3& n = mNormals[tri.mNormal];
        const float along = Dot(direction, n);
        // A ray parallel to the triangle's plane has no single hit point and would lead to a
        // division by zero.
        if (along == 0.0f) continue;
        // The distance from the origin to the plane, divided by how much of it each unit of
        // direction covers. With the plane 6 units away along the normal and along = 0.5, the hit
        // lies at 12 times direction.
        const Vector3 hit = origin + direction * (Dot(GetVertPos(t, 0) - origin, n) / along);
        if (!GetPointOnTri(t, hit, 0.0f, nullptr, false)) continue;
        const Vector3 centroid = (GetVertPos(t, 0) + GetVertPos(t, 1) + GetVertPos(t, 2)) / 3.0f;
        Vector3 onRay;
        ClosestPointOnRay(onRay, origin, direction, centroid);
        // Among the triangles that are hit, the one whose centre lies nearest the ray wins. This
        // distance, not the one to the hit point, is what outDistance receives.
        const float distance = (onRay - centroid).Length();
        if (distance < best) {
            best = distance;
            found = t;
        }
    }
    if (outDistance) *outDistance = best;
    return found;
}

// ---- selection ------------------------------------------------------------------------------

void WalkBoxes::GetSelectedTris(std::vector<int32_t>& out) const {
    out.clear();
    for (int32_t t = 0; t < mTris.GetSize(); ++t)
        if (mTris[t].mFlags.Test(eTri_Selected)) out.push_back(t);
}

void WalkBoxes::GetSelectedTriVerts(std::set<int32_t>& out) const {
    out.clear();
    // Triangles share vertices, and the set keeps each index once.
    for (const Tri& tri : mTris)
        if (tri.mFlags.Test(eTri_Selected)) out.insert(tri.mVerts.begin(), tri.mVerts.end());
}

void WalkBoxes::GetSelectedVerts(std::vector<int32_t>& out) const {
    out.clear();
    for (int32_t v = 0; v < mVerts.GetSize(); ++v)
        if (mVerts[v].mFlags.Test(eVert_Selected)) out.push_back(v);
}

void WalkBoxes::GetTrisUsingVert(int32_t vert, std::vector<int32_t>& out) const {
    out.clear();
    for (int32_t t = 0; t < mTris.GetSize(); ++t)
        for (int32_t v : mTris[t].mVerts)
            if (v == vert) {
                out.push_back(t);
                // One matching corner is enough, so a triangle is listed only once.
                break;
            }
}

void WalkBoxes::SelectTri(int32_t t, bool clearOthers) {
    // Clearing happens before the range check, so an index of -1 with clearOthers simply deselects
    // all triangles. The vertices' flags are not cleared.
    if (clearOthers)
        for (Tri& tri : mTris)
            tri.mFlags.Clear(eTri_Selected);
    if (t < 0 || t >= mTris.GetSize()) return;
    mTris[t].mFlags.Set(eTri_Selected);
    // The two halves of a quad are selected together, so picking either one selects the whole
    // quad.
    const int32_t buddy = mTris[t].mQuadBuddy;
    if (buddy < 0 || buddy >= mTris.GetSize()) return;
    mTris[buddy].mFlags.Set(eTri_Selected);
    for (int32_t v : mTris[buddy].mVerts)
        if (v >= 0 && v < mVerts.GetSize()) mVerts[v].mFlags.Set(eVert_Selected);
}

void WalkBoxes::SelectVert(int32_t vert, bool clearOthers) {
    if (clearOthers)
        for (Vert& v : mVerts)
            v.mFlags.Clear(eVert_Selected);
    if (vert >= 0 && vert < mVerts.GetSize()) mVerts[vert].mFlags.Set(eVert_Selected);
}

void WalkBoxes::SelectTrisFromVerts() {
    for (int32_t t = 0; t < mTris.GetSize(); ++t) {
        bool all = true;
        // The tests stop at the first that fails, so an index out of range never reaches mVerts.
        for (int32_t v : mTris[t].mVerts)
            all = all && v >= 0 && v < mVerts.GetSize() && mVerts[v].mFlags.Test(eVert_Selected);
        // Called without clearing, since otherwise each match would deselect the ones found before
        // it.
        if (all) SelectTri(t, false);
    }
}

// ---- moving and splitting -------------------------------------------------------------------

void WalkBoxes::ConstrainSelectedVertsMove(Vector3& offset, bool snap) const {
    const int32_t verts = mVerts.GetSize();
    const auto selected = [this](int32_t v) { return mVerts[v].mFlags.Test(eVert_Selected); };
    // The offset is changed in place, in up to three steps: snapping to a vertex, snapping to an
    // edge if no vertex was near, and then a test that can cancel the move altogether.
    if (snap) {
        bool snapped = false;
        for (int32_t v = 0; v < verts && !snapped; ++v) {
            // A split vertex starts at the same place as its twins. A small move would land within
            // 0.05 of an unselected twin and be snapped straight back, so split vertices take no
            // part here.
            if (!selected(v) || mVerts[v].mFlags.Test(eVert_Split)) continue;
            const Vector3 landing = mVerts[v].mPos + offset;
            for (int32_t other = 0; other < verts; ++other) {
                // Selected vertices move along with this one, so only those that stay put can be a
                // target.
                if (other == v || selected(other)) continue;
                if ((mVerts[other].mPos - landing).Length() < 0.05f) {
                    // The whole selection takes this offset. A vertex at x = 1 moved by 0.98 lands
                    // at 1.98; with another at x = 2 the offset becomes 1, and the two meet
                    // exactly.
                    offset = mVerts[other].mPos - mVerts[v].mPos;
                    snapped = true;
                    break;
                }
            }
        }
        for (int32_t v = 0; v < verts && !snapped; ++v) {
            if (!selected(v)) continue;
            const Vector3 landing = mVerts[v].mPos + offset;
            for (int32_t t = 0; t < mTris.GetSize() && !snapped; ++t) {
                const Tri& tri = mTris[t];
                // Edges of the vertex's own triangles are left out, because they move with it and
                // end at or near it.
                if (tri.mVerts[0] == v || tri.mVerts[1] == v || tri.mVerts[2] == v) continue;
                for (int32_t e = 0; e < 3; ++e) {
                    Vector3 onEdge;
                    ClosestPointOnSegment(onEdge, GetVertPos(t, e), GetVertPos(t, (e + 1) % 3), landing);
                    if ((onEdge - landing).Length() < 0.05f) {
                        offset = onEdge - mVerts[v].mPos;
                        snapped = true;
                        break;
                    }
                }
            }
        }
    }
    // No move may turn a triangle over against its normal.
    for (const Tri& tri : mTris) {
        // This runs after the snapping, so it judges the offset that will really be used.
        // Triangles without a valid normal have nothing to be compared with.
        if (tri.mNormal < 0 || tri.mNormal >= mNormals.GetSize()) continue;
        Vector3 p[3];
        for (int32_t i = 0; i < 3; ++i) {
            p[i] = mVerts[tri.mVerts[i]].mPos;
            if (selected(tri.mVerts[i])) p[i] += offset;
        }
        // The cross product of the moved corners points along the stored normal while the winding
        // holds and against it once the triangle has turned over. A triangle squashed to zero area
        // gives 0 and passes. One overturned triangle cancels the offset for the whole selection.
        if (Dot(Cross(p[1] - p[0], p[2] - p[0]), mNormals[tri.mNormal]) < 0.0f) {
            offset = Vector3();
            return;
        }
    }
}

void WalkBoxes::MoveSelectedVerts(const Vector3& offset) {
    for (Vert& v : mVerts)
        if (v.mFlags.Test(eVert_Selected)) {
            v.mPos += offset;
            // Once moved, the vertex no longer counts as split, so ConstrainSelectedVertsMove lets
            // it snap to other vertices again.
            v.mFlags.Clear(eVert_Split);
        }
    // Called once, after all the selected vertices have moved.
    Update();
}

void WalkBoxes::SplitSelectedVerts() {
    // The count is taken before any copies are added, so the loop does not visit the new vertices.
    const int32_t verts = mVerts.GetSize();
    for (int32_t v = 0; v < verts; ++v) {
        if (!mVerts[v].mFlags.Test(eVert_Selected)) continue;
        bool kept = false;
        for (Tri& tri : mTris)
            for (int32_t& corner : tri.mVerts) {
                if (corner != v) continue;
                // The first corner found keeps the original vertex and each later one gets a copy.
                // With 20 vertices and vertex 7 used by three triangles, the first keeps 7 and the
                // others get 20 and 21.
                if (!kept) {
                    kept = true;
                    continue;
                }
                Vert copy;
                // Only the position is taken over, so the copy lies exactly on the original until
                // one of them is moved.
                copy.mPos = mVerts[v].mPos;
                copy.mFlags.Set(eVert_Split);
                if (!mVerts.PushBack(copy)) return;
                corner = mVerts.GetSize() - 1;
                // Set only when a copy was made, so a vertex with a single corner is not marked as
                // split.
                mVerts[v].mFlags.Set(eVert_Split);
            }
    }
    Update();
}
