// Walk boxes' derived data: shared vertices and unit vectors found through a
// grid of cells, the quads of a loaded file turned into triangles, and the
// update's passes (normals and degeneracy, neighbour links through an edge
// index, corner offsets in the triangle and along the outline).
#include <algorithm>
#include <cmath>
#include <vector>

#include "gameengine/core/math/geometry.h"
#include "gameengine/core/log/log.h"
#include "gameengine/scene/world/walk/walkboxes.h"

namespace {

constexpr float kVertDistance2 = 1e-12f;
constexpr float kNormalDistance2 = 1.0000001e-6f;

bool IsFinite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Points in cells of a grid: "the first point within the distance" found by
// probing the point's cell and, near a cell's side, its neighbours. The
// origin is offset so that the common coordinates (0, 1, 1/sqrt 2) lie well
// inside their cells. A point that is not finite is never found.
class PointGrid {
public:
    PointGrid(float cell, float distance2, float offset)
        : mCell(cell),
          mInvCell(1.0f / cell),
          mDistance2(distance2),
          mReach(std::sqrt(distance2) * 1.5f + 1e-7f),
          mOffset(offset) {}

    void Reserve(size_t points) {
        mNext.reserve(points);
        size_t slots = 16;
        while (slots < points * 2)
            slots *= 2;
        Rehash(slots);
    }

    // Points are added in index order.
    void Add(int32_t index, const Vector3& p) {
        if (size_t(index) >= mNext.size()) mNext.resize(size_t(index) + 1, -1);
        if (!IsFinite(p)) return;
        const Cell c = CellOf(p);
        if ((mUsed + 1) * 2 > mSlots.size()) Rehash(mSlots.empty() ? 16 : mSlots.size() * 2);
        Slot& slot = Find(c);
        if (slot.mHead < 0) {
            slot.mCell = c;
            ++mUsed;
        }
        mNext[size_t(index)] = slot.mHead;
        slot.mHead = index;
    }

    // -1 when no point is within the distance.
    template <class PointAt>
    int32_t FindFirst(const Vector3& p, PointAt pointAt) const {
        if (!IsFinite(p) || mSlots.empty()) return -1;
        int32_t lo[3], hi[3];
        const float coords[3] = {p.x, p.y, p.z};
        for (int axis = 0; axis < 3; ++axis) {
            const float scaled = (coords[axis] - mOffset) * mInvCell;
            const float base = std::floor(scaled);
            const float frac = (scaled - base) * mCell;
            const int32_t cell = ToCell(base);
            lo[axis] = frac < mReach ? cell - 1 : cell;
            hi[axis] = mCell - frac < mReach ? cell + 1 : cell;
        }
        int32_t best = -1;
        for (int32_t x = lo[0]; x <= hi[0]; ++x)
            for (int32_t y = lo[1]; y <= hi[1]; ++y)
                for (int32_t z = lo[2]; z <= hi[2]; ++z) {
                    const Slot& slot = const_cast<PointGrid*>(this)->Find(Cell{x, y, z});
                    for (int32_t i = slot.mHead; i >= 0; i = mNext[size_t(i)])
                        if ((best < 0 || i < best) && (pointAt(i) - p).LengthSquared() <= mDistance2)
                            best = i;
                }
        return best;
    }

private:
    struct Cell {
        int32_t x, y, z;
        bool operator==(const Cell&) const = default;
    };
    struct Slot {
        Cell mCell{0, 0, 0};
        int32_t mHead = -1;
    };

    static int32_t ToCell(float v) {
        if (!(v > -2.0e9f)) return -2000000000;
        if (!(v < 2.0e9f)) return 2000000000;
        return int32_t(v);
    }
    Cell CellOf(const Vector3& p) const {
        return {ToCell(std::floor((p.x - mOffset) * mInvCell)),
                ToCell(std::floor((p.y - mOffset) * mInvCell)),
                ToCell(std::floor((p.z - mOffset) * mInvCell))};
    }
    static size_t Hash(const Cell& c) {
        uint64_t h = uint64_t(uint32_t(c.x)) * 0x9E3779B97F4A7C15ull;
        h ^= uint64_t(uint32_t(c.y)) * 0xC2B2AE3D27D4EB4Full;
        h ^= uint64_t(uint32_t(c.z)) * 0x165667B19E3779F9ull;
        return size_t(h ^ (h >> 29));
    }
    // The cell's slot, or the empty slot where it would go.
    Slot& Find(const Cell& c) {
        const size_t mask = mSlots.size() - 1;
        for (size_t i = Hash(c) & mask;; i = (i + 1) & mask)
            if (mSlots[i].mHead < 0 || mSlots[i].mCell == c) return mSlots[i];
    }
    void Rehash(size_t slots) {
        std::vector<Slot> old;
        old.swap(mSlots);
        mSlots.assign(slots, Slot());
        for (const Slot& s : old)
            if (s.mHead >= 0) Find(s.mCell) = s;
    }

    float mCell, mInvCell, mDistance2, mReach, mOffset;
    std::vector<Slot> mSlots;
    size_t mUsed = 0;
    std::vector<int32_t> mNext;
};

// The first entry of `points` within the distance, by a plain scan.
template <class PointAt>
int32_t FirstWithin(int32_t count, const Vector3& p, float distance2, PointAt pointAt) {
    for (int32_t i = 0; i < count; ++i)
        if ((pointAt(i) - p).LengthSquared() <= distance2) return i;
    return -1;
}

// Compressed lists: for each key, its entries in the order they were added.
struct KeyedLists {
    std::vector<int32_t> mStart;  // per key, one past: entries of key k are [mStart[k], mStart[k + 1])
    std::vector<int32_t> mEntries;

    template <class ForEach>
    void Build(int32_t keys, ForEach forEach) {
        mStart.assign(size_t(keys) + 2, 0);
        forEach([this](int32_t key, int32_t) { ++mStart[size_t(key) + 2]; });
        for (size_t k = 2; k < mStart.size(); ++k)
            mStart[k] += mStart[k - 1];
        mEntries.resize(size_t(mStart.back()));
        forEach([this](int32_t key, int32_t value) { mEntries[size_t(mStart[size_t(key) + 1]++)] = value; });
    }
    const int32_t* begin(int32_t key) const { return mEntries.data() + mStart[size_t(key)]; }
    const int32_t* end(int32_t key) const { return mEntries.data() + mStart[size_t(key) + 1]; }
};

}  // namespace

struct WalkBoxes::Index {
    PointGrid mVerts{0.01f, kVertDistance2, 0.0031416f};
    PointGrid mNormals{0.05f, kNormalDistance2, 0.0123457f};
};

// ---- shared vertices and unit vectors --------------------------------------------------

int32_t WalkBoxes::AddVert(const Vector3& position, bool alwaysNew) {
    return AddVertIndexed(position, alwaysNew, nullptr);
}

int32_t WalkBoxes::AddVertIndexed(const Vector3& where, bool alwaysNew, Index* index) {
    // A copy: the position may be one of the vertices, which the append can move.
    const Vector3 position = where;
    if (!alwaysNew) {
        const auto at = [this](int32_t i) -> const Vector3& { return mVerts[i].mPos; };
        const int32_t found = index ? index->mVerts.FindFirst(position, at)
                                    : FirstWithin(mVerts.GetSize(), position, kVertDistance2, at);
        if (found >= 0) return found;
    }
    Vert vert;
    vert.mPos = position;
    if (!mVerts.PushBack(vert)) return -1;
    const int32_t added = mVerts.GetSize() - 1;
    if (index) index->mVerts.Add(added, position);
    return added;
}

int32_t WalkBoxes::AddNormal(const Vector3& vector) { return AddNormalIndexed(vector, nullptr); }

int32_t WalkBoxes::AddNormalIndexed(const Vector3& unit, Index* index) {
    // A copy: the vector may be one of the normals, which the append can move.
    const Vector3 vector = unit;
    const auto at = [this](int32_t i) -> const Vector3& { return mNormals[i]; };
    const int32_t found = index ? index->mNormals.FindFirst(vector, at)
                                : FirstWithin(mNormals.GetSize(), vector, kNormalDistance2, at);
    if (found >= 0) return found;
    if (mNormals.GetSize() == mNormals.GetCapacity()) mNormals.Resize(std::max(mNormals.GetCapacity(), 10));
    mNormals.PushBack(vector);
    const int32_t added = mNormals.GetSize() - 1;
    if (index) index->mNormals.Add(added, vector);
    return added;
}

bool WalkBoxes::HasValidCorners() const {
    const int32_t verts = mVerts.GetSize();
    for (const Tri& tri : mTris)
        for (int32_t v : tri.mVerts)
            if (v < 0 || v >= verts) return false;
    return true;
}

// ---- loading ----------------------------------------------------------------------------

bool WalkBoxes::ConvertQuadsAndUpdate() {
    const int32_t verts = mVerts.GetSize();
    for (int32_t t = 0; t < mTris.GetSize(); ++t)
        for (int32_t v : mTris[t].mVerts)
            if (v < 0 || v >= verts) {
                EngineLog("scene", "walk boxes \"%s\": triangle %d names vertex %d of %d", mName.c_str(), t,
                          v, verts);
                return false;
            }
    for (int32_t q = 0; q < mQuads.GetSize(); ++q)
        for (int32_t v : mQuads[q].mVerts)
            if (v < 0 || v >= verts) {
                EngineLog("scene", "walk boxes \"%s\": quad %d names vertex %d of %d", mName.c_str(), q, v,
                          verts);
                return false;
            }
    for (Tri& tri : mTris)
        if (tri.mQuadBuddy < -1 || tri.mQuadBuddy >= mTris.GetSize()) tri.mQuadBuddy = -1;
    if (!mQuads.IsEmpty()) {
        Index index;
        index.mVerts.Reserve(size_t(verts) + 16);
        for (int32_t i = 0; i < verts; ++i)
            index.mVerts.Add(i, mVerts[i].mPos);
        mTris.Resize(std::max(0, mTris.GetSize() + mQuads.GetSize() * 2 - mTris.GetCapacity()));
        // Quad Q0 Q1 Q2 Q3 is (Q0, Q1, Q2) and (Q3, Q2, Q1), by position.
        static constexpr int32_t kHalves[2][3] = {{0, 1, 2}, {3, 2, 1}};
        for (const Quad& quad : mQuads)
            for (const auto& half : kHalves) {
                int32_t corner[3];
                for (int32_t c = 0; c < 3; ++c)
                    corner[c] = AddVertIndexed(mVerts[quad.mVerts[half[c]]].mPos, false, &index);
                AppendTri(corner[0], corner[1], corner[2]);
            }
        mQuads.Clear();
    }
    Update();
    return true;
}

// ---- the update -------------------------------------------------------------------------

void WalkBoxes::Update() {
    if (!HasValidCorners()) {
        EngineLog("scene", "walk boxes \"%s\": a corner names no vertex; nothing is rebuilt", mName.c_str());
        return;
    }
    Index index;
    index.mNormals.Reserve(size_t(mTris.GetSize()) * 2 + 16);
    UpdateNormals(&index);
    UpdateNeighbours();
    UpdateCorners(&index);
    UpdateOutline(&index);
}

void WalkBoxes::UpdateNormals(Index* index) {
    mNormals.Clear();
    for (Tri& tri : mTris) {
        const Vector3& p0 = mVerts[tri.mVerts[0]].mPos;
        const Vector3 a = (mVerts[tri.mVerts[1]].mPos - p0).Normalized();
        const Vector3 b = (mVerts[tri.mVerts[2]].mPos - p0).Normalized();
        tri.mNormal = AddNormalIndexed(Cross(a, b).Normalized(), index);
        if (Dot(a, b) >= 0.99999f)
            tri.mFlags.Set(eTri_Degenerate);
        else
            tri.mFlags.Clear(eTri_Degenerate);
        for (int32_t i = 0; i < 3; ++i) {
            const Vector3 dir =
                (mVerts[tri.mVerts[(i + 1) % 3]].mPos - mVerts[tri.mVerts[i]].mPos).Normalized();
            tri.mEdgeInfo[i].mEdgeDir = AddNormalIndexed(dir, index);
        }
    }
}

// An edge links to the last other triangle, in index order, that has an
// edge with the same two vertex indices (either way round).
void WalkBoxes::UpdateNeighbours() {
    const int32_t count = mTris.GetSize();
    // Every edge under its lower vertex index, in triangle and edge order.
    KeyedLists byVertex;
    byVertex.Build(mVerts.GetSize(), [this, count](auto add) {
        for (int32_t t = 0; t < count; ++t)
            for (int32_t i = 0; i < 3; ++i)
                add(std::min(mTris[t].mVerts[i], mTris[t].mVerts[(i + 1) % 3]), t * 3 + i);
    });
    for (int32_t t = 0; t < count; ++t) {
        Tri& tri = mTris[t];
        for (int32_t i = 0; i < 3; ++i) {
            Edge& edge = tri.mEdgeInfo[i];
            edge.mFlags &= ~eEdge_Shared;
            edge.mEdgeDest = -1;
            const int32_t v1 = tri.mVerts[i], v2 = tri.mVerts[(i + 1) % 3];
            const int32_t low = std::min(v1, v2), high = std::max(v1, v2);
            for (const int32_t* e = byVertex.begin(low); e != byVertex.end(low); ++e) {
                const int32_t u = *e / 3, j = *e % 3;
                if (u == t) continue;
                const int32_t w1 = mTris[u].mVerts[j], w2 = mTris[u].mVerts[(j + 1) % 3];
                if (std::max(w1, w2) != high) continue;
                edge.mFlags |= eEdge_Shared;
                edge.mEdgeDest = u;
                edge.mEdgeDestEdge = j;
            }
        }
    }
}

// Each corner moves along its bisector by 1 / sin(half its angle) per unit
// of radius, which moves both of its edges inward by the radius.
void WalkBoxes::UpdateCorners(Index* index) {
    for (Tri& tri : mTris)
        for (int32_t i = 0; i < 3; ++i) {
            tri.mEdgeInfo[i].mV1 = tri.mVerts[i];
            tri.mEdgeInfo[i].mV2 = tri.mVerts[(i + 1) % 3];
            const Vector3& p = mVerts[tri.mVerts[i]].mPos;
            const Vector3 a = (mVerts[tri.mVerts[(i + 2) % 3]].mPos - p).Normalized();
            const Vector3 b = (mVerts[tri.mVerts[(i + 1) % 3]].mPos - p).Normalized();
            const float angle = std::acos(Clamp(Dot(a, b), -1.0f, 1.0f));
            tri.mVertOffsets[i] = AddNormalIndexed((a + b).Normalized(), index);
            // A corner of no angle (a triangle of no area) does not move.
            const float scale = 1.0f / std::sin(angle * 0.5f);
            tri.mVertScales[i] = std::isfinite(scale) ? scale : 0.0f;
        }
}

// Corners on the outline move instead to where the two outline edges
// through their vertex, each moved inward, meet; so every triangle around
// an outline vertex shrinks onto the same point. Reads the triangles' own
// offsets, writes into a copy, so the order of triangles does not matter.
void WalkBoxes::UpdateOutline(Index* index) {
    const int32_t count = mTris.GetSize();
    std::vector<int32_t> offsets(size_t(count) * 3);
    std::vector<float> scales(size_t(count) * 3);
    for (int32_t t = 0; t < count; ++t)
        for (int32_t c = 0; c < 3; ++c) {
            offsets[size_t(t * 3 + c)] = mTris[t].mVertOffsets[c];
            scales[size_t(t * 3 + c)] = mTris[t].mVertScales[c];
        }
    // The outline edges touching each vertex, in triangle and edge order.
    KeyedLists outline;
    outline.Build(mVerts.GetSize(), [this, count](auto add) {
        for (int32_t t = 0; t < count; ++t)
            for (int32_t i = 0; i < 3; ++i) {
                if (mTris[t].mEdgeInfo[i].mFlags & eEdge_Shared) continue;
                const int32_t v1 = mTris[t].mVerts[i], v2 = mTris[t].mVerts[(i + 1) % 3];
                add(v1, t * 3 + i);
                if (v2 != v1) add(v2, t * 3 + i);
            }
    });
    // An outline edge moved inward by 0.01 and stretched from its far end
    // through its end at the vertex to 1000 times its length.
    const auto stretched = [this](int32_t entry, int32_t vertex, Vector3& far, Vector3& nearEnd) {
        const Tri& tri = mTris[entry / 3];
        const int32_t k = entry % 3, k1 = (k + 1) % 3;
        const auto moved = [&](int32_t c) {
            return mVerts[tri.mVerts[c]].mPos + mNormals[tri.mVertOffsets[c]] * (0.01f * tri.mVertScales[c]);
        };
        const bool nearIsK1 = tri.mVerts[k1] == vertex;
        nearEnd = moved(nearIsK1 ? k1 : k);
        far = moved(nearIsK1 ? k : k1);
    };
    const auto examine = [&](int32_t t, int32_t corner) {
        const int32_t vertex = mTris[t].mVerts[corner];
        const int32_t* first = outline.begin(vertex);
        const int32_t* last = outline.end(vertex);
        if (last - first < 2) return;
        Vector3 farA, nearA, farB, nearB;
        stretched(*first, vertex, farA, nearA);
        stretched(*(last - 1), vertex, farB, nearB);
        const Vector3 dirA = nearA - farA, dirB = nearB - farB;
        const Vector3& at = mVerts[vertex].mPos;
        Vector3 meet;
        const Vector3 unitA = dirA.Normalized();
        if (Cross(unitA, dirB.Normalized()).LengthSquared() < 1e-6f) {
            // Edges in one line (a straight stretch of outline) meet nowhere
            // in particular: the corner moves straight in from the line.
            const auto across = [&](const Vector3& moved) {
                const Vector3 offset = moved - at;
                return offset - unitA * Dot(unitA, offset);
            };
            meet = at + (across(nearA) + across(nearB)) * 0.5f;
        } else {
            ClosestPointsBetweenSegments(farA, farA + dirA * 1000.0f, farB, farB + dirB * 1000.0f, meet);
        }
        if (!IsFinite(meet)) return;
        offsets[size_t(t * 3 + corner)] = AddNormalIndexed((meet - at).Normalized(), index);
        scales[size_t(t * 3 + corner)] = 100.0f * (meet - at).Length();
    };
    for (int32_t t = 0; t < count; ++t)
        for (int32_t i = 0; i < 3; ++i)
            if (mTris[t].mEdgeInfo[i].mFlags & eEdge_Shared) {
                examine(t, i);
                examine(t, (i + 1) % 3);
            }
    for (int32_t t = 0; t < count; ++t) {
        Tri& tri = mTris[t];
        for (int32_t c = 0; c < 3; ++c) {
            tri.mVertOffsets[c] = offsets[size_t(t * 3 + c)];
            tri.mVertScales[c] = scales[size_t(t * 3 + c)];
        }
        tri.mMaxRadius = 1e5f;
    }
}

int32_t WalkBoxes::AppendTri(int32_t a, int32_t b, int32_t c) {
    Tri* tri = mTris.AddDefault();
    if (!tri) return -1;
    tri->mVerts[0] = a;
    tri->mVerts[1] = b;
    tri->mVerts[2] = c;
    return mTris.GetSize() - 1;
}
