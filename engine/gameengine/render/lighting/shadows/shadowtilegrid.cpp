// The shadow tile grid: frustum record, receiver grid, caster grid and the
// convex clipper.
#include "gameengine/render/lighting/shadows/shadowtilegrid.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "gameengine/core/base/linearheap.h"
#include "gameengine/core/base/threadscratch.h"
#include "gameengine/scene/world/cameras/camera.h"

namespace {

// Seeds a minimum so that the first value replaces it, and negated a maximum. BuildShadowVolume
// also reads it as the mark that no plane has limited the extrusion yet.
constexpr float kLargest = 3.402823466e38f;

// Zero or more means the point is on the kept side, so a point lying on the plane counts as
// inside. The result is a true distance when the normal has unit length.
float PlaneSide(const Vector4& plane, const Vector3& p) { return plane.x * p.x + plane.y * p.y + plane.z * p.z + plane.w; }

// The offset is divided along with the normal, so the plane stays where it was: normal (0, 3, 4)
// with w 10 becomes (0, 0.6, 0.8) with w 2. A normal without length comes back unchanged rather
// than being divided by zero.
Vector4 UnitPlane(const Vector3& normal, float w) {
    const float length = normal.Length();
    if (!(length > 0.0f)) return Vector4(normal, w);
    return Vector4(normal / length, w / length);
}

// The tile's x (at depth 1) of its left and right edges, y of its top and bottom.
void TileSlopes(const ShadowTileGrid& g, int32_t column, int32_t row, float& left, float& right, float& top,
                float& bottom) {
    // Edges are evenly spaced at depth 1 and scale linearly with depth. With ta 1 and four
    // columns, column 0 runs from -1 to -0.5. Rows count downwards while y grows upwards, hence
    // the opposite sign for top and bottom.
    const float ta = g.mTanHalfFov * g.mAspect;
    left = ta * (-1.0f + 2.0f * float(column) / float(g.mColumns));
    right = ta * (-1.0f + 2.0f * float(column + 1) / float(g.mColumns));
    top = g.mTanHalfFov * (1.0f - 2.0f * float(row) / float(g.mRows));
    bottom = g.mTanHalfFov * (1.0f - 2.0f * float(row + 1) / float(g.mRows));
}

// ---- the convex clipper --------------------------------------------------------

constexpr size_t kClipScratchBytes = 3584;
// Vertex indices are kept in bytes and 0xFF marks a dropped vertex, so this count has to stay
// below 255.
constexpr int32_t kClipVertices = 64;
constexpr int32_t kClipEdges = 128;

// A vertex as the scratch keeps it: plain floats, so that taking the
// scratch clears nothing.
struct ClipVertex {
    float x, y, z;
    ClipVertex& operator=(const Vector3& v) {
        x = v.x;
        y = v.y;
        z = v.z;
        return *this;
    }
    operator Vector3() const { return Vector3(x, y, z); }
};

// The vertex and edge arrays come in two halves, one read and one written by a clip step.
// Distances and remap entries are indexed by input vertex; the cap holds output vertices, with the
// angles parallel to it. The whole takes 2688 bytes: 1536 for vertices, 512 for edges, 512 for
// distances and angles, 128 for remap and cap.
struct ClipScratch {
    ClipVertex mVertices[2][kClipVertices];
    uint8_t mEdges[2][kClipEdges][2];
    float mDistances[kClipVertices];
    float mAngles[kClipVertices];
    uint8_t mRemap[kClipVertices];
    uint8_t mCap[kClipVertices];
};
static_assert(sizeof(ClipScratch) <= kClipScratchBytes, "the clipper keeps within its scratch");

// Widens bounds that already exist, so the caller seeds them, lo with kLargest and hi with its
// negative, before the first point.
void GrowBounds(Vector3& lo, Vector3& hi, const Vector3& p) {
    lo = Vector3(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
    hi = Vector3(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
}

// A stand-in for atan2(y, x) that grows with the angle as it does, over
// [0, 4) from the +x axis round through +y: the cap's order needs only the
// angles' order, and a division costs far less than the arc tangent. The
// cyclic order is atan2's; the polygon starts at another vertex, which joins
// the same edges. The centre itself (both 0) counts as angle 0.
float PseudoAngle(float y, float x) {
    const float ax = std::fabs(x), ay = std::fabs(y);
    if (ax + ay == 0.0f) return 0.0f;
    // Each quadrant takes one unit of the range: (x, y) = (1, 1) gives 0.5, (-1, 1) gives 1.5,
    // (-1, -1) gives 2.5 and (1, -1) gives 3.5.
    if (y >= 0.0f) return x >= 0.0f ? y / (ax + ay) : 1.0f + ax / (ax + ay);
    return x < 0.0f ? 2.0f + ay / (ax + ay) : 3.0f + ax / (ax + ay);
}

// Orders the cap's vertices around their centre in the plane's dominant axes.
void SortCap(ClipScratch& s, const ClipVertex* vertices, int32_t count, const Vector4& plane) {
    // Dropping the axis on which the normal is largest keeps the projected cap from collapsing
    // into a line. A normal of (0, 1, 0) drops y and sorts in z and x. The cap may come out in
    // either winding; that is harmless, since only which vertices are neighbours is used.
    const float ax = std::fabs(plane.x), ay = std::fabs(plane.y), az = std::fabs(plane.z);
    int32_t u = 1, v = 2;  // drop x
    if (ay >= ax && ay >= az) {
        u = 2;
        v = 0;
    } else if (az >= ax && az >= ay) {
        u = 0;
        v = 1;
    }
    Vector3 centre;
    for (int32_t i = 0; i < count; ++i)
        centre += Vector3(vertices[s.mCap[i]]);
    centre = centre / float(count);
    for (int32_t i = 0; i < count; ++i) {
        const Vector3 d = Vector3(vertices[s.mCap[i]]) - centre;
        // Indexing from x relies on x, y and z lying next to each other in Vector3.
        s.mAngles[i] = PseudoAngle((&d.x)[v], (&d.x)[u]);
    }
    // An insertion sort that moves each angle together with its vertex index, so the two arrays
    // stay parallel. Caps are short, at most kClipVertices entries.
    for (int32_t i = 1; i < count; ++i) {
        const float angle = s.mAngles[i];
        const uint8_t index = s.mCap[i];
        int32_t j = i - 1;
        while (j >= 0 && s.mAngles[j] > angle) {
            s.mAngles[j + 1] = s.mAngles[j];
            s.mCap[j + 1] = s.mCap[j];
            --j;
        }
        s.mAngles[j + 1] = angle;
        s.mCap[j + 1] = index;
    }
}

// 0: nothing survived; 1: clipped; 2: out of room.
int32_t ClipInScratch(ClipScratch& s, const Vector4* planes, int32_t planeCount, const Vector3 corners[8],
                      Vector3& lo, Vector3& hi) {
    // The box whole on the inner side of every plane stays as it is; one
    // whole on the outer side of a plane leaves nothing (what clipping plane
    // by plane would come to).
    bool whole = true;
    // One pass over the untouched corners settles both simple cases before any copying. With no
    // planes at all the box counts as whole.
    for (int32_t p = 0; p < planeCount; ++p) {
        int32_t inside = 0;
        for (int32_t i = 0; i < 8; ++i)
            inside += PlaneSide(planes[p], corners[i]) >= 0.0f;
        if (inside == 0) return 0;
        whole = whole && inside == 8;
    }
    if (whole) {
        for (int32_t i = 0; i < 8; ++i)
            GrowBounds(lo, hi, corners[i]);
        return 1;
    }
    // The box's twelve edges: corners that differ in one bit of their index.
    static constexpr uint8_t kBoxEdges[12][2] = {{0, 1}, {0, 2}, {0, 4}, {1, 3}, {1, 5}, {2, 3},
                                                 {2, 6}, {3, 7}, {4, 5}, {4, 6}, {5, 7}, {6, 7}};
    // cur names the half that holds the current polyhedron; the other half receives the next clip.
    int32_t cur = 0, vertexCount = 8, edgeCount = 12;
    for (int32_t i = 0; i < 8; ++i)
        s.mVertices[0][i] = corners[i];
    std::memcpy(s.mEdges[0], kBoxEdges, sizeof kBoxEdges);
    for (int32_t p = 0; p < planeCount; ++p) {
        const Vector4& plane = planes[p];
        const ClipVertex* in = s.mVertices[cur];
        ClipVertex* out = s.mVertices[cur ^ 1];
        // The output counters restart for each plane, as the output half is written afresh from
        // its beginning.
        int32_t outVertices = 0, outEdges = 0, capCount = 0, inside = 0;
        for (int32_t i = 0; i < vertexCount; ++i) {
            s.mDistances[i] = PlaneSide(plane, in[i]);
            inside += s.mDistances[i] >= 0.0f;
        }
        // A plane that cuts nothing leaves the polyhedron as it is; one that
        // keeps no vertex leaves nothing.
        if (inside == vertexCount) continue;
        if (inside == 0) return 0;
        for (int32_t i = 0; i < vertexCount; ++i) {
            // Survivors are packed to the front, and the remap entry records where each went so
            // that the edges can be renumbered below.
            if (s.mDistances[i] >= 0.0f) {
                s.mRemap[i] = uint8_t(outVertices);
                out[outVertices++] = in[i];
            } else {
                s.mRemap[i] = 0xFF;
            }
        }
        for (int32_t e = 0; e < edgeCount; ++e) {
            const int32_t a = s.mEdges[cur][e][0], b = s.mEdges[cur][e][1];
            const bool keepA = s.mRemap[a] != 0xFF, keepB = s.mRemap[b] != 0xFF;
            if (!keepA && !keepB) continue;
            // Room is checked before each write. Giving up midway is harmless because the caller's
            // bounds are not touched until the clip has finished.
            if (outEdges >= kClipEdges) return 2;
            if (keepA && keepB) {
                s.mEdges[cur ^ 1][outEdges][0] = s.mRemap[a];
                s.mEdges[cur ^ 1][outEdges][1] = s.mRemap[b];
                ++outEdges;
                continue;
            }
            if (outVertices >= kClipVertices) return 2;
            const float da = s.mDistances[a], db = s.mDistances[b];
            // Exactly one end is at zero or above and the other is below, so the divisor cannot be
            // zero. Distances 3 and -1 give t = 3 / 4, a crossing three quarters of the way from a
            // to b. A kept end lying on the plane gives a new vertex at the same place, which does
            // not change the bounds.
            const float t = da / (da - db);
            const Vector3 va = in[a], vb = in[b];
            out[outVertices] = va + (vb - va) * t;
            s.mEdges[cur ^ 1][outEdges][0] = keepA ? s.mRemap[a] : s.mRemap[b];
            s.mEdges[cur ^ 1][outEdges][1] = uint8_t(outVertices);
            ++outEdges;
            // Every crossing lies on the cutting plane, so these vertices are the outline of the
            // new face that closes the polyhedron.
            s.mCap[capCount++] = uint8_t(outVertices);
            ++outVertices;
        }
        if (capCount >= 2) {
            if (capCount > 2) SortCap(s, out, capCount, plane);
            // Two crossings share a single edge; going round the ring would add it twice. Four
            // sorted crossings give the edges 0-1, 1-2, 2-3 and 3-0. Without these edges a later
            // plane would miss its crossings on the new face and the bounds would come out too
            // small.
            const int32_t joins = capCount == 2 ? 1 : capCount;
            if (outEdges + joins > kClipEdges) return 2;
            for (int32_t i = 0; i < joins; ++i) {
                s.mEdges[cur ^ 1][outEdges][0] = s.mCap[i];
                s.mEdges[cur ^ 1][outEdges][1] = s.mCap[(i + 1) % capCount];
                ++outEdges;
            }
        }
        // The halves swap only after a real cut. A plane that cut nothing skipped this, so the
        // current half and its counts still hold.
        cur ^= 1;
        vertexCount = outVertices;
        edgeCount = outEdges;
    }
    // Only vertices that outlived the last plane count; bounds grown earlier would include parts
    // cut away since.
    for (int32_t i = 0; i < vertexCount; ++i)
        GrowBounds(lo, hi, s.mVertices[cur][i]);
    return 1;
}

}  // namespace

bool ConvexClip(const Vector4* planes, int32_t planeCount, const Vector3 corners[8], Vector3& boundsMin,
                Vector3& boundsMax) {
    ScratchScope scope;
    void* memory = scope.Alloc(kClipScratchBytes, alignof(ClipScratch));
    alignas(ClipScratch) unsigned char local[kClipScratchBytes];
    if (!memory) memory = local;
    // Without parentheses after the type, new leaves the arrays uninitialised instead of zeroing
    // them. That is sound because the clipper writes each entry before it reads it.
    auto* scratch = new (memory) ClipScratch;
    const int32_t result = ClipInScratch(*scratch, planes, planeCount, corners, boundsMin, boundsMax);
    // Nothing survived, and the bounds are still as the caller passed them.
    if (result == 0) return false;
    if (result == 2)  // no room for the clip: the whole box is a larger, still correct bound
        for (int32_t i = 0; i < 8; ++i)
            GrowBounds(boundsMin, boundsMax, corners[i]);
    return true;
}

// ---- the frustum record ------------------------------------------------------------

void ShadowTileGrid::InitFrustum(ShadowTileGrid& grid) { grid = ShadowTileGrid(); }

bool ShadowTileGrid::SetupFrustum(ShadowTileGrid& grid, LinearHeap* heap, int32_t columns, int32_t rows,
                                  Camera* camera) {
    InitFrustum(grid);
    // The size limit keeps the tile count within 32 bits: 4096 x 4096 is 16,777,216.
    if (!heap || !camera || columns <= 0 || rows <= 0 || columns > 4096 || rows > 4096) return false;
    Camera* copy = heap->New<Camera>(*camera);
    ShadowTile* tiles = heap->NewArray<ShadowTile>(columns * rows);
    // The record's fields are filled only after both allocations succeeded, so a failure leaves
    // the empty record made above.
    if (!copy || !tiles) return false;
    grid.mpHeap = heap;
    grid.mpCamera = camera;
    grid.mpCameraCopy = copy;
    grid.mpTiles = tiles;
    grid.mColumns = columns;
    grid.mRows = rows;
    // Everything below is read from the copy, so the matrices, clip distances and angles stay in
    // step with the camera stored in the record.
    grid.mView = copy->GetViewMatrix();
    grid.mProjection = copy->GetProjectionMatrix();
    // Vectors are multiplied from the left here (point * matrix), so the view comes first in the
    // product.
    grid.mViewProjection = grid.mView * grid.mProjection;
    grid.mInverseView = grid.mView.Inverse();
    grid.mNear = copy->GetNearClip();
    grid.mFar = copy->GetFarClip();
    float horizontal = 0.0f, vertical = 0.0f;
    copy->GetFieldOfView(horizontal, vertical);
    // Only the vertical angle is used; horizontal extents follow from it through the aspect ratio.
    // With tangent 0.5 and aspect 2, the view at depth 1 reaches 1 to the side and 0.5 up.
    grid.mTanHalfFov = std::tan(vertical * 0.5f);
    grid.mAspect = copy->GetAspectRatio();
    const float t = grid.mTanHalfFov, ta = t * grid.mAspect;
    grid.mNearLeft = -ta * grid.mNear;
    grid.mNearTop = t * grid.mNear;
    grid.mFarHalfWidth = ta * grid.mFar;
    grid.mFarHalfHeight = t * grid.mFar;
    grid.mStepX = 2.0f * ta / float(columns);
    grid.mStepY = 2.0f * t / float(rows);
    // Depth is -z, so this plane reads depth - near >= 0 and the next one far - depth >= 0.
    grid.mPlanes[0] = Vector4(0, 0, -1, -grid.mNear);
    grid.mPlanes[1] = Vector4(0, 0, 1, grid.mFar);
    // The side planes pass through the eye, hence w is 0. This one reads x + ta * depth >= 0,
    // which keeps what lies right of the left edge; the other three follow the same pattern.
    grid.mPlanes[2] = UnitPlane(Vector3(1, 0, -ta), 0);
    grid.mPlanes[3] = UnitPlane(Vector3(-1, 0, -ta), 0);
    grid.mPlanes[4] = UnitPlane(Vector3(0, -1, -t), 0);
    grid.mPlanes[5] = UnitPlane(Vector3(0, 1, -t), 0);
    grid.mPlaneCount = 6;
    for (int32_t row = 0; row < rows; ++row)
        for (int32_t column = 0; column < columns; ++column) {
            float left, right, top, bottom;
            TileSlopes(grid, column, row, left, right, top, bottom);
            ShadowTile& tile = tiles[row * columns + column];
            // The same form with the tile's own slopes: x - left * depth >= 0. Neighbouring tiles
            // share the plane between them with its sign reversed.
            tile.mPlanes[0] = UnitPlane(Vector3(1, 0, left), 0);
            tile.mPlanes[1] = UnitPlane(Vector3(-1, 0, -right), 0);
            tile.mPlanes[2] = UnitPlane(Vector3(0, -1, -top), 0);
            tile.mPlanes[3] = UnitPlane(Vector3(0, 1, bottom), 0);
            const float cx = (left + right) * 0.5f, cy = (top + bottom) * 0.5f;
            tile.mNearCentre = Vector3(cx * grid.mNear, cy * grid.mNear, -grid.mNear);
            tile.mFarCentre = Vector3(cx * grid.mFar, cy * grid.mFar, -grid.mFar);
        }
    return true;
}

void ShadowTileGrid::TileCorners(int32_t column, int32_t row, float depth, Vector3 out[4]) const {
    float left, right, top, bottom;
    TileSlopes(*this, column, row, left, right, top, bottom);
    // The depth multiplies the slopes, so the four points lie on the tile's edge rays at that
    // depth.
    for (int32_t i = 0; i < 4; ++i)
        out[i] = Vector3(((i & 1) ? right : left) * depth, ((i & 2) ? top : bottom) * depth, -depth);
}

// ---- the receiver grid ----------------------------------------------------------------

bool ShadowReceiverGrid::Init(ShadowReceiverGrid& grid, const ShadowTileGrid& frustum) {
    grid = ShadowReceiverGrid();
    if (!frustum.mpHeap || frustum.mColumns <= 0 || frustum.mRows <= 0) return false;
    ShadowReceiverCell* cells = frustum.mpHeap->NewArray<ShadowReceiverCell>(frustum.mColumns * frustum.mRows);
    if (!cells) return false;
    // The grid keeps a pointer to the frustum record, which therefore has to outlive it and stay
    // at the same address.
    grid.mpFrustum = &frustum;
    grid.mpCells = cells;
    return true;
}

bool ShadowReceiverGrid::CellRange(const ShadowReceiverGrid& grid, const Vector3& boxMin, const Vector3& boxMax,
                                   ShadowCellRange& out) {
    const ShadowTileGrid* f = grid.mpFrustum;
    if (!f || !grid.mpCells) return false;
    for (float v : {boxMin.x, boxMin.y, boxMin.z, boxMax.x, boxMax.y, boxMax.z})
        if (!std::isfinite(v)) return false;  // no cell for a box that is not a number
    // Depth runs against z, so the box's largest z is its nearest depth: z from -10 to -4 gives
    // depths 4 to 10.
    float near = -boxMax.z, far = -boxMin.z;
    // The negated comparisons also turn away a frustum whose distances are not numbers.
    if (!(near <= f->mFar) || !(far >= f->mNear)) return false;
    // A box that reaches past the near plane or behind the eye starts at the near distance, which
    // keeps the divisions by depth below from meeting zero or a negative value.
    near = std::clamp(near, f->mNear, f->mFar);
    far = std::clamp(far, f->mNear, f->mFar);
    const float ta = f->mTanHalfFov * f->mAspect, t = f->mTanHalfFov;
    if (!(ta > 0.0f) || !(t > 0.0f) || !(near > 0.0f)) return false;
    // The sideways position is x / depth, so each extreme falls at one end of the depth range, and
    // which end depends on the sign. With ta 1 and depths 4 and 10, a left side at x = -2 is
    // outermost at depth 4 (-0.5), one at x = 2 at depth 10 (0.2).
    const float depths[2] = {near, far};
    float uMin = kLargest, uMax = -kLargest, vMin = kLargest, vMax = -kLargest;
    for (float d : depths) {
        // Maps -1 to 1 onto 0 to the column count: with eight columns, -0.5 becomes 2 and 0.2
        // becomes 4.8.
        uMin = std::min(uMin, (boxMin.x / (ta * d) + 1.0f) * 0.5f * float(f->mColumns));
        uMax = std::max(uMax, (boxMax.x / (ta * d) + 1.0f) * 0.5f * float(f->mColumns));
        // Rows count from the top, so the box's upper y gives the first row.
        vMin = std::min(vMin, (1.0f - boxMax.y / (t * d)) * 0.5f * float(f->mRows));
        vMax = std::max(vMax, (1.0f - boxMin.y / (t * d)) * 0.5f * float(f->mRows));
    }
    auto toCell = [](float value, int32_t count) {
        // The clamp comes before the conversion because a float outside the range of int32_t has
        // no defined result. It also puts a box lying beside the view into the border cells rather
        // than refusing it.
        return int32_t(std::clamp(value, 0.0f, float(count - 1)));
    };
    out.mFirstColumn = toCell(std::floor(uMin), f->mColumns);
    // The last cell is inclusive: 4.8 ends in column 4, while exactly 4.0 only touches column 4
    // and ends in 3. A flat box at 4.0 would then end before it starts, so the last column is
    // raised to the first.
    out.mLastColumn = std::max(out.mFirstColumn, toCell(std::ceil(uMax) - 1.0f, f->mColumns));
    out.mFirstRow = toCell(std::floor(vMin), f->mRows);
    out.mLastRow = std::max(out.mFirstRow, toCell(std::ceil(vMax) - 1.0f, f->mRows));
    out.mNear = near;
    out.mFar = far;
    return true;
}

void ShadowReceiverGrid::AddReceiver(ShadowReceiverGrid& grid, const Vector3& centre, float radius) {
    if (!grid.mpFrustum || !grid.mpCells) return;
    const Vector3 c = centre * grid.mpFrustum->mView;
    // The radius is used in view space as it is, which presumes a view matrix without scale.
    const Vector3 r(radius, radius, radius);
    ShadowCellRange range;
    if (!CellRange(grid, c - r, c + r, range)) return;
    for (int32_t row = range.mFirstRow; row <= range.mLastRow; ++row)
        for (int32_t column = range.mFirstColumn; column <= range.mLastColumn; ++column) {
            ShadowReceiverCell& cell = grid.Cell(column, row);
            // Each covered cell takes the depth range of the whole sphere, not just the part
            // inside that tile, so the range may be wider than needed but not narrower. CellRange
            // answers true only for a near depth above zero, so a cell widened here counts as
            // used.
            cell.mMinDepth = std::min(cell.mMinDepth, range.mNear);
            cell.mMaxDepth = std::max(cell.mMaxDepth, range.mFar);
        }
}

// Runs after the last AddReceiver and before the first caster: the corners are computed once from
// the final depth ranges, and the casters clip against them.
void ShadowReceiverGrid::BuildCellCorners(ShadowReceiverGrid& grid) {
    if (!grid.mpFrustum || !grid.mpCells) return;
    const ShadowTileGrid& f = *grid.mpFrustum;
    for (int32_t row = 0; row < f.mRows; ++row)
        for (int32_t column = 0; column < f.mColumns; ++column) {
            ShadowReceiverCell& cell = grid.Cell(column, row);
            if (!cell.IsUsed()) continue;
            // The nearest depth fills corners 0 to 3 and the farthest 4 to 7, which makes bit 2 of
            // the index the far side, as the clipper's edge table expects.
            f.TileCorners(column, row, cell.mMinDepth, cell.mCorners);
            f.TileCorners(column, row, cell.mMaxDepth, cell.mCorners + 4);
        }
}

// ---- the caster grid ----------------------------------------------------------------------

bool ShadowCasterGrid::Init(ShadowCasterGrid& grid, const ShadowReceiverGrid& receivers,
                            const Vector3& lightDirection) {
    // Cleared first, so that after a failed set-up the other methods find no cells and do nothing.
    grid.mpCells = nullptr;
    grid.mpFrustum = receivers.mpFrustum;
    grid.mpReceivers = &receivers;
    if (!grid.mpFrustum || !grid.mpFrustum->mpHeap) return false;
    const ShadowTileGrid& f = *grid.mpFrustum;
    grid.mpCells = f.mpHeap->NewArray<ShadowCasterCell>(f.mColumns * f.mRows);
    // With w at 0 the view's translation drops out and only its rotation acts on the direction.
    const Vector4 d = Vector4(lightDirection, 0.0f) * f.mView;
    const float length = d.xyz().Length();
    // A direction without length stays zero. BuildShadowVolume then finds no plane the light runs
    // towards and answers 0 for every caster.
    grid.mLightDirection = length > 0.0f ? d.xyz() / length : Vector3();
    return grid.mpCells != nullptr;
}

// Reads the grid but writes only to the caller's arrays, which is why AddCasterSphere can call it
// before taking the lock.
int32_t ShadowCasterGrid::BuildShadowVolume(const ShadowCasterGrid& grid, const Vector3& centre,
                                            const Vector3 corners[8], Vector4 planes[kMaxVolumePlanes],
                                            ShadowCellRange& range) {
    if (!grid.mpCells || !grid.mpFrustum || !grid.mpReceivers || !grid.mpReceivers->mpCells) return 0;
    const ShadowTileGrid& f = *grid.mpFrustum;
    const Vector3& L = grid.mLightDirection;
    const Vector3 c = centre * f.mView;
    Vector3 box[8];
    for (int32_t i = 0; i < 8; ++i)
        box[i] = corners[i] * f.mView;

    // How far the shadow runs before it leaves the view.
    float extrusion = kLargest;
    for (int32_t i = 0; i < f.mPlaneCount; ++i) {
        const Vector4& plane = f.mPlanes[i];
        const float facing = Dot(plane.xyz(), L);
        const float side = PlaneSide(plane, c);
        // Only planes the light heads out through, with the centre still inside, limit the run. At
        // distance 6 and a facing of -0.5 the centre leaves after 12; the smallest such run wins.
        if (facing < 0.0f && side >= 0.0f) extrusion = std::min(extrusion, -side / facing);
    }
    // No plane lies ahead of the centre, so the caster is dropped.
    if (extrusion == kLargest) return 0;
    // The run was measured from the centre, so the box's own size is added: a corner 3 away from
    // the centre adds 6.
    extrusion += 2.0f * (c - box[0]).Length();

    Vector3 lo(kLargest, kLargest, kLargest), hi(-kLargest, -kLargest, -kLargest);
    // The box at both ends of the run bounds everything swept between them. The extrusion serves
    // only to choose cells; the planes below have no ends.
    for (int32_t i = 0; i < 8; ++i) {
        GrowBounds(lo, hi, box[i]);
        GrowBounds(lo, hi, box[i] + L * extrusion);
    }
    if (!ShadowReceiverGrid::CellRange(*grid.mpReceivers, lo, hi, range)) return 0;

    // The shadow volume: a plane through every silhouette edge, along the light.
    Vector3 boxCentre;
    for (int32_t i = 0; i < 8; ++i)
        boxCentre += box[i];
    boxCentre = boxCentre / 8.0f;
    bool marked[3][2];
    for (int32_t axis = 0; axis < 3; ++axis)
        for (int32_t side = 0; side < 2; ++side) {
            Vector3 faceCentre;
            for (int32_t i = 0; i < 8; ++i)
                if (((i >> axis) & 1) == side) faceCentre += box[i];
            // The direction from the box's centre to a face's centre points outward whatever the
            // corners' handedness, so a mirroring transform needs no special case.
            const Vector3 normal = faceCentre / 4.0f - boxCentre;
            // Marks the faces turned away from the light. The small tolerance lets faces that are
            // edge-on to it count as marked despite rounding.
            marked[axis][side] = Dot(normal, L) > -1e-6f;
        }
    // An open prism along the light: the silhouette planes alone.
    int32_t planeCount = 0;
    for (int32_t a = 0; a < 8; ++a)
        for (int32_t axis = 0; axis < 3; ++axis) {
            // Starting only from corners whose bit for this axis is clear visits each of the
            // twelve edges once, so the fourteen places in planes suffice.
            if ((a >> axis) & 1) continue;
            const int32_t b = a | (1 << axis);
            const int32_t j = (axis + 1) % 3, l = (axis + 2) % 3;
            // The two faces meeting at the edge lie on the other two axes, on corner a's side; the
            // edge is on the silhouette when just one is marked. For an upright box lit from
            // straight above, only the top is unmarked, so its four edges give four upright
            // planes.
            if (marked[j][(a >> j) & 1] == marked[l][(a >> l) & 1]) continue;
            Vector3 normal = Cross(box[b] - box[a], L);
            const float length = normal.Length();
            // An edge running along the light spans no plane with it, and normalising its cross
            // product would divide by almost zero.
            if (!(length > 1e-12f)) continue;
            normal = normal / length;
            // Turned towards the box's centre, because ConvexClip keeps the side where n . p + w
            // is zero or more.
            if (Dot(normal, boxCentre - box[a]) < 0.0f) normal = -normal;
            planes[planeCount++] = Vector4(normal, -Dot(normal, box[a]));
        }

    return planeCount;
}

namespace {

// What a clipped box covers of its cell: the cell's rectangle (-1 to 1 across
// the tile) and depth range, unclamped.
ShadowCasterCell CellExtent(const ShadowTileGrid& f, int32_t column, int32_t row, const Vector3& cmin,
                            const Vector3& cmax) {
    const float dmin = -cmax.z, dmax = -cmin.z;
    float left, right, top, bottom;
    TileSlopes(f, column, row, left, right, top, bottom);
    // The range starts inverted, so if both depths are skipped it leaves the cell's x and y
    // unchanged when merged.
    float uMin = 1.0f, uMax = -1.0f, vMin = 1.0f, vMax = -1.0f;
    for (float d : {dmin, dmax}) {
        if (!(d > 0.0f)) continue;
        const float w = (right - left) * d, h = (top - bottom) * d;
        for (float x : {cmin.x, cmax.x}) {
            // With the tile spanning -5 to 0 at this depth, x = -2 becomes 2 * 3 / 5 - 1 = 0.2.
            const float u = 2.0f * (x - left * d) / w - 1.0f;
            uMin = std::min(uMin, u);
            uMax = std::max(uMax, u);
        }
        for (float y : {cmin.y, cmax.y}) {
            const float v = 2.0f * (y - bottom * d) / h - 1.0f;
            vMin = std::min(vMin, v);
            vMax = std::max(vMax, v);
        }
    }
    return ShadowCasterCell{uMin, vMin, uMax, vMax, dmin, dmax};  // the members' order
}

// Under the grid's lock.
void MergeExtent(ShadowCasterCell& cell, const ShadowCasterCell& extent) {
    // A box bounded over its whole depth can overrun the tile at the nearer depth, where the tile
    // is narrower, so x and y are cut back to the tile's span. Depth is merged as it is.
    cell.mMinX = std::min(cell.mMinX, std::clamp(extent.mMinX, -1.0f, 1.0f));
    cell.mMaxX = std::max(cell.mMaxX, std::clamp(extent.mMaxX, -1.0f, 1.0f));
    cell.mMinY = std::min(cell.mMinY, std::clamp(extent.mMinY, -1.0f, 1.0f));
    cell.mMaxY = std::max(cell.mMaxY, std::clamp(extent.mMaxY, -1.0f, 1.0f));
    cell.mMinDepth = std::min(cell.mMinDepth, extent.mMinDepth);
    cell.mMaxDepth = std::max(cell.mMaxDepth, extent.mMaxDepth);
}

}  // namespace

void ShadowCasterGrid::WidenCell(ShadowCasterGrid& grid, int32_t column, int32_t row, const Vector3& cmin,
                                 const Vector3& cmax) {
    MergeExtent(grid.Cell(column, row), CellExtent(*grid.mpFrustum, column, row, cmin, cmax));
}

void ShadowCasterGrid::AddCasterSphere(ShadowCasterGrid& grid, const Vector3& centre, const Vector3 corners[8]) {
    Vector4 planes[kMaxVolumePlanes];
    ShadowCellRange range;
    const int32_t planeCount = BuildShadowVolume(grid, centre, corners, planes, range);
    // Also the answer for a caster outside the view, whose range may be unset; it must not be used
    // past this point.
    if (planeCount == 0) return;
    // The volume and the cells it can reach were found without the lock;
    // each used cell is clipped and widened under it (several casters' jobs
    // fill one grid).
    os::ScopedLock lock(grid.mLock);
    for (int32_t row = range.mFirstRow; row <= range.mLastRow; ++row)
        for (int32_t column = range.mFirstColumn; column <= range.mLastColumn; ++column) {
            const ShadowReceiverCell& receiver = grid.mpReceivers->Cell(column, row);
            if (!receiver.IsUsed()) continue;
            // Fresh bounds for each cell, as ConvexClip only widens what it is given. What gets
            // clipped is the receivers' part of the tile, so the result tells where in that part
            // the shadow can fall.
            Vector3 cmin(kLargest, kLargest, kLargest), cmax(-kLargest, -kLargest, -kLargest);
            if (ConvexClip(planes, planeCount, receiver.mCorners, cmin, cmax))
                WidenCell(grid, column, row, cmin, cmax);
        }
}

void ShadowCasterGrid::AddCasterBox(ShadowCasterGrid& grid, const Matrix4& world, const Vector3& boxMin,
                                    const Vector3& boxMax) {
    Vector3 corners[8];
    for (int32_t i = 0; i < 8; ++i)
        corners[i] = Vector3((i & 1) ? boxMax.x : boxMin.x, (i & 2) ? boxMax.y : boxMin.y,
                             (i & 4) ? boxMax.z : boxMin.z) *
                     world;
    // The box's midpoint is transformed like its corners, so for an affine transform it remains
    // their centre.
    AddCasterSphere(grid, ((boxMin + boxMax) * 0.5f) * world, corners);
}

void ShadowCasterGrid::AddProjection(ShadowCasterGrid& grid) {
    if (!grid.mpCells || !grid.mpFrustum || !grid.mpReceivers || !grid.mpReceivers->mpCells) return;
    const ShadowTileGrid& f = *grid.mpFrustum;
    // The same lock as in AddCasterSphere, since both widen the same cells.
    os::ScopedLock lock(grid.mLock);
    for (int32_t row = 0; row < f.mRows; ++row)
        for (int32_t column = 0; column < f.mColumns; ++column) {
            const ShadowReceiverCell& receiver = grid.mpReceivers->Cell(column, row);
            if (!receiver.IsUsed()) continue;
            ShadowCasterCell& cell = grid.Cell(column, row);
            // Sets the full tile outright; casters merged before or after cannot widen it further,
            // as their x and y are clamped to the same span.
            cell.mMinX = cell.mMinY = -1.0f;
            cell.mMaxX = cell.mMaxY = 1.0f;
            cell.mMinDepth = std::min(cell.mMinDepth, receiver.mMinDepth);
            cell.mMaxDepth = std::max(cell.mMaxDepth, receiver.mMaxDepth);
        }
}

int32_t ShadowCasterGrid::CountCellsInRange(float near, float far) const {
    if (!mpCells || !mpFrustum) return 0;
    int32_t count = 0;
    const int32_t cells = mpFrustum->mColumns * mpFrustum->mRows;
    // Both ends are inclusive: a cell covering depths 4 to 10 counts for a range starting at 10.
    // An untouched cell has a largest depth of -1 and so fails for any near of zero or more. No
    // lock is taken, so the count is settled only once the casters are in.
    for (int32_t i = 0; i < cells; ++i)
        if (mpCells[i].mMinDepth <= far && mpCells[i].mMaxDepth >= near) ++count;
    return count;
}
